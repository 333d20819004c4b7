/*
 * Structure search.
 *
 * Screens, the query language and scan files.
 */
#ifndef ZKIT_SEARCH_H
#define ZKIT_SEARCH_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- search ----------------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_SEARCH_H */
