// Value arithmetic: the Math members of the value-type registry and the
// table that binds them to the built-in rows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "types/zkit_standin_11.h"
#include "types/zkit_types_internal.h"
#include "types/zkit_vmath_int.h"
#include "zkit_valuemath.h"

namespace {

// Wrapping integer arithmetic of a signed cell member (no overflow trap).
template <typename S>
S wrap(S a, S b, int op) {
    using U = std::make_unsigned_t<S>;
    U x = static_cast<U>(a), y = static_cast<U>(b);
    switch (op) {
        case PVMATH_ADD: return static_cast<S>(x + y);
        case PVMATH_SUBTRACT: return static_cast<S>(x - y);
        default: return static_cast<S>(x * y);
    }
}

// Codes 0 to 4 on a signed integer member; the divisor is the operand's
// 32-bit count and the quotient is truncated.  A zero divisor gives 0 and
// leaves the target as it was.
template <typename S>
int integer_math(S *t, S o, int32_t divisor, int op) {
    switch (op) {
        case PVMATH_ADD: case PVMATH_SUBTRACT: case PVMATH_MULTIPLY: *t = wrap(*t, o, op); return 1;
        case PVMATH_CLEAR: *t = 0; return 1;
        case PVMATH_DIVIDE:
            if (divisor == 0) return 0;
            // The one quotient that overflows wraps like the other codes.
            *t = divisor == -1 ? wrap<S>(0, *t, PVMATH_SUBTRACT) : static_cast<S>(*t / divisor);
            return 1;
        default: return 0;
    }
}

// Codes 0, 1 and 3 on the members of a pair or quad, given as an array.
template <typename S, size_t N>
int components_math(S (&t)[N], const S (&o)[N], int op) {
    if (op != PVMATH_ADD && op != PVMATH_SUBTRACT && op != PVMATH_CLEAR) return 0;
    for (size_t i = 0; i < N; i++) t[i] = op == PVMATH_CLEAR ? S(0) : wrap(t[i], o[i], op);
    return 1;
}

// A boolean cell holds any int: its sum and difference are taken in 64
// bits and come back to the nearest 32-bit number.
int32_t saturated32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

uint32_t channel(uint32_t rgba, int shift) { return (rgba >> shift) & 0xffu; }

// The append of the vector members.
int vector_math(PropValueP t, PropValueP o, int op, uint32_t flags, PropValueType type,
                ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    return ZBmergeVector(t, o, type, (flags & PVMATH_KEEP) ? 1 : 0, nullptr, ef) ? 1 : 0;
}

}  // namespace

extern "C" {

int ZBboolMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    switch (op) {
        case PVMATH_ADD: t->l = saturated32(std::min<int64_t>(int64_t{t->l} + o->l, 1)); return 1;
        case PVMATH_SUBTRACT: t->l = saturated32(std::max<int64_t>(int64_t{t->l} - o->l, 0)); return 1;
        case PVMATH_MULTIPLY: t->l = (t->l && o->l) ? 1 : 0; return 1;
        case PVMATH_CLEAR: t->l = 0; return 1;
        default: return 0;
    }
}

int ZBintMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    return integer_math<int32_t>(&t->l, o ? o->l : 0, o ? o->l : 0, op);
}

int ZBint64Math(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    return integer_math<int64_t>(&t->ll, o ? o->ll : 0, o ? o->l : 0, op);
}

int ZBuint64Math(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    switch (op) {
        case PVMATH_ADD: t->u += o->u; return 1;
        case PVMATH_SUBTRACT: t->u -= o->u; return 1;
        case PVMATH_MULTIPLY: t->u *= o->u; return 1;
        case PVMATH_CLEAR: t->u = 0; return 1;
        default: return 0;
    }
}

int ZBbitMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    switch (op) {
        case PVMATH_ADD: t->u |= o->u; return 1;
        case PVMATH_SUBTRACT: t->u &= ~o->u; return 1;
        case PVMATH_CLEAR: t->u = 0; return 1;
        default: return 0;
    }
}

int ZBdoubleMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    switch (op) {
        case PVMATH_ADD: t->d += o->d; return 1;
        case PVMATH_SUBTRACT: t->d -= o->d; return 1;
        case PVMATH_MULTIPLY: t->d *= o->d; return 1;
        case PVMATH_CLEAR: t->d = 0.0; return 1;
        // A count of 0 gives an infinite or not-a-number mean, no trap.
        case PVMATH_DIVIDE: t->d /= static_cast<double>(o->l); return 1;
        default: return 0;
    }
}

int ZBfloatpairMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    switch (op) {
        case PVMATH_ADD: t->fp.fp_x += o->fp.fp_x; t->fp.fp_y += o->fp.fp_y; return 1;
        case PVMATH_SUBTRACT: t->fp.fp_x -= o->fp.fp_x; t->fp.fp_y -= o->fp.fp_y; return 1;
        case PVMATH_CLEAR: t->fp.fp_x = 0; t->fp.fp_y = 0; return 1;
        // Divided by a count, as the other number types: the operand cell's first 32 bits are the integer.
        case PVMATH_DIVIDE:
            t->fp.fp_x = static_cast<float>(t->fp.fp_x / static_cast<double>(o->l));
            t->fp.fp_y = static_cast<float>(t->fp.fp_y / static_cast<double>(o->l));
            return 1;
        default: return 0;
    }
}

int ZBintpairMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    int32_t tv[2] = {t->ip.ip_x, t->ip.ip_y}, ov[2] = {o ? o->ip.ip_x : 0, o ? o->ip.ip_y : 0};
    if (!components_math(tv, ov, op)) return 0;
    t->ip.ip_x = tv[0];
    t->ip.ip_y = tv[1];
    return 1;
}

int ZBiquadMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (!t || (!o && op != PVMATH_CLEAR)) return 0;
    IQuad &q = t->iq;
    if (op == PVMATH_ADD) {
        const IQuad &p = o->iq;
        q.iq_x1 = p.iq_x1 < q.iq_x1 ? p.iq_x1 : q.iq_x1;
        q.iq_y1 = p.iq_y1 < q.iq_y1 ? p.iq_y1 : q.iq_y1;
        q.iq_x2 = p.iq_x2 > q.iq_x2 ? p.iq_x2 : q.iq_x2;
        q.iq_y2 = p.iq_y2 > q.iq_y2 ? p.iq_y2 : q.iq_y2;
        return 1;
    }
    int16_t tv[4] = {q.iq_x1, q.iq_y1, q.iq_x2, q.iq_y2};
    int16_t ov[4] = {};
    if (o) {
        ov[0] = o->iq.iq_x1;
        ov[1] = o->iq.iq_y1;
        ov[2] = o->iq.iq_x2;
        ov[3] = o->iq.iq_y2;
    }
    if (!components_math(tv, ov, op)) return 0;
    q = IQuad{tv[0], tv[1], tv[2], tv[3]};
    return 1;
}

// The alpha byte is the transparency: 255 leaves the target as it is.  The
// operand's opacity weighs its channels against the target's on the 0-255
// scale, so an opaque operand replaces the target's channels exactly.
int ZBcolorMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP ctx, ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    uint32_t oa = channel(o->color.rgba, 24);
    if (oa == 255) return 1;
    uint32_t opacity = 255 - oa, rgba = oa << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (channel(t->color.rgba, shift) * (255 - opacity) +
                      channel(o->color.rgba, shift) * opacity) / 255;
        rgba |= c << shift;
    }
    char buf[80];
    const char *n = ZBgetColorName(buf, sizeof buf, static_cast<int>(channel(rgba, 0) * 257),
                                   static_cast<int>(channel(rgba, 8) * 257),
                                   static_cast<int>(channel(rgba, 16) * 257),
                                   static_cast<int>(oa * 257), 0);
    char *name = n ? ZBdupString(n, ctx) : nullptr;
    if (n && !name) return ZBerror(ef, 1);
    ZBcontextFree(t->color.name, ctx);
    t->color.name = name;
    t->color.rgba = rgba;
    return 1;
}

int ZBstringMath(PropValueP t, PropValueP o, int op, uint32_t flags, ContextP ctx,
                 ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    if (o->S.s && !ZBsetString(&t->S, o->S.s, SETSTR_APPEND, ctx)) return 0;
    if (!(flags & PVMATH_KEEP)) ZBfreePropValue(o, P_STRING, ctx, ef);
    return 1;
}

// A short string keeps its characters in the cell: the operand's are
// appended as far as the eight places hold.
int ZBshortstringMath(PropValueP t, PropValueP o, int op, uint32_t, ContextP, ErrorFuncP) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    size_t n = strnlen(t->ss.s, sizeof t->ss.s);
    size_t m = strnlen(o->ss.s, sizeof o->ss.s);
    if (m > sizeof t->ss.s - n) m = sizeof t->ss.s - n;
    std::memcpy(t->ss.s + n, o->ss.s, m);
    if (n + m < sizeof t->ss.s) t->ss.s[n + m] = '\0';
    return 1;
}

int ZBunicodeMath(PropValueP t, PropValueP o, int op, uint32_t flags, ContextP ctx,
                  ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    if (o->uc.ws && !ZBsetUnicodeString(&t->uc, o->uc.ws, SETSTR_APPEND, ctx)) return 0;
    if (!(flags & PVMATH_KEEP)) ZBfreePropValue(o, P_UNICODE, ctx, ef);
    return 1;
}

#define ZB_VECTOR_MATH(name, type)                                                         \
    int name(PropValueP t, PropValueP o, int op, uint32_t flags, ContextP, ErrorFuncP ef) { \
        return vector_math(t, o, op, flags, type, ef);                                     \
    }
ZB_VECTOR_MATH(ZBbvecMath, P_BITVEC)
ZB_VECTOR_MATH(ZBcvecMath, P_BYTEVEC)
ZB_VECTOR_MATH(ZBsvecMath, P_SHORTVEC)
ZB_VECTOR_MATH(ZBivecMath, P_INTVEC)
ZB_VECTOR_MATH(ZBfvecMath, P_FLOATVEC)
ZB_VECTOR_MATH(ZBdvecMath, P_DOUBLEVEC)
ZB_VECTOR_MATH(ZBzvecMath, P_STRINGVEC)
ZB_VECTOR_MATH(ZBxyvecMath, P_XYVEC)
ZB_VECTOR_MATH(ZBcompoundvecMath, P_COMPOUNDVEC)
ZB_VECTOR_MATH(ZBchoicevecMath, P_CHOICEVEC)
ZB_VECTOR_MATH(ZBuint64vecMath, P_UINT64VEC)
ZB_VECTOR_MATH(ZBucvecMath, P_UNICODEVEC)
ZB_VECTOR_MATH(ZBintpairvecMath, P_INTPAIRVEC)
ZB_VECTOR_MATH(ZBcolorvecMath, P_COLORVEC)
#undef ZB_VECTOR_MATH

int ZBtreeMath(PropValueP t, PropValueP o, int op, uint32_t flags, ContextP ctx,
               ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    if (!(flags & PVMATH_KEEP)) return ZBmergeTree(t, o, ctx, ef);
    PropValue copy = pv_null;
    if (o->tr.tr) {
        copy = ZBtreeDuplication(o, nullptr, ctx, ef);
        if (!copy.tr.tr) return 0;
    }
    return ZBmergeTree(t, &copy, ctx, ef);
}

// The merged ensemble is owned here until it has been merged: a failed
// merge destroys it (a copy, or the one taken from the operand).  The one
// taken from the operand's cell is not deletable on its own (its cell
// released it): it is made so, for the merge destroys it once merged.
int ZBstructureMath(PropValueP t, PropValueP o, int op, uint32_t flags, ContextP ctx,
                    ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    if (!o->ep) return 1;
    zkit_ens *e;
    if (flags & PVMATH_KEEP) {
        if (!(e = ZBdupEnsSimple(o->ep, ctx, ef))) return 0;
    } else {
        e = o->ep;
        *o = pv_null;
    }
    if (!t->ep) {
        t->ep = e;
        return 1;
    }
    if (e != t->ep) ZBsetObjectDeletability(e, 1, 0);
    if (!ZBmergeEns(t->ep, e, 0, ef)) {
        ZBdestroyEns(e, nullptr);
        return 0;
    }
    return 1;
}

// Without PVMATH_KEEP the operand's dataset is emptied and destroyed, and
// the operand cell is reset so that its holder does not release it again
// (a cell's dataset is not deletable on its own: it is made so here).
int ZBdatasetMath(PropValueP t, PropValueP o, int op, uint32_t flags, ContextP, ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o || !t->dp) return 0;
    if (!o->dp || o->dp == t->dp) return 1;
    zkit_dataset *used;
    if (flags & PVMATH_KEEP) {
        if (!(used = ZBdupDatasetEx(nullptr, o->dp, t->dp->context, ef))) return 0;
    } else {
        used = o->dp;
        *o = pv_null;
        ZBsetObjectDeletability(used, 1, 1);
    }
    int ok = 1;
    while (used->d.first && ok) ok = ZBmoveChemobj(used->d.first, &t->dp->d, -1, ef);
    ZBdestroyDatasetEx(used, 1, ef);
    return ok;
}

}  // extern "C"

ZBPvMathFunc zbmath::builtin_math(int code) {
    switch (code) {
        case P_BOOL: return ZBboolMath;
        case P_BYTE: case P_SHORT: case P_INT: return ZBintMath;
        case P_INT64: return ZBint64Math;
        case P_UINT64: return ZBuint64Math;
        case P_BIT: return ZBbitMath;
        case P_FLOAT: case P_DOUBLE: return ZBdoubleMath;
        case P_FLOATPAIR: return ZBfloatpairMath;
        case P_INTPAIR: return ZBintpairMath;
        case P_IQUAD: return ZBiquadMath;
        case P_COLOR: return ZBcolorMath;
        case P_STRING: case P_URL: case P_XMLSTRING: return ZBstringMath;
        case P_SHORTSTRING: return ZBshortstringMath;
        case P_UNICODE: return ZBunicodeMath;
        case P_BITVEC: return ZBbvecMath;
        case P_BYTEVEC: return ZBcvecMath;
        case P_SHORTVEC: return ZBsvecMath;
        case P_INTVEC: return ZBivecMath;
        case P_FLOATVEC: return ZBfvecMath;
        case P_DOUBLEVEC: case P_TENSOR: return ZBdvecMath;
        case P_STRINGVEC: return ZBzvecMath;
        case P_XYVEC: return ZBxyvecMath;
        case P_COMPOUNDVEC: return ZBcompoundvecMath;
        case P_CHOICEVEC: return ZBchoicevecMath;
        case P_UINT64VEC: return ZBuint64vecMath;
        case P_UNICODEVEC: return ZBucvecMath;
        case P_INTPAIRVEC: return ZBintpairvecMath;
        case P_COLORVEC: return ZBcolorvecMath;
        case P_TREE: case P_QUERY: return ZBtreeMath;
        case P_STRUCTURE: case P_SUBSTRUCTURE: return ZBstructureMath;
        case P_DATASETDATA: return ZBdatasetMath;
        default: return nullptr;
    }
}
