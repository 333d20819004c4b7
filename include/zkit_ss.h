/*
 * Substructure matching.
 *
 * The matching engine for substructures and whole structures.
 */
#ifndef ZKIT_SS_H
#define ZKIT_SS_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- matching --------------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_SS_H */
