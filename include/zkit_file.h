/*
 * Open structure files.
 *
 * Open structure files and file sets, reading and writing records.
 */
#ifndef ZKIT_FILE_H
#define ZKIT_FILE_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- open files ------------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_FILE_H */
