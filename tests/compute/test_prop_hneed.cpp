// Hydrogens needed by group rules, element corrections, bond types,
// radicals and the sulphur valence parameter.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "compute/zkit_hneed_int.h"
#include "zb_molbuild.h"

using namespace zbmol;

namespace {

struct Case {
    const char *what;
    int z, charge, single, dbl;
    long want;
    int neighbour = 6;  // element of the bonded atoms
};

long hneed(const Case &c) {
    Mol m;
    int a = m.atom(c.z, c.charge);
    for (int i = 0; i < c.single; i++) m.bond(a, m.atom(c.neighbour));
    for (int i = 0; i < c.dbl; i++) m.bond(a, m.atom(8), 2);
    return m.get(A_HYDROGENS_NEEDED, m[a]);
}

}  // namespace

TEST(HydrogensNeeded, GroupRules) {
    const Case cases[] = {
        {"C", 6, 0, 0, 0, 4},
        {"C-", 6, -1, 0, 0, 3},
        {"C+", 6, 1, 0, 0, 3},
        {"N+", 7, 1, 0, 0, 4},
        {"N with four single bonds", 7, 0, 4, 0, 0},
        {"N", 7, 0, 0, 0, 3},
        {"O", 8, 0, 0, 0, 2},
        {"O-", 8, -1, 0, 0, 1},
        {"O with three single bonds", 8, 0, 3, 0, 0},
        {"B", 5, 0, 0, 0, 3},
        {"B-", 5, -1, 0, 0, 4},
        {"S with two C and =O", 16, 0, 2, 1, 0},
        {"Sn", 50, 0, 0, 0, 2},
        {"Sn with two single bonds", 50, 0, 2, 0, 0},
        {"Fe", 26, 0, 0, 0, 0},
        {"Fe with two bonds", 26, 0, 2, 0, 0},
        {"Cl", 17, 0, 0, 0, 1},
        {"P", 15, 0, 0, 0, 3},
        {"methyl carbon", 6, 0, 1, 0, 3},
        {"carbon of an alkene", 6, 0, 1, 1, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(hneed(c), c.want) << c.what;
}

TEST(HydrogensNeeded, SulphurValenceParameter) {
    const Case s3 = {"S with three single bonds", 16, 0, 3, 0, 0};
    EXPECT_EQ(hneed(s3), 0);
    Params p("A_HYDROGENS_NEEDED", "maxsulphurvalence 4");
    EXPECT_EQ(hneed(s3), 1);
}

TEST(HydrogensNeeded, HydrogenNeighboursCountForTin) {
    // SnH2 with explicit hydrogens: nothing more needed.
    Mol m;
    int sn = m.atom(50);
    m.hydrogens(sn, 2);
    EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[sn]), 0);
}

// An atom with a dative or ionic bond is skipped: it keeps the value the
// engine hands over (the default), where it would otherwise need 3.
TEST(HydrogensNeeded, DativeOrIonicBondKeepsThePreviousValue) {
    for (int type : {DATIVE, IONIC}) {
        Mol m;
        int n = m.atom(7), b = m.atom(5), c = m.atom(7);
        m.bond(n, b, 1, type);
        EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[n]), 0) << type;
        EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[b]), 0) << type;
        EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[c]), 3) << type;
    }
}

TEST(HydrogensNeeded, DoubletRadicalLowersByOne) {
    Mol m;
    int c = m.atom(6);
    m.bond(c, m.atom(6));
    m.set(A_RADICAL, m[c], 2);
    EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[c]), 2);
}

TEST(HydrogensNeeded, NeverBelowZero) {
    // Carbon with five single bonds.
    const Case c = {"pentavalent C", 6, 0, 5, 0, 0};
    EXPECT_EQ(hneed(c), 0);
}

TEST(HydrogensNeeded, QueryValenceSetAndAromaticBondFlag) {
    Mol m;
    int n = m.atom(7);
    m.bond(n, m.atom(6));
    m.bond(n, m.atom(6));
    PropAccess aq = m.stored(156);
    PropValue v = pv_null;
    v.u = 1u << 4;
    ASSERT_EQ(ZBreplaceNamedCompoundField(&aq, obj(m[n]), "valencecount", &v, 0), 1);
    EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[n]), 2);
    Mol c;
    int a = c.atom(6);
    zkit_bond *b = c.bond(a, c.atom(6));
    EXPECT_EQ(c.get(A_HYDROGENS_NEEDED, c[a]), 3);
    PropAccess bq = c.stored(76);
    v.u = 2;  // aromatic
    ASSERT_EQ(ZBreplaceNamedCompoundField(&bq, obj(b), "flags", &v, 0), 1);
    EXPECT_EQ(c.get(A_HYDROGENS_NEEDED, c[a], NEED_FORCE), 2);
}

// The built-in definition's scope is the "Classic Atom" filter: a query atom
// keeps the default.
TEST(HydrogensNeeded, QueryAtomsAreOutOfScope) {
    Mol m;
    PropDefinitionP d = ZBgetPropDefinition(static_cast<PropArg>(A_HYDROGENS_NEEDED), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->pfilter[0], nullptr);
    EXPECT_STREQ(d->pfilter[0]->author.itemname, "Classic Atom");
    int q = m.atom(6, 0, 2);
    int c = m.atom(6);
    EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[q]), 0);
    EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[c]), 4);
}

// The scope follows the atom types as they change: an atom made a query (or
// a superatom) through the value setter after a computation leaves the
// scope of the next one, and comes back when it is made normal again.  The
// last rows of each case: a new atom of that type joins a computed
// structure (its group number, another property of the same scope, read
// from its element alone).
TEST(HydrogensNeeded, ScopeFollowsTypeChanges) {
    const struct {
        const char *what;
        int type;
        long want;
    } cases[] = {
        {"query atom", 2, 0},
        {"superatom", 16, 0},
        {"normal atom", 1, 3},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Mol m;
        int a = m.atom(6), b = m.atom(6);
        m.bond(a, b);
        ASSERT_EQ(m.get(A_HYDROGENS_NEEDED, m[a]), 3);
        PropAccess type;
        ASSERT_TRUE(m.need(A_TYPE, 0, &type));
        ASSERT_EQ(ZBreplaceLongPacValue(&type, obj(m[a]), k.type, nullptr), 1);
        EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[a], NEED_FORCE), k.want);
        EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[b], NEED_FORCE), 3);
        ASSERT_EQ(ZBreplaceLongPacValue(&type, obj(m[a]), 1, nullptr), 1);
        EXPECT_EQ(m.get(A_HYDROGENS_NEEDED, m[a], NEED_FORCE), 3);

        ASSERT_EQ(m.get(A_IUPAC_GROUP, m[a]), 14);
        int c = m.atom(6, 0, k.type);
        EXPECT_EQ(m.get(A_IUPAC_GROUP, m[c], NEED_FORCE), k.type == 1 ? 14 : 0);
        EXPECT_EQ(m.get(A_IUPAC_GROUP, m[a]), 14);
    }
}

// The rule the walks inline for an uncharged nitrogen or oxygen gives what
// the rule for any atom gives: the counts of a table of bond and electron
// counts, and every count in a range of them.
TEST(HydrogensNeeded, UnchargedNitrogenAndOxygenAsTheGeneralRule) {
    struct Row {
        int z, g, free, valence, bonds;
        bool common;  // the common corrections follow
        int want;
    };
    const Row rows[] = {
        {7, 15, 5, 0, 0, true, 3},   // NH3
        {7, 15, 4, 1, 1, true, 2},   // an amine's NH2
        {7, 15, 3, 2, 2, true, 1},
        {7, 15, 2, 3, 3, true, 0},   // a tertiary amine
        {7, 15, 1, 3, 2, true, 1},   // an odd count with none left
        {7, 15, 1, 1, 1, true, 1},   // fewer free electrons than the count
        {7, 15, 0, 3, 3, true, 0},
        {7, 15, 1, 4, 4, false, 0},  // past three bonds of valence
        {7, 15, 5, 3, 3, false, 0},  // eight electrons or more
        {8, 16, 6, 0, 0, true, 2},   // water
        {8, 16, 5, 1, 1, true, 1},   // a hydroxyl
        {8, 16, 4, 2, 2, true, 0},   // an ether
        {8, 16, 3, 3, 2, true, 1},   // a count of -1, odd
        {8, 16, 3, 3, 3, true, 0},   // the same with three bonds
        {8, 16, 1, 2, 2, true, 1},
        {8, 16, 2, 4, 4, false, 0},
    };
    for (const Row &r : rows) {
        int h = -1, general = -1;
        EXPECT_EQ(zkprop::hneed_group_rule(r.g, r.z, 0, r.free, r.valence, r.bonds, 0, 2, h), r.common)
            << r.z << " " << r.free << " " << r.valence;
        EXPECT_EQ(h, r.want) << r.z << " " << r.free << " " << r.valence << " " << r.bonds;
        EXPECT_EQ(zkprop::hneed::group_rule_general(r.g, r.z, 0, r.free, r.valence, r.bonds, 0, 2, general),
                  r.common);
        EXPECT_EQ(general, r.want);
    }
    int differ = 0;
    for (int z : {7, 8})
        for (int f = -4; f <= 12; f++)
            for (int v = -4; v <= 12; v++)
                for (int n = 0; n <= 6; n++) {
                    int a = -1, b = -1;
                    const int g = z == 7 ? 15 : 16;
                    const bool ra = zkprop::hneed_group_rule(g, z, 0, f, v, n, 0, 2, a);
                    const bool rb = zkprop::hneed::group_rule_general(g, z, 0, f, v, n, 0, 2, b);
                    if (ra != rb || a != b) differ++;
                }
    EXPECT_EQ(differ, 0);
}

// Charge, free electron and valence cells past any atom's range (an XDR
// image or a text can put any int in them): the rule neither wraps nor
// traps, and answers as for those inputs held at +-(2^24 - 1).
TEST(HydrogensNeeded, RuleOfCellsPastAnyAtom) {
    constexpr int big = (1 << 24) - 1;
    struct Row {
        int g, z, c, f, v, n;
        bool finished;
        int want;
    } rows[] = {
        {14, 6, INT_MIN, 4, 0, 0, true, 0},         // a carbon of the lowest charge
        {14, 6, INT_MIN, INT_MIN, 0, 0, true, 0},   // and the lowest free electrons
        {14, 6, -1000000000, 4, 0, 0, true, 0},     // a huge negative charge
        {14, 14, INT_MIN, 3, 1, 1, true, 1},        // a silicon: an odd count kept
        {14, 6, INT_MAX, 4, 0, 0, true, 4},         // a huge positive charge
        {13, 5, INT_MIN, INT_MAX, 0, 0, true, 0},   // boron: F + V past eight
        {13, 5, -1, INT_MIN, INT_MAX, 0, true, 0},  // F + H + 2V
        {13, 5, -1, -8, INT_MIN, 0, true, 0},
        {13, 31, 1, INT_MAX, INT_MAX, 0, true, 2 * big - 2},  // gallium's F + V - 2
        {15, 7, INT_MIN, 5, 3, 3, false, 0},        // 18 - G - V + C
        {15, 7, INT_MAX, 5, 3, 3, false, 0},
        {15, 15, INT_MAX, INT_MAX, 0, 0, false, 0},
        {15, 7, 0, 5, INT_MIN, 0, true, 5},         // the uncharged nitrogen's path
        {15, 7, 0, INT_MIN, 3, 3, true, -big},
        {15, 7, 0, INT_MAX, 3, 3, false, 0},
        {16, 8, 0, 6, INT_MAX, 0, false, 0},
        {16, 8, 0, 6, -big - 1, 0, true, 6},
        {16, 8, 0, INT_MIN, INT_MIN, 0, true, -big},
        {17, 17, INT_MIN, INT_MIN, INT_MIN, 1, true, -big},
        {17, 53, 3, 4, -1000000000, 1, true, 2},
        {1, 1, INT_MIN, INT_MIN, INT_MAX, 0, true, 0},
        {2, 12, INT_MIN, 2, 0, 0, true, 0},
    };
    auto held = [](int x) { return x > big ? big : x < -big ? -big : x; };
    for (const Row &r : rows) {
        int h = -1, general = -1, byheld = -1;
        const bool done = zkprop::hneed_group_rule(r.g, r.z, r.c, r.f, r.v, r.n, 0, 2, h);
        EXPECT_EQ(done, r.finished) << r.z << " " << r.c << " " << r.f << " " << r.v;
        EXPECT_EQ(h, r.want) << r.z << " " << r.c << " " << r.f << " " << r.v;
        EXPECT_EQ(zkprop::hneed::group_rule_general(r.g, r.z, r.c, r.f, r.v, r.n, 0, 2, general), done);
        EXPECT_EQ(general, h) << r.z << " " << r.c << " " << r.f << " " << r.v;
        if (r.z != 6 || r.c != 0) {  // (the light carbon takes F as it is)
            EXPECT_EQ(zkprop::hneed::group_rule_general(r.g, r.z, held(r.c), held(r.f), held(r.v), r.n, 0, 2,
                                                        byheld),
                      done);
            EXPECT_EQ(byheld, h) << r.z << " " << r.c << " " << r.f << " " << r.v;
        }
    }
}

// The sulphur parameter as each text in turn gives it, a text given again
// after others included, and texts long enough to be read each time: the
// count and the decoder's hydrogens follow every change.
TEST(HydrogensNeeded, SulphurValenceParameterFollowsEveryText) {
    const std::string pad = "padding_one 1 padding_two 2 padding_three 3 padding_four 4 padding_five 5 padding_six 6 ";
    struct Step {
        std::string text;  // empty: no parameter text of the thread's own
        long want;         // hydrogens of a sulphur with three single bonds
    };
    const Step steps[] = {{"", 0},
                          {"maxsulphurvalence 4", 1},
                          {"", 0},
                          {"maxsulphurvalence 4", 1},
                          {"maxsulphurvalence 4", 1},
                          {"maxsulphurvalence 2", 0},
                          {pad + "maxsulphurvalence 4", 1},
                          {pad + "maxsulphurvalence 2", 0},
                          {pad + "maxsulphurvalence 2", 0},
                          {"maxsulphurvalence 4", 1},
                          {"", 0}};
    const Case s3 = {"S with three single bonds", 16, 0, 3, 0, 0};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text.empty() ? std::string("no text") : step.text);
        std::unique_ptr<Params> p(step.text.empty() ? nullptr : new Params("A_HYDROGENS_NEEDED", step.text.c_str()));
        EXPECT_EQ(hneed(s3), step.want);
    }
}
