// Text input of scalar values: the StringInput members of the number,
// pair, qualified, currency, date and choice types, the numeric constraints
// they test, and the registry binding of every StringInput member.
#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_input_int.h"

namespace zbin {

// Both variables are per thread, so a read on one thread does not change how another thread treats
// defaults or depth. constinit keeps their initialisation static, so no access has to run a
// start-up step first.
constinit thread_local bool reading_default = false;
constinit thread_local int nesting = 0;

namespace {

// The numeric constraint bits in the order they are tested, with the names
// the messages give.
struct Constraint {
    // One bit of a definition's pconstraints mask; several may be set together.
    uint32_t bit;
    const char *name;
};
// The order matters for the message: the first broken constraint is the one reported, even if the
// value breaks others as well.
constexpr Constraint kNumeric[] = {{0x1, "notnegative"}, {0x2, "notpositive"}, {0x4, "notnull"},
                                   {0x80, "odd"},        {0x100, "even"}};

// Callers hand this result straight back as their own failure, so the checks rely on ZBerror
// giving zero. A null text is reported as an empty one.
int refuse(const char *name, const char *text, ErrorFuncP ef) {
    return ZBerror(ef, 369, text ? text : "", name);
}

}  // namespace

// Returns 1 when the value may be stored. A missing definition or an empty mask allows every
// value. With mask 0x5 a value of -2 is refused as "notnegative", while 0 passes that test and is
// refused as "notnull".
int check_int(PropDefinitionP ps, int64_t v, const char *text, ErrorFuncP ef) {
    if (!ps || !ps->pconstraints) return 1;
    for (const Constraint &c : kNumeric) {
        if (!(ps->pconstraints & c.bit)) continue;
        const bool bad = c.bit == 0x1 ? v < 0 : c.bit == 0x2 ? v > 0 : c.bit == 0x4 ? v == 0
                         : c.bit == 0x80 ? (v & 1) != 0 : (v & 1) == 0;
        if (bad) return refuse(c.name, text, ef);
    }
    return 1;
}

// The float counterpart of check_int, testing just the sign and zero bits. NaN passes whatever the
// mask says, so a value read as "unknown" is still accepted under "notnull".
int check_float(PropDefinitionP ps, double v, const char *text, ErrorFuncP ef) {
    if (!ps || !ps->pconstraints || std::isnan(v)) return 1;
    const uint32_t k = ps->pconstraints;
    if ((k & 0x1) && v < 0) return refuse("notnegative", text, ef);
    if ((k & 0x2) && v > 0) return refuse("notpositive", text, ef);
    // Zero is judged with a tolerance: 5e-8 counts as null and is refused, 2e-7 passes.
    if ((k & 0x4) && std::fabs(v) < 1e-7) return refuse("notnull", text, ef);
    return 1;
}

// Splits a leading count from what follows its colon: "3:1 2 3" gives count 3 and rest "1 2 3".
// When it returns false, count and rest are left untouched, so the caller can read the text as one
// without a count.
bool count_prefix(const char *text, uint64_t *count, const char **rest) {
    const char *t = skip_white(text);
    // strtoull would accept a minus sign and wrap the result to a huge number, so the text must
    // start with a digit. The cast is needed because isdigit is undefined for negative char
    // values.
    if (!std::isdigit(static_cast<unsigned char>(*t))) return false;
    const char *colon = std::strchr(t, ':');
    if (!colon) return false;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like an overflow here.
    errno = 0;
    unsigned long long n = std::strtoull(t, nullptr, 0);
    // A count too large for 64 bits becomes the greatest one, so a caller comparing it with a
    // limit sees a large number and not a wrapped small one.
    if (errno == ERANGE) n = ~0ull;
    *count = n;
    *rest = colon + 1;
    return true;
}

}  // namespace zbin

using zbin::saturate32;
using zbin::skip_seps;
using zbin::skip_white;

namespace {

// An empty enumeration counts as none, so the readers go straight to the number.
bool has_enum(const char *penum) { return penum && *penum; }

// strtod of a float member, "inf" in any case first.
bool read_double(const char *s, double *v, const char **end) {
    char *e = nullptr;
    *v = zkit::c_strtod(s, &e);
    *end = e;
    // strtod leaves the end at the start when it finds no number, which is how "nothing read" is
    // told apart from a real zero. Text after the number is left for the caller to judge through
    // end.
    return e != s;
}

// The time-zone setting as minutes east of UTC (the setting counts seconds
// west).
// A whole number of 32 bits (into l, saturated) or of 64 (Wide, into ll):
// a word of the enumeration, else a number the definition's range allows.
template <bool Wide>
int whole_number(const char *text, const char *penum, PropDefinitionP ps, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // Null text fails without a message, while unreadable text is reported; out holds the null
    // value in both cases.
    if (!text) return 0;
    const char *t = skip_seps(text);
    // The enumeration comes first, so a word made of digits takes its enumerated value. Such
    // values return before check_int and are not held to the numeric constraints.
    if (has_enum(penum)) {
        if constexpr (Wide) {
            const int64_t v = ZBdecodeNocaseEnum64(t, penum);
            if (v != ZB_ENUM_NOMATCH) {
                out->ll = v;
                return 1;
            }
        } else {
            const int v = ZBdecodeNocaseEnum(t, penum);
            if (v != ZB_ENUM_NOMATCH) {
                out->l = v;
                return 1;
            }
        }
    }
    char *end = nullptr;
    // Base 0 takes the C prefixes: "0x1F" is 31 and "010" is 8. What follows the number is
    // ignored, and a number past 64 bits is clamped by strtoll itself.
    const long long v = std::strtoll(t, &end, 0);
    if (end == t) return ZBerror(ef, 82, text);
    if constexpr (Wide) {
        if (!zbin::check_int(ps, v, text, ef)) return 0;
        out->ll = v;
    } else {
        // Saturation comes before the check, so the constraints are tested on the value that will
        // be stored and not on the longer one read.
        const int32_t l = static_cast<int32_t>(saturate32(v));
        if (!zbin::check_int(ps, l, text, ef)) return 0;
        out->l = l;
    }
    return 1;
}

// A setting of -3600, one hour east, gives 60; a setting of 18000 gives -300.
int16_t local_zone_minutes() { return static_cast<int16_t>(-globcontrol.tzoffset / 60); }

// The qualifier names, entry k being ValueQualifier k.
constexpr const char *kQualifiers =
    "none:=,eq,equal:<=,le:>=,ge:<,lt:>,gt:~,approx:null,n/a,missing";

// Reads the qualifier sign at *p into vq and skips it.
ValueQualifier read_qualifier(const char **p) {
    // The two-character signs have to be tested first, or ">=" would be read as ">" and leave "="
    // in front of the number. A text without a sign moves nothing and means equality.
    const char *s = *p;
    if (s[0] == '>' && s[1] == '=') { *p += 2; return QUALIFIER_GE; }
    if (s[0] == '<' && s[1] == '=') { *p += 2; return QUALIFIER_LE; }
    if (s[0] == '<') { *p += 1; return QUALIFIER_LT; }
    if (s[0] == '>') { *p += 1; return QUALIFIER_GT; }
    if (s[0] == '~') { *p += 1; return QUALIFIER_APPROX; }
    if (s[0] == '=') *p += 1;
    return QUALIFIER_EQ;
}

// The deltas after a qualified number: "+-" or "+/-" and one magnitude, or
// signed terms. Number readers give the magnitude and the end.
template <typename T, typename Read>
bool read_deltas(const char *p, T *minus, T *plus, Read read) {
    // Returns true only if the whole text is used up. With nothing after the number both deltas
    // keep what the caller put there, which for a freshly zeroed qualifier is zero.
    p = skip_white(p);
    if (!*p) return true;
    // "+-" and "+/-" must be recognised before the signed terms, where the "+" would be taken as a
    // sign of its own and the magnitude reader would then refuse the "-".
    if (p[0] == '+' && (p[1] == '-' || (p[1] == '/' && p[2] == '-'))) {
        p = skip_white(p + (p[1] == '-' ? 2 : 3));
        T v;
        if (!read(&p, &v)) return false;
        *minus = *plus = v;
        return !*skip_white(p);
    }
    bool got_minus = false, got_plus = false;
    // Each term also fills the other side until that side has a term of its own. "-1" gives 1 and
    // 1; "+2 -1" first sets both to 2, then lowers minus to 1 and keeps plus, as got_plus is set.
    // The loop stops once both sides are given, and further text makes the read fail.
    while (*p && !(got_minus && got_plus)) {
        const char sign = *p;
        if (sign != '-' && sign != '+') return false;
        p = skip_white(p + 1);
        T v;
        if (!read(&p, &v)) return false;
        if (sign == '-') {
            *minus = v;
            if (!got_plus) *plus = v;
            got_minus = true;
        } else {
            *plus = v;
            if (!got_minus) *minus = v;
            got_plus = true;
        }
        p = skip_white(p);
    }
    return !*p;
}

bool read_int_magnitude(const char **p, int32_t *v) {
    char *e = nullptr;
    // The sign has been consumed by read_deltas, so a second one is refused here, and so is
    // leading white space, which strtoll would skip.
    if (!std::isdigit(static_cast<unsigned char>(**p))) return false;
    long long n = std::strtoll(*p, &e, 10);
    *v = static_cast<int32_t>(saturate32(n < 0 ? -n : n));
    *p = e;
    return true;
}

bool read_float_magnitude(const char **p, float *v) {
    char *e = nullptr;
    // strtod would accept a sign of its own, so "+ -3" has to be stopped here. Both outputs stay
    // untouched on failure.
    if (**p == '-' || **p == '+') return false;
    double d = zkit::c_strtod(*p, &e);
    if (e == *p) return false;
    *v = static_cast<float>(std::fabs(d));
    *p = e;
    return true;
}

// The number of a qualified integer: its text, value, delta magnitude,
// and the value and deltas after a qualifier.
struct QualifiedIntKind {
    using Qualifier = IntQualifier;
    static constexpr int kError = 345;
    static bool number(const char *text) { return isinteger(text, 1); }
    static void set_value(PropValueP out, const char *text) {
        // Base 10, unlike the plain integers: leading zeros do not make the number octal.
        out->qi.iv = static_cast<int32_t>(saturate32(std::strtoll(text, nullptr, 10)));
    }
    static int32_t magnitude(const char *text) {
        // strtoll gives LLONG_MIN for a text below its range, whose
        // negation does not exist.
        const long long n = std::strtoll(text, nullptr, 10);
        // A delta is stored as a distance, without its sign: "-3" and "3" both give 3.
        return static_cast<int32_t>(saturate32(n >= 0 ? n : n == LLONG_MIN ? LLONG_MAX : -n));
    }
    static bool value_and_deltas(const char *p, IntQualifier *q, PropValueP out) {
        char *end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p) return false;
        // The digits end at the next sign, so "5-1" is the value 5 with deltas of 1. A lone
        // unsigned number after the value, as in "5 3", is refused because read_deltas wants a
        // sign. The value is stored last, so a failure here has not written it.
        if (!read_deltas<int32_t>(end, &q->delta_minus, &q->delta_plus, read_int_magnitude)) return false;
        out->qi.iv = static_cast<int32_t>(saturate32(v));
        return true;
    }
    static IntQualifier *&qualifier(PropValueP out) { return out->qi.q; }
};

// The number of a qualified float, likewise; after its value a lone number
// is both deltas.
struct QualifiedFloatKind {
    using Qualifier = FloatQualifier;
    static constexpr int kError = 346;
    static bool number(const char *text) { return isfloat(text, ZB_ISFLOAT_EXPONENT) != 0; }
    static void set_value(PropValueP out, const char *text) {
        out->qf.fv = static_cast<float>(zkit::c_strtod(text, nullptr));
    }
    static float magnitude(const char *text) {
        return static_cast<float>(std::fabs(zkit::c_strtod(text, nullptr)));
    }
    static bool value_and_deltas(const char *p, FloatQualifier *q, PropValueP out) {
        char *end = nullptr;
        const double v = zkit::c_strtod(p, &end);
        if (end == p) return false;
        const char *rest = skip_white(end);
        // "5.0 0.5" has no sign for read_deltas to find, so a remainder that is a number as a
        // whole is tried first and gives both deltas 0.5. Other remainders, such as "-0.1 +0.3",
        // go to read_deltas.
        if (*rest && isfloat(rest, ZB_ISFLOAT_EXPONENT)) {
            q->delta_minus = q->delta_plus = static_cast<float>(std::fabs(zkit::c_strtod(rest, nullptr)));
        } else if (!read_deltas<float>(rest, &q->delta_minus, &q->delta_plus, read_float_magnitude)) {
            return false;
        }
        out->qf.fv = static_cast<float>(v);
        return true;
    }
    static FloatQualifier *&qualifier(PropValueP out) { return out->qf.q; }
};

// A qualified number read whole (idx -1: the number alone, or a qualifier,
// the number and its deltas) or one of its parts (0 the number, 1 the
// qualifier, 2 the delta below, 3 the one above, 4 both).  A text that
// does not fit fails with the kind's error, the value left null.
template <class Kind>
int read_qualified(const char *text, int64_t idx, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    using Q = typename Kind::Qualifier;
    *out = pv_null;
    if (!text) return 0;
    // The one way out for text that does not fit: q is released to the context it came from, out
    // is reset in case a part was already stored, and the error is raised. Failures before the
    // allocation pass a null q.
    auto fail = [&](Q *q) {
        ZBcontextFree(q, ctx);
        *out = pv_null;
        return ZBerror(ef, Kind::kError, text);
    };
    const bool number = Kind::number(text);
    // A bare number needs no qualifier, so q is not allocated and out keeps the null pointer from
    // pv_null.
    if (idx == 0 || (idx == -1 && number)) {
        if (!number) return fail(nullptr);
        Kind::set_value(out, text);
        return 1;
    }
    if (idx != -1 && (idx < 1 || idx > 4)) return fail(nullptr);
    // Zeroed memory matters: when a single part is read, the other parts stay zero, and vq then
    // holds entry 0 of kQualifiers, "none".
    auto *q = static_cast<Q *>(ZBcontextCalloc(sizeof(Q), ctx));
    if (!q) return 0;
    if (idx >= 1) {
        if (idx == 1) {
            const int k = ZBdecodeNocaseEnum(skip_white(text), kQualifiers);
            if (k == ZB_ENUM_NOMATCH) return fail(q);
            q->vq = static_cast<ValueQualifier>(k);
        } else {
            if (!number) return fail(q);
            const auto m = Kind::magnitude(text);
            // Part 2 sets the lower delta, part 3 the upper, and part 4 passes both tests and sets
            // the two alike.
            if (idx != 3) q->delta_minus = m;
            if (idx != 2) q->delta_plus = m;
        }
        Kind::qualifier(out) = q;
        return 1;
    }
    const char *p = skip_white(text);
    // A missing value has no number after it, so it must be caught before value_and_deltas, which
    // would fail for want of digits.
    if (ZBdecodeNocaseEnum(p, kQualifiers) == QUALIFIER_MISSING) {
        q->vq = QUALIFIER_MISSING;
        Kind::qualifier(out) = q;
        return 1;
    }
    // For ">=5 +/-1" the sign gives QUALIFIER_GE and moves p to "5 +/-1"; value_and_deltas then
    // stores 5 in out and 1 in both deltas. q is attached to out after that succeeds, so until
    // then fail is its sole owner.
    q->vq = read_qualifier(&p);
    if (!Kind::value_and_deltas(p, q, out)) return fail(q);
    Kind::qualifier(out) = q;
    return 1;
}

}  // namespace

extern "C" {

int ZBboolStringInput(const char *text, const char *penum, PropDefinitionP, int64_t, ContextP,
                      ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_seps(text);
    if (has_enum(penum)) {
        const int v = ZBdecodeNocaseEnum(t, penum);
        // An enumeration may hold more than two words; one that decodes to neither 0 nor 1 is not
        // taken here and falls through to the test of the first letter.
        if (v == 0 || v == 1) {
            out->l = v;
            return 1;
        }
    }
    switch (t[0]) {
    case 't': case 'T': case '1': out->l = 1; return 1;
    case 'f': case 'F': case '0': out->l = 0; return 1;
    // Both "on" and "off" start with the same letter, so the second one decides: an n gives 1,
    // anything else 0.
    case 'o': case 'O': out->l = (t[1] == 'n' || t[1] == 'N') ? 1 : 0; return 1;
    case '-': out->l = -1; return 1;
    default: return ZBerror(ef, 79, text);
    }
}

int ZBintStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t, ContextP,
                     ErrorFuncP ef, PropValueP out) {
    return whole_number<false>(text, penum, ps, ef, out);
}

int ZBint64StringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t, ContextP,
                       ErrorFuncP ef, PropValueP out) {
    return whole_number<true>(text, penum, ps, ef, out);
}

int ZBuint64StringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP,
                        ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_seps(text);
    if (*t == '$') t++;
    // Sixteen digits are taken as a full 64-bit hexadecimal value even when none is a letter:
    // "1234567890123456" is 0x1234567890123456, while "42" is decimal. A leading 0 also leads to
    // the hexadecimal branch.
    if (*t != '0' && isinteger(t, 0) && std::strlen(t) != 16) {
        unsigned long long v = 0;
        if (std::sscanf(t, "%llu", &v) != 1) return ZBerror(ef, 114, text);
        out->u = v;
        return 1;
    }
    const char *p = t;
    if (p[0] == '0' && p[1] == 'x') p += 2;
    uint64_t v = 0;
    int digits = 0;
    // The limit of 16 digits keeps the shift from pushing the top ones out. A seventeenth digit is
    // left at p and makes the test below fail, so a longer text is refused and not cut.
    while (digits < 16 && std::isxdigit(static_cast<unsigned char>(*p))) {
        v = v << 4 | static_cast<uint64_t>(ZBdecodeHexValue(*p));
        p++;
        digits++;
    }
    if (p == t || *skip_seps(p)) {
        *out = pv_null;
        return ZBerror(ef, 114, text);
    }
    out->u = v;
    return 1;
}

int ZBbitStringInput(const char *text, const char *penum, PropDefinitionP, int64_t, ContextP,
                     ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_seps(text);
    // Dropping the 0 turns "0b101" into "b101", which the prefix branch below reads as 5.
    if (t[0] == '0' && t[1] == 'b') t++;
    // Reads at most 64 characters, first digit highest. With marker set, a bar may group the
    // digits: "1|01" is 5. Bars use up the character limit but are not counted as digits, so bars
    // alone give zero digits, which the prefix branch refuses.
    auto binary = [&](const char *p, bool marker) {
        uint64_t v = 0;
        int n = 0, digits = 0;
        for (; n < 64 && (*p == '0' || *p == '1' || (marker && *p == '|')); p++, n++) {
            if (*p == '|') continue;
            v = v << 1 | static_cast<uint64_t>(*p - '0');
            digits++;
        }
        return std::pair<uint64_t, int>(v, digits);
    };
    // The second character is checked so that an enumeration word starting with b is not mistaken
    // for a binary number.
    if ((t[0] == '%' || t[0] == 'B' || t[0] == 'b') &&
        (t[1] == '0' || t[1] == '1' || t[1] == '|' || t[1] == '\'' || !t[1])) {
        const char *p = t + 1;
        if (*p == '\'') p++;
        auto [v, n] = binary(p, true);
        if (!n) return ZBerror(ef, 83, text);
        out->u = v;
        return 1;
    }
    // A long run of zeros and ones needs no prefix: "100000" is 32. Runs of five or fewer go on to
    // the range and number forms.
    if (std::strlen(t) > 5 && std::strspn(t, "01") == std::strlen(t)) {
        out->u = binary(t, false).first;
        return 1;
    }
    if (t[0] == '-' || std::isdigit(static_cast<unsigned char>(t[0])) || !std::strncmp(t, "any", 3)) {
        int s = 0, e = 0;
        if (ZBdecodeIntegerPair(t, &s, &e)) {
            // A pair of -1 and -1 succeeds with the null value left in place. Otherwise -1 stands
            // for an open end: a start of -1 becomes bit 0, and 5 with -1 covers bits 5 to 63.
            if (s == -1 && e == -1) return 1;
            if (s == -1) s = 0;
            // The dash of a range can arrive as the sign of the second number: 3 and -7 means bits
            // 3 to 7, giving 0xF8. This has to come before negative ends are opened to 63.
            if (s > 0 && e < 0 && -e > s) e = -e;
            if (s < 0) s = 0;
            if (e < 0) e = 63;
            int hi = s > e ? s : e, lo = s < e ? s : e;
            if (hi > 63) hi = 63;
            // The lower bound is past the last bit, so the range selects nothing; this is accepted
            // and leaves the null value. An upper bound past 63 is merely clipped.
            if (lo > 63) return 1;
            uint64_t v = 0;
            for (int b = lo; b <= hi; b++) v |= uint64_t(1) << b;
            out->u = v;
            return 1;
        }
    }
    if (penum) {
        const char *w = t;
        // The operator is skipped so that the decoder sees the plain word; it has no effect on the
        // value stored.
        if (*w == '+' || *w == '-' || *w == '=' || *w == '^') w++;
        const int64_t v = ZBdecodeBitsetEnum64(w, penum);
        if (v != -1) {
            out->u = static_cast<uint64_t>(v);
            return 1;
        }
    }
    char *end = nullptr;
    const unsigned long long v = std::strtoull(t, &end, 0);
    if (end == t) return ZBerror(ef, 83, text);
    if (*end == '-') {
        // An open range: "5-" sets bits 5 and up. Shifting by 64 or more is undefined, so a larger
        // start leaves the null value and still succeeds.
        if (v <= 63) out->u = ~uint64_t(0) << v;
        return 1;
    }
    out->u = v;
    return 1;
}

int ZBdoubleStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP,
                        ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_seps(text);
    double v = 0;
    // A prefix is enough, so "Infinity" matches too. A signed "-inf" does not start with the
    // letters and goes to the number reader.
    if (!strncasecmp(t, "inf", 3)) {
        v = HUGE_VAL;
    } else if (!strncasecmp(t, "unreported", 10) || !strncasecmp(t, "unknown", 7)) {
        v = std::nan("");
    } else if (t[0] == '.' && ps && strlazycmp(t, "") == 0 && !zbin::reading_default) {
        PropValue d = pv_null;
        if (!ZBpropDefault(ps, ef, &d)) return 0;
        v = d.d;
    } else {
        // A comparison sign is dropped and not recorded: "<=5" is stored as 5.
        if (*t == '<' || *t == '>') t += t[1] == '=' ? 2 : 1;
        const char *end = nullptr;
        if (!read_double(t, &v, &end)) return ZBerror(ef, 81, text);
        // Text after the number is looked at only when the definition has a unit. If that unit is
        // not in the table, the number is kept as read; otherwise the trailing unit must be known
        // and of the same quantity.
        if (ps && ps->punit && *ps->punit && *skip_white(end)) {
            const int to = ZBdecodeCaseEnum(ps->punit, ZB_UNIT_ENUM);
            if (to != ZB_ENUM_NOMATCH) {
                const int from = ZBdecodeCaseEnum(end, ZB_UNIT_ENUM);
                if (from == ZB_ENUM_NOMATCH) return ZBerror(ef, 499);
                // A unit of another quantity is no conversion but a mistake.
                if (!ZBcheckUnitConvertability(from, to)) return ZBerror(ef, 500);
                v = static_cast<double>(ZBunitConversion(v, from, to));
            }
        }
    }
    // Tested after any conversion, so the constraints apply to the value in the definition's unit.
    if (!zbin::check_float(ps, v, text, ef)) return 0;
    out->d = v;
    return 1;
}

int ZBintpairStringInput(const char *text, const char *penum, PropDefinitionP, int64_t, ContextP,
                         ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    // Blank text is a valid null pair here, not an error.
    if (zb_blank_text(text)) return 1;
    const char *t = skip_seps(text);
    if (*t == '(' || *t == '[' || *t == '{') t = skip_seps(t + 1);
    if (has_enum(penum)) {
        int ne = 0, nw = 0;
        char **enums = nullptr, **words = nullptr;
        // Whitespace separates the enumerations of the two components. The first serves x and the
        // last serves y, so a single one serves both.
        if (!strsplit(penum, " \t\n\r\v\f", &ne, &enums) || !strsplit(t, " \t\n\r\v\f", &nw, &words)) {
            ZBfree(enums);
            return ZBerror(ef, 129, text);
        }
        auto decode = [](const char *word, const char *e, int *v) {
            if (!e || !*e) {
                if (!isinteger(word, 1)) return false;
                *v = static_cast<int>(saturate32(std::strtoll(word, nullptr, 10)));
                return true;
            }
            *v = ZBdecodeNocaseEnum(word, e);
            return *v != ZB_ENUM_NOMATCH;
        };
        int x = 0, y = 0;
        const char *first = ne > 0 ? enums[0] : nullptr, *last = ne > 0 ? enums[ne - 1] : nullptr;
        bool ok = nw > 0 && decode(words[0], first, &x);
        // One word fills both components. Words after the second are not looked at.
        if (ok) ok = nw == 1 ? (y = x, true) : decode(words[1], last, &y);
        ZBfree(enums);
        ZBfree(words);
        // If a word did not decode, the text is tried again below as plain numbers, so "3 5" is
        // accepted even where the enumeration lacks those words.
        if (ok) {
            out->ip.ip_x = x;
            out->ip.ip_y = y;
            return 1;
        }
    }
    char *end = nullptr;
    const long x = std::strtol(t, &end, 0);
    if (end == t) return ZBerror(ef, 129, text);
    const char *p = skip_seps(end);
    long y = std::strtol(p, &end, 0);
    // A single number stands for both ends: "7" gives 7 and 7, "(3, 5)" gives 3 and 5. The closing
    // bracket is not checked.
    if (end == p) y = x;
    // A component past 32 bits saturates, as an integer does.
    out->ip.ip_x = static_cast<int32_t>(saturate32(x));
    out->ip.ip_y = static_cast<int32_t>(saturate32(y));
    return 1;
}

int ZBiquadStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP,
                       ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *p = skip_seps(text);
    if (*p == '(' || *p == '[' || *p == '{') p = skip_seps(p + 1);
    // The slots are in the order the numbers stand in the text: x1, y1, x2, y2.
    int16_t *slots[] = {&out->iq.iq_x1, &out->iq.iq_y1, &out->iq.iq_x2, &out->iq.iq_y2};
    for (int16_t *s : slots) {
        char *end = nullptr;
        const long v = std::strtol(p, &end, 0);
        // All four numbers are required; none is filled in from another. Earlier slots may be
        // written by now, so the value is reset before the error.
        if (end == p) {
            *out = pv_null;
            return ZBerror(ef, 128, text);
        }
        *s = static_cast<int16_t>(v);
        p = skip_seps(end);
    }
    return 1;
}

int ZBidxStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP,
                     ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *p = skip_seps(text);
    if (*p == '{') p = skip_seps(p + 1);
    short a, b, c, d;
    // The conversions skip white space but not commas, so the four numbers must be separated by
    // blanks. They are read signed and stored unsigned, which makes -1 come out as 65535.
    if (std::sscanf(p, "%hd%hd%hd%hd", &a, &b, &c, &d) != 4) return ZBerror(ef, 115, text);
    out->ix.e_idx = static_cast<uint16_t>(a);
    out->ix.e_nth = static_cast<uint16_t>(b);
    out->ix.m_idx = static_cast<uint16_t>(c);
    out->ix.m_nth = static_cast<uint16_t>(d);
    return 1;
}

int ZBfloatpairStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP,
                           ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *p = skip_seps(text);
    if (*p == '(' || *p == '[' || *p == '{') p = skip_seps(p + 1);
    double x = 0, y = 0;
    const char *end = nullptr;
    if (!read_double(p, &x, &end)) return ZBerror(ef, 88, text);
    p = skip_seps(end);
    // The second number may be left out; it then comes from the y of the definition's default, or
    // is 0. The null error function keeps a failing default quiet, as that is no mistake in the
    // text.
    if (!read_double(p, &y, &end)) {
        PropValue d = pv_null;
        y = ps && !zbin::reading_default && ZBpropDefault(ps, nullptr, &d) ? d.fp.fp_y : 0.0;
    }
    // Both components must pass before either is stored, and the tests see the doubles before they
    // are narrowed to float.
    if (!zbin::check_float(ps, x, text, ef) || !zbin::check_float(ps, y, text, ef)) return 0;
    out->fp.fp_x = static_cast<float>(x);
    out->fp.fp_y = static_cast<float>(y);
    return 1;
}

int ZBiqualStringInput(const char *text, const char *, PropDefinitionP, int64_t idx, ContextP ctx,
                       ErrorFuncP ef, PropValueP out) {
    return read_qualified<QualifiedIntKind>(text, idx, ctx, ef, out);
}

int ZBfqualStringInput(const char *text, const char *, PropDefinitionP, int64_t idx, ContextP ctx,
                       ErrorFuncP ef, PropValueP out) {
    return read_qualified<QualifiedFloatKind>(text, idx, ctx, ef, out);
}

int ZBifpStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP,
                     ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    // A whole number alone is enough and sets just the integer part; the float part stays as
    // pv_null has it.
    if (isinteger(text, 1)) {
        out->ifp.iv = static_cast<int32_t>(saturate32(std::strtoll(text, nullptr, 10)));
        return 1;
    }
    const char *p = skip_seps(text);
    char *end = nullptr;
    const long i = std::strtol(p, &end, 0);
    // The message quotes the text from where reading stopped, which for a missing second number is
    // the remainder and not the whole input.
    if (end == p) return ZBerror(ef, 347, p);
    p = skip_seps(end);
    const double f = zkit::c_strtod(p, &end);
    if (end == p) return ZBerror(ef, 347, p);
    out->ifp.iv = static_cast<int32_t>(saturate32(i));
    out->ifp.fv = static_cast<float>(f);
    return 1;
}

// Every failure is silent: currency texts come from free-form table cells.
int ZBcurrencyStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP,
                          ErrorFuncP, PropValueP out) {
    if (!text) return 0;
    const char *p = skip_white(text);
    if (!*p) return 0;
    auto code_char = [](unsigned char c) {
        return c && !std::strchr("-. \t\n\r\v", c) && !std::isdigit(c);
    };
    int nprefix = 0;
    // A code before the amount has up to four characters other than digits, signs, points and
    // blanks. "USD 1,234.50" gives USD and the scratch text "1234.50".
    while (nprefix < 4 && code_char(static_cast<unsigned char>(p[nprefix]))) {
        out->m.currency[nprefix] = p[nprefix];
        nprefix++;
    }
    // A code of four characters is stored without a closing zero, so readers of the field must
    // limit themselves to four. The same holds for a suffix.
    if (nprefix && nprefix < 4) out->m.currency[nprefix] = 0;
    while (*p && *p != '-' && !std::isdigit(static_cast<unsigned char>(*p))) p++;
    if (!*p) return 0;
    // The amount: sign, digits with commas dropped, a point and two decimals;
    // an amount longer than the scratch is refused, never cut.
    char num[44];
    size_t n = 0;
    auto put = [&](char c) {
        // One place is kept for the closing zero, so the scratch takes at most 43 characters.
        if (n + 1 >= sizeof num) return false;
        num[n++] = c;
        return true;
    };
    if (*p == '-' && !put(*p++)) return 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) || *p == ','; p++)
        if (*p != ',' && !put(*p)) return 0;
    if (*p == '.') {
        if (!put(*p++)) return 0;
        for (int k = 0; k < 2 && std::isdigit(static_cast<unsigned char>(*p)); k++)
            if (!put(*p++)) return 0;
    }
    num[n] = 0;
    char *end = nullptr;
    const double amount = zkit::c_strtod(num, &end);
    if (end == num) return 0;
    out->m.amount = static_cast<float>(amount);
    p = skip_white(p);
    // A code in front rules out one behind: after the amount just white space may follow.
    if (nprefix) return *p ? 0 : 1;
    int nsuffix = 0;
    while (nsuffix < 4 && *p && !zb_isblank_char(static_cast<unsigned char>(*p)))
        out->m.currency[nsuffix++] = *p++;
    if (nsuffix && nsuffix < 4) out->m.currency[nsuffix] = 0;
    p = skip_white(p);
    // With no code on either side, the currency comes from the global setting, or is EUR when
    // there is none.
    if (!nsuffix) {
        const char *dflt = globcontrol.currency ? globcontrol.currency : "EUR";
        std::memset(out->m.currency, 0, sizeof out->m.currency);
        std::strncpy(out->m.currency, dflt, sizeof out->m.currency);
    }
    return *p ? 0 : 1;
}

int ZBdateStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP,
                      ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // Null text means the current time, unlike most readers here, for which it is a failure; blank
    // text is treated the same way below. The zone is not set in either case.
    if (!text) {
        out->tsp.ti = std::time(nullptr);
        return 1;
    }
    const char *p = skip_seps(text);
    const char *stop = nullptr;
    // Inside quotes the date ends at the matching quote. Without one stop stays null and the text
    // runs to its end.
    if (*p == '"' || *p == '\'') {
        const char q = *p++;
        stop = std::strchr(p, q);
    }
    if (*p == '{') {
        p++;
        if (!stop) stop = std::strchr(p, '}');
    }
    const size_t len = stop ? static_cast<size_t>(stop - p) : std::strlen(p);
    // The null date: "NULL" to the very end of the text, or an empty pair.
    if (!strcasecmp(p, "NULL") || (p > text && p[-1] == '{' && stop && *stop == '}' && len == 0 &&
                                   !*skip_white(stop + 1))) {
        return 1;
    }
    char scratch[80];
    // Longer text is cut to 79 characters. The copy is needed because the date can end at a quote
    // or brace in the middle of the caller's text, and the decoder takes a terminated string.
    const size_t n = len < sizeof scratch - 1 ? len : sizeof scratch - 1;
    std::memcpy(scratch, p, n);
    scratch[n] = 0;
    if (zb_blank_text(scratch)) {
        out->tsp.ti = std::time(nullptr);
        return 1;
    }
    time_t t = 0;
    if (!ZBdecodeTime(scratch, &t)) {
        *out = pv_null;
        return ZBerror(ef, 370, scratch);
    }
    out->tsp.ti = t;
    // The zone comes from the setting in force at the time of reading, not from the text.
    out->tsp.tz = local_zone_minutes();
    return 1;
}

int ZBchoiceStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                        ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    // Held until the return, so it covers the stringinput call further down, through which a
    // choice inside a choice enters this function again. When ok is false the text is refused
    // before anything is allocated.
    const zbin::NestedRead nested;
    if (!nested.ok) return ZBerror(ef, 348, text);
    int nw = 0;
    char **words = nullptr;
    // At most two words: the name of the alternative and its value. The no-break space, comma and
    // semicolon separate them as well as white space.
    if (!strsplit(text, " \t\n\r\v\f\xA0,;", &nw, &words) || nw > 2) {
        ZBfree(words);
        return ZBerror(ef, 348, text);
    }
    // Frees the word lists on every return from here on. The error calls below quote words[0] and
    // words[1], which works because the destructor runs after the return expression has been
    // evaluated.
    struct Release {
        char **w, **e;
        ~Release() {
            ZBfree(w);
            ZBfree(e);
        }
    } release{words, nullptr};
    // A blank name is a null choice and succeeds without allocating anything.
    if (nw >= 1 && zb_blank_text(words[0])) return 1;
    int64_t index = -1;
    const CompoundFieldInfo *alt = nullptr;
    if (nw >= 1) {
        index = ps ? ZBgetNamedCompoundFieldIndex(ps, words[0]) : -1;
        // The index picks from fields, so it is checked against both ends first; an unknown name
        // is reported by itself, not with the whole text.
        if (index < 0 || !ps || index >= ps->cpdinfo.nfields) return ZBerror(ef, 349, words[0]);
        alt = &ps->cpdinfo.fields[index];
    }
    int ne = 0;
    if (has_enum(penum) && !strsplit(penum, " \t\n\r\v\f", &ne, &release.e)) ne = 0;
    const zkit_valuetypedesc *row = alt ? zb_pvrow(alt->pt) : nullptr;
    // An alternative whose type has no text reader fails quietly, and does so before the
    // allocations so that there is nothing to release.
    if (alt && (!row || !row->stringinput)) return 0;
    auto *cd = static_cast<ChoiceData *>(ZBcontextCalloc(sizeof(ChoiceData), ctx));
    if (!cd) return ZBerror(ef, 1, text);
    cd->choiceidx = static_cast<int32_t>(index);
    cd->ps = ps;
    cd->pt = alt ? alt->pt : static_cast<PropValueType>(0);
    // cd keeps the pointer to ps beyond this call, so it takes a reference of its own.
    if (ps) ZBincrPropRefcount(ps);
    // cd is attached before pv is allocated, so that ZBchoiceFree can reach and release it if that
    // allocation fails.
    out->ch.cdata = cd;
    out->ch.pv = static_cast<PropValue *>(ZBcontextCalloc(sizeof(PropValue), ctx));
    if (!out->ch.pv) {
        ZBchoiceFree(out, -1, ctx);
        *out = pv_null;
        return ZBerror(ef, 1, text);
    }
    // Text without any words yields a choice with index -1 and a null inner value.
    if (!alt) return 1;
    // Word number index of the penum belongs to the alternative of that index. When the list is
    // shorter, the enumeration of the alternative's own definition is used, if it has one.
    const char *sub = index < ne ? release.e[index] : alt->ps ? alt->ps->penum : nullptr;
    PropDefinitionP inner = alt->ps ? alt->ps : ps;
    // With the name alone, the inner reader gets null text and decides what that means: a date
    // becomes the current time, a whole number fails and ends in the error below.
    if (!row->stringinput(nw > 1 ? words[1] : nullptr, sub, inner, -1, ctx, ef, out->ch.pv)) {
        *out->ch.pv = pv_null;
        // The inner value is set to null first, so that the release does not work on one that was
        // only half read.
        ZBchoiceFree(out, -1, ctx);
        *out = pv_null;
        return ZBerror(ef, 409, static_cast<int>(index), words[0], nw > 1 ? words[1] : "NULL");
    }
    return 1;
}

}  // extern "C"

namespace zbin {

// Maps a type code to its reader; types that share a storage form share one, such as the byte,
// short and int codes. A code with no case gives null, so the caller must test the result before
// calling it. A new type needs its case here to be readable from text.
ZBPvStringInputFunc builtin_input(int code) {
    switch (code) {
    case P_BOOL: return ZBboolStringInput;
    case P_BYTE: case P_SHORT: case P_INT: return ZBintStringInput;
    case P_INT64: return ZBint64StringInput;
    case P_UINT64: return ZBuint64StringInput;
    case P_BIT: return ZBbitStringInput;
    case P_UNKNOWN: case P_FLOAT: case P_DOUBLE: return ZBdoubleStringInput;
    case P_INTPAIR: return ZBintpairStringInput;
    case P_IQUAD: return ZBiquadStringInput;
    case P_IDX: return ZBidxStringInput;
    case P_FLOATPAIR: return ZBfloatpairStringInput;
    case P_IQUAL: return ZBiqualStringInput;
    case P_FQUAL: return ZBfqualStringInput;
    case P_IFPAIR: return ZBifpStringInput;
    case P_CURRENCY: return ZBcurrencyStringInput;
    case P_COLOR: return ZBcolorStringInput;
    case P_DATE: case P_TIME: case P_DATETIME: return ZBdateStringInput;
    case P_CHOICE: return ZBchoiceStringInput;
    case P_STRING: return ZBstringStringInput;
    case P_URL: return ZBurlStringInput;
    case P_XMLSTRING: return ZBxmlStringInput;
    case P_UNICODE: return ZBunicodeStringInput;
    case P_SHORTSTRING: return ZBsstringStringInput;
    case P_BYTEVEC: return ZBcvecStringInput;
    case P_SHORTVEC: return ZBsvecStringInput;
    case P_INTVEC: return ZBivecStringInput;
    case P_INTPAIRVEC: return ZBintpairvecStringInput;
    case P_FLOATVEC: return ZBfvecStringInput;
    case P_DOUBLEVEC: case P_TENSOR: return ZBdvecStringInput;
    case P_UINT64VEC: return ZBuint64vecStringInput;
    case P_SPARSEINTVEC: return ZBsparseivecStringInput;
    case P_STRINGVEC: return ZBzvecStringInput;
    case P_UNICODEVEC: return ZBucvecStringInput;
    case P_COLORVEC: return ZBcolorvecStringInput;
    case P_CHOICEVEC: return ZBchoicevecStringInput;
    case P_XYVEC: return ZBxyvecStringInput;
    case P_BITVEC: return ZBbvecStringInput;
    case P_BLOB: return ZBblobStringInput;
    case P_COMPOUND: return ZBcompoundStringInput;
    case P_COMPOUNDVEC: return ZBcompoundvecStringInput;
    case P_DICTIONARY: return ZBdictionaryStringInput;
    case P_TYPEDDICTIONARY: return ZBtypedDictionaryStringInput;
    case P_STRUCTURE: return ZBstructureStringInput;
    case P_SUBSTRUCTURE: return ZBsubstructureStringInput;
    case P_REACTIONDATA: return ZBreactionStringInput;
    case P_DATASETDATA: return ZBdatasetStringInput;
    default: return nullptr;
    }
}

}  // namespace zbin
