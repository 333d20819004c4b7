// Opening files: special names and modes, ordinary files, compressed
// input through child programs and zlib, commands, names from data,
// format detection on seekable and non-seekable input, the record
// register with its sidecar index, index information and the mapping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zorbek.h"

namespace {

// ---- test format modules ---------------------------------------------------
// Each accepts input whose first line starts with its marker; counters tell
// which check hooks were asked.
std::atomic<int> g_asked_nocheck{0}, g_asked_text{0}, g_asked_binary{0};
// Type numbers filled in by register_modules() and compared with fi->fmt in the tests. A value of
// -1 means that add_module() could not load the row or find it again by name.
int g_type_line = 0, g_type_smi = 0, g_type_a = 0, g_type_b = 0, g_type_c = 0, g_type_ds = 0,
    g_type_bin = 0, g_type_text = 0, g_type_magic1 = 0, g_type_magic2 = 0, g_type_nocheck = 0;

// Uses up one check line and compares only the marker's length, so "TLINE one\n" passes as well as
// "TLINE\n". Input without a line gives a null pointer and counts as not accepted.
bool first_line_is(zkit_fileinfo *fi, const char *marker) {
    int len = 0;
    const char *l = ZBgetFileCheckLine(&len, fi);
    return l && std::strncmp(l, marker, std::strlen(marker)) == 0;
}

int check_line(zkit_fileinfo *fi) { return first_line_is(fi, "TLINE"); }
// SMILES-like: lines of a structure and a name.
int check_smi(zkit_fileinfo *fi) {
    // The blank after "CCO" is part of the four bytes compared, so "CCO ethanol" is accepted while
    // the "CC m0" and "CCC m1" lines of the last test are not.
    int len = 0;
    const char *l = ZBgetFileCheckLine(&len, fi);
    return l && !std::strncmp(l, "CCO ", 4);
}
// Three modules reading two, three and three lines; only C accepts.
int check_a(zkit_fileinfo *fi) {
    // The first line is read only to move on to the second. Together with check_b and check_c this
    // makes each module leave the check reader at another place, so detection has to bring it back
    // to the start before the next module is asked.
    int len = 0;
    ZBgetFileCheckLine(&len, fi);
    const char *l = ZBgetFileCheckLine(&len, fi);
    return l && !std::strcmp(l, "module-a\n");
}
int check_b(zkit_fileinfo *fi) {
    int len = 0;
    ZBgetFileCheckLine(&len, fi);
    ZBgetFileCheckLine(&len, fi);
    const char *l = ZBgetFileCheckLine(&len, fi);
    return l && !std::strcmp(l, "module-b\n");
}
int check_c(zkit_fileinfo *fi) {
    int len = 0;
    const char *l = ZBgetFileCheckLine(&len, fi);
    if (!l || std::strcmp(l, "PIPE\n")) return 0;
    int n = 0;
    const char *b = ZBgetFileCheckBytes(&n, 4, fi);
    if (!b || n != 4 || std::memcmp(b, "line", 4)) return 0;
    l = ZBgetFileCheckLine(&len, fi);
    return l && !std::strcmp(l, "line 3\n");
}
// Accepts "DS" followed, after the inserted blank line, by "DS2"; only
// with the double-space fix.
int check_ds(zkit_fileinfo *fi) {
    // Declining while this bit is off keeps the module out of the ordinary passes, so a match
    // proves that detection had switched the double-space reading on.
    if (!(fi->readhint.rflags & 0x10000000u)) return 0;
    int len = 0;
    const char *l = ZBgetFileCheckLine(&len, fi);
    if (!l || std::strcmp(l, "DS\n")) return 0;
    l = ZBgetFileCheckLine(&len, fi);
    // The check reader has to deliver the blank line here, although after opening the same input
    // is read as "DS\n", "DS2\n" with the blank lines dropped.
    if (!l || std::strcmp(l, "\n")) return 0;
    l = ZBgetFileCheckLine(&len, fi);
    return l && !std::strcmp(l, "DS2\n");
}
int check_bin(zkit_fileinfo *fi) {
    // Counted before any byte is looked at, so the counter shows that the module was asked even
    // when it declines.
    g_asked_binary++;
    int n = 0;
    const char *b = ZBgetFileCheckBytes(&n, 5, fi);
    // The literal is split because \x02B would be read as one hexadecimal escape. The comparison
    // is by memcmp over five bytes, since the last one is zero, and n is tested first so that
    // shorter input is not compared.
    return b && n == 5 && !std::memcmp(b, "\x02" "BIN\0", 5);
}
int check_text_any(zkit_fileinfo *fi) {
    g_asked_text++;
    return first_line_is(fi, "TEXTANY");
}
// Accepts whatever it is given, so a wrongly asked module would take the file. That is why the
// tests look for a count of zero.
int check_nocheck(zkit_fileinfo *) {
    g_asked_nocheck++;
    return 1;
}
// Writes the flags only when the name matches. Two modules share this function, so the type
// returned for "magic:both" shows which of the two rows was asked first.
int magic_both(const char *name, uint32_t *flags) {
    if (std::strcmp(name, "magic:both")) return 0;
    *flags = 0x40;
    return 1;
}

// Fails without reporting anything, in contrast to init_fails_told, which reports 42 itself. The
// tests expect the general error 197 for the silent failure and the module's own 42 to survive for
// the other.
int init_fails(zkit_fileinfo *, ErrorFuncP) { return 0; }
int init_fails_told(zkit_fileinfo *, ErrorFuncP ef) { return ZBerror(ef, 42, 1L, 1L); }
// Its presence in the row is what counts: "a.tupd" opens with mode "u", while "a.tln", whose
// module has no such hook, is refused with error 334.
int update_hook(zkit_fileinfo *) { return 1; }
int check_seekonly(zkit_fileinfo *fi) { return first_line_is(fi, "SEEKONLY"); }
int g_type_init = 0, g_type_told = 0, g_type_update = 0, g_type_stream = 0, g_type_lock = 0;

// Builds a row on the stack, loads it into the library's table and then looks it up by its display
// name to learn the type assigned to it. Returns -1 when loading or the lookup fails. Display
// names have to be unique for the lookup to find the right row.
int add_module(const char *display, const char *suffix, int (*check)(zkit_fileinfo *),
               uint32_t flags, int (*magic)(const char *, uint32_t *) = nullptr) {
    FileExtension row;
    ZBinitFileExtension(&row);
    row.author.itemname = const_cast<char *>(display);
    row.author.version = const_cast<char *>("1.0");
    row.name = const_cast<char *>(display);
    // With a null suffix the row claims no file name, so such a module can be reached only through
    // its hooks or by its format name.
    if (suffix) row.suffixes[0].suffix = const_cast<char *>(suffix);
    // The hook table holds one general function type. The cast hides the real signature from the
    // compiler, so a check function must have exactly the parameters with which the library calls
    // this slot.
    row.hooks[FILEHOOK_CHECK] = reinterpret_cast<FileHookFunc>(check);
    if (magic) row.hooks[FILEHOOK_MAGICNAME] = reinterpret_cast<FileHookFunc>(magic);
    row.flags = flags;
    if (!ZBloadInlineFileXModule(&row, nullptr)) return -1;
    // The lookup returns an index into filetab and not a type. The two are different numbers, so
    // the type has to be read from the row.
    const int idx = ZBdecodeFileFormatSpec(display, 0);
    return idx < 0 ? -1 : filetab[idx].type;
}

void register_modules() {
    // The suite set-up can run more than once in a process, for example when googletest repeats
    // the tests. The flag keeps the modules from being registered a second time.
    static bool done = false;
    if (done) return;
    done = true;
    g_type_line = add_module("TLINE", "tln", check_line, 0);
    g_type_smi = add_module("TSMI", "tsmi", check_smi, 0);
    g_type_a = add_module("TA", nullptr, check_a, 0);
    g_type_b = add_module("TB", nullptr, check_b, 0);
    g_type_c = add_module("TC", nullptr, check_c, 0);
    g_type_ds = add_module("TDS", nullptr, check_ds, 0x1000000);
    g_type_bin = add_module("TBIN", nullptr, check_bin, 0x200);
    g_type_text = add_module("TTEXT", nullptr, check_text_any, 0);
    g_type_nocheck = add_module("TNOCHECK", nullptr, check_nocheck, 0x2000000);
    g_type_magic1 = add_module("TMAGIC1", nullptr, nullptr, 0, magic_both);
    // Registered after TMAGIC1 on purpose: the test of magic names expects the later row to
    // answer, so the order of these two calls must stay.
    g_type_magic2 = add_module("TMAGIC2", nullptr, nullptr, 0, magic_both);
    g_type_init = add_module("TINIT", "tinit", nullptr, 0);
    g_type_told = add_module("TTOLD", "ttold", nullptr, 0);
    g_type_update = add_module("TUPD", "tupd", nullptr, 0x40000);
    g_type_stream = add_module("TSEEK", "tseek", check_seekonly, 0x4000);
    g_type_lock = add_module("TLOCK", "tlock", nullptr, 0x800);
    // Turns a type back into its row in the live table. The init and update hooks are set there
    // after loading, because add_module() takes only the check and the magic name hook.
    auto row = [](int type) -> FileExtension & { return filetab[ZBgetFileFormatIndex(type)]; };
    row(g_type_init).hooks[FILEHOOK_INIT] = reinterpret_cast<FileHookFunc>(init_fails);
    row(g_type_told).hooks[FILEHOOK_INIT] = reinterpret_cast<FileHookFunc>(init_fails_told);
    row(g_type_update).hooks[FILEHOOK_UPDATE] = reinterpret_cast<FileHookFunc>(update_hook);
}

// Fetches the code without the text. Where a test wants both, it calls last_text() before this
// function.
int last_error() { return ZBgetLastError(1, nullptr, 0); }

std::string last_text() {
    char buf[1024] = "";
    ZBgetLastError(0, buf, sizeof buf);
    return buf;
}

// Gives each test a directory of its own under /tmp and removes it afterwards. The library and the
// test modules are set up once for the whole suite, so modules registered by one test are still
// there for the tests after it.
class Open : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        register_modules();
    }
    void SetUp() override {
        // mkdtemp writes the chosen name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/zbfopenXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // Called for its effect on the error state and not for its result, so that an error left
        // by the test before is not taken for one of this test.
        ZBgetLastError(1, nullptr, 0);
    }
    void TearDown() override {
        // Several tests set the mapping limit to 0 and do not put it back themselves. Without this
        // reset the tests after them would read through the stream where they expect a mapping.
        globcontrol.maxmmapsize = 20000000;
        globcontrol.minmmapsize = 0;
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Replaces a file of the same name and returns the full path. The size is taken from the
    // string, so zero bytes are written too. Within the fixture this name hides the system call,
    // which is why the tests write to pipes with ::write.
    std::string write(const std::string &name, const std::string &bytes) {
        const std::string p = dir_ + "/" + name;
        FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
    // Runs a fixed command line of the test's own (fixture making).
    void run(const std::string &cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
    // Reads to the end of the input. Each line is copied before the next read and with the length
    // reported by the reader, so a zero byte within a line does not cut it short.
    std::vector<std::string> lines(zkit_fileinfo *fi) {
        std::vector<std::string> out;
        int len = 0;
        while (const char *l = ZBgetFileLine(&len, fi)) out.emplace_back(l, static_cast<size_t>(len));
        return out;
    }
    std::string dir_;
};

// Bits that detection may add to a record. They are masked out of the flag comparisons so that the
// exact values expected there depend only on the mode and the kind of input.
const uint32_t kDetectBits = FI_CLASSCHECKED | FI_BINARY;

// ---- special names and modes -------------------------------------------------

TEST_F(Open, SpecialNamesAndModes) {
    const std::string dev = "/dev/loop0";
    // The error depends on the stream and not on the exact spelling: reading from stdout gives 34,
    // writing to stdin 35 and reading from stderr 36. An empty or null name without a stream gives
    // 384, and "u" on stdout gives 334, not the 34 of the other modes.
    struct Case {
        const char *name;
        const char *mode;
        int options;
        int error;
    } cases[] = {
        {"<stdout>", "r", 0, 34},
        {"stdout", "p", 0, 34},
        {"stdin", "w", 0, 35},
        {"-", "a", 0, 35},
        {"stderr", "r", 0, 36},
        {"<stderr>", "p", 0, 36},
        {"", "r", 0, 384},
        {nullptr, "r", 0, 384},
        {"stdout", "u", 0, 334},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(ZBopenFile(c.name, c.mode, nullptr, c.options, nullptr), nullptr);
        EXPECT_EQ(last_error(), c.error);
    }
    // The scratch names open a new scratch file, removed at closing.
    for (const char *scratch : {"scratch", "<scratch>"}) {
        zkit_fileinfo *sc = ZBopenFile(scratch, "w", nullptr, 0, nullptr);
        ASSERT_NE(sc, nullptr);
        // The scratch names carry no suffix, so the format expected here is a default for such
        // files.
        EXPECT_EQ(sc->fmt, FILE_ZBIN);
        EXPECT_NE(sc->flags & FI_DELETE_ON_CLOSE, 0u);
        // The name is copied while the record is still open, because it is needed after the
        // closing to show that the file has gone.
        const std::string made = sc->name;
        ZBcloseFile(sc, 1);
        EXPECT_NE(access(made.c_str(), F_OK), 0);
    }
    // A stream opened with "u" under option 0x4.
    FILE *tmp = std::tmpfile();
    EXPECT_EQ(ZBopenFile(nullptr, "u", tmp, 0x4, nullptr), nullptr);
    EXPECT_EQ(last_error(), 35);
    // A directory cannot be written, a block device is no file.
    EXPECT_EQ(ZBopenFile(dir_.c_str(), "w", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(last_error(), 4);
    struct stat st;
    // A loop device does not exist on every machine, for example in many containers. The check is
    // left out when there is no block device of that name.
    if (stat(dev.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        EXPECT_EQ(ZBopenFile(dev.c_str(), "r", nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(last_error(), 4);
    }
    std::fclose(tmp);
}

TEST_F(Open, StandardInputAndCallerStreams) {
    const std::string p = write("in.txt", "TLINE one\nsecond\n");
    // The descriptor of the real standard input is kept so that it can be put back. Descriptor 0
    // then points at the test file, and the name "-" reads from it.
    const int saved = dup(0);
    const int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    zkit_fileinfo *fi = ZBopenFile("-", "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fileclass, FILECLASS_STDIN);
    EXPECT_EQ(fi->flags & ~kDetectBits, 0x400040u);
    EXPECT_EQ(fi->fmt, g_type_line);
    EXPECT_EQ(lines(fi), (std::vector<std::string>{"TLINE one\n", "second\n"}));
    ZBcloseFile(fi, 1);
    dup2(saved, 0);
    close(saved);
    // The stdin stream was read to its end, and its end-of-file mark belongs to the stream and not
    // to the descriptor. It would outlast the dup2 and make later reads of stdin fail.
    clearerr(stdin);

    FILE *in = std::fopen(p.c_str(), "rb");
    fi = ZBopenFile(nullptr, "r", in, 0x4 | 0x40, nullptr);
    ASSERT_NE(fi, nullptr);
    char expect[64];
    // A stream without a name gets one made from its descriptor, for example "(FILE5)" for
    // descriptor 5.
    std::snprintf(expect, sizeof expect, "(FILE%d)", fileno(in));
    EXPECT_STREQ(fi->name, expect);
    EXPECT_EQ(fi->fileclass, FILECLASS_TCL_IN);
    EXPECT_EQ(lines(fi).size(), 2u);
    ZBcloseFile(fi, 1);
    // The caller's stream stays open.
    EXPECT_EQ(std::fseek(in, 0, SEEK_SET), 0);
    std::fclose(in);
    // A stream the caller has begun to read loses nothing it buffered.
    const std::string q = write("two.txt", "skipped\nTLINE two\nend\n");
    in = std::fopen(q.c_str(), "rb");
    char first[32];
    // Reading one line makes stdio take the whole 22-byte file into its buffer, so the descriptor
    // already stands at the end while the stream stands at byte 8. A reader that went by the
    // descriptor would find nothing; the expected lines start at byte 8.
    ASSERT_NE(std::fgets(first, sizeof first, in), nullptr);
    fi = ZBopenFile(nullptr, "r", in, 0x4, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(lines(fi), (std::vector<std::string>{"TLINE two\n", "end\n"}));
    ZBcloseFile(fi, 1);
    std::fclose(in);
}

// ---- ordinary files -------------------------------------------------------------

TEST_F(Open, OrdinaryFileModes) {
    const std::string p = write("data.tln", "TLINE\nb\n");
    // A null openmode marks a mode that has to be refused. The module behind ".tln" has no update
    // hook, so "u" fails with 334 although the file exists and can be written.
    struct Case {
        const char *mode;
        const char *openmode;
        uint32_t flags;
    } cases[] = {
        {"r", "rb", 0x60},
        {"ro", "rb", 0x400060},
        {"a", "r+b", 0x10000a0},
        {"u", nullptr, 0},  // no update hook: 334
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), c.mode, nullptr, 0, nullptr);
        if (!c.openmode) {
            EXPECT_EQ(fi, nullptr);
            EXPECT_EQ(last_error(), 334);
            continue;
        }
        ASSERT_NE(fi, nullptr) << last_text();
        EXPECT_STREQ(fi->openmode, c.openmode);
        EXPECT_EQ(fi->flags & ~kDetectBits, c.flags);
        EXPECT_EQ(fi->fmt, g_type_line);
        // The length in bytes of "TLINE\nb\n", six and two.
        EXPECT_EQ(fi->startlength, 8);
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(fi->mtime, st.st_mtime);
        EXPECT_EQ(fi->inode, st.st_ino);
        EXPECT_STREQ(fi->originalname, p.c_str());
        ZBcloseFile(fi, 1);
    }
    // Appending to a new file, reading without blocking.
    const std::string q = dir_ + "/fresh.tln";
    // A file that does not exist yet is opened with "a+b", where the existing one above got "r+b".
    // It has no content to check, so the format comes from the suffix ".tln".
    zkit_fileinfo *ap = ZBopenFile(q.c_str(), "a", nullptr, 0, nullptr);
    ASSERT_NE(ap, nullptr);
    EXPECT_STREQ(ap->openmode, "a+b");
    EXPECT_EQ(ap->flags & ~kDetectBits, 0x10000a0u);
    EXPECT_EQ(ap->fmt, g_type_line);
    ZBcloseFile(ap, 1);
    zkit_fileinfo *nb = ZBopenFile(p.c_str(), "p", nullptr, 0, nullptr);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->flags & ~kDetectBits, 0x400040u);
    // Mode "p" leaves the format at 0, although both the suffix and the first line would name one.
    // Detection would have to read from input that may not be ready.
    EXPECT_EQ(nb->fmt, 0);
    EXPECT_NE(fcntl(fileno(nb->fp), F_GETFL) & O_NONBLOCK, 0);
    int len = 0;
    EXPECT_STREQ(ZBgetFileLine(&len, nb), "TLINE\n");
    ZBcloseFile(nb, 1);
    // The statistics thread counts the records in the background.
    zkit_fileinfo *st = ZBopenFile(p.c_str(), "r", nullptr, 0x200, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_GE(ZBcountFileRecords(st, -1, nullptr), 0);
    // Once the count has been delivered, the record must not refer to the one used by the
    // background thread any more.
    EXPECT_EQ(st->stat_fi, nullptr);
    ZBcloseFile(st, 1);
    // The register starts with one entry at the header size.
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->npositions_known, 1u);
    EXPECT_GE(fi->npositions_alloc, 64u);
    // The first record starts right behind the header, so the register is never without an entry
    // for an ordinary file.
    EXPECT_EQ(fi->positions[0].pos, fi->headersize);
    EXPECT_EQ(fi->positions[0].eor, EOR_REACTION);
    ZBcloseFile(fi, 1);
}

// A new file has nothing to detect, so its format is taken from the suffix. For an existing file
// with an unknown suffix the content decides, and when no module claims it the open fails and
// names the file in the message.
TEST_F(Open, NewFilesTakeTheSuffixUnknownContentFails) {
    const std::string p = dir_ + "/new.tln";
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, g_type_line);
    EXPECT_EQ(fi->flags & FI_WRITE, FI_WRITE);
    EXPECT_STREQ(fi->openmode, "w+b");
    ZBcloseFile(fi, 1);
    const std::string q = write("odd.zzq", "nothing anyone claims\n");
    EXPECT_EQ(ZBopenFile(q.c_str(), "r", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(last_text(), "File format of file `" + q + "' not identified");
    EXPECT_EQ(last_error(), 52);
    EXPECT_EQ(ZBopenFile((dir_ + "/missing").c_str(), "r", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(last_error(), 2);
}

// The rows run in order and share a directory: "a.tupd" is created by the row with "w" and then
// opened by the row with "u", which needs an existing file. An error of 0 means that the open has
// to succeed.
TEST_F(Open, BindingToTheFormatModule) {
    struct Case {
        const char *file;
        const char *mode;
        int error;
        const char *openmode;
    } cases[] = {
        {"a.tinit", "w", 197, nullptr},
        {"a.ttold", "w", 42, nullptr},
        {"a.tupd", "w", 0, "w+b"},
        {"a.tupd", "u", 0, "r+b"},
        {"a.tln", "u", 334, nullptr},
        {"a.tseek", "w", 0, "w+b"},
        {"a.tlock", "w", 0, "w+b"},
    };
    write("a.tln", "TLINE\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.mode);
        const std::string p = dir_ + "/" + c.file;
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), c.mode, nullptr, 0, nullptr);
        if (c.error) {
            EXPECT_EQ(fi, nullptr);
            EXPECT_EQ(last_error(), c.error);
            continue;
        }
        ASSERT_NE(fi, nullptr) << last_text();
        EXPECT_STREQ(fi->openmode, c.openmode);
        if (std::strstr(c.file, "tupd")) {
            EXPECT_EQ(fi->readhint.readscope, READ_REACTION);
        }
        if (std::strstr(c.file, "tlock")) {
            // The lock is tested while this process still holds the file open, so the record must
            // not be closed before the child has ended.
            EXPECT_NE(fi->flags & FI_LOCKED, 0u);
            // Another process cannot take the file.
            const pid_t pid = fork();
            if (pid == 0) {
                zkit_fileinfo *other = ZBopenFile(p.c_str(), "a", nullptr, 0, nullptr);
                // The child reports through its exit status, 0 only if the open failed with error
                // 201. It leaves by _exit so that it neither runs the exit handlers of the test
                // program nor writes out stdio buffers copied from the parent.
                _exit(other == nullptr && ZBgetLastError(1, nullptr, 0) == 201 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ZBcloseFile(fi, 1);
    }
    // A format that needs a seekable file refuses a stream.
    FILE *out = std::tmpfile();
    zkit_fileinfo *fi = ZBopenFile(nullptr, "w", out, 0x8, nullptr);
    ASSERT_NE(fi, nullptr);
    // The format of an open record can be changed as long as the new module's initialisation
    // succeeds. An unknown name is refused, and the module with the failing hook gives the same
    // error 197 here as when it is chosen by suffix.
    EXPECT_EQ(ZBsetFileFormat(fi, g_type_line, nullptr), 1);
    EXPECT_EQ(fi->fmt, g_type_line);
    EXPECT_EQ(ZBsetNamedFileFormat(fi, "TUPD", nullptr), 1);
    EXPECT_EQ(fi->fmt, g_type_update);
    EXPECT_EQ(ZBsetNamedFileFormat(fi, "no such format", nullptr), 0);
    EXPECT_EQ(ZBsetFileFormat(fi, g_type_init, nullptr), 0);
    EXPECT_EQ(last_error(), 197);
    ZBcloseFile(fi, 1);
    std::fclose(out);
    // 206 for the stream-unsafe format on a pipe.
    int pp[2];
    ASSERT_EQ(pipe(pp), 0);
    // ::write is the system call, since the fixture's own write() makes files. The writing end is
    // closed afterwards, as the reader would otherwise wait for more instead of seeing the end.
    ASSERT_EQ(::write(pp[1], "SEEKONLY\n", 9), 9);
    close(pp[1]);
    FILE *pr = fdopen(pp[0], "r");
    EXPECT_EQ(ZBopenFile(nullptr, "r", pr, 0x4 | 0x40, nullptr), nullptr);
    EXPECT_EQ(last_error(), 206);
    std::fclose(pr);
}

TEST_F(Open, IndexFilesStandForTheirData) {
    const std::string data = write("data.tln", "TLINE\nb\nc\n");
    // The first entry carries the record number and the name of the data file, the next ones only
    // a number. This list selects records 2 and 3 of data.tln, so two numbers are read and
    // recnos[1] is 3.
    const std::string idx = write("list.idx", "# hits\n2 " + data + "\n3\n");
    zkit_fileinfo *fi = ZBopenFile(idx.c_str(), "r", nullptr, 0x2, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    // The record goes by the name of the data file, and its format is that of the data. The path
    // of the index itself is kept in indexinfo.idxfile.
    EXPECT_STREQ(fi->name, data.c_str());
    EXPECT_EQ(fi->fmt, g_type_line);
    EXPECT_EQ(fi->indexinfo.nreadidx, 2);
    EXPECT_EQ(fi->indexinfo.recnos[1], 3u);
    EXPECT_EQ(fi->indexinfo.reffilefmt, FILE_INDEX);
    EXPECT_STREQ(fi->indexinfo.idxfile, idx.c_str());
    ZBcloseFile(fi, 1);
    // An index of an index, and an index of a missing file.
    const std::string outer = write("outer.idx", "1 " + idx + "\n");
    EXPECT_EQ(ZBopenFile(outer.c_str(), "r", nullptr, 0x2, nullptr), nullptr);
    EXPECT_EQ(last_error(), 12);
    const std::string stale = write("stale.idx", "1 " + dir_ + "/gone.tln\n");
    EXPECT_EQ(ZBopenFile(stale.c_str(), "r", nullptr, 0x2, nullptr), nullptr);
    EXPECT_EQ(last_error(), 139);
}

// The last case starts outside the loop: s.idx refers to t.idx, which refers to itself. Comparing
// each name only with the file opened first would not find that loop.
TEST_F(Open, IndexFilesThatNameEachOtherAreNested) {
    // Each case: the index files written (name, the file its first line
    // refers to), the one opened first.  All are nested indexes: the open
    // fails with error 12 and the thread's stack survives it.
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string first;
    } cases[] = {
        {{{"self.idx", "self.idx"}}, "self.idx"},
        {{{"a.idx", "b.idx"}, {"b.idx", "a.idx"}}, "a.idx"},
        {{{"p.idx", "q.idx"}, {"q.idx", "r.idx"}, {"r.idx", "p.idx"}}, "q.idx"},
        {{{"s.idx", "t.idx"}, {"t.idx", "t.idx"}}, "s.idx"},
    };
    for (const Case &c : cases) {
        for (const auto &f : c.files) write(f.first, "1 " + dir_ + "/" + f.second + "\n1\n");
        const std::string first = dir_ + "/" + c.first;
        // Clears errors left by the case before, so that the 12 below must come from this open.
        ZBresetError(-1);
        EXPECT_EQ(ZBopenFile(first.c_str(), "r", nullptr, 0x2, nullptr), nullptr) << c.first;
        EXPECT_EQ(last_error(), 12) << c.first;
        // The refusal leaves later opens alone.
        const std::string data = write("data.tln", "TLINE\nb\n");
        const std::string idx = write("plain.idx", "2 " + data + "\n");
        // Opening an ordinary index right after the refusal would fail if the library still took
        // itself to be inside another index.
        zkit_fileinfo *fi = ZBopenFile(idx.c_str(), "r", nullptr, 0x2, nullptr);
        ASSERT_NE(fi, nullptr) << c.first << ": " << last_text();
        EXPECT_STREQ(fi->name, data.c_str());
        ZBcloseFile(fi, 1);
    }
}

TEST_F(Open, UnixDomainSocketForWriting) {
    const std::string path = dir_ + "/sock";
    const int srv = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(srv, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The address field is short, about a hundred bytes. The path of 23 characters fits, but a
    // longer temporary directory would be cut by snprintf.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(srv, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
    // Listening starts before the peer thread and the open, so the connection can be made even if
    // accept() has not been reached yet.
    ASSERT_EQ(listen(srv, 1), 0);
    std::string got;
    // Collects what arrives until the other side closes. The string belongs to this thread until
    // join(), so the test may look at it only after that.
    std::thread peer([&] {
        const int c = accept(srv, nullptr, nullptr);
        char buf[64];
        ssize_t n;
        while ((n = read(c, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        close(c);
    });
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "a", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fileclass, FILECLASS_UNIXSOCKET);
    EXPECT_NE(fi->flags & FI_WRITE, 0u);
    std::fputs("sent\n", fi->fp);
    // Closing has to come before the join: the peer's loop ends only when read() reports the end
    // of the connection.
    ZBcloseFile(fi, 1);
    peer.join();
    close(srv);
    EXPECT_EQ(got, "sent\n");
}

// ---- compressed input ------------------------------------------------------------

TEST_F(Open, CompressedInputThroughChildrenAndZlib) {
    const std::string text = "CCO ethanol\nc1ccccc1 benzene\n";
    const std::string plain = write("plain.txt", text);
    run("gzip -c '" + plain + "' > '" + dir_ + "/a.gz'");
    run("bzip2 -c '" + plain + "' > '" + dir_ + "/a.bz2'");
    // Writes the bytes FF FE, the byte-order mark of little-endian text, in front of the converted
    // text. The next file gets FE FF for big-endian. The doubled backslashes leave a single one
    // for printf.
    run("(printf '\\377\\376'; iconv -f utf-8 -t ucs-2le '" + plain + "') > '" + dir_ + "/a.u16'");
    run("(printf '\\376\\377'; iconv -f utf-8 -t ucs-2be '" + plain + "') > '" + dir_ + "/b.u16'");
    // "a.gz" is opened twice. Without an option a child program unpacks it and the class is
    // FILECLASS_POPEN; with 0x100 zlib does so within the process, gzfile is set and the class
    // stays normal. Both ways have to give the same flags and the same lines.
    struct Case {
        const char *file;
        int options;
        uint32_t flags;
        bool zlib;
    } cases[] = {
        {"a.gz", 0, 0x400070, false},
        {"a.gz", 0x100, 0x400070, true},
        {"a.bz2", 0, 0x500060, false},
        {"a.u16", 0, 0x600060, false},
        {"b.u16", 0, 0x600060, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.zlib ? " zlib" : ""));
        const std::string p = dir_ + "/" + c.file;
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, c.options, nullptr);
        ASSERT_NE(fi, nullptr) << last_text();
        EXPECT_EQ(fi->flags & ~kDetectBits, c.flags);
        // The suffixes .gz, .bz2 and .u16 do not name the content, so the format has to come from
        // the unpacked text, which starts with "CCO ".
        EXPECT_EQ(fi->fmt, g_type_smi);
        EXPECT_EQ(fi->gzfile != nullptr, c.zlib);
        EXPECT_EQ(fi->fileclass, c.zlib ? FILECLASS_NORMAL : FILECLASS_POPEN);
        if (std::strstr(c.file, "u16")) {
            EXPECT_EQ(fi->coding, FILE_UNICODE);
        }
        // The byte-order mark of UCS-2 text is not delivered.
        EXPECT_EQ(lines(fi), (std::vector<std::string>{"CCO ethanol\n", "c1ccccc1 benzene\n"}));
        ZBcloseFile(fi, 1);
        // Writing to a compressed file is refused, and the refusal must not empty the file: the
        // next row opens "a.gz" again and expects its full content.
        EXPECT_EQ(ZBopenFile(p.c_str(), "w", nullptr, c.options, nullptr), nullptr);
        EXPECT_EQ(last_error(), 54);
    }
}

TEST_F(Open, NamesNeverReachAShell) {
    const std::string plain = write("plain.txt", "CCO x\n");
    // The name holds double quotes and a command. If it were put between double quotes in a
    // command line, a shell would run "touch pwned". The fixture's own command uses single quotes,
    // which do not occur in the name.
    const std::string odd = dir_ + "/a\"; touch pwned; \".gz";
    run("gzip -c '" + plain + "' > '" + odd + "'");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // "touch pwned" would create its file in the working directory. Moving into the test directory
    // keeps such a file out of the source tree and lets TearDown remove it.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    zkit_fileinfo *fi = ZBopenFile(odd.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(lines(fi), std::vector<std::string>{"CCO x\n"});
    ZBcloseFile(fi, 1);
    EXPECT_NE(access((dir_ + "/pwned").c_str(), F_OK), 0);
    EXPECT_NE(access("pwned", F_OK), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Open, CommandsOnlyWhenAsked) {
    // Without 0x400 a leading "|" is part of an ordinary name.
    EXPECT_EQ(ZBopenFile("|echo TLINE", "r", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(last_error(), 2);
    // The doubled backslashes reach the printf command as \n, so it prints the two lines. The same
    // kind of name failed above with error 2 because no such file exists.
    zkit_fileinfo *fi = ZBopenFile("|printf 'TLINE\\nx\\n'", "r", nullptr, 0x400, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fileclass, FILECLASS_POPEN);
    EXPECT_EQ(fi->fmt, g_type_line);
    EXPECT_EQ(lines(fi), (std::vector<std::string>{"TLINE\n", "x\n"}));
    ZBcloseFile(fi, 1);
}

TEST_F(Open, NamesFromDataArePlainRegularFiles) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The pipe has no writer, so an ordinary open for reading would block for ever. The refusal
    // has to come without waiting for the other end.
    EXPECT_EQ(ZBopenFile(fifo.c_str(), "r", nullptr, 0x800, nullptr), nullptr);
    EXPECT_EQ(last_error(), 4);
    EXPECT_EQ(ZBopenFile("/dev/null", "r", nullptr, 0x800, nullptr), nullptr);
    EXPECT_EQ(last_error(), 4);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The names in the table are relative, and "-" and "~" are real files in this directory.
    // Reading them as files shows that neither standard input nor the home directory was meant.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    write("-", "TLINE dash\n");
    write("~", "TLINE tilde\n");
    struct Case {
        const char *name;
        int error;
    } cases[] = {{"-", 0}, {"~", 0}, {"|touch pwned", 2}, {"stdout", 2}, {"magic:both", 2}};
    // Both options are passed, and 0x800 wins over 0x400: "|touch pwned" is looked up as a file
    // name and fails with 2 instead of being run. "stdout" and "magic:both" lose their special
    // meaning in the same way.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zkit_fileinfo *fi = ZBopenFile(c.name, "r", nullptr, 0x800 | 0x400, nullptr);
        if (c.error) {
            EXPECT_EQ(fi, nullptr);
            EXPECT_EQ(last_error(), c.error);
            continue;
        }
        ASSERT_NE(fi, nullptr) << last_text();
        EXPECT_EQ(fi->fileclass, FILECLASS_NORMAL);
        EXPECT_EQ(fi->fmt, g_type_line);
        ZBcloseFile(fi, 1);
    }
    EXPECT_NE(access("pwned", F_OK), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Open, UrlsAndDirectories) {
    const std::string p = write("u.tln", "TLINE\n");
    // The network switch is global to the library, so each row sets its own value and the old one
    // is put back after the loop.
    const int saved = globcontrol.netaccess;
    struct Case {
        std::string name;
        const char *mode;
        int options;
        int netaccess;
        int error;
    } cases[] = {
        {"file://" + p, "r", 0, 0, 0},
        {"file://localhost" + p, "r", 0, 0, 0},
        {"file://" + p, "r", 0x800, 1, 0},
        {"file://" + p, "u", 0, 0, 334},
        // Without network access a URL is never connected to.
        {"http://127.0.0.1:1/x.sdf", "r", 0, 0, 450},
        // From data without network access a URL is only a name.
        {"http://127.0.0.1:1/x.sdf", "r", 0x800, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " " + c.mode);
        globcontrol.netaccess = c.netaccess;
        zkit_fileinfo *fi = ZBopenFile(c.name.c_str(), c.mode, nullptr, c.options, nullptr);
        if (c.error) {
            EXPECT_EQ(fi, nullptr);
            EXPECT_EQ(last_error(), c.error);
            continue;
        }
        ASSERT_NE(fi, nullptr) << last_text();
        // The record carries the local path and not the URL, both with and without "localhost"
        // after the slashes.
        EXPECT_STREQ(fi->name, p.c_str());
        EXPECT_EQ(fi->fmt, g_type_line);
        ZBcloseFile(fi, 1);
    }
    globcontrol.netaccess = saved;
}

TEST_F(Open, HelpersAroundTheRecord) {
    // The decompressor spliced onto a record's stream.
    const std::string plain = write("s.txt", "CCO spliced\n");
    run("gzip -c '" + plain + "' > '" + dir_ + "/s.gz'");
    // A record made by hand with nothing but a stream. It lets the helper be tested without the
    // detection that ZBopenFile would run.
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    fi->fp = std::fopen((dir_ + "/s.gz").c_str(), "rb");
    FILE *out = ZBspliceDecompressor(fi);
    ASSERT_NE(out, nullptr);
    // The unpacking is done by a child process whose number is kept in the record.
    EXPECT_GT(fi->splice_pid, 0);
    char buf[64] = "";
    ASSERT_NE(std::fgets(buf, sizeof buf, out), nullptr);
    EXPECT_STREQ(buf, "CCO spliced\n");
    std::fclose(out);
    ZBcloseFile(fi, 0);

    // A record without stream gets one on its name.
    fi = ZBnewFileInfo(0, nullptr);
    // The name is duplicated because the std::string it comes from ends with this statement.
    fi->name = ZBdupString((dir_ + "/attached").c_str(), nullptr);
    FILE *att = ZBattachDiskFile(fi);
    ASSERT_NE(att, nullptr);
    // A second call returns the stream already attached, so calling the helper again neither opens
    // nor empties the file once more.
    EXPECT_EQ(ZBattachDiskFile(fi), att);
    EXPECT_STREQ(fi->openmode, "w+b");
    fi->fileclass = FILECLASS_NORMAL;
    ZBcloseFile(fi, 0);
    EXPECT_EQ(access((dir_ + "/attached").c_str(), F_OK), 0);

    // The native binary format reads and writes through a record stream.
    fi = ZBopenFile((dir_ + "/x.zbin").c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, FILE_ZBIN);
    EXPECT_NE(fi->flags & FI_XDR, 0u);
    EXPECT_NE(fi->xdr, nullptr);
    // The record stream and its flag belong together: both exist with the binary format, and
    // changing to a text format has to drop both.
    EXPECT_EQ(ZBsetFileFormat(fi, g_type_line, nullptr), 1);
    EXPECT_EQ(fi->flags & FI_XDR, 0u);
    EXPECT_EQ(fi->xdr, nullptr);
    ZBcloseFile(fi, 1);

    // The read-ahead buffer of a pipe, dumped and flushed.
    int pp[2];
    ASSERT_EQ(pipe(pp), 0);
    ASSERT_EQ(::write(pp[1], "TLINE\n", 6), 6);
    close(pp[1]);
    FILE *in = fdopen(pp[0], "r");
    fi = ZBopenFile(nullptr, "r", in, 0x4 | 0x40, nullptr);
    ASSERT_NE(fi, nullptr);
    // The dump goes to standard output, so it is captured. Detection has already read the six
    // bytes "TLINE\n" from the pipe and no line has been delivered yet, so all six are still held:
    // 54 4C 49 4E 45 for the letters and 0A for the line feed.
    testing::internal::CaptureStdout();
    ZBdumpRABuffer(fi);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "buffer size 6\n54 4C 49 4E 45 0A \n");
    ZBflushReadAheadBuffer(fi);
    EXPECT_EQ(fi->ahead_buf, nullptr);
    ZBcloseFile(fi, 1);
    std::fclose(in);

    // Data files are found in the temporary directory too.
    const char *tmpdir = ZBgetCurrentTmpDir(nullptr);
    ASSERT_NE(tmpdir, nullptr);
    // The file lies in the shared temporary directory and not in the test's own. The process
    // number keeps parallel runs apart, and the file has to be removed by hand below.
    const std::string name = "zbfopen-data-" + std::to_string(getpid());
    const std::string dpath = std::string(tmpdir) + "/" + name;
    FILE *w = std::fopen(dpath.c_str(), "w");
    std::fputs("data\n", w);
    std::fclose(w);
    FILE *d = ZBopenDataFile(name.c_str(), "r");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(std::fgets(buf, sizeof buf, d), nullptr);
    EXPECT_STREQ(buf, "data\n");
    std::fclose(d);
    unlink(dpath.c_str());
    EXPECT_EQ(ZBopenDataFile("zbfopen-surely-missing", "r"), nullptr);
}

// ---- detection ---------------------------------------------------------------------

TEST_F(Open, NonSeekableInputDeliversTheCheckedLines) {
    // The same pipe is opened with and without option 0x40, and the result has to be the same.
    for (int options : {0x4 | 0x40, 0x4}) {
        SCOPED_TRACE(options);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        const std::string text = "PIPE\nline 2\nline 3\nline 4\n";
        // The 26 bytes fit into the buffer of the pipe, so this write ends although nobody reads
        // yet.
        ASSERT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(p[1]);
        FILE *in = fdopen(p[0], "r");
        zkit_fileinfo *fi = ZBopenFile(nullptr, "r", in, options, nullptr);
        ASSERT_NE(fi, nullptr) << last_text();
        EXPECT_EQ(fi->fmt, g_type_c);
        // The modules before TC have read up to three lines and TC itself a mixture of lines and
        // bytes. A pipe cannot be rewound, so the lines looked at have to be kept and given out
        // again from the first one.
        EXPECT_EQ(lines(fi),
                  (std::vector<std::string>{"PIPE\n", "line 2\n", "line 3\n", "line 4\n"}));
        ZBcloseFile(fi, 1);
        std::fclose(in);
    }
}

TEST_F(Open, NamedPipeIsDetectedAndPushBackUsesTheReadAhead) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a named pipe waits for the other end, so writer and reader need a thread each. The
    // 19 bytes fit into the pipe, which lets the writer finish and be joined before any line is
    // read here.
    std::thread writer([&] {
        FILE *w = std::fopen(fifo.c_str(), "w");
        std::fputs("TLINE\nsecond\nthird\n", w);
        std::fclose(w);
    });
    zkit_fileinfo *fi = ZBopenFile(fifo.c_str(), "r", nullptr, 0, nullptr);
    writer.join();
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fmt, g_type_line);
    EXPECT_EQ(fi->flags & FI_SEEKABLE, 0u);
    int len = 0;
    ASSERT_STREQ(ZBgetFileLine(&len, fi), "TLINE\n");
    const char *l = ZBgetFileLine(&len, fi);
    ASSERT_STREQ(l, "second\n");
    // A copy is pushed back, because l points into memory of the reader that the push itself may
    // change.
    const std::string again(l);
    ASSERT_EQ(ZBpushFileLine(again.c_str(), fi, nullptr, -1), 1);
    EXPECT_STREQ(ZBgetFileLine(&len, fi), "second\n");
    EXPECT_STREQ(ZBgetFileLine(&len, fi), "third\n");
    EXPECT_EQ(ZBgetFileLine(&len, fi), nullptr);
    ZBcloseFile(fi, 1);
}

TEST_F(Open, DoubleSpacedInputIsChosenInTheLastPass) {
    const std::string p = write("ds.txt", "DS\n\nDS2\n\nmore\n\n");
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "stream");
        // With a limit of 0 the file is over the size allowed for mapping and is read through the
        // stream instead. Both ways have to choose the same format and give the same lines.
        globcontrol.maxmmapsize = mapped ? 20000000 : 0;
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr) << last_text();
        EXPECT_EQ(fi->mapaddr != nullptr, mapped);
        EXPECT_EQ(fi->fmt, g_type_ds);
        // The bit stays set in the record after detection, and the reads that follow drop every
        // second, blank line because of it.
        EXPECT_NE(fi->readhint.rflags & 0x10000000u, 0u);
        EXPECT_EQ(lines(fi), (std::vector<std::string>{"DS\n", "DS2\n", "more\n"}));
        ZBcloseFile(fi, 1);
    }
}

// Lines ending in CR CR LF: once a line feed has ended a line, the CR
// before the CR LF is data.  A stream that cannot seek is checked and read
// on the same lines as the file itself (it was taken for double-spaced
// input, and every second line went).
TEST_F(Open, CrCrLfLinesAreTheSameThroughAPipe) {
    // a structure file, and lines only the double-space fix would take
    std::string sd;
    for (const char *name : {"m1", "m2"})
        for (const char *l : {name, "  test", "", "  1  0  0  0  0  0  0  0  0  0999 V2000",
                              "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0",
                              "M  END", "$$$$"})
            sd += std::string(l) + "\r\r\n";
    // In the second input a carriage return taken as a line end of its own would give "DS", an
    // empty line and "DS2", which is just what check_ds accepts. The first input is a structure
    // file with 14 lines, seven for each of the two names.
    for (const std::string &bytes : {sd, std::string("DS\r\r\nDS2\r\r\nmore\r\r\n")}) {
        const std::string p = write("crcrlf.txt", bytes);
        struct Seen {
            int fmt;
            bool doublespaced;
            std::vector<std::string> lines;
        };
        // Opens the same bytes in one of three ways: 0 mapped, 1 through the stream, 2 through a
        // pipe from a command, which cannot seek. A failed open gives -1 as the format, so an
        // input that no module takes must be refused in all three ways alike.
        auto open_as = [&](int way) {
            globcontrol.maxmmapsize = way == 0 ? 20000000 : 0;
            const std::string name = way == 2 ? "|cat " + p : p;
            zkit_fileinfo *fi = ZBopenFile(name.c_str(), "r", nullptr, way == 2 ? 0x400 : 0, nullptr);
            Seen s{-1, false, {}};
            if (!fi) return s;
            s.fmt = fi->fmt;
            s.doublespaced = (fi->readhint.rflags & 0x10000000u) != 0;
            s.lines = lines(fi);
            ZBcloseFile(fi, 1);
            return s;
        };
        const Seen mapped = open_as(0);
        EXPECT_FALSE(mapped.doublespaced);
        for (int way : {1, 2}) {
            SCOPED_TRACE(std::string(way == 1 ? "stream " : "pipe ") + bytes.substr(0, 2));
            const Seen s = open_as(way);
            EXPECT_EQ(s.fmt, mapped.fmt);
            EXPECT_EQ(s.doublespaced, mapped.doublespaced);
            EXPECT_EQ(s.lines, mapped.lines);
        }
        if (bytes == sd) {
            EXPECT_NE(mapped.fmt, -1);
            ASSERT_EQ(mapped.lines.size(), 14u);
            EXPECT_EQ(mapped.lines[2], "\r\n");  // the empty line of the file: a CR of data
            EXPECT_EQ(mapped.lines[8], "  test\r\n");
        }
    }
}

TEST_F(Open, BinaryInputIsOfferedToBinaryFormatsOnly) {
    // The length is given because the literal contains a zero byte, at which the string would
    // otherwise end. The nine bytes start with the five that check_bin looks for.
    std::string bin("\x02" "BIN\0\x01\x02\x03\n", 9);
    bin += std::string(600, '\x05');
    bin += "\n";
    const std::string p = write("b.dat", bin);
    g_asked_text = 0;
    g_asked_binary = 0;
    g_asked_nocheck = 0;
    // The check reader sees the binary bytes first: a check line decides.
    int pp[2];
    ASSERT_EQ(pipe(pp), 0);
    ASSERT_EQ(::write(pp[1], bin.data(), bin.size()), static_cast<ssize_t>(bin.size()));
    close(pp[1]);
    FILE *in = fdopen(pp[0], "r");
    zkit_fileinfo *fi = ZBopenFile(nullptr, "r", in, 0x4 | 0x40, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fmt, g_type_bin);
    EXPECT_NE(fi->flags & FI_BINARY, 0u);
    // TNOCHECK accepts anything, so a count of zero proves that it was not asked and had not
    // merely declined.
    EXPECT_EQ(g_asked_nocheck.load(), 0);
    EXPECT_GT(g_asked_binary.load(), 0);
    const int text_before = g_asked_text.load();
    ZBcloseFile(fi, 1);
    std::fclose(in);
    // Once binary content is known, text rows are passed over.
    fi = ZBnewFileInfo(0, nullptr);
    fi->fp = std::fopen(p.c_str(), "rb");
    // The content flags are set by hand, so detection takes the input as known to be binary. In
    // this state the text module must not be asked at all, hence the counter reset before the
    // call.
    fi->flags |= FI_READ | FI_SEEKABLE | FI_BINARY | FI_CLASSCHECKED;
    g_asked_text = 0;
    EXPECT_EQ(ZBdetermineFileFormat(fi, nullptr), 1);
    EXPECT_EQ(fi->fmt, g_type_bin);
    EXPECT_EQ(g_asked_text.load(), 0);
    EXPECT_EQ(g_asked_nocheck.load(), 0);
    // The file stands at its start again after detection, although check_bin has read from it.
    EXPECT_EQ(ftello(fi->fp), 0);
    (void)text_before;
    ZBcloseFile(fi, 0);
}

TEST_F(Open, SuffixesAndMagicNames) {
    int sub = -1;
    // A packing suffix is taken off before the lookup, so "x.sdf.gz" gives the type of ".sdf". The
    // next line shows that directories are ignored and that upper case makes no difference.
    EXPECT_EQ(ZBgetFileFormatFromSuffix("x.sdf.gz", &sub), 4);
    EXPECT_EQ(ZBgetFileFormatFromSuffix("dir/X.SDF", &sub), 4);
    EXPECT_EQ(ZBgetFileFormatFromSuffix("x.???", &sub), 0);
    EXPECT_EQ(ZBgetFileFormatFromSuffix("x.tln", &sub), g_type_line);
    EXPECT_EQ(ZBgetFileFormatFromSuffix("noext", &sub), 0);
    int compressed = 0;
    EXPECT_EQ(ZBdecodeFileSuffix("y.smi.Z", &sub, &compressed), 5);
    EXPECT_EQ(compressed, 1);
    uint32_t flags = 0;
    // Both magic modules claim the name; the later registered answers.
    EXPECT_EQ(ZBcheckMagicFilename("magic:both", &flags), g_type_magic2);
    EXPECT_EQ(flags, 0x40u);
    EXPECT_EQ(ZBcheckMagicFilename("magic:none", &flags), 0);
    zkit_fileinfo *fi = ZBopenFile("magic:both", "ro", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fmt, g_type_magic2);
    // The 0x40 set by the module's hook has to be among the flags of the record. There is no file
    // behind a magic name, so the stream stays null.
    EXPECT_EQ(fi->flags & 0xc00040u, 0xc00040u);
    EXPECT_EQ(fi->fp, nullptr);
    ZBcloseFile(fi, 1);
}

TEST_F(Open, DetectionWhileModulesAreRegistered) {
    const std::string p = write("t.tln", "TLINE\n");
    std::atomic<bool> stop{false};
    // Adds up to 30 rows to the table while the readers search it. Their check function accepts
    // anything, so a row that is asked wrongly shows as a wrong format in the count below. Nothing
    // unloads the rows, so they stay in the table for later tests.
    std::thread reg([&] {
        for (int i = 0; i < 30 && !stop; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "TTHREAD%d", i);
            FileExtension row;
            ZBinitFileExtension(&row);
            row.author.itemname = name;
            row.name = name;
            row.hooks[FILEHOOK_CHECK] = reinterpret_cast<FileHookFunc>(check_nocheck);
            row.flags = 0x2000000;
            ZBloadInlineFileXModule(&row, nullptr);
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> ok{0};
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            for (int i = 0; i < 40; i++) {
                zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
                // The threads only count, and the comparison is made after all of them have been
                // joined: three readers with 40 opens each give 120.
                if (fi && fi->fmt == g_type_line) ok++;
                ZBcloseFile(fi, 1);
            }
        });
    for (auto &t : readers) t.join();
    // Set only after the readers are done, so registration goes on beside them for as long as it
    // has rows left to add.
    stop = true;
    reg.join();
    EXPECT_EQ(ok.load(), 120);
}

// ---- readers over opened files, mapped and through the stream -------------------

TEST_F(Open, ReadersMappedAndUnmapped) {
    // A lone carriage return ends a line only in a file whose first line ends that way. In the
    // second case the first line ends with CR LF, so the later lone one is data and "x\ry" stays a
    // single line. The lines are delivered with a plain line feed in both cases.
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> expect;
    } cases[] = {
        {"carriage returns", "TLINE\ra\rb\r", {"TLINE\n", "a\n", "b\n"}},
        {"crlf then lone cr", "TLINE\r\nx\ry\r\n", {"TLINE\n", "x\ry\n"}},
        {"ctrl-z ends", "TLINE\nA\n\x1A" "after\n", {"TLINE\n", "A\n"}},
    };
    for (bool mapped : {true, false}) {
        globcontrol.maxmmapsize = mapped ? 20000000 : 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mapped ? " mapped" : " stream"));
            const std::string p = write("r.tln", c.bytes);
            zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
            ASSERT_NE(fi, nullptr) << last_text();
            EXPECT_EQ(fi->mapaddr != nullptr, mapped);
            std::vector<std::string> got = lines(fi);
            if (!mapped && std::string(c.what) == "ctrl-z ends") {
                // Through the stream a 0x1A at a line start ends the input too.
                EXPECT_EQ(got, c.expect);
            } else {
                EXPECT_EQ(got, c.expect);
            }
            ZBcloseFile(fi, 1);
        }
        // Words, continuation lines, pushed-back lines.
        const std::string p = write("w.tln", "TLINE\n<x a=\"1 2\"> next\njoin\n-ed\nlast\n");
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        int len = 0, nl = 0;
        ZBgetFileLine(&len, fi);
        const char *w = ZBgetFileWord(&len, &nl, " \t", "\n", fi);
        ASSERT_NE(w, nullptr);
        // The blank after "x" and the one inside the quotes are both separators by the list given,
        // yet the bracketed tag comes back as one word.
        EXPECT_STREQ(w, "<x a=\"1 2\">");
        const char *l = ZBgetFileLine(&len, fi);
        ASSERT_NE(l, nullptr);
        // "join" is followed by a line that starts with the marker, so the line feed and the "-"
        // are dropped and the two give "joined\n". The next line has no marker and has to stay
        // unread, which the read after it proves.
        const char *joined = ZBgetFileContinuationLine(&len, fi, '-');
        ASSERT_NE(joined, nullptr);
        EXPECT_STREQ(joined, "joined\n");
        l = ZBgetFileLine(&len, fi);
        ASSERT_STREQ(l, "last\n");
        const std::string copy(l);
        ZBpushFileLine(copy.c_str(), fi, nullptr, -1);
        EXPECT_STREQ(ZBgetFileLine(&len, fi), "last\n");
        ZBcloseFile(fi, 1);
        // XML and BER elements.
        const std::string x = write("x.tln", "TLINE\n<r><r>in</r><!-- </r> --></r><alt/>\n");
        fi = ZBopenFile(x.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        ZBgetFileLine(&len, fi);
        // The inner <r> has to be counted and the </r> within the comment skipped, so the element
        // ends at the third </r>. Stopping at the first would return "<r><r>in</r>".
        const char *e = ZBgetFileXMLBytes(fi, "r", "alt", nullptr, nullptr, 0, 1, nullptr, &len);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e, static_cast<size_t>(len)), "<r><r>in</r><!-- </r> --></r>");
        ZBcloseFile(fi, 1);
        std::string ber = "TLINE\n";
        // Two nested elements of indefinite length, each opened by 30 80 and closed by 00 00,
        // around a three-byte integer: 4 + 3 + 4 = 11 bytes. The first 00 00 closes only the inner
        // one, so stopping there would give 9.
        ber += std::string("\x30\x80\x30\x80\x02\x01\x05\x00\x00\x00\x00", 11);
        // The length in long form: 81 says that one length byte follows, and that byte, again 81,
        // is 129. The whole element has 3 + 129 bytes.
        ber += std::string("\x04\x81\x81", 3) + std::string(129, 'z');
        const std::string b = write("b.tln", ber);
        fi = ZBopenFile(b.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        ZBgetFileLine(&len, fi);
        e = ZBgetFileASNBytes(fi, nullptr, &len);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(len, 11);
        e = ZBgetFileASNBytes(fi, nullptr, &len);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(len, 3 + 129);
        ZBcloseFile(fi, 1);
    }
}

// ---- register, sidecar, mapping ---------------------------------------------------

TEST_F(Open, SidecarIndexLoadsTheRegister) {
    const std::string p = write("lib.tln", "TLINE\nb\nc\n");
    // An entry is a position, then optionally a line count and a letter for the kind of record.
    // "6" alone gets EOR_ENS. The position 3000000000 does not fit into 32 signed bits, and it is
    // taken although the data file has only ten bytes.
    const std::string side = write("lib.idx", "# positions\n0 0 D\n6\n3000000000 2 m\n");
    struct timespec t[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    // The sidecar counts only if it is not older than the data, so its time is set to now after
    // both files have been written.
    utimensat(AT_FDCWD, side.c_str(), t, 0);
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->npositions_known, 3u);
    EXPECT_NE(fi->flags & FI_SIDECAR, 0u);
    EXPECT_EQ(fi->mapaddr, nullptr);  // a preloaded register reads through the stream
    EXPECT_EQ(fi->positions[0].eor, EOR_DATASET);
    EXPECT_EQ(fi->positions[1].pos, 6);
    EXPECT_EQ(fi->positions[1].eor, EOR_ENS);
    EXPECT_EQ(fi->positions[2].pos, INT64_C(3000000000));
    EXPECT_EQ(fi->positions[2].lc, 2);
    EXPECT_EQ(fi->positions[2].eor, EOR_MOL);
    ZBcloseFile(fi, 1);

    // A corrupt sidecar: error 178, the file opens without it.
    write("lib.idx", "0\nnot a number\n");
    utimensat(AT_FDCWD, side.c_str(), t, 0);
    fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(last_error(), 178);
    EXPECT_EQ(fi->flags & FI_SIDECAR, 0u);
    // The first line of the corrupt sidecar was valid, but nothing of it is kept: the register has
    // just its usual first entry.
    EXPECT_EQ(fi->npositions_known, 1u);
    ZBcloseFile(fi, 1);

    // A stale sidecar is ignored and left in place.
    write("lib.idx", "0\n6\n");
    // A time close to the epoch makes the sidecar far older than the data file. Its content is
    // valid, so only the time can be the reason for ignoring it.
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    utimensat(AT_FDCWD, side.c_str(), old, 0);
    fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->flags & FI_SIDECAR, 0u);
    EXPECT_EQ(access(side.c_str(), F_OK), 0);
    ZBcloseFile(fi, 1);
}

TEST_F(Open, SidecarWrittenEarlierInTheSameSecondIsStale) {
    // Records appended 0.3 s after the sidecar, within the same second.
    const std::string p = write("same.tln", "TLINE\nb\nc\n");
    const std::string side = write("same.idx", "0\n6\n");
    // The times differ only in the nanoseconds, 0.2 s for the sidecar and 0.5 s for the data.
    // Compared in whole seconds they would be equal, and an outdated index would be used.
    struct timespec st[2] = {{2000000, 200000000}, {2000000, 200000000}};
    struct timespec dt[2] = {{2000000, 500000000}, {2000000, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, side.c_str(), st, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), dt, 0), 0);
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->flags & FI_SIDECAR, 0u);
    ZBcloseFile(fi, 1);
    // The sidecar written later in that second is used.
    ASSERT_EQ(utimensat(AT_FDCWD, side.c_str(), dt, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), st, 0), 0);
    fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_NE(fi->flags & FI_SIDECAR, 0u);
    EXPECT_EQ(fi->npositions_known, 2u);
    ZBcloseFile(fi, 1);
}

TEST_F(Open, SidecarNameUsesTheStemBeforeTheFirstDot) {
    // The directory has a dot in its name, so searching the whole path for the first dot would
    // look for "dir.idx" and not for a file inside it.
    const std::string sub = dir_ + "/dir.x";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const std::string p = write("dir.x/a.b.c.sdf", "TLINE\nb\n");
    write("dir.x/a.idx", "0\n6\n");
    write("dir.x/a.b.idx", "0\n");
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    // The number of entries tells which sidecar was loaded: a.idx has two, a.b.idx only one.
    EXPECT_EQ(fi->npositions_known, 2u);
    ZBcloseFile(fi, 1);
}

TEST_F(Open, MappingLimits) {
    // Six bytes of first line, 19999993 of "x" and a line feed make exactly 20000000, the limit,
    // which is still mapped. The second file is one byte longer and is not.
    const std::string at = write("at.tln", "TLINE\n" + std::string(20000000 - 7, 'x') + "\n");
    const std::string over = write("over.tln", "TLINE\n" + std::string(20000001 - 7, 'x') + "\n");
    zkit_fileinfo *fi = ZBopenFile(at.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->startlength, 20000000);
    EXPECT_NE(fi->mapaddr, nullptr);
    EXPECT_EQ(fi->maplen, 20000000u);
    int len = 0;
    EXPECT_STREQ(ZBgetFileLine(&len, fi), "TLINE\n");
    EXPECT_EQ(ZBgetFileLine(&len, fi) != nullptr, true);
    // The whole file without the six bytes of the first line; the line feed at the end is counted.
    EXPECT_EQ(len, 20000000 - 6);
    ZBcloseFile(fi, 1);
    fi = ZBopenFile(over.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->mapaddr, nullptr);
    EXPECT_EQ(lines(fi).size(), 2u);
    ZBcloseFile(fi, 1);
    // Files on a non-local file system are read through the stream.
    fi = ZBopenFile(at.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    // The mapping made by the open is given up first, so that the results of ZBmapFile below
    // depend on the flag alone. The same file is refused with FI_REMOTEFS set and mapped without
    // it.
    ZBunmapFile(fi, 1);
    fi->flags |= FI_REMOTEFS;
    EXPECT_EQ(ZBmapFile(fi, fi->startlength), 0);
    fi->flags &= ~FI_REMOTEFS;
    EXPECT_EQ(ZBmapFile(fi, fi->startlength), 1);
    ZBcloseFile(fi, 1);
}

TEST_F(Open, SharedMappingAttachesOnlySoundSegments) {
    const std::string p = write("shm.tln", "TLINE\nshared\n");
    // Used further down to create a segment under this key before the library looks for one.
    const key_t key = ftok(p.c_str(), 327);
    ASSERT_NE(key, -1);
    zkit_fileinfo *a = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    zkit_fileinfo *b = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (zkit_fileinfo *fi : {a, b}) {
        // The open has already mapped the file in the ordinary way. Only after undoing that and
        // setting the two bits does ZBmapFile try a shared segment.
        ZBunmapFile(fi, 1);
        fi->readhint.rflags |= 0x40 | 0x100;
        ASSERT_EQ(ZBmapFile(fi, fi->startlength), 1);
    }
    // Shared memory may be turned off in the environment. The mapping then still succeeds without
    // FI_SHM, and there is nothing to compare. Both records are closed before the test is skipped.
    if (!(a->flags & FI_SHM)) {
        ZBcloseFile(a, 1);
        ZBcloseFile(b, 1);
        GTEST_SKIP() << "no shared memory segments here";
    }
    EXPECT_NE(b->flags & FI_SHM, 0u);
    EXPECT_EQ(a->shmid, b->shmid);
    const int id = a->shmid;
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    int len = 0;
    ZBgetFileLine(&len, b);
    // Read through the second record, which attached to the segment filled for the first, so this
    // shows that the shared content is complete.
    EXPECT_STREQ(ZBgetFileLine(&len, b), "shared\n");
    ZBcloseFile(b, 1);
    ZBcloseFile(a, 1);
    EXPECT_NE(shmctl(id, IPC_STAT, &ds), 0);  // removed by its owner

    // A segment without the completion mark is not attached.
    const int bad = shmget(key, 14 + 64, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(bad, 0);
    zkit_fileinfo *c = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(c, nullptr);
    ZBunmapFile(c, 1);
    c->readhint.rflags |= 0x40;
    // Still succeeds: the file is mapped without the shared segment, as the flag in the next line
    // shows.
    EXPECT_EQ(ZBmapFile(c, c->startlength), 1);
    EXPECT_EQ(c->flags & FI_SHM, 0u);
    ZBcloseFile(c, 1);
    shmctl(bad, IPC_RMID, nullptr);
}

TEST_F(Open, IndexInformation) {
    struct Case {
        const char *text;
        int error;
    } cases[] = {{"", 6}, {"# only a comment\n\n", 6}, {"abc\n", 5}, {"3\n", 5}, {"0 data.sdf\n", 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = write("i.idx", c.text);
        FILE *f = std::fopen(p.c_str(), "r");
        // Error 6 stands for a list without entries and 5 for a first entry without a number or
        // without a file name. The 0 is refused with 7 because record numbers start at 1.
        EXPECT_EQ(ZBreadIndexInfo(nullptr, f, nullptr, p.c_str()), nullptr);
        EXPECT_EQ(last_error(), c.error);
        std::fclose(f);
    }
    std::string text = "# index\n2 data.sdf\n";
    for (int i = 3; i < 200; i++) text += std::to_string(i) + "\n";
    text += "junk\n";
    const std::string p = write("j.idx", text);
    FILE *f = std::fopen(p.c_str(), "r");
    FileIndex *fx = ZBreadIndexInfo(nullptr, f, nullptr, p.c_str());
    std::fclose(f);
    ASSERT_NE(fx, nullptr);
    // The first entry gives 2 and the loop adds 3 to 199, together 198, the last at index 197. The
    // line "junk" at the end stops the list without an error, while a first line like that would
    // make the call fail.
    EXPECT_EQ(fx->nreadidx, 198);
    EXPECT_EQ(fx->recnos[0], 2u);
    EXPECT_EQ(fx->recnos[197], 199u);
    EXPECT_STREQ(fx->reffile, "data.sdf");
    EXPECT_STREQ(fx->idxfile, p.c_str());
    EXPECT_EQ(ZBfreeIndexInfo(fx), nullptr);
}

TEST_F(Open, RegisterGrowsAndRecordsPositions) {
    const std::string p = write("reg.tln", "TLINE\nb\nc\n");
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    int len = 0;
    // Reading "TLINE\n" moves the file to byte 6. With the record counter at 2, registering stores
    // that position as the second entry, index 1.
    ZBgetFileLine(&len, fi);
    fi->status.rc = 2;
    EXPECT_EQ(ZBregisterFile(fi, nullptr), 1);
    EXPECT_EQ(fi->npositions_known, 2u);
    EXPECT_EQ(fi->positions[1].pos, 6);
    EXPECT_EQ(ZBgrowFileRegister(fi, 1000, nullptr), 1);
    EXPECT_GE(fi->npositions_alloc, 1000u);
    // The entries added by growing have to be zeroed, as the code using them relies on their
    // content.
    EXPECT_EQ(fi->positions[999].pos, 0);
    // Allocated with the library's own function, because ZBclearVFilePosition takes the memory
    // over. That call drops only the attached bytes and keeps the position; ZBinitFilePosition
    // afterwards resets the position too.
    fi->positions[1].vbytes = static_cast<char *>(ZBmalloc(4));
    fi->positions[1].vlen = 4;
    EXPECT_EQ(ZBclearVFilePosition(fi, 1), 1);
    EXPECT_EQ(fi->positions[1].vbytes, nullptr);
    EXPECT_EQ(fi->positions[1].pos, 6);
    ZBinitFilePosition(fi, 1);
    EXPECT_EQ(fi->positions[1].pos, 0);
    EXPECT_EQ(ZBclearVFilePosition(fi, 5000), 0);
    ZBfreeFilePositions(fi);
    EXPECT_EQ(fi->npositions_alloc, 0u);
    // After the positions are freed there is no array to store into, so registering has to report
    // 0 and not write.
    EXPECT_EQ(ZBregisterFile(fi, nullptr), 0);
    ZBcloseFile(fi, 1);
}

}  // namespace

namespace {

std::string ens_name(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // Makes the property valid first and finds its slot; only then may pval be read. A failure, a
    // negative slot and a null string all give an empty name, which matches neither "m0" nor "m1".
    if (!ZBneedValid(ZBPROP("E_NAME"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac) ||
        pac.slot < 0)
        return "";
    const char *s = reinterpret_cast<zkit_chemobj *>(ens)->pval[pac.slot].S.s;
    return s ? s : "";
}

// The first line a module's initialisation reads and gives back starts the
// first record, whatever ends the lines of the file.
TEST_F(Open, FirstRecordStartsWhereTheGivenBackLineDid) {
    // The start in the third case is 7: "# c\r\n" has five bytes and the empty line two. Counting
    // a line end as one byte would give 5. The atoms include hydrogens: "CC" is C2H6 with 8 and
    // "C" is CH4 with 5.
    struct Case {
        const char *what;
        std::string bytes;
        int64_t start;
        uint32_t atoms;  // of the first record, with its hydrogens
    } cases[] = {
        {"lf", "CC m0\nCCC m1\n", 0, 8},
        {"cr lf", "CC m0\r\nCCC m1\r\n", 0, 8},
        {"cr lf after a comment", "# c\r\n\r\nCC m0\r\nCCC m1\r\n", 7, 8},
        {"cr lf, then lf", "C m0\r\nCCC m1\n", 0, 5},
        {"lone cr", "CC m0\rCCC m1\r", 0, 8},
        {"no line end", "CC m0", 0, 8},
    };
    for (bool mapped : {true, false}) {
        globcontrol.maxmmapsize = mapped ? 20000000 : 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mapped ? " mapped" : " stream"));
            const std::string p = write("first.smi", c.bytes);
            zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
            ASSERT_NE(fi, nullptr) << last_text();
            EXPECT_EQ(fi->mapaddr != nullptr, mapped);
            ASSERT_GE(fi->npositions_known, 1u);
            EXPECT_EQ(fi->positions[0].pos, c.start);
            // The case without a line end holds just one structure, so the second read has to be
            // left out for it.
            const bool single = std::string(c.bytes).find("m1") == std::string::npos;
            // The first pass reads on from where the open left the file, with the line given back
            // by the module. The second goes to record 1 through the stored position, so a wrong
            // start shows up here even if the first pass was right.
            for (int pass = 0; pass < 2; pass++) {
                zkit_ens *ens = nullptr;
                ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1) << last_text();
                EXPECT_EQ(ens_name(ens), "m0");
                EXPECT_EQ(ens->a.n, c.atoms);
                if (!single) {
                    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1) << last_text();
                    EXPECT_EQ(ens_name(ens), "m1");
                    // "CCC" is C3H8, eleven atoms with the hydrogens.
                    EXPECT_EQ(ens->a.n, 11u);
                }
                ZBdestroyEns(ens, nullptr);
                ASSERT_EQ(ZBpositionFile(fi, 1, nullptr), 1) << last_text();
            }
            ZBcloseFile(fi, 1);
        }
    }
}

}  // namespace
