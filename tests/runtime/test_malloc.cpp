#include <gtest/gtest.h>

#include <cstring>

#include "zorbek.h"

TEST(HeapLayer, ZeroSizeGivesUsableBlock) {
    char *p = static_cast<char *>(ZBmalloc(0));
    ASSERT_NE(p, nullptr);
    ZBfree(p);
    char *z = static_cast<char *>(ZBcalloc(0));
    ASSERT_NE(z, nullptr);
    ZBfree(z);
    EXPECT_EQ(ZBfree(nullptr), nullptr);
}

TEST(HeapLayer, ReallocOfNullAllocates) {
    char *p = static_cast<char *>(ZBrealloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "1234567", 8);
    p = static_cast<char *>(ZBrealloc(p, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "1234567");
    ZBfree(p);
}
