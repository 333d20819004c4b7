// SMILES decoding: a maximum matching in a general graph (augmenting paths
// with blossom contraction), the decoder's own Kekule placement for aromatic
// systems the resolver leaves unsolved although a Kekule form exists.  Each
// search clears only the vertices the one before it reached, and a
// blossom's contraction walks only the vertices of its search, so that a
// graph of many searches is not walked whole for each of them.
#include <algorithm>
#include <vector>

#include "linenotation/zkit_smiles_int.h"

namespace zbsmi {

namespace {

class Matcher {
  public:
    explicit Matcher(const std::vector<std::vector<int>> &g)
        : g_(g), n_(static_cast<int>(g.size())), match(n_, -1), p_(n_, -1), base_(n_), used_(n_, 0),
          blossom_(n_, 0), mark_(n_, 0), q_(n_), touched_(n_), marked_(n_), grown_(n_) {
        for (int i = 0; i < n_; i++) base_[i] = i;
    }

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
    // (a vertex reached for the first time in this search is listed)
    void touch(int x) {
        if (!used_[x] && p_[x] < 0) touched_[ntouched_++] = x;
    }
    void mark_base(int x) {
        if (!blossom_[x]) {
            blossom_[x] = 1;
            marked_[nmarked_++] = x;
        }
    }
    void mark_path(int v, int b, int child) {
        while (base_[v] != b) {
            mark_base(base_[v]);
            mark_base(base_[match[v]]);
            touch(v);
            p_[v] = child;
            child = match[v];
            v = p_[match[v]];
        }
    }
    // (the vertices of the search before are cleared first; the path
    // found is read from p_ by the caller before the next search)
    int find_path(int root) {
        for (int t = 0; t < ntouched_; t++) {
            const int x = touched_[t];
            used_[x] = 0;
            p_[x] = -1;
            base_[x] = x;
        }
        ntouched_ = 0;
        touch(root);
        used_[root] = 1;
        int qh = 0, qt = 0;
        q_[qt++] = root;
        while (qh < qt) {
            const int v = q_[qh++];
            for (int to : g_[v]) {
                if (base_[v] == base_[to] || match[v] == to) continue;
                if (to == root || (match[to] >= 0 && p_[match[to]] >= 0)) {
                    const int cur = lca(v, to);
                    mark_path(v, cur, to);
                    mark_path(to, cur, v);
                    // (every vertex of a marked base was reached by this
                    // search: queued in the order of their places)
                    int ngrown = 0;
                    for (int t = 0; t < ntouched_; t++) {
                        const int i = touched_[t];
                        if (!blossom_[base_[i]]) continue;
                        base_[i] = cur;
                        if (!used_[i]) grown_[ngrown++] = i;
                    }
                    std::sort(grown_.begin(), grown_.begin() + ngrown);
                    for (int k = 0; k < ngrown; k++) {
                        used_[grown_[k]] = 1;
                        q_[qt++] = grown_[k];
                    }
                    for (int k = 0; k < nmarked_; k++) blossom_[marked_[k]] = 0;
                    nmarked_ = 0;
                } else if (p_[to] < 0) {
                    touch(to);
                    p_[to] = v;
                    if (match[to] < 0) return to;
                    touch(match[to]);
                    used_[match[to]] = 1;
                    q_[qt++] = match[to];
                }
            }
        }
        return -1;
    }

    std::vector<int> p_, base_;
    std::vector<char> used_, blossom_;
    std::vector<int> mark_;
    // The queue, the vertices the last search reached (the first
    // ntouched_), the bases a contraction marks (the first nmarked_) and the
    // vertices it queues: each holds a vertex at most once.
    std::vector<int> q_, touched_, marked_, grown_;
    int ntouched_ = 0, nmarked_ = 0;
    int stamp_ = 0;
};

}  // namespace

std::vector<int> maximum_matching(const std::vector<std::vector<int>> &g) {
    Matcher m(g);
    m.run();
    return m.match;
}

}  // namespace zbsmi
