// SMILES decoding: a maximum matching in a general graph (augmenting paths
// with blossom contraction), the decoder's own Kekule placement for aromatic
// systems the resolver leaves unsolved although a Kekule form exists.
#include <algorithm>
#include <deque>
#include <vector>

#include "linenotation/zkit_smiles_int.h"

namespace zbsmi {

namespace {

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

std::vector<int> maximum_matching(const std::vector<std::vector<int>> &g) {
    Matcher m(g);
    m.run();
    return m.match;
}

}  // namespace zbsmi
