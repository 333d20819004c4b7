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

int ZBfreePropValue(PropValueP value, PropValueType type, ContextP ctx, ErrorFuncP) {
    if (type < 0 || !value) return 1;
    zkit_valuetypedesc *row = zb_pvrow(type);
    if (!row || !row->freevalue) {
        *value = pv_null;
        return 1;
    }
    return row->freevalue(value, -1, ctx);
}

PropValue ZBdupPropValue(PropValueP src, PropValueType type, PropDefinitionP ps, ContextP ctx,
                         ErrorFuncP ef) {
    if (type < 0 || !src) return pv_null;
    zkit_valuetypedesc *row = zb_pvrow(type);
    if (!row || !row->duplication) return *src;
    return row->duplication(src, ps, ctx, ef);
}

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

int ZBsetObjectDeletability(void *major, int deletable, int) {
    zb_standin_i5_objlog.ndeletability++;
    zb_standin_i5_objlog.lastdelobj = major;
    zb_standin_i5_objlog.lastdeletable = deletable;
    return 1;
}

}  // extern "C"
