// Internal interface of the heap layer.
#ifndef ZKIT_MALLOC_INT_H
#define ZKIT_MALLOC_INT_H

#include <cstddef>

namespace zkmem {

// Releases blocks that ZBmalloc, ZBcalloc or ZBrealloc gave, as ZBfree
// releases them one by one (null entries are skipped); the calling thread's
// cache is looked up once for all of them.
void free_blocks(void *const *blocks, size_t n);

}  // namespace zkmem

#endif  // ZKIT_MALLOC_INT_H
