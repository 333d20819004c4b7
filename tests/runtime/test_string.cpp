/*
 * Checks the C string helpers declared in zorbek.h by calling them on literals and small local
 * buffers and comparing the result with a fixed value. Results that point into the argument are
 * compared as addresses where the exact place matters, and as text otherwise. The tests share no
 * data, so they can run in any order. Inside the tests of in-place editing, allocation and slot
 * replacement, however, each step works on the string the step before it left, so their lines
 * can't be reordered freely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, since a comparison function may promise only the
// sign: for 5 it is 1 - 0 = 1, for -3 it is 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// Neutral means nullptr for a pointer result, 0 for a count or span and -1 for a list index. A
// null second argument is covered as well as a null first one.
TEST(StringPrimitives, NullArgumentsGiveNeutralResults) {
    EXPECT_EQ(strnonempty(nullptr), 0);
    EXPECT_EQ(wcsnonempty(nullptr), 0);
    EXPECT_EQ(strzap(nullptr), nullptr);
    // A null text counts as blank, so this predicate answers 1 where its neighbours answer 0.
    EXPECT_EQ(ZBstringIsWhitespace(nullptr, -1), 1);
    EXPECT_EQ(ZBstringHasCRLF(nullptr, -1), 0);
    EXPECT_EQ(ZBisUppercaseString(nullptr), 0);
    EXPECT_EQ(strnchr(nullptr, 'a', 3), nullptr);
    EXPECT_EQ(strpbrkn(nullptr, "a", 3), nullptr);
    EXPECT_EQ(strnspn(nullptr, "a", 3), 0u);
    EXPECT_EQ(strncspn("abc", nullptr, 3), 0u);
    EXPECT_EQ(strrevspn(nullptr, "a"), 0u);
    EXPECT_EQ(strrcspn(nullptr, "a"), 0u);
    EXPECT_EQ(strmrchr(nullptr, "a"), nullptr);
    EXPECT_EQ(strnstr(nullptr, "a", 3), nullptr);
    EXPECT_EQ(strncasestr("a", nullptr, 3), nullptr);
    EXPECT_EQ(strrstr(nullptr, "a"), nullptr);
    EXPECT_EQ(strcaserstr("a", nullptr), nullptr);
    EXPECT_EQ(wcscasewcs(nullptr, L"a"), nullptr);
    EXPECT_EQ(strskipw(nullptr), nullptr);
    EXPECT_EQ(strword(nullptr, 1), nullptr);
    EXPECT_EQ(strcntw(nullptr, nullptr), 0);
    EXPECT_EQ(strlstr(nullptr, "a", nullptr), nullptr);
    EXPECT_EQ(strcaselstr("a", nullptr, nullptr), nullptr);
    EXPECT_EQ(strlidx(nullptr, "a", nullptr), -1);
    // Starts at a value the call would not produce, so that the -1 below proves the index is
    // written on failure too.
    int idx = 7;
    EXPECT_EQ(strnlstr("a b", nullptr, -1, nullptr, &idx), nullptr);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(strccnt(nullptr, 'a'), 0);
    EXPECT_EQ(strnccnt(nullptr, 'a', 3), 0);
    EXPECT_EQ(strnlcnt(nullptr), 0);
    EXPECT_EQ(strnnlcnt(nullptr, 3), 0);
    EXPECT_EQ(strtraillen(nullptr, nullptr), 0u);
    EXPECT_EQ(strlazystr(nullptr, "a", 1), nullptr);
    EXPECT_EQ(wcslazywcs(L"a", nullptr, 1), nullptr);
    EXPECT_EQ(xstrlen(nullptr), 0u);
    EXPECT_EQ(xstrcpy(nullptr, "a"), nullptr);
    EXPECT_EQ(xstrcat(nullptr, "a"), nullptr);
    EXPECT_EQ(strnzcpy(nullptr, "a", 4), nullptr);
    EXPECT_EQ(strnzcat(nullptr, "a", 4), nullptr);
    EXPECT_EQ(strccat(nullptr, 'a'), nullptr);
    EXPECT_EQ(strlower(nullptr), nullptr);
    EXPECT_EQ(strupper(nullptr), nullptr);
    EXPECT_EQ(strtitle(nullptr), nullptr);
    EXPECT_EQ(ZBremoveNonAlphanumeric(nullptr), nullptr);
    EXPECT_EQ(strrpl(nullptr, "a"), nullptr);
    // There is no result to compare: the test passes if the call returns without touching the null
    // pointers.
    bswap(nullptr, nullptr, 4);
    // Comparisons order NULL first and call two NULLs equal.
    for (auto cmp : {xstrcmp, xstrcasecmp, strlazycmp, strverylazycmp, strdictcmp, strnamecmp,
                     strrcmp, strrcasecmp}) {
        // The functions in this loop share one signature, which the braced list needs to deduce
        // its type. Bounded and wide variants therefore get their own lines below.
        EXPECT_EQ(cmp(nullptr, nullptr), 0);
        EXPECT_LT(cmp(nullptr, "x"), 0);
        EXPECT_GT(cmp("x", nullptr), 0);
    }
    EXPECT_EQ(xstrncmp(nullptr, "x", 1), -1);
    EXPECT_EQ(xwcscmp(L"x", nullptr), 1);
    EXPECT_EQ(wcslazycmp(nullptr, nullptr), 0);
    EXPECT_EQ(strlazyncmp(nullptr, "x", 3), -1);
}

// The set holds blank, tab, line breaks, vertical tab, form feed and the single byte 0xA0, the
// Latin-1 no-break space. An empty text counts as blank too.
TEST(StringPrimitives, WhitespaceSetIncludesNoBreakSpace) {
    EXPECT_EQ(strnonempty(" \t\xA0"), 0);
    EXPECT_EQ(strnonempty(" \n\r\v\f"), 0);
    EXPECT_EQ(strnonempty(" x "), 1);
    EXPECT_EQ(strnonempty(""), 0);
    EXPECT_EQ(wcsnonempty(L" \t\u00a0"), 0);
    EXPECT_EQ(wcsnonempty(L" y"), 1);
    EXPECT_EQ(strzap(""), nullptr);
    EXPECT_EQ(strzap("\xA0 "), nullptr);
    const char *t = " t";
    // Compares addresses: a text with content comes back as the same pointer, not as a copy and
    // without trimming.
    EXPECT_EQ(strzap(t), t);
    EXPECT_EQ(ZBstringIsWhitespace(" \xA0\0x", 3), 1);  // NUL counts, the x is beyond
    EXPECT_EQ(ZBstringIsWhitespace(" \xA0\0x", 4), 0);
    EXPECT_EQ(ZBstringIsWhitespace(" \t", -1), 1);
    EXPECT_EQ(ZBstringHasCRLF("ab\ncd", -1), 1);
    EXPECT_EQ(ZBstringHasCRLF("abcd", -1), 0);
    EXPECT_EQ(ZBstringHasCRLF("ab", 3), 1);  // the NUL at 2
    EXPECT_EQ(ZBisUppercaseString("abC"), 1);
    EXPECT_EQ(ZBisUppercaseString("abc1"), 0);
    // Leading blanks, the first word and the blanks after it are all skipped. Comparing with a
    // std::string makes this a comparison of text, not of addresses.
    EXPECT_EQ(strskipw("  first second third"), std::string("second third"));
    // Words are numbered from 1, and the result is the rest of the text from that word on, not the
    // word alone. Number 0 gives the whole text, and a number past the last word gives an empty
    // string rather than nullptr.
    EXPECT_STREQ(strword(" a\xA0 bb  ccc", 2), "bb  ccc");
    EXPECT_STREQ(strword("a b", 3), "");
    EXPECT_STREQ(strword("a b", 0), "a b");
    // A null separator set means whitespace. A run of separators counts as one, so "a,,b;c" below
    // has three words and no empty one.
    EXPECT_EQ(strcntw(" a\xA0 b\tc ", nullptr), 3);
    EXPECT_EQ(strcntw("a,,b;c", ",;"), 3);
    // The result is the length that remains without the trailing characters, not how many there
    // are: "abcxx" without its x gives 3.
    EXPECT_EQ(strtraillen("abc \t\xA0", nullptr), 3u);
    EXPECT_EQ(strtraillen("abcxx", "x"), 3u);
}

TEST(StringPrimitives, Searches) {
    const char *s = "abcabc";
    // The bound is the number of characters looked at: the c at index 2 needs a bound of 3 and is
    // missed with 2.
    EXPECT_EQ(strnchr(s, 'c', 3), s + 2);
    EXPECT_EQ(strnchr(s, 'c', 2), nullptr);
    EXPECT_EQ(strpbrkn(s, "xc", 6), s + 2);
    EXPECT_EQ(strpbrkn(s, "xc", 2), nullptr);
    // A bound past the end is allowed, because the terminating NUL also stops the scan.
    EXPECT_EQ(strnspn("aab", "a", 5), 2u);
    EXPECT_EQ(strnspn("aaa", "a", 2), 2u);
    EXPECT_EQ(strncspn("xxa", "a", 5), 2u);
    // Both functions count back from the end: this one the characters in the set ("cc"), the next
    // one those outside it ("cd", up to the slash).
    EXPECT_EQ(strrevspn("abcc", "c"), 2u);
    EXPECT_EQ(strrcspn("ab/cd", "/"), 2u);
    // With no set, every character lies outside it, so the count is the full length.
    EXPECT_EQ(strrcspn("abcd", nullptr), 4u);
    EXPECT_EQ(strmrchr("a/b.c", "/."), std::string(".c"));
    EXPECT_EQ(strmrchr("", "/."), nullptr);
    // strnstr: a pattern ending exactly at the bound is found; one crossing it is not.
    EXPECT_EQ(strnstr(s, "bc", 3), s + 1);
    EXPECT_EQ(strnstr(s, "ca", 3), nullptr);
    EXPECT_EQ(strnstr("abc", "abc", 3), std::string("abc"));
    EXPECT_EQ(strnstr("ab", "abc", 5), nullptr);
    EXPECT_EQ(strncasestr("xxABC", "abc", 5), std::string("ABC"));
    // Gives the last occurrence, at 3, not the first at 0.
    EXPECT_EQ(strrstr(s, "abc"), s + 3);
    EXPECT_EQ(strrstr("ab", "abc"), nullptr);
    EXPECT_EQ(strcaserstr("aBcAbC", "ABC"), std::string("AbC"));
    const wchar_t *w = L"Stra\u00dfe CAF\u00c9";
    EXPECT_EQ(wcscasewcs(w, L"caf"), w + 7);
    EXPECT_EQ(wcscasewcs(w, nullptr), w);
    EXPECT_EQ(wcscasewcs(L"ab", L"abc"), nullptr);
}

TEST(StringPrimitives, WordLists) {
    // List positions count from 0, unlike the word numbers of strword. The double blank adds no
    // empty entry, so gamma is at 2.
    EXPECT_EQ(strlidx("alpha beta  gamma", "gamma", nullptr), 2);
    EXPECT_EQ(strlidx("alpha beta  gamma", "gam", nullptr), -1);
    EXPECT_EQ(strlstr("alpha beta", "bet", nullptr), nullptr);
    // The pointer leads into the list and runs to its end; it equals the bare word here only
    // because beta is last.
    EXPECT_STREQ(strlstr("alpha beta", "beta", nullptr), "beta");
    EXPECT_STREQ(strcaselstr("alpha BETA", "beta", nullptr), "BETA");
    EXPECT_EQ(strlstr("alpha beta", "BETA", nullptr), nullptr);
    int i = 99;
    // The bounded search accepts a prefix where strlstr wants the whole word. With -1 the full key
    // counts, so "bet" finds "beta".
    EXPECT_STREQ(strnlstr("alpha beta", "bet", -1, nullptr, &i), "beta");
    EXPECT_EQ(i, 1);
    // Only the first two characters count: "al" matches "alpha" although the x of the key does
    // not.
    EXPECT_STREQ(strnlstr("alpha beta", "alx", 2, nullptr, &i), "alpha beta");
    EXPECT_EQ(i, 0);
    EXPECT_EQ(strnlstr("alpha beta", "gamma", -1, nullptr, &i), nullptr);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(strlidx("a:b::c", "c", ":"), 2);
    EXPECT_EQ(strlidx("a b", " ", nullptr), -1);  // a blank word is never found
    EXPECT_EQ(strlidx("   ", "a", nullptr), -1);
}

TEST(StringPrimitives, Counting) {
    // A CR LF pair is one line end, and a lone CR or LF is one each: CR LF, CR and LF make 3.
    EXPECT_EQ(strnlcnt("a\r\nb\rc\n"), 3);
    // Read from the left this is LF, LF, CR and CR LF, hence 4.
    EXPECT_EQ(strnlcnt("\n\n\r\r\n"), 4);
    // LF followed by CR is not a pair, so these two bytes count as two line ends.
    EXPECT_EQ(strnnlcnt("a\0\n\r", 4), 2);  // NUL bytes included
    EXPECT_EQ(strccnt("a,b,,c", ','), 3);
    EXPECT_EQ(strnccnt("a,b,,c", ',', 3), 1);
}

// Lazy comparison ignores case, blanks and punctuation but keeps digits: "M_NATOMS" and "m natoms"
// both reduce to "mnatoms".
TEST(StringPrimitives, LazyComparisons) {
    EXPECT_EQ(strlazycmp("M_NATOMS", "m natoms"), 0);
    EXPECT_EQ(strlazycmp("A_HYDROGENS", "aHydrogens"), 0);
    EXPECT_EQ(strlazycmp(NULL, "x"), -1);
    EXPECT_EQ(strlazycmp(NULL, NULL), 0);
    EXPECT_NE(strlazycmp("M_NATOMS", "M_NBONDS"), 0);
    EXPECT_NE(strlazycmp("abc", "ab"), 0);
    // The bound counts significant characters, not bytes: 2 covers the a and b of "a-b-d", while 3
    // sets c against d.
    EXPECT_EQ(strlazyncmp("abc", "a-b-d", 2), 0);
    EXPECT_NE(strlazyncmp("abc", "a-b-d", 3), 0);
    // The very lazy form drops digits as well, so "H2O" reduces to "ho".
    EXPECT_EQ(strverylazycmp("H2O", "HO"), 0);
    EXPECT_NE(strlazycmp("H2O", "HO"), 0);
    EXPECT_EQ(wcslazycmp(L"M_NATOMS", L"m natoms"), 0);
    EXPECT_EQ(wcsverylazycmp(L"H2O", L"h-o"), 0);
}

TEST(StringPrimitives, LazyOrderFollowsTheFoldedCharacters) {
    // Raw bytes would order "B" (0x42) before "a" (0x61); folded order is a < b.
    EXPECT_LT(strlazycmp("a", "B"), 0);
    EXPECT_GT(strlazycmp("B", "a"), 0);
    // The underscore and blank are skipped for ordering too: "ax" comes before "bx".
    EXPECT_LT(strlazycmp("A_X", "b x"), 0);
    // A table sorted with the lazy order is searchable with it.
    std::vector<const char *> names = {"E_SMILES", "a_element", "M_NATOMS", "b order",
                                       "A_FORMAL_CHARGE", "m nbonds", "Zeta", "alpha2", "Alpha10"};
    // std::sort needs a strict weak ordering; a comparison that contradicted itself would make the
    // sort undefined.
    std::sort(names.begin(), names.end(),
              [](const char *x, const char *y) { return strlazycmp(x, y) < 0; });
    for (const char *key : {"A ELEMENT", "mnatoms", "e-smiles", "ZETA", "alpha10"}) {
        // The search has to use the order the table was sorted with, or lower_bound may pass over
        // a name that is there.
        auto it = std::lower_bound(names.begin(), names.end(), key, [](const char *x, const char *y) {
            return strlazycmp(x, y) < 0;
        });
        // Stops the test before the next line dereferences the end iterator. That next line is
        // what proves a hit, because lower_bound also returns a larger neighbour when the key is
        // absent.
        ASSERT_NE(it, names.end()) << key;
        EXPECT_EQ(strlazycmp(*it, key), 0) << key;
    }
    // Antisymmetry over a set of mixed-case texts.
    const char *t[] = {"a", "B", "b", "A1", "a_1", "Z", "_", "", "9", "aa"};
    // Each text also meets itself, where equality with its own negative leaves only 0. Pairs such
    // as "A1" and "a_1" differ only in ignored characters.
    for (const char *x : t)
        for (const char *y : t) EXPECT_EQ(sign(strlazycmp(x, y)), -sign(strlazycmp(y, x)));
}

TEST(StringPrimitives, LazySubstringSearch) {
    const char *s = "the A_HYDROGENS_NEEDED value";
    // The result points into the original text at the first matched letter, H at index 6, although
    // the underscores between the words were skipped in matching.
    EXPECT_EQ(strlazystr(s, "hydrogens needed", 1), s + 6);
    EXPECT_EQ(strlazystr(s, "-- hydrogens", 1), s + 6);
    EXPECT_EQ(strlazystr("abc", "bcd", 1), nullptr);
    // An empty pattern matches at the first significant character, so the leading blanks are
    // passed over.
    EXPECT_EQ(strlazystr("  abc", "", 1), std::string("abc"));
    EXPECT_EQ(strlazystr("C2H6O", "ho", 0), std::string("H6O"));  // digits insignificant
    EXPECT_EQ(strlazystr("C2H6O", "ho", 1), nullptr);
    const wchar_t *w = L"x-Caf\u00e9";
    EXPECT_EQ(wcslazywcs(w, L"caf", 1), w + 2);
}

// Digit runs compare by value, so x2 comes before x10, and "a10" comes after "a9z" because 10 > 9
// decides before the z is reached. Case and leading zeros only break ties: capitals come first,
// and the run with more zeros comes last.
TEST(StringPrimitives, DictionaryOrder) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"x2", "x10", -1},     {"x007", "x7", 1},     {"file9", "file10", -1},
        {"ABC", "abc", -1},    {"abc", "ABC", 1},     {"abc", "abd", -1},
        {"a", "ab", -1},       {"x7", "x007", -1},    {"x00", "x0", 1},
        {"same", "same", 0},   {"a10b", "a10c", -1},  {"a10", "a9z", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(sign(strdictcmp(c.a, c.b)), c.sign) << c.a << " " << c.b;
}

TEST(StringPrimitives, NameOrderIgnoresParticlesAsWholeWords) {
    // "van Beethoven" compares as "Beethoven".
    EXPECT_GT(strnamecmp("van Beethoven", "Bach"), 0);
    // This is the line that shows the particle is skipped: with "van" counted, v would sort after
    // "Brahms".
    EXPECT_LT(strnamecmp("van Beethoven", "Brahms"), 0);
    // Several particles in a row are skipped, and so are leading blanks and abbreviated forms such
    // as "v. d." in the lines below.
    EXPECT_EQ(strnamecmp("von der Vogelweide", "Vogelweide"), 0);
    EXPECT_EQ(strnamecmp("  de la Cruz", "Cruz"), 0);
    EXPECT_EQ(strnamecmp("v. d. Berg", "Berg"), 0);
    EXPECT_EQ(strnamecmp("tom Dieck", "Dieck"), 0);
    // Particles only as whole words: "Tomlinson" and "Devlin" keep their letters.
    EXPECT_LT(strnamecmp("Tomlinson", "Tomm"), 0);
    EXPECT_EQ(strnamecmp("tomlinson", "tomlinson"), 0);
    // Had "tom" been cut off, "linson" would sort before "linsoo" and the sign would flip.
    EXPECT_GT(strnamecmp("tomlinson", "linsoo"), 0);
    EXPECT_GT(strnamecmp("devlin", "da"), 0);
    EXPECT_LT(strnamecmp("vonnegut", "vz"), 0);
}

TEST(StringPrimitives, SuffixComparisons) {
    // Only the end of the first text is compared, over the length of the second. A first text
    // shorter than the suffix sorts before it.
    EXPECT_EQ(strrcmp("file.sdf", ".sdf"), 0);
    EXPECT_NE(strrcmp("file.sdf", ".SDF"), 0);
    EXPECT_EQ(strrcasecmp("file.sdf", ".SDF"), 0);
    EXPECT_EQ(strrcmp("a", "abc"), -1);
}

TEST(StringPrimitives, BoundedCopiesAlwaysTerminate) {
    char buf[8];
    // The filler makes a missing terminator or an unwanted write visible.
    std::memset(buf, 'z', sizeof buf);
    // The size includes the terminator, so 8 bytes hold 7 characters.
    EXPECT_STREQ(strnzcpy(buf, "0123456789", sizeof buf), "0123456");
    EXPECT_STREQ(strnzcpy(buf, nullptr, sizeof buf), "");
    std::memset(buf, 'z', sizeof buf);
    strnzcpy(buf, "abc", 0);  // size 0 writes nothing
    EXPECT_EQ(buf[0], 'z');
    strnzcpy(buf, "abc", sizeof buf);
    // Unlike strncat, the bound is the size of the whole buffer: "abc" and the NUL leave room for
    // four more characters.
    EXPECT_STREQ(strnzcat(buf, "defghijk", sizeof buf), "abcdefg");
    EXPECT_STREQ(strnzcat(buf, "more", sizeof buf), "abcdefg");
    char full[4] = {'a', 'b', 'c', 'd'};  // unterminated: cut to fit
    EXPECT_STREQ(strnzcat(full, "x", sizeof full), "abc");
    char st[6];
    const char *rest = strstpcpy(st, sizeof st, "key=value", '=');
    // The copy ends before the stop character, and the returned pointer stands on it in the
    // source, so a caller must step over it to go on.
    EXPECT_STREQ(st, "key");
    EXPECT_STREQ(rest, "=value");
    rest = strstpcpy(st, sizeof st, "longerkey=1", '=');
    EXPECT_STREQ(st, "longe");
    // A null source returns nullptr but still leaves an empty string in the buffer.
    EXPECT_EQ(strstpcpy(st, sizeof st, nullptr, '='), nullptr);
    EXPECT_STREQ(st, "");
    char c[8] = "ab";
    EXPECT_STREQ(strccat(c, 'c'), "abc");
    char d[8];
    EXPECT_STREQ(xstrcpy(d, nullptr), "");
    EXPECT_STREQ(xstrcat(xstrcpy(d, "ab"), "cd"), "abcd");
    EXPECT_STREQ(xstrcat(d, nullptr), "abcd");
}

TEST(StringPrimitives, AllocatingAssembly) {
    char *s = strconcatn(nullptr, "abc", -1);
    EXPECT_STREQ(s, "abc");
    // The length limits the appended text, with -1 meaning all of it. The result replaces s, so
    // ownership passes along the chain and one ZBfree at the end is enough.
    s = strconcatn(s, "defg", 2);
    EXPECT_STREQ(s, "abcde");
    // Appending nothing returns the same pointer, so no second block has to be freed.
    EXPECT_EQ(strconcatn(s, "", -1), s);
    EXPECT_EQ(strconcatn(s, nullptr, -1), s);
    char *t = strsepadd(s, ',', "x", 0);  // new allocation; s untouched
    EXPECT_STREQ(t, "abcde,x");
    EXPECT_STREQ(s, "abcde");
    ZBfree(t);
    // With 1 as the last argument the old string is taken over, so s must be reassigned. A null
    // text still adds the separator.
    s = strsepadd(s, ',', nullptr, 1);
    EXPECT_STREQ(s, "abcde,");
    char *e = strsepadd(nullptr, ',', "first", 1);
    // Nothing precedes the first piece, so no separator is written.
    EXPECT_STREQ(e, "first");
    ZBfree(e);
    ZBfree(s);
}

// The slot is the address of a pointer that owns its string; the calls change both the string and
// the pointer.
TEST(StringPrimitives, ReplaceSlot) {
    char *slot = nullptr;
    strrpl(&slot, std::string(100, 'a').c_str());
    char *old = slot;
    strrpl(&slot, std::string(30, 'b').c_str());  // shorter by 70: in place
    EXPECT_EQ(slot, old);
    EXPECT_EQ(std::string(slot), std::string(30, 'b'));
    strrpl(&slot, std::string(100, 'a').c_str());  // longer: fresh copy
    old = slot;
    strrpl(&slot, std::string(10, 'c').c_str());  // shorter by 90: fresh copy
    EXPECT_EQ(std::string(slot), std::string(10, 'c'));
    old = slot;
    // The source is the slot's own string, so freeing it before copying would read freed memory.
    // The pointer has to stay the same.
    EXPECT_EQ(strrpl(&slot, slot), old);
    EXPECT_EQ(strrpl(&slot, "cccccccccc"), old);
    // A blank text counts as no text: the slot is cleared instead of holding blanks.
    EXPECT_EQ(stremptyrpl(&slot, " \xA0"), nullptr);
    EXPECT_EQ(slot, nullptr);
    stremptyrpl(&slot, "x");
    EXPECT_STREQ(slot, "x");
    // Clearing the slot also leaves nothing for the test to free.
    EXPECT_EQ(strrpl(&slot, nullptr), nullptr);
    EXPECT_EQ(slot, nullptr);
}

TEST(StringPrimitives, TabsSpacesSwapAndCase) {
    // Lengths are capped at 59 tabs and 118 blanks, and a negative count gives an empty string.
    EXPECT_EQ(std::strlen(tabs(100)), 59u);
    EXPECT_EQ(std::strlen(tabs(3)), 3u);
    EXPECT_STREQ(spaces(-1), "");
    EXPECT_EQ(std::strlen(spaces(200)), 118u);
    EXPECT_STREQ(spaces(2), "  ");
    char a[] = "left", b[] = "rght";
    // Exactly four bytes change places; the terminators at index 4 stay where they are.
    bswap(a, b, 4);
    EXPECT_STREQ(a, "rght");
    EXPECT_STREQ(b, "left");
    char s[] = "mIxEd 1-2";
    EXPECT_STREQ(strupper(s), "MIXED 1-2");
    EXPECT_STREQ(strlower(s), "mixed 1-2");
    // Works on the text already lowered above.
    EXPECT_STREQ(strtitle(s), "Mixed 1-2");
    char t[] = "hELLO wORLD";
    // Only the first letter of the whole text is raised, not that of each word; the rest is
    // lowered.
    EXPECT_STREQ(strtitle(t), "Hello world");
    char r[] = "a-b_c 1.2";
    EXPECT_STREQ(ZBremoveNonAlphanumeric(r), "abc12");
}
