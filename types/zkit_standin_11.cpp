// Stand-ins for the tree and table layers, which are being built
// elsewhere: copying, merging and serialising trees and tables fail
// cleanly (error 24) and never hand back a made-up value.
#include "types/zkit_standin_11.h"

namespace {
constexpr int kNotImplemented = 24;
}

int zb_standin_dup_tree(PropValueP, PropValueP dst, ContextP, ErrorFuncP ef) {
    if (dst) *dst = pv_null;
    return ZBerror(ef, kNotImplemented);
}

int zb_standin_merge_tree(PropValueP, PropValueP src, ContextP, ErrorFuncP ef) {
    // The tree cannot be released without its layer: the cell keeps it for
    // its holder.
    (void)src;
    return ZBerror(ef, kNotImplemented);
}

int zb_standin_xdr_table(struct __rpc_xdr *, PropValueP, void *) {
    return ZBerror(nullptr, kNotImplemented);
}

int zb_standin_table_dbinput(PropValueP out, const char *, PropValueP, ContextP) {
    if (out) *out = pv_null;
    return ZBerror(nullptr, kNotImplemented);
}
