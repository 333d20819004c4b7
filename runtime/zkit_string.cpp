// String primitives: NULL-tolerant tests, searches, counts, comparisons,
// copies and case changes, word-list searches and the lazy comparisons with
// which names and keywords are matched regardless of case and punctuation.
#include "zkit_core.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "runtime/zkit_string_internal.h"

using zkit::is_ws;

namespace {

// Plain char can be signed, and the ctype functions and tables accept just the unsigned char
// range, so bytes from 0x80 up must pass through here first.
inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }
inline int lower(char c) { return std::tolower(uc(c)); }

// The no-break space 0xA0 counts as white space in wide strings.
inline bool is_wws(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' ||
           c == 0xA0;
}

// Separator test of the word functions: a given set, else whitespace.
inline bool is_sep(char c, const char *seps) {
    // strchr also finds the terminator of the set, so without this test a NUL would pass as a
    // separator and the skipping loops would run past the end of the string.
    if (!c) return false;
    return seps ? std::strchr(seps, c) != nullptr : is_ws(c);
}

// For callers that have found a NULL or two equal pointers: NULL sorts before any string, and two
// NULLs are equal.
inline int null_order(const void *a, const void *b) {
    if (a == b) return 0;
    return a ? 1 : -1;
}

// Finds the first element of a word list that satisfies the match rule;
// returns its position and stores its index.
template <class Match>
const char *find_in_list(const char *list, const char *word, const char *seps, int *index,
                         Match match) {
    // Set before the first return, because strlidx hands the index back without looking at whether
    // a word was found.
    if (index) *index = -1;
    if (!strnonempty(list) || !strnonempty(word)) return nullptr;
    int i = 0;
    const char *p = list;
    // A run of separators counts as one, so empty entries take no index: in "a,,b" split at
    // commas, "b" has index 1.
    for (;;) {
        while (is_sep(*p, seps)) p++;
        if (!*p) return nullptr;
        const char *e = p;
        while (*e && !is_sep(*e, seps)) e++;
        if (match(p, static_cast<size_t>(e - p))) {
            if (index) *index = i;
            return p;
        }
        i++;
        p = e;
    }
}

// Lazy comparison over significant characters; n < 0: no limit.
template <class Ch, class Sig, class Fold>
int lazy_compare(const Ch *a, const Ch *b, long n, Sig sig, Fold fold) {
    // Takes care of two NULLs as well, so at most one pointer is NULL in the next two tests.
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    for (long matched = 0;; matched++) {
        // The limit counts matched significant characters, not bytes, so skipped punctuation does
        // not use it up. With n = 0 two non-NULL strings are equal.
        if (n >= 0 && matched >= n) return 0;
        while (*a && !sig(*a)) a++;
        while (*b && !sig(*b)) b++;
        // The end of a string folds to 0, so the one that runs out first sorts first: "e_name"
        // against "ENAME2" matches five letters, then compares 0 with '2' and gives -1.
        int ca = *a ? fold(*a) : 0;
        int cb = *b ? fold(*b) : 0;
        if (!*a || !*b || ca != cb) return ca < cb ? -1 : ca > cb ? 1 : 0;
        a++;
        b++;
    }
}

// Tries each significant character of s as a start and returns a pointer to it, so skipped
// characters before the match are left out. A pattern without significant characters matches at
// the first one in s.
template <class Ch, class Sig, class Fold>
const Ch *lazy_find(const Ch *s, const Ch *pat, Sig sig, Fold fold) {
    if (!s || !pat) return nullptr;
    while (*pat && !sig(*pat)) pat++;
    for (; *s; s++) {
        if (!sig(*s)) continue;
        const Ch *x = s, *y = pat;
        for (;;) {
            while (*y && !sig(*y)) y++;
            if (!*y) return s;
            while (*x && !sig(*x)) x++;
            // A later start would have even fewer significant characters left, so the whole search
            // can end here.
            if (!*x) return nullptr;  // the text ran out first
            if (fold(*x) != fold(*y)) break;
            x++;
            y++;
        }
    }
    return nullptr;
}

// The locale's classification and case tables, looked up once per call: the
// lazy comparisons run over every name lookup of the toolkit.
struct ByteClass {
    // glibc's classification table for the current locale. The _IS masks given to the constructor
    // are bits of its entries, so table and masks belong together.
    const unsigned short *cls = *__ctype_b_loc();
    unsigned short mask;
    explicit ByteClass(unsigned short m) : mask(m) {}
    bool operator()(char c) const { return (cls[uc(c)] & mask) != 0; }
};
struct ByteFold {
    const int32_t *low = *__ctype_tolower_loc();
    int operator()(char c) const { return low[uc(c)]; }
};
bool wsig_alnum(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0; }
bool wsig_alpha(wchar_t c) { return std::iswalpha(static_cast<wint_t>(c)) != 0; }
int fold_wide(wchar_t c) { return static_cast<int>(std::towlower(static_cast<wint_t>(c))); }

// Name particles that personal-name ordering passes over.
const char *const kParticles[] = {"von der", "von", "v. d.", "v.", "de la", "de",
                                  "van der", "van", "tom"};

// Returns a pointer into s behind blanks and a leading particle: "von der Berg" gives "Berg". The
// match is case-sensitive.
const char *skip_particles(const char *s) {
    while (is_ws(*s)) s++;
    // The list is walked once, so a longer particle must stand before its own beginning: with
    // "von" ahead of "von der", "der Berg" would be left over. After a match s stands on the blank
    // behind the particle, which keeps later entries from matching in the usual spelling.
    for (const char *part : kParticles) {
        size_t n = std::strlen(part);
        if (std::strncmp(s, part, n) != 0) continue;
        // Only a whole word is a particle: "Tomlinson" keeps its "Tom".
        if (std::isalpha(uc(part[n - 1])) && std::isalnum(uc(s[n]))) continue;
        s += n;
    }
    while (is_ws(*s)) s++;
    return s;
}

// Copies len bytes and adds the terminator, so t need not end at len. The caller owns the block
// and releases it with ZBfree; NULL means no memory.
char *dup_heap(const char *t, size_t len) {
    char *n = static_cast<char *>(ZBmalloc(len + 1));
    if (!n) return nullptr;
    std::memcpy(n, t, len);
    n[len] = 0;
    return n;
}

// tabs() and spaces() return pointers into the tails of these two constants, so no call allocates
// and the array lengths are the largest widths.
const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                     "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
const char kSpaces[] = "                                                            "
                       "                                                          ";
// Stops the build when an edit to the literals changes the largest widths.
static_assert(sizeof(kTabs) - 1 == 59 && sizeof(kSpaces) - 1 == 118, "tabs and spaces");

}  // namespace

extern "C" {

/* ---- predicates --------------------------------------------------------- */

int strnonempty(const char *s) {
    // NULL, "" and text of nothing but white space all count as empty.
    if (!s) return 0;
    for (; *s; s++)
        if (!is_ws(*s)) return 1;
    return 0;
}

int wcsnonempty(const wchar_t *s) {
    if (!s) return 0;
    for (; *s; s++)
        if (!is_wws(*s)) return 1;
    return 0;
}

// Returns s itself, not a copy, so that callers can treat blank text like a missing string.
char *strzap(const char *s) { return strnonempty(s) ? const_cast<char *>(s) : nullptr; }

int ZBstringIsWhitespace(const char *s, int len) {
    if (!s) return 1;
    // A negative length stands for a terminated string.
    if (len < 0) return !strnonempty(s);
    // With a length given, NUL bytes count as blank and the scan goes on behind them, so all len
    // bytes must be readable.
    for (int i = 0; i < len; i++)
        if (s[i] && !is_ws(s[i])) return 0;
    return 1;
}

int ZBstringHasCRLF(const char *s, int len) {
    if (!s) return 0;
    // With a negative length the scan stops before the terminator. With an explicit one, a NUL
    // inside the range also gives 1.
    size_t n = len < 0 ? std::strlen(s) : static_cast<size_t>(len);
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\r' || s[i] == '\n' || s[i] == 0) return 1;
    return 0;
}

// One capital from A to Z is enough: "aB" gives 1. The locale plays no part.
int ZBisUppercaseString(const char *s) {
    if (!s) return 0;
    for (; *s; s++)
        if (*s >= 'A' && *s <= 'Z') return 1;
    return 0;
}

/* ---- searching ---------------------------------------------------------- */

char *strnchr(const char *s, int c, size_t n) {
    if (!s) return nullptr;
    for (size_t i = 0; i < n; i++) {
        // Compared before the end test, so searching for 0 finds the terminator if it lies within
        // n bytes.
        if (s[i] == static_cast<char>(c)) return const_cast<char *>(s + i);
        if (!s[i]) break;
    }
    return nullptr;
}

char *strpbrkn(const char *s, const char *set, size_t n) {
    if (!s || !set) return nullptr;
    // The end test must come before strchr, which would take the NUL of s for a member of the set.
    for (size_t i = 0; i < n && s[i]; i++)
        if (std::strchr(set, s[i])) return const_cast<char *>(s + i);
    return nullptr;
}

size_t strnspn(const char *s, const char *set, size_t n) {
    if (!s || !set) return 0;
    size_t i = 0;
    while (i < n && s[i] && std::strchr(set, s[i])) i++;
    return i;
}

size_t strncspn(const char *s, const char *set, size_t n) {
    if (!s || !set) return 0;
    size_t i = 0;
    while (i < n && s[i] && !std::strchr(set, s[i])) i++;
    return i;
}

size_t strrevspn(const char *s, const char *set) {
    if (!s || !set) return 0;
    // Counts the trailing characters that are in the set: "ab,;" with ",;" gives 2.
    size_t len = std::strlen(s), k = 0;
    while (k < len && std::strchr(set, s[len - 1 - k])) k++;
    return k;
}

size_t strrcspn(const char *s, const char *set) {
    if (!s) return 0;
    size_t len = std::strlen(s);
    // Without a set nothing can stop the span, so it covers the whole string; strncspn gives 0 in
    // that case.
    if (!set) return len;
    size_t k = 0;
    while (k < len && !std::strchr(set, s[len - 1 - k])) k++;
    return k;
}

char *strmrchr(const char *s, const char *set) {
    if (!s || !set) return nullptr;
    // i is one more than the position tested, because an unsigned counter could not go below 0 to
    // end the loop.
    for (size_t i = std::strlen(s); i > 0; i--)
        if (std::strchr(set, s[i - 1])) return const_cast<char *>(s + i - 1);
    return nullptr;
}

char *strnstr(const char *buf, const char *pat, size_t n) {
    if (!buf || !pat) return nullptr;
    // strnlen keeps reads within n bytes, so buf needs no terminator there, and a match must fit
    // completely inside them. An empty pattern matches at buf.
    size_t pl = std::strlen(pat), bl = strnlen(buf, n);
    if (pl > bl) return nullptr;
    for (size_t i = 0; i + pl <= bl; i++)
        if (std::memcmp(buf + i, pat, pl) == 0) return const_cast<char *>(buf + i);
    return nullptr;
}

char *strncasestr(const char *buf, const char *pat, size_t n) {
    if (!buf || !pat) return nullptr;
    size_t pl = std::strlen(pat), bl = strnlen(buf, n);
    if (pl > bl) return nullptr;
    for (size_t i = 0; i + pl <= bl; i++)
        if (strncasecmp(buf + i, pat, pl) == 0) return const_cast<char *>(buf + i);
    return nullptr;
}

char *strrstr(const char *s, const char *pat) {
    if (!s || !pat) return nullptr;
    size_t pl = std::strlen(pat), sl = std::strlen(s);
    if (pl > sl) return nullptr;
    // Starts at the last place where the pattern fits: for "ab" in "abab" i begins at 3 and offset
    // 2 matches at once. An empty pattern gives the end of s.
    for (size_t i = sl - pl + 1; i > 0; i--)
        if (std::memcmp(s + i - 1, pat, pl) == 0) return const_cast<char *>(s + i - 1);
    return nullptr;
}

char *strcaserstr(const char *s, const char *pat) {
    if (!s || !pat) return nullptr;
    size_t pl = std::strlen(pat), sl = std::strlen(s);
    if (pl > sl) return nullptr;
    for (size_t i = sl - pl + 1; i > 0; i--)
        if (strncasecmp(s + i - 1, pat, pl) == 0) return const_cast<char *>(s + i - 1);
    return nullptr;
}

wchar_t *wcscasewcs(const wchar_t *s, const wchar_t *pat) {
    if (!s) return nullptr;
    // A NULL pattern matches at the start, unlike in the byte searches above, which return NULL
    // for it.
    if (!pat) return const_cast<wchar_t *>(s);
    size_t pl = std::wcslen(pat), sl = std::wcslen(s);
    if (pl > sl) return nullptr;
    for (size_t i = 0; i + pl <= sl; i++) {
        size_t k = 0;
        while (k < pl && fold_wide(s[i + k]) == fold_wide(pat[k])) k++;
        if (k == pl) return const_cast<wchar_t *>(s + i);
    }
    return nullptr;
}

// Passes leading blanks, one word and the blanks behind it. With no second word the result points
// to the terminator, not NULL.
char *strskipw(const char *s) {
    if (!s) return nullptr;
    while (is_ws(*s)) s++;
    while (*s && !is_ws(*s)) s++;
    while (is_ws(*s)) s++;
    return const_cast<char *>(s);
}

char *strword(const char *s, int n) {
    if (!s) return nullptr;
    // Word numbers start at 1; for 0 or less s comes back with its leading blanks.
    if (n <= 0) return const_cast<char *>(s);
    for (;;) {
        while (is_ws(*s)) s++;
        // With fewer than n words the result is the end of the string. For "a b c" and n = 2 it is
        // "b c".
        if (!*s || --n == 0) return const_cast<char *>(s);
        while (*s && !is_ws(*s)) s++;
    }
}

// Splits words as find_in_list does, so valid indexes run from 0 to this count minus 1.
int strcntw(const char *s, const char *seps) {
    if (!s) return 0;
    int n = 0;
    for (;;) {
        while (is_sep(*s, seps)) s++;
        if (!*s) return n;
        n++;
        while (*s && !is_sep(*s, seps)) s++;
    }
}

/* ---- word lists ----------------------------------------------------------- */

char *strlstr(const char *list, const char *word, const char *seps) {
    size_t wl = word ? std::strlen(word) : 0;
    // The result points into the list, where the word is followed by the rest of the list. The
    // length test keeps "C" from matching an entry "CA".
    return const_cast<char *>(find_in_list(list, word, seps, nullptr, [&](const char *e, size_t n) {
        return n == wl && std::memcmp(e, word, n) == 0;
    }));
}

char *strcaselstr(const char *list, const char *word, const char *seps) {
    size_t wl = word ? std::strlen(word) : 0;
    return const_cast<char *>(find_in_list(list, word, seps, nullptr, [&](const char *e, size_t n) {
        return n == wl && strncasecmp(e, word, n) == 0;
    }));
}

int strlidx(const char *list, const char *word, const char *seps) {
    // Needs no initial value: find_in_list stores -1 before anything else.
    int i;
    size_t wl = word ? std::strlen(word) : 0;
    find_in_list(list, word, seps, &i, [&](const char *e, size_t n) {
        return n == wl && std::memcmp(e, word, n) == 0;
    });
    return i;
}

char *strnlstr(const char *list, const char *word, int n, const char *seps, int *index) {
    size_t wl = word ? std::strlen(word) : 0;
    // Just the first m characters have to agree, m being capped at the length of the word:
    // "carbon" with n = 3 finds an entry "carboxyl". A negative n asks for the whole word as a
    // prefix, and n = 0 accepts the first entry.
    size_t m = (n < 0 || static_cast<size_t>(n) > wl) ? wl : static_cast<size_t>(n);
    return const_cast<char *>(find_in_list(list, word, seps, index, [&](const char *e, size_t len) {
        return len >= m && std::memcmp(e, word, m) == 0;
    }));
}

/* ---- counting --------------------------------------------------------------- */

int strccnt(const char *s, int c) {
    if (!s) return 0;
    int n = 0;
    for (; *s; s++)
        if (*s == static_cast<char>(c)) n++;
    return n;
}

int strnccnt(const char *s, int c, size_t n) {
    if (!s) return 0;
    int k = 0;
    for (size_t i = 0; i < n && s[i]; i++)
        if (s[i] == static_cast<char>(c)) k++;
    return k;
}

int strnlcnt(const char *s) { return s ? strnnlcnt(s, std::strlen(s)) : 0; }

int strnnlcnt(const char *buf, size_t n) {
    if (!buf) return 0;
    int k = 0;
    for (size_t i = 0; i < n; i++) {
        // CR LF is one line end, as is a lone CR or LF: "a\r\nb\n" gives 2. The look-ahead stays
        // inside the buffer, so a pair split over two buffers counts in both.
        if (buf[i] == '\r') {
            k++;
            if (i + 1 < n && buf[i + 1] == '\n') i++;
        } else if (buf[i] == '\n') {
            k++;
        }
    }
    return k;
}

// Gives the length without trailing characters of the set, or without trailing white space if set
// is NULL; the string itself is not changed.
size_t strtraillen(const char *s, const char *set) {
    if (!s) return 0;
    size_t len = std::strlen(s);
    while (len > 0 && (set ? std::strchr(set, s[len - 1]) != nullptr : is_ws(s[len - 1]))) len--;
    return len;
}

/* ---- comparing ----------------------------------------------------------------- */

int xstrcmp(const char *a, const char *b) {
    // Past this guard both pointers are non-NULL, as strcmp requires.
    if (!a || !b || a == b) return null_order(a, b);
    return std::strcmp(a, b);
}

int xstrncmp(const char *a, const char *b, size_t n) {
    if (!a || !b || a == b) return null_order(a, b);
    return std::strncmp(a, b, n);
}

int xstrcasecmp(const char *a, const char *b) {
    if (!a || !b || a == b) return null_order(a, b);
    return strcasecmp(a, b);
}

int xwcscmp(const wchar_t *a, const wchar_t *b) {
    if (!a || !b || a == b) return null_order(a, b);
    return std::wcscmp(a, b);
}

int strrcmp(const char *s, const char *suffix) {
    if (!s || !suffix || s == suffix) return null_order(s, suffix);
    size_t sl = std::strlen(s), xl = std::strlen(suffix);
    // A string shorter than the suffix cannot end with it; the -1 says "no match" here rather than
    // giving an order.
    if (xl > sl) return -1;
    return std::strcmp(s + sl - xl, suffix);
}

int strrcasecmp(const char *s, const char *suffix) {
    if (!s || !suffix || s == suffix) return null_order(s, suffix);
    size_t sl = std::strlen(s), xl = std::strlen(suffix);
    if (xl > sl) return -1;
    return strcasecmp(s + sl - xl, suffix);
}

// Case and all but letters and digits are ignored: "E_Name-1" equals "ename1", and a string of
// punctuation equals "".
int strlazycmp(const char *a, const char *b) {
    return lazy_compare(a, b, -1, ByteClass(_ISalnum), ByteFold());
}

int wcslazycmp(const wchar_t *a, const wchar_t *b) {
    return lazy_compare(a, b, -1, wsig_alnum, fold_wide);
}

int strlazyncmp(const char *a, const char *b, int n) {
    return lazy_compare(a, b, n < 0 ? -1 : n, ByteClass(_ISalnum), ByteFold());
}

// Digits are passed over too, so "ring1" and "ring2" are equal.
int strverylazycmp(const char *a, const char *b) {
    return lazy_compare(a, b, -1, ByteClass(_ISalpha), ByteFold());
}

int wcsverylazycmp(const wchar_t *a, const wchar_t *b) {
    return lazy_compare(a, b, -1, wsig_alpha, fold_wide);
}

char *strlazystr(const char *s, const char *pat, int alnum) {
    return const_cast<char *>(lazy_find(s, pat, ByteClass(alnum ? _ISalnum : _ISalpha), ByteFold()));
}

wchar_t *wcslazywcs(const wchar_t *s, const wchar_t *pat, int alnum) {
    return const_cast<wchar_t *>(alnum ? lazy_find(s, pat, wsig_alnum, fold_wide)
                                       : lazy_find(s, pat, wsig_alpha, fold_wide));
}

int strdictcmp(const char *a, const char *b) {
    if (!a || !b || a == b) return null_order(a, b);
    // Remembers the first difference in leading zeros or case, which decides only if the strings
    // are otherwise equal.
    int tie = 0;
    for (;;) {
        if (std::isdigit(uc(*a)) && std::isdigit(uc(*b))) {
            // Numbers compare by value; leading zeros only break ties.
            int za = 0, zb = 0;
            while (a[0] == '0' && std::isdigit(uc(a[1]))) a++, za++;
            while (b[0] == '0' && std::isdigit(uc(b[1]))) b++, zb++;
            // More leading zeros sort later: "a01" comes after "a1". The loops above leave the
            // last digit, so "0" still counts as a number.
            if (!tie && za != zb) tie = za > zb ? 1 : -1;
            size_t la = 0, lb = 0;
            while (std::isdigit(uc(a[la]))) la++;
            while (std::isdigit(uc(b[lb]))) lb++;
            // Without leading zeros the longer run of digits is the larger number, so "a9" sorts
            // before "a10". No run is converted to an integer, so its length cannot cause
            // overflow.
            if (la != lb) return la < lb ? -1 : 1;
            for (size_t i = 0; i < la; i++)
                if (a[i] != b[i]) return uc(a[i]) - uc(b[i]);
            a += la;
            b += lb;
            continue;
        }
        if (!*a || !*b) return *a != *b ? uc(*a) - uc(*b) : tie;
        int la = lower(*a), lb = lower(*b);
        if (la != lb) return la - lb;
        // Of two spellings that differ only in case, the one with the capital at the first
        // difference sorts first.
        if (*a != *b && !tie) tie = std::isupper(uc(*a)) ? -1 : 1;
        a++;
        b++;
    }
}

int strnamecmp(const char *a, const char *b) {
    if (!a || !b || a == b) return null_order(a, b);
    // strcoll follows the collation of the current locale. Since particles are dropped, 0 does not
    // mean identical text: "von Berg" and "Berg" are equal.
    return std::strcoll(skip_particles(a), skip_particles(b));
}

/* ---- copying and assembling ------------------------------------------------------- */

size_t xstrlen(const char *s) { return s ? std::strlen(s) : 0; }

char *xstrcpy(char *dst, const char *src) {
    if (!dst) return nullptr;
    // A NULL source gives an empty string. There is no bound on the copy, so dst must have room
    // for all of src.
    if (!src) {
        *dst = 0;
        return dst;
    }
    return std::strcpy(dst, src);
}

char *xstrcat(char *dst, const char *src) {
    if (dst && src) std::strcat(dst, src);
    return dst;
}

char *strnzcpy(char *dst, const char *src, size_t size) {
    if (!dst || size == 0) return dst;
    // size is the whole buffer including the terminator: "abcdef" into size 4 gives "abc". Unlike
    // strncpy it always terminates and does not pad.
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memmove(dst, src, n);
    dst[n] = 0;
    return dst;
}

char *strnzcat(char *dst, const char *src, size_t size) {
    if (!dst || size == 0) return dst;
    // size is the full size of dst, not the room left as in strncat.
    size_t len = strnlen(dst, size);
    // No terminator lies within the buffer, so there is no room to append; the text is cut to make
    // it a valid string.
    if (len >= size) {
        dst[size - 1] = 0;
        return dst;
    }
    if (!src) return dst;
    // One byte is kept for the terminator: with "abcde" in a buffer of 8, two more characters fit.
    size_t n = strnlen(src, size - 1 - len);
    std::memmove(dst + len, src, n);
    dst[len + n] = 0;
    return dst;
}

char *strstpcpy(char *dst, size_t size, const char *src, int stop) {
    if (!src) {
        if (dst && size) *dst = 0;
        return nullptr;
    }
    size_t i = 0;
    // With a NULL dst this only looks for the stop character and ignores size. Otherwise it also
    // ends when the buffer is full, so the returned place in src can be neither the stop character
    // nor the end. "key=val" with '=' copies "key" and returns "=val".
    while (src[i] && src[i] != static_cast<char>(stop) && (dst == nullptr || i + 1 < size)) {
        if (dst) dst[i] = src[i];
        i++;
    }
    if (dst && size) dst[i < size ? i : size - 1] = 0;
    return const_cast<char *>(src + i);
}

// The buffer needs one spare byte behind the current terminator, which moves up by one.
char *strccat(char *s, int c) {
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    s[n] = static_cast<char>(c);
    s[n + 1] = 0;
    return s;
}

char *strconcatn(char *s, const char *src, int n) {
    if (!src || !*src || n == 0) return s;
    size_t add = n < 0 ? std::strlen(src) : strnlen(src, static_cast<size_t>(n));
    size_t old = s ? std::strlen(s) : 0;
    // s must be NULL or a block that ZBrealloc accepts, and the result takes its place. src must
    // not lie inside s, since the block can move before the copy.
    char *r = static_cast<char *>(ZBrealloc(s, old + add + 1));
    if (!r) return nullptr;
    std::memcpy(r + old, src, add);
    r[old + add] = 0;
    return r;
}

char *strsepadd(char *s, int sep, const char *add, int reuse) {
    size_t old = s ? std::strlen(s) : 0;
    size_t al = add ? std::strlen(add) : 0;
    // No separator goes in front of the first item, but one is written even if add is NULL or
    // empty: "a" with ',' becomes "a,".
    bool put = sep && old > 0;
    size_t total = old + put + al + 1;
    // With reuse set, s is resized and the result replaces it; otherwise a new block is made and s
    // stays with the caller.
    char *r = (reuse && s) ? static_cast<char *>(ZBrealloc(s, total))
                           : static_cast<char *>(ZBmalloc(total));
    if (!r) return nullptr;
    if (!(reuse && s) && old) std::memcpy(r, s, old);
    if (put) r[old++] = static_cast<char>(sep);
    if (al) std::memcpy(r + old, add, al);
    r[old + al] = 0;
    return r;
}

char *strrpl(char **slot, const char *text) {
    if (!slot) return nullptr;
    if (!text) {
        ZBfree(*slot);
        *slot = nullptr;
        return nullptr;
    }
    size_t tl = std::strlen(text);
    if (*slot) {
        // Also covers a caller passing the slot's own string, which must not be freed here.
        if (*slot == text || std::strcmp(*slot, text) == 0) return *slot;
        size_t cl = std::strlen(*slot);
        // Overwrites in place if the new text is no longer than the old and less than 80
        // characters shorter: 100 to 30 reuses the block, 100 to 20 takes a new one. memmove is
        // needed because text may be a tail of the old string.
        if (tl <= cl && cl - tl < 80) {
            std::memmove(*slot, text, tl + 1);
            return *slot;
        }
    }
    // Copied before the old block is freed, since text may point into it, and so that the slot
    // keeps its old value if memory runs out.
    char *n = dup_heap(text, tl);
    if (!n) return nullptr;
    ZBfree(*slot);
    *slot = n;
    return n;
}

char *stremptyrpl(char **slot, const char *text) {
    if (!slot) return nullptr;
    // Blank text clears the slot, so it holds either NULL or text with something visible; other
    // text is stored untrimmed.
    if (!strnonempty(text)) {
        ZBfree(*slot);
        *slot = nullptr;
        return nullptr;
    }
    return strrpl(slot, text);
}

const char *tabs(int n) {
    const int max = sizeof(kTabs) - 1;
    if (n < 0) n = 0;
    // Points n characters before the end of the constant: n = 3 starts at offset 56 of 59. Larger
    // widths are cut to 59, and the result must be neither written to nor freed.
    return kTabs + max - (n > max ? max : n);
}

const char *spaces(int n) {
    const int max = sizeof(kSpaces) - 1;
    if (n < 0) n = 0;
    return kSpaces + max - (n > max ? max : n);
}

// Exchanges the contents of two blocks of n bytes, one byte at a time, without a buffer; the
// blocks must not partly overlap.
void bswap(void *a, void *b, size_t n) {
    if (!a || !b || a == b) return;
    unsigned char *x = static_cast<unsigned char *>(a), *y = static_cast<unsigned char *>(b);
    for (size_t i = 0; i < n; i++) {
        unsigned char t = x[i];
        x[i] = y[i];
        y[i] = t;
    }
}

/* ---- case -------------------------------------------------------------------------- */

char *strlower(char *s) {
    // Changes the string in place, one byte at a time, by the rules of the current locale.
    if (!s) return nullptr;
    for (char *p = s; *p; p++)
        if (std::isupper(uc(*p))) *p = static_cast<char>(std::tolower(uc(*p)));
    return s;
}

char *strupper(char *s) {
    if (!s) return nullptr;
    for (char *p = s; *p; p++)
        if (std::islower(uc(*p))) *p = static_cast<char>(std::toupper(uc(*p)));
    return s;
}

char *strtitle(char *s) {
    // The empty string must return here, because s + 1 would lie behind its terminator.
    if (!s || !*s) return s;
    // Only the first character of the whole string becomes a capital: "hELLO wORLD" turns into
    // "Hello world".
    strlower(s + 1);
    if (std::islower(uc(*s))) *s = static_cast<char>(std::toupper(uc(*s)));
    return s;
}

char *ZBremoveNonAlphanumeric(char *s) {
    if (!s) return nullptr;
    // w never gets ahead of p, so compacting in place overwrites no byte that is still to be read:
    // "C-13 x" becomes "C13x".
    char *w = s;
    for (char *p = s; *p; p++)
        if (std::isalnum(uc(*p))) *w++ = *p;
    *w = 0;
    return s;
}

}  // extern "C"
