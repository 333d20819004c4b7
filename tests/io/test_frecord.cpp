// Reading, writing, skipping, positioning, truncating and closing records,
// over SMILES files and over small test formats registered here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_child.h"
#include "zb_filefix.h"
#include "zb_propslots.h"

using zbfix::TempDir;

namespace {

std::string chomp(const char *l, int len) {
    std::string s(l, static_cast<size_t>(len));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A format whose records are lines held only as E_SMILES text ("-": an
// empty record); the reading layer decodes them.
int text_only_read(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    int len = 0;
    char *l = ZBgetFileLine(&len, fi);
    if (!l) return 0;
    const std::string s = chomp(l, len);
    fi->status.rc++;
    fi->status.eor = EOR_ENS;
    if (s == "-") return 1;
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(s.c_str());
    v.S.len = static_cast<uint32_t>(s.size());
    return ZBensProp(ZBPROP("E_SMILES"), ens, &v, 1, ef, nullptr);
}

int line_skip(zkit_fileinfo *fi, ErrorFuncP, int, zkit_fileinfo *copy) {
    int len = 0;
    char *l = ZBgetFileLine(&len, fi);
    if (!l) return 0;
    if (copy) ZBwriteFileLine(std::string(l, static_cast<size_t>(len)).c_str(), copy, 0, nullptr);
    fi->status.rc++;
    fi->status.eor = EOR_ENS;
    return 1;
}

// One molecule a line, decoded here; records end below a reaction.
int pair_read(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    int len = 0;
    char *l = ZBgetFileLine(&len, fi);
    if (!l) return 0;
    fi->status.rc++;
    fi->status.eor = EOR_ENS;
    return ZBdecodeSmilesString(ens, chomp(l, len).c_str(), 0x28, nullptr, nullptr, ef) != nullptr;
}

int line_write(zkit_fileinfo *fi, void *, ErrorFuncP) {
    ZBoutputMultiLine(fi, 0, "record %lu", fi->status.rc);
    fi->status.rc++;
    return 1;
}

// Registers a test format once; its row number.
int register_row(const char *name, uint32_t flags, uint32_t flags2, FileHookFunc skip,
                 FileHookFunc read, FileHookFunc write) {
    int row = ZBdecodeFileFormatSpec(name, 0);
    if (row >= 0) return row;
    FileExtension d;
    ZBinitFileExtension(&d);
    d.author.itemname = const_cast<char *>(name);
    d.name = const_cast<char *>(name);
    d.flags = flags | 0x2000000;  // never detected by content
    d.flags2 = flags2;
    d.hooks[FILEHOOK_SKIP] = skip;
    d.hooks[FILEHOOK_READ] = read;
    d.hooks[FILEHOOK_WRITE] = write;
    if (!ZBloadInlineFileXModule(&d, nullptr)) return -1;
    return ZBdecodeFileFormatSpec(name, 0);
}

template <typename F>
FileHookFunc h(F f) {
    return reinterpret_cast<FileHookFunc>(f);
}

int text_row() {
    return register_row("TESTTEXTONLY", 0, 0, h(line_skip), h(text_only_read), nullptr);
}
int pair_row() { return register_row("TESTPAIRS", 0x40, 0, h(line_skip), h(pair_read), nullptr); }
int single_row() {
    return register_row("TESTSINGLE", 0x4000400, 0, h(line_skip), nullptr, h(line_write));
}
int nomemory_row() { return register_row("TESTNOMEMORY", 0, 0, nullptr, nullptr, h(line_write)); }

zkit_fileinfo *open_as(const std::string &path, const std::string &content, int row,
                       const char *mode = "r") {
    if (!content.empty() || std::string(mode) == "r") zbfix::write_file(path, content);
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), mode, nullptr, 0x2, nullptr);
    if (fi && row >= 0 && !ZBsetFileFormat(fi, filetab[row].type, nullptr)) {
        ZBcloseFile(fi, 0);
        return nullptr;
    }
    return fi;
}

std::string smiles_lines(int n, const char *prefix = "C") {
    std::string s;
    for (int i = 1; i <= n; i++) {
        s += prefix;
        s += std::string(static_cast<size_t>(i % 5), 'C');
        s += " r" + std::to_string(i) + "\n";
    }
    return s;
}

zkit_ens *decoded(const char *smiles) {
    return ZBdecodeSmilesString(nullptr, smiles, 0x28, nullptr, nullptr, nullptr);
}

// In a forked writer: records of ens into fi (at most limit) until one
// fails, then the close; the bits of what went otherwise than a stream that
// cannot take them should go (4: no record failed, 8: the failure is not
// error 39, 16: the close succeeded, 32: the close's error is not 339), and
// in text the close's message.
int write_until_refused(zkit_fileinfo *fi, zkit_ens *ens, long limit, char *text, size_t size) {
    int code = 0;
    long written = 0;
    int wrote = 1;
    ZBresetError(-1);
    while (written < limit && (wrote = ZBwriteRecord(fi, ens, nullptr)) == 1) ++written;
    if (wrote != 0) code |= 4;
    if (zbtest_last_error() != 39) code |= 8;
    ZBresetError(-1);
    if (ZBcloseFile(fi, 1) != 0) code |= 16;
    if (zbtest_last_error(text, size) != 339) code |= 32;
    return code;
}

TEST(RecordReading, CountersAndProvenance) {
    TempDir dir;
    const std::string path = dir.file("p.smi");
    zbfix::write_file(path, "CCO ethanol\n\nCCN amine\nCCC propane\n");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(fi->status.rc, 2u);
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(fi->status.rc, 3u);
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "name", 's'), fi->name);
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "frec", 'i'), "2");
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "line", 'i'), "2");
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "format", 's'), "SMILES");
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "lrec", 'i'), "2");
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "offset", 'l'), "12");
    EXPECT_EQ(zbfix::field(ens, "E_FILE", "bytes", 'l'), "11");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(RecordReading, NewEnsemblesJoinTheGivenList) {
    TempDir dir;
    const std::string path = dir.file("l.smi");
    zbfix::write_file(path, "CCO\nCCN\n");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, &ds->d, nullptr, nullptr, &ens), 1);
    ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, &ds->d, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(ds->d.n, 2u);
    ZBcloseFile(fi, 0);
    ZBdestroyDataset(ds, nullptr);
}

TEST(RecordReading, AFilterWaitsForTheSearchLayer) {
    TempDir dir;
    const std::string path = dir.file("f.smi");
    zbfix::write_file(path, "CCO\nCCN\n");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    int tree = 0;
    fi->readhint.filter = &tree;
    zkit_ens *ens = nullptr;
    ZBresetError(-1);
    EXPECT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 0);
    EXPECT_EQ(zbtest_last_error(), 24);
    EXPECT_EQ(ens, nullptr);
    fi->readhint.filter = nullptr;
    ZBcloseFile(fi, 0);
}

// Files read on several threads at once give each thread its own records.
TEST(RecordReading, ThreadsReadTheirOwnFiles) {
    TempDir dir;
    const int nthreads = 4, nrec = 200;
    std::vector<std::string> paths;
    for (int t = 0; t < nthreads; t++) {
        paths.push_back(dir.file("t" + std::to_string(t) + ".smi"));
        zbfix::write_file(paths.back(), smiles_lines(nrec, t % 2 ? "N" : "O"));
    }
    std::vector<int> counts(nthreads, 0), names(nthreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nthreads; t++)
        threads.emplace_back([&, t] {
            ZBregisterLibraryThread();
            zkit_fileinfo *fi = ZBopenFile(paths[static_cast<size_t>(t)].c_str(), "r", nullptr, 0, nullptr);
            if (!fi) return;
            zkit_ens *ens = nullptr;
            while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) {
                counts[static_cast<size_t>(t)]++;
                if (zbfix::text(ens, "E_NAME") == "r" + std::to_string(counts[static_cast<size_t>(t)]))
                    names[static_cast<size_t>(t)]++;
            }
            ZBdestroyEns(ens, nullptr);
            ZBcloseFile(fi, 0);
            ZBunregisterLibraryThread();
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < nthreads; t++) {
        EXPECT_EQ(counts[static_cast<size_t>(t)], nrec) << t;
        EXPECT_EQ(names[static_cast<size_t>(t)], nrec) << t;
    }
}

TEST(RecordReading, TextStructuresAreDecoded) {
    TempDir dir;
    zkit_fileinfo *fi = open_as(dir.file("t.txt"), "CCO\nCC>>CC.O\n", text_row());
    ASSERT_NE(fi, nullptr);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::atoms(ens), 9);
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(ZBneed(ZBPROP("E_NMOLECULES"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr,
                     nullptr),
              1);
    EXPECT_EQ(zbfix::integer(ens, "E_NMOLECULES"), 3);
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(RecordReading, EmptyRecordsAreSkippedWithoutRecursion) {
    TempDir dir;
    std::string content;
    content.reserve(200010);
    for (int i = 0; i < 100000; i++) content += "-\n";
    content += "CCO\n";
    zkit_fileinfo *fi = open_as(dir.file("e.txt"), content, text_row());
    ASSERT_NE(fi, nullptr);
    fi->readhint.rflags |= 0x2000000;
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::atoms(ens), 9);
    EXPECT_EQ(fi->status.rc, 100002u);
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(RecordReading, ReactantAndProductFromTwoRecords) {
    TempDir dir;
    zkit_fileinfo *fi = open_as(dir.file("r.txt"), "CCO\nCC=O\nCC\nC=C\n", pair_row());
    ASSERT_NE(fi, nullptr);
    fi->readhint.readscope = READ_REACTION;
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(fi->status.rc, 3u);
    ASSERT_NE(ens->x, nullptr);
    auto *rx = reinterpret_cast<zkit_reaction *>(ens->x->father);
    ASSERT_EQ(rx->nens, 2u);
    EXPECT_EQ(zbfix::integer(rx->e[0], "E_REACTION_ROLE"), 1);
    EXPECT_EQ(zbfix::integer(rx->e[1], "E_REACTION_ROLE"), 2);
    EXPECT_EQ(zbfix::atoms(rx->e[1]), 7);
    ZBdestroyReaction(rx, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(RecordWriting, Failures) {
    TempDir dir;
    zkit_ens *ens = decoded("CCO");
    ASSERT_NE(ens, nullptr);
    {
        zkit_fileinfo *fi = open_as(dir.file("single.out"), "", single_row(), "w");
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(ZBwriteRecord(fi, ens, nullptr), 1);
        ZBresetError(-1);
        EXPECT_EQ(ZBwriteRecord(fi, ens, nullptr), 0);
        EXPECT_EQ(zbtest_last_error(), 196);
        EXPECT_EQ(ZBwriteRecord(fi, nullptr, nullptr), 0);
        ZBcloseFile(fi, 0);
    }
    {
        zkit_fileinfo *fi = open_as(dir.file("null.out"), "", single_row(), "w");
        ASSERT_NE(fi, nullptr);
        ZBresetError(-1);
        EXPECT_EQ(ZBwriteRecord(fi, nullptr, nullptr), 0);
        EXPECT_EQ(zbtest_last_error(), 424);
        ZBcloseFile(fi, 0);
    }
    {
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->flags |= FI_WRITE;
        ZBsetFileFormat(fi, filetab[nomemory_row()].type, nullptr);
        ZBresetError(-1);
        EXPECT_EQ(ZBwriteRecord(fi, ens, nullptr), 0);
        EXPECT_EQ(zbtest_last_error(), 328);
        ZBcloseFile(fi, 0);
    }
    ZBdestroyEns(ens, nullptr);
}

// A file that cannot take what is written (the full device: every write
// finds no room): each record's write fails with error 39 and the close
// with error 339; the same records to a file with room are written and
// closed whole.
TEST(RecordWriting, AFileWithoutRoomFailsItsWritesAndItsClose) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    zkit_ens *ens = decoded("CCOCCOCCOCCOCCOCCO");
    ASSERT_NE(ens, nullptr);
    {
        const int format = FILE_SMILES;
        for (const bool full : {true, false}) {
            const std::string path = full ? std::string("/dev/full") : dir.file("room.out");
            zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
            ASSERT_NE(fi, nullptr) << path;
            ASSERT_EQ(ZBsetFileFormat(fi, format, nullptr), 1);
            int written = 0, error = 0;
            for (int i = 0; i < 200; i++) {
                ZBresetError(-1);
                if (ZBwriteRecord(fi, ens, nullptr) == 1)
                    ++written;
                else
                    error = zbtest_last_error();
            }
            ZBresetError(-1);
            const int closed = ZBcloseFile(fi, 1);
            const int close_error = zbtest_last_error();
            if (full) {
                EXPECT_EQ(written, 0) << format;
                EXPECT_EQ(error, 39) << format;
                EXPECT_EQ(closed, 0) << format;
                EXPECT_EQ(close_error, 339) << format;
            } else {
                EXPECT_EQ(written, 200) << format;
                EXPECT_EQ(closed, 1) << format;
            }
        }
    }
    ZBdestroyEns(ens, nullptr);
}

// A named pipe or a command that reads everything gets every record whole
// (more than a pipe holds at once), and the close of a command's stream
// returns when the command has ended.
TEST(RecordWriting, APipeWithItsReaderTakesEveryRecord) {
    zkit_ens *ens = decoded("CCOCCOCCOCCOCCOCCO");
    ASSERT_NE(ens, nullptr);
    const int records = 5000;
    std::string expected;
    for (int i = 0; i < records; i++) expected += "CCOCCOCCOCCOCCOCCO\n";
    for (const bool command : {false, true}) {
        SCOPED_TRACE(command ? "command" : "named pipe");
        TempDir dir;
        const std::string fifo = dir.file("out.fifo"), copy = dir.file("copy.smi");
        std::string got;
        std::thread reader;
        if (command) {
            ASSERT_EQ(access(copy.c_str(), F_OK), -1);
        } else {
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            reader = std::thread([&] { got = zbfix::read_file(fifo); });
        }
        zkit_fileinfo *fi = command ? ZBopenFile(("|cat >" + copy).c_str(), "a", nullptr, 0x400, nullptr)
                                    : ZBopenFile(fifo.c_str(), "w", nullptr, 0, nullptr);
        if (!fi) {
            if (reader.joinable()) {
                close(open(fifo.c_str(), O_WRONLY));  // (lets the reader go)
                reader.join();
            }
            FAIL() << "not opened: error " << zbtest_last_error();
        }
        EXPECT_EQ(ZBsetFileFormat(fi, FILE_SMILES, nullptr), 1);
        int written = 0;
        for (int i = 0; i < records; i++) written += ZBwriteRecord(fi, ens, nullptr);
        EXPECT_EQ(written, records);
        EXPECT_EQ(ZBcloseFile(fi, 1), 1);
        if (command)
            got = zbfix::read_file(copy);
        else
            reader.join();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
    ZBdestroyEns(ens, nullptr);
}

// A pipe whose reader has gone (a named pipe whose reader closes at once or
// after taking a little, a command that ends at once or after reading a
// little) fails the record it did not take with error 39 and the close with
// 339, which names that write's own error (a broken pipe).  It never ends the writing process, whose SIGPIPE keeps its default
// action, and leaves the writer's signal mask and pending signals as they
// were: a SIGPIPE the writer held blocked and pending itself stays pending.
// The writer runs in a child.
TEST(RecordWriting, APipeWithoutReaderFailsTheWriteNotTheProcess) {
    struct Case {
        const char *command;  // after "|"; none for a named pipe
        size_t taken;         // bytes the named pipe's reader takes before it closes
        bool held;            // the writer holds a SIGPIPE of its own, blocked and pending
    } cases[] = {
        {nullptr, 0, false}, {nullptr, 100, false}, {nullptr, 0, true},
        {"true", 0, false}, {"head -c 10 >/dev/null", 0, false}, {"true", 0, true},
    };
    zkit_ens *ens = decoded("CCOCCOCCOCCOCCOCCO");
    ASSERT_NE(ens, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command ? c.command : "named pipe") + " taken " + std::to_string(c.taken) +
                     (c.held ? " held" : ""));
        TempDir dir;
        const std::string fifo = dir.file("out.fifo");
        if (!c.command) {
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        }
        // (the named pipe's writer tells when it is open, and waits for the
        // reader to have gone or to be reading)
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            child_sigpipe(c.held);
            int code = 0;
            zkit_fileinfo *fi = c.command ? ZBopenFile((std::string("|") + c.command).c_str(), "w", nullptr, 0x400, nullptr)
                                          : ZBopenFile(fifo.c_str(), "w", nullptr, 0, nullptr);
            if (!fi || ZBsetFileFormat(fi, FILE_SMILES, nullptr) != 1) _exit(2);
            if (!S_ISFIFO(fi->statmode) || (fi->flags & FI_SEEKABLE)) code |= 1;
            char b = 0;
            if (write(ready[1], "r", 1) != 1 || read(go[0], &b, 1) != 1) _exit(3);
            // Records go on until one fails (far fewer than these once the
            // reader has gone).
            char text[256] = "";
            code |= write_until_refused(fi, ens, 4000000, text, sizeof text);
            // (naming the pipe's descriptor and the failed write's own error)
            if (std::strstr(text, "handle: -1") || !std::strstr(text, std::strerror(EPIPE))) code |= 32;
            code |= sigpipe_changes(c.held, 64, 128);
            _exit(code);
        }
        close(ready[1]);
        close(go[0]);
        // (opened without waiting: the writer's open waits for it)
        const int rfd = c.command ? -1 : open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        char b = 0;
        const bool opened = read(ready[0], &b, 1) == 1;
        if (rfd >= 0 && c.taken == 0) close(rfd);
        const bool went = write(go[1], "g", 1) == 1;
        if (rfd >= 0 && c.taken > 0) {
            fcntl(rfd, F_SETFL, fcntl(rfd, F_GETFL) & ~O_NONBLOCK);
            char buf[64];
            size_t got = 0;
            while (got < c.taken) {
                const ssize_t n = read(rfd, buf, std::min(sizeof buf, c.taken - got));
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            EXPECT_EQ(got, c.taken);
            close(rfd);
        }
        close(ready[0]);
        close(go[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(opened);
        EXPECT_TRUE(went);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
    ZBdestroyEns(ens, nullptr);
}

// A stream the toolkit did not make that cannot take the records (the
// full device opened by name or given by the caller, a caller's pipe or
// the standard output into a pipe whose reader has gone, a Unix socket
// whose peer has gone): the record it did not take fails with error 39 and
// the close with 339 naming that write's own error, not a generic
// input/output error.  The writer, whose SIGPIPE keeps its default action,
// lives on with its signal mask and pending signals as they were (a
// SIGPIPE it holds blocked and pending itself stays so).  Each case runs in
// a child.
TEST(RecordWriting, AStreamThatCannotTakeARecordNamesItsOwnError) {
    enum Where { kFullByName, kFullGiven, kPipeGiven, kStdoutPipe, kSocket };
    const struct Case {
        const char *name;
        Where where;
        bool held;  // the writer holds a SIGPIPE of its own, blocked and pending
        int err, err2;  // the close names either
    } cases[] = {
        {"full device by name", kFullByName, false, ENOSPC, ENOSPC},
        {"full device given", kFullGiven, false, ENOSPC, ENOSPC},
        {"caller's pipe", kPipeGiven, false, EPIPE, EPIPE},
        {"caller's pipe, held", kPipeGiven, true, EPIPE, EPIPE},
        {"standard output pipe", kStdoutPipe, false, EPIPE, EPIPE},
        {"Unix socket", kSocket, false, EPIPE, ECONNRESET},
        {"Unix socket, held", kSocket, true, EPIPE, ECONNRESET},
    };
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    zkit_ens *ens = decoded("CCOCCOCCOCCOCCOCCO");
    ASSERT_NE(ens, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string sockpath = dir.file("s.sock");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            child_sigpipe(c.held);
            FILE *given = nullptr;
            zkit_fileinfo *fi = nullptr;
            int listener = -1;
            if (c.where == kFullByName) {
                fi = ZBopenFile("/dev/full", "w", nullptr, 0, nullptr);
            } else if (c.where == kFullGiven || c.where == kPipeGiven) {
                if (c.where == kFullGiven) {
                    given = std::fopen("/dev/full", "w");
                } else {
                    int p[2];
                    if (pipe(p) != 0) _exit(1);
                    close(p[0]);
                    given = fdopen(p[1], "w");
                }
                if (!given) _exit(1);
                fi = ZBopenFile("given", "w", given, 0x8, nullptr);
            } else if (c.where == kStdoutPipe) {
                int p[2];
                if (pipe(p) != 0 || dup2(p[1], 1) != 1) _exit(1);
                close(p[0]);
                close(p[1]);
                fi = ZBopenFile("stdout", "w", nullptr, 0, nullptr);
            } else {
                listener = socket(AF_UNIX, SOCK_STREAM, 0);
                struct sockaddr_un sa;
                std::memset(&sa, 0, sizeof sa);
                sa.sun_family = AF_UNIX;
                std::strncpy(sa.sun_path, sockpath.c_str(), sizeof sa.sun_path - 1);
                if (listener < 0 || bind(listener, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0 ||
                    listen(listener, 1) != 0)
                    _exit(1);
                fi = ZBopenFile(sockpath.c_str(), "w", nullptr, 0, nullptr);
                // (the peer takes the connection and hangs up at once)
                const int peer = accept(listener, nullptr, nullptr);
                if (peer < 0) _exit(1);
                close(peer);
                close(listener);
            }
            // (1: the case could not be set up)
            if (!fi || ZBsetFileFormat(fi, FILE_SMILES, nullptr) != 1) _exit(1);
            int code = 0;
            char text[256] = "";
            code |= write_until_refused(fi, ens, 100000, text, sizeof text);
            if (!std::strstr(text, std::strerror(c.err)) && !std::strstr(text, std::strerror(c.err2))) code |= 64;
            code |= sigpipe_changes(c.held, 128, 2);
            if (given) std::fclose(given);
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
    ZBdestroyEns(ens, nullptr);
}

TEST(RecordWriting, AddedHydrogensStayOnTheCopy) {
    TempDir dir;
    const std::string path = dir.file("h.smi");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->haddmode = H_ADD;
    zkit_ens *ens = decoded("CCO");
    ASSERT_NE(ens, nullptr);
    ZBstripHydrogens(ens, 0, nullptr);
    const long before = zbfix::atoms(ens);
    EXPECT_EQ(before, 3);
    EXPECT_EQ(ZBwriteRecord(fi, ens, nullptr), 1);
    EXPECT_EQ(zbfix::atoms(ens), before);
    ZBcloseFile(fi, 1);
    EXPECT_EQ(zbfix::count_lines(zbfix::read_file(path)), 1);
    ZBdestroyEns(ens, nullptr);
}
// Streams that cannot take their records, written and closed on several
// threads at once: each close names its own write's error, kept for its
// stream alone among the failures the others keep and drop meanwhile.
TEST(RecordWriting, ThreadsFailingAtOnceKeepEachTheirWritesError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    const int nthreads = 6, rounds = 20;
    std::vector<int> codes(nthreads, 0), named(nthreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nthreads; t++)
        threads.emplace_back([&, t] {
            ZBregisterLibraryThread();
            zkit_ens *ens = decoded("CCOCCOCCOCCOCCOCCO");
            for (int r = 0; ens && r < rounds; r++) {
                zkit_fileinfo *fi = ZBopenFile("/dev/full", "w", nullptr, 0, nullptr);
                if (!fi || ZBsetFileFormat(fi, FILE_SMILES, nullptr) != 1) {
                    codes[static_cast<size_t>(t)] |= 1;
                    if (fi) ZBcloseFile(fi, 1);
                    continue;
                }
                char text[256] = "";
                codes[static_cast<size_t>(t)] |= write_until_refused(fi, ens, 100000, text, sizeof text);
                if (std::strstr(text, std::strerror(ENOSPC))) named[static_cast<size_t>(t)]++;
            }
            if (ens) ZBdestroyEns(ens, nullptr);
            ZBunregisterLibraryThread();
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < nthreads; t++) {
        EXPECT_EQ(codes[static_cast<size_t>(t)], 0) << t;
        EXPECT_EQ(named[static_cast<size_t>(t)], rounds) << t;
    }
}

TEST(RecordWriting, MemoryOutputWithoutStream) {
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->flags |= FI_WRITE;
    ASSERT_EQ(ZBsetFileFormat(fi, FILE_SMILES, nullptr), 1);
    zkit_ens *ens = decoded("CCO");
    ASSERT_EQ(ZBwriteRecord(fi, ens, nullptr), 1);
    int len = 0;
    const char *img = ZBgetDirectRecordImage(fi, &len);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(std::string(img, static_cast<size_t>(len)), "CCO\n");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

TEST(RecordMoving, SkippingCopiesTheRecord) {
    TempDir dir;
    zbfix::write_file(dir.file("in.smi"), "CCO a\nCCN b\nCCC c\n");
    zkit_fileinfo *in = ZBopenFile(dir.file("in.smi").c_str(), "r", nullptr, 0, nullptr);
    zkit_fileinfo *out = ZBopenFile(dir.file("out.smi").c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ZBskipFile(in, nullptr, 1, out), 1);
    EXPECT_EQ(ZBskipFile(in, nullptr, 1, out), 1);
    EXPECT_EQ(in->status.rc, 3u);
    ZBcloseFile(out, 1);
    EXPECT_EQ(zbfix::read_file(dir.file("out.smi")), "CCO a\nCCN b\n");
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(in, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "c");
    ZBdestroyEns(ens, nullptr);
    EXPECT_EQ(ZBskipFile(in, nullptr, 1, nullptr), 0);
    ZBcloseFile(in, 0);
}

TEST(RecordMoving, PositioningErrors) {
    TempDir dir;
    zbfix::write_file(dir.file("a.smi"), smiles_lines(5));
    zkit_fileinfo *fi = ZBopenFile(dir.file("a.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    ZBresetError(-1);
    EXPECT_EQ(ZBpositionFile(fi, 0, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 16);
    ZBcloseFile(fi, 0);

    // A pipe cannot go back.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = smiles_lines(5);
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    FILE *rp = fdopen(fds[0], "r");
    fi = ZBopenFile("pipe", "r", rp, 0x4, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(ZBsetFileFormat(fi, FILE_SMILES, nullptr), 1);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    ZBresetError(-1);
    EXPECT_EQ(ZBpositionFile(fi, 1, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 17);
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
    std::fclose(rp);

    // A writable file cannot be placed behind its end.
    fi = ZBopenFile(dir.file("w.smi").c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    ens = decoded("CCO");
    ASSERT_EQ(ZBwriteRecord(fi, ens, nullptr), 1);
    ZBresetError(-1);
    EXPECT_EQ(ZBpositionFile(fi, 4, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 68);
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
}

// Ten records written, then the file placed at record 3.
std::string positioned_write(bool keep) {
    TempDir dir;
    const std::string path = dir.file("ten.smi");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
    if (!fi) return "<open>";
    zkit_ens *ens = decoded("CCO");
    for (int i = 0; i < 10; i++) ZBwriteRecord(fi, ens, nullptr);
    ZBdestroyEns(ens, nullptr);
    if (keep) fi->flags |= FI_NOTRUNCATE;
    const int ok = ZBpositionFile(fi, 3, nullptr);
    const unsigned long rc = fi->status.rc;
    ZBcloseFile(fi, 1);
    if (!ok || rc != 3) return "<position>";
    return zbfix::read_file(path);
}

TEST(RecordMoving, PositioningAWritableFileCutsItUnlessKept) {
    EXPECT_EQ(zbfix::count_lines(positioned_write(false)), 2);
    EXPECT_EQ(zbfix::count_lines(positioned_write(true)), 10);
}

TEST(RecordMoving, BackAndForthThroughTheRegister) {
    TempDir dir;
    zbfix::write_file(dir.file("m.smi"), smiles_lines(8));
    for (int mapped = 0; mapped < 2; mapped++) {
        zkit_fileinfo *fi = ZBopenFile(dir.file("m.smi").c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        if (!mapped && fi->mapaddr) ZBunmapFile(fi, 1);
        ASSERT_EQ(ZBpositionFile(fi, 6, nullptr), 1);
        zkit_ens *ens = nullptr;
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        EXPECT_EQ(zbfix::text(ens, "E_NAME"), "r6");
        ASSERT_EQ(ZBpositionFile(fi, 2, nullptr), 1);
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        EXPECT_EQ(zbfix::text(ens, "E_NAME"), "r2");
        EXPECT_EQ(fi->status.lc, 2);
        // Status saved, two more read, status restored: record 3 again.
        const FileStatus saved = fi->status;
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        ASSERT_EQ(ZBrestoreFileStatus(fi, saved), 1);
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        EXPECT_EQ(zbfix::text(ens, "E_NAME"), "r3") << mapped;
        ZBdestroyEns(ens, nullptr);
        ZBcloseFile(fi, 0);
    }
}

TEST(RecordMoving, TruncatingAReadOnlyFile) {
    TempDir dir;
    const std::string path = dir.file("t.smi");
    zbfix::write_file(path, smiles_lines(10));
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "ro", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(ZBtruncateFile(fi, 4, nullptr), 1);
    ZBcloseFile(fi, 0);
    const std::string left = zbfix::read_file(path);
    EXPECT_EQ(zbfix::count_lines(left), 4);
    EXPECT_EQ(left.substr(left.size() - 4), " r4\n");
}

TEST(RecordClosing, ChildLockScratchAndStreams) {
    TempDir dir;
    // A gzip file read through the decompressor child: the child is ended
    // and reaped.
    {
        const std::string path = dir.file("c.smi.gz");
        gzFile g = gzopen(path.c_str(), "wb");
        ASSERT_NE(g, nullptr);
        const std::string text = smiles_lines(20);
        gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
        gzclose(g);
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        const pid_t child = fi->splice_pid;
        EXPECT_GT(child, 0);
        zkit_ens *ens = nullptr;
        ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
        ZBdestroyEns(ens, nullptr);
        ZBcloseFile(fi, 0);
        if (child > 0) {
            errno = 0;
            EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
            EXPECT_EQ(errno, ECHILD);
        }
    }
    // A scratch file goes with its record.
    {
        const std::string path = dir.file("scratch.smi");
        zbfix::write_file(path, "CCO\n");
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->flags |= FI_DELETE_ON_CLOSE;
        ZBcloseFile(fi, 0);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    // Standard input and a caller's stream stay open.
    {
        zkit_fileinfo *fi = ZBopenFile("-", "r", nullptr, 0x2, nullptr);
        ASSERT_NE(fi, nullptr);
        ZBcloseFile(fi, 0);
        EXPECT_NE(fcntl(0, F_GETFD), -1);
        const std::string path = dir.file("held.smi");
        zbfix::write_file(path, "CCO\n");
        FILE *held = std::fopen(path.c_str(), "r");
        fi = ZBopenFile("held", "r", held, 0x4, nullptr);
        ASSERT_NE(fi, nullptr);
        ZBcloseFile(fi, 0);
        EXPECT_NE(fcntl(fileno(held), F_GETFD), -1);
        std::fclose(held);
    }
    // A file lock is released.
    {
        const std::string path = dir.file("locked.smi");
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        ASSERT_EQ(lockf(fileno(fi->fp), F_LOCK, 0), 0);
        fi->flags |= FI_LOCKED;
        auto free_in_child = [&path]() {
            const pid_t pid = fork();
            if (pid == 0) {
                const int fd = open(path.c_str(), O_RDWR);
                _exit(fd >= 0 && lockf(fd, F_TEST, 0) == 0 ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
        EXPECT_FALSE(free_in_child());
        ZBcloseFile(fi, 0);
        EXPECT_TRUE(free_in_child());
    }
}

}  // namespace

namespace {

// Compressed input that ends before its compressed data do is a failed
// read at its end, not a normal end of the records.
TEST(RecordReading, CompressedInputThatEndsEarlyFailsAtItsEnd) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; i++) text += std::string(static_cast<size_t>(1 + i % 7), 'C') + " m" + std::to_string(i) + "\n";
    const std::string whole = dir.file("whole.smi.gz");
    gzFile g = gzopen(whole.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(gzwrite(g, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(g), Z_OK);
    const std::string packed = zbfix::read_file(whole);
    const std::string cut = dir.file("cut.smi.gz");
    zbfix::write_file(cut, packed.substr(0, packed.size() / 2));
    struct Case {
        const char *what;
        const std::string *path;
        int options;
        bool ends_early;
    } cases[] = {
        {"whole, decompressor", &whole, 0, false},
        {"whole, in-process", &whole, 0x100, false},
        {"cut, decompressor", &cut, 0, true},
        {"cut, in-process", &cut, 0x100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zkit_fileinfo *fi = ZBopenFile(c.path->c_str(), "r", nullptr, c.options, nullptr);
        ASSERT_NE(fi, nullptr);
        zkit_ens *ens = nullptr;
        int records = 0;
        for (int tries = 0; tries < 4000; tries++) {
            if (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens) == 1)
                records++;
            else if (fi->status.eof)
                break;
        }
        EXPECT_EQ(fi->status.eof, 1);
        if (c.ends_early) {
            EXPECT_LT(records, 3000);
            EXPECT_EQ(zbtest_last_error(), 29);
            EXPECT_EQ(fi->status.error, 1);
        } else {
            EXPECT_EQ(records, 3000);
            EXPECT_EQ(zbtest_last_error(), 26);
            EXPECT_EQ(fi->status.error, 0);
        }
        if (ens) ZBdestroyEns(ens, nullptr);
        ZBcloseFile(fi, 0);
    }
}

}  // namespace

namespace {

// A record number of an index file that the data file does not have fails
// that read alone: the selected records after it are still read.
TEST(RecordReading, AnIndexEntryPastTheDataFailsOnlyItsRead) {
    TempDir dir;
    const std::string data = dir.file("d.smi");
    zbfix::write_file(data, "C a\nCC b\nCCC c\n");
    const std::string index = dir.file("sel.lst");
    zbfix::write_file(index, "2 " + data + "\n7\n1\n3\n");
    zkit_fileinfo *fi = ZBopenFile(index.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(fi->indexinfo.nreadidx, 4);
    zkit_ens *ens = nullptr;
    std::vector<std::string> got;
    for (int tries = 0; tries < 10; tries++) {
        ZBresetError(-1);
        if (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens) == 1) {
            got.push_back(zbfix::field(ens, "E_FILE", "frec", 'i'));
            continue;
        }
        if (fi->status.eof) {
            EXPECT_EQ(zbtest_last_error(), 26);
            break;
        }
        EXPECT_EQ(zbtest_last_error(), 16);
        EXPECT_EQ(fi->status.error, 1);
        got.push_back("failed");
    }
    EXPECT_EQ(got, (std::vector<std::string>{"2", "failed", "1", "3"}));
    if (ens) ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
}

}  // namespace
