// Formatted trace lines of the internal modules: the text is formatted only
// when its area is traced, into a line of at most 511 characters, and handed
// to ZBtrace.
#ifndef ZKIT_TRACE_INT_H
#define ZKIT_TRACE_INT_H

#include <cstdarg>
#include <cstdint>

namespace zkdiag {

// One trace line of `area` (low word) from a format and its argument list.
void vtrace(uint32_t area, const char *fmt, va_list ap);

__attribute__((format(printf, 2, 3))) void trace(uint32_t area, const char *fmt, ...);

}  // namespace zkdiag

#endif
