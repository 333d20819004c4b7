// Generic value operations above the value-type registry: the type of a
// subfield, extraction of a subfield, casts between types and comparison.
// Scalar numbers are handled inline; everything else goes to the methods of
// the type's registry row.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "properties/zkit_pstatus_int.h"
#include "zorbek.h"
#include "types/zkit_compare_int.h"

namespace {

bool compound_type(int t) {
    return t == P_COMPOUND || t == P_CHOICE || t == P_COMPOUNDVEC || t == P_CHOICEVEC;
}

int sign_of(int32_t c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

template <typename T>
int three_way(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The score modes: their results are counts, similarities, correlations
// or distances that callers compare with a threshold, so they pass through
// unchanged; orderings and tests are reduced to -1, 0 or 1.
constexpr uint32_t kScoreLo = 0x20000u /* substring */ | 0x10000u /* tanimoto */ |
                              0x800000u /* tversky */ | 0x2000000u /* correlation */ |
                              0x10000000u /* euclid */;
constexpr uint32_t kScoreHi = 0x20u /* dice */ | 0x1ff0u /* cosine to yule */;

inline int result_of(int32_t c, uint32_t mode, uint32_t submode) {
    if ((mode & kScoreLo) || (submode & kScoreHi)) return c;
    return sign_of(c);
}

}  // namespace

extern "C" {

int ZBcomparePropValues(PropValueP value1, PropValueP value2, int type, uint32_t mode,
                        uint32_t submode, int64_t aux1, int64_t aux2, ErrorFuncP) {
    if (mode & 0x80000000u) {
        PropValueP t = value1;
        value1 = value2;
        value2 = t;
        mode &= ~0x80000000u;
    }
    mode &= ~0x2000u;
    if (type < 0 || !value1 || !value2) return -1;
    switch (type) {
        case P_UNKNOWN:
        case P_FLOAT:
        case P_DOUBLE: {
            double a = value1->d, b = value2->d;
            if (mode == 2 && submode == 0) {
                a = std::fabs(a);
                b = std::fabs(b);
            } else if (mode || submode) {
                return result_of(ZBdoubleComparison(value1, value2, mode, submode, aux1, aux2),
                                 mode, submode);
            }
            return zbcmp::order_doubles(a, b, type == P_DOUBLE ? 1e-12 : 1e-6);
        }
        case P_BOOL:
        case P_BYTE:
        case P_SHORT:
        case P_INT:
            if (mode || submode)
                return result_of(ZBintComparison(value1, value2, mode, submode, aux1, aux2), mode,
                                 submode);
            return three_way(value1->l, value2->l);
        case P_INT64:
            if (mode || submode)
                return result_of(ZBint64Comparison(value1, value2, mode, submode, aux1, aux2),
                                 mode, submode);
            return three_way(value1->ll, value2->ll);
        default: break;
    }
    zkit_valuetypedesc *r = zb10::row(type);
    if (r && r->comparison)
        return result_of(r->comparison(value1, value2, mode, submode, aux1, aux2), mode, submode);
    return 0;
}

int ZBgetSubfieldType(PropDefinitionP ps, int deftype, int idxlo, int idxhi) {
    if (!ps) return deftype;
    int64_t index = zb10::join_index(idxlo, idxhi);
    while (ps) {
        int t = ps->pvtype;
        if (index < 0) return t;
        if (compound_type(t)) {
            if (ps->cpdinfo.nfields == 0 && ps->subfields)
                ZBparsePropDefinitionCompoundFields(ps, nullptr);
            int64_t f = index & 0x7FFF;
            if (f >= ps->cpdinfo.nfields || !ps->cpdinfo.fields) return -1;
            const CompoundFieldInfo &fi = ps->cpdinfo.fields[f];
            if (index > f && fi.ps) {
                index = (index >> 15) - 1;
                ps = fi.ps;
                continue;
            }
            return fi.pt;
        }
        if (t == P_STRING) return P_STRING;
        const zkit_valuetypedesc *r = zb10::row(t);
        return r && (r->flags & PVT_INDEXABLE) ? static_cast<int>(r->basetype) : -1;
    }
    return -1;
}

int ZBgetIndexedPropValue(PropValueP value, int type, int flag, int idxlo, int idxhi,
                          PropDefinitionP ps, ContextP pool, ErrorFuncP ef, PropValueP out,
                          int *outtype) {
    if (out) *out = pv_null;
    if (outtype) *outtype = -1;
    if (type < 0 || !value || !out) return 0;
    if (flag == 0 && zb10::is_whole(idxlo, idxhi)) {
        *out = ZBdupPropValue(value, static_cast<PropValueType>(type), ps, pool, ef);
        if (outtype) *outtype = type;
        return 1;
    }
    zkit_valuetypedesc *r = zb10::row(type);
    int64_t index = zb10::join_index(idxlo, idxhi);
    PropValueType pt = P_NULL;
    if (r && r->index) {
        int ok = r->index(value, nullptr, index, ps, pool, ef, out, &pt);
        if (outtype) *outtype = ok ? static_cast<int>(pt) : -1;
        return ok;
    }
    // Until the value types' Index methods are in place, a definition's
    // element is extracted as element replacement addresses it.
    if (!ps || ps->pvtype != type) return 0;
    int et = ZBgetSubfieldType(ps, type, idxlo, idxhi);
    if (et < 0) return 0;
    if (!ZBreplacePropValue(out, value, ps, index, 1, 1, pool, ef)) return 0;
    if (outtype) *outtype = et;
    return 1;
}

int ZBcastPropValue(PropValueP value, int fromtype, PropDefinitionP srcps, int totype,
                    ContextP pool, ErrorFuncP ef, PropValueP out) {
    if (!out) return 0;
    *out = pv_null;
    if (fromtype < 0 || totype < 0 || !value) return 0;
    if (ZBequivalentInternalDatatype(fromtype, totype)) {
        *out = ZBdupPropValue(value, static_cast<PropValueType>(totype), srcps, pool, ef);
        return 1;
    }
    zkit_valuetypedesc *from = zb10::row(fromtype);
    if (from && from->cast && from->cast(value, static_cast<PropValueType>(totype), pool, ef, out))
        return 1;
    *out = pv_null;
    const char *penum = srcps ? srcps->penum : nullptr;
    ZBPvStringInputFunc input = zb10_input_method(totype);
    if (!input) return 0;
    if (fromtype == P_STRING)
        return input(value->S.s ? value->S.s : "", penum, srcps, -1, pool, ef, out);
    ZBPvStringOutputFunc output = zb10_output_method(fromtype);
    if (!output) return 0;
    // A text that does not fit the value buffer is written again into a
    // larger one, up to the largest value; a cut text is never read.
    constexpr size_t kLargestValue = 0xFFFFFF;
    size_t size = globcontrol.valuebuflen > 0 ? static_cast<size_t>(globcontrol.valuebuflen) : 4096;
    for (;;) {
        char *buf = static_cast<char *>(ZBmalloc(size + 1));
        if (!buf) return ZBerror(ef, 1);
        if (output(buf, size + 1, value, 64, 0, penum, -1, srcps, -1, nullptr)) {
            const int ok = input(buf, penum, srcps, -1, pool, ef, out);
            ZBfree(buf);
            return ok;
        }
        ZBfree(buf);
        if (size >= kLargestValue) return 0;
        size = size * 4 < kLargestValue ? size * 4 : kLargestValue;
    }
}

}  // extern "C"
