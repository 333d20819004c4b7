// Declaration of the structure-string decoder, used by the cleanup module
// until its module lands; the stand-in lives in zkit_standin_27.cpp and goes
// when the owner lands.
#ifndef ZKIT_STANDIN_27_H
#define ZKIT_STANDIN_27_H

#include <sys/types.h>

#include "zkit_mol.h"

extern "C" {

// structure decoding from strings (objects/zkit_decode)
ZB_EXPORT zkit_ens *ZBdecodeEnsFromString(void *target, const char *text, ssize_t length,
                                          int flags, const char *extra, ContextP context,
                                          ErrorFuncP errfunc);

}

#endif
