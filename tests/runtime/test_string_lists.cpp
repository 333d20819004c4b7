// String arrays, splitting, tokens, options, words and line readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

using Words = std::vector<std::string>;
using Splitter = int (*)(const char *, const char *, int *, char ***);

// The has_array field keeps apart two results that both have no words: blank text gives an empty
// list with an array, while NULL text succeeds with no array at all.
struct Split {
    int ok;
    int count;
    bool has_array;
    Words words;
};

Split run_split(Splitter f, const char *text, const char *sep) {
    Split r{};
    // A non-null junk pointer, so a splitter that returns without setting the holder is not
    // mistaken for one that set it to NULL.
    char **array = reinterpret_cast<char **>(1);
    r.ok = f(text, sep, &r.count, &array);
    r.has_array = array != nullptr;
    if (array) {
        // The words are copied into std::string first, because the array's strings vanish with the
        // single ZBfree below.
        for (int i = 0; i < r.count; i++) r.words.push_back(array[i]);
        EXPECT_EQ(array[r.count], nullptr);
        ZBfree(array);  // one allocation holds pointers and strings
    }
    return r;
}

TEST(StringSplit, ListSyntaxCases) {
    // With no separators given, blanks split the text, including the byte A0. Inside braces
    // backslashes stay and nested pairs are counted: in {a {b} \}} the escaped brace is skipped,
    // so the last one closes the word. Text directly after a closing brace or quote is an error.
    // strsplit_sq also takes single quotes, and strsplit_nobs treats a backslash as an ordinary
    // character, so it cannot protect a blank or a quote.
    struct Case {
        Splitter f;
        const char *text, *sep;
        int ok;
        bool has_array;
        Words words;
    } cases[] = {
        {strsplit, "a {b c} \"d e\" f\\ g", nullptr, 1, true, {"a", "b c", "d e", "f g"}},
        {strsplit, "{a b", nullptr, 0, false, {}},
        {strsplit, "{a}b", nullptr, 0, false, {}},
        {strsplit, "\"a\"b", nullptr, 0, false, {}},
        {strsplit, "\"open", nullptr, 0, false, {}},
        {strsplit, "   ", nullptr, 1, true, {}},
        {strsplit, nullptr, nullptr, 1, false, {}},
        {strsplit, "x,y;;z", ",;", 1, true, {"x", "y", "z"}},
        {strsplit, "{a {b} \\}} c", nullptr, 1, true, {"a {b} \\}", "c"}},
        {strsplit, "\"say \\\"hi\\\"\" \\x41\\n", nullptr, 1, true, {"say \"hi\"", "A\n"}},
        {strsplit, "  lead\xA0trail\t", nullptr, 1, true, {"lead", "trail"}},
        {strsplit_sq, "'a b' c", nullptr, 1, true, {"a b", "c"}},
        {strsplit_sq, "\"a b\" 'c\\' d'", nullptr, 1, true, {"a b", "c' d"}},
        {strsplit_nobs, "a\\ b", nullptr, 1, true, {"a\\", "b"}},
        {strsplit_nobs, "\"x\\\" y", nullptr, 1, true, {"x\\", "y"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Split r = run_split(c.f, c.text, c.sep);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.has_array, c.has_array);
        // Failing rows list no words, so this also requires a count of 0 after a syntax error.
        EXPECT_EQ(r.count, (int)c.words.size());
        EXPECT_EQ(r.words, c.words);
    }
}

TEST(StringSplit, CountOnlyWithoutArrayHolder) {
    int count = -1;
    // Without an array holder strsplit only counts and checks the syntax, so nothing has to be
    // freed.
    EXPECT_EQ(strsplit("a b {c d}", nullptr, &count, nullptr), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(strsplit("{a", nullptr, &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    char **array;
    // Unlike strsplit, strsplit_nobs needs both holders and fails if either is NULL.
    EXPECT_EQ(strsplit_nobs("a b", nullptr, &count, nullptr), 0);
    EXPECT_EQ(strsplit_nobs("a b", nullptr, nullptr, &array), 0);
}

TEST(StringSplit, WideTwin) {
    int count;
    wchar_t **array;
    // Follows the same quoting rules on wide characters: the escape inside the quotes becomes a
    // real tab.
    ASSERT_EQ(wcssplit(L"\u00e9 {b c} \"d\\te\"", nullptr, &count, &array), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::wstring(array[0]), L"\u00e9");
    EXPECT_EQ(std::wstring(array[1]), L"b c");
    EXPECT_EQ(std::wstring(array[2]), L"d\te");
    EXPECT_EQ(array[3], nullptr);
    ZBfree(array);
    ASSERT_EQ(wcssplit(L"x:y", L":", &count, &array), 1);
    EXPECT_EQ(count, 2);
    ZBfree(array);
    EXPECT_EQ(wcssplit(L"{x", nullptr, &count, &array), 0);
    EXPECT_EQ(array, nullptr);
}

TEST(StringArrays, DupAndFreeKeepNullEntries) {
    char a[] = "one", c[] = "three";
    char *src[] = {a, nullptr, c};
    // The count must be passed because NULL entries are kept and so cannot mark the end of the
    // array.
    char **copy = ZBdupStringArray(src, 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy[0], "one");
    EXPECT_EQ(copy[1], nullptr);
    EXPECT_STREQ(copy[2], "three");
    EXPECT_NE(copy[0], a);
    // The result is NULL, so a caller can clear its pointer in the same statement.
    EXPECT_EQ(ZBfreeStringArray(copy, 3), nullptr);
    EXPECT_EQ(ZBfreeStringArray(nullptr, 3), nullptr);
    EXPECT_EQ(ZBdupMemoryBlock("abc", 0), nullptr);
    EXPECT_EQ(ZBdupMemoryBlock(nullptr, 3), nullptr);
    // The length decides what is copied, so the zero byte in the middle does not end the block.
    void *m = ZBdupMemoryBlock("a\0b", 3);
    EXPECT_EQ(memcmp(m, "a\0b", 3), 0);
    ZBfree(m);
}

TEST(Tokens, XstrtokIsReentrant) {
    // Each list keeps its position in its own state pointer, which lets the two be read in turn
    // below. The pointer returns to NULL after the last token, and a further call then gives NULL
    // again.
    void *s1 = nullptr, *s2 = nullptr;
    std::string text = "a,b  c";
    EXPECT_STREQ(xstrtok(text.c_str(), ", ", &s1), "a");
    EXPECT_STREQ(xstrtok("x;y", ";", &s2), "x");
    text = "overwritten";  // the tokenizer works on its own copy
    EXPECT_STREQ(xstrtok(nullptr, ", ", &s1), "b");
    EXPECT_STREQ(xstrtok(nullptr, ";", &s2), "y");
    EXPECT_STREQ(xstrtok(nullptr, ", ", &s1), "c");
    EXPECT_EQ(xstrtok(nullptr, ", ", &s1), nullptr);
    EXPECT_EQ(s1, nullptr);
    EXPECT_EQ(xstrtok(nullptr, ";", &s2), nullptr);
    EXPECT_EQ(s2, nullptr);
    EXPECT_EQ(xstrtok(nullptr, ";", &s2), nullptr);
}

TEST(Tokens, Stropt) {
    // As the rows show, flag 1 makes the letter case-sensitive, 2 demands a value, 4 makes it
    // optional, and 8 added to 2 accepts only numbers. A value starting with "-" is normally taken
    // for the next option, so "-n -5" fails with 2 but gives "-5" with 10. A "--" ends the
    // options.
    struct Case {
        const char *opts;
        int letter, flags, result;
        const char *value;
    } cases[] = {
        {"-v -n 5", 'n', 2, 1, "5"},   {"-v -n5", 'N', 2, 1, "5"},
        {"-v -n5", 'N', 3, 0, nullptr}, {"-n -5", 'n', 2, 0, nullptr},
        {"-n -5", 'n', 10, 1, "-5"},   {"-n", 'n', 4, 1, nullptr},
        {"-n", 'n', 2, 0, nullptr},     {"-- -n", 'n', 0, 0, nullptr},
        {"-a,-b;-c", 'c', 0, 1, nullptr}, {"-n abc", 'n', 10, 0, nullptr},
        {"-n .5e3", 'n', 10, 1, ".5e3"}, {"-x 1,2", 'x', 2, 1, "1,2"},
        {"", 'n', 0, 0, nullptr},      {nullptr, 'n', 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.opts ? c.opts : "(null)") + " " + (char)c.letter +
                     std::to_string(c.flags));
        // Begins as junk so that rows without a value prove that stropt itself sets the holder to
        // NULL.
        char *value = reinterpret_cast<char *>(1);
        EXPECT_EQ(stropt(c.opts, c.letter, c.flags, &value), c.result);
        if (c.value) {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.value);
        } else {
            EXPECT_EQ(value, nullptr);
        }
        ZBfree(value);
    }
    EXPECT_EQ(stropt("-- -n", 'n', 0, nullptr), 0);
}

TEST(Words, StrfwordAndNumberInList) {
    // The result is the zero-based index of a whole word, compared without case: "beta" is at 1,
    // and the prefix "gam" is not found.
    EXPECT_EQ(strfword("alpha, Beta gamma", nullptr, "beta"), 1);
    EXPECT_EQ(strfword("alpha, Beta gamma", nullptr, "gam"), -1);
    EXPECT_EQ(strfword("a|b|c", "|", "C"), 2);
    EXPECT_EQ(strfword(nullptr, nullptr, "x"), -1);
    EXPECT_EQ(ZBnumberInList("1 5 10", 5), 1);
    // Numbers are compared whole, so the 5 in 15 does not count.
    EXPECT_EQ(ZBnumberInList("1 15", 5), 0);
    EXPECT_EQ(ZBnumberInList("-3\t7", -3), 1);
    EXPECT_EQ(ZBnumberInList(nullptr, 5), 0);
}

TEST(Lines, StrlineAndStringLine) {
    // next receives the start of the following line, or NULL once the last line has been read.
    char dst[16];
    const char *next;
    EXPECT_STREQ(strline(dst, sizeof dst, "ab\r\ncd", &next), "ab");
    EXPECT_STREQ(next, "cd");
    EXPECT_STREQ(strline(dst, sizeof dst, "ab\ncd", &next), "ab");
    EXPECT_STREQ(next, "cd");
    EXPECT_STREQ(strline(dst, sizeof dst, "last", &next), "last");
    EXPECT_EQ(next, nullptr);
    EXPECT_STREQ(strline(dst, 3, "abcdef\n", &next), "ab");

    // A writable array, since the reader takes a char ** cursor. A lone "\r" ends a line too,
    // while "\r\n" counts as one ending and yields no empty line between.
    char text[] = "a\r\nb\rc\nd";
    char *cur = text;
    Words lines;
    while (char *l = ZBgetStringLine(&cur)) lines.push_back(l);
    EXPECT_EQ(lines, (Words{"a", "b", "c", "d"}));
}

TEST(Lines, DataLineOverCountedBytes) {
    char data[] = {'a', 'b', '\r', '\n', 'c', '\n', 'd', 'e', 'X'};
    char *cur = data;
    // Only 8 of the 9 bytes are offered. The first line uses 4 of them with its "\r\n", the second
    // 2, and the last is "de" with no room for a terminator, so len and not strlen must give its
    // length.
    long remaining = 8, len;
    char *l = ZBgetDataLine(&cur, &remaining, &len);
    EXPECT_EQ(std::string(l, (size_t)len), "ab");
    EXPECT_EQ(remaining, 4);
    l = ZBgetDataLine(&cur, &remaining, &len);
    EXPECT_STREQ(l, "c");
    l = ZBgetDataLine(&cur, &remaining, &len);
    EXPECT_EQ(std::string(l, (size_t)len), "de");
    EXPECT_EQ(data[8], 'X');  // nothing written past the counted bytes
    EXPECT_EQ(ZBgetDataLine(&cur, &remaining, &len), nullptr);
}

Words file_lines(const char *text, int keep) {
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    const char *cur = text;
    long remaining = (long)strlen(text);
    Words out;
    while (char *l = ZBgetStringFileLine(&fb, &cur, &remaining, keep)) out.push_back(l);
    // Once the input is used up, the buffer's read position must be back at its start.
    EXPECT_EQ(fb.ptr, fb.buf);
    ZBfreeFileBuffer(&fb);
    return out;
}

TEST(Lines, StringFileLine) {
    // With keep 0 each ending becomes "\n"; with 1 it stays as it was. The last line has no ending
    // and gets none.
    EXPECT_EQ(file_lines("a\r\nb\rc", 0), (Words{"a\n", "b\n", "c"}));
    EXPECT_EQ(file_lines("a\r\nb\rc", 1), (Words{"a\r\n", "b\r", "c"}));
    // A line of 20000 characters must arrive in one piece, however large the buffer was at first.
    std::string big(20000, 'x');
    EXPECT_EQ(file_lines((big + "\ny").c_str(), 0), (Words{big + "\n", "y"}));
}

Words blobs(const char *text, const char *sep) {
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    const char *cur = text;
    long remaining = (long)strlen(text);
    Words out;
    while (char *b = ZBgetStringFileBlob(&fb, &cur, &remaining, sep)) {
        out.push_back(b);
        // Ends the loop if the reader stops making progress, so an error shows as a failed
        // comparison and not as a hang.
        if (out.size() > 20) break;
    }
    ZBfreeFileBuffer(&fb);
    return out;
}

TEST(Lines, StringFileBlobAlternatesRecordAndSeparator) {
    // A separator comes back as a blob of its own, together with the rest of its line, so callers
    // must expect two kinds of blob.
    EXPECT_EQ(blobs("rec1\n$$$$\nrec2\n$$$$\n", "$$$$"),
              (Words{"rec1\n", "$$$$\n", "rec2\n", "$$$$\n"}));
    EXPECT_EQ(blobs("r\r\n$$$$\r\ntail", "$$$$"), (Words{"r\r\n", "$$$$\r\n", "tail"}));
    // A last record shorter than the separator is kept.
    EXPECT_EQ(blobs("rec1\n$$$$\nx\n", "$$$$"), (Words{"rec1\n", "$$$$\n", "x\n"}));
    EXPECT_EQ(blobs("ab", "$$$$"), (Words{"ab"}));
    // A separator inside a data line does not split the record.
    EXPECT_EQ(blobs("v US$$$$5\n$$$$\n", "$$$$"), (Words{"v US$$$$5\n", "$$$$\n"}));
    // This separator begins with a newline, so that newline goes to the separator blob and the
    // record is just "a".
    EXPECT_EQ(blobs("a\n--\nb", "\n--"), (Words{"a", "\n--\n", "b"}));
    EXPECT_EQ(blobs("ab\ncd", ""), (Words{"ab\ncd"}));
}

TEST(Format, SimpleFormatExpansion) {
    // buf is both input and output: its old text replaces each %s, and the result overwrites it.
    // The checks below therefore depend on their order.
    char buf[64] = "x<y";
    EXPECT_STREQ(ZBsimpleFormatExpansion(buf, sizeof buf, "<b>%s</b> 100%%", 1),
                 "<b>x&lt;y</b> 100%");
    strcpy(buf, "v");
    EXPECT_STREQ(ZBsimpleFormatExpansion(buf, sizeof buf, "[%s|%s]", 0), "[v|v]");
    // A blank format leaves the text as it was.
    EXPECT_STREQ(ZBsimpleFormatExpansion(buf, sizeof buf, "  ", 0), "[v|v]");
    EXPECT_STREQ(ZBsimpleFormatExpansion(buf, 4, "%s-long", 0), "[v|");
    EXPECT_EQ(ZBsimpleFormatExpansion(nullptr, 4, "%s", 0), nullptr);
}

TEST(Format, CurrentTimeAllocatesWhatTheFormatNeeds) {
    char *t = ZBgetCurrentTime(nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(strlen(t), 16u);  // mm/dd/yyyy hh:mm
    ZBfree(t);
    // The fixed words and the time alone take 28 characters, so with English names the result is
    // longer than 40 on any date.
    const char *longfmt = "%A %d %B %Y, %H:%M:%S and some more words";
    t = ZBgetCurrentTime(nullptr, 0, longfmt);
    ASSERT_NE(t, nullptr);
    EXPECT_GT(strlen(t), 40u);
    ZBfree(t);
    char small[8];
    EXPECT_EQ(strlen(ZBgetCurrentTime(small, sizeof small, longfmt)), 7u);

    char sql[32];
    // Only the length and two separators are checked, not the digits, so the result does not
    // depend on the local time zone.
    ZBgetSQLTime(sql, sizeof sql, 86400 * 365);
    EXPECT_EQ(strlen(sql), 19u);
    EXPECT_EQ(sql[4], '-');
    EXPECT_EQ(sql[13], ':');
    t = ZBgetSQLTime(nullptr, 0, 0);
    EXPECT_EQ(strlen(t), 19u);
    ZBfree(t);
}

}  // namespace
