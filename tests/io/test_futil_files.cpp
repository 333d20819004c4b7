// File tests by magic bytes, path utilities, copies, clones, backups,
// directory cleaning and the bidirectional pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "zorbek.h"
#include "zb_memlimit.h"

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zbfutilXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string write(const std::string &name, const std::string &bytes) {
        const std::string p = dir_ + "/" + name;
        FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
    std::string read(const std::string &p) {
        FILE *f = std::fopen(p.c_str(), "rb");
        if (!f) return "<missing>";
        std::string out;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
    bool exists(const std::string &p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0;
    }
    std::string dir_;
};

TEST_F(Files, ContentTestsByMagicBytes) {
    using Test = int (*)(const char *);
    struct Case {
        const char *what;
        Test test;
        std::string bytes;
        int want;
    } cases[] = {
        {"gzip", ZBfileIsGzipCompressed, std::string("\x1f\x8b\x08\x00rest", 8), 1},
        {"compress", ZBfileIsGzipCompressed, std::string("\x1f\x9d\x90\x00", 4), 1},
        {"not gzip", ZBfileIsGzipCompressed, "plain text", 0},
        {"bzip2", ZBfileIsBzip2Compressed, "BZh91AY", 1},
        {"zip", ZBfileIsZip, std::string("PK\x03\x04rest", 8), 1},
        {"zip of 2 bytes", ZBfileIsZip, "PK", -1},
        {"png", ZBfileIsPNG, std::string("\x89PNG\r\n\x1a\n....", 12), 1},
        {"gif87a", ZBfileIsGIF, "GIF87a....", 1},
        {"gif89a", ZBfileIsGIF, "GIF89a....", 1},
        {"gif of 5 bytes", ZBfileIsGIF, "GIF89", 0},
        {"sqlite", ZBfileIsRepository, std::string("SQLite format 3\0rest", 20), 1},
        {"jpeg", ZBfileIsJPEG, std::string("\xff\xd8\xff\xe0....\xff\xd9", 10), 1},
        {"jpeg without end", ZBfileIsJPEG, std::string("\xff\xd8\xff\xe0....", 8), 0},
        {"ucs2 le", ZBfileIsUCS2Encoded, std::string("\xff\xfe" "a\0", 4), 1},
        {"ucs2 be", ZBfileIsUCS2Encoded, std::string("\xfe\xff\0a", 4), 1},
        {"shell", ZBfileIsShellscript, "#!/bin/sh\n", 1},
        {"postscript", ZBfileIsPostScript, "%!PS\n", 1},
        {"html", ZBfileIsHTML, "<html><body/>", 1},
        {"binary", ZBfileIsBinary, std::string("ab\0cd", 5), 1},
        {"text", ZBfileIsBinary, "line one\nline two\t\x1a\n", 0},
        {"empty text", ZBfileIsBinary, "", -1},
    };
    int i = 0;
    for (const Case &c : cases) {
        const std::string p = write("f" + std::to_string(i++), c.bytes);
        EXPECT_EQ(c.test(p.c_str()), c.want) << c.what;
    }
    const std::string missing = dir_ + "/missing.jpg";
    EXPECT_EQ(ZBfileIsJPEG(missing.c_str()), 0);
    EXPECT_EQ(ZBfileIsGIF(missing.c_str()), -1);
    EXPECT_EQ(ZBfileIsGIF(dir_.c_str()), 0);  // not a regular file
    const std::string gif = write("a.gif", "GIF89a....");
    EXPECT_EQ(ZBfileIsGIF(("file://" + gif).c_str()), 1);
    // A link is not followed by the content tests.
    const std::string link = dir_ + "/link.gif";
    ASSERT_EQ(symlink(gif.c_str(), link.c_str()), 0);
    EXPECT_EQ(ZBfileIsGIF(link.c_str()), -1);
    EXPECT_EQ(ZBcheckFileHeader(gif.c_str(), 3, "89a", 3, nullptr, 0), 1);
    EXPECT_EQ(ZBcheckFileHeader(gif.c_str(), 9, "89a", 3, nullptr, 0), 0);
    // An offset whose sum with the length passes the end however large it
    // is: no match, not a failed read.
    const struct {
        int64_t offset;
        int want;
    } offsets[] = {{INT64_MAX, 0}, {INT64_MAX - 1, 0}, {INT64_MAX - 2, 0}, {7, 1}, {8, 0}};
    for (const auto &o : offsets)
        EXPECT_EQ(ZBcheckFileHeader(gif.c_str(), o.offset, "...", 3, nullptr, 0), o.want) << o.offset;
}

TEST_F(Files, MagicStringsBelowDeclarationsAndComments) {
    const std::string station =
        write("s.xml", "<?xml version=\"1.0\"?>\n<!-- comment -->\n# note\n<station name=\"x\">\n");
    const std::string blankfirst = write("b.xml", "<?xml version=\"1.0\"?>\n\n<station name=\"x\">\n");
    const std::string factory = write("f.xml", "<factory id=\"1\"/>\n");
    EXPECT_EQ(ZBfileIsStation(station.c_str()), 1);
    EXPECT_EQ(ZBfileIsStation(blankfirst.c_str()), 0);
    EXPECT_EQ(ZBfileIsFactory(factory.c_str()), 1);
    EXPECT_EQ(ZBfileIsFactory(station.c_str()), 0);
    EXPECT_EQ(ZBcheckFileMagicString((dir_ + "/none").c_str(), "<station "), 0);
}

// Whether thread tid sleeps in an open call (its current system call, as
// the kernel shows it, is openat).
bool sleeps_in_open(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    char state = 0;
    if (FILE *f = std::fopen((task + "/stat").c_str(), "r")) {
        // (the state follows the name in parentheses)
        char line[512] = {0};
        if (std::fgets(line, sizeof line, f))
            if (const char *close = std::strrchr(line, ')')) state = close[2];
        std::fclose(f);
    }
    long call = -1;
    if (FILE *f = std::fopen((task + "/syscall").c_str(), "r")) {
        if (std::fscanf(f, "%ld", &call) != 1) call = -1;
        std::fclose(f);
    }
    return state == 'S' && call == SYS_openat;
}

// The magic-text tests of a FIFO nobody writes to answer 0 rather than wait
// for a writer in the open for ever.  (A helper thread that sees the call
// asleep in its open lets it go by opening the FIFO for writing; where the
// kernel does not show the call, it does so anyway once a generous while
// has passed, so that a call that waits fails the test instead of holding
// it for ever.)
TEST_F(Files, MagicTextsOfAFifoWithoutWriterDoNotWait) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char *name;
        int (*call)(const char *);
    } cases[] = {
        {"ZBcheckFileMagicString", [](const char *p) { return ZBcheckFileMagicString(p, "<station "); }},
        {"ZBfileIsXML", ZBfileIsXML},
        {"ZBfileIsStation", ZBfileIsStation},
    };
    for (const Case &c : cases) {
        std::atomic<bool> done{false}, waited{false};
        const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
        std::thread helper([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done) {
                if (sleeps_in_open(tid) || std::chrono::steady_clock::now() > deadline) {
                    waited = true;
                    const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                    if (w >= 0) close(w);
                }
                sched_yield();
            }
        });
        EXPECT_EQ(c.call(fifo.c_str()), 0) << c.name;
        done = true;
        helper.join();
        EXPECT_FALSE(waited) << c.name << " waited for a writer";
    }
}

// Lines are read in pieces of bounded length: a file of one endless line
// is looked at without taking its size in memory.  (In a child process
// whose heap has a little room only.)
TEST_F(Files, MagicStringsInAHugeLineAreFoundWithLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    const struct {
        const char *what;
        std::string bytes;
        int want;
    } cases[] = {
        {"magic at the start of a long line", "<station " + std::string(size_t{48} << 20, 'x'), 1},
        {"long line without the magic", std::string(size_t{48} << 20, 'x') + "\n<station a>\n", 0},
        {"line just below the piece size", std::string(4000, ' ') + "<station a>\n", 1},
        {"magic across the end of a piece", std::string(4090, 'x') + "<station a>\n", 1},
        {"magic after a long comment line", "# " + std::string(10000, 'c') + "\n<station a>\n", 1},
        {"magic later in a long first line", std::string(10000, 'x') + "<station a>\n", 1},
        {"endless line of line ends only", std::string(size_t{48} << 20, '\r'), 0},
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string p = write("huge" + std::to_string(i++), c.bytes);
        const int outcome = zbtest::outcome_in_child(4 << 20, [&] { return ZBfileIsStation(p.c_str()); });
        EXPECT_EQ(outcome, c.want) << c.what;
    }
    // A magic text longer than a piece is found all the same.
    const std::string p = write("hugemagic", std::string(20000, 'm') + "\n");
    EXPECT_EQ(ZBcheckFileMagicString(p.c_str(), std::string(6000, 'm').c_str()), 1);
    EXPECT_EQ(ZBcheckFileMagicString(p.c_str(), (std::string(6000, 'm') + "n").c_str()), 0);
}

TEST_F(Files, PathsAndSuffixes) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"/usr", "/"},       {"a//b", "a"},    {"name", "."}, {"/a/b/", "/a"},
                 {"/", "/"},          {"//x", "/"},     {"a/b/c", "a/b"}};
    for (const Case &c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        EXPECT_EQ(ZBdirname(buf), buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_STREQ(ZBdirname(nullptr), ".");
    EXPECT_EQ(ZBfileNameHasSuffix("libz.so.1", "so", nullptr), 1);
    EXPECT_EQ(ZBfileNameHasSuffix("libx.so.1.2", ".so", nullptr), 1);
    EXPECT_EQ(ZBfileNameHasSuffix("so", "so", nullptr), 0);
    EXPECT_EQ(ZBfileNameHasSuffix("a.sdf", "mol", "sdf", nullptr), 1);
    EXPECT_EQ(ZBfileNameHasSuffix("asdf", "sdf", nullptr), 0);
    EXPECT_EQ(ZBcompareFilename("/A/b/", "/a/B"), 1);
    EXPECT_EQ(ZBcompareFilename("/a/b", "/a/c"), 0);
    EXPECT_EQ(ZBisDirectory(dir_.c_str()), 1);
    write("plain", "x");
    mkdir((dir_ + "/sub1").c_str(), 0700);
    mkdir((dir_ + "/.hidden").c_str(), 0700);
    char **subs = nullptr;
    EXPECT_EQ(ZBgetSubdirectories(dir_.c_str(), &subs), 1);
    ASSERT_NE(subs, nullptr);
    EXPECT_EQ(std::string(subs[0]), dir_ + "/sub1");
    ZBfree(subs[0]);
    ZBfree(subs);
    const std::string list = dir_ + "/plain, " + dir_ + "/nothere;" + dir_ + "/sub1";
    EXPECT_EQ(ZBcountReadableFileListEntries(list.c_str()), 2);
    char *expanded = ZBexpandFileList(
        list.c_str(),
        [](const char *entry, char *buf, void *, void *) -> int {
            if (std::strstr(entry, "nothere")) return 0;
            std::snprintf(buf, 4096, "<%s>", std::strrchr(entry, '/') + 1);
            return 1;
        },
        nullptr, nullptr);
    EXPECT_STREQ(expanded, "<plain> <sub1>");
    ZBfree(expanded);
}

TEST_F(Files, CopiesCountLinesAndAddTheFinalNewline) {
    struct Case {
        std::string in;
        int add;
        std::string out;
        int lines;
    } cases[] = {{"a\nb", 1, "a\nb\n", 2},
                 {"a\nb", 0, "a\nb", 1},
                 {"a\n", 1, "a\n", 1},
                 {std::string(20000, 'x'), 1, std::string(20000, 'x') + "\n", 1},
                 {std::string(8192, 'y'), 0, std::string(8192, 'y'), 0}};
    for (const Case &c : cases) {
        const std::string src = write("src", c.in);
        FILE *in = std::fopen(src.c_str(), "rb");
        const std::string dst = dir_ + "/dst";
        FILE *out = std::fopen(dst.c_str(), "wb");
        int lines = 0;
        EXPECT_GE(ZBcopyFile(in, out, c.add, &lines), 0);
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(read(dst), c.out);
        EXPECT_EQ(lines, c.lines);
    }
}

// A copy whose last bytes the output could only take at its flush (a full
// device) fails: the caller is never told a lost copy was made.
TEST_F(Files, CopiesFailWhenTheOutputCannotTakeTheLastBytes) {
    FILE *out = std::fopen("/dev/full", "w");
    if (!out) GTEST_SKIP() << "no /dev/full";
    struct Case {
        std::string in;
        int add;
    } cases[] = {{"a\nb", 1}, {"a\n", 0}, {std::string(100, 'x'), 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.size());
        const std::string src = write("src", c.in);
        FILE *in = std::fopen(src.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::clearerr(out);
        EXPECT_EQ(ZBcopyFile(in, out, c.add, nullptr), 0);
        std::fclose(in);
    }
    std::fclose(out);
}

TEST_F(Files, ClonesAreFreshPrivateFiles) {
    const std::string src = write("orig.txt", "content\n");
    char *clone = ZBcloneFile(src.c_str(), 1, "cl", 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(std::string(clone).rfind(dir_ + "/cl", 0), 0u);
    EXPECT_EQ(read(clone), "content\n");
    struct stat st;
    ASSERT_EQ(stat(clone, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(clone);
    ZBfree(clone);
    // A source that cannot be read leaves nothing behind.
    const std::string dirsrc = dir_ + "/adir";
    mkdir(dirsrc.c_str(), 0700);
    EXPECT_EQ(ZBcloneFile(dirsrc.c_str(), 1, "bad", 0), nullptr);
    char **subs = nullptr;
    const int before = ZBgetSubdirectories(dir_.c_str(), &subs);
    for (int i = 0; i < before; i++) ZBfree(subs[i]);
    ZBfree(subs);
    std::string cmd = "ls '" + dir_ + "' | grep -c '^bad' > /dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

TEST_F(Files, BackupsAreMadeOnlyWhereAllowed) {
    const std::string f = write("f", "one\n");
    EXPECT_EQ(ZBmakeFileBackup(f.c_str(), "bak", 0), 1);
    EXPECT_EQ(read(f + ".bak"), "one\n");
    write("f", "two\n");
    EXPECT_EQ(ZBmakeFileBackup(f.c_str(), "bak", 0), 0);  // exists: kept
    EXPECT_EQ(read(f + ".bak"), "one\n");
    EXPECT_EQ(ZBmakeFileBackup(f.c_str(), ".bak", 1), 1);  // overwritten in place
    EXPECT_EQ(read(f + ".bak"), "two\n");
    EXPECT_EQ(ZBmakeFileBackup(f.c_str(), nullptr, 0), 1);
    EXPECT_EQ(read(f + "%"), "two\n");
    EXPECT_EQ(ZBmakeFileBackup("  ", "bak", 0), 0);
    EXPECT_EQ(ZBmakeFileBackup((dir_ + "/none").c_str(), "bak", 0), 0);
    // A link at the backup name is never written through.
    const std::string g = write("g", "gg\n");
    const std::string victim = write("victim", "safe\n");
    ASSERT_EQ(symlink(victim.c_str(), (g + ".bak").c_str()), 0);
    EXPECT_EQ(ZBmakeFileBackup(g.c_str(), "bak", 0), 0);
    EXPECT_EQ(read(victim), "safe\n");
}

TEST_F(Files, CleaningDeletesLinksButNeverFollowsThem) {
    char outside_dir[] = "/tmp/zboutsideXXXXXX";
    ASSERT_NE(mkdtemp(outside_dir), nullptr);
    const std::string outside = outside_dir;
    const std::string keep = outside + "/zbkeep";
    FILE *o = std::fopen(keep.c_str(), "w");
    std::fclose(o);
    write("zbfile1", "x");
    write("other", "x");
    mkdir((dir_ + "/zbsub").c_str(), 0700);
    write("zbsub/zbinner", "x");
    write("zbsub/otherinner", "x");
    mkdir((dir_ + "/plainsub").c_str(), 0700);
    write("plainsub/zbdeep", "x");
    ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/zblinkdir").c_str()), 0);

    EXPECT_EQ(ZBcleanDirectory(dir_.c_str(), "zb", "zb", 1, 0), 1);
    EXPECT_FALSE(exists(dir_ + "/zbfile1"));
    EXPECT_TRUE(exists(dir_ + "/other"));
    EXPECT_FALSE(exists(dir_ + "/zbsub/zbinner"));
    EXPECT_TRUE(exists(dir_ + "/zbsub/otherinner"));
    EXPECT_TRUE(exists(dir_ + "/plainsub/zbdeep"));  // directory prefix not met
    EXPECT_FALSE(exists(dir_ + "/zblinkdir"));       // the link itself went
    EXPECT_TRUE(exists(keep));                       // its target was not walked

    EXPECT_EQ(ZBcleanDirectory(dir_.c_str(), nullptr, nullptr, 1, 1), 1);
    EXPECT_FALSE(exists(dir_ + "/zbsub"));
    EXPECT_FALSE(exists(dir_ + "/plainsub"));
    EXPECT_TRUE(exists(dir_));

    // The working directory outside the temporary directory is refused,
    // however its relative name is spelled; another directory named
    // relatively is cleaned.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    for (const char *spelled : {".", "./", "./.", ".//", "tmp/.."})
        EXPECT_EQ(ZBcleanDirectory(spelled, "zzznotthere", nullptr, 0, 0), 0) << spelled;
    write("zbagain", "x");
    EXPECT_EQ(ZBcleanDirectory(dir_.c_str() + 1, "zb", nullptr, 0, 0), 1);
    EXPECT_FALSE(exists(dir_ + "/zbagain"));
    ASSERT_EQ(chdir(cwd), 0);
    unlink(keep.c_str());
    rmdir(outside.c_str());
}

TEST(Pipe, ChildAnswersOnTheSameSocketWithStandardErrorClosed) {
    char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                          const_cast<char *>("read x; echo got:$x; echo e >&2 || echo closed; exit 3"),
                          nullptr};
    int rfd = -1, wfd = -1;
    pid_t pid = -1;
    ASSERT_EQ(ZBopenBidirectionalPipe("/bin/sh", argv, 0, &rfd, &wfd, &pid), 1);
    EXPECT_EQ(rfd, wfd);
    ASSERT_EQ(write(wfd, "hello\n", 6), 6);
    std::string answer;
    char buf[256];
    ssize_t n;
    while ((n = read(rfd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(answer, "got:hello\nclosed\n");
    int status = -1;
    EXPECT_EQ(ZBcloseBidirectionalPipe(rfd, wfd, pid, &status), 1);
    EXPECT_EQ(status, 3);

    char *const bad[] = {const_cast<char *>("nosuchprogram"), nullptr};
    ASSERT_EQ(ZBopenBidirectionalPipe("/nonexistent/nosuchprogram", bad, 1, &rfd, &wfd, &pid), 1);
    EXPECT_EQ(ZBcloseBidirectionalPipe(rfd, wfd, pid, &status), 1);
    EXPECT_EQ(status, 127);
    // The program is searched along PATH only when asked.
    char *const sh[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                        const_cast<char *>("exit 5"), nullptr};
    ASSERT_EQ(ZBopenBidirectionalPipe("sh", sh, 1, &rfd, &wfd, &pid), 1);
    EXPECT_EQ(ZBcloseBidirectionalPipe(rfd, wfd, pid, &status), 1);
    EXPECT_EQ(status, 5);
    ASSERT_EQ(ZBopenBidirectionalPipe("sh", sh, 0, &rfd, &wfd, &pid), 1);
    EXPECT_EQ(ZBcloseBidirectionalPipe(rfd, wfd, pid, &status), 1);
    EXPECT_EQ(status, 127);
    EXPECT_EQ(ZBopenBidirectionalPipe(nullptr, sh, 0, &rfd, &wfd, &pid), 0);
    EXPECT_EQ(ZBcloseBidirectionalPipe(-1, -1, 0, &status), 0);
    EXPECT_EQ(status, 255);
}

// A process without standard input and output (a daemon's) gets the
// socket pair on descriptors 0 and 1: the child still reads and answers on
// its end.  (Run in a child process, whose descriptors may be closed.)
TEST(Pipe, ChildAnswersWhenTheCallerHasNoStandardDescriptors) {
    const struct {
        const char *what;
        std::initializer_list<int> closed;
    } cases[] = {
        {"input and output closed", {0, 1}},
        {"input, output and error closed", {0, 1, 2}},
        {"output and error closed", {1, 2}},
    };
    for (const auto &c : cases) {
        std::fflush(nullptr);
        const pid_t tester = fork();
        ASSERT_GE(tester, 0);
        if (tester == 0) {
            for (int fd : c.closed) close(fd);
            char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                                  const_cast<char *>("read x; echo got:$x"), nullptr};
            int rfd = -1, wfd = -1;
            pid_t pid = -1;
            if (ZBopenBidirectionalPipe("/bin/sh", argv, 0, &rfd, &wfd, &pid) != 1) _exit(2);
            if (write(wfd, "hello\n", 6) != 6) _exit(3);
            std::string answer;
            char buf[256];
            ssize_t n;
            while ((n = read(rfd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
            int status = -1;
            ZBcloseBidirectionalPipe(rfd, wfd, pid, &status);
            _exit(answer == "got:hello\n" && status == 0 ? 0 : 1);
        }
        int st = 0;
        ASSERT_EQ(waitpid(tester, &st, 0), tester);
        ASSERT_TRUE(WIFEXITED(st)) << c.what;
        EXPECT_EQ(WEXITSTATUS(st), 0) << c.what;
    }
}

TEST(Output, CharactersSpacesAndTabs) {
    FILE *f = std::tmpfile();
    EXPECT_EQ(ZBprintChars(f, 3, '*'), 1);
    EXPECT_EQ(ZBprintSpace(f, 2), 1);
    EXPECT_EQ(ZBprintTabs(f, 1), 1);
    ZBfputc('c', f);
    ZBfputs("s", f);
    ZBfprintf(f, "%d", 42);
    std::rewind(f);
    char buf[64] = "";
    std::fgets(buf, sizeof buf, f);
    EXPECT_STREQ(buf, "***  \tcs42");
    std::fclose(f);
}

}  // namespace

namespace {

std::string stream_text(FILE *f) {
    std::rewind(f);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

TEST(RawValueOutput, BlobsAndOpenFilesPassThrough) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    PropDefinitionP def = ZBallocatePropDefinition(nullptr, 1);
    ASSERT_NE(def, nullptr);
    PropValue cells[1];
    std::memset(static_cast<void *>(cells), 0, sizeof cells);
    zkit_chemobj obj;
    std::memset(static_cast<void *>(&obj), 0, sizeof obj);
    obj.pval = cells;
    obj.pvslot_alloc = 1;
    PropAccess pa;
    std::memset(&pa, 0, sizeof pa);
    pa.slot = 0;
    pa.ps = def;

    uint8_t bytes[] = {'b', 0, 'z'};
    def->pvtype = P_BLOB;
    cells[0].b.size = 3;
    cells[0].b.data = bytes;
    FILE *out = std::tmpfile();
    EXPECT_EQ(ZBrawPropertyFileOutput(out, &pa, &obj), 1);
    EXPECT_EQ(stream_text(out), std::string("b\0z", 3));
    std::fclose(out);

    FILE *src = std::tmpfile();
    std::fputs("file content\n", src);
    std::fseek(src, 5, SEEK_SET);
    FileObjInfo info;
    std::memset(&info, 0, sizeof info);
    info.fp = src;
    def->pvtype = P_DISKFILE;
    cells[0].f.name = nullptr;
    cells[0].f.info = &info;
    out = std::tmpfile();
    EXPECT_EQ(ZBrawPropertyFileOutput(out, &pa, &obj), 1);
    EXPECT_EQ(stream_text(out), "file content\n");
    EXPECT_EQ(std::ftell(src), 5);
    std::fclose(out);
    std::fclose(src);

    def->pvtype = P_INT;
    out = std::tmpfile();
    EXPECT_EQ(ZBrawPropertyFileOutput(out, &pa, &obj), 0);
    std::fclose(out);
    cells[0] = pv_null;
    def->pvtype = P_INT;
    ZBfreePropDefinition(def);
}

}  // namespace
