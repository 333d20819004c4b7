// Colours: the colour-name database (a system colour table, else the
// built-in set), decoding colour texts into 16-bit channels, naming colours,
// and filling colour value cells (channels and name).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "objects/zkit_color_int.h"
#include "runtime/zkit_standin_6.h"
#include "zorbek.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr unsigned long kTraceInit = 0x4;
constexpr int kUnrecognizedColor = 408;
constexpr int kMinLoaded = 128;
constexpr int kLineLimit = 4096;

struct Entry {
    const char *name;
    int red, green, blue;  // 16-bit channels
};

// The database: entries in use, whether they are a loaded (heap) copy.
struct ColorDB {
    std::recursive_mutex mutex;
    bool loaded = false;     // entries are in use
    bool fromfile = false;   // entries were read and own their names
    std::vector<Entry> entries;
};
// Never destroyed: other static destructors may still name colours.
ColorDB &db = *new ColorDB;

// The database's lock, taken inside a FirstUse scope (entered before it,
// left after it): a fork waits for its holder, so no child finds it held.
class ColorHold {
    zkit::FirstUse first_use_;
    std::lock_guard<std::recursive_mutex> lock_{db.mutex};
};

const char *const kSystemTables[] = {
    "/usr/lib/X11/rgb.txt", "/usr/openwin/lib/X11/rgb.txt", "/usr/X11R6/lib/X11/rgb.txt",
    "/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt",
};

void use_builtin() {
    db.entries.clear();
    db.entries.reserve(static_cast<size_t>(zkcolor::kNBuiltinColors));
    for (const zkcolor::NamedColor *c = zkcolor::kBuiltinColors; c->name; c++)
        db.entries.push_back({c->name, c->red * 257, c->green * 257, c->blue * 257});
    db.fromfile = false;
    db.loaded = true;
}

void free_loaded(std::vector<Entry> &v) {
    for (Entry &e : v) ZBfree(const_cast<char *>(e.name));
    v.clear();
}

// One table line: three decimal numbers, then the trimmed rest as the name.
bool parse_line(const char *line, Entry &out) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (!*p || *p == '\n' || *p == '\r' || *p == '#' || *p == '!') return false;
    int v[3];
    for (int &x : v) {
        char *end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p || n < 0 || n > 255) return false;
        x = static_cast<int>(n) * 257;
        p = end;
        while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
    }
    std::string name(p);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    if (name.empty()) return false;
    char *copy = ZBdupString(name.c_str(), nullptr);
    if (!copy) return false;
    out = {copy, v[0], v[1], v[2]};
    return true;
}

// Reads a colour table; the entries when enough were read.
bool read_table(FILE *fp, std::vector<Entry> &out) {
    std::vector<Entry> v;
    v.reserve(100);
    char line[kLineLimit + 1];
    while (std::fgets(line, sizeof line, fp)) {
        const size_t len = std::strlen(line);
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            // An over-long line: the rest of it is skipped.
            int c;
            while ((c = std::fgetc(fp)) != EOF && c != '\n') {
            }
        }
        Entry e;
        if (parse_line(line, e)) v.push_back(e);
    }
    if (static_cast<int>(v.size()) < kMinLoaded) {
        ZBtrace(kTraceInit, 0,
                "read insufficient number of colors from rgb table, fallback to built-in table");
        free_loaded(v);
        return false;
    }
    ZBtrace(kTraceInit, 0, "read %d colors from rgb table", static_cast<int>(v.size()));
    out.swap(v);
    return true;
}

void load_locked() {
    if (db.loaded) return;
    for (const char *path : kSystemTables) {
        FILE *fp = std::fopen(path, "r");
        if (!fp) continue;
        ZBtrace(kTraceInit, 0, "loading color table from system text file");
        std::vector<Entry> v;
        const bool ok = read_table(fp, v);
        std::fclose(fp);
        if (ok) {
            db.entries.swap(v);
            db.fromfile = true;
            db.loaded = true;
        } else {
            use_builtin();
        }
        return;
    }
    ZBtrace(kTraceInit, 0, "cannot open color table, continue with built-in set");
    use_builtin();
}

bool starts_nocase(const char *name, const char *prefix) {
    for (; *prefix; name++, prefix++)
        if (std::tolower(static_cast<unsigned char>(*name)) !=
            std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A channel of k hexadecimal digits widened to 16 bits; more than four
// digits keep their most significant four.
int hex_channel(const char *p, int k) {
    int v = 0;
    const int take = k > 4 ? 4 : k;
    for (int i = 0; i < take; i++) v = v * 16 + hexval(p[i]);
    switch (take) {
        case 1: return v * 4369;
        case 2: return v * 257;
        case 3: return v * 16 + (v & 15);
        default: return v;
    }
}

// The name lookup: an equal name (letters and digits, without case), else
// the first name that starts with the text.  The channels are copied out
// under the hold: another thread's close and next load free the entries of
// a table read from a file.
bool find_name(const char *text, int &red, int &green, int &blue) {
    ColorHold lock;
    load_locked();
    const Entry *found = nullptr;
    for (const Entry &e : db.entries)
        if (strlazycmp(e.name, text) == 0) {
            found = &e;
            break;
        }
    for (size_t i = 0; !found && i < db.entries.size(); i++)
        if (starts_nocase(db.entries[i].name, text)) found = &db.entries[i];
    if (!found) return false;
    red = found->red;
    green = found->green;
    blue = found->blue;
    return true;
}

bool nocase_equal(const std::string &a, const char *b) {
    return a.size() == std::strlen(b) && starts_nocase(a.c_str(), b);
}

}  // namespace

extern "C" {

int ZBloadColorDB(void) {
    ColorHold lock;
    load_locked();
    return 1;
}

void ZBcloseColorDB(void) {
    ColorHold lock;
    // The built-in set stays in use; a loaded table is read again next time.
    if (!db.loaded || !db.fromfile) return;
    free_loaded(db.entries);
    db.fromfile = false;
    db.loaded = false;
}

int ZBdecodeColor(const char *text, int *red, int *green, int *blue, int *alpha) try {
    if (text == reinterpret_cast<const char *>(-1)) {
        ZBcloseColorDB();
        return 1;
    }
    int r = 0, g = 0, b = 0, a = 65535;
    auto out = [&](int rv, int gv, int bv, int av) {
        if (red) *red = rv;
        if (green) *green = gv;
        if (blue) *blue = bv;
        if (alpha) *alpha = av;
    };
    out(r, g, b, a);
    if (!text) return 0;
    std::string s(text);
    auto trim = [](std::string &t) {
        size_t i = 0;
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) i++;
        t.erase(0, i);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    };
    trim(s);
    if (s.empty()) return 0;
    // "ghost" before a colour halves its opacity; a colour whose own name
    // begins with it ("ghost white") is that colour.
    if (s.size() > 5 && starts_nocase(s.c_str(), "ghost")) {
        // (the channels copied under the hold, as find_name does)
        bool whole = false;
        int wr = 0, wg = 0, wb = 0;
        {
            ColorHold lock;
            load_locked();
            for (const Entry &e : db.entries)
                if (strlazycmp(e.name, s.c_str()) == 0) {
                    whole = true;
                    wr = e.red;
                    wg = e.green;
                    wb = e.blue;
                    break;
                }
        }
        if (whole) {
            out(wr, wg, wb, a);
            return 1;
        }
        s.erase(0, 5);
        trim(s);
        a = 32896;
        if (s.empty()) return 0;
    }
    if (nocase_equal(s, "transparent") || nocase_equal(s, "ultraviolet")) {
        out(43947, 43947, 46003, 0);
        return 1;
    }
    // Three or four 8-bit numbers.
    if (s.find_first_not_of("0123456789 \t\r\b") == std::string::npos) {
        std::vector<long> n;
        const char *p = s.c_str();
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\b') p++;
            if (!*p) break;
            char *end = nullptr;
            long v = std::strtol(p, &end, 10);
            if (end == p) break;
            n.push_back(v < 0 ? 0 : v > 255 ? 255 : v);
            p = end;
        }
        if (n.size() == 3 || n.size() == 4) {
            const int av = n.size() == 4 ? static_cast<int>(n[3]) * 257 : 65535;
            out(static_cast<int>(n[0]) * 257, static_cast<int>(n[1]) * 257,
                static_cast<int>(n[2]) * 257, av);
            return 1;
        }
    }
    if (s[0] == '#') {
        const char *digits = s.c_str() + 1;
        const int len = static_cast<int>(s.size()) - 1;
        for (int i = 0; i < len; i++)
            if (hexval(digits[i]) < 0) return 0;
        if (len == 0 || (len % 3 && len % 4)) return 0;
        if (len % 3 == 0) {
            const int k = len / 3;
            out(hex_channel(digits, k), hex_channel(digits + k, k), hex_channel(digits + 2 * k, k), a);
        } else {
            const int k = len / 4;
            out(hex_channel(digits, k), hex_channel(digits + k, k), hex_channel(digits + 2 * k, k),
                hex_channel(digits + 3 * k, k));
        }
        return 1;
    }
    int nr = 0, ng = 0, nb = 0;
    if (!find_name(s.c_str(), nr, ng, nb)) return 0;
    out(nr, ng, nb, a);
    return 1;
} catch (...) {
    zkit::report_exception("ZBdecodeColor", nullptr);
    return 0;
}

const char *ZBgetColorName(char *buffer, int size, int red, int green, int blue, int alpha,
                           int nearest) {
    if (alpha == 0) {
        if (buffer && size > 0) {
            std::snprintf(buffer, static_cast<size_t>(size), "%s", "transparent");
            return buffer;
        }
        return "transparent";
    }
    ColorHold lock;
    load_locked();
    const Entry *best = nullptr;
    double bestd = 0;
    for (const Entry &e : db.entries) {
        const double dr = e.red - red, dg = e.green - green, db_ = e.blue - blue;
        const double d = dr * dr + dg * dg + db_ * db_;
        if (!best || d < bestd) {
            best = &e;
            bestd = d;
            if (d < 1e-7) break;
        }
    }
    const bool exact = best && bestd < 1e-7;
    if (!exact && !nearest) {
        if (!buffer || size <= 7) return nullptr;
        const int hi = (alpha >> 8) & 0xff;
        if (hi != 255)
            std::snprintf(buffer, static_cast<size_t>(size), "#%02X%02X%02X%02X", (red >> 8) & 0xff,
                          (green >> 8) & 0xff, (blue >> 8) & 0xff, hi);
        else
            std::snprintf(buffer, static_cast<size_t>(size), "#%02X%02X%02X", (red >> 8) & 0xff,
                          (green >> 8) & 0xff, (blue >> 8) & 0xff);
        return buffer;
    }
    if (!best) return nullptr;
    if (!buffer) return best->name;
    if (size <= 0) return nullptr;
    if (alpha <= 32768 && size > 5)
        std::snprintf(buffer, static_cast<size_t>(size), "ghost%s", best->name);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "%s", best->name);
    return buffer;
}

}  // extern "C"

// A colour value cell from a text: the channels' high bytes (red in bits
// 0-7 up to alpha in 24-31) and the colour's name, copied into the pool.
int zb_hook_decode_color_cell(const char *text, ContextP ctx, union pval *cell) {
    const char *t = text ? text : "transparent";
    int r, g, b, a;
    if (!ZBdecodeColor(t, &r, &g, &b, &a)) return ZBerror(nullptr, kUnrecognizedColor, t);
    if (!cell) return 1;
    char name[80];
    const char *n = ZBgetColorName(name, sizeof name, r, g, b, a, 0);
    cell->color.rgba = static_cast<uint32_t>((r >> 8) & 0xff) | static_cast<uint32_t>((g >> 8) & 0xff) << 8 |
                       static_cast<uint32_t>((b >> 8) & 0xff) << 16 |
                       static_cast<uint32_t>((a >> 8) & 0xff) << 24;
    cell->color.name = n ? ZBdupString(n, ctx) : nullptr;
    return 1;
}
