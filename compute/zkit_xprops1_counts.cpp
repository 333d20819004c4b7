// Smaller properties of the extra set: implicit atoms and their hydrogen
// count, aromatic bond and ring counts, ring counts of molecules, the
// ring-size bits of atoms, ring pi electrons, heavy-atom counts and the
// SMARTS form of an ensemble.
#include <cstdint>
#include <cstring>
#include <vector>

#include "compute/zkit_hash_int.h"
#include "compute/zkit_xprops1_int.h"
#include "zkit_errfunc.h"
#include "zkit_mol.h"
#include "runtime/zkit_entry_int.h"

using namespace zb18;

namespace {

constexpr uint32_t kTraceRing = 0x1000u;  // RING

// Property codes handed to ZBPROP by need_all. They follow registration order: A_IMPLICIT has 42
// entries before it in extra_definitions, whose first code is 229, and 229 + 42 gives the 271
// here. Moving entries in that table would silently make a constant name another property.
enum : int {
    kA_TYPE = 23, kA_MOL_NUMBER = 28, kA_ELEMENT = 44, kA_FREE_ELECTRONS = 48, kB_TYPE = 55,
    kB_ORDER = 57, kR_SIZE = 160, kA_RING_COUNT = 163, kR_TYPE = 169, kR_AROMATIC = 173,
    kB_ISAROMATIC = 199, kA_IMPLICIT = 271,
};

// Prepares and requests each property in the order listed and stops at the first that cannot be
// had. The accesses after that point stay unprepared, so a caller must return 0 at once and read
// none of them.
bool need_all(zkit_majorobj *major, ErrorFuncP ef, std::initializer_list<std::pair<int, PropAccess *>> props) {
    for (auto &p : props) {
        ZBinitPac(p.second, ef);
        if (!ZBneed(ZBPROP(p.first), major, 0, ef, p.second)) return false;
    }
    return true;
}

// The rings of an ensemble with their first R_SIZE members.
std::vector<zkit_chemobj_container *> rings_of(zkit_ens *ens) {
    std::vector<zkit_chemobj_container *> out;
    // The cast relies on each object in the ring list being a container. The vector holds borrowed
    // pointers, valid only while the ensemble keeps its rings.
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) out.push_back(reinterpret_cast<zkit_chemobj_container *>(o));
    return out;
}

// There is no range check here; i must stay below the value of ring_size for the same ring.
zkit_atom *member_atom(zkit_chemobj_container *ring, int i) {
    return reinterpret_cast<zkit_atom *>(ring->objs[i]);
}

// The stored R_SIZE is clamped to the members present, so loops over the result stay inside objs:
// a size of 6 with 5 members gives 5, and a negative size gives 0.
int ring_size(const PropAccess &size, zkit_chemobj_container *ring) {
    int n = geti(size, ring);
    if (n < 0) n = 0;
    if (static_cast<uint32_t>(n) > ring->nobjs) n = static_cast<int>(ring->nobjs);
    return n;
}

// Tested before anything else in the compute functions, because they go on to follow pac->ctl to
// the object list and its father.
bool bad_pac(PropAccessP pac) { return !pac || !pac->ctl || pac->slot < 0; }

}  // namespace

extern "C" {

// Implicit atoms: those the hydrogen adder marks by setting the value; a
// computed value therefore says "not implicit".
int ZBgetA_IMPLICIT(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, 0);
    return 1;
}

// Counts neighbours of type 1 and element 1 whose A_IMPLICIT is set, over bonds with bit 2 in
// B_TYPE. A computed A_IMPLICIT is 0, so only stored marks add up: with four hydrogens of which
// three are marked, the result is 3.
int ZBgetA_IMPLICIT_HCOUNT(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    zkit_majorobj *major = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    PropAccess at, bt, el, imp;
    if (!need_all(major, ef, {{kA_TYPE, &at}, {kB_TYPE, &bt}, {kA_ELEMENT, &el}, {kA_IMPLICIT, &imp}})) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; ++i) {
            zkit_bond *b = a->bonds[i];
            if (!b || !(geti(bt, b) & 2)) continue;
            zkit_atom *x = ZBfindOtherBondAtom(b, a);
            if (x && geti(at, x) == 1 && geti(el, x) == 1 && geti(imp, x)) n++;
        }
        seti(*pac, o, n);
    }
    return 1;
}

// A bond is seen from both of its ends, so each atom of a six-membered ring with six aromatic
// bonds gets 2. Only the exact value 1 counts as aromatic.
int ZBgetA_AROBOND_COUNT(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    PropAccess aro;
    if (!need_all(pac->ctl->father, ef, {{kB_ISAROMATIC, &aro}})) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; ++i)
            if (a->bonds[i] && geti(aro, a->bonds[i]) == 1) n++;
        seti(*pac, o, n);
    }
    return 1;
}

// A ring needs bit 2 in R_TYPE besides being aromatic: type 3 passes, type 1 does not. The single
// total goes to the first object of the property's list.
int ZBgetE_ARORING_COUNT(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_majorobj *major = pac->ctl->father;
    PropAccess aro, type;
    if (!need_all(major, ef, {{kR_AROMATIC, &aro}, {kR_TYPE, &type}})) return 0;
    int n = 0;
    for (zkit_chemobj_container *r : rings_of(ens_of(pac)))
        if ((geti(type, r) & 2) && geti(aro, r) == 1) n++;
    seti(*pac, pac->ctl->first, n);
    return 1;
}

// A ring counts for a molecule only if all its members carry that molecule's number. Numbers start
// at 1 in list order, hence the comparison with k + 1. R_TYPE is not consulted, so every ring in
// the list is a candidate.
int ZBgetM_NRINGS(PropAccessP pac) try {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_majorobj *major = pac->ctl->father;
    PropAccess molno, size;
    if (!need_all(major, ef, {{kA_MOL_NUMBER, &molno}, {kR_SIZE, &size}})) return 0;
    std::vector<zkit_chemobj_container *> rings = rings_of(ens_of(pac));
    int k = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next, ++k) {
        int n = 0;
        for (zkit_chemobj_container *r : rings) {
            int s = ring_size(size, r);
            // Starting from s > 0 keeps a ring without members from matching every molecule.
            bool all = s > 0;
            for (int i = 0; i < s && all; ++i) all = geti(molno, member_atom(r, i)) == k + 1;
            if (all) n++;
        }
        seti(*pac, o, n);
    }
    return 1;
} catch (...) {
    // The vectors can throw when memory runs out; the handler turns that into a plain failure at
    // the C interface. It tests pac again because it can be entered from anywhere in the body.
    zkit::report_exception("ZBgetM_NRINGS", pac ? pac->errfunc : nullptr);
    return 0;
}

// Tallies in one pass over the atoms, then hands the tallies out in molecule order, so the cost
// does not grow with atoms times molecules.
int ZBgetM_HEAVY_ATOM_COUNT(PropAccessP pac) try {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_majorobj *major = pac->ctl->father;
    PropAccess molno, type, el;
    if (!need_all(major, ef, {{kA_MOL_NUMBER, &molno}, {kA_TYPE, &type}, {kA_ELEMENT, &el}})) return 0;
    std::vector<int> counts;
    zkit_ens *ens = ens_of(pac);
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) {
        int k = geti(molno, a);
        if (k < 1 || geti(type, a) != 1 || geti(el, a) == 1) continue;
        // The table grows only as far as the highest molecule number with a heavy atom. If
        // molecule 1 has three and molecule 2 is all hydrogen, the table holds one entry and the
        // second molecule reads as 0 below.
        if (counts.size() < static_cast<size_t>(k)) counts.resize(static_cast<size_t>(k), 0);
        counts[static_cast<size_t>(k - 1)]++;
    }
    size_t k = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next, ++k) seti(*pac, o, k < counts.size() ? counts[k] : 0);
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetM_HEAVY_ATOM_COUNT", pac ? pac->errfunc : nullptr);
    return 0;
}

// Bit s stands for a ring of size s: an atom in a five- and a six-membered ring gets 32 + 64 = 96.
// Listed rings are entered first, then sets other than sssr are topped up with small rings found
// by searching from each atom.
int ZBgetA_RING_SIZE_BITS(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_majorobj *major = pac->ctl->father;
    int set = ZBgetEnumPropCompParameter(params_of(pac), "ringset", "sssr:esssr,triple:k:full", 1, nullptr);
    if (set < 0 || set == ZB_ENUM_NOMATCH) return ZBerror(ef, 30, "ZBgetA_RING_SIZE_BITS", 1);
    PropAccess type, size, bt, rc;
    if (!need_all(major, ef, {{kR_TYPE, &type}, {kR_SIZE, &size}, {kB_TYPE, &bt}, {kA_RING_COUNT, &rc}})) return 0;
    // The bits are only ever OR-ed in afterwards, so old contents must be cleared first.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) cell(*pac, o) ? (void)(cell(*pac, o)->u = 0) : (void)0;
    for (zkit_chemobj_container *r : rings_of(ens_of(pac))) {
        int s = ring_size(size, r);
        // A 64-bit value has no bit beyond 63, and a larger shift would be undefined; larger rings
        // leave no trace in the result.
        if (s <= 0 || s > 63) continue;
        int t = geti(type, r);
        // The choices number from 0: sssr takes rings with bit 1, esssr or triple adds bit 2, k
        // adds bit 4, and full takes every listed ring.
        bool take = set == 0 ? (t & 1) : set == 1 ? (t & 3) : set == 2 ? (t & 7) : true;
        if (!take) continue;
        for (int i = 0; i < s; ++i)
            if (PropValue *c = cell(*pac, member_atom(r, i))) c->u |= uint64_t(1) << s;
    }
    if (set != 0) {
        // (index: the atom's place in the list, for the trace)
        long index = 0;
        for (zkit_chemobj *o = pac->ctl->first; o; o = o->next, index++) {
            if (!geti(rc, o)) continue;
            PropValue *c = cell(*pac, o);
            if (!c) continue;
            ZBtrace(kTraceRing, 0, "check extra ESSSR rings on atom %ld", index + 1);
            // Any answer outside 3 to 6 becomes 0, which ends the loop below.
            auto smallest = [&](int from) {
                int r = ZBsmallestRingOfAtom(reinterpret_cast<zkit_atom *>(o), from, 6, &bt, nullptr, ef);
                return r >= 3 && r <= 6 ? r : 0;
            };
            int s = smallest(3);
            while (s >= 3 && s <= 6) {
                if (!(c->u & (uint64_t(1) << s))) {
                    c->u |= uint64_t(1) << s;
                    ZBtrace(kTraceRing, 0, "add aux ring size %d to ring size bits", s);
                }
                // Each hit raises the lower bound: after a 3 the next search runs from 4 to 6. A
                // hit of 6 leaves nothing to look for.
                s = s < 6 ? smallest(s + 1) : 0;
            }
        }
    }
    return 1;
}

// Adds up a contribution per ring atom. Six atoms with one multiple ring bond each give 6; four
// such atoms plus one with two free electrons and single, non-aromatic ring bonds also give 6.
int ZBgetR_PI_ELECTRON_COUNT(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_majorobj *major = pac->ctl->father;
    PropAccess fe, at, rt, bt, bo, aro;
    if (!need_all(major, ef, {{kA_FREE_ELECTRONS, &fe}, {kA_TYPE, &at}, {kR_TYPE, &rt}, {kB_TYPE, &bt},
                              {kB_ORDER, &bo}, {kB_ISAROMATIC, &aro}}))
        return 0;
    PropAccess size;
    if (!need_all(major, ef, {{kR_SIZE, &size}})) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_chemobj_container *r = reinterpret_cast<zkit_chemobj_container *>(o);
        int s = ring_size(size, r);
        int sum = 0;
        for (int i = 0; i < s; ++i) {
            zkit_atom *a = member_atom(r, i);
            if (geti(at, a) != 1) {
                // One member of another type makes the whole ring -1, which keeps it apart from a
                // true count of 0.
                sum = -1;
                break;
            }
            // Adding s before the modulo keeps the index from going negative: with s = 6, member 0
            // has 5 before it and member 5 has 0 after it.
            zkit_atom *prev = member_atom(r, (i + s - 1) % s), *next = member_atom(r, (i + 1) % s);
            zkit_bond *b1 = ZBfindBond(a, prev, &bt, 2), *b2 = ZBfindBond(a, next, &bt, 2);
            int multiple = (b1 && geti(bo, b1) > 1) + (b2 && geti(bo, b2) > 1);
            int f = geti(fe, a);
            int capped = f < 2 ? f : 2;
            if (multiple == 1) {
                sum += 1;
            } else if (b1 && b2) {
                bool anyaro = geti(aro, b1) == 1 || geti(aro, b2) == 1;
                // Reached with no multiple ring bond or with two. An atom without free electrons
                // still gives 1 if a ring bond is aromatic; otherwise its free electrons count, at
                // most 2.
                sum += (f || !anyaro) ? capped : 1;
            } else {
                sum += capped;
            }
        }
        seti(*pac, o, sum);
    }
    return 1;
}

// The SMARTS form: the SMILES writer under the definition's parameters.
int ZBgetE_SMARTS(PropAccessP pac) { return ZBgetE_SMILES(pac); }

}  // extern "C"

// ---- stereo status of molecules and ensembles ----------------------------------

namespace {

// Whether the stereo tree around an atom reports an undecidable centre,
// built without stereo data or with the hash stereo values; the tree the
// builder leaves in the atom's scratch cell is freed here.
bool stereo_tree_undecidable(zkit_atom *a, PropAccess *label, PropAccess *hs, PropAccess *bhs) {
    int unsolved = 0, undecidable = 0;
    ZBbuildAtomStereoTree(a, &unsolved, &undecidable, hs ? 1 : 0, label, nullptr, hs, bhs);
    zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(a);
    if (o->scratch.v) ZBdestroyStereoTree(static_cast<StereoTree *>(o->scratch.v));
    // The tree is gone, so its pointer must not stay behind; the same atom may be built a second
    // time straight after.
    o->scratch = pv_null;
    return undecidable != 0;
}

}  // namespace

extern "C" {

// Gathers stereo centres and signed hashes per molecule, then grades each one. The results 0 to 4
// are positions in the enumeration of def_m_chirality and must be changed together with it.
int ZBgetM_CHIRALITY(PropAccessP pac) try {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_majorobj *major = pac->ctl->father;
    PropAccess sg, molno, hs, bhs, hash, allene, label;
    // Stereo values that cannot be had count as none.
    if (!need_all(major, ef, {{kA_MOL_NUMBER, &molno}})) return 0;
    for (auto pr : {std::make_pair("A_STEREOGENIC", &sg), std::make_pair("A_LABEL_STEREO", &label),
                    std::make_pair("A_HASH_STEREO", &hs), std::make_pair("B_HASH_STEREO", &bhs),
                    std::make_pair("A_ALLENE", &allene)}) {
        ZBinitPac(pr.second, ef);
        ZBneed(ZBPROP(pr.first), major, NEED_DEFAULTONFAIL, nullptr, pr.second);
    }
    ZBinitPac(&hash, ef);
    if (!ZBneed(ZBPROP("A_HASH"), major, 0, ef, &hash)) return 0;
    PropAccess key;
    ZBinitPac(&key, ef);
    // A_LABEL is optional: without it the tree test is skipped, and the error left by the failed
    // request is cleared so that it does not look like a failure of this property.
    const bool haskey = ZBneed(ZBPROP("A_LABEL"), major, 0, nullptr, &key) != 0;
    if (!haskey) ZBresetError(-1);
    struct Mol {
        int stereogenic = 0, defined = 0, contradictions = 0;
        uint64_t sum = 0, mix = 0;
    };
    std::vector<Mol> mols;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) mols.emplace_back();
    bool undecidable = false;
    zkit_ens *ens = ens_of(pac);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        int k = geti(molno, o) - 1;
        if (k < 0 || static_cast<size_t>(k) >= mols.size()) continue;
        Mol &mol = mols[static_cast<size_t>(k)];
        zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
        uint64_t h = getu(hash, a);
        for (uint32_t i = 0; i < a->nabonds; ++i) {
            int c = a->bonds[i] ? geti(bhs, a->bonds[i]) : 0;
            // The rotation makes the sign matter: 1 rotates by 4 and -1 by 2, while -3 or less
            // leaves the hash as it is.
            if (c) mol.mix ^= c + 3 > 0 ? zbhash::rotate(h, static_cast<unsigned>(c + 3)) : h;
        }
        int s = geti(hs, a);
        if (geti(sg, a) >= 3) {
            mol.stereogenic++;
            if (s) {
                mol.defined++;
                // Opposite signs cancel in wrapping arithmetic: two atoms of equal hash h, one
                // positive and one negative, add up to 0, the mark of a meso form.
                mol.sum += s > 0 ? h : static_cast<uint64_t>(0) - h;
                // The second tree, with stereo values, is built only if the first is undecidable.
                // The flag belongs to the whole ensemble, and once set it spares all further
                // trees.
                if (haskey && geti(allene, a) != 2 && !undecidable &&
                    stereo_tree_undecidable(a, &key, nullptr, nullptr) && stereo_tree_undecidable(a, &key, &hs, &bhs))
                    undecidable = true;
            }
        } else if (s) {
            mol.contradictions++;
        }
    }
    size_t k = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next, ++k) {
        const Mol &mol = mols[k];
        int v;
        // The order decides: one contradiction outranks everything, and one defined centre is
        // enough to pass the unspecified grade. Grade 3 needs a hash that did not cancel; what is
        // left is 1, meso.
        if (mol.contradictions) v = 4;
        else if (!mol.stereogenic) v = 0;
        else if (!mol.defined) v = 2;
        else if ((mol.sum || mol.mix) && !undecidable) v = 3;
        else v = 1;
        ZBtrace(0x80u, 0, "total atom hash %08X%08X sym substituted atom %d bond stereo mix hash %08X%08X",
                static_cast<unsigned>(mol.sum >> 32), static_cast<unsigned>(mol.sum), undecidable ? 1 : 0,
                static_cast<unsigned>(mol.mix >> 32), static_cast<unsigned>(mol.mix));
        seti(*pac, o, v);
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetM_CHIRALITY", pac ? pac->errfunc : nullptr);
    return 0;
}

// Takes the highest grade among the molecules: 0 and 3 give 3, so a chiral part outranks one
// without centres. An ensemble without molecules gets -1, the default of def_e_chirality.
int ZBgetE_CHIRALITY(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_ens *ens = ens_of(pac);
    int best = -1;
    if (ens->m.first) {
        PropAccess mc;
        ZBinitPac(&mc, ef);
        if (!ZBneed(ZBPROP("M_CHIRALITY"), pac->ctl->father, 0, ef, &mc)) return 0;
        for (zkit_chemobj *o = ens->m.first; o; o = o->next)
            if (geti(mc, o) > best) best = geti(mc, o);
    }
    seti(*pac, pac->ctl->first, best);
    return 1;
}

}  // extern "C"
