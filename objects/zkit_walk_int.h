// Walks over the members of long lists.  The records of a list made in one
// go (a decoded structure, its hydrogens, its bonds) lie in memory in the
// order of the list, one stride apart; a walk over the links reads one
// record after the other at memory latency, since each address comes from
// the record before.  A walk over a long list asks instead for the record a
// few strides ahead of the one it is at, guessed from the distance to the
// next one.  A wrong guess costs one useless load request, never a fault.
#ifndef ZKIT_WALK_INT_H
#define ZKIT_WALK_INT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zkit_mol.h"

namespace zkwalk {

// Lists from this many members are walked asking ahead (shorter ones stay in
// the caches, where asking costs more than it gains).
constexpr uint32_t kLongList = 2048;
// Strides ahead a walk asks for.
constexpr uintptr_t kAhead = 16;

// (a walk over an array of a long list's records, reaching their objects,
// has the same bound)
inline bool long_walk(size_t n) { return n >= kLongList; }
inline bool long_list(const zkit_control *list) { return long_walk(list->n); }

// Asks for the head of the object at p, for a walk over an array of records
// holding their objects' addresses: there the object kAhead records ahead is
// known and asked for, not guessed.
inline void ask_for(const void *p) { __builtin_prefetch(p, 1); }
// Asks for the head of the object at next and for its part at the place
// that part p has in the object at o: objects made alike lay out alike, a
// wrong guess costing one useless request.
inline void ask_for_alike(const void *next, const void *o, const void *p) {
    const char *const n = static_cast<const char *>(next);
    __builtin_prefetch(n, 1);
    __builtin_prefetch(n + (static_cast<const char *>(p) - static_cast<const char *>(o)), 1);
}

// Asks for the head of the record kAhead strides past o, o's stride being
// the distance to its next member.
inline void ask_ahead(const zkit_chemobj *o) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(o);
    const uintptr_t step = reinterpret_cast<uintptr_t>(o->next) - at;
    __builtin_prefetch(reinterpret_cast<const void *>(at + kAhead * step), 1);
}

// Asks for the head of the record kAhead strides before o, o's stride being
// the distance from its previous member (for walks from the list's end).
inline void ask_behind(const zkit_chemobj *o) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(o);
    const uintptr_t step = at - reinterpret_cast<uintptr_t>(o->prev);
    __builtin_prefetch(reinterpret_cast<const void *>(at - kAhead * step), 1);
}

// Calls f(member, far) on every member of list in order, asking ahead on a
// long list; far is std::true_type there, std::false_type on a short one.
// f must not unlink the member it is given.
template <typename F>
inline void each_member(zkit_control *list, F f) {
    if (long_list(list)) {
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            ask_ahead(o);
            f(o, std::true_type{});
        }
        return;
    }
    for (zkit_chemobj *o = list->first; o; o = o->next) f(o, std::false_type{});
}

// each_member from the last member to the first.  A walk that follows one
// over the same records in the other direction starts where that one ended,
// among the records still in the caches, which a walk in the same direction
// would find pushed out of them on a list larger than the caches.
template <typename F>
__attribute__((always_inline)) inline void each_member_backward(zkit_control *list, F f) {
    if (long_list(list)) {
        for (zkit_chemobj *o = list->last; o; o = o->prev) {
            ask_behind(o);
            f(o, std::true_type{});
        }
        return;
    }
    for (zkit_chemobj *o = list->last; o; o = o->prev) f(o, std::false_type{});
}

// each_member over the first count members of list only (asking ahead as
// on the whole list).
template <typename F>
inline void each_member(zkit_control *list, size_t count, F f) {
    zkit_chemobj *o = list->first;
    if (long_list(list)) {
        for (; o && count; o = o->next, count--) {
            ask_ahead(o);
            f(o, std::true_type{});
        }
        return;
    }
    for (; o && count; o = o->next, count--) f(o, std::false_type{});
}

// Stores v in c.  On a long walk (far) only where c holds something else: a
// line written goes back to memory when it leaves the caches, a line only
// read does not, and the cells a long walk clears or fills mostly hold its
// value already.
// (a value of whole words is compared word by word inline: a call of the C
// library's comparison per member would cost more than the store it saves)
template <typename T, bool Far>
inline void put(T &c, const T &v, std::bool_constant<Far>) {
    if constexpr (Far) {
        if constexpr (sizeof(T) % sizeof(uint64_t) == 0) {
            uint64_t a[sizeof(T) / sizeof(uint64_t)], b[sizeof(T) / sizeof(uint64_t)];
            std::memcpy(a, &c, sizeof a);
            std::memcpy(b, &v, sizeof b);
            uint64_t diff = 0;
            for (size_t i = 0; i < sizeof(T) / sizeof(uint64_t); i++) diff |= a[i] ^ b[i];
            if (diff == 0) return;
        } else if (std::memcmp(&c, &v, sizeof v) == 0) {
            return;
        }
    }
    c = v;
}

}  // namespace zkwalk

#endif
