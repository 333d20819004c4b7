// String editing, quoting and escaping: trimming and in-place edits, quoted
// and escaped output forms, and reading them back.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "runtime/zkit_chars.h"
#include "zkit_core.h"

namespace {

// Value of a simple escape letter, or -1.
int simple_escape(int c) {
    switch (c) {
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return -1;
    }
}

// A character that the byte classification can take.
template <class C>
bool byte_range(C c) {
    if constexpr (sizeof(C) == 1)
        return true;
    else
        return (unsigned long)c < 256;
}

// One escape of either width: p points at the escape character.
template <class C>
long single_escape(const C *p, int *count, bool wide) {
    // n counts the characters used, the escape character included. p[0] itself is never looked at,
    // so callers may use another escape character than the backslash.
    int n = 1;
    long result;
    C c = p[1];
    if (c == 0) {
        // Nothing follows the escape character, so it stands for a backslash and one character is
        // used.
        result = '\\';
    } else if (c == '\n') {
        // An escaped line end joins two lines: the newline and all white space after it shrink to
        // one blank.
        n = 2;
        while (p[n] && byte_range(p[n]) && zb::is_space((int)p[n])) n++;
        result = ' ';
    } else if (simple_escape((int)c) >= 0 && c < 128) {
        n = 2;
        result = simple_escape((int)c);
    } else if (c == 'x') {
        n = 2;
        long v = 0;
        bool any = false;
        while (p[n] && byte_range(p[n]) && zb::hex_value((int)p[n]) >= 0) {
            // Any number of hex digits is taken, and masking at every step keeps v from
            // overflowing. In the narrow form "\x141" runs through 1 and 0x14 and ends as 0x41.
            v = (v * 16 + zb::hex_value((int)p[n])) & (wide ? 0x7FFFFFFF : 0xFF);
            n++;
            any = true;
        }
        // Without a hex digit after it, the x is just an escaped letter.
        result = any ? v : 'x';
    } else if (c >= '0' && c <= '9') {
        // Starts again at the first digit, since that digit is part of the number; at most three
        // are read. "\101" gives 1, 8, then 65.
        n = 1;
        long v = 0;
        while (n < 4 && p[n] >= '0' && p[n] <= '9') v = v * 8 + (p[n++] - '0');
        result = wide ? v : (v & 0xFF);
    } else {
        // Any other character stands for itself, which is how escaped quotes and backslashes are
        // read.
        n = 2;
        result = (long)c;
        if (!wide) result &= 0xFF;
    }
    if (count) *count = n;
    return result;
}


bool is_wide_white(wchar_t c) {
    // The no-break space 0xA0 counts as white space as well.
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' ||
           c == 0xA0;
}

bool in_wide_set(wchar_t c, const wchar_t *set) {
    // wcschr would find the terminating NUL of the set, so 0 has to be ruled out first.
    if (c == 0) return false;
    if (!set) return is_wide_white(c);
    return wcschr(set, c) != nullptr;
}

// Appends pieces to a bounded buffer: a piece is written whole or not at
// all, and once one does not fit nothing more is written.
struct BoundedOut {
    char *dst;
    size_t limit;  // bytes available for text (the NUL excluded)
    size_t used = 0;
    bool full = false;
    bool put(const char *piece, size_t n) {
        // full stays set, so a short piece cannot slip in after a longer one was refused and leave
        // a gap in the middle of the text.
        if (full || used + n > limit) {
            full = true;
            return false;
        }
        memcpy(dst + used, piece, n);
        used += n;
        return true;
    }
    bool put(char c) { return put(&c, 1); }
};

// Code written after the escape character for the byte or code point c.
std::string escape_code(unsigned long c) {
    switch (c) {
        case 0: return "0";
        case 8: return "b";
        case 9: return "t";
        case 10: return "n";
        case 11: return "v";
        case 13: return "r";
        case 26: return "z";
        default: break;
    }
    char buf[32];
    // Other codes are written in octal behind a 0: 27 becomes "033".
    snprintf(buf, sizeof buf, "0%lo", c);
    return buf;
}

// Output of stresc and wcsesc: into dst, or allocated when dst is NULL
// (size 0: exactly as long as needed).
template <class Gen>
char *deliver_escaped(char *dst, size_t size, Gen gen) {
    // The text is built as pieces first, so that the exact length is known before allocating. Each
    // piece is an escape sequence or a character that must not be split.
    std::vector<std::string> pieces;
    gen(pieces);
    if (!dst) {
        size_t need = 1;
        for (const std::string &p : pieces) need += p.size();
        // A size given together with a NULL dst is kept as the size of the block, and the text is
        // cut to fit it.
        if (size == 0) size = need;
        dst = (char *)ZBmalloc(size);
        if (!dst) return nullptr;
    }
    if (size == 0) return dst;
    BoundedOut out{dst, size - 1};
    for (const std::string &p : pieces)
        if (!out.put(p.data(), p.size())) break;
    dst[out.used] = 0;
    return dst;
}

// Shared by strdoublequote and strsinglequote. Modes 1 and 3 put a backslash before an inner q,
// mode 2 doubles it, other modes copy it unchanged. A NULL text becomes an empty pair of quotes if
// that fits.
char *quote_text(char *dst, size_t size, const char *s, int mode, char q) {
    if (!dst || size == 0) return dst;
    if (!s) {
        if (size >= 3) {
            dst[0] = dst[1] = q;
            dst[2] = 0;
        } else {
            dst[0] = 0;
        }
        return dst;
    }
    const char triggers[] = {' ', '\t', '\n', '\r', '\v', '\b', q, 0};
    // Text without white space, backspace or q is copied without quotes unless mode is 3. That
    // includes the empty text, which stays empty.
    if (mode != 3 && !strpbrk(s, triggers)) return strnzcpy(dst, s, size);
    if (size < 3) {
        dst[0] = 0;
        return dst;
    }
    dst[0] = q;
    // Three bytes are set aside for the two quotes and the NUL, so even a cut text gets its
    // closing quote.
    BoundedOut out{dst + 1, size - 3};
    for (const char *p = s; *p; p++) {
        bool ok;
        if (*p == q && (mode == 1 || mode == 3)) {
            const char esc[2] = {'\\', q};
            ok = out.put(esc, 2);
        } else if (*p == q && mode == 2) {
            const char dbl[2] = {q, q};
            ok = out.put(dbl, 2);
        } else {
            ok = out.put(*p);
        }
        if (!ok) break;
    }
    dst[1 + out.used] = q;
    dst[2 + out.used] = 0;
    return dst;
}

bool is_closer(char c) { return c == ')' || c == ']' || c == '}' || c == '"' || c == '\''; }

// Skips one word of strcpyword: quoted (with quote) to the next unescaped
// quote, else to the next separator.
const char *skip_word(const char *p, const char *seps, int quote) {
    if (quote && *p == (char)quote) {
        p++;
        while (*p && *p != (char)quote) p += (*p == '\\' && p[1]) ? 2 : 1;
        return *p ? p + 1 : p;
    }
    while (*p && !zb::in_set(*p, seps)) p++;
    return p;
}

// End of a bracketed word starting at p (the opener): the position of the
// matching counterpart, nesting counted, or the end of the text.
const char *match_counterpart(const char *p) {
    // counterbracket returns a quote unchanged, so open and close are then equal, nothing nests
    // and the next unescaped quote ends the word. For "{a{b}c}d" the depth goes 2, 1, 0 and the
    // result is position 6. Only brackets of the opener's own kind are counted.
    char open = *p, close = (char)counterbracket(open);
    int depth = 1;
    const char *q = p + 1;
    for (; *q; q++) {
        if (*q == '\\' && q[1]) {
            q++;
            continue;
        }
        if (open != close && *q == open)
            depth++;
        else if (*q == close && --depth == 0)
            return q;
    }
    return q;
}

}  // namespace

extern "C" {

// Returns the value of the escape at p and stores the characters used in *count. A count of 0
// marks NULL or empty input. Reading as unsigned char keeps bytes above 127 from turning negative.
int strsinglebs(const char *p, int *count) {
    if (!p || !*p) {
        if (count) *count = 0;
        return 0;
    }
    return (int)single_escape<unsigned char>((const unsigned char *)p, count, false);
}

wchar_t wcssinglebs(const wchar_t *p, int *count) {
    if (!p || !*p) {
        if (count) *count = 0;
        return 0;
    }
    return (wchar_t)single_escape<wchar_t>(p, count, true);
}

// Works in place, since a resolved escape is never longer than its source. An escape of 0 leaves
// the text alone. With a single quote as the escape, only doubling is undone and no letter codes
// are read.
char *ZBresolveEscapes(char *s, int escape) {
    if (!s || !escape) return s;
    char esc = (char)escape;
    char *r = s, *w = s;
    while (*r) {
        if (*r != esc) {
            *w++ = *r++;
        } else if (esc == '\'') {
            *w++ = *r++;
            // The second quote of a pair is dropped; a single one stays.
            if (*r == '\'') r++;
        } else if (!r[1]) {
            *w++ = *r++;
        } else {
            int n;
            *w++ = (char)single_escape<unsigned char>((const unsigned char *)r, &n, false);
            // n includes the escape character, so r lands just behind the whole sequence.
            r += n;
        }
    }
    *w = 0;
    return s;
}


// Without a replacement the trailing characters of the set are cut off; with one they are
// overwritten and the length stays: "ab  " with '.' becomes "ab..".
char *strtrail(char *s, const char *set, int replacement) {
    if (!s) return nullptr;
    size_t n = strlen(s);
    while (n > 0 && zb::in_set(s[n - 1], set)) {
        n--;
        if (replacement) s[n] = (char)replacement;
        else s[n] = 0;
    }
    return s;
}

wchar_t *wcstrail(wchar_t *s, const wchar_t *set, wchar_t replacement) {
    if (!s) return nullptr;
    size_t n = wcslen(s);
    while (n > 0 && in_wide_set(s[n - 1], set)) {
        n--;
        s[n] = replacement ? replacement : 0;
    }
    return s;
}

// The end is cut in the buffer, but the start is skipped by moving the pointer. The result may
// thus point into the middle of s, and a caller that has to free the text must keep the original
// pointer. The same holds for the functions here that build on it.
char *strtrim(char *s) {
    if (!s) return nullptr;
    strtrail(s, nullptr, 0);
    while (zb::is_white(*s)) s++;
    return s;
}

wchar_t *wcstrim(wchar_t *s) {
    if (!s) return nullptr;
    wcstrail(s, nullptr, 0);
    while (is_wide_white(*s)) s++;
    return s;
}

// Gives the trimmed text, or NULL when nothing is left, so callers need just one test for "no
// value".
char *strnullchop(char *s) {
    s = strtrim(s);
    return (s && *s) ? s : nullptr;
}

// Removes at most one opening and one closing character after trimming. Each is removed on its
// own, even without its partner, and 0 switches that side off.
char *strip(char *s, int opening, int closing) {
    s = strtrim(s);
    if (!s) return nullptr;
    if (opening && *s == (char)opening) s++;
    // Measured after the opener is gone, so a lone quote is not taken for both the opening and the
    // closing one.
    size_t n = strlen(s);
    if (closing && n > 0 && s[n - 1] == (char)closing) s[n - 1] = 0;
    return s;
}

// Trims the text and turns each inner run of white space into one blank, in place.
char *strpack(char *s) {
    s = strtrim(s);
    if (!s) return nullptr;
    char *w = s;
    for (const char *r = s; *r;) {
        if (zb::is_space(*r)) {
            while (zb::is_space(*r)) r++;
            *w++ = ' ';
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return s;
}

// Like strpack, but for runs of characters from set; a replacement of 0 deletes them. Only white
// space is trimmed first, so a run at either end still leaves its replacement: "a,,b," with '.'
// gives "a.b.".
char *strpack2(char *s, const char *set, int replacement) {
    s = strtrim(s);
    if (!s) return nullptr;
    char *w = s;
    for (const char *r = s; *r;) {
        if (zb::in_set(*r, set)) {
            while (zb::in_set(*r, set)) r++;
            if (replacement) *w++ = (char)replacement;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return s;
}

// Pads the text up to column and returns the new end, not s. The buffer must have room for the
// padding. Text that is already wide enough is left as it is.
char *strpad(char *s, int column, int tabwidth) {
    if (!s) return nullptr;
    int width = 0;
    char *p = s;
    for (; *p; p++) width = (*p == '\t' && tabwidth > 0) ? (width / tabwidth + 1) * tabwidth
                                                          : width + 1;
    // A tab is added only while at least a full tab width is missing, so it cannot overshoot. "ab"
    // to column 10 with width 4 gets a tab to 4, a tab to 8 and two blanks. A width of 0 or less
    // pads with blanks alone.
    if (tabwidth > 0)
        while (column - width >= tabwidth) {
            *p++ = '\t';
            width = (width / tabwidth + 1) * tabwidth;
        }
    while (width < column) {
        *p++ = ' ';
        width++;
    }
    *p = 0;
    return p;
}

char *strcut(char *s, const char *pattern) {
    if (!s || !pattern || !*pattern) return s;
    char *hit = strstr(s, pattern);
    if (hit) {
        size_t n = strlen(pattern);
        // Cuts out the first occurrence only. The two ranges overlap, which needs memmove, and the
        // + 1 brings the NUL along.
        memmove(hit, hit + n, strlen(hit + n) + 1);
    }
    return s;
}

char *strblank(char *s, const char *pattern, int ch) {
    if (!s || zb::is_blank_text(pattern)) return s;
    size_t n = strlen(pattern);
    // The search goes on behind the overwritten part, so it ends even when the filler matches the
    // pattern again, as with "xx" and 'x'. The length of the text does not change.
    for (char *hit = strstr(s, pattern); hit; hit = strstr(hit + n, pattern))
        memset(hit, ch, n);
    return s;
}

// Replaces each character found in from by the one at the same place in to. If from lists a
// character twice, the first place counts.
char *strtranslate(char *s, const char *from, const char *to) {
    if (!s || !from || !*from || !to) return s;
    size_t nf = strlen(from), nt = strlen(to);
    for (char *p = s; *p; p++) {
        const char *f = strchr(from, *p);
        if (!f) continue;
        // With nothing to translate to, the text is cut at the first match.
        if (nt == 0) {
            *p = 0;
            break;
        }
        // A to that is shorter than from repeats its last character: from "abc" to "xy" turns c
        // into y.
        size_t k = nf == 1 ? 0 : (size_t)(f - from);
        *p = to[k < nt ? k : nt - 1];
    }
    return s;
}

// Overwrites the first n words and the gaps between them with ch. For "ab cd ef", '*' and 2 the
// result is "***** ef". Text that starts with white space is returned unchanged.
char *strwhiteword(char *s, int ch, int n) {
    if (!s || !*s || zb::is_space(*s)) return s;
    char *p = s;
    for (int k = 0; k < n && *p; k++) {
        while (*p && !zb::is_white(*p)) *p++ = (char)ch;
        char *q = p;
        while (zb::is_white(*q)) q++;
        // The gap after the last word to be covered, or at the end of the text, keeps its white
        // space.
        if (k + 1 < n && *q)
            while (p < q) *p++ = (char)ch;
        p = q;
    }
    return s;
}

char *strdoublequote(char *dst, size_t size, const char *s, int mode) {
    return quote_text(dst, size, s, mode, '"');
}

char *strsinglequote(char *dst, size_t size, const char *s, int mode) {
    return quote_text(dst, size, s, mode, '\'');
}

// dst comes without a size: it needs 5 bytes for "NULL", and up to twice the text plus 3 when
// every character is escaped between the quotes.
char *strnull(char *dst, const char *s, int mode) {
    if (!dst) return nullptr;
    const char *p = s;
    while (p && zb::is_white(*p)) p++;
    // NULL, blank text and "(null)" with nothing but white space behind it all count as no value.
    if (!p || !*p || (strncmp(p, "(null)", 6) == 0 && zb::is_blank_text(p + 6))) {
        strcpy(dst, "NULL");
        return dst;
    }
    // Text that already starts with a double quote is copied unchanged. Otherwise mode 1 quotes
    // every value, and mode 2 only one with white space, a comma, a colon or a semicolon.
    bool quote = *p != '"' &&
                 (mode == 1 || (mode == 2 && (strpbrk(p, zb::kWhitespace) || strpbrk(p, ",:;"))));
    if (!quote) {
        strcpy(dst, p);
        return dst;
    }
    char *w = dst;
    *w++ = '"';
    for (; *p; p++) {
        if (*p == '"' || *p == '\\') *w++ = '\\';
        *w++ = *p;
    }
    *w++ = '"';
    *w = 0;
    return dst;
}

int strisnull(const char *s) {
    if (zb::is_blank_text(s)) return 1;
    return strlazycmp(s, "NULL") == 0;
}

// Writes s as a quoted SQL literal and returns the position of the NUL, ready for appending, not
// dst. A NULL s gives the bare word NULL without quotes.
char *strsqlcpy(char *dst, size_t size, const char *s, int length) {
    if (!dst || size == 0) return dst;
    if (!s) {
        strnzcpy(dst, "NULL", size);
        return dst + strlen(dst);
    }
    if (size < 3) {
        dst[0] = 0;
        return dst;
    }
    // A given length is taken as it is, so the text may contain zero bytes, which are written as
    // \0. s must then really have that many bytes.
    size_t n = length < 0 ? strlen(s) : (size_t)length;
    dst[0] = '\'';
    BoundedOut out{dst + 1, size - 3};  // room for the closing quote and NUL
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        const char *code = nullptr;
        switch (c) {
            case 0: code = "\\0"; break;
            case 8: code = "\\b"; break;
            case 9: code = "\\t"; break;
            case 10: code = "\\n"; break;
            case 13: code = "\\r"; break;
            case 26: code = "\\Z"; break;
            case '"': code = "\\\""; break;
            case '\\': code = "\\\\"; break;
            // The single quote is doubled while the others take a backslash: it's becomes 'it''s'.
            case '\'': code = "''"; break;
            default: break;
        }
        // Both bytes of an escape go in together, so the closing quote never follows half of one.
        if (!(code ? out.put(code, 2) : out.put(c))) break;
    }
    char *end = dst + 1 + out.used;
    *end++ = '\'';
    *end = 0;
    return end;
}

// Puts an escape character before each special one. The escapes are paired with specials by
// position: specials "ab" with escapes "!?" turn "cab" into "c!a?b". maxcount limits the
// characters read from s, not those written, and a negative value means no limit.
char *stresc(char *dst, size_t size, const char *s, int maxcount, const char *specials,
             const char *escapes, int keepends) {
    if (!s) {
        if (dst && size) dst[0] = 0;
        return nullptr;
    }
    const char *spec = specials ? specials : "\v\t\n\r\"\\";
    const char *esc = (escapes && *escapes) ? escapes : "\\";
    size_t nesc = strlen(esc);
    size_t len = strlen(s);
    return deliver_escaped(dst, size, [&](std::vector<std::string> &pieces) {
        for (size_t i = 0; i < len && (maxcount < 0 || i < (size_t)maxcount); i++) {
            unsigned char c = (unsigned char)s[i];
            const char *at = strchr(spec, c);
            // keepends copies the first and last character of the whole text as they are, for
            // instance enclosing quotes. The first escape character is always treated as special,
            // listed or not, so that it can be told apart from an added one.
            if ((keepends && (i == 0 || i == len - 1)) || (!at && c != (unsigned char)esc[0])) {
                pieces.emplace_back(1, (char)c);
                continue;
            }
            // An escape character that is not in spec gets position nesc, one past the last, which
            // selects esc[0] below, as does any special without a partner.
            size_t pos = at ? (size_t)(at - spec) : nesc;
            std::string piece(1, pos < nesc ? esc[pos] : esc[0]);
            // Control characters are replaced by a letter or octal code, so a newline becomes the
            // two characters \n.
            piece += c >= 32 ? std::string(1, (char)c) : escape_code(c);
            pieces.push_back(piece);
        }
    });
}

// The wide form of stresc with one escape character for all specials. The output is UTF-8, while
// maxcount counts wide characters.
char *wcsesc(char *dst, size_t size, const wchar_t *s, int maxcount, const wchar_t *specials,
             wchar_t escape, int keepends) {
    if (!s) {
        if (dst && size) dst[0] = 0;
        return nullptr;
    }
    const wchar_t *spec = specials ? specials : L"\v\t\n\r\"\\";
    wchar_t esc = escape ? escape : L'\\';
    size_t len = wcslen(s);
    auto utf8 = [](wchar_t c) {
        // utf8char writes at most six bytes and a NUL, so 8 are enough.
        char buf[8];
        int n;
        utf8char(buf, c, &n);
        return std::string(buf, (size_t)n);
    };
    return deliver_escaped(dst, size, [&](std::vector<std::string> &pieces) {
        for (size_t i = 0; i < len && (maxcount < 0 || i < (size_t)maxcount); i++) {
            wchar_t c = s[i];
            bool special = wcschr(spec, c) != nullptr || c == esc;
            if ((keepends && (i == 0 || i == len - 1)) || !special) {
                pieces.push_back(utf8(c));
                continue;
            }
            std::string piece = utf8(esc);
            piece += (unsigned long)c >= 32 ? utf8(c) : escape_code((unsigned long)c);
            pieces.push_back(piece);
        }
    });
}

int counterbracket(int c) {
    switch (c) {
        case '(': return ')';
        case ')': return '(';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        case '}': return '{';
        // Returning c itself makes a quote its own counterpart; the matching functions rely on
        // this to treat quotes and brackets alike.
        default: return c;
    }
}

// Finds the opener that belongs to the bracket or quote at the very end of s, or NULL if there is
// none. For "f(a(b)c)" the scan goes to depth 2 and back to 0 at position 1.
char *startquote(const char *s) {
    if (zb::is_blank_text(s)) return nullptr;
    size_t n = strlen(s);
    char last = s[n - 1];
    if (!is_closer(last)) return nullptr;
    char open = (char)counterbracket(last);
    int depth = 1;
    // The test comes before the decrement, so i runs from n - 2 to 0 without wrapping, and a
    // single character gives no pass at all.
    for (size_t i = n - 1; i-- > 0;) {
        // A quote opens and closes with the same character, so it must not raise the depth.
        if (open != last && s[i] == last)
            depth++;
        else if (s[i] == open && --depth == 0)
            return (char *)s + i;
    }
    return nullptr;
}

// For text that begins with an opener this returns the closing character, or NULL if it is
// missing. For a plain word it returns the position just after it: white space, a comma, a colon,
// a semicolon or the NUL.
char *closequote(const char *s, const char *openers) {
    if (!s) return nullptr;
    while (zb::is_white(*s)) s++;
    const char *open = openers ? openers : "\"{";
    // strchr also finds the NUL of the list, so empty text has to be excluded first.
    if (*s && strchr(open, *s)) {
        const char *q = match_counterpart(s);
        return *q ? (char *)q : nullptr;
    }
    const char *q = s;
    while (*q && !zb::is_white(*q) && !strchr(",:;", *q)) q++;
    return (char *)q;
}

char *strunquote(char *s, int quote) {
    char *p = strtrim(s);
    if (!p) return nullptr;
    size_t n = strlen(p);
    char q = (char)quote;
    // Both ends must be the quote, and a lone quote character is not a pair. Otherwise the trimmed
    // text is returned with its inner escapes untouched.
    if (n < 2 || p[0] != q || p[n - 1] != q) return p;
    p[n - 1] = 0;
    char *w = p + 1;
    for (const char *r = p + 1; *r;) {
        // Undoes both ways of writing an inner quote, with a backslash and doubled. Other
        // backslashes are kept.
        if ((*r == '\\' || *r == q) && r[1] == q) {
            *w++ = q;
            r += 2;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return p + 1;
}

// Copies the n-th word, counted from 1, or for n of 0 or less the whole text without separators at
// its ends. Runs of separators count as one, so there are no empty words between them. NULL with
// an empty dst means there are fewer than n words; a word that is too long is cut without notice.
char *strcpyword(char *dst, size_t size, const char *s, int n, const char *separators,
                 int quote) {
    if (!dst || size == 0) return nullptr;
    dst[0] = 0;
    if (!s) return nullptr;
    const char *p = s;
    while (zb::in_set(*p, separators)) p++;
    if (n <= 0) {
        strnzcpy(dst, p, size);
        strtrail(dst, separators, 0);
        return dst;
    }
    for (int k = 1; k < n && *p; k++) {
        p = skip_word(p, separators, quote);
        while (zb::in_set(*p, separators)) p++;
    }
    if (!*p) return nullptr;
    size_t w = 0;
    if (quote && *p == (char)quote) {
        for (const char *q = p + 1; *q && *q != (char)quote && w + 1 < size; q++) {
            // The backslash is dropped and the next character taken literally, so \n gives the
            // letter n, not a line end.
            if (*q == '\\' && q[1]) q++;
            dst[w++] = *q;
        }
    } else {
        for (const char *q = p; *q && !zb::in_set(*q, separators) && w + 1 < size; q++)
            dst[w++] = *q;
    }
    dst[w] = 0;
    return dst;
}

// Returns word n, or for 0 the whole text without its outer quotes, with escapes resolved. A given
// dst must hold strlen(s) + 1 bytes. When dst is NULL the result is allocated, from pool if there
// is one. A missing word gives an empty text, not NULL.
char *strgetquotedword(char *dst, const char *s, int n, const char *quotes,
                       const char *separators, ContextP pool) {
    if (!s) return nullptr;
    const char *qs = quotes ? quotes : "\"";
    size_t len = strlen(s);
    // The full length is enough for every case, since the result is a part of s and resolving
    // escapes cannot lengthen it.
    char *out = dst ? dst : (char *)ZBcontextMalloc(len + 1, pool);
    if (!out) return nullptr;
    out[0] = 0;
    if (n == 0) {
        if (*s && strchr(qs, *s)) {
            // Leaves out the opener, and the closer too if it matches: four characters with quotes
            // at both ends give k = 3, then 2. The length test keeps a lone quote from being its
            // own closer.
            size_t k = len - 1;
            if (len >= 2 && s[len - 1] == (char)counterbracket(*s)) k--;
            memcpy(out, s + 1, k);
            out[k] = 0;
        } else {
            memcpy(out, s, len + 1);
        }
    } else {
        const char *p = s;
        while (zb::in_set(*p, separators)) p++;
        for (int k = 1; k < n && *p; k++) {
            if (strchr(qs, *p)) {
                p = match_counterpart(p);
                if (*p) p++;
            } else {
                while (*p && !zb::in_set(*p, separators)) p++;
            }
            while (zb::in_set(*p, separators)) p++;
        }
        if (*p && strchr(qs, *p)) {
            const char *e = match_counterpart(p);
            // Copies what lies between the quotes. If the closer is missing, e is the end of the
            // text and the rest is taken.
            memcpy(out, p + 1, (size_t)(e - p - 1));
            out[e - p - 1] = 0;
        } else if (*p) {
            const char *e = p;
            while (*e && !zb::in_set(*e, separators)) e++;
            // A bare NULL as the last thing in the text means no value, while a quoted one is an
            // ordinary word. The block is released only if it was allocated here.
            if (e - p == 4 && memcmp(p, "NULL", 4) == 0 && !*e) {
                if (!dst) ZBcontextFree(out, pool);
                return nullptr;
            }
            memcpy(out, p, (size_t)(e - p));
            out[e - p] = 0;
        }
    }
    // Escapes are resolved last, because match_counterpart needs the backslashes to pass over
    // escaped quotes.
    ZBresolveEscapes(out, '\\');
    if (!dst && !pool) {
        char *fit = (char *)ZBrealloc(out, strlen(out) + 1);
        // If shrinking fails, the larger block is still valid and is returned.
        if (fit) out = fit;
    }
    return out;
}

}  // extern "C"
