// Distance to the nearest chain end and ring / side-chain / linker
// membership of atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "zb_molbuild.h"
#include "zb_smilesfix.h"

using namespace zbmol;

namespace {

constexpr int kA_TERMINAL_DISTANCE = 41, kA_FRAMEWORK = 80;

void chain(Mol &m, int first, int last) {
    for (int i = first; i < last; i++) m.bond(i, i + 1);
}
int ring(Mol &m, int n) {
    int first = m.atom(6);
    for (int i = 1; i < n; i++) m.bond(m.atom(6) - 1, first + i);
    m.bond(first + n - 1, first);
    return first;
}
std::vector<long> values(Mol &m, int code) {
    std::vector<long> v;
    for (size_t i = 0; i < m.atoms.size(); i++) v.push_back(m.get(code, m[static_cast<int>(i)]));
    return v;
}

TEST(TerminalDistance, ChainsRingsAndFragments) {
    Mol pentane;
    int c = pentane.atoms_of({6, 6, 6, 6, 6});
    chain(pentane, c, c + 4);
    EXPECT_EQ(values(pentane, kA_TERMINAL_DISTANCE), (std::vector<long>{0, 1, 2, 1, 0}));

    // A ring alone starts at 1 on its atoms of two bonds.
    Mol hexane;
    ring(hexane, 6);
    EXPECT_EQ(values(hexane, kA_TERMINAL_DISTANCE), (std::vector<long>(6, 1)));

    // Methylcyclohexane: from the methyl round the ring.
    Mol mch;
    int r = ring(mch, 6);
    mch.bond(r, mch.atom(6));
    EXPECT_EQ(values(mch, kA_TERMINAL_DISTANCE), (std::vector<long>{1, 2, 3, 4, 3, 2, 0}));

    // Ethane, a lone atom and a cyclopropane: each fragment is seeded anew.
    Mol mix;
    int e = mix.atoms_of({6, 6});
    mix.bond(e, e + 1);
    mix.atom(8);
    ring(mix, 3);
    EXPECT_EQ(values(mix, kA_TERMINAL_DISTANCE), (std::vector<long>{0, 0, 0, 1, 1, 1}));
}

TEST(TerminalDistance, LongChainIsWalkedOnce) {
    Mol m;
    const int n = 3001;
    for (int i = 0; i < n; i++) m.atom(6);
    chain(m, 0, n - 1);
    EXPECT_EQ(m.get(kA_TERMINAL_DISTANCE, m[n / 2]), n / 2);
    EXPECT_EQ(m.get(kA_TERMINAL_DISTANCE, m[n - 1]), 0);
}

TEST(Framework, RingsSideChainsAndLinkers) {
    // Two cyclopropanes joined over two CH2, a methyl on the first ring.
    Mol m;
    int r1 = ring(m, 3), r2 = ring(m, 3);
    int l1 = m.atom(6), l2 = m.atom(6), me = m.atom(6);
    m.bond(r1, l1);
    m.bond(l1, l2);
    m.bond(l2, r2);
    m.bond(r1 + 1, me);
    EXPECT_EQ(values(m, kA_FRAMEWORK), (std::vector<long>{0, 0, 0, 0, 0, 0, 2, 2, 1}));

    // A chain only: everything is side chain; a lone atom too.
    Mol ethanol;
    int c = ethanol.atoms_of({6, 6, 8, 8});
    chain(ethanol, c, c + 2);
    EXPECT_EQ(values(ethanol, kA_FRAMEWORK), (std::vector<long>{1, 1, 1, 1}));

    // Fused rings (bicyclo[4.4.0]) are ring atoms throughout.
    Mol decalin;
    int d = ring(decalin, 6);
    int p = decalin.atoms_of({6, 6, 6, 6});
    decalin.bond(d, p);
    chain(decalin, p, p + 3);
    decalin.bond(p + 3, d + 1);
    EXPECT_EQ(values(decalin, kA_FRAMEWORK), (std::vector<long>(10, 0)));
}

// Ring, side-chain and linker atoms of generated graphs against their
// definition: side chain (1) outside the 2-core (peeled one atom of fewer
// than two bonds at a time), ring atom (0) with a bond that is no bridge
// (its ends stay joined without it), linker (2) for the rest of the core.
std::vector<long> framework_by_definition(int n, const std::vector<std::pair<int, int>> &bonds) {
    std::vector<std::vector<int>> nb(static_cast<size_t>(n));
    for (auto [a, b] : bonds) {
        nb[static_cast<size_t>(a)].push_back(b);
        nb[static_cast<size_t>(b)].push_back(a);
    }
    std::vector<char> peeled(static_cast<size_t>(n), 0);
    for (bool again = true; again;) {
        again = false;
        for (int v = 0; v < n; v++) {
            if (peeled[static_cast<size_t>(v)]) continue;
            int d = 0;
            for (int w : nb[static_cast<size_t>(v)]) d += !peeled[static_cast<size_t>(w)];
            if (d < 2) peeled[static_cast<size_t>(v)] = 1, again = true;
        }
    }
    auto joined_without = [&](size_t skip) {
        const auto [a, b] = bonds[skip];
        std::vector<char> seen(static_cast<size_t>(n), 0);
        std::vector<int> queue{a};
        seen[static_cast<size_t>(a)] = 1;
        for (size_t q = 0; q < queue.size(); q++)
            for (size_t k = 0; k < bonds.size(); k++) {
                if (k == skip) continue;
                auto [x, y] = bonds[k];
                if (peeled[static_cast<size_t>(x)] || peeled[static_cast<size_t>(y)]) continue;
                const int u = queue[q];
                const int w = x == u ? y : y == u ? x : -1;
                if (w >= 0 && !seen[static_cast<size_t>(w)]) seen[static_cast<size_t>(w)] = 1, queue.push_back(w);
            }
        return seen[static_cast<size_t>(b)] != 0;
    };
    std::vector<long> want(static_cast<size_t>(n), 2);
    for (int v = 0; v < n; v++)
        if (peeled[static_cast<size_t>(v)]) want[static_cast<size_t>(v)] = 1;
    for (size_t k = 0; k < bonds.size(); k++) {
        auto [a, b] = bonds[k];
        if (!peeled[static_cast<size_t>(a)] && !peeled[static_cast<size_t>(b)] && joined_without(k))
            want[static_cast<size_t>(a)] = want[static_cast<size_t>(b)] = 0;
    }
    return want;
}

TEST(Framework, GeneratedGraphsMatchTheDefinition) {
    // Sparse random graphs (chains, trees, rings joined by linkers, several
    // fragments) and denser ones, bonds listed in random order; then a long
    // cycle with chords far apart, whose walks reach deep.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t m) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % m;
    };
    struct Shape {
        int atoms, bonds, count;
    } shapes[] = {{6, 5, 60}, {10, 10, 60}, {14, 15, 60}, {20, 22, 40}, {12, 20, 30}, {40, 44, 20}};
    for (const Shape &sh : shapes)
        for (int g = 0; g < sh.count; g++) {
            std::vector<std::pair<int, int>> bonds;
            for (int k = 0; k < sh.bonds; k++) {
                const int a = static_cast<int>(next(static_cast<uint32_t>(sh.atoms)));
                const int b = static_cast<int>(next(static_cast<uint32_t>(sh.atoms)));
                bool dup = a == b;
                for (auto [x, y] : bonds) dup = dup || (x == a && y == b) || (x == b && y == a);
                if (!dup) bonds.push_back({a, b});
            }
            Mol m;
            for (int i = 0; i < sh.atoms; i++) m.atom(6);
            for (auto [a, b] : bonds) m.bond(a, b);
            EXPECT_EQ(values(m, kA_FRAMEWORK), framework_by_definition(sh.atoms, bonds))
                << sh.atoms << " atoms, graph " << g;
        }
    // 300 atoms round, chords 0-100 and 150-250, a tail on 120 and a
    // second ring hung from 200 by a chain of three.
    const int n = 300;
    std::vector<std::pair<int, int>> bonds;
    for (int i = 0; i < n; i++) bonds.push_back({i, (i + 1) % n});
    bonds.push_back({0, 100});
    bonds.push_back({150, 250});
    int next_atom = n;
    bonds.push_back({120, next_atom});
    bonds.push_back({next_atom, next_atom + 1});
    next_atom += 2;
    bonds.push_back({200, next_atom});
    bonds.push_back({next_atom, next_atom + 1});
    bonds.push_back({next_atom + 1, next_atom + 2});
    const int r = next_atom + 3;
    for (int i = 0; i < 5; i++) bonds.push_back({r + i, r + (i + 1) % 5});
    bonds.push_back({next_atom + 2, r});
    const int total = r + 5;
    Mol m;
    for (int i = 0; i < total; i++) m.atom(6);
    for (auto [a, b] : bonds) m.bond(a, b);
    const std::vector<long> want = framework_by_definition(total, bonds);
    EXPECT_EQ(values(m, kA_FRAMEWORK), want);
    EXPECT_EQ(std::count(want.begin(), want.end(), 2), 3);  // the chain from 200 to the ring
}

// B_FRAMEWORK of the bond between two atoms of the given elements, for every
// such bond in list order.
std::vector<long> framework_of(const zbsmi::Smiles &s, long z1, long z2) {
    std::vector<long> v;
    for (zkit_chemobj *o : s.bonds()) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        const long a = s.get(zbsmi::P("A_ELEMENT"), b->atoms[0]), c = s.get(zbsmi::P("A_ELEMENT"), b->atoms[1]);
        if ((a == z1 && c == z2) || (a == z2 && c == z1)) v.push_back(s.get(zbsmi::P("B_FRAMEWORK"), o));
    }
    return v;
}

TEST(BondFramework, RingSideChainAndLinkerBonds) {
    zbsmi::Smiles biphenyl("c1ccccc1-c1ccccc1", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(biphenyl.ens, nullptr);
    std::vector<long> v = framework_of(biphenyl, 6, 6);
    ASSERT_EQ(v.size(), 13u);
    EXPECT_EQ(std::count(v.begin(), v.end(), 0), 12);
    EXPECT_EQ(std::count(v.begin(), v.end(), 2), 1);  // the bond between the rings
    zbsmi::Smiles toluene("Cc1ccccc1");
    ASSERT_NE(toluene.ens, nullptr);
    // The methyl bond and every C-H bond belong to side chains.
    EXPECT_EQ(toluene.get(zbsmi::P("B_FRAMEWORK"), toluene.bonds().at(0)), 1);
    for (long f : framework_of(toluene, 6, 1)) EXPECT_EQ(f, 1);
    zbsmi::Smiles dpm("c1ccccc1Cc1ccccc1", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(dpm.ens, nullptr);
    v = framework_of(dpm, 6, 6);
    EXPECT_EQ(std::count(v.begin(), v.end(), 2), 2);  // both bonds of the CH2 linker
}

TEST(RingSubstituentSize, LargestSubstituentOnRingAtoms) {
    struct Case {
        const char *smiles;
        unsigned flags;
        std::vector<std::pair<int, int>> want;  // per atom in list order
    } cases[] = {
        // ethylbenzene: the chain atoms keep the default
        {"CCc1ccccc1", ZB_SMILES_NOHYDROGENS, {{0, 0}, {0, 0}, {2, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        // biphenyl: each ring carbon at the joint bears a phenyl
        {"c1ccccc1-c1ccccc1", ZB_SMILES_NOHYDROGENS,
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {6, 4}, {6, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        // isobutylcyclopropane: size 4 by depth 3
        {"CC(C)CC1CC1", ZB_SMILES_NOHYDROGENS, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 3}, {0, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        zbsmi::Smiles s(c.smiles, c.flags);
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        std::vector<std::pair<int, int>> got;
        for (zkit_chemobj *a : s.atoms()) {
            PropValue *v = s.cell(zbsmi::P("A_RING_SUBSTITUENT_SIZE"), a);
            got.push_back(v ? std::make_pair(v->ip.ip_x, v->ip.ip_y) : std::make_pair(-1, -1));
        }
        EXPECT_EQ(got, c.want) << c.smiles;
    }
    // Hydrogens never count: with explicit hydrogens the ethyl is still (2, 2).
    zbsmi::Smiles h("CCc1ccccc1");
    ASSERT_NE(h.ens, nullptr);
    PropValue *v = h.cell(zbsmi::P("A_RING_SUBSTITUENT_SIZE"), h.atom(2));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ip.ip_x, 2);
    EXPECT_EQ(v->ip.ip_y, 2);
    v = h.cell(zbsmi::P("A_RING_SUBSTITUENT_SIZE"), h.atom(3));
    EXPECT_EQ(v->ip.ip_x, 0);
}

}  // namespace
