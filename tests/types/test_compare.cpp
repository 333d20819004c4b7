// The value types' Comparison operations, through the registry rows and
// through the generic comparison: numbers, small records, texts with
// patterns and regular expressions, vectors and fingerprint similarity,
// and the score modes the generic comparison passes through.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

// Must come before the header is included: it makes the unsuffixed names, such as
// pcre2_match_context, stand for the 8-bit library used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "zb_textvalue.h"
#include "zorbek.h"

// The expression library's maker of match contexts (the record of the match
// limits), stood in front of: while `refuse_limits` is set it makes none,
// and `limits_refused` counts the requests it refused.
namespace {
// Atomic because the function below reads it in whichever thread asks for a match context.
std::atomic<bool> refuse_limits{false};
std::atomic<int> limits_refused{0};
}  // namespace

// Defined under the library's own exported name, with C linkage, so that the dynamic linker can
// bind calls to this one. Whether it does depends on how the program is linked, which the first
// test allows for.
extern "C" pcre2_match_context *pcre2_match_context_create_8(pcre2_general_context *g) {
    if (refuse_limits.load()) {
        limits_refused++;
        return nullptr;
    }
    using Create = pcre2_match_context *(*)(pcre2_general_context *);
    // RTLD_NEXT looks for the definition after this one in the search order; a lookup by the plain
    // name could find this function again and recurse without end. The static keeps the address
    // after the first call.
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pcre2_match_context_create_8"));
    // A failed lookup also returns null, but it is not counted in limits_refused.
    return real ? real(g) : nullptr;
}

namespace {

// Flags (low word) and high-word flags.
constexpr uint32_t kIgnorecase = 0x1, kAbs = 0x2, kPrecision = 0x4, kApproximate = 0x8,
                   kAnyelement = 0x10, kTrim = 0x20, kIgnoreWhitespace = 0x40,
                   kIgnoreDashes = 0x80, kGlob = 0x100, kRegexp = 0x200, kBitset = 0x800,
                   kBitunset = 0x1000, kAlternative = 0x8000, kTanimoto = 0x10000,
                   kSubstring = 0x20000, kMissedelement = 0x100000, kAsnumber = 0x400000,
                   kTversky = 0x800000, kDictionary = 0x1000000, kCorrelation = 0x2000000,
                   kVectorrange = 0x4000000, kEuclid = 0x10000000, kSwaproles = 0x80000000u;
// These go in the high word and reuse bit values of the low one: kBitcountHi and kIgnorecase are
// both 0x1. Passed in the wrong argument, a flag silently selects another mode.
constexpr uint32_t kBitcountHi = 0x1, kCosineHi = 0x10, kDiceHi = 0x20, kForbesHi = 0x40,
                   kHammanHi = 0x80, kKulczynskiHi = 0x100, kPearsonHi = 0x200,
                   kRusselRaoHi = 0x400, kSimpsonHi = 0x800, kYuleHi = 0x1000, kLeftHi = 0x2000,
                   kRightHi = 0x4000, kLikeHi = 0x8000;

PropValue I(int32_t v) {
    PropValue p = pv_null;
    p.l = v;
    return p;
}
// Also fills the cells of P_FLOAT values, which the tests below pass through the same double
// member.
PropValue D(double v) {
    PropValue p = pv_null;
    p.d = v;
    return p;
}
PropValue U(uint64_t v) {
    PropValue p = pv_null;
    p.u = v;
    return p;
}
using zbval::S;

// Calls the type's own comparison from its table row, so the result is the raw one: a date
// difference or a score, not necessarily -1, 0 or 1.
int slot(int type, PropValue a, PropValue b, uint32_t lo, uint32_t hi = 0, int64_t p1 = 0,
         int64_t p2 = 0) {
    return pvtab[type].comparison(&a, &b, lo, hi, p1, p2);
}

// Goes through the library's entry point, which handles kSwaproles before the type's comparison
// sees the operands. Most cases are run both ways to show that the two agree.
int generic(int type, PropValue a, PropValue b, uint32_t lo, uint32_t hi = 0, int64_t p1 = 0,
            int64_t p2 = 0) {
    return ZBcomparePropValues(&a, &b, type, lo, hi, p1, p2, nullptr);
}

// An expression compiled while the record of the match limits cannot be
// made fails with error 1, rather than be matched later without limits; once
// the record can be made the same expression compiles and matches.  (First
// in the file: the record is made once for the process.)
TEST(CompareText, AnExpressionWhoseMatchLimitsCannotBeMadeFailsToCompile) {
    CompiledRegexp r{};
    refuse_limits = true;
    const int compiled = ZBcompileRegexp(1, "^(a+)+$", 0, 0, 0, nullptr, &r);
    // If the compile did not ask for the limits, matching once makes the library ask now, so a
    // late refusal is still counted.
    if (compiled) ZBmatchRegexp("aaab", &r, 0, 0);
    // Cleared before any check, so a failing assertion cannot leave the refusal on for the tests
    // that follow.
    refuse_limits = false;
    // Compiled and yet nothing refused: this run tells nothing about the failure path. The rest of
    // the test is still worth running, so the skip waits until the end.
    const bool unchecked = compiled && limits_refused.load() == 0;
    if (compiled) {
        EXPECT_EQ(limits_refused.load(), 0) << "compiled, then matched without limits";
        ZBfreeCompiledRegexp(&r);
    } else {
        EXPECT_GT(limits_refused.load(), 0);
        EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 1);
    }
    // The same expression again: the earlier failure must not have been remembered, neither for
    // the limits nor for the pattern.
    ASSERT_EQ(ZBcompileRegexp(1, "^(a+)+$", 0, 0, 0, nullptr, &r), 1);
    EXPECT_EQ(ZBmatchRegexp("aaaa", &r, 0, 0), 1);
    // The nested repeat can split forty letters in a vast number of ways before giving up. The
    // answer is "no match" with or without limits; the limits make it arrive in reasonable time.
    EXPECT_EQ(ZBmatchRegexp((std::string(40, 'a') + "b").c_str(), &r, 0, 0), 0);
    ZBfreeCompiledRegexp(&r);
    // The refusal was never asked for: the limits were made earlier in the
    // process, or the stand-in was not the one called.
    if (unchecked) GTEST_SKIP() << "the match limits were made before the stand-in could refuse them";
}

// Some expectations by hand: to two decimals 1.234 and 1.2349 are both 1.23, while 1.236 rounds to
// 1.24. 7 and 14 share two bits. 0xf and 0x3c have four bits each and share two, so Tanimoto is 2
// / 6 = 33 percent and Dice 2 * 2 / 8 = 50 percent.
TEST(CompareNumbers, TableOfCases) {
    struct Case {
        const char *what;
        int type;
        PropValue a, b;
        uint32_t lo, hi;
        // The meaning depends on the mode: decimal places under kPrecision, the least number of
        // bits in the second set under kTanimoto.
        int64_t p1;
        // In an ordering mode 0 means equal. In a similarity mode the result is a percentage,
        // where 0 means nothing in common and 100 is a full match.
        int want;
    } cases[] = {
        {"doubles 1e-13 apart", P_DOUBLE, D(1.0), D(1.0 + 1e-13), 0x4000, 0, 0, 0},
        {"doubles 1e-11 apart", P_DOUBLE, D(1.0), D(1.0 + 1e-11), 0x4000, 0, 0, -1},
        {"precision 2 equal", P_DOUBLE, D(1.234), D(1.2349), kPrecision, 0, 2, 0},
        {"precision 2 unequal", P_DOUBLE, D(1.234), D(1.236), kPrecision, 0, 2, -1},
        {"approximate", P_DOUBLE, D(2.4), D(1.6), kApproximate, 0, 0, 0},
        {"abs", P_DOUBLE, D(-3), D(2), kAbs | 0x4000, 0, 0, 1},
        {"bitset 7 3", P_INT, I(7), I(3), kBitset, 0, 0, 1},
        {"bitset 3 7", P_INT, I(3), I(7), kBitset, 0, 0, -1},
        {"bitset 5 5", P_INT, I(5), I(5), kBitset, 0, 0, 0},
        {"bitset alternative 4 3", P_INT, I(4), I(3), kBitset | kAlternative, 0, 0, -1},
        {"bitunset covers", P_INT, I(-1), I(0), kBitunset, 0, 0, 0},
        {"bitcount -1 vs 3", P_INT, I(-1), I(3), 0, kBitcountHi, 0, 1},
        {"substring counts", P_INT, I(7), I(14), kSubstring, 0, 0, 2},
        {"tanimoto empty sets", P_UINT64, U(0), U(0), kTanimoto, 0, 0, 100},
        {"tanimoto", P_UINT64, U(0xf), U(0x3c), kTanimoto, 0, 0, 33},
        {"dice", P_UINT64, U(0xf), U(0x3c), 0, kDiceHi, 0, 50},
        {"unsigned order", P_UINT64, U(~0ull), U(1), 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(slot(c.type, c.a, c.b, c.lo, c.hi, c.p1), c.want) << c.what;
        // The scores must come through the generic call unchanged, not reduced to a sign: 33 stays
        // 33.
        EXPECT_EQ(generic(c.type, c.a, c.b, c.lo, c.hi, c.p1), c.want) << c.what;
    }
    // Tanimoto with a lower limit on the second set's bits.
    EXPECT_EQ(slot(P_UINT64, U(0xff), U(0xf), kTanimoto, 0, 5), 0);
    // Swapped roles reach the slot with the operands exchanged.
    EXPECT_EQ(generic(P_INT, I(3), I(7), kBitset | kSwaproles), 1);
}

// Infinities equal themselves and a NaN orders after every number (and
// equals another NaN), in every mode: a comparison and its swap have
// opposite signs, so a sort of values with NaN stays defined.
TEST(CompareNumbers, InfinitiesAndNaNKeepAnOrder) {
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        const char *what;
        double a, b;
        int want;
    } cases[] = {
        {"inf inf", inf, inf, 0},         {"-inf -inf", -inf, -inf, 0}, {"-inf inf", -inf, inf, -1},
        {"nan nan", nan, nan, 0},         {"nan 1", nan, 1.0, 1},       {"nan inf", nan, inf, 1},
        {"nan -inf", nan, -inf, 1},       {"1 2", 1.0, 2.0, -1},
    };
    struct Mode {
        uint32_t lo;
        int64_t p1;
    } modes[] = {{0, 0}, {kAbs, 0}, {0x4000, 0}, {kPrecision, 2}, {kApproximate, 0}};
    for (const Case &c : cases) {
        for (const Mode &m : modes) {
            for (int type : {P_DOUBLE, P_FLOAT}) {
                // Without their signs the two infinities are the same value, so under kAbs the
                // "-inf inf" case becomes equal. The other expectations hold in every mode.
                const bool abs_inf = (m.lo & kAbs) && std::isinf(c.a) && std::isinf(c.b);
                const int want = abs_inf ? 0 : c.want;
                EXPECT_EQ(generic(type, D(c.a), D(c.b), m.lo, 0, m.p1), want) << c.what << " mode " << m.lo;
                // Exact negation is what sorting relies on: if both directions claimed "greater",
                // the order of the values would depend on where the sort started.
                EXPECT_EQ(generic(type, D(c.b), D(c.a), m.lo, 0, m.p1), -want) << c.what << " swapped, mode " << m.lo;
                if (m.lo) {
                    EXPECT_EQ(slot(type, D(c.a), D(c.b), m.lo, 0, m.p1), want) << c.what << " slot, mode " << m.lo;
                    EXPECT_EQ(slot(type, D(c.b), D(c.a), m.lo, 0, m.p1), -want) << c.what << " slot swapped";
                }
            }
        }
    }
}

// Records with a floating part: a NaN there orders after every number and
// equals another NaN, both ways round.
TEST(CompareRecords, NaNInFloatingPartsKeepsAnOrder) {
    const float nan = std::nanf("");
    // Both integers are given as 1 in the cases, so the floating part has to decide.
    auto ifp = [](int32_t i, float f) {
        PropValue p = pv_null;
        p.ifp.iv = i;
        p.ifp.fv = f;
        return p;
    };
    auto money = [](float amount) {
        PropValue p = pv_null;
        std::memcpy(p.m.currency, "EUR", 4);
        p.m.amount = amount;
        return p;
    };
    // A cell holds just the address of its qualifier, so these must outlive the table of cases. In
    // nan_delta the NaN is in the qualifier and not in the value: 1.0 against 1.0 is then decided
    // by the qualifier alone.
    static FloatQualifier nan_delta{QUALIFIER_EQ, nan, nan}, exact{QUALIFIER_EQ, 0, 0};
    auto fqual = [](float v, FloatQualifier *q) {
        PropValue p = pv_null;
        p.qf = QualifiedFloat{v, q};
        return p;
    };
    auto fpair = [](float x, float y) {
        PropValue p = pv_null;
        p.fp.fp_x = x;
        p.fp.fp_y = y;
        return p;
    };
    struct Case {
        const char *what;
        int type;
        PropValue a, b;
        int want;
    } cases[] = {
        {"ifp nan 1", P_IFPAIR, ifp(1, nan), ifp(1, 1.0f), 1},
        {"ifp nan nan", P_IFPAIR, ifp(1, nan), ifp(1, nan), 0},
        {"currency nan 1", P_CURRENCY, money(nan), money(1.0f), 1},
        {"currency nan nan", P_CURRENCY, money(nan), money(nan), 0},
        {"fqual nan 1", P_FQUAL, fqual(nan, nullptr), fqual(1.0f, nullptr), 1},
        {"fqual nan delta", P_FQUAL, fqual(1.0f, &nan_delta), fqual(1.0f, &exact), 1},
        {"fqual nan nan", P_FQUAL, fqual(nan, nullptr), fqual(nan, &exact), 0},
        {"fqual 1 2", P_FQUAL, fqual(1.0f, &exact), fqual(2.0f, nullptr), -1},
        {"float pair nan x", P_FLOATPAIR, fpair(nan, 0), fpair(1.0f, 0), 1},
        {"float pair nan y", P_FLOATPAIR, fpair(1.0f, nan), fpair(1.0f, 5.0f), 1},
        {"float pair nan nan", P_FLOATPAIR, fpair(nan, 1.0f), fpair(nan, 1.0f), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(slot(c.type, c.a, c.b, 0), c.want) << c.what;
        // A plain < and > on NaN are both false, which would make it equal to every number; the
        // swapped call shows that NaN is last from either side.
        EXPECT_EQ(slot(c.type, c.b, c.a, 0), -c.want) << c.what << " swapped";
    }
}

TEST(CompareRecords, QualifiersDatesColoursAndCurrency) {
    IntQualifier le{QUALIFIER_LE, 0, 0};
    PropValue q = pv_null, five = pv_null, six = pv_null;
    q.qi = QualifiedInt{5, &le};
    five.qi = QualifiedInt{5, nullptr};
    six.qi = QualifiedInt{6, nullptr};
    // "At most 5" ties with a plain 5 and comes before 6, whereas "less than 5" comes before 5
    // itself.
    EXPECT_EQ(slot(P_IQUAL, q, five, 0), 0);
    EXPECT_EQ(slot(P_IQUAL, q, six, 0), -1);
    IntQualifier lt{QUALIFIER_LT, 0, 0};
    q.qi.q = &lt;
    EXPECT_EQ(slot(P_IQUAL, q, five, 0), -1);

    PropValue t1 = pv_null, t2 = pv_null;
    t1.tsp = TimeSpec{1000, 0};
    t2.tsp = TimeSpec{1090, 0};
    // The type's comparison returns the difference in seconds, 1000 - 1090 = -90.
    EXPECT_EQ(slot(P_DATE, t1, t2, 0), -90);
    EXPECT_EQ(slot(P_DATE, t2, t1, 0), 90);
    // Instants far more than 68 years apart keep the sign.
    t1.tsp = TimeSpec{-2208988800LL, 0};  // 1900
    t2.tsp = TimeSpec{4102444800LL, 0};   // 2100
    // The difference, about -6.3 billion seconds, does not fit a 32-bit int, so the size of the
    // result is left open and just its sign is checked.
    EXPECT_LT(slot(P_DATE, t1, t2, 0), 0);
    EXPECT_GT(slot(P_DATE, t2, t1, 0), 0);
    EXPECT_EQ(generic(P_DATE, t1, t2, 0), -1);

    PropValue dark = pv_null, light = pv_null;
    // The names are in the opposite order to the colour values, so -1 shows that the values
    // decide.
    dark.color = ZBColor{0x00102030u, const_cast<char *>("zzz")};
    light.color = ZBColor{0x00f0f0f0u, const_cast<char *>("aaa")};
    EXPECT_EQ(slot(P_COLOR, dark, light, 0), -1);

    // Different codes without a conversion: opposite signs both ways.
    PropValue eur = pv_null, usd = pv_null;
    std::memcpy(eur.m.currency, "EUR", 4);
    eur.m.amount = 5;
    std::memcpy(usd.m.currency, "USD", 4);
    usd.m.amount = 5;
    // Which code comes first is left open. What is fixed is that they differ and that the swap
    // reverses the sign.
    const int ab = slot(P_CURRENCY, eur, usd, 0), ba = slot(P_CURRENCY, usd, eur, 0);
    EXPECT_NE(ab, 0);
    EXPECT_EQ(ab, -ba);
    PropValue eur6 = eur;
    eur6.m.amount = 6;
    EXPECT_EQ(slot(P_CURRENCY, eur, eur6, 0), -1);

    PropValue b1 = pv_null, b2 = pv_null;
    uint8_t x[3] = {1, 2, 3}, y[3] = {1, 2, 4};
    b1.b = Blob{3, x};
    b2.b = Blob{3, y};
    // The first two bytes agree and the third decides, 3 before 4. An empty blob, with a null
    // pointer, comes before one with bytes.
    EXPECT_EQ(slot(P_BLOB, b1, b2, 0), -1);
    b2.b = Blob{0, nullptr};
    EXPECT_EQ(slot(P_BLOB, b2, b1, 0), -1);
}

TEST(CompareText, TableOfCases) {
    // Found or matched gives 0 and not found gives 1, so kSubstring on texts does not count as it
    // does on numbers. Dice works on letter pairs: "night" and "nacht" have four each and share
    // "ht", 2 * 1 / 8 = 25 percent. In the LIKE pattern % stands for any run and _ for one
    // character. kDictionary reads digits as numbers, which puts x2 before x10.
    struct Case {
        const char *a, *b;
        uint32_t lo, hi;
        int want;
    } cases[] = {
        {"abc", "ABC", kIgnorecase, 0, 0},
        {"A-BC", "abc", kIgnorecase | kIgnoreDashes, 0, 0},
        {"a b-c", "abc", kIgnoreWhitespace | kIgnoreDashes, 0, 0},
        {"  abc  ", "abc", kTrim, 0, 0},
        {"hello world", "o w", kSubstring, 0, 0},
        {"hello world", "xyz", kSubstring, 0, 1},
        {"hello world", "O W", kSubstring | kIgnorecase, 0, 0},
        {"abcdefghijkl", "ijkl", 0, kRightHi, 0},
        {"abcdefghijkl", "abcdefghijklmnopqrst", 0, kRightHi, -1},
        {"abcdef", "ABC", kIgnorecase, kLeftHi, 0},
        {"x10", "x9.5", kAsnumber, 0, -1},
        {"1e3", "1000.005", kAsnumber, 0, 0},
        // A number that is no number orders after every number, both ways.
        {"-nan", "5", kAsnumber, 0, 1},
        {"5", "-nan", kAsnumber, 0, -1},
        {"-nan", "x-nan", kAsnumber, 0, 0},
        {"night", "nacht", 0, kDiceHi, 25},
        {"xxabc", "%a_c", 0, kLikeHi, 0},
        {"xxabd", "%a_c", 0, kLikeHi, 1},
        {"abbbc", "^ab+c$", kRegexp, 0, 0},
        {"abd", "^ab+c$", kRegexp, 0, 1},
        {"ABC", "^ab+c$", kRegexp | kIgnorecase, 0, 0},
        {"file.txt", "*.txt", kGlob, 0, 0},
        {"x2", "x10", kDictionary, 0, -1},
        {"Hello, World", "hello world", kApproximate, 0, 0},
        {nullptr, "a", 0, 0, -1},
    };
    for (const Case &c : cases) {
        // The null text goes through S as well: it must come before any text and not be read.
        EXPECT_EQ(slot(P_STRING, S(c.a), S(c.b), c.lo, c.hi), c.want)
            << (c.a ? c.a : "NULL") << " / " << c.b;
        EXPECT_EQ(generic(P_STRING, S(c.a), S(c.b), c.lo, c.hi), c.want) << c.b;
    }
}

TEST(CompareText, RegularExpressionsCompileOnceAndReportErrors) {
    char text[512] = "";
    ZBgetLastError(1, text, sizeof text);
    // The group is never closed, so the expression does not compile. That returns -1, which a
    // caller can tell from the 1 of an expression that compiles and does not match.
    EXPECT_EQ(slot(P_STRING, S("ab"), S("a(b"), kRegexp), -1);
    EXPECT_EQ(ZBgetLastError(1, text, sizeof text), 430);
    EXPECT_NE(std::strstr(text, "a(b"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "offset"), nullptr) << text;

    CompiledRegexp r1{}, r2{};
    ASSERT_EQ(ZBcompileRegexp(1, "^[0-9]+$", 0, 0, 0, nullptr, &r1), 1);
    ASSERT_EQ(ZBcompileRegexp(3, "^[0-9]+$", 0, 0, 0, nullptr, &r2), 1);
    EXPECT_EQ(r1.code, r2.code);  // mode 3 counts as mode 1: one cache entry
    EXPECT_EQ(ZBmatchRegexp("12345", &r1, 0, 0), 1);
    EXPECT_EQ(ZBmatchRegexp("12a45", &r1, 0, 0), 0);
    // r1 and r2 refer to the same compiled code, so releasing one must leave the other usable; r2
    // is matched again further down.
    ZBfreeCompiledRegexp(&r1);
    // Other patterns push the first out of the cache; the copy still matches.
    for (int i = 0; i < 120; i++) {
        CompiledRegexp t{};
        const std::string p = "^x" + std::to_string(i) + "$";
        ASSERT_EQ(ZBcompileRegexp(1, p.c_str(), 0, 0, 0, nullptr, &t), 1);
        ZBfreeCompiledRegexp(&t);
    }
    EXPECT_EQ(ZBmatchRegexp("987", &r2, 0, 0), 1);
    ZBfreeCompiledRegexp(&r2);
    // The release clears the pointer, so a record that has been released can be recognized.
    EXPECT_EQ(r2.code, nullptr);
    EXPECT_EQ(ZBcompileRegexp(1, nullptr, 0, 0, 0, nullptr, &r1), 0);

    // Catastrophic backtracking stops at the match limit: no match.
    CompiledRegexp slow{};
    ASSERT_EQ(ZBcompileRegexp(1, "^(a+)+$", 0, 0, 0, nullptr, &slow), 1);
    const std::string evil(40, 'a');
    EXPECT_EQ(ZBmatchRegexp((evil + "b").c_str(), &slow, 0, 0), 0);
    // The same letters without the final "b" still match: the limit stops runaway searches without
    // getting in the way of ordinary ones.
    EXPECT_EQ(ZBmatchRegexp(evil.c_str(), &slow, 0, 0), 1);
    ZBfreeCompiledRegexp(&slow);

    // Several threads match one cached pattern at once.
    std::vector<std::thread> pool;
    // One counter per thread, so no two threads write the same element and no lock is needed. The
    // checks run after the threads are joined.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; t++)
        pool.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; i++) {
                // Every third text matches. Mixing both outcomes would expose threads that share
                // working storage for a match.
                const int want = (i % 3) ? 0 : 1;
                const char *txt = want ? "a-1-b" : "a-x-b";
                // The comparison answers 0 for a match, the reverse of want, hence the turned
                // expectation.
                if (slot(P_STRING, S(txt), S("^a-[0-9]-b$"), kRegexp) != (want ? 0 : 1)) bad[t]++;
            }
        });
    for (auto &th : pool) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(CompareText, LongTextsInASmallStack) {
    // Two texts of 8 MiB against a stack of 1 MiB: ignoring case and trimming may need changed
    // copies of the texts, and any such copy placed on the stack would crash this thread.
    const std::string a(8 << 20, 'a'), b(8 << 20, 'A');
    // A value the comparison is not expected to give, so a thread that never stored its result is
    // noticed.
    int result = 99;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    struct Arg {
        const std::string *a, *b;
        int *out;
    } arg{&a, &b, &result};
    pthread_t th;
    // The lambda captures nothing, because just such a lambda converts to the plain function
    // pointer wanted here. Its data travels through arg, which stays alive until the join below.
    ASSERT_EQ(pthread_create(&th, &attr,
                             [](void *p) -> void * {
                                 auto *g = static_cast<Arg *>(p);
                                 PropValue x = S(g->a->c_str()), y = S(g->b->c_str());
                                 *g->out = pvtab[P_STRING].comparison(&x, &y, kIgnorecase | kTrim,
                                                                       0, 0, 0);
                                 return nullptr;
                             },
                             &arg),
              0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(result, 0);
}

TEST(CompareText, WideTextsKeepEveryCharacter) {
    PropValue a = pv_null, b = pv_null;
    // The cells point at string literals, which must not be written to, so the comparison has to
    // work on copies when it trims or folds, and the cells are never released.
    a.uc.ws = const_cast<wchar_t *>(L"\u03b1\u03b2\u03b3");
    b.uc.ws = const_cast<wchar_t *>(L"\u03b4\u03b5\u03b6");
    // If trimming went through a narrower encoding, both texts could turn into the same
    // placeholder characters and compare equal.
    EXPECT_NE(slot(P_UNICODE, a, b, kTrim), 0);
    b.uc.ws = const_cast<wchar_t *>(L"  \u03b1\u03b2\u03b3 ");
    EXPECT_EQ(slot(P_UNICODE, a, b, kTrim), 0);
    // Case folding follows the process's locale (here "C": ASCII letters).
    a.uc.ws = const_cast<wchar_t *>(L"ab\u03b1");
    b.uc.ws = const_cast<wchar_t *>(L"AB\u03b1");
    EXPECT_EQ(slot(P_UNICODE, a, b, kIgnorecase), 0);
    EXPECT_EQ(slot(P_UNICODE, a, b, kIgnorecase | kTrim), 0);
    // Just the last letter differs now, and it is not ASCII: folding and trimming together must
    // still see it.
    b.uc.ws = const_cast<wchar_t *>(L"AB\u03b2");
    EXPECT_NE(slot(P_UNICODE, a, b, kIgnorecase | kTrim), 0);
}

TEST(CompareText, StringVectors) {
    const char *ab[] = {"a", "b"}, *bb[] = {"b"}, *ac[] = {"a", "c"};
    PropValue x = pv_null, y = pv_null;
    x.zv = StringVec{2, const_cast<char **>(ab)};
    y.zv = StringVec{1, const_cast<char **>(bb)};
    // One shared element, "b", is enough for kAnyelement. kMissedelement also holds, because "a"
    // has no partner in the second vector.
    EXPECT_EQ(slot(P_STRINGVEC, x, y, kAnyelement), 0);
    EXPECT_EQ(slot(P_STRINGVEC, x, y, kMissedelement), 0);
    x.zv = StringVec{2, const_cast<char **>(ac)};
    // Nothing is shared this time, so the result is 1, as for a text that was not found.
    EXPECT_EQ(slot(P_STRINGVEC, x, y, kAnyelement), 1);
    EXPECT_EQ(slot(P_STRINGVEC, x, y, 0), 1);  // the longer orders after
    PropValue e = pv_null;
    // Two empty vectors count as equal even though there is no element to share; an empty one
    // comes before one that has elements.
    EXPECT_EQ(slot(P_STRINGVEC, e, e, kAnyelement), 0);
    EXPECT_EQ(slot(P_STRINGVEC, e, y, kAnyelement), -1);
}

// A bit vector of n bits with the given bits set and its count word.
struct Bits {
    std::vector<uint32_t> w;
    PropValue v = pv_null;
    // n must be at least 1, each position below n, and no position given twice: a repeated one
    // sets its bit once but is counted twice, which would make the count word wrong.
    Bits(uint32_t n, const std::vector<uint32_t> &set) : w(ZB_BITVEC_WORDS(n), 0) {
        // Position 0 is the top bit of the first word, so the mask moves right as the position
        // grows.
        for (uint32_t i : set) w[i / 32] |= 0x80000000u >> (i % 32);
        uint32_t c = 0;
        for (uint32_t i : set) (void)i, c++;
        // The count goes in the word after the last word of bits: for 64 bits that is word 63 / 32
        // + 1 = 2.
        w[(n - 1) / 32 + 1] = c;
        // The cell points into w, so it is valid just as long as this object and w's storage stay
        // in place.
        v.bv = BitVec{n, w.data()};
    }
};

// The end is excluded: range(0, 300) gives 300 positions, 0 to 299.
std::vector<uint32_t> range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t i = from; i < to; i++) v.push_back(i);
    return v;
}

TEST(CompareVectors, FingerprintSimilarity) {
    // 300 and 200 bits set, 150 in common.
    Bits a(1024, range(0, 300)), b(1024, range(150, 350));
    // 300 + 200 - 150 = 350 bits are set in either, and 150 / 350 = 42.86 percent is cut to 42.
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, kTanimoto), 42);
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, 0, kDiceHi), 60);
    // Both weights are 100 percent, which makes Tversky the same as Tanimoto: 150 / (150 + 150 +
    // 50).
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, kTversky, 0, 100, 100), 42);
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, kTanimoto, 0, 250), 0);  // the second has 200 bits
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, kSubstring), 150);
    // 150 / sqrt(300 * 200) = 0.612, again cut to 61. Russel-Rao below divides by the full length
    // instead: 150 / 1024 = 14.6, cut to 14.
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, 0, kCosineHi), 61);
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, 0, kRusselRaoHi), 14);
    // Simpson divides by the smaller set, 150 / 200. Kulczynski averages the two shares, (150 /
    // 300 + 150 / 200) / 2 = 62.5 percent, cut to 62.
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, 0, kSimpsonHi), 75);
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, 0, kKulczynskiHi), 62);
    // The second has bits 300 to 349, which the first lacks.
    EXPECT_EQ(slot(P_BITVEC, a.v, b.v, kBitset), -1);
    // The generic comparison hands the score on.
    EXPECT_EQ(ZBcomparePropValues(&a.v, &b.v, P_BITVEC, kTanimoto, 0, 0, 0, nullptr), 42);
    // Plain ordering: bit 0 is set in the first only, so the second orders first.
    EXPECT_EQ(ZBcomparePropValues(&a.v, &b.v, P_BITVEC, 0, 0, 0, 0, nullptr), 1);

    // Empty sets: 100 for every coefficient, no trap.
    Bits e1(64, {}), e2(64, {});
    for (uint32_t hi : {kCosineHi, kDiceHi, kForbesHi, kHammanHi, kKulczynskiHi, kPearsonHi,
                        kRusselRaoHi, kSimpsonHi, kYuleHi})
        EXPECT_EQ(slot(P_BITVEC, e1.v, e2.v, 0, hi), 100) << hi;
    EXPECT_EQ(slot(P_BITVEC, e1.v, e2.v, kTanimoto), 100);
    // One empty, one not: no division by zero either.
    Bits one(64, {3});
    // Simpson divides by the smaller count and Kulczynski by each of them, and here one count is
    // 0. The answer is then 0, unlike the 100 for two empty sets.
    for (uint32_t hi : {kKulczynskiHi, kSimpsonHi, kYuleHi}) EXPECT_EQ(slot(P_BITVEC, e1.v, one.v, 0, hi), 0) << hi;

    // Different sizes: counted over the shorter's words.
    Bits s(64, range(0, 10)), l(1024, range(0, 10));
    // Both hold the same ten bits, and the longer one has none beyond the shorter's words, so the
    // match is complete.
    EXPECT_EQ(slot(P_BITVEC, s.v, l.v, kTanimoto), 100);
}

TEST(CompareVectors, NumericVectors) {
    int32_t a12[] = {1, 2}, a123[] = {1, 2, 3}, a23[] = {2, 3}, a1[] = {1}, a246[] = {2, 4, 6};
    auto iv = [](int32_t *e, uint32_t n) {
        PropValue p = pv_null;
        p.iv = IntVec{n, e};
        return p;
    };
    EXPECT_EQ(slot(P_INTVEC, iv(a12, 2), iv(a123, 3), 0), -1);
    EXPECT_EQ(generic(P_INTVEC, iv(a12, 2), iv(a123, 3), 0), -1);
    // {2, 3} occurs as a run inside {1, 2, 3}, so it is found.
    EXPECT_EQ(slot(P_INTVEC, iv(a123, 3), iv(a23, 2), kSubstring), 0);
    EXPECT_EQ(slot(P_INTVEC, iv(a1, 1), iv(a23, 2), kSubstring), -1);
    // The second is twice the first, a perfect linear relation, hence 100 percent.
    EXPECT_EQ(slot(P_INTVEC, iv(a123, 3), iv(a246, 3), kCorrelation), 100);
    // The distance is sqrt(1 + 4 + 9) = 3.74, which is rounded to 4, not cut as the bit-set
    // percentages are.
    EXPECT_EQ(slot(P_INTVEC, iv(a123, 3), iv(a246, 3), kEuclid), 4);
    EXPECT_EQ(generic(P_INTVEC, iv(a123, 3), iv(a246, 3), kEuclid), 4);
    int32_t five[] = {5}, eleven[] = {11}, bounds[] = {1, 10};
    // The second vector is a pair of limits, 1 and 10: 5 lies between them and gives 0, 11 does
    // not and gives 1.
    EXPECT_EQ(slot(P_INTVEC, iv(five, 1), iv(bounds, 2), kVectorrange), 0);
    EXPECT_EQ(slot(P_INTVEC, iv(eleven, 1), iv(bounds, 2), kVectorrange), 1);

    // f2 is the next float above 1, so the two differ and count as equal by tolerance. The same
    // decimals as doubles must stay unequal: the tolerance for doubles is tighter.
    float f1[] = {1.0f}, f2[] = {1.0000001f};
    double d1[] = {1.0}, d2[] = {1.0000001};
    PropValue fa = pv_null, fb = pv_null, da = pv_null, db = pv_null;
    fa.fv = FloatVec{1, f1};
    fb.fv = FloatVec{1, f2};
    da.dv = DoubleVec{1, d1};
    db.dv = DoubleVec{1, d2};
    EXPECT_EQ(slot(P_FLOATVEC, fa, fb, 0), 0);
    EXPECT_NE(slot(P_DOUBLEVEC, da, db, 0), 0);

    CoXY p[2] = {{0, 0}, {1, 1}}, q[2] = {{1e-8, 0}, {1, 1 + 1e-8}};
    PropValue xa = pv_null, xb = pv_null;
    xa.xy = XYVec{2, p};
    xb.xy = XYVec{2, q};
    // Both a shifted x and a shifted y of 1e-8 fall within the tolerance.
    EXPECT_EQ(slot(P_XYVEC, xa, xb, 0), 0);
    // A curve sampled at other x values: interpolated, perfectly correlated.
    CoXY curve[3] = {{0, 0}, {2, 4}, {4, 8}}, pts[3] = {{1, 1}, {2, 2}, {3, 3}};
    // The curve is y = 2x, so at 1, 2 and 3 it gives 2, 4 and 6 against the 1, 2 and 3 of the
    // points. All three x values lie inside the curve's range.
    xa.xy = XYVec{3, pts};
    xb.xy = XYVec{3, curve};
    EXPECT_EQ(slot(P_XYVEC, xa, xb, kCorrelation), 100);
}

// Floating vectors in plain order: an infinity equals itself and a NaN
// element orders after every number, both ways round.
TEST(CompareVectors, InfinitiesAndNaNElementsKeepAnOrder) {
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        const char *what;
        double a, b;
        int want;
    } cases[] = {
        {"inf inf", inf, inf, 0}, {"nan nan", nan, nan, 0}, {"nan 1", nan, 1, 1}, {"2 1", 2, 1, 1},
    };
    for (const Case &c : cases) {
        double da[] = {c.a}, db[] = {c.b};
        float fa[] = {static_cast<float>(c.a)}, fb[] = {static_cast<float>(c.b)};
        // The value goes first into x and then into y, so each coordinate has to order it properly
        // on its own.
        CoXY xa[] = {{c.a, 0}}, xb[] = {{c.b, 0}}, ya[] = {{0, c.a}}, yb[] = {{0, c.b}};
        PropValue v[8];
        // The cells are not initialized by their declaration, and setting one vector member need
        // not cover all their bytes.
        for (PropValue &x : v) x = pv_null;
        v[0].dv = DoubleVec{1, da};
        v[1].dv = DoubleVec{1, db};
        v[2].fv = FloatVec{1, fa};
        v[3].fv = FloatVec{1, fb};
        v[4].xy = XYVec{1, xa};
        v[5].xy = XYVec{1, xb};
        v[6].xy = XYVec{1, ya};
        v[7].xy = XYVec{1, yb};
        // Row k goes with the cells 2k and 2k + 1. The point vector appears twice, once for the
        // pair that differs in x and once for the pair that differs in y.
        const int types[] = {P_DOUBLEVEC, P_FLOATVEC, P_XYVEC, P_XYVEC};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(slot(types[k], v[2 * k], v[2 * k + 1], 0), c.want) << c.what << " type " << types[k];
            EXPECT_EQ(slot(types[k], v[2 * k + 1], v[2 * k], 0), -c.want) << c.what << " swapped";
        }
    }
}

}  // namespace
