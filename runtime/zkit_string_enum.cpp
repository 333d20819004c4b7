// Enumeration strings: decoding words into values, values into words, word
// lists into bit sets and back, and single letters into full words.  Every
// part of the toolkit that reads or prints such words comes through here.
#include "zkit_core.h"
#include "zkit_enum.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zkit_string_internal.h"

using zkit::is_ws;

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alias_sep(char c) { return c == ',' || c == ';'; }

// True when the "=" at p starts an explicit value ("=" then a digit, or "-"
// and a digit).
inline bool explicit_at(const char *p) {
    return p[0] == '=' && (is_digit(p[1]) || (p[1] == '-' && is_digit(p[2])));
}

inline int64_t explicit_value(const char *p) { return std::strtoll(p + 1, nullptr, 10); }

// Next value of the entry counter: +1, or 0, 1, 2, 4 ... for a bit set.
// At the top of the range the counter stays.
inline int64_t next_value(int64_t v, bool bitset) {
    if (!bitset) return v < INT64_MAX ? v + 1 : v;
    if (v == 0) return 1;
    uint64_t d = static_cast<uint64_t>(v) << 1;
    return d ? static_cast<int64_t>(d) : v;  // past 64 bits the counter stays
}

// End of the name starting at p: the next alias separator, ":" or the end.
const char *name_end(const char *p) {
    while (*p && *p != ':' && !is_alias_sep(*p)) p++;
    return p;
}

// The explicit value of the entry from p up to its end, if any.
bool find_explicit(const char *p, int64_t &v) {
    for (; *p && *p != ':'; p++)
        if (explicit_at(p)) {
            v = explicit_value(p);
            return true;
        }
    return false;
}

// End of the output (first) name of the entry at p.
const char *output_name_end(const char *p) {
    while (*p && *p != ':' && !is_alias_sep(*p) && !explicit_at(p)) p++;
    return p;
}

int count_fields(const char *s) {
    if (!s || !*s) return 0;
    int n = 1;
    for (const char *p = s; *p;) {
        if (*p == ':') {
            n++;
            p++;
            while (*p == ':' || *p == ',') p++;
        } else {
            p++;
        }
    }
    return n;
}

// Decodes one word.  Returns false when nothing matches.
bool decode_word(const char *word, const char *s, bool nocase, bool carrying, int64_t &out) {
    if (!s || !word || !*word) return false;
    // A word holding a separator can never be a whole name.
    if (std::strpbrk(word, ":,;")) return false;
    bool bitset = false;
    int64_t value = 0;
    if (*s == '^') {
        bitset = true;
        s++;
    }
    if (*s == '@') {
        value = -(count_fields(s) / 2);
        s++;
    }
    size_t wl = std::strlen(word);
    bool carried = false;  // an explicit value was seen in an earlier entry
    int64_t carry = 0;
    bool entry_has_explicit = false;
    int64_t entry_explicit = 0;
    const char *p = s;
    for (;;) {
        while (is_alias_sep(*p)) p++;
        if (!*p) return false;
        if (*p == ':') {
            value = next_value(value, bitset);
            if (carrying) {
                if (entry_has_explicit) {
                    carry = next_value(entry_explicit, bitset);
                    carried = true;
                } else if (carried) {
                    carry = next_value(carry, bitset);
                }
            }
            entry_has_explicit = false;
            p++;
            continue;
        }
        int cmp = nocase ? strncasecmp(p, word, wl) : std::strncmp(p, word, wl);
        if (cmp == 0) {
            const char *after = p + wl;
            if (!*after || *after == ':' || is_alias_sep(*after) || explicit_at(after)) {
                int64_t v;
                if (find_explicit(p, v)) {
                    out = v;
                } else {
                    out = (carrying && carried) ? carry : value;
                }
                return true;
            }
        }
        const char *e = name_end(p);
        if (carrying && !entry_has_explicit) {
            for (const char *q = p; q < e; q++)
                if (explicit_at(q)) {
                    entry_has_explicit = true;
                    entry_explicit = explicit_value(q);
                    break;
                }
        }
        p = e;
    }
}

int to_int(int64_t v) {
    if (v > INT_MAX || v < INT_MIN) return static_cast<int>(static_cast<uint32_t>(v));
    return static_cast<int>(v);
}

// Whole-word number of ZBdecodeIntOrEnum: an unsigned integer with base
// detection; false when the text is not one.
bool parse_unsigned_word(const char *word, int64_t &v) {
    if (!isinteger(word, 0)) return false;
    errno = 0;
    char *e;
    unsigned long long u = std::strtoull(word, &e, 0);
    while (is_ws(*e)) e++;
    if (*e || errno || u > static_cast<unsigned long long>(INT64_MAX)) return false;
    v = static_cast<int64_t>(u);
    return true;
}

int decode_int_or_enum(const char *word, const char *s) {
    int64_t v;
    if (decode_word(word, s, true, false, v)) return to_int(v);
    if (!word || !s || !parse_unsigned_word(word, v)) return ZB_ENUM_NOMATCH;
    if (v > INT_MAX || !ZBnumberIsInEnumRange(v, s)) return ZB_ENUM_NOMATCH;
    return static_cast<int>(v);
}

bool decode_bitset(const char *words, const char *s, int maxbits, uint64_t &out) {
    if (!words || !s) return false;
    while (is_ws(*words)) words++;
    out = 0;
    if (!*words) return true;
    if (isinteger(words, 0)) {
        out = std::strtoull(words, nullptr, 10);
        if (maxbits < 64) out &= (UINT64_C(1) << maxbits) - 1;
        return true;
    }
    std::string copy(words);
    while (!copy.empty() && is_ws(copy.back())) copy.pop_back();
    const char *plain = s;
    for (int i = 0; i < 2 && *plain == '^'; i++) plain++;
    size_t i = 0;
    while (i < copy.size()) {
        while (i < copy.size() && (copy[i] == ' ' || copy[i] == '\t' || copy[i] == '|')) i++;
        size_t j = i;
        while (j < copy.size() && copy[j] != ' ' && copy[j] != '\t' && copy[j] != '|') j++;
        if (j == i) break;
        std::string w = copy.substr(i, j - i);
        int k = decode_int_or_enum(w.c_str(), plain);
        if (k == ZB_ENUM_NOMATCH || k < 0 || k > maxbits) return false;
        if (k > 0) out |= UINT64_C(1) << (k - 1);
        i = j;
    }
    return true;
}

// Output into the caller's buffer (bounded by size) or a new one.
struct Out {
    char *buf;
    size_t size;
};

bool prepare(Out &o, const char *s, size_t need) {
    if (o.buf) return true;
    size_t n = std::strlen(s) + 1;
    if (n < 20) n = 20;
    if (n < need) n = need;
    if (n < o.size) n = o.size;
    o.buf = static_cast<char *>(ZBmalloc(n));
    o.size = n;
    return o.buf != nullptr;
}

void put(Out &o, const char *text, size_t len) {
    if (o.size == 0) return;
    if (len > o.size - 1) len = o.size - 1;
    std::memmove(o.buf, text, len);
    o.buf[len] = 0;
}

void put_number(Out &o, int64_t v, bool wide) {
    char num[32];
    int n = wide ? std::snprintf(num, sizeof num, "%" PRId64, v)
                 : std::snprintf(num, sizeof num, "%d", static_cast<int>(v));
    put(o, num, static_cast<size_t>(n));
}

int64_t max_for_bits(int n) { return n >= 63 ? INT64_MAX : (INT64_C(1) << n) - 1; }

// Encodes one value.  Returns the buffer, NULL when a new one could not be had.
char *encode_value(Out o, int64_t value, const char *s, const char *dflt, bool carrying, bool wide,
                   int *failed) {
    if (!s) s = dflt;
    bool bitset = *s == '^';
    if (bitset) {
        bool single = value >= 0 && (value & (value - 1)) == 0;
        if (!ZBnumberIsInEnumRange(value, s) || !single) {
            if (!prepare(o, s, 0)) return nullptr;
            put_number(o, value, wide);
            if (failed) *failed = 1;
            return o.buf;
        }
        s++;
    }
    if (failed) *failed = 0;
    if (!prepare(o, s, 0)) return nullptr;
    int64_t pos = value;
    if (*s == '@') {
        // A position past the top of the range names no entry.
        if (__builtin_add_overflow(value, static_cast<int64_t>(count_fields(s) / 2), &pos)) {
            put_number(o, value, wide);
            if (failed) *failed = 1;
            return o.buf;
        }
        s++;
    }
    if (pos < 0) {
        char key[32];
        std::snprintf(key, sizeof key, "=%" PRId64, pos);
        if (!std::strstr(s, key)) {
            put_number(o, value, wide);
            if (failed) *failed = 1;
            return o.buf;
        }
    }
    int64_t counter = 0;
    const char *p = s;
    for (;;) {
        int64_t ev;
        bool has = find_explicit(p, ev);
        if (has ? ev == pos : counter == pos) {
            while (is_alias_sep(*p)) p++;
            put(o, p, static_cast<size_t>(output_name_end(p) - p));
            return o.buf;
        }
        const char *e = std::strchr(p, ':');
        if (!e) break;
        counter = (carrying && has) ? next_value(ev, bitset) : next_value(counter, bitset);
        p = e + 1;
    }
    put_number(o, value, wide);
    if (failed) *failed = 1;
    return o.buf;
}

char *encode_bitset(Out o, uint64_t set, const char *s, int maxbits) {
    if (!s) s = "no:yes";
    if (*s == '^') s++;
    const char *rest = std::strchr(s, ':');
    std::string text;
    if (set == 0 || !rest) {
        const char *p = s;
        while (*p && *p != ',' && *p != ':') p++;
        text.assign(s, static_cast<size_t>(p - s));
    } else {
        rest++;
        for (int i = 0; i < maxbits; i++) {
            if (!(set & (UINT64_C(1) << i))) continue;
            // Names are at most as long as the string; the scratch fits one.
            std::string scratch(std::strlen(rest) + 24, '\0');
            ZBencodeEnum(&scratch[0], scratch.size(), i, rest, nullptr);
            if (!text.empty()) text += '|';
            text += scratch.c_str();
        }
    }
    if (!prepare(o, s, text.size() + 1)) return nullptr;
    put(o, text.data(), text.size());
    return o.buf;
}

// Exhausted memory in the scratch texts is a failure, never an exception
// that leaves the library.
bool safe_decode_bitset(const char *words, const char *s, int maxbits, uint64_t &out) {
    try {
        return decode_bitset(words, s, maxbits, out);
    } catch (...) {
        return false;
    }
}

char *safe_encode_bitset(Out o, uint64_t set, const char *s, int maxbits) {
    try {
        return encode_bitset(o, set, s, maxbits);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

int decode_enum(const char *word, const char *enumstr) {
    int64_t v;
    return decode_word(word, enumstr, true, true, v) ? to_int(v) : -1;
}

int ZBdecodeNocaseEnum(const char *word, const char *enumstr) {
    int64_t v;
    return decode_word(word, enumstr, true, false, v) ? to_int(v) : ZB_ENUM_NOMATCH;
}

int64_t ZBdecodeNocaseEnum64(const char *word, const char *enumstr) {
    int64_t v;
    return decode_word(word, enumstr, true, false, v) ? v : ZB_ENUM_NOMATCH;
}

int ZBdecodeCaseEnum(const char *word, const char *enumstr) {
    int64_t v;
    return decode_word(word, enumstr, false, false, v) ? to_int(v) : ZB_ENUM_NOMATCH;
}

int ZBdecodeIntOrEnum(const char *word, const char *enumstr) {
    return decode_int_or_enum(word, enumstr);
}

int ZBdecodeAbsIntOrEnum(const char *word, const char *enumstr) {
    if (!strnonempty(word)) return ZB_ENUM_NOMATCH;
    while (is_ws(*word)) word++;
    if (*word == '-') word++;
    return decode_int_or_enum(word, enumstr);
}

int ZBdecodeBitsetEnum(const char *words, const char *enumstr) {
    uint64_t v;
    return safe_decode_bitset(words, enumstr, 32, v) ? static_cast<int>(static_cast<uint32_t>(v))
                                                     : -1;
}

int64_t ZBdecodeBitsetEnum64(const char *words, const char *enumstr) {
    uint64_t v;
    return safe_decode_bitset(words, enumstr, 64, v) ? static_cast<int64_t>(v) : -1;
}

int ZBcountEnumFields(const char *enumstr) { return count_fields(enumstr); }

int ZBnumberIsInEnumRange(int64_t value, const char *enumstr) {
    if (!enumstr) return 0;
    int n = count_fields(enumstr);
    if (*enumstr == '^') {
        if (value == 0) return 1;
        return value > 0 && n >= 1 && value <= max_for_bits(n - 1);
    }
    if (*enumstr == '@') return value >= -(n / 2) && value <= n - 1 - n / 2;
    return value >= 0 && value < n;
}

char *ZBexpandStringAbbreviation(char *buf, int letter, const char *enumstr) {
    if (!enumstr || !*enumstr) return nullptr;
    const char *p = enumstr;
    if (*p == '^' || *p == '@') p++;
    int want = std::tolower(static_cast<unsigned char>(letter));
    while (*p) {
        while (*p == ':' || is_alias_sep(*p)) p++;
        if (!*p) break;
        const char *e = name_end(p);
        if (std::tolower(static_cast<unsigned char>(*p)) == want) {
            const size_t cap = 4096;
            if (!buf && !(buf = static_cast<char *>(ZBmalloc(cap)))) return nullptr;
            size_t n = static_cast<size_t>(e - p);
            if (n > cap - 1) n = cap - 1;
            std::memmove(buf, p, n);
            buf[n] = 0;
            return buf;
        }
        p = e;
    }
    return nullptr;
}

char *encode_enum(char *buf, int value, const char *enumstr, int *failed) {
    return encode_value(Out{buf, buf ? SIZE_MAX : 0}, value, enumstr, "no:yes", false, false,
                        failed);
}

char *ZBencodeEnum(char *buf, size_t size, int value, const char *enumstr, int *failed) {
    return encode_value(Out{buf, size}, value, enumstr, "No:Yes", true, false, failed);
}

char *ZBencodeEnum64(char *buf, size_t size, int64_t value, const char *enumstr, int *failed) {
    return encode_value(Out{buf, size}, value, enumstr, "No:Yes", false, true, failed);
}

char *ZBencodeBitsetEnum(char *buf, size_t size, uint32_t set, const char *enumstr) {
    return safe_encode_bitset(Out{buf, size}, set, enumstr, 32);
}

char *ZBencodeBitsetEnum64(char *buf, size_t size, uint64_t set, const char *enumstr) {
    return safe_encode_bitset(Out{buf, size}, set, enumstr, 64);
}

}  // extern "C"
