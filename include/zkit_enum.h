/*
 * Enumerations and enumeration strings.
 *
 * Enumerator families shared across the toolkit (edit codes, comparison modes,
 * object classes, ...) and the decoders and encoders of enumeration strings.
 */
#ifndef ZKIT_ENUM_H
#define ZKIT_ENUM_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- enumeration string decoders and encoders ------------------------------
 */


/* ---- edit codes (INVAL_ bits) ----------------------------------------------
 */


/* ---- object classes --------------------------------------------------------
 */


/* ---- comparison modes ------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_ENUM_H */
