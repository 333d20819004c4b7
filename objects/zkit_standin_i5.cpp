// Stand-ins for object-model services that the value types call until
// their modules land (zkit_dup replaces them, the slot status module the
// deletability switch): generic release and copy of a value by its
// registry row, and recording fakes of the object copy and deletability
// calls.
#include <cstring>

#include "types/zkit_types_internal.h"

// What the fakes were asked to do, for the tests.
struct ZbStandinObjLog {
    int ndestroyed;       // destroy calls
    void *lastdestroyed;  // object of the last destroy
    int ncopies;          // copy calls
    void *lastsource;     // source of the last copy
    void *lastcopy;       // object the last copy returned
    int ndeletability;    // deletability calls
    void *lastdelobj;     // object of the last deletability call
    int lastdeletable;    // its deletable flag
};
extern "C" ZB_EXPORT ZbStandinObjLog zb_standin_i5_objlog;
ZbStandinObjLog zb_standin_i5_objlog = {};


namespace {
void *fakecopy(void *src) {
    if (!src) return nullptr;
    void *copy = ZBcalloc(32);
    zb_standin_i5_objlog.ncopies++;
    zb_standin_i5_objlog.lastsource = src;
    zb_standin_i5_objlog.lastcopy = copy;
    return copy;
}
}  // namespace

extern "C" {

struct zkit_ens *ZBdupEnsSimple(struct zkit_ens *src, ContextP, ErrorFuncP) {
    return static_cast<struct zkit_ens *>(fakecopy(src));
}
struct zkit_reaction *ZBdupReaction(struct zkit_reaction *src, ContextP, ErrorFuncP) {
    return static_cast<struct zkit_reaction *>(fakecopy(src));
}
struct zkit_dataset *ZBdupDatasetEx(struct zkit_dataset *, struct zkit_dataset *src, ContextP,
                                    ErrorFuncP) {
    return static_cast<struct zkit_dataset *>(fakecopy(src));
}

}  // extern "C"
