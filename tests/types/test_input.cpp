// Text input of values: the StringInput members of scalars, strings,
// vectors, bit vectors and blobs, read through the registry rows and the
// dispatcher, with their constraints, errors and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include <rpc/types.h>
#include <rpc/xdr.h>
#include <zlib.h>

#include "zb_typedef.h"
#include "zorbek.h"

namespace {

using zbtype::newdef;

// Reads the pending error and then clears it, so each call reports only what came since the last
// one. The text is copied before the clearing call, after which the library's pointer may no
// longer hold it.
int last_error(std::string *text = nullptr) {
    const char *t = nullptr;
    const int code = ZBgetLastErrorPtr(0, &t);
    if (text) *text = t ? t : "";
    ZBgetLastErrorPtr(1, nullptr);
    return code;
}

// The registry's member of a type.
ZBPvStringInputFunc member(int type) { return pvtab[type].stringinput; }

// One read through the type's member; the value is released at scope end.
struct Read {
    // The destructor releases by this type, so it must be the type whose member did the reading. A
    // Read owns its value and must not be copied.
    int type;
    PropValue v = pv_null;
    int ok = 0;
    int error = 0;
    std::string message;
    // Index -1 reads a whole value; the qualified numbers use 0 and above to read one part.
    Read(int t, const char *text, PropDefinitionP ps = nullptr, const char *penum = nullptr,
         int64_t idx = -1)
        : type(t) {
        // Drops an error left by earlier calls, so that the one fetched after the read is its own.
        last_error();
        ok = member(t)(text, penum, ps, idx, nullptr, nullptr, &v);
        error = last_error(&message);
    }
    ~Read() { ZBfreePropValue(&v, static_cast<PropValueType>(type), nullptr, nullptr); }
    // Compares the whole cell and not one field, so a failed read that leaves a half-built value
    // behind shows up whichever member it wrote.
    bool null_cell() const { return std::memcmp(&v, &pv_null, sizeof v) == 0; }
};

struct ScalarCase {
    int type;
    const char *text;
    const char *penum;
    int error;      // 0: read
    int64_t value;  // l, ll or u as the type holds it
};

// Integers skip leading blanks and commas, take 0x and leading-zero octal forms, stop at the first
// foreign character and stay at the 32-bit limits on overflow. Names match without regard to case,
// so "B" in "a:b:c" is 1, but a quoted name is refused.
TEST(TextInput, IntegersBooleansAndWideNumbers) {
    // A bit set reads "101" as decimal but the six digits "101011" as binary, 43. "3-5" sets bits
    // 3 to 5: 8 + 16 + 32 = 56. In "none:x:y:z" the names after the first stand for bits 0, 1 and
    // 2, so "x z" is 1 + 4 = 5. Sixteen digits without a prefix read as hexadecimal for the 64-bit
    // type.
    const ScalarCase cases[] = {
        {P_INT, "  ,12", nullptr, 0, 12},
        {P_INT, "0x1F", nullptr, 0, 31},
        {P_INT, "010", nullptr, 0, 8},
        {P_INT, "12abc", nullptr, 0, 12},
        {P_INT, "abc", nullptr, 82, 0},
        {P_INT, "B", "a:b:c", 0, 1},
        {P_INT, "'b'", "a:b:c", 82, 0},
        {P_INT, "99999999999", nullptr, 0, 2147483647},
        {P_INT, "-99999999999", nullptr, 0, -2147483647 - 1},
        {P_INT64, "99999999999", nullptr, 0, 99999999999},
        {P_BOOL, "t", nullptr, 0, 1},
        {P_BOOL, "T", nullptr, 0, 1},
        {P_BOOL, "1", nullptr, 0, 1},
        {P_BOOL, "on", nullptr, 0, 1},
        {P_BOOL, "f", nullptr, 0, 0},
        {P_BOOL, "0", nullptr, 0, 0},
        {P_BOOL, "off", nullptr, 0, 0},
        {P_BOOL, "o", nullptr, 0, 0},
        {P_BOOL, "-", nullptr, 0, -1},
        {P_BOOL, "y", nullptr, 79, 0},
        {P_BOOL, ",", nullptr, 79, 0},  // separators only: no terminator taken for "t"
        {P_UINT64, "255", nullptr, 0, 255},
        {P_UINT64, "ff", nullptr, 0, 255},
        {P_UINT64, "$ff", nullptr, 0, 255},
        {P_UINT64, "0x10", nullptr, 0, 16},
        {P_UINT64, "1111111111111111", nullptr, 0, 0x1111111111111111},
        {P_UINT64, "12 34", nullptr, 114, 0},
        {P_BIT, "%0101", nullptr, 0, 5},
        {P_BIT, "b0101", nullptr, 0, 5},
        {P_BIT, "0b0101", nullptr, 0, 5},
        {P_BIT, "%0001|0000", nullptr, 0, 16},
        {P_BIT, "101011", nullptr, 0, 43},
        {P_BIT, "101", nullptr, 0, 101},
        {P_BIT, "3", nullptr, 0, 3},
        {P_BIT, "3-5", nullptr, 0, 56},
        {P_BIT, "5-", nullptr, 0, static_cast<int64_t>(~uint64_t(0) << 5)},
        {P_BIT, "any any", nullptr, 0, 0},
        {P_BIT, "x", nullptr, 83, 0},
        {P_BIT, "x z", "none:x:y:z", 0, 5},
    };
    for (const ScalarCase &c : cases) {
        Read r(c.type, c.text, nullptr, c.penum);
        SCOPED_TRACE(std::string(pvtab[c.type].pvtypename) + " \"" + c.text + "\"");
        EXPECT_EQ(r.ok, c.error ? 0 : 1);
        EXPECT_EQ(r.error, c.error) << r.message;
        // Each type fills its own member of the union, so the value must be taken from that
        // member; integers and booleans share l.
        const int64_t got = c.type == P_INT64 ? r.v.ll
                            : (c.type == P_UINT64 || c.type == P_BIT) ? static_cast<int64_t>(r.v.u)
                                                                       : r.v.l;
        EXPECT_EQ(got, c.value);
        if (c.error) {
            EXPECT_TRUE(r.null_cell());
        }
    }
}

TEST(TextInput, NumericConstraintsNameTheirRule) {
    PropDefinitionP ps = newdef("A_INPUT_CONSTRAINED", P_INT);
    // Each row sets one constraint bit and expects the name of that rule in the message, or
    // acceptance: 0x80 asks for odd numbers, so 3 passes and 4 is refused.
    const struct {
        uint32_t bits;
        const char *text;
        // The 3 under 0x80 must be refused here, so that bit rejects odd values.
        const char *name;  // nullptr: accepted
    } cases[] = {{0x1, "-1", "notnegative"}, {0x80, "3", "odd"},   {0x80, "4", nullptr},
                 {0x4, "0", "notnull"},      {0x100, "4", "even"}, {0x2, "5", "notpositive"}};
    for (const auto &c : cases) {
        // All rows share one definition, so the bits are replaced before the Read, whose
        // constructor does the reading at once.
        ps->pconstraints = c.bits;
        Read r(P_INT, c.text, ps);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.ok, c.name ? 0 : 1);
        if (c.name) {
            EXPECT_EQ(r.error, 369);
            // The quotes are part of the search, so the rule's name must stand alone and not
            // inside a longer word.
            EXPECT_NE(r.message.find(std::string("\"") + c.name + "\""), std::string::npos) << r.message;
            EXPECT_TRUE(r.null_cell());
        }
    }
    // Names are not tested against the constraints.
    ps->pconstraints = 0x4;
    // "a" reads as 0, a value that the same constraint refuses when it is written as a number.
    Read named(P_INT, "a", ps, "a:b:c");
    EXPECT_EQ(named.ok, 1);
    EXPECT_EQ(named.v.l, 0);
}

TEST(TextInput, DoublesWithUnitsAndDefaults) {
    {
        Read r(P_DOUBLE, "inf");
        EXPECT_TRUE(std::isinf(r.v.d) && r.v.d > 0);
    }
    {
        // The word for a missing number gives NaN and counts as a value.
        Read r(P_DOUBLE, "Unknown");
        EXPECT_TRUE(std::isnan(r.v.d));
    }
    {
        // A plain double drops the comparison sign and keeps the number.
        Read r(P_DOUBLE, ">=3.5");
        EXPECT_DOUBLE_EQ(r.v.d, 3.5);
    }
    {
        Read r(P_DOUBLE, "x");
        EXPECT_EQ(r.error, 81);
    }
    PropDefinitionP nm = newdef("A_INPUT_LENGTH", P_DOUBLE);
    nm->punit = ZBdupString("nm", nullptr);
    // The definition's unit is nm and values are converted to it: 1A is 0.1 and 2um is 2000. A
    // blank before or after a unit gives error 499, a unit of another kind 500. A bare number
    // counts as nm and may have blanks after it.
    const struct {
        const char *text;
        int error;
        double value;
    } units[] = {{"1A", 0, 0.1}, {"5nm", 0, 5}, {"2um", 0, 2000}, {"5 nm", 499, 0},
                 {"5nm ", 499, 0}, {"5kg", 500, 0}, {"5", 0, 5}, {"7   ", 0, 7}};
    for (const auto &c : units) {
        Read r(P_DOUBLE, c.text, nm);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.error, c.error) << r.message;
        // The conversion multiplies floating-point numbers, so the results are compared with a
        // tolerance.
        EXPECT_NEAR(r.v.d, c.value, 1e-9);
    }
    PropDefinitionP dflt = newdef("A_INPUT_DOTS", P_DOUBLE);
    dflt->pdefault = ZBdupString("2.5", nullptr);
    // The dots stand for "use the default". Without a definition there is none to take, and the
    // same text fails with error 81.
    Read dots(P_DOUBLE, ". . .", dflt);
    EXPECT_EQ(dots.ok, 1);
    EXPECT_DOUBLE_EQ(dots.v.d, 2.5);
    Read no_def(P_DOUBLE, ". . .");
    EXPECT_EQ(no_def.error, 81);
}

TEST(TextInput, PairsQuadsAndIndexes) {
    for (const char *t : {"{3 4}", "(3,4)"}) {
        Read r(P_INTPAIR, t);
        EXPECT_EQ(r.v.ip.ip_x, 3);
        EXPECT_EQ(r.v.ip.ip_y, 4);
    }
    // A single number fills both components.
    Read seven(P_INTPAIR, "7");
    EXPECT_EQ(seven.v.ip.ip_x, 7);
    EXPECT_EQ(seven.v.ip.ip_y, 7);
    // Three numbers are too few for four fields, and the ones already read must not remain in the
    // value.
    Read short_quad(P_IQUAD, "1 2 3");
    EXPECT_EQ(short_quad.error, 128);
    EXPECT_TRUE(short_quad.null_cell());
    // The text order is the entry index and its count, then the same two for m: 2, 1, 4, 3.
    Read idx(P_IDX, "2 1 4 3");
    EXPECT_EQ(idx.v.ix.e_idx, 2);
    EXPECT_EQ(idx.v.ix.e_nth, 1);
    EXPECT_EQ(idx.v.ix.m_idx, 4);
    EXPECT_EQ(idx.v.ix.m_nth, 3);
    // Commas separate a pair but not this type.
    Read commas(P_IDX, "2,1,4,3");
    EXPECT_EQ(commas.error, 115);
    Read fp(P_FLOATPAIR, "1.5 -2");
    EXPECT_FLOAT_EQ(fp.v.fp.fp_x, 1.5f);
    EXPECT_FLOAT_EQ(fp.v.fp.fp_y, -2.0f);
    Read ifp(P_IFPAIR, "3 2.5");
    EXPECT_EQ(ifp.v.ifp.iv, 3);
    EXPECT_FLOAT_EQ(ifp.v.ifp.fv, 2.5f);
}

// Integer pair components past 32 bits saturate at the limit, as the
// integers do, and never wrap into another number.
TEST(TextInput, IntegerPairsSaturateAt32Bits) {
    // 4294967297 is 2^32 + 1 and would wrap to 1, which is why the rows expect the limit. The
    // names give one list per component: "{} a:b" leaves the first numeric, and there "b" reads as
    // 1 in the second.
    struct Case {
        const char *text, *penum;
        int32_t x, y;
    } cases[] = {
        {"4294967297 5", nullptr, INT32_MAX, 5},
        {"5 -4294967297", nullptr, 5, INT32_MIN},
        {"99999999999999999999", nullptr, INT32_MAX, INT32_MAX},
        {"0x100000001 1", nullptr, INT32_MAX, 1},
        {"4294967297 b", "{} a:b", INT32_MAX, 1},
        {"a -4294967297", "a:b {}", 0, INT32_MIN},
        {"-2147483648 2147483647", nullptr, INT32_MIN, INT32_MAX},
    };
    for (const Case &c : cases) {
        Read r(P_INTPAIR, c.text, nullptr, c.penum);
        EXPECT_EQ(r.ok, 1) << c.text;
        EXPECT_EQ(r.v.ip.ip_x, c.x) << c.text;
        EXPECT_EQ(r.v.ip.ip_y, c.y) << c.text;
    }
}

// A qualified number read whole or by part: the value, and the qualifier
// record (vq -1: none).
template <class T>
struct QualifiedCase {
    const char *text;
    // Which part to read: -1 the whole text, 0 the value, 1 the qualifier, 2 the lower distance, 3
    // the upper one and 4 both distances.
    int64_t idx;
    int error;
    T value;
    int vq;
    // Distances are stored as magnitudes without a sign.
    T minus, plus;
};

// One case read as the type; parts gives the value and the record.
template <class T, class Parts>
void expect_qualified(int type, const QualifiedCase<T> &c, Parts parts) {
    Read r(type, c.text, nullptr, nullptr, c.idx);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.error, c.error) << r.message;
    // q points into the value held by r, so r has to live until the last check.
    const auto [value, q] = parts(r.v);
    EXPECT_EQ(value, c.value);
    if (c.vq < 0) {
        EXPECT_EQ(q, nullptr);
        return;
    }
    // In this helper a failed assertion leaves only the helper, and the test goes on with its next
    // case.
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->vq, c.vq);
    EXPECT_EQ(q->delta_minus, c.minus);
    EXPECT_EQ(q->delta_plus, c.plus);
}

TEST(TextInput, QualifiedNumbers) {
    // Reading a part from "-3" stores the distance 3. The most negative 64-bit number has no
    // positive counterpart in 64 bits, so it checks that dropping the sign ends at INT32_MAX.
    // "+/-2" sets both distances, and a text with distances but no sign gets QUALIFIER_EQ.
    const QualifiedCase<int32_t> ints[] = {
        {"5", -1, 0, 5, -1, 0, 0},
        {"<=5", -1, 0, 5, QUALIFIER_LE, 0, 0},
        {"~5 -1 +2", -1, 0, 5, QUALIFIER_APPROX, 1, 2},
        {"5 +/-2", -1, 0, 5, QUALIFIER_EQ, 2, 2},
        {"= 5 -0 +0", -1, 0, 5, QUALIFIER_EQ, 0, 0},
        {"N/A", -1, 0, 0, QUALIFIER_MISSING, 0, 0},
        {"5*", -1, 345, 0, -1, 0, 0},
        {"-3", 2, 0, 0, QUALIFER_NONE, 3, 0},
        {"-99999999999999999999", 2, 0, 0, QUALIFER_NONE, INT32_MAX, 0},
        {"-9223372036854775808", 3, 0, 0, QUALIFER_NONE, 0, INT32_MAX},
        {"-9223372036854775807", 4, 0, 0, QUALIFER_NONE, INT32_MAX, INT32_MAX},
        {"-2147483648", 4, 0, 0, QUALIFER_NONE, INT32_MAX, INT32_MAX},
        {"99999999999999999999", 2, 0, 0, QUALIFER_NONE, INT32_MAX, 0},
        {"x", 0, 345, 0, -1, 0, 0},
    };
    for (const auto &c : ints)
        expect_qualified(P_IQUAL, c, [](const PropValue &v) { return std::pair(v.qi.iv, v.qi.q); });
    // The same forms as for integers, with error 346 in place of 345. A part that cannot be read
    // fails just as a bad whole text does, and index 5 names no part.
    const QualifiedCase<float> floats[] = {
        {"5.5", -1, 0, 5.5f, -1, 0, 0},
        {"<=5.5", -1, 0, 5.5f, QUALIFIER_LE, 0, 0},
        {"~5 -1 +2", -1, 0, 5, QUALIFIER_APPROX, 1, 2},
        {"5 +/-2.5", -1, 0, 5, QUALIFIER_EQ, 2.5f, 2.5f},
        {"N/A", -1, 0, 0, QUALIFIER_MISSING, 0, 0},
        {"5*", -1, 346, 0, -1, 0, 0},
        {"-3.5", 0, 0, -3.5f, -1, 0, 0},
        {"gt", 1, 0, 0, QUALIFIER_GT, 0, 0},
        {"-3.5", 2, 0, 0, QUALIFER_NONE, 3.5f, 0},
        {"-3.5", 3, 0, 0, QUALIFER_NONE, 0, 3.5f},
        {"2", 4, 0, 0, QUALIFER_NONE, 2, 2},
        {"x", 0, 346, 0, -1, 0, 0},
        {"x", 2, 346, 0, -1, 0, 0},
        {"?", 1, 346, 0, -1, 0, 0},
        {"5", 5, 346, 0, -1, 0, 0},
    };
    for (const auto &c : floats)
        expect_qualified(P_FQUAL, c, [](const PropValue &v) { return std::pair(v.qf.fv, v.qf.q); });
    // A second bare number is taken as a distance both ways, with its sign dropped.
    for (const char *t : {"5.0 0.1", "5.0 -0.1"}) {
        Read r(P_FQUAL, t);
        ASSERT_NE(r.v.qf.q, nullptr) << t;
        EXPECT_FLOAT_EQ(r.v.qf.fv, 5.0f);
        EXPECT_FLOAT_EQ(r.v.qf.q->delta_minus, 0.1f);
        EXPECT_FLOAT_EQ(r.v.qf.q->delta_plus, 0.1f);
    }
    // The 5.5 alone would be valid; the leftover "x" voids the whole read.
    Read bad(P_FQUAL, "5.5 x");
    EXPECT_EQ(bad.error, 346);
    EXPECT_TRUE(bad.null_cell());
}

TEST(TextInput, CurrencyFailsSilently) {
    // The code may stand before or after the amount, and a bare amount gets EUR. Commas may group
    // thousands. A third decimal, a missing amount or braces make the read fail.
    const struct {
        const char *text;
        int ok;
        const char *code;
        float amount;
    } cases[] = {{"EUR 12.50", 1, "EUR", 12.5f},  {"12.50 EUR", 1, "EUR", 12.5f},
                 {"$1,234.5", 1, "$", 1234.5f},   {"12.5", 1, "EUR", 12.5f},
                 {"USD -3", 1, "USD", -3.0f},     {"EUR", 0, nullptr, 0},
                 {"EUR 12.505", 0, nullptr, 0},   {"{EUR 12.50}", 0, nullptr, 0}};
    for (const auto &c : cases) {
        Read r(P_CURRENCY, c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.ok, c.ok);
        // Failure is told by the return value alone: no error is set, so a caller cannot learn the
        // reason from the error state.
        EXPECT_EQ(r.error, 0);
        if (!c.ok) continue;
        // The code field has four bytes, so the length is bounded in case no terminator follows.
        EXPECT_EQ(std::string(r.v.m.currency, strnlen(r.v.m.currency, 4)), c.code);
        EXPECT_FLOAT_EQ(r.v.m.amount, c.amount);
    }
    // An amount longer than the scratch is refused, never written past it.
    const std::string longest = "EUR " + std::string(200, '9');
    Read r(P_CURRENCY, longest.c_str());
    EXPECT_EQ(r.ok, 0);
}

TEST(TextInput, DatesInLocalTimeWithZoneMinutesEast) {
    // These words mean "no date" and succeed with time 0; the quoted form below is taken as text
    // and refused.
    for (const char *t : {"NULL", "{}", "null"}) {
        Read r(P_DATE, t);
        EXPECT_EQ(r.ok, 1) << t;
        EXPECT_EQ(r.v.tsp.ti, 0) << t;
    }
    Read quoted(P_DATE, "'NULL'");
    EXPECT_EQ(quoted.error, 370);
    Read day(P_DATE, "2024-05-01");
    ASSERT_EQ(day.ok, 1);
    // A date without a time is midnight in the local zone, which mktime gives in the same way.
    struct tm want {};
    want.tm_year = 124;
    want.tm_mon = 4;
    want.tm_mday = 1;
    want.tm_isdst = -1;
    EXPECT_EQ(day.v.tsp.ti, static_cast<int64_t>(mktime(&want)));
    // tzoffset counts seconds in the opposite direction, so the sign is turned: -3600 gives 60
    // minutes.
    EXPECT_EQ(day.v.tsp.tz, -globcontrol.tzoffset / 60);
    // A bare count of seconds is no date for this reader either.
    for (const char *t : {"yesterday", "1714521600"}) {
        Read r(P_DATE, t);
        EXPECT_EQ(r.error, 370) << t;
        EXPECT_TRUE(r.null_cell());
    }
    // A blank text reads as the current time. It is compared with a time taken just before, since
    // the clock may move on during the read.
    const int64_t before = time(nullptr);
    Read blank(P_DATE, "  ");
    EXPECT_GE(blank.v.tsp.ti, before);
}

TEST(TextInput, ChoicesNameTheirAlternative) {
    // The alternatives are numbered in the order of this list: mass is 0 and name is 1.
    PropDefinitionP ps = newdef("A_INPUT_CHOICE", P_CHOICE, "mass:double name:string");
    {
        Read r(P_CHOICE, "mass 12.5", ps);
        ASSERT_EQ(r.ok, 1);
        ASSERT_NE(r.v.ch.cdata, nullptr);
        EXPECT_EQ(r.v.ch.cdata->choiceidx, 0);
        EXPECT_EQ(r.v.ch.cdata->pt, P_DOUBLE);
        EXPECT_DOUBLE_EQ(r.v.ch.pv->d, 12.5);
    }
    {
        // The braces hold the two words together as one value; without them the text has three
        // words and is refused, as "a b c" is below.
        Read r(P_CHOICE, "name {two words}", ps);
        ASSERT_EQ(r.ok, 1);
        EXPECT_STREQ(r.v.ch.pv->S.s, "two words");
    }
    // The errors differ by cause: 409 for a name without its value, 349 for an unknown name and
    // 348 for a wrong number of words.
    const struct {
        const char *text;
        int error;
    } failing[] = {{"mass", 409}, {"volume 3", 349}, {"a b c", 348}};
    for (const auto &c : failing) {
        Read r(P_CHOICE, c.text, ps);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_TRUE(r.null_cell()) << c.text;
    }
    // An empty text succeeds with no alternative chosen: the record exists and its index is -1, so
    // callers must test the index before using it.
    Read empty(P_CHOICE, "", ps);
    EXPECT_EQ(empty.ok, 1);
    ASSERT_NE(empty.v.ch.cdata, nullptr);
    EXPECT_EQ(empty.v.ch.cdata->choiceidx, -1);
}

TEST(TextInput, StringsQuotesConstraintsAndPatterns) {
    {
        // The outer quotes go and the escaped one inside stays as a plain quote.
        Read r(P_STRING, "\"a\\\"b\"");
        EXPECT_STREQ(r.v.S.s, "a\"b");
    }
    {
        // Without quotes the trailing blanks belong to the value.
        Read r(P_STRING, "kept  ");
        EXPECT_STREQ(r.v.S.s, "kept  ");
    }
    Read absent(P_STRING, nullptr);
    EXPECT_EQ(absent.error, 333);
    PropDefinitionP ps = newdef("A_INPUT_TEXT", P_STRING);
    // Some bits change the text and others refuse it. 0x20 with 0x1000 turns the run of blanks in
    // "a  b" into a single underscore, 0x4000 writes a capital and then lower case, 0x400 writes
    // lower case. 0x40 refuses a blank and 0x2000 refuses bytes outside ASCII.
    const struct {
        uint32_t bits;
        const char *text;
        int error;
        const char *value;
    } cases[] = {{0x200, "   ", 0, ""},
                 {0x200, "\"\"", 369, nullptr},
                 {0x20 | 0x1000, "a  b", 0, "a_b"},
                 {0x4000, "hELLO wORLD", 0, "Hello world"},
                 {0x400, "MiXeD", 0, "mixed"},
                 {0x8, "abc", 369, nullptr},
                 {0x40, "a b", 369, nullptr},
                 {0x2000, "caf\xc3\xa9", 369, nullptr}};
    for (const auto &c : cases) {
        // As with the numbers, one definition serves all rows, so its bits are set anew before
        // each read.
        ps->pconstraints = c.bits;
        Read r(P_STRING, c.text, ps);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.error, c.error) << r.message;
        if (c.value) {
            EXPECT_STREQ(r.v.S.s, c.value);
        } else {
            EXPECT_TRUE(r.null_cell());
        }
    }
    ps->pconstraints = 0x200;
    Read quoted_empty(P_STRING, "\"\"", ps);
    EXPECT_NE(quoted_empty.message.find("notempty"), std::string::npos);
    // The bits are cleared first, so that only the pattern decides about the next two texts.
    ps->pconstraints = 0;
    ps->pregexp = ZBdupString("^[A-Z]{3}$", nullptr);
    Read abc(P_STRING, "ABC", ps);
    EXPECT_EQ(abc.ok, 1);
    Read abcd(P_STRING, "abcd", ps);
    EXPECT_EQ(abcd.error, 364);
    EXPECT_TRUE(abcd.null_cell());
}

TEST(TextInput, UrlsXmlUnicodeAndShortStrings) {
    // A host that begins with www gets the http scheme put in front.
    Read www(P_URL, "www.x.org");
    EXPECT_STREQ(www.v.S.s, "http://www.x.org");
    Read bad(P_URL, "x y");
    EXPECT_EQ(bad.error, 181);
    // Blanks around the document are accepted, while a tag that is not closed below gives error
    // 466.
    Read xml(P_XMLSTRING, " <a><b/></a> ");
    EXPECT_EQ(xml.ok, 1);
    Read notxml(P_XMLSTRING, "<a><b></a>");
    EXPECT_EQ(notxml.error, 466);
    Read uc(P_UNICODE, "\"caf\xc3\xa9\"");
    ASSERT_EQ(uc.ok, 1);
    // The two UTF-8 bytes of the accented letter become one wide character.
    EXPECT_EQ(std::wstring(uc.v.uc.ws), L"caf\u00e9");
    // The cell holds eight bytes and longer text is cut. A full cell has no terminator, so the
    // check names the length.
    Read ss(P_SHORTSTRING, "abcdefghij");
    EXPECT_EQ(std::string(ss.v.ss.s, 8), "abcdefgh");
    Read ssq(P_SHORTSTRING, "\"ab\"");
    EXPECT_STREQ(ssq.v.ss.s, "ab");
}

// Views the elements through the integer vector member, which relies on the vector types keeping
// size and pointer in the same place. T has to match the real element width. A size of 0 gives an
// empty list without reading the pointer.
template <typename T>
std::vector<T> elements(const PropValue &v) {
    const T *e = reinterpret_cast<const T *>(v.iv.elements);
    return std::vector<T>(e, e + v.iv.size);
}

TEST(TextInput, NumericVectors) {
    // A leading count must equal the number of elements, so "4:1 2 3" fails. Unlike single
    // integers, elements keep only their low bits: 70000 - 65536 = 4464 as a short, 256 becomes 0
    // as a byte, and 1234567890123 becomes 1912276171. An odd number at the end of a pair vector
    // is dropped.
    const struct {
        int type;
        const char *text;
        const char *penum;
        int error;
        std::vector<int> want;
    } cases[] = {
        {P_INTVEC, "3:1 2 3", nullptr, 0, {1, 2, 3}},
        {P_INTVEC, "{1,2,3}", nullptr, 0, {1, 2, 3}},
        {P_INTVEC, "", nullptr, 0, {}},
        {P_INTVEC, "1 x 3", nullptr, 112, {}},
        {P_INTVEC, "a c 2", "a:b:c", 0, {0, 2, 2}},
        {P_INTVEC, "4:1 2 3", nullptr, 112, {}},
        {P_INTVEC, "4294967295:1", nullptr, 112, {}},
        {P_INTVEC, "010 0x1F +5 -7 1234567890123 -0", nullptr, 0, {8, 31, 5, -7, 1912276171, 0}},
        {P_SHORTVEC, "1 -2 70000", nullptr, 0, {1, -2, 4464}},
        {P_BYTEVEC, "1 255 256", nullptr, 0, {1, 255, 0}},
        {P_INTPAIRVEC, "1 2 3 4 5", nullptr, 0, {1, 2, 3, 4}},
        {P_INTPAIRVEC, "3:1 2 3 4", nullptr, 112, {}},
    };
    for (const auto &c : cases) {
        Read r(c.type, c.text, nullptr, c.penum);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.error, c.error) << r.message;
        std::vector<int> got;
        // The element widths differ, so each type is unpacked on its own before the common
        // comparison.
        if (c.type == P_SHORTVEC)
            for (int16_t x : elements<int16_t>(r.v)) got.push_back(x);
        else if (c.type == P_BYTEVEC)
            for (uint8_t x : elements<uint8_t>(r.v)) got.push_back(x);
        else if (c.type == P_INTPAIRVEC)
            for (uint32_t i = 0; i < r.v.ipv.size; i++) {
                got.push_back(r.v.ipv.elements[i].ip_x);
                got.push_back(r.v.ipv.elements[i].ip_y);
            }
        else
            got = elements<int32_t>(r.v);
        EXPECT_EQ(got, c.want);
        if (c.error) {
            EXPECT_TRUE(r.null_cell());
        }
    }
    PropDefinitionP ps = newdef("A_INPUT_IVEC", P_INTVEC);
    ps->pconstraints = 0x1;
    // The constraint holds for each element: the -2 refuses the whole vector, and the 1 already
    // read is not kept.
    Read refused(P_INTVEC, "1 -2 3", ps);
    EXPECT_EQ(refused.error, 369);
    EXPECT_TRUE(refused.null_cell());
    Read dv(P_DOUBLEVEC, "inf 2");
    ASSERT_EQ(dv.v.dv.size, 2u);
    EXPECT_TRUE(std::isinf(dv.v.dv.elements[0]));
    EXPECT_DOUBLE_EQ(dv.v.dv.elements[1], 2.0);
    for (int t : {P_DOUBLEVEC, P_FLOATVEC}) {
        // The count check applies here too, with error 180 where the integer vectors give 112.
        Read r(t, "3:1 2");
        EXPECT_EQ(r.error, 180);
    }
    // Sixteen digits read as hexadecimal, giving 255, while the short "10" is decimal.
    Read hv(P_UINT64VEC, "'00000000000000FF' 10");
    ASSERT_EQ(hv.v.hv.size, 2u);
    EXPECT_EQ(hv.v.hv.elements[0], 255u);
    EXPECT_EQ(hv.v.hv.elements[1], 10u);
    Read xy(P_XYVEC, "{1 2} {3.5 4}");
    ASSERT_EQ(xy.v.xy.size, 2u);
    EXPECT_DOUBLE_EQ(xy.v.xy.elements[1].x, 3.5);
    // A number without a partner is an error here, where the integer pair vector drops it.
    Read odd(P_XYVEC, "1 2 3");
    EXPECT_EQ(odd.error, 112);
}

// A sparse element holds its value in 22 bits: a value past them is
// refused, never stored cut into another number; the limits themselves read.
TEST(TextInput, SparseValuesPast22BitsAreRefused) {
    // 22 bits with a sign run from -2097152 to 2097151. 4194305 is 2^22 + 1 and would be cut to 1.
    // A group in braces gives the index first and then the value.
    struct Case {
        const char *text;
        int error;
        int32_t value;  // of the one stored element
    } cases[] = {
        {"2097151", 0, 2097151},       {"-2097152", 0, -2097152}, {"2097152", 411, 0},
        {"-2097153", 411, 0},          {"{3 4194305}", 411, 0},   {"5000000000", 411, 0},
        {"{7 -5}", 0, -5},
    };
    for (const Case &c : cases) {
        Read r(P_SPARSEINTVEC, c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        if (c.error) {
            EXPECT_EQ(r.ok, 0) << c.text;
            EXPECT_TRUE(r.null_cell()) << c.text;
        } else {
            ASSERT_EQ(r.v.siv.size, 1u) << c.text;
            // The shift drops the 10 index bits and keeps the sign, so -5 comes back as -5.
            EXPECT_EQ(r.v.siv.elements[0] >> 10, c.value) << c.text;
        }
    }
}

TEST(TextInput, SparseStringColourAndChoiceVectors) {
    // Plain numbers stand at indexes 0, 1 and 2; the zero is not stored, so two elements remain
    // and the 7 keeps index 2.
    Read sp(P_SPARSEINTVEC, "5 0 7");
    ASSERT_EQ(sp.v.siv.size, 2u);
    EXPECT_EQ(sp.v.siv.elements[0], (5 << 10) | 0);
    EXPECT_EQ(sp.v.siv.elements[1], (7 << 10) | 2);
    // The index has 10 bits and ends at 1023, so 2000 is refused, and the valid first group goes
    // with it.
    Read far(P_SPARSEINTVEC, "{10 3} {2000 1}");
    EXPECT_EQ(far.error, 411);
    EXPECT_TRUE(far.null_cell());
    Read zv(P_STRINGVEC, "a {b c} \"d e\"");
    ASSERT_EQ(zv.v.zv.size, 3u);
    EXPECT_STREQ(zv.v.zv.elements[0], "a");
    EXPECT_STREQ(zv.v.zv.elements[1], "b c");
    EXPECT_STREQ(zv.v.zv.elements[2], "d e");
    // A brace that is never closed fails the whole list.
    Read unbalanced(P_STRINGVEC, "a {b");
    EXPECT_EQ(unbalanced.error, 130);
    Read ucv(P_UNICODEVEC, "x \xc3\xa9");
    ASSERT_EQ(ucv.v.ucv.size, 2u);
    EXPECT_EQ(std::wstring(ucv.v.ucv.elements[1]), L"\u00e9");
    Read colours(P_COLORVEC, "red #0000FF");
    ASSERT_EQ(colours.v.cov.size, 2u);
    // Blue is the third byte from the bottom, so #0000FF is stored as 0xFF0000. The mask leaves
    // the alpha byte out of the check.
    EXPECT_EQ(colours.v.cov.elements[1].rgba & 0xFFFFFF, 0xFF0000u);
    Read nocolour(P_COLORVEC, "red nosuchcolour");
    EXPECT_EQ(nocolour.error, 408);
    EXPECT_TRUE(nocolour.null_cell());
    PropDefinitionP ps = newdef("A_INPUT_CHOICES", P_CHOICEVEC, "mass:double name:string");
    // Here the count repeats the one choice three times, where a count before numbers only checks
    // them.
    Read three(P_CHOICEVEC, "3:mass 1.5", ps);
    ASSERT_EQ(three.v.chv.size, 3u);
    EXPECT_DOUBLE_EQ(three.v.chv.elements[2].ch.pv->d, 1.5);
    Read two(P_CHOICEVEC, "{mass 1.5} {name abc}", ps);
    ASSERT_EQ(two.v.chv.size, 2u);
    EXPECT_STREQ(two.v.chv.elements[1].ch.pv->S.s, "abc");
    // The second group names no alternative, and the first, already built, must not survive it.
    Read bad(P_CHOICEVEC, "{mass 1.5} {volume 2}", ps);
    EXPECT_TRUE(bad.null_cell());
}

// Bit i of a bit vector is bit 31 - (i mod 32) of word i / 32.
bool bit(const PropValue &v, uint32_t i) { return v.bv.elements[i / 32] >> (31 - i % 32) & 1; }
// Writes the bits in index order, so the string compares directly with the text forms.
std::string bits(const PropValue &v) {
    std::string s;
    for (uint32_t i = 0; i < v.bv.size; i++) s += bit(v, i) ? '1' : '0';
    return s;
}
// The count word follows the last data word: 40 bits give 39 / 32 + 1 = 2, the third word. With no
// bits it is the first word, which the test on size picks out, since size - 1 would wrap.
uint32_t count_word(const PropValue &v) { return v.bv.elements[v.bv.size ? (v.bv.size - 1) / 32 + 1 : 0]; }

std::string base64(const std::vector<unsigned char> &bytes) {
    static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Joins up to three bytes into 24 bits, with 0 for those past the end; the lines below
        // then write an equals sign for each missing byte.
        uint32_t g = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                     (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        s += a[g >> 18 & 63];
        s += a[g >> 12 & 63];
        s += i + 1 < bytes.size() ? a[g >> 6 & 63] : '=';
        s += i + 2 < bytes.size() ? a[g & 63] : '=';
    }
    return s;
}

std::string compressed(const std::vector<unsigned char> &raw) {
    // n goes in as the room available and comes out as the length written, so the buffer is cut to
    // it before encoding.
    uLongf n = compressBound(raw.size());
    std::vector<unsigned char> out(n);
    // An ASSERT cannot stand in a function that returns a value, hence the EXPECT.
    EXPECT_EQ(compress(out.data(), &n, raw.data(), raw.size()), Z_OK);
    out.resize(n);
    return base64(out);
}

TEST(TextInput, BitVectors) {
    // "8:11" gives the width first and fills the rest with clear bits. The name "none" has no bit
    // of its own, so "x z" sets bits 0 and 2. 16777216 is 2^24, and a width that large is refused
    // with error 107.
    const struct {
        const char *text;
        const char *penum;
        int error;
        const char *want;
    } cases[] = {
        {"1010", nullptr, 0, "1010"},
        {"8:11", nullptr, 0, "11000000"},
        {"B%TFTF", nullptr, 0, "1010"},
        {"x z", "none:x:y:z", 0, "101"},
        {"{1000000001}", nullptr, 0, "1000000001"},
        {"8:1x1", nullptr, 203, nullptr},
        {"x w", "none:x:y:z", 300, nullptr},
        {"#!", nullptr, 203, nullptr},
        {"16777216:1", nullptr, 107, nullptr},
    };
    for (const auto &c : cases) {
        Read r(P_BITVEC, c.text, nullptr, c.penum);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.error, c.error) << r.message;
        if (!c.want) {
            EXPECT_TRUE(r.null_cell());
            continue;
        }
        EXPECT_EQ(bits(r.v), c.want);
        // The reader has to fill in the count word as well; it must equal the number of ones in
        // the expected text.
        EXPECT_EQ(count_word(r.v), static_cast<uint32_t>(std::count(c.want, c.want + std::strlen(c.want), '1')));
    }
    // The packed form: a big-endian bit count, then the bits from the top
    // bit of the first byte, compressed or plain.
    const std::vector<unsigned char> packed = {0, 0, 0, 10, 0x80, 0x40};
    for (const std::string &t : {compressed(packed), base64(packed)}) {
        Read r(P_BITVEC, t.c_str());
        SCOPED_TRACE(t);
        EXPECT_EQ(bits(r.v), "1000000001");
        EXPECT_EQ(count_word(r.v), 2u);
        EXPECT_EQ(r.error, 0);
    }
}

TEST(TextInput, BlobsReadTheirOwnFormsAndStopLargeExpansions) {
    Read null(P_BLOB, "NULL");
    EXPECT_EQ(null.ok, 1);
    EXPECT_EQ(null.v.b.data, nullptr);
    // An even run of hex digits is read as bytes, two digits each.
    Read hex(P_BLOB, "01AB");
    ASSERT_EQ(hex.v.b.size, 2u);
    EXPECT_EQ(hex.v.b.data[1], 0xAB);
    // The NUL inside the data shows that the size is used and not a terminator, so the result is
    // compared with memcmp.
    const std::vector<unsigned char> raw = {'h', 'e', 'l', 'l', 'o', 0, 1};
    const std::string enc = compressed(raw);
    Read expanded(P_BLOB, enc.c_str());
    ASSERT_EQ(expanded.v.b.size, raw.size());
    EXPECT_EQ(std::memcmp(expanded.v.b.data, raw.data(), raw.size()), 0);
    // A text in none of the encoded forms is stored as its own bytes.
    Read text(P_BLOB, "free text");
    EXPECT_EQ(text.ok, 1);
    EXPECT_EQ(text.error, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text.v.b.data), text.v.b.size), "free text");
    // 20 MB of zeros compress to some 20 KB: the expansion stops at the
    // largest value and the read fails with the size error.
    const std::string bomb = compressed(std::vector<unsigned char>(20u << 20, 0));
    for (int type : {P_BLOB, P_BITVEC}) {
        Read r(type, bomb.c_str());
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, 372);
        EXPECT_TRUE(r.null_cell());
    }
    std::string broken = enc;
    // Replaces a character in the middle by another valid base64 one, so the decoding succeeds and
    // the damage lies in the compressed data. The read has to fail and not fall back to storing
    // the text as it stands.
    broken[broken.size() / 2] = broken[broken.size() / 2] == 'A' ? 'B' : 'A';
    Read failed(P_BLOB, broken.c_str());
    EXPECT_EQ(failed.ok, 0);
}

// A quoted wide text ends at an escaped NUL, and at bytes that decode as
// NUL (an overlong form, a lead byte without its continuation): the
// value's length counts the characters before it, so that its XDR form (a
// length word and the UTF-8 of the terminated text) reads back.
TEST(TextInput, QuotedWideTextsEndAtAnEscapedNul) {
    // The literal is split before "cd" because a hex escape would otherwise take in those letters.
    // In the last row the bytes before the opening quote are skipped, and each 0xFF becomes one
    // character of that value.
    const struct {
        const char *text;
        const wchar_t *want;
    } cases[] = {{"\"ab\\0cd\"", L"ab"},
                 {"\"\\0\"", L""},
                 {"\"a\\tb\"", L"a\tb"},
                 {"\"x\\0\xc3\xa9\"", L"x"},
                 {"\"ab\xc0\x80" "cd\"", L"ab"},
                 {"\"ab\xc0\xc0\xc0\xc0" "cd\"", L"ab"},
                 {"\xa0\x0b\"\xff\xff\xc0\xc0z\"", L"\xff\xff"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Read r(P_UNICODE, c.text);
        ASSERT_EQ(r.ok, 1);
        ASSERT_NE(r.v.uc.ws, nullptr);
        EXPECT_EQ(std::wstring(r.v.uc.ws), c.want);
        // Only the low 24 bits are compared, which hold the length.
        EXPECT_EQ(r.v.uc.len & 0xFFFFFF, std::wcslen(c.want));
        std::vector<char> buf(256);
        XDR x = {};
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
        ASSERT_EQ(pvtab[P_UNICODE].xdr(&x, &r.v, nullptr), 1);
        // The decoder gets exactly the bytes that were written, so a length word larger than the
        // text would make it run out of input.
        const u_int used = xdr_getpos(&x);
        XDR y = {};
        xdrmem_create(&y, buf.data(), used, XDR_DECODE);
        PropValue back = pv_null;
        ASSERT_EQ(pvtab[P_UNICODE].xdr(&y, &back, nullptr), 1);
        // A null pointer is replaced by a text that no row expects, so it fails the comparison and
        // is not dereferenced.
        EXPECT_EQ(std::wstring(back.uc.ws ? back.uc.ws : L"?"), c.want);
        ZBfreePropValue(&back, P_UNICODE, nullptr, nullptr);
    }
}

// A quoted narrow text ends at an escaped NUL as well: the length counts
// the bytes before it (the value is a terminated text), its XDR form reads
// back, and a short string keeps no byte after it.
TEST(TextInput, QuotedNarrowTextsEndAtAnEscapedNul) {
    const struct {
        const char *text;
        const char *want;
    } cases[] = {{"\"ab\\0cd\"", "ab"},
                 {"\"\\0\"", ""},
                 {"\"\\0abc\"", ""},
                 {"\"a\\tb\"", "a\tb"},
                 {"\"x\\0\xc3\xa9\"", "x"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Read r(P_STRING, c.text);
        ASSERT_EQ(r.ok, 1);
        const std::string got = r.v.S.s ? r.v.S.s : "";
        EXPECT_EQ(got, c.want);
        // Checked apart from the text, because a length of 5 for "ab" would go unseen in a
        // comparison that stops at the terminator.
        EXPECT_EQ(ZB_STRLEN(r.v.S), std::strlen(c.want));
        std::vector<char> buf(256);
        XDR x = {};
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
        ASSERT_EQ(pvtab[P_STRING].xdr(&x, &r.v, nullptr), 1);
        const u_int used = xdr_getpos(&x);
        XDR y = {};
        xdrmem_create(&y, buf.data(), used, XDR_DECODE);
        PropValue back = pv_null;
        ASSERT_EQ(pvtab[P_STRING].xdr(&y, &back, nullptr), 1);
        EXPECT_EQ(std::string(back.S.s ? back.S.s : ""), c.want);
        EXPECT_EQ(ZB_STRLEN(back.S), std::strlen(c.want));
        ZBfreePropValue(&back, P_STRING, nullptr, nullptr);
        Read ss(P_SHORTSTRING, c.text);
        ASSERT_EQ(ss.ok, 1);
        // The expected cell is the text followed by zeros in all eight bytes, so the "cd" after
        // the NUL must not turn up behind "ab".
        std::string cell(8, '\0');
        std::memcpy(cell.data(), c.want, std::min<size_t>(std::strlen(c.want), 8));
        EXPECT_EQ(std::string(ss.v.ss.s, 8), cell);
    }
}

TEST(TextInput, DispatcherDefaultsAndMissingMembers) {
    const struct {
        PropValueType type;
        const char *dflt;
    } defs[] = {{P_INT, "7"}, {P_DOUBLE, "2.5"}, {P_BOOL, "1"}, {P_INT64, "9"}};
    for (const auto &d : defs) {
        // The type's name goes into the definition's name, so each row gets a definition of its
        // own.
        PropDefinitionP ps = newdef((std::string("A_INPUT_DFLT_") + pvtab[d.type].pvtypename).c_str(), d.type);
        ps->pdefault = ZBdupString(d.dflt, nullptr);
        PropValue want = pv_null, got = pv_null;
        ASSERT_EQ(ZBpropDefault(ps, nullptr, &want), 1);
        // A blank text takes the default, which must match what ZBpropDefault gives. The cells can
        // be compared byte by byte because these scalar types hold no pointers.
        ASSERT_EQ(ZBdecodePropString("  ", ps, -1, nullptr, nullptr, &got), 1);
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << pvtab[d.type].pvtypename;
    }
    // This type has no text input member, and the dispatcher reports that as error 75.
    PropDefinitionP net = newdef("A_INPUT_NETWORK", P_NETWORKDATA);
    PropValue v = pv_null;
    last_error();
    EXPECT_EQ(ZBdecodePropString("x", net, -1, nullptr, nullptr, &v), 0);
    EXPECT_EQ(last_error(), 75);
}

}  // namespace

namespace {

// Whole-value texts of the output members read back as the value written.
TEST(TextInput, OutputTextsReadBack) {
    if (!pvtab[P_INT].stringoutput || !pvtab[P_BITVEC].stringoutput)
        GTEST_SKIP() << "the text output members are not built";
    // Dates are written as a count of seconds without the symbolic flag,
    // which the date reader does not take: only their symbolic forms.
    const struct {
        PropValueType type;
        const char *text;
        uint32_t only = 0;  // the one flag word to try, 0 for the plain and compact ones
    } cases[] = {
        {P_BOOL, "1"},           {P_INT, "-42"},          {P_INT64, "99999999999"},
        {P_UINT64, "ff"},        {P_BIT, "3-5"},          {P_DOUBLE, "2.5"},
        {P_FLOAT, "-0.125"},     {P_INTPAIR, "3 4"},      {P_IQUAD, "1 2 3 4"},
        {P_IDX, "2 1 4 3"},      {P_FLOATPAIR, "1.5 2.5"}, {P_IQUAL, "~5 -1 +2"},
        {P_FQUAL, "<=5.5"},      {P_IFPAIR, "3 2.5"},     {P_CURRENCY, "EUR 12.50"},
        {P_DATE, "2024-05-01", 0x10},  {P_DATETIME, "2024-05-01 10:20:30", 0x10},
        {P_STRING, "hello world"}, {P_STRING, "a\"b"},    {P_URL, "http://x.org/a"},
        {P_UNICODE, "caf\xc3\xa9"}, {P_SHORTSTRING, "abc"}, {P_BYTEVEC, "1 2 255"},
        {P_SHORTVEC, "-1 2"},    {P_INTVEC, "1 -2 3"},    {P_INTPAIRVEC, "1 2 3 4"},
        {P_FLOATVEC, "1.5 2"},   {P_DOUBLEVEC, "0.1 2"},  {P_UINT64VEC, "ff 10"},
        {P_SPARSEINTVEC, "5 0 7"}, {P_STRINGVEC, "a {b c}"}, {P_XYVEC, "1 2 3.5 4"},
        {P_BITVEC, "1010"},      {P_BITVEC, "1000000001"}, {P_BLOB, "01AB"},
    };
    for (const auto &c : cases) {
        for (uint32_t flags : {0u, 0x40u, 0x10u}) {
            // A row with a flag word of its own runs with that word only; the others run with 0
            // and 0x40 and skip 0x10.
            if (c.only ? flags != c.only : flags == 0x10u) continue;
            SCOPED_TRACE(std::string(pvtab[c.type].pvtypename) + " \"" + c.text + "\" flags " + std::to_string(flags));
            Read first(c.type, c.text);
            ASSERT_EQ(first.ok, 1) << first.message;
            ASSERT_NE(pvtab[c.type].stringoutput, nullptr);
            std::vector<char> buf(4096);
            size_t len = 0;
            ASSERT_EQ(pvtab[c.type].stringoutput(buf.data(), buf.size(), &first.v, flags, 0, nullptr, -1,
                                                 nullptr, -1, &len),
                      1);
            // The written text goes through the same input member without a definition or names,
            // so the output has to be readable on its own.
            Read back(c.type, buf.data());
            ASSERT_EQ(back.ok, 1) << buf.data() << ": " << back.message;
            // Compares the values and not the texts, since the output may be spelled differently
            // from the input.
            EXPECT_EQ(ZBcomparePropValues(&first.v, &back.v, c.type, 0, 0, 0, 0, nullptr), 0) << buf.data();
        }
    }
}

}  // namespace
