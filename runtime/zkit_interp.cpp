// Object handles, the live-object registry, the autoload functions, the
// reader of script procedures embedded in definition texts, the date and
// time decoder and the collector of valid property definitions.
#include "runtime/zkit_interp.h"

#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

/* ---- live major objects ------------------------------------------------------ */

// The registry is split into shards by address, each with its own lock, so
// that threads creating and destroying objects side by side seldom meet on
// one lock.  A shard keeps its objects in an open-addressed table of
// addresses (linear probing; a released entry leaves a tombstone until the
// table is rebuilt), so that registering and releasing allocate nothing but
// the table's growth.  The table is made on the first registration and only
// ever replaced by a rebuilt one: exit handlers may still consult it.
namespace {
constexpr unsigned kLiveShards = 64;
constexpr size_t kLiveFirstRoom = 16;
const void *const kLiveErased = reinterpret_cast<const void *>(uintptr_t{1});  // (no record lies at 1)

struct LiveTable {
    const void **slots = nullptr;
    size_t cap = 0;   // a power of two, 0 before the first registration
    size_t used = 0;  // live entries
    size_t dead = 0;  // tombstones
};
struct alignas(64) LiveShard {
    pthread_mutex_t mux = PTHREAD_MUTEX_INITIALIZER;  // guards `table`
    LiveTable table;                                   // live objects of the shard
};
LiveShard liveshards[kLiveShards];

// A child forked while another thread holds a shard (every structure made or
// destroyed takes one, and the first registration of a shard makes its
// table) would wait for it for ever.  A fork raises the gate and then takes
// and gives back each shard in turn, so that the work under way on it ends;
// work that takes a shard afterwards sees the gate and gives the shard back
// until the fork is done.  (Not every shard held at once: a thread may hold
// only so many locks under the thread sanitizer.  Registered when the
// library is loaded.)
std::atomic<int> shards_gate{0};
// (the forking thread's own fork handlers may still make or destroy a
// structure: the gate is not for them)
constinit thread_local bool tl_raised_gate = false;

void lock_shard(LiveShard &sh) {
    pthread_mutex_lock(&sh.mux);
    for (int g; (g = shards_gate.load(std::memory_order_acquire)) != 0 && !tl_raised_gate;) [[unlikely]] {
        pthread_mutex_unlock(&sh.mux);
        shards_gate.wait(g, std::memory_order_acquire);
        pthread_mutex_lock(&sh.mux);
    }
}

void hold_shards_for_fork() {
    tl_raised_gate = true;
    shards_gate.fetch_add(1, std::memory_order_seq_cst);
    for (LiveShard &sh : liveshards) {
        pthread_mutex_lock(&sh.mux);
        pthread_mutex_unlock(&sh.mux);
    }
}
void open_shards_after_fork() {
    tl_raised_gate = false;
    shards_gate.fetch_sub(1, std::memory_order_seq_cst);
    shards_gate.notify_all();
}
// (the child's only thread is the forking one)
void open_shards_in_child() {
    tl_raised_gate = false;
    shards_gate.store(0, std::memory_order_relaxed);
}
[[maybe_unused]] const bool shards_held =
    zkit::add_fork_steps(zkit::kForkLiveObjects, {hold_shards_for_fork, open_shards_after_fork, open_shards_in_child});

LiveShard &live_shard(const void *obj) {
    // Records are at least 16-byte aligned; the bits above mix the pages.
    uintptr_t a = reinterpret_cast<uintptr_t>(obj) >> 4;
    a ^= a >> 7;
    a ^= a >> 13;
    return liveshards[a % kLiveShards];
}

// The first entry to probe for obj in a table of cap entries (the high
// bits of a multiplicative hash: the low ones chose the shard).
size_t live_home(const void *obj, size_t cap) {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (cap - 1);
}

// Rebuilds a table without tombstones and at most half full; false (the
// table as it was) when memory runs out.
bool live_rebuild(LiveTable &t) {
    size_t cap = t.cap ? t.cap : kLiveFirstRoom;
    while ((t.used + 1) * 2 > cap) cap *= 2;
    auto *slots = static_cast<const void **>(std::calloc(cap, sizeof(const void *)));
    if (!slots) return false;
    for (size_t i = 0; i < t.cap; i++) {
        const void *p = t.slots[i];
        if (!p || p == kLiveErased) continue;
        size_t j = live_home(p, cap);
        while (slots[j]) j = (j + 1) & (cap - 1);
        slots[j] = p;
    }
    std::free(static_cast<void *>(t.slots));
    t.slots = slots;
    t.cap = cap;
    t.dead = 0;
    return true;
}

// The entry holding obj, or SIZE_MAX.
size_t live_find(const LiveTable &t, const void *obj) {
    if (!t.cap) return SIZE_MAX;
    for (size_t j = live_home(obj, t.cap);; j = (j + 1) & (t.cap - 1)) {
        const void *p = t.slots[j];
        if (p == obj) return j;
        if (!p) return SIZE_MAX;
    }
}

void live_insert(LiveTable &t, const void *obj) {
    // Rebuilt past three quarters in use; a table that cannot grow takes
    // entries while one empty entry stays to end the probes.
    if ((t.used + t.dead + 1) * 4 > t.cap * 3 && !live_rebuild(t) && t.used + t.dead + 1 >= t.cap) return;
    size_t grave = SIZE_MAX;
    size_t j = live_home(obj, t.cap);
    for (;; j = (j + 1) & (t.cap - 1)) {
        const void *p = t.slots[j];
        if (p == obj) return;  // registered already
        if (!p) break;
        if (p == kLiveErased && grave == SIZE_MAX) grave = j;
    }
    if (grave != SIZE_MAX) {
        j = grave;
        t.dead--;
    }
    t.slots[j] = obj;
    t.used++;
}
}  // namespace

extern "C" void zb_register_live_object(void *obj) {
    if (!obj) return;
    LiveShard &sh = live_shard(obj);
    lock_shard(sh);
    live_insert(sh.table, obj);
    pthread_mutex_unlock(&sh.mux);
}

extern "C" void zb_unregister_live_object(void *obj) {
    if (!obj) return;
    LiveShard &sh = live_shard(obj);
    lock_shard(sh);
    LiveTable &t = sh.table;
    const size_t j = live_find(t, obj);
    if (j != SIZE_MAX) {
        t.slots[j] = kLiveErased;
        t.used--;
        t.dead++;
    }
    pthread_mutex_unlock(&sh.mux);
}

extern "C" int zb_is_live_object(const void *obj) {
    if (!obj) return 0;
    LiveShard &sh = live_shard(obj);
    lock_shard(sh);
    const int live = live_find(sh.table, obj) != SIZE_MAX ? 1 : 0;
    pthread_mutex_unlock(&sh.mux);
    return live;
}

/* ---- handles ----------------------------------------------------------------
 * The handle of a major object is its address printed with "%p".  Decoding
 * never trusts the text: the address must name a registered live object of
 * the class asked for. */

namespace {
enum { HANDLE_ENS = 1, HANDLE_REACTION = 2, HANDLE_DATASET = 3 };

void *decode_handle(const char *text, int lock, int cls) {
    if (!text) return NULL;
    while (zb_is_white((unsigned char)*text)) text++;
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return NULL;
    char *end = NULL;
    errno = 0;
    unsigned long long v = std::strtoull(text + 2, &end, 16);
    if (end == text + 2 || errno) return NULL;
    while (zb_is_white((unsigned char)*end)) end++;
    if (*end) return NULL;
    void *obj = reinterpret_cast<void *>(static_cast<uintptr_t>(v));
    if (!zb_is_live_object(obj) || !zb_hook_object_has_class(obj, cls)) return NULL;
    if (lock && zb_hook_lock_major_object(obj) == 0) return NULL;
    return obj;
}
}  // namespace

extern "C" void *ZBdecodeEnsHandle(void *, const char *text, int lock) {
    return decode_handle(text, lock, HANDLE_ENS);
}
extern "C" void *ZBdecodeReactionHandle(void *, const char *text, int lock) {
    return decode_handle(text, lock, HANDLE_REACTION);
}
extern "C" void *ZBdecodeDatasetHandle(void *, const char *text, int lock) {
    return decode_handle(text, lock, HANDLE_DATASET);
}
extern "C" void *ZBdecodeTableHandle(void *, const char *, int) { return NULL; }

/* ---- autoload functions -------------------------------------------------------
 * Each scans one search-path list.  A list that start-up left unresolved is
 * searched in "." and the home directory by the scanner, but only for
 * definition and data files: loadable modules are looked for on resolved
 * lists only. */

namespace {
const size_t kPathBuf = 4096;

int autoload_file(const PathVar &pv, const char *name, const char *s1, const char *s2,
                  char *buf, bool module) {
    if (!name || !*name || !buf) return 0;
    buf[0] = '\0';
    if (module && !pv.dirs) return 0;
    return zb_hook_scan_auto_path(pv.dirs, name, s1, s2, buf, kPathBuf);
}

intptr_t read_definition(const char *dir, const char *path, StringTable *t, char *out,
                         const char *, void *, void *, void *, void *) {
    return reinterpret_cast<intptr_t>(ZBautoReadPropDescFile(dir, path, t, out));
}
intptr_t read_filter(const char *dir, const char *path, StringTable *t, char *out, const char *,
                     void *, void *, void *, void *) {
    return reinterpret_cast<intptr_t>(ZBautoReadFilterDescFile(dir, path, t, out));
}
// Reading a found file looks its names up again; those lookups must not
// start a scan of their own.
thread_local int loading_definition = 0;
thread_local int loading_filter = 0;
}  // namespace

extern "C" struct zkit_propdef *ZBautoloadProperty(const char *name) {
    if (!name || !*name || loading_definition) return NULL;
    char path[kPathBuf];
    loading_definition++;
    // (no database lock here: a found file's records look their filters up
    // in the filter table before its reader takes the lock)
    intptr_t r = ZBscanAutoPath(globcontrol.proppath.dirs, name, "xpd", "prp", NULL, 0,
                                read_definition, path, NULL, NULL, NULL, NULL);
    loading_definition--;
    return reinterpret_cast<struct zkit_propdef *>(r);
}

extern "C" void *ZBautoloadFilter(const char *text) {
    if (!text || !*text || loading_filter) return NULL;
    char path[kPathBuf];
    loading_filter++;
    intptr_t r = ZBscanAutoPath(globcontrol.filterpath.dirs, text, "fil", NULL, NULL, 0,
                                read_filter, path, NULL, NULL, NULL, NULL);
    loading_filter--;
    return reinterpret_cast<void *>(r);
}

extern "C" int ZBautoloadScript(const char *name, char *buf) {
    return autoload_file(globcontrol.scriptpath, name, "tk", "tcl", buf, false);
}
extern "C" int ZBautoloadObject(const char *name, char *buf) {
    return autoload_file(globcontrol.objectpath, name, "so", NULL, buf, true);
}
extern "C" int ZBautoloadFileExtension(const char *name, char *buf) {
    return autoload_file(globcontrol.filexpath, name, "so", NULL, buf, true);
}
extern "C" int ZBautoloadTableExtension(const char *name, char *buf) {
    return autoload_file(globcontrol.tablexpath, name, "so", NULL, buf, true);
}
extern "C" int ZBautoloadTypeExtension(const char *name, char *buf) {
    return autoload_file(globcontrol.typexpath, name, "so", NULL, buf, true);
}
extern "C" int ZBautoloadCmdExtension(const char *name, char *buf) {
    return autoload_file(globcontrol.cmdxpath, name, "so", NULL, buf, true);
}
extern "C" int ZBautoloadAltRepExtension(const char *name, char *buf) {
    return autoload_file(globcontrol.repxpath, name, "so", NULL, buf, true);
}
extern "C" int ZBautoloadDbInterface(const char *name, char *buf) {
    return autoload_file(globcontrol.dbxpath, name, "so", NULL, buf, true);
}
extern "C" int ZBautoloadAuxdata(const char *name, char *buf) {
    return autoload_file(globcontrol.auxdatapath, name, NULL, NULL, buf, false);
}
extern "C" int ZBautoloadTestdata(const char *name, char *buf) {
    return autoload_file(globcontrol.testdatapath, name, NULL, NULL, buf, false);
}

// Executables: the executable list, then the directories of PATH.  Without
// a resolved executable list only PATH is searched (a program is never
// taken from the current directory by default).
extern "C" int ZBautoloadExecutable(const char *name, char *buf) try {
    if (!name || !*name || !buf) return 0;
    buf[0] = '\0';
    std::string dirs = globcontrol.execpath.dirs ? globcontrol.execpath.dirs : "";
    if (const char *p = getenv("PATH")) {
        std::string path = p;
        for (char &c : path)
            if (c == ':') c = '\t';
        if (!path.empty()) {
            if (!dirs.empty()) dirs += '\t';
            dirs += path;
        }
    }
    if (dirs.empty()) return 0;
    return zb_hook_scan_auto_path(dirs.c_str(), name, NULL, NULL, buf, kPathBuf);
} catch (...) {
    zkit::report_exception("ZBautoloadExecutable", nullptr);
    return 0;
}

extern "C" int ZBautoloadSource(const char *name, char *buf, const char *suffix) {
    static const char *const partners[][2] = {{"c", "cc"},   {"cc", "c"},
                                              {"tcl", "tk"}, {"tk", "tcl"},
                                              {"py", "py"},  {"js", "js"}};
    const char *other = NULL;
    if (suffix)
        for (auto &p : partners)
            if (!std::strcmp(suffix, p[0])) other = p[1];
    return autoload_file(globcontrol.sourcepath, name, suffix, other, buf, false);
}

/* ---- script procedures in definition texts -------------------------------------
 * A definition text may carry a script procedure; without an interpreter it
 * is skipped: comment and empty lines, then a "proc NAME ..." line, then
 * everything up to and including the first line starting with "}". */

namespace {
// The next line of *cur without its line end; false at the end of the text.
bool next_line(const char **cur, std::string &line) {
    const char *p = *cur;
    if (!p || !*p) return false;
    const char *e = p;
    while (*e && *e != '\n' && *e != '\r') e++;
    line.assign(p, e - p);
    if (*e == '\r') e++;
    if (*e == '\n') e++;
    *cur = e;
    return true;
}

enum LineKind { LINE_SKIP, LINE_PROC, LINE_OTHER };

LineKind classify_first(const std::string &line, std::string &name) {
    size_t i = 0;
    while (i < line.size() && zb_is_white((unsigned char)line[i])) i++;
    if (i == line.size() || line[i] == '#') return LINE_SKIP;
    if (line.compare(i, 4, "proc") != 0) return LINE_OTHER;
    i += 4;
    if (i < line.size() && !zb_is_white((unsigned char)line[i])) return LINE_OTHER;
    while (i < line.size() && zb_is_white((unsigned char)line[i])) i++;
    size_t j = i;
    while (j < line.size() && !zb_is_white((unsigned char)line[j])) j++;
    name = line.substr(i, j - i);
    return LINE_PROC;
}

void store_name(char **nameout, const std::string &name) {
    if (nameout) *nameout = zb_strdup(name.c_str());
}
}  // namespace

extern "C" const char *ZBreadTclProcedureFromString(void *, const char **cursor,
                                                    int *linecount, ErrorFuncP,
                                                    char **nameout, void *target) try {
    if (!cursor || !*cursor || !target) return NULL;
    const char *cur = *cursor;
    std::string line, name;
    for (;;) {
        if (!next_line(&cur, line)) return NULL;
        if (linecount) (*linecount)++;
        LineKind k = classify_first(line, name);
        if (k == LINE_SKIP) continue;
        if (k == LINE_OTHER) return NULL;
        break;
    }
    store_name(nameout, name);
    while (next_line(&cur, line)) {
        if (linecount) (*linecount)++;
        if (!line.empty() && line[0] == '}') {
            *cursor = cur;
            return cur;
        }
    }
    *cursor = cur;
    return NULL;
} catch (...) {
    zkit::report_exception("ZBreadTclProcedureFromString", nullptr);
    return nullptr;
}

extern "C" int ZBreadTclProcedureFromFile(void *, FILE *fp, int *linecount, ErrorFuncP,
                                          char **nameout, void *target) try {
    if (!fp || !target) return 0;
    char *lbuf = NULL;
    size_t cap = 0;
    ssize_t n;
    std::string name;
    int result = 0;
    bool inproc = false;
    while ((n = getline(&lbuf, &cap, fp)) >= 0) {
        if (linecount) (*linecount)++;
        std::string line(lbuf, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!inproc) {
            LineKind k = classify_first(line, name);
            if (k == LINE_SKIP) continue;
            if (k == LINE_OTHER) break;
            store_name(nameout, name);
            inproc = true;
            result = 1;
            continue;
        }
        if (!line.empty() && line[0] == '}') break;
    }
    free(lbuf);
    return result;
} catch (...) {
    zkit::report_exception("ZBreadTclProcedureFromFile", nullptr);
    return 0;
}

/* ---- date and time --------------------------------------------------------------
 * Every format starts from a fresh copy of the current local time with the
 * daylight-saving flag left to the conversion, so a winter date decoded in
 * summer is not shifted by an hour. */

extern "C" int ZBdecodeTime(const char *text, time_t *seconds) try {
    if (seconds) *seconds = 0;
    if (!text) return 0;
    const char *p = text;
    while (zb_is_white((unsigned char)*p)) p++;
    if (!*p || (text[0] == 'N' && text[1] == '0')) return 0;
    std::string s = text;
    size_t n = s.size();
    if (n > 14 && s[n - 4] == '.' && isdigit((unsigned char)s[n - 3]) &&
        isdigit((unsigned char)s[n - 2]) && isdigit((unsigned char)s[n - 1]))
        s.resize(n - 4);
    struct Format {
        const char *fmt;
        bool zerotime;  // hours, minutes and seconds 0
        bool zerosecs;  // seconds 0
        bool trailing;  // text after the format is ignored
    };
    static const Format formats[] = {
        {"%y-%m-%d %H:%M:%S", false, false, false},
        {"%y-%m-%dT%H:%M:%S", false, false, false},
        {"%y-%m-%d", true, false, false},
        {"%Y-%m-%d %H:%M:%S", false, false, false},
        {"%Y-%m-%dT%H:%MZ", false, true, false},
        {"%Y-%m-%d %H:%M", false, true, false},
        {"%Y-%m-%dT%H:%M", false, true, true},
        {"%Y-%m-%d", true, false, false},
        {"%d/%m/%Y", true, false, false},
        {"%d %b %Y", true, false, false},
        {"%a %b %d %H:%M:%S %Y", false, false, false},
        {"%b %d %H:%M:%S %Y", false, false, false},
    };
    time_t now = time(NULL);
    struct tm base;
    localtime_r(&now, &base);
    // (month and day names are the English ones of files and protocols,
    // whatever locale the host has set)
    const zkit::CNumericScope c;
    for (const Format &f : formats) {
        struct tm tm = base;
        const char *end = strptime(s.c_str(), f.fmt, &tm);
        if (!end || (!f.trailing && *end)) continue;
        if (f.zerotime) tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
        if (f.zerosecs) tm.tm_sec = 0;
        tm.tm_isdst = -1;
        time_t t = mktime(&tm);
        if (t == (time_t)-1) return 0;
        if (seconds) *seconds = t;
        return 1;
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBdecodeTime", nullptr);
    if (seconds) *seconds = 0;
    return 0;
}

/* ---- valid property collector --------------------------------------------------- */

extern "C" int ZBvalidPropList(ValidPropCollector *c, void *list, void *, int type,
                               int firstonly) {
    if (!c) return 0;
    switch (type) {
    case 4:
        c->allocated = 50;
        c->entries = static_cast<ValidPropEntry *>(ZBcalloc(50 * sizeof(ValidPropEntry)));
        if (!c->entries) c->allocated = 0;
        c->nentries = 0;
        c->nobjects = 0;
        break;
    case 5:
        c->nobjects++;
        break;
    case 2:
    case 3:
        zb_hook_collect_list_props(c, list, type, firstonly);
        break;
    default:
        break;
    }
    return 0;
}
