// Atom hash codes and equilibrated charges on small structures built from
// the object model's creation calls, with the input values stored on the
// objects.  The pinned codes were computed once by the independent
// reference tests/compute/atom_hash_reference.py from the same inputs:
// other software compares these codes, so a change must fail here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zb_storedmol.h"

namespace {

using namespace zbstored;

const AtomSpec H{1};
const AtomSpec C{6};
const double third = -1.0 / 3.0;

struct Fixture {
    std::vector<AtomSpec> atoms;
    std::vector<BondSpec> bonds;
};

Fixture fixture(const std::string &name) {
    if (name == "methane") return {{C, H, H, H, H}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}};
    if (name == "ethanol")
        return {{C, C, {8, 0, 0, 4}, H, H, H, H, H, H},
                {{0, 1, 1}, {1, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}, {1, 6, 1}, {1, 7, 1}, {2, 8, 1}}};
    if (name == "acetate")
        return {{C, {6, third}, {8, third, 0, 4}, {8, third, -1, 6}, H, H, H},
                {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}}};
    if (name == "methanol13")
        return {{{6, 0, 0, 0, 13}, {8, 0, 0, 4}, H, H, H, H}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}}};
    if (name == "methylammonium")
        return {{C, {7, 1.0, 1, 0}, H, H, H, H, H, H},
                {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}}};
    if (name == "benzene" || name == "pyridine") {
        std::vector<AtomSpec> at;
        bool n = name == "pyridine";
        for (int i = 0; i < 6; ++i) at.push_back(i == 0 && n ? AtomSpec{7, 0, 0, 2} : C);
        std::vector<BondSpec> bd;
        for (int i = 0; i < 6; ++i) bd.push_back({i, (i + 1) % 6, i % 2 == 0 ? 2 : 1});
        for (int i = n ? 1 : 0; i < 6; ++i) {
            bd.push_back({i, static_cast<int>(at.size()), 1});
            at.push_back(H);
        }
        return {at, bd};
    }
    if (name == "naphthalene") {
        // C1=CC=C2C=CC=CC2=C1, fusion atoms 3 and 8
        std::vector<AtomSpec> at(10, C);
        std::vector<BondSpec> bd{{0, 1, 2}, {1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 2}, {5, 6, 1},
                                 {6, 7, 2}, {7, 8, 1}, {3, 8, 1}, {8, 9, 2}, {9, 0, 1}};
        for (int a : {0, 1, 2, 4, 5, 6, 7, 9}) {
            bd.push_back({a, static_cast<int>(at.size()), 1});
            at.push_back(H);
        }
        return {at, bd};
    }
    return {};
}

// Ring atoms of the ring fixtures: bit 6 of the ring-size bits (and bit 10,
// the envelope, in naphthalene).
void ring_bits(Structure &s, const std::string &name) {
    if (name == "naphthalene") {
        for (int i = 0; i < 10; ++i) s.set(A_RING_SIZE_BITS, s.a[static_cast<size_t>(i)], (1 << 6) | (1 << 10));
        return;
    }
    if (name != "benzene" && name != "pyridine") return;
    for (int i = 0; i < 6; ++i) s.set(A_RING_SIZE_BITS, s.a[static_cast<size_t>(i)], 1 << 6);
}

struct Golden {
    const char *fixture;
    const char *params;
    std::vector<uint64_t> codes;
};

const Golden golden[] = {
#include "golden_rows.inc"
};

class AtomHash : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
};

TEST_F(AtomHash, ExactSeedsOfMethane) {
    Fixture f = fixture("methane");
    Structure s(f.atoms, f.bonds);
    Params p("A_HASH", "ncycles 0");
    std::vector<uint64_t> c = s.codes();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], 0x000450C100007421ull);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(c[static_cast<size_t>(i)], 0x0003E90F00000A2Bull);
}

TEST_F(AtomHash, PinnedCodes) {
    for (const Golden &g : golden) {
        Fixture f = fixture(g.fixture);
        Structure s(f.atoms, f.bonds);
        ring_bits(s, g.fixture);
        Params p("A_HASH", g.params);
        std::vector<uint64_t> c = s.codes();
        ASSERT_EQ(c.size(), g.codes.size()) << g.fixture << " " << (g.params ? g.params : "");
        for (size_t i = 0; i < c.size(); ++i)
            EXPECT_EQ(c[i], g.codes[i]) << g.fixture << " " << (g.params ? g.params : "") << " atom " << i;
    }
}

TEST_F(AtomHash, SymmetryAndNeighbours) {
    // Ethane's carbons are equal; formaldehyde's hydrogens equal, unlike C.
    Structure ethane({C, C, H, H, H, H, H, H}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}});
    std::vector<uint64_t> e = ethane.codes();
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[0], e[1]);
    Structure form({C, {8, 0, 0, 4}, H, H}, {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}});
    std::vector<uint64_t> f = form.codes();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[2], f[3]);
    EXPECT_NE(f[2], f[0]);
    // Two equal neighbours do not cancel: the carbon of CH2 with two equal
    // hydrogens differs from its own seed after one cycle.
    Params one("A_HASH", "ncycles 1");
    std::vector<uint64_t> c1 = form.codes();
    Params zero("A_HASH", "ncycles 0");
    std::vector<uint64_t> c0 = form.codes();
    ASSERT_EQ(c1.size(), 4u);
    EXPECT_NE(c1[0], c0[0]);
}

TEST_F(AtomHash, CodesFollowTheAtomsNotTheListOrder) {
    Fixture f = fixture("ethanol");
    Structure s(f.atoms, f.bonds);
    std::vector<uint64_t> base = s.codes();
    // The same structure with the atoms created in reverse order.
    std::vector<AtomSpec> rev(f.atoms.rbegin(), f.atoms.rend());
    int n = static_cast<int>(f.atoms.size());
    std::vector<BondSpec> rb;
    for (const BondSpec &b : f.bonds) rb.push_back({n - 1 - b.i, n - 1 - b.j, b.order});
    Structure r(rev, rb);
    std::vector<uint64_t> other = r.codes();
    ASSERT_EQ(other.size(), base.size());
    for (int i = 0; i < n; ++i) EXPECT_EQ(other[static_cast<size_t>(n - 1 - i)], base[static_cast<size_t>(i)]) << i;
}

TEST_F(AtomHash, IgnoredHydrogens) {
    Fixture f = fixture("ethanol");
    Structure explicit_h(f.atoms, f.bonds);
    Structure heavy({C, C, {8, 0, 0, 4}}, {{0, 1, 1}, {1, 2, 1}});
    Params p("A_HASH", "ignoreh 1");
    std::vector<uint64_t> a = explicit_h.codes(), b = heavy.codes();
    ASSERT_EQ(a.size(), 9u);
    ASSERT_EQ(b.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]) << i;
    for (size_t i = 3; i < 9; ++i) EXPECT_EQ(a[i], 0u);
}

TEST_F(AtomHash, ChargeFactors) {
    // The charge enters as prime[index + 20]: +1.3 uses index 26 (197),
    // +0.1 index 21 (173), a charge of -8 wraps to index 4 (87).
    struct Case {
        double q;
        uint32_t factor;
    } cases[] = {{1.3, 197}, {0.1, 173}, {-8.0, 87}, {0.0, 137}};
    for (const Case &c : cases) {
        Structure s({{6, c.q}}, {});
        Params p("A_HASH", "ncycles 0");
        std::vector<uint64_t> v = s.codes();
        ASSERT_EQ(v.size(), 1u);
        // seed: hydrogens 0 -> 1, no neighbours -> 17, charge factor, then
        // the element and molecule-size terms in the high word.
        EXPECT_EQ(static_cast<uint32_t>(v[0]), 17u * c.factor) << c.q;
    }
}

TEST_F(AtomHash, SeedPropertyAndExclusions) {
    Fixture f = fixture("ethanol");
    Structure s(f.atoms, f.bonds);
    zbtest_def("A_HASHTESTTEXT", P_ATOM, P_STRING);
    {
        Params p("A_HASH", "seedproperty A_HASHTESTTEXT");
        EXPECT_TRUE(s.codes().empty());
        char msg[256];
        EXPECT_EQ(zbtest_last_error(msg, sizeof msg), 208);
        EXPECT_NE(std::string(msg).find("A_HASHTESTTEXT"), std::string::npos) << msg;
    }
    {
        Params p("A_HASH", "seedproperty A_ELEMENT seedoffset 2000");
        EXPECT_TRUE(s.codes().empty());
    }
    std::vector<uint64_t> plain = s.codes();
    {
        Params p("A_HASH", "seedproperty A_ELEMENT");
        std::vector<uint64_t> seeded = s.codes();
        ASSERT_EQ(seeded.size(), 9u);
        EXPECT_NE(seeded, plain);
    }
    // Excluding the C-O bond (label 2): the oxygen counts one neighbour
    // (prime[8] = 19) beside its hydrogen (prime[1] = 2) and the charge
    // factor 137, and its code changes.
    Params p("A_HASH", "excludebonds 2");
    std::vector<uint64_t> c = s.codes();
    ASSERT_EQ(c.size(), 9u);
    EXPECT_NE(c[2], plain[2]);
    Params seeds("A_HASH", "excludebonds 2 ncycles 0");
    c = s.codes();
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(static_cast<uint32_t>(c[2]), 2u * 19u * 137u);
}

TEST_F(AtomHash, RingHashOfChainAtomsIsZero) {
    Fixture f = fixture("ethanol");
    Structure s(f.atoms, f.bonds);
    for (zkit_atom *a : s.a) s.set(A_FRAMEWORK, a, 1);
    std::vector<uint64_t> c = s.codes(ZBPROP(A_RINGHASH));
    ASSERT_EQ(c.size(), 9u);
    for (uint64_t v : c) EXPECT_EQ(v, 0u);
}

TEST_F(AtomHash, EquilibratedCharges) {
    // Acetate: the carboxyl carbon and both oxygens share the charge.
    Structure acetate({C, C, {8, 0, 0, 4}, {8, 0, -1, 6}, H, H, H},
                      {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}}, false);
    for (int i : {1, 2, 3}) acetate.set(A_PICENTER, acetate.a[static_cast<size_t>(i)], i == 3 ? 1 : 2);
    for (int i : {0, 4, 5, 6}) acetate.set(A_PICENTER, acetate.a[static_cast<size_t>(i)], 0);
    std::vector<double> q = acetate.charges();
    ASSERT_EQ(q.size(), 7u);
    EXPECT_DOUBLE_EQ(q[0], 0.0);
    for (int i : {1, 2, 3}) EXPECT_NEAR(q[static_cast<size_t>(i)], -1.0 / 3.0, 1e-12) << i;
    // Trimethylamine N-oxide: with "fixnoxides" 1 (the definition's) both
    // become 0, with 0 they keep -1 and +1.
    std::vector<AtomSpec> at{{7, 0, 1, 0}, {8, 0, -1, 6}, C, C, C};
    Structure tmao(at, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, false);
    tmao.set(A_PICENTER, tmao.a[1], 1);
    for (int i : {0, 2, 3, 4}) tmao.set(A_PICENTER, tmao.a[static_cast<size_t>(i)], 0);
    q = tmao.charges();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_DOUBLE_EQ(q[0], 0.0);
    EXPECT_DOUBLE_EQ(q[1], 0.0);
    Params p("A_EQUILIBRATED_CHARGE", "fixnoxides 0");
    q = tmao.charges();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_DOUBLE_EQ(q[0], 1.0);
    EXPECT_DOUBLE_EQ(q[1], -1.0);
}

TEST_F(AtomHash, CountNeighbors) {
    Fixture f = fixture("ethanol");
    Structure s(f.atoms, f.bonds);
    PropAccess bt, at, el;
    ZBinitPacs(nullptr, &bt, &at, &el, nullptr);
    ASSERT_EQ(ZBneedMulti(s.major(), nullptr, ZBPROP(B_TYPE), 0, &bt, ZBPROP(A_TYPE), 0, &at, ZBPROP(A_ELEMENT), 0,
                          &el, ZBPROP(0)),
              1);
    EXPECT_EQ(ZBcountNeighbors(s.a[0], 3098, &bt, 3, &at, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 4);
    EXPECT_EQ(ZBcountNeighbors(s.a[0], 3098, &bt, 3, &at, &el, nullptr, nullptr, nullptr, 0, nullptr), 1);
    zkit_bond *cc = s.a[0]->bonds[0];
    EXPECT_EQ(ZBcountNeighbors(s.a[0], 3098, &bt, 3, &at, nullptr, nullptr, nullptr, nullptr, 1, &cc), 3);
}

}  // namespace

#include "zb_molbuild.h"

namespace {

// Computed inputs (hydrogen counts, molecule sizes, free electrons,
// equilibrated charges) give the pinned codes as well.
TEST(AtomHashComputed, EthanolFromComputedInputs) {
    zbmol::Mol m;
    int c1 = m.atom(6), c2 = m.atom(6), o = m.atom(8);
    m.bond(c1, c2);
    m.bond(c2, o);
    m.hydrogens(c1, 3);
    m.hydrogens(c2, 2);
    m.hydrogens(o, 1);
    const Golden *g = nullptr;
    for (const Golden &x : golden)
        if (!std::strcmp(x.fixture, "ethanol") && !x.params) g = &x;
    ASSERT_NE(g, nullptr);
    // Acyclic: no ring-size term either way (ring perception is not asked).
    Params p("A_HASH", "usering 0");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP(zbstored::A_HASH), m.major(), 0, nullptr, &pac), 1) << zbtest_last_error();
    // The builder's atom order: C, C, O, then the hydrogens per heavy atom,
    // which is the reference fixture's order.
    std::vector<uint64_t> got;
    for (zkit_chemobj *x = m.ens->a.first; x; x = x->next) got.push_back(x->pval[pac.slot].u);
    ASSERT_EQ(got.size(), g->codes.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], g->codes[i]) << i;
}

}  // namespace

namespace {

// Extended codes: ring paths and the extra cycles keep symmetry and tell
// ring positions apart.
TEST(AtomHashExtended, RingPathsKeepSymmetry) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    // Methylcyclohexane without hydrogens: ring atoms 0-5, methyl 6 on 0.
    std::vector<AtomSpec> at(7, AtomSpec{6});
    std::vector<BondSpec> bd{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {0, 6, 1}};
    Structure s(at, bd);
    for (int i = 0; i < 7; ++i) s.set(A_FRAMEWORK, s.a[static_cast<size_t>(i)], i < 6 ? 0 : 1);
    std::vector<uint64_t> x = s.codes(ZBPROP("A_HASHX"));
    ASSERT_EQ(x.size(), 7u) << zbtest_last_error();
    EXPECT_EQ(x[1], x[5]);
    EXPECT_EQ(x[2], x[4]);
    EXPECT_NE(x[1], x[2]);
    EXPECT_NE(x[0], x[3]);
    // The enrichment changes the codes against the basic ones.
    std::vector<uint64_t> b = s.codes(ZBPROP("A_HASH"));
    ASSERT_EQ(b.size(), 7u);
    EXPECT_NE(x[0], b[0]);
    // Cyclohexane: every atom alike.
    Structure ring(std::vector<AtomSpec>(6, AtomSpec{6}), {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}});
    for (zkit_atom *a : ring.a) ring.set(A_FRAMEWORK, a, 0);
    std::vector<uint64_t> r = ring.codes(ZBPROP("A_HASHSX"));
    ASSERT_EQ(r.size(), 6u) << zbtest_last_error();
    for (uint64_t v : r) EXPECT_EQ(v, r[0]);
}

}  // namespace

namespace {

TEST(AtomHashFiltered, AtomsFailingTheFilterGetZero) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    Fixture f = fixture("ethanol");
    Structure s(f.atoms, f.bonds);
    Params p("A_HASH", "filter Carbon");
    std::vector<uint64_t> c = s.codes();
    ASSERT_EQ(c.size(), 9u) << zbtest_last_error();
    EXPECT_NE(c[0], 0u);
    EXPECT_NE(c[1], 0u);
    // Only the two-carbon skeleton is left: its atoms are alike.
    EXPECT_EQ(c[0], c[1]);
    for (size_t i = 2; i < 9; ++i) EXPECT_EQ(c[i], 0u) << i;
    Params bad("A_HASH", "filter nosuchfilterxyz");
    EXPECT_TRUE(s.codes().empty());
}

}  // namespace

namespace {

// Query atoms take part only with "usequery"; then their query fields enter
// the code (except fields 9 to 15) and their element list counts in any
// order.
class AtomHashQuery : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    // Ethane whose second carbon is a query atom with the given fields.
    static uint64_t query_code(const char *params, long flags, std::vector<int> list, long rganchor,
                               long bondorders = 0) {
        Structure s({C, C}, {{0, 1, 1}});
        if (bondorders) {
            PropDefinitionP bps = ZBgetPropDefinition(ZBPROP("B_QUERY"), 2);
            PropAccess bq = s.stored(static_cast<int>(bps->pid));
            PropValue *bc = &s.ens->b.first->pval[bq.slot];
            EXPECT_TRUE(ZBallocateEmptyCompoundValue(bc, bps, 1, nullptr));
            bc->c.fields[ZBgetNamedCompoundFieldIndex(bps, "ORDER") & 0xffffffff].l = static_cast<int32_t>(bondorders);
        }
        s.set(A_TYPE, s.a[1], 2);
        PropDefinitionP qps = ZBgetPropDefinition(ZBPROP("A_QUERY"), 2);
        PropAccess q = s.stored(static_cast<int>(qps->pid));
        PropValue *cell = &reinterpret_cast<zkit_chemobj *>(s.a[1])->pval[q.slot];
        EXPECT_TRUE(ZBallocateEmptyCompoundValue(cell, qps, 1, nullptr));
        auto field = [&](const char *name) -> PropValue & {
            return cell->c.fields[ZBgetNamedCompoundFieldIndex(qps, name) & 0xffffffff];
        };
        field("TYPE").l = 2;
        field("FLAGS").l = static_cast<int32_t>(flags);
        field("RGANCHOR").l = static_cast<int32_t>(rganchor);
        PropValue &lv = field("LIST");
        lv.iv.size = static_cast<uint32_t>(list.size());
        lv.iv.elements = static_cast<int32_t *>(ZBmalloc(sizeof(int32_t) * (list.size() + 1)));
        for (size_t i = 0; i < list.size(); ++i) lv.iv.elements[i] = list[i];
        Params p("A_HASH", params);
        std::vector<uint64_t> c = s.codes();
        return c.size() == 2 ? c[1] : ~0ull;
    }
};

TEST_F(AtomHashQuery, QueryFieldsEnterTheCode) {
    EXPECT_EQ(query_code("usequery 0", 1, {6, 7}, 0), 0u);  // not taking part: untouched
    uint64_t base = query_code("usequery 1", 1, {6, 7}, 0);
    EXPECT_NE(base, 0u);
    EXPECT_NE(query_code("usequery 1", 3, {6, 7}, 0), base);   // flags count
    EXPECT_NE(query_code("usequery 1", 1, {6, 8}, 0), base);   // the element list counts
    EXPECT_EQ(query_code("usequery 1", 1, {7, 6}, 0), base);   // in any order
    EXPECT_EQ(query_code("usequery 1", 1, {6, 7}, 5), base);   // field 9 does not
    uint64_t single = query_code("usequery 1", 1, {6, 7}, 0, 2);   // bond query orders count
    EXPECT_NE(single, base);
    EXPECT_NE(query_code("usequery 1", 1, {6, 7}, 0, 6), single);
}

TEST_F(AtomHashQuery, PinnedCodes) {
    // The query fixture of the reference: a query atom (1) bound to carbons
    // 0, 2 and 3, carbon 0 to oxygen 4, no hydrogens; query records on the
    // atom and on its three bonds.
    Structure s({C, C, C, C, {8, 0, 0, 4}}, {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {0, 4, 1}});
    s.set(A_TYPE, s.a[1], 2);
    PropDefinitionP qps = ZBgetPropDefinition(ZBPROP("A_QUERY"), 2);
    PropAccess q = s.stored(static_cast<int>(qps->pid));
    PropValue *cell = &reinterpret_cast<zkit_chemobj *>(s.a[1])->pval[q.slot];
    ASSERT_TRUE(ZBallocateEmptyCompoundValue(cell, qps, 1, nullptr));
    auto field = [&](PropDefinitionP ps, PropValue *c, const char *name) -> PropValue & {
        return c->c.fields[ZBgetNamedCompoundFieldIndex(ps, name) & 0xffffffff];
    };
    field(qps, cell, "TYPE").l = 2;
    field(qps, cell, "FLAGS").l = 5;
    field(qps, cell, "SUBSTITUENTCOUNT").l = 6;
    field(qps, cell, "RINGCOUNT").l = 1;
    field(qps, cell, "RGANCHOR").l = 4;
    field(qps, cell, "COMPONENT").l = -2;
    field(qps, cell, "CHARGE").l = 3;
    PropValue &lv = field(qps, cell, "LIST");
    const int32_t list[] = {8, 6, 7};
    lv.iv.size = 3;
    lv.iv.elements = static_cast<int32_t *>(ZBmalloc(sizeof list));
    std::memcpy(lv.iv.elements, list, sizeof list);
    PropDefinitionP bps = ZBgetPropDefinition(ZBPROP("B_QUERY"), 2);
    PropAccess bq = s.stored(static_cast<int>(bps->pid));
    struct BondQuery {
        long flags, order, ringsize;
    } bonds[] = {{1, 2, 0}, {0, 1, 0}, {0, 6, 0x40}};
    zkit_chemobj *b = s.ens->b.first;
    for (const BondQuery &v : bonds) {
        ASSERT_NE(b, nullptr);
        PropValue *bc = &b->pval[bq.slot];
        ASSERT_TRUE(ZBallocateEmptyCompoundValue(bc, bps, 1, nullptr));
        field(bps, bc, "FLAGS").l = static_cast<int32_t>(v.flags);
        field(bps, bc, "ORDER").l = static_cast<int32_t>(v.order);
        field(bps, bc, "RINGSIZE").l = static_cast<int32_t>(v.ringsize);
        b = b->next;
    }
    struct Case {
        const char *params;
        std::vector<uint64_t> codes;
    } cases[] = {
        {"usequery 1",
         {0x6C0B9B02371248ECull, 0xCC224642FFFFEF86ull, 0x1BF469BD15E8C6AAull, 0x4932039F3A003983ull,
          0x25D53F1D378A968Dull}},
        {"usequery 1 usebondorder 3",
         {0x2C633CBF914E159Full, 0xCC224642A3E0917Eull, 0x7AFC7DC533658AABull, 0x08F12FBC95F6A372ull,
          0x0C5DF8042873F47Dull}},
    };
    for (const Case &c : cases) {
        Params p("A_HASH", c.params);
        EXPECT_EQ(s.codes(), c.codes) << c.params;
    }
}

}  // namespace

namespace {

// A_HASH uses the ring-size term: past the most rings an ensemble may get
// (1500) ring perception refuses, and the code fails with that error.
TEST(AtomHashRings, TooManyRingsFailWithTheRingError) {
    zbmol::start();
    auto acene = [](int rings) {
        std::string s = "C1=CC=C2C(=C1)";
        int open = 2;
        for (int r = 2; r < rings; r++) {
            const int next = 3 - open;
            s += "C=C" + std::to_string(next) + "C(=C" + std::to_string(open) + ")";
            open = next;
        }
        return s + "C=CC=C" + std::to_string(open);
    };
    for (int rings : {2, 1500, 1501, 2000}) {
        zkit_ens *e =
            ZBdecodeSmilesString(nullptr, acene(rings).c_str(), 0, nullptr, nullptr, nullptr);
        ASSERT_NE(e, nullptr) << rings;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBresetError(-1);
        const int r =
            ZBneed(ZBPROP(zbstored::A_HASH), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &pac);
        char msg[256];
        const int code = zbtest_last_error(msg, sizeof msg);
        if (rings <= 1500) {
            EXPECT_EQ(r, 1) << rings << ": " << msg;
            EXPECT_GE(e->r.n, static_cast<uint32_t>(rings));
        } else {
            EXPECT_EQ(r, 0) << rings;
            EXPECT_EQ(code, 420) << rings << ": " << msg;
        }
        ZBdestroyEns(e, nullptr);
    }
}

}  // namespace
