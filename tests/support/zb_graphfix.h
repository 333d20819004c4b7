// Test-only structure fixtures: a small line-notation reader for fixture
// texts (organic atoms, bracket atoms with hydrogens and charge, bonds -=#,
// branches and ring closures; no aromatic atoms) that yields atom and bond
// lists, and builders that make ensembles from them with explicit
// hydrogens, in any atom and bond order, plus generators of large rings,
// acenes, strips and the C60 cage.
#ifndef ZB_GRAPHFIX_H
#define ZB_GRAPHFIX_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "zb_molbuild.h"

namespace zbfix {

struct Graph {
    std::vector<int> z, charge, hcount;
    struct B {
        int a, b, order;
    };
    std::vector<B> bonds;
    int add(int el, int ch = 0, int h = -1) {
        z.push_back(el);
        charge.push_back(ch);
        hcount.push_back(h);
        return static_cast<int>(z.size()) - 1;
    }
    void bond(int a, int b, int order = 1) { bonds.push_back(B{a, b, order}); }
};

inline int element_of(const std::string &s) {
    static const std::map<std::string, int> t = {
        {"H", 1}, {"B", 5}, {"C", 6}, {"N", 7}, {"O", 8}, {"F", 9}, {"Si", 14}, {"P", 15},
        {"S", 16}, {"Cl", 17}, {"Br", 35}, {"I", 53}, {"Fe", 26}, {"Se", 34}, {"Na", 11}};
    auto it = t.find(s);
    return it == t.end() ? 0 : it->second;
}

inline int default_valence(int z, int charge) {
    switch (z) {
        case 5: return 3 + charge;
        case 6: return 4 - (charge < 0 ? -charge : charge);
        case 7: return 3 + charge;
        case 8: return 2 + charge;
        case 15: return 3 + charge;
        case 16: return 2 + charge;
        case 9: case 17: case 35: case 53: return 1;
        default: return 0;
    }
}

// Reads a fixture text; implicit hydrogens of organic atoms follow their
// default valence.
inline Graph parse(const std::string &text) {
    Graph g;
    std::vector<int> branch;
    std::map<int, std::pair<int, int>> open;  // ring digit -> (atom, order)
    int prev = -1, order = 1;
    std::vector<int> organic;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '(') {
            branch.push_back(prev);
            i++;
        } else if (c == ')') {
            prev = branch.back();
            branch.pop_back();
            i++;
        } else if (c == '-' || c == '=' || c == '#') {
            order = c == '-' ? 1 : c == '=' ? 2 : 3;
            i++;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '%') {
            int d;
            if (c == '%') {
                d = std::stoi(text.substr(i + 1, 2));
                i += 3;
            } else {
                d = c - '0';
                i++;
            }
            auto it = open.find(d);
            if (it == open.end()) {
                open[d] = {prev, order};
            } else {
                g.bond(it->second.first, prev, std::max(order, it->second.second));
                open.erase(it);
            }
            order = 1;
        } else if (c == '[') {
            size_t e = text.find(']', i);
            std::string in = text.substr(i + 1, e - i - 1);
            size_t k = 0;
            std::string sym(1, in[k++]);
            if (k < in.size() && std::islower(static_cast<unsigned char>(in[k]))) sym += in[k++];
            int h = 0, ch = 0;
            if (k < in.size() && in[k] == 'H') {
                k++;
                h = 1;
                if (k < in.size() && std::isdigit(static_cast<unsigned char>(in[k]))) h = in[k++] - '0';
            }
            while (k < in.size()) {
                if (in[k] == '+') ch++;
                if (in[k] == '-') ch--;
                k++;
            }
            int a = g.add(element_of(sym), ch, h);
            if (prev >= 0) g.bond(prev, a, order);
            prev = a;
            order = 1;
            i = e + 1;
        } else {
            std::string sym(1, c);
            if (i + 1 < text.size() && ((c == 'C' && text[i + 1] == 'l') || (c == 'B' && text[i + 1] == 'r')))
                sym += text[++i];
            i++;
            int a = g.add(element_of(sym));
            organic.push_back(a);
            if (prev >= 0) g.bond(prev, a, order);
            prev = a;
            order = 1;
        }
    }
    std::vector<int> val(g.z.size(), 0);
    for (auto &b : g.bonds) {
        val[static_cast<size_t>(b.a)] += b.order;
        val[static_cast<size_t>(b.b)] += b.order;
    }
    for (int a : organic) {
        int h = default_valence(g.z[static_cast<size_t>(a)], 0) - val[static_cast<size_t>(a)];
        g.hcount[static_cast<size_t>(a)] = h > 0 ? h : 0;
    }
    return g;
}

// Builds the graph into m with its atoms created in the order perm (an
// identity order when empty) and its bonds in the order bperm; hydrogens
// explicit when asked.  Returns the atom index in m of each graph atom.
inline std::vector<int> build(zbmol::Mol &m, const Graph &g, bool hydrogens,
                              std::vector<int> perm = {}, std::vector<int> bperm = {}) {
    const size_t n = g.z.size();
    if (perm.empty()) {
        perm.resize(n);
        std::iota(perm.begin(), perm.end(), 0);
    }
    if (bperm.empty()) {
        bperm.resize(g.bonds.size());
        std::iota(bperm.begin(), bperm.end(), 0);
    }
    std::vector<int> at(n, -1);
    for (int k : perm)
        at[static_cast<size_t>(k)] = m.atom(g.z[static_cast<size_t>(k)], g.charge[static_cast<size_t>(k)]);
    for (int k : bperm) {
        const auto &b = g.bonds[static_cast<size_t>(k)];
        m.bond(at[static_cast<size_t>(b.a)], at[static_cast<size_t>(b.b)], b.order);
    }
    if (hydrogens)
        for (int k : perm)
            if (g.hcount[static_cast<size_t>(k)] > 0) m.hydrogens(at[static_cast<size_t>(k)], g.hcount[static_cast<size_t>(k)]);
    return at;
}

inline std::vector<int> shuffled(size_t n, unsigned seed) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    std::mt19937 rng(seed);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// ---- generators ----------------------------------------------------------------

inline Graph cycloalkane(int n) {
    Graph g;
    for (int i = 0; i < n; i++) g.add(6, 0, 2);
    for (int i = 0; i < n; i++) g.bond(i, (i + 1) % n);
    return g;
}

// Linear acene of k rings in a Kekulé form.
inline Graph acene(int k) {
    Graph g;
    // Top and bottom rows of k + 1 atoms, joined by k + 1 rungs; then the
    // end atoms of each ring's top and bottom edges.
    std::vector<int> top, bot;
    for (int i = 0; i <= k; i++) top.push_back(g.add(6, 0, 0));
    for (int i = 0; i <= k; i++) bot.push_back(g.add(6, 0, 0));
    std::vector<int> up, dn;
    for (int i = 0; i < k; i++) up.push_back(g.add(6, 0, 1));
    for (int i = 0; i < k; i++) dn.push_back(g.add(6, 0, 1));
    for (int i = 0; i <= k; i++) g.bond(top[static_cast<size_t>(i)], bot[static_cast<size_t>(i)], 1);
    for (int i = 0; i < k; i++) {
        g.bond(top[static_cast<size_t>(i)], up[static_cast<size_t>(i)], 2);
        g.bond(up[static_cast<size_t>(i)], top[static_cast<size_t>(i + 1)], 1);
        g.bond(bot[static_cast<size_t>(i)], dn[static_cast<size_t>(i)], 1);
        g.bond(dn[static_cast<size_t>(i)], bot[static_cast<size_t>(i + 1)], 2);
    }
    for (int i = 0; i <= k; i++) {
        int h = (i == 0 || i == k) ? 1 : 0;
        g.hcount[static_cast<size_t>(top[static_cast<size_t>(i)])] = h;
        g.hcount[static_cast<size_t>(bot[static_cast<size_t>(i)])] = h;
    }
    return g;
}

// The C60 cage (truncated icosahedron), single bonds only.
inline Graph c60() {
    const double p = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> v;
    for (int s1 : {-1, 1})
        for (int s2 : {-1, 1}) {
            v.push_back({0, s1 * 1.0, s2 * p});
            v.push_back({s1 * 1.0, s2 * p, 0});
            v.push_back({s2 * p, 0, s1 * 1.0});
        }
    auto adj = [&](size_t a, size_t b) {
        double d = 0;
        for (int k = 0; k < 3; k++) d += (v[a][static_cast<size_t>(k)] - v[b][static_cast<size_t>(k)]) *
                                         (v[a][static_cast<size_t>(k)] - v[b][static_cast<size_t>(k)]);
        return std::fabs(d - 4.0) < 1e-6;
    };
    Graph g;
    std::map<std::pair<size_t, size_t>, int> node;
    for (size_t a = 0; a < 12; a++)
        for (size_t b = 0; b < 12; b++)
            if (a != b && adj(a, b)) node[{a, b}] = g.add(6, 0, 0);
    for (auto &[k, id] : node) {
        auto [a, b] = k;
        if (a < b) g.bond(id, node[{b, a}]);
        for (size_t c = 0; c < 12; c++)
            if (c > b && c != a && adj(a, c) && adj(b, c)) g.bond(id, node[{a, c}]);
    }
    return g;
}

}  // namespace zbfix

#endif
