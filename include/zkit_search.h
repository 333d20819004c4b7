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

/* Node kinds of search trees. */
typedef enum SearchTreeNodeType {
    STREE_UNDEF = 0,
    STREE_AND = 1,
    STREE_OR = 2,
    STREE_NOT = 3,
    STREE_XOR = 4,
    STREE_PROP = 5,
    STREE_STRUCTURE = 6,
    STREE_REACTION = 7,
    STREE_FORMULA = 8,
    STREE_ISNULL = 9,
    STREE_NOTNULL = 10,
    STREE_SPECIFIED = 11,
    STREE_UNSPECIFIED = 12,
    STREE_RECORD = 13,
    STREE_ALL = 14,
    STREE_ORCONT = 15,
    STREE_BIND = 16,
    STREE_VIRTUALRECORD = 17,
    STREE_FILENAME = 18,
    STREE_PASS_SWITCH = 19
} SearchTreeNodeType;


ZB_END_DECLS

#endif /* ZKIT_SEARCH_H */
