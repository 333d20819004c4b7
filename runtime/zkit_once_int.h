// One-time initialisations and fork (runtime/zkit_once.cpp; not part of the
// public interface).
#ifndef ZKIT_ONCE_INT_H
#define ZKIT_ONCE_INT_H

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>

namespace zkit {

// The library's fork handlers: one registration, made when the library is
// loaded, runs these steps.  A fork first waits until no other thread is
// making one of the library's function-local statics and holds new first
// uses off until it is done, then runs the prepare steps in this order; the
// parent's and the child's steps run afterwards in the reverse order, and
// last the first uses are let go.  A lock held while another registered lock
// is taken comes earlier in the order (the mime table reads files, and so
// takes the allocator's lock, under its own); a table held while a structure
// is made or destroyed comes before the live objects.  Steps of the child
// that only start a table afresh, which take no lock, come late (their child
// step then runs early, before the others' child steps use them).  The short
// sections (listeners, unresolved names, expressions, the environment, the
// dictionary builder's collection, monitors) allocate under their locks and
// take no other: they come just before the spare slabs.  Threads that fork
// at once run the start-up's prepare step at once (its record of what it
// took is the forking thread's own), but no later step: the thread table's
// prepare step takes the global mutex in every fork, and its parent's step
// gives it back only after the later stages' (the child starts it afresh).
// Each later stage's steps thus run for one fork at a time, from the prepare
// step to the parent's, the fork itself between, and what a prepare step
// notes for the parent's or child's step needs no more than one record.
enum ForkStage : int {
    kForkStartup,      // runtime/zkit_init.cpp, start-up and shutdown: its prepare step runs before first uses are held off (both make first uses under their lock)
    kForkThreadTable,  // the global mutex, taken by every fork (the later stages run one fork at a time); its child step vacates the slots of the other threads
    kForkMime,         // io/zkit_mime.cpp
    kForkHosts,        // io/zkit_url.cpp, the host cache and the host name look-up
    kForkRates,        // io/zkit_weblookup.cpp, the currency rates
    kForkSmartsMacros,
    kForkSmilesCache,
    kForkFaultGuard,   // properties/zkit_need.cpp
    kForkTimers,
    kForkListeners,    // io/zkit_remote.cpp, the listener registry
    kForkKnownStreams, // runtime/zkit_global.cpp, the socket and pipe streams whose descriptors are known
    kForkUnresolved,   // properties/zkit_pdb.cpp, the definitions whose dependencies are unresolved
    kForkRegexps,      // types/zkit_regexp.cpp, the compiled expressions
    kForkEnvironment,  // runtime/zkit_global.cpp, the environment's buffer (its holder sets the variable under it)
    kForkDictionary,   // formats/zkit_compress.cpp, the dictionary builder's collection (its holder writes the table's file under it)
    kForkMonitors,     // runtime/zkit_malloc.cpp, the release monitors
    kForkSwapStore,    // runtime/zkit_swap.cpp, the object swap store (its holders take no other lock)
    kForkDeletedInHold,  // properties/zkit_pbase.cpp, the definitions deleted inside a hold, not freed yet
    kForkRetired,      // properties/zkit_pbase.cpp, the retired definitions and special values
    kForkSpareSlabs,
    kForkOwners,       // the allocator's owner table (child only)
    kForkLiveObjects,
    kForkThreadIds,    // (child only)
    kForkRandom,       // runtime/zkit_math.cpp, the default random state (child only)
    kForkInterpreters, // runtime/zkit_init.cpp, the interpreter count (child only)
    kForkDebugTimers,  // runtime/zkit_debug.cpp (child only)
    kForkAlarm,        // runtime/zkit_timer.cpp, the saved alarm disposition (child only)
    kForkSignalWatcher,  // runtime/zkit_init.cpp, the signal watcher thread (child only)
    kForkErrors,       // the trace and error-function locks (child only)
    kForkComputationLog,  // properties/zkit_pstatus_log.cpp (child only, LockFreeInChild)
    kForkFilters,      // properties/zkit_filter.cpp, the filter table (child only, LockFreeInChild)
    kForkSmartsParser, // linenotation/zkit_smarts_mutex.cpp (child only, LockFreeInChild)
    kForkKeyMethods,   // io/zkit_keys.cpp, the key methods and references (child only, LockFreeInChild)
    kForkTypeExtensions,  // types/zkit_pclass.cpp, the value-type extensions (child only, LockFreeInChild)
    kForkAltRepTable,  // objects/zkit_alter.cpp, the representation modules' table (child only, LockFreeInChild)
    kForkStages
};
struct ForkSteps {
    void (*prepare)();  // each may be null
    void (*parent)();
    void (*child)();
};
// Called when the library is loaded (from a namespace-scope initialiser),
// once per stage; false when the stage has steps already.
bool add_fork_steps(ForkStage stage, ForkSteps steps);

inline void nothing_to_renew() {}

// The steps of a lazily made table under one mutex (its member `mutex`)
// that a fork holds: the table is published to `made` when it is made, and
// one not made yet is left alone (the fork holds its first use off).  The
// prepare step takes the mutex, the parent's gives it back, and the child's
// starts it afresh and then runs `renew` (for a lock of the same file that
// guards no memory and only needs to start free in the child).
template <class Table, std::atomic<Table *> &made, void (*renew)() = nothing_to_renew>
struct TableHeldForFork {
    static inline Table *held = nullptr;
    static void prepare() {
        held = made.load(std::memory_order_acquire);
        if (held) held->mutex.lock();
    }
    static void parent() {
        if (held) held->mutex.unlock();
    }
    static void child() {
        if (held) new (&held->mutex) std::mutex;
        renew();
    }
    static constexpr ForkSteps steps{prepare, parent, child};
};

// The steps of a recursive lock whose holder may keep it across a long road
// (a whole computation, a caller's own code between the library's lock and
// unlock), which no prepare step can wait for without waiting against the
// fork's own holds: the child starts it free, unless the forking thread held
// it, which then goes on holding it in the child (under its new thread id).
// What another thread was changing under it is left as it was.
// (a pthread mutex, or a std::recursive_mutex by its handle)
// The two steps' bodies, for a lock the template cannot name (a member of
// a record: see types/zkit_pclass.cpp).
inline bool forking_thread_holds(const pthread_mutex_t &m) {
    return __atomic_load_n(&m.__data.__owner, __ATOMIC_RELAXED) == gettid();
}
inline void start_free_in_child(pthread_mutex_t &m, bool mine) {
    if (mine) {
        m.__data.__owner = gettid();
        return;
    }
    const int kind = m.__data.__kind;
    m = pthread_mutex_t{};
    m.__data.__kind = kind;
}
template <auto &lock>
struct LockFreeInChild {
    static inline bool mine = false;
    static pthread_mutex_t &handle() {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(lock)>, pthread_mutex_t>)
            return lock;
        else
            return *lock.native_handle();
    }
    static void prepare() { mine = forking_thread_holds(handle()); }
    static void child() { start_free_in_child(handle(), mine); }
    static constexpr ForkSteps steps{prepare, nullptr, child};
};

// The wait for first uses under way and the hold on new ones, the first of a
// fork's prepare steps (a second call in the same fork returns at once).
void hold_first_uses_for_fork();

// A one-time initialisation of the library's own that is not a
// function-local static (a lazily filled table under a lock): made inside a
// FirstUse scope, entered before the lock is taken and left after it is given
// back, no fork finds it half made (the fork waits for it, and one that has
// begun to wait holds the scope off until it is done).
void begin_first_use();
void end_first_use();

class FirstUse {
public:
    FirstUse() { begin_first_use(); }
    ~FirstUse() { end_first_use(); }
    FirstUse(const FirstUse &) = delete;
    FirstUse &operator=(const FirstUse &) = delete;
};

// The calling thread's first uses under way (nested ones included).
int first_uses_under_way();
// After a jump out of a computation: the first uses the thread began since
// it had `kept` under way are counted out, so that no fork waits for them,
// their statics not made are marked as not begun (the next user makes them)
// and the locks registered inside them that the thread still holds are given
// back.
void drop_first_uses(int kept);
// A lock taken inside a FirstUse scope that a jump is to give back:
// registered before it is taken, forgotten after it is given back (a jump in
// between finds it held by another thread or none, and leaves it).  The
// thread's first use of it may allocate: not inside a signal handler.
void give_back_on_jump(pthread_mutex_t *m);
void no_longer_given_back(pthread_mutex_t *m);

}  // namespace zkit

#endif  // ZKIT_ONCE_INT_H
