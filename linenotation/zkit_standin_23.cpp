// Stand-ins of the SMILES decoder for perception steps whose modules are not
// built yet: standard-valence hydrogen counts (the hydrogen adder and
// A_HYDROGENS_NEEDED will replace them), a matching-based Kekule form (the
// aromatic-bond resolver will), and stereogenic double bonds from
// extended-connectivity invariants (stereo perception will).
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "linenotation/zkit_smiles_int.h"
#include "zorbek.h"

namespace zbsmi {

namespace {
constexpr int kErrAromatic = 171;

int bond_order(const zkit_bond *b, const Slots &s) {
    return cell(reinterpret_cast<const zkit_chemobj *>(b), s.b_order);
}

// Valence-shell electrons of the main-group elements that take part in
// aromatic systems and the organic subset; 0 for the others.
int group_electrons(int z) {
    switch (z) {
    case 5: return 3;
    case 6: case 14: return 4;
    case 7: case 15: case 33: return 5;
    case 8: case 16: case 34: case 52: return 6;
    case 9: case 17: case 35: case 53: return 7;
    default: return 0;
    }
}

const int *organic_valences(int z) {
    static const int b[] = {3, 0}, c[] = {4, 0}, n[] = {3, 5, 0}, o[] = {2, 0}, p[] = {3, 5, 0},
                     s[] = {2, 4, 6, 0}, x[] = {1, 0}, none[] = {0};
    switch (z) {
    case 5: return b;
    case 6: return c;
    case 7: return n;
    case 8: return o;
    case 15: return p;
    case 16: return s;
    case 9: case 17: case 35: case 53: return x;
    default: return none;
    }
}
}  // namespace

int implicit_hydrogens(int element, int ordersum, bool aromatic) {
    const int *v = organic_valences(element);
    if (!v[0]) return 0;
    if (aromatic) {
        const int h = v[0] - ordersum - 1;
        return h > 0 ? h : 0;
    }
    for (; *v; v++)
        if (*v >= ordersum) return *v - ordersum;
    return 0;
}

bool needs_pi_bond(int element, int charge, int ordersum, int hydrogens) {
    const int g = group_electrons(element);
    if (!g) return false;
    const int e = g - charge;
    if (e < 1 || e > 7) return false;
    const int valence = e <= 4 ? e : 8 - e;
    return valence - ordersum - hydrogens >= 1;
}

namespace {

// Maximum matching in a general graph (augmenting paths with blossom
// contraction), on one component at a time.
class Matcher {
  public:
    explicit Matcher(const std::vector<std::vector<int>> &g)
        : g_(g), n_(static_cast<int>(g.size())), match(n_, -1), p_(n_), base_(n_), used_(n_),
          blossom_(n_), mark_(n_, 0) {}

    void run() {
        // Greedy start, lowest degree first, then augment.
        std::vector<int> order(n_);
        for (int i = 0; i < n_; i++) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return g_[a].size() < g_[b].size(); });
        for (int v : order) {
            if (match[v] >= 0) continue;
            int best = -1;
            for (int to : g_[v])
                if (match[to] < 0 && (best < 0 || g_[to].size() < g_[best].size())) best = to;
            if (best >= 0) {
                match[v] = best;
                match[best] = v;
            }
        }
        for (int v = 0; v < n_; v++) {
            if (match[v] >= 0) continue;
            int u = find_path(v);
            while (u >= 0) {
                const int pv = p_[u], ppv = match[pv];
                match[u] = pv;
                match[pv] = u;
                u = ppv;
            }
        }
    }

    const std::vector<std::vector<int>> &g_;
    int n_;
    std::vector<int> match;

  private:
    int lca(int a, int b) {
        stamp_++;
        for (;;) {
            a = base_[a];
            mark_[a] = stamp_;
            if (match[a] < 0) break;
            a = p_[match[a]];
        }
        for (;;) {
            b = base_[b];
            if (mark_[b] == stamp_) return b;
            b = p_[match[b]];
        }
    }
    void mark_path(int v, int b, int child) {
        while (base_[v] != b) {
            blossom_[base_[v]] = blossom_[base_[match[v]]] = 1;
            p_[v] = child;
            child = match[v];
            v = p_[match[v]];
        }
    }
    int find_path(int root) {
        std::fill(used_.begin(), used_.end(), 0);
        std::fill(p_.begin(), p_.end(), -1);
        for (int i = 0; i < n_; i++) base_[i] = i;
        used_[root] = 1;
        std::deque<int> q{root};
        while (!q.empty()) {
            const int v = q.front();
            q.pop_front();
            for (int to : g_[v]) {
                if (base_[v] == base_[to] || match[v] == to) continue;
                if (to == root || (match[to] >= 0 && p_[match[to]] >= 0)) {
                    const int cur = lca(v, to);
                    std::fill(blossom_.begin(), blossom_.end(), 0);
                    mark_path(v, cur, to);
                    mark_path(to, cur, v);
                    for (int i = 0; i < n_; i++) {
                        if (!blossom_[base_[i]]) continue;
                        base_[i] = cur;
                        if (!used_[i]) {
                            used_[i] = 1;
                            q.push_back(i);
                        }
                    }
                } else if (p_[to] < 0) {
                    p_[to] = v;
                    if (match[to] < 0) return to;
                    used_[match[to]] = 1;
                    q.push_back(match[to]);
                }
            }
        }
        return -1;
    }

    std::vector<int> p_, base_;
    std::vector<char> used_, blossom_;
    std::vector<int> mark_;
    int stamp_ = 0;
};

}  // namespace

int resolve_kekule(const Slots &s, std::vector<AtomRec> &atoms, std::vector<int> &radicals,
                   ErrorFuncP ef) {
    // Candidates: aromatic-marked atoms that still need their pi bond.
    std::vector<int> cand_of(atoms.size(), -1);
    std::vector<int> cands;
    for (size_t i = 0; i < atoms.size(); i++) {
        const AtomRec &r = atoms[i];
        if (!r.arom || r.hydrogen) continue;
        int sum = 0;
        const zkit_atom *a = r.atom;
        for (uint32_t k = 0; k < a->nabonds; k++)
            if (normal_bond(a->bonds[k], s)) sum += bond_order(a->bonds[k], s);
        if (!needs_pi_bond(r.element, r.charge, sum, 0)) continue;
        cand_of[i] = static_cast<int>(cands.size());
        cands.push_back(static_cast<int>(i));
    }
    if (cands.empty()) return 1;
    const int n = static_cast<int>(cands.size());
    auto index_of = [&](const zkit_atom *a) -> int {
        const int ri = static_cast<int>(reinterpret_cast<const zkit_chemobj *>(a)->scratch.ll) - 1;
        return ri >= 0 && ri < static_cast<int>(atoms.size()) ? cand_of[ri] : -1;
    };
    // Single bonds between candidates, and which of them lie in a ring of
    // aromatic-marked atoms (not bridges of that subgraph).
    struct Edge {
        int a, b;
        zkit_bond *bond;
    };
    std::vector<Edge> edges;
    std::vector<std::vector<std::pair<int, int>>> adj(n);  // (neighbour, edge)
    for (int v = 0; v < n; v++) {
        zkit_atom *a = atoms[cands[v]].atom;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *b = a->bonds[k];
            if (!normal_bond(b, s) || bond_order(b, s) != 1) continue;
            const int w = index_of(other_atom(b, a));
            if (w <= v) continue;
            adj[v].emplace_back(w, static_cast<int>(edges.size()));
            adj[w].emplace_back(v, static_cast<int>(edges.size()));
            edges.push_back({v, w, b});
        }
    }
    // Bridges by an iterative depth-first search (low links).
    std::vector<int> disc(n, -1), low(n, 0);
    std::vector<char> bridge(edges.size(), 0);
    int timer = 0;
    for (int root = 0; root < n; root++) {
        if (disc[root] >= 0) continue;
        struct Frame {
            int v, via, next;
        };
        std::vector<Frame> st{{root, -1, 0}};
        disc[root] = low[root] = timer++;
        while (!st.empty()) {
            Frame &f = st.back();
            if (f.next < static_cast<int>(adj[f.v].size())) {
                const auto [w, e] = adj[f.v][f.next++];
                if (e == f.via) continue;
                if (disc[w] < 0) {
                    disc[w] = low[w] = timer++;
                    st.push_back({w, e, 0});
                } else {
                    low[f.v] = std::min(low[f.v], disc[w]);
                }
            } else {
                const Frame done = f;
                st.pop_back();
                if (!st.empty()) {
                    Frame &parent = st.back();
                    low[parent.v] = std::min(low[parent.v], low[done.v]);
                    if (low[done.v] > disc[parent.v]) bridge[done.via] = 1;
                }
            }
        }
    }
    // Ring bonds first; chain sp2 atoms then pair up over their own bonds.
    std::vector<std::vector<int>> g(n);
    for (size_t e = 0; e < edges.size(); e++)
        if (!bridge[e]) {
            g[edges[e].a].push_back(edges[e].b);
            g[edges[e].b].push_back(edges[e].a);
        }
    Matcher m(g);
    m.run();
    for (size_t e = 0; e < edges.size(); e++) {
        const Edge &x = edges[e];
        if (bridge[e] && m.match[x.a] < 0 && m.match[x.b] < 0) {
            m.match[x.a] = x.b;
            m.match[x.b] = x.a;
        }
    }
    for (const Edge &x : edges)
        if (m.match[x.a] == x.b) set_cell(obj(x.bond), s.b_order, 2);
    for (int v = 0; v < n; v++) {
        if (m.match[v] >= 0) continue;
        const AtomRec &r = atoms[cands[v]];
        if (r.bracket) return ZBerror(ef, kErrAromatic);
        radicals.push_back(cands[v]);
    }
    return 1;
}

void atom_invariants(zkit_ens *ens, const Slots &s, std::vector<uint64_t> &inv) {
    std::vector<zkit_atom *> index;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->scratch.ll = static_cast<int64_t>(index.size());
        index.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    const size_t n = index.size();
    inv.assign(n, 0);
    for (size_t i = 0; i < n; i++) {
        const zkit_chemobj *o = obj(index[i]);
        inv[i] = (static_cast<uint64_t>(cell(o, s.a_element)) << 32) ^
                 (static_cast<uint64_t>(cell(o, s.a_isotope) & 0xffff) << 16) ^
                 static_cast<uint64_t>((cell(o, s.a_charge) + 128) & 0xff) ^
                 (static_cast<uint64_t>(index[i]->nabonds) << 8);
    }
    std::vector<uint64_t> next(n), nb;
    for (int round = 0; round < 4; round++) {
        for (size_t i = 0; i < n; i++) {
            const zkit_atom *a = index[i];
            nb.clear();
            for (uint32_t k = 0; k < a->nabonds; k++) {
                const zkit_bond *b = a->bonds[k];
                const zkit_atom *o = b ? other_atom(b, a) : nullptr;
                if (!o) continue;
                const auto j = static_cast<size_t>(reinterpret_cast<const zkit_chemobj *>(o)->scratch.ll);
                nb.push_back(inv[j] * 31 + static_cast<uint64_t>(bond_order(b, s)));
            }
            std::sort(nb.begin(), nb.end());
            uint64_t h = inv[i] * 0x9E3779B97F4A7C15ull;
            for (uint64_t x : nb) h = (h ^ x) * 0x100000001B3ull + (h >> 29);
            next[i] = h;
        }
        inv.swap(next);
    }
}

namespace {
// True when the two ends of a bond are joined by another path of at most
// `maxlen` bonds (the bond lies in a small ring).
bool in_small_ring(const zkit_bond *bond, int maxlen) {
    const zkit_atom *from = bond->atoms[0], *to = bond->atoms[1];
    std::vector<std::pair<const zkit_atom *, int>> frontier{{from, 0}};
    std::vector<const zkit_atom *> seen{from};
    for (size_t i = 0; i < frontier.size(); i++) {
        auto [a, d] = frontier[i];
        if (d >= maxlen) continue;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            const zkit_bond *b = a->bonds[k];
            if (!b || b == bond) continue;
            const zkit_atom *o = other_atom(b, a);
            if (!o) continue;
            if (o == to) return true;
            if (std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
            seen.push_back(o);
            frontier.emplace_back(o, d + 1);
        }
    }
    return false;
}
}  // namespace

bool double_bond_stereogenic(const zkit_bond *bond, const Slots &s,
                             const std::vector<uint64_t> &inv) {
    if (bond->nbatoms != 2) return false;
    for (int side = 0; side < 2; side++) {
        const zkit_atom *a = bond->atoms[side], *partner = bond->atoms[1 - side];
        uint64_t lig[2];
        int n = 0;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            const zkit_bond *b = a->bonds[k];
            if (!normal_bond(b, s) || b == bond) continue;
            if (bond_order(b, s) >= 2) return false;  // cumulated
            const zkit_atom *o = other_atom(b, a);
            if (!o || o == partner) continue;
            if (n == 2) return false;
            lig[n++] = inv[static_cast<size_t>(reinterpret_cast<const zkit_chemobj *>(o)->scratch.ll)];
        }
        if (n == 0 || (n == 2 && lig[0] == lig[1])) return false;
    }
    return !in_small_ring(bond, 6);
}

}  // namespace zbsmi
