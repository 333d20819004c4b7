// Record edits kept in memory and the rewrite that writes them, objects
// written as the records of a format, and the synchronous output calls.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zb_memlimit.h"
#include "zb_smifile.h"

using zbfix::TempDir;
using zbsmifile::names;
using zbsmifile::numbered;
using zbsmifile::records;

namespace {

// The SMILES writer's switch for the name after the SMILES.
constexpr uint32_t kWriteName = 0x8;

int last_error() { return ZBgetLastError(1, nullptr, 0); }

zkit_ens *named(const std::string &smiles, const std::string &name) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    if (!ens) return nullptr;
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(name.c_str());
    v.S.len = static_cast<uint32_t>(name.size());
    ZBensProp(ZBPROP("E_NAME"), ens, &v, 1, nullptr, nullptr);
    return ens;
}

struct Objects {
    std::vector<void *> v;
    explicit Objects(const std::vector<std::string> &nms) {
        for (const std::string &n : nms) v.push_back(named("CO", n));
    }
    ~Objects() {
        for (void *o : v) ZBdestroyEns(static_cast<zkit_ens *>(o), nullptr);
    }
    void **data() { return v.data(); }
    int size() const { return static_cast<int>(v.size()); }
};

zkit_fileinfo *open_records(const TempDir &dir, int n, const char *name = "v.smi") {
    zbfix::write_file(dir.file(name), records(n));
    zkit_fileinfo *fi = ZBopenFile(dir.file(name).c_str(), "r", nullptr, 0, nullptr);
    if (fi) fi->writehint.wflags |= kWriteName;
    return fi;
}

TEST(VirtualEdits, ReplaceThenRewrite) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 5);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(ZBpositionFile(fi, 2, nullptr), 1);
    Objects objs({"x1", "x2", "x3"});
    ASSERT_EQ(ZBvirtualFileRecordReplace(fi, objs.size(), objs.data(), nullptr), 1);
    EXPECT_NE(fi->flags & FI_VRECORDS, 0u);
    EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 7);
    const std::vector<std::string> expect{"r1", "x1", "x2", "x3", "r3", "r4", "r5"};
    ASSERT_EQ(ZBrewindFile(fi, 1, nullptr), 1);
    EXPECT_EQ(names(fi), expect);
    ASSERT_EQ(ZBpositionFile(fi, 5, nullptr), 1);
    EXPECT_EQ(names(fi, 1), numbered(3, 3));
    EXPECT_EQ(ZBvirtualFileRewrite(fi, "", nullptr), 7);
    EXPECT_EQ(fi->flags & FI_VRECORDS, 0u);
    EXPECT_STREQ(fi->name, dir.file("v.smi").c_str());
    EXPECT_NE(access((dir.file("v.smi") + "#").c_str(), F_OK), 0);
    EXPECT_EQ(names(fi), expect);
    EXPECT_EQ(zbfix::count_lines(zbfix::read_file(dir.file("v.smi"))), 7);
    ZBcloseFile(fi, 1);
    fi = ZBopenFile(dir.file("v.smi").c_str(), "r", nullptr, 0, nullptr);
    EXPECT_EQ(names(fi), expect);
    ZBcloseFile(fi, 1);
}

// A status that names no record (record number 0, set by a caller) is no
// place to replace or insert at: the edit fails and the records stay.
TEST(VirtualEdits, AStatusBeforeTheFirstRecordIsNoPlaceToEdit) {
    using Edit = int (*)(zkit_fileinfo *, int, void **, ErrorFuncP);
    const struct {
        const char *what;
        Edit edit;
    } cases[] = {{"replace", ZBvirtualFileRecordReplace}, {"insert", ZBvirtualFileRecordInsert}};
    for (const auto &c : cases) {
        TempDir dir;
        zkit_fileinfo *fi = open_records(dir, 5);
        ASSERT_NE(fi, nullptr);
        ASSERT_EQ(ZBcountFileRecords(fi, -1, nullptr), 5);
        fi->status.rc = 0;
        Objects objs({"x1"});
        EXPECT_EQ(c.edit(fi, objs.size(), objs.data(), nullptr), 0) << c.what;
        EXPECT_EQ(fi->flags & FI_VRECORDS, 0u) << c.what;
        EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 5) << c.what;
        ASSERT_EQ(ZBrewindFile(fi, 1, nullptr), 1);
        EXPECT_EQ(names(fi), numbered(1, 5)) << c.what;
        ZBcloseFile(fi, 1);
    }
}

TEST(VirtualEdits, InsertAppendDelete) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 5);
    ASSERT_NE(fi, nullptr);
    unsigned long del[] = {9, 2, 2};
    ASSERT_EQ(ZBvirtualFileRecordDelete(fi, 3, del, nullptr), 1);
    EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 4);
    ASSERT_EQ(ZBpositionFile(fi, 1, nullptr), 1);
    Objects ins({"i1"});
    ASSERT_EQ(ZBvirtualFileRecordInsert(fi, 1, ins.data(), nullptr), 1);
    Objects app({"a1", "a2"});
    ASSERT_EQ(ZBvirtualFileRecordAppend(fi, 2, app.data(), nullptr), 1);
    EXPECT_EQ(ZBvirtualFileRecordAppend(fi, 0, app.data(), nullptr), 1);
    const std::vector<std::string> expect{"i1", "r1", "r3", "r4", "r5", "a1", "a2"};
    ASSERT_EQ(ZBrewindFile(fi, 1, nullptr), 1);
    EXPECT_EQ(names(fi), expect);
    // Written to a new name, the old file stays as it was.
    const std::string other = dir.file("other.smi");
    EXPECT_EQ(ZBvirtualFileRewrite(fi, other.c_str(), nullptr), 7);
    EXPECT_STREQ(fi->name, other.c_str());
    EXPECT_EQ(names(fi), expect);
    EXPECT_EQ(zbfix::read_file(dir.file("v.smi")), records(5));
    ZBcloseFile(fi, 1);
}

TEST(VirtualEdits, RewriteWithoutEditsOnlyRewinds) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 3);
    ASSERT_EQ(names(fi, 2).size(), 2u);
    EXPECT_EQ(ZBvirtualFileRewrite(fi, "", nullptr), 0);
    EXPECT_EQ(fi->status.rc, 1u);
    EXPECT_EQ(names(fi), numbered(1, 3));
    ZBcloseFile(fi, 1);
}

// A rewritten file the disk cannot take whole (here: a file size limit
// below the file's size) never replaces the old one: the rewrite and the
// deletion fail, the old file keeps its records and no target is left.
TEST(VirtualEdits, AnOutputThatCannotBeWrittenWholeReplacesNothing) {
    struct Case {
        const char *what;
        bool deletion;
    } cases[] = {{"rewrite after a replace", false}, {"deletion of a record", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string before = records(400);
        zbfix::write_file(dir.file("v.smi"), before);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {before.size() / 2, before.size() / 2};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
            zkit_fileinfo *fi = ZBopenFile(dir.file("v.smi").c_str(), "r", nullptr, 0, nullptr);
            if (!fi) _exit(4);
            fi->writehint.wflags |= kWriteName;
            long r;
            if (c.deletion) {
                unsigned long del[] = {2};
                r = ZBdeleteFileRecords(fi, 1, del, 0, nullptr);
            } else {
                Objects objs({"x1"});
                if (ZBpositionFile(fi, 2, nullptr) != 1 ||
                    ZBvirtualFileRecordReplace(fi, objs.size(), objs.data(), nullptr) != 1)
                    _exit(5);
                r = ZBvirtualFileRewrite(fi, "", nullptr);
            }
            _exit(r == -1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write counted as written";
        EXPECT_TRUE(zbfix::read_file(dir.file("v.smi")) == before) << "the old file was replaced";
        EXPECT_NE(access((dir.file("v.smi") + "#").c_str(), F_OK), 0);
    }
}

// A record of the register that cannot be moved to (here an entry whose
// offset no stream can seek to) fails the rewrite with the move's error:
// the file keeps all its records, its edits stay pending and no target is
// left, in place of a shorter file counted as written.
TEST(VirtualEdits, ARecordThatCannotBeReachedFailsTheRewrite) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 5);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(ZBpositionFile(fi, 2, nullptr), 1);
    Objects objs({"x1"});
    ASSERT_EQ(ZBvirtualFileRecordReplace(fi, objs.size(), objs.data(), nullptr), 1);
    ASSERT_GT(fi->npositions_known, 4u);
    fi->positions[3].pos = -1;
    last_error();  // (read and cleared)
    EXPECT_EQ(ZBvirtualFileRewrite(fi, "", nullptr), -1);
    EXPECT_EQ(last_error(), 22);
    EXPECT_EQ(zbfix::read_file(dir.file("v.smi")), records(5));
    EXPECT_NE(access((dir.file("v.smi") + "#").c_str(), F_OK), 0);
    EXPECT_NE(fi->flags & FI_VRECORDS, 0u);
    ZBcloseFile(fi, 1);
}

TEST(VirtualEdits, SpecialFilesAreRefused) {
    TempDir dir;
    zbfix::write_file(dir.file("s.smi"), records(3));
    const std::string cmd = "|cat " + dir.file("s.smi");
    const std::string gz = dir.file("s.smi.gz");
    {
        gzFile g = gzopen(gz.c_str(), "wb");
        const std::string text = records(3);
        gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
        gzclose(g);
    }
    Objects objs({"x"});
    unsigned long one[] = {1};
    struct Case {
        const char *name;
        int options;
    } cases[] = {{cmd.c_str(), 0x400}, {gz.c_str(), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zkit_fileinfo *fi = ZBopenFile(c.name, "r", nullptr, c.options, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->fmt = FILE_SMILES;
        fi->filetabidx = ZBgetFileFormatIndex(FILE_SMILES);
        EXPECT_EQ(ZBvirtualFileRecordReplace(fi, 1, objs.data(), nullptr), 0);
        EXPECT_EQ(last_error(), 414);
        EXPECT_EQ(ZBvirtualFileRecordDelete(fi, 1, one, nullptr), 0);
        EXPECT_EQ(last_error(), 414);
        ZBcloseFile(fi, 1);
    }
}

TEST(StringRecord, AnEnsembleInTheSmilesFormatIsItsLine) {
    zkit_fileinfo *fi = ZBopenMemoryString("image", 0, 0, "w", FILE_SMILES, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->writehint.wflags |= kWriteName;
    zkit_ens *ens = named("CCO", "ethanol");
    unsigned len = 0;
    char *s = ZBgetStringRecord(fi, ens, nullptr, &len);
    ASSERT_NE(s, nullptr);
    const std::string line(s, len);
    ZBfree(s);
    ASSERT_TRUE(ZBwriteRecord(fi, ens, nullptr));
    int n = 0;
    const char *direct = ZBgetDirectRecordImage(fi, &n);
    EXPECT_EQ(line, std::string(direct, static_cast<size_t>(n)));
    EXPECT_EQ(zbfix::count_lines(line), 1);
    EXPECT_NE(line.find("ethanol"), std::string::npos);
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
}

TEST(OutputCalls, SynchronousForms) {
    TempDir dir;
    zkit_fileinfo *fi = ZBopenFile(dir.file("aio.smi").c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(ZBprepareAIO(fi), 0);
    EXPECT_EQ(ZBappendAIO(fi, "C x\n", 4), 1);
    EXPECT_EQ(ZBsyncAIO(fi), 1);
    EXPECT_EQ(ZBfinalizeAIO(fi), 1);
    EXPECT_EQ(zbfix::read_file(dir.file("aio.smi")), "C x\n");
    ZBcloseFile(fi, 1);
    EXPECT_EQ(ZBshutdownAIO(), 1);
    zkit_fileinfo *mem = ZBopenMemoryString("m", 0, 0, "w", FILE_SMILES, nullptr);
    EXPECT_EQ(ZBappendAIO(mem, "x", 1), 0);
    ZBcloseFile(mem, 1);
}

}  // namespace

// A replace short of memory at any point fails with a memory error (or
// succeeds): error 1, or the register's own 15 when it cannot grow for the
// new entries; never with another error.
TEST(VirtualEdits, AReplaceShortOfMemoryFailsWithTheMemoryError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    TempDir dir;
    zbfix::write_file(dir.file("v.smi"), records(300));
    Objects objs({"x1", "x2"});
    const std::string path = dir.file("v.smi");
    const int failed = zbtest::sweep_margins("replace", 1 << 18, 256, [&](long margin) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        if (!fi) return 3;
        const int outcome = zbtest::outcome_in_child(margin, [&] {
            // (the move there short of memory is not what is looked at)
            if (ZBpositionFile(fi, 2, nullptr) != 1) return 0;
            ZBresetError(-1);
            if (ZBvirtualFileRecordReplace(fi, objs.size(), objs.data(), nullptr) == 1) return 0;
            const int e = last_error();
            if (e != 1 && e != 15) std::fprintf(stderr, "error %d\n", e);
            return e == 1 || e == 15 ? 1 : 2;
        });
        ZBcloseFile(fi, 1);
        return outcome;
    });
    EXPECT_GT(failed, 0);
    EXPECT_NE(failed, -1);
}

// The record is rendered with the file's own output settings or not at
// all: settings that cannot be copied (short of memory) fail the call with
// the memory error, in place of a record rendered with the defaults.
TEST(StringRecord, SettingsThatCannotBeCopiedFailTheRecord) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    zkit_fileinfo *fi = ZBopenMemoryString("image", 0, 0, "w", FILE_SMILES, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->writehint.wflags |= kWriteName;
    // (a setting the SMILES writer does not use, too long to copy below)
    const std::string label(16 << 20, 'L');
    ZBfree(fi->writehint.alabelproperty);
    fi->writehint.alabelproperty = ZBdupString(label.c_str(), nullptr);
    ASSERT_NE(fi->writehint.alabelproperty, nullptr);
    zkit_ens *ens = named("CCO", "ethanol");
    ASSERT_NE(ens, nullptr);
    const int outcome = zbtest::outcome_in_child(1 << 20, [&] {
        ZBresetError(-1);
        unsigned len = 0;
        char *s = ZBgetStringRecord(fi, ens, nullptr, &len);
        if (!s) return last_error() == 1 ? 0 : 2;
        const bool named_line = std::string(s, len).find("ethanol") != std::string::npos;
        ZBfree(s);
        return named_line ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0) << (outcome == 1 ? "rendered with the default settings" : "failed without error 1");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
}
