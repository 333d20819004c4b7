// The process-wide MIME table: extensions to types from mime.types files,
// types to viewer actions from mailcap files.  Loaded lazily, once, under
// its own mutex; never emptied while the process runs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "runtime/zkit_chars.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"
#include "zorbek.h"

namespace {

constexpr int kMaxEntries = 500;

constexpr char kTypeFiles[] =
    "$HOME/.mime.types:/usr/local/etc/mime.types:/usr/local/etc/httpd/conf/mime.types:"
    "/usr/etc/mime.types:/etc/mime.types:/etc/mail/mime.types:/usr/public/lib/mime.types:"
    "/usr/local/lib/netscape/mime.types";
constexpr char kActionFiles[] =
    "$HOME/.mailcap:/usr/local/etc/mailcap:/usr/etc/mailcap:/etc/mailcap:/etc/mail/mailcap:"
    "/usr/public/lib/mailcap:/usr/local/lib/netscape/mailcap";

struct MimeEntry {
    char *type;       // owned
    char *action;     // owned or NULL
    char *extension;  // owned, whole
};

struct MimeTable {
    int count = -1;        // -1 until the types are loaded
    int actioncount = -1;  // -1 until the actions are loaded
    int defaultindex = -1;
    std::mutex mutex;
    MimeEntry entries[kMaxEntries] = {};
};

std::atomic<MimeTable *> made_table{nullptr};
MimeTable &table() {
    static MimeTable *t = [] {
        auto *m = new MimeTable;  // lives to the end of the process
        made_table.store(m, std::memory_order_release);
        return m;
    }();
    return *t;
}

// A child forked while another thread holds the table (loading its files,
// or looking an entry up) would wait for ever at its first look-up.  Each
// hold is made inside a FirstUse scope, so a fork waits for the holds under
// way and holds new ones off before the lock (a hold may make a first use of
// its own, which would otherwise wait for the fork while the fork waits for
// the lock); the fork then takes the lock (early in the order: the files are
// read under it with the allocator's lock taken) and the child starts with it
// free.
struct Hold {
    zkit::FirstUse counted;
    std::lock_guard<std::mutex> lock;
    explicit Hold(MimeTable &t) : lock(t.mutex) {}
};
[[maybe_unused]] const bool fork_steps =
    zkit::add_fork_steps(zkit::kForkMime, zkit::TableHeldForFork<MimeTable, made_table>::steps);

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && zb::is_white((unsigned char)s[b])) b++;
    while (e > b && zb::is_white((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

// The files of a ":"-separated list (an environment variable or the
// default), each with "~" and variables expanded.
std::vector<std::string> file_list(const char *envname, const char *fallback) {
    const char *list = getenv(envname);
    if (!list) list = fallback;
    char all[4096];
    strnzcpy(all, list, sizeof all);
    std::vector<std::string> files;
    for (char *save = nullptr, *p = strtok_r(all, ":", &save); p;
         p = strtok_r(nullptr, ":", &save)) {
        char path[4096];
        if (!strresolve(path, sizeof path, p) || !path[0]) continue;
        files.emplace_back(path);
    }
    return files;
}

// Splits a line into words at any of the separator characters.
std::vector<std::string> words(const char *line, const char *separators) {
    std::vector<std::string> out;
    const char *p = line;
    while (*p) {
        p += strspn(p, separators);
        if (!*p) break;
        const size_t n = strcspn(p, separators);
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}

int find_type(const MimeTable &t, const char *type) {
    for (int i = 0; i < t.count; i++)
        if (strcasecmp(t.entries[i].type, type) == 0) return i;
    return -1;
}

// Calls f(words) for the usable lines of each file of the list.
template <class F>
void read_files(const std::vector<std::string> &files, const char *separators,
                const char *trace, F f) {
    for (const std::string &path : files) {
        FILE *fp = fopen(path.c_str(), "r");
        if (!fp) continue;
        zkit::ScopeExit closed([fp] { fclose(fp); });  // also when memory runs out
        char line[4096];
        while (fgets(line, sizeof line, fp)) {
            if (line[0] == '#' || zb::is_blank_text(line)) continue;
            f(words(line, separators));
        }
        closed.run();
        ZBtrace(ZB_TRACE_INIT, 0, "%s", trace);
    }
}

// The entries of the table freed: it is loaded again at its next use.
void unload(MimeTable &t) {
    for (int i = 0; i < kMaxEntries; i++) {
        ZBfree(t.entries[i].type);
        ZBfree(t.entries[i].action);
        ZBfree(t.entries[i].extension);
        t.entries[i] = MimeEntry{};
    }
    t.count = t.actioncount = t.defaultindex = -1;
}

// Runs a load of the table. A load ended by an exception (short of memory
// half way) leaves no part of itself: the table is unloaded, to be loaded
// again at its next use. (An entry whose copy fails short of memory is
// only skipped.)
void or_unload(MimeTable &t, void (*load)(MimeTable &)) {
    try {
        load(t);
    } catch (...) {
        unload(t);
        throw;
    }
}

void read_types(MimeTable &t) {
    t.count = 0;
    read_files(file_list("MIMETYPES", kTypeFiles), " \t\n\r\v\f\xA0", "mime type table initialized",
               [&t](const std::vector<std::string> &w) {
                   std::string type, exts;
                   std::vector<std::string> plain;
                   for (const std::string &x : w) {
                       if (x.compare(0, 5, "type=") == 0) type = trimmed(x.substr(5));
                       else if (x.compare(0, 5, "exts=") == 0) exts = trimmed(x.substr(5));
                       else plain.push_back(x);
                   }
                   // Words without a key: the type, then every one an extension.
                   size_t k = 0;
                   if (type.empty() && k < plain.size()) type = plain[k++];
                   for (; exts.empty() && k < plain.size(); k++) exts = plain[k];
                   for (; k < plain.size(); k++) exts += "," + plain[k];
                   if (type.empty() || exts.empty() || find_type(t, type.c_str()) >= 0) return;
                   for (const std::string &e : words(exts.c_str(), ",")) {
                       const std::string ext = trimmed(e);
                       if (ext.empty() || t.count >= kMaxEntries) continue;
                       MimeEntry &m = t.entries[t.count];
                       m.type = ZBdupString(type.c_str(), nullptr);
                       m.extension = ZBdupString(ext.c_str(), nullptr);
                       m.action = nullptr;
                       if (!m.type || !m.extension) {
                           ZBfree(m.type);
                           ZBfree(m.extension);
                           m = MimeEntry{};
                           continue;
                       }
                       t.count++;
                   }
               });
}

void load_types(MimeTable &t) { or_unload(t, read_types); }

void read_actions(MimeTable &t) {
    t.actioncount = 0;
    read_files(file_list("MAILCAP", kActionFiles), ";", "mime action table initialized",
               [&t](const std::vector<std::string> &w) {
                   std::string type, action;
                   for (const std::string &raw : w) {
                       const std::string x = trimmed(raw);
                       if (x.compare(0, 5, "type=") == 0) type = trimmed(x.substr(5));
                       else if (x.compare(0, 7, "action=") == 0) action = trimmed(x.substr(7));
                       else if (type.empty()) type = x;
                       else if (action.empty()) action = x;
                   }
                   if (type.empty() || action.empty()) return;
                   const int i = find_type(t, type.c_str());
                   if (i < 0) return;
                   char *copy = ZBdupString(action.c_str(), nullptr);
                   if (!copy) return;
                   ZBfree(t.entries[i].action);
                   t.entries[i].action = copy;
                   t.actioncount++;
                   if (strcasecmp(type.c_str(), "default") == 0) t.defaultindex = i;
               });
}

void load_actions(MimeTable &t) {
    if (t.count < 0) load_types(t);
    or_unload(t, read_actions);
}

}  // namespace

extern "C" {

// (short of memory a look-up fails with error 1; the exception stays
// inside)
int ZBfillMimeTable(void) try {
    MimeTable &t = table();
    Hold hold(t);
    if (t.count < 0) load_types(t);
    return 1;
} catch (...) {
    zkit::report_exception("ZBfillMimeTable", nullptr);
    return 0;
}

const char *ZBgetMimeType(const char *extension) try {
    MimeTable &t = table();
    Hold hold(t);
    if (t.count < 0) load_types(t);
    if (!extension) return nullptr;
    for (int i = 0; i < t.count; i++)
        if (strcasecmp(t.entries[i].extension, extension) == 0) return t.entries[i].type;
    return nullptr;
} catch (...) {
    zkit::report_exception("ZBgetMimeType", nullptr);
    return nullptr;
}

const char *ZBgetMimeExtension(const char *type) try {
    MimeTable &t = table();
    Hold hold(t);
    if (t.count < 0) load_types(t);
    if (!type) return nullptr;
    const int i = find_type(t, type);
    return i < 0 ? nullptr : t.entries[i].extension;
} catch (...) {
    zkit::report_exception("ZBgetMimeExtension", nullptr);
    return nullptr;
}

const char *ZBgetMimeAction(const char *type) try {
    MimeTable &t = table();
    Hold hold(t);
    if (t.count < 0) load_types(t);
    if (t.actioncount < 0) load_actions(t);
    if (!type) return nullptr;
    for (int i = 0; i < t.count; i++)
        if (t.entries[i].action && strcasecmp(t.entries[i].type, type) == 0)
            return t.entries[i].action;
    return t.defaultindex >= 0 ? t.entries[t.defaultindex].action : nullptr;
} catch (...) {
    zkit::report_exception("ZBgetMimeAction", nullptr);
    return nullptr;
}

}  // extern "C"
