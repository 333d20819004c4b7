/*
 * Value records.
 *
 * The records that value cells point to: counted strings, vectors,
 * bit vectors, time values, compound values and dictionaries.
 */
#ifndef ZKIT_DTYPES_H
#define ZKIT_DTYPES_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- counted strings -------------------------------------------------------
 */


/* ---- bit vectors -----------------------------------------------------------
 */


/* ---- vectors and compound values -------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_DTYPES_H */
