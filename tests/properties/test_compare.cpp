// Value comparison under comparison modes: the numeric modes handed to the
// type comparisons, and types without a comparison.
#include <gtest/gtest.h>

#include <cstdint>

#include "zorbek.h"

namespace {

// Bits of the first mode word, combined with OR. kSwap reverses the sign of the result, as the 1
// against 2 rows show, and still does so together with kUnique.
constexpr uint32_t kAbs = 0x2, kPrecision = 0x4, kApproximate = 0x8, kBitset = 0x800,
                   kBitunset = 0x1000, kUnique = 0x2000, kAlternative = 0x8000,
                   kSubstring = 0x20000, kSwap = 0x80000000u;
constexpr uint32_t kBitcount = 0x1;  // in the second mode word

// Starts from pv_null so that whatever the assignment does not cover has a known content. The
// member written must be the one the compared type reads.
PropValue i32(int32_t v) {
    PropValue p = pv_null;
    p.l = v;
    return p;
}
PropValue i64(int64_t v) {
    PropValue p = pv_null;
    p.ll = v;
    return p;
}
PropValue dbl(double v) {
    PropValue p = pv_null;
    p.d = v;
    return p;
}

// Near 1 a float step is about 1.2e-7, so a gap of 5e-7 would survive a cast; P_FLOAT giving 0
// means a tolerance. The int64 rows use values above 32 bits: 2^40 and 2^41 have equal low halves,
// so a truncated comparison would return 0.
TEST(CompareModes, TableOfCases) {
    struct Row {
        PropValue a, b;
        int type;
        uint32_t mode, submode;
        // Number of decimals under kPrecision. With 2, 1.2349 rounds to 1.23 and equals 1.234, but
        // 1.236 rounds to 1.24 and gives -1.
        int64_t aux1;
        // The sign of a against b. For kBitset, 7 contains the bits of 3, giving 1, and the
        // reverse gives -1; adding kAlternative asks for any shared bit, so 6 and 3 match through
        // bit 2.
        int want;
    } rows[] = {
        // plain numbers
        {dbl(1.0), dbl(1.0 + 5e-7), P_FLOAT, 0, 0, 0, 0},
        {dbl(1.0), dbl(1.0 + 5e-7), P_DOUBLE, 0, 0, 0, -1},
        {dbl(1.0 + 5e-7), dbl(1.0), P_DOUBLE, 0, 0, 0, 1},
        {dbl(1.0), dbl(1.0 + 5e-7), P_UNKNOWN, 0, 0, 0, 0},
        {i32(1), i32(2), P_INT, kSwap, 0, 0, 1},
        {i32(1), i32(2), P_INT, kSwap | kUnique, 0, 0, 1},
        {i32(-5), i32(3), P_INT, kAbs, 0, 0, 1},
        {i32(-5), i32(3), P_BYTE, 0, 0, 0, -1},
        {i64(int64_t{1} << 40), i64((int64_t{1} << 40) + 1), P_INT64, 0, 0, 0, -1},
        {i64(int64_t{1} << 40), i64(int64_t{1} << 41), P_INT64, 0, 0, 0, -1},
        {i64(-(int64_t{1} << 41)), i64(int64_t{1} << 40), P_INT64, kAbs, 0, 0, 1},
        {i32(1), i32(1), -1, 0, 0, 0, -1},
        // integer modes
        {i32(7), i32(3), P_INT, kBitset, 0, 0, 1},
        {i32(3), i32(7), P_INT, kBitset, 0, 0, -1},
        {i32(5), i32(5), P_INT, kBitset, 0, 0, 0},
        {i32(4), i32(3), P_INT, kBitset | kAlternative, 0, 0, -1},
        {i32(6), i32(3), P_INT, kBitset | kAlternative, 0, 0, 0},
        {i32(-1), i32(0), P_INT, kBitunset, 0, 0, 0},
        {i32(1), i32(2), P_INT, kBitunset, 0, 0, -1},
        {i32(-1), i32(3), P_INT, 0, kBitcount, 0, 1},  // 64 against 2 bits
        {i32(6), i32(3), P_INT, kSubstring, 0, 0, 1},  // bits in common
        {i64(int64_t{7} << 40), i64(int64_t{3} << 40), P_INT64, kBitset, 0, 0, 1},
        {i64(int64_t{3} << 40), i64(int64_t{7} << 40), P_INT64, kBitset, 0, 0, -1},
        // double modes
        {dbl(1.0), dbl(1.0 + 1e-13), P_DOUBLE, kPrecision, 0, 0, 0},
        {dbl(1.234), dbl(1.2349), P_DOUBLE, kPrecision, 0, 2, 0},
        {dbl(1.234), dbl(1.236), P_DOUBLE, kPrecision, 0, 2, -1},
        {dbl(2.4), dbl(1.6), P_DOUBLE, kApproximate, 0, 0, 0},
        {dbl(2.6), dbl(1.4), P_FLOAT, kApproximate, 0, 0, 1},
        {dbl(-2.6), dbl(1.4), P_FLOAT, kApproximate | kAbs, 0, 0, 1},
        {dbl(-3.0), dbl(2.0), P_DOUBLE, kAbs, 0, 0, 1},
        {dbl(-3.0), dbl(2.0), P_DOUBLE, 0, 0, 0, -1},
    };
    for (const Row &r : rows) {
        // The rows are const and the call gets plain pointers, so it works on copies.
        PropValue a = r.a, b = r.b;
        EXPECT_EQ(ZBcomparePropValues(&a, &b, r.type, r.mode, r.submode, r.aux1, 0, nullptr), r.want)
            << "type " << r.type << " mode " << std::hex << r.mode << " submode " << r.submode;
    }
}

TEST(CompareModes, TypesWithoutAComparisonGiveZero) {
    // The network data type has no operations at all.
    ASSERT_EQ(pvtab[P_NETWORKDATA].comparison, nullptr);
    // The values differ, so the 0 comes from the missing comparison and not from equality. kSwap
    // leaves it at 0.
    PropValue a = i32(1), b = i32(2);
    EXPECT_EQ(ZBcomparePropValues(&a, &b, P_NETWORKDATA, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(ZBcomparePropValues(&a, &b, P_NETWORKDATA, kSwap, 0, 0, 0, nullptr), 0);
}

}  // namespace
