/*
 * Property value type codes.
 *
 * The PropValueType codes from P_UNKNOWN to P_NETWORKDATA; codes above
 * them are free for type extensions.
 */
#ifndef ZKIT_TYPEENUM_H
#define ZKIT_TYPEENUM_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- value type codes ------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_TYPEENUM_H */
