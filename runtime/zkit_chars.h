// Character classes shared by the list, path, editing and codec modules, on
// top of the string modules' whitespace set (blank, tab, newline, carriage
// return, vertical tab, form feed and 0xA0); "space class" means the
// locale's isspace().  Bytes are taken as unsigned.
#ifndef ZKIT_CHARS_H
#define ZKIT_CHARS_H

#include <ctype.h>
#include <string.h>

#include "runtime/zkit_string_internal.h"

namespace zb {

// The default separator set of the splitters and word functions.
inline constexpr const char kWhitespace[] = " \t\n\r\v\f\xA0";

inline bool is_white(int c) { return zkit::is_ws((char)c); }

inline bool is_space(int c) { return isspace((unsigned char)c) != 0; }

// Membership of c in a separator set; a NULL set means the whitespace set.
// The terminating NUL is never a member.
inline bool in_set(int c, const char *set) {
    unsigned char u = (unsigned char)c;
    if (u == 0) return false;
    if (!set) return is_white(u);
    return strchr(set, u) != nullptr;
}

inline bool is_blank_text(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!is_white(*s)) return false;
    return true;
}

inline int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace zb

#endif
