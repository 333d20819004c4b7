// Molecule and count properties: molecule numbering of atoms and bonds by
// depth-first traversal, molecule labels, atom and bond counts per molecule
// and per ensemble, atom ranges and running atom numbers.
#include <vector>

#include "compute/zkit_prop_int.h"

using namespace zkprop;

namespace {

// The molecule an atom or bond number k (1-based) names, NULL for none.
zkit_chemobj *mol_at(const std::vector<zkit_chemobj *> &mols, int k) {
    // Numbers count from 1, so k = 1 is mols[0]; 0, negative numbers and numbers past the list all
    // give NULL. The lookup relies on the molecule list standing in the order of the atom
    // numbering.
    return k >= 1 && static_cast<size_t>(k) <= mols.size() ? mols[static_cast<size_t>(k - 1)]
                                                           : nullptr;
}

// Each atom not yet reached starts a traversal that carries the current counter, so one molecule
// is finished before the next number is used. The type property is fetched first because it
// decides which atoms may start a traversal.
int mol_numbers(zkit_ens *ens, PropAccessP pac, ErrorFuncP ef) {
    PropAccess at;
    ZBinitPac(&at, ef);
    if (!ZBneed(ZBPROP(kA_TYPE), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &at)) return 0;
    TreeControl tc;
    if (!ZBsetupTreeControl(&tc, &ens->a, ZBsimpleStoreTreeFunc, pac, nullptr, 0, 0, ef))
        return 0;
    const uint32_t mask = 1u << tc.bitslot;
    int32_t counter = 1;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const int t = geti(at, o);
        // The mask bit tells that an earlier traversal already reached this atom. With atoms 1 and
        // 2 bonded and 3 alone, atom 1 starts molecule 1, atom 2 is passed over here, and atom 3
        // starts molecule 2.
        if (t == kAtomUndef || t == kAtom3D || (o->bits & mask)) continue;
        // The same control serves every traversal, so the value to store and the depth are set
        // afresh for each one.
        tc.scratch = pv_null;
        tc.scratch.l = counter;
        tc.level = 0;
        if (!ZBtraverseAtomTree(atom_of(o), &tc)) {
            ZBcleanupTreeControl(&tc);
            return 0;
        }
        // Raised only after a finished traversal from a new start, so the numbers run from 1
        // without gaps; kE_NMOLECULES depends on that.
        counter++;
    }
    ZBcleanupTreeControl(&tc);
    ZBpacSetPropStatus(pac, 1, PROPORIGIN_CALC, -1);
    return 1;
}

// Builds the molecule list only when there are atoms but no molecules. An ensemble without atoms
// counts as success with an empty list.
bool ensure_molecules(zkit_ens *ens, ErrorFuncP ef) {
    if (ens->m.status.setup && (ens->m.n || !ens->a.n)) return true;
    if (ens->a.n && !ens->m.n) return ZBconstructMolecules(ens, ef) != nullptr;
    return true;
}

// Both entry points end here. Many cases ask for another property through need, for example
// kA_SEQUENCE_NUMBER for kM_ATOM_RANGE, which in turn asks for kM_NORMAL_ATOM_COUNT. A new case
// must not close a circle in these requests.
int compute(const char *fn, bool counts_only, zkit_majorobj *major, PropAccessP pac,
            ErrorFuncP ef) {
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    const int code = code_of(pac);
    auto need = [&](int c, int flags, PropAccessP out) {
        ZBinitPac(out, ef);
        return ZBneed(ZBPROP(c), major, flags, ef, out) != 0;
    };
    const bool count_code = code == kE_NATOMS || code == kE_NBONDS || code == kE_NORM_ATOMS ||
                            code == kM_NATOMS || code == kM_NBONDS ||
                            code == kM_NORMAL_ATOM_COUNT || code == kE_NMOLECULES;
    // Through the count entry, a property that is no count fails with the same error as an unknown
    // code, before anything is computed.
    if (counts_only && !count_code) return ZBerror(ef, 30, fn, 1);
    switch (code) {
        case kA_MOL_NUMBER: return mol_numbers(ens, pac, ef);
        case kE_NMOLECULES: {
            PropAccess mn;
            if (!need(kA_MOL_NUMBER, NEED_MINMAX, &mn)) return 0;
            // The numbers have no gaps, so the largest one is the number of molecules: atoms
            // numbered 1, 1, 2 give 2, and an ensemble without atoms gives 0.
            int32_t max = 0;
            for (zkit_chemobj *o = ens->a.first; o; o = o->next)
                if (geti(mn, o) > max) max = geti(mn, o);
            seti(*pac, major, max);
            return 1;
        }
        case kE_NATOMS: seti(*pac, major, static_cast<int32_t>(ens->a.n)); return 1;
        case kE_NBONDS: seti(*pac, major, static_cast<int32_t>(ens->b.n)); return 1;
        case kE_NORM_ATOMS: {
            PropAccess at;
            if (!need(kA_TYPE, 0, &at)) return 0;
            int32_t n = 0;
            for (zkit_chemobj *o = ens->a.first; o; o = o->next)
                if (geti(at, o) == kAtomNormal) n++;
            seti(*pac, major, n);
            return 1;
        }
        case kM_NATOMS:
        case kM_NORMAL_ATOM_COUNT: {
            PropAccess mn, at;
            if (!need(kA_MOL_NUMBER, 0, &mn)) return 0;
            const bool normal = code == kM_NORMAL_ATOM_COUNT;
            if (normal && !need(kA_TYPE, 0, &at)) return 0;
            if (!normal && ens->a.n && !ens->m.n && !ZBconstructMolecules(ens, ef)) return 0;
            // Read after the molecules may have been built above, since a list taken earlier would
            // miss them.
            std::vector<zkit_chemobj *> mols = members_of(pac->ctl);
            std::vector<int32_t> n(mols.size(), 0);
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                const int k = geti(mn, o);
                // Atoms in no molecule, or with a number past the list, would index outside n.
                if (k < 1 || static_cast<size_t>(k) > mols.size()) continue;
                if (normal && geti(at, o) != kAtomNormal) continue;
                n[static_cast<size_t>(k - 1)]++;
            }
            // The tally is added to the value the cell already holds, so the cell must start at 0
            // for the result to be the count.
            for (size_t i = 0; i < mols.size(); i++) seti(*pac, mols[i], geti(*pac, mols[i]) + n[i]);
            return 1;
        }
        case kM_NBONDS: {
            PropAccess bm;
            if (!need(kB_MOL_NUMBER, 0, &bm)) return 0;
            ensure_scope(&bm);
            std::vector<zkit_chemobj *> mols = members_of(pac->ctl);
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                if (!in_scope(bm, o)) continue;
                // A bond whose atoms lie in different molecules has number 0, finds no molecule
                // here and is counted nowhere.
                zkit_chemobj *m = mol_at(mols, geti(bm, o));
                if (m) seti(*pac, m, geti(*pac, m) + 1);
            }
            return 1;
        }
        case kB_MOL_NUMBER: {
            PropAccess mn;
            if (!need(kA_MOL_NUMBER, 0, &mn)) return 0;
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                zkit_bond *b = bond_of(o);
                int32_t k = 0;
                if (b->nbatoms && b->atoms[0]) {
                    k = geti(mn, b->atoms[0]);
                    // One missing or differing atom sets k to 0, and it cannot become nonzero
                    // again: atoms numbered 2, 2, 3 give 0.
                    for (uint32_t i = 1; i < b->nbatoms; i++)
                        if (!b->atoms[i] || geti(mn, b->atoms[i]) != k) k = 0;
                }
                seti(*pac, o, k);
            }
            return 1;
        }
        case kM_MOL_NUMBER:
        case kM_LABEL: {
            int32_t n = 0;
            for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, ++n);
            // Only new labels raise the list's modification count; the plain numbers, though equal
            // in value, leave it alone.
            if (code == kM_LABEL) pac->ctl->modcount++;
            return 1;
        }
        case kA_MOL_LABEL: {
            PropAccess mn, ml;
            if (!need(kA_MOL_NUMBER, 0, &mn)) return 0;
            if (!ensure_molecules(ens, ef)) return 0;
            if (!need(kM_LABEL, 0, &ml)) return 0;
            std::vector<zkit_chemobj *> mols = members_of(&ens->m);
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                zkit_chemobj *m = mol_at(mols, geti(mn, o));
                // The label is looked up from the molecule rather than copied from the atom's
                // number, as the two are separate properties. An atom without a molecule gets 0.
                seti(*pac, o, m ? geti(ml, m) : 0);
            }
            return 1;
        }
        case kB_MOL_LABEL: {
            PropAccess al;
            if (!need(kA_MOL_LABEL, 0, &al)) return 0;
            ensure_scope(pac);
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                if (!in_scope(*pac, o)) continue;
                zkit_bond *b = bond_of(o);
                // The first atom alone decides the label; unlike kB_MOL_NUMBER, the other atoms
                // are not compared.
                seti(*pac, o, b->nbatoms && b->atoms[0] ? geti(al, b->atoms[0]) : 0);
            }
            return 1;
        }
        case kM_ATOM_RANGE: {
            PropAccess nc;
            if (!need(kM_NORMAL_ATOM_COUNT, 0, &nc)) return 0;
            // Normal atoms in all earlier molecules. Counts of 3, 0 and 2 give the ranges 1 to 3,
            // 0 to 0 and 4 to 5.
            int32_t before = 0;
            for (zkit_chemobj *m = pac->ctl->first; m; m = m->next) {
                const int32_t own = geti(nc, m);
                PropValue *c = cell(*pac, m);
                if (c) {
                    c->ip.ip_x = own ? 1 + before : 0;
                    c->ip.ip_y = own ? own + before : 0;
                }
                before += own;
            }
            return 1;
        }
        case kA_SEQUENCE_NUMBER: {
            PropAccess mn, range, at;
            if (!need(kA_MOL_NUMBER, 0, &mn) || !need(kM_ATOM_RANGE, 0, &range) ||
                !need(kA_TYPE, 0, &at))
                return 0;
            std::vector<zkit_chemobj *> mols = members_of(&ens->m);
            std::vector<int32_t> counter(mols.size(), 0);
            ensure_scope(pac);
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                if (!in_scope(*pac, o)) continue;
                const int k = geti(mn, o);
                zkit_chemobj *m = mol_at(mols, k);
                if (!m) continue;
                PropValue *rc = cell(range, m);
                const int32_t first = rc ? rc->ip.ip_x : 0;
                // The counter holds how many atoms of this molecule were numbered before this one,
                // so a range starting at 4 gives 4, then 5.
                seti(*pac, o, first + counter[static_cast<size_t>(k - 1)]++);
            }
            return 1;
        }
        default: return ZBerror(ef, 30, fn, 1);
    }
}

}  // namespace

extern "C" {

int ZBgetMoleculeProperties(PropAccessP pac) {
    // Without a property access there is no error function to report through, so these cases
    // return 0 silently.
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    return compute("ZBgetMoleculeProperties", false, pac->ctl->father, pac, pac->errfunc);
}

int ZBgetCountProperties(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    return compute("ZBgetCountProperties", true, pac->ctl->father, pac, pac->errfunc);
}

}  // extern "C"
