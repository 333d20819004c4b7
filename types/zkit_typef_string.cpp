// Counted strings: setting, appending and inserting 8-bit and wide texts
// in a value's memory context, with the setter flags.  A setter never
// releases a borrowed text and never edits one in place: an edit of a
// borrowed text first makes an owned copy.  No result passes the largest
// length the length word holds; such a request fails and leaves the string
// as it was.
#include <cctype>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "runtime/zkit_entry_int.h"
#include "types/zkit_types_internal.h"

namespace {

constexpr uint32_t append_order[] = {SETSTR_APPEND,         SETSTR_APPEND_LIST,
                                     SETSTR_APPEND_TAB,     SETSTR_APPEND_COMMA,
                                     SETSTR_APPEND_NEWLINE, SETSTR_APPEND_CRLF,
                                     SETSTR_APPEND_SPACE};

constexpr uint32_t bytes_flags = SETSTR_BORROW | SETSTR_UNDOUBLE_QUOTES | SETSTR_CONSUME |
                                 SETSTR_APPEND_COMMA | SETSTR_APPEND | SETSTR_APPEND_SPACE |
                                 SETSTR_APPEND_LIST | SETSTR_APPEND_TAB | SETSTR_BLANK_IS_NULL;

// The character type's view of a counted string.
template <typename C> struct Str;
template <> struct Str<char> {
    using T = ZBString;
    static char *&text(T &s) { return s.s; }
    static size_t len(const char *t) { return std::strlen(t); }
    static bool blank(char c) { return zb_isblank_char(static_cast<unsigned char>(c)); }
    static bool space(char c) { return std::isspace(static_cast<unsigned char>(c)); }
};
template <> struct Str<wchar_t> {
    using T = ZBUnicodeString;
    static wchar_t *&text(T &s) { return s.ws; }
    static size_t len(const wchar_t *t) { return std::wcslen(t); }
    static bool blank(wchar_t c) { return zb_isblank_wchar(c); }
    static bool space(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)); }
};

template <typename C> const C *braces();
template <> const char *braces<char>() { return "{}"; }
template <> const wchar_t *braces<wchar_t>() { return L"{}"; }

template <typename C> void separator(uint32_t action, C out[3]) {
    const char *sep = "";
    switch (action) {
    case SETSTR_APPEND_TAB: sep = "\t"; break;
    case SETSTR_APPEND_COMMA: sep = ","; break;
    case SETSTR_APPEND_NEWLINE: sep = "\n"; break;
    case SETSTR_APPEND_CRLF: sep = "\r\n"; break;
    case SETSTR_APPEND_SPACE: sep = " "; break;
    default: break;
    }
    size_t i = 0;
    for (; sep[i]; ++i) out[i] = static_cast<C>(sep[i]);
    out[i] = 0;
}

template <typename C> size_t sepcount(const C *sep) {
    size_t n = 0;
    while (sep[n]) ++n;
    return n;
}

template <typename C> C *alloc_text(size_t n, ContextP ctx) {
    return static_cast<C *>(ZBcontextMalloc((n + 1) * sizeof(C), ctx));
}

template <typename C> void release(typename Str<C>::T &s, ContextP ctx) {
    if (!(s.len & ZB_STRING_BORROWED)) ZBcontextFree(Str<C>::text(s), ctx);
    Str<C>::text(s) = nullptr;
    s.len = 0;
}

// Gives a borrowed text an owned copy so that it can be edited in place.
template <typename C> bool own(typename Str<C>::T &s, ContextP ctx) {
    if (!(s.len & ZB_STRING_BORROWED)) return true;
    size_t n = ZB_STRLEN(s);
    C *copy = alloc_text<C>(n, ctx);
    if (!copy) return false;
    std::memcpy(copy, Str<C>::text(s), n * sizeof(C));
    copy[n] = 0;
    Str<C>::text(s) = copy;
    s.len = static_cast<uint32_t>(n);
    return true;
}

// The edits after a set or append: trailing space, trailing quote, doubled
// single quotes.
template <typename C> bool post_edit(typename Str<C>::T &s, uint32_t flags, ContextP ctx) {
    C *t = Str<C>::text(s);
    if (!t) return true;
    size_t n = ZB_STRLEN(s);
    size_t keep = n;
    if (flags & SETSTR_TRIM_TRAILING_SPACE)
        while (keep > 0 && Str<C>::space(t[keep - 1])) --keep;
    if ((flags & SETSTR_UNQUOTE) && keep > 0 && (t[keep - 1] == '\'' || t[keep - 1] == '"'))
        --keep;
    bool doubled = false;
    if (flags & SETSTR_UNDOUBLE_QUOTES)
        for (size_t i = 0; i + 1 < keep && !doubled; ++i)
            doubled = t[i] == '\'' && t[i + 1] == '\'';
    if (keep == n && !doubled) return true;
    if (!own<C>(s, ctx)) return false;
    t = Str<C>::text(s);
    t[keep] = 0;
    if (doubled) {
        size_t w = 0;
        for (size_t r = 0; r < keep; ++r) {
            t[w++] = t[r];
            if (t[r] == '\'' && r + 1 < keep && t[r + 1] == '\'') ++r;
        }
        t[w] = 0;
        keep = w;
    }
    s.len = static_cast<uint32_t>(keep);
    return true;
}

template <typename C>
int fail_memory(typename Str<C>::T &s, ContextP ctx) {
    release<C>(s, ctx);
    return 0;
}

// The common setter over a prepared text of n characters; block is the
// heap block handed over with SETSTR_CONSUME, or NULL.
template <typename C>
int set_core(typename Str<C>::T &s, const C *text, size_t n, uint32_t flags, ContextP ctx,
             void *block) {
    // The consumed block goes on every path but those that keep its text.
    zkit::ScopeExit consumed([block] { ZBfree(block); });
    uint32_t action = 0;
    for (;;) {
        action = 0;
        for (uint32_t f : append_order)
            if (flags & f) {
                action = f;
                break;
            }
        if (!action) break;
        if (!text) {
            if (action != SETSTR_APPEND_LIST) return 1;
            text = braces<C>();
            n = 2;
            flags &= ~SETSTR_APPEND_LIST;
            continue;
        }
        if (action != SETSTR_APPEND_LIST && ZB_STRLEN(s) == 0) {
            flags &= ~action;
            continue;
        }
        break;
    }
    if (action) {
        size_t old = ZB_STRLEN(s);
        C sep[3];
        separator<C>(action, sep);
        bool list = action == SETSTR_APPEND_LIST;
        const C open[] = {' ', '{', 0};
        const C *pre = list ? (old ? open : open + 1) : sep;
        size_t npre = sepcount(pre), npost = list ? 1 : 0;
        size_t total = old + npre + n + npost;
        if (total > ZB_STRING_MAXLEN) return 0;
        C *t = alloc_text<C>(total, ctx);
        if (!t) return fail_memory<C>(s, ctx);
        if (old) std::memcpy(t, Str<C>::text(s), old * sizeof(C));
        std::memcpy(t + old, pre, npre * sizeof(C));
        std::memcpy(t + old + npre, text, n * sizeof(C));
        if (list) t[old + npre + n] = '}';
        t[total] = 0;
        release<C>(s, ctx);
        Str<C>::text(s) = t;
        s.len = static_cast<uint32_t>(total);
    } else {
        if (text && n > ZB_STRING_MAXLEN) return 0;
        if (!text) {
            release<C>(s, ctx);
            return 1;
        }
        if (flags & SETSTR_BORROW) {
            consumed.release();  // the borrowed text stays the caller's
            release<C>(s, ctx);
            Str<C>::text(s) = const_cast<C *>(text);
            s.len = static_cast<uint32_t>(n) | ZB_STRING_BORROWED;
        } else if (block && !ctx && static_cast<const void *>(text) == block && text[n] == 0) {
            consumed.release();
            release<C>(s, ctx);
            Str<C>::text(s) = const_cast<C *>(text);
            s.len = static_cast<uint32_t>(n);
        } else {
            // Copy before releasing: the text may lie inside the old one.
            C *t = alloc_text<C>(n, ctx);
            if (!t) return fail_memory<C>(s, ctx);
            std::memcpy(t, text, n * sizeof(C));
            t[n] = 0;
            release<C>(s, ctx);
            Str<C>::text(s) = t;
            s.len = static_cast<uint32_t>(n);
        }
    }
    if (!post_edit<C>(s, flags, ctx)) return fail_memory<C>(s, ctx);
    return 1;
}

// Prepares a NUL-terminated text by the flags, then sets.
template <typename C>
int set_text(typename Str<C>::T *s, const C *text, uint32_t flags, ContextP ctx) {
    if (!s) return 0;
    void *block = (flags & SETSTR_CONSUME) ? const_cast<C *>(text) : nullptr;
    if (text && (flags & SETSTR_SKIP_LEADING_SPACE))
        while (*text && Str<C>::blank(*text)) ++text;
    if (text && (flags & SETSTR_UNQUOTE) && (*text == '\'' || *text == '"')) ++text;
    if (text && (flags & SETSTR_BLANK_IS_NULL)) {
        const C *p = text;
        while (*p && Str<C>::blank(*p)) ++p;
        if (!*p) text = nullptr;
    }
    return set_core<C>(*s, text, text ? Str<C>::len(text) : 0, flags, ctx, block);
}

template <typename C>
int set_bytes(typename Str<C>::T *s, const C *text, size_t n, uint32_t flags, ContextP ctx) {
    if (!s) return 0;
    flags &= bytes_flags;
    void *block = (flags & SETSTR_CONSUME) ? const_cast<C *>(text) : nullptr;
    if (text && (flags & SETSTR_BLANK_IS_NULL)) {
        size_t i = 0;
        while (i < n && Str<C>::blank(text[i])) ++i;
        if (i == n) text = nullptr;
    }
    if (!text && (flags & SETSTR_APPEND_LIST)) {
        ZBfree(block);
        return set_core<C>(*s, nullptr, 0, flags & ~SETSTR_CONSUME, ctx, nullptr);
    }
    if (block && !(flags & SETSTR_BORROW)) {
        // A plain copy of the bytes, then the given block goes.
        int ok = set_core<C>(*s, text, n, flags & ~SETSTR_CONSUME, ctx, nullptr);
        ZBfree(block);
        return ok;
    }
    return set_core<C>(*s, text, text ? n : 0, flags, ctx, nullptr);
}

}  // namespace

extern "C" {

ZBString *ZBtmpString(ZBString *s, const char *text) {
    if (!s) return s;
    size_t n = text ? std::strlen(text) : 0;
    if (n > ZB_STRING_MAXLEN) n = ZB_STRING_MAXLEN;
    s->s = const_cast<char *>(text);
    s->len = static_cast<uint32_t>(n) | ZB_STRING_BORROWED;
    return s;
}

StringVec *ZBtmpStringvec(StringVec *zv, char **texts) {
    if (!zv) return zv;
    zv->size = 1;
    zv->elements = texts;
    return zv;
}

int ZBsetString(ZBString *s, const char *text, uint32_t flags, ContextP ctx) {
    return set_text<char>(s, text, flags, ctx);
}

int ZBsetStringBytes(ZBString *s, const char *bytes, size_t n, uint32_t flags, ContextP ctx) {
    return set_bytes<char>(s, bytes, n, flags, ctx);
}

int ZBsetUnicodeString(ZBUnicodeString *u, const wchar_t *wtext, uint32_t flags, ContextP ctx) {
    return set_text<wchar_t>(u, wtext, flags, ctx);
}

int ZBsetUnicodeStringBytes(ZBUnicodeString *u, const wchar_t *wtext, size_t n, uint32_t flags,
                            ContextP ctx) {
    return set_bytes<wchar_t>(u, wtext, n, flags, ctx);
}

int ZBinsertString(ZBString *s, const char *text, size_t pos, ContextP ctx) {
    if (!s) return 0;
    if (!text || !*text) return 1;
    size_t old = ZB_STRLEN(*s);
    if (old == 0) return ZBsetString(s, text, 0, ctx);
    if (pos >= old) return ZBsetString(s, text, SETSTR_APPEND, ctx);
    size_t n = std::strlen(text);
    if (old + n > ZB_STRING_MAXLEN) return 0;
    char *t = alloc_text<char>(old + n, ctx);
    if (!t) return fail_memory<char>(*s, ctx);
    std::memcpy(t, s->s, pos);
    std::memcpy(t + pos, text, n);
    std::memcpy(t + pos + n, s->s + pos, old - pos);
    t[old + n] = 0;
    release<char>(*s, ctx);
    s->s = t;
    s->len = static_cast<uint32_t>(old + n);
    return 1;
}

}  // extern "C"
