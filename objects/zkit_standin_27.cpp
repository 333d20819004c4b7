// Stand-ins for the structure-string decoder (objects/zkit_decode) and the
// charge and nitro normalisation (objects/zkit_alter) until those modules
// land: each fails with error 24.
#include "objects/zkit_standin_27.h"

extern "C" {

zkit_ens *ZBdecodeEnsFromString(void *, const char *, ssize_t, int, const char *, ContextP,
                                ErrorFuncP errfunc) {
    ZBerror(errfunc, 24);
    return nullptr;
}

int ZBuncharge(zkit_ens *, int, int, void *, int, ErrorFuncP errfunc) {
    ZBerror(errfunc, 24);
    return -1;
}

int ZBrecodeNitro(void *, NitroStyle, int, ErrorFuncP errfunc) { return ZBerror(errfunc, 24); }
}
