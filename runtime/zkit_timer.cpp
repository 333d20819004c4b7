// Multiplexed timeouts and interrupts.
//
// Any number of timeouts share two clocks: every timeout is an event in one
// queue sorted by expiry, and each kind (real time, process CPU time) has
// one POSIX timer armed for the kind's earliest event.  The timers notify in
// thread context, never through a signal handler: the notification takes
// the queue mutex and delivers the due events (counter, signal to the thread
// that asked, callback) and re-arms the timer for the next one.  So adding
// or cancelling a timeout never races a handler that reshapes the queue, and
// SIGALRM and SIGVTALRM stay the host's.
//
// Beside the queue, the classic alarm clock (SIGALRM) drives a process-wide
// interrupt flag for callers that ask for it.
#include "runtime/zkit_timer_int.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "runtime/zkit_once_int.h"
#include "runtime/zkit_threads_int.h"
#include "zkit_core.h"
#include "zkit_malloc.h"

extern "C" {
TimerData timerdata = {
    .nexttoken = 1,
    .count = 0,
    .capacity = 0,
    .events = nullptr,
    .mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
    .timers = {},
    .created = {0, 0},
};
}

namespace {

constexpr uint32_t trace_time = 0x4000000;  // the TIME trace area
constexpr uint32_t trace_init = 0x4;        // the INIT trace area

const char *kind_name(int kind) { return kind == ZB_TIMER_REAL ? "real" : "virtual"; }

clockid_t kind_clock(int kind) { return kind == ZB_TIMER_REAL ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID; }

struct timeval now_on(int kind) {
    struct timespec ts;
    clock_gettime(kind_clock(kind), &ts);
    struct timeval tv;
    tv.tv_sec = ts.tv_sec;
    tv.tv_usec = ts.tv_nsec / 1000;
    return tv;
}

int compare(const struct timeval &a, const struct timeval &b) {
    if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
    if (a.tv_usec != b.tv_usec) return a.tv_usec < b.tv_usec ? -1 : 1;
    return 0;
}

// Holds the queue mutex with the calling thread's signals blocked, so that
// a handler that leaves by a jump (as a computation time-out does) can never
// abandon the queue half-changed with its mutex held.
class QueueLock {
  public:
    QueueLock() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
        pthread_mutex_lock(&timerdata.mutex);
    }
    ~QueueLock() {
        pthread_mutex_unlock(&timerdata.mutex);
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    QueueLock(const QueueLock &) = delete;
    QueueLock &operator=(const QueueLock &) = delete;

  private:
    sigset_t saved_;
};

int next_event(int kind, int from) {
    for (int i = from < 0 ? 0 : from; i < timerdata.count; ++i)
        if (timerdata.events[i].kind == kind) return i;
    return -1;
}

void notify(union sigval sv);

#if defined(__SANITIZE_THREAD__)
// Under the thread sanitizer the timers cannot notify through SIGEV_THREAD:
// the C library runs those notifications on a helper thread (and threads it
// starts from there) created with its internal thread creation, which the
// sanitizer does not intercept, so the first allocation on the helper finds
// no sanitizer state for its thread and the process crashes.  There each
// timer signals instead one delivery thread of the timer's own, started with
// pthread_create (which the sanitizer follows) with every signal blocked; it
// takes the signal with sigwaitinfo and delivers as the notification does.
// The signal is directed at that thread alone, so no other thread or
// disposition of the host ever sees it.
// (started by the first timer made, under the queue mutex)
std::atomic<pid_t> delivery_tid{0};  // 0 until the thread runs, -1 when it could not start

int delivery_signal() { return SIGRTMAX; }

void *delivery_loop(void *) {
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, delivery_signal());
    delivery_tid.store(gettid(), std::memory_order_release);
    delivery_tid.notify_all();
    for (;;) {
        siginfo_t si;
        if (sigwaitinfo(&wanted, &si) == delivery_signal()) notify(si.si_value);
    }
    return nullptr;
}

void start_delivery_thread() {
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);  // inherited by the new thread
    pthread_attr_t attr;
    pthread_t th;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&th, &attr, delivery_loop, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!started) {
        delivery_tid.store(-1, std::memory_order_release);
        return;
    }
    delivery_tid.wait(0, std::memory_order_acquire);
}

// The notification of a new timer of `kind`: false when there is no
// delivery thread.
bool notification(int kind, struct sigevent &sev) {
    if (delivery_tid.load(std::memory_order_acquire) == 0) start_delivery_thread();
    pid_t tid = delivery_tid.load(std::memory_order_acquire);
    if (tid <= 0) return false;
    sev.sigev_notify = SIGEV_THREAD_ID;
    sev.sigev_signo = delivery_signal();
    sev._sigev_un._tid = tid;
    sev.sigev_value.sival_int = kind;
    return true;
}
#else
// The notification of a new timer of `kind`: a call of notify in thread
// context.
bool notification(int kind, struct sigevent &sev) {
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_notify_function = notify;
    sev.sigev_value.sival_int = kind;
    return true;
}
#endif

// Whole seconds from now until `expiry` on the kind's clock (for traces).
int secs_until(int kind, const struct timeval &expiry) {
    struct timeval now = now_on(kind), left;
    ZBsubtractTimeValue(&left, &expiry, &now, 1);
    return static_cast<int>(left.tv_sec);
}

// Arms the kind's timer for `expiry` (absolute, on the kind's clock).
int arm(int kind, const struct timeval &expiry) {
    if (!timerdata.created[kind]) {
        struct sigevent sev;
        memset(&sev, 0, sizeof sev);
        if (!notification(kind, sev)) return 0;
        if (timer_create(kind_clock(kind), &sev, &timerdata.timers[kind]) != 0) return 0;
        timerdata.created[kind] = 1;
    }
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_value.tv_sec = expiry.tv_sec;
    its.it_value.tv_nsec = expiry.tv_usec * 1000L;
    if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;  // 0 would disarm
    return timer_settime(timerdata.timers[kind], TIMER_ABSTIME, &its, nullptr) == 0 ? 1 : 0;
}

void disarm(int kind) {
    if (!timerdata.created[kind]) return;
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    timer_settime(timerdata.timers[kind], 0, &its, nullptr);
}

int find_token(int token) {
    for (int i = 0; i < timerdata.count; ++i)
        if (timerdata.events[i].token == token) return i;
    return -1;
}

// The token of a new event: the next one, from 1 up to INT_MAX and then
// from 1 again, passing over any still held by a queued event (tokens stay
// positive, which callers take for success, and never name two events).
int take_token() {
    int token = timerdata.nexttoken;
    for (;;) {
        if (token <= 0) token = 1;
        if (find_token(token) < 0) break;
        token = token == INT_MAX ? 1 : token + 1;
    }
    timerdata.nexttoken = token == INT_MAX ? 1 : token + 1;
    return token;
}

// Removes event `idx`; when it was the first of its kind, the kind's timer
// is re-armed for the next event of the kind or stopped.
void remove_event(int idx) {
    int kind = timerdata.events[idx].kind;
    bool first = next_event(kind, 0) == idx;
    memmove(&timerdata.events[idx], &timerdata.events[idx + 1],
            sizeof(TimerEvent) * static_cast<size_t>(timerdata.count - idx - 1));
    --timerdata.count;
    memset(&timerdata.events[timerdata.count], 0, sizeof(TimerEvent));
    if (!first) return;
    int next = next_event(kind, 0);
    if (next >= 0) {
        const TimerEvent &ev = timerdata.events[next];
        ZBtrace(trace_time, 0, "next token to expire is %d", ev.token);
        arm(kind, ev.expiry);
        ZBtrace(trace_time, 0, "restart itimer with %d secs", secs_until(kind, ev.expiry));
    } else {
        ZBtrace(trace_time, 0, "no more events in queue");
        disarm(kind);
        ZBtrace(trace_time, 0, "halt itimer");
    }
}

void drop_all_events() {
    ZBfree(timerdata.events);
    timerdata.events = nullptr;
    timerdata.count = 0;
    timerdata.capacity = 0;
}

// Taken by each delivery around its events (recursive: a callback may call
// a handler).
pthread_mutex_t delivery_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// A forked child has none of the parent's timers (the C library's timers are
// not inherited, nor is any thread but the one that forked), so it starts
// with an empty queue and makes timers of its own when it adds an event.
// The queue's block is kept for the child's events; one that another thread
// was changing as the process forked (it may be half replaced) is left as it
// lies.  Nothing is freed here (the allocator's child steps run before this
// one, but a half replaced block is not safe to free).  The mutex, recorded as held by a thread the child does not
// have, starts afresh.
void forget_timers_in_child() {
    const bool changing = timerdata.mutex.__data.__owner != 0;
    pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    memcpy(static_cast<void *>(&timerdata.mutex), &fresh, sizeof fresh);
    memcpy(static_cast<void *>(&delivery_mutex), &fresh, sizeof fresh);  // (a delivery's thread is gone too)
    if (changing) {
        timerdata.events = nullptr;
        timerdata.capacity = 0;
    }
    timerdata.count = 0;
    timerdata.created[0] = timerdata.created[1] = 0;
#if defined(__SANITIZE_THREAD__)
    delivery_tid.store(0, std::memory_order_relaxed);
#endif
}
[[maybe_unused]] const bool fork_steps = zkit::add_fork_steps(zkit::kForkTimers, {nullptr, nullptr, forget_timers_in_child});

// Delivers the due events of `kind`, earliest first.  A notification that
// arrives for an event cancelled meanwhile finds the next one not yet due
// and only re-arms the timer.  A callback is the host's code: it runs with
// the queue mutex free (it may wait for a thread that adds or cancels a
// timeout), except after a CPU-time event that also signals its thread,
// whose signal follows the callback and needs the thread kept from ending
// until it is sent.  Deliveries (the timer's notifications may overlap) take
// turns on a mutex of their own, so that the callbacks still come one at a
// time, earliest first; adding and cancelling never wait for it.
void deliver(int kind) {
    const int sig = kind == ZB_TIMER_REAL ? SIGALRM : SIGVTALRM;
    pthread_mutex_lock(&delivery_mutex);
    struct Unlock {
        ~Unlock() { pthread_mutex_unlock(&delivery_mutex); }
    } unlock;
    for (;;) {
        ZBtimerCallback callback = nullptr;
        {
            QueueLock guard;
            int idx = next_event(kind, 0);
            if (idx < 0) return;
            TimerEvent ev = timerdata.events[idx];
            struct timeval now = now_on(kind);
            if (compare(ev.expiry, now) > 0) {
                arm(kind, ev.expiry);
                return;
            }
            if (kind == ZB_TIMER_REAL)
                ZBtrace(trace_time, 0, "real timer timeout token %d ms %d", ev.token, ev.ms);
            else
                ZBtrace(trace_time, 0, "virtual timer timeout token %d %d ms", ev.token, ev.ms);
            if (ev.counter) __atomic_fetch_add(ev.counter, 1, __ATOMIC_SEQ_CST);
            remove_event(idx);
            // The event's thread cannot have ended while the mutex is held:
            // its exit hook drops its events under this mutex first.
            if (kind == ZB_TIMER_REAL) {
                if (ev.signal != -1) pthread_kill(ev.thread, ev.signal);
            } else if (ev.signal != -1) {
                if (ev.callback) ev.callback(sig);
                pthread_kill(ev.thread, ev.signal);
                continue;
            }
            callback = ev.callback;
        }
        if (callback) callback(sig);
    }
}

void notify(union sigval sv) {
    if (sv.sival_int == ZB_TIMER_REAL)
        ZBrtimerHandler(SIGALRM);
    else
        ZBvtimerHandler(SIGVTALRM);
}

// The SIGALRM disposition found by the first classic alarm call, restored
// when a caller hands SIGALRM "back to the timer", which no longer uses it.
struct sigaction host_alarm_action;
int host_alarm_saved = 0;
pthread_mutex_t alarm_mutex = PTHREAD_MUTEX_INITIALIZER;
// (its holders call nothing under it, so the forking thread never holds it:
// a child starts it free, whichever other thread held it)
[[maybe_unused]] const bool alarm_fork_steps = zkit::add_fork_steps(
    zkit::kForkAlarm, {nullptr, nullptr, [] { pthread_mutex_init(&alarm_mutex, nullptr); }});

ZBsignalHandler set_alarm_handler(ZBsignalHandler handler) {
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler ? handler : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    pthread_mutex_lock(&alarm_mutex);
    sigaction(SIGALRM, &sa, &old);
    if (!host_alarm_saved) {
        host_alarm_action = old;
        host_alarm_saved = 1;
    }
    pthread_mutex_unlock(&alarm_mutex);
    return (old.sa_flags & SA_SIGINFO) ? nullptr : old.sa_handler;
}

}  // namespace

extern "C" {

void zb_timer_drop_thread_events(pthread_t tid) {
    QueueLock guard;
    for (int i = timerdata.count - 1; i >= 0; --i)
        if (pthread_equal(timerdata.events[i].thread, tid)) remove_event(i);
}

void ZBinitMultiTimer(void) {
    QueueLock guard;
    for (int kind = 0; kind < 2; ++kind) disarm(kind);
    drop_all_events();
    timerdata.nexttoken = 1;
    ZBtrace(trace_init, 0, "init multi-timer");
}

int ZBaddTimeout(int kind, int ms, int *counter, int signal, ZBtimerCallback callback, ErrorFuncP ef) {
    if (kind != ZB_TIMER_REAL && kind != ZB_TIMER_CPU) {
        char txt[16];
        snprintf(txt, sizeof txt, "%d", kind);
        return ZBerror(ef, 459, "timer kind", txt) - 1;
    }
    if (ms < 0) ms = 0;
    struct timeval delay = {ms / 1000, (ms % 1000) * 1000};
    struct timeval now = now_on(kind), expiry;
    ZBaddTimeValue(&expiry, &now, &delay);

    QueueLock guard;
    int pos = 0;
    for (; pos < timerdata.count; ++pos) {
        int c = compare(timerdata.events[pos].expiry, expiry);
        if (c > 0) break;
        if (c == 0) {
            static const struct timeval one_us = {0, 1};
            ZBaddTimeValue(&expiry, &expiry, &one_us);
        }
    }
    if (timerdata.count == timerdata.capacity) {
        int cap = timerdata.capacity * 2 < 32 ? 32 : timerdata.capacity * 2;
        TimerEvent *grown =
            static_cast<TimerEvent *>(ZBrealloc(timerdata.events, sizeof(TimerEvent) * static_cast<size_t>(cap)));
        if (!grown) return ZBerror(ef, 489, timerdata.count) - 1;
        timerdata.events = grown;
        timerdata.capacity = cap;
    }
    int first_same = next_event(kind, 0);
    memmove(&timerdata.events[pos + 1], &timerdata.events[pos],
            sizeof(TimerEvent) * static_cast<size_t>(timerdata.count - pos));
    TimerEvent &ev = timerdata.events[pos];
    ev.token = take_token();
    ev.counter = counter;
    ev.callback = callback;
    ev.expiry = expiry;
    ev.ms = ms;
    ev.signal = signal;
    ev.kind = kind;
    ev.thread = pthread_self();
    ++timerdata.count;
    int token = ev.token;
    zb_arm_thread_exit_hook();  // the thread's events go when it ends
    ZBtrace(trace_time, 0, "add %s timeout token %d to be delivered in %d ms in slot %d", kind_name(kind), token,
            ms, pos);
    if (first_same >= 0 && first_same < pos) return token;  // the kind's timer already runs
    if (!arm(kind, expiry)) {
        remove_event(pos);
        return ZBerror(ef, 489, timerdata.count) - 1;
    }
    ZBtrace(trace_time, 0, "start %s itimer with %d secs", kind_name(kind), secs_until(kind, expiry));
    return token;
}

int ZBcancelTimeout(int token) {
    if (token <= 0) return 0;
    QueueLock guard;
    int idx = find_token(token);
    if (idx < 0) return 0;
    ZBtrace(trace_time, 0, "cancel timer token %d slot %d", token, idx);
    remove_event(idx);
    return 1;
}

void ZBrtimerHandler(int) { deliver(ZB_TIMER_REAL); }

void ZBvtimerHandler(int) { deliver(ZB_TIMER_CPU); }

void ZBshutdownMultiTimer(void) {
    QueueLock guard;
    for (int kind = 0; kind < 2; ++kind) {
        if (timerdata.created[kind]) timer_delete(timerdata.timers[kind]);
        timerdata.created[kind] = 0;
    }
    drop_all_events();
}

void ZBsubtractTimeValue(struct timeval *result, const struct timeval *a, const struct timeval *b, int atleastone) {
    long sec = a->tv_sec - b->tv_sec;
    long usec = a->tv_usec - b->tv_usec;
    while (usec < 0) {
        usec += 1000000;
        --sec;
    }
    while (usec >= 1000000) {
        usec -= 1000000;
        ++sec;
    }
    if (atleastone && (sec < 0 || (sec == 0 && usec == 0))) {
        sec = 0;
        usec = 1;
    }
    result->tv_sec = sec;
    result->tv_usec = usec;
}

void ZBaddTimeValue(struct timeval *result, const struct timeval *a, const struct timeval *b) {
    long sec = a->tv_sec + b->tv_sec;
    long usec = a->tv_usec + b->tv_usec;
    while (usec >= 1000000) {
        usec -= 1000000;
        ++sec;
    }
    result->tv_sec = sec;
    result->tv_usec = usec;
}

int ZBfindNextEvent(int kind, int from) {
    QueueLock guard;
    return next_event(kind, from);
}

/* ---- interrupts on the classic alarm clock --------------------------------------- */

void ZBsetInterruptFlag(int) { globcontrol.interruptflag = 1; }

ZBsignalHandler ZBsetInterruptTimeout(int secs) {
    globcontrol.interruptflag = 0;
    if (secs <= 0) {
        alarm(0);
        return nullptr;
    }
    ZBtrace(trace_time, 0, "set timeout to %d secs", secs);
    return ZBalarm(static_cast<unsigned int>(secs), ZBsetInterruptFlag, nullptr, nullptr);
}

int ZBlinkSignalToTimeout(int sig, int on) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on ? ZBsetInterruptFlag : SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
    return 1;
}

int ZBresetInterruptTimeout(ZBsignalHandler handler) {
    alarm(0);
    if (handler == ZBrtimerHandler || handler == ZBvtimerHandler) {
        // The queue does not use SIGALRM: give it back to whoever had it.
        pthread_mutex_lock(&alarm_mutex);
        if (host_alarm_saved) sigaction(SIGALRM, &host_alarm_action, nullptr);
        pthread_mutex_unlock(&alarm_mutex);
    } else if (handler) {
        set_alarm_handler(handler);
    }
    ZBtrace(trace_time, 0, "reset alarm clock");
    return globcontrol.interruptflag;
}

ZBsignalHandler ZBalarm(unsigned int secs, ZBsignalHandler onhandler, ZBsignalHandler offhandler,
                        unsigned int *oldsecs) {
    ZBtrace(trace_time, 0, "set classic alarm %u secs", secs);
    ZBsignalHandler old = set_alarm_handler(secs ? onhandler : offhandler);
    unsigned int left = alarm(secs);
    if (oldsecs) *oldsecs = left;
    return old;
}

}  // extern "C"
