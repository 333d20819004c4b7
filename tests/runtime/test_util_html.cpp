// HTML character entities.
#include <gtest/gtest.h>

#include "zorbek.h"

namespace {

// Checks the entity table in both directions: a character code to its entity text, or null where
// there is none, and entity text back to a code, or -1 on failure. The lookup's second argument
// set to 1 turns a newline into a tag and a carriage return into empty text.
TEST(HtmlEntity, TableLookups) {
    EXPECT_STREQ(ZBgetHTMLEntity(242, 0), "&ograve;");
    EXPECT_STREQ(ZBgetHTMLEntity((char)0xF2, 0), "&ograve;");  // a signed char
    EXPECT_EQ(ZBgetHTMLEntity('a', 0), nullptr);
    EXPECT_STREQ(ZBgetHTMLEntity('<', 0), "&lt;");
    EXPECT_STREQ(ZBgetHTMLEntity('"', 0), "&quot;");
    EXPECT_STREQ(ZBgetHTMLEntity(0, 0), "&#0;");
    EXPECT_STREQ(ZBgetHTMLEntity('\n', 0), "&#10;");
    EXPECT_STREQ(ZBgetHTMLEntity(0x9F, 0), "&#x9F;");
    EXPECT_STREQ(ZBgetHTMLEntity(160, 0), "&nbsp;");
    EXPECT_STREQ(ZBgetHTMLEntity(255, 0), "&yuml;");
    EXPECT_EQ(ZBgetHTMLEntity(127, 0), nullptr);
    EXPECT_EQ(ZBgetHTMLEntity(300, 0), nullptr);
    EXPECT_STREQ(ZBgetHTMLEntity('\n', 1), "<BR>");
    EXPECT_STREQ(ZBgetHTMLEntity('\r', 1), "");
}

TEST(HtmlEntity, Decode) {
    // Decoding stops at the semicolon, so the x behind it does not matter.
    EXPECT_EQ(ZBdecodeHTMLEntity("&amp;x"), 38);
    EXPECT_EQ(ZBdecodeHTMLEntity("&eacute;"), 233);
    EXPECT_EQ(ZBdecodeHTMLEntity("&#x9F;"), 0x9F);
    EXPECT_EQ(ZBdecodeHTMLEntity("&#1;"), 1);
    EXPECT_EQ(ZBdecodeHTMLEntity("&bogus;"), -1);
    EXPECT_EQ(ZBdecodeHTMLEntity("amp;"), -1);
    EXPECT_EQ(ZBdecodeHTMLEntity(nullptr), -1);
}

}  // namespace
