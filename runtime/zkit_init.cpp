// Library start-up and shutdown, the signal dispositions of a started
// toolkit, resource limits, the exit-handler registration, the interpreter
// information record and a few getters.
#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_threads_int.h"
#include "zkit_coorvec.h"
#include "zkit_mol.h"

#include "compute/zkit_hash.h"
#include "linenotation/zkit_smarts_mutex.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

pthread_mutex_t initmux = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// A fork waits for a start-up or shutdown under way in another thread
// (before it holds first uses off, as both make first uses under the lock),
// so that the child finds the library started or not, never half way;
// unless the forking thread holds a lock that start-up and shutdown take
// under this one (a definition's or the database's read-write lock, the
// global mutex, the value-type extensions'), or is inside a computation,
// which a shutdown waits for: the fork would then wait against its own
// thread's holds, so it goes on, and the child finds the library as the
// other thread left it.  The child starts the lock free, or still held as
// far as the forking thread held it.
// (the forking thread's own: threads that fork at once run the steps at once)
constinit thread_local bool init_held_for_fork = false;
// A fork that waits for the lock is let in first: start-up and shutdown
// taken afresh hold back while one waits (a thread that starts the library
// up and shuts it down over and over would otherwise take the lock again
// before the waiting fork, which the mutex does not order, and starve it).
// Only for the forks waiting when they come: forks let in are counted, so
// that threads forking over and over do not starve a start-up in turn.
std::atomic<int> forks_waiting{0};
std::atomic<unsigned> forks_let_in{0};
void hold_init_for_fork() {
    init_held_for_fork = pthread_mutex_trylock(&initmux) == 0;
    if (init_held_for_fork || zb_thread_holds_rw_locks() || zkit::forking_thread_holds(globcontrol.globalmutex) ||
        zkit::forking_thread_holds(globcontrol.typexmutex) || zkit::computing_here())
        return;
    forks_waiting.fetch_add(1);
    init_held_for_fork = pthread_mutex_lock(&initmux) == 0;
    forks_let_in.fetch_add(1);
    forks_waiting.fetch_sub(1);
}
// Takes the start-up lock, after the forks waiting for it as it comes (a
// thread that holds it already takes it again at once: a fork waits for
// that thread).
void take_init_lock() {
    if (!zkit::forking_thread_holds(initmux)) {
        const unsigned ahead = static_cast<unsigned>(forks_waiting.load());
        const unsigned from = forks_let_in.load();
        while (ahead > 0 && forks_waiting.load() > 0 && forks_let_in.load() - from < ahead) sched_yield();
    }
    pthread_mutex_lock(&initmux);
}
// Raised by a shutdown from the closing of the way in to computations to
// the end of its wait for the database's holders, in which it has freed
// nothing: a fork that did not wait for it (its thread holds what the
// shutdown waits for, or is inside a computation) leaves a child that has
// not the shutdown's thread, and finds the library started again, its way
// in open.
std::atomic<int> shutdown_holding_off{0};
void open_init_after_fork() {
    if (init_held_for_fork) pthread_mutex_unlock(&initmux);
}
void open_init_in_child() {
    // (the forks still waiting were other threads of the parent's)
    forks_waiting.store(0, std::memory_order_relaxed);
    if (!init_held_for_fork) {
        zkit::start_free_in_child(initmux, false);
        if (shutdown_holding_off.load(std::memory_order_relaxed)) {
            shutdown_holding_off.store(0, std::memory_order_relaxed);
            __atomic_store_n(&globcontrol.shuttingdown, 0, __ATOMIC_RELAXED);
            zkit::open_computations();
        }
        return;
    }
    // (the hold taken for the fork is given back; those the forking thread
    // had before go on, under its new thread id)
    initmux.__data.__owner = gettid();
    pthread_mutex_unlock(&initmux);
}
[[maybe_unused]] const bool init_fork_steps =
    zkit::add_fork_steps(zkit::kForkStartup, {hold_init_for_fork, open_init_after_fork, open_init_in_child});
pthread_mutex_t ipmux = PTHREAD_MUTEX_INITIALIZER;
int ipcount = 0;
// (its holders call nothing under it, so the forking thread never holds it:
// a child starts it free, whichever other thread held it)
[[maybe_unused]] const bool ipcount_fork_steps = zkit::add_fork_steps(
    zkit::kForkInterpreters, {nullptr, nullptr, [] { pthread_mutex_init(&ipmux, nullptr); }});

const size_t kResolveBuf = 20480;
// How long shutdown waits for the computations under way in other threads.
const long kShutdownWaitMs = 10000;
// The process's exit handler: the shutdown, made only when it need not wait
// (the library is left as it is otherwise).
void shut_down_at_exit();

// What start-up allocated, so that shutdown frees exactly that and a later
// start-up begins from the same defaults.
struct StartupOwned {
    bool datapath = false;
    bool screenprops = false;
    char *screendefaults[ZB_NSCREENPROPS] = {};
    char *localdomain_default = nullptr;
    char *currency_working_default = nullptr;
    char *basedir_default = nullptr;
};
StartupOwned owned;

const char *nz(const char *s) { return s ? s : ""; }

bool dir_searchable(const std::string &d) {
    struct stat st;
    return stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(d.c_str(), R_OK | X_OK) == 0;
}

void putenv_or_say(const std::string &text) {
    if (ZBputenv(text.c_str()) != 0)
        fprintf(stderr, "failed to set environment variable `%s'\n", text.c_str());
}

void free_text(char *&p) {
    ZBfree(p);
    p = nullptr;
}

/* ---- platform string ------------------------------------------------------- */

void trim_right(std::string &s) {
    while (!s.empty() && zb_is_white((unsigned char)s.back())) s.pop_back();
}

void system_information() {
    struct utsname u;
    if (uname(&u) == 0) {
        globcontrol.hostname = zb_strdup(u.nodename);
        globcontrol.machine = zb_strdup(u.machine);
        std::string os = u.sysname;
        while (!os.empty() && isdigit((unsigned char)os.back())) os.pop_back();
        os += u.release;
        for (;;) {
            size_t dots = 0;
            for (char c : os) dots += c == '.';
            if (dots <= 1) break;
            os.resize(os.rfind('.'));
        }
        if (!std::strcmp(u.machine, "alpha")) os += "alpha";
        size_t rel = os.find("-RELEASE");
        if (rel != std::string::npos) os.resize(rel);
        globcontrol.osname = zb_strdup(os.c_str());
        std::string platform = os;
        if (FILE *fp = fopen("/etc/distro", "r")) {
            char line[256] = "";
            if (fgets(line, sizeof line, fp)) {
                std::string d(line, strnlen(line, 19));
                trim_right(d);
                platform += "-" + d;
            }
            fclose(fp);
        } else if (std::strstr(u.machine, "_64")) {
            platform += "-64";
        }
        globcontrol.platform = zb_strdup(platform.c_str());
    } else {
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        globcontrol.hostname = zb_strdup(host);
        globcontrol.machine = zb_strdup("unknown");
        globcontrol.platform = zb_strdup("unknown");
    }
}

/* ---- signals -----------------------------------------------------------------
 * The toolkit takes over SIGTERM and SIGHUP (the shutdown made at exit, then
 * death by that signal) and ignores SIGUSR1 and SIGUSR2, but only where the host left
 * the default disposition; shutdown gives back what is still the toolkit's.
 * The handler itself only writes the signal number to a pipe; a watcher
 * thread runs the shutdown in thread context. */

const int kSignals[] = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2};
bool signal_taken[4] = {};
int sigpipe_fds[2] = {-1, -1};
std::atomic<pid_t> watcher_pid{0};

void *signal_watcher(void *started) {
    sem_post(static_cast<sem_t *>(started));
    for (;;) {
        int sig = 0;
        ssize_t n = read(sigpipe_fds[0], &sig, sizeof sig);
        if (n < 0 && errno == EINTR) continue;
        if (n != (ssize_t)sizeof sig) return nullptr;
        // The process ends right after: the shutdown is the one made at
        // exit, which waits for no computation under way and no hold on the
        // definitions (the library is then left as it is).
        shut_down_at_exit();
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        kill(getpid(), sig);
        return nullptr;
    }
}

void forget_watcher_in_child() { watcher_pid.store(0); }
[[maybe_unused]] const bool watcher_fork_steps =
    zkit::add_fork_steps(zkit::kForkSignalWatcher, {nullptr, nullptr, forget_watcher_in_child});

bool start_signal_watcher() {
    if (watcher_pid.load() == getpid()) return true;
    if (sigpipe_fds[0] >= 0) {
        close(sigpipe_fds[0]);
        close(sigpipe_fds[1]);
        sigpipe_fds[0] = sigpipe_fds[1] = -1;
    }
    if (pipe2(sigpipe_fds, O_CLOEXEC) != 0) return false;
    pthread_t t;
    pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
    // The watcher starts with every signal blocked: were it to inherit the
    // caller's mask, a signal meant for the host (Ctrl-C, say) could reach it
    // before it runs, and the host's handler would then run on a thread that
    // never wakes the host's own waits.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    // The start returns once the watcher runs: a fork made right after it
    // then never catches the new thread half way through its own start-up
    // (in the runtime's allocator, say), whose locks the child would find
    // held for good.
    sem_t started;
    sem_init(&started, 0, 0);
    int rc = pthread_create(&t, &a, signal_watcher, &started);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    pthread_attr_destroy(&a);
    if (rc == 0)
        while (sem_wait(&started) != 0 && errno == EINTR) {
        }
    sem_destroy(&started);
    if (rc != 0) return false;
    watcher_pid.store(getpid());
    return true;
}

bool disposition_is_default(int sig) {
    struct sigaction cur;
    return sigaction(sig, nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) &&
           cur.sa_handler == SIG_DFL;
}

void install_signals() {
    for (int i = 0; i < 4; i++) {
        int sig = kSignals[i];
        if (signal_taken[i] || !disposition_is_default(sig)) continue;
        bool exit_signal = sig == SIGTERM || sig == SIGHUP;
        if (exit_signal && !start_signal_watcher()) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = exit_signal ? ZBsignalExit : SIG_IGN;
        if (sigaction(sig, &sa, nullptr) == 0) signal_taken[i] = true;
    }
}

void restore_signals() {
    for (int i = 0; i < 4; i++) {
        if (!signal_taken[i]) continue;
        signal_taken[i] = false;
        int sig = kSignals[i];
        struct sigaction cur;
        if (sigaction(sig, nullptr, &cur) != 0 || (cur.sa_flags & SA_SIGINFO)) continue;
        bool exit_signal = sig == SIGTERM || sig == SIGHUP;
        // the handler sets both exit signals to ignored before the shutdown
        bool ours = exit_signal ? (cur.sa_handler == ZBsignalExit || cur.sa_handler == SIG_IGN)
                                : cur.sa_handler == SIG_IGN;
        if (ours) signal(sig, SIG_DFL);
    }
}

void sigxcpu_handler(int) {
    static const char msg[] = "cpu limit exceeded";
    ssize_t rc = write(2, msg, sizeof msg - 1);
    (void)rc;
    _exit(1);
}

/* ---- working copies of settings ------------------------------------------------ */

void make_working_copies() {
    if (!owned.screenprops) {
        for (int i = 0; i < ZB_NSCREENPROPS; i++) {
            owned.screendefaults[i] = globcontrol.screenprops[i];
            if (globcontrol.screenprops[i])
                globcontrol.screenprops[i] = zb_strdup(globcontrol.screenprops[i]);
        }
        owned.screenprops = true;
    }
    owned.currency_working_default = globcontrol.currency;
    if (globcontrol.currency_default)
        globcontrol.currency = zb_strdup(globcontrol.currency_default);
    owned.localdomain_default = globcontrol.localdomain;
    if (globcontrol.localdomain) globcontrol.localdomain = zb_strdup(globcontrol.localdomain);
    struct HostPair {
        char **working;
        char *def;
    } hosts[] = {{&globcontrol.compounddbhost, globcontrol.compounddbhost_default},
                 {&globcontrol.eutilshost, globcontrol.eutilshost_default},
                 {&globcontrol.resolverhost, globcontrol.resolverhost_default},
                 {&globcontrol.resolver2host, globcontrol.resolver2host_default},
                 {&globcontrol.currencyhost, globcontrol.currencyhost_default}};
    for (HostPair &h : hosts) *h.working = globcontrol.netaccess ? zb_strdup(h.def) : nullptr;
}

void free_working_copies() {
    if (owned.screenprops) {
        for (int i = 0; i < ZB_NSCREENPROPS; i++) {
            ZBfree(globcontrol.screenprops[i]);
            globcontrol.screenprops[i] = owned.screendefaults[i];
        }
        owned.screenprops = false;
    }
    char **hosts[] = {&globcontrol.compounddbhost, &globcontrol.eutilshost,
                      &globcontrol.resolverhost, &globcontrol.resolver2host,
                      &globcontrol.currencyhost};
    for (char **h : hosts) free_text(*h);
    ZBfree(globcontrol.currency);
    globcontrol.currency = owned.currency_working_default;
}

}  // namespace

/* ---- start-up ------------------------------------------------------------------ */

extern "C" void ZBresetGlobals(void) {
    static char resetdot[2] = ".";
    globcontrol.proppath.spec = resetdot;
    globcontrol.filterpath.spec = resetdot;
    PathVar *nulled[] = {&globcontrol.objectpath, &globcontrol.typexpath,
                         &globcontrol.cmdxpath,   &globcontrol.filexpath,
                         &globcontrol.sqlpath,    &globcontrol.keyxpath,
                         &globcontrol.repxpath,   &globcontrol.dbxpath,
                         &globcontrol.trustedobjectpath};
    for (PathVar *pv : nulled) pv->spec = nullptr;
    globcontrol.removebuildpath = 1;
    globcontrol.initscripts = nullptr;
}

namespace {
// The steps of start-up, made under its lock; a C++ exception out of them
// (a container's failed allocation) leaves what they made for
// abandon_start_up.
void start_up(int argc, char **argv, int minimal, const char *longname, const char *shortname,
              const char *version, int apptype) {
    // Its steps go on past an allocation of the heap layer that failed (a
    // definition not registered, say): the start-up then fails as it fails
    // for an exception, checked before a step builds on what failed.
    const unsigned failed_before = zkmem::failed_allocations();
    const auto all_served = [failed_before] {
        if (zkmem::failed_allocations() != failed_before) throw std::bad_alloc();
    };
    if (apptype == 2 || apptype == 7 || apptype == 11) ZBresetGlobals();
    // (closed by the last shutdown, so that no computation ran on what it freed)
    zkit::open_computations();

    // globalmutex and typexmutex are static recursive mutexes: they exist
    // before start-up and survive a restart.
    ZBinitSmartsMutex();

    PgmInfo &pi = globcontrol.pgminfo;
    pi.appname = zb_strdup(shortname);
    pi.applongname = zb_strdup(longname);
    globcontrol.apptype = apptype;
    if (version) {
        pi.appversion = zb_strdup(version);
    } else {
        char v[32];
        zkit::c_snprintf(v, sizeof v, "%.3f", ZB_TOOLKIT_VERSION / 1000.0);
        pi.appversion = zb_strdup(v);
    }
    globcontrol.starttime = time(nullptr);
    ZBtrace(ZB_TRACE_INIT, 0,
            "inititalization started, minimal flag %d long app name '%s' short app name "
            "'%s' app version '%s'",
            minimal, nz(pi.applongname), nz(pi.appname), nz(pi.appversion));
    const char *args[3];
    for (int i = 0; i < 3; i++)
        args[i] = i >= argc ? "(none)" : (argv && argv[i] ? argv[i] : "");
    ZBtrace(ZB_TRACE_INIT, 0, "argc %d argv[0] '%s' argv[1] '%s' argv[2] '%s'", argc,
            args[0], args[1], args[2]);

    tzset();
    globcontrol.tzoffset = (int)timezone;
    ZBtrace(ZB_TRACE_INIT, 0, "set timezone to %d", globcontrol.tzoffset);
    long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
    globcontrol.ncpus = ncpu > 0 ? (int)ncpu : 1;
    long page = sysconf(_SC_PAGESIZE);
    globcontrol.pagesize = page > 0 ? (int)page : 4096;
    system_information();

    ZBgetLocalHostIPAddresses();
    ZBtrace(ZB_TRACE_INIT, 0, "identify operating system as %s", nz(globcontrol.platform));

    if (!minimal) {
        putenv_or_say(std::string("OS=") + nz(globcontrol.platform));
        if (!getenv("HOME") && ZBputenv("HOME=/") != 0)
            // the host goes on without HOME; nothing here ends it
            fputs("cannot expand environment for HOME var\n\n", stdout);
        std::string arch = std::string(nz(globcontrol.machine)) + ":" + nz(globcontrol.platform);
        globcontrol.archname = zb_strdup(arch.c_str());
        globcontrol.archpattern = zb_strdup("i586.linux.*");
    }

    ZBgetUsername();

    owned.basedir_default = globcontrol.basedir;
    if (const char *home = getenv("ZORBEKHOME")) {
        globcontrol.basedir = zb_strdup(home);
    } else {
        const char *def = globcontrol.basedir ? globcontrol.basedir : ZB_DEFAULT_BASEDIR;
        ZBtrace(ZB_TRACE_INIT, 0, "use default base directory `%s'", def);
        std::string buf(kResolveBuf, '\0');
        strresolve(&buf[0], kResolveBuf, def);
        globcontrol.basedir = zb_strdup(buf.c_str());
        putenv_or_say(std::string("ZORBEKHOME=") + globcontrol.basedir);
    }
    std::string base = nz(globcontrol.basedir);

    if (!getenv("LIBDIR")) {
        std::string cand = base + "/LIB/" + nz(globcontrol.platform);
        if (!dir_searchable(cand)) cand = base + "/LIB";
        putenv_or_say("LIBDIR=" + cand);
    }

    std::string datadir;
    if (const char *d = getenv("DATADIR")) {
        datadir = d;
    } else {
        datadir = base + "/DATA";
        putenv_or_say("DATADIR=" + datadir);
    }
    if (!globcontrol.datapath) {
        globcontrol.datapath = zb_strdup(datadir.c_str());
        owned.datapath = true;
    }

    if (!datadir.empty()) {
        ZBtrace(ZB_TRACE_INIT, 0,
                "start trusted executable directory determination with data directory `%s'",
                datadir.c_str());
        std::string t = datadir + "/lib";
        if (!dir_searchable(t)) {
            t = base + "/BIN/" + nz(globcontrol.platform);
            if (!dir_searchable(t)) t = ".";
        }
        globcontrol.trustedexecdir = zb_strdup(t.c_str());
        ZBtrace(ZB_TRACE_INIT, 0, "set trusted executable directory to `%s'", t.c_str());
        std::string cp = datadir + "/java:" + datadir + "/java/*";
        globcontrol.javaclasspath = zb_strdup(cp.c_str());
        ZBtrace(ZB_TRACE_INIT, 0, "set java class path to `%s'", cp.c_str());
        putenv_or_say("CLASSPATH=" + cp);
    }

    for (int i = 0; pathvars[i]; i++) {
        PathVar *pv = pathvars[i];
        if (pv != &globcontrol.fontpath) continue;
        ZBtrace(ZB_TRACE_INIT, 0, "resolve original path var slot %d: %s", i,
                pv->spec ? pv->spec : "(null)");
        std::string buf(kResolveBuf, '\0');
        ZBfree(pv->dirs);
        pv->dirs = pv->spec ? zb_strdup(ZBresolvePathList(&buf[0], kResolveBuf, pv->spec, 1))
                            : nullptr;
        ZBtrace(ZB_TRACE_INIT, 0, "resolved to: %s", pv->dirs ? pv->dirs : "(null)");
    }

    if (globcontrol.removebuildpath && ZB_BUILD_DIRECTORY[0]) {
        ZBtrace(ZB_TRACE_INIT, 0, "remove build path 1 `%s'", ZB_BUILD_DIRECTORY);
        for (int i = 0; pathvars[i]; i++) zb_remove_build_path(pathvars[i]->dirs, ZB_BUILD_DIRECTORY);
    }

    make_working_copies();
    globcontrol.pathsinitialized = 1;
    ZBtrace(ZB_TRACE_INIT, 0, "path initialization completed");

    if (!globcontrol.nullfp) {
        globcontrol.nullfp = fopen("/dev/null", "we");
        if (!globcontrol.consolefp) {
            // never let the console become the host's controlling terminal
            int fd = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                globcontrol.consolefp = fdopen(fd, "w");
                if (!globcontrol.consolefp) close(fd);
            }
        }
    }

    ZBfree(globcontrol.usercopy);
    globcontrol.usercopy = zb_strdup(globcontrol.username);
    if (globcontrol.usercopy && globcontrol.usercopy[0]) {
        size_t n = std::strlen(globcontrol.usercopy);
        globcontrol.userinitials[0] = globcontrol.usercopy[0];
        globcontrol.userinitials[1] = globcontrol.usercopy[n - 1];
    }
    globcontrol.useraffiliation = nullptr;
    globcontrol.useremail = nullptr;
    ZBtrace(ZB_TRACE_INIT, 0, "user data collected");

    struct stat st;
    if (argc > 0 && argv && argv[0] && stat(argv[0], &st) == 0)
        pi.appdate = st.st_mtime;
    else
        pi.appdate = 1353517302;
    snprintf(globcontrol.instanceid, sizeof globcontrol.instanceid, "%s%lu",
             nz(globcontrol.username), (unsigned long)globcontrol.starttime);

    zb_hook_init_property_database();
    all_served();
    ZBgetCurrentThreadComputationSlot(1, 0);
    ZBtrace(ZB_TRACE_INIT, 0, "property table initialization completed");
    ZBinitFilters(0);
    ZBtrace(ZB_TRACE_INIT, 0, "filter initialization completed");
    zb_hook_init_alias_list();
    ZBtrace(ZB_TRACE_INIT, 0, "alias initialization completed");

    ZBinitElementSymbols();
    ZBtrace(ZB_TRACE_INIT, 0, "esymbol initialization completed");
    all_served();

    zb_hook_register_module_sets();
    ZBinitExtraTypeXModules(nullptr);
    if (!minimal) zb_hook_build_full_tables();

    zb_hook_build_smarts_macro_table();
    ZBinitErrors();
    zb_hook_init_extra_props();
    zb_hook_init_label_properties();
    ZBinitFilters(1);
    ZBuseInternalScreenFunction();
    ZBsetImageDataFormat(14);

    static std::atomic<bool> exit_registered{false};
    bool expected = false;
    if (exit_registered.compare_exchange_strong(expected, true))
        ZBsetExitFunction(shut_down_at_exit, "ZBshutdown");
    zb_hook_init_display_styles();

    install_signals();

    ZBinitMultiTimer();
    ZBtrace(ZB_TRACE_INIT, 0, "initialization completed");
    ZBinternalConsistencyChecks();
    all_served();
}

// What start-up made, freed (by shutdown, and by a start-up that failed
// half way), so that the next start-up begins from the same defaults.
void release_started() {
    zb_hook_shutdown_early();
    ZBshutdownMultiTimer();

    ZBtrace(ZB_TRACE_INIT, 0, "free system tables regardless of Tcl support");
    zb_hook_free_system_tables();
    for (void *&t : globcontrol.systables) t = nullptr;

    zb_hook_reset_modules();
    ZBresetAllFilters();

    ZBtrace(ZB_TRACE_INIT, 0, "start system info cleanup");
    PgmInfo &pi = globcontrol.pgminfo;
    free_text(pi.appname);
    free_text(pi.applongname);
    free_text(pi.appversion);
    char **sysinfo[] = {&globcontrol.machine,  &globcontrol.platform, &globcontrol.osname,
                        &globcontrol.archname, &globcontrol.hostname, &globcontrol.archpattern,
                        &globcontrol.usercopy, &globcontrol.useraffiliation,
                        &globcontrol.username, &globcontrol.useremail, &globcontrol.userpubkey};
    for (char **p : sysinfo) free_text(*p);
    free_working_copies();

    ZBtrace(ZB_TRACE_INIT, 0, "start freeing of captcha data");
    if (globcontrol.captchadata[1] && globcontrol.captchadata[1][0]) {
        struct stat st;
        if (lstat(globcontrol.captchadata[1], &st) == 0 && S_ISREG(st.st_mode))
            unlink(globcontrol.captchadata[1]);
    }
    for (char *&c : globcontrol.captchadata) free_text(c);

    ZBtrace(ZB_TRACE_INIT, 0, "start freeing of path data");
    if (globcontrol.pathsinitialized) {
        ZBfree(globcontrol.basedir);
        globcontrol.basedir = owned.basedir_default;
        ZBfree(globcontrol.localdomain);
        globcontrol.localdomain = owned.localdomain_default;
        if (owned.datapath) free_text(globcontrol.datapath);
        owned.datapath = false;
        free_text(globcontrol.trustedexecdir);
        free_text(globcontrol.javaclasspath);
        globcontrol.pathsinitialized = 0;
    }

    ZBtrace(ZB_TRACE_INIT, 0, "free Tcl error function");
    ZBfreeErrorFunction(globcontrol.tclerrfunc);
    globcontrol.tclerrfunc = nullptr;

    ZBtrace(ZB_TRACE_INIT, 0, "start freeing property default and magic values");
    ZBtrace(ZB_TRACE_INIT, 0, "start freeing property definition data");
    zb_hook_free_property_definitions();
    ZBtrace(ZB_TRACE_INIT, 0, "property definition data cleanup complete");
    ZBresetAllTypexModules();

    ZBswapFinalize();
    zb_hook_shutdown_late();

    ZBtrace(ZB_TRACE_INIT, 0, "clear paths");
    for (int i = 0; pathvars[i]; i++) free_text(pathvars[i]->dirs);

    ZBputenv(NULL);
    zb_hook_free_display_styles();
    for (char *&s : globcontrol.ipaddrstr) free_text(s);
    std::memset(globcontrol.ipaddr, 0, sizeof globcontrol.ipaddr);
    globcontrol.nipaddr = 0;

    // the standard streams stay open whatever a host stored here
    FILE **streams[] = {&globcontrol.outfp, &globcontrol.errfp, &globcontrol.nullfp};
    for (FILE **f : streams) {
        if (*f && !zb_is_standard_stream(*f)) fclose(*f);
        *f = nullptr;
    }

    ZBvacateThreadComputationSlot(NULL, 0);
    ZBfreeErrorMessageBuffers();

    zb_release_fault_guards();
    restore_signals();
}

// A start-up that failed half way: new computations are refused again, as
// after a shutdown, and what it made is freed, so that the library is not
// started and a later ZBinit begins afresh.  Were computations under way
// in other threads (calls made before the library was started), what was
// made is left as it is, to be made again by that later start-up.
void abandon_start_up() {
    int running = 0;
    if (!zkit::close_computations(0, &running)) return;
    __atomic_store_n(&globcontrol.shuttingdown, 1, __ATOMIC_RELAXED);
    release_started();
    zkit::seal_computations();
    __atomic_store_n(&globcontrol.shuttingdown, 0, __ATOMIC_RELEASE);
    ZBtrace(ZB_TRACE_INIT, 0, "start-up failed: what it made is freed");
}
}  // namespace

extern "C" void ZBinit(void *, int argc, char **argv, int minimal, const char *longname,
                       const char *shortname, const char *version, int apptype) {
    // (the first test without the lock: a start-up finished by another
    // thread is seen with all it made)
    if (__atomic_load_n(&globcontrol.initialized, __ATOMIC_ACQUIRE)) return;
    globcontrol.initbegun = 1;
    take_init_lock();
    if (globcontrol.initialized) {
        pthread_mutex_unlock(&initmux);
        return;
    }
    try {
        start_up(argc, argv, minimal, longname, shortname, version, apptype);
        globcontrol.apptype = 7;
        __atomic_store_n(&globcontrol.initialized, 1, __ATOMIC_RELEASE);
    } catch (...) {
        abandon_start_up();
        zkit::report_exception("ZBinit", nullptr);
    }
    pthread_mutex_unlock(&initmux);
}

/* ---- shutdown ------------------------------------------------------------------- */

namespace {
// The shutdown; at_exit for the process's exit handler.
void shut_down(bool at_exit) {
    if (!__atomic_load_n(&globcontrol.initialized, __ATOMIC_ACQUIRE)) return;
    // At exit a start-up or shutdown under way in another thread is not
    // waited for either.
    if (at_exit) {
        if (pthread_mutex_trylock(&initmux) != 0) {
            ZBtrace(ZB_TRACE_INIT, 0, "start-up or shutdown under way at exit: library left as it is");
            return;
        }
    } else if (zb_thread_holds_rw_locks() && !zkit::forking_thread_holds(initmux)) {
        // A thread holding a read-write lock does not wait for another
        // thread's shutdown, which waits for the database's holders: once
        // that one is under way this call returns, and it goes on.
        const struct timespec step = {0, 200000};
        while (pthread_mutex_trylock(&initmux) != 0) {
            if (__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE)) return;
            nanosleep(&step, nullptr);
        }
    } else {
        take_init_lock();
    }
    if (!globcontrol.initialized || __atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED)) {
        pthread_mutex_unlock(&initmux);
        return;
    }
    // No computation may run on the definitions and tables freed below: new
    // ones are refused from now on, and those under way in other threads
    // are waited for (with the locks still working, before the switch below
    // turns them off).  A shutdown that cannot wait for them, or is made
    // from inside a computation, is refused with error 30 (the computations
    // still under way as its step) and leaves the library as it was.  At
    // exit nothing is waited for and nothing reported: the process is
    // ending, and what the library holds goes with it.
    int running = 0;
    // (from the closing of the way in: a child forked meanwhile by a thread
    // that did not wait for this shutdown finds the way open again)
    shutdown_holding_off.store(1, std::memory_order_relaxed);
    if (!zkit::close_computations(at_exit ? 0 : kShutdownWaitMs, &running)) {
        zkit::open_computations();
        shutdown_holding_off.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&initmux);
        if (at_exit)
            ZBtrace(ZB_TRACE_INIT, 0, "computations under way at exit (%d): library left as it is", running);
        else
            ZBerror(nullptr, 30, "ZBshutdown", running);
        return;
    }
    zb_hook_shutdown_begin();
    __atomic_store_n(&globcontrol.shuttingdown, 1, __ATOMIC_RELAXED);  // read by ending threads
    // A thread ending now gives its thread table slots back under the global
    // mutex and its definitions' per-thread data under the database's read
    // lock, and once it sees the switch leaves the latter to this shutdown:
    // one pass through each waits for a thread that began before the switch,
    // so that none is still at the definitions when they are freed below.
    // At exit a hold on the database (a host's, outside any computation,
    // that may last) is not waited for: the library is left as it is.
    pthread_mutex_lock(&globcontrol.globalmutex);
    pthread_mutex_unlock(&globcontrol.globalmutex);
    const bool holders_gone = zb_wait_for_slot_givers(at_exit ? 0 : 1);
    shutdown_holding_off.store(0, std::memory_order_relaxed);
    if (!holders_gone) {
        __atomic_store_n(&globcontrol.shuttingdown, 0, __ATOMIC_RELEASE);
        zkit::open_computations();
        pthread_mutex_unlock(&initmux);
        ZBtrace(ZB_TRACE_INIT, 0, "definitions database held at exit: library left as it is");
        return;
    }
    ZBtrace(ZB_TRACE_INIT, 0, "enter library shutdown handler");
    release_started();
    zkit::seal_computations();
    __atomic_store_n(&globcontrol.initialized, 0, __ATOMIC_RELEASE);
    // (released: an ending thread that sees the switch down walks the
    // definitions as this shutdown left them)
    __atomic_store_n(&globcontrol.shuttingdown, 0, __ATOMIC_RELEASE);
    ZBtrace(ZB_TRACE_INIT, 0, "shutdown handler execution complete");
    if (globcontrol.logfile) {
        ZBcloseLogfile(globcontrol.logfile);
        globcontrol.logfile = nullptr;
    }
    pthread_mutex_unlock(&initmux);
}

void shut_down_at_exit() { shut_down(true); }
}  // namespace

extern "C" void ZBshutdown(void) { shut_down(false); }

/* ---- signals, exit handler, limits ------------------------------------------------ */

// Async-signal-safe: both exit signals become ignored and the number goes
// to the watcher thread, which shuts the toolkit down and then lets the
// signal end the process.  Without a watcher (a child forked after start-up)
// the signal takes its default course at once.
extern "C" void ZBsignalExit(int sig) {
    int saved = errno;
    struct sigaction ign;
    std::memset(&ign, 0, sizeof ign);
    sigemptyset(&ign.sa_mask);
    ign.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ign, nullptr);
    sigaction(SIGHUP, &ign, nullptr);
    if (watcher_pid.load() == getpid() && sigpipe_fds[1] >= 0 &&
        write(sigpipe_fds[1], &sig, sizeof sig) == (ssize_t)sizeof sig) {
        errno = saved;
        return;
    }
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);  // delivered with the default action once the handler returns
    errno = saved;
}

extern "C" int ZBsetExitFunction(void (*handler)(void), const char *name) {
    ZBtrace(ZB_TRACE_INIT, 0, "register %s() as atexit()-handler", nz(name));
    return atexit(handler);
}

extern "C" int ZBsetResourceLimits(int cpuseconds, long databytes) {
    int ok = 1;
    struct rlimit rl;
    if (cpuseconds) {
        if (getrlimit(RLIMIT_CPU, &rl) == 0) {
            rl.rlim_cur = (rlim_t)cpuseconds;
            if (rl.rlim_max != RLIM_INFINITY && rl.rlim_cur > rl.rlim_max) rl.rlim_cur = rl.rlim_max;
            if (setrlimit(RLIMIT_CPU, &rl) == 0) {
                signal(SIGXCPU, sigxcpu_handler);
                globcontrol.cpulimit = cpuseconds;
            } else {
                ok = 0;
            }
        } else {
            ok = 0;
        }
    }
    if (databytes) {
        if (getrlimit(RLIMIT_DATA, &rl) == 0) {
            rl.rlim_cur = (rlim_t)databytes;
            if (rl.rlim_max != RLIM_INFINITY && rl.rlim_cur > rl.rlim_max) rl.rlim_cur = rl.rlim_max;
            if (setrlimit(RLIMIT_DATA, &rl) == 0)
                globcontrol.datalimit = (int)databytes;
            else
                ok = 0;
        } else {
            ok = 0;
        }
    }
    return ok;
}

extern "C" void ZBinternalConsistencyChecks(void) {}

/* ---- interpreter information ------------------------------------------------------ */

extern "C" void ZBinitInterpreterInfo(InterpreterInfo *info, const char *name) {
    if (!info) return;
    info->level = INTERPLEVEL_NONE;
    info->type = INTERPRETER_NONE;
    info->name = zb_strdup(name);
    info->slave = nullptr;
    info->master = nullptr;
    std::memset(&info->iptid, 0, sizeof info->iptid);
    info->proclist = nullptr;
}

namespace {
void reset_interpreter(InterpreterInfo *info, int type) {
    info->slave = nullptr;
    info->master = nullptr;
    free_text(info->name);
    free_text(info->proclist);
    info->type = (InterpreterType)type;
    info->level = INTERPLEVEL_NONE;
    std::memset(&info->iptid, 0, sizeof info->iptid);
}
}  // namespace

extern "C" int ZBsetInterpreterLevel(InterpreterInfo *info, int type, int level,
                                     const char *name, int) {
    if (!info) return 1;
    if (type != (int)info->type && info->level) reset_interpreter(info, info->type);
    if (level < 1 || level > 4) {
        reset_interpreter(info, type);
        return 1;
    }
    if (level > (int)info->level) {
        info->type = (InterpreterType)type;
        if (!info->name) {
            pthread_mutex_lock(&ipmux);
            int n = ipcount++;
            pthread_mutex_unlock(&ipmux);
            if (name) {
                info->name = zb_strdup(name);
            } else {
                char buf[32];
                snprintf(buf, sizeof buf, "interp%d", n);
                info->name = zb_strdup(buf);
            }
        }
        if (type > 1) fputs("no interpreter types other than Tcl currently supported\n", stderr);
        info->level = (InterpreterLevel)level;
    }
    return 1;
}

/* ---- getters ------------------------------------------------------------------------ */

extern "C" int ZBgetValueBufferLength(void) { return globcontrol.valuebuflen; }
extern "C" const char *ZBgetFontPath(void) { return globcontrol.fontpath.dirs; }
extern "C" const char *ZBgetDataPath(void) { return globcontrol.datapath; }
extern "C" int ZBgetPrime(int index) { return zb_prime_entry(index); }
extern "C" const char *ZBgetAppVersion(void) { return globcontrol.pgminfo.appversion; }

