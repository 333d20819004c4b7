// The SMARTS parser mutex.
#include "linenotation/zkit_smarts_mutex.h"

#include "runtime/zkit_global_int.h"
#include "runtime/zkit_once_int.h"

#include <atomic>

// Usable even before start-up; start-up makes it recursive once.
pthread_mutex_t smarts_mux = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// (held across a whole SMARTS decode: a child starts it free, see
// zkit::LockFreeInChild)
[[maybe_unused]] const bool smarts_fork_steps =
    zkit::add_fork_steps(zkit::kForkSmartsParser, zkit::LockFreeInChild<smarts_mux>::steps);

extern "C" void ZBinitSmartsMutex(void) {
    static std::atomic<bool> created{false};
    ZBtrace(ZB_TRACE_INIT, 0, "init recursive SMARTS parser mutex");
    bool expected = false;
    // A second start-up keeps the mutex: a thread may hold it.
    if (created.compare_exchange_strong(expected, true)) ZBmutexInit(&smarts_mux, 1);
}
