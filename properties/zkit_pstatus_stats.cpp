// Value statistics of a slot: minimum and maximum over a list (skipping
// null and magic values), the next free label number, and count, sum, mean
// and deviation of a property over the members of a dataset.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "properties/zkit_pstatus_int.h"

namespace {

constexpr int kNotNumeric = 426;
constexpr int kBadClass = 208;

// Value types for which no statistics are kept: vectors and unordered types.
bool no_statistics(const zkit_propdef *ps) {
    // A type without a descriptor row counts as ordinary, so only NOMINMAX can then rule the
    // statistics out.
    const zkit_valuetypedesc *r = zb10::row(ps->pvtype);
    return (ps->pflags & NOMINMAX) || (r && (r->flags & (PVT_VECTOR | PVT_UNORDERED)));
}

}  // namespace

extern "C" {

// Compares the cells of the slot's run, member by member, and hands back plain assignments of the
// two extreme cells, so any storage behind them still belongs to the list. The result is 0 both
// for a failed step and for a list in which no value counted.
int ZBgetMinMaxValues(PropAccessP pac, PropValueP min, PropValueP max, void *filters, int,
                      void *) {
    // Cleared before the checks, so that a return of 0 leaves null values and not what the caller
    // had there.
    if (min) *min = pv_null;
    if (max) *max = pv_null;
    if (!pac || !pac->ctl || !pac->ps || pac->slot < 0 || pac->slot >= zb10::nslots(pac->ctl))
        return 0;
    PropDefinitionP ps = pac->ps;
    ErrorFuncP ef = pac->errfunc;
    int type = ps->pvtype;
    PropValue magic = pv_null, nulls[3] = {pv_null, pv_null, pv_null}, lo = pv_null,
              hi = pv_null;
    bool hasmagic = ps->pmagic != nullptr;
    if (hasmagic && !ZBpropMagic(ps, ef, &magic)) return 0;
    // The count bounds the comparison loop below; a negative one is a failure and ends the call.
    int nnull = ZBpropNull(ps, ef, &nulls[0], &nulls[1], &nulls[2]);
    if (nnull < 0) return 0;
    bool hasrange = ps->pnullrange[0] != nullptr;
    if (hasrange && !ZBpropNullRange(ps, ef, &lo, &hi)) return 0;

    zkit_control *ctl = pac->ctl;
    // The loop relies on the ok bits of the objects, so the scope is settled first.
    if (!ctl->propdesc[pac->slot].status.scopevalid && !ZBpacGetScopeBits(pac)) return 0;
    // A filter set would select objects here; the filter module is not in
    // place, so every object inside the scope counts.
    (void)filters;

    int w = zb10::run_width(ctl, pac->slot, ps);
    bool counted = false;
    PropValue cmin = pv_null, cmax = pv_null;
    zb10::for_each_member(ctl, [&](zkit_chemobj *o) {
        // The ok array is indexed by slot: an object whose allocation ends before this slot must
        // be left out before the array is read.
        if (!o->ok || pac->slot >= o->pvslot_alloc || !(o->ok[pac->slot] & ZB_FILTER_DEFINED))
            return;
        for (int i = 0; i < w; i++) {
            PropValue *v = zb10::cell(o, pac->slot + i);
            if (!v) continue;
            bool skip = false;
            for (int k = 0; k < nnull && !skip; k++)
                skip = ZBcomparePropValues(v, &nulls[k], type, 0, 0, 0, 0, ef) == 0;
            // Both ends belong to the null range: with lo -5 and hi -1, the values -5, -3 and -1
            // are passed over and 0 counts.
            if (!skip && hasrange)
                skip = ZBcomparePropValues(v, &lo, type, 0, 0, 0, 0, ef) >= 0 &&
                       ZBcomparePropValues(v, &hi, type, 0, 0, 0, 0, ef) <= 0;
            if (!skip && hasmagic) skip = ZBcomparePropValues(v, &magic, type, 0, 0, 0, 0, ef) == 0;
            if (skip) continue;
            // The first counted value seeds both extremes, so no type needs an artificial start
            // value. For 4, 9, 2 the pair goes 4/4, 4/9, 2/9.
            if (!counted) {
                cmin = cmax = *v;
                counted = true;
                continue;
            }
            if (ZBcomparePropValues(v, &cmin, type, 0, 0, 0, 0, ef) < 0) cmin = *v;
            if (ZBcomparePropValues(v, &cmax, type, 0, 0, 0, 0, ef) > 0) cmax = *v;
        }
    });
    if (!counted) return 0;
    if (min) *min = cmin;
    if (max) *max = cmax;
    return 1;
}

// A result of 1 does not promise that extremes exist: an empty outcome purges the old ones and
// still returns 1. That is why ZBassignLastObjectMaximumValue tests maxvalid again after its call.
int ZBcomputeMinMax(PropAccessP pac) {
    if (!pac || !pac->ps || !pac->ctl) return 0;
    if (no_statistics(pac->ps)) {
        ZBpurgeMinMax(pac);
        return 1;
    }
    PropValue mn, mx;
    if (!ZBgetMinMaxValues(pac, &mn, &mx, nullptr, 0, nullptr)) {
        ZBpurgeMinMax(pac);
        return 1;
    }
    // The extremes are cells of the list: the statistics keep copies.
    ZBsetMinimum(pac, &mn, 1);
    ZBsetMaximum(pac, &mx, 1);
    return 1;
}

// Numbers the last object one above the slot's maximum: with 7 as the maximum it gets 8. The
// returns of 0 all come before the old value is freed, so a refusal leaves the cell as it was.
int ZBassignLastObjectMaximumValue(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ps || pac->slot < 0 || pac->slot >= zb10::nslots(pac->ctl))
        return 0;
    zkit_control *ctl = pac->ctl;
    zkit_chemobj *last = ctl->last;
    PropValue *c = zb10::cell(last, pac->slot);
    if (!c) return 0;
    zkit_propdesc &d = ctl->propdesc[pac->slot];
    if (!d.status.maxvalid) ZBcomputeMinMax(pac);
    int32_t value;
    // (a maximum at the top of the range has no next number)
    if (d.status.maxvalid) {
        if (d.maxv.l == INT32_MAX) return 0;
        value = d.maxv.l + 1;
    } else if (ctl->n == 1) {
        // A lone object without a maximum starts the numbering at 1; a longer list without one is
        // refused.
        value = 1;
    } else {
        return 0;
    }
    ZBfreePropValue(c, pac->ps->pvtype, zb10::father_context(ctl), pac->errfunc);
    c->l = value;
    PropValue m = pv_null;
    m.l = value;
    // The maximum moves on with the new number, so the next call can continue from it without a
    // scan.
    ZBsetMaximum(pac, &m, 1);
    return 1;
}

// Members that yield no value, field or number are passed over and not counted. The result is
// therefore 1 even when the count stays 0.
int ZBgetDatasetValueStats(zkit_dataset *dataset, PropDefinitionP ps, int idxlo, int idxhi,
                           ErrorFuncP ef, long *count, double *sum, double *mean,
                           double *stddev) {
    if (count) *count = 0;
    if (sum) *sum = 0;
    if (mean) *mean = 0;
    if (stddev) *stddev = 0;
    if (!ps) return 0;
    int ftype = ZBgetSubfieldType(ps, ps->pvtype, idxlo, idxhi);
    if (!zb10::numeric_type(ftype)) return ZBerror(ef, kNotNumeric);
    if (ps->pobjclass != P_ENS && ps->pobjclass != P_REACTION && ps->pobjclass != P_TABLE)
        return ZBerror(ef, kBadClass, zb10::name(ps));
    if (!dataset) return 1;
    // Running mean and sum of squared deviations: stable also when the
    // values are large and nearly equal.
    long n = 0;
    double total = 0, m = 0, m2 = 0;
    for (zkit_chemobj *member = dataset->d.first; member; member = member->next) {
        auto *major = reinterpret_cast<zkit_majorobj *>(member);
        PropAccess pac;
        if (!ZBneedPS(ps, major, nullptr, 0, ef, &pac)) continue;
        PropValue *cell = zb10::cell(member, pac.slot);
        if (!cell) continue;
        PropValue part = pv_null, dv = pv_null;
        int ptype = -1;
        if (!ZBgetIndexedPropValue(cell, ps->pvtype, 0, idxlo, idxhi, ps, nullptr, ef, &part,
                                   &ptype))
            continue;
        int ok = ZBcastPropValue(&part, ptype, ps, P_DOUBLE, nullptr, ef, &dv);
        // Freed before the cast's result is looked at, so a failed cast does not leak the
        // extracted part.
        ZBfreePropValue(&part, static_cast<PropValueType>(ptype), nullptr, ef);
        if (!ok) continue;
        double x = dv.d;
        n++;
        total += x;
        // For 2, 4, 6 the mean m goes 2, 3, 4 and m2 goes 0, 2, 8. The second factor uses the
        // updated mean, so m must change before m2.
        double delta = x - m;
        m += delta / static_cast<double>(n);
        m2 += delta * (x - m);
    }
    if (n > 0) {
        if (count) *count = n;
        if (sum) *sum = total;
        if (mean) *mean = total / static_cast<double>(n);
        // The divisor is n - 1, so 2, 4, 6 give sqrt(8 / 2) = 2. A single value has no deviation
        // and leaves the 0 set at the start.
        if (stddev && n > 1) *stddev = std::sqrt(m2 > 0 ? m2 / static_cast<double>(n - 1) : 0.0);
    }
    return 1;
}

}  // extern "C"
