// Hash stereo descriptors: configurations restated in atom hash order, the
// same whatever the atom numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/perception/zb_stereo_util.h"

namespace {

using namespace zbst;

// The descriptor of a centre over several atom orders (0 when they differ).
int invariant_value(const std::string &smi, int centre, const char *prop = "A_HASH_STEREO") {
    int first = 0;
    for (unsigned seed = 0; seed < 8; seed++) {
        zbsmi::Built b = seed ? zbsmi::build_shuffled(smi, seed) : zbsmi::build(smi);
        const int v = value(b.ens, prop, b.atoms[static_cast<size_t>(centre)]);
        zbsmi::destroy(b.ens);
        if (!seed) first = v;
        else if (v != first) return 0;
    }
    return first;
}

TEST(HashStereo, DistinctLigandsResolvedInTheFirstPass) {
    const int r = invariant_value("F[C@](Cl)(Br)[H]", 1);
    const int s = invariant_value("F[C@@](Cl)(Br)[H]", 1);
    EXPECT_TRUE(r == 1 || r == -1);
    EXPECT_EQ(s, -r);
    zbsmi::Built b = zbsmi::build("F[C@](Cl)(Br)[H]");
    const std::vector<std::string> lines = traced(b.ens, "A_HASH_STEREO");
    EXPECT_EQ(traced_numbers(lines, "resolve stereo hash descriptor for atom 2 to", "in phase "),
              std::vector<int>{0});
    zbsmi::destroy(b.ens);
}

TEST(HashStereo, TartaricAcids) {
    // meso: the two centres opposite; the chiral acids: equal, opposite
    // between the enantiomers.
    const char *meso = "OC(=O)[C@@H](O)[C@@H](O)C(=O)O";
    const char *chiral[2] = {"OC(=O)[C@@H](O)[C@H](O)C(=O)O", "OC(=O)[C@H](O)[C@@H](O)C(=O)O"};
    zbsmi::Built m = zbsmi::build(meso);
    ASSERT_EQ(value(m.ens, "A_CIP_STEREO", m.atoms[3]), -value(m.ens, "A_CIP_STEREO", m.atoms[5]));
    zbsmi::destroy(m.ens);
    const int m2 = invariant_value(meso, 3), m3 = invariant_value(meso, 5);
    EXPECT_NE(m2, 0);
    EXPECT_EQ(m3, -m2);
    int v[2];
    for (int k = 0; k < 2; k++) {
        v[k] = invariant_value(chiral[k], 3);
        EXPECT_NE(v[k], 0);
        EXPECT_EQ(invariant_value(chiral[k], 5), v[k]);
    }
    EXPECT_EQ(v[1], -v[0]);
}

TEST(HashStereo, TiedLigandsResolvedAfterRefinement) {
    // C3 of the meso 2,3,4-trihydroxyglutaric acids: C2 and C4 have equal
    // hash codes and differ only by their configuration.
    int seen[2] = {0, 0};
    for (const char *c3 : {"@", "@@"}) {
        const std::string smi = std::string("OC(=O)[C@H](O)[C") + c3 + "H](O)[C@H](O)C(=O)O";
        SCOPED_TRACE(smi);
        zbsmi::Built b = zbsmi::build(smi);
        ASSERT_NE(value(b.ens, "A_CIP_STEREO", b.atoms[3]), value(b.ens, "A_CIP_STEREO", b.atoms[7]));
        const std::vector<std::string> lines = traced(b.ens, "A_HASH_STEREO");
        const std::string label = std::to_string(value(b.ens, "A_LABEL", b.atoms[5]));
        // tied at first, then resolved once the outer centres are
        size_t first_shuffle = lines.size(), resolved_at = lines.size();
        for (size_t i = 0; i < lines.size(); i++) {
            if (first_shuffle == lines.size() && lines[i].find("shuffle stereo atom hash") != std::string::npos)
                first_shuffle = i;
            if (lines[i].find("resolve stereo hash descriptor for atom " + label + " ") != std::string::npos)
                resolved_at = i;
        }
        EXPECT_LT(first_shuffle, resolved_at);
        EXPECT_LT(resolved_at, lines.size());
        zbsmi::destroy(b.ens);
        const int v = invariant_value(smi, 5);
        ASSERT_NE(v, 0);
        seen[v > 0]++;
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 1);
}

// Square-planar Pt with ligands given by their parsed atom indices in their
// order around the square; the form is set from the labels of each build.
int planar_value(const std::string &smi, const int around[4], unsigned seed) {
    zbsmi::Built b = seed ? zbsmi::build_shuffled(smi, seed) : zbsmi::build(smi);
    PropAccess lab = hand_set(b.ens, "A_LABEL_STEREO");
    PropAccess stg = hand_set(b.ens, "A_STEREOGENIC");
    hand_set(b.ens, "B_STEREOGENIC");
    zkit_atom *pt = b.atoms[1];
    // labels of the ligands in square order; the trans partner of the
    // lowest-labelled ligand gives the form (rank 2: X, 3: U, 4: Z)
    int l[4];
    for (int i = 0; i < 4; i++) l[i] = value(b.ens, "A_LABEL", b.atoms[static_cast<size_t>(around[i])]);
    const int low = static_cast<int>(std::min_element(l, l + 4) - l);
    const int partner = l[(low + 2) % 4];
    int rank = 1;
    for (int x : l) rank += x < partner;
    const int form = rank == 2 ? 4 : rank == 3 ? 2 : 3;
    obj(pt)->pval[lab.slot].l = form;
    obj(pt)->pval[stg.slot].l = 3;
    const int v = value(b.ens, "A_HASH_STEREO", pt);
    zbsmi::destroy(b.ens);
    return v;
}

TEST(HashStereo, SquarePlanarCentres) {
    struct Case {
        const char *name, *smiles;
        int around[4];
        int expect;  // 0: any form, the same for every order
    } cases[] = {
        {"trans Pt(A)2BC", "Cl[Pt](Cl)(Br)I", {0, 3, 2, 4}, 1},
        {"cis Pt(A)2BC", "Cl[Pt](Cl)(Br)I", {0, 2, 3, 4}, -1},
        {"Pt(A)2B2 trans", "Cl[Pt](Cl)(Br)Br", {0, 3, 2, 4}, 1},
        {"Pt(A)3B: several tied pairs", "Cl[Pt](Cl)(Cl)Br", {0, 2, 3, 4}, 1},
        {"Pt ABCD", "Cl[Pt](F)(Br)I", {0, 2, 3, 4}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int first = planar_value(c.smiles, c.around, 0);
        if (c.expect) {
            EXPECT_EQ(first, c.expect);
        } else {
            EXPECT_TRUE(first >= 2 && first <= 4);
        }
        for (unsigned seed = 1; seed < 10; seed++) EXPECT_EQ(planar_value(c.smiles, c.around, seed), first);
    }
}

TEST(HashStereo, DoubleBonds) {
    // A single ligand on the nitrogen end counts as factor 1.
    struct Case {
        const char *smiles;
        int a, b;
    } cases[] = {{"C/C=C/CC", 1, 2}, {"C/C=N/C", 1, 2}, {"C/C=N/O", 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        std::string other = c.smiles;
        other[other.rfind('/')] = '\\';
        int v[2];
        for (int k = 0; k < 2; k++) {
            const std::string smi = k ? other : std::string(c.smiles);
            int first = 0;
            for (unsigned seed = 0; seed < 8; seed++) {
                zbsmi::Built b = seed ? zbsmi::build_shuffled(smi, seed) : zbsmi::build(smi);
                zkit_bond *db = bond_between(b.atoms[static_cast<size_t>(c.a)], b.atoms[static_cast<size_t>(c.b)]);
                ASSERT_NE(value(b.ens, "B_LABEL_STEREO", db), 0);
                const int x = value(b.ens, "B_HASH_STEREO", db);
                if (!seed) first = x;
                EXPECT_EQ(x, first) << "order " << seed;
                zbsmi::destroy(b.ens);
            }
            v[k] = first;
        }
        EXPECT_NE(v[0], 0);
        EXPECT_EQ(v[1], -v[0]);
    }
}

TEST(HashStereo, BothPropertiesValidAfterOneRun) {
    zbsmi::Built b = zbsmi::build("F[C@](Cl)(Br)/C=C/C");
    ASSERT_NE(value(b.ens, "A_HASH_STEREO", b.atoms[1]), 0);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("B_HASH_STEREO"), major(b.ens), nullptr, &pac));
    EXPECT_NE(obj(bond_between(b.atoms[4], b.atoms[5]))->pval[pac.slot].l, 0);
    zbsmi::destroy(b.ens);
}

}  // namespace
