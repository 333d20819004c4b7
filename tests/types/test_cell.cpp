// The value cell: size, member placement, the null cell and the records
// held in it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "zorbek.h"

// Members share their starting address, so a pointer to the cell is also a pointer to the member
// in use. A member that outgrows 16 bytes changes the size of every cell and fails the first
// check.
TEST(ValueCell, SixteenBytesWithEveryMemberAtOffsetZero) {
    EXPECT_EQ(sizeof(PropValue), 16u);
    EXPECT_EQ(offsetof(PropValue, l), 0u);
    EXPECT_EQ(offsetof(PropValue, ll), 0u);
    EXPECT_EQ(offsetof(PropValue, u), 0u);
    EXPECT_EQ(offsetof(PropValue, h), 0u);
    EXPECT_EQ(offsetof(PropValue, d), 0u);
    EXPECT_EQ(offsetof(PropValue, S), 0u);
    EXPECT_EQ(offsetof(PropValue, x), 0u);
    EXPECT_EQ(offsetof(PropValue, uc), 0u);
    EXPECT_EQ(offsetof(PropValue, ix), 0u);
    EXPECT_EQ(offsetof(PropValue, ip), 0u);
    EXPECT_EQ(offsetof(PropValue, iq), 0u);
    EXPECT_EQ(offsetof(PropValue, fp), 0u);
    EXPECT_EQ(offsetof(PropValue, ss), 0u);
    EXPECT_EQ(offsetof(PropValue, tsp), 0u);
    EXPECT_EQ(offsetof(PropValue, ifp), 0u);
    EXPECT_EQ(offsetof(PropValue, m), 0u);
    EXPECT_EQ(offsetof(PropValue, b), 0u);
    EXPECT_EQ(offsetof(PropValue, bv), 0u);
    EXPECT_EQ(offsetof(PropValue, zv), 0u);
    EXPECT_EQ(offsetof(PropValue, chv), 0u);
    EXPECT_EQ(offsetof(PropValue, qi), 0u);
    EXPECT_EQ(offsetof(PropValue, ch), 0u);
    EXPECT_EQ(offsetof(PropValue, color), 0u);
    EXPECT_EQ(offsetof(PropValue, f), 0u);
    EXPECT_EQ(offsetof(PropValue, c), 0u);
    EXPECT_EQ(offsetof(PropValue, tr), 0u);
    EXPECT_EQ(offsetof(PropValue, tx), 0u);
    EXPECT_EQ(offsetof(PropValue, ep), 0u);
    EXPECT_EQ(offsetof(PropValue, di), 0u);
    EXPECT_EQ(offsetof(PropValue, pcp), 0u);
    // Every record fits in the cell.
    EXPECT_LE(sizeof(TimeSpec), sizeof(PropValue));
    // These sizes are exact, not upper limits: a short string is eight characters with no room set
    // aside for a terminator.
    EXPECT_EQ(sizeof(ShortString), 8u);
    EXPECT_EQ(sizeof(Idx), 8u);
    EXPECT_EQ(sizeof(IQuad), 8u);
}

TEST(ValueCell, NullCellIsAllZeroAndReadsAsEveryEmptyValue) {
    unsigned char zero[sizeof(PropValue)] = {};
    // Compares the raw bytes, so bytes that a smaller member would not show are checked as well.
    EXPECT_EQ(std::memcmp(&pv_null, zero, sizeof zero), 0);
    PropValue c;
    // Fills the cell with a nonzero pattern first, so that any byte the assignment fails to
    // overwrite shows up in the reads below.
    std::memset(&c, 0x5a, sizeof c);
    c = pv_null;
    EXPECT_EQ(c.l, 0);
    EXPECT_EQ(c.ll, 0);
    EXPECT_EQ(c.d, 0.0);
    EXPECT_EQ(c.S.s, nullptr);
    EXPECT_EQ(ZB_STRLEN(c.S), 0u);
    EXPECT_EQ(c.uc.ws, nullptr);
    EXPECT_EQ(c.bv.size, 0u);
    EXPECT_EQ(c.bv.elements, nullptr);
    EXPECT_EQ(c.zv.size, 0u);
    EXPECT_EQ(c.b.data, nullptr);
    EXPECT_EQ(c.ep, nullptr);
    EXPECT_EQ(c.di, nullptr);
    EXPECT_EQ(c.ch.cdata, nullptr);  // the empty choice
    EXPECT_EQ(c.c.fdata, nullptr);
    EXPECT_EQ(c.tsp.ti, 0);
    EXPECT_EQ(c.tsp.tz, 0);
    EXPECT_EQ(c.ss.s[0], '\0');
}

TEST(ValueCell, LengthWordKeepsBorrowMarkApartFromLength) {
    // The length takes the low 24 bits of the word: 2^24 - 1 = 16777215. No text is needed, since
    // just the length word is examined.
    ZBString s{nullptr, ZB_STRING_MAXLEN};
    EXPECT_EQ(s.len, 0x00FFFFFFu);
    EXPECT_EQ(ZB_STRLEN(s), 16777215u);
    // The mark lies above those 24 bits, so setting it on the longest possible length must not
    // alter what ZB_STRLEN returns.
    s.len |= ZB_STRING_BORROWED;
    EXPECT_EQ(ZB_STRLEN(s), 16777215u);
    EXPECT_NE(s.len & ZB_STRING_BORROWED, 0u);
}

TEST(ValueCell, BitVectorWordCountAndBitOrder) {
    // n bits own (n - 1) / 32 + 1 words of bits and the set-bit count word.
    EXPECT_EQ(ZB_BITVEC_WORDS(33), 3u);
    // 31 / 32 + 1 = 1 word of bits plus the count word gives 2; one bit more, 33, needs a third
    // word.
    EXPECT_EQ(ZB_BITVEC_WORDS(32), 2u);
    EXPECT_EQ(ZB_BITVEC_WORDS(1), 2u);
    // An empty vector is a case of its own, because n - 1 would wrap around in unsigned
    // arithmetic. It has the count word and no others.
    EXPECT_EQ(ZB_BITVEC_WORDS(0), 1u);
    // Bit 0 of the vector is the most significant bit of word 0.
    uint32_t words[3] = {0x80000000u, 0x80000000u, 2};
    // Bits 0 and 32 are set, each the top bit of its word, and the last word holds their count, 2.
    BitVec bv{33, words};
    // For bit 32 this picks word 32 / 32 = 1 and shifts by 31 - 0, which brings the top bit down
    // to the lowest place.
    auto bit = [&](uint32_t i) { return (bv.elements[i / 32] >> (31 - i % 32)) & 1u; };
    EXPECT_EQ(bit(0), 1u);
    EXPECT_EQ(bit(1), 0u);
    EXPECT_EQ(bit(31), 0u);
    EXPECT_EQ(bit(32), 1u);
}

TEST(ValueCell, TypeCodes) {
    // The codes are spelled out as numbers so that a type inserted in the middle, which would
    // shift those after it, is noticed. P_NULL is negative and so cannot index a table of types.
    EXPECT_EQ(P_NULL, -1);
    EXPECT_EQ(P_STRING, 8);
    EXPECT_EQ(P_COMPOUND, 25);
    EXPECT_EQ(P_CHOICEVEC, 45);
    EXPECT_EQ(P_NETWORKDATA, 57);
    // The codes start at 0, so the count is one more than the last code: 58.
    EXPECT_EQ(ZB_BUILTIN_VALUE_TYPES, P_NETWORKDATA + 1);
}
