// Internal helpers of the StringInput members: the character classes of
// value texts, the numeric constraints of a definition, the count prefix of
// vector texts and the registry binding.
#ifndef ZKIT_INPUT_INT_H
#define ZKIT_INPUT_INT_H

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_types_internal.h"

namespace zbin {

// The separators: white space, comma, colon and semicolon.
inline bool is_sep(unsigned char c) { return zb_isblank_char(c) || c == ',' || c == ':' || c == ';'; }
inline const char *skip_seps(const char *s) {
    while (is_sep(static_cast<unsigned char>(*s))) s++;
    return s;
}
inline const char *skip_white(const char *s) {
    while (zb_isblank_char(static_cast<unsigned char>(*s))) s++;
    return s;
}

// Element separators of numeric vectors: white space but vertical tab and
// 0xA0, comma, colon, semicolon and the brackets.
inline bool is_elem_sep(unsigned char c) {
    switch (c) {
    case ' ': case '\t': case '\r': case '\f': case '\n': case ',': case ':': case ';':
    case '(': case ')': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}
inline const char *skip_elem_seps(const char *s) {
    while (is_elem_sep(static_cast<unsigned char>(*s))) s++;
    return s;
}

// A whole number held to 32 bits: past them it saturates at the limit.
inline int32_t saturate32(long long v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// The common decimal element without the C library: an optional "-", then
// up to 18 digits not starting with 0.  false leaves the other forms (octal,
// hexadecimal, "+", long numbers) to strtoll, which reads them the same way.
inline bool read_decimal(const char **pp, long long *v) {
    const char *p = *pp;
    const bool neg = *p == '-';
    if (neg) p++;
    if (*p < '1' || *p > '9') return false;
    long long n = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits == 18) return false;
        n = n * 10 + (*p - '0');
    }
    *v = neg ? -n : n;
    *pp = p;
    return true;
}

// The number of words of a text, split where Sep holds.
template <bool (*Sep)(unsigned char)>
inline uint64_t count_words(const char *s) {
    uint64_t n = 0;
    for (;;) {
        while (Sep(static_cast<unsigned char>(*s))) s++;
        if (!*s) return n;
        n++;
        while (*s && !Sep(static_cast<unsigned char>(*s))) s++;
    }
}

// A double at p as strtod reads it, in a text that ends at end: the
// decimal forms without the C library (locale-free, the same value), the
// others ("+", hexadecimal, out of range) by strtod.  is_sep tells where a
// number may end.  The end of the number, or NULL when none is there.
template <typename Sep>
inline const char *scan_double(const char *p, const char *end, double *v, Sep is_sep) {
    const auto r = std::from_chars(p, end, *v);
    if (r.ec == std::errc() && (r.ptr == end || is_sep(static_cast<unsigned char>(*r.ptr))))
        return r.ptr;
    char *e = nullptr;
    *v = zkit::c_strtod(p, &e);
    return e == p ? nullptr : e;
}

// The numeric constraints of a definition on an integer or a floating
// value: 1 when the value passes, else error 369 with the text and 0.
int check_int(PropDefinitionP ps, int64_t v, const char *text, ErrorFuncP ef);
int check_float(PropDefinitionP ps, double v, const char *text, ErrorFuncP ef);

// Set while a Default member reads a text: the readers then do not ask for
// the definition's default (that is what is being decoded, under the
// definition's lock).
extern constinit thread_local bool reading_default;

// The values read inside a value (compound fields, choice alternatives)
// of the calling thread: a definition may hold itself, so a text can nest
// as deep as it is long.  Past kMaxNesting the member refuses the text
// rather than read it down the stack.
extern constinit thread_local int nesting;
constexpr int kMaxNesting = 256;
struct NestedRead {
    const bool ok = ++nesting <= kMaxNesting;
    ~NestedRead() { --nesting; }
    NestedRead() = default;
    NestedRead(const NestedRead &) = delete;
    NestedRead &operator=(const NestedRead &) = delete;
};

// The largest vector the readers build: 16,777,215 elements or bytes.
constexpr uint64_t kMaxElements = 0xFFFFFF;

// The count prefix of a vector text ("3:1 2 3"): true with the count and
// the text after the first colon when the text begins with a digit and holds
// a colon.
bool count_prefix(const char *text, uint64_t *count, const char **rest);

// The StringInput and Default members of a built-in value type, or NULL.
ZBPvStringInputFunc builtin_input(int code);
ZBPvDefaultFunc builtin_default(int code);
// The Cast member of a built-in value type, or NULL.
ZBPvCastFunc builtin_cast(int code);
// A structure text decoded with the structure decoder flags, where a
// handle text is structure text too: for texts from outside the process,
// which must never reach one of its objects.
int read_structure_text(const char *text, ContextP ctx, ErrorFuncP ef, PropValueP out);

// The DatabaseInput member of a built-in value type, or NULL.
ZBPvDatabaseInputFunc builtin_dbinput(int code);

}  // namespace zbin

#endif
