/*
 * Table and database storage.
 *
 * Tables with rows and columns and their formats.
 */
#ifndef ZKIT_DBSTORE_H
#define ZKIT_DBSTORE_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- tables ----------------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_DBSTORE_H */
