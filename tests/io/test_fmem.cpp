// Records over texts in memory, directories as file sets, file sets,
// scratch files, switching between reading and writing, and duplicates.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zb_fdcount.h"
#include "zb_propslots.h"
#include "zb_smifile.h"

using zbfix::TempDir;
using zbsmifile::names;
using zbsmifile::numbered;
using zbsmifile::records;

// Tests file records whose data do not come from one plain file opened once: texts in memory,
// directories, sets of files read as one stream, scratch files, records switched between reading
// and writing, and duplicates. Most tests write numbered SMILES records, open them, and compare
// the names read with the numbers expected, so a lost, repeated or misplaced record shows at once.
// The record number status.rc is that of the next record, so after five records it is 6. The
// helpers here compress data, run a program and write named structures.
extern char **environ;

namespace {

// The SMILES writer's switch for the name after the SMILES.
constexpr uint32_t kWriteName = 0x8;

int last_error() { return ZBgetLastError(1, nullptr, 0); }

// The buffer starts as an empty string, so the result is a valid text even if nothing is written
// to it.
std::string last_text() {
    char buf[1024] = "";
    ZBgetLastError(0, buf, sizeof buf);
    return buf;
}

std::string gzip_bytes(const std::string &in) {
    z_stream zs{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // A single deflate call has to take everything, so the buffer is the input plus 128 bytes for
    // the header, the trailer and short texts that do not shrink. It is cut to the true size
    // afterwards.
    std::string out(in.size() + 128, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Runs a program without a shell, standard output into a file.
bool run_to(const char *program, const std::vector<std::string> &args, const std::string &out) {
    // The program's own name comes first and a null pointer last, as the spawned process expects.
    // The pointers refer to the strings in args, which outlive the call.
    std::vector<char *> argv{const_cast<char *>(program)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error as a number. There is no child to wait for in that case.
    if (rc != 0) return false;
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal counts as a failure, as does a non-zero exit code.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The caller owns the ensemble and must destroy it, as write_named does. The result is null if the
// SMILES cannot be decoded.
zkit_ens *named(const char *smiles, const char *name) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    if (!ens) return nullptr;
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(name);
    v.S.len = static_cast<uint32_t>(std::strlen(name));
    ZBensProp(ZBPROP("E_NAME"), ens, &v, 1, nullptr, nullptr);
    return ens;
}

bool write_named(zkit_fileinfo *fi, const char *smiles, const char *name) {
    zkit_ens *ens = named(smiles, name);
    const bool ok = ens && ZBwriteRecord(fi, ens, nullptr);
    // Destroyed whether or not the writing worked.
    if (ens) ZBdestroyEns(ens, nullptr);
    return ok;
}

// ---- memory strings -------------------------------------------------------------

TEST(MemoryString, TextsReadRecordByRecord) {
    const std::string text = records(5);
    const std::string packed = gzip_bytes(text);
    // extra is the flag the opener must set for the data. A zero marks the plain text, for which
    // the further fields are checked.
    struct Case {
        const char *what;
        const std::string *data;
        uint32_t extra;
    } cases[] = {{"plain", &text, 0}, {"gzip", &packed, FI_GUNZIP}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zkit_fileinfo *fi = ZBopenMemoryString(c.data->data(), c.data->size(), 0, "r", 0, nullptr);
        ASSERT_NE(fi, nullptr) << last_text();
        EXPECT_EQ(fi->fmt, FILE_SMILES);
        EXPECT_EQ(fi->flags & c.extra, c.extra);
        if (!c.extra) {
            char expect[48];
            // Without a file the record is named after the address of the text, in parentheses.
            std::snprintf(expect, sizeof expect, "(%p)", static_cast<const void *>(c.data->data()));
            EXPECT_STREQ(fi->name, expect);
            EXPECT_STREQ(fi->originalname, expect);
            EXPECT_EQ(fi->flags & 0x60u, 0x60u);
            EXPECT_EQ(fi->fp, nullptr);
            EXPECT_EQ(fi->statmode, 0444u);
            EXPECT_EQ(fi->inode, static_cast<ino_t>(0xFFFFFFFFu));
            EXPECT_EQ(fi->startlength, static_cast<int64_t>(text.size()));
            // Just the start of the first record is known so far, as nothing has been read.
            EXPECT_EQ(fi->npositions_known, 1u);
        }
        EXPECT_EQ(names(fi), numbered(1, 5));
        // Rewinding starts over (the decompressor with it).
        ASSERT_EQ(ZBrewindFile(fi, 1, nullptr), 1) << last_text();
        EXPECT_EQ(names(fi), numbered(1, 5));
        ZBcloseFile(fi, 1);
    }
}

TEST(MemoryString, Bzip2DataAreDecompressed) {
    TempDir dir;
    zbfix::write_file(dir.file("a.smi"), records(3));
    if (access("/usr/bin/bzip2", X_OK) != 0) GTEST_SKIP() << "no bzip2 program";
    ASSERT_TRUE(run_to("/usr/bin/bzip2", {"-c", dir.file("a.smi")}, dir.file("a.bz2")));
    const std::string packed = zbfix::read_file(dir.file("a.bz2"));
    zkit_fileinfo *fi = ZBopenMemoryString(packed.data(), packed.size(), 0, "r", 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_NE(fi->flags & FI_BUNZIP2, 0u);
    // Copied because the record's own text is gone after closing. The name is that of a file on
    // disk which must no longer exist once the record is closed.
    const std::string spilled = fi->name;
    EXPECT_EQ(names(fi), numbered(1, 3));
    ZBcloseFile(fi, 1);
    EXPECT_NE(access(spilled.c_str(), F_OK), 0);
}

TEST(MemoryString, EmptyAndUnknownData) {
    // Empty data are an empty input, not compressed data.
    zkit_fileinfo *fi = ZBopenMemoryString("", 0, 0, "r", FILE_SMILES, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fp, nullptr);
    EXPECT_EQ(fi->flags & (FI_GUNZIP | FI_BUNZIP2), 0u);
    EXPECT_TRUE(names(fi).empty());
    ZBcloseFile(fi, 1);
    // Bytes that fit no known format. With no format given the opening fails, and the message
    // calls the input `memory' as it has no file name.
    const char junk[] = {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06'};
    EXPECT_EQ(ZBopenMemoryString(junk, sizeof junk, 0, "r", 0, nullptr), nullptr);
    EXPECT_NE(last_text().find("`memory'"), std::string::npos);
    EXPECT_EQ(last_error(), 52);
}

// Compressed data whose content no format claims fail the opening once,
// with the opener's error, and their temporary stream is closed once.  A
// temporary stream handed to the opener stays the caller's when the
// opening fails: it is still open and readable from where it was.
TEST(MemoryString, UnknownCompressedDataFailOnce) {
    const std::string junk = gzip_bytes(std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
    // A gzip header takes 10 bytes, so the cut data have a whole header and two bytes of
    // compressed data after it.
    const std::string cut = junk.substr(0, 12);
    struct Case {
        const char *what;
        const std::string *bytes;
    } cases[] = {{"whole", &junk}, {"cut", &cut}};
    for (const Case &c : cases) {
        ZBresetError(0);
        EXPECT_EQ(ZBopenMemoryString(c.bytes->data(), c.bytes->size(), 0, "r", 0, nullptr), nullptr)
            << c.what;
        EXPECT_EQ(last_error(), 52) << c.what;
    }
    for (const Case &c : cases) {
        FILE *tmp = std::tmpfile();
        ASSERT_NE(tmp, nullptr);
        ASSERT_EQ(std::fwrite(c.bytes->data(), 1, c.bytes->size(), tmp), c.bytes->size());
        std::rewind(tmp);
        EXPECT_EQ(ZBopenFile(nullptr, "ro", tmp, ZB_OPEN_TMPFP, nullptr), nullptr) << c.what;
        EXPECT_EQ(last_error(), 52) << c.what;
        // fcntl gives -1 for a closed descriptor, so this shows that the failed opening left the
        // stream alone. The byte 0x1f read next is the first of the gzip signature.
        EXPECT_NE(fcntl(fileno(tmp), F_GETFD), -1) << c.what;
        std::rewind(tmp);
        EXPECT_EQ(std::fgetc(tmp), 0x1f) << c.what;
        std::fclose(tmp);
    }
    // Compressed records still read.
    const std::string packed = gzip_bytes(records(2));
    zkit_fileinfo *fi = ZBopenMemoryString(packed.data(), packed.size(), 0, "r", 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(names(fi), numbered(1, 2));
    ZBcloseFile(fi, 1);
}

TEST(MemoryString, WritingCollectsTheOutput) {
    // In write mode the first argument is the name of the record, not its data.
    zkit_fileinfo *fi = ZBopenMemoryString("collected", 0, 0, "w", FILE_SMILES, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->writehint.wflags |= kWriteName;
    EXPECT_STREQ(fi->name, "collected");
    EXPECT_EQ(fi->flags & 0xA0u, 0xA0u);
    EXPECT_EQ(fi->statmode, 0666u);
    ASSERT_TRUE(write_named(fi, "CCO", "one"));
    ASSERT_TRUE(write_named(fi, "c1ccccc1", "two"));
    int len = 0;
    const char *image = ZBgetDirectRecordImage(fi, &len);
    ASSERT_NE(image, nullptr);
    // Copied by length before the record is closed, so the later checks do not depend on the
    // record's memory.
    const std::string out(image, static_cast<size_t>(len));
    EXPECT_EQ(zbfix::count_lines(out), 2);
    EXPECT_NE(out.find("one"), std::string::npos);
    EXPECT_NE(out.find("two"), std::string::npos);
    ZBcloseFile(fi, 1);
}

TEST(MemoryString, OpeningsStringModeReads) {
    const std::string text = records(2);
    // Mode "s" takes the first argument as the text itself, not as a path.
    zkit_fileinfo *fi = ZBopenFile(text.c_str(), "s", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(names(fi), numbered(1, 2));
    ZBcloseFile(fi, 1);
}

// ---- directories and file sets -------------------------------------------------

TEST(FileSets, DirectoryMembersAreItsPlainFiles) {
    TempDir dir, outside;
    zbfix::write_file(dir.file("a.smi"), records(2, 1));
    zbfix::write_file(dir.file("b.smi"), records(3, 3));
    // The numbers 90 here and 80 below lie far from 1 to 5, so a hidden file or a link wrongly
    // taken as a member would show in the names.
    zbfix::write_file(dir.file(".hidden.smi"), records(1, 90));
    zbfix::write_file(outside.file("x.smi"), records(1, 80));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(outside.file("x.smi").c_str(), dir.file("link.smi").c_str()), 0);
    // Counted before opening and compared after closing, to show that closing the master also
    // closes its members.
    const int fds = open_descriptors();
    zkit_fileinfo *master = ZBopenFile(dir.path().c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(master, nullptr) << last_text();
    ASSERT_NE(master->fileset, nullptr);
    EXPECT_EQ(master->fileset->nfiles, 2);
    EXPECT_EQ(master->fileset->fimaster, master);
    for (int i = 0; i < 2; i++) EXPECT_EQ(master->fileset->fi[i]->fileset, master->fileset);
    std::vector<std::string> got = names(master);
    // The order in which a directory lists its files is not fixed, so the names are sorted before
    // they are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, numbered(1, 5));
    EXPECT_EQ(master->status.rc, 6u);
    EXPECT_EQ(master->status.eof, 1);
    EXPECT_EQ(ZBgetKnownFileRecordCount(master), 5);
    // Back to the start through the members' counts.
    ASSERT_EQ(ZBpositionFile(master, 2, nullptr), 1) << last_text();
    // From record 2 of 5 there are four left. Only the number is checked, as the order of the
    // members may vary.
    EXPECT_EQ(names(master).size(), 4u);
    ZBcloseFile(master, 1);
    EXPECT_EQ(open_descriptors(), fds);
    rmdir(dir.file("sub").c_str());
    unlink(dir.file("link.smi").c_str());
    // A directory without files opens nothing.
    TempDir empty;
    EXPECT_EQ(ZBopenDirectory(nullptr, empty.path().c_str(), 0, nullptr), nullptr);
}

TEST(FileSets, MembersReadAsOneStream) {
    TempDir dir;
    zbfix::write_file(dir.file("1.smi"), records(2, 1));
    zbfix::write_file(dir.file("2.smi"), "");
    zbfix::write_file(dir.file("3.smi"), records(3, 3));
    zkit_fileinfo *master = ZBopenFile(dir.file("1.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(master, nullptr);
    FileSetP set = ZBnewFileSet(0, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->nfilesalloc, 10);
    // The record becomes the master of the set once both links are made: the set points to it and
    // it points to the set.
    set->fimaster = master;
    master->fileset = set;
    for (const char *n : {"1.smi", "2.smi", "3.smi"})
        ASSERT_EQ(ZBappendFileSet(set, dir.file(n).c_str(), 1, nullptr), 1) << last_text();
    // A member that cannot be opened is refused and leaves the count at 3.
    EXPECT_EQ(ZBappendFileSet(set, dir.file("missing.smi").c_str(), 1, nullptr), 0);
    EXPECT_EQ(set->nfiles, 3);
    // The record behind the master is the member being read: the first one now, the third at the
    // end. The empty second file is passed over without ending the reading.
    EXPECT_EQ(ZBgetRealFileInfoP(master), set->fi[0]);
    EXPECT_EQ(names(master), numbered(1, 5));
    EXPECT_EQ(master->status.rc, 6u);
    EXPECT_EQ(ZBgetRealFileInfoP(master), set->fi[2]);
    EXPECT_EQ(ZBnextReadableFileFromSet(master, nullptr), nullptr);
    EXPECT_EQ(last_error(), 188);
    // Rewound, the set reads again from its first member.
    ASSERT_EQ(ZBrewindFile(master, 1, nullptr), 1);
    // Counting the records does not move the reading position, which stays at record 1.
    EXPECT_EQ(ZBcountFileRecords(master, -1, nullptr), 5);
    EXPECT_EQ(master->status.rc, 1u);
    EXPECT_EQ(names(master), numbered(1, 5));
    // A duplicate of the master reads on from the same record.
    ASSERT_EQ(ZBpositionFile(master, 4, nullptr), 1);
    zkit_fileinfo *dup = ZBdupFile(master, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    ASSERT_NE(dup->fileset, nullptr);
    // The duplicate has a set of its own with as many members. Both masters can therefore read
    // records 4 and 5 without moving each other.
    EXPECT_NE(dup->fileset, set);
    EXPECT_EQ(dup->fileset->nfiles, 3);
    EXPECT_EQ(names(dup), numbered(4, 5));
    EXPECT_EQ(names(master), numbered(4, 5));
    ZBcloseFile(dup, 1);
    // Closing a member takes it out of the set.
    zkit_fileinfo *second = set->fi[1];
    ZBcloseFile(second, 1);
    EXPECT_EQ(set->nfiles, 2);
    ZBcloseFile(master, 1);
}

// The processor time this thread has taken so far, in seconds.
double thread_seconds() {
    timespec t{};
    // The thread's processor time, unlike the clock on the wall, leaves out time spent waiting for
    // other processes, so the two measurements below can be compared.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Stepping back through a set, record by record, lands on each record with
// the line count it had when read forward, and goes to the member holding
// it through that member's register: the set is not passed through again
// from its first record at each step (which made reading backwards
// quadratic: the steps back then took many times as long as reading the
// whole set forward).
TEST(FileSets, SteppingBackFindsTheMemberHoldingTheRecord) {
    TempDir dir;
    // The members hold records 1 to 10000, none, 10001 to 20000 and 20001 to 30000.
    const int per = 10000;
    zbfix::write_file(dir.file("1.smi"), records(per, 1));
    zbfix::write_file(dir.file("2.smi"), "");
    zbfix::write_file(dir.file("3.smi"), records(per, per + 1));
    zbfix::write_file(dir.file("4.smi"), records(per, 2 * per + 1));
    zkit_fileinfo *master = ZBopenFile(dir.file("1.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(master, nullptr);
    FileSetP set = ZBnewFileSet(0, nullptr);
    ASSERT_NE(set, nullptr);
    set->fimaster = master;
    master->fileset = set;
    for (const char *n : {"1.smi", "2.smi", "3.smi", "4.smi"})
        ASSERT_EQ(ZBappendFileSet(set, dir.file(n).c_str(), 1, nullptr), 1) << last_text();
    const int total = 3 * per;
    // Indexed by record number, so slot 0 stays unused.
    std::vector<long> lines(static_cast<size_t>(total) + 1);
    const double t0 = thread_seconds();
    for (int r = 1; r <= total; r++) {
        // Taken before the record is read, so it is the count that positioning at this record must
        // restore.
        lines[static_cast<size_t>(r)] = master->status.lc;
        ASSERT_EQ(names(master, 1), numbered(r, r));
    }
    const double forward = thread_seconds() - t0;
    // Reads past the last record, so the steps back start from the end of the set.
    EXPECT_EQ(names(master, 1).size(), 0u);
    // (the last 2000 records, in the last member)
    const int steps = 2000;
    const double t1 = thread_seconds();
    // Goes from record 30000 down to 28001, all of them in the fourth file.
    for (int r = total; r > total - steps; r--) {
        ASSERT_EQ(ZBpositionFile(master, static_cast<unsigned long>(r), nullptr), 1) << r << " " << last_text();
        EXPECT_EQ(master->status.rc, static_cast<unsigned long>(r));
        EXPECT_EQ(master->status.lc, lines[static_cast<size_t>(r)]) << r;
        ASSERT_EQ(names(master, 1), numbered(r, r));
    }
    const double back = thread_seconds() - t1;
    // 2000 steps must cost less than 30000 records read forward. That holds with room to spare if
    // a step goes straight to its member, but not if it passes through the set from the first
    // record.
    EXPECT_LT(back, forward) << steps << " steps back took " << back << " s, reading " << total
                             << " records forward " << forward << " s";
    // Back into the member before, then to a record of the first member
    // and forward across the empty
    // member and on to the end.
    ASSERT_EQ(ZBpositionFile(master, per + 5, nullptr), 1) << last_text();
    // Record 10005 is the fifth of the third file, yet the line count goes on from the first file
    // and does not restart.
    EXPECT_EQ(master->status.lc, lines[per + 5]);
    EXPECT_EQ(names(master, 1), numbered(per + 5, per + 5));
    ASSERT_EQ(ZBpositionFile(master, per - 1, nullptr), 1) << last_text();
    EXPECT_EQ(master->status.lc, lines[per - 1]);
    // Reads 9999, 10000 and 10001: two records of the first file and, past the empty one, the
    // first of the third. The next record is then 10002.
    EXPECT_EQ(names(master, 3), numbered(per - 1, per + 1));
    EXPECT_EQ(master->status.lc, lines[per + 2]);
    ASSERT_EQ(ZBpositionFile(master, 2, nullptr), 1) << last_text();
    // Records 2 to 30000 make 29999, one less than the total.
    EXPECT_EQ(names(master).size(), static_cast<size_t>(total - 1));
    EXPECT_EQ(master->status.rc, static_cast<unsigned long>(total + 1));
    ZBcloseFile(master, 1);
}

TEST(FileSets, RemovingAndEmptySets) {
    TempDir dir;
    zbfix::write_file(dir.file("1.smi"), records(2));
    FileSetP set = ZBnewFileSet(1, nullptr);
    ASSERT_EQ(ZBappendFileSet(set, dir.file("1.smi").c_str(), 1, nullptr), 1);
    ASSERT_EQ(ZBappendFileSet(set, dir.file("1.smi").c_str(), 0, nullptr), 1);  // grows, name only
    // Room for 1 was asked for at the start, and the second member makes the set grow by 10.
    EXPECT_EQ(set->nfilesalloc, 11);
    EXPECT_EQ(set->fi[1], nullptr);
    set->nfiles = 1;  // the name-only slot dropped again
    zkit_fileinfo *only = set->fi[0];
    // Removing takes the record out of the set but does not close it, so it is still closed by
    // hand below. A second removal returns 0, as there is no set left to leave.
    EXPECT_EQ(ZBremoveFromFileSet(only), 1);  // the set goes with its last member
    EXPECT_EQ(only->fileset, nullptr);
    EXPECT_EQ(ZBremoveFromFileSet(only), 0);
    ZBcloseFile(only, 1);
    // The rewind of a set without members.
    zkit_fileinfo *master = ZBopenFile(dir.file("1.smi").c_str(), "r", nullptr, 0, nullptr);
    FileSetP none = ZBnewFileSet(0, nullptr);
    // Linked by hand to get a master without members. Rewinding it fails with code 188, the code
    // also left when a set has no further member to read.
    none->fimaster = master;
    master->fileset = none;
    EXPECT_EQ(ZBrewindFile(master, 0, nullptr), 0);
    EXPECT_EQ(last_error(), 188);
    EXPECT_EQ(ZBgetRealFileInfoP(master), nullptr);
    EXPECT_EQ(ZBdeleteFileSet(none, 1, nullptr), 1);
    // Deleting the set also clears the master's link to it, so closing the master does not touch
    // freed memory.
    EXPECT_EQ(master->fileset, nullptr);
    EXPECT_EQ(ZBdeleteFileSet(nullptr, 1, nullptr), 0);
    ZBcloseFile(master, 1);
}

// ---- scratch files ----------------------------------------------------------------

TEST(ScratchFile, PrivateBinaryAndGoneAtClose) {
    zkit_fileinfo *fi = ZBscratchFile(0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    const std::string name = fi->name;
    EXPECT_EQ(std::strncmp(std::strrchr(name.c_str(), '/') + 1, "zorbek", 6), 0);
    struct stat st;
    // lstat does not follow links, so a symbolic link under this name would fail the check for a
    // regular file.
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fi->fmt, FILE_ZBIN);
    EXPECT_EQ(fi->fsubtype, FILE_MOLECULE);
    EXPECT_NE(fi->flags & FI_DELETE_ON_CLOSE, 0u);
    ASSERT_NE(fi->fp, nullptr);
    // Written, switched to reading, then back to writing: emptied.
    ASSERT_GT(std::fputs("some bytes\n", fi->fp), 0);
    ASSERT_EQ(ZBtoggleFile(fi, nullptr), 1);
    EXPECT_NE(fi->flags & FI_READ, 0u);
    EXPECT_EQ(fi->flags & FI_WRITE, 0u);
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The 11 bytes are "some bytes" and its line end. They are on disk by now, so the switch to
    // reading has written out the buffer.
    EXPECT_EQ(st.st_size, 11);
    ASSERT_EQ(ZBtoggleFile(fi, nullptr), 1);
    EXPECT_NE(fi->flags & FI_WRITE, 0u);
    // Going back to writing opens a scratch file with "w" and empties it, whereas the file in the
    // next test is switched to "a" and keeps its records.
    EXPECT_STREQ(fi->openmode, "w");
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    ZBcloseFile(fi, 1);
    EXPECT_NE(access(name.c_str(), F_OK), 0);
    // Two scratch files never share a name.
    zkit_fileinfo *a = ZBscratchFile(0, nullptr), *b = ZBscratchFile(0, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_STRNE(a->name, b->name);
    ZBcloseFile(a, 1);
    ZBcloseFile(b, 1);
}

// ---- switching and duplicating ---------------------------------------------------

TEST(Toggle, WrittenRecordsReadBackAndAppended) {
    TempDir dir;
    const std::string path = dir.file("t.smi");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->writehint.wflags |= kWriteName;
    ASSERT_TRUE(write_named(fi, "C", "r1"));
    ASSERT_TRUE(write_named(fi, "CC", "r2"));
    ASSERT_TRUE(write_named(fi, "CCC", "r3"));
    // Reading starts at the first record, not where writing stopped.
    ASSERT_EQ(ZBtoggleFile(fi, nullptr), 1);
    EXPECT_STREQ(fi->openmode, "r");
    EXPECT_EQ(names(fi), numbered(1, 3));
    ZBcloseFile(fi, 1);
    // A file opened for reading only is opened anew for writing; records
    // written then are numbered on.
    fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_STREQ(fi->openmode, "rb");
    EXPECT_EQ(names(fi, 1), numbered(1, 1));
    ASSERT_EQ(ZBtoggleFile(fi, nullptr), 1);
    fi->writehint.wflags |= kWriteName;
    EXPECT_STREQ(fi->openmode, "a");
    // Just one record had been read, but writing goes on after the last one, so the number is that
    // of the fourth record.
    EXPECT_EQ(fi->status.rc, 4u);
    ASSERT_TRUE(write_named(fi, "CCCC", "r4"));
    ASSERT_EQ(ZBtoggleFile(fi, nullptr), 1);
    EXPECT_EQ(names(fi), numbered(1, 4));
    ZBcloseFile(fi, 1);
    // Read-only: stays readable, nothing switched.
    fi = ZBopenFile(path.c_str(), "ro", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    // A record opened with "ro" cannot be switched to writing, and the refusal must leave it
    // readable from its first record.
    EXPECT_EQ(ZBtoggleFile(fi, nullptr), 0);
    EXPECT_NE(fi->flags & FI_READ, 0u);
    EXPECT_EQ(names(fi), numbered(1, 4));
    ZBcloseFile(fi, 1);
    EXPECT_EQ(ZBtoggleFile(nullptr, nullptr), 0);
}

TEST(Duplicate, ReadsOnFromTheSameRecord) {
    TempDir dir;
    const std::string path = dir.file("d.smi");
    zbfix::write_file(path, records(10));
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(names(fi, 4).size(), 4u);
    zkit_fileinfo *dup = ZBdupFile(fi, 0, nullptr);
    ASSERT_NE(dup, nullptr) << last_text();
    // Separate streams let each record move on by itself: the duplicate reads to the end while the
    // source stays at record 5.
    EXPECT_NE(dup->fp, fi->fp);
    EXPECT_EQ(dup->status.rc, 5u);
    EXPECT_EQ(names(dup), numbered(5, 10));
    EXPECT_EQ(fi->status.rc, 5u);
    EXPECT_EQ(names(fi, 1), numbered(5, 5));
    ZBcloseFile(dup, 1);
    ZBcloseFile(fi, 1);
    // A file object duplicates into a new file object.
    fi = ZBopenFile(path.c_str(), "r", nullptr, 0x1, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(fi->mfp, nullptr);
    zkit_molfile *mf = ZBdupMolfile(fi->mfp, nullptr, nullptr);
    ASSERT_NE(mf, nullptr) << last_text();
    EXPECT_NE(mf, fi->mfp);
    EXPECT_EQ(names(&mf->fi), numbered(1, 10));
    ZBcloseFile(&mf->fi, 1);
    ZBcloseFile(fi, 1);
}

TEST(Duplicate, TakesMailDataKeyAndFileValues) {
    zbtest_init_propdb();
    PropDefinitionP note = zbtest_def("F_TESTDUPNOTE", P_MOLFILE, P_STRING);
    ASSERT_NE(note, nullptr);
    TempDir dir;
    const std::string path = dir.file("m.smi");
    // Mail header lines come first, then an empty line, then the records. The subject gives one
    // requested property and the return format, which the duplicate must also have.
    zbfix::write_file(path, "From: chem@example.org\nSubject: Props=E_SMILES ReturnFormat=smiles\n\n" +
                                records(4));
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0x1, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(fi->mfp, nullptr);
    ASSERT_EQ(fi->maildata.nprops, 1);
    // Values that only the open record holds: a changed sender, a second
    // requested property and a value on the file object.
    ContextP ctx = fi->mfp->context;
    // The sender belongs to the file object's context, so the old text is freed there and the new
    // one is made there.
    ZBcontextFree(fi->maildata.from, ctx);
    fi->maildata.from = ZBdupString("changed@example.org", ctx);
    // Overwrites the single entry, so nprops stays 1.
    fi->maildata.props[0] = ZBgetPropCode(ZBgetPropDefinition(ZBPROP("M_NATOMS"), 0));
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachPropPS(note, reinterpret_cast<zkit_majorobj *>(fi->mfp), 0, nullptr, &pac));
    PropValue v = pv_null;
    v.S.s = const_cast<char *>("kept in memory");
    v.S.len = 14;
    ASSERT_TRUE(ZBreplacePacValue(&pac, reinterpret_cast<zkit_chemobj *>(fi->mfp), &v, 1));
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    // Filled with a non-zero byte so that the cleared key in the duplicate can be told from a
    // copied one.
    std::memset(fi->rc4key, 0x5A, sizeof fi->rc4key);
    ASSERT_EQ(names(fi, 2), numbered(1, 2));
    zkit_fileinfo *dup = ZBdupFile(fi, 0, nullptr);
    ASSERT_NE(dup, nullptr) << last_text();
    ASSERT_NE(dup->mfp, nullptr);
    EXPECT_STREQ(dup->maildata.from, "changed@example.org");
    EXPECT_NE(dup->maildata.from, fi->maildata.from);
    ASSERT_EQ(dup->maildata.nprops, 1);
    EXPECT_EQ(dup->maildata.props[0], fi->maildata.props[0]);
    EXPECT_EQ(dup->maildata.returnfmt, FILE_SMILES);
    // Without a URL password the stream key is cleared.
    const std::vector<unsigned char> zero(sizeof dup->rc4key, 0);
    EXPECT_EQ(std::memcmp(dup->rc4key, zero.data(), zero.size()), 0);
    EXPECT_EQ(dup->wwwdata, nullptr);
    // The source is closed before the last checks. A value that the duplicate shared with it would
    // be gone by then.
    ZBcloseFile(fi, 1);
    // The copies outlive the source.
    EXPECT_EQ(zbfix::text(dup->mfp, "F_TESTDUPNOTE"), "kept in memory");
    // Two records were read before duplicating, so the duplicate begins at the third.
    EXPECT_EQ(names(dup), numbered(3, 4));
    ZBcloseFile(dup, 1);
}

TEST(Duplicate, OutputFilesAndPipesAreRefused) {
    TempDir dir;
    const std::string path = dir.file("o.smi");
    zbfix::write_file(path, records(2));
    for (const char *mode : {"w", "a"}) {
        SCOPED_TRACE(mode);
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), mode, nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(ZBdupFile(fi, 0, nullptr), nullptr);
        EXPECT_EQ(last_error(), 70);
        ZBcloseFile(fi, 1);
    }
    // Written again because opening with "w" above emptied the file, and the pipe needs records to
    // deliver.
    zbfix::write_file(path, records(2));
    // The leading '|' makes the opener run the rest as a command and read its output. Such a
    // record is refused for duplicating with the same code 70 as the output files, and stays open
    // for the test to close.
    const std::string cmd = "|cat " + path;
    zkit_fileinfo *pipe = ZBopenFile(cmd.c_str(), "r", nullptr, 0x400, nullptr);
    ASSERT_NE(pipe, nullptr) << last_text();
    EXPECT_EQ(ZBdupFile(pipe, 0, nullptr), nullptr);
    EXPECT_EQ(last_error(), 70);
    ZBcloseFile(pipe, 1);
}

}  // namespace
