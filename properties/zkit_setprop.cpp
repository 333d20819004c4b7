// Setting and copying property values: values given from outside, copies
// of one property into another and backups before recomputation.
#include "properties/zkit_pstatus_int.h"
#include "zkit_core.h"
#include "zkit_mol.h"

extern "C" {

int ZBbackupProperty(PropArg, zkit_majorobj *, ErrorFuncP, PropAccessP pac) {
    if (pac) ZBinitPac(pac, nullptr);
    return 0;
}

}  // extern "C"
