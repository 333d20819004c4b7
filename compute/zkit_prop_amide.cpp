// Groups in which hydrogens or double bonds can move: the atoms of
// amide-type groups (A_INAMIDE), and the numbering of the bonds on
// potentially tautomeric paths between a hydrogen and an acceptor
// (B_ISTAUTOMERIC), found by depth-first walks that alternate single and
// multiple bonds.
#include <utility>
#include <vector>

#include "compute/zkit_prop_int.h"

using namespace zkprop;

namespace {

constexpr uint32_t kTraceHash = 0x2000000u;  // HASH

enum : int { kA_INAMIDE = 226, kB_ISTAUTOMERIC = 222 };

bool hetero(int z) { return z == 7 || z == 8 || z == 16; }

// ---- amide atoms -------------------------------------------------------------------

int amide_atoms(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess el, bt, bo, ar;
    ZBinitPacs(ef, &el, &bt, &bo, &ar, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER),
                     0, &bo, ZBPROP(kB_ISAROMATIC), 0, &ar, ZBPROP(0)))
        return 0;
    // The parameter is a bit mask with default 1. Bit 1 admits sulfur and bit 2 admits nitrogen as
    // the doubly bonded partner, while oxygen counts whatever the value. So 0 leaves C=O alone, 1
    // adds C=S and 3 adds C=N as well.
    const long extended = ZBgetLongPropCompParameter(params(pac->ps), "extended", 1, nullptr);
    ensure_scope(pac);
    // Clearing takes a pass of its own, because the next loop sets neighbours as well as the
    // carbon it stands on. Clearing there would wipe a 1 that an earlier carbon had given.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        if (in_scope(*pac, o)) seti(*pac, o, 0);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!in_scope(*pac, o) || geti(el, o) != 6) continue;
        zkit_atom *c = atom_of(o);
        zkit_atom *n1 = nullptr, *n2 = nullptr, *partner = nullptr;
        for (uint32_t i = 0; i < c->nabonds; i++) {
            zkit_bond *b = c->bonds[i];
            if (!b || !(geti(bt, b) & kBondNormal) || geti(ar, b)) continue;
            zkit_atom *y = ZBfindOtherBondAtom(b, c);
            if (!y) continue;
            const int z = geti(el, y), order = geti(bo, b);
            if (z == 7 && order == 1) {
                if (!n1)
                    n1 = y;
                else
                    n2 = y;
            } else if (order == 2 && ((z == 7 && (extended & 2)) || z == 8 || (z == 16 && (extended & 1)))) {
                partner = y;
            }
        }
        // Both halves are needed. In acetamide the carbonyl carbon, O and N get 1 and the methyl
        // carbon stays 0; an ester has no nitrogen on the carbon and marks nothing.
        if (!partner || !n1) continue;
        for (zkit_atom *a : {c, n1, n2, partner})
            if (a) seti(*pac, a, 1);
    }
    return 1;
}

// ---- tautomeric systems ------------------------------------------------------------

// The state of the walks beside the tree control: the mode, the bond path
// (element 0 is the start bond) and the inputs of the step check.
struct TautomerWalk {
    PropAccess *result;  // B_ISTAUTOMERIC
    PropAccess el, at, fe, bt, bo, ar, rc, label;
    // The tree control is given this array as its bondpath. Walks are started with a depth of 15
    // at most, so 40 elements leave room, and readers check the index against 40.
    zkit_bond *path[40];
};

// The step check receives no walk state but the tree control, so tautomeric_bonds puts the
// TautomerWalk into free[0] before the first walk.
TautomerWalk *walk_of(TreeControl *tc) { return static_cast<TautomerWalk *>(tc->free[0]); }

bool is_aromatic(const TautomerWalk &w, const zkit_bond *b) { return geti(w.ar, b) != 0; }
// An aromatic bond passes both this test and is_single, whatever its order, so a walk can cross an
// aromatic ring at odd and even levels alike.
bool is_multiple(const TautomerWalk &w, const zkit_bond *b) { return geti(w.bo, b) > 1 || is_aromatic(w, b); }
bool is_single(const TautomerWalk &w, const zkit_bond *b) { return geti(w.bo, b) <= 1 || is_aromatic(w, b); }

bool has_aromatic_bond(const TautomerWalk &w, const zkit_atom *a) {
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (a->bonds[i] && is_aromatic(w, a->bonds[i])) return true;
    return false;
}

// Every bond of the path up to the step's level and the step's bond joins
// a system (-1 until the systems are numbered).
void mark_path(TautomerWalk &w, int level, zkit_bond *step) {
    for (int i = 0; i < level && i < 40; i++)
        if (w.path[i]) seti(*w.result, w.path[i], -1);
    seti(*w.result, step, -1);
}

// Judges the step over bond that leaves atom a for atom c; 0 refuses it. Modes 0 and 2 look for a
// hydrogen at the end of the path, modes 1 and 3 for a multiple bond. Bonds are marked when an
// endpoint is found, so a path that reaches none leaves no marks.
int check_tautomeric(zkit_atom *c, zkit_bond *bond, TreeControl *tc) {
    TautomerWalk &w = *walk_of(tc);
    const int mode = tc->counter1, L = tc->level;
    zkit_atom *a = ZBfindOtherBondAtom(bond, c);
    if (!a) return 0;
    const bool hyd = geti(w.el, c) == 1;
    const bool carbon = geti(w.el, a) == 6;
    if (mode == 0 || mode == 2) {
        if (!hyd) return (L % 2) ? is_single(w, bond) : is_multiple(w, bond);
        // A hydrogen ends the path at a level where a multiple bond would otherwise stand. In
        // O=C-C-H the C-H bond is level 2 and counts, while an aldehyde hydrogen hangs on the
        // start carbon itself, at level 1, and is refused.
        if (L < 2 || (L % 2)) return 0;
        bool aromatic = false;
        // The bonds of the hydrogen's carrier decide. In mode 0 a non-aromatic multiple bond there
        // refuses the hydrogen, as on a vinyl carbon; mode 2 drops that condition.
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || !(geti(w.bt, b) & kBondNormal)) continue;
            if (is_aromatic(w, b))
                aromatic = true;
            else if (mode == 0 && geti(w.bo, b) > 1)
                return 0;
        }
        // An aromatic carbon is refused as carrier, but an aromatic nitrogen, as in pyrrole, is
        // accepted.
        if (aromatic) {
            if (carbon) return 0;
        } else if (carbon) {
            // path[L - 1] is the bond that led to the carrier, so its other end is the atom before
            // it. A carbon next to an aromatic atom, like the methyl carbon of toluene, is
            // refused.
            zkit_bond *before = L - 1 < 40 ? w.path[L - 1] : nullptr;
            zkit_atom *prev = before ? ZBfindOtherBondAtom(before, a) : nullptr;
            if (prev && has_aromatic_bond(w, prev)) return 0;
        }
        mark_path(w, L, bond);
        ZBtrace(kTraceHash, 0, "reached hydrogen endpoint %ld", static_cast<long>(geti(w.label, c)));
        return 1;
    }
    if (mode == 1 || mode == 3) {
        // Element 0 is the single bond from hydrogen to hetero atom here, so level 1 is single
        // again and the multiple bond is sought at even levels. The enol H-O-C=C has its C=C at
        // level 2.
        if (L % 2) return is_single(w, bond);
        if (!is_multiple(w, bond)) return 0;
        // A carbon with two or more neighbours other than hydrogen and carbon is passed without
        // marking, and the walk goes on. In H-O-C=O both oxygens count, so mode 1 marks nothing
        // there; that group is found from its C=O bond in mode 0.
        if (carbon && !is_aromatic(w, bond)) {
            int hetero_bonds = 0;
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_bond *b = a->bonds[i];
                if (!b || !(geti(w.bt, b) & kBondNormal)) continue;
                zkit_atom *x = ZBfindOtherBondAtom(b, a);
                const int z = x ? geti(w.el, x) : 0;
                hetero_bonds += x && z != 1 && z != 6;
            }
            if (hetero_bonds > 1) return 1;
        }
        mark_path(w, L, bond);
        ZBtrace(kTraceHash, 0, "reached double bond endpoint %ld", static_cast<long>(geti(w.label, c)));
        return 1;
    }
    return 1;
}

// One walk from atom under a mode and a maximum depth, with the start bond
// as element 0 of the bond path.
int walk_from(TreeControl &tc, TautomerWalk &w, zkit_atom *atom, zkit_bond *start, int mode, int maxdepth) {
    // One tree control serves walk after walk, so mode, depth and level are set afresh before the
    // traversal.
    tc.counter1 = mode;
    tc.maxdepth = maxdepth;
    tc.level = 0;
    w.path[0] = start;
    return ZBtraverseAtomTree(atom, &tc);
}

// Phase 1 walks from double-bonded pairs to hydrogens and from hydrogen-bearing hetero atoms to
// multiple bonds. Phase 2 makes short walks from bonds marked so far. Both mark with -1, and the
// last stage turns these marks into system numbers from 1 up, so 0 is left for a bond outside such
// a system.
int tautomeric_bonds(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    TautomerWalk w{};
    w.result = pac;
    ZBinitPacs(ef, &w.el, &w.at, &w.fe, &w.bt, &w.bo, &w.ar, &w.rc, &w.label, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &w.el, ZBPROP(kA_TYPE), 0, &w.at,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &w.fe, ZBPROP(kB_TYPE), 0, &w.bt, ZBPROP(kB_ORDER),
                     0, &w.bo, ZBPROP(kB_ISAROMATIC), 0, &w.ar, ZBPROP(kB_RING_COUNT), 0, &w.rc,
                     ZBPROP(kA_LABEL), 0, &w.label, ZBPROP(0)))
        return 0;
    TreeControl tc;
    if (!ZBsetupTreeControl(&tc, &ens->a, nullptr, pac, check_tautomeric, 0, TREE_HTHIN | TREE_UNMARK, ef))
        return 0;
    tc.bondmask = kBondNormal;
    tc.free[0] = &w;
    tc.bondpath = w.path;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, 0);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    // The bond's atoms ordered by element, a first; its own order on a tie.
    auto ordered = [&](zkit_bond *b, zkit_atom *&a, zkit_atom *&x) {
        a = b->atoms[0];
        x = b->atoms[1];
        if (geti(w.el, x) < geti(w.el, a)) std::swap(a, x);
    };
    // Relies on the order that ordered gives: carbon before N, O or S, and nitrogen before oxygen.
    // N=N and S=O do not qualify.
    auto double_pair = [&](zkit_atom *a, zkit_atom *x) {
        const int za = geti(w.el, a), zb = geti(w.el, x);
        return (za == 6 && hetero(zb)) || (za == 7 && zb == 8);
    };
    int ok = 1;
    for (zkit_chemobj *o = pac->ctl->first; o && ok; o = o->next) {
        zkit_bond *b = bond_of(o);
        if (geti(w.bt, b) != kBondNormal || b->nbatoms < 2) continue;
        zkit_atom *a, *x;
        ordered(b, a, x);
        const int order = geti(w.bo, b);
        if (order > 1 && double_pair(a, x)) {
            ZBtrace(kTraceHash, 0, "phase1: start with double-bonded atom pair %ld %ld",
                    static_cast<long>(geti(w.label, a)), static_cast<long>(geti(w.label, x)));
            ok = walk_from(tc, w, a, b, 0, 15);
        } else if (order == 1 && !obj(x)->scratch.l && hetero(geti(w.el, x)) && geti(w.el, a) == 1) {
            ZBtrace(kTraceHash, 0, "phase1: start with single-bonded atom pair %ld %ld",
                    static_cast<long>(geti(w.label, a)), static_cast<long>(geti(w.label, x)));
            ok = walk_from(tc, w, x, b, 1, 15);
            // Both hydrogens of an NH2 group lead to the same nitrogen; the mark keeps the second
            // N-H bond from repeating the walk.
            obj(x)->scratch.l = 1;
        }
    }
    // Phase 2 starts from marked single bonds outside rings and walks from both ends to depth 4.
    // The marks are read as the loop runs, so one set in this pass can qualify a bond further down
    // the list.
    for (zkit_chemobj *o = pac->ctl->first; o && ok; o = o->next) {
        zkit_bond *b = bond_of(o);
        if (geti(w.bt, b) != kBondNormal || b->nbatoms < 2 || !geti(*pac, b) || geti(w.bo, b) != 1 ||
            geti(w.rc, b))
            continue;
        zkit_atom *a, *x;
        ordered(b, a, x);
        if (!double_pair(a, x)) continue;
        ZBtrace(kTraceHash, 0, "Phase2: start with single-bonded atom pair %ld %ld",
                static_cast<long>(geti(w.label, a)), static_cast<long>(geti(w.label, x)));
        ok = walk_from(tc, w, a, b, 2, 4);
        ZBtrace(kTraceHash, 0, "phase2: start with reverse single-bonded atom pair %ld %ld",
                static_cast<long>(geti(w.label, a)), static_cast<long>(geti(w.label, x)));
        if (ok) ok = walk_from(tc, w, x, b, 2, 4);
    }
    // The path array lives in w on this stack, so the tree control lets go of it before its
    // cleanup.
    tc.bondpath = nullptr;
    ZBcleanupTreeControl(&tc);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    if (!ok) return 0;
    // Systems: the bonds still at -1 that share atoms, numbered in list order.
    int32_t k = 0;
    std::vector<zkit_bond *> queue;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (geti(*pac, o) != -1) continue;
        k++;
        // Spreads breadth-first over shared atoms. If bonds 2, 3 and 7 are at -1 and just 2 and 3
        // share an atom, 2 and 3 get number 1 and 7 gets 2.
        queue.assign(1, bond_of(o));
        seti(*pac, o, k);
        for (size_t q = 0; q < queue.size(); q++) {
            zkit_bond *b = queue[q];
            for (uint32_t i = 0; i < b->nbatoms; i++) {
                zkit_atom *a = b->atoms[i];
                for (uint32_t j = 0; j < a->nabonds; j++) {
                    zkit_bond *n = a->bonds[j];
                    if (!n || geti(*pac, n) != -1) continue;
                    // Numbering the bond as it is queued takes it off -1, so it cannot enter the
                    // queue twice.
                    seti(*pac, n, k);
                    queue.push_back(n);
                }
            }
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int ZBgetA_INAMIDE(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (code_of(pac) != kA_INAMIDE) return ZBerror(pac->errfunc, 30, "ZBgetA_INAMIDE", 1);
    return amide_atoms(pac->ctl->father, pac, pac->errfunc);
}

int ZBgetB_ISTAUTOMERIC(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (code_of(pac) != kB_ISTAUTOMERIC) return ZBerror(pac->errfunc, 30, "ZBgetB_ISTAUTOMERIC", 1);
    return tautomeric_bonds(pac->ctl->father, pac, pac->errfunc);
}

}  // extern "C"
