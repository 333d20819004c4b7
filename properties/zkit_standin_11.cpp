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

}  // extern "C"

