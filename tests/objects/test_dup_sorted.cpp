// Sorted and canonical ensemble copies: atoms ordered by atom and molecule
// properties in place and into new copies, stable ties, relabelling that
// keeps stereo and wedge meaning, and canonical traversal copies that start
// every fragment at its largest key and do not depend on the input order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

// A namespace-scope initialiser, so the library is started during static initialisation, before
// any test body here runs.
const bool library_started = zbtest::start_library();

using zbtest::M;
using zbtest::O;

// The default flag keeps hydrogens out of the atom list, which lets the tests spell out expected
// lists by counting the atoms written in the string. The caller owns the result and ends it with
// ZBdestroyEns.
zkit_ens *decode(const char *smiles, unsigned flags = ZB_SMILES_NOHYDROGENS) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, flags, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << smiles;
    return ens;
}

// The slot in the returned access record indexes the pval array of each object of the property's
// class. Fetching the record again after a sort or copy, as the tests do, avoids relying on an old
// slot.
PropAccess need(zkit_ens *ens, const char *name, int flags = 0) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP(name), M(ens), flags, nullptr, &pac), 1) << name;
    return pac;
}

PropDefinitionP def(const char *name) { return ZBgetPropDefinition(ZBPROP(name), 0); }

// Reads the integer member of the value union, so it suits integer properties only. The result
// follows the linked list, which is the order the sorts change.
std::vector<long> atom_values(zkit_ens *ens, const char *name) {
    PropAccess pac = need(ens, name);
    std::vector<long> out;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) out.push_back(o->pval[pac.slot].l);
    return out;
}

// Gives a string that can be compared between ensembles whose atoms are listed in different
// orders. The parameters are set on the property, not on the ensemble, so they stay in force for
// later requests. The result is a std::string of its own and outlives changes to the ensemble.
std::string usmiles(zkit_ens *ens) {
    ZBsetPropCompParameterList(ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES")),
                               "unique 1 usearo 0", nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP("E_SMILES"), M(ens), NEED_FORCE, nullptr, &pac)) return "<fail>";
    const char *s = O(ens)->pval[pac.slot].S.s;
    return s ? s : "";
}

// Sets the atoms' labels in list order.
void set_labels(zkit_ens *ens, const std::vector<int> &labels) {
    PropAccess pac = need(ens, "A_LABEL");
    size_t i = 0;
    // Stops at the shorter of the two: surplus labels are ignored and surplus atoms keep the label
    // they had.
    for (zkit_chemobj *o = ens->a.first; o && i < labels.size(); o = o->next) o->pval[pac.slot].l = labels[i++];
}

// The bonds as sets of element pairs with their order, positions by list.
std::multiset<std::vector<long>> bond_set(zkit_ens *ens) {
    PropAccess el = need(ens, "A_ELEMENT"), bo = need(ens, "B_ORDER");
    // A multiset, so that equal bonds are counted: C-C-C gives {6, 6, 1} twice, and losing one of
    // them would show.
    std::multiset<std::vector<long>> out;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        long x = O(b->atoms[0])->pval[el.slot].l, y = O(b->atoms[1])->pval[el.slot].l;
        out.insert({std::min(x, y), std::max(x, y), o->pval[bo.slot].l});
    }
    return out;
}

// The structure as a sequence: elements in list order, then each bond as
// the list positions of its atoms (smaller first) and its order.
std::vector<long> sequence(zkit_ens *ens) {
    std::vector<long> out = atom_values(ens, "A_ELEMENT");
    PropAccess bo = need(ens, "B_ORDER");
    // Linear scan for the 0-based list position. An atom that is not in this ensemble's list gives
    // -1, so a copied bond still pointing into its source would make the sequences differ.
    auto pos = [&](zkit_atom *a) {
        long i = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, i++)
            if (o == O(a)) return i;
        return -1L;
    };
    std::vector<std::vector<long>> bonds;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        long x = pos(b->atoms[0]), y = pos(b->atoms[1]);
        bonds.push_back({std::min(x, y), std::max(x, y), o->pval[bo.slot].l});
    }
    // Removes the bond list's own order from the comparison; only atom order and connectivity
    // count. For atoms C, C, O in a chain the result is 6, 6, 8, then 0, 1, 1, then 1, 2, 1.
    std::sort(bonds.begin(), bonds.end());
    for (auto &b : bonds) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Every atom's bond array lists each of its bonds once and agrees with
// the bonds' atom arrays.
void expect_consistent(zkit_ens *ens) {
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        std::set<zkit_bond *> seen;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            // A fatal failure here leaves only this helper, before the null bond is dereferenced;
            // the calling test carries on.
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(seen.insert(b).second);
            EXPECT_TRUE(b->atoms[0] == a || b->atoms[1] == a);
            // The owner check catches a copied atom that still refers to a bond in the source
            // ensemble's list.
            EXPECT_EQ(O(b)->control, &ens->b);
        }
    }
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        for (uint32_t k = 0; k < b->nbatoms; k++) EXPECT_EQ(O(b->atoms[k])->control, &ens->a);
    }
}

TEST(SortedEns, InPlaceByLabel) {
    zkit_ens *ens = decode("C.N.O");
    // C, N and O get labels 3, 1 and 2, so ascending label order is N, O, C, or 7, 8, 6 by
    // element.
    set_labels(ens, {3, 1, 2});
    // molecule of each atom before the sort
    need(ens, "M_NATOMS");
    ASSERT_EQ(ens->m.n, 3u);
    PropAccess mn = need(ens, "A_MOL_NUMBER");
    std::vector<zkit_chemobj *> mols;
    for (zkit_chemobj *o = ens->m.first; o; o = o->next) mols.push_back(o);
    std::vector<zkit_chemobj *> mol_of;
    // Molecule numbers start at 1, the vector at 0. Object pointers are kept because the test
    // checks that the molecule objects themselves are reordered with their atoms.
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) mol_of.push_back(mols[o->pval[mn.slot].l - 1]);
    // a value that a shuffle of the atoms makes stale
    need(ens, "E_SMILES");
    // With no key property the label alone decides the order. The last two integers select
    // relabelling and a new copy; with both 0 the ensemble is sorted in place and the same pointer
    // comes back.
    ASSERT_EQ(ZBsortedEns(ens, nullptr, -1, -1, 0, 0, 0, nullptr), ens);
    EXPECT_EQ(atom_values(ens, "A_LABEL"), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(atom_values(ens, "A_ELEMENT"), (std::vector<long>{7, 8, 6}));
    std::vector<zkit_chemobj *> now;
    for (zkit_chemobj *o = ens->m.first; o; o = o->next) now.push_back(o);
    EXPECT_EQ(now, (std::vector<zkit_chemobj *>{mol_of[1], mol_of[2], mol_of[0]}));
    EXPECT_EQ(ens->m.first->prev, nullptr);
    EXPECT_EQ(ens->a.last->next, nullptr);
    PropAccess smiles;
    ZBinitPac(&smiles, nullptr);
    EXPECT_EQ(ZBneedValid(ZBPROP("E_SMILES"), M(ens), nullptr, &smiles), 0);  // shuffle announced
    expect_consistent(ens);
    ZBdestroyEns(ens, nullptr);
}

TEST(SortedEns, EqualKeysKeepListOrder) {
    // by element: equal elements with equal hash codes keep their order
    zkit_ens *ens = decode("C.O.C.N.C.O");
    ASSERT_EQ(ZBsortedEns(ens, def("A_ELEMENT"), -1, -1, 0, 0, 0, nullptr), ens);
    EXPECT_EQ(atom_values(ens, "A_ELEMENT"), (std::vector<long>{6, 6, 6, 7, 8, 8}));
    // Relabelling is off, so the labels still tell each atom's original position: the carbons came
    // from 1, 3 and 5, the nitrogen from 4, the oxygens from 2 and 6.
    EXPECT_EQ(atom_values(ens, "A_LABEL"), (std::vector<long>{1, 3, 5, 4, 2, 6}));
    ZBdestroyEns(ens, nullptr);
}

TEST(SortedEns, RelabelKeepsStereo) {
    const char *cases[] = {"N[C@@H](C)C(=O)O", "F/C=C/Cl",           "F/C=C\\C[C@H](Br)O",
                           "C[C@](F)(Cl)Br",   "OC(C)=[C@]=C(F)Cl", "OC(C)=[C@@]=C(F)Cl",
                           "F/C=C=C=C/Cl",     "Br/C=C=C=C\\CO"};
    for (const char *smi : cases) {
        for (int newcopy : {0, 1}) {
            // Flags 0 drops the helper's no-hydrogen default. On heavy atoms alone C[C@](F)(Cl)Br
            // is already in element order (6, 6, 9, 17, 35), and the check below that the order
            // really changed could not hold.
            zkit_ens *ens = decode(smi, 0);
            // Taken before the sort, since the in-place round alters this very ensemble.
            const std::string before = usmiles(ens);
            const std::vector<long> old = atom_values(ens, "A_LABEL");
            zkit_ens *res = ZBsortedEns(ens, def("A_ELEMENT"), -1, -1, 0, 1, newcopy, nullptr);
            ASSERT_NE(res, nullptr) << smi;
            const std::vector<long> labels = atom_values(res, "A_LABEL");
            for (size_t i = 0; i < labels.size(); i++) EXPECT_EQ(labels[i], static_cast<long>(i + 1));
            // the old labels are kept as the backup
            const std::vector<long> backup = atom_values(res, "A_LABEL%");
            std::vector<long> sorted_old = backup;
            std::sort(sorted_old.begin(), sorted_old.end());
            std::vector<long> all_old = old;
            std::sort(all_old.begin(), all_old.end());
            EXPECT_EQ(sorted_old, all_old);
            // Guards the test itself: if the sort moved nothing, unchanged stereo would prove
            // nothing.
            EXPECT_NE(backup, labels) << smi;
            EXPECT_EQ(usmiles(res), before) << smi << " newcopy " << newcopy;
            expect_consistent(res);
            // An in-place sort returns its argument, which must be destroyed just once.
            if (res != ens) ZBdestroyEns(res, nullptr);
            ZBdestroyEns(ens, nullptr);
        }
    }
}

TEST(SortedEns, WedgePairsFollowTheLabelOrder) {
    // Directed marks come in pairs that swap when the bond's atoms change label order: 8 with 16,
    // 32 with 64, 512 with 1024. Thus 1024 | 64 becomes 512 | 32, while bits 33 and 40 and the
    // value 1 pass through unchanged.
    struct Case {
        uint64_t before, after;
    } cases[] = {
        {64, 32}, {32, 64}, {8, 16}, {16, 8}, {512, 1024}, {1024 | 64, 512 | 32},
        {64 | (1ull << 40) | (1ull << 33), 32 | (1ull << 40) | (1ull << 33)},
        {1, 1},  // no directed mark
    };
    for (const Case &c : cases) {
        zkit_ens *ens = decode("OC");  // O is labelled 1, C 2
        PropAccess flags;
        ZBinitPac(&flags, nullptr);
        ASSERT_GT(ZBattachProp(ZBPROP("B_FLAGS"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                               &flags), 0);
        O(ens->b.first)->pval[flags.slot].u = c.before;
        // The value was written straight into the slot, so its status is set by hand. The sort
        // must then leave the property valid, as the ZBneedValid check below requires.
        ZBsetPropertyStatus(flags.ctl, flags.slot, 1, PROPORIGIN_FILE, -1);
        // by element the C comes first: the bond's atoms change label order
        ASSERT_EQ(ZBsortedEns(ens, def("A_ELEMENT"), -1, -1, 0, 1, 0, nullptr), ens);
        EXPECT_EQ(atom_values(ens, "A_ELEMENT"), (std::vector<long>{6, 8}));
        PropAccess now;
        ZBinitPac(&now, nullptr);
        ASSERT_EQ(ZBneedValid(ZBPROP("B_FLAGS"), M(ens), nullptr, &now), 1);
        EXPECT_EQ(O(ens->b.first)->pval[now.slot].u, c.after) << c.before;
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(SortedEns, NewCopyLeavesTheSource) {
    zkit_ens *ens = decode("OCC(N)C.Cl");
    // Name and molecule sizes are put in place before the copy, so that the test can see whether
    // they are carried over.
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "sample", nullptr, nullptr), 1);
    ASSERT_EQ(ZBneed(ZBPROP("M_NATOMS"), M(ens), 0, nullptr, nullptr), 1);
    const std::vector<long> before = atom_values(ens, "A_ELEMENT");
    const std::string smiles = usmiles(ens);
    zkit_ens *copy = ZBsortedEns(ens, def("A_ELEMENT"), -1, -1, 0, 0, 1, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, ens);
    EXPECT_EQ(atom_values(ens, "A_ELEMENT"), before);
    EXPECT_EQ(atom_values(copy, "A_ELEMENT"), (std::vector<long>{6, 6, 6, 7, 8, 17}));
    EXPECT_EQ(copy->b.n, ens->b.n);
    EXPECT_EQ(bond_set(copy), bond_set(ens));
    expect_consistent(copy);
    EXPECT_EQ(copy->m.n, 2u);
    EXPECT_STREQ(ensid(copy), "sample");
    // the molecules' values went with their atoms
    PropAccess na = need(copy, "M_NATOMS");
    std::vector<long> sizes;
    for (zkit_chemobj *o = copy->m.first; o; o = o->next) sizes.push_back(o->pval[na.slot].l);
    // Sorted because only the sizes matter here, not the order of the molecules: five heavy atoms
    // in one, the lone Cl in the other.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<long>{1, 5}));
    EXPECT_EQ(usmiles(copy), smiles);
    EXPECT_EQ(usmiles(ens), smiles);
    ZBdestroyEns(copy, nullptr);
    ZBdestroyEns(ens, nullptr);
}

TEST(SortedEns, ByMoleculePropertyThenLabel) {
    zkit_ens *ens = decode("CCC.O.CC");
    // Each atom takes its molecule's size as key: 3 for CCC, 1 for O, 2 for CC. The oxygen (label
    // 4) comes first, then 5 and 6, then 1 to 3, with labels settling the ties inside a molecule.
    ASSERT_EQ(ZBsortedEns(ens, def("M_NATOMS"), -1, -1, 0, 0, 0, nullptr), ens);
    EXPECT_EQ(atom_values(ens, "A_LABEL"), (std::vector<long>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(atom_values(ens, "A_ELEMENT"), (std::vector<long>{8, 6, 6, 6, 6, 6}));
    ZBdestroyEns(ens, nullptr);
}

TEST(SortedEns, RefusesOtherClasses) {
    zkit_ens *ens = decode("CC");
    // A bond property cannot order atoms, so the result is null; the ensemble remains the caller's
    // to destroy.
    EXPECT_EQ(ZBsortedEns(ens, def("B_ORDER"), -1, -1, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(ZBsortedEns(nullptr, nullptr, -1, -1, 0, 0, 0, nullptr), nullptr);
    ZBdestroyEns(ens, nullptr);
}

TEST(CanonicEns, FragmentsStartAtTheirLargestKey) {
    zkit_ens *ens = decode("CCO.NC.[Na]");
    need(ens, "M_NATOMS");
    zkit_ens *copy = ZBcanonicEns(ens, 1, def("A_ELEMENT"), nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    // Fragments go by descending largest key, 11, 8, 7, and each is walked along its bonds from
    // that atom: Na, then O, C, C, then N, C. A plain descending sort would give 11, 8, 7, 6, 6, 6
    // instead.
    EXPECT_EQ(atom_values(copy, "A_ELEMENT"), (std::vector<long>{11, 8, 6, 6, 7, 6}));
    // The labels are renumbered in the new order; the sodium was the sixth atom of the input.
    EXPECT_EQ(atom_values(copy, "A_LABEL"), (std::vector<long>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bond_set(copy), bond_set(ens));
    EXPECT_EQ(copy->m.n, 3u);
    expect_consistent(copy);
    EXPECT_EQ(usmiles(copy), usmiles(ens));
    ZBdestroyEns(copy, nullptr);
    ZBdestroyEns(ens, nullptr);
}

// Order-independent keys: atoms by their canonical rank, bonds by the ranks
// of their atoms (kept in the bond atom pair property).
zkit_ens *canonic_by_rank(zkit_ens *ens) {
    PropAccess rank = need(ens, "A_SMILES_RANK");
    PropAccess pair;
    ZBinitPac(&pair, nullptr);
    EXPECT_GT(ZBattachProp(ZBPROP("B_ATOMS"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                           &pair), 0);
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        o->pval[pair.slot].ip.ip_x = O(b->atoms[0])->pval[rank.slot].l;
        o->pval[pair.slot].ip.ip_y = O(b->atoms[1])->pval[rank.slot].l;
    }
    return ZBcanonicEns(ens, 0, def("A_SMILES_RANK"), def("B_ATOMS"), nullptr);
}

TEST(CanonicEns, InputOrderDoesNotMatter) {
    // Each pair writes one structure from different starting atoms and, in the first, with the
    // fragments swapped, so list order differs while the ranks should agree.
    const std::pair<const char *, const char *> cases[] = {
        {"OC(=O)c1ccccc1N.Cl", "Cl.Nc1ccccc1C(O)=O"},
        {"CC(C)CC1CCNCC1", "C1CNCCC1CC(C)C"},
        {"C=CC#N", "N#CC=C"},
    };
    for (const auto &c : cases) {
        zkit_ens *a = decode(c.first), *b = decode(c.second);
        zkit_ens *ca = canonic_by_rank(a), *cb = canonic_by_rank(b);
        ASSERT_NE(ca, nullptr);
        ASSERT_NE(cb, nullptr);
        // Compares positions as well as elements, so equal atom lists with different connections
        // would still fail.
        EXPECT_EQ(sequence(ca), sequence(cb)) << c.first;
        EXPECT_EQ(bond_set(ca), bond_set(a)) << c.first;
        expect_consistent(ca);
        for (zkit_ens *e : {a, b, ca, cb}) ZBdestroyEns(e, nullptr);
    }
}

TEST(CanonicEns, LongChainsNeedNoDeepStack) {
    // A walk that called itself once per atom would nest 100000 calls deep on this chain. An
    // unbranched chain of n atoms has n - 1 bonds, hence 99999. Null keys also exercise the
    // traversal without any property to rank by.
    std::string chain(100000, 'C');
    zkit_ens *ens = decode(chain.c_str());
    zkit_ens *copy = ZBcanonicEns(ens, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->a.n, 100000u);
    EXPECT_EQ(copy->b.n, 99999u);
    ZBdestroyEns(copy, nullptr);
    // All the keys are equal here, so the sort, the relabelling and the copy all run on a single
    // tie of 100000 atoms.
    zkit_ens *sorted = ZBsortedEns(ens, def("A_ELEMENT"), -1, -1, 0, 1, 1, nullptr);
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(sorted->b.n, 99999u);
    ZBdestroyEns(sorted, nullptr);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
