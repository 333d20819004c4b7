// Molecular weights, element counts and formulas of ensembles and their
// molecules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zb_smilesfix.h"

using zbsmi::P;
using zbsmi::Smiles;

namespace {

double w(int z) { return eldata[z].weight; }

TEST(Formula, Table) {
    struct Case {
        const char *smiles;
        unsigned flags;
        const char *params;  // of E_FORMULA
        const char *formula;
    } cases[] = {
        {"CCO", 0, "", "C2H6O"},
        {"O", 0, "", "H2O"},
        {"[Na+].[Cl-]", 0, "", "ClNa"},
        {"[Na].[Cl]", 0, "useimplicith 0", "ClNa"},
        {"N", 0, "", "H3N"},
        {"CC(=O)[O-]", 0, "usecharges 1", "C2H3O2-"},
        {"CC(=O)[O-]", 0, "usecharges 1 format html", "C<SUB>2</SUB>H<SUB>3</SUB>O<SUB>2</SUB><SUP>-</SUP>"},
        {"CC(=O)[O-]", 0, "usecharges 0", "C2H3O2"},
        {"[2H]C[2H]", 0, "", "CH2D2"},
        {"[3H]C", 0, "", "CH3T"},
        {"[Ti+4]", 0, "usecharges 1", "Ti+4"},
        {"[Ca+2]", 0, "usecharges 1", "Ca++"},
        {"C", ZB_SMILES_NOHYDROGENS, "useimplicith 0", "C"},
        {"C", ZB_SMILES_NOHYDROGENS, "useimplicith 1", "CH4"},
        {"CCO", ZB_SMILES_NOHYDROGENS, "", "C2H6O"},
        {"ClCCl", 0, "", "CH2Cl2"},
    };
    for (const Case &c : cases) {
        Smiles s(c.smiles, c.flags);
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        zbmol::Params p("E_FORMULA", c.params);
        PropAccess pac = s.need(P("E_FORMULA"), 0x10);
        ASSERT_GE(pac.slot, 0) << c.smiles;
        const PropValue &v = s.ens->pval[pac.slot];
        EXPECT_STREQ(v.S.s ? v.S.s : "", c.formula) << c.smiles << " " << c.params;
    }
}

TEST(Weight, FromTheElementTable) {
    Smiles ethanol("CCO");
    ASSERT_NE(ethanol.ens, nullptr);
    EXPECT_NEAR(ethanol.getd(P("E_WEIGHT"), ethanol.ens), 2 * w(6) + w(8) + 6 * w(1), 1e-9);
    Smiles methane("C", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(methane.ens, nullptr);
    EXPECT_NEAR(methane.getd(P("E_WEIGHT"), methane.ens), w(6) + 4 * w(1), 1e-9);
    {
        zbmol::Params p("E_WEIGHT", "useimplicith 0");
        PropAccess pac = methane.need(P("E_WEIGHT"), 0x10);
        ASSERT_GE(pac.slot, 0);
        EXPECT_NEAR(methane.ens->pval[pac.slot].d, w(6), 1e-9);
    }
}

TEST(Weight, MoleculesInListOrderAddUpToTheEnsemble) {
    Smiles s("CCO.O.[Na+].[Cl-]");
    ASSERT_NE(s.ens, nullptr);
    std::vector<zkit_chemobj *> mols = s.mols();
    ASSERT_EQ(mols.size(), 4u);
    std::vector<std::string> formulas;
    double sum = 0;
    for (zkit_chemobj *m : mols) {
        formulas.push_back(s.gets(P("M_FORMULA"), m));
        sum += s.getd(P("M_WEIGHT"), m);
    }
    EXPECT_EQ(formulas, (std::vector<std::string>{"C2H6O", "H2O", "Na", "Cl"}));
    EXPECT_NEAR(sum, s.getd(P("E_WEIGHT"), s.ens), 1e-9);
    EXPECT_NEAR(s.getd(P("M_WEIGHT"), mols[1]), w(8) + 2 * w(1), 1e-9);
    zbmol::Params p("M_FORMULA", "usecharges 1");
    PropAccess pac = s.need(P("M_FORMULA"), 0x10);
    ASSERT_GE(pac.slot, 0);
    EXPECT_STREQ(mols[2]->pval[pac.slot].S.s, "Na+");
    EXPECT_STREQ(mols[3]->pval[pac.slot].S.s, "Cl-");
}

TEST(ElementCount, OneEntryMoreThanTheLargestElement) {
    Smiles s("CCO.[Na+]");
    ASSERT_NE(s.ens, nullptr);
    PropValue *v = s.cell(P("E_ELEMENT_COUNT"), s.ens);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->sv.size, 12u);  // sodium is 11
    EXPECT_EQ(v->sv.elements[0], 0);
    EXPECT_EQ(v->sv.elements[1], 6);
    EXPECT_EQ(v->sv.elements[6], 2);
    EXPECT_EQ(v->sv.elements[8], 1);
    EXPECT_EQ(v->sv.elements[11], 1);
    // Every molecule's vector has the ensemble's size.
    for (zkit_chemobj *m : s.mols()) {
        PropValue *mv = s.cell(P("M_ELEMENT_COUNT"), m);
        ASSERT_NE(mv, nullptr);
        EXPECT_EQ(mv->sv.size, 12u);
    }
}

// Ethane with one hydrogen replaced by a superatom: the superatom counts in
// entry 0, which follows carbon and hydrogen in the formula.
TEST(ElementCount, SuperatomsCountAsUnknown) {
    zbmol::Mol m;
    int c1 = m.atom(6), c2 = m.atom(6);
    m.bond(c1, c2);
    m.hydrogens(c1, 3);
    m.hydrogens(c2, 2);
    m.bond(c2, m.atom(0, 0, 16));
    ASSERT_NE(ZBconstructMolecules(m.ens, nullptr), nullptr);
    EXPECT_EQ(m.gets(zbmol::E_FORMULA, m.ens), "C2H5?");
    EXPECT_EQ(m.gets(17, m.mols().at(0)), "C2H5?");  // M_FORMULA
    PropValue *v = m.cell(13, m.ens);  // E_ELEMENT_COUNT
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->sv.size, 7u);
    EXPECT_EQ(v->sv.elements[0], 1);
}

// A 3D point atom beside ethane belongs to no molecule: it adds to no
// molecule's values, which still add up to the ensemble's weight.
TEST(ElementCount, AtomsOutsideEveryMoleculeCountInNone) {
    zbmol::Mol m;
    m.atom(0, 0, 8);  // a 3D point first, bonded to nothing
    int c1 = m.atom(6), c2 = m.atom(6);
    m.bond(c1, c2);
    m.hydrogens(c1, 3);
    m.hydrogens(c2, 3);
    m.atom(0, 0, 8);
    ASSERT_NE(ZBconstructMolecules(m.ens, nullptr), nullptr);
    std::vector<zkit_chemobj *> mols = m.mols();
    ASSERT_EQ(mols.size(), 1u);
    EXPECT_EQ(m.get(zbmol::A_MOL_NUMBER, m[0]), 0);
    EXPECT_NEAR(m.getd(16, mols[0]), 2 * w(6) + 6 * w(1), 1e-9);  // M_WEIGHT
    EXPECT_NEAR(m.getd(16, mols[0]), m.getd(7, m.ens), 1e-9);     // E_WEIGHT
    EXPECT_EQ(m.gets(17, mols[0]), "C2H6");                        // M_FORMULA
    PropValue *mv = m.cell(19, mols[0]);                           // M_ELEMENT_COUNT
    ASSERT_NE(mv, nullptr);
    EXPECT_EQ(mv->sv.elements[0], 0);
    EXPECT_EQ(mv->sv.elements[6], 2);
    PropValue *ev = m.cell(13, m.ens);  // E_ELEMENT_COUNT
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->sv.elements[0], 2);
}

// A normal atom whose element cell holds a number past the element table
// (a stored value may hold any int) counts as unknown in entry 0 and does
// not widen the vectors.
TEST(ElementCount, NumbersPastTheTableCountAsUnknown) {
    for (int z : {ZB_MAXELEMENT + 1, 100000, 2147483647}) {
        zbmol::Mol m;
        int c1 = m.atom(6), c2 = m.atom(6);
        m.bond(c1, c2);
        m.bond(c2, m.atom(z));
        ASSERT_NE(ZBconstructMolecules(m.ens, nullptr), nullptr);
        PropValue *ev = m.cell(13, m.ens);  // E_ELEMENT_COUNT
        ASSERT_NE(ev, nullptr) << z;
        ASSERT_EQ(ev->sv.size, 7u) << z;
        EXPECT_EQ(ev->sv.elements[0], 1) << z;
        EXPECT_EQ(ev->sv.elements[6], 2) << z;
        PropValue *mv = m.cell(19, m.mols().at(0));  // M_ELEMENT_COUNT
        ASSERT_NE(mv, nullptr) << z;
        ASSERT_EQ(mv->sv.size, 7u) << z;
        EXPECT_EQ(mv->sv.elements[0], 1) << z;
    }
}

// Counts past what a short vector holds: the vector keeps its ceiling
// (never a wrapped count) and the formulas still give every atom.
TEST(Formula, CountsPastTheShortVector) {
    auto repeat = [](const char *unit, const char *sep, int n) {
        std::string s;
        for (int i = 0; i < n; i++) (s += i ? sep : "") += unit;
        return s;
    };
    struct Case {
        std::string smiles;
        const char *params;  // of E_FORMULA and M_FORMULA
        const char *formula;
        int element;
        int stored;  // the vector's entry for that element
    } cases[] = {
        {repeat("C", "", 16383), "", "C16383H32768", 1, 32767},
        {repeat("C", "", 32767), "", "C32767H65536", 1, 32767},
        {repeat("C", "", 40000), "", "C40000H80002", 6, 32767},
        {repeat("[Ne]", "", 1) + "." + repeat("C", "", 2) + "." + repeat("[Ne]", ".", 65535),
         "useimplicith 0", "C2H6Ne65536", 10, 32767},
    };
    for (const Case &c : cases) {
        Smiles s(c.smiles.c_str());
        ASSERT_NE(s.ens, nullptr) << c.formula;
        zbmol::Params pe("E_FORMULA", c.params), pm("M_FORMULA", c.params);
        PropValue *v = s.cell(P("E_ELEMENT_COUNT"), s.ens);
        ASSERT_NE(v, nullptr) << c.formula;
        ASSERT_GT(v->sv.size, static_cast<uint32_t>(c.element));
        EXPECT_EQ(v->sv.elements[c.element], c.stored) << c.formula;
        EXPECT_EQ(s.gets(P("E_FORMULA"), s.ens), c.formula);
        // The largest molecule holds all but the neon atoms.
        std::string largest;
        for (zkit_chemobj *m : s.mols()) {
            const std::string f = s.gets(P("M_FORMULA"), m);
            if (f.size() > largest.size()) largest = f;
        }
        EXPECT_EQ(largest, c.element == 10 ? "C2H6" : c.formula);
    }
}

TEST(Weight, UnservedCodeFailsWithoutMessage) {
    Smiles s("C");
    ASSERT_NE(s.ens, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    pac.ctl = &s.ens->e;
    pac.ps = ZBgetPropDefinition(P("E_NATOMS"), 2);
    ZBresetError(-1);
    EXPECT_EQ(ZBgetMolWeights(&pac), 0);
    EXPECT_EQ(zbtest_last_error(), 0);
}

}  // namespace
