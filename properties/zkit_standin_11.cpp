// Stand-ins for calls into modules that are being built elsewhere; each
// group names the module that replaces it.  They do the least their callers
// need or fail cleanly.
#include <cstring>

#include "properties/zkit_standin_11.h"

extern "C" {

// ---- regular expressions (replaced by the value types): this library
// supports none, so compiling reports error 430.
int ZBcompileRegexp(int, const char *pattern, uint32_t, uint32_t, int, ErrorFuncP ef, void *) {
    if (!pattern) return 0;
    return ZBerror(ef, 430);
}
int ZBmatchRegexp(void *, const char *) { return 0; }
void ZBfreeCompiledRegexp(void *) {}

// ---- colour decoding (replaced by the colour decoder): no name is known.
int ZBdecodeColor(const char *, int *, int *, int *, int *) { return 0; }

// ---- filters (replaced by the filter module): no filter is known.
struct PropFilter *ZBdecodeFilter(const char *, int) { return nullptr; }

// ---- property reference checks (replaced by the reference-check module):
// a plain name or code, looked up and locked as asked.
int ZBpropertyCheck(void *, const char *text, int lockmode, ErrorFuncP ef, PropDefinitionP *def,
                    int64_t *subfieldindex, int *instance, int *attachment, int *lockresult) {
    if (def) *def = nullptr;
    if (subfieldindex) *subfieldindex = -1;
    if (instance) *instance = -1;
    if (attachment) *attachment = 0;
    if (lockresult) *lockresult = 0;
    PropDefinitionP ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(text), 1);
    if (!ps) return ZBerror(ef, 44, text ? text : "");
    if (def) *def = ps;
    if (instance) *instance = ps->instance;
    int tok = ZBlockPropertyMutex(ps, lockmode);
    if (lockresult) *lockresult = tok;
    else ZBunlockPropertyMutex(ps, tok);
    return 1;
}

// ---- slot validity (replaced by the slot-status module, which is landing
// at the same time: weak, so that its definition wins): nothing is ever
// found valid.
__attribute__((weak)) int ZBneedValidPS(PropDefinitionP, struct zkit_majorobj *, ErrorFuncP, PropAccessP pac) {
    if (pac) {
        std::memset(pac, 0, sizeof *pac);
        pac->slot = -1;
    }
    return 0;
}

}  // extern "C"

// ---- value comparison (replaced by the slot-status module; weak like the
// validity stand-in): plain numbers.
extern "C" __attribute__((weak)) int ZBcomparePropValues(PropValueP a, PropValueP b, int type, uint32_t, uint32_t,
                                   int64_t, int64_t, ErrorFuncP) {
    if (type < 0 || !a || !b) return -1;
    if (type == P_FLOAT || type == P_DOUBLE || type == P_UNKNOWN)
        return a->d < b->d ? -1 : (b->d < a->d ? 1 : 0);
    if (type == P_INT64) return a->ll < b->ll ? -1 : (b->ll < a->ll ? 1 : 0);
    return a->l < b->l ? -1 : (b->l < a->l ? 1 : 0);
}
