/*
 * Compact structure records.
 *
 * Compact structure records and the matcher that runs on them.
 */
#ifndef ZKIT_MINIMOL_H
#define ZKIT_MINIMOL_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- compact records -------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_MINIMOL_H */
