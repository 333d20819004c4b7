// Declarations of the structure-string decoder and of the charge and nitro
// normalisation, used by the cleanup module until their modules land; the
// stand-ins live in zkit_standin_27.cpp and go when the owners land.
#ifndef ZKIT_STANDIN_27_H
#define ZKIT_STANDIN_27_H

#include <sys/types.h>

#include "zkit_mol.h"

extern "C" {

// structure decoding from strings (objects/zkit_decode)
ZB_EXPORT zkit_ens *ZBdecodeEnsFromString(void *target, const char *text, ssize_t length,
                                          int flags, const char *extra, ContextP context,
                                          ErrorFuncP errfunc);

// neutralisation and nitro recoding (objects/zkit_alter)
typedef enum NitroStyle {
    NITROSTYLE_ASIS = 0,
    NITROSTYLE_IONIC = 1,
    NITROSTYLE_PENTA = 2
} NitroStyle;
ZB_EXPORT int ZBuncharge(zkit_ens *ens, int nfilters, int nrequired, void *filters, int flags,
                         ErrorFuncP errfunc);
ZB_EXPORT int ZBrecodeNitro(void *obj, NitroStyle style, int extended, ErrorFuncP errfunc);
}

#endif
