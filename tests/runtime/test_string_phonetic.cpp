/*
 * Checks the library's text matching and coding: sound-based keys for chemical names, Soundex,
 * LIKE patterns, byte search, two string hashes and signal names. Expected values are written out,
 * except that LIKE is also compared on random input with like_reference, a slow but simple
 * matcher. The key and Soundex functions write to the caller's buffer or, given none, return a new
 * one that the tests release with ZBfree.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cctype>
#include <random>
#include <string>

#include "zorbek.h"

namespace {

std::string key(const char *name) {
    char buf[64];
    return ZBphoneticChemistryKey(name, sizeof buf, buf);
}

// The matching rule of LIKE written as plain back-tracking: the reference
// the bounded matcher must agree with.
bool like_reference(const char *t, const char *p, char esc, bool nocase) {
    while (*t) {
        if (!*p) return false;
        // An escape character counts as one only if something follows it; at the end of the
        // pattern it is an ordinary character, so "x!" matches "x!".
        if (esc && *p == esc && p[1]) {
            char a = t[0], b = p[1];
            if (!(a == b || (nocase && toupper((unsigned char)a) == toupper((unsigned char)b))))
                return false;
            t++, p += 2;
        } else if (*p == '%') {
            // r also tries the end of the text, so that "%" can take the whole rest.
            for (const char *r = t;; r++) {
                if (like_reference(r, p + 1, esc, nocase)) return true;
                if (!*r) return false;
            }
        } else if (*p == '_') {
            t++, p++;
        } else {
            if (!(*t == *p || (nocase && toupper((unsigned char)*t) == toupper((unsigned char)*p))))
                return false;
            t++, p++;
        }
    }
    // At the end of the text a single "%" may remain, but not two. So "a" does not match "a%%",
    // while "ab" does: the first "%" takes nothing at "b", the second takes the "b", and the
    // pattern ends with the text.
    return !*p || (p[0] == '%' && !p[1]);
}

}  // namespace

TEST(PhoneticKey, ChemicalNames) {
    // The key holds the consonants first and then the vowels, each in order and with doubled
    // letters merged: "Hellmann" gives h, l, m, n, then e, a. An "o-" or "m-" prefix moves to the
    // end, while "beta-", "cis-2-" and the "salt" in "basalt" leave no trace.
    struct Case {
        const char *name, *key;
    } cases[] = {
        {"Hellmann", "hlmnea"},      {"o-Xylene", "xlnyeeo"},   {"m-Xylene", "xlnyeem"},
        {"Xylene", "xlnyee"},        {"beta-Carotene", "crtnaoee"}, {"Carotene", "crtnaoee"},
        {"", ""},                    {"2,4-D", "d"},            {"basalt", "ba"},
        {"BETA-CAROTENE", "crtnaoee"}, {"cis-2-Butene", "btnuee"}, {"trans-2-butene", "btnuee"},
    };
    for (const Case &c : cases) EXPECT_EQ(key(c.name), c.key) << c.name;
    EXPECT_EQ(ZBphoneticChemistryKey(nullptr, 10, nullptr), nullptr);
    // The key holds at most size - 1 characters; without a buffer one is made.
    char small[4];
    EXPECT_STREQ(ZBphoneticChemistryKey("Hellmann", sizeof small, small), "hlm");
    char *fresh = ZBphoneticChemistryKey("Xylene", 32, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, "xlnyee");
    ZBfree(fresh);
}

TEST(PhoneticKey, NextPhonemPosition) {
    const char *a = "N,N-dimethyl";
    // With 1 as third argument noise is skipped: "N,N-" is four characters, "cis-2-" six, and
    // "salt" is noise up to its end. With 0 the position stays.
    EXPECT_EQ(ZBnextPhonemPosition(a, a, 1, 0), a + 4);
    EXPECT_EQ(ZBnextPhonemPosition(a, a, 0, 0), a);
    const char *b = "cis-2-butene";
    EXPECT_EQ(ZBnextPhonemPosition(b, b, 1, 0), b + 6);
    const char *c = "salt";
    EXPECT_EQ(ZBnextPhonemPosition(c, c, 1, 0), c + 4);
    const char *d = "p-";
    EXPECT_EQ(ZBnextPhonemPosition(d, d, 1, 0), d + 2);
    const char *e = "ethanol";  // "eta" is noise only as a whole word
    EXPECT_EQ(ZBnextPhonemPosition(e, e, 1, 0), e);
}

TEST(Soundex, Codes) {
    // In "Robert" the letters b, r and t give 1, 6 and 3, hence R163; with first set to 0 the R is
    // coded as well, giving 6163. Short codes are filled up with zeros. The buffer size includes
    // the terminator, so 5 means four characters.
    struct Case {
        const char *text;
        int vowel, first;
        const char *code;
    } cases[] = {
        {"Robert", 1, 1, "R163"},   {"Tymczak", 1, 1, "T520"}, {"Ashcraft", 1, 1, "A261"},
        {"", 1, 1, "0000"},         {"Ashcraft", 0, 1, "A613"}, {"Robert", 0, 0, "6163"},
        {"  ", 1, 1, "0000"},       {"Pfister", 0, 1, "P236"}, {"Lee", 1, 1, "L000"},
    };
    for (const Case &c : cases) {
        char buf[5];
        EXPECT_STREQ(soundex(buf, sizeof buf, c.text, c.vowel, c.first), c.code) << c.text;
    }
    char *fresh = soundex(nullptr, 7, "Robert", 0, 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, "R16300");
    ZBfree(fresh);
}

TEST(Like, Cases) {
    struct Case {
        const char *text, *pattern;
        int esc, nocase, match;
    } cases[] = {
        {"Benzene", "benz%", 0, 1, 1}, {"Benzene", "benz%", 0, 0, 0}, {"50%", "50!%", '!', 0, 1},
        {"50x", "50!%", '!', 0, 0},    {"abc", "a_c", 0, 0, 1},       {"a", "a%%", 0, 0, 0},
        {"ab", "a%%", 0, 0, 1},        {"a", "a%", 0, 0, 1},          {"", "%", 0, 0, 1},
        {"", "%%", 0, 0, 0},           {"", "", 0, 0, 1},             {"a", "", 0, 0, 0},
        {"abc", "%b%", 0, 0, 1},       {"abc", "%%c", 0, 0, 1},       {"a_c", "a!_c", '!', 0, 1},
        {"abc", "a!_c", '!', 0, 0},    {"ABC", "a%C", 0, 1, 1},       {"abc", "abcd", 0, 0, 0},
        {"abc", "_", 0, 0, 0},         {"x!", "x!", '!', 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strlike(c.text, c.pattern, c.esc, c.nocase), c.match)
            << c.text << " LIKE " << c.pattern;
    EXPECT_EQ(strlike(nullptr, "%", 0, 0), 0);
    EXPECT_EQ(strlike("a", nullptr, 0, 0), 0);
}

TEST(Like, AgreesWithBackTrackingOnRandomCases) {
    std::mt19937 rng(12345);
    // The small alphabets make matches and near misses frequent, and at most five characters keep
    // the back-tracking cheap. The fixed seed repeats the same cases on each run.
    const char text_chars[] = "abA";
    const char pat_chars[] = "ab%_!A";
    for (int n = 0; n < 20000; n++) {
        std::string t, p;
        int tl = rng() % 6, pl = rng() % 6;
        for (int i = 0; i < tl; i++) t += text_chars[rng() % 3];
        for (int i = 0; i < pl; i++) p += pat_chars[rng() % 6];
        int esc = (rng() % 2) ? '!' : 0;
        int nocase = rng() % 2;
        ASSERT_EQ(strlike(t.c_str(), p.c_str(), esc, nocase),
                  like_reference(t.c_str(), p.c_str(), (char)esc, nocase))
            << "'" << t << "' LIKE '" << p << "' esc " << esc << " nocase " << nocase;
    }
}

TEST(Like, ManyPercentSignsStayFast) {
    // Back-tracking at every "%" is exponential here; the matcher is not.
    std::string text(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; i++) pattern += "%a";
    pattern += "%b";
    EXPECT_EQ(strlike(text.c_str(), pattern.c_str(), 0, 0), 0);
    text += 'b';
    EXPECT_EQ(strlike(text.c_str(), pattern.c_str(), 0, 0), 1);
}

TEST(BytePattern, FindsPatternsAtTheEndToo) {
    const char data[] = "abcabc";
    EXPECT_EQ(ZBfindBytePattern(data, 6, "abc", 3), data);
    EXPECT_EQ(ZBfindBytePattern(data, 6, "cab", 3), data + 2);
    EXPECT_EQ(ZBfindBytePattern(data, 6, "bc", 2), data + 1);
    EXPECT_EQ(ZBfindBytePattern(data + 1, 5, "bc", 2), data + 1);
    EXPECT_EQ(ZBfindBytePattern(data + 3, 3, "abc", 3), data + 3);  // equal to the pattern
    EXPECT_EQ(ZBfindBytePattern(data + 4, 2, "bc", 2), data + 4);   // ends at the end
    EXPECT_EQ(ZBfindBytePattern(data, 6, "abcd", 4), nullptr);
    EXPECT_EQ(ZBfindBytePattern(data, 2, "abc", 3), nullptr);
    EXPECT_EQ(ZBfindBytePattern(nullptr, 6, "a", 1), nullptr);
    EXPECT_EQ(ZBfindBytePattern(data, 6, "a", 0), nullptr);
    // Zero bytes are data here, so the search has to go by the given lengths and not by a
    // terminator.
    const unsigned char bin[] = {0, 1, 0, 2, 0};
    const unsigned char pat[] = {0, 2, 0};
    EXPECT_EQ(ZBfindBytePattern(bin, 5, pat, 3), bin + 2);
}

TEST(StringHash, Values) {
    EXPECT_EQ(strhash("ab", 0, -1), 0x6261u);
    // The first four bytes fill the word from the low end, 0x64636261. The fifth, 0x65, is shifted
    // by four bits and combined by exclusive or: 0x6261 ^ 0x0650 = 0x6431.
    EXPECT_EQ(strhash("abcde", 0, -1), 0x64636431u);
    EXPECT_EQ(strhash("abcde", 1, -1), 0x44434611u);
    EXPECT_EQ(strhash("abc", 0, 0), 0u);
    EXPECT_EQ(strhash("", 0, -1), 0u);
    EXPECT_EQ(strhash(nullptr, 0, -1), 0u);
    EXPECT_EQ(strhash("abcdef", 0, 2), 0x6261u);
    // Each step multiplies by 16 and adds the byte: 0x61, 0x672, 0x6783. Ignoring case folds to
    // lower case here, whereas strhash folds to upper case.
    EXPECT_EQ(hashpjw("abc", 0, -1), 0x6783u);
    EXPECT_EQ(hashpjw("ABC", 1, -1), 0x6783u);
    EXPECT_EQ(hashpjw("abcdef", 0, 3), 0x6783u);
    EXPECT_EQ(hashpjw("abc", 0, 0), 0u);
    // The top four bits fold back: the hash stays within 28 bits.
    EXPECT_EQ(hashpjw("a long symbol name for the ELF hash", 0, -1) & 0xF0000000u, 0u);
    // Bytes from 0x80 up enter as negative values.
    EXPECT_EQ(hashpjw("\x80", 0, -1), (0xFFFFFF80u ^ (0xF0000000u >> 24)) & ~0xF0000000u);
}

TEST(Signals, Names) {
    EXPECT_STREQ(signame(SIGSEGV), "sigsegv");
    EXPECT_STREQ(signame(SIGHUP), "sighup");
    EXPECT_STREQ(signame(SIGIOT), "sigiot");
    EXPECT_STREQ(signame(SIGPOLL), "sigpoll");
    EXPECT_STREQ(signame(SIGVTALRM), "sigvtalrm");
    EXPECT_STREQ(signame(20), "unrecognized");  // SIGTSTP
    EXPECT_STREQ(signame(SIGSYS), "unrecognized");
    EXPECT_STREQ(signame(0), "unrecognized");
    EXPECT_STREQ(signame(999), "unrecognized");
}
