// Stand-ins for functions of modules that have not landed yet.  Each group
// is replaced by the named module: the trace, errno texts and error-record
// set-up by the errors module (zkit_error), the lock wrappers and thread
// slots by zkit_threads, the timer by zkit_timer.
// The hooks at the end are start-up and shutdown steps of later modules.
#include "runtime/zkit_standin_6.h"

#include "runtime/zkit_global_int.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
pthread_mutex_t tracemux = PTHREAD_MUTEX_INITIALIZER;
const char *const kAreaNames[] = {
    "RPC",   "PCALC", "INIT",   "BINIO",  "FILTER", "DBASE",    "FILEIO",
    "STEREO", "ARESOLV", "DELETE", "CONNECTIVITY", "SERVER", "RING", "RADICAL",
    "PATHS", "CHARGE", "SS",    "TABLE",  "2D",     "SCAN",     "TREE",
    "ZBASE", "RING2", "SS3D",   "HADD",   "HASH",   "TIME",     "SMILES",
    "DEBUG", "DLOAD", "QUERY",  "REACTION", "THREADS", "HTTP",  "PLOT",
    "PIPELINE", "SWAP", "PYTHON"};
}  // namespace

extern "C" void ZBtrace(uint32_t arealo, uint32_t areahi, const char *fmt, ...) {
    uint64_t area = ((uint64_t)areahi << 32) | arealo;
    uint64_t hit = area & globcontrol.tracemask;
    if (!hit || !fmt) return;
    FILE *fp = globcontrol.tracefp ? globcontrol.tracefp : stderr;
    std::string names;
    for (unsigned k = 0; k < sizeof kAreaNames / sizeof kAreaNames[0]; k++)
        if (hit & (1ull << k)) {
            if (!names.empty()) names += "|";
            names += kAreaNames[k];
        }
    if (names.size() > 63) names.resize(63);
    pthread_mutex_lock(&tracemux);
    long secs = (long)(time(NULL) - globcontrol.starttime);
    fprintf(fp, "[%6s]@%ld: ", names.c_str(), secs);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(fp, fmt, ap);
    va_end(ap);
    size_t n = std::strlen(fmt);
    fputs(n && ispunct((unsigned char)fmt[n - 1]) ? "\n" : ".\n", fp);
    fflush(fp);
    pthread_mutex_unlock(&tracemux);
}

extern "C" char *ZBgetErrnoMsg(int err, char *buf, size_t size) {
    const char *msg = strerror(err);
    if (buf && size) {
        std::strncpy(buf, msg, size - 1);
        buf[size - 1] = '\0';
        return buf;
    }
    return const_cast<char *>(msg);
}

extern "C" void ZBinitErrors(void) {}
extern "C" void ZBfreeErrorMessageBuffers(void) {}

static bool skip_locking() { return !globcontrol.threading || globcontrol.shuttingdown; }

extern "C" int ZBmutexInit(pthread_mutex_t *m, int recursive) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    if (recursive) pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    return rc == 0;
}
extern "C" int ZBmutexLock(pthread_mutex_t *m) {
    if (skip_locking()) return -1;
    return pthread_mutex_lock(m) == 0;
}
extern "C" int ZBmutexUnlock(pthread_mutex_t *m) {
    if (skip_locking()) return -1;
    return pthread_mutex_unlock(m) == 0;
}
extern "C" int ZBforcedMutexUnlock(pthread_mutex_t *m) {
    return pthread_mutex_unlock(m) == 0;
}
extern "C" int ZBunlockGlobalMutex(int token) {
    if (token != 1) return 0;
    return ZBforcedMutexUnlock(&globcontrol.globalmutex);
}
extern "C" int ZBgetCurrentThreadComputationSlot(int, int) { return -1; }
extern "C" void ZBvacateThreadComputationSlot(pthread_t *, int) {}

extern "C" void ZBinitMultiTimer(void) {}
extern "C" void ZBshutdownMultiTimer(void) {}

/* ---- start-up and shutdown steps of later modules -------------------------- */

void zb_hook_init_property_database(void) {}
void zb_hook_init_filters(int) {}
void zb_hook_init_alias_list(void) {}
void zb_hook_register_module_sets(void) {}
void zb_hook_build_full_tables(void) {}
void zb_hook_build_smarts_macro_table(void) {}
void zb_hook_init_extra_props(void) {}
void zb_hook_init_label_properties(void) {}
void zb_hook_init_display_styles(void) {}
void zb_hook_use_internal_screen_function(void) {}
void zb_hook_set_image_data_format(int) {}
int zb_hook_set_vrml_data_format(int) { return 0; }
void zb_hook_shutdown_begin(void) {}
void zb_hook_shutdown_early(void) {}
void zb_hook_free_system_tables(void) {}
void zb_hook_reset_modules(void) {}
void zb_hook_free_property_definitions(void) {}
void zb_hook_shutdown_late(void) {}
void zb_hook_free_display_styles(void) {}

int zb_hook_object_has_class(const void *, int) { return 1; }
int zb_hook_lock_major_object(void *) { return 1; }

int zb_hook_scan_auto_path(const char *, const char *, const char *, const char *,
                           char *buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}

void zb_hook_collect_list_props(ValidPropCollector *, void *, int, int) {}
