// Copying, cloning and backups of files, directory cleaning, byte dumps,
// the bidirectional pipe to a child program and small output helpers.
// New files are created exclusively, links are never followed where a
// name is deleted or written, and a child program runs without a shell.
#include "io/zkit_file_int.h"

#include "runtime/zkit_global_int.h"
#include "zkit_filevalue.h"
#include "runtime/zkit_entry_int.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!zb_is_white(static_cast<unsigned char>(*s))) return false;
    return true;
}

// A fresh file beside a name (or in dir): mkstemp with the pattern
// dir/prefixXXXXXX, mode 0600.  The path is returned through name.
int fresh_file(const std::string &dir, const char *prefix, std::string &name) {
    std::string pattern = dir;
    if (pattern.empty()) pattern = ".";
    if (pattern.back() != '/') pattern += '/';
    pattern += prefix ? prefix : "";
    pattern += "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) name = buf.data();
    return fd;
}

std::string directory_of(const char *path) {
    std::string p = path;
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash ? p.substr(0, slash) : "/";
}

bool inside(const std::string &dir, const std::string &root) {
    return dir == root || (dir.size() > root.size() && !dir.compare(0, root.size(), root) &&
                           dir[root.size()] == '/');
}

bool starts(const char *name, const char *prefix) {
    return !prefix || !std::strncmp(name, prefix, std::strlen(prefix));
}

}  // namespace

int zb_print_chars_held(FILE *fp, int n, int c) {
    for (int i = 0; i < n; i++)
        if (std::fputc(c, fp) == EOF) return 0;
    return 1;
}

extern "C" {

int ZBcopyFile(FILE *in, FILE *out, int addnewline, int *lines) {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(out ? out : stdout), out ? out : stdout);
    if (!in) in = stdin;
    if (!out) out = stdout;
    char buf[8192];
    int last = -1;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n) {
            if (std::fwrite(buf, 1, n, out) != n) return 0;
            if (lines)
                for (size_t i = 0; i < n; i++)
                    if (buf[i] == '\n') (*lines)++;
            last = static_cast<unsigned char>(buf[n - 1]);
        }
        if (n < sizeof buf) {
            if (addnewline && last >= 0 && last != '\n') {
                if (std::fputc('\n', out) == EOF) return 0;
                if (lines) (*lines)++;
            }
            // (bytes the stream kept until now and could not pass on are
            // a short write too)
            if (std::fflush(out) != 0) return 0;
            return !std::ferror(in);
        }
    }
}

char *ZBcloneFile(const char *path, int beside, const char *prefix, int) try {
    if (blank(path)) return nullptr;
    const int infd = open(path, O_RDONLY | O_CLOEXEC);
    if (infd < 0) return nullptr;
    zkit::ScopeExit in_closed([infd] { close(infd); });
    std::string dir;
    if (beside) {
        dir = directory_of(path);
    } else {
        const char *tmp = ZBgetCurrentTmpDir(nullptr);
        if (!tmp) return nullptr;
        dir = tmp;
    }
    std::string name;
    const int outfd = fresh_file(dir, prefix, name);
    if (outfd < 0) return nullptr;
    // (the copy is removed unless it is complete and its name handed out)
    zkit::ScopeExit copy_removed([&name] { unlink(name.c_str()); });
    in_closed.release();
    FILE *in = fdopen(infd, "rb");
    FILE *out = fdopen(outfd, "wb");
    bool ok = in && out;
    if (ok) ok = ZBcopyFile(in, out, 0, nullptr) == 1;
    if (in) std::fclose(in); else close(infd);
    if (out) ok = (std::fclose(out) == 0) && ok; else close(outfd);
    if (!ok) return nullptr;
    char *copy = zb_strdup(name.c_str());
    if (copy) copy_removed.release();
    return copy;
} catch (...) {
    zkit::report_exception("ZBcloneFile", nullptr);
    return nullptr;
}

int ZBmakeFileBackup(const char *path, const char *suffix, int overwrite) try {
    if (blank(path)) return 0;
    FILE *in = std::fopen(path, "rbe");
    if (!in) return 0;
    zkit::ScopeExit in_closed([in] { std::fclose(in); });
    std::string backup = path;
    if (!suffix)
        backup += '%';
    else {
        if (suffix[0] != '.') backup += '.';
        backup += suffix;
    }
    int result = 0;
    const int fd =
        open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        FILE *out = fdopen(fd, "wb");
        if (out) {
            result = ZBcopyFile(in, out, 0, nullptr);
            if (std::fclose(out) != 0) result = 0;
        } else {
            close(fd);
        }
        if (!result) unlink(backup.c_str());
    } else if (errno == EEXIST && overwrite) {
        // The new backup is written beside the old one and renamed over it.
        std::string tmpname;
        const int tfd = fresh_file(directory_of(backup.c_str()), ".zbbak", tmpname);
        if (tfd >= 0) {
            FILE *out = fdopen(tfd, "wb");
            if (out) {
                result = ZBcopyFile(in, out, 0, nullptr);
                if (std::fclose(out) != 0) result = 0;
            } else {
                close(tfd);
            }
            if (result && rename(tmpname.c_str(), backup.c_str()) != 0) result = 0;
            if (!result) unlink(tmpname.c_str());
        }
    }
    return result;
} catch (...) {
    zkit::report_exception("ZBmakeFileBackup", nullptr);
    return 0;
}

int ZBdumpBytes(const char *path, const void *data, size_t len) {
    if (blank(path)) return 0;
    // (a named pipe without reader fails the opening after a short wait;
    // one whose reader goes away fails the write)
    bool pipe = false;
    const int fd = zb_open_block_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644, &pipe);
    if (fd < 0) return 0;
    const size_t done = zb_write_block(fd, data, len, pipe);
    close(fd);
    const zb_quiet_pipe quiet(zb_items_may_signal(stderr), stderr);
    std::fprintf(stderr, "dumped %lu bytes to file `%s'\n", static_cast<unsigned long>(done), path);
    return done == len;
}

int ZBcleanDirectory(const char *dir, const char *fileprefix, const char *dirprefix, int recurse,
                     int removedirs) try {
    const char *tmp = ZBgetCurrentTmpDir(nullptr);
    if (!dir) dir = tmp;
    if (!dir) return 0;
    ZBtrace(ZB_TRACE_INIT, 0, "clean directory %s", dir);
    if (dir[0] != '/') {
        // The working directory, however its relative name is spelled
        // ("./", "sub/.."), is cleaned only inside the temporary directory.
        char cwd[PATH_MAX], here[PATH_MAX], root[PATH_MAX];
        const bool resolved = realpath(".", cwd) && realpath(dir, here);
        const bool working = !std::strcmp(dir, ".") || (resolved && !std::strcmp(cwd, here));
        if (working && (!resolved || !tmp || !realpath(tmp, root) || !std::strcmp(root, "/") ||
                        !inside(cwd, root)))
            return 0;
    }
    const int top = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return 0;
    // An explicit stack of open directories: a subdirectory is entered
    // by its descriptor (never through a link) and removed once left.
    struct Frame {
        DIR *d;
        std::string removename;  // name in the parent to remove when done
    };
    std::vector<Frame> stack;
    // The directories still open are closed however the walk ends.
    zkit::ScopeExit walked([&stack] {
        for (Frame &f : stack) closedir(f.d);
    });
    DIR *d = fdopendir(top);
    if (!d) {
        close(top);
        return 0;
    }
    try {
        stack.push_back({d, ""});
    } catch (...) {
        closedir(d);
        throw;
    }
    while (!stack.empty()) {
        Frame &f = stack.back();
        struct dirent *e = readdir(f.d);
        if (!e) {
            const std::string name = f.removename;
            closedir(f.d);
            stack.pop_back();
            if (!name.empty() && removedirs && !stack.empty())
                unlinkat(dirfd(stack.back().d), name.c_str(), AT_REMOVEDIR);
            continue;
        }
        if (e->d_name[0] == '.') continue;
        const int pfd = dirfd(f.d);
        struct stat st;
        if (fstatat(pfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (dirprefix && !starts(e->d_name, dirprefix)) continue;
            if (recurse) {
                const int sub =
                    openat(pfd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                DIR *sd = sub >= 0 ? fdopendir(sub) : nullptr;
                if (sd) {
                    try {
                        stack.push_back({sd, e->d_name});
                    } catch (...) {
                        closedir(sd);
                        throw;
                    }
                    continue;
                }
                if (sub >= 0) close(sub);
            }
            if (removedirs) unlinkat(pfd, e->d_name, AT_REMOVEDIR);
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            if (starts(e->d_name, fileprefix)) unlinkat(pfd, e->d_name, 0);
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBcleanDirectory", nullptr);
    return 0;
}

int ZBopenBidirectionalPipe(const char *program, char *const argv[], int usepath, int *readfd,
                            int *writefd, pid_t *pid) {
    if (!program || !argv || !readfd || !writefd || !pid) return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    const int sndbuf = 131071;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // Everything the child needs is prepared before the fork: after it
    // only async-signal-safe calls are made.
    const bool searchpath = usepath && getenv("PATH");
    struct rlimit rl;
    long maxfd = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                     ? static_cast<long>(rl.rlim_cur)
                     : 65536;
    if (maxfd > 65536) maxfd = 65536;
    const pid_t child = fork();
    if (child < 0) {
        close(sv[0]);
        close(sv[1]);
        return 0;
    }
    if (child == 0) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; s++) sigaction(s, &sa, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int end = sv[1];
        if (dup2(end, 1) < 0 || dup2(end, 0) < 0) _exit(127);
        // (a caller without standard input and output has the end itself on
        // 0 or 1, where dup2 keeps its close-on-exec mark)
        if (fcntl(0, F_SETFD, 0) != 0 || fcntl(1, F_SETFD, 0) != 0) _exit(127);
#ifdef SYS_close_range
        if (syscall(SYS_close_range, 2u, ~0u, 0u) != 0)
#endif
            for (long fd = maxfd - 1; fd >= 2; fd--) close(static_cast<int>(fd));
        if (searchpath)
            execvp(program, argv);
        else
            execv(program, argv);
        _exit(127);
    }
    close(sv[1]);
    *readfd = *writefd = sv[0];
    *pid = child;
    return 1;
}

int ZBcloseBidirectionalPipe(int readfd, int writefd, pid_t pid, int *status) {
    if (status) *status = 255;
    if (readfd >= 0) close(readfd);
    if (writefd >= 0 && writefd != readfd) close(writefd);
    if (pid <= 0) return 0;
    int ws = 0;
    for (;;) {
        if (waitpid(pid, &ws, 0) >= 0) break;
        if (errno != EINTR) return 0;
    }
    if (WIFEXITED(ws) && status) *status = WEXITSTATUS(ws);
    return 1;
}

int ZBrawPropertyFileOutput(FILE *out, PropAccessP pa, zkit_chemobj *object, ...) {
    if (!out || !pa || !pa->ps || !object || pa->slot < 0 || !object->pval ||
        pa->slot >= object->pvslot_alloc)
        return 0;
    const PropValue &v = object->pval[pa->slot];
    switch (pa->ps->pvtype) {
    case P_BLOB:
        if (!v.b.size) return 1;
        return v.b.data && zb_item_fwrite(v.b.data, v.b.size, out) == v.b.size;
    case P_DISKFILE:
    case P_MAPFILE: {
        FILE *fp = v.f.info ? v.f.info->fp : nullptr;
        if (!fp) return 0;
        const long pos = std::ftell(fp);
        std::rewind(fp);
        const int ok = ZBcopyFile(fp, out, 0, nullptr);
        if (pos >= 0) std::fseek(fp, pos, SEEK_SET);
        return ok;
    }
    default:
        return 0;
    }
}

// (the caller's stream may be a pipe whose reader has gone: SIGPIPE is
// held where a write may reach its descriptor, never per byte)
int ZBprintChars(FILE *fp, int n, int c) {
    if (!fp) fp = stdout;
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(n > 0 && zb_item_may_signal(fp, static_cast<size_t>(n)), fp);
    return zb_print_chars_held(fp, n, c);
}
int ZBprintSpace(FILE *fp, int n) { return ZBprintChars(fp, n, ' '); }
int ZBprintTabs(FILE *fp, int n) { return ZBprintChars(fp, n, '\t'); }
int ZBfputc(int c, FILE *fp) {
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(zb_item_may_signal(fp, 1), fp);
    return std::fputc(c, fp);
}
int ZBfputs(const char *s, FILE *fp) {
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(zb_item_may_signal(fp, std::strlen(s)), fp);
    return std::fputs(s, fp);
}
int ZBfprintf(FILE *fp, const char *fmt, ...) {
    // (a short text is made first, so that its length tells whether the
    // write may reach the descriptor; a longer one is written held)
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int k = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (k >= 0 && static_cast<size_t>(k) < sizeof buf) {
        const zb_item_lock lock(fp);
        const zb_quiet_pipe quiet(zb_item_may_signal(fp, static_cast<size_t>(k)), fp);
        return zb_fwrite_held(buf, static_cast<size_t>(k), fp) == static_cast<size_t>(k) ? k : -1;
    }
    const zb_quiet_pipe quiet(zb_items_may_signal(fp), fp);
    va_start(ap, fmt);
    const int n = std::vfprintf(fp, fmt, ap);
    va_end(ap);
    return n;
}
int ZBsetFileMode(FILE *, int) { return 1; }

int ZBsetFileHydrogenProcessing(zkit_fileinfo *fi, FileHydrogenAdditionMode mode) {
    if (!fi) return 0;
    fi->haddmode = mode;
    return 1;
}

int ZBsetFileOutputField(zkit_fileinfo *fi, const char *name, int add) try {
    if (!fi || blank(name)) return 0;
    ContextP ctx = zbfile::record_context(fi);
    std::vector<std::string> names;
    if (const char *p = fi->writehint.positive_list) {
        while (*p) {
            while (*p == ' ') p++;
            const char *b = p;
            while (*p && *p != ' ') p++;
            if (p > b) names.emplace_back(b, p);
        }
    }
    bool present = false;
    std::string out;
    for (const std::string &n : names) {
        if (n == name) {
            present = true;
            if (!add) continue;
        }
        if (!out.empty()) out += ' ';
        out += n;
    }
    if (add && !present) {
        if (!out.empty()) out += ' ';
        out += name;
    }
    char *list = out.empty() ? nullptr : ZBdupString(out.c_str(), ctx);
    if (!out.empty() && !list) return 0;
    ZBcontextFree(fi->writehint.positive_list, ctx);
    fi->writehint.positive_list = list;
    return 1;
} catch (...) {
    zkit::report_exception("ZBsetFileOutputField", nullptr);
    return 0;
}

}  // extern "C"
