// A host that sets a locale with a decimal comma changes no stored file and
// no value text: molfiles with coordinates and SD data, and property value
// texts, are written as in the "C" locale and read back alike.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/zb_commalocale.h"
#include "tests/support/zb_mdlsink.h"
#include "tests/support/zb_molbuild.h"
#include "tests/support/zb_propslots.h"
#include "zorbek.h"

namespace {

const bool library_started = [] {
    zbmol::start();
    return true;
}();

using Lines = std::vector<std::string>;
using zbmdl::O;
using zbmdl::sett;
using zbmdl::Sink;

#define NEED_COMMA_LOCALE()                                                        \
    do {                                                                           \
        if (!zbloc::comma_locale()) GTEST_SKIP() << "no decimal-comma locale here"; \
    } while (0)

// The molfile of ens with its SD data items, the program line (which holds
// the time) left out.
Lines molfile(zkit_ens *ens, const char *items) {
    Sink s(0x1);
    std::string list = items;
    s.fi.writehint.positive_list = list.data();
    ZBresetError(-1);
    const int ok = ZBwriteMolfile(&s.fi, O(ens), nullptr);
    char why[256];
    const int code = zbtest_last_error(why, sizeof why);
    EXPECT_EQ(ok, 1) << code << " " << why;
    s.fi.writehint.positive_list = nullptr;
    Lines v = s.lines();
    if (v.size() > 1 && v[1].size() >= 20) v[1].replace(10, 10, "<date>");
    return v;
}

std::string joined(const Lines &v) {
    std::string t;
    for (const std::string &l : v) t += l + "\n";
    return t;
}

// A drawing with coordinates of every sign, some at rounding boundaries of
// four decimals, and a data item with a fraction.
struct Drawing {
    zbmol::Mol m;
    Drawing() {
        m.atoms_of({6, 8, 7});
        m.bond(0, 1);
        m.bond(1, 2);
        zbmdl::stored(m.ens, "A_XYZ");
        sett(m.ens, "A_XYZ", m[0], "1.2345 -2.5 0.125");
        sett(m.ens, "A_XYZ", m[1], "0.00005 -1.23455 12.34565");
        sett(m.ens, "A_XYZ", m[2], "-9998.99995 0.1 -0.00005");
        EXPECT_NE(zbtest_def("E_LOCALE_MASS", P_ENS, P_DOUBLE), nullptr);
        sett(m.ens, "E_LOCALE_MASS", m.ens, "12.375");
        sett(m.ens, "E_NAME", m.ens, "drawing");
    }
};

TEST(CommaLocale, MolfileWithDataAsUnderC) {
    NEED_COMMA_LOCALE();
    Drawing d;
    const Lines c = molfile(d.m.ens, "E_LOCALE_MASS");
    ASSERT_GE(c.size(), 7u);
    EXPECT_EQ(c[4].substr(0, 30), "    1.2345   -2.5000    0.1250");
    EXPECT_NE(joined(c).find("\n12.375\n"), std::string::npos) << joined(c);
    Lines comma;
    {
        zbloc::CommaScope scope;
        ASSERT_STREQ(localeconv()->decimal_point, ",");
        comma = molfile(d.m.ens, "E_LOCALE_MASS");
    }
    EXPECT_EQ(comma, c);
    // The thread's own locale is back: nothing left it switched.
    EXPECT_STREQ(localeconv()->decimal_point, ".");
}

// Read under the comma locale, a file gives its numbers: coordinates in
// exponent form and the header's energy.
TEST(CommaLocale, MolfileReaderKeepsFractions) {
    NEED_COMMA_LOCALE();
    const std::string text =
        "read\n"
        "  test    01022700003D 0   1.00000     2.50000\n"
        " \n"
        "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
        "   1.5E+00  -2.25e+0    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "M  END\n";
    zkit_ens *back = nullptr;
    {
        zbloc::CommaScope scope;
        zbmdl::MemReader r(text);
        int error = 0;
        back = r.next(&error);
        ASSERT_NE(back, nullptr) << error;
    }
    const Lines again = molfile(back, "E_ENERGY");
    ASSERT_GE(again.size(), 5u);
    EXPECT_EQ(again[4].substr(0, 30), "    1.5000   -2.2500    0.0000");
    EXPECT_NE(joined(again).find("> <E_ENERGY>\n2.5"), std::string::npos) << joined(again);
    ZBdestroyEns(back, nullptr);
}

// Value texts of numbers: read and written with a decimal point.
TEST(CommaLocale, PropertyValueTextsRoundTrip) {
    NEED_COMMA_LOCALE();
    ASSERT_NE(zbtest_def("E_LOCALE_D", P_ENS, P_DOUBLE), nullptr);
    ASSERT_NE(zbtest_def("E_LOCALE_F", P_ENS, P_FLOAT), nullptr);
    ASSERT_NE(zbtest_def("E_LOCALE_FP", P_ENS, P_FLOATPAIR), nullptr);
    ASSERT_NE(zbtest_def("E_LOCALE_DV", P_ENS, P_DOUBLEVEC), nullptr);
    struct Case {
        const char *prop, *text, *written;
    } cases[] = {
        {"E_LOCALE_D", "2.5", "2.500000000000"},
        {"E_LOCALE_D", "-1.25e2", "-125.000000000000"},
        {"E_LOCALE_F", "0.375", "0.375000"},
        {"E_LOCALE_FP", "1.5 -0.25", "1.500000 -0.250000"},
        {"E_LOCALE_DV", "1.5 2.25 -3.125", "1.500000000000 2.250000000000 -3.125000000000"},
    };
    for (const Case &c : cases) {
        for (bool comma : {false, true}) {
            zbmol::Mol m;
            m.atom(6);
            std::string text;
            {
                zbloc::CommaScope scope;
                if (!comma) uselocale(LC_GLOBAL_LOCALE);
                sett(m.ens, c.prop, m.ens, c.text);
                PropAccess pac = zbmdl::stored(m.ens, c.prop);
                char buf[256];
                size_t len = 0;
                EXPECT_EQ(ZBpropValueToString(buf, sizeof buf, &pac, O(m.ens), 0, 0, 0, -1, -1, &len), 1);
                text.assign(buf, len);
            }
            EXPECT_EQ(text, c.written) << c.prop << " " << c.text << (comma ? " (comma)" : "");
        }
    }
}

}  // namespace
