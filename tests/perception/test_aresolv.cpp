// Kekulé resolution of aromatic bonds and aromatic input preparation.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "tests/perception/zb_aro_builder.h"
#include "zb_heapuse.h"
#include "zb_tracecapture.h"

using zbaro::Mol;

namespace {

struct Model {
    int saved = globcontrol.aromaticitymodel;
    explicit Model(int m) { globcontrol.aromaticitymodel = m; }
    ~Model() { globcontrol.aromaticitymodel = saved; }
};

// Heavy-atom hydrogen counts are those written.
void expect_hydrogens(const Mol &m) {
    for (size_t x = 0; x < m.atoms.size(); x++)
        EXPECT_EQ(m.hydrogens(static_cast<int>(x)), m.hcount[x]) << "atom " << x;
}

struct Case {
    const char *name;
    const char *smiles;
    int doubles;
};

// Aromaticity model 1, ultimate mode 4, six-ring switch 1.
const Case kResolved[] = {
    {"benzene", "c1ccccc1", 3},
    {"pyridine", "n1ccccc1", 3},
    {"pyrrole", "c1cc[nH]c1", 2},
    {"furan", "c1ccoc1", 2},
    {"thiophene", "c1ccsc1", 2},
    {"imidazole", "c1c[nH]cn1", 2},
    {"indole", "c1ccc2[nH]ccc2c1", 4},
    {"purine", "c1ncc2[nH]cnc2n1", 4},
    {"azulene", "c1ccc2cccc2cc1", 5},
    {"pyridinium", "c1cc[nH+]cc1", 3},
    {"pyrylium", "c1cc[o+]cc1", 3},
    {"pyrylium, O first", "[o+]1ccccc1", 3},
    {"thiopyrylium", "c1cc[s+]cc1", 3},
    {"thiopyrylium, S first", "[s+]1ccccc1", 3},
    {"2-pyridone", "O=c1cccc[nH]1", 3},
    {"4-pyridone", "O=c1cc[nH]cc1", 3},
    {"1,2-azaborine", "c1cc[nH][bH]c1", 2},
    {"porphine", "c1cc2cc3ccc(cc4ccc(cc5ccc(cc1n2)[nH]5)n4)[nH]3", 11},
    {"naphthalene", "c1ccc2ccccc2c1", 5},
    {"quinoline", "c1ccc2ncccc2c1", 5},
    {"phenol", "Oc1ccccc1", 3},
    {"biphenyl", "c1ccccc1-c1ccccc1", 6},
    {"pyrene", "c1cc2ccc3cccc4ccc(c1)c2c34", 8},
    {"cyclopentadienide", "[cH-]1cccc1", 2},
    {"tropylium", "[cH+]1cccccc1", 3},
};

TEST(Aresolv, ResolutionTable) {
    Model model(1);
    for (const Case &c : kResolved) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        EXPECT_EQ(zbaro::prepare_and_resolve(m), 1);
        EXPECT_EQ(m.ndouble(), c.doubles);
        EXPECT_EQ(m.nodd(), 0);
        expect_hydrogens(m);
    }
}

TEST(Aresolv, PyridineNitrogenKeepsItsPair) {
    Model model(1);
    Mol m;
    zbaro::build(m, "n1ccccc1");
    ASSERT_EQ(zbaro::prepare_and_resolve(m), 1);
    EXPECT_EQ(m.fe_of(0), 2);
}

TEST(Aresolv, PositiveRingOxygenAndSulphurTakeOneDoubleBond) {
    Model model(1);
    for (const char *s : {"c1cc[o+]cc1", "[o+]1ccccc1", "c1cc[s+]cc1", "[s+]1ccccc1"}) {
        SCOPED_TRACE(s);
        Mol m;
        zbaro::build(m, s);
        ASSERT_EQ(zbaro::prepare_and_resolve(m), 1);
        const int het = s[0] == '[' ? 0 : 3;
        int at_het = 0;
        for (auto [a, b] : m.doubles()) at_het += a == het || b == het;
        EXPECT_EQ(at_het, 1);
    }
}

TEST(Aresolv, PyridonesKeepTheirCarbonyl) {
    Model model(1);
    for (const char *s : {"O=c1cccc[nH]1", "O=c1cc[nH]cc1"}) {
        SCOPED_TRACE(s);
        Mol m;
        zbaro::build(m, s);
        ASSERT_EQ(zbaro::prepare_and_resolve(m), 1);
        EXPECT_EQ(m.order_of(0), 2);  // O=C
        EXPECT_EQ(m.ndouble() - 1, 2);
    }
}

TEST(Aresolv, UnderModelZero) {
    Model model(0);
    for (const char *s : {"c1ccccc1", "c1cc[nH]c1", "c1ccc2[nH]ccc2c1", "n1ccccc1"}) {
        SCOPED_TRACE(s);
        Mol m;
        zbaro::build(m, s);
        EXPECT_EQ(zbaro::prepare_and_resolve(m), 1);
        EXPECT_EQ(m.nodd(), 0);
    }
}

// Every resolution that cannot be solved reports 0 and leaves the failed
// system's bonds single, whatever else was solved.
TEST(Aresolv, Failures) {
    Model model(1);
    struct F {
        const char *smiles;
        int ultimate;
        int doubles;  // those of the solvable part
    } cases[] = {
        {"c1cccc1", 4, 0},           {"c1cccc1", 0, 0},
        {"c1ccccc1.c1cccc1", 4, 3},  {"c1cccc1.c1ccccc1", 4, 3},
        {"c1ccccc1.c1cccc1", 0, 3},  {"c1cccc1.c1ccccc1", 0, 3},
        {"c1cc[bH]cc1", 4, 0},
    };
    for (const F &c : cases) {
        SCOPED_TRACE(std::string(c.smiles) + " mode " + std::to_string(c.ultimate));
        Mol m;
        zbaro::build(m, c.smiles);
        EXPECT_EQ(zbaro::prepare_and_resolve(m, c.ultimate), 0);
        EXPECT_EQ(m.ndouble(), c.doubles);
    }
}

// Captures the trace of the resolver while it runs.
struct TraceCapture : zbtest::TraceCapture {
    TraceCapture() : zbtest::TraceCapture(1u << 8) {}
};

std::vector<int> modes_in(const std::string &trace) {
    std::vector<int> modes;
    size_t pos = 0;
    const std::string key = "new resolver mode ";
    while ((pos = trace.find(key, pos)) != std::string::npos) {
        pos += key.size();
        modes.push_back(trace[pos] - '0');
    }
    return modes;
}

TEST(Aresolv, ModeSequenceFromTheTrace) {
    Model model(1);
    struct M {
        int ultimate;
        std::vector<int> modes;
    } cases[] = {{0, {0}}, {1, {0, 1}}, {2, {0, 2}}, {3, {0, 1, 3}}, {4, {0, 2, 3}}, {5, {0, 1, 3}}};
    for (const M &c : cases) {
        Mol m;
        zbaro::build(m, "c1cccc1");
        TraceCapture trace;
        EXPECT_EQ(zbaro::prepare_and_resolve(m, c.ultimate), 0);
        EXPECT_EQ(modes_in(trace.text()), c.modes) << "ultimate " << c.ultimate;
    }
    // A solved system ends the sequence; pre-resolution alone attempts none.
    {
        Mol m;
        zbaro::build(m, "c1ccccc1");
        TraceCapture trace;
        EXPECT_EQ(zbaro::prepare_and_resolve(m, 4), 1);
        EXPECT_EQ(modes_in(trace.text()), std::vector<int>{0});
    }
    {
        Mol m;
        zbaro::build(m, "c1cc[nH]c1");
        TraceCapture trace;
        EXPECT_EQ(zbaro::prepare_and_resolve(m, 4), 1);
        EXPECT_EQ(trace.text().find("START aresolve"), std::string::npos);
    }
}

// A ring nitrogen's hydrogen counts among its three bonds: the bonds of
// pyrrole-type nitrogens are settled single before any placement.
TEST(Aresolv, HydrogensCountAmongTheBondsOfTheirAtom) {
    Model model(1);
    const struct {
        const char *smiles;
        size_t singles;  // bonds pre-resolved single by the nitrogen rule
    } cases[] = {{"c1cc[nH]c1", 2}, {"c1ccc2[nH]ccc2c1", 2}, {"c1c[nH]cn1", 2}, {"n1ccccc1", 0},
                 {"c1ccccc1", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.smiles);
        Mol m;
        zbaro::build(m, c.smiles);
        TraceCapture trace;
        EXPECT_EQ(zbaro::prepare_and_resolve(m, 4), 1);
        const std::string t = trace.text();
        size_t n = 0;
        for (size_t from = 0, to; from < t.size(); from = to + 1) {
            to = t.find('\n', from);
            if (to == std::string::npos) to = t.size();
            const std::string line = t.substr(from, to - from);
            if (line.find("preresolve bond ") != std::string::npos && line.find("from atom") == std::string::npos &&
                line.find("as single") != std::string::npos)
                n++;
        }
        EXPECT_EQ(n, c.singles);
        expect_hydrogens(m);
    }
}

// The rewritten orders and electrons stay valid and are not marked tainted
// themselves: a tainted slot is freed by the next edit's purge, which lost
// the Kekule form of aromatic input before the nitro groups were recoded.
TEST(Aresolv, ChangedValuesStayValidAndUntainted) {
    Model model(1);
    Mol m;
    zbaro::build(m, "c1ccccc1");
    ASSERT_EQ(zbaro::prepare_and_resolve(m), 1);
    for (PropAccess *pac : {&m.fe, &m.order}) {
        const auto &st = pac->ctl->propdesc[pac->slot].status;
        EXPECT_TRUE(st.valid);
        EXPECT_FALSE(st.tainted);
    }
    EXPECT_EQ(m.ndouble(), 3);
}

// Extremes of the orders and free electrons known before the resolution
// are forgotten by it (they no longer hold), and found again as they are.
TEST(Aresolv, ExtremesKnownBeforeAreForgotten) {
    Model model(1);
    for (const char *s : {"c1ccccc1", "n1ccccc1", "c1ccc2[nH]ccc2c1", "O=c1cccc[nH]1"}) {
        SCOPED_TRACE(s);
        Mol m;
        zbaro::build(m, s);
        for (PropAccess *pac : {&m.fe, &m.order}) {
            ASSERT_TRUE(ZBcomputeMinMax(pac));
            const auto &st = pac->ctl->propdesc[pac->slot].status;
            EXPECT_TRUE(st.maxvalid && st.minvalid);
        }
        EXPECT_EQ(m.order.ctl->propdesc[m.order.slot].maxv.l, s[0] == 'O' ? 2 : 1);
        ASSERT_EQ(zbaro::prepare_and_resolve(m), 1);
        for (PropAccess *pac : {&m.fe, &m.order}) {
            const auto &st = pac->ctl->propdesc[pac->slot].status;
            EXPECT_FALSE(st.maxvalid || st.minvalid);
        }
        ASSERT_TRUE(ZBcomputeMinMax(&m.order));
        EXPECT_EQ(m.order.ctl->propdesc[m.order.slot].maxv.l, 2);
    }
}

// Only the bonds 1-2, 3-4 and 5-6 of a six-ring are marked: the first takes
// the others of its ring into its system, and all three become double.
TEST(Aresolv, NonContiguousBondsOfOneRing) {
    Model model(1);
    Mol m;
    zbaro::build(m, "c1ccccc1");
    zbaro::mark_bonds(m);
    for (size_t b = 0; b < m.bonds.size(); b++) m.set(m.bonds[b], m.bmark, b % 2 == 0);
    TraceCapture trace;
    EXPECT_EQ(ZBresolveArobonds(&m.bmark, 0, 4, 1, -1), 1);
    EXPECT_EQ(m.ndouble(), 3);
    for (size_t b = 0; b < m.bonds.size(); b++) EXPECT_EQ(m.order_of(static_cast<int>(b)), b % 2 == 0 ? 2 : 1);
    const std::string t = trace.text();
    EXPECT_NE(t.find("mark extra non-contiguous bond"), std::string::npos);
    size_t starts = 0, pos = 0;
    while ((pos = t.find("START aresolve", pos)) != std::string::npos) starts++, pos++;
    EXPECT_EQ(starts, 1u);
}

TEST(Aresolv, PurgeRemovesTheMarker) {
    Model model(1);
    Mol m;
    zbaro::build(m, "c1ccccc1");
    zbaro::mark_bonds(m);
    ASSERT_EQ(ZBresolveArobonds(&m.bmark, 1, 4, 1, -1), 1);
    PropAccess p;
    ZBinitPac(&p, nullptr);
    EXPECT_FALSE(ZBneedValid(ZBPROP("B_ISAROMATIC"), reinterpret_cast<zkit_majorobj *>(m.ens), nullptr, &p));
}

TEST(Aresolv, MissingPropertiesFail) {
    EXPECT_EQ(ZBresolveArobonds(nullptr, 0, 4, 1, -1), 0);
    Mol m;
    zbaro::build(m, "c1ccccc1");
    // the atom mark is not a bond marker
    EXPECT_EQ(ZBresolveArobonds(&m.amark, 0, 4, 1, -1), 0);
}

// A resolved system passed again with ranks gives the canonical placement.
TEST(Aresolv, ResolvedSystemCanBePassedAgain) {
    Model model(1);
    Mol m;
    zbaro::build(m, "c1ccc2ccccc2c1");
    ASSERT_EQ(zbaro::prepare_and_resolve(m), 1);
    zbaro::mark_bonds(m);
    ASSERT_EQ(ZBresolveArobondsEx(&m.bmark, 0, 4, 1, -1, &m.rank), 1);
    EXPECT_EQ(m.ndouble(), 5);
    EXPECT_EQ(m.nodd(), 0);
}

// With a computation failure remembered on the ensemble the values the
// resolution reads are not taken in place but asked for one by one: the
// resolution gives the same bonds and electrons as without it.
TEST(Aresolv, RememberedFailureGivesTheSameResolution) {
    Model model(1);
    PropDefinitionP other = ZBgetPropDefinitionFromID(66, 0);  // A_IUPAC_GROUP
    ASSERT_NE(other, nullptr);
    for (const char *s : {"c1ccccc1", "n1ccccc1", "c1ccc2[nH]ccc2c1", "O=c1cccc[nH]1", "c1ccc2ccccc2c1",
                          "c1ccccc1-c1ccncc1"}) {
        SCOPED_TRACE(s);
        Mol plain, remembered;
        zbaro::build(plain, s);
        zbaro::build(remembered, s);
        ASSERT_EQ(ZBaddToFailureMemory(&remembered.ens->failure_memory, other, remembered.ens->context), 1);
        ASSERT_EQ(zbaro::prepare_and_resolve(plain), 1);
        ASSERT_EQ(zbaro::prepare_and_resolve(remembered), 1);
        EXPECT_EQ(remembered.doubles(), plain.doubles());
        for (size_t x = 0; x < plain.atoms.size(); x++)
            EXPECT_EQ(remembered.fe_of(static_cast<int>(x)), plain.fe_of(static_cast<int>(x)));
    }
}

// A value whose definition's scope filter cannot wait (it looks at the
// element, not the member type) is asked for instead of taken in place,
// also after a value of the same list whose filter lets the scope wait:
// its request makes the scope bits.  The resolution is the same.
TEST(Aresolv, ValueWhoseScopeCannotWaitIsAskedFor) {
    Model model(1);
    PropDefinitionP fe = ZBgetPropDefinitionFromID(48, 0);       // A_FREE_ELECTRONS
    PropDefinitionP element = ZBgetPropDefinitionFromID(44, 0);  // A_ELEMENT, asked before it
    ASSERT_NE(fe, nullptr);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->pfilter[0], nullptr);
    PropFilter *const carbon = ZBdecodeFilter("C", 1);
    ASSERT_NE(carbon, nullptr);
    PropFilter *const kept = fe->pfilter[0];
    auto scope_known = [](const Mol &m) { return m.ens->a.propdesc[m.fe.slot].status.scopevalid != 0; };
    for (const char *s : {"c1ccccc1", "n1ccccc1", "c1ccc2[nH]ccc2c1", "c1ccc2ccccc2c1"}) {
        SCOPED_TRACE(s);
        Mol plain, filtered;
        zbaro::build(plain, s);
        zbaro::build(filtered, s);
        ASSERT_EQ(zbaro::prepare_and_resolve(plain), 1);
        fe->pfilter[0] = carbon;
        const int resolved = zbaro::prepare_and_resolve(filtered);
        fe->pfilter[0] = kept;
        ASSERT_EQ(resolved, 1);
        EXPECT_FALSE(scope_known(plain));
        EXPECT_TRUE(scope_known(filtered));
        EXPECT_EQ(filtered.doubles(), plain.doubles());
        for (size_t x = 0; x < plain.atoms.size(); x++)
            EXPECT_EQ(filtered.fe_of(static_cast<int>(x)), plain.fe_of(static_cast<int>(x)));
    }
}

// Random orders of atoms and bonds with the same ranks give the same bonds.
TEST(Aresolv, CanonicalPlacement) {
    Model model(1);
    const char *cases[] = {"Cc1ccccc1O", "Oc1ccc2ccccc2c1", "c1ccc2ncccc2c1",
                           "c1ccc2cccc2cc1", "c1ccc2[nH]ccc2c1", "c1ncc2[nH]cnc2n1"};
    std::mt19937 rng(20);
    for (const char *s : cases) {
        SCOPED_TRACE(s);
        const zbaro::Spec sp = zbaro::parse(s);
        std::set<std::pair<int, int>> first;
        for (int trial = 0; trial < 8; trial++) {
            std::vector<int> ao(sp.atoms.size()), bo(sp.bonds.size());
            std::iota(ao.begin(), ao.end(), 0);
            std::iota(bo.begin(), bo.end(), 0);
            if (trial) {
                std::shuffle(ao.begin(), ao.end(), rng);
                std::shuffle(bo.begin(), bo.end(), rng);
            }
            Mol m;
            zbaro::build_spec(m, sp, ao, bo);
            ASSERT_EQ(zbaro::prepare_and_resolve(m, 4, true), 1);
            if (trial == 0) first = m.doubles();
            else EXPECT_EQ(m.doubles(), first) << "trial " << trial;
        }
    }
}

// Ranks held in a 64-bit slot: only their order decides the placement, so a
// scale that keeps the order gives the same double bonds.  Scaled, the
// heavy atoms' ranks spread over the whole range of a 64-bit value, where
// the sum of two of them does not fit.
std::set<std::pair<int, int>> doubles_with_ranks(const char *smiles, bool scaled) {
    Model model(1);
    Mol m;
    zbaro::build(m, smiles);
    zbtest_def("A_TESTRANK64", P_ATOM, P_INT64, "0");
    PropAccess r;
    ZBinitPac(&r, nullptr);
    ZBattachProp(ZBPROP("A_TESTRANK64"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &r);
    const long heavy = static_cast<long>(m.atoms.size()), n = static_cast<long>(m.ens->a.n);
    const long scale = static_cast<long>(static_cast<double>(INT64_MAX) / (static_cast<double>(heavy) + 0.5));
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next) {
        const long v = zbaro::obj(o)->pval[m.rank.slot].l;  // the builder's ranks 1..n
        o->pval[r.slot] = PropValue{};
        // (heavy atoms scaled, hydrogens kept above them)
        o->pval[r.slot].ll = !scaled ? v : v <= heavy ? v * scale : INT64_MAX - (n - v);
    }
    ZBpacSetPropStatus(&r, 1, PROPORIGIN_FILE, -1);
    EXPECT_EQ(ZBresolveChainSP2Atoms(&m.amark, nullptr), 1);
    m.ketobit = ZBresetDaylightKetoAroRings(&m.amark);
    zbaro::mark_bonds(m);
    EXPECT_EQ(ZBresolveArobondsEx(&m.bmark, 0, 4, 1, m.ketobit, &r), 1);
    if (m.ketobit >= 0) ZBreleaseBitSlot(&m.ens->r, m.ketobit);
    return m.doubles();
}

TEST(Aresolv, RanksNearTheEndOfTheirRange) {
    for (const char *s : {"c1ccccc1", "c1ccc2ccccc2c1", "c1ccc2cc3ccccc3cc2c1", "c1ccc2c(c1)ccc1ccccc12",
                          "c1ccc2ncccc2c1", "c1cc2ccc3cccc4ccc(c1)c2c34"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(doubles_with_ranks(s, false), doubles_with_ranks(s, true));
    }
}

// ---- large systems -------------------------------------------------------------

// A linear polyacene of n rings, aromatic CH and fused C atoms.
zbaro::Spec polyacene(int n) {
    zbaro::Spec sp;
    // two rows of 2n+1 atoms; rungs at even positions
    const int w = 2 * n + 1;
    for (int i = 0; i < 2 * w; i++) sp.atoms.push_back({6, true, 0, 0});
    auto add = [&](int a, int b) { sp.bonds.push_back({{a, b}, 1}); };
    for (int r = 0; r < 2; r++)
        for (int i = 0; i + 1 < w; i++) add(r * w + i, r * w + i + 1);
    for (int i = 0; i < w; i += 2) add(i, w + i);
    for (size_t x = 0; x < sp.atoms.size(); x++) {
        int deg = 0;
        for (auto &b : sp.bonds) deg += b.first.first == static_cast<int>(x) || b.first.second == static_cast<int>(x);
        sp.atoms[x].h = 3 - deg;
    }
    return sp;
}

// A graphene-like sheet: a brick-wall hexagon lattice of rows x cols rings.
zbaro::Spec sheet(int rows, int cols) {
    zbaro::Spec sp;
    const int w = 2 * cols + 2, h = rows + 1;
    std::vector<int> id(w * h, -1);
    auto at = [&](int r, int c) -> int & { return id[r * w + c]; };
    // brick wall: vertical rungs at (c + r) even
    std::vector<std::pair<int, int>> edges;
    for (int r = 0; r < h; r++)
        for (int c = 0; c + 1 < w; c++) edges.push_back({r * w + c, r * w + c + 1});
    for (int r = 0; r + 1 < h; r++)
        for (int c = 0; c < w; c++)
            if ((c + r) % 2 == 0) edges.push_back({r * w + c, (r + 1) * w + c});
    // drop the dangling end atoms of each row (degree 1)
    std::vector<int> deg(w * h, 0);
    for (auto &e : edges) deg[e.first]++, deg[e.second]++;
    bool changed = true;
    std::vector<char> dead(w * h, 0);
    while (changed) {
        changed = false;
        for (int v = 0; v < w * h; v++)
            if (!dead[v] && deg[v] <= 1) {
                dead[v] = 1;
                changed = true;
                for (auto &e : edges)
                    if ((e.first == v && !dead[e.second]) || (e.second == v && !dead[e.first]))
                        deg[e.first == v ? e.second : e.first]--;
            }
    }
    for (int v = 0; v < w * h; v++)
        if (!dead[v]) {
            at(v / w, v % w) = static_cast<int>(sp.atoms.size());
            sp.atoms.push_back({6, true, 0, 3 - deg[v]});
        }
    for (auto &e : edges)
        if (!dead[e.first] && !dead[e.second]) sp.bonds.push_back({{id[e.first], id[e.second]}, 1});
    return sp;
}

// Truncated icosahedron: vertices at the even permutations of three point
// families, bonds between vertices two units apart.
zbaro::Spec c60() {
    const double p = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> base = {{0, 1, 3 * p}, {1, 2 + p, 2 * p}, {p, 2, 2 * p + 1}};
    std::vector<std::array<double, 3>> pts;
    for (auto b : base)
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sy = -1; sy <= 1; sy += 2)
                for (int sz = -1; sz <= 1; sz += 2) {
                    std::array<double, 3> v = {b[0] * sx, b[1] * sy, b[2] * sz};
                    for (int k = 0; k < 3; k++) {
                        std::array<double, 3> w = {v[k % 3], v[(k + 1) % 3], v[(k + 2) % 3]};
                        bool dup = false;
                        for (auto &q : pts)
                            dup = dup || (std::fabs(q[0] - w[0]) + std::fabs(q[1] - w[1]) +
                                              std::fabs(q[2] - w[2]) < 1e-9);
                        if (!dup) pts.push_back(w);
                    }
                }
    zbaro::Spec sp;
    for (size_t i = 0; i < pts.size(); i++) sp.atoms.push_back({6, true, 0, 0});
    for (size_t i = 0; i < pts.size(); i++)
        for (size_t j = i + 1; j < pts.size(); j++) {
            double d = 0;
            for (int k = 0; k < 3; k++) d += (pts[i][k] - pts[j][k]) * (pts[i][k] - pts[j][k]);
            if (std::fabs(d - 4) < 1e-6) sp.bonds.push_back({{static_cast<int>(i), static_cast<int>(j)}, 1});
        }
    return sp;
}

TEST(Aresolv, Fullerene) {
    Model model(1);
    const zbaro::Spec sp = c60();
    ASSERT_EQ(sp.atoms.size(), 60u);
    ASSERT_EQ(sp.bonds.size(), 90u);
    Mol m;
    zbaro::build_spec(m, sp);
    EXPECT_EQ(zbaro::prepare_and_resolve(m), 1);
    EXPECT_EQ(m.ndouble(), 30);
    EXPECT_EQ(m.nodd(), 0);
}

struct Large {
    zbaro::Spec sp;
    int result = -1, doubles = -1, odd = -1;
};

void *run_large(void *arg) {
    auto *l = static_cast<Large *>(arg);
    ZBregisterLibraryThread();
    {
        Mol m;
        zbaro::build_spec(m, l->sp);
        l->result = zbaro::prepare_and_resolve(m);
        l->doubles = m.ndouble();
        l->odd = m.nodd();
    }
    ZBunregisterLibraryThread();
    return nullptr;
}

TEST(Aresolv, LargeSystemsOnASmallStack) {
    Model model(1);
    struct C {
        const char *name;
        zbaro::Spec sp;
    } cases[] = {{"polyacene 1000", polyacene(1000)}, {"sheet 30x48", sheet(30, 48)}};
    for (C &c : cases) {
        SCOPED_TRACE(c.name);
        Large l;
        l.sp = c.sp;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, &attr, run_large, &l), 0);
        pthread_join(t, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_EQ(l.result, 1);
        EXPECT_EQ(l.doubles, static_cast<int>(c.sp.atoms.size()) / 2);
        EXPECT_EQ(l.odd, 0);
    }
}

// n six-rings fused in a line, as SMILES; top(i) and bottom(i) are the two
// atoms of ring i that no other ring holds.
template <class Top, class Bottom>
std::string fused_line(int n, Top top, Bottom bottom) {
    std::string s;
    for (int i = 0; i <= n; i++) {
        s += "c(c";
        if (i > 0) s += std::to_string(1 + (i - 1) % 2);
        if (i < n) s += bottom(i) + std::to_string(1 + i % 2);
        s += ")";
        if (i < n) s += top(i);
    }
    return s;
}

// 2-pyridones linked by single bonds.
std::string linked_pyridones(int n) {
    std::string s = "O=c1[nH]c(ccc1)";
    for (int i = 1; i < n; i++) {
        const std::string d = std::to_string(1 + i % 2);
        s += "-c" + d + "ccc(=O)[nH]c" + d;
    }
    return s;
}

uint64_t fnv(uint64_t h, const std::string &s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The trace lines of the resolution of `m` (set up as `prepare_and_resolve`
// with model 4 does it), each given to `line`; the hash of the double bonds
// placed is returned.
template <class F> uint64_t traced_resolution(Mol &m, F line) {
    std::string text;
    {
        TraceCapture trace;
        zbaro::prepare_and_resolve(m, 4);
        text = trace.text();
    }
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line(text.substr(at, end - at));
        at = end + 1;
    }
    uint64_t d = 14695981039346656037ull;
    for (const auto &[x, y] : m.doubles()) d = fnv(d, std::to_string(x) + "-" + std::to_string(y) + ";");
    return d;
}

// The pre-resolution's decisions follow one another across long systems:
// each decision may enable one on an atom read earlier, which a sweep in
// atom order meets only on its next round.  The decisions, in the order the
// trace gives them, and the double bonds placed are pinned as the resolver
// gives them.
// The arrays the resolution of a record of over 65,536 atoms grew go back
// to the heap when it ends, those indexed by every atom of the record too:
// a pyridone among 140,000 methane molecules, decoded and destroyed,
// leaves the thread holding little more than it held before (a record
// past the sizes whose arrays the decoder and the ring search keep for
// the thread's next one; the decoder's are made first by a saturated ring
// among as many methanes, which has more hydrogens and nothing to resolve).
TEST(Aresolv, VeryLargeRecordsGiveBackTheirArrays) {
    const std::string text = "O=c1cccc[nH]1" + repeated(".C", 140000);
    const std::string saturated = "O=C1CCCCN1" + repeated(".C", 140000);
    std::thread([&] {
        auto decoded = [](const char *smi) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr);
            const bool ok = e && e->b.n >= 6;
            if (e) ZBdestroyEns(e, nullptr);
            return ok;
        };
        ASSERT_TRUE(decoded("O=c1cccc[nH]1.C"));
        ASSERT_TRUE(decoded(saturated.c_str()));
        const size_t before = heap_in_use();
        ASSERT_TRUE(decoded(text.c_str()));
        const size_t after = heap_in_use();
        EXPECT_LT(after, before + 4 * 140000) << before << " -> " << after;
    }).join();
}

TEST(Aresolv, LongChainsOfDecisions) {
    Model model(1);
    auto keto = [](int k) { return [k](int i) { return i % k == 0 ? "c(=O)" : "c"; }; };
    auto nh = [](int k) { return [k](int i) { return i % k == 0 ? "[nH]" : "c"; }; };
    auto top_c = [](int) { return "c"; };
    auto methylpyridinium = [](int i) { return i % 3 == 1 ? "[n+](C)" : "c"; };
    auto last_keto = [](int n) {
        return fused_line(n, [n](int i) { return i == n - 1 ? "c(=O)" : "c"; },
                          [n](int i) { return i == n - 1 ? "[nH]" : "c"; });
    };
    struct C {
        std::string name, smiles;
        int decisions;
        uint64_t trace, doubles;
    } cases[] = {
        {"keto 40", fused_line(40, keto(1), nh(1)), 0, 14695981039346656037ull, 15689347071789817654ull},
        {"keto 200", fused_line(200, keto(1), nh(1)), 0, 14695981039346656037ull, 14797730209564197826ull},
        {"alternate 41", fused_line(41, keto(2), nh(2)), 0, 14695981039346656037ull, 11212100457077504389ull},
        {"alternate 201", fused_line(201, keto(2), nh(2)), 0, 14695981039346656037ull, 12558699260064603300ull},
        {"sparse 100", fused_line(100, keto(10), nh(10)), 0, 14695981039346656037ull, 17274843871685829658ull},
        {"last keto 60", last_keto(60), 0, 14695981039346656037ull, 11232447316577883375ull},
        {"pyridinium 60", fused_line(60, top_c, methylpyridinium), 0, 14695981039346656037ull, 9937275281444861993ull},
        {"linked pyridones 20", linked_pyridones(20), 80, 9529269690923079900ull, 14493381697797926050ull},
        {"linked pyridones 300", linked_pyridones(300), 1200, 14316149439057691055ull, 10188387488087725822ull},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        int decisions = 0;
        uint64_t h = 14695981039346656037ull;
        const uint64_t d = traced_resolution(m, [&](std::string line) {
            // (the seconds since start-up that each line carries read as 0)
            const size_t stamp = line.find("]@");
            if (stamp != std::string::npos) {
                const size_t colon = line.find(':', stamp);
                if (colon != std::string::npos) line.replace(stamp + 2, colon - stamp - 2, "0");
            }
            if (line.find("preresolve") != std::string::npos) {
                decisions++;
                h = fnv(h, line);
            }
        });
        EXPECT_EQ(decisions, c.decisions);
        EXPECT_EQ(h, c.trace);
        EXPECT_EQ(d, c.doubles);
    }
}

// Many aromatic systems in one structure (rings linked by single bonds or
// lying in components of their own), each solved in turn: the double bonds
// placed are pinned, whether each system's atoms are found by a walk over
// every atom that holds a marked bond or from the system's own bonds.
std::string linked_rings(int n, const std::string &ring, const char *link) {
    std::string s = ring;
    for (int i = 1; i < n; i++) s += link + ring;
    return s;
}

TEST(Aresolv, ManySeparateSystems) {
    Model model(1);
    struct C {
        std::string name, smiles;
        int doubles;
        uint64_t hash;
    } cases[] = {
        {"biphenyl", linked_rings(2, "c1ccccc1", "-"), 6, 12113905266427507433ull},
        {"four benzenes", linked_rings(4, "c1ccccc1", "-"), 12, 17145267215579887529ull},
        {"300 benzenes", linked_rings(300, "c1ccccc1", "-"), 900, 8217680015092846769ull},
        {"300 pyrroles", linked_rings(300, "c1cc[nH]c1", "-"), 600, 269806594275207385ull},
        {"200 pyridines and pyrroles", linked_rings(100, "c1ccncc1-c1c[nH]cc1", "-"), 500, 17847433798089655453ull},
        {"300 benzene molecules", linked_rings(300, "c1ccccc1", "."), 900, 8217680015092846769ull},
        {"250 naphthalenes", linked_rings(250, "c1ccc2ccccc2c1", "-"), 1250, 15896867185875496887ull},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        EXPECT_EQ(zbaro::prepare_and_resolve(m, 4), 1);
        EXPECT_EQ(m.ndouble(), c.doubles);
        EXPECT_EQ(m.nodd(), 0);
        expect_hydrogens(m);
        uint64_t d = 14695981039346656037ull;
        for (const auto &[x, y] : m.doubles()) d = fnv(d, std::to_string(x) + "-" + std::to_string(y) + ";");
        EXPECT_EQ(d, c.hash);
    }
}

// Systems whose placement leaves many atoms to augmenting searches, some
// through blossoms: fused lines with ring nitrogens (which leave some atoms
// unpaired), also with their atoms in a scrambled order (a fixed one).  The double bonds placed are pinned,
// as the searches that cleared every vertex before each of them placed
// them.
std::vector<int> scrambled(size_t n, uint32_t seed) {
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 gen(seed);
    for (size_t i = n; i > 1; i--) std::swap(order[i - 1], order[gen() % i]);
    return order;
}

TEST(Aresolv, ManyAugmentingSearches) {
    Model model(1);
    auto top_c = [](int) { return "c"; };
    auto nh = [](int k) { return [k](int i) { return i % k == 0 ? "[nH]" : "c"; }; };
    struct C {
        std::string name, smiles;
        bool scramble;
        int doubles, odd;  // odd: the atoms left with an odd count (the line is no Kekule structure)
        uint64_t hash;
    } cases[] = {
        {"nitrogens every third ring, 300", fused_line(300, top_c, nh(3)), false, 501, 100, 10926477850325648391ull},
        {"nitrogens every fifth ring, 200", fused_line(200, top_c, nh(5)), false, 361, 40, 3290073414731535250ull},
        {"nitrogens every third ring, 120, scrambled", fused_line(120, top_c, nh(3)), true, 201, 40, 13951314833246047028ull},
        {"acene 150, scrambled", fused_line(150, top_c, top_c), true, 301, 0, 12813713874433450644ull},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        const zbaro::Spec sp = zbaro::parse(c.smiles);
        zbaro::build(m, c.smiles, c.scramble ? scrambled(sp.atoms.size(), 7) : std::vector<int>{});
        EXPECT_EQ(zbaro::prepare_and_resolve(m, 4), 1);
        EXPECT_EQ(m.nodd(), c.odd);
        expect_hydrogens(m);
        uint64_t d = 14695981039346656037ull;
        for (const auto &[x, y] : m.doubles()) d = fnv(d, std::to_string(x) + "-" + std::to_string(y) + ";");
        EXPECT_EQ(m.ndouble(), c.doubles);
        EXPECT_EQ(d, c.hash);
    }
}

// The atoms that the keto step takes out of aromatic systems, in the order
// the trace gives them, on large inputs with many keto ring atoms, and the
// double bonds placed after it (the values of the step before it looked
// each atom's ring up in a table made once).
TEST(Aresolv, KetoStepOnLargeSystems) {
    Model model(1);
    auto every = [](int k, const char *atom) { return [k, atom](int i) { return i % k == 0 ? atom : "c"; }; };
    struct C {
        std::string name, smiles;
        int taken;
        uint64_t trace, doubles;
    } cases[] = {
        {"keto 300", fused_line(300, every(1, "c(=O)"), every(1, "[nH]")), 300, 4314896406881854481ull, 11125625173645788200ull},
        {"alternate 301", fused_line(301, every(2, "c(=O)"), every(2, "[nH]")), 151, 18323554122307137650ull, 1009794574333327041ull},
        {"sparse 300", fused_line(300, every(10, "c(=O)"), every(10, "[nH]")), 30, 12474217958966590994ull, 17755195372174878459ull},
        {"linked pyridones 300", linked_pyridones(300), 300, 8376206624034089617ull, 10188387488087725822ull},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        int taken = 0;
        uint64_t h = 14695981039346656037ull;
        const uint64_t d = traced_resolution(m, [&](const std::string &line) {
            // (from the message on: the line starts with the time since start-up)
            const size_t msg = line.find(": ");
            if (msg != std::string::npos && (line.find("eliminate keto", msg) != std::string::npos ||
                                             line.find("reset group 3", msg) != std::string::npos)) {
                taken++;
                h = fnv(h, line.substr(msg));
            }
        });
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(h, c.trace);
        EXPECT_EQ(d, c.doubles);
    }
}

// ---- preparation -----------------------------------------------------------------

TEST(AroPrep, ChainPairBecomesDouble) {
    Mol m;
    zbaro::build(m, "cc");
    ASSERT_EQ(ZBresolveChainSP2Atoms(&m.amark, nullptr), 1);
    EXPECT_EQ(m.order_of(0), 2);
    EXPECT_EQ(m.val(m.atoms[0], m.amark), 0);
    EXPECT_EQ(m.val(m.atoms[1], m.amark), 0);
    EXPECT_EQ(m.nodd(), 0);
}

TEST(AroPrep, ChainAtomsLoseTheirMark) {
    Mol m;
    zbaro::build(m, "cc1ccccc1");
    ASSERT_EQ(ZBresetChainSP2Atoms(&m.amark), 1);
    EXPECT_EQ(m.val(m.atoms[0], m.amark), 0);
    for (int x = 1; x < 7; x++) EXPECT_EQ(m.val(m.atoms[x], m.amark), 1);
}

TEST(AroPrep, KetoRingGetsTheRingBit) {
    Mol m;
    zbaro::build(m, "O=c1cccc[nH]1");
    const int bit = ZBresetDaylightKetoAroRings(&m.amark);
    ASSERT_GE(bit, 0);
    EXPECT_EQ(m.val(m.atoms[1], m.amark), 0);  // the keto carbon
    for (int x = 2; x < 7; x++) EXPECT_EQ(m.val(m.atoms[x], m.amark), 1) << x;
    ASSERT_NE(m.ens->r.first, nullptr);
    EXPECT_TRUE(m.ens->r.first->bits & (1u << bit));
    ZBreleaseBitSlot(&m.ens->r, bit);
}

TEST(AroPrep, BoronAloneLeavesItsRing) {
    Mol m;
    zbaro::build(m, "c1cc[nH][bH]c1");
    const int bit = ZBresetDaylightKetoAroRings(&m.amark);
    ASSERT_GE(bit, 0);
    EXPECT_EQ(m.val(m.atoms[4], m.amark), 0);  // boron
    for (int x : {0, 1, 2, 3, 5}) EXPECT_EQ(m.val(m.atoms[x], m.amark), 1) << x;
    ZBreleaseBitSlot(&m.ens->r, bit);
}

TEST(AroPrep, RedoAfterATransformation) {
    Model model(1);
    Mol m;
    zbaro::build(m, "C1=CC=CC=C1C=C");
    // a product with aromatic bonds in the ring, orders as left
    PropAccess barom;
    ZBattachProp(ZBPROP("B_ISAROMATIC"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &barom);
    for (int b = 0; b < 6; b++) m.set(m.bonds[b], barom, 1);  // the ring bonds
    EXPECT_EQ(ZBredoArobonds(m.ens, 1, nullptr), 1);
    EXPECT_EQ(m.ndouble(), 4);
    EXPECT_EQ(m.nodd(), 0);
    PropAccess p;
    ZBinitPac(&p, nullptr);
    EXPECT_FALSE(ZBneedValid(ZBPROP("B_ISAROMATIC"), reinterpret_cast<zkit_majorobj *>(m.ens), nullptr, &p));
    EXPECT_FALSE(ZBneedValid(ZBPROP("A_ISAROMATIC"), reinterpret_cast<zkit_majorobj *>(m.ens), nullptr, &p));
}

TEST(AroPrep, RedoWithNothingAromatic) {
    Mol m;
    zbaro::build(m, "C=CC");
    PropAccess barom;
    ZBattachProp(ZBPROP("B_ISAROMATIC"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &barom);
    EXPECT_EQ(ZBredoArobonds(m.ens, 1, nullptr), 1);
    EXPECT_EQ(m.order_of(0), 2);
}

TEST(AroPrep, DoubleBondCount) {
    Mol m;
    zbaro::build(m, "O=C(C=C)C=O");
    // atom 1: =O (terminal), -C=C, -C=O
    PropAccess filter;
    zbtest_def("B_TESTAROFILTER", P_BOND, P_INT, "1");
    ZBattachProp(ZBPROP("B_TESTAROFILTER"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &filter);
    int term = 0;
    EXPECT_EQ(ZBgetAtomDoublebondCount(m.atoms[1], &m.btype, &m.order, nullptr, &term), 1);
    EXPECT_EQ(term, 1);
    term = 0;
    EXPECT_EQ(ZBgetAtomDoublebondCount(m.atoms[4], &m.btype, &m.order, nullptr, &term), 1);
    EXPECT_EQ(term, 1);
    m.set(m.bonds[4], filter, 0);  // C=O of atom 4
    term = 0;
    EXPECT_EQ(ZBgetAtomDoublebondCount(m.atoms[4], &m.btype, &m.order, &filter, &term), 0);
    EXPECT_EQ(term, 0);
    EXPECT_EQ(ZBgetAtomDoublebondCount(m.atoms[2], &m.btype, &m.order, &filter, nullptr), 1);
}

// A hexagon drawn with the y axis up: counter-clockwise atom order puts the
// ring to the left of each bond seen from its lower-labelled atom.
TEST(AroPrep, DoubleBondsDrawnInsideRings) {
    for (int dir : {1, -1}) {
        SCOPED_TRACE(dir);
        Mol m;
        zbaro::build(m, "C1=CC=CC=C1");
        PropAccess xy, arom, flags;
        const int at = ATTACH_SETDEFAULT | ATTACH_MARKVALID;
        ASSERT_TRUE(ZBattachProp(ZBPROP("A_XY"), m.ens, at, nullptr, &xy));
        for (int i = 0; i < 6; i++) {
            zkit_chemobj *o = zbaro::obj(m.atoms[i]);
            o->pval[xy.slot].fp.fp_x = static_cast<float>(std::cos(dir * i * M_PI / 3));
            o->pval[xy.slot].fp.fp_y = static_cast<float>(std::sin(dir * i * M_PI / 3));
        }
        // rings first (the resolver's ring list), then their aromatic flag
        zbaro::mark_bonds(m);
        ASSERT_EQ(ZBresolveArobonds(&m.bmark, 0, 4, 1, -1), 1);
        ASSERT_TRUE(ZBattachProp(ZBPROP("R_AROMATIC"), m.ens, at, nullptr, &arom));
        for (zkit_chemobj *r = m.ens->r.first; r; r = r->next) m.set(r, arom, 1);
        ASSERT_TRUE(ZBattachProp(ZBPROP("B_FLAGS"), m.ens, at, nullptr, &flags));
        ASSERT_EQ(ZBputDoubleBondsInside(m.ens, 0, nullptr), 1);
        const uint64_t want = dir > 0 ? 4096 : 2048;
        for (size_t b = 0; b < m.bonds.size(); b++) {
            const uint64_t f = zbaro::obj(m.bonds[b])->pval[flags.slot].u & (2048 | 4096);
            EXPECT_EQ(f, m.order_of(static_cast<int>(b)) == 2 ? want : 0u) << b;
        }
        // with flags present and no force nothing changes
        zbaro::obj(m.bonds[0])->pval[flags.slot].u = 2048 | 4096;
        ASSERT_EQ(ZBputDoubleBondsInside(m.ens, 0, nullptr), 1);
        EXPECT_EQ(zbaro::obj(m.bonds[0])->pval[flags.slot].u, 2048u | 4096u);
        ASSERT_EQ(ZBputDoubleBondsInside(m.ens, 1, nullptr), 1);
        EXPECT_NE(zbaro::obj(m.bonds[0])->pval[flags.slot].u & (2048 | 4096), 2048u | 4096u);
    }
}

}  // namespace
