// One-time initialisations and fork: a child forked while another thread
// makes one of the library's function-local statics (here through public
// functions a cleanup does not call) finds it made or not begun, never under
// way; threads making the same static at once all find it made once; a
// child forked while other threads take a lock again and again (the table of
// live objects', the SMILES decoder cache's, the SMARTS macro table's, the
// MIME table's, the host cache's, the currency rates', the temporary
// directory's, the colour names', the registration ids', the compiled
// expressions', the default random state's, the computation log's, the
// filter table's, the environment's, the SMARTS decoder's, the key
// methods', the value-type extensions', the representation modules' table's
// and rows', the object swap store's, the dictionary builder's, the list of
// streams whose descriptors are kept beside them, the listener registry's)
// is left none of them held; a fork made while all of them are busy at once goes (the library's
// fork steps take their locks in an order no holder waits against); a child
// forked while another thread sets the object swap store up and shuts it
// down finds it whole or gone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "zb_child.h"
#include "zb_netstub.h"
#include "zb_propslots.h"
#include "zorbek.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ZB_UNDER_SANITIZER 1  // (neither follows a fork with threads running)
#endif

namespace {

const bool library_started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

// A first use through a public function: a structure's compact record (the
// table of common atom words is indexed at its first use), the character
// entity of an HTML text (an index by byte value).
struct Road {
    const char *name;
    // Makes the structures the use needs (before any thread uses it).
    void *(*prepare)();
    // The use itself: true when it gave the right answer.
    bool (*use)(void *);
};

zkit_ens *decode(const char *smiles) { return ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr); }

bool encode_compact(void *p) {
    size_t size = 0;
    CompactEns *rec = ZBencodeMiniEns(static_cast<zkit_ens *>(p), 0, nullptr, nullptr, &size);
    const bool ok = rec && size > 0;
    ZBfree(rec);
    return ok;
}

bool html_entity(void *) {
    const char *e = ZBgetHTMLEntity('&', 0);
    return e && std::strcmp(e, "&amp;") == 0;
}

// A substructure match (the match record's first preparation fills the
// cache of the query compounds' field indexes, published once filled).
struct MatchPair {
    zkit_ens *query, *target;
};
void *match_pair() {
    return new MatchPair{ZBdecodeSmilesString(nullptr, "CO", ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr),
                         decode("OCCO")};
}
bool matched(void *p) {
    const MatchPair *m = static_cast<MatchPair *>(p);
    // (C and O bonded: two mappings)
    return ZBmatchSS(reinterpret_cast<zkit_chemobj *>(m->target), reinterpret_cast<zkit_chemobj *>(m->query),
                     nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 2;
}

// The object swap store's set-up (its directory, its lock and its store
// thread, which takes the lock as it starts), then one staging and removal.
bool staged_once(void *p) {
    zkit_majorobj *obj = static_cast<zkit_majorobj *>(p);
    char name[64];
    ZBswapFileName(name, sizeof name, obj, nullptr);
    return ZBaddMajorobjToStage(obj) == 1 && ZBremoveMajorobjFromStage(obj) == 1;
}

// The same set-up made by the store's own set-up call, not by a first use of
// the store.
bool staged_after_own_set_up(void *p) {
    zkit_majorobj *obj = static_cast<zkit_majorobj *>(p);
    return ZBswapInit(nullptr) == 1 && ZBaddMajorobjToStage(obj) == 1 && ZBremoveMajorobjFromStage(obj) == 1;
}

const Road kRoads[] = {
    {"compact_record", [] { return static_cast<void *>(decode("CC(=O)Oc1ccccc1C(=O)O")); }, encode_compact},
    {"html_entity", [] { return static_cast<void *>(nullptr); }, html_entity},
    {"match_fields", match_pair, matched},
    {"swap_store", [] { return static_cast<void *>(decode("CCO")); }, staged_once},
    {"swap_store_set_up_call", [] { return static_cast<void *>(decode("CCO")); }, staged_after_own_set_up},
};

void PrintTo(const Road &road, std::ostream *os) { *os << road.name; }

class FirstUse : public ::testing::TestWithParam<Road> {};

// The thread making the first use stops for a while at each of these
// signals, wherever it is: the forks made meanwhile find it at every point
// of its road, inside a one-time initialisation too.
void pause_a_while(int) {
    const timespec t = {0, 300000};
    nanosleep(&t, nullptr);
}

// Runs a forking case in a re-executed process, which is to exit with 0.
template <class Run>
void expect_forking_run_exits_zero(Run run) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Run in a re-executed process, where the use is a first one: one thread
// makes it while the main thread stops it and forks over and over (twenty
// times at least: the use may be done before the first fork); each child
// makes the use with an alarm of five seconds.  Exit 0: every child ended
// well; 1: a child's use or the thread's own failed; 2: a child was stuck
// (killed by its alarm).
void fork_during_first_use(const Road &road) {
    void *mine = road.prepare();
    void *theirs = road.prepare();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = pause_a_while;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    std::atomic<int> stage{0};
    std::atomic<bool> firstok{false};
    std::thread first([&] {
        stage = 1;
        firstok = road.use(mine);
        stage = 2;
    });
    while (stage.load() < 1) std::this_thread::yield();
    std::vector<pid_t> children;
    while (children.size() < 20 || (stage.load() < 2 && children.size() < 500)) {
        if (stage.load() < 2) pthread_kill(first.native_handle(), SIGUSR1);
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5);
            _exit(road.use(theirs) ? 0 : 1);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    first.join();
    _exit(reap_children(children, firstok.load() ? 0 : 1));
}

TEST_P(FirstUse, AChildForkedWhileAnotherThreadMakesItUsesIt) {
#ifdef ZB_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    expect_forking_run_exits_zero([this] { fork_during_first_use(GetParam()); });
}

// Eight threads making the same first use at once (in a re-executed
// process, where it is a first one): each gets the right answer.
void threads_at_first_use(const Road &road) {
    std::vector<void *> objs;
    for (int i = 0; i < 8; i++) objs.push_back(road.prepare());
    std::atomic<int> ready{0}, good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < 8) std::this_thread::yield();
            if (road.use(objs[i])) good.fetch_add(1);
        });
    for (std::thread &t : threads) t.join();
    std::fflush(stderr);
    _exit(good.load() == 8 ? 0 : 1);
}

TEST_P(FirstUse, ThreadsMakingItAtOnceAllUseIt) {
    expect_forking_run_exits_zero([this] { threads_at_first_use(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Roads, FirstUse, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

// A lock that other threads take again and again while a fork is made, and
// that the child then takes itself: the child is never left it held by a
// thread it does not have.
struct Busy {
    const char *name;
    // What the other threads do over and over (true: done well).
    bool (*work)();
    // What each child does, `uses` times, in each of `forks` children.
    bool (*child)();
    int forks = 300;
    int uses = 256;
    // Also busy in the test of every table at once (a row whose every use
    // writes a file is left to its own test: with it the forks there took
    // longer than the process's alarm on a loaded machine).
    bool with_all = true;
    // Run once before the threads start and once after the children ended,
    // where set.
    void (*before)() = nullptr;
    void (*after)() = nullptr;
};

// Structures made and destroyed (each takes a lock of the table of live
// objects, whose first registration makes the table).
bool structures_come_and_go() {
    zkit_ens *e[8];
    for (zkit_ens *&x : e) x = decode("CCO");
    bool ok = true;
    for (zkit_ens *x : e) {
        ok = ok && x;
        if (x) ZBdestroyEns(x, nullptr);
    }
    return ok;
}
bool one_structure() {
    zkit_ens *x = decode("CCO");
    if (x) ZBdestroyEns(x, nullptr);
    return x != nullptr;
}

// The SMILES decoder cache (one lock over its slots, taken by every look-up
// and registration; its first registration also registers its flush).
bool cached(const char *text) {
    int simple = -1;
    zkit_majorobj *found = ZBfindInSMILESCache(text, 0, &simple);
    if (!found) {
        zkit_ens *x = decode(text);
        if (!x) return false;
        const int stored = ZBregisterInSMILESCache(text, reinterpret_cast<zkit_majorobj *>(x), 0, &simple);
        ZBdestroyEns(x, nullptr);
        if (!stored) return false;
        found = ZBfindInSMILESCache(text, 0, &simple);
        if (!found) return false;
    }
    ZBmajorObjMutexUnlock(found);
    return simple >= 0;  // (set by the cache)
}
bool cache_looked_up() {
    bool ok = true;
    for (int n = 0; n < 8; n++) ok = cached("CCO") && ok;
    return ok;
}
bool cache_in_child() { return cached("CCN"); }

// The SMARTS macro table (a reader-writer lock over its rows).
bool macro_added() { return ZBaddSMARTSMacro("test", "ring", "[R]", nullptr) == 1; }
bool macro_in_child() { return ZBaddSMARTSMacro("child", "chain", "[!R]", nullptr) == 1; }

// The MIME table (one lock, under which its files are read at the first
// look-up).
bool mime_looked_up() {
    ZBgetMimeType("html");
    return ZBgetMimeExtension("no/such-type") == nullptr;
}

// The host cache (one lock over its entries; names are resolved without it).
bool host_looked_up() {
    struct in_addr a;
    return ZBgetHostIPAddr("localhost", 1, &a) == 1 && a.s_addr != 0;
}

// The currency rates (one lock over the rates fetched; with no conversion
// host none is fetched, so each conversion reads the rates and finds none).
bool rate_looked_up() {
    Currency in, out;
    std::memset(&in, 0, sizeof in);
    std::memcpy(in.currency, "USD", 3);
    in.amount = 1;
    return ZBconvertCurrency(&out, &in, "EUR", nullptr) == 0;
}

// The temporary directory chosen (its lock is taken by every call).
bool tmp_dir_looked_up() { return ZBgetCurrentTmpDir(nullptr) != nullptr; }

// The colour names (one lock over the database, loaded at the first name).
bool colour_looked_up() {
    int r = 0, g = 0, b = 0, a = 0;
    return ZBdecodeColor("red", &r, &g, &b, &a) == 1 && r > 0 && g == 0;
}

// The registration-id files (one lock over the table, scanned at the first
// look-up; no file names this id).
bool regid_looked_up() { return ZBlookupRegid(4321, 4) == nullptr; }

// The compiled expressions (one lock over the cache, taken by every
// compilation; this one is found there after the first).
bool regexp_compiled() {
    CompiledRegexp r{};
    if (ZBcompileRegexp(1, "^[0-9]+$", 0, 0, 0, nullptr, &r) != 1) return false;
    const bool ok = ZBmatchRegexp("12345", &r, 0, 0) == 1;
    ZBfreeCompiledRegexp(&r);
    return ok;
}
// (compiled once before any thread starts, so that the row takes the
// cache's lock alone; compilations are the next row's)
const bool regexp_cached = regexp_compiled();

// Expressions compiled anew (each one a miss of the cache that replaces an
// entry and frees its code): the expression compiler's own lock is taken
// while it compiles and while it frees compiled code, and a child compiles
// one of its own.
bool new_regexp_compiled() {
    static std::atomic<unsigned> serial{0};
    const unsigned n = serial.fetch_add(1);
    char text[64], subject[64];
    std::snprintf(text, sizeof text, "^(ab|c)x%u[0-9]*$", n);
    std::snprintf(subject, sizeof subject, "abx%u7", n);
    CompiledRegexp r{};
    if (ZBcompileRegexp(1, text, 0, 0, 0, nullptr, &r) != 1) return false;
    const bool ok = ZBmatchRegexp(subject, &r, 0, 0) == 1;
    ZBfreeCompiledRegexp(&r);
    return ok;
}

// The default random state (one lock over it, taken by every draw).
bool random_drawn() { return ZBreentrantRandom(nullptr) >= 0; }

// The computation log (one recursive lock, held from a computation's
// redirection of the descriptors to their reset; this definition sends them
// to the null device).
PropDefinitionP log_def() {
    static PropDefinitionP d = [] {
        PropDefinitionP x = zbtest_def("E_TESTFORKLOG", P_ENS, P_INT, "0");
        x->plogmode = PROPLOG_SUPPRESSED;
        return x;
    }();
    return d;
}
const bool log_defined = log_def() != nullptr;
bool log_redirected() {
    int out = -1, err = -1;
    if (ZBinitPropCompLog(log_def(), &out, &err) != 1) return false;
    return ZBresetPropCompLog(log_def(), out, err) == 1;
}

// The filter table (one recursive lock, also taken and given back by
// callers through the library's pair of functions).
bool filter_table_held() { return ZBlockFilterMutex() == 1 && ZBunlockFilterMutex() == 1; }

// The environment (one lock over the library's buffer of its texts, held
// while the variable is set or removed; this one is never set in the
// parent, and each child sets it).
bool environment_emptied() { return ZBputenv(nullptr) == 0 && ZBputenv("ZB_TESTFORKVAR") == 0; }
bool environment_set() {
    const char *v = nullptr;
    return ZBputenv("ZB_TESTFORKVAR=child") == 0 && (v = std::getenv("ZB_TESTFORKVAR")) && std::strcmp(v, "child") == 0;
}

// The SMARTS decoder (one recursive lock over every decode of a query
// notation).
bool smarts_decoded() {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "[#6]O", 0x10, nullptr, nullptr, nullptr);
    const bool ok = e && e->a.n == 3;
    if (e) ZBdestroyEns(e, nullptr);
    return ok;
}

// The key methods (one recursive lock over their table and the references
// opened; none is open, and closing them all takes the lock and says so).
bool key_method_looked_up() {
    ZBcloseAllKeyReferences();
    return true;
}

// The value-type extensions (one recursive lock over their table, taken by
// every look-up of a type by name).
bool value_type_looked_up() { return ZBdecodeValueType("integer", 0) == 4; }

// The representation modules' table (one recursive lock, taken by every
// store of a representation).  No module is registered, so each store is
// refused once the lock is taken, before the structure is read: a record
// of the structure's size stands in for one, and the busy threads spend
// their time under the lock.
bool representation_stored() {
    alignas(zkit_ens) static unsigned char stand_in[sizeof(zkit_ens)];
    zkit_ens *e = reinterpret_cast<zkit_ens *>(stand_in);
    bool refused = true;
    for (int i = 0; i < 64; i++)
        refused = refused && ZBstoreAltRepresentation(e, "ZB_TESTNOMODULE", nullptr, 0, nullptr) == 0;
    return refused;
}

// The representation modules' rows (one recursive lock each, taken by every
// store of a representation and held while the module's free function
// releases one).  Each thread stores into a structure of its own and
// discards it again; the free function spends its time under the lock.
int slow_release(zkit_ens *, AltRepresentation *, ErrorFuncP) {
    volatile unsigned spin = 0;
    for (int i = 0; i < 2000; i++) spin = spin + 1;
    return 1;
}
const int representation_row = [] {
    AltRepModuleInfo m{};
    m.author.itemname = const_cast<char *>("ZB_TESTFORKMODULE");
    m.freefunc = slow_release;
    ZBregisterAltRepModule(&m);
    return ZBfindAltRepModule("ZB_TESTFORKMODULE");
}();
bool representation_row_used() {
    thread_local zkit_ens *mine = decode("CCO");
    static char data[8];
    bool ok = mine && representation_row >= 0;
    for (int i = 0; i < 16 && ok; i++)
        ok = ZBstoreAltRepresentation(mine, "ZB_TESTFORKMODULE", data, sizeof data, nullptr) == 1 &&
             ZBunregisterAltRepresentationEns(mine, representation_row, nullptr) == 1;
    return ok;
}

// The object swap store (one lock over its stage, taken by every staging and
// removal; set up at the first use, in the working directory, where no
// object is ever written: the stage never fills).
const bool swap_dir_set = [] {
    globcontrol.swapdir = ZBdupString(".", nullptr);
    return true;
}();
bool staged_and_back() {
    thread_local zkit_ens *mine = decode("CCO");
    char name[64];
    ZBswapFileName(name, sizeof name, reinterpret_cast<zkit_majorobj *>(mine), nullptr);  // (sets the store up)
    bool ok = mine != nullptr;
    for (int i = 0; i < 16 && ok; i++)
        ok = ZBaddMajorobjToStage(reinterpret_cast<zkit_majorobj *>(mine)) == 1 &&
             ZBremoveMajorobjFromStage(reinterpret_cast<zkit_majorobj *>(mine)) == 1;
    return ok;
}

// The dictionary builder's collection (one lock, held while a full
// collection is written to its file; each call here fills one).  The
// builder reports every call on the standard error, which is sent away.
// (written in memory where the system has a file system there: a file
// truncated and written again at every call waits for the disk on a busy
// machine)
char dictionary_path[64] = "zb_testforkdict.inc";
bool dictionary_composed() {
    static const char chunk[16] = "a dictionary...";
    return ZBcomposeDictionary(chunk, sizeof chunk, dictionary_path, sizeof chunk) == 1;
}
// The builder prints a line at every call: the process's error output is
// sent away before the threads start (a one-time initialisation that a
// fork met half way would hold the child's first use for ever).
void dictionary_set_up() {
    const int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) dup2(fd, 2), close(fd);
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        std::snprintf(dictionary_path, sizeof dictionary_path, "/dev/shm/zb_testforkdict_%d.inc",
                      static_cast<int>(getpid()));
}
void dictionary_removed() { unlink(dictionary_path); }

// The streams whose descriptors are kept beside them (one lock over their
// list, taken at every opening, look-up and close).  Named pipes opened for
// writing, with their readers here: each thread keeps the last 16 it opened
// open (the list is long, and each look-up of a descriptor walks it under
// the lock), and finds each one's descriptor again at every use.  A child
// opens, writes, finds and closes one of its own beside the list it found.
// The pipes are made in a directory of the run's own.
char pipe_dir[64] = "";
void pipe_dir_made() {
    std::snprintf(pipe_dir, sizeof pipe_dir, "/tmp/zbforkpipesXXXXXX");
    if (!mkdtemp(pipe_dir)) std::snprintf(pipe_dir, sizeof pipe_dir, "/tmp");
}
void pipe_dir_removed() {
    if (DIR *d = opendir(pipe_dir)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') unlink((std::string(pipe_dir) + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(pipe_dir);
}
struct OpenPipe {
    zkit_fileinfo *fi;
    int reader, fd;
};
// The descriptor the library finds for a stream (a record opened over it
// is named after it); -2 when none.
int descriptor_found(FILE *fp) {
    zkit_fileinfo *fi = ZBopenFile(nullptr, "w", fp, ZB_OPEN_WRITEFP, nullptr);
    int fd = -2;
    if (fi && (!fi->name || std::sscanf(fi->name, "(FILE%d)", &fd) != 1)) fd = -2;
    if (fi) ZBcloseFile(fi, 0);
    return fd;
}
bool pipe_opened(OpenPipe *p, int slot) {
    static std::atomic<int> threads{0};
    thread_local const int me = threads.fetch_add(1);
    const std::string name = std::string(pipe_dir) + "/" + std::to_string(getpid()) + "-" +
                             std::to_string(me) + "-" + std::to_string(slot);
    if (mkfifo(name.c_str(), 0600) != 0 && errno != EEXIST) return false;
    p->reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (p->reader < 0) return false;
    p->fi = ZBopenFile(name.c_str(), "w", nullptr, 0, nullptr);
    p->fd = p->fi ? descriptor_found(p->fi->fp) : -2;
    char link[64], on[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", p->fd);
    const ssize_t n = readlink(link, on, sizeof on);
    return p->fi && std::fputs("x\n", p->fi->fp) >= 0 && n > 0 && name == std::string(on, static_cast<size_t>(n));
}
bool pipe_closed(OpenPipe *p) {
    bool ok = p->fi && ZBcloseFile(p->fi, 1) == 1;
    char b[4];
    ok = ok && read(p->reader, b, sizeof b) == 2;
    if (p->reader >= 0) close(p->reader);
    p->fi = nullptr;
    return ok;
}
bool pipes_written() {
    thread_local OpenPipe open_pipes[16] = {};
    thread_local int next = 0;
    OpenPipe &oldest = open_pipes[next];
    bool ok = !oldest.fi || pipe_closed(&oldest);
    ok = pipe_opened(&oldest, next) && ok;
    next = (next + 1) % 16;
    for (const OpenPipe &p : open_pipes)
        if (p.fi) ok = ok && descriptor_found(p.fi->fp) == p.fd;
    return ok;
}
bool pipe_written() {
    OpenPipe p = {nullptr, -1, -2};
    const bool opened = pipe_opened(&p, 99);
    return pipe_closed(&p) && opened;
}

// The same list through remote-object connections: a count of a dataset
// served by a listener of this process (whose thread serves the children's
// connections too).
zkit_dataset *served = nullptr;
char served_at[32] = "";
void listener_started() {
    served = ZBcreateDataset(nullptr, nullptr);
    const int port = zbnet::free_port();
    std::snprintf(served_at, sizeof served_at, "127.0.0.1:%d", port);
    if (served) ZBsetupRemoteRequestHandlerThread(&served->netif, port, served, 1, nullptr);
}
void listener_stopped() {
    if (!served) return;
    ZBshutdownRemoteRequestHandlerThread(&served->netif, nullptr);
    ZBdestroyDataset(served, nullptr);
    served = nullptr;
}
bool remote_counted() { return ZBcountRemoteDataset(served_at, nullptr, 0, nullptr) == 0; }

// The listener registry (one lock, taken by every set-up and shutdown of a
// listener): a listener of the thread's own dataset, not served, set up and
// shut down.  (a port another took meanwhile is tried again)
bool listener_set_up_and_shut_down() {
    thread_local zkit_dataset *mine = ZBcreateDataset(nullptr, nullptr);
    bool ok = false;
    for (int tries = 0; tries < 5 && !ok && mine; tries++) {
        ok = ZBsetupRemoteRequestHandlerThread(&mine->netif, zbnet::free_port(), mine, 0, nullptr) == 1;
        ZBshutdownRemoteRequestHandlerThread(&mine->netif, nullptr);
    }
    return ok && mine->netif.fd < 0;
}

const Busy kBusy[] = {
    {"live_objects", structures_come_and_go, one_structure},
    {"smiles_cache", cache_looked_up, cache_in_child},
    {"smarts_macros", macro_added, macro_in_child},
    {"mime_table", mime_looked_up, mime_looked_up},
    {"host_cache", host_looked_up, host_looked_up},
    {"currency_rates", rate_looked_up, rate_looked_up},
    {"tmp_dir", tmp_dir_looked_up, tmp_dir_looked_up},
    {"colour_names", colour_looked_up, colour_looked_up},
    {"registration_ids", regid_looked_up, regid_looked_up},
    {"regexp_cache", regexp_compiled, regexp_compiled},
    // (the compiler holds its lock only for a moment: many forks, each
    // child's first compilation tells)
    {"regexp_compiler", new_regexp_compiled, new_regexp_compiled, 2000, 1},
    {"random_state", random_drawn, random_drawn},
    {"computation_log", log_redirected, log_redirected},
    {"filter_table", filter_table_held, filter_table_held},
    {"environment", environment_emptied, environment_set},
    {"smarts_parser", smarts_decoded, smarts_decoded},
    {"key_methods", key_method_looked_up, key_method_looked_up},
    {"type_extensions", value_type_looked_up, value_type_looked_up},
    {"altrep_table", representation_stored, representation_stored},
    {"altrep_rows", representation_row_used, representation_row_used},
    {"swap_store", staged_and_back, staged_and_back},
    {"dictionary_builder", dictionary_composed, dictionary_composed, 100, 4, false, dictionary_set_up,
     dictionary_removed},
    {"known_streams", pipes_written, pipe_written, 300, 4, false, pipe_dir_made, pipe_dir_removed},
    // (the listener serves one connection at a time: few forks and uses)
    {"known_sockets", remote_counted, remote_counted, 50, 4, false, listener_started, listener_stopped},
    {"listeners", listener_set_up_and_shut_down, listener_set_up_and_shut_down, 100, 8},
};

// (the rates are read only with network look-ups allowed; no host is set)
const bool rates_reachable = [] {
    globcontrol.netaccess = 1;
    return true;
}();

void PrintTo(const Busy &busy, std::ostream *os) { *os << busy.name; }

// Run in a re-executed process, where the tables are still to be made.
// Exit 0: every child ended well; 1: a use failed; 2: a child was stuck
// (killed by its alarm).
void fork_while_busy(const Busy &what) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> busy;
    if (what.before) what.before();
    for (int k = 0; k < 3; k++)
        busy.emplace_back([&] {
            while (!stop.load()) {
                if (!what.work()) failed = true;
                done.fetch_add(1);
            }
        });
    std::vector<pid_t> children;
    for (int i = 0; i < what.forks; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5);
            bool ok = true;
            for (int n = 0; n < what.uses && ok; n++) ok = what.child();
            _exit(ok ? 0 : 1);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    stop = true;
    for (std::thread &t : busy) t.join();
    const int code = reap_children(children, done.load() > 0 && !failed.load() ? 0 : 1);
    if (what.after) what.after();
    _exit(code);
}

class FirstUseFork : public ::testing::TestWithParam<Busy> {};

INSTANTIATE_TEST_SUITE_P(Locks, FirstUseFork, ::testing::ValuesIn(kBusy),
                         [](const ::testing::TestParamInfo<Busy> &info) { return std::string(info.param.name); });

TEST_P(FirstUseFork, AChildForkedWhileOtherThreadsTakeALockTakesIt) {
#ifdef ZB_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    expect_forking_run_exits_zero([this] { fork_while_busy(GetParam()); });
}

// Every table above busy at once, beside threads that start, use the library
// and end (each takes a slot of the thread table and gives it back), while the main thread forks: no fork waits for
// ever (the process's own alarm), and each child uses every table.  Run in a
// re-executed process.  Exit 0: every child ended well; 1: a use failed; 2:
// a child was stuck.
void fork_while_all_busy() {
    alarm(60);
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> busy;
    for (const Busy &what : kBusy)
        if (what.with_all)
            busy.emplace_back([&] {
                while (!stop.load())
                    if (!what.work()) failed = true;
            });
    busy.emplace_back([&] {
        while (!stop.load()) std::thread([] { one_structure(); }).join();
    });
    std::vector<pid_t> children;
    for (int i = 0; i < 200; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5);
            bool ok = true;
            for (int n = 0; n < 16 && ok; n++)
                for (const Busy &what : kBusy) ok = ok && (!what.with_all || what.child());
            _exit(ok ? 0 : 1);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    stop = true;
    for (std::thread &t : busy) t.join();
    _exit(reap_children(children, failed.load() ? 1 : 0));
}

TEST(FirstUseForkOrder, AForkWhileEveryTableIsBusyGoesAndLeavesNoneHeld) {
#ifdef ZB_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    expect_forking_run_exits_zero([] { fork_while_all_busy(); });
}

// The object swap store set up and shut down over and over by one thread
// (each time staging and removing an object in between), while the main
// thread keeps interrupting it and forking: each child finds the store
// either whole or gone, never half set up nor half shut down, and sets it
// up (or takes it as it came), stages and removes an object of its own and
// shuts the store down.  Run in a re-executed process.  Exit 0: every child
// ended well; 1: a child's use or the thread's own failed; 2: a child was
// stuck (killed by its alarm).
bool swap_store_used(zkit_majorobj *obj) {
    // (in the working directory, as above: the shutdown forgets the setting)
    if (!globcontrol.swapdir) globcontrol.swapdir = ZBdupString(".", nullptr);
    const bool ok = ZBswapInit(nullptr) == 1 && ZBaddMajorobjToStage(obj) == 1 &&
                    ZBremoveMajorobjFromStage(obj) == 1;
    ZBswapFinalize();
    return ok;
}
void fork_while_the_swap_store_comes_and_goes() {
    zkit_majorobj *mine = reinterpret_cast<zkit_majorobj *>(decode("CCO"));
    zkit_majorobj *theirs = reinterpret_cast<zkit_majorobj *>(decode("CCN"));
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = pause_a_while;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    std::atomic<bool> stop{false}, failed{false};
    std::atomic<long> cycles{0};
    std::thread cycling([&] {
        while (!stop.load()) {
            if (!swap_store_used(mine)) failed = true;
            cycles.fetch_add(1);
        }
    });
    std::vector<pid_t> children;
    for (int i = 0; i < 300; i++) {
        pthread_kill(cycling.native_handle(), SIGUSR1);
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5);
            _exit(swap_store_used(theirs) ? 0 : 1);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    stop = true;
    cycling.join();
    _exit(reap_children(children, cycles.load() > 0 && !failed.load() ? 0 : 1));
}

TEST(SwapStoreFork, AChildForkedWhileAnotherThreadSetsTheStoreUpAndShutsItDownUsesIt) {
#ifdef ZB_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    expect_forking_run_exits_zero([] { fork_while_the_swap_store_comes_and_goes(); });
}

// A fork made by a thread with no first use under way anywhere goes at once,
// and the children of children still make their own first uses.
TEST(FirstUseForkNested, ChildrenOfChildrenMakeFirstUses) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(5);
                const pid_t grandchild = fork();
                if (grandchild == 0) {
                    alarm(5);
                    _exit(html_entity(nullptr) ? 0 : 1);
                }
                int status = 0;
                waitpid(grandchild, &status, 0);
                _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 && html_entity(nullptr) ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            std::fflush(stderr);
            _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
