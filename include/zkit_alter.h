/*
 * Alternative representations.
 *
 * Cached second encodings of ensembles and the modules that make them.
 */
#ifndef ZKIT_ALTER_H
#define ZKIT_ALTER_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- alternative representations -------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_ALTER_H */
