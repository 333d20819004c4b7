// One-time start-up of the toolkit for the cleanup module.
#include "python/zorbekwrapper.h"

#include <cstdio>
#include <mutex>

namespace ZorbekWrapper {

std::atomic<bool> zorbekInitialized{false};
ErrorFuncP errfunc = nullptr;
char **paramptr = nullptr;

namespace {

std::mutex init_mutex;

// The built-in properties the module configures, by name and code.
constexpr const char *kHydrogensNeeded = "A_HYDROGENS_NEEDED";
constexpr PropArg kHydrogensNeededCode = 65;
constexpr const char *kSmiles = "E_SMILES";
constexpr PropArg kSmilesCode = 190;

// The decoder's aromaticity model switch: 1 lets questionable five- and
// six-membered rings be aromatic as SMILES input expects.  Set when the
// global control record has it.
template <typename G>
void set_aromaticity_model(G &g) {
    if constexpr (requires { g.aromaticitymodel; }) g.aromaticitymodel = 1;
}

// Merges "name value" pairs into the definition's standard list, which every
// thread's own list starts from, and into the calling thread's list: writing
// only the calling thread's list would leave other threads on the defaults.
void set_parameters(const char *propname, PropArg code, const char *pairs) {
    ZBsetThreadPropertyParameterList(propname, pairs, errfunc);
    paramptr = ZBgetPropParameterFieldPtr(code);
}

void start() {
    errfunc = ZBdefaultErrorFunction();
    ZBinit(nullptr, 0, nullptr, 1, "ZORBEK Depiction Library", "ZORBEK", nullptr, 7);
    set_aromaticity_model(globcontrol);
    set_parameters(kHydrogensNeeded, kHydrogensNeededCode, "maxsulphurvalence 4");
    set_parameters(kSmiles, kSmilesCode, "usearo 0 unique 1");
}

}  // namespace

void zorbekInit() {
    if (zorbekInitialized.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(init_mutex);
    if (zorbekInitialized.load(std::memory_order_relaxed)) return;
    start();
    zorbekInitialized.store(true, std::memory_order_release);
}

void zorbekShutdown() { ZBshutdown(); }

int registerThread() {
    int slot = ZBregisterLibraryThread();
    std::printf("registered thread %d\n", slot);
    std::fflush(stdout);
    return slot;
}

int unregisterThread() { return ZBunregisterLibraryThread(); }

}  // namespace ZorbekWrapper
