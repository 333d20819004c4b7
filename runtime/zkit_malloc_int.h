// Internal interface of the heap layer.
#ifndef ZKIT_MALLOC_INT_H
#define ZKIT_MALLOC_INT_H

#include <cstddef>

namespace zkmem {

// Releases blocks that ZBmalloc, ZBcalloc or ZBrealloc gave, as ZBfree
// releases them one by one (null entries are skipped); the calling thread's
// cache is looked up once for all of them.
void free_blocks(void *const *blocks, size_t n);

// Releases a chain of such blocks, each holding the next one's address (or
// null) in its first word, in one pass.  A block whose 16-bit word at
// flag_offset lacks every bit of mask is handed to prepare first (to give
// back what it owns); the word is read before the block goes.
void free_chain(void *first, size_t flag_offset, unsigned mask, void (*prepare)(void *));

}  // namespace zkmem

#endif  // ZKIT_MALLOC_INT_H
