// Stand-ins for functions of modules that have not landed yet.
// The hooks at the end are start-up and shutdown steps of later modules.
#include "runtime/zkit_standin_6.h"

#include "runtime/zkit_global_int.h"
#include "io/zkit_file_int.h"
#include "zkit_mol.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

/* ---- start-up and shutdown steps of later modules -------------------------- */

// The image format rows of the format registry (the coordinate-vector
// type joins when its module lands).
void zb_hook_register_module_sets(void) {
    ZBinitExtraFileX1Modules(nullptr);
    ZBinitExtraFileX2Modules(nullptr);
}
void zb_hook_build_full_tables(void) {}
void zb_hook_build_smarts_macro_table(void) { ZBbuildSMARTSMacroTable(nullptr); }
void zb_hook_init_display_styles(void) {}
void zb_hook_shutdown_begin(void) {}
void zb_hook_shutdown_early(void) {}
void zb_hook_free_system_tables(void) {}
// Module registries emptied at shutdown.  The value-type extensions stay
// until the definitions have released their decoded values (shutdown
// resets them after that): a value of an extension type is freed by its
// type's own member.
void zb_hook_reset_modules(void) {
    ZBresetAllIOModules();
    ZBflushSMILESCache();
}
void zb_hook_shutdown_late(void) {}
void zb_hook_free_display_styles(void) {}




