// Counting records, the statistics thread, rewinding and deleting records.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "zb_filefix.h"
#include "zb_smifile.h"

using zbfix::TempDir;
using zbsmifile::names;
using zbsmifile::numbered;
using zbsmifile::records;

// Handed to posix_spawn so that the compression programs run with this process's environment.
extern char **environ;

namespace {
// A new file's name that another user swaps for a link to swap_victim as
// soon as the file's mode is set (once).
std::string swap_name, swap_victim;
}  // namespace

// This test program stands in front of the C library's mode setting, so
// that the swap happens between the new file's creation and its opening.
extern "C" int fchmod(int fd, mode_t mode) noexcept {
    using Real = int (*)(int, mode_t);
    // RTLD_NEXT finds the next definition after this program's own; looking the name up normally
    // would find this function again and recurse.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fchmod"));
    const int r = real(fd, mode);
    if (!swap_name.empty()) {
        const std::string name = swap_name;
        // Cleared before the swap so that it happens once; the deletion test also reads the empty
        // name as proof that this function was reached.
        swap_name.clear();
        // The new file is renamed, not removed, so a descriptor already open on it stays valid
        // while its old name now leads to the victim.
        if (rename(name.c_str(), (name + ".moved").c_str()) == 0) (void)!symlink(swap_victim.c_str(), name.c_str());
    }
    return r;
}

namespace {

int last_error() { return ZBgetLastError(1, nullptr, 0); }

// A file's bytes and what counting its records gives (-1: no count).
struct CountCase {
    const char *name;
    std::string bytes;
    long count;
};

// Counts fi's records: count, the register then complete; or no count
// (-1), the read error (29) reported and the register not complete.
void expect_count(zkit_fileinfo *fi, long count) {
    // Clears any earlier error, so that a 29 found below can only come from this count.
    ZBresetError(-1);
    EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), count);
    EXPECT_EQ((fi->flags & FI_REGISTERCOMPLETE) != 0, count >= 0);
    if (count < 0) {
        EXPECT_EQ(last_error(), 29);
    }
}

// Writes n numbered records anew on each call, replacing a file left under that name, and opens
// them for reading. Option 0x200 starts the statistics thread.
zkit_fileinfo *open_records(const TempDir &dir, int n, int options = 0, const char *name = "c.smi") {
    const std::string path = dir.file(name);
    zbfix::write_file(path, records(n));
    return ZBopenFile(path.c_str(), "r", nullptr, options, nullptr);
}

// A straight carbon chain read from SMILES, so chain(3) decodes "CCC". The caller destroys the
// result.
zkit_ens *chain(int carbons) {
    return ZBdecodeSmilesString(nullptr, std::string(static_cast<size_t>(carbons), 'C').c_str(), 0,
                                nullptr, nullptr, nullptr);
}

// The cases share one open file and their order matters, since the register of known records only
// grows. Three reads make 3 known, so limits 0 and 2 still give 3; limit 10 skips on to 10; -1
// goes to the end. After that even limit 10 answers 100, because the register is complete.
TEST(Counting, LimitsAndCompleteness) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 100);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(names(fi, 3).size(), 3u);
    struct Case {
        long limit;
        long count;
        bool complete;
    } cases[] = {{0, 3, false}, {2, 3, false}, {10, 10, false}, {-1, 100, true}, {10, 100, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(ZBcountFileRecords(fi, c.limit, nullptr), c.count);
        EXPECT_EQ((fi->flags & FI_REGISTERCOMPLETE) != 0, c.complete);
        // Counting must not move the reader: after three reads the next record is 4, whatever the
        // limit was.
        EXPECT_EQ(fi->status.rc, 4u);
    }
    EXPECT_EQ(ZBgetKnownFileRecordCount(fi), 100);
    EXPECT_EQ(names(fi, 1), numbered(4, 4));
    ZBcloseFile(fi, 1);
    EXPECT_EQ(ZBcountFileRecords(nullptr, -1, nullptr), -1);
}

TEST(Counting, MemoryStringsCountToo) {
    const std::string text = records(25);
    zkit_fileinfo *fi = ZBopenMemoryString(text.data(), text.size(), 0, "r", FILE_SMILES, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 25);
    EXPECT_EQ(names(fi), numbered(1, 25));
    ZBcloseFile(fi, 1);
}

// A gzip stream that ends early or is corrupt gives no count: the records
// skipped are not all there are.  The error is reported (29), the register
// is not taken as complete; the whole stream counts all its records, through the decoder in the process (0x100)
// and through the decompressor program (0).
TEST(Counting, ADamagedGzipStreamReportsItsErrorAndNoCount) {
    TempDir dir;
    const std::string text = records(3000);
    std::string packed;
    {
        const std::string path = dir.file("whole.gz");
        gzFile g = gzopen(path.c_str(), "wb9");
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(gzwrite(g, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
        ASSERT_EQ(gzclose(g), Z_OK);
        packed = zbfix::read_file(path);
        // Leaves room for the damage below: at this size the eight bytes inverted from the
        // three-quarter mark end well before the eight-byte trailer.
        ASSERT_GT(packed.size(), 200u);
    }
    std::string corrupt = packed;
    // Inverting the bits changes each of the eight bytes for certain, whatever value it held.
    for (size_t i = packed.size() * 3 / 4; i < packed.size() * 3 / 4 + 8; i++) corrupt[i] = static_cast<char>(~corrupt[i]);
    std::string bad_check = packed;
    // The gzip trailer is a four-byte CRC followed by a four-byte length, so the sixth byte from
    // the end lies in the CRC. The data itself still decodes in full and only the final check can
    // fail.
    bad_check[packed.size() - 6] = static_cast<char>(~bad_check[packed.size() - 6]);
    const CountCase cases[] = {{"whole", packed, 3000},
                 {"truncated", packed.substr(0, packed.size() * 3 / 4), -1},
                 {"without its trailer", packed.substr(0, packed.size() - 8), -1},
                 {"corrupt", corrupt, -1},
                 {"with a wrong check value", bad_check, -1}};
    for (const CountCase &c : cases)
        for (int options : {0x100, 0}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(options));
            const std::string path = dir.file("c.smi.gz");
            zbfix::write_file(path, c.bytes);
            zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, options, nullptr);
            ASSERT_NE(fi, nullptr);
            // The first records come before the damage and must still be readable; only the full
            // count fails.
            EXPECT_EQ(names(fi, 2), numbered(1, 2));
            expect_count(fi, c.count);
            ZBcloseFile(fi, 1);
        }
}

// Counting a compressed file puts it back where it was: the decompressor
// starts over and the records before are skipped again, through the
// decoder in the process (0x100) and through the decompressor program (0).
TEST(Counting, ACompressedFileIsReadOnFromWhereItWas) {
    TempDir dir;
    const std::string path = dir.file("c.smi.gz");
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    const std::string text = records(5);
    ASSERT_EQ(gzwrite(g, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(g), Z_OK);
    for (int options : {0x100, 0}) {
        SCOPED_TRACE(options);
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, options, nullptr);
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(names(fi, 2), numbered(1, 2));
        EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 5);
        // Two records were read before the count, so the reader has to stand at the third again
        // and the next read returns r3, not r1.
        EXPECT_EQ(fi->status.rc, 3u);
        EXPECT_EQ(names(fi), numbered(3, 5));
        ZBcloseFile(fi, 1);
    }
}

// The thread counts on its own and publishes what it found to the caller's register in steps,
// which this test watches from outside.
TEST(StatisticsThread, HandsOverInBatches) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 100, 0x200);
    ASSERT_NE(fi, nullptr);
    std::set<long> seen;
    // Samples the published count while the thread's register is shared. It ends when the flag
    // goes or the full 100 is seen, and yields in between so that the thread can run.
    while (fi->flags & FI_SHAREDREGISTER) {
        seen.insert(ZBgetKnownFileRecordCount(fi));
        if (seen.count(100)) break;
        std::this_thread::yield();
    }
    // Which steps get caught depends on scheduling, so some of the four may be absent. A value
    // between them, such as 40, would mean records published outside a batch.
    for (long n : seen) EXPECT_TRUE(n == 0 || n == 15 || n == 63 || n == 100) << n;
    // A full count also finishes with the thread: afterwards the register is complete, no longer
    // shared, and the thread's file record is gone.
    EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 100);
    EXPECT_NE(fi->flags & FI_REGISTERCOMPLETE, 0u);
    EXPECT_EQ(fi->flags & FI_SHAREDREGISTER, 0u);
    EXPECT_EQ(fi->stat_fi, nullptr);
    EXPECT_EQ(fi->status.rc, 1u);  // nothing read by the caller
    EXPECT_EQ(ZBcountFileRecords(fi, 5, nullptr), 100);
    EXPECT_EQ(names(fi), numbered(1, 100));
    // With no thread left, waiting and stopping both have nothing to do and return 0.
    EXPECT_EQ(ZBwaitFileStatisticsThread(fi), 0);
    EXPECT_EQ(ZBstopFileStatisticsThread(fi), 0);
    ZBcloseFile(fi, 1);
}

// Calls the thread's body directly on this thread, which makes the result predictable. It reads
// through the duplicate and records positions in the parent, whose own reading position stays at
// record 1.
TEST(StatisticsThread, TheBodyRunsOnADuplicate) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 40);
    ASSERT_NE(fi, nullptr);
    zkit_fileinfo *copy = ZBdupFile(fi, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    // The body publishes to the parent, so the link must be set before the run.
    copy->parent_fi = fi;
    EXPECT_EQ(ZBrunStatisticsThread(copy), copy);  // complete
    // One position more than there are records: 41 for 40.
    EXPECT_EQ(fi->npositions_known, 41u);
    EXPECT_EQ(fi->status.rc, 1u);
    // A stop request ends it without completeness.
    ZBrewindFile(copy, 0, nullptr);
    // Raised before the run, so the body meets the request at once. The duplicate was rewound
    // first, because the run above had already taken it to its end.
    copy->stat_stop = 1;
    EXPECT_EQ(ZBrunStatisticsThread(copy), nullptr);
    ZBcloseFile(copy, 1);
    ZBcloseFile(fi, 1);
}

// The file is large so that the thread is likely still counting when it is interrupted. Each round
// writes it anew, which the toggle round needs after the truncation to 10 records.
TEST(StatisticsThread, StopsOnCloseTruncateAndToggle) {
    TempDir dir;
    for (int what = 0; what < 3; what++) {
        SCOPED_TRACE(what);
        zkit_fileinfo *fi = open_records(dir, 20000, 0x200, "big.smi");
        ASSERT_NE(fi, nullptr);
        // Closing has no result to check here; the round passes if the close returns with the
        // thread still at work.
        if (what == 0) {
            ZBcloseFile(fi, 1);
            continue;
        }
        if (what == 1) {
            // The thread must be gone before the file shrinks, or it could go on registering
            // records beyond the tenth. The count afterwards is taken from the shortened file.
            EXPECT_EQ(ZBtruncateFile(fi, 10, nullptr), 1);
            EXPECT_EQ(fi->stat_fi, nullptr);
            EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 10);
        } else {
            EXPECT_EQ(ZBtoggleFile(fi, nullptr), 1);
            EXPECT_EQ(fi->stat_fi, nullptr);
        }
        ZBcloseFile(fi, 1);
    }
}

// The caller's reads and the thread's hand-overs touch the same register at the same time. Every
// record must still arrive once and in order, and jumping to record 2500 must land exactly there.
TEST(StatisticsThread, CallerReadsWhileTheThreadCounts) {
    TempDir dir;
    zkit_fileinfo *fi = open_records(dir, 5000, 0x200);
    ASSERT_NE(fi, nullptr);
    const std::vector<std::string> got = names(fi);
    EXPECT_EQ(got.size(), 5000u);
    EXPECT_EQ(got.front(), "r1");
    EXPECT_EQ(got.back(), "r5000");
    ASSERT_EQ(ZBpositionFile(fi, 2500, nullptr), 1);
    EXPECT_EQ(names(fi, 1), numbered(2500, 2500));
    EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 5000);
    ZBcloseFile(fi, 1);
}

TEST(StatisticsThread, SeveralFilesAtOnce) {
    TempDir dir;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; t++) {
        const std::string name = "t" + std::to_string(t) + ".smi";
        zbfix::write_file(dir.file(name), records(3000));
        // The name is captured by value because it ends with the loop round while the thread runs
        // on; dir and good outlive the joins below, so references do.
        threads.emplace_back([&, name] {
            zkit_fileinfo *fi = ZBopenFile(dir.file(name).c_str(), "r", nullptr, 0x200, nullptr);
            if (!fi) return;
            const size_t n = names(fi, 1000).size();
            // Successes are tallied in an atomic and checked after the joins, so an open that
            // fails shows up as a total below 4.
            if (n == 1000 && ZBcountFileRecords(fi, -1, nullptr) == 3000) good++;
            ZBcloseFile(fi, 1);
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(good.load(), 4);
}

// ---- rewinding -------------------------------------------------------------------

TEST(Rewinding, WrittenFileIsEmptied) {
    TempDir dir;
    const std::string path = dir.file("w.smi");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    for (int k = 1; k <= 3; k++) {
        zkit_ens *e = chain(k);
        ASSERT_TRUE(ZBwriteRecord(fi, e, nullptr));
        ZBdestroyEns(e, nullptr);
    }
    // Pushes buffered records out, since the check below reads the file by its name and not
    // through fi.
    ZBflushFile(fi);
    EXPECT_EQ(zbfix::count_lines(zbfix::read_file(path)), 3);
    // For a file being written, rewinding discards what is there: size 0, no known positions, next
    // record 1. The single line found at the end shows that writing starts over and does not
    // append.
    ASSERT_EQ(ZBrewindFile(fi, 0, nullptr), 1);
    EXPECT_EQ(fi->status.rc, 1u);
    EXPECT_EQ(fi->npositions_known, 0u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    zkit_ens *e = chain(2);
    ASSERT_TRUE(ZBwriteRecord(fi, e, nullptr));
    ZBdestroyEns(e, nullptr);
    ZBcloseFile(fi, 1);
    EXPECT_EQ(zbfix::count_lines(zbfix::read_file(path)), 1);
}

TEST(Rewinding, CompressedInputStartsOver) {
    TempDir dir;
    const std::string plain = dir.file("g.smi");
    zbfix::write_file(plain, records(5));
    // Keeps the plain file, because bzip2 has to pack the same one next.
    char *argv[] = {const_cast<char *>("/usr/bin/gzip"), const_cast<char *>("-k"),
                    const_cast<char *>(plain.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    int st = 0;
    waitpid(pid, &st, 0);
    char *bargv[] = {const_cast<char *>("/usr/bin/bzip2"), const_cast<char *>("-k"),
                     const_cast<char *>(plain.c_str()), nullptr};
    // bzip2 is optional and its case is passed over when it is missing, while gzip has to start or
    // the test fails.
    const bool bz = access(bargv[0], X_OK) == 0 &&
                    posix_spawn(&pid, bargv[0], nullptr, nullptr, bargv, environ) == 0;
    if (bz) waitpid(pid, &st, 0);
    const std::string gz = plain + ".gz", bz2 = plain + ".bz2";
    struct Case {
        const std::string *path;
        int options;
        uint32_t flag;
    } cases[] = {{&gz, 0, FI_GUNZIP}, {&gz, 0x100, FI_GUNZIP}, {&bz2, 0, FI_BUNZIP2}};
    for (const Case &c : cases) {
        const int options = c.options;
        SCOPED_TRACE(*c.path + " " + std::to_string(options));
        if (c.flag == FI_BUNZIP2 && !bz) continue;
        zkit_fileinfo *fi = ZBopenFile(c.path->c_str(), "r", nullptr, options, nullptr);
        ASSERT_NE(fi, nullptr);
        EXPECT_NE(fi->flags & c.flag, 0u);
        EXPECT_EQ(names(fi, 2), numbered(1, 2));
        // With the decompressor program a pipe cannot be wound back, so rewinding has to start a
        // new process, seen as a changed id. The decoder in the process (0x100) gets no such
        // check.
        const pid_t before = fi->splice_pid;
        ASSERT_EQ(ZBrewindFile(fi, 1, nullptr), 1);
        if (options == 0) {
            EXPECT_NE(fi->splice_pid, before);
        }
        EXPECT_EQ(fi->status.rc, 1u);
        EXPECT_EQ(names(fi), numbered(1, 5));
        ZBcloseFile(fi, 1);
    }
}

TEST(Rewinding, TheMailHeaderIsSkippedAgain) {
    TempDir dir;
    // The blank line ends the header and belongs to it, so headersize equals the whole string's
    // length.
    const std::string header = "From: chem@example.org\nSubject: Props=E_SMILES ReturnFormat=smiles\n"
                               "X-Mailer: test\n\n";
    const std::string plain = dir.file("mail.smi");
    zbfix::write_file(plain, header + records(5));
    auto pack = [&](const char *program) {
        const std::string copy = dir.file(std::string("mail-") + (program[5] == 'g' ? "g" : "b") + ".smi");
        zbfix::write_file(copy, header + records(5));
        char *argv[] = {const_cast<char *>(program), const_cast<char *>(copy.c_str()), nullptr};
        pid_t pid = -1;
        if (access(program, X_OK) != 0 || posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
            return std::string();
        int st = 0;
        waitpid(pid, &st, 0);
        return copy + (program[5] == 'g' ? ".gz" : ".bz2");
    };
    const std::string gz = pack("/usr/bin/gzip"), bz2 = pack("/usr/bin/bzip2");
    struct Case {
        std::string path;
        int options;
    } cases[] = {{plain, 0}, {plain, 0x200}, {gz, 0}, {gz, 0x100}, {bz2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.options));
        if (c.path.empty()) continue;  // no bzip2 here
        zkit_fileinfo *fi = ZBopenFile(c.path.c_str(), "r", nullptr, c.options, nullptr);
        ASSERT_NE(fi, nullptr);
        EXPECT_STREQ(fi->maildata.from, "chem@example.org");
        EXPECT_EQ(fi->headersize, static_cast<int64_t>(header.size()));
        EXPECT_EQ(names(fi, 3), numbered(1, 3));
        // Rewinding must return to the first record and not to byte 0, where the header lines
        // would be read as records.
        ASSERT_EQ(ZBrewindFile(fi, 1, nullptr), 1);
        EXPECT_EQ(names(fi), numbered(1, 5));
        ZBcloseFile(fi, 1);
    }
}

TEST(Rewinding, UnseekableStreamsCannot) {
    TempDir dir;
    zbfix::write_file(dir.file("p.smi"), records(2));
    const std::string cmd = "|cat " + dir.file("p.smi");
    zkit_fileinfo *fi = ZBopenFile(cmd.c_str(), "r", nullptr, 0x400, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(names(fi, 1), numbered(1, 1));
    // A command's output can be read only once, so the rewind is refused with error 32 and the
    // reader stays at record 2.
    EXPECT_EQ(ZBrewindFile(fi, 0, nullptr), 0);
    EXPECT_EQ(last_error(), 32);
    EXPECT_EQ(fi->status.rc, 2u);
    ZBcloseFile(fi, 1);
}

// ---- deleting --------------------------------------------------------------------

// The new file a deletion writes swapped for a link after it was made:
// the link is not followed (the file it leads to keeps its bytes), and the
// deletion fails with the file unchanged.
TEST(Deleting, ANewFileSwappedForALinkIsNeverWrittenThrough) {
    TempDir dir;
    const std::string path = dir.file("del.smi"), victim = dir.file("other.txt");
    zbfix::write_file(victim, "precious\n");
    zkit_fileinfo *fi = open_records(dir, 4, 0, "del.smi");
    ASSERT_NE(fi, nullptr);
    // The deletion first writes to the file's name with "#" added. The swap is armed only now,
    // after the file was opened, so that it hits that new file.
    swap_name = path + "#";
    swap_victim = victim;
    unsigned long list[] = {2};
    EXPECT_EQ(ZBdeleteFileRecords(fi, 1, list, 0, nullptr), -1);
    EXPECT_TRUE(swap_name.empty()) << "the new file's mode was not set";
    EXPECT_EQ(zbfix::read_file(victim), "precious\n");
    EXPECT_EQ(zbfix::read_file(path), records(4));
    ZBcloseFile(fi, 1);
    // Removes the link itself, not the file it leads to, and then the real new file that was moved
    // aside.
    unlink((path + "#").c_str());
    unlink((path + "#.moved").c_str());
}

TEST(Deleting, ListedRecordsGoAndTheNameStays) {
    TempDir dir;
    const std::string path = dir.file("del.smi");
    zkit_fileinfo *fi = open_records(dir, 6, 0, "del.smi");
    ASSERT_NE(fi, nullptr);
    chmod(path.c_str(), 0640);
    // The mode was changed after opening, so the one remembered in fi is brought into line: the
    // rewritten file has to come out as 0640.
    fi->statmode = (fi->statmode & ~07777u) | 0640;
    // The list may be unsorted and repeat a record: 5, 3, 3 removes two records and the result is
    // 2.
    unsigned long list[] = {5, 3, 3};
    EXPECT_EQ(ZBdeleteFileRecords(fi, 3, list, 0, nullptr), 2);
    EXPECT_STREQ(fi->name, path.c_str());
    // Four records remain and the reader stands behind the last of them, hence 5 and the rewind
    // before reading again.
    EXPECT_EQ(fi->status.rc, 5u);
    EXPECT_EQ(zbfix::read_file(path), "C r1\nCC r2\nCCCC r4\nC r6\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The working file must not stay behind once it has taken the original's place.
    EXPECT_NE(access((path + "#").c_str(), F_OK), 0);
    ASSERT_EQ(ZBrewindFile(fi, 1, nullptr), 1);
    EXPECT_EQ(names(fi), (std::vector<std::string>{"r1", "r2", "r4", "r6"}));
    // An empty list leaves the file alone and reports 0 deleted, which is distinct from the -1 of
    // a failure.
    EXPECT_EQ(ZBdeleteFileRecords(fi, 0, list, 0, nullptr), 0);
    ZBcloseFile(fi, 1);
    // A taken "name#" is passed over, never overwritten.
    zbfix::write_file(path + "#", "keep\n");
    fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    unsigned long first[] = {1};
    EXPECT_EQ(ZBdeleteFileRecords(fi, 1, first, 0, nullptr), 1);
    ZBcloseFile(fi, 1);
    EXPECT_EQ(zbfix::read_file(path + "#"), "keep\n");
    EXPECT_EQ(zbfix::read_file(path), "CC r2\nCCCC r4\nC r6\n");
    // With "#" taken, a further "#" gives the next name to try, and that one must be gone
    // afterwards as well.
    EXPECT_NE(access((path + "##").c_str(), F_OK), 0);
    unlink((path + "#").c_str());
    // Streams that cannot be written anew.
    const std::string cmd = "|cat " + path;
    // A command's output has no file behind it that could be replaced, so the deletion is refused
    // with -1.
    fi = ZBopenFile(cmd.c_str(), "r", nullptr, 0x400, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(ZBdeleteFileRecords(fi, 1, first, 0, nullptr), -1);
    ZBcloseFile(fi, 1);
}

}  // namespace

// A record that cannot be skipped (a binary file cut inside its second
// record) gives no count either: the error is reported (29) and the
// register is not taken as complete, so that no rewrite takes the records
// before it for the whole file.  The whole file counts all its records.
TEST(Counting, ARecordThatCannotBeSkippedGivesNoCount) {
    TempDir dir;
    const std::string path = dir.file("c.zbin");
    {
        zkit_fileinfo *out = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
        ASSERT_NE(out, nullptr);
        zkit_ens *e = chain(40);
        ASSERT_NE(e, nullptr);
        // Three equal records put the middle of the file about one and a half records in, so
        // cutting it in half ends it inside the second.
        for (int i = 0; i < 3; i++) ASSERT_TRUE(ZBwriteRecord(out, e, nullptr));
        ZBdestroyEns(e, nullptr);
        // The file has to be closed before its bytes are read back, or records still buffered
        // would be missing from them.
        ASSERT_EQ(ZBcloseFile(out, 1), 1);
    }
    const std::string whole = zbfix::read_file(path);
    ASSERT_GT(whole.size(), 300u);
    const CountCase cases[] = {{"whole", whole, 3}, {"cut inside the second record", whole.substr(0, whole.size() / 2), -1}};
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.name);
        zbfix::write_file(path, c.bytes);
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        // The cut file must still be recognised as this format, so that the failure comes from
        // skipping a record and not from opening.
        ASSERT_EQ(fi->fmt, FILE_ZBIN);
        expect_count(fi, c.count);
        ZBcloseFile(fi, 1);
    }
}
