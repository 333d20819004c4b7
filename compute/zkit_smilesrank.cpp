// Canonical atom ranking by partition refinement.
//
// Classes (cells) of atoms are ordered; an atom's rank is the ordinal of its
// cell.  Each refinement round gives every atom of a cell that may split the
// product of the factors of its neighbours' ranks and splits the cell by
// (product, sorted neighbour ranks); all keys of a round are computed from
// the ranks as they stood before it.  Only cells next to a cell that split
// in the previous round can split, and only their members next to the
// smaller parts of that split need new keys (the others share one key), so
// a round costs time in proportion to what changed.
//
// When refinement stops with ties left, stereo parities taken relative to
// the current ranks split cells first; what remains is broken by
// individualising one member of the lowest tied cell.  Which member is
// decided by a bounded search that keeps the smallest certificate of the
// discrete result (the earliest-listed member among equals), pruned by the
// automorphisms it finds.  A search that runs out of its budget is made
// again traced: each certificate led by the keys of the nodes on its path,
// and only nodes of least key followed (see search_traced).  Where that one
// too runs out, or goes deeper than it branches, a member it takes without
// looking at the others must be shown to be their image by an automorphism
// of the state; otherwise the ranking is marked undecided (Stats).
#include "compute/zkit_hash.h"
#include "compute/zkit_smilesrank_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_sort_int.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <span>

#include "zorbek.h"

namespace zbrank {
namespace {

// ---- factors ----------------------------------------------------------------

constexpr int kTableFactors = 1155;
constexpr int kFewCodes = 16;   // distinct initial codes up to which the initial order is made by counts
constexpr int kShortInit = 16;
constexpr int kFewRecords = 16;  // stereo records up to which each split looks at all of them   // atoms up to which the initial order is made by insertion (std::sort beyond)
constexpr int kOrbitDegree = 8;  // highest degree at which the orbit test is tried

// ---- cell starts: 1 at every position where a cell starts ---------------------

// Up to kBitStarts positions the starts are the bits of one word and a rank
// is a count of bits; beyond, a Fenwick tree t[1..n] over the n positions.
constexpr int kBitStarts = 64;

// (kHw: in code built for the processor's population count instruction,
// see Ranker::refine)
template <bool kHw = false>
inline int bit_count(uint64_t x) {
    if constexpr (kHw) return __builtin_popcountll(x);
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

struct Fenwick {
    int *t = nullptr;
    int n = 0;
    uint64_t bits = 0;  // (n <= kBitStarts)
    void init() {
        if (n <= kBitStarts)
            bits = 0;
        else
            std::memset(t, 0, (static_cast<size_t>(n) + 1) * sizeof(int));
    }
    void add(int i) {  // position i (0-based) becomes a cell start
        if (n <= kBitStarts) {
            bits |= uint64_t{1} << i;
            return;
        }
        for (int k = i + 1; k <= n; k += k & -k) t[k]++;
    }
    // Position i is no cell start any more (it was one).
    void remove(int i) {
        if (n <= kBitStarts) {
            bits &= ~(uint64_t{1} << i);
            return;
        }
        for (int k = i + 1; k <= n; k += k & -k) t[k]--;
    }
    // Starts marked one by one (t[i + 1] = 1 for a start at i) and made
    // into the tree in one pass by build(): the same tree as add() of each.
    void mark(int i) {
        if (n <= kBitStarts)
            bits |= uint64_t{1} << i;
        else
            t[static_cast<size_t>(i) + 1] = 1;
    }
    void build() {
        if (n <= kBitStarts) return;
        for (int k = 1; k <= n; k++) {
            const int j = k + (k & -k);
            if (j <= n) t[j] += t[k];
        }
    }
    // (the cell starts at positions 0..i of a word of starts: those bits
    // shifted to the top, the ones above i shifted out)
    template <bool kHw = false>
    static int bit_prefix(uint64_t starts, int i) {
        return bit_count<kHw>(starts << (63 - i));
    }
    template <bool kHw = false>
    int prefix(int i) const {  // cell starts at positions 0..i
        if (n <= kBitStarts) return bit_prefix<kHw>(bits, i);
        int s = 0;
        for (int k = i + 1; k > 0; k -= k & -k) s += t[k];
        return s;
    }
};

// Atoms from which the search works in one state with an undo trail
// rather than on a copy of the state per depth.
constexpr int kTrailAtoms = 512;
// Atoms beyond which a ranking gives its room back when it ends (up to
// them it stays with the thread for its next ranking: given back and
// faulted in again, a large graph's next ranking would spend much of its
// time on fresh pages).
constexpr int kGiveBackAtoms = 1 << 18;
static_assert(kTrailAtoms > kBitStarts);  // (a trail's starts are those of the tree)

// ---- refinement state -----------------------------------------------------------

// Every array of a state lies in one block, so that a copy is one copy of
// the block and a swap trades blocks.  Cell ids run below ncells (every
// split or individualisation makes one new id per new cell), so n of each
// per-cell array serve.  The block begins with the arrays a leaf keeps
// (see Leaf), so that a leaf can take a state's block as it is.
struct State {
    int *elems = nullptr;    // position -> atom
    int *pos = nullptr;      // atom -> position
    int *skey = nullptr;     // atom -> stereo key last applied
    int *cellof = nullptr;   // atom -> cell id
    int *cstart = nullptr;   // cell id -> first position
    int *csize = nullptr;    // cell id -> member count
    int *csorted = nullptr;  // cell id -> members in listpos order (0/1)
    int *prefix = nullptr;   // individualised atoms, in order (nprefix of them)
    int *sdone = nullptr;    // stereo records given a key, in that order (nsdone of them; see stereo_split)
    Fenwick fw;
    int n = 0;
    int ncells = 0;
    int cursor = 0;  // every position below it is a singleton cell
    int nprefix = 0;
    int nsdone = 0;
    int scells = 0;  // cells when the stereo records were last looked at
    std::vector<int> block;

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &o) {
        if (this == &o) return *this;
        size_for(o.n);
        std::memcpy(block.data(), o.block.data(), block_size(o.n) * sizeof(int));
        ncells = o.ncells;
        fw.bits = o.fw.bits;
        cursor = o.cursor;
        nprefix = o.nprefix;
        nsdone = o.nsdone;
        scells = o.scells;
        return *this;
    }
    static size_t block_size(int n) { return 10 * static_cast<size_t>(n) + 1; }
    // The block given back: a state of no atoms.
    void release() {
        std::vector<int>().swap(block);
        lay_out(0);
    }
    // Room for n atoms (the contents are the caller's to make).
    void size_for(int atoms) {
        if (block.size() < block_size(atoms)) block.resize(block_size(atoms));
        lay_out(atoms);
    }
    void lay_out(int atoms) {
        n = atoms;
        const size_t un = static_cast<size_t>(atoms);
        // A block too small for the atoms (none, or a leaf's handed over by
        // Leaf::take) lays out nothing: the arrays have no place until the
        // state is sized again.
        int *b = block.size() >= block_size(atoms) ? block.data() : nullptr;
        if (!b) {
            elems = pos = skey = cellof = cstart = csize = csorted = prefix = sdone = fw.t = nullptr;
            fw.n = atoms;
            return;
        }
        elems = b;
        pos = b + un;
        skey = b + 2 * un;
        cellof = b + 3 * un;
        cstart = b + 4 * un;
        csize = b + 5 * un;
        csorted = b + 6 * un;
        prefix = b + 7 * un;
        fw.t = b + 8 * un;  // n + 1 entries
        sdone = b + 9 * un + 1;
        fw.n = atoms;
    }
};

// Two states trade their blocks (the arrays' places, laid out from a block
// and its atom count, go with them).
void swap_states(State &a, State &b) {
    a.block.swap(b.block);
    std::swap(a.n, b.n);
    std::swap(a.ncells, b.ncells);
    std::swap(a.fw.bits, b.fw.bits);
    std::swap(a.cursor, b.cursor);
    std::swap(a.nprefix, b.nprefix);
    std::swap(a.nsdone, b.nsdone);
    std::swap(a.scells, b.scells);
    a.lay_out(a.n);
    b.lay_out(b.n);
}

// A leaf of the search, as far as what follows reads it: the labelling,
// its inverse and the stereo keys (a certificate reads those, an
// automorphism and the ranks the labelling), laid out as the first three
// arrays of a state's block.  A search that copies its states hands a
// leaf's state over whole (take: the blocks change hands, nothing is
// copied); a state searched in place, which stays with the search, is
// copied, its 3n ints only (copy_of).
struct Leaf {
    int *elems = nullptr;  // position -> atom
    int *pos = nullptr;    // atom -> position
    int *skey = nullptr;   // atom -> stereo key
    int n = 0;
    std::vector<int> block;

    static size_t block_size(int n) { return 3 * static_cast<size_t>(n); }
    // s's block taken; s gets this leaf's (of any size: s is to be sized
    // before it is used again).
    void take(State &s) {
        block.swap(s.block);
        lay_out(s.n);
        s.lay_out(s.n);
    }
    void copy_of(const State &s) {
        if (block.size() < block_size(s.n)) block.resize(block_size(s.n));
        lay_out(s.n);
        const size_t un = static_cast<size_t>(s.n);
        std::memcpy(elems, s.elems, un * sizeof(int));
        std::memcpy(pos, s.pos, un * sizeof(int));
        std::memcpy(skey, s.skey, un * sizeof(int));
    }
    void release() {
        std::vector<int>().swap(block);
        lay_out(0);
    }
    void lay_out(int atoms) {
        n = atoms;
        const size_t un = static_cast<size_t>(atoms);
        int *b = block.data();
        elems = b;
        pos = b + un;
        skey = b + 2 * un;
    }
};

void swap_leaves(Leaf &a, Leaf &b) {
    a.block.swap(b.block);
    std::swap(a.n, b.n);
    a.lay_out(a.n);
    b.lay_out(b.n);
}

struct Key {
    uint64_t product;
    union {
        struct {
            int start, len;
        } nb;             // neighbour ranks in the round's buffer (kFlagged keys: start is the atom)
        uint64_t packed;  // (kPacked keys) the sorted neighbour ranks in one word
    };
    int atom;                   // -1 for the untouched block
    // Whether the ranks are sorted yet: they are sorted in place when first
    // compared, which only keys of equal products need.
    mutable bool sorted;
    bool composite;  // a neighbour's factor is not a prime (kFlagged keys only)
};

// How a graph's keys compare (see Ranker::reset): by product, then by the
// sorted neighbour ranks; by product alone; by product alone unless one of
// the two has a factor that is not a prime; or by product, then by the
// sorted neighbour ranks packed in one word (the same order as the first).
enum KeyMode { kRanks, kProducts, kFlagged, kPacked };

// The most neighbours whose ranks a kPacked key packs.
constexpr int kPackMax = 8;
// The highest degree of kFlagged keys (their products of as many factors
// fit in a word: below 10 with the factors beyond the 23rd).
constexpr int kFlaggedDegree = 16;

// A ranker is set up for one graph at a time; its buffers stay with it from
// one graph to the next (see rank()).
class Ranker {
  public:
    void reset(const Graph &g) {
        g_ = &g;
        hwcount_ = __builtin_cpu_supports("popcnt");
        off_ = g.off.data();
        nb_ = g.nb.data();
        lp_ = g.listpos.data();
        // (the classes made on first need when the graph gives its edges)
        bc_ = g.bondclass.empty() && g.edges ? nullptr : g.bondclass.data();
        classes_made_ = false;
        n_ = g.n;
        maxdeg_ = 0;
        if (g.known.given) {
            maxdeg_ = g.known.maxdeg;
            packedinit_ = g.known.packed;
        } else {
            // (every key1, key2 and upper half of a code or'ed together)
            const int *off = g.off.data(), *lp = g.listpos.data();
            const int64_t *k1 = g.key1.data(), *k2 = g.key2.data();
            const uint64_t *code = g.code.data();
            uint64_t wide = 0;
            bool rising = true;
            for (int a = 0; a < n_; a++) {
                maxdeg_ = std::max(maxdeg_, off[a + 1] - off[a]);
                wide |= static_cast<uint64_t>(k1[a]) | static_cast<uint64_t>(k2[a]) | code[a] >> 32;
                rising = rising && (a == 0 || lp[a] > lp[a - 1]);
            }
            packedinit_ = wide == 0 && rising;
        }
        // The marks are below the next round's stamp and the touched counts
        // are zero between rounds (every round clears the counts it set):
        // they are only made longer here, as are the buffers whose contents
        // a round makes itself.
        // (each on its own: a growth that fails part way, short of memory,
        // leaves the others as long as they are, and the next graph grows
        // those too short for it)
        const size_t un = static_cast<size_t>(n_);
        if (mark_.size() < un) mark_.resize(un, 0);
        if (touchlist_.size() < un) touchlist_.resize(un);
        if (tnext_.size() < un) tnext_.resize(un);
        if (touchedcells_.size() < un) touchedcells_.resize(un);
        if (rcache_.size() < un) rcache_.resize(un);
        {
            const size_t room = static_cast<size_t>(g.off[n_]);
            if (nbuf_.size() < room) nbuf_.resize(room);
        }
        if (keys_.size() < un + 1) keys_.resize(un + 1);
        // (a round lists every atom once at most, in at most one group per
        // key and one plan per cell)
        if (gmem_.size() < un + 2) gmem_.resize(un + 2);
        if (gbeg_.size() < un + 2) gbeg_.resize(un + 2);
        if (plans_.size() < un + 2) plans_.resize(un + 2);
        // The atoms stereo may give a key: those with a parity, the ends of
        // stereo double bonds, allene centres.  (A state's keys are 0 at
        // every other atom, so only these are compared and copied.)
        parityatoms_.clear();
        stereoatoms_.clear();
        if (!g.atomparity.empty())
            for (int a = 0; a < n_; a++)
                if (g.atomparity[static_cast<size_t>(a)]) parityatoms_.push_back(a);
        stereoatoms_ = parityatoms_;
        for (const Graph::BondStereo &b : g.bondstereo) {
            stereoatoms_.push_back(b.end1);
            stereoatoms_.push_back(b.end2);
        }
        for (const Graph::AlleneStereo &al : g.allenestereo) stereoatoms_.push_back(al.centre);
        // (whether no atom takes its key from two records: see stereo_split)
        nrec_ = static_cast<int>(parityatoms_.size() + g.bondstereo.size() + g.allenestereo.size());
        recmade_ = false;
        stereoapart_ = true;
        if (!g.bondstereo.empty() || !g.allenestereo.empty()) {
            std::vector<int8_t> &seen = skeys_;
            seen.assign(un, 0);
            for (const int a : stereoatoms_) {
                if (seen[static_cast<size_t>(a)]) stereoapart_ = false;
                seen[static_cast<size_t>(a)] = 1;
            }
        }
        leaves_ = 0;
        work_ = 0;
        budget_out_ = false;
        ready_ = false;
        trail_ = n_ >= kTrailAtoms;
        marks_.clear();
        trailbase_ = 0;
        if (trail_) room_for(cellstamp_, un);
        autos_.clear();
        stats_ = Stats{};
        more_.clear();
        // Factors beyond the table, for as many ranks as there can be.
        // (ZBgetPrime continues the table with the following primes.)
        if (n_ + 1 >= kTableFactors) {
            more_.resize(static_cast<size_t>(n_ + 2 - kTableFactors));
            // (copied from the run past the table, which is that table's tail)
            static_assert(kTableFactors == ZB_NPRIMES);
            const int *run = zb_prime_tail(static_cast<int>(more_.size()));
            for (size_t i = 0; i < more_.size(); i++)
                more_[i] = static_cast<uint64_t>(static_cast<int64_t>(
                    run ? run[i] : ZBgetPrime(kTableFactors + static_cast<int>(i))));
        }
        // (the table's entries never change: filled once as far as needed)
        for (; tablefill_ < kTableFactors && tablefill_ <= n_ + 1; tablefill_++) {
            table_[tablefill_] = static_cast<uint64_t>(static_cast<int64_t>(ZBgetPrime(tablefill_)));
            const bool prime = is_prime(table_[tablefill_]);
            composite_[tablefill_] = !prime;
            {
                const uint64_t t = table_[tablefill_];
                int k = 0;
                if (t <= 1) {
                    k = std::numeric_limits<int>::max();
                } else {
                    for (uint64_t p = 1; p <= ~uint64_t{0} / t; p *= t) k++;
                }
                fitdeg_[tablefill_] = k;
            }
            if (primesupto_ == tablefill_ - 1 && tablefill_ >= 1 && prime) primesupto_ = tablefill_;
        }
        // Products of at most maxdeg_ factors of ranks 1..n that cannot wrap
        // around: when the factors are all primes (ascending in the table,
        // so distinct) equal products are equal multisets of ranks, and the
        // ranks themselves need not be compared; otherwise so are two equal
        // products of which neither has a factor that is not a prime.
        mode_ = kRanks;
        if (n_ + 1 < kTableFactors) {
            // (the highest factor, that of rank n_, maxdeg_ times)
            if (maxdeg_ <= fitdeg_[n_]) mode_ = n_ <= primesupto_ ? kProducts : kFlagged;
            // (kFlagged keys read their ranks again into arrays of
            // kFlaggedDegree; kRanks keys compare alike, by product and
            // then by the ranks)
            if (mode_ == kFlagged && maxdeg_ > kFlaggedDegree) mode_ = kRanks;
        }
        // Otherwise, when maxdeg_ ranks of at most n fit in one word, each
        // in packw_ bits, the sorted ranks are packed as they are made,
        // the lowest in the highest bits and the missing ones of a lower
        // degree as zeros below (ranks are at least 1): the words then
        // compare as the sorted ranks do, and no key keeps its ranks.
        // (the very large structures, whose ranks are beyond the table)
        if (mode_ == kRanks && maxdeg_ <= kPackMax) {
            const int w = maxdeg_ <= 2 ? 32 : 64 / maxdeg_;
            if (static_cast<uint64_t>(n_) < (uint64_t{1} << w)) {
                mode_ = kPacked;
                packw_ = w;
            }
        }
    }

    void run(std::vector<int> &ranks, Stats *stats);
    // The room of the buffers that grow with the graph given back, but for
    // the bond classes (see classes()).
    void give_back_room();

    // The classes of the graph's edges (those of edge_classes) when the
    // ranking made them, else null.
    const uint8_t *classes() const { return classes_made_ ? edgeclass_.data() : nullptr; }

  private:
    const Graph *g_ = nullptr;
    // The graph's arrays (held as pointers: read in every inner loop)
    const int *off_ = nullptr, *nb_ = nullptr, *lp_ = nullptr;
    const uint8_t *bc_ = nullptr;
    int n_ = 0;
    int maxdeg_ = 0;
    // Filled below tablefill_, at least up to index n + 1 (ranks never
    // exceed n).
    uint64_t table_[kTableFactors];
    int tablefill_ = 0;
    // Table entries 1..primesupto_ are primes (filled ones only), and
    // composite_ tells the filled entries that are not; mode_: how the keys
    // of this graph compare (see reset()).
    int primesupto_ = 0;
    bool composite_[kTableFactors] = {};
    KeyMode mode_ = kRanks;
    // Per filled table entry, the most factors of its value whose product
    // fits in a word (every count for a value of 1).
    int fitdeg_[kTableFactors] = {};
    int packw_ = 32;  // (kPacked keys: bits per rank)
    static bool is_prime(uint64_t v) {
        if (v < 2) return false;
        for (uint64_t d = 2; d * d <= v; d++)
            if (v % d == 0) return false;
        return true;
    }
    std::vector<uint64_t> more_;
    // (an atom touched in a round is marked with the round's stamp, so
    // that no round clears its marks)
    std::vector<int> mark_;
    int mstamp_ = 0;
    // Touched members per cell (see refine): their count, first and last,
    // in one record per cell; per atom the next one.
    struct TouchList {
        int count = 0, head = 0, tail = 0;
    };
    std::vector<TouchList> touchlist_;
    std::vector<int> tnext_;
    std::vector<int> touchedcells_;
    // Sorted neighbour ranks of a round's keys: room for every atom's
    // neighbours, made in reset().  (A round makes one key at most per
    // atom: its touched members and one untouched member per cell are
    // distinct atoms.  It counts the entries it uses itself, see
    // refine_round.)
    std::vector<int> nbuf_;
    // Every key1 and key2 is 0, every code below 2^32 and listpos rises
    // with the atom index: the initial order is then that of code << 32 |
    // atom.
    bool packedinit_ = false;
    std::vector<uint64_t> initkeys_;
    std::vector<Key> keys_;
    // search
    long leaves_ = 0;
    long work_ = 0;
    bool budget_out_ = false;
    std::vector<std::vector<int>> autos_;  // found automorphisms (atom -> atom)
    Stats stats_;
    // Buffers kept across rounds and search nodes, so that refinement and
    // the search allocate only while they grow: the groups of the cells
    // one round splits (members of group g of plan p at
    // gmem_[gbeg_[plans_[p].g0 + g] ..), ending at the next group's start),
    // and per search depth a child state, a leaf and a certificate.
    struct Plan {
        int cid, g0, ng, ublock;
    };
    std::vector<Plan> plans_;
    std::vector<int> gmem_, gbeg_;
    std::vector<int> inside_;
    struct Node {
        State child;
        Leaf leaf;
        std::vector<uint64_t> cert;
        std::vector<int> cand, explored, spl, uf;
        std::vector<uint64_t> keys;  // (traced) each candidate's node key
        uint64_t least = 0;          // (traced) the least of them
    };
    // The run's state, leaf and certificate, the stereo keys and the
    // splitters of a greedy completion.
    State runstate_;
    Leaf runleaf_;
    std::vector<uint64_t> runcert_;
    std::vector<int8_t> skeys_;
    std::vector<int> parityatoms_, stereoatoms_;  // (see reset())
    bool stereoapart_ = true;                     // no atom in two stereo records
    std::vector<int> skeyset_, skeycells_;        // stereo_split: atoms given a key, their cells
    std::vector<int> skeymem_;                    // stereo_split: a cell's members by key
    // stereo_split_apart: the records (centres, then double bonds, then
    // allenes) and, made when first wanted for a graph, per atom the records
    // whose key its cell takes part in (recoff_/recof_), with a stamp per
    // record against looking at one twice in a call.
    int nrec_ = 0;
    bool recmade_ = false;
    std::vector<int> recoff_, recof_, recseen_;
    int recstamp_ = 0;
    void make_record_lists();
    std::vector<int> greedyspl_, runspl_;
    std::vector<std::unique_ptr<Node>> nodes_;
    // Large graphs search in one state: a step of the search records what
    // it changes and undoes it on return, instead of working on a copy of
    // the whole state per depth.  A step's mark holds the state's counts as
    // they were; every cell of the state at the mark that the step changes
    // (splits, individualises from, sorts) is recorded once, before its
    // first change, by its id, range and order flag with its members in
    // order.  Cells made by the step lie within the ranges of the cells
    // recorded, and go when the counts are set back.  A stereo record given
    // its key is listed after those keyed before it, so that the keys to
    // clear on return are those of the records past the mark's count.  (Where atoms share
    // records, the keys of every stereo atom are recorded once per step.)
    struct Mark {
        size_t cells, keys;  // trail_ and keytrail_ sizes at the mark
        int ncells, cursor, nprefix, nsdone, scells;
        uint64_t bits;
        int base, stamp;  // those of the mark below
        bool keyslogged;
    };
    bool trail_ = false;  // this graph is searched in one state
    std::vector<Mark> marks_;
    std::vector<int> trail_cells_;  // per cell recorded: its members, then id, start, size, order flag
    std::vector<int8_t> keytrail_;
    std::vector<int> cellstamp_;  // per cell id: the stamp of the mark it was last recorded under
    int trailbase_ = 0;           // cells of the state at the top mark (0: no mark)
    int trailstamp_ = 0;
    int stampnext_ = 0;
    bool keyslogged_ = true;
    void push_mark(const State &s);
    void pop_mark(State &s);
    void drop_marks();
    [[gnu::noinline]] void record_cell(const State &s, int cid);
    void note_cell(const State &s, int cid) {
        if (cid < trailbase_ && cellstamp_[static_cast<size_t>(cid)] != trailstamp_) record_cell(s, cid);
    }
    void note_keys(const State &s);
    // Terminal twins: an atom whose only neighbour is twin_of(a) (-1 for
    // any other atom) and which no stereo key involves, nor its neighbour's.
    // Two such atoms of one cell on one neighbour with one bond class swap
    // by an automorphism, so that the search needs to follow only the
    // earliest-listed of them.  Whether the shortcut is taken, the product
    // of the sizes of the cells it left unexplored, the candidates explored
    // and whether an automorphism skipped one: enough to tell that the full
    // search would not have reached its budget either.  (the atoms that
    // stereo records name are marked in twindrop_ when there are such
    // records; an atom is told a twin or not where a cell is asked about)
    std::vector<uint8_t> twindrop_;
    bool twindrops_ = false;
    int twin_of(int a) const {
        if (off_[a + 1] - off_[a] != 1) return -1;
        const int c = nb_[off_[a]];
        if (!g_->atomparity.empty() &&
            (g_->atomparity[static_cast<size_t>(c)] || g_->atomparity[static_cast<size_t>(a)]))
            return -1;
        if (twindrops_ && twindrop_[static_cast<size_t>(a)]) return -1;
        return c;
    }
    // Orbit test: a later candidate onto which a checked automorphism maps
    // the first one, when the first one's subtree was a single leaf, has
    // an equal leaf; its subtree is not computed, only what computing it
    // would have changed is booked (leaf, work, rounds, the automorphism).
    // Atoms that such a map must fix: those a stereo key involves and the
    // neighbours of marked centres.
    bool orbits_ = false;
    std::vector<uint8_t> stereofix_;
    std::vector<int> sig_, siginv_, sigq_;
    std::vector<uint8_t> sigwhole_;  // orbit_map: per entry of sigq_
    std::vector<int> sigcells_;      // orbit_map: the cells of several atoms
    bool twins_ = false;
    double skipped_ = 1;
    long cands_ = 0;
    bool pruned_ = false;

    // The bond classes the graph left to the ranking (see Graph).
    std::vector<uint8_t> edgeclass_, entryclass_;
    bool classes_made_ = false;  // edgeclass_ holds this graph's (see classes())
    void need_classes() {
        if (bc_) return;
        edge_classes(n_, *g_->edges, *g_->ring, edgeclass_);
        classes_made_ = true;
        const size_t m = static_cast<size_t>(off_[n_]);
        room_for(entryclass_, m);
        uint8_t *const bc = entryclass_.data();
        const uint8_t *const kc = edgeclass_.data();
        const int *const ge = g_->eid;
        for (size_t k = 0; k < m; k++) bc[k] = kc[ge[k]];
        bc_ = bc;
    }

    // The class of the bond of a terminal atom's one entry, before the
    // classes are made: such a bond lies on no cycle, so its class is its
    // order (see edge_classes).
    uint8_t terminal_class(int entry) const {
        if (bc_) return bc_[entry];
        return static_cast<uint8_t>(std::clamp((*g_->edges)[static_cast<size_t>(g_->eid[entry])].order, 0, 3));
    }

    uint64_t fac(int r) const {
        if (r < kTableFactors) return table_[r];
        return more_[static_cast<size_t>(r - kTableFactors)];
    }
    // The ranks of one round's keys, per cell while its stamp is the
    // round's (no cell splits until every key of the round is made).
    // The factor of the rank is kept with it (and, for kFlagged keys,
    // whether it is not a prime).  (kProducts and kFlagged keys: every rank
    // is below the table's end)
    struct RankCache {
        uint64_t stamp = 0, factor = 0;
        int rank = 0;
        bool composite = false;  // (kFlagged keys only)
    };
    std::vector<RankCache> rcache_;
    uint64_t rstamp_ = 0;
    template <KeyMode kMode, bool kHw>
    const RankCache &round_rank(const State &s, int atom) {
        RankCache &c = rcache_[static_cast<size_t>(s.cellof[atom])];
        if (c.stamp != rstamp_) {
            c.stamp = rstamp_;
            c.rank = s.fw.template prefix<kHw>(s.cstart[s.cellof[atom]]);
            constexpr bool kInTable = kMode == kProducts || kMode == kFlagged;
            c.factor = kInTable ? table_[c.rank] : fac(c.rank);
            if (kMode == kFlagged) c.composite = composite_[c.rank];
        }
        return c;
    }
    int rank_of(const State &s, int atom) const {
        return s.fw.prefix(s.cstart[static_cast<size_t>(s.cellof[static_cast<size_t>(atom)])]);
    }

    void init_state(State &s);
    bool few_codes(State &s);
    template <bool kInit, KeyMode kMode, bool kHw, bool kBits>
    [[gnu::always_inline]] inline void make_key(const State &s, int atom, Key &k, size_t &used, uint64_t bits);
    const int *sorted_ranks(const Key &k);
    int ranks_cmp(const Key &a, const Key &b);  // -1, 0, 1
    int key_cmp(const Key &a, const Key &b);    // -1, 0, 1
    bool key_eq(const Key &a, const Key &b);
    // (a round counts cell starts often: where the processor has the
    // population count instruction, the rounds are made in code built for
    // it, otherwise the count is made by arithmetic)
    bool hwcount_ = false;
    int refine(State &s, std::vector<int> &splitters, bool all) {
        if (hwcount_ && n_ <= kBitStarts && (mode_ == kProducts || mode_ == kFlagged))
            return mode_ == kProducts ? refine_bits<kProducts>(s, splitters, all)
                                      : refine_bits<kFlagged>(s, splitters, all);
        if (hwcount_)
            return mode_ == kProducts  ? refine_hw<kProducts>(s, splitters, all)
                   : mode_ == kFlagged ? refine_hw<kFlagged>(s, splitters, all)
                   : mode_ == kPacked  ? refine_hw<kPacked>(s, splitters, all)
                                       : refine_hw<kRanks>(s, splitters, all);
        return mode_ == kProducts  ? refine_keys<kProducts>(s, splitters, all)
               : mode_ == kFlagged ? refine_keys<kFlagged>(s, splitters, all)
               : mode_ == kPacked  ? refine_keys<kPacked>(s, splitters, all)
                                   : refine_keys<kRanks>(s, splitters, all);
    }
    // (kBits: the cell starts are the bits of one word, and a rank is
    // counted from the atom's position, with no cache: the rounds of the
    // usual small structures)
    template <KeyMode kMode, bool kHw, bool kBits>
    [[gnu::always_inline]] inline int refine_round(State &s, std::vector<int> &splitters, bool all);
    template <KeyMode kMode>
    [[gnu::flatten, gnu::noinline]] int refine_keys(State &s, std::vector<int> &splitters, bool all) {
        return refine_round<kMode, false, false>(s, splitters, all);
    }
    template <KeyMode kMode>
    [[gnu::flatten, gnu::noinline, gnu::target("popcnt")]] int refine_hw(State &s, std::vector<int> &splitters, bool all) {
        return refine_round<kMode, true, false>(s, splitters, all);
    }
    template <KeyMode kMode>
    [[gnu::flatten, gnu::noinline, gnu::target("popcnt")]] int refine_bits(State &s, std::vector<int> &splitters, bool all) {
        return refine_round<kMode, true, true>(s, splitters, all);
    }
    // certify: a discrete result gets the stereo keys of its certificate
    // (a state that no search compares needs none).
    void refine_full(State &s, std::vector<int> &splitters, bool all, bool certify = true);
    bool stereo_split(State &s, std::vector<int> &splitters);
    bool stereo_split_apart(State &s, std::vector<int> &splitters);
    void split_cell(State &s, int cid, const int *members, const int *gbeg, int ng, int ublock,
                    std::vector<int> &splitters);
    void split_cell(State &s, int cid, std::vector<std::vector<int>> &groups, int ublock,
                    std::vector<int> &splitters);
    [[gnu::always_inline]] inline void split_off(State &s, int cid, int x, int ublock, std::vector<int> &splitters);
    [[gnu::always_inline]] inline void split_singles(State &s, int cid, const int *m, std::vector<int> &splitters);
    // The search buffers of a depth, made when first needed (the ones of
    // lower depths, which the frames above hold, stay where they are).
    Node &node(size_t depth) {
        while (nodes_.size() <= depth) nodes_.push_back(std::make_unique<Node>());
        return *nodes_[depth];
    }
    int first_tied_cell(State &s);
    void find_twins();
    void prepare_orbits();
    bool orbit_map(const State &s, int u, int v);
    bool twin_cell(const State &s, int cid) const;
    void twin_step(State &s, int cid, std::vector<int> &spl, bool certify);
    void individualise(State &s, int atom, std::vector<int> &splitters);
    void members_sorted(State &s, int cid, std::vector<int> &out);
    void sort_members(State &s, int cid);
    void certificate(const Leaf &s, std::vector<uint64_t> &cert) const;
    // A leaf's certificate is made when first compared: an empty one (a
    // certificate never is) stands for the one of its leaf.
    const std::vector<uint64_t> &cert_of(std::vector<uint64_t> &cert, const Leaf &leaf) const {
        if (cert.empty()) certificate(leaf, cert);
        return cert;
    }
    void greedy_leaf(State &s);
    bool pair_leaf(State &s, int depth, int cid);
    void book_pair_leaves(long firstwork, int firstrounds);
    // The search's figures at one moment, to be set back when a shortcut
    // tried there is given up.
    struct Figures {
        long cands, work, leaves;
        int rounds, tiebreaks;
    };
    Figures figures() const { return {cands_, work_, leaves_, stats_.rounds, stats_.tiebreaks}; }
    void set_back(const Figures &f) {
        cands_ = f.cands;
        work_ = f.work;
        leaves_ = f.leaves;
        stats_.rounds = f.rounds;
        stats_.tiebreaks = f.tiebreaks;
    }
    bool chain_leaf(State &s, State &child, int depth, int a, int b);
    bool chain_within_budget(long work0, long leaves0, int depth, int pairs, int twins, int twinlevels) const;
    bool pair_leaf_in_place(State &s, int depth, int a, int b);
    bool chain_in_place(State &s, int depth);
    int twinmembers_ = 0;  // members of the cells of terminal twins run() followed
    int rootcells_ = 0;    // cells of the refined root
    // A first child left by pair_leaf for the search: the work and rounds
    // booked before it was refined.
    bool ready_ = false;
    long readywork_ = 0;
    int readyrounds_ = 0;
    void explore(State &s, int depth, std::vector<uint64_t> *ref, const Leaf *refleaf, bool &equal_ref,
                 std::vector<uint64_t> &bestcert, Leaf &bestleaf);

    // The search again from the root after it ran out of its budget, with
    // each leaf's certificate led by the trace of its path: the key of
    // every node on the way (node_key), in order.  The certificate kept is
    // the least of those leaves, so a node whose trace is already greater
    // than that of a leaf found is left with all its subtree (trace_node),
    // and choices that differ only in the stereo keys they settle cost one
    // subtree each instead of all their combinations.
    [[gnu::noinline, gnu::cold]] void search_traced(State &s, std::vector<int> &spl);
    void explore_wide(State &s, int depth);
    void restart_search(State &s, std::vector<int> &spl, bool orbits);
    uint64_t node_key(const State &s) const;
    bool trace_node(const State &s);
    void sibling_keys(State &s, Node &nd);
    void traced_greedy(State &s);
    void checked_greedy_leaf(State &s);
    bool images_of(const State &s, int u, const int *others, size_t count);
    bool plain_forest();
    int forest_ = -1;  // (traced) plain_forest's answer, -1 not yet asked
    // (checked_greedy_leaf: the atoms of its cells of terminal twins, by
    // the stamp of the call)
    std::vector<unsigned> twinmarks_;
    unsigned twinstamp_ = 0;
    void leave_rest(const State &s, const Node &nd, size_t ci);
    std::vector<int> tgcand_;
    State tgstate_;
    void traced_cert(std::vector<uint64_t> &cert, const Leaf &leaf);
    bool traced_ = false;
    long maxleaves_ = 400, maxwork_ = 4000000;  // (the explore budget; see search_traced)
    bool subempty_ = false;          // (traced) the last subtree explored was all left
    size_t tlen_ = 0;                // (traced) nodes on the path below the root
    std::vector<uint64_t> curtrace_;  // (traced) their keys
    std::vector<uint64_t> gtrace_;    // (traced) the least trace of a leaf found
    std::vector<uint64_t> tgkeys_;    // (traced_greedy) each candidate's node key
    long checkwork_ = 0;              // (traced) the work of images_of
    bool ghave_ = false;
    std::vector<uint64_t> tcert_;

    // Ties left in several connected components (see run()): each such
    // component is ranked on its own, the components are ordered by
    // the labelled graphs those ranks give, and the whole is completed by
    // always taking, in the lowest tied cell, the member of the first
    // component with the lowest rank in it.  The components share no
    // bonds, so no search over the ways of interleaving them is needed.
    std::vector<int> comp_, compq_, compfirst_;
    std::vector<int> cmembers_, cbeg_, corder_, cranks_, cloc_;
    std::vector<int64_t> guide_, cvals_;
    std::vector<std::vector<uint64_t>> ccerts_;
    std::vector<uint8_t> ctied_;
    std::vector<int> clocal_, cbyrank_;
    std::vector<std::array<int64_t, 3>> crecs_;
    Graph cg_;
    // (known to be connected from what the caller gave: one component)
    bool connected() const {
        return g_->known.given && g_->known.cycles >= 0 && n_ - off_[n_] / 2 + g_->known.cycles == 1;
    }
    // (out of the way of the common path: rare)
    [[gnu::noinline, gnu::cold]] bool ties_in_components(State &s);
    void component_graph(int c);
    void component_certificate(int c, std::vector<uint64_t> &cert);
    [[gnu::noinline, gnu::cold]] void rank_by_components(State &s, std::vector<int> &spl);

};

// The thread's ranker of single components (see rank_by_components), made
// when first asked for; null while it is in use.
Ranker *take_component_ranker();
void return_component_ranker();

void Ranker::push_mark(const State &s) {
    if (stampnext_ == std::numeric_limits<int>::max()) {
        // (once in a long while the stamps start again from all 0)
        std::fill(cellstamp_.begin(), cellstamp_.end(), 0);
        stampnext_ = 0;
    }
    marks_.push_back({trail_cells_.size(), keytrail_.size(), s.ncells, s.cursor, s.nprefix, s.nsdone, s.scells, s.fw.bits,
                      trailbase_, trailstamp_, keyslogged_});
    trailbase_ = s.ncells;
    trailstamp_ = ++stampnext_;
    keyslogged_ = false;
}

void Ranker::record_cell(const State &s, int cid) {
    cellstamp_[static_cast<size_t>(cid)] = trailstamp_;
    const int start = s.cstart[cid], size = s.csize[cid];
    trail_cells_.insert(trail_cells_.end(), s.elems + start, s.elems + start + size);
    trail_cells_.insert(trail_cells_.end(), {cid, start, size, s.csorted[cid]});
}

// The stereo keys of every stereo atom, before a step that may change any
// of them (atoms in several records).
void Ranker::note_keys(const State &s) {
    if (trailbase_ == 0 || keyslogged_) return;
    keyslogged_ = true;
    for (const int a : stereoatoms_) keytrail_.push_back(static_cast<int8_t>(s.skey[a]));
}

void Ranker::pop_mark(State &s) {
    const Mark m = marks_.back();
    marks_.pop_back();
    while (trail_cells_.size() > m.cells) {
        const size_t h = trail_cells_.size() - 4;
        const int cid = trail_cells_[h], start = trail_cells_[h + 1], size = trail_cells_[h + 2];
        const int sorted = trail_cells_[h + 3];
        const int *mem = trail_cells_.data() + h - size;
        // (the starts the step made in the range go, read before the cells
        // are set back)
        if (s.n > kBitStarts)
            for (int q = start + 1; q < start + size; q++)
                if (s.cstart[s.cellof[s.elems[q]]] == q) s.fw.remove(q);
        for (int i = 0; i < size; i++) {
            const int a = mem[i];
            s.elems[start + i] = a;
            s.pos[a] = start + i;
            s.cellof[a] = cid;
        }
        s.cstart[cid] = start;
        s.csize[cid] = size;
        s.csorted[cid] = sorted;
        trail_cells_.resize(h - static_cast<size_t>(size));
    }
    // The keys of the records given one since the mark (those past its
    // count of them), or of every stereo atom as recorded.
    if (stereoapart_) {
        const int np = static_cast<int>(parityatoms_.size()), nbs = static_cast<int>(g_->bondstereo.size());
        for (int t = m.nsdone; t < s.nsdone; t++) {
            const int r = s.sdone[t];
            if (r < np) {
                s.skey[parityatoms_[static_cast<size_t>(r)]] = 0;
            } else if (r < np + nbs) {
                const Graph::BondStereo &bs = g_->bondstereo[static_cast<size_t>(r - np)];
                s.skey[bs.end1] = 0;
                s.skey[bs.end2] = 0;
            } else {
                s.skey[g_->allenestereo[static_cast<size_t>(r - np - nbs)].centre] = 0;
            }
        }
    } else if (keytrail_.size() > m.keys) {
        for (size_t i = 0; i < stereoatoms_.size(); i++) s.skey[stereoatoms_[i]] = keytrail_[m.keys + i];
    }
    keytrail_.resize(m.keys);
    s.ncells = m.ncells;
    s.cursor = m.cursor;
    s.nprefix = m.nprefix;
    s.nsdone = m.nsdone;
    s.scells = m.scells;
    if (s.n <= kBitStarts) s.fw.bits = m.bits;
    trailbase_ = m.base;
    trailstamp_ = m.stamp;
    keyslogged_ = m.keyslogged;
}

// Every step's changes kept: the state stays as it is now.  (Only from the
// root state, whose own changes are not undone.)
void Ranker::drop_marks() {
    marks_.clear();
    trail_cells_.clear();
    keytrail_.clear();
    trailbase_ = 0;
    trailstamp_ = 0;
    keyslogged_ = true;
}

void Ranker::init_state(State &s) {
    s.size_for(n_);
    std::memset(s.skey, 0, static_cast<size_t>(n_) * sizeof(int));
    // (no stereo record has a key yet, and every cell is new to them)
    s.nsdone = 0;
    s.scells = 0;
    if (packedinit_ && few_codes(s)) return;
    if (packedinit_) {
        // (code, listpos) is then (code, atom): one integer per atom, all distinct
        std::vector<uint64_t> &k = initkeys_;
        k.resize(static_cast<size_t>(n_));
        for (int i = 0; i < n_; i++) k[static_cast<size_t>(i)] = g_->code[i] << 32 | static_cast<uint32_t>(i);
        if (n_ <= kShortInit) {
            for (int i = 1; i < n_; i++) {
                const uint64_t v = k[static_cast<size_t>(i)];
                int j = i;
                for (; j > 0 && k[static_cast<size_t>(j - 1)] > v; j--) k[static_cast<size_t>(j)] = k[static_cast<size_t>(j - 1)];
                k[static_cast<size_t>(j)] = v;
            }
        } else {
            std::sort(k.begin(), k.end());
        }
        // (cells start where the code changes: the upper halves differ)
        s.fw.init();
        s.ncells = 0;
        for (int i = 0; i < n_; i++) {
            const uint64_t ki = k[static_cast<size_t>(i)];
            const int a = static_cast<int>(ki & 0xFFFFFFFFu);
            s.elems[static_cast<size_t>(i)] = a;
            s.pos[static_cast<size_t>(a)] = i;
            if (i == 0 || (ki >> 32) != (k[static_cast<size_t>(i - 1)] >> 32)) {
                s.cstart[s.ncells] = i;
                s.csize[s.ncells] = 0;
                s.csorted[s.ncells] = 1;
                s.fw.mark(i);
                s.ncells++;
            }
            const int cid = s.ncells - 1;
            s.cellof[static_cast<size_t>(a)] = cid;
            s.csize[static_cast<size_t>(cid)]++;
        }
        s.fw.build();
        s.cursor = 0;
        s.nprefix = 0;
        return;
    }
    for (int i = 0; i < n_; i++) s.elems[static_cast<size_t>(i)] = i;
    std::sort(s.elems, s.elems + n_, [&](int a, int b) {
        if (g_->code[a] != g_->code[b]) return g_->code[a] < g_->code[b];
        if (g_->key1[a] != g_->key1[b]) return g_->key1[a] < g_->key1[b];
        if (g_->key2[a] != g_->key2[b]) return g_->key2[a] < g_->key2[b];
        return lp_[a] < lp_[b];
    });
    s.fw.init();
    s.ncells = 0;
    for (int i = 0; i < n_; i++) {
        int a = s.elems[static_cast<size_t>(i)];
        s.pos[static_cast<size_t>(a)] = i;
        bool start = i == 0;
        if (!start) {
            int b = s.elems[static_cast<size_t>(i - 1)];
            start = g_->code[a] != g_->code[b] || g_->key1[a] != g_->key1[b] || g_->key2[a] != g_->key2[b];
        }
        if (start) {
            s.cstart[s.ncells] = i;
            s.csize[s.ncells] = 0;
            s.csorted[s.ncells] = 1;
            s.fw.mark(i);
            s.ncells++;
        }
        int cid = s.ncells - 1;
        s.cellof[static_cast<size_t>(a)] = cid;
        s.csize[static_cast<size_t>(cid)]++;
    }
    s.fw.build();
    s.cursor = 0;
    s.nprefix = 0;
}

// The packed initial order when at most kFewCodes codes occur: the codes
// are collected as they are met (the cellof entries hold each atom's
// one meanwhile), put in order, and the atoms laid out by a count per
// code, each cell in atom order: the order of code << 32 | atom, with
// the cells in id order as the sort makes them.  False, with nothing of
// use made, when there are more codes.
bool Ranker::few_codes(State &s) {
    uint64_t u[kFewCodes];
    int cnt[kFewCodes];
    int nd = 0;
    const uint64_t *const code = g_->code.data();
    int *const cellof = s.cellof;
    // (each code found through a small open table of its index + 1, 0 for
    // a free place, by a multiplicative hash: at most kFewCodes of
    // kCodeSlots places are ever taken)
    constexpr int kCodeSlots = 64;
    static_assert(kFewCodes < kCodeSlots);
    uint8_t slot[kCodeSlots];
    std::memset(slot, 0, sizeof slot);
    for (int i = 0; i < n_; i++) {
        const uint64_t c = code[i];
        unsigned h = static_cast<unsigned>((c * 0x9E3779B97F4A7C15ull) >> 58);
        while (slot[h] && u[slot[h] - 1] != c) h = (h + 1) & (kCodeSlots - 1);
        if (!slot[h]) {
            if (nd == kFewCodes) return false;
            u[nd] = c;
            cnt[nd++] = 0;
            slot[h] = static_cast<uint8_t>(nd);
        }
        const int j = slot[h] - 1;
        cnt[j]++;
        cellof[i] = j;
    }
    // (the codes' ranks by insertion: few of them.  Packed codes are below
    // 2^32, so each is sorted with its index in its low bits, one word per
    // code: the codes are distinct, and the words order as they do)
    static_assert(kFewCodes <= 16);
    uint64_t sorted[kFewCodes];
    for (int j = 0; j < nd; j++) {
        const uint64_t w = u[j] << 4 | static_cast<uint64_t>(j);
        int q = j;
        for (; q > 0 && sorted[q - 1] > w; q--) sorted[q] = sorted[q - 1];
        sorted[q] = w;
    }
    int cellid[kFewCodes], fill[kFewCodes];
    s.fw.init();
    for (int r = 0, p = 0; r < nd; r++) {
        const int j = static_cast<int>(sorted[r] & 15);
        cellid[j] = r;
        fill[r] = p;
        s.cstart[r] = p;
        s.csize[r] = cnt[j];
        s.csorted[r] = 1;
        s.fw.mark(p);
        p += cnt[j];
    }
    for (int i = 0; i < n_; i++) {
        const int cid = cellid[cellof[i]];
        const int q = fill[cid]++;
        s.elems[q] = i;
        s.pos[i] = q;
        cellof[i] = cid;
    }
    s.ncells = nd;
    s.fw.build();
    s.cursor = 0;
    s.nprefix = 0;
    return true;
}

// (kInit: the first round of a state just made by init_state, whose cells
// lie in id order, so that a cell's rank is its id + 1.  kProducts: keys
// compared by their products alone, whose ranks are not kept; `used`, the
// round's count of buffer entries, still counts them, for the work booked.
// kFlagged: whether a factor is not a prime is kept as well, and instead of
// the ranks the atom, whose ranks are read again where two equal products
// are compared and one has such a factor.  kBits: bits, the cell starts of
// a state of at most kBitStarts atoms, give each neighbour's rank as the
// starts up to its position, whose factor is in the table)
template <bool kInit, KeyMode kMode, bool kHw, bool kBits>
void Ranker::make_key(const State &s, int atom, Key &k, size_t &used, uint64_t bits) {
    constexpr bool kKept = kMode == kRanks;  // ranks kept in the buffer
    uint64_t p = 1;
    bool comp = false;
    const int first = off_[atom], len = off_[atom + 1] - first;
    int *w = nullptr;
    uint32_t pr[kMode == kPacked ? kPackMax : 1];  // (kPacked: the ranks in order so far)
    if (kKept) {
        k.nb.start = static_cast<int>(used);
        w = nbuf_.data() + k.nb.start;
        k.sorted = len < 2;
    }
    used += static_cast<size_t>(len);
    for (int i = 0; i < len; i++) {
        const int x = nb_[first + i];
        int r;
        if (kInit) {
            r = s.cellof[x] + 1;
            // (every rank's factor is in the table but with kRanks keys)
            p *= kMode == kRanks || kMode == kPacked ? fac(r) : table_[r];
            if (kMode == kFlagged) comp |= composite_[r];
        } else if (kBits) {
            r = Fenwick::bit_prefix<true>(bits, s.pos[x]);
            p *= table_[r];
            if (kMode == kFlagged) comp |= composite_[r];
        } else {
            const RankCache &c = round_rank<kMode, kHw>(s, x);
            r = c.rank;
            p *= c.factor;
            if (kMode == kFlagged) comp |= c.composite;
        }
        if (kKept) w[i] = r;
        if (kMode == kPacked) {
            // (by insertion: degrees are small)
            int j = i;
            for (; j > 0 && pr[j - 1] > static_cast<uint32_t>(r); j--) pr[j] = pr[j - 1];
            pr[j] = static_cast<uint32_t>(r);
        }
    }
    if (kMode == kPacked) {
        uint64_t v = 0;
        const int pw = packw_;
        for (int i = 0; i < len; i++) v = v << pw | pr[i];
        for (int i = len; i < maxdeg_; i++) v <<= pw;
        k.packed = v;
    }
    if (kMode == kFlagged) k.composite = comp;  // (read by kFlagged keys alone)
    if (kMode == kFlagged) k.nb.start = atom;
    if (kKept || kMode == kFlagged) k.nb.len = len;
    k.product = p;
    k.atom = atom;
}

const int *Ranker::sorted_ranks(const Key &k) {
    int *w = nbuf_.data() + k.nb.start;
    if (!k.sorted) {
        // by insertion (degrees are small)
        for (int i = 1; i < k.nb.len; i++) {
            const int r = w[i];
            int j = i;
            for (; j > 0 && w[j - 1] > r; j--) w[j] = w[j - 1];
            w[j] = r;
        }
        k.sorted = true;
    }
    return w;
}

// Keys of equal products by their sorted ranks: equal products of different
// neighbour ranks (non-prime factors or wrap-around) are told apart by the
// ranks themselves.  (a loop: the runs are as long as a degree)
int Ranker::ranks_cmp(const Key &a, const Key &b) {
    const int *x = sorted_ranks(a), *y = sorted_ranks(b);
    const int m = std::min(a.nb.len, b.nb.len);
    for (int i = 0; i < m; i++)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return a.nb.len == b.nb.len ? 0 : a.nb.len < b.nb.len ? -1 : 1;
}

int Ranker::key_cmp(const Key &a, const Key &b) {
    if (a.product != b.product) return a.product < b.product ? -1 : 1;
    return ranks_cmp(a, b);
}

bool Ranker::key_eq(const Key &a, const Key &b) {
    return a.product == b.product && a.nb.len == b.nb.len && ranks_cmp(a, b) == 0;
}

// Rewrites cell cid as the given groups in order; ublock (or -1) is the index
// of the group of untouched members, which stay where they are as far as
// possible.  The largest group keeps the cell id; the others become new cells
// and, with the untouched block when it is not the largest, the splitters of
// the next round.
void Ranker::split_cell(State &s, int cid, std::vector<std::vector<int>> &groups, int ublock,
                        std::vector<int> &splitters) {
    std::vector<int> members, gbeg;
    for (const std::vector<int> &g : groups) {
        gbeg.push_back(static_cast<int>(members.size()));
        members.insert(members.end(), g.begin(), g.end());
    }
    gbeg.push_back(static_cast<int>(members.size()));
    split_cell(s, cid, members.data(), gbeg.data(), static_cast<int>(groups.size()), ublock,
               splitters);
}

// One touched member x split off the untouched rest of cell cid (the only
// member of the cell marked), at the end of the cell (ublock 0: the rest
// comes first) or at its start (ublock 1).  The rest keeps the id, but for a
// pair with x first, where x does.  (split_cell's result for those groups)
void Ranker::split_off(State &s, int cid, int x, int ublock, std::vector<int> &splitters) {
    const int start = s.cstart[static_cast<size_t>(cid)];
    const int size = s.csize[static_cast<size_t>(cid)];
    const int at = ublock == 0 ? start + size - 1 : start, qx = s.pos[x];
    bool usorted = s.csorted[cid] != 0;
    if (qx != at) {
        const int a = s.elems[at];
        s.elems[qx] = a;
        s.pos[a] = qx;
        s.elems[at] = x;
        s.pos[x] = at;
        usorted = false;
    }
    const int id = s.ncells++;
    s.cstart[id] = ublock == 0 ? at : start;
    s.csize[id] = 1;
    s.csorted[id] = 1;
    s.fw.add(start + (ublock == 0 ? size - 1 : 1));
    if (ublock == 1 && size == 2) {
        const int a = s.elems[start + 1];
        s.cstart[id] = start + 1;
        s.csorted[id] = usorted ? 1 : 0;
        s.csize[cid] = 1;
        s.csorted[cid] = 1;
        s.cellof[a] = id;
        splitters.push_back(a);
        return;
    }
    if (ublock == 1) s.cstart[cid] = start + 1;
    s.csize[cid] = size - 1;
    s.csorted[cid] = usorted ? 1 : 0;
    s.cellof[x] = id;
    splitters.push_back(x);
}

// Every member of cell cid alone, in the order of m: the first keeps the
// id, the others take the next ids and are the splitters.  (split_cell's
// result for groups of one atom each)
void Ranker::split_singles(State &s, int cid, const int *m, std::vector<int> &splitters) {
    const int start = s.cstart[static_cast<size_t>(cid)];
    const int ng = s.csize[static_cast<size_t>(cid)];
    const int x = m[0];
    s.elems[start] = x;
    s.pos[x] = start;
    s.csize[cid] = 1;
    s.csorted[cid] = 1;
    const int ncells0 = s.ncells;
    for (int i = 1; i < ng; i++) {
        const int a = m[i], q = start + i, id = ncells0 + i - 1;
        s.elems[q] = a;
        s.pos[a] = q;
        s.cstart[id] = q;
        s.csize[id] = 1;
        s.csorted[id] = 1;
        s.fw.add(q);
        s.cellof[a] = id;
        splitters.push_back(a);
    }
    s.ncells = ncells0 + ng - 1;
}

void Ranker::split_cell(State &s, int cid, const int *members, const int *gbeg, int ng,
                        int ublock, std::vector<int> &splitters) {
    const int start = s.cstart[static_cast<size_t>(cid)];
    const int size = s.csize[static_cast<size_t>(cid)];
    if (ng == 2 && ublock >= 0 && gbeg[2] - gbeg[0] == 1 && gbeg[ublock + 1] == gbeg[ublock]) {
        split_off(s, cid, members[gbeg[1 - ublock]], ublock, splitters);
        return;
    }
    if (ublock < 0 && ng == size && gbeg[ng] - gbeg[0] == size) {
        split_singles(s, cid, members + gbeg[0], splitters);
        return;
    }
    // (the untouched group, when there is one, holds no member of its own:
    // it is the rest of the cell)
    const int usize = ublock >= 0 ? size - (gbeg[ng] - gbeg[0]) + (gbeg[ublock + 1] - gbeg[ublock]) : 0;
    auto gsize = [&](int i) { return i == ublock ? usize : gbeg[i + 1] - gbeg[i]; };
    bool usorted = s.csorted[static_cast<size_t>(cid)] != 0;
    if (ublock >= 0) {
        // Move the untouched members into their range by swaps with touched
        // members that lie inside it.  (the groups before it are touched
        // ones: the range starts after their members)
        const int u0 = start + gbeg[ublock] - gbeg[0], u1 = u0 + usize;
        std::vector<int> &inside = inside_;  // positions in [u0,u1) held by touched members
        inside.clear();
        for (int i = 0; i < ng; i++) {
            if (i == ublock) continue;
            for (int m = gbeg[i]; m < gbeg[i + 1]; m++) {
                int q = s.pos[static_cast<size_t>(members[m])];
                if (q >= u0 && q < u1) inside.push_back(q);
            }
        }
        size_t k = 0;
        auto scan = [&](int from, int to) {
            for (int q = from; q < to && k < inside.size(); q++) {
                int a = s.elems[static_cast<size_t>(q)];
                if (mark_[static_cast<size_t>(a)] == mstamp_) continue;  // touched
                int dst = inside[k++];
                int b = s.elems[static_cast<size_t>(dst)];
                s.elems[static_cast<size_t>(dst)] = a;
                s.pos[static_cast<size_t>(a)] = dst;
                s.elems[static_cast<size_t>(q)] = b;
                s.pos[static_cast<size_t>(b)] = q;
            }
        };
        scan(start, u0);
        scan(u1, start + size);
        if (!inside.empty()) usorted = false;
    }
    // The largest group keeps the id; the others take the next free ids in
    // order.  Each group in turn: touched groups take their positions (the
    // ones outside the untouched range, in order), and the members of a
    // group with a new id are its splitters.
    int keep = 0;
    for (int i = 1, most = gsize(0); i < ng; i++)
        if (gsize(i) > most) {
            keep = i;
            most = gsize(i);
        }
    int *const elems = s.elems, *const pos = s.pos, *const cellof = s.cellof;
    const int ncells0 = s.ncells;
    int p = start;
    for (int i = 0; i < ng; i++) {
        const int id = i == keep ? cid : ncells0 + i - (i > keep ? 1 : 0);
        const int len = gsize(i);
        s.cstart[static_cast<size_t>(id)] = p;
        s.csize[static_cast<size_t>(id)] = len;
        s.csorted[static_cast<size_t>(id)] = i == ublock ? (usorted ? 1 : 0) : 1;
        if (p != start) {
            s.fw.add(p);
            s.ncells++;
        }
        if (i == ublock) {
            if (i != keep)
                for (int q = p; q < p + len; q++) {
                    const int a = elems[q];
                    cellof[a] = id;
                    splitters.push_back(a);
                }
        } else if (i == keep) {
            for (int m = gbeg[i], q = p; m < gbeg[i + 1]; m++, q++) {
                const int a = members[m];
                elems[q] = a;
                pos[a] = q;
            }
        } else {
            for (int m = gbeg[i], q = p; m < gbeg[i + 1]; m++, q++) {
                const int a = members[m];
                elems[q] = a;
                pos[a] = q;
                cellof[a] = id;
                splitters.push_back(a);
            }
        }
        p += len;
    }
}

// One round.  splitters: atoms whose neighbours may have to split (all: every
// atom).  Returns the number of cells that split; splitters becomes the list
// for the next round.  (Compiled with its helpers inline: a round runs a few
// short loops per touched atom, where calls would cost as much as the work.)
template <KeyMode kMode, bool kHw, bool kBits>
int Ranker::refine_round(State &s, std::vector<int> &splitters, bool all) {
    // (kBits: the starts as they stood before the round, which no split
    // changes before every key of the round is made and ordered)
    uint64_t bits = 0;
    // Two kFlagged keys of equal products by their sorted neighbour ranks,
    // read again from the ranks of the round (no cell splits before every
    // key of the round is made and ordered), as ranks_cmp compares kept ones.
    auto flagged_cmp = [&](const Key &a, const Key &b) -> int {
        int ra[kFlaggedDegree], rb[kFlaggedDegree];
        auto sorted = [&](const Key &k, int *r) {
            const int first = off_[k.nb.start];
            for (int i = 0; i < k.nb.len; i++) {
                const int x = nb_[first + i];
                int v;
                if constexpr (kBits)
                    v = Fenwick::bit_prefix<true>(bits, s.pos[x]);
                else
                    v = round_rank<kMode, kHw>(s, x).rank;
                int j = i;
                for (; j > 0 && r[j - 1] > v; j--) r[j] = r[j - 1];
                r[j] = v;
            }
        };
        sorted(a, ra);
        sorted(b, rb);
        const int m = std::min(a.nb.len, b.nb.len);
        for (int i = 0; i < m; i++)
            if (ra[i] != rb[i]) return ra[i] < rb[i] ? -1 : 1;
        return a.nb.len == b.nb.len ? 0 : a.nb.len < b.nb.len ? -1 : 1;
    };
    // (equal and ordered keys, by their products alone where they tell)
    auto eq = [&](const Key &a, const Key &b) {
        if constexpr (kMode == kProducts)
            return a.product == b.product;
        else if constexpr (kMode == kPacked)
            return a.product == b.product && a.packed == b.packed;
        else if constexpr (kMode == kFlagged)
            return a.product == b.product &&
                   (!(a.composite || b.composite) || (a.nb.len == b.nb.len && flagged_cmp(a, b) == 0));
        else
            return key_eq(a, b);
    };
    auto cmp = [&](const Key &a, const Key &b) {
        if constexpr (kMode == kProducts)
            return a.product == b.product ? 0 : a.product < b.product ? -1 : 1;
        else if constexpr (kMode == kPacked)
            return a.product != b.product ? (a.product < b.product ? -1 : 1)
                   : a.packed != b.packed ? (a.packed < b.packed ? -1 : 1)
                                          : 0;
        else if constexpr (kMode == kFlagged)
            return a.product != b.product ? (a.product < b.product ? -1 : 1)
                   : a.composite || b.composite ? flagged_cmp(a, b)
                                                : 0;
        else
            return key_cmp(a, b);
    };
    stats_.rounds++;
    rstamp_++;
    // Touched members per cell in the order touched: a list through
    // tnext_ from touchlist_[cell].head, .count long.
    int ntc = 0;
    if (++mstamp_ == std::numeric_limits<int>::max()) {
        // (once in a long while the stamps start again from marks all 0)
        std::fill(mark_.begin(), mark_.end(), 0);
        mstamp_ = 1;
    }
    const int stamp = mstamp_;
    int *const mark = mark_.data(), *const tnext = tnext_.data(), *const touched = touchedcells_.data();
    TouchList *const tl = touchlist_.data();
    const int *const cellof = s.cellof, *const csize = s.csize;
    // (an atom alone in its cell is never marked: its cell is looked at
    // first, as most neighbours of later rounds' splitters are alone)
    auto touch = [&](int x) {
        const int cid = cellof[x];
        if (csize[cid] < 2 || mark[x] == stamp) return;
        mark[x] = stamp;
        TouchList &t = tl[cid];
        if (t.count++ == 0) {
            t.head = x;
            touched[ntc++] = cid;
        } else {
            tnext[t.tail] = x;
        }
        t.tail = x;
    };
    // The first round of a state just made from packed keys touches every
    // atom in index order, and every cell holds its members in that order
    // (cell ids in position order): its cells are taken as they stand,
    // whole, without the touched lists.  (`all` comes only with a state
    // just made by init_state.)
    const bool whole = all && packedinit_;
    if (whole) {
        for (int cid = 0; cid < s.ncells; cid++)
            if (s.csize[static_cast<size_t>(cid)] > 1) touchedcells_[static_cast<size_t>(ntc++)] = cid;
    } else if (all) {
        for (int a = 0; a < n_; a++) touch(a);
    } else {
        // (the graph's arrays and each list's end read once: the marks
        // written meanwhile are ints, which the compiler cannot tell apart
        // from the offsets)
        const int *const off = off_, *const nb = nb_;
        for (int a : splitters)
            for (const int *p = nb + off[a], *const end = nb + off[a + 1]; p != end; p++) touch(*p);
    }
    splitters.clear();
    bits = s.fw.bits;
    // Phase A: keys from the ranks before the round.
    // (the round's groups and plans in place, np plans, ngb group starts and
    // nm members in use: room for them made in reset())
    Plan *const plans = plans_.data();
    int *const gmem = gmem_.data(), *const gbeg = gbeg_.data();
    int np = 0, ngb = 0, nm = 0;
    // With kBits keys after the first round (whose keys read the cell ids) a
    // cell that splits is split at once, its groups made in place of the
    // plan's: the keys of the cells after it still read the ranks before
    // the round, from the starts as they stood and positions that a split
    // moves only within their cell.  (applied of them)
    const bool now = kBits && !whole;
    int applied = 0;
    // (the entries in use counted in a local while the keys are made: the
    // keys' 64-bit words could otherwise be the member's, which would be
    // read and written again for every key)
    size_t used = 0;
    long made = 0;  // keys made (each costs its degree and one: booked at the end)
    // (cells in the order first touched)
    for (int t = 0; t < ntc; t++) {
        const int cid = touchedcells_[static_cast<size_t>(t)];
        const int size = s.csize[static_cast<size_t>(cid)];
        const int ntouched = whole ? size : touchlist_[static_cast<size_t>(cid)].count;
        touchlist_[static_cast<size_t>(cid)].count = 0;  // (read only here)
        Key *keys = keys_.data();
        int nk = 0;
        if (whole) {
            const int *m = s.elems + s.cstart[static_cast<size_t>(cid)];
            for (int k = 0; k < size; k++) make_key<true, kMode, kHw, kBits>(s, m[k], keys[nk++], used, bits);
        } else {
            for (int k = 0, a = touchlist_[static_cast<size_t>(cid)].head; k < ntouched; k++, a = tnext_[static_cast<size_t>(a)])
                make_key<false, kMode, kHw, kBits>(s, a, keys[nk++], used, bits);
        }
        if (ntouched < size) {
            // One untouched member stands for all of them.
            int start = s.cstart[static_cast<size_t>(cid)];
            for (int q = start; q < start + size; q++) {
                int a = s.elems[static_cast<size_t>(q)];
                if (mark_[static_cast<size_t>(a)] != stamp) {
                    make_key<false, kMode, kHw, kBits>(s, a, keys[nk], used, bits);
                    keys[nk++].atom = -1;
                    break;
                }
            }
        }
        made += nk;
        // A cell whose keys are all alike does not split (the common case
        // of later rounds): no order and no groups needed.
        {
            int i = 1;
            while (i < nk && eq(keys[i], keys[0])) i++;
            if (i == nk) continue;
        }
        if (now) ngb = nm = 0;
        const int g0 = ngb, m0 = nm;
        if (nk == 2) {
            // Two keys that differ (the commonest split): two groups of one,
            // in key order, without the sort and the grouping below.
            const bool swap = cmp(keys[1], keys[0]) < 0;
            const int x = keys[swap ? 1 : 0].atom, y = keys[swap ? 0 : 1].atom;
            if (now) {
                // (the one touched member off the rest, or the pair apart,
                // as split_cell lays out those groups)
                if (x < 0)
                    split_off(s, cid, y, 0, splitters);
                else if (y < 0)
                    split_off(s, cid, x, 1, splitters);
                else {
                    const int pair[2] = {x, y};
                    split_singles(s, cid, pair, splitters);
                }
                applied++;
                continue;
            }
            gbeg[ngb++] = nm;
            if (x >= 0) gmem[nm++] = x;
            gbeg[ngb++] = nm;
            if (y >= 0) gmem[nm++] = y;
            plans[np++] = {cid, g0, 2, x < 0 ? 0 : y < 0 ? 1 : -1};
            continue;
        }
        if (whole) {
            // (the keys of a whole cell are made in list order and hold no
            // untouched block: equal keys keep that order)
            zkit::stable_sort(keys, keys + nk, [&](const Key &x, const Key &y) { return cmp(x, y) < 0; });
        } else {
            zkit::stable_sort(keys, keys + nk, [&](const Key &x, const Key &y) {
                const int c = cmp(x, y);
                if (c) return c < 0;
                // equal keys: the untouched block first, then list order
                if (x.atom < 0 || y.atom < 0) return x.atom < 0 && y.atom >= 0;
                return lp_[x.atom] < lp_[y.atom];
            });
        }
        // The groups of equal keys go straight to the round's members.
        int ng = 0, ublock = -1;
        for (int i = 0; i < nk; i++) {
            if (i == 0 || !eq(keys[i], keys[i - 1])) {
                gbeg[ngb++] = nm;
                ng++;
            }
            if (keys[i].atom < 0)
                ublock = ng - 1;
            else
                gmem[nm++] = keys[i].atom;
        }
        if (ublock >= 0) {
            const int ub = g0 + ublock;
            const int b0 = gbeg[ub];
            const int b1 = ublock + 1 < ng ? gbeg[ub + 1] : nm;
            if (b1 > b0) {
                // A touched member keyed like the untouched ones (cannot
                // happen when the splitters are sound): list the whole group.
                std::vector<int> &ug = inside_;
                ug.assign(gmem + b0, gmem + b1);
                int start = s.cstart[static_cast<size_t>(cid)];
                for (int q = start; q < start + size; q++) {
                    int a = s.elems[static_cast<size_t>(q)];
                    if (mark_[static_cast<size_t>(a)] != stamp) ug.push_back(a);
                }
                std::sort(ug.begin(), ug.end(), [&](int x, int y) { return lp_[x] < lp_[y]; });
                const int grow = static_cast<int>(ug.size()) - (b1 - b0);
                std::memmove(gmem + b1 + grow, gmem + b1, static_cast<size_t>(nm - b1) * sizeof(int));
                std::copy(ug.begin(), ug.end(), gmem + b0);
                nm += grow;
                for (int g = ub + 1; g < ngb; g++) gbeg[g] += grow;
                ublock = -1;
            }
        }
        if (ng > 1 && now) {
            gbeg[ngb] = nm;
            split_cell(s, cid, gmem, gbeg, ng, ublock, splitters);
            applied++;
        } else if (ng > 1) {
            plans[np++] = {cid, g0, ng, ublock};
        } else {
            ngb = g0;
            nm = m0;
        }
    }
    // The end of the last group of every plan is the next plan's first
    // group start, or the end of the members.
    gbeg[ngb] = nm;
    work_ += static_cast<long>(used) + made;
    // Phase B: apply.
    if (!kBits && trail_)
        for (int p = 0; p < np; p++) note_cell(s, plans[p].cid);
    for (int p = 0; p < np; p++)
        split_cell(s, plans[p].cid, gmem, gbeg + plans[p].g0, plans[p].ng, plans[p].ublock, splitters);
    return np + applied;
}

// Stereo keys from the current ranks: +1/-1 for a centre or a double bond
// end whose ligands are all told apart, 0 else.  Cells whose members differ
// in their key split (0 before -1 before +1).
bool Ranker::stereo_split(State &s, std::vector<int> &splitters) {
    if (stereoatoms_.empty()) return false;  // no key can be set
    if (stereoapart_) return stereo_split_apart(s, splitters);
    std::vector<int8_t> &key = skeys_;
    room_for(key, static_cast<size_t>(n_));
    if (n_ > 0) std::memset(key.data(), 0, static_cast<size_t>(n_));
    bool any = false;
    for (const int a : parityatoms_) {
        const int par = g_->atomparity[static_cast<size_t>(a)];
        int r[4];
        int m = 0;
        for (int e = off_[a]; e < off_[a + 1] && m < 4; e++) r[m++] = rank_of(s, nb_[static_cast<size_t>(e)]);
        bool distinct = true;
        int sign = 1;
        for (int i = 0; i < m; i++)
            for (int j = i + 1; j < m; j++) {
                if (r[i] == r[j]) distinct = false;
                if (r[i] > r[j]) sign = -sign;
            }
        if (!distinct) continue;
        key[static_cast<size_t>(a)] = static_cast<int8_t>(par * sign);
        any = true;
    }
    for (const Graph::BondStereo &b : g_->bondstereo) {
        auto side = [&](int lig, int oth) -> int {
            if (oth == -2) return 1;
            long rl = lig < 0 ? 0x7fffffffL : rank_of(s, lig);
            long ro = oth < 0 ? 0x7fffffffL : rank_of(s, oth);
            if (rl == ro) return 0;
            return rl < ro ? 1 : -1;
        };
        int f = b.parity * side(b.lig1, b.oth1) * side(b.lig2, b.oth2);
        if (!f) continue;
        key[static_cast<size_t>(b.end1)] = static_cast<int8_t>(f);
        key[static_cast<size_t>(b.end2)] = static_cast<int8_t>(f);
        any = true;
    }
    for (const Graph::AlleneStereo &al : g_->allenestereo) {
        long v[4];
        for (int i = 0; i < 4; i++) {
            const int lig = al.lig[i];
            long r = lig >= 0 ? rank_of(s, lig) : n_ + (lig == -1 ? 1 : 2);
            v[i] = r * (n_ + 3) + (lig >= 0 ? 0 : rank_of(s, al.end[i]));
        }
        bool distinct = true;
        int sign = 1;
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++) {
                if (v[i] == v[j]) distinct = false;
                if (v[i] > v[j]) sign = -sign;
            }
        if (!distinct) continue;
        key[static_cast<size_t>(al.centre)] = static_cast<int8_t>(al.parity * sign);
        any = true;
    }
    if (!any) return false;
    {
        // Keys equal to the ones last applied split nothing: the cells were
        // split by them then and have only been refined since.
        bool same = true;
        for (const int a : stereoatoms_)
            if (s.skey[a] != key[static_cast<size_t>(a)]) {
                same = false;
                break;
            }
        if (same) return false;
    }
    bool split = false;
    for (int cid = 0, ncid = s.ncells; cid < ncid; cid++) {
        int size = s.csize[static_cast<size_t>(cid)];
        if (size < 2) continue;
        int start = s.cstart[static_cast<size_t>(cid)];
        bool differ = false;
        int8_t k0 = key[static_cast<size_t>(s.elems[static_cast<size_t>(start)])];
        for (int q = start + 1; q < start + size; q++)
            if (key[static_cast<size_t>(s.elems[static_cast<size_t>(q)])] != k0) differ = true;
        if (!differ) continue;
        std::vector<std::vector<int>> groups(3);
        for (int q = start; q < start + size; q++) {
            int a = s.elems[static_cast<size_t>(q)];
            int k = key[static_cast<size_t>(a)];
            groups[static_cast<size_t>(k == 0 ? 0 : k < 0 ? 1 : 2)].push_back(a);
        }
        std::vector<std::vector<int>> used;
        for (auto &gr : groups) {
            if (gr.empty()) continue;
            std::sort(gr.begin(), gr.end(), [&](int x, int y) { return lp_[x] < lp_[y]; });
            used.push_back(std::move(gr));
        }
        if (trail_) note_cell(s, cid);
        split_cell(s, cid, used, -1, splitters);
        split = true;
    }
    if (trail_) note_keys(s);
    for (const int a : stereoatoms_) s.skey[a] = key[static_cast<size_t>(a)];
    return split;
}

// Per atom, the stereo records whose key compares its cell with others:
// a centre's neighbours, a double bond's ligands and the atoms they are
// compared with, an allene's ligands (or for a missing one, its end).
void Ranker::make_record_lists() {
    recmade_ = true;
    const size_t un = static_cast<size_t>(n_);
    recoff_.assign(un + 1, 0);
    recseen_.assign(static_cast<size_t>(nrec_), 0);
    recstamp_ = 0;
    // (counted in the first pass, placed in the second)
    for (int pass = 0; pass < 2; pass++) {
        auto note = [&](int atom, int r) {
            if (atom < 0) return;
            if (pass == 0)
                recoff_[static_cast<size_t>(atom) + 1]++;
            else
                recof_[static_cast<size_t>(recoff_[static_cast<size_t>(atom)]++)] = r;
        };
        int r = 0;
        for (const int a : parityatoms_) {
            for (int e = off_[a], m = 0; e < off_[a + 1] && m < 4; e++, m++) note(nb_[static_cast<size_t>(e)], r);
            r++;
        }
        for (const Graph::BondStereo &b : g_->bondstereo) {
            if (b.oth1 != -2) {
                note(b.lig1, r);
                note(b.oth1, r);
            }
            if (b.oth2 != -2) {
                note(b.lig2, r);
                note(b.oth2, r);
            }
            r++;
        }
        for (const Graph::AlleneStereo &al : g_->allenestereo) {
            for (int i = 0; i < 4; i++) note(al.lig[i] >= 0 ? al.lig[i] : al.end[i], r);
            r++;
        }
        if (pass == 0) {
            for (size_t i = 0; i < un; i++) recoff_[i + 1] += recoff_[i];
            recof_.resize(static_cast<size_t>(recoff_[un]));
        } else {
            // (each atom's end became the next one's start: shifted back)
            for (size_t i = un; i > 0; i--) recoff_[i] = recoff_[i - 1];
            recoff_[0] = 0;
        }
    }
}

// stereo_split where each stereo atom takes its key from one record.  A
// refinement only splits cells in place, so that atoms in different cells
// keep their order: a record whose ligands are told apart keeps its key in
// every refinement of the state.  A record with no key has two of its
// atoms in one cell; it can get one only once one of them has moved to
// another cell, and an atom that moves takes a new cell id.  So where the
// cells made since the records were last looked at hold fewer atoms than
// there are records, only the records of those atoms are looked at; else
// every record without a key is.  Every cell holds atoms of one applied key (the last
// application split the cells by key, and refinements keep that), so the
// cells to split are among those of the atoms given a key now; they are
// split in the order of their ids, by the keys applied (0, -1, +1).  Ranks
// are compared by the positions of the cells' starts, which are in the
// ranks' order.
bool Ranker::stereo_split_apart(State &s, std::vector<int> &splitters) {
    std::vector<int> &set = skeyset_;
    set.clear();
    auto at = [&](int atom) { return s.cstart[static_cast<size_t>(s.cellof[static_cast<size_t>(atom)])]; };
    const int np = static_cast<int>(parityatoms_.size()), nbs = static_cast<int>(g_->bondstereo.size());
    // (the cells made since the last look, up to as many atoms as records;
    // the cells this call splits are new to the next one)
    const int from = s.scells;
    s.scells = s.ncells;
    if (s.nsdone >= nrec_ || from == s.ncells) return false;
    int moved = nrec_;
    if (nrec_ > kFewRecords) {
        moved = 0;
        for (int cid = from; cid < s.ncells && moved < nrec_; cid++) moved += s.csize[static_cast<size_t>(cid)];
    }
    // The key a record gives now (0: its ligands are not all told apart).
    auto centre = [&](int a) {
        const int par = g_->atomparity[static_cast<size_t>(a)];
        int r[4];
        int m = 0;
        for (int e = off_[a]; e < off_[a + 1] && m < 4; e++) r[m++] = at(nb_[static_cast<size_t>(e)]);
        int sign = 1;
        for (int i = 0; i < m; i++)
            for (int j = i + 1; j < m; j++) {
                if (r[i] == r[j]) return 0;
                if (r[i] > r[j]) sign = -sign;
            }
        return par * sign;
    };
    auto bond = [&](const Graph::BondStereo &b) {
        auto side = [&](int lig, int oth) -> int {
            if (oth == -2) return 1;
            long rl = lig < 0 ? 0x7fffffffL : at(lig);
            long ro = oth < 0 ? 0x7fffffffL : at(oth);
            if (rl == ro) return 0;
            return rl < ro ? 1 : -1;
        };
        return b.parity * side(b.lig1, b.oth1) * side(b.lig2, b.oth2);
    };
    auto allene = [&](const Graph::AlleneStereo &al) {
        long v[4];
        for (int i = 0; i < 4; i++) {
            const int lig = al.lig[i];
            long r = lig >= 0 ? at(lig) + 1 : n_ + (lig == -1 ? 1 : 2);
            v[i] = r * (n_ + 3) + (lig >= 0 ? 0 : at(al.end[i]) + 1);
        }
        int sign = 1;
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++) {
                if (v[i] == v[j]) return 0;
                if (v[i] > v[j]) sign = -sign;
            }
        return al.parity * sign;
    };
    // Record r looked at: when it has no key and gets one now, the key goes
    // to its atoms, which are noted, and r joins the keyed records.
    auto look = [&](int r) {
        int key, a, b = -1;
        if (r < np) {
            a = parityatoms_[static_cast<size_t>(r)];
            if (s.skey[a]) return;
            key = centre(a);
        } else if (r < np + nbs) {
            const Graph::BondStereo &bs = g_->bondstereo[static_cast<size_t>(r - np)];
            a = bs.end1;
            if (s.skey[a]) return;
            b = bs.end2;
            key = bond(bs);
        } else {
            const Graph::AlleneStereo &al = g_->allenestereo[static_cast<size_t>(r - np - nbs)];
            a = al.centre;
            if (s.skey[a]) return;
            key = allene(al);
        }
        if (!key) return;
        s.skey[a] = key;
        set.push_back(a);
        if (b >= 0) {
            s.skey[b] = key;
            set.push_back(b);
        }
        s.sdone[s.nsdone++] = r;
    };
    if (moved >= nrec_) {
        for (int r = 0; r < nrec_; r++) look(r);
    } else {
        if (!recmade_) make_record_lists();
        if (recstamp_ == std::numeric_limits<int>::max()) {
            std::fill(recseen_.begin(), recseen_.end(), 0);
            recstamp_ = 0;
        }
        const int stamp = ++recstamp_;
        for (int cid = from; cid < s.ncells; cid++) {
            const int start = s.cstart[static_cast<size_t>(cid)], end = start + s.csize[static_cast<size_t>(cid)];
            for (int q = start; q < end; q++) {
                const int x = s.elems[q];
                for (int e = recoff_[static_cast<size_t>(x)]; e < recoff_[static_cast<size_t>(x) + 1]; e++) {
                    const int r = recof_[static_cast<size_t>(e)];
                    if (recseen_[static_cast<size_t>(r)] == stamp) continue;
                    recseen_[static_cast<size_t>(r)] = stamp;
                    look(r);
                }
            }
        }
    }
    if (set.empty()) return false;
    std::vector<int> &cells = skeycells_;
    cells.clear();
    for (const int a : set) {
        const int cid = s.cellof[static_cast<size_t>(a)];
        if (s.csize[static_cast<size_t>(cid)] >= 2) cells.push_back(cid);
    }
    if (cells.empty()) return false;
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    bool split = false;
    std::vector<int> &mem = skeymem_;
    for (const int cid : cells) {
        const int size = s.csize[static_cast<size_t>(cid)];
        const int start = s.cstart[static_cast<size_t>(cid)];
        const int k0 = s.skey[s.elems[start]];
        bool differ = false;
        for (int q = start + 1; q < start + size && !differ; q++) differ = s.skey[s.elems[q]] != k0;
        if (!differ) continue;
        // (the members of key 0, -1 and +1, each group in list order)
        if (mem.size() < static_cast<size_t>(size)) mem.resize(static_cast<size_t>(size));
        int gbeg[4];
        int ng = 0, nm = 0;
        for (const int want : {0, -1, 1}) {
            const int from = nm;
            for (int q = start; q < start + size; q++) {
                const int a = s.elems[q];
                const int k = s.skey[a];
                if ((k == 0 ? 0 : k < 0 ? -1 : 1) == want) mem[static_cast<size_t>(nm++)] = a;
            }
            if (nm == from) continue;
            std::sort(mem.begin() + from, mem.begin() + nm, [&](int x, int y) { return lp_[x] < lp_[y]; });
            gbeg[ng++] = from;
        }
        gbeg[ng] = nm;
        if (trail_) note_cell(s, cid);
        split_cell(s, cid, mem.data(), gbeg, ng, -1, splitters);
        split = true;
    }
    return split;
}

void Ranker::refine_full(State &s, std::vector<int> &splitters, bool all, bool certify) {
    for (;;) {
        while (s.ncells < n_ && refine(s, splitters, all)) all = false;
        all = false;
        if (s.ncells >= n_ || !stereo_split(s, splitters)) break;
    }
    if (certify && s.ncells >= n_) stereo_split(s, splitters);  // keys for the certificate
}

int Ranker::first_tied_cell(State &s) {
    while (s.cursor < n_) {
        int cid = s.cellof[static_cast<size_t>(s.elems[static_cast<size_t>(s.cursor)])];
        if (s.csize[static_cast<size_t>(cid)] > 1) return cid;
        s.cursor++;
    }
    return -1;
}

void Ranker::members_sorted(State &s, int cid, std::vector<int> &out) {
    sort_members(s, cid);
    const int start = s.cstart[static_cast<size_t>(cid)], size = s.csize[static_cast<size_t>(cid)];
    out.assign(s.elems + start, s.elems + start + size);
}

void Ranker::sort_members(State &s, int cid) {
    int start = s.cstart[static_cast<size_t>(cid)], size = s.csize[static_cast<size_t>(cid)];
    if (!s.csorted[static_cast<size_t>(cid)]) {
        if (trail_) note_cell(s, cid);
        std::sort(s.elems + start, s.elems + start + size,
                  [&](int x, int y) { return lp_[x] < lp_[y]; });
        for (int q = start; q < start + size; q++) s.pos[static_cast<size_t>(s.elems[static_cast<size_t>(q)])] = q;
        s.csorted[static_cast<size_t>(cid)] = 1;
    }
}

// Splits `atom` off the front of its cell.
void Ranker::individualise(State &s, int atom, std::vector<int> &splitters) {
    int cid = s.cellof[static_cast<size_t>(atom)];
    if (trail_) note_cell(s, cid);
    int start = s.cstart[static_cast<size_t>(cid)];
    int q = s.pos[static_cast<size_t>(atom)];
    if (q != start) {
        // keep the rest in list order when it was
        bool sorted = s.csorted[static_cast<size_t>(cid)] != 0;
        for (int k = q; k > start; k--) {
            int b = s.elems[static_cast<size_t>(k - 1)];
            s.elems[static_cast<size_t>(k)] = b;
            s.pos[static_cast<size_t>(b)] = k;
        }
        s.elems[static_cast<size_t>(start)] = atom;
        s.pos[static_cast<size_t>(atom)] = start;
        s.csorted[static_cast<size_t>(cid)] = sorted ? 1 : 0;
    }
    // The rest keeps the id (no member moves cell); the atom gets a new one.
    const int id = s.ncells;
    s.cstart[id] = start;
    s.csize[id] = 1;
    s.csorted[id] = 1;
    s.cellof[static_cast<size_t>(atom)] = id;
    s.cstart[static_cast<size_t>(cid)] = start + 1;
    s.csize[static_cast<size_t>(cid)]--;
    s.fw.add(start + 1);
    s.ncells++;
    splitters.push_back(atom);
    s.prefix[s.nprefix++] = atom;
    stats_.tiebreaks++;
}

// The discrete partition as a canonical sequence: per position the atom's
// stereo key and its neighbours' positions with bond classes, sorted.  The
// certificates compared are all leaves of one refined root, where every
// position holds an atom of the same initial keys and degree (cells only
// split within their range, and the first round splits by degree), so those
// would add nothing to a comparison and are left out.
void Ranker::certificate(const Leaf &s, std::vector<uint64_t> &cert) const {
    cert.resize(static_cast<size_t>(n_) + static_cast<size_t>(off_[n_]));
    uint64_t *w = cert.data();
    for (int q = 0; q < n_; q++) {
        int a = s.elems[static_cast<size_t>(q)];
        *w++ = static_cast<uint64_t>(static_cast<int64_t>(s.skey[static_cast<size_t>(a)]));
        uint64_t *first = w;
        for (int e = off_[a]; e < off_[a + 1]; e++) {
            // insertion into the sorted run (degrees are small)
            uint64_t x = (static_cast<uint64_t>(s.pos[static_cast<size_t>(nb_[static_cast<size_t>(e)])]) << 8) |
                         bc_[static_cast<size_t>(e)];
            uint64_t *p = w++;
            while (p > first && p[-1] > x) {
                *p = p[-1];
                p--;
            }
            *p = x;
        }
    }
}

// Completes a state by always taking the earliest-listed member.
void Ranker::greedy_leaf(State &s) {
    std::vector<int> &spl = greedyspl_;
    while (s.ncells < n_) {
        int cid = first_tied_cell(s);
        if (cid < 0) break;
        int start = s.cstart[static_cast<size_t>(cid)];
        if (!s.csorted[static_cast<size_t>(cid)]) sort_members(s, cid);
        int atom = s.elems[static_cast<size_t>(start)];
        spl.clear();
        individualise(s, atom, spl);
        refine_full(s, spl, false);
    }
}

void Ranker::prepare_orbits() {
    orbits_ = maxdeg_ <= kOrbitDegree;
    if (!orbits_) return;
    room_for(stereofix_, static_cast<size_t>(n_));
    if (n_ > 0) std::memset(stereofix_.data(), 0, static_cast<size_t>(n_));
    auto fix = [&](int a) {
        if (a >= 0 && a < n_) stereofix_[static_cast<size_t>(a)] = 1;
    };
    for (const int a : parityatoms_) {
        fix(a);
        for (int e = off_[a]; e < off_[a + 1]; e++) fix(nb_[static_cast<size_t>(e)]);
    }
    for (const Graph::BondStereo &b : g_->bondstereo)
        for (int a : {b.end1, b.end2, b.lig1, b.oth1, b.lig2, b.oth2}) fix(a);
    for (const Graph::AlleneStereo &al : g_->allenestereo) {
        fix(al.centre);
        for (int i = 0; i < 4; i++) {
            fix(al.lig[i]);
            fix(al.end[i]);
        }
    }
}

// An automorphism of the graph with its bond classes that keeps every cell
// of s, fixes the atoms stereo involves and maps u onto v, left in sig_;
// false when none is found.  Pairs forced by their neighbours are followed
// from u -> v; a cell left with one free member and one free image pairs
// them, else a free member whose own position is free stays in place.  The
// map found is checked edge by edge.
bool Ranker::orbit_map(const State &s, int u, int v) {
    std::vector<int> &sig = sig_, &inv = siginv_;
    // The atoms mapped, in order: each is listed once at most (a pair is
    // made only for a free atom, and undoing it takes it off the list), so
    // the list has room for every atom from the start and grows without a
    // check.
    struct MappedList {
        int *d;
        size_t n;
        size_t size() const { return n; }
        void clear() { n = 0; }
        void push_back(int x) { d[n++] = x; }
        int back() const { return d[n - 1]; }
        void pop_back() { n--; }
        int operator[](size_t i) const { return d[i]; }
    };
    room_for(sigq_, static_cast<size_t>(n_));
    MappedList q{sigq_.data(), 0};
    // (an automorphism kept is a copy of sig_: it is cut to the graph's
    // atoms, which every entry of it is written for below)
    sig.resize(static_cast<size_t>(n_));
    room_for(inv, static_cast<size_t>(n_));
    room_for(sigcells_, static_cast<size_t>(s.ncells));
    // atoms alone in their cell stay where they are; the others start free
    // (all bits set: -1), and their cells are listed in id order for the
    // scans below
    std::memset(sig.data(), 0xff, static_cast<size_t>(n_) * sizeof(int));
    std::memset(inv.data(), 0xff, static_cast<size_t>(n_) * sizeof(int));
    int *const multi = sigcells_.data();
    int nmulticells = 0, nsingle = 0;
    for (int cid = 0; cid < s.ncells; cid++) {
        if (s.csize[static_cast<size_t>(cid)] != 1) {
            multi[nmulticells++] = cid;
            continue;
        }
        const int a = s.elems[static_cast<size_t>(s.cstart[static_cast<size_t>(cid)])];
        sig[static_cast<size_t>(a)] = a;
        inv[static_cast<size_t>(a)] = a;
        nsingle++;
    }
    q.clear();
    // (inline where it is asked: once or twice for most atoms followed)
    auto map = [&](int x, int y) __attribute__((always_inline)) {
        if (sig[static_cast<size_t>(x)] == y) return true;
        if (sig[static_cast<size_t>(x)] >= 0 || inv[static_cast<size_t>(y)] >= 0) return false;
        if (s.cellof[static_cast<size_t>(x)] != s.cellof[static_cast<size_t>(y)]) return false;
        if (x != y && stereofix_[static_cast<size_t>(x)]) return false;
        sig[static_cast<size_t>(x)] = y;
        inv[static_cast<size_t>(y)] = x;
        q.push_back(x);
        return true;
    };
    // x -> y: a neighbour of x in a cell of several atoms that is the only
    // one of its cell and bond class goes to the only such neighbour of y.
    // (every degree is at most kOrbitDegree here: the cells and classes of
    // both lists are read once into small arrays, a cell and class in one
    // word)
    // 0 when that fails; 2 when every neighbour of x is the only one of its
    // cell and class, and so is one neighbour of y, which then holds the
    // neighbours' images (an atom alone in its cell stays where it is), so
    // that the final check of x would pass; else 1.
    const int *const cellof = s.cellof, *const csize = s.csize;
    auto follow = [&](int x) __attribute__((always_inline)) -> int {
        const int y = sig[static_cast<size_t>(x)];
        const int dx = off_[x], deg = off_[x + 1] - dx, dy = off_[y];
        if (off_[y + 1] - dy != deg || deg > kOrbitDegree) return 0;
        // (degrees 1 and 2, most of the atoms followed, worked out alone:
        // the same steps as the loops below)
        auto key = [&](int entry) { return static_cast<int64_t>(cellof[nb_[entry]]) << 8 | bc_[entry]; };
        if (deg == 1) {
            const int64_t x0 = key(dx), y0 = key(dy);
            if (csize[x0 >> 8] == 1) return y0 == x0 ? 2 : 1;
            if (y0 != x0 || !map(nb_[dx], nb_[dy])) return 0;
            return 2;
        }
        if (deg == 2) {
            const int64_t x0 = key(dx), x1 = key(dx + 1), y0 = key(dy), y1 = key(dy + 1);
            if (x0 == x1) {
                // (both entries alike: neither is the only one of its kind)
                const int n = (y0 == x0) + (y1 == x0);
                return csize[x0 >> 8] != 1 && n != 2 ? 0 : 1;
            }
            const int n0 = (y0 == x0) + (y1 == x0), n1 = (y0 == x1) + (y1 == x1);
            if (csize[x0 >> 8] != 1 && (n0 != 1 || !map(nb_[dx], nb_[dy + (y1 == x0 ? 1 : 0)]))) return 0;
            if (csize[x1 >> 8] != 1 && (n1 != 1 || !map(nb_[dx + 1], nb_[dy + (y1 == x1 ? 1 : 0)]))) return 0;
            return n0 == 1 && n1 == 1 ? 2 : 1;
        }
        int64_t kx[kOrbitDegree], ky[kOrbitDegree];
        for (int f = 0; f < deg; f++) {
            kx[f] = static_cast<int64_t>(cellof[nb_[dx + f]]) << 8 | bc_[dx + f];
            ky[f] = static_cast<int64_t>(cellof[nb_[dy + f]]) << 8 | bc_[dy + f];
        }
        bool whole = true;
        for (int e = 0; e < deg; e++) {
            const int64_t k = kx[e];
            int nx = 0, ny = 0, b = -1;
            for (int f = 0; f < deg; f++) {
                nx += kx[f] == k;
                if (ky[f] == k) {
                    ny++;
                    b = f;
                }
            }
            whole = whole && nx == 1 && ny == 1;
            if (csize[k >> 8] == 1) continue;
            if (nx != ny) return 0;
            if (nx == 1 && !map(nb_[dx + e], nb_[dy + b])) return 0;
        }
        return whole ? 2 : 1;
    };
    // (per entry of q, whether its follow found its images whole; a pair
    // undone takes its entry with it, and every entry is followed once)
    room_for(sigwhole_, static_cast<size_t>(n_));
    uint8_t *const whole = sigwhole_.data();
    size_t head = 0;
    auto drain = [&]() {
        while (head < q.size()) {
            const size_t at = head++;
            const int r = follow(q[at]);
            if (!r) return false;
            whole[at] = r == 2;
        }
        return true;
    };
    if (!map(u, v) || !drain()) return false;
    // Where free x is to stay: x itself, unless a neighbour w of x moved to
    // an atom that is not a neighbour of x through the same class (x left
    // in place would break that bond); x then goes to a free neighbour of
    // w's image in its cell through that class (-1 when there is none).
    // So two like rings on one atom swap, where leaving a ring member in
    // place fails; a map that x staying would give is not changed.
    auto guide = [&](int x) {
        const int dx = off_[x], deg = off_[x + 1] - dx;
        for (int e = 0; e < deg; e++) {
            const int w = nb_[dx + e], z = sig[static_cast<size_t>(w)];
            if (z < 0 || z == w) continue;
            const uint8_t c = bc_[dx + e];
            bool kept = false;
            for (int f = 0; f < deg && !kept; f++) kept = nb_[dx + f] == z && bc_[dx + f] == c;
            if (kept) continue;
            const int dz = off_[z], degz = off_[z + 1] - dz;
            for (int f = 0; f < degz; f++) {
                const int b = nb_[dz + f];
                if (bc_[dz + f] == c && inv[static_cast<size_t>(b)] < 0 && cellof[b] == cellof[x]) return b;
            }
            return -1;
        }
        return x;
    };
    // Once in a map, where the step of a scan fails (a map the steps above
    // would not have found): the pairs it made are undone, and every moved
    // atom x -> y sends its free neighbours, in order, to the free
    // neighbours of y of their cell and bond class, and y back to x when
    // both are free; the scans then go on.  (An atom left in place several
    // bonds from a moved one fails so, which the first free member of a
    // cell often is.)
    bool rescued = false;
    auto rescue = [&](size_t mark) {
        if (rescued) return false;
        rescued = true;
        while (q.size() > mark) {
            const int x = q.back();
            inv[static_cast<size_t>(sig[static_cast<size_t>(x)])] = -1;
            sig[static_cast<size_t>(x)] = -1;
            q.pop_back();
        }
        head = mark;
        for (size_t h = 0; h < q.size(); h++) {
            const int x = q[h], y = sig[static_cast<size_t>(x)];
            if (x == y) continue;
            const int dx = off_[x], dy = off_[y], degy = off_[y + 1] - dy;
            for (int e = dx; e < off_[x + 1]; e++) {
                const int a = nb_[e];
                if (sig[static_cast<size_t>(a)] >= 0) continue;
                for (int f = dy; f < dy + degy; f++) {
                    const int b = nb_[f];
                    if (inv[static_cast<size_t>(b)] < 0 && bc_[f] == bc_[e] && cellof[b] == cellof[a]) {
                        if (!map(a, b)) return false;
                        break;
                    }
                }
            }
            if (!drain()) return false;
            if (sig[static_cast<size_t>(y)] < 0 && inv[static_cast<size_t>(x)] < 0 && (!map(y, x) || !drain()))
                return false;
        }
        return true;
    };
    // (the scans of the cells stop at a few passes over the graph: a map
    // not found by then is left to the search)
    long steps = 4L * (n_ + off_[n_]) + 64;
    // (q lists every atom mapped, each once, all of cells of several atoms:
    // once it holds all of those, the scans of the cells left would each
    // find no free member and only count their steps, which is done at
    // once)
    const size_t nmulti = static_cast<size_t>(n_ - nsingle);
    long unscanned = n_ - nsingle;  // members of the cells of several atoms not yet scanned
    for (int i = 0; i < nmulticells; i++) {
        const int cid = multi[i];
        const int start = s.cstart[static_cast<size_t>(cid)], size = s.csize[static_cast<size_t>(cid)];
        if (q.size() == nmulti) {
            steps -= unscanned;
            if (steps < 0) return false;
            break;
        }
        unscanned -= size;
        for (;;) {
            steps -= size;
            if (steps < 0) return false;
            int freex = -1, freey = -1, nfree = 0, stay = -1;
            for (int p = start; p < start + size; p++) {
                const int a = s.elems[static_cast<size_t>(p)];
                if (sig[static_cast<size_t>(a)] < 0) {
                    nfree++;
                    freex = a;
                    if (stay < 0 && inv[static_cast<size_t>(a)] < 0) stay = a;
                }
                if (inv[static_cast<size_t>(a)] < 0) freey = a;
            }
            if (!nfree) break;
            const size_t mark = q.size();
            bool ok = true;
            if (nfree == 1) {
                ok = map(freex, freey) && drain();
            } else if (stay >= 0) {
                const int y = guide(stay);
                ok = y >= 0 && map(stay, y) && drain();
            } else {
                // Every free member's position is taken: a member x whose
                // position is held by w, with w's own position free, goes
                // to w (the other half of a swap).
                int x = -1;
                for (int p = start; p < start + size && x < 0; p++) {
                    const int a = s.elems[static_cast<size_t>(p)];
                    if (sig[static_cast<size_t>(a)] < 0 && inv[static_cast<size_t>(inv[static_cast<size_t>(a)])] < 0) x = a;
                }
                ok = x >= 0 && map(x, inv[static_cast<size_t>(x)]) && drain();
            }
            if (!ok && !rescue(mark)) return false;
        }
    }
    // Every bond of a mapped atom x, with its class, is one of sig[x] as
    // often (bonds between atoms left in place map onto themselves).
    // (the images of x's neighbours and y's neighbours, each with its
    // class, in one word)
    // (an entry whose follow found its images whole passes: skipped)
    for (size_t h = 0; h < q.size(); h++) {
        if (whole[h]) continue;
        const int x = q[h];
        const int y = sig[static_cast<size_t>(x)];
        const int dx = off_[x], deg = off_[x + 1] - dx, dy = off_[y];
        if (off_[y + 1] - dy != deg || deg > kOrbitDegree) return false;
        int64_t kx[kOrbitDegree], ky[kOrbitDegree];
        bool same = x == y;
        for (int f = 0; f < deg; f++) {
            const int a = nb_[dx + f], b = sig[static_cast<size_t>(a)];
            same = same && a == b;
            kx[f] = static_cast<int64_t>(b) << 8 | bc_[dx + f];
            ky[f] = static_cast<int64_t>(nb_[dy + f]) << 8 | bc_[dy + f];
        }
        if (same) continue;  // x and its neighbours stay where they are
        for (int e = 0; e < deg; e++) {
            const int64_t k = kx[e];
            int nx = 0, ny = 0;
            for (int f = 0; f < deg; f++) {
                nx += kx[f] == k;
                ny += ky[f] == k;
            }
            if (nx != ny) return false;
        }
    }
    return true;
}

// The shortcut of terminal twins is taken; what it needs of the graph is
// read where a cell is asked about (twin_of), but for the stereo records'
// atoms, marked here.
void Ranker::find_twins() {
    twins_ = true;
    twindrops_ = !g_->bondstereo.empty() || !g_->allenestereo.empty();
    if (!twindrops_) return;
    room_for(twindrop_, static_cast<size_t>(n_));
    std::memset(twindrop_.data(), 0, static_cast<size_t>(n_));
    auto drop = [&](int a) {
        if (a >= 0 && a < n_) twindrop_[static_cast<size_t>(a)] = 1;
    };
    for (const Graph::BondStereo &b : g_->bondstereo)
        for (int a : {b.end1, b.end2, b.lig1, b.oth1, b.lig2, b.oth2}) drop(a);
    for (const Graph::AlleneStereo &al : g_->allenestereo) {
        drop(al.centre);
        for (int i = 0; i < 4; i++) {
            drop(al.lig[i]);
            drop(al.end[i]);
        }
    }
}

// Every member a terminal twin on one neighbour through one bond class.
bool Ranker::twin_cell(const State &s, int cid) const {
    const int start = s.cstart[static_cast<size_t>(cid)], size = s.csize[static_cast<size_t>(cid)];
    const int a0 = s.elems[static_cast<size_t>(start)];
    const int c = twin_of(a0);
    if (c < 0) return false;
    const uint8_t bc = terminal_class(off_[a0]);
    for (int q = start + 1; q < start + size; q++) {
        const int a = s.elems[static_cast<size_t>(q)];
        if (twin_of(a) != c || terminal_class(off_[a]) != bc) return false;
    }
    return true;
}

// Follows the earliest-listed member of a twin cell, as the search would.
void Ranker::twin_step(State &s, int cid, std::vector<int> &spl, bool certify) {
    sort_members(s, cid);
    skipped_ *= s.csize[static_cast<size_t>(cid)];
    cands_++;
    work_ += 8L * n_;
    spl.clear();
    individualise(s, s.elems[static_cast<size_t>(s.cstart[static_cast<size_t>(cid)])], spl);
    refine_full(s, spl, false, certify);
}

constexpr long kMaxLeaves = 400;
constexpr long kMaxWork = 4000000;
// The plain search's budget, in multiples of the one the shortcuts assume.
constexpr long kWiderBudget = 8;
constexpr int kMaxDepth = 48;
constexpr size_t kMaxAutos = 64;

// Explores the subtree of s (refined).  The best leaf of the subtree goes to
// bestcert/bestleaf (the certificate possibly still to be made, see
// cert_of).  With ref given (the certificate of refleaf), exploring stops as
// soon as a leaf equal to it is found (equal_ref set): the subtree is then
// equivalent to the reference's.
void Ranker::explore(State &s, int depth, std::vector<uint64_t> *ref, const Leaf *refleaf, bool &equal_ref,
                     std::vector<uint64_t> &bestcert, Leaf &bestleaf) {
    equal_ref = false;
    int cid = first_tied_cell(s);
    // A cell of terminal twins: the earliest-listed one is followed alone
    // (its siblings lead to equal certificates), in place.
    while (cid >= 0 && depth < kMaxDepth && !budget_out_ && twins_ && twin_cell(s, cid)) {
        twin_step(s, cid, node(static_cast<size_t>(depth)).spl, true);
        depth++;
        cid = first_tied_cell(s);
    }
    if (cid < 0 || depth >= kMaxDepth || budget_out_) {
        if (traced_ && cid >= 0 && !budget_out_)
            traced_greedy(s);
        else if (traced_ && cid >= 0)
            checked_greedy_leaf(s);
        else
            greedy_leaf(s);
        leaves_++;
        if (leaves_ > maxleaves_ || work_ > maxwork_) budget_out_ = true;
        bestcert.clear();
        // (s is not looked at again by the caller: its block changes hands;
        // a state searched in place is copied, and goes back to the caller)
        if (trail_)
            bestleaf.copy_of(s);
        else
            bestleaf.take(s);
        if (traced_) traced_cert(bestcert, bestleaf);
        if (ref && cert_of(bestcert, bestleaf) == cert_of(*ref, *refleaf)) equal_ref = true;
        return;
    }
    Node &nd = node(static_cast<size_t>(depth));
    std::vector<int> &cand = nd.cand;
    members_sorted(s, cid, cand);
    std::vector<int> &explored = nd.explored;
    explored.clear();
    bool have = false;
    std::vector<uint64_t> &cert = nd.cert;
    Leaf &leaf = nd.leaf;
    State &child = nd.child;
    std::vector<int> &spl = nd.spl;
    // What the first candidate's single leaf cost, while it is the best.
    bool firstleaf = false;
    long firstwork = 0;
    int firstrounds = 0;
    // The orbits of the automorphisms found (see below): made when first
    // needed, ufdone of the automorphisms joined into them.
    bool ufready = false;
    size_t ufdone = 0;
    if (traced_) sibling_keys(s, nd);
    for (size_t ci = 0; ci < cand.size(); ci++) {
        int v = cand[ci];
        if (have && budget_out_) {
            leave_rest(s, nd, ci);
            break;
        }
        if (traced_ && nd.keys[ci] != nd.least) {
            // (a sibling's node is less: every leaf below v is greater
            // than those below it)
            explored.push_back(v);
            continue;
        }
        if (have && !autos_.empty()) {
            // Skip v when an automorphism fixing the prefix maps it onto an
            // explored candidate: orbits of the group the stored ones
            // generate, restricted to those that fix every individualised atom.
            // (the orbits are kept from one candidate to the next, every
            // automorphism found since joined into them: the prefix stays)
            std::vector<int> &uf = nd.uf;
            if (!ufready) {
                uf.resize(static_cast<size_t>(n_));
                for (int i = 0; i < n_; i++) uf[static_cast<size_t>(i)] = i;
                ufdone = 0;
                ufready = true;
            }
            auto find = [&](int x) {
                while (uf[static_cast<size_t>(x)] != x) {
                    uf[static_cast<size_t>(x)] = uf[static_cast<size_t>(uf[static_cast<size_t>(x)])];
                    x = uf[static_cast<size_t>(x)];
                }
                return x;
            };
            for (; ufdone < autos_.size(); ufdone++) {
                const std::vector<int> &perm = autos_[ufdone];
                bool fixes = true;
                for (const int p : std::span<const int>(s.prefix, static_cast<size_t>(s.nprefix)))
                    if (perm[static_cast<size_t>(p)] != p) {
                        fixes = false;
                        break;
                    }
                if (!fixes) continue;
                for (int i = 0; i < n_; i++) {
                    int a = find(i), b = find(perm[static_cast<size_t>(i)]);
                    if (a != b) uf[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
                }
            }
            work_ += n_ * static_cast<long>(autos_.size());
            bool skip = false;
            for (int u : explored)
                if (find(u) == find(v)) {
                    skip = true;
                    break;
                }
            if (skip) {
                pruned_ = true;
                continue;
            }
        }
        // (the first child may be made and booked already, by pair_leaf)
        const bool ready = ready_;
        ready_ = false;
        long work0 = readywork_;
        int rounds0 = readyrounds_;
        if (!ready) {
            cands_++;
            work_ += 8L * n_;
            if (have && work_ > maxwork_) {
                budget_out_ = true;
                leave_rest(s, nd, ci);
                break;
            }
            if (firstleaf && orbit_map(s, cand[0], v)) {
                // v's leaf is sig_ applied to the first one's, with an equal
                // certificate: book what computing it would have
                stats_.tiebreaks++;
                stats_.rounds += firstrounds;
                work_ += firstwork;
                leaves_++;
                if (leaves_ > maxleaves_ || work_ > maxwork_) budget_out_ = true;
                explored.push_back(v);
                if (autos_.size() < kMaxAutos) autos_.push_back(sig_);
                continue;
            }
            spl.clear();
            work0 = work_;
            rounds0 = stats_.rounds;
            if (trail_) {
                push_mark(s);
                individualise(s, v, spl);
                refine_full(s, spl, false);
            } else {
                child = s;
                individualise(child, v, spl);
                refine_full(child, spl, false);
            }
        }
        State &sub = trail_ ? s : child;
        if (traced_ && !trace_node(sub)) {
            if (trail_) pop_mark(s);
            explored.push_back(v);
            continue;
        }
        const bool single = sub.ncells >= n_;
        const long work1 = work_ - work0;
        const int rounds1 = stats_.rounds - rounds0;
        bool eq = false;
        explore(sub, depth + 1, have ? &bestcert : ref, have ? &bestleaf : refleaf, eq, cert, leaf);
        if (trail_) pop_mark(s);
        explored.push_back(v);
        if (traced_) {
            tlen_--;
            if (subempty_) continue;
        }
        if (!have) {
            bestcert.swap(cert);
            swap_leaves(bestleaf, leaf);
            have = true;
            firstleaf = orbits_ && single;
            firstwork = work1;
            firstrounds = rounds1;
            if (eq && ref) {
                equal_ref = true;
                return;
            }
            continue;
        }
        if (eq || cert_of(cert, leaf) == cert_of(bestcert, bestleaf)) {
            // leaf and bestleaf are the same labelled graph: an automorphism
            if (autos_.size() < kMaxAutos) {
                std::vector<int> perm(static_cast<size_t>(n_));
                for (int q = 0; q < n_; q++)
                    perm[static_cast<size_t>(bestleaf.elems[static_cast<size_t>(q)])] = leaf.elems[static_cast<size_t>(q)];
                autos_.push_back(std::move(perm));
            }
        } else if (cert < bestcert) {  // (both made by the test above)
            bestcert.swap(cert);
            swap_leaves(bestleaf, leaf);
            firstleaf = false;
        }
    }
    if (traced_) {
        subempty_ = !have;
        if (!have) return;
    }
    if (ref && cert_of(bestcert, bestleaf) == cert_of(*ref, *refleaf)) equal_ref = true;
}

// A node's key: its number of cells and, cell by cell in rank order, the
// size and how many members have a positive and a negative stereo key.
// Cells are ordered by rank and keys are taken relative to ranks, so an
// isomorphism of the structure that maps one node onto another maps its
// key onto the same value: the key does not depend on the atom order.
uint64_t Ranker::node_key(const State &s) const {
    uint64_t h = static_cast<uint64_t>(s.ncells) * 0x9E3779B97F4A7C15ull;
    for (int q = 0; q < n_;) {
        const int size = s.csize[static_cast<size_t>(s.cellof[static_cast<size_t>(s.elems[static_cast<size_t>(q)])])];
        uint64_t plus = 0, minus = 0;
        for (int k = q; k < q + size; k++) {
            const int key = s.skey[static_cast<size_t>(s.elems[static_cast<size_t>(k)])];
            plus += key > 0;
            minus += key < 0;
        }
        const uint64_t v = static_cast<uint64_t>(size) << 40 ^ plus << 20 ^ minus;
        h = (h ^ v) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
        q += size;
    }
    return h;
}

// The node key of each candidate of a node (nd.cand, members of the cell
// s individualises one of), and the least one.
void Ranker::sibling_keys(State &s, Node &nd) {
    nd.keys.resize(nd.cand.size());
    nd.least = std::numeric_limits<uint64_t>::max();
    for (size_t ci = 0; ci < nd.cand.size(); ci++) {
        if (ci > 0 && work_ > maxwork_) {
            // (past the budget no candidate is left for its key: the
            // search follows the first one and stops)
            budget_out_ = true;
            nd.least = nd.keys[0];
            std::fill(nd.keys.begin(), nd.keys.end(), nd.least);
            return;
        }
        cands_++;
        work_ += 8L * n_;
        nd.spl.clear();
        State &sub = trail_ ? s : nd.child;
        if (trail_) {
            push_mark(s);
        } else {
            nd.child = s;
        }
        individualise(sub, nd.cand[ci], nd.spl);
        refine_full(sub, nd.spl, false);
        nd.keys[ci] = node_key(sub);
        if (trail_) pop_mark(s);
        nd.least = std::min(nd.least, nd.keys[ci]);
    }
}

// Below the deepest node the search branches at, a state is completed one
// cell at a time (in a loop, not by recursion) by the candidate of least
// node key.  Where that candidate is the only one, as where turning over a
// ring only flips the keys of its centres, the leaf reached is the same in
// every atom order; among equal keys the earliest-listed is taken, and
// unless the others are shown to be its images the ranking is undecided.
void Ranker::traced_greedy(State &s) {
    std::vector<int> &cand = tgcand_, &spl = greedyspl_;
    while (s.ncells < n_) {
        if (work_ > maxwork_) {
            // (past the budget the earliest-listed members are taken)
            budget_out_ = true;
            checked_greedy_leaf(s);
            return;
        }
        const int cid = first_tied_cell(s);
        if (cid < 0) break;
        members_sorted(s, cid, cand);
        uint64_t least = std::numeric_limits<uint64_t>::max();
        int pick = cand[0];
        std::vector<uint64_t> &keys = tgkeys_;
        keys.clear();
        for (const int v : cand) {
            cands_++;
            work_ += 8L * n_;
            spl.clear();
            State &sub = trail_ ? s : tgstate_;
            if (trail_)
                push_mark(s);
            else
                tgstate_ = s;
            individualise(sub, v, spl);
            refine_full(sub, spl, false);
            const uint64_t k = node_key(sub);
            if (trail_) pop_mark(s);
            keys.push_back(k);
            if (k < least) {
                least = k;
                pick = v;
            }
        }
        // (members of least key other than the one taken must be its
        // images, else the leaf depends on the order of the members)
        if (!stats_.undecided)
            for (size_t ci = 0; ci < cand.size() && !stats_.undecided; ci++)
                if (keys[ci] == least && cand[ci] != pick && !images_of(s, cand[ci], &pick, 1))
                    stats_.undecided = true;
        spl.clear();
        individualise(s, pick, spl);
        refine_full(s, spl, false);
    }
}

// The traced search leaves the candidates of nd from ci on unexplored, out
// of its budget: each one of least key must be the image of an explored one
// by an automorphism, else the result depends on which were listed first
// (the ranking is then marked undecided).
void Ranker::leave_rest(const State &s, const Node &nd, size_t ci) {
    if (!traced_ || stats_.undecided) return;
    for (size_t cj = ci; cj < nd.cand.size(); cj++)
        if (nd.keys[cj] == nd.least && !images_of(s, nd.cand[cj], nd.explored.data(), nd.explored.size())) {
            stats_.undecided = true;
            return;
        }
}

// Whether u is the image of one of others (count of them) by an
// automorphism that keeps every cell of s: its subtree then holds the same
// certificates as that one's.
bool Ranker::images_of(const State &s, int u, const int *others, size_t count) {
    // (terminal twins of one cell on one neighbour through one bond class
    // swap by an automorphism that moves nothing else: told at once; asked
    // only by the traced search, whose run marked the stereo records' atoms
    // for twin_of before its first search)
    const int tu = twin_of(u);
    if (tu >= 0) {
        const uint8_t bu = terminal_class(off_[u]);
        for (size_t i = 0; i < count; i++) {
            const int o = others[i];
            if (o == u) return true;
            if (s.cellof[static_cast<size_t>(o)] == s.cellof[static_cast<size_t>(u)] && twin_of(o) == tu &&
                terminal_class(off_[o]) == bu)
                return true;
        }
    }
    // (in a plain forest every cell of a refined state is an orbit)
    if (plain_forest()) {
        for (size_t i = 0; i < count; i++)
            if (s.cellof[static_cast<size_t>(others[i])] == s.cellof[static_cast<size_t>(u)]) return true;
        return false;
    }
    if (!orbits_) return false;
    for (size_t i = 0; i < count; i++) {
        // (the tests have a budget of their own, kept apart from the
        // search's so that they change none of its decisions: beyond it, u
        // is taken as not shown to be an image)
        if (checkwork_ > kWiderBudget * kMaxWork) return false;
        checkwork_ += 8L * n_;
        if (others[i] == u || orbit_map(s, others[i], u)) return true;
    }
    return false;
}

// Whether the graph is a forest (no cycle, no atom bonded twice to
// another) whose bonds are all of one class, without stereo records.  The
// cells of a refined state of such a graph are the orbits of the
// automorphisms that keep them: two atoms of one cell have alike
// neighbourhoods to every depth, and in a forest the neighbourhood of an
// atom as deep as the graph is its whole tree rooted at it, so their trees
// are alike with the atoms labelled by their cells (and an automorphism of
// the forest maps one root onto the other: within its tree, or swapping
// the two trees).  Found once per traced search, in a walk of the graph.
bool Ranker::plain_forest() {
    if (forest_ >= 0) return forest_ != 0;
    forest_ = 0;
    if (!g_->bondstereo.empty() || !g_->allenestereo.empty() ||
        std::any_of(g_->atomparity.begin(), g_->atomparity.end(), [](int8_t p) { return p != 0; }))
        return false;
    need_classes();
    const int m = off_[n_];
    for (int k = 1; k < m; k++)
        if (bc_[k] != bc_[0]) return false;
    // (components counted by a walk: a forest has as many atoms as bonds
    // and components together)
    std::vector<uint8_t> seen(static_cast<size_t>(n_), 0);
    std::vector<int> stack;
    int components = 0;
    for (int a = 0; a < n_; a++) {
        if (seen[static_cast<size_t>(a)]) continue;
        components++;
        seen[static_cast<size_t>(a)] = 1;
        stack.push_back(a);
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            for (int e = off_[x]; e < off_[x + 1]; e++) {
                const int b = nb_[e];
                if (!seen[static_cast<size_t>(b)]) {
                    seen[static_cast<size_t>(b)] = 1;
                    stack.push_back(b);
                }
            }
        }
    }
    checkwork_ += 8L * (n_ + m);
    forest_ = m / 2 + components == n_ ? 1 : 0;
    return forest_ != 0;
}

// greedy_leaf for the traced search past its budget: the earliest-listed
// member of each tied cell is taken, and the ranking is marked undecided
// unless every other member is shown to be its image.
void Ranker::checked_greedy_leaf(State &s) {
    std::vector<int> &spl = greedyspl_;
    // (cells only split here: a mark of this call's stamp holds throughout)
    room_for(twinmarks_, static_cast<size_t>(n_));
    if (++twinstamp_ == 0) {
        std::fill(twinmarks_.begin(), twinmarks_.end(), 0u);
        twinstamp_ = 1;
    }
    while (s.ncells < n_) {
        const int cid = first_tied_cell(s);
        if (cid < 0) break;
        const int start = s.cstart[static_cast<size_t>(cid)];
        if (!s.csorted[static_cast<size_t>(cid)]) sort_members(s, cid);
        const int atom = s.elems[static_cast<size_t>(start)];
        const int size = s.csize[static_cast<size_t>(cid)];
        // (a cell of a plain forest is an orbit; so is one of terminal twins
        // and every cell it splits into, whose members are marked once, so
        // that such a cell taken apart one member at a time is not looked
        // at again member by member)
        bool orbit = plain_forest() || twinmarks_[static_cast<size_t>(atom)] == twinstamp_;
        if (!orbit && twin_cell(s, cid)) {
            for (int q = start; q < start + size; q++) twinmarks_[static_cast<size_t>(s.elems[static_cast<size_t>(q)])] = twinstamp_;
            orbit = true;
        }
        if (!stats_.undecided && !orbit)
            for (int q = start + 1; q < start + size; q++)
                if (!images_of(s, s.elems[static_cast<size_t>(q)], &atom, 1)) {
                    stats_.undecided = true;
                    break;
                }
        if (stats_.undecided) {
            greedy_leaf(s);
            return;
        }
        spl.clear();
        individualise(s, atom, spl);
        refine_full(s, spl, false);
    }
}

// The node s is put on the path (true), or it is left (false) when its
// trace is greater than the least one of a leaf found, where they first
// differ: each of its leaves' certificates is then greater than that leaf's.
bool Ranker::trace_node(const State &s) {
    if (curtrace_.size() <= tlen_) curtrace_.resize(tlen_ + 1);
    curtrace_[tlen_] = node_key(s);
    if (ghave_) {
        const size_t m = std::min(tlen_ + 1, gtrace_.size());
        for (size_t i = 0; i < m; i++) {
            if (curtrace_[i] < gtrace_[i]) break;
            if (curtrace_[i] > gtrace_[i]) return false;
        }
    }
    tlen_++;
    return true;
}

// A leaf's certificate in the traced search: the trace of its path, then
// its own.  (the certificate has one length per structure, so two equal
// ones have equal traces)
void Ranker::traced_cert(std::vector<uint64_t> &cert, const Leaf &leaf) {
    cert.assign(curtrace_.begin(), curtrace_.begin() + static_cast<std::ptrdiff_t>(tlen_));
    certificate(leaf, tcert_);
    cert.insert(cert.end(), tcert_.begin(), tcert_.end());
    if (!ghave_ || std::lexicographical_compare(cert.begin(), cert.begin() + static_cast<std::ptrdiff_t>(tlen_),
                                                gtrace_.begin(), gtrace_.end())) {
        gtrace_.assign(cert.begin(), cert.begin() + static_cast<std::ptrdiff_t>(tlen_));
        ghave_ = true;
    }
    subempty_ = false;
}

// The leaves the search left unexplored when it ran out of its budget
// depend on the order of the atoms, and so did the leaf it kept.  The
// traced search keeps the least certificate over all leaves as well, but
// leaves out only subtrees that cannot hold it: images of explored ones
// under automorphisms (whose traces and certificates are those of the
// explored ones: node keys are invariant) and nodes whose trace is greater
// than a leaf's found.  Within its own budget its result is thus the same
// for every atom order.
//
// The order in which a search finds automorphisms depends on the atom
// order, and so does the number of leaves it needs: a structure may stay
// within the budget in some orders and not in others.  The plain search
// therefore has a wider budget than the shortcuts' bounds assume (a search
// that ends within the narrow one ends alike within the wide one), so that
// such structures keep the least certificate over all leaves in every
// order; only past the wide budget is the traced search made.
void Ranker::explore_wide(State &s, int depth) {
    maxleaves_ = kWiderBudget * kMaxLeaves;
    maxwork_ = kWiderBudget * kMaxWork;
    bool eq = false;
    explore(s, depth, nullptr, nullptr, eq, runcert_, runleaf_);
    maxleaves_ = kMaxLeaves;
    maxwork_ = kMaxWork;
}

// The search from the refined root again, without the twins' shortcut and
// with nothing of the one before; orbits: the orbit test is made ready.
void Ranker::restart_search(State &s, std::vector<int> &spl, bool orbits) {
    twins_ = false;
    leaves_ = 0;
    work_ = 0;
    budget_out_ = false;
    autos_.clear();
    need_classes();
    if (orbits) prepare_orbits();
    init_state(s);
    spl.clear();
    refine_full(s, spl, true);
}

void Ranker::search_traced(State &s, std::vector<int> &spl) {
    restart_search(s, spl, true);
    traced_ = true;
    tlen_ = 0;
    ghave_ = false;
    gtrace_.clear();
    bool eq = false;
    checkwork_ = 0;
    forest_ = -1;
    explore(s, 0, nullptr, nullptr, eq, runcert_, runleaf_);
    traced_ = false;
}

// What the search books for a pair taken by pair_leaf: the first member's
// leaf, then the second member's, an image of it by the orbit test (its
// candidate, the first one's work and rounds again), as far as the budget
// lets the search go.
void Ranker::book_pair_leaves(long firstwork, int firstrounds) {
    leaves_++;
    if (leaves_ > kMaxLeaves || work_ > kMaxWork) budget_out_ = true;
    if (!budget_out_) {
        cands_++;
        work_ += 8L * n_;
        if (work_ > kMaxWork) {
            budget_out_ = true;
        } else {
            stats_.tiebreaks++;
            stats_.rounds += firstrounds;
            work_ += firstwork;
            leaves_++;
            if (leaves_ > kMaxLeaves || work_ > kMaxWork) budget_out_ = true;
        }
    }
}

// The search's result for the commonest ties, taken without the search: a
// pair of atoms that an automorphism keeping every cell swaps, where the
// earlier-listed one, once individualised, refines to singletons.  The
// search would explore that one first, find its leaf, map the other one's
// leaf onto it by the orbit test and keep the first; here the same leaf is
// made and everything the search would have booked (candidates, work,
// leaves, rounds, tiebreaks, the budget) is booked alike, so that what
// follows the search sees the same figures.
//
// Or a chain of such pairs: each one's earlier-listed member refines to a
// state whose first tied cell is again such a pair, down to singletons.
// The subtree of each second member is then the automorphism's image of
// the first one's, whose leaves all share one certificate, so the search
// would keep the chain of first members.  Its figures are not booked: this
// is taken only when a bound of what the search would have spent, with the
// shortcut of terminal twins or without it, stays within its budget, where
// either search keeps that chain whatever its figures.
//
// False when the tie is of neither kind: the first child, made and booked
// as the search makes it, is then left ready for the search.
bool Ranker::pair_leaf(State &s, int depth, int cid) {
    if (!orbits_ || depth >= kMaxDepth || budget_out_ || !autos_.empty() ||
        s.csize[static_cast<size_t>(cid)] != 2)
        return false;
    sort_members(s, cid);
    const int start = s.cstart[static_cast<size_t>(cid)];
    const int a = s.elems[static_cast<size_t>(start)], b = s.elems[static_cast<size_t>(start) + 1];
    if (trail_) return pair_leaf_in_place(s, depth, a, b);
    // (in the search's own buffers, where the search takes it from)
    Node &nd = node(static_cast<size_t>(depth));
    State &child = nd.child;
    child = s;
    std::vector<int> &spl = nd.spl;
    spl.clear();
    cands_++;
    work_ += 8L * n_;
    const long work1 = work_;
    const int rounds0 = stats_.rounds;
    individualise(child, a, spl);
    refine_full(child, spl, false);
    auto leave_ready = [&]() {
        ready_ = true;
        readywork_ = work1;
        readyrounds_ = rounds0;
        return false;
    };
    if (child.ncells < n_) return chain_leaf(s, child, depth, a, b) || leave_ready();
    // (the orbit test asked of the parent state, as the search asks it)
    if (!orbit_map(s, a, b)) return leave_ready();
    const long firstwork = work_ - work1;
    const int firstrounds = stats_.rounds - rounds0;
    book_pair_leaves(firstwork, firstrounds);
    swap_states(s, child);
    return true;
}

// Whether a chain of pairs below depth (and twins in twinlevels cells of
// terminal twins followed), reached from the search's figures work0 and
// leaves0, stays within the budget of chain_leaf and chain_in_place.
// What the search would spend at most (taken twice over), the one with
// the shortcut of terminal twins and the full one run() falls back to
// alike: the cells of twins followed before (each twin is swapped with
// the others) count as further cells of the chain.  Per cell every
// member's child and its path down, with the orbit joins; every
// refinement bounded by its rounds (each splits a cell, as does each
// stereo pass) times a round's keys and neighbour entries.  Within that
// budget both searches keep the chain of first members (the twins
// followed are the earliest-listed ones).
// Every refinement but the fallback's root one starts from the refined
// root (cells never merge) with an atom individualised, and each of its
// rounds but the last of a stereo pass splits a cell, as does each
// stereo pass that goes on: it has at most twice as many rounds as the
// root has cells left to make, plus two.
bool Ranker::chain_within_budget(long work0, long leaves0, int depth, int pairs, int twins,
                                 int twinlevels) const {
    const double un = n_, rounds = 2.0 * un + 2, perround = 2.0 * off_[n_] + un * maxdeg_ + 2 * un;
    const double subrounds = 2.0 * (n_ - rootcells_) + 2;
    const double members = twinmembers_ + 2.0 * pairs + twins, levels = depth + pairs + twinlevels;
    const double refinements = members * (levels + 1) + 1;
    const double bound = static_cast<double>(work0) + refinements * (subrounds * perround + 8 * un) +
                         (rounds * perround + 8 * un) + refinements * un * static_cast<double>(kMaxAutos);
    return 2 * bound < kMaxWork && leaves0 + 2 * refinements < kMaxLeaves;
}

// The chain of pair_leaf below its first pair (a, b) of s, whose first
// member gave child; true with s the chain's leaf.  False with every figure
// as it was on entry and child as it was made.
bool Ranker::chain_leaf(State &s, State &child, int depth, int a, int b) {
    constexpr int kMaxChain = 8;  // pairs followed at most
    if (!orbit_map(s, a, b)) return false;
    const Figures at0 = figures();
    State *par = &child;
    int pairs = 1, d = depth + 1, twinlevels = 0, twins = 0;
    bool done = false;
    while (!done && pairs < kMaxChain && d < kMaxDepth) {
        const int c = first_tied_cell(*par);
        if (c < 0) break;
        if (twins_ && twin_cell(*par, c)) {
            // a cell of terminal twins: both searches keep the earliest-listed
            // one's leaf (the others are its images), the search with the
            // shortcut following it alone, the full one as one more cell
            if (twinlevels >= kMaxChain) break;
            twins += par->csize[static_cast<size_t>(c)];
            twinlevels++;
            sort_members(*par, c);
            Node &nd = node(static_cast<size_t>(d));
            State &next = nd.child;
            next = *par;
            nd.spl.clear();
            individualise(next, next.elems[static_cast<size_t>(next.cstart[static_cast<size_t>(c)])], nd.spl);
            refine_full(next, nd.spl, false);
            par = &next;
            d++;
            done = next.ncells >= n_;
            continue;
        }
        if (par->csize[static_cast<size_t>(c)] != 2) break;
        sort_members(*par, c);
        const int q = par->cstart[static_cast<size_t>(c)];
        const int x = par->elems[static_cast<size_t>(q)], y = par->elems[static_cast<size_t>(q) + 1];
        if (!orbit_map(*par, x, y)) break;
        Node &nd = node(static_cast<size_t>(d));
        State &next = nd.child;
        next = *par;
        nd.spl.clear();
        individualise(next, x, nd.spl);
        refine_full(next, nd.spl, false);
        par = &next;
        pairs++;
        d++;
        done = next.ncells >= n_;
    }
    if (done && chain_within_budget(at0.work, at0.leaves, depth, pairs, twins, twinlevels)) {
        swap_states(s, *par);
        return true;
    }
    set_back(at0);
    return false;
}

// pair_leaf on a state searched in place, for the pair (a, b) of s: the
// first member's child is made in s itself.  True with s the leaf taken;
// false with s and every figure as they were on entry, where the search
// then makes that child again and books it as pair_leaf would have.
bool Ranker::pair_leaf_in_place(State &s, int depth, int a, int b) {
    // (the orbit test of the parent, which both outcomes ask first, asked
    // before the child takes its place)
    const bool swaps = orbit_map(s, a, b);
    const Figures at0 = figures();
    std::vector<int> &spl = node(static_cast<size_t>(depth)).spl;
    spl.clear();
    cands_++;
    work_ += 8L * n_;
    const long work1 = work_;
    const int rounds1 = stats_.rounds;
    push_mark(s);
    individualise(s, a, spl);
    refine_full(s, spl, false);
    auto undo = [&]() {
        pop_mark(s);
        set_back(at0);
        return false;
    };
    if (s.ncells < n_) {
        if (!swaps || !chain_in_place(s, depth)) return undo();
        drop_marks();
        return true;
    }
    if (!swaps) return undo();
    const long firstwork = work_ - work1;
    const int firstrounds = stats_.rounds - rounds1;
    book_pair_leaves(firstwork, firstrounds);
    drop_marks();
    return true;
}

// chain_leaf in place: s holds the child of the chain's first pair, under
// the mark pair_leaf_in_place set (which undoes every step below it as
// well).  True with s the chain's leaf; false with the figures as they
// were on entry.
bool Ranker::chain_in_place(State &s, int depth) {
    constexpr int kMaxChain = 8;  // pairs followed at most
    const Figures at0 = figures();
    int pairs = 1, d = depth + 1, twinlevels = 0, twins = 0;
    bool done = false;
    while (!done && pairs < kMaxChain && d < kMaxDepth) {
        const int c = first_tied_cell(s);
        if (c < 0) break;
        if (twins_ && twin_cell(s, c)) {
            if (twinlevels >= kMaxChain) break;
            twins += s.csize[static_cast<size_t>(c)];
            twinlevels++;
            sort_members(s, c);
            std::vector<int> &spl = node(static_cast<size_t>(d)).spl;
            spl.clear();
            individualise(s, s.elems[static_cast<size_t>(s.cstart[static_cast<size_t>(c)])], spl);
            refine_full(s, spl, false);
            d++;
            done = s.ncells >= n_;
            continue;
        }
        if (s.csize[static_cast<size_t>(c)] != 2) break;
        sort_members(s, c);
        const int q = s.cstart[static_cast<size_t>(c)];
        const int x = s.elems[static_cast<size_t>(q)], y = s.elems[static_cast<size_t>(q) + 1];
        if (!orbit_map(s, x, y)) break;
        std::vector<int> &spl = node(static_cast<size_t>(d)).spl;
        spl.clear();
        individualise(s, x, spl);
        refine_full(s, spl, false);
        pairs++;
        d++;
        done = s.ncells >= n_;
    }
    if (done && chain_within_budget(at0.work, at0.leaves, depth, pairs, twins, twinlevels)) return true;
    set_back(at0);
    return false;
}

// Whether the tied cells of s hold atoms of more than one connected
// component.  The atoms are reached from the first tied one; the walk ends
// as soon as it has reached every tied atom.
bool Ranker::ties_in_components(State &s) {
    int tied = 0, first = -1;
    for (int q = s.cursor; q < n_;) {
        const int cid = s.cellof[static_cast<size_t>(s.elems[static_cast<size_t>(q)])];
        const int size = s.csize[static_cast<size_t>(cid)];
        if (size > 1) {
            if (first < 0) first = s.elems[static_cast<size_t>(q)];
            tied += size;
        }
        q += size;
    }
    if (first < 0) return false;
    room_for(comp_, static_cast<size_t>(n_));
    room_for(compq_, static_cast<size_t>(n_));
    std::fill(comp_.begin(), comp_.begin() + n_, -1);
    int *const comp = comp_.data(), *const queue = compq_.data();
    int head = 0, tail = 0, reached = 0;
    comp[first] = 0;
    queue[tail++] = first;
    while (head < tail) {
        const int a = queue[head++];
        if (s.csize[static_cast<size_t>(s.cellof[static_cast<size_t>(a)])] > 1 && ++reached == tied) return false;
        for (int e = off_[a]; e < off_[a + 1]; e++) {
            const int b = nb_[static_cast<size_t>(e)];
            if (comp[b] < 0) {
                comp[b] = 0;
                queue[tail++] = b;
            }
        }
    }
    return true;
}

// Component c (members cmembers_[cbeg_[c]..cbeg_[c + 1]), in atom order) as
// a graph of its own in cg_: cloc_ holds each member's atom there.
void Ranker::component_graph(int c) {
    const Graph &g = *g_;
    const int b0 = cbeg_[static_cast<size_t>(c)], b1 = cbeg_[static_cast<size_t>(c) + 1];
    const int m = b1 - b0;
    Graph &cg = cg_;
    cg.n = m;
    cg.off.resize(static_cast<size_t>(m) + 1);
    cg.nb.clear();
    cg.bondclass.clear();
    cg.edges = nullptr;
    cg.ring = nullptr;
    cg.eid = nullptr;
    cg.code.resize(static_cast<size_t>(m));
    cg.key1.resize(static_cast<size_t>(m));
    cg.key2.resize(static_cast<size_t>(m));
    cg.listpos.resize(static_cast<size_t>(m));
    cg.known = {};
    cg.atomparity.clear();
    cg.bondstereo.clear();
    cg.allenestereo.clear();
    int *const loc = cloc_.data();
    for (int i = 0; i < m; i++) loc[cmembers_[static_cast<size_t>(b0 + i)]] = i;
    for (int i = 0; i < m; i++) {
        const int a = cmembers_[static_cast<size_t>(b0 + i)];
        cg.off[static_cast<size_t>(i)] = static_cast<int>(cg.nb.size());
        for (int e = off_[a]; e < off_[a + 1]; e++) {
            cg.nb.push_back(loc[nb_[static_cast<size_t>(e)]]);
            cg.bondclass.push_back(bc_[static_cast<size_t>(e)]);
        }
        cg.code[static_cast<size_t>(i)] = g.code[static_cast<size_t>(a)];
        cg.key1[static_cast<size_t>(i)] = g.key1[static_cast<size_t>(a)];
        cg.key2[static_cast<size_t>(i)] = g.key2[static_cast<size_t>(a)];
        cg.listpos[static_cast<size_t>(i)] = lp_[a];
    }
    cg.off[static_cast<size_t>(m)] = static_cast<int>(cg.nb.size());
    if (!g.atomparity.empty()) {
        cg.atomparity.resize(static_cast<size_t>(m));
        for (int i = 0; i < m; i++)
            cg.atomparity[static_cast<size_t>(i)] = g.atomparity[static_cast<size_t>(cmembers_[static_cast<size_t>(b0 + i)])];
    }
    auto map = [&](int x) { return x >= 0 ? loc[x] : x; };
    for (const Graph::BondStereo &bs : g.bondstereo)
        if (comp_[static_cast<size_t>(bs.end1)] == c)
            cg.bondstereo.push_back({map(bs.end1), map(bs.end2), map(bs.lig1), map(bs.oth1), map(bs.lig2),
                                     map(bs.oth2), bs.parity});
    for (const Graph::AlleneStereo &al : g.allenestereo)
        if (comp_[static_cast<size_t>(al.centre)] == c) {
            Graph::AlleneStereo x = al;
            x.centre = map(al.centre);
            for (int i = 0; i < 4; i++) {
                x.lig[i] = map(al.lig[i]);
                x.end[i] = map(al.end[i]);
            }
            cg.allenestereo.push_back(x);
        }
}

// The labelled graph of component c under its own ranks (cranks_, by atom
// of the whole graph): its size, then per rank the atom's initial keys, its
// neighbours' ranks with bond classes (sorted) and its parity taken over
// its neighbours by rank; then the stereo double bonds and allene centres,
// each with its parity taken over its ligands by rank.  Two components of
// one certificate are one labelled graph: either may come first.
void Ranker::component_certificate(int c, std::vector<uint64_t> &cert) {
    const Graph &g = *g_;
    const int b0 = cbeg_[static_cast<size_t>(c)], b1 = cbeg_[static_cast<size_t>(c) + 1];
    const int m = b1 - b0;
    const int *const rk = cranks_.data();
    std::vector<int> &byrank = cbyrank_;
    byrank.resize(static_cast<size_t>(m));
    for (int i = b0; i < b1; i++) {
        const int a = cmembers_[static_cast<size_t>(i)];
        byrank[static_cast<size_t>(rk[a] - 1)] = a;
    }
    cert.clear();
    cert.push_back(static_cast<uint64_t>(m));
    // (the sign of the order of a few values: +1 when sorted, -1 when an
    // odd number of pairs is out of order)
    auto sign = [](const int64_t *v, int k) {
        int inv = 0;
        for (int i = 0; i < k; i++)
            for (int j = i + 1; j < k; j++) inv += v[i] > v[j];
        return inv % 2 ? -1 : 1;
    };
    std::vector<int64_t> &vals = cvals_;
    for (const int a : byrank) {
        cert.push_back(g.code[static_cast<size_t>(a)]);
        cert.push_back(static_cast<uint64_t>(g.key1[static_cast<size_t>(a)]));
        cert.push_back(static_cast<uint64_t>(g.key2[static_cast<size_t>(a)]));
        cert.push_back(static_cast<uint64_t>(off_[a + 1] - off_[a]));
        const size_t at = cert.size();
        vals.clear();
        for (int e = off_[a]; e < off_[a + 1]; e++) {
            const int r = rk[nb_[static_cast<size_t>(e)]];
            vals.push_back(r);
            cert.push_back(static_cast<uint64_t>(r) << 8 | bc_[static_cast<size_t>(e)]);
        }
        std::sort(cert.begin() + static_cast<std::ptrdiff_t>(at), cert.end());
        const int p = g.atomparity.empty() ? 0 : g.atomparity[static_cast<size_t>(a)];
        cert.push_back(static_cast<uint64_t>(static_cast<int64_t>(p ? p * sign(vals.data(), static_cast<int>(vals.size())) : 0)));
    }
    // (a ligand that is not ranked after the ranked ones, none after that)
    auto lig_rank = [&](int x) -> int64_t { return x >= 0 ? rk[x] : x == -1 ? int64_t{1} << 32 : int64_t{2} << 32; };
    std::vector<std::array<int64_t, 3>> &recs = crecs_;
    recs.clear();
    for (const Graph::BondStereo &bs : g.bondstereo) {
        if (comp_[static_cast<size_t>(bs.end1)] != c) continue;
        int p = bs.parity;
        if (lig_rank(bs.oth1) < lig_rank(bs.lig1)) p = -p;
        if (lig_rank(bs.oth2) < lig_rank(bs.lig2)) p = -p;
        const int64_t e1 = rk[bs.end1], e2 = rk[bs.end2];
        recs.push_back({std::min(e1, e2), std::max(e1, e2), p});
    }
    std::sort(recs.begin(), recs.end());
    cert.push_back(recs.size());
    for (const auto &r : recs)
        for (const int64_t v : r) cert.push_back(static_cast<uint64_t>(v));
    recs.clear();
    for (const Graph::AlleneStereo &al : g.allenestereo) {
        if (comp_[static_cast<size_t>(al.centre)] != c) continue;
        int64_t v[4];
        for (int i = 0; i < 4; i++)
            v[i] = al.lig[i] >= 0 ? rk[al.lig[i]] : lig_rank(al.lig[i]) + rk[al.end[i]];
        recs.push_back({rk[al.centre], 0, al.parity * sign(v, 4)});
    }
    std::sort(recs.begin(), recs.end());
    cert.push_back(recs.size());
    for (const auto &r : recs)
        for (const int64_t v : r) cert.push_back(static_cast<uint64_t>(v));
}

// The ranks of a graph with ties in several components (see the members
// above and run()): s is made again from the root.
void Ranker::rank_by_components(State &s, std::vector<int> &spl) {
    need_classes();
    const size_t un = static_cast<size_t>(n_);
    // Every atom's component, numbered by the order of their first atoms.
    room_for(comp_, un);
    room_for(compq_, un);
    room_for(cloc_, un);
    room_for(cranks_, un);
    std::fill(comp_.begin(), comp_.begin() + n_, -1);
    int *const comp = comp_.data(), *const queue = compq_.data();
    int ncomp = 0;
    cmembers_.clear();
    cbeg_.clear();
    for (int r = 0; r < n_; r++) {
        if (comp[r] >= 0) continue;
        cbeg_.push_back(static_cast<int>(cmembers_.size()));
        int head = 0, tail = 0;
        comp[r] = ncomp;
        queue[tail++] = r;
        while (head < tail) {
            const int a = queue[head++];
            for (int e = off_[a]; e < off_[a + 1]; e++) {
                const int b = nb_[static_cast<size_t>(e)];
                if (comp[b] < 0) {
                    comp[b] = ncomp;
                    queue[tail++] = b;
                }
            }
        }
        std::sort(queue, queue + tail);
        cmembers_.insert(cmembers_.end(), queue, queue + tail);
        ncomp++;
    }
    cbeg_.push_back(static_cast<int>(cmembers_.size()));
    // The root again (the twins' steps are not taken here).
    init_state(s);
    spl.clear();
    refine_full(s, spl, true, false);
    // The components with ties, each ranked on its own.
    std::vector<uint8_t> &tiedcomp = ctied_;
    tiedcomp.assign(static_cast<size_t>(ncomp), 0);
    for (int q = s.cursor; q < n_; q++) {
        const int a = s.elems[static_cast<size_t>(q)];
        if (s.csize[static_cast<size_t>(s.cellof[static_cast<size_t>(a)])] > 1) tiedcomp[static_cast<size_t>(comp[a])] = 1;
    }
    // (the thread's, or one of its own in the ranking that cannot happen
    // today of a component inside the ranking of another)
    Ranker *kept = take_component_ranker();
    std::unique_ptr<Ranker> own;
    if (!kept) own = std::make_unique<Ranker>();
    Ranker &sub = kept ? *kept : *own;
    struct Return {
        bool kept;
        ~Return() {
            if (kept) return_component_ranker();
        }
    } giveback{kept != nullptr};
    std::vector<int> &lr = clocal_;
    if (ccerts_.size() < static_cast<size_t>(ncomp)) ccerts_.resize(static_cast<size_t>(ncomp));
    corder_.clear();
    int largest = 0;
    for (int c = 0; c < ncomp; c++) {
        if (!tiedcomp[static_cast<size_t>(c)]) continue;
        component_graph(c);
        largest = std::max(largest, cg_.n);
        sub.reset(cg_);
        sub.run(lr, nullptr);
        const int b0 = cbeg_[static_cast<size_t>(c)], b1 = cbeg_[static_cast<size_t>(c) + 1];
        for (int i = b0; i < b1; i++) cranks_[static_cast<size_t>(cmembers_[static_cast<size_t>(i)])] = lr[static_cast<size_t>(i - b0)];
        component_certificate(c, ccerts_[static_cast<size_t>(c)]);
        corder_.push_back(c);
    }
    if (largest > kGiveBackAtoms) sub.give_back_room();
    // Components ordered by their labelled graphs, alike ones by the list
    // position of their first-listed atom.
    auto firstlisted = [&](int c) {
        int best = std::numeric_limits<int>::max();
        for (int i = cbeg_[static_cast<size_t>(c)]; i < cbeg_[static_cast<size_t>(c) + 1]; i++)
            best = std::min(best, lp_[cmembers_[static_cast<size_t>(i)]]);
        return best;
    };
    compfirst_.assign(static_cast<size_t>(ncomp), 0);
    for (const int c : corder_) compfirst_[static_cast<size_t>(c)] = firstlisted(c);
    std::sort(corder_.begin(), corder_.end(), [&](int x, int y) {
        const std::vector<uint64_t> &cx = ccerts_[static_cast<size_t>(x)], &cy = ccerts_[static_cast<size_t>(y)];
        if (cx != cy) return cx < cy;
        return compfirst_[static_cast<size_t>(x)] < compfirst_[static_cast<size_t>(y)];
    });
    // The guide: per atom its component's place in that order, then its
    // rank there (the atoms of components without ties, all alone in their
    // cells already, after those by their list positions).
    room_for(guide_, un);
    for (int a = 0; a < n_; a++)
        guide_[static_cast<size_t>(a)] = static_cast<int64_t>(corder_.size()) << 32 | static_cast<uint32_t>(lp_[a]);
    for (size_t i = 0; i < corder_.size(); i++) {
        const int c = corder_[i];
        for (int k = cbeg_[static_cast<size_t>(c)]; k < cbeg_[static_cast<size_t>(c) + 1]; k++) {
            const int a = cmembers_[static_cast<size_t>(k)];
            guide_[static_cast<size_t>(a)] = static_cast<int64_t>(i) << 32 | cranks_[static_cast<size_t>(a)];
        }
    }
    // The whole completed by the guide: in the lowest tied cell, the member
    // of the lowest guide.  That is the greedy completion with the guide's
    // order for the list order: each cell is sorted by it once, when first
    // split, rather than looked through at every step.
    std::iota(queue, queue + n_, 0);
    std::sort(queue, queue + n_, [&](int x, int y) { return guide_[static_cast<size_t>(x)] < guide_[static_cast<size_t>(y)]; });
    for (int i = 0; i < n_; i++) cloc_[static_cast<size_t>(queue[i])] = i;
    for (int cid = 0; cid < s.ncells; cid++) s.csorted[static_cast<size_t>(cid)] = 0;
    lp_ = cloc_.data();
    greedy_leaf(s);
    lp_ = g_->listpos.data();
    // (a very large graph's room for this goes back at once, as the rest
    // of the ranking's does)
    if (n_ > kGiveBackAtoms) {
        auto drop = [](auto &v) { std::remove_reference_t<decltype(v)>().swap(v); };
        drop(comp_);
        drop(compq_);
        drop(compfirst_);
        drop(cmembers_);
        drop(cbeg_);
        drop(corder_);
        drop(cranks_);
        drop(cloc_);
        drop(guide_);
        drop(cvals_);
        drop(ccerts_);
        drop(ctied_);
        drop(clocal_);
        drop(cbyrank_);
        drop(crecs_);
        cg_ = Graph{};
    }
}

void Ranker::run(std::vector<int> &ranks, Stats *stats) {
    // (every entry is written at the end: the positions hold every atom once)
    ranks.resize(static_cast<size_t>(n_));
    if (!n_) return;
    State &s = runstate_;
    init_state(s);
    std::vector<int> &spl = runspl_;
    spl.clear();
    // (the ranks of a state refined to singletons here are final: no
    // certificate is made of it)
    refine_full(s, spl, true, false);
    rootcells_ = s.ncells;
    // (the atoms in the order of their ranks are those of the state, or of
    // the leaf a search kept)
    bool searched = false;
    if (s.ncells < n_) {
        // (the bond classes and what the orbit test needs are made only for
        // what follows the twins: the twins' own bonds are classed by their
        // orders, and no orbit is asked for in their steps)
        find_twins();
        bool orbitsmade = false;
        skipped_ = 1;
        cands_ = 0;
        pruned_ = false;
        // Cells of terminal twins first, in place: most structures have no
        // other ties, and their ranks are then complete without a search.
        int depth = 0;
        int cid = first_tied_cell(s);
        twinmembers_ = 0;
        while (cid >= 0 && depth < kMaxDepth && twins_ && twin_cell(s, cid)) {
            // (a state left discrete is final as well)
            twinmembers_ += s.csize[static_cast<size_t>(cid)];
            twin_step(s, cid, spl, false);
            depth++;
            cid = first_tied_cell(s);
        }
        // (ties in several components: ranked component by component, from
        // the refined root, without the search)
        const bool bycomponents = cid >= 0 && !connected() && ties_in_components(s);
        if (bycomponents) {
            rank_by_components(s, spl);
            cid = -1;
            skipped_ = 1;  // (no search was made)
        }
        if (cid >= 0) {
            need_classes();
            prepare_orbits();
            orbitsmade = true;
        }
        if (cid >= 0 && !pair_leaf(s, depth, cid)) {
            explore_wide(s, depth);
            searched = true;
        }
        // The shortcut skipped subtrees; the full search would have seen
        // the same results unless it had run out of its budget.  Bound what
        // it would have spent (each skipped sibling repeats the work of the
        // one followed, plus the automorphism tests); an automorphism that
        // pruned the search makes that bound unsound.  In doubt, search
        // again without the shortcut.
        if (skipped_ > 1 && (pruned_ || skipped_ * static_cast<double>(std::max(leaves_, 1L)) > kMaxLeaves ||
                             skipped_ * (static_cast<double>(work_) +
                                         static_cast<double>(kMaxAutos + 8) * n_ * static_cast<double>(cands_ + 1)) >
                                 kMaxWork)) {
            restart_search(s, spl, !orbitsmade);
            explore_wide(s, 0);
            searched = true;
        }
        if (searched && budget_out_) search_traced(s, spl);
    }
    const int *const order = searched ? runleaf_.elems : s.elems;
    for (int q = 0; q < n_; q++) ranks[static_cast<size_t>(order[static_cast<size_t>(q)])] = q + 1;
    stats_.leaves = leaves_;
    if (stats) *stats = stats_;
}

}  // namespace

template <class V>
void give_back(V &v) {
    V().swap(v);
}

void Ranker::give_back_room() {
    give_back(more_);
    give_back(mark_);
    give_back(touchlist_);
    give_back(tnext_);
    give_back(touchedcells_);
    give_back(nbuf_);
    give_back(initkeys_);
    give_back(keys_);
    give_back(autos_);
    give_back(plans_);
    give_back(gmem_);
    give_back(gbeg_);
    give_back(inside_);
    runstate_.release();
    runleaf_.release();
    tgstate_.release();
    give_back(tgcand_);
    give_back(tgkeys_);
    give_back(curtrace_);
    give_back(gtrace_);
    give_back(tcert_);
    give_back(runcert_);
    give_back(skeys_);
    give_back(parityatoms_);
    give_back(stereoatoms_);
    give_back(skeyset_);
    give_back(skeycells_);
    give_back(skeymem_);
    give_back(greedyspl_);
    give_back(twinmarks_);
    give_back(runspl_);
    give_back(nodes_);
    give_back(marks_);
    give_back(trail_cells_);
    give_back(keytrail_);
    give_back(cellstamp_);
    give_back(twindrop_);
    give_back(stereofix_);
    give_back(sig_);
    give_back(siginv_);
    give_back(sigq_);
    give_back(sigwhole_);
    give_back(sigcells_);
    give_back(entryclass_);
    give_back(rcache_);
}

uint64_t factor(int index) {
    if (index < 0) return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(ZBgetPrime(index)));
}

namespace {

// The ranker every thread keeps with its buffers, and its busy mark, in one
// record (its place is looked up once).
struct KeptRanker {
    Ranker ranker;
    // (the ranker of single components, see Ranker::rank_by_components:
    // made when first needed; busy while one ranks)
    std::unique_ptr<Ranker> components;
    bool componentsbusy = false;
    bool busy = false;
    unsigned long runs = 0;  // rankings begun on this thread
    unsigned long keptrun = 0;  // the last of them the kept ranker made
};
constinit zkit::PerThread<KeptRanker> kept_ranker;

Ranker *take_component_ranker() {
    KeptRanker &t = kept_ranker.get();
    if (t.componentsbusy) return nullptr;
    if (!t.components) t.components = std::make_unique<Ranker>();
    t.componentsbusy = true;
    return t.components.get();
}

void return_component_ranker() { kept_ranker.get().componentsbusy = false; }

}  // namespace

// Every thread keeps one ranker with its buffers, so that a ranking
// allocates only while they grow (those of a very large graph until
// give_back_large_scratch); a ranking inside one, which cannot happen today,
// gets a ranker of its own.
void rank(const Graph &g, std::vector<int> &ranks, Stats *stats) {
    KeptRanker &t = kept_ranker.get();
    bool &busy = t.busy;
    Ranker &kept = t.ranker;
    t.runs++;
    if (busy) {
        auto own = std::make_unique<Ranker>();
        own->reset(g);
        own->run(ranks, stats);
        if (stats) {
            stats->classes = nullptr;  // (gone with the ranker)
            stats->run = t.runs;
        }
        return;
    }
    busy = true;
    t.keptrun = t.runs;
    struct Release {
        bool &b;
        ~Release() { b = false; }
    } release{busy};
    kept.reset(g);
    kept.run(ranks, stats);
    if (stats) {
        stats->classes = kept.classes();
        stats->run = t.runs;
    }
    // (a very large graph's room goes back at once, as the decoder's and
    // the writer's does, so that it is not held through what follows)
    if (g.n > kGiveBackAtoms) kept.give_back_room();
}

const uint8_t *classes_of_run(unsigned long run) {
    KeptRanker &t = kept_ranker.get();
    return run == t.runs && t.keptrun == run ? t.ranker.classes() : nullptr;
}

}  // namespace zbrank

namespace zbrank {

namespace {

// The arrays of the two ring_edges searches, kept per thread between calls
// (the ranking and the writer each ask once per structure).
struct RingScratch {
    std::vector<int> off, adj, fill, disc, low, it, via, stack;
};
constinit zkit::PerThread<RingScratch> ring_scratch;
struct AdjRingScratch {
    std::vector<int> disc, low, it, via, stack;
};
constinit zkit::PerThread<AdjRingScratch> adj_ring_scratch;

// Per atom: 1 for each ring double bond, 2 for each other ring multiple bond
// or triple bond; an atom takes part when its count is exactly 1.
// (kept per thread between calls, as ring_edges keeps its arrays)
constinit zkit::PerThread<std::vector<int>> kekule_count;

}  // namespace

void give_back_large_scratch() {
    KeptRanker &t = kept_ranker.get();
    if (!t.busy) {
        std::destroy_at(&t.ranker);
        std::construct_at(&t.ranker);
        if (!t.componentsbusy) t.components.reset();
    }
    ring_scratch.get() = RingScratch{};
    adj_ring_scratch.get() = AdjRingScratch{};
    kekule_count.get() = std::vector<int>{};
}

std::vector<uint8_t> ring_edges(int n, const std::vector<Edge> &edges) {
    std::vector<uint8_t> ring;
    ring_edges(n, edges, ring);
    return ring;
}

void ring_edges(int n, const std::vector<Edge> &edges, std::vector<uint8_t> &ring) {
    // Bridges by an iterative depth-first search with low links; every edge
    // that is not a bridge lies on a cycle.
    const int m = static_cast<int>(edges.size());
    ring.assign(static_cast<size_t>(m), 0);
    RingScratch &sc = ring_scratch.get();
    std::vector<int> &off = sc.off, &adj = sc.adj, &fill = sc.fill, &disc = sc.disc,
                     &low = sc.low, &it = sc.it, &via = sc.via, &stack = sc.stack;
    off.assign(static_cast<size_t>(n) + 1, 0);
    adj.resize(static_cast<size_t>(2 * m));
    for (const Edge &e : edges) {
        off[static_cast<size_t>(e.u) + 1]++;
        off[static_cast<size_t>(e.v) + 1]++;
    }
    for (int i = 0; i < n; i++) off[static_cast<size_t>(i) + 1] += off[static_cast<size_t>(i)];
    fill.assign(off.begin(), off.end() - 1);
    for (int i = 0; i < m; i++) {
        adj[static_cast<size_t>(fill[static_cast<size_t>(edges[static_cast<size_t>(i)].u)]++)] = i;
        adj[static_cast<size_t>(fill[static_cast<size_t>(edges[static_cast<size_t>(i)].v)]++)] = i;
    }
    disc.assign(static_cast<size_t>(n), -1);
    low.assign(static_cast<size_t>(n), 0);
    it.assign(static_cast<size_t>(n), 0);
    via.assign(static_cast<size_t>(n), -1);
    stack.clear();
    int t = 0;
    for (int root = 0; root < n; root++) {
        if (disc[static_cast<size_t>(root)] >= 0) continue;
        disc[static_cast<size_t>(root)] = low[static_cast<size_t>(root)] = t++;
        it[static_cast<size_t>(root)] = off[static_cast<size_t>(root)];
        stack.push_back(root);
        while (!stack.empty()) {
            int a = stack.back();
            if (it[static_cast<size_t>(a)] < off[static_cast<size_t>(a) + 1]) {
                int ei = adj[static_cast<size_t>(it[static_cast<size_t>(a)]++)];
                if (ei == via[static_cast<size_t>(a)]) continue;
                const Edge &e = edges[static_cast<size_t>(ei)];
                int b = e.u == a ? e.v : e.u;
                if (disc[static_cast<size_t>(b)] < 0) {
                    disc[static_cast<size_t>(b)] = low[static_cast<size_t>(b)] = t++;
                    via[static_cast<size_t>(b)] = ei;
                    it[static_cast<size_t>(b)] = off[static_cast<size_t>(b)];
                    stack.push_back(b);
                } else {
                    // a second way to b: this edge closes a cycle
                    ring[static_cast<size_t>(ei)] = 1;
                    low[static_cast<size_t>(a)] = std::min(low[static_cast<size_t>(a)], disc[static_cast<size_t>(b)]);
                }
            } else {
                stack.pop_back();
                int ei = via[static_cast<size_t>(a)];
                if (ei >= 0) {
                    const Edge &e = edges[static_cast<size_t>(ei)];
                    int p = e.u == a ? e.v : e.u;
                    low[static_cast<size_t>(p)] = std::min(low[static_cast<size_t>(p)], low[static_cast<size_t>(a)]);
                    if (low[static_cast<size_t>(a)] <= disc[static_cast<size_t>(p)]) ring[static_cast<size_t>(ei)] = 1;
                }
            }
        }
    }
}

void ring_edges(int n, const int *off, const int *nb, const int *eid, int m, std::vector<uint8_t> &ring) {
    // As above, on the caller's adjacency.  Every flag is written by the
    // search (a leaf's bond and a tree edge when the search backs up over
    // it, an edge closing a cycle when it is met), so the room is not
    // cleared first: the caller's values in it do not matter.
    ring.resize(static_cast<size_t>(m));
    AdjRingScratch &sc = adj_ring_scratch.get();
    const size_t un = static_cast<size_t>(n);
    // (each on its own, as in Ranker::reset)
    if (sc.disc.size() < un) sc.disc.resize(un);
    if (sc.low.size() < un) sc.low.resize(un);
    if (sc.it.size() < un) sc.it.resize(un);
    if (sc.via.size() < un) sc.via.resize(un);
    if (sc.stack.size() < un) sc.stack.resize(un);  // (each atom is on it once at most)
    // (the arrays through pointers: the flags' byte stores would make every
    // vector's place be read again)
    int *const disc = sc.disc.data(), *const low = sc.low.data(), *const it = sc.it.data(), *const via = sc.via.data(),
              *const stack = sc.stack.data();
    uint8_t *const rg = ring.data();
    std::fill(disc, disc + un, -1);
    // The atom being searched, its next entry, the edge it was reached by
    // and its low link stay in registers; an atom's own values go to the
    // arrays only while the search is below it.
    int *top = stack;  // the atoms above the current one, root first
    int t = 0;
    // (t counts the atoms found: once every atom is, no root is left to
    // search from, which for a connected graph is after the first)
    for (int root = 0; root < n && t < n; root++) {
        if (disc[root] >= 0) continue;
        int a = root, k = off[root], end = off[root + 1], in = -1, la = t;
        disc[root] = t++;
        for (;;) {
            while (k < end) {
                const int ei = eid[k];
                const int b = nb[k];
                k++;
                if (ei == in) continue;
                const int db = disc[b];
                if (db < 0) {
                    if (off[b + 1] - off[b] == 1) {
                        // a leaf: nothing to search below it, and its bond
                        // lies on no cycle
                        disc[b] = t++;
                        rg[ei] = 0;
                        continue;
                    }
                    // down to b
                    it[a] = k;
                    via[a] = in;
                    low[a] = la;
                    *top++ = a;
                    disc[b] = la = t++;
                    a = b;
                    in = ei;
                    k = off[b];
                    end = off[b + 1];
                } else {
                    // a second way to b: this edge closes a cycle
                    rg[ei] = 1;
                    if (db < la) la = db;
                }
            }
            if (top == stack) break;
            // back up to the parent p over the edge `in`, which lies on a
            // cycle when a's subtree reaches p or an atom found before it
            const int p = *--top;
            rg[in] = la <= disc[p];
            const int lp = low[p];
            if (lp < la) la = lp;
            a = p;
            k = it[p];
            end = off[p + 1];
            in = via[p];
        }
    }
}

std::vector<uint8_t> kekule_edges(int n, const std::vector<Edge> &edges,
                                  const std::vector<uint8_t> &ring) {
    std::vector<uint8_t> out;
    kekule_edges(n, edges, ring, out);
    return out;
}

namespace {

const std::vector<int> &kekule_counts(int n, const std::vector<Edge> &edges, const std::vector<uint8_t> &ring) {
    std::vector<int> &count = kekule_count.get();
    // (the counts are read for the n atoms only: cleared in place)
    room_for(count, static_cast<size_t>(n));
    if (n > 0) std::memset(count.data(), 0, static_cast<size_t>(n) * sizeof(int));
    int *const c = count.data();
    const Edge *const ed = edges.data();
    const uint8_t *const rg = ring.data();
    for (size_t i = 0, m = edges.size(); i < m; i++) {
        const Edge &e = ed[i];
        if (e.order < 2) continue;
        // A double bond off the ring (the oxygen of a pentavalent ring
        // nitrogen, "O=[N]1=CC=CC=C1") leaves the atom's ring double bond as
        // free to move as a carbon's.
        if (e.order == 2 && !rg[i]) continue;
        const int w = e.order == 2 ? 1 : 2;
        c[e.u] += w;
        c[e.v] += w;
    }
    return count;
}

}  // namespace

namespace {

// One byte per edge, class(e, k) of each edge e, k telling whether e is a
// single or double ring bond between two atoms of Kekule count 1.
template <class Class>
void classify_edges(int n, const std::vector<Edge> &edges, const std::vector<uint8_t> &ring,
                    std::vector<uint8_t> &out, Class cls) {
    const int *const c = kekule_counts(n, edges, ring).data();
    const size_t m = edges.size();
    out.resize(m);
    // (through pointers: the byte stores would make every vector's place be
    // read again)
    const Edge *const ed = edges.data();
    const uint8_t *const rg = ring.data();
    uint8_t *const w = out.data();
    for (size_t i = 0; i < m; i++) {
        const Edge &e = ed[i];
        w[i] = cls(e, rg[i] && (e.order == 1 || e.order == 2) && c[e.u] == 1 && c[e.v] == 1);
    }
}

}  // namespace

void kekule_edges(int n, const std::vector<Edge> &edges, const std::vector<uint8_t> &ring,
                  std::vector<uint8_t> &out) {
    classify_edges(n, edges, ring, out, [](const Edge &, bool kek) -> uint8_t { return kek ? 1 : 0; });
}

void edge_classes(int n, const std::vector<Edge> &edges, const std::vector<uint8_t> &ring,
                  std::vector<uint8_t> &out) {
    classify_edges(n, edges, ring, out, [](const Edge &e, bool kek) -> uint8_t {
        return kek ? 4 : static_cast<uint8_t>(std::clamp(e.order, 0, 3));
    });
}

}  // namespace zbrank
