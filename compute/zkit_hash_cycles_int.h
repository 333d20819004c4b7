// The propagation cycles of the atom hash codes (ZBgetAtomHash), and the
// ring-system codes (A_RINGHASH with its default parameters) made from a
// caller's own atoms and ring atoms, as the ring builder makes them without
// the property route.
#ifndef ZKIT_HASH_CYCLES_INT_H
#define ZKIT_HASH_CYCLES_INT_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "compute/zkit_hash_int.h"
#include "compute/zkit_xprops1_int.h"

namespace zbhash {

// A neighbour's code as first met at an atom, and whether two neighbours
// count as the same.
template <bool Orders>
inline uint64_t plain(uint64_t c, int32_t order) {
    return Orders ? c + static_cast<uint64_t>(static_cast<int64_t>(order)) : c;
}
template <bool Orders>
inline bool same(uint64_t a, uint64_t b, int32_t oa, int32_t ob) {
    return a == b && (!Orders || oa == ob);
}

// The feedback step taken one to four times: after each step the count so
// far is compared with the value's low two bits, and the steps go on while
// the count does not exceed them.  Step i (from 1) shifts in bit 13 - i
// XOR bit 64 - i of the starting value, so the four bits that can be
// shifted in are y = (v >> 9 ^ v >> 60) & 15, highest first, and the count
// of steps follows from those and bit 0 alone.  The table holds, for bit 0
// and y, the count and the bits shifted in.
constexpr unsigned steps_stepwise(uint64_t v, uint64_t *out) {
    unsigned shifts = 0;
    do {
        v = (v << 1) | (((v >> 12) ^ (v >> 63)) & 1u);  // zbhash::feedback
        shifts++;
    } while (shifts < (static_cast<unsigned>(v) & 3u) + 1u);
    *out = v;
    return shifts;
}
struct StepTable {
    uint8_t e[32];  // count | bits shifted in << 3, by y << 1 | (bit 0)
};
constexpr StepTable make_step_table() {
    StepTable t{};
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned y = i >> 1;
        // A value whose bits 9..12 are y and bits 60..63 are zero, bit 0 as i says.
        const uint64_t v = (uint64_t{y} << 9) | (i & 1u);
        uint64_t out = 0;
        const unsigned k = steps_stepwise(v, &out);
        t.e[i] = static_cast<uint8_t>(k | ((out & ((1u << k) - 1u)) << 3));
    }
    return t;
}
inline constexpr StepTable kSteps = make_step_table();
// The table's counts and bits apart, read without unpacking, at the place
// the bits read make when bits 60..63 are folded onto bits 9..12 and the
// others cleared: (v ^ (v >> 51 & 0x1E00)) & 0x1E01 is y << 9 | (bit 0),
// found in four operations, where the table's own index would take eight.
// (Only the 32 places of that form are ever read: 16 lines of each array.)
inline constexpr unsigned kStepPlaces = 0x1E02;
struct StepParts {
    uint8_t count[kStepPlaces], bits[kStepPlaces];
};
constexpr StepParts make_step_parts() {
    StepParts p{};
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned at = ((i >> 1) << 9) | (i & 1u);
        p.count[at] = static_cast<uint8_t>(kSteps.e[i] & 7u);
        p.bits[at] = static_cast<uint8_t>(kSteps.e[i] >> 3);
    }
    return p;
}
inline constexpr StepParts kStepParts = make_step_parts();
constexpr uint64_t feedback_steps(uint64_t v) {
    const size_t at = static_cast<size_t>((v ^ ((v >> 51) & 0x1E00u)) & 0x1E01u);
    return (v << kStepParts.count[at]) | kStepParts.bits[at];
}
// Every combination of the bits the steps read (0, 9..12, 60..63), over
// backgrounds of zeros, ones and a mixed pattern, gives the stepwise result.
constexpr bool steps_agree() {
    constexpr uint64_t read = 1u | (uint64_t{15} << 9) | (uint64_t{15} << 60);
    for (uint64_t bg : {uint64_t{0}, ~uint64_t{0}, uint64_t{0x5A3C96E1F00F1234}})
        for (unsigned i = 0; i < 512; ++i) {
            const uint64_t bits = uint64_t{i & 1u} | (uint64_t{(i >> 1) & 15u} << 9) | (uint64_t{i >> 5} << 60);
            const uint64_t v = (bg & ~read) | bits;
            uint64_t out = 0;
            steps_stepwise(v, &out);
            if (feedback_steps(v) != out) return false;
        }
    return true;
}
static_assert(steps_agree(), "the table of feedback steps differs from the steps");

// A record that takes part in the cycles: its place in the codes, its
// neighbours' first entry in the neighbour lists and their count.
struct Cycling {
    uint32_t r, nb, d;
};

// The propagation cycles: each cycling record's code is shifted by the
// feedback step one to four times (as its low bits say), then every
// neighbour's code is mixed in, a code met again at this atom (with the
// same bond order when orders count) rotated by the number of times it was
// met before.  The codes of the other records stay as they are, so the two
// buffers (cur and nxt, holding the same codes) hold them alike and are
// swapped after each cycle; the result is in the one returned.  idx holds
// the neighbours' places, ord their bond orders (read only when Orders).
// (propagate_once: one cycle)
template <bool Orders>
void propagate_once(const uint64_t *cur, uint64_t *nxt, const int32_t *idx, const int32_t *ord,
                    const std::vector<Cycling> &cycling) {
    for (const Cycling &cy : cycling) {
        const uint32_t r = cy.r;
        uint64_t v = feedback_steps(cur[r]);
        // (two, three and four neighbours, the common cases, written out)
        const int32_t *x = idx + cy.nb, *o = Orders ? ord + cy.nb : x;
        const uint32_t d = cy.d;
        if (d == 2) {
            const uint64_t a = cur[x[0]], b = cur[x[1]];
            v ^= plain<Orders>(a, o[0]);
            v ^= same<Orders>(a, b, o[0], o[1]) ? rotate(b, 1) : plain<Orders>(b, o[1]);
        } else if (d == 3) {
            const uint64_t a = cur[x[0]], b = cur[x[1]], c = cur[x[2]];
            v ^= plain<Orders>(a, o[0]);
            v ^= same<Orders>(a, b, o[0], o[1]) ? rotate(b, 1) : plain<Orders>(b, o[1]);
            const unsigned k = unsigned{same<Orders>(a, c, o[0], o[2])} + unsigned{same<Orders>(b, c, o[1], o[2])};
            v ^= k ? rotate(c, k) : plain<Orders>(c, o[2]);
        } else if (d == 4) {
            const uint64_t a = cur[x[0]], b = cur[x[1]], c = cur[x[2]], e = cur[x[3]];
            v ^= plain<Orders>(a, o[0]);
            v ^= same<Orders>(a, b, o[0], o[1]) ? rotate(b, 1) : plain<Orders>(b, o[1]);
            const unsigned k = unsigned{same<Orders>(a, c, o[0], o[2])} + unsigned{same<Orders>(b, c, o[1], o[2])};
            v ^= k ? rotate(c, k) : plain<Orders>(c, o[2]);
            const unsigned m = unsigned{same<Orders>(a, e, o[0], o[3])} + unsigned{same<Orders>(b, e, o[1], o[3])} +
                               unsigned{same<Orders>(c, e, o[2], o[3])};
            v ^= m ? rotate(e, m) : plain<Orders>(e, o[3]);
        } else {
            for (uint32_t i = 0; i < d; ++i) {
                const uint64_t nc = cur[x[i]];
                unsigned before = 0;
                for (uint32_t j = 0; j < i; ++j)
                    if (same<Orders>(cur[x[j]], nc, o[j], o[i])) before++;
                v ^= before ? rotate(nc, before) : plain<Orders>(nc, o[i]);
            }
        }
        nxt[r] = v;
    }
}
template <bool Orders>
uint64_t *propagate(uint64_t *cur, uint64_t *nxt, const int32_t *idx, const int32_t *ord,
                    const std::vector<Cycling> &cycling, long ncycles) {
    for (long cycle = 0; cycle < ncycles; ++cycle) {
        propagate_once<Orders>(cur, nxt, idx, ord, cycling);
        std::swap(cur, nxt);
    }
    return cur;
}

// One cycle of the records with two (three) neighbours and no orders,
// which hold the places from first (first + count) on, each record as its
// neighbours' places in rec: as propagate_once, where a code met k times
// before is rotated by k, for k below 32 the plain 64-bit rotation, and one
// met first, rotated by 0, is taken as it is.
inline void propagate_two(const uint64_t *cur, uint64_t *nxt, const std::vector<int32_t> &rec, size_t first) {
    const int32_t *n = rec.data();
    const uint64_t *own = cur + first, *end = own + rec.size() / 2;
    uint64_t *to = nxt + first;
    for (; own != end; ++own, ++to, n += 2) {
        const uint64_t a = cur[n[0]], b = cur[n[1]];
        *to = feedback_steps(*own) ^ a ^ std::rotl(b, a == b);
    }
}
inline void propagate_three(const uint64_t *cur, uint64_t *nxt, const std::vector<int32_t> &rec) {
    const int32_t *n = rec.data();
    const uint64_t *own = cur, *end = own + rec.size() / 3;
    uint64_t *to = nxt;
    for (; own != end; ++own, ++to, n += 3) {
        const uint64_t a = cur[n[0]], b = cur[n[1]], c = cur[n[2]];
        *to = feedback_steps(*own) ^ a ^ std::rotl(b, a == b) ^ std::rotl(c, int{a == c} + int{b == c});
    }
}

// The room of ring_codes, kept by its caller from one call to the next.
struct RingCodeRoom {
    std::vector<uint64_t> code, next;
    std::vector<int32_t> nbindex;
    std::vector<Cycling> cycling;
    // (the records of two and of three neighbours, cycled on their own)
    std::vector<int32_t> two, three;
    // (each ring atom's place among the codes cycled, its first neighbour
    // and count of them in first, and the atoms in the order of the places)
    std::vector<int32_t> place, atom;
    std::vector<uint32_t> first, degree;
    std::vector<int32_t> found;
};

// The ring-system codes of n atoms, as ZBgetAtomHash makes A_RINGHASH with
// its default parameters where every atom is of type 1 and the ring atoms
// are those ring(o) names: ring(o) is the place of atom o among the n when
// it is a ring atom (one whose A_FRAMEWORK would be 0), else -1.  A ring
// atom's seed is made of its ring neighbours over bonds of the walk mask
// (each other ring atom of such a bond counted once for the bond) and its
// element; the 32 cycles then mix in its ring neighbours' codes.  Every
// other atom's code is 0.  el and bt: the elements and the bond types.
// The ring atoms are cycled in places of their own, those of three
// neighbours first, then those of two, then the others, so that a
// record's own code is read and written in sequence.
template <class Ring>
void ring_codes(zkit_atom *const *atoms, size_t n, Ring ring, const PropAccess &el, const PropAccess &bt,
                RingCodeRoom &room, uint64_t *out) {
    using zkprop::geti;
    room.found.clear();
    room.first.clear();
    room.degree.clear();
    room.atom.clear();
    room.place.assign(n, -1);
    // The ring neighbours of each ring atom, in the order met.
    size_t n2 = 0, n3 = 0;
    for (size_t i = 0; i < n; ++i) {
        zkit_atom *a = atoms[i];
        if (ring(a) < 0) continue;
        const uint32_t nb = static_cast<uint32_t>(room.found.size());
        for (uint32_t k = 0; k < a->nabonds; ++k) {
            const zkit_bond *b = a->bonds[k];
            if (!b || !(geti(bt, b) & zb18::kWalkMask)) continue;
            for (uint32_t j = 0; j < b->nbatoms; ++j) {
                const zkit_atom *o = b->atoms[j];
                if (!o || o == a) continue;
                if (const int x = ring(o); x >= 0) room.found.push_back(x);
            }
        }
        const uint32_t d = static_cast<uint32_t>(room.found.size()) - nb;
        n3 += d == 3;
        n2 += d == 2;
        room.atom.push_back(static_cast<int32_t>(i));
        room.first.push_back(nb);
        room.degree.push_back(d);
    }
    // The places: three neighbours, two, the others.
    const size_t m = room.atom.size();
    size_t at3 = 0, at2 = n3, atx = n3 + n2;
    for (size_t k = 0; k < m; ++k) {
        const uint32_t d = room.degree[k];
        room.place[static_cast<size_t>(room.atom[k])] = static_cast<int32_t>(d == 3 ? at3++ : d == 2 ? at2++ : atx++);
    }
    room.code.resize(m);
    room.three.resize(3 * n3);
    room.two.resize(2 * n2);
    room.nbindex.clear();
    room.cycling.clear();
    for (size_t k = 0; k < m; ++k) {
        const size_t i = static_cast<size_t>(room.atom[k]);
        const uint32_t nb = room.first[k], d = room.degree[k];
        const size_t p = static_cast<size_t>(room.place[i]);
        // The neighbour factor, and the element term in the high word.
        const int element = geti(el, atoms[i]);
        const int et = element > 0 ? (element - 1) % 113 : 99;
        const uint64_t c = static_cast<uint64_t>(static_cast<int64_t>(ZBgetPrime(static_cast<int>(d % 13 + 7))));
        room.code[p] = make(hi(c) | static_cast<uint32_t>(ZBgetPrime(et + 55)), lo(c));
        const int32_t *x = room.found.data() + nb;
        if (d == 3) {
            int32_t *to = room.three.data() + 3 * p;
            for (uint32_t j = 0; j < 3; ++j) to[j] = room.place[static_cast<size_t>(x[j])];
        } else if (d == 2) {
            int32_t *to = room.two.data() + 2 * (p - n3);
            for (uint32_t j = 0; j < 2; ++j) to[j] = room.place[static_cast<size_t>(x[j])];
        } else {
            room.cycling.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(room.nbindex.size()), d});
            for (uint32_t j = 0; j < d; ++j) room.nbindex.push_back(room.place[static_cast<size_t>(x[j])]);
        }
    }
    room.next = room.code;
    // (each record's next code is made from the codes of the cycle before
    // only, so the records may be taken in any order)
    uint64_t *cur = room.code.data(), *nxt = room.next.data();
    for (int cycle = 0; cycle < 32; ++cycle) {
        propagate_three(cur, nxt, room.three);
        propagate_two(cur, nxt, room.two, n3);
        propagate_once<false>(cur, nxt, room.nbindex.data(), nullptr, room.cycling);
        std::swap(cur, nxt);
    }
    for (size_t i = 0; i < n; ++i) {
        const int32_t p = room.place[i];
        out[i] = p >= 0 ? cur[static_cast<size_t>(p)] : 0;
    }
}

}  // namespace zbhash

#endif
