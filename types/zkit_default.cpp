// Default values: the Default members that turn a definition's default,
// magic, bound and null texts into values, and give every type its value
// when no text is given.  Most members read a text with the type's text
// input; the vectors also know the count syntax "n:value" (n equal
// elements).
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_input_int.h"

using zbin::skip_white;

namespace {

// The definition's own default text when it is usable as a fallback.
const char *fallback(PropDefinitionP ps, const char *text) {
    // The pointer returned belongs to the definition, so callers read it and do not free it. A
    // missing definition, or one whose default text is blank, gives null.
    if (!ps || !ps->pdefault || zb_blank_text(ps->pdefault)) return nullptr;
    if (text && std::strcmp(ps->pdefault, text) == 0) return nullptr;
    return ps->pdefault;
}

// The type's text input with the definition's enumeration string.
int text_input(int type, const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
               PropValueP out) {
    // A type without a row or without a text input counts as success: the result is 1 and the cell
    // stays as the caller left it.
    const zkit_valuetypedesc *row = zb_pvrow(type);
    if (!row || !row->stringinput) return 1;
    // The flag is saved and put back rather than cleared, because a default can be read inside
    // another default, as compound fields are. Clearing it after the inner read would end the
    // outer one's state too early.
    const bool outer = zbin::reading_default;
    zbin::reading_default = true;
    const int ok = row->stringinput(text, ps ? ps->penum : nullptr, ps, -1, ctx, ef, out);
    zbin::reading_default = outer;
    return ok;
}

// A blank text stands for the definition's default text read by the type's
// input (nothing, 1, without one): true, with the result in *rc, when text
// is blank.
bool blank_default(int type, const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out,
                   int *rc) {
    // On false *rc is not written, so a caller may use it only after true. After false the caller
    // also knows that its own text is not blank.
    if (!zb_blank_text(text)) return false;
    const char *d = fallback(ps, text);
    *rc = d ? text_input(type, d, ps, ctx, ef, out) : 1;
    return true;
}

// Rule of most scalars: a text by text input, an empty one by the
// definition's default text, else the type's empty value (the cell as the
// caller set it up).
int rule_a(int type, const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
           PropValueP out) {
    if (!zb_blank_text(text)) return text_input(type, text, ps, ctx, ef, out);
    if (const char *d = fallback(ps, text)) return text_input(type, d, ps, ctx, ef, out);
    // Nothing is written here, so the result is whatever the caller put in the cell. The callers
    // below store the null value first.
    return 1;
}

// The comparison is exact: lower case or surrounding blanks make it an ordinary text.
bool null_word(const char *t) { return t && std::strcmp(t, "NULL") == 0; }
bool empty_word(const char *t) { return t && (!std::strcmp(t, "\"\"") || !std::strcmp(t, "{}")); }

// The count syntax: a decimal count at the start, then blanks or ":" and
// the value text.  false when the text does not start with a digit.
bool count_syntax(const char *text, long long *count, const char **value) {
    // A null text is treated as an empty one, which fails the digit test below, so callers may
    // pass null.
    const char *p = text ? skip_white(text) : "";
    // A minus sign before a digit is let through so that a negative count reaches the caller. Most
    // vectors then give the null value, while the string and colour vectors report error 368.
    if (!std::isdigit(static_cast<unsigned char>(*p)) && !(*p == '-' && std::isdigit(static_cast<unsigned char>(p[1]))))
        return false;
    // Both "3:7" and "3 7" give count 3 and value text "7". A lone "12" gives count 12 and an
    // empty value text, which the number fillers read as 0. A count too long for 64 bits saturates
    // here and is left for alloc_elements to refuse.
    char *end = nullptr;
    *count = std::strtoll(p, &end, 10);
    p = end;
    while (zb_isblank_char(static_cast<unsigned char>(*p)) || *p == ':') p++;
    *value = p;
    return true;
}

// n elements of elsize bytes in ctx, or NULL after error 1 (a count beyond
// the largest vector is refused as a default text that cannot be parsed).
void *alloc_elements(long long n, size_t elsize, const char *text, ContextP ctx, ErrorFuncP ef) {
    // The test comes before the multiplication by elsize, so a huge count is refused before a byte
    // size is computed from it. The cast makes a negative count very large instead of letting it
    // pass as small.
    if (static_cast<uint64_t>(n) > zbin::kMaxElements) {
        ZBerror(ef, 368, text ? text : "");
        return nullptr;
    }
    // The zeroed memory matters to callers that fill pointers one at a time: after a failure
    // halfway, the remaining elements are null when the vector is released. Errors are reported
    // here, so callers just return 0 on null.
    void *p = ZBcontextCalloc(static_cast<size_t>(n) * elsize, ctx);
    if (!p) ZBerror(ef, 1);
    return p;
}

// An integer x, optionally blanks, ",", ":" or ";" and an integer y (y = x
// when absent); 0, 0 without a leading integer.
IntPair int_pair(const char *s) {
    IntPair r{0, 0};
    char *end = nullptr;
    const long x = std::strtol(s, &end, 10);
    // Without digits strtol leaves end at the start of the text, which tells a missing number from
    // a real 0.
    if (end == s) return r;
    const char *p = end;
    while (zb_isblank_char(static_cast<unsigned char>(*p)) || *p == ',' || *p == ':' || *p == ';') p++;
    char *e2 = nullptr;
    const long y = std::strtol(p, &e2, 10);
    r.ip_x = static_cast<int32_t>(x);
    // "3,4" gives 3 and 4, "5" gives 5 and 5, and "7;x" gives 7 and 7 because no second number is
    // found after the separator.
    r.ip_y = static_cast<int32_t>(e2 == p ? x : y);
    return r;
}

// One shape of the count-syntax vectors: element size and how the value
// text fills an element.
template <typename T, typename Fill>
int counted_vector(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out,
                   int type, bool always_count, Fill fill) {
    // Callers have already stored the null value, so the early returns with 1 mean a null vector.
    // A text that is not blank is always read by the count syntax, even when it looks like a list:
    // "1 2 3" for an integer vector gives one element, 2.
    const char *src = text;
    if (zb_blank_text(text)) {
        const char *d = fallback(ps, text);
        if (!d) return 1;
        // With always_count false, a default text without a colon is taken as a plain list and
        // goes to the type's input, so the default "1 2 3" gives three elements. With always_count
        // true the default is held to the count syntax as well.
        if (!always_count && !std::strchr(d, ':')) return text_input(type, d, ps, ctx, ef, out);
        src = d;
    }
    long long n = 0;
    const char *value = nullptr;
    // A text that does not start with a count, or whose count is zero or negative, is not an error
    // here: the vector stays null.
    if (!count_syntax(src, &n, &value) || n <= 0) return 1;
    auto *el = static_cast<T *>(alloc_elements(n, sizeof(T), src, ctx, ef));
    if (!el) return 0;
    // The value text is parsed once and the result copied to each element. This suits element
    // types that own no memory; the string and colour vectors, whose elements do, have loops of
    // their own.
    T one{};
    fill(value, &one);
    for (long long i = 0; i < n; i++) el[i] = one;
    // The cell is written through iv whatever T is, so this relies on the vector members of the
    // value sharing one layout of size and elements pointer.
    out->iv.size = static_cast<uint32_t>(n);
    out->iv.elements = reinterpret_cast<int32_t *>(el);
    return 1;
}

// The cast keeps the low bits and does not saturate: "300" for a byte element gives 44. A value
// text without a number gives 0.
template <typename T>
void fill_integer(const char *v, T *e) {
    *e = static_cast<T>(std::strtol(v, nullptr, 10));
}
template <typename T>
void fill_real(const char *v, T *e) {
    *e = static_cast<T>(zkit::c_strtod(v, nullptr));
}

// Raises (or with delta < 0 lowers) the reference count of every field's
// embedded definition.
void field_references(PropDefinitionP ps, int delta) {
    // A null definition is accepted, so the compound members can call this without testing ps.
    // Fields that embed no definition are passed over.
    if (!ps) return;
    for (int f = 0; f < ps->cpdinfo.nfields; f++) {
        PropDefinitionP fps = ps->cpdinfo.fields[f].ps;
        if (!fps) continue;
        if (delta > 0) ZBincrPropRefcount(fps);
        else ZBdecrPropRefcount(fps);
    }
}

// Structure and reaction defaults: a decoded object owned by the value.
constexpr int kObjectTextFlags = 0xFC;

}  // namespace

extern "C" {

// These types need nothing beyond rule_a. The cell is cleared first because rule_a leaves it
// untouched when there is neither a text nor a default.
#define ZB_RULE_A(name, type)                                                               \
    int name(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) { \
        *out = pv_null;                                                                     \
        return rule_a(type, text, ps, ctx, ef, out);                                        \
    }
ZB_RULE_A(ZBboolDefault, P_BOOL)
ZB_RULE_A(ZBuint64Default, P_UINT64)
ZB_RULE_A(ZBbitDefault, P_BIT)
ZB_RULE_A(ZBiqualDefault, P_IQUAL)
ZB_RULE_A(ZBfqualDefault, P_FQUAL)
ZB_RULE_A(ZBifpDefault, P_IFPAIR)
ZB_RULE_A(ZBdictionaryDefault, P_DICTIONARY)
ZB_RULE_A(ZBtypedDictionaryDefault, P_TYPEDDICTIONARY)
#undef ZB_RULE_A

int ZBintDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // Integer texts are converted directly, and so bypass the enumeration and the type's input.
    // Other texts, such as names, go on to rule_a.
    if (!zb_blank_text(text) && isinteger(text, 1)) {
        const long long v = std::strtoll(text, nullptr, 10);
        // Numbers beyond 32 bits saturate instead of wrapping: "3000000000" becomes 2147483647.
        out->l = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
        return 1;
    }
    return rule_a(P_INT, text, ps, ctx, ef, out);
}

int ZBint64Default(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // As in ZBintDefault, but without a clamp, since strtoll itself saturates at the 64-bit
    // limits.
    if (!zb_blank_text(text) && isinteger(text, 1)) {
        out->ll = std::strtoll(text, nullptr, 10);
        return 1;
    }
    return rule_a(P_INT64, text, ps, ctx, ef, out);
}

int ZBdoubleDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // A double without any text is HUGE_VAL and not 0, so an unset number stays distinct from a
    // real zero. The fallback is tested here because rule_a would return the null value instead.
    if (zb_blank_text(text) && !fallback(ps, text)) {
        out->d = HUGE_VAL;
        return 1;
    }
    return rule_a(P_DOUBLE, text, ps, ctx, ef, out);
}

int ZBcolorDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text) && !fallback(ps, text)) {
        // The name is copied into ctx because the cell owns it and it is released with the value;
        // a pointer to the literal must not be stored.
        out->color.name = ZBdupString("black", ctx);
        return out->color.name ? 1 : ZBerror(ef, 1);
    }
    return rule_a(P_COLOR, text, ps, ctx, ef, out);
}

int ZBfloatpairDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // A pair text such as "1 2" is read as a pair only when it comes from the definition's
    // default. A text passed in directly is one number for both halves, so "1 2" gives 1 and 1.
    if (zb_blank_text(text)) return rule_a(P_FLOATPAIR, text, ps, ctx, ef, out);
    const float v = static_cast<float>(zkit::c_strtod(text, nullptr));
    out->fp.fp_x = out->fp.fp_y = v;
    return 1;
}

int ZBiquadDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text)) return rule_a(P_IQUAD, text, ps, ctx, ef, out);
    // One number fills all four corners. The cast keeps the low 16 bits, so 70000 becomes 4464.
    const int16_t v = static_cast<int16_t>(std::strtol(text, nullptr, 10));
    out->iq.iq_x1 = out->iq.iq_y1 = out->iq.iq_x2 = out->iq.iq_y2 = v;
    return 1;
}

int ZBintpairDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // With a definition the type's input reads the text. Without one, int_pair does, so "4:9"
    // gives 4 and 9, and "4" gives 4 and 4.
    if (ps || zb_blank_text(text)) return rule_a(P_INTPAIR, text, ps, ctx, ef, out);
    out->ip = int_pair(skip_white(text));
    return 1;
}

int ZBcurrencyDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // Unlike rule_a, a blank text here does not turn to the definition's default text.
    if (zb_blank_text(text)) return 1;
    return text_input(P_CURRENCY, text, ps, ctx, ef, out);
}

int ZBdateDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // A blank text gives an otherwise null date that still carries the local zone; the
    // definition's default is not consulted. A setting of 18000 seconds west is stored as -300
    // minutes.
    if (!zb_blank_text(text)) return text_input(P_DATE, text, ps, ctx, ef, out);
    // The zone in minutes east, as the value keeps it (the setting counts
    // seconds west).
    out->tsp.tz = static_cast<int16_t>(-globcontrol.tzoffset / 60);
    return 1;
}

int ZBidxDefault(const char *text, PropDefinitionP, ContextP, ErrorFuncP, PropValueP out) {
    *out = pv_null;
    // The one number goes to both index fields and the two nth fields stay null. Numbers above
    // 65535 keep their low 16 bits.
    if (text) out->ix.e_idx = out->ix.m_idx = static_cast<uint16_t>(std::strtol(text, nullptr, 10));
    return 1;
}

// The text is not looked at: any text, or none, gives the null value and 1.
int ZBblobDefault(const char *, PropDefinitionP, ContextP, ErrorFuncP, PropValueP out) {
    *out = pv_null;
    return 1;
}

int ZBdatasetDefault(const char *, PropDefinitionP, ContextP, ErrorFuncP, PropValueP out) {
    *out = pv_null;
    return 1;
}

int ZBstringDefault(const char *text, PropDefinitionP, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // A blank text and the word NULL give an absent string, while "" or {} written out gives a
    // present but empty one. The definition is not used.
    if (zb_blank_text(text) || null_word(text)) return 1;
    if (!ZBsetString(&out->S, empty_word(text) ? "" : text, 0, ctx)) return ZBerror(ef, 1);
    return 1;
}

int ZBunicodeDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text) || null_word(text)) return 1;
    // An empty string has to be set here so that it stays distinct from the absent one above.
    if (empty_word(text)) return ZBsetUnicodeString(&out->uc, L"", 0, ctx) ? 1 : ZBerror(ef, 1);
    return text_input(P_UNICODE, text, ps, ctx, ef, out);
}

int ZBsstringDefault(const char *text, PropDefinitionP, ContextP, ErrorFuncP, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text) || null_word(text) || empty_word(text)) return 1;
    // At most the size of the field is copied, so a text that fills it has no terminator. After a
    // shorter text the bytes keep what the null value put there, which is why the cell must be
    // cleared first.
    std::memcpy(out->ss.s, text, strnlen(text, sizeof out->ss.s));
    return 1;
}

int ZBchoiceDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!zb_blank_text(text) && !null_word(text)) return text_input(P_CHOICE, text, ps, ctx, ef, out);
    // An empty choice is not a null cell: it has both its parts allocated, so that code using the
    // value finds a cell and its data.
    out->ch.pv = static_cast<PropValue *>(ZBcontextCalloc(sizeof(PropValue), ctx));
    out->ch.cdata = static_cast<ChoiceData *>(ZBcontextCalloc(sizeof(ChoiceData), ctx));
    // Either allocation may have failed, so both pointers are handed back before the cell is
    // cleared; otherwise the one that succeeded would leak.
    if (!out->ch.pv || !out->ch.cdata) {
        ZBcontextFree(out->ch.pv, ctx);
        ZBcontextFree(out->ch.cdata, ctx);
        *out = pv_null;
        return ZBerror(ef, 1);
    }
    // The zeroed block would hold index 0, so the index is set to -1 explicitly.
    out->ch.cdata->choiceidx = -1;
    return 1;
}

int ZBchoicevecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text) || null_word(text)) return 1;
    return text_input(P_CHOICEVEC, text, ps, ctx, ef, out);
}

int ZBstructureDefault(const char *text, PropDefinitionP, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text) || null_word(text)) return 1;
    // The decoder gets ef and reports its own errors, so a null result just returns 0. On success
    // the value holds the decoded object.
    zkit_ens *e = ZBdecodeEnsFromString(nullptr, text, -1, kObjectTextFlags, nullptr, ctx, ef);
    if (!e) return 0;
    ZBsetObjectDeletability(e, 0, 0);
    out->ep = e;
    return 1;
}

int ZBreactionDefault(const char *text, PropDefinitionP, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text) || null_word(text)) return 1;
    zkit_reaction *r = ZBdecodeReactionFromString(nullptr, text, -1, kObjectTextFlags, nullptr, ctx, ef);
    if (!r) return 0;
    ZBsetObjectDeletability(r, 0, 1);
    out->xp = r;
    return 1;
}

int ZBcvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    return counted_vector<uint8_t>(text, ps, ctx, ef, out, P_BYTEVEC, false, fill_integer<uint8_t>);
}

int ZBsvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    return counted_vector<int16_t>(text, ps, ctx, ef, out, P_SHORTVEC, false, fill_integer<int16_t>);
}

int ZBivecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    return counted_vector<int32_t>(text, ps, ctx, ef, out, P_INTVEC, false, fill_integer<int32_t>);
}

int ZBfvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // With always_count true, a default such as "3 0.5" gives three elements of 0.5 even though it
    // has no colon.
    return counted_vector<float>(text, ps, ctx, ef, out, P_FLOATVEC, true, fill_real<float>);
}

int ZBdvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    return counted_vector<double>(text, ps, ctx, ef, out, P_DOUBLEVEC, true, fill_real<double>);
}

int ZBuint64vecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    return counted_vector<uint64_t>(text, ps, ctx, ef, out, P_UINT64VEC, false,
                                    [&](const char *v, uint64_t *e) {
                                        // Each element text is read by the scalar member into a
                                        // temporary cell, so it may take any form that member
                                        // reads and not just decimal digits.
                                        PropValue cell = pv_null;
                                        ZBuint64Default(v, ps, ctx, ef, &cell);
                                        *e = cell.u;
                                    });
}

int ZBintpairvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // Blank texts are settled here, so the definition's default is read by the type's own input as
    // a full list and counted_vector sees just texts that are not blank. "2:3,4" then gives two
    // pairs of 3 and 4.
    if (int rc; blank_default(P_INTPAIRVEC, text, ps, ctx, ef, out, &rc)) return rc;
    return counted_vector<IntPair>(text, ps, ctx, ef, out, P_INTPAIRVEC, true,
                                   [](const char *v, IntPair *e) { *e = int_pair(v); });
}

int ZBxyvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (int rc; blank_default(P_XYVEC, text, ps, ctx, ef, out, &rc)) return rc;
    return counted_vector<CoXY>(text, ps, ctx, ef, out, P_XYVEC, true, [](const char *v, CoXY *e) {
        e->x = e->y = zkit::c_strtod(v, nullptr);
    });
}

int ZBsparseivecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    const char *src = text;
    if (zb_blank_text(text)) {
        const char *d = fallback(ps, text);
        if (!d) return 1;
        // The colon decides how a default is read: with one it is count syntax, without one a list
        // for the type's input.
        if (!std::strchr(d, ':')) return text_input(P_SPARSEINTVEC, d, ps, ctx, ef, out);
        src = d;
    }
    long long n = 0;
    const char *value = nullptr;
    if (!count_syntax(src, &n, &value) || n <= 0) return 1;
    // An element keeps its position in the low 10 bits, so a longer vector would carry positions
    // into the value bits.
    if (n > 1023) return ZBerror(ef, 411, src);
    auto *el = static_cast<int32_t *>(alloc_elements(n, sizeof(int32_t), src, ctx, ef));
    if (!el) return 0;
    // The value is made unsigned so that shifting a negative number is well defined. "2:3" gives
    // the elements 3072 and 3073, which are 3 shifted by 10 bits with positions 0 and 1.
    const uint32_t v = static_cast<uint32_t>(std::strtol(value, nullptr, 10));
    for (long long i = 0; i < n; i++) el[i] = static_cast<int32_t>(v << 10 | static_cast<uint32_t>(i));
    out->siv.size = static_cast<uint32_t>(n);
    out->siv.elements = el;
    return 1;
}

int ZBbvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (int rc; blank_default(P_BITVEC, text, ps, ctx, ef, out, &rc)) return rc;
    long long n = 0;
    const char *value = nullptr;
    if (!count_syntax(text, &n, &value) || n <= 0) return 1;
    // This is the number of words needed for n bits plus one for the count of set bits: 32 bits
    // take 2 words, and 33 or 40 bits take 3.
    const long long words = (n - 1) / 32 + 2;
    auto *w = static_cast<uint32_t *>(alloc_elements(words, sizeof(uint32_t), text, ctx, ef));
    if (!w) return 0;
    out->bv.size = static_cast<uint32_t>(n);
    out->bv.elements = w;
    // A non-zero value sets exactly bits 0 to n - 1 (bit i is bit 31 - i % 32
    // of word i / 32), and the count word holds the bits set.
    if (std::strtol(value, nullptr, 10) != 0) {
        for (long long i = 0; i < n / 32; i++) w[i] = 0xFFFFFFFFu;
        // For n = 40 the remainder is 8 and the second word becomes 0xFF000000. When n is a
        // multiple of 32 there is no partial word, and w[n / 32] is already the count word.
        if (n % 32) w[n / 32] = ~(0xFFFFFFFFu >> (n % 32));
        w[words - 1] = static_cast<uint32_t>(n);
    }
    return 1;
}

int ZBzvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (int rc; blank_default(P_STRINGVEC, text, ps, ctx, ef, out, &rc)) return rc;
    long long n = 1;
    const char *value = nullptr;
    // A text without a count is itself the single element, since count_syntax then leaves n at 1.
    const bool counted = count_syntax(text, &n, &value);
    if (counted && n == 0) return 1;
    if (counted && n < 0) return ZBerror(ef, 368, text);
    const char *colon = std::strchr(text, ':');
    // The element starts right after the first colon with its blanks kept: "2: a" gives two
    // strings " a". A count without a colon, such as "3", gives three absent strings.
    const char *element = counted ? (colon ? colon + 1 : nullptr) : text;
    auto **el = static_cast<char **>(alloc_elements(n, sizeof(char *), text, ctx, ef));
    if (!el) return 0;
    // The vector is attached to the cell before it is filled, so a failed copy can be cleaned up
    // through ZBzvecFree, which then releases the strings made so far.
    out->zv.size = static_cast<uint32_t>(n);
    out->zv.elements = el;
    for (long long i = 0; element && i < n; i++) {
        if (!(el[i] = ZBdupString(element, ctx))) {
            ZBzvecFree(out, -1, ctx);
            *out = pv_null;
            return 0;
        }
    }
    return 1;
}

int ZBucvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (int rc; blank_default(P_UNICODEVEC, text, ps, ctx, ef, out, &rc)) return rc;
    long long n = 0;
    const char *value = nullptr;
    // Unlike the plain string vector, a text without a count is not taken as one element; it
    // leaves the value null.
    if (!count_syntax(text, &n, &value) || n <= 0) return 1;
    auto **el = static_cast<wchar_t **>(alloc_elements(n, sizeof(wchar_t *), text, ctx, ef));
    if (!el) return 0;
    out->ucv.size = static_cast<uint32_t>(n);
    out->ucv.elements = el;
    // Without ":" there is no element text: the elements stay absent.
    const char *colon = std::strchr(text, ':');
    if (!colon) return 1;
    // The first call measures the text and the second fills the buffer, with one extra place for
    // the terminator. A length of 0 or less leaves just the terminator, so the elements become
    // empty strings.
    const int len = ZBdecodeUTF8(nullptr, 0, colon + 1);
    std::wstring w(len > 0 ? static_cast<size_t>(len) + 1 : 1, L'\0');
    if (len > 0) ZBdecodeUTF8(w.data(), len + 1, colon + 1);
    for (long long i = 0; i < n; i++) {
        if (!(el[i] = ZBdupUnicodeString(w.c_str(), ctx))) {
            ZBucvecFree(out, -1, ctx);
            *out = pv_null;
            return ZBerror(ef, 1);
        }
    }
    return 1;
}

int ZBcolorvecDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (int rc; blank_default(P_COLORVEC, text, ps, ctx, ef, out, &rc)) return rc;
    long long n = 1;
    const char *value = nullptr;
    const bool counted = count_syntax(text, &n, &value);
    if (counted && n == 0) return 1;
    if (counted && n < 0) return ZBerror(ef, 368, text);
    const char *colon = std::strchr(text, ':');
    // "3:red" gives three red elements, "red" gives one, and a lone "3" gives three of the
    // definition's default colour, or black without one.
    const char *colour = !counted ? text
                         : colon ? colon + 1
                         : (ps && ps->pdefault && !zb_blank_text(ps->pdefault)) ? ps->pdefault
                                                                                 : "black";
    PropValue one = pv_null;
    // The colour is read before the array is allocated, so a bad colour text fails with nothing to
    // release.
    if (!ZBcolorStringInput(colour, nullptr, ps, -1, ctx, ef, &one)) return 0;
    auto *el = static_cast<ZBColor *>(alloc_elements(n, sizeof(ZBColor), text, ctx, ef));
    if (!el) {
        // Until it is placed in the array, the colour is still owned by the temporary and has to
        // be freed here.
        ZBcolorFree(&one, -1, ctx);
        return 0;
    }
    out->cov.size = static_cast<uint32_t>(n);
    out->cov.elements = el;
    // The name passes to the first element without a copy, so the temporary must not be freed from
    // here on. The other elements get names of their own, because no two elements may own the same
    // string.
    el[0] = one.color;
    for (long long i = 1; i < n; i++) {
        el[i].rgba = one.color.rgba;
        if (one.color.name && !(el[i].name = ZBdupString(one.color.name, ctx))) {
            ZBcolorvecFree(out, -1, ctx);
            *out = pv_null;
            return ZBerror(ef, 1);
        }
    }
    return 1;
}

int ZBtensorDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (zb_blank_text(text)) {
        const char *d = fallback(ps, text);
        // The definition's default is read as a double vector, so it can list separate numbers,
        // whereas a text passed in gives one number for all nine places.
        if (d) return ZBdvecStringInput(d, nullptr, ps, -1, ctx, ef, out);
    }
    // Nine zeros unless a number fills them.
    auto *el = static_cast<double *>(ZBcontextCalloc(9 * sizeof(double), ctx));
    if (!el) return ZBerror(ef, 1);
    if (!zb_blank_text(text)) {
        char *end = nullptr;
        const double v = zkit::c_strtod(text, &end);
        // A text without a leading number is an error rather than a zero tensor, and the array is
        // freed first because the cell does not hold it yet.
        if (end == text) {
            ZBcontextFree(el, ctx);
            return ZBerror(ef, 112, text);
        }
        for (int i = 0; i < 9; i++) el[i] = v;
    }
    out->t.size = 9;
    out->t.elements = el;
    return 1;
}

int ZBcompoundDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // A definition may hold itself in a field, whose word is read again as
    // a compound text: past the nesting the readers allow, the text is
    // refused rather than read down the stack.
    const zbin::NestedRead nested;
    if (!nested.ok) return ZBerror(ef, 368, text ? text : "");
    if (!ZBallocateEmptyCompoundValue(out, ps, 1, ctx)) return ZBerror(ef, 1);
    // The value holds one reference on every field's definition from the
    // start, so that a release on failure gives back what was taken.
    field_references(ps, 1);
    // The references are already taken at this point, so the empty value returned here can be
    // released like a filled one.
    if (!ps || zb_blank_text(text)) return 1;
    int nw = 0;
    char **words = nullptr;
    // The hex escape in the separator list ends at the comma. A digit or a letter from a to f
    // placed right after it would become part of the escape.
    if (!strsplit(text, " \t\n\r\v\f\xA0,;", &nw, &words)) {
        ZBcompoundFree(out, -1, ctx);
        return ZBerror(ef, 348, text);
    }
    int ok = 1;
    // Word j goes to field j. Surplus words are ignored, fields without a word stay empty, and the
    // first field that fails ends the loop.
    for (int j = 0; ok && j < nw && j < ps->cpdinfo.nfields && out->c.fields; j++) {
        const CompoundFieldInfo &fi = ps->cpdinfo.fields[j];
        const zkit_valuetypedesc *row = zb_pvrow(fi.pt);
        // A field whose type has no default member still uses up its word, so later words keep
        // their places.
        if (row && row->defaultvalue) ok = row->defaultvalue(words[j], fi.ps, ctx, ef, &out->c.fields[j]);
    }
    // The word list is freed before the result is tested, so success and failure share the one
    // release.
    ZBfree(words);
    if (!ok) {
        ZBcompoundFree(out, -1, ctx);
        *out = pv_null;
    }
    return ok;
}

int ZBcompoundvecDefault(const char *, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // The text is ignored. The third argument is 0 here and 1 in ZBcompoundDefault, but the field
    // definitions are referenced in both cases.
    if (!ZBallocateEmptyCompoundValue(out, ps, 0, ctx)) return ZBerror(ef, 1);
    field_references(ps, 1);
    return 1;
}

}  // extern "C"

namespace zbin {

// Gives null for a type without a default member, so callers must test the result before calling
// it.
ZBPvDefaultFunc builtin_default(int code) {
    switch (code) {
    case P_BOOL: return ZBboolDefault;
    // The narrow integer types share the 32-bit member, which does not check their range: "300"
    // for P_BYTE stays 300 in the cell.
    case P_BYTE: case P_SHORT: case P_INT: return ZBintDefault;
    case P_INT64: return ZBint64Default;
    case P_UINT64: return ZBuint64Default;
    case P_BIT: return ZBbitDefault;
    case P_UNKNOWN: case P_FLOAT: case P_DOUBLE: return ZBdoubleDefault;
    case P_IQUAL: return ZBiqualDefault;
    case P_FQUAL: return ZBfqualDefault;
    case P_IFPAIR: return ZBifpDefault;
    case P_COLOR: return ZBcolorDefault;
    case P_DICTIONARY: return ZBdictionaryDefault;
    case P_TYPEDDICTIONARY: return ZBtypedDictionaryDefault;
    case P_FLOATPAIR: return ZBfloatpairDefault;
    case P_IQUAD: return ZBiquadDefault;
    case P_INTPAIR: return ZBintpairDefault;
    case P_CURRENCY: return ZBcurrencyDefault;
    // ZBdateDefault passes P_DATE to the text input for all three codes, so times and full
    // timestamps are read by the date input.
    case P_DATE: case P_TIME: case P_DATETIME: return ZBdateDefault;
    case P_IDX: return ZBidxDefault;
    case P_BLOB: return ZBblobDefault;
    case P_DATASETDATA: return ZBdatasetDefault;
    case P_STRING: case P_URL: case P_XMLSTRING: return ZBstringDefault;
    case P_UNICODE: return ZBunicodeDefault;
    case P_SHORTSTRING: return ZBsstringDefault;
    case P_CHOICE: return ZBchoiceDefault;
    case P_CHOICEVEC: return ZBchoicevecDefault;
    case P_STRUCTURE: case P_SUBSTRUCTURE: return ZBstructureDefault;
    case P_REACTIONDATA: return ZBreactionDefault;
    case P_BYTEVEC: return ZBcvecDefault;
    case P_SHORTVEC: return ZBsvecDefault;
    case P_INTVEC: return ZBivecDefault;
    case P_FLOATVEC: return ZBfvecDefault;
    case P_DOUBLEVEC: return ZBdvecDefault;
    case P_UINT64VEC: return ZBuint64vecDefault;
    case P_SPARSEINTVEC: return ZBsparseivecDefault;
    case P_INTPAIRVEC: return ZBintpairvecDefault;
    case P_XYVEC: return ZBxyvecDefault;
    case P_BITVEC: return ZBbvecDefault;
    case P_STRINGVEC: return ZBzvecDefault;
    case P_UNICODEVEC: return ZBucvecDefault;
    case P_COLORVEC: return ZBcolorvecDefault;
    case P_TENSOR: return ZBtensorDefault;
    case P_COMPOUND: return ZBcompoundDefault;
    case P_COMPOUNDVEC: return ZBcompoundvecDefault;
    default: return nullptr;
    }
}

}  // namespace zbin
