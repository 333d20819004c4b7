// The global control record: its defaults, the table of search-path lists,
// the setters and the process services that live beside the record (the
// environment buffer, temporary file names, the user name, the local
// address list, Unix-domain sockets and log files).
#include "zkit_core.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

// Search-path defaults.  Lists of loadable modules carry no "." entry: a
// module is never picked up from whatever directory the host runs in.
#define ZB_MODULE_TAIL                                                       \
    "$DATADIR/localmodules\t$DATADIR/modules\t$ZORBEKHOME/OBJ/$OS\t"         \
    "$DATADIR/../OBJ/$OS\t/usr/local/zorbek/localmodules\t"                  \
    "/usr/local/zorbek/modules\t/usr/local/lib/zorbek/localmodules\t"        \
    "/usr/local/lib/zorbek/modules"

// Remote repositories of definitions and modules.  They are used only when a
// host raises both netaccess (2 or more) and urlautoload; a deployment sets
// its own repository here.
#define ZB_PROPERTY_REPOSITORY "https://repository.zorbek.invalid/props"
#define ZB_MODULE_REPOSITORY "https://repository.zorbek.invalid/modules/$OS"

#define ZB_MODULE_KEYX_LIST(var)                                              \
    "~/.zbcache\t" var "\t$ZORBEKHOME/OBJ/$OS\t$DATADIR/modules\t"            \
    "/usr/local/zorbek/modules\t/usr/local/lib/zorbek/modules"

constexpr const char *kPathDefaults[ZB_NPATHVARS] = {
    /* 0 scriptpackagepath */
    "$DATADIR\t$DATADIR/tcl8.6\t$DATADIR/tclx8.4\t$DATADIR/tk8.6\t"
    "$DATADIR/blt3.0\t$DATADIR/tix8.4\t$ZORBEK_PACKAGEDIR\t.",
    /* 1 proppath */
    "~/.zbcache\t$ZORBEK_PROPERTYDIR\t.\t$DATADIR/localprops\t$DATADIR/props\t"
    "$DATADIR/props/NCBI\t$DATADIR/props/COMPAT\t$DATADIR/../PROPS\t"
    "$DATADIR/../PROPS/NCBI\t$ZORBEKHOME/PROPS\t$ZORBEKHOME/PROPS/NCBI\t"
    "$ZORBEKHOME/PROPS/COMPAT\t/usr/local/zorbek/localprops\t"
    "/usr/local/zorbek/props\t/usr/local/lib/zorbek/localprops\t"
    "/usr/local/lib/zorbek/props\t" ZB_PROPERTY_REPOSITORY,
    /* 2 filterpath */
    "~/.zbcache\t.\t$DATADIR/localfilters\t$DATADIR/filters\t"
    "$ZORBEKHOME/FILTERS",
    /* 3 objectpath */
    "~/.zbcache\t$ZORBEKHOME/OBJ/$OS\t$DATADIR/modules\t"
    "$DATADIR/localmodules\t$ZORBEKHOME/OBJ/$OS\t$DATADIR/../OBJ/$OS\t"
    "/usr/local/zorbek/localmodules\t/usr/local/zorbek/modules\t"
    "/usr/local/lib/zorbek/localmodules\t/usr/local/lib/zorbek/modules\t"
    ZB_MODULE_REPOSITORY,
    /* 4 sourcepath */
    ".\t$DATADIR/modules\t$ZORBEKHOME/MODULES/#\t$ZORBEKHOME/CMDX/#\t"
    "$ZORBEKHOME/TYPEX/#\t$ZORBEKHOME/FILEX/#",
    /* 5 execpath */
    "$DATADIR\t$ZORBEKHOME/BIN/$OS\t$ZORBEKHOME/BIN",
    /* 6 testdatapath */
    "~/.zbcache\t.\t$ZORBEKHOME/TESTFILES",
    /* 7 auxdatapath */
    "~/.zbcache\t.\t$DATADIR $ZORBEKHOME/DATA",
    /* 8 typexpath */
    "~/.zbcache\t$ZORBEK_TYPEXDIR\t" ZB_MODULE_TAIL,
    /* 9 cmdxpath */
    "~/.zbcache\t$ZORBEK_CMDXDIR\t" ZB_MODULE_TAIL,
    /* 10 filexpath */
    "~/.zbcache\t$ZORBEK_FILEXDIR\t" ZB_MODULE_TAIL,
    /* 11 tablexpath */
    "~/.zbcache\t$ZORBEK_TABLEXDIR\t" ZB_MODULE_TAIL,
    /* 12 scriptpath */
    ".\t$ZORBEK_SCRIPTDIR\t$DATADIR/scripts\t$ZORBEKHOME/DISPLAYS\t"
    "$DATADIR/scripts",
    /* 13 sqlpath */
    "$DATADIR/scripts $MYSQL_PLUGIN_DIR $DATADIR/sql",
    /* 14 stationpath */
    "~/.zbcache\t.\t$ZORBEK_STATIONDIR\t$DATADIR/stations\t"
    "/usr/local/zorbek/stations\t/usr/local/zorbek/lib/stations",
    /* 15 keyxpath */
    ZB_MODULE_KEYX_LIST("$ZORBEK_KEYXDIR"),
    /* 16 repxpath */
    ZB_MODULE_KEYX_LIST("$ZORBEK_REPXDIR"),
    /* 17 dbxpath */
    ZB_MODULE_KEYX_LIST("$ZORBEK_DBXDIR"),
    /* 18 librarypath */
    "/usr/local/zorbek/lib\t/usr/local/lib/zorbek/lib\t$ZORBEK_PACKAGEDIR\t"
    "$ZORBEKHOME/LIB/$OS\t$DATADIR/lib",
    /* 19 fontpath */
    "~/.zbcache\t.\t$DATADIR/fonts",
    /* 20 trustedobjectpath */
    "$ZORBEKHOME/OBJ/$OS\t$DATADIR/modules\t/usr/local/zorbek/modules\t"
    "/usr/local/lib/zorbek/modules",
};

constexpr char *txt(const char *s) { return const_cast<char *>(s); }

zkit_globcontrol make_defaults() {
    zkit_globcontrol g{};
    g.initscripts = txt(ZB_DEFAULT_INITSCRIPTS);
    g.objectloadpolicy = 2;
    g.ncpus = 1;
    g.online = 1;
    g.connbondtypes = 0xc1a;
    g.stablebondtypes = 0xd9a;
    g.ringbondtypes = 0xc1a;
    g.ringsetmode = 1;
    g.maxrings = 1500;
    g.ssmatchsteplimit = 10000000;
    g.recognitiontimeout = 30;
    g.maxlibthreads = ZB_NTHREADSLOTS - 1;
    g.maxformulaatoms = 10000;
    g.compatversion = 4.9;
    g.plookuplimit = 512;
    g.stereohmode = 1;
    g.keepstereohydrogens = 1;
    g.badnamecache = 1;
    PathVar *lists[ZB_NPATHVARS] = {
        &g.scriptpackagepath, &g.proppath,     &g.filterpath,  &g.objectpath,
        &g.sourcepath,        &g.execpath,     &g.testdatapath, &g.auxdatapath,
        &g.typexpath,         &g.cmdxpath,     &g.filexpath,   &g.tablexpath,
        &g.scriptpath,        &g.sqlpath,      &g.stationpath, &g.keyxpath,
        &g.repxpath,          &g.dbxpath,      &g.librarypath, &g.fontpath,
        &g.trustedobjectpath};
    for (int i = 0; i < ZB_NPATHVARS; i++) lists[i]->spec = txt(kPathDefaults[i]);
    g.localdomain = txt(ZB_DEFAULT_LOCALDOMAIN);
    g.compounddbhost_default = txt(ZB_DEFAULT_COMPOUNDDBHOST);
    g.eutilshost_default = txt(ZB_DEFAULT_EUTILSHOST);
    g.resolverhost_default = txt(ZB_DEFAULT_RESOLVERHOST);
    g.resolver2host_default = txt(ZB_DEFAULT_RESOLVER2HOST);
    g.currencyhost_default = txt(ZB_DEFAULT_CURRENCYHOST);
    g.currency_default = txt(ZB_DEFAULT_CURRENCY);
    g.basedir = txt(ZB_DEFAULT_BASEDIR);
    g.netaccess = 0;
    g.connectretries = 5;
    g.threading = 1;
    g.screenprops[0] = txt("E_SCREEN");
    g.screenprops[1] = txt("E_SCREEN");
    g.screenprops[2] = txt("E_NO_HYDROGEN_SCREEN");
    g.screenprops[3] = txt("X_SCREEN");
    g.filereadscope = 1;
    g.filereadflag200 = 1;
    g.filehaddmode = 2;
    g.filereadflags = 0x800000;
    g.fileoutputlevel = 2;
    g.filepaper = 2;
    g.filewaitlimit = 0;
    g.minmmapsize = 0;
    g.maxmmapsize = 20000000;
    g.gunzipprogram = txt("/usr/bin/gunzip");
    g.bunzip2program = txt("bunzip2");
    g.iconvprogram = txt("iconv");
    g.proptimeouts = 1;
    g.sigguards = 1;
    g.defaultswapthreshold = 10000;
    g.cachelifetime = 86400;
    g.netlinelimit = 1048576;
    g.listenaddress = txt("127.0.0.1");
    g.asyncreplyport = 0;
    g.asyncreplysock = -1;
    g.netobjectlimit = 64 * 1024 * 1024;
    g.orcidprefix = txt("http://orcid.org/");
    g.swapmode = 1;
    g.valuebuflen = 200000;
    g.cpulimit = -1;
    g.datalimit = -1;
    g.ntclthreads = 1;
    g.propautoloadhook = ZBautoloadProperty;
    g.filterautoloadhook = ZBautoloadFilter;
    g.globalmutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    g.typexmutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    return g;
}

}  // namespace

extern "C" {

// Filled when the library is loaded, before any caller can reach it.
zkit_globcontrol globcontrol = make_defaults();

PathVar *const pathvars[ZB_NPATHVARS + 1] = {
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
    &globcontrol.trustedobjectpath, nullptr};

}  // extern "C"

const char *zb_default_path_spec(int index) {
    return (index >= 0 && index < ZB_NPATHVARS) ? kPathDefaults[index] : nullptr;
}

/* ---- setters -------------------------------------------------------------- */

extern "C" void ZBsetTrace(uint64_t mask) {
    int token = ZBmutexLock(&globcontrol.globalmutex);
    globcontrol.tracemask = mask & 0xffffffffu;
    ZBunlockGlobalMutex(token);
}

extern "C" void ZBsetWedgeInterpretation(int mode) {
    int token = ZBmutexLock(&globcontrol.globalmutex);
    globcontrol.wedgemode = mode;
    ZBunlockGlobalMutex(token);
}

extern "C" void ZBmakeStereoHydrogenExplicit(int mode) {
    int token = ZBmutexLock(&globcontrol.globalmutex);
    globcontrol.stereohmode = mode;
    ZBunlockGlobalMutex(token);
}

/* ---- property definition adjustments ---------------------------------------
 * These rebind built-in definitions once the property database exists; a
 * definition that is not there is skipped. */

extern "C" void ZBuseInternalScreenFunction(void) {
    zb_hook_use_internal_screen_function();
    ZBtrace(ZB_TRACE_INIT, 0,
            "redirect compute function pointers for internal "
            "E_SCREEN/E_NO_HYDROGEN_SCREEN");
}

extern "C" void ZBsetImageDataFormat(int type) {
    static const char *const images[] = {
        "E_GIF",        "M_GIF",        "X_GIF",        "D_GIF",
        "E_EMF_IMAGE",  "M_EMF_IMAGE",  "X_EMF_IMAGE",  "D_EMF_IMAGE",
        "E_PICT_IMAGE", "E_SVG_IMAGE",  "E_EPS_IMAGE",  "E_NCBI_THUMBNAIL",
        "E_NCBI_IMAGE"};
    for (const char *name : images)
        if (PropDefinitionP def = ZBgetPropDefinition(ZBPROP(name), 2)) def->pvtype = (PropValueType)type;
    zb_hook_set_image_function_type();
    ZBtrace(ZB_TRACE_INIT, 0, "change default image property datatypes to blob");
}

extern "C" void ZBsetVRMLDataFormat(int type) {
    PropDefinitionP def = ZBgetPropDefinition(ZBPROP("E_VRML"), 2);
    if (!def) return;
    def->pvtype = (PropValueType)type;
    ZBtrace(ZB_TRACE_INIT, 0, "change E_VRML default data format to blob");
}

/* ---- the environment buffer ------------------------------------------------
 * Texts handed to the environment are accounted in a fixed buffer, so that
 * a runaway caller cannot grow the environment without bound.  The
 * environment itself receives its own copy: emptying the buffer (shutdown)
 * never changes a variable already set. */

namespace {
pthread_mutex_t envmutex = PTHREAD_MUTEX_INITIALIZER;
char envbuf[ZB_ENVBUFSIZE];
size_t envused = 0;
// A fork holds the buffer (and so no other thread of the library is setting
// a variable, inside the C library's own environment lock), and the child
// starts it free.
[[maybe_unused]] const bool env_fork_steps = zkit::add_fork_steps(
    zkit::kForkEnvironment, {[] { pthread_mutex_lock(&envmutex); }, [] { pthread_mutex_unlock(&envmutex); },
                             [] { pthread_mutex_init(&envmutex, nullptr); }});
}  // namespace

extern "C" int ZBputenv(const char *text) try {
    pthread_mutex_lock(&envmutex);
    // (given back on every way out, also by an exception)
    zkit::ScopeExit unlocked([] { pthread_mutex_unlock(&envmutex); });
    if (!text) {
        envused = 0;
        envbuf[0] = '\0';
        return 0;
    }
    size_t len = std::strlen(text);
    if (!*text || *text == '=') return -1;  // no variable name
    if (len + 1 > ZB_ENVBUFSIZE - envused) return -1;
    char *copy = envbuf + envused;
    std::memcpy(copy, text, len + 1);
    const char *eq = std::strchr(copy, '=');
    // (the name is copied before the text is counted in: a copy short of
    // memory leaves the buffer as it was)
    const std::string name = eq && eq != copy ? std::string(copy, static_cast<size_t>(eq - copy)) : std::string();
    envused += len + 1;
    // (a bare name removes the variable)
    return name.empty() ? unsetenv(copy) : setenv(name.c_str(), eq + 1, 1);
} catch (...) {
    zkit::report_exception("ZBputenv", nullptr);
    return -1;
}

/* ---- temporary files -------------------------------------------------------
 * The name is made and the file created in one step (exclusive creation,
 * mode 0600), so no other user can create or replace it in between; the
 * caller opens it by name as before. */

namespace {
std::atomic<unsigned> tmpcounter{0};

bool blank_text(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!zb_is_white((unsigned char)*s)) return false;
    return true;
}
}  // namespace

namespace {
char *tmp_file_name(const char *prefix, const char *suffix, const char *dir) {
    const size_t kSize = 4096;
    if (!dir) dir = ZBgetCurrentTmpDir(NULL);
    if (!dir) return NULL;
    std::string path = dir;
    if (!blank_text(prefix)) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += prefix;
    } else if (path.empty() || path.back() != '/') {
        path += '/';
    }
    char num[16];
    std::snprintf(num, sizeof num, "%03u", tmpcounter.fetch_add(1) % 1000000u);
    path += num;
    path += "XXXXXX";
    size_t suffixlen = 0;
    if (suffix && *suffix) {
        if (suffix[0] != '.') path.push_back('.');
        path.append(suffix);
        suffixlen = std::strlen(suffix) + (suffix[0] != '.' ? 1 : 0);
    }
    if (path.size() + 1 > kSize) return NULL;
    char *name = static_cast<char *>(ZBmalloc(path.size() + 1));
    if (!name) return NULL;
    std::memcpy(name, path.c_str(), path.size() + 1);
    int fd = mkostemps(name, (int)suffixlen, O_CLOEXEC);
    if (fd < 0 || !*name) {
        ZBfree(name);
        return NULL;
    }
    close(fd);
    ZBtrace(ZB_TRACE_INIT, 0, "request tmp file name %s", name);
    return name;
}
}  // namespace

// (the name is built in a string: short of memory the call fails with error
// 1, its exception kept inside; the property log asks for a name while its
// lock is held)
extern "C" char *ZBtmpFileName(const char *prefix, const char *suffix, const char *dir) {
    return zkit::guarded_entry("ZBtmpFileName", nullptr, static_cast<char *>(nullptr),
                               [&] { return tmp_file_name(prefix, suffix, dir); });
}

extern "C" FILE *ZBtmpFILE(void) { return tmpfile(); }

/* ---- user name ------------------------------------------------------------- */

extern "C" const char *ZBgetUsername(void) {
    int token = ZBmutexLock(&globcontrol.globalmutex);
    if (!globcontrol.username) {
        const char *name = NULL;
        char buf[4096];
        struct passwd pw, *res = NULL;
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res &&
            res->pw_name && *res->pw_name)
            name = res->pw_name;
        if (!name) name = getenv("LOGNAME");
        if (!name || !*name) name = getenv("USER");
        if (!name || !*name) name = "unknown";
        globcontrol.username = zb_strdup(name);
    }
    const char *u = globcontrol.username;
    ZBunlockGlobalMutex(token);
    return u;
}

/* ---- local addresses -------------------------------------------------------- */

extern "C" char *ZBgetIPAddressString(char *buf, size_t size, const void *addr) {
    if (!buf) {
        buf = static_cast<char *>(ZBmalloc(16));
        if (!buf) return NULL;
        size = 16;
    }
    const unsigned char *b = static_cast<const unsigned char *>(addr);
    if (!b) {
        if (size) buf[0] = '\0';
        return buf;
    }
    std::snprintf(buf, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return buf;
}

namespace {
void add_local_address(uint32_t a) {
    int n = globcontrol.nipaddr;
    globcontrol.ipaddr[n] = a;
    globcontrol.ipaddrstr[n] = ZBgetIPAddressString(NULL, 0, &globcontrol.ipaddr[n]);
    globcontrol.nipaddr = n + 1;
}
}  // namespace

extern "C" void ZBgetLocalHostIPAddresses(void) try {
    const int token = ZBmutexLock(&globcontrol.globalmutex);
    // (given back on every way out, also by an exception)
    zkit::ScopeExit unlocked([token] { ZBunlockGlobalMutex(token); });
    if (globcontrol.nipaddr > 0) return;
    ZBtrace(ZB_TRACE_INIT, 0, "register localhost address in IP list");
    add_local_address(htonl(INADDR_LOOPBACK));
    bool found = false;
    if (globcontrol.online && globcontrol.hostname && *globcontrol.hostname) {
        ZBtrace(ZB_TRACE_INIT, 0, "start IP address lookup via gethostbyname()");
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo *res = NULL;
        if (getaddrinfo(globcontrol.hostname, NULL, &hints, &res) == 0) {
            found = true;
            int slot = 0;
            for (struct addrinfo *ai = res; ai && slot < ZB_NIPADDR;
                 ai = ai->ai_next, slot++) {
                if (ai->ai_family != AF_INET) {
                    ZBtrace(ZB_TRACE_INIT, 0, "skip IP6 entry in slot %d", slot);
                    continue;
                }
                uint32_t a = ((struct sockaddr_in *)ai->ai_addr)->sin_addr.s_addr;
                if (a == 0) {
                    ZBtrace(ZB_TRACE_INIT, 0, "skip null entry in slot %d", slot);
                    continue;
                }
                bool dup = false;
                for (int k = 0; k < globcontrol.nipaddr; k++)
                    if (globcontrol.ipaddr[k] == a) dup = true;
                if (dup) {
                    ZBtrace(ZB_TRACE_INIT, 0, "skip duplicate entry in slot %d", slot);
                    continue;
                }
                if (globcontrol.nipaddr >= ZB_NIPADDR) break;
                add_local_address(a);
                ZBtrace(ZB_TRACE_INIT, 0, "identified new host IP address %d as %08X (%s)",
                        globcontrol.nipaddr - 1, (unsigned)ntohl(a),
                        globcontrol.ipaddrstr[globcontrol.nipaddr - 1]);
            }
            freeaddrinfo(res);
        }
    } else if (!globcontrol.online) {
        ZBtrace(ZB_TRACE_INIT, 0,
                "system does not appear to be online, skipping IP address determination");
    }
    if (!found)
        ZBtrace(ZB_TRACE_INIT, 0, "lookup of host data by gethostbyname() failed or skipped");
} catch (...) {
    zkit::report_exception("ZBgetLocalHostIPAddresses", nullptr);
}

/* ---- Socket and pipe streams ----------------------------------------------------
 * Their writes cannot deliver SIGPIPE: a socket's go through send() without
 * it, a pipe's hold it blocked in the writing thread and take back the one
 * a pipe without reader raised.  A short count marks the stream in error.
 * Each has a record in a list, from its opening to its close: its
 * descriptor, needed beside it (a shutdown of one direction, the status or
 * lock of a pipe or socket), and the error of its first failed write, which
 * its close reports.  A stream the toolkit writes but did not make so (a
 * plain file's, a standard or a caller's) has no record: the file layer
 * keeps its first failed write's error in a note (zb_keep_write_errno). */

namespace {

ssize_t send_all_quietly(int fd, const char *buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(fd, buf + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return static_cast<ssize_t>(done);
}

// The same, ended at the deadline (milliseconds of the monotonic clock)
// however the peer takes the bytes: a peer reading a trickle keeps each
// single send going, never the whole.  A write cut by the deadline sets
// ETIMEDOUT.
ssize_t send_all_until(int fd, const char *buf, size_t size, long long deadline) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(fd, buf + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const long long left = deadline - zb_monotonic_ms();
            if (left <= 0) {
                errno = ETIMEDOUT;
                break;
            }
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX)) < 0 && errno != EINTR)
                break;
            continue;
        }
        break;
    }
    return static_cast<ssize_t>(done);
}

// A pipe whose reader has gone raises SIGPIPE in the writing thread.  Held
// blocked there, it stays pending and is taken back, unless one was
// pending already (the caller's, which is left as it was); the thread's
// mask is then restored.  Other threads and the dispositions are untouched.
ssize_t write_pipe_quietly(int fd, const char *buf, size_t size) {
    sigset_t pipe_only, before, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = write(fd, buf + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            err = n < 0 ? errno : EIO;
            break;
        }
    }
    if (err == EPIPE && !was_pending) {
        const struct timespec now = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (err) errno = err;
    return static_cast<ssize_t>(done);
}

struct KnownStream {
    int fd;
    FILE *fp;
    FILE *command;  // a command's pipe: the stream whose close ends the command
    int write_errno;  // the first failed write's error (0: none failed)
    long long deadline;  // a socket's: when its writes end (monotonic ms; 0 never)
    KnownStream *next;
};

pthread_mutex_t known_mutex = PTHREAD_MUTEX_INITIALIZER;
KnownStream *known_streams = nullptr;
// The list's holders take no other lock and allocate nothing under it.
[[maybe_unused]] const bool known_fork_steps = zkit::add_fork_steps(
    zkit::kForkKnownStreams, {[] { pthread_mutex_lock(&known_mutex); }, [] { pthread_mutex_unlock(&known_mutex); },
                               [] { pthread_mutex_init(&known_mutex, nullptr); }});

ssize_t known_stream_read(void *cookie, char *buf, size_t size) {
    return read(static_cast<KnownStream *>(cookie)->fd, buf, size);
}

// A short count leaves the stream in error; the first one's error is kept
// for the close to report (the stream's later flushes find nothing to
// write and say no more).  The stream's own lock is held around its writes.
ssize_t kept_error(KnownStream *k, ssize_t done, size_t size) {
    if (static_cast<size_t>(done) < size && !k->write_errno) k->write_errno = errno ? errno : EIO;
    return done;
}

ssize_t known_socket_write(void *cookie, const char *buf, size_t size) {
    auto *k = static_cast<KnownStream *>(cookie);
    errno = 0;
    return kept_error(k, k->deadline ? send_all_until(k->fd, buf, size, k->deadline)
                                     : send_all_quietly(k->fd, buf, size),
                      size);
}

ssize_t known_pipe_write(void *cookie, const char *buf, size_t size) {
    auto *k = static_cast<KnownStream *>(cookie);
    errno = 0;
    return kept_error(k, write_pipe_quietly(k->fd, buf, size), size);
}

int known_stream_close(void *cookie) {
    auto *k = static_cast<KnownStream *>(cookie);
    pthread_mutex_lock(&known_mutex);
    for (KnownStream **p = &known_streams; *p; p = &(*p)->next)
        if (*p == k) {
            *p = k->next;
            break;
        }
    pthread_mutex_unlock(&known_mutex);
    // (the command's status is not the stream's: only a failed close or
    // wait fails it)
    const int r = k->command ? (pclose(k->command) == -1 ? -1 : 0) : close(k->fd);
    ZBfree(k);
    return r;
}

// A stream whose record is on the list from its opening to its close: it
// reads through read(), writes through writer.
FILE *known_stream(int fd, FILE *command, const char *mode,
                   ssize_t (*writer)(void *, const char *, size_t), long long deadline = 0) {
    if (fd < 0) {
        errno = EBADF;
        return NULL;
    }
    auto *k = static_cast<KnownStream *>(ZBmalloc(sizeof(KnownStream)));
    if (!k) {
        errno = ENOMEM;
        return NULL;
    }
    k->fd = fd;
    k->command = command;
    k->write_errno = 0;
    k->deadline = deadline;
    cookie_io_functions_t io;
    std::memset(&io, 0, sizeof io);
    const bool both = std::strchr(mode, '+') != nullptr;
    if (both || mode[0] == 'r') io.read = known_stream_read;
    if (both || mode[0] != 'r') io.write = writer;
    io.close = known_stream_close;
    k->fp = fopencookie(k, mode, io);
    if (!k->fp) {
        const int e = errno;
        ZBfree(k);
        errno = e;
        return NULL;
    }
    pthread_mutex_lock(&known_mutex);
    k->next = known_streams;
    known_streams = k;
    pthread_mutex_unlock(&known_mutex);
    return k->fp;
}

}  // namespace

FILE *zb_socket_write_stream(int fd) { return known_stream(fd, nullptr, "w", known_socket_write); }

FILE *zb_socket_stream(int fd, const char *mode) {
    return known_stream(fd, nullptr, mode, known_socket_write);
}

FILE *zb_socket_stream_within(int fd, const char *mode, int ms) {
    return known_stream(fd, nullptr, mode, known_socket_write, zb_monotonic_ms() + (ms > 0 ? ms : 0) + 1);
}

int zb_send_within(int fd, const char *buf, size_t size, int ms) {
    return send_all_until(fd, buf, size, zb_monotonic_ms() + (ms > 0 ? ms : 0) + 1) ==
           static_cast<ssize_t>(size);
}

FILE *zb_pipe_write_stream(int fd, FILE *command) {
    return known_stream(command ? fileno(command) : fd, command, "w", known_pipe_write);
}

namespace {
// The descriptor and the first failed write's errno a listed stream keeps;
// false for a stream not on the list.
bool known_record(FILE *fp, int *fd, int *write_errno) {
    bool found = false;
    pthread_mutex_lock(&known_mutex);
    for (const KnownStream *k = known_streams; k; k = k->next)
        if (k->fp == fp) {
            *fd = k->fd;
            *write_errno = k->write_errno;
            found = true;
            break;
        }
    pthread_mutex_unlock(&known_mutex);
    return found;
}
}  // namespace

int zb_stream_descriptor(FILE *fp) {
    const int fd = fileno(fp);
    if (fd >= 0) return fd;
    int known = -1, write_errno = 0;
    known_record(fp, &known, &write_errno);
    return known;
}

namespace {
// The first failed write's error of streams without a record, from the
// failure to the stream's close (held under the list's lock).
struct FailedStream {
    FILE *fp;
    int write_errno;
    FailedStream *next;
};
FailedStream *failed_streams = nullptr;
}  // namespace

void zb_keep_write_errno(FILE *fp, int err) {
    if (!fp || !err || fileno(fp) < 0) return;
    auto *f = static_cast<FailedStream *>(ZBmalloc(sizeof(FailedStream)));
    pthread_mutex_lock(&known_mutex);
    bool kept = false;
    for (const FailedStream *g = failed_streams; g && !kept; g = g->next) kept = g->fp == fp;
    if (!kept && f) {
        f->fp = fp;
        f->write_errno = err;
        f->next = failed_streams;
        failed_streams = f;
        f = nullptr;
    }
    pthread_mutex_unlock(&known_mutex);
    ZBfree(f);
}

void zb_forget_write_errno(FILE *fp) {
    FailedStream *gone = nullptr;
    pthread_mutex_lock(&known_mutex);
    for (FailedStream **p = &failed_streams; *p; p = &(*p)->next)
        if ((*p)->fp == fp) {
            gone = *p;
            *p = gone->next;
            break;
        }
    pthread_mutex_unlock(&known_mutex);
    ZBfree(gone);
}

int zb_stream_write_errno(FILE *fp) {
    int fd = -1, kept = 0;
    if (fileno(fp) < 0) {
        known_record(fp, &fd, &kept);
    } else {
        pthread_mutex_lock(&known_mutex);
        for (const FailedStream *g = failed_streams; g; g = g->next)
            if (g->fp == fp) {
                kept = g->write_errno;
                break;
            }
        pthread_mutex_unlock(&known_mutex);
    }
    return kept ? kept : EIO;
}

// (a SIGPIPE the thread did not hold blocked cannot be pending in it: it
// would have been delivered, or dropped when ignored; so only a thread that
// held it already asks; a write that went through raised none, so only
// after a failure is one taken)
void zb_quiet_pipe::begin() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before_);
    if (sigismember(&before_, SIGPIPE) == 1) {
        sigset_t pending;
        was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
}

void zb_quiet_pipe::end() {
    const int saved = errno;
    const bool failed = !watched_ || std::ferror(watched_) || saved == EPIPE;
    if (failed && !was_pending_) {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        const struct timespec now = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    if (sigismember(&before_, SIGPIPE) != 1) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
}

bool zb_pipe_can_signal(FILE *fp) {
    const int fd = fp ? fileno(fp) : -1;
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

namespace zbpipe {
std::atomic<uint64_t> stream_kinds[1u << kKindSlotBits];
}  // namespace zbpipe

bool zb_ask_items_may_signal(FILE *fp) {
    if (!fp) fp = stdout;
    const int fd = fileno(fp);
    if (fd < 0) return false;
    const int kept = zbpipe::kept_kind(fp, fd);
    if (kept >= 0) return kept != 0;
    const bool may = zb_pipe_can_signal(fp);
    const auto address = reinterpret_cast<uintptr_t>(fp);
    if ((static_cast<uint64_t>(address) >> 48) == 0 && fd < 0x8000)
        zbpipe::kind_slot(address).store(
            static_cast<uint64_t>(address) << 16 | static_cast<uint64_t>(fd) << 1 | (may ? 1 : 0),
            std::memory_order_relaxed);
    return may;
}

size_t zb_item_fwrite_through(const void *data, size_t n, FILE *fp) {
    const zb_quiet_pipe quiet(zb_items_may_signal_held(fp), fp);
    return zb_fwrite_held(data, n, fp);
}

namespace {

// How long an opening of a named pipe waits for its reader, in steps.
constexpr int kReaderWaitSteps = 200;
constexpr long kReaderWaitStepNs = 10 * 1000 * 1000;  // 2 s in all

}  // namespace

int zb_open_block_file(const char *path, int flags, mode_t mode, bool *pipe) {
    if (pipe) *pipe = false;
    // Without a reader a named pipe refuses a non-blocking opening (ENXIO)
    // where a blocking one would wait for ever; a regular file takes no
    // notice of the flag.
    int fd = -1;
    for (int step = 0;; step++) {
        fd = open(path, flags | O_NONBLOCK, mode);
        if (fd >= 0 || errno != ENXIO || step >= kReaderWaitSteps) break;
        const struct timespec pause = {0, kReaderWaitStepNs};
        nanosleep(&pause, nullptr);
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        // (anything else is written blocking, as it would have been)
        const int fl = fcntl(fd, F_GETFL);
        if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            const int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        if (pipe) *pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    }
    return fd;
}

int zb_count_overflow(FILE *fp, ErrorFuncP ef) {
    ZBerror(ef, 339, fp ? fileno(fp) : -1, std::strerror(EOVERFLOW));
    return -1;
}

size_t zb_write_block(int fd, const void *data, size_t len, bool pipe) {
    const zb_quiet_pipe quiet(pipe);
    const auto *p = static_cast<const char *>(data);
    size_t done = 0;
    while (p && done < len) {
        const ssize_t w = write(fd, p + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    return done;
}

/* ---- Unix-domain sockets ------------------------------------------------------
 * Serving: an existing socket at the path is replaced (nothing else is ever
 * unlinked), the new socket is made private to the user, and only a peer
 * running as the same user is accepted. */

extern "C" FILE *ZBopenUnixSocket(const char *path, const char *mode, ErrorFuncP ef) {
    if (!path || !mode) return NULL;
    struct sockaddr_un sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path, sizeof sa.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        char eb[256];
        ZBerror(ef, 492, sa.sun_path, ZBgetErrnoMsg(errno, eb, sizeof eb));
        return NULL;
    }
    if (mode[0] == 'r' || mode[0] == 'p') {
        struct stat st;
        if (lstat(sa.sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(sa.sun_path);
        if (bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0 ||
            chmod(sa.sun_path, 0600) != 0 || listen(fd, 10) != 0) {
            int err = errno;
            char eb[256];
            close(fd);
            ZBerror(ef, 493, sa.sun_path, ZBgetErrnoMsg(err, eb, sizeof eb));
            return NULL;
        }
        int conn;
        for (;;) {
            conn = accept4(fd, NULL, NULL, SOCK_CLOEXEC);
            if (conn < 0) {
                if (errno == EINTR) continue;
                break;
            }
            struct ucred cred;
            socklen_t cl = sizeof cred;
            if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &cl) == 0 &&
                cred.uid == geteuid())
                break;
            close(conn);
        }
        close(fd);
        if (conn < 0) return NULL;
        FILE *fp = fdopen(conn, "r");
        if (!fp) close(conn);
        return fp;
    }
    if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        int err = errno;
        char eb[256];
        close(fd);
        ZBerror(ef, 492, sa.sun_path, ZBgetErrnoMsg(err, eb, sizeof eb));
        return NULL;
    }
    FILE *fp = zb_socket_write_stream(fd);
    if (!fp) close(fd);
    return fp;
}

/* ---- log files -----------------------------------------------------------------
 * A NULL path logs to standard error; closing a log never closes one of
 * the standard streams. */

extern "C" FILE *ZBopenLogfile(const char *path) {
    if (!path) return stderr;
    return fopen(path, "w");
}

extern "C" int ZBcloseLogfile(FILE *fp) {
    if (!fp) return 0;
    if (zb_is_standard_stream(fp)) return fflush(fp);
    return fclose(fp);
}

int zb_is_standard_stream(FILE *fp) {
    return fp && (fp == stdin || fp == stdout || fp == stderr);
}

char *zb_strdup(const char *s) {
    if (!s) return NULL;
    size_t n = std::strlen(s) + 1;
    char *d = static_cast<char *>(ZBmalloc(n));
    if (d) std::memcpy(d, s, n);
    return d;
}
