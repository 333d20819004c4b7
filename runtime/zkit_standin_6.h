// Stand-ins used by the settings and start-up modules until their owners
// land.  Each group names the module that replaces it; that module then
// declares the function in its public header and the stand-in goes.
#ifndef ZKIT_STANDIN_6_H
#define ZKIT_STANDIN_6_H

#include "zkit_core.h"

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif




#ifdef __cplusplus
}
#endif


/* Start-up and shutdown steps of later modules: each does nothing until its
 * module wires it (property database, filters, aliases, element data,
 * module registries, system tables, display styles, swap store, colours). */
void zb_hook_init_property_database(void);
void zb_hook_init_alias_list(void);
void zb_hook_register_module_sets(void);
void zb_hook_build_full_tables(void);
void zb_hook_build_smarts_macro_table(void);
void zb_hook_init_extra_props(void);
void zb_hook_init_label_properties(void);
void zb_hook_init_display_styles(void);
void zb_hook_use_internal_screen_function(void);
void zb_hook_set_image_function_type(void); /* E_GIF computed by PF_C */
void zb_hook_shutdown_begin(void);            /* export threads */
void zb_hook_shutdown_early(void);            /* templates, filters */
void zb_hook_free_system_tables(void);
void zb_hook_reset_modules(void);             /* I/O, type extensions, SMILES cache */
void zb_hook_free_property_definitions(void); /* default values and definition data */
void zb_hook_shutdown_late(void);             /* paint objects, cache, colours */
void zb_hook_free_display_styles(void);

/* Handle decoding: class test and locking of a live major object
 * (object records). */
int zb_hook_object_has_class(const void *obj, int cls);
int zb_hook_lock_major_object(void *obj);

/* Autoload scanning along a resolved search-path list (properties/zkit_auto):
 * the full path of the first match into buf (4096 bytes at least); 0 when
 * nothing matches. */
int zb_hook_scan_auto_path(const char *dirs, const char *name, const char *sfx1,
                           const char *sfx2, char *buf, size_t size);



/* Colour decoding (objects/zkit_color.cpp): fills a colour cell from a
 * colour text; error 408 for a text that is no colour. */
int zb_hook_decode_color_cell(const char *text, ContextP ctx, union pval *cell);

/* Valid-property collection over one object list (object lists and slot
 * descriptors): types 2 and 3 of ZBvalidPropList. */
void zb_hook_collect_list_props(ValidPropCollector *collector, void *list, int type,
                                int firstonly);
#endif
