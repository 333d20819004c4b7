// Temporary-file links of file lists: a copied file list names its own
// temporary files, hard links of the originals, so that clearing one copy
// never deletes a file another copy still names.
#include "zkit_core.h"
#include "io/zkit_file_int.h"
#include "runtime/zkit_entry_int.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; ++s)
        if (!(*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f' ||
              static_cast<unsigned char>(*s) == 0xA0))
            return false;
    return true;
}

char *copy(const std::string &s) {
    char *p = static_cast<char *>(ZBmalloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

bool list_sep(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
           static_cast<unsigned char>(c) == 0xA0 || c == ',' || c == ':' || c == ';';
}

}  // namespace

bool zbfile::names_no_file(const char *list) {
    if (list)
        for (; *list; ++list)
            if (!list_sep(*list)) return false;
    return true;
}

extern "C" {

char *ZBlinkTmpFile(const char *path, const char *prefix) {
    if (blank(path)) return nullptr;
    struct stat st;
    if (!ZBfileIsTmpFile(path) || stat(path, &st) != 0) return copy(path);
    const char *base = std::strrchr(path, '/');
    const char *dot = std::strrchr(base ? base : path, '.');
    char *name = ZBtmpFileName(prefix, dot ? dot + 1 : nullptr, nullptr);
    if (!name) return nullptr;
    // The fresh name exists as an empty file; it becomes the link.
    unlink(name);
    if (link(path, name) != 0) {
        ZBfree(name);
        return nullptr;
    }
    return name;
}

// A copy that cannot name every entry fails whole: the links it made are
// removed again (a shorter list would lose a file of the value).
char *ZBdupFileList(const char *list) try {
    if (zbfile::names_no_file(list)) return nullptr;
    std::string out;
    std::vector<std::string> made;  // the links of temporary files
    auto undo = [&made] {
        for (const std::string &m : made) unlink(m.c_str());
        return nullptr;
    };
    const char *p = list;
    while (*p) {
        while (*p && list_sep(*p)) ++p;
        const char *b = p;
        while (*p && !list_sep(*p)) ++p;
        if (p == b) continue;
        std::string entry(b, p);
        errno = 0;
        char *linked = ZBlinkTmpFile(entry.c_str(), "zorbek");
        if (!linked) {
            const char *dir = errno == ENOMEM ? nullptr : ZBgetCurrentTmpDir(nullptr);
            if (dir) ZBerror(nullptr, 323, dir);
            else ZBerror(nullptr, 1);
            return undo();
        }
        try {
            if (entry != linked) made.push_back(linked);
            if (!out.empty()) out += ' ';
            out += linked;
        } catch (...) {
            if (entry != linked) unlink(linked);
            ZBfree(linked);
            undo();
            throw;
        }
        ZBfree(linked);
    }
    char *whole = copy(out);
    if (!whole) {
        ZBerror(nullptr, 1);
        return undo();
    }
    return whole;
} catch (...) {
    zkit::report_exception("ZBdupFileList", nullptr);
    return nullptr;
}

}  // extern "C"
