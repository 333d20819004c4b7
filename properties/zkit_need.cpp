// On-demand property computation: ZBneed, ZBneedPS and ZBneedMulti resolve a
// property, answer at once from a valid slot and otherwise fill the slot with
// defaults or run the definition's compute function under the fault guards,
// the optional timeout and the nesting limit.  Failures can be remembered on
// the major object so that a known failure is not retried until it is edited.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "io/zkit_psrv_int.h"
#include "properties/zkit_pbase_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_jump_undo_int.h"
#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_threads_int.h"
#include "types/zkit_input_int.h"
#include "types/zkit_xdr_int.h"
#include "zkit_core.h"
#include "zkit_mol.h"

#define ZB12_TR_PCALC 0x2u, 0u
#define ZB12_TR_TIME 0x4000000u, 0u

namespace {

constexpr int kMaxDepth = 100;
constexpr unsigned long kThreadFailed = 0x80000ul;
constexpr PropCode kR_TYPE = 169;
constexpr PropCode kA_XY = 50;

// ---- fault guards ------------------------------------------------------------
// The toolkit's handlers are in place while any guarded computation runs, in
// any thread: a process-wide count of the running guards decides.  The first
// guard to start keeps the host's dispositions and installs the toolkit's
// handler, the last to end gives the host's back (a handler the host
// installed meanwhile stays), so one thread's restore never takes away
// another thread's guard, and guards nested in a running one or running
// beside it cost no system call.  The four fault signals are counted by the
// guards that take faults over, SIGUSR2 by those with an armed timeout.  A
// signal that arrives in a thread outside a guard goes on to the host's kept
// disposition.  Trusted functions run without a guard and pay for none of
// this.  A request often computes several properties one after the other
// (those a property depends on are computed before its own guard opens), so
// a thread's guard that ends inside a request keeps the fault signals taken
// over (its count stays, the thread's record marks it held) and the guards
// that follow in the same request count nothing; the request that ends the
// thread's computations gives the held count back, so the host's
// dispositions are back whenever a library call returns.  While held and no
// guard runs, a fault goes on to the host as outside a guard.

constexpr int kGuardSignals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGUSR2};
constexpr int kNGuardSignals = sizeof kGuardSignals / sizeof kGuardSignals[0];
constexpr int kNFaultSignals = 4;       // the first four; SIGUSR2 is the last
constexpr int kTimeoutSignal = 4;

// The counts change without the lock while they stay above zero: only the
// first guard in (which installs the handlers) and the last one out (which
// gives them back) take guard_mutex, so threads whose guards overlap, the
// usual case with several threads computing, never wait for one another.
// A count is raised from zero and lowered to zero only under the lock.
// The lock is held for a few system calls at most (the swaps of the
// dispositions), by the first guard in and the last one out, so that it is
// one exchange to take and one to give back when nobody waits: 0 free, 1
// held, 2 held with threads waiting (they sleep on the word and the holder
// wakes one when it lets go).
std::atomic<int> guard_mutex{0};
std::atomic<int> fault_users{0};    // guards taking faults over now running
std::atomic<int> timeout_users{0};  // guards with an armed timeout now running
struct sigaction host_actions[kNGuardSignals];  // the host's kept dispositions

// The calling thread's guard state.  The handler reads and writes only this
// record and jumps to the innermost guard's own jump buffer.
// (the guard counts are bytes, stored by one instruction each: guards nest
// no deeper than the nesting limit; the record is part of the library's
// thread data, whose room is small)
struct ThreadGuard {
    volatile unsigned char active;   // guards of this thread now running
    volatile unsigned char handled;  // those of them that take faults over
    volatile unsigned char timed;    // those of them with an armed timeout
    // The fault signals kept taken over (counted in the process-wide count)
    // after this thread's guards ended, until its outermost request ends:
    // the guards that run meanwhile in the same request count nothing.
    volatile unsigned char held;
    // The signal that ended the innermost guard; while the thread counts a
    // computation in or out, one put off until it is done.
    volatile sig_atomic_t signal;
    unsigned jumps;                  // jumps back from a fault or timeout so far
    // This thread's computations under way (nested ones too), with
    // kCounting added while one is counted in or out and the shared count
    // may not agree yet (see ComputationEntry).
    volatile sig_atomic_t computing;
    sigjmp_buf *jump;                // the innermost running guard's jump point
    std::atomic<int> *stripe;        // the thread's stripe of the shared count, once found
};
static_assert(kMaxDepth < 255, "a guard count is a byte");
constexpr int kCounting = 1 << 30;
thread_local ThreadGuard tguard = {0, 0, 0, 0, 0, 0, 0, nullptr, nullptr};

// ---- computations under way --------------------------------------------------
// Shutdown frees the definitions and tables a computation runs on, so it
// first closes the way in to new computations and then waits for those under
// way.  Each computation counts itself in before it looks at the switch, and
// shutdown sets the switch before it reads the count (both sequentially
// consistent), so either the computation sees the switch and goes back, or
// shutdown sees the computation and waits for it.  The count is spread over
// stripes of a cache line each, a thread always counting on the stripe of
// its guard record, so that threads computing at once mostly write lines of
// their own; shutdown adds the stripes up (a computation counted on a stripe
// after shutdown read it saw the switch).
constexpr int kCountStripes = 64;
struct alignas(64) CountStripe {
    std::atomic<int> running{0};
};
// The way in (ComputationCount::closed): open; closed to new computations
// while a shutdown waits for those under way (the destruction of an object
// still gets in, and is waited for in turn); closed to all.  A thread
// already inside a computation always gets in again: its nested calls are
// part of the computation under way, which a shutdown waits for.
constexpr int kWayOpen = 0;
constexpr int kWayWaiting = 1;
constexpr int kWayClosed = 2;
struct ComputationCount {
    CountStripe stripe[kCountStripes];
    alignas(64) std::atomic<int> closed{kWayOpen};
    // The thread whose shutdown is under way (its guard record), NULL
    // otherwise: the shutdown's own steps destroy objects (the decoder
    // cache's), which the closed way must let through.
    std::atomic<const void *> closer{nullptr};
    int sum() const {
        int n = 0;
        for (const CountStripe &c : stripe) n += c.running.load(std::memory_order_seq_cst);
        return n;
    }
};
ComputationCount computations;

// The calling thread's stripe (the bits of its guard record's address that
// differ between threads: their thread data lie apart by at least a page),
// found once per thread.
inline std::atomic<int> &own_count(ThreadGuard *tg) {
    std::atomic<int> *s = tg->stripe;
    if (__builtin_expect(s == nullptr, 0)) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(tg);
        s = &computations.stripe[((a >> 12) ^ (a >> 18) ^ (a >> 24)) % kCountStripes].running;
        tg->stripe = s;
    }
    return *s;
}

// A timeout or a sent signal put off while the thread counted a computation
// in or out, sent again now that it is done.
__attribute__((noinline, cold)) void send_pending_count_signal(ThreadGuard *tg) {
    const int sig = tg->signal;
    tg->signal = 0;
    pthread_kill(pthread_self(), sig);
}

// The thread's count set to n (its mark gone), the shared count already
// changed.
inline void counted_to(ThreadGuard *tg, int n) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    tg->computing = n;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (__builtin_expect(tg->signal != 0, 0)) send_pending_count_signal(tg);
}

// The fault signals a thread's ended guards kept taken over, given back
// when its computations are done.
void give_back_held(ThreadGuard *tg);

// One computation counted in and out; entered() is false when the way in is
// closed (it is counted out again at once).  A jump back from a timeout or
// a sent signal between the change of the shared count and that of the
// thread's own would leave the shared count off for good (a computation
// counted that no longer runs, every later shutdown refused): the thread's
// count changes first, marked with kCounting until the shared one has
// changed too, and the guard's handler puts off such a jump while the mark
// stands.
// Whether a computation counted in while the way in is not open gets in
// (n: the thread's computations under way before it).
__attribute__((noinline, cold)) bool let_in_while_closed(const ThreadGuard *g, int n, bool destruction) {
    const int way = computations.closed.load(std::memory_order_seq_cst);
    return way == kWayOpen || n > 0 || (way == kWayWaiting && destruction) ||
           computations.closer.load(std::memory_order_relaxed) == g;
}

struct ComputationEntry {
    ThreadGuard *tg;
    bool in;
    explicit ComputationEntry(bool destruction = false) {
        ThreadGuard *g = &tguard;
        asm("" : "+r"(g));  // (kept, not looked up again after the barriers)
        const int n = g->computing;
        g->computing = n + 1 + kCounting;
        std::atomic<int> &count = own_count(g);
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        count.fetch_add(1, std::memory_order_seq_cst);
        bool open = computations.closed.load(std::memory_order_seq_cst) == kWayOpen;
        if (__builtin_expect(!open, 0)) open = let_in_while_closed(g, n, destruction);
        if (__builtin_expect(!open, 0)) count.fetch_sub(1, std::memory_order_release);
        counted_to(g, open ? n + 1 : n);
        tg = g;
        in = open;
    }
    ~ComputationEntry() {
        if (!in) return;
        ThreadGuard *const g = tg;
        const int n = g->computing - 1;
        g->computing = n + kCounting;
        std::atomic<int> &count = own_count(g);
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        count.fetch_sub(1, std::memory_order_release);
        counted_to(g, n);
        if (n == 0 && g->held) give_back_held(g);
    }
    bool entered() const { return in; }
    ComputationEntry(const ComputationEntry &) = delete;
    ComputationEntry &operator=(const ComputationEntry &) = delete;
};

// A jump back from a fault skips the counting out of the computations nested
// in the faulted one: the guard counts them out, down to what its thread had
// under way when it began.
void drop_computations(ThreadGuard *tg, int keep) {
    // (and the mark of one being counted goes: no jump lands while it
    // stands, but for a fault of an instruction)
    const int skipped = (tg->computing & ~kCounting) - keep;
    tg->computing = keep;
    if (skipped > 0) own_count(tg).fetch_sub(skipped, std::memory_order_release);
}

int guard_index(int sig) {
    for (int i = 0; i < kNGuardSignals; i++)
        if (kGuardSignals[i] == sig) return i;
    return -1;
}

bool is_synchronous_fault(int sig, const siginfo_t *info) {
    return sig != SIGUSR2 && info && info->si_code > 0;
}

// The default action: for a fault raised by an instruction the kernel
// applies it when the instruction runs again on return; a sent signal is
// raised again.
void take_default(int sig, const siginfo_t *info) {
    struct sigaction d;
    std::memset(&d, 0, sizeof d);
    d.sa_handler = SIG_DFL;
    sigemptyset(&d.sa_mask);
    sigaction(sig, &d, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    if (!is_synchronous_fault(sig, info)) raise(sig);
}

// Runs the host's disposition as the kernel would have run it.
void pass_to_host(int sig, siginfo_t *info, void *uctx) {
    int i = guard_index(sig);
    if (i < 0) return;
    struct sigaction h = host_actions[i];
    bool custom = (h.sa_flags & SA_SIGINFO) ? h.sa_sigaction != nullptr
                                            : h.sa_handler != SIG_IGN && h.sa_handler != SIG_DFL;
    if (!custom) {
        // An ignored fault of an instruction cannot be ignored: the kernel
        // takes the default action for it.
        if ((h.sa_flags & SA_SIGINFO) || h.sa_handler == SIG_DFL || is_synchronous_fault(sig, info))
            take_default(sig, info);
        return;
    }
    if (h.sa_flags & SA_RESETHAND) {
        std::memset(&host_actions[i], 0, sizeof host_actions[i]);
        host_actions[i].sa_handler = SIG_DFL;
        sigemptyset(&host_actions[i].sa_mask);
    }
    sigset_t block = h.sa_mask, old;
    if (!(h.sa_flags & SA_NODEFER)) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    if (h.sa_flags & SA_SIGINFO)
        h.sa_sigaction(sig, info, uctx);
    else
        h.sa_handler(sig);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void emergency_handler(int sig, siginfo_t *info, void *uctx) {
    ThreadGuard *g = &tguard;
    bool mine = g->active && g->jump && (sig == SIGUSR2 ? g->timed : g->handled);
    if (!mine) {
        pass_to_host(sig, info, uctx);
        return;
    }
    // (a timeout or a sent signal that comes while the thread counts a
    // computation in or out waits until it is counted, one that comes
    // while it takes or gives back a lock waits for the lock's record: the
    // jump gives it back)
    if (!is_synchronous_fault(sig, info)) {
        if (g->computing & kCounting) {
            g->signal = sig;
            return;
        }
        if (zb_defer_jump_in_lock_window(sig)) return;
    }
    g->signal = sig;
    siglongjmp(*g->jump, 1);
}

bool is_ours(const struct sigaction &a) {
    return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == emergency_handler;
}

// Puts the toolkit's handler in place for the guarded signals from..to-1,
// keeping what it replaces as the host's; the C library's calls.
void take_signals_lib(int from, int to) {
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_sigaction = emergency_handler;
    // on the host's alternate stack where it has one, as its own handler ran
    a.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&a.sa_mask);
    for (int i = from; i < to; i++) {
        struct sigaction old;
        if (sigaction(kGuardSignals[i], &a, &old) == 0 && !is_ours(old)) host_actions[i] = old;
    }
}

// Gives the host its kept dispositions back where the toolkit's handler is
// in place; a handler the host installed meanwhile stays.  The C library's
// calls.
void give_back_signals_lib(int from, int to) {
    for (int i = from; i < to; i++) {
        struct sigaction old;
        if (sigaction(kGuardSignals[i], &host_actions[i], &old) == 0 && !is_ours(old))
            sigaction(kGuardSignals[i], &old, nullptr);
    }
}

#if defined(__linux__) && defined(__x86_64__) && defined(SYS_rt_sigaction)
// Every guard that is the only one running installs and gives back four
// dispositions, most often once per request made from outside.  The C
// library's sigaction copies its 128-byte signal set in and out around the
// system call; the kernel's own record of a disposition holds 64 signals,
// and the swaps are made with it directly, as the library makes them: the
// flags it adds (its return trampoline, which x86-64 needs for every
// handler) are added here alike.  The trampoline is learnt from the kernel
// after the first install through the library; until then, and where it
// cannot be learnt, the library's calls are made.
struct KernelAction {
    void (*handler)(int, siginfo_t *, void *);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;  // signals 1..64, bit sig - 1
};
constexpr unsigned long kRestorerFlag = 0x04000000ul;  // the kernel's SA_RESTORER
void (*lib_restorer)() = nullptr;  // the library's trampoline once learnt (under guard_mutex)

// The system call itself, made in place (the library's syscall() would add
// a call and the moving of six arguments): 0, or the negated error number.
int kernel_swap(int sig, const KernelAction *act, KernelAction *old) {
    long r;
    register long setsize asm("r10") = sizeof(unsigned long);
    asm volatile("syscall"
                 : "=a"(r)
                 : "0"(static_cast<long>(SYS_rt_sigaction)), "D"(static_cast<long>(sig)), "S"(act),
                   "d"(old), "r"(setsize)
                 : "rcx", "r11", "memory");
    return static_cast<int>(r);
}

bool is_ours(const KernelAction &k) {
    return (k.flags & SA_SIGINFO) && k.handler == emergency_handler;
}

// A disposition as the library hands it on: its sigaction record of the
// kernel's, and the kernel's record the library makes of a sigaction one.
// (Only the first 64 signals of a record's set are written: the library
// hands the kernel those alone, wherever a set goes, and leaves the rest of
// a set it fills from the kernel as it was.)
void to_lib(const KernelAction &k, struct sigaction *a) {
    a->sa_sigaction = k.handler;
    a->sa_flags = static_cast<int>(k.flags);
    a->sa_restorer = k.restorer;
    std::memcpy(&a->sa_mask, &k.mask, sizeof k.mask);
}
// (the library widens its int flags with their sign)
unsigned long lib_flags(int flags) {
    return static_cast<unsigned long>(static_cast<long>(flags)) | kRestorerFlag;
}
KernelAction to_kernel(const struct sigaction &a) {
    KernelAction k;
    k.handler = a.sa_sigaction;
    k.flags = lib_flags(a.sa_flags);
    k.restorer = lib_restorer;
    std::memcpy(&k.mask, &a.sa_mask, sizeof k.mask);
    return k;
}

void learn_restorer(int sig) {
    KernelAction k;
    if (kernel_swap(sig, nullptr, &k) == 0 && is_ours(k) && (k.flags & kRestorerFlag) && k.restorer)
        lib_restorer = k.restorer;
}

void take_signals(int from, int to) {
    if (!lib_restorer) {
        take_signals_lib(from, to);
        learn_restorer(kGuardSignals[from]);
        return;
    }
    const KernelAction a = {emergency_handler,
                            static_cast<unsigned long>(SA_SIGINFO | SA_NODEFER | SA_ONSTACK) |
                                kRestorerFlag,
                            lib_restorer, 0};
    for (int i = from; i < to; i++) {
        KernelAction old;
        if (kernel_swap(kGuardSignals[i], &a, &old) == 0 && !is_ours(old)) to_lib(old, &host_actions[i]);
    }
}

void give_back_signals(int from, int to) {
    if (!lib_restorer) {
        give_back_signals_lib(from, to);
        return;
    }
    for (int i = from; i < to; i++) {
        const KernelAction h = to_kernel(host_actions[i]);
        KernelAction old;
        if (kernel_swap(kGuardSignals[i], &h, &old) == 0 && !is_ours(old)) {
            // (the host's newer handler goes back as the library installs it)
            old.flags = lib_flags(static_cast<int>(old.flags));
            old.restorer = lib_restorer;
            kernel_swap(kGuardSignals[i], &old, nullptr);
        }
    }
}
#else
void take_signals(int from, int to) { take_signals_lib(from, to); }
void give_back_signals(int from, int to) { give_back_signals_lib(from, to); }
#endif

// The count changes are made with the timeout signal blocked when an outer
// guard of this thread has a timeout: its expiry must jump neither out of
// the locked section nor between a count change and the guard's record of
// it.
struct TimeoutMask {
    bool masked;
    sigset_t old;
    explicit TimeoutMask(bool timedouter) : masked(timedouter) {
        if (masked) {
            sigset_t s;
            sigemptyset(&s);
            sigaddset(&s, SIGUSR2);
            pthread_sigmask(SIG_BLOCK, &s, &old);
        }
    }
    ~TimeoutMask() {
        if (masked) pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    TimeoutMask(const TimeoutMask &) = delete;
    TimeoutMask &operator=(const TimeoutMask &) = delete;
};

inline void lock_guard_mutex() {
    int c = 0;
    if (guard_mutex.compare_exchange_strong(c, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    if (c != 2) c = guard_mutex.exchange(2, std::memory_order_acquire);
    while (c != 0) {
        guard_mutex.wait(2, std::memory_order_relaxed);
        c = guard_mutex.exchange(2, std::memory_order_acquire);
    }
}
inline void unlock_guard_mutex() {
    if (guard_mutex.exchange(0, std::memory_order_release) == 2) guard_mutex.notify_one();
}

struct GuardLock {
    GuardLock() { lock_guard_mutex(); }
    ~GuardLock() { unlock_guard_mutex(); }
    GuardLock(const GuardLock &) = delete;
    GuardLock &operator=(const GuardLock &) = delete;
};

// Raises a count that is above zero, where the handlers are in place;
// false when it is zero.
bool join_running(std::atomic<int> &users) {
    int n = users.load(std::memory_order_acquire);
    while (n > 0)
        if (users.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    return false;
}

// Lowers a count that stays above zero; false when this guard is the last.
bool leave_running(std::atomic<int> &users) {
    int n = users.load(std::memory_order_acquire);
    while (n > 1)
        if (users.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    return false;
}

// A fork while another thread holds the lock would leave the child a lock
// nobody gives back, and the child's first guard would wait for ever.  The
// fork waits for the holder (a few system calls, under no other lock), and
// the child starts with the lock free; the counts keep the guards of the
// parent's other threads, so that the handlers stay in place in the child.
// The child counts no computation but the forking thread's own: those of
// the parent's other threads never end there, and every shutdown of the
// child would wait for them and be refused.  A shutdown of the parent's
// that was waiting for computations (the forking thread's among them, which
// the fork does not wait against) is not the child's either: its way in is
// opened again.
void hold_guard_lock_for_fork() { lock_guard_mutex(); }
void release_guard_lock_after_fork() { unlock_guard_mutex(); }
void free_guard_lock_in_child() {
    guard_mutex.store(0, std::memory_order_relaxed);
    for (CountStripe &c : computations.stripe) c.running.store(0, std::memory_order_relaxed);
    const int own = tguard.computing & ~kCounting;
    if (own > 0) own_count(&tguard).store(own, std::memory_order_relaxed);
    if (computations.closed.load(std::memory_order_relaxed) == kWayWaiting) {
        computations.closer.store(nullptr, std::memory_order_relaxed);
        computations.closed.store(kWayOpen, std::memory_order_relaxed);
    }
}
// (registered when the library is loaded: registered at a thread's first
// guard, a fork made meanwhile by another thread waits for the registration
// and then runs while the registering thread is still inside its one-time
// initialisation, which the child would wait for for ever)
[[maybe_unused]] const bool forks_wait =
    zkit::add_fork_steps(zkit::kForkFaultGuard, {hold_guard_lock_for_fork, release_guard_lock_after_fork, free_guard_lock_in_child});

// Counts one guard in: the first one in installs the handlers, under the
// lock, before the count shows them to the others.
void count_in(std::atomic<int> &users, int from, int to) {
    if (join_running(users)) return;
    GuardLock lock;
    if (users.load(std::memory_order_relaxed) == 0) take_signals(from, to);
    users.fetch_add(1, std::memory_order_release);
}

// Counts one guard out: the last one out gives the host's handlers back,
// under the lock, so that no guard starts meanwhile.
void count_out(std::atomic<int> &users, int from, int to) {
    if (leave_running(users)) return;
    GuardLock lock;
    int n = users.load(std::memory_order_relaxed);
    if (n <= 0) return;
    if (users.fetch_sub(1, std::memory_order_acq_rel) == 1) give_back_signals(from, to);
}

// Counts a starting guard in and installs the handlers it needs; tg is the
// calling thread's guard record.
void acquire_guard(const ThreadGuard *tg, bool faults, bool timeout) {
    TimeoutMask mask(tg->timed > 0);
    if (faults) count_in(fault_users, 0, kNFaultSignals);
    if (timeout) count_in(timeout_users, kTimeoutSignal, kTimeoutSignal + 1);
}

// Counts an ending guard out; the last one gives the host's handlers back.
// Inside a request (the thread's computations under way: keep, those it
// had when the guard began) the fault signals stay taken over, held by the
// thread until its computations are done.
void release_guard(ThreadGuard *tg, bool faults, bool timeout, int keep) {
    if (faults && keep > 0) {
        tg->held = 1;
        faults = false;
    }
    if (!faults && !timeout) return;
    TimeoutMask mask(tg->timed > 0);
    if (faults) count_out(fault_users, 0, kNFaultSignals);
    if (timeout) count_out(timeout_users, kTimeoutSignal, kTimeoutSignal + 1);
}

// (its computations are done, so no guard of the thread runs but one that
// began outside any request)
__attribute__((noinline)) void give_back_held(ThreadGuard *tg) {
    TimeoutMask mask(tg->timed > 0);
    tg->held = 0;
    count_out(fault_users, 0, kNFaultSignals);
}

}  // namespace

// Called by the shutdown: the host's dispositions come back where the
// toolkit's handler is still in place.
extern "C" void zb_release_fault_guards(void) {
    GuardLock lock;
    if (fault_users.load() || timeout_users.load()) give_back_signals(0, kNGuardSignals);
    fault_users.store(0);
    timeout_users.store(0);
}

namespace {

// ---- small helpers ---------------------------------------------------------------

const char *pname(PropDefinitionP ps) { return zb10::name(ps); }

const char *handle_of(zkit_majorobj *major) {
    return major && major->handle[0] ? major->handle : "(handle-less ens)";
}

using zbp::blank;
using zbp::is_code;
using zbp::resolve;

ContextP pool_of(zkit_majorobj *major) { return major ? major->context : nullptr; }

zkit_propdesc *desc_of(PropAccessP pac) {
    if (!pac || !pac->ctl || pac->slot < 0 || pac->slot >= zb10::nslots(pac->ctl)) return nullptr;
    return &pac->ctl->propdesc[pac->slot];
}

// Calls f on every descriptor of the run of the record's slot.
template <typename F>
void for_each_desc(PropAccessP pac, F f) {
    zkit_propdesc *d = desc_of(pac);
    if (!d) return;
    int w = zb10::run_width(pac->ctl, pac->slot, d->ps);
    for (int i = 0; i < w; i++) f(d[i]);
}

// Whether trace lines of an area are written: a trace whose arguments cost
// a look-up is made only then.
bool traced(uint32_t arealo, uint32_t areahi) {
    const uint64_t area = (uint64_t{areahi} << 32) | arealo;
    return (area & __atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED)) != 0;
}

const char *thread_params(PropDefinitionP ps) {
    int t = ZBgetCurrentPropertyThreadDataSlot(ps);
    if (t < 0) t = 0;
    return ps->ptdata[t].parameters ? ps->ptdata[t].parameters : "";
}

// ZBpacSetPropStatus of the driver's record (never NULL here), in line.
inline void pac_status(PropAccessP pac, int valid, int origin, int minmax) {
    zb10::set_status(pac->ctl, pac->slot, valid, origin, minmax);
}

void free_params(PropAccessP pac, ContextP pool) {
    for_each_desc(pac, [&](zkit_propdesc &d) {
        if (d.metadata.parameters) ZBcontextFree(d.metadata.parameters, pool);
        d.metadata.parameters = nullptr;
    });
}

__attribute__((noinline)) void note_compute_time(PropAccessP pac, time_t start, ContextP pool) {
    char buf[96];
    time_t now = time(nullptr);
    std::snprintf(buf, sizeof buf, "runtime %ld startime %ld", static_cast<long>(now - start),
                  static_cast<long>(start));
    for_each_desc(pac, [&](zkit_propdesc &d) {
        if (d.metadata.info) ZBcontextFree(d.metadata.info, pool);
        d.metadata.info = ZBdupString(buf, pool);
    });
}
// (only definitions that ask for it are timed: no call for the others)
inline void register_compute_time(PropAccessP pac, PropDefinitionP ps, time_t start, ContextP pool) {
    if (ps && (ps->pflags & TIMING)) note_compute_time(pac, start, pool);
}

}  // namespace

extern "C" {

// Calls into modules that are not yet part of the interface; stand-ins in
// properties/zkit_standin_12.cpp.
int ZBcheckParameterSet(PropDefinitionP ps, zkit_majorobj *major, const char *list, int force,
                        ErrorFuncP ef, int *newname);
int ZBgetDataViaKey(PropAccessP pac);
int ZBpacGetMagicBits(PropAccessP pac);
int ZBstartPropComputationThread(zkit_majorobj *major, PropAccessP pac, int flags, ErrorFuncP ef);
int ZBtreeCoordinates(PropAccessP pac);
void ZBresetA_XY(void);
int ZBgetAltRepresentationProperty(const char *module, PropAccessP pac);
int ZBcomputePropWithPythonScript(PropAccessP pac);
int ZBcomputePropWithJavaScript(PropAccessP pac);
int ZBunloadComputeFunction(PropDefinitionP ps);
int ZBloadComputeFunction(PropDefinitionP ps, ErrorFuncP ef);
int ZBdestroyRings(zkit_ens *ens, int checkcode, ErrorFuncP ef);

}  // extern "C"

namespace {

// ---- failure memory ------------------------------------------------------------

int fm_find(PropertyFailureMemory *fm, PropDefinitionP ps) {
    if (!fm || !fm->history) return -1;
    for (int i = 0; i < fm->nused; i++)
        if (fm->history[i] == ps) return i;
    return -1;
}

void fm_remove_at(PropertyFailureMemory *fm, int i) {
    PropDefinitionP ps = fm->history[i];
    for (int k = i + 1; k < fm->nused; k++) {
        fm->history[k - 1] = fm->history[k];
        if (fm->modcounts) fm->modcounts[k - 1] = fm->modcounts[k];
    }
    fm->nused--;
    ZBdecrPropRefcount(ps);
}

// Whether ps is remembered as failing on major; an entry recorded before the
// object was last edited is forgotten.
bool known_to_fail(zkit_majorobj *major, PropDefinitionP ps) {
    PropertyFailureMemory *fm = &major->failure_memory;
    int i = fm_find(fm, ps);
    if (i < 0) return false;
    if (fm->modcounts && fm->modcounts[i] != major->globmodcount) {
        fm_remove_at(fm, i);
        return false;
    }
    return true;
}

void remember_failure(zkit_majorobj *major, PropDefinitionP ps) {
    PropertyFailureMemory *fm = &major->failure_memory;
    if (ZBaddToFailureMemory(fm, ps, pool_of(major))) {
        int i = fm_find(fm, ps);
        if (i >= 0 && fm->modcounts) fm->modcounts[i] = major->globmodcount;
    }
}

// ---- the guarded call ------------------------------------------------------------

// The compute function reaches the object through the record's list and
// reports through the record's error record, which is the request's.
// An exception out of it ends here as a failed computation: past this
// point it would skip the give-back of the guard (the handlers, the jump
// point, the counts) and, in a host written in C, end the process.
int call_function(PropDefinitionP ps, PropAccessP pac, ErrorFuncP ef) {
    pac->errfunc = ef;
    try {
        if (ps->pftype == PF_ALTREPMODULE) return ZBgetAltRepresentationProperty(ps->paltmodule, pac);
        return __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED)(pac);
    } catch (const std::bad_alloc &) {
        ZBerror(ef, 1);
    } catch (...) {
    }
    return 0;
}

void report_fault(int sig, PropDefinitionP ps, ErrorFuncP ef) {
    const char *n = pname(ps);
    switch (sig) {
        case SIGILL:
            ZBerror(ef, 123, n);
            std::fprintf(stderr, "Illegal instruction property %s\n", n);
            ZBtrace(ZB12_TR_PCALC, "illegal instruction property %s", n);
            break;
        case SIGBUS:
            ZBerror(ef, 122, n);
            std::fprintf(stderr, "Bus error property %s\n", n);
            ZBtrace(ZB12_TR_PCALC, "bus error property %s", n);
            break;
        case SIGFPE:
            ZBerror(ef, 124, n);
            std::fprintf(stderr, "FPE property %s\n", n);
            ZBtrace(ZB12_TR_PCALC, "FPE property %s", n);
            break;
        case SIGSEGV:
            ZBerror(ef, 121, n);
            std::fprintf(stderr, "Segmentation violation property %s\n", n);
            ZBtrace(ZB12_TR_PCALC, "segmentation violation property %s", n);
            break;
        case SIGUSR2:
        case SIGALRM:
        case SIGVTALRM:
            ZBerror(ef, 120, ps->ptimeout, n);
            zkit::c_fprintf(stderr, "Timeout property %s time %g secs\n", n, ps->ptimeout);
            ZBtrace(ZB12_TR_PCALC, "timeout property %s time %g secs", n, ps->ptimeout);
            break;
        default:
            ZBerror(ef, 125, sig, n);
            std::fprintf(stderr, "unknown signal %d while computing property %s\n", sig, n);
            ZBtrace(ZB12_TR_PCALC, "unknown signal %d while computing property %s", sig, n);
            break;
    }
    std::fflush(stderr);
}

// Whether a computation of ps leaves the standard output and error where
// they are, as ZBinitPropCompLog and ZBresetPropCompLog tell it (they then
// do nothing but set the kept descriptors to 1 and 2 and answer 1).
inline bool output_not_redirected(PropDefinitionP ps) {
    return ps->plogmode == PROPLOG_DONTCARE || ps->plogmode == PROPLOG_DONTCARE2;
}

// The state of one guarded call, kept in memory so that it survives the
// jump back from a fault.
struct GuardCtx {
    zkit_majorobj *major;
    ThreadGuard *tg;  // the calling thread's guard record, looked up once
    ThreadSlot *ts;
    PropAccessP pac;
    PropDefinitionP ps;
    int flags;
    ErrorFuncP ef;
    ErrorFuncP savedef;
    sigjmp_buf *oldjump;  // the jump point of the guard this one runs in
    int timeout_token;
    bool faults;   // the guard takes the fault signals over
    bool timed;    // the guard has a timeout (and takes SIGUSR2 over)
    // Whether the guard counts itself in the process-wide counts: one nested
    // in a guard of its thread that takes the same signals over does not
    // (the outer guard keeps the handlers in place until after it ends), so
    // it takes no lock.
    bool countfaults, counttimed;
    bool redirected;  // the definition's output goes to its log (see output_not_redirected)
    int logged, so, se;
    int errdepth;  // error-function calls the thread was inside at the start
    int firstuses;  // one-time initialisations the thread was inside at the start
    int computing;  // computations the thread had under way at the start
    uint64_t rwserial;  // read-write lock holds the thread had taken at the start
    // Values the thread was reading inside other values at the start, as
    // text and as XDR (a jump leaves the counts of the reads it ends)
    int textnesting, xdrnesting;
    // The guard's own jump point: a nested guard has one of its own, so no
    // outer jump point is saved and given back around it.
    sigjmp_buf jump;
};

int guarded_body(GuardCtx *c) {
    PropDefinitionP ps = c->ps;
    double timeout = ps->ptimeout;
    int ms = 0;
    if (timeout > 0 && !(ps->pflags & NOTIMEOUT) && globcontrol.proptimeouts) {
        ZBtrace(ZB12_TR_TIME, "set timeout for property %s to %g secs", pname(ps), timeout);
        ms = static_cast<int>(timeout * 1000.0);
    }
    c->timed = ms != 0;
    // The handlers are in place before the guard counts as this thread's
    // and before the timeout is armed.
    ThreadGuard *tg = c->tg;
    tg->jump = &c->jump;
    tg->signal = 0;
    c->countfaults = c->faults && tg->handled == 0 && !tg->held;
    c->counttimed = c->timed && tg->timed == 0;
    if (c->countfaults || c->counttimed) acquire_guard(tg, c->countfaults, c->counttimed);
    if (c->faults) tg->handled = tg->handled + 1;
    if (c->timed) tg->timed = tg->timed + 1;
    tg->active = tg->active + 1;
    if (c->timed) {
        int tok = ZBaddTimeout(1, ms, nullptr, SIGUSR2, nullptr, c->ef);
        c->timeout_token = tok > 0 ? tok : 0;
    }
    // (a definition whose output goes nowhere in particular, the usual one,
    // has nothing redirected: no call, nothing to put back after)
    c->redirected = !output_not_redirected(ps);
    c->logged = c->redirected ? ZBinitPropCompLog(ps, &c->so, &c->se) : 1;
    if (!c->logged) ZBerror(c->ef, 127, pname(ps));
    ZBresetError(-1);
    int r = call_function(ps, c->pac, c->ef) ? 1 : 0;
    // The timeout goes while the guard still stands, then the guard.
    if (c->timeout_token > 0) {
        ZBcancelTimeout(c->timeout_token);
        c->timeout_token = 0;
        ZBtrace(ZB12_TR_TIME, "cancel timeout");
    }
    tg->active = tg->active - 1;
    if (c->faults) tg->handled = tg->handled - 1;
    if (c->timed) tg->timed = tg->timed - 1;
    tg->jump = c->oldjump;
    if (c->countfaults || c->counttimed) release_guard(tg, c->countfaults, c->counttimed, c->computing);
    c->ts->errinfo.errfunc = c->savedef;
    if (!r) {
        ZBtrace(ZB12_TR_PCALC, "computation for property %s FAILED without panic", pname(ps));
        if (!(c->flags & 0x1000) && !ZBhasErrorMessage(-1))
            ZBerror(c->ef, 49, pname(ps), static_cast<int>(ps->pid));
    }
    if (c->logged && c->redirected) ZBresetPropCompLog(ps, c->so, c->se);
    c->ts->depth--;
    return r;
}

// After the jump back from a fault or the timeout: undo what the guard set
// up, then report, in that order.
int after_fault(GuardCtx *c) {
    PropDefinitionP ps = c->ps;
    ThreadGuard *tg = c->tg;
    int sig = tg->signal;
    if (c->timeout_token > 0) {
        ZBcancelTimeout(c->timeout_token);
        ZBtrace(ZB12_TR_TIME, "cancel timeout after failed computation of %s", pname(ps));
    }
    tg->active = tg->active - 1;
    if (c->faults) tg->handled = tg->handled - 1;
    if (c->timed) tg->timed = tg->timed - 1;
    tg->jump = c->oldjump;
    tg->signal = 0;
    tg->jumps = tg->jumps + 1;
    // A jump out of an error function leaves its lock behind; one out of a
    // one-time initialisation leaves it counted as under way, which every
    // later fork of another thread would wait for, and its static marked as
    // being made, which its next user would wait for; and the read-write
    // locks taken inside (the property database's) stay held.
    zb_unwind_error_functions(c->errdepth);
    zkit::drop_first_uses(c->firstuses);
    zb_close_lock_windows();
    zb_give_back_rw_locks(c->rwserial);
    zbin::nesting = c->textnesting;
    zbxdrv::nesting = c->xdrnesting;
    // (a hold given back may have been the last of a definition deleted
    // inside it)
    zb_free_definitions_deleted_in_hold();
    // (and what the functions the jump ended had lent goes back)
    zkit::take_jump_steps(&c->jump, c);
    drop_computations(tg, c->computing);
    if (c->countfaults || c->counttimed) release_guard(tg, c->countfaults, c->counttimed, c->computing);
    ZBtrace(ZB12_TR_PCALC, "SIGNAL failure for property %s", pname(ps));
    if (c->logged && c->redirected) ZBresetPropCompLog(ps, c->so, c->se);
    c->ts->depth--;
    c->ts->errinfo.errfunc = c->savedef;
    PropAccessP pac = c->pac;
    ZBsetPacLock(pac, 0);
    report_fault(sig, ps, c->ef);
    if (ps->pid == kA_XY) ZBresetA_XY();
    zkit_propdesc *d = desc_of(pac);
    if (d && (d->metadata.flags & 0x40)) return 1;
    if (ps->pid == kA_XY) return ZBtreeCoordinates(pac) ? 1 : -1;
    ZBnullChemobjListValues(pac);
    if (pac->ctl && pac->slot >= 0) {
        int w = zb10::run_width(pac->ctl, pac->slot, ps);
        for (int i = 0; i < w; i++)
            ZBfreePropSlot(pac->ctl, pac->slot + i, zb10::father_context(pac->ctl));
    }
    return -1;
}

// The jump point keeps no signal mask: the handler adds nothing to the mask
// (SA_NODEFER, empty handler mask), so a jump out of it leaves the mask the
// computation ran with, and a system call per computation is saved.
int guarded_jump(GuardCtx *c) {
    GuardCtx *volatile vc = c;
    if (sigsetjmp(c->jump, 0) == 0) return guarded_body(vc);
    return after_fault(vc);
}

int guarded_call(zkit_majorobj *major, ThreadSlot *ts, PropAccessP pac, int flags, ErrorFuncP ef) {
    GuardCtx c;
    c.major = major;
    c.tg = &tguard;
    c.ts = ts;
    c.pac = pac;
    c.ps = pac->ps;
    c.flags = flags;
    c.ef = ef;
    c.savedef = ts->errinfo.errfunc;
    c.oldjump = c.tg->jump;
    c.timeout_token = 0;
    c.faults = !(pac->ps->pflags & NOSIGHANDLER);
    c.timed = false;
    c.countfaults = c.counttimed = false;
    c.logged = 0;
    c.redirected = false;
    c.so = 1;
    c.se = 2;
    c.errdepth = zb_error_function_depth();
    c.firstuses = zkit::first_uses_under_way();
    c.computing = c.tg->computing;
    c.rwserial = zb_rw_lock_serial();
    c.textnesting = zbin::nesting;
    c.xdrnesting = zbxdrv::nesting;
    ts->errinfo.errfunc = ef;
    return guarded_jump(&c);
}

// Runs a compiled compute function: 1, 0, or -1 after a fault that left no
// acceptable values.  Nothing between the jump point and the compute
// function holds an object with a destructor.
int compute_compiled(zkit_majorobj *major, ThreadSlot *ts, PropAccessP pac, int flags,
                     ErrorFuncP ef) {
    PropDefinitionP ps = pac->ps;
    if (ts->depth > kMaxDepth) return ZBerror(ef, 106, pname(ps));
    ts->depth++;
    // (read as the other status bits are written: another thread may be
    // caching a decoded value's bit in the same word meanwhile)
    bool logging = !(__atomic_load_n(&ps->pstatus, __ATOMIC_RELAXED) & 0x2u);
    int so = 1, se = 2, logged = 0;
    if (ps->pflags & TRUSTED || !globcontrol.sigguards) {
        if (logging) {
            logged = ZBinitPropCompLog(ps, &so, &se);
            if (!logged) ZBerror(ef, 127, pname(ps));
        }
        int r = call_function(ps, pac, ef) ? 1 : 0;
        if (!r && !ZBhasErrorMessage(-1) && !(flags & 0x1000))
            ZBerror(ef, 49, pname(ps), static_cast<int>(ps->pid));
        if (logged) ZBresetPropCompLog(ps, so, se);
        ts->depth--;
        return r;
    }
    return guarded_call(major, ts, pac, flags, ef);
}

// Script computations fail here; the slot is kept locked while they run.
int compute_script(zkit_majorobj *, ThreadSlot *ts, PropAccessP pac, int flags, ErrorFuncP ef) {
    PropDefinitionP ps = pac->ps;
    if (ts->depth > kMaxDepth) return ZBerror(ef, 106, pname(ps));
    ts->depth++;
    pac_status(pac, 1, PROPORIGIN_DEFAULT, -1);
    ZBsetPacLock(pac, 1);
    int so = 1, se = 2;
    int logged = ZBinitPropCompLog(ps, &so, &se);
    if (!logged) ZBerror(ef, 127, pname(ps));
    int r;
    if (ps->pftype == PF_TCLSCRIPT)
        r = ZBcomputePropWithTclScript(pac);
    else if (ps->pftype == PF_PYTHONSCRIPT)
        r = ZBcomputePropWithPythonScript(pac);
    else
        r = ZBcomputePropWithJavaScript(pac);
    ZBsetPacLock(pac, 0);
    if (!r) {
        if (!ZBhasErrorMessage(-1) && !(flags & 0x1000))
            ZBerror(ef, 49, pname(ps), static_cast<int>(ps->pid));
        if (pac->ctl)
            ZBfreePropSlotValues(pac->ctl, pac->slot, ps, 1, zb10::father_context(pac->ctl), ef);
        pac_status(pac, 0, PROPORIGIN_DEFAULT, -1);
    }
    if (logged) ZBresetPropCompLog(ps, so, se);
    ts->depth--;
    return r ? 1 : 0;
}

// Step 5 of a computation, the statistics that the caller asked for.
__attribute__((noinline)) int asked_stats(PropAccessP pac, int flags) {
    if (flags & 0x100) ZBcomputeMinMax(pac);
    if (flags & 0x400) {
        zkit_propdesc *d = desc_of(pac);
        if (d && !(d->status.nondefvalid && d->status.nonmagicvalid) && !ZBpacGetMagicBits(pac))
            return 0;
    }
    return 1;
}
// (most requests ask for none: no call then)
inline int finish_stats(PropAccessP pac, int flags) {
    return (flags & (0x100 | 0x400)) ? asked_stats(pac, flags) : 1;
}

// Computing a slot (the dispatch on the function type).
int compute(zkit_majorobj *major, ThreadSlot *ts, int tslot, PropAccessP pac, int flags,
            ErrorFuncP ef, time_t start) {
    PropDefinitionP ps = pac->ps;
    // The thread's definition in computation and its depth are the caller's
    // again however this ends: an exception out of a step of the dispatch
    // (a server request's texts, a default value) reaches the entry's
    // handler past the restores below, and a later computation of the
    // thread would take this definition for its own.
    struct Restore {
        ThreadSlot *ts;
        PropDefinitionP cur;
        int depth;
        ~Restore() {
            ts->curprop = cur;
            ts->depth = depth;
        }
    } restore{ts, ts->curprop, ts->depth};
    ts->curprop = ps;
    if ((ts->flags & 1u) && ts->scratch) {
        // the list of computations of a record being written
        size_t len = std::strlen(ts->scratch), add = std::strlen(pname(ps)) + 3;
        char *nt = static_cast<char *>(ZBrealloc(ts->scratch, len + add + 1));
        if (nt) {
            ts->scratch = nt;
            std::snprintf(nt + len, add + 1, "%s{%s ", len ? " " : "", pname(ps));
        }
    }
    pac->flags = static_cast<unsigned long>(flags);
    if (traced(ZB12_TR_PCALC))
        ZBtrace(ZB12_TR_PCALC, "new computation of prop `%s' with parameter set `%s' for %s",
                pname(ps), thread_params(ps), handle_of(major));
    int r = 0;
    bool fault = false, asyncwait = false;
    switch (ps->pftype) {
        case PF_NONE:
        case PF_DISABLED:
            if (!(flags & 0x1000)) ZBerror(ef, 49, pname(ps), static_cast<int>(ps->pid));
            break;
        case PF_DYNC:
            if (blank(ps->computefuncname) || blank(ps->computefuncobjectfile)) {
                ZBerror(ef, 238, pname(ps));
                break;
            }
            if (flags & 0x20) ZBunloadComputeFunction(ps);
            if (!__atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) && !ZBloadComputeFunction(ps, ef)) break;
            [[fallthrough]];
        case PF_C:
        case PF_ALTREPMODULE:
            if (ps->pftype == PF_ALTREPMODULE && blank(ps->paltmodule)) break;
            if (ps->pftype != PF_ALTREPMODULE && !__atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED)) {
                if (!(flags & 0x1000)) ZBerror(ef, 256, pname(ps));
                break;
            }
            if (flags & 0x4000) {
                pac_status(pac, 1, PROPORIGIN_DEFAULT, -1);
                ZBsetPacLock(pac, 1);
                r = ZBstartPropComputationThread(major, pac, flags, ef);
                break;
            }
            r = compute_compiled(major, ts, pac, flags, ef);
            if (r < 0) {
                r = 0;
                fault = true;
            }
            break;
        case PF_TCLSCRIPT:
        case PF_PYTHONSCRIPT:
        case PF_JAVASCRIPT:
            r = compute_script(major, ts, pac, flags, ef);
            break;
        case PF_SYNCSERVER:
            r = ZBlaunchServerComputation(pac);
            break;
        case PF_ASYNCSERVER: {
            // An accepted request leaves the slot waiting for its reply:
            // the value is not there yet, and no second request goes out
            // while the first one's wait lasts.
            zkit_propdesc *d = desc_of(pac);
            if (d && d->status.underway && !d->tid && d->underwayuntil &&
                !zbpsrv::async_expired(d))
                break;
            if (ZBlaunchServerComputation(pac)) asyncwait = true;
            break;
        }
        case PF_MAIL:
            r = ZBsendEmailComputationRequest(pac);
            break;
        case PF_DEFAULT:
            r = 1;
            break;
        default:
            r = ZBerror(ef, 30, "ZBneed", 1);
            break;
    }
    if (!r && (flags & 0x1000) && !fault && !asyncwait) {
        ZBresetError(tslot);
        r = ZBsetPropDefault(pac, 1);
        if (r) pac_status(pac, 1, PROPORIGIN_DEFAULT, 0);
    } else if (r && !(flags & 0x4000)) {
        pac_status(pac, 1, PROPORIGIN_CALC, 0);
        if (!finish_stats(pac, flags)) r = 0;
        register_compute_time(pac, ps, start, pool_of(major));
    }
    if ((ts->flags & 1u) && ts->scratch) {
        size_t len = std::strlen(ts->scratch);
        while (len && std::strchr(" \t\n\r\v\f", ts->scratch[len - 1])) ts->scratch[--len] = 0;
        char *nt = static_cast<char *>(ZBrealloc(ts->scratch, len + 2));
        if (nt) {
            ts->scratch = nt;
            nt[len] = '}';
            nt[len + 1] = 0;
        }
    }
    return r;
}

// The statistics checks of a caller's record.
int stats_checks(PropAccessP pac, int flags) {
    zkit_propdesc *d = desc_of(pac);
    if (!d) return 1;
    if (flags & 0x100) ZBcomputeMinMax(pac);
    if (!d->status.scopevalid && !zb10::scope_can_wait(pac->ps ? pac->ps : d->ps, pac->ctl) &&
        !ZBpacGetScopeBits(pac))
        return 0;
    if ((flags & 0x400) && !(d->status.nondefvalid && d->status.nonmagicvalid) &&
        !ZBpacGetMagicBits(pac))
        return 0;
    return 1;
}


// ---- the fast path ---------------------------------------------------------------
// Most requests find their value valid.  A code on one of an ensemble's own
// lists (ensemble, molecule, atom, bond, ring) is answered here from the
// ensemble's code-to-slot table: resolution, slot, status, return.  Anything
// beyond that (flags that force, check parameters, set defaults or ask for
// statistics, a slot without current scope bits, a computation running in
// another thread, a remembered failure) goes to the general driver, which
// gives the same answer by the long way.

constexpr int kSlowFlags = 0x10 | 0x40 | 0x100 | 0x400 | 0x2000 | 0x8000 | 0x10000;

// 1 when the request was answered (pac, when given, filled as the driver
// fills it), 0 when the general driver must take it.
// The same for a request by definition.
__attribute__((always_inline)) inline int need_fast_ps(PropDefinitionP ps, zkit_majorobj *major,
                                                      int flags, ErrorFuncP ef, PropAccessP pac) {
    if ((flags & kSlowFlags) || (flags & 3) == 3 || !major || major->failure_memory.nused) return 0;
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_slot(ps, major, &ctl);
    if (slot < 0) return 0;
    const zkit_propdesc &d = ctl->propdesc[slot];
    if (!d.status.valid || (d.status.underway && d.tid)) return 0;
    if (!pac) return 1;
    if (!d.status.scopevalid && !zb10::scope_can_wait(ps, ctl)) return 0;
    zb10::fill_found_pac(pac, ctl, slot, ef);
    return 1;
}

__attribute__((always_inline)) inline int need_fast(PropArg prop, zkit_majorobj *major, int flags,
                                                   ErrorFuncP ef, PropAccessP pac) {
    if (!is_code(prop) || prop == 0 || prop >= static_cast<PropArg>(globcontrol.plookuplimit))
        return 0;
    return need_fast_ps(zb10::coded_definition(prop), major, flags, ef, pac);
}

__attribute__((noinline)) int need_ps(PropDefinitionP ps, zkit_majorobj *major, zkit_chemobj *single, int flags,
            ErrorFuncP ef, PropAccessP pac);
int request_failed(ErrorFuncP ef, PropAccessP pac);

}  // namespace

extern "C" {

// ---- failure memory ------------------------------------------------------------

void ZBinitFailureMemory(PropertyFailureMemory *fm) {
    if (fm) std::memset(fm, 0, sizeof *fm);
}

int ZBaddToFailureMemory(PropertyFailureMemory *fm, PropDefinitionP ps, ContextP pool) {
    if (!fm || !ps) return 0;
    if (fm_find(fm, ps) >= 0) return 1;
    if (fm->nused >= fm->nalloc) {
        unsigned n = fm->nalloc ? 2u * fm->nalloc : 4u;
        if (n > 0xFFFFu) return 0;
        auto *h = static_cast<PropDefinitionP *>(ZBcontextMalloc(n * sizeof(PropDefinitionP), pool));
        auto *m = static_cast<uint32_t *>(ZBcontextMalloc(n * sizeof(uint32_t), pool));
        if (!h || !m) {
            if (h) ZBcontextFree(h, pool);
            if (m) ZBcontextFree(m, pool);
            return 0;
        }
        std::memset(m, 0, n * sizeof *m);
        if (fm->nused) {
            std::memcpy(h, fm->history, fm->nused * sizeof *h);
            if (fm->modcounts) std::memcpy(m, fm->modcounts, fm->nused * sizeof *m);
        }
        if (fm->history) ZBcontextFree(fm->history, pool);
        if (fm->modcounts) ZBcontextFree(fm->modcounts, pool);
        fm->history = h;
        fm->modcounts = m;
        fm->nalloc = static_cast<unsigned short>(n);
    }
    fm->history[fm->nused] = ps;
    if (fm->modcounts) fm->modcounts[fm->nused] = 0;
    fm->nused++;
    ZBincrPropRefcount(ps);
    return 1;
}

int ZBremoveFromFailureMemory(PropertyFailureMemory *fm, PropDefinitionP ps) {
    int i = fm_find(fm, ps);
    if (i < 0) return 0;
    fm_remove_at(fm, i);
    return 1;
}

PropertyFailureMemory ZBdupFailureMemory(PropertyFailureMemory *fm, ContextP pool) {
    PropertyFailureMemory copy;
    std::memset(&copy, 0, sizeof copy);
    if (!fm || !fm->nused || !fm->history) return copy;
    auto *h = static_cast<PropDefinitionP *>(ZBcontextMalloc(fm->nused * sizeof(PropDefinitionP), pool));
    auto *m = static_cast<uint32_t *>(ZBcontextMalloc(fm->nused * sizeof(uint32_t), pool));
    if (!h || !m) {
        if (h) ZBcontextFree(h, pool);
        if (m) ZBcontextFree(m, pool);
        return copy;
    }
    std::memcpy(h, fm->history, fm->nused * sizeof *h);
    if (fm->modcounts)
        std::memcpy(m, fm->modcounts, fm->nused * sizeof *m);
    else
        std::memset(m, 0, fm->nused * sizeof *m);
    for (int i = 0; i < fm->nused; i++) ZBincrPropRefcount(h[i]);
    copy.history = h;
    copy.modcounts = m;
    copy.nalloc = copy.nused = fm->nused;
    return copy;
}

void ZBfreeFailureMemory(PropertyFailureMemory *fm, ContextP pool) {
    if (!fm) return;
    for (int i = 0; i < fm->nused; i++) ZBdecrPropRefcount(fm->history[i]);
    if (fm->history) ZBcontextFree(fm->history, pool);
    if (fm->modcounts) ZBcontextFree(fm->modcounts, pool);
    std::memset(fm, 0, sizeof *fm);
}

// ---- interrupts -------------------------------------------------------------------

int ZBinterruptCheck(int skipzero) {
    if (globcontrol.interruptflag) {
        globcontrol.interruptflag = 0;
        return 1;
    }
    int s = ZBgetCurrentThreadComputationSlot(0, skipzero);
    if (s >= 0 && globcontrol.threadslots[s].interrupted) {
        globcontrol.threadslots[s].interrupted = 0;
        return 1;
    }
    return 0;
}

// ---- the driver -----------------------------------------------------------------

}  // extern "C"

namespace {

// A request made while a shutdown is under way, which is about to free the
// definitions, or after it: it fails without reading any, and without an
// error record, as the shutdown frees the threads' error records too.
__attribute__((noinline, cold)) int refused(const char *entry, ErrorFuncP ef, PropAccessP pac) {
    if (pac) ZBinitPac(pac, ef);
    zkit::record_refusal(entry);
    return 0;
}

int unresolved(PropArg prop, zkit_majorobj *major, int flags, ErrorFuncP ef, PropAccessP pac);

// A request the fast path did not answer (kept out of line, so that the fast
// path's frame stays small).
__attribute__((noinline)) int need_slow(PropArg prop, zkit_majorobj *major, int flags,
                                        ErrorFuncP ef, PropAccessP pac) {
    try {
        // (a name not seen before makes a definition; a code was tried on
        // the fast path already)
        PropDefinitionP ps = resolve(prop);
        if (ps) return is_code(prop) ? need_ps(ps, major, nullptr, flags, ef, pac)
                                     : ZBneedPS(ps, major, nullptr, flags, ef, pac);
    } catch (...) {
        return request_failed(ef, pac);
    }
    return unresolved(prop, major, flags, ef, pac);
}

// A request whose property was not found.  A name is looked up once more,
// counting the allocations that fail meanwhile: a lookup short of memory
// (which may have been what lost the name) is error 1, not an unknown
// name, and one that succeeds now is served.
__attribute__((noinline, cold)) int unresolved(PropArg prop, zkit_majorobj *major, int flags,
                                               ErrorFuncP ef, PropAccessP pac) {
    if (!is_code(prop)) {
        try {
            const unsigned failed_before = zkmem::failed_allocations();
            if (PropDefinitionP ps = resolve(prop)) return ZBneedPS(ps, major, nullptr, flags, ef, pac);
            if (zkmem::failed_allocations() != failed_before) {
                if (pac) ZBinitPac(pac, ef);
                return ZBerror(ef, 1);
            }
        } catch (...) {
            return request_failed(ef, pac);
        }
    }
    if (pac) ZBinitPac(pac, ef);
    if (is_code(prop)) return ZBerror(ef, 43, static_cast<long>(prop));
    return ZBerror(ef, 44, reinterpret_cast<const char *>(prop));
}

}  // namespace

extern "C" {

int ZBneed(PropArg prop, zkit_majorobj *major, int flags, ErrorFuncP ef, PropAccessP pac) {
    ComputationEntry entry;
    if (!entry.entered()) return refused("ZBneed", ef, pac);
    if (need_fast(prop, major, flags, ef, pac)) return 1;
    return need_slow(prop, major, flags, ef, pac);
}

int ZBneedPS(PropDefinitionP ps, zkit_majorobj *major, zkit_chemobj *single, int flags,
             ErrorFuncP ef, PropAccessP pac) {
    if (!ps || !major) return 0;
    ComputationEntry entry;
    if (!entry.entered()) return refused("ZBneedPS", ef, pac);
    if (need_fast_ps(ps, major, flags, ef, pac)) return 1;
    try {
        return need_ps(ps, major, single, flags, ef, pac);
    } catch (...) {
        return request_failed(ef, pac);
    }
}

}  // extern "C"

namespace {

// The general driver.
int need_ps(PropDefinitionP ps, zkit_majorobj *major, zkit_chemobj *single, int flags,
            ErrorFuncP ef, PropAccessP pac) {
    time_t start = (ps->pflags & TIMING) ? time(nullptr) : 0;
    PropAccess local;
    bool callers = pac != nullptr;
    if (!pac) {
        pac = &local;
        zb10::clear_pac(pac, ef);
    }
    auto fail = [&]() {
        if (flags & 0x40000) remember_failure(major, ps);
        return 0;
    };
    auto succeed = [&]() {
        ZBremoveFromFailureMemory(&major->failure_memory, ps);
        return 1;
    };
    auto checks = [&]() { return callers ? stats_checks(pac, flags) : 1; };

    // A reaction property asked of an ensemble that belongs to no reaction.
    if (ps->pobjclass == P_REACTION && zb10::is_ensemble(major) &&
        !reinterpret_cast<zkit_ens *>(major)->x) {
        if (!ZBlinkEnsToReaction(reinterpret_cast<zkit_ens *>(major), nullptr, major->context, ef))
            return fail();
    }
    zkit_control *ctl = zb10::find_list(ps, major, 1, ef);
    if (!ctl) {
        ZBinitPac(pac, ef);
        ZBerror(ef, 265);
        return fail();
    }
    int valid = zb10::validity_in_place(ps, major, ef, pac);
    if (!valid && (pac->flags & kThreadFailed)) return fail();
    // (the thread's remembered slot, a library thread's one, read in line)
    int tslot = zkit::remembered_slot();
    if (tslot < 1) tslot = ZBgetCurrentThreadComputationSlot(1, 1);
    if (tslot < 0) {
        ZBerror(ef, 381);
        return fail();
    }
    ThreadSlot *ts = &globcontrol.threadslots[tslot];
    int pt = zb10::thread_data_slot(ps);
    const bool ownpt = pt >= 0;  // (the attach reads the thread's own list)
    if (pt < 0) pt = 0;
    if (valid && (flags & 0x8000)) {
        int c = ZBcheckParameterSet(ps, major, ps->ptdata[pt].parameters, 0, ef, nullptr);
        if (c < 0) return fail();
        if (c == 2) valid = 0;  // not valid after all
        if (c == 0) {
            valid = 0;
            ZBtrace(ZB12_TR_PCALC, "parameter check for valid property %s failed with param set %s",
                    pname(ps), ps->ptdata[pt].parameters ? ps->ptdata[pt].parameters : "");
        }
    }
    if (valid) {
        zkit_propdesc *d = desc_of(pac);
        bool forced = (flags & (0x10 | 0x2000 | 0x10000)) && !(d && d->status.virtualprop);
        if (!forced) {
            if ((flags & 3) == 3) ZBsetPropDefault(pac, 1);
            if (flags & 0x40) for_each_desc(pac, [](zkit_propdesc &x) { x.status.autoupd = 1; });
            if (!checks()) return fail();
            return succeed();
        }
    }
    // Recomputation.
    if (flags & 0x20000) return fail();
    bool nomethod = ps->pftype == PF_NONE || ps->pftype == PF_DISABLED;
    if (nomethod && (flags & 0x80) && blank(ps->keyprop) && blank(ps->pindirect)) return fail();
    if (known_to_fail(major, ps)) return ZBerror(ef, 383, pname(ps));
    if (ps->pflags & AUTOBACKUP) {
        ZBtrace(ZB12_TR_PCALC, "backup of property `%s' for %s", pname(ps), handle_of(major));
        ZBbackupProperty(static_cast<PropArg>(ps->pid), major, ef, nullptr);
    }
    if (ps->pid == kR_TYPE && zb10::is_ensemble(major))
        ZBdestroyRings(reinterpret_cast<zkit_ens *>(major), 0x2000, ef);
    // (a list set up already is what the set-up call would give back)
    if (!ctl->status.setup && !ZBsetupChemobjList(ps->pobjclass, ctl, major, ef)) return fail();
    // Ring construction sets the ring types itself.
    if (ps->pid == kR_TYPE && ZBneedValidPS(ps, major, ef, pac)) return succeed();
    int mode = flags & 3;
    bool defonly = mode == 1 || mode == 3 || ps->pftype == PF_DEFAULT;
    if (!defonly && mode == 2 && (!__atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) || ps->pftype == PF_NONE) &&
        ps->pftype != PF_DYNC && ps->pftype != PF_TCLSCRIPT && ps->pftype != PF_PYTHONSCRIPT &&
        ps->pftype != PF_JAVASCRIPT && ps->pftype != PF_SYNCSERVER &&
        ps->pftype != PF_ASYNCSERVER && ps->pftype != PF_ALTREPMODULE && blank(ps->pindirect))
        defonly = true;
    // A property computed first or computed through another one counts on
    // the thread's nesting depth as a computation does: definitions that
    // need each other in a cycle end at the nesting limit, not in a stack
    // as deep as the cycle is run round.
    auto need_nested = [&](const char *name, int f, ErrorFuncP e) {
        if (ts->depth > kMaxDepth) return ZBerror(e, 106, pname(ps));
        ts->depth++;
        const int r = ZBneed(reinterpret_cast<PropArg>(name), major, f, e, nullptr);
        ts->depth--;
        return r;
    };
    if (!defonly && !blank(ps->pprecompute)) {
        auto each = [&](char *buf) {
            char *save = nullptr;
            for (char *w = strtok_r(buf, " \t\n\r\v\f\xa0,:;", &save); w;
                 w = strtok_r(nullptr, " \t\n\r\v\f\xa0,:;", &save)) {
                // (a name of the definition itself is passed over: computing
                // it first would compute it again inside, down to the
                // nesting limit)
                if (ZBgetPropDefinition(reinterpret_cast<PropArg>(w), 2) == ps) continue;
                ZBtrace(ZB12_TR_PCALC, "attempt to precompute property %s for future computation of %s",
                        w, pname(ps));
                need_nested(w, 0, nullptr);
            }
        };
        char buf[1024];
        const int n = std::snprintf(buf, sizeof buf, "%s", ps->pprecompute);
        if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
            each(buf);
        } else {
            // (a longer list is read whole from a copy of its own)
            std::string list(ps->pprecompute);
            each(list.data());
        }
    }
    int attached = 0;  // 1: the attach claimed a new run, 2: it reused the slot
    // The atom ranking stores every atom's cell (the null value with its
    // rank: what the fill of an integer default and the rank's store would
    // leave) before its slot turns valid, and a failed ranking leaves the
    // slot not valid: the attach's default fill of those cells, a walk over
    // every atom, is left out when that computation runs next.  Any other
    // way of making the slot valid below fills them first.
    const bool fill_left = !defonly && !(flags & 0x4000) && ps->pftype == PF_C &&
                           __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) == ZBgetA_SMILES_RANK &&
                           ps->pobjclass == P_ATOM && ps->pvtype == P_INT &&
                           blank(ps->keyprop) && blank(ps->pindirect) && !zb10::father_values(ctl);
    auto attach = [&](bool fill = true) {
        int af = (flags & 0x4000) || !fill ? 0 : ATTACH_SETDEFAULT;
        if (flags & 0x10000) af |= ATTACH_INSTANCE;
        attached = ZBattachPropPS(ps, major, af, ef, pac);
        if (!attached) {
            ZBtrace(ZB12_TR_PCALC, "property attachment FAILED for property %s", pname(ps));
            return false;
        }
        return true;
    };
    auto default_fill = [&]() {
        ZBresetError(tslot);
        if (!attach()) return 0;
        pac_status(pac, 1, PROPORIGIN_DEFAULT, -1);
        if (!finish_stats(pac, flags)) return 0;
        register_compute_time(pac, ps, start, pool_of(major));
        return 1;
    };
    if (!blank(ps->pindirect) && !defonly) {
        const char *ind = ps->pindirect;
        PropDefinitionP ips = resolve(reinterpret_cast<PropArg>(ind));
        int v = ZBneedValid(reinterpret_cast<PropArg>(ind), major, ef, nullptr);
        ZBtrace(ZB12_TR_PCALC,
                v ? "indirect computation via %s, is valid, force recomputation"
                  : "indirect computation via %s, is not valid, normal computation",
                ind);
        int r = need_nested(ind, v ? 0x10 : 0, ef);
        if (!r) {
            if (flags & 0x40000) remember_failure(major, ps);
            if (!(flags & 0x1000)) return 0;
            if (!default_fill()) return 0;
        }
        if (ZBneedValidPS(ps, major, ef, pac)) return succeed();
        ZBerror(ef, 239, ips ? pname(ips) : ind, ips ? static_cast<int>(ips->pid) : 0, pname(ps));
        if (flags & 0x40000) remember_failure(major, ps);
        if (!(flags & 0x1000)) return 0;
        if (!default_fill()) return 0;
        return succeed();
    }
    if (valid && (flags & 0x2000) && single) {
        zkit_control *sl = single->control;
        if (sl && zb10::class_code(sl) == static_cast<int>(ps->pobjclass)) {
            PropValue *c = zb10::cell(single, pac->slot);
            if (c) ZBsetPropValueToDefault(c, ps, zb10::father_context(sl), ef);
        }
        pac->localcp = single;
    } else {
        if (!valid && !defonly && nomethod && blank(ps->keyprop) && !(flags & 0x1000)) {
            ZBerror(ef, 238, pname(ps));
            return fail();
        }
        if (!attach(!fill_left)) return fail();
    }
    // Prepare the slot.  A run the attach has just claimed for this
    // definition has its filter results and scope reset already, and fresh
    // metadata with the thread's list when that is the one in force here.
    ContextP pool = zb10::father_context(pac->ctl);
    const char *params = ps->ptdata[pt].parameters;
    const bool fresh = attached == 1 && pac->ps == ps;
    const bool samelist = attached && ownpt && pac->ps == ps && (params || !ps->parameters);
    if (!fresh) ZBpacResetFilters(pac, 1);
    for_each_desc(pac, [&](zkit_propdesc &d) {
        d.status.mark = 0;
        if (!samelist) zb10::reset_metadata(&d.metadata, params, pool);
        if (flags & 0x40) d.status.autoupd = 1;
    });
    zkit_propdesc *d = desc_of(pac);
    // (a fill left out above is made before values are read by key)
    if (fill_left && d && d->status.keyvalid && !ZBsetPropDefault(pac, attached == 2 ? 1 : 0)) {
        free_params(pac, pool);
        return fail();
    }
    if ((!blank(ps->keyprop) || (d && d->status.keyvalid)) && ZBgetDataViaKey(pac)) {
        pac_status(pac, 1, PROPORIGIN_FILE, 0);
        if (!checks()) {
            free_params(pac, pool);
            return fail();
        }
        register_compute_time(pac, ps, start, pool_of(major));
        return succeed();
    }
    if (pac->ctl->n == 0 && pac->ctl->status.setup &&
        !(pac->ctl->typedata && (pac->ctl->typedata->flags & OBJCLASS_EMPTYCALC))) {
        pac_status(pac, 1, PROPORIGIN_EMPTY, -1);
        register_compute_time(pac, ps, start, pool_of(major));
        return succeed();
    }
    if (!zb10::scope_can_wait(ps, pac->ctl) && !ZBpacGetScopeBits(pac)) {
        free_params(pac, pool);
        return fail();
    }
    if (defonly) {
        pac_status(pac, 1, PROPORIGIN_DEFAULT, -1);
        if (!finish_stats(pac, flags)) {
            free_params(pac, pool);
            return fail();
        }
        return succeed();
    }
    int r = compute(major, ts, tslot, pac, flags, ef, start);
    if (!r) {
        free_params(pac, pool);
        return fail();
    }
    return succeed();
}

// A C++ exception out of the driver's own steps (the containers of the list
// set-up, the default values or the log's file name; the compute function has
// a guard of its own) ends the request here as a failure, error 1 for want of
// memory, and 30 naming the entry otherwise: past this point it would reach a
// host written in C.
__attribute__((noinline, cold)) int request_failed(ErrorFuncP ef, PropAccessP pac) {
    if (pac) ZBinitPac(pac, ef);
    zkit::report_exception("ZBneed", ef);
    return 0;
}

}  // namespace

extern "C" {

int ZBneedMulti(zkit_majorobj *major, ErrorFuncP ef, ...) {
    struct Triple {
        PropArg prop;
        int flags;
        PropAccessP pac;
        PropAccess local;
    };
    // Each request has its own record, so that nested requests (a compute
    // function asking for several properties) do not share them.  The usual
    // few requests take their records from the stack, read in one pass.
    constexpr int kOnStack = 8;
    Triple onstack[kOnStack];
    auto take = [&](Triple &r, va_list &ap) {
        r.prop = va_arg(ap, PropArg);
        if (!r.prop) return false;
        r.flags = va_arg(ap, int);
        PropAccessP pac = va_arg(ap, PropAccessP);
        r.pac = pac ? pac : &r.local;
        if (!pac) zb10::clear_pac(&r.local, ef);
        return true;
    };
    ComputationEntry entry;
    int n = 0;
    va_list ap;
    va_start(ap, ef);
    for (;;) {
        if (n < kOnStack) {
            if (!take(onstack[n], ap)) break;
        } else {
            // (past the stack's room the requests are only counted here)
            if (!va_arg(ap, PropArg)) break;
            (void)va_arg(ap, int);
            (void)va_arg(ap, PropAccessP);
        }
        n++;
    }
    va_end(ap);
    if (!n) return 1;
    const bool in = entry.entered();
    Triple *t = onstack;
    if (in && n > kOnStack) t = static_cast<Triple *>(ZBmalloc(static_cast<size_t>(n) * sizeof(Triple)));
    if (!in || !t) {
        // every request's record is made empty, those past the stack's room
        // read from the list again
        for (int i = 0; i < n && i < kOnStack; i++) ZBinitPac(onstack[i].pac, ef);
        if (n > kOnStack) {
            va_start(ap, ef);
            for (int i = 0; i < n; i++) {
                (void)va_arg(ap, PropArg);
                (void)va_arg(ap, int);
                PropAccessP pac = va_arg(ap, PropAccessP);
                if (i >= kOnStack) ZBinitPac(pac, ef);
            }
            va_end(ap);
        }
        return in ? ZBerror(ef, 1) : refused("ZBneedMulti", ef, nullptr);
    }
    if (n > kOnStack) {
        va_start(ap, ef);
        for (int i = 0; i < n; i++) take(t[i], ap);
        va_end(ap);
    }
    auto release = [&]() {
        if (t != onstack) ZBfree(t);
    };
    uint32_t max = __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE);
    auto failed = [&](int i, int pass) {
        char num[32];
        const char *nm;
        PropArg limit = pass == 1 ? 1000 : static_cast<PropArg>(max) + 1000;
        if (t[i].pac->ps && t[i].pac->ps->author.itemname)
            nm = t[i].pac->ps->author.itemname;
        else if (t[i].prop > limit && !is_code(t[i].prop))
            nm = reinterpret_cast<const char *>(t[i].prop);
        else {
            std::snprintf(num, sizeof num, "#%lu", static_cast<unsigned long>(t[i].prop));
            nm = num;
        }
        ZBtrace(ZB12_TR_PCALC,
                pass == 1 ? "prop %s failed in ZBneedMulti"
                          : "property computation %s failed in ZBneedMulti",
                nm);
        for (int k = i + 1; k < n; k++) ZBinitPac(t[k].pac, ef);
        release();
        return 0;
    };
    // A later request can leave an earlier one's values not valid: all are
    // checked again, unless every one was answered from a valid slot
    // (nothing was computed, so nothing changed).
    bool computed = false;
    for (int i = 0; i < n; i++) {
        if (need_fast(t[i].prop, major, t[i].flags, ef, t[i].pac)) continue;
        computed = true;
        if (!need_slow(t[i].prop, major, t[i].flags, ef, t[i].pac)) return failed(i, 1);
    }
    for (int i = 0; computed && i < n; i++) {
        PropAccessP pac = t[i].pac;
        if (pac->ps) {
            zkit_propdesc *d = desc_of(pac);
            if (d && d->ps == pac->ps && d->status.valid) continue;
        }
        if (!ZBneed(t[i].prop, major, t[i].flags, ef, pac)) return failed(i, 2);
    }
    release();
    return 1;
}

int ZBgetLabelPacOfChemobjList(zkit_control *ctl, ErrorFuncP ef, PropAccessP pac) {
    if (!ctl || !ctl->typedata || !ctl->typedata->keyprop) {
        if (pac) ZBinitPac(pac, ef);
        return 0;
    }
    return ZBneed(static_cast<PropArg>(ctl->typedata->keyprop), ctl->father, 2, ef, pac);
}

}  // extern "C"

unsigned zb10::guard_jumps() { return tguard.jumps; }

bool zkit::close_computations(long wait_ms, int *running) {
    const int own = tguard.computing;
    // Certain to be refused (a shutdown from inside a computation, or one
    // that does not wait while computations are under way): the way stays
    // open, so that other threads' calls made meanwhile are not turned away.
    if (own != 0 || wait_ms <= 0) {
        const int under_way = computations.sum();
        if (own != 0 || under_way != 0) {
            if (running) *running = under_way;
            return false;
        }
    }
    const bool wait = wait_ms > 0;
    computations.closed.store(wait ? kWayWaiting : kWayClosed, std::memory_order_seq_cst);
    int n = computations.sum();
    if (wait) {
        // polled: computations are short, and the wait happens once.  Up to
        // a deadline on the clock: a sleep takes longer than it asks for,
        // and a count of sleeps would wait a good deal longer than wait_ms.
        struct timespec now, end, step = {0, 200000};
        clock_gettime(CLOCK_MONOTONIC, &end);
        end.tv_sec += wait_ms / 1000;
        end.tv_nsec += (wait_ms % 1000) * 1000000L;
        if (end.tv_nsec >= 1000000000L) end.tv_sec++, end.tv_nsec -= 1000000000L;
        for (;;) {
            if (n == 0) {
                // Closed to all, and counted again: a destruction that got
                // in meanwhile is seen (or sees the way closed) and waited for.
                computations.closed.store(kWayClosed, std::memory_order_seq_cst);
                n = computations.sum();
                if (n == 0) break;
                computations.closed.store(kWayWaiting, std::memory_order_seq_cst);
            }
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec)) break;
            nanosleep(&step, nullptr);
            n = computations.sum();
        }
        computations.closed.store(kWayClosed, std::memory_order_seq_cst);
    }
    if (running) *running = n;
    if (n != 0) return false;
    computations.closer.store(&tguard, std::memory_order_relaxed);
    return true;
}

const void *zkit::current_jump_point() noexcept { return tguard.jump; }

bool zkit::computing_here() { return (tguard.computing & ~kCounting) > 0; }

void zkit::seal_computations() { computations.closer.store(nullptr, std::memory_order_relaxed); }

bool zkit::enter_computation(bool destruction) {
    ComputationEntry entry(destruction);
    if (!entry.entered()) return false;
    entry.in = false;  // (counted out by leave_computation)
    return true;
}

void zkit::leave_computation() {
    ThreadGuard *tg = &tguard;
    const int n = tg->computing - 1;
    tg->computing = n + kCounting;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    own_count(tg).fetch_sub(1, std::memory_order_release);
    counted_to(tg, n);
    if (n == 0 && tg->held) give_back_held(tg);
}

void zkit::open_computations() {
    computations.closer.store(nullptr, std::memory_order_relaxed);
    computations.closed.store(kWayOpen, std::memory_order_seq_cst);
}
