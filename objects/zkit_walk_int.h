// Walks over the members of long lists.  The records of a list made in one
// go (a decoded structure, its hydrogens, its bonds) lie in memory in the
// order of the list, one stride apart; a walk over the links reads one
// record after the other at memory latency, since each address comes from
// the record before.  A walk over a long list asks instead for the record a
// few strides ahead of the one it is at, guessed from the distance to the
// next one.  A wrong guess costs one useless load request, never a fault.
#ifndef ZKIT_WALK_INT_H
#define ZKIT_WALK_INT_H

#include <cstdint>

#include "zkit_mol.h"

namespace zkwalk {

// Lists from this many members are walked asking ahead (shorter ones stay in
// the caches, where asking costs more than it gains).
constexpr uint32_t kLongList = 2048;
// Strides ahead a walk asks for.
constexpr uintptr_t kAhead = 16;

inline bool long_list(const zkit_control *list) { return list->n >= kLongList; }

// Asks for the head of the record kAhead strides past o, o's stride being
// the distance to its next member.
inline void ask_ahead(const zkit_chemobj *o) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(o);
    const uintptr_t step = reinterpret_cast<uintptr_t>(o->next) - at;
    __builtin_prefetch(reinterpret_cast<const void *>(at + kAhead * step), 1);
}

// Calls f on every member of list in order, asking ahead on a long list.
// f must not unlink the member it is given.
template <typename F>
inline void each_member(zkit_control *list, F f) {
    if (long_list(list)) {
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            ask_ahead(o);
            f(o);
        }
        return;
    }
    for (zkit_chemobj *o = list->first; o; o = o->next) f(o);
}

}  // namespace zkwalk

#endif
