// Definitions and errors of the value-type tests: a new definition of a
// type (its compound fields parsed), and the last error taken.
#ifndef ZB_TYPEDEF_H
#define ZB_TYPEDEF_H

#include <gtest/gtest.h>

#include "zorbek.h"

namespace zbtype {

// A new definition of a type; with subfields, its compound fields parsed.
inline PropDefinitionP newdef(const char *name, PropValueType type, const char *subfields = nullptr) {
    PropDefinitionP d = ZBcreatePropDefinition(reinterpret_cast<PropArg>(name), 0, 0, nullptr);
    d->pvtype = type;
    d->subfields = subfields ? ZBdupString(subfields, nullptr) : nullptr;
    if (subfields) {
        EXPECT_EQ(ZBparsePropDefinitionCompoundFields(d, nullptr), 1);
    }
    return d;
}

// The code of the last error, which is taken (0 for none).
inline int last_error() {
    const int code = ZBgetLastErrorPtr(0, nullptr);
    ZBgetLastErrorPtr(1, nullptr);
    return code;
}

}  // namespace zbtype

#endif  // ZB_TYPEDEF_H
