// The value types' Parse members (internal): the registry binding and the
// currency list that output shares.
#ifndef ZKIT_PARSE_INT_H
#define ZKIT_PARSE_INT_H

#include "zorbek.h"

namespace zbparse {

extern const char *const kCurrencies;
// The element and slice rules; with report 0 a failure leaves no message.
int64_t array_rules(PropDefinitionP ps, const char *sub, ErrorFuncP ef, bool report);
// The Parse and Index members of a built-in value type, or NULL.
ZBPvParseFunc builtin_parse(int code);
ZBPvIndexFunc builtin_index(int code);

}  // namespace zbparse

#endif
