// The object swap store.
//
// A major object marked for swapping (status 0x80) is staged when its last
// holder releases it: status 0x102, appended to the stage (at most 256,
// oldest first).  Once 128 or more wait, the store thread writes the oldest
// ones to gzip-compressed XDR files named after their handles in the swap
// directory and frees their content (0x202); reading an object back deletes
// its file.  A staged object returns to memory without any I/O.
//
// Locking: `mutex` guards the stage, the status bits and the swap files and
// is held only for such changes, never while an object is written or read
// and never while an object's own mutex is taken.  An object taken off the
// stage for writing is `writing` until its write ends; whoever must change
// its swap state meanwhile (deletion, swap-in, another writer) waits on
// `done` for that.  The writer only try-locks the object: an object some
// thread holds goes back to the front of the stage and is tried again
// later, so a thread that holds an object while it destroys or reads it
// never waits on a writer that waits on it.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/zkit_xdr_opaque_int.h"
#include "zkit_filefmt.h"
#include "zkit_mol.h"
#include "properties/zkit_pstatus_int.h"
#include "properties/zkit_xdr_int.h"
#include "runtime/zkit_once_int.h"
#include "zkit_file.h"

namespace {

#define ZB_TR_INIT 0x4u, 0u
#define ZB_TR_BINIO 0x8u, 0u
#define ZB_TR_SWAP 0u, 0x10u

constexpr int kStageSize = 256;
constexpr int kStageWake = 128;
constexpr uint32_t kSwapBits =
    MAJOROBJ_SWAPMARK1 | MAJOROBJ_SWAPRELEASE | MAJOROBJ_SWAPSTAGE | MAJOROBJ_SWAPWRITTEN;

// The store's state.
struct SwapInfo {
    pthread_mutex_t mutex;       /* guards the stage, status bits and files */
    pthread_cond_t cond;         /* wakes the store thread */
    pthread_t thread;            /* the store thread; 0 when none */
    int running;                 /* 1 while the store thread runs */
    char swapdir[4096];          /* the swap directory; empty before set-up */
    int owndir;                  /* 1 when the store created swapdir */
    int ndeleted;                /* files deleted because objects went */
    zkit_majorobj *stage[kStageSize]; /* objects waiting, oldest first */
    int nstage;                  /* entries in stage */
    pthread_cond_t done;         /* signalled when a write ends */
    zkit_majorobj *writing;      /* the object being written, or NULL */
    int stop;                    /* asks the store thread to end */
};

SwapInfo swapinfo;
// 1 while the store is set up and whole (its mutex and condition variables
// exist): published last by the set-up, withdrawn first by the shutdown,
// and kept apart from the record, which both clear while others may read it.
int store_ready = 0;
pthread_mutex_t init_mutex = PTHREAD_MUTEX_INITIALIZER;

// A fork waits for the holder of the store's mutex (held only for short
// changes) and for a set-up under way (ZBswapInit), but not for the holder
// of `init_mutex` at shutdown (held while the store thread is joined: the
// child starts it free, or still held when the forking thread held it).
// The child has no store thread (a full stage is written at once by the
// thread that fills it) and no writer: an object another thread was writing
// is as that thread left it, written (its file complete) or still in memory
// and marked staged (every later swap-out then leaves it in memory).
// The shutdown withdraws the store under `withdraw_mutex` before it destroys
// the store's mutex, and the fork holds that lock from its look at the store
// to the parent's step: a fork finds the store either whole, and holds its
// mutex until the parent's step has given it back, or withdrawn, and leaves
// it alone (never a mutex being destroyed).
pthread_mutex_t withdraw_mutex = PTHREAD_MUTEX_INITIALIZER;
bool init_mine = false;
bool store_held = false;
void hold_store_for_fork() {
    init_mine = zkit::forking_thread_holds(init_mutex);
    pthread_mutex_lock(&withdraw_mutex);
    store_held = __atomic_load_n(&store_ready, __ATOMIC_ACQUIRE) != 0;
    if (store_held) pthread_mutex_lock(&swapinfo.mutex);
}
void open_store_after_fork() {
    if (store_held) pthread_mutex_unlock(&swapinfo.mutex);
    pthread_mutex_unlock(&withdraw_mutex);
}
void open_store_in_child() {
    zkit::start_free_in_child(init_mutex, init_mine);
    zkit::start_free_in_child(withdraw_mutex, false);
    if (!store_held) return;
    SwapInfo &s = swapinfo;
    s.thread = 0;
    s.running = 0;
    s.writing = nullptr;
    pthread_cond_init(&s.cond, nullptr);
    pthread_cond_init(&s.done, nullptr);
    // (the hold taken for the fork is given back; one the forking thread
    // had before goes on, under its new thread id)
    s.mutex.__data.__owner = gettid();
    pthread_mutex_unlock(&s.mutex);
}
[[maybe_unused]] const bool swap_fork_steps =
    zkit::add_fork_steps(zkit::kForkSwapStore, {hold_store_for_fork, open_store_after_fork, open_store_in_child});

inline bool shutting_down() { return __atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED); }
inline bool ready() { return __atomic_load_n(&store_ready, __ATOMIC_ACQUIRE) != 0; }

inline uint32_t status_of(zkit_majorobj *o) { return __atomic_load_n(&o->status, __ATOMIC_ACQUIRE); }
inline void set_bits(zkit_majorobj *o, uint32_t b) { __atomic_fetch_or(&o->status, b, __ATOMIC_ACQ_REL); }
inline void clear_bits(zkit_majorobj *o, uint32_t b) {
    __atomic_fetch_and(&o->status, ~b, __ATOMIC_ACQ_REL);
}

struct Lock {
    Lock() { pthread_mutex_lock(&swapinfo.mutex); }
    ~Lock() { pthread_mutex_unlock(&swapinfo.mutex); }
};

// Waits (mutex held once) until obj is no longer being written.
void wait_idle(zkit_majorobj *obj) {
    while (swapinfo.writing && swapinfo.writing == obj) pthread_cond_wait(&swapinfo.done, &swapinfo.mutex);
}

int stage_index(zkit_majorobj *obj) {
    for (int i = 0; i < swapinfo.nstage; i++)
        if (swapinfo.stage[i] == obj) return i;
    return -1;
}

void stage_remove_at(int i) {
    std::memmove(&swapinfo.stage[i], &swapinfo.stage[i + 1],
                 static_cast<size_t>(swapinfo.nstage - i - 1) * sizeof swapinfo.stage[0]);
    swapinfo.nstage--;
}

// The oldest staged object, taken off the stage as the object being written
// (its status keeps 0x100 until the write settles it).  Mutex held.
zkit_majorobj *take_oldest() {
    if (swapinfo.nstage == 0 || swapinfo.writing) return nullptr;
    zkit_majorobj *obj = swapinfo.stage[0];
    stage_remove_at(0);
    swapinfo.writing = obj;
    return obj;
}

void end_writing() {
    Lock lock;
    swapinfo.writing = nullptr;
    pthread_cond_broadcast(&swapinfo.done);
    if (swapinfo.nstage >= kStageWake) pthread_cond_signal(&swapinfo.cond);
}

int store_object(zkit_majorobj *obj, ErrorFuncP ef);
int ens_to_store(zkit_ens *ens, ErrorFuncP ef);

// Writes an object taken off the stage; false (and the object back at the
// front of the stage) when another thread holds it.
bool write_taken(zkit_majorobj *obj, ErrorFuncP ef) {
    if (!ZBmajorObjMutexTryLock(obj)) {
        Lock lock;
        std::memmove(&swapinfo.stage[1], &swapinfo.stage[0],
                     static_cast<size_t>(swapinfo.nstage) * sizeof swapinfo.stage[0]);
        swapinfo.stage[0] = obj;
        swapinfo.nstage++;
        swapinfo.writing = nullptr;
        pthread_cond_broadcast(&swapinfo.done);
        return false;
    }
    store_object(obj, ef);
    ZBmajorObjMutexUnlock(obj);
    end_writing();
    return true;
}

// ---- the swap directory ---------------------------------------------------------

bool usable_dir(const char *path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path, W_OK | X_OK) == 0;
}

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!std::strchr(" \t\n\r\v\f", *s)) return false;
    return true;
}

// Removes the plain files (and links) of a directory, never following a link.
void empty_directory(const char *path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    ZBtrace(ZB_TR_SWAP, "clean directory %s", path);
    while (struct dirent *e = readdir(d)) {
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) unlinkat(fd, e->d_name, 0);
    }
    closedir(d);
}

// Creates (or takes back a stale one of this user) the private directory
// "zorbek<pid>" in parent: mode 0700, a real directory owned by the user;
// anything else in its place is refused.
bool make_private_dir(const char *parent, char *out, size_t size) {
    if (!parent || !*parent) return false;
    int n = std::snprintf(out, size, "%s/zorbek%d", parent, static_cast<int>(getpid()));
    if (n < 0 || static_cast<size_t>(n) >= size) return false;
    if (mkdir(out, 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return chmod(out, 0700) == 0;
}

bool setup_directory(ErrorFuncP ef) {
    if (!blank(globcontrol.swapdir) && usable_dir(globcontrol.swapdir) &&
        std::strlen(globcontrol.swapdir) < sizeof swapinfo.swapdir) {
        std::snprintf(swapinfo.swapdir, sizeof swapinfo.swapdir, "%s", globcontrol.swapdir);
        swapinfo.owndir = 0;
    } else {
        const char *tmp = ZBgetCurrentTmpDir(ef);
        if (!tmp) return false;
        if (!make_private_dir(tmp, swapinfo.swapdir, sizeof swapinfo.swapdir) &&
            (std::strcmp(tmp, "/tmp") == 0 ||
             !make_private_dir("/tmp", swapinfo.swapdir, sizeof swapinfo.swapdir))) {
            swapinfo.swapdir[0] = 0;
            return false;
        }
        empty_directory(swapinfo.swapdir);
        swapinfo.owndir = 1;
        char *copy = ZBdupString(swapinfo.swapdir, nullptr);
        if (!copy) {
            rmdir(swapinfo.swapdir);
            swapinfo.swapdir[0] = 0;
            return false;
        }
        ZBfree(globcontrol.swapdir);
        globcontrol.swapdir = copy;
    }
    ZBtrace(ZB_TR_INIT, "set swap directory to `%s'", swapinfo.swapdir);
    return true;
}

bool ensure_init(ErrorFuncP ef) {
    if (ready()) return true;
    if (shutting_down()) return false;
    return ZBswapInit(ef);
}

// The set-up's steps (init_mutex held).
int set_up(ErrorFuncP ef) {
    if (ready()) return 1;
    SwapInfo &s = swapinfo;
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    if (!setup_directory(ef)) return 0;
    if (globcontrol.swapmode == 1 || globcontrol.swapmode == 2) globcontrol.swapmode = 0;
    if (pthread_cond_init(&s.cond, nullptr) != 0 || pthread_cond_init(&s.done, nullptr) != 0) {
        std::fputs("failed to initialize swap system condition variable\n", stderr);
        return ZBerror(ef, 462);
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&s.mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (pthread_create(&s.thread, nullptr, ZBswapStoreThread, nullptr) != 0) s.thread = 0;
    __atomic_store_n(&store_ready, 1, __ATOMIC_RELEASE);
    return 1;
}

// ---- files -----------------------------------------------------------------------

// The file of an object: its handle in the swap directory; false for an
// object whose handle cannot name a file of its own.
bool file_name(zkit_majorobj *obj, char *buf, size_t size) {
    const char *h = obj->handle;
    if (!*h || std::strchr(h, '/') || std::strcmp(h, ".") == 0 || std::strcmp(h, "..") == 0)
        return false;
    int n = std::snprintf(buf, size, "%s/%s", swapinfo.swapdir, h);
    return n > 0 && static_cast<size_t>(n) < size;
}

// A gzip XDR stream on a new private file, or on an existing one to read.
struct SwapFile {
    int fd = -1;
    XDR x;
    bool open = false;
    bool create(const char *path) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        open = xdrgzio_create_fd(&x, fd, XDR_ENCODE) == 1;
        return open;
    }
    bool read(const char *path) {
        fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        open = xdrgzio_create_fd(&x, fd, XDR_DECODE) == 1;
        return open;
    }
    // Closes the stream; false when the compressed data could not all be
    // written.
    bool close() {
        bool ok = true;
        // (a read stream's own destroy also frees what it read ahead)
        if (open && x.x_private) {
            if (x.x_op == XDR_DECODE) {
                xdr_destroy(&x);
            } else {
                ok = gzclose(static_cast<gzFile>(x.x_private)) == Z_OK;
            }
        }
        if (open) x.x_private = nullptr;
        open = false;
        if (fd >= 0 && ::close(fd) != 0) ok = false;
        fd = -1;
        return ok;
    }
    ~SwapFile() { close(); }
};

// The terminator of property section n.
bool section_mark(XDR *x, char n) {
    char mark[2] = {n, 0}, *p = mark;
    return zbxdr::string(x, &p, 1);
}

bool end_mark(XDR *x) {
    char *empty = const_cast<char *>("");
    if (x->x_op == XDR_ENCODE) return zbxdr::string(x, &empty, 1);
    char buf[2] = {0, 0};
    char *p = buf;
    return zbxdr::string(x, &p, 1) && buf[0] == 0;
}

void failed_out(zkit_majorobj *obj, const char *path) {
    if (path) unlink(path);
    Lock lock;
    int i = stage_index(obj);
    if (i >= 0) stage_remove_at(i);
    clear_bits(obj, kSwapBits);
}

void written(zkit_majorobj *obj) {
    Lock lock;
    int i = stage_index(obj);
    if (i >= 0) stage_remove_at(i);
    clear_bits(obj, MAJOROBJ_SWAPSTAGE);
    set_bits(obj, MAJOROBJ_SWAPWRITTEN | MAJOROBJ_SWAPMARK1);
}

int reaction_to_store(zkit_reaction *rx, ErrorFuncP ef) {
    zkit_majorobj *obj = reinterpret_cast<zkit_majorobj *>(rx);
    for (uint32_t i = 0; i < rx->nens; i++)
        if (rx->e[i] && !(status_of(reinterpret_cast<zkit_majorobj *>(rx->e[i])) & MAJOROBJ_SWAPWRITTEN) &&
            !ens_to_store(rx->e[i], ef)) {
            failed_out(obj, nullptr);
            return 0;
        }
    char path[PATH_MAX + 256];
    SwapFile f;
    if (!file_name(obj, path, sizeof path) || !f.create(path)) {
        ZBtrace(ZB_TR_BINIO, "reaction %s swap-out FAILED", obj->handle);
        failed_out(obj, nullptr);
        return 0;
    }
    ZBsetChemobjListRPCStatus(&rx->x, 0, -1, 0);
    ZBsetChemobjListRPCStatus(&rx->x, 1, 2, 0);
    bool ok = ZBwriteBinChemobjList(&f.x, &rx->x, 1, 1, nullptr) && section_mark(&f.x, 1) &&
              ZBwriteBinChemobjList(&f.x, &rx->x, 2, 1, nullptr) && section_mark(&f.x, 2) &&
              end_mark(&f.x);
    if (!f.close() || !ok) {
        ZBtrace(ZB_TR_BINIO, "reaction %s swap-out FAILED", obj->handle);
        failed_out(obj, path);
        return 0;
    }
    // The reaction keeps its ensemble heads (they are read back through it);
    // the values of its own list go.
    for (int i = 0; i < zb10::nslots(&rx->x); i++) {
        if (!rx->x.propdesc[i].ps) continue;
        rx->x.propdesc[i].status.locked = 0;
        ZBfreePropSlot(&rx->x, i, rx->context);
    }
    written(obj);
    ZBtrace(ZB_TR_BINIO, "reaction %s swapped out", obj->handle);
    return 1;
}

int ens_to_store(zkit_ens *ens, ErrorFuncP ef) {
    zkit_majorobj *obj = reinterpret_cast<zkit_majorobj *>(ens);
    if (!ens) return 0;
    char path[PATH_MAX + 256];
    SwapFile f;
    if (!file_name(obj, path, sizeof path) || !f.create(path)) {
        ZBtrace(ZB_TR_BINIO, "ens %s swap-out FAILED in body", obj->handle);
        failed_out(obj, nullptr);
        return 0;
    }
    ZBclearRPCWriteFlags(ens);
    ZBmarkAllPropsRpcWrite(ens);
    bool ok = ZBwriteBinConnectivity(&f.x, ens) && ZBwriteBinProperties(&f.x, ens, 1, 1, ef) &&
              ZBwriteBinProperties(&f.x, ens, 2, 1, ef) && end_mark(&f.x);
    if (!f.close() || !ok) {
        ZBtrace(ZB_TR_BINIO, "ens %s swap-out FAILED in body", obj->handle);
        failed_out(obj, path);
        return 0;
    }
    written(obj);
    ZBdestroyEnsembleData(ens, 0, 0, ef);
    ZBtrace(ZB_TR_BINIO, "ens %s swapped out", obj->handle);
    return 1;
}

// Writes one object taken off the stage (it is `writing`).
int store_object(zkit_majorobj *obj, ErrorFuncP ef) {
    switch (zb10::class_code(obj->control)) {
        case P_ENS: return ens_to_store(reinterpret_cast<zkit_ens *>(obj), ef);
        case P_REACTION: return reaction_to_store(reinterpret_cast<zkit_reaction *>(obj), ef);
        default: return 0;
    }
}

// Makes obj the object being written (waiting for a write in progress);
// false when it is written already.
bool claim(zkit_majorobj *obj) {
    Lock lock;
    while (swapinfo.writing) pthread_cond_wait(&swapinfo.done, &swapinfo.mutex);
    if (status_of(obj) & MAJOROBJ_SWAPWRITTEN) return false;
    int i = stage_index(obj);
    if (i >= 0) stage_remove_at(i);
    swapinfo.writing = obj;
    return true;
}

// Reads an object's own file: connectivity (ensembles) and property data.
enum class ReadResult { Ok, NoFile, Failed };

ReadResult read_file(zkit_majorobj *obj, bool ens, ErrorFuncP ef) {
    char path[PATH_MAX + 256];
    SwapFile f;
    if (!file_name(obj, path, sizeof path) || !f.read(path)) return ReadResult::NoFile;
    bool ok;
    if (ens) {
        ok = ZBreadBinConnectivity(&f.x, reinterpret_cast<zkit_ens *>(obj), ef) &&
             ZBreadBinProps(&f.x, obj, 0, 19, nullptr, obj->context, ef) == 1;
    } else {
        ok = ZBreadBinProps(&f.x, obj, 0, 19, nullptr, obj->context, ef) == 1;
    }
    ok = ok && end_mark(&f.x);
    f.close();
    if (!ok) return ReadResult::Failed;
    unlink(path);
    return ReadResult::Ok;
}

// Swap-in of one object (not its ensembles); 1 when its content is in
// memory afterwards.
int object_in(zkit_majorobj *obj, bool ens, ErrorFuncP ef) {
    {
        Lock lock;
        wait_idle(obj);
        const uint32_t st = status_of(obj);
        if (st & MAJOROBJ_SWAPSTAGE) {
            int i = stage_index(obj);
            if (i >= 0) stage_remove_at(i);
            clear_bits(obj, kSwapBits);
            return 1;
        }
        if (!(st & MAJOROBJ_SWAPWRITTEN)) {
            clear_bits(obj, MAJOROBJ_SWAPMARK1);
            return 1;
        }
    }
    switch (read_file(obj, ens, ef)) {
        case ReadResult::NoFile: return ZBerror(ef, 460);
        case ReadResult::Failed:
            ZBtrace(ZB_TR_BINIO, ens ? "ens %s swap-in FAILED" : "reaction %s swap-in FAILED",
                    obj->handle);
            return 0;
        case ReadResult::Ok: break;
    }
    clear_bits(obj, MAJOROBJ_SWAPMARK1 | MAJOROBJ_SWAPRELEASE | MAJOROBJ_SWAPWRITTEN);
    ZBtrace(ZB_TR_BINIO, ens ? "ens %s swapped in" : "reaction %s swapped in", obj->handle);
    return 1;
}

int object_out(zkit_majorobj *obj, ErrorFuncP ef) {
    if (!obj) return 0;
    if (status_of(obj) & MAJOROBJ_SWAPMARK1) return 1;
    if (shutting_down() || !ensure_init(ef)) return 0;
    int r = 0;
    for (int attempt = 0; attempt < 2 && !r; attempt++) {
        zkit_majorobj *oldest = nullptr;
        {
            Lock lock;
            r = ZBaddMajorobjToStage(obj);
            // The object the store thread has taken off the stage still
            // counts: it comes back to the front when its holder keeps it.
            if (swapinfo.nstage + (swapinfo.writing ? 1 : 0) >= kStageSize) {
                while (swapinfo.writing) pthread_cond_wait(&swapinfo.done, &swapinfo.mutex);
                if (swapinfo.nstage >= kStageSize) oldest = take_oldest();
            }
        }
        // A full stage: its oldest object is written at once (unless its
        // holder still uses it; then it waits for the store thread).
        if (oldest) write_taken(oldest, ef);
    }
    clear_bits(obj, MAJOROBJ_SWAPRELEASE);
    return r;
}

int object_delete(zkit_majorobj *obj) {
    if (!obj || shutting_down() || !ready()) return 1;
    if (!(status_of(obj) & (MAJOROBJ_SWAPSTAGE | MAJOROBJ_SWAPWRITTEN))) return 1;
    Lock lock;
    wait_idle(obj);
    int i = stage_index(obj);
    if (i >= 0) stage_remove_at(i);
    if (status_of(obj) & MAJOROBJ_SWAPWRITTEN) {
        char path[PATH_MAX + 256];
        swapinfo.ndeleted++;
        if (file_name(obj, path, sizeof path)) unlink(path);
    }
    clear_bits(obj, kSwapBits);
    return 1;
}

}  // namespace

extern "C" {

// (the set-up is a first use, whoever calls it: a fork waits for one under
// way and holds a new one off until the child exists, so that its prepare
// step finds the store either not set up or ready, and then takes its
// mutex; a store found not set up that a set-up finished before the fork
// would come to the child ready, with its mutex perhaps held by the store
// thread or the set-up's caller, which the child does not have)
int ZBswapInit(ErrorFuncP ef) {
    if (ready()) return 1;
    zkit::FirstUse first_use;
    pthread_mutex_lock(&init_mutex);
    const int ok = set_up(ef);
    pthread_mutex_unlock(&init_mutex);
    return ok;
}

// (the store stays whole until the store thread is joined, and is then
// withdrawn before anything of it is destroyed: see hold_store_for_fork)
void ZBswapFinalize(void) {
    pthread_mutex_lock(&init_mutex);
    if (!ready()) {
        pthread_mutex_unlock(&init_mutex);
        return;
    }
    SwapInfo &s = swapinfo;
    pthread_mutex_lock(&s.mutex);
    s.stop = 1;
    pthread_cond_broadcast(&s.cond);
    pthread_mutex_unlock(&s.mutex);
    if (s.thread) pthread_join(s.thread, nullptr);
    s.thread = 0;
    pthread_mutex_lock(&withdraw_mutex);
    __atomic_store_n(&store_ready, 0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&withdraw_mutex);
    if (s.owndir && s.swapdir[0]) {
        empty_directory(s.swapdir);
        rmdir(s.swapdir);
        ZBtrace(ZB_TR_SWAP, "cleanup of object swap directory finished");
    }
    pthread_mutex_destroy(&s.mutex);
    pthread_cond_destroy(&s.cond);
    pthread_cond_destroy(&s.done);
    // (taken off before it is freed: a child forked in between has its own copy)
    char *dir = globcontrol.swapdir;
    globcontrol.swapdir = nullptr;
    ZBfree(dir);
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    pthread_mutex_unlock(&init_mutex);
}

char *ZBswapFileName(char *buf, size_t size, zkit_majorobj *obj, ErrorFuncP ef) {
    if (!buf || !obj || !ensure_init(ef)) return nullptr;
    return file_name(obj, buf, size) ? buf : nullptr;
}

int ZBaddMajorobjToStage(zkit_majorobj *obj) {
    if (!obj || !ready()) return 0;
    Lock lock;
    if (status_of(obj) & (MAJOROBJ_SWAPSTAGE | MAJOROBJ_SWAPWRITTEN)) return 1;
    // The object being written may come back to the front of the stage:
    // its place stays free.
    if (swapinfo.nstage + (swapinfo.writing ? 1 : 0) >= kStageSize) return 0;
    set_bits(obj, MAJOROBJ_SWAPSTAGE | MAJOROBJ_SWAPMARK1);
    swapinfo.stage[swapinfo.nstage++] = obj;
    if (swapinfo.nstage >= kStageWake) pthread_cond_signal(&swapinfo.cond);
    return 1;
}

int ZBremoveMajorobjFromStage(zkit_majorobj *obj) {
    if (!obj || !ready()) return 0;
    Lock lock;
    wait_idle(obj);
    if (!(status_of(obj) & MAJOROBJ_SWAPSTAGE)) return 0;
    clear_bits(obj, MAJOROBJ_SWAPSTAGE);
    int i = stage_index(obj);
    if (i < 0) return 0;
    stage_remove_at(i);
    return 1;
}

int ZBswapEnsToStore(zkit_ens *ens, ErrorFuncP ef) {
    zkit_majorobj *obj = reinterpret_cast<zkit_majorobj *>(ens);
    if (!ens || !ensure_init(ef)) return 0;
    if (!claim(obj)) return 1;
    int r = ens_to_store(ens, ef);
    end_writing();
    return r;
}

int ZBswapMajorobjToStore(zkit_majorobj *obj, ErrorFuncP ef) {
    if (!obj || !ensure_init(ef)) return 0;
    if (!claim(obj)) return 1;
    int r = store_object(obj, ef);
    end_writing();
    return r;
}

void *ZBswapStoreThread(void *arg) {
    ErrorFuncP ef = static_cast<ErrorFuncP>(arg);
    SwapInfo &s = swapinfo;
    pthread_mutex_lock(&s.mutex);
    s.running = 1;
    while (!s.stop) {
        if (s.nstage < kStageWake || s.writing) {
            pthread_cond_wait(&s.cond, &s.mutex);
            continue;
        }
        zkit_majorobj *obj = take_oldest();
        pthread_mutex_unlock(&s.mutex);
        const bool wrote = obj && write_taken(obj, ef);
        pthread_mutex_lock(&s.mutex);
        if (!wrote) {
            // Its holder still uses the oldest object: try again shortly.
            struct timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 20 * 1000 * 1000;
            if (until.tv_nsec >= 1000000000L) {
                until.tv_sec++;
                until.tv_nsec -= 1000000000L;
            }
            pthread_cond_timedwait(&s.cond, &s.mutex, &until);
        }
    }
    s.running = 0;
    pthread_mutex_unlock(&s.mutex);
    return nullptr;
}

int ZBswapEnsOut(zkit_ens *ens, ErrorFuncP ef) {
    return object_out(reinterpret_cast<zkit_majorobj *>(ens), ef);
}

int ZBswapReactionOut(zkit_reaction *rxn, ErrorFuncP ef) {
    return object_out(reinterpret_cast<zkit_majorobj *>(rxn), ef);
}

int ZBswapEnsIn(zkit_ens *ens, ErrorFuncP ef) {
    zkit_majorobj *obj = reinterpret_cast<zkit_majorobj *>(ens);
    if (!ens || shutting_down() || !(status_of(obj) & MAJOROBJ_SWAPMARK1)) return 1;
    if (!ensure_init(ef)) return 0;
    if (status_of(obj) & MAJOROBJ_SWAPWRITTEN) {
        ens->e.first = ens->e.last = reinterpret_cast<zkit_chemobj *>(ens);
        ens->e.n = 1;
    }
    return object_in(obj, true, ef);
}

int ZBswapReactionIn(zkit_reaction *rxn, ErrorFuncP ef) {
    zkit_majorobj *obj = reinterpret_cast<zkit_majorobj *>(rxn);
    if (!rxn || shutting_down()) return 1;
    for (uint32_t i = 0; i < rxn->nens; i++)
        if (rxn->e[i] && !ZBswapEnsIn(rxn->e[i], ef)) return 0;
    if (!(status_of(obj) & MAJOROBJ_SWAPMARK1)) return 1;
    if (!ensure_init(ef)) return 0;
    return object_in(obj, false, ef);
}

int ZBswapEnsDelete(zkit_ens *ens, ErrorFuncP) {
    return object_delete(reinterpret_cast<zkit_majorobj *>(ens));
}

int ZBswapReactionDelete(zkit_reaction *rxn, ErrorFuncP) {
    return object_delete(reinterpret_cast<zkit_majorobj *>(rxn));
}

int ZBswapDatasetDelete(zkit_dataset *, ErrorFuncP) { return 1; }

int ZBupdateDatasetSwapStatus(zkit_dataset *dataset, ErrorFuncP ef) {
    if (!dataset) return 1;
    const long t = dataset->swapthreshold;
    const long n = dataset->d.n;
    long swapped = 0;
    for (zkit_chemobj *o = dataset->d.first; o; o = o->next) {
        zkit_majorobj *m = reinterpret_cast<zkit_majorobj *>(o);
        if (!(status_of(m) & MAJOROBJ_SWAPMARK1)) continue;
        if (t < 0 || t >= n) {
            const int c = zb10::class_code(m->control);
            if (c == P_ENS) ZBswapEnsIn(reinterpret_cast<zkit_ens *>(m), ef);
            else if (c == P_REACTION) ZBswapReactionIn(reinterpret_cast<zkit_reaction *>(m), ef);
        } else {
            swapped++;
        }
    }
    if (t < 0 || t >= n - swapped) return 1;
    for (zkit_chemobj *o = dataset->d.last; o && t < n - swapped; o = o->prev) {
        zkit_majorobj *m = reinterpret_cast<zkit_majorobj *>(o);
        if (status_of(m) & MAJOROBJ_SWAPMARK1) continue;
        const int c = zb10::class_code(m->control);
        int r = 0;
        if (c == P_ENS) r = ZBswapEnsOut(reinterpret_cast<zkit_ens *>(m), ef);
        else if (c == P_REACTION) r = ZBswapReactionOut(reinterpret_cast<zkit_reaction *>(m), ef);
        if (r) swapped++;
    }
    return 1;
}

}  // extern "C"
