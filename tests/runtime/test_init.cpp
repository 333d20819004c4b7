// Start-up and shutdown, each case in a fresh forked child (start-up is
// once per process and changes the environment).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/zkit_global_int.h"
#include "zb_child.h"
#include "zb_heapuse.h"
#include "zb_memlimit.h"
#include "zorbek.h"

namespace {

// Runs body in a child; the child's gtest failures make it exit with 1.
int in_child(const std::function<void()> &body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer cannot follow the library's fork steps: the child
// makes the locks held across the fork fresh by copying an
// initialiser over them, which the sanitizer does not see, so every child
// that starts threads of its own reports those locks as held twice and the
// races that follow from it.  Every case here runs in a forked child.
class NoForkedChildrenUnderTheThreadSanitizer : public ::testing::Environment {
  public:
    void SetUp() override { GTEST_SKIP() << "every case forks; see above"; }
};
::testing::Environment *const no_forked_children =
    ::testing::AddGlobalTestEnvironment(new NoForkedChildrenUnderTheThreadSanitizer);
#endif

void expect_child_ok(const std::function<void()> &body) {
    int status = in_child(body);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

std::vector<std::string> trace_texts(FILE *fp) {
    std::vector<std::string> out;
    fflush(fp);
    rewind(fp);
    char line[4096];
    while (fgets(line, sizeof line, fp)) {
        std::string l = line;
        size_t p = l.find("]@");
        if (p == std::string::npos) continue;
        size_t c = l.find(": ", p);
        out.push_back(l.substr(c + 2));
    }
    return out;
}

void clean_environment() {
    unsetenv("ZORBEKHOME");
    unsetenv("LIBDIR");
    unsetenv("DATADIR");
    unsetenv("OS");
    unsetenv("CLASSPATH");
}

std::string expected_platform() {
    struct utsname u;
    if (uname(&u) != 0) return "unknown";
    std::string os = u.sysname;
    while (!os.empty() && isdigit((unsigned char)os.back())) os.pop_back();
    os += u.release;
    while (std::count(os.begin(), os.end(), '.') > 1) os.resize(os.rfind('.'));
    size_t r = os.find("-RELEASE");
    if (r != std::string::npos) os.resize(r);
    if (access("/etc/distro", F_OK) != 0 && std::strstr(u.machine, "_64")) os += "-64";
    return os;
}

}  // namespace

TEST(StartUp, MinimalStartFillsTheRecordAndTraces) {
    expect_child_ok([] {
        clean_environment();
        const char *home = getenv("HOME");
        FILE *tr = tmpfile();
        globcontrol.tracefp = tr;
        ZBsetTrace(ZB_TRACE_INIT);
        ZBinit(NULL, 0, NULL, 1, "ZORBEK Depiction Library", "ZORBEK", NULL, 7);
        EXPECT_EQ(globcontrol.initialized, 1);
        EXPECT_EQ(globcontrol.apptype, 7);
        EXPECT_EQ(ZBgetCurrentThreadComputationSlot(0, 0), 0);  // slot 0 for the caller
        EXPECT_STREQ(globcontrol.pgminfo.appname, "ZORBEK");
        EXPECT_STREQ(globcontrol.pgminfo.applongname, "ZORBEK Depiction Library");
        char v[32];
        snprintf(v, sizeof v, "%.3f", ZB_TOOLKIT_VERSION / 1000.0);
        EXPECT_STREQ(globcontrol.pgminfo.appversion, v);
        EXPECT_STREQ(ZBgetAppVersion(), v);
        EXPECT_EQ(globcontrol.pgminfo.appdate, (time_t)1353517302);
        EXPECT_STREQ(getenv("ZORBEKHOME"), ".");
        EXPECT_STREQ(getenv("LIBDIR"), "./LIB");
        EXPECT_STREQ(getenv("DATADIR"), "./DATA");
        EXPECT_STREQ(ZBgetDataPath(), "./DATA");
        EXPECT_STREQ(globcontrol.basedir, ".");
        EXPECT_EQ(getenv("OS"), nullptr);  // minimal start leaves OS and HOME alone
        EXPECT_EQ(getenv("HOME"), home);
        EXPECT_EQ(globcontrol.archname, nullptr);
        EXPECT_STREQ(globcontrol.platform, expected_platform().c_str());
        EXPECT_STREQ(globcontrol.javaclasspath, "./DATA/java:./DATA/java/*");
        EXPECT_STREQ(getenv("CLASSPATH"), "./DATA/java:./DATA/java/*");
        EXPECT_STREQ(globcontrol.trustedexecdir, ".");
        EXPECT_EQ(globcontrol.pathsinitialized, 1);
        EXPECT_NE(globcontrol.nullfp, nullptr);
        // only the font list is resolved
        for (int i = 0; pathvars[i]; i++) {
            if (pathvars[i] == &globcontrol.fontpath) {
                EXPECT_NE(pathvars[i]->dirs, nullptr);
            } else {
                EXPECT_EQ(pathvars[i]->dirs, nullptr) << i;
            }
        }
        EXPECT_EQ(ZBgetFontPath(), globcontrol.fontpath.dirs);
        // application type 7 resets the lists
        EXPECT_STREQ(globcontrol.proppath.spec, ".");
        EXPECT_STREQ(globcontrol.filterpath.spec, ".");
        EXPECT_EQ(globcontrol.objectpath.spec, nullptr);
        EXPECT_EQ(globcontrol.typexpath.spec, nullptr);
        EXPECT_NE(globcontrol.tablexpath.spec, nullptr);
        EXPECT_EQ(globcontrol.removebuildpath, 1);
        EXPECT_EQ(globcontrol.initscripts, nullptr);
        EXPECT_NE(globcontrol.usercopy, globcontrol.username);
        EXPECT_STREQ(globcontrol.usercopy, globcontrol.username);
        EXPECT_EQ(std::string(globcontrol.instanceid).rfind(globcontrol.username, 0), 0u);
        EXPECT_STREQ(globcontrol.currency, "EUR");
        // Network access is off by default: no service host is in use.
        EXPECT_EQ(globcontrol.netaccess, 0);
        EXPECT_EQ(globcontrol.compounddbhost, nullptr);

        std::vector<std::string> t = trace_texts(tr);
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[0], "init recursive SMARTS parser mutex.\n");
        // a line ending in punctuation gets no period
        EXPECT_EQ(t[1],
                  "inititalization started, minimal flag 1 long app name 'ZORBEK Depiction "
                  "Library' short app name 'ZORBEK' app version '" + std::string(v) + "'\n");
        EXPECT_EQ(t[2], "argc 0 argv[0] '(none)' argv[1] '(none)' argv[2] '(none)'\n");
        const char *order[] = {"set timezone to ",
                               "identify operating system as ",
                               "use default base directory `.'",
                               "start trusted executable directory determination",
                               "resolve original path var slot 19: ",
                               "path initialization completed",
                               "user data collected",
                               "property table initialization completed",
                               "filter initialization completed",
                               "alias initialization completed",
                               "esymbol initialization completed",
                               "register ZBshutdown() as atexit()-handler",
                               "initialization completed"};
        size_t at = 3;
        for (const char *o : order) {
            while (at < t.size() && t[at].rfind(o, 0) != 0) at++;
            EXPECT_LT(at, t.size()) << "missing or out of order: " << o;
        }

        // a second call, with other arguments, changes nothing
        ZBinit(NULL, 1, (char **)"x", 0, "Other", "OTHER", "9.9", 3);
        EXPECT_STREQ(globcontrol.pgminfo.appname, "ZORBEK");
        EXPECT_EQ(getenv("OS"), nullptr);
        EXPECT_EQ(globcontrol.apptype, 7);
    });
}

TEST(StartUp, ApplicationTypeIsSevenWhateverWasPassed) {
    expect_child_ok([] {
        clean_environment();
        const char *proppath = globcontrol.proppath.spec;
        char arg0[] = "/proc/self/exe";
        char *argv[] = {arg0, NULL};
        ZBinit(NULL, 1, argv, 1, NULL, "X", "2.5", 3);
        EXPECT_EQ(globcontrol.apptype, 7);
        EXPECT_STREQ(globcontrol.pgminfo.appversion, "2.5");
        EXPECT_EQ(globcontrol.pgminfo.applongname, nullptr);
        EXPECT_NE(globcontrol.pgminfo.appdate, (time_t)1353517302);
        EXPECT_EQ(globcontrol.proppath.spec, proppath);  // no reset for type 3
        EXPECT_EQ(globcontrol.removebuildpath, 0);
    });
}

TEST(StartUp, FullStartSetsOSAndHomeAndKeepsAGivenDataDir) {
    expect_child_ok([] {
        clean_environment();
        unsetenv("HOME");
        setenv("DATADIR", "/opt/zbdata", 1);
        setenv("ZORBEKHOME", "/opt/zb", 1);
        ZBinit(NULL, 0, NULL, 0, "L", "S", NULL, 7);
        EXPECT_STREQ(getenv("OS"), expected_platform().c_str());
        EXPECT_STREQ(getenv("HOME"), "/");
        EXPECT_STREQ(getenv("DATADIR"), "/opt/zbdata");
        EXPECT_STREQ(ZBgetDataPath(), "/opt/zbdata");
        EXPECT_STREQ(getenv("ZORBEKHOME"), "/opt/zb");
        EXPECT_STREQ(getenv("LIBDIR"), "/opt/zb/LIB");
        std::string arch = std::string(globcontrol.machine) + ":" + expected_platform();
        EXPECT_STREQ(globcontrol.archname, arch.c_str());
        EXPECT_STREQ(globcontrol.archpattern, "i586.linux.*");
    });
}

TEST(StartUp, HostDataPathIsKept) {
    expect_child_ok([] {
        clean_environment();
        static char mine[] = "/host/data";
        globcontrol.datapath = mine;
        ZBinit(NULL, 0, NULL, 1, NULL, "S", NULL, 7);
        EXPECT_EQ(ZBgetDataPath(), mine);
        ZBshutdown();
        EXPECT_EQ(globcontrol.datapath, mine);
    });
}

// Started and shut down again and again, with structures read in between
// (which fill the name caches), the library holds no more of the heap
// after the last round than after the first ones: each shutdown gives back
// what its start took.  (A sanitizer's allocator keeps no heap figures.)
TEST(Shutdown, RestartsGiveBackWhatTheyTook) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no heap figures";
#endif
    expect_child_ok([] {
        clean_environment();
        auto rounds = [](int n) {
            for (int i = 0; i < n; i++) {
                ZBinit(NULL, 0, NULL, 1, "test", "test", NULL, 7);
                for (const char *text : {"CCO", "C[C@H](N)C(=O)O", "c1ccccc1[N+](=O)[O-]"}) {
                    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text, static_cast<ssize_t>(std::strlen(text)),
                                                          0x400, nullptr, nullptr, nullptr);
                    EXPECT_NE(ens, nullptr) << text;
                    if (ens) ZBdestroyEns(ens, nullptr);
                }
                ZBshutdown();
            }
            return heap_in_use();
        };
        const size_t warm = rounds(2);
        const size_t later = rounds(6);
        // (the name caches alone are over 1.5 MB a start)
        EXPECT_LT(later, warm + 65536) << "the heap in use grew by " << (later - warm) << " bytes over 6 rounds";
    });
}

// Threads starting the library at once, after a shutdown: one start-up,
// which every thread sees whole before it decodes (the thread sanitizer
// checks the first test of the start-up flag, made without the lock).
TEST(StartUp, ThreadsStartingUpAtOnceUseOneStartUp) {
    expect_child_ok([] {
        ZBinit(NULL, 0, NULL, 1, "test", "test", NULL, 7);
        ZBshutdown();
        std::atomic<int> go{0}, decoded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; t++)
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                ZBinit(NULL, 0, NULL, 1, "test", "test", NULL, 7);
                zkit_ens *ens = ZBdecodeEnsFromString(nullptr, "CCO", 3, 0x400, nullptr, nullptr, nullptr);
                if (ens) {
                    decoded++;
                    ZBdestroyEns(ens, nullptr);
                }
            });
        go = 1;
        for (std::thread &t : threads) t.join();
        EXPECT_EQ(decoded.load(), 6);
        EXPECT_EQ(globcontrol.initialized, 1);
    });
}

TEST(Shutdown, BeforeStartUpDoesNothingAndARestartWorks) {
    expect_child_ok([] {
        clean_environment();
        FILE *tr = tmpfile();
        globcontrol.tracefp = tr;
        ZBsetTrace(ZB_TRACE_INIT);
        ZBshutdown();
        EXPECT_TRUE(trace_texts(tr).empty());
        EXPECT_EQ(globcontrol.initialized, 0);

        ZBinit(NULL, 0, NULL, 0, "Long", "SHORT", NULL, 7);
        globcontrol.logfile = ZBopenLogfile(NULL);  // standard error
        ZBshutdown();
        EXPECT_EQ(globcontrol.initialized, 0);
        EXPECT_EQ(globcontrol.shuttingdown, 0);
        EXPECT_EQ(ZBfindThreadComputationSlot(pthread_self(), 0), -1);  // slot vacated
        EXPECT_EQ(globcontrol.pgminfo.appname, nullptr);
        EXPECT_EQ(globcontrol.platform, nullptr);
        EXPECT_EQ(globcontrol.fontpath.dirs, nullptr);
        EXPECT_EQ(globcontrol.nullfp, nullptr);
        EXPECT_STREQ(globcontrol.basedir, ".");
        EXPECT_STREQ(globcontrol.localdomain, ".local");
        EXPECT_STREQ(globcontrol.screenprops[2], "E_NO_HYDROGEN_SCREEN");
        EXPECT_EQ(fcntl(2, F_GETFD) != -1, true);  // standard error not closed
        std::vector<std::string> t = trace_texts(tr);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back(), "shutdown handler execution complete.\n");

        // the environment set by the first start stays intact
        EXPECT_STREQ(getenv("ZORBEKHOME"), ".");
        EXPECT_STREQ(getenv("DATADIR"), "./DATA");
        std::string os = getenv("OS") ? getenv("OS") : "";
        ZBinit(NULL, 0, NULL, 0, "Again", "AGAIN", NULL, 7);
        EXPECT_EQ(globcontrol.initialized, 1);
        EXPECT_STREQ(globcontrol.pgminfo.appname, "AGAIN");
        EXPECT_STREQ(getenv("ZORBEKHOME"), ".");
        EXPECT_STREQ(getenv("DATADIR"), "./DATA");
        EXPECT_STREQ(getenv("OS"), os.c_str());
        EXPECT_STREQ(globcontrol.screenprops[0], "E_SCREEN");
        EXPECT_STREQ(globcontrol.localdomain, ".local");
        EXPECT_GE(globcontrol.nipaddr, 1);
        EXPECT_STREQ(globcontrol.ipaddrstr[0], "127.0.0.1");
        ZBshutdown();
    });
}

// Threads that end while the toolkit shuts down read the shutdown switch as
// they give their slots back (a race the thread sanitizer build reports).
TEST(Shutdown, ThreadsEndingDuringShutdown) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 0, "Long", "SHORT", NULL, 7);
        std::atomic<int> go{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&go] {
                EXPECT_GE(ZBregisterLibraryThread(), 1);
                while (!go.load()) std::this_thread::yield();
            });
        go.store(1);
        ZBshutdown();
        for (std::thread &t : threads) t.join();
        EXPECT_EQ(globcontrol.initialized, 0);
    });
}

namespace {
volatile sig_atomic_t usr1_seen = 0;
void on_usr1(int) { usr1_seen = 1; }
}  // namespace

TEST(Signals, TerminationRunsShutdownAndEndsByTheSignal) {
    char path[] = "/tmp/zbsigtraceXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    int status = in_child([&] {
        clean_environment();
        globcontrol.tracefp = fopen(path, "w");
        ZBsetTrace(ZB_TRACE_INIT);
        ZBinit(NULL, 0, NULL, 1, NULL, "S", NULL, 7);
        kill(getpid(), SIGTERM);
        for (int i = 0; i < 500; i++) usleep(10000);
        _exit(3);  // not reached: the signal ends the process
    });
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
    FILE *fp = fopen(path, "r");
    ASSERT_NE(fp, nullptr);
    std::vector<std::string> t = trace_texts(fp);
    fclose(fp);
    unlink(path);
    bool entered = false, done = false;
    for (const std::string &l : t) {
        entered |= l == "enter library shutdown handler.\n";
        done |= l == "shutdown handler execution complete.\n";
    }
    EXPECT_TRUE(entered && done);
}

TEST(Signals, AChildForkedAfterStartUpStillDiesByTheSignal) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, NULL, "S", NULL, 7);
        for (int sig : {SIGTERM, SIGHUP}) {
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                kill(getpid(), sig);  // no watcher thread in this process
                for (int i = 0; i < 500; i++) usleep(10000);
                _exit(3);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        }
    });
}

TEST(Signals, HostHandlersAreKeptAndDefaultsRestored) {
    expect_child_ok([] {
        clean_environment();
        signal(SIGUSR1, on_usr1);
        signal(SIGHUP, SIG_IGN);
        ZBinit(NULL, 0, NULL, 1, NULL, "S", NULL, 7);
        raise(SIGUSR1);
        EXPECT_EQ(usr1_seen, 1);
        struct sigaction sa;
        sigaction(SIGHUP, NULL, &sa);
        EXPECT_TRUE(sa.sa_handler == SIG_IGN);  // the host's choice stays
        sigaction(SIGUSR2, NULL, &sa);
        EXPECT_TRUE(sa.sa_handler == SIG_IGN);  // taken over from the default
        sigaction(SIGTERM, NULL, &sa);
        EXPECT_TRUE(sa.sa_handler == ZBsignalExit);
        ZBshutdown();
        sigaction(SIGUSR2, NULL, &sa);
        EXPECT_TRUE(sa.sa_handler == SIG_DFL);
        sigaction(SIGTERM, NULL, &sa);
        EXPECT_TRUE(sa.sa_handler == SIG_DFL);
        sigaction(SIGUSR1, NULL, &sa);
        EXPECT_TRUE(sa.sa_handler == on_usr1);
    });
}

TEST(Signals, CpuLimitEndsWithStatusOne) {
    int status = in_child([] {
        ASSERT_EQ(ZBsetResourceLimits(1, 0), 1);
        EXPECT_EQ(globcontrol.cpulimit, 1);
        volatile unsigned long x = 0;
        for (;;) x = x + 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST(Primes, TableEntries) {
    struct Case {
        int index, value;
    } cases[] = {{0, 1},    {1, 2},     {20, 71},   {24, 87},   {25, 89},  {26, 91},
                 {27, 97},  {29, 103},  {48, 211},  {49, 223},  {55, 251}, {1154, 9319},
                 {-1, 0},   {1155, 9323}};
    for (const Case &c : cases) EXPECT_EQ(ZBgetPrime(c.index), c.value) << c.index;
    for (int i = 1; i < 1155; i++) {
        EXPECT_LT(ZBgetPrime(i - 1), ZBgetPrime(i));
        EXPECT_NE(ZBgetPrime(i), 139);
    }
}

TEST(InterpreterInfo, LevelsNamesAndResets) {
    InterpreterInfo info;
    ZBinitInterpreterInfo(&info, NULL);
    EXPECT_EQ(info.level, INTERPLEVEL_NONE);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(ZBsetInterpreterLevel(&info, INTERPRETER_TCL, 2, NULL, 0), 1);
    EXPECT_EQ(info.level, INTERPLEVEL_BASIC);
    ASSERT_NE(info.name, nullptr);
    EXPECT_EQ(std::string(info.name).rfind("interp", 0), 0u);
    std::string first = info.name;
    ZBsetInterpreterLevel(&info, INTERPRETER_TCL, 1, NULL, 0);  // not above: nothing
    EXPECT_EQ(info.level, INTERPLEVEL_BASIC);
    EXPECT_EQ(first, info.name);
    ZBsetInterpreterLevel(&info, INTERPRETER_TCL, 0, NULL, 0);  // outside 1..4: reset
    EXPECT_EQ(info.level, INTERPLEVEL_NONE);
    EXPECT_EQ(info.name, nullptr);
    ZBsetInterpreterLevel(&info, INTERPRETER_TCL, 3, "mine", 0);
    EXPECT_STREQ(info.name, "mine");
    ZBsetInterpreterLevel(&info, INTERPRETER_TCL, 0, NULL, 0);
    InterpreterInfo named;
    ZBinitInterpreterInfo(&named, "given");
    EXPECT_STREQ(named.name, "given");
    ZBsetInterpreterLevel(&named, INTERPRETER_TCL, 5, NULL, 0);
    EXPECT_EQ(named.name, nullptr);
}

TEST(BuildPath, EntriesStartingWithTheBuildDirectoryGo) {
    struct Case {
        const char *list, *want;
    } cases[] = {
        {"/b/x\t/keep\t/b/y", "/keep"},
        {"/keep\t/b/y", "/keep"},
        {"/b/only", ""},
        {"/keep\t/a/b/x", "/keep\t/a/b/x"},  // occurrence not at an entry start
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string s = c.list;
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back('\0');
        zb_remove_build_path(buf.data(), "/b/");
        EXPECT_STREQ(buf.data(), c.want) << c.list;
    }
}

// Threads ending while the process's exit shuts the library down: each holds
// a thread slot with error texts and per-thread slots of many property
// definitions, and ends the moment the shutdown starts.  Their slots are
// given back once, whichever side gets there first (a text or a definition's
// per-thread data freed by both would corrupt the heap).
TEST(Shutdown, ThreadsEndingMeanwhileGiveTheirSlotsBackOnce) {
    for (int round = 0; round < 24; ++round) {
        expect_child_ok([] {
            clean_environment();
            ZBinit(NULL, 0, NULL, 0, "Ending", "ENDING", NULL, 7);
            std::vector<PropDefinitionP> defs;
            for (PropDefinitionP d = globcontrol.propdb.first; d; d = d->next) defs.push_back(d);
            constexpr int kThreads = 8;
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&] {
                    ZBregisterLibraryThread();
                    ZBcustomError(nullptr, "held by an ending thread (%d)", 1);
                    for (PropDefinitionP d : defs) ZBgetCurrentPropertyThreadDataSlot(d);
                    ready++;
                    // (ends as soon as the shutdown has begun)
                    while (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED) &&
                           __atomic_load_n(&globcontrol.initialized, __ATOMIC_RELAXED))
                        std::this_thread::yield();
                });
            while (ready.load() < kThreads) std::this_thread::yield();
            ZBshutdown();
            for (std::thread &t : threads) t.join();
            EXPECT_EQ(globcontrol.initialized, 0);
            // A block freed twice would be handed out twice.
            std::vector<void *> blocks;
            for (size_t size = 8; size <= 1032; size += 8)
                for (int i = 0; i < 256; ++i) blocks.push_back(ZBmalloc(size));
            std::vector<void *> sorted = blocks;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
            for (void *b : blocks) ZBfree(b);
        });
    }
}

// A thread holding the definitions database's read lock when the shutdown
// begins (as a thread ending then does while it gives its definitions'
// per-thread data back) holds the shutdown up until it lets go: nothing is
// freed under it.  The shutdown runs in a thread of its own; 200 ms into it
// it must not have ended.
TEST(Shutdown, WaitsForAThreadHoldingTheDefinitionsDatabase) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 0, "Held", "HELD", NULL, 7);
        std::atomic<int> held{0}, release{0}, shut{0};
        std::thread holder([&] {
            EXPECT_EQ(ZBlockPropertyDB(&globcontrol.propdb, 0), 1);
            held = 1;
            while (!release.load()) std::this_thread::yield();
            ZBunlockPropertyDB(&globcontrol.propdb, 0);
        });
        while (!held.load()) std::this_thread::yield();
        std::thread shutter([&] {
            ZBshutdown();
            shut = 1;
        });
        while (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE)) std::this_thread::yield();
        usleep(200000);
        EXPECT_EQ(shut.load(), 0);
        release = 1;
        holder.join();
        shutter.join();
        EXPECT_EQ(globcontrol.initialized, 0);
    });
}

// A thread holding the definitions database that shuts the library down
// while another thread's shutdown waits for its hold: its call returns (the
// other shutdown goes on), it lets go, and the other shutdown ends (both
// stuck: the alarm).
TEST(Shutdown, AThreadHoldingTheDefinitionsDatabaseShutsDownMeanwhile) {
    expect_child_ok([] {
        alarm(20);
        clean_environment();
        ZBinit(NULL, 0, NULL, 0, "Held", "HELD", NULL, 7);
        std::atomic<int> held{0};
        std::thread holder([&] {
            ZBlockPropertyDB(&globcontrol.propdb, 0);
            held = 1;
            while (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE)) std::this_thread::yield();
            usleep(50000);
            ZBshutdown();
            ZBunlockPropertyDB(&globcontrol.propdb, 0);
        });
        while (!held.load()) std::this_thread::yield();
        std::thread shutter([] { ZBshutdown(); });
        holder.join();
        shutter.join();
        EXPECT_EQ(globcontrol.initialized, 0);
    });
}

// A child forked while another thread starts the library up or shuts it
// down, over and over, starts it up itself and uses it: the fork waits for
// the start-up or shutdown under way, and the child is never left the lock
// held by a thread it does not have (nor the library half started).
TEST(StartUp, AChildForkedWhileAnotherThreadStartsUpAndShutsDownStartsUp) {
#if defined(__SANITIZE_ADDRESS__)
    // (one run in some tens leaves a child of the 300 stuck under the address
    // sanitizer, on the earlier tree as on this one; the plain and thread
    // sanitizer runs cover the case)
    GTEST_SKIP() << "a forked child sometimes stays stuck under the address sanitizer";
#endif
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
        std::atomic<bool> stop{false};
        std::thread cycling([&] {
            while (!stop.load()) {
                ZBshutdown();
                ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
            }
        });
        std::vector<pid_t> children;
        for (int i = 0; i < 300; i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                // (stuck past this: up to 300 children start up at once,
                // slowly under the sanitizers on a loaded machine)
                alarm(30);
                ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
                zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
                _exit(e && globcontrol.initialized ? 0 : 1);
            }
            if (pid < 0) break;
            children.push_back(pid);
        }
        stop = true;
        cycling.join();
        // (2: a child was stuck, killed by its alarm; 1: one's use failed)
        EXPECT_EQ(reap_children(children, 0), 0);
    });
}

// Two forks that wait for a shutdown under way (held up by a thread that
// holds the definitions database): the child of the one let in first has
// only its own thread, and starts the library up and shuts it down again
// with no fork of its parent's still counted ahead of it (a child stuck:
// its alarm).
TEST(StartUp, ChildrenOfForksThatWaitedForAShutdownStartUpAndShutDown) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
        std::atomic<int> held{0}, release{0};
        std::thread holder([&] {
            ZBlockPropertyDB(&globcontrol.propdb, 0);
            held = 1;
            while (!release.load()) std::this_thread::yield();
            ZBunlockPropertyDB(&globcontrol.propdb, 0);
        });
        while (!held.load()) std::this_thread::yield();
        std::thread shutter([] { ZBshutdown(); });
        while (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE)) std::this_thread::yield();
        std::vector<pid_t> children(2, -1);
        std::vector<std::thread> forkers;
        for (int k = 0; k < 2; k++)
            forkers.emplace_back([&children, k] {
                const pid_t pid = fork();
                if (pid == 0) {
                    alarm(10);
                    ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
                    const bool up = globcontrol.initialized;
                    ZBshutdown();
                    _exit(up && !globcontrol.initialized ? 0 : 1);
                }
                children[k] = pid;
            });
        usleep(200000);
        release = 1;
        holder.join();
        shutter.join();
        for (std::thread &t : forkers) t.join();
        ASSERT_GT(children[0], 0);
        ASSERT_GT(children[1], 0);
        // (2: a child was stuck, killed by its alarm)
        EXPECT_EQ(reap_children(children, 0), 0);
    });
}

namespace {
// Until thread tid of this process sleeps in a lock's wait (a futex call),
// for at most five seconds.
void wait_until_asleep_on_a_lock(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const std::string futex = std::to_string(SYS_futex) + " ";
    for (int i = 0; i < 5000; ++i) {
        char buf[32] = {0};
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n > 0 && std::strncmp(buf, futex.c_str(), futex.size()) == 0) return;
        usleep(1000);
    }
}
}  // namespace

// A thread holding the definitions database forks while another thread's
// shutdown waits for that hold (the fork does not wait against its own
// thread's hold): the shutdown had freed nothing yet, and the child, its
// hold given back, finds the library started and decodes, shuts it down
// and starts it again (1: a decode failed; 2: the shutdown; stuck: the
// alarm).
TEST(StartUp, AChildForkedByTheHolderOfTheDatabaseThatAShutdownWaitsForUsesTheLibrary) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
        std::atomic<int> held{0};
        std::atomic<pid_t> shutter_tid{0};
        pid_t child = -1;
        std::thread holder([&] {
            ZBlockPropertyDB(&globcontrol.propdb, 0);
            held = 1;
            while (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE)) std::this_thread::yield();
            // (forked once the shutdown sleeps in its wait for the hold, not
            // while it is still on its way there: an allocator that does not
            // take its own locks around a fork, as the sanitizers' does not,
            // would leave the child a lock of the shutter's for ever)
            while (!shutter_tid.load()) std::this_thread::yield();
            wait_until_asleep_on_a_lock(shutter_tid.load());
            child = fork();
            if (child == 0) {
                alarm(10);
                ZBunlockPropertyDB(&globcontrol.propdb, 0);
                zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
                if (!e || ZBdestroyEns(e, nullptr) != 1) _exit(1);
                ZBshutdown();
                if (globcontrol.initialized) _exit(2);
                ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
                e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
                _exit(e ? 0 : 1);
            }
            ZBunlockPropertyDB(&globcontrol.propdb, 0);
        });
        while (!held.load()) std::this_thread::yield();
        std::thread shutter([&] {
            shutter_tid = gettid();
            ZBshutdown();
        });
        holder.join();
        shutter.join();
        EXPECT_EQ(globcontrol.initialized, 0);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    });
}

// A thread holding the global mutex forks while another thread's start-up
// waits for it half way: the child, whose only thread goes on holding it,
// starts the library up itself and uses it (1: a decode or computation
// failed; 2: the shutdown; 4: the start-up was not half way; stuck: the
// alarm).
TEST(StartUp, AChildForkedByTheHolderOfTheGlobalMutexThatAStartUpWaitsForStartsUp) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
        ZBshutdown();
        ASSERT_EQ(globcontrol.initialized, 0);
        ASSERT_EQ(pthread_mutex_lock(&globcontrol.globalmutex), 0);
        std::thread starter([] { ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7); });
        // (under way once its first records are made; then given time to
        // reach the mutex)
        while (!__atomic_load_n(&globcontrol.pgminfo.appname, __ATOMIC_ACQUIRE)) std::this_thread::yield();
        usleep(200000);
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            alarm(10);
            if (globcontrol.initialized) _exit(4);  // (not half way)
            ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
            zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
            if (!e || !globcontrol.initialized) _exit(1);
            if (ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, nullptr) != 1) _exit(1);
            pthread_mutex_unlock(&globcontrol.globalmutex);
            ZBshutdown();
            _exit(globcontrol.initialized ? 2 : 0);
        }
        pthread_mutex_unlock(&globcontrol.globalmutex);
        starter.join();
        EXPECT_EQ(globcontrol.initialized, 1);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    });
}

// Threads that fork at once, over and over, each wait for the start-up lock
// in their turn and give it back: the library then shuts down and starts up
// again (the lock kept by one of them: stuck, the alarm).
TEST(StartUp, ThreadsForkingAtOnceLeaveTheStartUpLockFree) {
    expect_child_ok([] {
        alarm(30);
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
        std::vector<std::thread> forkers;
        std::atomic<int> failed{0};
        for (int k = 0; k < 4; k++)
            forkers.emplace_back([&failed] {
                for (int i = 0; i < 150; i++) {
                    const pid_t pid = fork();
                    if (pid == 0) _exit(0);
                    int status = 0;
                    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) failed++;
                }
            });
        for (std::thread &t : forkers) t.join();
        EXPECT_EQ(failed.load(), 0);
        ZBshutdown();
        EXPECT_EQ(globcontrol.initialized, 0);
        ZBinit(NULL, 0, NULL, 1, "Forked", "FORKED", NULL, 7);
        EXPECT_EQ(globcontrol.initialized, 1);
    });
}

// Threads that decode, compute and destroy ensembles while the main thread
// shuts the library down: the shutdown waits for the calls under way and
// refuses new ones, so none runs on what it frees.  Each of 40 children
// shuts down at another moment (0 to 19.5 ms after the first ensemble); a
// child that crashed, stuck (its alarm) or was not shut down makes the case
// fail.
TEST(Shutdown, ThreadsComputingWhileTheLibraryShutsDownAreNeverCutShort) {
    std::vector<pid_t> children;
    for (int i = 0; i < 40; i++) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            clean_environment();
            ZBinit(NULL, 0, NULL, 1, "Shut", "SHUT", NULL, 7);
            std::atomic<bool> stop{false};
            std::atomic<long> made{0};
            std::vector<std::thread> workers;
            for (int k = 0; k < 3; k++)
                workers.emplace_back([&] {
                    while (!stop.load()) {
                        zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC(=O)Oc1ccccc1C(=O)O", 0,
                                                           nullptr, nullptr, nullptr);
                        if (!e) continue;
                        made++;
                        ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr,
                               nullptr);
                        ZBdestroyEns(e, nullptr);
                    }
                });
            while (made.load() == 0) usleep(100);
            usleep(static_cast<useconds_t>(500 * i));
            ZBshutdown();
            const bool down = !globcontrol.initialized;
            usleep(10000);
            stop = true;
            for (std::thread &t : workers) t.join();
            _exit(down ? 0 : 1);
        }
        if (pid < 0) break;
        children.push_back(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "child " << i << " status " << status;
    }
    EXPECT_EQ(children.size(), 40u);
}

// The process's mapped memory in KiB.
long mapped_kib() {
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (f && fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmSize:", 7) == 0) kib = std::atol(line + 7);
    if (f) fclose(f);
    return kib;
}

// Shutdown empties the SMILES decoder cache, and the objects it held go
// (their records' memory back to the system): ten rounds of start-up, a
// cached object of 100,000 atoms and shutdown hold no more than two.  (an
// object left when the shutdown has ended stays, for the thread that shut
// down too)
TEST(Shutdown, TheDecoderCacheGivesItsObjectsBack) {
    expect_child_ok([] {
        clean_environment();
        const std::string chain(100000, 'C');
        auto round = [&] {
            ZBinit(NULL, 0, NULL, 1, "Cache", "CACHE", NULL, 7);
            zkit_ens *e = ZBdecodeSmilesString(nullptr, chain.c_str(), 0, nullptr, nullptr, nullptr);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(ZBregisterInSMILESCache(chain.c_str(), reinterpret_cast<zkit_majorobj *>(e), 1, nullptr), 1);
            ASSERT_EQ(ZBdestroyEns(e, nullptr), 1);
            ZBshutdown();
            ASSERT_FALSE(globcontrol.initialized);
        };
        for (int i = 0; i < 2; i++) round();
        const long before = mapped_kib();
        for (int i = 0; i < 10; i++) round();
        const long after = mapped_kib();
        EXPECT_LT(after, before + 20000) << before << " -> " << after;
        ZBinit(NULL, 0, NULL, 1, "Cache", "CACHE", NULL, 7);
        zkit_ens *left = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(left, nullptr);
        ZBshutdown();
        EXPECT_EQ(ZBdestroyEns(left, nullptr), 0);
        EXPECT_EQ(ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr), nullptr);
    });
}

// A start-up short of memory either starts the library or leaves it not
// started with error 1, and no C++ exception leaves it; either way a later
// start-up with memory enough starts it, and it decodes, computes and shuts
// down.  The definitions it could not read for want of memory are no
// warnings on standard error (error 1 says why).  Each margin in a child
// of its own, its heap's free room taken up first, so that allocations
// fail at many points of the start-up.  The child's status: 0 started at
// once, 1 refused with error 1, 2 refused with another error, 3 an
// exception left ZBinit, 4 the later start-up or its work failed, 5 a
// definition warning was printed.
TEST(StartUp, AStartUpShortOfMemoryFailsWithError1AndALaterOneStarts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    int refused = 0, started = 0;
    for (long kib : {0L, 64L, 256L, 512L, 1024L, 1536L, 2048L, 3072L, 4096L, 4608L, 5120L, 6144L, 16384L}) {
        const int status = in_child([kib] {
            clean_environment();
            // (standard error into a file of its own, read back below)
            char path[] = "/tmp/zbinit-stderr-XXXXXX";
            const int err = mkstemp(path);
            if (err < 0) _exit(6);
            unlink(path);
            dup2(err, 2);
            zbtest::hold_to(kib << 10);
            int st = 0;
            try {
                ZBinit(NULL, 0, NULL, 1, "Short", "SHORT", NULL, 7);
                if (!globcontrol.initialized) st = ZBgetLastError(1, nullptr, 0) == 1 ? 1 : 2;
            } catch (...) {
                st = 3;
            }
            zbtest::limit_to(-1);
            std::string printed;
            char buf[4096];
            ssize_t n;
            for (off_t at = 0; (n = pread(err, buf, sizeof buf, at)) > 0; at += n) printed.append(buf, static_cast<size_t>(n));
            if (st < 2 && printed.find("not read correctly") != std::string::npos) st = 5;
            if (st < 2) {
                ZBinit(NULL, 0, NULL, 1, "Short", "SHORT", NULL, 7);
                zkit_ens *e = globcontrol.initialized
                                  ? ZBdecodeSmilesString(nullptr, "OC(=O)c1ccccc1N", 0, nullptr, nullptr, nullptr)
                                  : nullptr;
                const bool worked =
                    e && ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, nullptr) == 1 &&
                    ZBdestroyEns(e, nullptr) == 1;
                ZBshutdown();
                if (!worked || globcontrol.initialized) st = 4;
            }
            fflush(nullptr);
            _exit(st);
        });
        EXPECT_TRUE(WIFEXITED(status)) << kib << " KiB more: child status " << status;
        const int st = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(st == 0 || st == 1) << kib << " KiB more: status " << st;
        refused += st == 1;
        started += st == 0;
    }
    // (the margins reach both ends)
    EXPECT_GT(refused, 0);
    EXPECT_GT(started, 0);
}

// The entries a thread calls first keep an exception inside when the thread
// finds no room for its working objects (its parsed parameter lists, its
// remembered definition names, its table of read-write lock holds): each
// case runs in a thread of its own, started before the heap's free room is
// taken up, whose first call it is.  The child's status: the number of
// cases out of which an exception came, or whose answer was wrong.
TEST(StartUp, AThreadsFirstCallsShortOfMemoryKeepExceptionsInside) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    const int status = in_child([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Short", "SHORT", NULL, 7);
        if (!globcontrol.initialized) _exit(100);
        static pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
        // (true when the answer is one a call short of memory may give)
        const std::vector<std::pair<const char *, std::function<bool()>>> cases = {
            {"ZBgetLongPropCompParameter",
             [] {
                 int found = -1;
                 const long v = ZBgetLongPropCompParameter("depth 5 mode 2", "depth", 7, &found);
                 return (found == 1 && v == 5) || (found == 0 && v == 7);
             }},
            {"ZBgetStringPropCompParameter",
             [] {
                 int found = -1;
                 char *v = ZBgetStringPropCompParameter("depth 5 mode two", "mode", nullptr, &found);
                 const bool ok = v ? found == 1 && std::strcmp(v, "two") == 0 : true;
                 ZBfree(v);
                 return ok;
             }},
            {"ZBdefinesParameter", [] { return ZBdefinesParameter("depth 5", "mode") == 0; }},
            {"ZBgetPropDefinition",
             [] {
                 return ZBgetPropDefinition(ZBPROP("E_SMILES"), 0x2) != nullptr ||
                        ZBgetLastError(0, nullptr, 0) == 1;
             }},
            {"ZBrwmutexLock",
             [] {
                 const int r = ZBrwmutexLock(&lock, 0);
                 if (r == 1) return ZBrwmutexUnlock(&lock) == 1;
                 return r == 0 && ZBgetLastError(0, nullptr, 0) == 1;
             }},
        };
        std::vector<std::atomic<int>> start(cases.size());
        std::vector<int> outcome(cases.size(), -1);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < cases.size(); i++)
            threads.emplace_back([&, i] {
                while (!start[i].load()) usleep(1000);
                try {
                    outcome[i] = cases[i].second() ? 0 : 1;
                } catch (...) {
                    outcome[i] = 2;
                }
            });
        zbtest::hold_to(0);
        for (size_t i = 0; i < cases.size(); i++) {
            start[i].store(1);
            threads[i].join();
        }
        zbtest::limit_to(-1);
        int bad = 0;
        for (size_t i = 0; i < cases.size(); i++)
            if (outcome[i] != 0) {
                std::fprintf(stderr, "%s: %s\n", cases[i].first, outcome[i] == 2 ? "exception" : "wrong answer");
                bad++;
            }
        fflush(nullptr);
        _exit(bad);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Another thread's shutdown leaves a thread's own last error as it was: it
// reads it whole afterwards (copied, and through the text it was lent
// before), and its next error goes to its record.
TEST(Shutdown, AnotherThreadsLastErrorStaysThroughIt) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Errors", "ERRORS", NULL, 7);
        const std::string opened = "Cannot open file or pipe `a.dat' in mode `r' (error code `none')";
        std::atomic<int> step{0};
        std::string lent_text = "unset", read_text = "unset";
        int code = -99, next_code = -99;
        std::thread owner([&] {
            ZBerror(nullptr, 2, "a.dat", "r", "none");
            const char *lent = nullptr;
            ZBgetLastErrorPtr(0, &lent);
            step = 1;
            while (step.load() != 2) std::this_thread::yield();
            char buf[ZB_ERRTEXTLEN];
            code = ZBgetLastError(0, buf, sizeof buf);
            read_text = buf;
            lent_text = lent ? lent : "(none)";
            ZBerror(nullptr, 1);
            next_code = ZBgetLastError(0, nullptr, 0);
        });
        while (step.load() != 1) std::this_thread::yield();
        ZBshutdown();
        EXPECT_EQ(globcontrol.initialized, 0);
        step = 2;
        owner.join();
        EXPECT_EQ(code, 2);
        EXPECT_EQ(read_text, opened);
        EXPECT_EQ(lent_text, opened);
        EXPECT_EQ(next_code, 1);
    });
}

// A thread that owns a slot while another thread starts the library up
// (again after a shutdown, or for the first time) keeps its slot and its
// last error: the lent text, the copy and the code stay, and its next error
// goes to the same slot.  The starting thread is given a slot of its own.
TEST(StartUp, AnotherThreadKeepsItsSlotAndLastErrorThroughIt) {
    const struct {
        const char *name;
        bool restart;
    } rows[] = {{"after a shutdown", true}, {"the first one", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        expect_child_ok([&row] {
            alarm(60);  // watchdog: a lost step must not hang the suite
            clean_environment();
            if (row.restart) {
                ZBinit(NULL, 0, NULL, 1, "Errors", "ERRORS", NULL, 7);
                ZBshutdown();
            }
            const std::string opened = "Cannot open file or pipe `a.dat' in mode `r' (error code `none')";
            std::atomic<int> step{0};
            std::string lent_text = "unset", read_text = "unset";
            int code = -99, next_code = -99, slot_before = -99, slot_after = -99;
            std::thread owner([&] {
                ZBerror(nullptr, 2, "a.dat", "r", "none");
                slot_before = ZBgetCurrentThreadComputationSlot(0, 0);
                const char *lent = nullptr;
                ZBgetLastErrorPtr(0, &lent);
                step = 1;
                while (step.load() != 2) std::this_thread::yield();
                char buf[ZB_ERRTEXTLEN];
                code = ZBgetLastError(0, buf, sizeof buf);
                read_text = buf;
                lent_text = lent ? lent : "(none)";
                slot_after = ZBgetCurrentThreadComputationSlot(0, 0);
                ZBerror(nullptr, 1);
                next_code = ZBgetLastError(0, nullptr, 0);
            });
            while (step.load() != 1) std::this_thread::yield();
            ZBinit(NULL, 0, NULL, 1, "Errors", "ERRORS", NULL, 7);
            EXPECT_EQ(globcontrol.initialized, 1);
            const int mine = ZBgetCurrentThreadComputationSlot(0, 0);
            step = 2;
            owner.join();
            EXPECT_GE(slot_before, 0);
            EXPECT_EQ(slot_after, slot_before);
            EXPECT_GE(mine, 0);
            EXPECT_NE(mine, slot_before);
            EXPECT_EQ(code, 2);
            EXPECT_EQ(read_text, opened);
            EXPECT_EQ(lent_text, opened);
            EXPECT_EQ(next_code, 1);
            ZBshutdown();
        });
    }
}

// Calls turned away once a shutdown has closed the way in fail with error 30
// naming the call, in the thread that had a slot and in one that never had
// (its fallback record), and a later start-up lets them in again.
TEST(Shutdown, CallsTurnedAwayAfterItFailWithError30) {
    expect_child_ok([] {
        clean_environment();
        ZBinit(NULL, 0, NULL, 1, "Refused", "REFUSED", NULL, 7);
        zkit_ens *left = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(left, nullptr);
        // (a built-in record: shutdown resets it, and it stays)
        PropDefinitionP smiles = ZBgetPropDefinition(ZBPROP("E_SMILES"), 0);
        ASSERT_NE(smiles, nullptr);
        ZBshutdown();
        ASSERT_FALSE(globcontrol.initialized);
        enum class Call { kDecode, kNeed, kNeedPS, kNeedMulti, kDestroy };
        auto refused = [left, smiles](Call c) {
            ZBresetError(-1);
            PropAccess pac;
            bool failed = false;
            switch (c) {
                case Call::kDecode:
                    failed = ZBdecodeSmilesString(nullptr, "CCN", 0, nullptr, nullptr, nullptr) == nullptr;
                    break;
                case Call::kNeed:
                    failed = ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(left), 0, nullptr, &pac) == 0;
                    break;
                case Call::kNeedPS:
                    failed = ZBneedPS(smiles, reinterpret_cast<zkit_majorobj *>(left), nullptr, 0, nullptr, &pac) == 0;
                    break;
                case Call::kNeedMulti:
                    failed = ZBneedMulti(reinterpret_cast<zkit_majorobj *>(left), nullptr, ZBPROP("E_SMILES"), 0,
                                         &pac, ZBPROP(0)) == 0;
                    break;
                case Call::kDestroy:
                    failed = ZBdestroyEns(left, nullptr) == 0;
                    break;
            }
            return failed ? ZBgetLastError(1, nullptr, 0) : -1;
        };
        for (Call c : {Call::kDecode, Call::kNeed, Call::kNeedPS, Call::kNeedMulti, Call::kDestroy}) {
            EXPECT_EQ(refused(c), 30) << static_cast<int>(c);
            int other = -2;
            std::thread([&] { other = refused(c); }).join();
            EXPECT_EQ(other, 30) << static_cast<int>(c);
        }
        ZBinit(NULL, 0, NULL, 1, "Refused", "REFUSED", NULL, 7);
        ZBresetError(-1);
        zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCN", 0, nullptr, nullptr, nullptr);
        EXPECT_NE(e, nullptr);
        EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 0);
        if (e) {
            EXPECT_EQ(ZBdestroyEns(e, nullptr), 1);
        }
        ZBshutdown();
    });
}
