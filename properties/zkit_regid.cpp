// Registration ids and qualified names: parsing of qualified item names and
// the table of registration-id files that maps numbers back to names.
#include "properties/zkit_pbase_int.h"
#include "runtime/zkit_once_int.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parses the digits at s (at least one); -1 when there are none or the
// number does not fit a registration id or instance number.
long parse_digits(const char *s) {
    if (!is_digit(*s)) return -1;
    long v = 0;
    for (; is_digit(*s); ++s) {
        v = v * 10 + (*s - '0');
        if (v > INT_MAX) return -1;
    }
    return v;
}

// A text that is an integer: optional white space around decimal digits.
bool is_integer(const char *s, long *value) {
    while (zbp::is_white(static_cast<unsigned char>(*s))) ++s;
    if (!is_digit(*s)) return false;
    const char *b = s;
    while (is_digit(*s)) ++s;
    const char *e = s;
    while (zbp::is_white(static_cast<unsigned char>(*s))) ++s;
    if (*s) return false;
    if (value) {
        std::string digits(b, e);
        *value = parse_digits(digits.c_str());
    }
    return true;
}

// Skips the leading "?" and a lower-case namespace prefix ("ns:").
const char *skip_prefixes(const char *s) {
    if (*s == '?') ++s;
    if (std::islower(static_cast<unsigned char>(*s))) {
        const char *c = std::strchr(s, ':');
        if (c) s = c + 1;
    }
    return s;
}

std::mutex regid_mutex;
HashTableP regidtab = nullptr;  // key id | kind << 20, value the name
bool paths_scanned = false;
// The names handed out, each kept once for the life of the process: the
// caller reads one after the lock is let go, while another thread may clear
// the table (or grow it with a scan).  As many as distinct names were found.
std::unordered_set<std::string> *handed_names = nullptr;

// The kept copy of a found name (under the lock), or NULL without room.
const char *hand_out(const char *name) {
    if (!name) return nullptr;
    try {
        if (!handed_names) handed_names = new std::unordered_set<std::string>();
        return handed_names->emplace(name).first->c_str();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

uint32_t regid_key(long id, int kind) {
    return static_cast<uint32_t>(id) | (static_cast<uint32_t>(kind) << 20);
}

// Adds the lines of one regid file; the first entry of a key wins.
bool scan_file(const char *directory, int kind) {
    if (!directory || !*directory) return false;
    std::string path(directory);
    if (path.back() != '/') path += '/';
    path += "regid";
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp) return false;
    if (!regidtab) regidtab = ZBcreateHashTable(100, 4, 100, nullptr, nullptr);
    if (!regidtab) {
        std::fclose(fp);
        return false;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, fp)) {
        // A line longer than the buffer is read from its first part: the
        // rest of it is passed over, not taken for lines of its own.
        if (!std::strchr(line, '\n'))
            for (int c = std::getc(fp); c != EOF && c != '\n'; c = std::getc(fp)) {
            }
        if (!is_digit(line[0])) continue;  // comments, blank lines and others
        char *p = line;
        long id = 0;
        bool overflow = false;
        for (; is_digit(*p); ++p) {
            if (!overflow) id = id * 10 + (*p - '0');
            if (id > ZB_REGID_MAX) overflow = true;
        }
        // An id of 2^20 or more would overlap the kind bits of the key.
        if (overflow || id <= 0 || !zbp::is_white(static_cast<unsigned char>(*p))) continue;
        while (zbp::is_white(static_cast<unsigned char>(*p))) ++p;
        char *b = p;
        while (*p && !zbp::is_white(static_cast<unsigned char>(*p))) ++p;
        if (p == b) continue;
        std::string name(b, std::min<size_t>(static_cast<size_t>(p - b), 80));
        uint32_t key = regid_key(id, kind);
        ZBhashTableAddNewString(regidtab, &key, name.c_str(), nullptr);  // first entry wins
    }
    std::fclose(fp);
    return true;
}

void scan_list(const char *dirs, int kind) {
    if (!dirs) return;
    const char *p = dirs;
    while (*p) {
        while (*p && zbp::is_white(static_cast<unsigned char>(*p))) ++p;
        const char *b = p;
        while (*p && !zbp::is_white(static_cast<unsigned char>(*p))) ++p;
        if (p > b) {
            std::string dir(b, p);
            if (!ZBlooksLikeURL(dir.c_str(), 0)) scan_file(dir.c_str(), kind);
        }
    }
}

}  // namespace

extern "C" {

long ZBextractRegid(const char *text) {
    if (zbp::blank(text)) return -1;
    long v;
    if (is_integer(text, &v)) return v;
    const char *h = std::strchr(text, '#');
    return h ? parse_digits(h + 1) : -1;
}

long ZBextractInstance(const char *text) {
    if (zbp::blank(text)) return -1;
    const char *s = text;
    if (std::islower(static_cast<unsigned char>(*s))) {
        const char *c = std::strchr(s, ':');
        if (c) s = c + 1;
    }
    const char *c = std::strchr(s, ':');
    return c ? parse_digits(c + 1) : -1;
}

char *ZBextractPropname(char *buf, const char *text, size_t size) {
    if (buf && size) *buf = 0;
    if (!buf || !size || zbp::blank(text) || *text == '#' || is_integer(text, nullptr)) return nullptr;
    const char *s = skip_prefixes(text);
    size_t n = 0;
    while (*s && *s != '.' && *s != '(') {
        if (*s == '#' || *s == ':') {
            ++s;
            while (is_digit(*s)) ++s;
            continue;
        }
        if (n + 1 < size) buf[n++] = *s;
        ++s;
    }
    buf[n] = 0;
    return buf;
}

char *ZBextractNamespace(char *buf, size_t size, const char *text) {
    if (buf && size) *buf = 0;
    if (!buf || !size) return nullptr;
    if (zbp::blank(text)) return buf;
    if (*text == '#' || is_integer(text, nullptr)) return nullptr;
    const char *s = skip_prefixes(text);
    const char *dot = std::strchr(s, '.');
    if (!dot) return buf;
    size_t n = 0;
    for (const char *p = dot; *p && *p != '(' && n + 1 < size; ++p) buf[n++] = *p;
    buf[n] = 0;
    return buf;
}

int ZBscanRegidFile(const char *directory, int kind) {
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> g(regid_mutex);
    return scan_file(directory, kind) ? 1 : 0;
}

const char *ZBlookupRegid(long id, int kind) {
    if (id <= 0 || id > ZB_REGID_MAX || kind < 1 || kind > 7) return nullptr;
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> g(regid_mutex);
    if (!paths_scanned) {
        if (!regidtab) regidtab = ZBcreateHashTable(100, 4, 100, nullptr, nullptr);
        if (!regidtab) return nullptr;
        // Only resolved lists are read, in this order of kinds.
        const struct { PathVar *list; int kind; } lists[] = {
            {&globcontrol.proppath, 4},   {&globcontrol.typexpath, 3}, {&globcontrol.filexpath, 1},
            {&globcontrol.tablexpath, 7}, {&globcontrol.objectpath, 5}, {&globcontrol.cmdxpath, 2},
            {&globcontrol.dbxpath, 6},
        };
        for (auto &l : lists) scan_list(l.list->dirs, l.kind);
        paths_scanned = true;
    }
    uint32_t key = regid_key(id, kind);
    return hand_out(static_cast<const char *>(ZBhashTableFind(regidtab, &key, nullptr, nullptr)));
}

void ZBclearRegidCache(void) {
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> g(regid_mutex);
    ZBfreeHashTable(regidtab);
    regidtab = nullptr;
    paths_scanned = false;
}

}  // extern "C"
