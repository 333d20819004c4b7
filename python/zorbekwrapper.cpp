// One-time start-up of the toolkit for the cleanup module.
#include "python/zorbekwrapper.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace ZorbekWrapper {

std::atomic<bool> zorbekInitialized{false};
ErrorFuncP errfunc = nullptr;
char **paramptr = nullptr;

namespace {

std::mutex init_mutex;

// The innermost HeldDiagnostics of the calling thread, or none.
thread_local HeldDiagnostics *tl_held = nullptr;

// errfunc's function: the standard "%d %s." line, kept back while the
// calling thread holds its diagnostics.  It is called from inside the
// toolkit, which an exception must not cross: short of memory for the line,
// the line is dropped (the request's failure keeps the error's number).
int hold_or_print(ErrorFuncP ef) {
    if (!tl_held) return ZBstandardErrorFunction(ef);
    ErrorInfoP info = ef->errorinfo;
    if (!info || !info->fulltxtptr || !info->fulltxtptr[0]) return 0;
    try {
        std::string line = info->etable ? std::to_string(info->etable->code) + " " : std::string();
        line += info->fulltxtptr;
        line += ".\n";
        tl_held->keep(line);
    } catch (...) {
    }
    return 0;
}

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
    if (errfunc) errfunc->func = hold_or_print;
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

HeldDiagnostics::HeldDiagnostics() : outer(tl_held) { tl_held = this; }

HeldDiagnostics::~HeldDiagnostics() { tl_held = outer; }

void HeldDiagnostics::release() {
    if (held.empty()) return;
    std::fputs(held.c_str(), stderr);
    std::fflush(stderr);
    held.clear();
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
