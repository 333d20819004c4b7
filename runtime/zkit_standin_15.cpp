// Stand-ins for the word decoders of the enumeration strings, used by the atom
// type decoder until the enumeration module (runtime/zkit_string_enum.cpp)
// replaces them.  Positional values, "=N" explicit values, "^" bit sets and
// "@" centred values; -999987 when nothing matches.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "zkit_enum.h"

namespace {

int decode_word(const char *word, const char *e, bool nocase) {
    if (!word || !e || !*word) return ZB_ENUM_NOMATCH;
    bool bits = false, centred = false;
    if (*e == '^') bits = true, e++;
    else if (*e == '@') centred = true, e++;
    int nentries = 1;
    for (const char *q = e; *q; q++)
        if (*q == ':') nentries++;
    size_t wl = strlen(word);
    int pos = 0;
    const char *p = e;
    while (true) {
        const char *end = strchr(p, ':');
        if (!end) end = p + strlen(p);
        int value = bits ? (pos == 0 ? 0 : 1 << (pos - 1)) : centred ? pos - nentries / 2 : pos;
        // An explicit "=N" value ends the entry.
        const char *entry_end = end;
        for (const char *q = p; q < end; q++)
            if (*q == '=' && ((q[1] >= '0' && q[1] <= '9') || (q[1] == '-' && q[2] >= '0' && q[2] <= '9'))) {
                value = atoi(q + 1);
                entry_end = q;
                break;
            }
        const char *n = p;
        while (n < entry_end) {
            const char *ne = n;
            while (ne < entry_end && *ne != ',' && *ne != ';') ne++;
            size_t nl = static_cast<size_t>(ne - n);
            if (nl == wl && (nocase ? strncasecmp(n, word, nl) == 0 : strncmp(n, word, nl) == 0))
                return value;
            n = ne + 1;
        }
        if (!*end) break;
        p = end + 1;
        pos++;
    }
    return ZB_ENUM_NOMATCH;
}

}  // namespace

extern "C" {

int ZBdecodeNocaseEnum(const char *word, const char *enumstring) {
    return decode_word(word, enumstring, true);
}

int ZBdecodeCaseEnum(const char *word, const char *enumstring) {
    return decode_word(word, enumstring, false);
}

}  // extern "C"
