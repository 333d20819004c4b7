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


ZB_END_DECLS

#endif /* ZKIT_FILEFMT_H */
