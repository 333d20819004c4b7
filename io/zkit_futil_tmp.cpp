// File look-up along directory lists and the temporary-file lists that
// definitions carry.
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_entry_int.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Counts the closing NUL, so the longest path that fits has 4096 characters.
const size_t kPathSize = 4097;

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!zb_is_white((unsigned char)*s)) return false;
    return true;
}

// Copies the path into pathbuf, which must hold kPathSize bytes. When pathbuf is null the buffer
// comes from ZBmalloc and the caller has to free it.
char *deliver(const std::string &path, char *pathbuf) {
    if (path.size() + 1 > kPathSize) return nullptr;
    if (!pathbuf) pathbuf = static_cast<char *>(ZBmalloc(kPathSize));
    if (!pathbuf) return nullptr;
    std::memcpy(pathbuf, path.c_str(), path.size() + 1);
    return pathbuf;
}
}  // namespace

extern "C" char *ZBfindSimpleFile(const char *name, const char *dirs, const char *separators,
                                  int mode, int, char *pathbuf) try {
    if (blank(name)) return nullptr;
    // The name as given is tried before the directory list, and access tests it for the requested
    // mode, not just for existence.
    if (std::strlen(name) < kPathSize && access(name, mode) == 0) return deliver(name, pathbuf);
    if (blank(dirs)) return nullptr;
    std::string all = dirs;
    size_t start = 0;
    while (start <= all.size()) {
        // Null separators make the whole of dirs one directory. With ":" the list "a::b" gives
        // "a", an empty part that is skipped, and "b"; after the last part start becomes size + 1,
        // which ends the loop.
        size_t end = separators ? all.find_first_of(separators, start) : std::string::npos;
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            std::string cand = dir;
            if (cand.back() != '/') cand += '/';
            cand += name;
            if (cand.size() < kPathSize && access(cand.c_str(), mode) == 0)
                return deliver(cand, pathbuf);
        }
        start = end + 1;
    }
    return nullptr;
} catch (...) {
    zkit::report_exception("ZBfindSimpleFile", nullptr);
    return nullptr;
}

extern "C" int ZBfileIsTmpFile(const char *path) {
    if (blank(path)) return 0;
    // This test looks at the text alone, so "/tmp/../x" passes; delete_tmp_file therefore resolves
    // the directory as well.
    if (!std::strncmp(path, "/tmp/", 5) || !std::strncmp(path, "/var/tmp/", 9)) return 1;
    const char *tmp = ZBgetCurrentTmpDir(NULL);
    if (!tmp || !*tmp) return 0;
    char native[kPathSize];
    ZBnativePath(native, tmp);
    size_t n = std::strlen(native);
    while (n > 1 && native[n - 1] == '/') n--;
    // path[n] is read only when the first n characters match, so it is at worst the closing NUL.
    // It has to be a slash: with "/scratch/t" as the directory, "/scratch/t2/f" does not count.
    return strncasecmp(path, native, n) == 0 && path[n] == '/';
}

namespace {
// A resolved directory inside one of the temporary directories a listed
// file may be deleted from.
bool resolved_tmp_root(const std::string &dir) {
    const char *roots[] = {ZBgetCurrentTmpDir(NULL), "/tmp", "/var/tmp"};
    for (const char *r : roots) {
        if (!r) continue;
        char real[PATH_MAX];
        if (!realpath(r, real)) continue;
        // The roots are resolved just as dir was: /tmp may itself be a link, and its plain name
        // would then match nothing.
        std::string root = real;
        if (root == "/") continue;  // "." may resolve to anything
        // The added slash keeps "/tmpx" from counting as inside "/tmp".
        if (dir == root || dir.compare(0, root.size() + 1, root + "/") == 0) return true;
    }
    return false;
}

// Opens a directory by its resolved path one part at a time, never
// through a link: a part that another user swapped for a link after the
// path was resolved and checked makes the opening fail.  -1 on failure.
int open_resolved_dir(const char *real) {
    if (real[0] != '/') return -1;
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char *p = real;
    while (fd >= 0) {
        while (*p == '/') p++;
        if (!*p) break;
        const char *end = std::strchr(p, '/');
        const std::string part = end ? std::string(p, end) : std::string(p);
        p = end ? end : p + part.size();
        // Each part is opened relative to its parent, which is closed only afterwards. A failed
        // openat leaves -1 in fd, which ends the loop and becomes the result.
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

void delete_tmp_file(const std::string &name) {
    if (!ZBfileIsTmpFile(name.c_str())) return;
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return;
    std::string dir = slash ? name.substr(0, slash) : "/";
    std::string base = name.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return;
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real) || !resolved_tmp_root(real)) return;
    const int dfd = open_resolved_dir(real);
    if (dfd < 0) return;
    struct stat st;
    // The last part is examined without following links, so a link is left alone. Both calls go
    // through dfd, the directory that was checked, and do not look the path up again.
    if (fstatat(dfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        ZBtrace(ZB_TRACE_DELETE, 0, "delete tmp file `%s'", name.c_str());
        unlinkat(dfd, base.c_str(), 0);
    }
    close(dfd);
}
}  // namespace

extern "C" void ZBclearFileList(char **list, int release) try {
    if (!list) return;
    if (*list) {
        std::string all = *list;
        // Octal 240 is the no-break space of Latin-1. A file name that contains one of these
        // characters is split at it.
        const char *seps = " \t\n\r\v\f\240,:;";
        size_t start = 0;
        while (start < all.size()) {
            size_t b = all.find_first_not_of(seps, start);
            if (b == std::string::npos) break;
            size_t e = all.find_first_of(seps, b);
            if (e == std::string::npos) e = all.size();
            delete_tmp_file(all.substr(b, e - b));
            start = e;
        }
        // release only decides whether the string is freed. The caller's pointer becomes null
        // either way, so with release 0 the string must be reachable from elsewhere.
        if (release) ZBfree(*list);
    }
    *list = nullptr;
} catch (...) {
    zkit::report_exception("ZBclearFileList", nullptr);
    // (the files named stay; the list goes all the same)
    if (release) ZBfree(*list);
    *list = nullptr;
}
