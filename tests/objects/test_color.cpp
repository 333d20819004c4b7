// Colours: decoding colour texts, naming colours, colour value cells and the
// colour of element-derived atom properties.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/objects/zb_link_helpers.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

struct Rgba {
    int r = -1, g = -1, b = -1, a = -1;
};

bool decode(const char *text, Rgba &c) { return ZBdecodeColor(text, &c.r, &c.g, &c.b, &c.a) == 1; }

TEST(Colors, DecodingForms) {
    struct Case {
        const char *text;
        int r, g, b, a;
    } cases[] = {
        {"gainsboro", 220 * 257, 220 * 257, 220 * 257, 65535},
        {"Honeydew", 240 * 257, 255 * 257, 240 * 257, 65535},
        {"slategrey", 112 * 257, 128 * 257, 144 * 257, 65535},
        {"Slate Grey", 112 * 257, 128 * 257, 144 * 257, 65535},
        {"light_steel_blue", 176 * 257, 196 * 257, 222 * 257, 65535},
        {"skyblue", 135 * 257, 206 * 257, 235 * 257, 65535},
        {"  transparent ", 43947, 43947, 46003, 0},
        {"ULTRAVIOLET", 43947, 43947, 46003, 0},
        {"ghost red", 255 * 257, 0, 0, 32896},
        {"ghostred", 255 * 257, 0, 0, 32896},
        {"ghost white", 248 * 257, 248 * 257, 255 * 257, 65535},  // a colour of its own
        {"10 20 30", 10 * 257, 20 * 257, 30 * 257, 65535},
        {"10 20 30 40", 10 * 257, 20 * 257, 30 * 257, 40 * 257},
        {"ghost 1 2 3", 257, 2 * 257, 3 * 257, 65535},
        {"#f0a", 15 * 4369, 0, 10 * 4369, 65535},
        {"#102030", 0x10 * 257, 0x20 * 257, 0x30 * 257, 65535},
        {"#10203040", 0x10 * 257, 0x20 * 257, 0x30 * 257, 0x40 * 257},
        {"#123456789", 0x123 * 16 + 3, 0x456 * 16 + 6, 0x789 * 16 + 9, 65535},
        {"#123456789abc", 0x1234, 0x5678, 0x9abc, 65535},
        {"#1234", 0x1 * 4369, 0x2 * 4369, 0x3 * 4369, 0x4 * 4369},
    };
    for (const Case &c : cases) {
        Rgba got;
        ASSERT_TRUE(decode(c.text, got)) << c.text;
        EXPECT_EQ(got.r, c.r) << c.text;
        EXPECT_EQ(got.g, c.g) << c.text;
        EXPECT_EQ(got.b, c.b) << c.text;
        EXPECT_EQ(got.a, c.a) << c.text;
    }
    // A prefix of a name finds the first name beginning with it.
    Rgba p;
    ASSERT_TRUE(decode("gainsb", p));
    EXPECT_EQ(p.r, 220 * 257);
    for (const char *bad : {"", "   ", "#", "#12345", "#12x", "nosuchcolourname", "1 2"}) {
        Rgba got;
        EXPECT_FALSE(decode(bad, got)) << bad;
        EXPECT_EQ(got.a, 65535) << bad;
    }
    EXPECT_EQ(ZBdecodeColor(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Closing is a text of its own; the database loads again on use.
    EXPECT_EQ(ZBdecodeColor(reinterpret_cast<const char *>(-1), nullptr, nullptr, nullptr, nullptr), 1);
    Rgba again;
    EXPECT_TRUE(decode("honeydew", again));
    EXPECT_EQ(ZBloadColorDB(), 1);
}

TEST(Colors, Names) {
    char buf[80];
    EXPECT_STREQ(ZBgetColorName(buf, sizeof buf, 220 * 257, 220 * 257, 220 * 257, 65535, 0), "gainsboro");
    EXPECT_STREQ(ZBgetColorName(nullptr, 0, 240 * 257, 255 * 257, 240 * 257, 65535, 0), "honeydew");
    EXPECT_STREQ(ZBgetColorName(buf, sizeof buf, 1, 2, 3, 0, 0), "transparent");
    // No exact match: the hexadecimal form, with alpha when not opaque.
    EXPECT_STREQ(ZBgetColorName(buf, sizeof buf, 0x1234, 0x5678, 0x9abc, 65535, 0), "#12569A");
    EXPECT_STREQ(ZBgetColorName(buf, sizeof buf, 0x1234, 0x5678, 0x9abc, 0x4000, 0), "#12569A40");
    EXPECT_EQ(ZBgetColorName(nullptr, 0, 0x1234, 0x5678, 0x9abc, 65535, 0), nullptr);
    EXPECT_EQ(ZBgetColorName(buf, 7, 0x1234, 0x5678, 0x9abc, 65535, 0), nullptr);
    // The nearest name, ghosted at half opacity, cut to the buffer.
    EXPECT_STREQ(ZBgetColorName(buf, sizeof buf, 221 * 257, 219 * 257, 220 * 257, 65535, 1), "gainsboro");
    EXPECT_STREQ(ZBgetColorName(buf, sizeof buf, 220 * 257, 220 * 257, 220 * 257, 32896 - 128, 0),
                 "ghostgainsboro");
    char small[5];
    EXPECT_STREQ(ZBgetColorName(small, sizeof small, 220 * 257, 220 * 257, 220 * 257, 65535, 0), "gain");
    // A named colour reads back to its channels.
    Rgba c;
    ASSERT_TRUE(decode(ZBgetColorName(buf, sizeof buf, 135 * 257, 206 * 257, 235 * 257, 65535, 0), c));
    EXPECT_EQ(c.g, 206 * 257);
}

// Names decoded while another thread closes the table and loads it again
// (a table read from a file is freed at its close, and its entries read
// again at the next use): each decode gives the channels of its name.
// (Reading an entry after the hold is given back reads freed memory, which
// the checked builds and memcheck report.)
TEST(Colors, NamesDecodedWhileTheTableIsClosedAndLoadedAgain) {
    Rgba plain, ghosted;
    ASSERT_TRUE(decode("lightgoldenrod", plain));
    ASSERT_TRUE(decode("ghost white", ghosted));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, started{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            started++;
            while (!stop.load()) {
                Rgba c, d;
                if (!decode("lightgoldenrod", c) || c.r != plain.r || c.g != plain.g || c.b != plain.b) wrong++;
                if (!decode("ghost white", d) || d.r != ghosted.r || d.g != ghosted.g || d.b != ghosted.b) wrong++;
            }
        });
    while (started.load() < 3) std::this_thread::yield();
    for (int i = 0; i < 300; i++) {
        ZBcloseColorDB();
        ZBloadColorDB();
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A colour value cell: the channels' high bytes and the name, or error 408.
TEST(Colors, ValueCells) {
    PropValue cell = pv_null;
    ASSERT_EQ(ZBdecodeColorBytes("gainsboro", 9, nullptr, &cell), 1);
    EXPECT_EQ(cell.color.rgba, 0xffdcdcdcu);
    ASSERT_NE(cell.color.name, nullptr);
    EXPECT_STREQ(cell.color.name, "gainsboro");
    ZBfree(cell.color.name);
    cell = pv_null;
    ASSERT_EQ(ZBdecodeColorBytes("  ", 2, nullptr, &cell), 1);
    EXPECT_EQ(cell.color.rgba >> 24, 0u);
    EXPECT_STREQ(cell.color.name, "transparent");
    ZBfree(cell.color.name);
    cell = pv_null;
    EXPECT_EQ(ZBdecodeColorBytes("nosuchcolourname", 16, nullptr, &cell), 0);
    char msg[100];
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 408);
    EXPECT_STREQ(msg, "Unrecognized color `nosuchcolourname'");
    EXPECT_EQ(cell.color.name, nullptr);
}

// Element-derived atom properties give carbon its colour for light
// backgrounds.
TEST(Colors, CarbonIsSlateGrey) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    auto at = add_atoms(ens, {6, 8});
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_GE(ZBattachProp(ZBPROP("A_COLOR"), ens, 0x3, nullptr, &pac), 1);
    ASSERT_EQ(ZBinitAtomTableProps(at[0], 0, nullptr), 1);
    const PropValue &cell = obj(at[0])->pval[pac.slot];
    EXPECT_EQ(cell.color.rgba, 0xff908070u);
    ASSERT_NE(cell.color.name, nullptr);
    Rgba c;
    ASSERT_TRUE(decode(cell.color.name, c));
    EXPECT_EQ(c.r, 112 * 257);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
