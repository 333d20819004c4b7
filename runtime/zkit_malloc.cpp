// Memory: the heap layer under every toolkit allocation.
#include "zkit_malloc.h"

#include <cstdlib>

extern "C" {

void *ZBmalloc(size_t size) {
    void *p = std::malloc(size);
    if (!p && size == 0) p = std::malloc(4);
    return p;
}

void *ZBcalloc(size_t size) {
    void *p = std::calloc(1, size);
    if (!p && size == 0) p = std::calloc(1, 4);
    return p;
}

void *ZBrealloc(void *p, size_t size) {
    if (!p) return ZBmalloc(size);
    return std::realloc(p, size);
}

void *ZBfree(void *p) {
    if (p) std::free(p);
    return p;
}

}  // extern "C"
