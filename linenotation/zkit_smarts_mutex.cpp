// The SMARTS parser mutex.
#include "linenotation/zkit_smarts_mutex.h"

#include "runtime/zkit_global_int.h"

#include <atomic>

// Usable even before start-up; start-up makes it recursive once.
pthread_mutex_t smarts_mux = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

extern "C" void ZBinitSmartsMutex(void) {
    static std::atomic<bool> created{false};
    ZBtrace(ZB_TRACE_INIT, 0, "init recursive SMARTS parser mutex");
    bool expected = false;
    // A second start-up keeps the mutex: a thread may hold it.
    if (created.compare_exchange_strong(expected, true)) ZBmutexInit(&smarts_mux, 1);
}
