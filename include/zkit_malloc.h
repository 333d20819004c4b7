/*
 * Memory: the heap layer and memory pools.
 *
 * All toolkit memory goes through ZBmalloc, ZBcalloc, ZBrealloc and the
 * NULL-safe ZBfree; the objects of a major object that owns a pool
 * (ContextP) come from that pool through the ZBcontext... functions, which
 * fall back to the heap layer when the pool argument is NULL.  So code that
 * builds objects is written once for both cases, and destroying a major
 * object resets its whole pool instead of freeing the pieces one by one.
 */
#ifndef ZKIT_MALLOC_H
#define ZKIT_MALLOC_H

#include "zkit_api.h"
#include <stddef.h>
#include <stdint.h>

ZB_BEGIN_DECLS

/* ---- heap layer ---------------------------------------------------------
 * Sizes of 0 give a small usable block; failures give NULL. */
ZB_EXPORT void *ZBmalloc(size_t size);
ZB_EXPORT void *ZBcalloc(size_t size);
ZB_EXPORT void *ZBrealloc(void *p, size_t size);
ZB_EXPORT void *ZBfree(void *p);
/* Resizes p and fills the bytes from oldsize up to size with fill; a NULL p
 * gives a new block filled with fill.  NULL on failure (p stays valid). */
ZB_EXPORT void *ZBclearRealloc(void *p, size_t size, size_t oldsize, int fill);

/* ---- memory pools ---------------------------------------------------------
 * A pool is one heap allocation: the pool record followed by a fixed area of
 * poolsize bytes.  The area is cut into blocks, each led by a block header
 * (zkit_context_list); every block is on exactly one of two doubly linked
 * lists, the free list or the allocated list.  Blocks never move and are
 * never merged; a pool never grows.  Allocation is first fit: a free block
 * whose size exceeds the request by at most ZB_CONTEXT_SLACK bytes is taken
 * whole, a larger one gives up its tail (a header and the request, rounded
 * so that block data stay 16-byte aligned).
 * A pool has no lock: its owner's mutex serialises its users. */

/* Header in front of every pool block. */
typedef struct zkit_context_list {
    struct zkit_context_list *next; /* next block on its list */
    struct zkit_context_list *prev; /* previous block on its list */
    size_t alloc_size;              /* data bytes of the block */
    size_t use_size;                /* bytes asked for by the last (re)allocation; 0 when free */
    unsigned char mem[] __attribute__((aligned(16))); /* the data */
} zkit_context_list;
typedef zkit_context_list *ContextListP;

/* A memory pool.  poolfreesize is the sum over free blocks of header plus
 * data, minus one header: what the largest single request could get if all
 * free space were one block. */
typedef struct zkit_context {
    unsigned long flags;          /* stored at creation, not interpreted by the pool */
    size_t poolsize;              /* bytes of the pool area */
    size_t poolfreesize;          /* free bytes (see above) */
    ContextListP freelist_head;   /* free blocks in list order */
    ContextListP freelist_tail;
    ContextListP alloclist_head;  /* blocks in use */
    ContextListP alloclist_tail;
    unsigned char mem[] __attribute__((aligned(16))); /* the pool area */
} zkit_context;
typedef zkit_context *ContextP;

/* Bytes of the block header (32 on 64-bit platforms). */
#define ZB_CONTEXT_HEADER ((size_t)sizeof(zkit_context_list))
/* A free block at most this many bytes larger than a request is taken whole. */
#define ZB_CONTEXT_SLACK ((size_t)32)

ZB_EXPORT ContextP ZBcreateContext(size_t size, unsigned long flags);
ZB_EXPORT void ZBresetContext(ContextP ctx);
ZB_EXPORT void ZBfreeContext(ContextP ctx);

/* Each takes the pool last; a NULL pool means the heap layer. */
ZB_EXPORT void *ZBcontextMalloc(size_t n, ContextP ctx);
ZB_EXPORT void *ZBcontextCalloc(size_t n, ContextP ctx);
ZB_EXPORT void *ZBcontextRealloc(void *p, size_t n, ContextP ctx);
ZB_EXPORT void *ZBcontextClearRealloc(void *p, size_t n, size_t oldsize, int fill, ContextP ctx);
ZB_EXPORT void ZBcontextFree(void *p, ContextP ctx);
ZB_EXPORT void ZBcontextClearFree(void *pp, ContextP ctx); /* pp: address of a pointer; set NULL */

/* List primitives: append at the tail; unlink and clear the block's links. */
ZB_EXPORT void ZBcontextListAppend(ContextListP *head, ContextListP *tail, ContextListP block);
ZB_EXPORT void ZBcontextListRemove(ContextListP *head, ContextListP *tail, ContextListP block);

/* ---- string and data helpers on top of the allocators --------------------
 * All take the pool last (NULL: the heap).  The replace and append functions
 * take the address of the caller's string, update it and return the new
 * string; on exhausted memory they return NULL and leave the old string as
 * it was.  White space of the emptiness tests: " \t\n\r\v\f" and 0xA0. */
ZB_EXPORT char *ZBdupString(const char *s, ContextP ctx);
ZB_EXPORT char *ZBdupStringBytes(const char *s, size_t len, ContextP ctx);
ZB_EXPORT void *ZBdupData(const void *s, size_t len, ContextP ctx);
ZB_EXPORT wchar_t *ZBdupUnicodeString(const wchar_t *ws, ContextP ctx);

ZB_EXPORT char *ZBreplaceString(char **s, const char *t, ContextP ctx);
ZB_EXPORT char *ZBreplaceStringBytes(char **s, const char *t, size_t len, ContextP ctx);
ZB_EXPORT char *ZBreplaceTrimmedStringBytes(char **s, const char *t, size_t len, ContextP ctx);
ZB_EXPORT char *ZBreplaceNullString(char **s, const char *t, ContextP ctx);
ZB_EXPORT char *ZBreplaceNullStringBytes(char **s, const char *t, size_t len, ContextP ctx);
/* buf of *len bytes; returns the buffer (NULL when data is NULL or on failure). */
ZB_EXPORT void *ZBreplaceNullData(void **buf, size_t *len, const void *data, size_t datalen,
                                  ContextP ctx);

ZB_EXPORT char *ZBappendString(char **s, const char *t, ContextP ctx);
ZB_EXPORT char *ZBappendStringBytes(char **s, const char *t, size_t len, ContextP ctx);
ZB_EXPORT char *ZBappendTrimmedStringBytes(char **s, const char *t, size_t len, ContextP ctx);
/* Appends word, with sep in front when s is non-empty and does not already
 * end in sep or one of "{[(". */
ZB_EXPORT char *ZBappendStringWord(char **s, const char *word, int sep, ContextP ctx);
ZB_EXPORT char *ZBappendStringWordBytes(char **s, const char *t, size_t len, int sep,
                                        ContextP ctx);
/* Appends word as one word: a word with white space or a delimiter (or an
 * empty one) is put between the delimiters that quote selects, with
 * backslashes before inner delimiters and backslashes. */
ZB_EXPORT char *ZBappendStringQuotedWord(char **s, const char *word, int sep, int quote,
                                         ContextP ctx);
/* Appends at most maxlen formatted characters; returns the formatter's
 * result, 0 for an empty format, -1 on exhausted memory. */
ZB_EXPORT int ZBappendFormattedString(char **s, size_t maxlen, ContextP ctx, const char *fmt,
                                      ...) ZB_PRINTF(4, 5);
/* Appends len bytes at offset oldlen and a 0 byte; returns the buffer. */
ZB_EXPORT void *ZBappendData(void **buf, size_t oldlen, const void *data, size_t len,
                             ContextP ctx);

/* ---- bit and byte utilities ------------------------------------------------ */
ZB_EXPORT size_t ZBswapBytes(void *buf, size_t n);       /* reverses n bytes; returns n/2 */
ZB_EXPORT int ZBcountBits(uint32_t v);
ZB_EXPORT int ZBcountBits64(uint32_t lo, uint32_t hi);
ZB_EXPORT int ZBlastBitSet(uint32_t v);                  /* 1 + highest set bit, 0 for none */
ZB_EXPORT int ZBlastBitSet64(uint32_t lo, uint32_t hi);
ZB_EXPORT int ZBfirstBitSet64(uint32_t lo, uint32_t hi); /* 1 + lowest set bit, 0 for none */
/* Keeps p on the list of monitored allocations. */
ZB_EXPORT void ZBregisterMemoryReleaseMonitor(void *p);

ZB_END_DECLS

#endif /* ZKIT_MALLOC_H */
