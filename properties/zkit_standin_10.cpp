// Stand-ins for calls into modules that are being built elsewhere.  Each
// group names the module that replaces it; until then the calls do the least
// their callers need or fail cleanly with error 24 ("Function not yet
// implemented").
#include "properties/zkit_pstatus_int.h"

extern "C" {

ZBPvStringInputFunc zb10_input_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    return r ? r->stringinput : nullptr;
}

ZBPvStringOutputFunc zb10_output_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    return r ? r->stringoutput : nullptr;
}

}  // extern "C"
