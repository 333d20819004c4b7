// Passing over molfile and SD records without reading them: record and
// line counts, positioning, copies of the passed records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "zb_peerdata.h"
#include "zorbek.h"

namespace {

void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        return true;
    }();
    (void)started;
}

class TempDir {
  public:
    TempDir() {
        char d[] = "/tmp/zbmdlskipXXXXXX";
        dir_ = mkdtemp(d) ? d : "/tmp";
    }
    ~TempDir() {
        for (const std::string &f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string &name, const std::string &text) {
        const std::string p = dir_ + "/" + name;
        std::ofstream out(p, std::ios::binary);
        out << text;
        files_.push_back(p);
        return p;
    }
    std::string path(const std::string &name) {
        files_.push_back(dir_ + "/" + name);
        return dir_ + "/" + name;
    }

  private:
    std::string dir_;
    std::vector<std::string> files_;
};

std::string record(const std::string &name, const std::string &items) {
    return name +
           "\n  prog\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "  1  2  1  0\nM  END\n" +
           items + "$$$$\n";
}

std::string with_ends(const std::string &text, const char *eol) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += eol;
        else
            out += c;
    }
    return out;
}

std::string ens_name(zkit_ens *ens) {
    PropAccess pa;
    ZBinitPac(&pa, nullptr);
    if (!ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP("E_NAME"), 2), &ens->e, 0, nullptr, &pa) ||
        pa.slot < 0)
        return "";
    const char *s = reinterpret_cast<zkit_chemobj *>(ens)->pval[pa.slot].S.s;
    return s ? s : "";
}

int skip_all(zkit_fileinfo *fi) {
    int n = 0;
    while (ZBskipFile(fi, nullptr, 0, nullptr) && n < 100000) n++;
    return n;
}

TEST(MdlSkip, LineEndsGiveTheSameCounts) {
    start();
    const std::string base = record("a", "> <NOTE>\nx\n\n") + record("b", "") + record("c", "> <N>\n1\n\n");
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {{"lf", base}, {"crlf", with_ends(base, "\r\n")}, {"cr", with_ends(base, "\r")}};
    long lc = -1;
    for (const Case &c : cases) {
        TempDir d;
        zkit_fileinfo *fi = ZBopenFile(d.file("x.sdf", c.text).c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        ASSERT_NE(fi, nullptr) << c.name;
        EXPECT_EQ(skip_all(fi), 3) << c.name;
        EXPECT_EQ(fi->status.rc, 4u) << c.name;
        if (lc < 0) lc = fi->status.lc;
        EXPECT_EQ(fi->status.lc, lc) << c.name;
        ZBcloseFile(fi, 1);
    }
}

// Records read from the stream (no mapping of the whole file): the records
// with data items are passed by the byte scan, the others line by line,
// with the counts of the line way and the stream left at the next record.
TEST(MdlSkip, StreamRecordsByteScan) {
    start();
    std::string text;
    for (int i = 1; i <= 6; i++)
        text += record("rec" + std::to_string(i), i % 3 ? "> <V>\n" + std::to_string(i) + "\n\n" : "");
    for (const char *eol : {"\n", "\r\n"}) {
        TempDir d;
        const std::string path = d.file("s.sdf", with_ends(text, eol));
        zkit_fileinfo *mapped = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        zkit_fileinfo *stream = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        ASSERT_TRUE(mapped && stream);
        ZBunmapFile(stream, 1);
        ASSERT_EQ(stream->mapaddr, nullptr);
        for (int k = 0; k < 4; k++) {
            ASSERT_EQ(ZBskipFile(mapped, nullptr, 1, nullptr), 1) << k;
            ASSERT_EQ(ZBskipFile(stream, nullptr, 1, nullptr), 1) << k;
            EXPECT_EQ(stream->status.rc, mapped->status.rc) << k;
            EXPECT_EQ(stream->status.lc, mapped->status.lc) << k;
            EXPECT_EQ(stream->status.eor, EOR_ENS) << k;
        }
        zkit_ens *ens = nullptr;
        ASSERT_TRUE(ZBnextRecord(stream, nullptr, nullptr, nullptr, &ens));
        EXPECT_EQ(ens_name(ens), "rec5");
        ZBdestroyEns(ens, nullptr);
        EXPECT_EQ(skip_all(stream), 1);
        ZBcloseFile(mapped, 1);
        ZBcloseFile(stream, 1);
    }
}

// A record whose end the register knows is copied as its bytes: the copy
// holds the record exactly as the file has it.
TEST(MdlSkip, RegisteredRecordCopiedRaw) {
    start();
    std::string text;
    for (int i = 1; i <= 4; i++) text += record("rec" + std::to_string(i), "> <V>\n" + std::to_string(i) + "\n\n");
    TempDir d;
    const std::string path = d.file("r.sdf", text), out = d.path("copy.sdf");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(skip_all(fi), 4);  // every record end in the register
    ZBunmapFile(fi, 1);
    ASSERT_TRUE(ZBpositionFile(fi, 2, nullptr));
    ASSERT_EQ(fi->mapaddr, nullptr);
    zkit_fileinfo *to = ZBopenFile(out.c_str(), "w", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(to, nullptr);
    const long lc = fi->status.lc;
    ASSERT_EQ(ZBskipFile(fi, nullptr, 1, to), 1);
    ASSERT_EQ(ZBskipFile(fi, nullptr, 1, to), 1);
    EXPECT_EQ(fi->status.rc, 4u);
    EXPECT_EQ(fi->status.lc - lc, 2 * 12);
    ZBcloseFile(to, 1);
    std::ifstream in(out, std::ios::binary);
    const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string one = record("rec2", "> <V>\n2\n\n") + record("rec3", "> <V>\n3\n\n");
    EXPECT_EQ(copied, one);
    zkit_ens *ens = nullptr;
    ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens));
    EXPECT_EQ(ens_name(ens), "rec4");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
}

TEST(MdlSkip, PositionThenRead) {
    start();
    std::string text;
    for (int i = 1; i <= 6; i++) text += record("rec" + std::to_string(i), i % 2 ? "> <V>\n" + std::to_string(i) + "\n\n" : "");
    TempDir d;
    zkit_fileinfo *fi = ZBopenFile(d.file("p.sdf", text).c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    for (int k : {4, 2, 6, 1}) {
        ASSERT_TRUE(ZBpositionFile(fi, static_cast<unsigned long>(k), nullptr)) << k;
        zkit_ens *ens = nullptr;
        ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) << k;
        EXPECT_EQ(ens_name(ens), "rec" + std::to_string(k));
        ZBdestroyEns(ens, nullptr);
    }
    ZBcloseFile(fi, 1);
}

TEST(MdlSkip, RevisionLineEndsAnInterruptedRecord) {
    start();
    const std::string text = "$MDL  REV  1\nhalf\n  prog\n\n$MDL  REV  1\n" + record("next", "");
    TempDir d;
    zkit_fileinfo *fi = ZBopenFile(d.file("r.sdf", text).c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    int len = 0;
    ASSERT_NE(ZBgetFileLine(&len, fi), nullptr);  // the record is interrupted
    ASSERT_NE(ZBgetFileLine(&len, fi), nullptr);
    EXPECT_EQ(ZBskipMolfile(fi, nullptr, 1, nullptr), 1);
    char *l = ZBgetFileLine(&len, fi);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::string(l).substr(0, 9), "$MDL  REV");
    ZBcloseFile(fi, 1);
}

TEST(MdlSkip, CopiesWithoutTerminators) {
    start();
    const std::string text = record("a", "> <NOTE>\nx\n\n") + record("b", "");
    TempDir d;
    zkit_fileinfo *fi = ZBopenFile(d.file("c.sdf", text).c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    const std::string out = d.path("out.sdf");
    zkit_fileinfo *to = ZBopenFile(out.c_str(), "w", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(to, nullptr);
    to->writehint.write_end = WRITE_NO_END;
    EXPECT_EQ(ZBskipFile(fi, nullptr, 1, to), 1);
    EXPECT_EQ(ZBskipFile(fi, nullptr, 1, to), 1);
    ZBcloseFile(to, 1);
    ZBcloseFile(fi, 1);
    std::ifstream in(out, std::ios::binary);
    const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected = text;
    for (size_t p; (p = expected.find("$$$$\n")) != std::string::npos;) expected.erase(p, 5);
    EXPECT_EQ(copied, expected);
}

TEST(MdlSkip, UnreadableCountsAreReported) {
    start();
    const std::string text = "bad\n  prog\n\n  x  1  0  0  0  0  0  0  0  0999\nM  END\n$$$$\n";
    TempDir d;
    zkit_fileinfo *fi = ZBopenFile(d.file("u.sdf", text).c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    ZBresetError(-1);
    fi->status.eor = EOR_ENS;
    EXPECT_EQ(ZBskipMolfile(fi, nullptr, 1, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 29);
    EXPECT_EQ(fi->status.error, 1);
    ZBcloseFile(fi, 1);
}

TEST(MdlSkip, PeerSetCounts) {
    start();
    ZB_PEER_DATA_OR_SKIP(path, "rdkit/Code/GraphMol/FileParsers/test_data/zinc.leads.500.q.sdf");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(skip_all(fi), 500);
    ASSERT_TRUE(ZBpositionFile(fi, 250, nullptr));
    zkit_ens *ens = nullptr;
    ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens));
    EXPECT_FALSE(ens_name(ens).empty());
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
}

}  // namespace

namespace {

TEST(MdlSkip, PeerFilesRecordCounts) {
    start();
    ZB_PEER_DATA_OR_SKIP(root, "README.md");
    (void)root;
    // Files whose records all read (no error row) are counted by skipping.
    std::ifstream table(std::string(ZB_SOURCE_DIR) + "/tests/data/peer-mdl.tsv");
    std::string line;
    std::vector<std::pair<std::string, long>> counts;
    std::vector<std::string> broken;
    while (std::getline(table, line)) {
        std::istringstream s(line);
        std::string file, kind;
        long count = 0;
        if (!(s >> file >> count >> kind)) continue;
        if (kind == "records") counts.emplace_back(file, count);
        if (kind == "error" || kind == "end") broken.push_back(file);
    }
    int files = 0;
    for (const auto &fc : counts) {
        const std::string &file = fc.first;
        const long count = fc.second;
        if (std::find(broken.begin(), broken.end(), file) != broken.end()) continue;
        const std::string path = peer_data_path(file);
        if (path.empty()) continue;
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        if (!fi) continue;
        if (fi->fmt == FILE_MOLFILE) {
            EXPECT_EQ(skip_all(fi), count) << file;
            files++;
        }
        ZBcloseFile(fi, 1);
    }
    EXPECT_GT(files, 0);
}

}  // namespace

namespace {

std::string ctab() {
    return "\n  prog\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "  1  2  1  0\nM  END\n";
}

std::string rxn() {
    return "$RXN\n\n  prog\n\n  2  1\n$MOL\n" + ctab() + "$MOL\n" + ctab() + "$MOL\n" + ctab();
}

TEST(MdlSkip, ReactionSidesByScope) {
    start();
    struct Case {
        int scope, records;
    } cases[] = {{READ_ENS, 2}, {READ_REACTION, 1}};
    for (const Case &c : cases) {
        TempDir d;
        zkit_fileinfo *fi = ZBopenFile(d.file("r.rxn", rxn()).c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->readhint.readscope = c.scope;
        int n = 0;
        while (ZBskipRXNFile(fi, nullptr, 0, nullptr) && n < 10) n++;
        EXPECT_EQ(n, c.records) << c.scope;
        ZBcloseFile(fi, 1);
    }
}

TEST(MdlSkip, RdFileRecords) {
    start();
    const std::string rd = "$RDFILE 1\n$DATM 01/01/24 10:00\n$RFMT $RIREG 1\n" + rxn() +
                           "$DTYPE NAME\n$DATUM first\n$RFMT $RIREG 2\n" + rxn() + "$DTYPE NAME\n$DATUM second\n";
    TempDir d;
    zkit_fileinfo *fi = ZBopenFile(d.file("r.rdf", rd).c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->readhint.readscope = READ_REACTION;
    int n = 0;
    while (ZBskipRDFile(fi, nullptr, 0, nullptr) && n < 10) n++;
    EXPECT_EQ(n, 2);  // the file header belongs to the first reaction's record
    ZBcloseFile(fi, 1);
}

}  // namespace
