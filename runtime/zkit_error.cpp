// Errors: a minimal ZBerror that keeps the numbered code of the last
// failure of the calling thread.  The full error table, error records and
// trace replace it.
#include "zkit_errfunc.h"

namespace {
thread_local int last_error_code = 0;
}

extern "C" int ZBerror(ErrorFuncP, int code, ...) {
    last_error_code = code;
    return 0;
}
