// Loose comparison of chemical names: the toolkit's phonetic key and a
// Soundex code; SQL LIKE matching, a byte-pattern search, two string hashes
// and the names of signals.
#include "zkit_core.h"

#include <csignal>
#include <cctype>
#include <cstring>

namespace {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }
inline bool is_letter(char c) { return c && std::isalpha(uc(c)); }
inline char lower(char c) { return static_cast<char>(std::tolower(uc(c))); }
inline bool is_vowel(char c) { return c && std::strchr("aeiouy", lower(c)) != nullptr; }

// Noise words of chemical names: stereo and locant prefixes, Greek letters,
// registry and catalogue noise.
const char *const kNoise[] = {
    "cis",     "trans",   "ortho",     "para",     "meta",      "syn",     "anti",
    "dl",      "rs",      "ci",        "chemid",   "nci",       "nsc",     "nistc",
    "aids",    "van",     "brn",       "alpha",    "beta",      "gamma",   "delta",
    "epsilon", "zeta",    "eta",       "theta",    "iota",      "kappa",   "lambda",
    "mu",      "nu",      "xi",        "omicron",  "pi",        "rho",     "sigma",
    "tau",     "upsilon", "phi",       "chi",      "psi",       "omega",   "inner",
    "salt",    "beilstein", "handbook", "reference", "einecs",  "epa",     "pesticide",
    "chemical", "code",   "dutch",     "italian",  "german",    "polish",  "french",
    "no",      "iso",     "rcra",      "waste",    "number"};
static_assert(sizeof kNoise / sizeof kNoise[0] == 61, "61 noise words");

// Length of the noise word starting at p (whole word, case-blind), or 0.
size_t noise_at(const char *p) {
    for (const char *w : kNoise) {
        size_t n = std::strlen(w);
        if (strncasecmp(p, w, n) == 0 && !is_letter(p[n])) return n;
    }
    return 0;
}

// Key writer bounded to size - 1 characters.
struct Key {
    char *buf;
    size_t cap, len;
    void add(char c) {
        if (len < cap) buf[len++] = lower(c);
    }
};

// One token of a LIKE pattern at p.
enum TokKind { LIT, ANY1, ANYSEQ };
struct Tok {
    TokKind kind;
    char c;
    int width;
};

inline Tok token_at(const char *p, int esc) {
    if (esc && *p == static_cast<char>(esc) && p[1]) return {LIT, p[1], 2};
    if (*p == '%') return {ANYSEQ, 0, 1};
    if (*p == '_') return {ANY1, 0, 1};
    return {LIT, *p, 1};
}

inline bool same(char a, char b, bool nocase) {
    return a == b || (nocase && std::toupper(uc(a)) == std::toupper(uc(b)));
}

// Standard wildcard matching of [t, tend) against [p, pend): "%" any
// sequence, "_" any one character.  Greedy with one back-track point (the
// last "%"), so the work is bounded by text length times pattern length.
// open_end: the pattern behaves as if it ended in "%".
bool like_match(const char *t, const char *tend, const char *p, const char *pend, int esc,
                bool nocase, bool open_end) {
    const char *star_p = nullptr, *star_t = nullptr;
    while (t < tend) {
        if (p < pend) {
            Tok k = token_at(p, esc);
            if (k.kind == ANYSEQ) {
                p += k.width;
                star_p = p;
                star_t = t;
                continue;
            }
            if (k.kind == ANY1 || same(k.c, *t, nocase)) {
                p += k.width;
                t++;
                continue;
            }
        } else if (open_end) {
            return true;
        }
        if (!star_p) return false;
        p = star_p;
        t = ++star_t;
    }
    while (p < pend) {
        Tok k = token_at(p, esc);
        if (k.kind != ANYSEQ) return false;
        p += k.width;
    }
    return true;
}

// The caller's buffer, else one of size bytes from the heap (one empty
// byte for size 0); NULL without memory.
char *key_buffer(char *buf, size_t size) {
    if (buf) return buf;
    buf = static_cast<char *>(ZBmalloc(size ? size : 1));
    if (buf && !size) *buf = 0;
    return buf;
}

}  // namespace

extern "C" {

const char *ZBnextPhonemPosition(const char *pos, const char *start, int skipsingle, int) {
    if (!pos) return nullptr;
    if (!start) start = pos;
    const char *p = pos;
    for (;;) {
        while (*p && !is_letter(*p)) p++;
        if (!*p) return p;
        // A one-letter word such as "o-", "N," or "p-".
        if (skipsingle && p[1] && !is_letter(p[1]) && (p == start || !is_letter(p[-1]))) {
            p++;
            continue;
        }
        if (size_t n = noise_at(p)) {
            p += n;
            continue;
        }
        return p;
    }
}

char *ZBphoneticChemistryKey(const char *name, size_t size, char *buf) {
    if (!name) return nullptr;
    if (!(buf = key_buffer(buf, size))) return nullptr;
    if (!size) return buf;
    Key key{buf, size - 1, 0};
    const char *first = ZBnextPhonemPosition(name, name, 1, 0);
    if (*first) {
        key.add(*first);
        // Pass 1: consonants, doubled letters once.
        bool compare = false;
        for (const char *p = ZBnextPhonemPosition(first + 1, name, 1, 0); *p;
             p = ZBnextPhonemPosition(p + 1, name, 1, 0)) {
            if (!is_vowel(*p) && !(compare && lower(p[-1]) == lower(*p))) key.add(*p);
            compare = true;
        }
        // Pass 2: vowels.
        for (const char *p = ZBnextPhonemPosition(name, name, 1, 0); *p;
             p = ZBnextPhonemPosition(p + 1, name, 1, 0)) {
            if (p == first) continue;
            if (is_vowel(*p) && !(p > name && lower(p[-1]) == lower(*p))) key.add(*p);
        }
        // Pass 3: letters that stand alone, such as the locants "o" and "m".
        for (const char *p = ZBnextPhonemPosition(name, name, 0, 0); *p;
             p = ZBnextPhonemPosition(p + 1, name, 0, 0)) {
            if (p == first) continue;
            bool alone = (p == name || !is_letter(p[-1])) && !is_letter(p[1]);
            if (alone && !(p > name && lower(p[-1]) == lower(*p))) key.add(*p);
        }
    }
    buf[key.len] = 0;
    return buf;
}

char *soundex(char *buf, size_t size, const char *text, int codevowel, int keepfirst) {
    if (!(buf = key_buffer(buf, size))) return nullptr;
    if (!size) return buf;
    size_t n = size - 1, len = 0;
    char last = 0, firstletter = 0;
    if (strnonempty(text)) {
        for (const char *p = text; *p; p++) {
            if (!is_letter(*p)) continue;
            char u = static_cast<char>(std::toupper(uc(*p)));
            char code = 0;
            if (u < 'A' || u > 'Z')
                code = '?';
            else if (std::strchr("BFPV", u))
                code = '1';
            else if (std::strchr("CGJKQSXZ", u))
                code = '2';
            else if (u == 'D' || u == 'T')
                code = '3';
            else if (u == 'L')
                code = '4';
            else if (u == 'M' || u == 'N')
                code = '5';
            else if (u == 'R')
                code = '6';
            else if (!firstletter && codevowel && std::strchr("AEIOUY", u))
                code = '0';
            if (!firstletter) firstletter = u;
            if (code && code != last) {
                if (len < n) buf[len++] = code;
                last = code;
            }
        }
    }
    while (len < n) buf[len++] = '0';
    buf[len] = 0;
    if (keepfirst && firstletter && n > 0) buf[0] = firstletter;
    return buf;
}

int strlike(const char *text, const char *pattern, int esc, int nocase) {
    if (!text || !pattern) return 0;
    // The pattern's core ends before its trailing run of unescaped "%".
    const char *p = pattern, *core_end = pattern;
    int trailing = 0;
    while (*p) {
        Tok k = token_at(p, esc);
        p += k.width;
        if (k.kind == ANYSEQ) {
            trailing++;
        } else {
            core_end = p;
            trailing = 0;
        }
    }
    const char *pend = p;
    size_t tl = std::strlen(text);
    // An empty text matches only an empty pattern or a single "%"; a longer
    // trailing run of "%" must take at least one character.
    if (tl == 0) return core_end == pattern && trailing <= 1;
    if (trailing <= 1) return like_match(text, text + tl, pattern, pend, esc, nocase != 0, false);
    return like_match(text, text + tl - 1, pattern, core_end, esc, nocase != 0, true);
}

const void *ZBfindBytePattern(const void *data, size_t datalen, const void *pat, size_t patlen) {
    if (!data || !pat || datalen == 0 || patlen == 0 || patlen > datalen) return nullptr;
    return memmem(data, datalen, pat, patlen);
}

uint32_t strhash(const char *s, int foldcase, int maxlen) {
    if (!s || !*s || maxlen == 0) return 0;
    uint32_t h = 0;
    // The locale's case table, looked up once per call.
    const int32_t *upper = foldcase ? *__ctype_toupper_loc() : nullptr;
    for (int k = 0; s[k] && (maxlen < 0 || k < maxlen); k++) {
        uint32_t c = uc(s[k]);
        if (upper) c = static_cast<uint32_t>(upper[c]);
        if (k < 4)
            h |= c << (8 * k);
        else
            h ^= c << (k % 16);
    }
    return h;
}

uint32_t hashpjw(const char *s, int foldcase, int maxlen) {
    if (!s || maxlen == 0) return 0;
    uint32_t h = 0;
    for (int k = 0; s[k] && (maxlen < 0 || k < maxlen); k++) {
        int c = static_cast<signed char>(s[k]);
        if (foldcase && c >= 0 && std::isupper(c)) c = std::tolower(c);
        h = (h << 4) + static_cast<uint32_t>(c);
        if (uint32_t g = h & 0xF0000000u) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

const char *signame(int sig) {
    switch (sig) {
    case SIGHUP: return "sighup";
    case SIGINT: return "sigint";
    case SIGQUIT: return "sigquit";
    case SIGILL: return "sigill";
    case SIGTRAP: return "sigtrap";
    case SIGIOT: return "sigiot";
    case SIGBUS: return "sigbus";
    case SIGFPE: return "sigfpe";
    case SIGKILL: return "sigkill";
    case SIGUSR1: return "sigusr1";
    case SIGSEGV: return "sigsegv";
    case SIGUSR2: return "sigusr2";
    case SIGPIPE: return "sigpipe";
    case SIGALRM: return "sigalrm";
    case SIGTERM: return "sigterm";
    case SIGCHLD: return "sigchld";
    case SIGCONT: return "sigcont";
    case SIGSTOP: return "sigstop";
    case SIGTTIN: return "sigttin";
    case SIGTTOU: return "sigttou";
    case SIGURG: return "sigurg";
    case SIGXCPU: return "sigxcpu";
    case SIGXFSZ: return "sigxfsz";
    case SIGVTALRM: return "sigvtalrm";
    case SIGPROF: return "sigprof";
    case SIGWINCH: return "sigwinch";
    case SIGPOLL: return "sigpoll";
    case SIGPWR: return "sigpwr";
    default: return "unrecognized";
    }
}

}  // extern "C"
