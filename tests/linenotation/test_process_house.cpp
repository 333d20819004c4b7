// Ensemble housekeeping: unique atom labels, trimming to the basic
// structure, dropping non-label stereo, and the largest molecule with its
// chain of tie-breaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library();

using zbtest::M;

zkit_ens *decode(const char *smiles, unsigned flags = 0) {
    return ZBdecodeSmilesString(nullptr, smiles, flags, nullptr, nullptr, nullptr);
}

bool valid(void *major, const char *prop) {
    return ZBneedValid(ZBPROP(prop), M(major), nullptr, nullptr) == 1;
}

PropAccess need(zkit_ens *ens, const char *prop) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP(prop), M(ens), 0, nullptr, &pac), 1) << prop;
    return pac;
}

std::vector<int> labels(zkit_ens *ens) {
    PropAccess lab = need(ens, "A_LABEL");
    std::vector<int> out;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) out.push_back(a->pval[lab.slot].l);
    return out;
}
void set_labels(zkit_ens *ens, const std::vector<int> &v) {
    PropAccess lab = need(ens, "A_LABEL");
    size_t i = 0;
    for (zkit_chemobj *a = ens->a.first; a && i < v.size(); a = a->next) a->pval[lab.slot].l = v[i++];
}

TEST(FixDuplicateLabels, LaterDuplicatesGetFreshLabels) {
    struct Case {
        std::vector<int> in, out;
    };
    const Case cases[] = {
        {{1, 1, 2}, {1, 3, 2}},
        {{5, 5, 5, 2}, {5, 6, 7, 2}},
        {{3, 1, 3, 1}, {3, 1, 5, 4}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        zkit_ens *ens = decode(std::string(c.in.size(), 'C').c_str(), ZB_SMILES_NOHYDROGENS);
        ASSERT_NE(ens, nullptr);
        set_labels(ens, c.in);
        EXPECT_EQ(ZBfixDuplicateLabels(ens, nullptr), 1);
        EXPECT_EQ(labels(ens), c.out);
        // A new atom's label follows the largest one.
        int max = 0;
        for (int l : c.out) max = l > max ? l : max;
        ASSERT_NE(ZBcreateLinkedAtom(ens, 4, nullptr), nullptr);
        EXPECT_EQ(labels(ens).back(), max + 1);
        ZBdestroyEns(ens, nullptr);
    }
    zkit_ens *one = decode("C", ZB_SMILES_NOHYDROGENS);
    EXPECT_EQ(ZBfixDuplicateLabels(one, nullptr), 1);
    ZBdestroyEns(one, nullptr);
    EXPECT_EQ(ZBfixDuplicateLabels(nullptr, nullptr), 0);
}

// At the top of the label range the duplicates take the smallest labels
// that no atom has, rather than running past the largest label.
TEST(FixDuplicateLabels, TopOfTheRangeTakesUnusedLabels) {
    const int top = 2147483647, bottom = -top - 1;
    struct Case {
        std::vector<int> in, out;
    };
    const Case cases[] = {
        {{top, top, bottom}, {top, 1, bottom}},
        {{top - 1, top - 1, top - 1, 1}, {top - 1, top, 2, 1}},
        {{top, 2, top, 1, top}, {top, 2, 3, 1, 4}},
    };
    for (const Case &c : cases) {
        zkit_ens *ens = decode(std::string(c.in.size(), 'C').c_str(), ZB_SMILES_NOHYDROGENS);
        ASSERT_NE(ens, nullptr);
        set_labels(ens, c.in);
        EXPECT_EQ(ZBfixDuplicateLabels(ens, nullptr), 1);
        EXPECT_EQ(labels(ens), c.out);
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(FixDuplicateLabels, CompareByLabelThenPosition) {
    LabelSortEntry a{2, 0, nullptr}, b{2, 1, nullptr}, c{1, 5, nullptr};
    EXPECT_EQ(ZBqsortCompareLabelData(&a, &b), -1);
    EXPECT_EQ(ZBqsortCompareLabelData(&b, &a), 1);
    EXPECT_EQ(ZBqsortCompareLabelData(&a, &a), 0);
    EXPECT_EQ(ZBqsortCompareLabelData(&c, &a), -1);
}

TEST(TrimEns, KeepsTheBasicStructureOnly) {
    zkit_ens *ens = decode("c1ccccc1CO");
    ASSERT_NE(ens, nullptr);
    const uint32_t atoms = ens->a.n, bonds = ens->b.n;
    need(ens, "M_NATOMS");
    need(ens, "A_VALENCE");
    need(ens, "A_RING_COUNT");
    need(ens, "E_NATOMS");
    ASSERT_GT(ens->m.n, 0u);
    ASSERT_GT(ens->r.n, 0u);
    ZBresetError(-1);
    EXPECT_EQ(ZBtrimEns(ens, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ens->a.n, atoms);
    EXPECT_EQ(ens->b.n, bonds);
    EXPECT_EQ(ens->m.n, 0u);
    EXPECT_EQ(ens->r.n, 0u);
    for (const char *p : {"A_ELEMENT", "A_FORMAL_CHARGE", "A_TYPE", "A_LABEL", "B_ORDER", "B_TYPE"})
        EXPECT_TRUE(valid(ens, p)) << p;
    for (const char *p : {"A_VALENCE", "A_RING_COUNT", "E_NATOMS", "M_NATOMS", "A_ISOTOPE"})
        EXPECT_FALSE(valid(ens, p)) << p;
    EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 0);
    // The structure is whole: its molecules come back on request.
    need(ens, "M_NATOMS");
    EXPECT_EQ(ens->m.n, 1u);
    ZBdestroyEns(ens, nullptr);
}

TEST(TrimEns, KeepListAndReactionProperties) {
    zkit_ens *ens = decode("CCO");
    ASSERT_NE(ens, nullptr);
    need(ens, "A_VALENCE");
    need(ens, "A_HCOUNT");
    PropDefinitionP keep[] = {ZBgetPropDefinition(ZBPROP("A_VALENCE"), 0),
                              ZBgetPropDefinition(ZBPROP("A_HCOUNT"), 0)};
    EXPECT_EQ(ZBtrimEns(ens, 1, keep, nullptr), 1);
    EXPECT_TRUE(valid(ens, "A_VALENCE"));
    EXPECT_FALSE(valid(ens, "A_HCOUNT"));
    ZBdestroyEns(ens, nullptr);

    zkit_reaction *rx =
        ZBdecodeReactionSmiles(nullptr, "[CH4:1]>>[CH4:1]", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    zkit_ens *part = rx->e[0];
    ASSERT_TRUE(valid(part, "A_MAPPING"));
    ASSERT_TRUE(valid(part, "E_REACTION_ROLE"));
    EXPECT_EQ(ZBtrimEns(part, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(valid(part, "A_MAPPING"));
    EXPECT_TRUE(valid(part, "E_REACTION_ROLE"));
    ZBdestroyReaction(rx, nullptr);
    // Outside a reaction the map goes.
    zkit_ens *alone = decode("[CH4:1]");
    ASSERT_TRUE(valid(alone, "A_MAPPING"));
    EXPECT_EQ(ZBtrimEns(alone, 0, nullptr, nullptr), 1);
    EXPECT_FALSE(valid(alone, "A_MAPPING"));
    ZBdestroyEns(alone, nullptr);
}

TEST(PurgeNonLabelStereo, LabelStereoStays) {
    struct Case {
        int mode;
        bool atomcip, bondcip;  // left afterwards
    };
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        zkit_ens *ens = decode("C[C@H](N)C/C=C/C");
        ASSERT_NE(ens, nullptr);
        for (const char *p : {"A_LABEL_STEREO", "B_LABEL_STEREO", "A_CIP_STEREO", "B_CIP_STEREO"})
            need(ens, p);
        ZBresetError(-1);
        ZBpurgeNonLabelStereo(ens, c.mode, nullptr);
        // The stereo counts have no definition: nothing is reported.
        EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 0);
        EXPECT_TRUE(valid(ens, "A_LABEL_STEREO"));
        EXPECT_TRUE(valid(ens, "B_LABEL_STEREO"));
        EXPECT_EQ(valid(ens, "A_CIP_STEREO"), c.atomcip);
        EXPECT_EQ(valid(ens, "B_CIP_STEREO"), c.bondcip);
        ZBdestroyEns(ens, nullptr);
    }
}

// Cells of a molecule property, set by hand after computing it.
void set_molecule_values(zkit_ens *ens, const char *prop, const std::vector<PropValue> &v) {
    // The molecule hash codes are stored by the ensemble code.
    if (std::string(prop) == "M_HASHISY") need(ens, "E_HASHISY");
    PropAccess pac = need(ens, prop);
    size_t i = 0;
    for (zkit_chemobj *m = ens->m.first; m && i < v.size(); m = m->next) m->pval[pac.slot] = v[i++];
}
PropValue dbl(double d) {
    PropValue v = pv_null;
    v.d = d;
    return v;
}
PropValue u64(uint64_t u) {
    PropValue v = pv_null;
    v.u = u;
    return v;
}
int position(zkit_ens *ens, zkit_chemobj *mol) {
    int i = 0;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next, i++)
        if (m == mol) return i;
    return -1;
}

TEST(LargestMol, TieBreaks) {
    struct Case {
        const char *smiles;
        int expected;  // position of the molecule chosen
    };
    const Case cases[] = {
        {"CC.CCC", 1},      // more heavy atoms
        {"CCC.CC", 0},
        {"N.C", 1},         // equal heavy atoms, more atoms
        {"N.[15NH3]", 1},   // a larger weight
        {"[15NH3].N", 0},
        {"CC.CC", 0},       // complete tie: the earlier
        {"CCO", 0},         // one molecule
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        zkit_ens *ens = decode(c.smiles);
        ASSERT_NE(ens, nullptr);
        zkit_chemobj *m = ZBgetLargestMol(ens, nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(position(ens, m), c.expected);
        ZBdestroyEns(ens, nullptr);
    }
    // Without heavy-atom counts: one molecule is returned at once, two or
    // more give NULL.
    for (const char *smiles : {"CCO", "CCO.CC"}) {
        zkit_ens *ens = decode(smiles);
        need(ens, "M_NATOMS");
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("M_HEAVY_ATOM_COUNT"), 0);
        ASSERT_NE(ps, nullptr);
        PropertyFailureMemory &fm = M(ens)->failure_memory;
        ASSERT_EQ(ZBaddToFailureMemory(&fm, ps, ens->context), 1);
        fm.modcounts[fm.nused - 1] = M(ens)->globmodcount;  // failed since the last edit
        zkit_chemobj *m = ZBgetLargestMol(ens, nullptr);
        if (std::string(smiles) == "CCO") EXPECT_EQ(m, ens->m.first);
        else EXPECT_EQ(m, nullptr);
        ZBdestroyEns(ens, nullptr);
    }
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    EXPECT_EQ(ZBgetLargestMol(empty, nullptr), nullptr);
    ZBdestroyEns(empty, nullptr);
    EXPECT_EQ(ZBgetLargestMol(nullptr, nullptr), nullptr);
}

// Weights within a relative 1e-5 of each other tie, and the larger hash
// code decides; a difference beyond that decides by itself.
TEST(LargestMol, WeightToleranceAndHashCodes) {
    struct Case {
        double w1, w2;
        uint64_t h1, h2;
        int expected;
    };
    const Case cases[] = {
        {100.0, 100.0001, 5, 9, 1},          // 1e-6 heavier, larger hash
        {100.0, 100.0001, 9, 5, 0},          // 1e-6 heavier, smaller hash
        {100.0, 99.9999, 5, 9, 1},           // 1e-6 lighter, larger hash
        {100.0, 100.01, 9, 5, 1},            // 1e-4 heavier: the weight decides
        {100.0, 99.99, 5, 9, 0},             // 1e-4 lighter
        {100.0, 100.0, 1ull << 63, 5, 0},    // hash codes compared unsigned
        {100.0, 100.0, 5, 5, 0},             // complete tie
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w2) + " " + std::to_string(c.h2));
        zkit_ens *ens = decode("CCO.COC");
        ASSERT_NE(ens, nullptr);
        need(ens, "M_NATOMS");
        set_molecule_values(ens, "M_WEIGHT", {dbl(c.w1), dbl(c.w2)});
        set_molecule_values(ens, "M_HASHISY", {u64(c.h1), u64(c.h2)});
        zkit_chemobj *m = ZBgetLargestMol(ens, nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(position(ens, m), c.expected);
        ZBdestroyEns(ens, nullptr);
    }
    // With the computed codes, isomers of one weight are told apart by
    // their hash codes in either order.
    zkit_ens *a = decode("CCO.COC"), *b = decode("COC.CCO");
    zkit_chemobj *ma = ZBgetLargestMol(a, nullptr), *mb = ZBgetLargestMol(b, nullptr);
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(position(a, ma), 1 - position(b, mb));
    ZBdestroyEns(a, nullptr);
    ZBdestroyEns(b, nullptr);
}

}  // namespace
