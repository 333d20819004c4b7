// Open-addressed hash slots: a power-of-two array of slots, each with a
// 32-bit hash and a mark of being empty, probed linearly and kept at most
// half full.  The string counters, the string tables and the hash tables
// keep the indexes of their entries in such arrays; what a slot names and
// when two entries are equal is theirs.  (Not part of the public interface.)
#ifndef ZKIT_SLOTS_INT_H
#define ZKIT_SLOTS_INT_H

#include <stdint.h>

#include "zkit_core.h"

namespace zkit {

// A slot type has a `hash`, `bool vacant() const` and a static `empty()`.

// The slot with hash h for which same(slot) holds, or else the empty slot
// where such an entry goes (the array has room).
template <class Slot, class Same>
inline Slot *probe_slots(Slot *slots, uint32_t cap, uint32_t h, Same same) {
    const uint32_t mask = cap - 1;
    for (uint32_t i = h & mask;; i = (i + 1) & mask) {
        Slot *s = &slots[i];
        if (s->vacant()) return s;
        if (s->hash == h && same(*s)) return s;
    }
}

// Room for `want` entries at a load of at most one half, from a larger
// array (64 slots the first time, never more than twice `limit`): the
// entries move over and moved(slot, place) is told each one's new place.
// Without memory, or past the limit, the array stays as it was.
template <class Slot, class Moved>
bool grow_slots(Slot *&slots, uint32_t &cap, long want, uint32_t limit, ContextP ctx,
                Moved moved) {
    uint32_t n = cap ? cap : 64;
    while (2 * want > (long)n) {
        if (n > limit) return false;
        n *= 2;
    }
    Slot *fresh = static_cast<Slot *>(ZBcontextMalloc(n * sizeof(Slot), ctx));
    if (!fresh) return false;
    for (uint32_t i = 0; i < n; i++) fresh[i] = Slot::empty();
    for (uint32_t j = 0; j < cap; j++) {
        const Slot &s = slots[j];
        if (s.vacant()) continue;
        uint32_t i = s.hash & (n - 1);
        while (!fresh[i].vacant()) i = (i + 1) & (n - 1);
        fresh[i] = s;
        moved(s, i);
    }
    ZBcontextFree(slots, ctx);
    slots = fresh;
    cap = n;
    return true;
}

// Room for `want` entries at a load of at most one half.
template <class Slot, class Moved>
inline bool slot_room(Slot *&slots, uint32_t &cap, long want, uint32_t limit, ContextP ctx,
                      Moved moved) {
    return 2 * want <= (long)cap || grow_slots(slots, cap, want, limit, ctx, moved);
}

}  // namespace zkit

#endif  // ZKIT_SLOTS_INT_H
