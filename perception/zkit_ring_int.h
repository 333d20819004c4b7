// Internal interface of ring perception and the ring properties.
#ifndef ZKIT_RING_INT_H
#define ZKIT_RING_INT_H

#include <cstdint>
#include <vector>

#include "compute/zkit_prop_int.h"

namespace zkring {

enum : int {
    kE_NRINGS = 159,
    kR_SIZE = 160,
    kE_NSSSR = 161,
    kE_NESSSR = 162,
    kR_INSATURATED = 165,
    kR_HETERO = 166,
    kR_ATOMS = 167,
    kR_BONDS = 168,
    kA_RINGS = 170,
    kB_RINGS = 171,
    kA_ARORING_COUNT = 172,
    kR_AROMATIC = 173,
    kR_SYSTEM = 174,
    kE_NENVELOPE = 175,
    kA_SPIRO = 176,
    kB_ARORING_COUNT = 177,
    kR_MOL_NUMBER = 189,
    kB_ISALPHAARO = 196,
    kB_RINGSIZE = 213,
    kA_RINGHASH = 221,
};

// R_TYPE bits.
enum : uint64_t { kSSSR = 1, kESSSR = 2, kK = 4, kEnvelope = 8 };

inline zkit_chemobj_container *ring_of(zkit_chemobj *o) {
    return reinterpret_cast<zkit_chemobj_container *>(o);
}
inline zkit_atom *ring_atom(const zkit_chemobj_container *r, uint32_t i) {
    return reinterpret_cast<zkit_atom *>(r->objs[i]);
}

// The bond between two atoms whose type shares a bit with mask (every bond
// when mask is 0), or NULL.
zkit_bond *bond_between(zkit_atom *a, zkit_atom *b, const PropAccess &bt, uint32_t mask);

// Classifies up to 64 rings in two stages.  skip(i) tells a ring settled
// already, examine(i, stage) classifies ring i (true when it did) and keeps
// the atom marks it makes pending, commit() sets the pending marks, size(i)
// is ring i's size and touched(i) gives the rings through ring i's atoms,
// which are looked at again after it, since only the marks of its atoms can
// change their outcome.
// The ring looked at next is the first in list order that may have
// changed.  When it is classified, every other ring of its size still to be
// looked at is examined against the same marks before any of their marks
// are set: rings alike but for their place in the list (two rings through
// one atom, mirror images of each other) get the same outcome whichever
// comes first.
template <class Skip, class Examine, class Touched, class Size, class Commit>
inline void classify_in_stages(size_t nr, Skip skip, Examine examine, Touched touched, Size size,
                               Commit commit) {
    const uint64_t all = nr == 64 ? ~uint64_t{0} : (uint64_t{1} << nr) - 1;
    for (int stage = 0; stage < 2; stage++) {
        uint64_t todo = all;
        while (todo) {
            const size_t i = static_cast<size_t>(__builtin_ctzll(todo));
            todo &= todo - 1;
            if (skip(i) || !examine(i, stage)) continue;
            uint64_t done = uint64_t{1} << i;
            const auto s = size(i);
            for (uint64_t rest = todo; rest; rest &= rest - 1) {
                const size_t j = static_cast<size_t>(__builtin_ctzll(rest));
                if (size(j) != s) continue;
                // (one that fails is looked at again only when a ring of
                // the batch touches it: else its marks stay as they were)
                todo &= ~(uint64_t{1} << j);
                if (!skip(j) && examine(j, stage)) done |= uint64_t{1} << j;
            }
            commit();
            for (; done; done &= done - 1) todo |= touched(static_cast<size_t>(__builtin_ctzll(done)));
        }
    }
}

// Whether a Kekule form of a structure has the double bond of atom x on its
// bond to z instead.  The graph holds the atoms on exactly one double bond
// (vertex v when mate[v] >= 0, its partner in the form at hand) and their
// bonds to one another from off[v] to off[v + 1] in nb.  Another form with
// x on z exists when, x and z taken out with their partners' bonds, the
// two atoms left without one (x's and z's partners) can be paired again
// along a path that alternates between the remaining bonds and double
// bonds: one search for an augmenting path from x's partner, contracting
// odd cycles as it meets them.  The arrays of s stay clean between calls
// (only the atoms a search reaches are set, and set back after it), so a
// search costs what it explores.
struct KekuleScratch {
    std::vector<int> parent, base, queue, touched, marked;
    std::vector<char> reached, used, blossom, seen;
};

bool kekule_move(int n, const int *off, const int *nb, const int *mate, int x, int z, KekuleScratch &s);

// Makes the graph kekule_move searches over vertices 0 to n - 1 from the
// bonds of each as its caller's records hold them.  on_one_multiple(v)
// tells whether v lies on exactly one bond of an order above 1 (of all of
// its bonds, also those the graph leaves out); bonds(v, f) calls f(to,
// order) for each bond of v whose order the forms may change (the caller's
// normal bonds, or ring bonds), in the caller's order, with the vertex at
// its other end (-1 where that atom is none of the graph).  mate[v] is the
// other end of v's one multiple bond where that is such a double bond,
// else -1.  The neighbours of a vertex with a partner are the vertices with
// partners its bonds of order 1 or 2 join it to, in the order bonds gives
// them: add(q) appends each, and they lie from off[v] to off[v + 1].  add
// returns false where there is no room for another; the graph is then left
// unfinished and false returned.
template <class OnOneMultiple, class Bonds, class Add>
inline bool make_kekule_graph(int n, int *mate, int *off, OnOneMultiple on_one_multiple, Bonds bonds, Add add) {
    for (int v = 0; v < n; v++) {
        mate[v] = -1;
        if (!on_one_multiple(v)) continue;
        bonds(v, [&](int to, int order) {
            if (order == 2) mate[v] = to;
        });
    }
    int m = 0;
    bool room = true;
    for (int v = 0; v < n; v++) {
        off[v] = m;
        if (mate[v] < 0) continue;
        bonds(v, [&](int to, int order) {
            if (!room || (order != 1 && order != 2) || to < 0 || mate[to] < 0) return;
            if (add(to))
                m++;
            else
                room = false;
        });
        if (!room) return false;
    }
    off[n] = m;
    return true;
}

// The marks the aromatic rings of a batch leave on their atoms, set only
// when the batch ends (classify_in_stages's commit): one entry per atom of
// each such ring, the atom's index and whether the ring is an annulene
// (more than 14 atoms).  commit_marks calls mark(atom, annulene) for each
// entry and empties the list.
inline void pend_mark(std::vector<uint32_t> &pending, uint32_t atom, size_t ringsize) {
    pending.push_back(atom << 1 | (ringsize > 14 ? 1u : 0u));
}
template <class Mark>
inline void commit_marks(std::vector<uint32_t> &pending, Mark mark) {
    for (uint32_t v : pending) mark(v >> 1, (v & 1) != 0);
    pending.clear();
}

// The boolean switches of the ring rules' parameter lists (R_AROMATIC's
// "strict" and "exodb1pe", the ring counts' "countenvelopes").
enum class RingSwitch : uint8_t { kStrict, kExodb1pe, kCountEnvelopes };

// The value of switch s in a definition's parameter list (NULL: none), as
// ZBgetBooleanPropCompParameter reads it with 0 as the fallback.  The
// answers are kept per thread with the list each was read from: a shared
// text, held so that it stays as it is, by its address (the same address
// is the same list), any other text by a copy of it.  Every change of a
// list is thus followed, also of one written over in place.
bool ring_switch(const char *list, RingSwitch s);

}  // namespace zkring

#endif
