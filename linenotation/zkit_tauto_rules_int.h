// The built-in tautomer rule tables.
#ifndef ZKIT_TAUTO_RULES_INT_H
#define ZKIT_TAUTO_RULES_INT_H

#include <cstdint>

namespace zbtauto {

// One rule: the SMIRKS text and its name after a blank, and the transform
// flags (both 0: the default flags 0x204002).  A table ends with a row
// without text.
struct TautoRule {
    const char *text;
    int32_t flags;
    int32_t flags2;
};

extern const TautoRule tx49a[], tx49b[], tx48a[], tx48b[];

// The table for a compatibility level: the restricted or the full rules.
const TautoRule *rules(double compatversion, bool restricted);

}  // namespace zbtauto

#endif
