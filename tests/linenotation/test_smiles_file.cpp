// SMILES files through the file layer: detection, reading with names,
// tags, "#E" and "#F" lines, the end mark, joined lines, levels and
// reaction lines, syntax errors, and writing with names, levels and one
// line per molecule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zb_propslots.h"

using zbfix::TempDir;

namespace {

// Copies of the values the tests compare, so the ensemble can be destroyed as soon as it has been
// read. The defaults -1 and -999 cannot be mistaken for an atom count or for the levels 0 and 2
// used in these tests.
struct Record {
    std::string smiles, name;
    long atoms = -1, level = -999;
};

// Every record of a file opened for reading (at most 50).
std::vector<Record> read_all(zkit_fileinfo *fi) {
    std::vector<Record> out;
    // A failed read uses up a round too, so a reader that reports errors without moving on still
    // stops after 50 calls.
    for (int i = 0; i < 50; i++) {
        zkit_ens *ens = nullptr;
        if (!ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) {
            // A zero return has two meanings: without an error flag the input is finished, with
            // one only this record was bad. Bad records are skipped, so the result holds the good
            // ones and may be shorter than the file's record count.
            if (!fi->status.error) break;
            continue;
        }
        Record r;
        r.smiles = zbfix::text(ens, "E_SMILES");
        r.name = zbfix::text(ens, "E_NAME");
        r.atoms = zbfix::atoms(ens);
        r.level = zbfix::integer(ens, "E_LEVEL");
        out.push_back(r);
        ZBdestroyEns(ens, nullptr);
    }
    return out;
}

// Writes the content to a file in the caller's directory and opens it for reading. The result can
// be null, so callers test it first. The caller closes the file and keeps the directory alive
// until then.
zkit_fileinfo *open_text(const TempDir &dir, const std::string &name, const std::string &content,
                         int options = 0) {
    const std::string path = dir.file(name);
    zbfix::write_file(path, content);
    return ZBopenFile(path.c_str(), "r", nullptr, options, nullptr);
}

TEST(SmilesFile, DetectionByContent) {
    struct Case {
        const char *content;
        bool smiles;
        // READ_REACTION demands that scope, -2 demands any other scope, and -1 leaves the scope
        // unchecked.
        int scope;
    };
    // Reaction scope needs more than one reaction line: the fourth case mixes a molecule with a
    // reaction and must not get it. In the last case the plain text comes after the "--" end mark,
    // so it must not spoil detection, although the same words alone are refused in the second
    // case.
    const Case cases[] = {
        {"CCO ethanol\nc1ccccc1 benzene\n", true, -1},
        {"hello world\nthis is text\n", false, -1},
        {"CC>>CC\nC=C.O>>CCO\n", true, READ_REACTION},
        {"CCO ethanol\nCC>>CC\n", true, -2},
        {"# a comment\n\nCCO\n--\nhello world\n", true, -1},
    };
    TempDir dir;
    for (const Case &c : cases) {
        // The neutral .txt suffix leaves the content to decide the format; the other tests use
        // .smi.
        zkit_fileinfo *fi = open_text(dir, "data.txt", c.content);
        if (!c.smiles) {
            // Either no module claims the file, or a module other than SMILES.
            if (fi) {
                EXPECT_NE(fi->fmt, FILE_SMILES) << c.content;
            }
            ZBcloseFile(fi, 0);
            continue;
        }
        ASSERT_NE(fi, nullptr) << c.content;
        EXPECT_EQ(fi->fmt, FILE_SMILES) << c.content;
        if (c.scope == READ_REACTION) {
            EXPECT_EQ(fi->readhint.readscope, READ_REACTION) << c.content;
        }
        if (c.scope == -2) {
            EXPECT_NE(fi->readhint.readscope, READ_REACTION) << c.content;
        }
        ZBcloseFile(fi, 0);
    }
}

TEST(SmilesFile, RecordsNamesTagsAndEnd) {
    struct Case {
        const char *content;
        std::vector<std::pair<std::string, std::string>> records;  // smiles, name
    };
    // A "#E" line serves the next record only: CCO becomes "test" while CCN stays unnamed. A name
    // on the line itself wins over it, so "own" replaces "test". Blank lines yield no record, and
    // an unknown tag is dropped without becoming part of the name.
    const Case cases[] = {
        {"CCO ethanol\nc1ccccc1 benzene\n", {{"CCO", "ethanol"}, {"c1ccccc1", "benzene"}}},
        {"#E_NAME test\nCCO\nCCN\n", {{"CCO", "test"}, {"CCN", ""}}},
        {"#E NAME test\nCCO own\n", {{"CCO", "own"}}},
        {"CCO a\n--\nCCN b\n", {{"CCO", "a"}}},
        {"CC(C)CC\nO\n", {{"CC(C)CC", ""}, {"O", ""}}},
        {"\n   \nCCO x\n\n", {{"CCO", "x"}}},
        {"CCO ethanol <E_NO_SUCH_TAG>12\n", {{"CCO", "ethanol"}}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        zkit_fileinfo *fi = open_text(dir, "data.smi", c.content);
        ASSERT_NE(fi, nullptr) << c.content;
        const std::vector<Record> got = read_all(fi);
        ASSERT_EQ(got.size(), c.records.size()) << c.content;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].smiles, c.records[i].first) << c.content;
            EXPECT_EQ(got[i].name, c.records[i].second) << c.content;
            EXPECT_GT(got[i].atoms, 0) << c.content;
        }
        // Holds for the "--" case as well, where the end mark stops reading although "CCN b" still
        // follows.
        EXPECT_TRUE(fi->status.eof) << c.content;
        ZBcloseFile(fi, 0);
    }
}

TEST(SmilesFile, TaggedWeightAndLevel) {
    TempDir dir;
    zkit_fileinfo *fi = open_text(dir, "w.smi", "CCO ethanol <E_WEIGHT>46.07\n\t\tCCN amine\n");
    ASSERT_NE(fi, nullptr);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethanol");
    PropValue *w = zbfix::cell(ens, "E_WEIGHT");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->d, 46.07, 1e-3);
    EXPECT_EQ(zbfix::integer(ens, "E_LEVEL"), 0);
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    // The level is the number of leading tabs: two before CCN give 2, none before CCO gave 0.
    EXPECT_EQ(zbfix::integer(ens, "E_LEVEL"), 2);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "amine");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

// File content sets only plain properties of the object's own class.
TEST(SmilesFile, FileContentSetsOnlyPlainOwnClassProperties) {
    // The definitions must exist before the file is read. Otherwise the tags would be dropped as
    // unknown, and the checks for absent values would pass without testing the data types.
    zbtest_init_propdb();
    zbtest_def("E_TESTFILEPATH", P_ENS, P_DISKFILE);
    zbtest_def("E_TESTBLOB", P_ENS, P_BLOB);
    zbtest_def("E_TESTURL", P_ENS, P_URL);
    zbtest_def("E_TESTNOTE", P_ENS, P_STRING);
    zbtest_def("A_TESTATOMNOTE", P_ATOM, P_STRING);
    TempDir dir;
    zkit_fileinfo *fi = open_text(dir, "p.smi",
                                  "#E_TESTFILEPATH /etc/passwd\n#E_TESTURL http://127.0.0.1/x\n"
                                  "CCO x <E_TESTBLOB>abc<E_TESTNOTE>kept<A_TESTATOMNOTE>no\n");
    ASSERT_NE(fi, nullptr);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "x");
    // This tag stands right after the refused E_TESTBLOB, so a refused tag must not end the
    // parsing of the rest of the line.
    EXPECT_EQ(zbfix::text(ens, "E_TESTNOTE"), "kept");
    EXPECT_FALSE(zbfix::has(ens, "E_TESTFILEPATH"));
    EXPECT_FALSE(zbfix::has(ens, "E_TESTURL"));
    EXPECT_FALSE(zbfix::has(ens, "E_TESTBLOB"));
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(SmilesFile, JoinedLinesAndSyntaxErrors) {
    TempDir dir;
    // "CC(C" does not pass alone and is joined with "C)O".
    {
        zkit_fileinfo *fi = open_text(dir, "j.smi", "CCO\nCC(C\nC)O joined\nCCN\n");
        ASSERT_NE(fi, nullptr);
        const std::vector<Record> got = read_all(fi);
        // Four lines give three records, because "CC(C" and "C)O" become CC(CC)O and the name
        // comes from the second half.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].smiles, "CC(CC)O");
        EXPECT_EQ(got[1].name, "joined");
        EXPECT_EQ(got[2].smiles, "CCN");
        ZBcloseFile(fi, 0);
    }
    // A broken line is reported with its line and record number; the next
    // call reads the following record.
    {
        zkit_fileinfo *fi =
            open_text(dir, "e.smi", "CCO\nCCN\nCCC\nCCCC\nCCCCC\nC(C x\nCCC last\n");
        ASSERT_NE(fi, nullptr);
        zkit_ens *ens = nullptr;
        for (int i = 0; i < 5; i++) ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        // Clears earlier errors, so that the code and message read below come from the failing
        // read.
        ZBresetError(-1);
        EXPECT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 0);
        EXPECT_EQ(fi->status.error, 1);
        char msg[256];
        EXPECT_EQ(zbtest_last_error(msg, sizeof msg), 42);
        EXPECT_NE(std::string(msg).find("line 6 record 6"), std::string::npos) << msg;
        // The line after the broken one must survive as a record of its own and not be swallowed
        // by a join.
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        EXPECT_EQ(zbfix::text(ens, "E_SMILES"), "CCC");
        EXPECT_EQ(zbfix::text(ens, "E_NAME"), "last");
        // One register entry per record: seven records, eight starts.
        EXPECT_EQ(fi->status.rc, 8u);
        // The broken line keeps its number: five good records, the failed one and the last make
        // seven, and the eighth start is where the next record would begin.
        EXPECT_EQ(fi->npositions_known, 8u);
        ZBdestroyEns(ens, nullptr);
        ZBcloseFile(fi, 0);
    }
}

TEST(SmilesFile, ReactionLinesInReactionScope) {
    TempDir dir;
    zkit_fileinfo *fi = open_text(dir, "r.smi", "CC>>CC\nC=C.O>>CCO hydration\n");
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(fi->readhint.readscope, READ_REACTION);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    ASSERT_NE(ens->x, nullptr);
    // The reader hands back an ensemble even in reaction scope; the reaction is reached through
    // its x link.
    auto *rx = reinterpret_cast<zkit_reaction *>(ens->x->father);
    EXPECT_EQ(rx->nens, 2u);
    EXPECT_EQ(zbfix::text(rx, "X_SMILES"), "CC>>CC");
    EXPECT_EQ(fi->status.eor, EOR_REACTION);
    // Destroys the reaction in place of the single ensemble. The pointer in ens is stale
    // afterwards, hence the reset before the next read.
    ZBdestroyReaction(rx, nullptr);
    ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    rx = reinterpret_cast<zkit_reaction *>(ens->x->father);
    EXPECT_EQ(zbfix::text(rx, "X_NAME"), "hydration");
    // The dot does not split a side: C=C.O is one ensemble and CCO the other, so the count is
    // again 2.
    EXPECT_EQ(rx->nens, 2u);
    ZBdestroyReaction(rx, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(SmilesFile, FilePropertyLinesOnTheFileObject) {
    zbtest_init_propdb();
    zbtest_def("F_TESTCOMMENT", P_MOLFILE, P_STRING);
    TempDir dir;
    const std::string path = dir.file("f.smi");
    zbfix::write_file(path, "#F_TESTCOMMENT made by hand\nCCO\nCCN\n");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0x1, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(fi->mfp, nullptr);
    // The value is there before any record has been read, and the "#F" line does not count as a
    // record below.
    EXPECT_EQ(zbfix::text(fi->mfp, "F_TESTCOMMENT"), "made by hand");
    EXPECT_EQ(read_all(fi).size(), 2u);
    ZBcloseFile(fi, 0);
}

// Writes the given smiles and name pairs with one set of flags and returns the file's text.
// Failures come back as marker strings, which then show up in the caller's comparison. An empty
// name or a level of 0 leaves that property unset.
std::string written(int wflags, const std::vector<std::pair<std::string, std::string>> &mols,
                    int level = 0, long *records = nullptr) {
    TempDir dir;
    const std::string path = dir.file("out.smi");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
    if (!fi) return "<open failed>";
    fi->writehint.wflags = static_cast<uint32_t>(wflags);
    for (const auto &m : mols) {
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, m.first.c_str(), 0x28, nullptr, nullptr, nullptr);
        if (!ens) return "<decode failed>";
        if (!m.second.empty()) {
            PropValue v = pv_null;
            // The value borrows the text of m.second, which outlives the call; the cast only
            // satisfies the field's type.
            v.S.s = const_cast<char *>(m.second.c_str());
            v.S.len = static_cast<uint32_t>(m.second.size());
            ZBensProp(ZBPROP("E_NAME"), ens, &v, 1, nullptr, nullptr);
        }
        if (level) {
            PropValue v = pv_null;
            v.l = level;
            ZBensProp(ZBPROP("E_LEVEL"), ens, &v, 1, nullptr, nullptr);
        }
        EXPECT_EQ(ZBwriteRecord(fi, ens, nullptr), 1);
        ZBdestroyEns(ens, nullptr);
    }
    // The record counter starts at 1 and points to the next record, so two written lines leave it
    // at 3. It has to be read before the file is closed.
    if (records) *records = static_cast<long>(fi->status.rc) - 1;
    ZBcloseFile(fi, 1);
    // Read after closing, so that all output is in the file, and before the temporary directory
    // goes out of scope.
    return zbfix::read_file(path);
}

TEST(SmilesFile, Writing) {
    EXPECT_EQ(written(0x8, {{"CCO", "ethanol"}}), "CCO\tethanol\n");
    EXPECT_EQ(written(0x0, {{"CCO", "ethanol"}}), "CCO\n");
    long records = 0;
    // A single write call yields two records here, since flag 0x40 puts each molecule of the
    // ensemble on its own line.
    EXPECT_EQ(written(0x40, {{"CCO.[Na+]", ""}}, 0, &records), "CCO\n[Na+]\n");
    EXPECT_EQ(records, 2);
    EXPECT_EQ(written(0x0, {{"CCO", ""}}, 2), "\t\tCCO\n");
}

TEST(SmilesFile, WriteRestoresTheParametersOfTheSmilesProperty) {
    char **params = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ASSERT_NE(params, nullptr);
    // Takes a copy of the text, because a pointer kept across the write would show any change on
    // both sides of the comparison. A null field counts as empty.
    const std::string before = *params ? *params : "";
    written(0x4, {{"c1ccccc1", ""}});
    const std::string after = *params ? *params : "";
    EXPECT_EQ(after, before);
}

}  // namespace
