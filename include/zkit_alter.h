/*
 * Alternative representations.
 *
 * Cached second encodings of ensembles and the modules that make them.
 * A module registers once by name (names compare without case) into one of
 * 32 rows; an ensemble keeps at most one representation per module in its
 * `altrepresentations` array, made on demand by the module's compute
 * function and released by its free function.  A change whose code meets
 * the module's `invalmask`, or a change of a property named in its
 * `invalprops`, discards the representation; the next fetch makes it anew.
 * Properties of function type PF_ALTREPMODULE are computed by the property
 * function of the module their definition names.
 */
#ifndef ZKIT_ALTER_H
#define ZKIT_ALTER_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- alternative representations -------------------------------------------
 */

#define ZB_NALTREPMODULES 32 /* rows of the module table */

/* What a module tells about itself when it registers; the record is
 * copied (texts included), so the caller keeps its own. */
typedef struct AltRepModuleInfo {
    Authorship author;   /* provenance; itemname is the module name */
    uint32_t invalmask;  /* INVAL_ codes that discard the representations */
    char *invalprops;    /* white-space separated names of properties whose
                            change discards them */
    void (*initfunc)(void); /* called once after registration */
    /* builds a representation, its size into *dlen; NULL on failure */
    void *(*computefunc)(zkit_ens *ens, void *arg, uint32_t *dlen);
    /* releases the data of one cached entry */
    int (*freefunc)(zkit_ens *ens, AltRepresentation *entry, ErrorFuncP ef);
    int (*propfunc)(PropAccessP pac); /* computes a property value: 1 or 0 */
    void (*unloadfunc)(void);           /* called when the module goes */
} AltRepModuleInfo;

/* 1 when registered (also when a module of that name is already), 0 when
 * all rows are in use or the record names no module. */
ZB_EXPORT int ZBregisterAltRepModule(const AltRepModuleInfo *info);
/* Releases every ensemble's representation of the module through its free
 * function (the entries stay, at slot -1), calls its unload function and
 * empties its row; 0 when no such module is registered. */
ZB_EXPORT int ZBunloadAltRepModule(const char *name, ErrorFuncP ef);
ZB_EXPORT int ZBfindAltRepModule(const char *name);   /* row, or -1 */
ZB_EXPORT int ZBfindFreeAltRepTableSlot(void);          /* row, or -1 */
/* Caches data as the ensemble's representation of a module, releasing
 * what was there; 0 for an unknown module or short memory. */
ZB_EXPORT int ZBstoreAltRepresentation(zkit_ens *ens, const char *name, void *data,
                                       uint32_t dlen, ErrorFuncP ef);
/* The cached representation, or (unless existingonly) a new one made by
 * the module; NULL and *dlen 0 when there is none. */
ZB_EXPORT void *ZBgetAltRepresentation(zkit_ens *ens, const char *name, int existingonly,
                                       void *arg, uint32_t *dlen);
/* Discards the representations a change makes stale: those of modules
 * whose invalmask meets changecode, and those of modules that name the
 * changed property (ps, may be NULL).  Other objects than ensembles are
 * left alone.  Returns 1. */
ZB_EXPORT int ZBcheckAltRepresentations(void *object, PropDefinitionP ps, uint32_t changecode,
                                        ErrorFuncP ef);
/* Discards the ensemble's representation of one module row, or of all
 * (row -1, which also frees the cache array).  Returns 1. */
ZB_EXPORT int ZBunregisterAltRepresentationEns(zkit_ens *ens, int row, ErrorFuncP ef);
/* Computes the property of pac through the module name; a module that is
 * not registered would be loaded from the alternative-representation
 * extension path, but no module file is ever loaded.  The property
 * function's result, or 0. */
ZB_EXPORT int ZBgetAltRepresentationProperty(const char *name, PropAccessP pac);

ZB_END_DECLS

#endif /* ZKIT_ALTER_H */
