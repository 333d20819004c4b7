// Path and directory utilities, file-list helpers and the content tests of
// files by their magic bytes.  Content tests open a caller's path without
// following a final link and never write.
#include "io/zkit_file_int.h"

#include "runtime/zkit_global_int.h"
#include "runtime/zkit_entry_int.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kPathSize = 4097;

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!zb_is_white(static_cast<unsigned char>(*s))) return false;
    return true;
}

const char *strip_scheme(const char *path) {
    return path && !strncasecmp(path, "file://", 7) ? path + 7 : path;
}

bool list_sep(char c) {
    return zb_is_white(static_cast<unsigned char>(c)) || c == ',' || c == ':' || c == ';';
}

std::vector<std::string> split_list(const char *list) {
    std::vector<std::string> out;
    if (!list) return out;
    const char *p = list;
    while (*p) {
        while (*p && list_sep(*p)) p++;
        const char *b = p;
        while (*p && !list_sep(*p)) p++;
        if (p > b) out.emplace_back(b, p);
    }
    return out;
}

int open_content(const char *path) {
    path = strip_scheme(path);
    if (!path || !*path) return -1;
    return open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

bool read_at(int fd, int64_t offset, void *buf, size_t n) {
    auto *p = static_cast<unsigned char *>(buf);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

extern "C" {

char *ZBdirname(char *path) {
    static char dot[] = ".";
    if (!path || !*path) return dot;
    size_t n = std::strlen(path);
    while (n > 1 && path[n - 1] == '/') path[--n] = '\0';
    char *last = std::strrchr(path, '/');
    if (!last) {
        path[0] = '.';
        path[1] = '\0';
        return path;
    }
    while (last > path && last[-1] == '/') last--;
    if (last == path)
        path[1] = '\0';  // only the root is left
    else
        *last = '\0';
    return path;
}

int ZBaccess(const char *path, int mode) {
    if (!path) return -1;
    char native[kPathSize];
    if (std::strlen(path) >= sizeof native) return -1;
    ZBnativePath(native, path);
    return access(native, mode);
}

int ZBgetSubdirectories(const char *dir, char ***list) try {
    if (list) *list = nullptr;
    if (!dir || !list) return 0;
    DIR *d = opendir(dir);
    if (!d) return 0;
    zkit::ScopeExit closed([d] { closedir(d); });
    char **out = nullptr;
    int n = 0, alloc = 0;
    // The names gathered are freed unless the list is handed out.
    zkit::ScopeExit gathered([&] {
        for (int i = 0; i < n; i++) ZBfree(out[i]);
        ZBfree(out);
    });
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string full = std::string(dir) + (dir[0] && dir[std::strlen(dir) - 1] == '/' ? "" : "/") +
                           e->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (n + 1 >= alloc) {
            auto **nb = static_cast<char **>(
                ZBrealloc(out, static_cast<size_t>(alloc + 64) * sizeof(char *)));
            // (short of memory: no list rather than a shorter one)
            if (!nb) return ZBerror(nullptr, 1);
            std::memset(nb + alloc, 0, 64 * sizeof(char *));
            out = nb;
            alloc += 64;
        }
        out[n] = zb_strdup(full.c_str());
        if (!out[n]) return ZBerror(nullptr, 1);
        n++;
    }
    // (the names are handed out when there are any; else their room goes)
    if (n) {
        gathered.release();
        *list = out;
    }
    return n;
} catch (...) {
    zkit::report_exception("ZBgetSubdirectories", nullptr);
    return 0;
}

int ZBisDirectory(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int ZBcompareFilename(const char *a, const char *b) {
    if (!a || !b) return 0;
    char na[kPathSize], nb[kPathSize];
    if (std::strlen(a) >= kPathSize || std::strlen(b) >= kPathSize) return 0;
    ZBnativePath(na, a);
    ZBnativePath(nb, b);
    size_t la = std::strlen(na), lb = std::strlen(nb);
    while (la && (na[la - 1] == '/' || na[la - 1] == '\\')) na[--la] = '\0';
    while (lb && (nb[lb - 1] == '/' || nb[lb - 1] == '\\')) nb[--lb] = '\0';
    return strcasecmp(na, nb) == 0;
}

int ZBfileNameHasSuffix(const char *name, ...) try {
    if (!name) return 0;
    va_list ap;
    va_start(ap, name);
    int found = 0;
    const size_t n = std::strlen(name);
    while (const char *suffix = va_arg(ap, const char *)) {
        if (found) continue;
        std::string s = suffix[0] == '.' ? suffix : std::string(".") + suffix;
        if (s == ".so") {
            if (n < 3) continue;
            size_t end = n;
            while (end > 0 && (std::isdigit(static_cast<unsigned char>(name[end - 1])) ||
                               name[end - 1] == '.'))
                end--;
            // The digits and dots skipped may have eaten the "." of ".so".
            if (end >= 2 && !std::strncmp(name + end - 2, "so", 2) && end >= 3 &&
                name[end - 3] == '.')
                found = 1;
            continue;
        }
        if (n >= s.size() && !std::strcmp(name + n - s.size(), s.c_str())) found = 1;
    }
    va_end(ap);
    return found;
} catch (...) {
    zkit::report_exception("ZBfileNameHasSuffix", nullptr);
    return 0;
}

const char *ZBreplaceFileList(char **list, const char *newlist) {
    if (!list) return newlist;
    const bool same = (!*list && !newlist) || (*list && newlist && !std::strcmp(*list, newlist));
    if (!same) {
        ZBclearFileList(list, 1);
        *list = newlist ? zb_strdup(newlist) : nullptr;
    }
    return newlist;
}

int ZBcountReadableFileListEntries(const char *list) try {
    int n = 0;
    for (const std::string &e : split_list(list))
        if (ZBaccess(e.c_str(), F_OK) == 0) n++;
    return n;
} catch (...) {
    zkit::report_exception("ZBcountReadableFileListEntries", nullptr);
    return 0;
}

char *ZBexpandFileList(const char *list, ZBFileListCallback callback, void *arg, void *data) try {
    if (blank(list) || !callback) return nullptr;
    std::string out;
    for (const std::string &e : split_list(list)) {
        char buf[4096];
        buf[0] = '\0';
        if (!callback(e.c_str(), buf, arg, data)) continue;
        buf[sizeof buf - 1] = '\0';
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out.empty() ? nullptr : zb_strdup(out.c_str());
} catch (...) {
    zkit::report_exception("ZBexpandFileList", nullptr);
    return nullptr;
}

int ZBcheckFileHeader(const char *path, int64_t offset, const void *magic1, int len1,
                      const void *magic2, int len2) {
    if (!magic1) len1 = 0;
    if (!magic2) len2 = 0;
    if (len1 > 1024) len1 = 1024;
    if (len2 > 1024) len2 = 1024;
    if (len1 < 0) len1 = 0;
    if (len2 < 0) len2 = 0;
    const int fd = open_content(path);
    if (fd < 0) return -1;
    struct stat st;
    int result = -1;
    if (fstat(fd, &st) == 0) {
        const int longer = len1 > len2 ? len1 : len2;
        if (!S_ISREG(st.st_mode)) {
            result = 0;
        } else if (st.st_size < len1 && st.st_size < len2) {
            result = 0;
        } else if (offset > 0 && (offset > st.st_size || longer > st.st_size - offset)) {
            // (compared without the sum, which a large offset overflows)
            result = 0;
        } else {
            unsigned char buf[1024];
            if (read_at(fd, offset, buf, static_cast<size_t>(longer)))
                result = (len1 && !std::memcmp(buf, magic1, static_cast<size_t>(len1))) ||
                         (len2 && !std::memcmp(buf, magic2, static_cast<size_t>(len2)));
        }
    }
    close(fd);
    return result;
}

int ZBfileIsBinary(const char *path) {
    const int fd = open_content(path);
    if (fd < 0) return -1;
    struct stat st;
    int result = -1;
    if (fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result = 0;
        } else {
            unsigned char buf[80];
            const ssize_t n = pread(fd, buf, sizeof buf, 0);
            if (n > 0) {
                result = 0;
                for (ssize_t i = 0; i < n && !result; i++)
                    if (!std::isprint(buf[i]) && !std::isspace(buf[i]) && buf[i] != 26) result = 1;
            }
        }
    }
    close(fd);
    return result;
}

time_t ZBgetFileTimeStamp(const char *path) {
    struct stat st;
    path = strip_scheme(path);
    return path && stat(path, &st) == 0 ? st.st_mtime : 0;
}

int ZBfileIsNewer(const char *path, time_t time, int *stamp) {
    if (blank(path)) return 0;
    const time_t t = ZBgetFileTimeStamp(path);
    if (stamp) *stamp = static_cast<int>(t);
    return t && t > time;
}

int ZBfileIsOlder(const char *path, time_t time, int *stamp) {
    if (blank(path)) return 0;
    const time_t t = ZBgetFileTimeStamp(path);
    if (stamp) *stamp = static_cast<int>(t);
    return t && t < time;
}

int ZBfileIsUCS2Encoded(const char *path) {
    return ZBcheckFileHeader(path, 0, "\xFF\xFE", 2, "\xFE\xFF", 2);
}
int ZBfileIsGzipCompressed(const char *path) {
    return ZBcheckFileHeader(path, 0, "\x1F\x9D", 2, "\x1F\x8B", 2);
}
int ZBfileIsBzip2Compressed(const char *path) {
    return ZBcheckFileHeader(path, 0, "BZh", 3, nullptr, 0);
}
int ZBfileIsZip(const char *path) { return ZBcheckFileHeader(path, 0, "PK\x03\x04", 4, nullptr, 0); }
int ZBfileIsShellscript(const char *path) { return ZBcheckFileHeader(path, 0, "#!", 2, nullptr, 0); }
int ZBfileIsPostScript(const char *path) { return ZBcheckFileHeader(path, 0, "%!", 2, nullptr, 0); }
int ZBfileIsHTML(const char *path) { return ZBcheckFileHeader(path, 0, "<HTML>", 6, "<html>", 6); }
int ZBfileIsPNG(const char *path) {
    return ZBcheckFileHeader(path, 0, "\x89PNG\r\n\x1A\n", 8, nullptr, 0);
}
int ZBfileIsGIF(const char *path) { return ZBcheckFileHeader(path, 0, "GIF89a", 6, "GIF87a", 6); }
int ZBfileIsRepository(const char *path) {
    return ZBcheckFileHeader(path, 0, "SQLite format 3", 15, nullptr, 0);
}

int ZBfileIsJPEG(const char *path) {
    if (ZBcheckFileHeader(path, 0, "\xFF\xD8", 2, nullptr, 0) != 1) return 0;
    const int fd = open_content(path);
    if (fd < 0) return 1;
    struct stat st;
    int result = 1;
    unsigned char tail[2];
    if (fstat(fd, &st) == 0 && st.st_size >= 2 && read_at(fd, st.st_size - 2, tail, 2))
        result = tail[0] == 0xFF && tail[1] == 0xD9;
    close(fd);
    return result;
}

int ZBfileIsStation(const char *path) { return ZBcheckFileMagicString(path, "<station "); }
int ZBfileIsFactory(const char *path) { return ZBcheckFileMagicString(path, "<factory "); }

}  // extern "C"
