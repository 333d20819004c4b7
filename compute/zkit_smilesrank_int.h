// Canonical atom ranking: the partition refinement behind A_SMILES_RANK,
// usable on a plain graph so that the SMILES writer and the tests can run
// it without the property engine.
#ifndef ZKIT_SMILESRANK_INT_H
#define ZKIT_SMILESRANK_INT_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "properties/zkit_propdata.h"
#include "properties/zkit_pstatus_int.h"
#include "zorbek.h"

namespace zbrank {

// Room for n entries in one of the ranking's kept buffers, which only grow:
// every entry a ranking reads it has written first, so that one made longer
// by an earlier structure is used as it is (a shorter one would be filled
// with zeros first to be made longer, on every call).
template <class V>
inline void room_for(V &v, size_t n) {
    if (v.size() < n) v.resize(n);
}

// Bond sets of a plain graph of atoms 0..n-1.
struct Edge {
    int u, v;
    int order;
    // (an edge made without values is left unset: the lists of edges are
    // written through room made for them, which a resize then leaves as
    // it is rather than clearing it)
    Edge() noexcept {}
    constexpr Edge(int u_, int v_, int order_) noexcept : u(u_), v(v_), order(order_) {}
};

// A graph of ranked atoms 0..n-1.  Neighbour lists hold one entry per bond
// (an atom bonded twice to another lists it twice).
struct Graph {
    int n = 0;
    std::vector<int> off;            // n + 1 offsets into nb
    std::vector<int> nb;             // neighbour atoms
    std::vector<uint8_t> bondclass;  // per nb entry: bond order class (certificates only)
    // Or, with bondclass left empty, the graph's edges with their ring flags
    // and per nb entry its edge: the ranking then makes the classes (those
    // of edge_classes) itself, and only when ties are left after refinement.
    const std::vector<Edge> *edges = nullptr;
    const std::vector<uint8_t> *ring = nullptr;
    const int *eid = nullptr;
    std::vector<uint64_t> code;      // initial structural code
    std::vector<int64_t> key1, key2; // further initial keys (isotope, mapping)
    std::vector<int> listpos;        // position in the atom list: final tie order
    // What a caller that made the graph may give along with it, so that the
    // ranking need not work it out from the arrays: the highest degree, and
    // whether every key1 and key2 is 0, every code below 2^32 and listpos
    // rises with the atom; and the number of independent cycles (-1: not
    // known), from which the count of connected components follows (atoms
    // less bonds plus cycles).  (given false: not given)
    struct Known {
        bool given = false;
        bool packed = false;
        int maxdeg = 0;
        int cycles = -1;
    } known;
    // Stereo parities (0 none, +1/-1): an atom centre's parity is taken over
    // its neighbours nb[off[a]..off[a+1]) in that order followed by one
    // unranked ligand (an excluded hydrogen or the free position), which
    // sorts last.
    std::vector<int8_t> atomparity;
    // A stereo double bond end1=end2: lig1 is the lowest-labelled ligand at
    // end1 and oth1 the other one (graph atoms; -1 for a ligand that is not
    // ranked, which counts as the highest; -2 for none); likewise at end2.
    // parity +1 when lig1 and lig2 lie trans.
    struct BondStereo {
        int end1, end2, lig1, oth1, lig2, oth2;
        int parity;
    };
    std::vector<BondStereo> bondstereo;
    // A stereo allene centre: its four ligands at the two chain ends (graph
    // atoms; -1 an unranked ligand, -2 a lone pair, which sort after the
    // ranked ones and then by the rank of their end atom), parity relative
    // to that order.
    struct AlleneStereo {
        int centre;
        int lig[4], end[4];
        int parity;
    };
    std::vector<AlleneStereo> allenestereo;
};

struct Stats {
    int rounds = 0;      // refinement rounds
    int tiebreaks = 0;   // individualisations on the chosen path
    long leaves = 0;     // leaves of the tie search
    // Set when the tie search ran out of its budget and had to take a member
    // of a tied cell that nothing showed to be equivalent to the others it
    // left: the ranks may then differ between atom orders of the structure.
    bool undecided = false;
    // The bond classes (those of edge_classes, one per entry of g.edges)
    // the ranking made of its graph, which it does only when ties are left,
    // else null; they stay until the next ranking on the thread, and `run`
    // tells this one (see classes_of_run).
    const uint8_t *classes = nullptr;
    unsigned long run = 0;
};

// Ranks 1..n (dense, all distinct) in `ranks`.  The result depends only on
// the graph, not on the atom numbering, except among atoms that are truly
// equivalent, where the lower listpos gets the lower rank.
void rank(const Graph &g, std::vector<int> &ranks, Stats *stats = nullptr);
// The bond classes a ranking gave in its Stats, given again while no other
// ranking has begun on this thread since ranking `run`, else null.
const uint8_t *classes_of_run(unsigned long run);
// The thread's ranking buffers (ranker, ring_edges, Kekule counts) keep
// their room from one call to the next; the caller that ranks gives back
// here those of a very large structure, as its request ends (see
// hold_large_arrays) or when it turns from such a structure to a smaller one.
void give_back_large_scratch();
// The arrays of a ranking of a very large structure on this thread (its
// caller's, the shares and the buffers above) go back to the heap as that
// ranking's request ends.  A caller that reads the shares after the ranking
// it asks for (shared_ranks, shared_ring_edges) holds them first, and gives
// them back with give_back_large_arrays when it is done with them, which
// ends the hold whatever it found.
void hold_large_arrays();
void give_back_large_arrays();

// The n-th factor of the neighbour products: the prime table through
// ZBgetPrime, continued with the following primes beyond its end.
uint64_t factor(int index);

// 1 for every edge that lies on a cycle.
std::vector<uint8_t> ring_edges(int n, const std::vector<Edge> &edges);
void ring_edges(int n, const std::vector<Edge> &edges, std::vector<uint8_t> &ring);
// The same on an adjacency at hand: entries off[a]..off[a+1] of atom a hold
// the neighbour nb[k] and the edge eid[k] (0..m-1); each of ring's m flags
// is written, whatever it held.
void ring_edges(int n, const int *off, const int *nb, const int *eid, int m, std::vector<uint8_t> &ring);
// The ring edges the last ranking on this thread found, asked for by a
// caller that has the same structure's normal bonds at hand.  The ranking
// keeps, per normal bond between two listed atoms and in bond list order,
// its atoms' list positions and whether it lies on a cycle.  When `edges`
// over `n` atoms are exactly those bonds (same atoms, same order), their
// flags are copied into `ring` and the result is true; otherwise false and
// `ring` holds nothing of use (the caller computes the flags itself).  (Which bonds lie on a cycle depends on the graph
// alone, so an equal graph gives equal flags whatever structure it came
// from.)  The flags of more than 65,536 bonds serve one such call only.
// `edges` may also leave out bonds of hydrogens the ranking counted on
// their atoms (on one bond, they lie on no cycle), as long as every bond of
// the ranked graph is there; the flags are then the ones of `edges`.
bool shared_ring_edges(int n, const std::vector<Edge> &edges, std::vector<uint8_t> &ring);
// The same, and besides, when that ranking made the bond classes of its
// graph and the flags are given for these edges (`kekule` true), the flags
// of kekule_edges for them in `kek`: they are when every edge of the ranked
// graph has its order there, and every other one (a counted hydrogen's
// bond) lies on no cycle and has an order below 3, so counts towards no
// atom's Kekule count.  With `kekule` false `kek` holds nothing of use.
// `records`, when not null, are the bond records offered to that ranking
// (LoadShare::bonds), and `edges` hold, in their order, one edge per record
// of a type with bit 2 set between two listed atoms, but for some of those
// of neutral hydrogens without isotope on one bond entry (which the ranking
// counts): when the ranking read them and its graph has as many edges, they
// are its own, which is not checked bond by bond then.
bool shared_ring_edges(int n, const std::vector<Edge> &edges, std::vector<uint8_t> &ring,
                       std::vector<uint8_t> &kek, bool &kekule, const void *records);
// The ranks (A_SMILES_RANK) a ranking of a structure of more than
// kRankShareAtoms atoms on this thread has just written into the cells of
// slot `slot`, by list position (0 for an atom without room for the slot),
// so that a caller about to read them all back reads one array instead of
// every atom's cells.  drop_shared_ranks forgets them: a caller drops them
// before it asks for the ranks, so that what it is given afterwards was
// written by that request.  shared_ranks gives them once, when they are the
// ones of `ens` over `n` atoms in that slot, else NULL.
constexpr size_t kRankShareAtoms = size_t(1) << 16;
void drop_shared_ranks();
const int *shared_ranks(const void *ens, int slot, size_t n);
// What the SMILES writer has just read of a structure, left for the
// ranking it asks for next: its atom and bond records in list order (each
// field at its offset in a record, the records `stride` bytes apart), and
// the slot it read each input from (-1: not read).  The ranking of that
// ensemble takes its inputs from the records instead of the objects when
// it would read each of its inputs from the slot the writer read it from;
// otherwise (or for another ensemble) it walks the objects.  The writer
// offers the records right before its request for the ranks and withdraws
// them right after it; the first ranking that starts meanwhile takes them
// (whatever its ensemble), so that no other ranking sees them.
struct LoadShare {
    const void *ens = nullptr;  // null: nothing offered
    const char *atoms = nullptr;
    size_t natoms = 0, atomstride = 0;
    // (the atom object; its type, element, charge, isotope and count of the
    // hydrogens held as counts on it (see hyd below), ints side by side from
    // atype; its mapping; its stereo mark, stereogenic flag (read for marked
    // atoms) and label, ints side by side from astereo)
    size_t aobj = 0, atype = 0, amapping = 0, astereo = 0;
    const uint8_t *hleaf = nullptr;  // per atom: a hydrogen with one bond entry
    const char *bonds = nullptr;
    size_t nbonds = 0, bondstride = 0;
    // (the bond object; its atoms' indices, -1 for a bond not between two
    // listed atoms, its type and order, ints side by side from ba0; its
    // stereo mark)
    size_t bobj = 0, ba0 = 0, blabelstereo = 0;
    int sty = -1, sel = -1, sch = -1, siso = -1, smap = -1, slab = -1, sals = -1, sstg = -1;
    int sbt = -1, sbo = -1, sbls = -1;
    // (where a ranking that took the records puts each atom's rank as
    // written to its cell, 0 where the cell has no room: the records' base
    // and the field's offset; null: nowhere)
    char *rankrec = nullptr;
    size_t arank = 0;
    // (hydrogens the writer holds as counts on their atoms' records, which
    // are left out of the records: each one's atom object at its offset in
    // entries `hstride` bytes apart; every such hydrogen is one the ranking
    // counts on the atom whose record counts it.  natoms + nhyd is the
    // list's count.)
    const char *hyd = nullptr;
    size_t nhyd = 0, hstride = 0, hobj = 0;
    // (the thread's guard jumps when offered: a jump out of the writer's
    // request skips the withdrawal, and an offer a jump left behind is
    // taken by no ranking)
    unsigned jumps = 0;
    // (set by the ranking that put the ranks in the records: their
    // ensemble and the slot of the cells; see ranks_in_records)
    const void *ranked = nullptr;
    int rankedslot = -1;
};
void offer_load(const LoadShare &share);
void withdraw_load();
// Whether the ranking that took the records offered for `ens` put the ranks
// in them, as written to the cells of `slot` (see LoadShare::rankrec);
// asked once, after the withdrawal.
bool ranks_in_records(const void *ens, int slot);

// 1 for every ring edge of order 1 or 2 between two atoms that each have
// exactly one ring double bond and no other ring multiple bond nor triple
// bond (double bonds off the rings may be there): the bonds whose order may
// differ between Kekule forms of one structure.
std::vector<uint8_t> kekule_edges(int n, const std::vector<Edge> &edges,
                                  const std::vector<uint8_t> &ring);
void kekule_edges(int n, const std::vector<Edge> &edges, const std::vector<uint8_t> &ring,
                  std::vector<uint8_t> &out);
// Every edge's bond class in one pass: 4 for the bonds kekule_edges flags,
// else its order clamped to 0..3.
void edge_classes(int n, const std::vector<Edge> &edges, const std::vector<uint8_t> &ring,
                  std::vector<uint8_t> &out);

// A property named in the code, looked up by its code after the first time
// (the name is checked, so a definition made again elsewhere is found anew).
// Once the code's definition was seen to bear the name, that answer is kept
// with the generation of the names it was found in: while no definition or
// alias has been made, replaced, renamed or deleted since (each of those
// starts a new generation) and the definition still holds the same name
// text, the check of the name is not made again.
struct NameCache {
    const char *name;
    std::atomic<int> code{0};
    // The generation (above kCodeBits) and the code (below) of the kept
    // answer; 0: none.
    std::atomic<uint64_t> found{0};
    // The definition's name text when the answer was kept.
    std::atomic<const char *> seen{nullptr};
    static constexpr int kCodeBits = 24;
    static constexpr uint64_t kCodeMask = (uint64_t{1} << kCodeBits) - 1;
};
// The kept answer, or null when it does not hold now.
[[gnu::always_inline]] inline PropDefinitionP kept_definition(NameCache &c) {
    const uint64_t found = c.found.load(std::memory_order_acquire);
    const uint64_t gen = zbp::names_generation.load(std::memory_order_acquire);
    if ((found >> NameCache::kCodeBits) != (gen & (~uint64_t{0} >> NameCache::kCodeBits))) return nullptr;
    // (the code array read in place, as ZBgetPropDefinition reads it for a code)
    PropDefinitionP ps = zb10::code_definition(ZBPROP(found & NameCache::kCodeMask));
    if (!ps) return nullptr;
    const char *text = ps->author.itemname;
    return text && text == c.seen.load(std::memory_order_acquire) ? ps : nullptr;
}
// The look-up with the name checked; an answer that bears the name is kept
// when the generation did not change while it was found.
[[gnu::noinline]] inline PropDefinitionP checked_definition(NameCache &c) {
    const uint64_t gen = zbp::names_generation.load(std::memory_order_acquire);
    PropDefinitionP ps = nullptr;
    const int code = c.code.load(std::memory_order_relaxed);
    if (code > 0) {
        ps = zb10::code_definition(ZBPROP(code));
        if (ps && !(ps->author.itemname && std::strcmp(ps->author.itemname, c.name) == 0)) ps = nullptr;
    }
    if (!ps) {
        ps = ZBgetPropDefinition(ZBPROP(c.name), 2);
        if (!ps) return nullptr;
        c.code.store(static_cast<int>(ZBgetPropCode(ps)), std::memory_order_relaxed);
    }
    const char *text = ps->author.itemname;
    const uint64_t pid = ZBgetPropCode(ps);
    if (text && pid > 0 && pid <= NameCache::kCodeMask && std::strcmp(text, c.name) == 0 &&
        zbp::names_generation.load(std::memory_order_acquire) == gen) {
        c.seen.store(text, std::memory_order_release);
        c.found.store((gen << NameCache::kCodeBits) | pid, std::memory_order_release);
    }
    return ps;
}
inline PropDefinitionP definition(NameCache &c) {
    if (PropDefinitionP ps = kept_definition(c)) return ps;
    return checked_definition(c);
}
inline PropArg arg(NameCache &c) {
    PropDefinitionP ps = definition(c);
    return ps ? ZBPROP(ZBgetPropCode(ps)) : ZBPROP(c.name);
}

}  // namespace zbrank

// One cache per place of use.
#define ZBNAME(text) ([]() -> zbrank::NameCache & { static zbrank::NameCache c{text}; return c; }())

#endif
