// One-time initialisations and fork.
//
// A process forked while another thread is half way through a function-local
// static's initialiser inherits the static marked "under way" by a thread
// the child does not have: the child's first use of it waits for ever.  The
// library's own statics therefore take their one-time guard here (these
// definitions stay local to the library, like its allocation operators) and
// every fork waits until no first use is under way and holds new ones off
// until it is done.
//
// The fast path is the compiler's: one load of the guard's first byte.  Only
// a first use comes here.  A first use counts itself in `making` before it
// looks at `forking`, and a fork raises `forking` before it waits for
// `making` to reach zero, so one of the two always sees the other.  A first
// use inside another (a static whose initialiser uses another static) never
// waits: the fork waits for the outer one, which needs the inner one done.  A
// first use made by a thread that holds the library's global mutex never
// waits either: the fork takes that mutex after the wait, so it cannot go on
// before the holder's initialisation is done and its mutex given back.
//
// The wait is the first step of the library's one fork registration (below):
// it runs before any of the registered steps takes its lock (an
// initialisation may need them), and the thread table's step, which takes
// the library's global mutex, comes right after it.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "runtime/zkit_once_int.h"
#include "zkit_core.h"

namespace {

// First uses under way (nested ones included), and forks holding new ones off.
constinit std::atomic<int> making{0};
constinit std::atomic<int> forking{0};
// The calling thread's first uses under way, and whether it holds first uses
// off for its own fork.
constinit thread_local int tl_making = 0;
constinit thread_local bool tl_holding = false;

// Waiting for a static that another thread is making.
pthread_mutex_t once_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t once_cond = PTHREAD_COND_INITIALIZER;

// (the owner of a mutex is the kernel id of the thread holding it; only the
// calling thread's own id can be compared there, which it wrote itself)
bool holds_global_mutex() {
    return __atomic_load_n(&globcontrol.globalmutex.__data.__owner, __ATOMIC_RELAXED) == static_cast<int>(gettid());
}

void count_in_first_use() {
    if (tl_making++ > 0) {
        making.fetch_add(1, std::memory_order_seq_cst);
        return;
    }
    for (;;) {
        making.fetch_add(1, std::memory_order_seq_cst);
        const int f = forking.load(std::memory_order_seq_cst);
        // (the forking thread's own first uses, made by fork handlers after
        // the wait, go on: it is the one the others wait for)
        if (f == 0 || tl_holding || holds_global_mutex()) return;
        making.fetch_sub(1, std::memory_order_seq_cst);
        making.notify_all();
        forking.wait(f, std::memory_order_seq_cst);
    }
}

// (a fork made inside a first use waits for the count to come down to its
// own, not to zero: every change is told)
void count_out_first_use() {
    --tl_making;
    making.fetch_sub(1, std::memory_order_seq_cst);
    making.notify_all();
}

void release_first_uses_after_fork() {
    if (!tl_holding) return;
    tl_holding = false;
    forking.fetch_sub(1, std::memory_order_seq_cst);
    forking.notify_all();
}

void release_first_uses_in_child() {
    if (!tl_holding) return;
    tl_holding = false;
    // (the child's only thread is the forking one: the first uses under way
    // are its own, and no other fork holds first uses off)
    forking.store(0, std::memory_order_relaxed);
    making.store(tl_making, std::memory_order_relaxed);
}

// The registered steps, one slot per stage (filled when the library is
// loaded, read only at forks).
constinit zkit::ForkSteps fork_steps[zkit::kForkStages] = {};

void prepare_fork() {
    zkit::hold_first_uses_for_fork();
    for (const zkit::ForkSteps &s : fork_steps)
        if (s.prepare) s.prepare();
}
void after_fork_in_parent() {
    for (int i = zkit::kForkStages; i-- > 0;)
        if (fork_steps[i].parent) fork_steps[i].parent();
    release_first_uses_after_fork();
}
void after_fork_in_child() {
    for (int i = zkit::kForkStages; i-- > 0;)
        if (fork_steps[i].child) fork_steps[i].child();
    release_first_uses_in_child();
}

// (registered when the library is loaded, not inside a one-time
// initialisation that a fork made by another thread could find half made;
// the library registers no other fork handler of its own)
[[maybe_unused]] const bool forks_prepared =
    pthread_atfork(prepare_fork, after_fork_in_parent, after_fork_in_child) == 0;

// The guard's bytes: 0 made (read by the compiler's fast path), 1 under way.
inline std::atomic_ref<uint8_t> made_byte(int64_t *g) { return std::atomic_ref<uint8_t>(reinterpret_cast<uint8_t *>(g)[0]); }
inline std::atomic_ref<uint8_t> busy_byte(int64_t *g) { return std::atomic_ref<uint8_t>(reinterpret_cast<uint8_t *>(g)[1]); }

}  // namespace

void zkit::begin_first_use() { count_in_first_use(); }
void zkit::end_first_use() { count_out_first_use(); }

void zkit::hold_first_uses_for_fork() {
    if (tl_holding) return;
    tl_holding = true;
    forking.fetch_add(1, std::memory_order_seq_cst);
    // (a fork made inside a first use waits only for the others)
    for (int n = making.load(std::memory_order_seq_cst); n != tl_making; n = making.load(std::memory_order_seq_cst))
        making.wait(n, std::memory_order_seq_cst);
}

bool zkit::add_fork_steps(ForkStage stage, ForkSteps steps) {
    ForkSteps &s = fork_steps[stage];
    if (s.prepare || s.parent || s.child) return false;
    s = steps;
    return true;
}

int zkit::first_uses_under_way() { return tl_making; }

void zkit::drop_first_uses(int kept) {
    const int n = tl_making - kept;
    if (n <= 0) return;
    tl_making = kept;
    making.fetch_sub(n, std::memory_order_seq_cst);
    // (a fork made inside a first use waits for the count to come down to
    // its own, not to zero)
    making.notify_all();
}

extern "C" {

int __cxa_guard_acquire(int64_t *g) {
    if (made_byte(g).load(std::memory_order_acquire)) return 0;
    count_in_first_use();
    pthread_mutex_lock(&once_mutex);
    for (;;) {
        if (made_byte(g).load(std::memory_order_acquire)) {
            pthread_mutex_unlock(&once_mutex);
            count_out_first_use();
            return 0;
        }
        if (!busy_byte(g).load(std::memory_order_relaxed)) break;
        pthread_cond_wait(&once_cond, &once_mutex);
    }
    busy_byte(g).store(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&once_mutex);
    return 1;  // counted in until the release or the abort
}

void __cxa_guard_release(int64_t *g) {
    pthread_mutex_lock(&once_mutex);
    busy_byte(g).store(0, std::memory_order_relaxed);
    made_byte(g).store(1, std::memory_order_release);
    pthread_cond_broadcast(&once_cond);
    pthread_mutex_unlock(&once_mutex);
    count_out_first_use();
}

void __cxa_guard_abort(int64_t *g) {
    pthread_mutex_lock(&once_mutex);
    busy_byte(g).store(0, std::memory_order_relaxed);
    pthread_cond_broadcast(&once_cond);
    pthread_mutex_unlock(&once_mutex);
    count_out_first_use();
}

}  // extern "C"
