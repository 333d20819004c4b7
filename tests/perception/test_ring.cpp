// Ring perception: ring sets by ring-set mode, exactness against a brute
// force minimum cycle basis, independence of the input order, the ring
// utilities, the ring properties and aromaticity under both models.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compute/zkit_hash_cycles_int.h"
#include "perception/zkit_ring_int.h"
#include "zb_druglike.h"
#include "zb_graphfix.h"
#include "zb_heapuse.h"
#include "zb_smilesfix.h"

using namespace zbmol;
using zbfix::Graph;

namespace {

struct Mode {
    explicit Mode(int m) : saved(globcontrol.ringsetmode) { globcontrol.ringsetmode = m; }
    ~Mode() { globcontrol.ringsetmode = saved; }
    int saved;
};
struct Model {
    explicit Model(int m) : saved(globcontrol.aromaticitymodel) { globcontrol.aromaticitymodel = m; }
    ~Model() { globcontrol.aromaticitymodel = saved; }
    int saved;
};

uint64_t rtype(Mol &m, zkit_chemobj *r) {
    PropValue *c = m.cell(R_TYPE, r, 1);
    return c ? c->u : 0;
}

zkit_chemobj_container *ring(zkit_chemobj *o) { return reinterpret_cast<zkit_chemobj_container *>(o); }

// (size, R_TYPE) of every ring, sorted.
std::vector<std::pair<int, int>> ringset(Mol &m) {
    std::vector<std::pair<int, int>> v;
    if (!ZBconstructRings(m.ens, nullptr)) return v;
    for (zkit_chemobj *o : m.rings()) v.push_back({static_cast<int>(ring(o)->nobjs), static_cast<int>(rtype(m, o))});
    std::sort(v.begin(), v.end());
    return v;
}

Graph cubane() {
    Graph g;
    for (int i = 0; i < 8; i++) g.add(6, 0, 1);
    for (int i = 0; i < 8; i++)
        for (int b = 0; b < 3; b++)
            if (i < (i ^ (1 << b))) g.bond(i, i ^ (1 << b));
    return g;
}

Graph bridged_benzene(int chain) {
    Graph g = zbfix::parse("C1=CC=CC=C1");
    int prev = 0;
    for (int i = 0; i < chain; i++) {
        int a = g.add(6, 0, 2);
        g.bond(prev, a);
        prev = a;
    }
    g.bond(prev, 1);
    return g;
}

using P = std::pair<int, int>;

// An explicit parameter list of the ring-system codes, of their default
// cycle count (the codes stay the same): the ring builder then asks for
// them as a property instead of making them itself, so that its values show
// afterwards whether the codes were made.
class CodesByProperty {
public:
    CodesByProperty() {
        zbmol::start();
        char **field = ZBgetPropParameterFieldPtr(ZBPROP(221));
        saved_ = field && *field ? strdup(*field) : nullptr;
        EXPECT_TRUE(field && ZBsetLongPropCompParameter(field, "ncycles", 32));
    }
    ~CodesByProperty() {
        ZBrestorePropParameters(ZBPROP(221), saved_, 1, 0);
        free(saved_);
    }
    CodesByProperty(const CodesByProperty &) = delete;
    CodesByProperty &operator=(const CodesByProperty &) = delete;

private:
    char *saved_;
};

// The most rings a structure may have raised far past any test's for the
// scope, and put back.
struct RoomForRings {
    int saved = globcontrol.maxrings;
    RoomForRings() { globcontrol.maxrings = 1 << 20; }
    ~RoomForRings() { globcontrol.maxrings = saved; }
    RoomForRings(const RoomForRings &) = delete;
    RoomForRings &operator=(const RoomForRings &) = delete;
};

}  // namespace

TEST(RingSets, TableByRingSetMode) {
    struct Case {
        const char *what;
        std::function<Graph()> make;
        std::vector<P> mode0, mode1;
    } cases[] = {
        {"benzene", [] { return zbfix::parse("C1=CC=CC=C1"); }, {{6, 3}}, {{6, 3}}},
        {"naphthalene", [] { return zbfix::parse("C1=CC=C2C=CC=CC2=C1"); }, {{6, 3}, {6, 3}},
         {{6, 3}, {6, 3}, {10, 8}}},
        {"norbornane", [] { return zbfix::parse("C1CC2CCC1C2"); }, {{5, 3}, {5, 3}},
         {{5, 3}, {5, 3}, {6, 2}}},
        {"adamantane", [] { return zbfix::parse("C1C2CC3CC1CC(C2)C3"); },
         {{6, 3}, {6, 3}, {6, 3}}, {{6, 2}, {6, 3}, {6, 3}, {6, 3}}},
        {"cubane", cubane, std::vector<P>(5, {4, 3}), {{4, 2}, {4, 3}, {4, 3}, {4, 3}, {4, 3}, {4, 3}}},
        {"spiro[4.4]nonane", [] { return zbfix::parse("C1CCC2(C1)CCCC2"); }, {{5, 3}, {5, 3}},
         {{5, 3}, {5, 3}}},
        {"cyclo-C1000", [] { return zbfix::cycloalkane(1000); }, {{1000, 3}}, {{1000, 3}}},
        {"bridged benzene", [] { return bridged_benzene(100); }, {{6, 3}, {102, 3}},
         {{6, 3}, {102, 3}, {106, 8}}},
    };
    for (auto &c : cases) {
        for (int mode : {0, 1}) {
            Mode md(mode);
            Mol m;
            zbfix::build(m, c.make(), false);
            EXPECT_EQ(ringset(m), mode ? c.mode1 : c.mode0) << c.what << " mode " << mode;
        }
    }
}

TEST(RingSets, C60) {
    Graph g = zbfix::c60();
    ASSERT_EQ(g.z.size(), 60u);
    ASSERT_EQ(g.bonds.size(), 90u);
    for (int mode : {0, 1}) {
        Mode md(mode);
        Mol m;
        zbfix::build(m, g, false);
        auto v = ringset(m);
        std::map<P, int> count;
        for (auto &p : v) count[p]++;
        EXPECT_EQ(count[P(5, 3)], 12);
        EXPECT_EQ(count[P(6, 3)], 19);
        EXPECT_EQ(count[P(6, 2)], mode ? 1 : 0);
        EXPECT_EQ(v.size(), mode ? 32u : 31u);
    }
}

// A ring of n cyclopropanes: n triangles, the large ring over their short
// sides and, through each triangle's third atom, one triple ring that holds
// the triangle (an envelope).  The simple paths around the ring double with
// every triangle; the rings come out alike at every size.
TEST(RingSets, RingOfCyclopropanes) {
    for (int n : {6, 20, 48, 100}) {
        std::string text = "C9";
        for (int i = 0; i < n; i++) text += "C1CC1";
        text += "C9";
        Mol m;
        zbfix::build(m, zbfix::parse(text), false);
        std::map<P, int> count;
        for (auto &p : ringset(m)) count[p]++;
        std::map<P, int> want{{P(3, 3), n}, {P(2 * n + 2, 3), 1}, {P(2 * n + 3, 8), n}};
        EXPECT_EQ(count, want) << n << " cyclopropanes";
    }
}

// Fused systems of thousands of rings, too large for the walk over their
// short cycles, take the general search, which meets each ring from several
// of its atoms: the smallest set has each ring once, as many as the system's
// cyclomatic number.  (Two lines of atoms joined by rungs: a polyacene, a
// strip of five- and seven-membered rings, and a brick wall of hexagons
// four rows high.)
TEST(RingSets, LargeFusedSystemsTakeEachSmallestRingOnce) {
    Mode md(0);
    RoomForRings room;
    // lines of len atoms, line j and j + 1 joined at the positions rung(j, i)
    // gives, bonded along each line
    auto wall = [](int lines, int len, auto rung) {
        Graph g;
        for (int k = 0; k < lines * len; k++) g.add(6, 0, -1);
        for (int j = 0; j < lines; j++)
            for (int i = 0; i + 1 < len; i++) g.bond(j * len + i, j * len + i + 1);
        for (int j = 0; j + 1 < lines; j++)
            for (int i = 0; i < len; i++)
                if (int to = rung(j, i); to >= 0) g.bond(j * len + i, (j + 1) * len + to);
        return g;
    };
    const struct {
        const char *name;
        Graph g;
        std::map<int, int> sizes;  // ring size -> count
    } cases[] = {
        {"polyacene", wall(2, 6001, [](int, int i) { return i % 2 ? -1 : i; }), {{6, 3000}}},
        {"five and seven", wall(2, 6001, [](int, int i) { return i % 4 == 0 ? i : i % 4 == 2 ? i - 1 : -1; }),
         {{5, 1500}, {7, 1500}}},
        {"brick wall", wall(5, 801, [](int j, int i) { return (i + j) % 2 ? -1 : i; }), {{6, 1598}}},
    };
    for (const auto &c : cases) {
        Mol m;
        zbfix::build(m, c.g, false);
        std::map<int, int> got;
        for (auto &p : ringset(m)) got[p.first]++;
        EXPECT_EQ(got, c.sizes) << c.name;
        int total = 0;
        for (auto &[size, n] : got) total += n;
        EXPECT_EQ(total, static_cast<int>(c.g.bonds.size() - c.g.z.size()) + 1) << c.name;
    }
}

// A structure whose smallest set would hold more rings than the most
// allowed (globcontrol.maxrings, 1,500 by default) has none, and the
// construction fails with its error; up to that many it has them all.  The
// count is the sum of the ring systems' cyclomatic numbers, whichever system
// passes the limit.
TEST(RingSets, NoMoreRingsThanTheMostAllowed) {
    Mode md(0);
    ASSERT_EQ(globcontrol.maxrings, 1500);
    auto acene = [](int rings, Graph g = Graph{}) {
        const int len = 2 * rings + 1, at = static_cast<int>(g.z.size());
        for (int k = 0; k < 2 * len; k++) g.add(6, 0, -1);
        for (int j = 0; j < 2; j++)
            for (int i = 0; i + 1 < len; i++) g.bond(at + j * len + i, at + j * len + i + 1);
        for (int i = 0; i < len; i += 2) g.bond(at + i, at + len + i);
        return g;
    };
    const struct {
        Graph g;
        int rings;  // -1: refused
    } cases[] = {
        {acene(1500), 1500},
        {acene(1501), -1},
        {acene(500, acene(1000)), 1500},
        {acene(501, acene(1000)), -1},
        {acene(1000, acene(501)), -1},
        {acene(1500, zbfix::parse("C1CC1")), -1},
        {acene(1499, zbfix::parse("C1CC1")), 1500},
        {acene(2, zbfix::parse("C1CC1")), 3},
    };
    for (size_t k = 0; k < std::size(cases); k++) {
        Mol m;
        zbfix::build(m, cases[k].g, false);
        ZBresetError(-1);
        zkit_control *r = ZBconstructRings(m.ens, nullptr);
        char text[256];
        const int code = ZBgetLastError(1, text, sizeof text);
        if (cases[k].rings < 0) {
            EXPECT_EQ(r, nullptr) << "case " << k;
            EXPECT_EQ(code, 420) << "case " << k;
            EXPECT_EQ(m.ens->r.n, 0u) << "case " << k;
        } else {
            ASSERT_NE(r, nullptr) << "case " << k << ": " << text;
            EXPECT_EQ(r->n, static_cast<uint32_t>(cases[k].rings)) << "case " << k;
        }
    }
}

// A list of so many rings that its triple step could take it past the most
// rings allowed is first made for the step alone and sorted only after it:
// where the step's rings fit (the limit just the rings of the whole list),
// the list is the one made with room for any number of rings, ring by ring
// with its atoms in their stored order and its type; where they do not
// (one fewer allowed), the ring-system codes order the list, and it holds
// the same rings.
TEST(RingSets, ListsNearTheMostRingsAllowedAsWithRoomForAny) {
    Mode md(1);
    struct MaxRings {
        int saved = globcontrol.maxrings;
        ~MaxRings() { globcontrol.maxrings = saved; }
    } restore;
    using Ring = std::pair<std::vector<int>, int>;  // atoms' input places in stored order, type
    auto list_of = [](const Graph &g, int most) {
        globcontrol.maxrings = most;
        Mol m;
        const std::vector<int> at = zbfix::build(m, g, false);
        std::vector<Ring> v;
        if (!ZBconstructRings(m.ens, nullptr)) return v;
        std::map<zkit_chemobj *, int> orig;
        for (size_t k = 0; k < at.size(); k++) orig[reinterpret_cast<zkit_chemobj *>(m[at[k]])] = static_cast<int>(k);
        for (zkit_chemobj *o : m.rings()) {
            Ring r{{}, static_cast<int>(rtype(m, o))};
            for (uint32_t i = 0; i < ring(o)->nobjs; i++) r.first.push_back(orig.at(ring(o)->objs[i]));
            v.push_back(r);
        }
        return v;
    };
    auto acene = [](int rings) {
        Graph g;
        const int len = 2 * rings + 1;
        for (int k = 0; k < 2 * len; k++) g.add(6, 0, -1);
        for (int j = 0; j < 2; j++)
            for (int i = 0; i + 1 < len; i++) g.bond(j * len + i, j * len + i + 1);
        for (int i = 0; i < len; i += 2) g.bond(i, len + i);
        return g;
    };
    const struct {
        const char *name;
        Graph g;
    } cases[] = {
        {"naphthalene", acene(2)},
        {"pentacene", acene(5)},
        {"acene of 60 rings", acene(60)},
        {"phenanthrene", zbfix::parse("C1=CC=C2C(=C1)C=CC1=CC=CC=C21")},
        {"cubane", cubane()},
    };
    for (const auto &c : cases) {
        const std::vector<Ring> any = list_of(c.g, 1 << 20);
        int smallest = 0;
        for (const Ring &r : any) smallest += r.second & 1;
        // (more rings in the smallest set than the step adds: the list is
        // made for the step first)
        ASSERT_GT(2 * smallest, static_cast<int>(any.size())) << c.name;
        EXPECT_EQ(list_of(c.g, static_cast<int>(any.size())), any) << c.name;
        std::vector<Ring> fewer = list_of(c.g, static_cast<int>(any.size()) - 1), all = any;
        for (auto *v : {&fewer, &all})
            for (Ring &r : *v) std::sort(r.first.begin(), r.first.end());
        std::sort(fewer.begin(), fewer.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(fewer, all) << c.name;
    }
}

// A thread's constructions give back the room a structure of over 65,536
// atoms (hydrogens counted) grew their arrays to when its construction ends:
// each construction of a sequence on one thread gives the ring sizes (or the
// failure) a construction of its structure alone on a fresh thread gives.
TEST(RingSets, ConstructionsAfterVeryLargeOnesAreUnchanged) {
    start();
    Mode md(0);
    std::string many;
    for (int i = 0; i < 2000; i++) many += "C1CC1";
    const std::string chain = "C1CC2CC1CC2" + std::string(25000, 'C') + "c1ccc2ccccc2c1" + std::string(300, 'C') +
                                  "C1CC1",
                      lots = many + std::string(20000, 'C'), small = "c1ccc2ccccc2c1C1CC1",
                      cage = "C12C3C4C1C5C2C3C45";
    const std::vector<const std::string *> order = {&chain, &lots, &chain, &small, &cage, &lots,
                                                    &small, &chain, &cage, &chain};
    auto sizes_of = [](const std::string &text) {
        std::vector<int> v;
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
        EXPECT_NE(ens, nullptr);
        if (!ens) return v;
        if (ZBconstructRings(ens, nullptr))
            for (zkit_chemobj *o = ens->r.first; o; o = o->next) v.push_back(static_cast<int>(ring(o)->nobjs));
        else
            v.push_back(-1);  // (refused)
        ZBresetError(-1);
        ZBdestroyEns(ens, nullptr);
        std::sort(v.begin(), v.end());
        return v;
    };
    std::map<const std::string *, std::vector<int>> alone;
    for (const std::string *t : order)
        if (!alone.count(t)) std::thread([&] { alone[t] = sizes_of(*t); }).join();
    EXPECT_EQ(alone[&chain], (std::vector<int>{3, 5, 5, 6, 6}));
    EXPECT_EQ(alone[&lots], std::vector<int>{-1});  // (more rings than allowed)
    EXPECT_EQ(alone[&cage], (std::vector<int>{4, 4, 4, 4, 4}));
    std::thread([&] {
        for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(sizes_of(*order[i]), alone[order[i]]) << "construction " << i;
    }).join();
}

// The arrays a construction grew stay with the thread for its next one, up
// to structures of 524,288 atoms (hydrogens included): given back, a large
// structure's next construction would fault them in again.  A larger one's
// go back to the heap when its construction ends.  1,200 prolines joined by
// chains of 50 carbons (69,601 heavy atoms, about 200,000 in all) leave the
// arrays (about 290 bytes a heavy atom), which the next construction finds
// and does not grow; joined by chains of 150 carbons (189,601 heavy atoms,
// about 560,000 in all) they leave little more than the structure's own,
// some 15 bytes a heavy atom.
// A second construction lists the rings of the first.
TEST(RingSets, LargeConstructionsKeepTheirArraysUpToABound) {
    if (!heap_is_counted()) GTEST_SKIP() << "the allocator does not tell what the heap holds";
    start();
    Mode md(0);
    struct Case {
        int units, chain;
        bool kept;
    };
    for (const Case c : {Case{1200, 50, true}, Case{1200, 150, false}}) {
        SCOPED_TRACE(c.chain);
        const std::string text = repeated("N1CCCC1C(=O)" + std::string(static_cast<size_t>(c.chain), 'C'), c.units) + "O";
        const size_t heavy = static_cast<size_t>((8 + c.chain) * c.units + 1);
        std::thread([&] {
            zkit_ens *warm = ZBdecodeSmilesString(nullptr, "c1ccc2ccccc2c1C1CC1", 0, nullptr, nullptr, nullptr);
            ASSERT_NE(warm, nullptr);
            EXPECT_NE(ZBconstructRings(warm, nullptr), nullptr);
            ZBdestroyEns(warm, nullptr);
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            EXPECT_EQ(ens->a.n > 524288u, !c.kept) << ens->a.n;
            auto sizes = [&] {
                std::map<uint32_t, int> m;
                if (ZBconstructRings(ens, nullptr))
                    for (zkit_chemobj *o = ens->r.first; o; o = o->next) m[ring(o)->nobjs]++;
                return m;
            };
            EXPECT_TRUE(ZBdestroyRings(ens, 0, nullptr));
            const size_t before = heap_in_use();
            const std::map<uint32_t, int> first = sizes();
            EXPECT_TRUE(ZBdestroyRings(ens, 0, nullptr));
            const size_t after = heap_in_use();
            if (c.kept)
                EXPECT_GT(after, before + 150 * heavy) << before << " -> " << after;
            else
                EXPECT_LT(after, before + 24 * heavy) << before << " -> " << after;
            EXPECT_EQ(first, (std::map<uint32_t, int>{{5, c.units}}));
            EXPECT_EQ(sizes(), first);
            EXPECT_TRUE(ZBdestroyRings(ens, 0, nullptr));
            EXPECT_LT(heap_in_use(), after + 24 * heavy) << "again: " << after << " -> " << heap_in_use();
            ZBresetError(-1);
            ZBdestroyEns(ens, nullptr);
        }).join();
    }
}

TEST(RingSets, NaphthaleneModeTwoHasTheKEnvelope) {
    Mode md(2);
    Mol m;
    zbfix::build(m, zbfix::parse("C1=CC=C2C=CC=CC2=C1"), false);
    EXPECT_EQ(ringset(m), (std::vector<P>{{6, 5}, {6, 5}, {10, 12}}));
}

TEST(RingSets, BenzeneRingOrder) {
    Mol m;
    zbfix::build(m, zbfix::parse("C1=CC=CC=C1"), false, {3, 5, 0, 2, 4, 1});
    ASSERT_TRUE(ZBconstructRings(m.ens, nullptr));
    auto rings = m.rings();
    ASSERT_EQ(rings.size(), 1u);
    auto *r = ring(rings[0]);
    std::vector<long> labels;
    for (uint32_t i = 0; i < r->nobjs; i++) labels.push_back(m.get(A_LABEL, r->objs[i]));
    EXPECT_EQ(labels[0], 1);
    EXPECT_LT(labels[1], labels[5]);
    EXPECT_EQ(rtype(m, rings[0]), 3u);
}

// Constructing the rings of one structure again and again holds no more
// memory after the first few times: the candidate rings a thread keeps for
// the next construction come back to it once each, also those a search
// hands on to the basis (cubane and the two large rings are found by the
// general search, naphthalene by the short cycles).
TEST(RingSets, RepeatedConstructionsHoldNoMoreMemory) {
    auto in_use = [] {
        const struct mallinfo2 mi = mallinfo2();
        return mi.uordblks + mi.hblkhd;
    };
    const std::vector<std::pair<const char *, Graph>> cases{
        {"cubane", cubane()},
        {"rings of twelve and thirteen", zbfix::parse("C1CCCCCCCCCCC2CCCCCCCCCCC12")},
        {"naphthalene", zbfix::parse("c1ccc2ccccc2c1")},
    };
    for (const auto &[what, g] : cases) {
        Mol m;
        zbfix::build(m, g, false);
        auto construct = [&] { return ZBdestroyRings(m.ens, 0, nullptr) && ZBconstructRings(m.ens, nullptr); };
        for (int i = 0; i < 100; i++) ASSERT_TRUE(construct()) << what;
        const size_t before = in_use();
        for (int i = 0; i < 2000; i++) ASSERT_TRUE(construct()) << what;
        const size_t after = in_use();
        // A candidate kept for good per ring and construction: 384 KB and more.
        EXPECT_LT(after, before + 32 * 1024) << what << ": " << before << " -> " << after;
    }
}

TEST(RingSets, AcyclicGivesAnEmptySetUpList) {
    Mol m;
    zbfix::build(m, zbfix::parse("CCC(C)CO"), false);
    EXPECT_EQ(ZBconstructRings(m.ens, nullptr), &m.ens->r);
    EXPECT_EQ(m.ens->r.n, 0u);
    EXPECT_TRUE(m.ens->r.status.setup);
    EXPECT_TRUE(ZBneedValid(ZBPROP(R_TYPE), m.major(), nullptr, nullptr));
    EXPECT_EQ(m.eget(E_NRINGS), 0);
}

namespace {

// Sizes of a minimum cycle basis by brute force: every simple cycle (of
// at most maxlen atoms), by size, kept when independent over GF(2) of those
// kept.
std::vector<int> brute_force_mcb(const Graph &g, size_t maxlen = SIZE_MAX) {
    const int n = static_cast<int>(g.z.size());
    std::vector<std::vector<std::pair<int, int>>> adj(static_cast<size_t>(n));
    for (size_t e = 0; e < g.bonds.size(); e++) {
        adj[static_cast<size_t>(g.bonds[e].a)].push_back({g.bonds[e].b, static_cast<int>(e)});
        adj[static_cast<size_t>(g.bonds[e].b)].push_back({g.bonds[e].a, static_cast<int>(e)});
    }
    std::set<std::vector<int>> cycles;  // sorted edge sets
    std::vector<int> path, epath;
    std::vector<char> on(static_cast<size_t>(n), 0);
    std::function<void(int, int)> dfs = [&](int s, int v) {
        for (auto [w, e] : adj[static_cast<size_t>(v)]) {
            if (w == s && epath.size() >= 2) {
                std::vector<int> c = epath;
                c.push_back(e);
                std::sort(c.begin(), c.end());
                cycles.insert(c);
            }
            if (w <= s || on[static_cast<size_t>(w)] || epath.size() + 1 >= maxlen) continue;
            on[static_cast<size_t>(w)] = 1;
            epath.push_back(e);
            dfs(s, w);
            epath.pop_back();
            on[static_cast<size_t>(w)] = 0;
        }
    };
    for (int s = 0; s < n; s++) {
        on[static_cast<size_t>(s)] = 1;
        dfs(s, s);
        on[static_cast<size_t>(s)] = 0;
    }
    std::vector<std::vector<int>> sorted(cycles.begin(), cycles.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.size() < b.size(); });
    std::vector<std::vector<char>> basis;
    std::vector<int> sizes;
    const size_t E = g.bonds.size();
    for (auto &c : sorted) {
        std::vector<char> v(E, 0);
        for (int e : c) v[static_cast<size_t>(e)] ^= 1;
        for (auto &b : basis) {
            size_t p = static_cast<size_t>(std::find(b.begin(), b.end(), 1) - b.begin());
            if (v[p])
                for (size_t k = 0; k < E; k++) v[k] ^= b[k];
        }
        if (std::find(v.begin(), v.end(), 1) == v.end()) continue;
        // Keep the basis in echelon form by the first set position.
        size_t p = static_cast<size_t>(std::find(v.begin(), v.end(), 1) - v.begin());
        for (auto &b : basis)
            if (b[p])
                for (size_t k = 0; k < E; k++) b[k] ^= v[k];
        basis.push_back(v);
        sizes.push_back(static_cast<int>(c.size()));
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

const char *kPolycycles[] = {
    "C1=CC=C2C=CC=CC2=C1",           // naphthalene
    "C1=CC=C2C=C3C=CC=CC3=CC2=C1",   // anthracene
    "C1=CC=C2C(=C1)C=CC3=CC=CC=C32", // phenanthrene
    "C1CC2CCC1C2",                   // norbornane
    "C1CC2CCC1CC2",                  // bicyclo[2.2.2]octane
    "C1C2CC3CC1CC(C2)C3",            // adamantane
    "C1CCC2(C1)CCCC2",               // spiro
    "C12C3C4C1C5C2C3C45",            // cubane
    "C1CC2C1C3CCC23",                // fused four-rings
    "C1CC23CCC1CC2CC3",              // bridged tricycle
    "C1CC2(CC1)CC3(CC3)C2",          // spiro chain
    "C1C2C3C1C4C2C34",               // a cage
    "CN1CCC23C4=C5C=CC(O)=C4OC2C(O)C=CC3C1C5",  // morphine: its basis is kept for the coded pass
};

}  // namespace

TEST(RingSets, SSSRIsAMinimumCycleBasis) {
    Mode md(0);
    for (const char *text : kPolycycles) {
        Graph g = zbfix::parse(text);
        Mol m;
        zbfix::build(m, g, false);
        auto v = ringset(m);
        std::vector<int> sizes;
        for (auto &p : v) sizes.push_back(p.first);
        EXPECT_EQ(sizes, brute_force_mcb(g)) << text;
        // Cyclomatic number: ring bonds - ring atoms + components (all of the
        // fixture is ring system or chain; count over the ring atoms found).
        std::set<zkit_chemobj *> ratoms;
        for (zkit_chemobj *o : m.rings())
            for (uint32_t i = 0; i < ring(o)->nobjs; i++) ratoms.insert(ring(o)->objs[i]);
        EXPECT_GT(ratoms.size(), 0u) << text;
    }
}

TEST(RingSets, IndependentOfAtomAndBondOrder) {
    Mode md(1);
    std::vector<Graph> fixtures;
    for (const char *t : kPolycycles) fixtures.push_back(zbfix::parse(t));
    fixtures.push_back(zbfix::c60());
    for (const Graph &g : fixtures) {
        std::set<std::pair<std::set<int>, int>> first;
        std::set<std::set<int>> firstsets;
        std::multiset<std::pair<int, int>> firsttypes;
        for (unsigned seed = 0; seed < 4; seed++) {
            Mol m;
            auto perm = seed ? zbfix::shuffled(g.z.size(), seed) : std::vector<int>{};
            auto bperm = seed ? zbfix::shuffled(g.bonds.size(), seed + 100) : std::vector<int>{};
            std::vector<int> at = zbfix::build(m, g, false, perm, bperm);
            ASSERT_TRUE(ZBconstructRings(m.ens, nullptr));
            std::map<zkit_chemobj *, int> orig;
            for (size_t k = 0; k < at.size(); k++) orig[reinterpret_cast<zkit_chemobj *>(m[at[k]])] = static_cast<int>(k);
            std::multiset<std::pair<int, int>> types;
            std::set<std::pair<std::set<int>, int>> rings;
            for (zkit_chemobj *o : m.rings()) {
                auto *r = ring(o);
                std::set<int> s;
                for (uint32_t i = 0; i < r->nobjs; i++) s.insert(orig[r->objs[i]]);
                rings.insert({s, static_cast<int>(rtype(m, o))});
                // Stored order: lowest label first, then its lower neighbour.
                long l0 = m.get(A_LABEL, r->objs[0]);
                for (uint32_t i = 1; i < r->nobjs; i++) EXPECT_LT(l0, m.get(A_LABEL, r->objs[i]));
                EXPECT_LT(m.get(A_LABEL, r->objs[1]), m.get(A_LABEL, r->objs[r->nobjs - 1]));
            }
            std::set<std::set<int>> sets;
            for (auto &r : rings) sets.insert(r.first);
            for (auto &r : rings) types.insert({static_cast<int>(r.first.size()), r.second});
            if (seed == 0) {
                first = rings;
                firstsets = sets;
                firsttypes = types;
            } else {
                // Among symmetric rings the choice of the one that is not in
                // the smallest set may differ; sets and types may not.
                EXPECT_EQ(types, firsttypes) << seed;
                if (g.z.size() != 8 && g.z.size() != 60) {
                    EXPECT_EQ(sets, firstsets) << seed;
                }
            }
        }
    }
}

// The rings of g built in atom and bond order seed (0: as given), as sets of
// g's atom numbers in list order; with list, their sizes and types as well.
bool rings_in_order(const Graph &g, bool hydrogens, unsigned seed, std::vector<std::set<int>> &rings,
                    std::vector<P> *list) {
    Mol m;
    auto perm = seed ? zbfix::shuffled(g.z.size(), seed) : std::vector<int>{};
    auto bperm = seed ? zbfix::shuffled(g.bonds.size(), seed + 100) : std::vector<int>{};
    std::vector<int> at = zbfix::build(m, g, hydrogens, perm, bperm);
    if (!ZBconstructRings(m.ens, nullptr)) return false;
    std::map<zkit_chemobj *, int> orig;
    for (size_t k = 0; k < at.size(); k++) orig[reinterpret_cast<zkit_chemobj *>(m[at[k]])] = static_cast<int>(k);
    for (zkit_chemobj *o : m.rings()) {
        std::set<int> atoms;
        for (uint32_t i = 0; i < ring(o)->nobjs; i++) atoms.insert(orig.at(ring(o)->objs[i]));
        rings.push_back(atoms);
        if (list) list->push_back({static_cast<int>(ring(o)->nobjs), static_cast<int>(rtype(m, o))});
    }
    return true;
}

// Strips of fused rings with up to a few hundred bonds, whose smallest
// rings are found by the short cycles: with the bonds in shuffled orders a
// cycle's edges lie words apart in the elimination, and its reduction runs
// over rows that end in other words than it began.  A ladder of squares
// closed by a ring of seven has six-cycles that depend on the squares, as
// does the ladder beside a strip in one structure (one component's rows
// left over would decide the other's).  Each construction follows the
// last on one thread.
TEST(RingSets, StripsAreMinimumCycleBasesInAnyBondOrder) {
    Mode md(0);
    auto strip = [](Graph &g, int lines, int len, auto rung) {
        const int at = static_cast<int>(g.z.size());
        for (int k = 0; k < lines * len; k++) g.add(6, 0, -1);
        for (int j = 0; j < lines; j++)
            for (int i = 0; i + 1 < len; i++) g.bond(at + j * len + i, at + j * len + i + 1);
        for (int j = 0; j + 1 < lines; j++)
            for (int i = 0; i < len; i++)
                if (int to = rung(j, i); to >= 0) g.bond(at + j * len + i, at + (j + 1) * len + to);
        return at;
    };
    auto acene = [&](Graph &g, int rings) { strip(g, 2, 2 * rings + 1, [](int, int i) { return i % 2 ? -1 : i; }); };
    auto ladder_with_seven = [&](Graph &g, int squares) {
        const int at = strip(g, 2, squares + 1, [](int, int i) { return i; });
        int prev = at + squares;
        for (int k = 0; k < 5; k++) {
            const int a = g.add(6, 0, -1);
            g.bond(prev, a);
            prev = a;
        }
        g.bond(prev, at + 2 * squares + 1);
    };
    auto make = [](auto f) {
        Graph g;
        f(g);
        return g;
    };
    const struct {
        const char *what;
        Graph g;
    } cases[] = {
        {"polyacene of 24 rings", make([&](Graph &g) { acene(g, 24); })},
        {"five- and seven-rings", make([&](Graph &g) {
             strip(g, 2, 41, [](int, int i) { return i % 4 == 0 ? i : i % 4 == 2 ? i - 1 : -1; });
         })},
        {"three lines of hexagons", make([&](Graph &g) { strip(g, 3, 15, [](int j, int i) { return (i + j) % 2 ? -1 : i; }); })},
        {"squares closed by a seven-ring", make([&](Graph &g) { ladder_with_seven(g, 40); })},
        {"naphthalene", zbfix::parse("C1=CC=C2C=CC=CC2=C1")},
        {"squares and a polyacene", make([&](Graph &g) {
             ladder_with_seven(g, 30);
             acene(g, 14);
         })},
    };
    for (const auto &c : cases) {
        // (no ring past seven atoms: the cycles up to seven make the basis,
        // as many as the cyclomatic number)
        const std::vector<int> expected = brute_force_mcb(c.g, 7);
        std::vector<size_t> comp(c.g.z.size());
        std::iota(comp.begin(), comp.end(), size_t{0});
        auto find = [&](size_t v) {
            while (comp[v] != v) v = comp[v] = comp[comp[v]];
            return v;
        };
        for (const auto &b : c.g.bonds) comp[find(static_cast<size_t>(b.a))] = find(static_cast<size_t>(b.b));
        size_t parts = 0;
        for (size_t v = 0; v < comp.size(); v++) parts += find(v) == v;
        ASSERT_EQ(expected.size(), c.g.bonds.size() - c.g.z.size() + parts) << c.what;
        std::set<std::set<int>> first;
        for (unsigned seed = 0; seed < 4; seed++) {
            std::vector<std::set<int>> rings;
            ASSERT_TRUE(rings_in_order(c.g, false, seed, rings, nullptr)) << c.what;
            std::vector<int> sizes;
            for (const auto &r : rings) sizes.push_back(static_cast<int>(r.size()));
            std::sort(sizes.begin(), sizes.end());
            EXPECT_EQ(sizes, expected) << c.what << ", order " << seed;
            const std::set<std::set<int>> sets(rings.begin(), rings.end());
            if (seed == 0)
                first = sets;
            else
                EXPECT_EQ(sets, first) << c.what << ", order " << seed;
        }
    }
}

// The ring list's order is the structure's, whatever the order of the input
// atoms and bonds, with hydrogens left implicit or made atoms: rings of one
// size go by their atoms' structure keys, in structures of isolated rings
// (of one size and of several), of fused rings and of both, and next to
// atoms of four, five and six neighbours (whose neighbours' keys are put in
// order each their own way).
TEST(RingSets, ListOrderIndependentOfAtomOrder) {
    Mode md(1);
    const char *cases[] = {
        "C1=CC=CC=C1CCC1=CC=NC=C1",       // benzene and pyridine
        "C1CC1CC1CCCC1OC1CCOC1",          // a three-ring and two five-rings
        "C1CCC1CC1CCCCC1CC1CCCCCC1",      // four-, six- and seven-ring
        "C1=CC=C2C=CC=CC2=C1CCC1CCNCC1",  // naphthalene and piperidine
        "O=C1CCC(CC1)C1=CC=C(C=C1)N1CCCC1",  // two six-rings and a five-ring
        "CC(C)(C1CCCCC1)C1CCNCC1",           // a carbon of four neighbours
        "FP(F)(F)(C1CCCCC1)C1CCOCC1",        // a phosphorus of five
        "FS(F)(F)(F)(C1CCCCC1)C1CCNCC1",     // a sulphur of six
        "FS(F)(F)(F)(F)C1CCC(CC1)C1CCCCN1",  // six, two bonds from the rings
    };
    for (const char *text : cases)
        for (bool hydrogens : {false, true}) {
            const Graph g = zbfix::parse(text);
            std::vector<std::set<int>> first;
            for (unsigned seed = 0; seed < 4; seed++) {
                std::vector<std::set<int>> rings;
                ASSERT_TRUE(rings_in_order(g, hydrogens, seed, rings, nullptr)) << text;
                if (seed == 0)
                    first = rings;
                else
                    EXPECT_EQ(rings, first) << text << (hydrogens ? " with hydrogens" : "") << ", order " << seed;
            }
        }
}

// The rings the triple step adds in ring-set mode 1 follow the smallest
// set in the list: first those that hold no smaller ring (type 2), then the
// envelopes (type 8), in any atom order.
TEST(RingSets, TripleRingsListedAfterTheSmallestSet) {
    Mode md(1);
    struct Case {
        const char *text;
        std::vector<P> list;   // (size, type) in list order
        std::vector<P> hlist = {};  // the same with hydrogen atoms, when it differs
    } cases[] = {
        {"C1CC2CCC1C2", {{5, 3}, {5, 3}, {6, 2}}},                         // a bridge
        {"C12NCC(C1)C3C2C3", {{3, 3}, {5, 3}, {5, 3}, {6, 2}, {6, 8}}},    // a bridge and an envelope
        {"C1=CC=C2C=CC=CC2=C1", {{6, 3}, {6, 3}, {10, 8}}},                // one envelope
        {"C1=CC=C2C(=C1)C=CC1=CC=CC=C21", {{6, 3}, {6, 3}, {6, 3}, {10, 8}, {10, 8}}},
        {"C1CC2CC1C1CCCCC21", {{5, 3}, {5, 3}, {6, 3}, {6, 2}, {9, 8}}},
        // three rings on one bond: the envelopes in the order the keys give
        // (with hydrogen atoms, other keys)
        {"C1=CCC23C1(CCCC2)CC=C3", {{5, 3}, {5, 3}, {6, 3}, {9, 8}, {9, 8}, {8, 8}},
         {{5, 3}, {5, 3}, {6, 3}, {8, 8}, {9, 8}, {9, 8}}},
        {"C1C23CNCC2(CC=C1)CCCC3", {{5, 3}, {6, 3}, {6, 3}, {10, 8}, {9, 8}, {9, 8}}},
    };
    for (const Case &c : cases)
        for (bool hydrogens : {false, true}) {
            const Graph g = zbfix::parse(c.text);
            for (unsigned seed = 0; seed < 4; seed++) {
                std::vector<std::set<int>> rings;
                std::vector<P> list;
                ASSERT_TRUE(rings_in_order(g, hydrogens, seed, rings, &list)) << c.text;
                EXPECT_EQ(list, hydrogens && !c.hlist.empty() ? c.hlist : c.list) << c.text << ", order " << seed << (hydrogens ? " with hydrogens" : "");
            }
        }
}

// A triple whose shortest path is longer than its bound where the triple
// step first meets its atom, and within it when the step comes back, as
// rings it added after that meeting hold the triple's bonds: its ring, of
// 13 atoms, is listed too, in any atom order.
TEST(RingSets, TripleRingsWhoseBoundRisesAfterTheirAtomIsMet) {
    Mode md(1);
    const Graph g = zbfix::parse("C123C4(C5(C(CC)(CC1)C)C16C7(C(C)(CC1)CC(CC4(C(CCC2C)CC5(C(C6C)(C)C)CC3C)C)C7)CC)C");
    const std::vector<int> sizes = {5, 5, 5, 6, 6, 6, 7, 8, 8, 8, 9, 9, 10, 10, 11, 11, 11, 13};
    for (unsigned seed = 0; seed < 4; seed++) {
        std::vector<std::set<int>> rings;
        std::vector<P> list;
        ASSERT_TRUE(rings_in_order(g, false, seed, rings, &list));
        std::vector<int> got;
        for (const P &r : list) got.push_back(r.first);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, sizes) << "order " << seed;
    }
}

// A hydrogen atom with one bond is counted at its neighbour by ring
// perception; one that also holds a hydrogen bond (never a ring bond) is an
// atom of its own there.  Both have the keys of a hydrogen atom, so the
// rings of one size come in the same list order either way.
TEST(RingSets, CountedHydrogensOrderRingsAsHydrogenAtoms) {
    Mode md(1);
    const char *cases[] = {
        "C1=CC=CC=C1CCC1=CC=NC=C1",
        "O=C1CCC(CC1)C1=CC=C(C=C1)N1CCCC1",
        "C1CCC(CC1)C1CCNCC1",
        "C1=CC=C(C=C1)C1=CC=CC=C1C1CCCCC1",
        "C1=CC=C2C(=C1)C=CC1=CC=CC=C12",
        "C1CCC2C(C1)CCC1C2CCC2CCCC12",
        "C1CCC2(CC1)CCC1(CC2)CCCC1",
        "OC1CC(N)C1CC1CC(O)C1C",
        "C1CC1C(C1CC1)C1CC1N",
    };
    for (const char *text : cases) {
        const Graph g = zbfix::parse(text);
        std::vector<std::vector<int>> lists[2];
        for (int bonded = 0; bonded < 2; bonded++) {
            Mol m;
            const std::vector<int> at = zbfix::build(m, g, true);
            const int n = static_cast<int>(m.atoms.size());
            if (bonded)  // (the hydrogen atoms come after the others)
                for (int h = static_cast<int>(g.z.size()); h < n; h++) m.bond(h, m.atom(8), 1, HBOND);
            ASSERT_TRUE(ZBconstructRings(m.ens, nullptr)) << text;
            std::map<zkit_chemobj *, int> orig;
            for (size_t k = 0; k < at.size(); k++) orig[reinterpret_cast<zkit_chemobj *>(m[at[k]])] = static_cast<int>(k);
            for (zkit_chemobj *o : m.rings()) {
                std::vector<int> atoms;
                for (uint32_t i = 0; i < ring(o)->nobjs; i++) atoms.push_back(orig.at(ring(o)->objs[i]));
                atoms.push_back(-static_cast<int>(rtype(m, o)));
                lists[bonded].push_back(atoms);
            }
        }
        EXPECT_FALSE(lists[0].empty()) << text;
        EXPECT_EQ(lists[0], lists[1]) << text;
    }
}

// Ring systems of two independent rings: two rings through one atom, and
// three paths between two atoms (bridged and fused), with paths of equal
// and of different lengths, rings beyond ten atoms and a system whose
// rings tie; and of three (fused, bridged, spiro, a cage with more
// smallest rings than independent ones).  The list (size and type of each ring, in list order) is the
// one given, and its rings are the same atoms whatever the atom order (rings
// alike by symmetry go by label, so their order follows the atoms').
TEST(RingSets, SmallRingSystemsListedAlikeInAnyAtomOrder) {
    Mode md(1);
    const struct {
        const char *text;
        std::vector<P> rings;
    } cases[] = {
        {"C1C2CC12", {{3, 3}, {3, 3}, {4, 8}}},                              // bicyclobutane
        {"C1CC2CCC1C2", {{5, 3}, {5, 3}, {6, 2}}},                           // norbornane
        {"C1CC2CCC1CC2", {{6, 3}, {6, 3}, {6, 2}}},                          // three equal paths
        {"C1=CC=C2C=CC=CC2=C1", {{6, 3}, {6, 3}, {10, 8}}},                  // naphthalene
        {"C1CCC2CCCC2C1", {{5, 3}, {6, 3}, {9, 8}}},                         // hydrindane
        {"C1CC2CCCC(C1)CCC2", {{8, 3}, {8, 3}, {8, 2}}},                     // bicyclo[3.3.3]
        {"C1CCC2CCCCC(C1)C2", {{7, 3}, {7, 3}, {10, 2}}},                    // third ring of ten
        {"C1CCCC2CCCCCC(C1)C2", {{8, 3}, {8, 3}, {12, 2}}},                  // third ring of twelve
        {"C1CCCCCCCC2CCCCCCCCC(C1)C2", {{11, 3}, {12, 3}, {19, 2}}},         // rings past ten
        {"C1CCC2CCCCC2CC1", {{6, 3}, {7, 3}, {11, 8}}},                      // fused six and seven
        {"C1CCC2(C1)CCCC2", {{5, 3}, {5, 3}}},                               // spiro, equal rings
        {"C1CCC2(C1)CCCCC2", {{5, 3}, {6, 3}}},
        {"C1CCC2(C1)CCCCCCCCCCC2", {{5, 3}, {12, 3}}},                       // spiro, a ring past ten
        {"C1CCCCC2(CCCCC1)CCCCCC2", {{7, 3}, {11, 3}}},
        {"C1CC2CC1C1=CC=CC=C21", {{5, 3}, {5, 3}, {6, 3}, {6, 2}, {9, 8}}},  // three rings
        {"N1C=NC2=C1C=CC=C2", {{5, 3}, {6, 3}, {9, 8}}},                     // benzimidazole
        {"C1=CC=C2C(=C1)C=CC1=CC=CC=C12", {{6, 3}, {6, 3}, {6, 3}, {10, 8}, {10, 8}}},  // phenanthrene
        {"C1=CC=C2C=C3C=CC=CC3=CC2=C1", {{6, 3}, {6, 3}, {6, 3}, {10, 8}, {10, 8}}},    // anthracene
        {"C1=CC=C2C(=C1)NC1=CC=CC=C12", {{5, 3}, {6, 3}, {6, 3}, {9, 8}, {9, 8}}},      // carbazole
        {"C1C2CC3CC1CC(C2)C3", {{6, 3}, {6, 3}, {6, 3}, {6, 2}}},                        // adamantane
        {"C1CC2CCC3CCCC1C23", {{5, 3}, {5, 3}, {6, 3}, {8, 8}, {9, 8}, {9, 8}}},
        {"C1CC23CCC1(CC2)CC3", {{6, 3}, {6, 3}, {6, 3}, {6, 2}, {6, 2}, {6, 2}}},
        {"C1CC2(C1)CC1(C2)CC1", {{3, 3}, {4, 3}, {4, 3}}},
        {"C1CCC2(CC1)CCC1(CC2)CCCC1", {{5, 3}, {6, 3}, {6, 3}}},                         // dispiro
    };
    for (const auto &c : cases)
        for (bool hydrogens : {false, true}) {
            const Graph g = zbfix::parse(c.text);
            std::vector<std::set<int>> first;
            for (unsigned seed = 0; seed < 4; seed++) {
                std::vector<std::set<int>> rings;
                std::vector<P> list;
                ASSERT_TRUE(rings_in_order(g, hydrogens, seed, rings, &list)) << c.text;
                EXPECT_EQ(list, c.rings) << c.text << (hydrogens ? " with hydrogens" : "") << ", order " << seed;
                std::sort(rings.begin(), rings.end());
                if (seed == 0)
                    first = rings;
                else
                    EXPECT_EQ(rings, first) << c.text << (hydrogens ? " with hydrogens" : "") << ", order " << seed;
            }
        }
}

TEST(RingSets, RingSystemCodesOnlyWhereTheyChooseRings) {
    // The ring-system atom codes are computed only where a choice between
    // rings of equal size can change which rings are found: the cages have
    // more smallest cycles than independent rings.
    struct Case {
        const char *what;
        std::function<Graph()> make;
        bool coded;
    } cases[] = {
        {"benzene", [] { return zbfix::parse("C1=CC=CC=C1"); }, false},
        {"biphenyl", [] { return zbfix::parse("C1=CC=C(C=C1)C2=CC=CC=C2"); }, false},
        {"naphthalene", [] { return zbfix::parse("C1=CC=C2C=CC=CC2=C1"); }, false},
        {"indole", [] { return zbfix::parse("C1=CC=C2C(=C1)C=CN2"); }, false},
        {"phenanthrene", [] { return zbfix::parse("C1=CC=C2C(=C1)C=CC3=CC=CC=C32"); }, false},
        {"norbornane", [] { return zbfix::parse("C1CC2CCC1C2"); }, false},
        {"spiro[4.4]nonane", [] { return zbfix::parse("C1CCC2(C1)CCCC2"); }, false},
        {"bicyclo[2.2.2]octane", [] { return zbfix::parse("C1CC2CCC1CC2"); }, true},
        {"adamantane", [] { return zbfix::parse("C1C2CC3CC1CC(C2)C3"); }, true},
        {"cubane", cubane, true},
        {"C60", zbfix::c60, true},
    };
    CodesByProperty asked;
    for (auto &c : cases) {
        for (int mode : {0, 1}) {
            Mode md(mode);
            Mol m;
            zbfix::build(m, c.make(), false);
            ASSERT_TRUE(ZBconstructRings(m.ens, nullptr)) << c.what;
            const bool coded = ZBneedValid(ZBPROP(221), m.major(), nullptr, nullptr) != 0;
            EXPECT_EQ(coded, c.coded) << c.what << " mode " << mode;
        }
    }
    // Envelope modes pair the rings in list order: fused systems are coded.
    Mode md(2);
    Mol m;
    zbfix::build(m, zbfix::parse("C1=CC=C2C=CC=CC2=C1"), false);
    ASSERT_TRUE(ZBconstructRings(m.ens, nullptr));
    EXPECT_TRUE(ZBneedValid(ZBPROP(221), m.major(), nullptr, nullptr));
}

// A polyacene as written column by column, ring numbers taken again.
std::string polyacene_smiles(int rings) {
    std::string s = "C=1C=CC=2C(C=1)=C";
    for (int k = 1; k + 1 < rings; k++) s += k % 2 ? "C=1C(C=2)=C" : "C=2C(C=1)=C";
    return s + ((rings - 2) % 2 ? "C=CC=1" : "C=CC=2");
}

TEST(RingSets, LongStripsCodedWhereTheirShortCyclesCannotBeCounted) {
    // Too long for the short walk, a polyacene's basis comes from the
    // longer one, not marked the only one: its short cycles are counted
    // then, in at most 200,000 steps of the walk, and where the count gives
    // up the ring-system codes order the rings.  With its atoms in this
    // order, the walk over 1,325 rings takes no more steps, over 1,326 more.
    Mode md(0);
    CodesByProperty asked;
    for (auto [rings, coded] : {std::pair{250, false}, {1325, false}, {1326, true}}) {
        const std::string smi = polyacene_smiles(rings);
        zbsmi::Smiles s(smi.c_str());
        ASSERT_NE(s.ens, nullptr) << rings;
        ASSERT_TRUE(ZBconstructRings(s.ens, nullptr)) << rings;
        EXPECT_EQ(s.ens->r.n, static_cast<uint32_t>(rings)) << rings;
        EXPECT_EQ(ZBneedValid(ZBPROP(221), s.major(), nullptr, nullptr) != 0, coded) << rings;
    }
}

namespace {

// The ring-system codes of every atom of a structure as the property gives
// them (none when it cannot), and as ring_codes makes them from the ring
// atoms of the framework property.
std::vector<uint64_t> property_codes(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    std::vector<uint64_t> v;
    if (!ZBneed(ZBPROP(221), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac)) return v;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(zkprop::getu(pac, o));
    return v;
}
std::vector<uint64_t> own_codes(zkit_ens *ens) {
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess el, bt, fw;
    ZBinitPacs(nullptr, &el, &bt, &fw, nullptr);
    std::vector<uint64_t> v;
    if (!ZBneed(ZBPROP(A_ELEMENT), major, 0, nullptr, &el) || !ZBneed(ZBPROP(B_TYPE), major, 0, nullptr, &bt) ||
        !ZBneed(ZBPROP(80), major, 0, nullptr, &fw))
        return v;
    std::vector<zkit_atom *> atoms;
    std::map<const zkit_atom *, int> place;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        place[reinterpret_cast<zkit_atom *>(o)] = static_cast<int>(atoms.size());
        atoms.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    auto ring = [&](const zkit_atom *a) {
        auto it = place.find(a);
        return it != place.end() && zkprop::geti(fw, a) == 0 ? it->second : -1;
    };
    zbhash::RingCodeRoom room;
    v.resize(atoms.size());
    zbhash::ring_codes(atoms.data(), atoms.size(), ring, el, bt, room, v.data());
    return v;
}

// A random polycyclic graph: a ring, then paths of zero to three atoms
// between ring atoms met so far (fused, bridged and spiro systems), some
// chain atoms, random elements and charges.
Graph random_rings(std::mt19937 &rng) {
    Graph g;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int elements[] = {6, 6, 6, 6, 7, 8, 16, 5, 14};
    auto add = [&]() { return g.add(elements[pick(9)], pick(6) == 0 ? pick(3) - 1 : 0, pick(3)); };
    const int first = 3 + pick(5);
    for (int i = 0; i < first; i++) add();
    for (int i = 0; i < first; i++) g.bond(i, (i + 1) % first);
    const int paths = 1 + pick(4);
    for (int p = 0; p < paths; p++) {
        const int n = static_cast<int>(g.z.size());
        const int a = pick(n), len = pick(4);
        int b = pick(n);
        if (len == 0 && b == a) b = (a + 1) % n;
        int prev = a;
        for (int k = 0; k < len; k++) {
            const int x = add();
            g.bond(prev, x);
            prev = x;
        }
        if (len == 0) {
            bool there = false;
            for (const auto &bd : g.bonds) there = there || (bd.a == a && bd.b == b) || (bd.a == b && bd.b == a);
            if (there) continue;
        }
        g.bond(prev, b);
    }
    const int chains = pick(3);
    for (int c = 0; c < chains; c++) g.bond(pick(static_cast<int>(g.z.size())), add());
    return g;
}

// The rings ZBconstructRings lists, each as its atoms' places in order, and
// their types.
std::vector<std::vector<int>> ring_list(zkit_ens *ens) {
    std::vector<std::vector<int>> v;
    if (!ZBconstructRings(ens, nullptr)) return v;
    std::map<const zkit_chemobj *, int> place;
    int k = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) place[o] = k++;
    PropAccess rt;
    ZBinitPac(&rt, nullptr);
    ZBneed(ZBPROP(R_TYPE), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &rt);
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
        std::vector<int> r;
        for (uint32_t i = 0; i < ring(o)->nobjs; i++) r.push_back(place[ring(o)->objs[i]]);
        r.push_back(-1 - static_cast<int>(zkprop::getu(rt, o)));
        v.push_back(r);
    }
    return v;
}

bool codes_valid(zkit_ens *ens) { return ZBneedValid(ZBPROP(221), reinterpret_cast<zkit_majorobj *>(ens), nullptr, nullptr) != 0; }

Graph ring_case(const char *text) { return zbfix::parse(text); }

const char *const kCodedCases[] = {
    "C1CC2CCC1CC2",                 // bicyclo[2.2.2]octane
    "C1C2CC3CC1CC(C2)C3",           // adamantane
    "C1N2CC3CC1CN(C2)C3",           // diaza-adamantane
    "C1CC23CCC1(CC2)CC3",           // propellane
    "C1CN2CCC1CC2",                 // quinuclidine
    "C1CC2CC3CCC1CC(C2)C3",         // a tricyclic cage
    "O1CC2CC3CC1CC(C2)N3",
};

}  // namespace

TEST(RingSystemCodes, MadeHereAsThePropertyMakesThem) {
    // The codes made from the framework's ring atoms are those of the
    // property, bit for bit: fused, bridged and spiro systems, heteroatoms,
    // charges, isotopes, hydrogens explicit or not, and random systems.
    const char *texts[] = {
        "C1=CC=C2C=CC=CC2=C1", "C1=CC=C2C(=C1)C=CN2", "C1CC2CCC1C2", "C1CCC2(C1)CCCC2", "C1CC2CCC3CCCC1C23",
        "CN1CCC23C4C1CC5=C2C(=C(C=C5)O)OC3C(C=C4)O", "[13CH2]1[NH2+]C2CC1[15NH]C2", "C1=CC=C2C(=C1)C3=CC=CC=C3[N-]2",
        "[2H]C1([2H])CC2(CC1)C1CC2C1", "O=C1NC2=CC=CC=C2C2=C1C=CS2", "C1C[Si]2(CC1)CC[Si]1(CC1)C2",
    };
    int compared = 0;
    for (const char *t : texts) {
        zbsmi::Smiles s(t);
        ASSERT_NE(s.ens, nullptr) << t;
        const std::vector<uint64_t> own = own_codes(s.ens), prop = property_codes(s.ens);
        ASSERT_FALSE(prop.empty()) << t;
        EXPECT_EQ(own, prop) << t;
        compared++;
    }
    for (const char *t : kCodedCases)
        for (bool hydrogens : {false, true}) {
            Mol m;
            zbfix::build(m, ring_case(t), hydrogens);
            m.set(A_ISOTOPE, m[0], 13);
            const std::vector<uint64_t> own = own_codes(m.ens), prop = property_codes(m.ens);
            ASSERT_FALSE(prop.empty()) << t;
            EXPECT_EQ(own, prop) << t << (hydrogens ? " with hydrogens" : "");
        }
    std::mt19937 rng(29);
    for (int k = 0; k < 300; k++) {
        const Graph g = random_rings(rng);
        Mol m;
        zbfix::build(m, g, k % 2 == 0);
        const std::vector<uint64_t> own = own_codes(m.ens), prop = property_codes(m.ens);
        ASSERT_FALSE(prop.empty()) << k;
        EXPECT_EQ(own, prop) << "random structure " << k;
        int nonzero = 0;
        for (uint64_t c : prop) nonzero += c != 0;
        EXPECT_GT(nonzero, 2) << k;
    }
}

TEST(RingSystemCodes, RingsAsWithThePropertysCodes) {
    // Where the codes order the rings, the rings made with the builder's own
    // codes are those made with the property's (asked for first, it is read
    // instead), in order and with their types, in every ring-set mode; and
    // the builder leaves neither the codes nor the framework behind.
    std::vector<Graph> graphs;
    for (const char *t : kCodedCases) graphs.push_back(ring_case(t));
    graphs.push_back(cubane());
    graphs.push_back(zbfix::c60());
    std::mt19937 rng(7);
    for (int k = 0; k < 400; k++) graphs.push_back(random_rings(rng));
    int coded = 0;
    for (size_t k = 0; k < graphs.size(); k++)
        for (int mode : {0, 1, 2}) {
            Mode md(mode);
            const bool hydrogens = k % 3 == 0;
            Mol own, prop, asked;
            zbfix::build(own, graphs[k], hydrogens);
            zbfix::build(prop, graphs[k], hydrogens);
            zbfix::build(asked, graphs[k], hydrogens);
            ASSERT_FALSE(property_codes(prop.ens).empty()) << k;
            const auto mine = ring_list(own.ens), theirs = ring_list(prop.ens);
            ASSERT_FALSE(mine.empty()) << k;
            EXPECT_EQ(mine, theirs) << "structure " << k << " mode " << mode;
            EXPECT_FALSE(codes_valid(own.ens)) << k;
            EXPECT_FALSE(ZBneedValid(ZBPROP(80), own.major(), nullptr, nullptr)) << k;
            CodesByProperty by;
            ASSERT_FALSE(ring_list(asked.ens).empty()) << k;
            coded += codes_valid(asked.ens);
        }
    // (the codes decided something in many of them)
    EXPECT_GT(coded, 100);
}

TEST(RingSystemCodes, PropertyWhereOwnCodesCouldDiffer) {
    // The builder asks for the property wherever the codes it would make
    // could differ from it: a parameter list of the codes, the framework
    // held already, an atom not of type 1, a bond of more than two atoms
    // among the ring bonds.  Its rings are then those of the property.
    auto rings_by_property = [](const std::function<void(Mol &)> &prepare, bool expect) {
        Mol m, ref;
        zbfix::build(m, cubane(), true);
        zbfix::build(ref, cubane(), true);
        prepare(m);
        prepare(ref);
        property_codes(ref.ens);
        const auto mine = ring_list(m.ens);
        EXPECT_FALSE(mine.empty());
        EXPECT_EQ(mine, ring_list(ref.ens));
        EXPECT_EQ(codes_valid(m.ens), expect);
    };
    // (without any, the builder makes them)
    rings_by_property([](Mol &) {}, false);
    {
        CodesByProperty by;
        rings_by_property([](Mol &) {}, true);
    }
    rings_by_property([](Mol &m) { ASSERT_TRUE(m.need(80)); }, true);
    // (framework values of the caller's own: the property reads them)
    rings_by_property(
        [](Mol &m) {
            for (int i = 0; i < 8; i++) m.set(80, m[i], i == 3 ? 1 : 0);
        },
        true);
    rings_by_property([](Mol &m) { m.bond(0, m.atom(6, 0, 2)); }, true);
    rings_by_property([](Mol &m) { m.bond(0, m.atom(6, 0, 16)); }, true);
    // (a bond of three atoms away from the rings)
    rings_by_property(
        [](Mol &m) {
            const int x = m.atom(6), y = m.atom(6), z = m.atom(6);
            zkit_bond *b = m.bond(x, y);
            ASSERT_NE(ZBaddAtomToBond(b, m[z], nullptr, 0), nullptr);
            m.refresh();
        },
        true);
}

TEST(RingSystemCodes, WalkBondsBeyondTheRingBondTypes) {
    // A bond type the codes walk over but the ring search does not (a
    // dative bond when only normal bonds make rings) joins the codes'
    // neighbours, not the ring atoms: the builder's codes count it as the
    // property does.
    const int saved = globcontrol.ringbondtypes;
    globcontrol.ringbondtypes = NORMAL;
    for (const char *t : kCodedCases) {
        Mol own, prop;
        for (Mol *m : {&own, &prop}) {
            zbfix::build(*m, ring_case(t), false);
            m->bond(0, 4, 1, DATIVE);
        }
        EXPECT_EQ(own_codes(own.ens), property_codes(own.ens)) << t;
        Mol fresh;
        zbfix::build(fresh, ring_case(t), false);
        fresh.bond(0, 4, 1, DATIVE);
        ASSERT_FALSE(property_codes(prop.ens).empty());
        const auto mine = ring_list(fresh.ens);
        EXPECT_FALSE(mine.empty()) << t;
        EXPECT_EQ(mine, ring_list(prop.ens)) << t;
        EXPECT_FALSE(codes_valid(fresh.ens)) << t;
    }
    globcontrol.ringbondtypes = saved;
}

TEST(RingUtilities, CompareRings) {
    Mol m;
    zbfix::build(m, zbfix::parse("C1CCC2(C1)CCCC2"), false);
    ASSERT_TRUE(ZBconstructRings(m.ens, nullptr));
    auto rs = m.rings();
    ASSERT_EQ(rs.size(), 2u);
    auto *a = ring(rs[0]), *b = ring(rs[1]);
    auto atoms = [](zkit_chemobj_container *r) { return reinterpret_cast<zkit_atom **>(r->objs); };
    EXPECT_EQ(ZBcompareRings(5, atoms(a), 5, atoms(b), 1), 1);
    std::vector<zkit_atom *> rev(atoms(a), atoms(a) + 5);
    std::reverse(rev.begin(), rev.end());
    EXPECT_EQ(ZBcompareRings(5, atoms(a), 5, rev.data(), 1), 5);
    std::vector<zkit_atom *> other = {rev[0], rev[2], rev[1], rev[3], rev[4]};
    EXPECT_EQ(ZBcompareRings(5, atoms(a), 5, other.data(), 1), 3);
    std::vector<zkit_atom *> none = {m[0]};
    Mol n;
    zbfix::build(n, zbfix::parse("C1=CC=C2C=CC=CC2=C1"), false);
    {
        Mode md(1);
        ZBconstructRings(n.ens, nullptr);
    }
    auto nr = n.rings();
    ASSERT_EQ(nr.size(), 3u);
    EXPECT_EQ(ZBcompareRings(6, atoms(ring(nr[0])), 6, atoms(ring(nr[1])), 1), 2);
    EXPECT_EQ(ZBcompareRings(6, atoms(ring(nr[0])), 10, atoms(ring(nr[2])), 1), 4);
    EXPECT_EQ(ZBcompareRings(6, atoms(ring(nr[0])), 1, none.data(), 0), 0);
}

TEST(RingUtilities, SmallestRingShortestPathAndLookups) {
    Mol m;
    zbfix::build(m, zbfix::parse("C1CCCCC1CC"), false);
    PropAccess bt;
    ASSERT_TRUE(m.need(B_TYPE, 0, &bt));
    EXPECT_EQ(ZBsmallestRingOfAtom(m[0], 3, 2, &bt, nullptr, nullptr), 65535);
    EXPECT_EQ(ZBsmallestRingOfAtom(m[0], 3, 5, &bt, nullptr, nullptr), 65535);
    EXPECT_EQ(ZBsmallestRingOfAtom(m[0], 3, 6, &bt, nullptr, nullptr), 6);
    zkit_atom *out[16];
    EXPECT_EQ(ZBfindShortestPath(m[0], m[1], &bt, 0, -1, nullptr, nullptr, 0, nullptr, 10, 0, nullptr, out), 2);
    EXPECT_EQ(ZBfindShortestPath(m[0], m[3], &bt, 0, -1, nullptr, nullptr, 0, nullptr, 10, 0, nullptr, out), 4);
    Mol two;
    two.atom(6);
    two.atom(6);
    EXPECT_EQ(ZBfindShortestPath(two[0], two[1], nullptr, 0, -1, nullptr, nullptr, 0, nullptr, 10, 0,
                                 nullptr, out),
              -1);
    ASSERT_TRUE(ZBconstructRings(m.ens, nullptr));
    PropAccess rt;
    ASSERT_TRUE(m.need(R_TYPE, 1, &rt));
    EXPECT_EQ(ZBatomsInSameRing(&rt, m[0], m[3], nullptr), 1);
    EXPECT_EQ(ZBatomsInSameRing(&rt, m[0], m[6], nullptr), 0);
    EXPECT_NE(ZBfindAtomSequenceInRing(m.ens, m[0], m[1], m[2], &rt, 0), nullptr);
    EXPECT_EQ(ZBfindAtomSequenceInRing(m.ens, m[0], m[2], m[1], &rt, 0), nullptr);
}

// A chain of k four-membered rings (each ring's far atom the next one's near
// atom) and one atom on its end: the simple paths from the first atom double
// with every ring, so the search's queue grows as 2^k.  It holds 409,600
// records before it gives up: with 16 rings the end is found (about 327,700
// records), with 17 not.
TEST(RingUtilities, ShortestPathQueueHoldsItsFullRoom) {
    for (const auto &[k, want] : std::vector<std::pair<int, int>>{{15, 32}, {16, 34}, {17, -1}}) {
        Graph g;
        std::vector<int> v{g.add(6, 0, 0)};
        for (int i = 0; i < k; i++) {
            const int a = g.add(6, 0, 0), b = g.add(6, 0, 0), next = g.add(6, 0, 0);
            g.bond(v.back(), a);
            g.bond(v.back(), b);
            g.bond(a, next);
            g.bond(b, next);
            v.push_back(next);
        }
        const int end = g.add(6, 0, 0);
        g.bond(v.back(), end);
        Mol m;
        const std::vector<int> at = zbfix::build(m, g, false);
        std::vector<zkit_atom *> out(200);
        EXPECT_EQ(ZBfindShortestPath(m[at[static_cast<size_t>(v[0])]], m[at[static_cast<size_t>(end)]], nullptr, 0,
                                     -1, nullptr, nullptr, 0, nullptr, 200, 0, nullptr, out.data()),
                  want)
            << k;
    }
}

TEST(RingProperties, BenzeneAndNaphthalene) {
    Mode md(1);
    Mol b;
    zbfix::build(b, zbfix::parse("C1=CC=CC=C1"), true);
    for (zkit_chemobj *o : b.bonds()) {
        auto *bd = reinterpret_cast<zkit_bond *>(o);
        bool ringbond = b.get(A_ELEMENT, bd->atoms[0]) == 6 && b.get(A_ELEMENT, bd->atoms[1]) == 6;
        PropValue *c = b.cell(B_RINGSIZE, o);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->u, ringbond ? 32u : 0u);
    }
    EXPECT_EQ(b.get(A_RING_COUNT, b[0]), 1);
    EXPECT_EQ(b.get(A_RING_COUNT, b[6]), 0);  // a hydrogen
    Mol n;
    std::vector<int> at = zbfix::build(n, zbfix::parse("C1=CC=C2C=CC=CC2=C1"), false);
    // Fusion atoms are graph atoms 3 and 8.
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(n.get(A_RING_COUNT, n[at[static_cast<size_t>(k)]]), (k == 3 || k == 8) ? 2 : 1) << k;
    zkit_bond *fusion = ZBfindBond(n[at[3]], n[at[8]], nullptr, 0);
    ASSERT_NE(fusion, nullptr);
    EXPECT_EQ(n.get(B_RING_COUNT, fusion), 2);
    {
        Params p("A_RING_COUNT", "countenvelopes 1");
        EXPECT_EQ(n.get(A_RING_COUNT, n[at[0]], NEED_FORCE), 2);
        EXPECT_EQ(n.get(A_RING_COUNT, n[at[3]], NEED_FORCE), 3);
    }
    // The default ring set (sssr and esssr) leaves the envelope out; the
    // full set holds it, and "sssr" ignores triple rings too.
    PropValue *rs = n.cell(B_RINGSIZE, fusion);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->u, 1u << 5);
    {
        Params p("B_RINGSIZE", "ringset full");
        zkit_bond *outer = ZBfindBond(n[at[0]], n[at[1]], nullptr, 0);
        rs = n.cell(B_RINGSIZE, outer, NEED_FORCE);
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(rs->u, (1u << 5) | (1u << 9));
        EXPECT_EQ(n.cell(B_RINGSIZE, fusion)->u, 1u << 5);
    }
    Mol nb;
    std::vector<int> nat = zbfix::build(nb, zbfix::parse("C1CC2CCC1C2"), false);
    zkit_bond *nbb = ZBfindBond(nb[nat[0]], nb[nat[1]], nullptr, 0);
    ASSERT_NE(nbb, nullptr);
    EXPECT_EQ(nb.cell(B_RINGSIZE, nbb)->u, (1u << 4) | (1u << 5));
    {
        Params p("B_RINGSIZE", "ringset sssr");
        EXPECT_EQ(nb.cell(B_RINGSIZE, nbb, NEED_FORCE)->u, 1u << 4);
    }
    EXPECT_EQ(n.eget(E_NRINGS), 3);
    EXPECT_EQ(n.eget(E_NSSSR), 2);
    EXPECT_EQ(n.eget(E_NESSSR), 2);
    auto rings = n.rings();
    PropValue *ra = n.cell(R_ATOMS, rings[0]);
    ASSERT_NE(ra, nullptr);
    ASSERT_EQ(ra->iv.size, 6u);
    EXPECT_EQ(ra->iv.elements[0], 1);
    PropValue *rb = n.cell(R_BONDS, rings[2]);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->iv.size, 10u);
    for (uint32_t i = 0; i < rb->iv.size; i++) EXPECT_GT(rb->iv.elements[i], 0);
    PropValue *ar = n.cell(A_RINGS, n[at[3]]);
    ASSERT_NE(ar, nullptr);
    EXPECT_EQ(ar->iv.size, 2u);
    PropValue *br = n.cell(B_RINGS, fusion);
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(br->iv.size, 2u);
    EXPECT_EQ(n.get(R_SYSTEM, rings[0]), 1);
    EXPECT_EQ(n.get(R_SYSTEM, rings[2]), 1);
}

// The graph of the Kekule move search as made from a caller's bonds: the
// partner of each vertex on one multiple bond that is a double bond to a
// vertex, and the neighbours with partners by bonds of order 1 or 2 in the
// order given; a graph with more neighbours than there is room for is not
// made.
TEST(RingProperties, KekuleMoveGraphFromTheBondsOfEachVertex) {
    struct Edge {
        int to, order;
    };
    struct Case {
        const char *what;
        std::vector<std::vector<Edge>> bonds;  // the bonds the forms may change, per vertex
        std::vector<int> multiple;             // per vertex: its bonds of an order above 1, of all of its bonds
        int room;                              // neighbours add takes (-1 any)
        bool made;
        std::vector<int> mate, off, nb;
    };
    const std::vector<Case> cases = {
        {"a six-ring of alternating bonds",
         {{{1, 2}, {5, 1}}, {{0, 2}, {2, 1}}, {{1, 1}, {3, 2}}, {{2, 2}, {4, 1}}, {{3, 1}, {5, 2}}, {{4, 2}, {0, 1}}},
         {1, 1, 1, 1, 1, 1}, -1, true,
         {1, 0, 3, 2, 5, 4}, {0, 2, 4, 6, 8, 10, 12}, {1, 5, 0, 2, 1, 3, 2, 4, 3, 5, 4, 0}},
        {"a vertex on two double bonds has no partner and is no neighbour",
         {{{1, 2}}, {{0, 2}, {2, 2}}, {{1, 2}}}, {1, 2, 1}, -1, true, {1, -1, 1}, {0, 0, 0, 0}, {}},
        {"a double bond to an atom off the graph, a triple bond, a double bond the forms keep",
         {{{-1, 2}, {1, 1}}, {{0, 1}, {2, 3}}, {{1, 3}}, {{0, 1}}}, {1, 1, 1, 1}, -1, true,
         {-1, -1, -1, -1}, {0, 0, 0, 0, 0}, {}},
        {"neighbours off the graph or without partners left out",
         {{{1, 2}, {-1, 1}, {3, 1}, {2, 1}}, {{0, 2}, {2, 1}}, {{0, 1}, {1, 1}, {4, 3}}, {{0, 1}}, {{2, 3}}},
         {1, 1, 1, 0, 1}, -1, true, {1, 0, -1, -1, -1}, {0, 1, 2, 2, 2, 2}, {1, 0}},
        {"a bond of order 0 between vertices with partners is no neighbour's",
         {{{1, 2}, {2, 0}}, {{0, 2}}, {{3, 2}, {0, 0}}, {{2, 2}}}, {1, 1, 1, 1}, -1, true,
         {1, 0, 3, 2}, {0, 1, 2, 3, 4}, {1, 0, 3, 2}},
        {"room for every neighbour",
         {{{1, 2}, {3, 1}}, {{0, 2}, {2, 1}}, {{1, 1}, {3, 2}}, {{2, 2}, {0, 1}}}, {1, 1, 1, 1}, 8, true,
         {1, 0, 3, 2}, {0, 2, 4, 6, 8}, {1, 3, 0, 2, 1, 3, 2, 0}},
        {"no room for the last neighbour",
         {{{1, 2}, {3, 1}}, {{0, 2}, {2, 1}}, {{1, 1}, {3, 2}}, {{2, 2}, {0, 1}}}, {1, 1, 1, 1}, 7, false,
         {1, 0, 3, 2}, {}, {}},
    };
    for (const Case &c : cases) {
        const int n = static_cast<int>(c.bonds.size());
        std::vector<int> mate(static_cast<size_t>(n), -7), off(static_cast<size_t>(n) + 1, -7), nb;
        const bool made = zkring::make_kekule_graph(
            n, mate.data(), off.data(), [&](int v) { return c.multiple[static_cast<size_t>(v)] == 1; },
            [&](int v, auto &&f) {
                for (const Edge &e : c.bonds[static_cast<size_t>(v)]) f(e.to, e.order);
            },
            [&](int q) {
                if (c.room >= 0 && static_cast<int>(nb.size()) == c.room) return false;
                nb.push_back(q);
                return true;
            });
        EXPECT_EQ(made, c.made) << c.what;
        EXPECT_EQ(mate, c.mate) << c.what;
        if (!c.made) continue;
        EXPECT_EQ(off, c.off) << c.what;
        EXPECT_EQ(nb, c.nb) << c.what;
    }
}

// The "countenvelopes" switches of the two ring counts, each read from its
// own definition's list, follow every change of either list: lists met
// again, the same switch in other words, an empty list, and lists too long
// to be shared texts (made anew each time, where the room of the one before
// may be given again).  Naphthalene's envelope counts on an outer atom and
// an outer bond only where its own count's list has the switch on.
TEST(RingProperties, RingCountSwitchesFollowEachDefinitionsList) {
    Mol n;
    std::vector<int> at = zbfix::build(n, zbfix::parse("C1=CC=C2C=CC=CC2=C1"), false);
    zkit_bond *outer = ZBfindBond(n[at[0]], n[at[1]], nullptr, 0);
    ASSERT_NE(outer, nullptr);
    const PropArg names[2] = {ZBPROP("A_RING_COUNT"), ZBPROP("B_RING_COUNT")};
    char *saved[2];
    for (int d = 0; d < 2; d++) {
        char **field = ZBgetPropParameterFieldPtr(names[d]);
        ASSERT_NE(field, nullptr);
        saved[d] = *field ? strdup(*field) : nullptr;
    }
    const std::string pad = " padding " + std::string(600, 'x');
    const std::string off = "countenvelopes 0", on = "countenvelopes 1";
    struct Case {
        std::string atoms, bonds;  // the lists of A_RING_COUNT and B_RING_COUNT
        int aenv, benv;            // whose switch is on
    };
    const Case cases[] = {
        {off, off, 0, 0},
        {on, off, 1, 0},
        {off, on, 0, 1},
        {on, on, 1, 1},
        {on, off, 1, 0},
        {"x 1 " + on, off, 1, 0},
        {off + pad, on + pad, 0, 1},
        {on + pad, off + pad, 1, 0},
        {off + pad, on + pad, 0, 1},
        {"", on, 0, 1},
        {on + pad, "", 1, 0},
        {off, off, 0, 0},
    };
    for (const Case &c : cases) {
        ZBrestorePropParameters(names[0], const_cast<char *>(c.atoms.c_str()), 1, 0);
        ZBrestorePropParameters(names[1], const_cast<char *>(c.bonds.c_str()), 1, 0);
        // (each count read twice, the other in between)
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(n.get(A_RING_COUNT, n[at[0]], NEED_FORCE), 1 + c.aenv) << c.atoms.substr(0, 20);
            EXPECT_EQ(n.get(B_RING_COUNT, outer, NEED_FORCE), 1 + c.benv) << c.bonds.substr(0, 20);
        }
    }
    for (int d = 0; d < 2; d++) {
        ZBrestorePropParameters(names[d], saved[d], 1, 0);
        free(saved[d]);
    }
}

// Threads reading the ring counts at once, each with the "countenvelopes"
// switch of its own thread list set one way or the other and changed
// between rounds: every count follows the list its own thread has at that
// moment (the answers are kept per thread with the list they were read
// from).
TEST(RingProperties, RingCountSwitchOfThreadsReadingAtOnceFollowsEachThreadsList) {
    zbmol::start();
    const char *const lists[2] = {"countenvelopes 0", "countenvelopes 1"};
    // (naphthalene: two atoms on both rings; the envelope adds one to each)
    const long want[2] = {12, 22};
    auto count = [&](int setting) {
        if (ZBsetThreadPropertyParameterList("A_RING_COUNT", lists[setting], nullptr) != 1) return -1L;
        zkit_ens *e = ZBdecodeSmilesString(nullptr, "C1=CC=C2C=CC=CC2=C1", 0, nullptr, nullptr, nullptr);
        if (!e) return -2L;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        long sum = -3;
        if (ZBneed(ZBPROP(A_RING_COUNT), reinterpret_cast<zkit_majorobj *>(e), NEED_FORCE, nullptr, &pac)) {
            sum = 0;
            for (zkit_chemobj *o = e->a.first; o; o = o->next) sum += zkprop::geti(pac, o);
        }
        ZBdestroyEns(e, nullptr);
        return sum;
    };
    for (int setting = 0; setting < 2; setting++)
        std::thread([&] {
            ZBregisterLibraryThread();
            EXPECT_EQ(count(setting), want[setting]) << lists[setting];
            ZBunregisterLibraryThread();
        }).join();
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; t++)
        pool.emplace_back([&, t] {
            ZBregisterLibraryThread();
            for (int round = 0; round < kRounds; round++) {
                const int setting = (t + round) % 2;
                wrong[static_cast<size_t>(t)] += count(setting) != want[setting];
            }
            ZBunregisterLibraryThread();
        });
    for (std::thread &th : pool) th.join();
    ZBresetPropParameters(ZBPROP("A_RING_COUNT"));
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

// Threads writing SMILES and reading the ring counts at once, each with its
// own lists of the ring aromaticity ("strict", "exodb1pe") and of both ring
// counts ("countenvelopes"), the three switches set one way or the other
// independently and changed between rounds: every string and count follows
// the lists its own thread has at that moment, as one thread alone gets
// them.  One thread's switches of the three kinds share one memo; the lists
// come as shared texts and as texts too long to be shared (a long "padding"
// value), more of them than the memo keeps; some of the inputs carry
// stereo, which the stereo loader reads with the switches of its own; half
// of the threads are registered with the library, half are not.
TEST(RingProperties, SwitchesOfThreadsWritingAndCountingAtOnceFollowEachThreadsLists) {
    zbmol::start();
    const Model model(1);
    const char *const inputs[] = {
        // ("strict": the selenium ring; "exodb1pe": the ring of two carbonyls;
        // "countenvelopes": the fused rings)
        "O=C1C=CC=CN1", "N=C1NC=CC=C1", "O=S1C=CC=C1", "O=C1C=CNC1=O", "O=[Se]1=CC=CC=C1",
        "C/C=C/C1=CC(=O)NC=C1", "C[C@H](O)C1=CNC(=O)C=C1", "C1=CC=C2C=CC=CC2=C1", "c1ccc2[se]ccc2c1",
    };
    const std::string longpad(600, 'x');
    // One round of a thread: its lists set (bits 1 "strict", 2 "exodb1pe",
    // 4 "countenvelopes" of the setting, in a short or a long text), then
    // every input's string, its aromatic atoms and the sums of its atoms'
    // and bonds' ring counts.
    auto round_of = [&](int setting, bool longtext) {
        std::vector<std::string> out;
        const std::string pad = std::string(" padding ") + (longtext ? longpad : "x");
        const std::string aro = "strict " + std::to_string(setting & 1) + " exodb1pe " +
                                std::to_string(setting >> 1 & 1) + pad;
        const std::string env = "countenvelopes " + std::to_string(setting >> 2 & 1) + pad;
        if (ZBsetThreadPropertyParameterList("E_SMILES", "unique 1 usearo 0", nullptr) != 1 ||
            ZBsetThreadPropertyParameterList("R_AROMATIC", aro.c_str(), nullptr) != 1 ||
            ZBsetThreadPropertyParameterList("A_RING_COUNT", env.c_str(), nullptr) != 1 ||
            ZBsetThreadPropertyParameterList("B_RING_COUNT", env.c_str(), nullptr) != 1)
            return std::vector<std::string>{"<no list>"};
        for (const char *smi : inputs) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr);
            if (!e) {
                out.emplace_back("<no structure>");
                continue;
            }
            zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(e);
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            std::string s = "<no string>";
            if (ZBneed(ZBPROP("E_SMILES"), mo, NEED_FORCE, nullptr, &pac)) {
                const char *text = reinterpret_cast<zkit_chemobj *>(e)->pval[pac.slot].S.s;
                s = text ? text : "";
            }
            long aromatic = -1, atoms = -1, bonds = -1;
            if (ZBneed(ZBPROP("A_ISAROMATIC"), mo, NEED_FORCE, nullptr, &pac)) {
                aromatic = 0;
                for (zkit_chemobj *o = e->a.first; o; o = o->next) aromatic += o->pval[pac.slot].l;
            }
            if (ZBneed(ZBPROP(A_RING_COUNT), mo, NEED_FORCE, nullptr, &pac)) {
                atoms = 0;
                for (zkit_chemobj *o = e->a.first; o; o = o->next) atoms += zkprop::geti(pac, o);
            }
            if (ZBneed(ZBPROP(B_RING_COUNT), mo, NEED_FORCE, nullptr, &pac)) {
                bonds = 0;
                for (zkit_chemobj *o = e->b.first; o; o = o->next) bonds += zkprop::geti(pac, o);
            }
            out.push_back(s + " " + std::to_string(aromatic) + " " + std::to_string(atoms) + " " +
                          std::to_string(bonds));
            ZBdestroyEns(e, nullptr);
        }
        return out;
    };
    // The answers of each setting as one thread alone gets them, from a
    // short and a long text alike.
    constexpr int kSettings = 8;
    std::vector<std::string> expected[kSettings];
    for (int setting = 0; setting < kSettings; setting++)
        std::thread([&] {
            ZBregisterLibraryThread();
            expected[setting] = round_of(setting, false);
            EXPECT_EQ(round_of(setting, true), expected[setting]) << setting;
            ZBunregisterLibraryThread();
        }).join();
    // (each switch changes some answer)
    for (const int bit : {1, 2, 4}) EXPECT_NE(expected[0], expected[bit]) << bit;
    constexpr int kThreads = 4, kRounds = 32;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; t++)
        pool.emplace_back([&, t] {
            const bool registered = t % 2 == 0;
            if (registered) ZBregisterLibraryThread();
            for (int round = 0; round < kRounds; round++) {
                // (every setting in turn, from another one in each thread)
                const int setting = (t * 3 + round * 5) % kSettings;
                const bool longtext = (t + round) % 3 == 0;
                wrong[static_cast<size_t>(t)] += round_of(setting, longtext) != expected[setting];
            }
            if (registered) ZBunregisterLibraryThread();
        });
    for (std::thread &th : pool) th.join();
    for (const char *name : {"E_SMILES", "R_AROMATIC", "A_RING_COUNT", "B_RING_COUNT"})
        ZBresetPropParameters(ZBPROP(name));
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

TEST(RingProperties, SpiroSystemsAndUnhandledCode) {
    Mol m;
    std::vector<int> at = zbfix::build(m, zbfix::parse("C1CCC2(C1)CCCC2"), false);
    auto rings = (m.need(R_SYSTEM), m.rings());
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(m.get(R_SYSTEM, rings[0]), 1);
    EXPECT_EQ(m.get(R_SYSTEM, rings[1]), 2);
    EXPECT_EQ(m.get(A_SPIRO, m[at[3]]), 1);
    EXPECT_EQ(m.get(A_SPIRO, m[at[0]]), 0);
    PropAccess pac;
    ASSERT_TRUE(m.need(A_LABEL, 0, &pac));
    ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(ZBgetRingProperties(&pac), 0);
    char text[256];
    EXPECT_EQ(ZBgetLastError(1, text, sizeof text), 30);
    EXPECT_STREQ(text, "Internal error in routine `ZBgetRingProperties' step 1");
}

namespace {

struct AroCase {
    const char *what;
    const char *text;
    int model0, model1;
};

// R_AROMATIC of the first ring holding graph atom 0.
int aromatic(const char *text, int model) {
    Model md(model);
    Mol m;
    std::vector<int> at = zbfix::build(m, zbfix::parse(text), true);
    if (!m.need(R_AROMATIC)) return -99;
    for (zkit_chemobj *o : m.rings())
        for (uint32_t i = 0; i < ring(o)->nobjs; i++)
            if (ring(o)->objs[i] == reinterpret_cast<zkit_chemobj *>(m[at[0]])) return static_cast<int>(m.get(R_AROMATIC, o));
    return -98;
}

}  // namespace

TEST(Aromaticity, TableUnderBothModels) {
    const AroCase cases[] = {
        {"benzene", "C1=CC=CC=C1", 1, 1},
        {"pyridine", "N1=CC=CC=C1", 1, 1},
        {"pyrrole", "N1C=CC=C1", 1, 1},
        {"furan", "O1C=CC=C1", 1, 1},
        {"thiophene", "S1C=CC=C1", 1, 1},
        {"pyridinium", "[NH+]1=CC=CC=C1", 1, 1},
        {"cyclopentadienide", "[CH-]1C=CC=C1", 1, 1},
        {"2-pyridone", "C1(=O)NC=CC=C1", 0, 1},
        {"cyclobutadiene", "C1=CC=C1", -1, 0},
        {"1,4-dioxin", "O1C=COC=C1", -1, 1},
        {"cyclopentadiene", "C1C=CC=C1", 0, 0},
        {"tropylium", "[CH+]1C=CC=CC=C1", 1, 1},
        {"cyclopropenium", "[CH+]1C=C1", 1, 1},
        {"cyclopentadienyl cation", "[CH+]1C=CC=C1", -1, 0},
    };
    for (const AroCase &c : cases) {
        EXPECT_EQ(aromatic(c.text, 0), c.model0) << c.what << " model 0";
        EXPECT_EQ(aromatic(c.text, 1), c.model1) << c.what << " model 1";
    }
    EXPECT_EQ(aromatic("N1C=CC=C1", 2), 0) << "pyrrole model 2";
}

TEST(Aromaticity, NaphthaleneAndAzulene) {
    Mode md(1);
    Mol n;
    std::vector<int> at = zbfix::build(n, zbfix::parse("C1=CC=C2C=CC=CC2=C1"), true);
    ASSERT_TRUE(n.need(R_AROMATIC));
    for (zkit_chemobj *o : n.rings()) EXPECT_EQ(n.get(R_AROMATIC, o), 1);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(n.get(A_ARORING_COUNT, n[at[static_cast<size_t>(k)]]), (k == 3 || k == 8) ? 2 : 1) << k;
    Mol a;
    std::vector<int> az = zbfix::build(a, zbfix::parse("C1=CC2=CC=CC=CC2=C1"), true);
    ASSERT_TRUE(a.need(R_AROMATIC));
    auto rings = a.rings();
    ASSERT_EQ(rings.size(), 3u);
    for (zkit_chemobj *o : rings) {
        int size = static_cast<int>(ring(o)->nobjs);
        EXPECT_EQ(a.get(R_AROMATIC, o), size == 10 ? 1 : 0) << size;
    }
    for (int k = 0; k < 10; k++) EXPECT_EQ(a.get(A_ISAROMATIC, a[az[static_cast<size_t>(k)]]), 1) << k;
    for (zkit_chemobj *o : a.bonds()) {
        auto *bd = reinterpret_cast<zkit_bond *>(o);
        bool cc = a.get(A_ELEMENT, bd->atoms[0]) == 6 && a.get(A_ELEMENT, bd->atoms[1]) == 6;
        EXPECT_EQ(a.get(B_ISAROMATIC, o), cc ? 1 : 0);
    }
}

TEST(Aromaticity, AlphaAromaticBondOfToluene) {
    Mol m;
    std::vector<int> at = zbfix::build(m, zbfix::parse("CC1=CC=CC=C1"), true);
    zkit_bond *b = ZBfindBond(m[at[0]], m[at[1]], nullptr, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(m.get(B_ISALPHAARO, b), 1);
    zkit_bond *rb = ZBfindBond(m[at[1]], m[at[2]], nullptr, 0);
    EXPECT_EQ(m.get(B_ISALPHAARO, rb), 0);
    EXPECT_EQ(m.get(B_ISAROMATIC, rb), 1);
}

TEST(Aromaticity, FlatnessOfThreeDimensionalRings) {
    for (int size : {4, 9}) {
        Mol m;
        zbfix::build(m, zbfix::cycloalkane(size), false);
        ASSERT_TRUE(ZBconstructRings(m.ens, nullptr));
        PropAccess xyz;
        ZBinitPac(&xyz, nullptr);
        EXPECT_EQ(ZBringIsFlatLikeAromat(ring(m.rings()[0]), &xyz, nullptr, nullptr, 4.0, 6.7), 0);
    }
    for (bool puckered : {false, true}) {
        Mol m;
        zbfix::build(m, zbfix::cycloalkane(6), false);
        ASSERT_TRUE(ZBconstructRings(m.ens, nullptr));
        PropAccess xyz = m.stored(51);  // A_XYZ
        ASSERT_GE(xyz.slot, 0);
        auto *r = ring(m.rings()[0]);
        for (uint32_t i = 0; i < 6; i++) {
            // Ring order: atom i at angle 60 i degrees, alternating height
            // when puckered (a chair).
            double t = M_PI / 3 * i;
            float p[3] = {static_cast<float>(1.4 * std::cos(t)), static_cast<float>(1.4 * std::sin(t)),
                          puckered ? static_cast<float>((i % 2) ? 0.25 : -0.25) : 0.0f};
            PropValue v = pv_null;
            v.fv.size = 3;
            v.fv.elements = p;
            ZBreplacePacValue(&xyz, r->objs[i], &v, 1);
        }
        EXPECT_EQ(ZBringIsFlatLikeAromat(r, &xyz, nullptr, nullptr, 4.0, 6.7), puckered ? 0 : 1);
    }
}

namespace {

// R_AROMATIC of every ring in list order, then A_ISAROMATIC of every atom.
std::vector<long> aromaticity_of(zkit_ens *ens) {
    std::vector<long> v;
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess ring, atom;
    ZBinitPacs(nullptr, &ring, &atom, nullptr);
    if (!ZBneed(ZBPROP("R_AROMATIC"), major, 0, nullptr, &ring) ||
        !ZBneed(ZBPROP("A_ISAROMATIC"), major, 0, nullptr, &atom))
        return {-99};
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) v.push_back(o->pval[ring.slot].l);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(o->pval[atom.slot].l);
    return v;
}

}  // namespace

// Aromaticity reads the pi centres and ring-bond counts a structure holds;
// without them it applies their rules itself: the outcome must be the one
// of the computed properties, under every model.
TEST(Aromaticity, PiCentresAndRingBondsAsTheirPropertiesGiveThem) {
    start();
    std::vector<std::string> texts = zbdata::druglike_smiles();
    ASSERT_GE(texts.size(), 150u);
    for (const char *t : {"O=C1C=CC(=O)C=C1", "C=C1C=CC=C1", "O=c1cc[nH]cc1", "C[n+]1ccccc1", "[O-][n+]1ccccc1",
                          "[CH+]1C=CC=C1", "[CH+]1C=CC=CC=C1", "[CH-]1C=CC=C1", "c1ccc2[se]ccc2c1", "B1C=CC=C1",
                          "C1=CC=CC=CC=CC=CC=CC=C1", "O=C1C=CC=CC=C1", "[S+]1C=CC=C1", "c1cc[o+]cc1", "C1=CS(=O)C=C1"})
        texts.push_back(t);
    for (int model : {0, 1, 2}) {
        Model md(model);
        for (const std::string &t : texts) {
            SCOPED_TRACE(t + " model " + std::to_string(model));
            zkit_ens *direct = ZBdecodeSmilesString(nullptr, t.c_str(), 0, nullptr, nullptr, nullptr);
            zkit_ens *held = ZBdecodeSmilesString(nullptr, t.c_str(), 0, nullptr, nullptr, nullptr);
            ASSERT_NE(direct, nullptr);
            ASSERT_NE(held, nullptr);
            auto *major = reinterpret_cast<zkit_majorobj *>(held);
            ASSERT_TRUE(ZBneed(ZBPROP("A_PICENTER"), major, 0, nullptr, nullptr));
            ASSERT_TRUE(ZBneed(ZBPROP("B_RING_COUNT"), major, 0, nullptr, nullptr));
            EXPECT_EQ(aromaticity_of(direct), aromaticity_of(held));
            ZBdestroyEns(direct, nullptr);
            ZBdestroyEns(held, nullptr);
        }
    }
}

// Naphthalene (in both Kekule forms) and fulvalene units in a chain: a
// fusion atom whose double bond lies in the other ring, and a double bond
// between two rings, make the rule ask which bonds are ring bonds.  With more than 32
// ring bonds, and more than 64 rings, every ring is as with the ring-bond
// counts held, under every model.
TEST(Aromaticity, RingBondsOfLargeSystemsAsWithTheirCountsHeld) {
    start();
    for (int model : {0, 1, 2}) {
        Model md(model);
        for (int units : {3, 34}) {
            SCOPED_TRACE(std::to_string(units) + " units, model " + std::to_string(model));
            std::string t;
            const char *unit[3] = {"C1=CC=C2C=CC=CC2=C1", "C1=CC=CC1=C1C=CC=C1", "C1=CC2=CC=CC=C2C=C1"};
            for (int i = 0; i < units; i++) t += unit[i % 3];
            Mol direct, held;
            zbfix::build(direct, zbfix::parse(t), true);
            zbfix::build(held, zbfix::parse(t), true);
            ASSERT_TRUE(held.need(B_RING_COUNT));
            ASSERT_TRUE(direct.need(R_AROMATIC));
            ASSERT_TRUE(held.need(R_AROMATIC));
            const auto a = direct.rings(), b = held.rings();
            ASSERT_GE(a.size(), static_cast<size_t>(2 * units));
            ASSERT_EQ(b.size(), a.size());
            int aromatic = 0;
            for (size_t i = 0; i < a.size(); i++) {
                EXPECT_EQ(direct.get(R_AROMATIC, a[i]), held.get(R_AROMATIC, b[i])) << "ring " << i;
                aromatic += direct.get(R_AROMATIC, a[i]) == 1;
            }
            if (model != 2) {
                EXPECT_GE(aromatic, units) << "the naphthalene rings";
            }
        }
    }
}

// A chain of benzene rings, as many rings as fit one mask of rings and one
// more or less: every ring and every ring atom is aromatic.
TEST(Aromaticity, ChainsOfBenzeneRingsAroundSixtyFourRings) {
    start();
    for (int model : {0, 1}) {
        Model md(model);
        for (int n : {63, 64, 65}) {
            SCOPED_TRACE(std::to_string(n) + " rings, model " + std::to_string(model));
            std::string t;
            for (int i = 0; i < n; i++) t += "c1ccc(cc1)";
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, t.c_str(), 0, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            const std::vector<long> v = aromaticity_of(ens);
            ASSERT_EQ(ens->r.n, static_cast<uint32_t>(n));
            ASSERT_GE(v.size(), static_cast<size_t>(n));
            for (int i = 0; i < n; i++) EXPECT_EQ(v[static_cast<size_t>(i)], 1) << "ring " << i;
            EXPECT_EQ(std::count(v.begin() + n, v.end(), 1L), 6L * n);
            ZBdestroyEns(ens, nullptr);
        }
    }
}

// Pi centres a structure holds are read as they are, not by their rule:
// with every atom marked as no pi centre, benzene is not aromatic.
TEST(Aromaticity, HeldPiCentresAreRead) {
    start();
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "c1ccccc1", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(aromaticity_of(ens)[0], 1);
    ZBdestroyEns(ens, nullptr);
    ens = ZBdecodeSmilesString(nullptr, "c1ccccc1", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    PropAccess pi;
    ZBinitPac(&pi, nullptr);
    ASSERT_TRUE(ZBattachProp(ZBPROP("A_PICENTER"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pi));
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->pval[pi.slot].l = 0;
    EXPECT_EQ(aromaticity_of(ens)[0], 0);
    ZBdestroyEns(ens, nullptr);
}

// Threads perceiving aromaticity at once, each with its own structures:
// every result is the one of a single thread (the work arrays and the
// remembered parameters are each thread's own).
TEST(Aromaticity, ThreadsAgreeWithOneThread) {
    start();
    std::vector<std::string> texts = zbdata::druglike_smiles();
    ASSERT_GE(texts.size(), 150u);
    texts.resize(60);
    std::vector<std::vector<long>> want;
    for (const std::string &t : texts) {
        zkit_ens *e = ZBdecodeSmilesString(nullptr, t.c_str(), 0, nullptr, nullptr, nullptr);
        ASSERT_NE(e, nullptr) << t;
        want.push_back(aromaticity_of(e));
        ZBdestroyEns(e, nullptr);
    }
    constexpr int kThreads = 4;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> pool;
    for (int k = 0; k < kThreads; k++)
        pool.emplace_back([&, k] {
            ZBregisterLibraryThread();
            for (int round = 0; round < 3; round++)
                for (size_t i = 0; i < texts.size(); i++) {
                    const size_t j = (i + static_cast<size_t>(k) * 7) % texts.size();
                    zkit_ens *e = ZBdecodeSmilesString(nullptr, texts[j].c_str(), 0, nullptr, nullptr, nullptr);
                    if (!e || aromaticity_of(e) != want[j]) wrong[static_cast<size_t>(k)]++;
                    if (e) ZBdestroyEns(e, nullptr);
                }
            ZBunregisterLibraryThread();
        });
    for (auto &t : pool) t.join();
    for (int k = 0; k < kThreads; k++) EXPECT_EQ(wrong[static_cast<size_t>(k)], 0) << "thread " << k;
}

// The rings of two independent rings that the short walk cannot settle (a
// ring past its reach, more atoms than it surely covers, or two rings of a
// size): three paths between two atoms, or two cycles through one atom, of
// many sizes and path lengths, alike ones too, with other atoms and side
// chains, in several atom orders.  The lists (each ring's size, type and
// atoms by input place, in list order) are those the general search makes
// of them.
std::string ring_text(zkit_ens *ens) {
    std::string t;
    for (const std::vector<int> &r : ring_list(ens)) {
        if (!t.empty()) t += ' ';
        t += '[' + std::to_string(r.size() - 1) + " t" + std::to_string(-1 - r.back()) + ':';
        for (size_t i = 0; i + 1 < r.size(); i++) t += ' ' + std::to_string(r[i] + 1);
        t += ']';
    }
    return t;
}

TEST(RingSets, TwoRingsOfAnySizeListedAsTheGeneralSearchLists) {
    Mode md(1);
    struct Case {
        const char *smiles, *rings;
    } cases[] = {
        {"C1CCCCCCCCCCCCCCCCCCCCCCCCCCC2C(C2)CCCCCCCCCCCC1",
         "[3 t3: 28 29 30] [41 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 31 32 33 34 35 36 37 38 39 40 41 42] [42 t8: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 30 29 31 32 33 34 35 36 37 38 39 40 41 42]"},
        {"C1CCCCCCCCCCCCCCCCC2CC(CCCCCCCCCCCCCCCCCCCCCC1)C2",
         "[4 t3: 18 19 20 43] [42 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42] [42 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 43 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42]"},
        {"C1CCCCC(C2CC(CNOCCCOOCCCC(F)CCCCOCCCCCCCCNCC(C)CCCCC1)C2)O",
         "[4 t3: 7 8 9 45] [42 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 40 41 42 43 44] [42 t2: 1 2 3 4 5 6 7 45 9 10 11 12 13 14 15 16 17 18 19 20 21 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 40 41 42 43 44]"},
        {"C1CCCCCCCCCCC2CCCCCCCCCCCCCC(CC1)CCCCCCCCCCCCC2",
         "[28 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28] [28 t3: 1 2 3 4 5 6 7 8 9 10 11 12 41 40 39 38 37 36 35 34 33 32 31 30 29 26 27 28] [28 t2: 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 29 30 31 32 33 34 35 36 37 38 39 40 41]"},
        {"C1CCC2CCCCCC(CCCCC(C)CC(C(CCOCOCCC(O)C(CCCC2)F)CCCC(F)CC(Cl)CCCC1)O)C",
         "[28 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 17 18 19 35 36 37 38 40 41 43 44 45 46] [28 t3: 1 2 3 4 33 32 31 30 29 27 26 25 24 23 22 21 20 19 35 36 37 38 40 41 43 44 45 46] [28 t2: 4 5 6 7 8 9 10 11 12 13 14 15 17 18 19 20 21 22 23 24 25 26 27 29 30 31 32 33]"},
        {"C1CCCCCCCCCCNC(S2CC(Cl)CCCCC(C)CCNNCSC(C)NCCCCC(C(F)C2)CCCC(Cl)CC1)O",
         "[23 t3: 14 15 16 18 19 20 21 22 24 25 26 27 28 29 30 32 33 34 35 36 37 38 40] [23 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 40 38 37 41 42 43 44 46 47] [40 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 18 19 20 21 22 24 25 26 27 28 29 30 32 33 34 35 36 37 41 42 43 44 46 47]"},
        {"C1C(CCCCCC2CC(Cl)CCCCCCCCCCNCCC(CCCCNNC(CC(C1)CCNCCCCCCCC2)Cl)O)Cl",
         "[21 t3: 1 2 3 4 5 6 7 8 46 45 44 43 42 41 40 39 38 37 36 34 35] [34 t3: 1 2 3 4 5 6 7 8 9 10 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35] [37 t2: 8 9 10 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 36 37 38 39 40 41 42 43 44 45 46]"},
        {"O1CCCC2C(CCCCC(SCCCC2)NCC1)F",
         "[12 t3: 5 6 7 8 9 10 11 12 13 14 15 16] [14 t3: 1 2 3 4 5 16 15 14 13 12 11 17 18 19] [14 t2: 1 2 3 4 5 6 7 8 9 10 11 17 18 19]"},
        {"C1CCCC2CCCCC(C2)CCCC1",
         "[7 t3: 5 6 7 8 9 10 11] [11 t3: 1 2 3 4 5 11 10 12 13 14 15] [14 t2: 1 2 3 4 5 6 7 8 9 10 12 13 14 15]"},
        {"C1SC(F)CC2CC(O)CCCOC(CC1)CCCCCC2F",
         "[14 t3: 1 2 3 5 6 22 21 20 19 18 17 14 15 16] [14 t3: 1 2 3 5 6 7 8 10 11 12 13 14 15 16] [14 t2: 6 7 8 10 11 12 13 14 17 18 19 20 21 22]"},
        {"C1CCCCCCCCCCCCCC2(CCCCCCCCCCCCCCCCCCCC2)CCCCCC1",
         "[21 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 36 37 38 39 40 41] [21 t3: 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35]"},
        {"C1CCCCCN2(CCCCCCCCOC(Cl)CCCCCC(NCCC2O)F)CCCCCCC(O)CCCCCCC1",
         "[21 t3: 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 28] [21 t3: 1 2 3 4 5 6 7 31 32 33 34 35 36 37 39 40 41 42 43 44 45]"},
        {"C1CCCCCCCCONCCC(COCCCCNCCC2(CC2)CCCCCCCCCC(F)CCC(CCC1)O)F",
         "[3 t3: 24 25 26] [40 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 27 28 29 30 31 32 33 34 35 36 38 39 40 41 42 43]"},
        {"C1CCOCCC2(CCCC2)CCC(CC1)Cl",
         "[5 t3: 7 8 9 10 11] [12 t3: 1 2 3 4 5 6 7 12 13 14 15 16]"},
        {"C1C2(CCCCCCCCC1)CCCCCCCCCC2",
         "[11 t3: 1 2 3 4 5 6 7 8 9 10 11] [11 t3: 2 12 13 14 15 16 17 18 19 20 21]"},
    };
    for (const Case &c : cases) {
        zbsmi::Smiles s(c.smiles);
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        EXPECT_EQ(ring_text(s.ens), c.rings) << c.smiles;
    }
}

// A three-ring on a large ring, and a three-ring through one atom of a
// large ring, of up to 5,000 atoms: the three-ring and the large ring (and
// with triple rings, the ring round both of the first), in key order.
TEST(RingSets, ThreeRingOnALargeRing) {
    for (int n : {38, 39, 200, 1000, 4999}) {
        const std::string chain(static_cast<size_t>(n), 'C');
        auto range = [](int from, int to) {
            std::string t;
            for (int i = from; i <= to; i++) t += ' ' + std::to_string(i);
            return t;
        };
        for (int mode : {0, 1}) {
            Mode md(mode);
            zbsmi::Smiles fused(("C12CC2" + chain + "C1").c_str()), spiro(("C1CC12" + chain + "C2").c_str());
            std::string want = "[3 t3: 1 2 3] [" + std::to_string(n + 3) + " t3: 1" + range(3, n + 4) + "]";
            if (mode) want += " [" + std::to_string(n + 4) + " t8:" + range(1, n + 4) + "]";
            EXPECT_EQ(ring_text(fused.ens), want) << n;
            EXPECT_EQ(ring_text(spiro.ens), "[3 t3: 1 2 3] [" + std::to_string(n + 2) + " t3:" + range(3, n + 4) + "]") << n;
        }
    }
}

// Components of three or more independent rings with large rings, of 64 to
// 112 ring atoms (a large ring with bridges, long paths between two or four
// atoms, a large ring with small rings on it, rings joined into a large
// ring, several atoms joined by many paths), with paths of one length and
// without, other atoms and side chains, in several atom orders.  The lists
// in ring-set modes 0 and 1 (each ring's size, type and atoms by input
// place, in list order) are those the general search makes of them.
TEST(RingSets, LargeRingComponentsListedAsTheGeneralSearchLists) {
    struct Case {
        const char *smiles, *sssr, *triples;
    } cases[] = {
        {"C1CCSCC2CCNCCSC3CCCCCCCCCCCCCCCC(CCNOCCCNSCCC4SCSC(O)CCCC5C(CCCNCCCCCCOCC(C4)CCC5CC3)COCC2)CCCCCNCCCCCCCCCSCCCCCC1",
         "[14 t3: 41 42 43 44 45 47 48 49 50 68 67 66 64 65] "
         "[17 t3: 6 7 8 9 10 11 12 13 70 69 68 50 51 71 72 73 74] "
         "[18 t3: 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 66 67 68] "
         "[36 t3: 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 65 64 66 67 68 69 70] "
         "[51 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96]",
         "[14 t3: 41 42 43 44 45 47 48 49 50 68 67 66 64 65] "
         "[17 t3: 6 7 8 9 10 11 12 13 70 69 68 50 51 71 72 73 74] "
         "[18 t3: 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 66 67 68] "
         "[36 t3: 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 65 64 66 67 68 69 70] "
         "[51 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96] "
         "[52 t2: 1 2 3 4 5 6 74 73 72 71 51 50 68 67 66 64 65 41 40 39 38 37 36 35 34 33 32 31 30 29 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96] "
         "[31 t2: 6 7 8 9 10 11 12 13 70 69 68 67 66 64 63 62 61 60 59 58 57 56 55 54 53 52 51 71 72 73 74] "
         "[40 t2: 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 47 48 49 50 68 69 70] "
         "[24 t2: 41 42 43 44 45 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65]"},
        {"N1SCCCCCCCCCCCCCCC(O)CCCC23CCSCSCCCCOCCCCCCNCCC45CCOCCCCSCCCCCCCCCSCCC(CC2)(CCCCCCNCCCCCC(CC)CCCCCCC1(N5)CO4)C3",
         "[5 t3: 42 88 87 89 90] [5 t3: 22 65 64 63 91] "
         "[43 t3: 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 91] "
         "[43 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 88 87] "
         "[43 t3: 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 66 67 68 69 70 71 72 73 74 75 76 77 78 81 82 83 84 85 86 87 88]",
         "[5 t3: 42 88 87 89 90] [5 t3: 22 65 64 63 91] "
         "[43 t3: 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 91] "
         "[43 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 88 87] "
         "[43 t3: 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 66 67 68 69 70 71 72 73 74 75 76 77 78 81 82 83 84 85 86 87 88] "
         "[44 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 90 89 87] "
         "[44 t2: 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 66 67 68 69 70 71 72 73 74 75 76 77 78 81 82 83 84 85 86 87 89 90] "
         "[43 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 91 63 66 67 68 69 70 71 72 73 74 75 76 77 78 81 82 83 84 85 86 87] "
         "[44 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 65 64 63 66 67 68 69 70 71 72 73 74 75 76 77 78 81 82 83 84 85 86 87] "
         "[44 t2: 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65]"},
        {"C1CCCCCCCCCNCCC(CC)CCSCNCCCC23CCCCC(F)CCCCC(CC(C)CCCCCCCC(F)CCCNC1)(CCCCC2(C))CCCNCCCCCSCCCCCCC3",
         "[16 t3: 25 26 27 28 29 30 32 33 34 35 36 54 55 56 57 58] "
         "[24 t3: 25 58 57 56 55 54 36 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76] "
         "[44 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 17 18 19 20 21 22 23 24 25 58 57 56 55 54 36 37 38 40 41 42 43 44 45 46 47 49 50 51 52 53]",
         "[16 t3: 25 26 27 28 29 30 32 33 34 35 36 54 55 56 57 58] "
         "[24 t3: 25 58 57 56 55 54 36 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76] "
         "[44 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 17 18 19 20 21 22 23 24 25 58 57 56 55 54 36 37 38 40 41 42 43 44 45 46 47 49 50 51 52 53] "
         "[56 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 17 18 19 20 21 22 23 24 25 76 75 74 73 72 71 70 69 68 67 66 65 64 63 62 61 60 36 37 38 40 41 42 43 44 45 46 47 49 50 51 52 53] "
         "[48 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 17 18 19 20 21 22 23 24 25 26 27 28 29 30 32 33 34 35 36 37 38 40 41 42 43 44 45 46 47 49 50 51 52 53] "
         "[28 t2: 25 26 27 28 29 30 32 33 34 35 36 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76]"},
        {"C1CCC23CCCCCSCCCSCOCCCCCC(CCCCCSCCSCCOCNCC1)(CCNCCCOCC(CC)CCCC(Cl)CCCCCCCCCCSCCSCS2)C(C)ONCCCCCC(Cl)CCCCOCCCCCCSCCSCCC(O)CC3",
         "[38 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38] "
         "[48 t3: 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 39 40 41 42 43 44 45 46 47 50 51 52 53 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70] "
         "[48 t3: 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 71 73 74 75 76 77 78 79 80 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 99 101 102]",
         "[38 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38] "
         "[48 t3: 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 39 40 41 42 43 44 45 46 47 50 51 52 53 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70] "
         "[48 t3: 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 71 73 74 75 76 77 78 79 80 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 99 101 102] "
         "[50 t2: 1 2 3 4 70 69 68 67 66 65 64 63 62 61 60 59 58 57 56 55 53 52 51 50 47 46 45 44 43 42 41 40 39 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38] "
         "[50 t2: 1 2 3 4 102 101 99 98 97 96 95 94 93 92 91 90 89 88 87 86 85 84 83 82 80 79 78 77 76 75 74 73 71 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38] "
         "[60 t2: 4 70 69 68 67 66 65 64 63 62 61 60 59 58 57 56 55 53 52 51 50 47 46 45 44 43 42 41 40 39 22 71 73 74 75 76 77 78 79 80 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 99 101 102]"},
        {"C1CCCCCCCCCCCSCCCC2C(C)CCCCCCCC(O)CCCCCCC(C)SCNCCOCCCCC3OCCCCCCC(CCCC(C)CC(CCONCCCSCC(C)CCCCCCCNNC2)CCCCCCCCCCCCSCC(F)CCC3)CCCCCCC(F)CCC1",
         "[33 t3: 47 48 49 50 51 52 53 54 55 56 57 58 59 61 62 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 100 101 102] "
         "[54 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 83 82 81 80 79 78 77 76 75 74 72 71 70 69 68 67 66 65 64 63 62 61 59 58 57 56 55 103 104 105 106 107 108 109 111 112 113] "
         "[62 t3: 17 18 20 21 22 23 24 25 26 27 29 30 31 32 33 34 35 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 61 62 63 64 65 66 67 68 69 70 71 72 74 75 76 77 78 79 80 81 82 83]",
         "[33 t3: 47 48 49 50 51 52 53 54 55 56 57 58 59 61 62 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 100 101 102] "
         "[54 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 83 82 81 80 79 78 77 76 75 74 72 71 70 69 68 67 66 65 64 63 62 61 59 58 57 56 55 103 104 105 106 107 108 109 111 112 113] "
         "[62 t3: 17 18 20 21 22 23 24 25 26 27 29 30 31 32 33 34 35 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 61 62 63 64 65 66 67 68 69 70 71 72 74 75 76 77 78 79 80 81 82 83] "
         "[67 t2: 17 18 20 21 22 23 24 25 26 27 29 30 31 32 33 34 35 37 38 39 40 41 42 43 44 45 46 47 102 101 100 98 97 96 95 94 93 92 91 90 89 88 87 86 85 84 62 63 64 65 66 67 68 69 70 71 72 74 75 76 77 78 79 80 81 82 83] "
         "[62 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 20 21 22 23 24 25 26 27 29 30 31 32 33 34 35 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 103 104 105 106 107 108 109 111 112 113]"},
        {"C1C2CCCCC(Cl)CCC(C)CC(C)C3CCCC(Cl)CCCCCCCC(CCCCCCC(CC)CC1)CCCCCC(CC(Cl)CC(F)C(CC)CCCCC2)NCCCCCCCCC(CC)CCCCCCCCCCC3",
         "[28 t3: 1 2 60 59 58 57 56 53 51 50 48 47 46 45 44 43 42 41 29 30 31 32 33 34 35 36 39 40] "
         "[34 t3: 1 2 3 4 5 6 7 9 10 11 13 14 16 17 18 19 20 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 39 40] "
         "[40 t3: 16 17 18 19 20 22 23 24 25 26 27 28 29 41 42 43 44 45 46 61 62 63 64 65 66 67 68 69 70 73 74 75 76 77 78 79 80 81 82 83]",
         "[28 t3: 1 2 60 59 58 57 56 53 51 50 48 47 46 45 44 43 42 41 29 30 31 32 33 34 35 36 39 40] "
         "[34 t3: 1 2 3 4 5 6 7 9 10 11 13 14 16 17 18 19 20 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 39 40] "
         "[40 t3: 16 17 18 19 20 22 23 24 25 26 27 28 29 41 42 43 44 45 46 61 62 63 64 65 66 67 68 69 70 73 74 75 76 77 78 79 80 81 82 83] "
         "[44 t2: 2 3 4 5 6 7 9 10 11 13 14 16 83 82 81 80 79 78 77 76 75 74 73 70 69 68 67 66 65 64 63 62 61 46 47 48 50 51 53 56 57 58 59 60]"},
        {"C1CCCCCCC(CC)CCC2C(CCCC2)CCCCCCCCCSCNCCCCCSCCCCC(F)CCNN2CCC2NCCCCCCCNCCCCCCCCCCCCCNCCNCCCCCCCCCCCCOC(Cl)CCCC1",
         "[4 t3: 46 47 48 49] [6 t3: 13 14 15 16 17 18] "
         "[84 t3: 1 2 3 4 5 6 7 8 11 12 13 14 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 43 44 45 46 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 91 92 93 94]",
         "[4 t3: 46 47 48 49] [6 t3: 13 14 15 16 17 18] "
         "[84 t3: 1 2 3 4 5 6 7 8 11 12 13 14 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 43 44 45 46 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 91 92 93 94] "
         "[88 t8: 1 2 3 4 5 6 7 8 11 12 13 18 17 16 15 14 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 43 44 45 46 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 91 92 93 94] "
         "[86 t8: 1 2 3 4 5 6 7 8 11 12 13 14 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 91 92 93 94]"},
        {"N1CCCCCSCCCCCCCNSC(F)CCCCCCCCC2C(CCCCCCCCCCCCNCCNCCCCCCCCCCCCOCCCC(Cl)CCCCCCCC3C(C3)CCCCC(CC)CCCCCCCCSC1)CCC2",
         "[3 t3: 70 71 72] [5 t3: 27 28 90 91 92] "
         "[84 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 63 64 65 66 67 68 69 70 71 73 74 75 76 77 80 81 82 83 84 85 86 87 88 89]",
         "[3 t3: 70 71 72] [5 t3: 27 28 90 91 92] "
         "[84 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 63 64 65 66 67 68 69 70 71 73 74 75 76 77 80 81 82 83 84 85 86 87 88 89] "
         "[87 t8: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 92 91 90 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 63 64 65 66 67 68 69 70 71 73 74 75 76 77 80 81 82 83 84 85 86 87 88 89] "
         "[85 t8: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 63 64 65 66 67 68 69 70 72 71 73 74 75 76 77 80 81 82 83 84 85 86 87 88 89]"},
        {"C1CCCCCCCOCCCCCCCC(CC)CCNCCCC2CCC(CS2)CCCCNCC2CCCC(C2)CCCC(Cl)CCCCCCCCNCCOCCCCCOCCCCN2CCC(CC2)CSC1",
         "[6 t3: 26 27 28 29 30 31] [6 t3: 71 72 73 74 75 76] [6 t3: 38 39 40 41 42 43] "
         "[69 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 20 21 22 23 24 25 26 27 28 29 32 33 34 35 36 37 38 43 42 44 45 46 47 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 77 78 79]",
         "[6 t3: 26 27 28 29 30 31] [6 t3: 71 72 73 74 75 76] [6 t3: 38 39 40 41 42 43] "
         "[69 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 20 21 22 23 24 25 26 27 28 29 32 33 34 35 36 37 38 43 42 44 45 46 47 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 77 78 79] "
         "[69 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 20 21 22 23 24 25 26 31 30 29 32 33 34 35 36 37 38 43 42 44 45 46 47 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 77 78 79] "
         "[71 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 20 21 22 23 24 25 26 27 28 29 32 33 34 35 36 37 38 39 40 41 42 44 45 46 47 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 77 78 79] "
         "[69 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 20 21 22 23 24 25 26 27 28 29 32 33 34 35 36 37 38 43 42 44 45 46 47 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 76 75 74 77 78 79]"},
        {"C12CCCN(C1)CCCCCCCCCOCCCCC(CC)CCCCSCCCN1SC(C(C)CC1)CCCC(CC)CCSCCCCCCOCCCCCOCCNC1CCC(CC1)CCCCCCCCCCCCCNCCCCCCCNC2(Cl)",
         "[6 t3: 64 65 66 67 68 69] [6 t3: 32 33 34 35 37 38] [6 t3: 1 2 3 4 5 6] "
         "[79 t3: 1 6 5 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 24 25 26 27 28 29 30 31 32 33 34 39 40 41 42 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92]",
         "[6 t3: 64 65 66 67 68 69] [6 t3: 32 33 34 35 37 38] [6 t3: 1 2 3 4 5 6] "
         "[79 t3: 1 6 5 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 24 25 26 27 28 29 30 31 32 33 34 39 40 41 42 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92] "
         "[79 t2: 1 6 5 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 24 25 26 27 28 29 30 31 32 33 34 39 40 41 42 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 69 68 67 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92] "
         "[81 t2: 1 6 5 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 24 25 26 27 28 29 30 31 32 38 37 35 34 39 40 41 42 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92] "
         "[81 t2: 1 2 3 4 5 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 24 25 26 27 28 29 30 31 32 33 34 39 40 41 42 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92]"},
        {"C1SCCC234CCCCCCCCCCCCCCC(CCC(CC)CCSCCCC1)(CCCCNCCCCCCCC(O)C2)(CCNCNCCCCCNCCC3)CC(O)CCCCC(O)CCCCCCC4",
         "[30 t3: 5 47 45 44 43 42 41 40 39 38 37 36 35 34 33 20 48 49 50 51 52 53 54 55 56 57 58 59 60 61] "
         "[30 t3: 1 2 3 4 5 47 45 44 43 42 41 40 39 38 37 36 35 34 33 20 21 22 23 26 27 28 29 30 31 32] "
         "[30 t3: 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 33 34 35 36 37 38 39 40 41 42 43 44 45 47] "
         "[30 t3: 5 47 45 44 43 42 41 40 39 38 37 36 35 34 33 20 62 63 65 66 67 68 69 71 72 73 74 75 76 77]",
         "[30 t3: 5 47 45 44 43 42 41 40 39 38 37 36 35 34 33 20 48 49 50 51 52 53 54 55 56 57 58 59 60 61] "
         "[30 t3: 1 2 3 4 5 47 45 44 43 42 41 40 39 38 37 36 35 34 33 20 21 22 23 26 27 28 29 30 31 32] "
         "[30 t3: 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 33 34 35 36 37 38 39 40 41 42 43 44 45 47] "
         "[30 t3: 5 47 45 44 43 42 41 40 39 38 37 36 35 34 33 20 62 63 65 66 67 68 69 71 72 73 74 75 76 77] "
         "[30 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 26 27 28 29 30 31 32] "
         "[30 t2: 1 2 3 4 5 77 76 75 74 73 72 71 69 68 67 66 65 63 62 20 21 22 23 26 27 28 29 30 31 32] "
         "[30 t2: 1 2 3 4 5 61 60 59 58 57 56 55 54 53 52 51 50 49 48 20 21 22 23 26 27 28 29 30 31 32] "
         "[30 t2: 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 62 63 65 66 67 68 69 71 72 73 74 75 76 77] "
         "[30 t2: 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 48 49 50 51 52 53 54 55 56 57 58 59 60 61] "
         "[30 t2: 5 61 60 59 58 57 56 55 54 53 52 51 50 49 48 20 62 63 65 66 67 68 69 71 72 73 74 75 76 77]"},
        {"O1NCCCCC2CCC(CCCCC(Cl)CCSC3NC(CC)C(CC3)CC3CC(SCCCC(Cl)SCC4C(CC)C(CCCCCCCCOCCCSCCCCCSCCCC(CC)C(C)CCCCCCCCCCCC1)CCC4)COC3)CC2",
         "[6 t3: 7 8 9 10 90 91] [6 t3: 20 21 22 25 26 27] [6 t3: 29 30 31 87 88 89] "
         "[6 t3: 40 41 44 84 85 86] "
         "[72 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 17 18 19 20 21 22 25 28 29 30 31 32 33 34 35 36 38 39 40 41 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 72 73 74 75 76 77 78 79 80 81 82 83]",
         "[6 t3: 7 8 9 10 90 91] [6 t3: 20 21 22 25 26 27] [6 t3: 29 30 31 87 88 89] "
         "[6 t3: 40 41 44 84 85 86] "
         "[72 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 17 18 19 20 21 22 25 28 29 30 31 32 33 34 35 36 38 39 40 41 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 72 73 74 75 76 77 78 79 80 81 82 83] "
         "[74 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 17 18 19 20 21 22 25 28 29 30 31 32 33 34 35 36 38 39 40 86 85 84 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 72 73 74 75 76 77 78 79 80 81 82 83] "
         "[74 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 17 18 19 20 21 22 25 28 29 89 88 87 31 32 33 34 35 36 38 39 40 41 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 72 73 74 75 76 77 78 79 80 81 82 83] "
         "[72 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 17 18 19 20 27 26 25 28 29 30 31 32 33 34 35 36 38 39 40 41 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 72 73 74 75 76 77 78 79 80 81 82 83] "
         "[72 t2: 1 2 3 4 5 6 7 91 90 10 11 12 13 14 15 17 18 19 20 21 22 25 28 29 30 31 32 33 34 35 36 38 39 40 41 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 70 72 73 74 75 76 77 78 79 80 81 82 83]"},
        {"C12CCC(CCCOCCCCCCCCCCC3CC(CCC4NC(CC(CC)COCCCC(O)SCNCCCCC(F)N5CCC(OC5)CC5C(F)CN(CCCCCCCCCCCCCCCCC6CC(CCCCCCCCCCCCC2)CCC6)CC5)CCC4)COC3)CC1",
         "[6 t3: 47 48 49 50 51 52] [6 t3: 19 20 21 99 100 101] [6 t3: 75 76 77 91 92 93] "
         "[6 t3: 24 25 26 96 97 98] [6 t3: 54 55 57 58 94 95] [6 t3: 1 2 3 4 102 103] "
         "[83 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 31 32 33 34 35 36 38 39 40 41 42 43 44 45 47 48 49 50 53 54 55 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90]",
         "[6 t3: 47 48 49 50 51 52] [6 t3: 19 20 21 99 100 101] [6 t3: 75 76 77 91 92 93] "
         "[6 t3: 24 25 26 96 97 98] [6 t3: 54 55 57 58 94 95] [6 t3: 1 2 3 4 102 103] "
         "[83 t3: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 31 32 33 34 35 36 38 39 40 41 42 43 44 45 47 48 49 50 53 54 55 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90] "
         "[85 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 98 97 96 26 27 28 31 32 33 34 35 36 38 39 40 41 42 43 44 45 47 48 49 50 53 54 55 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90] "
         "[83 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 31 32 33 34 35 36 38 39 40 41 42 43 44 45 47 48 49 50 53 54 95 94 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90] "
         "[83 t2: 1 90 89 88 87 86 85 84 83 82 81 80 79 78 77 76 75 74 73 72 71 70 69 68 67 66 65 64 63 62 61 60 59 58 57 55 54 53 50 49 48 47 45 44 43 42 41 40 39 38 36 35 34 33 32 31 28 27 26 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 102 103] "
         "[85 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 101 100 99 21 22 23 24 25 26 27 28 31 32 33 34 35 36 38 39 40 41 42 43 44 45 47 48 49 50 53 54 55 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90] "
         "[83 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 31 32 33 34 35 36 38 39 40 41 42 43 44 45 47 52 51 50 53 54 55 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90] "
         "[85 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 31 32 33 34 35 36 38 39 40 41 42 43 44 45 47 48 49 50 53 54 55 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 93 92 91 77 78 79 80 81 82 83 84 85 86 87 88 89 90]"},
        {"C1C2CCCCCCCCCNCCNCCCCSC3CC(CCCCC4OCC(CC4)COCCCCC4CCC(CC4)CCCCOOCCCCCCC4CCN(CC4)CCCCCCCCCNCCCCCCCCCC4CC(CCC4)CCCCCCCCC(NC1)C2)C(F)NC3",
         "[6 t3: 83 84 85 86 87 88] [6 t3: 58 59 60 61 62 63] [6 t3: 28 29 30 31 32 33] "
         "[6 t3: 1 2 100 97 98 99] [6 t3: 21 22 23 101 103 104] [6 t3: 40 41 42 43 44 45] "
         "[88 t3: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 32 31 34 35 36 37 38 39 40 41 42 43 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 89 90 91 92 93 94 95 96 97 100]",
         "[6 t3: 83 84 85 86 87 88] [6 t3: 58 59 60 61 62 63] [6 t3: 28 29 30 31 32 33] "
         "[6 t3: 1 2 100 97 98 99] [6 t3: 21 22 23 101 103 104] [6 t3: 40 41 42 43 44 45] "
         "[88 t3: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 32 31 34 35 36 37 38 39 40 41 42 43 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 89 90 91 92 93 94 95 96 97 100] "
         "[88 t2: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 34 35 36 37 38 39 40 41 42 43 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 89 90 91 92 93 94 95 96 97 100] "
         "[90 t2: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 104 103 101 23 24 25 26 27 28 33 32 31 34 35 36 37 38 39 40 41 42 43 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 89 90 91 92 93 94 95 96 97 100] "
         "[90 t2: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 32 31 34 35 36 37 38 39 40 41 42 43 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 88 87 86 85 89 90 91 92 93 94 95 96 97 100] "
         "[88 t2: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 32 31 34 35 36 37 38 39 40 41 42 43 46 47 48 49 50 51 52 53 54 55 56 57 58 63 62 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 89 90 91 92 93 94 95 96 97 100] "
         "[88 t2: 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 32 31 34 35 36 37 38 39 40 45 44 43 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 89 90 91 92 93 94 95 96 97 100] "
         "[90 t2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 32 31 34 35 36 37 38 39 40 41 42 43 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 89 90 91 92 93 94 95 96 97 98 99]"},
        {"C1CN2C(C)C(CC3CCC(CCCSCCCNCCOCCCC4C(CCCN4)CCCCCC(O)CCOCCCCCCCCCCCCC(CC)CCCNCNCCC4CCC(CCCCCCC5CCC(CCCCCCCCCCCC(F)NC(F)COCCCCCCCCC2)CC5)CC4)CC3)C1",
         "[6 t3: 26 27 28 29 30 31] [6 t3: 75 76 77 78 106 107] [6 t3: 65 66 67 68 108 109] "
         "[6 t3: 1 2 3 4 6 112] [6 t3: 8 9 10 11 110 111] "
         "[93 t3: 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 32 33 34 35 36 37 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 92 93 95 96 97 98 99 100 101 102 103 104 105]",
         "[6 t3: 26 27 28 29 30 31] [6 t3: 75 76 77 78 106 107] [6 t3: 65 66 67 68 108 109] "
         "[6 t3: 1 2 3 4 6 112] [6 t3: 8 9 10 11 110 111] "
         "[93 t3: 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 32 33 34 35 36 37 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 92 93 95 96 97 98 99 100 101 102 103 104 105] "
         "[93 t2: 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 32 33 34 35 36 37 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 107 106 78 79 80 81 82 83 84 85 86 87 88 89 90 92 93 95 96 97 98 99 100 101 102 103 104 105] "
         "[93 t2: 3 4 6 7 8 111 110 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 32 33 34 35 36 37 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 92 93 95 96 97 98 99 100 101 102 103 104 105] "
         "[95 t2: 1 2 3 105 104 103 102 101 100 99 98 97 96 95 93 92 90 89 88 87 86 85 84 83 82 81 80 79 78 77 76 75 74 73 72 71 70 69 68 67 66 65 64 63 62 61 60 59 58 57 54 53 52 51 50 49 48 47 46 45 44 43 42 41 40 39 37 36 35 34 33 32 27 26 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 112] "
         "[93 t2: 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 32 33 34 35 36 37 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 57 58 59 60 61 62 63 64 65 109 108 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 92 93 95 96 97 98 99 100 101 102 103 104 105] "
         "[97 t8: 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 31 30 29 28 27 32 33 34 35 36 37 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 57 58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 92 93 95 96 97 98 99 100 101 102 103 104 105]"},
    };
    for (const Case &c : cases)
        for (int mode : {0, 1}) {
            Mode md(mode);
            zbsmi::Smiles s(c.smiles);
            ASSERT_NE(s.ens, nullptr) << c.smiles;
            EXPECT_EQ(ring_text(s.ens), mode ? c.triples : c.sssr) << mode << ' ' << c.smiles;
        }
}

// A large ring with two bridges of three atoms across it, the one between
// the quarters (four rings of one size, three of them listed), and a large
// ring with two six-rings on it far apart, of 100 to 3,000 ring atoms: the
// sizes and types of the rings in modes 0 and 1, and a hash of the whole
// list (the atoms of each ring in order), as the general search makes them.
TEST(RingSets, LargeRingWithBridgesOrSmallRings) {
    auto bridged = [](int n) {
        std::string t;
        for (int i = 0; i < n; i++)
            t += i == 0            ? "C1(CCC%10)"
                 : i == n / 4      ? "C(CCC%11)"
                 : i == n / 2      ? "C%10"
                 : i == 3 * n / 4  ? "C%11"
                 : i == n - 1      ? "C1"
                                   : "C";
        return t;
    };
    auto fused = [](int n) {
        std::string t;
        for (int i = 0; i < n; i++)
            t += i == 0              ? "C1(CCCC%10)"
                 : i == 1            ? "C%10"
                 : i == n / 2        ? "C(CCCC%11)"
                 : i == n / 2 + 1    ? "C%11"
                 : i == n - 1        ? "C1"
                                     : "C";
        return t;
    };
    auto sizes = [](zkit_ens *ens) {
        std::string t, all = ring_text(ens);
        for (const std::vector<int> &r : ring_list(ens))
            t += (t.empty() ? "" : " ") + std::to_string(r.size() - 1) + " t" + std::to_string(-1 - r.back());
        uint64_t h = 0xcbf29ce484222325ULL;
        for (const char x : all) h = (h ^ static_cast<unsigned char>(x)) * 0x100000001b3ULL;
        return std::make_pair(t, h);
    };
    struct Case {
        bool bridges;
        int n, mode;
        const char *rings;
        uint64_t hash;
    } cases[] = {
        {true, 100, 0, "54 t3 54 t3 54 t3", 0xce27703b67f2d43eULL},
        {true, 100, 1, "54 t3 54 t3 54 t3 54 t2", 0x299a88f7efd98c94ULL},
        {false, 100, 0, "6 t3 6 t3 100 t3", 0xc0657fb8beed65dbULL},
        {false, 100, 1, "6 t3 6 t3 100 t3 104 t8 104 t8", 0xe54d1fac18c849dfULL},
        {true, 1000, 0, "504 t3 504 t3 504 t3", 0xd7d40e0621060ea4ULL},
        {true, 1000, 1, "504 t3 504 t3 504 t3 504 t2", 0x093f88ce73a5de67ULL},
        {false, 1000, 0, "6 t3 6 t3 1000 t3", 0xbee174833188d8d9ULL},
        {false, 1000, 1, "6 t3 6 t3 1000 t3 1004 t8 1004 t8", 0x9c8a0a26d70d2499ULL},
        {true, 3000, 0, "1504 t3 1504 t3 1504 t3", 0x5195cf56fc24fa26ULL},
        {true, 3000, 1, "1504 t3 1504 t3 1504 t3 1504 t2", 0xd4c19906f44fae86ULL},
        {false, 3000, 0, "6 t3 6 t3 3000 t3", 0xfc4168621d5eb903ULL},
        {false, 3000, 1, "6 t3 6 t3 3000 t3 3004 t8 3004 t8", 0xc4ca9c6c03e4831bULL},
    };
    for (const Case &c : cases) {
        Mode md(c.mode);
        zbsmi::Smiles s((c.bridges ? bridged(c.n) : fused(c.n)).c_str());
        ASSERT_NE(s.ens, nullptr) << c.n;
        const auto [rings, hash] = sizes(s.ens);
        EXPECT_EQ(rings, c.rings) << c.bridges << ' ' << c.n << ' ' << c.mode;
        EXPECT_EQ(hash, c.hash) << c.bridges << ' ' << c.n << ' ' << c.mode;
    }
}

// Large ring components whose chains hold starts about as far from both of
// their ends: cyclic peptides with a proline every few residues and mixed
// side chains, and large rings with bridges across them, with heteroatoms
// or all carbon; a hash of the whole list (each ring's size, type and atoms
// in order) in every ring-set mode, as the general search makes it.
TEST(RingSets, LargeRingsWithStartsMidwayAlongTheirChains) {
    auto peptide = [](int residues, int every, uint32_t seed) {
        static const char *const side[] = {"C", "CO", "C(C)C", "CC(C)C", "CCSC", "CC(N)=O", "[C@@H](C)O", "CCCCN"};
        std::string t;
        for (int i = 0; i < residues; i++) {
            seed = seed * 1103515245u + 12345u;
            const bool last = i + 1 == residues;
            const std::string carbonyl = last ? "C%99=O" : "C(=O)";
            if (i % every == every - 1)
                t += "N1CCCC1" + carbonyl;
            else
                t += std::string(i == 0 ? "N%99" : "N") + "C(" + side[(seed >> 16) % 8] + ")" + carbonyl;
        }
        return t;
    };
    // n ring atoms; bridges of len atoms from atom a to atom b (a < b),
    // each atom of the ring an N where its place is a multiple of hetero.
    auto bridged = [](int n, int hetero, std::initializer_list<std::array<int, 3>> bridges) {
        std::vector<std::string> at(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) at[static_cast<size_t>(i)] = hetero && i % hetero == hetero - 1 ? "N" : "C";
        int d = 10;
        for (const auto &br : bridges) {
            const std::string digit = "%" + std::to_string(d);
            at[static_cast<size_t>(br[0])] += br[2] ? "(" + std::string(static_cast<size_t>(br[2]), 'C') + digit + ")" : digit;
            at[static_cast<size_t>(br[1])] += digit;
            d++;
        }
        std::string t;
        for (int i = 0; i < n; i++) {
            std::string a = at[static_cast<size_t>(i)];
            if (i == 0 || i == n - 1) a.insert(1, "1");
            t += a;
        }
        return t;
    };
    struct Case {
        std::string smiles;
        uint64_t hash[4];
    } cases[] = {
        {peptide(24, 5, 1),
         {0x073f48b87f05fef2ULL, 0xc6269432dfc15bd0ULL, 0x088fbdc1015df1a2ULL, 0xad214328f7dca4b6ULL}},
        {peptide(40, 3, 2),
         {0xb36a3063cf0a893eULL, 0x6e0e9879ab715857ULL, 0x28741ef62972b936ULL, 0x6e0e9879ab715857ULL}},
        {peptide(61, 7, 3),
         {0xb58253a9a34d5f39ULL, 0xa225f0b9cbb523a9ULL, 0xfac2a4e689e1cd73ULL, 0xa225f0b9cbb523a9ULL}},
        {peptide(150, 5, 4),
         {0x15d8d6af18ed270fULL, 0xf9512a14557af3b1ULL, 0x8515582c8bc5888dULL, 0xf9512a14557af3b1ULL}},
        {bridged(120, 0, {{0, 60, 3}, {30, 90, 3}}),
         {0x4fb8edddd92ccca5ULL, 0x83f77e687882116fULL, 0x397c88df78182170ULL, 0x5098f6614f2c572cULL}},
        {bridged(121, 7, {{0, 60, 2}, {20, 81, 5}, {40, 100, 0}}),
         {0x40eb33e857c4062fULL, 0x592459258b150b73ULL, 0xc38ad8fda28fd573ULL, 0xbc6ddb5132ad291eULL}},
        {bridged(400, 11, {{0, 200, 4}, {100, 300, 4}, {50, 250, 1}}),
         {0xe6deb5f6f48d1f10ULL, 0x06a2640fa9b4560fULL, 0x05e91c20c7814adcULL, 0x06a2640fa9b4560fULL}},
        {bridged(97, 0, {{3, 50, 1}, {27, 75, 1}}),
         {0x04d73a5a3ab8b8aeULL, 0x3f55972904dd552fULL, 0xd1f8195587d42859ULL, 0x25bcc37ebe0c78feULL}},
    };
    for (const Case &c : cases)
        for (int mode = 0; mode < 4; mode++) {
            Mode md(mode);
            zbsmi::Smiles s(c.smiles.c_str());
            ASSERT_NE(s.ens, nullptr) << c.smiles;
            uint64_t h = 0xcbf29ce484222325ULL;
            for (const char x : ring_text(s.ens)) h = (h ^ static_cast<unsigned char>(x)) * 0x100000001b3ULL;
            EXPECT_EQ(h, c.hash[mode]) << mode << ' ' << c.smiles;
        }
}

// Cyclic peptides of one repeated run of five residues, a proline last:
// their large ring closes over routes of one length from many starts, and
// the first pass's basis is taken again by the pass with the ring-system
// codes: the routes tied only where two of them close the large ring, which
// they close whichever is taken (40, 41, 64, 100, 126 residues), or no two
// routes tied (65, 125).  The lists in every mode (hash of the full ring
// list) are those of a search in each pass.
TEST(RingSets, CyclicPeptidesOfRepeatedResiduesInEveryMode) {
    auto peptide = [](int residues) {
        static const char *const side[] = {"C(C)C", "[C@@H](C)O", "CO", "CC(C)C"};
        std::string t;
        for (int i = 0; i < residues; i++) {
            const std::string carbonyl = i + 1 == residues ? "C%99=O" : "C(=O)";
            if (i % 5 == 4)
                t += "N1CCC[C@H]1" + carbonyl;
            else
                t += std::string(i == 0 ? "N%99" : "N") + "[C@@H](" + side[i % 5] + ")" + carbonyl;
        }
        return t;
    };
    struct Case {
        int residues;
        uint64_t hash[4];
    } cases[] = {
        {40, {0xfb32e63a8b287a44ULL, 0xc993d0bf0d1fef00ULL, 0x9fec4da222f025c6ULL, 0xc993d0bf0d1fef00ULL}},
        {41, {0x2a6947c8e96664a4ULL, 0x50cb759fd07ad6daULL, 0x95f5ac5b38ae0dc6ULL, 0x50cb759fd07ad6daULL}},
        {64, {0xab957dc1f886582aULL, 0xfcccc50043f5cdf1ULL, 0x7d14e2f59886e160ULL, 0xfcccc50043f5cdf1ULL}},
        {65, {0x4a486893fa62c590ULL, 0xa00a4a94cc4ba26dULL, 0x4c6da01259502470ULL, 0xa00a4a94cc4ba26dULL}},
        {100, {0x141db21a526d2701ULL, 0xa3376df742e72472ULL, 0xb3db781e69e36b0fULL, 0xa3376df742e72472ULL}},
        {125, {0x51b8fc3199cf1206ULL, 0x28382e413dcb70a1ULL, 0xc5440209547ca292ULL, 0x28382e413dcb70a1ULL}},
        {126, {0x58a3f19cdefdd750ULL, 0x231780ab69422a72ULL, 0xa302ad6489c2483cULL, 0x231780ab69422a72ULL}},
    };
    for (const Case &c : cases)
        for (int mode = 0; mode < 4; mode++) {
            Mode md(mode);
            const std::string smiles = peptide(c.residues);
            zbsmi::Smiles s(smiles.c_str());
            ASSERT_NE(s.ens, nullptr) << c.residues;
            uint64_t h = 0xcbf29ce484222325ULL;
            for (const char x : ring_text(s.ens)) h = (h ^ static_cast<unsigned char>(x)) * 0x100000001b3ULL;
            EXPECT_EQ(h, c.hash[mode]) << c.residues << " residues, mode " << mode;
        }
}

// Cyclic peptides whose residues carry side chains in a random order, with
// a proline every second to sixth residue: the codes of the pass with the
// ring-system codes order the atoms its routes to the far side of the large
// ring were chosen by otherwise than the first pass's keys, where those
// choices only pick which of two routes closes the large ring.  The lists
// in every mode (hash of the full ring list) are those of a search in each
// pass.
TEST(RingSets, CyclicPeptidesOfVariedResiduesInEveryMode) {
    auto peptide = [](int residues, int every, uint32_t seed) {
        static const char *const side[] = {"C", "CO", "C(C)C", "CC(C)C", "CCSC", "CC(N)=O", "[C@@H](C)O", "CCCCN"};
        std::string t;
        for (int i = 0; i < residues; i++) {
            seed = seed * 1103515245u + 12345u;
            const std::string carbonyl = i + 1 == residues ? "C%99=O" : "C(=O)";
            if (i % every == every - 1)
                t += "N1CCCC1" + carbonyl;
            else
                t += std::string(i == 0 ? "N%99" : "N") + "C(" + side[(seed >> 16) % 8] + ")" + carbonyl;
        }
        return t;
    };
    struct Case {
        int residues, every;
        uint32_t seed;
        uint64_t hash[4];
    } cases[] = {
        {50, 2, 5, {0x519b371fbdca0f09ULL, 0xdc965e4ba0998759ULL, 0x37af0793660d7cb1ULL, 0xdc965e4ba0998759ULL}},
        {64, 3, 6, {0x5dac84a50003fc92ULL, 0x0743c848dc6de459ULL, 0xbde76d4ae0c1773aULL, 0x0743c848dc6de459ULL}},
        {80, 4, 5, {0x149a65e25eff11b6ULL, 0xaa2227283e0010b7ULL, 0x335af2da5ec3a4d0ULL, 0xaa2227283e0010b7ULL}},
        {100, 5, 6, {0x88418a6484e8dc68ULL, 0xdc0166b54ab1f100ULL, 0xe4cac9e1f6940aeeULL, 0xdc0166b54ab1f100ULL}},
        {126, 6, 5, {0xab4284144333c2d5ULL, 0x6d2e79e4188fd091ULL, 0x307992375942a3cdULL, 0x6d2e79e4188fd091ULL}},
        {200, 3, 6, {0x5fba0b029df8a3efULL, 0x32d1f59b1a76adaaULL, 0xed2e10e001d6e9edULL, 0x32d1f59b1a76adaaULL}},
    };
    for (const Case &c : cases)
        for (int mode = 0; mode < 4; mode++) {
            Mode md(mode);
            const std::string smiles = peptide(c.residues, c.every, c.seed);
            zbsmi::Smiles s(smiles.c_str());
            ASSERT_NE(s.ens, nullptr) << c.residues;
            uint64_t h = 0xcbf29ce484222325ULL;
            for (const char x : ring_text(s.ens)) h = (h ^ static_cast<unsigned char>(x)) * 0x100000001b3ULL;
            EXPECT_EQ(h, c.hash[mode]) << c.residues << " residues, mode " << mode;
        }
}

// Large bridged ring systems of long chains between branch atoms, where
// a chain's end nodes are far apart and some atoms lie about as near one
// end of a chain as the other (the ring lists hashed, in every mode).
TEST(RingSets, BridgedSystemsOfLongChainsInEveryMode) {
    struct Case {
        const char *smiles;
        uint64_t hash[4];
    } cases[] = {
        {"C1NC2CNCCCC3CSCOCOOCOONCCC45C6C7CCOOOOCCCC8C9%10CCNC%11CCCNCC(O6)C6(NCCNN%10)CNCCCCCC%10CCCCCC(COCOCNC9)C(ONCSC2)NCCCCC(C2COCC9(C(C9CCCNC1)CCNN(CCCCN2)CNNCOCCCC%10)OCCSC(OCC(CCNCC6)CCSC(C(CC4)CCN%11)NCCCCCCOOCC8)CCNCC5)C7CNCS3",
         {0x675bac4e4c4c9e58ULL, 0xfed54d3682cdca20ULL, 0x1e62736f199edd93ULL, 0x6573c44ec38ffa53ULL}},
        {"C1CCCC2CCC3CCCCCCCCCCC4C5CCCCCCCCCCCCCCCCCCCCCC6CCC7CCCCCCCCCCCCCCC8CCC9CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC%10C%11CCCCC%12CCCC(C%13CCCCCCCCCCCCCCCCCCCCC(C6CCCC2C(CCCCCCCC%12CCCCC2CCC3CC3(CCCCCC3CCC(CCCC%13)CCC1(C%11CCCCC4)CCCCC8)CCC(C2)C5)C9)C%10)C7",
         {0x7cafb22218d37392ULL, 0x5d0b421b2d53e44cULL, 0x9808ce43dc991518ULL, 0xbcc7a7f1f8151b5cULL}},
        {"C1C2CCCC34NCC56CCNC7CC8CNCC(COOC9CCCC%10CCC%11CC%12CNC(CCCC%13(CCNCCCCCSNNCONCC9)ONCCCOSN9C%14NCN6CCCCCOOC(CCC9)(CCCC(CCC%12)(CCSCS2)NNCNSOCNSCSNON7)CNSCONCCCC2CNNC(NCNCCCNC%14CCC%13)C6(NCC2(C1)CCNC(OCCCCCCSNCCSCNC(CC8CCC6)CCC%11)C3)ONN%10)COCCOCNOSON5)C4",
         {0x92cf2175a9d8a0bcULL, 0x65311d1cf74a4584ULL, 0x646c37001c590269ULL, 0x25efeae24fe17ba4ULL}},
        {"C1C2CC3SC4SCCCSCONC5CC6C(COCCSCCNCN2)CC2CCCNCCCOSCCSCOCC7CC8OCCCCCCNCCCC9CSCSOCCCCCCCCCCSOCCNSCSCCOCC%10CC(CSCC(NNC(CC(SCCCCCCS%10)NCC3)S8)CC(NC3NOSCCCNCSSOCCCC(CC(CCSCCCCO1)COOC(CCN9)CSSCCCCOCOOCOONC1CC(SCCCCNCOCONCNCCCCCCN2)(C3)CCO1)OOOSON(C4)NCCOCN5)CCCCCSCCC7)C6",
         {0xf4b07ce4d39447d2ULL, 0x0c3af7ca88936fd6ULL, 0xe53924dff686f0ffULL, 0x9b40d62fc5f943eaULL}},
        {"C1C2CCCCC3C4CCCCCCC5CCC6CCCCC7CC8CC(C9CC8CCCCCCC8C%10(CCCC%11C%12CCCCCCCCCCCCCCCCCCCCCCCCCCCC7(C(CCC8)CC7CCC8(C%13CCCCCCC(CCCC%14CC8C(CC%11)(CCC%12)CCCC8CC5CCCCC(CC(C(CCC4)CCCC(CCCC%14)CC(CCCCCC8)C%10)CCCCC%13)CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC3)CCCC9)CCC7)CCC6)CC1)CCCC2",
         {0xed79085aa4aa5608ULL, 0xe33f6c0f52718ab3ULL, 0x3da20f20c792eaeeULL, 0xc1fa8ff3ee44d08eULL}},
        {"C1N23CCCC(CCCOCN1)OCONC1CCNNCC4OSCCCCNCC5SCC6CC7CCC(CCCCCN8CC9SC%10CNNCNC9CNOC9NCCCCC%11CCCCC%12CCCCN%13CCCC%14SNCCC(O2)CCCCCN2COSCCNNOOCC(CNCCCC%15CCCOCCONCSC(NNCC(CNCCCCOONC4)CCN(CNCC%15NC8C3)CC(CN(C1)CC(CCCC(CCCOS2)(CCCC%14NOCCCCC6)COOCC(C7)C%12)CC%11)CCC%10)SCCSS%13)COCCCCNCCCO9)CCN5",
         {0x4949da1d2295ab3eULL, 0xa2e8e39521f6e868ULL, 0xd7c6b2709a23bdfeULL, 0x95e048d603bac33dULL}},
    };
    for (const Case &c : cases)
        for (int mode = 0; mode < 4; mode++) {
            Mode md(mode);
            zbsmi::Smiles s(c.smiles);
            ASSERT_NE(s.ens, nullptr) << c.smiles;
            uint64_t h = 0xcbf29ce484222325ULL;
            for (const char x : ring_text(s.ens)) h = (h ^ static_cast<unsigned char>(x)) * 0x100000001b3ULL;
            EXPECT_EQ(h, c.hash[mode]) << c.smiles << ", mode " << mode;
        }
}

// Small fused and bridged blocks of three or more rings (morphinans, an
// ergoline, a steroid dione, caged and bridged lactones and ketones): the
// lists in every ring-set mode (each ring's size, type and atoms by input
// place, in list order).
TEST(RingSets, SmallPolycyclicBlocksInEveryMode) {
    struct Case {
        const char *smiles;
        const char *rings[4];
    } cases[] = {
        {
         "CN1CCC23C4C1CC5=C2C(=C(C=C5)O)OC3C(C=C4)O",
         {"[5 t3: 5 10 11 16 17] [6 t3: 5 6 7 8 9 10] [6 t3: 2 3 4 5 6 7] [6 t3: 9 10 11 12 13 14] [6 t3: 5 6 20 19 18 17]",
          "[5 t3: 5 10 11 16 17] [6 t3: 5 6 20 19 18 17] [6 t3: 2 3 4 5 6 7] [6 t3: 5 6 7 8 9 10] [6 t3: 9 10 11 12 13 14] [8 t2: 2 3 4 5 10 9 8 7] [10 t8: 5 10 9 8 7 6 20 19 18 17] [10 t8: 2 3 4 5 17 18 19 20 6 7] [9 t8: 5 10 9 14 13 12 11 16 17] [9 t8: 5 6 20 19 18 17 16 11 10] [10 t8: 5 6 7 8 9 14 13 12 11 10]",
          "[5 t5: 5 10 11 16 17] [6 t5: 5 6 20 19 18 17] [6 t5: 2 3 4 5 6 7] [6 t5: 5 6 7 8 9 10] [6 t5: 9 10 11 12 13 14] [9 t12: 5 6 20 19 18 17 16 11 10] [10 t12: 2 3 4 5 17 18 19 20 6 7] [9 t12: 5 6 7 8 9 10 11 16 17] [10 t12: 5 10 9 8 7 6 20 19 18 17] [8 t4: 2 3 4 5 10 9 8 7] [9 t12: 5 10 9 14 13 12 11 16 17] [10 t12: 5 6 7 8 9 14 13 12 11 10]",
          "[5 t3: 5 10 11 16 17] [6 t3: 5 6 20 19 18 17] [6 t3: 2 3 4 5 6 7] [6 t3: 5 6 7 8 9 10] [6 t3: 9 10 11 12 13 14] [8 t6: 2 3 4 5 10 9 8 7] [10 t12: 5 10 9 8 7 6 20 19 18 17] [10 t12: 2 3 4 5 17 18 19 20 6 7] [9 t12: 5 10 9 14 13 12 11 16 17] [9 t12: 5 6 20 19 18 17 16 11 10] [10 t12: 5 6 7 8 9 14 13 12 11 10] [9 t12: 5 6 7 8 9 10 11 16 17] [11 t8: 2 3 4 5 17 16 11 10 9 8 7] [12 t8: 2 3 4 5 10 11 12 13 14 9 8 7] [11 t0: 6 7 8 9 10 11 16 17 18 19 20] [14 t8: 5 10 11 12 13 14 9 8 7 6 20 19 18 17] [13 t8: 2 3 4 5 10 11 16 17 18 19 20 6 7] [13 t8: 5 6 20 19 18 17 16 11 12 13 14 9 10] [11 t0: 5 6 7 8 9 14 13 12 11 16 17] [13 t0: 2 3 4 5 17 16 11 12 13 14 9 8 7] [13 t0: 6 7 8 9 14 13 12 11 16 17 18 19 20] [17 t8: 2 3 4 5 10 9 14 13 12 11 16 17 18 19 20 6 7] [15 t8: 2 3 4 5 6 20 19 18 17 16 11 10 9 8 7] [17 t0: 2 3 4 5 6 20 19 18 17 16 11 12 13 14 9 8 7]"}},
        {
         "COC1=C2C3=C(CC4N(C)CCC35C(O2)C(=O)CCC45O)C=C1",
         {"[5 t3: 4 5 13 14 15] [6 t3: 3 4 5 6 22 23] [6 t3: 5 6 7 8 20 13] [6 t3: 8 9 11 12 13 20] [6 t3: 13 14 16 18 19 20]",
          "[5 t3: 4 5 13 14 15] [6 t3: 13 14 16 18 19 20] [6 t3: 8 9 11 12 13 20] [6 t3: 5 6 7 8 20 13] [6 t3: 3 4 5 6 22 23] [8 t2: 5 6 7 8 9 11 12 13] [10 t8: 5 6 7 8 20 19 18 16 14 13] [10 t8: 8 9 11 12 13 14 16 18 19 20] [9 t8: 3 4 15 14 13 5 6 22 23] [9 t8: 4 5 13 20 19 18 16 14 15] [10 t8: 3 4 5 13 20 8 7 6 22 23]",
          "[5 t5: 4 5 13 14 15] [6 t5: 13 14 16 18 19 20] [6 t5: 8 9 11 12 13 20] [6 t5: 5 6 7 8 20 13] [6 t5: 3 4 5 6 22 23] [9 t12: 4 5 13 20 19 18 16 14 15] [10 t12: 8 9 11 12 13 14 16 18 19 20] [9 t12: 4 5 6 7 8 20 13 14 15] [10 t12: 5 6 7 8 20 19 18 16 14 13] [8 t4: 5 6 7 8 9 11 12 13] [9 t12: 3 4 15 14 13 5 6 22 23] [10 t12: 3 4 5 13 20 8 7 6 22 23]",
          "[5 t3: 4 5 13 14 15] [6 t3: 13 14 16 18 19 20] [6 t3: 8 9 11 12 13 20] [6 t3: 5 6 7 8 20 13] [6 t3: 3 4 5 6 22 23] [8 t6: 5 6 7 8 9 11 12 13] [10 t12: 5 6 7 8 20 19 18 16 14 13] [10 t12: 8 9 11 12 13 14 16 18 19 20] [9 t12: 3 4 15 14 13 5 6 22 23] [9 t12: 4 5 13 20 19 18 16 14 15] [10 t12: 3 4 5 13 20 8 7 6 22 23] [9 t12: 4 5 6 7 8 20 13 14 15] [11 t8: 4 5 6 7 8 9 11 12 13 14 15] [12 t8: 3 4 5 13 12 11 9 8 7 6 22 23] [11 t0: 4 5 6 7 8 20 19 18 16 14 15] [14 t8: 3 4 5 13 14 16 18 19 20 8 7 6 22 23] [13 t8: 4 5 13 12 11 9 8 20 19 18 16 14 15] [13 t8: 3 4 15 14 16 18 19 20 13 5 6 22 23] [11 t0: 3 4 15 14 13 20 8 7 6 22 23] [13 t0: 3 4 15 14 13 12 11 9 8 7 6 22 23] [13 t0: 3 4 15 14 16 18 19 20 8 7 6 22 23] [17 t8: 3 4 15 14 16 18 19 20 8 9 11 12 13 5 6 22 23] [15 t8: 4 5 6 7 8 9 11 12 13 20 19 18 16 14 15] [17 t0: 3 4 15 14 16 18 19 20 13 12 11 9 8 7 6 22 23]"}},
        {
         "CCN(CC)C(=O)C1CN(C)C2CC3=CNC4=CC=CC(=C34)C2=C1",
         {"[5 t3: 14 15 16 17 22] [6 t3: 17 18 19 20 21 22] [6 t3: 12 13 14 22 21 23] [6 t3: 8 9 10 12 23 24]",
          "[5 t3: 14 15 16 17 22] [6 t3: 17 18 19 20 21 22] [6 t3: 12 13 14 22 21 23] [6 t3: 8 9 10 12 23 24] [9 t8: 14 15 16 17 18 19 20 21 22] [10 t8: 8 9 10 12 13 14 22 21 23 24] [9 t8: 12 13 14 15 16 17 22 21 23] [10 t8: 12 13 14 22 17 18 19 20 21 23]",
          "[5 t5: 14 15 16 17 22] [6 t5: 12 13 14 22 21 23] [6 t5: 17 18 19 20 21 22] [6 t5: 8 9 10 12 23 24] [9 t12: 12 13 14 15 16 17 22 21 23] [9 t12: 14 15 16 17 18 19 20 21 22] [10 t12: 12 13 14 22 17 18 19 20 21 23] [10 t12: 8 9 10 12 13 14 22 21 23 24]",
          "[5 t3: 14 15 16 17 22] [6 t3: 12 13 14 22 21 23] [6 t3: 17 18 19 20 21 22] [6 t3: 8 9 10 12 23 24] [10 t12: 12 13 14 22 17 18 19 20 21 23] [9 t12: 12 13 14 15 16 17 22 21 23] [10 t12: 8 9 10 12 13 14 22 21 23 24] [9 t12: 14 15 16 17 18 19 20 21 22] [11 t0: 12 13 14 15 16 17 18 19 20 21 23] [14 t8: 8 9 10 12 13 14 22 17 18 19 20 21 23 24] [13 t8: 8 9 10 12 13 14 15 16 17 22 21 23 24] [15 t0: 8 9 10 12 13 14 15 16 17 18 19 20 21 23 24]"}},
        {
         "O=C1CCC2C3CCC4=CC(=O)CCC4C3CCC12C",
         {"[5 t3: 2 3 4 5 19] [6 t3: 5 6 16 17 18 19] [6 t3: 6 7 8 9 15 16] [6 t3: 9 10 11 13 14 15]",
          "[5 t3: 2 3 4 5 19] [6 t3: 5 6 16 17 18 19] [6 t3: 6 7 8 9 15 16] [6 t3: 9 10 11 13 14 15] [9 t8: 2 3 4 5 6 16 17 18 19] [10 t8: 6 7 8 9 10 11 13 14 15 16] [10 t8: 5 6 7 8 9 15 16 17 18 19]",
          "[5 t5: 2 3 4 5 19] [6 t5: 9 10 11 13 14 15] [6 t5: 5 6 16 17 18 19] [6 t5: 6 7 8 9 15 16] [9 t12: 2 3 4 5 6 16 17 18 19] [10 t12: 6 7 8 9 10 11 13 14 15 16] [10 t12: 5 6 7 8 9 15 16 17 18 19]",
          "[5 t3: 2 3 4 5 19] [6 t3: 9 10 11 13 14 15] [6 t3: 5 6 16 17 18 19] [6 t3: 6 7 8 9 15 16] [9 t12: 2 3 4 5 6 16 17 18 19] [10 t12: 6 7 8 9 10 11 13 14 15 16] [10 t12: 5 6 7 8 9 15 16 17 18 19] [13 t8: 2 3 4 5 6 7 8 9 15 16 17 18 19] [14 t8: 5 6 7 8 9 10 11 13 14 15 16 17 18 19] [17 t8: 2 3 4 5 6 7 8 9 10 11 13 14 15 16 17 18 19]"}},
        {
         "C12C3C4C(C1=O)C5C2CC3C5C4",
         {"[5 t3: 1 2 3 4 5] [5 t3: 1 2 10 9 8] [5 t3: 1 5 4 7 8] [5 t3: 2 3 12 11 10] [5 t3: 3 4 7 11 12]",
          "[5 t3: 1 2 3 4 5] [5 t3: 1 2 10 9 8] [5 t3: 1 5 4 7 8] [5 t3: 2 3 12 11 10] [5 t3: 3 4 7 11 12] [5 t2: 7 8 9 10 11]",
          "[5 t5: 1 2 3 4 5] [5 t5: 1 2 10 9 8] [5 t5: 1 5 4 7 8] [5 t5: 2 3 12 11 10] [5 t5: 3 4 7 11 12] [8 t12: 1 5 4 3 2 10 9 8] [6 t4: 1 2 3 4 7 8] [8 t12: 1 2 10 9 8 7 4 5] [8 t12: 1 2 10 11 12 3 4 5] [8 t12: 1 2 3 12 11 10 9 8] [8 t12: 1 2 3 12 11 7 4 5] [8 t12: 1 5 4 3 12 11 7 8] [6 t4: 2 3 4 7 11 10]",
          "[5 t3: 1 2 3 4 5] [5 t3: 1 2 10 9 8] [5 t3: 1 5 4 7 8] [5 t3: 2 3 12 11 10] [5 t3: 3 4 7 11 12] [5 t2: 7 8 9 10 11] [8 t12: 1 5 4 3 2 10 9 8] [6 t4: 1 2 3 4 7 8] [8 t12: 1 2 10 9 8 7 4 5] [8 t12: 1 2 10 11 12 3 4 5] [8 t12: 1 2 3 12 11 10 9 8] [8 t12: 1 2 3 12 11 7 4 5] [8 t12: 1 5 4 3 12 11 7 8] [6 t4: 2 3 4 7 11 10] [6 t0: 1 2 10 11 7 8] [8 t8: 1 5 4 7 11 10 9 8] [8 t8: 2 3 12 11 7 8 9 10] [8 t8: 3 4 7 8 9 10 11 12] [7 t0: 2 3 4 7 8 9 10] [9 t0: 1 5 4 3 12 11 10 9 8] [11 t8: 1 5 4 7 11 12 3 2 10 9 8] [9 t0: 1 5 4 3 2 10 11 7 8] [9 t8: 1 2 10 11 12 3 4 7 8] [7 t0: 1 2 3 12 11 7 8] [9 t8: 1 2 3 4 7 11 10 9 8] [11 t8: 1 2 3 12 11 10 9 8 7 4 5] [11 t8: 1 2 10 9 8 7 11 12 3 4 5] [7 t0: 1 2 10 11 7 4 5]"}},
        {
         "C12C3C(C(=O)O1)C4CCC3C4C2",
         {"[5 t3: 1 2 10 11 12] [5 t3: 1 2 3 4 6] [5 t3: 7 8 9 10 11] [5 t3: 2 3 7 11 10]",
          "[5 t3: 7 8 9 10 11] [5 t3: 1 2 10 11 12] [5 t3: 1 2 3 4 6] [5 t3: 2 3 7 11 10] [7 t2: 1 6 4 3 7 11 12] [6 t2: 2 3 7 8 9 10]",
          "[5 t5: 7 8 9 10 11] [5 t5: 1 2 10 11 12] [5 t5: 1 2 3 4 6] [5 t5: 2 3 7 11 10] [8 t12: 1 2 10 9 8 7 11 12] [8 t12: 1 6 4 3 2 10 11 12] [6 t4: 2 3 7 8 9 10] [6 t4: 1 2 3 7 11 12] [8 t12: 1 2 10 11 7 3 4 6]",
          "[5 t3: 7 8 9 10 11] [5 t3: 1 2 10 11 12] [5 t3: 1 2 3 4 6] [5 t3: 2 3 7 11 10] [7 t2: 1 6 4 3 7 11 12] [6 t6: 2 3 7 8 9 10] [8 t12: 1 2 10 9 8 7 11 12] [8 t12: 1 6 4 3 2 10 11 12] [6 t4: 1 2 3 7 11 12] [8 t12: 1 2 10 11 7 3 4 6] [10 t8: 1 6 4 3 7 8 9 10 11 12] [9 t8: 1 2 3 7 8 9 10 11 12] [9 t8: 1 2 10 9 8 7 3 4 6] [11 t8: 1 6 4 3 2 10 9 8 7 11 12]"}},
        {
         "C12C(=O)C3C4C=CC(C4)C3C1O2",
         {"[3 t3: 1 11 12] [5 t3: 4 5 9 8 10] [5 t3: 1 2 4 10 11] [5 t3: 5 6 7 8 9]",
          "[3 t3: 1 11 12] [5 t3: 4 5 9 8 10] [5 t3: 1 2 4 10 11] [5 t3: 5 6 7 8 9] [6 t2: 4 5 6 7 8 10] [8 t8: 1 2 4 5 9 8 10 11] [6 t8: 1 2 4 10 11 12]",
          "[3 t5: 1 11 12] [5 t5: 5 6 7 8 9] [5 t5: 4 5 9 8 10] [5 t5: 1 2 4 10 11] [6 t4: 4 5 6 7 8 10] [6 t12: 1 2 4 10 11 12] [8 t12: 1 2 4 5 9 8 10 11]",
          "[3 t3: 1 11 12] [5 t3: 5 6 7 8 9] [5 t3: 4 5 9 8 10] [5 t3: 1 2 4 10 11] [6 t6: 4 5 6 7 8 10] [6 t12: 1 2 4 10 11 12] [8 t12: 1 2 4 5 9 8 10 11] [9 t8: 1 2 4 5 6 7 8 10 11] [9 t8: 1 2 4 5 9 8 10 11 12] [10 t8: 1 2 4 5 6 7 8 10 11 12]"}},
        {
         "C12C3C4C5C(C1C3C5)C4C2=O",
         {"[4 t3: 1 2 7 6] [4 t3: 3 4 5 9] [5 t3: 1 2 3 9 10] [5 t3: 1 6 5 9 10] [5 t3: 2 3 4 8 7]",
          "[4 t3: 1 2 7 6] [4 t3: 3 4 5 9] [5 t3: 1 2 3 9 10] [5 t3: 1 6 5 9 10] [5 t3: 2 3 4 8 7] [5 t2: 4 5 6 7 8]",
          "[4 t5: 1 2 7 6] [4 t5: 3 4 5 9] [5 t5: 1 2 3 9 10] [5 t5: 1 6 5 9 10] [5 t5: 2 3 4 8 7] [7 t12: 1 6 7 2 3 9 10] [7 t12: 1 2 3 4 5 9 10] [7 t12: 1 2 7 6 5 9 10] [7 t12: 1 6 5 4 3 9 10] [6 t4: 1 2 3 9 5 6] [7 t12: 1 2 3 4 8 7 6] [7 t12: 2 3 9 5 4 8 7] [8 t12: 1 2 7 8 4 3 9 10]",
          "[4 t3: 1 2 7 6] [4 t3: 3 4 5 9] [5 t3: 1 2 3 9 10] [5 t3: 1 6 5 9 10] [5 t3: 2 3 4 8 7] [5 t2: 4 5 6 7 8] [7 t12: 1 6 7 2 3 9 10] [7 t12: 1 2 3 4 5 9 10] [7 t12: 1 2 7 6 5 9 10] [7 t12: 1 6 5 4 3 9 10] [6 t4: 1 2 3 9 5 6] [7 t12: 1 2 3 4 8 7 6] [7 t12: 2 3 9 5 4 8 7] [8 t12: 1 2 7 8 4 3 9 10] [7 t8: 1 2 7 8 4 5 6] [7 t8: 3 4 8 7 6 5 9] [8 t8: 1 6 7 8 4 5 9 10] [6 t0: 2 3 4 5 6 7] [9 t8: 1 6 7 2 3 4 5 9 10] [6 t0: 2 3 9 5 6 7] [8 t0: 1 6 7 8 4 3 9 10] [10 t8: 1 6 5 4 8 7 2 3 9 10] [6 t0: 1 2 3 4 5 6] [8 t0: 1 2 7 8 4 5 9 10] [10 t8: 1 2 3 4 8 7 6 5 9 10] [9 t8: 1 2 7 6 5 4 3 9 10] [9 t8: 1 2 7 8 4 3 9 5 6] [9 t8: 1 2 3 9 5 4 8 7 6]"}},
        {
         "C1C2C3C4(C2CC(C3)OC4=O)CCC1",
         {"[4 t3: 2 3 4 5] [6 t3: 2 3 8 7 6 5] [6 t3: 3 4 10 9 7 8] [7 t3: 1 2 3 4 12 13 14]",
          "[4 t3: 2 3 4 5] [6 t3: 2 3 8 7 6 5] [6 t3: 3 4 10 9 7 8] [7 t3: 1 2 3 4 12 13 14] [6 t2: 4 5 6 7 9 10] [7 t2: 1 2 5 4 12 13 14] [11 t8: 1 2 5 6 7 9 10 4 12 13 14]",
          "[4 t5: 2 3 4 5] [6 t5: 2 3 8 7 6 5] [6 t5: 3 4 10 9 7 8] [7 t5: 1 2 3 4 12 13 14] [6 t4: 3 4 5 6 7 8] [8 t12: 2 3 8 7 9 10 4 5] [8 t4: 2 3 4 10 9 7 6 5] [7 t4: 1 2 5 4 12 13 14] [11 t12: 1 2 5 6 7 8 3 4 12 13 14] [11 t12: 1 2 3 8 7 9 10 4 12 13 14]",
          "[4 t3: 2 3 4 5] [6 t3: 2 3 8 7 6 5] [6 t3: 3 4 10 9 7 8] [7 t3: 1 2 3 4 12 13 14] [6 t2: 4 5 6 7 9 10] [7 t6: 1 2 5 4 12 13 14] [11 t8: 1 2 5 6 7 9 10 4 12 13 14] [6 t4: 3 4 5 6 7 8] [8 t12: 2 3 8 7 9 10 4 5] [8 t4: 2 3 4 10 9 7 6 5] [11 t12: 1 2 5 6 7 8 3 4 12 13 14] [11 t12: 1 2 3 8 7 9 10 4 12 13 14] [11 t8: 1 2 3 8 7 6 5 4 12 13 14]"}},
        {
         "C12C3C4C1C5C2C3C45",
         {"[4 t3: 1 2 3 4] [4 t3: 1 2 7 6] [4 t3: 1 4 5 6] [4 t3: 2 3 8 7] [4 t3: 3 4 5 8]",
          "[4 t3: 1 2 3 4] [4 t3: 1 2 7 6] [4 t3: 1 4 5 6] [4 t3: 2 3 8 7] [4 t3: 3 4 5 8] [4 t2: 5 6 7 8]",
          "[4 t5: 1 2 3 4] [4 t5: 1 2 7 6] [4 t5: 1 4 5 6] [4 t5: 2 3 8 7] [4 t5: 3 4 5 8] [6 t12: 1 4 3 2 7 6] [6 t12: 1 2 3 4 5 6] [6 t12: 1 2 7 6 5 4] [6 t12: 1 2 7 8 3 4] [6 t12: 1 2 3 8 7 6] [6 t12: 1 2 3 8 5 4] [6 t12: 1 4 3 8 5 6] [6 t12: 2 3 4 5 8 7]",
          "[4 t3: 1 2 3 4] [4 t3: 1 2 7 6] [4 t3: 1 4 5 6] [4 t3: 2 3 8 7] [4 t3: 3 4 5 8] [4 t2: 5 6 7 8] [6 t12: 1 4 3 2 7 6] [6 t12: 1 2 3 4 5 6] [6 t12: 1 2 7 6 5 4] [6 t12: 1 2 7 8 3 4] [6 t12: 1 2 3 8 7 6] [6 t12: 1 2 3 8 5 4] [6 t12: 1 4 3 8 5 6] [6 t12: 2 3 4 5 8 7] [6 t8: 1 2 7 8 5 6] [6 t8: 1 4 5 8 7 6] [6 t8: 2 3 8 5 6 7] [6 t8: 3 4 5 6 7 8] [6 t0: 2 3 4 5 6 7] [6 t0: 1 4 3 8 7 6] [8 t8: 1 4 5 8 3 2 7 6] [8 t8: 1 4 3 2 7 8 5 6] [8 t8: 1 2 7 8 3 4 5 6] [6 t0: 1 2 3 8 5 6] [8 t8: 1 2 3 4 5 8 7 6] [8 t8: 1 2 3 8 7 6 5 4] [8 t8: 1 2 7 6 5 8 3 4] [6 t0: 1 2 7 8 5 4]"}},
        {
         "O=C1C2=CC=CC=C2C(=O)C3=C1C=CC4=CC=CC=C34",
         {"[6 t3: 3 4 5 6 7 8] [6 t3: 11 12 13 14 15 20] [6 t3: 15 16 17 18 19 20] [6 t3: 2 3 8 9 11 12]",
          "[6 t3: 3 4 5 6 7 8] [6 t3: 11 12 13 14 15 20] [6 t3: 15 16 17 18 19 20] [6 t3: 2 3 8 9 11 12] [10 t8: 11 12 13 14 15 16 17 18 19 20] [10 t8: 2 3 8 9 11 20 15 14 13 12] [10 t8: 2 3 4 5 6 7 8 9 11 12]",
          "[6 t5: 3 4 5 6 7 8] [6 t5: 15 16 17 18 19 20] [6 t5: 11 12 13 14 15 20] [6 t5: 2 3 8 9 11 12] [10 t12: 11 12 13 14 15 16 17 18 19 20] [10 t12: 2 3 4 5 6 7 8 9 11 12] [10 t12: 2 3 8 9 11 20 15 14 13 12]",
          "[6 t3: 3 4 5 6 7 8] [6 t3: 15 16 17 18 19 20] [6 t3: 11 12 13 14 15 20] [6 t3: 2 3 8 9 11 12] [10 t12: 2 3 8 9 11 20 15 14 13 12] [10 t12: 11 12 13 14 15 16 17 18 19 20] [10 t12: 2 3 4 5 6 7 8 9 11 12] [14 t8: 2 3 4 5 6 7 8 9 11 20 15 14 13 12] [14 t8: 2 3 8 9 11 20 19 18 17 16 15 14 13 12] [18 t8: 2 3 4 5 6 7 8 9 11 20 19 18 17 16 15 14 13 12]"}},
        // Two blocks, the first of which the keyless pass settles before the
        // second needs keys; blocks whose short rings a walk in some atom
        // order could take too long to count (a four-bond atom, or rings of
        // eight and more); a bridged keto block.
        {
         "O=C1CCC2C3CCC4=CC(=O)CCC4C3CCC12C.C12C3C4C1C5C2C3C45",
         {"[4 t3: 21 22 23 24] [4 t3: 21 22 27 26] [4 t3: 21 24 25 26] [4 t3: 22 23 28 27] [4 t3: 23 24 25 28] [5 t3: 2 3 4 5 19] [6 t3: 9 10 11 13 14 15] [6 t3: 5 6 16 17 18 19] [6 t3: 6 7 8 9 15 16]",
          "[4 t3: 21 22 23 24] [4 t3: 21 22 27 26] [4 t3: 21 24 25 26] [4 t3: 22 23 28 27] [4 t3: 23 24 25 28] [5 t3: 2 3 4 5 19] [6 t3: 9 10 11 13 14 15] [6 t3: 5 6 16 17 18 19] [6 t3: 6 7 8 9 15 16] [4 t2: 25 26 27 28] [9 t8: 2 3 4 5 6 16 17 18 19] [10 t8: 6 7 8 9 10 11 13 14 15 16] [10 t8: 5 6 7 8 9 15 16 17 18 19]",
          "[4 t5: 21 22 23 24] [4 t5: 21 22 27 26] [4 t5: 21 24 25 26] [4 t5: 22 23 28 27] [4 t5: 23 24 25 28] [5 t5: 2 3 4 5 19] [6 t5: 9 10 11 13 14 15] [6 t5: 5 6 16 17 18 19] [6 t5: 6 7 8 9 15 16] [6 t12: 21 24 23 22 27 26] [6 t12: 21 22 23 24 25 26] [6 t12: 21 22 27 26 25 24] [6 t12: 21 22 27 28 23 24] [6 t12: 21 22 23 28 27 26] [6 t12: 21 22 23 28 25 24] [6 t12: 21 24 23 28 25 26] [6 t12: 22 23 24 25 28 27] [9 t12: 2 3 4 5 6 16 17 18 19] [10 t12: 6 7 8 9 10 11 13 14 15 16] [10 t12: 5 6 7 8 9 15 16 17 18 19]",
          "[4 t3: 21 22 23 24] [4 t3: 21 22 27 26] [4 t3: 21 24 25 26] [4 t3: 22 23 28 27] [4 t3: 23 24 25 28] [5 t3: 2 3 4 5 19] [6 t3: 9 10 11 13 14 15] [6 t3: 5 6 16 17 18 19] [6 t3: 6 7 8 9 15 16] [4 t2: 25 26 27 28] [9 t12: 2 3 4 5 6 16 17 18 19] [10 t12: 6 7 8 9 10 11 13 14 15 16] [10 t12: 5 6 7 8 9 15 16 17 18 19] [6 t12: 21 24 23 22 27 26] [6 t12: 21 22 23 24 25 26] [6 t12: 21 22 27 26 25 24] [6 t12: 21 22 27 28 23 24] [6 t12: 21 22 23 28 27 26] [6 t12: 21 22 23 28 25 24] [6 t12: 21 24 23 28 25 26] [6 t12: 22 23 24 25 28 27] [6 t8: 21 22 27 28 25 26] [6 t8: 21 24 25 28 27 26] [6 t8: 22 23 28 25 26 27] [6 t8: 23 24 25 26 27 28] [13 t8: 2 3 4 5 6 7 8 9 15 16 17 18 19] [14 t8: 5 6 7 8 9 10 11 13 14 15 16 17 18 19] [17 t8: 2 3 4 5 6 7 8 9 10 11 13 14 15 16 17 18 19] [6 t0: 22 23 24 25 26 27] [6 t0: 21 24 23 28 27 26] [8 t8: 21 24 25 28 23 22 27 26] [8 t8: 21 24 23 22 27 28 25 26] [8 t8: 21 22 27 28 23 24 25 26] [6 t0: 21 22 23 28 25 26] [8 t8: 21 22 23 24 25 28 27 26] [8 t8: 21 22 23 28 27 26 25 24] [8 t8: 21 22 27 26 25 28 23 24] [6 t0: 21 22 27 28 25 24]"}},
        {
         "CCN(CC)C(=O)C1CN(C)C2CC3=CNC4=CC=CC(=C34)C2=C1.C1C2CC3CC1CC(C2)C3",
         {"[5 t3: 14 15 16 17 22] [6 t3: 25 26 27 28 29 30] [6 t3: 25 26 33 32 31 30] [6 t3: 26 27 28 34 32 33] [6 t3: 12 13 14 22 21 23] [6 t3: 17 18 19 20 21 22] [6 t3: 8 9 10 12 23 24]",
          "[5 t3: 14 15 16 17 22] [6 t3: 25 26 27 28 29 30] [6 t3: 25 26 33 32 31 30] [6 t3: 26 27 28 34 32 33] [6 t3: 12 13 14 22 21 23] [6 t3: 17 18 19 20 21 22] [6 t3: 8 9 10 12 23 24] [6 t2: 28 29 30 31 32 34] [10 t8: 12 13 14 22 17 18 19 20 21 23] [9 t8: 12 13 14 15 16 17 22 21 23] [10 t8: 8 9 10 12 13 14 22 21 23 24] [9 t8: 14 15 16 17 18 19 20 21 22]",
          "[5 t5: 14 15 16 17 22] [6 t5: 25 26 27 28 29 30] [6 t5: 25 26 33 32 31 30] [6 t5: 26 27 28 34 32 33] [6 t5: 12 13 14 22 21 23] [6 t5: 17 18 19 20 21 22] [6 t5: 8 9 10 12 23 24] [8 t4: 26 27 28 29 30 31 32 33] [8 t4: 25 26 33 32 34 28 29 30] [8 t4: 25 26 27 28 34 32 31 30] [9 t12: 12 13 14 15 16 17 22 21 23] [9 t12: 14 15 16 17 18 19 20 21 22] [10 t12: 12 13 14 22 17 18 19 20 21 23] [10 t12: 8 9 10 12 13 14 22 21 23 24]",
          "[5 t3: 14 15 16 17 22] [6 t3: 25 26 27 28 29 30] [6 t3: 25 26 33 32 31 30] [6 t3: 26 27 28 34 32 33] [6 t3: 12 13 14 22 21 23] [6 t3: 17 18 19 20 21 22] [6 t3: 8 9 10 12 23 24] [6 t2: 28 29 30 31 32 34] [10 t12: 12 13 14 22 17 18 19 20 21 23] [9 t12: 12 13 14 15 16 17 22 21 23] [10 t12: 8 9 10 12 13 14 22 21 23 24] [9 t12: 14 15 16 17 18 19 20 21 22] [8 t4: 26 27 28 29 30 31 32 33] [8 t4: 25 26 33 32 34 28 29 30] [8 t4: 25 26 27 28 34 32 31 30] [11 t0: 12 13 14 15 16 17 18 19 20 21 23] [14 t8: 8 9 10 12 13 14 22 17 18 19 20 21 23 24] [13 t8: 8 9 10 12 13 14 15 16 17 22 21 23 24] [15 t0: 8 9 10 12 13 14 15 16 17 18 19 20 21 23 24]"}},
        {
         "C1C(C)C23CCCC2CCCCC3C2C(CC2)(C)C(C1)C",
         {"[4 t3: 14 15 16 17] [5 t3: 4 5 6 7 8] [7 t3: 4 8 9 10 11 12 13] [8 t3: 1 2 4 13 14 15 19 20]",
          "[4 t3: 14 15 16 17] [5 t3: 4 5 6 7 8] [7 t3: 4 8 9 10 11 12 13] [8 t3: 1 2 4 13 14 15 19 20] [10 t8: 4 5 6 7 8 9 10 11 12 13] [10 t8: 1 2 4 13 14 17 16 15 19 20] [13 t8: 1 2 4 8 9 10 11 12 13 14 15 19 20] [16 t8: 1 2 4 5 6 7 8 9 10 11 12 13 14 15 19 20]",
          "[4 t5: 14 15 16 17] [5 t5: 4 5 6 7 8] [7 t5: 4 8 9 10 11 12 13] [8 t5: 1 2 4 13 14 15 19 20] [10 t12: 4 5 6 7 8 9 10 11 12 13] [10 t12: 1 2 4 13 14 17 16 15 19 20] [13 t12: 1 2 4 8 9 10 11 12 13 14 15 19 20]",
          "[4 t3: 14 15 16 17] [5 t3: 4 5 6 7 8] [7 t3: 4 8 9 10 11 12 13] [8 t3: 1 2 4 13 14 15 19 20] [10 t12: 4 5 6 7 8 9 10 11 12 13] [10 t12: 1 2 4 13 14 17 16 15 19 20] [13 t12: 1 2 4 8 9 10 11 12 13 14 15 19 20] [16 t8: 1 2 4 5 6 7 8 9 10 11 12 13 14 15 19 20] [15 t8: 1 2 4 8 9 10 11 12 13 14 17 16 15 19 20] [18 t8: 1 2 4 5 6 7 8 9 10 11 12 13 14 17 16 15 19 20]"}},
        {
         "C1CC23C(CCCCC(CC1)CNC2)CCOC3",
         {"[6 t3: 3 4 15 16 17 18] [9 t3: 1 2 3 14 13 12 9 10 11] [10 t3: 3 4 5 6 7 8 9 12 13 14]",
          "[6 t3: 3 4 15 16 17 18] [9 t3: 1 2 3 14 13 12 9 10 11] [10 t3: 3 4 5 6 7 8 9 12 13 14] [11 t2: 1 2 3 4 5 6 7 8 9 10 11] [14 t8: 3 14 13 12 9 8 7 6 5 4 15 16 17 18] [15 t8: 1 2 3 18 17 16 15 4 5 6 7 8 9 10 11]",
          "[6 t5: 3 4 15 16 17 18] [9 t5: 1 2 3 14 13 12 9 10 11] [10 t5: 3 4 5 6 7 8 9 12 13 14] [14 t12: 3 14 13 12 9 8 7 6 5 4 15 16 17 18] [11 t4: 1 2 3 4 5 6 7 8 9 10 11]",
          "[6 t3: 3 4 15 16 17 18] [9 t3: 1 2 3 14 13 12 9 10 11] [10 t3: 3 4 5 6 7 8 9 12 13 14] [11 t6: 1 2 3 4 5 6 7 8 9 10 11] [14 t12: 3 14 13 12 9 8 7 6 5 4 15 16 17 18] [15 t8: 1 2 3 18 17 16 15 4 5 6 7 8 9 10 11]"}},
        {
         "C1C2C(C(=O)C1)C3CCC2C3",
         {"[5 t3: 1 2 3 4 6] [5 t3: 7 8 9 10 11] [5 t3: 2 3 7 11 10]",
          "[5 t3: 1 2 3 4 6] [5 t3: 7 8 9 10 11] [5 t3: 2 3 7 11 10] [6 t2: 2 3 7 8 9 10] [8 t8: 1 2 10 11 7 3 4 6]",
          "[5 t5: 2 3 7 11 10] [5 t5: 7 8 9 10 11] [5 t5: 1 2 3 4 6] [6 t4: 2 3 7 8 9 10] [8 t12: 1 2 10 11 7 3 4 6]",
          "[5 t3: 2 3 7 11 10] [5 t3: 7 8 9 10 11] [5 t3: 1 2 3 4 6] [6 t6: 2 3 7 8 9 10] [8 t12: 1 2 10 11 7 3 4 6] [9 t8: 1 2 10 9 8 7 3 4 6]"}},
    };
    for (const Case &c : cases)
        for (int mode = 0; mode < 4; mode++) {
            Mode md(mode);
            zbsmi::Smiles s(c.smiles);
            ASSERT_NE(s.ens, nullptr) << c.smiles;
            EXPECT_EQ(ring_text(s.ens), c.rings[mode]) << c.smiles << " mode " << mode;
        }
}

// The ring records come out as ring records linked one by one come out:
// a well-formed list, labels 1 .. n in list order with the list's largest
// label kept (the next ring linked is n + 1), each record's atoms counted
// within its room, and every cell but the label's and the type's (and
// every filter byte) as a record linked afterwards starts with.  Rings of
// fewer atoms than a record's least room, of more, one ring, many rings,
// and an index array on the list before the construction.
TEST(RingSets, RingRecordsAsLinkedOneByOne) {
    struct Case {
        const char *smiles;
        int mode;
        bool indexed;
    } cases[] = {
        {"C1CC1", 1, false},
        {"c1ccccc1", 1, false},
        {"CCN(CC)C(=O)C1CN(C)C2CC3=CNC4=CC=CC(=C34)C2=C1", 1, false},
        {"CCN(CC)C(=O)C1CN(C)C2CC3=CNC4=CC=CC(=C34)C2=C1", 3, false},
        {"C12C3C4C1C5C2C3C45", 3, false},
        {"C1CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC1", 0, false},
        {"C1CCC2(CC1)CCCCCCCCCCCCCCCCCCCCCCCCC2", 1, false},
        {"CCN(CC)C(=O)C1CN(C)C2CC3=CNC4=CC=CC(=C34)C2=C1", 1, true},
    };
    for (const Case &c : cases) {
        Mode md(c.mode);
        zbsmi::Smiles s(c.smiles);
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        zkit_ens *ens = s.ens;
        zkit_control *list = &ens->r;
        // (a construction of its own, not the list the decoder left)
        ASSERT_TRUE(ZBdestroyRings(ens, 0, nullptr));
        if (c.indexed) {
            ASSERT_TRUE(ZBcreateChemobjListItemArray(list, nullptr)) << c.smiles;
        }
        ASSERT_EQ(ZBconstructRings(ens, nullptr), list) << c.smiles;
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        PropAccess lab, typ;
        ZBinitPac(&lab, nullptr);
        ZBinitPac(&typ, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("R_LABEL"), major, 0, nullptr, &lab)) << c.smiles;
        ASSERT_TRUE(ZBneed(ZBPROP("R_TYPE"), major, 0, nullptr, &typ)) << c.smiles;
        ASSERT_EQ(lab.ctl, list);
        std::vector<zkit_chemobj *> recs;
        zkit_chemobj *prev = nullptr;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            EXPECT_EQ(o->prev, prev) << c.smiles;
            EXPECT_EQ(o->control, list) << c.smiles;
            prev = o;
            recs.push_back(o);
        }
        ASSERT_FALSE(recs.empty()) << c.smiles;
        EXPECT_EQ(list->last, prev) << c.smiles;
        ASSERT_EQ(list->n, recs.size()) << c.smiles;
        for (size_t i = 0; i < recs.size(); i++) {
            zkit_chemobj *o = recs[i];
            auto *r = ring(o);
            EXPECT_EQ(o->pval[lab.slot].l, static_cast<long>(i + 1)) << c.smiles << " ring " << i;
            EXPECT_GE(r->nobjs, 3u) << c.smiles;
            EXPECT_LE(r->nobjs, r->nobjs_alloc) << c.smiles;
            for (uint32_t k = 0; k < r->nobjs; k++)
                EXPECT_EQ(r->objs[k] ? r->objs[k]->control : nullptr, &ens->a) << c.smiles;
            if (list->status.hasidx) {
                EXPECT_EQ(o->idx, i) << c.smiles;
            }
            if (list->array) {
                EXPECT_EQ(list->array[i], o) << c.smiles;
            }
        }
        // A ring linked afterwards: the next label, the same room, the same
        // label filter byte and the same cells and filter bytes in every
        // slot that holds no property (the others hold each ring's values).
        auto *extra = ZBlinkChemobj(list, 3, 0, 1, nullptr);
        ASSERT_NE(extra, nullptr) << c.smiles;
        EXPECT_EQ(extra->pval[lab.slot].l, static_cast<long>(recs.size() + 1)) << c.smiles;
        for (zkit_chemobj *o : recs) {
            ASSERT_EQ(o->pvslot_alloc, extra->pvslot_alloc) << c.smiles;
            EXPECT_EQ(o->ok[lab.slot], extra->ok[lab.slot]) << c.smiles;
            for (int k = 0; k < o->pvslot_alloc; k++) {
                if (static_cast<unsigned>(k) < list->status.pvslot_alloc && list->propdesc[k].ps) continue;
                EXPECT_EQ(o->ok[k], extra->ok[k]) << c.smiles << " slot " << k;
                EXPECT_EQ(std::memcmp(&o->pval[k], &extra->pval[k], sizeof(PropValue)), 0) << c.smiles << " slot " << k;
            }
        }
        EXPECT_TRUE(ZBdestroyRings(ens, 0, nullptr));
    }
}

// A linear acene of n rings, written so that no more than two ring-closure
// digits are open at once (the ring count is not bounded by the digits).
static std::string acene(int n) {
    std::string s = "c1cc2c(cc1)";
    for (int k = 1; k < n - 1; k++) s += k % 2 ? "cc1c(c2)" : "cc2c(c1)";
    return s + "cccc" + ((n - 2) % 2 == 0 ? "2" : "1");
}

// The ring labels a construction leaves, as every reader of the ring list
// finds them: R_LABEL valid with the values 1..n in list order, computed
// (origin CALC); the labels the records were linked with kept in R_LABEL%
// (valid, as the label slot of a list linked from empty holds them); on an
// empty list R_LABEL alone, valid and empty.  The list's modification count
// moves by one per ring linked and by two more (by one where no ring is
// found); a construction asked for again on the list it set up changes
// nothing, and the list built anew after its rings are invalidated holds
// the same labels.
TEST(RingSets, LabelsAndTheirBackupAfterAConstruction) {
    struct Case {
        std::string smiles;
        int mode;
        uint32_t rings;
        uint32_t moves;  // modification steps of the list over the construction
    } cases[] = {
        {"CCCC", 1, 0, 1},
        {"C1CC1", 1, 1, 3},
        {"c1ccccc1", 0, 1, 3},
        {"c1ccc2ccccc2c1", 2, 3, 5},
        {"CCN(CC)C(=O)C1CN(C)C2CC3=CNC4=CC=CC(=C34)C2=C1", 1, 8, 10},
        {"CCN(CC)C(=O)C1CN(C)C2CC3=CNC4=CC=CC(=C34)C2=C1", 3, 12, 14},
        {"C12C3C4C1C5C2C3C45", 3, 28, 30},
        {acene(100), 1, 199, 201},
    };
    for (const Case &c : cases) {
        Mode md(c.mode);
        zbsmi::Smiles s(c.smiles.c_str());
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        zkit_ens *ens = s.ens;
        zkit_control *list = &ens->r;
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        ASSERT_TRUE(ZBdestroyRings(ens, 0, nullptr));
        const uint32_t before = list->modcount;
        ASSERT_EQ(ZBconstructRings(ens, nullptr), list) << c.smiles;
        EXPECT_EQ(list->n, c.rings) << c.smiles;
        EXPECT_EQ(list->modcount - before, c.moves) << c.smiles;
        const uint32_t built = list->modcount;
        auto check = [&](const char *when) {
            PropAccess lab, old;
            ASSERT_TRUE(ZBgetPropertyAccess(ZBPROP("R_LABEL"), list, nullptr, &lab)) << c.smiles << when;
            ASSERT_GE(lab.slot, 0) << c.smiles << when;
            const zkit_propdesc &d = list->propdesc[lab.slot];
            EXPECT_TRUE(d.status.valid) << c.smiles << when;
            EXPECT_EQ(d.status.origin, list->n ? PROPORIGIN_CALC : PROPORIGIN_EMPTY) << c.smiles << when;
            EXPECT_EQ(d.metadata.parameters, nullptr) << c.smiles << when;
            long n = 0;
            for (zkit_chemobj *o = list->first; o; o = o->next) EXPECT_EQ(o->pval[lab.slot].l, ++n) << c.smiles << when;
            const int kept = ZBgetPropertyAccess(ZBPROP("R_LABEL%"), list, nullptr, &old);
            if (!list->n) {
                EXPECT_FALSE(kept && old.slot >= 0) << c.smiles << when;
                return;
            }
            ASSERT_TRUE(kept) << c.smiles << when;
            ASSERT_GE(old.slot, 0) << c.smiles << when;
            ASSERT_NE(old.slot, lab.slot) << c.smiles << when;
            const zkit_propdesc &k = list->propdesc[old.slot];
            EXPECT_TRUE(k.status.valid) << c.smiles << when;
            EXPECT_EQ(k.status.origin, PROPORIGIN_EMPTY) << c.smiles << when;
            n = 0;
            for (zkit_chemobj *o = list->first; o; o = o->next) EXPECT_EQ(o->pval[old.slot].l, ++n) << c.smiles << when;
        };
        check(" (built)");
        ASSERT_EQ(ZBconstructRings(ens, nullptr), list) << c.smiles;
        EXPECT_EQ(list->modcount, built) << c.smiles;
        check(" (asked again)");
        ASSERT_TRUE(ZBneed(ZBPROP("R_TYPE"), major, NEED_FORCE, nullptr, nullptr)) << c.smiles;
        check(" (rebuilt)");
    }
}

TEST(RingSets, PolyacenesTakenWithoutKeysListedAsWithThem) {
    // Strips of 180 to 400 rings, past the size a count of their short
    // cycles is bounded by atom count and ring degree alone: the smallest
    // rings in label order, then the two-ring envelopes; the first and last
    // of each kind as the pass with every key lists them.
    Mode md(1);
    struct Case {
        int rings;
        const char *first, *lastsmall, *firstenv, *lastenv;
    } cases[] = {
        {180, "[6 t3: 1 2 3 4 5 6]", "[6 t3: 704 705 707 708 709 710]", "[10 t8: 1 2 3 4 10 9 8 7 5 6]",
         "[10 t8: 704 705 707 708 714 713 712 711 709 710]"},
        {250, "[6 t3: 1 2 3 4 5 6]", "[6 t3: 984 985 987 988 989 990]", "[10 t8: 1 2 3 4 10 9 8 7 5 6]",
         "[10 t8: 984 985 987 988 994 993 992 991 989 990]"},
        {400, "[6 t3: 1 2 3 4 5 6]", "[6 t3: 1584 1585 1587 1588 1589 1590]", "[10 t8: 1 2 3 4 10 9 8 7 5 6]",
         "[10 t8: 1584 1585 1587 1588 1594 1593 1592 1591 1589 1590]"},
    };
    for (const Case &c : cases) {
        const std::string smi = polyacene_smiles(c.rings);
        zbsmi::Smiles s(smi.c_str());
        ASSERT_NE(s.ens, nullptr) << c.rings;
        const std::string t = ring_text(s.ens);
        std::vector<std::string> rings;
        for (size_t at = 0; at < t.size();) {
            const size_t end = t.find(']', at);
            rings.push_back(t.substr(at, end + 1 - at));
            at = end + 2;
        }
        ASSERT_EQ(rings.size(), static_cast<size_t>(2 * c.rings - 1)) << c.rings;
        EXPECT_EQ(rings.front(), c.first) << c.rings;
        EXPECT_EQ(rings[static_cast<size_t>(c.rings - 1)], c.lastsmall) << c.rings;
        EXPECT_EQ(rings[static_cast<size_t>(c.rings)], c.firstenv) << c.rings;
        EXPECT_EQ(rings.back(), c.lastenv) << c.rings;
        // (the smallest rings one after another along the strip)
        for (int k = 0; k < c.rings; k++)
            EXPECT_EQ(rings[static_cast<size_t>(k)].substr(0, 6), "[6 t3:") << c.rings << ' ' << k;
    }
}

// Large components of ring bonds whose atoms have up to three, four and six
// of them (a polyacene and a spiro chain of five-membered rings, too large
// for their short cycles to be bounded by atom count and ring degree alone,
// whose bound then comes from their bonds; strips of squares and of
// triangles three atoms wide): each has its cyclomatic number of rings, all
// of the one size, and the same rings with the same types in shuffled atom
// and bond orders as in the given one.
TEST(RingSets, LargeComponentsOfEveryRingDegreeAlikeInAnyOrder) {
    Mode md(0);
    RoomForRings room;
    // lines of len atoms bonded along each line; line j's atom i bonded to
    // line j + 1's atoms rung(j, i) gives (-1: none)
    auto lattice = [](int lines, int len, auto rung) {
        Graph g;
        for (int k = 0; k < lines * len; k++) g.add(6, 0, 0);
        for (int j = 0; j < lines; j++)
            for (int i = 0; i + 1 < len; i++) g.bond(j * len + i, j * len + i + 1);
        for (int j = 0; j + 1 < lines; j++)
            for (int i = 0; i < len; i++)
                for (int to : rung(j, i))
                    if (to >= 0 && to < len) g.bond(j * len + i, (j + 1) * len + to);
        return g;
    };
    auto spiro = [](int rings) {
        Graph g;
        int joint = g.add(6, 0, 0);
        for (int r = 0; r < rings; r++) {
            int prev = joint;
            int mid = -1;
            for (int k = 0; k < 4; k++) {
                const int a = g.add(6, 0, 0);
                g.bond(prev, a);
                prev = a;
                if (k == 1) mid = a;
            }
            g.bond(prev, joint);
            joint = mid;
        }
        return g;
    };
    const struct {
        const char *name;
        Graph g;
        int size, count;
    } cases[] = {
        {"polyacene", lattice(2, 801, [](int, int i) { return std::vector<int>{i % 2 ? -1 : i}; }), 6, 400},
        {"spiro chain", spiro(150), 5, 150},
        {"squares", lattice(3, 400, [](int, int i) { return std::vector<int>{i}; }), 4, 798},
        {"triangles", lattice(3, 500, [](int, int i) { return std::vector<int>{i, i + 1}; }), 3, 1996},
    };
    for (const auto &c : cases) {
        std::set<std::pair<std::set<int>, int>> first;
        for (unsigned seed = 0; seed < 3; seed++) {
            Mol m;
            auto perm = seed ? zbfix::shuffled(c.g.z.size(), seed) : std::vector<int>{};
            auto bperm = seed ? zbfix::shuffled(c.g.bonds.size(), seed + 100) : std::vector<int>{};
            std::vector<int> at = zbfix::build(m, c.g, false, perm, bperm);
            ASSERT_TRUE(ZBconstructRings(m.ens, nullptr)) << c.name << ' ' << seed;
            std::map<zkit_chemobj *, int> orig;
            for (size_t k = 0; k < at.size(); k++) orig[reinterpret_cast<zkit_chemobj *>(m[at[k]])] = static_cast<int>(k);
            std::set<std::pair<std::set<int>, int>> rings;
            int count = 0;
            for (zkit_chemobj *o : m.rings()) {
                std::set<int> s;
                for (uint32_t i = 0; i < ring(o)->nobjs; i++) s.insert(orig.at(ring(o)->objs[i]));
                EXPECT_EQ(static_cast<int>(s.size()), c.size) << c.name << ' ' << seed;
                rings.insert({s, static_cast<int>(rtype(m, o))});
                count++;
            }
            EXPECT_EQ(count, c.count) << c.name << ' ' << seed;
            EXPECT_EQ(rings.size(), static_cast<size_t>(c.count)) << c.name << ' ' << seed;
            if (seed == 0)
                first = rings;
            else
                EXPECT_EQ(rings, first) << c.name << ' ' << seed;
        }
    }
}
