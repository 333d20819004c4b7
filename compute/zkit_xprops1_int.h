// Internal interface of the extra built-in property set.
#ifndef ZKIT_XPROPS1_INT_H
#define ZKIT_XPROPS1_INT_H

#include "zkit_core.h"

namespace zb18 {

struct ExtraDefinition {
    const char *name;          // property name
    const char *const *lines;  // definition text, NULL-terminated
    PropComputeFunc func;      // bound compute function or NULL
};

extern const ExtraDefinition extra_definitions[ZB_NEXTRAPROPS];

}  // namespace zb18

#endif
