// Copies of blocks by the routine picked for their size (or for what they
// hold): every size gives exactly the source's bytes in exactly the block,
// whatever the alignment of either side, from the short blocks of one
// straight run to the long ones of several runs and a rest.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "objects/zkit_block_copy_int.h"

namespace {

constexpr size_t kMargin = 64;
constexpr unsigned char kGuard = 0xA5;

// The byte at position i of a source: no two neighbouring windows of 32
// bytes alike, never the guard.
unsigned char source_byte(size_t i) {
    const auto b = static_cast<unsigned char>((i * 131u + (i >> 8) * 7u + 3u) & 0xFFu);
    return b == kGuard ? 0x5A : b;
}

}  // namespace

TEST(BlockCopy, EverySizeComesOutWholeAndAlone) {
    // every size up to past two runs of the long copy, then the sizes
    // around further multiples of the run (rests of 0, 1, 32 and 33 bytes)
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 3 * zkobj::blockcopy::kRun + 80; n++) sizes.push_back(n);
    for (size_t runs : {4u, 7u, 8u, 11u, 12u})
        for (size_t rest : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 480u, 511u})
            sizes.push_back(runs * zkobj::blockcopy::kRun + rest);
    const size_t aligns[][2] = {{0, 0}, {1, 0}, {0, 7}, {8, 16}, {16, 8}, {31, 33}};
    const size_t most = 12 * zkobj::blockcopy::kRun + 512;
    std::vector<unsigned char> from(most + 2 * kMargin), to(most + 2 * kMargin);
    for (size_t i = 0; i < from.size(); i++) from[i] = source_byte(i);
    for (size_t n : sizes) {
        const zkobj::BlockCopy copy = zkobj::blockcopy::pick(n);
        ASSERT_NE(copy, nullptr) << n;
        for (const auto &a : aligns) {
            std::fill(to.begin(), to.end(), kGuard);
            copy(to.data() + kMargin + a[0], from.data() + kMargin + a[1], n);
            size_t wrong = 0, first = 0;
            for (size_t i = 0; i < to.size(); i++) {
                const bool inside = i >= kMargin + a[0] && i < kMargin + a[0] + n;
                const unsigned char want = inside ? from[i - a[0] + a[1]] : kGuard;
                if (to[i] != want && !wrong++) first = i;
            }
            EXPECT_EQ(wrong, 0u) << "size " << n << " to+" << a[0] << " from+" << a[1] << ": first wrong byte "
                                 << first;
        }
    }
}

#ifdef ZKIT_WIDE_BLOCK_COPIES
// Where the processor has 32-byte moves, every block past 32 bytes is copied
// by them (the sizes above reach each of the routines), the short ones by
// memcpy.
TEST(BlockCopy, WideMovesPastOneWindow) {
    if (!zkobj::blockcopy::has_wide_moves()) GTEST_SKIP() << "no 32-byte moves on this processor";
    for (size_t n : {0u, 1u, 31u, 32u}) EXPECT_EQ(zkobj::blockcopy::pick(n), &zkobj::blockcopy::plain) << n;
    for (size_t n = 33; n <= zkobj::blockcopy::kShort; n++)
        EXPECT_EQ(zkobj::blockcopy::pick(n), zkobj::blockcopy::kWide[(n - 1) / 32]) << n;
    for (size_t n : {zkobj::blockcopy::kShort + 1, size_t{4224}, size_t{5632}})
        EXPECT_EQ(zkobj::blockcopy::pick(n), &zkobj::blockcopy::wide_long) << n;
    for (size_t n = 33; n <= zkobj::blockcopy::kShort; n++)
        EXPECT_EQ(zkobj::blockcopy::pick_zero(n), zkobj::blockcopy::kZeroes[(n - 1) / 32]) << n;
}
#endif

// The routine picked for a block as it holds (records of an image: mostly
// zeroes) copies that block whole: blocks of zeroes with bytes set at the
// start only, at the end only, on both sides of where the last 32 bytes
// start, and at random, for every size the pick looks at and past it.
TEST(BlockCopy, BlocksAsTheyHoldComeOutWhole) {
    std::mt19937 rng(11);
    std::vector<unsigned char> from(1100), to(1100 + 2 * kMargin);
    for (size_t n = 1; n <= 32 * 18 + 40; n++) {
        std::vector<std::vector<size_t>> patterns = {{}, {0}, {n - 1}, {n / 2}};
        for (size_t back = 1; back <= 40 && back <= n; back++) patterns.push_back({n - back});
        for (size_t w = 0; w < n; w += 32) patterns.push_back({w, n - 1});
        for (int k = 0; k < 6; k++) {
            std::vector<size_t> at;
            for (size_t j = rng() % 4; j > 0; j--) at.push_back(rng() % n);
            patterns.push_back(at);
        }
        for (const std::vector<size_t> &set : patterns) {
            std::fill(from.begin(), from.end(), 0);
            for (size_t p : set) from[p] = static_cast<unsigned char>(1 + rng() % 255);
            const zkobj::BlockCopy copy = zkobj::blockcopy::pick_for(from.data(), n);
            ASSERT_NE(copy, nullptr) << n;
            std::fill(to.begin(), to.end(), kGuard);
            copy(to.data() + kMargin, from.data(), n);
            size_t wrong = 0, first = 0;
            for (size_t i = 0; i < to.size(); i++) {
                const bool inside = i >= kMargin && i < kMargin + n;
                const unsigned char want = inside ? from[i - kMargin] : kGuard;
                if (to[i] != want && !wrong++) first = i;
            }
            std::string where;
            for (size_t p : set) where += " " + std::to_string(p);
            EXPECT_EQ(wrong, 0u) << "size " << n << ", bytes set at" << where << ": first wrong byte " << first;
        }
    }
}

// Zeroes n bytes at +align past the margin of a guarded buffer and expects
// exactly those bytes cleared.
static void expect_zeroed(std::vector<unsigned char> &to, zkobj::BlockZero zero, size_t n, size_t align) {
    std::fill(to.begin(), to.end(), kGuard);
    zero(to.data() + kMargin + align, n);
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < to.size(); i++) {
        const bool inside = i >= kMargin + align && i < kMargin + align + n;
        if (to[i] != (inside ? 0 : kGuard) && !wrong++) first = i;
    }
    EXPECT_EQ(wrong, 0u) << "size " << n << " at +" << align << ": first wrong byte " << first;
}

// The zero stores picked for a size clear exactly the block, at any
// alignment, for every size.
TEST(BlockCopy, ZeroesOverExactlyTheBlock) {
    std::vector<unsigned char> to(1100 + 2 * kMargin);
    for (size_t n = 0; n <= 1100; n++) {
        const zkobj::BlockZero zero = zkobj::blockcopy::pick_zero(n);
        ASSERT_NE(zero, nullptr) << n;
        for (size_t align : {0u, 1u, 8u, 13u}) {
            expect_zeroed(to, zero, n, align);
        }
    }
}

#ifdef ZKIT_WIDE_BLOCK_COPIES
// The long zero stores clear exactly the block past 1 KiB too, for rests of
// every kind after the runs, at any alignment.
TEST(BlockCopy, LongZeroesOverExactlyTheBlock) {
    if (!zkobj::blockcopy::has_wide_moves()) GTEST_SKIP() << "no 32-byte moves on this processor";
    std::vector<size_t> sizes;
    for (size_t runs : {2u, 3u, 8u, 11u})
        for (size_t rest : {0u, 1u, 31u, 32u, 33u, 64u, 176u, 511u, 512u})
            sizes.push_back(runs * zkobj::blockcopy::kRun + rest);
    sizes.push_back(zkobj::blockcopy::kShort + 1);
    std::vector<unsigned char> to(12 * zkobj::blockcopy::kRun + 2 * kMargin + 16);
    for (size_t n : sizes) {
        const zkobj::BlockZero zero = zkobj::blockcopy::pick_zero_any(n);
        if (n > zkobj::blockcopy::kShort) {
            EXPECT_EQ(zero, &zkobj::blockcopy::wide_long_zero) << n;
        }
        for (size_t align : {0u, 1u, 8u, 13u}) {
            expect_zeroed(to, zero, n, align);
        }
    }
    for (size_t n : {32u, 33u, 1024u}) EXPECT_EQ(zkobj::blockcopy::pick_zero_any(n), zkobj::blockcopy::pick_zero(n)) << n;
}

// The entries stored from a pair are the entry, whole, once for each entry
// of the block and nothing past it: every count of entries from none to
// past several pairs, at any alignment.
TEST(BlockCopy, PairsFillWholeEntriesOnly) {
    if (!zkobj::blockcopy::has_wide_moves()) GTEST_SKIP() << "no 32-byte moves on this processor";
    constexpr size_t kEntry = zkobj::blockcopy::kPairEntry;
    unsigned char pair[zkobj::blockcopy::kPair];
    for (size_t i = 0; i < kEntry; i++) pair[i] = pair[i + kEntry] = source_byte(i);
    std::vector<unsigned char> to(12 * kEntry + 2 * kMargin);
    for (size_t count = 0; count <= 11; count++)
        for (size_t align : {0u, 1u, 8u, 16u, 31u}) {
            std::fill(to.begin(), to.end(), kGuard);
            zkobj::blockcopy::fill_pairs(to.data() + kMargin + align, pair, count * kEntry);
            size_t wrong = 0, first = 0;
            for (size_t i = 0; i < to.size(); i++) {
                const size_t at = i - kMargin - align;
                const bool inside = i >= kMargin + align && at < count * kEntry;
                if (to[i] != (inside ? source_byte(at % kEntry) : kGuard) && !wrong++) first = i;
            }
            EXPECT_EQ(wrong, 0u) << count << " entries at +" << align << ": first wrong byte " << first;
        }
}
#endif
