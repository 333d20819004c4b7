/*
 * Checks how the library reads numbers out of text and writes them back: yes/no tests on strings,
 * parsers that take a field of a line by skip and length, and the formatter strfloat. Larger tests
 * loop over a table of inputs and expected results. Output variables are preloaded with an odd
 * value such as 9 or 777 where a test must show whether the parser wrote to them. The closing test
 * repeats part of this under a locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#include <locale.h>

#include "tests/support/zb_commalocale.h"
#include "zorbek.h"

TEST(NumberTests, IntegerAndFloatForms) {
    struct Case {
        const char *text;
        // flag goes to isinteger alone, where 1 admits a minus sign: "-42" fails with 0 and passes
        // with 1. The flt column is for isfloat with flag 0, so it is 1 in both rows.
        int flag, integer, flt;
    } cases[] = {
        {" 42 ", 0, 1, 1},   {"-42", 0, 0, 1},    {"-42", 1, 1, 1},   {"+42", 1, 0, 0},
        {"4 2", 1, 0, 0},    {"", 1, 0, 0},       {"\xA0 7\t", 0, 1, 1}, {"12a", 1, 0, 0},
        {".", 0, 0, 1},      {"-", 0, 0, 0},      {"1.", 0, 0, 1},    {".5", 0, 0, 1},
        {"-.5", 0, 0, 1},    {"1.2.3", 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isinteger(c.text, c.flag), c.integer) << c.text;
        EXPECT_EQ(isfloat(c.text, 0), c.flt) << c.text;
    }
    EXPECT_EQ(isinteger(nullptr, 1), 0);
    EXPECT_EQ(isfloat(nullptr, 1), 0);
    // The flags of isfloat are bits: 1 admits an exponent, 2 a decimal comma, and 3 both, as
    // "1,5e2" needs. An exponent mark without digits still fails.
    EXPECT_EQ(isfloat("1.5e-3", 1), 1);
    EXPECT_EQ(isfloat("1.5e-3", 0), 0);
    EXPECT_EQ(isfloat("1E5", 1), 1);
    EXPECT_EQ(isfloat("1e", 1), 0);
    EXPECT_EQ(isfloat("1,5", 2), 1);
    EXPECT_EQ(isfloat("1,5", 0), 0);
    EXPECT_EQ(isfloat("1,5e2", 3), 1);
}

TEST(NumberTests, Lists) {
    // The result has three values: -1 for null or blank text, 0 for a malformed item, 1 for a good
    // list. Used as a plain truth value, it would take an empty list for a good one.
    EXPECT_EQ(isintegerlist("   ", 1), -1);
    EXPECT_EQ(isintegerlist(nullptr, 1), -1);
    EXPECT_EQ(isintegerlist("1 2,3", 1), 0);
    EXPECT_EQ(isintegerlist(" 1\t-2  3 ", 1), 1);
    EXPECT_EQ(isintegerlist("1 -2", 0), 0);
    EXPECT_EQ(isintegerlist("1-2", 1), 0);
    EXPECT_EQ(isfloatlist("", 0), -1);
    EXPECT_EQ(isfloatlist("1.5 -2 .3", 0), 1);
    EXPECT_EQ(isfloatlist("1.5 2e3", 0), 0);
    EXPECT_EQ(isfloatlist("1.5 2e3", 1), 1);
}

TEST(NumberTests, HexAndCasNumbers) {
    // The last argument admits an odd digit count, which "abc" needs; the third admits blanks; a
    // length of 4 ends the check after four characters, so "00ffzz" passes. Text without a digit
    // fails even with both allowances.
    EXPECT_EQ(ZBstringIsHex("abc", -1, 0, 0), 0);
    EXPECT_EQ(ZBstringIsHex("abc", -1, 0, 1), 1);
    EXPECT_EQ(ZBstringIsHex("", -1, 0, 1), 0);
    EXPECT_EQ(ZBstringIsHex("00fF", -1, 0, 0), 1);
    EXPECT_EQ(ZBstringIsHex("00fg", -1, 0, 0), 0);
    EXPECT_EQ(ZBstringIsHex("00fgzz", 4, 0, 0), 0);
    EXPECT_EQ(ZBstringIsHex("00ffzz", 4, 0, 0), 1);
    EXPECT_EQ(ZBstringIsHex("0a ff\n", -1, 1, 0), 1);
    EXPECT_EQ(ZBstringIsHex("  ", -1, 1, 1), 0);
    EXPECT_EQ(ZBstringIsHex(nullptr, -1, 0, 1), 0);

    // The last digit must equal the weighted sum of the others modulo 10, with weights 1, 2, 3 and
    // so on from the right. For 7732-18-5 that is 8*1 + 1*2 + 2*3 + 3*4 + 7*5 + 7*6 = 105, hence
    // 5.
    struct Case {
        const char *text;
        int valid;
    } cas[] = {
        {"7732-18-5", 1},       {"7732-18-4", 0},       {"CASRN:50-00-0", 1},
        {"CAS RN: 50-00-0", 0}, {"50000", 0},           {"casrn:50-00-0", 1},
        {"CAS:7732-18-5", 1},   {"RN 7732-18-5", 1},    {"[7732-18-5]", 1},
        {"water [7732-18-5]", 1}, {"7732-18-5x", 0},    {"1-2-3", 0},
        {"64-17-5", 1},         {"64-17-6", 0},         {"", 0},
    };
    for (const Case &c : cas) EXPECT_EQ(ZBisCasRN(c.text), c.valid) << c.text;
    EXPECT_EQ(ZBisCasRN(nullptr), 0);

    // Digit runs of any length: the checksum never overflows.
    EXPECT_EQ(ZBisCasRN(std::string(65537, '1').c_str()), 0);
    // With ones for digits the weighted sum is 1 + 2 + ... + 100002 = 5000250003, so the check
    // digit is 3. The sum no longer fits in 32 bits; wrapped, it would end in 7.
    const uint64_t ones = 100002;  // the digits before the check digit
    std::string longrn = std::string(100000, '1') + "-11-" +
                         std::to_string(ones * (ones + 1) / 2 % 10);
    EXPECT_EQ(ZBisCasRN(longrn.c_str()), 1);
    longrn.back() = longrn.back() == '9' ? '0' : static_cast<char>(longrn.back() + 1);
    EXPECT_EQ(ZBisCasRN(longrn.c_str()), 0);
}

TEST(NumberParsers, Double) {
    // ZBparseDouble stores 0.0 both for a blank or missing field (result 1) and for text it cannot
    // read (result 0), so the return value is what tells them apart.
    double v = 9;
    EXPECT_EQ(ZBparseDouble("3.5kg", 0, -1, &v), 1);
    EXPECT_DOUBLE_EQ(v, 3.5);
    v = 9;
    EXPECT_EQ(ZBparseDouble("abc", 0, -1, &v), 0);
    EXPECT_EQ(v, 0.0);
    v = 9;
    EXPECT_EQ(ZBparseDouble("ab", 5, -1, &v), 1);  // skip past the end: missing field
    EXPECT_EQ(v, 0.0);
    v = 9;
    EXPECT_EQ(ZBparseDouble("12345.678", 2, 3, &v), 1);  // the field "345"
    EXPECT_DOUBLE_EQ(v, 345.0);
    EXPECT_EQ(ZBparseDouble("x   \t y", 1, 4, &v), 1);
    EXPECT_EQ(v, 0.0);
    v = 9;
    EXPECT_EQ(ZBparseDouble(nullptr, 0, -1, &v), 0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(ZBparseDouble("   -1.25e2", 0, -1, &v), 1);
    EXPECT_DOUBLE_EQ(v, -125.0);
    std::string big = std::string(300, ' ') + "2.5";
    EXPECT_EQ(ZBparseDouble(big.c_str(), 0, -1, &v), 1);
    EXPECT_DOUBLE_EQ(v, 2.5);
}

TEST(NumberParsers, Integers) {
    // The signed parser drops blanks between digits, so "- 1 2" becomes -12, and it takes a blank
    // or missing field as a valid 0. A leading "+" is refused.
    struct Case {
        const char *text;
        int skip, length;
        int ok, value;  // value checked when ok
    } signed_cases[] = {
        {"- 1 2", 0, -1, 1, -12}, {"12-", 0, -1, 0, 0},  {"  ", 0, -1, 1, 0},
        {"", 0, -1, 1, 0},        {"ab", 3, -1, 1, 0},   {"1 2 3", 0, -1, 1, 123},
        {"12x", 0, -1, 0, 0},     {"  123456", 2, 3, 1, 123}, {"1\r\n", 0, -1, 1, 1},
        {"2147483647", 0, -1, 1, INT_MAX}, {"-2147483648", 0, -1, 1, INT_MIN},
        {"2147483648", 0, -1, 0, 0},       {"-2147483649", 0, -1, 0, 0},
        {"99999999999999999999", 0, -1, 0, 0}, {"--1", 0, -1, 0, 0}, {"+1", 0, -1, 0, 0},
    };
    for (const Case &c : signed_cases) {
        int v = 777;
        EXPECT_EQ(ZBparseSignedInt(c.text, c.skip, c.length, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 777) << c.text;  // untouched on error
    }
    // The unsigned parser refuses "1 2" and "-1". Its limit is still INT_MAX, as the result is an
    // int; 4294967296 is 2^32, which cut to 32 bits would pass as 0.
    Case unsigned_cases[] = {
        {" 12 ", 0, -1, 1, 12},   {"1 2", 0, -1, 0, 0},   {"-1", 0, -1, 0, 0},
        {"   ", 0, -1, 1, 0},     {"M  V30  42", 7, 3, 1, 42}, {"12 x", 0, -1, 0, 0},
        {"2147483647", 0, -1, 1, INT_MAX}, {"2147483648", 0, -1, 0, 0},
        {"4294967296", 0, -1, 0, 0},
    };
    for (const Case &c : unsigned_cases) {
        int v = 777;
        EXPECT_EQ(ZBparseUnsignedInt(c.text, c.skip, c.length, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 777) << c.text;
    }
    EXPECT_EQ(ZBparseSignedInt(nullptr, 0, -1, nullptr), 0);
    EXPECT_EQ(wcsatol(L"  -42x"), -42);
    EXPECT_EQ(wcsatol(L"x"), 0);
    EXPECT_EQ(wcsatol(L"99999999999"), INT_MAX);
}

TEST(NumberParsers, TruthValuesAndHex) {
    for (const char *t : {"yes", "On", "-5", "17", "true", "Y", "+", " on", "+3"})
        EXPECT_EQ(atob(t), 1) << t;
    for (const char *f : {"off", "-", "maybe", "", "  ", "no", "False", "0", "o", "-0"})
        EXPECT_EQ(atob(f), 0) << f;
    EXPECT_EQ(atob(nullptr), 0);
    // Two hex digits give 0 to 255 (7 * 16 + 15 = 127), which leaves -1 free to signal bad, short
    // or null input.
    EXPECT_EQ(atox2("7f"), 127);
    EXPECT_EQ(atox2("FF"), 255);
    EXPECT_EQ(atox2("7g"), -1);
    EXPECT_EQ(atox2("7"), -1);
    EXPECT_EQ(atox2(nullptr), -1);
    EXPECT_EQ(ZBdecodeHexValue('9'), 9);
    EXPECT_EQ(ZBdecodeHexValue('B'), 11);
    EXPECT_EQ(ZBdecodeHexValue('f'), 15);
}

TEST(NumberParsers, IntegerPairs) {
    int a = 9, b = 9;
    EXPECT_EQ(ZBdecodeIntegerPair("any 5", &a, &b), 1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 5);
    // Failure sets both outputs to 0, although the 3 was readable. Text after "any" is refused,
    // while text directly after the second number, as in "4xyz" below, is ignored.
    EXPECT_EQ(ZBdecodeIntegerPair("3 any x", &a, &b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(ZBdecodeIntegerPair(" 3  any ", &a, &b), 1);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(ZBdecodeIntegerPair("3 4xyz", &a, &b), 1);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(ZBdecodeIntegerPair("3", &a, &b), 0);
    EXPECT_EQ(ZBdecodeIntegerPair("x 3", &a, &b), 0);
    EXPECT_EQ(ZBdecodeIntegerPair(nullptr, &a, &b), 0);
    EXPECT_EQ(ZBdecodeIntegerPair("99999999999 1", &a, &b), 0);
}

TEST(NumberParsers, Ranges) {
    int lo[8], hi[8];
    ASSERT_EQ(strdecoderange("1-3, 7 9-", 8, lo, hi), 3);
    EXPECT_EQ(lo[0], 1);
    EXPECT_EQ(hi[0], 3);
    EXPECT_EQ(lo[1], 7);
    EXPECT_EQ(hi[1], 7);
    EXPECT_EQ(lo[2], 9);
    EXPECT_EQ(hi[2], INT_MAX);
    ASSERT_EQ(strdecoderange("5-2", 8, lo, hi), 1);
    EXPECT_EQ(lo[0], 2);
    EXPECT_EQ(hi[0], 5);
    ASSERT_EQ(strdecoderange("-4,-,-0 6", 8, lo, hi), 3);
    EXPECT_EQ(lo[0], 1);
    EXPECT_EQ(hi[0], 4);
    EXPECT_EQ(hi[1], INT_MAX);
    EXPECT_EQ(lo[2], 6);  // "-0" dropped
    EXPECT_EQ(strdecoderange("1 2 3 4", 2, lo, hi), 2);
    // Decoding stops at the first bad item and keeps what came before it, so the 3 is not reached.
    EXPECT_EQ(strdecoderange("1 x 3", 8, lo, hi), 1);
    EXPECT_EQ(strdecoderange(nullptr, 8, lo, hi), 0);
    EXPECT_EQ(strdecoderange("1", 0, lo, hi), 0);
    ASSERT_EQ(strdecoderange("99999999999", 8, lo, hi), 1);
    EXPECT_EQ(lo[0], INT_MAX);
}

TEST(NumberFormat, FloatsAndOrdinals) {
    char buf[ZB_STRFLOAT_SIZE];
    // Trailing zeros of the fraction are trimmed: 2.500 becomes "2.5", while 100.00 keeps the
    // zeros before the point. -0.0001 rounds to zero at two decimals and loses its sign. A
    // decimals argument of 0 still gives 1/3 six digits.
    EXPECT_STREQ(strfloat(buf, 2.5, 3, 0), "2.5");
    EXPECT_STREQ(strfloat(buf, -0.0001, 2, 0), "0");
    EXPECT_STREQ(strfloat(buf, 0, 3, 1), "");
    EXPECT_STREQ(strfloat(buf, 0, 3, 0), "0");
    EXPECT_STREQ(strfloat(buf, 100, 2, 0), "100");
    EXPECT_STREQ(strfloat(buf, 1.0 / 3, 0, 0), "0.333333");
    EXPECT_STREQ(strfloat(buf, -12.5, 1, 1), "-12.5");
    // Huge values stay within the bound.
    strfloat(buf, 1e300, 6, 0);
    EXPECT_LT(std::strlen(buf), sizeof buf);
    EXPECT_DOUBLE_EQ(std::strtod(buf, nullptr), 1e300);
    strfloat(buf, 1.5, 1000, 0);
    EXPECT_STREQ(buf, "1.5");
    EXPECT_STREQ(ZBordinalSuffix(1), "st");
    EXPECT_STREQ(ZBordinalSuffix(2), "nd");
    EXPECT_STREQ(ZBordinalSuffix(3), "rd");
    for (int n : {0, 4, 11, 21, 22, 101}) EXPECT_STREQ(ZBordinalSuffix(n), "th") << n;
}

// A host that sets a locale with a decimal comma must not change how
// numbers are read from fields or written by strfloat.
TEST(NumberFormat, DecimalPointUnderACommaLocale) {
    if (!zbloc::comma_locale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    zbloc::CommaScope comma;
    // Without this check the lines below could pass with a plain point in force. strtod follows
    // the locale, so under a comma it would stop at the point in "3.5kg" and return 3.
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    double v = 0;
    EXPECT_EQ(ZBparseDouble("3.5kg", 0, -1, &v), 1);
    EXPECT_DOUBLE_EQ(v, 3.5);
    EXPECT_EQ(ZBparseDouble("   -1.25e2", 0, -1, &v), 1);
    EXPECT_DOUBLE_EQ(v, -125.0);
    EXPECT_EQ(ZBparseDouble("x12345.678", 1, -1, &v), 1);
    EXPECT_DOUBLE_EQ(v, 12345.678);
    char buf[ZB_STRFLOAT_SIZE];
    struct Case {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {2.5, 3, "2.5"}, {-12.5, 1, "-12.5"}, {100, 2, "100"}, {1.0 / 3, 0, "0.333333"},
        {-0.0001, 2, "0"}, {1e70, 6, "1e+70"},
    };
    for (const Case &c : cases) EXPECT_STREQ(strfloat(buf, c.value, c.decimals, 0), c.text) << c.text;
}
