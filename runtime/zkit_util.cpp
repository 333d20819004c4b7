// Small services without a home of their own: counting distinct strings,
// broken-down times, running external programs, string tables, clipping a
// line against a label box, sort comparators, RC4, bounded decoders and FNV
// hashes.
#include "runtime/zkit_global_int.h"
#include "zkit_mol.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_slots_int.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

/* ---- hash indexes ------------------------------------------------------------ */

namespace {
// A hash index over positions in some array of entries: a power-of-two
// table of {hash, position} slots, at most half full, probed linearly.
// String counters and string tables keep one each; what makes two entries
// equal is theirs.
struct Slot {
    uint32_t hash;
    int k;  // -1: empty
    bool vacant() const { return k < 0; }
    static Slot empty() { return {0, -1}; }
};
struct EntryIndex {
    // (covered and used are a table's; a counter's index holds all its
    // entries as they come)
    int covered;  // positions below it are in the index; -1 after a reset
    int used;
    uint32_t cap;  // a power of two, 0 before the first room is made
    Slot *slots;
};

void free_index_slots(EntryIndex *ix, ContextP ctx) {
    ZBcontextFree(ix->slots, ctx);
    ix->slots = nullptr;
    ix->cap = 0;
}

// The slot of the entry with hash h for which same(position) holds, or
// else the empty slot where such an entry goes (the index has room).
template <class Same>
Slot *probe(const EntryIndex *ix, uint32_t h, Same same) {
    return zkit::probe_slots(ix->slots, ix->cap, h, [&](const Slot &s) { return same(s.k); });
}

// Room for `want` entries at a load of at most one half.
inline bool index_room(EntryIndex *ix, long want, ContextP ctx) {
    return zkit::slot_room(ix->slots, ix->cap, want, 1u << 30, ctx, [](const Slot &, uint32_t) {});
}
}  // namespace

/* ---- counting distinct strings ------------------------------------------------ */

namespace {
// The counter as ZBstringCount allocates it: the record callers see, then a
// hash index of its entries, so that a text is found in constant time among
// a million.  Without memory for the index the entries are walked.
struct CounterBox {
    StringCounter c;
    EntryIndex ix;
};
}  // namespace

extern "C" int ZBstringCount(const char *text, StringCounter **counter) {
    if (!counter) return 0;
    StringCounter *c = *counter;
    if (!c) {
        c = static_cast<StringCounter *>(ZBcalloc(sizeof(CounterBox)));
        if (!c) return 0;
        c->entries = static_cast<StringCountEntry *>(ZBcalloc(50 * sizeof(StringCountEntry)));
        if (!c->entries) {
            ZBfree(c);
            return 0;
        }
        c->allocated = 50;
        *counter = c;
        index_room(&reinterpret_cast<CounterBox *>(c)->ix, 1, nullptr);
    }
    EntryIndex *ix = &reinterpret_cast<CounterBox *>(c)->ix;
    uint32_t h = strhash(text, 0, -1);
    Slot *at = nullptr;  // the empty slot the text goes to
    if (ix->cap) {
        at = probe(ix, h, [&](int k) { return xstrcmp(c->entries[k].text, text) == 0; });
        if (at->k >= 0) return ++c->entries[at->k].count;
    } else {
        for (int i = 0; i < c->nentries; i++)
            if (c->entries[i].hash == h && xstrcmp(c->entries[i].text, text) == 0)
                return ++c->entries[i].count;
    }
    if (c->nentries == c->allocated) {
        void *p = ZBrealloc(c->entries, 2 * c->allocated * sizeof(StringCountEntry));
        if (!p) return 0;
        c->entries = static_cast<StringCountEntry *>(p);
        c->allocated *= 2;
    }
    StringCountEntry &e = c->entries[c->nentries];
    e.text = zb_strdup(text);
    if (text && !e.text) return 0;
    e.hash = h;
    e.count = 1;
    if (at) *at = {h, c->nentries};
    c->nentries++;
    // The index grows ahead of the next text; a counter whose index could
    // not be had keeps walking its entries.
    if (ix->cap && !index_room(ix, c->nentries + 1L, nullptr)) free_index_slots(ix, nullptr);
    return 1;
}

extern "C" void ZBstringCountEnd(StringCounter *counter) {
    if (!counter) return;
    for (int i = 0; i < counter->nentries; i++) ZBfree(counter->entries[i].text);
    free_index_slots(&reinterpret_cast<CounterBox *>(counter)->ix, nullptr);
    ZBfree(counter->entries);
    ZBfree(counter);
}

/* ---- atoms in scratch order ------------------------------------------------------ */

extern "C" int ZBsortedAtomScratchVector(struct zkit_ens *ens, struct zkit_atom ***vector) {
    if (!vector) return 0;
    *vector = nullptr;
    if (!ens) return 0;
    size_t natoms = ens->a.n;
    zkit_atom **v = static_cast<zkit_atom **>(ZBcalloc((natoms ? natoms : 1) * sizeof *v));
    if (!v) return 0;
    size_t n = 0;
    for (zkit_chemobj *o = ens->a.first; o && n < natoms; o = o->next)
        if (o->scratch.l > 0) v[n++] = reinterpret_cast<zkit_atom *>(o);
    std::sort(v, v + n, [](const zkit_atom *x, const zkit_atom *y) {
        return x->scratch.l < y->scratch.l;
    });
    *vector = v;
    return (int)n;
}

/* ---- files and time ------------------------------------------------------------- */

extern "C" int ZBfileIsOnLocalFilesystem(const char *path) {
    struct statfs fs;
    if (!path || statfs(path, &fs) != 0) return 0;
    return fs.f_type != 0x6969;
}

extern "C" struct tm *ZBgetLocalTime(const time_t *t, struct tm *tm) {
    time_t now = t ? *t : time(nullptr);
    if (!tm) tm = static_cast<struct tm *>(ZBcalloc(sizeof *tm));
    if (!tm) return nullptr;
    return localtime_r(&now, tm);
}

extern "C" struct tm *ZBgetGMTime(const time_t *t, struct tm *tm) {
    time_t now = t ? *t : time(nullptr);
    if (!tm) tm = static_cast<struct tm *>(ZBcalloc(sizeof *tm));
    if (!tm) return nullptr;
    return gmtime_r(&now, tm);
}

extern "C" struct timespec *ZBfillTimespec(struct timespec *ts, long ms) {
    if (!ts) return nullptr;
    ts->tv_sec = ms / 1000;
    ts->tv_nsec = (ms % 1000) * 1000000L;
    return ts;
}

/* ---- processes ---------------------------------------------------------------------
 * Programs run directly (fork and exec, no shell), so arguments are never
 * reinterpreted.  A bare name is looked up in the directories of PATH only;
 * without PATH nothing is found (never the current directory). */

namespace {
const char *nz_env(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

bool find_in_path(const char *name, std::string &out) {
    if (std::strchr(name, '/')) {
        if (access(name, X_OK) != 0) return false;
        out = name;
        return true;
    }
    const char *path = getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string cand = dir + "/" + name;
            struct stat st;
            if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(cand.c_str(), X_OK) == 0) {
                out = cand;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}
}  // namespace

extern "C" int ZBexecuteProgram(const char *name, int flags, ErrorFuncP ef, ...) try {
    if (!name || !*name) return ZBerror(ef, 440, name ? name : "", nz_env("PATH"));
    std::string path;
    if (!find_in_path(name, path)) return ZBerror(ef, 440, name, nz_env("PATH"));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(name));
    va_list ap;
    va_start(ap, ef);
    try {
        while (char *arg = va_arg(ap, char *)) argv.push_back(arg);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    argv.push_back(nullptr);
    int nullfd = -1;
    if (flags & 0x1)
        nullfd = globcontrol.nullfp ? fileno(globcontrol.nullfp) : -1;
    int ownnull = -1;
    if ((flags & 0x1) && nullfd < 0) nullfd = ownnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        if (ownnull >= 0) close(ownnull);
        return ZBerror(ef, 441);
    }
    if (pid == 0) {
        // the program starts with default dispositions and no blocked signal
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig = 1; sig < NSIG; sig++)
            if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (nullfd >= 0) {
            dup2(nullfd, 1);
            dup2(nullfd, 2);
        }
        execv(path.c_str(), argv.data());
        _exit(1);
    }
    if (ownnull >= 0) close(ownnull);
    if (flags & 0x2) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return 0;
    }
    return pid;
} catch (...) {
    zkit::report_exception("ZBexecuteProgram", ef);
    return 0;
}

// Only a single process is ever signalled: 0 and negative ids (process
// groups, every process) are refused.
extern "C" int ZBterminateProgram(int pid, int sig) {
    if (pid <= 0) return 0;
    return kill(pid, sig) == 0;
}

extern "C" int ZBrunInBackground(void) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("cannot fork");
        return 0;
    }
    if (pid > 0) _exit(0);
    setsid();
    return 1;
}

/* ---- string tables ------------------------------------------------------------------- */

namespace {
// A table's hash index covers its entries at positions 0, stride, 2 stride
// ... below `covered`, holding the first position of every distinct entry.
// It is built once a table has kIndexFrom entries and kept up to date by
// the calls that add entries, so that adding unique rows and finding texts
// cost the same in a table of a million rows as in one of ten.  Lookups
// only read it (a table may be searched from several threads); without
// memory for it, or when it is behind, the entries are walked as before.
constexpr int kIndexFrom = 32;

// A table on the heap as ZBcreateStringTable allocates it: the record
// callers see, then its indexes over all entries and over the first column.
// A table in a pool is the record alone and has no index: a pool never
// grows, and its room stays the table's own.
struct TableBox {
    StringTable t;
    EntryIndex *all;
    EntryIndex *first;
};

TableBox *box(const StringTable *t) {
    return t->context ? nullptr : reinterpret_cast<TableBox *>(const_cast<StringTable *>(t));
}

void drop_index(EntryIndex *&ix, ContextP ctx) {
    if (!ix) return;
    ZBcontextFree(ix->slots, ctx);
    ZBcontextFree(ix, ctx);
    ix = nullptr;
}
}  // namespace

extern "C" StringTable *ZBcreateStringTable(ContextP ctx) {
    StringTable *t = static_cast<StringTable *>(ZBcontextCalloc(ctx ? sizeof(StringTable) : sizeof(TableBox), ctx));
    if (!t) return nullptr;
    t->context = ctx;
    t->entries = static_cast<char **>(ZBcontextCalloc(20 * sizeof(char *), ctx));
    t->lengths = static_cast<int *>(ZBcontextCalloc(20 * sizeof(int), ctx));
    t->text = static_cast<char *>(ZBcontextMalloc(1024, ctx));
    if (!t->entries || !t->lengths || !t->text) {
        ZBcontextFree(t->entries, ctx);
        ZBcontextFree(t->lengths, ctx);
        ZBcontextFree(t->text, ctx);
        ZBcontextFree(t, ctx);
        return nullptr;
    }
    t->allocated = 20;
    t->textsize = 1024;
    t->ncols = 1;
    t->refcount = 1;
    return t;
}

extern "C" int ZBfreeStringTable(StringTable *t) {
    if (!t) return 0;
    if (t->refcount > 1) return --t->refcount;
    ContextP ctx = t->context;
    if (TableBox *b = box(t)) {
        drop_index(b->all, ctx);
        drop_index(b->first, ctx);
    }
    ZBcontextFree(t->entries, ctx);
    ZBcontextFree(t->lengths, ctx);
    ZBcontextFree(t->text, ctx);
    ZBcontextFree(t, ctx);
    return 0;
}

extern "C" StringTable *ZBdupStringTable(StringTable *t) {
    if (t) t->refcount++;
    return t;
}

namespace {
bool same_entry(const StringTable *t, int k, const void *bytes, int len) {
    const char *e = t->entries[k];
    if (!e || !bytes) return !e && !bytes;
    return t->lengths[k] == len && std::memcmp(e, bytes, len) == 0;
}

uint32_t entry_hash(const void *bytes, int len) {
    return bytes ? fnvhash32(bytes, len) : 0x9E3779B9u;
}

// Places entry k unless an equal entry is in the index already.
void index_entry(const StringTable *t, EntryIndex *ix, int k) {
    const void *bytes = t->entries[k];
    const int len = t->lengths[k];
    const uint32_t h = entry_hash(bytes, len);
    Slot *s = probe(ix, h, [&](int j) { return same_entry(t, j, bytes, len); });
    if (s->k >= 0) return;
    *s = {h, k};
    ix->used++;
}

// Brings the index of the entries at multiples of `stride` up to date (for
// a table of at least kIndexFrom entries); without memory it goes.
void current_index(const StringTable *t, EntryIndex *&ix, int stride) {
    if (t->nentries < kIndexFrom || stride < 1) return;
    ContextP ctx = t->context;
    if (!ix) {
        ix = static_cast<EntryIndex *>(ZBcontextCalloc(sizeof(EntryIndex), ctx));
        if (!ix) return;
    }
    if (ix->covered < 0 || ix->covered > t->nentries) {
        for (uint32_t i = 0; i < ix->cap; i++) ix->slots[i] = Slot::empty();
        ix->covered = 0;
        ix->used = 0;
    }
    if (ix->covered == t->nentries) return;
    const long more = (t->nentries - ix->covered) / stride + 1;
    if (!index_room(ix, ix->used + more, ctx)) {
        drop_index(ix, ctx);
        return;
    }
    int k = ix->covered + (stride - ix->covered % stride) % stride;
    for (; k < t->nentries; k += stride) index_entry(t, ix, k);
    ix->covered = t->nentries;
}

// The index that serves lookups at multiples of `stride` (the one over all
// entries when every entry is in the first column), NULL for none.
const EntryIndex *index_for(const StringTable *t, int stride) {
    const TableBox *b = box(t);
    return !b ? nullptr : stride == 1 ? b->all : b->first;
}

// Brings the indexes up to date after an add.  The one over the first
// column of a table of pairs serves only adds with `unique`: it is made by
// the first of them and kept from then on.
void keep_indexes(StringTable *t, int unique) {
    TableBox *b = box(t);
    if (!b) return;
    current_index(t, b->all, 1);
    if (t->ncols != 1 && (unique || b->first)) current_index(t, b->first, t->ncols);
}

// The first entry at a multiple of `stride` equal to the bytes, or -1.
int first_equal(const StringTable *t, int stride, const void *bytes, int len) {
    const EntryIndex *ix = stride >= 1 ? index_for(t, stride) : nullptr;
    if (ix && ix->covered == t->nentries && ix->cap) {
        const uint32_t h = entry_hash(bytes, len);
        return probe(ix, h, [&](int k) { return same_entry(t, k, bytes, len); })->k;
    }
    for (int k = 0; k < t->nentries; k += stride)
        if (same_entry(t, k, bytes, len)) return k;
    return -1;
}

bool in_first_column(const StringTable *t, const void *bytes, int len) {
    return first_equal(t, t->ncols, bytes, len) >= 0;
}

// Room for `n` more entries and `bytes` more text bytes; the table is
// unchanged when memory runs out.
bool make_room(StringTable *t, int n, long bytes) {
    if (t->nentries + n > t->allocated) {
        int cap = t->allocated ? t->allocated : 20;
        while (t->nentries + n > cap) cap *= 2;
        char **e = static_cast<char **>(ZBcontextCalloc(cap * sizeof(char *), t->context));
        int *l = static_cast<int *>(ZBcontextCalloc(cap * sizeof(int), t->context));
        if (!e || !l) {
            ZBcontextFree(e, t->context);
            ZBcontextFree(l, t->context);
            return false;
        }
        std::memcpy(e, t->entries, t->nentries * sizeof(char *));
        std::memcpy(l, t->lengths, t->nentries * sizeof(int));
        ZBcontextFree(t->entries, t->context);
        ZBcontextFree(t->lengths, t->context);
        t->entries = e;
        t->lengths = l;
        t->allocated = cap;
    }
    if (t->textused + bytes > t->textsize) {
        long size = t->textsize ? t->textsize : 1024;
        while (t->textused + bytes > size) size *= 2;
        if (size > INT_MAX) return false;
        char *nt = static_cast<char *>(ZBcontextMalloc(size, t->context));
        if (!nt) return false;
        std::memcpy(nt, t->text, t->textused);
        for (int k = 0; k < t->nentries; k++)
            if (t->entries[k]) t->entries[k] = nt + (t->entries[k] - t->text);
        ZBcontextFree(t->text, t->context);
        t->text = nt;
        t->textsize = (int)size;
    }
    return true;
}

void append_entry(StringTable *t, const void *bytes, int len) {
    int k = t->nentries++;
    if (!bytes) {
        t->entries[k] = nullptr;
        t->lengths[k] = 0;
        return;
    }
    char *dst = t->text + t->textused;
    std::memcpy(dst, bytes, len);
    dst[len] = '\0';
    t->entries[k] = dst;
    t->lengths[k] = len;
    t->textused += len + 1;
}

void count_row(StringTable *t) {
    if (t->nrows * t->ncols < t->nentries) t->nrows++;
}

int blob_length(const void *bytes, int len) {
    if (!bytes) return 0;
    return len < 0 ? (int)std::strlen(static_cast<const char *>(bytes)) : len;
}
}  // namespace

extern "C" int ZBaddStringTableBlob(StringTable *t, const void *bytes, int len, int unique) {
    if (!t) return 0;
    len = blob_length(bytes, len);
    if (unique && in_first_column(t, bytes, len)) return 1;
    if (!make_room(t, 1, bytes ? (long)len + 1 : 0)) return 0;
    append_entry(t, bytes, len);
    count_row(t);
    keep_indexes(t, unique);
    return 1;
}

extern "C" int ZBaddStringTableString(StringTable *t, const char *text, int unique) {
    return ZBaddStringTableBlob(t, text, -1, unique);
}

extern "C" int ZBaddStringTableBlobPair(StringTable *t, const void *bytes1, int len1,
                                        const void *bytes2, int len2, int unique) {
    if (!t) return 0;
    len1 = blob_length(bytes1, len1);
    len2 = blob_length(bytes2, len2);
    if (unique && in_first_column(t, bytes1, len1)) return 1;
    long need = (bytes1 ? (long)len1 + 1 : 0) + (bytes2 ? (long)len2 + 1 : 0);
    if (!make_room(t, 2, need)) return 0;
    t->ncols = 2;
    append_entry(t, bytes1, len1);
    append_entry(t, bytes2, len2);
    count_row(t);
    keep_indexes(t, unique);
    return 1;
}

extern "C" int ZBaddStringTableStringPair(StringTable *t, const char *text1, const char *text2,
                                          int unique) {
    return ZBaddStringTableBlobPair(t, text1, -1, text2, -1, unique);
}

extern "C" const void *ZBgetStringTableRowColBlob(const StringTable *t, int row, int col,
                                                  int *len) {
    if (len) *len = 0;
    if (!t || row < 0 || row >= t->nrows || col < 0 || col >= t->ncols) return nullptr;
    int k = row * t->ncols + col;
    if (k >= t->nentries) return nullptr;
    if (len) *len = t->lengths[k];
    return t->entries[k];
}

extern "C" const char *ZBgetStringTableRowColString(const StringTable *t, int row, int col) {
    return static_cast<const char *>(ZBgetStringTableRowColBlob(t, row, col, nullptr));
}

extern "C" const char *ZBgetStringTableString(const StringTable *t, int row) {
    return ZBgetStringTableRowColString(t, row, 0);
}

extern "C" const void *ZBgetStringTableBlob(const StringTable *t, int row, int *len) {
    return ZBgetStringTableRowColBlob(t, row, 0, len);
}

extern "C" int ZBfindStringTable(const StringTable *t, const char *text) {
    if (!t) return -1;
    return first_equal(t, 1, text, blob_length(text, -1));
}

// Empties the table; its storage stays for reuse.
extern "C" void ZBresetStringTable(StringTable *t) {
    if (!t) return;
    t->nentries = 0;
    t->nrows = 0;
    t->textused = 0;
    if (TableBox *b = box(t))
        for (EntryIndex *ix : {b->all, b->first})
            if (ix) ix->covered = -1;  // rebuilt once the table is large again
}

extern "C" char *ZBgetStringTableList(char *buffer, const StringTable *t, int col, int sep) try {
    if (!t || col < 0 || col >= t->ncols) return nullptr;
    if (buffer) {
        char *p = buffer;
        *p = '\0';
        for (int r = 0; r < t->nrows; r++) {
            const char *e = ZBgetStringTableRowColString(t, r, col);
            if (r) *p++ = (char)sep;
            size_t n = e ? std::strlen(e) : 0;
            std::memcpy(p, e ? e : "", n);
            p += n;
            *p = '\0';
        }
        return buffer;
    }
    std::string out;
    for (int r = 0; r < t->nrows; r++) {
        const char *e = ZBgetStringTableRowColString(t, r, col);
        if (r) out += (char)sep;
        if (e) out += e;
    }
    return zb_strdup(out.c_str());
} catch (...) {
    zkit::report_exception("ZBgetStringTableList", nullptr);
    return nullptr;
}

/* ---- clipping a line against a box ----------------------------------------------------- */

namespace {
const double kTol = 1e-4;

int side(double v, double lo, double hi) { return v < lo ? -1 : v > hi ? 1 : 0; }

// Where the line from (x, y) towards (ox, oy) enters the box.
void entry_point(double x, double y, double ox, double oy, int cx, double left, double top,
                 double right, double bottom, double &ex, double &ey) {
    ex = x;
    ey = y;
    if (cx != 0) {
        double X = cx < 0 ? left : right;
        double t = (X - x) / (ox - x);
        ex = X;
        ey = y + t * (oy - y);
    }
    int cy = side(ey, top, bottom);
    if (cy != 0) {
        double Y = cy < 0 ? top : bottom;
        double t = (Y - y) / (oy - y);
        ex = x + t * (ox - x);
        ey = Y;
    }
}
}  // namespace

extern "C" int ZBshieldLine(double *x1, double *y1, double *x2, double *y2, double left,
                            double top, double right, double bottom) {
    if (!x1 || !y1 || !x2 || !y2) return 0;
    if (right - left < kTol || bottom - top < kTol) return 0;
    int cx1 = side(*x1, left, right), cy1 = side(*y1, top, bottom);
    int cx2 = side(*x2, left, right), cy2 = side(*y2, top, bottom);
    if ((cx1 != 0 && cx1 == cx2) || (cy1 != 0 && cy1 == cy2)) return 1;
    bool in1 = cx1 == 0 && cy1 == 0, in2 = cx2 == 0 && cy2 == 0;
    if (in1 && in2) {
        *x1 = *y1 = *x2 = *y2 = 0;
        return 0;
    }
    double ex1 = *x1, ey1 = *y1, ex2 = *x2, ey2 = *y2;
    bool moved1 = false, moved2 = false;
    if (!in1) {
        entry_point(*x1, *y1, *x2, *y2, cx1, left, top, right, bottom, ex1, ey1);
        moved1 = std::fabs(ex1 - *x1) > kTol || std::fabs(ey1 - *y1) > kTol;
    }
    if (!in2) {
        entry_point(*x2, *y2, *x1, *y1, cx2, left, top, right, bottom, ex2, ey2);
        moved2 = std::fabs(ex2 - *x2) > kTol || std::fabs(ey2 - *y2) > kTol;
    }
    double piece1 = (ex1 - *x1) * (ex1 - *x1) + (ey1 - *y1) * (ey1 - *y1);
    double piece2 = (ex2 - *x2) * (ex2 - *x2) + (ey2 - *y2) * (ey2 - *y2);
    if (moved1 && (!moved2 || piece2 <= piece1)) {
        *x2 = ex1;
        *y2 = ey1;
        return 1;
    }
    if (!moved1 && !moved2) return 0;
    *x1 = ex2;
    *y1 = ey2;
    return 1;
}

/* ---- bits, RC4 and hashes --------------------------------------------------------------- */

extern "C" int ZBcountSetBits(uint32_t v) { return __builtin_popcount(v); }

extern "C" void rc4ExpandKey(uint32_t *state, const unsigned char *key, int keylen) {
    if (!state) return;
    if (key && keylen < 0) keylen = (int)std::strlen(reinterpret_cast<const char *>(key));
    bool blank = true;
    for (int i = 0; key && i < keylen; i++)
        if (!zb_is_white(key[i])) blank = false;
    if (!key || keylen <= 0 || blank) {
        std::memset(state, 0, ZB_RC4_STATE_WORDS * sizeof(uint32_t));
        return;
    }
    for (uint32_t i = 0; i < 256; i++) state[i] = i;
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; i++) {
        j = (j + state[i] + key[i % keylen]) & 255;
        uint32_t t = state[i];
        state[i] = state[j];
        state[j] = t;
    }
    state[256] = 0;
    state[257] = 0;
}

extern "C" void rc4Crypt(uint32_t *state, unsigned char *buffer, int len) {
    if (!state || !buffer) return;
    uint32_t i = state[256] & 255, j = state[257] & 255;
    for (int k = 0; k < len; k++) {
        i = (i + 1) & 255;
        j = (j + state[i]) & 255;
        uint32_t t = state[i];
        state[i] = state[j];
        state[j] = t;
        buffer[k] ^= (unsigned char)state[(state[i] + state[j]) & 255];
    }
    state[256] = i;
    state[257] = j;
}

extern "C" uint32_t fnvhash32(const void *bytes, long n) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (!p) n = 0;
    else if (n < 0) n = (long)std::strlen(static_cast<const char *>(bytes));
    uint32_t h = 0x811C9DC5u;
    for (long i = 0; i < n; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

extern "C" uint64_t fnvhash64(const void *bytes, long n) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (!p) n = 0;
    else if (n < 0) n = (long)std::strlen(static_cast<const char *>(bytes));
    uint64_t h = 0xcbf29ce484222325ull;
    for (long i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

/* ---- bounded decoders --------------------------------------------------------------------- */

namespace {
std::string bounded(const char *bytes, int len) {
    if (!bytes || len <= 0) return std::string();
    return std::string(bytes, strnlen(bytes, (size_t)len));
}
}  // namespace

extern "C" int ZBdecodeIntBytes(const char *bytes, int len, int *value) try {
    std::string s = bounded(bytes, len);
    errno = 0;
    long v = std::strtol(s.c_str(), nullptr, 10);
    bool ok = errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    if (value) *value = (int)v;
    return ok;
} catch (...) {
    zkit::report_exception("ZBdecodeIntBytes", nullptr);
    return 0;
}

extern "C" int ZBdecodeLongBytes(const char *bytes, int len, long *value) try {
    std::string s = bounded(bytes, len);
    errno = 0;
    long v = std::strtol(s.c_str(), nullptr, 10);
    if (value) *value = v;
    return errno != ERANGE;
} catch (...) {
    zkit::report_exception("ZBdecodeLongBytes", nullptr);
    return 0;
}

extern "C" int ZBdecodeULongBytes(const char *bytes, int len, unsigned long *value) try {
    std::string s = bounded(bytes, len);
    errno = 0;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (value) *value = v;
    return errno != ERANGE;
} catch (...) {
    zkit::report_exception("ZBdecodeULongBytes", nullptr);
    return 0;
}

extern "C" int ZBdecodeTimeBytes(void *, const char *bytes, int len, time_t *seconds) try {
    std::string s = bounded(bytes, len);
    return ZBdecodeTime(s.c_str(), seconds);
} catch (...) {
    zkit::report_exception("ZBdecodeTimeBytes", nullptr);
    if (seconds) *seconds = 0;
    return 0;
}

extern "C" int ZBdecodeColorBytes(const char *bytes, int len, ContextP ctx, union pval *cell) try {
    std::string s = bounded(bytes, len);
    bool blank = true;
    for (char c : s)
        if (!zb_is_white((unsigned char)c)) blank = false;
    return zb_hook_decode_color_cell(blank ? "transparent" : s.c_str(), ctx, cell);
} catch (...) {
    zkit::report_exception("ZBdecodeColorBytes", nullptr);
    return 0;
}

/* ---- sort comparators -------------------------------------------------------------------- */

namespace {
template <typename T>
int cmp(const void *a, const void *b) {
    T x = *static_cast<const T *>(a), y = *static_cast<const T *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Relative comparison on absolute values: equal values, or a difference
// below 1e-5 of the second value's magnitude, count as equal; a zero second
// value is compared exactly (no division by zero).
int cmp_double(double x, double y) {
    if (x == y) return 0;
    if (y != 0 && std::fabs(x - y) / std::fabs(y) < 1e-5) return 0;
    return x < y ? -1 : 1;
}
}  // namespace

extern "C" {
int ZBqsortCompareDouble(const void *a, const void *b) {
    return cmp_double(*static_cast<const double *>(a), *static_cast<const double *>(b));
}
int ZBqsortCompareDoubleInverse(const void *a, const void *b) {
    return -cmp_double(*static_cast<const double *>(a), *static_cast<const double *>(b));
}
int ZBqsortCompareInt(const void *a, const void *b) { return cmp<int>(a, b); }
int ZBqsortCompareInt32(const void *a, const void *b) { return cmp<int32_t>(a, b); }
int ZBqsortCompareLong(const void *a, const void *b) { return cmp<long>(a, b); }
int ZBqsortCompareIntInverse(const void *a, const void *b) { return cmp<int>(b, a); }
int ZBqsortCompareInt32Inverse(const void *a, const void *b) { return cmp<int32_t>(b, a); }
int ZBqsortCompareLongInverse(const void *a, const void *b) { return cmp<long>(b, a); }
int ZBqsortCompareUInt32(const void *a, const void *b) { return cmp<uint32_t>(a, b); }
int ZBqsortCompareULong(const void *a, const void *b) { return cmp<unsigned long>(a, b); }
int ZBqsortCompareULongInverse(const void *a, const void *b) {
    return cmp<unsigned long>(b, a);
}
int ZBqsortCompareAbsInt(const void *a, const void *b) {
    long long x = std::llabs((long long)*static_cast<const int *>(a));
    long long y = std::llabs((long long)*static_cast<const int *>(b));
    return x < y ? -1 : x > y ? 1 : 0;
}
int ZBqsortCompareIntPair(const void *a, const void *b) { return cmp<int>(a, b); }
int ZBqsortCompareIntPairInverse(const void *a, const void *b) { return cmp<int>(b, a); }
int ZBqsortCompareInt64(const void *a, const void *b) { return cmp<int64_t>(a, b); }
int ZBqsortCompareInt64Inverse(const void *a, const void *b) { return cmp<int64_t>(b, a); }
int ZBqsortCompareUInt64(const void *a, const void *b) { return cmp<uint64_t>(a, b); }
int ZBqsortCompareUInt64Inverse(const void *a, const void *b) { return cmp<uint64_t>(b, a); }
}  // extern "C"
