// Stand-in for the default setter that the value types call until slot
// values land with the property engine.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "types/zkit_types_internal.h"

extern "C" {

int ZBsetPropValueToDefault(PropValueP cell, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef) {
    if (!cell || !ps) return 0;
    ZBfreePropValue(cell, ps->pvtype, ctx, ef);
    *cell = ZBdupPropValue(&ps->default_pval, ps->pvtype, ps, ctx, ef);
    return 1;
}

}  // extern "C"
