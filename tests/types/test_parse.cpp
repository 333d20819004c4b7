// Subscript parsing: the Parse members of the value types turn subscript
// texts into field indexes and report what names nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zorbek.h"

namespace {

int last_error() {
    char text[512];
    return ZBgetLastError(1, text, sizeof text);
}

struct Def {
    zkit_propdef d{};
    explicit Def(const char *subfields = nullptr, const char *penum = nullptr,
                 const char *unit = nullptr) {
        d.author.itemname = const_cast<char *>("P_TEST");
        d.subfields = const_cast<char *>(subfields);
        d.penum = const_cast<char *>(penum);
        d.punit = const_cast<char *>(unit);
    }
    PropDefinitionP operator&() { return &d; }
};

TEST(Parse, TableOfCases) {
    Def none, fields("mass charge"), sized(nullptr, "size:other"), pair(nullptr, "lo:hi"),
        length(nullptr, nullptr, "m"), nounit;
    struct Case {
        const char *what;
        ZBPvParseFunc fn;
        PropDefinitionP ps;
        const char *sub;
        int64_t want;
        int error;
    } cases[] = {
        {"element", ZBarrayParse, nullptr, "3", 3, 0},
        {"length", ZBarrayParse, nullptr, "length", 32766, 0},
        {"size", ZBarrayParse, nullptr, "size", 32766, 0},
        {"size as a name", ZBarrayParse, &sized, "size", -1, 319},
        {"slice", ZBarrayParse, nullptr, "2:5", 196610, 0},
        {"open slice", ZBarrayParse, nullptr, "3:", 3 + 32768LL * 32768, 0},
        {"reversed slice", ZBarrayParse, nullptr, "5:2", -1, 487},
        {"field name", ZBarrayParse, &fields, "charge", 1, 0},
        {"field abbreviation", ZBarrayParse, &fields, "ch", 1, 0},
        {"blank", ZBarrayParse, nullptr, "  ", -1, 319},
        {"absent", ZBarrayParse, nullptr, nullptr, -1, 319},
        {"path tail", ZBstringParse, nullptr, "tail", -7, 0},
        {"path extension", ZBstringParse, nullptr, "extension", -8, 0},
        {"not a path name", ZBstringParse, nullptr, "nose", -1, 319},
        {"bit count", ZBbvecParse, nullptr, "bitcount", -3, 0},
        {"clear bits", ZBbvecParse, nullptr, "unsetbitcount", -4, 0},
        {"bit vector size", ZBbvecParse, nullptr, "size", 32766, 0},
        {"unordered bit slice", ZBbvecParse, nullptr, "9:2", 9 + 3 * 32768, 0},
        {"pair x", ZBintpairParse, nullptr, "x", 0, 0},
        {"pair Y", ZBintpairParse, nullptr, "Y", 1, 0},
        {"pair z", ZBintpairParse, nullptr, "z", -1, 126},
        {"pair own names", ZBintpairParse, &pair, "hi", 1, 0},
        {"pair own names only", ZBintpairParse, &pair, "x", -1, 126},
        {"quad w", ZBiquadParse, nullptr, "w", 2, 0},
        {"float pair unit", ZBfloatpairParse, &length, "y.A", 65537, 0},
        {"float pair mass unit", ZBfloatpairParse, &length, "y.kg", -1, 500},
        {"no unit", ZBconversionParse, &nounit, "km", -1, 498},
        {"unknown unit", ZBconversionParse, &length, "furlong", -1, 499},
        {"km", ZBdoubleParse, &length, "km", 7, 0},
        {"date tz", ZBdateParse, nullptr, "tz", 10, 0},
        {"date timestamp", ZBdateParse, nullptr, "timestamp", 11, 0},
        {"colour vector field", ZBcolorvecParse, nullptr, "2.rgba", 2 + 6 * 32768, 0},
        {"colour vector name", ZBcolorvecParse, nullptr, "red", -1, 319},
        {"colour alpha", ZBcolorParse, nullptr, "Alpha", 4, 0},
        {"choice value", ZBchoiceParse, nullptr, "value", 257, 0},
        {"choice nothing", ZBchoiceParse, nullptr, "nothing", -1, 126},
        {"euro", ZBcurrencyParse, nullptr, "euro", 6, 0},
        {"IRD", ZBcurrencyParse, nullptr, "IRD", 8, 0},
        {"SGD has its own number", ZBcurrencyParse, nullptr, "SGD", 13, 0},
        {"structure format", ZBstructureParse, nullptr, "SDF", 7, 0},
        {"file field", ZBfileParse, nullptr, "mtime", 8, 0},
        {"file nothing", ZBfileParse, nullptr, "colour", -1, 126},
    };
    for (const Case &c : cases) {
        last_error();
        EXPECT_EQ(c.fn(nullptr, c.ps, c.sub, nullptr), c.want) << c.what;
        EXPECT_EQ(last_error(), c.error) << c.what;
    }
}

// Subscript numbers are any digits a user typed: a two-level index that
// does not fit in 64 bits names nothing instead of wrapping around.
TEST(Parse, NumbersPastSixtyFourBitsNameNothing) {
    Def length(nullptr, nullptr, "m");
    struct Case {
        const char *what;
        ZBPvParseFunc fn;
        PropDefinitionP ps;
        const char *sub;
        int64_t want;
        int error;
    } cases[] = {
        {"largest slice end that fits", ZBarrayParse, nullptr, "0:281474976710654",
         INT64_MAX - 32767, 0},
        {"slice end one past", ZBarrayParse, nullptr, "0:281474976710655", -1, 319},
        {"slice end past 64 bits", ZBarrayParse, nullptr, "1:99999999999999999999", -1, 319},
        {"string slice end past 64 bits", ZBstringParse, nullptr, "2:99999999999999999999", -1,
         319},
        {"open bit slice from a huge bit", ZBbvecParse, nullptr, "99999999999999999999:", -1,
         319},
        {"bit slice end past 64 bits", ZBbvecParse, nullptr, "0:99999999999999999999", -1, 319},
        {"huge colour vector element", ZBcolorvecParse, nullptr, "9223372036854775807.red", -1,
         319},
        {"huge choice vector element", ZBchoicevecParse, nullptr, "9223372036854775807.value",
         -1, 319},
        {"huge float pair component", ZBfloatpairParse, &length, "9223372036854775807.km", -1,
         319},
        {"huge element alone", ZBarrayParse, nullptr, "9223372036854775807", INT64_MAX, 0},
    };
    for (const Case &c : cases) {
        last_error();
        EXPECT_EQ(c.fn(nullptr, c.ps, c.sub, nullptr), c.want) << c.what;
        EXPECT_EQ(last_error(), c.error) << c.what;
    }
}

TEST(Parse, TheRegistryRowsCarryTheMembers) {
    EXPECT_EQ(pvtab[P_INTVEC].parse, ZBarrayParse);
    EXPECT_EQ(pvtab[P_STRING].parse, ZBstringParse);
    EXPECT_EQ(pvtab[P_DATETIME].parse, ZBdateParse);
    EXPECT_EQ(pvtab[P_INT].parse, nullptr);
}

}  // namespace
