// Internal links between the error, thread-slot, random-number and timer
// modules of the runtime (not part of the public interface).
#ifndef ZKIT_THREADS_INT_H
#define ZKIT_THREADS_INT_H

#include <stdint.h>
#include <sys/types.h>

#include "zkit_core.h"

extern "C" {

// Makes sure the calling thread's exit hook runs when the thread ends: it
// unregisters or vacates the thread's slot, drops its timer events and frees
// its fallback error record.  Called whenever a thread takes a slot, queues
// a timer event or uses its fallback error record.
void zb_arm_thread_exit_hook(void);

// The calling thread's own error record for when it cannot have a slot.
ErrorInfoP zb_fallback_errorinfo(void);
// Frees the calling thread's fallback error record texts.
void zb_free_fallback_errorinfo(void);

// Gives back the blocks the calling thread keeps for reuse as objects (it
// is ending); none is kept by it afterwards.
void zb_release_thread_spares(void);

// Drops every queued timer event of `tid` (the thread is ending).
void zb_timer_drop_thread_events(pthread_t tid);

// Makes `rs` usable: a zero-filled record is initialised and a record copied
// by value has its tap pointers re-based on its own table.
void zb_random_ready(RandomStateP rs);

// The calling thread's kernel id (asked of the system once per thread, and
// again in a forked child).
pid_t zb_own_tid(void);

// The calling thread's slot without assigning one; -1 when it has none.
int zb_current_slot(void);

// Start-up: re-initialises the slots no thread owns and the calling
// thread's own.  A slot another thread owns stays that thread's (it reads
// its record and runs its computations in it without a lock); it comes back
// when that thread gives it back.  Under the global mutex.
void zb_init_free_slots(void);

// How many error-function calls the calling thread is inside.  A guarded
// computation that jumps out of a fault or a timeout gives back the
// error-function lock of the calls it left unfinished with
// zb_unwind_error_functions(the depth at its start).
int zb_error_function_depth(void);
void zb_unwind_error_functions(int depth);

// The calling thread's count of read-write lock holds taken through the
// library's wrappers.  A guarded computation that jumps out gives back the
// holds the thread took after its start and still has (the property
// database's among them, also on a lock held before the start and taken
// again inside) with zb_give_back_rw_locks(the count at its start).
uint64_t zb_rw_lock_serial(void);
void zb_give_back_rw_locks(uint64_t serial);
// Whether the calling thread holds a read-write lock taken through the
// library's wrappers (a definition's, the property database's); takes no
// lock and allocates nothing.
bool zb_thread_holds_rw_locks(void);
// Whether the calling thread holds `l` (for reading or writing) through the
// wrappers, as far as its table of holds knows; takes no lock and allocates
// nothing.
bool zb_thread_holds_rw_lock(const pthread_rwlock_t *l);
// How the calling thread's newest hold of `l` through the wrappers holds
// it: 0 not at all, 1 for reading (once), 2 for writing, -1 not known (its
// table overflowed past what it can tell, or it holds `l` for reading more
// than once there); takes no lock and allocates nothing.
int zb_thread_rw_hold(const pthread_rwlock_t *l);
// How many holds a thread's table tells apart by lock (those past them are
// only counted, and zb_thread_rw_hold answers -1 for them).
constexpr int zb_known_rw_holds = 96;
// The write lock of `l` through the wrappers if it is free now (never
// waits): 1 taken and recorded, 0 not.
int zb_rw_try_write_lock(pthread_rwlock_t *l);
// As a thread ends: the read-write locks it still holds through the
// wrappers (each once, newest first; up to max of them), and the give-back
// of every hold it has of one of them (the lock let go as often as it was
// taken, an upgradable lock's writer record and an upgrade's marks cleared
// with it); the latter returns the holds given back.  Take no lock.
int zb_thread_held_rw_locks(const pthread_rwlock_t **out, int max);
int zb_give_back_rw_lock(const pthread_rwlock_t *l);

// Between taking a read-write lock and recording the hold (and between
// forgetting a hold and letting the lock go) a jump out of a computation
// would leave the lock held with no record to give it back by.  The guard's
// handler asks zb_defer_jump_in_lock_window before an asynchronous jump (a
// timeout, a signal sent to the thread): 1 when the thread is inside such a
// window, which then sends the signal to the thread again as it closes.
// (a fault of an instruction is never deferred: it would run again)
int zb_defer_jump_in_lock_window(int sig);
// After a jump back from a fault: the windows the jump left (a fault of an
// instruction inside one) are closed, and a signal deferred in them
// dropped, as no computation begins inside a window: those left open
// would otherwise defer every later asynchronous jump of the thread.
void zb_close_lock_windows(void);

// A read hold of `l` turned into a write hold that no writer enters before
// it: the bits `mark` of *marks are set before the read hold goes and stay
// set until zb_rw_downgrade has the read hold back (also while the thread
// waits for the write hold behind the queue mutex `queue`), and a writer
// that finds them set on another thread's word gives its hold back and waits
// with zb_rw_wait_for_marks.  Only another thread upgrading its own read
// hold of the same lock may hold it for writing in between (two upgrading
// readers cannot wait for each other).  A jump out of a computation that
// gives the write hold back clears the marks.  zb_rw_upgrade: 1 held for
// writing; 0 when the system lock failed (the read hold is then taken back
// where it can be, and the marks cleared).  zb_rw_downgrade: 1 held for
// reading again, 0 not held (it was not), -1 left free (locking turned off
// meanwhile); the marks are cleared in every case.  The locking switch is
// the caller's to look at before an upgrade.
int zb_rw_upgrade(pthread_rwlock_t *l, pthread_mutex_t *queue, uint32_t *marks, uint32_t mark);
int zb_rw_downgrade(pthread_rwlock_t *l, pthread_mutex_t *queue, uint32_t *marks, uint32_t mark);
// Waits until none of the bits `mark` is set in *marks.
void zb_rw_wait_for_marks(uint32_t *marks, uint32_t mark);
// Clears the bits `mark` of *marks and wakes the threads waiting for them
// (a word cleared otherwise: mark 0 wakes them only).
void zb_rw_clear_marks(uint32_t *marks, uint32_t mark);

// ZBurwmutexLock whatever the locking switch says: the lock is taken also
// while the library shuts down (and given back by ZBurwmutexUnlock, which
// lets go of a hold the thread has whatever the switch).
int zb_urwmutex_lock_always(UrwmutexP u, int mode);

// As a thread ends: gives back its per-thread data slots of every
// definition, unless the library's shutdown has begun; the shutdown calls
// zb_wait_for_slot_givers after raising its switch, so that no thread is
// still at the definitions when it frees them.  With wait 0 (at exit) the
// pass is tried only: 0 when another thread holds the database.
void zb_give_back_ending_threads_slots(void);
int zb_wait_for_slot_givers(int wait);

// Whether the calling thread took per-thread data of a definition, or a
// definition lock without them, so that its end must give them back.
int zb_thread_took_property_slots(void);

// ZBclearPropertyThreadDataSlots for a caller that frees afterwards: the
// holds given back may have been the last of definitions deleted inside
// them, which it leaves to zb_free_definitions_deleted_in_hold, called once
// the caller's locks are gone (as after a jump's give-back of holds).  Not
// to be called inside the global mutex: it waits for the database's lock,
// whose writer may wait for a thread that waits for the global mutex.
void zb_give_back_property_thread_slots(const pthread_t *tid);
void zb_free_definitions_deleted_in_hold(void);
// Frees what redefinitions retired while other threads could be at it
// (definitions and special values), once no library or file-scan thread
// is left; with force, at shutdown, whatever is listed.  Not inside the
// database's or a definition's lock.
void zb_free_retired(int force);

// In the child of a fork: gives up the per-thread data slots of every
// definition held by threads other than `keep` (the forking thread), and
// frees the queue mutexes of the definitions' locks.
void zb_forget_property_thread_slots_in_child(pthread_t keep);

// In the child of a fork: the read-write lock (an upgradable one with its
// writer) made afresh and held as the child's thread held it; the holds and
// waits of the parent's other threads are gone.  `prefer_writer` as the
// lock was made.
void zb_renew_rwlock_in_child(pthread_rwlock_t *l, int prefer_writer);
void zb_renew_urwmutex_in_child(UrwmutexP u, int prefer_writer);


}  // extern "C"

namespace zkit {

// The calling thread's slot as last found, -1 when none is known.  It is
// checked against the slot's owner at every use: the slot may have been
// vacated (or given to another thread) since.
extern __thread int tl_slot;

// The remembered slot while it is still the calling thread's, else -1 (the
// thread may still own a slot: zb_current_slot() finds it).
__attribute__((always_inline)) inline int remembered_slot() {
    pthread_t me = pthread_self();
    // (the reads after the call: nothing then lives across it, and no
    // register has to be saved for it)
    asm volatile("" : "+r"(me)::"memory");
    const int mine = tl_slot;
    if (mine >= 0 &&
        pthread_equal(__atomic_load_n(&globcontrol.threadslots[mine].tid, __ATOMIC_ACQUIRE), me))
        return mine;
    return -1;
}

// zb_current_slot(), answered in line while the remembered slot is still
// the calling thread's; otherwise the full look-up.
__attribute__((always_inline)) inline int current_slot() {
    const int mine = remembered_slot();
    return mine >= 0 ? mine : zb_current_slot();
}

}  // namespace zkit

#endif  // ZKIT_THREADS_INT_H
