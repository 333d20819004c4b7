/*
 * Depiction.
 *
 * Display styles and image renderers.
 */
#ifndef ZKIT_GRAPHICS_H
#define ZKIT_GRAPHICS_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- depiction -------------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_GRAPHICS_H */
