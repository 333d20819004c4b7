// Text labels of query atoms: the bracketed query symbol of every query atom
// whose query atom type is above 3.
#include "objects/zkit_link_int.h"

namespace {
constexpr int kA_QUERY = 156;
constexpr int kNotImplemented = 24;
}  // namespace

extern "C" int ZBsetBeilsteinLabels(zkit_ens *ens, ErrorFuncP errfunc) {
    if (!ens) return 1;
    const int slot = zklink::find_slot(ens, kA_QUERY);
    if (slot < 0 || !ens->a.propdesc || !ens->a.propdesc[slot].status.valid) return 1;
    // Reading the query compound's "type" field and attaching A_TEXTLABEL
    // need the property engine's compound access.
    return ZBerror(errfunc, kNotImplemented);
}
