// Atom display properties: special carbons and hydrogens, visible symbols,
// default display flags, atom colours and the wedge-tip test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zb_smilesfix.h"

using zbsmi::P;
using zbsmi::Smiles;

namespace {

// These are bits of A_FLAGS above the low 32, so the constants need a 64-bit type before the
// shift.
constexpr uint64_t kNode = 1ull << 36, kSymbol = 1ull << 37;

// The atoms of one element in list order.
std::vector<zkit_chemobj *> of_element(const Smiles &s, long z) {
    std::vector<zkit_chemobj *> v;
    for (zkit_chemobj *a : s.atoms())
        if (s.get(P("A_ELEMENT"), a) == z) v.push_back(a);
    return v;
}

// A display value of every atom of one element, recomputed under a
// parameter list.
std::vector<long> values(const Smiles &s, const char *prop, long z, const char *params = "") {
    // The same name selects the property whose parameters are set and the one recomputed. The
    // parameters come first because the computation reads them.
    zbmol::Params p(prop, params);
    PropAccess pac = s.need(P(prop), 0x10);
    std::vector<long> v;
    // A failed computation returns a value that no case expects, so it is reported as a mismatch
    // together with its SMILES.
    if (pac.slot < 0) return {-9999};
    for (zkit_chemobj *a : of_element(s, z)) v.push_back(a->pval[pac.slot].l);
    return v;
}

TEST(DisplayProperties, Table) {
    struct Case {
        const char *smiles;
        unsigned flags;
        const char *prop, *params;
        long z;
        // One value for each atom of element z, in list order. With flags 0 the hydrogens are real
        // atoms, so "C" yields four entries for z = 1. In "F/C=C/F" the marked double bond gives
        // its hydrogens 2, while the unmarked "FC=CF" gives 0.
        std::vector<long> want;
    } cases[] = {
        {"CCO", ZB_SMILES_NOHYDROGENS, "A_CSPECIAL", "", 6, {0, 0}},
        {"CCO", ZB_SMILES_NOHYDROGENS, "A_SYMVISIBLE", "", 6, {0, 0}},
        {"CCO", ZB_SMILES_NOHYDROGENS, "A_SYMVISIBLE", "", 8, {1}},
        {"C", 0, "A_CSPECIAL", "", 6, {1}},
        {"C", 0, "A_HSPECIAL", "", 1, {1, 1, 1, 1}},
        {"C#C", 0, "A_CSPECIAL", "triplebond 1", 6, {1, 1}},
        {"C#C", 0, "A_CSPECIAL", "triplebond 0", 6, {0, 0}},
        {"C=C=C", ZB_SMILES_NOHYDROGENS, "A_CSPECIAL", "allene 1", 6, {0, 1, 0}},
        {"C=C=C", ZB_SMILES_NOHYDROGENS, "A_CSPECIAL", "allene 0", 6, {0, 0, 0}},
        {"O=C=O", 0, "A_CSPECIAL", "", 6, {1}},
        {"ClC(Cl)(Cl)Cl", 0, "A_CSPECIAL", "", 6, {1}},
        {"C[CH2-]", 0, "A_CSPECIAL", "charged 1", 6, {0, 1}},
        {"C[CH2-]", 0, "A_CSPECIAL", "charged 0", 6, {0, 0}},
        {"C[13CH3]", 0, "A_CSPECIAL", "isotope 1", 6, {0, 1}},
        {"CC", 0, "A_HSPECIAL", "", 1, {0, 0, 0, 0, 0, 0}},
        {"CC=O", 0, "A_HSPECIAL", "", 1, {0, 0, 0, 1}},
        {"F/C=C/F", 0, "A_HSPECIAL", "", 1, {2, 2}},
        {"FC=CF", 0, "A_HSPECIAL", "", 1, {0, 0}},
        {"[2H]C(C)(C)C", 0, "A_HSPECIAL", "", 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"C", 0, "A_SYMVISIBLE", "", 6, {1}},
        {"CC", 0, "A_SYMVISIBLE", "", 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Each case parses its own molecule, so no values computed under one parameter list carry
        // over to the next.
        Smiles s(c.smiles, c.flags);
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        EXPECT_EQ(values(s, c.prop, c.z, c.params), c.want) << c.smiles << " " << c.prop << " " << c.params;
    }
}

TEST(DisplayProperties, FlagsAreNodeAndSymbol) {
    Smiles s("C(O)C=O");  // methanol carbon, aldehyde carbon and hydrogen
    ASSERT_NE(s.ens, nullptr);
    for (zkit_chemobj *a : s.atoms()) {
        const long z = s.get(P("A_ELEMENT"), a);
        const uint64_t flags = s.getu(P("A_FLAGS"), a);
        const bool hs = s.get(P("A_HSPECIAL"), a) != 0, cs = s.get(P("A_CSPECIAL"), a) != 0;
        // Start with both bits and take away: a hydrogen that is not special loses both, a carbon
        // that is not special loses just the symbol. Other elements, like the oxygen here, keep
        // both.
        uint64_t want = kNode | kSymbol;
        if (z == 1 && !hs) want = 0;
        if (z == 6 && !cs) want = kNode;
        EXPECT_EQ(flags, want) << "element " << z;
    }
    // The flags hide plain hydrogens and the symbols of plain carbons.
    Smiles ethane("CC");
    ASSERT_NE(ethane.ens, nullptr);
    EXPECT_EQ(ethane.getu(P("A_FLAGS"), ethane.atom(0)), kNode);
    // Hydrogens follow the heavy atoms in the list, so atom 2 of ethane is its first hydrogen.
    EXPECT_EQ(ethane.getu(P("A_FLAGS"), ethane.atom(2)), 0u);
    // A hidden or symbol-less atom shows no symbol.
    Smiles water("O");
    ASSERT_NE(water.ens, nullptr);
    PropAccess flags = water.need(P("A_FLAGS"));
    // The bit is set before A_SYMVISIBLE is first asked for, so the computation sees the changed
    // flags. Setting it afterwards would leave the oxygen's value already computed without it.
    water.ens->a.first->pval[flags.slot].u |= 1ull << 11;  // nosym
    EXPECT_EQ(water.get(P("A_SYMVISIBLE"), water.atom(0)), 0);
}

std::string color(const Smiles &s, const void *atom, const char *params) {
    const auto *a = static_cast<const zkit_chemobj *>(atom);
    zbmol::Params p("A_COLOR", params);
    PropAccess pac = s.need(P("A_COLOR"), 0x10);
    // A failed computation and an unnamed colour give different strings, so a failing case shows
    // which of the two happened.
    if (pac.slot < 0) return "<failed>";
    const char *n = a->pval[pac.slot].color.name;
    return n ? n : "";
}

TEST(AtomColor, ByElementTypeAndMode) {
    zbmol::Mol m;
    // The third argument sets the kind of atom and takes precedence over the element: the carbon
    // made with 2 is expected in red, not in the slategrey of a plain carbon. Atoms with element 0
    // have only their kind to go by.
    int c = m.atom(6), q = m.atom(6, 0, 2), lp = m.atom(0, 0, 4), sup = m.atom(0, 0, 16),
        o = m.atom(8), poly = m.atom(0, 0, 64);
    m.bond(c, q);
    m.bond(c, o);
    m.bond(o, lp);
    m.bond(c, sup);
    m.bond(c, poly);
    Smiles none("");
    // The ensembles are swapped back at the end so that each object finishes with the one it
    // created. Keep to EXPECT checks in between: a failing ASSERT would return before the second
    // swap.
    std::swap(none.ens, m.ens);  // read the hand-built atoms through the fixture
    struct Case {
        int atom;
        const char *params, *want;
    } cases[] = {
        {c, "mode light", "slategrey"},
        {c, "mode dark", "darkslategrey"},
        {c, "mode element", "slategrey"},
        {q, "mode light", "red"},
        {lp, "mode light", "orange"},
        {sup, "mode light", "black"},
        {poly, "mode dark", "purple"},
        {o, "mode light", eldata[8].color1},
        {o, "mode dark", eldata[8].color2},
        {c, "mode fixed defaultcolor navy", "navy"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(color(none, m.atoms[static_cast<size_t>(k.atom)], k.params), zbsmi::color_name(k.want))
            << k.params;
    std::swap(none.ens, m.ens);
}

TEST(AtomColor, MoleculeModeWithLists) {
    Smiles s("C.O.N", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(s.ens, nullptr);
    std::vector<std::string> got;
    // Molecules 1 and 2 are listed and share the single colour red. Molecule 3 is not listed and
    // falls back to gray20, which applies when no defaultcolor is given.
    for (zkit_chemobj *a : s.atoms()) got.push_back(color(s, a, "mode mol labellist {1 2} colorlist red"));
    const std::string red = zbsmi::color_name("red"), gray = zbsmi::color_name("gray20"),
                      blue = zbsmi::color_name("blue"), green = zbsmi::color_name("green"),
                      white = zbsmi::color_name("white"), yellow = zbsmi::color_name("yellow");
    EXPECT_EQ(got, (std::vector<std::string>{red, red, gray}));
    got.clear();
    for (zkit_chemobj *a : s.atoms())
        got.push_back(color(s, a, "mode mol labellist {3\t1} colorlist {blue green} defaultcolor white"));
    EXPECT_EQ(got, (std::vector<std::string>{green, white, blue}));
    // Atom mode keys on the atom labels.
    EXPECT_EQ(color(s, s.atom(1), "mode atom labellist 2 colorlist yellow"), yellow);
    // Only the atom labelled 2 is listed, so the first atom gets the fallback colour.
    EXPECT_EQ(color(s, s.atom(0), "mode atom labellist 2 colorlist yellow"), gray);
}

TEST(StereoIndicator, AtomFlagsThenWedgeTips) {
    Smiles s("CO", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(s.ens, nullptr);
    zkit_atom *c = s.atom(0), *o = s.atom(1);
    // The labels are needed to tell which end of a bond is the lower one. Here the carbon has the
    // lower label and the oxygen the higher.
    PropAccess label = s.need(P("A_LABEL"));
    PropAccess bflags;
    ZBinitPac(&bflags, nullptr);
    // Both flag properties are attached by hand with default values, so the test controls each bit
    // itself.
    ASSERT_EQ(ZBattachProp(P("B_FLAGS"), s.ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &bflags), 1);
    PropAccess aflags;
    ZBinitPac(&aflags, nullptr);
    ASSERT_EQ(ZBattachProp(P("A_FLAGS"), s.ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &aflags), 1);
    zkit_chemobj *b = s.bonds().at(0);
    // With neither bond flags nor atom flags passed in, there is nothing to mark the atom and the
    // answer is 0.
    EXPECT_EQ(ZBisStereoIndicatorAtom(c, nullptr, &label, nullptr), 0);
    b->pval[bflags.slot].u = 64;  // lowwedgetip: at the lower-labelled atom
    EXPECT_EQ(ZBisStereoIndicatorAtom(c, &bflags, &label, nullptr), 1);
    EXPECT_EQ(ZBisStereoIndicatorAtom(o, &bflags, &label, nullptr), 0);
    b->pval[bflags.slot].u = 32;  // highwedgetip: at the other atom
    EXPECT_EQ(ZBisStereoIndicatorAtom(c, &bflags, &label, nullptr), 0);
    EXPECT_EQ(ZBisStereoIndicatorAtom(o, &bflags, &label, nullptr), 1);
    b->pval[bflags.slot].u = 0;
    // Flags are passed for both bond and atom but none is set, so the labels alone do not make an
    // indicator.
    EXPECT_EQ(ZBisStereoIndicatorAtom(o, &bflags, &label, &aflags), 0);
    // The atom's own flag is enough: the next call passes no bond flags at all and still returns
    // 1.
    o->pval[aflags.slot].u = 1;
    EXPECT_EQ(ZBisStereoIndicatorAtom(o, nullptr, &label, &aflags), 1);
}

}  // namespace
