// One-time start-up of the toolkit with the settings of the cleanup module,
// and the thread registration calls for programs that embed the class.
#ifndef NEXULA_ZORBEKWRAPPER_H
#define NEXULA_ZORBEKWRAPPER_H

#include <atomic>
#include <string>

#include "zorbek.h"

namespace ZorbekWrapper {

// Set by zorbekInit once the start-up is complete; never cleared.
extern std::atomic<bool> zorbekInitialized;
// The error record every toolkit call of the module passes (the toolkit's
// default record, printing "%d %s." lines on standard error; while a
// HeldDiagnostics lives on the calling thread the lines are kept back).
extern ErrorFuncP errfunc;
// The parameter list of the property whose parameters were set last.
extern char **paramptr;

// Keeps back the lines errfunc would print on the calling thread while it
// lives, so that a request can decide where its diagnostics go: release()
// writes them to standard error, and a held object that is destroyed drops
// them (a failed request carries its reason in its exception instead).
// Objects nest: the inner one holds the lines of its own lifetime.
class HeldDiagnostics {
public:
    HeldDiagnostics();
    ~HeldDiagnostics();
    HeldDiagnostics(const HeldDiagnostics &) = delete;
    HeldDiagnostics &operator=(const HeldDiagnostics &) = delete;
    // Writes the lines kept so far to standard error and empties them.
    void release();
    const std::string &lines() const { return held; }
    void keep(const std::string &line) { held += line; }

private:
    std::string held;           // "%d %s." lines, each ended by a newline
    HeldDiagnostics *outer;     // the object this one nests in, or none
};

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
