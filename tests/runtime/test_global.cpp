// Settings record defaults, setters and the process services beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/zkit_global_int.h"
#include "zb_child.h"
#include "zorbek.h"

// The table copies the values out of globcontrol when it is built, so the test holds only while
// nothing in the process has started the toolkit or left a setting changed. The expected value of
// 0 for initialized checks that same condition.
TEST(GlobalDefaults, SettingsHoldTheirDefaultsBeforeStartUp) {
    struct Case {
        const char *name;
        long value, expected;
    } cases[] = {
        {"plookuplimit", globcontrol.plookuplimit, 512},
        {"valuebuflen", globcontrol.valuebuflen, 200000},
        {"connbondtypes", globcontrol.connbondtypes, 0xc1a},
        {"stablebondtypes", globcontrol.stablebondtypes, 0xd9a},
        {"netaccess", globcontrol.netaccess, 0},
        {"connectretries", globcontrol.connectretries, 5},
        {"badnamecache", globcontrol.badnamecache, 1},
        {"objectloadpolicy", globcontrol.objectloadpolicy, 2},
        {"stereohmode", globcontrol.stereohmode, 1},
        {"online", globcontrol.online, 1},
        {"threading", globcontrol.threading, 1},
        {"ncpus", globcontrol.ncpus, 1},
        {"proptimeouts", globcontrol.proptimeouts, 1},
        {"sigguards", globcontrol.sigguards, 1},
        {"defaultswapthreshold", globcontrol.defaultswapthreshold, 10000},
        {"cachelifetime", globcontrol.cachelifetime, 86400},
        {"swapmode", globcontrol.swapmode, 1},
        {"cpulimit", globcontrol.cpulimit, -1},
        {"datalimit", globcontrol.datalimit, -1},
        {"ntclthreads", globcontrol.ntclthreads, 1},
        {"removebuildpath", globcontrol.removebuildpath, 0},
        {"apptype", globcontrol.apptype, 0},
        {"initialized", globcontrol.initialized, 0},
        {"tracemask", (long)globcontrol.tracemask, 0},
    };
    // EXPECT keeps the loop going after a mismatch, so one run lists every wrong default, each
    // under its name.
    for (const Case &c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_STREQ(globcontrol.initscripts, "zorbek.tcl:alias.tcl");
    EXPECT_STREQ(globcontrol.localdomain, ".local");
    EXPECT_STREQ(globcontrol.currency_default, "EUR");
    EXPECT_STREQ(globcontrol.basedir, ".");
    EXPECT_EQ(globcontrol.datapath, nullptr);
    EXPECT_STREQ(globcontrol.screenprops[0], "E_SCREEN");
    EXPECT_STREQ(globcontrol.screenprops[1], "E_SCREEN");
    EXPECT_STREQ(globcontrol.screenprops[2], "E_NO_HYDROGEN_SCREEN");
    EXPECT_STREQ(globcontrol.screenprops[3], "X_SCREEN");
    // The list of screen properties ends with a null pointer, here after four names, so a loop
    // over it can stop without a count.
    EXPECT_EQ(globcontrol.screenprops[4], nullptr);
    EXPECT_TRUE(globcontrol.propautoloadhook == ZBautoloadProperty);
    EXPECT_TRUE(globcontrol.filterautoloadhook == ZBautoloadFilter);
}

// A recursive mutex lets the thread that owns it lock it again. The second attempt uses trylock
// because on a plain mutex it returns an error, whereas a second lock could hang the test.
TEST(GlobalDefaults, GlobalMutexIsRecursiveBeforeStartUp) {
    ASSERT_EQ(pthread_mutex_lock(&globcontrol.globalmutex), 0);
    EXPECT_EQ(pthread_mutex_trylock(&globcontrol.globalmutex), 0);
    pthread_mutex_unlock(&globcontrol.globalmutex);
    // Each successful lock needs its own unlock. After one unlock the mutex would still be held by
    // this thread.
    pthread_mutex_unlock(&globcontrol.globalmutex);
}

// Entries are compared by address: pathvars must point at the members of globcontrol themselves,
// so that a change made through the array shows in the record. Code that relies on a position in
// the array depends on this order.
TEST(PathVars, TwentyOneListsInTheirFixedOrder) {
    PathVar *const expected[] = {
        &globcontrol.scriptpackagepath, &globcontrol.proppath,
        &globcontrol.filterpath,        &globcontrol.objectpath,
        &globcontrol.sourcepath,        &globcontrol.execpath,
        &globcontrol.testdatapath,      &globcontrol.auxdatapath,
        &globcontrol.typexpath,         &globcontrol.cmdxpath,
        &globcontrol.filexpath,         &globcontrol.tablexpath,
        &globcontrol.scriptpath,        &globcontrol.sqlpath,
        &globcontrol.stationpath,       &globcontrol.keyxpath,
        &globcontrol.repxpath,          &globcontrol.dbxpath,
        &globcontrol.librarypath,       &globcontrol.fontpath,
        &globcontrol.trustedobjectpath};
    for (int i = 0; i < 21; i++) {
        EXPECT_EQ(pathvars[i], expected[i]) << i;
        EXPECT_NE(pathvars[i]->spec, nullptr) << i;
        // Before start-up a list has its text in spec but no directories in dirs yet.
        EXPECT_EQ(pathvars[i]->dirs, nullptr) << i;
    }
    // The null after the last list, at index 21, ends the array. A list added to it must move this
    // terminator and the loop bound above.
    EXPECT_EQ(pathvars[21], nullptr);
    EXPECT_STREQ(globcontrol.fontpath.spec, "~/.zbcache\t.\t$DATADIR/fonts");
    EXPECT_STREQ(globcontrol.filterpath.spec,
                 "~/.zbcache\t.\t$DATADIR/localfilters\t$DATADIR/filters\t$ZORBEKHOME/FILTERS");
    // Just the first 32 characters are compared, up to the dot for the current directory, so later
    // entries can change without failing here.
    EXPECT_EQ(std::strncmp(globcontrol.proppath.spec, "~/.zbcache\t$ZORBEK_PROPERTYDIR\t.\t", 32), 0);
}

TEST(PathVars, ModuleListsHaveNoCurrentDirectoryEntry) {
    const PathVar *modules[] = {&globcontrol.objectpath, &globcontrol.typexpath,
                                &globcontrol.cmdxpath,   &globcontrol.filexpath,
                                &globcontrol.tablexpath, &globcontrol.keyxpath,
                                &globcontrol.repxpath,   &globcontrol.dbxpath};
    for (const PathVar *pv : modules) {
        // Tabs around the text give the first and last entries a separator on both sides. With the
        // spec ".\tlib" the search text becomes "\t.\tlib\t" and the dot is found at position 0;
        // without the added tab it would be missed.
        std::string spec = std::string("\t") + pv->spec + "\t";
        EXPECT_EQ(spec.find("\t.\t"), std::string::npos) << pv->spec;
        // This also rules out entries below the current directory, such as "./modules". An entry
        // like "~/.zbcache" does not match, since its tab is followed by a tilde.
        EXPECT_EQ(spec.find("\t./"), std::string::npos) << pv->spec;
    }
    // The two entries are searched for as one piece, so the directory from the environment must
    // come directly before the local modules.
    EXPECT_NE(std::strstr(globcontrol.typexpath.spec, "$ZORBEK_TYPEXDIR\t$DATADIR/localmodules"),
              nullptr);
    EXPECT_NE(std::strstr(globcontrol.repxpath.spec, "$ZORBEK_REPXDIR"), nullptr);
}

TEST(Setters, StoreUnderTheGlobalMutex) {
    // The mask keeps the low 32 bits of its argument: 0xffffffff00000004 is stored as 0x4.
    ZBsetTrace(0xffffffff00000004ull);
    EXPECT_EQ(globcontrol.tracemask, 0x4u);
    // All tests in this program share one globcontrol, so tracing is switched off again before the
    // next test runs.
    ZBsetTrace(0);
    EXPECT_EQ(globcontrol.tracemask, 0u);
    ZBsetWedgeInterpretation(3);
    EXPECT_EQ(globcontrol.wedgemode, 3);
    ZBsetWedgeInterpretation(0);
    ZBmakeStereoHydrogenExplicit(0);
    EXPECT_EQ(globcontrol.stereohmode, 0);
    // Puts back 1, the default that the first test expects, so the tests do not depend on their
    // order.
    ZBmakeStereoHydrogenExplicit(1);
}

TEST(Putenv, ExactFitIsTakenOneMoreIsRefusedAndTheBufferStays) {
    // Every text takes its length and a terminator of the buffer.
    ASSERT_EQ(ZBputenv(NULL), 0);
    // The text has 7 characters and takes 8 bytes with its terminator, which is where the 8 in
    // room comes from.
    ASSERT_EQ(ZBputenv("ZBT_A=1"), 0);
    EXPECT_STREQ(getenv("ZBT_A"), "1");
    const size_t room = ZB_ENVBUFSIZE - 8;
    // exactly the remaining space minus one (room for the terminator)
    std::string fit = "ZBT_B=" + std::string(room - 1 - 6, 'x');
    EXPECT_EQ(ZBputenv(fit.c_str()), 0);
    // The value is the whole text of room - 1 characters less the 6 of "ZBT_B=", which gives room
    // - 7.
    EXPECT_EQ(std::strlen(getenv("ZBT_B")), room - 7);
    EXPECT_EQ(ZBputenv("Z"), -1);  // the buffer is full
    ASSERT_EQ(ZBputenv(NULL), 0);
    ASSERT_EQ(ZBputenv("ZBT_A=1"), 0);
    // This text has room characters, one more than fit, and with its terminator would need room +
    // 1 bytes.
    std::string over = "ZBT_C=" + std::string(room - 6, 'x');
    EXPECT_EQ(ZBputenv(over.c_str()), -1);
    EXPECT_EQ(getenv("ZBT_C"), nullptr);
    // The text needs every byte left after "ZBT_A=1", so this succeeds only if the refused call
    // did not move the fill position.
    EXPECT_EQ(ZBputenv(fit.c_str()), 0);  // the refusal took nothing
    // Empties the buffer so that later tests start with its full size.
    ASSERT_EQ(ZBputenv(NULL), 0);
}

TEST(Putenv, EmptyingTheBufferLeavesTheEnvironmentIntact) {
    ASSERT_EQ(ZBputenv(NULL), 0);
    ASSERT_EQ(ZBputenv("ZBT_KEEP=first"), 0);
    ASSERT_EQ(ZBputenv(NULL), 0);
    // This text is longer than the first one and overwrites its bytes. ZBT_KEEP can still read
    // "first" only if the environment no longer points into the buffer by then.
    ASSERT_EQ(ZBputenv("ZBT_OTHER=second"), 0);  // reuses the same buffer bytes
    EXPECT_STREQ(getenv("ZBT_KEEP"), "first");
    EXPECT_STREQ(getenv("ZBT_OTHER"), "second");
    // A text without a name before the equals sign is refused, and so is an empty text.
    EXPECT_EQ(ZBputenv("=nameless"), -1);
    EXPECT_EQ(ZBputenv(""), -1);
    EXPECT_EQ(ZBputenv("ZBT_KEEP"), 0);  // a bare name removes the variable
    EXPECT_EQ(getenv("ZBT_KEEP"), nullptr);
    // the refused texts took nothing: what was left still fits
    const size_t room = ZB_ENVBUFSIZE - std::strlen("ZBT_OTHER=second") - 1 - std::strlen("ZBT_KEEP") - 1;
    std::string fit = "ZBT_D=" + std::string(room - 1 - 6, 'x');
    EXPECT_EQ(ZBputenv(fit.c_str()), 0);
    ASSERT_EQ(ZBputenv(NULL), 0);
}

namespace {
// prefix, three or more digits, six unique characters, then the ending
bool tmp_name_form(const std::string &name, const std::string &prefix,
                   const std::string &ending) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    // Three digits and six unique characters make the 9. With prefix "/tmp/" and ending ".gz" the
    // shortest accepted name has 5 + 9 + 3 = 17 characters. The test comes before the subtractions
    // below, which are unsigned and would wrap on a shorter name.
    if (name.size() < prefix.size() + 9 + ending.size()) return false;
    if (name.compare(name.size() - ending.size(), ending.size(), ending) != 0) return false;
    std::string mid = name.substr(prefix.size(), name.size() - prefix.size() - ending.size());
    // The last six characters are the unique part and everything before them must be digits. For
    // the middle "4711a8Kx2Q" that gives 10 - 6 = 4 digits.
    size_t digits = mid.size() - 6;
    if (digits < 3) return false;
    for (size_t i = 0; i < digits; i++)
        if (!isdigit((unsigned char)mid[i])) return false;
    // The unique part may itself contain digits, so it is found by its position and not by the
    // first letter. The cast in the test is needed because isalnum is undefined for negative char
    // values.
    for (size_t i = digits; i < mid.size(); i++)
        if (!isalnum((unsigned char)mid[i])) return false;
    return true;
}
}  // namespace

TEST(TmpFileName, NamesAreUniqueCreatedPrivateAndSuffixed) {
    char *a = ZBtmpFileName(NULL, "gz", "/tmp");
    char *b = ZBtmpFileName(NULL, ".gz", "/tmp");
    // The directory ends in a slash here and has none above. The form check expects a single slash
    // in both cases.
    char *c = ZBtmpFileName("zorbek", NULL, "/tmp/");
    // Must stop the test on a null result, because the form checks build a std::string from these
    // pointers.
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(tmp_name_form(a, "/tmp/", ".gz")) << a;
    EXPECT_TRUE(tmp_name_form(b, "/tmp/", ".gz")) << b;  // no second dot
    EXPECT_TRUE(tmp_name_form(c, "/tmp/zorbek", "")) << c;
    EXPECT_STRNE(a, b);
    for (char *n : {a, b, c}) {
        struct stat st;
        // Unlike stat, lstat does not follow a symbolic link, so a link at this name would fail
        // the regular file check below.
        ASSERT_EQ(lstat(n, &st), 0) << n;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        // The call leaves two things to its caller: the created file, which has to be unlinked,
        // and the name, which has to go back through ZBfree.
        unlink(n);
        ZBfree(n);
    }
    EXPECT_EQ(ZBtmpFileName(NULL, NULL, "/nonexistent-dir-zb"), nullptr);
}

TEST(ProcessServices, AddressTextsUserNameAndLogs) {
    unsigned char addr[4] = {192, 168, 1, 20};
    // With no buffer given, the call allocates the text and the caller frees it. The address bytes
    // are printed in memory order, 192 first.
    char *s = ZBgetIPAddressString(NULL, 0, addr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "192.168.1.20");
    ZBfree(s);
    char small[8];
    ZBgetIPAddressString(small, sizeof small, addr);
    EXPECT_STREQ(small, "192.168");
    const char *u = ZBgetUsername();
    ASSERT_NE(u, nullptr);
    EXPECT_GT(std::strlen(u), 0u);
    // Compares pointers, not texts: the second call returns the same string, so a caller must not
    // free it.
    EXPECT_EQ(ZBgetUsername(), u);  // fetched once
    FILE *log = ZBopenLogfile(NULL);
    EXPECT_EQ(log, stderr);
    // Closing the log has to spare the stream when it is standard error. The fcntl call below
    // returns -1 if descriptor 2 has been closed.
    ZBcloseLogfile(log);
    EXPECT_NE(fcntl(2, F_GETFD), -1);  // standard error still open
    EXPECT_GE(fprintf(stderr, "%s", ""), 0);
}

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <thread>

TEST(UnixSocket, ServesPrivatelyAndNeverUnlinksOtherFiles) {
    char dir[] = "/tmp/zbsockXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/s";
    FILE *served = NULL;
    // The serving side runs in its own thread because the client has to be opened while this call
    // is still in progress. The main thread reads served after join, so the variable needs no
    // lock.
    std::thread server([&] { served = ZBopenUnixSocket(path.c_str(), "r", NULL); });
    FILE *client = NULL;
    for (int i = 0; i < 2000 && !client; i++) {  // generous on a loaded machine
        struct stat st;
        // The path can exist before the server accepts connections, so a failed open is not an
        // error yet and is tried again. With 2000 rounds of 5 ms the loop waits for about 10
        // seconds.
        if (stat(path.c_str(), &st) == 0) client = ZBopenUnixSocket(path.c_str(), "w", NULL);
        if (!client) usleep(5000);
    }
    ASSERT_NE(client, nullptr);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fputs("hello\n", client);
    // Closing flushes the line to the socket, so the data is waiting there when the served stream
    // is read after the join.
    fclose(client);
    server.join();
    ASSERT_NE(served, nullptr);
    char line[16] = "";
    EXPECT_NE(fgets(line, sizeof line, served), nullptr);
    EXPECT_STREQ(line, "hello\n");
    fclose(served);
    // The socket's name has to go first: a socket cannot be opened with fopen, so the plain file
    // below could not be created over it.
    unlink(path.c_str());

    // a plain file at the path is left alone: binding fails with error 493
    FILE *f = fopen(path.c_str(), "w");
    fputs("data", f);
    fclose(f);
    EXPECT_EQ(ZBopenUnixSocket(path.c_str(), "r", NULL), nullptr);
    EXPECT_EQ(ZBgetLastError(1, NULL, 0), 493);
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    // The 4 bytes of "data" are still there, so the failed bind neither removed nor truncated the
    // file.
    EXPECT_EQ(st.st_size, 4);
    unlink(path.c_str());
    // With nothing at the path, opening for writing fails with 492, so a caller can tell a failed
    // connection from a failed bind.
    EXPECT_EQ(ZBopenUnixSocket(path.c_str(), "w", NULL), nullptr);
    EXPECT_EQ(ZBgetLastError(1, NULL, 0), 492);
    // rmdir works on an empty directory only, so the unlink above has to come first.
    rmdir(dir);
}

// A peer that hangs up makes writes to a socket stream fail; the writing
// process, whose SIGPIPE stays at its default action, lives on.
TEST(UnixSocket, PeerHangingUpFailsTheWriteNotTheProcess) {
    // The peer hangs up once before it has read anything and once after it has taken 100 bytes, so
    // both a fresh and a used stream are covered.
    for (const size_t taken : {size_t(0), size_t(100)}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A disposition of "ignored" is inherited through fork and would hide the signal, so
            // the default, which ends the process, is set explicitly.
            signal(SIGPIPE, SIG_DFL);
            char dir[] = "/tmp/zbsockXXXXXX";
            if (!mkdtemp(dir)) _exit(2);
            const std::string path = std::string(dir) + "/s";
            struct sockaddr_un sa;
            std::memset(&sa, 0, sizeof sa);
            sa.sun_family = AF_UNIX;
            std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
            const int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
            // The socket listens before the client opens. The connection can then wait in the
            // queue until accept, which lets one thread play both sides.
            if (lfd < 0 || bind(lfd, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(lfd, 1) != 0) _exit(3);
            FILE *client = ZBopenUnixSocket(path.c_str(), "w", NULL);
            const int conn = accept(lfd, NULL, NULL);
            if (!client || conn < 0) _exit(4);
            char buf[100];
            size_t got = 0;
            if (taken) {
                fputs(std::string(taken, 'x').c_str(), client);
                if (fflush(client) != 0) _exit(5);
                // A read from a stream socket may return fewer bytes than asked for, so the loop
                // continues until all of them have arrived.
                while (got < taken) {
                    const ssize_t n = read(conn, buf, taken - got);
                    if (n <= 0) _exit(6);
                    got += static_cast<size_t>(n);
                }
            }
            close(conn);
            int code = 0;
            const std::string line(1000, 'y');
            int flushed = 0;
            // Each line is flushed at once, so a failure shows in flushed in the same round, and
            // the loop ends at the first one. The bound stops the test from running forever if no
            // write fails.
            for (int i = 0; i < 100000 && flushed == 0; i++) {
                fputs(line.c_str(), client);
                flushed = fflush(client);
            }
            if (flushed == 0 || !ferror(client)) code |= 8;
            // errno still belongs to the failed flush here. It has to be read before fclose, which
            // may change it.
            if (errno != EPIPE && errno != ECONNRESET) code |= 16;
            fclose(client);
            close(lfd);
            unlink(path.c_str());
            rmdir(dir);
            // _exit skips the exit handlers and stream buffers that the child inherited from the
            // test program. Codes 2 to 6 mean that the preparation failed; 8 and 16 are bits, so
            // 24 reports both faults.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "after " << taken << " bytes";
    }
}

// The toolkit's writes to a stream it did not make, a pipe whose reader has
// gone (the caller's stream under each buffering, a file copied or encoded
// to it, the trace stream, an error function's stream, the standard error): each fails (a failed
// return or the stream in error) and never ends the writing process, whose
// SIGPIPE keeps its default action; its signal mask and pending signals are
// as they were (a SIGPIPE it holds blocked and pending itself stays so).
TEST(CallersStreams, APipeWithoutReaderFailsTheWriteNotTheProcess) {
    // The text has to be longer than the stream's buffer, so that a fully buffered stream writes
    // to the pipe during the call.
    const std::string longtext(10000, 'x');
    const struct Case {
        const char *name;
        int buffering;  // _IONBF, _IOLBF or _IOFBF
        // The lambdas below capture nothing and so convert to this plain function pointer. That is
        // why the long text is handed in as an argument.
        bool (*write)(FILE *fp, const std::string &longtext);  // true: reported a failure
    } cases[] = {
        {"fputc unbuffered", _IONBF, [](FILE *fp, const std::string &) { return ZBfputc('x', fp) == EOF; }},
        {"fputs line-buffered", _IOLBF, [](FILE *fp, const std::string &) { return ZBfputs("x\n", fp) == EOF; }},
        {"fputs long", _IOFBF,
         [](FILE *fp, const std::string &t) { return ZBfputs(t.c_str(), fp) == EOF || std::ferror(fp); }},
        {"fprintf short", _IONBF, [](FILE *fp, const std::string &) { return ZBfprintf(fp, "%d\n", 42) < 0; }},
        {"fprintf long", _IOFBF,
         [](FILE *fp, const std::string &t) { return ZBfprintf(fp, "%s\n", t.c_str()) < 0 || std::ferror(fp); }},
        {"print chars", _IOFBF,
         [](FILE *fp, const std::string &) { return ZBprintChars(fp, 10000, '-') == 0 || std::ferror(fp); }},
        {"copy of a file", _IOFBF,
         [](FILE *fp, const std::string &t) {
             FILE *in = std::tmpfile();
             // The seek back to the start is needed because the copy reads from the current
             // position, which is at the end after writing. A failed preparation returns false and
             // so counts as a failed case.
             if (!in || std::fputs(t.c_str(), in) < 0 || std::fseek(in, 0, SEEK_SET) != 0) return false;
             const int copied = ZBcopyFile(in, fp, 0, nullptr);
             std::fclose(in);
             return copied == 0 || std::ferror(fp);
         }},
        {"uuencoded file", _IOFBF,
         [](FILE *fp, const std::string &t) {
             FILE *in = std::tmpfile();
             if (!in || std::fputs(t.c_str(), in) < 0 || std::fseek(in, 0, SEEK_SET) != 0) return false;
             // This case accepts only the return value 0, so the encoder itself has to report the
             // failed write.
             const int encoded = ZBuuencodeFP(in, fp, nullptr);
             std::fclose(in);
             return encoded == 0;
         }},
        {"trace line", _IOFBF,
         [](FILE *fp, const std::string &) {
             FILE *was = globcontrol.tracefp;
             globcontrol.tracefp = fp;
             ZBsetTrace(1);
             ZBtrace(1, 0, "a trace line %d", 1);
             ZBsetTrace(0);
             globcontrol.tracefp = was;
             // The line is far shorter than a full buffer, so the error shows here only if the
             // trace has pushed it out to the pipe.
             return std::ferror(fp) != 0;
         }},
        {"error function", _IOFBF,
         [](FILE *fp, const std::string &) {
             ErrorFuncP ef = ZBfileErrorFunction(fp);
             ZBerror(ef, 39, 1L, 1L);
             ZBfreeErrorFunction(ef);
             ZBresetError(-1);
             // The stream is examined after the error function is gone, so freeing that function
             // must not close the caller's stream.
             return std::ferror(fp) != 0;
         }},
        {"last error to standard error", _IOFBF,
         [](FILE *fp, const std::string &) {
             // Puts the broken pipe in place of standard error. This happens in the forked child,
             // so the test program keeps its own descriptor 2.
             if (dup2(fileno(fp), 2) != 2) return false;
             ZBerror(nullptr, 39, 1L, 1L);
             ZBprintLastError();
             ZBresetError(-1);
             return std::ferror(stderr) != 0;
         }},
    };
    for (const Case &c : cases)
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? " held" : ""));
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                child_sigpipe(held);
                int p[2];
                if (pipe(p) != 0) _exit(1);
                // Closes the only reading end, so a write to the pipe fails with EPIPE and raises
                // SIGPIPE. The pipe is made after the fork, so the parent holds no copy that would
                // keep it readable.
                close(p[0]);
                FILE *fp = fdopen(p[1], "w");
                // setvbuf has to come before any other operation on the stream.
                if (!fp || setvbuf(fp, nullptr, c.buffering, 0) != 0) _exit(1);
                int code = 0;
                if (!c.write(fp, longtext)) code |= 4;
                // Adds 8 or 16 for a changed signal state to the 4 for an unreported failure, so
                // the exit code can show several faults at once.
                code |= sigpipe_changes(held, 8, 16);
                _exit(code);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            // The exit status has a meaning only for a child that ended by itself, not for one
            // ended by a signal.
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
        }
}
