/* The umbrella header compiles as C11 and its functions link from C. */
#include "zorbek.h"

#include <string.h>

int main(void) {
    char *p = (char *)ZBmalloc(16);
    if (!p) return 1;
    memset(p, 'x', 16);
    ZBfree(p);
    if (ZBerror(NULL, 1) != 0) return 2;
    return 0;
}
