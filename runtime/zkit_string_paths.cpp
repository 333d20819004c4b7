// Paths: expansion of "~" and variables, DOS forms, search-path lists,
// joining and normalising, and the small file-name functions.
#include <ctype.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/zkit_chars.h"
#include "zkit_core.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

// Serialises the filling of home_buffer. Once home_filled is true the buffer is not written again,
// so readers may then use it without the lock.
std::mutex home_mutex;
std::atomic<bool> home_filled{false};
char home_buffer[4096];

bool is_name_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

// Value of a path variable, or NULL when it has none.
const char *variable_value(const std::string &name) {
    if (name.empty()) return nullptr;
    // These names are tested before the environment, so an environment variable called DATADIR is
    // not consulted. HOME comes with its trailing slashes stripped.
    if (name == "DATADIR") return globcontrol.datapath;
    if (name == "OS") return globcontrol.platform;
    if (name == "ZORBEKHOME") return globcontrol.basedir;
    if (name == "HOME") return ZBgetHomeDirectory();
    return getenv(name.c_str());
}

// Home directory of a named user from the password database.
bool user_home(const std::string &user, std::string *home) {
    struct passwd pw, *res = nullptr;
    long bufsize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(bufsize > 0 ? (size_t)bufsize : 16384);
    // An unknown user gives 0 with a null res, so both are tested. pw_dir points into buf and must
    // be copied out before buf goes.
    if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || !res ||
        !res->pw_dir)
        return false;
    *home = res->pw_dir;
    return true;
}

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool is_dir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool canonical(const char *path, std::string *out) {
    // realpath allocates the result, which is freed below. It fails for a path that does not
    // exist, and *out then stays as it was.
    char *r = realpath(path, nullptr);
    if (!r) return false;
    *out = r;
    free(r);
    return true;
}

void deliver(char *dst, size_t size, const std::string &s) { strnzcpy(dst, s.c_str(), size); }

// Existence test of one resolved list entry.
bool keep_entry(const char *e) {
    if (ZBlooksLikeURL(e, 0)) return true;
    if (!strpbrk(e, "#*$~:@")) return exists(e);
    size_t n = strlen(e);
    if (n >= 2 && e[n - 2] == '/' && (e[n - 1] == '*' || e[n - 1] == '#'))
        return is_dir(std::string(e, n - 2));
    return true;
}

}  // namespace

extern "C" {

const char *ZBgetHomeDirectory(void) {
    if (home_filled.load(std::memory_order_acquire)) return home_buffer;
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> lock(home_mutex);
    // Another thread may have filled the buffer while this one waited. The mutex already gives the
    // ordering, so a relaxed load is enough.
    if (!home_filled.load(std::memory_order_relaxed)) {
        // Made aside and stored only when it differs: an empty home (HOME is
        // "/") is looked up again on every call, while other threads read
        // the text returned before.
        char home[sizeof home_buffer];
        const char *h = getenv("HOME");
        strnzcpy(home, h ? h : "/", sizeof home);
        size_t n = strlen(home);
        while (n > 0 && home[n - 1] == '/') home[--n] = 0;
        if (strcmp(home, home_buffer) != 0) memcpy(home_buffer, home, n + 1);
        if (n > 0) home_filled.store(true, std::memory_order_release);
    }
    return home_buffer;
}

char *strresolve(char *dst, size_t size, const char *path) {
    if (!path) {
        if (dst && size) dst[0] = 0;
        return nullptr;
    }
    if (!dst || !size) return dst;
    // The input is copied and the result built aside, so dst may be the same buffer as path.
    std::string in(path), out;
    size_t i = 0;
    if (in[0] == '~') {
        size_t slash = in.find('/');
        std::string user = in.substr(1, slash == std::string::npos ? std::string::npos
                                                                    : slash - 1);
        std::string home;
        if (user.empty()) {
            out = ZBgetHomeDirectory();
            // Only the "~" is skipped: with home "/home/u", "~/x" gives "/home/u/x", and with an
            // empty home "/x". For an unknown user i stays 0 and the "~" is kept as ordinary text.
            i = 1;
        } else if (user_home(user, &home)) {
            out = home;
            i = slash == std::string::npos ? in.size() : slash;
        }
    }
    while (i < in.size()) {
        if (in[i] != '$') {
            out += in[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < in.size() && is_name_char(in[j])) j++;
        const char *value = variable_value(in.substr(i + 1, j - i - 1));
        // One variable without a value empties the whole result, not just its own place.
        // ZBresolvePathList relies on this to drop such an entry.
        if (!value) {
            dst[0] = 0;
            return dst;
        }
        // Avoids a doubled slash: "/x/" followed by the value "/y" gives "/x/y".
        if (!out.empty() && out.back() == '/' && value[0] == '/') value++;
        out += value;
        i = j;
    }
    deliver(dst, size, out);
    return ZBnativePath(dst, dst);
}

// Takes no size: dst needs strlen(path) + 1 bytes. The length never changes ("C:\x" becomes
// "/c/x"), so dst may be path itself.
char *ZBnativePath(char *dst, const char *path) {
    if (!dst) return nullptr;
    if (!path) {
        dst[0] = 0;
        return dst;
    }
    size_t n = strlen(path);
    if (n <= 1 || ZBlooksLikeURL(path, 0)) {
        memmove(dst, path, n + 1);
        return dst;
    }
    size_t i = 0;
    if (path[0] >= 'A' && path[0] <= 'N' && path[1] == ':') {
        // Read before dst[0] is written, since that write destroys path[0] when both are one
        // buffer.
        char letter = (char)tolower((unsigned char)path[0]);
        dst[0] = '/';
        dst[1] = letter;
        i = 2;
    }
    for (; i <= n; i++) dst[i] = path[i] == '\\' ? '/' : path[i];
    return dst;
}

char *ZBresolvePathList(char *dst, size_t size, const char *list, int check) try {
    if (!dst || !size) return dst;
    dst[0] = 0;
    if (!list || !*list) return dst;
    std::vector<std::string> kept;  // the first 64 entries, for the duplicate test
    size_t len = 0;
    void *state = nullptr;
    std::vector<char> entry(4096 + size);  // each entry is resolved here first
    for (char *tok = xstrtok(list, nullptr, &state); tok; tok = xstrtok(nullptr, nullptr, &state)) {
        // Length before the separator, so that a dropped entry takes its tab away with it.
        size_t start = len;
        if (len > 0) {
            // A tab, one character and the terminator must fit: with size 10 and len 8 the tab
            // would leave room for the terminator alone.
            if (len + 2 >= size) continue;
            dst[len++] = '\t';
            dst[len] = 0;
        }
        // An entry is appended only when it fits whole.
        char *e = entry.data();
        strresolve(e, entry.size(), tok);
        bool keep = *e != 0 && len + strlen(e) < size;
        if (keep) {
            // Done before the duplicate test, so that "/a/b/../c" and "/a/c" count as one. It only
            // shortens the text, so the size check above still holds.
            ZBremoveDirectoryTurns(e);
            for (const std::string &k : kept)
                if (k == e) keep = false;
        }
        if (keep && check) keep = keep_entry(e);
        if (!keep) {
            len = start;
            dst[len] = 0;
            continue;
        }
        // Later entries are still compared with these 64, but no longer with one another.
        if (kept.size() < 64) kept.emplace_back(e);
        strcpy(dst + len, e);
        len += strlen(e);
    }
    while (len > 0 && dst[len - 1] == '\t') dst[--len] = 0;
    return dst;
} catch (...) {
    zkit::report_exception("ZBresolvePathList", nullptr);
    dst[0] = 0;
    return nullptr;
}

// Works on the text alone, in place, without looking at symbolic links. In "/a/b/../c" turn is at
// offset 4 and q at 2, and "c" moves to offset 3, giving "/a/c". Returns 1 if something was
// removed.
int ZBremoveDirectoryTurns(char *path) {
    if (!path) return 0;
    int removed = 0;
    char *from = path;
    for (;;) {
        char *turn = strstr(from, "/../");
        if (!turn || turn == path) return removed;
        char *q = turn - 1;
        while (q > path && *q != '/') q--;
        if (*q != '/' || q == turn - 1) return removed;  // no component before it
        // Drop "component/../" after the "/" at q.
        memmove(q + 1, turn + 4, strlen(turn + 4) + 1);
        removed = 1;
        // Starts over because a removal can bring a new pair together: "/a/b/../../c" becomes
        // "/a/../c", then "/c".
        from = path;
    }
}

char *ZBremoveDirLevel(char *path) {
    if (!path || !*path) return path;
    size_t n = strlen(path);
    while (n > 0 && path[n - 1] == '/') path[--n] = 0;
    // Searching from the second character spares the root slash: "/a/b/" becomes "/a", and "/a"
    // becomes "/".
    char *last = n > 1 ? strrchr(path + 1, '/') : nullptr;
    if (last)
        *last = 0;
    else
        strcpy(path, "/");
    return path;
}

char *strpathcat(char *dst, size_t size, const char *directory, const char *name) {
    if (!dst || !size) return dst;
    bool absent = !name || zb::is_blank_text(name);
    if (!absent && (ZBlooksLikeMagicFile(name) || ZBlooksLikePipe(name) ||
                    ZBlooksLikeURL(name, 0))) {
        deliver(dst, size, name);
        return dst;
    }
    std::string canon;
    // A full path makes directory irrelevant. It is resolved when it exists and otherwise
    // delivered as given.
    if (!absent && ZBfileNameIsFullPath(name)) {
        deliver(dst, size, canonical(name, &canon) ? canon : std::string(name));
        return dst;
    }
    bool hasdir = directory && *directory;
    std::string joined;
    if (hasdir) {
        joined = directory;
        if (joined.back() != '/') joined += '/';
    }
    if (!absent) joined += name;
    const char *tmp = ZBgetCurrentTmpDir(nullptr);
    if (tmp && *tmp) {
        std::string prefix(tmp);
        if (prefix.back() != '/') prefix += '/';
        // Paths below the temporary directory are delivered unresolved, so they keep that prefix
        // even if it contains a symbolic link.
        if (joined.compare(0, prefix.size(), prefix) == 0) {
            deliver(dst, size, joined);
            return dst;
        }
    }
    if (!joined.empty() && canonical(joined.c_str(), &canon)) {
        deliver(dst, size, canon);
    } else if (hasdir) {
        deliver(dst, size, joined);
    } else {
        // Without a directory, a name that does not resolve is anchored at the working directory,
        // or at "." if that cannot be read.
        char cwd[PATH_MAX];
        std::string s = getcwd(cwd, sizeof cwd) ? cwd : ".";
        s += '/';
        if (!absent) s += name;
        deliver(dst, size, s);
    }
    return dst;
}

// The buffer needs room for one more character. An empty path becomes "/".
char *addpathsep(char *path) {
    if (!path) return nullptr;
    size_t n = strlen(path);
    if (n == 0 || path[n - 1] != '/') strcpy(path + n, "/");
    return path;
}

// Returns a pointer into path, not a copy. A path ending in "/" gives the empty string.
char *strbasename(const char *path) {
    if (!path) return nullptr;
    const char *s = strrchr(path, '/');
    return (char *)(s ? s + 1 : path);
}

char *suffix(const char *path) {
    // Only the last component is searched, so "/a.d/x" has no suffix and gives NULL, while "x."
    // gives an empty one.
    const char *base = strbasename(path);
    if (!base) return nullptr;
    const char *dot = strrchr(base, '.');
    return dot ? (char *)dot + 1 : nullptr;
}

char *ZBdeleteFileSuffix(char *path) {
    char *s = suffix(path);
    // suffix() points just after a dot, so s[-1] is that dot: "x.tar.gz" becomes "x.tar".
    if (s) s[-1] = 0;
    return path;
}

char *ZBreplaceFileSuffix(char *dst, size_t size, const char *path, const char *newsuffix) try {
    if (!dst || !size) return dst;
    std::string s = path ? path : "";
    const char *ns = newsuffix ? newsuffix : "";
    if (*ns == '.') ns++;
    // The resize below keeps the dot, so "x.mol" with either "sdf" or ".sdf" gives "x.sdf".
    const char *old = suffix(s.c_str());
    if (old)
        s.resize((size_t)(old - s.c_str()));
    else
        s += '.';
    s += ns;
    deliver(dst, size, s);
    return dst;
} catch (...) {
    zkit::report_exception("ZBreplaceFileSuffix", nullptr);
    dst[0] = 0;
    return nullptr;
}

int ZBfileNameIsFullPath(const char *name) { return name && (name[0] == '/' || name[0] == '|'); }

int fnamefragcheck(const char *path, const char *fragment) {
    const char *base = strbasename(path);
    if (!base || !fragment) return 0;
    size_t n = strlen(fragment);
    if (strncasecmp(base, fragment, n) != 0) return 0;
    // The n matched characters put base[n] within the string. "report" fits "Report.txt" but not
    // "reports.txt".
    return base[n] == 0 || base[n] == '.';
}

}  // extern "C"
