// The native binary format's small codecs: reaction roles in status words
// and the 64-bit words, low-order word first, next to the platform's own
// primitives of the same names, which keep the high word first.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <cstdint>
#include <vector>

#include "zorbek.h"

TEST(ZbinCodec, ReactionRolesAndStatusWords) {
    struct Case {
        int word;
        int role;
    } from_flag[] = {{0x140, 5}, {0x30, 3}, {0, 0},     {0x5, 1},  {0x100009, 2},
                     {0x401, 0}, {0x802, 0}, {0x200, 8}, {0x280, 6}, {0x3FC, 1}};
    for (const Case &c : from_flag) EXPECT_EQ(ZBgetReactionStatusFromFlag(c.word), c.role) << c.word;
    const int bits[] = {0, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0};
    for (int role = 0; role <= 9; role++) {
        EXPECT_EQ(ZBgetFlagFromReactionStatus(role), bits[role]) << role;
        if (role >= 1 && role <= 8) {
            EXPECT_EQ(ZBgetReactionStatusFromFlag(bits[role] | 1), role);
        }
    }
    EXPECT_EQ(ZBgetFlagFromReactionStatus(-1), 0);
}

TEST(ZbinCodec, SixtyFourBitWordsPutTheLowWordFirst) {
    unsigned char buf[32] = {};
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char *>(buf), sizeof buf, XDR_ENCODE);
    uint64_t u = 0x0000000100000002ull;
    int64_t s = -2;
    ASSERT_TRUE(ZBxdrUint64(&x, &u));
    ASSERT_TRUE(ZBxdrInt64(&x, &s));
    // The platform's primitive of the same name keeps the high word first.
    ASSERT_TRUE(xdr_uint64_t(&x, &u));
    EXPECT_EQ(xdr_getpos(&x), 24u);
    xdr_destroy(&x);
    const std::vector<unsigned char> want = {0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 24), want);
    xdrmem_create(&x, reinterpret_cast<char *>(buf), 24, XDR_DECODE);
    uint64_t u2 = 0;
    int64_t s2 = 0;
    EXPECT_TRUE(ZBxdrUint64(&x, &u2));
    EXPECT_TRUE(ZBxdrInt64(&x, &s2));
    EXPECT_EQ(u2, u);
    EXPECT_EQ(s2, -2);
    // Eight bytes left: the codec needs all of them.
    uint64_t more = 0;
    EXPECT_TRUE(xdr_uint64_t(&x, &more));
    EXPECT_EQ(more, u);
    EXPECT_FALSE(ZBxdrUint64(&x, &more));
    xdr_destroy(&x);
    x.x_op = XDR_FREE;
    EXPECT_TRUE(ZBxdrUint64(&x, &more));
    EXPECT_FALSE(ZBxdrUint64(nullptr, &more));
}
