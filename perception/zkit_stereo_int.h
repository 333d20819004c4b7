// Internal model of stereo perception: a snapshot of an ensemble's atoms,
// bonds and rings with the values the allene, stereo-tree and
// possible-stereocentre computations read and write.  The adaptor
// (zkit_stereo_load.cpp) fills it from property values, derives what cannot
// be had yet, and writes results back.
#ifndef ZKIT_STEREO_INT_H
#define ZKIT_STEREO_INT_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "perception/zkit_aresolv_int.h"
#include "perception/zkit_ring_int.h"
#include "zorbek.h"

namespace zkst {

enum : int { kTypeNormal = 2 };
enum : int { kH = 1, kC = 6, kN = 7, kO = 8, kSi = 14, kP = 15, kS = 16, kGe = 32, kAs = 33,
             kSe = 34, kSb = 51 };

// A run of indices in one of the graph's flat arrays (bonds of an atom,
// rings of a bond, atoms of a ring).
struct Span {
    const int *p = nullptr;
    int n = 0;
    const int *begin() const { return p; }
    const int *end() const { return p + n; }
    size_t size() const { return static_cast<size_t>(n); }
    bool empty() const { return n == 0; }
    int operator[](size_t i) const { return p[i]; }
};

struct Atom {
    int element = 0, isotope = 0, charge = 0, type = 1, fe = 0;
    int valence = 0;       // sum of the orders of the normal bonds
    int doubles = 0;       // normal bonds of order 2
    int nbonds = 0;        // all bonds of the atom
    int terminal = 1;      // A_TERMINAL_DISTANCE (0 for a terminal atom)
    int ringcount = 0, aroringcount = 0;
    bool bridgehead = false;
    int geometry = 0;      // A_GEOMETRY (10 square planar)
    bool nostereo = false; // A_FLAGS bit nostereo
    long label = 0;
    int cip = 0;           // atom descriptor for trees with descriptors
    int allene = 0;        // A_ALLENE
    int stereo = 0;        // A_STEREOGENIC
    int ringsys = -1;      // ring system of a ring atom
    int evenrings = 0;     // smallest-set rings of even size (rtype 1 or 2) holding it
    // Plain hydrogens held as a count rather than as atoms (see load): each
    // is bonded to this atom alone, by a normal single bond.  hpos is the
    // number of the atom's bonds in the snapshot that come before the first
    // of them in bond order.
    int nh = 0, hpos = 0;
    Span bonds;            // bond indices in bond order
    // (every field takes its default above: a new record is not cleared
    // whole first, as the load makes one per atom)
    Atom() noexcept {}
};

struct Bond {
    int a = -1, b = -1;
    int type = 0, order = 1;
    int aroringcount = 0;
    Span rings;              // rings holding the bond
    long label = 0;
    int cip = 0;
    int stereo = 0;          // B_STEREOGENIC
    Bond() noexcept {}       // (as Atom's)
};

struct Ring {
    Span atoms;              // cyclic order
    uint32_t rtype = 1;      // 1 sssr, 2 esssr, 8 envelope
};

// The spans point into adj, bondrings and ringatoms, which are filled once
// per load and not resized after: a graph is moved, never copied.
struct Graph {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::vector<Ring> rings;
    std::vector<int> adj, bondrings, ringatoms;  // what the spans point into
    std::vector<int> work, edgework;             // scratch of the loader
    bool isotopes = false;   // A_ISOTOPE valid
    // Bonds of aromatic rings as single bonds marked aromatic (see
    // tree_order): possible stereocentres only, where only whether ligands
    // differ matters; rankings for descriptors keep the Kekule orders.
    bool aromaticsingle = false;
    // Codes of the atoms' environments that tell whether the two paths
    // from an atom to an even ring's apex mirror each other (atoms in
    // equivalent positions have equal codes), made on first use.
    mutable std::vector<uint64_t> hashes;
    mutable bool hashed = false;

    Graph() = default;
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;
    Graph(Graph &&) = default;  // the arrays move with their spans
    Graph &operator=(Graph &&) = default;
    // Empties the graph for the next load, keeping the arrays' room.
    void clear();
};

inline int other(const Bond &b, int x) { return b.a == x ? b.b : b.a; }
// The bond between x and y whose type shares a bit with typemask (0: of
// any type), -1 when none.
int find_bond(const Graph &g, int x, int y, int typemask = kTypeNormal);

// A callable borrowed for one call: no allocation and no copy of it.
template <class... A>
class Callback {
public:
    Callback() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback>>>
    Callback(const F &f)  // NOLINT: implicit, as the lambdas are passed
        : obj_(&f), call_([](const void *o, A... a) { (*static_cast<const F *>(o))(a...); }) {}
    explicit operator bool() const { return call_ != nullptr; }
    void operator()(A... a) const { call_(obj_, a...); }

private:
    const void *obj_ = nullptr;
    void (*call_)(const void *, A...) = nullptr;
};

// ---- allenes ------------------------------------------------------------------
// Next atom of a cumulated chain from x, never excluded; vias and ring out.
int continuation(const Graph &g, int x, int excluded, bool required, int *via1, int *via2,
                 int *ring);
// A_ALLENE of every atom (codes 0-3); false on a system too long to walk.
bool compute_allene(Graph &g);
struct AlleneWalk {
    int count = 0;          // atoms in the system; 0 when none
    int centre_atom = -1;   // odd systems
    int centre_bond = -1;   // even systems
    int end1 = -1, via1a = -1, via1b = -1, end2 = -1, via2a = -1, via2b = -1;
};
AlleneWalk allene_walk(const Graph &g, int x);

// ---- stereo trees ---------------------------------------------------------------
// A node's successors are added in one expansion, so they occupy one range
// [off, off + nsucc) of the tree's successor pool (with their grew and new
// flags beside them): no allocation per node.
struct Node {
    uint32_t sig = 0;
    int atom = -1, level = 0, parent = -1;
    bool dup = false;
    bool backdup = false;  // first of several copies: duplicates its path back
    // Expanded, with nothing under it left to expand: later growths pass it by.
    bool closed = false;
    int off = 0, nsucc = 0;
    // Counted hydrogens of the atom once the node is expanded: successors
    // that follow the nsucc ones (their signature sorts below every other
    // atom's), with no successors of their own.
    int nh = 0;
};

// A successor of a node: its node, whether its subtree grew in the last
// growth, and whether a new atom had been met by then.
struct Succ {
    int node;
    uint8_t grew, isnew;
};

// Mark stamps shared by the tree builds of one computation, and the node
// arrays one build at a time works in, kept from build to build.
struct TreeMarks {
    std::vector<int> mark;
    std::vector<int> hmark;  // stamps of atoms whose counted hydrogens were met
    // Per atom, the nodes of it on the path a growth walks down (0 between
    // growths).
    std::vector<int> onpath;
    int stamp = 0;
    std::vector<Node> nodes;
    std::vector<Succ> succ;
    // Per-computation arrays of the possible-stereocentre passes, set anew
    // by each computation.
    std::vector<int> atomgen, bondgen, first, todoatoms, todobonds;
    TreeMarks() = default;
    explicit TreeMarks(size_t n) : mark(n, 0), hmark(n, 0) {}
    // Room for the marks of n atoms; marks of earlier builds stay below the
    // stamp, so they are not cleared.
    void prepare(size_t n);
};

// A pair of stereo trees (or one) being grown; the marks of the atoms placed
// in them are shared by the trees of one build.  One build at a time uses
// the arrays of its marks.
class Trees {
public:
    Trees(const Graph &g, bool descriptors, TreeMarks &tm)
        : g_(g), desc_(descriptors), mark_(tm.mark), hmark_(tm.hmark), onpath_(tm.onpath), stamp_(++tm.stamp),
          nodes_(tm.nodes), succ_(tm.succ) {
        nodes_.clear();
        succ_.clear();
    }
    Trees(const Trees &) = delete;
    Trees &operator=(const Trees &) = delete;
    int root(int atom);                              // creates the root node of an atom
    int grow(int root, int level, int ex1, int ex2); // 1 new atom met, 0 none, -1 failure
    // The successors of the root are sorted only when a later growth or
    // settle() needs their order, not after each growth: for callers that
    // look at the root's pairs in no order.
    void defer_root_sort(int root) { defer_ = root; }
    // The order r (1, -1 or 0) of two successors x and y of the deferred
    // root, as the root's sort would find it, found by the caller on the
    // tree as it stands: the sort takes it rather than comparing them
    // again.  The next growth drops what was given.
    void root_order_seen(int x, int y, int r) {
        if (nrootseen_ < kRootSeen) rootseen_[nrootseen_++] = {x, y, r};
    }
    void settle();
    int compare(int t1, int t2, bool stop, int mode) const;
    int count(int t) const;
    int ligand_comparison(int root) const;
    // The distinct atoms among a node's successors.
    std::vector<int> ligand_atoms(int n) const;
    const Node &node(int i) const { return nodes_[i]; }
    // The heavy successors (and hydrogens not counted) of a node; its
    // counted hydrogens are node(n).nh more.
    int nsucc(int n) const { return nodes_[n].nsucc; }
    int succ(int n, int i) const { return succ_[nodes_[n].off + i].node; }
    bool grew(int n, int i) const { return succ_[nodes_[n].off + i].grew != 0; }
    bool isnew(int n, int i) const { return succ_[nodes_[n].off + i].isnew != 0; }
    // Nodes, counted hydrogens included.
    size_t size() const { return size_; }

private:
    const Graph &g_;
    bool desc_;
    std::vector<int> &mark_, &hmark_, &onpath_;
    // (the nodes and the counted hydrogens, counted as they are added: the
    // growth asks for the size at every node it passes)
    size_t size_ = 0;
    int defer_ = -1;
    bool unsorted_ = false;
    static constexpr int kRootSeen = 15;
    struct Seen {
        int a, b, r;
    };
    Seen rootseen_[kRootSeen];
    int nrootseen_ = 0;
    int stamp_;
    std::vector<Node> &nodes_;
    std::vector<Succ> &succ_;
    void expand(int n, int ex1, int ex2, bool &metnew);
    int compare_below(int t1, int t2, bool stop, int mode) const;
    [[gnu::always_inline]] static inline int heavy_against_hydrogens(const Node &a, const Node &b, int n);
    [[gnu::always_inline]] static inline int equal_successors(const Node &a, const Node &b, bool undecidable,
                                                              bool stop, int mode);
    void grow_rec(int n, int level, int ex1, int ex2, bool &metnew);
    void sort_succ(int n);
    uint32_t signature(int atom, int bond) const;
};

// With Graph::aromaticsingle, bonds of aromatic rings count as single bonds
// in the trees and mark the node they reach (kAromaticBond in the
// signature), so that a decision does not depend on which Kekule form the
// rings were given.
constexpr uint32_t kAromaticBond = 0x200u;
inline bool aromatic_single(const Graph &g, const Bond &b) { return g.aromaticsingle && b.aroringcount; }
inline int tree_order(const Graph &g, const Bond &b) { return aromatic_single(g, b) ? 1 : b.order; }
// The signature of a node for the atom reached through the bond (-1: root):
// element, isotope, with descriptors the bond's and atom's cip codes, the
// aromatic-bond mark and the possibly-stereogenic flags of bond and atom.
inline bool possibly_stereogenic(int v) { return v == 1 || v == 3 || v == 4; }
inline uint32_t node_signature(const Graph &g, bool descriptors, int atom, int bond) {
    const Atom &a = g.atoms[static_cast<size_t>(atom)];
    uint32_t s = static_cast<uint32_t>(a.element & 0xff) << 24;
    if (g.isotopes) s |= static_cast<uint32_t>((a.isotope > 0 ? a.isotope : 0) & 0xff) << 16;
    if (descriptors) {
        if (bond >= 0 && g.bonds[static_cast<size_t>(bond)].cip)
            s |= static_cast<uint32_t>((g.bonds[static_cast<size_t>(bond)].cip + 2) & 3) << 12;
        if (a.cip) s |= static_cast<uint32_t>((a.cip + 2) & 3) << 10;
    }
    if (bond >= 0) {
        const Bond &b = g.bonds[static_cast<size_t>(bond)];
        if (aromatic_single(g, b)) s |= kAromaticBond;
        if (possibly_stereogenic(b.stereo)) s |= 0x4000u;
    }
    if (possibly_stereogenic(a.stereo)) s |= 0x8000u;
    return s;
}

// Atom tree decision: 1 decided, with unsolved and undecidable as found.
// keep, when given, sees the tree at the end of the build; with descriptors
// the atoms' and bonds' cip values enter the signatures (mode 0, or 2 when
// an atom descriptor property was given), else comparison mode 1.
int atom_tree(const Graph &g, TreeMarks &tm, int atom, int &unsolved, int &undecidable,
              Callback<const Trees &, int> keep = {}, bool descriptors = false,
              int mode = 1);
// Bond tree decision of two ends with their excluded atoms: 1 when both ends
// have distinguishable ligands; r1, r2 the ligand comparisons of the ends.
// keep, when given, sees the trees with the two roots at the end; with
// descriptors the cip values enter the signatures.
int bond_tree(const Graph &g, TreeMarks &tm, int e1, int x1a, int x1b, int e2, int x2a,
              int x2b, int &r1, int &r2,
              Callback<const Trees &, int, int> keep = {},
              bool descriptors = false);
// Whole-molecule equivalence of two atoms with the given atoms held fixed.
bool equivalent(const Graph &g, const std::vector<int> &fixed, int x, int y);

// ---- possible stereocentres -------------------------------------------------------
struct StereoParams {
    bool simple = false, ringsizecheck = true, electronegativitycheck = true;
};
// tm: marks and node arrays for the tree builds (prepared here).
void possible_stereocentres(Graph &g, const StereoParams &p, TreeMarks &tm);

// ---- ensemble adaptor --------------------------------------------------------------
// A ring the loader finds itself: its atoms, type and ring block.
struct OwnRingRec {
    std::vector<int> atoms;
    uint32_t rtype = 0;
    int block = -1;
    bool swappable = false;  // one of the two rings of its block whose places are open
};
struct Snapshot {
    Graph g;
    std::vector<zkit_atom *> atoms;
    std::vector<zkit_bond *> bonds;
    // Hydrogens held as counts, and their bonds: in the ensemble, not in g.
    std::vector<zkit_chemobj *> counted;
    size_t countedatoms = 0;       // the hydrogens, ahead of their bonds in counted
    std::vector<PropValue> saved;  // the atoms' work cells while loading
    std::vector<int> ringwork;     // the loader's walk for rings of its own
    // The loader's own rings: the ring blocks (first bond in blockbonds,
    // count), the rings with their blocks, the blocks whose ring order is
    // open; and its aromaticity of rings: per ring its result (and with an
    // open order the other way round), flags, first edge order; the edge
    // orders; per atom its rings and marks; per bond whether it is an edge
    // of a counted ring.
    std::vector<std::pair<int, int>> blocks, chords;
    std::vector<int> blockbonds, blockatoms, face, peelpath, peelring, peeltried, paths[3];
    std::vector<int> blockorder, blockstart;  // each block's atoms, in one run per block
    std::vector<OwnRingRec> ownrings;
    std::vector<char> openblocks;
    std::vector<int> aromatic, otherorder, ringflags, ringoffs, ringorders;
    std::vector<uint64_t> ringmasks;
    std::vector<uint8_t> ringmarks, ringbondmarks;
    std::vector<uint32_t> ringpending;  // the aromatic marks waiting for the batch's end (zkring::pend_mark)
    // The Kekule graph of the atoms on one double bond (partner, bonds),
    // made when a ring rule first asks whether a double bond may move.
    std::vector<int> kekulemate, kekuleoff, kekulenb;
    std::vector<signed char> kekuleknown;  // per ring position: -1 not asked, else the answer
    zkring::KekuleScratch kekulework;
    std::vector<const zkit_bond *> ringedges;
    // With the loader's own rings, per atom of g.ringatoms: the snapshot
    // bond from it to the next atom of its ring (the one bond joining them).
    std::vector<int> ownedges;
    // With them, per atom its ring block (-1 outside rings), in ringwork.
    const int *ownblock = nullptr;
    std::vector<int> neighbourcounts;  // per atom, for the loader's mirror test
    // Whether snap.aromatic holds the R_AROMATIC of every ring of the
    // structure, in the order of g.rings (the load's own rings, or those
    // constructed, all in the snapshot, where it read their aromaticity).
    bool aromaticknown = false;
    // The definitions of the loader's inputs as it last found them by name,
    // each with the generation of the property names and the name text it
    // bore then (0: none kept); kept from load to load.
    struct KeptDefinition {
        uint64_t gen = 0;
        PropDefinitionP def = nullptr;
        const char *text = nullptr;
    };
    static constexpr size_t kKeptDefinitions = 23;
    KeptDefinition keptdefs[kKeptDefinitions] = {};
    void clear();                  // keeps the arrays' room
};
// Loads the ensemble; false when a needed property cannot be had.  With
// hcounts, plain hydrogens are held as counts of their atoms (Atom::nh)
// where every hydrogen of the ensemble is plain and no other atom could
// sort with them (see the loader); the caller then reads snap.counted.
// With ringfree (and hcounts), a structure whose ring values would come
// from their built-in rules is loaded without constructing its rings where
// its bonds can hold no ring (its counts are 0) or only ring blocks whose
// rings the loader finds itself (see own_rings).
bool load(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, bool hcounts = false, bool ringfree = false);
// Slot values: the helpers the Kekule module's snapshot uses.
using zkaro::cell;
using zkaro::set_cell;
using zkaro::CellReader;

}  // namespace zkst

#endif  // ZKIT_STEREO_INT_H
