// The SMILES decoder cache: private copies of structures decoded from texts
// that callers decode again and again (screen and tautomer rule patterns),
// keyed by the text and the decoder flag word, in 500 slots under one lock.
//
// A found object comes back with its object mutex locked, and its finder
// unlocks it.  The cache never waits for an object's mutex while it holds
// its own lock, and takes no object mutex but by trying: a slot whose
// object is held (or is being handed out) is busy, replacement passes over
// busy slots to the next candidate, copies are made and replaced objects
// destroyed outside the lock, and a flush takes the objects out under the
// lock and waits for their holders after giving it up.  A finder takes the
// object's mutex without the cache lock, so a thread that holds a found
// object may go on using the cache.
#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <vector>

#include "include/zorbek.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kSlots = 500;
constexpr int kNoMemory = 1;
constexpr uint32_t kTraceInit = 0x4u;
constexpr uint32_t kTraceQuery = 1u << 30;

struct Slot {
    zkit_majorobj *object;
    char *text;
    int simple;
    int key;
    int uses;
    int pins;  // finders between the lookup and taking the object's mutex
               // (atomic: finders lower it without the cache lock)
};

int pins_of(Slot &s) { return __atomic_load_n(&s.pins, __ATOMIC_SEQ_CST); }

struct SmilesCache {
    pthread_mutex_t mux = PTHREAD_MUTEX_INITIALIZER;
    int next = 0;
    bool exitregistered = false;
    bool wrapped = false;
    Slot slots[kSlots] = {};
};
SmilesCache cache;

// A child forked while another thread holds the cache lock would wait for
// ever at its first look-up: the fork takes the lock (after the wait for
// first uses and the thread table; while it holds its own lock the cache
// takes only the allocator's and the trace's, which the fork takes later or
// not at all), and the child starts with it free.
void hold_cache_for_fork() { pthread_mutex_lock(&cache.mux); }
void open_cache_after_fork() { pthread_mutex_unlock(&cache.mux); }
void open_cache_in_child() {
    pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    std::memcpy(static_cast<void *>(&cache.mux), &fresh, sizeof fresh);
}
[[maybe_unused]] const bool cache_forks_held =
    zkit::add_fork_steps(zkit::kForkSmilesCache, {hold_cache_for_fork, open_cache_after_fork, open_cache_in_child});

struct Lock {
    Lock() { pthread_mutex_lock(&cache.mux); }
    ~Lock() { pthread_mutex_unlock(&cache.mux); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

bool is_reaction(zkit_majorobj *m) { return m && zb10::class_code(m->control) == P_REACTION; }

// 1 for a single atom without bonds, or an unbranched chain of two or more
// atoms; 0 otherwise and for reactions.
int simple_structure(zkit_majorobj *m) {
    if (is_reaction(m)) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(m);
    int atoms = 0, ends = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const uint32_t n = reinterpret_cast<zkit_atom *>(o)->nabonds;
        atoms++;
        if (n > 2) return 0;
        if (n == 1) ends++;
        if (n == 0 && (ens->a.first->next || atoms > 1)) return 0;
    }
    if (atoms == 1) return 1;
    return ends == 2 ? 1 : 0;
}

// Whether a slot's object is in use: being handed out, or its mutex held by
// another thread or (recursively) by this one.  The cache lock is held.
bool busy(Slot &s) {
    if (!s.object) return false;
    if (pins_of(s)) return true;
    if (!ZBmajorObjMutexTryLock(s.object)) return true;
    const bool held = ZBmajorObjMutexLockCount(s.object) > 1;
    ZBmajorObjMutexUnlock(s.object);
    return held;
}

void destroy(zkit_majorobj *m) {
    if (!m) return;
    ZBsetObjectDeletability(m, 1, 0);
    if (is_reaction(m)) ZBdestroyReaction(reinterpret_cast<zkit_reaction *>(m), nullptr);
    else ZBdestroyEns(reinterpret_cast<zkit_ens *>(m), nullptr);
}

zkit_majorobj *copy_of(zkit_majorobj *m, ErrorFuncP ef) {
    if (is_reaction(m))
        return reinterpret_cast<zkit_majorobj *>(
            ZBdupReaction(reinterpret_cast<zkit_reaction *>(m), nullptr, ef));
    return reinterpret_cast<zkit_majorobj *>(
        ZBdupEnsSimple(reinterpret_cast<zkit_ens *>(m), nullptr, ef));
}

bool same(const Slot &s, const char *text, int key) {
    return s.text && s.key == key && std::strcmp(s.text, text) == 0;
}

// The slot a new entry goes to by the replacement order, or -1 when every
// candidate is busy; *how says which rule chose it.  The cache lock is held.
int choose(const char **how) {
    for (int i = cache.next; i < kSlots; i++)
        if (!cache.slots[i].text) {
            *how = "use empty SMILES cache slot %d for %s";
            return i;
        }
    if (cache.wrapped)
        for (int i = 0; i < kSlots; i++)
            if (cache.slots[i].uses == 0 && !busy(cache.slots[i])) {
                *how = "delete unused SMILES cache slot %d for %s";
                return i;
            }
    for (int k = 0; k < kSlots; k++) {
        const int i = (cache.next + k) % kSlots;
        if (!busy(cache.slots[i])) {
            *how = "overwrite SMILES cache slot %d with %s";
            return i;
        }
    }
    return -1;
}

}  // namespace

extern "C" {

zkit_majorobj *ZBfindInSMILESCache(const char *text, int key, int *simple) {
    if (!text) return nullptr;
    Slot *hit = nullptr;
    zkit_majorobj *object = nullptr;
    {
        Lock lock;
        for (Slot &s : cache.slots)
            if (same(s, text, key)) {
                hit = &s;
                break;
            }
        if (!hit) return nullptr;
        hit->uses++;
        __atomic_add_fetch(&hit->pins, 1, __ATOMIC_SEQ_CST);
        if (simple) *simple = hit->simple;
        object = hit->object;
    }
    // The pin keeps the slot's object while its mutex is taken, outside the
    // cache lock; once the mutex is held, the holder keeps it.
    ZBmajorObjMutexLock(object);
    __atomic_sub_fetch(&hit->pins, 1, __ATOMIC_SEQ_CST);
    return object;
}

int ZBregisterInSMILESCache(const char *text, zkit_majorobj *object, int key, int *simple) {
    ErrorFuncP ef = nullptr;
    if (!text || !object) return 0;
    auto known = [&]() {
        for (Slot &s : cache.slots)
            if (same(s, text, key)) {
                s.uses++;
                if (simple) *simple = s.simple;
                return true;
            }
        return false;
    };
    {
        Lock lock;
        if (!cache.exitregistered) {
            ZBsetExitFunction(ZBflushSMILESCache, "ZBflushSMILESCache");
            cache.exitregistered = true;
        }
        if (known()) return 1;
    }
    // The copies, made outside the cache lock.
    char *t = ZBdupString(text, nullptr);
    zkit_majorobj *c = t ? copy_of(object, ef) : nullptr;
    if (!t || !c) {
        ZBfree(t);
        if (!t) ZBerror(ef, kNoMemory);
        return 0;
    }
    ZBsetObjectDeletability(c, 0, 0);
    const int flag = simple_structure(c);
    zkit_majorobj *replaced = nullptr;
    bool stored = false;
    {
        Lock lock;
        // Another thread may have stored the text meanwhile.
        if (!known()) {
            const char *how = nullptr;
            const int i = choose(&how);
            if (i >= 0) {  // else every slot is in use: nothing is stored
                Slot &s = cache.slots[i];
                if (s.text) {
                    replaced = s.object;
                    ZBfree(s.text);
                }
                s = Slot{c, t, flag, key, 0, 0};
                stored = true;
                ZBtrace(kTraceQuery, 0, how, i, text);
                if (simple) *simple = flag;
                cache.next = i + 1;
                if (cache.next >= kSlots) {
                    cache.next = 0;
                    cache.wrapped = true;
                }
            }
        }
    }
    // A replaced slot's object was not busy: nobody holds it or can find it.
    destroy(replaced);
    if (!stored) {
        destroy(c);
        ZBfree(t);
    }
    return 1;
}

void ZBflushSMILESCache(void) try {
    ZBtrace(kTraceInit, 0, "start flushing of SMILES decoder cache");
    for (;;) {
        std::vector<zkit_majorobj *> out;
        bool waiting = false;
        {
            Lock lock;
            for (Slot &s : cache.slots) {
                if (!s.text) continue;
                if (ZBmajorObjMutexTryLock(s.object)) {
                    const bool mine = ZBmajorObjMutexLockCount(s.object) > 1;
                    ZBmajorObjMutexUnlock(s.object);
                    // This thread holds it: waiting would never end (nor
                    // for a finder pinning it, who waits for this thread),
                    // so it stays.
                    if (mine) continue;
                }
                if (pins_of(s)) {
                    waiting = true;
                    continue;
                }
                // Taken out now; destroyed once its holder lets go.
                out.push_back(s.object);
                ZBfree(s.text);
                s = Slot{};
            }
        }
        for (zkit_majorobj *m : out) {
            ZBmajorObjMutexLock(m);
            ZBmajorObjMutexUnlock(m);
            destroy(m);
        }
        if (!waiting) break;
        sched_yield();
    }
    ZBtrace(kTraceInit, 0, "smiles decoder cache flushed");
} catch (...) {
    zkit::report_exception("ZBflushSMILESCache", nullptr);
}

}  // extern "C"
