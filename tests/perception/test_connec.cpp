// Bonds from 3D coordinates: small fixtures of atoms with coordinates only
// (distances, hydrogens, flat rings, ethanol, acetamide, a metal and its
// ligands), the orders that short distances give, and a large ensemble
// whose bonds are those of a plain pairwise search.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zb_memlimit.h"
#include "zb_molbuild.h"

using namespace zbmol;

namespace {

constexpr int A_XYZ = 51;

struct P {
    int z;
    double x, y, z3;
};

// An ensemble of atoms with coordinates only.
struct Coords {
    Mol m;
    explicit Coords(const std::vector<P> &atoms) {
        PropAccess xyz = m.stored(A_XYZ);
        for (const P &p : atoms) {
            int i = m.atom(p.z);
            float v[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z3)};
            PropValue val = pv_null;
            val.fv.size = 3;
            val.fv.elements = v;
            ZBreplacePacValue(&xyz, obj(m[i]), &val, 1);
        }
    }
    // The run moves atom records as their bond cells grow: read them again.
    int run() {
        const int r = ZBgetConnectivity(m.ens, 0, -1, nullptr);
        m.refresh();
        return r;
    }
    zkit_bond *bond(int i, int j) { return ZBfindBond(m[i], m[j], nullptr, 0); }
    long order(int i, int j) {
        zkit_bond *b = bond(i, j);
        return b ? m.get(B_ORDER, b) : 0;
    }
    long type(int i, int j) {
        zkit_bond *b = bond(i, j);
        return b ? m.get(B_TYPE, b) : 0;
    }
    size_t nbonds() const { return m.ens->b.n; }
};

double radius(int z) { return eldata[z].covradius; }

// Pairs (i < j) closer than the bonding limit and not spuriously close.
std::set<std::pair<int, int>> pairwise(const std::vector<P> &a) {
    std::set<std::pair<int, int>> s;
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = i + 1; j < a.size(); j++) {
            const double d = std::sqrt(std::pow(a[i].x - a[j].x, 2) + std::pow(a[i].y - a[j].y, 2) +
                                       std::pow(a[i].z3 - a[j].z3, 2));
            double lim = (radius(a[i].z) + radius(a[j].z)) * 1.18;
            if (a[i].z == 1 || a[j].z == 1) lim *= 1.15;
            if (d < lim && d >= 0.95) s.insert({static_cast<int>(i), static_cast<int>(j)});
        }
    return s;
}

std::vector<P> benzene(double ring = 1.39, double h = 1.08) {
    std::vector<P> v;
    for (int i = 0; i < 6; i++) v.push_back({6, ring * std::cos(i * M_PI / 3), ring * std::sin(i * M_PI / 3), 0});
    for (int i = 0; i < 6; i++)
        v.push_back({1, (ring + h) * std::cos(i * M_PI / 3), (ring + h) * std::sin(i * M_PI / 3), 0});
    return v;
}

}  // namespace

TEST(Connectivity, DistancesAndOrders) {
    struct Case {
        const char *what;
        std::vector<P> atoms;
        std::vector<std::pair<std::pair<int, int>, long>> orders;  // (i, j) -> order, 0: no bond
        size_t nbonds;
    } cases[] = {
        {"two carbons 1.33 apart: a double bond", {{6, 0, 0, 0}, {6, 1.33, 0, 0}}, {{{0, 1}, 2}}, 1},
        {"two carbons 1.10 apart: a triple bond", {{6, 0, 0, 0}, {6, 1.10, 0, 0}}, {{{0, 1}, 3}}, 1},
        {"two carbons 1.50 apart: a single bond", {{6, 0, 0, 0}, {6, 1.50, 0, 0}}, {{{0, 1}, 1}}, 1},
        {"closer than 0.95: no bond", {{6, 0, 0, 0}, {6, 0.90, 0, 0}}, {{{0, 1}, 0}}, 0},
        {"far apart in x: no bond", {{6, 0, 0, 0}, {6, -12.0, 0, 0}}, {{{0, 1}, 0}}, 0},
        {"a cyano radical stays triple: a double-bond row never lowers or over-raises",
         {{6, 0, 0, 0}, {7, 1.17, 0, 0}}, {{{0, 1}, 3}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Coords e(c.atoms);
        EXPECT_EQ(e.run(), 1);
        EXPECT_EQ(e.nbonds(), c.nbonds);
        for (const auto &o : c.orders) EXPECT_EQ(e.order(o.first.first, o.first.second), o.second);
        EXPECT_TRUE(e.m.ens->b.status.setup);
    }
}

TEST(Connectivity, HydrogenGetsTheLongerLimit) {
    // Both pairs sit 10 % beyond their plain limit: within the hydrogen's
    // longer one, beyond the fluorine's.
    const double ch = (radius(6) + radius(1)) * 1.18 * 1.10;
    const double cf = (radius(6) + radius(9)) * 1.18 * 1.10;
    for (bool hfirst : {false, true}) {
        SCOPED_TRACE(hfirst);
        Coords h(hfirst ? std::vector<P>{{1, ch, 0, 0}, {6, 0, 0, 0}} : std::vector<P>{{6, 0, 0, 0}, {1, ch, 0, 0}});
        EXPECT_EQ(h.run(), 1);
        EXPECT_EQ(h.nbonds(), 1u);
    }
    Coords f({{6, 0, 0, 0}, {9, cf, 0, 0}});
    EXPECT_EQ(f.run(), 1);
    EXPECT_EQ(f.nbonds(), 0u);
}

TEST(Connectivity, FlatBenzeneRingAlternates) {
    Coords e(benzene());
    ASSERT_EQ(e.run(), 1);
    EXPECT_EQ(e.nbonds(), 12u);
    int doubles = 0;
    for (int i = 0; i < 6; i++) {
        const long a = e.order(i, (i + 1) % 6), b = e.order((i + 1) % 6, (i + 2) % 6);
        EXPECT_TRUE((a == 1 && b == 2) || (a == 2 && b == 1)) << i;
        if (a == 2) doubles++;
        EXPECT_EQ(e.order(i, i + 6), 1);
    }
    EXPECT_EQ(doubles, 3);
}

TEST(Connectivity, SmallMolecules) {
    // Ethanol: every bond single.
    Coords eth({{6, -1.2305, -0.2249, 0.0},   {6, 0.0, 0.6602, 0.0},      {8, 1.1716, -0.1580, 0.0},
                {1, 1.9587, 0.4057, 0.0},     {1, 0.0228, 1.3044, 0.8838}, {1, 0.0228, 1.3044, -0.8838},
                {1, -2.1336, 0.3897, 0.0},    {1, -1.2114, -0.8663, 0.8841},
                {1, -1.2114, -0.8663, -0.8841}});
    ASSERT_EQ(eth.run(), 1);
    EXPECT_EQ(eth.nbonds(), 8u);
    for (auto p : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {1, 4}, {1, 5}, {0, 6}, {0, 7}, {0, 8}})
        EXPECT_EQ(eth.order(p.first, p.second), 1) << p.first << "-" << p.second;
    // Acetamide: C=O, the C-N bond stays single.
    Coords am({{6, 0, 0, 0},        {6, 1.51, 0, 0},        {8, 2.13, 1.07, 0},   {7, 2.19, -1.17, 0},
               {1, 3.20, -1.17, 0}, {1, 1.69, -2.05, 0},    {1, -0.36, 1.03, 0},  {1, -0.36, -0.51, 0.89},
               {1, -0.36, -0.51, -0.89}});
    ASSERT_EQ(am.run(), 1);
    EXPECT_EQ(am.nbonds(), 8u);
    EXPECT_EQ(am.order(1, 2), 2);
    EXPECT_EQ(am.order(1, 3), 1);
    EXPECT_EQ(am.order(0, 1), 1);
    EXPECT_EQ(am.order(3, 4), 1);
    EXPECT_EQ(am.order(3, 5), 1);
}

TEST(Connectivity, EachPartnerStartsFromAValenceBond) {
    // An iron atom with an ammonia and a methyl partner: the nitrogen gets
    // a complex bond, the carbon after it a normal one.
    Coords e({{26, 0, 0, 0},         {7, 2.0, 0, 0},          {1, 2.34, 0.94, 0},    {1, 2.34, -0.47, 0.82},
              {1, 2.34, -0.47, -0.82}, {6, -2.05, 0, 0},     {1, -2.41, 1.0, 0},    {1, -2.41, -0.5, 0.87},
              {1, -2.41, -0.5, -0.87}});
    ASSERT_EQ(e.run(), 1);
    EXPECT_EQ(e.type(0, 1), COMPLEX);
    EXPECT_EQ(e.type(0, 5), NORMAL);
}

TEST(Connectivity, MetalCyclopentadienyl) {
    std::vector<P> v;
    const double rc = 1.42 / (2 * std::sin(M_PI / 5)), rh = rc + 1.08;
    for (int i = 0; i < 5; i++) v.push_back({6, rc * std::cos(2 * M_PI * i / 5), rc * std::sin(2 * M_PI * i / 5), 0});
    for (int i = 0; i < 5; i++) v.push_back({1, rh * std::cos(2 * M_PI * i / 5), rh * std::sin(2 * M_PI * i / 5), 0});
    v.push_back({26, 0, 0, 1.65});
    Coords e(v);
    // Every contact is a single valence bond: the ring, its hydrogens and
    // the five metal-carbon bonds; the carbons, four-bonded, are no
    // aromatic ring.
    ASSERT_EQ(e.run(), 1);
    EXPECT_EQ(e.nbonds(), 15u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(e.order(i, (i + 1) % 5), 1) << i;
        EXPECT_EQ(e.order(i, i + 5), 1) << i;
        EXPECT_EQ(e.order(i, 10), 1) << i;
        EXPECT_EQ(e.type(i, 10), NORMAL) << i;
    }
    // The complex-bond rule then holds the ring as a pi complex.
    ZBsetBondsComplex(e.m.ens, nullptr, nullptr);
    for (int i = 0; i < 5; i++) EXPECT_EQ(e.type(i, 10), COMPLEX) << i;
}

namespace {

// The bonds of a run as pairs of atom positions in the list (lower first).
std::set<std::pair<int, int>> bond_pairs(Coords &e) {
    std::vector<zkit_atom *> order;
    for (zkit_chemobj *o = e.m.ens->a.first; o; o = o->next) order.push_back(reinterpret_cast<zkit_atom *>(o));
    auto index = [&](zkit_atom *a) {
        for (size_t k = 0; k < order.size(); k++)
            if (order[k] == a) return static_cast<int>(k);
        return -1;
    };
    std::set<std::pair<int, int>> got;
    for (zkit_chemobj *o = e.m.ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        int i = index(b->atoms[0]), j = index(b->atoms[1]);
        if (i > j) std::swap(i, j);
        got.insert({i, j});
    }
    return got;
}

}  // namespace

TEST(Connectivity, LargeEnsembleMatchesPairwiseSearch) {
    // 400 water molecules on a jittered lattice and one sodium ion: more
    // than 999 atoms run one pass, over the grid.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2), angle(0, 2 * M_PI);
    std::vector<P> v;
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 10; j++)
            for (int k = 0; k < 5; k++) {
                const double x = i * 3.1 + jitter(rng), y = j * 3.1 + jitter(rng), z = k * 3.1 + jitter(rng);
                const double a = angle(rng);
                v.push_back({8, x, y, z});
                v.push_back({1, x + 0.96 * std::cos(a), y + 0.96 * std::sin(a), z});
                v.push_back({1, x + 0.96 * std::cos(a + 1.82), y + 0.96 * std::sin(a + 1.82), z});
            }
    v.push_back({11, -20, -20, -20});
    ASSERT_EQ(v.size(), 1201u);
    Coords e(v);
    ASSERT_EQ(e.run(), 1);
    const auto got = bond_pairs(e);
    const auto want = pairwise(v);
    EXPECT_EQ(want.size(), 800u);
    EXPECT_EQ(got, want);
}

TEST(Connectivity, FailedKekuleResolutionKeepsTheBondsAndFails) {
    // A flat cyclopentadienyl radical: five pi electrons in an aromatic
    // ring cannot be paired.
    std::vector<P> v;
    const double rc = 1.40 / (2 * std::sin(M_PI / 5)), rh = rc + 1.08;
    for (int i = 0; i < 5; i++) v.push_back({6, rc * std::cos(2 * M_PI * i / 5), rc * std::sin(2 * M_PI * i / 5), 0});
    for (int i = 0; i < 5; i++) v.push_back({1, rh * std::cos(2 * M_PI * i / 5), rh * std::sin(2 * M_PI * i / 5), 0});
    Coords e(v);
    ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(e.run(), 0);
    EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 171);
    EXPECT_EQ(e.nbonds(), 10u);
    EXPECT_TRUE(e.m.ens->b.status.setup);
}

TEST(Connectivity, BondListSetUpFindsTheBonds) {
    // Asking for the bond list of a coordinate-only ensemble (read without
    // bonds: its bond list not set up) builds it.
    Coords e({{6, 0, 0, 0}, {6, 1.33, 0, 0}});
    e.m.ens->b.status.setup = 0;
    ASSERT_NE(ZBsetupChemobjList(P_BOND, &e.m.ens->b, e.m.major(), nullptr), nullptr);
    e.m.refresh();
    EXPECT_EQ(e.order(0, 1), 2);
}

TEST(Connectivity, ThreadsBuildTheirOwnEnsembles) {
    // Four threads at once, each perceiving the bonds of its own benzene.
    std::vector<P> ring = benzene();
    struct Work {
        const std::vector<P> *atoms;
        int result = -1;
        size_t bonds = 0;
        long doubles = 0;
    } work[4];
    auto body = [](void *arg) -> void * {
        auto *w = static_cast<Work *>(arg);
        ZBregisterLibraryThread();
        {
            Coords e(*w->atoms);
            w->result = e.run();
            w->bonds = e.nbonds();
            for (int i = 0; i < 6; i++) w->doubles += e.order(i, (i + 1) % 6) == 2;
        }
        ZBunregisterLibraryThread();
        return nullptr;
    };
    start();
    pthread_t t[4];
    for (int i = 0; i < 4; i++) {
        work[i].atoms = &ring;
        ASSERT_EQ(pthread_create(&t[i], nullptr, body, &work[i]), 0);
    }
    for (pthread_t &x : t) pthread_join(x, nullptr);
    for (const Work &w : work) {
        EXPECT_EQ(w.result, 1);
        EXPECT_EQ(w.bonds, 12u);
        EXPECT_EQ(w.doubles, 3);
    }
}

namespace {

// A flat zigzag chain of carbons c apart with hydrogens 1.09 away, filling
// each carbon to four bonds.
std::vector<P> chain_with_hydrogens(int n, double c) {
    std::vector<P> v;
    const double dx = c * std::cos(M_PI / 6), dy = c * std::sin(M_PI / 6);
    for (int i = 0; i < n; i++) v.push_back({6, i * dx, (i % 2) * dy, 0});
    for (int i = 0; i < n; i++) {
        // Unit directions to the carbon neighbours.
        std::vector<std::pair<double, double>> d;
        for (int j : {i - 1, i + 1})
            if (j >= 0 && j < n) {
                const double ux = v[static_cast<size_t>(j)].x - v[static_cast<size_t>(i)].x;
                const double uy = v[static_cast<size_t>(j)].y - v[static_cast<size_t>(i)].y;
                const double l = std::hypot(ux, uy);
                d.push_back({ux / l, uy / l});
            }
        std::vector<std::pair<double, double>> h;
        if (d.size() == 2) {
            const double sx = -(d[0].first + d[1].first), sy = -(d[0].second + d[1].second), l = std::hypot(sx, sy);
            h.push_back({sx / l, sy / l});
        } else {
            for (double a : {2 * M_PI / 3, -2 * M_PI / 3})
                h.push_back({d[0].first * std::cos(a) - d[0].second * std::sin(a),
                             d[0].first * std::sin(a) + d[0].second * std::cos(a)});
        }
        for (auto [hx, hy] : h)
            v.push_back({1, v[static_cast<size_t>(i)].x + 1.09 * hx, v[static_cast<size_t>(i)].y + 1.09 * hy, 0});
    }
    return v;
}

}  // namespace

TEST(Connectivity, RadicalPairsAlongAChainBecomeDoubleBonds) {
    // Butadiene drawn with carbon bonds too long for any double bond: the
    // radicals left on the carbons pair up, two by two along the chain.
    Coords c(chain_with_hydrogens(4, 1.45));
    ASSERT_EQ(c.run(), 1);
    EXPECT_EQ(c.order(0, 1), 2);
    EXPECT_EQ(c.order(1, 2), 1);
    EXPECT_EQ(c.order(2, 3), 2);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c.m.get(A_FREE_ELECTRONS, c.m[i]), 0) << i;
}

TEST(Connectivity, VeryCloseAtomsOfOtherResiduesRedoTheRun) {
    // A carbon and an oxygen of different hetero groups at bonding distance,
    // and two atoms of further groups almost on top of each other: the run
    // starts again with residue checks and bonds within groups only.
    Coords c({{6, 0, 0, 0}, {8, 1.3, 0, 0}, {8, 5, 5, 5}, {8, 5.3, 5, 5}});
    // The residue record's fields are those a structure reader declares.
    PropDefinitionP rd = ZBgetPropDefinition(ZBPROP("A_RESIDUE"), 1);
    ASSERT_NE(rd, nullptr);
    if (ZBgetNamedCompoundFieldIndex(rd, "groupindex") < 0) {
        ZBfree(rd->subfields);
        rd->subfields = ZBdupString("name:string groupindex:int hetatm:bool", nullptr);
        ASSERT_EQ(ZBparsePropDefinitionCompoundFields(rd, nullptr), 1);
    }
    PropAccess res;
    ZBinitPac(&res, nullptr);
    ASSERT_GT(ZBattachProp(ZBPROP("A_RESIDUE"), c.m.ens, ATTACH_MARKVALID, nullptr, &res), 0);
    const int64_t g = ZBgetNamedCompoundFieldIndex(res.ps, "groupindex");
    const int64_t h = ZBgetNamedCompoundFieldIndex(res.ps, "hetatm");
    ASSERT_GE(g, 0);
    ASSERT_GE(h, 0);
    for (int i = 0; i < 4; i++) {
        PropValue *cell = &obj(c.m[i])->pval[res.slot];
        ASSERT_EQ(ZBallocateEmptyCompoundValue(cell, res.ps, 1, c.m.ens->context), 1);
        cell->c.fields[g].l = i + 1;
        cell->c.fields[h].l = 1;
    }
    ASSERT_EQ(c.run(), 1);
    EXPECT_EQ(c.bond(0, 1), nullptr);
    EXPECT_EQ(c.nbonds(), 0u);
    // Without residue records the same atoms are bonded.
    Coords plain({{6, 0, 0, 0}, {8, 1.3, 0, 0}, {8, 5, 5, 5}, {8, 5.3, 5, 5}});
    ASSERT_EQ(plain.run(), 1);
    EXPECT_NE(plain.bond(0, 1), nullptr);
}

TEST(Connectivity, CloseBondsFromPartnerRecords) {
    Mol m;
    PropAccess fe = m.stored(A_FREE_ELECTRONS), bt = m.stored(B_TYPE), bo = m.stored(B_ORDER);
    std::vector<CloseAtom> recs;
    const double xs[] = {0, 1.5, -1.5, 0.5};
    for (int i = 0; i < 4; i++) {
        const int k = m.atom(6);
        m.set(A_FREE_ELECTRONS, m[k], i == 1 ? 0 : 4);
        recs.push_back({xs[i], 0, 0, 0.77, 6, m[k]});
    }
    // The farther partner first: the order is by distance, and the partner
    // closer than 0.95 gets no bond; the one without electrons a link.
    ClosePartner p[] = {{1.5, 2, recs[2].atom}, {1.5, 1, recs[1].atom}, {0.5, 3, recs[3].atom}};
    int balance = 0;
    ASSERT_EQ(ZBmakeCloseBonds(p, 3, 0, &balance, recs.data(), &fe, &bt, &bo, nullptr, nullptr), 1);
    m.refresh();
    zkit_bond *b1 = ZBfindBond(recs[0].atom, recs[1].atom, nullptr, 0);
    zkit_bond *b2 = ZBfindBond(recs[0].atom, recs[2].atom, nullptr, 0);
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(ZBfindBond(recs[0].atom, recs[3].atom, nullptr, 0), nullptr);
    EXPECT_EQ(m.get(B_TYPE, b1), 1);  // a link: the partner has no electrons
    EXPECT_EQ(m.get(B_TYPE, b2), 2);
    EXPECT_EQ(m.get(A_FREE_ELECTRONS, recs[0].atom), 3);
    // A negative balance lends the partner an electron for a valence bond.
    balance = -1;
    ClosePartner q[] = {{1.0, 1, recs[1].atom}};
    m.set(A_FREE_ELECTRONS, recs[1].atom, 0);
    ASSERT_EQ(ZBmakeCloseBonds(q, 1, 3, &balance, recs.data(), &fe, &bt, &bo, nullptr, nullptr), 1);
    m.refresh();
    zkit_bond *b3 = ZBfindBond(recs[3].atom, recs[1].atom, nullptr, 0);
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(m.get(B_TYPE, b3), 2);
    EXPECT_EQ(m.get(A_FREE_ELECTRONS, recs[1].atom), 0);  // lent, then given to the bond
}

TEST(Connectivity, ThreeRingPeroxideBondGoesOnceAndIsNotReadAgain) {
    // A carbon with two oxygens bonded to each other (a dioxirane without
    // its substituents): the oxygen-oxygen bond goes and the first carbon
    // bond is raised; the later passes over the bonds do not meet it.
    for (int extra = 0; extra < 3; extra++) {
        std::vector<P> a{{6, 0, 0, 0}, {8, 0.7, 1.25, 0}, {8, -0.7, 1.25, 0}};
        // (further dioxiranes far away, so that the bond list is longer)
        for (int k = 1; k <= extra; k++)
            for (int i = 0; i < 3; i++) a.push_back({a[static_cast<size_t>(i)].z, a[static_cast<size_t>(i)].x + 10 * k,
                                                     a[static_cast<size_t>(i)].y, 0});
        Coords d(a);
        ASSERT_EQ(d.run(), 1) << extra;
        for (int k = 0; k <= extra; k++) {
            EXPECT_EQ(d.bond(3 * k + 1, 3 * k + 2), nullptr) << extra;
            EXPECT_NE(d.bond(3 * k, 3 * k + 1), nullptr) << extra;
            EXPECT_NE(d.bond(3 * k, 3 * k + 2), nullptr) << extra;
            EXPECT_EQ(d.order(3 * k, 3 * k + 1) + d.order(3 * k, 3 * k + 2), 3) << extra;
        }
        EXPECT_EQ(d.nbonds(), static_cast<size_t>(2 * (extra + 1))) << extra;
    }
}

TEST(Connectivity, AtomWithoutAFinitePositionGetsNoBondAndTheOthersKeepTheirs) {
    // 1,000 carbon atoms 3 A apart on a cube (no two bonded, enough for the
    // grid search), one atom whose position is infinite or not a number, and
    // one between the first atom and its neighbour along x: the odd atom gets
    // no bond, the last one its two.  (That the grid stays spread over the
    // finite positions, the benchmark BM_ConnectivityUnplacedAtom shows.)
    const double inf = std::numeric_limits<double>::infinity();
    for (const double odd : {-inf, inf, std::nan("")}) {
        std::vector<P> v;
        for (int i = 0; i < 10; i++)
            for (int j = 0; j < 10; j++)
                for (int k = 0; k < 10; k++) v.push_back({6, 3.0 * i, 3.0 * j, 3.0 * k});
        v.push_back({6, odd, odd, odd});
        v.push_back({6, 1.5, 0, 0});
        Coords e(v);
        ASSERT_EQ(e.run(), 1);
        EXPECT_EQ(e.nbonds(), 2u) << odd;
        EXPECT_NE(e.bond(0, 1001), nullptr) << odd;
        EXPECT_NE(e.bond(100, 1001), nullptr) << odd;
        EXPECT_EQ(e.m[1000]->nabonds, 0u) << odd;
    }
}

TEST(Connectivity, CrowdedAtomsBondAsWithoutTheGrid) {
    // 60 carbons within 1.6 A of each other: more partners than an atom
    // takes, so which ones it keeps depends on the order of the search.
    // Alone they are searched as a list; with 400 lone carbons 20 A away
    // (after them in the list) over the grid: the bonds among them agree.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, 1.6);
    std::vector<P> crowd;
    for (int i = 0; i < 60; i++) crowd.push_back({6, pos(rng), pos(rng), pos(rng)});
    Coords alone(crowd);
    ASSERT_EQ(alone.run(), 1);
    const auto want = bond_pairs(alone);
    ASSERT_GT(want.size(), 60u);
    std::vector<P> v = crowd;
    for (int i = 0; i < 400; i++) v.push_back({6, 20.0 + 3.0 * (i % 20), 20.0 + 3.0 * (i / 20), 20.0});
    Coords gridded(v);
    ASSERT_EQ(gridded.run(), 1);
    EXPECT_EQ(bond_pairs(gridded), want);
}

TEST(Connectivity, ScatteredMoleculesMatchPairwiseSearch) {
    // 400 water molecules 50 A apart along a diagonal and a plane: the box
    // of grid cells is far larger than the atom count.
    std::vector<P> v;
    for (int i = 0; i < 400; i++) {
        const double x = 50.0 * i, y = 50.0 * (i % 7), z = 50.0 * i;
        v.push_back({8, x, y, z});
        v.push_back({1, x + 0.96, y, z});
        v.push_back({1, x - 0.24, y + 0.93, z});
    }
    Coords e(v);
    ASSERT_EQ(e.run(), 1);
    const auto want = pairwise(v);
    EXPECT_EQ(want.size(), 800u);
    EXPECT_EQ(bond_pairs(e), want);
}

// Short of memory a run either makes every bond or leaves none behind, the
// bond list not set up and the free electrons as they were: the next
// request with memory enough then builds the whole list.
TEST(Connectivity, ShortOfMemoryARunLeavesNothingHalfBuilt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    std::vector<P> v;
    for (int k = 0; k < 4; k++)
        for (const P &p : benzene()) v.push_back({p.z, p.x + 8.0 * k, p.y, p.z3});
    for (const P &p : std::vector<P>{{6, 0, 0, 0}, {6, 1.51, 0, 0}, {8, 2.13, 1.07, 0}, {7, 2.19, -1.17, 0},
                                     {1, 3.20, -1.17, 0}, {1, 1.69, -2.05, 0}, {1, -0.36, 1.03, 0},
                                     {1, -0.36, -0.51, 0.89}, {1, -0.36, -0.51, -0.89}})
        v.push_back({p.z, p.x, p.y + 8.0, p.z3});
    for (const P &p : chain_with_hydrogens(4, 1.45)) v.push_back({p.z, p.x, p.y - 8.0, p.z3});
    // The bonds (atom pairs, orders, types) and the free electrons.
    auto text = [](Coords &e) {
        std::string s = std::to_string(e.nbonds()) + ":";
        const int n = static_cast<int>(e.m.atoms.size());
        for (int i = 0; i < n; i++) {
            s += " " + std::to_string(e.m.get(A_FREE_ELECTRONS, e.m[i]));
            for (int j = i + 1; j < n; j++)
                if (e.bond(i, j)) s += " " + std::to_string(i) + "-" + std::to_string(j) + "=" +
                                       std::to_string(e.order(i, j)) + "/" + std::to_string(e.type(i, j));
        }
        return s;
    };
    // (the bond list of a coordinate-only ensemble, read without bonds, is
    // not set up: asking for it builds it)
    auto build = [](Coords &e) {
        const bool made = ZBsetupChemobjList(P_BOND, &e.m.ens->b, e.m.major(), nullptr) != nullptr;
        e.m.refresh();
        return made;
    };
    std::string whole;
    long room = 0;
    {
        Coords e(v);
        e.m.ens->b.status.setup = 0;
        ASSERT_TRUE(zbtest::whole_in_child([&] { return build(e); }, [&] { return text(e); }, &whole, &room));
    }
    const int failed = zbtest::sweep_margins("connectivity", room, 60, [&](long margin) {
        Coords e(v);
        e.m.ens->b.status.setup = 0;
        return zbtest::outcome_in_child(margin, [&] {
            ZBgetLastError(1, nullptr, 0);
            const bool made = build(e);
            // (the checks below take memory of their own)
            zbtest::limit_to(-1);
            if (made) return text(e) == whole ? 0 : 2;
            if (ZBgetLastError(0, nullptr, 0) != 1) return 3;
            if (e.m.ens->b.status.setup || e.nbonds()) return 4;
            if (!build(e)) return 5;
            return text(e) == whole ? 1 : 6;
        });
    });
    EXPECT_GE(failed, 1);
}
