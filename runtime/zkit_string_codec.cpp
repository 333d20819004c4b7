// URL, data-URI, UTF-8, formula, HTML and RTF encoders and decoders.
#include <stdlib.h>
#include <string.h>

#include "runtime/zkit_chars.h"
#include "zkit_core.h"

extern "C" {

char *strhtmlcpy(char *dst, size_t size, const char *text) {
    if (!dst || size == 0) return dst;
    size_t n = 0;
    if (text) {
        for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
            if (*p == '\r') continue;
            const char *ent = nullptr;
            if (*p == ' ' || *p == '\t')
                ent = "&nbsp;";
            else if (*p == '\n')
                ent = "<BR>";
            else
                ent = ZBgetHTMLEntity(*p, 0);
            if (!ent) {
                if (n + 1 > size - 1) break;
                dst[n++] = (char)*p;
                continue;
            }
            size_t el = strlen(ent);
            if (n + el > size - 1) break;  // an entity is written whole or not at all
            memcpy(dst + n, ent, el);
            n += el;
        }
    }
    dst[n] = 0;
    return dst;
}

}  // extern "C"
