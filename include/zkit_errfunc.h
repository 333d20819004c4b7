/*
 * Errors and trace.
 *
 * Toolkit functions report failures by number: ZBerror formats the numbered
 * message into the calling thread's error record, hands it to the caller's
 * error function record (ErrorFuncP) and returns 0, so a failing function
 * can end with `return ZBerror(ef, code, ...)`.
 */
#ifndef ZKIT_ERRFUNC_H
#define ZKIT_ERRFUNC_H

#include <stdio.h>
#include "zkit_api.h"

ZB_BEGIN_DECLS

typedef struct zkit_errfunc zkit_errfunc;
typedef zkit_errfunc *ErrorFuncP;

/* ---- error records and error functions ----------------------------------- */

/* ---- raising and reading errors ------------------------------------------ */
ZB_EXPORT int ZBerror(ErrorFuncP ef, int code, ...);

/* ---- trace and computation log ------------------------------------------- */

ZB_END_DECLS

#endif /* ZKIT_ERRFUNC_H */
