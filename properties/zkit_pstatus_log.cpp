// The computation log: while a computation runs, the process's descriptors
// 1 and 2 go where the definition's log mode says.  One process-wide
// recursive lock is held from the redirection to its reset, so that two
// threads never interleave their redirections and the host's descriptors
// always come back.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_once_int.h"

namespace {

pthread_mutex_t log_mutex = [] {
    pthread_mutex_t m;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m, &a);
    pthread_mutexattr_destroy(&a);
    return m;
}();
// (held across a whole computation: a child starts it free, see
// zkit::LockFreeInChild)
[[maybe_unused]] const bool log_fork_steps =
    zkit::add_fork_steps(zkit::kForkComputationLog, zkit::LockFreeInChild<log_mutex>::steps);

// A computation runs inside another (a dependency made for it): the outer
// one's log stream, kept here under the lock while the inner one logs, is
// its log again after the inner reset, and is closed at its own.  Each
// thread counts the redirections it holds, so that a reset without one
// takes nothing.
// (made at the first redirection and kept: a thread may still log while
// the process ends)
std::vector<FILE *> *outer_logs = nullptr;
thread_local int held_redirections = 0;

bool no_redirection(const zkit_propdef *ps) {
    return !ps || ps->plogmode == PROPLOG_DONTCARE || ps->plogmode == PROPLOG_DONTCARE2;
}

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!(*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')) return false;
    return true;
}

// Opens the log file of a definition: never through a symbolic link, only a
// regular file, new files readable by the owner alone.
int open_log_file(const char *path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path, flags | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool redirect_to(int fd1, int fd2) {
    return dup2(fd1, 1) >= 0 && dup2(fd2, 2) >= 0;
}

// The redirection itself, out of line: most definitions leave the
// descriptors alone, and their call then needs no frame.
__attribute__((noinline)) int redirect_log(PropDefinitionP ps, int *savedout, int *savederr) {
    pthread_mutex_lock(&log_mutex);
    std::fflush(stdout);
    std::fflush(stderr);
    int so = dup(1), se = dup(2);
    if (so < 0 || se < 0) {
        if (so >= 0) ::close(so);
        if (se >= 0) ::close(se);
        pthread_mutex_unlock(&log_mutex);
        return 0;
    }
    FILE *const outer = globcontrol.proplogfp;
    try {
        if (!outer_logs) outer_logs = new std::vector<FILE *>();
        outer_logs->push_back(outer);
    } catch (const std::bad_alloc &) {
        ::close(so);
        ::close(se);
        pthread_mutex_unlock(&log_mutex);
        return ZBerror(nullptr, 1);
    }
    PropLogMode mode = ps->plogmode;
    if (mode == PROPLOG_CONSOLE && !globcontrol.consolefp) mode = PROPLOG_SUPPRESSED;
    bool ok = true;
    switch (mode) {
        case PROPLOG_SUPPRESSED:
            if (globcontrol.nullfp) {
                int n = fileno(globcontrol.nullfp);
                ok = redirect_to(n, n);
            }
            globcontrol.proplogfp = globcontrol.nullfp;
            break;
        case PROPLOG_CONSOLE: {
            int c = fileno(globcontrol.consolefp);
            ok = redirect_to(c, c);
            globcontrol.proplogfp = globcontrol.consolefp;
            break;
        }
        case PROPLOG_FILEWRITE:
        case PROPLOG_FILEAPPEND: {
            bool append = mode == PROPLOG_FILEAPPEND;
            if (blank(ps->plogfile)) {
                char *name = ZBtmpFileName("zorbek", "log", nullptr);
                if (!name) {
                    ok = false;
                    break;
                }
                if (!ZBdynamizePropDefinition(ps, 0)) {
                    ZBfree(name);
                    ok = false;
                    break;
                }
                ZBfree(ps->plogfile);
                ps->plogfile = ZBdupString(name, nullptr);
                ZBfree(name);
            }
            int fd = ps->plogfile ? open_log_file(ps->plogfile, append) : -1;
            FILE *fp = fd >= 0 ? fdopen(fd, append ? "a" : "w") : nullptr;
            if (!fp) {
                if (fd >= 0) ::close(fd);
                ok = false;
                break;
            }
            ok = redirect_to(fd, fd);
            if (!ok) std::fclose(fp);
            else globcontrol.proplogfp = fp;
            break;
        }
        case PROPLOG_STDOUT:
        case PROPLOG_STDERR:
            if (globcontrol.outfp && dup2(fileno(globcontrol.outfp), 1) < 0) ok = false;
            if (globcontrol.errfp && dup2(fileno(globcontrol.errfp), 2) < 0) ok = false;
            globcontrol.proplogfp = globcontrol.outfp;
            break;
        default: break;
    }
    if (!ok) {
        dup2(so, 1);
        dup2(se, 2);
        ::close(so);
        ::close(se);
        outer_logs->pop_back();
        globcontrol.proplogfp = outer;
        pthread_mutex_unlock(&log_mutex);
        return 0;
    }
    held_redirections++;
    if (savedout) *savedout = so;
    if (savederr) *savederr = se;
    return 1;
}

}  // namespace

extern "C" {

int ZBinitPropCompLog(PropDefinitionP ps, int *savedout, int *savederr) {
    if (savedout) *savedout = 1;
    if (savederr) *savederr = 2;
    if (!ps) return 0;
    if (no_redirection(ps)) return 1;
    return redirect_log(ps, savedout, savederr);
}

int ZBresetPropCompLog(PropDefinitionP ps, int savedout, int savederr) {
    if (no_redirection(ps)) return 1;
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedout >= 0 && savedout != 1) {
        dup2(savedout, 1);
        ::close(savedout);
    }
    if (savederr >= 0 && savederr != 2) {
        dup2(savederr, 2);
        ::close(savederr);
    }
    clearerr(stdout);
    clearerr(stderr);
    FILE *fp = globcontrol.proplogfp;
    const bool held = held_redirections > 0 && outer_logs && !outer_logs->empty();
    FILE *const outer = held ? outer_logs->back() : nullptr;
    if (fp && fp != outer && fp != globcontrol.nullfp && fp != globcontrol.consolefp &&
        fp != globcontrol.errfp && fp != globcontrol.outfp) {
        std::fclose(fp);
        globcontrol.proplogfp = nullptr;
    }
    if (!held) {
        pthread_mutex_unlock(&log_mutex);
        return 1;
    }
    outer_logs->pop_back();
    globcontrol.proplogfp = outer;
    held_redirections--;
    pthread_mutex_unlock(&log_mutex);
    return 1;
}

}  // extern "C"
