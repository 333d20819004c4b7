// File buffers, Base64, name tests and the temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

TEST(FileBuffer, GrowsFromInlineStorageKeepingText) {
    FileBuffer fb;
    ASSERT_EQ(ZBinitFileBuffer(&fb), &fb);
    EXPECT_EQ(fb.size, 8192u);
    EXPECT_EQ(fb.buf, fb.staticbuf);
    EXPECT_EQ(fb.isallocated, 0);
    strcpy(fb.buf, "hello");
    fb.ptr = fb.buf + 5;
    EXPECT_EQ(ZBresizeFileBuffer(&fb, 8192), 1);
    EXPECT_EQ(fb.buf, fb.staticbuf);
    EXPECT_EQ(ZBresizeFileBuffer(&fb, 20000), 1);
    EXPECT_NE(fb.buf, fb.staticbuf);
    EXPECT_GE(fb.size, 20000u);
    EXPECT_STREQ(fb.buf, "hello");
    EXPECT_EQ(fb.ptr, fb.buf + 5);
    EXPECT_EQ(ZBresizeFileBuffer(&fb, 100000), 1);
    EXPECT_STREQ(fb.buf, "hello");
    ZBfreeFileBuffer(&fb);  // an embedded buffer is usable again
    EXPECT_EQ(fb.buf, fb.staticbuf);
    EXPECT_EQ(fb.size, 8192u);

    FileBuffer *heap = ZBinitFileBuffer(nullptr);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->isallocated, 1);
    ZBresizeFileBuffer(heap, 9000);
    ZBfreeFileBuffer(heap);
}

TEST(Base64, BothAlphabetsWhitespaceAndPadding) {
    unsigned char out[32];
    EXPECT_EQ(ZBdecodeBase64(out, sizeof out, "SGk=", -1), 2);
    EXPECT_EQ(memcmp(out, "Hi", 2), 0);
    EXPECT_EQ(ZBdecodeBase64(out, sizeof out, "SGVs\n bG8^M", -1), 5);
    EXPECT_EQ(memcmp(out, "Hello", 5), 0);
    // 0xFB 0xFF: standard "+/", URL-safe "-_" and "$^"
    for (const char *t : {"+/8", "-_8", "$^8"}) {
        ASSERT_EQ(ZBdecodeBase64(out, sizeof out, t, -1), 2) << t;
        EXPECT_EQ(out[0], 0xFB);
        EXPECT_EQ(out[1], 0xFF);
    }
    EXPECT_EQ(ZBdecodeBase64(out, 1, "SGVsbG8", -1), 1);
    EXPECT_EQ(ZBdecodeBase64(out, sizeof out, "SGVsbG8", 4), 3);
    EXPECT_EQ(ZBdecodeBase64(out, sizeof out, nullptr, 4), 0);
}

TEST(Names, UrlMagicAndPipe) {
    struct Case {
        const char *text;
        int url;
    } cases[] = {
        {"http://host/x", 1}, {"ftp://h", 1},     {"abc:/x", 1},      {"news:comp", 1},
        {"data:,x", 1},       {"www.example", 1}, {"C:/data", 0},     {"Abc:/x", 0},
        {"/home/u", 0},       {"", 0},            {"   ", 0},         {nullptr, 0},
        {"ab:x", 0},          {"x:/", 0},         {"Ab1:/x", 0},      {"A1://x", 1},
        {"ab:/", 0},          {"abc://", 1},      {"ab:/x", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZBlooksLikeURL(c.text, 0), c.url) << (c.text ? c.text : "(null)");
    for (const char *m : {"stdin", "stdout", "stderr", "scratch", "<stdin>", "<scratch>"})
        EXPECT_EQ(ZBlooksLikeMagicFile(m), 1) << m;
    for (const char *m : {"Stdin", "stdin ", "<stdin", "x"})
        EXPECT_EQ(ZBlooksLikeMagicFile(m), 0) << m;
    EXPECT_EQ(ZBlooksLikeMagicFile(nullptr), 0);
    EXPECT_EQ(ZBlooksLikePipe("|gzip -d"), 1);
    EXPECT_EQ(ZBlooksLikePipe(" |x"), 0);
    EXPECT_EQ(ZBlooksLikePipe(nullptr), 0);
}

TEST(TmpDir, ChosenOnceAndUsable) {
    const char *d = ZBgetCurrentTmpDir(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ZBgetCurrentTmpDir(nullptr), d);
    setenv("TMPDIR", "/nonexistent-dir", 1);
    EXPECT_STREQ(ZBgetCurrentTmpDir(nullptr), d);
}

}  // namespace
