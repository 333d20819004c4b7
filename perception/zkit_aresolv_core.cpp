// Kekulé resolution on a snapshot of an ensemble: pre-resolution by local
// rules, then, for every connected aromatic system still open, a placement
// of the double bonds as a maximum matching (augmenting paths with blossom
// contraction, explicit queues, no recursion) under the parity rules of the
// current resolver mode, an electron-count check of the system's rings, and
// the sequence of ever more tolerant resolver modes.  Every choice follows
// the atoms' ordering keys, so the result depends only on the structure and
// the keys.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdarg>
#include <numeric>

#include "perception/zkit_aresolv_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_sort_int.h"
#include "runtime/zkit_kept_int.h"
#include "zorbek.h"

namespace zkaro {
namespace {

constexpr uint32_t kAreaAresolv = 1u << 8;

bool tracing() { return (globcontrol.tracemask & kAreaAresolv) != 0; }

#define ARO_TRACE(...)                                             \
    do {                                                           \
        if (tracing()) ZBtrace(kAreaAresolv, 0, __VA_ARGS__);      \
    } while (0)

enum : int { kC = 6, kN = 7, kO = 8, kP = 15, kS = 16 };

bool is_os(int el) { return el == kO || el == kS; }

int other(const Bond &b, int x) { return b.a == x ? b.b : b.a; }

// Walks the simple paths of at most kLen atoms from start, over the bonds
// follow accepts and into the atoms enter accepts.  closed(path, depth) is
// told of every bond that leads from path[depth] back to start; a true
// answer ends the walk, and the walk then returns true.
template <int kLen, class Follow, class Enter, class Closed>
bool walk_cycles(const Graph &g, int start, Follow follow, Enter enter, Closed closed) {
    int path[kLen], next[kLen];
    int depth = 0;
    path[0] = start;
    next[0] = 0;
    while (depth >= 0) {
        const int x = path[depth];
        const SmallInts &bl = g.atoms[x].bonds;
        if (next[depth] >= static_cast<int>(bl.size())) {
            depth--;
            continue;
        }
        const Bond &b = g.bonds[bl[static_cast<size_t>(next[depth]++)]];
        if (!follow(b)) continue;
        const int y = other(b, x);
        if (y == start) {
            if (closed(static_cast<const int *>(path), depth)) return true;
            continue;
        }
        if (depth == kLen - 1 || !enter(y)) continue;
        bool onpath = false;
        for (int i = 1; i <= depth && !onpath; i++) onpath = path[i] == y;
        if (onpath) continue;
        depth++;
        path[depth] = y;
        next[depth] = 0;
    }
    return false;
}

bool terminal(const Graph &g, int x) { return g.atoms[x].nbonds == 1; }

// six_cycle_through by walking every path of up to six atoms from start.
bool six_cycle_walk(const zkit_atom *start) {
    constexpr int kLen = 6;
    const zkit_control *atoms = start->control;
    const zkit_control *bonds = &reinterpret_cast<const zkit_ens *>(atoms->father)->b;
    auto usable = [&](const zkit_bond *b) {
        return b && b->control == bonds && b->nbatoms == 2 && b->atoms[0] && b->atoms[1];
    };
    // A cycle leaves start by one bond and comes back by another: the last
    // bond a cycle could leave by need not be walked out of (a cycle through
    // it is walked the other way round).
    uint32_t last = start->nabonds;
    for (uint32_t i = 0; i < start->nabonds; i++) {
        const zkit_bond *b = start->bonds[i];
        if (!usable(b)) continue;
        const zkit_atom *y = b->atoms[0] == start ? b->atoms[1] : b->atoms[0];
        if (y->control == atoms && y != start && y->nabonds >= 2) last = i;
    }
    const zkit_atom *path[kLen];
    uint32_t next[kLen];
    int depth = 0;
    path[0] = start;
    next[0] = 0;
    while (depth >= 0) {
        const zkit_atom *x = path[depth];
        if (next[depth] >= x->nabonds || (depth == 0 && next[0] == last)) {
            depth--;
            continue;
        }
        const zkit_bond *b = x->bonds[next[depth]++];
        if (!usable(b)) continue;
        const zkit_atom *y = b->atoms[0] == x ? b->atoms[1] : b->atoms[0];
        if (y->control != atoms) continue;
        if (y == start) {
            if (depth == kLen - 1) return true;
            continue;
        }
        // (an atom of one bond lies on no cycle)
        if (depth == kLen - 1 || y->nabonds < 2) continue;
        bool onpath = false;
        for (int i = 1; i <= depth && !onpath; i++) onpath = path[i] == y;
        if (onpath) continue;
        depth++;
        path[depth] = y;
        next[depth] = 0;
    }
    return false;
}

// Whether a cycle of six atoms passes through start over the two-atom bonds
// of its ensemble: the cycles of a heavy load (the hydrogens it leaves out
// are terminal, on no cycle).  Such a cycle is two paths of three bonds
// from start (start, n, b, c) to one atom c that share no other atom: the
// paths are taken in turn and each is held against those to the same end
// before it.  (A bond leads from either of its atoms to the other, as the
// walk takes it too; with more paths than the table holds, the walk
// answers.)
bool six_cycle_through(const zkit_atom *start) {
    const zkit_control *atoms = start->control;
    const zkit_control *bonds = &reinterpret_cast<const zkit_ens *>(atoms->father)->b;
    // The atom at the other end of x's k-th bond where a cycle can go on to
    // it (an atom of one bond lies on none), else null.
    auto step = [&](const zkit_atom *x, uint32_t k) -> const zkit_atom * {
        const zkit_bond *b = x->bonds[k];
        if (!b || b->control != bonds || b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1]) return nullptr;
        const zkit_atom *y = b->atoms[0] == x ? b->atoms[1] : b->atoms[0];
        return y->control == atoms && y->nabonds >= 2 ? y : nullptr;
    };
    struct Half {
        const zkit_atom *n, *b, *c;
    };
    constexpr int kHalves = 48;
    Half half[kHalves];
    int nh = 0;
    for (uint32_t i = 0; i < start->nabonds; i++) {
        const zkit_atom *n = step(start, i);
        if (!n || n == start) continue;
        for (uint32_t j = 0; j < n->nabonds; j++) {
            const zkit_atom *b = step(n, j);
            if (!b || b == start || b == n) continue;
            for (uint32_t k = 0; k < b->nabonds; k++) {
                const zkit_atom *c = step(b, k);
                if (!c || c == start || c == n || c == b) continue;
                for (int h = 0; h < nh; h++) {
                    const Half &o = half[h];
                    if (o.c == c && o.n != n && o.b != b && o.n != b && o.b != n) return true;
                }
                if (nh == kHalves) return six_cycle_walk(start);
                half[nh++] = Half{n, b, c};
            }
        }
    }
    return false;
}

// Changes a bond's order, moving electrons between the bond and its atoms.
void set_order(Graph &g, Bond &b, int order) {
    const int d = order - b.order;
    g.atoms[b.a].fe -= d;
    g.atoms[b.b].fe -= d;
    b.order = order;
}

// ---- pre-resolution --------------------------------------------------------

struct Pre {
    Graph &g;
    bool sixring;
    const std::vector<int> &order;  // atoms with a marked bond, in key order
    int count = 0;

    void decide_single(int x) {
        for (int bi : g.atoms[x].bonds) {
            Bond &b = g.bonds[bi];
            if (!(b.type & kTypeNormal) || !b.marked || b.state != kOpen) continue;
            b.state = kDecided;
            count++;
            ARO_TRACE("preresolve bond %ld %ld as single", g.atoms[x].label,
                      g.atoms[other(b, x)].label);
        }
    }

    // Whether a cycle of six atoms over any bonds passes through x.
    bool on_six_cycle(int x) const {
        constexpr int kLen = 6;
        if (g.whole) return six_cycle_through(g.whole[x]);
        return walk_cycles<kLen>(
            g, x, [](const Bond &) { return true; }, [](int) { return true; },
            [](const int *, int depth) { return depth == kLen - 1; });
    }

    bool double_to_terminal(int x) const {
        for (int bi : g.atoms[x].bonds) {
            const Bond &b = g.bonds[bi];
            if ((b.type & kTypeNormal) && b.order == 2 && terminal(g, other(b, x))) return true;
        }
        return false;
    }

    void atom_rules() {
        for (int x : order) {
            const Atom &a = g.atoms[x];
            if (a.type != 1 || a.charge != 0) continue;
            int n = a.hbonds, c = 0, marked = 0;
            for (int bi : a.bonds) {
                const Bond &b = g.bonds[bi];
                if (b.type == kTypeNormal) n++;
                if (b.type == kTypeComplex) c++;
                if ((b.type & kTypeNormal) && b.marked) marked++;
            }
            if (n == 3 && (a.element == kN || a.element == kP)) {
                if (double_to_terminal(x)) continue;
                if (!g.rings_known && sixring && g.sizebits_ok && marked == 2) {
                    // Whether the atom lies in a six-ring of the smallest set:
                    // surely not when no cycle of six atoms passes through it.
                    if (on_six_cycle(x)) {
                        g.uncertain = true;
                        return;
                    }
                    decide_single(x);
                    continue;
                }
                const bool sixexception =
                    sixring && g.sizebits_ok && marked == 2 && (a.sizebits & (1u << 6));
                if (!sixexception) decide_single(x);
            } else if (n == 2 && c == 1 && a.element == kN) {
                decide_single(x);
            } else if (n == 2 && is_os(a.element)) {
                decide_single(x);
            } else if (n == 4 && (a.element == kP || a.element == kS)) {
                if (double_to_terminal(x)) continue;
                for (int bi : a.bonds) {
                    Bond &b = g.bonds[bi];
                    const int y = other(b, x);
                    if (!(b.type & kTypeNormal) || !terminal(g, y) || b.state == kSolved ||
                        !b.marked || b.order != 1)
                        continue;
                    if (g.atoms[x].fe < 1 || g.atoms[y].fe < 1) continue;
                    set_order(g, b, 2);
                    b.state = kDecided;
                    count++;
                    ARO_TRACE("preresolve bond from atom %ld to ligand %ld as double",
                              g.atoms[x].label, g.atoms[y].label);
                }
            }
        }
    }

    void propagate() {
        bool changed = true;
        while (changed) {
            changed = false;
            for (int x : order) {
                const Atom &a = g.atoms[x];
                if (a.type != 1) continue;
                bool exo = false;
                int s = 0, d = 0, open = 0, openbond = -1;
                for (int bi : a.bonds) {
                    const Bond &b = g.bonds[bi];
                    if (!(b.type & kTypeNormal)) continue;
                    const int y = other(b, x);
                    if (!b.marked) {
                        if (g.model == 1 && terminal(g, y) && is_os(g.atoms[y].element)) exo = true;
                        continue;
                    }
                    if (b.state != kOpen) {
                        if (b.order == 1) s++;
                        else if (b.order == 2) d++;
                    } else {
                        open++;
                        openbond = bi;
                    }
                }
                if (open != 1) continue;
                Bond &b = g.bonds[openbond];
                const int y = other(b, x);
                const bool neutralc = a.element == kC && a.charge == 0;
                if (neutralc && s == 1 && d == 0 && !exo) {
                    if (a.fe > 0 && g.atoms[y].fe > 0) {
                        set_order(g, b, 2);
                        ARO_TRACE("preresolve two-pronged adjacent bond from atom %ld to ligand "
                                  "%ld as double", a.label, g.atoms[y].label);
                    } else {
                        ARO_TRACE("preresolve two-pronged adjacent bond from atom %ld to ligand "
                                  "%ld as single", a.label, g.atoms[y].label);
                    }
                } else if (s == 0 && d == 1) {
                    ARO_TRACE("preresolve two-pronged adjacent bond from atom %ld to ligand %ld "
                              "as single", a.label, g.atoms[y].label);
                } else if (neutralc && s == 2 && d == 0) {
                    if (b.order == 1 && a.fe > 0 && g.atoms[y].fe > 0) set_order(g, b, 2);
                    ARO_TRACE("preresolve bond from atom %ld with two single-bond aro links to "
                              "ligand %ld as double", a.label, g.atoms[y].label);
                } else {
                    continue;
                }
                b.state = kDecided;
                count++;
                changed = true;
            }
        }
    }

    void fused_four_rings() {
        for (const Ring &r : g.rings) {
            if (!(r.rtype & 3u) || r.atoms.size() != 4) continue;
            int bs[4];
            bool ok = true;
            for (int i = 0; i < 4 && ok; i++) {
                bs[i] = r.bonds[i];
                ok = bs[i] >= 0 && g.bonds[bs[i]].type == kTypeNormal && g.bonds[bs[i]].marked &&
                     g.bonds[bs[i]].state != kSolved;
            }
            if (!ok) continue;
            int rc[4];
            for (int i = 0; i < 4; i++) rc[i] = g.bonds[bs[i]].ringcount;
            const bool p1 = rc[0] == 1 && rc[1] == 2 && rc[2] == 1 && rc[3] == 2;
            const bool p2 = rc[0] == 2 && rc[1] == 1 && rc[2] == 2 && rc[3] == 1;
            if (!p1 && !p2) continue;
            for (int i = 0; i < 4; i++) {
                Bond &b = g.bonds[bs[i]];
                if (b.ringcount != 1) continue;
                b.marked = false;
                b.unmarked_now = true;
                b.state = kOpen;
                count++;
            }
            ARO_TRACE("preresolve annealed 4-membered ring bonds as single");
        }
    }
};

// Undoes a bond that is neither solved nor decided.
void undo_bond(Graph &g, Bond &b) {
    if (!b.marked || b.state == kSolved || b.state == kDecided) return;
    if (b.order > 1) set_order(g, b, 1);
    b.state = kOpen;
}

// Undoes every bond that is neither solved nor decided.
void undo(Graph &g) {
    for (Bond &b : g.bonds) undo_bond(g, b);
}

int preresolve(Graph &g, bool sixring, const std::vector<int> &atomorder) {
    undo(g);
    Pre pre{g, sixring, atomorder};
    pre.atom_rules();
    if (g.uncertain) return pre.count;
    pre.propagate();
    pre.fused_four_rings();
    return pre.count;
}

// ---- matching ------------------------------------------------------------------

// Maximum matching on a general graph (Edmonds' blossom search, BFS with
// explicit queue).  Vertex order and adjacency order are the caller's.
// Each search clears only what the one before it touched (the vertices it
// reached, listed in touched), and a blossom's contraction walks only the
// vertices of its search, so that a graph of many searches is not walked
// whole for each of them.
struct Matcher {
    int n;
    std::vector<std::vector<int>> adj;
    std::vector<int> match, p, base, q, stamp;
    std::vector<char> used, blossom;
    // The vertices the last search reached (used, or given a parent: the
    // first ntouched), the bases a contraction marks (the first nmarked) and
    // the vertices a contraction adds to the queue (the first ngrown); each
    // holds a vertex once, n places.
    std::vector<int> touched, marked, grown;
    int ntouched = 0, nmarked = 0, ngrown = 0;
    int curstamp = 0;
    bool fresh = true;  // the search arrays not laid out since the reset

    explicit Matcher(int n_ = 0) { reset(n_); }

    // A fresh matcher of n_ vertices, in the room of the last one.
    // (reset and augment are the rare way out of a greedy pairing: kept out
    // of their callers)
    [[gnu::noinline]] void reset(int n_) {
        n = n_;
        const size_t k = static_cast<size_t>(n_);
        if (adj.size() > k) adj.resize(k);
        for (auto &a : adj) a.clear();
        adj.resize(k);
        match.assign(k, -1);
        p.assign(k, 0);
        base.assign(k, 0);
        q.assign(k, 0);
        stamp.assign(k, 0);
        used.assign(k, 0);
        blossom.assign(k, 0);
        // (written before they are read: they only grow)
        if (touched.size() < k) {
            touched.resize(k);
            marked.resize(k);
            grown.resize(k);
        }
        ntouched = nmarked = ngrown = 0;
        curstamp = 0;
        fresh = true;
    }

    int lca(int a, int b) {
        curstamp++;
        for (;;) {
            a = base[a];
            stamp[a] = curstamp;
            if (match[a] < 0) break;
            a = p[match[a]];
        }
        for (;;) {
            b = base[b];
            if (stamp[b] == curstamp) return b;
            b = p[match[b]];
        }
    }

    // (a vertex reached for the first time in this search is listed)
    void touch(int x) {
        if (!used[x] && p[x] < 0) touched[static_cast<size_t>(ntouched++)] = x;
    }

    void mark_base(int x) {
        if (!blossom[x]) {
            blossom[x] = 1;
            marked[static_cast<size_t>(nmarked++)] = x;
        }
    }

    void mark_path(int v, int b, int child) {
        while (base[v] != b) {
            mark_base(base[v]);
            mark_base(base[match[v]]);
            touch(v);
            p[v] = child;
            child = match[v];
            v = p[match[v]];
        }
    }

    // An augmenting path from root to any free vertex; true when augmented.
    [[gnu::noinline]] bool augment(int root) {
        if (fresh) {
            std::fill(used.begin(), used.end(), 0);
            std::fill(p.begin(), p.end(), -1);
            std::iota(base.begin(), base.end(), 0);
            fresh = false;
        } else {
            for (int t = 0; t < ntouched; t++) {
                const auto x = static_cast<size_t>(touched[static_cast<size_t>(t)]);
                used[x] = 0;
                p[x] = -1;
                base[x] = static_cast<int>(x);
            }
        }
        ntouched = 0;
        touch(root);
        used[root] = 1;
        int qh = 0, qt = 0;
        q[qt++] = root;
        while (qh < qt) {
            const int v = q[qh++];
            for (int to : adj[v]) {
                if (base[v] == base[to] || match[v] == to) continue;
                if (to == root || (match[to] >= 0 && p[match[to]] >= 0)) {
                    const int cb = lca(v, to);
                    mark_path(v, cb, to);
                    mark_path(to, cb, v);
                    // Every vertex of a marked base was reached by this
                    // search: those are the vertices the contraction takes,
                    // queued in the order of their places.
                    int *const grow = grown.data();
                    ngrown = 0;
                    for (int t = 0; t < ntouched; t++) {
                        const int i = touched[static_cast<size_t>(t)];
                        if (!blossom[base[i]]) continue;
                        base[i] = cb;
                        if (!used[i]) grow[ngrown++] = i;
                    }
                    std::sort(grow, grow + ngrown);
                    for (int k = 0; k < ngrown; k++) {
                        used[grow[k]] = 1;
                        q[qt++] = grow[k];
                    }
                    for (int k = 0; k < nmarked; k++) blossom[marked[static_cast<size_t>(k)]] = 0;
                    nmarked = 0;
                } else if (p[to] < 0) {
                    touch(to);
                    p[to] = v;
                    if (match[to] < 0) {
                        int u = to;
                        while (u >= 0) {
                            const int pv = p[u], next = match[pv];
                            match[u] = pv;
                            match[pv] = u;
                            u = next;
                        }
                        return true;
                    }
                    touch(match[to]);
                    used[match[to]] = 1;
                    q[qt++] = match[to];
                }
            }
        }
        return false;
    }
};

// ---- systems ------------------------------------------------------------------

// The working arrays of a resolution; a thread keeps them from one
// resolution to the next.
struct DriverArrays {
    std::vector<int> atomorder;  // atoms with a marked bond, in key order
    std::vector<char> onmarked;  // per atom: holds a marked normal bond
    std::vector<int> bondorder;  // bonds in key order
    std::vector<int> sysbonds;   // bonds of the system being solved
    std::vector<int> sysatoms;
    std::vector<int> atommark;   // per atom: system id + 1 while in the system
    std::vector<int> work;
    // The placement's matcher and arrays, kept from one attempt to the next.
    Matcher matcher{};
    std::vector<int> verts{}, local{};
    std::vector<char> must{};
    // The electron-count check's marks (the check's number where an atom
    // lies in a ring of good count) and ring lists.
    std::vector<int> good{};
    std::vector<int> bad{}, envelopes{};
    int checks = 0;
    // The rings of each atom in key order of rings (those of atom x from
    // ringsof[ringstart[x]]), the rings holding an atom of the system being
    // checked, and per ring the check that listed it last.
    std::vector<int> ringstart{}, ringsof{}, sysrings{}, ringseen{};
    // Without the ring list: each system atom's share of a cycle's
    // electrons, and whether it holds a double bond to a non-terminal atom
    // (2: a metal).
    std::vector<int> cycle_e{};
    std::vector<char> cycle_d{};
    // Systems attempted in a mode; rings in key order.
    std::vector<char> tried{};
    std::vector<long> ringkeys{};
    std::vector<size_t> ringkeypos{}, ringorder{};
    std::vector<Ring> sorted{};
};

// A resolution of one graph, working in arrays the caller lends it.
struct Driver {
    Graph &g;
    bool sixring;
    DriverArrays &w;
    // The keys rise strictly with the atoms' indices: the atoms with a
    // marked bond are in key order in atomorder.
    bool rising = false;

    // Sets the per-resolution arrays up for the graph's atoms and rings
    // (rings in their final order).
    void begin() {
        const size_t na = g.atoms.size(), nr = g.rings.size();
        w.local.assign(na, -1);
        w.verts.clear();
        // (without the ring list no ring is read)
        if (!g.rings_known) return;
        w.good.assign(na, 0);
        w.checks = 0;
        w.ringseen.assign(nr, 0);
        w.ringstart.assign(na + 1, 0);
        for (const Ring &r : g.rings)
            for (int x : r.atoms) w.ringstart[static_cast<size_t>(x) + 1]++;
        for (size_t x = 0; x < na; x++) w.ringstart[x + 1] += w.ringstart[x];
        w.ringsof.resize(static_cast<size_t>(w.ringstart[na]));
        // (work: each atom's next free place)
        w.work.assign(w.ringstart.begin(), w.ringstart.end() - 1);
        for (size_t r = 0; r < nr; r++)
            for (int x : g.rings[r].atoms) w.ringsof[static_cast<size_t>(w.work[static_cast<size_t>(x)]++)] = static_cast<int>(r);
        w.work.clear();
    }

    // The first ring (in key order of rings) in which the bond's atoms are
    // consecutive.
    int ring_of_bond(int bi) const {
        const Bond &b = g.bonds[bi];
        const int *first = w.ringsof.data() + w.ringstart[static_cast<size_t>(b.a)];
        const int *last = w.ringsof.data() + w.ringstart[static_cast<size_t>(b.a) + 1];
        for (const int *rp = first; rp < last; rp++) {
            const size_t r = static_cast<size_t>(*rp);
            const Ring &ring = g.rings[r];
            if (!ring.rtype) continue;
            const size_t n = ring.atoms.size();
            for (size_t i = 0; i < n; i++) {
                const int x = ring.atoms[i], y = ring.atoms[(i + 1) % n];
                if ((x == b.a && y == b.b) || (x == b.b && y == b.a)) return static_cast<int>(r);
            }
        }
        return -1;
    }

    // Collects the connected system of marked bonds from bi (explicit stack).
    void mark_system(int bi, int sys) {
        w.sysbonds.clear();
        w.sysatoms.clear();
        w.work.clear();
        g.bonds[bi].sys = sys;
        w.work.push_back(bi);
        while (!w.work.empty()) {
            const int cur = w.work.back();
            w.work.pop_back();
            w.sysbonds.push_back(cur);
            const Bond &b = g.bonds[cur];
            ARO_TRACE("mark bond %ld - %ld as part of aro system", g.atoms[b.a].label,
                      g.atoms[b.b].label);
            for (int x : {b.a, b.b}) {
                for (int nb : g.atoms[x].bonds) {
                    Bond &o = g.bonds[nb];
                    if (!o.marked || !(o.type & kTypeNormal) || o.sys == sys) continue;
                    o.sys = sys;
                    w.work.push_back(nb);
                }
            }
        }
        if (w.sysbonds.size() == 1 && !g.rings_known) {
            // (whether the bond lies in one ring of the smallest set)
            g.uncertain = true;
            return;
        }
        if (w.sysbonds.size() == 1 && g.bonds[bi].ringcount == 1) {
            const int r = ring_of_bond(bi);
            if (r >= 0) {
                const Ring &ring = g.rings[r];
                const size_t n = ring.atoms.size();
                for (size_t i = 0; i < n; i++) {
                    const int o = ring.bonds[i];
                    if (o < 0 || !g.bonds[o].marked || g.bonds[o].sys == sys) continue;
                    g.bonds[o].sys = sys;
                    w.sysbonds.push_back(o);
                    ARO_TRACE("mark extra non-contiguous bond %ld - %ld as part of aro system",
                              g.atoms[g.bonds[o].a].label, g.atoms[g.bonds[o].b].label);
                }
            }
        }
        for (int s : w.sysbonds)
            for (int x : {g.bonds[s].a, g.bonds[s].b})
                if (w.atommark[x] != sys + 1) {
                    w.atommark[x] = sys + 1;
                    w.sysatoms.push_back(x);
                }
        if (!rising) {
            std::sort(w.sysatoms.begin(), w.sysatoms.end(),
                      [&](int x, int y) { return g.atoms[x].rank < g.atoms[y].rank; });
            return;
        }
        // (every atom of the system holds a marked bond: it is in atomorder)
        if (w.sysatoms.size() == w.atomorder.size()) {
            w.sysatoms = w.atomorder;
            return;
        }
        // With rising keys atomorder holds the atoms of a marked normal bond
        // in the order of their places: the system's atoms of such a bond,
        // sorted, are those of atomorder that it holds, in its order.  A
        // system much smaller than atomorder is sorted, so that a structure
        // of many systems is not walked whole once for each of them.
        const size_t k = w.sysatoms.size(), all = w.atomorder.size();
        if (k * static_cast<size_t>(std::bit_width(k)) < all) {
            const char *const onmarked = w.onmarked.data();
            w.sysatoms.erase(std::remove_if(w.sysatoms.begin(), w.sysatoms.end(),
                                            [&](int x) { return !onmarked[static_cast<size_t>(x)]; }),
                             w.sysatoms.end());
            std::sort(w.sysatoms.begin(), w.sysatoms.end());
            return;
        }
        w.sysatoms.clear();
        for (int x : w.atomorder)
            if (w.atommark[x] == sys + 1) w.sysatoms.push_back(x);
    }

    static bool parity_tested(int mode, int element) {
        switch (mode) {
        case 0: return true;
        case 1: return element != kC;
        case 2: return element == kC;
        default: return false;
        }
    }

    // An atom that already carries a double bond takes no second one; in
    // model 1 a nitrogen whose one double bond goes to a terminal atom may.
    bool may_take_double(int x) const {
        int term = 0;
        const int d = double_count(g, x, &term);
        if (d == 0) return true;
        return g.model == 1 && g.atoms[x].element == kN && d == 1 && term == 1;
    }

    // Places the double bonds of the open bonds of the system; false when a
    // parity-tested atom cannot have its double bond.
    bool place(int sys, int mode, bool reverse) {
        // (local holds -1 but at the last placement's vertices)
        for (int x : w.verts) w.local[static_cast<size_t>(x)] = -1;
        w.verts.clear();
        for (int x : w.sysatoms) {
            const Atom &a = g.atoms[x];
            if (a.type != 1 || a.fe < 1 || (a.fe % 2) == 0 || !may_take_double(x)) continue;
            bool hasopen = false;
            for (int bi : a.bonds)
                if (g.bonds[bi].sys == sys && g.bonds[bi].state == kOpen) hasopen = true;
            if (!hasopen) continue;
            w.verts.push_back(x);
        }
        if (reverse) std::reverse(w.verts.begin(), w.verts.end());
        const int n = static_cast<int>(w.verts.size());
        for (int i = 0; i < n; i++) w.local[w.verts[i]] = i;
        Matcher &m = w.matcher;
        m.reset(n);
        w.must.assign(n, 0);
        for (int i = 0; i < n; i++) {
            const int x = w.verts[i];
            w.must[i] = parity_tested(mode, g.atoms[x].element);
            std::vector<int> &nbrs = m.adj[i];
            for (int bi : g.atoms[x].bonds) {
                const Bond &b = g.bonds[bi];
                if (b.sys != sys || b.state != kOpen || !(b.type & kTypeNormal)) continue;
                const int y = other(b, x);
                if (w.local[y] < 0) continue;
                // No double bond at ring oxygen or sulphur unless it is positive.
                if ((is_os(g.atoms[x].element) && g.atoms[x].charge <= 0) ||
                    (is_os(g.atoms[y].element) && g.atoms[y].charge <= 0))
                    continue;
                nbrs.push_back(w.local[y]);
            }
            if (reverse) std::reverse(nbrs.begin(), nbrs.end());
        }
        // Parity-tested atoms first: greedy pairs among them, then augmenting
        // paths; any that stays single fails the attempt.  Then the others.
        for (int i = 0; i < n; i++) {
            if (!w.must[i] || m.match[i] >= 0) continue;
            for (int j : m.adj[i])
                if (w.must[j] && m.match[j] < 0) {
                    m.match[i] = j;
                    m.match[j] = i;
                    break;
                }
        }
        for (int i = 0; i < n; i++)
            if (w.must[i] && m.match[i] < 0 && !m.augment(i)) return false;
        for (int i = 0; i < n; i++)
            if (!w.must[i] && m.match[i] < 0) m.augment(i);
        for (int i = 0; i < n; i++) {
            const int j = m.match[i];
            if (j < i) continue;
            const int bi = find_bond(g, w.verts[i], w.verts[j]);
            Bond &b = g.bonds[bi];
            set_order(g, b, 2);
            ARO_TRACE("resolved bond %ld -> %ld order %d", g.atoms[b.a].label, g.atoms[b.b].label, 2);
        }
        for (int bi : w.sysbonds)
            if (g.bonds[bi].state == kOpen) g.bonds[bi].state = kAssigned;
        return true;
    }

    bool has_double_to_nonterminal(int x) const {
        for (int bi : g.atoms[x].bonds) {
            const Bond &b = g.bonds[bi];
            if ((b.type & kTypeNormal) && b.order > 1 && !terminal(g, other(b, x))) return true;
        }
        return false;
    }

    // Without the ring list: whether every ring the check could judge (a
    // cycle of at most six atoms over the system's bonds) has an acceptable
    // electron count, every ring of the list with all its bonds in the
    // system being among these cycles.  Without a radical a cycle of atoms
    // that all hold a double bond to a non-terminal atom is acceptable, so
    // only cycles through another atom are walked: from each such atom in
    // turn, through atoms not yet walked from, in both directions.
    bool short_cycles_good(int sys, bool radical) {
        if (w.cycle_e.size() < g.atoms.size()) {
            w.cycle_e.resize(g.atoms.size());
            w.cycle_d.resize(g.atoms.size());
        }
        bool alldouble = true;
        for (int x : w.sysatoms) {
            const Atom &a = g.atoms[x];
            int term = 0;
            const int d = double_count(g, x, &term);
            w.cycle_d[x] = 0;
            if (ZBelementIsMetal(a.element)) {
                w.cycle_d[x] = 2;  // (a ring through a metal is passed over: left open)
                w.cycle_e[x] = 0;
            } else if (has_double_to_nonterminal(x)) {
                w.cycle_d[x] = 1;
                w.cycle_e[x] = 1;
            } else if (a.fe == 0 && d == 1 && term == 1) {
                w.cycle_e[x] = 1;
            } else {
                w.cycle_e[x] = std::min(a.fe, 2);
            }
            if (w.cycle_d[x] != 1) alldouble = false;
        }
        if (alldouble && !radical) return true;
        // (cycle_d 3: walked from)
        bool ok = true;
        for (int start : w.sysatoms) {
            if (!radical && w.cycle_d[start] == 1) continue;
            walk_cycles<6>(
                g, start, [sys](const Bond &b) { return b.sys == sys; },
                [this](int y) { return w.cycle_d[y] != 3; },
                [&](const int *path, int depth) {
                    if (depth < 2) return false;
                    int e = 0;
                    bool dbl = true;
                    for (int i = 0; i <= depth; i++) {
                        if (w.cycle_d[path[i]] == 2) ok = false;
                        e += w.cycle_e[path[i]];
                        if (w.cycle_d[path[i]] != 1) dbl = false;
                    }
                    if (e != 6 && !(dbl && !radical)) ok = false;
                    return !ok;
                });
            // (its own value is not read again: a cycle through it was walked)
            w.cycle_d[start] = 3;
            if (!ok) break;
        }
        return ok;
    }

    // Electron-count check of the solved system: true when acceptable.
    bool check(int sys, int mode) {
        bool radical = false;
        for (int x : w.sysatoms) {
            const Atom &a = g.atoms[x];
            if (a.element == kC && a.fe == 2 && a.charge >= 0) {
                ARO_TRACE("inacceptable carbene on atom %ld", a.label);
                if (mode != 1 || !carbene_shift(sys, x)) return false;
            }
            if (g.model == 1 && a.element == kN && a.fe == 1 && a.charge == 0 && a.nbonds == 3) {
                ARO_TRACE("inacceptable nitrogen configuration on atom %ld", a.label);
                return false;
            }
            if (a.fe % 2) radical = true;
        }
        if (!g.rings_known) {
            if (short_cycles_good(sys, radical)) return true;
            g.uncertain = true;
            return false;
        }
        const int stamp = ++w.checks;
        w.bad.clear();
        w.envelopes.clear();
        // A ring without an atom of the system has only foreign bonds and
        // cannot decide anything: only the rings of the system's atoms are
        // judged, in key order.
        w.sysrings.clear();
        for (int x : w.sysatoms)
            for (int k = w.ringstart[static_cast<size_t>(x)]; k < w.ringstart[static_cast<size_t>(x) + 1]; k++) {
                const int r = w.ringsof[static_cast<size_t>(k)];
                if (w.ringseen[static_cast<size_t>(r)] == stamp) continue;
                w.ringseen[static_cast<size_t>(r)] = stamp;
                w.sysrings.push_back(r);
            }
        std::sort(w.sysrings.begin(), w.sysrings.end());
        for (int rr : w.sysrings) {
            const size_t r = static_cast<size_t>(rr);
            const Ring &ring = g.rings[r];
            const int n = static_cast<int>(ring.atoms.size());
            if (n > 6 && (n < 8 || n > 10)) continue;
            bool skip = true, missing = false;
            for (int i = 0; i < n; i++) {
                const int bi = ring.bonds[i];
                if (bi < 0) {
                    missing = true;
                    break;
                }
                if (g.bonds[bi].marked && g.bonds[bi].state != kDecided) skip = false;
            }
            if (missing || skip) continue;
            int e = 0, f = 0, oddn = 0;
            bool sbh = false, alldouble = true, ignore = false;
            for (int i = 0; i < n && !ignore; i++) {
                const int x = ring.atoms[i];
                const Atom &a = g.atoms[x];
                if (ZBelementIsMetal(a.element)) {
                    ignore = true;
                    break;
                }
                const int bi = ring.bonds[i];
                if (g.bonds[bi].sys != sys) f++;
                if (a.element == kN && (a.fe % 2)) oddn++;
                int term = 0;
                const int d = double_count(g, x, &term);
                if (has_double_to_nonterminal(x)) {
                    e += 1;
                } else if (a.fe == 0 && d == 1 && term == 1) {
                    e += 1;
                    alldouble = false;
                } else {
                    alldouble = false;
                    e += std::min(a.fe, 2);
                    if (n == 5 || n == 6) {
                        if (a.element == kN && a.fe == 2 && a.nbonds == 3) {
                            sbh = true;
                            ARO_TRACE("ring contains all-singlebond N heteroatom %ld", a.label);
                        } else if (is_os(a.element) && a.fe == 4 && a.nbonds == 2) {
                            bool set = ring.keto;
                            if (!set) {
                                set = true;
                                for (int bi2 : a.bonds) {
                                    const int y = other(g.bonds[bi2], x);
                                    if (g.atoms[y].nbonds < 3) set = false;
                                    for (int bi3 : g.atoms[y].bonds)
                                        if (g.bonds[bi3].ringcount > 0 && g.bonds[bi3].sys != sys)
                                            set = false;
                                }
                            }
                            if (set) {
                                sbh = true;
                                ARO_TRACE("ring contains all-singlebond O/S heteroatom %ld", a.label);
                            }
                        }
                    }
                }
            }
            if (ignore) continue;
            if (ring.keto && f < n && !sbh) {
                if (n == 4 && e == 4 && f == 3) continue;
                const int want = n <= 4 ? 2 : 6;
                if (e != want) {
                    ARO_TRACE("illegal electron count in keto ring of size %d (%d)", n, e);
                    return false;
                }
            }
            if (f != 0) continue;
            if (n >= 8) {
                if (e == 10 && oddn < 2) w.envelopes.push_back(static_cast<int>(r));
                continue;
            }
            if (e == 6 || (e == 7 && sbh) || (alldouble && !radical)) {
                ARO_TRACE("OK electron count (%d) in ring size %d", 6, n);
                for (int x : ring.atoms) w.good[x] = stamp;
            } else {
                ARO_TRACE("inacceptable electron count (%d) in ring size %d", e, n);
                w.bad.push_back(static_cast<int>(r));
            }
        }
        for (int r : w.bad) {
            const Ring &ring = g.rings[r];
            bool healed = std::all_of(ring.atoms.begin(), ring.atoms.end(),
                                      [&](int x) { return w.good[x] == stamp; });
            for (size_t k = 0; !healed && k < w.envelopes.size(); k++) {
                const Ring &env = g.rings[w.envelopes[k]];
                healed = std::all_of(ring.atoms.begin(), ring.atoms.end(), [&](int x) {
                    return std::find(env.atoms.begin(), env.atoms.end(), x) != env.atoms.end();
                });
            }
            if (!healed) return false;
        }
        return true;
    }

    // Moves a double bond next to a carbene carbon onto it when that makes
    // the system acceptable.
    bool carbene_shift(int sys, int x) {
        for (int ui : g.atoms[x].bonds) {
            Bond &u = g.bonds[ui];
            if (!(u.type & kTypeNormal) || u.sys != sys || u.order != 1) continue;
            const int nb = other(u, x);
            for (int vi : g.atoms[nb].bonds) {
                Bond &v = g.bonds[vi];
                const int mm = other(v, nb);
                if (vi == ui || !(v.type & kTypeNormal) || v.sys != sys || v.order != 2 ||
                    g.atoms[mm].element != kC || g.atoms[mm].charge != 0 || mm == x)
                    continue;
                ARO_TRACE("attempt carbene shift %ld-%ld=%ld", g.atoms[x].label,
                          g.atoms[nb].label, g.atoms[mm].label);
                set_order(g, v, 1);
                set_order(g, u, 2);
                if (check(sys, 0)) return true;
                set_order(g, u, 1);
                set_order(g, v, 2);
            }
        }
        return false;
    }

    void fix_exocyclic_radicals(int sys) {
        for (int x : w.sysatoms) {
            Atom &a = g.atoms[x];
            if (a.nbonds != 3 || a.type != 1 || a.element != kC || a.fe != 1) continue;
            int insys = 0;
            for (int bi : a.bonds)
                if ((g.bonds[bi].type & kTypeNormal) && g.bonds[bi].sys == sys) insys++;
            if (insys != 2) continue;
            for (int bi : a.bonds) {
                Bond &b = g.bonds[bi];
                const int y = other(b, x);
                if (!(b.type & kTypeNormal) || b.sys == sys || b.order != 1) continue;
                const Atom &ya = g.atoms[y];
                if (ya.type != 1 || !(ya.fe % 2)) continue;
                bool anymarked = false;
                for (int bj : ya.bonds)
                    if (g.bonds[bj].marked) anymarked = true;
                if (anymarked) continue;
                set_order(g, b, 2);
                ARO_TRACE("increase exo-system bond with radicals %ld - %ld to double", a.label,
                          ya.label);
                break;
            }
        }
        for (int x : w.sysatoms) {
            Atom &a = g.atoms[x];
            if (a.nbonds != 3 || a.type != 1 || a.element != kN || !(a.fe % 2)) continue;
            int ui = -1;
            for (int bi : a.bonds)
                if ((g.bonds[bi].type & kTypeNormal) && g.bonds[bi].sys == sys &&
                    g.bonds[bi].order == 2) {
                    ui = bi;
                    break;
                }
            if (ui < 0) continue;
            const int nb = other(g.bonds[ui], x);
            for (int vi : g.atoms[nb].bonds) {
                Bond &v = g.bonds[vi];
                const int mm = other(v, nb);
                if (vi == ui || !(v.type & kTypeNormal) || v.sys != sys || mm == x) continue;
                const Atom &ma = g.atoms[mm];
                if (ma.type != 1 || !(ma.fe % 2) || ma.element != kN || ma.nbonds != 2) continue;
                if (v.order != 1) continue;
                ARO_TRACE("shift bond pattern %ld=%ld-%ld to improve radical pattern", a.label,
                          g.atoms[nb].label, ma.label);
                set_order(g, g.bonds[ui], 1);
                set_order(g, v, 2);
                break;
            }
        }
    }

    bool attempt(int sys, int mode, bool reverse) {
        if (place(sys, mode, reverse) && check(sys, mode)) return true;
        // (every bond of the system, and only those, is in sysbonds)
        for (int bi : w.sysbonds) undo_bond(g, g.bonds[bi]);
        return false;
    }
};

// Whether marked normal bonds close a cycle of four atoms (the fused
// four-ring rule reads the ring list only for such a cycle).  A cycle is
// looked for from its bond of the lowest index only: its two neighbours on
// the cycle come later in the bond list.
bool marked_four_cycle(const Graph &g) {
    auto usable = [](const Bond &b) { return b.marked && (b.type & kTypeNormal); };
    const int nb = static_cast<int>(g.bonds.size());
    for (int bi = 0; bi < nb; bi++) {
        const Bond &b = g.bonds[bi];
        if (!usable(b)) continue;
        for (int i : g.atoms[b.a].bonds) {
            if (i <= bi) continue;
            const Bond &u = g.bonds[i];
            const int c = other(u, b.a);
            if (!usable(u) || c == b.b) continue;
            for (int j : g.atoms[b.b].bonds) {
                if (j <= bi) continue;
                const Bond &v = g.bonds[j];
                const int e = other(v, b.b);
                if (!usable(v) || e == b.a || e == c) continue;
                for (int k : g.atoms[c].bonds)
                    if (usable(g.bonds[k]) && other(g.bonds[k], c) == e) return true;
            }
        }
    }
    return false;
}

const int kModeLists[6][3] = {{0, -1, -1}, {0, 1, -1}, {0, 2, -1},
                              {0, 1, 3},   {0, 2, 3},  {0, 1, 3}};

}  // namespace

void SmallInts::grow(int v) {
    if (n_ == kInline) heap_.assign(buf_, buf_ + kInline);
    heap_.push_back(v);
    n_++;
}

namespace {
// find_bond, inlined where every ring bond of a load is looked up.
[[gnu::always_inline]] inline int bond_between(const Graph &g, int x, int y) {
    const SmallInts &bx = g.atoms[x].bonds;
    const SmallInts &by = g.atoms[y].bonds;
    const SmallInts &shorter = bx.size() <= by.size() ? bx : by;
    for (int bi : shorter) {
        const Bond &b = g.bonds[bi];
        if ((b.type & kTypeNormal) && ((b.a == x && b.b == y) || (b.a == y && b.b == x))) return bi;
    }
    return -1;
}
}  // namespace

int find_bond(const Graph &g, int x, int y) { return bond_between(g, x, y); }

int double_count(const Graph &g, int x, int *term) {
    int n = 0;
    for (int bi : g.atoms[x].bonds) {
        const Bond &b = g.bonds[bi];
        if (!(b.type & kTypeNormal) || b.order <= 1) continue;
        n++;
        if (term && terminal(g, other(b, x))) (*term)++;
    }
    return n;
}

void order_bonds(Graph &g) {
    for (Atom &a : g.atoms) {
        // By the rank of the other atom: the key of the bond that is not
        // the atom's own rank.
        auto other = [&](int x) { return g.bonds[x].key1 == a.rank ? g.bonds[x].key2 : g.bonds[x].key1; };
        auto before = [&](int x, int y) {
            const long rx = other(x), ry = other(y);
            return rx != ry ? rx < ry : x < y;
        };
        // The order is total (ties go by bond index): a short list, the
        // usual case, is sorted in place by insertion.
        if (a.bonds.size() > 8) {
            std::sort(a.bonds.begin(), a.bonds.end(), before);
            continue;
        }
        int *b = a.bonds.begin();
        const size_t n = a.bonds.size();
        for (size_t i = 1; i < n; i++) {
            const int v = b[i];
            size_t j = i;
            for (; j > 0 && before(v, b[j - 1]); j--) b[j] = b[j - 1];
            b[j] = v;
        }
    }
}

namespace {

// The atoms' ring counts and size bits from the rings.
void atom_ring_counts(Graph &g) {
    for (Atom &a : g.atoms) {
        a.ringcount = 0;
        a.sizebits = 0;
    }
    for (Bond &b : g.bonds) b.ringcount = 0;
    for (const Ring &r : g.rings) {
        if (!(r.rtype & 1u)) continue;  // ring counts follow the smallest set
        const size_t n = r.atoms.size();
        for (size_t i = 0; i < n; i++) {
            Atom &a = g.atoms[r.atoms[i]];
            a.ringcount++;
            if (n < 32) a.sizebits |= 1u << n;
        }
        // Bond lookups need the bond lists: filled below, so count after.
    }
}

// The bonds' ring counts from the rings' bonds.
void bond_ring_counts(Graph &g) {
    for (const Ring &r : g.rings) {
        if (!(r.rtype & 1u)) continue;
        for (int bi : r.bonds)
            if (bi >= 0) g.bonds[bi].ringcount++;
    }
}

// The rings' bonds and the bonds' ring counts (the atoms' bond lists filled).
void ring_bonds(Graph &g) {
    for (Ring &r : g.rings) {
        const size_t n = r.atoms.size();
        r.bonds.resize(n);
        for (size_t i = 0; i < n; i++) r.bonds[i] = bond_between(g, r.atoms[i], r.atoms[i + 1 < n ? i + 1 : 0]);
    }
    bond_ring_counts(g);
}

}  // namespace

void key_bonds(Graph &g) {
    for (Bond &b : g.bonds) {
        const long ra = g.atoms[b.a].rank, rb = g.atoms[b.b].rank;
        b.key1 = std::min(ra, rb);
        b.key2 = std::max(ra, rb);
    }
    order_bonds(g);
}

void prepare(Graph &g) {
    atom_ring_counts(g);
    key_bonds(g);
    ring_bonds(g);
}

void prepare_rings(Graph &g) {
    atom_ring_counts(g);
    bond_ring_counts(g);
}

Outcome resolve(Graph &g, int ultimate, bool sixring) {
    Outcome out;
    // A thread's resolutions share the driver's arrays (very large ones are
    // not kept).
    static constinit zkit::PerThread<DriverArrays> keptarrays;
    static thread_local bool lent = false;
    zkit::Lend<DriverArrays> kept(keptarrays.get(), lent, true,
                                  [](const DriverArrays &a) { return a.atommark.capacity() > (1u << 16); });
    std::unique_ptr<DriverArrays> own(kept.get() ? nullptr : new DriverArrays);
    Driver d{g, sixring, kept.get() ? *kept.get() : *own};
    d.w.sysbonds.clear();
    d.w.sysatoms.clear();
    d.w.work.clear();
    d.w.atommark.assign(g.atoms.size(), 0);
    // Only marked normal bonds start a system (marks are only ever taken
    // away): the others stay out of the key order.  The pre-resolution
    // rules change only marked bonds: atoms without one are passed over
    // from the start.
    std::vector<int> &ao = d.w.atomorder;
    std::vector<char> &onmarked = d.w.onmarked;
    onmarked.assign(g.atoms.size(), 0);
    d.w.bondorder.clear();
    for (size_t i = 0; i < g.bonds.size(); i++)
        if (g.bonds[i].marked && (g.bonds[i].type & kTypeNormal)) {
            d.w.bondorder.push_back(static_cast<int>(i));
            onmarked[static_cast<size_t>(g.bonds[i].a)] = onmarked[static_cast<size_t>(g.bonds[i].b)] = 1;
        }
    // Keys that rise strictly with the position (the list order when no
    // ranks are given) leave the order as it is.
    bool rising = true;
    for (size_t i = 1; i < g.atoms.size() && rising; i++) rising = g.atoms[i - 1].rank < g.atoms[i].rank;
    d.rising = rising;
    ao.clear();
    if (rising) {
        for (size_t x = 0; x < g.atoms.size(); x++)
            if (onmarked[x]) ao.push_back(static_cast<int>(x));
    } else {
        // (sorted whole, as ties fall)
        ao.resize(g.atoms.size());
        std::iota(ao.begin(), ao.end(), 0);
        std::sort(ao.begin(), ao.end(), [&](int x, int y) { return g.atoms[x].rank < g.atoms[y].rank; });
        ao.erase(std::remove_if(ao.begin(), ao.end(), [&](int x) { return !onmarked[static_cast<size_t>(x)]; }),
                 ao.end());
    }
    zkit::stable_sort(d.w.bondorder.begin(), d.w.bondorder.end(), [&](int x, int y) {
        const Bond &a = g.bonds[x], &b = g.bonds[y];
        return a.key1 != b.key1 ? a.key1 < b.key1 : a.key2 < b.key2;
    });
    // Rings in a key order too, so that ring choices follow the keys: by
    // size, then the sorted ranks of their atoms, then list position.
    {
        std::vector<long> &keys = d.w.ringkeys;
        std::vector<size_t> &pos = d.w.ringkeypos, &ord = d.w.ringorder;
        keys.clear();
        pos.clear();
        ord.clear();
        for (size_t r = 0; r < g.rings.size(); r++) {
            pos.push_back(keys.size());
            const size_t from = keys.size();
            for (int x : g.rings[r].atoms) keys.push_back(g.atoms[x].rank);
            std::sort(keys.begin() + static_cast<long>(from), keys.end());
            ord.push_back(r);
        }
        std::sort(ord.begin(), ord.end(), [&](size_t x, size_t y) {
            const size_t nx = g.rings[x].atoms.size(), ny = g.rings[y].atoms.size();
            if (nx != ny) return nx < ny;
            const long *kx = keys.data() + pos[x], *ky = keys.data() + pos[y];
            for (size_t i = 0; i < nx; i++)
                if (kx[i] != ky[i]) return kx[i] < ky[i];
            return x < y;
        });
        std::vector<Ring> &sorted = d.w.sorted;
        sorted.resize(g.rings.size());
        for (size_t i = 0; i < ord.size(); i++) std::swap(sorted[i], g.rings[ord[i]]);
        g.rings.swap(sorted);
    }

    for (Bond &b : g.bonds) {
        b.state = kOpen;
        b.sys = -1;
    }
    d.begin();
    g.uncertain = !g.rings_known && marked_four_cycle(g);
    if (g.uncertain) {
        out.uncertain = true;
        return out;
    }
    ARO_TRACE("begin aro resolution with ultimate mode %d", ultimate);
    if (ultimate < 0 || ultimate > 5) ultimate = 0;
    out.predecided = preresolve(g, sixring, d.w.atomorder);
    if (g.uncertain) {
        out.uncertain = true;
        return out;
    }
    int nsys = 0;
    for (int mode : kModeLists[ultimate]) {
        if (mode < 0) break;
        ARO_TRACE("new resolver mode %d", mode);
        std::vector<char> &tried = d.w.tried;  // systems attempted in this mode
        tried.assign(g.bonds.size(), 0);
        for (int bi : d.w.bondorder) {
            const Bond &b = g.bonds[bi];
            if (!b.marked || b.state != kOpen || !(b.type & kTypeNormal) || tried[bi]) continue;
            out.attempts++;
            const int sys = nsys++;
            d.mark_system(bi, sys);
            if (g.uncertain) {
                out.uncertain = true;
                return out;
            }
            ARO_TRACE("START aresolve with %ld->%ld (mode: %d)", g.atoms[b.a].label,
                      g.atoms[b.b].label, mode);
            bool ok = d.attempt(sys, mode, false);
            if (!ok && !g.uncertain) {
                ARO_TRACE("resolution with first placement failed, trying the second");
                ok = d.attempt(sys, mode, true);
            }
            if (g.uncertain) {
                out.uncertain = true;
                return out;
            }
            if (ok) {
                ARO_TRACE("system solved");
                d.fix_exocyclic_radicals(sys);
                for (int s : d.w.sysbonds) {
                    Bond &sb = g.bonds[s];
                    if (sb.state == kAssigned || sb.state == kDecided) sb.state = kSolved;
                }
            } else {
                ARO_TRACE("failed to resolve aromatic system");
            }
            for (int s : d.w.sysbonds) {
                g.bonds[s].sys = -1;
                tried[s] = 1;
            }
        }
        if (out.predecided > 0 && out.attempts == 0) break;
        bool open = false;
        for (const Bond &b : g.bonds)
            if (b.marked && b.state == kOpen && (b.type & kTypeNormal)) open = true;
        if (!open) break;
    }
    ARO_TRACE("set of applicable resolver modes exhausted");
    out.result = 1;
    for (const Bond &b : g.bonds)
        if (b.marked && b.state == kOpen && (b.type & kTypeNormal)) out.result = 0;
    out.changed = out.attempts > 0 || out.predecided > 0;
    if (out.result) {
        ARO_TRACE("aromatic systems resolution successful");
    } else {
        ARO_TRACE("aromatic systems resolution failed.");
        preresolve(g, sixring, d.w.atomorder);
    }
    return out;
}

bool keto_ring_passes(const Graph &g, const Ring &ring) {
    const size_t n = ring.atoms.size();
    // (the sizes check() passes over)
    if (n == 7 || n > 10) return true;
    if (n != 5 && n != 6) return false;
    // (such an atom sets the all-single-bond mark, which passes over the
    // count: a ring with the keto bit takes the oxygen or sulphur without
    // looking at its neighbours)
    for (int x : ring.atoms) {
        const Atom &a = g.atoms[static_cast<size_t>(x)];
        if (!(a.element == kN && a.fe == 2 && a.nbonds == 3) && !(is_os(a.element) && a.fe == 4 && a.nbonds == 2))
            continue;
        if (double_count(g, x) == 0) return true;
    }
    return false;
}

// ---- plain systems read from the ensemble ------------------------------------

namespace {

// A system atom of a plain resolution (atoms in the order of the ensemble's
// atom list) with its marked bonds by the place of the other atom.
struct PlainAtom {
    zkit_atom *atom = nullptr;
    int element = 0, fe = 0, fe0 = 0, nab = 0;
    bool exo = false;  // a bond to a terminal oxygen or sulphur (model 1)
    bool dbl = false;  // a double bond (only marked bonds take one)
    int ne = 0;
    int nb[4] = {};    // the atoms at the other ends, in order
    int e[4] = {};     // the bonds to them
    int comp = -1;
};

struct PlainEdge {
    zkit_bond *bond = nullptr;
    int a = -1, b = -1;
    int state = kOpen;
    int order = 1;
};

// The integer values of K slots of one object, read straight from its row
// where the object holds every slot and each is a 32-bit one.
template <int K>
struct RowReader {
    const PropAccess *pac[K] = {};
    int slot[K] = {};
    int top = -1;
    bool narrow = true;
    explicit RowReader(const PropAccess *const (&l)[K]) {
        for (int i = 0; i < K; i++) {
            pac[i] = l[i];
            slot[i] = l[i]->slot;
            if (l[i]->slot < 0 || is_64bit(l[i])) narrow = false;
            top = std::max(top, l[i]->slot);
        }
        // (then no row is read straight: top lies past every row)
        if (!narrow) top = INT_MAX;
    }
    [[gnu::always_inline]] void read(const zkit_chemobj *o, int *out) const {
        if (o->pval && top < o->pvslot_alloc) {
            const PropValue *row = o->pval;
#pragma GCC unroll 4
            for (int i = 0; i < K; i++) out[i] = row[slot[i]].l;
            return;
        }
        for (int i = 0; i < K; i++) out[i] = static_cast<int>(cell(o, pac[i]));
    }
};

struct PlainArrays {
    std::vector<zkit_atom *> found;   // the listed bonds' atoms as found (the first nfound)
    size_t nfound = 0;
    std::vector<int> rankof;          // per atom found: its place in list order
    std::vector<int> at;              // by place in list order: 1 + where found (0 between calls)
    std::vector<PlainAtom> atoms;     // by place in list order
    std::vector<PlainEdge> edges;     // the listed bonds (the first nedges)
    size_t nedges = 0;
    std::vector<int> start, members;  // the atoms of each system, in order
    std::vector<int> stack, verts, local, match, stamp;
    std::vector<int> sys;             // per system: a bond of it still open
    std::vector<int> cycle_e;
    std::vector<char> cycle_d;
    int stampbase = 0;                // the four-cycle stamps' base
    bool decided = false;             // a bond decided by the pre-resolution
    Matcher matcher{};
};

void plain_set_double(PlainAtom *pa, PlainEdge &e) {
    e.order = 2;
    for (int x : {e.a, e.b}) {
        PlainAtom &a = pa[x];
        a.fe--;
        a.dbl = true;
    }
}

zkit_chemobj *plain_obj(const void *p) { return static_cast<zkit_chemobj *>(const_cast<void *>(p)); }

// An atom's entry from its row (element, charge, free electrons, type),
// false where the one-pass resolution does not take it: only neutral
// carbon, nitrogen of at most three bonds, oxygen and sulphur of two, the
// atoms whose pre-resolution needs no ring list.
[[gnu::always_inline]] inline bool plain_atom(PlainAtom &a, zkit_atom *x, const RowReader<4> &avals) {
    int v[4];
    avals.read(plain_obj(x), v);
    if (v[1] != 0 || v[3] != 1) return false;
    a.atom = x;
    a.element = v[0];
    a.fe = a.fe0 = v[2];
    a.nab = static_cast<int>(x->nabonds);
    a.ne = 0;
    a.comp = -1;
    a.exo = false;
    a.dbl = false;
    switch (a.element) {
    case kC: return a.nab <= 4;
    case kN: return a.nab <= 3;
    case kO: case kS: return a.nab == 2;
    default: return false;
    }
}

// Whether y is a terminal oxygen or sulphur (one bond), as model 1 marks
// the atoms bonded to one.
template <class Element>
[[gnu::always_inline]] inline bool terminal_o_or_s(const zkit_atom *y, const Element &element) {
    if (y->nabonds != 1) return false;
    const int ey = static_cast<int>(element(plain_obj(y)));
    return ey == kO || ey == kS;
}

// Bond i to the atom of place y added to a's marked bonds, kept in order of
// the other atom; false where a has four already or one to y (a bond listed
// twice shows as two bonds to one atom).
[[gnu::always_inline]] inline bool add_marked_bond(PlainAtom &a, int y, int i) {
    if (a.ne == 4) return false;
    int j = a.ne++;
    for (; j > 0 && a.nb[j - 1] > y; j--) {
        a.nb[j] = a.nb[j - 1];
        a.e[j] = a.e[j - 1];
    }
    if (j > 0 && a.nb[j - 1] == y) return false;
    a.nb[j] = y;
    a.e[j] = i;
    return true;
}

// The atoms and marked bonds of the listed bonds, in list order; false where
// an atom or bond is not of the plain kind.  The atoms' places in list order
// are read from their scratch cells (see resolve_plain), and the atoms found
// are told apart through w.at.  plainbonds: every bond of every listed
// bond's atom is known to be a normal single bond of the ensemble's list
// between two different atoms of its atom list (its type, order and other
// atom are not checked).
bool plain_load(Access &acc, const std::vector<zkit_bond *> &marked, PlainArrays &w, size_t numbered,
                bool plainbonds) {
    zkit_ens *ens = acc.ens;
    const zkit_control *alist = &ens->a, *blist = &ens->b;
    if (acc.fe.slot < 0) return false;
    const PropAccess *const aslots[4] = {&acc.element, &acc.charge, &acc.fe, &acc.atype};
    const PropAccess *const bslots[2] = {&acc.type, &acc.order};
    const RowReader<4> avals(aslots);
    const RowReader<2> bvals(bslots);
    const CellReader element(&acc.element);
    const bool model1 = globcontrol.aromaticitymodel == 1;
    std::vector<zkit_atom *> &found = w.found;
    // (every listed bond brings at most two atoms: the arrays only grow,
    // and are filled in place)
    const size_t m = marked.size();
    if (found.size() < 2 * m) {
        found.resize(2 * m);
        w.rankof.resize(2 * m);
    }
    if (w.edges.size() < m) w.edges.resize(m);
    if (w.at.size() < numbered) w.at.resize(numbered, 0);
    PlainEdge *const pe = w.edges.data();
    zkit_atom **const fd = found.data();
    int *const rko = w.rankof.data();
    w.nedges = m;
    size_t nf = 0;
    // A plain single bond of the bond list.
    // (the two cells' places in a row held apart: the bonds of every atom
    // are read)
    const size_t typecell = bvals.narrow ? static_cast<size_t>(bvals.slot[0]) : 0;
    const size_t ordercell = bvals.narrow ? static_cast<size_t>(bvals.slot[1]) : 0;
    auto plain_bond = [&](const zkit_bond *b) __attribute__((always_inline)) {
        if (!b || b->control != blist || b->nbatoms != 2) return false;
        const zkit_chemobj *o = plain_obj(b);
        if (const PropValue *row = o->pval; row && bvals.top < o->pvslot_alloc)
            return row[typecell].l == kTypeNormal && row[ordercell].l == 1;
        int v[2];
        bvals.read(o, v);
        return v[0] == kTypeNormal && v[1] == 1;
    };
    // The listed bonds' atoms, each marked in at by its place (1 + where it
    // was found) from the lowest place to the highest.
    int *const at = w.at.data();
    const int64_t top = static_cast<int64_t>(numbered);
    int64_t lo = top, hi = -1;
    auto fill = [&]() -> bool {
        for (size_t i = 0; i < m; i++) {
            zkit_bond *b = marked[i];
            // (its type and order are read below with the bonds of its
            // atoms, which list it: a bond that is not plain fails there)
            if (!b || b->control != blist || b->nbatoms != 2) return false;
            int ends[2];
            for (int k = 0; k < 2; k++) {
                zkit_atom *x = b->atoms[k];
                const int64_t r = x ? plain_obj(x)->scratch.ll - 1 : -1;
                if (r < 0 || r >= top) return false;
                int t = at[r] - 1;
                if (t < 0) {
                    if (plain_obj(x)->control != alist || x->nabonds < 2) return false;
                    t = static_cast<int>(nf);
                    at[r] = t + 1;
                    fd[nf++] = x;
                    lo = std::min(lo, r);
                    hi = std::max(hi, r);
                } else if (fd[t] != x) {
                    return false;
                }
                ends[k] = t;
            }
            if (ends[0] == ends[1]) return false;
            PlainEdge &e = pe[i];
            e = PlainEdge{};
            e.bond = b;
            e.a = ends[0];
            e.b = ends[1];
        }
        return true;
    };
    if (!fill()) {
        for (size_t i = 0; i < nf; i++) at[plain_obj(fd[i])->scratch.ll - 1] = 0;
        w.nfound = nf;
        return false;
    }
    // The places in list order (the order of every choice); at is left
    // cleared.
    int k = 0;
    for (int64_t r = lo; r <= hi; r++) {
        if (!at[r]) continue;
        rko[at[r] - 1] = k++;
        at[r] = 0;
    }
    w.nfound = nf;
    const size_t n = nf;
    if (w.atoms.size() < n) w.atoms.resize(n);
    PlainAtom *const pa = w.atoms.data();
    for (size_t t = 0; t < n; t++) {
        zkit_atom *x = fd[t];
        PlainAtom &a = pa[rko[t]];
        if (!plain_atom(a, x, avals)) return false;
        const zkit_atom *nbr[4] = {};
        // The other atom of each bond (with plainbonds, the bond and that
        // atom are not looked at further: the bond joins x to another atom
        // of the list).
        auto each_bond = [&](auto known) __attribute__((always_inline)) {
            for (int j = 0; j < a.nab; j++) {
                const zkit_bond *b = x->bonds[j];
                const zkit_atom *y;
                if (known()) {
                    y = b->atoms[0] == x ? b->atoms[1] : b->atoms[0];
                } else {
                    if (!plain_bond(b)) return false;
                    y = b->atoms[0] == x ? b->atoms[1] : b->atoms[1] == x ? b->atoms[0] : nullptr;
                    if (!y || y == x || plain_obj(y)->control != alist) return false;
                }
                nbr[j] = y;
                if (model1 && terminal_o_or_s(y, element)) a.exo = true;
            }
            return true;
        };
        if (plainbonds ? !each_bond([] { return true; }) : !each_bond([] { return false; })) return false;
        // (no two bonds to one atom: two to four bonds, each pair compared)
        bool twice = nbr[0] == nbr[1];
        if (a.nab > 2) twice = twice || nbr[2] == nbr[0] || nbr[2] == nbr[1];
        if (a.nab > 3) twice = twice || nbr[3] == nbr[0] || nbr[3] == nbr[1] || nbr[3] == nbr[2];
        if (twice) return false;
    }
    for (size_t i = 0; i < m; i++) {
        PlainEdge &e = pe[i];
        const int x = rko[e.a], y = rko[e.b];
        e.a = x;
        e.b = y;
        if (!add_marked_bond(pa[x], y, static_cast<int>(i)) || !add_marked_bond(pa[y], x, static_cast<int>(i)))
            return false;
    }
    return true;
}

// plain_load where the listed bonds' atoms and the places of each bond's
// ends are given (see PlainGiven) with plainbonds: each atom's values and
// its marked bonds in order of the other atom, with no search for the
// atoms and no look at their bonds (but for the terminal oxygens and
// sulphurs of model 1 where these are not given).
bool plain_load_given(Access &acc, const std::vector<zkit_bond *> &marked, const PlainGiven &given,
                      PlainArrays &w, size_t numbered) {
    if (acc.fe.slot < 0) return false;
    const PropAccess *const aslots[4] = {&acc.element, &acc.charge, &acc.fe, &acc.atype};
    const RowReader<4> avals(aslots);
    const CellReader element(&acc.element);
    const bool model1 = globcontrol.aromaticitymodel == 1;
    const char *const exo = given.exo && given.elementslot >= 0 && given.elementslot == acc.element.slot &&
                                    !is_64bit(&acc.element)
                                ? given.exo
                                : nullptr;
    const size_t m = marked.size(), n = given.natoms;
    if (w.edges.size() < m) w.edges.resize(m);
    if (w.atoms.size() < n) w.atoms.resize(n);
    w.nedges = m;
    w.nfound = n;
    PlainAtom *const pa = w.atoms.data();
    PlainEdge *const pe = w.edges.data();
    zkit_atom *const *const ga = given.atoms;
    for (size_t t = 0; t < n; t++) {
        zkit_atom *x = ga[t];
        PlainAtom &a = pa[t];
        if (!plain_atom(a, x, avals)) return false;
        if (!model1) continue;
        if (exo) {
            const int64_t r = plain_obj(x)->scratch.ll - 1;
            if (r < 0 || static_cast<uint64_t>(r) >= numbered) return false;
            a.exo = exo[r] != 0;
            continue;
        }
        for (int j = 0; j < a.nab; j++) {
            const zkit_bond *b = x->bonds[j];
            if (terminal_o_or_s(b->atoms[0] == x ? b->atoms[1] : b->atoms[0], element)) a.exo = true;
        }
    }
    const int *const ends = given.ends, *const place = given.place;
    for (size_t i = 0; i < m; i++) {
        const int x = place[ends[2 * i]], y = place[ends[2 * i + 1]];
        if (static_cast<size_t>(x) >= n || static_cast<size_t>(y) >= n || x == y) return false;
        PlainEdge &e = pe[i];
        e = PlainEdge{};
        e.bond = marked[i];
        e.a = x;
        e.b = y;
        if (!add_marked_bond(pa[x], y, static_cast<int>(i)) || !add_marked_bond(pa[y], x, static_cast<int>(i)))
            return false;
    }
    return true;
}

// Whether the marked bonds close a cycle of four atoms: two atoms joined
// through two others (looked for from the cycle's first atom, the others
// all after it).
bool plain_four_cycle(PlainArrays &w, size_t n) {
    // (the stamps of one call lie above those of the calls before: base,
    // raised by n each call, is cleared with them before it could overflow)
    std::vector<int> &stamp = w.stamp;
    if (stamp.size() < n) stamp.resize(n);
    if (w.stampbase > INT_MAX - static_cast<int>(n) - 1) {
        std::fill(stamp.begin(), stamp.end(), 0);
        w.stampbase = 0;
    }
    const int base = w.stampbase;
    const PlainAtom *const pa = w.atoms.data();
    int *const stp = stamp.data();
    w.stampbase += static_cast<int>(n);
    // (the neighbours are in order: those after x are the last ones, and x
    // is the first atom of no cycle with fewer than two of them)
    for (size_t x = 0; x < n; x++) {
        const PlainAtom &a = pa[x];
        const int ix = static_cast<int>(x);
        if (a.ne < 2 || a.nb[a.ne - 2] <= ix) continue;
        const int mark = base + ix + 1;
        for (int i = a.ne; i-- > 0 && a.nb[i] > ix;) {
            const PlainAtom &u = pa[a.nb[i]];
            for (int j = u.ne; j-- > 0 && u.nb[j] > ix;) {
                const size_t v = static_cast<size_t>(u.nb[j]);
                if (stp[v] == mark) return true;
                stp[v] = mark;
            }
        }
    }
    return false;
}

// Whether the atom at place pos of the list lies in a six-ring of the
// smallest set of a snapshot loaded without ranks (its atoms in list order,
// each ranked by its place): -1 where it holds no such atom.
int in_six_ring(const Graph &g, int64_t pos) {
    const auto at = std::lower_bound(g.atoms.begin(), g.atoms.end(), pos,
                                     [](const Atom &a, int64_t p) { return a.rank < p; });
    if (at == g.atoms.end() || at->rank != pos) return -1;
    return (at->sizebits >> 6) & 1u;
}

// The pre-resolution of resolve() on plain atoms: single bonds at the
// three-bonded nitrogens and the ring oxygens and sulphurs, then the rules
// of the atoms with one open bond.  False where a nitrogen's six-ring
// question is left open: without rings (null), where a cycle of six atoms
// passes through it; with them (or the caller's answer, six), where they do
// not hold it (else its bonds stay open where it lies in a six-ring, as
// resolve() leaves them).
bool plain_preresolve(PlainArrays &w, size_t n, bool sixring, const Graph *rings, SixQuestion six,
                      const void *sixctx) {
    PlainAtom *const pa = w.atoms.data();
    PlainEdge *const pe = w.edges.data();
    bool decided = false;
    for (size_t x = 0; x < n; x++) {
        PlainAtom &a = pa[x];
        const bool single = a.element == kN ? a.nab == 3 : a.element != kC;
        if (!single) continue;
        if (a.element == kN && sixring && a.ne == 2) {
            if (!rings && six) {
                const int in = six(sixctx, plain_obj(a.atom)->scratch.ll - 1);
                if (in < 0) return false;
                if (in) continue;
            } else if (!rings) {
                if (six_cycle_through(a.atom)) return false;
            } else {
                const int six = in_six_ring(*rings, plain_obj(a.atom)->scratch.ll - 1);
                if (six < 0) return false;
                if (six) continue;
            }
        }
        for (int k = 0; k < a.ne; k++) {
            PlainEdge &e = pe[a.e[k]];
            if (e.state == kOpen) e.state = kDecided;
        }
        decided = true;
    }
    // (without a decided bond no rule applies)
    w.decided = decided;
    bool changed = decided;
    while (changed) {
        changed = false;
        for (size_t x = 0; x < n; x++) {
            const PlainAtom &a = pa[x];
            int s = 0, d = 0, open = 0, openedge = -1;
            for (int k = 0; k < a.ne; k++) {
                const PlainEdge &e = pe[a.e[k]];
                if (e.state != kOpen) {
                    if (e.order == 1) s++;
                    else if (e.order == 2) d++;
                } else {
                    open++;
                    openedge = k;
                }
            }
            if (open != 1) continue;
            PlainEdge &e = pe[a.e[openedge]];
            const PlainAtom &y = pa[a.nb[openedge]];
            const bool c = a.element == kC;
            if (c && s == 1 && d == 0 && !a.exo) {
                if (a.fe > 0 && y.fe > 0) plain_set_double(pa, e);
            } else if (s == 0 && d == 1) {
            } else if (c && s == 2 && d == 0) {
                if (e.order == 1 && a.fe > 0 && y.fe > 0) plain_set_double(pa, e);
            } else {
                continue;
            }
            e.state = kDecided;
            changed = true;
        }
    }
    return true;
}

// The first placement of resolve() in its first mode on one system (its
// atoms in order from members[from] to members[to]); false where it leaves
// an atom without its double bond.
bool plain_place(PlainArrays &w, size_t from, size_t to) {
    std::vector<int> &verts = w.verts, &local = w.local, &match = w.match;
    const bool decided = w.decided;
    PlainAtom *const pa = w.atoms.data();
    PlainEdge *const pe = w.edges.data();
    verts.resize(to - from);
    int *const vt = verts.data(), *const lc = local.data();
    const int *const mem = w.members.data();
    int nv = 0;
    for (size_t i = from; i < to; i++) {
        const int x = mem[i];
        const PlainAtom &a = pa[x];
        if (a.fe < 1 || (a.fe % 2) == 0 || a.dbl) continue;
        // (without a bond decided by the pre-resolution every bond is open
        // here, and every atom has one)
        bool hasopen = !decided;
        for (int k = 0; k < a.ne && !hasopen; k++) hasopen = pe[a.e[k]].state == kOpen;
        if (!hasopen) continue;
        lc[x] = nv;
        vt[nv++] = x;
    }
    verts.resize(static_cast<size_t>(nv));
    // The neighbours a vertex may take its double bond from, in order (no
    // double bond at a neutral oxygen or sulphur).
    auto os = [&](int x) {
        const int el = pa[x].element;
        return el == kO || el == kS;
    };
    auto each_nbr = [&](int i, auto f) {
        const int x = vt[i];
        if (os(x)) return;
        const PlainAtom &a = pa[x];
        for (int k = 0; k < a.ne; k++) {
            if (decided && pe[a.e[k]].state != kOpen) continue;
            const int y = a.nb[k];
            const int j = lc[y];
            if (j >= 0 && !os(y) && f(j)) return;
        }
    };
    // (the array only grows: the first nv places are the vertices')
    if (match.size() < static_cast<size_t>(nv)) match.resize(static_cast<size_t>(nv));
    int *mp = match.data();
    std::fill_n(mp, nv, -1);
    bool all = true;
    for (int i = 0; i < nv; i++) {
        if (mp[i] >= 0) continue;
        each_nbr(i, [&](int j) {
            if (mp[j] >= 0) return false;
            mp[i] = j;
            mp[j] = i;
            return true;
        });
        if (mp[i] < 0) all = false;
    }
    bool ok = true;
    if (!all) {
        // Augmenting paths from the atoms the greedy pairs left single.
        Matcher &m = w.matcher;
        m.reset(nv);
        for (int i = 0; i < nv; i++) {
            each_nbr(i, [&](int j) {
                m.adj[static_cast<size_t>(i)].push_back(j);
                return false;
            });
            m.match[static_cast<size_t>(i)] = mp[i];
        }
        for (int i = 0; i < nv && ok; i++)
            if (m.match[static_cast<size_t>(i)] < 0 && !m.augment(i)) ok = false;
        if (ok) {
            match.assign(m.match.begin(), m.match.end());
            mp = match.data();
        }
    }
    for (int x : verts) lc[x] = -1;
    if (!ok) return false;
    for (int i = 0; i < nv; i++) {
        const int j = mp[i];
        if (j < i) continue;
        const int y = vt[j];
        const PlainAtom &a = pa[vt[i]];
        for (int k = 0; k < a.ne; k++)
            if (a.nb[k] == y) {
                plain_set_double(pa, pe[a.e[k]]);
                break;
            }
    }
    // (the bonds left open stay so: the systems are disjoint, and nothing
    // after the placement reads the states)
    return true;
}

// The electron-count check of resolve() without the ring list on a placed
// plain system without a radical: every cycle of at most six atoms over the
// system's bonds through an atom without a double bond holds six electrons.
bool plain_check(PlainArrays &w, size_t from, size_t to) {
    const bool model1 = globcontrol.aromaticitymodel == 1;
    const PlainAtom *const pa = w.atoms.data();
    const int *const mem = w.members.data();
    int *const cye = w.cycle_e.data();
    char *const cyd = w.cycle_d.data();
    bool alldouble = true;
    for (size_t i = from; i < to; i++) {
        const int x = mem[i];
        const PlainAtom &a = pa[x];
        if (a.element == kC && a.fe == 2) return false;
        if (model1 && a.element == kN && a.fe == 1 && a.nab == 3) return false;
        if (a.fe % 2) return false;
        cyd[x] = a.dbl ? 1 : 0;
        cye[x] = a.dbl ? 1 : std::min(a.fe, 2);
        if (!a.dbl) alldouble = false;
    }
    if (alldouble) return true;
    constexpr int kLen = 6;
    for (size_t i = from; i < to; i++) {
        const int start = mem[i];
        if (cyd[start] == 1) continue;
        int path[kLen], next[kLen];
        int depth = 0;
        path[0] = start;
        next[0] = 0;
        while (depth >= 0) {
            const PlainAtom &a = pa[path[depth]];
            if (next[depth] >= a.ne) {
                depth--;
                continue;
            }
            const int y = a.nb[next[depth]++];
            if (y == start) {
                if (depth < 2) continue;
                int e = 0;
                for (int k = 0; k <= depth; k++) e += cye[path[k]];
                if (e != 6) return false;
                continue;
            }
            if (depth == kLen - 1 || cyd[y] == 3) continue;
            bool onpath = false;
            for (int k = 1; k <= depth && !onpath; k++) onpath = path[k] == y;
            if (onpath) continue;
            depth++;
            path[depth] = y;
            next[depth] = 0;
        }
        cyd[start] = 3;
    }
    return true;
}

constinit zkit::PerThread<PlainArrays> plain_arrays;
thread_local bool plain_lent = false;

}  // namespace

int resolve_plain(Access &acc, const std::vector<zkit_bond *> &marked, bool sixring, bool *changed,
                  size_t numbered, bool plainbonds, PlainOutcome *outcome, const Graph *rings, bool even,
                  SixQuestion six, const void *sixctx, const PlainGiven *given) {
    if (marked.empty() || !acc.ens || !numbered) return -1;
    // (the places by list order are as many as the record's atoms)
    zkit::Lend<PlainArrays> kept(plain_arrays.get(), plain_lent, true, [](const PlainArrays &a) {
        return a.atoms.capacity() > (1u << 16) || a.at.capacity() > (1u << 16);
    });
    if (!kept.get()) return -1;
    PlainArrays &w = *kept.get();
    if (given && plainbonds ? !plain_load_given(acc, marked, *given, w, numbered)
                            : !plain_load(acc, marked, w, numbered, plainbonds))
        return -1;
    const size_t n = w.nfound;
    PlainAtom *const pa = w.atoms.data();
    const PlainEdge *const pe = w.edges.data();
    if (plain_four_cycle(w, n) || !plain_preresolve(w, n, sixring, rings, six, sixctx)) return -1;
    // The systems: the atoms joined by marked bonds, each in order, with
    // the ends of their bonds counted and whether one is still open.
    std::vector<int> &stack = w.stack, &sys = w.sys;
    int ncomp = 0;
    // (an atom is put on the stack once: n places; at most n systems, whose
    // starts take n + 1; these arrays and those below only grow, each place
    // written before it is read)
    if (stack.size() < n) stack.resize(n);
    if (sys.size() < n) sys.resize(n);
    if (w.start.size() < n + 1) w.start.resize(n + 1);
    int *const stk = stack.data(), *const starts = w.start.data(), *const open_sys = sys.data();
    starts[0] = 0;
    for (size_t x = 0; x < n; x++) {
        if (pa[x].comp >= 0) continue;
        size_t top = 0;
        stk[top++] = static_cast<int>(x);
        pa[x].comp = ncomp;
        int count = 0, ends = 0;
        bool open = false;
        while (top > 0) {
            const PlainAtom &a = pa[stk[--top]];
            count++;
            ends += a.ne;
            for (int k = 0; k < a.ne; k++) {
                open = open || pe[a.e[k]].state == kOpen;
                PlainAtom &z = pa[a.nb[k]];
                if (z.comp >= 0) continue;
                z.comp = ncomp;
                stk[top++] = a.nb[k];
            }
        }
        // (a system of one bond asks whether it lies in one ring)
        if (open && ends == 2) return -1;
        starts[ncomp + 1] = starts[ncomp] + count;
        open_sys[ncomp] = open ? 1 : 0;
        ncomp++;
    }
    if (w.members.size() < n) w.members.resize(n);
    int *const mem = w.members.data();
    if (ncomp == 1) {
        std::iota(w.members.begin(), w.members.begin() + static_cast<std::ptrdiff_t>(n), 0);
    } else {
        // (stack: each system's next free place)
        std::copy(starts, starts + ncomp, stk);
        for (size_t x = 0; x < n; x++)
            mem[stk[pa[x].comp]++] = static_cast<int>(x);
    }
    // (grown only, as the arrays below: the first n places are the atoms')
    if (w.local.size() < n) w.local.resize(n);
    std::fill_n(w.local.data(), n, -1);
    if (w.cycle_e.size() < n) {
        w.cycle_e.resize(n);
        w.cycle_d.resize(n);
    }
    for (int c = 0; c < ncomp; c++) {
        if (!sys[static_cast<size_t>(c)]) continue;
        const size_t from = static_cast<size_t>(w.start[static_cast<size_t>(c)]);
        const size_t to = static_cast<size_t>(w.start[static_cast<size_t>(c) + 1]);
        if (!plain_place(w, from, to) || !plain_check(w, from, to)) return -1;
    }
    // (with the snapshot's rings, an atom left with an odd count has the
    // snapshot's resolution done again in rank order: see Steps::rank_with)
    if (rings || even)
        for (size_t x = 0; x < n; x++)
            if (pa[x].fe & 1) return -1;
    // The outcome as store() writes it.
    const CellReader order(&acc.order), fe(&acc.fe);
    for (size_t i = 0; i < w.nedges; i++)
        if (const PlainEdge &e = pe[i]; e.order != 1) order.set(plain_obj(e.bond), e.order);
    bool odd = false;
    for (size_t x = 0; x < n; x++) {
        const PlainAtom &a = pa[x];
        if (a.fe != a.fe0) fe.set(plain_obj(a.atom), a.fe);
        odd = odd || (a.fe & 1);
    }
    if (outcome) *outcome = PlainOutcome{n, odd, acc.fe.slot};
    taint(&acc.fe, false);
    taint(&acc.order, false);
    if (changed) *changed = true;
    return 1;
}

}  // namespace zkaro
