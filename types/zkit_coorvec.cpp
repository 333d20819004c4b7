// The coordinate-vector type: lists of 3D points, registered at start-up as
// a type extension.  Its row description, the registration, and every
// operation but the two output members (zkit_coorvec_output).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_coorvec_int.h"
#include "types/zkit_input_int.h"
#include "zkit_valuemath.h"
#include "zkit_valuexdr.h"

namespace {

using zbcoor::kPoint;

constexpr const char *kAliases = "xyzvec,xyzvector,coorvec,3dvec,3dvector,coordvec,conformers";
// The longer alias list of the second description, which is never
// registered.
constexpr const char *kLongAliases =
    "xyzvec,xyzvector,coorvec,coorvector,3dvec,3dvector,coordvec,coordvector,conformers,p_xyzvec,"
    "p_coorvec";
constexpr const char *kUuid = "6c1e2f40-3a5b-11e2-8b7d-00163e5a2c91";

// Components that differ by less than this compare equal.
constexpr double kTolerance = 1e-7;

// The largest point index a subscript can name: the codes above are the
// point count and the component bits.
constexpr long kMaxPointIndex = 32765;

float *points(PropValueP v) { return v ? v->fv.elements : nullptr; }
uint32_t count(PropValueP v) { return v ? v->fv.size : 0; }

// n points in ctx, the value's array; false when memory runs out.
bool alloc_points(PropValueP out, uint64_t n, ContextP ctx) {
    *out = pv_null;
    if (n == 0) return true;
    if (n > UINT32_MAX / kPoint) return false;
    auto *p = static_cast<float *>(ZBcontextMalloc(static_cast<size_t>(n) * kPoint * sizeof(float), ctx));
    if (!p) return false;
    out->fv.size = static_cast<uint32_t>(n);
    out->fv.elements = p;
    return true;
}

zkit_valuetypedesc describe(const char *aliases) {
    zkit_valuetypedesc d;
    ZBinitTypeExtension(&d);
    Authorship &a = d.author;
    a.itemname = const_cast<char *>("XYZVector");
    a.version = const_cast<char *>("1.11");
    a.comment = const_cast<char *>("3D vector/conformer data type extension");
    a.regid = 101;
    std::memcpy(a.base_uuid, kUuid, ZB_UUID_SIZE);
    std::memcpy(a.version_uuid, kUuid, ZB_UUID_SIZE);
    std::memcpy(a.instance_uuid, kUuid, ZB_UUID_SIZE);
    d.pvtypename = const_cast<char *>("P_XYZVEC");
    d.aliases = const_cast<char *>(aliases);
    d.dbtype = const_cast<char *>("floatAA");
    d.dbarraytype = const_cast<char *>("floatAAA");
    d.xmltype = const_cast<char *>(zbcoor::kSchemaType);
    d.elementsize = kPoint * sizeof(float);
    d.flags = 0x17;
    d.comparison = ZBcoorvecComparison;
    d.duplication = ZBcoorvecDuplication;
    d.defaultvalue = ZBcoorvecDefault;
    d.freevalue = ZBcoorvecFree;
    d.stringoutput = ZBcoorvecStringOutput;
    d.stringinput = ZBcoorvecStringInput;
    d.fileoutput = ZBcoorvecFileOutput;
    d.databaseinput = ZBcoorvecDatabaseInput;
    d.xdr = ZBcoorvecXdr;
    d.query = ZBcoorvecQuery;
    d.cast = ZBcoorvecCast;
    d.math = ZBcoorvecMath;
    d.parse = ZBcoorvecParser;
    return d;
}

// The registered description; its twin has the same operations and more
// aliases.
const zkit_valuetypedesc &coorvec_info() {
    static const zkit_valuetypedesc info = describe(kAliases);
    [[maybe_unused]] static const zkit_valuetypedesc xyzvec_info = describe(kLongAliases);
    return info;
}

// ---- text input ------------------------------------------------------------

// Separators of the text forms: blank, tab, line ends, form feed and
// , : ; ( ) [ ] { }.
inline bool text_sep(unsigned char c) {
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\f': case ',': case ':': case ';':
    case '(': case ')': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// Of database columns: blank, tab, line feed, comma, quotes and braces.
inline bool column_sep(unsigned char c) {
    switch (c) {
    case ' ': case '\t': case '\n': case ',': case '"': case '{': case '}': case '\'':
        return true;
    default:
        return false;
    }
}

// Reads 3 n numbers of the text into the value's points; the place where
// no number stands, or NULL.
template <bool (*Sep)(unsigned char)>
const char *read_points(const char *p, PropValueP v) {
    const char *end = p + std::strlen(p);
    float *el = v->fv.elements;
    const uint64_t numbers = static_cast<uint64_t>(v->fv.size) * kPoint;
    for (uint64_t i = 0; i < numbers; i++) {
        while (Sep(static_cast<unsigned char>(*p))) p++;
        double d = 0;
        const char *e = *p ? zbin::scan_double(p, end, &d, Sep) : nullptr;
        if (!e) return p;
        el[i] = static_cast<float>(d);
        p = e;
    }
    return nullptr;
}

int xdr_point(XDR *x, void *p) {
    auto *f = static_cast<float *>(p);
    return xdr_float(x, &f[0]) && xdr_float(x, &f[1]) && xdr_float(x, &f[2]);
}

}  // namespace

namespace zbcoor {

bool select(PropValueP v, int64_t idx, uint32_t *point, int *component) {
    *point = static_cast<uint32_t>(idx & 0x7fff);
    *component = static_cast<int>(idx >> 15) - 1;
    return *point < count(v) && *component <= 2 && points(v);
}

}  // namespace zbcoor

extern "C" {

int ZBinitExtraTypeXModules(void *) { return ZBloadInlineTypeXModule(&coorvec_info()); }

int32_t ZBcoorvecComparison(PropValueP a, PropValueP b, uint32_t, uint32_t, int64_t, int64_t) {
    const uint32_t na = count(a), nb = count(b);
    if (na != nb) return na < nb ? -1 : 1;
    const float *pa = points(a), *pb = points(b);
    if (!pa || !pb) return 0;
    for (uint64_t i = 0; i < static_cast<uint64_t>(na) * kPoint; i++) {
        const double d = static_cast<double>(pa[i]) - pb[i];
        if (std::fabs(d) >= kTolerance) return d < 0 ? -1 : 1;
    }
    return 0;
}

PropValue ZBcoorvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return ZBduplicateVector(src, static_cast<size_t>(count(src)) * kPoint * sizeof(float), ctx, ef);
}

int ZBcoorvecFree(PropValueP v, int64_t idx, ContextP ctx) { return ZBfreeVector(v, idx, ctx); }

int ZBcoorvecDefault(const char *text, PropDefinitionP, ContextP ctx, ErrorFuncP, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text)) return 1;
    // "n" or "n:v" (blanks around the colon): the count is read in 64 bits,
    // so that a count beyond an int is refused rather than misread.
    char *end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text || n <= 0) return 1;
    float v = 0;
    const char *p = zbin::skip_white(end);
    if (*p == ':') {
        p = zbin::skip_white(p + 1);
        char *vend = nullptr;
        const float f = zkit::c_strtof(p, &vend);
        if (vend != p) v = f;
    }
    // A default is a constant filled into every point: more points than a
    // subscript can name is no default but a few bytes of text that would
    // take gigabytes, refused as memory that cannot be had.
    if (n > kMaxPointIndex + 1 || !alloc_points(out, static_cast<uint64_t>(n), ctx)) return 0;
    std::fill(out->fv.elements, out->fv.elements + static_cast<size_t>(n) * kPoint, v);
    return 1;
}

int ZBcoorvecStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                         ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *rest = text;
    uint64_t n = 0;
    if (const char *colon = std::strchr(text, ':')) {
        const char *p = zbin::skip_white(text);
        char *end = nullptr;
        const long long c = std::strtoll(p, &end, 0);
        if (end == p || c < 0) return ZBerror(ef, 112, text);
        n = static_cast<uint64_t>(c);
        rest = colon + 1;
        // A count the text does not hold is refused before anything is
        // allocated.
        if (n > zbin::count_words<text_sep>(rest) / kPoint) return ZBerror(ef, 112, text);
    } else {
        const uint64_t words = zbin::count_words<text_sep>(text);
        if (words % kPoint) return ZBerror(ef, 112, text);
        n = words / kPoint;
    }
    if (n == 0) return 1;
    if (!alloc_points(out, n, ctx)) return ZBerror(ef, 1);
    if (const char *bad = read_points<text_sep>(rest, out)) {
        ZBfreeVector(out, -1, ctx);
        return ZBerror(ef, 112, bad);
    }
    return 1;
}

// Whole points only: a column of numbers that are not three to a point is
// not a coordinate column.
int ZBcoorvecDatabaseInput(PropValueP out, const char *text, PropValueP defval, ContextP ctx) {
    if (!out) return 0;
    *out = pv_null;
    if (!text) {
        if (defval) *out = ZBcoorvecDuplication(defval, nullptr, ctx, nullptr);
        return 1;
    }
    const uint64_t w = zbin::count_words<column_sep>(text);
    if (w == 0) return 1;
    bool ok = w % kPoint == 0 && alloc_points(out, w / kPoint, ctx);
    if (ok && read_points<column_sep>(text, out)) {
        ZBfreeVector(out, -1, ctx);
        ok = false;
    }
    if (ok) return 1;
    if (defval) *out = ZBcoorvecDuplication(defval, nullptr, ctx, nullptr);
    return 0;
}

int ZBcoorvecXdr(struct __rpc_xdr *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, kPoint * sizeof(float), xdr_point) : 0;
}

int ZBcoorvecQuery(PropValueP v, PropDefinitionP, int op, void *arg, void *result) {
    auto *rec = static_cast<FloatVec *>(result);
    if (!rec) return 0;
    const int32_t i = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
    switch (op) {
    case 0:
        rec->size = kPoint;
        return 1;
    case 2:
        rec->size = count(v);
        return 1;
    case 10: {
        if (i < 0 || static_cast<uint32_t>(i) >= count(v) || !points(v)) return 0;
        if (rec->size == 0 && !rec->elements) {
            rec->elements = static_cast<float *>(ZBmalloc(kPoint * sizeof(float)));
            if (!rec->elements) return 0;
            rec->size = kPoint;
        } else if (rec->size != kPoint || !rec->elements) {
            return 0;
        }
        std::memcpy(rec->elements, points(v) + static_cast<size_t>(i) * kPoint, kPoint * sizeof(float));
        return 1;
    }
    case 11:
        if (i < 0 || static_cast<uint32_t>(i) >= count(v) || !points(v)) return 0;
        if (rec->size != kPoint || !rec->elements) return 0;
        std::memcpy(points(v) + static_cast<size_t>(i) * kPoint, rec->elements, kPoint * sizeof(float));
        return 1;
    default:
        return 0;
    }
}

int ZBcoorvecCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    if (target != P_FLOATVEC && target != P_DOUBLEVEC) return 0;
    if (!out) return 1;
    *out = pv_null;
    const uint64_t n = static_cast<uint64_t>(count(v)) * kPoint;
    const float *src = points(v);
    if (n == 0 || !src) return 1;
    if (target == P_FLOATVEC) {
        auto *f = static_cast<float *>(ZBcontextMalloc(static_cast<size_t>(n) * sizeof(float), ctx));
        if (!f) return ZBerror(ef, 1);
        std::memcpy(f, src, static_cast<size_t>(n) * sizeof(float));
        out->fv.size = static_cast<uint32_t>(n);
        out->fv.elements = f;
        return 1;
    }
    auto *d = static_cast<double *>(ZBcontextMalloc(static_cast<size_t>(n) * sizeof(double), ctx));
    if (!d) return ZBerror(ef, 1);
    for (uint64_t i = 0; i < n; i++) d[i] = src[i];
    out->dv.size = static_cast<uint32_t>(n);
    out->dv.elements = d;
    return 1;
}

// The points are appended in ctx, where both values live: the target's
// array grows there and a taken-over operand array is released there.
int ZBcoorvecMath(PropValueP t, PropValueP o, int op, uint32_t flags, ContextP ctx, ErrorFuncP ef) {
    if (op != PVMATH_ADD || !t || !o) return 0;
    const bool keep = flags & PVMATH_KEEP;
    const uint32_t n = count(t), m = points(o) ? count(o) : 0;
    if (m == 0) return 1;
    if (n == 0 && !keep) {
        ZBfreeVector(t, -1, ctx);
        *t = *o;
        *o = pv_null;
        return 1;
    }
    if (static_cast<uint64_t>(n) + m > UINT32_MAX / kPoint) return 0;
    PropValue grown = pv_null;
    if (!alloc_points(&grown, static_cast<uint64_t>(n) + m, ctx)) return ZBerror(ef, 1);
    if (n) std::memcpy(grown.fv.elements, points(t), static_cast<size_t>(n) * kPoint * sizeof(float));
    std::memcpy(grown.fv.elements + static_cast<size_t>(n) * kPoint, points(o),
                static_cast<size_t>(m) * kPoint * sizeof(float));
    ZBfreeVector(t, -1, ctx);
    *t = grown;
    if (!keep) ZBfreeVector(o, -1, ctx);
    return 1;
}

int64_t ZBcoorvecParser(PropValueP, PropDefinitionP, const char *name, ErrorFuncP) {
    if (zb_blank_text(name) || *name < '0' || *name > '9') return -1;
    char *end = nullptr;
    const long n = std::strtol(name, &end, 10);
    if (n > kMaxPointIndex) return -1;
    const char *dot = std::strchr(name, '.');
    if (!dot) return n;
    const int c = ZBdecodeIntOrEnum(dot + 1, "x:y:z");
    if (c == ZB_ENUM_NOMATCH) return -1;
    return n + (static_cast<int64_t>(c + 1) << 15);
}

}  // extern "C"
