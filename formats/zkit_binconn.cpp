// The connectivity section of a binary ensemble record: counts, the atoms of
// every bond, the members of every ring and the objects of the auxiliary
// lists with their members.  Reading checks every count, position and class
// letter against what was read before, so a hostile stream fails with a
// numbered error instead of reaching outside a list.
#include <cstring>
#include <vector>

#include "objects/zkit_objects_int.h"
#include "runtime/zkit_xdr_opaque_int.h"
#include "zkit_filefmt.h"
#include "zkit_mol.h"
#include "properties/zkit_xdr_int.h"
#include "types/zkit_xdr_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceBinio = 0x8;
constexpr int kInternal = 30;       // "Internal error in routine `%s' step %d"
constexpr int kMolsOverAtoms = 444;
constexpr int kUnknownList = 327;
constexpr uint32_t kMaxAtoms = 1u << 24;  // no ensemble holds more atoms
constexpr uint32_t kMaxClassName = 79;
// Atoms (and objects of lists that are not containers) take no bytes of
// their own in the section; in an image this library writes, each has a
// flag word in every written slot of its list in the property sections
// that follow.  Up to this many are made without such words in sight.
constexpr uint32_t kBareObjects = 1u << 16;
// A record of this many atoms or more has its atoms and bonds made with
// fewer value cells (as many as the decoded structure uses, at least those
// already attached): its memory counts more than the one pass that grows
// the cells of a list should later properties need more of them.
constexpr uint32_t kLargeAtoms = 8192;
constexpr int kLargeAtomRoom = 12;
constexpr int kLargeBondRoom = 6;

const char *const kReader = "ZBreadBinConnectivity";

bool put_u(XDR *x, uint32_t v) { return zbxdrv::u32(x, &v); }
bool put_i(XDR *x, int32_t v) { return zbxdrv::i32(x, &v); }

// An XDR u_short, four bytes on the wire.
bool put_us(XDR *x, uint32_t v) {
    u_short s = static_cast<u_short>(v);
    return xdr_u_short(x, &s);
}

bool write_container(XDR *x, zkit_chemobj *o, const zkit_control *own) {
    auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
    if (!put_us(x, c->nobjs)) return false;
    const char ownletter = own->typedata && own->typedata->prefix ? own->typedata->prefix[0] : 0;
    for (uint32_t k = 0; k < c->nobjs; k++) {
        zkit_chemobj *m = c->objs[k];
        if (!m || !m->control || !m->control->typedata || !m->control->typedata->prefix) {
            if (!put_i(x, -1)) return false;
            continue;
        }
        char letter = m->control->typedata->prefix[0];
        if (m->control == own) letter = ownletter;
        if (!put_i(x, letter) || !put_i(x, static_cast<int32_t>(m->scratch.l))) return false;
    }
    return true;
}

// The section as read, before any object is made: the atom positions of
// every bond and ring, and the objects of the auxiliary lists with their
// member references.
struct ConnImage {
    struct Member {
        int32_t letter;
        int32_t pos;
    };
    struct List {
        zkit_control *list;
        bool container;
        uint32_t n;
        size_t firstobj;     // into objcells
        size_t firstmember;  // into members
    };
    std::vector<u_short> bondcells, ringcells, objcells;
    std::vector<int32_t> bondatoms, ringatoms;
    std::vector<Member> members;
    std::vector<List> lists;
    std::vector<zkit_atom *> atoms;
    std::vector<zkit_chemobj *> bonds, objs;
};

}  // namespace

extern "C" {

int ZBwriteBinConnectivity(struct __rpc_xdr *xdrs, zkit_ens *ens) {
    XDR *x = xdrs;
    if (!x || !ens) return 0;
    ZBtrace(kTraceBinio, 0, "writing connectivity %s", ens->handle);
    const int ringsetup = ens->r.status.setup ? 1 : 0;
    if (!put_u(x, ens->a.n) || !put_u(x, ens->b.n) || !put_u(x, ens->m.n) ||
        !put_u(x, ens->r.n) || !put_i(x, ringsetup) || !put_i(x, ens->m.status.setup ? 1 : 0))
        return 0;
    ZBsetScratchIndex(&ens->a);
    ZBsetScratchIndex(&ens->b);
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        if (!put_us(x, b->nbatoms)) return 0;
        for (uint32_t k = 0; k < b->nbatoms; k++)
            if (!put_i(x, b->atoms[k] ? static_cast<int32_t>(b->atoms[k]->scratch.l) : -1)) return 0;
    }
    if (ringsetup)
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
            auto *r = reinterpret_cast<zkit_chemobj_container *>(o);
            if (!put_us(x, r->nobjs)) return 0;
            for (uint32_t k = 0; k < r->nobjs; k++)
                if (!put_i(x, r->objs[k] ? static_cast<int32_t>(r->objs[k]->scratch.l) : -1))
                    return 0;
        }
    const uint32_t naux = ens->auxctl && ens->nauxctl > 0 ? static_cast<uint32_t>(ens->nauxctl) : 0;
    if (!put_u(x, naux)) return 0;
    for (uint32_t q = 0; q < naux; q++) {
        zkit_control *l = ens->auxctl[q];
        char *name = const_cast<char *>(l && l->typedata && l->typedata->author.itemname
                                            ? l->typedata->author.itemname
                                            : "");
        if (!zbxdr::string(x, &name, kMaxClassName)) return 0;
        if (l) ZBsetScratchIndex(l);
        const int setup = l && l->status.setup ? 1 : 0;
        if (!put_i(x, setup)) return 0;
        if (!setup) continue;
        if (!put_u(x, l->n)) return 0;
        if (!(l->typedata->flags & OBJCLASS_CONTAINER)) continue;
        for (zkit_chemobj *o = l->first; o; o = o->next)
            if (!write_container(x, o, l)) return 0;
    }
    return 1;
}

static int read_connectivity(XDR *xdrs, zkit_ens *ens, ErrorFuncP ef) try {
    XDR *x = xdrs;
    if (!x || !ens) return 0;
    uint32_t na = 0, nb = 0, nm = 0, nr = 0;
    int32_t ringsetup = 0, molsetup = 0;
    if (!zbxdrv::u32(x, &na) || !zbxdrv::u32(x, &nb) || !zbxdrv::u32(x, &nm) ||
        !zbxdrv::u32(x, &nr) || !zbxdrv::i32(x, &ringsetup) || !zbxdrv::i32(x, &molsetup))
        return 0;
    ZBtrace(kTraceBinio, 0,
            "read connectivity, %lu atoms, %lu bonds, %lu mols, %lu rings, mol setup %d ring "
            "setup %d",
            static_cast<unsigned long>(na), static_cast<unsigned long>(nb),
            static_cast<unsigned long>(nm), static_cast<unsigned long>(nr), molsetup, ringsetup);
    if (nm > na) {
        ZBtrace(kTraceBinio, 0, "abort connectivity input, #mols>#atoms, data corrupted");
        return ZBerror(ef, kMolsOverAtoms, static_cast<unsigned long>(nm),
                       static_cast<unsigned long>(na));
    }
    // Every bond and ring record takes at least one word, so a count beyond
    // what the stream can hold fails before anything is allocated.
    if (na > kMaxAtoms) return ZBerror(ef, kInternal, kReader, 1);
    if (!zbxdrv::count_ok(x, nb, 4)) return ZBerror(ef, kInternal, kReader, 1);
    if (ringsetup == 1 && !zbxdrv::count_ok(x, nr, 4)) return ZBerror(ef, kInternal, kReader, 1);

    // The whole section is read into plain arrays first and the objects are
    // made only once it has been read to its end: atoms, and the objects of
    // the auxiliary lists that are not containers, take no bytes of their
    // own, so their counts alone would let a few bytes of a cut or hostile
    // stream claim millions of objects.  The arrays grow as records are
    // read, so their size follows the bytes read, not the counts announced.
    ConnImage im;
    // Bonds: atoms outside the atom list are passed over.
    for (uint32_t i = 0; i < nb; i++) {
        u_short n = 0;
        if (!xdr_u_short(x, &n) || !zbxdrv::count_ok(x, n, 4)) return 0;
        im.bondcells.push_back(n);
        const size_t at = im.bondatoms.size();
        im.bondatoms.resize(at + n);
        for (uint32_t k = 0; k < n; k++)
            if (!zbxdrv::i32(x, &im.bondatoms[at + k])) return 0;
    }
    // Rings: every member position must name an atom (or be -1).
    if (ringsetup == 1)
        for (uint32_t i = 0; i < nr; i++) {
            u_short n = 0;
            if (!xdr_u_short(x, &n) || !zbxdrv::count_ok(x, n, 4)) return 0;
            im.ringcells.push_back(n);
            for (uint32_t k = 0; k < n; k++) {
                int32_t p = 0;
                if (!zbxdrv::i32(x, &p)) return 0;
                if (p != -1 && (p < 0 || static_cast<uint32_t>(p) >= na))
                    return ZBerror(ef, kInternal, kReader, 6);
                im.ringatoms.push_back(p);
            }
        }
    // Auxiliary lists: the lists are attached as they are named; their
    // objects wait with the rest.
    uint32_t naux = 0;
    if (!zbxdrv::u32(x, &naux)) return 0;
    if (naux > 0x7fff || !zbxdrv::count_ok(x, naux, 8)) return ZBerror(ef, kInternal, kReader, 7);
    for (uint32_t q = 0; q < naux; q++) {
        char namebuf[kMaxClassName + 1];
        char *name = namebuf;
        if (!zbxdr::string(x, &name, kMaxClassName)) return ZBerror(ef, kInternal, kReader, 7);
        zkit_control *l = ZBdecodeObjectClass(name, 0) >= 0 ? ZBattachChemobjList(ens, name, ef)
                                                             : nullptr;
        if (!l) return ZBerror(ef, kUnknownList, name);
        int32_t setup = 0;
        if (!zbxdrv::i32(x, &setup)) return 0;
        if (setup != 1) continue;
        uint32_t n = 0;
        if (!zbxdrv::u32(x, &n)) return 0;
        const bool container = l->typedata && (l->typedata->flags & OBJCLASS_CONTAINER);
        if (!zbxdrv::count_ok(x, n, container ? 4 : 0) || n > kMaxAtoms)
            return ZBerror(ef, kInternal, kReader, 7);
        const int32_t own = l->typedata && l->typedata->prefix ? l->typedata->prefix[0] : 0;
        im.lists.push_back({l, container, n, im.objcells.size(), im.members.size()});
        if (!container) continue;
        for (uint32_t i = 0; i < n; i++) {
            u_short m = 0;
            if (!xdr_u_short(x, &m) || !zbxdrv::count_ok(x, m, 4)) return 0;
            im.objcells.push_back(m);
            for (uint32_t k = 0; k < m; k++) {
                int32_t letter = 0, p = -1;
                if (!zbxdrv::i32(x, &letter)) return 0;
                if (letter != -1) {
                    if (!zbxdrv::i32(x, &p)) return 0;
                    const bool named =
                        (letter == 'A' && p >= 0 && static_cast<uint32_t>(p) < na) ||
                        (letter == 'B' && p >= 0 && static_cast<uint32_t>(p) < nb) ||
                        (letter == own && own && p >= 0 && static_cast<uint32_t>(p) < i);
                    if (!named) return ZBerror(ef, kInternal, kReader, 7);
                }
                im.members.push_back({letter, p});
            }
        }
    }

    // Beyond kBareObjects, what the stream still holds must have room for
    // one word per atom and per object of each list without members.  A
    // stream that can neither tell nor read ahead pays for them with the
    // words of this section instead, so that the objects made follow the
    // bytes the input really holds.
    uint64_t bare = na;
    for (const ConnImage::List &list : im.lists)
        if (!list.container) bare += list.n;
    if (bare > kBareObjects) {
        const uint64_t extra = bare - kBareObjects;
        const zbxdrv::Holds h = extra > ZB_XDR_MAXCOUNT ? zbxdrv::Holds::No : zbxdrv::holds(x, extra * 4);
        const uint64_t words = 7 + im.bondcells.size() + im.bondatoms.size() + im.ringcells.size() +
                               im.ringatoms.size() + 3 * im.lists.size() + im.objcells.size() +
                               2 * im.members.size();
        if (h == zbxdrv::Holds::No || (h == zbxdrv::Holds::Unknown && extra > words))
            return ZBerror(ef, kInternal, kReader, 2);
    }

    // The objects, now that the section has been read.
    const bool large = na >= kLargeAtoms;
    if (large) {
        zkobj::trim_slot_room(&ens->a, kLargeAtomRoom);
        zkobj::trim_slot_room(&ens->b, kLargeBondRoom);
    }
    if (na && !ZBaddAtomChain(ens, static_cast<int>(na), 0, ef)) return 0;
    ens->a.status.setup = 1;
    ens->b.status.setup = 1;
    ens->e.status.setup = 1;
    std::vector<zkit_atom *> &atoms = im.atoms;
    atoms.reserve(na);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) atoms.push_back(reinterpret_cast<zkit_atom *>(o));
    if (atoms.size() != na) return ZBerror(ef, kInternal, kReader, 3);
    if (na && !nm) molsetup = 0;
    if (molsetup == 1 && nm) {
        if (!ZBcreateMoleculeChain(static_cast<int>(nm), ens, ef)) return 0;
        ens->m.status.setup = 1;
    } else {
        ens->m.status.setup = molsetup == 1 ? 1 : 0;
    }
    ens->r.status.setup = ringsetup == 1 ? 1 : 0;
    size_t at = 0;
    for (const u_short n : im.bondcells) {
        const int room = n ? n : 1;
        auto *b = reinterpret_cast<zkit_bond *>(
            zkobj::create_bond(room, zkobj::member_cells(&ens->b), ens->context, ef));
        if (!b) return 0;
        if (!ZBappendChemobjList(&ens->b, reinterpret_cast<zkit_chemobj *>(b), 1, ef)) {
            ZBfreeChemobj(reinterpret_cast<zkit_chemobj *>(b), ens->context);
            return 0;
        }
        for (uint32_t k = 0; k < n; k++) {
            const int32_t p = im.bondatoms[at++];
            if (p < 0 || static_cast<uint32_t>(p) >= na) continue;
            zkit_atom *a = ZBaddBondToAtom(atoms[p], b, ef, 0);
            if (!a) return 0;
            atoms[p] = a;
            zkit_bond *nbond = ZBaddAtomToBond(b, a, ef, 0);
            if (!nbond) return 0;
            b = nbond;
        }
    }
    at = 0;
    for (const u_short n : im.ringcells) {
        auto *r = reinterpret_cast<zkit_chemobj_container *>(
            ZBlinkChemobj(&ens->r, n ? n : 1, 0, 0, ef));
        if (!r) return 0;
        for (uint32_t k = 0; k < n; k++) {
            const int32_t p = im.ringatoms[at++];
            r->objs[k] = p == -1 ? nullptr : reinterpret_cast<zkit_chemobj *>(atoms[p]);
        }
        r->nobjs = n;
    }
    std::vector<zkit_chemobj *> &bonds = im.bonds;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) bonds.push_back(o);
    std::vector<zkit_chemobj *> &objs = im.objs;
    for (const ConnImage::List &list : im.lists) {
        zkit_control *l = list.list;
        size_t cell = list.firstobj, member = list.firstmember;
        objs.assign(list.n, nullptr);
        for (uint32_t i = 0; i < list.n; i++) {
            const u_short m = list.container ? im.objcells[cell++] : 0;
            zkit_chemobj *o = ZBlinkChemobj(l, m ? m : 1, 0, 0, ef);
            if (!o) return 0;
            objs[i] = o;
            if (!list.container) continue;
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            for (uint32_t k = 0; k < m; k++) {
                const ConnImage::Member &ref = im.members[member++];
                c->objs[k] = ref.letter == -1  ? nullptr
                             : ref.letter == 'A' ? reinterpret_cast<zkit_chemobj *>(atoms[ref.pos])
                             : ref.letter == 'B' ? bonds[ref.pos]
                                                 : objs[ref.pos];
            }
            c->nobjs = m;
        }
        l->status.setup = 1;
    }
    ZBtrace(kTraceBinio, 0, "read binary connectivity ok");
    return 1;
} catch (...) {
    zkit::report_exception("ZBreadBinConnectivity", ef);
    return 0;
}

// (what a stdio stream read ahead for a read that fails goes with it)
int ZBreadBinConnectivity(struct __rpc_xdr *xdrs, zkit_ens *ens, ErrorFuncP ef) {
    const int rc = read_connectivity(xdrs, ens, ef);
    if (!rc) zbxdrv::drop_ahead(xdrs);
    return rc;
}

}  // extern "C"
