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
#include <cstring>
#include <utility>

#include "objects/zkit_row_image_int.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define ZKIT_WIDE_BLOCK_COPIES 1
#include <immintrin.h>
#endif

namespace zkobj::blockcopy {

inline void plain(void *to, const void *from, size_t bytes) { std::memcpy(to, from, bytes); }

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
constexpr size_t kRun = 512;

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

}  // namespace zkobj::blockcopy

#endif
