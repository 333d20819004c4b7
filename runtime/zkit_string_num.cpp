// Number parsing and formatting: tests that tell a number from a keyword,
// field parsers for fixed-column formats, truth values, hexadecimal digits,
// integer pairs and index ranges, CAS registry numbers and two formatters.
#include "zkit_core.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_string_internal.h"

using zkit::is_ws;

namespace {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char *skip_ws(const char *p) {
    while (is_ws(*p)) p++;
    return p;
}

// One integer item: optional "-" (when allowed) and digits; the end or NULL.
const char *scan_integer(const char *p, bool minus) {
    if (minus && *p == '-') p++;
    if (!is_digit(*p)) return nullptr;
    while (is_digit(*p)) p++;
    return p;
}

// One number of the isfloat form; the end or NULL.
const char *scan_float(const char *p, int flags) {
    auto is_point = [flags](char c) { return c == '.' || ((flags & ZB_ISFLOAT_COMMA) && c == ','); };
    if (*p == '-') p++;
    if (!is_digit(*p) && !is_point(*p)) return nullptr;
    while (is_digit(*p)) p++;
    if (is_point(*p)) {
        p++;
        while (is_digit(*p)) p++;
    }
    if ((flags & ZB_ISFLOAT_EXPONENT) && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (!is_digit(*q)) return nullptr;
        while (is_digit(*q)) q++;
        p = q;
    }
    return p;
}

template <class Scan>
int is_list(const char *s, Scan scan) {
    if (!strnonempty(s)) return -1;
    const char *p = s;
    for (;;) {
        p = skip_ws(p);
        if (!*p) return 1;
        p = scan(p);
        if (!p || (*p && !is_ws(*p))) return 0;
    }
}

// The field of the field parsers: skip bytes, then at most length bytes.
// Returns false when the text ends within the skip.
bool field_of(const char *s, int skip, int length, const char *&f, size_t &flen) {
    size_t sk = skip > 0 ? static_cast<size_t>(skip) : 0;
    if (strnlen(s, sk) < sk) return false;
    f = s + sk;
    flen = length < 0 ? std::strlen(f) : strnlen(f, static_cast<size_t>(length));
    return true;
}

bool field_blank(const char *f, size_t flen) {
    for (size_t i = 0; i < flen; i++)
        if (!is_ws(f[i])) return false;
    return true;
}

// Characters the integer field parsers pass over.
inline bool is_field_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r';
}

// Reads a non-negative decimal number, clamped to INT_MAX.
int read_count(const char *&p) {
    long long v = 0;
    while (is_digit(*p)) {
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
        p++;
    }
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// A decimal integer with optional sign for the pair decoder.
bool read_int(const char *&p, int &out) {
    const char *q = p;
    bool neg = false;
    if (*q == '-' || *q == '+') neg = *q++ == '-';
    if (!is_digit(*q)) return false;
    long long v = 0;
    while (is_digit(*q)) {
        v = v * 10 + (*q++ - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (!neg && v > INT_MAX) return false;
    out = static_cast<int>(neg ? -v : v);
    p = q;
    return true;
}

// An integer in a fixed field of s: a field that is blank or beyond the
// text gives 0 (the answer 1); else read(field, length, value) tells
// whether the field holds one, which *out then gets.
template <class Read>
int parse_int_field(const char *s, int skip, int length, int *out, Read read) {
    if (!s) return 0;
    const char *f;
    size_t flen;
    if (!field_of(s, skip, length, f, flen) || field_blank(f, flen)) {
        if (out) *out = 0;
        return 1;
    }
    int value = 0;
    if (!read(f, flen, value)) return 0;
    if (out) *out = value;
    return 1;
}
}  // namespace

extern "C" {

/* ---- tests ------------------------------------------------------------- */

int isinteger(const char *s, int minus) {
    if (!s) return 0;
    const char *p = scan_integer(skip_ws(s), minus != 0);
    return p && !*skip_ws(p);
}

int isintegerlist(const char *s, int minus) {
    return is_list(s, [minus](const char *p) { return scan_integer(p, minus != 0); });
}

int isfloat(const char *s, int flags) {
    if (!s) return 0;
    const char *p = scan_float(skip_ws(s), flags);
    return p && !*skip_ws(p);
}

int isfloatlist(const char *s, int flags) {
    return is_list(s, [flags](const char *p) { return scan_float(p, flags); });
}

int ZBstringIsHex(const char *s, int len, int whitespace, int oddok) {
    if (!s) return 0;
    size_t n = len < 0 ? std::strlen(s) : strnlen(s, static_cast<size_t>(len));
    size_t digits = 0;
    for (size_t i = 0; i < n; i++) {
        if (std::isxdigit(uc(s[i])))
            digits++;
        else if (!(whitespace && is_ws(s[i])))
            return 0;
    }
    // A NUL within the given length is no digit.  With whitespace allowed the
    // count and parity rules apply to the digits alone.
    if (len >= 0 && n < static_cast<size_t>(len)) return 0;
    return digits > 0 && (oddok || digits % 2 == 0);
}

int ZBisCasRN(const char *s) {
    if (!s) return 0;
    const char *p = s;
    if (strncasecmp(p, "CAS", 3) == 0) p += 3;
    if (strncasecmp(p, "RN", 2) == 0) p += 2;
    if (*p == ':') p++;
    const char *end = p + std::strlen(p);
    if (end > p && end[-1] == ']') end--;
    // The checksum is kept modulo 10 (as are the weights), so that no length
    // of digits overflows it.
    size_t digits = 0, hyphens = 0;
    int check = 0, sum = 0, weight = 1;
    for (const char *c = end; c > p && c[-1] != '['; c--) {
        char ch = c[-1];
        if (is_digit(ch)) {
            if (digits++ == 0) {
                check = ch - '0';
            } else {
                sum = (sum + weight * (ch - '0')) % 10;
                weight = weight % 10 + 1;
            }
        } else if (ch == '-') {
            hyphens++;
        } else if (!std::isspace(uc(ch))) {
            return 0;
        }
    }
    return digits >= 5 && hyphens >= 2 && sum % 10 == check;
}

/* ---- parsers ------------------------------------------------------------- */

int ZBparseDouble(const char *s, int skip, int length, double *out) {
    double dummy;
    if (!out) out = &dummy;
    *out = 0.0;
    if (!s) return 0;
    const char *f;
    size_t flen;
    if (!field_of(s, skip, length, f, flen) || field_blank(f, flen)) return 1;
    char small[128];
    char *buf = flen < sizeof small ? small : static_cast<char *>(ZBmalloc(flen + 1));
    if (!buf) return 0;
    std::memcpy(buf, f, flen);
    buf[flen] = 0;
    char *e;
    // (with a decimal point whatever locale the host has set)
    double v = zkit::c_strtod(buf, &e);
    int ok = e != buf;
    if (buf != small) ZBfree(buf);
    if (ok) *out = v;
    return ok;
}

int ZBparseSignedInt(const char *s, int skip, int length, int *out) {
    return parse_int_field(s, skip, length, out, [](const char *f, size_t flen, int &value) {
        bool neg = false, digits = false;
        long long v = 0;
        for (size_t i = 0; i < flen; i++) {
            char c = f[i];
            if (is_field_blank(c)) continue;
            if (c == '-' && !digits && !neg) {
                neg = true;
            } else if (is_digit(c)) {
                digits = true;
                v = v * 10 + (c - '0');
                // Overflow fails rather than wrapping.
                if (v > (neg ? static_cast<long long>(INT_MAX) + 1 : INT_MAX)) return false;
            } else {
                return false;
            }
        }
        value = static_cast<int>(neg ? -v : v);
        return digits;
    });
}

int ZBparseUnsignedInt(const char *s, int skip, int length, int *out) {
    return parse_int_field(s, skip, length, out, [](const char *f, size_t flen, int &value) {
        bool digits = false, ended = false;
        long long v = 0;
        for (size_t i = 0; i < flen; i++) {
            char c = f[i];
            if (is_field_blank(c)) {
                ended = digits;
            } else if (is_digit(c) && !ended) {
                digits = true;
                v = v * 10 + (c - '0');
                if (v > INT_MAX) return false;  // overflow fails rather than wrapping
            } else {
                return false;
            }
        }
        value = static_cast<int>(v);
        return digits;
    });
}

int wcsatol(const wchar_t *s) {
    if (!s) return 0;
    while (*s == L' ' || *s == L'\t' || *s == L'\n' || *s == L'\r' || *s == L'\v' || *s == L'\f' ||
           *s == 0xA0)
        s++;
    bool neg = *s == L'-';
    if (neg) s++;
    long long v = 0;
    for (; *s >= L'0' && *s <= L'9'; s++)
        if (v <= INT_MAX) v = v * 10 + (*s - L'0');
    if (neg) return v > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

int atob(const char *s) {
    if (!strnonempty(s)) return 0;
    const char *p = skip_ws(s);
    if ((*p == '+' || *p == '-') && is_digit(p[1])) return std::strtoll(p, nullptr, 10) != 0;
    if (std::strchr("tTyY+", *p)) return 1;
    if (std::strchr("fFnN-", *p)) return 0;
    if (*p == 'o' || *p == 'O') return p[1] == 'n' || p[1] == 'N';
    return std::strtoll(p, nullptr, 10) != 0;
}

int atox2(const char *s) {
    if (!s || !std::isxdigit(uc(s[0])) || !std::isxdigit(uc(s[1]))) return -1;
    return ZBdecodeHexValue(s[0]) * 16 + ZBdecodeHexValue(s[1]);
}

int ZBdecodeHexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return c - 'a' + 10;
}

int ZBdecodeIntegerPair(const char *s, int *first, int *second) {
    int a = 0, b = 0;
    bool ok = false;
    if (s) {
        const char *p = skip_ws(s);
        bool have_first = true;
        if (std::strncmp(p, "any", 3) == 0) {
            a = -1;
            p += 3;
        } else {
            have_first = read_int(p, a);
        }
        if (have_first) {
            p = skip_ws(p);
            if (std::strncmp(p, "any", 3) == 0) {
                b = -1;
                ok = !*skip_ws(p + 3);
            } else {
                ok = read_int(p, b);
            }
        }
    }
    if (!ok) a = b = 0;
    if (first) *first = a;
    if (second) *second = b;
    return ok;
}

int strdecoderange(const char *s, int maxcount, int *low, int *high) {
    if (!s || maxcount <= 0 || !low || !high) return 0;
    int n = 0;
    const char *p = s;
    while (n < maxcount) {
        while (is_ws(*p) || *p == ',') p++;
        int lo, hi;
        if (is_digit(*p)) {
            lo = read_count(p);
            hi = lo;
            if (*p == '-') {
                p++;
                hi = is_digit(*p) ? read_count(p) : INT_MAX;
            }
            if (hi < lo) {
                int t = lo;
                lo = hi;
                hi = t;
            }
        } else if (*p == '-') {
            p++;
            lo = 1;
            if (is_digit(*p)) {
                hi = read_count(p);
                if (hi < 1) continue;  // "-0": dropped
            } else {
                hi = INT_MAX;
            }
        } else {
            break;
        }
        low[n] = lo;
        high[n] = hi;
        n++;
    }
    return n;
}

/* ---- formatters ------------------------------------------------------------ */

char *strfloat(char *buf, double value, int decimals, int dropzero) {
    if (!buf) return nullptr;
    if (decimals <= 0) decimals = 6;
    if (decimals > 30) decimals = 30;
    // Written without printf, so that a locale with a decimal comma set by
    // the host does not change the text.
    char tmp[512];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, decimals);
    size_t n = static_cast<size_t>(r.ptr - tmp);
    if (r.ec != std::errc() || n >= ZB_STRFLOAT_SIZE) {
        // Too long for fixed notation within the result's bound.
        const auto g = std::to_chars(buf, buf + ZB_STRFLOAT_SIZE - 1, value,
                                     std::chars_format::general, decimals > 17 ? 17 : decimals);
        *(g.ec == std::errc() ? g.ptr : buf) = 0;
        return buf;
    }
    tmp[n] = 0;
    if (std::strchr(tmp, '.')) {
        while (n > 0 && tmp[n - 1] == '0') tmp[--n] = 0;
        if (n > 0 && tmp[n - 1] == '.') tmp[--n] = 0;
    }
    const char *text = std::strcmp(tmp, "-0") == 0 ? "0" : tmp;
    if (dropzero && std::strcmp(text, "0") == 0) text = "";
    std::memmove(buf, text, std::strlen(text) + 1);
    return buf;
}

const char *ZBordinalSuffix(int n) {
    switch (n) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

}  // extern "C"
