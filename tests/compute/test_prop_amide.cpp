// Amide-type groups and tautomeric systems of bonds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zb_smilesfix.h"

using zbsmi::P;
using zbsmi::Smiles;

namespace {

// A_INAMIDE of the heavy atoms in list order under an "extended" setting.
std::vector<long> amide(const char *smiles, const char *params) {
    // Without added hydrogens the result has one entry for each atom written in the SMILES, so it
    // can be compared with a short literal list. A failed parse gives {-1} and a failed
    // computation {-2}; no expected list looks like either, so both show up as a plain mismatch.
    Smiles s(smiles, ZB_SMILES_NOHYDROGENS);
    if (!s.ens) return {-1};
    // The parameter must be in place before need() runs, because the computation reads it. The
    // 0x10 flag asks for a fresh computation.
    zbmol::Params p("A_INAMIDE", params);
    PropAccess pac = s.need(P("A_INAMIDE"), 0x10);
    if (pac.slot < 0) return {-2};
    std::vector<long> v;
    for (zkit_chemobj *a : s.atoms()) v.push_back(a->pval[pac.slot].l);
    return v;
}

TEST(Amide, AtomsOfAmideTypeGroups) {
    struct Case {
        const char *smiles, *params;
        // One 0 or 1 per heavy atom in SMILES order. In CC(=O)N the methyl is outside the group
        // and C, O and N are in it, giving {0, 1, 1, 1}. The sulfur form counts from "extended 1"
        // and the C=N form only at "extended 2".
        std::vector<long> want;
    } cases[] = {
        {"CC(=O)N", "", {0, 1, 1, 1}},
        {"NC(=O)N", "", {1, 1, 1, 1}},
        {"CC(=S)N", "extended 1", {0, 1, 1, 1}},
        {"CC(=S)N", "extended 0", {0, 0, 0, 0}},
        {"CC(=N)N", "extended 1", {0, 0, 0, 0}},
        {"CC(=N)N", "extended 2", {0, 1, 1, 1}},
        {"CC(=O)C", "", {0, 0, 0, 0}},
        {"CC(=O)O", "", {0, 0, 0, 0}},
        {"c1ccncc1", "extended 3", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) EXPECT_EQ(amide(c.smiles, c.params), c.want) << c.smiles << " " << c.params;
}

long element(const Smiles &s, const zkit_atom *a) { return s.get(P("A_ELEMENT"), a); }

// Acetone has three heavy bonds and six C-H bonds. All the heavy ones lie on a keto-enol path, but
// just one hydrogen of each methyl does, hence 2 marked and 4 unmarked C-H bonds.
TEST(Tautomeric, KetoEnolPathsOfAcetone) {
    Smiles s("CC(=O)C");
    ASSERT_NE(s.ens, nullptr);
    int ch1 = 0, ch0 = 0;
    for (zkit_chemobj *o : s.bonds()) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        const long v = s.get(P("B_ISTAUTOMERIC"), o);
        const long z0 = element(s, b->atoms[0]), z1 = element(s, b->atoms[1]);
        if (z0 == 1 || z1 == 1) {
            (v == 1 ? ch1 : ch0)++;
            // The counter above puts every value other than 1 into ch0, so a stray 2 or -1 has to
            // be caught here.
            EXPECT_TRUE(v == 0 || v == 1);
        } else {
            EXPECT_EQ(v, 1) << "heavy bond " << z0 << "-" << z1;
        }
    }
    EXPECT_EQ(ch1, 2);  // one hydrogen per methyl
    EXPECT_EQ(ch0, 4);
}

TEST(Tautomeric, SystemsAreNumberedInBondOrder) {
    Smiles benzene("c1ccccc1");
    ASSERT_NE(benzene.ens, nullptr);
    for (zkit_chemobj *b : benzene.bonds()) EXPECT_EQ(benzene.get(P("B_ISTAUTOMERIC"), b), 0);
    Smiles two("CC(=O)N.CC(=O)N", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(two.ens, nullptr);
    // Without hydrogen atoms no path ends: nothing is tautomeric.
    for (zkit_chemobj *b : two.bonds()) EXPECT_EQ(two.get(P("B_ISTAUTOMERIC"), b), 0);
    Smiles amides("CC(=O)N.CC(=O)N");
    ASSERT_NE(amides.ens, nullptr);
    std::vector<long> heavy;
    for (zkit_chemobj *o : amides.bonds()) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        // Skipping bonds to hydrogen leaves C-C, C=O and C-N of each acetamide, three bonds per
        // system.
        if (element(amides, b->atoms[0]) == 1 || element(amides, b->atoms[1]) == 1) continue;
        heavy.push_back(amides.get(P("B_ISTAUTOMERIC"), o));
    }
    EXPECT_EQ(heavy, (std::vector<long>{1, 1, 1, 2, 2, 2}));
}

// More systems than a short counter holds: the numbers keep rising (a
// counter that wrapped would reach -1, the mark of a bond still to number,
// and its search would never end).
TEST(Tautomeric, SystemNumbersPastAShortKeepRising) {
    // This is two more than 32767, the largest signed 16-bit value, so a short counter would turn
    // negative for the last two systems.
    const int n = 32769;
    std::string smiles;
    for (int i = 0; i < n; i++) smiles += i ? ".OC=O" : "OC=O";
    Smiles s(smiles.c_str());
    ASSERT_NE(s.ens, nullptr);
    PropAccess pac = s.need(P("B_ISTAUTOMERIC"), 0);
    ASSERT_GE(pac.slot, 0);
    long last = 0, negative = 0;
    for (zkit_chemobj *o : s.bonds()) {
        const long v = o->pval[pac.slot].l;
        if (v < 0) negative++;
        if (v > last) last = v;
    }
    EXPECT_EQ(negative, 0);
    // Each formic acid is a separate system, so the highest number equals the count of molecules.
    EXPECT_EQ(last, n);
}

}  // namespace
