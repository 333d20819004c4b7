// Ring perception: the smallest set of smallest rings as an exact minimum
// cycle basis of the ring bonds, the extra rings through atoms where rings
// meet (triple rings), envelope rings, and the exported ring utilities.
//
// The SSSR is found per ring component from candidate cycles made of two
// shortest paths from a vertex and one bond (generated with a growing
// depth bound), taken by size and structure key when independent over
// GF(2) of those taken.  Nothing recurses and no size is capped: a
// component that is one simple cycle is taken whole.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "compute/zkit_hash_cycles_int.h"
#include "objects/zkit_link_int.h"
#include "objects/zkit_walk_int.h"
#include "perception/zkit_ring_int.h"
#include "perception/zkit_terminal_int.h"
#include "runtime/zkit_kept_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_sort_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;
using namespace zkring;

namespace zkring {

zkit_bond *bond_between(zkit_atom *a, zkit_atom *b, const PropAccess &bt, uint32_t mask) {
    if (!a || !b) return nullptr;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *bd = a->bonds[i];
        if (!bd) continue;
        if (mask && !(static_cast<uint32_t>(geti(bt, bd)) & mask)) continue;
        for (uint32_t j = 0; j < bd->nbatoms; j++)
            if (bd->atoms[j] == b) return bd;
    }
    return nullptr;
}

}  // namespace zkring

namespace {

constexpr uint64_t kTracePcalc = 1u << 1;
constexpr uint64_t kTraceRing = 1u << 12;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

struct Edge {
    int a, b;       // atom indices
    zkit_bond *bond;
};

struct Cand {
    std::vector<int> atoms;  // cyclic order
    std::vector<int> edges;  // edge indices (component-local), sorted
    // ordering keys: the atoms' structure keys and labels, each sorted,
    // made when the candidate is first compared with one of its size
    // (ordered), or at once where the keys are made for the list order;
    // the labels only once two candidates' keys are found equal (labelled).
    // They lie in the construction's lists of them (candkeys, candlabels),
    // from keyat (keylen keys) and from labelat (one label for each atom).
    mutable uint32_t keyat = 0, keylen = 0, labelat = 0;
    mutable bool ordered = false, labelled = false;
};

// A set of edge lists (the general search's candidates met, each by its
// sorted edges): the lists lie one after another in one array and an open
// table of their hashes finds them, so that a candidate costs no allocation
// of its own.
class EdgeListSet {
public:
    // (emptied, it keeps its room)
    void clear() {
        store_.clear();
        start_.clear();
        hashes_.clear();
        table_.clear();
    }
    // True when the list was not in the set (it is then).
    bool insert(const std::vector<int> &e) {
        if (2 * (start_.size() + 1) > table_.size()) grow();
        const uint64_t h = hash(e.data(), e.size());
        const size_t mask = table_.size() - 1;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint32_t t = table_[i];
            if (t == 0) {
                table_[i] = static_cast<uint32_t>(start_.size() + 1);
                hashes_.push_back(h);
                store_.insert(store_.end(), e.begin(), e.end());
                start_.push_back(static_cast<uint32_t>(store_.size()));
                return true;
            }
            if (hashes_[t - 1] == h) {
                const uint32_t b = t == 1 ? 0 : start_[t - 2], n = start_[t - 1] - b;
                if (n == e.size() && std::equal(e.begin(), e.end(), store_.begin() + b)) return false;
            }
        }
    }

private:
    static uint64_t hash(const int *e, size_t n) {
        uint64_t h = mix(n + 0x9e3779b97f4a7c15ULL);
        for (size_t k = 0; k < n; k++) h = mix(h ^ static_cast<uint32_t>(e[k])) + 0x2545f4914f6cdd1dULL;
        return h;
    }
    // (entry k, from 1, ends at start_[k - 1]; table cells hold entries)
    void grow() {
        table_.assign(table_.empty() ? 64 : 2 * table_.size(), 0);
        const size_t mask = table_.size() - 1;
        for (uint32_t k = 1; k <= start_.size(); k++) {
            size_t i = static_cast<size_t>(hashes_[k - 1]) & mask;
            while (table_[i]) i = (i + 1) & mask;
            table_[i] = k;
        }
    }
    std::vector<int> store_;
    std::vector<uint32_t> start_;
    std::vector<uint64_t> hashes_;
    std::vector<uint32_t> table_;
};

// The cycles met by the search over chains, each by its chains (unsorted)
// and its size; an open table of a hash of the chains (the sum of one value
// of each, so that it needs no order) finds those that could be alike,
// which the caller tells apart.
class ChainCycleSet {
public:
    // (emptied, it keeps its room)
    void clear() {
        hashes_.clear();
        sizes_.clear();
        start_.clear();
        chains_.clear();
        table_.clear();
        used_ = 0;
    }
    static uint64_t value(int chain) { return mix(static_cast<uint64_t>(chain) + 0x9e3779b97f4a7c15ULL); }
    // Whether an entry of hash h and that size is one that alike(chains,
    // count) accepts.
    template <class Alike>
    bool holds(uint64_t h, int size, Alike alike) const {
        if (table_.empty()) return false;
        const size_t mask = table_.size() - 1;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint32_t t = table_[i];
            if (t == 0) return false;
            const size_t k = t - 1;
            if (hashes_[k] == h && sizes_[k] == size &&
                alike(chains_.data() + start_[k], static_cast<size_t>(start_[k + 1] - start_[k])))
                return true;
        }
    }
    // A new entry; its chains are then written by add_chain.
    void insert(uint64_t h, int size) {
        if (2 * (used_ + 1) > table_.size()) grow();
        if (start_.empty()) start_.push_back(0);
        const size_t mask = table_.size() - 1;
        size_t i = static_cast<size_t>(h) & mask;
        while (table_[i]) i = (i + 1) & mask;
        table_[i] = static_cast<uint32_t>(++used_);
        hashes_.push_back(h);
        sizes_.push_back(size);
        start_.push_back(static_cast<uint32_t>(chains_.size()));
    }
    void add_chain(int chain) {
        chains_.push_back(chain);
        start_.back() = static_cast<uint32_t>(chains_.size());
    }
    size_t count() const { return hashes_.size(); }
    int size(int k) const { return sizes_[static_cast<size_t>(k)]; }
    const int *chains(int k) const { return chains_.data() + start_[static_cast<size_t>(k)]; }
    size_t nchains(int k) const { return start_[static_cast<size_t>(k) + 1] - start_[static_cast<size_t>(k)]; }

private:
    void grow() {
        table_.assign(table_.empty() ? 64 : 2 * table_.size(), 0);
        const size_t mask = table_.size() - 1;
        for (uint32_t k = 1; k <= used_; k++) {
            size_t i = static_cast<size_t>(hashes_[k - 1]) & mask;
            while (table_[i]) i = (i + 1) & mask;
            table_[i] = k;
        }
    }
    std::vector<uint64_t> hashes_;
    std::vector<int> sizes_;
    std::vector<uint32_t> start_;  // entry k's chains: start_[k] .. start_[k + 1]
    std::vector<int> chains_;
    std::vector<uint32_t> table_;
    size_t used_ = 0;
};

// The neighbours of every atom as (neighbour, edge id), in one array.
class Adjacency {
public:
    struct Span {
        const std::pair<int, int> *b, *e;
        const std::pair<int, int> *begin() const { return b; }
        const std::pair<int, int> *end() const { return e; }
        size_t size() const { return static_cast<size_t>(e - b); }
        const std::pair<int, int> &operator[](size_t i) const { return b[i]; }
    };
    // deg: the most neighbours each atom can get.
    void reset(const std::vector<int> &deg) {
        off_.assign(deg.size() + 1, 0);
        for (size_t i = 0; i < deg.size(); i++) off_[i + 1] = off_[i] + deg[i];
        cnt_.assign(deg.size(), 0);
        v_.resize(static_cast<size_t>(off_.back()));
    }
    [[gnu::always_inline]] void add(int x, int y, int id) { v_[static_cast<size_t>(off_[static_cast<size_t>(x)] + cnt_[static_cast<size_t>(x)]++)] = {y, id}; }
    [[gnu::always_inline]] Span operator[](size_t i) const {
        const std::pair<int, int> *b = v_.data() + off_[i];
        return Span{b, b + cnt_[i]};
    }

private:
    std::vector<int> off_, cnt_;
    std::vector<std::pair<int, int>> v_;
};

// A frame of the iterative low-link search over the bonds.
struct LowLinkFrame {
    int v, parentedge;
    size_t next;
};

// A chain of two-bond atoms between two atoms of three or more ring bonds
// (its ends: search nodes, one node at both ends for a loop): its bonds,
// its inner positions from end 0 (len - 1 of them, from at) and its edges
// from end 0 (len of them, from eat); first[e]: the position next to end e.
struct ChainRec {
    int end[2], first[2], len, at, eat;
};

// The working arrays of the construction's steps, each filled anew by its
// step (none carries anything from one step or construction to the next).
struct StepArrays {
    std::vector<Edge> cand;
    std::vector<int> deg, disc, low, reach, queue, compid;
    std::vector<char> on;
    std::vector<int> backat;                   // walk: where the start comes among each position's neighbours
    std::vector<uint64_t> next, nb, hkey;   // hkey: the key of an atom's counted hydrogens
    std::vector<LowLinkFrame> lowlink;
    std::vector<int> pathv, pathe, pathat;     // walk: the path's positions, edges, next neighbours
    std::vector<int> ringoff;                  // walk: first ring neighbour of each position
    std::vector<std::pair<int, int>> ringnb;   // walk: (position, edge) of the ring neighbours
    std::vector<int> comp, cedges;             // the ring component being perceived
    std::vector<int> compqueue, compedges;     // room for a component's atoms and bonds while gathered
    std::vector<int> ringnbs;                  // triple rings: the ring neighbours of an atom
    std::vector<char> tmid;                    // triple rings: the atoms in the middle of a known triple ring
    std::vector<char> tagain;                  // triple rings: the atoms the second pass looks at
    std::vector<char> labelseen;               // keyless basis: the labels met
    std::vector<int> pathsoff, pathsnb, pathsrev;  // path bound: ring neighbours, each bond's reverse
    std::vector<long> pathsways, pathsnext, pathsin;  // path bound: walks ending in each directed bond
    std::vector<int> through;                  // triple rings: the candidates through each atom
    std::vector<int> walked;                   // keys: the atoms walked, by distance from the seeds
    std::vector<char> seed;                    // keys: the atoms whose keys are made
    std::vector<int> fresh;                    // keys: the triple step's atoms without keys
    std::vector<uint64_t> made;                // keys: those made before
    std::vector<int32_t> keptla, keptlb;       // kept bases: the cycles' labels, sorted, and where each begins
    std::vector<int32_t> keptone, keptslot;    // kept bases: one cycle's labels; the table of the lists
    std::vector<int> sizes, bysize;            // keys: atoms of each simple cycle; cycles of each size
    std::vector<int> paths, pathoff;           // two rings: the paths between the branch atoms
    std::vector<int> ringsizes;                // triple rings: the largest ring over each ring bond
    std::vector<std::pair<int, int>> wterm;    // keys: (walked atom, its terminal neighbour), by distance
    // general SSSR search: per component position the distance from the
    // source, the parent, the source's neighbour it was reached through and
    // the edge from the parent; the positions reached, the queue, an atom's
    // ring neighbours, the two paths of a cycle; the candidates met
    std::vector<int> sdist, spar, sbranch, sparedge, stouched, squeue, spx, spy;
    std::vector<std::pair<int, int>> snbs;
    EdgeListSet sseen;
    // the same search over chains: per component position its branch node
    // (-1 for a two-bond atom), its chain and place there; the chains, their
    // inner positions and edges; each node's chain ends; per node of one
    // search its distance, parent, entering chain end, depth, the source's
    // neighbour it is reached through and the first position of its
    // entering chain; the heap; the cycles met
    std::vector<int> cnode, cof, cidx, cnodepos, catoms, cedgelist, cadjoff, cadj;
    std::vector<ChainRec> chains;
    std::vector<int> cdist, cpnode, cpend, cdepth, cbranch, centry, cpath;
    std::vector<char> cdone, cused;
    std::vector<uint64_t> cheap;               // (distance << 32 | node)
    std::vector<int> cadjo, cadjl;             // per node's chain end: the node at its other end, the chain's length
    std::vector<uint64_t> csum;                // per node: the sum of its route's chain values
    std::vector<int> cstamp;                   // per chain: the check that marked it last
    ChainCycleSet cseen;
    // per node, the trees from the two ends of one chain in the graph
    // without that chain: distance, parent, entering chain end, route sum,
    // and whether two of its routes there were not told apart
    std::vector<int> cadist[2], capnode[2], capend[2];
    std::vector<uint64_t> casum[2];
    std::vector<char> catie[2];
    // and for growing them: depth, first position of the entering chain,
    // the end's neighbour it is reached through, whether taken; the heaps
    std::vector<int> cadepth[2], caentry[2], cabranch[2];
    std::vector<char> cadone[2];
    std::vector<uint64_t> caheap[2];
    // per node, for the starts inside that chain: twice the place along it
    // where its nearer end changes, and the end it is on; the (start, node)
    // pairs where a side may change, in start order, and the next of them
    std::vector<int64_t> cthr;
    std::vector<char> cside;
    std::vector<std::pair<int, int>> cflips;
    size_t cflipat = 0;
    std::vector<int> cchose;  // the atoms the keys ordered where routes tied, in pairs
    // per pair: twice the least distance from a start of the node the routes
    // met at, that node, whether the pair chose between its only two routes
    // there; the pairs a kept basis needs
    std::vector<int> cchosed, cchosen, cneed;
    std::vector<char> cchosetwo;
    // per node of one tree, of the trees from a chain's two ends and of the
    // node trees kept: the choices made there (up to 2)
    std::vector<uint8_t> ccmp, cacmp[2], ctcmp;
    // the starts in the order they are looked at, and the chains with inner
    // positions by the later of their end nodes ((node, chain) pairs)
    std::vector<int> corder;
    std::vector<std::pair<int, int>> cwhen;
    // the trees of the last kNodeTrees node starts, one after another: the
    // node each grew from (-1: none), distance, parent, entering chain end
    // and route sum per node
    std::vector<int> ctnode, ctdist, ctpnode, ctpend;
    std::vector<uint64_t> ctsum;
};

// The rings found so far, by a hash of their atom sequence in canonical
// order (open addressing over (hash, ring) pairs; a hash match is confirmed
// by comparing the sequences).
class RingIndex {
public:
    // (emptied, it keeps its room; the slots are laid out by the first
    // insertion, as most constructions index nothing)
    void clear() {
        slots_.clear();
        count_ = 0;
    }
    // Whether a ring of hash h for which same(ring) holds is indexed.
    template <class Same>
    bool contains(uint64_t h, Same same) const {
        return find(h, same) >= 0;
    }
    // The ring of hash h for which same(ring) holds, -1 when none.
    template <class Same>
    int find(uint64_t h, Same same) const {
        if (slots_.empty()) return -1;
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot &s = slots_[i];
            if (s.ring < 0) return -1;
            if (s.hash == h && same(s.ring)) return s.ring;
        }
    }
    void insert(uint64_t h, int ring) {
        if (slots_.empty()) slots_.assign(kFirstSize, Slot{0, -1});
        if (2 * (count_ + 1) > slots_.size()) grow();
        place(h, ring);
        count_++;
    }

private:
    struct Slot {
        uint64_t hash;
        int ring;  // -1: empty
    };
    static constexpr size_t kFirstSize = 16;  // a power of two
    void place(uint64_t h, int ring) {
        const size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        while (slots_[i].ring >= 0) i = (i + 1) & mask;
        slots_[i] = Slot{h, ring};
    }
    void grow() {
        std::vector<Slot> old(2 * slots_.size(), Slot{0, -1});
        old.swap(slots_);
        for (const Slot &s : old)
            if (s.ring >= 0) place(s.hash, s.ring);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// The walk over a component's short cycles that found its basis (len 0:
// none): its length bound, its steps, the cycles it closed (each in both
// directions) and the step that closed the one past twice the component's
// independent rings (-1: none).
struct WalkNote {
    int len = 0;
    long steps = 0, closures = 0, pastmu = -1;
};

// A ring component with more than one independent ring.
struct Fused {
    std::vector<int> atoms;
    int mu, lmax;  // independent rings, largest ring of the SSSR
    bool unique;   // known to be the only minimum cycle basis
    WalkNote walk;
};

// The fused components of a construction; emptied, it keeps the room of
// their atom lists for the next.
class FusedList {
public:
    void clear() { n_ = 0; }
    bool empty() const { return n_ == 0; }
    const Fused *begin() const { return v_.data(); }
    const Fused *end() const { return v_.data() + n_; }
    void add(const std::vector<int> &atoms, int mu, int lmax, bool unique, const WalkNote &walk) {
        if (n_ == v_.size()) v_.emplace_back();
        Fused &f = v_[n_++];
        f.atoms.assign(atoms.begin(), atoms.end());
        f.mu = mu;
        f.lmax = lmax;
        f.unique = unique;
        f.walk = walk;
    }

private:
    std::vector<Fused> v_;
    size_t n_ = 0;
};

// A triple of ring atoms a, c, b (c in the middle, a below b).
struct Triple {
    int a, c, b;
    bool operator<(const Triple &o) const { return a != o.a ? a < o.a : c != o.c ? c < o.c : b < o.b; }
};
// A triple's only shortest path (off, len in the path atoms; len 0: none)
// and the ring it closes (-1: none).
struct TripleRec {
    Triple t;
    int off, len, ring;
};

// Elimination over GF(2) of cycles' edge sets: each row known by its lowest
// edge (pivrow) and kept as the words from that edge's to its highest, so
// that the rows of a long fused strip stay short and a test costs what its
// cycle's neighbourhood holds, not the whole component.  The storage is the
// caller's; between tests vec is all 0 and pivrow -1 but at pivot's edges.
struct BandRows {
    struct Row {
        size_t at, lo, hi;  // words rowbits[at ..] stand for lo .. hi
    };
    std::vector<uint64_t> &rowbits, &vec;
    std::vector<Row> &rows;
    std::vector<int> &pivot;   // lowest edge of each row
    std::vector<int> &pivrow;  // lowest edge -> row
    size_t words;

    // For the edges 0 .. E-1 of one component.
    BandRows(std::vector<uint64_t> &bits, std::vector<uint64_t> &v, std::vector<Row> &r, std::vector<int> &piv,
             std::vector<int> &pr, int E)
        : rowbits(bits), vec(v), rows(r), pivot(piv), pivrow(pr), words((static_cast<size_t>(E) + 63) / 64) {
        if (pivrow.size() < static_cast<size_t>(E)) pivrow.resize(static_cast<size_t>(E), -1);
        if (vec.size() < words) vec.resize(words, 0);
    }
    // No rows.
    void clear() {
        for (int b : pivot) pivrow[static_cast<size_t>(b)] = -1;
        rows.clear();
        rowbits.clear();
        pivot.clear();
    }
    int rank() const { return static_cast<int>(pivot.size()); }
    // Whether the edges are independent of the rows; a row of them if so.
    bool add(const std::vector<int> &edges) {
        if (edges.empty()) return false;  // (and no words at all without edges)
        size_t w = words, top = 0;
        for (int e : edges) {
            const size_t k = static_cast<size_t>(e) / 64;
            vec[k] ^= 1ULL << (e % 64);
            w = std::min(w, k);
            top = std::max(top, k);
        }
        const size_t from = w;
        auto zero = [&] { std::fill(vec.begin() + static_cast<long>(from), vec.begin() + static_cast<long>(top) + 1, 0); };
        for (;;) {
            while (w <= top && !vec[w]) w++;
            if (w > top) return false;  // (every word of the range is zero)
            const int bit = static_cast<int>(w * 64) + __builtin_ctzll(vec[w]);
            const int pr = pivrow[static_cast<size_t>(bit)];
            if (pr < 0) {
                size_t hi = top;
                while (hi > w && !vec[hi]) hi--;
                // (the edge listed before it is marked, as clear unmarks
                // what pivot lists; vec left 0 should the room fail)
                try {
                    pivot.push_back(bit);
                    pivrow[static_cast<size_t>(bit)] = static_cast<int>(rows.size());
                    rows.push_back({rowbits.size(), w, hi});
                    rowbits.insert(rowbits.end(), vec.begin() + static_cast<long>(w),
                                   vec.begin() + static_cast<long>(hi) + 1);
                } catch (...) {
                    zero();
                    throw;
                }
                zero();
                return true;
            }
            const Row &r = rows[static_cast<size_t>(pr)];
            const uint64_t *const rb = rowbits.data() + r.at;
            for (size_t k = r.lo; k <= r.hi; k++) vec[k] ^= rb[k - r.lo];
            top = std::max(top, r.hi);
        }
    }
};

// The per-atom and per-edge arrays of a construction, which a thread's
// constructions work in one after the other, so that they allocate only
// while the structures grow.
struct BuilderArrays {
    std::vector<zkit_atom *> atoms, hydrogens;  // hydrogens: left out, counted at their neighbour
    std::vector<int> hcount;                     // per atom
    Adjacency adj;
    std::vector<int> localedge, comppos;
    std::vector<Edge> edges;
    std::vector<char> ringbond, ringatom;
    std::vector<int> ringdeg;  // per atom: its ring bonds
    std::vector<uint64_t> inv;
    std::vector<int32_t> label;
    std::vector<std::vector<std::pair<int, int>>> atomrings;
    // the candidates' sorted keys and labels, one list after another (made
    // anew by each construction)
    std::vector<uint64_t> candkeys;
    std::vector<int32_t> candlabels;
    StepArrays step;
    RingIndex ringindex;
    std::vector<std::vector<int>> rings;
    std::vector<uint64_t> types;
    std::vector<int> order, seqa, seqb;
    std::vector<unsigned> markatom, markring, markenv;  // markenv: envelope pass's outer ring
    unsigned stamp = 0;
    std::vector<int> envcycle;  // envelope pass: the cycle being walked
    std::vector<int> pdist, pqueue;  // pdist all -1 between uses
    std::vector<char> pfollow;                 // all 0 between uses
    FusedList fused;
    std::vector<int> spdist, sppar, spways, spqueue;  // -1 / -1 / 0 / any between uses
    std::vector<TripleRec> triples;                   // the triple step's known paths
    std::vector<int> tripleatoms, extra, extraoff, tpath, tcyc;
    std::vector<int> envat, envrec, envpath;  // the paths esssr keeps from its first pass
    std::vector<char> extraadded, extraenvs;  // extraenvs: holds a smaller ring
    RingIndex extraindex;
    // Candidate rings of the SSSR step, and emptied candidates and ring
    // cycles whose room the next ones take.
    std::vector<Cand> sssr, cands, cycles, sparecands;
    std::vector<uint32_t> sssrorder;  // the SSSR candidates' places in ring order
    std::vector<uint32_t> ringsizes;  // store: the rings' sizes, as they are linked
    std::vector<uint64_t> rowbits, bandvec;
    std::vector<BandRows::Row> bandrows;
    std::vector<int> pivot, pivrow;
    std::vector<std::vector<int>> sparecycles;
    // The bases only_basis found in this construction: per component its
    // lowest atom, its first cycle and that cycle's first atom; the cycles'
    // sizes and their atoms one after another.  (basisnext: where the next
    // look-up starts, the components coming in the same order each pass)
    std::vector<int> basisrep, basisfirst, basisat, basissize, basisatoms;
    std::vector<int> basisbefore, basispairs;  // per basis, from where its pairs of atoms lie
    std::vector<char> basisonly;  // per component: found by the short walk
    size_t basisnext = 0;
    zbhash::RingCodeRoom ringcodes;  // the ring-system codes made here (own_hash_keys)
    bool large = false;  // lent to a structure of over kKeptAtoms atoms
};

class Builder {
public:
    // The builder works in the kept arrays when it is given them (emptied
    // first), else in arrays of its own.
    Builder(zkit_ens *e, ErrorFuncP f, BuilderArrays *kept = nullptr)
        : own_(kept ? nullptr : std::make_unique<BuilderArrays>()), k_(kept ? *kept : *own_), ens(e), ef(f) {
        ringindex.clear();
        drop_rings();
        types.clear();
        order.clear();
        atoms.clear();
        edges.clear();
        label.clear();
        fused.clear();
        k_.candkeys.clear();
        k_.candlabels.clear();
        drop_kept_bases();
    }
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    // A candidate with empty lists, taking the room of an earlier one.
    Cand take_cand() {
        Cand c;
        if (!k_.sparecands.empty()) {
            c = std::move(k_.sparecands.back());
            k_.sparecands.pop_back();
            c.atoms.clear();
            c.edges.clear();
            c.ordered = c.labelled = false;
        }
        if (c.atoms.capacity() == 0 && !k_.sparecycles.empty()) c.atoms = spare_cycle();
        return c;
    }
    // An emptied candidate's room for the next ones.  One whose lists went
    // on to the basis (moved out, it holds no room) comes back from there:
    // it is not kept a second time, or the spare list would grow by every
    // ring a search hands on.  As many are kept as a call uses at most a
    // few times over.
    static constexpr size_t kSpareCands = 256;
    void give_back(Cand &c) {
        if (k_.sparecands.size() >= kSpareCands ||
            (!c.atoms.capacity() && !c.edges.capacity()))
            return;
        k_.sparecands.push_back(std::move(c));
    }
    void give_back_all(std::vector<Cand> &v) {
        for (Cand &c : v) give_back(c);
        v.clear();
    }
    // rings.clear(), keeping the cycles' room for later candidates (as many
    // as a call uses at most a few times over).
    static constexpr size_t kSpareCycles = 256;
    void drop_rings() {
        for (auto &r : rings)
            if (k_.sparecycles.size() < kSpareCycles && r.capacity() > 0) k_.sparecycles.push_back(std::move(r));
        rings.clear();
    }

    // The first n lists of atomrings emptied, keeping the room of every
    // list (those past n, of a larger structure before, are not read).
    void reset_atomrings(size_t n) {
        if (atomrings.size() < n) atomrings.resize(n);
        for (size_t i = 0; i < n; i++) atomrings[i].clear();
    }
    std::unique_ptr<BuilderArrays> own_;
    BuilderArrays &k_;

    zkit_ens *ens;
    ErrorFuncP ef;
    PropAccess bt{}, lab{}, hashpac{}, rtype{};
    PropAccess elpac{};    // the elements, once known to be held (haveel)
    bool havehash = false, haveel = false;
    uint32_t mask = 0;
    std::vector<zkit_atom *> &atoms = k_.atoms;
    Adjacency &adj = k_.adj;      // (neighbour, edge id)
    std::vector<int> &localedge = k_.localedge;  // edge id -> position in its component's edges
    std::vector<int> &comppos = k_.comppos;      // atom -> position in its component
    std::vector<Edge> &edges = k_.edges;
    std::vector<char> &ringbond = k_.ringbond;  // per edge
    std::vector<char> &ringatom = k_.ringatom;  // per atom
    std::vector<int> &ringdeg = k_.ringdeg;     // per atom
    std::vector<uint64_t> &inv = k_.inv;        // structure key per atom
    std::vector<int32_t> &label = k_.label;
    // The rings found, as atom index cycles, with their types.
    std::vector<std::vector<int>> &rings = k_.rings;
    std::vector<uint64_t> &types = k_.types;
    // The rings of each atom as (ring index, the atom's position in it).
    std::vector<std::vector<std::pair<int, int>>> &atomrings = k_.atomrings;
    RingIndex &ringindex = k_.ringindex;
    StepArrays &step = k_.step;

    int index_of(const zkit_atom *a) const {
        return a ? static_cast<int>(a->scratch.l) - 1 : -1;
    }

    // Calls f on every member of list in order; a list of kFarList members
    // or more is walked asking for the records ahead (see zkwalk).  (Fewer
    // members mostly lie in the caches, where the asking would add
    // instructions for little.)
    static constexpr uint32_t kFarList = 1u << 13;
    template <typename F>
    static void each_far(zkit_control *list, F f) {
        if (list->n >= kFarList) {
            for (zkit_chemobj *o = list->first; o; o = o->next) {
                zkwalk::ask_ahead(o);
                f(o);
            }
            return;
        }
        for (zkit_chemobj *o = list->first; o; o = o->next) f(o);
    }

    [[gnu::flatten]] bool setup() {
        mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        ZBinitPacs(ef, &bt, &lab, &hashpac, &rtype, nullptr);
        if (!ZBneed(ZBPROP(kB_TYPE), major, 0, ef, &bt)) return false;
        if (!ZBneed(ZBPROP(kA_LABEL), major, 0, ef, &lab)) return false;
        atoms.reserve(ens->a.n);
        label.reserve(ens->a.n);
        // A hydrogen atom with one bond, a possible ring bond to an atom of
        // the list that is not a hydrogen, is never a ring atom: it is left
        // out and counted at its neighbour (its work cell holds -1 for the
        // bond pass).  Only where the elements are known already.
        PropAccess &el = elpac;
        ZBinitPac(&el, nullptr);
        const bool elements = haveel = ZBneedValid(ZBPROP(kA_ELEMENT), major, nullptr, &el) != 0;
        std::vector<zkit_atom *> &hydrogens = k_.hydrogens;
        hydrogens.clear();
        auto counted = [&](zkit_chemobj *o) {
            const zkit_atom *a = atom_of(o);
            if (a->nabonds != 1 || geti(el, a) != 1) return false;
            const zkit_bond *b = zkterm::sole_bond(a);
            if (!b) return false;
            const zkit_atom *x = zkterm::partner_on_list(b, a);
            return x && geti(el, x) != 1 && (static_cast<uint32_t>(geti(bt, b)) & mask);
        };
        // (each other atom's work cell numbered as number_atoms does)
        each_far(&ens->a, [&](zkit_chemobj *o) {
            o->scratch = pv_null;
            if (elements && counted(o)) {
                o->scratch.l = -1;
                hydrogens.push_back(atom_of(o));
                return;
            }
            o->scratch.l = static_cast<int32_t>(atoms.size()) + 1;
            atoms.push_back(atom_of(o));
            label.push_back(geti(lab, o));
        });
        const int n = static_cast<int>(atoms.size());
        std::vector<int> &hcount = k_.hcount;
        hcount.assign(static_cast<size_t>(n), 0);
        // The bonds that can be ring bonds, then the neighbours of each atom.
        std::vector<Edge> &cand = step.cand;
        cand.clear();
        cand.reserve(ens->b.n);
        std::vector<int> &deg = step.deg;
        deg.assign(static_cast<size_t>(n), 0);
        each_far(&ens->b, [&](zkit_chemobj *o) {
            o->scratch = pv_null;
            zkit_bond *b = bond_of(o);
            if (b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1]) return;
            if (!(static_cast<uint32_t>(geti(bt, b)) & mask)) return;
            int x = index_of(b->atoms[0]), y = index_of(b->atoms[1]);
            if (x == -2 || y == -2) {
                // (a counted hydrogen's bond: the other end is in the list)
                hcount[static_cast<size_t>(x == -2 ? y : x)]++;
                return;
            }
            if (x < 0 || y < 0 || x == y) return;
            cand.push_back(Edge{x, y, b});
            deg[static_cast<size_t>(x)]++;
            deg[static_cast<size_t>(y)]++;
        });
        adj.reset(deg);
        edges.reserve(cand.size());
        for (const Edge &c : cand) {
            bool dup = false;
            for (auto &p : adj[static_cast<size_t>(c.a)])
                if (p.first == c.b) dup = true;
            if (dup) continue;  // a second bond between the same atoms adds no ring
            int id = static_cast<int>(edges.size());
            edges.push_back(c);
            adj.add(c.a, c.b, id);
            adj.add(c.b, c.a, id);
        }
        // (each is written for a component before it is read there)
        localedge.resize(edges.size());
        comppos.resize(static_cast<size_t>(n));
        find_ring_bonds();
        // The keys are made once the SSSR shows which of them are read
        // (seed_keys), or all of them where it cannot (all_keys).
        inv.assign(static_cast<size_t>(n), 0);
        keysfull = false;
        reset_atomrings(static_cast<size_t>(n));
        return true;
    }

    // Every key the ring search can read: those of every ring atom where
    // rings are fused, else those key_seeds names.
    bool keysfull = false;
    void all_keys() {
        if (keysfull) return;
        keysfull = true;
        if (std::find(ringbond.begin(), ringbond.end(), 1) == ringbond.end() || !key_seeds())
            inv.assign(atoms.size(), 0);
        else
            invariants();
    }

    // After an SSSR found without keys (every component one cycle or of two
    // or three rings with a unique basis, none of which reads a key to find
    // its rings), the keys of the atoms whose keys are read from here on:
    // those of the rings whose size another ring shares (the ring order).
    // Where the triple step runs over fused rings, its start atoms (those
    // with three or more ring bonds: an atom with two adds no triple ring,
    // as every ring through it holds both bonds) go into `order`; their keys
    // and those of their ring neighbours order the step, and are made only
    // once the step is known to add rings in an order they decide
    // (triple_keys).
    bool triplespending = false;  // `order` holds the start atoms without their keys
    void seed_keys(std::vector<Cand> &sssr) {
        partial = false;
        const size_t n = atoms.size();
        std::vector<char> &seed = step.seed;
        std::vector<int> &bysize = step.bysize;
        seed.assign(n, 0);
        bool any = false;
        size_t most = 0;
        for (const Cand &c : sssr) most = std::max(most, c.atoms.size());
        bysize.assign(most + 1, 0);
        for (const Cand &c : sssr) bysize[c.atoms.size()]++;
        for (const Cand &c : sssr)
            if (bysize[c.atoms.size()] > 1)
                for (int a : c.atoms) seed[static_cast<size_t>(a)] = 1, any = true;
        order.clear();
        if (globcontrol.ringsetmode == 1 && !fused.empty())
            for (const Fused &f : fused)
                for (int v : f.atoms)
                    if (ring_degree(v) >= 3) order.push_back(v);
        triplespending = !order.empty();
        // (where the triple step is settled already and its keys are read,
        // they are made with these: the start atoms and their ring
        // neighbours are seeds too, and triple_keys finds none left)
        if (triplespending && knownpaths && (extraplain >= 2 || extraenv >= 2))
            for (int v : order) {
                seed[static_cast<size_t>(v)] = 1;
                for (auto &p : adj[static_cast<size_t>(v)])
                    if (ringbond[static_cast<size_t>(p.second)]) seed[static_cast<size_t>(p.first)] = 1;
                any = true;
            }
        if (!any) return;
        invariants();
        for (Cand &c : sssr)
            if (bysize[c.atoms.size()] > 1) order_keys(c);
    }
    int ring_degree(int v) const { return ringdeg[static_cast<size_t>(v)]; }

    // The keys of the triple step's start atoms and of their ring
    // neighbours, and the start atoms in key order, once the step is
    // settled (knownpaths) and seed_keys left them out.  The step adds each
    // of its rings once: those that hold no smaller ring in the first pass,
    // the others in the second, each with the type it would have in any
    // order.  So the keys only order the rings of one pass against each
    // other: with at most one ring in each, any order gives the same list.
    // (A key depends on the atom's neighbourhood only, so the keys made
    // before come out the same.)
    int extraplain = 0, extraenv = 0;  // the triple step's rings of either pass
    int extraplainring = -1, extraenvring = -1;  // the last of each (its number)
    // An empty cycle, with the room of an earlier one where there is one.
    std::vector<int> spare_cycle() {
        std::vector<int> c;
        if (!k_.sparecycles.empty()) {
            c = std::move(k_.sparecycles.back());
            k_.sparecycles.pop_back();
            c.clear();
        }
        return c;
    }
    void triple_keys() {
        if (!triplespending) return;
        triplespending = false;
        if (extraplain < 2 && extraenv < 2) return;
        // Only the atoms without a key yet are seeds now; the keys made
        // before are kept.
        std::vector<char> &seed = step.seed;
        std::vector<int> &fresh = step.fresh;
        fresh.clear();
        auto add = [&](int v) {
            if (seed[static_cast<size_t>(v)]) return;
            seed[static_cast<size_t>(v)] = 2;
            fresh.push_back(v);
        };
        for (int v : order) {
            add(v);
            for (auto &p : adj[static_cast<size_t>(v)])
                if (ringbond[static_cast<size_t>(p.second)]) add(p.first);
        }
        if (!fresh.empty()) {
            std::vector<uint64_t> &made = step.made;
            made.assign(inv.begin(), inv.end());
            for (char &x : seed) x = x == 2;
            invariants();
            for (int v : fresh) made[static_cast<size_t>(v)] = inv[static_cast<size_t>(v)];
            inv.swap(made);
        }
        std::sort(order.begin(), order.end(), [&](int x, int y) { return atom_less(x, y); });
    }

    // Bonds on cycles: every bond that is not a bridge (iterative low-link).
    void find_ring_bonds() {
        const int n = static_cast<int>(atoms.size());
        // (every bond is a ring bond until the search finds it a bridge)
        ringbond.assign(edges.size(), 1);
        ringatom.assign(static_cast<size_t>(n), 0);
        std::vector<int> &disc = step.disc, &low = step.low;
        disc.assign(static_cast<size_t>(n), -1);
        low.assign(static_cast<size_t>(n), 0);
        using F = LowLinkFrame;
        int t = 0;
        std::vector<F> &st = step.lowlink;
        st.clear();
        char *const bridge = ringbond.data();  // (a bridge gets 0)
        for (int s = 0; s < n; s++) {
            if (disc[static_cast<size_t>(s)] >= 0) continue;
            st.push_back(F{s, -1, 0});
            disc[static_cast<size_t>(s)] = low[static_cast<size_t>(s)] = t++;
            while (!st.empty()) {
                F &f = st.back();
                auto nb = adj[static_cast<size_t>(f.v)];
                if (f.next < nb.size()) {
                    auto [w, e] = nb[f.next++];
                    if (e == f.parentedge) continue;
                    if (disc[static_cast<size_t>(w)] < 0) {
                        disc[static_cast<size_t>(w)] = low[static_cast<size_t>(w)] = t++;
                        // A terminal atom (a hydrogen, say) ends its walk at
                        // once: its bond is a bridge and its low mark, later
                        // than f.v's, lowers nothing.
                        if (adj[static_cast<size_t>(w)].size() == 1)
                            bridge[static_cast<size_t>(e)] = 0;
                        else
                            st.push_back(F{w, e, 0});
                    } else {
                        low[static_cast<size_t>(f.v)] =
                            std::min(low[static_cast<size_t>(f.v)], disc[static_cast<size_t>(w)]);
                    }
                } else {
                    int v = f.v, pe = f.parentedge;
                    st.pop_back();
                    if (!st.empty()) {
                        int u = st.back().v;
                        low[static_cast<size_t>(u)] =
                            std::min(low[static_cast<size_t>(u)], low[static_cast<size_t>(v)]);
                        if (low[static_cast<size_t>(v)] > disc[static_cast<size_t>(u)])
                            bridge[static_cast<size_t>(pe)] = 0;
                    }
                }
            }
        }
        ringdeg.assign(static_cast<size_t>(n), 0);
        for (size_t e = 0; e < edges.size(); e++) {
            if (!ringbond[e]) continue;
            ringatom[static_cast<size_t>(edges[e].a)] = 1;
            ringatom[static_cast<size_t>(edges[e].b)] = 1;
            ringdeg[static_cast<size_t>(edges[e].a)]++;
            ringdeg[static_cast<size_t>(edges[e].b)]++;
        }
    }

    // The atoms' work cells hold their positions (plus one) while the
    // construction runs.
    void number_atoms() {
        for (size_t i = 0; i < atoms.size(); i++) {
            atoms[i]->scratch = pv_null;
            atoms[i]->scratch.l = static_cast<int32_t>(i) + 1;
        }
    }

    // The ring-system atom codes as the keys, when they can be had; the work
    // cells are numbered again, as the computation may use them.
    bool hash_keys() {
        if (havehash) return true;
        PropDefinitionP hashps = ZBgetPropDefinition(ZBPROP(kA_RINGHASH), 2);
        if (!hashps) return false;
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        if (own_hash_keys(hashps)) {
            havehash = keysfull = true;
            return true;
        }
        havehash = ZBneed(ZBPROP(kA_RINGHASH), major, NEED_QUIET, nullptr, &hashpac) != 0;
        number_atoms();
        if (!havehash) return false;
        keysfull = true;
        for (size_t i = 0; i < atoms.size(); i++) {
            const PropValue *c = cell(hashpac, atoms[i]);
            inv[i] = c ? c->u : 0;
        }
        return true;
    }

    // The ring-system atom codes made here from the builder's own ring atoms,
    // where they are those A_RINGHASH would give: its values are not held
    // already, it and A_FRAMEWORK are computed by their own functions as
    // they come (with the ring hash's default parameters), A_FRAMEWORK is
    // not held either (its values are then those of its walk: the builder's
    // ring atoms, as both walk the bonds of the ring-bond mask and the
    // framework's neighbours are those of two-atom bonds only where no bond
    // of the mask has more atoms), and every atom is of type 1 (so in the
    // framework's scope).  False, with nothing made, where any of these
    // fails: the property route then serves.
    // (a definition computed by f, with no scope but the built-in one named
    // scope, if any)
    static bool plain_definition(PropDefinitionP ps, PropComputeFunc f, const char *scope) {
        auto blank = [](const char *t) { return !t || !*t; };
        if (!ps || ps->pftype != PF_C || __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) != f ||
            !blank(ps->pprecompute) || !blank(ps->pindirect) ||
            !blank(ps->keyprop))
            return false;
        for (int i = 1; i < ZB_MAXPROPFILTERS; i++)
            if (ps->pfilter[i]) return false;
        const PropFilter *s = ps->pfilter[0];
        return !s || (scope && (s->flags & FILTER_FLAG_BUILTIN) && s->author.itemname &&
                      !std::strcmp(s->author.itemname, scope));
    }
    bool own_hash_keys(PropDefinitionP hashps) {
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        if (!mask || !plain_definition(hashps, ZBgetAtomHash, nullptr) ||
            !plain_definition(ZBgetPropDefinition(ZBPROP(kA_FRAMEWORK), 2), ZBgetAtomProperties,
                              "Classic or Query Atom"))
            return false;
        if (char **params = ZBgetPropParameterFieldPtr(ZBPROP(kA_RINGHASH)); params && *params && **params)
            return false;
        if (ZBneedValid(ZBPROP(kA_RINGHASH), major, nullptr, nullptr) ||
            ZBneedValid(ZBPROP(kA_FRAMEWORK), major, nullptr, nullptr))
            return false;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            const zkit_bond *b = bond_of(o);
            if (b->nbatoms > 2 && (static_cast<uint32_t>(geti(bt, b)) & mask)) return false;
        }
        // (the hash computation asks for the atom types and the elements too)
        PropAccess at;
        ZBinitPac(&at, nullptr);
        if (!ZBneed(ZBPROP(kA_TYPE), major, 0, nullptr, &at)) return false;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            if (geti(at, o) != kAtomNormal) return false;
        if (!haveel) {
            ZBinitPac(&elpac, ef);
            haveel = ZBneed(ZBPROP(kA_ELEMENT), major, 0, nullptr, &elpac) != 0;
            if (!haveel) return false;
        }
        // (the work cells numbered again, as the computations asked for may
        // use them; an atom of no place here is no ring atom)
        number_atoms();
        auto ring = [&](const zkit_atom *a) {
            const int i = index_of(a);
            const size_t u = static_cast<size_t>(i);
            return i >= 0 && u < atoms.size() && atoms[u] == a && ringatom[u] ? i : -1;
        };
        inv.resize(atoms.size());
        zbhash::ring_codes(atoms.data(), atoms.size(), ring, elpac, bt, k_.ringcodes, inv.data());
        return true;
    }

    // The ring atoms whose keys can decide anything, marked in step.seed;
    // false when there are none.  Where rings are fused, the keys order
    // paths, triples and rings of a component: every ring atom's key is
    // made.  Where every ring component is one simple cycle, the keys only
    // order rings of equal size against each other: a cycle's start and
    // direction are normalised by label when it is stored, and components
    // of different atoms never tie.  Then only the atoms of cycles whose
    // size another cycle shares get keys; the others keep 0 and go by
    // label wherever they are compared.  (The key of an atom depends on
    // its neighbourhood only, not on which atoms get keys.)
    bool key_seeds() {
        const size_t n = atoms.size();
        std::vector<char> &seed = step.seed;
        std::vector<int> &compid = step.compid, &queue = step.queue, &sizes = step.sizes;
        compid.assign(n, -1);
        sizes.clear();
        for (size_t s = 0; s < n; s++) {
            if (!ringatom[s] || compid[s] >= 0) continue;
            const int id = static_cast<int>(sizes.size());
            queue.assign(1, static_cast<int>(s));
            compid[s] = id;
            int ends = 0;  // ring bonds of the component, each counted at both ends
            for (size_t q = 0; q < queue.size(); q++)
                for (auto &p : adj[static_cast<size_t>(queue[q])]) {
                    if (!ringbond[static_cast<size_t>(p.second)]) continue;
                    ends++;
                    if (compid[static_cast<size_t>(p.first)] < 0) {
                        compid[static_cast<size_t>(p.first)] = id;
                        queue.push_back(p.first);
                    }
                }
            const int v = static_cast<int>(queue.size());
            if (ends / 2 != v) {
                // Fused (more bonds than atoms): every ring atom's key.
                seed.assign(ringatom.begin(), ringatom.end());
                return true;
            }
            sizes.push_back(v);
        }
        // Cycles of a size met more than once.
        std::vector<int> &bysize = step.bysize;
        int most = 0;
        for (int v : sizes) most = std::max(most, v);
        bysize.assign(static_cast<size_t>(most) + 1, 0);
        for (int v : sizes) bysize[static_cast<size_t>(v)]++;
        bool any = false;
        seed.assign(n, 0);
        for (size_t i = 0; i < n; i++)
            if (compid[i] >= 0 && bysize[static_cast<size_t>(sizes[static_cast<size_t>(compid[i])])] > 1)
                seed[i] = 1, any = true;
        return any;
    }

    // A key of each atom that depends on the structure only, cheap to make:
    // element and ring-bond degree refined over the neighbourhood.  It orders
    // the rings in the list and settles every choice that cannot change
    // which rings are found; choices that can (settled_by_components and
    // settled_by_triples) take the ring-system atom codes instead.
    // Only the seeds' keys (key_seeds) are read, and a key after round r
    // depends on the atoms up to r bonds away: each round makes the keys of
    // the atoms within reach of a seed in the rounds left (the others' keys
    // are not made).  The atoms are taken in order of their distance from
    // the seeds, so each round's atoms are a front part of that order.
    // A terminal atom (one neighbour: a hydrogen, say) is never walked on
    // its own: its next key follows from its key and its neighbour's, and
    // is made while the neighbour is walked, once for the equal terminals
    // of an atom.
    static constexpr int kRounds = 4;
    static constexpr uint64_t kSeed = 0x9e3779b97f4a7c15ULL, kStep = 0x632be59bd9b4e019ULL;
    void invariants() {
        const int n = static_cast<int>(atoms.size());
        inv.assign(static_cast<size_t>(n), 0);
        std::vector<int> &reach = step.reach;
        reach.assign(static_cast<size_t>(n), kRounds + 1);
        // (each atom queued once at most: the search goes by distance)
        std::vector<int> &queue = step.queue;
        queue.resize(static_cast<size_t>(n));
        int *const qa = queue.data();
        size_t qn = 0;
        for (int i = 0; i < n; i++)
            if (step.seed[static_cast<size_t>(i)]) {
                reach[static_cast<size_t>(i)] = 0;
                qa[qn++] = i;
            }
        // (the elements read in setup serve, else they are asked for here)
        PropAccess &el = elpac;
        if (!haveel) {
            ZBinitPac(&el, ef);
            haveel = ZBneed(ZBPROP(kA_ELEMENT), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &el) != 0;
        }
        // The walked atoms (not terminal) in order of distance, and where
        // those of each distance end.
        std::vector<int> &walked = step.walked;
        walked.resize(static_cast<size_t>(n));
        size_t wn = 0;
        int ends[kRounds + 1] = {};
        size_t most = 1;
        // The counted hydrogens of an atom share one key, that of a
        // hydrogen atom: no ring bond, one bond.
        std::vector<int> &hcount = k_.hcount;
        std::vector<uint64_t> &hkey = step.hkey;
        hkey.resize(static_cast<size_t>(n));
        const uint64_t hfirst = mix((static_cast<uint64_t>(haveel ? 1 : 6) << 16) ^ 1);
        // The terminal atoms of the walked atoms, with the atom: a terminal
        // has that one neighbour and is one bond further from the seeds (a
        // seed is a ring atom, never terminal), so they come by the walked
        // atom's distance; tends[d]: those of the atoms up to distance d.
        std::vector<std::pair<int, int>> &wterm = step.wterm;
        wterm.clear();
        int tends[kRounds + 1] = {};
        // The atoms are reached by distance from the seeds, and each atom's
        // first key made as it is taken.
        auto take = [&](size_t q) __attribute__((always_inline)) {
            const int i = qa[q];
            const auto nb = adj[static_cast<size_t>(i)];
            const int d = reach[static_cast<size_t>(i)];
            if (d < kRounds)
                for (auto &p : nb)
                    if (reach[static_cast<size_t>(p.first)] > d + 1) {
                        reach[static_cast<size_t>(p.first)] = d + 1;
                        qa[qn++] = p.first;
                    }
            const int rdeg = ring_degree(i);
            const size_t deg = nb.size() + static_cast<size_t>(hcount[static_cast<size_t>(i)]);
            uint64_t z = haveel ? static_cast<uint64_t>(geti(el, atoms[static_cast<size_t>(i)])) : 6;
            inv[static_cast<size_t>(i)] =
                mix((z << 16) ^ (static_cast<uint64_t>(rdeg) << 8) ^ static_cast<uint64_t>(deg));
            hkey[static_cast<size_t>(i)] = hfirst;
            if (deg == 1 && nb.size() == 1) {
                const int o = nb[0].first;
                const int od = reach[static_cast<size_t>(o)];
                if (od < kRounds && adj[static_cast<size_t>(o)].size() + static_cast<size_t>(hcount[static_cast<size_t>(o)]) >= 2) {
                    wterm.emplace_back(o, i);
                    tends[od] = static_cast<int>(wterm.size());
                }
            }
            if (deg < 2 || d >= kRounds) return;
            walked[wn++] = i;
            ends[d] = static_cast<int>(wn);
            most = std::max(most, deg);
        };
        size_t q = 0;
        // (many atoms: the records of those some places ahead in the queue
        // are asked for, then the element cells of those half as far)
        if (haveel && atoms.size() >= kFarList)
            for (; q + 2 * zkwalk::kAhead < qn; q++) {
                zkwalk::ask_for(atoms[static_cast<size_t>(qa[q + 2 * zkwalk::kAhead])]);
                const zkit_atom *ahead = atoms[static_cast<size_t>(qa[q + zkwalk::kAhead])];
                if (const PropValue *c = cell(el, ahead)) zkwalk::ask_for(c);
                take(q);
            }
        for (; q < qn; q++) take(q);
        for (int d = 1; d < kRounds; d++) {
            ends[d] = std::max(ends[d], ends[d - 1]);
            tends[d] = std::max(tends[d], tends[d - 1]);
        }
        std::vector<uint64_t> &next = step.next;
        next.assign(static_cast<size_t>(n), 0);
        // (room for the neighbours' keys of the atom with the most)
        std::vector<uint64_t> &nb = step.nb;
        if (nb.size() < most) nb.resize(most);
        uint64_t *keys = nb.data();
        for (int round = 0; round < kRounds; round++) {
            const uint64_t *cur = inv.data();
            uint64_t *out = next.data();
            const int upto = ends[kRounds - round - 1];
            // The terminal keys of an atom the next round does not walk (all
            // of them in the last round) are read by none.
            const int nextupto = round + 1 < kRounds ? ends[kRounds - round - 2] : 0;
            // A terminal's next key follows from its key and its atom's.
            const int tupto = round + 1 < kRounds ? tends[kRounds - round - 2] : 0;
            for (int t = 0; t < tupto; t++) {
                const auto [o, x] = wterm[static_cast<size_t>(t)];
                out[x] = mix(mix(cur[x] + kSeed) ^ cur[o]) + kStep;
            }
            for (int k = 0; k < upto; k++) {
                const int i = walked[static_cast<size_t>(k)];
                const uint64_t own = cur[i];
                // The neighbours' keys in ascending order: up to four (most
                // atoms) by exchanges without branches, more by insertion.
                const auto nbs = adj[static_cast<size_t>(i)];
                const size_t m = nbs.size();
                auto order2 = [&](size_t a, size_t b) {
                    const uint64_t x = keys[a], y = keys[b];
                    keys[a] = std::min(x, y);
                    keys[b] = std::max(x, y);
                };
                switch (m) {
                    case 4:
                        keys[3] = cur[nbs[3].first];
                        [[fallthrough]];
                    case 3:
                        keys[2] = cur[nbs[2].first];
                        [[fallthrough]];
                    case 2:
                        keys[1] = cur[nbs[1].first];
                        [[fallthrough]];
                    case 1:
                        keys[0] = cur[nbs[0].first];
                        [[fallthrough]];
                    case 0: break;
                    default:
                        for (size_t e = 0; e < m; e++) {
                            const uint64_t key = cur[nbs[e].first];
                            size_t j = e;
                            for (; j > 0 && keys[j - 1] > key; j--) keys[j] = keys[j - 1];
                            keys[j] = key;
                        }
                }
                if (m == 2) {
                    order2(0, 1);
                } else if (m == 3) {
                    order2(0, 1);
                    order2(1, 2);
                    order2(0, 1);
                } else if (m == 4) {
                    order2(0, 1);
                    order2(2, 3);
                    order2(0, 2);
                    order2(1, 3);
                    order2(1, 2);
                }
                uint64_t h = mix(own + kSeed);
                size_t q = 0;
                if (const int nh = hcount[static_cast<size_t>(i)]) {
                    // (the hydrogens as terminal neighbours, updated alike,
                    // taken in their place among the neighbours' keys)
                    const uint64_t key = hkey[static_cast<size_t>(i)];
                    for (; q < m && keys[q] <= key; q++) h = mix(h ^ keys[q]) + kStep;
                    for (int t = 0; t < nh; t++) h = mix(h ^ key) + kStep;
                    if (k < nextupto) hkey[static_cast<size_t>(i)] = mix(mix(key + kSeed) ^ own) + kStep;
                }
                for (; q < m; q++) h = mix(h ^ keys[q]) + kStep;
                out[i] = h;
            }
            inv.swap(next);
        }
    }

    // Ordering of atoms: structure key, then label.
    bool atom_less(int x, int y) const {
        if (inv[static_cast<size_t>(x)] != inv[static_cast<size_t>(y)])
            return inv[static_cast<size_t>(x)] < inv[static_cast<size_t>(y)];
        return label[static_cast<size_t>(x)] < label[static_cast<size_t>(y)];
    }

    // The atoms of a cycle in canonical order, as cycle_key orders them.
    static void canonical(const std::vector<int> &cyc, std::vector<int> &out) {
        const size_t n = cyc.size();
        if (!n) {
            out.clear();
            return;
        }
        size_t m = 0;
        for (size_t i = 1; i < n; i++)
            if (cyc[i] < cyc[m]) m = i;
        const bool fwd = cyc[(m + 1) % n] < cyc[(m + n - 1) % n];
        // (every place is written below: the list keeps what it held)
        out.resize(n);
        // (rings are short: copied one by one)
        const int *const c = cyc.data();
        int *const o = out.data();
        size_t k = 0;
        if (fwd) {
            for (size_t i = m; i < n; i++) o[k++] = c[i];
            for (size_t i = 0; i < m; i++) o[k++] = c[i];
        } else {
            // m, m - 1, ..., 0, n - 1, ..., m + 1
            for (size_t i = m + 1; i-- > 0;) o[k++] = c[i];
            for (size_t i = n; i-- > m + 1;) o[k++] = c[i];
        }
    }
    static uint64_t sequence_hash(const std::vector<int> &seq) {
        uint64_t h = mix(seq.size() + 0x9e3779b97f4a7c15ULL);
        for (int x : seq) h = mix(h ^ static_cast<uint32_t>(x)) + 0x632be59bd9b4e019ULL;
        return h;
    }
    std::vector<int> &seqa = k_.seqa, &seqb = k_.seqb;

    std::string cycle_key(const std::vector<int> &cyc) const {
        // Canonical cyclic sequence: rotation to the smallest index, then the
        // direction of the smaller neighbour.
        const size_t n = cyc.size();
        size_t m = 0;
        for (size_t i = 1; i < n; i++)
            if (cyc[i] < cyc[m]) m = i;
        bool fwd = cyc[(m + 1) % n] < cyc[(m + n - 1) % n];
        std::string key(n * sizeof(int), '\0');
        for (size_t k = 0; k < n; k++) {
            const int x = cyc[fwd ? (m + k) % n : (m + n - k) % n];
            std::memcpy(&key[k * sizeof(int)], &x, sizeof x);
        }
        return key;
    }

    // Ring order: size, then the sorted structure keys of its atoms, then
    // the sorted labels.
    bool cand_less(const Cand &x, const Cand &y) const {
        if (x.atoms.size() != y.atoms.size()) return x.atoms.size() < y.atoms.size();
        if (!x.ordered) order_keys(x);
        if (!y.ordered) order_keys(y);
        const uint64_t *const keys = k_.candkeys.data();
        if (const int k = compare_runs(keys + x.keyat, x.keylen, keys + y.keyat, y.keylen)) return k < 0;
        if (!x.labelled) order_labels(x);
        if (!y.labelled) order_labels(y);
        const int32_t *const labels = k_.candlabels.data();
        const uint32_t n = static_cast<uint32_t>(x.atoms.size());
        return compare_runs(labels + x.labelat, n, labels + y.labelat, n) < 0;
    }
    // Two lists in their order (the first difference, then the length):
    // -1 where x comes first, 1 where y does, 0 where they are alike.
    template <class T>
    static int compare_runs(const T *x, uint32_t nx, const T *y, uint32_t ny) {
        const uint32_t n = std::min(nx, ny);
        for (uint32_t i = 0; i < n; i++)
            if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
        return nx < ny ? -1 : nx > ny ? 1 : 0;
    }

    // The ordering keys of a candidate, made once, and its sorted labels,
    // made once its keys tie with another's; before the keys are made
    // (partial), the labels alone, as if every key were 0.
    // (rings are short: each list is sorted by insertion as it is filled,
    // a large ring's by a sort)
    static constexpr size_t kInsertionSort = 24;
    template <class T, class Of>
    static void sorted_values(std::vector<T> &out, const int *atoms, size_t n, Of of) {
        out.resize(n);
        sorted_into(out.data(), atoms, n, of);
    }
    // The same into v, room for n values.
    template <class T, class Of>
    static void sorted_into(T *const v, const int *atoms, size_t n, Of of) {
        if (n > kInsertionSort) {
            for (size_t i = 0; i < n; i++) v[i] = of(atoms[i]);
            std::sort(v, v + n);
            return;
        }
        for (size_t i = 0; i < n; i++) {
            const T x = of(atoms[i]);
            size_t j = i;
            for (; j > 0 && v[j - 1] > x; j--) v[j] = v[j - 1];
            v[j] = x;
        }
    }
    void order_keys(const Cand &c) const {
        c.ordered = true;
        std::vector<uint64_t> &all = k_.candkeys;
        c.keyat = static_cast<uint32_t>(all.size());
        c.keylen = partial ? 0 : static_cast<uint32_t>(c.atoms.size());
        if (!c.keylen) return;
        all.resize(all.size() + c.keylen);
        sorted_into(all.data() + c.keyat, c.atoms.data(), c.keylen, [&](int a) { return inv[static_cast<size_t>(a)]; });
    }
    void order_labels(const Cand &c) const {
        c.labelled = true;
        std::vector<int32_t> &all = k_.candlabels;
        const size_t n = c.atoms.size();
        c.labelat = static_cast<uint32_t>(all.size());
        all.resize(all.size() + n);
        sorted_into(all.data() + c.labelat, c.atoms.data(), n, [&](int a) { return label[static_cast<size_t>(a)]; });
    }

    // ---- SSSR of one ring component ------------------------------------------

    // Walks the simple cycles of at most maxlen atoms of a component (its
    // atoms in order) over ring bonds: from every start position through
    // higher positions only, so each cycle is met once in each direction.
    // At every return to the start, closed(positions, edges, n, closing
    // edge) is called, the path's n positions from the start and the edges
    // that led to them (-1 for the start); it returns false to stop.  -1
    // when the walk takes more than budget steps, 0 when stopped, 1 when
    // done.  The steps taken go to walkleft's difference from the budget:
    // there at each call of closed (the step that closed the cycle
    // counted), and at the end.  A step is one look from the path's end at
    // one of its ring neighbours.
    long walkleft = 0;
    template <class Closed>
    [[gnu::flatten]] int walk_short_cycles(const std::vector<int> &members, int maxlen, long budget, Closed closed) {
        const int V = static_cast<int>(members.size());
        for (int i = 0; i < V; i++) comppos[static_cast<size_t>(members[static_cast<size_t>(i)])] = i;
        std::vector<char> &on = step.on;
        on.assign(static_cast<size_t>(V), 0);
        // (per position: where the start comes in its list of ring
        // neighbours, plus one; 0 where it does not)
        std::vector<int> &back = step.backat;
        back.assign(static_cast<size_t>(V), 0);
        // The ring neighbours of every position, in the order of the
        // adjacency (the walk meets the cycles in that order), each list
        // ended by (-1, -1).
        std::vector<int> &off = step.ringoff;
        std::vector<std::pair<int, int>> &rnb = step.ringnb;
        off.resize(static_cast<size_t>(V) + 1);
        rnb.clear();
        for (int i = 0; i < V; i++) {
            off[static_cast<size_t>(i)] = static_cast<int>(rnb.size());
            for (auto &p : adj[static_cast<size_t>(members[static_cast<size_t>(i)])])
                if (ringbond[static_cast<size_t>(p.second)])
                    rnb.emplace_back(comppos[static_cast<size_t>(p.first)], p.second);
            rnb.emplace_back(-1, -1);
        }
        off[static_cast<size_t>(V)] = static_cast<int>(rnb.size());
        const std::pair<int, int> *const nb = rnb.data();
        const int *const of = off.data();
        if (maxlen < 2) {
            // (no path goes on from its start, and none closes there)
            for (int i = 0; i < V; i++)
                for (int k = of[i]; nb[k].first >= 0; k++)
                    if (--budget < 0) {
                        walkleft = budget;
                        return -1;
                    }
            walkleft = budget;
            return 1;
        }
        // The path: its positions, the edges that led to them, and for each
        // but its end the next neighbour to look at (a path holds at most
        // maxlen atoms, and the last of those no frame of its own).
        std::vector<int> &pathv = step.pathv, &pathe = step.pathe, &pathat = step.pathat;
        const size_t room = static_cast<size_t>(maxlen) + 1;
        if (pathv.size() < room) {
            pathv.resize(room);
            pathe.resize(room);
            pathat.resize(room);
        }
        int *const P = pathv.data(), *const E = pathe.data(), *const A = pathat.data();
        char *const onp = on.data();
        int *const bk = back.data();
        const size_t last = static_cast<size_t>(maxlen) - 1;  // (a path of maxlen atoms ends there)
        for (int s = 0; s < V; s++) {
            for (int k = of[s]; nb[k].first >= 0; k++) {
                const int w = nb[k].first;
                for (int j = of[w]; nb[j].first >= 0; j++)
                    if (nb[j].first == s) bk[w] = j - of[w] + 1;
            }
            size_t d = 1;
            P[0] = s;
            E[0] = -1;
            onp[s] = 1;
            int v = s, at = of[s];
            for (;;) {
                const auto [wi, e] = nb[at++];
                if (wi <= s) {
                    if (wi < 0) {
                        // (v's neighbours all looked at: back to the atom before)
                        onp[v] = 0;
                        if (--d == 0) break;
                        v = P[d - 1];
                        at = A[d - 1];
                        continue;
                    }
                    if (--budget < 0) {
                        walkleft = budget;
                        return -1;
                    }
                    if (wi == s) {
                        walkleft = budget;
                        if (!closed(P, E, d, e)) return 0;
                    }
                    continue;
                }
                if (--budget < 0) {
                    walkleft = budget;
                    return -1;
                }
                if (onp[wi]) continue;
                if (d == last) {
                    // A path of maxlen atoms goes no further: its end's
                    // looks are counted here, the one back to the start
                    // closing a cycle, without a frame but while the cycle
                    // is handed on.
                    const int lo = of[wi], n = of[wi + 1] - lo - 1, k = bk[wi];
                    P[d] = wi;
                    E[d] = e;
                    if (budget >= n) {
                        if (k) {
                            budget -= k;
                            walkleft = budget;
                            if (!closed(P, E, d + 1, nb[lo + k - 1].second)) return 0;
                            budget -= n - k;
                        } else {
                            budget -= n;
                        }
                        continue;
                    }
                    for (int j = lo; j < lo + n; j++) {
                        if (--budget < 0) {
                            walkleft = budget;
                            return -1;
                        }
                        if (nb[j].first != s) continue;
                        walkleft = budget;
                        if (!closed(P, E, d + 1, nb[j].second)) return 0;
                    }
                    continue;
                }
                A[d - 1] = at;
                P[d] = wi;
                E[d] = e;
                d++;
                onp[wi] = 1;
                v = wi;
                at = of[wi];
            }
            for (int k = of[s]; nb[k].first >= 0; k++) bk[nb[k].first] = 0;
        }
        walkleft = budget;
        return 1;
    }

    // The SSSR of a fused component when it is the component's only minimum
    // cycle basis: the simple cycles of up to kShortCycle atoms by size, all
    // of one size independent of each other and of the smaller ones, until
    // there are mu: 1.  Nothing added when a cycle of some size depends on
    // the others or the rings are larger (0), or when the walk takes more
    // than budget steps (-1): the general search decides then.
    static constexpr int kShortCycle = 10;
    // note: the walk that found the basis; most: the most steps a walk took
    // (so a budget of at least that gives the same answer).
    int only_basis(const std::vector<int> &comp, const std::vector<int> &cedges, int mu, long budget,
                   std::vector<Cand> &out, WalkNote &note, long &most) {
        const int E = static_cast<int>(cedges.size());
        const int cap = std::min(static_cast<int>(comp.size()), kShortCycle);
        std::vector<Cand> &cycles = k_.cycles;  // atoms and edges only
        BandRows elim(k_.rowbits, k_.bandvec, k_.bandrows, k_.pivot, k_.pivrow, E);
        // Every simple cycle of at most len atoms, once: from its lowest
        // position, in the direction of the lower of its two neighbours;
        // by size (of one size in the walk's order), independent until
        // there are mu.  -2: the walk past its budget; -1: no basis of this
        // kind; 0: fewer than mu independent cycles of up to len atoms; 1:
        // the basis, the first `taken` cycles.
        size_t taken = 0;
        most = 0;
        auto attempt = [&](int len) {
            give_back_all(cycles);
            note = WalkNote{};
            long closures = 0, pastmu = -1;
            const int walked = walk_short_cycles(comp, len, budget, [&](const int *pv, const int *pe, size_t n, int e) {
                if (n >= 3 && ++closures == 2L * mu + 1) pastmu = budget - walkleft;
                if (n < 3 || pv[1] > pv[n - 1]) return true;
                Cand c = take_cand();
                c.atoms.reserve(n);
                c.edges.reserve(n);
                for (size_t i = 0; i < n; i++) {
                    c.atoms.push_back(comp[static_cast<size_t>(pv[i])]);
                    if (pe[i] >= 0) c.edges.push_back(localedge[static_cast<size_t>(pe[i])]);
                }
                c.edges.push_back(localedge[static_cast<size_t>(e)]);
                cycles.push_back(std::move(c));
                return true;
            });
            most = std::max(most, budget - walkleft);
            if (walked < 0) return -2;
            // (mostly of one size already, as in a large fused system)
            auto smaller = [](const Cand &x, const Cand &y) { return x.atoms.size() < y.atoms.size(); };
            if (!std::is_sorted(cycles.begin(), cycles.end(), smaller)) zkit::stable_sort(cycles.begin(), cycles.end(), smaller);
            elim.clear();
            size_t i = 0;
            while (i < cycles.size() && elim.rank() < mu) {
                const size_t size = cycles[i].atoms.size();
                for (; i < cycles.size() && cycles[i].atoms.size() == size; i++)
                    if (!elim.add(cycles[i].edges)) return -1;
            }
            taken = i;
            if (elim.rank() != mu) return 0;
            note = WalkNote{len, budget - walkleft, closures, pastmu};
            return 1;
        };
        // The short rings first: where they make the basis, the longer walk
        // finds the same cycles of up to their size in the same order (it
        // only walks on past them) and stops there too, and where it would
        // run over its budget, this basis is the only minimum cycle basis,
        // as the general search finds it.
        int found = cap > kFirstWalk ? attempt(kFirstWalk) : 0;
        if (found == 0) found = attempt(cap);
        if (found <= 0) return found == -2 ? -1 : 0;
        for (size_t k = 0; k < taken; k++) {
            Cand c = take_cand();
            c.atoms.swap(cycles[k].atoms);
            out.push_back(std::move(c));
        }
        return 1;
    }
    static constexpr long kShortWalk = 20000, kLongWalkPerEdge = 64;
    static constexpr int kFirstWalk = 6;

    // A component's basis, once only_basis found it, is its only minimum
    // cycle basis: the pass after a first one (with the ring-system atom
    // codes as keys) takes it again instead of searching anew.  So it does
    // a basis of the chain search whose keys chose only between routes of
    // one length, where this pass's keys order the same atoms alike (see
    // the end of chain_search).  A component
    // is known by its lowest atom (the ring bonds stay).  The cycles come in
    // the first walk's order and from its starts: taken only where that
    // cannot show, i.e. where the list order and the stored start and
    // direction go by labels alone (no two cycles of one size with the same
    // labels, no label twice in a cycle).  That is checked when the basis
    // is asked for, as most constructions have no second pass (the labels
    // stay from pass to pass).  only: found by the short walk, and so marked
    // the only basis there.
    static int lowest_atom(const std::vector<int> &comp) {
        int m = comp[0];
        for (int v : comp) m = std::min(m, v);
        return m;
    }
    void drop_kept_bases() {
        k_.basisrep.clear();
        k_.basisonly.clear();
        k_.basisfirst.clear();
        k_.basisat.clear();
        k_.basisnext = 0;
        k_.basissize.clear();
        k_.basisatoms.clear();
        k_.basisbefore.clear();
        k_.basispairs.clear();
    }
    // (before: pairs of atoms, each the one that must come first by the
    // keys of the pass that takes the basis)
    void keep_basis(const std::vector<int> &comp, const std::vector<Cand> &out, size_t from, bool only,
                    const std::vector<int> *before = nullptr) {
        k_.basisbefore.push_back(static_cast<int>(k_.basispairs.size()));
        if (before) k_.basispairs.insert(k_.basispairs.end(), before->begin(), before->end());
        k_.basisrep.push_back(lowest_atom(comp));
        k_.basisonly.push_back(only);
        k_.basisfirst.push_back(static_cast<int>(k_.basissize.size()));
        k_.basisat.push_back(static_cast<int>(k_.basisatoms.size()));
        // (the room for all of them first, then written in place: rings are
        // short)
        size_t total = 0;
        for (size_t i = from; i < out.size(); i++) total += out[i].atoms.size();
        size_t ns = k_.basissize.size(), na = k_.basisatoms.size();
        k_.basissize.resize(ns + out.size() - from);
        k_.basisatoms.resize(na + total);
        int *const sz = k_.basissize.data(), *const at = k_.basisatoms.data();
        for (size_t i = from; i < out.size(); i++) {
            const std::vector<int> &a = out[i].atoms;
            sz[ns++] = static_cast<int>(a.size());
            for (int x : a) at[na++] = x;
        }
    }
    // Whether the kept cycles first .. last (their atoms from at) go by
    // labels alone.
    bool labels_apart(size_t first, size_t last, size_t at) const {
        // Each cycle's labels sorted, one list after another (lat: where
        // each begins); two lists alike are found through a table of the
        // lists' hashes, open addressing.
        std::vector<int32_t> &la = k_.step.keptla, &lat = k_.step.keptlb, &slot = k_.step.keptslot;
        const size_t m = last - first;
        la.clear();
        lat.resize(m + 1);
        std::vector<int32_t> &one = k_.step.keptone;
        for (size_t i = 0; i < m; i++) {
            const size_t len = static_cast<size_t>(k_.basissize[first + i]);
            lat[i] = static_cast<int32_t>(la.size());
            sorted_values(one, k_.basisatoms.data() + at, len, [&](int a) { return label[static_cast<size_t>(a)]; });
            at += len;
            if (std::adjacent_find(one.begin(), one.end()) != one.end()) return false;
            la.insert(la.end(), one.begin(), one.end());
        }
        lat[m] = static_cast<int32_t>(la.size());
        size_t cap = 8;
        while (cap < 2 * m) cap <<= 1;
        slot.assign(cap, -1);
        for (size_t i = 0; i < m; i++) {
            const int32_t *const a = la.data() + lat[i];
            const size_t len = static_cast<size_t>(lat[i + 1] - lat[i]);
            uint64_t h = mix(len + 0x9e3779b97f4a7c15ULL);
            for (size_t k = 0; k < len; k++) h = mix(h ^ static_cast<uint32_t>(a[k])) + 0x2545f4914f6cdd1dULL;
            for (size_t p = h & (cap - 1);; p = (p + 1) & (cap - 1)) {
                const int32_t j = slot[p];
                if (j < 0) {
                    slot[p] = static_cast<int32_t>(i);
                    break;
                }
                const size_t jl = static_cast<size_t>(lat[static_cast<size_t>(j) + 1] - lat[static_cast<size_t>(j)]);
                if (jl == len && std::equal(a, a + len, la.data() + lat[static_cast<size_t>(j)])) return false;
            }
        }
        return true;
    }
    // The component's kept basis into out: 0 where none is taken; 1 where
    // it is, marked the only one; 2 where it is, not marked so.
    int kept_basis(const std::vector<int> &comp, std::vector<Cand> &out) {
        if (k_.basisrep.empty()) return 0;
        const int rep = lowest_atom(comp);
        const size_t nb = k_.basisrep.size();
        size_t b = k_.basisnext < nb ? k_.basisnext : 0, tried = 0;
        while (tried < nb && k_.basisrep[b] != rep) b = b + 1 < nb ? b + 1 : 0, tried++;
        if (tried == nb) return 0;
        k_.basisnext = b + 1;
        const size_t first = static_cast<size_t>(k_.basisfirst[b]);
        const size_t last = b + 1 < k_.basisfirst.size() ? static_cast<size_t>(k_.basisfirst[b + 1]) : k_.basissize.size();
        size_t at = static_cast<size_t>(k_.basisat[b]);
        if (!labels_apart(first, last, at)) return 0;
        {
            const size_t p = static_cast<size_t>(k_.basisbefore[b]);
            const size_t q = b + 1 < nb ? static_cast<size_t>(k_.basisbefore[b + 1]) : k_.basispairs.size();
            for (size_t t = p; t < q; t += 2)
                if (!atom_less(k_.basispairs[t], k_.basispairs[t + 1])) return 0;
        }
        for (size_t i = first; i < last; i++) {
            const size_t len = static_cast<size_t>(k_.basissize[i]);
            Cand c = take_cand();
            c.atoms.assign(k_.basisatoms.begin() + static_cast<long>(at), k_.basisatoms.begin() + static_cast<long>(at + len));
            at += len;
            out.push_back(std::move(c));
        }
        return k_.basisonly[b] ? 1 : 2;
    }

    // The SSSR of a component of two independent rings as only_basis finds
    // it, without walking its cycles.  Its ring bonds form either two
    // cycles through one atom (four ring bonds there) or three paths
    // between two atoms (three ring bonds each), all other atoms having
    // two.  Two cycles through one atom are the basis when the walk reaches
    // both.  Of three paths of p <= q <= r bonds, the cycles have p + q,
    // p + r and q + r atoms, and any two make the third: the two smallest
    // are the basis when the walk reaches them and the third is larger or
    // out of its reach.  1: the basis, into out; 0: only_basis finds none;
    // -1: not decided here (more atoms than the walk surely covers within
    // its budget, or rings the order cannot tell apart).
    //
    // Where only_basis finds none, the general search's basis instead (2,
    // into out; not while the keys are still to be made, as the search
    // reads them).  Its breadth-first search from a start takes, for each
    // bond its tree leaves out, the cycle of the two tree paths to its ends
    // where these part at the start.  From `from`, or from an inner atom of
    // a shortest path between the two ends of a theta, the atoms of the
    // other paths are reached only through the two ends, which are reached
    // over that shortest path alone: the cycles through the start are then
    // that path with each of the others.  Of p <= q <= r bonds, the cycles
    // of p + q and p + r atoms are so met from `from` where p < q, and with
    // p = q (two or more bonds) the three are met from the inner atoms of
    // the two shortest: the search sorts them (size first) and takes the
    // first two, any two being independent.  Both cycles through one atom
    // are met from that atom.  The cycles are met by the round of the
    // search that reaches their size, each at most as far from its start
    // as that round looks.
    static constexpr int kTwoRingAtoms = 40;
    int two_rings(const std::vector<int> &comp, std::vector<Cand> &out) {
        const int V = static_cast<int>(comp.size());
        const bool walked = V <= kTwoRingAtoms;  // the short walk may decide
        int ends[2] = {-1, -1}, nends = 0, four = -1;
        for (int v : comp) {
            const int d = ring_degree(v);
            if (d == 3) {
                if (nends == 2) return -1;
                ends[nends++] = v;
            } else if (d == 4) {
                if (four >= 0) return -1;
                four = v;
            } else if (d != 2) {
                return -1;
            }
        }
        const bool theta = nends == 2 && four < 0;
        if (!theta && !(nends == 0 && four >= 0)) return -1;
        const int from = theta ? ends[0] : four, to = theta ? ends[1] : four;
        // The paths from `from` to `to`, one per ring bond of `from` (the two
        // directions of each cycle through one atom).
        std::vector<int> &paths = step.paths, &off = step.pathoff;
        // (room for every path the walk takes before it gives up: a path
        // ends once the paths hold more than 2V + 8 atoms (each cycle
        // through one atom is walked both ways: 2V + 6), and `from` has at
        // most four ring bonds)
        paths.resize(2 * static_cast<size_t>(V) + 24);
        off.resize(5);
        int *const pa = paths.data();
        int np = 0, no = 0;
        for (auto &q : adj[static_cast<size_t>(from)]) {
            if (!ringbond[static_cast<size_t>(q.second)]) continue;
            if (no == 4) return -1;
            off[static_cast<size_t>(no++)] = np;
            pa[np++] = from;
            int prev = from, cur = q.first;
            while (cur != to) {
                pa[np++] = cur;
                int next = -1;
                for (auto &p : adj[static_cast<size_t>(cur)])
                    if (ringbond[static_cast<size_t>(p.second)] && p.first != prev) next = p.first;
                prev = cur;
                cur = next;
                if (cur < 0 || np > 2 * V + 8) return -1;
            }
            pa[np++] = to;
        }
        off[static_cast<size_t>(no++)] = np;
        off.resize(static_cast<size_t>(no));
        paths.resize(static_cast<size_t>(np));
        auto len = [&](size_t k) { return off[k + 1] - off[k] - 1; };  // bonds
        const int cap = std::min(V, kShortCycle);
        Cand x = take_cand(), y = take_cand();
        auto none = [&](int r) {
            give_back(x);
            give_back(y);
            return r;
        };
        if (theta) {
            if (off.size() != 4) return none(-1);
            size_t k[3] = {0, 1, 2};
            std::sort(k, k + 3, [&](size_t i, size_t j) { return len(i) < len(j); });
            const int sb = len(k[0]) + len(k[2]), sc = len(k[1]) + len(k[2]);
            // A cycle of two paths: one from `from` to `to`, the other back.
            auto cycle = [&](size_t i, size_t j, Cand &c) {
                c.atoms.assign(paths.begin() + off[i], paths.begin() + off[i + 1]);
                for (int t = off[j + 1] - 2; t > off[j]; t--) c.atoms.push_back(paths[static_cast<size_t>(t)]);
            };
            if (!walked || sb > cap || (sc == sb && sc <= cap)) {
                if (partial) return none(walked ? 0 : -1);
                Cand z = take_cand();
                cycle(k[0], k[1], x);
                cycle(k[0], k[2], y);
                cycle(k[1], k[2], z);
                Cand *c[3] = {&x, &y, &z};
                for (int a = 1; a < 3; a++)
                    for (int b = a; b > 0 && cand_less(*c[b], *c[b - 1]); b--) std::swap(c[b], c[b - 1]);
                const bool apart = cand_less(*c[0], *c[1]) && cand_less(*c[1], *c[2]);
                if (apart) {
                    out.push_back(std::move(*c[0]));
                    out.push_back(std::move(*c[1]));
                }
                // (those moved to out hold no room: not kept again)
                give_back(z);
                return none(apart ? 2 : walked ? 0 : -1);
            }
            cycle(k[0], k[1], x);
            cycle(k[0], k[2], y);
        } else {
            if (off.size() != 5) return none(-1);
            // Each cycle twice, once per direction: the first path and the
            // one that ends where it starts.
            const int m = len(0);
            size_t back = 0;
            for (size_t i = 1; i < 4; i++)
                if (paths[static_cast<size_t>(off[i]) + 1] == paths[static_cast<size_t>(off[1]) - 2]) back = i;
            if (!back) return none(-1);
            size_t other = 0;
            for (size_t i = 1; i < 4; i++)
                if (i != back) other = i;
            x.atoms.assign(paths.begin() + off[0], paths.begin() + off[1] - 1);
            y.atoms.assign(paths.begin() + off[other], paths.begin() + off[other + 1] - 1);
            // (the short walk finds the two where it reaches both)
            if (walked && m <= cap && len(other) <= cap) return none(-1);
            if (partial) return none(-1);
            const bool xfirst = cand_less(x, y);
            if (!xfirst && !cand_less(y, x)) return none(-1);
            out.push_back(std::move(xfirst ? x : y));
            out.push_back(std::move(xfirst ? y : x));
            return 2;
        }
        // The ring list is sorted by cand_less afterwards: the order the
        // walk would have met the two in matters only where that ties.
        if (!cand_less(x, y) && !cand_less(y, x)) return none(-1);
        out.push_back(std::move(x));
        out.push_back(std::move(y));
        return 1;
    }

    // The SSSR of a component of three independent rings as only_basis
    // finds it, from the seven sums of three independent cycles: the simple
    // cycles among them are all the component's.  With at most
    // kThreeRingAtoms atoms and at most four ring bonds at an atom, the walk
    // of only_basis takes at most 32 paths of ten atoms from a start (the
    // ring bonds past two per atom add up to four, and each opens at most
    // two ways on), so at most 1,280 steps from each start: it never
    // reaches its budget, and finds every simple cycle within its reach.
    // 1: the basis, into out; 0: only_basis finds none; -1: not decided
    // here.
    static constexpr int kThreeRingAtoms = 15;
    int three_rings(const std::vector<int> &comp, const std::vector<int> &cedges, std::vector<Cand> &out) {
        const int V = static_cast<int>(comp.size()), E = static_cast<int>(cedges.size());
        if (V > kThreeRingAtoms || E - V + 1 != 3) return -1;
        for (int i = 0; i < V; i++) comppos[static_cast<size_t>(comp[static_cast<size_t>(i)])] = i;
        // The positions at the ends of each local edge, and the local edges
        // at each position as bits.
        constexpr int kEdges = kThreeRingAtoms + 2;
        int ea[kEdges], eb[kEdges];
        uint64_t inc[kThreeRingAtoms] = {};
        for (int le = 0; le < E; le++) {
            const Edge &x = edges[static_cast<size_t>(cedges[static_cast<size_t>(le)])];
            ea[le] = comppos[static_cast<size_t>(x.a)];
            eb[le] = comppos[static_cast<size_t>(x.b)];
            inc[ea[le]] |= 1ULL << le;
            inc[eb[le]] |= 1ULL << le;
        }
        auto ends = [&](int le) { return std::pair<int, int>{ea[le], eb[le]}; };
        // A spanning tree from position 0; the tree edges from the root to
        // each position, as bits of the local edges.
        uint64_t root[kThreeRingAtoms] = {}, tree = 0;
        bool seen[kThreeRingAtoms] = {};
        int queue[kThreeRingAtoms], nq = 0;
        seen[0] = true;
        queue[nq++] = 0;
        for (int q = 0; q < nq; q++) {
            const int u = queue[q];
            int d = 0;
            for (auto &p : adj[static_cast<size_t>(comp[static_cast<size_t>(u)])]) {
                if (!ringbond[static_cast<size_t>(p.second)]) continue;
                d++;
                const int w = comppos[static_cast<size_t>(p.first)];
                if (seen[w]) continue;
                const uint64_t bit = 1ULL << localedge[static_cast<size_t>(p.second)];
                seen[w] = true;
                root[w] = root[u] | bit;
                tree |= bit;
                queue[nq++] = w;
            }
            if (d > 4) return -1;
        }
        if (nq != V) return -1;
        uint64_t basis[3];
        int nb = 0;
        for (int le = 0; le < E; le++) {
            if (tree >> le & 1) continue;
            if (nb == 3) return -1;
            auto [x, y] = ends(le);
            basis[nb++] = root[x] ^ root[y] ^ (1ULL << le);
        }
        // One step of a walk along the edge set: from cur over the first
        // edge of the set at cur that is not prev (cur -1 when none).
        auto step = [&](uint64_t set, int &cur, int &prev) {
            uint64_t t = cur >= 0 ? set & inc[cur] : 0;
            if (prev >= 0) t &= ~(1ULL << prev);
            if (!t) {
                prev = cur = -1;
                return;
            }
            const int le = __builtin_ctzll(t);
            cur = ea[le] == cur ? eb[le] : ea[le];
            prev = le;
        };
        // The simple cycles among the sums: every position met twice or
        // not at all, and one walk along the set takes all of it.
        struct Sum {
            uint64_t set;
            int size, mask;
        };
        Sum found[7];
        int nf = 0;
        const int cap = std::min(V, kShortCycle);
        for (int mask = 1; mask < 8; mask++) {
            uint64_t set = 0;
            for (int k = 0; k < 3; k++)
                if (mask >> k & 1) set ^= basis[k];
            int deg[kThreeRingAtoms] = {};
            bool simple = true;
            for (uint64_t t = set; t; t &= t - 1) {
                auto [x, y] = ends(__builtin_ctzll(t));
                deg[x]++;
                deg[y]++;
            }
            int start = -1;
            for (int v = 0; v < V && simple; v++) {
                if (deg[v] != 0 && deg[v] != 2) simple = false;
                if (deg[v] == 2 && start < 0) start = v;
            }
            if (!simple || start < 0) continue;
            // Walk the set from start.
            int size = 0, cur = start, prev = -1;
            do {
                step(set, cur, prev);
                size++;
            } while (cur != start && cur >= 0 && size <= V);
            if (cur != start || size != __builtin_popcountll(set)) continue;  // not one cycle
            if (size <= cap) found[nf++] = Sum{set, size, mask};
        }
        for (int a = 1; a < nf; a++)  // by size (a few: insertion)
            for (int b = a; b > 0 && found[b - 1].size > found[b].size; b--) std::swap(found[b - 1], found[b]);
        // By size, each taken cycle independent of those before (the sums'
        // masks outside the span of the masks taken).
        unsigned span = 1;  // bit m: mask m is a sum of those taken
        int taken = 0, i = 0;
        while (i < nf && taken < 3) {
            const int size = found[i].size;
            for (; i < nf && found[i].size == size; i++) {
                const int m = found[i].mask;
                if (span >> m & 1) return 0;
                for (int k = 0; k < 8; k++)
                    if (span >> k & 1) span |= 1u << (k ^ m);
                taken++;
            }
        }
        if (taken != 3) return 0;
        const size_t first = out.size();
        for (int k = 0; k < i; k++) {
            Cand c = take_cand();
            int cur = -1, prev = -1;
            for (uint64_t t = found[k].set; t && cur < 0; t &= t - 1) cur = ends(__builtin_ctzll(t)).first;
            const int start = cur;
            do {
                c.atoms.push_back(comp[static_cast<size_t>(cur)]);
                step(found[k].set, cur, prev);
            } while (cur != start);
            out.push_back(std::move(c));
        }
        // The ring list is sorted by cand_less afterwards: the order the
        // walk would have met them in matters only where that ties.
        for (size_t x = first; x < out.size(); x++)
            for (size_t y = x + 1; y < out.size(); y++)
                if (!cand_less(out[x], out[y]) && !cand_less(out[y], out[x])) {
                    for (size_t z = first; z < out.size(); z++) give_back(out[z]);
                    out.resize(first);
                    return -1;
                }
        return 1;
    }

    // The most steps the walk of walk_short_cycles over a component of V
    // positions, at most delta ring bonds at each, takes up to len atoms,
    // whatever the order of the positions: from each start at most
    // delta (delta - 1)^(d - 2) paths of d atoms, each looking at most at
    // delta neighbours (saturated at limit).
    static long walk_bound(long V, long delta, int len, long limit) {
        long paths = 1, prefixes = 1;  // (the start alone)
        for (int d = 2; d <= len; d++) {
            paths = d == 2 ? delta : paths * std::max(delta - 1, 1L);
            prefixes += paths;
            if (prefixes > limit) return limit + 1;
        }
        const long per = prefixes * delta;
        return per > limit / std::max(V, 1L) ? limit + 1 : per * V;
    }
    // The same bound, closer, from the component's own bonds.  Every path
    // the walk follows from a start is simple (a walk that never turns
    // straight back), and is walked in one direction at most: from its
    // lowest position.  A path of d atoms looks at its end's ring
    // neighbours.  So, whatever the order of the positions, the walk takes
    // at most, over the starts, their ring degrees, and over the paths of
    // 2 .. len atoms, the larger ring degree of their two ends.  The walks
    // ending in each directed bond are counted by the ring degree of their
    // start, each count from the one before (the walks into the bond's
    // tail less those coming back along it), and each walk weighed as half
    // of that larger degree (all of it where its end's is the larger, half
    // where the two are alike, none where the start's is).  In steps
    // linear in the component's bonds; saturated at limit (also where an
    // atom has more than kPathDegrees ring bonds).
    static constexpr int kPathDegrees = 12;
    long path_bound(const std::vector<int> &comp, int len, long limit) {
        const int V = static_cast<int>(comp.size());
        for (int i = 0; i < V; i++) comppos[static_cast<size_t>(comp[static_cast<size_t>(i)])] = i;
        std::vector<int> &off = step.pathsoff, &nb = step.pathsnb, &rev = step.pathsrev;
        off.resize(static_cast<size_t>(V) + 1);
        nb.clear();
        int delta = 2;
        for (int i = 0; i < V; i++) {
            off[static_cast<size_t>(i)] = static_cast<int>(nb.size());
            for (auto &p : adj[static_cast<size_t>(comp[static_cast<size_t>(i)])])
                if (ringbond[static_cast<size_t>(p.second)]) nb.push_back(comppos[static_cast<size_t>(p.first)]);
            const int d = static_cast<int>(nb.size()) - off[static_cast<size_t>(i)];
            if (d < 2) return limit + 1;  // (not a component of ring bonds: no bound)
            delta = std::max(delta, d);
        }
        off[static_cast<size_t>(V)] = static_cast<int>(nb.size());
        const long cap = 2 * (limit + 1);  // (the weights doubled)
        if (delta > kPathDegrees) return limit + 1;
        const size_t D = nb.size(), C = static_cast<size_t>(delta) - 1;  // (ring degrees 2 .. delta)
        const int *const of = off.data();
        rev.resize(D);
        for (int i = 0; i < V; i++)
            for (int j = of[i]; j < of[i + 1]; j++) {
                const int w = nb[static_cast<size_t>(j)];
                for (int k = of[w]; k < of[w + 1]; k++)
                    if (nb[static_cast<size_t>(k)] == i) rev[static_cast<size_t>(j)] = k;
            }
        // ways[j C + c]: the walks ending in directed bond j from a start
        // of ring degree c + 2; each walk's weight is added as its count is
        // made.  (A count past the limit gives up at once, so no sum below
        // overflows.)
        std::vector<long> &ways = step.pathsways, &next = step.pathsnext, &in = step.pathsin;
        ways.assign(D * C, 0);
        next.resize(D * C);
        in.resize(C);
        const PathArgs a{of, nb.data(), rev.data(), V, len, cap, ways.data(), next.data(), in.data()};
        // (the common ring degrees of at most 3 and 4 with the count of
        // degrees known to the compiler: the same sums, in the same order)
        long total;
        if (C == 2)
            total = path_walks<2>(a, C);
        else if (C == 3)
            total = path_walks<3>(a, C);
        else
            total = path_walks<0>(a, C);
        return total < 0 || total >= cap ? limit + 1 : (total + 1) / 2;
    }
    struct PathArgs {
        const int *of, *nb, *rev;
        int V, len;
        long cap;
        long *ways, *next, *in;
    };
    // The weighed walks of path_bound over its arrays (ways zeroed, next of
    // the same size): -1 where a count reaches the cap.  CT: the count of
    // ring degrees where fixed (0: C, from the caller).  The round that
    // leaves its counts in next swaps the two arrays' roles.
    template <size_t CT>
    static long path_walks(const PathArgs &a, size_t runC) {
        const size_t C = CT ? CT : runC;
        const int *const of = a.of, *const nb = a.nb, *const rev = a.rev;
        const int V = a.V;
        const long cap = a.cap;
        long *ways = a.ways, *next = a.next;
        auto degree = [of](int v) { return of[v + 1] - of[v]; };
        auto weigh = [=](const long *w, long e) {
            long t = 0;
            for (size_t c = 0; c < C && static_cast<long>(c) + 2 <= e; c++)
                t += w[c] * (static_cast<long>(c) + 2 < e ? 2 * e : e);
            return t;
        };
        long total = 0;
        for (int i = 0; i < V; i++) {
            total += 2L * degree(i);  // (the start alone)
            for (int j = of[i]; j < of[i + 1]; j++) {
                long *const w = ways + static_cast<size_t>(j) * C;
                w[degree(i) - 2] = 1;
                total += weigh(w, degree(nb[j]));
            }
        }
        long inbuf[CT ? CT : 1];
        long *const in = CT ? inbuf : a.in;
        for (int d = 3; d <= a.len && total < cap; d++) {
            for (int v = 0; v < V; v++) {
                for (size_t c = 0; c < C; c++) in[c] = 0;
                for (int j = of[v]; j < of[v + 1]; j++) {
                    const long *const w = ways + static_cast<size_t>(rev[j]) * C;
                    for (size_t c = 0; c < C; c++) in[c] += w[c];
                }
                for (int j = of[v]; j < of[v + 1]; j++) {
                    const long *const w = ways + static_cast<size_t>(rev[j]) * C;
                    long *const x = next + static_cast<size_t>(j) * C;
                    for (size_t c = 0; c < C; c++) {
                        x[c] = in[c] - w[c];
                        if (x[c] >= cap) return -1;
                    }
                    total += weigh(x, degree(nb[j]));
                }
            }
            std::swap(ways, next);
        }
        return total;
    }
    // Whether the ring atoms hold labels all different, told at once where
    // they lie in 1 .. 4 n (as the atoms' own numbers do), once for the
    // construction: then any rings of one size have labels apart, as two
    // cycles of an only basis never share all their atoms.  False where
    // that cannot be told so.
    int ringlabels = -1;  // -1: not told yet
    bool ring_labels_distinct() {
        if (ringlabels >= 0) return ringlabels != 0;
        const size_t room = 4 * atoms.size() + 1;
        std::vector<char> &seen = k_.step.labelseen;
        seen.assign(room, 0);
        ringlabels = 1;
        for (size_t a = 0; a < atoms.size(); a++) {
            if (!ringatom[a]) continue;
            const int32_t l = label[a];
            if (l < 1 || static_cast<size_t>(l) >= room || seen[static_cast<size_t>(l)]) {
                ringlabels = 0;
                break;
            }
            seen[static_cast<size_t>(l)] = 1;
        }
        return ringlabels != 0;
    }
    // The basis of a component that needs keys, found without them: the
    // short walk over the atoms in their own order (the walk's steps alone
    // depend on the order) finds the only minimum cycle basis.  Taken only
    // where the pass with keys comes to the same in any order: its walk
    // finds this basis and marks it the only one too, or, past its budget,
    // a search finds it (the only one) and the count of the short cycles
    // then settles it, which is mu (every simple cycle up to the largest
    // ring of the basis is in it) where no order's walk up to that size
    // can run past the count's budget (walk_bound, or path_bound from the
    // component's bonds), however many steps this walk took: the pass with
    // keys, whatever its own walk does, comes to this basis, settled.  The
    // basis is kept for a later pass with other keys, as only_basis keeps
    // it.
    bool keyless_basis(const std::vector<int> &comp, const std::vector<int> &cedges, int mu,
                       std::vector<Cand> &out) {
        // (only where the rings' order and their stored start and direction
        // go by labels alone, as the walk's order is not the one the pass
        // with keys walks in, nor the components')
        if (!ring_labels_distinct()) return false;
        const int E = static_cast<int>(cedges.size());
        const long budget = std::max(kShortWalk, kLongWalkPerEdge * E);
        const size_t from = out.size();
        long most = 0;
        WalkNote note;
        const int got = only_basis(comp, cedges, mu, budget, out, note, most);
        if (got <= 0) return false;
        int lmax = 0, delta = 0;
        for (size_t k = from; k < out.size(); k++) lmax = std::max(lmax, static_cast<int>(out[k].atoms.size()));
        for (int v : comp) delta = std::max(delta, ring_degree(v));
        auto refuse = [&] {
            for (size_t k = from; k < out.size(); k++) give_back(out[k]);
            out.resize(from);
            return false;
        };
        if (walk_bound(static_cast<long>(comp.size()), delta, lmax, kCountWalk) > kCountWalk &&
            path_bound(comp, lmax, kCountWalk) > kCountWalk)
            return refuse();
        keep_basis(comp, out, from, true);
        return true;
    }

    // comp: atom indices of the component; cedges: its edge ids.
    bool last_unique = false;  // the last component's basis is its only one
    WalkNote last_walk;        // the walk that found the last component's basis
    bool partial = false;      // no keys made yet: components that need them stop the search
    bool retry = false;        // such a component was met
    void sssr_component(const std::vector<int> &comp, const std::vector<int> &cedges,
                        std::vector<Cand> &out) {
        last_unique = false;
        last_walk = WalkNote{};
        const int V = static_cast<int>(comp.size());
        const int E = static_cast<int>(cedges.size());
        const int mu = E - V + 1;
        if (mu <= 0) return;
        // Local edge numbering and membership.
        std::vector<int> &local = localedge;
        for (int i = 0; i < E; i++) local[static_cast<size_t>(cedges[static_cast<size_t>(i)])] = i;
        auto ringadj = [&](int v, auto f) {
            for (auto &p : adj[static_cast<size_t>(v)])
                if (ringbond[static_cast<size_t>(p.second)]) f(p.first, p.second);
        };
        if (mu == 1) {
            // One simple cycle: walk it.
            Cand c = take_cand();
            // (room for one more than the component's atoms: the walk stops
            // there should it not come back)
            c.atoms.resize(comp.size() + 1);
            int *const at = c.atoms.data();
            size_t k = 0;
            int start = comp[0];
            for (int v : comp)
                if (atom_less(v, start)) start = v;
            int prev = -1, cur = start;
            do {
                at[k++] = cur;
                int nxt = -1;
                ringadj(cur, [&](int w, int) {
                    if (nxt < 0 && w != prev) nxt = w;
                });
                if (k == 1) {
                    // Take the neighbour with the smaller key first.
                    int best = -1;
                    ringadj(cur, [&](int w, int) {
                        if (best < 0 || atom_less(w, best)) best = w;
                    });
                    nxt = best;
                }
                prev = cur;
                cur = nxt;
            } while (cur != start && cur >= 0 && k <= comp.size());
            c.atoms.resize(k);
            // (its edges are not needed: the basis is the cycle itself; its
            // ordering keys are made where it is compared with a ring of its
            // size, or by seed_keys)
            out.push_back(std::move(c));
            return;
        }
        const int two = mu == 2 ? two_rings(comp, out) : mu == 3 ? three_rings(comp, cedges, out) : -1;
        if (two > 0) {
            // (2: as the general search finds it, which leaves the count
            // of the short cycles to settle whether it is the only one)
            last_unique = two == 1;
            return;
        }
        if (partial) {
            // The only basis, should the short walk find it in the atoms'
            // own order, is the one any search finds (see keyless_basis);
            // otherwise the walks below and the general search read the
            // keys, and their atom order: the search starts again with
            // every key.
            if (two < 0 && globcontrol.ringsetmode < 2 && keyless_basis(comp, cedges, mu, out)) {
                last_unique = true;
                return;
            }
            retry = true;
            return;
        }
        if (two < 0) {
            const size_t from = out.size();
            if (const int kept = kept_basis(comp, out)) {
                last_unique = kept == 1;
                return;
            }
            // The short walk, and past its steps a longer one, in steps
            // linear in the component, which finds the same only basis in a
            // large fused component, which the general search would find.
            // The walks go alike up to where the shorter gives up, so one
            // walk with the longer budget answers both: as the short one
            // where no walk took more than its steps.
            const long budget = std::max(kShortWalk, kLongWalkPerEdge * E);
            long most = 0;
            WalkNote note;
            const int got = only_basis(comp, cedges, mu, budget, out, note, most);
            if (most <= kShortWalk) {
                if (got > 0) {
                    keep_basis(comp, out, from, true);
                    last_unique = true;
                    return;
                }
            } else if (got > 0) {
                // Found by the longer walk: kept for the next pass (which
                // finds this basis by any search, and lists it alike), but
                // not marked the only one: the structure's own count of its
                // short cycles settles that, as after the general search, so
                // that the keys the rings are listed by stay those the
                // general search leaves.
                keep_basis(comp, out, from, false);
                last_walk = note;
                return;
            }
        }
        if (chain_search(comp, cedges, mu, out)) return;
        // (in the construction's arrays, as only_basis works: emptied)
        BandRows elim(k_.rowbits, k_.bandvec, k_.bandrows, k_.pivot, k_.pivrow, E);
        elim.clear();
        EdgeListSet &seen = step.sseen;
        seen.clear();
        // BFS state per source, reused.
        std::vector<int> &pos = comppos;  // atom -> component position
        for (int i = 0; i < V; i++) pos[static_cast<size_t>(comp[static_cast<size_t>(i)])] = i;
        std::vector<int> &dist = step.sdist, &par = step.spar, &branch = step.sbranch, &paredge = step.sparedge;
        dist.assign(static_cast<size_t>(V), -1);
        par.assign(static_cast<size_t>(V), -1);
        branch.assign(static_cast<size_t>(V), -1);
        paredge.assign(static_cast<size_t>(V), -1);
        std::vector<int> &touched = step.stouched, &queue = step.squeue, &px = step.spx, &py = step.spy;
        std::vector<std::pair<int, int>> &nbs = step.snbs;
        touched.clear();
        int done_len = 0;
        for (int D = 3;; D *= 2) {
            std::vector<Cand> &cands = k_.cands;
            give_back_all(cands);
            const int maxlen = 2 * D;
            for (int si = 0; si < V; si++) {
                for (int t : touched) dist[static_cast<size_t>(t)] = -1;
                touched.clear();
                queue.clear();
                dist[static_cast<size_t>(si)] = 0;
                branch[static_cast<size_t>(si)] = -1;
                par[static_cast<size_t>(si)] = -1;
                paredge[static_cast<size_t>(si)] = -1;
                touched.push_back(si);
                queue.push_back(si);
                for (size_t q = 0; q < queue.size(); q++) {
                    int u = queue[q];
                    if (dist[static_cast<size_t>(u)] >= D) continue;
                    nbs.clear();
                    ringadj(comp[static_cast<size_t>(u)], [&](int w, int e) { nbs.push_back({w, e}); });
                    std::sort(nbs.begin(), nbs.end(), [&](auto &x, auto &y) {
                        return atom_less(x.first, y.first);
                    });
                    for (auto &p : nbs) {
                        int wi = pos[static_cast<size_t>(p.first)];
                        if (dist[static_cast<size_t>(wi)] >= 0) continue;
                        dist[static_cast<size_t>(wi)] = dist[static_cast<size_t>(u)] + 1;
                        par[static_cast<size_t>(wi)] = u;
                        paredge[static_cast<size_t>(wi)] = p.second;
                        branch[static_cast<size_t>(wi)] = u == si ? wi : branch[static_cast<size_t>(u)];
                        touched.push_back(wi);
                        queue.push_back(wi);
                    }
                }
                // Non-tree edges between reached atoms.
                for (int xi : touched) {
                    int x = comp[static_cast<size_t>(xi)];
                    for (auto &p : adj[static_cast<size_t>(x)]) {
                        if (!ringbond[static_cast<size_t>(p.second)]) continue;
                        int yi = pos[static_cast<size_t>(p.first)];
                        // Each edge once, from its higher-positioned end.
                        if (yi >= xi || dist[static_cast<size_t>(yi)] < 0) continue;
                        if (paredge[static_cast<size_t>(xi)] == p.second ||
                            paredge[static_cast<size_t>(yi)] == p.second)
                            continue;
                        int len = dist[static_cast<size_t>(xi)] + dist[static_cast<size_t>(yi)] + 1;
                        if (len <= done_len || len > maxlen) continue;
                        if (xi != si && yi != si &&
                            branch[static_cast<size_t>(xi)] == branch[static_cast<size_t>(yi)])
                            continue;
                        Cand c = take_cand();
                        px.clear();
                        py.clear();
                        for (int k = xi; k >= 0; k = par[static_cast<size_t>(k)]) px.push_back(k);
                        for (int k = yi; k >= 0; k = par[static_cast<size_t>(k)]) py.push_back(k);
                        // s ... x (reverse of px), then y ... up to before s.
                        for (size_t k = px.size(); k-- > 0;) c.atoms.push_back(comp[static_cast<size_t>(px[k])]);
                        for (size_t k = 0; k + 1 < py.size(); k++)
                            c.atoms.push_back(comp[static_cast<size_t>(py[k])]);
                        for (size_t k = 0; k + 1 < px.size(); k++)
                            c.edges.push_back(local[static_cast<size_t>(paredge[static_cast<size_t>(px[k])])]);
                        for (size_t k = 0; k + 1 < py.size(); k++)
                            c.edges.push_back(local[static_cast<size_t>(paredge[static_cast<size_t>(py[k])])]);
                        c.edges.push_back(local[static_cast<size_t>(p.second)]);
                        std::sort(c.edges.begin(), c.edges.end());
                        if (!seen.insert(c.edges)) {
                            give_back(c);
                            continue;
                        }
                        cands.push_back(std::move(c));
                    }
                }
            }
            std::sort(cands.begin(), cands.end(),
                      [&](const Cand &x, const Cand &y) { return cand_less(x, y); });
            for (Cand &c : cands) {
                if (elim.rank() >= mu) break;
                if (elim.add(c.edges)) out.push_back(std::move(c));
            }
            done_len = maxlen;
            if (elim.rank() >= mu || D > V) break;
        }
    }

    // The general search's basis found over the chains of two-bond atoms,
    // for a large component of few chains (false where it is not tried, or
    // where it cannot tell the basis: the general search then runs).
    //
    // The general search takes, from every start, the cycles through the
    // start that the breadth-first tree closes, and of all of them the
    // first independent ones in ring order.  A cycle holds every bond of a
    // chain or none, so it is known by its chains, and the tree by the
    // distances of the nodes (the atoms of three or more ring bonds) and
    // the chain each is entered by: the positions inside a chain are reached
    // from its nearer end, and where both ends reach one the same cycle
    // closes over it whichever takes it.  Distances are found over the
    // chains' lengths.  Where a node is reached over two routes of one
    // length, the tree's route is the one whose atoms come first in the
    // search's order, which sorts the neighbours of each atom by key: the
    // routes part at one atom, and the first of their next atoms there
    // takes it.  A start inside a chain splits it in two chains from the
    // start.  The cycles met are those of each chain the tree does not
    // enter a node by, where both its ends are reached through other
    // neighbours of the start (or one end is the start).  Each is made once;
    // where two of those looked at tie in ring order, or two atoms tie in
    // the search's order, the order the general search meets them in would
    // decide: it runs then.
    static constexpr int kChainSearchAtoms = 64;
    static constexpr size_t kNodeTrees = 8;  // node starts' trees kept for the chain ends
    bool chain_search(const std::vector<int> &comp, const std::vector<int> &cedges, int mu, std::vector<Cand> &out) {
        const int V = static_cast<int>(comp.size());
        const int E = static_cast<int>(cedges.size());
        if (V < kChainSearchAtoms) return false;
        std::vector<int> &node = step.cnode, &nodepos = step.cnodepos;
        node.assign(static_cast<size_t>(V), -1);
        nodepos.clear();
        for (int i = 0; i < V; i++)
            if (ring_degree(comp[static_cast<size_t>(i)]) >= 3) {
                node[static_cast<size_t>(i)] = static_cast<int>(nodepos.size());
                nodepos.push_back(i);
            }
        const int nb = static_cast<int>(nodepos.size());
        const int C = E - (V - nb);  // each two-bond atom joins two bonds into one chain
        if (nb == 0 || 2 * C > V) return false;
        // (the general search's labels tell the atoms of a cycle apart in
        // its normal order only where no two are alike)
        {
            std::vector<int> &labs = step.cpath;
            labs.resize(static_cast<size_t>(V));
            for (int i = 0; i < V; i++) labs[static_cast<size_t>(i)] = label[static_cast<size_t>(comp[static_cast<size_t>(i)])];
            std::sort(labs.begin(), labs.end());
            if (std::adjacent_find(labs.begin(), labs.end()) != labs.end()) return false;
        }
        std::vector<int> &pos = comppos;
        for (int i = 0; i < V; i++) pos[static_cast<size_t>(comp[static_cast<size_t>(i)])] = i;
        const std::vector<int> &local = localedge;
        // The chains, from each node over each of its bonds not yet walked.
        std::vector<ChainRec> &ch = step.chains;
        std::vector<int> &cof = step.cof, &cidx = step.cidx, &cat = step.catoms, &ced = step.cedgelist;
        std::vector<char> &used = step.cused;
        ch.clear();
        cat.clear();
        ced.clear();
        cof.assign(static_cast<size_t>(V), -1);
        cidx.assign(static_cast<size_t>(V), 0);
        used.assign(static_cast<size_t>(E), 0);
        for (int n = 0; n < nb; n++) {
            const int p = nodepos[static_cast<size_t>(n)];
            for (auto &q : adj[static_cast<size_t>(comp[static_cast<size_t>(p)])]) {
                if (!ringbond[static_cast<size_t>(q.second)]) continue;
                int le = local[static_cast<size_t>(q.second)];
                if (used[static_cast<size_t>(le)]) continue;
                const int k = static_cast<int>(ch.size());
                ChainRec r{};
                r.end[0] = n;
                r.at = static_cast<int>(cat.size());
                r.eat = static_cast<int>(ced.size());
                int prev = p, cur = pos[static_cast<size_t>(q.first)], edge = q.second;
                r.first[0] = cur;
                used[static_cast<size_t>(le)] = 1;
                ced.push_back(le);
                int len = 1;
                while (node[static_cast<size_t>(cur)] < 0) {
                    cat.push_back(cur);
                    cof[static_cast<size_t>(cur)] = k;
                    cidx[static_cast<size_t>(cur)] = len;
                    int nxt = -1, ne = -1;
                    for (auto &w : adj[static_cast<size_t>(comp[static_cast<size_t>(cur)])])
                        if (ringbond[static_cast<size_t>(w.second)] && w.second != edge) nxt = w.first, ne = w.second;
                    if (nxt < 0) return false;
                    le = local[static_cast<size_t>(ne)];
                    used[static_cast<size_t>(le)] = 1;
                    ced.push_back(le);
                    prev = cur;
                    cur = pos[static_cast<size_t>(nxt)];
                    edge = ne;
                    len++;
                }
                r.end[1] = node[static_cast<size_t>(cur)];
                r.first[1] = prev;
                r.len = len;
                ch.push_back(r);
            }
        }
        if (static_cast<int>(ch.size()) != C) return false;
        // Each node's chain ends (chain * 2 + end).
        std::vector<int> &aoff = step.cadjoff, &aj = step.cadj;
        aoff.assign(static_cast<size_t>(nb) + 2, 0);
        for (const ChainRec &r : ch) aoff[static_cast<size_t>(r.end[0]) + 2]++, aoff[static_cast<size_t>(r.end[1]) + 2]++;
        for (int n = 0; n < nb; n++) aoff[static_cast<size_t>(n) + 2] += aoff[static_cast<size_t>(n) + 1];
        aj.resize(2 * static_cast<size_t>(C));
        for (int k = 0; k < C; k++)
            for (int e = 0; e < 2; e++)
                aj[static_cast<size_t>(aoff[static_cast<size_t>(ch[static_cast<size_t>(k)].end[e]) + 1]++)] = 2 * k + e;
        // (aoff[n] .. aoff[n + 1]: node n's ends)
        const int NN = nb + 1;  // the nodes and a start inside a chain
        std::vector<int> &dist = step.cdist, &pnode = step.cpnode, &pend = step.cpend, &depth = step.cdepth,
                         &branch = step.cbranch, &entry = step.centry;
        std::vector<uint64_t> &sum = step.csum;
        sum.resize(static_cast<size_t>(NN));
        std::vector<int> &stamp = step.cstamp;
        stamp.assign(static_cast<size_t>(C), 0);
        int stamped = 0;
        std::vector<char> &done = step.cdone;
        std::vector<uint64_t> &heap = step.cheap;
        // (per chain end of a node, as aj lists them: the other end's node
        // and the chain's length)
        std::vector<int> &aother = step.cadjo, &alen = step.cadjl;
        aother.resize(aj.size());
        alen.resize(aj.size());
        for (size_t t = 0; t < aj.size(); t++) {
            const ChainRec &r = ch[static_cast<size_t>(aj[t] >> 1)];
            aother[t] = r.end[1 - (aj[t] & 1)];
            alen[t] = r.len;
        }
        dist.resize(static_cast<size_t>(NN));
        pnode.resize(static_cast<size_t>(NN));
        pend.resize(static_cast<size_t>(NN));
        depth.resize(static_cast<size_t>(NN));
        branch.resize(static_cast<size_t>(NN));
        entry.resize(static_cast<size_t>(NN));
        done.resize(static_cast<size_t>(NN));
        ChainCycleSet &seen = step.cseen;
        seen.clear();
        bool apart = true;  // no two atoms tied where routes part
        // The choices the keys made between routes of one length: the two
        // atoms compared each time, the one taken first; open: a choice
        // they did not make alone.
        std::vector<int> &chose = step.cchose, &chosed = step.cchosed, &chosen = step.cchosen;
        std::vector<char> &chosetwo = step.cchosetwo;
        chose.clear();
        chosed.clear();
        chosen.clear();
        chosetwo.clear();
        std::vector<uint8_t> &cmpv = step.ccmp;
        cmpv.resize(static_cast<size_t>(NN));
        uint8_t *const cmp = cmpv.data();
        bool open = false;
        int partx = -1, party = -1;  // the atoms first_route compared last
        // Two chains past the real ones: the halves of a start's chain.
        ChainRec half[2];
        int inside = -1;  // the chain the start is inside, if any
        auto rec = [&](int k) -> const ChainRec & { return k < C ? ch[static_cast<size_t>(k)] : half[k - C]; };
        // The starts: the nodes, each followed by the inner positions of
        // the chains whose later end it is, in order along each chain, so
        // that the trees of a chain's end nodes are mostly among the last
        // few node starts' (kept in ctnode ..).  (The cycles are sorted
        // afterwards and any two that tie send the component to the general
        // search, so the order they are met in decides nothing.)  Along a
        // chain the tree changes at few starts: a start whose tree (each
        // node's parent and entering chain end) is that of the start before
        // it in its chain closes the same cycles, and is not looked at
        // again.
        std::vector<int> &order = step.corder;
        {
            std::vector<std::pair<int, int>> &when = step.cwhen;
            when.clear();
            for (int k = 0; k < C; k++)
                if (ch[static_cast<size_t>(k)].len > 1)
                    when.emplace_back(std::max(ch[static_cast<size_t>(k)].end[0], ch[static_cast<size_t>(k)].end[1]), k);
            std::sort(when.begin(), when.end());
            order.resize(static_cast<size_t>(V));
            size_t o = 0, w = 0;
            for (int n = 0; n < nb; n++) {
                order[o++] = nodepos[static_cast<size_t>(n)];
                for (; w < when.size() && when[w].first == n; w++) {
                    const ChainRec &r = ch[static_cast<size_t>(when[w].second)];
                    for (int i = 0; i + 1 < r.len; i++) order[o++] = cat[static_cast<size_t>(r.at + i)];
                }
            }
        }
        std::vector<int> &tnode = step.ctnode, &tdist = step.ctdist, &tpnode = step.ctpnode, &tpend = step.ctpend;
        std::vector<uint64_t> &tsum = step.ctsum;
        tnode.assign(kNodeTrees, -1);
        for (std::vector<int> *v : {&tdist, &tpnode, &tpend}) v->resize(kNodeTrees * static_cast<size_t>(NN));
        std::vector<uint8_t> &tcmp = step.ctcmp;
        tcmp.resize(kNodeTrees * static_cast<size_t>(NN));
        tsum.resize(kNodeTrees * static_cast<size_t>(NN));
        size_t tnext = 0;  // the slot the next node start's tree takes
        int sided = -1;  // the chain whose ends' trees are grown
        // A tree's arrays per node: distance, parent, entering chain end,
        // depth, first position of the entering chain, the start's
        // neighbour it is reached through, route sum, whether taken (none:
        // all are) and the choices made there; its heap.  M is the start's
        // own; ends and whole the trees from a chain's two ends.
        struct TreeAt {
            int *dist, *pnode, *pend, *depth, *entry, *branch;
            uint64_t *sum;
            char *done;
            uint8_t *cmp;
            std::vector<uint64_t> *heap;
        };
        const TreeAt M{dist.data(), pnode.data(), pend.data(), depth.data(), entry.data(), branch.data(), sum.data(), done.data(), cmp, &heap};
        TreeAt ends[2], whole[2];
        for (int e = 0; e < 2; e++) {
            for (std::vector<int> *v : {&step.cadist[e], &step.capnode[e], &step.capend[e], &step.cadepth[e], &step.caentry[e], &step.cabranch[e]})
                v->resize(static_cast<size_t>(NN));
            step.casum[e].resize(static_cast<size_t>(NN));
            step.cadone[e].resize(static_cast<size_t>(NN));
            step.cacmp[e].resize(static_cast<size_t>(NN));
            ends[e] = TreeAt{step.cadist[e].data(), step.capnode[e].data(), step.capend[e].data(), step.cadepth[e].data(),
                             step.caentry[e].data(), step.cabranch[e].data(), step.casum[e].data(), step.cadone[e].data(),
                             step.cacmp[e].data(), &step.caheap[e]};
            whole[e] = ends[e];
            whole[e].done = nullptr;
        }
        for (int t = 0; t < V && apart; t++) {
            const int si = order[static_cast<size_t>(t)];
            int root = node[static_cast<size_t>(si)];
            inside = -1;
            if (root < 0) {
                root = nb;
                inside = cof[static_cast<size_t>(si)];
                const ChainRec &c = ch[static_cast<size_t>(inside)];
                const int i = cidx[static_cast<size_t>(si)];
                const int *a = cat.data() + c.at;
                half[0] = ChainRec{{root, c.end[0]}, {i == 1 ? nodepos[static_cast<size_t>(c.end[0])] : a[i - 2], i == 1 ? si : a[0]}, i, i, 0};
                half[1] = ChainRec{{root, c.end[1]},
                                   {i == c.len - 1 ? nodepos[static_cast<size_t>(c.end[1])] : a[i], i == c.len - 1 ? si : a[c.len - 2]},
                                   c.len - i, i, 0};
            }
            // Which of two routes to a node tree T takes: 1 the first (from
            // node a over end ea), -1 the second, 0 not told apart.
            auto first_route = [&](const TreeAt &T, int a, int ea, int b, int eb) {
                int ca = rec(ea >> 1).first[ea & 1], cb = rec(eb >> 1).first[eb & 1];
                while (T.depth[a] > T.depth[b]) ca = T.entry[a], a = T.pnode[a];
                while (T.depth[b] > T.depth[a]) cb = T.entry[b], b = T.pnode[b];
                while (a != b) {
                    ca = T.entry[a], a = T.pnode[a];
                    cb = T.entry[b], b = T.pnode[b];
                }
                const int x = comp[static_cast<size_t>(ca)], y = comp[static_cast<size_t>(cb)];
                partx = x, party = y;
                return ca == cb ? 0 : atom_less(x, y) ? 1 : atom_less(y, x) ? -1 : 0;
            };
            // (the choice between two routes of one length to node o: the
            // atoms that chose noted; not told apart, marked in tie, else
            // the search ends)
            // (a node start's tree is the start's own; one from a chain's
            // end is a start's from a place one or more bonds on)
            auto choose = [&](const TreeAt &T, int n, int ke, int o, char *tie) {
                const int w = first_route(T, n, ke, T.pnode[o], T.pend[o]);
                if (T.cmp[o] < 2) T.cmp[o]++;
                if (w != 0) {
                    chose.push_back(w > 0 ? partx : party);
                    chose.push_back(w > 0 ? party : partx);
                    chosed.push_back(2 * (T.dist[o] + (tie ? 1 : 0)));
                    chosen.push_back(o);
                    chosetwo.push_back(0);
                }
                if (w == 0) {
                    open = true;
                    if (tie) tie[o] = 1;
                    else apart = false;
                }
                if (w > 0) T.pnode[o] = n, T.pend[o] = ke;
            };
            // The tree T from top over the chains but skip (a real chain, or
            // -1): each node's distance, parent and entering chain end.
            // Routes not told apart end the search, or, given tie, mark the
            // node they meet at.  seed starts it, settle takes its nearest
            // queued node and relaxes the chains from there.  Given other (a
            // tree that has taken every node nearer its top than the one T
            // takes), a node farther by more than slack from T's top than
            // from other's is taken but not gone on from.
            auto seed = [&](const TreeAt &T, int top) {
                std::fill(T.dist, T.dist + NN, INT32_MAX);
                std::fill(T.done, T.done + NN, 0);
                std::fill(T.cmp, T.cmp + NN, 0);
                T.dist[top] = 0;
                T.sum[top] = 0;
                T.pnode[top] = -1;
                T.pend[top] = -1;
                T.depth[top] = 0;
                T.heap->clear();
                T.heap->push_back(static_cast<uint64_t>(top));
            };
            auto settle = [&](const TreeAt &T, int top, int skip, char *tie, const TreeAt *other, int64_t slack) __attribute__((always_inline)) {
                std::vector<uint64_t> &hp = *T.heap;
                auto greater = [](uint64_t x, uint64_t y) { return x > y; };
                std::pop_heap(hp.begin(), hp.end(), greater);
                const int d = static_cast<int>(hp.back() >> 32), n = static_cast<int>(hp.back() & 0xffffffffu);
                hp.pop_back();
                if (T.done[n]) return;
                T.done[n] = 1;
                if (n != top) {
                    const int pn = T.pnode[n], pe = T.pend[n];
                    T.depth[n] = T.depth[pn] + 1;
                    T.entry[n] = rec(pe >> 1).first[pe & 1];
                    T.branch[n] = pn == top ? T.entry[n] : T.branch[pn];
                    T.sum[n] = T.sum[pn] + ((pe >> 1) < C ? ChainCycleSet::value(pe >> 1) : 0);
                }
                if (other && (!other->done || other->done[n]) && other->dist[n] + slack < d) return;
                // (over chain end ke to node o, len bonds on)
                auto relax = [&](int ke, int o, int len) __attribute__((always_inline)) {
                    if ((ke >> 1) == skip || T.done[o]) return;
                    const int nd = d + len;
                    if (nd < T.dist[o]) {
                        // (a node met again nearer is queued again; the
                        // farther entry is passed over once it is done)
                        hp.push_back(static_cast<uint64_t>(nd) << 32 | static_cast<uint32_t>(o));
                        std::push_heap(hp.begin(), hp.end(), greater);
                        T.dist[o] = nd;
                        T.pnode[o] = n;
                        T.pend[o] = ke;
                    } else if (nd == T.dist[o]) {
                        choose(T, n, ke, o, tie);
                    }
                };
                if (n == nb) {
                    relax(2 * C, half[0].end[1], half[0].len);
                    relax(2 * (C + 1), half[1].end[1], half[1].len);
                } else {
                    for (int t = aoff[static_cast<size_t>(n)]; t < aoff[static_cast<size_t>(n) + 1]; t++)
                        relax(aj[static_cast<size_t>(t)], aother[static_cast<size_t>(t)], alen[static_cast<size_t>(t)]);
                }
            };
            auto grow = [&](const TreeAt &T, int top, int skip, char *tie) {
                seed(T, top);
                while (!T.heap->empty() && apart) settle(T, top, skip, tie, nullptr, 0);
            };
            if (inside < 0) {
                const size_t pairsat = chosen.size();
                grow(M, root, -1, nullptr);
                if (!apart) break;
                for (size_t q = pairsat; q < chosen.size(); q++) chosetwo[q] = cmp[chosen[q]] == 1;
                const size_t at = tnext * static_cast<size_t>(NN);
                tnode[tnext] = root;
                std::copy(dist.begin(), dist.end(), tdist.begin() + static_cast<long>(at));
                std::copy(pnode.begin(), pnode.end(), tpnode.begin() + static_cast<long>(at));
                std::copy(pend.begin(), pend.end(), tpend.begin() + static_cast<long>(at));
                std::copy(sum.begin(), sum.end(), tsum.begin() + static_cast<long>(at));
                std::copy(cmpv.begin(), cmpv.end(), tcmp.begin() + static_cast<long>(at));
                tnext = tnext + 1 < kNodeTrees ? tnext + 1 : 0;
            } else {
                // A start inside a chain reaches each node over one of the
                // chain's halves, then as the tree from that end in the
                // graph without the chain does; the nearer end takes it,
                // and where both are as near, the start's own neighbour
                // that comes first in the search's order.  The two trees
                // are made once for all the chain's inner starts.
                const ChainRec &c = ch[static_cast<size_t>(inside)];
                const bool first = inside != sided;
                // Node n is on end e's side at some start of the chain only
                // where d_e(n) <= d_o(n) + len - 2 (o the other end, both
                // distances without the chain), and then so is every node of
                // each of its shortest routes from e, whose distances from
                // the two ends differ by no more.  Such a node's routes over
                // the chain, of len + d_o(n), are longer by 2 or more, so its
                // tree from e without the chain is e's own tree, a node
                // start's, with the chain: the same routes met in the same
                // order, the same atoms compared (and the pairs noted there).
                // A node off e's side has there a distance of d_o(n) + len - 1
                // or more, from either tree, and so stays off it.  The trees
                // of node starts no longer kept are grown without the chain.
                if (first) {
                    sided = inside;
                    bool grown[2] = {false, false};
                    for (int e = 0; e < 2; e++) {
                        step.catie[e].assign(static_cast<size_t>(NN), 0);
                        const int top = c.end[e];
                        size_t slot = 0;
                        while (slot < kNodeTrees && tnode[slot] != top) slot++;
                        grown[e] = slot == kNodeTrees;
                        if (grown[e]) continue;
                        const long at = static_cast<long>(slot * static_cast<size_t>(NN));
                        std::copy(tcmp.begin() + at, tcmp.begin() + at + NN, step.cacmp[e].begin());
                        std::copy(tdist.begin() + at, tdist.begin() + at + NN, step.cadist[e].begin());
                        std::copy(tpnode.begin() + at, tpnode.begin() + at + NN, step.capnode[e].begin());
                        std::copy(tpend.begin() + at, tpend.begin() + at + NN, step.capend[e].begin());
                        std::copy(tsum.begin() + at, tsum.begin() + at + NN, step.casum[e].begin());
                    }
                    // Those grown go side by side, each node taken from the
                    // two in order of distance.  A node farther from e than
                    // the bound above, once the other tree has taken it, is
                    // not gone on from: every node whose tree from e is then
                    // missed or differs (its distance, parent, choices) is
                    // off e's side too, and the nodes on it have the tree a
                    // whole search gives them.
                    if (grown[0] || grown[1]) {
                        const int64_t slack = static_cast<int64_t>(c.len) - 2;
                        for (int e = 0; e < 2; e++)
                            if (grown[e]) seed(ends[e], c.end[e]);
                        const TreeAt *oth[2] = {grown[1] ? &ends[1] : &whole[1], grown[0] ? &ends[0] : &whole[0]};
                        for (;;) {
                            const std::vector<uint64_t> &h0 = *ends[0].heap, &h1 = *ends[1].heap;
                            int e = grown[0] && !h0.empty() ? 0 : -1;
                            if (grown[1] && !h1.empty() && (e < 0 || h1.front() < h0.front())) e = 1;
                            if (e < 0) break;
                            settle(ends[e], c.end[e], inside, step.catie[e].data(), oth[e], slack);
                        }
                    }
                }
                // Along the chain a node changes side once: the end of half
                // length i reaches it first while 2i < thr = len + d1 - d0,
                // the other end while 2i > thr, and at 2i = thr the start's
                // neighbour that comes first in the search's order decides.
                // So the sides are set at the chain's first start, and each
                // later start changes those of the nodes whose threshold it
                // passes.
                const int i = cidx[static_cast<size_t>(si)];
                const int L = c.len;
                const int *a = cat.data() + c.at;
                std::vector<int64_t> &thr = step.cthr;
                std::vector<char> &side = step.cside;
                std::vector<std::pair<int, int>> &flips = step.cflips;
                // (which end's half a node tied at 2j = thr goes over: -1
                // where the start's neighbours are not told apart)
                auto near_at = [&](int j) {
                    const int p0 = j == 1 ? nodepos[static_cast<size_t>(c.end[0])] : a[j - 2];
                    const int p1 = j == L - 1 ? nodepos[static_cast<size_t>(c.end[1])] : a[j];
                    const int x = comp[static_cast<size_t>(p0)], y = comp[static_cast<size_t>(p1)];
                    return p0 == p1 ? -1 : atom_less(x, y) ? 0 : atom_less(y, x) ? 1 : -1;
                };
                auto side_at = [&](int n, int j) {
                    const int64_t tw = 2 * static_cast<int64_t>(j);
                    return tw < thr[static_cast<size_t>(n)] ? 0 : tw > thr[static_cast<size_t>(n)] ? 1 : near_at(j);
                };
                // Node n on side e; whether its parent or entering end changed.
                auto put = [&](int n, int e) {
                    const bool atend = n == c.end[e];
                    const int pn = atend ? root : step.capnode[e][static_cast<size_t>(n)];
                    const int pe = atend ? 2 * (C + e) : step.capend[e][static_cast<size_t>(n)];
                    const bool moved = pnode[static_cast<size_t>(n)] != pn || pend[static_cast<size_t>(n)] != pe;
                    pnode[static_cast<size_t>(n)] = pn;
                    pend[static_cast<size_t>(n)] = pe;
                    side[static_cast<size_t>(n)] = static_cast<char>(e);
                    return moved;
                };
                bool moved = false;
                if (first) {
                    // Every side a node takes at some start of the chain must
                    // be of a route its end's tree told apart from the others.
                    thr.resize(static_cast<size_t>(nb));
                    side.resize(static_cast<size_t>(nb));
                    flips.clear();
                    for (int n = 0; n < nb && apart; n++) {
                        const int d0 = step.cadist[0][static_cast<size_t>(n)], d1 = step.cadist[1][static_cast<size_t>(n)];
                        if (d0 == INT32_MAX && d1 == INT32_MAX) {
                            apart = false;
                            break;
                        }
                        // (a node one end's tree did not reach, past nodes it
                        // did not go on from, is on the other end's side at
                        // every start: 0 puts it on end 1's, 2 len on end 0's)
                        const int64_t tw = d0 == INT32_MAX ? 0 : d1 == INT32_MAX ? 2 * static_cast<int64_t>(L) : static_cast<int64_t>(L) + d1 - d0;
                        thr[static_cast<size_t>(n)] = tw;
                        const bool tie0 = step.catie[0][static_cast<size_t>(n)], tie1 = step.catie[1][static_cast<size_t>(n)];
                        if ((tie0 && tw > 2) || (tie1 && tw < 2 * static_cast<int64_t>(L - 1))) apart = false;
                        if (tw % 2 == 0 && tw >= 2 && tw <= 2 * static_cast<int64_t>(L - 1)) {
                            // (the start's two neighbours there, the nearer first)
                            const int j = static_cast<int>(tw / 2), e = near_at(j);
                            if (tie0 || tie1 || e < 0) apart = false;
                            const int p0 = j == 1 ? nodepos[static_cast<size_t>(c.end[0])] : a[j - 2];
                            const int p1 = j == L - 1 ? nodepos[static_cast<size_t>(c.end[1])] : a[j];
                            chose.push_back(comp[static_cast<size_t>(e == 0 ? p0 : p1)]);
                            chose.push_back(comp[static_cast<size_t>(e == 0 ? p1 : p0)]);
                            // (its only two routes from the start: the one
                            // over each end, where neither end's tree chose
                            // between routes to it)
                            chosed.push_back(static_cast<int>(2 * j + 2 * static_cast<int64_t>(d0)));
                            chosen.push_back(n);
                            chosetwo.push_back(step.cacmp[0][static_cast<size_t>(n)] == 0 && step.cacmp[1][static_cast<size_t>(n)] == 0);
                        }
                        if (!apart) break;
                        put(n, side_at(n, 1));
                        // (the starts j > 1 where its side may change: those
                        // with 2j - 2 <= thr <= 2j)
                        const int64_t lo = std::max<int64_t>(2, (tw + 1) / 2), hi = std::min<int64_t>(L - 1, tw / 2 + 1);
                        for (int64_t j = lo; j <= hi; j++) flips.emplace_back(static_cast<int>(j), n);
                    }
                    std::sort(flips.begin(), flips.end());
                    step.cflipat = 0;
                    moved = true;
                } else {
                    for (size_t &f = step.cflipat; f < flips.size() && flips[f].first <= i; f++)
                        moved = put(flips[f].second, side_at(flips[f].second, i)) || moved;
                }
                if (!apart) break;
                if (!moved) continue;
                // The tree's distances, route sums and branches for the scan.
                const int h0 = half[0].first[0], h1 = half[1].first[0];
                const int64_t off[2] = {i, L - i};
                for (int n = 0; n < nb; n++) {
                    const int e = side[static_cast<size_t>(n)];
                    dist[static_cast<size_t>(n)] = static_cast<int>(off[e] + step.cadist[e][static_cast<size_t>(n)]);
                    sum[static_cast<size_t>(n)] = step.casum[e][static_cast<size_t>(n)];
                    branch[static_cast<size_t>(n)] = e == 0 ? h0 : h1;
                }
                dist[static_cast<size_t>(root)] = 0;
                pnode[static_cast<size_t>(root)] = -1;
                pend[static_cast<size_t>(root)] = -1;
                sum[static_cast<size_t>(root)] = 0;
            }
            if (!apart) break;
            // The cycles the tree closes over the chains it does not enter
            // a node by.
            const int last = inside >= 0 ? C + 2 : C;
            for (int k = 0; k < last; k++) {
                if (k == inside) continue;
                const ChainRec &r = rec(k);
                const int u = r.end[0], v = r.end[1];
                if ((v != root && pend[static_cast<size_t>(v)] >> 1 == k) || (u != root && pend[static_cast<size_t>(u)] >> 1 == k)) continue;
                if (u != root && v != root && branch[static_cast<size_t>(u)] == branch[static_cast<size_t>(v)]) continue;
                // The cycle's chains: k, those of the two routes, and the
                // start's own chain (split in the halves) where it is inside
                // one; each once, the routes parting at the start.
                auto each_chain = [&](auto f) {
                    if (k < C) f(k);
                    if (inside >= 0) f(inside);
                    for (int x : {u, v})
                        for (; x != root; x = pnode[static_cast<size_t>(x)])
                            if (const int j = pend[static_cast<size_t>(x)] >> 1; j < C) f(j);
                };
                const int size = dist[static_cast<size_t>(u)] + dist[static_cast<size_t>(v)] + r.len;
                const uint64_t h = sum[static_cast<size_t>(u)] + sum[static_cast<size_t>(v)] +
                                   (k < C ? ChainCycleSet::value(k) : 0) +
                                   (inside >= 0 ? ChainCycleSet::value(inside) : 0);
                const bool met = seen.holds(h, size, [&](const int *js, size_t nj) {
                    ++stamped;
                    for (size_t t = 0; t < nj; t++) stamp[static_cast<size_t>(js[t])] = stamped;
                    size_t same = 0;
                    bool all = true;
                    each_chain([&](int j) {
                        same++;
                        all = all && stamp[static_cast<size_t>(j)] == stamped;
                    });
                    return all && same == nj;
                });
                if (met) continue;
                seen.insert(h, size);
                each_chain([&](int j) { seen.add_chain(j); });
            }
        }
        if (!apart) return false;
        // The cycles by size; those of each size made and sorted in ring
        // order, then taken while independent, up to the last size the
        // basis needs (the larger ones are not made).
        std::vector<int> &bysize = step.cpath;
        bysize.resize(seen.count());
        for (size_t t = 0; t < bysize.size(); t++) bysize[t] = static_cast<int>(t);
        std::sort(bysize.begin(), bysize.end(), [&](int x, int y) {
            return seen.size(x) != seen.size(y) ? seen.size(x) < seen.size(y) : x < y;
        });
        std::vector<Cand> &cands = k_.cands;
        give_back_all(cands);
        BandRows elim(k_.rowbits, k_.bandvec, k_.bandrows, k_.pivot, k_.pivrow, E);
        elim.clear();
        const size_t from = out.size();
        bool told = true;  // no two of the cycles looked at tie
        size_t looked = 0;  // the cycles of the sizes looked at
        for (size_t g = 0; g < bysize.size() && elim.rank() < mu && told;) {
            size_t end = g;
            while (end < bysize.size() && seen.size(bysize[end]) == seen.size(bysize[g])) end++;
            looked += end - g;
            for (size_t t = g; t < end; t++) cands.push_back(chain_cycle(seen, bysize[t]));
            std::sort(cands.begin(), cands.end(), [&](const Cand &x, const Cand &y) { return cand_less(x, y); });
            for (size_t t = 0; t < cands.size() && elim.rank() < mu; t++) {
                if (t + 1 < cands.size() && !cand_less(cands[t], cands[t + 1])) {
                    told = false;
                    break;
                }
                if (elim.add(cands[t].edges)) out.push_back(std::move(cands[t]));
            }
            give_back_all(cands);
            g = end;
        }
        if (!told || elim.rank() < mu) {
            for (size_t t = from; t < out.size(); t++) give_back(out[t]);
            out.resize(from);
            return false;
        }
        // The keys chose only between routes of one length, each time from
        // the order of two atoms (the trees take the route first in that
        // order, which orders routes as words, so the chosen one is first
        // by the pairs compared), and every cycle of each size looked at
        // went into the basis, so no order between them picked any.  A pass
        // whose keys order each pair alike then finds the same trees and
        // these cycles again: they are kept for it, with the pairs.
        if (!open && looked == out.size() - from) {
            // A choice between routes to a node at distance d from a start
            // changes only cycles through both, of 2d atoms or more, and of
            // exactly 2d only the one its routes close, where they were its
            // only two: that is the same whichever is taken.  So only the
            // pairs that chose for smaller cycles than the basis's largest,
            // or for as large ones between more routes, must be ordered
            // alike.
            int lmax = 0;
            for (size_t t = from; t < out.size(); t++) lmax = std::max(lmax, static_cast<int>(out[t].atoms.size()));
            std::vector<int> &need = step.cneed;
            need.clear();
            for (size_t q = 0; q < chosed.size(); q++)
                if (chosed[q] < lmax || (chosed[q] == lmax && !chosetwo[q])) {
                    need.push_back(chose[2 * q]);
                    need.push_back(chose[2 * q + 1]);
                }
            keep_basis(comp, out, from, false, &need);
        }
        return true;
    }

    // A cycle of the search over chains from its chains: the atoms in order
    // round it (from one chain to the next it meets at each end) and its
    // edges.
    Cand chain_cycle(const ChainCycleSet &seen, int entry) {
        const std::vector<ChainRec> &ch = step.chains;
        const std::vector<int> &cat = step.catoms, &ced = step.cedgelist, &nodepos = step.cnodepos,
                               &aoff = step.cadjoff, &aj = step.cadj, &comp = step.comp;
        std::vector<int> &stamp = step.cstamp;
        // (a chain of the cycle not yet walked holds -1)
        const int *js = seen.chains(entry);
        const size_t nj = seen.nchains(entry);
        for (size_t t = 0; t < nj; t++) stamp[static_cast<size_t>(js[t])] = -1;
        Cand c = take_cand();
        int k = js[0], e = 0;
        for (size_t t = 0; t < nj; t++) {
            const ChainRec &r = ch[static_cast<size_t>(k)];
            stamp[static_cast<size_t>(k)] = 0;
            c.atoms.push_back(comp[static_cast<size_t>(nodepos[static_cast<size_t>(r.end[e])])]);
            const int *a = cat.data() + r.at;
            if (e == 0)
                for (int i = 0; i < r.len - 1; i++) c.atoms.push_back(comp[static_cast<size_t>(a[i])]);
            else
                for (int i = r.len - 1; i-- > 0;) c.atoms.push_back(comp[static_cast<size_t>(a[i])]);
            c.edges.insert(c.edges.end(), ced.begin() + r.eat, ced.begin() + r.eat + r.len);
            // The next chain of the cycle at the far end.
            const int x = r.end[1 - e];
            for (int q = aoff[static_cast<size_t>(x)]; q < aoff[static_cast<size_t>(x) + 1]; q++) {
                const int ke = aj[static_cast<size_t>(q)];
                if (stamp[static_cast<size_t>(ke >> 1)] == -1) {
                    k = ke >> 1;
                    e = ke & 1;
                    break;
                }
            }
        }
        return c;
    }

    // ---- ring objects -----------------------------------------------------

    // Normalised order: lowest label first, then its lower-labelled neighbour.
    void normalise(std::vector<int> &cyc) const {
        const size_t n = cyc.size();
        const int32_t *const lab = label.data();
        const int *const c = cyc.data();
        size_t m = 0;
        int32_t least = n ? lab[c[0]] : 0;
        for (size_t i = 1; i < n; i++)
            if (lab[c[i]] < least) least = lab[c[m = i]];
        std::rotate(cyc.begin(), cyc.begin() + static_cast<long>(m), cyc.end());
        if (n > 2 && lab[c[n - 1]] < lab[c[1]]) std::reverse(cyc.begin() + 1, cyc.end());
    }

    void add_ring(std::vector<int> cyc, uint64_t type) {
        normalise(cyc);
        int id = static_cast<int>(rings.size());
        std::vector<std::pair<int, int>> *const per = atomrings.data();
        for (size_t i = 0; i < cyc.size(); i++) per[cyc[i]].push_back({id, static_cast<int>(i)});
        rings.push_back(std::move(cyc));
        types.push_back(type);
    }

    // The rings are indexed when first looked for: most constructions never
    // ask (no atom in two rings).
    mutable size_t indexed_ = 0;  // rings in the index
    bool has_ring(const std::vector<int> &cyc) const { return find_ring(cyc) >= 0; }
    // The ring of the same cyclic sequence as cyc, -1 when none (the list
    // never holds one twice).
    int find_ring(const std::vector<int> &cyc) const {
        for (; indexed_ < rings.size(); indexed_++) {
            canonical(rings[indexed_], seqb);
            ringindex.insert(sequence_hash(seqb), static_cast<int>(indexed_));
        }
        canonical(cyc, seqa);
        return ringindex.find(sequence_hash(seqa), [&](int r) {
            canonical(rings[static_cast<size_t>(r)], seqb);
            return seqb == seqa;
        });
    }

    // Whether some ring holds a, c, b as consecutive atoms.
    bool triple_held(int a, int c, int b) const {
        for (auto [r, at] : atomrings[static_cast<size_t>(c)]) {
            const auto &cyc = rings[static_cast<size_t>(r)];
            const size_t n = cyc.size(), i = static_cast<size_t>(at);
            int p = cyc[i ? i - 1 : n - 1], q = cyc[i + 1 < n ? i + 1 : 0];
            if ((p == a && q == b) || (p == b && q == a)) return true;
        }
        return false;
    }

    // The size of the largest ring holding the bond from c to each atom of
    // nb (-1: none), into sizes: largest_ring_with_pair for them all.
    void largest_rings_at(int c, const std::vector<int> &nb, std::vector<int> &sizes) const {
        sizes.assign(nb.size(), -1);
        for (auto [r, at] : atomrings[static_cast<size_t>(c)]) {
            const auto &cyc = rings[static_cast<size_t>(r)];
            const size_t n = cyc.size(), i = static_cast<size_t>(at);
            const int p = cyc[i ? i - 1 : n - 1], q = cyc[i + 1 < n ? i + 1 : 0];
            for (size_t k = 0; k < nb.size(); k++)
                if (nb[k] == p || nb[k] == q) sizes[k] = std::max(sizes[k], static_cast<int>(n));
        }
    }

    // A smaller ring all of whose atoms lie in cyc.
    std::vector<unsigned> &markatom = k_.markatom, &markring = k_.markring;
    unsigned &stamp = k_.stamp;
    // Room for n more stamps, none of which a mark holds yet: the marks are
    // kept from one construction to the next, so where the count would
    // come round they are all cleared first (asked for before any stamp of
    // the use is given out).
    void reserve_stamps(size_t n) const {
        if (stamp <= std::numeric_limits<unsigned>::max() - n) return;
        std::fill(markatom.begin(), markatom.end(), 0u);
        std::fill(markring.begin(), markring.end(), 0u);
        std::fill(k_.markenv.begin(), k_.markenv.end(), 0u);
        stamp = 0;
    }
    unsigned fresh_stamp() const { return ++stamp; }
    bool contains_smaller_ring(const std::vector<int> &cyc) const {
        if (markatom.size() < atoms.size()) markatom.resize(atoms.size(), 0);
        if (markring.size() < rings.size()) markring.resize(rings.size(), 0);
        reserve_stamps(1);
        const unsigned t = fresh_stamp();
        for (int a : cyc) markatom[static_cast<size_t>(a)] = t;
        for (int a : cyc)
            for (const auto &ra : atomrings[static_cast<size_t>(a)]) {
                const int r = ra.first;
                if (markring[static_cast<size_t>(r)] == t) continue;
                markring[static_cast<size_t>(r)] = t;
                const auto &o = rings[static_cast<size_t>(r)];
                if (o.size() >= cyc.size()) continue;
                bool all = true;
                for (int x : o)
                    if (markatom[static_cast<size_t>(x)] != t) {
                        all = false;
                        break;
                    }
                if (all) return true;
            }
        return false;
    }

    // The shortest path from a to b over ring bonds of ring atoms, not
    // through c and not over the bonds c-a and c-b, of at most maxatoms
    // atoms, appended to cyc (a .. b); false when there is none.  Of the
    // shortest paths the first with its atoms in key order position by
    // position is taken (the first a breadth-first search over simple
    // paths, queueing each atom's neighbours in key order, meets), read off
    // the distances to b.  (The triple step asks only for triples no ring
    // of the list holds, so no path closes a ring already there.)
    std::vector<int> &pdist = k_.pdist;  // distance to b, -1 unreached
    std::vector<int> &pqueue = k_.pqueue;
    std::vector<char> &pfollow = k_.pfollow;

    // Whether atom w may be on a path of the triple search at all.
    bool path_atom(int w, int c) const { return w != c && ringatom[static_cast<size_t>(w)]; }

    [[gnu::noinline]] bool triple_path(int a, int c, int b, int maxatoms, std::vector<int> &cyc) const {
        if (a == b || !path_atom(a, c) || !path_atom(b, c)) return false;
        const int reach = maxatoms - 2;  // longest distance of the atom after a
        if (reach < 0) return false;
        const size_t n = atoms.size();
        if (pdist.size() < n) {
            pdist.assign(n, -1);
            pfollow.assign(n, 0);
        }
        // The atoms that may follow a: its ring neighbours but c.
        char *const follow = pfollow.data();
        const auto anb = adj[static_cast<size_t>(a)];
        for (auto &p : anb)
            if (ringbond[static_cast<size_t>(p.second)] && p.first != c) follow[p.first] = 1;
        // Distances to b over the atoms but a and c (each atom queued once
        // at most; the queue is also the list of those to reset).  The atom
        // after a is one of a's neighbours nearest to b, and each atom after
        // it one nearer: the distances are needed up to the nearest layer
        // that holds such a neighbour, and the search ends with that layer.
        if (pqueue.size() < n) pqueue.resize(n);
        int *const queue = pqueue.data();
        int *const dist = pdist.data();
        size_t qn = 0;
        // (a and c count as reached, so the search passes them by)
        constexpr int kPassed = std::numeric_limits<int>::max();
        dist[a] = dist[c] = kPassed;
        dist[b] = 0;
        queue[qn++] = b;
        int layer = follow[b] ? 0 : -1;  // the nearest layer with a neighbour of a to follow
        for (size_t q = 0; q < qn; q++) {
            const int u = queue[q];
            const int du = dist[u];
            if (layer >= 0 && du >= layer) break;
            if (du >= reach) continue;
            for (auto &p : adj[static_cast<size_t>(u)]) {
                const int w = p.first;
                // (both ends of a ring bond are ring atoms)
                if (!ringbond[static_cast<size_t>(p.second)] || dist[w] >= 0) continue;
                dist[w] = du + 1;
                queue[qn++] = w;
                if (layer < 0 && follow[w]) layer = du + 1;
            }
        }
        // The atom after a: nearest to b, then first in key order; then on
        // along the first atom in key order one step nearer.
        auto next_of = [&](int u, int want, bool first) {
            int best = -1;
            for (auto &p : adj[static_cast<size_t>(u)]) {
                const int w = p.first;
                if (!ringbond[static_cast<size_t>(p.second)] || w == c || w == a) continue;
                const int d = dist[w];
                if (d < 0) continue;
                if (first) {
                    if (best < 0 || d < dist[best] || (d == dist[best] && atom_less(w, best))) best = w;
                } else if (d == want && (best < 0 || atom_less(w, best))) {
                    best = w;
                }
            }
            return best;
        };
        int v = next_of(a, 0, true);
        const bool found = v >= 0;
        if (found) {
            // (a, v and one atom for each step nearer to b: the length is
            // known, and the atoms are written in place)
            const size_t at = cyc.size();
            cyc.resize(at + 2 + static_cast<size_t>(dist[v]));
            int *out = cyc.data() + at;
            *out++ = a;
            *out++ = v;
            while (v != b) {
                v = next_of(v, dist[v] - 1, false);
                *out++ = v;
            }
        }
        for (size_t k = 0; k < qn; k++) dist[queue[k]] = -1;
        dist[a] = dist[c] = -1;
        for (auto &p : anb) follow[p.first] = 0;
        return found;
    }

    // The ring neighbours of atom c, in the order of the list it has.
    void ring_neighbours(int c, std::vector<int> &nb) const {
        const auto all = adj[static_cast<size_t>(c)];
        nb.resize(all.size());
        size_t k = 0;
        for (auto &p : all)
            if (ringbond[static_cast<size_t>(p.second)]) nb[k++] = p.first;
        nb.resize(k);
    }
    // visit(pass, c, nb) for the ring atoms c of `order` that lie in two or
    // more rings, in two passes, with c's ring neighbours nb in key order;
    // the walk stops where visit returns false.  The second pass passes
    // over the atoms that again marks 0.
    template <class Visit>
    void over_ring_junctions(const std::vector<int> &order, const std::vector<char> &again, Visit &&visit) {
        std::vector<int> &nb = step.ringnbs;
        for (int pass = 0; pass < 2; pass++)
            for (int c : order) {
                if (!ringatom[static_cast<size_t>(c)] || atomrings[static_cast<size_t>(c)].size() < 2) continue;
                if (pass && !again[static_cast<size_t>(c)]) continue;
                ring_neighbours(c, nb);
                std::sort(nb.begin(), nb.end(), [&](int x, int y) { return atom_less(x, y); });
                if (!visit(pass, c, nb)) return;
            }
    }

    // Triple rings through atoms where rings meet, in two passes.
    // A searched path the first pass passes over (its ring holds a smaller
    // one) is kept for the second: there the search would find it again,
    // as the rings added in between only raise its bound, and its ring
    // still holds the smaller one.  envat: per atom, where the records of
    // its pairs of ring neighbours begin (-1: none); envrec: per pair, where
    // its path begins in envpath (0: none), which holds each path's length
    // and then its atoms.  (The second pass ends once the list passes the
    // most rings allowed, each ring it adds making the ring through another
    // triple held, mostly: no more paths are kept than a few times the rings
    // it could still add.)  An atom whose pairs of ring neighbours the
    // first pass left all held (by the rings there or the ones it added)
    // has them all held in the second, which finds nothing there and so
    // passes it over.
    void esssr(const std::vector<int> &order) {
        const size_t limit = static_cast<size_t>(globcontrol.maxrings);
        const size_t most = std::min(limit, 3 * atoms.size()) + 1;  // rings the list may come to
        std::vector<int> &envat = k_.envat, &envrec = k_.envrec, &envpath = k_.envpath;
        envat.assign(atoms.size(), -1);
        envrec.clear();
        envpath.assign(1, 0);
        size_t nkept = 0;
        std::vector<char> &again = step.tagain;
        again.assign(atoms.size(), 1);
        over_ring_junctions(order, again, [&](int pass, int c, const std::vector<int> &nb) {
            std::vector<int> &sizes = step.ringsizes;
            largest_rings_at(c, nb, sizes);
            const size_t d = nb.size();
            const int first = envat[static_cast<size_t>(c)];
            bool left = false;  // a pair neither held nor given its ring
            for (size_t i = 0; i < d; i++)
                for (size_t j = i + 1; j < d; j++) {
                    int a = nb[i], b = nb[j];
                    int sa = sizes[i], sb = sizes[j];
                    if (sa < 0 || sb < 0) {
                        left = true;
                        continue;
                    }
                    // (past this no ring of the list holds the triple, so no
                    // cycle through it is listed before the one added below)
                    if (triple_held(a, c, b)) continue;
                    if (rings.size() > limit || rings.size() > 3 * atoms.size()) return false;
                    std::vector<int> &cyc = k_.tcyc;
                    cyc.assign(1, c);
                    bool env;
                    const int kept = pass && first >= 0 ? envrec[static_cast<size_t>(first) + i * d + j] : 0;
                    if (kept) {
                        const int *const p = envpath.data() + kept;
                        cyc.insert(cyc.end(), p + 1, p + 1 + p[0]);
                        env = true;
                    } else {
                        if (!path_of_triple(a, c, b, sa + sb, cyc)) {
                            left = true;
                            continue;
                        }
                        env = contains_smaller_ring(cyc);
                        if (pass == 0 && env) {
                            left = true;
                            if (rings.size() < most && nkept < 4 * (most - rings.size())) {
                                nkept++;
                                int &at = envat[static_cast<size_t>(c)];
                                if (at < 0) {
                                    at = static_cast<int>(envrec.size());
                                    envrec.resize(envrec.size() + d * d, 0);
                                }
                                envrec[static_cast<size_t>(at) + i * d + j] = static_cast<int>(envpath.size());
                                envpath.push_back(static_cast<int>(cyc.size()) - 1);
                                envpath.insert(envpath.end(), cyc.begin() + 1, cyc.end());
                            }
                            continue;
                        }
                    }
                    {
                        // (the ring takes the room of an earlier cycle)
                        std::vector<int> r = spare_cycle();
                        r.assign(cyc.begin(), cyc.end());
                        add_ring(std::move(r), env ? kEnvelope : kESSSR);
                    }
                    // (the new ring holds c's bonds to a and b)
                    sizes[i] = std::max(sizes[i], static_cast<int>(cyc.size()));
                    sizes[j] = std::max(sizes[j], static_cast<int>(cyc.size()));
                }
            if (!left) again[static_cast<size_t>(c)] = 0;
            return true;
        });
    }

    // One envelope pass of kind 1 (pairs of SSSR rings) or 2 (other pairs),
    // over the rings after `after`; the number of rings added.  The atoms of
    // the outer ring and of the inner one are marked with stamps of their
    // own (in1: the outer ring's, set once for it; in2: the inner ring's,
    // set once the two share enough atoms to be walked).
    int envelopes(size_t after, int kind) {
        const size_t last = rings.size();
        int added = 0;
        std::vector<unsigned> &in1 = k_.markenv, &in2 = markatom;
        if (in1.size() < atoms.size()) in1.resize(atoms.size(), 0);
        if (in2.size() < atoms.size()) in2.resize(atoms.size(), 0);
        std::vector<int> &env = k_.envcycle;
        for (size_t o = after; o < last; o++) {
            reserve_stamps(o + 1);  // (the outer ring's and one for each inner one)
            const unsigned t1 = fresh_stamp();
            for (int x : rings[o]) in1[static_cast<size_t>(x)] = t1;
            auto outer = [&](int x) { return in1[static_cast<size_t>(x)] == t1; };
            for (size_t in = 0; in < o; in++) {
                bool both = (types[o] & kSSSR) && (types[in] & kSSSR);
                if ((kind == 1 && !both) || (kind == 2 && both)) continue;
                const auto &R1 = rings[o];
                const auto &R2 = rings[in];
                int shared = 0;
                for (int x : R2) shared += outer(x) ? 1 : 0;
                if (shared < 2) continue;
                if (shared == static_cast<int>(std::min(R1.size(), R2.size()))) continue;
                const int m = static_cast<int>(R1.size() + R2.size()) - 2 * shared;
                if (m < 1 || m > 78) continue;
                const unsigned t2 = fresh_stamp();
                for (int x : R2) in2[static_cast<size_t>(x)] = t2;
                auto inner = [&](int x) { return in2[static_cast<size_t>(x)] == t2; };
                // Walk the outer ring from a shared atom whose successor is not
                // shared, then back through the inner ring.
                const size_t n1 = R1.size(), n2 = R2.size();
                env.clear();
                size_t st = n1;
                for (size_t i = 0; i < n1; i++)
                    if (inner(R1[i]) && !inner(R1[(i + 1) % n1])) {
                        st = i;
                        break;
                    }
                if (st == n1) continue;
                env.push_back(R1[st]);
                size_t i = (st + 1) % n1;
                while (!inner(R1[i])) {
                    env.push_back(R1[i]);
                    i = (i + 1) % n1;
                }
                int junction = R1[i];
                env.push_back(junction);
                size_t jpos = 0;
                while (R2[jpos] != junction) jpos++;
                bool back = outer(R2[(jpos + 1) % n2]);
                size_t k = back ? (jpos + n2 - 1) % n2 : (jpos + 1) % n2;
                while (!outer(R2[k])) {
                    env.push_back(R2[k]);
                    k = back ? (k + n2 - 1) % n2 : (k + 1) % n2;
                }
                if (R2[k] != env[0] || static_cast<int>(env.size()) != m + 2) continue;
                if (const int same = find_ring(env); same >= 0) {
                    if (both) types[static_cast<size_t>(same)] |= kK;
                    continue;
                }
                uint64_t t = R1.size() + R2.size() == env.size() + 2 ? static_cast<uint64_t>(kEnvelope) : 0u;
                if (both) t |= kK;
                std::vector<int> cyc = spare_cycle();
                cyc.assign(env.begin(), env.end());
                add_ring(std::move(cyc), t);
                added++;
                if (rings.size() >= static_cast<size_t>(globcontrol.maxrings)) {
                    ZBerror(ef, 53, static_cast<int>(rings.size()));
                    return added;
                }
                if (ZBinterruptCheck(0)) return added;
            }
        }
        return added;
    }

    // Ring components with more than one independent ring (Fused): only
    // these hold choices between rings.
    std::vector<int> &order = k_.order;  // ring atoms by key
    FusedList &fused = k_.fused;

    // The SSSR of every ring component, as the candidates list_sssr makes
    // the ring list of.  Without keys (nokeys) the components go in atom
    // order, and -1 is returned, with nothing kept, where a component needs
    // keys; with them, in key order.
    bool traced = false;
    int perceive_sssr(bool nokeys) {
        const int n = static_cast<int>(atoms.size());
        // Ring components over ring bonds, in the order of their first atom.
        fused.clear();
        order.resize(static_cast<size_t>(n));
        {
            size_t k = 0;
            for (int i = 0; i < n; i++)
                if (ringatom[static_cast<size_t>(i)]) order[k++] = i;
            order.resize(k);
        }
        if (!nokeys) std::sort(order.begin(), order.end(), [&](int x, int y) { return atom_less(x, y); });
        if ((globcontrol.tracemask & kTracePcalc) && !havehash && !traced)
            ZBtrace(static_cast<uint32_t>(kTracePcalc), 0, "finding sssr for %d ringatoms",
                    static_cast<int>(order.size()));
        traced = true;
        partial = nokeys;
        retry = false;
        triplespending = false;
        std::vector<int> &compid = step.compid;
        compid.assign(static_cast<size_t>(n), -1);
        std::vector<Cand> &sssr = k_.sssr;
        give_back_all(sssr);
        int ncomp = 0;
        std::vector<int> &comp = step.comp, &cedges = step.cedges;
        // (a component's atoms and bonds are gathered in room for all of
        // them, then cut to their number)
        std::vector<int> &compq = step.compqueue, &compe = step.compedges;
        compq.resize(static_cast<size_t>(n));
        compe.resize(edges.size());
        for (int s : order) {
            if (compid[static_cast<size_t>(s)] >= 0) continue;
            int *const qa = compq.data(), *const ea = compe.data();
            size_t qn = 0, en = 0;
            qa[qn++] = s;
            compid[static_cast<size_t>(s)] = ncomp;
            for (size_t q = 0; q < qn; q++) {
                const int u = qa[q];
                for (auto &p : adj[static_cast<size_t>(u)]) {
                    if (!ringbond[static_cast<size_t>(p.second)]) continue;
                    if (u < p.first) ea[en++] = p.second;
                    if (compid[static_cast<size_t>(p.first)] < 0) {
                        compid[static_cast<size_t>(p.first)] = ncomp;
                        qa[qn++] = p.first;
                    }
                }
            }
            comp.assign(qa, qa + qn);
            cedges.assign(ea, ea + en);
            ncomp++;
            const size_t before = sssr.size();
            const int mu = static_cast<int>(cedges.size()) - static_cast<int>(comp.size()) + 1;
            // Past the most rings allowed: refused (the atom named is the
            // first of its component in key order).
            auto refuse = [&] {
                if (nokeys) {
                    give_back_all(sssr);
                    drop_kept_bases();
                    return -1;
                }
                ZBerror(ef, 420, static_cast<long>(label[static_cast<size_t>(s)]));
                return 0;
            };
            // A component's smallest set has as many rings as its cyclomatic
            // number: one that takes the list past the limit is refused
            // without its search.
            if (mu > 0 && before + static_cast<size_t>(mu) > static_cast<size_t>(globcontrol.maxrings)) return refuse();
            sssr_component(comp, cedges, sssr);
            if (retry) {
                // (the bases found without keys are not kept: the pass
                // with them finds its own)
                give_back_all(sssr);
                drop_kept_bases();
                return -1;
            }
            if (mu >= 2) {
                int lmax = 0;
                for (size_t k = before; k < sssr.size(); k++)
                    lmax = std::max(lmax, static_cast<int>(sssr[k].atoms.size()));
                fused.add(comp, mu, lmax, last_unique, last_walk);
            }
            if (sssr.size() > static_cast<size_t>(globcontrol.maxrings)) return refuse();
        }
        pending = true;
        pendingkeys = nokeys;
        return 1;
    }

    // The ring list of the last pass, from its candidates, once it is known
    // to be wanted (a pass with other keys may replace it first).
    bool pending = false;      // the last pass's list is still to be made
    bool pendingkeys = false;  // that pass went without keys
    void list_sssr() {
        if (!pending) return;
        pending = false;
        std::vector<Cand> &sssr = k_.sssr;
        if (pendingkeys) seed_keys(sssr);
        // (the candidates' places sorted, not the candidates with their lists)
        std::vector<uint32_t> &byorder = k_.sssrorder;
        byorder.resize(sssr.size());
        for (size_t i = 0; i < sssr.size(); i++) byorder[i] = static_cast<uint32_t>(i);
        zkit::stable_sort(byorder.begin(), byorder.end(),
                          [&](uint32_t x, uint32_t y) { return cand_less(sssr[x], sssr[y]); });
        const int mode = globcontrol.ringsetmode;
        for (uint32_t i : byorder) add_ring(std::move(sssr[i].atoms), mode == 2 ? (kSSSR | kK) : (kSSSR | kESSSR));
        give_back_all(sssr);
    }

    // A list of so many rings that the triple step may take it past the
    // most rings allowed (and so be unsettled) is first made for the step
    // alone: the candidates' cycles as they are, in their order, as the
    // step reads the list in no order and a cycle in either direction from
    // any atom; the cycles go back to the candidates once the step is done.
    // The sorted list is then made only where the step is settled; where it
    // is not, the pass with other keys makes its own.  The step's rings are
    // guessed from the pairs of ring bonds at each atom that the rings
    // through it leave over (each ring through an atom holds one pair).
    //
    // So is the list of a pass without keys: the step reads none, and the
    // keys of the sorted list are made only once the step is settled.
    bool list_for_triples_first() {
        const std::vector<Cand> &sssr = k_.sssr;
        const size_t limit = std::min(static_cast<size_t>(globcontrol.maxrings), 3 * atoms.size());
        if (!pending || globcontrol.ringsetmode != 1 || fused.empty()) return false;
        if (pendingkeys) return true;
        if (2 * sssr.size() <= limit) return false;
        std::vector<int> &through = step.through;
        through.assign(atoms.size(), 0);
        for (const Cand &c : sssr)
            for (int a : c.atoms) through[static_cast<size_t>(a)]++;
        size_t guess = sssr.size();
        for (const Fused &f : fused)
            for (int v : f.atoms) {
                const int d = ring_degree(v), pairs = d * (d - 1) / 2, left = pairs - through[static_cast<size_t>(v)];
                if (left > 0) guess += static_cast<size_t>(left);
            }
        return guess > limit;
    }
    void list_for_triples() {
        std::vector<Cand> &sssr = k_.sssr;
        std::vector<std::pair<int, int>> *const per = atomrings.data();
        for (Cand &c : sssr) {
            const int id = static_cast<int>(rings.size());
            for (size_t i = 0; i < c.atoms.size(); i++) per[c.atoms[i]].push_back({id, static_cast<int>(i)});
            rings.push_back(std::move(c.atoms));
            types.push_back(kSSSR | kESSSR);
        }
    }
    void unlist_for_triples() {
        std::vector<Cand> &sssr = k_.sssr;
        for (size_t i = 0; i < sssr.size(); i++) sssr[i].atoms = std::move(rings[i]);
        rings.clear();
        types.clear();
        ringindex.clear();
        indexed_ = 0;
        reset_atomrings(atoms.size());
    }

    // The triple and envelope rings the ring-set mode asks for.
    void perceive_more() {
        if (rings.empty()) return;
        const int mode = globcontrol.ringsetmode;
        if (mode == 1 && knownpaths) {
            triple_rings();
        } else if (mode == 1 || mode >= 3) {
            // Start atoms: smallest ring (none first), then key, then label.
            esssr(order);
        }
        if (mode >= 2) {
            envelopes(0, 1);
            if (mode >= 3) {
                size_t from = 0;
                for (;;) {
                    size_t before = rings.size();
                    if (!envelopes(from, 2) ||
                        rings.size() >= static_cast<size_t>(globcontrol.maxrings))
                        break;
                    from = before;
                }
            }
        }
    }

    void clear_rings() {
        knownpaths = false;
        drop_rings();
        types.clear();
        ringindex.clear();
        indexed_ = 0;
        reset_atomrings(atoms.size());
    }

    // ---- whether the keys can change which rings are found ---------------
    //
    // The keys decide between candidates of equal size.  The rings found do
    // not depend on that decision when every fused component has a unique
    // minimum cycle basis and every triple ring is the only smallest ring
    // through its triple, is not passed over for a different ring through
    // the triple, and gets the same envelope mark in any order.  Then the
    // cheap keys give the same rings (with the same types) as any other
    // keys; otherwise the ring-system atom codes decide.

    // Whether a keyless pass that stopped at a component needing keys
    // leaves the choice to the ring-system atom codes in any case: that
    // component has two or more independent rings, so where the ring-set
    // mode lists envelopes (whose passes pair rings in list order) the
    // components are not settled by any keys.  Only where no pass can be
    // refused for the most rings allowed (the independent rings of all
    // components, at most the ring bonds less two thirds of the ring atoms,
    // within the limit), as which component is refused goes by the keys.
    bool codes_order_fused() const {
        if (!retry || globcontrol.ringsetmode < 2) return false;
        long bonds = 0, ratoms = 0;
        for (char r : ringbond) bonds += r ? 1 : 0;
        for (char r : ringatom) ratoms += r ? 1 : 0;
        return bonds - 2 * ratoms / 3 <= static_cast<long>(globcontrol.maxrings);
    }

    // In two parts: what the components show, before the ring list is
    // made, and the triple step, which reads the list.
    bool settled_by_components() {
        if (fused.empty()) return true;
        // The envelope passes pair rings in list order: keyed.
        if (globcontrol.ringsetmode >= 2) return false;
        for (const Fused &f : fused)
            if (!f.unique && count_short_cycles(f, f.lmax, f.mu) != f.mu) return false;
        return true;
    }
    bool settled_by_triples() {
        if (fused.empty() || globcontrol.ringsetmode == 0) return true;
        knownpaths = triples_settled();
        if (!knownpaths) {
            // The paths found before the step turned out unsettled serve
            // the search of the pass with other keys (see path_of_triple).
            std::sort(triples.begin(), triples.end(),
                      [](const TripleRec &x, const TripleRec &y) { return x.t < y.t; });
            shortpaths = !triples.empty();
        }
        return knownpaths;
    }

    // The simple cycles of at most maxlen atoms in a component, counting
    // stops above `stop`; -1 when the walk grows too long to tell.
    static constexpr long kCountWalk = 200000;
    int count_short_cycles(const Fused &f, int maxlen, int stop) {
        // The walk that found the component's basis walked the same atoms
        // in the same order to the same length, to its end: the count
        // follows from its steps and closures.
        const WalkNote &w = f.walk;
        if (w.len > 0 && w.len == maxlen && stop == f.mu) {
            if (w.closures <= 2L * stop) return w.steps > kCountWalk ? -1 : static_cast<int>(w.closures / 2);
            return w.pastmu > kCountWalk ? -1 : stop + 1;
        }
        int closures = 0;  // each cycle is met in both directions
        const int walked = walk_short_cycles(f.atoms, maxlen, kCountWalk, [&](const int *, const int *, size_t n, int) {
            return !(n >= 3 && ++closures > 2 * stop);
        });
        if (walked < 0) return -1;
        return walked == 0 ? stop + 1 : closures / 2;
    }

    // The shortest path from a to b over ring bonds of ring atoms, not
    // through c, as the triple-ring step walks it: 0 when there is none, 1
    // when it is the only one (written to path, a .. b), 2 when there are
    // several.
    // Search arrays of only_shortest_path: the distances all -1 between
    // calls (each call resets what it reached), so a call costs what it
    // reaches; the parents and counts of ways are read only where a
    // distance is set, and set with it.
    std::vector<int> &spdist = k_.spdist, &sppar = k_.sppar, &spways = k_.spways, &spqueue = k_.spqueue;
    int only_shortest_path(int a, int c, int b, std::vector<int> &path) {
        const size_t n = atoms.size();
        if (spdist.size() < n) {
            spdist.assign(n, -1);
            sppar.assign(n, -1);
            spways.assign(n, 0);
        }
        // (raw pointers: the arrays are not resized while the search runs)
        int *const dist = spdist.data(), *const par = sppar.data(), *const ways = spways.data();
        const char *const ring = ringbond.data();
        // (each atom queued once at most)
        if (spqueue.size() < n) spqueue.resize(n);
        int *const queue = spqueue.data();
        size_t qn = 0;
        struct Reset {
            const int *q;
            const size_t &qn;
            int *d;
            ~Reset() {
                for (size_t k = 0; k < qn; k++) d[q[k]] = -1;
            }
        } reset{queue, qn, dist};
        dist[a] = 0;
        par[a] = -1;
        ways[a] = 1;
        queue[qn++] = a;
        for (size_t q = 0; q < qn; q++) {
            const int u = queue[q];
            const int du = dist[u];
            if (dist[b] >= 0 && du >= dist[b]) break;
            for (auto &p : adj[static_cast<size_t>(u)]) {
                const int w = p.first;
                // (both ends of a ring bond are ring atoms)
                if (!ring[p.second] || w == c) continue;
                if (dist[w] < 0) {
                    dist[w] = du + 1;
                    par[w] = u;
                    ways[w] = ways[u];
                    queue[qn++] = w;
                } else if (dist[w] == du + 1) {
                    ways[w] = std::min(2, ways[w] + ways[u]);
                }
            }
        }
        if (dist[b] < 0) return 0;
        if (ways[b] > 1) return 2;
        // (the path has the atoms of b's distance, plus one)
        path.resize(static_cast<size_t>(dist[b]) + 1);
        size_t at = path.size();
        for (int k = b; k >= 0; k = par[k]) path[--at] = k;
        return 1;
    }

    // A triple of ring atoms a, c, b (c in the middle, a below b), and the
    // only shortest path from a to b not through c of every triple that no
    // SSSR ring holds (none: there is none), once triples_settled found the
    // triple-ring step settled; the step then takes its paths from here.
    // The records are sorted by triple; each path lies in tripleatoms.
    std::vector<TripleRec> &triples = k_.triples;
    std::vector<int> &tripleatoms = k_.tripleatoms;
    bool knownpaths = false;
    // Not settled, the records hold the only shortest paths found so far.
    bool shortpaths = false;

    const TripleRec *find_triple(int a, int c, int b) const {
        const Triple t{std::min(a, b), c, std::max(a, b)};
        auto it = std::lower_bound(triples.begin(), triples.end(), t,
                                   [](const TripleRec &r, const Triple &x) { return r.t < x; });
        return it != triples.end() && !(t < it->t) ? &*it : nullptr;
    }

    // The path a .. b of the triple-ring step appended to cyc (false: there
    // is none).  Where the step was not settled (shortpaths), a triple's
    // recorded path is the only shortest one over the same bonds, so the
    // one the search finds (the step recorded none longer than the bound
    // of the smallest set's rings, which the search's bound never falls
    // below); a triple recorded without one has none.
    std::vector<char> &extraadded = k_.extraadded;  // per ring of the triple step: listed
    bool path_of_triple(int a, int c, int b, int maxatoms, std::vector<int> &cyc) const {
        if (shortpaths) {
            if (const TripleRec *r = find_triple(a, c, b)) {
                if (!r->len) return false;
                const int *p = tripleatoms.data() + r->off;
                if (a > b) {
                    const size_t at = cyc.size();
                    cyc.resize(at + static_cast<size_t>(r->len));
                    std::reverse_copy(p, p + r->len, cyc.begin() + static_cast<long>(at));
                } else {
                    cyc.insert(cyc.end(), p, p + r->len);
                }
                return true;
            }
        }
        return triple_path(a, c, b, maxatoms, cyc);
    }

    // The rings of a settled triple step (knownpaths), as esssr adds them:
    // those holding no smaller ring in its first pass, the others in its
    // second, each pass in the order in which it first meets a triple of
    // each ring (start atoms and their ring neighbours in key order).  A
    // triple that the rings added before hold closes one of them (a ring
    // through another triple is that triple's own, or the step is not
    // settled), so skipping such triples changes nothing.  With at most one
    // ring in each pass the order decides nothing.
    void add_extra(int r, bool env) {
        std::vector<int> cyc = spare_cycle();
        cyc.assign(k_.extra.begin() + k_.extraoff[static_cast<size_t>(r)],
                   k_.extra.begin() + k_.extraoff[static_cast<size_t>(r) + 1]);
        add_ring(std::move(cyc), env ? kEnvelope : kESSSR);
    }
    void triple_rings() {
        if (extraplain < 2 && extraenv < 2) {
            if (extraplainring >= 0) add_extra(extraplainring, false);
            if (extraenvring >= 0) add_extra(extraenvring, true);
            return;
        }
        // As over_ring_junctions visits them, but only the atoms in the
        // middle of a triple with a ring (at the others nothing is found),
        // and each pass only until its rings are all added.
        std::vector<char> &added = extraadded, &mid = step.tmid;
        mid.assign(atoms.size(), 0);
        for (const TripleRec &t : triples)
            if (t.len) mid[static_cast<size_t>(t.t.c)] = 1;
        std::vector<int> &nb = step.ringnbs;
        for (int pass = 0; pass < 2; pass++) {
            int left = pass ? extraenv : extraplain;
            for (size_t k = 0; k < order.size() && left > 0; k++) {
                const int c = order[k];
                if (!mid[static_cast<size_t>(c)] || !ringatom[static_cast<size_t>(c)] ||
                    atomrings[static_cast<size_t>(c)].size() < 2)
                    continue;
                ring_neighbours(c, nb);
                std::sort(nb.begin(), nb.end(), [&](int x, int y) { return atom_less(x, y); });
                for (size_t i = 0; i < nb.size(); i++)
                    for (size_t j = i + 1; j < nb.size(); j++) {
                        const TripleRec *t = find_triple(nb[i], c, nb[j]);
                        if (!t || !t->len) continue;
                        const size_t r = static_cast<size_t>(t->ring);
                        if (added[r] || k_.extraenvs[r] != pass) continue;
                        added[r] = 1;
                        add_extra(t->ring, pass != 0);
                        left--;
                    }
            }
        }
    }

    // The triple-ring step over the SSSR (the ring list holds only it).
    bool triples_settled() {
        triples.clear();
        tripleatoms.clear();
        shortpaths = false;
        extraplain = extraenv = 0;
        extraplainring = extraenvring = -1;
        // The rings the step would add, each once (canonical sequences).
        std::vector<int> &extra = k_.extra, &extraoff = k_.extraoff, &nb = step.ringnbs, &path = k_.tpath,
                         &cyc = k_.tcyc;
        RingIndex &extraindex = k_.extraindex;
        extra.clear();
        extraoff.assign(1, 0);
        extraindex.clear();
        auto extra_ring = [&](size_t r) {
            return std::pair<const int *, const int *>{extra.data() + extraoff[r], extra.data() + extraoff[r + 1]};
        };
        // (the list with the step's rings may not pass this: the step is
        // not settled as soon as its rings found so far take it past)
        const size_t limit = std::min(static_cast<size_t>(globcontrol.maxrings), 3 * atoms.size());
        for (const Fused &f : fused)
            for (int c : f.atoms) {
                if (atomrings[static_cast<size_t>(c)].size() < 2) continue;
                ring_neighbours(c, nb);
                std::vector<int> &sizes = step.ringsizes;
                largest_rings_at(c, nb, sizes);
                for (size_t i = 0; i < nb.size(); i++)
                    for (size_t j = i + 1; j < nb.size(); j++) {
                        const int a = std::min(nb[i], nb[j]), b = std::max(nb[i], nb[j]);
                        const int sa = sizes[i], sb = sizes[j];
                        if (sa < 0 || sb < 0) return false;
                        if (triple_held(a, c, b)) continue;
                        const int found = only_shortest_path(a, c, b, path);
                        if (found == 0) {
                            triples.push_back(TripleRec{Triple{a, c, b}, 0, 0, -1});
                            continue;
                        }
                        // Several smallest rings, or one the path bound finds
                        // only once other triple rings have raised it.
                        if (found == 2 || static_cast<int>(path.size()) > sa + sb) return false;
                        cyc.assign(1, c);
                        cyc.insert(cyc.end(), path.begin(), path.end());
                        canonical(cyc, seqa);
                        const uint64_t h = sequence_hash(seqa);
                        int ring = extraindex.find(h, [&](int r) {
                            auto [p, e] = extra_ring(static_cast<size_t>(r));
                            return static_cast<size_t>(e - p) == seqa.size() && std::equal(p, e, seqa.begin());
                        });
                        if (ring < 0) {
                            ring = static_cast<int>(extraoff.size()) - 1;
                            if (rings.size() + static_cast<size_t>(ring) + 1 > limit) return false;
                            extra.insert(extra.end(), seqa.begin(), seqa.end());
                            extraoff.push_back(static_cast<int>(extra.size()));
                            extraindex.insert(h, ring);
                        }
                        triples.push_back(TripleRec{Triple{a, c, b}, static_cast<int>(tripleatoms.size()),
                                                    static_cast<int>(path.size()), ring});
                        tripleatoms.insert(tripleatoms.end(), path.begin(), path.end());
                    }
            }
        std::sort(triples.begin(), triples.end(), [](const TripleRec &x, const TripleRec &y) { return x.t < y.t; });
        const size_t nextra = extraoff.size() - 1;
        extraadded.assign(nextra, 0);
        k_.extraenvs.assign(nextra, 0);
        if (!nextra) return true;
        if (markatom.size() < atoms.size()) markatom.resize(atoms.size(), 0);
        for (size_t r = 0; r < nextra; r++) {
            auto [first, last] = extra_ring(r);
            const size_t m = static_cast<size_t>(last - first);
            // A ring through another triple stands in for that triple's own.
            for (size_t i = 0; i < m; i++) {
                int p = first[(i + m - 1) % m], y = first[i], q = first[(i + 1) % m];
                const TripleRec *t = find_triple(p, y, q);
                if (t && t->ring >= 0 && t->ring != static_cast<int>(r)) return false;
            }
            // The envelope mark must not depend on which triple rings are
            // already there.
            cyc.assign(first, last);
            if (contains_smaller_ring(cyc)) {
                extraenv++;
                extraenvring = static_cast<int>(r);
                k_.extraenvs[r] = 1;
                continue;
            }
            extraplain++;
            extraplainring = static_cast<int>(r);
            reserve_stamps(1);
            const unsigned st = fresh_stamp();
            for (int x : cyc) markatom[static_cast<size_t>(x)] = st;
            for (size_t o = 0; o < nextra; o++) {
                auto [op, oe] = extra_ring(o);
                if (static_cast<size_t>(oe - op) >= m) continue;
                bool all = true;
                for (const int *x = op; x != oe; x++)
                    if (markatom[static_cast<size_t>(*x)] != st) {
                        all = false;
                        break;
                    }
                if (all) return false;
            }
        }
        return true;
    }

    // Writes the rings into the ensemble's ring list.
    bool store() {
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        // (the ring records are made and linked in one batch, then filled)
        std::vector<uint32_t> &sizes = k_.ringsizes;
        sizes.resize(rings.size());
        for (size_t r = 0; r < rings.size(); r++) sizes[r] = static_cast<uint32_t>(rings[r].size());
        zkit_chemobj *o = rings.empty() ? nullptr : zklink::link_containers(&ens->r, sizes.data(), sizes.size(), 1, ef);
        if (!rings.empty() && !o) return false;
        for (size_t r = 0; r < rings.size(); r++, o = o->next) {
            const auto &cyc = rings[r];
            auto *obj = ring_of(o);
            if (!obj || obj->nobjs_alloc < cyc.size()) return false;
            obj->nobjs = static_cast<uint32_t>(cyc.size());
            for (size_t i = 0; i < cyc.size(); i++)
                obj->objs[i] = reinterpret_cast<zkit_chemobj *>(atoms[static_cast<size_t>(cyc[i])]);
        }
        if (!ZBattachProp(ZBPROP(kR_TYPE), major, ATTACH_SETDEFAULT, ef, &rtype)) return false;
        size_t r = 0;
        for (zkit_chemobj *o = ens->r.first; o && r < types.size(); o = o->next, r++) {
            PropValue *c = cell(rtype, o);
            if (c) c->u = types[r];
        }
        ZBpacSetPropStatus(&rtype, 1, PROPORIGIN_CALC, -1);
        return true;
    }
};

constexpr uint32_t kKeptAtoms = 1u << 19;

// (the arrays a structure of over kKeptAtoms atoms grew go back to the heap
// when its construction ends; up to them they stay with the thread, as a
// large structure's next construction would otherwise fault them in again)
bool grown_large(const BuilderArrays &k) { return k.large; }

}  // namespace

extern "C" {

zkit_control *ZBconstructRings(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return nullptr;
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    if (ens->r.status.setup && ZBneedValid(ZBPROP(kR_TYPE), major, ef, nullptr)) return &ens->r;
    if (globcontrol.tracemask & kTracePcalc)
        ZBtrace(static_cast<uint32_t>(kTracePcalc), 0, "finding rings");
    if (!ZBdestroyRings(ens, 0, ef)) return nullptr;
    // A thread's constructions share their arrays (one inside another, as
    // the ring-system codes could start, makes its own).  The room a
    // structure of over kKeptAtoms atoms grows them to goes back to the heap
    // when its construction ends, as the ranking's and the writer's does,
    // so that a thread holds no more between requests than its usual sizes
    // need.
    static constinit zkit::PerThread<BuilderArrays> keptarrays;
    static thread_local bool lent = false;
    BuilderArrays &arrays = keptarrays.get();
    if (!lent) arrays.large = ens->a.n > kKeptAtoms;
    zkit::Lend<BuilderArrays> kept(arrays, lent, true, grown_large);
    Builder b(ens, ef, kept.get());
    bool ok = false;
    try {
        int found = b.setup() ? b.perceive_sssr(true) : 0;
        // (a pass with the ring-system atom codes as keys at once, where the
        // structure keys could only show what the ring-set mode shows
        // already: that the codes order the rings)
        bool coded = false;
        if (found < 0) {
            if (b.codes_order_fused() && b.hash_keys()) {
                coded = true;
                b.clear_rings();
            } else {
                b.all_keys();
            }
            found = b.perceive_sssr(false);
        }
        ok = found > 0;
        // (the list of a pass that the components already show unsettled
        // is made only where no pass with other keys follows)
        bool settled = false;
        if (coded) {
            if (ok) b.list_sssr();
        } else if (ok && b.settled_by_components()) {
            if (b.list_for_triples_first()) {
                b.list_for_triples();
                settled = b.settled_by_triples();
                b.unlist_for_triples();
                if (settled) b.list_sssr();
            } else {
                b.list_sssr();
                settled = b.settled_by_triples();
            }
            if (settled) b.triple_keys();
        }
        if (ok && !settled && !coded) {
            if (b.hash_keys()) {
                // A choice between rings: the ring-system atom codes order it.
                b.clear_rings();
                ok = b.perceive_sssr(false) > 0;
            } else if (!b.keysfull) {
                // The structure keys order it: all of them.
                b.all_keys();
                b.clear_rings();
                ok = b.perceive_sssr(false) > 0;
            }
            if (ok) b.list_sssr();
        }
        if (ok) b.perceive_more();
        ok = ok && b.store();
    } catch (...) {
        ZBerror(ef, 1);
        ok = false;
    }
    // The atoms' work cells held their positions: give them back empty, as
    // other perception keeps its own state there.
    for (zkit_atom *a : b.atoms) a->scratch = pv_null;
    for (zkit_atom *a : b.k_.hydrogens) a->scratch = pv_null;
    if (!ok) {
        // Nothing of a failed construction stays: the list is emptied and
        // left not set up.
        ZBdestroyRings(ens, 0, ef);
        ens->r.status.setup = 0;
        return nullptr;
    }
    ens->r.status.setup = 1;
    ZBneed(ZBPROP(kR_LABEL), major, NEED_FORCE, ef, nullptr);
    if (globcontrol.tracemask & kTraceRing) ZBprintRings(ens);
    return &ens->r;
}

int ZBcompareRings(int n1, zkit_atom **r1, int n2, zkit_atom **r2, int sequence) {
    if (n1 <= 0 || n2 <= 0 || !r1 || !r2) return 0;
    std::unordered_set<zkit_atom *> s2(r2, r2 + n2);
    int common = 0;
    int first = -1;
    for (int i = 0; i < n1; i++)
        if (s2.count(r1[i])) {
            if (first < 0) first = i;
            common++;
        }
    if (common == 0) return 0;
    if (n1 != n2) {
        const int small = std::min(n1, n2);
        if (common == small) return 4;
    }
    if (n1 == n2 && sequence) {
        int j = 0;
        while (r2[j] != r1[first]) j++;
        auto s1 = [&](int k) { return r1[((first + k) % n1 + n1) % n1]; };
        auto s2f = [&](int k) { return r2[((j + k) % n2 + n2) % n2]; };
        int dir1 = 0, dir2 = 0;
        if (s2f(1) == s1(1)) dir1 = 1, dir2 = 1;
        else if (s2f(-1) == s1(1)) dir1 = 1, dir2 = -1;
        else if (s2f(1) == s1(-1)) dir1 = -1, dir2 = 1;
        else if (s2f(-1) == s1(-1)) dir1 = -1, dir2 = -1;
        else return 1;
        int agree = 0;
        for (int k = 0; k < n1; k++)
            if (s1(k * dir1) == s2f(k * dir2)) agree++;
        if (agree == n1) return 5;
        if (agree == 2) return 2;
        return 3;
    }
    if (n1 == n2 && common == n1) return 5;
    if (common == 1) return 1;
    if (common == 2) {
        // Neighbours in both rings: the rings share one bond.
        zkit_atom *a = nullptr, *b = nullptr;
        for (int i = 0; i < n1; i++)
            if (s2.count(r1[i])) (a ? b : a) = r1[i];
        auto adjacent = [](int n, zkit_atom **r, zkit_atom *x, zkit_atom *y) {
            for (int i = 0; i < n; i++)
                if (r[i] == x && (r[(i + 1) % n] == y || r[(i + n - 1) % n] == y)) return true;
            return false;
        };
        if (adjacent(n1, r1, a, b) && adjacent(n2, r2, a, b)) return 2;
    }
    return 3;
}

int ZBsmallestRingOfAtom(zkit_atom *atom, int minsize, int maxsize, PropAccessP btypepac,
                         PropAccessP filter, ErrorFuncP ef) try {
    if (!atom || maxsize < 3) return 65535;
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    PropAccess empty;
    ZBinitPac(&empty, nullptr);
    const PropAccess &bt = btypepac ? *btypepac : empty;
    auto ok = [&](zkit_atom *x) { return !filter || geti(*filter, x) != 0; };
    auto bonded = [&](zkit_atom *x, zkit_atom *y) {
        return bond_between(x, y, bt, bt.slot >= 0 ? mask : 0) != nullptr;
    };
    std::vector<zkit_atom *> nb;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b || (bt.slot >= 0 && !(static_cast<uint32_t>(geti(bt, b)) & mask))) continue;
        zkit_atom *o = ZBfindOtherBondAtom(b, atom);
        if (o && ok(o)) nb.push_back(o);
    }
    auto neighbours = [&](zkit_atom *x) {
        std::vector<zkit_atom *> v;
        for (uint32_t i = 0; i < x->nabonds; i++) {
            zkit_bond *b = x->bonds[i];
            if (!b || (bt.slot >= 0 && !(static_cast<uint32_t>(geti(bt, b)) & mask))) continue;
            zkit_atom *o = ZBfindOtherBondAtom(b, x);
            if (o && ok(o)) v.push_back(o);
        }
        return v;
    };
    int best = 65535;
    auto found = [&](int s) {
        if (s >= minsize && s <= maxsize && s < best) best = s;
    };
    for (size_t i = 0; i < nb.size(); i++)
        for (size_t j = 0; j < nb.size(); j++) {
            if (i == j) continue;
            zkit_atom *n1 = nb[i], *n2 = nb[j];
            if (minsize < 4 && bonded(n1, n2)) return 3;
            if (maxsize <= 3) continue;
            for (zkit_atom *n3 : neighbours(n1)) {
                if (n3 == atom || n3 == n2) continue;
                if (bonded(n3, n2)) found(4);
                for (zkit_atom *n4 : neighbours(n2)) {
                    if (n4 == atom || n4 == n1 || n4 == n3) continue;
                    if (bonded(n4, n1)) found(4);
                    if (maxsize > 4 && bonded(n4, n3)) found(5);
                    if (maxsize > 5)
                        for (zkit_atom *n5 : neighbours(n3)) {
                            if (n5 == atom || n5 == n1 || n5 == n2 || n5 == n4) continue;
                            if (bonded(n5, n4)) found(6);
                        }
                }
            }
        }
    return best;
} catch (...) {
    zkit::report_exception("ZBsmallestRingOfAtom", ef);
    return 65535;
}

// The records the shortest-path search's queue holds before it gives up.
constexpr size_t kShortestPathQueueLimit = 409600;

int ZBfindShortestPath(zkit_atom *start, zkit_atom *target, PropAccessP btypepac, uint32_t mask,
                       int bitslot, zkit_bond *ex1, zkit_bond *ex2, int nexcl, zkit_atom **excl,
                       int maxatoms, int ringcheck, PropAccessP hashpac, zkit_atom **out) try {
    if (!start || !target || !out) return -1;
    struct Rec {
        zkit_atom *atom;
        int len, from;
        uint64_t key;
    };
    std::vector<Rec> q;
    q.push_back(Rec{start, 0, -1, 0});
    zkit_ens *ens = start->control ? reinterpret_cast<zkit_ens *>(start->control->father) : nullptr;
    for (size_t qi = 0; qi < q.size(); qi++) {
        const Rec r = q[qi];
        if (r.len >= maxatoms - 1) return -1;
        const size_t firstnew = q.size();
        zkit_atom *a = r.atom;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || b == ex1 || b == ex2) continue;
            if (btypepac && mask && !(static_cast<uint32_t>(geti(*btypepac, b)) & mask)) continue;
            for (uint32_t j = 0; j < b->nbatoms; j++) {
                zkit_atom *w = b->atoms[j];
                if (!w || w == a) continue;
                bool skip = false;
                for (int k = 0; k < nexcl && excl; k++)
                    if (excl[k] == w) skip = true;
                if (skip) continue;
                if (bitslot >= 0 && !(w->bits & (1u << bitslot))) continue;
                for (int k = static_cast<int>(qi); k >= 0 && !skip; k = q[static_cast<size_t>(k)].from)
                    if (q[static_cast<size_t>(k)].atom == w) skip = true;
                if (skip) continue;
                if (w == target) {
                    std::vector<zkit_atom *> path{target};
                    for (int k = static_cast<int>(qi); k >= 0; k = q[static_cast<size_t>(k)].from)
                        path.push_back(q[static_cast<size_t>(k)].atom);
                    std::reverse(path.begin(), path.end());
                    if (ringcheck && ens) {
                        std::vector<zkit_atom *> cyc{out[-2], out[-1]};
                        cyc.insert(cyc.end(), path.begin(), path.end());
                        // Drop a repeated closing atom.
                        if (cyc.size() > 2 && cyc.back() == cyc.front()) cyc.pop_back();
                        bool dup = false;
                        for (zkit_chemobj *o = ens->r.first; o && !dup; o = o->next) {
                            auto *rg = ring_of(o);
                            if (rg->nobjs == cyc.size() &&
                                ZBcompareRings(static_cast<int>(rg->nobjs),
                                               reinterpret_cast<zkit_atom **>(rg->objs),
                                               static_cast<int>(cyc.size()), cyc.data(), 1) == 5)
                                dup = true;
                        }
                        if (dup) continue;
                    }
                    for (size_t k = 0; k < path.size(); k++) out[k] = path[k];
                    return static_cast<int>(path.size());
                }
                if (q.size() >= kShortestPathQueueLimit) return -1;
                uint64_t key = static_cast<uint64_t>(q.size());
                if (hashpac) {
                    const PropValue *c = cell(*hashpac, w);
                    key = c ? c->u : 0;
                }
                q.push_back(Rec{w, r.len + 1, static_cast<int>(qi), key});
            }
        }
        zkit::stable_sort(q.begin() + static_cast<long>(firstnew), q.end(),
                         [](const Rec &x, const Rec &y) { return x.key < y.key; });
    }
    return -1;
} catch (...) {
    zkit::report_exception("ZBfindShortestPath", nullptr);
    return -1;
}

int ZBatomsInSameRing(PropAccessP rtypepac, zkit_atom *a, zkit_atom *b, ErrorFuncP) {
    if (!rtypepac || !rtypepac->ctl || !a || !b) return 0;
    for (zkit_chemobj *o = rtypepac->ctl->first; o; o = o->next) {
        const PropValue *c = cell(*rtypepac, o);
        if (!c || !(c->u & kESSSR)) continue;
        auto *r = ring_of(o);
        bool ha = false, hb = false;
        for (uint32_t i = 0; i < r->nobjs; i++) {
            ha |= ring_atom(r, i) == a;
            hb |= ring_atom(r, i) == b;
        }
        if (ha && hb) return 1;
    }
    return 0;
}

zkit_chemobj_container *ZBfindAtomSequenceInRing(zkit_ens *ens, zkit_atom *a, zkit_atom *b,
                                                 zkit_atom *c, PropAccessP rtypepac,
                                                 uint64_t typemask) {
    if (!ens) return nullptr;
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
        if (typemask && rtypepac) {
            const PropValue *v = cell(*rtypepac, o);
            if (!v || !(v->u & typemask)) continue;
        }
        auto *r = ring_of(o);
        const uint32_t n = r->nobjs;
        for (uint32_t i = 0; i < n; i++) {
            if (ring_atom(r, i) != b) continue;
            zkit_atom *p = ring_atom(r, (i + n - 1) % n), *q = ring_atom(r, (i + 1) % n);
            if ((p == a && q == c) || (p == c && q == a)) return r;
        }
    }
    return nullptr;
}

void ZBprintRingAtoms(zkit_chemobj_container *ring) {
    if (!ring) {
        std::printf("NULL ring pointer.\n");
        return;
    }
    if (!ring->nobjs) {
        std::printf("No ring atoms.\n");
        return;
    }
    zkit_ens *ens = ring->control ? reinterpret_cast<zkit_ens *>(ring->control->father) : nullptr;
    int slot = ens && kA_LABEL < globcontrol.plookuplimit ? static_cast<int>(ens->plookup[kA_LABEL]) - 1
                                                           : -1;
    for (uint32_t i = 0; i < ring->nobjs; i++) {
        zkit_chemobj *a = ring->objs[i];
        char sep = i + 1 == ring->nobjs ? '\n' : ' ';
        if (!a || slot < 0 || slot >= a->pvslot_alloc)
            std::printf("NN%c", sep);
        else
            std::printf("%ld%c", static_cast<long>(a->pval[slot].l), sep);
    }
}

void ZBprintRings(zkit_ens *ens) {
    if (!ens) return;
    std::printf("%ld rings:\n", static_cast<long>(ens->r.n));
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) ZBprintRingAtoms(ring_of(o));
}

int ZBqsortCompareRingAtoms(const void *a, const void *b) {
    struct R {
        uint64_t hash;
        zkit_atom *atom;
        int32_t label;
    };
    const R *x = static_cast<const R *>(a), *y = static_cast<const R *>(b);
    if (x->hash != y->hash) return x->hash < y->hash ? -1 : 1;
    return x->label < y->label ? -1 : (x->label > y->label ? 1 : 0);
}

}  // extern "C"
