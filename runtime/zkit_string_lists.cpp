// String arrays, list splitting, tokens, options, words and the line readers
// over in-memory text.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <string>

#include "runtime/zkit_chars.h"
#include "zkit_core.h"
#include "runtime/zkit_entry_int.h"

namespace {

// Character traits of the two splitters: bytes and wide characters.
struct Narrow {
    using C = char;
    static bool in_set(C c, const C *set) {
        if (c == 0) return false;
        if (!set || !*set) return zb::is_white(c);
        return strchr(set, c) != nullptr;
    }
    static size_t length(const C *s) { return strlen(s); }
    static C escape(const C *p, int *n) { return (C)strsinglebs(p, n); }
};

struct Wide {
    using C = wchar_t;
    static bool is_white(wchar_t c) {
        return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' ||
               c == L'\f' || c == 0xA0;
    }
    static bool in_set(C c, const C *set) {
        if (c == 0) return false;
        if (!set || !*set) return is_white(c);
        return wcschr(set, c) != nullptr;
    }
    static size_t length(const C *s) { return wcslen(s); }
    static C escape(const C *p, int *n) { return wcssinglebs(p, n); }
};

enum SplitMode { kDoubleQuotes = 0, kBothQuotes = 1, kRaw = 2 };

template <class T>
int split(const typename T::C *text, const typename T::C *sep, int *count,
          typename T::C ***array, SplitMode mode) {
    using C = typename T::C;
    if (count) *count = 0;
    if (array) *array = nullptr;
    if (!text) return 1;
    const bool escapes = mode != kRaw;
    size_t len = T::length(text), nsep = 0;
    for (const C *p = text; *p; p++)
        if (T::in_set(*p, sep)) nsep++;
    size_t nptr = nsep + 2;
    C **ptrs = (C **)ZBmalloc(nptr * sizeof(C *) + (len + nsep + 2) * sizeof(C));
    if (!ptrs) return 0;
    C *out = (C *)(ptrs + nptr);
    int n = 0;
    const C *p = text;
    for (;;) {
        while (T::in_set(*p, sep)) p++;
        if (!*p) break;
        ptrs[n++] = out;
        if (*p == '{') {
            int depth = 1;
            const C *q = p + 1;
            for (; *q; q++) {
                if (escapes && *q == '\\' && q[1]) {
                    q++;
                    continue;
                }
                if (*q == '{') depth++;
                if (*q == '}' && --depth == 0) break;
            }
            if (!*q) goto syntax;
            memcpy(out, p + 1, (size_t)(q - p - 1) * sizeof(C));
            out += q - p - 1;
            p = q + 1;
            if (*p && !T::in_set(*p, sep)) goto syntax;
        } else if (*p == '"' || (mode == kBothQuotes && *p == '\'')) {
            C quote = *p;
            const C *q = p + 1;
            while (*q && *q != quote) {
                if (escapes && *q == '\\') {
                    int k;
                    *out++ = T::escape(q, &k);
                    q += k;
                } else {
                    *out++ = *q++;
                }
            }
            if (!*q) goto syntax;
            p = q + 1;
            if (*p && !T::in_set(*p, sep)) goto syntax;
        } else {
            while (*p && !T::in_set(*p, sep)) {
                if (escapes && *p == '\\') {
                    int k;
                    *out++ = T::escape(p, &k);
                    p += k;
                } else {
                    *out++ = *p++;
                }
            }
        }
        *out++ = 0;
    }
    ptrs[n] = nullptr;
    if (count) *count = n;
    if (array)
        *array = ptrs;
    else
        ZBfree(ptrs);
    return 1;
syntax:
    ZBfree(ptrs);
    return 0;
}

// Word separators of strfword and the option tokenizer.
constexpr const char kWordSeparators[] = " \t\n\r\v\f\xA0,:;";

// State of xstrtok: the cursor, then the copy of the text.
struct TokState {
    char *pos;
    char text[1];
};

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Length of the line end at p within n bytes: 2 for "\r\n", 1, or 0.
long line_end_length(const char *p, long n) {
    if (n <= 0) return 0;
    if (p[0] == '\r') return (n >= 2 && p[1] == '\n') ? 2 : 1;
    return p[0] == '\n' ? 1 : 0;
}

// Copies n bytes into the buffer as its whole text.
char *fill_buffer(FileBuffer *fb, const char *src, long n) {
    if (!ZBresizeFileBuffer(fb, (size_t)n + 1)) return nullptr;
    memcpy(fb->buf, src, (size_t)n);
    fb->buf[n] = 0;
    fb->ptr = fb->buf + n;
    return fb->buf;
}

void empty_buffer(FileBuffer *fb) {
    if (!fb) return;
    fb->ptr = fb->buf;
    if (fb->buf) fb->buf[0] = 0;
}

// Standard decimal floating-point syntax at the start of s.
bool starts_with_number(const char *s) {
    if (*s == '+' || *s == '-') s++;
    if (*s >= '0' && *s <= '9') return true;
    return *s == '.' && s[1] >= '0' && s[1] <= '9';
}

// strftime into a growing string; an empty format gives "".
std::string format_time(const char *fmt, const struct tm *tm) {
    if (!*fmt) return std::string();
    for (size_t cap = 64; cap <= (1u << 20); cap *= 2) {
        std::string s(cap, '\0');
        size_t n = strftime(&s[0], cap, fmt, tm);
        if (n > 0) {
            s.resize(n);
            return s;
        }
    }
    return std::string();  // the format renders to nothing
}

char *deliver_text(char *buffer, size_t size, const std::string &text) {
    if (!buffer) {
        buffer = (char *)ZBmalloc(text.size() + 1);
        if (!buffer) return nullptr;
        memcpy(buffer, text.c_str(), text.size() + 1);
        return buffer;
    }
    strnzcpy(buffer, text.c_str(), size);
    return buffer;
}

}  // namespace

extern "C" {

int strsplit(const char *text, const char *separators, int *count, char ***array) {
    return split<Narrow>(text, separators, count, array, kDoubleQuotes);
}

int strsplit_sq(const char *text, const char *separators, int *count, char ***array) {
    return split<Narrow>(text, separators, count, array, kBothQuotes);
}

int strsplit_nobs(const char *text, const char *separators, int *count, char ***array) {
    if (!count || !array) {
        if (count) *count = 0;
        if (array) *array = nullptr;
        return 0;
    }
    return split<Narrow>(text, separators, count, array, kRaw);
}

int wcssplit(const wchar_t *text, const wchar_t *separators, int *count,
             wchar_t ***array) {
    return split<Wide>(text, separators, count, array, kDoubleQuotes);
}

char **ZBfreeStringArray(char **array, int count) {
    if (!array) return nullptr;
    for (int i = 0; i < count; i++) ZBfree(array[i]);
    ZBfree(array);
    return nullptr;
}

char **ZBdupStringArray(char **array, int count) {
    if (!array || count < 0) return nullptr;
    char **copy = (char **)ZBcalloc(((size_t)count + 1) * sizeof(char *));
    if (!copy) return nullptr;
    for (int i = 0; i < count; i++) {
        if (!array[i]) continue;
        size_t n = strlen(array[i]) + 1;
        copy[i] = (char *)ZBmalloc(n);
        if (!copy[i]) return ZBfreeStringArray(copy, i);
        memcpy(copy[i], array[i], n);
    }
    return copy;
}

void *ZBdupMemoryBlock(const void *block, size_t length) {
    if (!block || length == 0) return nullptr;
    void *copy = ZBmalloc(length);
    if (copy) memcpy(copy, block, length);
    return copy;
}

char *xstrtok(const char *text, const char *separators, void **state) {
    if (!state) return nullptr;
    if (text) {
        size_t n = strlen(text);
        TokState *st = (TokState *)ZBmalloc(sizeof(TokState) + n);
        if (!st) {
            *state = nullptr;
            return nullptr;
        }
        memcpy(st->text, text, n + 1);
        st->pos = st->text;
        *state = st;
    }
    TokState *st = (TokState *)*state;
    if (!st) return nullptr;
    char *p = st->pos;
    while (zb::in_set(*p, separators)) p++;
    if (!*p) {
        ZBfree(st);
        *state = nullptr;
        return nullptr;
    }
    char *token = p;
    while (*p && !zb::in_set(*p, separators)) p++;
    if (*p) *p++ = 0;
    st->pos = p;
    return token;
}

int strfword(const char *text, const char *separators, const char *word) {
    if (!text || !word) return -1;
    const char *sep = separators ? separators : kWordSeparators;
    size_t wl = strlen(word);
    int index = 0;
    const char *p = text;
    for (;;) {
        while (zb::in_set(*p, sep)) p++;
        if (!*p) return -1;
        const char *e = p;
        while (*e && !zb::in_set(*e, sep)) e++;
        if ((size_t)(e - p) == wl && strncasecmp(p, word, wl) == 0) return index;
        index++;
        p = e;
    }
}

int ZBnumberInList(const char *list, long number) {
    if (!list) return 0;
    char num[32];
    snprintf(num, sizeof num, "%ld", number);
    size_t nl = strlen(num);
    const char *p = list;
    for (;;) {
        while (zb::is_white(*p)) p++;
        if (!*p) return 0;
        const char *e = p;
        while (*e && !zb::is_white(*e)) e++;
        if ((size_t)(e - p) == nl && memcmp(p, num, nl) == 0) return 1;
        p = e;
    }
}

int stropt(const char *options, int letter, int flags, char **value) {
    if (value) *value = nullptr;
    if (!options || !*options) return 0;
    const char *p = options;
    for (;;) {
        while (zb::in_set(*p, kWordSeparators)) p++;
        if (!*p) return 0;
        const char *tok = p;
        while (*p && !zb::in_set(*p, kWordSeparators)) p++;
        size_t tl = (size_t)(p - tok);
        if (tl == 2 && tok[0] == '-' && tok[1] == '-') return 0;
        if (tl < 2 || tok[0] != '-') continue;
        bool match = (flags & ZB_OPT_CASE)
                         ? tok[1] == (char)letter
                         : tolower((unsigned char)tok[1]) == tolower((unsigned char)letter);
        if (!match) continue;
        if (!(flags & (ZB_OPT_VALUE | ZB_OPT_OPTVALUE))) return 1;
        // The value: the rest of the token, or the next word separated by
        // whitespace only.
        const char *v = tok + 2, *ve = p;
        if (v == ve) {
            const char *q = *p ? p + 1 : p;
            while (zb::is_white(*q)) q++;
            v = q;
            while (*q && !zb::is_white(*q)) q++;
            ve = q;
        }
        int missing = (flags & ZB_OPT_OPTVALUE) ? 1 : 0;
        if (v == ve) return missing;
        if (*v == '-' && !((flags & ZB_OPT_NUMBER) && v[1] >= '0' && v[1] <= '9'))
            return missing;
        if ((flags & ZB_OPT_NUMBER) && !starts_with_number(v)) return 0;
        if (value) {
            size_t n = (size_t)(ve - v);
            char *copy = (char *)ZBmalloc(n + 1);
            if (!copy) return 0;
            memcpy(copy, v, n);
            copy[n] = 0;
            *value = copy;
        }
        return 1;
    }
}

char *strline(char *dst, size_t size, const char *text, const char **next) {
    if (next) *next = nullptr;
    if (!text) {
        if (dst && size) dst[0] = 0;
        return dst;
    }
    const char *e = text;
    while (*e && !is_line_end(*e)) e++;
    if (dst && size) {
        size_t n = (size_t)(e - text);
        if (n > size - 1) n = size - 1;
        memcpy(dst, text, n);
        dst[n] = 0;
    }
    if (next && *e) *next = e + line_end_length(e, 2);
    return dst;
}

char *ZBgetStringLine(char **cursor) {
    if (!cursor || !*cursor || !**cursor) return nullptr;
    char *line = *cursor, *e = line;
    while (*e && !is_line_end(*e)) e++;
    if (*e == '\r' && e[1] == '\n') {
        *e = 0;
        e += 2;
    } else if (*e) {
        *e++ = 0;
    }
    *cursor = e;
    return line;
}

char *ZBgetDataLine(char **cursor, long *remaining, long *length) {
    if (length) *length = 0;
    if (!cursor || !*cursor || !remaining || *remaining <= 0) return nullptr;
    char *line = *cursor;
    long n = *remaining, i = 0;
    while (i < n && !is_line_end(line[i])) i++;
    if (length) *length = i;
    long end = line_end_length(line + i, n - i);
    for (long k = 0; k < end; k++) line[i + k] = 0;
    *cursor = line + i + end;
    *remaining = n - i - end;
    return line;
}

char *ZBgetStringFileLine(FileBuffer *fb, const char **cursor, long *remaining,
                          int keeplineends) {
    if (!fb) return nullptr;
    if (!cursor || !*cursor || !remaining || *remaining <= 0) {
        empty_buffer(fb);
        return nullptr;
    }
    const char *p = *cursor;
    long n = *remaining, i = 0;
    while (i < n && !is_line_end(p[i])) i++;
    long end = line_end_length(p + i, n - i);
    long copied = (end && !keeplineends) ? i + 1 : i + end;
    if (!ZBresizeFileBuffer(fb, (size_t)copied + 1)) return nullptr;
    memcpy(fb->buf, p, (size_t)(end && !keeplineends ? i : copied));
    if (end && !keeplineends) fb->buf[i] = '\n';
    fb->buf[copied] = 0;
    fb->ptr = fb->buf + copied;
    *cursor = p + i + end;
    *remaining = n - i - end;
    return fb->buf;
}

char *ZBgetStringFileBlob(FileBuffer *fb, const char **cursor, long *remaining,
                          const char *separator) {
    if (!fb) return nullptr;
    if (!cursor || !*cursor || !remaining || *remaining <= 0) {
        empty_buffer(fb);
        return nullptr;
    }
    const char *p = *cursor;
    long n = *remaining;
    long seplen = separator ? (long)strlen(separator) : 0;
    long record = n;  // no separator: the rest is the last record
    if (seplen > 0 && seplen <= n) {
        // The separator counts where a separator line can start: at the
        // cursor, after a line end, or anywhere when it begins with one.
        const char *hit = nullptr;
        for (const char *from = p; from + seplen <= p + n;) {
            hit = (const char *)memmem(from, (size_t)(p + n - from), separator, (size_t)seplen);
            if (!hit || hit == p || is_line_end(hit[-1]) || is_line_end(separator[0])) break;
            from = hit + 1;
            hit = nullptr;
        }
        if (hit == p)
            record = seplen + line_end_length(p + seplen, n - seplen);
        else if (hit)
            record = hit - p;
    }
    if (!fill_buffer(fb, p, record)) return nullptr;
    *cursor = p + record;
    *remaining = n - record;
    return fb->buf;
}

char *ZBsimpleFormatExpansion(char *buffer, size_t size, const char *format, int html) try {
    if (!buffer) return nullptr;
    if (!format || zb::is_blank_text(format) || size == 0) return buffer;
    std::string old(buffer);
    if (html) {
        std::string esc(old.size() * 8 + 1, '\0');
        strhtmlcpy(&esc[0], esc.size(), old.c_str());
        old.assign(esc.c_str());
    }
    std::string out;
    for (const char *f = format; *f; f++) {
        if (f[0] == '%' && f[1] == 's') {
            out += old;
            f++;
        } else if (f[0] == '%' && f[1] == '%') {
            out += '%';
            f++;
        } else {
            out += *f;
        }
    }
    strnzcpy(buffer, out.c_str(), size);
    return buffer;
} catch (...) {
    zkit::report_exception("ZBsimpleFormatExpansion", nullptr);
    return nullptr;
}

char *ZBgetCurrentTime(char *buffer, size_t size, const char *format) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    return deliver_text(buffer, size, format_time(format ? format : "%m/%d/%Y %R", &tm));
}

char *ZBgetSQLTime(char *buffer, size_t size, time_t t) {
    if (t == 0) t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    return deliver_text(buffer, size, format_time("%Y-%m-%d %H:%M:%S", &tm));
}

}  // extern "C"
