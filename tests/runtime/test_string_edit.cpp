// String editing, quoting and escaping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

// Copies the text first because the editing functions write into their argument, which a literal
// does not allow. The result is returned as a std::string, so it outlives the buffer; a null
// result becomes "(null)". The input must fit 128 bytes with its NUL.
std::string edited(char *(*f)(char *), const char *in) {
    char buf[128];
    strcpy(buf, in);
    char *r = f(buf);
    return r ? r : "(null)";
}

TEST(Edit, TrimPackAndStrip) {
    EXPECT_EQ(edited(strtrim, " \t a b \xA0\n"), "a b");
    // Differs from strtrim in giving nullptr when nothing is left.
    EXPECT_EQ(edited(strnullchop, "  \t"), "(null)");
    EXPECT_EQ(edited(strnullchop, " x "), "x");
    EXPECT_EQ(edited(strpack, "  a \t\n b  c "), "a b c");
    char buf[64];
    strcpy(buf, "  {inner}  ");
    // Outer blanks go first, then the brackets. The next case shows that an opening bracket is
    // removed even without its partner.
    EXPECT_STREQ(strip(buf, '{', '}'), "inner");
    strcpy(buf, " (x ");
    EXPECT_STREQ(strip(buf, '(', ')'), "x");
    strcpy(buf, " a,,;b ;c ");
    // Each run of listed characters becomes one bar and the ends are trimmed, but the blank before
    // the second run stays.
    EXPECT_STREQ(strpack2(buf, ",;", '|'), "a|b |c");
    strcpy(buf, "a,,b");
    // A replacement of 0 deletes the listed characters instead.
    EXPECT_STREQ(strpack2(buf, ",", 0), "ab");
    strcpy(buf, "abc...");
    // Every trailing character is replaced one for one, so the length stays the same; with 0 the
    // tail is cut off.
    EXPECT_STREQ(strtrail(buf, ".", '!'), "abc!!!");
    EXPECT_STREQ(strtrail(buf, "!", 0), "abc");
    EXPECT_EQ(strtrim(nullptr), nullptr);
    wchar_t w[] = L" \u00e9t\u00e9\xA0 ";
    EXPECT_EQ(std::wstring(wcstrim(w)), L"\u00e9t\u00e9");
    wchar_t w2[] = L"ab--";
    EXPECT_EQ(std::wstring(wcstrail(w2, L"-", 0)), L"ab");
}

TEST(Edit, PadCutBlankTranslateWhiteword) {
    char buf[64] = "ab";
    // Pads to a column, not by a count: from 2, tabs lead to 4 and 8, then two blanks reach 10.
    // The result points to the new end.
    char *end = strpad(buf, 10, 4);
    EXPECT_STREQ(buf, "ab\t\t  ");
    EXPECT_EQ(end, buf + strlen(buf));
    strcpy(buf, "a\tb");  // width 5 with tab width 4
    strpad(buf, 9, 4);
    EXPECT_STREQ(buf, "a\tb\t ");
    strcpy(buf, "ab");
    // Tab width 0 means blanks only.
    strpad(buf, 5, 0);
    EXPECT_STREQ(buf, "ab   ");

    strcpy(buf, "one two one");
    // Only the first occurrence is removed.
    EXPECT_STREQ(strcut(buf, "one"), " two one");
    strcpy(buf, "xaxbxx");
    EXPECT_STREQ(strblank(buf, "x", '-'), "-a-b--");
    EXPECT_STREQ(strblank(buf, " ", '#'), "-a-b--");

    // When the target set is shorter, its last character serves for the rest, so c becomes y in
    // "abc". Surplus target characters are ignored, and an empty target set cuts the text at the
    // first match.
    struct Tr {
        const char *in, *from, *to, *out;
    } tr[] = {{"a-b_c", "-_", ".", "a.b.c"}, {"abc", "abc", "xy", "xyy"},
              {"a-b-c", "-", "+=", "a+b+c"}, {"ab;cd", ";", "", "ab"}};
    for (const Tr &t : tr) {
        strcpy(buf, t.in);
        EXPECT_STREQ(strtranslate(buf, t.from, t.to), t.out) << t.in;
    }

    strcpy(buf, "ab cd  ef");
    // The blank between the two words is overwritten too, but the blanks after the last one stay,
    // so the length does not change.
    EXPECT_STREQ(strwhiteword(buf, '*', 2), "*****  ef");
    strcpy(buf, "ab ");
    EXPECT_STREQ(strwhiteword(buf, '*', 2), "** ");
    strcpy(buf, " ab");
    // A text that starts with a blank comes back unchanged.
    EXPECT_STREQ(strwhiteword(buf, '*', 1), " ab");
}

// Quotes into a buffer filled with Z so that a write past the given size shows. The size must not
// exceed 64.
std::string dq(const char *s, int mode, size_t size = 64) {
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    strdoublequote(buf, size, s, mode);
    // The byte right after the allowed size must still be the filler. At the full size there is no
    // such byte, so buf[63] is compared with itself. EXPECT is needed because an ASSERT can't be
    // used in a function that returns a value.
    EXPECT_EQ(buf[size < sizeof buf ? size : 63], size < sizeof buf ? 'Z' : buf[63]);
    return buf;
}

TEST(Quote, DoubleQuoteModesAndBounds) {
    // Mode 2 doubles an inner quote, mode 1 puts a backslash before it, and mode 0 leaves it
    // alone.
    EXPECT_EQ(dq("say \"hi\"", 2), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(dq("say \"hi\"", 1), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(dq("say \"hi\"", 0), "\"say \"hi\"\"");
    // A text that needs no quotes stays bare in these modes; mode 3 below quotes it anyway.
    for (int mode : {0, 1, 2}) EXPECT_EQ(dq("plain", mode), "plain");
    EXPECT_EQ(dq("plain", 3), "\"plain\"");
    EXPECT_EQ(dq(nullptr, 1), "\"\"");
    EXPECT_EQ(dq("back\bspace", 0), "\"back\bspace\"");
    // The output with both quotes and the NUL fits the size; escapes are
    // not split.
    EXPECT_EQ(dq("a b c d", 1, 8), "\"a b c\"");
    // Size 8 less two quotes and the NUL leaves 5 characters. After "abcd" only one is free, too
    // few for the escaped quote.
    EXPECT_EQ(dq("abcd\"e f", 1, 8), "\"abcd\"");
    EXPECT_EQ(dq("abcd\"e f", 2, 8), "\"abcd\"");
    // Two bytes can't hold both quotes and the NUL, so the result is empty rather than half a
    // pair.
    EXPECT_EQ(dq("a b", 1, 2), "");
    EXPECT_EQ(dq("abcdefghij", 0, 5), "abcd");
    char buf[16];
    EXPECT_STREQ(strsinglequote(buf, sizeof buf, "it's", 1), "'it\\'s'");
    EXPECT_STREQ(strsinglequote(buf, sizeof buf, "\"x\"", 0), "\"x\"");
}

TEST(Quote, StrnullEscapesInsideQuotes) {
    // Mode 0 adds no quotes, mode 1 adds them unless the text already starts with one, and mode 2
    // only where the content calls for it, as with a comma. Null, blank and "(null)" texts become
    // the bare word NULL.
    struct Case {
        const char *in;
        int mode;
        const char *out;
    } cases[] = {
        {nullptr, 2, "NULL"},       {"  ", 2, "NULL"},          {" (null)", 1, "NULL"},
        {"  abc", 0, "abc"},        {"abc", 1, "\"abc\""},      {"abc", 2, "abc"},
        {"a,b", 2, "\"a,b\""},      {"a b", 0, "a b"},          {"\"q\" x", 1, "\"q\" x"},
        {"say \"hi\" now", 2, "\"say \\\"hi\\\" now\""},        {"c:\\d e", 1, "\"c:\\\\d e\""},
    };
    for (const Case &c : cases) {
        char buf[64];
        EXPECT_STREQ(strnull(buf, c.in, c.mode), c.out) << (c.in ? c.in : "(null)");
    }
    EXPECT_EQ(strisnull(nullptr), 1);
    EXPECT_EQ(strisnull(" \t"), 1);
    EXPECT_EQ(strisnull("null"), 1);
    EXPECT_EQ(strisnull("(null)"), 1);
    // Punctuation is ignored, so only the letters n, u, l, l count.
    EXPECT_EQ(strisnull("N/U/L/L"), 1);
    EXPECT_EQ(strisnull("nil"), 0);
}

TEST(Quote, SqlLiteralsAreAlwaysClosed) {
    // Room for the closing quote is kept before each character: "it's" takes 2 quotes + 5
    // characters + NUL = 8 bytes, so the rest is dropped at size 8. A null text gives NULL without
    // quotes, and that word may be cut.
    struct Case {
        const char *in;
        size_t size;
        int len;
        const char *out;
    } cases[] = {
        {"it's", 64, -1, "'it''s'"},
        {nullptr, 64, -1, "NULL"},
        {nullptr, 3, -1, "NU"},
        {"a\tb\n\"\\", 64, -1, "'a\\tb\\n\\\"\\\\'"},
        {"\x1a", 64, -1, "'\\Z'"},
        {"abcdef", 64, 3, "'abc'"},
        {"it's a test", 8, -1, "'it''s'"},
        {"ab\\cd", 6, -1, "'ab'"},
        {"abc", 3, -1, "''"},
    };
    for (const Case &c : cases) {
        char buf[64];
        char *end = strsqlcpy(buf, c.size, c.in, c.len);
        EXPECT_STREQ(buf, c.out) << (c.in ? c.in : "(null)") << " " << c.size;
        // The result points to the terminator, so a caller can append there without measuring the
        // string.
        EXPECT_EQ(end, buf + strlen(buf));
    }
    char buf[16];
    // With a given length, a NUL inside the data is written as an escape instead of ending the
    // text.
    strsqlcpy(buf, sizeof buf, "a\0b", 3);
    EXPECT_STREQ(buf, "'a\\0b'");
}

TEST(Escape, StrescCodesAndBounds) {
    char buf[64];
    // Without a list, tab, quote and backslash are escaped while other control bytes pass through.
    EXPECT_STREQ(stresc(buf, sizeof buf, "a\tb\"c\\\x01\x1f", -1, nullptr, nullptr, 0),
                 "a\\tb\\\"c\\\\\x01\x1f");
    // Listed control bytes are escaped too, by an octal code or, for 0x1A, a letter.
    EXPECT_STREQ(stresc(buf, sizeof buf, "x\x01y\x1a", -1, "\x01\x1a", nullptr, 0),
                 "x\\01y\\z");
    // The second list pairs with the first: the single quote gets a percent sign in front, the
    // double quote an ampersand.
    EXPECT_STREQ(stresc(buf, sizeof buf, "a'b\"c", -1, "'\"", "%&", 0), "a%'b&\"c");
    // The last argument spares a quote at either end of the text; the inner one is still escaped.
    EXPECT_STREQ(stresc(buf, sizeof buf, "\"in\"side\"", -1, nullptr, nullptr, 1),
                 "\"in\\\"side\"");
    // The length limits the source, so two tabs give four characters.
    EXPECT_STREQ(stresc(buf, sizeof buf, "\t\t\t", 2, nullptr, nullptr, 0), "\\t\\t");
    EXPECT_STREQ(stresc(buf, 4, "a\tb", -1, nullptr, nullptr, 0), "a\\t");
    EXPECT_STREQ(stresc(buf, 3, "a\tb", -1, nullptr, nullptr, 0), "a");
    EXPECT_EQ(stresc(buf, sizeof buf, nullptr, -1, nullptr, nullptr, 0), nullptr);
    EXPECT_STREQ(buf, "");
    // Allocated: as long as needed, however many escapes.
    char *a = stresc(nullptr, 0, "\"\"\"\x01", -1, "\"\x01", nullptr, 0);
    EXPECT_STREQ(a, "\\\"\\\"\\\"\\01");
    ZBfree(a);
    // A size without a buffer still limits the allocated result: two escapes and the NUL make 5.
    a = stresc(nullptr, 5, "\"\"\"", -1, nullptr, nullptr, 0);
    EXPECT_STREQ(a, "\\\"\\\"");
    ZBfree(a);
    char *w = wcsesc(nullptr, 0, L"\u00e9\"\t", -1, nullptr, 0, 0);
    EXPECT_STREQ(w, "\xc3\xa9\\\"\\t");
    ZBfree(w);
}

TEST(Escape, SingleBackslashEscapes) {
    // The consumed count includes the backslash. A backslash before a line end swallows the blanks
    // that follow and gives one blank. Hex takes all digits and keeps the low byte, so \\x4142
    // gives 0x42; "\\19" gives 1 * 8 + 9 = 17.
    struct Case {
        const char *at;
        int ch, consumed;
    } cases[] = {
        {"\\x41z", 'A', 4}, {"\\101", 'A', 4}, {"\\\n   x", ' ', 5}, {"\\", '\\', 1},
        {"\\n", '\n', 2},   {"\\a", 7, 2},     {"\\xg", 'x', 2},     {"\\q", 'q', 2},
        {"\\7x", 7, 2},     {"\\19", 17, 3},    {"\\x4142", 0x42, 6}, {"\\\\", '\\', 2},
    };
    for (const Case &c : cases) {
        int n = -1;
        EXPECT_EQ(strsinglebs(c.at, &n), c.ch) << c.at;
        EXPECT_EQ(n, c.consumed) << c.at;
    }
    int n;
    // The wide form keeps the full value instead of its low byte.
    EXPECT_EQ(wcssinglebs(L"\\x1F600", &n), 0x1F600);
    EXPECT_EQ(n, 7);
    char buf[32] = "a\\tb\\x41";
    EXPECT_STREQ(ZBresolveEscapes(buf, '\\'), "a\tbA");
    strcpy(buf, "it''s '' x");
    // A doubled escape character stands for itself once.
    EXPECT_STREQ(ZBresolveEscapes(buf, '\''), "it's ' x");
    strcpy(buf, "%n%%end%");
    // A lone escape character at the very end is kept.
    EXPECT_STREQ(ZBresolveEscapes(buf, '%'), "\n%end%");
}

TEST(Words, BracketsAndUnquote) {
    EXPECT_EQ(counterbracket('('), ')');
    EXPECT_EQ(counterbracket(']'), '[');
    EXPECT_EQ(counterbracket('"'), '"');
    const char *s = "{a{b}c} rest";
    // Nested pairs are counted, so the inner brace at 4 does not end the search; the match is at
    // 6.
    EXPECT_EQ(closequote(s, nullptr), s + 6);
    const char *w = "word,next";
    // Without an opening bracket, the end of the word is returned, here the comma.
    EXPECT_EQ(closequote(w, nullptr), w + 4);
    EXPECT_EQ(closequote("{open", nullptr), nullptr);
    const char *e = "\"a\\\"b\" c";
    // The quote behind the backslash is skipped.
    EXPECT_EQ(closequote(e, nullptr), e + 5);
    const char *sq = "x (a (b) c)";
    // Works backwards from the closing bracket at the end of the text to its partner, past the
    // inner pair.
    EXPECT_EQ(startquote(sq), sq + 2);
    const char *q2 = "say 'it'";
    EXPECT_EQ(startquote(q2), q2 + 4);
    EXPECT_EQ(startquote("no bracket"), nullptr);
    EXPECT_EQ(startquote("x)"), nullptr);

    // Both ways of writing an inner quote are undone, and outer blanks are dropped. A quote that
    // is never closed stays in the text.
    struct Case {
        const char *in, *out;
    } cases[] = {{"  \"a\\\"b\"  ", "a\"b"}, {"\"a\"\"b\"", "a\"b"}, {"\"abc", "\"abc"},
                 {" plain ", "plain"},       {"\"\"", ""}};
    for (const Case &c : cases) {
        char buf[32];
        strcpy(buf, c.in);
        EXPECT_STREQ(strunquote(buf, '"'), c.out) << c.in;
    }
}

TEST(Words, CopyWordAndQuotedWord) {
    char buf[32];
    const char *line = "one \"two three\" four";
    // The quote character keeps "two three" together as one word and is itself removed.
    EXPECT_STREQ(strcpyword(buf, sizeof buf, line, 2, nullptr, '"'), "two three");
    EXPECT_STREQ(strcpyword(buf, sizeof buf, line, 3, nullptr, '"'), "four");
    // Past the last word the result is nullptr, and the buffer is emptied as well.
    EXPECT_EQ(strcpyword(buf, sizeof buf, line, 4, nullptr, '"'), nullptr);
    EXPECT_STREQ(buf, "");
    // Number 0 copies the whole text, trimmed.
    EXPECT_STREQ(strcpyword(buf, sizeof buf, "  a b  ", 0, nullptr, 0), "a b");
    EXPECT_STREQ(strcpyword(buf, 4, "abcdef", 1, nullptr, 0), "abc");
    EXPECT_STREQ(strcpyword(buf, sizeof buf, "\"a\\\"b\" c", 1, nullptr, '"'), "a\"b");
    EXPECT_STREQ(strcpyword(buf, sizeof buf, "x,y", 2, ",", 0), "y");

    // With no buffer the word is allocated, so each such result is freed below. Only the outer
    // brackets are removed.
    char *r = strgetquotedword(nullptr, "a (b (c) d) e", 2, "(", nullptr, nullptr);
    EXPECT_STREQ(r, "b (c) d");
    ZBfree(r);
    r = strgetquotedword(nullptr, "a (b (c) d) e", 3, "(", nullptr, nullptr);
    EXPECT_STREQ(r, "e");
    ZBfree(r);
    // Escapes inside a quoted word are resolved, so the two characters \\t become a tab.
    r = strgetquotedword(nullptr, "x \"a\\tb\" y", 2, nullptr, nullptr, nullptr);
    EXPECT_STREQ(r, "a\tb");
    ZBfree(r);
    // Unlike strcpyword, a number past the last word gives an empty string.
    r = strgetquotedword(nullptr, "x y", 5, nullptr, nullptr, nullptr);
    EXPECT_STREQ(r, "");
    ZBfree(r);
    // A bare NULL as the last word gives a null result. In quotes, or with another word after it,
    // it is ordinary text.
    EXPECT_EQ(strgetquotedword(nullptr, "a b NULL", 3, nullptr, nullptr, nullptr), nullptr);
    r = strgetquotedword(nullptr, "a \"NULL\"", 2, nullptr, nullptr, nullptr);
    EXPECT_STREQ(r, "NULL");
    ZBfree(r);
    r = strgetquotedword(nullptr, "NULL b", 1, nullptr, nullptr, nullptr);
    EXPECT_STREQ(r, "NULL");
    ZBfree(r);
    // The result goes into the caller's buffer here, so there is nothing to free.
    EXPECT_STREQ(strgetquotedword(buf, "\"whole text\"", 0, nullptr, nullptr, nullptr),
                 "whole text");
    EXPECT_STREQ(strgetquotedword(buf, "a,b", 2, nullptr, ",", nullptr), "b");
    EXPECT_EQ(strgetquotedword(buf, nullptr, 1, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
