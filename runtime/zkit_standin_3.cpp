// Stand-in for the string hash of the phonetic-key and string-hash module
// (runtime/zkit_string_phonetic.cpp), which replaces it.
#include <ctype.h>
#include <stdint.h>

#include "zkit_core.h"

extern "C" uint32_t strhash(const char *s, int foldcase, int maxlen) {
    if (!s || !*s || maxlen == 0) return 0;
    uint32_t h = 0;
    for (int k = 0; s[k] && (maxlen < 0 || k < maxlen); k++) {
        uint32_t c = (unsigned char)s[k];
        if (foldcase) c = (uint32_t)toupper((int)c);
        if (k < 4)
            h |= c << (8 * k);
        else
            h ^= c << (k % 16);
    }
    return h;
}
