// Value casts: the Cast members that turn a value of one type directly into
// a value of another (numbers into numbers, one-element vectors, texts and
// dates), and the text route of ZBcastPropValue for every other pair.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_input_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

// These four types share the 32-bit cell out->l, so one store in cast_number serves them all.
bool integer_like(int t) { return t == P_BOOL || t == P_BYTE || t == P_SHORT || t == P_INT; }
bool double_like(int t) { return t == P_FLOAT || t == P_DOUBLE; }
bool date_type(int t) { return t == P_DATE || t == P_TIME || t == P_DATETIME; }
// P_STRINGVEC is left out on purpose: its elements come from texts rather than numbers, so callers
// test for it separately.
bool number_vector(int t) {
    return t == P_BYTEVEC || t == P_SHORTVEC || t == P_INTVEC || t == P_FLOATVEC || t == P_DOUBLEVEC;
}

// A floating number truncated into an integer range: saturated at the
// limits, NaN as 0.
template <typename T>
T truncate(double d) {
    // NaN has to be caught first. Both comparisons below are false for it, and converting NaN to
    // an integer is undefined.
    if (std::isnan(d)) return 0;
    // For int64_t the maximum rounds up to 2^63 as a double, so the test must be >= and not >. A
    // value of exactly 2^63 does not fit and would otherwise reach the cast.
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // In range here, so the cast just drops the fraction towards zero: -2.7 gives -2.
    return static_cast<T>(d);
}

// The numbers of a source value: integers keep their bits, floating values
// their double; vector elements are cut from the integer or truncated from
// the double.
struct Number {
    // Tells the readers which member to convert: i when true, cut to the low bits of the target, d
    // when false, saturated at the limits of the target.
    bool integral;
    int64_t i;
    double d;
};
// Beyond 2^53 the double is rounded while i stays exact, so integer targets must read i.
Number from_int(int64_t v) { return {true, v, static_cast<double>(v)}; }
// Integral is false, so a narrow target truncates d again for its own width. 1e10 becomes
// 2147483647 as a 32-bit integer, not the low bits of i.
Number from_double(double v) { return {false, truncate<int64_t>(v), v}; }

// A vector of n elements of the numbers in ctx; strings for string vectors.
int make_vector(int target, const Number *nums, int n, ContextP ctx, ErrorFuncP ef, PropValueP out,
                const char *const *texts = nullptr) {
    // Callers pass only vector targets. nums may be null for P_STRINGVEC and texts may be null for
    // the numeric vectors, as each case reads just its own source.
    const zkit_valuetypedesc *row = zb_pvrow(target);
    const size_t es = target == P_STRINGVEC ? sizeof(char *) : row ? row->elementsize : 0;
    void *el = ZBcontextCalloc(static_cast<size_t>(n) * es, ctx);
    if (!el) return ZBerror(ef, 1);
    for (int k = 0; k < n; k++) {
        const Number &x = nums[k];
        switch (target) {
        // Bytes wrap even for floating sources, because the double goes through a 64-bit integer
        // first: both 300 and 300.7 end as 44.
        case P_BYTEVEC: static_cast<uint8_t *>(el)[k] = static_cast<uint8_t>(x.integral ? x.i : truncate<int64_t>(x.d)); break;
        // The two sources differ out of range: the integer 40000 is cut to -25536, the double
        // 40000.0 saturates at 32767. P_INTVEC follows the same rule at 32 bits.
        case P_SHORTVEC: static_cast<int16_t *>(el)[k] = x.integral ? static_cast<int16_t>(x.i) : truncate<int16_t>(x.d); break;
        case P_INTVEC: static_cast<int32_t *>(el)[k] = x.integral ? static_cast<int32_t>(x.i) : truncate<int32_t>(x.d); break;
        case P_FLOATVEC: static_cast<float *>(el)[k] = static_cast<float>(x.d); break;
        case P_DOUBLEVEC: static_cast<double *>(el)[k] = x.d; break;
        case P_STRINGVEC:
            // The vector owns copies of its strings, so callers may pass local buffers. When a
            // copy fails, the k strings made so far and the array are released, and out is still
            // untouched.
            if (!(static_cast<char **>(el)[k] = ZBdupString(texts[k], ctx))) {
                for (int j = 0; j < k; j++) ZBcontextFree(static_cast<char **>(el)[j], ctx);
                ZBcontextFree(el, ctx);
                return ZBerror(ef, 1);
            }
            break;
        // A target that is no vector of this function gives 0 without an error report, like any
        // other pair that has no direct cast.
        default: ZBcontextFree(el, ctx); return 0;
        }
    }
    // Size and pointer are stored through iv for every vector type, so the vector members of the
    // value union must share one layout. Both are set only after all elements are filled.
    out->iv.size = static_cast<uint32_t>(n);
    out->iv.elements = static_cast<int32_t *>(el);
    return 1;
}

// Stores a finished text in one of the three text targets. Any target other than the short string
// and the string vector is taken as a plain string, so callers must have checked the target
// before.
int set_text(const char *text, int target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    if (target == P_SHORTSTRING) {
        // The short string lives inside the value itself. Text longer than its array is cut there
        // without an error.
        std::memcpy(out->ss.s, text, strnlen(text, sizeof out->ss.s));
        return 1;
    }
    // The address of the parameter serves as an array of one text. That is enough, as make_vector
    // copies the string before it returns.
    if (target == P_STRINGVEC) return make_vector(P_STRINGVEC, nullptr, 1, ctx, ef, out, &text);
    return ZBsetString(&out->S, text, 0, ctx) ? 1 : ZBerror(ef, 1);
}

// The output flag of the compact whole-value text.
constexpr uint32_t kCompactOutput = 0x40;

// The whole value's compact text by the type's own output member.
bool compact_text(int type, PropValueP v, char *buf, size_t size) {
    // False means the type has no row or no output member, or that the output failed. The buffer
    // must not be read then.
    const zkit_valuetypedesc *row = zb_pvrow(type);
    return row && row->stringoutput && row->stringoutput(buf, size, v, kCompactOutput, 0, nullptr, -1, nullptr, -1, nullptr);
}

// The direct targets of the plain number members.
struct Targets {
    // The tables below fill these flags by position, so a flag added or moved here changes the
    // meaning of each table. bytevec has an effect only together with vectors.
    bool integer, dbl, text, bit, int64, uint64, vectors, bytevec, shortstring, dates, qual;
};

// One cast of a number with its text to a direct target; 0 for a target
// the member does not name.
int cast_number(const Number &x, const char *text, const Targets &can, int target, ContextP ctx,
                ErrorFuncP ef, PropValueP out) {
    // String vectors count as vectors for the permission test but are built from the text, in
    // set_text.
    const bool vec = number_vector(target) || target == P_STRINGVEC;
    const bool direct = (integer_like(target) && can.integer) || (double_like(target) && can.dbl) ||
                        (target == P_STRING && can.text) || (target == P_BIT && can.bit) ||
                        (target == P_INT64 && can.int64) || (target == P_UINT64 && can.uint64) ||
                        (vec && can.vectors && (target != P_BYTEVEC || can.bytevec)) ||
                        (target == P_SHORTSTRING && can.shortstring) || (date_type(target) && can.dates) ||
                        ((target == P_IQUAL || target == P_FQUAL) && can.qual);
    // Without out the call is a question: the answer is 1 when the pair has a direct cast, and
    // nothing is written.
    if (!out || !direct) return direct;
    // Integral sources are cut to the low bits of the cell, floating ones saturate. 2^32 + 5 is
    // stored as 5, while 1e12 is stored as 2147483647.
    if (integer_like(target)) out->l = x.integral ? static_cast<int32_t>(x.i) : truncate<int32_t>(x.d);
    else if (double_like(target)) out->d = x.d;
    else if (target == P_BIT || target == P_UINT64) out->u = x.integral ? static_cast<uint64_t>(x.i) : truncate<uint64_t>(x.d);
    else if (target == P_INT64) out->ll = x.integral ? x.i : truncate<int64_t>(x.d);
    else if (date_type(target)) out->tsp.ti = x.integral ? x.i : truncate<int64_t>(x.d);
    else if (target == P_IQUAL) out->qi.iv = x.integral ? static_cast<int32_t>(x.i) : truncate<int32_t>(x.d);
    else if (target == P_FQUAL) out->qf.fv = static_cast<float>(x.d);
    else if (target == P_STRING || target == P_SHORTSTRING || target == P_STRINGVEC) return set_text(text, target, ctx, ef, out);
    else return make_vector(target, &x, 1, ctx, ef, out);
    return 1;
}

// Everything but P_UINT64. ZBdateCast uses this table too, after a narrower test of its own.
constexpr Targets kIntTargets{true, true, true, true, true, false, true, true, true, true, true};
constexpr Targets kInt64Targets{true, true, true, true, true, true, true, true, true, true, true};
// Everything but the qualified numbers.
constexpr Targets kBitTargets{true, true, true, true, true, true, true, true, true, true, false};
// Neither P_UINT64 nor byte vectors are direct targets of a double.
constexpr Targets kDoubleTargets{true, true, true, true, true, false, true, false, true, true, true};
// The text flag is not reached through cast_qualified, which handles P_STRING and P_STRINGVEC
// before it calls cast_number.
constexpr Targets kQualTargets{true, true, true, false, true, false, true, false, false, false, false};
// Only the floating targets and the numeric vectors get as far as this table, since ZBcurrencyCast
// deals with integers and texts first.
constexpr Targets kCurrencyTargets{true, true, true, false, true, true, true, false, false, false, false};

// The components of a pair or quad as elements of a vector.
int components(const Number *nums, const char *const *texts, int n, int target, ContextP ctx,
               ErrorFuncP ef, PropValueP out) {
    // Pairs and quads have no scalar target at all, because no single component could stand for
    // the value.
    const bool direct = number_vector(target) || target == P_STRINGVEC;
    if (!out || !direct) return direct;
    return make_vector(target, nums, n, ctx, ef, out, texts);
}

}  // namespace

extern "C" {

int ZBintCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // Room for the longest text, the 11 characters of -2147483648, and its zero.
    char text[24];
    std::snprintf(text, sizeof text, "%d", v->l);
    return cast_number(from_int(v->l), text, kIntTargets, target, ctx, ef, out);
}

int ZBint64Cast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId64, v->ll);
    // The double is taken from all 64 bits and is not changed below, so P_DOUBLE sees the full
    // number even where P_INT does not.
    Number x = from_int(v->ll);
    // The narrow targets take the low 32 bits.
    if (integer_like(target) || date_type(target) || target == P_IQUAL) x.i = static_cast<int32_t>(v->ll);
    return cast_number(x, text, kInt64Targets, target, ctx, ef, out);
}

int ZBbitCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, v->u);
    // Values from 2^63 up turn negative in i, but the bits are the same, and the cast back to
    // unsigned in cast_number restores them.
    Number x = from_int(static_cast<int64_t>(v->u));
    // All remaining targets see the low 32 bits as a signed number, the floating ones included:
    // 0xFFFFFFFF gives -1 and -1.0. The text was made before this and still shows the full
    // unsigned number.
    if (!(target == P_UINT64 || target == P_BIT || target == P_INT64)) {
        x.i = static_cast<int32_t>(v->u);
        x.d = static_cast<double>(x.i);
    }
    return cast_number(x, text, kBitTargets, target, ctx, ef, out);
}

int ZBdoubleCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    char text[32];
    // %g keeps six significant digits, so 1234567 has the text 1.23457e+06 while the numeric
    // targets use the whole double.
    zkit::c_snprintf(text, sizeof text, "%g", v->d);
    return cast_number(from_double(v->d), text, kDoubleTargets, target, ctx, ef, out);
}

int ZBintpairCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // Element 0 of the resulting vector is x and element 1 is y.
    const Number n[2] = {from_int(v->ip.ip_x), from_int(v->ip.ip_y)};
    char a[16], b[16];
    std::snprintf(a, sizeof a, "%d", v->ip.ip_x);
    std::snprintf(b, sizeof b, "%d", v->ip.ip_y);
    const char *t[2] = {a, b};
    return components(n, t, 2, target, ctx, ef, out);
}

int ZBiquadCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // This order fixes the element order of the vector: x1, y1, x2, y2.
    const int16_t c[4] = {v->iq.iq_x1, v->iq.iq_y1, v->iq.iq_x2, v->iq.iq_y2};
    Number n[4];
    // Eight characters hold the longest 16-bit number, -32768, with its zero.
    char s[4][8];
    const char *t[4];
    for (int k = 0; k < 4; k++) {
        n[k] = from_int(c[k]);
        std::snprintf(s[k], sizeof s[k], "%d", c[k]);
        t[k] = s[k];
    }
    return components(n, t, 4, target, ctx, ef, out);
}

int ZBfloatpairCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // A point vector is not among the targets components knows, so it is built here as a vector
    // holding one point.
    if (target == P_XYVEC) {
        if (!out) return 1;
        auto *p = static_cast<CoXY *>(ZBcontextMalloc(sizeof(CoXY), ctx));
        if (!p) return ZBerror(ef, 1);
        p->x = v->fp.fp_x;
        p->y = v->fp.fp_y;
        // Size and pointer are set only once the memory is there, so a failed allocation leaves
        // out as it was.
        out->xy.size = 1;
        out->xy.elements = p;
        return 1;
    }
    const Number n[2] = {from_double(v->fp.fp_x), from_double(v->fp.fp_y)};
    char a[32], b[32];
    zkit::c_snprintf(a, sizeof a, "%g", v->fp.fp_x);
    zkit::c_snprintf(b, sizeof b, "%g", v->fp.fp_y);
    const char *t[2] = {a, b};
    return components(n, t, 2, target, ctx, ef, out);
}

// Qualified numbers and integer-float pairs: the number without its
// qualifier; the text by the type's own compact output.
static int cast_qualified(int type, PropValueP v, const Number &x, const Number *pair, int target,
                          ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // This has to come before the pair branch, which would otherwise accept P_BYTEVEC as a number
    // vector.
    if (target == P_BYTEVEC) return 0;
    if (target == P_STRING || target == P_STRINGVEC) {
        // Answered before any text is made. The real cast can still give 0 if the output member
        // fails.
        if (!out) return 1;
        char text[100];
        if (!compact_text(type, v, text, sizeof text)) return 0;
        return set_text(text, target, ctx, ef, out);
    }
    // Only ZBifpCast passes a pair. It yields two elements, whereas a qualified number falls
    // through to the one-element vector of cast_number.
    if (pair && number_vector(target)) return out ? make_vector(target, pair, 2, ctx, ef, out) : 1;
    // The empty text is never stored: string targets have returned above, and kQualTargets does
    // not allow the short string.
    return cast_number(x, "", kQualTargets, target, ctx, ef, out);
}

int ZBiqualCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    return cast_qualified(P_IQUAL, v, from_int(v->qi.iv), nullptr, target, ctx, ef, out);
}

int ZBfqualCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    return cast_qualified(P_FQUAL, v, from_double(v->qf.fv), nullptr, target, ctx, ef, out);
}

int ZBifpCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // A question without out gets 1 for any target here. A refusal, as for P_BIT, shows only in a
    // call with out.
    if (!out) return 1;
    // x is a mix: integral with the integer in i, but with the float in d. The pair (3, 2.5) thus
    // gives 3 as P_INT, 2.5 as P_DOUBLE, {3, 2} as P_INTVEC and {3, 2.5} as P_FLOATVEC.
    Number x = from_int(v->ifp.iv);
    x.d = v->ifp.fv;  // double targets take the float
    const Number pair[2] = {from_int(v->ifp.iv), from_double(v->ifp.fv)};
    return cast_qualified(P_IFPAIR, v, x, pair, target, ctx, ef, out);
}

int ZBcurrencyCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    if (!out) return 1;
    if (target == P_STRING || target == P_STRINGVEC) {
        char text[80];
        if (!compact_text(P_CURRENCY, v, text, sizeof text)) return 0;
        return set_text(text, target, ctx, ef, out);
    }
    // Hundredths, rounded to the nearest cent: 1.15 (stored just below) is 115.
    const double amount = v->m.amount;
    // The product must be rounded before truncation, which would turn 114.999... into 114.
    const double cents = std::nearbyint(amount * 100.0);
    if (integer_like(target)) {
        out->l = truncate<int32_t>(cents);
        return 1;
    }
    // Both 64-bit targets share the signed store through ll.
    if (target == P_INT64 || target == P_UINT64) {
        out->ll = truncate<int64_t>(cents);
        return 1;
    }
    if (target == P_BYTEVEC) return 0;
    // The floating and vector targets receive the amount itself, not hundredths: 12.34 is 1234 as
    // P_INT, but 12.34 as P_DOUBLE and {12} as P_INTVEC.
    return cast_number(from_double(amount), "", kCurrencyTargets, target, ctx, ef, out);
}

int ZBcolorCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    const uint32_t rgba = v->color.rgba;
    const bool direct = integer_like(target) || target == P_UINT64 || target == P_INT64 || target == P_STRING ||
                        target == P_STRINGVEC || target == P_BYTEVEC || target == P_SHORTVEC ||
                        target == P_INTVEC || target == P_SHORTSTRING;
    if (!out || !direct) return direct;
    if (integer_like(target)) {
        // All 32 bits are kept, so a colour whose top bit is set becomes a negative integer. The
        // 64-bit targets below get the same word zero-extended and stay positive.
        out->l = static_cast<int32_t>(rgba);
    } else if (target == P_UINT64 || target == P_INT64) {
        out->u = rgba;
    } else if (target == P_STRING || target == P_STRINGVEC) {
        // A colour without a name gives an empty string, not a failure.
        return set_text(v->color.name ? v->color.name : "", target, ctx, ef, out);
    } else if (target == P_SHORTSTRING) {
        char text[16];
        // The lowest byte is printed first: 0x00FF8040 gives #4080FF. The top byte is dropped, as
        // it is in the vector below.
        std::snprintf(text, sizeof text, "#%02X%02X%02X", rgba & 0xFF, rgba >> 8 & 0xFF, rgba >> 16 & 0xFF);
        return set_text(text, target, ctx, ef, out);
    } else {
        const Number n[3] = {from_int(rgba & 0xFF), from_int(rgba >> 8 & 0xFF), from_int(rgba >> 16 & 0xFF)};
        return make_vector(target, n, 3, ctx, ef, out);
    }
    return 1;
}

int ZBdateCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // tz counts minutes and is widened before it is multiplied, so the sum is made in 64 bits. A
    // ti of 1000 with a tz of 60 gives 4600.
    const int64_t t = v->tsp.ti + 60 * static_cast<int64_t>(v->tsp.tz);
    // Each target listed here that is not a text is also allowed by kIntTargets, so the final
    // cast_number call does not refuse a pair this test has accepted.
    const bool direct = integer_like(target) || double_like(target) || target == P_STRING || target == P_BIT ||
                        target == P_INT64 || target == P_SHORTVEC || target == P_INTVEC ||
                        target == P_STRINGVEC || target == P_SHORTSTRING;
    if (!out || !direct) return direct;
    if (target == P_STRING || target == P_STRINGVEC || target == P_SHORTSTRING) {
        const time_t tt = static_cast<time_t>(t);
        struct tm tm {};
        if (!ZBgetLocalTime(&tt, &tm)) return 0;
        char text[32];
        // The short string gets the eight-digit day alone. The longer form takes 19 characters and
        // its zero.
        std::strftime(text, sizeof text, target == P_SHORTSTRING ? "%Y%m%d" : "%Y-%m-%d %H:%M:%S", &tm);
        return set_text(text, target, ctx, ef, out);
    }
    return cast_number(from_int(t), "", kIntTargets, target, ctx, ef, out);
}

// The function-level try covers the string allocation, so that no exception leaves through the C
// interface.
int ZBunicodeCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) try {
    if (!out) return 1;
    // No text counts as success, and out stays as the caller prepared it.
    if (!v->uc.ws) return 1;
    // Only the low 24 bits of len are the length. Six bytes per character and one for the zero are
    // reserved: a length of 3 reserves 25 bytes.
    const size_t room = (static_cast<size_t>(v->uc.len & 0xFFFFFF) + 1) * 6 + 1;
    std::string text(room, '\0');
    ZBencodeUTF8(text.data(), room, v->uc.ws);
    // Cuts the unused part of the buffer, so that the string ends where the encoded text does.
    text.resize(std::strlen(text.c_str()));
    if (target == P_STRING) return ZBsetString(&out->S, text.c_str(), 0, ctx) ? 1 : ZBerror(ef, 1);
    // Any other target parses the UTF-8 text with its own input member, so whether the cast works
    // depends on the content as well as on the type.
    const zkit_valuetypedesc *row = zb_pvrow(target);
    if (!row || !row->stringinput) return 0;
    return row->stringinput(text.c_str(), nullptr, nullptr, -1, ctx, ef, out);
} catch (...) {
    zkit::report_exception("ZBunicodeCast", ef);
    return 0;
}

int ZBsparseivecCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    const bool direct = target == P_STRING || target == P_INTVEC;
    if (!out || !direct) return direct;
    if (target == P_STRING) {
        char text[4096];
        if (!compact_text(P_SPARSEINTVEC, v, text, sizeof text)) return 0;
        return set_text(text, target, ctx, ef, out);
    }
    uint32_t size = 0;
    // Each element packs a position in its low 10 bits and a value above them. This first pass
    // finds the highest position, so the dense vector has at most 1024 elements.
    for (uint32_t k = 0; k < v->siv.size; k++) {
        const uint32_t pos = static_cast<uint32_t>(v->siv.elements[k]) & 0x3FF;
        if (pos + 1 > size) size = pos + 1;
    }
    // Without elements the cast succeeds and out is not written.
    if (!size) return 1;
    auto *el = static_cast<int32_t *>(ZBcontextCalloc(size * sizeof(int32_t), ctx));
    if (!el) return ZBerror(ef, 1);
    // The element 5123 is 5 * 1024 + 3, so it puts 5 at position 3. Positions not named stay 0
    // from the cleared allocation, and of two elements with one position the later wins.
    for (uint32_t k = 0; k < v->siv.size; k++)
        el[v->siv.elements[k] & 0x3FF] = v->siv.elements[k] >> 10;
    out->iv.size = size;
    out->iv.elements = el;
    return 1;
}

namespace {

// A structure or reaction as blob text (base64 of the zlib-compressed image)
// or as raw blob bytes; 0 when no blob can be made.
int blob_cast(void *object, bool reaction, PropValueType target, ContextP ctx, ErrorFuncP ef,
              PropValueP out) {
    if (!object) return 0;
    const int encoding = target == P_STRING ? 0 : 2;
    size_t len = 0;
    char *blob = reaction ? ZBcreateReactionBlob(static_cast<zkit_reaction *>(object), &len, nullptr, nullptr,
                                                 encoding, 1, ctx, 1, ef)
                          : ZBcreateEnsBlob(static_cast<zkit_ens *>(object), &len, nullptr, nullptr, encoding,
                                            1, ctx, ef);
    if (!blob) return 0;
    // The blob is not freed here on any path: it is either handed to the string with
    // SETSTR_CONSUME or becomes the data of out.
    if (target == P_STRING) return ZBsetStringBytes(&out->S, blob, len, SETSTR_CONSUME, ctx) != 0;
    out->b.size = static_cast<uint32_t>(len);
    out->b.data = reinterpret_cast<uint8_t *>(blob);
    return 1;
}

}  // namespace

int ZBstructureCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    const bool direct = target == P_INT || target == P_UINT64 || target == P_STRING || target == P_BLOB;
    if (!out || !direct) return direct;
    // This runs before the test for a missing ensemble, so a null structure has no text or blob
    // and gives 0, while its numeric casts succeed.
    if (target == P_STRING || target == P_BLOB) return blob_cast(v->ep, false, target, ctx, ef, out);
    // Nothing is written to out, so it must come in zeroed to read as 0.
    if (!v->ep) return 1;  // no ensemble: the number zero
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    const char *name = target == P_INT ? "E_CID" : "E_HASHISY";
    // ZBneed makes the property present and fills pac, so pac.slot is valid only after it has
    // succeeded.
    if (!ZBneed(reinterpret_cast<PropArg>(name), reinterpret_cast<zkit_majorobj *>(v->ep), 0, ef, &pac))
        return 0;
    // The cell belongs to the ensemble. Only its number is copied, so out owns nothing afterwards.
    const PropValue &cell = v->ep->pval[pac.slot];
    if (target == P_INT) out->l = cell.l;
    else out->u = cell.u;
    return 1;
}

// Unlike structures, reactions have no numeric targets.
int ZBreactionCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    const bool direct = target == P_STRING || target == P_BLOB;
    if (!out || !direct) return direct;
    return blob_cast(v->xp, true, target, ctx, ef, out);
}

}  // extern "C"

namespace zbin {

// Maps a source type to its Cast member. Types grouped on one line store their value in the same
// cell, which is what lets them share a member.
ZBPvCastFunc builtin_cast(int code) {
    switch (code) {
    case P_BOOL: case P_BYTE: case P_SHORT: case P_INT: return ZBintCast;
    case P_INT64: return ZBint64Cast;
    case P_BIT: return ZBbitCast;
    // P_FLOAT values are held in the double cell d, as ZBdoubleCast reads them.
    case P_UNKNOWN: case P_FLOAT: case P_DOUBLE: return ZBdoubleCast;
    case P_INTPAIR: return ZBintpairCast;
    case P_IQUAD: return ZBiquadCast;
    case P_FLOATPAIR: return ZBfloatpairCast;
    case P_IQUAL: return ZBiqualCast;
    case P_FQUAL: return ZBfqualCast;
    case P_IFPAIR: return ZBifpCast;
    case P_CURRENCY: return ZBcurrencyCast;
    case P_COLOR: return ZBcolorCast;
    case P_DATE: case P_TIME: case P_DATETIME: return ZBdateCast;
    case P_UNICODE: return ZBunicodeCast;
    case P_SPARSEINTVEC: return ZBsparseivecCast;
    case P_STRUCTURE: case P_SUBSTRUCTURE: return ZBstructureCast;
    case P_REACTIONDATA: return ZBreactionCast;
    // Null means the type has no direct cast in this table.
    default: return nullptr;
    }
}

}  // namespace zbin
