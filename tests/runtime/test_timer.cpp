// Multiplexed timeouts: queue order, firing on the real-time and CPU-time
// clocks, cancelling, signals to the adding thread, the host's SIGALRM left
// alone, time arithmetic, the classic interrupt alarm, a forked child's own
// timers, and a queue kept intact by threads adding and cancelling while
// events fire.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/zkit_timer_int.h"
#include "zorbek.h"

namespace {

using namespace std::chrono_literals;

int load(const int &c) { return __atomic_load_n(&c, __ATOMIC_SEQ_CST); }

// Waits (up to `limit`) until `done` holds.
template <typename F>
bool wait_for(F done, std::chrono::milliseconds limit = 3000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Checks the queue invariant: ascending, pairwise distinct expiries.
bool queue_sorted() {
    pthread_mutex_lock(&timerdata.mutex);
    bool ok = timerdata.count >= 0 && timerdata.count <= timerdata.capacity;
    for (int i = 1; ok && i < timerdata.count; ++i) {
        const timeval &a = timerdata.events[i - 1].expiry, &b = timerdata.events[i].expiry;
        ok = a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
    }
    pthread_mutex_unlock(&timerdata.mutex);
    return ok;
}

// The queue's length and its first event's token (0 when empty), read under
// the queue mutex: an event's counter is raised before the delivering thread
// takes the event off the queue.
std::pair<int, int> queue_head() {
    pthread_mutex_lock(&timerdata.mutex);
    std::pair<int, int> head{timerdata.count, timerdata.count > 0 ? timerdata.events[0].token : 0};
    pthread_mutex_unlock(&timerdata.mutex);
    return head;
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override { ZBinitMultiTimer(); }
    void TearDown() override { ZBshutdownMultiTimer(); }
};

TEST(TimeValues, Arithmetic) {
    struct Case {
        timeval a, b;
        int atleastone;
        timeval diff;
    };
    const Case subtract[] = {
        {{5, 0}, {5, 0}, 1, {0, 1}},      {{5, 0}, {5, 0}, 0, {0, 0}},
        {{5, 100}, {4, 200}, 0, {0, 999900}}, {{4, 0}, {5, 0}, 1, {0, 1}},
        {{4, 0}, {5, 0}, 0, {-1, 0}},     {{10, 500000}, {3, 250000}, 1, {7, 250000}},
    };
    for (const Case &c : subtract) {
        timeval r;
        ZBsubtractTimeValue(&r, &c.a, &c.b, c.atleastone);
        EXPECT_EQ(r.tv_sec, c.diff.tv_sec);
        EXPECT_EQ(r.tv_usec, c.diff.tv_usec);
    }
    const timeval add[][3] = {
        {{1, 600000}, {0, 500000}, {2, 100000}},
        {{0, 999999}, {0, 1}, {1, 0}},
        {{3, 0}, {4, 5}, {7, 5}},
    };
    for (const auto &c : add) {
        timeval r;
        ZBaddTimeValue(&r, &c[0], &c[1]);
        EXPECT_EQ(r.tv_sec, c[2].tv_sec);
        EXPECT_EQ(r.tv_usec, c[2].tv_usec);
    }
}

TEST_F(TimerTest, SameMicrosecondEventsAreOneMicrosecondApartAndFireInOrder) {
    // Added back to back, many land in the same microsecond (a loaded
    // machine, or a sanitizer build, may need many rounds to show it).
    int one_us_apart = 0;
    for (int round = 0; round < 1000 && one_us_apart == 0; ++round) {
        std::vector<int> tokens;
        for (int i = 0; i < 200; ++i)
            tokens.push_back(ZBaddTimeout(ZB_TIMER_REAL, 60000, nullptr, -1, nullptr, nullptr));
        ASSERT_TRUE(queue_sorted());
        for (int i = 1; i < 200; ++i) {
            const TimerEvent &a = timerdata.events[i - 1], &b = timerdata.events[i];
            EXPECT_EQ(a.token, tokens[i - 1]);
            EXPECT_EQ(b.token, tokens[i]);
            one_us_apart +=
                (b.expiry.tv_sec - a.expiry.tv_sec) * 1000000 + (b.expiry.tv_usec - a.expiry.tv_usec) == 1;
        }
        for (int t : tokens) EXPECT_EQ(ZBcancelTimeout(t), 1);
        EXPECT_EQ(timerdata.count, 0);
    }
#if !defined(__SANITIZE_THREAD__)
    // (under the thread sanitizer an add takes longer than a microsecond:
    // two never land in the same one)
    EXPECT_GT(one_us_apart, 0);
#endif

    // Short ones fire in the order they were added.
    static int fired[20];
    static std::atomic<int> order_ok;
    static std::atomic<int> calls;
    memset(fired, 0, sizeof fired);
    order_ok = 1;
    calls = 0;
    auto check_order = [](int sig) {
        EXPECT_EQ(sig, SIGALRM);
        int k = calls++;
        for (int i = 0; i < 20; ++i)
            if ((load(fired[i]) == 1) != (i <= k)) order_ok = 0;
        return 0;
    };
    for (int i = 0; i < 20; ++i) ZBaddTimeout(ZB_TIMER_REAL, 30, &fired[i], -1, check_order, nullptr);
    ASSERT_TRUE(wait_for([] { return calls == 20; }));
    EXPECT_EQ(order_ok, 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(load(fired[i]), 1);
}

TEST_F(TimerTest, RealTimeoutFiresOnceAndACancelledOneNever) {
    int fired = 0, cancelled = 0;
    int a = ZBaddTimeout(ZB_TIMER_REAL, 50, &fired, -1, nullptr, nullptr);
    // Due late enough that the cancel below always comes first on a busy machine.
    int b = ZBaddTimeout(ZB_TIMER_REAL, 300, &cancelled, -1, nullptr, nullptr);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    EXPECT_EQ(ZBcancelTimeout(b), 1);
    EXPECT_EQ(ZBcancelTimeout(b), 0);
    ASSERT_TRUE(wait_for([&] { return load(fired) == 1; }));
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(load(fired), 1);
    EXPECT_EQ(load(cancelled), 0);
    EXPECT_EQ(ZBcancelTimeout(a), 0);  // already delivered
    EXPECT_EQ(ZBcancelTimeout(0), 0);
    EXPECT_EQ(ZBcancelTimeout(-3), 0);
    EXPECT_EQ(timerdata.count, 0);
}

TEST_F(TimerTest, AnEarlierEventReprogramsItsClockAndLaterOnesStayQueued) {
    int late = 0, early = 0;
    int t_late = ZBaddTimeout(ZB_TIMER_REAL, 1500, &late, -1, nullptr, nullptr);
    ZBaddTimeout(ZB_TIMER_REAL, 20, &early, -1, nullptr, nullptr);
    ASSERT_TRUE(wait_for([&] { return load(early) == 1; }, 1000ms));
    EXPECT_EQ(load(late), 0);
    EXPECT_EQ(queue_head(), std::make_pair(1, t_late));
    ASSERT_TRUE(wait_for([&] { return load(late) == 1; }));
}

TEST_F(TimerTest, EachKindDrivesItsOwnClock) {
    int cpu = 0, real = 0;
    ASSERT_GT(ZBaddTimeout(ZB_TIMER_CPU, 100, &cpu, -1, nullptr, nullptr), 0);
    ASSERT_GT(ZBaddTimeout(ZB_TIMER_REAL, 30, &real, -1, nullptr, nullptr), 0);
    EXPECT_EQ(ZBfindNextEvent(ZB_TIMER_CPU, 0) >= 0, true);
    EXPECT_EQ(ZBfindNextEvent(ZB_TIMER_REAL, 0) >= 0, true);
    std::this_thread::sleep_for(250ms);  // idle: no CPU time passes
    EXPECT_EQ(load(real), 1);
    EXPECT_EQ(load(cpu), 0);
    // A busy loop spends the CPU time.
    volatile unsigned long spin = 0;
    auto end = std::chrono::steady_clock::now() + 5s;
    while (load(cpu) == 0 && std::chrono::steady_clock::now() < end) spin = spin + 1;
    EXPECT_EQ(load(cpu), 1);
    EXPECT_EQ(ZBfindNextEvent(ZB_TIMER_CPU, 0), -1);
}

TEST_F(TimerTest, CpuCallbackGetsItsSignalNumber) {
    static std::atomic<int> got{0};
    got = 0;
    ZBaddTimeout(ZB_TIMER_CPU, 10, nullptr, -1, [](int sig) { return got = sig, 0; }, nullptr);
    volatile unsigned long spin = 0;
    auto end = std::chrono::steady_clock::now() + 5s;
    while (got == 0 && std::chrono::steady_clock::now() < end) spin = spin + 1;
    EXPECT_EQ(got, SIGVTALRM);
}

// A callback is the host's code and runs with the queue free: it may wait
// for another thread that adds and cancels a timeout meanwhile.
std::atomic<int> helper_added{0};
int wait_for_a_helper(int) {
    std::thread helper([] {
        const int token = ZBaddTimeout(ZB_TIMER_REAL, 60000, nullptr, -1, nullptr, nullptr);
        int none = 0;
        if (token > 0 && ZBcancelTimeout(token) == 1) helper_added.compare_exchange_strong(none, 1);
    });
    int none = 0;
    if (wait_for([] { return helper_added.load() != 0; }, 2000ms)) {
        helper.join();
    } else {
        helper_added.compare_exchange_strong(none, -1);
        helper.detach();  // (it goes on once this callback has returned)
    }
    return 0;
}

TEST_F(TimerTest, ACallbackMayWaitForAThreadThatAddsATimeout) {
    helper_added = 0;
    ASSERT_GT(ZBaddTimeout(ZB_TIMER_REAL, 10, nullptr, -1, wait_for_a_helper, nullptr), 0);
    EXPECT_TRUE(wait_for([] { return helper_added.load() != 0; }, 5000ms));
    EXPECT_EQ(helper_added.load(), 1) << "the helper's add waited for the callback to return";
}

std::atomic<pthread_t> signalled_thread{0};
void record_thread(int) { signalled_thread = pthread_self(); }

TEST_F(TimerTest, TheSignalReachesTheThreadThatAddedTheEvent) {
    struct sigaction sa = {}, old;
    sa.sa_handler = record_thread;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &old);
    signalled_thread = 0;
    pthread_t adder = 0;
    std::thread t([&] {
        adder = pthread_self();
        ASSERT_GT(ZBaddTimeout(ZB_TIMER_REAL, 20, nullptr, SIGUSR1, nullptr, nullptr), 0);
        EXPECT_TRUE(wait_for([] { return signalled_thread != 0; }));
    });
    t.join();
    EXPECT_TRUE(pthread_equal(signalled_thread, adder));
    sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(TimerTest, AnEndingThreadTakesItsEventsAlong) {
    int fired = 0;
    std::thread t([&] { ZBaddTimeout(ZB_TIMER_REAL, 30, &fired, SIGUSR1, nullptr, nullptr); });
    t.join();
    EXPECT_EQ(timerdata.count, 0);
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(load(fired), 0);
}

std::atomic<int> host_alarms{0};
void host_alarm(int) { ++host_alarms; }

TEST_F(TimerTest, TheHostKeepsItsAlarmHandler) {
    struct sigaction sa = {}, now;
    sa.sa_handler = host_alarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    ZBinitMultiTimer();
    int fired = 0;
    ZBaddTimeout(ZB_TIMER_REAL, 10, &fired, -1, nullptr, nullptr);
    ZBaddTimeout(ZB_TIMER_CPU, 10, nullptr, -1, nullptr, nullptr);
    ASSERT_TRUE(wait_for([&] { return load(fired) == 1; }));
    sigaction(SIGALRM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host_alarm);
    sigaction(SIGVTALRM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    host_alarms = 0;
    ualarm(20000, 0);
    EXPECT_TRUE(wait_for([] { return host_alarms == 1; }));
    ZBshutdownMultiTimer();
    sigaction(SIGALRM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host_alarm);

    // The classic interrupt alarm takes SIGALRM and gives it back.
    EXPECT_EQ(ZBsetInterruptTimeout(5), host_alarm);
    sigaction(SIGALRM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, ZBsetInterruptFlag);
    EXPECT_EQ(ZBresetInterruptTimeout(ZBrtimerHandler), 0);
    sigaction(SIGALRM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host_alarm);
    signal(SIGALRM, SIG_DFL);
}

TEST_F(TimerTest, InterruptFlagByAlarmAndLinkedSignal) {
    globcontrol.interruptflag = 1;
    EXPECT_EQ(ZBsetInterruptTimeout(0), nullptr);
    EXPECT_EQ(globcontrol.interruptflag, 0);

    unsigned int left = 99;
    ZBalarm(30, ZBsetInterruptFlag, nullptr, &left);
    EXPECT_EQ(left, 0u);
    ZBalarm(0, nullptr, nullptr, &left);
    EXPECT_GE(left, 29u);

    ZBsetInterruptTimeout(1);
    EXPECT_TRUE(wait_for([] { return globcontrol.interruptflag == 1; }, 2500ms));
    EXPECT_EQ(ZBresetInterruptTimeout(nullptr), 1);

    globcontrol.interruptflag = 0;
    EXPECT_EQ(ZBlinkSignalToTimeout(SIGUSR2, 1), 1);
    raise(SIGUSR2);
    EXPECT_EQ(globcontrol.interruptflag, 1);
    EXPECT_EQ(ZBlinkSignalToTimeout(SIGUSR2, 0), 1);
    globcontrol.interruptflag = 0;
    raise(SIGUSR2);  // ignored now
    EXPECT_EQ(globcontrol.interruptflag, 0);
    signal(SIGUSR2, SIG_DFL);
    signal(SIGALRM, SIG_DFL);
}

TEST_F(TimerTest, UnknownKindIsRefused) {
    EXPECT_EQ(ZBaddTimeout(2, 10, nullptr, -1, nullptr, nullptr), -1);
    char buf[128];
    EXPECT_EQ(ZBgetLastError(0, buf, sizeof buf), 459);
    EXPECT_STREQ(buf, "Illegal timer kind specification `2'");
}

// After INT_MAX the tokens start from 1 again, passing over those that
// queued events still hold: a token stays positive (callers take it for
// success) and never names two events.
TEST_F(TimerTest, TokensWrapAfterTheLargestAndPassOverThoseStillQueued) {
    const int held = ZBaddTimeout(ZB_TIMER_REAL, 60000, nullptr, -1, nullptr, nullptr);
    ASSERT_EQ(held, 1);
    pthread_mutex_lock(&timerdata.mutex);
    timerdata.nexttoken = INT_MAX - 1;
    pthread_mutex_unlock(&timerdata.mutex);
    const int expected[] = {INT_MAX - 1, INT_MAX, 2, 3};
    for (int want : expected) EXPECT_EQ(ZBaddTimeout(ZB_TIMER_CPU, 60000, nullptr, -1, nullptr, nullptr), want);
    EXPECT_EQ(timerdata.count, 5);
    EXPECT_EQ(ZBcancelTimeout(held), 1);
    EXPECT_EQ(ZBcancelTimeout(2), 1);
    EXPECT_EQ(ZBcancelTimeout(INT_MAX), 1);
    EXPECT_EQ(timerdata.count, 2);
    EXPECT_EQ(ZBaddTimeout(ZB_TIMER_REAL, 60000, nullptr, -1, nullptr, nullptr), 4);
}

TEST_F(TimerTest, ShutdownDropsEverythingAndTheQueueStartsAgain) {
    // The events are due well after shutdown even on a busy machine, so only
    // a timer that survived shutdown could fire during the wait.
    int fired = 0;
    ZBaddTimeout(ZB_TIMER_REAL, 300, &fired, -1, nullptr, nullptr);
    ZBaddTimeout(ZB_TIMER_CPU, 300, &fired, -1, nullptr, nullptr);
    ZBshutdownMultiTimer();
    EXPECT_EQ(timerdata.count, 0);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(load(fired), 0);
    ZBinitMultiTimer();
    EXPECT_EQ(ZBaddTimeout(ZB_TIMER_REAL, 10, &fired, -1, nullptr, nullptr), 1);
    EXPECT_TRUE(wait_for([&] { return load(fired) == 1; }));
}

// A forked child has none of the parent's timers: it starts with an empty
// queue, and the events it adds fire on timers of its own; the parent's
// queue stays as it was.
TEST_F(TimerTest, AForkedChildStartsWithAnEmptyQueueAndTimersOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the child of a process with a timer thread starts one of its own, and the thread "
                    "sanitizer does not support starting threads after a multi-threaded fork";
#endif
    int fired = 0;
    ASSERT_GT(ZBaddTimeout(ZB_TIMER_REAL, 10, &fired, -1, nullptr, nullptr), 0);
    ASSERT_TRUE(wait_for([&] { return load(fired) == 1; }));  // both kinds' timers exist now
    ASSERT_GT(ZBaddTimeout(ZB_TIMER_CPU, 60000, nullptr, -1, nullptr, nullptr), 0);
    int pending = ZBaddTimeout(ZB_TIMER_REAL, 60000, nullptr, -1, nullptr, nullptr);
    ASSERT_GT(pending, 0);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = queue_head() == std::make_pair(0, 0) && ZBcancelTimeout(pending) == 0;
        int real = 0, cpu = 0;
        ok = ok && ZBaddTimeout(ZB_TIMER_REAL, 10, &real, -1, nullptr, nullptr) > 0;
        ok = ok && ZBaddTimeout(ZB_TIMER_CPU, 10, &cpu, -1, nullptr, nullptr) > 0;
        volatile unsigned long spin = 0;  // spends the CPU time
        auto end = std::chrono::steady_clock::now() + 5s;
        while ((load(real) == 0 || load(cpu) == 0) && std::chrono::steady_clock::now() < end) spin = spin + 1;
        ok = ok && load(real) == 1 && load(cpu) == 1 && queue_head().first == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(queue_head().first, 2);
    EXPECT_EQ(ZBcancelTimeout(pending), 1);
}

// Threads add and cancel while events fire: every event is delivered or
// cancelled exactly once and the queue stays sorted.
TEST_F(TimerTest, ConcurrentAddAndCancelKeepTheQueueIntact) {
    constexpr int nthreads = 6, per_thread = 150;
    static std::atomic<int> callbacks{0};
    callbacks = 0;
    std::atomic<int> bad{0}, delivered{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < nthreads; ++t)
        ts.emplace_back([&, t] {
            std::vector<int> counters(per_thread, 0), tokens(per_thread);
            std::vector<bool> cancelled(per_thread, false);
            for (int i = 0; i < per_thread; ++i) {
                int kind = (i + t) % 5 == 0 ? ZB_TIMER_CPU : ZB_TIMER_REAL;
                tokens[i] = ZBaddTimeout(kind, (i * 7 + t) % 4, &counters[i], -1,
                                         [](int) { return ++callbacks, 0; }, nullptr);
                if (tokens[i] <= 0) ++bad;
                if (i % 3 == 0) cancelled[i] = ZBcancelTimeout(tokens[i]) == 1;
                if (i % 16 == 0 && !queue_sorted()) ++bad;
            }
            volatile unsigned long spin = 0;  // let the CPU-time events come due
            auto end = std::chrono::steady_clock::now() + 10s;
            for (int i = 0; i < per_thread; ++i) {
                if (cancelled[i]) continue;
                while (load(counters[i]) == 0 && std::chrono::steady_clock::now() < end) spin = spin + 1;
            }
            for (int i = 0; i < per_thread; ++i) {
                int n = load(counters[i]);
                if (cancelled[i] ? n != 0 : n != 1) ++bad;
                if (!cancelled[i]) ++delivered;
                if (ZBcancelTimeout(tokens[i]) != 0) ++bad;
            }
        });
    for (auto &th : ts) th.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(callbacks, delivered);
    EXPECT_EQ(timerdata.count, 0);
    EXPECT_TRUE(queue_sorted());
}

}  // namespace
