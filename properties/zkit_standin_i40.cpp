// Stand-ins for calls of the value text module into output operations
// that are being built elsewhere; each is replaced by its owner.
#include "properties/zkit_propout_int.h"
#include "properties/zkit_pstatus_int.h"
#include "types/zkit_types_internal.h"

extern "C" {

ZBPvStringInputFunc zb40_input_method(PropDefinitionP def, int64_t) {
    return def ? zb10_input_method(def->pvtype) : nullptr;
}

// The type's own file form; a type without one has none (its callers
// report error 75).
ZBPvFileOutputFunc zb40_file_output_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    return r ? r->fileoutput : nullptr;
}

}  // extern "C"
