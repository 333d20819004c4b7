// Bond numbering of connection tables, atom numbers and bond ranges, bond
// labels, bond classes by element and bond colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zb_smilesfix.h"

using zbsmi::P;
using zbsmi::Smiles;

namespace {

std::string color_name(const PropValue *v, uint32_t i) {
    if (!v || i >= v->cov.size) return "<none>";
    return v->cov.elements[i].name ? v->cov.elements[i].name : "";
}

// The bond between two atoms.
zkit_chemobj *bond_between(const Smiles &s, const zkit_chemobj *a, const zkit_chemobj *b) {
    // The atoms match in either order, so callers need not know which end is stored first. Bonds
    // that do not have exactly two atoms are passed over, and nullptr means that no bond joins the
    // pair.
    for (zkit_chemobj *o : s.bonds()) {
        auto *bd = reinterpret_cast<zkit_bond *>(o);
        if (bd->nbatoms == 2 && ((bd->atoms[0] == reinterpret_cast<const zkit_atom *>(a) &&
                                  bd->atoms[1] == reinterpret_cast<const zkit_atom *>(b)) ||
                                 (bd->atoms[1] == reinterpret_cast<const zkit_atom *>(a) &&
                                  bd->atoms[0] == reinterpret_cast<const zkit_atom *>(b))))
            return o;
    }
    return nullptr;
}

// Each bond carries two numbers, one for each end, handed out atom by atom. Ethane has seven bonds
// and so uses 1 to 14.
TEST(BondNumbering, EthaneListsBondsAtomByAtom) {
    Smiles ethane("CC");
    ASSERT_NE(ethane.ens, nullptr);
    std::vector<zkit_chemobj *> atoms = ethane.atoms();
    ASSERT_EQ(atoms.size(), 8u);
    // The expected values below rest on this atom order: the two carbons first, then the six
    // hydrogens.
    ASSERT_EQ(ethane.each(P("A_SEQUENCE_NUMBER"), atoms), (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8}));
    zkit_chemobj *cc = bond_between(ethane, atoms[0], atoms[1]);
    ASSERT_NE(cc, nullptr);
    // The C-C bond is the first bond of both carbons. It takes 1 at the start of the first
    // carbon's block 1 to 4, and 5 at the start of the second carbon's block 5 to 8.
    EXPECT_EQ(ethane.get(P("B_SEQUENCE_NUMBER"), cc, 0), 1);
    EXPECT_EQ(ethane.get(P("B_SEQUENCE_NUMBER"), cc, 1), 5);
    PropValue *range = ethane.cell(P("A_BOND_RANGE"), atoms[0]);
    ASSERT_NE(range, nullptr);
    // Both ends of the range are inclusive, so 1 to 4 covers the carbon's four bonds.
    EXPECT_EQ(range->ip.ip_x, 1);
    EXPECT_EQ(range->ip.ip_y, 4);
    range = ethane.cell(P("A_BOND_RANGE"), atoms[1]);
    EXPECT_EQ(range->ip.ip_x, 5);
    EXPECT_EQ(range->ip.ip_y, 8);
    // Every number 1..14 is given once over the seven bonds.
    std::vector<int> seen(15, 0);
    // Entry 0 of seen stands for a bond end without a number and must stay zero. The checked at()
    // throws on a number above 14 or below 0 instead of writing outside the vector.
    for (zkit_chemobj *b : ethane.bonds())
        for (int k = 0; k < 2; k++) seen.at(static_cast<size_t>(ethane.get(P("B_SEQUENCE_NUMBER"), b, k)))++;
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // B_ATOMS holds the atom pair once for each direction, so the second entry is the first one
    // reversed.
    PropValue *first = ethane.cell(P("B_ATOMS"), cc, 0), *second = ethane.cell(P("B_ATOMS"), cc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->ip.ip_x, 1);
    EXPECT_EQ(first->ip.ip_y, 2);
    EXPECT_EQ(second->ip.ip_x, 2);
    EXPECT_EQ(second->ip.ip_y, 1);
}

TEST(BondNumbering, LabelsFollowListOrderAndCountAModification) {
    Smiles propane("CCC");
    ASSERT_NE(propane.ens, nullptr);
    // Taken before the first read of the labels, so the final check covers everything after it:
    // the reads add nothing and the recomputation adds exactly one.
    const uint32_t before = propane.ens->b.modcount;
    std::vector<long> labels = propane.each(P("B_LABEL"), propane.bonds());
    // B_LABEL is attached valid at creation: recompute it.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(P("B_LABEL"), propane.major(), 0x10, nullptr, &pac), 1);
    std::vector<long> want;
    for (size_t i = 0; i < propane.bonds().size(); i++) want.push_back(static_cast<long>(i + 1));
    EXPECT_EQ(propane.each(P("B_LABEL"), propane.bonds()), want);
    EXPECT_EQ(propane.ens->b.modcount, before + 1);
    (void)labels;
}

TEST(BondNumbering, ElectronPairBondsGetNoNumbers) {
    // The third argument 4 makes an electron pair of the atom with element 0. The oxygen then has
    // two bonds, but only the one to carbon may be numbered.
    zbmol::Mol m;
    int o = m.atom(8), c = m.atom(6), lp = m.atom(0, 0, 4);
    zkit_bond *oc = m.bond(o, c);
    zkit_bond *olp = m.bond(o, lp);
    PropAccess pac;
    ASSERT_TRUE(m.need(56, 0, &pac));  // B_SEQUENCE_NUMBER
    // The list keeps the order of creation: the O-C bond first, then the bond to the electron
    // pair.
    oc = reinterpret_cast<zkit_bond *>(m.bonds()[0]);
    olp = reinterpret_cast<zkit_bond *>(m.bonds()[1]);
    // The numbers for the two ends sit in neighbouring slots, and both must be 0 here.
    EXPECT_EQ(olp->pval[pac.slot].l, 0);
    EXPECT_EQ(olp->pval[pac.slot + 1].l, 0);
    // The sum leaves open which end gets 1 and which gets 2.
    EXPECT_EQ(oc->pval[pac.slot].l + oc->pval[pac.slot + 1].l, 3);  // 1 and 2
    PropValue *range = m.cell(53, m[o]);  // A_BOND_RANGE
    ASSERT_NE(range, nullptr);
    // Equal ends mean a range of one bond, since the electron pair adds nothing. The check above
    // zero rules out an unset range of 0 to 0.
    EXPECT_EQ(range->ip.ip_x, range->ip.ip_y);
    EXPECT_GT(range->ip.ip_x, 0);
}

TEST(BondNumbering, EmptyEnsembleAndUnservedCode) {
    // An ensemble without bonds must still get the property attached, so a valid slot is expected
    // although there is nothing to number.
    Smiles none("");
    ASSERT_NE(none.ens, nullptr);
    EXPECT_GE(none.need(P("B_SEQUENCE_NUMBER")).slot, 0);
    // A definition that names the function for another code is refused.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // The access record is filled in by hand so that the function can be called directly with the
    // definition of B_ORDER. It must return 0 and leave error 30 behind.
    pac.ctl = &none.ens->b;
    pac.ps = ZBgetPropDefinition(P("B_ORDER"), 2);
    EXPECT_EQ(ZBgetBondProperties(&pac), 0);
    EXPECT_EQ(zbtest_last_error(), 30);
}

// ---- bond classes ------------------------------------------------------------

// B_CLASS bits.
constexpr uint64_t kCC = 1, kCH = 2, kCX = 4, kHX = 16, kXX = 32, kCPNIC = 64, kCCHAL = 128,
                   kCHAL = 256, kHCHAL = 1024, kSPECIAL = 4096, kMULTI = 8192, kMETAL = 16384;

TEST(BondClass, ByTheElementsABondJoins) {
    struct Case {
        const char *smiles;
        // The element pair picks the bond to look at and may match in either order.
        int z1, z2;
        uint64_t bits;
    } cases[] = {
        {"CO", 6, 8, kCX | kCCHAL},
        {"C=C", 6, 6, kCC | kMULTI},
        {"O", 8, 1, kHX | kHCHAL},
        {"CC", 6, 1, kCH},
        {"CN", 6, 7, kCX | kCPNIC},
        {"CCl", 6, 17, kCX | kCHAL},
        {"[Na]Cl", 11, 17, kXX | kMETAL},
    };
    for (const Case &c : cases) {
        // Hydrogens are kept here, since the O-H and C-H cases need those bonds to exist.
        Smiles s(c.smiles);
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        bool found = false;
        for (zkit_chemobj *o : s.bonds()) {
            auto *b = reinterpret_cast<zkit_bond *>(o);
            const long z1 = s.get(P("A_ELEMENT"), b->atoms[0]), z2 = s.get(P("A_ELEMENT"), b->atoms[1]);
            if (!((z1 == c.z1 && z2 == c.z2) || (z1 == c.z2 && z2 == c.z1))) continue;
            // The whole value is compared, so one extra bit fails the case. C=C must give 1 + 8192
            // = 8193, and Na-Cl 32 + 16384 = 16416.
            EXPECT_EQ(s.getu(P("B_CLASS"), o), c.bits) << c.smiles;
            // Without this flag a case whose bond is never met would pass with nothing compared.
            found = true;
        }
        EXPECT_TRUE(found) << c.smiles;
    }
    // The oxygen of C-O is a chalcogen, so the class is kCX with kCCHAL.
    EXPECT_EQ(kCX | kCCHAL, 132u);
}

TEST(BondClass, DativeBondsAndQueryAtomsAreSpecial) {
    zbmol::Mol m;
    // The third argument 2 makes q a query atom although its element is carbon.
    int n = m.atom(7), b = m.atom(5), q = m.atom(6, 0, 2), c = m.atom(6);
    m.bond(n, b, 1, zbmol::DATIVE);
    m.bond(c, q);
    PropAccess pac;
    ASSERT_TRUE(m.need(69, 0, &pac));  // B_CLASS
    std::vector<zkit_chemobj *> bonds = m.bonds();
    // Only single bits are tested, so other class bits may be set as well. The dative bond has
    // order 1 and must not count as a multiple bond.
    EXPECT_TRUE(bonds[0]->pval[pac.slot].u & kSPECIAL);
    EXPECT_TRUE(bonds[1]->pval[pac.slot].u & kSPECIAL);
    EXPECT_FALSE(bonds[0]->pval[pac.slot].u & kMULTI);
}

// ---- bond colours ------------------------------------------------------------

TEST(BondColor, WhiteByDefaultSplitByAtomColours) {
    Smiles s("CO", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(s.ens, nullptr);
    zkit_chemobj *b = s.bonds().at(0);
    PropValue *v = s.cell(P("B_COLOR"), b);
    ASSERT_NE(v, nullptr);
    // A bond colour is a vector with one entry for each end: here entry 0 belongs to the carbon
    // and entry 1 to the oxygen.
    ASSERT_EQ(v->cov.size, 2u);
    EXPECT_EQ(color_name(v, 0), "white");
    EXPECT_EQ(color_name(v, 1), "white");
    for (const char *param : {"color split", "color COLORSPLIT"}) {
        zbmol::Params p("B_COLOR", param);
        PropAccess pac = s.need(P("B_COLOR"), 0x10);
        ASSERT_GE(pac.slot, 0) << param;
        // The cell pointer is taken again after each recomputation, from the slot that need() has
        // just reported.
        v = &b->pval[pac.slot];
        EXPECT_EQ(color_name(v, 0), zbsmi::color_name("slategrey")) << param;
        EXPECT_EQ(color_name(v, 1), zbsmi::color_name(eldata[8].color1)) << param;
    }
    {
        zbmol::Params p("B_COLOR", "color red");
        PropAccess pac = s.need(P("B_COLOR"), 0x10);
        EXPECT_EQ(color_name(&b->pval[pac.slot], 1), "red");
    }
    {
        zbmol::Params p("B_COLOR", "color nosuchcolour");
        // An unknown colour name makes the computation fail, which shows as a negative slot.
        EXPECT_LT(s.need(P("B_COLOR"), 0x10).slot, 0);
        zbtest_last_error();
    }
}

TEST(BondColor, ColorsplitFlagAndNamedAtomProperty) {
    Smiles s("CCO", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(s.ens, nullptr);
    std::vector<zkit_chemobj *> bonds = s.bonds();
    PropAccess flags;
    ZBinitPac(&flags, nullptr);
    // B_FLAGS is attached by hand with default values so that a single bond can be given a flag
    // below.
    ASSERT_EQ(ZBattachProp(P("B_FLAGS"), s.ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &flags), 1);
    ZBpacSetPropStatus(&flags, 1, PROPORIGIN_FILE, -1);
    bonds[1]->pval[flags.slot].u = 16777216;  // colorsplit
    PropAccess pac = s.need(P("B_COLOR"), 0x10);
    ASSERT_GE(pac.slot, 0);
    // No colour parameter is set, so the flag alone decides, and it does so bond by bond: the
    // unflagged C-C bond stays white while the C-O bond takes the oxygen colour at its second end.
    EXPECT_EQ(color_name(&bonds[0]->pval[pac.slot], 1), "white");
    EXPECT_EQ(color_name(&bonds[1]->pval[pac.slot], 1), zbsmi::color_name(eldata[8].color1));

    // An atom colour property of the caller's own splits by its values.
    zbtest_def("A_TESTTINT", P_ATOM, P_COLOR, "blue");
    PropAccess tint;
    ZBinitPac(&tint, nullptr);
    ASSERT_EQ(ZBattachProp(P("A_TESTTINT"), s.ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &tint), 1);
    ZBpacSetPropStatus(&tint, 1, PROPORIGIN_FILE, -1);
    // Only the third atom, the oxygen, turns yellow. The C-C bond therefore joins two blue atoms
    // and the C-O bond runs from blue to yellow.
    for (zkit_chemobj *o : s.atoms())
        ASSERT_EQ(ZBsetColor(&o->pval[tint.slot], o == s.atoms().at(2) ? "yellow" : "blue", tint.ps, nullptr), 1);
    // The parameter value may also name an atom colour property, whose values then replace the
    // element colours.
    zbmol::Params p("B_COLOR", "color A_TESTTINT");
    pac = s.need(P("B_COLOR"), 0x10);
    ASSERT_GE(pac.slot, 0);
    EXPECT_EQ(color_name(&bonds[0]->pval[pac.slot], 0), "blue");
    EXPECT_EQ(color_name(&bonds[1]->pval[pac.slot], 1), "yellow");
}

}  // namespace
