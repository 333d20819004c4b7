// Stereo trees: the hierarchical digraph of the ligands of an atom (or of one
// end of a double bond), grown one sphere at a time, with duplicate nodes for
// multiple bonds, compared depth first to tell whether ligands are identical
// and which ranks higher.  Ligands still equal when the sphere or size limit
// is reached are told apart by a whole-molecule equivalence of their atoms.
#include <algorithm>
#include <cstdio>

#include "perception/zkit_stereo_int.h"
#include "perception/zkit_stereo_bounds_int.h"
#include "zorbek.h"

namespace zkst {
namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
constexpr int kMaxLevel = 14;
constexpr int kMaxSucc = 50;
constexpr size_t kMaxNodes = 10000;
constexpr uint32_t kFlags = 0xC000u;     // possibly stereogenic bond and atom
constexpr uint32_t kCodesFlags = 0xFC00u;

bool tracing() { return (globcontrol.tracemask & kAreaStereo) != 0; }
#define ST_TRACE(...)                                            \
    do {                                                         \
        if (tracing()) ZBtrace(kAreaStereo, 0, __VA_ARGS__);     \
    } while (0)

int cmp_unsigned(uint32_t a, uint32_t b) { return a == b ? 0 : (a > b ? 1 : -1); }

}  // namespace

uint32_t Trees::signature(int atom, int bond) const { return node_signature(g_, desc_, atom, bond); }

void TreeMarks::prepare(size_t n) {
    if (stamp > (1 << 30)) {
        mark.assign(mark.size(), 0);
        hmark.assign(hmark.size(), 0);
        stamp = 0;
    }
    if (mark.size() < n) mark.resize(n, 0);
    if (hmark.size() < n) hmark.resize(n, 0);
}

int Trees::root(int atom) {
    Node n;
    n.atom = atom;
    n.off = static_cast<int>(succ_.size());
    nodes_.push_back(n);
    size_++;
    mark_[atom] = stamp_;
    return static_cast<int>(nodes_.size()) - 1;
}

int Trees::count(int t) const {
    if (t < 0) return 0;
    int c = 1 + nodes_[t].nh;
    for (int i = 0; i < nodes_[t].nsucc; i++) c += count(succ(t, i));
    return c;
}

void Trees::expand(int n, int ex1, int ex2, bool &metnew) {
    if (nodes_[n].dup) return;
    const int atom = nodes_[n].atom;
    const int level = nodes_[n].level + 1;
    const int parent = nodes_[n].parent;
    const int parentatom = parent >= 0 ? nodes_[parent].atom : -1;
    const bool backdup = nodes_[n].backdup;
    ST_TRACE("expand in level %d around atom %ld from exclude atoms %ld %ld", level,
             g_.atoms[atom].label, ex1 >= 0 ? g_.atoms[ex1].label : 0L,
             ex2 >= 0 ? g_.atoms[ex2].label : 0L);
    const Atom &xa = g_.atoms[atom];
    // The number of the atom's successors (counted hydrogens are normal
    // bonds, never excluded) decides whether multiple bonds give copies; it
    // is counted only when a multiple bond asks.
    int k = -1;
    auto successors = [&] {
        if (k < 0) {
            k = xa.nh;
            for (int bi : xa.bonds) {
                const Bond &b = g_.bonds[bi];
                const int y = other(b, atom);
                if ((b.type & kTypeNormal) && y != ex1 && y != ex2) k++;
            }
        }
        return k;
    };
    // The successors go to the end of the pool, one contiguous range.
    const int off = static_cast<int>(succ_.size());
    int nsucc = 0;
    // Room for the most successors one expansion adds, so that adding them
    // never moves the arrays.
    if (nodes_.capacity() < nodes_.size() + kMaxSucc)
        nodes_.reserve(std::max(2 * nodes_.capacity(), nodes_.size() + kMaxSucc));
    if (succ_.capacity() < succ_.size() + kMaxSucc)
        succ_.reserve(std::max(2 * succ_.capacity(), succ_.size() + kMaxSucc));
    auto add = [&](int y, int bi, bool dup, bool isnew) __attribute__((always_inline)) {
        succ_.push_back(Succ{static_cast<int>(nodes_.size()), 1, static_cast<uint8_t>(isnew ? 1 : 0)});
        Node &c = nodes_.emplace_back();
        size_++;
        c.atom = y;
        c.level = level;
        c.parent = n;
        c.dup = dup;
        c.sig = node_signature(g_, desc_, y, bi);
        nsucc++;
    };
    // The counted hydrogens are met where the first of them stands in the
    // atom's bond order: the nodes added before it do not see them as new.
    const int hpos = xa.nh ? xa.hpos : -1;
    auto meet_hydrogens = [&] {
        if (hmark_[atom] != stamp_) {
            hmark_[atom] = stamp_;
            metnew = true;
        }
    };
    int pos = 0;
    for (int bi : xa.bonds) {
        if (pos++ == hpos) meet_hydrogens();
        if (nsucc >= kMaxSucc) break;
        const Bond &b = g_.bonds[bi];
        if (!(b.type & kTypeNormal)) continue;
        const int y = other(b, atom);
        const Atom &ya = g_.atoms[y];
        // A ligand given copies duplicates the root even where the root is
        // excluded: a terminal atom doubly bonded to a trigonal root (N=O of
        // a nitrone's pentavalent form) stays apart from its own copy.
        if (y == parentatom && backdup && ya.type == 1) {
            for (int d = 1; d < tree_order(g_, b) && nsucc < kMaxSucc; d++) add(y, bi, true, false);
            continue;
        }
        if (y == ex1 || y == ex2 || ya.type != 1) continue;
        if (y == parentatom) {
            for (int d = 1; d < tree_order(g_, b) && nsucc < kMaxSucc; d++) add(y, bi, true, false);
            continue;
        }
        // (the atoms of the nodes above this one: those on the growth's path)
        if (onpath_[static_cast<size_t>(y)] != 0) {
            ST_TRACE("prospective atom %ld is already in path", ya.label);
            continue;
        }
        if (mark_[y] != stamp_) {
            mark_[y] = stamp_;
            metnew = true;
            ST_TRACE("add NEW atom %ld element %d", ya.label, ya.element);
        } else {
            ST_TRACE("add known atom %ld element %d", ya.label, ya.element);
        }
        const int order = tree_order(g_, b);
        const int copies = order > 1 && xa.fe <= 0 && successors() < 4 ? order : 1;
        const size_t first = nodes_.size();
        for (int d = 0; d < copies && nsucc < kMaxSucc; d++) add(y, bi, d > 0, metnew);
        if (nodes_.size() > first + 1) nodes_[first].backdup = true;
    }
    if (hpos >= pos) meet_hydrogens();
    Node &nd = nodes_[n];
    nd.off = off;
    nd.nsucc = nsucc;
    nd.nh = xa.nh;
    size_ += static_cast<size_t>(xa.nh);
}

void Trees::sort_succ(int n) {
    const int off = nodes_[n].off, ns = nodes_[n].nsucc;
    // The subtrees do not change while they are sorted and the order is
    // antisymmetric, so a pair met again (either way round) in a later pass
    // takes its first answer: the last pass, which swaps nothing, mostly
    // repeats pairs compared before.
    struct Known {
        int a, b, r;
    };
    Known known[8];
    int nknown = 0, next = 0;
    const int nseen = n == defer_ ? nrootseen_ : 0;
    auto order = [&](int x, int y) {
        for (int i = 0; i < nseen; i++) {
            if (rootseen_[i].a == x && rootseen_[i].b == y) return rootseen_[i].r;
            if (rootseen_[i].a == y && rootseen_[i].b == x) return -rootseen_[i].r;
        }
        for (int i = 0; i < nknown; i++) {
            if (known[i].a == x && known[i].b == y) return known[i].r;
            if (known[i].a == y && known[i].b == x) return -known[i].r;
        }
        // Without descriptors no signature holds code bits, and with
        // stop the two modes then give the same answer.
        int r = compare(x, y, true, 1);
        if (r == 0 && desc_) r = compare(x, y, true, 0);
        known[next] = Known{x, y, r};
        next = (next + 1) & 7;
        if (nknown < 8) nknown++;
        return r;
    };
    if (ns == 2) {
        // One pass, and a swapped pair is in order the other way round.
        if (order(succ_[off].node, succ_[off + 1].node) == -1) std::swap(succ_[off], succ_[off + 1]);
        return;
    }
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = off; i + 1 < off + ns; i++) {
            if (order(succ_[i].node, succ_[i + 1].node) == -1) {
                std::swap(succ_[i], succ_[i + 1]);
                swapped = true;
            }
        }
    }
}

// The order of successors depends only on their subtrees: a node under which
// nothing grew keeps the order its last sort gave, so it is not sorted again.
// A node expanded without successors (a copy, a terminal atom) grows nothing
// in any later sphere, nor does one whose successors are all so: such a
// closed subtree is passed by, as a growth through it would add nothing and
// change nothing.
void Trees::grow_rec(int n, int level, int ex1, int ex2, bool &metnew) {
    if (nodes_[n].level == level - 1) {
        expand(n, ex1, ex2, metnew);
        if (nodes_[n].nsucc > 1) {
            if (n == defer_) unsorted_ = true;
            else sort_succ(n);
        } else if (nodes_[n].nsucc == 0) {
            nodes_[n].closed = true;
        }
        return;
    }
    // Counted hydrogens come last and grow nothing.
    const size_t start = size();
    bool closed = true;
    // (n was expanded in an earlier growth: its successors' range stays
    // as it is while those below it grow, though the arrays may move)
    const size_t atom = static_cast<size_t>(nodes_[n].atom);
    const int off = nodes_[n].off, ns = nodes_[n].nsucc;
    onpath_[atom]++;
    for (int i = 0; i < ns; i++) {
        const int at = off + i;
        const int c = succ_[at].node;
        if (nodes_[c].closed) {
            succ_[at].grew = 0;
            succ_[at].isnew = metnew;
            continue;
        }
        const size_t before = size();
        grow_rec(c, level, ex1, ex2, metnew);
        succ_[at].grew = size() > before;
        succ_[at].isnew = metnew;
        closed = closed && nodes_[c].closed;
    }
    onpath_[atom]--;
    if (closed) nodes_[n].closed = true;
    if (size() > start && ns > 1) {
        if (n == defer_) unsorted_ = true;
        else sort_succ(n);
    }
}

void Trees::settle() {
    if (!unsorted_) return;
    unsorted_ = false;
    sort_succ(defer_);
}

int Trees::grow(int root, int level, int ex1, int ex2) {
    if (level > kMaxLevel || root < 0) return -1;
    if (onpath_.size() < g_.atoms.size()) onpath_.resize(g_.atoms.size(), 0);
    settle();
    nrootseen_ = 0;
    bool metnew = false;
    grow_rec(root, level, ex1, ex2, metnew);
    return metnew ? 1 : 0;
}

int Trees::compare(int t1, int t2, bool stop, int mode) const {
    if (t1 < 0 || t2 < 0) return t1 < 0 ? (t2 < 0 ? 0 : -1) : 1;
    const int r = cmp_unsigned(nodes_[t1].sig & ~kCodesFlags, nodes_[t2].sig & ~kCodesFlags);
    return r ? r : compare_below(t1, t2, stop, mode);
}

// Past the shorter run of heavy successors (n of them, alike): a counted
// hydrogen of one against an atom of the other, which ranks higher;
// hydrogens against hydrogens are equal (0).
int Trees::heavy_against_hydrogens(const Node &a, const Node &b, int n) {
    const int na = a.nsucc + a.nh, nb = b.nsucc + b.nh;
    if (a.nsucc != b.nsucc && n < std::min(na, nb)) return a.nsucc > b.nsucc ? 1 : -1;
    return 0;
}

// The end of compare_below() for two nodes whose successors compared alike
// (undecidable: a pair of them was).
int Trees::equal_successors(const Node &a, const Node &b, bool undecidable, bool stop, int mode) {
    const int na = a.nsucc + a.nh, nb = b.nsucc + b.nh;
    if (na != nb) return na > nb ? 1 : -1;
    if (mode == 0) {
        const int r = cmp_unsigned(a.sig & ~kFlags, b.sig & ~kFlags);
        if (r) return r;
    } else if (mode == 2 && a.atom != b.atom) {
        const uint32_t ac1 = (a.sig >> 10) & 3, ac2 = (b.sig >> 10) & 3;
        if (!((ac1 == 0 && ac2 == 0) || (ac1 && ac2 && ac1 != ac2)))
            return ac2 < ac1 ? 1 : -1;
        const uint32_t bc1 = (a.sig >> 12) & 3, bc2 = (b.sig >> 12) & 3;
        if (bc1 && bc2 && bc1 != bc2) return bc2 < bc1 ? 1 : -1;
    }
    if (stop) return 0;
    if (((a.sig | b.sig) & kFlags) || undecidable) return -2;
    return 0;
}

// compare() of two nodes whose signatures are equal without codes and flags.
int Trees::compare_below(int t1, int t2, bool stop, int mode) const {
    const Node &a = nodes_[t1], &b = nodes_[t2];
    int r = 0;
    const int n = std::min(a.nsucc, b.nsucc);
    const Succ *sa = succ_.data() + a.off, *sb = succ_.data() + b.off;
    const uint32_t mask = mode == 0 ? ~kFlags : ~kCodesFlags;
    for (int i = 0; i < n; i++) {
        r = cmp_unsigned(nodes_[sa[i].node].sig & mask, nodes_[sb[i].node].sig & mask);
        if (r) return r;
    }
    if (const int c = heavy_against_hydrogens(a, b, n)) return c;
    bool undecidable = false;
    for (int i = 0; i < n; i++) {
        // Their signatures were found equal above (a mask of mode 0 keeps
        // more bits than the one without codes).  A pair of which one has
        // no successors is settled here, without the call: the most pairs
        // met, the leaves of the last sphere among them.
        const Node &ca = nodes_[sa[i].node], &cb = nodes_[sb[i].node];
        if (ca.nsucc == 0 || cb.nsucc == 0) {
            r = heavy_against_hydrogens(ca, cb, 0);
            if (r == 0) r = equal_successors(ca, cb, false, stop, mode);
        } else {
            r = compare_below(sa[i].node, sb[i].node, stop, mode);
        }
        if (r == 1 || r == -1) return r;
        if (r == -2) undecidable = true;
    }
    return equal_successors(a, b, undecidable, stop, mode);
}

int Trees::ligand_comparison(int root) const {
    const int ns = nodes_[root].nsucc, nh = nodes_[root].nh;
    if (ns + nh < 2) return 1;
    int last = 1;
    for (int i = 0; i + 1 < ns; i++) {
        last = compare(succ(root, i), succ(root, i + 1), false, 0);
        if (last == 0 || last == -2) return last;
    }
    // The last atom ranks above the first counted hydrogen; two of those
    // are equal.
    if (ns > 0 && nh > 0) last = 1;
    return nh >= 2 ? 0 : last;
}

std::vector<int> Trees::ligand_atoms(int n) const {
    std::vector<int> atoms;
    for (int i = 0; i < nodes_[n].nsucc; i++) {
        const Node &s = nodes_[succ(n, i)];
        if (!s.dup && std::find(atoms.begin(), atoms.end(), s.atom) == atoms.end())
            atoms.push_back(s.atom);
    }
    return atoms;
}

// Atom classes refined to a stable partition with the fixed atoms set apart,
// over the connected structure of x; refinement only splits classes, so it
// stops as soon as x and y are apart.
bool equivalent(const Graph &g, const std::vector<int> &fixed, int x, int y) {
    if (x == y) return true;
    std::vector<int> comp, local(g.atoms.size(), -1);
    comp.push_back(x);
    local[x] = 0;
    for (size_t h = 0; h < comp.size(); h++)
        for (int bi : g.atoms[comp[h]].bonds) {
            const int z = other(g.bonds[bi], comp[h]);
            if (local[z] < 0) {
                local[z] = static_cast<int>(comp.size());
                comp.push_back(z);
            }
        }
    if (local[y] < 0) return false;
    const size_t n = comp.size();
    auto mix = [](uint64_t h, uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    };
    std::vector<uint64_t> cls(n), next(n), sorted;
    for (size_t i = 0; i < n; i++) {
        const Atom &a = g.atoms[comp[i]];
        uint64_t h = 0;
        for (size_t k = 0; k < fixed.size(); k++)
            if (fixed[k] == comp[i]) h = mix(h, k + 1);
        h = mix(h, static_cast<uint64_t>(a.element));
        h = mix(h, static_cast<uint64_t>(g.isotopes ? a.isotope : 0));
        h = mix(h, static_cast<uint64_t>(a.charge + 16));
        h = mix(h, static_cast<uint64_t>(a.type));
        h = mix(h, a.bonds.size() + static_cast<size_t>(a.nh));
        if (a.nh) h = mix(h, static_cast<uint64_t>(a.nh) + 0x100u);
        cls[i] = h;
    }
    auto distinct = [&](const std::vector<uint64_t> &v) {
        sorted = v;
        std::sort(sorted.begin(), sorted.end());
        return std::unique(sorted.begin(), sorted.end()) - sorted.begin();
    };
    long classes = distinct(cls);
    std::vector<uint64_t> nb;
    for (;;) {
        if (cls[local[x]] != cls[local[y]]) return false;
        for (size_t i = 0; i < n; i++) {
            nb.clear();
            for (int bi : g.atoms[comp[i]].bonds) {
                const Bond &b = g.bonds[bi];
                nb.push_back(mix(cls[local[other(b, comp[i])]], static_cast<uint64_t>(tree_order(g, b) * 4 + (aromatic_single(g, b) ? 2 : 0) + (b.type & kTypeNormal ? 1 : 0))));
            }
            std::sort(nb.begin(), nb.end());
            uint64_t h = mix(0x51ed270b27d4a3f1ull, cls[i]);
            for (uint64_t v : nb) h = mix(h, v);
            next[i] = h;
        }
        const long again = distinct(next);
        cls.swap(next);
        if (again == classes) break;
        classes = again;
    }
    return cls[local[x]] == cls[local[y]];
}

int atom_tree(const Graph &g, TreeMarks &tm, int atom, int &unsolved, int &undecidable,
              Callback<const Trees &, int> keep, bool descriptors, int mode) {
    unsolved = undecidable = 0;
    Trees t(g, descriptors, tm);
    const int root = t.root(atom);
    // The root's pairs are all compared, each either way round to the same
    // effect, except under mode 2 (traces show each comparison in order).
    const bool deferred = mode != 2 && !tracing();
    if (deferred) t.defer_root_sort(root);
    ST_TRACE("build stereo tree around atom %ld (use stereo data: %d)", g.atoms[atom].label,
             descriptors ? 1 : 0);
    const bool planar = g.atoms[atom].geometry == kSquarePlanar;
    int reps = 0, bothgrewpairs = 0, fullident = 0, result = 0;
    bool settled_distinct = false;
    int lastgrow = 1;
    bool at_limit = false, last_undecidable = false;
    // A growth that adds no node leaves the tree as it was (nothing new met,
    // no subtree grown, no order changed): the comparisons of its level are
    // those of the level before, kept here per pair of root successors (the
    // root's own sort may have changed their places, not their subtrees),
    // and every later growth adds nothing either, so the levels after it
    // repeat its outcome up to the repetition or sphere limit.
    // (not while tracing: the traces show every level)
    constexpr int kKeptPairs = 15;
    struct PairSeen {
        int x, y, c;
    };
    PairSeen seen[kKeptPairs];
    int nseen = -1;  // -1: the last level's comparisons not kept
    const bool shortcut = !tracing();
    for (int level = 1;; level++) {
        const size_t before = t.size();
        const int r = t.grow(root, level, atom, -1);
        if (r < 0) {
            at_limit = true;
            break;
        }
        ST_TRACE("level %d expanded, res = %d", level, r);
        lastgrow = r;
        if (r == 0) {
            reps++;
            if (reps >= 5) break;
        }
        const bool unchanged = shortcut && r == 0 && t.size() == before, still = unchanged && nseen >= 0;
        bool lvl_unsolved = false, lvl_undecidable = false;
        last_undecidable = false;
        int equalpairs = 0;
        fullident = 0;
        const int ns = t.nsucc(root);
        const bool keepseen = shortcut && ns * (ns - 1) / 2 <= kKeptPairs;
        if (!still) nseen = keepseen ? 0 : -1;
        auto compared = [&](int x, int y) {
            if (still) {
                for (int k = 0; k < nseen; k++)
                    if ((seen[k].x == x && seen[k].y == y) || (seen[k].x == y && seen[k].y == x)) return seen[k].c;
            }
            const int c = t.compare(x, y, false, mode);
            if (!still && nseen >= 0) seen[nseen++] = PairSeen{x, y, c};
            return c;
        };
        // (the root's deferred sort compares its pairs with stop and mode 1,
        // and with descriptors by mode 0 as well: without descriptors, a
        // comparison of mode 1 here gives its order, the undecidable -2
        // counting as equal, as stopping there makes it)
        const bool giveorder = deferred && mode == 1 && !descriptors;
        for (int i = 0; i < ns; i++) {
            for (int j = i + 1; j < ns; j++) {
                const int c = compared(t.succ(root, i), t.succ(root, j));
                if (giveorder) t.root_order_seen(t.succ(root, i), t.succ(root, j), c == -2 ? 0 : c);
                ST_TRACE("tree comparison result: %d nfullsubtreeident %d", c, fullident);
                if (c == 0) {
                    lvl_unsolved = true;
                    equalpairs++;
                    const bool gi = t.grew(root, i), gj = t.grew(root, j);
                    if (!gi && !gj) {
                        fullident++;
                    } else if (gi && gj && !t.isnew(root, i) && !t.isnew(root, j)) {
                        if (++bothgrewpairs >= 2) fullident++;
                    }
                } else if (c == -2) {
                    lvl_undecidable = last_undecidable = true;
                }
                if (!planar && fullident) break;
            }
            if (!planar && fullident) {
                ST_TRACE("found full subtree identity for non-square-planar case, breaking loop");
                break;
            }
        }
        if (!planar) {
            if (!lvl_unsolved && !lvl_undecidable) {
                result = 1;
                settled_distinct = true;
                break;
            }
        } else {
            ST_TRACE("found %d full subtree identities for square planar center", fullident);
            if (fullident == 6 || fullident == 3) {
                result = 1;
                unsolved = 1;
                break;
            }
            if (fullident < 3 && !lvl_undecidable && r == 0) {
                result = 1;
                if (equalpairs == 1) {
                    // one identical pair: a chelate ring makes it no centre
                    bool samering = false;
                    const std::vector<int> lig = t.ligand_atoms(root);
                    for (const Ring &ring : g.rings)
                        for (size_t a = 0; a < lig.size() && !samering; a++)
                            for (size_t b = a + 1; b < lig.size() && !samering; b++)
                                samering = std::find(ring.atoms.begin(), ring.atoms.end(), lig[a]) != ring.atoms.end() &&
                                           std::find(ring.atoms.begin(), ring.atoms.end(), lig[b]) != ring.atoms.end();
                    unsolved = samering ? 1 : 0;
                    settled_distinct = !samering;
                } else {
                    settled_distinct = true;
                }
                break;
            }
        }
        if (t.size() > kMaxNodes) {
            ST_TRACE("break, stereo tree size is exzessive");
            at_limit = true;
            break;
        }
        if (!planar && fullident) break;
        if (lastgrow == 0 && reps >= 5) break;
        if (unchanged) {
            // (the levels left each repeat this one: the repetition limit
            // ends them, or the sphere limit first)
            if (level + (5 - reps) > kMaxLevel) at_limit = true;
            break;
        }
    }
    if (at_limit && !settled_distinct && !(planar && result)) {
        // Ligands still equal at the limits: decide by whole-molecule equivalence.
        const int ns = t.nsucc(root);
        bool identical = false, undec = false;
        for (int i = 0; i < ns; i++)
            for (int j = i + 1; j < ns; j++) {
                const int c = t.compare(t.succ(root, i), t.succ(root, j), false, mode);
                if (c == -2) undec = true;
                if (c != 0) continue;
                const int a1 = t.node(t.succ(root, i)).atom, a2 = t.node(t.succ(root, j)).atom;
                if (equivalent(g, {atom}, a1, a2)) identical = true;
            }
        if (identical) {
            unsolved = 1;
            result = 1;
        } else if (undec) {
            undecidable = 1;
            result = 0;
        } else {
            result = 1;
            settled_distinct = true;
        }
    } else if (fullident && !settled_distinct) {
        unsolved = 1;
        undecidable = 0;
        result = 1;
    }
    if (!result && last_undecidable) undecidable = 1;
    ST_TRACE("--- FINAL result: unsolved %d undecidable %d result %d", unsolved, undecidable,
             result);
    if (keep) {
        t.settle();
        keep(t, root);
    }
    return result;
}

int bond_tree(const Graph &g, TreeMarks &tm, int e1, int x1a, int x1b, int e2, int x2a,
              int x2b, int &r1, int &r2,
              Callback<const Trees &, int, int> keep, bool descriptors) {
    r1 = r2 = 0;
    Trees t(g, descriptors, tm);
    const int roots[2] = {t.root(e1), t.root(e2)};
    const int ex[2][2] = {{x1a, x1b}, {x2a, x2b}};
    int res[2] = {0, 0};
    bool can[2] = {true, true};
    auto decided = [&](int e) { return res[e] == 1 || res[e] == -1; };
    for (int level = 1;; level++) {
        bool limit = false;
        for (int e = 0; e < 2; e++) {
            if (!can[e] || decided(e)) continue;
            const int gr = t.grow(roots[e], level, ex[e][0], ex[e][1]);
            if (gr < 0) {
                limit = true;
                continue;
            }
            can[e] = gr == 1;
            res[e] = t.ligand_comparison(roots[e]);
        }
        if (limit) {
            // Ends still equal at the sphere limit: whole-molecule equivalence.
            for (int e = 0; e < 2; e++) {
                if (decided(e) || res[e] != 0) continue;
                const std::vector<int> lig = t.ligand_atoms(roots[e]);
                bool same = t.node(roots[e]).nh >= 2;  // two counted hydrogens
                for (size_t a = 0; a < lig.size(); a++)
                    for (size_t b = a + 1; b < lig.size(); b++)
                        if (lig[a] != e1 && lig[a] != e2 && lig[b] != e1 && lig[b] != e2 &&
                            equivalent(g, {e1, e2}, lig[a], lig[b]))
                            same = true;
                if (!same) res[e] = 1;
            }
            break;
        }
        if (decided(0) && decided(1)) break;
        if ((!can[0] || decided(0)) && (!can[1] || decided(1))) break;
        if (t.size() > kMaxNodes) break;
    }
    r1 = res[0];
    r2 = res[1];
    if (keep) keep(t, roots[0], roots[1]);
    return decided(0) && decided(1) ? 1 : 0;
}

}  // namespace zkst

extern "C" {

char *ZBdecodeStereoSignature(char *buffer, uint32_t signature) {
    if (!buffer) return buffer;
    snprintf(buffer, 64, "[Element %lu Iso %lu AStereo %lu BStereo %lu]",
             static_cast<unsigned long>(signature >> 24),
             static_cast<unsigned long>((signature >> 16) & 0xff),
             static_cast<unsigned long>((signature >> 10) & 3),
             static_cast<unsigned long>((signature >> 12) & 3));
    return buffer;
}

}  // extern "C"
