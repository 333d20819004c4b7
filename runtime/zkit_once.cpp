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
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "runtime/zkit_once_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zkit_core.h"

namespace {

// First uses under way (nested ones included), and forks holding new ones off.
constinit std::atomic<int> making{0};
constinit std::atomic<int> forking{0};
// The calling thread's first uses under way, and whether it holds first uses
// off for its own fork.
constinit thread_local int tl_making = 0;
constinit thread_local bool tl_holding = false;

// Waiting for a static that another thread is making.  Held with the
// thread's signals blocked (SignalsHeld): no caught fault or timeout jumps
// out of its few lines, nor out of the wait, and leaves it held or the
// condition's waiters miscounted.
pthread_mutex_t once_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t once_cond = PTHREAD_COND_INITIALIZER;

class SignalsHeld {
    sigset_t old_;

public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
};

// What a jump out of a guarded computation gives back (zkit::drop_first_uses):
// the statics the thread began making and the locks it registered, each
// with the thread's count of first uses when it was recorded (a jump gives
// back those recorded above the count the computation began with).
struct Begun {
    void *what;  // a static's guard, or a mutex
    int level;
    bool mutex;
};
struct BegunList {
    static constexpr int kMax = 16;
    Begun at[kMax];
    int n;
    int unrecorded;  // recorded past kMax (not given back)
};
constinit zkit::PerThread<BegunList> tl_begun;

// (made at the thread's first first use, before any lock is taken; null
// when no memory was left for it: nothing is recorded then)
BegunList *begun_list() noexcept {
    try {
        return &tl_begun.get();
    } catch (...) {
        return nullptr;
    }
}

void record_begun(BegunList *l, void *what, bool mutex) {
    if (!l) return;
    if (l->n == BegunList::kMax) {
        l->unrecorded++;
        return;
    }
    l->at[l->n++] = {what, tl_making, mutex};
}

void forget_begun(BegunList *l, void *what) {
    if (!l) return;
    for (int i = l->n; i-- > 0;)
        if (l->at[i].what == what) {
            for (int k = i; k + 1 < l->n; k++) l->at[k] = l->at[k + 1];
            l->n--;
            return;
        }
    if (l->unrecorded > 0) l->unrecorded--;
}

// Gives back what was recorded above `kept`, newest first: a mutex this
// thread holds is unlocked, a static not made is marked as not begun (its
// next user makes it, as after an exception out of its initialiser).
void give_back_begun(int kept) {
    BegunList *l = begun_list();
    if (!l || l->n == 0 || l->at[l->n - 1].level <= kept) return;
    const int me = static_cast<int>(gettid());
    SignalsHeld quiet;
    bool statics = false;
    while (l->n > 0 && l->at[l->n - 1].level > kept) {
        const Begun b = l->at[--l->n];
        if (b.mutex) {
            auto *m = static_cast<pthread_mutex_t *>(b.what);
            if (__atomic_load_n(&m->__data.__owner, __ATOMIC_RELAXED) == me) pthread_mutex_unlock(m);
            continue;
        }
        if (!statics) pthread_mutex_lock(&once_mutex);
        statics = true;
        auto *g = static_cast<uint8_t *>(b.what);
        if (!__atomic_load_n(&g[0], __ATOMIC_ACQUIRE)) __atomic_store_n(&g[1], 0, __ATOMIC_RELAXED);
    }
    if (!statics) return;
    pthread_cond_broadcast(&once_cond);
    pthread_mutex_unlock(&once_mutex);
}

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

// (start-up and shutdown make first uses under their lock: the fork takes
// it before it holds first uses off, and gives it back after letting them go)
void prepare_fork() {
    const zkit::ForkSteps &startup = fork_steps[zkit::kForkStartup];
    if (startup.prepare) startup.prepare();
    zkit::hold_first_uses_for_fork();
    for (int i = zkit::kForkStartup + 1; i < zkit::kForkStages; i++)
        if (fork_steps[i].prepare) fork_steps[i].prepare();
}
void after_fork_in_parent() {
    for (int i = zkit::kForkStages; i-- > zkit::kForkStartup + 1;)
        if (fork_steps[i].parent) fork_steps[i].parent();
    release_first_uses_after_fork();
    if (fork_steps[zkit::kForkStartup].parent) fork_steps[zkit::kForkStartup].parent();
}
void after_fork_in_child() {
    for (int i = zkit::kForkStages; i-- > zkit::kForkStartup + 1;)
        if (fork_steps[i].child) fork_steps[i].child();
    release_first_uses_in_child();
    if (fork_steps[zkit::kForkStartup].child) fork_steps[zkit::kForkStartup].child();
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

// (the counts are changed with the thread's signals blocked, as everywhere:
// a jump between the thread's count and the process's would leave them
// apart, and every later fork waiting)
void zkit::begin_first_use() {
    SignalsHeld quiet;
    count_in_first_use();
}
void zkit::end_first_use() {
    SignalsHeld quiet;
    count_out_first_use();
}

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

void zkit::give_back_on_jump(pthread_mutex_t *m) { record_begun(begun_list(), m, true); }
void zkit::no_longer_given_back(pthread_mutex_t *m) { forget_begun(begun_list(), m); }

void zkit::drop_first_uses(int kept) {
    give_back_begun(kept);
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
    BegunList *l = begun_list();
    {
        SignalsHeld quiet;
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
        record_begun(l, g, false);
        busy_byte(g).store(1, std::memory_order_relaxed);
        pthread_mutex_unlock(&once_mutex);
    }
    return 1;  // counted in until the release or the abort
}

void __cxa_guard_release(int64_t *g) {
    BegunList *l = begun_list();
    {
        SignalsHeld quiet;
        pthread_mutex_lock(&once_mutex);
        busy_byte(g).store(0, std::memory_order_relaxed);
        made_byte(g).store(1, std::memory_order_release);
        forget_begun(l, g);
        pthread_cond_broadcast(&once_cond);
        pthread_mutex_unlock(&once_mutex);
        count_out_first_use();
    }
}

void __cxa_guard_abort(int64_t *g) {
    BegunList *l = begun_list();
    {
        SignalsHeld quiet;
        pthread_mutex_lock(&once_mutex);
        busy_byte(g).store(0, std::memory_order_relaxed);
        forget_begun(l, g);
        pthread_cond_broadcast(&once_cond);
        pthread_mutex_unlock(&once_mutex);
        count_out_first_use();
    }
}

}  // extern "C"
