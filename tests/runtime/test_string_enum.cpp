/*
 * Checks, mostly through tables of cases, how the library handles enumeration strings: turning
 * words into numbers, numbers back into words, counting entries, testing ranges and expanding
 * one-letter abbreviations. The sample strings near the top are shared by several tests, so
 * changing one of them shifts expected values in more than one table. A table row names an
 * operation, a switch or the decode helper passes its input to the matching library call, and the
 * result is compared with the row's expected value. The tests share only constants, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

// Colons split entries and commas split aliases. With no explicit values an entry is worth its
// position: "none" is 0, "=", "eq" and "equal" are 1, "<=" and "le" are 2, and so on up to 7 for
// "null". Since "<" is also the start of "<=", the string shows that whole names are compared.
const char *kCompare = "none:=,eq,equal:<=,le:>=,ge:<,lt:>,gt:~,approx:null,n/a,missing";
// A value written after the last alias holds for the whole entry, so "block", "pause" and "wait"
// are all 2. Encoding 2 gives back the first alias, "block", so the order of aliases matters.
const char *kBlock = "auto=-1:none=0:error=1:block,pause,wait=2:silent=3";
// Separates the two ways of numbering the entries after an explicit value. decode_enum and
// ZBencodeEnum count on from -1, which makes "disabled" 0 and "add" 1. ZBdecodeNocaseEnum, its
// 64-bit form, encode_enum and ZBencodeEnum64 use the position, which makes them 1 and 2.
// Exchanging one function for another can therefore change a number without any error.
const char *kCarry = "none=-1:disabled:add";
// The leading "@" puts zero on the middle entry. Of five entries "undef" has index 2, so "SS" is 0
// - 2 = -2 and "RR" is 4 - 2 = 2.
const char *kStereo = "@SS:S:undef:R:RR";
// The leading "^" makes the entries bits: the first is the empty set, 0, and entry n after it is 1
// << (n - 1), so "label" is 1, "cip" 2, "cistrans" 4, "hash" 8 and "map" 16.
const char *kFlags = "^none:label:cip:cistrans:hash:map";
// decode_enum and the bit set decoders report failure as -1 instead, so the expected value of a
// failing row depends on its decoder. For decode_enum, -1 can also be a real value, such as "none"
// in kCarry.
const int NOMATCH = ZB_ENUM_NOMATCH;

enum Decoder { DECODE_ENUM, NOCASE, NOCASE64, CASE, INT_OR_ENUM, ABS_INT_OR_ENUM, BITSET, BITSET64 };

// Returns long long for every decoder so that 32-bit and 64-bit results fit the same expected
// column.
long long decode(Decoder d, const char *word, const char *s) {
    switch (d) {
    case DECODE_ENUM: return decode_enum(word, s);
    case NOCASE: return ZBdecodeNocaseEnum(word, s);
    case NOCASE64: return ZBdecodeNocaseEnum64(word, s);
    case CASE: return ZBdecodeCaseEnum(word, s);
    case INT_OR_ENUM: return ZBdecodeIntOrEnum(word, s);
    case ABS_INT_OR_ENUM: return ZBdecodeAbsIntOrEnum(word, s);
    case BITSET: return ZBdecodeBitsetEnum(word, s);
    case BITSET64: return ZBdecodeBitsetEnum64(word, s);
    }
    // Reached only for a value outside the enumerators, since each of them returns from the
    // switch.
    return 0;
}

}  // namespace

// Every example of the enumeration-string rules, one row each: the operation,
// its input, the enumeration string and what it gives.
TEST(EnumStrings, ExamplesTable) {
    enum Op { DEC_ENUM, NOCASE_, CASE_, INTENUM, BITS, COUNT, RANGE, ENC_ENUM, ENC, ENC64, ENCBITS, ABBREV };
    // Fields that an operation does not use hold 0 or nullptr, and the switch below ignores them.
    // An ENC row, for example, fills value, s, text and failed, while a NOCASE_ row fills word, s
    // and number.
    struct Row {
        Op op;
        const char *word;   // word or word list (decoders), letter (ABBREV)
        long long value;    // value to encode or test (encoders, RANGE)
        const char *s;      // enumeration string
        long long number;   // numeric result (decoders, COUNT, RANGE)
        const char *text;   // text result (encoders, ABBREV); NULL: none
        int failed;         // failure flag of the one-value encoders
    } rows[] = {
        {NOCASE_, "YES", 0, "no:yes", 1, nullptr, 0},
        {CASE_, "YES", 0, "no:yes", NOMATCH, nullptr, 0},
        {DEC_ENUM, "maybe", 0, "no:yes", -1, nullptr, 0},
        {NOCASE_, "ye", 0, "no:yes", NOMATCH, nullptr, 0},
        {NOCASE_, "<", 0, kCompare, 4, nullptr, 0},
        {NOCASE_, "<=", 0, kCompare, 2, nullptr, 0},
        {NOCASE_, "=", 0, kCompare, 1, nullptr, 0},
        {ENC, nullptr, 2, kCompare, 0, "<=", 0},
        {ENC, nullptr, 1, kCompare, 0, "=", 0},
        {NOCASE_, "PAUSE", 0, kBlock, 2, nullptr, 0},
        {ENC, nullptr, 2, kBlock, 0, "block", 0},
        {ENC, nullptr, -1, kBlock, 0, "auto", 0},
        {DEC_ENUM, "disabled", 0, kCarry, 0, nullptr, 0},
        {DEC_ENUM, "add", 0, kCarry, 1, nullptr, 0},
        {ENC, nullptr, 0, kCarry, 0, "disabled", 0},
        {ENC, nullptr, 1, kCarry, 0, "add", 0},
        {NOCASE_, "disabled", 0, kCarry, 1, nullptr, 0},
        {NOCASE_, "add", 0, kCarry, 2, nullptr, 0},
        {ENC64, nullptr, 1, kCarry, 0, "disabled", 0},
        {ENC64, nullptr, 2, kCarry, 0, "add", 0},
        {ENC_ENUM, nullptr, 1, kCarry, 0, "disabled", 0},
        {ENC_ENUM, nullptr, 2, kCarry, 0, "add", 0},
        {NOCASE_, "S", 0, kStereo, -1, nullptr, 0},
        {NOCASE_, "RR", 0, kStereo, 2, nullptr, 0},
        {ENC, nullptr, -2, kStereo, 0, "SS", 0},
        {ENC, nullptr, 3, kStereo, 0, "3", 1},
        {RANGE, nullptr, -2, kStereo, 1, nullptr, 0},
        {RANGE, nullptr, 2, kStereo, 1, nullptr, 0},
        {RANGE, nullptr, -3, kStereo, 0, nullptr, 0},
        {RANGE, nullptr, 3, kStereo, 0, nullptr, 0},
        {NOCASE_, "trans", 0, "@cis:undef:trans", 1, nullptr, 0},
        {NOCASE_, "cis", 0, "@cis:undef:trans", -1, nullptr, 0},
        {NOCASE_, "cistrans", 0, kFlags, 4, nullptr, 0},
        {BITS, "cip | hash", 0, kFlags, 10, nullptr, 0},
        {BITS, "3", 0, kFlags, 3, nullptr, 0},
        {BITS, "label 3", 0, kFlags, 5, nullptr, 0},
        {BITS, "label nosuch", 0, kFlags, -1, nullptr, 0},
        {BITS, "   ", 0, kFlags, 0, nullptr, 0},
        {ENCBITS, nullptr, 10, kFlags, 0, "cip|hash", 0},
        {ENCBITS, nullptr, 0, kFlags, 0, "none", 0},
        {ENC_ENUM, nullptr, 10, kFlags, 0, "10", 1},
        {INTENUM, "3", 0, "a:b:c", NOMATCH, nullptr, 0},
        {INTENUM, "010", 0, "a:b:c:d:e:f:g:h:i", 8, nullptr, 0},
        {ABBREV, "P", 0, kBlock, 0, "pause", 0},
        {ENC_ENUM, nullptr, 0, nullptr, 0, "no", 0},
        {ENC, nullptr, 1, nullptr, 0, "Yes", 0},
        {COUNT, nullptr, 0, "a:,b::c:", 4, nullptr, 0},
        {NOCASE_, "block", 0, "block,pause,wait=2", 2, nullptr, 0},
        {NOCASE_, "yes", 0, "no:yes", 1, nullptr, 0},
        {NOCASE_, "map", 0, kFlags, 16, nullptr, 0},
    };
    for (const Row &r : rows) {
        // All rows of one operation fail at the same source line, so this trace is what tells
        // which row was at fault.
        SCOPED_TRACE(::testing::Message() << "op " << r.op << " word " << (r.word ? r.word : "-")
                                          << " value " << r.value << " in " << (r.s ? r.s : "NULL"));
        char buf[64];
        // Starts at a value no row expects, so an encoder that leaves the flag unset fails the
        // comparison with 0 or 1.
        int failed = -1;
        switch (r.op) {
        case DEC_ENUM: EXPECT_EQ(decode_enum(r.word, r.s), r.number); break;
        // Both widths must give the same number here, so a row whose value needs more than 32 bits
        // does not belong in this table; the Decoding test holds those.
        case NOCASE_:
            EXPECT_EQ(ZBdecodeNocaseEnum(r.word, r.s), r.number);
            EXPECT_EQ(ZBdecodeNocaseEnum64(r.word, r.s), r.number);
            break;
        case CASE_: EXPECT_EQ(ZBdecodeCaseEnum(r.word, r.s), r.number); break;
        case INTENUM: EXPECT_EQ(ZBdecodeIntOrEnum(r.word, r.s), r.number); break;
        case BITS:
            EXPECT_EQ(ZBdecodeBitsetEnum(r.word, r.s), r.number);
            EXPECT_EQ(ZBdecodeBitsetEnum64(r.word, r.s), r.number);
            break;
        case COUNT: EXPECT_EQ(ZBcountEnumFields(r.s), r.number); break;
        case RANGE: EXPECT_EQ(ZBnumberIsInEnumRange(r.value, r.s), r.number); break;
        // encode_enum takes no buffer size, so buf has to be large enough for the longest text
        // that any such row produces.
        case ENC_ENUM:
            EXPECT_STREQ(encode_enum(buf, static_cast<int>(r.value), r.s, &failed), r.text);
            EXPECT_EQ(failed, r.failed);
            break;
        case ENC:
            EXPECT_STREQ(ZBencodeEnum(buf, sizeof buf, static_cast<int>(r.value), r.s, &failed), r.text);
            EXPECT_EQ(failed, r.failed);
            break;
        case ENC64:
            EXPECT_STREQ(ZBencodeEnum64(buf, sizeof buf, r.value, r.s, &failed), r.text);
            EXPECT_EQ(failed, r.failed);
            break;
        case ENCBITS:
            EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, static_cast<uint32_t>(r.value), r.s), r.text);
            EXPECT_STREQ(ZBencodeBitsetEnum64(buf, sizeof buf, static_cast<uint64_t>(r.value), r.s), r.text);
            break;
        // Only the first character of the word is passed on.
        case ABBREV: EXPECT_STREQ(ZBexpandStringAbbreviation(buf, r.word[0], r.s), r.text); break;
        }
    }
}

// Further decoding cases: edges of the syntax and of each decoder.
TEST(EnumStrings, Decoding) {
    // In a bit set list the parts are joined by OR: "cip | hash" is 2 | 8 = 10. In "label 3" the 3
    // adds 4, the value of entry number 3, "cistrans", to make 5, while "3" alone is the set 3.
    // One unknown word fails the whole list. INT_OR_ENUM reads "010" as octal 8 and rejects "09",
    // which is no octal number, although the string has an entry 9. ABS_INT_OR_ENUM drops a
    // leading minus before numbers and names alike, so "-2" and " -c" both give 2.
    struct Case {
        Decoder d;
        const char *word, *s;
        long long expect;
    } cases[] = {
        {NOCASE, "YES", "no:yes", 1},
        {CASE, "YES", "no:yes", NOMATCH},
        {CASE, "yes", "no:yes", 1},
        {DECODE_ENUM, "maybe", "no:yes", -1},
        {DECODE_ENUM, "Yes", "no:yes", 1},
        {NOCASE, "ye", "no:yes", NOMATCH},  // a prefix is no match
        {NOCASE, "yess", "no:yes", NOMATCH},
        {NOCASE, "no:yes", "no:yes", NOMATCH},  // never across entries
        {NOCASE, "", "no:yes", NOMATCH},
        {NOCASE, nullptr, "no:yes", NOMATCH},
        {NOCASE, "no", nullptr, NOMATCH},
        {DECODE_ENUM, "", "no:yes", -1},
        // Operators as names: "=" is a name unless a digit follows.
        {NOCASE, "<", kCompare, 4},
        {NOCASE, "<=", kCompare, 2},
        {NOCASE, "=", kCompare, 1},
        {NOCASE, "EQUAL", kCompare, 1},
        {NOCASE, "n/a", kCompare, 7},
        {NOCASE, "~", kCompare, 6},
        // Explicit values, aliases and both alias separators.
        {NOCASE, "PAUSE", kBlock, 2},
        {NOCASE, "wait", kBlock, 2},
        {NOCASE, "auto", kBlock, -1},
        {NOCASE64, "silent", kBlock, 3},
        {NOCASE, "b", "a;b,c:d", 0},
        {NOCASE, "d", "a;;b,,c:d", 1},
        // Carrying against positional values after an explicit one.
        {DECODE_ENUM, "disabled", kCarry, 0},
        {DECODE_ENUM, "add", kCarry, 1},
        {DECODE_ENUM, "none", kCarry, -1},
        {NOCASE, "disabled", kCarry, 1},
        {NOCASE, "add", kCarry, 2},
        {NOCASE64, "add", kCarry, 2},
        // Centred values.
        {NOCASE, "S", kStereo, -1},
        {NOCASE, "RR", kStereo, 2},
        {NOCASE, "undef", kStereo, 0},
        {NOCASE, "trans", "@cis:undef:trans", 1},
        // Bit sets.
        {NOCASE, "cistrans", kFlags, 4},
        {NOCASE, "none", kFlags, 0},
        {NOCASE, "map", kFlags, 16},
        {NOCASE64, "b40", "^n:b0:b1:b2:b3:b4:b5:b6:b7:b8:b9:b10:b11:b12:b13:b14:b15:b16:b17:b18:b19:"
                          "b20:b21:b22:b23:b24:b25:b26:b27:b28:b29:b30:b31:b32:b33:b34:b35:b36:b37:"
                          "b38:b39:b40", 1LL << 40},
        {NOCASE64, "big", "a:big=5000000000", 5000000000LL},
        {BITSET, "cip | hash", kFlags, 10},
        {BITSET, "3", kFlags, 3},  // a whole number is the set itself
        {BITSET, "label 3", kFlags, 5},
        {BITSET, "label nosuch", kFlags, -1},
        {BITSET, "   ", kFlags, 0},
        {BITSET, "none", kFlags, 0},
        {BITSET, "label|map\t", kFlags, 17},
        {BITSET, nullptr, kFlags, -1},
        {BITSET, "label", nullptr, -1},
        {BITSET64, "map|label", kFlags, 17},
        // Words or numbers.
        {INT_OR_ENUM, "3", "a:b:c", NOMATCH},
        {INT_OR_ENUM, "2", "a:b:c", 2},
        {INT_OR_ENUM, "b", "a:b:c", 1},
        {INT_OR_ENUM, "010", "a:b:c:d:e:f:g:h:i", 8},
        {INT_OR_ENUM, " 1 ", "a:b:c", 1},
        {INT_OR_ENUM, "-1", "a:b:c", NOMATCH},
        {INT_OR_ENUM, "09", "a:b:c:d:e:f:g:h:i:j", NOMATCH},
        {INT_OR_ENUM, "3", kFlags, 3},
        {INT_OR_ENUM, "32", kFlags, NOMATCH},
        {ABS_INT_OR_ENUM, "-2", "a:b:c", 2},
        {ABS_INT_OR_ENUM, " -c", "a:b:c", 2},
        {ABS_INT_OR_ENUM, "  ", "a:b:c", NOMATCH},
        {ABS_INT_OR_ENUM, nullptr, "a:b:c", NOMATCH},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.d, c.word, c.s), c.expect)
            << "decoder " << c.d << " word '" << (c.word ? c.word : "NULL") << "' in '"
            << (c.s ? c.s : "NULL") << "'";
}

TEST(EnumStrings, CountsAndRanges) {
    // Colons cut this string into five pieces, two of them empty, yet the count is 4, so an empty
    // piece does not always count as an entry.
    EXPECT_EQ(ZBcountEnumFields("a:,b::c:"), 4);
    EXPECT_EQ(ZBcountEnumFields("no:yes"), 2);
    EXPECT_EQ(ZBcountEnumFields(""), 0);
    EXPECT_EQ(ZBcountEnumFields(nullptr), 0);
    // The zero entry "none" is counted, and the "^" adds nothing.
    EXPECT_EQ(ZBcountEnumFields(kFlags), 6);
    // For a bit set the range covers combinations as well as single entries: kFlags accepts 0 up
    // to 1 | 2 | 4 | 8 | 16 = 31 and refuses 32. Without an enumeration string no number is in
    // range.
    struct Case {
        long long v;
        const char *s;
        int in;
    } cases[] = {
        {0, "a:b:c", 1},  {2, "a:b:c", 1},  {3, "a:b:c", 0},  {-1, "a:b:c", 0},
        {-2, kStereo, 1}, {2, kStereo, 1},  {3, kStereo, 0},  {-3, kStereo, 0},
        {0, kFlags, 1},   {31, kFlags, 1},  {32, kFlags, 0},  {-1, kFlags, 0},
        {5, nullptr, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(ZBnumberIsInEnumRange(c.v, c.s), c.in) << c.v << " " << c.s;
}

TEST(EnumStrings, EncodingOneValue) {
    enum Encoder { ENCODE_ENUM, ENCODE, ENCODE64 };
    // A value with no entry is written as decimal text with the flag set to 1, so the buffer holds
    // something printable even on failure. A set such as 10 also fails here, because it is two
    // bits and no single entry. A NULL string stands for no and yes: 0 and 1 succeed, 7 does not.
    struct Case {
        Encoder e;
        long long value;
        const char *s;
        const char *expect;
        int failed;
    } cases[] = {
        {ENCODE, 2, kCompare, "<=", 0},
        {ENCODE, 1, kCompare, "=", 0},
        {ENCODE, 2, kBlock, "block", 0},
        {ENCODE, -1, kBlock, "auto", 0},
        {ENCODE64, 3, kBlock, "silent", 0},
        {ENCODE, 0, kCarry, "disabled", 0},
        {ENCODE, 1, kCarry, "add", 0},
        {ENCODE64, 1, kCarry, "disabled", 0},
        {ENCODE64, 2, kCarry, "add", 0},
        {ENCODE_ENUM, 1, kCarry, "disabled", 0},
        {ENCODE_ENUM, 2, kCarry, "add", 0},
        {ENCODE, -2, kStereo, "SS", 0},
        {ENCODE, 0, kStereo, "undef", 0},
        {ENCODE, 3, kStereo, "3", 1},
        {ENCODE, 4, kFlags, "cistrans", 0},
        {ENCODE_ENUM, 10, kFlags, "10", 1},  // two bits
        {ENCODE_ENUM, 64, kFlags, "64", 1},  // out of range
        {ENCODE_ENUM, 0, nullptr, "no", 0},
        {ENCODE, 1, nullptr, "Yes", 0},
        {ENCODE, 7, nullptr, "7", 1},
        {ENCODE, -5, "a:b", "-5", 1},
        {ENCODE64, 5000000000LL, "a:b", "5000000000", 1},
    };
    for (const Case &c : cases) {
        char buf[64];
        int failed = -1;
        char *r = nullptr;
        switch (c.e) {
        case ENCODE_ENUM: r = encode_enum(buf, static_cast<int>(c.value), c.s, &failed); break;
        case ENCODE: r = ZBencodeEnum(buf, sizeof buf, static_cast<int>(c.value), c.s, &failed); break;
        case ENCODE64: r = ZBencodeEnum64(buf, sizeof buf, c.value, c.s, &failed); break;
        }
        // The result must be the caller's own buffer, not a new allocation that would have to be
        // freed.
        EXPECT_EQ(r, buf);
        EXPECT_STREQ(buf, c.expect) << c.e << " " << c.value << " " << (c.s ? c.s : "NULL");
        EXPECT_EQ(failed, c.failed) << c.e << " " << c.value << " " << (c.s ? c.s : "NULL");
    }
    // A small buffer is never overrun; a NULL one is allocated.
    char small[4];
    // Value 3 is "silent", cut to three characters so that the terminator still fits in four
    // bytes. The failure flag is optional.
    EXPECT_STREQ(ZBencodeEnum(small, sizeof small, 3, kBlock, nullptr), "sil");
    // With a NULL buffer the size of 0 is no limit: all eight digits arrive, and the caller owns
    // the block and returns it with ZBfree.
    char *fresh = ZBencodeEnum(nullptr, 0, 12345678, "a", nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, "12345678");
    ZBfree(fresh);
    // The smallest int has the longest decimal text, 11 characters with its sign. It is written as
    // a difference because 2147483648 does not fit an int.
    fresh = encode_enum(nullptr, -2147483647 - 1, "a", nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, "-2147483648");
    ZBfree(fresh);
}

// Values at the top of the 64-bit range: the entry counter stays there
// rather than running past it.
TEST(EnumStrings, ValuesAtTheTopOfTheRange) {
    // Counting on from "a" would give "b" a value of INT64_MAX + 1, which is signed overflow.
    const char *const top = "a=9223372036854775807:b";
    // The "@" rows sit where adding the centre offset would overflow: three entries have offset 1
    // and five have offset 2, so INT64_MAX + 1 and INT64_MAX - 1 + 2 both pass the limit. Such
    // values must be reported as having no entry.
    struct Case {
        bool wide;
        long long value;
        const char *s;
        const char *expect;
    } cases[] = {
        {true, INT64_MAX, "@a:b:c", "9223372036854775807"},
        {true, INT64_MAX - 1, "@a:b:c:d:e", "9223372036854775806"},
        {false, 5, top, "5"},
        {true, INT64_MAX, top, "a"},
    };
    for (const Case &c : cases) {
        char buf[64];
        int failed = -1;
        if (c.wide)
            ZBencodeEnum64(buf, sizeof buf, c.value, c.s, &failed);
        else
            ZBencodeEnum(buf, sizeof buf, static_cast<int>(c.value), c.s, &failed);
        EXPECT_STREQ(buf, c.expect) << c.value << " " << c.s;
        // The expected flag is derived from the text: "a" is the only name expected in this table,
        // and any other text is a number, which means failure.
        EXPECT_EQ(failed, std::strcmp(c.expect, "a") != 0) << c.value << " " << c.s;
    }
    EXPECT_EQ(ZBdecodeNocaseEnum64("a", top), INT64_MAX);
    // This decoder numbers by position, so "b" is 1 whatever value "a" has; decode_enum in the
    // next check counts on from "a" instead.
    EXPECT_EQ(ZBdecodeNocaseEnum64("b", top), 1);
    EXPECT_EQ(decode_enum("b", top), -1);  // INT64_MAX, cut to 32 bits
}

TEST(EnumStrings, EncodingBitSets) {
    char buf[64];
    EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, 10, kFlags), "cip|hash");
    EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, 0, kFlags), "none");
    EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, 1 | 16, kFlags), "label|map");
    // A bit without a name is written as its bit number, not its value: 65 is 1 + 64, and 64 is
    // bit 6. Bit 40 in the 64-bit check follows the same rule.
    EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, 1 | 64, kFlags), "label|6");
    EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, 1, nullptr), "yes");
    EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, 0, nullptr), "no");
    EXPECT_STREQ(ZBencodeBitsetEnum(buf, sizeof buf, 3, "only"), "only");
    EXPECT_STREQ(ZBencodeBitsetEnum64(buf, sizeof buf, (1ULL << 40) | 2, kFlags), "cip|40");
    char small[6];
    // The cut can fall inside a name: five characters of "cip|hash" leave "cip|h", which no longer
    // names the same set.
    EXPECT_STREQ(ZBencodeBitsetEnum(small, sizeof small, 10, kFlags), "cip|h");
    char *fresh = ZBencodeBitsetEnum(nullptr, 0, 0xFFFFFFFFu, kFlags);
    ASSERT_NE(fresh, nullptr);
    // rfind with position 0 can match only at the start, so this tests for a prefix. Bits 5 and 6
    // are the first ones beyond the named entries.
    EXPECT_EQ(std::string(fresh).rfind("label|cip|cistrans|hash|map|5|6|", 0), 0u);
    ZBfree(fresh);
    // Round trip through the decoder.
    for (uint32_t set : {0u, 1u, 5u, 10u, 31u}) {
        ZBencodeBitsetEnum(buf, sizeof buf, set, kFlags);
        EXPECT_EQ(ZBdecodeBitsetEnum(buf, kFlags), static_cast<int>(set)) << buf;
    }
}

TEST(EnumStrings, Abbreviations) {
    char buf[32];
    // The letter is compared without case and aliases count as names, so "P" finds "pause" in the
    // middle of an entry.
    EXPECT_STREQ(ZBexpandStringAbbreviation(buf, 'P', kBlock), "pause");
    // The text is copied as it stands in the string, so an explicit value stays attached, unlike
    // in the encoders.
    EXPECT_STREQ(ZBexpandStringAbbreviation(buf, 's', kBlock), "silent=3");
    // "cip" and "cistrans" both begin with this letter; the earlier one wins, so the order of
    // entries decides.
    EXPECT_STREQ(ZBexpandStringAbbreviation(buf, 'c', kFlags), "cip");
    // A letter that fits nothing gives NULL, not the buffer, so callers must test the result
    // before using it.
    EXPECT_EQ(ZBexpandStringAbbreviation(buf, 'z', kBlock), nullptr);
    EXPECT_EQ(ZBexpandStringAbbreviation(buf, 'a', ""), nullptr);
    EXPECT_EQ(ZBexpandStringAbbreviation(buf, 'a', nullptr), nullptr);
    char *fresh = ZBexpandStringAbbreviation(nullptr, 'u', kStereo);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, "undef");
    ZBfree(fresh);
}
