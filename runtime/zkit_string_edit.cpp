// String editing, quoting and escaping: trimming and in-place edits, quoted
// and escaped output forms, and reading them back.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "runtime/zkit_chars.h"
#include "zkit_core.h"

namespace {

// Value of a simple escape letter, or -1.
int simple_escape(int c) {
    switch (c) {
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return -1;
    }
}

// A character that the byte classification can take.
template <class C>
bool byte_range(C c) {
    if constexpr (sizeof(C) == 1)
        return true;
    else
        return (unsigned long)c < 256;
}

// One escape of either width: p points at the escape character.
template <class C>
long single_escape(const C *p, int *count, bool wide) {
    int n = 1;
    long result;
    C c = p[1];
    if (c == 0) {
        result = '\\';
    } else if (c == '\n') {
        n = 2;
        while (p[n] && byte_range(p[n]) && zb::is_space((int)p[n])) n++;
        result = ' ';
    } else if (simple_escape((int)c) >= 0 && c < 128) {
        n = 2;
        result = simple_escape((int)c);
    } else if (c == 'x') {
        n = 2;
        long v = 0;
        bool any = false;
        while (p[n] && byte_range(p[n]) && zb::hex_value((int)p[n]) >= 0) {
            v = (v * 16 + zb::hex_value((int)p[n])) & (wide ? 0x7FFFFFFF : 0xFF);
            n++;
            any = true;
        }
        result = any ? v : 'x';
    } else if (c >= '0' && c <= '9') {
        n = 1;
        long v = 0;
        while (n < 4 && p[n] >= '0' && p[n] <= '9') v = v * 8 + (p[n++] - '0');
        result = wide ? v : (v & 0xFF);
    } else {
        n = 2;
        result = (long)c;
        if (!wide) result &= 0xFF;
    }
    if (count) *count = n;
    return result;
}

}  // namespace

extern "C" {

int strsinglebs(const char *p, int *count) {
    if (!p || !*p) {
        if (count) *count = 0;
        return 0;
    }
    return (int)single_escape<unsigned char>((const unsigned char *)p, count, false);
}

wchar_t wcssinglebs(const wchar_t *p, int *count) {
    if (!p || !*p) {
        if (count) *count = 0;
        return 0;
    }
    return (wchar_t)single_escape<wchar_t>(p, count, true);
}

char *ZBresolveEscapes(char *s, int escape) {
    if (!s || !escape) return s;
    char esc = (char)escape;
    char *r = s, *w = s;
    while (*r) {
        if (*r != esc) {
            *w++ = *r++;
        } else if (esc == '\'') {
            *w++ = *r++;
            if (*r == '\'') r++;
        } else if (!r[1]) {
            *w++ = *r++;
        } else {
            int n;
            *w++ = (char)single_escape<unsigned char>((const unsigned char *)r, &n, false);
            r += n;
        }
    }
    *w = 0;
    return s;
}

}  // extern "C"
