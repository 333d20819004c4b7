// Thread slots and lock wrappers: slot assignment and registration, the
// limit of 25 slots, slots freed as their threads end, and the mutex,
// read-write and upgradable lock wrappers with the threading switch.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

int free_slots() {
    int n = 0;
    for (int i = 0; i < ZB_NTHREADSLOTS; ++i) n += globcontrol.threadslots[i].tid == 0;
    return n;
}

// Runs `f` on a new thread and returns its result.
template <typename F>
auto on_thread(F f) {
    auto task = std::async(std::launch::async, f);
    return task.get();
}

// Threads that each take a slot and hold it until released.
class SlotHolders {
  public:
    explicit SlotHolders(int n) {
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                int slot = ZBgetCurrentThreadComputationSlot(1, 0);
                std::unique_lock<std::mutex> lk(m_);
                slots_.push_back(slot);
                cv_.notify_all();
                cv_.wait(lk, [this] { return released_; });
            });
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return static_cast<int>(slots_.size()) == n; });
    }
    ~SlotHolders() {
        {
            std::lock_guard<std::mutex> lk(m_);
            released_ = true;
        }
        cv_.notify_all();
        for (auto &t : threads_) t.join();
    }
    const std::vector<int> &slots() const { return slots_; }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<int> slots_;
    std::vector<std::thread> threads_;
};

TEST(ThreadSlots, FirstCallAssignsAndLaterCallsFindIt) {
    on_thread([] {
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(0, 0), -1);
        int slot = ZBgetCurrentThreadComputationSlot(1, 0);
        EXPECT_GE(slot, 0);
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(0, 0), slot);
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(1, 0), slot);
        EXPECT_EQ(ZBfindThreadComputationSlot(pthread_self(), 0), slot);
        EXPECT_TRUE(pthread_equal(globcontrol.threadslots[slot].tid, pthread_self()));
    });
    on_thread([] {
        int slot = ZBgetCurrentThreadComputationSlot(1, 1);
        EXPECT_GE(slot, 1);
        EXPECT_LT(slot, ZB_NTHREADSLOTS);
        EXPECT_EQ(ZBfindThreadComputationSlot(pthread_self(), 1), slot);
    });
}

TEST(ThreadSlots, LibraryRegistrationsNest) {
    on_thread([] {
        int before = globcontrol.nlibthreads;
        int slot = ZBregisterLibraryThread();
        ASSERT_GE(slot, 1);
        EXPECT_EQ(ZBregisterLibraryThread(), slot);
        EXPECT_EQ(globcontrol.threadslots[slot].regcount, 2);
        EXPECT_EQ(globcontrol.nlibthreads, before + 1);
        EXPECT_EQ(ZBunregisterLibraryThread(), before + 1);
        EXPECT_EQ(ZBfindThreadComputationSlot(pthread_self(), 1), slot);
        EXPECT_EQ(ZBunregisterLibraryThread(), before);
        EXPECT_EQ(ZBfindThreadComputationSlot(pthread_self(), 0), -1);
        EXPECT_EQ(globcontrol.threadslots[slot].tid, pthread_t{0});
        // Unregistering without a registration changes nothing.
        ZBgetCurrentThreadComputationSlot(1, 1);
        EXPECT_EQ(ZBunregisterLibraryThread(), before);
    });
}

TEST(ThreadSlots, RegistrationIsTraced) {
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    globcontrol.tracefp = fp;
    globcontrol.tracemask = uint64_t{1} << 32;
    int libs = globcontrol.nlibthreads;
    on_thread([] {
        ZBregisterLibraryThread();
        ZBunregisterLibraryThread();
        pthread_t none = 1;
        ZBvacateThreadComputationSlot(&none, 1);
    });
    globcontrol.tracemask = 0;
    globcontrol.tracefp = nullptr;
    rewind(fp);
    std::string all;
    char line[512];
    while (fgets(line, sizeof line, fp)) all += line;
    fclose(fp);
    const std::string expected[] = {
        "[THREADS]@",
        ": register external library thread 0x",
        ": assigned new thread slot ",
        ", current total registered library thread count is " + std::to_string(libs + 1) + ".\n",
        ": vacate global thread slot ",
        " threadcount " + std::to_string(libs) + ".\n",
        " unregistered, registered library thread count is now " + std::to_string(libs) + ".\n",
        ": no current global thread slot for thread 0x1 found, ignore slot vacation request.\n",
    };
    for (const std::string &e : expected) EXPECT_NE(all.find(e), std::string::npos) << e << "\n" << all;
}

TEST(ThreadSlots, OnlyTwentyFiveAndAThreadWithoutOneKeepsItsErrors) {
    SlotHolders holders(free_slots());
    EXPECT_EQ(free_slots(), 0);
    on_thread([] {
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(1, 0), -1);
        EXPECT_EQ(ZBregisterLibraryThread(), -1);
        FILE *fp = tmpfile();
        ErrorFuncP ef = ZBfileErrorFunction(fp);
        ZBerror(ef, 44, "FOO");
        char buf[64];
        EXPECT_EQ(ZBgetLastError(0, buf, sizeof buf), 44);
        EXPECT_STREQ(buf, "Property `FOO' is unknown");
        ZBcustomError(ef, "own %s", "record");
        EXPECT_EQ(ZBgetLastError(0, buf, sizeof buf), -1);
        EXPECT_STREQ(buf, "own record");
        rewind(fp);
        char line[64];
        ASSERT_NE(fgets(line, sizeof line, fp), nullptr);
        EXPECT_STREQ(line, "44 Property `FOO' is unknown.\n");
        ZBfreeErrorFunction(ef);
        fclose(fp);
    });
}

TEST(ThreadSlots, EndingThreadsGiveTheirSlotsBack) {
    int free_before = free_slots();
    int libs_before = globcontrol.nlibthreads;
    for (int i = 0; i < 3 * ZB_NTHREADSLOTS; ++i) {
        std::thread t([i] {
            if (i % 2)
                ZBerror(nullptr, 1);
            else
                EXPECT_GE(ZBregisterLibraryThread(), 1);
            EXPECT_GE(ZBgetCurrentThreadComputationSlot(0, 0), 0);
        });
        t.join();
    }
    EXPECT_EQ(free_slots(), free_before);
    EXPECT_EQ(globcontrol.nlibthreads, libs_before);
}

TEST(ThreadSlots, VacateAndSlotInitialisation) {
    std::promise<pthread_t> tid;
    std::promise<void> go;
    std::thread t([&] {
        ZBerror(nullptr, 1);
        tid.set_value(pthread_self());
        go.get_future().wait();
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(0, 0), -1);  // vacated from outside
    });
    pthread_t other = tid.get_future().get();
    int slot = ZBfindThreadComputationSlot(other, 0);
    ASSERT_GE(slot, 0);
    ZBvacateThreadComputationSlot(&other, 0);
    EXPECT_EQ(globcontrol.threadslots[slot].tid, pthread_t{0});
    EXPECT_EQ(globcontrol.threadslots[slot].errinfo.fulltxtptr, nullptr);
    EXPECT_EQ(globcontrol.threadslots[slot].randstate.seeded, 0);
    go.set_value();
    t.join();
}

TEST(ThreadSlots, ASlotVacatedAndTakenByAnotherThreadIsNoLongerTheFirstOnes) {
    // The first thread's slot is vacated from outside and taken by a second
    // thread (the lowest free slot, as a rule the vacated one): asked again,
    // the first thread finds it has none and gets a new one on request, and
    // the second keeps its slot.
    std::promise<pthread_t> first_tid;
    std::promise<void> taken, done;
    std::atomic<int> first_slot{-1}, second_slot{-1};
    std::thread first([&] {
        first_slot = ZBgetCurrentThreadComputationSlot(1, 0);
        first_tid.set_value(pthread_self());
        taken.get_future().wait();
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(0, 0), -1);
        const int again = ZBgetCurrentThreadComputationSlot(1, 0);
        EXPECT_GE(again, 0);
        EXPECT_NE(again, second_slot.load());
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(0, 0), again);
    });
    pthread_t tid = first_tid.get_future().get();
    ASSERT_GE(first_slot.load(), 0);
    ZBvacateThreadComputationSlot(&tid, 0);
    std::thread second([&] {
        second_slot = ZBgetCurrentThreadComputationSlot(1, 0);
        taken.set_value();
        done.get_future().wait();
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(0, 0), second_slot.load());
    });
    first.join();
    done.set_value();
    second.join();
}

TEST(ThreadSlots, HandlesAndCounters) {
    pthread_t h = pthread_self();
    ZBclearThreadHandle(&h);
    EXPECT_EQ(h, pthread_t{0});
    ZBsetMagicThreadHandle(&h, pthread_self());
    EXPECT_EQ(ZBisMagicThreadID(h, pthread_self()), 1);
    EXPECT_EQ(ZBgetThreadPointer(h), reinterpret_cast<void *>(pthread_self()));
    int tcl = globcontrol.ntclthreads;
    EXPECT_EQ(ZBchangeTclThreadCount(2), tcl + 2);
    EXPECT_EQ(ZBchangeTclThreadCount(-2), tcl);
    int lib = globcontrol.nlibthreads;
    EXPECT_EQ(ZBchangeLibraryThreadCount(1), lib + 1);
    EXPECT_EQ(ZBchangeLibraryThreadCount(-1), lib);
}

// Whether another thread could take the lock right now.
bool can_write(pthread_rwlock_t *l) {
    return on_thread([l] {
        if (pthread_rwlock_trywrlock(l) != 0) return false;
        pthread_rwlock_unlock(l);
        return true;
    });
}
bool can_read(pthread_rwlock_t *l) {
    return on_thread([l] {
        if (pthread_rwlock_tryrdlock(l) != 0) return false;
        pthread_rwlock_unlock(l);
        return true;
    });
}
bool can_lock(pthread_mutex_t *m) {
    return on_thread([m] {
        if (pthread_mutex_trylock(m) != 0) return false;
        pthread_mutex_unlock(m);
        return true;
    });
}

class SwitchGuard : public ::testing::Test {
  protected:
    void TearDown() override {
        globcontrol.threading = 1;
        globcontrol.shuttingdown = 0;
    }
};

using UpgradableLock = SwitchGuard;

TEST_F(UpgradableLock, WriterReentersAndOnlyTheLastUnlockReleases) {
    urwmutex u;
    ASSERT_EQ(ZBurwmutexInit(&u), 1);
    EXPECT_EQ(ZBurwmutexLock(&u, 1), 1);
    EXPECT_EQ(ZBurwmutexLock(&u, 1), 1);
    EXPECT_EQ(u.wcount, 2);
    EXPECT_EQ(ZBurwmutexUnlock(&u, 1), 1);
    EXPECT_FALSE(can_read(&u.lock));
    EXPECT_EQ(ZBurwmutexUnlock(&u, 1), 1);
    EXPECT_TRUE(can_write(&u.lock));
    EXPECT_EQ(u.wcount, 0);
    pthread_rwlock_destroy(&u.lock);
}

TEST_F(UpgradableLock, ReadInsideOwnWriteHoldsNothing) {
    urwmutex u;
    ZBurwmutexInit(&u);
    ASSERT_EQ(ZBurwmutexLock(&u, 1), 1);
    EXPECT_EQ(ZBurwmutexLock(&u, 0), 1);
    EXPECT_EQ(ZBurwmutexUnlock(&u, 0), 1);
    EXPECT_EQ(u.wcount, 1);
    EXPECT_FALSE(can_read(&u.lock));
    EXPECT_EQ(ZBurwmutexUnlock(&u, 1), 1);
    EXPECT_TRUE(can_write(&u.lock));
    pthread_rwlock_destroy(&u.lock);
}

TEST_F(UpgradableLock, UpgradeAndDowngrade) {
    urwmutex u;
    ZBurwmutexInit(&u);
    ASSERT_EQ(ZBurwmutexLock(&u, 0), 1);
    EXPECT_TRUE(can_read(&u.lock));
    EXPECT_EQ(ZBurwmutexLock(&u, 2), 1);
    EXPECT_TRUE(pthread_equal(u.writer, pthread_self()));
    EXPECT_FALSE(can_read(&u.lock));
    EXPECT_EQ(ZBurwmutexUnlock(&u, 2), 1);  // back to a read lock
    EXPECT_EQ(u.wcount, 0);
    EXPECT_TRUE(can_read(&u.lock));
    EXPECT_FALSE(can_write(&u.lock));
    EXPECT_EQ(ZBurwmutexUnlock(&u, 0), 1);
    EXPECT_TRUE(can_write(&u.lock));
    // Unlocking what is not held is refused and harms nothing.
    EXPECT_EQ(ZBurwmutexUnlock(&u, 1), 0);
    EXPECT_TRUE(can_write(&u.lock));
    pthread_rwlock_destroy(&u.lock);
}

TEST_F(UpgradableLock, SkippedWhileThreadingIsOff) {
    urwmutex u;
    ZBurwmutexInit(&u);
    globcontrol.threading = 0;
    EXPECT_EQ(ZBurwmutexLock(&u, 1), 1);
    EXPECT_TRUE(can_write(&u.lock));
    EXPECT_EQ(ZBurwmutexUnlock(&u, 1), 1);
    // Taken with the switch on, released with it off.
    globcontrol.threading = 1;
    ASSERT_EQ(ZBurwmutexLock(&u, 1), 1);
    globcontrol.threading = 0;
    EXPECT_EQ(ZBurwmutexUnlock(&u, 1), 1);
    EXPECT_TRUE(can_write(&u.lock));
    pthread_rwlock_destroy(&u.lock);
}

using MutexWrappers = SwitchGuard;

TEST_F(MutexWrappers, ResultsWithAndWithoutTheSwitch) {
    pthread_mutex_t m;
    ASSERT_EQ(ZBmutexInit(&m, 0), 1);
    EXPECT_EQ(ZBskipMutexLocking(), 0);
    EXPECT_EQ(ZBmutexLock(&m), 1);
    EXPECT_EQ(ZBmutexLock(&m), 0);  // error-checking: no self-deadlock
    EXPECT_EQ(ZBmutexTryLock(&m), 0);
    EXPECT_EQ(ZBmutexUnlock(&m), 1);
    EXPECT_EQ(ZBmutexUnlock(&m), 0);  // not held: a harmless error
    EXPECT_TRUE(can_lock(&m));

    globcontrol.threading = 0;
    EXPECT_EQ(ZBskipMutexLocking(), 1);
    EXPECT_EQ(ZBmutexLock(&m), -1);
    EXPECT_EQ(ZBmutexTryLock(&m), -1);
    EXPECT_EQ(ZBmutexUnlock(&m), -1);
    EXPECT_TRUE(can_lock(&m));
    EXPECT_EQ(ZBmutexLock(&globcontrol.globalmutex), -1);
    EXPECT_EQ(ZBunlockGlobalMutex(-1), 0);
    EXPECT_TRUE(can_lock(&globcontrol.globalmutex));

    globcontrol.threading = 1;
    globcontrol.shuttingdown = 1;
    EXPECT_EQ(ZBskipMutexLocking(), 1);
    EXPECT_EQ(ZBmutexLock(&m), -1);
    globcontrol.shuttingdown = 0;
    ZBmutexDestroy(&m);
}

TEST_F(MutexWrappers, HeldLocksAreReleasedAfterTheSwitchChanges) {
    pthread_mutex_t m;
    ZBmutexInit(&m, 1);
    ASSERT_EQ(ZBmutexLock(&m), 1);
    globcontrol.threading = 0;
    EXPECT_EQ(ZBmutexUnlock(&m), 1);
    EXPECT_TRUE(can_lock(&m));

    globcontrol.threading = 1;
    int token = ZBmutexLock(&globcontrol.globalmutex);
    ASSERT_EQ(token, 1);
    EXPECT_EQ(ZBmutexLock(&globcontrol.globalmutex), 1);  // recursive
    EXPECT_EQ(ZBmutexUnlock(&globcontrol.globalmutex), 1);
    globcontrol.threading = 0;
    EXPECT_EQ(ZBunlockGlobalMutex(token), 1);
    EXPECT_TRUE(can_lock(&globcontrol.globalmutex));

    pthread_rwlock_t l;
    globcontrol.threading = 1;
    ZBrwmutexInit(&l);
    ASSERT_EQ(ZBrwmutexLock(&l, 1), 1);
    EXPECT_FALSE(can_read(&l));
    globcontrol.threading = 0;
    EXPECT_EQ(ZBrwmutexUnlock(&l), 1);
    EXPECT_TRUE(can_write(&l));
    EXPECT_EQ(ZBrwmutexUnlock(&l), -1);
    globcontrol.threading = 1;
    EXPECT_EQ(ZBrwmutexUnlock(&l), 0);  // not held: refused, the lock stays sound
    EXPECT_EQ(ZBrwmutexLock(&l, 0), 1);
    EXPECT_EQ(ZBrwmutexLock(&l, 0), 1);
    EXPECT_TRUE(can_read(&l));
    EXPECT_FALSE(can_write(&l));
    EXPECT_EQ(ZBrwmutexUnlock(&l), 1);
    EXPECT_EQ(ZBrwmutexUnlock(&l), 1);
    EXPECT_TRUE(can_write(&l));
    ZBrwmutexDestroy(&l);
    ZBmutexDestroy(&m);
}

// A thread takes more read-write locks than its table of holds lists (a
// deep nesting of definitions, say): the holds past the table are still told
// apart by lock, so an unlock of a lock the thread does not hold is refused
// (it gave back some other thread's read hold before), the locks it holds
// are let go by their own unlocks, and nothing is held afterwards.  Run in a
// thread of its own, whose table starts empty.
TEST_F(MutexWrappers, HoldsPastTheTableOfHoldsAreStillToldApartByLock) {
#if defined(__SANITIZE_THREAD__)
    // (the thread checker follows at most 64 locks held by a thread at once)
    GTEST_SKIP() << "more locks held at once than the thread checker follows";
#endif
    constexpr int kFill = 64;  // (the table's length)
    std::vector<pthread_rwlock_t> fill(kFill);
    pthread_rwlock_t a, b;
    for (auto &l : fill) ZBrwmutexInit(&l);
    ZBrwmutexInit(&a);
    ZBrwmutexInit(&b);
    int filled = 0, took = -2, stray = -2, other_reads = -2, gave = -2;
    bool b_free = false, a_busy = false;
    std::thread([&] {
        for (auto &l : fill) filled += ZBrwmutexLock(&l, 0);
        took = ZBrwmutexLock(&a, 0);
        // (another thread's read hold of b, which this thread must not end)
        std::atomic<int> stage{0};
        std::thread other([&] {
            other_reads = pthread_rwlock_rdlock(&b);
            stage = 1;
            while (stage.load() < 2) std::this_thread::yield();
            pthread_rwlock_unlock(&b);
        });
        while (stage.load() < 1) std::this_thread::yield();
        stray = ZBrwmutexUnlock(&b);
        b_free = pthread_rwlock_trywrlock(&b) == 0;
        if (b_free) pthread_rwlock_unlock(&b);
        stage = 2;
        other.join();
        a_busy = !can_write(&a);
        gave = ZBrwmutexUnlock(&a);
        for (auto &l : fill) ZBrwmutexUnlock(&l);
    }).join();
    EXPECT_EQ(filled, kFill);
    EXPECT_EQ(took, 1);
    EXPECT_EQ(other_reads, 0);
    EXPECT_EQ(stray, 0);  // (not held by the thread: refused)
    EXPECT_FALSE(b_free);  // (the other thread's hold stood)
    EXPECT_TRUE(a_busy);
    EXPECT_EQ(gave, 1);
    EXPECT_TRUE(can_write(&a));
    EXPECT_TRUE(can_write(&b));
    for (auto &l : fill) EXPECT_TRUE(can_write(&l));
    for (auto &l : fill) ZBrwmutexDestroy(&l);
    ZBrwmutexDestroy(&a);
    ZBrwmutexDestroy(&b);
}

// A thread that took a lock before the switch changed, and then locks and
// unlocks it once more (a nested call: say a name looked up inside a
// database hold), must still hold it after the inner unlock: a shutdown
// waiting for the lock would otherwise go on while the thread works under it.
TEST_F(MutexWrappers, NestedCallsWhileTheSwitchIsOffKeepTheOuterHold) {
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "shutting down" : "threading off");
        auto off = [shutdown] { (shutdown ? globcontrol.shuttingdown : globcontrol.threading) = shutdown ? 1 : 0; };
        auto on = [] { globcontrol.threading = 1, globcontrol.shuttingdown = 0; };

        for (const int outer : {0, 1}) {  // the upgradable lock, read or write hold outside
            for (const int inner : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << "outer " << outer << " inner " << inner);
                urwmutex u;
                ZBurwmutexInit(&u);
                ASSERT_EQ(ZBurwmutexLock(&u, outer), 1);
                off();
                EXPECT_EQ(ZBurwmutexLock(&u, inner), 1);
                EXPECT_EQ(ZBurwmutexUnlock(&u, inner), 1);
                EXPECT_FALSE(can_write(&u.lock));
                EXPECT_EQ(can_read(&u.lock), outer == 0);
                EXPECT_EQ(ZBurwmutexUnlock(&u, outer), 1);
                EXPECT_TRUE(can_write(&u.lock));
                EXPECT_EQ(u.wcount, 0);
                on();
                // the lock works as before afterwards
                ASSERT_EQ(ZBurwmutexLock(&u, 1), 1);
                EXPECT_FALSE(can_read(&u.lock));
                EXPECT_EQ(ZBurwmutexUnlock(&u, 1), 1);
                EXPECT_TRUE(can_write(&u.lock));
                pthread_rwlock_destroy(&u.lock);
            }
        }

        pthread_rwlock_t l;
        ZBrwmutexInit(&l);
        ASSERT_EQ(ZBrwmutexLock(&l, 0), 1);
        off();
        EXPECT_EQ(ZBrwmutexLock(&l, 0), -1);
        EXPECT_EQ(ZBrwmutexLock(&l, 1), -1);
        EXPECT_EQ(ZBrwmutexUnlock(&l), -1);
        EXPECT_EQ(ZBrwmutexUnlock(&l), -1);
        EXPECT_FALSE(can_write(&l));
        EXPECT_EQ(ZBrwmutexUnlock(&l), 1);
        EXPECT_TRUE(can_write(&l));
        EXPECT_EQ(ZBrwmutexUnlock(&l), -1);  // nothing held
        EXPECT_TRUE(can_write(&l));
        // a lock call skipped without a hold of the thread's own pairs with nothing
        EXPECT_EQ(ZBrwmutexLock(&l, 1), -1);
        EXPECT_EQ(ZBrwmutexUnlock(&l), -1);
        on();
        EXPECT_EQ(ZBrwmutexLock(&l, 1), 1);
        EXPECT_EQ(ZBrwmutexUnlock(&l), 1);
        EXPECT_TRUE(can_write(&l));
        ZBrwmutexDestroy(&l);

        pthread_mutex_t m;
        ZBmutexInit(&m, 1);
        ASSERT_EQ(ZBmutexLock(&m), 1);
        off();
        EXPECT_EQ(ZBmutexLock(&m), 1);  // held already: taken again, without waiting
        EXPECT_EQ(ZBmutexUnlock(&m), 1);
        EXPECT_FALSE(can_lock(&m));
        EXPECT_EQ(ZBmutexTryLock(&m), 1);  // so is a try
        EXPECT_EQ(ZBmutexUnlock(&m), 1);
        EXPECT_FALSE(can_lock(&m));
        EXPECT_EQ(ZBmutexUnlock(&m), 1);
        EXPECT_TRUE(can_lock(&m));
        EXPECT_EQ(ZBmutexLock(&m), -1);  // not held: skipped
        EXPECT_EQ(ZBmutexUnlock(&m), -1);
        EXPECT_TRUE(can_lock(&m));
        EXPECT_EQ(ZBmutexTryLock(&m), -1);
        EXPECT_EQ(ZBmutexUnlock(&m), -1);
        EXPECT_TRUE(can_lock(&m));
        on();
        ZBmutexDestroy(&m);
    }
}

TEST(GlobalMutex, ExistsBeforeStartUpAndSerialisesThreads) {
    std::atomic<int> inside{0};
    int worst = 0;
    std::mutex wm;
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                int token = ZBmutexLock(&globcontrol.globalmutex);
                int now = ++inside;
                {
                    std::lock_guard<std::mutex> g(wm);
                    worst = std::max(worst, now);
                }
                --inside;
                ZBunlockGlobalMutex(token);
            }
        });
    for (auto &t : ts) t.join();
    EXPECT_EQ(worst, 1);
}

}  // namespace
