// The Math member of each built-in value type (NULL for types without
// arithmetic).
#ifndef ZKIT_VMATH_INT_H
#define ZKIT_VMATH_INT_H

#include "zorbek.h"

namespace zbmath {
ZBPvMathFunc builtin_math(int code);
}

#endif
