// Database text input: the DatabaseInput members, which turn the text a
// database column gives back into a value.  The texts are those the
// StringOutput members write under PVOUT_SQLARRAY, as the database returns
// them: scalars plain, points in parentheses, arrays as brace lists.
//
// Every member starts from the null value.  A text the member cannot read
// as its column's form gives 0 and leaves a copy of the default in the
// cell, so that a corrupt column is never taken for data; an absent text
// (SQL NULL) gives that copy and 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_input_int.h"
#include "types/zkit_standin_11.h"

namespace {

// A copy of the default in the cell's context, or the null value.
void put_default(PropValueP out, PropValueP defval, PropValueType type, ContextP ctx) {
    *out = defval ? ZBdupPropValue(defval, type, nullptr, ctx, nullptr) : pv_null;
}

// The frame of every member: the reader sees a non-NULL text and a null
// cell, and on failure leaves the cell null and owning nothing.
using Reader = bool (*)(const char *text, ContextP ctx, PropValueP out);

template <PropValueType Type, Reader Read>
int member(PropValueP out, const char *text, PropValueP defval, ContextP ctx) {
    if (!out) return 0;
    if (!text) {
        put_default(out, defval, Type, ctx);
        return 1;
    }
    *out = pv_null;
    if (Read(text, ctx, out)) return 1;
    put_default(out, defval, Type, ctx);
    return 0;
}

// ---- scalars -----------------------------------------------------------------

// The start of a scalar: after the separators, one double quote.
const char *scalar_start(const char *text) {
    const char *p = zbin::skip_seps(text);
    return *p == '"' ? p + 1 : p;
}

bool read_bool(const char *text, ContextP, PropValueP out) {
    const char *p = zbin::skip_white(scalar_start(text));
    const char c = *p;
    const bool digit = c >= '0' && c <= '9';
    if (!digit && (!c || !std::strchr("tTyY+fFnN-oO", c))) return false;
    out->l = atob(p);
    return true;
}

bool read_int(const char *text, ContextP, PropValueP out) {
    const char *p = scalar_start(text);
    char *end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    // Past 32 bits the number saturates, as the text member's does.
    out->l = zbin::saturate32(v);
    return true;
}

bool read_int64(const char *text, ContextP, PropValueP out) {
    const char *p = scalar_start(text);
    char *end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    out->ll = v;
    return true;
}

bool read_bit(const char *text, ContextP, PropValueP out) {
    const char *p = scalar_start(text);
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p) return false;
    out->u = v;
    return true;
}

bool read_double(const char *text, ContextP, PropValueP out) {
    const char *p = scalar_start(text);
    char *end = nullptr;
    const double v = zkit::c_strtod(p, &end);
    if (end == p) return false;
    out->d = v;
    return true;
}

// Hexadecimal in every form the columns hold: "0x" and digits, the SQL
// literal x'..', or bare digits (a decimal text is read as hexadecimal).
bool read_uint64(const char *text, ContextP, PropValueP out) {
    const char *p = scalar_start(text);
    if (*p == '$') p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if ((p[0] == 'x' || p[0] == 'X') && p[1] == '\'') p += 2;
    uint64_t v = 0;
    int n = 0;
    for (; n < 16; n++, p++) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    if (n == 0) return false;
    out->u = v;
    return true;
}

// ---- strings -------------------------------------------------------------------

std::string unescaped(const char *text) {
    std::string s(text);
    ZBresolveEscapes(s.data(), '\\');
    s.resize(std::strlen(s.c_str()));
    return s;
}

bool read_string(const char *text, ContextP ctx, PropValueP out) {
    const std::string s = unescaped(text);
    return ZBsetStringBytes(&out->S, s.data(), s.size(), 0, ctx) != 0;
}

bool read_sstring(const char *text, ContextP, PropValueP out) {
    const std::string s = unescaped(text);
    // NUL-padded, without a terminator at 8 bytes or more.
    const size_t n = s.size() < sizeof out->ss.s ? s.size() : sizeof out->ss.s;
    std::memset(out->ss.s, 0, sizeof out->ss.s);
    std::memcpy(out->ss.s, s.data(), n);
    return true;
}

// ---- points and quads ------------------------------------------------------------

const char *point_start(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '(' || *text == '"') text++;
    return text;
}

bool read_floatpair(const char *text, ContextP, PropValueP out) {
    return zkit::c_sscanf(point_start(text), "%f,%f", &out->fp.fp_x, &out->fp.fp_y) == 2;
}

bool read_intpair(const char *text, ContextP, PropValueP out) {
    return std::sscanf(point_start(text), "%d%d", &out->ip.ip_x, &out->ip.ip_y) == 2;
}

bool read_iquad(const char *text, ContextP, PropValueP out) {
    IQuad &q = out->iq;
    return std::sscanf(point_start(text), "%hd%hd%hd%hd", &q.iq_x1, &q.iq_y1, &q.iq_x2, &q.iq_y2) == 4;
}

// Record order, as the SQL output writes it.
bool read_idx(const char *text, ContextP, PropValueP out) {
    Idx &x = out->ix;
    return std::sscanf(point_start(text), "%hu%hu%hu%hu", &x.e_nth, &x.e_idx, &x.m_nth, &x.m_idx) == 4;
}

// ---- words of array texts ------------------------------------------------------------

// Separators of numeric, bit and dictionary arrays: blank, tab, line feed,
// comma, the braces and the single quote.
inline bool array_sep(unsigned char c) {
    switch (c) {
    case ' ': case '\t': case '\n': case ',': case '{': case '}': case '\'':
        return true;
    default:
        return false;
    }
}
constexpr const char *kArraySeps = " \t\n,{}'";

// Of point arrays: also parentheses and double quotes.
inline bool xy_sep(unsigned char c) {
    return array_sep(c) || c == '(' || c == ')' || c == '"';
}

template <bool (*Sep)(unsigned char)>
inline bool word_ends(const char *p) {
    return !*p || Sep(static_cast<unsigned char>(*p));
}

// One decimal integer word at *pp, in base 10 as a whole word.
template <bool (*Sep)(unsigned char)>
bool integer_word(const char **pp, long long *v) {
    const char *p = *pp;
    if (!zbin::read_decimal(&p, v)) {
        char *end = nullptr;
        *v = std::strtoll(*pp, &end, 10);
        if (end == *pp) return false;
        p = end;
    }
    if (!word_ends<Sep>(p)) return false;
    *pp = p;
    return true;
}

// One floating word at *pp (the text ends at end), as strtod reads it, as
// a whole word.
template <bool (*Sep)(unsigned char)>
bool double_word(const char **pp, const char *end, double *v) {
    const char *e = zbin::scan_double(*pp, end, v, Sep);
    if (!e || !word_ends<Sep>(e)) return false;
    *pp = e;
    return true;
}

// ---- numeric arrays ------------------------------------------------------------------

template <typename T, bool Integer>
bool read_numbers(const char *text, ContextP ctx, PropValueP out) {
    const uint64_t n = zbin::count_words<array_sep>(text);
    if (n == 0) return true;
    if (n > UINT32_MAX) return false;
    T *el = static_cast<T *>(ZBcontextMalloc(static_cast<size_t>(n) * sizeof(T), ctx));
    if (!el) return false;
    const char *p = text, *end = text + std::strlen(text);
    for (uint64_t i = 0; i < n; i++) {
        while (array_sep(static_cast<unsigned char>(*p))) p++;
        bool ok;
        if constexpr (Integer) {
            long long v = 0;
            ok = integer_word<array_sep>(&p, &v);
            el[i] = static_cast<T>(v);
        } else {
            double v = 0;
            ok = double_word<array_sep>(&p, end, &v);
            el[i] = static_cast<T>(v);
        }
        if (!ok) {
            ZBcontextFree(el, ctx);
            return false;
        }
    }
    out->iv.size = static_cast<uint32_t>(n);
    out->iv.elements = reinterpret_cast<int32_t *>(el);
    return true;
}

// Positions are 10 bits wide and values the 22 bits above them.
constexpr uint64_t kSparsePositions = 1023;
constexpr long long kSparseMax = (1 << 21) - 1, kSparseMin = -(1 << 21);

bool read_sparse(const char *text, ContextP ctx, PropValueP out) {
    const uint64_t n = zbin::count_words<array_sep>(text);
    if (n == 0) return true;
    if (n > kSparsePositions) return false;
    auto *el = static_cast<int32_t *>(ZBcontextMalloc(static_cast<size_t>(n) * sizeof(int32_t), ctx));
    if (!el) return false;
    uint32_t stored = 0;
    const char *p = text;
    for (uint32_t i = 0; i < n; i++) {
        while (array_sep(static_cast<unsigned char>(*p))) p++;
        long long v = 0;
        if (!integer_word<array_sep>(&p, &v) || v < kSparseMin || v > kSparseMax) {
            ZBcontextFree(el, ctx);
            return false;
        }
        if (v) el[stored++] = static_cast<int32_t>(static_cast<uint32_t>(v) << 10 | i);
    }
    if (!stored) {
        ZBcontextFree(el, ctx);
        return true;
    }
    out->siv.size = stored;
    out->siv.elements = el;
    return true;
}

// The words are the vector's 32-bit words; the count of set bits follows
// them.
bool read_bits(const char *text, ContextP ctx, PropValueP out) {
    const uint64_t n = zbin::count_words<array_sep>(text);
    if (n == 0) return true;
    if (n > UINT32_MAX / 32) return false;
    auto *w = static_cast<uint32_t *>(ZBcontextCalloc(static_cast<size_t>(n + 1) * sizeof(uint32_t), ctx));
    if (!w) return false;
    const char *p = text;
    for (uint64_t i = 0; i < n; i++) {
        while (array_sep(static_cast<unsigned char>(*p))) p++;
        char *end = nullptr;
        const unsigned long long v = *p == '-' ? ~0ull : std::strtoull(p, &end, 0);
        if (!end || end == p || !word_ends<array_sep>(end) || v > UINT32_MAX) {
            ZBcontextFree(w, ctx);
            return false;
        }
        w[i] = static_cast<uint32_t>(v);
        p = end;
    }
    out->bv.size = static_cast<uint32_t>(n * 32);
    out->bv.elements = w;
    w[n] = static_cast<uint32_t>(ZBbvecBitcount(&out->bv));
    return true;
}

bool read_xy(const char *text, ContextP ctx, PropValueP out) {
    const uint64_t w = zbin::count_words<xy_sep>(text);
    if (w == 0) return true;
    // A point needs both its numbers.
    if (w % 2 || w / 2 > UINT32_MAX) return false;
    const uint64_t n = w / 2;
    auto *el = static_cast<CoXY *>(ZBcontextMalloc(static_cast<size_t>(n) * sizeof(CoXY), ctx));
    if (!el) return false;
    const char *p = text, *end = text + std::strlen(text);
    for (uint64_t i = 0; i < w; i++) {
        while (xy_sep(static_cast<unsigned char>(*p))) p++;
        double v = 0;
        if (!double_word<xy_sep>(&p, end, &v)) {
            ZBcontextFree(el, ctx);
            return false;
        }
        (i % 2 ? el[i / 2].y : el[i / 2].x) = v;
    }
    out->xy.size = static_cast<uint32_t>(n);
    out->xy.elements = el;
    return true;
}

// ---- string, Unicode and colour arrays ---------------------------------------------------

// The words of a text array in order: separated by the array separators, a
// double-quoted word whole with its quotes removed.  f(word, length, absent)
// takes each; the unquoted word NULL at the very end of the text is
// absent.  false for an unterminated quote, or when f refuses a word.
template <typename F>
bool each_text_word(const char *s, F f) {
    const char *p = s;
    for (;;) {
        while (array_sep(static_cast<unsigned char>(*p))) p++;
        if (!*p) return true;
        if (*p == '"') {
            const char *q = p + 1;
            while (*q && *q != '"') q += (*q == '\\' && q[1]) ? 2 : 1;
            if (!*q) return false;
            if (!f(p + 1, static_cast<size_t>(q - p - 1), false)) return false;
            p = q + 1;
        } else {
            const char *e = p;
            while (*e && !array_sep(static_cast<unsigned char>(*e))) e++;
            const bool absent = !*e && e - p == 4 && std::memcmp(p, "NULL", 4) == 0;
            if (!f(p, static_cast<size_t>(e - p), absent)) return false;
            p = e;
        }
    }
}

uint64_t count_text_words(const char *text, bool *ok) {
    uint64_t n = 0;
    *ok = each_text_word(text, [&n](const char *, size_t, bool) {
        n++;
        return true;
    });
    return n;
}

// A word with its backslash escapes resolved, in ctx.
char *word_copy(const char *w, size_t len, ContextP ctx) {
    char *s = static_cast<char *>(ZBcontextMalloc(len + 1, ctx));
    if (!s) return nullptr;
    std::memcpy(s, w, len);
    s[len] = 0;
    return ZBresolveEscapes(s, '\\');
}

// Fills a text array of elements T: count, zeroed array in ctx, then each
// word by put(element, word, length, absent).  On failure the filled
// elements are released with the type's Free member.
template <typename T, typename Put>
bool read_text_array(const char *text, ContextP ctx, PropValueP out, ZBPvFreeFunc release, Put put) {
    bool ok = false;
    const uint64_t n = count_text_words(text, &ok);
    if (!ok || n > UINT32_MAX) return false;
    if (n == 0) return true;
    T *el = static_cast<T *>(ZBcontextCalloc(static_cast<size_t>(n) * sizeof(T), ctx));
    if (!el) return false;
    out->iv.size = static_cast<uint32_t>(n);
    out->iv.elements = reinterpret_cast<int32_t *>(el);
    uint64_t i = 0;
    ok = each_text_word(text, [&](const char *w, size_t len, bool absent) {
        return put(&el[i++], w, len, absent);
    });
    if (ok) return true;
    release(out, -1, ctx);
    *out = pv_null;
    return false;
}

bool read_strings(const char *text, ContextP ctx, PropValueP out) {
    return read_text_array<char *>(text, ctx, out, ZBzvecFree,
                                   [ctx](char **e, const char *w, size_t len, bool absent) {
                                       if (absent) return true;
                                       return (*e = word_copy(w, len, ctx)) != nullptr;
                                   });
}

bool read_unicode(const char *text, ContextP ctx, PropValueP out) {
    std::string word;
    return read_text_array<wchar_t *>(
        text, ctx, out, ZBucvecFree, [ctx, &word](wchar_t **e, const char *w, size_t len, bool absent) {
            if (absent) return true;
            word.assign(w, len);
            ZBresolveEscapes(word.data(), '\\');
            const char *s = word.c_str();
            const int n = ZBdecodeUTF8(nullptr, 0, s);
            if (n < 0) return false;
            auto *u = static_cast<wchar_t *>(ZBcontextMalloc((static_cast<size_t>(n) + 1) * sizeof(wchar_t), ctx));
            if (!u) return false;
            *e = u;
            return ZBdecodeUTF8(u, n + 1, s) >= 0;
        });
}

bool read_colors(const char *text, ContextP ctx, PropValueP out) {
    std::string word;
    return read_text_array<ZBColor>(
        text, ctx, out, ZBcolorvecFree, [ctx, &word](ZBColor *e, const char *w, size_t len, bool absent) {
            word.assign(absent ? "" : std::string(w, len));
            ZBresolveEscapes(word.data(), '\\');
            PropValue cell = pv_null;
            if (!ZBcolorStringInput(word.c_str(), nullptr, nullptr, -1, ctx, nullptr, &cell)) return false;
            *e = cell.color;
            return true;
        });
}

// ---- members that hand on to the text readers ------------------------------------------

bool read_color(const char *text, ContextP ctx, PropValueP out) {
    return ZBcolorStringInput(text, nullptr, nullptr, -1, ctx, nullptr, out) != 0;
}

bool read_date(const char *text, ContextP ctx, PropValueP out) {
    return ZBdateStringInput(text, nullptr, nullptr, -1, ctx, nullptr, out) != 0;
}

// A column text is never resolved as a handle of a live object.
bool read_structure(const char *text, ContextP ctx, PropValueP out) {
    return zbin::read_structure_text(text, ctx, nullptr, out) != 0;
}

// ---- dictionaries ----------------------------------------------------------------------

// A key, value or type text: white space and one double quote at each end
// removed.
std::string stripped(const char *s) {
    std::string r(s);
    size_t a = 0, b = r.size();
    while (a < b && zb_isblank_char(static_cast<unsigned char>(r[a]))) a++;
    while (b > a && zb_isblank_char(static_cast<unsigned char>(r[b - 1]))) b--;
    if (a < b && r[a] == '"') a++;
    if (b > a && r[b - 1] == '"') b--;
    return r.substr(a, b - a);
}

// Pairs of key and value, or (typed) triples of key, value and type name,
// as the output writes them.
template <int Per>
bool read_dictionary(const char *text, ContextP ctx, PropValueP out) {
    int n = 0;
    char **items = nullptr;
    if (!strsplit(text, kArraySeps, &n, &items)) return false;
    struct Release {
        char **p;
        ~Release() { ZBfree(p); }
    } release{items};
    if (n % Per) return false;
    if (n == 0) return true;
    HashTableP t = ZBcreateHashTable(n / 10, -1, n, nullptr, ctx);
    if (!t) return false;
    for (int i = 0; i < n; i += Per) {
        const std::string key = stripped(items[i]), value = stripped(items[i + 1]);
        const std::string type = Per == 3 ? stripped(items[i + 2]) : std::string();
        if (!ZBhashTableReplaceString(t, key.c_str(), value.c_str(), type.empty() ? nullptr : type.c_str())) {
            ZBfreeHashTable(t);
            return false;
        }
    }
    out->di = t;
    return true;
}

// Typed dictionaries keep the type of each entry: the row of the typed
// type reads triples, with the plain member's other rules.
int typed_dictionary_member(PropValueP out, const char *text, PropValueP defval, ContextP ctx) {
    return member<P_TYPEDDICTIONARY, read_dictionary<3>>(out, text, defval, ctx);
}

// The table layer decodes its own columns.
int table_member(PropValueP out, const char *text, PropValueP defval, ContextP ctx) {
    if (!out) return 0;
    if (!text) {
        put_default(out, defval, P_TABLEDATA, ctx);
        return 1;
    }
    *out = pv_null;
    return zb_standin_table_dbinput(out, text, defval, ctx);
}

}  // namespace

extern "C" {

#define ZB_DBINPUT(name, type, reader)                                                   \
    int name(PropValueP out, const char *text, PropValueP defval, ContextP ctx) {       \
        return member<type, reader>(out, text, defval, ctx);                             \
    }

ZB_DBINPUT(ZBboolDatabaseInput, P_BOOL, read_bool)
ZB_DBINPUT(ZBintDatabaseInput, P_INT, read_int)
ZB_DBINPUT(ZBint64DatabaseInput, P_INT64, read_int64)
ZB_DBINPUT(ZBuint64DatabaseInput, P_UINT64, read_uint64)
ZB_DBINPUT(ZBbitDatabaseInput, P_BIT, read_bit)
ZB_DBINPUT(ZBdoubleDatabaseInput, P_DOUBLE, read_double)
ZB_DBINPUT(ZBstringDatabaseInput, P_STRING, read_string)
ZB_DBINPUT(ZBsstringDatabaseInput, P_SHORTSTRING, read_sstring)
ZB_DBINPUT(ZBintpairDatabaseInput, P_INTPAIR, read_intpair)
ZB_DBINPUT(ZBfloatpairDatabaseInput, P_FLOATPAIR, read_floatpair)
ZB_DBINPUT(ZBiquadDatabaseInput, P_IQUAD, read_iquad)
ZB_DBINPUT(ZBidxDatabaseInput, P_IDX, read_idx)
ZB_DBINPUT(ZBcvecDatabaseInput, P_BYTEVEC, (read_numbers<uint8_t, true>))
ZB_DBINPUT(ZBsvecDatabaseInput, P_SHORTVEC, (read_numbers<int16_t, true>))
ZB_DBINPUT(ZBivecDatabaseInput, P_INTVEC, (read_numbers<int32_t, true>))
ZB_DBINPUT(ZBfvecDatabaseInput, P_FLOATVEC, (read_numbers<float, false>))
ZB_DBINPUT(ZBdvecDatabaseInput, P_DOUBLEVEC, (read_numbers<double, false>))
ZB_DBINPUT(ZBsparseivecDatabaseInput, P_SPARSEINTVEC, read_sparse)
ZB_DBINPUT(ZBbvecDatabaseInput, P_BITVEC, read_bits)
ZB_DBINPUT(ZBzvecDatabaseInput, P_STRINGVEC, read_strings)
ZB_DBINPUT(ZBucvecDatabaseInput, P_UNICODEVEC, read_unicode)
ZB_DBINPUT(ZBxyvecDatabaseInput, P_XYVEC, read_xy)
ZB_DBINPUT(ZBcolorvecDatabaseInput, P_COLORVEC, read_colors)
ZB_DBINPUT(ZBcolorDatabaseInput, P_COLOR, read_color)
ZB_DBINPUT(ZBdateDatabaseInput, P_DATE, read_date)
ZB_DBINPUT(ZBstructureDatabaseInput, P_STRUCTURE, read_structure)
ZB_DBINPUT(ZBdictionaryDatabaseInput, P_DICTIONARY, read_dictionary<2>)

#undef ZB_DBINPUT

}  // extern "C"

namespace zbin {

ZBPvDatabaseInputFunc builtin_dbinput(int code) {
    switch (code) {
    case P_BOOL: return ZBboolDatabaseInput;
    case P_BYTE: case P_SHORT: case P_INT: return ZBintDatabaseInput;
    case P_INT64: return ZBint64DatabaseInput;
    case P_UINT64: return ZBuint64DatabaseInput;
    case P_BIT: return ZBbitDatabaseInput;
    case P_UNKNOWN: case P_FLOAT: case P_DOUBLE: return ZBdoubleDatabaseInput;
    case P_STRING: case P_URL: case P_XMLSTRING: return ZBstringDatabaseInput;
    case P_SHORTSTRING: return ZBsstringDatabaseInput;
    case P_INTPAIR: return ZBintpairDatabaseInput;
    case P_FLOATPAIR: return ZBfloatpairDatabaseInput;
    case P_IQUAD: return ZBiquadDatabaseInput;
    case P_IDX: return ZBidxDatabaseInput;
    case P_BYTEVEC: return ZBcvecDatabaseInput;
    case P_SHORTVEC: return ZBsvecDatabaseInput;
    case P_INTVEC: return ZBivecDatabaseInput;
    case P_FLOATVEC: return ZBfvecDatabaseInput;
    case P_DOUBLEVEC: case P_TENSOR: return ZBdvecDatabaseInput;
    case P_SPARSEINTVEC: return ZBsparseivecDatabaseInput;
    case P_BITVEC: return ZBbvecDatabaseInput;
    case P_STRINGVEC: return ZBzvecDatabaseInput;
    case P_UNICODEVEC: return ZBucvecDatabaseInput;
    case P_XYVEC: return ZBxyvecDatabaseInput;
    case P_COLORVEC: return ZBcolorvecDatabaseInput;
    case P_COLOR: return ZBcolorDatabaseInput;
    case P_DATE: case P_TIME: case P_DATETIME: return ZBdateDatabaseInput;
    case P_STRUCTURE: case P_SUBSTRUCTURE: return ZBstructureDatabaseInput;
    case P_DICTIONARY: return ZBdictionaryDatabaseInput;
    case P_TYPEDDICTIONARY: return typed_dictionary_member;
    case P_TABLEDATA: return table_member;
    default: return nullptr;
    }
}

}  // namespace zbin
