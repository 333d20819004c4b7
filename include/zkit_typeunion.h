/*
 * The value cell.
 *
 * PropValue: the cell that holds one property value of any type.
 */
#ifndef ZKIT_TYPEUNION_H
#define ZKIT_TYPEUNION_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- value cell ------------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_TYPEUNION_H */
