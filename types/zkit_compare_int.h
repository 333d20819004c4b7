// Comparison flags and bit counting shared by the value types' Comparison
// operations (internal).
#ifndef ZKIT_COMPARE_INT_H
#define ZKIT_COMPARE_INT_H

#include <cmath>
#include <cstdint>

#include "zorbek.h"

namespace zbcmp {

// Low word of the comparison flags.
constexpr uint32_t kIgnorecase = 0x1, kAbs = 0x2, kPrecision = 0x4, kApproximate = 0x8,
                   kAnyelement = 0x10, kTrim = 0x20, kIgnoreWhitespace = 0x40,
                   kIgnoreDashes = 0x80, kGlob = 0x100, kRegexp = 0x200, kBitset = 0x800,
                   kBitunset = 0x1000, kUnique = 0x2000, kAlternative = 0x8000,
                   kTanimoto = 0x10000, kSubstring = 0x20000, kExtended = 0x40000,
                   kPrepared = 0x80000, kMissedelement = 0x100000, kUsenumbers = 0x200000,
                   kAsnumber = 0x400000, kTversky = 0x800000, kDictionary = 0x1000000,
                   kCorrelation = 0x2000000, kVectorrange = 0x4000000, kIgnorezero = 0x8000000,
                   kEuclid = 0x10000000, kOverlap = 0x20000000, kSwaproles = 0x80000000u;
// High word.
constexpr uint32_t kBitcountHi = 0x1, kCosineHi = 0x10, kDiceHi = 0x20, kForbesHi = 0x40,
                   kHammanHi = 0x80, kKulczynskiHi = 0x100, kPearsonHi = 0x200,
                   kRusselRaoHi = 0x400, kSimpsonHi = 0x800, kYuleHi = 0x1000, kLeftHi = 0x2000,
                   kRightHi = 0x4000, kLikeHi = 0x8000;
// The association coefficients of bit vectors, cosine to Yule.
constexpr uint32_t kCoefficientsHi = 0x1ff0;

constexpr int kE_HASHISY = 266;

// The bit counts of all 16-bit numbers: two look-ups count a 32-bit word.
struct BitTable16 {
    uint32_t v[65536];
};
extern const BitTable16 btable16;

inline int popcount32(uint32_t w) {
    return static_cast<int>(btable16.v[w & 0xffff] + btable16.v[w >> 16]);
}
inline int popcount64(uint64_t w) {
    return popcount32(static_cast<uint32_t>(w)) + popcount32(static_cast<uint32_t>(w >> 32));
}

// Two doubles in order, equal within eps: a NaN orders after every number
// and equals another NaN, and equal values (infinities among them, whose
// difference is no number) are equal, so that a comparison and its swap
// always have opposite signs and a sort with it stays defined.
inline int32_t order_doubles(double a, double b, double eps) {
    if (a == b) return 0;
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : na ? 1 : -1;
    if (std::fabs(a - b) < eps) return 0;
    return a < b ? -1 : 1;
}

// Two doubles equal when identical or within 1e-5 relative to the second,
// in ascending order or (descending) the larger first; a NaN after every
// number either way (order_doubles).
inline int32_t relative_order(double x, double y, bool descending = false) {
    if (x == y || std::isnan(x) || std::isnan(y)) return order_doubles(x, y, 0);
    if (y != 0 && std::fabs((x - y) / y) < 1e-5) return 0;
    return (x < y) != descending ? -1 : 1;
}

// The Comparison operation of a built-in value type, or NULL.
ZBPvComparisonFunc builtin_comparison(int code);

}  // namespace zbcmp

#endif
