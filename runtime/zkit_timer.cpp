// Multiplexed timeouts and interrupts.
#include "runtime/zkit_threads_int.h"

extern "C" {

void zb_timer_drop_thread_events(pthread_t) {}

}  // extern "C"
