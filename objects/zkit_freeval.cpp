// Freeing property values: single values, the values of one object, the
// values of one slot, whole slots and list records; clearing descriptors,
// cached minima and maxima and filter status; the deletion callback of a
// definition and copies of single values.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "objects/zkit_objects_int.h"
#include "objects/zkit_walk_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr size_t kCallbackTextLimit = 200000;

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!(*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f' ||
              static_cast<unsigned char>(*s) == 0xA0))
            return false;
    return true;
}

// A descriptor's extremes given back and forgotten; values of a type that
// owns nothing, such as the labels' integers, are only forgotten.
inline void forget_extremes(zkit_propdesc &d, ContextP context) {
    const PropValueType t = d.ps ? d.ps->pvtype : P_NULL;
    const zkit_valuetypedesc *r = zb10::row(t);
    if (r && r->freevalue) {
        if (d.status.maxvalid) ZBfreePropValue(&d.maxv, t, context, nullptr);
        if (d.status.minvalid) ZBfreePropValue(&d.minv, t, context, nullptr);
    }
    d.maxv = pv_null;
    d.minv = pv_null;
    d.status.maxvalid = 0;
    d.status.minvalid = 0;
}

// The bits of a descriptor's status word that tell its filter results
// (filters) and its extremes (extremes) current.
using DescStatus = decltype(zkit_propdesc::status);
static_assert(sizeof(DescStatus) == sizeof(uint32_t), "a descriptor's status is one word");
inline uint32_t status_bits(bool filters, bool extremes) {
    DescStatus s{};
    if (extremes) s.maxvalid = s.minvalid = 1;
    if (filters) s.scopevalid = s.nondefvalid = s.nonmagicvalid = s.xfiltervalid = 1;
    return std::bit_cast<uint32_t>(s);
}

// The filter results (Filters) and the cached minima and maxima (MinMax)
// of a list's descriptors forgotten, both in one pass where both go.  Only
// descriptors below the slot mark ever held a definition: nothing to clear
// past it.
// (inline in each caller: the ensemble's clear takes it once per list)
template <bool Filters, bool MinMax>
[[gnu::always_inline]] inline void clear_descriptors(zkit_control *list) {
    // (a constant the compiler folds; not constexpr, as a bit cast of
    // bit-fields is no constant expression to every compiler)
    const uint32_t kBits = status_bits(Filters, MinMax);
    if constexpr (Filters) zb10::forget_unusual_count(list);
    // (every caller has tested the descriptors there; the context the
    // extremes go back to is read only for a descriptor that holds them)
    const int n = zb10::used_slots_of_described(list);
    // (the array is read once: purging extremes frees values, it never
    // moves the descriptors)
    zkit_propdesc *const end = list->propdesc + n;
    for (zkit_propdesc *p = list->propdesc; p != end; ++p) {
        zkit_propdesc &d = *p;
        auto &s = d.status;
        // (where both go, most descriptors hold none of the bits cleared
        // here, and are passed by one test of them together, without a
        // store; the filter bits alone are mostly set)
        if constexpr (Filters && MinMax)
            if (!(std::bit_cast<uint32_t>(s) & kBits)) continue;
        if constexpr (Filters) s.scopevalid = s.nondefvalid = s.nonmagicvalid = s.xfiltervalid = 0;
        if constexpr (MinMax)
            if (s.maxvalid || s.minvalid) forget_extremes(d, zb10::father_context(list));
    }
}

// A descriptor's thread data cleared: no computing thread, result or error.
inline void clear_thread_data(zkit_propdesc *desc) {
    std::memset(&desc->tid, 0, sizeof desc->tid);
    desc->threadmp = nullptr;
    desc->threadres = 0;
    desc->threaderror = nullptr;
}

// ZBclearPropdescEntry of a descriptor (also inline in the release of
// listed slots, which clears several in a row).
inline void clear_entry(zkit_propdesc *desc, ContextP context) {
    if (desc->tid) {
        ZBtrace(ZB10_TR_THREADS,
                "wait for computation thread on property %s to exit while deleting object",
                zb10::name(desc->ps));
        ZBwaitForPropertyThreadComputation(desc);
    }
    clear_thread_data(desc);
    if (desc->status.maxvalid || desc->status.minvalid) ZBpurgeMinMaxPropdesc(desc, context);
    if (desc->status.keyvalid && desc->ps)
        ZBfreePropValue(&desc->keyv, desc->ps->keytype, context, nullptr);
    desc->keyv = pv_null;
    auto &s = desc->status;
    unsigned rpcwrite = s.rpcwrite, mark = s.mark, virtualprop = s.virtualprop, flavor = s.flavor;
    std::memset(&desc->status, 0, sizeof desc->status);
    s.rpcwrite = rpcwrite;
    s.mark = mark;
    s.virtualprop = virtualprop;
    s.flavor = flavor;
    s.origin = PROPORIGIN_EMPTY;
    desc->ps = nullptr;
    desc->nok = desc->nnondefault = desc->nnonmagic = desc->nxfilter = 0;
    // (metadata without texts or dimensions has only its flags to clear)
    PropMetadata &md = desc->metadata;
    if (md.parameters || md.info || md.comments || md.dim)
        ZBfreePropMetadata(&md, context);
    else
        md.flags = 0;
}

}  // namespace

void zb10::free_cell_values(zkit_control *list, zkit_chemobj *obj) {
    if (!list || !list->propdesc || !obj || !obj->pval) return;
    ContextP ctx = father_context(list);
    int n = used_slots(list);
    if (n > obj->pvslot_alloc) n = obj->pvslot_alloc;
    for (int i = 0; i < n; i++) {
        PropDefinitionP ps = list->propdesc[i].ps;
        if (!ps) continue;
        ZBpropDeletionCallback(list->father, ps, &obj->pval[i]);
        ZBfreePropValue(&obj->pval[i], ps->pvtype, ctx, nullptr);
        obj->pval[i] = pv_null;
    }
}

extern "C" {

int ZBfreePropValue(PropValueP value, PropValueType type, ContextP ctx, ErrorFuncP) {
    if (type < 0 || !value) return 1;
    zkit_valuetypedesc *r = zb10::row(type);
    if (!r || !r->freevalue) {
        *value = pv_null;
        return 1;
    }
    int ok = r->freevalue(value, -1, ctx);
    *value = pv_null;
    return ok;
}

PropValue ZBdupPropValue(PropValueP src, PropValueType type, PropDefinitionP ps, ContextP ctx,
                         ErrorFuncP ef) {
    if (type < 0 || !src) return pv_null;
    zkit_valuetypedesc *r = zb10::row(type);
    if (!r || !r->duplication) return *src;
    return r->duplication(src, ps, ctx, ef);
}

int ZBfreeChemobj(zkit_chemobj *obj, ContextP context) {
    if (!obj) return 1;
    zkobj::release_cells(obj, context);
    ZBcontextFree(obj, context);
    return 1;
}

int ZBfreeFactoryObjectData(zkit_factoryobj *major) {
    if (!major) return 0;
    ZBcontextFree(major->gheader, major->context);
    ZBcontextFree(major->gfooter, major->context);
    ZBcontextFree(major->gtooltip, major->context);
    major->gheader = major->gfooter = major->gtooltip = nullptr;
    return 1;
}

}  // extern "C"

namespace {

int deletion_callback(void *handle, PropDefinitionP ps, PropValueP value) {
    std::string text = zb10::name(ps);
    text += ' ';
    ZBPvStringOutputFunc out = zb10_output_method(ps->pvtype);
    if (out && value) {
        std::string buf(kCallbackTextLimit - text.size() + 1, '\0');
        size_t n = 0;
        if (out(&buf[0], buf.size(), value, 0, 0, ps->penum, ps->precision, ps, -1, &n))
            text.append(buf.c_str());
    }
    if (text.size() > kCallbackTextLimit) text.resize(kCallbackTextLimit);
    return ZBcallTclCallback(handle, ps->deletefuncname, &text[0]);
}

}  // namespace

extern "C" {

// (the callback's text is built in strings: short of memory the call fails
// with error 1, its exception kept inside; slots are freed on every edit)
int ZBpropDeletionCallback(void *handle, PropDefinitionP ps, PropValueP value) {
    if (!ps || blank(ps->deletefuncname)) return 1;
    return zkit::guarded_entry("ZBpropDeletionCallback", nullptr, 0,
                               [&] { return deletion_callback(handle, ps, value); });
}

int ZBfreeChemobjProps(zkit_chemobj *obj, ErrorFuncP) {
    if (!obj || !obj->pval) return 1;
    zkit_control *list = obj->control;
    ContextP ctx = zb10::father_context(list);
    zb10::free_cell_values(list, obj);
    if (obj->cellflags & ZKIT_CELLS_INLINE) {
        // Cells that came with the record stay with it, emptied, for the
        // values of the list the object joins next.
        std::memset(static_cast<void *>(obj->pval), 0, obj->pvslot_alloc * sizeof(PropValue));
        std::memset(obj->ok, 0, obj->pvslot_alloc);
        return 1;
    }
    zkobj::release_cells(obj, ctx);
    return 1;
}

void ZBinitPropdescThreadData(zkit_propdesc *desc) {
    if (desc) clear_thread_data(desc);
}

int ZBpurgeMinMaxPropdesc(zkit_propdesc *desc, ContextP context) {
    if (!desc) return 0;
    // The extremes are found when first asked for: a descriptor that holds
    // none (the usual case, purged at every edit and computation) has
    // nothing to give back.
    if (!desc->status.maxvalid && !desc->status.minvalid) return 1;
    forget_extremes(*desc, context);
    return 1;
}

int ZBclearPropdescEntry(zkit_propdesc *desc, ContextP context) {
    if (!desc) return 0;
    clear_entry(desc, context);
    return 1;
}

int ZBpurgeMinMax(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->propdesc || pac->slot < 0) return 0;
    ContextP ctx = zb10::father_context(pac->ctl);
    int w = pac->ps ? zb10::run_width(pac->ctl, pac->slot, pac->ps)
                    : (pac->slot < zb10::nslots(pac->ctl) ? 1 : 0);
    for (int i = 0; i < w; i++) ZBpurgeMinMaxPropdesc(&pac->ctl->propdesc[pac->slot + i], ctx);
    return 1;
}

int ZBclearMinMax(zkit_control *list) {
    if (!list || !list->propdesc) return 0;
    clear_descriptors<false, true>(list);
    return 1;
}

int ZBclearFilters(zkit_control *list) {
    if (!list || !list->propdesc) return 0;
    clear_descriptors<true, false>(list);
    return zb10::nslots(list);
}

int ZBclearAllEnsFiltersAndMinMax(zkit_ens *ens) {
    if (!ens) return 0;
    zb10::for_each_ens_list(ens, [](zkit_control *c) __attribute__((always_inline)) {
        if (c->propdesc) clear_descriptors<true, true>(c);
    });
    return 1;
}

int ZBfreePropSlotValues(zkit_control *list, int slot, PropDefinitionP ps, int clearok,
                         ContextP context, ErrorFuncP) {
    if (!list || !ps || slot < 0) return 0;
    zkit_valuetypedesc *r = zb10::row(ps->pvtype);
    bool callback = !blank(ps->deletefuncname);
    int result = 1;
    if (!callback && (!r || !r->freevalue)) {
        // Values that own nothing (the usual case): a store per cell, over
        // the members of a list in one plain walk.
        if (!zb10::father_values(list) && !zb10::is_ens_list(list)) {
            zkwalk::each_member(list, [&](zkit_chemobj *o, auto far) {
                if (slot >= o->pvslot_alloc) return;
                PropValue *pv = o->pval;
                uint8_t *ok = o->ok;
                if (!pv) return;
                zkwalk::put(pv[slot], pv_null, far);
                if (clearok && ok) zkwalk::put(ok[slot], uint8_t{0}, far);
            });
            return result;
        }
        zb10::for_each_holder(list, [&](zkit_chemobj *o) {
            if (!o->pval || slot >= o->pvslot_alloc) return;
            o->pval[slot] = pv_null;
            if (clearok && o->ok) o->ok[slot] = 0;
        });
        return result;
    }
    zb10::for_each_holder(list, [&](zkit_chemobj *o) {
        PropValue *c = zb10::cell(o, slot);
        if (!c) return;
        if (callback) ZBpropDeletionCallback(list->father, ps, c);
        if (!r || !r->freevalue) *c = pv_null;
        else if (!r->freevalue(c, -1, context)) result = 0;
        else *c = pv_null;
        if (clearok && o->ok && slot < o->pvslot_alloc) o->ok[slot] = 0;
    });
    return result;
}

int ZBfreePropSlot(zkit_control *list, int slot, ContextP context) {
    if (!list || !list->propdesc || slot < 0 || slot >= zb10::nslots(list)) return 1;
    zkit_propdesc &d = list->propdesc[slot];
    PropDefinitionP ps = d.ps;
    if (!ps || d.status.locked || list->status.locked) return 1;
    if (zb10::is_ensemble(list->father) && static_cast<int64_t>(ps->pid) < globcontrol.plookuplimit)
        reinterpret_cast<zkit_ens *>(list->father)->plookup[ps->pid] = 0;
    ZBclearPropdescEntry(&d, context);
    // The cells own their values whether or not the slot was valid: an
    // invalid slot may still hold defaults or values kept for an update.
    int result = ZBfreePropSlotValues(list, slot, ps, 1, context, nullptr);
    zb10::decr_refcount(ps);
    return result;
}

}  // extern "C"

int zb10::free_cleared_slot(zkit_control *list, int slot, ContextP context) {
    if (!list || !list->propdesc || slot < 0 || slot >= nslots(list)) return 1;
    zkit_propdesc &d = list->propdesc[slot];
    PropDefinitionP ps = d.ps;
    if (!ps || d.status.locked || list->status.locked) return 1;
    const zkit_valuetypedesc *r = row(ps->pvtype);
    if ((r && r->freevalue) || !blank(ps->deletefuncname) || father_values(list) || is_ens_list(list))
        return ZBfreePropSlot(list, slot, context);
    if (is_ensemble(list->father) && static_cast<int64_t>(ps->pid) < globcontrol.plookuplimit)
        reinterpret_cast<zkit_ens *>(list->father)->plookup[ps->pid] = 0;
    ZBclearPropdescEntry(&d, context);
    decr_refcount(ps);
    return 1;
}

int zb10::free_listed_slots(zkit_control *list, const int *slots, int n, ContextP context, size_t members) {
    if (!list || !list->propdesc || !slots || n <= 0) return 1;
    const bool all = members >= list->n;
    if (n == 1 && all) return ZBfreePropSlot(list, slots[0], context);
    // Up to this many plain slots are released in one walk; further ones
    // and those that own values or call back take a walk of their own.
    constexpr int kOneWalk = 16;
    int plain[kOneWalk];
    PropDefinitionP plainps[kOneWalk];
    int nplain = 0;
    int result = 1;
    // (the list's facts read once: releasing a slot changes none of them)
    if (list->status.locked) return result;
    const int count = nslots(list);
    zkit_propdesc *const descs = list->propdesc;
    const bool own_walks = father_values(list) || is_ens_list(list);
    uint16_t *const lookup = is_ensemble(list->father) ? reinterpret_cast<zkit_ens *>(list->father)->plookup : nullptr;
    const int64_t limit = globcontrol.plookuplimit;
    for (int k = 0; k < n; k++) {
        const int slot = slots[k];
        if (slot < 0 || slot >= count) continue;
        zkit_propdesc &d = descs[slot];
        PropDefinitionP ps = d.ps;
        if (!ps || d.status.locked) continue;
        const zkit_valuetypedesc *r = row(ps->pvtype);
        if ((r && r->freevalue) || !blank(ps->deletefuncname) || nplain == kOneWalk || own_walks) {
            if (!ZBfreePropSlot(list, slot, context)) result = 0;
            continue;
        }
        if (lookup && static_cast<int64_t>(ps->pid) < limit) lookup[ps->pid] = 0;
        clear_entry(&d, context);
        plain[nplain] = slot;
        plainps[nplain++] = ps;
    }
    if (nplain) {
        // Values that own nothing: a store per cell and filter byte, every
        // slot of a member at once.
        // (the member's fields read once: a filter byte store may alias them)
        const int *const ps = plain;
        const int np = nplain;
        auto clear = [](zkit_chemobj *o, const int *slots, int n, auto far) {
            PropValue *pv = o->pval;
            if (!pv) return;
            uint8_t *ok = o->ok;
            const int alloc = o->pvslot_alloc;
            for (int k = 0; k < n; k++) {
                const int slot = slots[k];
                if (slot >= alloc) continue;
                zkwalk::put(pv[slot], pv_null, far);
                if (ok) zkwalk::put(ok[slot], uint8_t{0}, far);
            }
        };
        if (np == 2) {
            // (the usual pair, both slots held in registers)
            const int s0 = ps[0], s1 = ps[1];
            const int top = s0 > s1 ? s0 : s1;
            zkwalk::each_member(list, members, [s0, s1, top, ps, &clear](zkit_chemobj *o, auto far) {
                PropValue *pv = o->pval;
                if (!pv || top >= o->pvslot_alloc) return clear(o, ps, 2, far);
                uint8_t *ok = o->ok;
                zkwalk::put(pv[s0], pv_null, far);
                zkwalk::put(pv[s1], pv_null, far);
                if (ok) {
                    zkwalk::put(ok[s0], uint8_t{0}, far);
                    zkwalk::put(ok[s1], uint8_t{0}, far);
                }
            });
        } else {
            zkwalk::each_member(list, members, [ps, np, &clear](zkit_chemobj *o, auto far) { clear(o, ps, np, far); });
        }
        for (int k = 0; k < nplain; k++) decr_refcount(plainps[k]);
    }
    return result;
}

extern "C" {

int ZBnullChemobjListValues(PropAccessP pac) {
    if (!pac || !pac->ctl || pac->slot < 0) return 0;
    int w = pac->ps ? zb10::run_width(pac->ctl, pac->slot, pac->ps) : 1;
    zb10::for_each_holder(pac->ctl, [&](zkit_chemobj *o) {
        for (int i = 0; i < w; i++)
            if (PropValue *c = zb10::cell(o, pac->slot + i)) *c = pv_null;
    });
    return 1;
}

int ZBfreeChemobjListFields(zkit_control *list, int resetstatus) {
    if (!list) return 0;
    // (most lists keep no index array)
    if (list->array) ZBfree(list->array);
    list->array = nullptr;
    // (a bare list, as most derived sets are when destroyed, has no
    // descriptor vector to keep or free)
    if (list->propdesc) {
        ContextP ctx = zb10::father_context(list);
        if (ctx || !zkobj::keep_spare(list->propdesc)) ZBcontextFree(list->propdesc, ctx);
        list->propdesc = nullptr;
    }
    list->status.pvslot_alloc = 0;
    list->status.hasidx = 0;
    list->first = list->last = nullptr;
    list->n = 0;
    list->array_alloc = 0;
    list->bitsused = 0;
    if (resetstatus) {
        list->status.locked = 0;
        list->status.setup = 0;
    }
    return 1;
}

}  // extern "C"
