// Copies of blocks whose size is known before they are copied: the records
// of an image, the descriptor vectors of an ensemble's template.  The
// routine is picked once for the size (zkobj::block_copy_for, which takes
// it from here) and called for every copy of that size.  Where the
// processor has 32-byte moves, a block of up to 1 KiB is one straight run
// of them, sized for the block (no length tests, no loop), and a larger one
// runs of 512 bytes and then such a run; elsewhere the copy is memcpy.
#ifndef ZKIT_BLOCK_COPY_INT_H
#define ZKIT_BLOCK_COPY_INT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "objects/zkit_row_image_int.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define ZKIT_WIDE_BLOCK_COPIES 1
#include <immintrin.h>
#endif

namespace zkobj::blockcopy {

// The longest block whose routine is one straight run.
inline constexpr size_t kStraight = 1024;

inline void plain(void *to, const void *from, size_t bytes) { std::memcpy(to, from, bytes); }
inline void plain_zero(void *to, size_t bytes) { std::memset(to, 0, bytes); }

// The entry size fill_pairs stores (that of a slot descriptor).
inline constexpr size_t kPairEntry = 176, kPair = 2 * kPairEntry;

#ifdef ZKIT_WIDE_BLOCK_COPIES
// Wide<std::make_index_sequence<W>>::copy copies a block of more than 32 * W
// and at most 32 * (W + 1) bytes: the W windows of 32 bytes from its start,
// then the last 32 bytes (which may cover part of the window before them
// again: the same bytes).
template <class Windows>
struct Wide;
template <size_t... I>
struct Wide<std::index_sequence<I...>> {
    [[gnu::target("avx2")]] static void copy(void *to, const void *from, size_t bytes) {
        auto *d = static_cast<char *>(to);
        const auto *s = static_cast<const char *>(from);
        (_mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32 * I),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32 * I))),
         ...);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + bytes - 32)));
    }
};

// The routines by the number of whole windows before the last 32 bytes: a
// block of n bytes, 32 < n <= kShort, takes entry (n - 1) / 32.
template <size_t... W>
constexpr std::array<BlockCopy, sizeof...(W)> wide_copies(std::index_sequence<W...>) {
    return {&Wide<std::make_index_sequence<W>>::copy...};
}
inline constexpr auto kWide = wide_copies(std::make_index_sequence<32>());
inline constexpr size_t kShort = 32 * kWide.size();
static_assert(kShort == kStraight);
constexpr size_t kRun = 512;

// Zeroes<std::make_index_sequence<W>>::fill stores zeroes over a block of
// the sizes of Wide's copy of the same W, window by window as it copies.
template <class Windows>
struct Zeroes;
template <size_t... I>
struct Zeroes<std::index_sequence<I...>> {
    [[gnu::target("avx2")]] static void fill(void *to, size_t bytes) {
        auto *d = static_cast<char *>(to);
        const __m256i zero = _mm256_setzero_si256();
        (_mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32 * I), zero), ...);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + bytes - 32), zero);
    }
};
template <size_t... W>
constexpr std::array<BlockZero, sizeof...(W)> zero_fills(std::index_sequence<W...>) {
    return {&Zeroes<std::make_index_sequence<W>>::fill...};
}
inline constexpr auto kZeroes = zero_fills(std::make_index_sequence<kWide.size()>());

// Sparse<A, std::make_index_sequence<W>>::copy copies a block as Wide's copy
// of the same W does, for a block whose windows from A on (before its last
// 32 bytes) hold only zeroes: those it stores as zeroes instead of loading
// them.  Records of an image are mostly cells left empty.
constexpr bool loaded(size_t window, size_t copied) { return window < copied; }
template <size_t A, class Windows>
struct Sparse;
template <size_t A, size_t... I>
struct Sparse<A, std::index_sequence<I...>> {
    [[gnu::target("avx2")]] static void copy(void *to, const void *from, size_t bytes) {
        auto *d = static_cast<char *>(to);
        const auto *s = static_cast<const char *>(from);
        const __m256i zero = _mm256_setzero_si256();
        (_mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32 * I),
                             loaded(I, A) ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32 * I))
                                          : zero),
         ...);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + bytes - 32)));
    }
};

// kSparse[W][A] for blocks of up to 32 * kSparseRows bytes (records of
// atoms and bonds; longer blocks are copied whole).
inline constexpr size_t kSparseRows = 17;
template <size_t W, size_t... A>
constexpr std::array<BlockCopy, kSparseRows> sparse_row(std::index_sequence<A...>) {
    std::array<BlockCopy, kSparseRows> row{};
    ((row[A] = &Sparse<A, std::make_index_sequence<W>>::copy), ...);
    return row;
}
template <size_t... W>
constexpr std::array<std::array<BlockCopy, kSparseRows>, sizeof...(W)> sparse_rows(std::index_sequence<W...>) {
    return {sparse_row<W>(std::make_index_sequence<W + 1>())...};
}
inline constexpr auto kSparse = sparse_rows(std::make_index_sequence<kSparseRows>());

// pick_for of a block of 64 to 32 * kSparseRows bytes: the windows before
// the last 32 bytes are looked at from the last one down.  The last of them
// is looked at as the 32 bytes before the last 32 (it and the end of the
// window before it): its store comes first and the last 32 bytes are stored
// over it, so that only the bytes before those matter.
[[gnu::target("avx2")]] inline BlockCopy sparse_pick(const unsigned char *b, size_t bytes) {
    const size_t w = (bytes - 1) / 32;
    const __m256i end = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + bytes - 64));
    if (!_mm256_testz_si256(end, end)) return kSparse[w][w];
    const auto *window = reinterpret_cast<const __m256i *>(b);
    size_t a = w - 1;
    for (; a > 0; a--) {
        const __m256i v = _mm256_loadu_si256(window + a - 1);
        if (!_mm256_testz_si256(v, v)) break;
    }
    return kSparse[w][a];
}

// A block of more than kShort bytes: runs of kRun bytes while more than
// kRun are left, then the rest (1 to kRun bytes) as the short routines copy
// it, or, for at most 32, as the last 32 bytes of the block.
[[gnu::target("avx2")]] inline void wide_long(void *to, const void *from, size_t bytes) {
    auto *d = static_cast<char *>(to);
    const auto *s = static_cast<const char *>(from);
    size_t at = 0;
    for (; bytes - at > kRun; at += kRun) {
#pragma GCC unroll 16
        for (size_t w = 0; w < kRun; w += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + at + w),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at + w)));
    }
    const size_t rest = bytes - at;
    if (rest > 32) {
        kWide[(rest - 1) / 32](d + at, s + at, rest);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + bytes - 32)));
    }
}

// Zeroes over a block of more than kShort bytes, as wide_long copies one:
// runs of kRun bytes, then the rest by the short routines.
[[gnu::target("avx2")]] inline void wide_long_zero(void *to, size_t bytes) {
    auto *d = static_cast<char *>(to);
    const __m256i zero = _mm256_setzero_si256();
    size_t at = 0;
    for (; bytes - at > kRun; at += kRun) {
#pragma GCC unroll 16
        for (size_t w = 0; w < kRun; w += 32) _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + at + w), zero);
    }
    const size_t rest = bytes - at;
    if (rest >= 32)
        kZeroes[(rest - 1) / 32](d + at, rest);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + bytes - 32), zero);
}

// Stores over a block of whole 176-byte entries, all alike: pair holds two
// of them (352 bytes, eleven 32-byte windows), which are held in registers
// and stored window after window, with no load for the block.
// (five windows held in registers, stored one after another from w)
[[gnu::target("avx2")]] inline void store_five(__m256i *w, __m256i v0, __m256i v1, __m256i v2, __m256i v3,
                                               __m256i v4) {
    _mm256_storeu_si256(w, v0);
    _mm256_storeu_si256(w + 1, v1);
    _mm256_storeu_si256(w + 2, v2);
    _mm256_storeu_si256(w + 3, v3);
    _mm256_storeu_si256(w + 4, v4);
}

[[gnu::target("avx2")]] inline void fill_pairs(void *to, const unsigned char *pair, size_t bytes) {
    auto *d = static_cast<char *>(to);
    const auto *p = reinterpret_cast<const __m256i *>(pair);
    const __m256i v0 = _mm256_loadu_si256(p), v1 = _mm256_loadu_si256(p + 1), v2 = _mm256_loadu_si256(p + 2),
                  v3 = _mm256_loadu_si256(p + 3), v4 = _mm256_loadu_si256(p + 4);
    if (bytes >= kPair) {
        const __m256i v5 = _mm256_loadu_si256(p + 5), v6 = _mm256_loadu_si256(p + 6),
                      v7 = _mm256_loadu_si256(p + 7), v8 = _mm256_loadu_si256(p + 8),
                      v9 = _mm256_loadu_si256(p + 9), v10 = _mm256_loadu_si256(p + 10);
        for (; bytes >= kPair; bytes -= kPair, d += kPair) {
            auto *w = reinterpret_cast<__m256i *>(d);
            store_five(w, v0, v1, v2, v3, v4);
            _mm256_storeu_si256(w + 5, v5);
            _mm256_storeu_si256(w + 6, v6);
            _mm256_storeu_si256(w + 7, v7);
            _mm256_storeu_si256(w + 8, v8);
            _mm256_storeu_si256(w + 9, v9);
            _mm256_storeu_si256(w + 10, v10);
        }
    }
    if (bytes) {
        // (one entry left: five windows and its last 32 bytes)
        store_five(reinterpret_cast<__m256i *>(d), v0, v1, v2, v3, v4);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + kPairEntry - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair + kPairEntry - 32)));
    }
}

// Whether the processor (and the system, for their registers) has the
// 32-byte moves.
inline bool has_wide_moves() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif

// The routine for blocks of `bytes` bytes.
inline BlockCopy pick(size_t bytes) {
#ifdef ZKIT_WIDE_BLOCK_COPIES
    if (bytes > 32 && has_wide_moves()) return bytes <= kShort ? kWide[(bytes - 1) / 32] : &wide_long;
#endif
    return &plain;
}

// The routine that stores zeroes over blocks of `bytes` bytes: window by
// window from 32 bytes up to 1 KiB; memset elsewhere.
inline BlockZero pick_zero(size_t bytes) {
#ifdef ZKIT_WIDE_BLOCK_COPIES
    if (bytes >= 32 && bytes <= kShort && has_wide_moves()) return kZeroes[(bytes - 1) / 32];
#endif
    return &plain_zero;
}

// pick_zero, with blocks of more than 1 KiB zeroed in runs of 32-byte
// stores as well (32 bytes or more: a shorter block goes to memset).
inline BlockZero pick_zero_any(size_t bytes) {
#ifdef ZKIT_WIDE_BLOCK_COPIES
    if (bytes > kShort && has_wide_moves()) return &wide_long_zero;
#endif
    return pick_zero(bytes);
}

// The routine for the block of `bytes` bytes at `block` as it holds now,
// for copies of it while it holds that: as pick(bytes), except that a block
// of 64 to 32 * kSparseRows bytes whose windows before its last 32 bytes
// end in windows of zeroes takes the routine that stores those as zeroes.
inline BlockCopy pick_for(const void *block, size_t bytes) {
#ifdef ZKIT_WIDE_BLOCK_COPIES
    if (bytes >= 64 && bytes <= 32 * kSparseRows && has_wide_moves())
        return sparse_pick(static_cast<const unsigned char *>(block), bytes);
#endif
    return pick(bytes);
}

}  // namespace zkobj::blockcopy

#endif
