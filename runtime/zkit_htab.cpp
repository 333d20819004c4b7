// Generic hash table: chained buckets of a fixed power-of-two count, keyed by
// strings, 4-byte values or fixed-size byte blocks.
#include <stdint.h>
#include <string.h>

#include "zkit_core.h"
#include "runtime/zkit_slots_int.h"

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

// ---- key index ----------------------------------------------------------
// A table on the heap without a hash function of its own is allocated with
// a tail behind its buckets that holds a hash index of its keys: for every
// distinct key the bucket and place of its first entry and how many entries
// have it, and for every entry the slot of the index that names it (-1 when
// an earlier entry has its key).  It is made once the table has kIndexFrom
// entries and kept by every call that adds or removes entries, so that a key
// is found as fast among 100,000 entries as among ten, while the buckets,
// their order and every entry's place stay as they are.  Lookups only read
// it; without memory for it the buckets are walked as before.  A table in a
// pool has no index: a pool never grows, and its room stays the table's.

constexpr long kIndexFrom = 32;

struct KeySlot {
    uint32_t hash;
    int bucket;  // -1: empty
    int pos;     // place of the key's first entry in the bucket
    int count;   // entries of the bucket with this key
    bool vacant() const { return bucket < 0; }
    static KeySlot empty() { return {0, -1, 0, 0}; }
};

struct KeyIndex {
    uint32_t cap;  // a power of two
    long used;
    KeySlot *slots;
    int **slotof;  // per bucket, per allocated entry
};

struct TableTail {
    KeyIndex *ix;
    long retry;  // entries at which a failed index is tried again
};

size_t tail_offset(int nbuckets) {
    size_t n = sizeof(zkit_hashtable) + (size_t)nbuckets * sizeof(HashBucket);
    return (n + alignof(TableTail) - 1) / alignof(TableTail) * alignof(TableTail);
}

inline bool may_index(const zkit_hashtable *t) { return !t->context && !t->hashfunc; }

inline TableTail *tail_of(const zkit_hashtable *t) {
    if (t->context) return nullptr;
    return reinterpret_cast<TableTail *>((unsigned char *)const_cast<zkit_hashtable *>(t) +
                                         tail_offset(t->nbuckets));
}

inline KeyIndex *index_of(const zkit_hashtable *t) {
    if (!may_index(t)) return nullptr;
    return tail_of(t)->ix;
}

// The key of entry i as a key argument: the text, or the bytes.
inline const void *entry_key(const zkit_hashtable *t, const HashBucket *b, int i) {
    return string_keys(t) ? (const void *)string_key(b, i) : (const void *)key_slot(t, b, i);
}

uint32_t index_hash(const zkit_hashtable *t, const void *key) {
    if (!key) return 0x9E3779B9u;
    if (string_keys(t)) return fnvhash32(key, (long)strlen((const char *)key));
    return fnvhash32(key, (long)key_stride(t));
}

// The slot of key, or else the empty slot where it goes.
KeySlot *probe(const zkit_hashtable *t, const KeyIndex *ix, uint32_t h, const void *key) {
    return zkit::probe_slots(ix->slots, ix->cap, h, [&](const KeySlot &s) {
        return key_equal(t, &t->buckets[s.bucket], s.pos, key);
    });
}

inline int slot_number(const KeyIndex *ix, const KeySlot *s) { return (int)(s - ix->slots); }

void drop_index(zkit_hashtable *t) {
    TableTail *tail = may_index(t) ? tail_of(t) : nullptr;
    KeyIndex *ix = tail ? tail->ix : nullptr;
    if (!ix) return;
    if (ix->slotof)
        for (int b = 0; b < t->nbuckets; b++) ZBfree(ix->slotof[b]);
    ZBfree(ix->slotof);
    ZBfree(ix->slots);
    ZBfree(ix);
    tail->ix = nullptr;
    tail->retry = 2 * t->nentries;
}

// Room for `want` keys at a load of at most one half.
bool index_room(KeyIndex *ix, long want) {
    return zkit::slot_room(ix->slots, ix->cap, want, 1u << 28, nullptr,
                           [&](const KeySlot &s, uint32_t i) { ix->slotof[s.bucket][s.pos] = (int)i; });
}

// Takes entry pos of bucket b into the index.
bool index_entry(zkit_hashtable *t, KeyIndex *ix, int b, int pos) {
    if (!index_room(ix, ix->used + 1)) return false;
    const void *key = entry_key(t, &t->buckets[b], pos);
    const uint32_t h = index_hash(t, key);
    KeySlot *s = probe(t, ix, h, key);
    if (s->bucket >= 0) {
        s->count++;
        ix->slotof[b][pos] = -1;
        return true;
    }
    *s = {h, b, pos, 1};
    ix->used++;
    ix->slotof[b][pos] = slot_number(ix, s);
    return true;
}

// Room in the index for the entries bucket b has allocated.
bool slotof_room(KeyIndex *ix, int b, int allocated) {
    if (allocated <= 0) return true;
    int *p = (int *)ZBrealloc(ix->slotof[b], (size_t)allocated * sizeof(int));
    if (!p) return false;
    ix->slotof[b] = p;
    return true;
}

void build_index(zkit_hashtable *t) {
    TableTail *tail = tail_of(t);
    KeyIndex *ix = (KeyIndex *)ZBcalloc(sizeof(KeyIndex));
    if (!ix) {
        tail->retry = 2 * t->nentries;
        return;
    }
    tail->ix = ix;
    ix->slotof = (int **)ZBcalloc((size_t)t->nbuckets * sizeof(int *));
    bool ok = ix->slotof && index_room(ix, t->nentries + 1);
    for (int b = 0; ok && b < t->nbuckets; b++) {
        const HashBucket *bk = &t->buckets[b];
        ok = slotof_room(ix, b, bk->allocated);
        for (int i = 0; ok && i < bk->nused; i++) ok = index_entry(t, ix, b, i);
    }
    if (!ok) drop_index(t);
}

// Keeps the index after entry pos of bucket b was appended; makes it once
// the table is large enough.
void note_added(zkit_hashtable *t, int b, int pos) {
    if (!may_index(t)) return;
    KeyIndex *ix = tail_of(t)->ix;
    if (!ix) {
        if (t->nentries >= kIndexFrom && t->nentries >= tail_of(t)->retry) build_index(t);
        return;
    }
    if (!index_entry(t, ix, b, pos)) drop_index(t);
}

// Keeps the index's room for the entries of bucket b, which has grown.
void note_grown(zkit_hashtable *t, int b) {
    KeyIndex *ix = index_of(t);
    if (ix && !slotof_room(ix, b, t->buckets[b].allocated)) drop_index(t);
}

// Takes entry i of bucket b out of the index before the entry goes and the
// later entries of the bucket move down one place.
void note_removing(zkit_hashtable *t, int b, int i) {
    KeyIndex *ix = index_of(t);
    if (!ix) return;
    HashBucket *bk = &t->buckets[b];
    int *of = ix->slotof[b];
    const void *key = entry_key(t, bk, i);
    if (of[i] < 0) {
        probe(t, ix, index_hash(t, key), key)->count--;  // a later entry of its key
    } else if (ix->slots[of[i]].count > 1) {
        KeySlot *s = &ix->slots[of[i]];
        int j = find_in_bucket(t, bk, key, i + 1);
        if (j < 0) {
            drop_index(t);
            return;
        }
        s->pos = j;
        s->count--;
        of[j] = of[i];
    } else {
        // Linear probing: later slots of the run move up into the gap.
        const uint32_t mask = ix->cap - 1;
        uint32_t gap = (uint32_t)of[i];
        for (uint32_t j = (gap + 1) & mask; !ix->slots[j].vacant(); j = (j + 1) & mask) {
            const uint32_t home = ix->slots[j].hash & mask;
            if (((j - home) & mask) >= ((j - gap) & mask)) {
                ix->slots[gap] = ix->slots[j];
                ix->slotof[ix->slots[gap].bucket][ix->slots[gap].pos] = (int)gap;
                gap = j;
            }
        }
        ix->slots[gap] = KeySlot::empty();
        ix->used--;
    }
    for (int j = i + 1; j < bk->nused; j++)
        if (of[j] >= 0) ix->slots[of[j]].pos--;
    memmove(of + i, of + i + 1, (size_t)(bk->nused - i - 1) * sizeof(int));
}

// The first entry of key: its bucket and place, or false.
bool find_first(const zkit_hashtable *t, const void *key, int *bucket, int *index) {
    if (const KeyIndex *ix = index_of(t)) {
        if (!key && !string_keys(t)) return false;
        const KeySlot *s = probe(t, ix, index_hash(t, key), key);
        if (s->bucket < 0) return false;
        *bucket = s->bucket;
        *index = s->pos;
        return true;
    }
    int bi = (int)ZBhashTableBucket(const_cast<zkit_hashtable *>(t), key);
    int i = find_in_bucket(t, &t->buckets[bi], key, 0);
    if (i < 0) return false;
    *bucket = bi;
    *index = i;
    return true;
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
        note_grown(t, (int)(b - t->buckets));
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
    note_added(t, (int)(b - t->buckets), b->nused - 1);
    return d;
}

// Removes the entry just appended (after a failed copy of its texts).
void drop_last(zkit_hashtable *t, const void *key) {
    int bi = (int)ZBhashTableBucket(t, key);
    HashBucket *b = &t->buckets[bi];
    note_removing(t, bi, b->nused - 1);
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
    size_t bytes = ctx ? sizeof(zkit_hashtable) + (size_t)p * sizeof(HashBucket)
                       : tail_offset((int)p) + sizeof(TableTail);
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
    drop_index(t);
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
    int bi, i;
    if (!find_first(t, key, &bi, &i)) return nullptr;
    if (bucket) *bucket = bi;
    if (index) *index = i;
    return t->buckets[bi].vals[i].value;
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
    int bi, i;
    if (!find_first(t, key, &bi, &i)) return 0;
    HashBucket *b = &t->buckets[bi];
    note_removing(t, bi, i);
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
