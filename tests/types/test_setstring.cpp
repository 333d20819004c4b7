// Counted-string setters: the flags, borrowed texts, consumed blocks,
// insertion, wide texts and the length limit.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "zorbek.h"
#include "zb_heapuse.h"

namespace {

// Holds one counted string for a test and gives it back on scope exit. ZBstringFree takes a
// PropValue cell, so the string must stay the first member and sit at the start of the object.
struct Str {
    ZBString s{nullptr, 0};
    // Index -1 releases the whole value rather than one element. Running from the destructor, it
    // also covers a test that an ASSERT macro leaves early.
    ~Str() { ZBstringFree(reinterpret_cast<PropValue *>(this), -1, nullptr); }
    // ZB_STRLEN strips the borrowed bit from len, so this reads borrowed and owned strings alike.
    // A NULL text becomes "<null>", which keeps it distinct from a real text of zero length.
    std::string text() const { return s.s ? std::string(s.s, ZB_STRLEN(s)) : "<null>"; }
};
static_assert(sizeof(Str) <= sizeof(PropValue));

}  // namespace

TEST(SetString, FlagTable) {
    struct Step {
        const char *text;
        uint32_t flags;
        int result;
        const char *expect;  // "<null>" for the empty string
    };
    // The steps of a case build on one string. In "comma" the first append meets an empty string
    // and writes no separator, giving "a"; the second then gives "a,b". A list append braces its
    // element even on an empty string, so "x" becomes "{x}" and NULL becomes "{}".
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"comma", {{"a", SETSTR_APPEND_COMMA, 1, "a"}, {"b", SETSTR_APPEND_COMMA, 1, "a,b"}}},
        {"list", {{"a", 0, 1, "a"}, {"b c", SETSTR_APPEND_LIST, 1, "a {b c}"}}},
        {"list null on empty", {{nullptr, SETSTR_APPEND_LIST, 1, "{}"}}},
        {"list on empty", {{"x", SETSTR_APPEND_LIST, 1, "{x}"}}},
        {"list null then append", {{"a", 0, 1, "a"}, {nullptr, SETSTR_APPEND_LIST | SETSTR_APPEND_SPACE, 1, "a {}"}}},
        {"unquote both", {{"'abc'", SETSTR_UNQUOTE, 1, "abc"}}},
        {"unquote trailing", {{"abc'", SETSTR_UNQUOTE, 1, "abc"}}},
        {"unquote double", {{"\"q\"", SETSTR_UNQUOTE, 1, "q"}}},
        {"undouble", {{"ab''cd", SETSTR_UNDOUBLE_QUOTES, 1, "ab'cd"}}},
        {"blank is null", {{"keep", 0, 1, "keep"}, {"  ", SETSTR_BLANK_IS_NULL, 1, "<null>"}}},
        {"append null", {{"keep", 0, 1, "keep"}, {nullptr, SETSTR_APPEND, 1, "keep"}}},
        {"append", {{"ab", 0, 1, "ab"}, {"cd", SETSTR_APPEND, 1, "abcd"}}},
        {"tab", {{"a", 0, 1, "a"}, {"b", SETSTR_APPEND_TAB, 1, "a\tb"}}},
        {"newline", {{"a", 0, 1, "a"}, {"b", SETSTR_APPEND_NEWLINE, 1, "a\nb"}}},
        {"crlf", {{"a", 0, 1, "a"}, {"b", SETSTR_APPEND_CRLF, 1, "a\r\nb"}}},
        {"space", {{"a", 0, 1, "a"}, {"b", SETSTR_APPEND_SPACE, 1, "a b"}}},
        {"first flag wins", {{"a", 0, 1, "a"}, {"b", SETSTR_APPEND | SETSTR_APPEND_COMMA, 1, "ab"}}},
        {"skip and trim", {{" \t x y \n", SETSTR_SKIP_LEADING_SPACE | SETSTR_TRIM_TRAILING_SPACE, 1, "x y"}}},
        {"set replaces", {{"old", 0, 1, "old"}, {"new", 0, 1, "new"}}},
        {"set null empties", {{"old", 0, 1, "old"}, {nullptr, 0, 1, "<null>"}}},
    };
    for (const Case &c : cases) {
        // A fresh string per case keeps one row's text from leaking into the next.
        Str s;
        for (const Step &st : c.steps) {
            EXPECT_EQ(ZBsetString(&s.s, st.text, st.flags, nullptr), st.result) << c.name;
            EXPECT_EQ(s.text(), st.expect) << c.name;
            if (s.s.s) {
                // The counted length must agree with the terminator after edits that shorten the
                // text as well as after appends.
                EXPECT_EQ(std::strlen(s.s.s), ZB_STRLEN(s.s)) << c.name;
                // No step passes SETSTR_BORROW, so a set borrowed bit here would mean the setter
                // kept the caller's pointer.
                EXPECT_EQ(s.s.len & ZB_STRING_BORROWED, 0u) << c.name;
            }
        }
    }
    Str u;
    ZBsetString(&u.s, "ab''cd", SETSTR_UNDOUBLE_QUOTES, nullptr);
    // Six characters go in and the doubled quote collapses to one, leaving 5. Comparing the raw
    // len also proves that no flag bit is set.
    EXPECT_EQ(u.s.len, 5u);
}

TEST(SetString, BorrowedTextsAreNeverEditedInPlace) {
    // Eight characters with the quotes plus two trailing spaces make the 10 expected below.
    const char *literal = "'quoted'  ";
    Str s;
    ASSERT_EQ(ZBsetString(&s.s, literal, SETSTR_BORROW, nullptr), 1);
    // Pointer identity shows that a plain borrow makes no copy, so the text has to outlive the
    // string.
    EXPECT_EQ(s.s.s, literal);
    EXPECT_NE(s.s.len & ZB_STRING_BORROWED, 0u);
    EXPECT_EQ(ZB_STRLEN(s.s), 10u);
    // Edits of a borrowed text work on an owned copy.
    Str t;
    // Trimming has to come before unquoting: the closing quote is the last character only once the
    // two spaces are gone. That order turns "'quoted'  " into "'quoted'" and then into "quoted".
    ASSERT_EQ(ZBsetString(&t.s, literal, SETSTR_BORROW | SETSTR_TRIM_TRAILING_SPACE | SETSTR_UNQUOTE,
                          nullptr),
              1);
    EXPECT_EQ(t.text(), "quoted");
    EXPECT_EQ(t.s.len & ZB_STRING_BORROWED, 0u);
    EXPECT_STREQ(literal, "'quoted'  ");
    Str q;
    ASSERT_EQ(ZBsetString(&q.s, "it''s", SETSTR_BORROW | SETSTR_UNDOUBLE_QUOTES, nullptr), 1);
    EXPECT_EQ(q.text(), "it's");
    // Appending to a borrowed text builds an owned one; the old is kept.
    ASSERT_EQ(ZBsetString(&s.s, "!", SETSTR_APPEND, nullptr), 1);
    EXPECT_EQ(s.text(), "'quoted'  !");
    EXPECT_EQ(s.s.len & ZB_STRING_BORROWED, 0u);
    EXPECT_STREQ(literal, "'quoted'  ");
    // Releasing a borrowed string leaves its text alone.
    Str b;
    ZBtmpString(&b.s, literal);
    EXPECT_EQ(ZB_STRLEN(b.s), 10u);
    EXPECT_NE(b.s.len & ZB_STRING_BORROWED, 0u);
}

TEST(SetString, ConsumedBlocks) {
    Str s;
    // The block comes from the library's heap with no context, and the setter owns it from the
    // call on. The test must not free it, whether it is adopted, copied or dropped.
    char *block = ZBdupString("taken", nullptr);
    ASSERT_EQ(ZBsetString(&s.s, block, SETSTR_CONSUME, nullptr), 1);
    EXPECT_EQ(s.s.s, block);  // no context: the block becomes the text
    char *more = ZBdupString("+more", nullptr);
    ASSERT_EQ(ZBsetString(&s.s, more, SETSTR_CONSUME | SETSTR_APPEND, nullptr), 1);
    EXPECT_EQ(s.text(), "taken+more");
    Str b;
    char *bytes = ZBdupString("abcdef", nullptr);
    // Only three of the six bytes are wanted, so the result is a new text, "abc", and not the
    // consumed block cut short.
    ASSERT_EQ(ZBsetStringBytes(&b.s, bytes, 3, SETSTR_CONSUME, nullptr), 1);
    EXPECT_EQ(b.text(), "abc");
    EXPECT_NE(b.s.s, bytes);
    Str n;
    char *blank = ZBdupString("   ", nullptr);
    ASSERT_EQ(ZBsetString(&n.s, blank, SETSTR_CONSUME | SETSTR_BLANK_IS_NULL, nullptr), 1);
    // Three blanks count as NULL, so the string ends up empty although a block was handed over.
    EXPECT_EQ(n.s.s, nullptr);
}

// A consumed block is the setter's also when the text counts as NULL and
// the append does nothing: it is freed, for 8-bit and wide texts alike.
TEST(SetString, ConsumedBlankAppendsFreeTheirBlock) {
    if (!heap_is_counted()) GTEST_SKIP() << "the sanitizers' allocators keep their own books";
    const uint32_t appends[] = {SETSTR_APPEND, SETSTR_APPEND_COMMA, SETSTR_APPEND_SPACE,
                                SETSTR_APPEND_TAB};
    // The sizes are chosen so that a leak shows. 256 rounds of 4097 bytes come to 1,048,832, just
    // above the 1 MiB allowed below; 1025 wide characters of four bytes each give 1,049,600.
    const std::string blank(4096, ' ');
    const std::wstring wblank(1024, L' ');
    for (uint32_t how : appends) {
        SCOPED_TRACE(how);
        Str s;
        ASSERT_EQ(ZBsetString(&s.s, "kept", 0, nullptr), 1);
        ZBUnicodeString w{nullptr, 0};
        ASSERT_EQ(ZBsetUnicodeString(&w, L"kept", 0, nullptr), 1);
        // Taken after both "kept" strings exist, so their own blocks do not count as growth.
        const size_t before = heap_in_use();
        for (int i = 0; i < 256; i++) {
            ASSERT_EQ(ZBsetString(&s.s, ZBdupString(blank.c_str(), nullptr),
                                  how | SETSTR_CONSUME | SETSTR_BLANK_IS_NULL, nullptr),
                      1);
            ASSERT_EQ(ZBsetUnicodeString(&w, ZBdupUnicodeString(wblank.c_str(), nullptr),
                                         how | SETSTR_CONSUME | SETSTR_BLANK_IS_NULL, nullptr),
                      1);
        }
        // The margin leaves room for the allocator's own bookkeeping, yet losing either the 8-bit
        // or the wide blocks alone would exceed it.
        EXPECT_LT(heap_in_use(), before + (1u << 20));
        EXPECT_EQ(s.text(), "kept");
        EXPECT_EQ(std::wstring(w.ws), L"kept");
        // The wide string has no wrapper like Str, so it is released by hand in each round.
        ZBunicodeFree(reinterpret_cast<PropValue *>(&w), -1, nullptr);
    }
}

TEST(SetString, BytesHonourOnlyTheirFlags) {
    Str s;
    // The count of 11 stops before "xyz". Of the four flags just the undoubling takes effect: the
    // outer spaces and quotes stay, and the pair inside becomes one quote.
    ASSERT_EQ(ZBsetStringBytes(&s.s, "  'ab''c'  xyz", 11,
                               SETSTR_SKIP_LEADING_SPACE | SETSTR_TRIM_TRAILING_SPACE | SETSTR_UNQUOTE |
                                   SETSTR_UNDOUBLE_QUOTES,
                               nullptr),
              1);
    EXPECT_EQ(s.text(), "  'ab'c'  ");
    // One byte of "zz" is appended after the comma, which shows that the count and not the
    // terminator ends the text.
    ASSERT_EQ(ZBsetStringBytes(&s.s, "zz", 1, SETSTR_APPEND_COMMA, nullptr), 1);
    EXPECT_EQ(s.text(), "  'ab'c'  ,z");
    Str l;
    ASSERT_EQ(ZBsetStringBytes(&l.s, nullptr, 0, SETSTR_APPEND_LIST, nullptr), 1);
    EXPECT_EQ(l.text(), "{}");
    ASSERT_EQ(ZBsetStringBytes(&l.s, "   ", 3, SETSTR_BLANK_IS_NULL, nullptr), 1);
    EXPECT_EQ(l.s.s, nullptr);
    Str n;
    ASSERT_EQ(ZBsetStringBytes(&n.s, "a\nb", 3, SETSTR_APPEND_NEWLINE, nullptr), 1);
    ASSERT_EQ(ZBsetStringBytes(&n.s, "c", 1, SETSTR_APPEND_NEWLINE, nullptr), 1);
    EXPECT_EQ(n.text(), "c");  // the newline append is not one of its flags: a plain set
}

// Position 2 in "held" splits it into "he" and "ld", and "llo wor" between them gives "hello
// world". A position past the end, such as 99, appends; an empty or NULL text changes nothing and
// still returns 1.
TEST(SetString, Insert) {
    struct Case {
        const char *start;
        const char *text;
        size_t pos;
        const char *expect;
    } cases[] = {
        {"world", "hello ", 0, "hello world"}, {"held", "llo wor", 2, "hello world"},
        {"hello", " world", 5, "hello world"}, {"hello", " world", 99, "hello world"},
        {nullptr, "new", 3, "new"},            {"same", "", 2, "same"},
        {"same", nullptr, 2, "same"},
    };
    for (const Case &c : cases) {
        Str s;
        // A NULL start leaves the string empty, so that case inserts into a string with no text at
        // all.
        ZBsetString(&s.s, c.start, 0, nullptr);
        EXPECT_EQ(ZBinsertString(&s.s, c.text, c.pos, nullptr), 1);
        EXPECT_EQ(s.text(), c.expect);
        EXPECT_EQ(ZB_STRLEN(s.s), std::strlen(c.expect));
    }
}

TEST(SetString, LengthLimitIsNeverPassed) {
    std::string big(ZB_STRING_MAXLEN, 'x');
    Str s;
    ASSERT_EQ(ZBsetString(&s.s, big.c_str(), 0, nullptr), 1);
    // The longest text fills the low 24 bits of len exactly, 16,777,215 characters, so one more
    // would not fit.
    EXPECT_EQ(s.s.len, 0x00FFFFFFu);
    // Kept to show that the three refused calls below neither move nor replace the existing block.
    char *before = s.s.s;
    EXPECT_EQ(ZBsetString(&s.s, "y", SETSTR_APPEND, nullptr), 0);
    EXPECT_EQ(ZBsetString(&s.s, "y", SETSTR_APPEND_LIST, nullptr), 0);
    EXPECT_EQ(ZBinsertString(&s.s, "y", 3, nullptr), 0);
    EXPECT_EQ(s.s.s, before);
    EXPECT_EQ(s.s.len, 0x00FFFFFFu);
    std::string bigger(ZB_STRING_MAXLEN + 1, 'z');
    Str t;
    ZBsetString(&t.s, "kept", 0, nullptr);
    // One character over the limit is refused before the old text is given up, so "kept" survives.
    // Running out of memory is different: there the setter empties the string.
    EXPECT_EQ(ZBsetString(&t.s, bigger.c_str(), 0, nullptr), 0);
    EXPECT_EQ(t.text(), "kept");
}

TEST(SetString, WideTexts) {
    // One string runs through all the steps below, so their order matters: each expected text
    // depends on what the step before left.
    ZBUnicodeString u{nullptr, 0};
    ASSERT_EQ(ZBsetUnicodeString(&u, L"a", SETSTR_APPEND_COMMA, nullptr), 1);
    ASSERT_EQ(ZBsetUnicodeString(&u, L"\u00df", SETSTR_APPEND_COMMA, nullptr), 1);
    EXPECT_EQ(std::wcscmp(u.ws, L"a,\u00df"), 0);
    EXPECT_EQ(u.len, 3u);
    ASSERT_EQ(ZBsetUnicodeString(&u, L"b c", SETSTR_APPEND_LIST, nullptr), 1);
    EXPECT_EQ(std::wcscmp(u.ws, L"a,\u00df {b c}"), 0);
    // Blank text empties the string, so the list append that follows starts from nothing and
    // yields "{}" with no separator.
    ASSERT_EQ(ZBsetUnicodeString(&u, L"  ", SETSTR_BLANK_IS_NULL, nullptr), 1);
    EXPECT_EQ(u.ws, nullptr);
    ASSERT_EQ(ZBsetUnicodeStringBytes(&u, nullptr, 0, SETSTR_APPEND_LIST, nullptr), 1);
    EXPECT_EQ(std::wcscmp(u.ws, L"{}"), 0);
    // The count is in characters: four of them take "xy''" and leave the z out, and undoubling
    // makes it "xy'". With no append flag the old "{}" is replaced.
    ASSERT_EQ(ZBsetUnicodeStringBytes(&u, L"xy''z", 4, SETSTR_UNDOUBLE_QUOTES, nullptr), 1);
    EXPECT_EQ(std::wcscmp(u.ws, L"xy'"), 0);
    const wchar_t *lit = L"'w'";
    // Unquoting cannot be done on a borrowed literal, so the result is an owned copy and lit keeps
    // its quotes.
    ASSERT_EQ(ZBsetUnicodeString(&u, lit, SETSTR_BORROW | SETSTR_UNQUOTE, nullptr), 1);
    EXPECT_EQ(std::wcscmp(u.ws, L"w"), 0);
    EXPECT_EQ(std::wcscmp(lit, L"'w'"), 0);
    PropValue cell = pv_null;
    // The release function works on a PropValue, so the string is moved into a cell. The cell owns
    // the text from here on and u must not be released as well.
    cell.uc = u;
    ZBunicodeFree(&cell, -1, nullptr);
}
