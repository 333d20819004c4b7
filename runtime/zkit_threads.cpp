// Thread slots and lock wrappers.
//
// Every thread that computes inside the toolkit owns one of the slots of
// globcontrol (the start-up thread's and up to maxlibthreads library threads').  A thread finds its slot through a thread-specific value that
// caches the index (checked against the slot's owner, so a vacated slot is
// never trusted), which keeps the lookup constant-time however many threads
// are registered.  The same thread-specific value carries the thread's exit
// hook: when a thread ends, its slot is unregistered or vacated and its timer
// events are dropped, so thread churn in a host never uses up the slots and
// a new thread with a reused id never inherits a dead one's slot.
//
// The lock wrappers skip locking while the threading switch is off or
// shutdown runs, but a lock a thread really holds is released by its unlock
// whatever the switch says by then.
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <cstring>

#include "runtime/zkit_once_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_threads_int.h"
#include "zkit_core.h"
#include "zkit_malloc.h"

__thread int zkit::tl_slot = -1;

namespace {

pthread_key_t exit_key;
// false when the system had no key left, and once the library's code is
// unloaded (other threads may still be ending while it goes: atomic)
std::atomic<bool> exit_key_ok{false};
pthread_once_t exit_key_once = PTHREAD_ONCE_INIT;

void thread_exit_hook(void *value);

void before_fork();
void after_fork_in_parent();
void after_fork_in_child();

void make_exit_key() {
    exit_key_ok.store(pthread_key_create(&exit_key, thread_exit_hook) == 0, std::memory_order_release);
}

inline bool have_exit_key() {
    pthread_once(&exit_key_once, make_exit_key);
    return exit_key_ok.load(std::memory_order_acquire);
}

// The key is made as the library is loaded, before the key of the threads'
// working objects (zkit_perthread_int.h): the destructors of keys run in the
// order of their making, and the hook gives back the locks the thread still
// holds, which it reads from the table of holds among those objects.
__attribute__((constructor)) void make_exit_key_at_load() { (void)have_exit_key(); }

// The key's destructor must not outlive the library's code.
__attribute__((destructor)) void delete_exit_key() {
    if (exit_key_ok.exchange(false, std::memory_order_acq_rel)) pthread_key_delete(exit_key);
}

// The thread-specific value: bit 0 marks an armed exit hook, the bits above
// hold the slot index plus one (0: no slot known).
inline uintptr_t encode(int slot) { return (static_cast<uintptr_t>(slot + 1) << 1) | 1u; }
inline int decode(uintptr_t v) { return static_cast<int>(v >> 1) - 1; }

inline pthread_t slot_tid(int i) {
    return __atomic_load_n(&globcontrol.threadslots[i].tid, __ATOMIC_ACQUIRE);
}
inline void set_slot_tid(int i, pthread_t t) {
    __atomic_store_n(&globcontrol.threadslots[i].tid, t, __ATOMIC_RELEASE);
}

// The calling thread's slot as last found (zkit::tl_slot), checked against
// the table at every use: the common question "which slot is mine" is then
// answered without the key's look-up.
using zkit::tl_slot;

void remember_slot(int slot) {
    tl_slot = slot;
    if (have_exit_key()) pthread_setspecific(exit_key, reinterpret_cast<void *>(encode(slot)));
}

int find_slot(pthread_t tid, int lo) {
    for (int i = lo; i < ZB_NTHREADSLOTS; ++i)
        if (pthread_equal(slot_tid(i), tid)) return i;
    return -1;
}

// The thread table changes under the global mutex whatever the threading
// switch says: threads end and give their slots back while the library
// shuts down, which switches the lock wrappers off.  The token is the one
// ZBunlockGlobalMutex takes.
int lock_global() { return pthread_mutex_lock(&globcontrol.globalmutex) == 0 ? 1 : 0; }

// One past the last slot a thread may be given: the setting, kept within
// the table.
int slot_end() {
    int n = __atomic_load_n(&globcontrol.maxlibthreads, __ATOMIC_RELAXED);
    if (n < 1) n = 1;
    if (n > ZB_NTHREADSLOTS - 1) n = ZB_NTHREADSLOTS - 1;
    return n + 1;
}

// The thread counts change under the global mutex; some readers (the
// definition file reader's test for other threads) read them unlocked.
int change_count(int *counter, int delta) { return __atomic_add_fetch(counter, delta, __ATOMIC_RELAXED); }

// Frees slot `slot`: counters by `type`, texts freed, slot re-initialised.
void vacate_slot(int slot, int type) {
    ThreadSlot *ts = &globcontrol.threadslots[slot];
    void *tp = ZBgetThreadPointer(ts->tid);
    if (type == 1 || type == 2) {
        int *counter = type == 1 ? &globcontrol.nlibthreads : &globcontrol.ntclthreads;
        change_count(counter, -1);
        ZBtrace(0, 1, "vacate global thread slot %d for thread %p threadcount %d", slot, tp, *counter);
    } else {
        ZBtrace(0, 1, "vacate global thread slot %d for thread %p (no counter)", slot, tp);
    }
    ZBfreeErrorInfo(&ts->errinfo, 0);
    ZBfree(ts->scratch);
    ts->scratch = nullptr;
    ZBinitThreadComputationSlot(slot);
}

// A fork while another thread holds the thread table (one that is ending
// takes it to give its slots back) would leave the child a table locked for
// ever: the fork waits for it, and the child starts with the table unlocked
// and without the slots of the threads it does not have.
// (the first of the library's fork steps after the wait for first uses
// under way: a thread holding the table may take another registered lock (a
// guard's, the spare slabs') before it lets go)
void before_fork() { pthread_mutex_lock(&globcontrol.globalmutex); }
void after_fork_in_parent() { pthread_mutex_unlock(&globcontrol.globalmutex); }
void after_fork_in_child() {
    // The lock is recorded as the parent thread's: the child's thread has an
    // identity of its own, so the mutex starts afresh.
    pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    std::memcpy(static_cast<void *>(&globcontrol.globalmutex), &fresh, sizeof fresh);
    pthread_t me = pthread_self();
    for (int i = 0; i < ZB_NTHREADSLOTS; ++i) {
        pthread_t t = slot_tid(i);
        if (t == 0 || pthread_equal(t, me)) continue;
        vacate_slot(i, globcontrol.threadslots[i].regcount > 0 ? 1 : 0);
    }
    zb_forget_property_thread_slots_in_child(me);
}

// Runs as a thread ends (not for the main thread at process exit): what the
// last unregistration does, for every slot the thread still owns.
// The definitions' per-thread data of a library thread go first, outside
// the thread table: the give-back waits for the database's lock, whose
// writer may wait for a definition's lock held by a thread that waits for
// the table (it ends the give-back itself while the library shuts down).
void thread_exit_hook(void *) {
    pthread_t me = pthread_self();
    int token = lock_global();
    bool library = false;
    for (int slot = find_slot(me, 0); slot >= 0 && !library; slot = find_slot(me, slot + 1))
        library = globcontrol.threadslots[slot].regcount > 0;
    ZBunlockGlobalMutex(token);
    if (library || zb_thread_took_property_slots()) zb_give_back_ending_threads_slots();
    token = lock_global();
    for (int slot; (slot = find_slot(me, 0)) >= 0;)
        vacate_slot(slot, globcontrol.threadslots[slot].regcount > 0 ? 1 : 0);
    ZBunlockGlobalMutex(token);
    zb_free_definitions_deleted_in_hold();
    zb_free_retired(0);
    zb_timer_drop_thread_events(me);
    zb_free_fallback_errorinfo();
    // (last: what went above may have kept blocks)
    zb_release_thread_spares();
    tl_slot = -1;
    if (exit_key_ok.load(std::memory_order_acquire)) pthread_setspecific(exit_key, nullptr);
}

// Read-write locks held by the calling thread through the wrappers, so that
// their unlock can release them whatever the threading switch says.  One
// entry per hold, in the order they were taken (a lock held again has an
// entry for each hold, and an upgradable lock's write hold taken again
// inside its own has one too), so that the holds taken since a point are
// the table's end: a guarded computation that jumps out gives back exactly
// those, also on a lock its caller held already.
constexpr int max_tracked = 64;
struct HeldLock {
    pthread_rwlock_t *lock;
    uint64_t serial;  // the thread's count of holds taken when this one was
    UrwmutexP writer;  // an upgradable lock this one is the writer's lock of, or NULL
    bool write;  // held for writing
    bool inner;  // a write hold inside the thread's own on `writer` (counted there, not on the lock)
    // A lock call skipped by the switch while the thread held the lock: it
    // holds nothing, and its unlock must give nothing back (else the unlock
    // would end the hold the thread took before the switch changed, while
    // the thread still counts on it: a shutdown waiting for the lock would
    // go on under it).
    bool skipped;
    // Bits of a word that stand while this hold is held (the marks of an
    // upgrade under way): a give-back after a jump clears them.
    uint32_t *marks;
    uint32_t mark;
};
// Holds taken while the table was full, counted per lock (a thread holds a
// lock either for reading or for writing): enough to tell which lock a
// thread holds and how, so that a write request inside its own read hold
// is an upgrade there too.  Past these, holds are only counted (lost).
constexpr int max_overflow = zb_known_rw_holds - max_tracked;
struct OverflowHold {
    pthread_rwlock_t *lock;
    int count;
    bool write;
};
struct HeldLocks {
    HeldLock held[max_tracked];
    int n;
    int untracked;  // locks taken while the table was full (over[] and lost)
    OverflowHold over[max_overflow];
    int nover;
    int lost;  // of those, the holds of locks not known
    uint64_t serial;  // holds taken so far
    // (inside a lock's take or give-back, and the signal of a jump deferred
    // to its end)
    volatile sig_atomic_t window_open;
    volatile sig_atomic_t window_pending;
};
constinit zkit::PerThread<HeldLocks> tl_locks;

// The entry of `l` among the holds taken while the table was full, or -1.
int overflow_hold(const HeldLocks &h, const pthread_rwlock_t *l) {
    for (int i = 0; i < h.nover; ++i)
        if (h.over[i].lock == l) return i;
    return -1;
}

void track_overflow(HeldLocks &h, pthread_rwlock_t *l, bool write) {
    ++h.untracked;
    const int i = overflow_hold(h, l);
    if (i >= 0) {
        ++h.over[i].count;
        h.over[i].write = h.over[i].write || write;
    } else if (h.nover < max_overflow) {
        h.over[h.nover++] = {l, 1, write};
    } else {
        ++h.lost;
    }
}

// 1 when one of the holds of `l` taken while the table was full is
// forgotten (one not known counts for any lock).
int untrack_overflow(HeldLocks &h, const pthread_rwlock_t *l) {
    if (h.untracked == 0) return 0;
    const int i = overflow_hold(h, l);
    if (i >= 0) {
        if (--h.over[i].count == 0) h.over[i] = h.over[--h.nover];
    } else if (h.lost > 0) {
        --h.lost;
    } else {
        return 0;
    }
    --h.untracked;
    return 1;
}

void track_lock(HeldLocks &h, pthread_rwlock_t *l, bool write) {
    if (h.n == max_tracked) {
        track_overflow(h, l, write);
        return;
    }
    h.held[h.n++] = {l, ++h.serial, nullptr, write, false, false, nullptr, 0};
}

// The newest entry of `l` (of a lock hold, or of an inner write hold), or -1.
int newest_hold(const HeldLocks &h, const pthread_rwlock_t *l, bool inner) {
    for (int i = h.n; i-- > 0;)
        if (h.held[i].lock == l && h.held[i].inner == inner && !h.held[i].skipped) return i;
    return -1;
}

void forget_hold(HeldLocks &h, int i) {
    for (int k = i; k + 1 < h.n; k++) h.held[k] = h.held[k + 1];
    --h.n;
}

int holds_lock(pthread_rwlock_t *l);

void clear_marks(uint32_t *marks, uint32_t mark) {
    __atomic_and_fetch(marks, ~mark, __ATOMIC_RELEASE);
    syscall(SYS_futex, marks, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// A lock call the switch skips: inside a hold of the thread's own it is
// noted, so that its unlock pairs with it (without room in the table the
// unlock is left to find the hold, as for a lock not noted).
void note_skipped_lock(pthread_rwlock_t *l) {
    if (!holds_lock(l)) return;
    HeldLocks &h = tl_locks.get();
    if (h.n < max_tracked) h.held[h.n++] = {l, ++h.serial, nullptr, false, false, true, nullptr, 0};
}

// True when the thread's newest entry of `l` is a skipped lock call: it is
// forgotten, and the unlock that pairs with it gives nothing back.
bool forget_skipped_lock(pthread_rwlock_t *l) {
    HeldLocks *h = tl_locks.peek();
    if (!h) return false;
    for (int i = h->n; i-- > 0;)
        if (h->held[i].lock == l) {
            if (!h->held[i].skipped) return false;
            forget_hold(*h, i);
            return true;
        }
    return false;
}

// 1 when the thread held `l` (its newest hold is now forgotten).
int untrack_lock(pthread_rwlock_t *l) {
    HeldLocks *const held = tl_locks.peek();
    if (!held) return 0;  // (a thread without a table holds nothing)
    HeldLocks &h = *held;
    const int i = newest_hold(h, l, false);
    if (i >= 0) {
        forget_hold(h, i);
        return 1;
    }
    return untrack_overflow(h, l);
}

}  // namespace

uint64_t zb_rw_lock_serial(void) {
    const HeldLocks *h = tl_locks.peek();
    return h ? h->serial : 0;
}

bool zb_thread_holds_rw_locks(void) {
    const HeldLocks *h = tl_locks.peek();
    return h && (h->n > 0 || h->untracked > 0);
}

bool zb_thread_holds_rw_lock(const pthread_rwlock_t *l) {
    const HeldLocks *h = tl_locks.peek();
    return h && (newest_hold(*h, l, false) >= 0 || (h->untracked > 0 && overflow_hold(*h, l) >= 0));
}

int zb_thread_rw_hold(const pthread_rwlock_t *l) {
    const HeldLocks *h = tl_locks.peek();
    if (!h) return 0;
    const int i = newest_hold(*h, l, false);
    if (i >= 0) return h->held[i].write ? 2 : 1;
    if (h->untracked == 0) return 0;
    const int k = overflow_hold(*h, l);
    if (k >= 0) return h->over[k].write ? 2 : h->over[k].count == 1 ? 1 : -1;
    return h->lost > 0 ? -1 : 0;
}

namespace {
// Gives back one hold the thread's table no longer lists.
void give_back_hold(const HeldLock &e, pthread_t me) {
    if (e.skipped) return;  // (held nothing)
    const bool mine = e.writer && __atomic_load_n(&e.writer->wcount, __ATOMIC_RELAXED) > 0 &&
                      pthread_equal(__atomic_load_n(&e.writer->writer, __ATOMIC_RELAXED), me);
    if (e.inner) {
        // (one count of the write hold below it, which stays)
        if (mine && __atomic_load_n(&e.writer->wcount, __ATOMIC_RELAXED) > 1)
            __atomic_sub_fetch(&e.writer->wcount, 1, __ATOMIC_RELAXED);
        return;
    }
    // (an upgradable lock's writer record goes with its write hold: the
    // thread would otherwise take its next hold as one inside its own
    // write lock)
    if (mine) {
        __atomic_store_n(&e.writer->writer, pthread_t{0}, __ATOMIC_RELAXED);
        __atomic_store_n(&e.writer->wcount, 0, __ATOMIC_RELAXED);
    }
    pthread_rwlock_unlock(e.lock);
    if (e.marks) clear_marks(e.marks, e.mark);
}
}  // namespace

void zb_give_back_rw_locks(uint64_t serial) {
    HeldLocks *const held = tl_locks.peek();
    if (!held) return;
    HeldLocks &h = *held;
    const pthread_t me = pthread_self();
    while (h.n > 0 && h.held[h.n - 1].serial > serial) give_back_hold(h.held[--h.n], me);
}

int zb_thread_held_rw_locks(const pthread_rwlock_t **out, int max) {
    const HeldLocks *h = tl_locks.peek();
    int n = 0;
    for (int i = h ? h->n : 0; i-- > 0 && n < max;) {
        const HeldLock &e = h->held[i];
        if (e.skipped || e.inner) continue;
        bool seen = false;
        for (int k = 0; k < n && !seen; ++k) seen = out[k] == e.lock;
        if (!seen) out[n++] = e.lock;
    }
    for (int i = h && h->untracked > 0 ? h->nover : 0; i-- > 0 && n < max;) {
        bool seen = false;
        for (int k = 0; k < n && !seen; ++k) seen = out[k] == h->over[i].lock;
        if (!seen) out[n++] = h->over[i].lock;
    }
    return n;
}

int zb_give_back_rw_lock(const pthread_rwlock_t *l) {
    HeldLocks *h = tl_locks.peek();
    if (!h) return 0;
    const pthread_t me = pthread_self();
    int given = 0;
    for (int i = h->n; i-- > 0;) {
        if (h->held[i].lock != l) continue;
        const HeldLock e = h->held[i];
        forget_hold(*h, i);
        if (!e.skipped && !e.inner) ++given;
        give_back_hold(e, me);
    }
    // (and those taken while the table was full)
    const int k = h->untracked > 0 ? overflow_hold(*h, l) : -1;
    if (k >= 0) {
        const OverflowHold e = h->over[k];
        h->over[k] = h->over[--h->nover];
        h->untracked -= e.count;
        for (int c = 0; c < e.count; ++c) pthread_rwlock_unlock(e.lock);
        given += e.count;
    }
    return given;
}

namespace {

int holds_lock(pthread_rwlock_t *l) {
    const HeldLocks *const held = tl_locks.peek();
    if (!held) return 0;
    const HeldLocks &h = *held;
    for (int i = 0; i < h.n; ++i)
        if (h.held[i].lock == l) return 1;
    return h.untracked > 0 && (h.lost > 0 || overflow_hold(h, l) >= 0);
}

// The thread's window between a lock and its record (see
// zb_defer_jump_in_lock_window), kept with its holds: the handler finds it
// only once the thread has taken a lock.
struct InLockWindow {
    HeldLocks &h;
    explicit InLockWindow(HeldLocks &held) : h(held) {
        h.window_open = h.window_open + 1;
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
    }
    ~InLockWindow() {
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        h.window_open = h.window_open - 1;
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        if (h.window_open == 0 && h.window_pending) {
            const int sig = h.window_pending;
            h.window_pending = 0;
            pthread_kill(pthread_self(), sig);
        }
    }
    InLockWindow(const InLockWindow &) = delete;
    InLockWindow &operator=(const InLockWindow &) = delete;
};

// The thread's table of holds, made on first use; without room for it,
// error 1 and NULL.
HeldLocks *held_locks_table() {
    HeldLocks *const table = tl_locks.try_get();
    if (!table) [[unlikely]] ZBerror(nullptr, 1);
    return table;
}

int rw_lock(pthread_rwlock_t *l, int write) {
    // (the thread's table before the lock: without room for it the lock is
    // refused, as a hold the table cannot give back must not be taken)
    HeldLocks *const table = held_locks_table();
    if (!table) [[unlikely]] return 0;
    HeldLocks &h = *table;
    InLockWindow window(h);
    int r = write ? pthread_rwlock_wrlock(l) : pthread_rwlock_rdlock(l);
    if (r != 0) return 0;
    track_lock(h, l, write != 0);
    return 1;
}

int rw_try_write_lock(pthread_rwlock_t *l) {
    HeldLocks *const table = held_locks_table();
    if (!table) [[unlikely]] return 0;
    HeldLocks &h = *table;
    InLockWindow window(h);
    if (pthread_rwlock_trywrlock(l) != 0) return 0;
    track_lock(h, l, true);
    return 1;
}

int rw_unlock(pthread_rwlock_t *l) {
    HeldLocks *const table = tl_locks.peek();
    if (!table) return 0;  // (a thread without a table holds nothing)
    InLockWindow window(*table);
    if (!untrack_lock(l)) return 0;  // not held: releasing would corrupt it
    return pthread_rwlock_unlock(l) == 0 ? 1 : 0;
}

// The calling thread's kernel id, asked once per thread (and again in the
// child of a fork, whose thread has an id of its own).
// (the child's handler registered when the library is loaded, not inside
// a one-time initialisation that a fork could find half made)
thread_local pid_t tl_tid;
void forget_tid() { tl_tid = 0; }
[[maybe_unused]] const bool tid_fork_steps = zkit::add_fork_steps(zkit::kForkThreadIds, {nullptr, nullptr, forget_tid});
// (registered when the library is loaded: registered at a thread's first
// slot, inside a one-time initialisation, a fork made meanwhile by another
// thread found that initialisation half made)
[[maybe_unused]] const bool table_fork_steps =
    zkit::add_fork_steps(zkit::kForkThreadTable, {before_fork, after_fork_in_parent, after_fork_in_child});
pid_t own_tid() {
    if (!tl_tid) tl_tid = gettid();
    return tl_tid;
}

inline bool skip_locking() {
    return __atomic_load_n(&globcontrol.threading, __ATOMIC_RELAXED) == 0 ||
           __atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED) != 0;
}

// A recursive mutex the thread holds (taken before the switch changed):
// a lock call the switch skips takes it once more, which never waits, as
// its unlock would otherwise end the hold the thread still counts on.
bool held_recursive(const pthread_mutex_t *m) {
    return (m->__data.__kind & 3) == PTHREAD_MUTEX_RECURSIVE && m->__data.__owner == own_tid();
}

}  // namespace

int zb_defer_jump_in_lock_window(int sig) {
    HeldLocks *h = tl_locks.peek();
    if (!h || !h->window_open) return 0;
    h->window_pending = sig;
    return 1;
}

void zb_close_lock_windows(void) {
    HeldLocks *h = tl_locks.peek();
    if (!h) return;
    h->window_open = 0;
    h->window_pending = 0;
}

int zb_rw_upgrade(pthread_rwlock_t *l, pthread_mutex_t *queue, uint32_t *marks, uint32_t mark) {
    HeldLocks &h = tl_locks.get();
    InLockWindow window(h);
    __atomic_or_fetch(marks, mark, __ATOMIC_RELAXED);
    if (untrack_lock(l)) pthread_rwlock_unlock(l);
    pthread_mutex_lock(queue);
    const bool write = pthread_rwlock_wrlock(l) == 0;
    // (without the write hold the read hold is taken back, where it can be)
    const bool held = write || pthread_rwlock_rdlock(l) == 0;
    pthread_mutex_unlock(queue);
    const int n = h.n;
    if (held) track_lock(h, l, write);
    if (!write) {
        clear_marks(marks, mark);
        return 0;
    }
    if (h.n == n + 1) {
        h.held[n].marks = marks;
        h.held[n].mark = mark;
    }
    return 1;
}

int zb_rw_downgrade(pthread_rwlock_t *l, pthread_mutex_t *queue, uint32_t *marks, uint32_t mark) {
    HeldLocks &h = tl_locks.get();
    InLockWindow window(h);
    if (!untrack_lock(l)) {
        clear_marks(marks, mark);
        return 0;
    }
    pthread_rwlock_unlock(l);
    int r = -1;
    if (!skip_locking()) {
        pthread_mutex_lock(queue);
        r = pthread_rwlock_rdlock(l) == 0 ? 1 : 0;
        pthread_mutex_unlock(queue);
        if (r == 1) track_lock(h, l, false);
    }
    clear_marks(marks, mark);
    return r;
}

int zb_rw_try_write_lock(pthread_rwlock_t *l) { return rw_try_write_lock(l); }

void zb_rw_clear_marks(uint32_t *marks, uint32_t mark) { clear_marks(marks, mark); }

void zb_rw_wait_for_marks(uint32_t *marks, uint32_t mark) {
    for (uint32_t v; (v = __atomic_load_n(marks, __ATOMIC_ACQUIRE)) & mark;)
        syscall(SYS_futex, marks, FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
}

extern "C" {

void zb_arm_thread_exit_hook(void) {
    if (have_exit_key() && !pthread_getspecific(exit_key))
        pthread_setspecific(exit_key, reinterpret_cast<void *>(encode(-1)));
}

pid_t zb_own_tid(void) { return own_tid(); }

int zb_current_slot(void) {
    const int mine = zkit::remembered_slot();
    if (mine >= 0) return mine;
    pthread_t me = pthread_self();
    if (have_exit_key()) {
        int cached = decode(reinterpret_cast<uintptr_t>(pthread_getspecific(exit_key)));
        if (cached >= 0 && pthread_equal(slot_tid(cached), me)) {
            tl_slot = cached;
            return cached;
        }
    }
    int slot = find_slot(me, 0);
    if (slot >= 0) remember_slot(slot);
    return slot;
}

}  // extern "C"

/* ---- slots ---------------------------------------------------------------------- */

namespace {

// ZBgetCurrentThreadComputationSlot past its usual answer (the thread's
// remembered slot).
__attribute__((noinline)) int slot_the_long_way(int assign, int libonly) {
    int lo = libonly ? 1 : 0;
    int slot = zb_current_slot();
    if (slot >= lo) return slot;
    pthread_t me = pthread_self();
    if (slot >= 0) slot = find_slot(me, lo);  // owns slot 0, asked for 1..24
    if (slot >= 0) return slot;
    if (assign) {
        int token = lock_global();
        for (int i = lo, end = slot_end(); i < end; ++i) {
            if (slot_tid(i) != 0) continue;
            ThreadSlot *ts = &globcontrol.threadslots[i];
            ZBinitThreadComputationSlot(i);
            ZBfreeErrorInfo(&ts->errinfo, 0);
            set_slot_tid(i, me);
            remember_slot(i);
            ZBtrace(0, 1, "assigned new thread slot %d for thread %p", i, ZBgetThreadPointer(me));
            ZBunlockGlobalMutex(token);
            return i;
        }
        ZBunlockGlobalMutex(token);
    }
    ZBtrace(0, 1, "FAILED to get current thread slot for thread %p", ZBgetThreadPointer(me));
    return -1;
}

}  // namespace

extern "C" {

int ZBgetCurrentThreadComputationSlot(int assign, int libonly) {
    const int slot = zkit::remembered_slot();
    if (slot >= (libonly ? 1 : 0)) return slot;
    return slot_the_long_way(assign, libonly);
}

void zb_init_free_slots(void) {
    int token = lock_global();
    pthread_t me = pthread_self();
    for (int i = 0; i < ZB_NTHREADSLOTS; ++i) {
        pthread_t owner = slot_tid(i);
        if (owner == 0 || pthread_equal(owner, me)) ZBinitThreadComputationSlot(i);
    }
    ZBunlockGlobalMutex(token);
}

int ZBfindThreadComputationSlot(pthread_t tid, int libonly) { return find_slot(tid, libonly ? 1 : 0); }

void ZBinitThreadComputationSlot(int slot) {
    if (slot < 0 || slot >= ZB_NTHREADSLOTS) return;
    ThreadSlot *ts = &globcontrol.threadslots[slot];
    set_slot_tid(slot, 0);
    ts->depth = 0;
    ts->curprop = nullptr;
    ts->flags = 0;
    ts->regcount = 0;
    ts->interrupted = 0;
    ts->scratch = nullptr;
    ZBinitRandom(&ts->randstate);
}

void ZBvacateThreadComputationSlot(pthread_t *tidptr, int type) {
    pthread_t tid = tidptr ? *tidptr : pthread_self();
    int token = lock_global();
    int slot = find_slot(tid, type > 0 ? 1 : 0);
    if (slot >= 0)
        vacate_slot(slot, type);
    else
        ZBtrace(0, 1, "no current global thread slot for thread %p found, ignore slot vacation request",
                ZBgetThreadPointer(tid));
    ZBunlockGlobalMutex(token);
}

int ZBregisterLibraryThread(void) {
    int token = lock_global();
    pthread_t me = pthread_self();
    ZBtrace(0, 1, "register external library thread %p", ZBgetThreadPointer(me));
    int slot = ZBgetCurrentThreadComputationSlot(1, 1);
    if (slot < 0) {
        ZBtrace(0, 1, "FAILED to register thread ID, ran out of slots!");
        ZBunlockGlobalMutex(token);
        ZBerror(nullptr, 381);  // the thread's fallback record says why
        return -1;
    }
    ThreadSlot *ts = &globcontrol.threadslots[slot];
    if (++ts->regcount == 1) change_count(&globcontrol.nlibthreads, 1);
    ZBtrace(0, 1,
            "thread slot for library thread %p is %d with registration count %d, current total registered "
            "library thread count is %d",
            ZBgetThreadPointer(me), slot, ts->regcount, globcontrol.nlibthreads);
    ZBunlockGlobalMutex(token);
    return slot;
}

int ZBunregisterLibraryThread(void) {
    int token = lock_global();
    pthread_t me = pthread_self();
    int slot = find_slot(me, 1);
    // A thread that never registered has nothing to undo.
    if (slot >= 0 && globcontrol.threadslots[slot].regcount > 0) {
        ThreadSlot *ts = &globcontrol.threadslots[slot];
        if (--ts->regcount > 0) {
            ZBtrace(0, 1, "decreased refcount of multiply registered library thread %p in slot %d to %d",
                    ZBgetThreadPointer(me), slot, ts->regcount);
        } else {
            // (the definitions' per-thread data outside the thread table,
            // as at a thread's end; the slot, no longer counted as
            // registered, stays the thread's meanwhile)
            ZBunlockGlobalMutex(token);
            zb_give_back_property_thread_slots(nullptr);
            token = lock_global();
            if (pthread_equal(slot_tid(slot), me) && globcontrol.threadslots[slot].regcount == 0) {
                vacate_slot(slot, 1);
                ZBtrace(0, 1,
                        "external library thread %p unregistered, registered library thread count is now %d",
                        ZBgetThreadPointer(me), globcontrol.nlibthreads);
            }
        }
    }
    int n = globcontrol.nlibthreads;
    ZBunlockGlobalMutex(token);
    zb_free_definitions_deleted_in_hold();
    zb_free_retired(0);
    return n;
}

int ZBchangeTclThreadCount(int delta) {
    int token = lock_global();
    int n = change_count(&globcontrol.ntclthreads, delta);
    ZBunlockGlobalMutex(token);
    return n;
}

int ZBchangeLibraryThreadCount(int delta) {
    int token = lock_global();
    int n = change_count(&globcontrol.nlibthreads, delta);
    ZBunlockGlobalMutex(token);
    if (delta < 0) zb_free_retired(0);
    return n;
}

void ZBclearThreadHandle(pthread_t *h) {
    if (h) *h = 0;
}

void ZBsetMagicThreadHandle(pthread_t *h, pthread_t v) {
    if (h) *h = v;
}

int ZBisMagicThreadID(pthread_t h, pthread_t tid) { return pthread_equal(h, tid) ? 1 : 0; }

void *ZBgetThreadPointer(pthread_t tid) { return reinterpret_cast<void *>(tid); }

/* ---- mutexes ---------------------------------------------------------------------- */

int ZBskipMutexLocking(void) { return skip_locking() ? 1 : 0; }

int ZBmutexInit(pthread_mutex_t *m, int recursive) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return 0;
    pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
    int r = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    return r == 0 ? 1 : 0;
}

int ZBmutexDestroy(pthread_mutex_t *m) { return pthread_mutex_destroy(m) == 0 ? 1 : 0; }

int ZBmutexLock(pthread_mutex_t *m) {
    if (skip_locking()) return held_recursive(m) ? (pthread_mutex_lock(m) == 0 ? 1 : 0) : -1;
    // An error-checking mutex the caller holds already: refused, as the C
    // library would, without asking it (a thread checker takes a second
    // lock for a fault even where the answer is defined).
    if ((m->__data.__kind & 3) == PTHREAD_MUTEX_ERRORCHECK && m->__data.__owner == own_tid())
        return 0;
    return pthread_mutex_lock(m) == 0 ? 1 : 0;
}

int ZBmutexTryLock(pthread_mutex_t *m) {
    if (skip_locking()) return held_recursive(m) ? (pthread_mutex_trylock(m) == 0 ? 1 : 0) : -1;
    return pthread_mutex_trylock(m) == 0 ? 1 : 0;
}

int ZBmutexUnlock(pthread_mutex_t *m) {
    // Release only a mutex this thread really holds (with the switch off:
    // one taken before it changed); the owner field is kept for every mutex
    // type.  Releasing another's or a free mutex is refused before the C
    // library sees it.
    if (m->__data.__owner != own_tid()) return skip_locking() ? -1 : 0;
    return pthread_mutex_unlock(m) == 0 ? 1 : 0;
}

int ZBforcedMutexUnlock(pthread_mutex_t *m) { return pthread_mutex_unlock(m) == 0 ? 1 : 0; }

int ZBunlockGlobalMutex(int token) {
    if (token != 1) return 0;
    return ZBforcedMutexUnlock(&globcontrol.globalmutex);
}

/* ---- read-write locks ---------------------------------------------------------------- */

int ZBrwmutexInit(pthread_rwlock_t *l) { return pthread_rwlock_init(l, nullptr) == 0 ? 1 : 0; }

int ZBrwmutexDestroy(pthread_rwlock_t *l) { return pthread_rwlock_destroy(l) == 0 ? 1 : 0; }

int ZBrwmutexLock(pthread_rwlock_t *l, int write) {
    if (skip_locking()) {
        note_skipped_lock(l);
        return -1;
    }
    return rw_lock(l, write);
}

int ZBrwmutexUnlock(pthread_rwlock_t *l) {
    if (forget_skipped_lock(l)) return -1;
    if (skip_locking() && !holds_lock(l)) return -1;
    return rw_unlock(l);
}

// In the child of a fork the lock's state may count readers, a writer or
// waiting writers that were threads of the parent: the child does not have
// them, so they would never leave, and with a writer-preferring lock one
// waiting writer is enough to make every reader wait.  The lock is made
// afresh and given again to the one thread the child has, as that thread
// held it.  Nothing is done when the thread's table of held locks overflowed
// (what it holds is then not known).
void zb_renew_rwlock_in_child(pthread_rwlock_t *l, int prefer_writer) {
    HeldLocks &h = tl_locks.get();
    if (h.untracked) return;
    int mine = 0;
    bool write = false;
    for (int i = 0; i < h.n; ++i)
        if (h.held[i].lock == l && !h.held[i].inner && !h.held[i].skipped)
            mine++, write = write || h.held[i].write;
    pthread_rwlockattr_t attr;
    const bool withattr = pthread_rwlockattr_init(&attr) == 0;
    if (withattr && prefer_writer)
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    // (not destroyed first: its state is not one destroy may be given)
    pthread_rwlock_init(l, withattr ? &attr : nullptr);
    if (withattr) pthread_rwlockattr_destroy(&attr);
    if (write)
        pthread_rwlock_wrlock(l);
    else
        for (int k = 0; k < mine; ++k) pthread_rwlock_rdlock(l);
}

void zb_renew_urwmutex_in_child(UrwmutexP u, int prefer_writer) {
    if (!u) return;
    if (__atomic_load_n(&u->wcount, __ATOMIC_RELAXED) > 0 &&
        !pthread_equal(__atomic_load_n(&u->writer, __ATOMIC_RELAXED), pthread_self())) {
        __atomic_store_n(&u->writer, pthread_t{0}, __ATOMIC_RELAXED);
        __atomic_store_n(&u->wcount, 0, __ATOMIC_RELAXED);
    }
    zb_renew_rwlock_in_child(&u->lock, prefer_writer);
}

/* ---- upgradable read-write lock ------------------------------------------------------------ */

int ZBurwmutexInit(UrwmutexP u) {
    pthread_rwlock_init(&u->lock, nullptr);
    u->writer = 0;
    u->wcount = 0;
    return 1;
}

int ZBurwmutexLock(UrwmutexP u, int mode) {
    if (skip_locking()) {
        note_skipped_lock(&u->lock);
        return 1;
    }
    return zb_urwmutex_lock_always(u, mode);
}

int zb_urwmutex_lock_always(UrwmutexP u, int mode) {
    pthread_t me = pthread_self();
    // Only the writer itself can see itself as writer with a count.
    if (__atomic_load_n(&u->wcount, __ATOMIC_RELAXED) > 0 &&
        pthread_equal(__atomic_load_n(&u->writer, __ATOMIC_RELAXED), me)) {
        if (mode == 1 || mode == 2) {
            __atomic_add_fetch(&u->wcount, 1, __ATOMIC_RELAXED);
            // (recorded, so that a jump out of a computation that took it
            // gives this count back; not when the table is full)
            HeldLocks &h = tl_locks.get();
            if (h.n < max_tracked) h.held[h.n++] = {&u->lock, ++h.serial, u, true, true, false, nullptr, 0};
        }
        return 1;
    }
    if (mode == 2 && holds_lock(&u->lock)) rw_unlock(&u->lock);
    int write = mode == 1 || mode == 2;
    int r = rw_lock(&u->lock, write);
    if (r == 1 && write) {
        // (the hold names the writer record before the record names the
        // thread: a jump in between gives back the hold and finds the
        // record not the thread's)
        HeldLocks &h = tl_locks.get();
        for (int i = 0; i < h.n; ++i)
            if (h.held[i].lock == &u->lock) h.held[i].writer = u;
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        __atomic_store_n(&u->writer, me, __ATOMIC_RELAXED);
        __atomic_store_n(&u->wcount, 1, __ATOMIC_RELAXED);
    }
    return r;
}

int ZBurwmutexUnlock(UrwmutexP u, int mode) {
    if (forget_skipped_lock(&u->lock)) return 1;
    if (skip_locking() && !holds_lock(&u->lock)) return 1;
    pthread_t me = pthread_self();
    int mine = __atomic_load_n(&u->wcount, __ATOMIC_RELAXED) > 0 &&
               pthread_equal(__atomic_load_n(&u->writer, __ATOMIC_RELAXED), me);
    if (mode == 1 || mode == 2) {
        if (mine && __atomic_load_n(&u->wcount, __ATOMIC_RELAXED) > 1) {
            __atomic_sub_fetch(&u->wcount, 1, __ATOMIC_RELAXED);
            HeldLocks &h = tl_locks.get();
            const int i = newest_hold(h, &u->lock, true);
            if (i >= 0) forget_hold(h, i);
            return 1;
        }
        if (mine) {
            __atomic_store_n(&u->writer, pthread_t{0}, __ATOMIC_RELAXED);
            __atomic_store_n(&u->wcount, 0, __ATOMIC_RELAXED);
        }
    } else if (mine) {
        return 1;  // the read inside one's own write lock held nothing
    }
    int r = rw_unlock(&u->lock);
    if (mode == 2 && r == 1) return rw_lock(&u->lock, 0);
    return r;
}

}  // extern "C"
