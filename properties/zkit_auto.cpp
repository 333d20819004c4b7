// Finding extension files on demand: the autoload path scanner, the copy of
// fetched files into the per-user cache, and the callbacks that read a found
// definition or filter file or hand back its path.
//
// A scan walks the entries of one resolved search-path list, then "." and
// the home directory.  An entry is a directory, a directory whose
// subdirectories are searched ("dir*"), a directory whose subdirectory is
// named after the class-free part of the name ("dir#"), or a URL, which is
// only fetched when both the network access level and the URL autoload
// switch allow it.  The first file a callback accepts ends the scan.
#include "properties/zkit_io_int.h"
#include "properties/zkit_pbase_int.h"
#include "runtime/zkit_entry_int.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using zbp::blank;
using zbp::dup;

namespace {

constexpr size_t kPathMax = 4096;  // path buffers of the callbacks
#define ZB_TR_DLOAD_HTTP 0x20000000u, 0x2u

bool is_dir(const std::string &p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A readable plain file.
bool readable(const std::string &p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(p.c_str(), R_OK) == 0;
}

bool has_upper(const std::string &s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "." and the suffix, or the suffix as it is when it brings its dot.
std::string dotted(const char *sfx) { return sfx[0] == '.' ? sfx : std::string(".") + sfx; }

// Whether the name ends in "." and the suffix (case ignored).
bool ends_in_suffix(const std::string &name, const char *sfx) {
    if (!sfx || !*sfx) return false;
    std::string d = dotted(sfx);
    return name.size() > d.size() &&
           strcasecmp(name.c_str() + name.size() - d.size(), d.c_str()) == 0;
}

bool url_autoload_allowed() { return globcontrol.urlautoload && globcontrol.netaccess >= 2; }

// Only plain web URLs are ever fetched by the scanner: no local files, no
// FTP, no pipes.
bool fetchable_url(const std::string &u) {
    return strncasecmp(u.c_str(), "http://", 7) == 0 || strncasecmp(u.c_str(), "https://", 8) == 0;
}

std::string cache_dir() { return std::string(ZBgetHomeDirectory()) + "/.zbcache"; }

// The cache directory, created owner-only when missing.
bool ensure_cache_dir() {
    std::string d = cache_dir();
    if (is_dir(d)) return true;
    return mkdir(d.c_str(), 0700) == 0 || (errno == EEXIST && is_dir(d));
}

// Whether path lies directly in the cache directory.
bool in_cache(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    std::string dir = path.substr(0, slash);
    char a[PATH_MAX], b[PATH_MAX];
    if (!realpath(dir.c_str(), a) || !realpath(cache_dir().c_str(), b)) return false;
    return std::strcmp(a, b) == 0;
}

bool stale(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return st.st_mtime + static_cast<time_t>(globcontrol.cachelifetime) < time(nullptr);
}

// The last path component of a file name or URL, without a query.
std::string file_part(const std::string &s) {
    std::string t = s.substr(0, s.find_first_of("?#"));
    size_t slash = t.rfind('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

// Fetches a URL into a new temporary file, named as the first string of a
// new table; NULL when the fetch failed or the answer was not HTTP 200.
StringTable *fetch(const std::string &url) {
    if (!fetchable_url(url)) return nullptr;
    StringTable *t = ZBcreateStringTable(nullptr);
    if (!t) return nullptr;
    int status = 0;
    int r = ZBfetchURL(url.c_str(), nullptr, nullptr, 0, 3, 0, nullptr, nullptr, 10, &status, t);
    ZBtrace(ZB_TR_DLOAD_HTTP, "autoload fetch %s: result %d, status %d", url.c_str(), r, status);
    if (r == 0 && status == 200 && ZBgetStringTableString(t, 0)) return t;
    if (const char *f = ZBgetStringTableString(t, 0)) unlink(f);
    ZBfreeStringTable(t);
    return nullptr;
}

// Rule for one directory: base with suffix1, suffix2, suffix3 (or the name
// as given when suffixed), each also with its file part in lower case.
bool find_in_dir(const std::string &dir, const std::string &base, bool suffixed,
                 const char *const sfx[3], bool retry_lower, std::string &out) {
    auto attempt = [&](const std::string &filepart) {
        std::string p = dir + "/" + filepart;
        if (readable(p)) return out = p, true;
        if (retry_lower && has_upper(filepart)) {
            p = dir + "/" + lower(filepart);
            if (readable(p)) return out = p, true;
        }
        return false;
    };
    if (suffixed) return attempt(base);
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!sfx[i] || !*sfx[i]) continue;
        any = true;
        if (attempt(base + dotted(sfx[i]))) return true;
    }
    return !any && attempt(base);
}

std::vector<std::string> subdirectories(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent *e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string p = dir + "/" + e->d_name;
        if (is_dir(p)) out.push_back(p);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> split_entries(const char *list) {
    std::vector<std::string> out;
    if (!list) return out;
    const bool tabs = std::strchr(list, '\t') != nullptr;
    std::string cur;
    auto flush = [&] {
        size_t b = 0, e = cur.size();
        while (b < e && zbp::is_white(static_cast<unsigned char>(cur[b]))) ++b;
        while (e > b && zbp::is_white(static_cast<unsigned char>(cur[e - 1]))) --e;
        if (e > b) out.push_back(cur.substr(b, e - b));
        cur.clear();
    };
    for (const char *p = list; *p; ++p) {
        if (*p == '\t' || (!tabs && *p == ' '))
            flush();
        else
            cur += *p;
    }
    flush();
    return out;
}

std::string strip_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A base name that cannot leave the directory it is joined to.
bool safe_base(const std::string &b) {
    return !b.empty() && b.find('/') == std::string::npos && b.find("..") == std::string::npos;
}

// One scan: the callback, its pass-through values and the empty table of
// directory hits (made on first use).
struct Scan {
    ZBautoCallback cb;
    char *outbuffer;
    void *pass[4];
    StringTable *empty = nullptr;

    ~Scan() {
        if (empty) ZBfreeStringTable(empty);
    }
    intptr_t call(const char *dir, const std::string &path, StringTable *table, const std::string &base) {
        if (!table) {
            if (!empty) empty = ZBcreateStringTable(nullptr);
            if (!empty) return 0;
            table = empty;
        }
        return cb(dir, path.c_str(), table, outbuffer, base.c_str(), pass[0], pass[1], pass[2],
                  pass[3]);
    }
    // A fetched file: copied into the cache unless told not to, then handed
    // on from there (the temporary copy goes); an uncached file is handed on
    // as fetched and stays for the callback's result.
    intptr_t fetched(const char *dir, StringTable *t, const std::string &cachename, bool cache,
                     const std::string &base) {
        std::string local = ZBgetStringTableString(t, 0);
        std::string handed = local;
        if (cache && ZBcacheFile(local.c_str(), cachename.c_str())) {
            handed = cache_dir() + "/" + file_part(cachename);
            unlink(local.c_str());
        }
        intptr_t r = call(dir, handed, t, base);
        ZBfreeStringTable(t);
        return r;
    }
};

}  // namespace

extern "C" {

intptr_t ZBscanAutoPath(const char *pathlist, const char *name, const char *suffix1,
                        const char *suffix2, const char *suffix3, int, ZBautoCallback cb,
                        char *outbuffer, void *pass1, void *pass2, void *pass3, void *pass4) try {
    if (outbuffer) outbuffer[0] = '\0';
    if (blank(name)) return 0;
    const char *const sfx[3] = {suffix1, suffix2, suffix3};
    const std::string given = name;
    bool suffixed = false;
    for (const char *s : sfx)
        if (ends_in_suffix(given, s)) suffixed = true;
    // The base: a library name or a suffixed file name as given, otherwise
    // the bare property name.
    std::string base;
    if (strncasecmp(name, "lib", 3) == 0 || suffixed) {
        base = given;
    } else {
        char buf[kPathMax];
        if (ZBextractPropname(buf, name, sizeof buf)) base = buf;
    }
    if (base.size() >= kPathMax) base.resize(kPathMax - 1);
    if (!cb || base.empty()) return 0;
    Scan scan{cb, outbuffer, {pass1, pass2, pass3, pass4}};

    // The name itself: a full path or a URL.
    if (ZBfileNameIsFullPath(name)) {
        if (ZBfileIsTmpFile(name) && readable(given))
            if (intptr_t r = scan.call(nullptr, given, nullptr, base)) return r;
        if (suffixed) {
            if (readable(given))
                if (intptr_t r = scan.call(nullptr, given, nullptr, base)) return r;
        } else {
            for (const char *s : sfx) {
                if (!s || !*s) continue;
                std::string p = given + dotted(s);
                if (readable(p))
                    if (intptr_t r = scan.call(nullptr, p, nullptr, base)) return r;
            }
        }
    } else if (ZBlooksLikeURL(name, 0) && url_autoload_allowed()) {
        if (StringTable *t = fetch(given))
            if (intptr_t r = scan.fetched(nullptr, t, file_part(given), true, base)) return r;
    }
    // A base that names a path of its own could leave the directories of
    // the list: nothing is searched for it.
    if (!safe_base(base)) return 0;

    std::vector<std::string> entries = split_entries(pathlist);
    entries.push_back(".");
    entries.push_back(ZBgetHomeDirectory());
    for (const std::string &entry : entries) {
        if (ZBlooksLikeURL(entry.c_str(), 0)) {
            if (!url_autoload_allowed() || !fetchable_url(entry)) continue;
            const bool direct = entry.back() == '=';
            if (direct) {
                if (StringTable *t = fetch(entry + base))
                    if (intptr_t r = scan.fetched(entry.c_str(), t, base, false, base)) return r;
                continue;
            }
            std::vector<std::string> files;
            if (suffixed) {
                files.push_back(base);
            } else {
                bool first = true;
                for (const char *s : sfx) {
                    if (!s || !*s) continue;
                    files.push_back(first ? lower(base + dotted(s)) : base + dotted(s));
                    first = false;
                }
                if (files.empty()) files.push_back(base);
            }
            for (const std::string &f : files) {
                StringTable *t = fetch(strip_trailing_slashes(entry) + "/" + f);
                if (!t) continue;
                if (intptr_t r = scan.fetched(entry.c_str(), t, f, true, base)) return r;
                break;
            }
            continue;
        }
        std::string found;
        if (entry.size() > 1 && entry.back() == '*') {
            std::string dir = strip_trailing_slashes(entry.substr(0, entry.size() - 1));
            for (const std::string &sub : subdirectories(dir))
                if (find_in_dir(sub, base, suffixed, sfx, true, found)) break;
        } else if (entry.size() > 1 && entry.back() == '#') {
            size_t us = base.find('_');
            if (us == std::string::npos) continue;
            std::string part = base.substr(us + 1);
            for (char &c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::string dir = strip_trailing_slashes(entry.substr(0, entry.size() - 1)) + "/" + part;
            if (is_dir(dir)) find_in_dir(dir, base, suffixed, sfx, true, found);
        } else {
            std::string dir = strip_trailing_slashes(entry);
            if (dir != "." && !is_dir(dir)) continue;
            if (!find_in_dir(dir, base, suffixed, sfx, !suffixed, found) && !suffixed) {
                bool so = false;
                for (const char *s : sfx)
                    if (s && !strcasecmp(s[0] == '.' ? s + 1 : s, "so")) so = true;
                char lib[kPathMax + 1];
                if (so && ZBfindSharedLibrary(lib, dir.c_str(), base.c_str(), "so")) found = lib;
            }
        }
        if (found.empty()) continue;
        if (in_cache(found) && stale(found)) {
            ZBtrace(ZB_TR_DLOAD_HTTP, "delete stale cache file %s", found.c_str());
            unlink(found.c_str());
            continue;
        }
        if (intptr_t r = scan.call(entry.c_str(), found, nullptr, base)) return r;
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBscanAutoPath", nullptr);
    return 0;
}

int ZBcacheFile(const char *path, const char *name) try {
    if (blank(path)) return 0;
    std::string target = file_part(blank(name) ? path : name);
    if (target.empty() || target == "." || target == "..") return 0;
    int in = open(path, O_RDONLY);
    if (in < 0) return 0;
    zkit::ScopeExit in_closed([in] { close(in); });
    if (!ensure_cache_dir()) return 0;
    // The copy is written under a scratch name and renamed into place, so
    // that a reader never meets half a file and two copies never mix.
    std::string dest = cache_dir() + "/" + target;
    std::string scratch = cache_dir() + "/.zbcopyXXXXXX";
    int out = mkostemp(scratch.data(), O_CLOEXEC);
    if (out < 0) return 0;
    // (the scratch file goes too when the copy does not end normally)
    zkit::ScopeExit out_closed([&] {
        close(out);
        unlink(scratch.c_str());
    });
    fchmod(out, 0600);
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    in_closed.run();
    out_closed.release();
    if (close(out) != 0) ok = false;
    if (ok && rename(scratch.c_str(), dest.c_str()) != 0) ok = false;
    if (!ok) unlink(scratch.c_str());
    return ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBcacheFile", nullptr);
    return 0;
}

char *ZBreturnFullPathname(const char *, const char *path, StringTable *, char *outbuffer) {
    if (!outbuffer) outbuffer = static_cast<char *>(ZBmalloc(kPathMax));
    if (!outbuffer) return nullptr;
    std::snprintf(outbuffer, kPathMax, "%s", path ? path : "");
    return outbuffer;
}

PropDefinitionP ZBautoReadPropDescFile(const char *dir, const char *path, StringTable *table,
                                       char *outbuffer) try {
    if (!path || !ZBfileIsProperty(path)) return nullptr;
    const bool remote =
        (table && table->nentries > 0) || (dir && ZBlooksLikeURL(dir, 0));
    // The records are read without the database lock (their filters are
    // looked up first); what is changed in them is changed under the
    // reader's write hold, once they are linked.
    auto adjust = [&](const std::vector<PropDefinitionP> &linked, PropDefinitionP first) {
        if (!first) return;
        if (remote) {
            // A fetched definition names no host, log file, documentation or
            // module file of its own: those could reach machines or files that
            // the definition's author chose.
            for (PropDefinitionP d : linked) {
                if (d->host || d->plogfile || d->docs.ndocs || d->computefuncobjectfile)
                    ZBtrace(ZB_TR_DLOAD_HTTP,
                            "definition %s fetched from %s: host, log file, documentation and "
                            "object file cleared",
                            zbp::name(d), dir ? dir : path);
                ZBfree(d->host), d->host = nullptr, d->port = 0;
                ZBfree(d->plogfile), d->plogfile = nullptr;
                ZBclearDocumentation(&d->docs, 0, nullptr);
                d->ndoc = 0;
                ZBfree(d->computefuncobjectfile), d->computefuncobjectfile = nullptr;
            }
        } else if (table && ZBgetStringTableString(table, 1)) {
            ZBfree(first->computefuncobjectfile);
            first->computefuncobjectfile = dup(ZBgetStringTableString(table, 1));
        }
        if (globcontrol.sourceautoload && first->author.itemname) {
            std::string src = "mod_" + lower(first->author.itemname);
            char buf[kPathMax];
            if (ZBautoloadSource(src.c_str(), buf, "c") && buf[0]) {
                ZBfree(first->computefuncsourcefile);
                first->computefuncsourcefile = dup(buf);
            }
        }
    };
    PropDefinitionP first = nullptr;
    int n = zbio::read_definition_file(nullptr, path, 0, nullptr, &first, adjust);
    if (n < 1 || !first) return nullptr;
    if (outbuffer) std::snprintf(outbuffer, kPathMax, "%s", path);
    return first;
} catch (...) {
    zkit::report_exception("ZBautoReadPropDescFile", nullptr);
    return nullptr;
}

PropFilter *ZBautoReadFilterDescFile(const char *, const char *path, StringTable *,
                                     char *outbuffer) {
    if (!path || !ZBfileIsFilter(path)) return nullptr;
    PropFilter *first = nullptr;
    int n = ZBreadFilterFile(nullptr, path, nullptr, &first);
    if (n >= 1 && outbuffer) std::snprintf(outbuffer, kPathMax, "%s", path);
    return n >= 1 ? first : nullptr;
}

char *ZBfindCorrespondingSource(const char *path) try {
    if (!globcontrol.sourceautoload || blank(path)) return nullptr;
    std::string name = file_part(path);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    char buf[kPathMax];
    if (!ZBautoloadSource(name.c_str(), buf, "c") || !buf[0]) return nullptr;
    return dup(buf);
} catch (...) {
    zkit::report_exception("ZBfindCorrespondingSource", nullptr);
    return nullptr;
}

}  // extern "C"

/* ---- the scanner as the autoload functions call it ------------------------------ */

namespace {
intptr_t path_callback(const char *dir, const char *path, StringTable *t, char *out, const char *,
                       void *, void *, void *, void *) {
    return reinterpret_cast<intptr_t>(ZBreturnFullPathname(dir, path, t, out));
}
}  // namespace

int zb_hook_scan_auto_path(const char *dirs, const char *name, const char *sfx1,
                           const char *sfx2, char *buf, size_t size) {
    if (!buf || size < kPathMax) return 0;
    return ZBscanAutoPath(dirs, name, sfx1, sfx2, nullptr, 0, path_callback, buf, nullptr,
                          nullptr, nullptr, nullptr) != 0;
}
