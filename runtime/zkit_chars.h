// Character classes shared by the list, path, editing and codec modules.
//
// The toolkit's whitespace set is blank, tab, newline, carriage return,
// vertical tab, form feed and the Latin-1 no-break space 0xA0; "space class"
// means the locale's isspace().  Both take the byte as unsigned.
#ifndef ZKIT_CHARS_H
#define ZKIT_CHARS_H

#include <ctype.h>
#include <string.h>

namespace zb {

// The default separator set of the splitters and word functions.
inline constexpr const char kWhitespace[] = " \t\n\r\v\f\xA0";

inline bool is_white(int c) {
    unsigned char u = (unsigned char)c;
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\v' ||
           u == '\f' || u == 0xA0;
}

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

// Bounded copy of at most size-1 bytes, always terminated (size > 0).
inline void copy_bounded(char *dst, size_t size, const char *src) {
    if (!dst || size == 0) return;
    size_t n = src ? strlen(src) : 0;
    if (n > size - 1) n = size - 1;
    if (n) memmove(dst, src, n);
    dst[n] = 0;
}

}  // namespace zb

#endif
