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
#define ZB_ENUM_NOMATCH (-999987)   /* word decoders: nothing matched */

ZB_EXPORT int ZBdecodeNocaseEnum(const char *word, const char *enumstring);
ZB_EXPORT int ZBdecodeCaseEnum(const char *word, const char *enumstring);


/* ---- edit codes (INVAL_ bits) ----------------------------------------------
 */


/* ---- object classes --------------------------------------------------------
 */


/* ---- comparison modes ------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_ENUM_H */
