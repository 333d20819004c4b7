// URL, data-URI, UTF-8, formula, HTML and RTF codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

TEST(Url, DecodeAndEncode) {
    char buf[64];
    // A plus becomes a blank and %41 becomes A. An escape with bad digits or cut off by the end is
    // copied as it stands.
    EXPECT_STREQ(strdeurlcpy(buf, "a+b%41%zz%4", sizeof buf), "a bA%zz%4");
    EXPECT_STREQ(strdeurlcpy(buf, "abcdef", 4), "abc");
    EXPECT_STREQ(strstpdeurlcpy(buf, "a%41&b", sizeof buf, '&'), "aA");
    // The limit counts decoded characters: 2 gives "AB", although that takes six bytes of input.
    EXPECT_STREQ(strndeurlcpy(buf, "%41%42%43", sizeof buf, 2), "AB");
    EXPECT_STREQ(strndeurlcpy(buf, "%41%42%43", sizeof buf, -1), "ABC");
    // The last argument chooses how a blank is written: 0 gives a plus, 1 gives %20.
    EXPECT_STREQ(strurlcpy(buf, "a b/c~", sizeof buf, 0), "a+b%2Fc~");
    EXPECT_STREQ(strurlcpy(buf, "a b/c~", sizeof buf, 1), "a%20b%2Fc~");
    EXPECT_STREQ(strurlcpy(buf, "\xc3\xa9-_.", sizeof buf, 0), "%C3%A9-_.");
    // "ab%2F" and its NUL need 6 bytes, so with 5 the whole escape is left out.
    EXPECT_STREQ(strurlcpy(buf, "ab/", 5, 0), "ab");  // an escape is never cut
    strcpy(buf, "q=");
    EXPECT_STREQ(strurlcat(buf, "x y", sizeof buf, 0), "q=x+y");
    // "q=x+y" and its NUL already fill the 6 bytes, so nothing can be added and the result is
    // nullptr.
    EXPECT_EQ(strurlcat(buf, "z", 6, 0), nullptr);
}

TEST(Url, QueryParameters) {
    char buf[32];
    // The whole name must match: "a" is passed over although it begins "abc".
    EXPECT_EQ(strurlparamcpy(buf, sizeof buf, "a=1&abc=2", "abc", 0), 1);
    EXPECT_STREQ(buf, "2");
    // A name without an equals sign counts as not found.
    EXPECT_EQ(strurlparamcpy(buf, sizeof buf, "a=1&b", "b", 0), 0);
    EXPECT_EQ(strurlparamcpy(buf, sizeof buf, "ab=x+y%21", "ab", 0), 1);
    EXPECT_STREQ(buf, "x y!");
    // With 1 as the last argument, a query without any equals sign is itself taken as the value; a
    // blank one still gives 0.
    EXPECT_EQ(strurlparamcpy(buf, sizeof buf, "just%20text", "x", 1), 1);
    EXPECT_STREQ(buf, "just text");
    EXPECT_EQ(strurlparamcpy(buf, sizeof buf, "just%20text", "x", 0), 0);
    EXPECT_EQ(strurlparamcpy(buf, sizeof buf, "  ", "x", 1), 0);
    EXPECT_EQ(strurlparamcpy(buf, sizeof buf, "b&x=1&y=2", "y", 0), 1);
    EXPECT_STREQ(buf, "2");
}

TEST(Url, DataUrls) {
    // Without a comma there is no data and the result is null, while an empty payload gives an
    // empty string. The scheme must be in lower case.
    struct Case {
        const char *url;
        const char *data;
        int len;
    } cases[] = {
        {"data:text/plain;base64,SGk=", "Hi", 2},
        {"data:,A%20B", "A B", 3},
        {"data:text/plain", nullptr, 0},
        {"Data:,x", nullptr, 0},
        {"data:;base64,", "", 0},
        {"data:a,b%00c", "b\0c", 3},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that the length 0 expected on failure has to be written by the call.
        int len = -1;
        char *d = ZBdecodeDataUrl(c.url, &len);
        if (!c.data) {
            EXPECT_EQ(d, nullptr) << c.url;
        } else {
            ASSERT_NE(d, nullptr) << c.url;
            // Compared by length because the data may hold NUL bytes: "b%00c" decodes to three
            // bytes and strlen would stop after one.
            EXPECT_EQ(std::string(d, (size_t)len), std::string(c.data, (size_t)c.len));
            // A NUL follows the data without being counted in the length.
            EXPECT_EQ(d[len], 0);
        }
        EXPECT_EQ(len, c.len) << c.url;
        ZBfree(d);
    }
}

TEST(Url, FormValuesAreCleanedButNotHtmlSafe) {
    const char *input = "  name=%20%20Joe%3Cscript%3Ealert(1)%3C/script%3E  Smith ";
    char buf[128];
    int len;
    // Decoding overwrites the buffer, so each case copies its input afresh.
    strcpy(buf, input);
    // The script element goes with its content, the ends are trimmed and runs of blanks shrink to
    // one. That leaves 5 + 3 + 1 + 5 = 14 characters.
    EXPECT_STREQ(ZBdecodeURLEncoding(buf, 1, nullptr, 0, nullptr, &len), "name=Joe Smith");
    EXPECT_EQ(len, 14);
    const char *raw[] = {"name"};
    strcpy(buf, input);
    // A field named in the list keeps its blanks, but its script element is removed all the same.
    EXPECT_STREQ(ZBdecodeURLEncoding(buf, 1, nullptr, 1, raw, &len), "name=  Joe  Smith ");
    strcpy(buf, "a=x\r\ny<IMG src=\"a>b\"/>z<iframe><b></b></iframe>w");
    // The > inside the quoted attribute does not end the tag, tag names match in either case, and
    // CR LF becomes one blank.
    EXPECT_STREQ(ZBdecodeURLEncoding(buf, 1, nullptr, 0, nullptr, &len), "a=x yzw");
    strcpy(buf, "k=<img/>v");
    EXPECT_STREQ(ZBdecodeURLEncoding(buf, 0, nullptr, 0, nullptr, &len), "k=v");
    strcpy(buf, "k=a<img src=x>the rest");  // an element that never ends takes the rest
    EXPECT_STREQ(ZBdecodeURLEncoding(buf, 0, nullptr, 0, nullptr, &len), "k=a");
    strcpy(buf, "k=a<script>never closed");
    EXPECT_STREQ(ZBdecodeURLEncoding(buf, 0, nullptr, 0, nullptr, &len), "k=a");
    // Other mark-up passes: callers escape before writing HTML.
    strcpy(buf, "k=<a onclick=x>");
    ZBdecodeURLEncoding(buf, 0, nullptr, 0, nullptr, &len);
    char html[128];
    EXPECT_STREQ(strhtmlcpy(html, sizeof html, buf), "k=&lt;a&nbsp;onclick=x&gt;");
}

TEST(Utf8, LengthsAndEncoding) {
    // The values sit at the edges where the encoded length changes. Lengths 5 and 6 belong to the
    // older, wider form of UTF-8, beyond the Unicode range.
    EXPECT_EQ(utf8len(0x7F), 1);
    EXPECT_EQ(utf8len(0x80), 2);
    EXPECT_EQ(utf8len(0x7FF), 2);
    EXPECT_EQ(utf8len(0xFFFF), 3);
    EXPECT_EQ(utf8len(0x10000), 4);
    EXPECT_EQ(utf8len(0x3FFFFFF), 5);
    EXPECT_EQ(utf8len(0x4000000), 6);
    char buf[16];
    int n;
    char *end = utf8char(buf, 0xE9, &n);
    EXPECT_STREQ(buf, "\xc3\xa9");
    EXPECT_EQ(n, 2);
    // The returned pointer stands on the terminator, ready for the next character.
    EXPECT_EQ(end, buf + 2);
    utf8char(buf, 0x7FFFFFFF, &n);
    EXPECT_EQ(n, 6);
    // The six-byte lead is 0xFC plus the top bit of the value: 0x7FFFFFFF >> 30 is 1, giving 0xFD.
    EXPECT_EQ((unsigned char)buf[0], 0xFD);
    wchar_t back[4];
    EXPECT_EQ(ZBdecodeUTF8(back, 4, buf), 1);
    EXPECT_EQ(back[0], 0x7FFFFFFF);

    const wchar_t text[] = {'a', 0xE9, 0x20AC, 0};
    // Without a buffer the call only measures: 1 + 2 + 3 bytes.
    EXPECT_EQ(ZBencodeUTF8(nullptr, 0, text), 6);
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(ZBencodeUTF8(buf, 5, text), 3);  // the euro sign would exceed 5 bytes
    EXPECT_STREQ(buf, "a\xc3\xa9");
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(ZBencodeUTF8(buf, 6, text), 6);
    EXPECT_EQ(buf[6], 'Z');  // exactly full: no terminator
    // A null text gives -1, which tells it apart from an empty one, and still empties the buffer.
    EXPECT_EQ(ZBencodeUTF8(buf, sizeof buf, nullptr), -1);
    EXPECT_STREQ(buf, "");
    // This variant keeps a byte for the NUL, so at size 6 the euro sign is dropped where
    // ZBencodeUTF8 just fitted it.
    EXPECT_STREQ(wcsnzcpy(buf, text, 6), "a\xc3\xa9");
    EXPECT_STREQ(wcsnzcpy(buf, text, sizeof buf), "a\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(wcsnzcpy(buf, nullptr, sizeof buf), nullptr);
}

TEST(Utf8, Decoding) {
    wchar_t out[8];
    // Three characters do not fit two places, and the call reports -1 rather than a shortened
    // result. Three places suffice below, without room for a terminator.
    EXPECT_EQ(ZBdecodeUTF8(out, 2, "a\xc3\xa9z"), -1);
    EXPECT_EQ(ZBdecodeUTF8(nullptr, 0, "a\xc3\xa9z"), 3);
    EXPECT_EQ(ZBdecodeUTF8(out, 3, "a\xc3\xa9z"), 3);
    EXPECT_EQ(out[1], 0xE9);
    EXPECT_EQ(ZBdecodeUTF8(out, 8, "\x80\xff"), 2);  // stray bytes stand for themselves
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(ZBdecodeUTF8(out, 8, "ab\xe2\x82"), 2);  // cut short by the end
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(ZBdecodeUTF8(out, 8, nullptr), 0);

    wchar_t cp;
    // Stricter than ZBdecodeUTF8: a malformed sequence gives nullptr and a zero character instead
    // of standing for itself.
    EXPECT_EQ(ZBpopUTF8Char("\xc3\x28", &cp), nullptr);
    EXPECT_EQ(cp, 0);
    const char *s = "\xc3\xa9x";
    EXPECT_EQ(ZBpopUTF8Char(s, &cp), s + 2);
    EXPECT_EQ(cp, 0xE9);
    // A continuation byte alone, a byte that can't begin a sequence and a sequence cut short all
    // fail.
    EXPECT_EQ(ZBpopUTF8Char("\xa9", &cp), nullptr);
    EXPECT_EQ(ZBpopUTF8Char("\xfe", &cp), nullptr);
    EXPECT_EQ(ZBpopUTF8Char("\xe2\x82", &cp), nullptr);
}

TEST(Utf8, Formulas) {
    // Digits after an element letter become subscripts, but a leading factor and digits after a
    // closing bracket stay plain. Digits directly before a sign become a superscript charge, even
    // the 4 of "NH4+".
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"C6H12O6", "C\u2086H\u2081\u2082O\u2086"},
        {"SO4 2-", "SO\u2084 \u00b2\u207b"},
        {"(CH3)2", "(CH\u2083)2"},
        {"Fe2+", "Fe\u00b2\u207a"},
        {"NH4+", "NH\u2074\u207a"},
        {"2H2O", "2H\u2082O"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        int n = ZBencodeUTF8Formula(buf, sizeof buf, c.in);
        EXPECT_STREQ(buf, c.out) << c.in;
        // The result counts bytes, not characters: each subscript digit takes three.
        EXPECT_EQ(n, (int)strlen(c.out));
        char plain[64];
        // Decoding the output has to give the input back, so both directions are tested with one
        // table.
        EXPECT_EQ(ZBdecodeUTF8Formula(plain, sizeof plain, buf), (int)strlen(c.in));
        EXPECT_STREQ(plain, c.in);
    }
    char buf[8];
    EXPECT_EQ(ZBencodeUTF8Formula(buf, 4, "H2O"), 4);  // "H" and a 3-byte subscript
    // The subscript needs three bytes and only two are left after the H, so it is omitted whole.
    EXPECT_EQ(ZBencodeUTF8Formula(buf, 3, "H2O"), 1);
    EXPECT_EQ(ZBdecodeUTF8Formula(buf, sizeof buf, "H\u2082O"), 3);
    EXPECT_STREQ(buf, "H2O");
    // Here a byte is kept for the NUL, leaving room for two characters.
    EXPECT_EQ(ZBdecodeUTF8Formula(buf, 3, "H\u2082O"), 2);
    EXPECT_STREQ(buf, "H2");
}

TEST(Markup, HtmlAndRtf) {
    char buf[64];
    // CR LF gives a single <BR>, and blank and tab each give &nbsp;.
    EXPECT_STREQ(strhtmlcpy(buf, sizeof buf, "a <b>\r\n\"x\"\t&"),
                 "a&nbsp;&lt;b&gt;<BR>&quot;x&quot;&nbsp;&amp;");
    // "ab&lt;" and its NUL need 7 bytes. Output stops there, so the shorter "cd" behind it is not
    // copied either.
    EXPECT_STREQ(strhtmlcpy(buf, 6, "ab<cd"), "ab");  // entities are not cut
    EXPECT_STREQ(strhtmlcpy(buf, sizeof buf, "\xe9"), "&eacute;");
    strcpy(buf, "x &lt;&amp;&bogus; &eacute;");
    // A bare ampersand and an unknown entity stay as they are; a known one becomes a single
    // Latin-1 byte.
    EXPECT_STREQ(ZBreplaceHTMLEntities(buf), "x <&&bogus; \xe9");

    EXPECT_STREQ(ZBescapeRTF(buf, sizeof buf, "{\\b x}", -1), "\\{\\\\b x\\}");
    // The second escape would need 5 bytes with the NUL, so only the first is written.
    EXPECT_STREQ(ZBescapeRTF(buf, 4, "{}}", -1), "\\{");
    // The length counts source characters, not the escaped output.
    EXPECT_STREQ(ZBescapeRTF(buf, sizeof buf, "{a}b", 2), "\\{a");
    // With no buffer the result is allocated and the caller frees it.
    char *a = ZBescapeRTF(nullptr, 0, "{\\b x}", -1);
    EXPECT_STREQ(a, "\\{\\\\b x\\}");
    ZBfree(a);
}

}  // namespace
