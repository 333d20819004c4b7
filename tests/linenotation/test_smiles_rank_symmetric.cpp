// Canonical ranks of highly symmetric generated structures: lattices on a
// torus, generalised Petersen graphs, cube-connected cycles, prisms, rings
// and chains of cages and dendrimers of many equal branches.  Every atom
// order must write one string, which reads back to itself.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"

namespace {

using Adjacency = std::vector<std::vector<int>>;

void join(Adjacency &g, int a, int b) {
    g[static_cast<size_t>(a)].push_back(b);
    g[static_cast<size_t>(b)].push_back(a);
}

// A connected graph of carbons as a SMILES string: a depth-first tree,
// every other bond a ring closure (numbers given back once closed).
std::string carbon_smiles(const Adjacency &g) {
    const int n = static_cast<int>(g.size());
    std::vector<int> parent(static_cast<size_t>(n), -1), seen(static_cast<size_t>(n), 0);
    std::vector<std::vector<int>> kids(static_cast<size_t>(n));
    std::vector<std::pair<int, size_t>> stack{{0, 0}};
    seen[0] = 1;
    while (!stack.empty()) {
        auto &[a, i] = stack.back();
        if (i == g[static_cast<size_t>(a)].size()) {
            stack.pop_back();
            continue;
        }
        const int b = g[static_cast<size_t>(a)][i++];
        if (seen[static_cast<size_t>(b)]) continue;
        seen[static_cast<size_t>(b)] = 1;
        parent[static_cast<size_t>(b)] = a;
        kids[static_cast<size_t>(a)].push_back(b);
        stack.push_back({b, 0});
    }
    std::vector<int> free;
    for (int k = 99; k >= 1; k--) free.push_back(k);
    std::map<std::pair<int, int>, int> open;
    std::string out;
    std::function<void(int)> emit = [&](int a) {
        out += "C";
        for (const int b : g[static_cast<size_t>(a)]) {
            if (b == parent[static_cast<size_t>(a)] || parent[static_cast<size_t>(b)] == a) continue;
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            int num;
            if (auto it = open.find(key); it != open.end()) {
                num = it->second;
                open.erase(it);
                free.push_back(num);
            } else {
                EXPECT_FALSE(free.empty());
                num = free.back();
                free.pop_back();
                open[key] = num;
            }
            out += num < 10 ? std::to_string(num) : "%" + std::to_string(num);
        }
        const std::vector<int> &k = kids[static_cast<size_t>(a)];
        for (size_t i = 0; i < k.size(); i++) {
            const bool last = i + 1 == k.size();
            if (!last) out += "(";
            emit(k[i]);
            if (!last) out += ")";
        }
    };
    emit(0);
    return out;
}

// An m x n square lattice on a torus (every atom of degree 4).
Adjacency torus(int m, int n) {
    Adjacency g(static_cast<size_t>(m * n));
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) {
            join(g, i * n + j, i * n + (j + 1) % n);
            join(g, i * n + j, ((i + 1) % m) * n + j);
        }
    return g;
}

// The hexagonal (brick) lattice of m x n atoms on a torus, m and n even.
Adjacency hexagonal_torus(int m, int n) {
    Adjacency g(static_cast<size_t>(m * n));
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) {
            join(g, i * n + j, i * n + (j + 1) % n);
            if ((i + j) % 2 == 0) join(g, i * n + j, ((i + 1) % m) * n + j);
        }
    return g;
}

Adjacency petersen(int n, int k) {
    Adjacency g(static_cast<size_t>(2 * n));
    for (int i = 0; i < n; i++) {
        join(g, i, (i + 1) % n);
        join(g, i, n + i);
        join(g, n + i, n + (i + k) % n);
    }
    return g;
}

// Cube-connected cycles of dimension k.
Adjacency cube_cycles(int k) {
    Adjacency g(static_cast<size_t>(k << k));
    for (int x = 0; x < (1 << k); x++)
        for (int i = 0; i < k; i++) {
            join(g, x * k + i, x * k + (i + 1) % k);
            const int y = x ^ (1 << i);
            if (x < y) join(g, x * k + i, y * k + i);
        }
    return g;
}

std::string repeat(const std::string &unit, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += unit;
    return r;
}

// A dendrimer: `core` with `arms` branches, each inner atom with
// `branches` - 1 further ones, `depth` levels, every end capped.
std::string dendrimer(const std::string &core, int arms, int branches, int depth, const std::string &cap) {
    std::string t = cap;
    for (int i = 0; i < depth; i++) {
        std::string u = "C";
        for (int k = 0; k + 1 < branches; k++) u += "(" + t + ")";
        t = u + t;
    }
    std::string r = core;
    for (int k = 0; k + 1 < arms; k++) r += "(" + t + ")";
    return r + t;
}

TEST(SmilesRankSymmetric, GeneratedStructuresUnderAtomOrders) {
    const std::string cubane = "C23C4C5C2C6C3C4C56";
    struct Case {
        const char *what;
        std::string smi;
        unsigned orders;
    };
    const Case cases[] = {
        {"square torus 12 x 12", carbon_smiles(torus(12, 12)), 30},
        {"square torus 8 x 16", carbon_smiles(torus(8, 16)), 30},
        {"hexagonal torus 16 x 16", carbon_smiles(hexagonal_torus(16, 16)), 30},
        {"hexagonal torus 10 x 20", carbon_smiles(hexagonal_torus(10, 20)), 30},
        {"Petersen (50, 7)", carbon_smiles(petersen(50, 7)), 30},
        {"cube-connected cycles 5", carbon_smiles(cube_cycles(5)), 30},
        {"ring of 40 cubyl atoms", "C%99(" + cubane + ")" + repeat("C(" + cubane + ")", 38) + "C%99" + cubane, 30},
        {"ring of 80 cyclopropyl atoms", "C%99(C2CC2)" + repeat("C(C2CC2)", 78) + "C%99C2CC2", 30},
        {"binary dendrimer, cyclopropyl ends", dendrimer("C", 4, 2, 5, "C1CC1"), 30},
        {"ternary dendrimer, phenyl ends", dendrimer("C", 4, 3, 3, "C1=CC=CC=C1"), 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> seen;
        for (unsigned seed = 0; seed < c.orders; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(c.smi, seed);
            seen.insert(zbsmi::smiles(b.ens));
            zbsmi::destroy(b.ens);
        }
        ASSERT_EQ(seen.size(), 1u) << *seen.begin() << "\n" << *seen.rbegin();
        EXPECT_NE(*seen.begin(), "<fail>");
        EXPECT_EQ(zbsmi::write(*seen.begin()), *seen.begin());
    }
}

// Dendrimers whose tie search runs out of its budget, traced search
// included, in some atom orders, with members of tied cells left that
// nothing showed to be like the one taken: the ranks then fail with error
// 30 (the writer with them) rather than be given in an order of their own.
// Every order either writes the one string of the others or fails so; the
// iron one fails in every order.
TEST(SmilesRankSymmetric, TieSearchPastItsBudgetFailsWithError30) {
    struct Case {
        const char *what;
        std::string smi;
        unsigned orders;
        bool alwaysfails;
    };
    const Case cases[] = {
        {"ternary dendrimer, cyclopropyl ends", dendrimer("C", 4, 3, 4, "C1CC1"), 20, false},
        {"iron with six ternary dendrons", dendrimer("[Fe]", 6, 3, 4, "C1CC1"), 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> seen;
        unsigned failed = 0;
        for (unsigned seed = 0; seed < c.orders; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(c.smi, seed);
            ZBgetLastError(1, nullptr, 0);
            int ok = 0;
            const std::string s = zbsmi::smiles(b.ens, "unique 1 usearo 0", &ok);
            if (ok) {
                seen.insert(s);
            } else {
                failed++;
                char buf[256] = "";
                EXPECT_EQ(ZBgetLastError(1, buf, sizeof buf), 30);
                EXPECT_NE(std::string(buf).find("ZBgetA_SMILES_RANK"), std::string::npos) << buf;
            }
            zbsmi::destroy(b.ens);
        }
        EXPECT_GT(failed, 0u);
        if (c.alwaysfails) {
            EXPECT_EQ(failed, c.orders);
        }
        EXPECT_LE(seen.size(), 1u);
        if (!seen.empty()) {
            // (read back, in the string's own order, it writes itself or fails)
            const std::string again = zbsmi::write(*seen.begin());
            EXPECT_TRUE(again == *seen.begin() || again == "<fail>") << again;
        }
    }
}

}  // namespace
