// One-time start-up of the toolkit with the settings of the cleanup module,
// and the thread registration calls for programs that embed the class.
#ifndef NEXULA_ZORBEKWRAPPER_H
#define NEXULA_ZORBEKWRAPPER_H

#include <atomic>

#include "zorbek.h"

namespace ZorbekWrapper {

// Set by zorbekInit once the start-up is complete; never cleared.
extern std::atomic<bool> zorbekInitialized;
// The error record every toolkit call of the module passes (the toolkit's
// default record, printing "%d %s." lines on standard error).
extern ErrorFuncP errfunc;
// The parameter list of the property whose parameters were set last.
extern char **paramptr;

// Starts the toolkit once per process: the first caller does the work while
// any concurrent caller waits for it; later calls return at once.
void zorbekInit();
// Shuts the toolkit down; a later zorbekInit does nothing.
void zorbekShutdown();
// Registers the calling thread as a library thread and prints its slot
// number; -1 when no slot is free.
int registerThread();
// Releases the calling thread's slot; the number of library threads left.
int unregisterThread();

}  // namespace ZorbekWrapper

#endif
