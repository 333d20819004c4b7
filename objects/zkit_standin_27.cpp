// Stand-in for the structure-string decoder (objects/zkit_decode) until
// that module lands: it fails with error 24.
#include "objects/zkit_standin_27.h"

extern "C" {

zkit_ens *ZBdecodeEnsFromString(void *, const char *, ssize_t, int, const char *, ContextP,
                                ErrorFuncP errfunc) {
    ZBerror(errfunc, 24);
    return nullptr;
}

}
