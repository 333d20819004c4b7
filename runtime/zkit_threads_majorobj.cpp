// The recursive mutex of every major object and its lock count.
#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"
#include "runtime/zkit_threads_int.h"

namespace {

zkit_majorobj *as_major(void *obj) { return static_cast<zkit_majorobj *>(obj); }

// Swaps a marked ensemble or reaction out when its last holder lets go.
void swap_out_if_marked(zkit_majorobj *m) {
    if (!(m->status & MAJOROBJ_SWAPRELEASE) || m->mpmuxrefcnt > 1) return;
    int c = zkobj::class_code(m->control);
    if (c == P_ENS) ZBswapEnsOut(reinterpret_cast<zkit_ens *>(m), nullptr);
    else if (c == P_REACTION) ZBswapReactionOut(reinterpret_cast<zkit_reaction *>(m), nullptr);
}

// The attributes of a recursive mutex (never destroyed: a process-wide
// constant).
struct RecursiveAttr {
    pthread_mutexattr_t attr;
    RecursiveAttr() {
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    }
};

}  // namespace

extern "C" {

void ZBmajorObjMutexInit(void *obj) {
    zkit_majorobj *m = as_major(obj);
    if (!m) return;
    // (the attributes of every object mutex are made once and only read
    // after: each mutex is made from them as from its own copy)
    static const RecursiveAttr attr;
    pthread_mutex_init(&m->mpmux, &attr.attr);
    m->mpmuxrefcnt = 0;
}

void ZBmajorObjMutexDestroy(void *obj) {
    zkit_majorobj *m = as_major(obj);
    if (!m) return;
    pthread_mutex_destroy(&m->mpmux);
    m->mpmuxrefcnt = -1;
}

int ZBmajorObjMutexLock(void *obj) {
    zkit_majorobj *m = as_major(obj);
    if (!m) return 0;
    if (ZBskipMutexLocking()) return 1;
    if (pthread_mutex_lock(&m->mpmux) != 0) return 0;
    m->mpmuxrefcnt++;
    return 1;
}

int ZBmajorObjMutexTryLock(void *obj) {
    zkit_majorobj *m = as_major(obj);
    if (!m) return 0;
    if (ZBskipMutexLocking()) return 1;
    if (pthread_mutex_trylock(&m->mpmux) != 0) return 0;
    m->mpmuxrefcnt++;
    return 1;
}

int ZBmajorObjMutexLockCount(const void *obj) {
    return obj ? static_cast<const zkit_majorobj *>(obj)->mpmuxrefcnt : 0;
}

}  // extern "C"

namespace {

// Whether the calling thread holds the object's mutex.
bool holds(zkit_majorobj *m) {
    return __atomic_load_n(&m->mpmux.__data.__owner, __ATOMIC_RELAXED) == static_cast<int>(zb_own_tid());
}

}  // namespace

extern "C" {

int ZBmajorObjMutexUnlock(void *obj) {
    zkit_majorobj *m = as_major(obj);
    if (!m) return 0;
    if (ZBskipMutexLocking()) return 1;
    // Only the holder gives the object back: another thread's release would
    // swap the object out from under its holder and miscount its holds.
    if (!holds(m)) return 0;
    swap_out_if_marked(m);
    m->mpmuxrefcnt--;
    if (pthread_mutex_unlock(&m->mpmux) != 0) {
        m->mpmuxrefcnt++;
        return 0;
    }
    return 1;
}

int ZBdatasetWaitForRoom(void *, int, int) { return 1; }

}  // extern "C"

// Handle decoding locks the object it hands out: 0 when that fails.
int zb_hook_lock_major_object(void *obj) { return ZBmajorObjMutexLock(obj); }
