/*
 * Chemical objects.
 *
 * The records of chemical objects (ensembles, atoms, bonds, molecules,
 * containers, reactions, datasets), their lists and object classes, and
 * the functions that create, link, edit, duplicate and destroy them.
 */
#ifndef ZKIT_MOL_H
#define ZKIT_MOL_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- object records --------------------------------------------------------
 */


/* ---- object lists and slot arrays ------------------------------------------
 */


/* ---- object classes --------------------------------------------------------
 */


/* ---- creation --------------------------------------------------------------
 */


/* ---- linking ---------------------------------------------------------------
 */


/* ---- deletion and destruction ----------------------------------------------
 */


/* ---- editing ---------------------------------------------------------------
 */


/* ---- element data ----------------------------------------------------------
 */


/* ---- duplication -----------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_MOL_H */
