// Basic atom properties through the property engine: the compute-function
// contract, counts, electron bookkeeping, symbols, element-table values,
// charge sums, labels, pi centres, the ensemble name and the connectivity
// flag.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "zb_molbuild.h"

using namespace zbmol;

namespace {

// Tests call this once and drop the result before the step under test, so that an older error is
// not taken for the one that step reports.
int last_error(std::string *text = nullptr) {
    char buf[512];
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

// Returns -1 when the chosen list has no such isotope; no real mass is negative, so callers can
// test for a value above 0.
double isotope_mass(int z, int mass, bool all) {
    const IsotopeList &l = all ? eldata[z].allisotopes : eldata[z].isotopes;
    for (int i = 0; i < l.count; i++)
        if (l.list[i].isotope == mass) return l.list[i].weight;
    return -1;
}

}  // namespace

// Every compute function reports a code it does not serve as error 30 with
// its own name and step 1, and returns 0.
TEST(ComputeContract, UnservedCodeIsInternalErrorWithTheFunctionName) {
    Mol m;
    m.atom(6);
    struct Case {
        PropComputeFunc f;
        const char *name;
        int code;
    } cases[] = {
        {ZBgetAtomProperties, "ZBgetAtomProperties", A_WEIGHT},
        {ZBgetTableProp, "ZBgetTableProp", A_LABEL},
        {ZBgetFormalCharges, "ZBgetFormalCharges", A_LABEL},
        {ZBgetA_FREE_ELECTRONS, "ZBgetA_FREE_ELECTRONS", A_LABEL},
        {ZBgetA_RADICAL, "ZBgetA_RADICAL", A_LABEL},
        {ZBgetA_TOTAL_CHARGE, "ZBgetA_TOTAL_CHARGE", A_LABEL},
        {ZBgetA_HYDROGENS_NEEDED, "ZBgetA_HYDROGENS_NEEDED", A_LABEL},
        {ZBgetMoleculeProperties, "ZBgetMoleculeProperties", A_LABEL},
        {ZBgetCountProperties, "ZBgetCountProperties", A_MOL_NUMBER},
        {ZBgetE_NAME, "ZBgetE_NAME", A_LABEL},
        {ZBgetA_PICENTER, "ZBgetA_PICENTER", A_LABEL},
    };
    PropAccess pac;
    ASSERT_TRUE(m.need(A_LABEL, 0, &pac));
    for (const Case &c : cases) {
        // Works on a copy, so the A_LABEL access stays as it was for the cases that follow. The
        // two cases that name another code fetch their own access instead.
        PropAccess p = pac;
        if (c.code != A_LABEL) {
            ASSERT_TRUE(m.need(c.code, 0, &p));
        }
        // Drops any error that the m.need call or the previous case left, so 30 can only come from
        // the call below.
        last_error();
        EXPECT_EQ(c.f(&p), 0) << c.name;
        std::string text;
        EXPECT_EQ(last_error(&text), 30) << c.name;
        EXPECT_EQ(text, std::string("Internal error in routine `") + c.name + "' step 1") << c.name;
    }
}

// A failing input: the request fails and the slot keeps nothing computed.
TEST(ComputeContract, FailedInputFailsAndWritesNothing) {
    Mol m;
    int c = m.atom(6);
    // -9999 is what the get helper gives when the request fails. The direct ZBneedValid call below
    // checks the same failure without the helper.
    EXPECT_EQ(m.get(A_TOTAL_CHARGE, m[c]), -9999);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_FALSE(ZBneedValid(ZBPROP(A_TOTAL_CHARGE), m.major(), nullptr, &pac));
    // E_NAME falls back to the formula.
    EXPECT_EQ(m.gets(E_NAME, m.ens), "CH4");
}

// The free electrons follow from shell - charge - valence: 4 - 0 - 0 = 4 for bare carbon, 4 - 0 -
// 5 = -1 for five bonds, 5 - 1 - 4 = 0 for the nitrogen cation and 6 + 1 - 1 = 6 for the oxygen
// anion. The count may go negative, and that row expects a radical value of 2 and no free valence.
TEST(AtomProperties, ElectronBookkeepingTable) {
    struct Case {
        const char *what;
        int z, charge, nbonds;
        long valence, shell, free, radical, freevalence;
    } cases[] = {
        {"bare carbon", 6, 0, 0, 0, 4, 4, 0, 4},
        {"carbon with five single bonds", 6, 0, 5, 5, 4, -1, 2, 0},
        {"nitrogen cation with four single bonds", 7, 1, 4, 4, 5, 0, 0, 0},
        {"oxygen anion", 8, -1, 1, 1, 6, 6, 0, 0},
    };
    for (const Case &c : cases) {
        Mol m;
        int a = m.atom(c.z, c.charge);
        for (int i = 0; i < c.nbonds; i++) m.bond(a, m.atom(6));
        EXPECT_EQ(m.get(A_VALENCE, m[a]), c.valence) << c.what;
        EXPECT_EQ(m.get(A_SHELL_ELECTRONS, m[a]), c.shell) << c.what;
        EXPECT_EQ(m.get(A_FREE_ELECTRONS, m[a]), c.free) << c.what;
        EXPECT_EQ(m.get(A_RADICAL, m[a]), c.radical) << c.what;
        EXPECT_EQ(m.get(A_FREE_VALENCE, m[a]), c.freevalence) << c.what;
        EXPECT_EQ(m.get(A_FORMAL_CHARGE, m[a]), c.charge) << c.what;
    }
}

// Charges derive from free electrons when a reader set those instead.
TEST(AtomProperties, FormalChargeFromFreeElectrons) {
    Mol m;
    // Made without m.atom, so that only element, type and free electrons are set by the test and
    // the charge has to be derived: 6 - 0 - 7 = -1. Adding the atom to m.atoms is what lets m[0]
    // find it.
    zkit_atom *a = ZBcreateLinkedAtom(m.ens, 4, nullptr);
    m.atoms.push_back(a);
    m.set(A_ELEMENT, a, 8);
    m.set(A_TYPE, a, 1);
    m.set(A_FREE_ELECTRONS, a, 7);  // O with no bonds and seven electrons: O-
    EXPECT_EQ(m.get(A_FORMAL_CHARGE, m[0]), -1);
}

// Bond orders at the ends of the int range (an order cell holds any int,
// as an XDR image or a text fills it): the valence sums them without
// wrapping and holds the sum at +-2^24, far past every atom.
TEST(AtomProperties, ValenceOfOrdersPastAnyAtomIsHeld) {
    // INT_MAX with INT_MIN must give -1, which holds only if the limit is applied to the full sum:
    // limiting each order first would give 0. 2^23 + 2^23 lands exactly on the limit. 1200000000
    // twice is 2400000000, past INT_MAX, and would turn negative in 32 bits.
    struct Case {
        int order0, order1;
        long valence;
    } cases[] = {
        {INT_MAX, INT_MAX, 1 << 24}, {INT_MAX, 1, 1 << 24}, {INT_MIN, INT_MIN, -(1 << 24)},
        {INT_MAX, INT_MIN, -1}, {1 << 23, 1 << 23, 1 << 24}, {2, 1, 3},
        {1200000000, 1200000000, 1 << 24}, {-1200000000, -1200000000, -(1 << 24)},
    };
    for (const Case &c : cases) {
        Mol m;
        int a = m.atom(6);
        // The orders are written straight into the bond cells after each bond exists, as m.bond
        // itself is called with its default order.
        m.set(B_ORDER, m.bond(a, m.atom(6)), c.order0);
        m.set(B_ORDER, m.bond(a, m.atom(6)), c.order1);
        EXPECT_EQ(m.get(A_VALENCE, m[a]), c.valence) << c.order0 << " " << c.order1;
    }
}

TEST(AtomProperties, NeighbourAndOrderCounts) {
    Mol m;
    int c = m.atom(6), o = m.atom(8), n = m.atom(7), x = m.atom(6), y = m.atom(6);
    m.bond(c, o, 2);
    m.bond(c, n, 1, DATIVE);
    m.hydrogens(c, 1);
    // A three-centre bond over c, x and y.
    zkit_bond *b3 = m.bond(x, y, 1, THREECENTER);
    ASSERT_NE(b3, nullptr);
    // The third atom is linked both ways, into the bond and into the atom's own bond list. b3
    // takes the returned pointer, and the next call uses that one. The refresh follows because
    // these calls bypass m.bond.
    b3 = ZBaddAtomToBond(b3, m[c], nullptr, 1);
    ZBaddBondToAtom(m[c], b3, nullptr, 1);
    m.refresh();
    PropValue *cnt = m.cell(A_BONDORDER_COUNT, m[c]);
    ASSERT_NE(cnt, nullptr);
    ASSERT_EQ(cnt->cv.size, 5u);
    // The index is the bond order: two bonds at 0, the hydrogen at 1 and the oxygen at 2.
    const uint8_t want[5] = {2, 1, 1, 0, 0};  // dative and three-centre count as 0
    for (int i = 0; i < 5; i++) EXPECT_EQ(cnt->cv.elements[i], want[i]) << i;
    // Only the oxygen and the hydrogen count; the dative nitrogen and the three-centre partners do
    // not. The valence below follows the same rule, 2 + 1 = 3.
    EXPECT_EQ(m.get(A_NEIGHBORS, m[c]), 2);
    EXPECT_EQ(m.get(A_HCOUNT, m[c]), 1);
    EXPECT_EQ(m.get(A_NON_HCOUNT, m[c]), 1);
    EXPECT_EQ(m.get(A_VALENCE, m[c]), 3);
    // 1 (O) + 1 (N) + 1 (H) + 2 (three-centre).
    EXPECT_EQ(m.get(A_ALL_NEIGHBORS, m[c]), 5);
    EXPECT_EQ(m.get(A_NEIGHBORS, m[x]), 0);
    // The three-centre bond gives x two partners, y and c, though it has no plain neighbour.
    EXPECT_EQ(m.get(A_ALL_NEIGHBORS, m[x]), 2);
}

TEST(AtomProperties, DoubleAndDativeBondOrderCount) {
    Mol m;
    int c = m.atom(6);
    m.bond(c, m.atom(8), 2);
    m.bond(c, m.atom(7), 1, DATIVE);
    PropValue *cnt = m.cell(A_BONDORDER_COUNT, m[c]);
    ASSERT_NE(cnt, nullptr);
    // The dative bond was made with order 1 but is counted at index 0, so index 1 stays empty.
    const uint8_t want[5] = {1, 0, 1, 0, 0};
    for (int i = 0; i < 5; i++) EXPECT_EQ(cnt->cv.elements[i], want[i]) << i;
}

TEST(AtomProperties, IsotopesInSymbolAndWeight) {
    Mol m;
    int d = m.atom(1), c = m.atom(6), h = m.atom(1);
    m.set(A_ISOTOPE, m[d], 2);
    m.set(A_ISOTOPE, m[c], 11);
    // Only hydrogen of mass 2 has a symbol of its own here; carbon 11 below remains C.
    EXPECT_EQ(m.getss(A_SYMBOL, m[d]), "D");
    EXPECT_EQ(m.getss(A_SYMBOL, m[h]), "H");
    EXPECT_EQ(m.getss(A_SYMBOL, m[c]), "C");
    EXPECT_DOUBLE_EQ(m.getd(A_WEIGHT, m[d]), isotope_mass(1, 2, false));
    EXPECT_DOUBLE_EQ(m.getd(A_WEIGHT, m[h]), eldata[1].weight);
    // By default carbon 11 gets the mean weight of the element. The allisotopes setting below
    // makes its own mass available.
    EXPECT_DOUBLE_EQ(m.getd(A_WEIGHT, m[c]), 12.011);
    {
        Params p("A_WEIGHT", "allisotopes 1");
        ASSERT_GT(isotope_mass(6, 11, true), 0);
        // NEED_FORCE makes the engine compute again; without it the 12.011 stored by the earlier
        // request could be returned.
        EXPECT_DOUBLE_EQ(m.getd(A_WEIGHT, m[c], NEED_FORCE), isotope_mass(6, 11, true));
    }
}

TEST(AtomProperties, PseudoSymbolsByAtomType) {
    struct Case {
        int type;
        const char *symbol;
    } cases[] = {{0, "<?>"}, {4, "<Lp>"}, {8, "<3D>"}, {32, "@"},  {64, "<P>"},
                 {256, "*"}, {512, "<E>"}, {1024, "<*>"}, {16, "<S>"}, {2, "?"}};
    Mol m;
    // Each atom is given element 6, so the symbols can differ only through the type. The atoms are
    // made in table order, which lets index i stand for both the case and its atom.
    for (const Case &c : cases) m.atom(6, 0, c.type);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(m.getss(A_SYMBOL, m[static_cast<int>(i)]), cases[i].symbol) << cases[i].type;
    // The expanded symbol of the electron pair and of plain atoms.
    EXPECT_EQ(m.gets(A_XSYMBOL, m[1]), "Ep");
    // Indices follow the table: 6 is type 512 and 2 is type 8. The latter has no longer form and
    // keeps its short symbol.
    EXPECT_EQ(m.gets(A_XSYMBOL, m[6]), "Enzyme");
    EXPECT_EQ(m.gets(A_XSYMBOL, m[2]), "<3D>");
}

TEST(AtomProperties, SymbolThatNamesNoElement) {
    Mol m;
    zkit_atom *a = ZBcreateLinkedAtom(m.ens, 4, nullptr);
    m.atoms.push_back(a);
    m.set(A_TYPE, a, 1);
    PropAccess sym = m.stored(A_SYMBOL);
    // Written straight into the cell, so that the element has to be worked out from the text. The
    // literal is exactly 8 bytes, two letters, five zeros and the closing zero, which matches the
    // copied size.
    std::memcpy(a->pval[sym.slot].ss.s, "Xx\0\0\0\0\0", 8);
    last_error();
    EXPECT_EQ(m.get(A_ELEMENT, a), 0);
    std::string text;
    EXPECT_EQ(last_error(&text), 50);
    EXPECT_EQ(text, "Element 'Xx' not identified - replaced by 'any atom'");
    // The type was set to 1 above; the failed lookup has reset it to 0 along with the element.
    EXPECT_EQ(m.get(A_TYPE, a), 0);
}

TEST(AtomProperties, ElementFromSymbolSetsTypeAndIsotope) {
    Mol m;
    zkit_atom *a = ZBcreateLinkedAtom(m.ens, 4, nullptr);
    m.atoms.push_back(a);
    PropAccess sym = m.stored(A_SYMBOL);
    std::memcpy(a->pval[sym.slot].ss.s, "13C\0\0\0\0", 8);
    // This request has to come first: computing the element from the text also fills in the type
    // and the isotope that the next two lines read.
    EXPECT_EQ(m.get(A_ELEMENT, a), 6);
    EXPECT_EQ(m.get(A_TYPE, a), 1);
    EXPECT_EQ(m.get(A_ISOTOPE, a, 1), 13);
}

TEST(AtomProperties, TableValues) {
    Mol m;
    int s = m.atom(16), q = m.atom(0);
    EXPECT_EQ(m.get(A_IUPAC_GROUP, m[s]), 16);
    EXPECT_EQ(m.get(A_PSE_ROW, m[s]), 3);
    EXPECT_DOUBLE_EQ(m.getd(A_VDW_RADIUS, m[s]), eldata[16].vdwradius);
    // Element 0 has its own row in the table, so these requests succeed with that row's values
    // instead of failing.
    EXPECT_EQ(m.get(A_SHELL_ELECTRONS, m[q]), 8);  // the unknown element
    EXPECT_EQ(m.get(A_IUPAC_GROUP, m[q]), 0);
    EXPECT_DOUBLE_EQ(m.getd(A_WEIGHT, m[q]), 0.0);
}

TEST(AtomProperties, TotalChargeFailsWithoutItsInputs) {
    Mol m;
    m.atom(6);
    EXPECT_FALSE(m.need(A_TOTAL_CHARGE));
}

// Sodium acetate as two ions: CC(=O)[O-] and [Na+].
TEST(AtomProperties, ChargeSumsOfMoleculesAndEnsemble) {
    Mol m;
    int c1 = m.atom(6), c2 = m.atom(6), o1 = m.atom(8), o2 = m.atom(8, -1), na = m.atom(11, 1);
    m.bond(c1, c2);
    m.bond(c2, o1, 2);
    m.bond(c2, o2);
    (void)na;
    // The ensemble sum runs over both ions, -1 + 1 = 0, while each molecule below keeps its own
    // charge.
    EXPECT_EQ(m.eget(E_CHARGE), 0);
    ASSERT_TRUE(m.need(M_CHARGE));
    auto mols = m.mols();
    ASSERT_EQ(mols.size(), 2u);
    // The acetate atoms were made first, so the acetate is the first molecule.
    EXPECT_EQ(m.get(M_CHARGE, mols[0]), -1);
    EXPECT_EQ(m.get(M_CHARGE, mols[1]), 1);
}

// An atom of no molecule (an isolated 3D point) adds its charge to none.
TEST(AtomProperties, ChargeOfAnAtomOfNoMoleculeAddsToNone) {
    Mol m;
    m.atom(6);
    m.atom(6, 1, 8);
    // Requested before m.mols() so that the molecules have been set up when they are listed.
    m.need(M_NATOMS);
    auto mols = m.mols();
    // The type 8 atom forms no molecule, so only the carbon's is found, and the +1 must not leak
    // into its sum.
    ASSERT_EQ(mols.size(), 1u);
    EXPECT_EQ(m.get(M_CHARGE, mols[0]), 0);
}

TEST(AtomProperties, LabelsInListOrder) {
    Mol m;
    for (int i = 0; i < 5; i++) m.atom(6);
    // Taken before the forced request, since numbering the atoms has to show up as a change of the
    // atom list.
    uint32_t before = m.ens->a.modcount;
    ASSERT_TRUE(m.need(A_LABEL, NEED_FORCE));
    for (int i = 0; i < 5; i++) EXPECT_EQ(m.get(A_LABEL, m[i]), i + 1);
    EXPECT_GT(m.ens->a.modcount, before);
}

// Free electrons alone do not decide the value. The carbanion has 4 + 1 - 3 = 2 and gives 2, but
// the carbocation (4 - 1 - 3) and the saturated carbon (4 - 4) both have 0 and differ by their
// three against four bonds. Phosphonium also has 5 - 1 - 4 = 0 and four bonds, yet gives 1.
TEST(PiCentres, Table) {
    struct Case {
        const char *what;
        int z, charge, single, dbl;
        long want;
    } cases[] = {
        {"carbonyl oxygen", 8, 0, 0, 1, 2},
        {"carbanion", 6, -1, 3, 0, 2},
        {"carbocation", 6, 1, 3, 0, 1},
        {"saturated carbon", 6, 0, 4, 0, 0},
        {"phosphonium", 15, 1, 4, 0, 1},
    };
    for (const Case &c : cases) {
        Mol m;
        int a = m.atom(c.z, c.charge);
        for (int i = 0; i < c.single; i++) m.bond(a, m.atom(6));
        for (int i = 0; i < c.dbl; i++) m.bond(a, m.atom(6), 2);
        EXPECT_EQ(m.get(A_PICENTER, m[a]), c.want) << c.what;
    }
    // A methyl radical: three bonds and one free electron.
    Mol r;
    zkit_atom *a = ZBcreateLinkedAtom(r.ens, 4, nullptr);
    r.atoms.push_back(a);
    r.set(A_ELEMENT, a, 6);
    r.set(A_TYPE, a, 1);
    for (int i = 0; i < 3; i++) r.bond(0, r.atom(1));
    r.set(A_FREE_ELECTRONS, r[0], 1);
    EXPECT_EQ(r.get(A_PICENTER, r[0]), 1);
}

TEST(EnsembleName, FormulaWhenNoLookupApplies) {
    Mol m;
    int c1 = m.atom(6), c2 = m.atom(6), o = m.atom(8);
    m.bond(c1, c2);
    m.bond(c2, o);
    // The formula is stored by the test, so the name can be compared with a known text.
    ASSERT_TRUE(ZBensStringProp(ZBPROP(E_FORMULA), m.ens, "C2H6O", nullptr, nullptr));
    EXPECT_EQ(m.gets(E_NAME, m.ens), "C2H6O");
    // The structure-name lookup finds nothing here: still the formula.
    Params p("E_NAME", "lmchlookup 1");
    // Without NEED_FORCE the name stored by the first request could come back and the lookup
    // setting would go untested.
    EXPECT_EQ(m.gets(E_NAME, m.ens, NEED_FORCE), "C2H6O");
}

TEST(EnsembleConnectivity, OneOnceTheBondListIsSetUp) {
    Mol m;
    m.bond(m.atom(6), m.atom(8));
    // The flag is set by hand, so the test depends on the state of the bond list and not on
    // whatever would normally set it up.
    m.ens->b.status.setup = 1;
    EXPECT_EQ(m.eget(E_CONNECTIVITY), 1);
}

namespace {

// Sets a field of an atom's or bond's compound query value.
void set_field(Mol &m, int code, const void *o, const char *name, PropValue v) {
    PropAccess pac = m.stored(code);
    ASSERT_GE(pac.slot, 0);
    ASSERT_EQ(ZBreplaceNamedCompoundField(&pac, obj(o), name, &v, 0), 1) << name;
}
// Starts from pv_null so that the parts of the value that u does not cover are defined. The cast
// keeps the bit pattern of a negative x.
PropValue num(int64_t x) {
    PropValue v = pv_null;
    v.u = static_cast<uint64_t>(x);
    return v;
}

}  // namespace

TEST(AtomProperties, QueryListSymbols) {
    Mol m;
    int a = m.atom(6, 0, 2), b = m.atom(6, 0, 2), c = m.atom(6, 0, 2);
    // A negative entry excludes its element: -8 appears as !O in the first list.
    int32_t list[3] = {6, 7, -8};
    PropValue lv = pv_null;
    lv.iv.size = 3;
    lv.iv.elements = list;
    set_field(m, 156, m[a], "type", num(2));
    set_field(m, 156, m[a], "list", lv);
    set_field(m, 156, m[b], "type", num(3));
    // Cuts the shared list to its first two entries, 6 and 7, for the second atom; the first
    // atom's field was set with all three.
    lv.iv.size = 2;
    set_field(m, 156, m[b], "list", lv);
    set_field(m, 156, m[c], "type", num(4));
    EXPECT_EQ(m.gets(A_XSYMBOL, m[a]), "[C,N,!O]");
    // Type 3 negates each entry and joins them with &, whereas type 2 above lists alternatives
    // with commas.
    EXPECT_EQ(m.gets(A_XSYMBOL, m[b]), "[!C&!N]");
    // The short symbol shows a list only as L; the entries are spelled out in the expanded symbol.
    // The third atom has no list, and its type 4 alone gives the symbol.
    EXPECT_EQ(m.getss(A_SYMBOL, m[a]), "L");
    EXPECT_EQ(m.getss(A_SYMBOL, m[c]), "[Het]");
}

