// The ensemble side of stereo perception: the snapshot of atoms, bonds and
// rings the computations work on, and the compute functions of A_STEREOGENIC
// and B_STEREOGENIC.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compute/zkit_smilesrank_int.h"
#include "compute/zkit_xprops1_int.h"
#include "perception/zkit_aresolv_int.h"
#include "perception/zkit_stereo_int.h"
#include "perception/zkit_terminal_int.h"
#include "properties/zkit_filter_int.h"
#include "runtime/zkit_kept_int.h"
#include "zorbek.h"

namespace zkst {

void derive_values(Graph &g);  // zkit_stereo_derive.cpp

namespace {

// A slot's integer values read (0 outside the slot range) and written as
// cell() and set_cell() do, with the slot and its width settled once for
// the many objects a load reads and a computation writes.
using Cells = zkaro::CellReader;

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

// A property computed when needed, with errors reported; the definition is
// found by its code after the first time.
bool need_one(zkit_ens *ens, zbrank::NameCache &name, ErrorFuncP ef, PropAccess *pac) {
    ZBinitPac(pac, ef);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return ZBneed(ZBPROP(name.name), major(ens), 0, ef, pac) != 0;
    return ZBneedPS(ps, major(ens), nullptr, 0, ef, pac) != 0;
}

// A property's slot when its values are valid already (nothing computed);
// the definition is found by its code after the first time.
bool valid_one(zkit_ens *ens, zbrank::NameCache &name, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return false;
    const bool ok = ZBneedValidPS(ps, major(ens), nullptr, pac) && pac->slot >= 0;
    if (!ok) ZBresetError(-1);
    return ok;
}

// A property asked for by name: computed when needed; false, with the
// error cleared, when it cannot be had (the candidates then go without).
bool need_named(zkit_ens *ens, zbrank::NameCache &name, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return false;
    const bool ok = ZBneedPS(ps, major(ens), nullptr, 0, nullptr, pac) && pac->slot >= 0;
    if (!ok) {
        ZBresetError(-1);
        ZBinitPac(pac, nullptr);
    }
    return ok;
}

// A definition whose built-in rule gives its values as they are to every
// atom of type 1: the bound function, no backup, timing or properties to
// compute first, and no filters but built-in ones on A_TYPE that pass type
// 1.  Its values can then be had by the rule itself on a structure of atoms
// of type 1 only.
bool by_rule(PropDefinitionP ps, PropComputeFunc fn) {
    if (!ps || ps->computefunc != fn || (ps->pflags & (AUTOBACKUP | TIMING)) ||
        (ps->pprecompute && *ps->pprecompute))
        return false;
    // The rules start from a zero cell (a count rule adds to the default).
    if (ps->pdefault && *ps->pdefault && std::strcmp(ps->pdefault, "0") != 0) return false;
    PropDefinitionP tps = nullptr;
    for (const PropFilter *f : ps->pfilter) {
        if (!f) continue;
        if (f < filtertab || f >= filtertab + ZB_NBUILTINFILTERS || !zkfilter::read_in_place(f)) return false;
        if (!f->fcode) continue;
        if (!tps) tps = zbrank::definition(ZBNAME("A_TYPE"));
        if (!tps || f->fcode != ZBPROP(ZBgetPropCode(tps)) || f->fmode != FILTER_SIMPLE || f->subfieldidx != -1)
            return false;
        const bool passes = (f->foperator == FILTER_BITSET && (f->fv1.l & 1)) ||
                            (f->foperator == FILTER_EXACT && f->fv1.l == 1);
        if (!passes) return false;
    }
    return true;
}

// The "countenvelopes" switch of ring count definition k (0-2), parsed
// again only when the definition or its parameter text changes (per
// thread).
bool count_envelopes(PropDefinitionP ps, int k) {
    struct Memo {
        PropDefinitionP ps = nullptr;
        std::string text;
        bool value = false;
    };
    static thread_local Memo memo[3];
    char **p = ps ? ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(ps))) : nullptr;
    const char *text = p && *p ? *p : "";
    Memo &m = memo[k];
    if (m.ps == ps && m.text == text) return m.value;
    m.ps = ps;
    m.text = text;
    m.value = ZBgetBooleanPropCompParameter(text, "countenvelopes", 0, nullptr) != 0;
    return m.value;
}

// The bond of a ring edge as the ring properties take it: the first bond
// of a, in its own order, that joins b and has a type bit of the ring bond
// types (any type when none).
const zkit_chemobj *ring_edge(const zkit_atom *a, const zkit_atom *b, const Cells &btr) {
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    for (uint32_t i = 0; i < a->nabonds; i++) {
        const zkit_bond *bd = a->bonds[i];
        if (!bd) continue;
        bool joins = false;
        for (uint32_t j = 0; j < bd->nbatoms && !joins; j++) joins = bd->atoms[j] == b;
        const auto *o = reinterpret_cast<const zkit_chemobj *>(bd);
        if (joins && (!mask || (static_cast<uint32_t>(btr(o)) & mask))) return o;
    }
    return nullptr;
}

// A_RING_COUNT, A_ARORING_COUNT and B_ARORING_COUNT (those asked for) by
// the rules of their computation, from the snapshot's rings, which are all
// the rings of the ensemble in their order: an atom counts the rings that
// are counted (smallest-set rings, envelopes with "countenvelopes") and
// hold it; the aromatic counts take aromatic rings that are counted (for
// atoms also an aromatic ring that holds a whole non-aromatic one, without
// "countenvelopes") and, for the normal bonds, non-aromatic rings other
// than envelopes that lie in a larger aromatic ring.
bool ring_counts(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, const Cells &btr, bool rc, bool arc,
                 bool barc) {
    Graph &g = snap.g;
    constexpr uint32_t kSmallest = 1u | 2u, kEnvelope = 8u;
    if (rc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("A_RING_COUNT")), 0);
        for (Atom &a : g.atoms) a.ringcount = 0;
        for (const Ring &r : g.rings)
            if ((r.rtype & kSmallest) || (env && (r.rtype & kEnvelope)))
                for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].ringcount++;
    }
    if (!arc && !barc) return true;
    PropAccess ar;
    if (!need_one(ens, ZBNAME("R_AROMATIC"), ef, &ar)) return false;
    std::vector<int> &aro = g.work;
    aro.clear();
    const Cells arr(&ar);
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) aro.push_back(arr(o) == 1 ? 1 : 0);
    if (aro.size() != g.rings.size()) return false;
    if (arc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("A_ARORING_COUNT")), 1);
        for (Atom &a : g.atoms) a.aroringcount = 0;
        for (size_t k = 0; k < g.rings.size(); k++) {
            const Ring &r = g.rings[k];
            if (!aro[k]) continue;
            bool count = (r.rtype & kSmallest) || (env && (r.rtype & kEnvelope));
            for (size_t in = 0; in < g.rings.size() && !count && !env; in++) {
                const Ring &s = g.rings[in];
                if (in == k || aro[in] || r.atoms.size() <= s.atoms.size()) continue;
                bool all = true;
                for (int x : s.atoms)
                    all = all && std::find(r.atoms.begin(), r.atoms.end(), x) != r.atoms.end();
                count = all;
            }
            if (count)
                for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].aroringcount++;
        }
    }
    if (barc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("B_ARORING_COUNT")), 2);
        for (Bond &b : g.bonds) b.aroringcount = 0;
        size_t k = 0;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next, k++) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            const Ring &r = g.rings[k];
            const uint32_t t = r.rtype;
            const bool take = aro[k] ? (t & kSmallest) || (env && (t & kEnvelope))
                                     : !(t & kEnvelope) && ZBringIsInAromaticEnvelope(&ens->r, c, &ar);
            if (!take) continue;
            for (uint32_t i = 0; i < c->nobjs; i++) {
                const uint32_t j = (i + 1) % c->nobjs;
                const zkit_chemobj *b = ring_edge(reinterpret_cast<const zkit_atom *>(c->objs[i]),
                                                  reinterpret_cast<const zkit_atom *>(c->objs[j]), btr);
                if (!b || btr(b) != kTypeNormal) continue;
                // A bond of the snapshot that joins the edge's second atom
                // is one of that atom's bonds in the snapshot (every ring
                // atom is one, the rings being read whole).
                for (int bi : g.atoms[static_cast<size_t>(r.atoms[j])].bonds)
                    if (reinterpret_cast<const zkit_chemobj *>(snap.bonds[static_cast<size_t>(bi)]) == b) {
                        g.bonds[static_cast<size_t>(bi)].aroringcount++;
                        break;
                    }
            }
        }
    }
    return true;
}

// Whether A_GEOMETRY has to be computed for the square-planar atoms (10),
// the only geometry stereo reads: not when its built-in rule can give no
// atom 10 (its group, free electrons and vertex degree, the degree bounded
// by the atom's bonds while its built-in rule has not run).
bool geometry_needed(zkit_ens *ens, const Snapshot &snap, bool havefe, bool bytable) {
    PropDefinitionP ps = zbrank::definition(ZBNAME("A_GEOMETRY"));
    if (!ps || ps->computefunc != ZBgetA_GEOMETRY || !havefe) return true;
    PropAccess grp, vd;
    // The group from the element table, as its rule gives it to atoms of
    // type 1, when it is not valid.
    bool table = false;
    if (!valid_one(ens, ZBNAME("A_IUPAC_GROUP"), &grp)) {
        table = bytable && by_rule(zbrank::definition(ZBNAME("A_IUPAC_GROUP")), ZBgetTableProp);
        if (!table && !need_named(ens, ZBNAME("A_IUPAC_GROUP"), &grp)) return true;
    }
    const bool vdvalid = valid_one(ens, ZBNAME("A_VERTEX_DEGREE"), &vd);
    if (!vdvalid) {
        PropDefinitionP vps = zbrank::definition(ZBNAME("A_VERTEX_DEGREE"));
        if (!vps || vps->computefunc != ZBgetA_VERTEX_DEGREE) return true;
    }
    const Cells vdr(&vd), grpr(&grp);
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        const auto *o = reinterpret_cast<const zkit_chemobj *>(snap.atoms[i]);
        const Atom &a = snap.g.atoms[i];
        const int degree = vdvalid ? static_cast<int>(vdr(o)) : a.nbonds;
        const int group = table ? (a.element >= 1 && a.element <= ZB_MAXELEMENT ? eldata[a.element].group : 0)
                                : static_cast<int>(grpr(o));
        if (zb18::may_be_square_planar(a.element, group, a.fe, degree)) return true;
    }
    return false;
}

void read_geometry(zkit_ens *ens, Snapshot &snap, bool havefe, bool bytable) {
    PropAccess geo;
    if (!valid_one(ens, ZBNAME("A_GEOMETRY"), &geo) &&
        (!geometry_needed(ens, snap, havefe, bytable) || !need_named(ens, ZBNAME("A_GEOMETRY"), &geo)))
        return;
    const Cells geor(&geo);
    for (size_t i = 0; i < snap.atoms.size(); i++)
        snap.g.atoms[i].geometry = static_cast<int>(geor(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])));
}

// A_BRIDGEHEAD decides candidates of nitrogen, phosphorus, arsenic and
// antimony only; its built-in rule gives 1 to atoms in more than two rings
// (A_RING_COUNT) alone, so without such an atom it is not computed.
void read_bridgeheads(zkit_ens *ens, Snapshot &snap) {
    PropAccess bh;
    if (!valid_one(ens, ZBNAME("A_BRIDGEHEAD"), &bh)) {
        PropDefinitionP ps = zbrank::definition(ZBNAME("A_BRIDGEHEAD"));
        bool needed = !ps || ps->computefunc != ZBgetA_BRIDGEHEAD;
        for (size_t i = 0; i < snap.atoms.size() && !needed; i++) {
            const Atom &a = snap.g.atoms[i];
            needed = a.ringcount > 2 && (a.element == kN || a.element == kP || a.element == kAs ||
                                         a.element == kSb);
        }
        if (!needed || !need_named(ens, ZBNAME("A_BRIDGEHEAD"), &bh)) return;
    }
    const Cells bhr(&bh);
    for (size_t i = 0; i < snap.atoms.size(); i++)
        snap.g.atoms[i].bridgehead = bhr(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])) != 0;
}

}  // namespace

void Graph::clear() {
    atoms.clear();
    bonds.clear();
    rings.clear();
    adj.clear();
    bondrings.clear();
    ringatoms.clear();
    isotopes = aromaticsingle = false;
}

void Snapshot::clear() {
    g.clear();
    atoms.clear();
    bonds.clear();
    counted.clear();
    countedatoms = 0;
    saved.clear();
}

namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
// Atoms with more bonds than this keep their hydrogens as atoms: the
// successor limit of a tree node is then never reached with counts.
constexpr uint32_t kCountedMaxBonds = 12;

// kRings: the load without constructed rings cannot give the values (a
// possible ring bond, or ring values not by their rules).
enum class Loaded { kFailed, kDone, kAgain, kRings };

// Whether no bond of the snapshot can be a ring bond: the bonds of the ring
// bond types join the atoms as a forest (a second bond between two atoms
// already joined closes a cycle, or is a second bond of a pair, which adds
// no ring but is taken as one here).
bool no_ring_bond(Graph &g) {
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    std::vector<int> &uf = g.work;
    uf.resize(g.atoms.size());
    for (size_t i = 0; i < uf.size(); i++) uf[i] = static_cast<int>(i);
    auto root = [&](int x) {
        while (uf[static_cast<size_t>(x)] != x) {
            int &up = uf[static_cast<size_t>(x)];
            up = uf[static_cast<size_t>(up)];  // halving the path
            x = up;
        }
        return x;
    };
    for (const Bond &b : g.bonds) {
        if (!(static_cast<uint32_t>(b.type) & mask)) continue;
        const int x = root(b.a), y = root(b.b);
        if (x == y) return false;
        uf[static_cast<size_t>(x)] = y;
    }
    return true;
}

Loaded load_once(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, bool hcounts, bool ringfree) {
    PropAccess el, ty, ch, fe, la, bt, bo, bl, rt, iso, fl;
    if (!need_one(ens, ZBNAME("A_ELEMENT"), ef, &el) || !need_one(ens, ZBNAME("A_TYPE"), ef, &ty) ||
        !need_one(ens, ZBNAME("A_FORMAL_CHARGE"), ef, &ch) ||
        !need_one(ens, ZBNAME("A_LABEL"), ef, &la) || !need_one(ens, ZBNAME("B_TYPE"), ef, &bt) ||
        !need_one(ens, ZBNAME("B_ORDER"), ef, &bo) || !need_one(ens, ZBNAME("B_LABEL"), ef, &bl) ||
        (!ringfree && !zkaro::rings(ens, ef, &rt)))
        return Loaded::kFailed;
    snap.clear();
    Graph &g = snap.g;
    g.isotopes = valid_one(ens, ZBNAME("A_ISOTOPE"), &iso);
    const bool flags = valid_one(ens, ZBNAME("A_FLAGS"), &fl);
    // The atoms' work cells hold their indices (index + 1) while the atoms,
    // bonds and rings are read; the callers' values are given back after.
    std::vector<PropValue> &saved = snap.saved;
    saved.reserve(ens->a.n);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) saved.push_back(o->scratch);
    g.atoms.reserve(ens->a.n);
    snap.atoms.reserve(ens->a.n);
    g.bonds.reserve(ens->b.n);
    snap.bonds.reserve(ens->b.n);
    // Every atom of the ensemble's list has its work cell set by then.
    auto index_of = [&](const zkit_chemobj *o) -> int {
        if (!o || o->control != &ens->a) return -1;
        const int64_t i = o->scratch.ll - 1;
        return i >= 0 && i < static_cast<int64_t>(snap.atoms.size()) ? static_cast<int>(i) : -1;
    };
    const Cells elr(&el), tyr(&ty), chr(&ch), lar(&la), isor(&iso), flr(&fl);
    bool alltype1 = true;  // every atom of the snapshot of type 1
    const Cells btr(&bt), bor(&bo), blr(&bl);
    // A plain hydrogen, held as a count of its atom: neutral, no isotope,
    // with one normal single bond to an atom other than hydrogen.  Counts
    // are used only when every hydrogen of type 1 is plain and every other
    // atom of type 1 has an element above hydrogen (its tree nodes then sort
    // before the hydrogens) and at most kCountedMaxBonds bonds.
    enum : int64_t { kCounted = -1 };
    // An atom's values read from its row when it holds every slot read
    // (their values as read one by one otherwise).
    const int arow = std::max({elr.row_end(), tyr.row_end(), chr.row_end(), lar.row_end(),
                               g.isotopes ? isor.row_end() : 0, flags ? flr.row_end() : 0});
    const PropValue *row = nullptr;
    const zkit_chemobj *rowobj = nullptr;
    auto rd = [&](const Cells &c) { return row ? c.in_row(row) : c(rowobj); };
    auto plain_h = [&](const zkit_atom *atom) {
        if (rd(tyr) != 1 || rd(chr) != 0 || (g.isotopes && rd(isor) != 0)) return false;
        const zkit_bond *b = zkterm::sole_bond(atom);
        if (!b) return false;
        const auto *bo_ = reinterpret_cast<const zkit_chemobj *>(b);
        if (btr(bo_) != kTypeNormal || bor(bo_) != 1) return false;
        const auto *y = reinterpret_cast<const zkit_chemobj *>(zkterm::partner_on_list(b, atom));
        return y && elr(y) != kH;
    };
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *atom = reinterpret_cast<zkit_atom *>(o);
        row = o->pval && o->pvslot_alloc >= arow ? o->pval : nullptr;
        rowobj = o;
        const int element = static_cast<int>(rd(elr));
        if (hcounts) {
            if (element == kH && plain_h(atom)) {
                o->scratch = PropValue{};
                o->scratch.ll = kCounted;
                snap.counted.push_back(o);
                continue;
            }
            if (atom->nabonds > kCountedMaxBonds || (rd(tyr) == 1 && (element & 0xff) <= kH)) {
                size_t k = 0;
                for (zkit_chemobj *q = ens->a.first; q; q = q->next) q->scratch = saved[k++];
                return Loaded::kAgain;
            }
        }
        // Counted hydrogens above are no atoms of the snapshot.
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(g.atoms.size()) + 1;
        Atom &a = g.atoms.emplace_back();
        a.element = element;
        a.type = static_cast<int>(rd(tyr));
        alltype1 = alltype1 && a.type == 1;
        a.charge = static_cast<int>(rd(chr));
        a.label = rd(lar);
        a.nbonds = static_cast<int>(atom->nabonds);
        if (g.isotopes) a.isotope = static_cast<int>(rd(isor));
        if (flags) a.nostereo = (static_cast<unsigned long>(rd(flr)) & 0x10000000ul) != 0;
        snap.atoms.push_back(atom);
    }
    snap.countedatoms = snap.counted.size();
    const int brow = std::max({btr.row_end(), bor.row_end(), blr.row_end()});
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *bond = reinterpret_cast<zkit_bond *>(o);
        if (bond->nbatoms != 2 || !bond->atoms[0] || !bond->atoms[1]) continue;
        const int ia = index_of(reinterpret_cast<zkit_chemobj *>(bond->atoms[0]));
        const int ib = index_of(reinterpret_cast<zkit_chemobj *>(bond->atoms[1]));
        if (hcounts && (ia < 0) != (ib < 0)) {
            // The bond of a counted hydrogen: one more on its atom.
            const auto *h = reinterpret_cast<const zkit_chemobj *>(ia < 0 ? bond->atoms[0] : bond->atoms[1]);
            if (h->control == &ens->a && h->scratch.ll == kCounted) {
                Atom &x = g.atoms[static_cast<size_t>(ia < 0 ? ib : ia)];
                if (x.nh++ == 0) x.hpos = x.bonds.n;
                snap.counted.push_back(o);
                continue;
            }
        }
        if (ia < 0 || ib < 0) continue;
        Bond &b = g.bonds.emplace_back();
        b.a = ia;
        b.b = ib;
        if (o->pval && o->pvslot_alloc >= brow) {
            b.type = static_cast<int>(btr.in_row(o->pval));
            b.order = static_cast<int>(bor.in_row(o->pval));
            b.label = blr.in_row(o->pval);
        } else {
            b.type = static_cast<int>(btr(o));
            b.order = static_cast<int>(bor(o));
            b.label = blr(o);
        }
        g.atoms[b.a].bonds.n++;
        g.atoms[b.b].bonds.n++;
        snap.bonds.push_back(bond);
    }
    // Each atom's bonds in bond order, one run of adj per atom.
    g.adj.resize(2 * g.bonds.size());
    {
        std::vector<int> &pos = g.work;
        pos.resize(g.atoms.size());
        int off = 0;
        for (size_t i = 0; i < g.atoms.size(); i++) {
            pos[i] = off;
            g.atoms[i].bonds.p = g.adj.data() + off;
            off += g.atoms[i].bonds.n;
        }
        for (size_t bi = 0; bi < g.bonds.size(); bi++) {
            g.adj[static_cast<size_t>(pos[static_cast<size_t>(g.bonds[bi].a)]++)] = static_cast<int>(bi);
            g.adj[static_cast<size_t>(pos[static_cast<size_t>(g.bonds[bi].b)]++)] = static_cast<int>(bi);
        }
    }
    // The rings' atoms one run after the other in ringatoms; the runs are
    // pointed at once the array is complete.
    bool allrings = true;  // every ring of the ensemble in the snapshot
    for (zkit_chemobj *o = ringfree ? nullptr : ens->r.first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        const size_t start = g.ringatoms.size();
        bool ok = c->nobjs >= 3;
        for (uint32_t i = 0; i < c->nobjs && ok; i++) {
            const int x = index_of(c->objs[i]);
            if (x < 0) ok = false;
            else g.ringatoms.push_back(x);
        }
        if (!ok) {
            g.ringatoms.resize(start);
            allrings = false;
            continue;
        }
        Ring r;
        r.rtype = static_cast<uint32_t>(cell(o, &rt));
        r.atoms.n = static_cast<int>(g.ringatoms.size() - start);
        g.rings.push_back(r);
    }
    {
        int off = 0;
        for (Ring &r : g.rings) {
            r.atoms.p = g.ringatoms.data() + off;
            off += r.atoms.n;
        }
    }
    {
        size_t k = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = saved[k++];
    }
    // Valence and free electrons as their rules give them, where they are
    // not valid and the rules can be followed here (no trace, atoms of type
    // 1 only, built-in definitions): the valence is the sum of the orders of
    // an atom's normal bonds, its free electrons the shell electrons less
    // valence and charge.  Otherwise both as computed, the free electrons
    // (should they fail) from the same rule.
    PropAccess va, rc, arc, barc;
    const bool byrule = hcounts && !globcontrol.tracemask && alltype1;
    if (ringfree) {
        // Without rings the ring counts are 0 by their rules: not where they
        // are valid or computed otherwise.
        PropAccess v;
        for (zbrank::NameCache *name : {&ZBNAME("A_RING_COUNT"), &ZBNAME("A_ARORING_COUNT"), &ZBNAME("B_ARORING_COUNT")})
            if (!byrule || valid_one(ens, *name, &v) || !by_rule(zbrank::definition(*name), ZBgetRingProperties))
                ringfree = false;
        if (!ringfree || !no_ring_bond(g)) return Loaded::kRings;
    }
    bool vavalid = byrule && valid_one(ens, ZBNAME("A_VALENCE"), &va);
    bool vabyrule = byrule && !vavalid && by_rule(zbrank::definition(ZBNAME("A_VALENCE")), ZBgetAtomProperties);
    bool havefe = byrule && valid_one(ens, ZBNAME("A_FREE_ELECTRONS"), &fe);
    const bool febyrule = byrule && !havefe && (vavalid || vabyrule) &&
                          by_rule(zbrank::definition(ZBNAME("A_FREE_ELECTRONS")), ZBgetA_FREE_ELECTRONS) &&
                          by_rule(zbrank::definition(ZBNAME("A_SHELL_ELECTRONS")), ZBgetTableProp);
    if (!havefe && !febyrule) {
        havefe = need_one(ens, ZBNAME("A_FREE_ELECTRONS"), nullptr, &fe);
        if (!havefe) ZBresetError(-1);
    }
    if (vabyrule) {
        for (size_t i = 0; i < snap.atoms.size() && vabyrule; i++) {
            const zkit_atom *atom = snap.atoms[i];
            Atom &x = g.atoms[i];
            int v = 0;
            if (atom->nabonds == static_cast<uint32_t>(x.bonds.n + x.nh)) {
                // Every bond of the atom is a bond of the snapshot or of a
                // counted hydrogen (normal, single): their values as read.
                v = x.nh;
                for (int bi : x.bonds) {
                    const Bond &b = g.bonds[static_cast<size_t>(bi)];
                    if (b.type == kTypeNormal) v += b.order;
                }
            } else {
                for (uint32_t k = 0; k < atom->nabonds; k++) {
                    const auto *b = reinterpret_cast<const zkit_chemobj *>(atom->bonds[k]);
                    if (b && btr(b) == kTypeNormal) v += static_cast<int>(bor(b));
                }
            }
            vabyrule = v >= 0 && v <= 127;  // within the property's byte
            x.valence = v;
        }
    }
    if (!vavalid && !vabyrule && !need_one(ens, ZBNAME("A_VALENCE"), ef, &va)) return Loaded::kFailed;
    // Ring counts as read, by the ring properties' rules (see ring_counts),
    // or computed.
    const bool ringrule = byrule && allrings;
    auto counts = [&](zbrank::NameCache &name, PropAccess *pac, bool &rule) {
        rule = false;
        if (ringrule && valid_one(ens, name, pac)) return true;
        rule = ringrule && by_rule(zbrank::definition(name), ZBgetRingProperties);
        return rule || need_one(ens, name, ef, pac);
    };
    // (without constructed rings: no ring, every ring count 0)
    bool rcrule = ringfree, arcrule = ringfree, barcrule = ringfree;
    if (ringfree) ZBinitPacs(nullptr, &rc, &arc, &barc, nullptr);
    if (!ringfree &&
        (!counts(ZBNAME("A_RING_COUNT"), &rc, rcrule) || !counts(ZBNAME("A_ARORING_COUNT"), &arc, arcrule) ||
         !counts(ZBNAME("B_ARORING_COUNT"), &barc, barcrule)))
        return Loaded::kFailed;
    if (!ringfree && (rcrule || arcrule || barcrule) &&
        !ring_counts(ens, ef, snap, btr, rcrule, arcrule, barcrule))
        return Loaded::kFailed;
    const Cells var(&va), fer(&fe), rcr(&rc), arcr(&arc), barcr(&barc);
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        const zkit_chemobj *o = reinterpret_cast<const zkit_chemobj *>(snap.atoms[i]);
        Atom &a = g.atoms[i];
        if (!vabyrule) a.valence = static_cast<int>(var(o));
        if (!rcrule) a.ringcount = static_cast<int>(rcr(o));
        if (!arcrule) a.aroringcount = static_cast<int>(arcr(o));
    }
    // Free electrons as read, else by their rule (also when computing them
    // failed).
    if (havefe)
        for (size_t i = 0; i < snap.atoms.size(); i++)
            g.atoms[i].fe = static_cast<int>(fer(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])));
    if (!barcrule)
        for (size_t i = 0; i < snap.bonds.size(); i++)
            g.bonds[i].aroringcount = static_cast<int>(barcr(reinterpret_cast<const zkit_chemobj *>(snap.bonds[i])));
    derive_values(g);
    if (!havefe)
        for (Atom &a : g.atoms)
            a.fe = (a.element >= 0 && a.element <= ZB_MAXELEMENT ? eldata[a.element].shellelectrons : 0) -
                   a.valence - a.charge;
    read_geometry(ens, snap, havefe || febyrule, byrule);
    // A square-planar centre compares its hydrogens pairwise: they stay atoms.
    if (hcounts)
        for (const Atom &a : g.atoms)
            if (a.geometry == 10 && a.nh >= 2) return Loaded::kAgain;
    read_bridgeheads(ens, snap);
    PropAccess v;
    if (valid_one(ens, ZBNAME("A_TERMINAL_DISTANCE"), &v)) {
        const Cells tr(&v);
        for (size_t i = 0; i < snap.atoms.size(); i++)
            g.atoms[i].terminal = static_cast<int>(tr(reinterpret_cast<zkit_chemobj *>(snap.atoms[i])));
    }
    return Loaded::kDone;
}

}  // namespace

bool load(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, bool hcounts, bool ringfree) {
    if (!ens) return false;
    // Traces name every atom met, hydrogens included.
    if (globcontrol.tracemask & kAreaStereo) hcounts = false;
    // (a forest has fewer bonds than atoms: with more, rings are looked for)
    ringfree = ringfree && hcounts && ens->b.n < ens->a.n;
    Loaded r = load_once(ens, ef, snap, hcounts, ringfree);
    if (r == Loaded::kRings) r = load_once(ens, ef, snap, hcounts, false);
    if (r == Loaded::kAgain) r = load_once(ens, ef, snap, false, false);
    return r == Loaded::kDone;
}

}  // namespace zkst

namespace {

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

// What one computation of possible stereocentres works in.
struct Work {
    zkst::Snapshot snap;
    zkst::TreeMarks tm;
};
constexpr size_t kKeptAtoms = 4096;
bool too_big(const Work &w) { return w.snap.g.atoms.capacity() > kKeptAtoms || w.tm.nodes.capacity() > 8 * kKeptAtoms; }

// The parameters in force for the calling thread, read again only when the
// text of the list changed.
zkst::StereoParams params() {
    static thread_local std::string lasttext;
    static thread_local zkst::StereoParams last;
    static thread_local bool read = false;
    char **list = ZBgetPropParameterFieldPtr(zbrank::arg(ZBNAME("B_STEREOGENIC")));
    const char *text = list && *list ? *list : "";
    if (read && lasttext == text) return last;
    zkst::StereoParams p;
    p.simple = ZBgetBooleanPropCompParameter(text, "simple", 0, nullptr) != 0;
    p.ringsizecheck = ZBgetBooleanPropCompParameter(text, "ringsizecheck", 1, nullptr) != 0;
    p.electronegativitycheck = ZBgetBooleanPropCompParameter(text, "electronegativitycheck", 1, nullptr) != 0;
    lasttext = text;
    last = p;
    read = true;
    return p;
}

// Marks the own and the sibling slot valid before computing, so that nested
// requests receive the values being computed.
int compute_pair(zkit_ens *ens, PropAccess *own, const char *sibling, bool ownisatom,
                 ErrorFuncP ef) {
    PropAccess sib;
    ZBinitPac(&sib, ef);
    if (!ens || !own || !ZBattachProp(ZBPROP(sibling), ens, 0, ef, &sib)) return 0;
    ZBpacSetPropStatus(own, 1, PROPORIGIN_CALC, -1);
    ZBpacSetPropStatus(&sib, 1, PROPORIGIN_CALC, -1);
    const int res = ownisatom ? ZBgetPossibleStereoCenters(own, &sib)
                              : ZBgetPossibleStereoCenters(&sib, own);
    if (!res) ZBpacSetPropStatus(&sib, 0, -1, -1);
    return res;
}

}  // namespace

extern "C" {

int ZBgetPossibleStereoCenters(PropAccessP atompac, PropAccessP bondpac) {
    if (!atompac || !bondpac || !atompac->ctl || !atompac->ctl->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(atompac->ctl->father);
    // The thread's kept snapshot and tree arrays (own ones for a call inside
    // another, or for a very large structure, whose arrays are not kept).
    static thread_local Work kept;
    static thread_local bool lent = false;
    zkit::Lend<Work> lend(kept, lent, true, too_big);
    Work own;
    Work &w = lend.get() ? *lend.get() : own;
    zkst::Snapshot &snap = w.snap;
    // No rings are constructed for a structure that can have none.
    if (!zkst::load(ens, atompac->errfunc, snap, true, true)) return 0;
    const zkst::StereoParams p = params();
    zkst::compute_allene(snap.g);
    snap.g.aromaticsingle = true;
    zkst::possible_stereocentres(snap.g, p, w.tm);
    // The whole ensemble is written, whatever object was asked for.
    const zkst::Cells ac(atompac), bc(bondpac);
    {
        zkit_atom *const *atoms = snap.atoms.data();
        const zkst::Atom *ga = snap.g.atoms.data();
        for (size_t i = 0, n = snap.atoms.size(); i < n; i++)
            ac.set(reinterpret_cast<zkit_chemobj *>(atoms[i]), ga[i].stereo);
        zkit_bond *const *bonds = snap.bonds.data();
        const zkst::Bond *gb = snap.g.bonds.data();
        for (size_t i = 0, n = snap.bonds.size(); i < n; i++)
            bc.set(reinterpret_cast<zkit_chemobj *>(bonds[i]), gb[i].stereo);
        // Counted hydrogens and their single bonds carry no stereo.
        zkit_chemobj *const *counted = snap.counted.data();
        const size_t natoms = snap.countedatoms, n = snap.counted.size();
        for (size_t i = 0; i < natoms; i++) ac.set(counted[i], 0);
        for (size_t i = natoms; i < n; i++) bc.set(counted[i], 0);
    }
    (void)major;
    return 1;
}

int ZBgetA_STEREOGENIC(PropAccess *pac) {
    if (!pac || !pac->ctl) return 0;
    return compute_pair(reinterpret_cast<zkit_ens *>(pac->ctl->father), pac, "B_STEREOGENIC", true,
                        pac->errfunc);
}

int ZBgetB_STEREOGENIC(PropAccess *pac) {
    if (!pac || !pac->ctl) return 0;
    return compute_pair(reinterpret_cast<zkit_ens *>(pac->ctl->father), pac, "A_STEREOGENIC", false,
                        pac->errfunc);
}

}  // extern "C"
