// Generic hash table: chained buckets of a fixed power-of-two count, keyed by
// strings, 4-byte values or fixed-size byte blocks.
#include <stdint.h>
#include <string.h>

#include "zkit_core.h"

namespace {

inline bool string_keys(const zkit_hashtable *t) { return t->nbytes < 0; }

// Bytes one key occupies in a bucket's key array.
inline size_t key_stride(const zkit_hashtable *t) {
    if (t->nbytes < 0) return sizeof(char *);
    if (t->nbytes == 0) return 4;
    return (size_t)t->nbytes;
}

inline unsigned char *key_slot(const zkit_hashtable *t, const HashBucket *b, int i) {
    return b->keys + (size_t)i * key_stride(t);
}

inline const char *string_key(const HashBucket *b, int i) {
    const char *k;
    memcpy(&k, b->keys + (size_t)i * sizeof(char *), sizeof k);
    return k;
}

bool key_equal(const zkit_hashtable *t, const HashBucket *b, int i, const void *key) {
    if (string_keys(t)) {
        const char *k = string_key(b, i);
        if (!k || !key) return k == key;
        return strcmp(k, (const char *)key) == 0;
    }
    if (!key) return false;
    if (t->nbytes == 0) {
        uint32_t a, c;
        memcpy(&a, key_slot(t, b, i), 4);
        memcpy(&c, key, 4);
        return a == c;
    }
    return memcmp(key_slot(t, b, i), key, (size_t)t->nbytes) == 0;
}

int find_in_bucket(const zkit_hashtable *t, const HashBucket *b, const void *key,
                   int from) {
    for (int i = from < 0 ? 0 : from; i < b->nused; i++)
        if (key_equal(t, b, i, key)) return i;
    return -1;
}

// Frees what the table owns of one entry: its string key copy and the
// value and type texts it copied itself.
void release_entry(zkit_hashtable *t, HashBucket *b, int i) {
    if (string_keys(t)) ZBcontextFree((void *)string_key(b, i), t->context);
    HashData *d = &b->vals[i];
    if (d->owned & ZB_HASH_OWNVALUE) ZBcontextFree((void *)d->value, t->context);
    if (d->owned & ZB_HASH_OWNTYPE) ZBcontextFree((void *)d->dtype, t->context);
    d->value = nullptr;
    d->dtype = nullptr;
    d->owned = 0;
}

// Appends an entry; copies the key.  Returns the new entry or NULL.
HashData *append_entry(zkit_hashtable *t, const void *key) {
    HashBucket *b = &t->buckets[ZBhashTableBucket(t, key)];
    size_t stride = key_stride(t);
    if (b->nused >= b->allocated) {
        int n = b->allocated ? 2 * b->allocated : t->startalloc;
        unsigned char *keys =
            (unsigned char *)ZBcontextRealloc(b->keys, (size_t)n * stride, t->context);
        if (!keys) return nullptr;
        b->keys = keys;
        HashData *vals =
            (HashData *)ZBcontextRealloc(b->vals, (size_t)n * sizeof(HashData), t->context);
        if (!vals) return nullptr;  // keys grew; allocated stays, so nothing is lost
        memset(vals + b->allocated, 0, (size_t)(n - b->allocated) * sizeof(HashData));
        b->vals = vals;
        b->allocated = n;
    }
    unsigned char *slot = b->keys + (size_t)b->nused * stride;
    if (string_keys(t)) {
        char *copy = nullptr;
        if (key) {
            copy = ZBdupString((const char *)key, t->context);
            if (!copy) return nullptr;
        }
        memcpy(slot, &copy, sizeof copy);
    } else {
        if (!key) return nullptr;
        memcpy(slot, key, stride);
    }
    HashData *d = &b->vals[b->nused];
    d->value = nullptr;
    d->dtype = nullptr;
    d->owned = 0;
    b->nused++;
    t->nentries++;
    return d;
}

// Removes the entry just appended (after a failed copy of its texts).
void drop_last(zkit_hashtable *t, const void *key) {
    HashBucket *b = &t->buckets[ZBhashTableBucket(t, key)];
    release_entry(t, b, b->nused - 1);
    b->nused--;
    t->nentries--;
}

bool copy_text(const char *src, const char **dst, ContextP ctx) {
    if (!src) {
        *dst = nullptr;
        return true;
    }
    *dst = ZBdupString(src, ctx);
    return *dst != nullptr;
}

// Adds an entry that owns copies of value and type text.
int add_copies(zkit_hashtable *t, const void *key, const char *value, const char *dtype) {
    HashData *d = append_entry(t, key);
    if (!d) return 0;
    const char *v;
    if (!copy_text(value, &v, t->context)) {
        drop_last(t, key);
        return 0;
    }
    d->value = v;
    d->owned |= ZB_HASH_OWNVALUE;
    if (!copy_text(dtype, &d->dtype, t->context)) {
        drop_last(t, key);
        return 0;
    }
    d->owned |= ZB_HASH_OWNTYPE;
    t->valueisalloc = 1;
    return 1;
}

// Replaces one owned-or-borrowed text slot by a copy of text.
bool replace_text(const char **slot, int *owned, int bit, const char *text, ContextP ctx) {
    if (*slot == text && (*owned & bit)) return true;
    if (*owned & bit) {
        char *s = (char *)*slot;
        if (!ZBreplaceString(&s, text, ctx) && text) return false;
        *slot = s;
        return true;
    }
    // A borrowed text is never written to: the entry takes a fresh copy.
    const char *copy;
    if (!copy_text(text, &copy, ctx)) return false;
    *slot = copy;
    *owned |= bit;
    return true;
}

}  // namespace

extern "C" {

HashTableP ZBcreateHashTable(int nbuckets, int nbytes, int nexpected, HashFunc hashfunc,
                             ContextP ctx) {
    unsigned n = (unsigned)nbuckets & 0xFFFFu;
    if (n < 4) n = 4;
    unsigned p = 4;
    while (p * 2 <= n) p *= 2;
    size_t bytes = sizeof(zkit_hashtable) + (size_t)p * sizeof(HashBucket);
    zkit_hashtable *t = (zkit_hashtable *)ZBcontextCalloc(bytes, ctx);
    if (!t) return nullptr;
    memset(t, 0, bytes);
    t->nbuckets = (int)p;
    t->nbytes = nbytes < 0 ? -1 : nbytes;
    long start = nexpected > 0 ? 2L * nexpected / (long)p : 0;
    t->startalloc = start < 5 ? 5 : (start > (1 << 20) ? (1 << 20) : (int)start);
    t->hashfunc = hashfunc;
    t->valueisalloc = 0;
    t->nentries = 0;
    t->context = ctx;
    return t;
}

int ZBfreeHashTable(HashTableP t) {
    if (!t) return 0;
    for (int i = 0; i < t->nbuckets; i++) {
        HashBucket *b = &t->buckets[i];
        for (int j = 0; j < b->nused; j++) release_entry(t, b, j);
        ZBcontextFree(b->keys, t->context);
        ZBcontextFree(b->vals, t->context);
    }
    ZBcontextFree(t, t->context);
    return 1;
}

unsigned int ZBcomputeHash(HashTableP t, const void *key) {
    if (!t) return 0;
    if (t->hashfunc) return t->hashfunc(key) & 0xFFFFu;
    if (t->nbytes < 0) {
        if (!key) return 0xFFFFu;
        return strhash((const char *)key, 0, 65536) & 0xFFFFu;
    }
    if (!key) return 0;
    unsigned b = *(const unsigned char *)key;
    if (t->nbytes <= 1) return b;
    unsigned h = b + 256u * b;
    for (int i = 2; i < t->nbytes; i++) h ^= b << (i - 1);
    return h & 0xFFFFu;
}

unsigned int ZBhashTableBucket(HashTableP t, const void *key) {
    if (!t) return 0;
    return ZBcomputeHash(t, key) & (unsigned)(t->nbuckets - 1);
}

int ZBhashTableAdd(HashTableP t, const void *key, const void *value, const char *dtype) {
    if (!t) return 0;
    HashData *d = append_entry(t, key);
    if (!d) return 0;
    d->value = value;
    d->dtype = dtype;
    return 1;
}

const void *ZBhashTableFind(HashTableP t, const void *key, int *bucket, int *index) {
    if (bucket) *bucket = -1;
    if (index) *index = -1;
    if (!t) return nullptr;
    int bi = (int)ZBhashTableBucket(t, key);
    const HashBucket *b = &t->buckets[bi];
    int i = find_in_bucket(t, b, key, 0);
    if (i < 0) return nullptr;
    if (bucket) *bucket = bi;
    if (index) *index = i;
    return b->vals[i].value;
}

const void *ZBhashTableFindNext(HashTableP t, const void *key, int bucket, int *index) {
    if (!t || !index || bucket < 0 || bucket >= t->nbuckets || *index < 0) {
        if (index) *index = -1;
        return nullptr;
    }
    const HashBucket *b = &t->buckets[bucket];
    int i = find_in_bucket(t, b, key, *index + 1);
    *index = i;
    return i < 0 ? nullptr : b->vals[i].value;
}

int ZBhashTableDelete(HashTableP t, const void *key) {
    if (!t) return 0;
    HashBucket *b = &t->buckets[ZBhashTableBucket(t, key)];
    int i = find_in_bucket(t, b, key, 0);
    if (i < 0) return 0;
    release_entry(t, b, i);
    size_t stride = key_stride(t);
    int later = b->nused - i - 1;
    if (later > 0) {
        memmove(b->keys + (size_t)i * stride, b->keys + (size_t)(i + 1) * stride,
                (size_t)later * stride);
        memmove(&b->vals[i], &b->vals[i + 1], (size_t)later * sizeof(HashData));
    }
    b->nused--;
    memset(&b->vals[b->nused], 0, sizeof(HashData));
    t->nentries--;
    return 1;
}

int ZBhashTableReplaceString(HashTableP t, const void *key, const char *value,
                             const char *dtype) {
    if (!t) return 0;
    t->valueisalloc = 1;
    int bi, i;
    if (!ZBhashTableFind(t, key, &bi, &i) && i < 0) return add_copies(t, key, value, dtype);
    HashData *d = &t->buckets[bi].vals[i];
    const char *v = (const char *)d->value;
    if (!replace_text(&v, &d->owned, ZB_HASH_OWNVALUE, value, t->context)) return 0;
    d->value = v;
    if (!replace_text(&d->dtype, &d->owned, ZB_HASH_OWNTYPE, dtype, t->context)) return 0;
    return 1;
}

int ZBhashTableAddNewString(HashTableP t, const void *key, const char *value,
                            const char *dtype) {
    if (!t) return 0;
    int i;
    ZBhashTableFind(t, key, nullptr, &i);
    if (i >= 0) return 0;
    return add_copies(t, key, value, dtype);
}

}  // extern "C"
