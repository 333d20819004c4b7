// Formatted trace lines of the internal modules: the text is formatted only
// when its area is traced, into a line of at most 511 characters, and handed
// to ZBtrace.
#ifndef ZKIT_TRACE_INT_H
#define ZKIT_TRACE_INT_H

#include <cstdarg>
#include <cstdint>

#include "zkit_core.h"

namespace zkdiag {

// Whether trace lines of `area` (low word) are written: asked before the
// arguments are gathered.
inline bool traced(uint32_t area) { return (__atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED) & area) != 0; }

// One trace line of a traced `area` from a format and its argument list.
void vtrace(uint32_t area, const char *fmt, va_list ap);

// The same with the arguments, when `area` is traced.
__attribute__((format(printf, 2, 3))) void trace(uint32_t area, const char *fmt, ...);

}  // namespace zkdiag

#endif
