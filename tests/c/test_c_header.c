/* The umbrella header compiles as C11 and its functions link from C. */
#include "zorbek.h"

#include <string.h>

int main(void) {
    char *p = (char *)ZBmalloc(16);
    if (!p) return 1;
    memset(p, 'x', 16);
    ZBfree(p);
    if (ZBerror(NULL, 1) != 0) return 2;

    ContextP ctx = ZBcreateContext(1024, 0);
    if (!ctx) return 3;
    char *s = ZBdupString("a", ctx);
    ZBappendStringWord(&s, "b", ' ', ctx);
    if (!s || strcmp(s, "a b") != 0) return 4;
    ZBfreeContext(ctx);

    if (strlazycmp("M_NATOMS", "m natoms") != 0) return 5;
    if (strnonempty(" \t") != 0) return 6;
    return 0;
}
