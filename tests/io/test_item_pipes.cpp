// Writers of one item at a time into a caller's stream that is a pipe whose
// reader has gone: each fails the item (with its numbered error where it
// reports one) and never ends the writing process, whose SIGPIPE keeps its
// default action; regular files beside them are written whole, also from
// several threads at once.  Block writers to a path that is a named pipe:
// no reader in time fails the opening, a reader gone fails the write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio_ext.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/zkit_global_int.h"
#include "zb_child.h"
#include "zb_filefix.h"
#include "zb_propslots.h"
#include "zkit_xml.h"
#include "zorbek.h"

namespace {

// Runs body in a forked child whose SIGPIPE has its default action (with
// held, blocked and pending as well); the child is to exit with 0, and is
// killed by its alarm when stuck.
template <class Body>
void in_child(bool held, Body body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        child_sigpipe(held);
        int code = body();
        code |= sigpipe_changes(held, 64, 128);
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// in_child(false, body) for a body that starts threads of its own: where a
// forked child of this (threaded) process cannot start threads, as under
// ThreadSanitizer, the body runs in this process, whose SIGPIPE keeps its
// default action too.
template <class Body>
void threaded_in_child(Body body) {
#if defined(__SANITIZE_THREAD__)
    signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(body() | sigpipe_changes(false, 64, 128), 0);
#else
    in_child(false, body);
#endif
}

// The write end of a pipe whose read end is closed, as a stream.
FILE *pipe_without_reader() {
    int p[2];
    if (pipe(p) != 0) return nullptr;
    close(p[0]);
    return fdopen(p[1], "w");
}

// A property slot of two integers on the atoms of ethanol, for the value
// writers.
struct ValueFixture {
    zkit_ens *ens = nullptr;
    PropAccess pac{};
    ValueFixture() {
        PropDefinitionP def = zbtest_def("A_PIPEITEM", P_ATOM, P_INT, "7");
        ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
        ZBinitPac(&pac, nullptr);
        if (def && ens)
            ZBattachPropPS(def, reinterpret_cast<zkit_majorobj *>(ens), ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                           nullptr, &pac);
    }
    ~ValueFixture() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
};

// A file record written through the caller's stream.
zkit_fileinfo *record_on(FILE *fp) {
    constexpr int kWriteFp = 0x8;
    return ZBopenFile(nullptr, "a", fp, kWriteFp, nullptr);
}

struct ItemCase {
    const char *name;
    int error;  // the numbered error a failed item reports (0: none)
    // Writes one item; true when it reported a failure.
    bool (*write)(FILE *fp, ValueFixture &v, zkit_fileinfo *fi);
};

const ItemCase kItemCases[] = {
    {"XML long item", 39,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         return ZBwriteXMLLongItem(fp, 1, "count", nullptr, 12345, "\n") == 0;
     }},
    {"XML string item", 39,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         const char *const attributes[] = {"kind", "a<b", nullptr};
         return ZBwriteXMLStringItem(fp, 2, "name", attributes, "ethanol & water", "\n") == 0;
     }},
    {"XML tag", 39,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         return ZBwriteXMLTag(1, "section", "a \"name\"", "\n", fp, nullptr) == 0;
     }},
    {"XML empty item", 39,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         const char *const attributes[] = {"ref", "x&y", nullptr};
         return ZBwriteXMLNullItem(fp, 3, "empty", attributes, "\n") == 0;
     }},
    {"XML simple string tag", 39,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         return ZBwriteSimpleStringTag(fp, 1, "note", "<kept>", "\n") == 0;
     }},
    {"tabs", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) { return ZBprintTabs(fp, 40) == 0; }},
    {"XML base64 item", 39,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         static const unsigned char bytes[300] = {1, 2, 3};
         return ZBwriteXMLBase64Item(fp, 1, "data", nullptr, bytes, sizeof bytes, "\n") == 0;
     }},
    {"XML text", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         return ZBprintXMLString(fp, "a <b> & c\n", -1) <= 0 || std::ferror(fp);
     }},
    {"double value", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *) {
         return ZBsimpleDoubleFileOutput(fp, 0, 0, 3.25, 3) <= 0 || std::ferror(fp);
     }},
    {"property value", 0,
     [](FILE *fp, ValueFixture &v, zkit_fileinfo *) {
         return ZBpropValueToFp(fp, &v.pac, v.ens->a.first, "\n", 0, 0, nullptr, 0, -1, 0, nullptr,
                                nullptr) < 0 ||
                std::ferror(fp);
     }},
    {"file line", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *fi) {
         return ZBwriteFileLine("a line of the file", fi, 0, nullptr) == 0 || std::ferror(fp);
     }},
    {"file line flushed", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *fi) {
         return ZBwriteFileLine("a line of the file", fi, 1, nullptr) == 0 || std::ferror(fp);
     }},
    {"file word", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *fi) {
         return ZBwriteFileWord("word", fi, 0, 0, nullptr) == 0 || std::ferror(fp);
     }},
    {"appended bytes", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *fi) {
         static const char bytes[100] = "bytes";
         return ZBappendAIO(fi, bytes, sizeof bytes) == 0 || std::ferror(fp);
     }},
    {"synced stream", 0,
     [](FILE *fp, ValueFixture &, zkit_fileinfo *fi) {
         std::fputs("pending", fp);
         ZBsyncAIO(fi);
         return std::ferror(fp) != 0;
     }},
};

// Items written until one fails (at most a million): the bits of what went
// otherwise than the failure expected (4: none failed, 8: not its error).
int write_until_failed(const ItemCase &c, FILE *fp, ValueFixture &v) {
    zkit_fileinfo *fi = record_on(fp);
    if (!fi) return 1;
    ZBresetError(-1);
    bool failed = false;
    for (long i = 0; i < 1000000 && !failed; i++) failed = c.write(fp, v, fi);
    int code = failed ? 0 : 4;
    if (c.error && zbtest_last_error() != c.error) code |= 8;
    return code;
}

}  // namespace

TEST(ItemWriters, APipeWithoutReaderFailsTheItemNotTheProcess) {
    for (const ItemCase &c : kItemCases)
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? " held" : ""));
            in_child(held, [&c] {
                ValueFixture v;
                if (!v.ens || v.pac.slot < 0) return 1;
                FILE *fp = pipe_without_reader();
                if (!fp) return 2;
                return write_until_failed(c, fp, v);
            });
        }
}

// The same writers into the standard output made a pipe without reader, and
// the dumps that write there (a buffer, a tree of stereo signatures, the
// value writers' stream).
TEST(ItemWriters, AStandardOutputPipeWithoutReaderFailsTheDumps) {
    const struct {
        const char *name;
        void (*dump)();
    } cases[] = {
        {"buffer dump",
         [] {
             static const char data[4096] = "abc";
             ZBdumpBuffer2(data, sizeof data);
         }},
        {"errno", [] { ZBprintErrno(); }},
        {"XML items to the standard output",
         [] {
             for (int i = 0; i < 2000; i++) ZBwriteXMLLongItem(stdout, 1, "n", nullptr, i, "\n");
         }},
    };
    for (const auto &c : cases)
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? " held" : ""));
            in_child(held, [&c] {
                int p[2];
                if (pipe(p) != 0 || dup2(p[1], 1) != 1) return 1;
                close(p[0]);
                close(p[1]);
                setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
                // (the dumps flush or fill the buffer themselves: nothing
                // else here writes to the pipe)
                for (int round = 0; round < 50 && !std::ferror(stdout); round++) c.dump();
                return std::ferror(stdout) ? 0 : 4;
            });
        }
}

// A stream whose descriptor became a pipe since it was last written (a pipe
// put in its place, or the stream closed and another opened on a pipe where
// it was) is asked again before its bytes next reach the descriptor.
TEST(ItemWriters, AStreamThatBecameAPipeIsSeenAsOne) {
    for (const bool unbuffered : {false, true})
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "stream closed and another opened" : "descriptor replaced");
        SCOPED_TRACE(unbuffered ? "unbuffered" : "buffered");
        in_child(false, [reopen, unbuffered] {
            FILE *fp = std::tmpfile();
            if (!fp) return 1;
            if (unbuffered) setvbuf(fp, nullptr, _IONBF, 0);
            for (int i = 0; i < 100; i++) ZBwriteXMLLongItem(fp, 1, "n", nullptr, i, "\n");
            int p[2];
            if (reopen) {
                std::fclose(fp);
                if (pipe(p) != 0) return 2;
                close(p[0]);
                fp = fdopen(p[1], "w");
                if (!fp) return 2;
                if (unbuffered) setvbuf(fp, nullptr, _IONBF, 0);
            } else {
                // (items in its buffer still: the answer kept is used until
                // the buffer empties)
                std::fflush(fp);
                if (pipe(p) != 0 || dup2(p[1], fileno(fp)) < 0) return 2;
                close(p[0]);
                close(p[1]);
            }
            bool failed = false;
            for (int i = 0; i < 100000 && !failed; i++)
                failed = ZBwriteXMLLongItem(fp, 1, "n", nullptr, i, "\n") == 0;
            return failed ? 0 : 4;
        });
    }
}

// The system's answers about the stream (fstat calls) while items are
// written, counted here: the library's calls come to this definition.
namespace {
std::atomic<bool> counting_fstat{false};
std::atomic<int> fstat_calls{0};
}  // namespace

extern "C" int fstat(int fd, struct stat *st) noexcept {
    if (counting_fstat.load(std::memory_order_relaxed)) fstat_calls++;
    return static_cast<int>(syscall(SYS_fstat, fd, st));
}

// The answers kept for streams written item by item: a pipe's is kept from
// its first item on, also unbuffered (no system call an item); a regular
// file's is used only while its buffer holds bytes, so an unbuffered one
// is asked at every item (a pipe put under it is seen, as above), and a
// buffered one once per buffer at most.
TEST(ItemWriters, SystemCallsOfUnbufferedStreams) {
    constexpr int kItems = 1000;
    struct Case {
        const char *what;
        bool pipe;
        int mode;
        int least, most;  // fstat calls for kItems items
    } cases[] = {
        // (a stream made where the last one was, on the same descriptor,
        // may find its answer kept: the pipes after the first ask none)
        {"unbuffered pipe", true, _IONBF, 1, 1},
        {"line-buffered pipe", true, _IOLBF, 0, 1},
        {"buffered pipe", true, _IOFBF, 0, 1},
        {"unbuffered file", false, _IONBF, kItems, kItems},
        {"line-buffered file", false, _IOLBF, kItems, kItems},
        {"buffered file", false, _IOFBF, 0, 5 * kItems / 4096 + 1},
    };
    for (const Case &c : cases) {
        int p[2] = {-1, -1};
        FILE *fp = nullptr;
        if (c.pipe) {
            ASSERT_EQ(pipe(p), 0);
            fp = fdopen(p[1], "w");
        } else {
            fp = std::tmpfile();
        }
        ASSERT_NE(fp, nullptr) << c.what;
        setvbuf(fp, nullptr, c.mode, c.mode == _IONBF ? 0 : 4096);
        fstat_calls = 0;
        counting_fstat = true;
        for (int i = 0; i < kItems; i++) EXPECT_NE(ZBfputs("item\n", fp), EOF) << c.what;
        counting_fstat = false;
        EXPECT_GE(fstat_calls.load(), c.least) << c.what;
        EXPECT_LE(fstat_calls.load(), c.most) << c.what;
        std::fclose(fp);
        if (p[0] >= 0) close(p[0]);
    }
}

// Whether a write may reach the descriptor: never "no" for a write that
// does, under each buffering and at each filling of the buffer.
TEST(ItemWriters, AWriteThatReachesTheDescriptorIsAlwaysForeseen) {
    for (const int mode : {_IOFBF, _IOLBF, _IONBF}) {
        SCOPED_TRACE(mode);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        FILE *fp = fdopen(p[1], "w");
        ASSERT_NE(fp, nullptr);
        char buf[64];
        ASSERT_EQ(setvbuf(fp, mode == _IONBF ? nullptr : buf, mode, sizeof buf), 0);
        const std::string text(100, 'x');
        int foreseen = 0;
        for (size_t before = 0; before < 70; before++)
            for (size_t n = 1; n < 70; n++) {
                std::fflush(fp);
                char sink[4096];
                int avail = 0;
                while (ioctl(p[0], FIONREAD, &avail) == 0 && avail > 0) {
                    ASSERT_GT(read(p[0], sink, sizeof sink), 0);
                }
                if (before) {
                    ASSERT_EQ(std::fwrite(text.data(), 1, before, fp), before);
                }
                ASSERT_EQ(ioctl(p[0], FIONREAD, &avail), 0);
                const int had = avail;
                const bool may = zb_write_may_flush(fp, n);
                std::string piece = text.substr(0, n);
                if (mode == _IOLBF && n % 7 == 0) piece.back() = '\n';
                ASSERT_EQ(std::fwrite(piece.data(), 1, n, fp), n);
                ASSERT_EQ(ioctl(p[0], FIONREAD, &avail), 0);
                if (avail > had) {
                    foreseen++;
                    EXPECT_TRUE(may) << before << " buffered, " << n << " written";
                }
            }
        EXPECT_GT(foreseen, 0);
        std::fclose(fp);
        close(p[0]);
    }
}

// Six threads at once, each writing items into its own pipe without reader
// or regular file: every pipe fails, every file holds every item, and the
// process lives.
TEST(ItemWriters, ThreadsWritingPipesAndFilesAtOnce) {
    threaded_in_child([] {
        constexpr int kThreads = 6, kItems = 20000;
        std::atomic<int> code{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([t, &code] {
                const bool to_pipe = t % 2 == 0;
                FILE *fp = to_pipe ? pipe_without_reader() : std::tmpfile();
                if (!fp) {
                    code |= 1;
                    return;
                }
                bool failed = false;
                for (int i = 0; i < kItems && !failed; i++)
                    failed = ZBwriteXMLLongItem(fp, 1, "n", nullptr, i, "\n") == 0 ||
                             ZBsimpleDoubleFileOutput(fp, 0, 0, i * 0.5, 2) <= 0 ||
                             ZBprintXMLString(fp, " &\n", -1) <= 0;
                if (to_pipe) {
                    if (!failed) code |= 4;
                    return;  // (never closed: its buffered bytes would go to the pipe)
                }
                if (failed || std::fflush(fp) != 0) code |= 8;
                std::rewind(fp);
                int lines = 0;
                for (int ch; (ch = std::fgetc(fp)) != EOF;) lines += ch == '\n';
                if (lines != 2 * kItems) code |= 16;
                std::fclose(fp);
            });
        for (std::thread &th : threads) th.join();
        ZBresetError(-1);
        return code.load();
    });
}

// Two threads writing items into one stream at once.  Each writer looks
// at the stream's buffer to tell whether its item may reach the descriptor
// (and so hold SIGPIPE for a pipe): the look and the write are one under
// the stream's lock, so the other thread cannot fill the buffer between
// them.  Into a pipe without reader every writer fails and the process
// lives; into a regular file every item of both threads is there, whole.
TEST(ItemWriters, TwoThreadsWritingOneStream) {
    constexpr int kItems = 100000;
    struct Writer {
        const char *name;
        bool (*write)(FILE *fp, int i);  // false: the item failed
    };
    static const Writer kWriters[] = {
        {"ZBfputs", [](FILE *fp, int) { return ZBfputs("0123456789abcdef\n", fp) != EOF; }},
        {"ZBfprintf", [](FILE *fp, int i) { return ZBfprintf(fp, "%015d\n", i) == 16; }},
        {"ZBfputc", [](FILE *fp, int) { return ZBfputc('\n', fp) != EOF; }},
        {"ZBwriteXMLLongItem", [](FILE *fp, int i) { return ZBwriteXMLLongItem(fp, 0, "n", nullptr, i, "\n") == 1; }},
        {"ZBsimpleDoubleFileOutput",
         [](FILE *fp, int i) { return ZBsimpleDoubleFileOutput(fp, 0, 0, i * 0.5, 2) > 0 && ZBfputc('\n', fp) != EOF; }},
    };
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        threaded_in_child([&w] {
            int code = 0;
            for (const bool to_pipe : {true, false}) {
                FILE *fp = to_pipe ? pipe_without_reader() : std::tmpfile();
                if (!fp) return 1;
                // (a small buffer: many writes reach the descriptor)
                std::vector<char> buffer(4096);
                setvbuf(fp, buffer.data(), _IOFBF, buffer.size());
                std::atomic<int> failures{0};
                auto body = [&] {
                    for (int i = 0; i < kItems; i++)
                        if (!w.write(fp, i)) failures++;
                };
                std::thread a(body), b(body);
                a.join();
                b.join();
                if (to_pipe) {
                    if (failures == 0 || !std::ferror(fp)) code |= 2;
                    // (its buffered bytes are dropped: they would go to the pipe)
                    __fpurge(fp);
                    std::fclose(fp);
                    ZBresetError(-1);
                    continue;
                }
                if (failures != 0 || std::fflush(fp) != 0) code |= 4;
                std::rewind(fp);
                long lines = 0;
                for (int ch; (ch = std::fgetc(fp)) != EOF;) lines += ch == '\n';
                if (lines != 2L * kItems) code |= 8;
                std::fclose(fp);
            }
            return code;
        });
    }
}

// Two threads writing items of their own into one stream at once, a regular
// file or a pipe whose reader takes everything: each item is written under
// the stream's lock from its first byte (the indentation included) to its
// last, so the stream holds the items of both threads whole, each thread's
// in its own order, with no bytes of the other inside.  Neither thread's
// item begins the other's; several cases pair writers of two kinds.
TEST(ItemWriters, ItemsOfTwoThreadsOnOneStreamStayWhole) {
    constexpr int kItems = 20000;
    using Write = bool (*)(FILE *fp);  // false: the item failed
    struct Case {
        const char *name;
        Write write[2];  // the item of each thread
    };
    static const char *const attributes[] = {"kind", "a<b", "ref", "x&y", nullptr};
    static const unsigned char bytes[300] = {1, 2, 3, 250};
    static const std::string long_text(300, 'q');
    static const Case cases[] = {
        {"tabs and spaces",
         {[](FILE *fp) { return ZBprintTabs(fp, 37) == 1; }, [](FILE *fp) { return ZBprintSpace(fp, 41) == 1; }}},
        {"characters",
         {[](FILE *fp) { return ZBprintChars(fp, 300, 'a') == 1; },
          [](FILE *fp) { return ZBprintChars(fp, 5, 'b') == 1; }}},
        {"XML tags",
         {[](FILE *fp) { return ZBwriteXMLTag(3, "section", "a \"name\"", "\n", fp, nullptr) == 1; },
          [](FILE *fp) { return ZBwriteXMLTag(5, "/section", nullptr, "\n", fp, nullptr) == 1; }}},
        {"XML simple string tags",
         {[](FILE *fp) { return ZBwriteSimpleStringTag(fp, 2, "note", "<kept> & t", "\n") == 1; },
          [](FILE *fp) { return ZBwriteSimpleStringTag(fp, 4, "other", "x", "\n") == 1; }}},
        {"XML string and empty items",
         {[](FILE *fp) { return ZBwriteXMLStringItem(fp, 3, "name", attributes, "ethanol & water", "\n") == 1; },
          [](FILE *fp) { return ZBwriteXMLNullItem(fp, 6, "empty", attributes, "\n") == 1; }}},
        {"XML long and base64 items",
         {[](FILE *fp) { return ZBwriteXMLLongItem(fp, 4, "count", attributes, 12345, "\n") == 1; },
          [](FILE *fp) { return ZBwriteXMLBase64Item(fp, 1, "data", nullptr, bytes, sizeof bytes, "\n") == 1; }}},
        {"XML alias lists and tags",
         {[](FILE *fp) {
              return ZBwriteXMLAliasItem(fp, 2, "aliases", "alias", "ethanol, alcohol; spirit", "\n") == 1;
          },
          [](FILE *fp) { return ZBwriteXMLTag(1, "entry", "e", "\n", fp, nullptr) == 1; }}},
        {"XML tag and characters",
         {[](FILE *fp) { return ZBwriteXMLTag(2, "block", nullptr, "\n", fp, nullptr) == 1; },
          [](FILE *fp) { return ZBprintChars(fp, 64, '#') == 1; }}},
        {"formatted texts, short and long",
         {[](FILE *fp) { return ZBfprintf(fp, "<%s>\n", "short") == 8; },
          [](FILE *fp) { return ZBfprintf(fp, "[%s]\n", long_text.c_str()) == 303; }}},
        {"text and string tag",
         {[](FILE *fp) { return ZBfputs("a text of one item\n", fp) != EOF; },
          [](FILE *fp) { return ZBwriteSimpleStringTag(fp, 7, "t", "y", "\n") == 1; }}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each thread's item as one thread alone writes it.
        std::string item[2];
        for (int t = 0; t < 2; t++) {
            FILE *fp = std::tmpfile();
            ASSERT_NE(fp, nullptr);
            ASSERT_TRUE(c.write[t](fp));
            ASSERT_EQ(std::fflush(fp), 0);
            std::rewind(fp);
            for (int ch; (ch = std::fgetc(fp)) != EOF;) item[t] += static_cast<char>(ch);
            std::fclose(fp);
            ASSERT_FALSE(item[t].empty());
        }
        // (neither item begins the other: the stream is read one way only)
        ASSERT_NE(item[0].compare(0, item[1].size(), item[1]), 0);
        ASSERT_NE(item[1].compare(0, item[0].size(), item[0]), 0);
        for (const bool to_pipe : {false, true}) {
            SCOPED_TRACE(to_pipe ? "pipe" : "file");
            int p[2] = {-1, -1};
            FILE *fp = nullptr;
            if (to_pipe) {
                ASSERT_EQ(pipe(p), 0);
                fp = fdopen(p[1], "w");
            } else {
                fp = std::tmpfile();
            }
            ASSERT_NE(fp, nullptr);
            // (a small buffer: many items reach the descriptor part by part)
            std::vector<char> buffer(4096);
            setvbuf(fp, buffer.data(), _IOFBF, buffer.size());
            std::string out;
            std::thread reader;
            if (to_pipe)
                reader = std::thread([&] {
                    char chunk[8192];
                    for (ssize_t k; (k = read(p[0], chunk, sizeof chunk)) != 0;)
                        if (k > 0) out.append(chunk, static_cast<size_t>(k));
                        else if (errno != EINTR) break;
                });
            std::atomic<int> failures{0};
            std::vector<std::thread> writers;
            for (int t = 0; t < 2; t++)
                writers.emplace_back([&, t] {
                    for (int i = 0; i < kItems; i++)
                        if (!c.write[t](fp)) failures++;
                });
            for (std::thread &th : writers) th.join();
            EXPECT_EQ(failures.load(), 0);
            EXPECT_EQ(std::fflush(fp), 0);
            if (to_pipe) {
                std::fclose(fp);
                reader.join();
                close(p[0]);
            } else {
                std::rewind(fp);
                for (int ch; (ch = std::fgetc(fp)) != EOF;) out += static_cast<char>(ch);
                std::fclose(fp);
            }
            // The stream read item by item: at each place the next item of
            // one thread or the other, whole.
            size_t pos = 0;
            int seen[2] = {0, 0};
            while (pos < out.size()) {
                int t = 0;
                while (t < 2 && (seen[t] == kItems || out.compare(pos, item[t].size(), item[t]) != 0)) t++;
                if (t == 2) break;
                pos += item[t].size();
                seen[t]++;
            }
            EXPECT_EQ(pos, out.size()) << "no whole item at byte " << pos << ": \""
                                       << out.substr(pos, 40) << "\"";
            EXPECT_EQ(seen[0], kItems);
            EXPECT_EQ(seen[1], kItems);
        }
    }
    ZBresetError(-1);
}

namespace {

struct BlockCase {
    const char *name;
    int (*save)(const char *path, const std::string &bytes);
};

const BlockCase kBlockCases[] = {
    {"saved buffer",
     [](const char *path, const std::string &b) {
         return ZBsaveBuffer(b.data(), static_cast<long>(b.size()), path);
     }},
    {"dumped bytes", [](const char *path, const std::string &b) { return ZBdumpBytes(path, b.data(), b.size()); }},
};

}  // namespace

// A named pipe at the path: without a reader the writer fails after a short
// wait instead of hanging; with one it takes the bytes whole; a reader that
// goes away fails the write, not the process.
TEST(BlockWriters, ANamedPipeAtThePath) {
    for (const BlockCase &c : kBlockCases) {
        SCOPED_TRACE(c.name);
        zbfix::TempDir dir;
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string bytes(1 << 20, 'b');
        in_child(false, [&] {
            const auto start = std::chrono::steady_clock::now();
            const int r = c.save(fifo.c_str(), "x");
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return (r != 0 ? 4 : 0) | (secs > 20 ? 8 : 0);
        });
        threaded_in_child([&] {
            std::string got;
            std::thread reader([&] {
                const int fd = open(fifo.c_str(), O_RDONLY);
                char buf[65536];
                for (ssize_t k; fd >= 0 && (k = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(k));
                if (fd >= 0) close(fd);
            });
            const int r = c.save(fifo.c_str(), bytes);
            reader.join();
            return (r != 1 ? 4 : 0) | (got != bytes ? 8 : 0);
        });
        threaded_in_child([&] {
            std::thread reader([&] {
                const int fd = open(fifo.c_str(), O_RDONLY);
                char buf[100];
                if (fd >= 0 && read(fd, buf, sizeof buf) >= 0) close(fd);
            });
            const int r = c.save(fifo.c_str(), bytes);
            reader.join();
            return r != 0 ? 4 : 0;
        });
    }
}
