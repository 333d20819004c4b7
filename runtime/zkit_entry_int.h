// The body of an entry of the C interface, run so that no C++ exception
// leaves it: the toolkit's containers throw when an allocation fails, and an
// exception that reached a host written in C would end its process.  One
// out of the body is reported as error 1 (memory: a failed allocation, or a
// size no container can hold) or error 30 naming the entry (anything else),
// and the entry returns its failure value.
#ifndef ZKIT_ENTRY_INT_H
#define ZKIT_ENTRY_INT_H

#include <new>
#include <stdexcept>
#include <type_traits>

#include "zorbek.h"

namespace zkit {

// Reports the exception being handled as the entry's error; called from
// within a handler.
[[gnu::cold]] inline void report_exception(const char *entry, ErrorFuncP ef) {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        ZBerror(ef, 1);
    } catch (const std::length_error &) {
        ZBerror(ef, 1);
    } catch (...) {
        ZBerror(ef, 30, entry, 1);
    }
}

template <class F>
inline std::invoke_result_t<F &> guarded_entry(const char *entry, ErrorFuncP ef,
                                               std::invoke_result_t<F &> failure, F &&body) {
    try {
        return body();
    } catch (...) {
        report_exception(entry, ef);
    }
    return failure;
}

// Runs a release (a lock's, say) once: where run() is called, or when the
// scope is left without it, also by an exception.  release() lets the
// resource go without it (handed on to the caller, say).
template <class F>
class ScopeExit {
  public:
    explicit ScopeExit(F f) : f_(f) {}
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;
    ~ScopeExit() { run(); }
    void run() {
        if (armed_) {
            armed_ = false;
            f_();
        }
    }
    void release() { armed_ = false; }

  private:
    F f_;
    bool armed_ = true;
};

}  // namespace zkit

#endif
