// SD data items: which properties the positive and negative lists select,
// their headers (names, original names, subfields), the objects that get a
// value line, and the items behind a molfile record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/zb_mdlsink.h"
#include "tests/support/zb_molbuild.h"
#include "zorbek.h"

namespace {

using zbmdl::O;
using zbmdl::setl;
using zbmdl::sett;
using zbmdl::Sink;
using Lines = std::vector<std::string>;

// The item headers among the lines.
Lines headers(const Lines &v) {
    Lines h;
    for (const std::string &l : v)
        if (l.rfind("> <", 0) == 0) h.push_back(l);
    return h;
}

struct Data : ::testing::Test {
    void SetUp() override {
        m.atoms_of({6, 8, 7});
        m.bond(0, 1);
        m.bond(1, 2);
        sett(m.ens, "E_NAME", m.ens, "ethanol");
    }
    Lines items(const char *positive, const char *negative = nullptr, uint32_t wflags = 0,
                const void *xyz = nullptr, int atombit = -1) {
        Sink s(wflags);
        pos = positive ? positive : "";
        neg = negative ? negative : "";
        s.fi.writehint.positive_list = positive ? pos.data() : nullptr;
        s.fi.writehint.negative_list = negative ? neg.data() : nullptr;
        EXPECT_EQ(ZBwriteSDData(&s.fi, m.ens, xyz, atombit, -1, nullptr), 1);
        s.fi.writehint.positive_list = s.fi.writehint.negative_list = nullptr;
        return s.lines();
    }
    zbmol::Mol m;
    std::string pos, neg;
};

TEST_F(Data, ListsChooseItemsInOrder) {
    struct Case {
        const char *positive, *negative;
        Lines expect;
    } cases[] = {
        {"E_NAME E_NATOMS", nullptr, {"> <E_NAME>", "> <E_NATOMS>"}},
        {"E_NATOMS,E_NAME", nullptr, {"> <E_NATOMS>", "> <E_NAME>"}},
        {"E_NAME;E_NATOMS", "E_NATOMS", {"> <E_NAME>"}},
        {"E_NAME E_NATOMS", "E_NAME:E_NATOMS", {}},
        {"E_NOSUCHTHING E_NAME", nullptr, {"> <E_NAME>"}},
        {"", nullptr, {}},
        {nullptr, nullptr, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(headers(items(c.positive, c.negative, 0x400)), c.expect)
            << (c.positive ? c.positive : "(null)");
    // The whole item: header, value, empty line.
    EXPECT_EQ(items("E_NAME"), (Lines{"> <E_NAME>", "ethanol", ""}));
    // An empty text stays empty.
    sett(m.ens, "E_NAME", m.ens, "");
    EXPECT_EQ(items("E_NAME"), (Lines{"> <E_NAME>", "", ""}));
}

TEST_F(Data, OnlyValidOrComputableProperties) {
    // Not valid and not computed without write flag 0x400: no header either.
    EXPECT_EQ(items("E_NATOMS"), Lines{});
    const Lines v = items("E_NATOMS", nullptr, 0x400);
    EXPECT_EQ(v, (Lines{"> <E_NATOMS>", "3", ""}));
    // A property that nothing computes and that holds no value.
    ASSERT_NE(zbtest_def("E_SDNEVERSET", P_ENS, P_INT), nullptr);
    EXPECT_EQ(items("E_SDNEVERSET", nullptr, 0x400), Lines{});
}

TEST_F(Data, OriginalNamesAndAtomSelections) {
    PropDefinitionP ps = zbtest_def("E_MELTING_POINT", P_ENS, P_STRING);
    ASSERT_NE(ps, nullptr);
    ZBfree(ps->poriginalname);
    ps->poriginalname = static_cast<char *>(ZBmalloc(sizeof "melting point"));
    std::memcpy(ps->poriginalname, "melting point", sizeof "melting point");
    sett(m.ens, "E_MELTING_POINT", m.ens, "79-80");
    EXPECT_EQ(items("E_MELTING_POINT"), (Lines{"> <melting point>", "79-80", ""}));
    // Atom values: every atom, or those with status bit 3.
    EXPECT_EQ(items("A_ELEMENT"), (Lines{"> <A_ELEMENT>", "6", "8", "7", ""}));
    O(m[1])->bits |= 1u << 3;
    EXPECT_EQ(items("A_ELEMENT", nullptr, 0, nullptr, 3), (Lines{"> <A_ELEMENT>", "8", ""}));
    O(m[1])->bits &= ~(1u << 3);
}

TEST_F(Data, CoordinatesLeftOutWhenWrittenInTheTable) {
    for (int i = 0; i < 3; i++) sett(m.ens, "A_XYZ", m[i], "1 2 3");
    const int written = 1;
    EXPECT_EQ(headers(items("A_XYZ", nullptr, 0, &written)), Lines{});
    EXPECT_EQ(headers(items("A_XYZ")), Lines{"> <A_XYZ>"});
    // One element selected by a subfield.
    EXPECT_EQ(items("A_XYZ(z)"), (Lines{"> <A_XYZ(z)>", "3", "3", "3", ""}));
}

TEST_F(Data, ItemsFollowTheConnectionTable) {
    Sink s;
    pos = "E_NAME";
    s.fi.writehint.positive_list = pos.data();
    ASSERT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 1);
    Lines v = s.lines();
    ASSERT_GE(v.size(), 5u);
    EXPECT_EQ(Lines(v.end() - 5, v.end()), (Lines{"M  END", "> <E_NAME>", "ethanol", "", "$$$$"}));
    // Not in RD files, whose writer places the data itself.
    Sink rd;
    rd.fi.fmt = FILE_RDF;
    rd.fi.writehint.positive_list = pos.data();
    ASSERT_EQ(ZBwriteMolfile(&rd.fi, O(m.ens), nullptr), 1);
    v = rd.lines();
    EXPECT_EQ(headers(v), Lines{});
    s.fi.writehint.positive_list = rd.fi.writehint.positive_list = nullptr;
}

}  // namespace
