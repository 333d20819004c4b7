// Calls into modules that are being built elsewhere (see
// zkit_standin_11.cpp); their owners declare them in the public headers.
#pragma once

#include "zorbek.h"

extern "C" {
// Regular expressions (value types): compiling always fails with error 430.
int ZBcompileRegexp(int mode, const char *pattern, uint32_t flags, uint32_t flagshi, int unused,
                    ErrorFuncP ef, void *out);
int ZBmatchRegexp(void *compiled, const char *text);
void ZBfreeCompiledRegexp(void *compiled);
// Slot validity (slot-status module).
int ZBneedValidPS(PropDefinitionP ps, struct zkit_majorobj *major, ErrorFuncP ef,
                  PropAccessP pac);
}
extern "C" {
// Value comparison (slot-status module), numbers only until it lands.
int ZBcomparePropValues(PropValueP value1, PropValueP value2, int type, uint32_t mode,
                        uint32_t submode, int64_t aux1, int64_t aux2, ErrorFuncP ef);
}
extern "C" {
// Numeric comparisons under comparison mode bits (value types).
int32_t ZBintComparison(PropValueP v1, PropValueP v2, uint32_t mode, uint32_t submode,
                        int64_t aux1, int64_t aux2);
int32_t ZBint64Comparison(PropValueP v1, PropValueP v2, uint32_t mode, uint32_t submode,
                          int64_t aux1, int64_t aux2);
int32_t ZBdoubleComparison(PropValueP v1, PropValueP v2, uint32_t mode, uint32_t submode,
                           int64_t aux1, int64_t aux2);
}
