// Structures from files named in text: the decoder's file step and the
// single-record reader, with names from data opened as plain regular files
// only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "zb_filefix.h"
#include "zb_propslots.h"

using zbfix::TempDir;

namespace {

TEST(DecodeFile, FileNamesNeedTheFileFlag) {
    TempDir dir;
    const std::string path = dir.file("one.smi");
    zbfix::write_file(path, "CCO ethanol\nCCN amine\n");
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, path.c_str(), -1, 0x100 | 0x8, nullptr, nullptr,
                                          nullptr);
    ASSERT_NE(ens, nullptr);
    // The first of the two records is read: CCO with its implicit hydrogens is 2 C + 1 O + 6 H = 9
    // atoms. The second line would give 10 atoms and the name "amine".
    EXPECT_EQ(zbfix::atoms(ens), 9);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethanol");
    ZBdestroyEns(ens, nullptr);

    ZBresetError(-1);
    // The same path without 0x100 is taken as structure text, and a path is no structure, so the
    // decoder gives NULL with error 283 although the file exists.
    EXPECT_EQ(ZBdecodeEnsFromString(nullptr, path.c_str(), -1, 0x8, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(zbtest_last_error(), 283);

    // A caller's ensemble is filled.
    zkit_ens *target = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_EQ(ZBdecodeEnsFromString(target, path.c_str(), -1, 0x100, nullptr, nullptr, nullptr),
              target);
    EXPECT_EQ(zbfix::atoms(target), 9);
    ZBdestroyEns(target, nullptr);
}

TEST(DecodeFile, PipesAndMissingFilesAreNotOpened) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.smi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO for reading would wait for a writer: the decoder
    // must not try.
    EXPECT_EQ(ZBdecodeEnsFromString(nullptr, fifo.c_str(), -1, 0x100, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ZBreadSingleFileRecord(nullptr, 0, READ_ENS, fifo.c_str(), nullptr), nullptr);
    EXPECT_EQ(ZBreadSingleFileRecord(nullptr, 0, READ_ENS, dir.file("missing.smi").c_str(), nullptr),
              nullptr);
    // A name that begins with a pipe sign has to end in NULL like the missing file above, not in a
    // record.
    EXPECT_EQ(ZBreadSingleFileRecord(nullptr, 0, READ_ENS, "|touch pwned", nullptr), nullptr);
}

TEST(DecodeFile, SingleFileRecord) {
    TempDir dir;
    const std::string path = dir.file("r.smi");
    zbfix::write_file(path, "c1ccccc1 benzene\nCCO\n");
    void *r = ZBreadSingleFileRecord(nullptr, 0x8, READ_ENS, path.c_str(), nullptr);
    ASSERT_NE(r, nullptr);
    auto *ens = static_cast<zkit_ens *>(r);
    // Benzene from the first line is 6 C + 6 H = 12 atoms; the second record would give 9.
    EXPECT_EQ(zbfix::atoms(ens), 12);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "benzene");
    // The record number kept with the structure counts from one.
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "frec", 'i'), "1");
    ZBdestroyEns(ens, nullptr);

}

TEST(DecodeFile, ReaderSettingsFromDecoderFlags) {
    struct Case {
        int flags;
        uint64_t rflags;
        FileHydrogenAdditionMode hadd;
        bool nohandles;
    };
    // Each row gives decoder flags and the reader state they must lead to. Leaving out 0x8 sets
    // FI_NOHANDLES. 0x200 alone adds hydrogens and 0x4000000 alone strips them, but both together
    // cancel out to H_ASIS.
    const Case cases[] = {
        {0x8, 0, H_ASIS, false},
        {0x0, 0, H_ASIS, true},
        {0x2 | 0x8, 0x4000, H_ASIS, false},
        {0x200 | 0x8, 0, H_ADD, false},
        {0x4000000 | 0x8, 0, H_STRIP_ALL, false},
        {0x4000200 | 0x8, 0, H_ASIS, false},
        {0x400 | 0x100000 | 0x8, 0x80 | 0x800000, H_ASIS, false},
        {0x40000 | 0x200000 | 0x10000000 | 0x8, 0x40000000ull | 0x4 | 0x8000000000ull, H_ASIS, false},
    };
    // The mask joins the reader bits that appear in the table. Since the loop starts with them
    // set, a row with rflags 0 shows that the configuration clears bits as well as setting them.
    const uint64_t mask = 0x4000 | 0x80 | 0x800000 | 0x40000000ull | 0x4 | 0x8000000000ull;
    for (const Case &c : cases) {
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->readhint.rflags = mask;  // every bit the flags decide starts set
        ZBconfigureFileReader(fi, c.flags);
        EXPECT_EQ(fi->readhint.rflags & mask, c.rflags) << std::hex << c.flags;
        EXPECT_EQ(fi->haddmode, c.hadd) << std::hex << c.flags;
        EXPECT_EQ((fi->flags & FI_NOHANDLES) != 0, c.nohandles) << std::hex << c.flags;
        ZBcloseFile(fi, 0);
    }
}

}  // namespace
