// Internal helpers of the StringInput members: the character classes of
// value texts, the numeric constraints of a definition, the count prefix of
// vector texts and the registry binding.
#ifndef ZKIT_INPUT_INT_H
#define ZKIT_INPUT_INT_H

#include <cstdint>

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

// The numeric constraints of a definition on an integer or a floating
// value: 1 when the value passes, else error 369 with the text and 0.
int check_int(PropDefinitionP ps, int64_t v, const char *text, ErrorFuncP ef);
int check_float(PropDefinitionP ps, double v, const char *text, ErrorFuncP ef);

// Set while a Default member reads a text: the readers then do not ask for
// the definition's default (that is what is being decoded, under the
// definition's lock).
extern thread_local bool reading_default;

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

}  // namespace zbin

#endif
