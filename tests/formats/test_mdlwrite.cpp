// Molfile writing: the exact lines written for small structures (header,
// counts, atom and bond blocks, atom lists, property lines, Rgfile frame),
// the stereo translators, limits and write errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zb_mdlsink.h"
#include "tests/support/zb_molbuild.h"
#include "zorbek.h"

namespace {

// The library starts before any test runs (ctest runs each one alone).
const bool library_started = [] {
    zbmol::start();
    return true;
}();


using zbmdl::O;
using zbmdl::setf;
using zbmdl::setl;
using zbmdl::sett;
using zbmdl::Sink;

// Writes ens and returns the lines with the program line checked for its
// shape and replaced by "<program>".
// The name line becomes "<name>" unless keepname is set.
std::vector<std::string> write(zkit_ens *ens, Sink &sink, int expect = 1, bool keepname = false) {
    ZBresetError(-1);
    const int r = ZBwriteMolfile(&sink.fi, O(ens), nullptr);
    char why[256];
    const int code = zbtest_last_error(why, sizeof why);
    EXPECT_EQ(r, expect) << code << " " << why;
    std::vector<std::string> v = sink.lines();
    if (!v.empty() && !keepname) v[0] = "<name>";
    if (v.size() > 1) {
        const std::string &p = v[1];
        if (sink.fi.writehint.wflags & 0x100) {
            EXPECT_EQ(p.size(), 22u) << p;
        } else {
            EXPECT_GE(p.size(), 46u) << p;
            if (p.size() >= 46) {
                EXPECT_EQ(p.substr(22, 24), " 0   0.00000     0.00000") << p;
            }
        }
        if (p.size() >= 22) {
            EXPECT_EQ(p.substr(2, 8), "    test") << p;
            EXPECT_EQ(p.substr(20, 2), "0D") << p;
        }
        v[1] = "<program>";
    }
    return v;
}

// The atom line of an atom at the origin.
std::string atom(const char *sym, int massdiff = 0, int chg = 0, int parity = 0, int hc = 0,
                 int care = 0, int val = 0, int map = 0, int inv = 0, int exact = 0) {
    char b[128];
    std::snprintf(b, sizeof b, "    0.0000    0.0000    0.0000 %-3s%2d%3d%3d%3d%3d%3d  0  0  0%3d%3d%3d",
                  sym, massdiff, chg, parity, hc, care, val, map, inv, exact);
    return b;
}

using Lines = std::vector<std::string>;

Lines frame(const char *name, const char *counts, const Lines &body) {
    Lines v = {name, "<program>", " ", counts};
    v.insert(v.end(), body.begin(), body.end());
    v.push_back("M  END");
    v.push_back("$$$$");
    return v;
}

TEST(MolfileHeader, EmptyNamesAndShortProgramLine) {
    zbmol::start();
    {
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        Sink s;
        EXPECT_EQ(write(ens, s, 1, true), frame(" ", "  0  0  0  0  0  0  0  0  0  0999 V2000", {}));
        EXPECT_EQ(s.fi.status.rc, 1u);
        ZBdestroyEns(ens, nullptr);
    }
    const std::string longname(100, 'n');
    struct Case {
        std::string name;
        std::string first;
    } cases[] = {{"", " "}, {"  \t ", " "}, {"  aspirin  ", "aspirin"}, {longname, longname.substr(0, 80)}};
    for (const Case &c : cases) {
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        sett(ens, "E_NAME", ens, c.name.c_str());
        Sink s(0x300);
        const Lines v = write(ens, s, 1, true);
        ASSERT_GE(v.size(), 1u);
        EXPECT_EQ(v[0], c.first) << c.name;
        ZBdestroyEns(ens, nullptr);
    }
}

// A name or comment that holds a line break still gives a header of three
// lines: each is written up to its first line break.  Before, the break
// went into the file, the counts line moved down a line and the record
// no longer read back (or read back without its atoms).
TEST(MolfileHeader, LineBreaksInTheNameOrCommentKeepThreeHeaderLines) {
    struct Case {
        const char *name, *comment;
        const char *first, *third;
    } cases[] = {
        {"first\nsecond", "note", "first", "note"},
        {"first\r\nsecond", "note", "first", "note"},
        {"  spaced \n  second", "note", "spaced", "note"},
        {"\nafter a break", "note", "after a break", "note"},
        // (a comment is a list of texts: one element that holds a break)
        {"name", "\"line one\nline two\"", "name", "line one"},
        {"name", "\"cr only \rrest\"", "name", "cr only"},
        {"a\nb", "\"c\nd\" e", "a", "c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.comment);
        zbmol::Mol m;
        m.atoms_of({6, 8});
        m.bond(0, 1, 2);
        sett(m.ens, "E_NAME", m.ens, c.name);
        sett(m.ens, "E_COMMENT", m.ens, c.comment);
        Sink s(0x300);
        const Lines v = write(m.ens, s, 1, true);
        ASSERT_GE(v.size(), 4u);
        EXPECT_EQ(v[0], c.first);
        EXPECT_EQ(v[2], c.third);
        EXPECT_EQ(v[3], "  2  1  0  0  0  0  0  0  0  0999 V2000");
        zbmdl::MemReader r(s.text());
        int error = 0;
        zkit_ens *back = r.next(&error);
        EXPECT_NE(back, nullptr) << error;
        if (!back) continue;
        EXPECT_EQ(back->a.n, 2u);
        EXPECT_EQ(back->b.n, 1u);
        ZBdestroyEns(back, nullptr);
    }
}

TEST(MolfileAtoms, ChargeRadicalAndIsotopeColumnsAndLines) {
    struct Case {
        int charge, radical, isotope;
        Lines body;  // atom line, property lines
    } cases[] = {
        {1, 0, 0, {atom("C", 0, 3), "M  CHG  1   1   1"}},
        {2, 0, 0, {atom("C", 0, 2), "M  CHG  1   1   2"}},
        {3, 0, 0, {atom("C", 0, 1), "M  CHG  1   1   3"}},
        {-1, 0, 0, {atom("C", 0, 5), "M  CHG  1   1  -1"}},
        {-2, 0, 0, {atom("C", 0, 6), "M  CHG  1   1  -2"}},
        {-3, 0, 0, {atom("C", 0, 7), "M  CHG  1   1  -3"}},
        {5, 0, 0, {atom("C", 0, 0), "M  CHG  1   1   5"}},
        {0, 2, 0, {atom("C", 0, 4), "M  RAD  1   1   2"}},
        {0, 0, 20, {atom("C", 0, 0), "M  ISO  1   1  20"}},
    };
    for (const Case &c : cases) {
        zbmol::Mol m;
        m.atom(6, c.charge);
        if (c.radical) setl(m.ens, "A_RADICAL", m[0], c.radical);
        if (c.isotope) setl(m.ens, "A_ISOTOPE", m[0], c.isotope);
        Sink s;
        EXPECT_EQ(write(m.ens, s), frame("<name>", "  1  0  0  0  0  0  0  0  0  0999 V2000", c.body))
            << c.charge << " " << c.radical << " " << c.isotope;
    }
}

TEST(MolfileAtoms, IsotopeMassDifference) {
    zbmol::Mol m;
    m.atom(6);
    setl(m.ens, "A_ISOTOPE", m[0], 13);
    Sink s;
    EXPECT_EQ(write(m.ens, s), frame("<name>", "  1  0  0  0  0  0  0  0  0  0999 V2000",
                                     {atom("C", 1), "M  ISO  1   1  13"}));
}

TEST(MolfileAtoms, PropertyLinesHoldEightEntries) {
    for (int n : {8, 9}) {
        zbmol::Mol m;
        for (int i = 0; i < n; i++) m.atom(7, 1);
        Sink s;
        const Lines v = write(m.ens, s);
        std::string chg8 = "M  CHG  8";
        for (int i = 1; i <= 8; i++) chg8 += "   " + std::to_string(i) + "   1";
        ASSERT_GE(v.size(), 4u + n + 3);
        EXPECT_EQ(v[4 + n], chg8);
        if (n == 9) {
            EXPECT_EQ(v[5 + n], "M  CHG  1   9   1");
        }
        EXPECT_EQ(v[v.size() - 2], "M  END");
    }
}

TEST(MolfileAtoms, QuerySymbolsAndAtomLists) {
    struct Case {
        int type;       // A_TYPE
        int qtype;      // A_QUERY "type" (search atoms)
        const char *sym;
    } cases[] = {{2, 4, "Q"}, {2, 9, "Q"}, {2, 5, "X"}, {2, 6, "A"}, {2, 23, "C"},
                 {2, 55, "C"}, {256, 0, "R#"}, {4, 0, "Lp"}};
    for (const Case &c : cases) {
        zbmol::Mol m;
        m.atom(0, 0, c.type);
        if (c.type == 2) setf(m.ens, "A_QUERY", m[0], "type", std::to_string(c.qtype).c_str());
        Sink s;
        const Lines v = write(m.ens, s);
        ASSERT_GE(v.size(), 5u);
        EXPECT_EQ(v[4].substr(31, 3), std::string(c.sym) + std::string(3 - std::strlen(c.sym), ' '))
            << c.type << " " << c.qtype;
    }
    // A list of seven elements shows its first five.
    zbmol::Mol m;
    m.atom(0, 0, 2);
    setf(m.ens, "A_QUERY", m[0], "type", "2");
    setf(m.ens, "A_QUERY", m[0], "list", "6 7 8 9 15 16 17");
    Sink s;
    EXPECT_EQ(write(m.ens, s),
              frame("<name>", "  1  0  1  0  0  0  0  0  0  0999 V2000",
                    {atom("L"), "  1 F    5   6   7   8   9  15",
                     "M  ALS   1  5 F C   N   O   F   P   "}));
}

TEST(MolfileAtoms, SuperatomSymbolsAndAliasLines) {
    struct Case {
        const char *text, *sym;
    } cases[] = {{"MeO", "Me"}, {"Boc", "~"}, {"Ph", "Ph"}, {"C6H5", "~"}};
    for (const Case &c : cases) {
        zbmol::Mol m;
        m.atom(0, 0, 16);
        sett(m.ens, "A_SUPERATOMSTRING", m[0], c.text);
        Sink s;
        EXPECT_EQ(write(m.ens, s), frame("<name>", "  1  0  0  0  0  0  0  0  0  0999 V2000",
                                         {atom(c.sym), "A    1", c.text}))
            << c.text;
    }
}

TEST(MolfileBonds, OrdersQueriesTopologyAndCentres) {
    struct Case {
        std::function<void(zbmol::Mol &, zkit_bond *)> set;
        uint32_t wflags;
        const char *line;
    } cases[] = {
        {[](zbmol::Mol &, zkit_bond *) {}, 0x200, "  1  2  1  0  0  0  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setl(m.ens, "B_REACTION_CENTER", b, 15); }, 0x200,
         "  1  2  1  0  0  0 -1"},
        {[](zbmol::Mol &m, zkit_bond *b) { setl(m.ens, "B_REACTION_CENTER", b, 4); }, 0x200,
         "  1  2  1  0  0  0  4"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "order", "6"); }, 0x200,
         "  1  2  5  0  0  0  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "order", "15"); }, 0x200,
         "  1  2  8  0  0  0  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "flags", "singlearo"); }, 0x200,
         "  1  2  6  0  0  0  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "flags", "doublearo"); }, 0x200,
         "  1  2  7  0  0  0  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "flags", "aromatic"); }, 0x200,
         "  1  2  4  0  0  0  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "ringsize", "1"); }, 0x200,
         "  1  2  1  0  0  2  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "ringsize", "64"); }, 0x200,
         "  1  2  1  0  0  1  0"},
        {[](zbmol::Mol &m, zkit_bond *b) { setf(m.ens, "B_QUERY", b, "ringsize", "65"); }, 0x200,
         "  1  2  1  0  0  0  0"},
    };
    for (const Case &c : cases) {
        zbmol::Mol m;
        m.atoms_of({6, 6});
        zkit_bond *b = m.bond(0, 1);
        c.set(m, b);
        Sink s(c.wflags);
        const Lines v = write(m.ens, s);
        ASSERT_GE(v.size(), 7u);
        EXPECT_EQ(v[6], c.line);
    }
}

TEST(MolfileBonds, AromaticBondsWithTypeFour) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "c1ccccc1", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    // The bond types of the ring bonds (between two carbons).
    auto ring_types = [&](uint32_t wflags) {
        Sink s(wflags);
        const Lines v = write(ens, s);
        std::vector<std::string> types;
        if (v.size() < 4) return types;
        const int na = std::stoi(v[3].substr(0, 3)), nb = std::stoi(v[3].substr(3, 3));
        for (int i = 0; i < nb && 4 + na + i < static_cast<int>(v.size()); i++) {
            const std::string &l = v[4 + na + i];
            const int a1 = std::stoi(l.substr(0, 3)), a2 = std::stoi(l.substr(3, 3));
            if (v[3 + a1].substr(31, 1) == "C" && v[3 + a2].substr(31, 1) == "C") types.push_back(l.substr(6, 3));
        }
        return types;
    };
    EXPECT_EQ(ring_types(0x204), std::vector<std::string>(6, "  4"));
    const std::vector<std::string> kekule = ring_types(0x200);
    ASSERT_EQ(kekule.size(), 6u);
    EXPECT_EQ(std::count(kekule.begin(), kekule.end(), "  2"), 3);
    EXPECT_EQ(std::count(kekule.begin(), kekule.end(), "  1"), 3);
    ZBdestroyEns(ens, nullptr);
}

TEST(MolfileStereo, WedgeTipsAndBondCodes) {
    // The stereo translators on their own: a wedge drawn from the atom
    // with the higher label.
    zbmol::Mol m;
    m.atoms_of({6, 6, 6, 6});
    zkit_bond *single = m.bond(0, 1);
    zkit_bond *dbl = m.bond(1, 2, 2);
    zkit_bond *other = m.bond(2, 3);
    PropAccess flags = zbmdl::stored(m.ens, "B_FLAGS"), order, label;
    ZBinitPac(&order, nullptr);
    ZBinitPac(&label, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("B_ORDER"), m.major(), 0, nullptr, &order), 1);
    ASSERT_EQ(ZBneed(ZBPROP("A_LABEL"), m.major(), 0, nullptr, &label), 1);
    struct Case {
        uint64_t f;
        int tip, code;  // first atom labelled lower here
    } cases[] = {{0x20, 2, 1}, {0x40, 1, 1}, {0x24, 2, 6}, {0x22, 2, 6}, {0x4020, 2, 4}, {0, 0, 0}};
    for (const Case &c : cases) {
        ZBreplaceLongPacValue(&flags, O(single), static_cast<long>(c.f), nullptr);
        EXPECT_EQ(ZBwedgeTipAtomIndex(&flags, &label, single), c.tip) << c.f;
        EXPECT_EQ(ZBmdlBondStereoCode(&flags, &order, single), c.code) << c.f;
    }
    // Wavy single bond next to a double bond: 0 on the single, 3 on the double.
    ZBreplaceLongPacValue(&flags, O(single), 0x4000, nullptr);
    EXPECT_EQ(ZBmdlBondStereoCode(&flags, &order, single), 0);
    EXPECT_EQ(ZBmdlBondStereoCode(&flags, &order, dbl), 3);
    ZBreplaceLongPacValue(&flags, O(single), 0, nullptr);
    EXPECT_EQ(ZBmdlBondStereoCode(&flags, &order, dbl), 0);
    ZBreplaceLongPacValue(&flags, O(dbl), 0x2000, nullptr);
    EXPECT_EQ(ZBmdlBondStereoCode(&flags, &order, dbl), 3);
    ZBreplaceLongPacValue(&flags, O(other), 0x4000, nullptr);
    EXPECT_EQ(ZBmdlBondStereoCode(&flags, &order, other), 0);  // beside the double bond
}

TEST(MolfileStereo, WedgeFromTheHigherLabelledAtomIsWrittenFirst) {
    struct Case {
        uint64_t f;
        const char *line;
    } cases[] = {{0x20, "  2  1  1  1  0  0  0"}, {0x24, "  2  1  1  6  0  0  0"},
                 {0x40, "  1  2  1  1  0  0  0"}};
    for (const Case &c : cases) {
        zbmol::Mol m;
        m.atoms_of({6, 7});
        // The bond's first atom is the one with the higher label.
        zkit_bond *b = m.bond(1, 0);
        ASSERT_EQ(b->atoms[0], m[1]);
        setl(m.ens, "B_FLAGS", b, static_cast<long>(c.f));
        Sink s;
        const Lines v = write(m.ens, s);
        ASSERT_GE(v.size(), 7u);
        // The narrow end first: for highwedgetip the higher-labelled atom 2.
        EXPECT_EQ(v[6], c.line) << c.f;
    }
}

TEST(MolfileStereo, ParityAroundAnExplicitHydrogen) {
    zbmol::Mol m;
    m.atoms_of({6, 9, 17, 35, 1});
    for (int i = 1; i <= 4; i++) m.bond(0, i);
    setl(m.ens, "A_LABEL_STEREO", m[0], 1);
    PropAccess st, ty, el, bt;
    for (auto [name, pac] : {std::pair{"A_LABEL_STEREO", &st}, std::pair{"A_TYPE", &ty},
                             std::pair{"A_ELEMENT", &el}, std::pair{"B_TYPE", &bt}}) {
        ZBinitPac(pac, nullptr);
        ASSERT_EQ(ZBneed(ZBPROP(name), m.major(), 0, nullptr, pac), 1) << name;
    }
    // The hydrogen is the last neighbour: no sign change.
    EXPECT_EQ(ZBgetMdlAtomStereoCode(&st, &ty, &el, nullptr, &bt, m[0]), 1);
    setl(m.ens, "A_LABEL_STEREO", m[0], -1);
    EXPECT_EQ(ZBgetMdlAtomStereoCode(&st, &ty, &el, nullptr, &bt, m[0]), 2);
    PropAccess fl = zbmdl::stored(m.ens, "A_FLAGS");
    ZBreplaceLongPacValue(&fl, O(m[0]), 0x10000000, nullptr);
    EXPECT_EQ(ZBgetMdlAtomStereoCode(&st, &ty, &el, &fl, &bt, m[0]), 3);
    // With the hydrogen filtered out the parity still counts it last.
    ZBreplaceLongPacValue(&fl, O(m[0]), 0, nullptr);
    setl(m.ens, "A_LABEL_STEREO", m[0], 1);
    Sink s;
    s.fi.writehint.hfilter = HYDROGEN_FILTER_PASS_NONE;
    const Lines v = write(m.ens, s);
    ASSERT_GE(v.size(), 5u);
    EXPECT_EQ(v[3].substr(0, 6), "  4  3");
    EXPECT_EQ(v[4].substr(39, 3), "  1") << v[4];
}

TEST(MolfileRgroups, FullRgfileFrame) {
    zbmol::Mol m;
    m.atom(0, 0, 256);  // the R1 atom of the root
    m.atom(6);
    m.bond(0, 1);
    const int a = m.atom(8), b = m.atom(7);
    setf(m.ens, "A_QUERY", m[0], "rganchor", "1");
    setf(m.ens, "A_QUERY", m[a], "rgmember", "1");
    setf(m.ens, "A_QUERY", m[b], "rgmember", "2");
    Sink s;
    ASSERT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 1);
    Lines v = s.lines();
    ASSERT_GE(v.size(), 5u);
    EXPECT_EQ(v[0].substr(0, 13), "$MDL  REV  1 ");
    EXPECT_EQ(v[0].size(), 23u);
    v[0] = "<rev>";
    // The header sits behind "$HDR".
    v[3] = "<name>";
    EXPECT_EQ(v[4].substr(20, 2), "0D");
    v[4] = "<program>";
    const Lines expect = {"<rev>", "$MOL", "$HDR", "<name>", "<program>", " ", "$END HDR", "$CTAB",
                          "  2  1  0  0  0  0  0  0  0  0999 V2000", atom("R#"), atom("C"),
                          "  1  2  1  0  0  0  0", "M  RGP  1   1   1", "M  END", "$END CTAB",
                          "$RGP", "1", "$CTAB", "  1  0  0  0  0  0  0  0  0  0999 V2000",
                          atom("O"), "M  END", "$END CTAB", "$END RGP", "$RGP", "2", "$CTAB",
                          "  1  0  0  0  0  0  0  0  0  0999 V2000", atom("N"), "M  END",
                          "$END CTAB", "$END RGP", "$END MOL"};
    EXPECT_EQ(v, expect);
}

TEST(MolfileRecords, NoEndWritesNothingAfterTheData) {
    zbmol::Mol m;
    m.atom(6);
    Sink s;
    s.fi.writehint.write_end = WRITE_NO_END;
    const Lines v = write(m.ens, s);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back(), "M  END");
}

TEST(MolfileRecords, TooManyAtomsFailsWithoutClaimingARecord) {
    zbmol::Mol m;
    for (int i = 0; i < 1000; i++) m.atom(6);
    Sink s;
    ZBresetError(-1);
    const uint32_t abits = m.ens->a.bitsused, bbits = m.ens->b.bitsused;
    EXPECT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 174);
    EXPECT_EQ(s.fi.status.rc, 0u);
    EXPECT_EQ(s.text(), "");
    // The bit slots were given back.
    EXPECT_EQ(m.ens->a.bitsused, abits);
    EXPECT_EQ(m.ens->b.bitsused, bbits);
    // Strict limits: 256 atoms.
    zbmol::Mol n;
    for (int i = 0; i < 256; i++) n.atom(6);
    Sink strict(0x220);
    EXPECT_EQ(ZBwriteMolfile(&strict.fi, O(n.ens), nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 174);
    Sink loose(0x200);
    EXPECT_EQ(ZBwriteMolfile(&loose.fi, O(n.ens), nullptr), 1);
}

TEST(MolfileRecords, WriteErrorsEndTheCall) {
    FILE *full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full, nullptr, _IONBF, 0);
    zbmol::Mol m;
    m.atom(6);
    Sink s;
    s.fi.fp = full;
    s.fi.status.rc = 3;
    ZBresetError(-1);
    EXPECT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 0);
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 39);
    EXPECT_STREQ(text, "Write error on line 0 record 3");
    EXPECT_EQ(s.fi.status.rc, 3u);
    // The data writer stops at its first failing line too.
    std::string list = "E_NAME";
    s.fi.writehint.positive_list = list.data();
    EXPECT_EQ(ZBwriteSDData(&s.fi, m.ens, nullptr, -1, -1, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 39);
    s.fi.writehint.positive_list = nullptr;
    s.fi.fp = nullptr;
    std::fclose(full);
}

TEST(MolfileRecords, RecordsFollowOneAnotherWithSeparators) {
    zbmol::Mol m;
    m.atom(6);
    Sink s;
    for (int i = 0; i < 3; i++) ASSERT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 1);
    EXPECT_EQ(s.fi.status.rc, 3u);
    const Lines v = s.lines();
    ASSERT_EQ(v.size(), 21u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(v[6 + 7 * i], "$$$$");
}

}  // namespace

namespace {

using zbmdl::O;
using zbmdl::sett;
using zbmdl::Sink;

TEST(MolfileCoordinates, LargeDrawingsAreScaledAndMissing3DPointsMarked) {
    zbmol::Mol m;
    m.atoms_of({6, 8});
    m.bond(0, 1);
    sett(m.ens, "A_XY", m[0], "1.25 -2.5");
    sett(m.ens, "A_XY", m[1], "123450.5 3");
    Sink s(0x2);
    ASSERT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 1);
    std::vector<std::string> v = s.lines();
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[1].substr(20, 2), "2D");
    EXPECT_EQ(v[4].substr(0, 30), "    0.1250   -0.2500    0.0000");
    EXPECT_EQ(v[5].substr(0, 30), "12345.0500    0.3000    0.0000");
    // A drawing inside the limits keeps its size.
    zbmol::Mol k;
    k.atoms_of({6, 8});
    k.bond(0, 1);
    sett(k.ens, "A_XY", k[0], "-9999 0");
    sett(k.ens, "A_XY", k[1], "99999 3");
    Sink t(0x2);
    ASSERT_EQ(ZBwriteMolfile(&t.fi, O(k.ens), nullptr), 1);
    v = t.lines();
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[5].substr(0, 30), "99999.0000    3.0000    0.0000");

    zbmol::Mol d;
    d.atoms_of({6, 8});
    d.bond(0, 1);
    zbmdl::stored(d.ens, "A_XYZ");  // every atom at the undefined default
    sett(d.ens, "A_XYZ", d[0], "1 2.00005 -3.5");
    Sink u(0x1);
    ASSERT_EQ(ZBwriteMolfile(&u.fi, O(d.ens), nullptr), 1);
    v = u.lines();
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[1].substr(20, 2), "3D");
    char expect[64];
    std::snprintf(expect, sizeof expect, "%10.4f%10.4f%10.4f", 1.0, static_cast<double>(2.00005f), -3.5);
    EXPECT_EQ(v[4].substr(0, 30), expect);
    EXPECT_EQ(v[5].substr(0, 30), "99999.999999999.999999999.9999");
}

// A value wider than its column would shift the rest of the line: the
// record fails with error 174 and writes nothing.  A value at the edge of
// its column is written and reads back as the same record.
TEST(MolfileRecords, ValuesPastTheirColumnsFailTheRecord) {
    const struct Case {
        const char *prop;  // set on the second atom
        const char *value;
        uint32_t wflags;
        bool fits;
    } cases[] = {
        {"A_XYZ", "99999.99 1 2", 0x1, true},   {"A_XYZ", "100000 1 2", 0x1, false},
        {"A_XYZ", "1 -9999.99 2", 0x1, true},   {"A_XYZ", "1 2 -10000", 0x1, false},
        {"A_XYZ", "1e30 0 0", 0x1, false},      {"A_MAPPING", "999", 0x200, true},
        {"A_MAPPING", "1000", 0x200, false},    {"A_ISOTOPE", "999", 0x200, true},
        {"A_ISOTOPE", "1000", 0x200, false},    {"A_FORMAL_CHARGE", "-99", 0x200, true},
        {"A_FORMAL_CHARGE", "-100", 0x200, false}, {"A_FORMAL_CHARGE", "1000", 0x200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prop) + " " + c.value);
        zbmol::Mol m;
        m.atoms_of({6, 8});
        m.bond(0, 1);
        if (std::string(c.prop) == "A_XYZ") sett(m.ens, "A_XYZ", m[0], "0 0 0");
        sett(m.ens, c.prop, m[1], c.value);
        // The lines but the program line (it holds the time).
        auto written = [&](zkit_ens *e, Sink &sink) {
            ZBresetError(-1);
            EXPECT_EQ(ZBwriteMolfile(&sink.fi, O(e), nullptr), c.fits ? 1 : 0);
            std::vector<std::string> lines = sink.lines();
            if (lines.size() > 1) lines.erase(lines.begin() + 1);
            return lines;
        };
        Sink s(c.wflags);
        const std::vector<std::string> v = written(m.ens, s);
        if (!c.fits) {
            EXPECT_EQ(zbtest_last_error(), 174);
            EXPECT_EQ(s.text(), "");
            EXPECT_EQ(s.fi.status.rc, 0u);
            continue;
        }
        // Read back and written again: the same lines.
        zbmdl::MemReader r(s.text());
        zkit_ens *back = r.next();
        ASSERT_NE(back, nullptr);
        Sink again(c.wflags);
        EXPECT_EQ(written(back, again), v);
        ZBdestroyEns(back, nullptr);
    }
}

TEST(MolfileCoordinates, NumbersAsPrintfWritesThem) {
    // Values near rounding boundaries and of every sign, through the
    // atom lines of a 2D drawing.
    const double values[] = {0.0, -0.0, 0.00005, -0.00005, 0.00004999, 1.23445, -1.23455, 2.5,
                             -9998.99995, 99998.99996, 0.1, -0.1, 1e-9, 12.34565, 7.77775};
    for (double x : values) {
        zbmol::Mol m;
        m.atom(6);
        char text[64];
        std::snprintf(text, sizeof text, "%.9g 0", x);
        sett(m.ens, "A_XY", m[0], text);
        Sink s(0x2);
        ASSERT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 1);
        const std::vector<std::string> v = s.lines();
        ASSERT_GE(v.size(), 5u);
        char expect[32];
        std::snprintf(expect, sizeof expect, "%10.4f", static_cast<double>(static_cast<float>(x)));
        EXPECT_EQ(v[4].substr(0, 10), expect) << x;
    }
}

TEST(MolfileRegistry, TheMolfileRowWritesRecords) {
    zbmol::start();
    const int row = ZBdecodeFileFormatSpec("sdf", 0);
    ASSERT_GE(row, 0);
    ASSERT_NE(filetab[row].hooks[FILEHOOK_WRITE], nullptr);
    zbmol::Mol m;
    m.atoms_of({6, 8});
    m.bond(0, 1, 2);
    Sink s;
    s.fi.fmt = FILE_MOLFILE;
    s.fi.filetabidx = row;
    s.fi.status.rc = 1;
    s.fi.haddmode = H_ASIS;
    ZBresetError(-1);
    ASSERT_EQ(ZBwriteRecord(&s.fi, m.ens, nullptr), 1) << zbtest_last_error();
    const std::vector<std::string> v = s.lines();
    ASSERT_EQ(v.size(), 9u) << s.text();
    EXPECT_EQ(v[3], "  2  1  0  0  0  0  0  0  0  0999 V2000");
    EXPECT_EQ(v[6], "  1  2  2  0  0  0  0");
    EXPECT_EQ(v[8], "$$$$");
}

}  // namespace

namespace {

int v3000_calls = 0, v3000_result = 0;
int fake_v3000(zkit_fileinfo *fi, zkit_chemobj *, ErrorFuncP, int row) {
    v3000_calls++;
    EXPECT_GE(row, 0);
    if (v3000_result) ZBoutputString(fi, 0, "V3000 stand-in");
    return v3000_result;
}

TEST(MolfileV3000, StereoGroupsGoToARegisteredWriterWhichMayDecline) {
    zbmol::Mol m;
    m.atoms_of({6, 8});
    m.bond(0, 1);
    // Without stereo groups and without a module: V2000.
    {
        zbmdl::Sink s;
        ASSERT_EQ(ZBwriteMolfile(&s.fi, zbmdl::O(m.ens), nullptr), 1);
        EXPECT_EQ(s.lines()[3], "  2  1  0  0  0  0  0  0  0  0999 V2000");
    }
    zbmdl::setl(m.ens, "A_STEREO_GROUP", m[0], 1);
    {
        zbmdl::Sink s;  // no module registered: V2000 still
        ASSERT_EQ(ZBwriteMolfile(&s.fi, zbmdl::O(m.ens), nullptr), 1);
        EXPECT_EQ(s.lines().size(), 9u);
    }
    FileExtension row;
    ZBinitFileExtension(&row);
    row.author.itemname = const_cast<char *>("Test V3000");
    row.name = const_cast<char *>("SDF3000");
    row.aliases = const_cast<char *>("sdf3000");
    row.hooks[FILEHOOK_WRITE] = reinterpret_cast<FileHookFunc>(&fake_v3000);
    ASSERT_EQ(ZBloadInlineFileXModule(&row, nullptr), 1);
    ASSERT_GE(ZBdecodeFileFormatSpec("sdf3000", 0), 0);
    for (int result : {1, 0}) {
        v3000_result = result;
        v3000_calls = 0;
        zbmdl::Sink s;
        ASSERT_EQ(ZBwriteMolfile(&s.fi, zbmdl::O(m.ens), nullptr), 1);
        EXPECT_EQ(v3000_calls, 1);
        const std::vector<std::string> v = s.lines();
        if (result) {
            EXPECT_EQ(v, std::vector<std::string>{"V3000 stand-in"});
        } else {
            ASSERT_EQ(v.size(), 9u);  // declined: V2000 follows
            EXPECT_EQ(v[3], "  2  1  0  0  0  0  0  0  0  0999 V2000");
        }
    }
}

}  // namespace

namespace {

// Writers on different ensembles run at once: every thread writes its own
// structures (first use of the property names included) and gets the
// lines a single writer gets.
TEST(MolfileThreads, WritersOnSeparateEnsembles) {
    zbmol::start();
    const char *smiles[] = {"CC(=O)Oc1ccccc1C(=O)O", "C[N+](C)(C)C", "OCC(O)CO", "c1ccncc1"};
    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> expect;
    for (const char *smi : smiles) {
        zkit_ens *e = ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr);
        zbmdl::Sink s;
        EXPECT_EQ(ZBwriteMolfile(&s.fi, zbmdl::O(e), nullptr), 1);
        std::vector<std::string> v = s.lines();
        v[1] = "";
        expect.push_back(v);
        ZBdestroyEns(e, nullptr);
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            ZBregisterLibraryThread();
            for (int round = 0; round < 20; round++) {
                const size_t k = static_cast<size_t>((t + round) % 4);
                zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles[k], 0, nullptr, nullptr, nullptr);
                zbmdl::Sink s;
                if (!e || ZBwriteMolfile(&s.fi, zbmdl::O(e), nullptr) != 1) {
                    mismatches[static_cast<size_t>(t)]++;
                } else {
                    std::vector<std::string> v = s.lines();
                    if (v.size() > 1) v[1] = "";
                    mismatches[static_cast<size_t>(t)] += v != expect[k];
                }
                if (e) ZBdestroyEns(e, nullptr);
            }
            ZBunregisterLibraryThread();
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
}

}  // namespace

namespace {

// Compressed molfile strings expand to the record the writer writes, and
// the reader takes that record back.
TEST(MolfileStrings, CompressedStringsExpandToTheRecord) {
    zbmol::start();
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "OC(=O)c1ccccc1[N+](=O)[O-]", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    WriteHint hint{};
    hint.wflags = 0x200;
    std::string list = "E_NATOMS";
    hint.positive_list = list.data();
    hint.wflags |= 0x400;
    size_t len = 0;
    char *text = ZBgetCompressedMolfileString(ens, &hint, nullptr, &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), len);
    EXPECT_EQ(len % 4, 0u);  // padded
    EXPECT_EQ(std::string(text).find_first_of("\n\r"), std::string::npos);
    std::vector<unsigned char> packed(len);
    const int n = ZBdecodeBase64(packed.data(), packed.size(), text, static_cast<long>(len));
    ZBfree(text);
    ASSERT_GT(n, 0);
    std::vector<unsigned char> plain(1 << 16);
    uLongf plen = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plen, packed.data(), static_cast<uLong>(n)), Z_OK);
    const std::string record(reinterpret_cast<char *>(plain.data()), plen);
    // The same record as the writer gives (apart from the program line).
    zbmdl::Sink s(0x600);
    s.fi.writehint.positive_list = list.data();
    ASSERT_EQ(ZBwriteMolfile(&s.fi, zbmdl::O(ens), nullptr), 1);
    s.fi.writehint.positive_list = nullptr;
    auto lines = [](const std::string &t) {
        std::vector<std::string> v;
        std::istringstream in(t);
        std::string l;
        while (std::getline(in, l)) v.push_back(l);
        if (v.size() > 1) v[1] = "";
        return v;
    };
    EXPECT_EQ(lines(record), lines(s.text()));
    EXPECT_NE(record.find("> <E_NATOMS>\n"), std::string::npos);
    // Read back.
    zbmdl::MemReader r(record);
    zkit_ens *back = r.next();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->a.n, ens->a.n);
    EXPECT_EQ(back->b.n, ens->b.n);
    ZBdestroyEns(back, nullptr);
    // Only ensembles.
    EXPECT_EQ(ZBgetCompressedMolfileString(ens->a.first, nullptr, nullptr, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(ZBgetCompressedMolfileString(nullptr, nullptr, nullptr, &len), nullptr);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
