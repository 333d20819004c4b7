/*
 * Memory: the heap layer and memory pools.
 *
 * All toolkit memory goes through ZBmalloc, ZBcalloc, ZBrealloc and the
 * NULL-safe ZBfree; the objects of a major object that owns a pool
 * (ContextP) come from that pool through the ZBcontext... functions, which
 * fall back to the heap layer when the pool argument is NULL.
 */
#ifndef ZKIT_MALLOC_H
#define ZKIT_MALLOC_H

#include <stddef.h>
#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- heap layer ---------------------------------------------------------
 * Sizes of 0 give a small usable block; failures give NULL. */
ZB_EXPORT void *ZBmalloc(size_t size);
ZB_EXPORT void *ZBcalloc(size_t size);
ZB_EXPORT void *ZBrealloc(void *p, size_t size);
ZB_EXPORT void *ZBfree(void *p);

/* ---- memory pools ---------------------------------------------------------
 * (pool records and the ZBcontext... functions) */

/* ---- string and data helpers on top of the allocators -------------------- */

/* ---- bit and byte utilities ------------------------------------------------ */

ZB_END_DECLS

#endif /* ZKIT_MALLOC_H */
