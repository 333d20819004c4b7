// Text labels of query atoms: the bracketed query symbol of every query atom
// whose query atom type is above 3.
#include <cstring>

#include "compute/zkit_prop_int.h"
#include "zorbek.h"

// Copies the type field of each atom's A_QUERY value, as symbol text, into the LABEL field of
// A_TEXTLABEL; it returns 0 only when attaching or writing labels fails, and 1 also when there is
// nothing to label.
extern "C" int ZBsetBeilsteinLabels(zkit_ens *ens, ErrorFuncP errfunc) {
    if (!ens) return 1;
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess query, label;
    ZBinitPacs(errfunc, &query, &label, static_cast<PropAccessP>(nullptr));
    if (!ZBneedValid(ZBPROP(zkprop::kA_QUERY), major, nullptr, &query)) return 1;
    if (ZBgetNamedCompoundFieldIndex(query.ps, "type") < 0) return 1;
    bool attached = false;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const int64_t type = zkprop::int_field(query, o, "type", 0);
        if (type <= 3) continue;
        // Attached at the first qualifying atom, so an ensemble without one gains no label
        // property.
        if (!attached) {
            if (!ZBneedValid(ZBPROP(zkprop::kA_TEXTLABEL), major, nullptr, &label) &&
                ZBattachProp(ZBPROP(zkprop::kA_TEXTLABEL), ens, ATTACH_MARKVALID | ATTACH_NEWDEFAULT,
                             errfunc, &label) <= 0)
                return 0;
            attached = true;
        }
        char text[20];
        // Type 22 gives "[ACY]", while 56 is stored bracketed and stays "[1A]".
        ZBencodeBeilsteinSymbol(static_cast<int>(type), text, sizeof text);
        PropValue v = pv_null;
        const size_t n = std::strlen(text);
        // A code without a table row, such as 36, leaves the text empty, and pv_null is written.
        if (n) {
            v.S.s = text;
            v.S.len = static_cast<uint32_t>(n);
        }
        if (!ZBreplaceNamedCompoundField(&label, o, "LABEL", &v, 0)) return 0;
    }
    return 1;
}
