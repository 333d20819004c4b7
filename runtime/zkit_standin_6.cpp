// Stand-ins for functions of modules that have not landed yet.
// The hooks at the end are start-up and shutdown steps of later modules.
#include "runtime/zkit_standin_6.h"

#include "runtime/zkit_global_int.h"
#include "zkit_mol.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

/* ---- start-up and shutdown steps of later modules -------------------------- */

void zb_hook_register_module_sets(void) {}
void zb_hook_build_full_tables(void) {}
void zb_hook_build_smarts_macro_table(void) { ZBbuildSMARTSMacroTable(nullptr); }
void zb_hook_init_display_styles(void) {}
void zb_hook_shutdown_begin(void) {}
void zb_hook_shutdown_early(void) {}
void zb_hook_free_system_tables(void) {}
// Module registries emptied at shutdown; I/O modules and the SMILES cache
// join when their modules land.
void zb_hook_reset_modules(void) {
    ZBresetAllTypexModules();
    ZBflushSMILESCache();
}
void zb_hook_shutdown_late(void) {}
void zb_hook_free_display_styles(void) {}




