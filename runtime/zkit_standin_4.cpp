// Stand-ins for functions of modules not yet built; each is replaced by its
// owner's real function.
#include "runtime/zkit_threads_int.h"

extern "C" {

// Replaced by the property definitions module: clears a thread's
// per-thread data in every property definition.  No definitions exist yet,
// so there is nothing to clear.
void ZBclearPropertyThreadDataSlots(void *, pthread_t *) {}

}  // extern "C"
