/*
 * I/O format modules.
 *
 * The registry of I/O format modules and the format hooks.
 */
#ifndef ZKIT_FILEFMT_H
#define ZKIT_FILEFMT_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- format registry -------------------------------------------------------
 */
/* Stand-in until the file layer lands: the registry row of a format name. */
ZB_EXPORT int ZBdecodeFileFormatSpec(const char *name, int mode);


ZB_END_DECLS

#endif /* ZKIT_FILEFMT_H */
