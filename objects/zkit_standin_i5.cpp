// Stand-ins for object-model services that the value types call until the
// object model lands (zkit_dup, zkit_delete, zkit_list and the slot
// editors replace them): generic release, copy and resize of a value by its
// registry row, and recording fakes of the object copy, destroy and
// deletability calls.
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

PropValue *zb_chemobj_values(zkit_chemobj *cp) { return cp ? cp->pval : nullptr; }
ContextP zb_chemobj_context(zkit_chemobj *) { return nullptr; }
int zb_chemobj_slot_of(zkit_chemobj *, PropDefinitionP) { return -1; }

namespace {
void *fakecopy(void *src) {
    if (!src) return nullptr;
    void *copy = ZBcalloc(32);
    zb_standin_i5_objlog.ncopies++;
    zb_standin_i5_objlog.lastsource = src;
    zb_standin_i5_objlog.lastcopy = copy;
    return copy;
}
int fakedestroy(void *obj) {
    zb_standin_i5_objlog.ndestroyed++;
    zb_standin_i5_objlog.lastdestroyed = obj;
    ZBfree(obj);
    return 1;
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

int ZBresizeVector(PropValueP v, int count, PropValueType type, ContextP ctx, ErrorFuncP ef) {
    if (!v || count < 0) return ZBerror(ef, 80);
    if (type == P_COMPOUND) return ZBresizeCompoundArrays(v, count, ctx, ef);
    if (type == P_COMPOUNDVEC) {
        CompoundData *h = v->c.fdata;
        if (!h || !h->ps) return ZBerror(ef, 80);
        int nf = h->nfields;
        const CompoundInfo &ci = h->ps->cpdinfo;
        for (int r = count; r < h->nvec; ++r)
            for (int f = 0; f < nf; ++f)
                ZBfreePropValue(&v->c.fields[r * nf + f], f < ci.nfields ? ci.fields[f].pt : P_NULL,
                                ctx, ef);
        size_t oldn = static_cast<size_t>(h->nvec_alloc) * nf, newn = static_cast<size_t>(count) * nf;
        if (newn != oldn) {
            void *p = ZBcontextClearRealloc(v->c.fields, newn * sizeof(PropValue),
                                            oldn * sizeof(PropValue), 0, ctx);
            if (!p && newn) return ZBerror(ef, 1);
            v->c.fields = static_cast<PropValue *>(p);
            if (!newn) {
                ZBcontextFree(p, ctx);
                v->c.fields = nullptr;
            }
        }
        h->nvec = h->nvec_alloc = count;
        return 1;
    }
    zkit_valuetypedesc *row = zb_pvrow(type);
    if (!row || !(row->flags & PVT_VECTOR)) return ZBerror(ef, 80);
    uint32_t old = v->iv.size;
    if (type == P_BITVEC) {
        size_t oldw = old ? ZB_BITVEC_WORDS(old) : 0, neww = ZB_BITVEC_WORDS(count);
        void *p = ZBcontextClearRealloc(v->bv.elements, neww * 4, oldw * 4, 0, ctx);
        if (!p) return ZBerror(ef, 1);
        uint32_t *w = static_cast<uint32_t *>(p);
        // Clear every bit beyond the kept ones, then store the new count.
        uint32_t keep = old < static_cast<uint32_t>(count) ? old : count;
        for (size_t i = keep; i < (neww - 1) * 32; ++i) w[i / 32] &= ~(1u << (31 - i % 32));
        uint32_t bits = 0;
        for (size_t i = 0; i + 1 < neww; ++i) bits += __builtin_popcount(w[i]);
        w[neww - 1] = bits;
        v->bv.elements = w;
        v->bv.size = count;
        return 1;
    }
    if (row->freevalue)
        for (uint32_t i = count; i < old; ++i) row->freevalue(v, i, ctx);
    size_t es = row->elementsize;
    if (count == 0) {
        ZBcontextFree(v->iv.elements, ctx);
        *v = pv_null;
        return 1;
    }
    void *p = ZBcontextClearRealloc(v->iv.elements, es * count, es * old, 0, ctx);
    if (!p) return ZBerror(ef, 1);
    v->iv.elements = static_cast<int32_t *>(p);
    v->iv.size = count;
    return 1;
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
int ZBdestroyEns(struct zkit_ens *ens, ErrorFuncP) { return fakedestroy(ens); }
int ZBdestroyReactionEx(struct zkit_reaction *r, int, ErrorFuncP) { return fakedestroy(r); }
int ZBdestroyDatasetEx(struct zkit_dataset *d, int, ErrorFuncP) { return fakedestroy(d); }

int ZBsetObjectDeletability(void *major, int deletable, int) {
    zb_standin_i5_objlog.ndeletability++;
    zb_standin_i5_objlog.lastdelobj = major;
    zb_standin_i5_objlog.lastdeletable = deletable;
    return 1;
}

}  // extern "C"
