// The calling thread's slot lookup and the lock wrappers, beside the raw
// pthread calls: both sit on every computation path.  The slot lookup is
// measured with 0, 8 and 24 other threads holding slots (it must not grow
// with them).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// `n` threads registered as library threads, holding their slots.
class Holders {
  public:
    // Returns once all n threads are past their registration call, so the caller's timing starts
    // with the holders in place. With n = 0 the wait ends at once.
    explicit Holders(int n) {
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                ZBregisterLibraryThread();
                std::unique_lock<std::mutex> lk(m_);
                ++ready_;
                // The constructor and the holders already parked wait on the same condition
                // variable. Waking just one could pick a holder, whose predicate is still false,
                // and leave the constructor asleep.
                cv_.notify_all();
                cv_.wait(lk, [this] { return done_; });
                // Dropped before unregistering, so that the other holders can take m_ and wake
                // meanwhile.
                lk.unlock();
                ZBunregisterLibraryThread();
            });
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return ready_ == n; });
    }
    ~Holders() {
        {
            // done_ changes under m_ so that a holder cannot test it, miss the notification and
            // then sleep for good, which would hang the join below.
            std::lock_guard<std::mutex> lk(m_);
            done_ = true;
        }
        cv_.notify_all();
        // The threads use m_, cv_ and done_, so they must end before the members are destroyed.
        for (auto &t : threads_) t.join();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int ready_ = 0;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

void BM_CurrentThreadSlot(benchmark::State &state) {
    Holders others(static_cast<int>(state.range(0)));
    // One call with 1 as first argument comes before the timing; the loop repeats the lookup with
    // 0.
    ZBgetCurrentThreadComputationSlot(1, 0);
    for (auto _ : state) benchmark::DoNotOptimize(ZBgetCurrentThreadComputationSlot(0, 0));
}
BENCHMARK(BM_CurrentThreadSlot)->Arg(0)->Arg(8)->Arg(23);

void BM_PthreadSelf(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(pthread_self());
}
BENCHMARK(BM_PthreadSelf);

void BM_ZBmutexLockUnlock(benchmark::State &state) {
    pthread_mutex_t m;
    ZBmutexInit(&m, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ZBmutexLock(&m);
        ZBmutexUnlock(&m);
    }
    ZBmutexDestroy(&m);
}
BENCHMARK(BM_ZBmutexLockUnlock)->Arg(0)->Arg(1);

void BM_PthreadMutexLockUnlock(benchmark::State &state) {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
    }
}
BENCHMARK(BM_PthreadMutexLockUnlock);

void BM_PthreadRecursiveMutexLockUnlock(benchmark::State &state) {
    // Baseline for a recursive mutex: an uncontended pass also pays for the owner and count
    // handling.
    pthread_mutex_t m = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    for (auto _ : state) {
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
    }
}
BENCHMARK(BM_PthreadRecursiveMutexLockUnlock);

void BM_GlobalMutexIdiom(benchmark::State &state) {
    // The lock call is the argument of the unlock call, so it completes first and its result is
    // passed on.
    for (auto _ : state) ZBunlockGlobalMutex(ZBmutexLock(&globcontrol.globalmutex));
}
BENCHMARK(BM_GlobalMutexIdiom);

void BM_ZBrwmutexReadLockUnlock(benchmark::State &state) {
    pthread_rwlock_t l;
    ZBrwmutexInit(&l);
    for (auto _ : state) {
        ZBrwmutexLock(&l, 0);
        ZBrwmutexUnlock(&l);
    }
    ZBrwmutexDestroy(&l);
}
BENCHMARK(BM_ZBrwmutexReadLockUnlock);

void BM_PthreadRwlockReadLockUnlock(benchmark::State &state) {
    pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
    for (auto _ : state) {
        pthread_rwlock_rdlock(&l);
        pthread_rwlock_unlock(&l);
    }
}
BENCHMARK(BM_PthreadRwlockReadLockUnlock);

void BM_ZBurwmutexWriteLockUnlock(benchmark::State &state) {
    urwmutex u;
    ZBurwmutexInit(&u);
    for (auto _ : state) {
        // The unlock takes the same mode argument as the lock, whereas ZBrwmutexUnlock takes none.
        ZBurwmutexLock(&u, 1);
        ZBurwmutexUnlock(&u, 1);
    }
    pthread_rwlock_destroy(&u.lock);
}
BENCHMARK(BM_ZBurwmutexWriteLockUnlock);

}  // namespace
