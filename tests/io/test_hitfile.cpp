// Hit lists: checking, reading the records their locators point to, and
// writing the locators of structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zorbek.h"

namespace {

zkit_fileinfo *raw(const std::string &path) {
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    fi->fp = std::fopen(path.c_str(), "rb");
    fi->flags |= FI_READ | FI_SEEKABLE;
    return fi;
}

TEST(HitList, Check) {
    zbfix::TempDir d;
    struct Case {
        const char *text;
        int ok;
    } cases[] = {
        {"file:/d/x.smi 12\nfile:/d/y.smi 3\n", 1},
        {"# hits\n\nfile:/d/x.smi\n", 1},
        {"file:/d/x.smi 12\nfile:/d/x.smi twelve\n", 0},
        {"# only\n# comments\n", 0},
        {"CCO ethanol\n", 0},
        {"file:/a 1\nfile:/b 2\nfile:/c 3\nfile:/d 4\nfile:/e 5\nnot a locator\n", 1},
    };
    for (const Case &c : cases) {
        zbfix::write_file(d.file("h.txt"), c.text);
        zkit_fileinfo *fi = raw(d.file("h.txt"));
        EXPECT_EQ(ZBcheckHitFile(fi), c.ok) << c.text;
        ZBcloseFile(fi, 0);
    }
}

TEST(HitList, ReadsTheRecordsPointedTo) {
    zbfix::TempDir d;
    const std::string smi = d.file("x.smi");
    zbfix::write_file(smi, "CCO ethanol\nCC ethane\nC methane\n");
    zbfix::write_file(d.file("h.hit"), "# hits\nfile:" + smi + "\nfile:" + smi + " 3\nfile:" + smi +
                                           " 2\n");
    zkit_fileinfo *fi = ZBopenFile(d.file("h.hit").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, FILE_HIT);
    std::vector<std::string> names;
    for (int i = 0; i < 5; i++) {
        zkit_ens *ens = nullptr;
        if (!ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) break;
        names.push_back(zbfix::text(ens, "E_NAME"));
        ZBdestroyEns(ens, nullptr);
    }
    ZBcloseFile(fi, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"ethanol", "methane", "ethane"}));
}

TEST(HitList, WritesLocatorsWithOneHeader) {
    zbfix::TempDir d;
    const std::string smi = d.file("y.smi");
    zbfix::write_file(smi, "CCO ethanol\nCC ethane\n");
    zkit_fileinfo *in = ZBopenFile(smi.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(in, nullptr);
    zkit_ens *a = nullptr, *b = nullptr;
    ASSERT_EQ(ZBnextRecord(in, nullptr, nullptr, nullptr, &a), 1);
    ASSERT_EQ(ZBnextRecord(in, nullptr, nullptr, nullptr, &b), 1);
    ZBcloseFile(in, 1);
    zkit_ens *plain = ZBdecodeEnsFromString(nullptr, "CCN", -1, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    const std::string out = d.file("o.hit");
    zkit_fileinfo *fo = ZBopenFile(out.c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fo, nullptr);
    ASSERT_EQ(fo->fmt, FILE_HIT);
    EXPECT_EQ(ZBwriteHitFile(fo, plain, nullptr), 0);
    EXPECT_EQ(ZBwriteHitFile(fo, b, nullptr), 1);
    EXPECT_EQ(ZBwriteHitFile(fo, a, nullptr), 1);
    ZBcloseFile(fo, 1);
    const std::string text = zbfix::read_file(out);
    ASSERT_EQ(text.compare(0, 26, "# ZORBEK database hitlist "), 0) << text;
    EXPECT_EQ(text.find("# ZORBEK", 1), std::string::npos) << text;
    const size_t nl = text.find('\n');
    EXPECT_EQ(text.substr(nl + 1), "file:" + smi + " 2\nfile:" + smi + " 1\n");
    ZBdestroyEns(a, nullptr);
    ZBdestroyEns(b, nullptr);
    ZBdestroyEns(plain, nullptr);
}

std::vector<int> g_codes;

int record_code(ErrorFuncP ef) {
    // (the record's code is set after the function ran: the table row says it)
    const ErrorInfo *info = ef->errorinfo;
    g_codes.push_back(info && info->etable ? info->etable->code : 0);
    return 0;
}

TEST(HitList, NestingIsBounded) {
    zbfix::TempDir d;
    const std::string smi = d.file("x.smi");
    zbfix::write_file(smi, "CCO ethanol\nCC ethane\n");
    // A chain of n hit lists c<n>.hit -> ... -> c1.hit -> x.smi.
    auto chain = [&](int n) {
        std::string to = smi;
        for (int i = 1; i <= n; i++) {
            const std::string h = d.file("c" + std::to_string(i) + ".hit");
            zbfix::write_file(h, "file:" + to + "\n");
            to = h;
        }
        return to;
    };
    zbfix::write_file(d.file("self.hit"), "file:" + d.file("self.hit") + "\n");
    zbfix::write_file(d.file("a.hit"), "file:" + d.file("b.hit") + "\n");
    zbfix::write_file(d.file("b.hit"), "file:" + d.file("a.hit") + " 1\n");
    zbfix::write_file(d.file("inner.hit"), "# inner\nfile:" + smi + " 1\n\nfile:" + smi + " 2\n");
    struct Case {
        std::string first;  // the locator of the top hit list's first line
        const char *name;   // what it reads ("" when it fails)
    } cases[] = {
        {d.file("self.hit"), ""},
        {d.file("a.hit"), ""},
        {d.file("b.hit") + " 1", ""},
        {chain(1), "ethanol"},
        {d.file("inner.hit") + " 2", "ethane"},
        {chain(7), "ethanol"},
        {chain(8), ""},
        {chain(9), ""},
        {chain(40), ""},
    };
    zkit_errfunc ef{record_code, nullptr, 0, nullptr, nullptr};
    for (const Case &c : cases) {
        const std::string top = d.file("top.hit");
        zbfix::write_file(top, "file:" + c.first + "\nfile:" + smi + " 2\n");
        zkit_fileinfo *fi = ZBopenFile(top.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr) << c.first;
        ASSERT_EQ(fi->fmt, FILE_HIT);
        g_codes.clear();
        zkit_ens *ens = nullptr;
        const int r = ZBnextRecord(fi, nullptr, nullptr, &ef, &ens);
        if (*c.name) {
            ASSERT_EQ(r, 1) << c.first;
            EXPECT_EQ(zbfix::text(ens, "E_NAME"), c.name) << c.first;
            EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), 175), 0) << c.first;
        } else {
            EXPECT_EQ(r, 0) << c.first;
            EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), 175), 1) << c.first;
        }
        if (ens) ZBdestroyEns(ens, nullptr);
        // The next locator reads as usual.
        ens = nullptr;
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1) << c.first;
        EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethane") << c.first;
        ZBdestroyEns(ens, nullptr);
        ZBcloseFile(fi, 1);
    }
}

// Locators of two files in any order (forward with gaps, repeated, back,
// without a number, past the end): each reads the record it names, also
// after the list is rewound.
TEST(HitList, LocatorsInAnyOrderReadTheirRecords) {
    zbfix::TempDir d;
    const std::string a = d.file("a.smi"), b = d.file("b.smi");
    std::string text;
    for (int i = 1; i <= 40; i++)
        text += std::string(static_cast<size_t>(i % 5 + 1), 'C') + " a" + std::to_string(i) + "\n";
    zbfix::write_file(a, text);
    zbfix::write_file(b, "CO b1\nCCO b2\nCCCO b3\n");
    const struct {
        std::string locator, name;  // "-": no record
    } hits[] = {
        {a + " 1", "a1"}, {a + " 2", "a2"},  {a + " 2", "a2"}, {a + " 5", "a5"},   {a + " 40", "a40"},
        {a + " 3", "a3"}, {a, "a1"},         {b + " 2", "b2"}, {a + " 4", "a4"},   {b + " 3", "b3"},
        {a + " 41", "-"}, {a + " 6", "a6"},  {a + " 7", "a7"}, {b + " 1", "b1"},   {a + " 8", "a8"},
    };
    std::string list = "# hits\n";
    std::vector<std::string> expect;
    for (const auto &h : hits) {
        list += "file:" + h.locator + "\n";
        expect.push_back(h.name);
    }
    zbfix::write_file(d.file("h.hit"), list);
    zkit_fileinfo *fi = ZBopenFile(d.file("h.hit").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(fi->fmt, FILE_HIT);
    for (int pass = 0; pass < 2; pass++) {
        std::vector<std::string> names;
        for (size_t i = 0; i < expect.size(); i++) {
            zkit_ens *ens = nullptr;
            const int r = ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens);
            names.push_back(r ? zbfix::text(ens, "E_NAME") : "-");
            if (ens) ZBdestroyEns(ens, nullptr);
        }
        EXPECT_EQ(names, expect) << pass;
        ASSERT_EQ(ZBrewindFile(fi, 0, nullptr), 1);
    }
    ZBcloseFile(fi, 1);
}

// A locator of the top list that leads nowhere fails its own read only: the
// records of the locators after it are all read, each once, in order.
TEST(HitList, UnreadableLocatorLosesNoOtherRecord) {
    zbfix::TempDir d;
    const std::string smi = d.file("x.smi");
    zbfix::write_file(smi, "CCO ethanol\nCC ethane\nC methane\n");
    struct Case {
        std::string bad;  // the locator of the second line
    } cases[] = {
        {"file:" + d.file("missing.smi")},
        {"file:" + d.file("missing.smi") + " 2"},
        {"file:" + smi + " 9"},
        {"file:" + d.file("nowhere") + "/x.smi"},
    };
    for (const Case &c : cases) {
        const std::string top = d.file("top.hit");
        zbfix::write_file(top, "file:" + smi + " 1\n" + c.bad + "\nfile:" + smi + " 2\nfile:" + smi +
                                   " 3\n");
        zkit_fileinfo *fi = ZBopenFile(top.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr) << c.bad;
        std::vector<std::string> names;
        std::vector<long> counts;
        for (int i = 0; i < 6; i++) {
            zkit_ens *ens = nullptr;
            const int r = ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens);
            counts.push_back(static_cast<long>(fi->status.rc));
            if (r) names.push_back(zbfix::text(ens, "E_NAME"));
            else names.push_back("-");
            if (ens) ZBdestroyEns(ens, nullptr);
            if (!r && fi->status.eof) break;
        }
        ZBcloseFile(fi, 1);
        ASSERT_GE(names.size(), 4u) << c.bad;
        names.resize(4);
        counts.resize(4);
        EXPECT_EQ(names, (std::vector<std::string>{"ethanol", "-", "ethane", "methane"})) << c.bad;
        // (the count starts at 1 and rises once per locator)
        EXPECT_EQ(counts, (std::vector<long>{2, 3, 4, 5})) << c.bad;
    }
}

TEST(HitList, NetworkLocatorsNeedNetworkAccess) {
    zbfix::TempDir d;
    zbfix::write_file(d.file("n.hit"), "http://127.0.0.1:1/x.smi 1\n");
    const int saved = globcontrol.netaccess;
    globcontrol.netaccess = 0;
    zkit_fileinfo *fi = ZBopenFile(d.file("n.hit").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    zkit_ens *ens = nullptr;
    EXPECT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 0);
    EXPECT_EQ(ens, nullptr);
    ZBcloseFile(fi, 1);
    globcontrol.netaccess = saved;
}

}  // namespace
