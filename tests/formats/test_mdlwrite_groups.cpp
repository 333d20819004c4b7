// Molfile group lines: Sgroups with their members, crossing bonds,
// brackets, data strings and multipliers, named groups, and the 3D
// feature table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/zb_mdlsink.h"
#include "tests/support/zb_molbuild.h"
#include "zorbek.h"

namespace {

using zbmdl::O;
using zbmdl::setf;
using zbmdl::setl;
using zbmdl::sett;
using zbmdl::Sink;
using Lines = std::vector<std::string>;

// Makes an empty group in the ensemble's group list and adds the members in the order given. That
// order matters to callers: the feature lines name members in it. The EXPECT checks record a
// failure but do not leave the helper, so a null list or group is still handed to the next call.
zkit_chemobj_container *group(zkit_ens *ens, const std::vector<void *> &members) {
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    EXPECT_NE(list, nullptr);
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(list, 0, 0, 1, nullptr));
    EXPECT_NE(g, nullptr);
    // The call takes the address of g, so the pointer returned is whatever g holds after the last
    // addition. A member can be an atom or another group, as when a distance names a centroid.
    for (void *m : members) EXPECT_EQ(ZBaddToGroup(&g, m, nullptr), 1);
    return g;
}

// The lines between the bond block and "M  END".
Lines section(zkit_ens *ens, uint32_t wflags = 0x200) {
    Sink s(wflags);
    EXPECT_EQ(ZBwriteMolfile(&s.fi, O(ens), nullptr), 1);
    const Lines v = s.lines();
    if (v.size() < 4) return {};
    // The counts sit in fixed three-character columns and can touch, so they are cut by position,
    // not split at blanks. Four atoms and three bonds, "  4  3", skip 4 + 4 + 3 = 11 lines: three
    // header lines, the counts line, the atoms and the bonds.
    const int na = std::stoi(v[3].substr(0, 3)), nb = std::stoi(v[3].substr(3, 3));
    const auto end = std::find(v.begin(), v.end(), "M  END");
    return Lines(v.begin() + 4 + na + nb, end);
}

// A chain of n carbons.
void chain(zbmol::Mol &m, int n) {
    // Bond i - 1 to i needs both atoms to exist, so each atom is added before its bond. The
    // indices start at 0, so the molecule must be empty on entry. Bond k in the file then joins
    // atoms k and k + 1, which is how the expected SBL numbers below are found.
    for (int i = 0; i < n; i++) {
        m.atom(6);
        if (i) m.bond(i - 1, i);
    }
}

// Takes the half-open range from..to of zero-based indices, while the file counts atoms from 1:
// atoms(m, 1, 17) is written as atoms 2 to 17.
std::vector<void *> atoms(zbmol::Mol &m, int from, int to) {
    std::vector<void *> v;
    for (int i = from; i < to; i++) v.push_back(m[i]);
    return v;
}

TEST(MolfileSgroups, MembersCrossingBondsAndLabels) {
    zbmol::Mol m;
    chain(m, 18);
    // Sixteen members are one more than a SAL line holds, so the list must split into 15 atoms and
    // a second line with atom 17 alone. Both chain ends stay outside, so bonds 1 and 17 cross the
    // group's border and appear in SBL.
    zkit_chemobj_container *g = group(m.ens, atoms(m, 1, 17));
    setl(m.ens, "G_TYPE", g, 4);  // MON
    setf(m.ens, "G_SGROUP", g, "subtype", "2");
    setf(m.ens, "G_SGROUP", g, "connectivity", "2");
    // The blanks around the value are there to be trimmed: the SCL line expects a bare "cls".
    setf(m.ens, "G_SGROUP", g, "class", "  cls ");
    const long label = ZBgetObjectLabel(O(g));
    ASSERT_GT(label, 0);
    // The expected lines pad for a label of one digit: the blanks written before ix fill the rest
    // of its three-character column. A label of 10 or more would need one blank less. The other
    // tests build their lines the same way.
    const std::string ix = std::to_string(label);
    std::string sal15 = "M  SAL   " + ix + " 15";
    // Each atom number takes four characters, a blank and a three-character column, so numbers
    // below 10 get three blanks and the others two.
    for (int i = 2; i <= 16; i++) sal15 += (i < 10 ? "   " : "  ") + std::to_string(i);
    const Lines expect = {"M  STY  1   " + ix + " MON", "M  SST  1   " + ix + " RAN",
                          "M  SLB  1   " + ix + "   " + ix, "M  SCN  1   " + ix + " HT ", sal15,
                          "M  SAL   " + ix + "  1  17", "M  SBL   " + ix + "  2   1  17",
                          "M  SCL   " + ix + " cls"};
    EXPECT_EQ(section(m.ens), expect);
}

TEST(MolfileSgroups, DataStringsAndBrackets) {
    zbmol::Mol m;
    chain(m, 2);
    zkit_chemobj_container *g = group(m.ens, atoms(m, 0, 1));
    setl(m.ens, "G_TYPE", g, 13);  // DAT
    // The two strings sit on either side of the 69-character line limit. A full 69 characters go
    // out as SCD and the rest as the closing SED, so s69 gives an SCD and an SED with no text, and
    // s70 gives an SCD and an SED holding only "c".
    const std::string s69(69, 'a'), s70 = std::string(69, 'b') + "c";
    setf(m.ens, "G_SGROUP", g, "name", "purity");
    // Field type 1 comes out as the letter N in the SDT line.
    setf(m.ens, "G_SGROUP", g, "fieldtype", "1");
    setf(m.ens, "G_SGROUP", g, "units", "%");
    setf(m.ens, "G_SGROUP", g, "data", ("{" + s69 + "} {" + s70 + "}").c_str());
    setf(m.ens, "G_SGROUP", g, "coords", "1.5 -2.25");
    // The two corner points are flattened into the four coordinates of one SDI line, in the order
    // given.
    setf(m.ens, "G_SGROUP", g, "bracket1", "{1 2} {3 4}");
    const std::string ix = std::to_string(ZBgetObjectLabel(O(g)));
    char sdt[128];
    // Name, type and units are left-aligned and padded with blanks to 30, 2 and 20 characters, so
    // the trailing blanks are part of the expected line.
    std::snprintf(sdt, sizeof sdt, "M  SDT   %s %-30s%-2s%-20s", ix.c_str(), "purity", "N", "%");
    const Lines expect = {"M  STY  1   " + ix + " DAT", "M  SLB  1   " + ix + "   " + ix,
                          "M  SAL   " + ix + "  1   1", "M  SBL   " + ix + "  1   1",
                          "M  SDI   " + ix + "  4    1.0000    2.0000    3.0000    4.0000",
                          sdt,
                          "M  SDD   " + ix + "     1.5000   -2.2500    DA    ALL  1       5",
                          "M  SCD   " + ix + " " + s69, "M  SED   " + ix + " ",
                          "M  SCD   " + ix + " " + s70.substr(0, 69), "M  SED   " + ix + " c"};
    EXPECT_EQ(section(m.ens), expect);
}

TEST(MolfileSgroups, Multipliers) {
    // Equal bounds give one number and different bounds a range, "2-5". With both at -1 the text
    // is used instead, but type 2 accepts only a numeric one: "3" is written and "x" gives no SMT
    // line, while type 1 writes "x" as it is. In the last case the group's name "Me" is written
    // although the text is "x".
    struct Case {
        int type;
        const char *minm, *maxm, *text, *name;
        const char *smt;  // "" none
    } cases[] = {{2, "2", "2", "", nullptr, "2"},      {2, "2", "5", "", nullptr, "2-5"},
                 {2, "-1", "-1", "x", nullptr, ""},    {2, "-1", "-1", "3", nullptr, "3"},
                 {1, "-1", "-1", "x", nullptr, "x"},   {2, "-1", "-1", "x", "Me", "Me"}};
    for (const Case &c : cases) {
        zbmol::Mol m;
        chain(m, 3);
        zkit_chemobj_container *g = group(m.ens, atoms(m, 0, 2));
        setl(m.ens, "G_TYPE", g, c.type);
        setf(m.ens, "G_SGROUP", g, "minmultiplier", c.minm);
        setf(m.ens, "G_SGROUP", g, "maxmultiplier", c.maxm);
        setf(m.ens, "G_SGROUP", g, "text", c.text);
        if (c.name) sett(m.ens, "G_NAME", g, c.name);
        const std::string ix = std::to_string(ZBgetObjectLabel(O(g)));
        const Lines v = section(m.ens);
        // Stays empty when the record has no SMT line, which is what the cases with an empty smt
        // expect.
        std::string smt;
        for (const std::string &l : v)
            if (l.rfind("M  SMT", 0) == 0) smt = l;
        EXPECT_EQ(smt, *c.smt ? "M  SMT   " + ix + " " + c.smt : "") << c.minm << c.maxm << c.text;
        // A MUL group lists its visible atoms as parents.
        if (c.type == 2) {
            EXPECT_NE(std::find(v.begin(), v.end(), "M  SPA   " + ix + "  2   1   2"), v.end());
        }
    }
}

TEST(MolfileSgroups, NamedGroupsAsSuperatomSgroups) {
    zbmol::Mol m;
    chain(m, 4);
    // No G_TYPE is set here: the name alone makes the group come out as SUP. Atoms 3 and 4 are
    // inside, so bond 2, between atoms 2 and 3, is the one that crosses. The name is trimmed to
    // "Et".
    zkit_chemobj_container *g = group(m.ens, atoms(m, 2, 4));
    sett(m.ens, "G_NAME", g, " Et ");
    const std::string ix = std::to_string(ZBgetObjectLabel(O(g)));
    const Lines expect = {"M  STY  1   " + ix + " SUP", "M  SLB  1   " + ix + "   " + ix,
                          "M  SAL   " + ix + "  2   3   4", "M  SBL   " + ix + "  1   2",
                          "M  SMT   " + ix + " Et"};
    EXPECT_EQ(section(m.ens), expect);
    // A group that is a whole molecule is not written.
    zbmol::Mol w;
    chain(w, 2);
    zkit_chemobj_container *all = group(w.ens, atoms(w, 0, 2));
    sett(w.ens, "G_NAME", all, "Et");
    EXPECT_EQ(section(w.ens), Lines{});
}

TEST(MolfileFeatures, CentroidSphereAndNumbering) {
    zbmol::Mol m;
    chain(m, 10);
    // This group gets constraint type 0 below, which makes it no feature: it is missing from the
    // count of 3 and takes no number.
    zkit_chemobj_container *plain = group(m.ens, atoms(m, 0, 1));
    zkit_chemobj_container *cen = group(m.ens, atoms(m, 0, 10));
    zkit_chemobj_container *sph = group(m.ens, {m[0]});
    zkit_chemobj_container *dist = group(m.ens, {m[1], cen});
    setf(m.ens, "G_CONSTRAINT", plain, "type", "0");
    setf(m.ens, "G_CONSTRAINT", cen, "type", "4");
    setf(m.ens, "G_CONSTRAINT", cen, "color", "red");
    setf(m.ens, "G_CONSTRAINT", cen, "name", "c1");
    setf(m.ens, "G_CONSTRAINT", sph, "type", "5");
    setf(m.ens, "G_CONSTRAINT", sph, "range", "1.5 0");
    setf(m.ens, "G_CONSTRAINT", dist, "type", "1");
    setf(m.ens, "G_CONSTRAINT", dist, "range", "2 3.5");
    // The first line counts the features, then each has a header with a negative type code, color
    // and name, followed by its own lines. The centroid gives its member count, 10, and lists the
    // atoms eight to a line. The last line names atom 2 and feature 11, the centroid, since
    // numbering goes on after the ten atoms.
    const Lines expect = {"M  $3D  3",
                          "M  $3D -7red c1 ",
                          "M  $3D 10",
                          "M  $3D  1  2  3  4  5  6  7  8",
                          "M  $3D  9 10",
                          "M  $3D-16     ",
                          "M  $3D  1  0  0    1.5000",
                          "M  $3D -9     ",
                          "M  $3D  2 11    2.0000    3.5000"};
    // This has to run before the scratch checks below, because the numbers they read are left
    // there by the write.
    EXPECT_EQ(section(m.ens), expect);
    // The features took numbers after the written atoms, the others 0.
    EXPECT_EQ(O(cen)->scratch.l, 11);
    EXPECT_EQ(O(sph)->scratch.l, 12);
    EXPECT_EQ(O(dist)->scratch.l, 13);
    EXPECT_EQ(O(plain)->scratch.l, 0);
}

// Each feature type's own lines after its header: the members it names
// (or all of them after their count), then the range ends it keeps.
TEST(MolfileFeatures, EachTypeLaysOutItsLine) {
    const std::string pair = "M  $3D  1  2", ends = "    1.5000    2.5000", low = "    1.5000";
    const std::string all = "M  $3D  1  2  3  4  5";
    // The group has five members for each type, more than the one to four that most types name, so
    // these cases also check that the surplus members are left out of the line. The range is set
    // for each type too, and types 4, 15 and 16 write none of it.
    const std::vector<std::pair<int, Lines>> cases = {
        {1, {pair + ends}},
        {2, {"M  $3D  1  2  3" + ends}},
        {3, {"M  $3D  1  2  3  4" + ends}},
        {4, {"M  $3D  5", all}},
        {5, {"M  $3D  1  0  0" + low}},
        {6, {pair + low}},
        {7, {pair + low}},
        {8, {"M  $3D  5" + low, all}},
        {9, {"M  $3D  5" + low, all}},
        {10, {pair + ends}},
        {11, {pair + ends}},
        {12, {pair + ends}},
        {13, {pair + ends}},
        {14, {pair + low}},
        {15, {pair}},
        {16, {pair}},
    };
    for (const auto &[type, lines] : cases) {
        zbmol::Mol m;
        chain(m, 5);
        zkit_chemobj_container *g = group(m.ens, atoms(m, 0, 5));
        setf(m.ens, "G_CONSTRAINT", g, "type", std::to_string(type).c_str());
        setf(m.ens, "G_CONSTRAINT", g, "range", "1.5 2.5");
        const Lines v = section(m.ens);
        // The two lines skipped below are the feature count and the header. With fewer lines,
        // begin() + 2 would pass the end of the vector, so this check must leave the test and not
        // just record a failure.
        ASSERT_GE(v.size(), 2u) << "type " << type;
        EXPECT_EQ(Lines(v.begin() + 2, v.end()), lines) << "type " << type;
    }
}

}  // namespace

namespace {

TEST(MolfileSgroups, GroupsWithoutALabelOfTheirOwnGetFreshIndices) {
    zbmol::Mol m;
    chain(m, 4);
    zkit_chemobj_container *a = group(m.ens, atoms(m, 0, 1));
    zkit_chemobj_container *b = group(m.ens, atoms(m, 1, 2));
    zkit_chemobj_container *c = group(m.ens, atoms(m, 2, 3));
    for (auto *g : {a, b, c}) setl(m.ens, "G_TYPE", g, 1);
    // A label field of 0 counts as no label, so the group falls back on its G_LABEL and is written
    // as 5. The other two get 6 and 7: fresh indices go on after the 5 in use and do not start
    // from the free 1.
    setf(m.ens, "G_SGROUP", a, "label", "0");
    setl(m.ens, "G_LABEL", a, 5);
    setl(m.ens, "G_LABEL", b, 0);   // none
    setl(m.ens, "G_LABEL", c, 5);   // taken by the first
    std::vector<std::string> sty;
    for (const std::string &l : section(m.ens))
        if (l.rfind("M  STY", 0) == 0) sty.push_back(l);
    EXPECT_EQ(sty, (Lines{"M  STY  1   5 SUP", "M  STY  1   6 SUP", "M  STY  1   7 SUP"}));
}

// A user's text that holds a line break (an alias, a group's name or
// data, a data S-group's text) is written up to its first break, as the
// header's name is: the record keeps its lines and reads back whole.
// Before, the break went into the file, so that a text could end the
// connection table early ("M  END") or start a record of its own.
TEST(MolfileTexts, LineBreaksInUsersTextsAddNoLines) {
    struct Case {
        const char *what;
        std::function<void(zbmol::Mol &, const char *)> set;
    } cases[] = {
        {"alias", [](zbmol::Mol &m, const char *t) { sett(m.ens, "A_SUPERATOMSTRING", m[1], t); }},
        {"group name",
         [](zbmol::Mol &m, const char *t) { sett(m.ens, "G_NAME", group(m.ens, atoms(m, 2, 4)), t); }},
        {"multiple group text",
         [](zbmol::Mol &m, const char *t) {
             zkit_chemobj_container *g = group(m.ens, atoms(m, 0, 2));
             setl(m.ens, "G_TYPE", g, 1);
             setf(m.ens, "G_SGROUP", g, "text", t);
         }},
        {"data group text",
         [](zbmol::Mol &m, const char *t) {
             zkit_chemobj_container *g = group(m.ens, atoms(m, 0, 1));
             setl(m.ens, "G_TYPE", g, 13);
             // The braces keep the text together as one list element. Without them its blanks
             // would split it into several data strings.
             setf(m.ens, "G_SGROUP", g, "data", (std::string("{") + t + "}").c_str());
         }},
    };
    // (the last two: a long text cut into lines of 69 characters)
    const std::string tail(80, 'x'), head(75, 'y');
    // Each pair holds a text and the shorter one that must give the same record. A line feed, a
    // carriage return and both together all count as a break, and blanks before the break go too.
    // In the last pair the 75 characters before the break must survive whole, as 69 + 6 in a data
    // group, while the 80 after it are dropped.
    const std::string texts[][2] = {{"Me\nM  END", "Me"},
                                    {"Et  \r\n$$$$", "Et"},
                                    {"Ph\rM  CHG  1   1   1", "Ph"},
                                    {"Me\n" + tail, "Me"},
                                    {head + "\n" + tail, head}};
    for (const Case &c : cases) {
        for (const auto &tt : texts) {
            const char *t[2] = {tt[0].c_str(), tt[1].c_str()};
            SCOPED_TRACE(std::string(c.what) + " / " + t[0]);
            // Builds a new molecule on each call, so two results can differ only through the text
            // and the program line.
            auto written = [&](const char *text) {
                zbmol::Mol m;
                chain(m, 4);
                c.set(m, text);
                Sink s;
                EXPECT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), 1);
                return s.text();
            };
            // (the program line holds the time of writing)
            auto but_program_line = [](std::string text) {
                // Erases from the first newline up to the second, which stays: "a\nb\nc" becomes
                // "a\nc". The text needs at least one newline, or erase throws.
                const size_t a = text.find('\n'), b = text.find('\n', a + 1);
                return text.erase(a, b - a);
            };
            const std::string got = written(t[0]);
            EXPECT_EQ(but_program_line(got), but_program_line(written(t[1])));
            // Two copies in a row show that the reader stops exactly at the end of the first
            // record. A stray line left over from the text would upset the second read.
            zbmdl::MemReader r(got + got);
            for (int k = 0; k < 2; k++) {
                int error = 0;
                zkit_ens *back = r.next(&error);
                ASSERT_NE(back, nullptr) << k << " " << error;
                EXPECT_EQ(back->a.n, 4u);
                EXPECT_EQ(back->b.n, 3u);
                // Each ensemble the reader returns is destroyed here by the test, before the next
                // one is read.
                ZBdestroyEns(back, nullptr);
            }
        }
    }
}

}  // namespace

namespace {

// A group or feature value wider than its column would shift the rest of
// its line into another field: the record fails with error 174 and writes
// nothing, as for the atom block.  A value at the edge of its column is
// written.
TEST(MolfileGroups, ValuesPastTheirColumnsFailTheRecord) {
    auto sgroup = [](zbmol::Mol &m, int type) {
        zkit_chemobj_container *g = group(m.ens, atoms(m, 0, 1));
        setl(m.ens, "G_TYPE", g, type);
        setf(m.ens, "G_SGROUP", g, "subtype", "0");
        return g;
    };
    auto data = [&](zbmol::Mol &m) {
        zkit_chemobj_container *g = sgroup(m, 13);
        setf(m.ens, "G_SGROUP", g, "data", "{x}");
        return g;
    };
    // Builds a feature on the first two atoms and sets one further constraint field, which is
    // skipped when f is null.
    auto feature = [](zbmol::Mol &m, const char *type, const char *f, const char *v) {
        zkit_chemobj_container *g = group(m.ens, atoms(m, 0, 2));
        setf(m.ens, "G_CONSTRAINT", g, "type", type);
        if (f) setf(m.ens, "G_CONSTRAINT", g, f, v);
        return g;
    };
    // The case lambdas capture these strings and the helpers above by reference, so they must be
    // declared before the table and outlive the loop that runs it.
    const std::string n30(30, 'n'), u20(20, 'u');
    // The limits follow from the column widths. An index has three characters, so 999 and -99 fit
    // and 1000 does not. A coordinate or range end has ten with four decimals: 99999.99 is written
    // as "99999.9900" and just fits, while -10000 and 100000 both need eleven.
    const struct Case {
        const char *what;
        bool fits;
        std::function<void(zbmol::Mol &)> set;
    } cases[] = {
        {"Sgroup index 999", true, [&](zbmol::Mol &m) { setl(m.ens, "G_LABEL", sgroup(m, 1), 999); }},
        {"Sgroup index 1000", false, [&](zbmol::Mol &m) { setl(m.ens, "G_LABEL", sgroup(m, 1), 1000); }},
        {"Sgroup label -99", true, [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", sgroup(m, 1), "label", "-99"); }},
        {"Sgroup label 1000", false,
         [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", sgroup(m, 1), "label", "1000"); }},
        {"named group index 1000", false,
         [&](zbmol::Mol &m) {
             // Only two of the four atoms are taken, because a named group that covers the whole
             // molecule is not written and its index could then not fail the record.
             zkit_chemobj_container *g = group(m.ens, atoms(m, 1, 3));
             sett(m.ens, "G_NAME", g, "Et");
             setl(m.ens, "G_LABEL", g, 1000);
         }},
        {"data field name of 30", true,
         [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", data(m), "name", n30.c_str()); }},
        {"data field name of 31", false,
         [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", data(m), "name", (n30 + "n").c_str()); }},
        {"data units of 20", true, [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", data(m), "units", u20.c_str()); }},
        {"data units of 21", false,
         [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", data(m), "units", (u20 + "u").c_str()); }},
        {"data position 99999.99", true,
         [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", data(m), "coords", "99999.99 0"); }},
        {"data position -10000", false,
         [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", data(m), "coords", "0 -10000"); }},
        {"bracket corner 100000", false,
         [&](zbmol::Mol &m) { setf(m.ens, "G_SGROUP", sgroup(m, 1), "bracket1", "{100000 0} {1 1}"); }},
        {"feature range 99999.99", true, [&](zbmol::Mol &m) { feature(m, "1", "range", "99999.99 1"); }},
        {"feature range end 100000", false, [&](zbmol::Mol &m) { feature(m, "1", "range", "1 100000"); }},
        {"sphere atom list entry 999", true, [&](zbmol::Mol &m) { feature(m, "5", "alist", "6 999"); }},
        {"sphere atom list entry 1000", false, [&](zbmol::Mol &m) { feature(m, "5", "alist", "6 1000"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zbmol::Mol m;
        chain(m, 4);
        c.set(m);
        Sink s(0x200);
        // Clears the error of the case before, so that the 174 checked below comes from this
        // write.
        ZBresetError(-1);
        EXPECT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), c.fits ? 1 : 0);
        if (c.fits) continue;
        EXPECT_EQ(zbtest_last_error(), 174);
        EXPECT_EQ(s.text(), "");
        EXPECT_EQ(s.fi.status.rc, 0u);
    }
    // A feature numbered past 999 (after 999 atoms), named by another.
    for (const int n : {998, 999}) {
        // With 998 atoms the centroid is feature 999, which still fits when the distance names it.
        // The distance itself becomes 1000, but no line names it, so the record is written. With
        // 999 atoms the centroid is 1000 and the distance line cannot hold it.
        zbmol::Mol m;
        chain(m, n);
        zkit_chemobj_container *cen = group(m.ens, atoms(m, 0, 3));
        setf(m.ens, "G_CONSTRAINT", cen, "type", "4");
        zkit_chemobj_container *dist = group(m.ens, {m[1], cen});
        setf(m.ens, "G_CONSTRAINT", dist, "type", "1");
        Sink s(0x200);
        ZBresetError(-1);
        EXPECT_EQ(ZBwriteMolfile(&s.fi, O(m.ens), nullptr), n == 998 ? 1 : 0) << n << " atoms";
        if (n == 999) {
            EXPECT_EQ(zbtest_last_error(), 174);
            EXPECT_EQ(s.text(), "");
        }
    }
}

}  // namespace
