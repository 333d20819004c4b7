// Ensemble blobs: texts that are refused before any image is read (none,
// blank, too short for an ensemble image), and the writer failing cleanly
// while a piece it writes through is missing.
#include <gtest/gtest.h>

#include <string>

#include "formats/zkit_standin_blob.h"
#include "zorbek.h"

namespace {

const bool library_started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

int last_error() { return ZBgetLastError(1, nullptr, 0); }

}  // namespace

TEST(EnsBlob, TextsRefusedBeforeReading) {
    ZBresetError(-1);
    const std::string short_b64(52, 'A');  // 39 bytes: shorter than any ensemble image
    const std::string short_hex(94, '0');  // 47 bytes
    struct Case {
        const char *text;
        int encoding;
    } cases[] = {{nullptr, -1},          {"", -1},         {" \t\r\n\v\f\xa0", -1},
                 {" \t\r\n\v\f\xa0", 0}, {short_b64.c_str(), 0}, {short_b64.c_str(), -1},
                 {short_hex.c_str(), 1}, {short_hex.c_str(), -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(ZBdecodeEnsBlob(nullptr, c.text, c.encoding, 1, 0, 0, nullptr), nullptr);
        EXPECT_EQ(last_error(), 0) << (c.text ? c.text : "(null)") << " " << c.encoding;
    }
    // The same hexadecimal digits read as base64 make an image long enough
    // to be read (and fail to expand).
    EXPECT_EQ(ZBdecodeEnsBlob(nullptr, short_hex.c_str(), 0, 1, 0, 0, nullptr), nullptr);
    EXPECT_EQ(last_error(), 229);
    // Odd hexadecimal is no image either.
    const std::string odd_hex(97, '0');
    EXPECT_EQ(ZBdecodeEnsBlob(nullptr, odd_hex.c_str(), 1, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(ZBdecodeEnsBinBlob(nullptr, nullptr, 10, 0, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    const unsigned char junk[60] = {0x78, 0x9c, 1, 2};
    EXPECT_EQ(ZBdecodeEnsBinBlob(nullptr, junk, sizeof junk, 0, 0, 1, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(last_error(), 229);
    EXPECT_EQ(ZBdecodeEnsBinBlob(nullptr, junk, sizeof junk, 0, 0, 2, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(last_error(), 371);
}

TEST(EnsBlob, RoundTripKeepsTheStructure) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC(=O)[O-].[Na+]", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    size_t n = 1;
    EXPECT_EQ(ZBcreateEnsBlob(nullptr, &n, nullptr, nullptr, 0, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(n, 0u);
    for (int method : {0, 1, 6}) {
        SCOPED_TRACE(method);
        n = 0;
        char *blob = ZBcreateEnsBlob(e, &n, nullptr, nullptr, 0, method, nullptr, nullptr);
        ASSERT_NE(blob, nullptr) << last_error();
        EXPECT_GT(n, 0u);
        zkit_ens *back = ZBdecodeEnsBlob(nullptr, blob, -1, method, 0, 0, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->a.n, e->a.n);
        EXPECT_EQ(back->b.n, e->b.n);
        ZBdestroyEns(back, nullptr);
        ZBfree(blob);
    }
    ZBdestroyEns(e, nullptr);
}
