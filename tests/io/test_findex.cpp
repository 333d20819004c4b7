// Index files (writing, recognition, reading a data file through one) and
// the shared record output functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zb_propslots.h"

using zbfix::TempDir;

namespace {

// Tests index files and the functions that write records and lines. An index names a data file and
// a record number on its first line and has just record numbers on the lines after it; reading it
// yields those records of the data file in the listed order. The helpers build a SMILES file with
// records named r1, r2 and so on, and an index made by writing picked records to an index output.
// The output tests then cover line ends, the size limit of output in memory, failing devices,
// copies of whole files and format capabilities.
std::string smiles_lines(int n) {
    std::string s;
    // Records 1 to 4 have 2, 3, 4 and 1 carbons, so "CC r1" is followed by "CCC r2". The uneven
    // line lengths keep record positions from being a multiple of one length.
    for (int i = 1; i <= n; i++) s += std::string(static_cast<size_t>(1 + i % 4), 'C') + " r" + std::to_string(i) + "\n";
    return s;
}

// Reads records 1..n of a SMILES file and writes an index line for each
// listed one.
void write_index(const std::string &data, const std::string &index, const char *mode,
                 const std::vector<int> &pick) {
    zkit_fileinfo *in = ZBopenFile(data.c_str(), "r", nullptr, 0, nullptr);
    zkit_fileinfo *out = ZBopenFile(index.c_str(), mode, nullptr, 0, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    // No format is passed to the opener, so it has to settle on the index format by itself.
    ASSERT_EQ(out->fmt, FILE_INDEX);
    zkit_ens *ens = nullptr;
    // rec follows the reader's position, starting at 1. One ensemble is handed back in on each
    // pass and destroyed once after the loop.
    for (int rec = 1; ZBnextRecord(in, nullptr, nullptr, nullptr, &ens); rec++)
        for (int p : pick) {
            if (p == rec) {
                EXPECT_EQ(ZBwriteRecord(out, ens, nullptr), 1);
            }
        }
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(out, 1);
    ZBcloseFile(in, 0);
}

TEST(IndexFiles, WritingNewAndAppended) {
    TempDir dir;
    const std::string data = dir.file("lib.smi"), index = dir.file("sel.idx");
    zbfix::write_file(data, smiles_lines(6));
    write_index(data, index, "w", {2, 5});
    EXPECT_EQ(zbfix::read_file(index), "2 " + data + "\n5\n");
    // Appending goes on from the first line already in the file, so the data file's name is not
    // written again. Record 3 lands after 5: the lines keep the order of writing.
    write_index(data, index, "a", {3});
    EXPECT_EQ(zbfix::read_file(index), "2 " + data + "\n5\n3\n");
}

TEST(IndexFiles, MountPrefixAndUnknownName) {
    zkit_fileinfo *out = ZBnewFileInfo(0, nullptr);
    ASSERT_NE(out, nullptr);
    // No opener ran for this record, so the write flag is set by hand. Without a file the output
    // gathers in memory and is fetched below as the record image.
    out->flags |= FI_WRITE;
    ASSERT_EQ(ZBsetFileFormat(out, FILE_INDEX, nullptr), 1);
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0x28, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_FILE"), 0);
    ASSERT_NE(ps, nullptr);
    PropValue cell = pv_null;
    // An ensemble decoded from a string has no file of origin, so E_FILE is attached by hand:
    // first an empty compound value, then its name and record number through the access data in
    // pac.
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&cell, ps, 1, nullptr), 1);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBensProp(ZBPROP("E_FILE"), ens, &cell, 0, nullptr, &pac), 1);
    PropValue v = pv_null;
    v.S.s = const_cast<char *>("/tmp_mnt/home/x.sdf");
    // The length of the path without its terminator. In the output the leading "/tmp_mnt" is gone,
    // which leaves "/home/x.sdf".
    v.S.len = 19;
    ASSERT_EQ(ZBreplaceNamedCompoundField(&pac, zbfix::obj(ens), "name", &v, 0), 1);
    // Cleared before it is used again, so nothing of the string remains when it carries the number
    // 12.
    v = pv_null;
    v.l = 12;
    ASSERT_EQ(ZBreplaceNamedCompoundField(&pac, zbfix::obj(ens), "frec", &v, 0), 1);
    ASSERT_EQ(ZBwriteRecord(out, ens, nullptr), 1);
    ASSERT_EQ(ZBwriteRecord(out, ens, nullptr), 1);
    int len = 0;
    const char *img = ZBgetDirectRecordImage(out, &len);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(std::string(img, static_cast<size_t>(len)), "12 /home/x.sdf\n12\n");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(out, 0);
}

TEST(IndexFiles, Recognition) {
    TempDir dir;
    const std::string data = dir.file("lib.smi");
    zbfix::write_file(data, smiles_lines(3));
    // One case qualifies: a number and the name of an existing file. A third field, a name without
    // a file, a comment, a missing path and a name that starts with '|' are each turned down.
    struct Case {
        std::string first;
        int expect;
    };
    const Case cases[] = {
        {"2 " + data, 1},
        {"12 " + data + " 3", 0},
        {"12 name", 0},
        {"# a comment", 0},
        {"2 " + dir.file("missing.smi"), 0},
        {"2 |" + data, 0},
    };
    for (const Case &c : cases) {
        const std::string path = dir.file("check.txt");
        zbfix::write_file(path, c.first + "\n3\n");
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0x2, nullptr);
        ASSERT_NE(fi, nullptr) << c.first;
        EXPECT_EQ(ZBcheckIndexFile(fi), c.expect) << c.first;
        if (c.expect) {
            // The check has already taken the record number from the first line, 2, along with the
            // name of the data file.
            EXPECT_EQ(fi->indexinfo.nreadidx, 2);
            EXPECT_EQ(std::string(fi->indexinfo.reffile), data);
        }
        ZBcloseFile(fi, 0);
    }
    const std::string zero = dir.file("zero.txt");
    zbfix::write_file(zero, "0 " + data + "\n");
    zkit_fileinfo *fi = ZBopenFile(zero.c_str(), "r", nullptr, 0x2, nullptr);
    ASSERT_NE(fi, nullptr);
    // Clears the error state, so the code 7 seen below comes from this check. Records count from
    // 1, which makes 0 an error and not just a mismatch.
    ZBresetError(-1);
    EXPECT_EQ(ZBcheckIndexFile(fi), 0);
    EXPECT_EQ(zbtest_last_error(), 7);
    ZBcloseFile(fi, 0);
}

TEST(IndexFiles, ReadingThroughAnIndex) {
    TempDir dir;
    const std::string data = dir.file("lib.smi"), index = dir.file("sel.idx");
    zbfix::write_file(data, smiles_lines(9));
    zbfix::write_file(index, "7 " + data + "\n2\n# skipped\n5\n");
    zkit_fileinfo *fi = ZBopenFile(index.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    // The record reports the format of the data file, not that of the index it was opened through.
    EXPECT_EQ(fi->fmt, FILE_SMILES);
    std::vector<std::string> names;
    zkit_ens *ens = nullptr;
    while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) names.push_back(zbfix::text(ens, "E_NAME"));
    EXPECT_EQ(names, (std::vector<std::string>{"r7", "r2", "r5"}));
    // The end of the index stops the loop and leaves code 26 behind.
    EXPECT_EQ(zbtest_last_error(), 26);
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(RecordOutput, LineEndsAndMemoryLimit) {
    TempDir dir;
    const std::string path = dir.file("crlf.txt");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0x2, nullptr);
    ASSERT_NE(fi, nullptr);
    // The record owns this text, so the old one is freed and the new one is made with ZBdupString.
    ZBcontextFree(fi->writehint.eolchars, nullptr);
    fi->writehint.eolchars = ZBdupString("\r\n", nullptr);
    // The text holds a bare line feed, a pair and a bare carriage return. Each becomes one "\r\n",
    // and the pair is not doubled. The line count rises by one for the call, not by three.
    EXPECT_EQ(ZBwriteFileLine("a\nb\r\nc\r", fi, 1, nullptr), 1);
    EXPECT_EQ(fi->status.lc, 1);
    ZBcloseFile(fi, 0);
    EXPECT_EQ(zbfix::read_file(path), "a\r\nb\r\nc\r\n");

    zkit_fileinfo *mem = ZBnewFileInfo(0, nullptr);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(ZBwriteFileLine("x\n", mem, 0, nullptr), 1);
    // The first write took 2 bytes, so this one brings the total to exactly 16777215, which is
    // still accepted. The single "z" after it is refused and leaves the length as it was.
    std::string big(16777215 - 2, 'y');
    ZBresetError(-1);
    EXPECT_EQ(ZBwriteFileLine(big.c_str(), mem, 0, nullptr), 1);
    EXPECT_EQ(mem->stringoutlen, 16777215u);
    EXPECT_EQ(ZBwriteFileLine("z", mem, 0, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 1);
    EXPECT_EQ(mem->stringoutlen, 16777215u);
    ZBcloseFile(mem, 0);
}

// A line written with a flush that the device cannot take is not written.
TEST(RecordOutput, AFlushedLineTheDeviceRefusesFails) {
    struct Case {
        int flush;
        int result;
    } cases[] = {{1, 0}, {0, 1}};  // unflushed, it waits in the buffer
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flush);
        // Writes to this Linux device fail for lack of space, but not before the stream is
        // flushed. That is why the unflushed line still counts as written.
        FILE *full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        zkit_fileinfo *fi = ZBopenFile(nullptr, "w", full, 0x8, nullptr);
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(ZBwriteFileLine("a line\n", fi, c.flush, nullptr), c.result);
        EXPECT_EQ(fi->status.lc, c.result);
        ZBcloseFile(fi, 0);
        // The stream was opened by the test and is closed by it; closing the record leaves it
        // open.
        std::fclose(full);
    }
}

TEST(RecordOutput, SingleRecordCopy) {
    TempDir dir;
    const std::string empty = dir.file("empty.ps"), full = dir.file("full.ps");
    zbfix::write_file(empty, "");
    zbfix::write_file(full, "%!PS\nshowpage\n");
    zkit_fileinfo *fi = ZBopenFile(empty.c_str(), "r", nullptr, 0x2, nullptr);
    ASSERT_NE(fi, nullptr);
    ZBresetError(-1);
    EXPECT_EQ(ZBgenericSingleRecordFileFormatCopy(fi, nullptr, 1, nullptr), 0);
    char msg[256];
    EXPECT_EQ(zbtest_last_error(msg, sizeof msg), 26);
    EXPECT_NE(std::string(msg).find("copy function"), std::string::npos) << msg;
    ZBcloseFile(fi, 0);
    fi = ZBopenFile(full.c_str(), "r", nullptr, 0x2, nullptr);
    zkit_fileinfo *out = ZBnewFileInfo(0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(ZBgenericSingleRecordFileFormatCopy(fi, nullptr, 1, out), 1);
    // The whole file counts as one record, so input and output both move from record 1 to 2.
    EXPECT_EQ(fi->status.rc, 2u);
    EXPECT_EQ(out->status.rc, 2u);
    int len = 0;
    const char *img = ZBgetDirectRecordImage(out, &len);
    EXPECT_EQ(std::string(img ? img : "", static_cast<size_t>(len)), "%!PS\nshowpage\n");
    ZBcloseFile(out, 0);
    ZBcloseFile(fi, 0);
}

TEST(RecordOutput, Capabilities) {
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    ASSERT_EQ(ZBsetFileFormat(fi, FILE_SMILES, nullptr), 1);
    // The two masks ask for different sets of capabilities. SMILES has 0x40 and 0x1 together, but
    // neither 0x400 in the first set nor 0x2 in the second.
    EXPECT_EQ(ZBcheckFileCapability(fi, 0x40, 0x1), 1);
    EXPECT_EQ(ZBcheckFileCapability(fi, 0x400, 0), 0);
    EXPECT_EQ(ZBcheckFileCapability(fi, 0, 0x2), 0);
    ZBcloseFile(fi, 0);
}

}  // namespace
