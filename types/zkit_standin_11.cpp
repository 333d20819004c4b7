// Stand-ins for the table layer, which is being built elsewhere:
// serialising tables fails cleanly (error 24) and never hands back a
// made-up value.
#include "types/zkit_standin_11.h"

namespace {
constexpr int kNotImplemented = 24;
}

int zb_standin_xdr_table(struct __rpc_xdr *, PropValueP, void *) {
    return ZBerror(nullptr, kNotImplemented);
}

int zb_standin_table_dbinput(PropValueP out, const char *, PropValueP, ContextP) {
    if (out) *out = pv_null;
    return ZBerror(nullptr, kNotImplemented);
}
