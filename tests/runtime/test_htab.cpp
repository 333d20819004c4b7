// Generic hash table: bucket counts, key kinds, repeated keys, ownership.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// 70000 is 0x11170; its low 16 bits are 4464, and the next lower power of two is 4096. A request
// of -1 has all 16 bits set and gives 32768, and small requests are raised to 4.
TEST(HashTable, BucketCountIsLow16BitsRoundedDownToPowerOfTwo) {
    struct Case {
        int asked, expected;
    } cases[] = {{100, 64}, {0, 4}, {3, 4}, {4, 4}, {70000, 4096}, {65535, 32768},
                 {-1, 32768}};
    for (const Case &c : cases) {
        HashTableP t = ZBcreateHashTable(c.asked, -1, 10, nullptr, nullptr);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->nbuckets, c.expected) << c.asked;
        EXPECT_EQ(t->valueisalloc, 0);
        ZBfreeHashTable(t);
    }
    // Freeing a null table is allowed and returns 0, while freeing a real one returns 1.
    EXPECT_EQ(ZBfreeHashTable(nullptr), 0);
}

TEST(HashTable, StartAllocFollowsExpectedEntries) {
    HashTableP t = ZBcreateHashTable(16, -1, 100, nullptr, nullptr);
    EXPECT_EQ(t->startalloc, 12);  // 2 * 100 / 16
    ZBfreeHashTable(t);
    // Here 2 * 10 / 16 is 1 in whole numbers, so the lower limit of 5 applies.
    t = ZBcreateHashTable(16, -1, 10, nullptr, nullptr);
    EXPECT_EQ(t->startalloc, 5);
    ZBfreeHashTable(t);
}

TEST(HashTable, FourByteKeysSharingABucketAreToldApart) {
    // The second argument selects the kind of key: 0 for 4-byte values, -1 for strings, and a
    // positive number for blocks of that many bytes.
    HashTableP t = ZBcreateHashTable(64, 0, 10, nullptr, nullptr);
    int32_t one = 1, big = 257, other = 2;
    // Checked first because the rest proves something only if 1 and 257 really share a bucket.
    EXPECT_EQ(ZBhashTableBucket(t, &one), ZBhashTableBucket(t, &big));
    static const char a[] = "one", b[] = "two-five-seven";
    ASSERT_EQ(ZBhashTableAdd(t, &one, a, nullptr), 1);
    ASSERT_EQ(ZBhashTableAdd(t, &big, b, nullptr), 1);
    int bucket, index;
    // The result is the caller's own pointer, since a plain add stores the value without copying
    // it. The index is the place within the bucket, in the order of the adds.
    EXPECT_EQ(ZBhashTableFind(t, &big, &bucket, &index), b);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(ZBhashTableFind(t, &one, nullptr, &index), a);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ZBhashTableFind(t, &other, &bucket, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(t->nentries, 2);
    ZBfreeHashTable(t);
}

TEST(HashTable, BlockKeysHashByTheirFirstByte) {
    HashTableP t = ZBcreateHashTable(4096, 3, 10, nullptr, nullptr);
    // In numbers: 7 + 1792 is 0x707, and XOR with 14 gives 0x709. The differing second and third
    // bytes have no influence, so both keys get this hash.
    unsigned char k1[3] = {7, 1, 2}, k2[3] = {7, 9, 9};
    // b + 256 b, then XOR b << 1 for the third byte
    EXPECT_EQ(ZBcomputeHash(t, k1), (7u + 256u * 7u) ^ (7u << 1));
    EXPECT_EQ(ZBcomputeHash(t, k1), ZBcomputeHash(t, k2));
    ZBhashTableAdd(t, k1, "k1", nullptr);
    ZBhashTableAdd(t, k2, "k2", nullptr);
    // Both keys lie in one bucket, so finding "k2" needs a comparison of all three bytes.
    EXPECT_STREQ((const char *)ZBhashTableFind(t, k2, nullptr, nullptr), "k2");
    ZBfreeHashTable(t);
}

TEST(HashTable, StringKeysHashWithStrhashAndNullKeyIsFFFF) {
    HashTableP t = ZBcreateHashTable(64, -1, 10, nullptr, nullptr);
    // The first character, 0x61, forms the low byte and the second, 0x62, the high one. Of this,
    // 64 buckets use the low six bits, which gives bucket 33.
    EXPECT_EQ(ZBcomputeHash(t, "ab"), 0x6261u);
    EXPECT_EQ(ZBcomputeHash(t, nullptr), 0xFFFFu);
    EXPECT_EQ(ZBhashTableBucket(t, "ab"), 0x6261u & 63u);
    ZBfreeHashTable(t);
}

TEST(HashTable, RepeatedKeyFindGivesFirstThenFindNext) {
    HashTableP t = ZBcreateHashTable(8, -1, 10, nullptr, nullptr);
    static const char first[] = "first", second[] = "second";
    std::string key = "dup";
    ZBhashTableAdd(t, key.c_str(), first, nullptr);
    ZBhashTableAdd(t, "other", "x", nullptr);
    ZBhashTableAdd(t, key.c_str(), second, nullptr);
    key = "changed";  // the table keeps its own copy of string keys
    int bucket, index;
    EXPECT_EQ(ZBhashTableFind(t, "dup", &bucket, &index), first);
    // FindNext takes the bucket and index of the last hit and searches on from there, writing the
    // new place back to index. Both must therefore come from a find of the same key.
    EXPECT_EQ(ZBhashTableFindNext(t, "dup", bucket, &index), second);
    EXPECT_EQ(ZBhashTableFindNext(t, "dup", bucket, &index), nullptr);
    EXPECT_EQ(index, -1);
    // Delete removes one entry, the first with this key, so the next find gives the second. Once
    // the key has no entry left, it returns 0.
    EXPECT_EQ(ZBhashTableDelete(t, "dup"), 1);
    EXPECT_EQ(ZBhashTableFind(t, "dup", &bucket, &index), second);
    EXPECT_EQ(ZBhashTableDelete(t, "dup"), 1);
    EXPECT_EQ(ZBhashTableDelete(t, "dup"), 0);
    EXPECT_EQ(t->nentries, 1);
    ZBfreeHashTable(t);
}

TEST(HashTable, BucketsGrowPastTheirFirstAllocation) {
    // With 200 entries in 4 buckets, at least one bucket has to hold 50 or more.
    HashTableP t = ZBcreateHashTable(4, -1, 0, nullptr, nullptr);
    static int values[200];
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(ZBhashTableAdd(t, std::to_string(i).c_str(), &values[i], nullptr), 1);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(ZBhashTableFind(t, std::to_string(i).c_str(), nullptr, nullptr), &values[i]);
    EXPECT_EQ(t->nentries, 200);
    ZBfreeHashTable(t);
}

TEST(HashTable, AddNewStringCopiesAndRefusesPresentKey) {
    HashTableP t = ZBcreateHashTable(16, -1, 10, nullptr, nullptr);
    char value[] = "v1", type[] = "int";
    EXPECT_EQ(ZBhashTableAddNewString(t, "k", value, type), 1);
    EXPECT_EQ(t->valueisalloc, 1);
    // Changing the caller's buffers after the add shows that the table made copies of both the
    // value and the type.
    value[0] = 'X';
    type[0] = 'X';
    int bucket, index;
    EXPECT_STREQ((const char *)ZBhashTableFind(t, "k", &bucket, &index), "v1");
    EXPECT_STREQ(t->buckets[bucket].vals[index].dtype, "int");
    // A key that is present is refused with 0 and its value stays "v1". To overwrite it, a caller
    // has to use the replace call.
    EXPECT_EQ(ZBhashTableAddNewString(t, "k", "v2", nullptr), 0);
    EXPECT_STREQ((const char *)ZBhashTableFind(t, "k", nullptr, nullptr), "v1");
    EXPECT_EQ(t->nentries, 1);
    EXPECT_EQ(ZBhashTableAddNewString(t, "n", "v", nullptr), 1);
    ZBhashTableFind(t, "n", &bucket, &index);
    EXPECT_EQ(t->buckets[bucket].vals[index].dtype, nullptr);
    ZBfreeHashTable(t);
}

// Ownership is per entry: values stored by ZBhashTableAdd stay the caller's
// even after the table has copied values of its own (the sanitizer build
// catches an invalid free or a leak here).
TEST(HashTable, BorrowedEntriesSurviveOwnedOnes) {
    HashTableP t = ZBcreateHashTable(16, -1, 10, nullptr, nullptr);
    static const char borrowed[] = "borrowed";
    static const char btype[] = "static type";
    // An owned entry goes in first, so the borrowed ones are added to a table that already has
    // copies to free.
    ASSERT_EQ(ZBhashTableReplaceString(t, "owned", "copy", "T"), 1);
    ASSERT_EQ(ZBhashTableAdd(t, "lent", borrowed, btype), 1);
    ASSERT_EQ(ZBhashTableAdd(t, "lent2", borrowed, nullptr), 1);
    // Replacing a borrowed entry gives it copies; the caller's text is unchanged.
    ASSERT_EQ(ZBhashTableReplaceString(t, "lent", "new value", "new type"), 1);
    EXPECT_STREQ(borrowed, "borrowed");
    int bucket, index;
    EXPECT_STREQ((const char *)ZBhashTableFind(t, "lent", &bucket, &index), "new value");
    EXPECT_STREQ(t->buckets[bucket].vals[index].dtype, "new type");
    // Replacing an owned entry in place, shorter and much longer.
    ASSERT_EQ(ZBhashTableReplaceString(t, "owned", "c", nullptr), 1);
    EXPECT_STREQ((const char *)ZBhashTableFind(t, "owned", nullptr, nullptr), "c");
    std::string longer(500, 'z');
    ASSERT_EQ(ZBhashTableReplaceString(t, "owned", longer.c_str(), "T2"), 1);
    EXPECT_EQ(std::string((const char *)ZBhashTableFind(t, "owned", nullptr, nullptr)), longer);
    // Deleting frees owned value and type texts, and leaves borrowed ones alone.
    EXPECT_EQ(ZBhashTableDelete(t, "owned"), 1);
    EXPECT_EQ(ZBhashTableDelete(t, "lent2"), 1);
    // The entry "lent" is still in the table and now holds copies, so this call has to free its
    // value and type.
    EXPECT_EQ(ZBfreeHashTable(t), 1);
}

// Thousands of adds, repeated keys, replacements, refused adds and deletes
// (first entries of repeated keys, entries in the middle of long buckets,
// at the end every entry): the table answers as a walk of its buckets
// would, bucket for bucket and place for place, with string, 4-byte and
// NULL keys.
TEST(HashTable, LargeTablesAnswerAsAWalkWould) {
    struct Entry {
        uint32_t k;
        bool null;
        std::string value;
    };
    for (int nbytes : {-1, 0}) {
        HashTableP t = ZBcreateHashTable(4, nbytes, 20, nullptr, nullptr);
        ASSERT_NE(t, nullptr);
        // One vector for each of the 4 buckets, kept in the table's own order, so that places can
        // be compared as well as values.
        std::vector<std::vector<Entry>> model(4);
        // A deque does not move its elements when it grows at the end, so the pointers lent to the
        // table stay valid. In a vector, short strings would change their address.
        std::deque<std::string> lent;  // values the table borrows
        // The start value is fixed, so each run performs the same sequence and a failure can be
        // repeated.
        uint32_t x = 12345;
        auto next = [&](uint32_t n) {
            x = x * 1103515245u + 12345u;
            // The low 8 bits are dropped because in a generator of this kind they repeat after
            // short periods.
            return (x >> 8) % n;
        };
        std::string text;
        uint32_t word = 0;
        auto key = [&](uint32_t k, bool null) -> const void * {
            if (null) return nullptr;
            text = "key-" + std::to_string(k);
            // Multiplication by an odd number is one-to-one in 32 bits, so different k give
            // different keys, spread over the whole range.
            word = k * 2654435761u;
            // The pointer leads into text or word, which the next call of key overwrites, so it
            // has to be used before then.
            return nbytes < 0 ? static_cast<const void *>(text.c_str()) : &word;
        };
        auto bucket_of = [&](uint32_t k, bool null) {
            // The table itself names the bucket, so the model needs no hash function of its own.
            return static_cast<size_t>(ZBhashTableBucket(t, key(k, null)));
        };
        auto walk = [&](uint32_t k, bool null, size_t from = 0) {
            const std::vector<Entry> &b = model[bucket_of(k, null)];
            for (size_t i = from; i < b.size(); i++)
                if (b[i].null == null && (null || b[i].k == k)) return static_cast<int>(i);
            return -1;
        };
        auto check = [&](uint32_t k, bool null) {
            // -2 is neither a valid place nor the -1 for "not found", so an output that was never
            // written is noticed.
            int bucket = -2, index = -2;
            const int mi = walk(k, null);
            const void *v = ZBhashTableFind(t, key(k, null), &bucket, &index);
            ASSERT_EQ(index, mi) << k << " " << null;
            if (mi < 0) return;
            const size_t mb = bucket_of(k, null);
            ASSERT_EQ(bucket, static_cast<int>(mb));
            // Follows the table and the model in step through all entries of the key. When the
            // model has no further entry, the table must give null and -1.
            for (int i = mi; i >= 0; i = walk(k, null, static_cast<size_t>(i) + 1)) {
                ASSERT_EQ(index, i);
                ASSERT_EQ(std::string(static_cast<const char *>(v)), model[mb][static_cast<size_t>(i)].value);
                v = ZBhashTableFindNext(t, key(k, null), bucket, &index);
            }
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(index, -1);
        };
        for (int round = 0; round < 12000; round++) {
            const uint32_t k = next(3000);
            const bool null = nbytes < 0 && next(300) == 0;
            const uint32_t op = next(10);
            // The place is taken from the model before the operation and decides which return
            // value is expected from the table.
            const int mi = walk(k, null);
            std::vector<Entry> &b = model[bucket_of(k, null)];
            const std::string value = "v" + std::to_string(round);
            if (op < 4) {
                ASSERT_EQ(ZBhashTableReplaceString(t, key(k, null), value.c_str(), nullptr), 1);
                if (mi < 0)
                    b.push_back({k, null, value});
                else
                    b[static_cast<size_t>(mi)].value = value;
            } else if (op < 6) {
                ASSERT_EQ(ZBhashTableAddNewString(t, key(k, null), value.c_str(), "T"), mi < 0 ? 1 : 0);
                if (mi < 0) b.push_back({k, null, value});
            } else if (op < 8) {
                lent.push_back(value);
                ASSERT_EQ(ZBhashTableAdd(t, key(k, null), lent.back().c_str(), nullptr), 1);
                b.push_back({k, null, value});
            } else {
                ASSERT_EQ(ZBhashTableDelete(t, key(k, null)), mi >= 0 ? 1 : 0);
                // erase moves the later entries down by one place. The table has to keep the same
                // order after a delete, or the next comparison of indexes fails.
                if (mi >= 0) b.erase(b.begin() + mi);
            }
            check(k, null);
            // Every 997 rounds, each seventh key is checked too, which would show damage to
            // entries that the operation should not have touched.
            if (round % 997 == 0)
                for (uint32_t c = 0; c < 3000; c += 7) check(c, false);
        }
        long n = 0;
        for (size_t bi = 0; bi < 4; bi++) {
            ASSERT_EQ(t->buckets[bi].nused, static_cast<int>(model[bi].size()));
            n += t->buckets[bi].nused;
        }
        EXPECT_EQ(t->nentries, n);
        for (uint32_t c = 0; c < 3000; c++) check(c, false);
        check(0, true);
        // every entry deleted, a key's entries from the first
        for (uint32_t c = 0; c < 3000; c++)
            for (int mi = walk(c, false); mi >= 0; mi = walk(c, false)) {
                ASSERT_EQ(ZBhashTableDelete(t, key(c, false)), 1);
                model[bucket_of(c, false)].erase(model[bucket_of(c, false)].begin() + mi);
                if (c % 50 == 0) check(c, false);
            }
        // The condition does the deleting; it returns 0 once no entry with a null key is left.
        while (ZBhashTableDelete(t, nullptr)) {
        }
        EXPECT_EQ(t->nentries, 0);
        for (uint32_t c = 0; c < 3000; c += 3) check(c, false);
        ZBfreeHashTable(t);
    }
}

TEST(HashTable, CustomHashFunctionUsesLow16Bits) {
    HashTableP t = ZBcreateHashTable(
        16, -1, 10, [](const void *) -> unsigned { return 0x12345u; }, nullptr);
    // Of 0x12345 the low 16 bits, 0x2345, are kept, and 16 buckets use the last four of them,
    // which gives bucket 5.
    EXPECT_EQ(ZBcomputeHash(t, "anything"), 0x2345u);
    EXPECT_EQ(ZBhashTableBucket(t, "x"), 0x5u);
    ZBfreeHashTable(t);
}

// A table in a memory pool keeps all of its memory there, the copies of
// keys, values and type texts included.
TEST(HashTable, LivesInAMemoryPool) {
    ContextP ctx = ZBcreateContext(64 * 1024, 0);
    ASSERT_NE(ctx, nullptr);
    const size_t free_before = ctx->poolfreesize;
    HashTableP t = ZBcreateHashTable(16, -1, 20, nullptr, ctx);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->context, ctx);
    auto in_pool = [&](const void *p) {
        const unsigned char *c = static_cast<const unsigned char *>(p);
        // The end of the pool is exclusive: mem + poolsize is the first address outside.
        return c >= ctx->mem && c < ctx->mem + ctx->poolsize;
    };
    EXPECT_TRUE(in_pool(t));
    ASSERT_EQ(ZBhashTableAddNewString(t, "key", "value", "type"), 1);
    ASSERT_EQ(ZBhashTableReplaceString(t, "key2", "v2", nullptr), 1);
    int bucket, index;
    const void *v = ZBhashTableFind(t, "key", &bucket, &index);
    EXPECT_TRUE(in_pool(v));
    EXPECT_TRUE(in_pool(t->buckets[bucket].vals[index].dtype));
    EXPECT_TRUE(in_pool(t->buckets[bucket].vals));
    EXPECT_LT(ctx->poolfreesize, free_before);
    EXPECT_EQ(ZBhashTableDelete(t, "key"), 1);
    EXPECT_EQ(ZBfreeHashTable(t), 1);
    // An empty allocation list shows that the table returned each block singly. The context is
    // freed afterwards, since the table lay inside its pool.
    EXPECT_EQ(ctx->alloclist_head, nullptr);  // everything went back to the pool
    ZBfreeContext(ctx);
}

}  // namespace
