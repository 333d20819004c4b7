// Text input of strings, vectors and blobs: the StringInput members of the
// counted strings, the numeric, string, colour and choice vectors, bit
// vectors and blobs.  Every vector is sized once before its elements are
// read; a count the text does not hold is refused before anything is
// allocated.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "types/zkit_input_int.h"
#include "runtime/zkit_entry_int.h"

using zbin::is_elem_sep;
using zbin::skip_elem_seps;
using zbin::skip_white;

namespace {

// Reads texts into strings, numeric and other vectors, bit vectors and blobs. Numeric vectors
// count the words first, check a count prefix against them, allocate once and then fill the array;
// the other vectors mostly take their size from a split list and call a single-value reader for
// each item. String readers run the definition's pattern on the text before its maps and tests
// change it. Bit vectors and blobs try their text forms in a fixed order, and the first that fits
// wins. Values are built in memory of the caller's context, which failing paths give back.
constexpr const char *kWhite = " \t\n\r\v\f\xA0";

// Names the definition in messages; a missing definition or name still gives a printable text.
const char *def_name(PropDefinitionP ps) {
    return ps && ps->author.itemname ? ps->author.itemname : "(unnamed)";
}

// Words separated by the element separators.
uint64_t count_elements(const char *s) {
    // Counts the changes from separator to word, without allocating. Brackets separate too, so "(1
    // 2) (3,4)" has 4 elements.
    uint64_t n = 0;
    bool in_word = false;
    for (; *s; ++s) {
        const bool sep = is_elem_sep(static_cast<unsigned char>(*s));
        if (!sep && !in_word) n++;
        in_word = !sep;
    }
    return n;
}

// The regular expression of a definition, compiled through the pattern
// cache; released when it goes out of scope.
struct Pattern {
    CompiledRegexp rx{};
    // Also tells whether there is an expression at all: while it is false, passes accepts any text
    // and the destructor frees nothing.
    bool compiled = false;
    ~Pattern() {
        if (compiled) ZBfreeCompiledRegexp(&rx);
    }
    // false when the definition's expression does not compile (reported).
    bool prepare(PropDefinitionP ps, ErrorFuncP ef) {
        // A definition without an expression is a success that leaves compiled false.
        if (!ps || !ps->pregexp || !*ps->pregexp) return true;
        // The 64 bits of flags are handed over as two halves, the low 32 bits first.
        compiled = ZBcompileRegexp(1, ps->pregexp, static_cast<uint32_t>(ps->pregflags),
                                   static_cast<uint32_t>(ps->pregflags >> 32), 0, ef, &rx) != 0;
        return compiled;
    }
    bool passes(const char *s, PropDefinitionP ps, ErrorFuncP ef) {
        if (!compiled || ZBmatchRegexp(s, &rx, 0, 0)) return true;
        ZBerror(ef, 364, s, ps->pregexp);
        return false;
    }
};

// The text constraints of a definition: the maps, then the tests; false
// after error 369.
bool apply_text_constraints(std::string &s, uint32_t k, ErrorFuncP ef) {
    // Shared by the plain trim and by the underscore map, which has to trim even when bit 0x20 is
    // not set.
    auto trim = [&s] {
        size_t a = 0, b = s.size();
        while (a < b && zb_isblank_char(static_cast<unsigned char>(s[a]))) a++;
        while (b > a && zb_isblank_char(static_cast<unsigned char>(s[b - 1]))) b--;
        s = s.substr(a, b - a);
    };
    // The maps run in this order and each sees the result of the one before. With both case bits
    // set, upper case wins because it runs last.
    if (k & 0x20) trim();
    if (k & 0x400)
        for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (k & 0x800)
        for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the first character of the whole text is raised and the others are lowered: "hELLO
    // wORLD" becomes "Hello world". This also overrides an upper-case map before it.
    if (k & 0x4000) {
        for (size_t i = 0; i < s.size(); i++) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (i == 0 && std::islower(c)) s[i] = static_cast<char>(std::toupper(c));
            else if (i > 0 && std::isupper(c)) s[i] = static_cast<char>(std::tolower(c));
        }
    }
    if (k & 0x1000) {
        // Trimming first keeps underscores off the ends: " a  b " becomes "a_b", the inner run of
        // blanks giving one underscore.
        trim();
        std::string r;
        for (size_t i = 0; i < s.size(); i++) {
            if (zb_isblank_char(static_cast<unsigned char>(s[i]))) {
                while (i + 1 < s.size() && zb_isblank_char(static_cast<unsigned char>(s[i + 1]))) i++;
                r.push_back('_');
            } else {
                r.push_back(s[i]);
            }
        }
        s.swap(r);
    }
    struct Test {
        uint32_t bit;
        const char *name;
        bool (*bad)(unsigned char);
    };
    // The tests see the mapped text: a text lowered by bit 0x400 passes "nouppercase" whatever its
    // original case.
    static const Test tests[] = {
        {0x8, "nolowercase", [](unsigned char c) { return std::islower(c) != 0; }},
        {0x10, "nouppercase", [](unsigned char c) { return std::isupper(c) != 0; }},
        {0x40, "nowhitespace", [](unsigned char c) { return zb_isblank_char(c); }},
        {0x2000, "no8bitchars", [](unsigned char c) { return c >= 0x80; }},
    };
    for (const Test &t : tests) {
        if (!(k & t.bit)) continue;
        for (char c : s)
            if (t.bad(static_cast<unsigned char>(c))) {
                // The first character that fails ends the check, so one message is given even when
                // several tests would fail.
                ZBerror(ef, 369, s.c_str(), t.name);
                return false;
            }
    }
    // Tested after the maps, so a text of blanks fails here when it was trimmed to nothing.
    if ((k & 0x200) && s.empty()) {
        ZBerror(ef, 369, s.c_str(), "notempty");
        return false;
    }
    return true;
}

// The text of a double-quoted string after its opening quote, backslash
// sequences decoded, up to the closing quote or the end.  The values made
// of it are terminated texts: an escaped NUL ends the text.
std::string unquote(const char *p) {
    std::string r;
    while (*p && *p != '"') {
        // A backslash as the very last character has nothing to decode and is copied as it stands.
        if (*p == '\\' && p[1]) {
            int n = 1;
            const char c = static_cast<char>(strsinglebs(p, &n));
            if (c == '\0') break;
            r.push_back(c);
            // Moves by the length of the sequence, but by at least one character, so the loop
            // cannot stand still.
            p += n > 0 ? n : 1;
        } else {
            r.push_back(*p++);
        }
    }
    return r;
}

// A list split by strsplit, released on scope exit.
struct List {
    // NULL until split succeeds in filling it; the destructor also runs on early returns, so no
    // path below frees the words by hand.
    char **items = nullptr;
    int n = 0;
    ~List() { ZBfree(items); }
    bool split(const char *text, const char *seps) { return strsplit(text, seps, &n, &items) != 0; }
};

// ---- numeric vectors -------------------------------------------------------
using zbin::read_decimal;

// One procedure for the byte, short, integer, integer-pair, float and double
// vectors; the element type, the per-element reader and the messages differ.
struct VecSpec {
    int error;           // message of a refused element
    bool integer;        // integer members: names and constraints
    bool pairs;          // two numbers per element
    bool report_memory;  // exhausted memory reported as error 1
};

// Common reader of the numeric vectors: finds the element count, allocates the cells, then fills
// them one at a time. T is the stored element type, and spec selects the integer or floating
// branch. A NULL text fails without a message, while a text without elements gives the null value.
template <typename T>
int read_numeric(const char *text, const char *penum, PropDefinitionP ps, ContextP ctx,
                 ErrorFuncP ef, PropValueP out, const VecSpec &spec) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_white(text);
    uint64_t n = 0;
    const char *rest = t;
    const bool counted = zbin::count_prefix(t, &n, &rest);
    const uint64_t words = count_elements(rest);
    const uint64_t per = spec.pairs ? 2 : 1;
    // Without a prefix the words set the size: "1 2 3 4" makes 4 integers or 2 integer pairs.
    if (!counted) n = words / per;
    // A count the text cannot hold is refused before anything is allocated.
    if (counted && (n > words / per || n > zbin::kMaxElements)) return ZBerror(ef, spec.error, text);
    if (n == 0) return 1;
    // A pair takes two cells, so the cell count and not n bounds the loop below.
    const size_t cells = static_cast<size_t>(n * per);
    T *el = static_cast<T *>(ZBcontextMalloc(cells * sizeof(T), ctx));
    if (!el) return spec.report_memory ? ZBerror(ef, 1) : 0;
    // For failures after the allocation: the array is not yet in out, so it is freed here by hand.
    auto fail = [&](int code, const char *name = nullptr) {
        ZBcontextFree(el, ctx);
        *out = pv_null;
        return name ? ZBerror(ef, code, text, name) : ZBerror(ef, code, text);
    };
    // Names are looked up only for integer members whose definition has an enumeration. This also
    // decides how numbers are parsed below.
    const bool names = spec.integer && penum && *penum;
    const char *p = rest;
    char word[128];
    for (size_t i = 0; i < cells; i++) {
        p = skip_elem_seps(p);
        if (!*p) return fail(spec.error);
        if (spec.integer) {
            long long v;
            char *end = nullptr;
            if (names) {
                size_t len = 0;
                while (p[len] && !is_elem_sep(static_cast<unsigned char>(p[len]))) len++;
                std::string big;
                const char *w = word;
                // Words of up to 127 characters fit the stack buffer with their terminator; longer
                // ones go to a std::string. Both give the terminated text that isinteger and the
                // enumeration lookup take.
                if (len < sizeof word) {
                    std::memcpy(word, p, len);
                    word[len] = 0;
                } else {
                    big.assign(p, len);
                    w = big.c_str();
                }
                if (isinteger(w, 1)) {
                    // Base 10 here, while the branch without names uses base 0, where "010" is
                    // octal and gives 8.
                    v = std::strtoll(w, nullptr, 10);
                } else {
                    const int e = ZBdecodeNocaseEnum(w, penum);
                    if (e == ZB_ENUM_NOMATCH) return fail(spec.error);
                    v = e;
                }
                p += len;
            } else if (!read_decimal(&p, &v)) {
                v = std::strtoll(p, &end, 0);
                // No digit was consumed, so the element is not a number.
                if (end == p) return fail(spec.error);
                p = end;
            }
            const T cut = static_cast<T>(v);
            // The value checked is the one after the cast to T, which is what gets stored.
            // check_int has already reported its error, so this path frees the array without going
            // through fail, which would add a second message.
            if (ps && ps->pconstraints && !zbin::check_int(ps, static_cast<int64_t>(cut), text, ef)) {
                ZBcontextFree(el, ctx);
                *out = pv_null;
                return 0;
            }
            el[i] = cut;
        } else {
            // Accepts any word that begins with "inf" in either case, and skips up to the next
            // white space, not just to the next element separator.
            if (!strncasecmp(p, "inf", 3)) {
                el[i] = static_cast<T>(HUGE_VAL);
                while (*p && !zb_isblank_char(static_cast<unsigned char>(*p))) p++;
                continue;
            }
            char *end = nullptr;
            const double d = zkit::c_strtod(p, &end);
            if (end == p) return fail(spec.error);
            el[i] = static_cast<T>(d);
            p = end;
        }
    }
    // The size counts elements, not cells: "1 2 3 4" read as pairs has size 2 over four numbers.
    out->iv.size = static_cast<uint32_t>(n);
    // All element types are stored through the integer vector's fields, which relies on the vector
    // members of PropValue having the same layout.
    out->iv.elements = reinterpret_cast<int32_t *>(el);
    return 1;
}

constexpr VecSpec kIntSpec{112, true, false, true};
// Differs from kIntSpec only in that exhausted memory returns 0 without error 1.
constexpr VecSpec kSmallSpec{112, true, false, false};
constexpr VecSpec kPairSpec{112, true, true, true};
// With integer false, neither names nor integer constraints are used, and a refused element is
// error 180 instead of 112.
constexpr VecSpec kFloatSpec{180, false, false, false};

// ---- bit vectors -----------------------------------------------------------
// Bit characters: 1 sets the bit, -1 leaves it clear, 0 is no bit character.
int bit_char(char c) {
    switch (c) {
    case '1': case 't': case 'T': case 'y': case 'Y': return 1;
    case '0': case 'f': case 'F': case 'n': case 'N': return -1;
    default: return 0;
    }
}
bool is_bit_char(char c) { return bit_char(c) != 0; }

// A zeroed bit vector of n bits in ctx; false when memory runs out.
bool alloc_bits(PropValueP out, uint64_t n, ContextP ctx) {
    // One word more than the bits need, to hold the count of set bits. 33 bits take 2 words and
    // the count a third; 0 bits still get the count word.
    const uint64_t words = n ? (n - 1) / 32 + 2 : 1;
    out->bv.elements = static_cast<uint32_t *>(ZBcontextCalloc(words * sizeof(uint32_t), ctx));
    if (!out->bv.elements) return false;
    out->bv.size = static_cast<uint32_t>(n);
    return true;
}
// Bit 0 is the highest bit of the first word: bit 33 is 0x40000000 in word 1.
inline void set_bit(PropValueP v, uint64_t i) { v->bv.elements[i / 32] |= 0x80000000u >> (i % 32); }
// Writes the count into the spare word behind the bits, index 2 for 33 bits. Call it after the
// last bit is set, or the stored count is out of date.
void store_count(PropValueP v) {
    const uint32_t words = v->bv.size ? (v->bv.size - 1) / 32 + 1 : 0;
    v->bv.elements[words] = static_cast<uint32_t>(ZBbvecBitcount(&v->bv));
}

// Reads bit characters into a vector of n bits: "1tTyY" set, "0fFnN" clear.
// false at another character when strict.
bool read_bit_chars(const char *p, uint64_t n, PropValueP v, bool strict) {
    // Stops at n bits or at the end of the text, whichever comes first. "101" read into 8 bits
    // sets bits 0 and 2 and leaves the last five clear.
    for (uint64_t i = 0; i < n && *p; i++, p++) {
        const int b = bit_char(*p);
        if (!b) {
            // Strict callers have promised a text of bits only; the others keep what was read
            // before the foreign character.
            if (strict) return false;
            break;
        }
        if (b > 0) set_bit(v, i);
    }
    return true;
}

// Base64 whose bytes begin with a zlib header: the compressed text form.
bool looks_compressed(const char *text) {
    unsigned char head[2];
    // Only the first two bytes are decoded, so the test is cheap on long texts. Fewer than two
    // bytes cannot be a header.
    if (ZBdecodeBase64(head, 2, text, -1) != 2) return false;
    // The low four bits must name the deflate method, 8, and the two bytes as one number must
    // divide by 31: 0x78 0x9C is 30876, which is 31 times 996.
    return (head[0] & 0x0F) == 8 && ((head[0] << 8) | head[1]) % 31 == 0;
}

// Decoded bytes of an encoded text: expanded when compressed (a failed
// expansion has reported error 229), else the plain base64.
unsigned char *decode_bytes(const char *text, ContextP ctx, ErrorFuncP ef, size_t *len,
                            bool *failed) {
    *failed = false;
    if (looks_compressed(text)) {
        auto *bytes = static_cast<unsigned char *>(
            ZBunpackBuffer(text, std::strlen(text), 0, 1, ctx, ef, len));
        *failed = !bytes;
        return bytes;
    }
    // Four characters carry three bytes, and 4 bytes are added as reserve: 8 characters get room
    // for 10 bytes and need at most 6.
    const size_t room = std::strlen(text) * 3 / 4 + 4;
    auto *bytes = static_cast<unsigned char *>(ZBcontextMalloc(room, ctx));
    if (!bytes) {
        *failed = true;
        return nullptr;
    }
    *len = static_cast<size_t>(ZBdecodeBase64(bytes, room, text, -1));
    // The buffer passes to the caller, who must release it in the way that fits the ctx given
    // here.
    return bytes;
}

// An upper-case hexadecimal text of whole bytes, the plain output form of
// blobs.
bool is_plain_hex(const char *s) {
    // Lower-case digits do not count: "0A1F" is hexadecimal, "0a1f" is not. The empty text and odd
    // lengths are refused as well, because two digits make one byte.
    size_t n = 0;
    for (; s[n]; n++)
        if (!std::isdigit(static_cast<unsigned char>(s[n])) && (s[n] < 'A' || s[n] > 'F')) return false;
    return n > 0 && n % 2 == 0;
}

}  // namespace

extern "C" {

// Reads one string in the order: pattern compiled, leading white space skipped, quotes decoded,
// pattern matched, constraints applied. An expression that does not compile fails the read before
// the text is looked at.
int ZBstringStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP ctx,
                        ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text) return ZBerror(ef, 333, def_name(ps));
    Pattern rx;
    if (!rx.prepare(ps, ef)) return 0;
    const char *p = skip_white(text);
    // White space alone gives the empty string, while a NULL text is an error.
    if (!*p) return ZBsetString(&out->S, "", 0, ctx);
    std::string s;
    // Quoting needs a second quote: "\"ab\" cd" gives ab and drops the rest, but a lone opening
    // quote stays part of the value.
    const char *second = *p == '"' ? std::strchr(p + 1, '"') : nullptr;
    if (second) s = unquote(p + 1);
    // Points into s or into the caller's text, so s has to stay unchanged while value is in use.
    const char *value = second ? s.c_str() : p;
    // The pattern is matched against the text before the maps; the mapped text is not matched
    // again.
    if (!rx.passes(value, ps, ef)) return 0;
    if (ps && ps->pconstraints) {
        std::string mapped(value);
        if (!apply_text_constraints(mapped, ps->pconstraints, ef)) return 0;
        // The length is passed along because the maps may have changed it.
        return ZBsetStringBytes(&out->S, mapped.data(), mapped.size(), 0, ctx);
    }
    if (second) return ZBsetStringBytes(&out->S, s.data(), s.size(), 0, ctx);
    return ZBsetString(&out->S, p, 0, ctx);
} catch (...) {
    zkit::report_exception("ZBstringStringInput", ef);
    return 0;
}

int ZBurlStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t idx,
                     ContextP ctx, ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    // NULL and blank texts skip the URL test and get the string member's treatment: an error for
    // NULL, the empty string for blanks.
    if (!text || zb_blank_text(text)) return ZBstringStringInput(text, penum, ps, idx, ctx, ef, out);
    if (!ZBlooksLikeURL(text, 0)) return ZBerror(ef, 181, text);
    if (std::strncmp(text, "www.", 4) == 0) {
        const std::string full = std::string("http://") + text;
        return ZBstringStringInput(full.c_str(), penum, ps, idx, ctx, ef, out);
    }
    return ZBstringStringInput(text, penum, ps, idx, ctx, ef, out);
} catch (...) {
    zkit::report_exception("ZBurlStringInput", ef);
    return 0;
}

int ZBxmlStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t idx,
                     ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // Only a text with content must look like XML; NULL and blank are left to ZBstringStringInput.
    if (text && !zb_blank_text(text) && !ZBlooksLikeXML(text)) return ZBerror(ef, 466);
    return ZBstringStringInput(text, penum, ps, idx, ctx, ef, out);
}

int ZBunicodeStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP ctx,
                         ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text) return ZBerror(ef, 333, def_name(ps));
    const char *p = skip_white(text);
    if (!*p) return ZBsetUnicodeString(&out->uc, L"", 0, ctx);
    // A first pass without a buffer only measures: n is the number of wide characters, negative
    // when the text cannot be decoded.
    const int n = ZBdecodeUTF8(nullptr, 0, p);
    if (n < 0) return ZBerror(ef, 333, def_name(ps));
    // One more place than n, for the terminator the second pass may write; the resize below takes
    // it off again.
    std::wstring w(static_cast<size_t>(n) + 1, L'\0');
    if (ZBdecodeUTF8(w.data(), n + 1, p) < 0) return ZBerror(ef, 333, def_name(ps));
    w.resize(static_cast<size_t>(n));
    // A text without an opening quote is stored as decoded. Unlike in ZBstringStringInput, an
    // opening quote is enough to count as quoted, and a missing closing one means up to the end.
    if (w.empty() || w[0] != L'"') return ZBsetUnicodeString(&out->uc, w.c_str(), 0, ctx);
    // (a character that decodes as NUL ends the text, as an escaped NUL
    // does: the value's length must be that of its terminated text)
    std::wstring r;
    for (size_t i = 1; i < w.size() && w[i] != L'"' && w[i] != L'\0';) {
        if (w[i] == L'\\' && i + 1 < w.size()) {
            int k = 1;
            const wchar_t c = wcssinglebs(w.c_str() + i, &k);
            if (c == L'\0') break;  // the value is a terminated text: it ends here
            r.push_back(c);
            // Advances by the length of the sequence, and by 1 if none is given, so the loop
            // always ends.
            i += k > 0 ? static_cast<size_t>(k) : 1;
        } else {
            r.push_back(w[i++]);
        }
    }
    return ZBsetUnicodeStringBytes(&out->uc, r.data(), r.size(), 0, ctx);
} catch (...) {
    zkit::report_exception("ZBunicodeStringInput", ef);
    return 0;
}

int ZBsstringStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP,
                         ErrorFuncP, PropValueP out) try {
    *out = pv_null;
    if (!text) return 0;
    const char *p = skip_white(text);
    if (*p != '"') {
        // The first eight bytes, with no terminator when the text is longer.
        const size_t n = strnlen(p, sizeof out->ss.s);
        std::memcpy(out->ss.s, p, n);
        return 1;
    }
    const std::string s = unquote(p + 1);
    // The size used is the decoded one: escapes shrink the text first, then it is cut to the
    // field.
    std::memcpy(out->ss.s, s.data(), s.size() < sizeof out->ss.s ? s.size() : sizeof out->ss.s);
    return 1;
} catch (...) {
    // This member ignores its error argument, so the report is made without one.
    zkit::report_exception("ZBsstringStringInput", nullptr);
    return 0;
}

int ZBcvecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                      ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // The byte, short, integer and pair readers differ in the element type and the VecSpec they
    // pass; the parsing is shared.
    return read_numeric<uint8_t>(text, penum, ps, ctx, ef, out, kSmallSpec);
}

int ZBsvecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                      ContextP ctx, ErrorFuncP ef, PropValueP out) {
    return read_numeric<int16_t>(text, penum, ps, ctx, ef, out, kSmallSpec);
}

int ZBivecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                      ContextP ctx, ErrorFuncP ef, PropValueP out) {
    return read_numeric<int32_t>(text, penum, ps, ctx, ef, out, kIntSpec);
}

int ZBintpairvecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                            ContextP ctx, ErrorFuncP ef, PropValueP out) {
    return read_numeric<int32_t>(text, penum, ps, ctx, ef, out, kPairSpec);
}

int ZBfvecStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP ctx,
                      ErrorFuncP ef, PropValueP out) {
    // No enumeration is passed on, since names are not accepted in floating vectors.
    return read_numeric<float>(text, nullptr, ps, ctx, ef, out, kFloatSpec);
}

int ZBdvecStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP ctx,
                      ErrorFuncP ef, PropValueP out) {
    return read_numeric<double>(text, nullptr, ps, ctx, ef, out, kFloatSpec);
}

// Kept apart from read_numeric because each element goes through ZBuint64StringInput, which takes
// a terminated word and fills a whole cell.
int ZBuint64vecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t idx,
                           ContextP ctx, ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_white(text);
    uint64_t n = 0;
    const char *rest = t;
    const bool counted = zbin::count_prefix(t, &n, &rest);
    const uint64_t words = count_elements(rest);
    if (!counted) n = words;
    // Without a prefix n equals words, so only the size limit can refuse it. With one, "4:1 2" is
    // refused before memory is taken.
    if (n > words || n > zbin::kMaxElements) return ZBerror(ef, 112, text);
    if (n == 0) return 1;
    auto *el = static_cast<uint64_t *>(ZBcontextMalloc(n * sizeof(uint64_t), ctx));
    if (!el) return ZBerror(ef, 1);
    const char *p = rest;
    std::string word;
    for (uint64_t i = 0; i < n; i++) {
        p = skip_elem_seps(p);
        size_t len = 0;
        while (p[len] && !is_elem_sep(static_cast<unsigned char>(p[len]))) len++;
        // The word is copied because the scalar member needs a terminated text, and the element
        // here ends at a separator.
        word.assign(p, len);
        p += len;
        // The output writes each element between single quotes.
        if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
            word = word.substr(1, word.size() - 2);
        PropValue cell = pv_null;
        if (!ZBuint64StringInput(word.c_str(), penum, ps, idx, ctx, ef, &cell)) {
            ZBcontextFree(el, ctx);
            return ZBerror(ef, 112, text);
        }
        el[i] = cell.u;
    }
    // Filled in only after the last element, so a failed read leaves the null value in out.
    out->hv.size = static_cast<uint32_t>(n);
    out->hv.elements = el;
    return 1;
} catch (...) {
    zkit::report_exception("ZBuint64vecStringInput", ef);
    return 0;
}

// Each item is a value, or a position with a value. One element packs both into 32 bits: the value
// in the upper 22, the position in the lower 10. Elements are stored in text order; they are
// neither sorted nor merged.
int ZBsparseivecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                            ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    List list;
    if (!list.split(text, kWhite) || list.n > 1023) return ZBerror(ef, 411, text);
    if (list.n == 0) return 1;
    auto *el = static_cast<int32_t *>(ZBcontextCalloc(static_cast<size_t>(list.n) * sizeof(int32_t), ctx));
    if (!el) return ZBerror(ef, 1);
    // Code 0 is for failures already reported, and for freeing the array when there is nothing to
    // store.
    auto fail = [&](int code) {
        ZBcontextFree(el, ctx);
        *out = pv_null;
        return code ? ZBerror(ef, code, text) : 0;
    };
    uint32_t stored = 0;
    for (int i = 0; i < list.n; i++) {
        List parts;
        if (!parts.split(list.items[i], kWhite) || parts.n < 1 || parts.n > 2) return fail(411);
        // A lone value takes its place in the list as position. An item of the two words 5 and 3
        // stores value 3 at position 5.
        long pos = i;
        const char *vtext = parts.items[0];
        if (parts.n == 2) {
            if (!isinteger(parts.items[0], 0)) return fail(411);
            pos = std::strtol(parts.items[0], nullptr, 10);
            // Positions have 10 bits, so 1023 is the last; a larger one would run into the bits of
            // the value.
            if (pos >= 1024) return fail(411);
            vtext = parts.items[1];
        }
        if (pos >= 1024) return fail(411);
        long v;
        if (penum && *penum && !isinteger(vtext, 1)) {
            const int e = ZBdecodeNocaseEnum(vtext, penum);
            if (e == ZB_ENUM_NOMATCH) return fail(411);
            v = e;
        } else {
            v = std::strtol(vtext, nullptr, 10);
        }
        // Zeros are not stored, and they are skipped before the constraints are tested. Positions
        // still follow the item's place in the list, so later elements do not move up.
        if (v == 0) continue;
        // A value past the element's 22 bits would be stored as another number.
        if (v < -kSparseValueLimit || v >= kSparseValueLimit) return fail(411);
        if (!zbin::check_int(ps, v, text, ef)) return fail(0);
        // Value 3 at position 5 becomes 3 * 1024 + 5 = 3077. The shift is done unsigned so that
        // negative values work: -1 at position 2 gives 0xFFFFFC02.
        el[stored++] = static_cast<int32_t>((static_cast<uint32_t>(v) << 10) | static_cast<uint32_t>(pos));
    }
    if (!stored) {
        // A vector of zeros only is the null value; the call is used here just to free the array,
        // and the read succeeds.
        fail(0);
        return 1;
    }
    // May be less than the number of items allocated for, as zeros were left out.
    out->siv.size = stored;
    out->siv.elements = el;
    return 1;
}

int ZBzvecStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP ctx,
                      ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text) return 0;
    List list;
    if (!list.split(skip_white(text), kWhite)) return ZBerror(ef, 130, text);
    if (list.n == 0) return 1;
    Pattern rx;
    // Compiled once for the whole vector, before anything is allocated, so a bad expression needs
    // no cleanup.
    if (!rx.prepare(ps, ef)) return 0;
    // Zeroed, so that the slots of strings not read yet are NULL if the vector must be freed
    // halfway.
    auto **el = static_cast<char **>(ZBcontextCalloc(static_cast<size_t>(list.n) * sizeof(char *), ctx));
    if (!el) return ZBerror(ef, 1);
    // Set before the loop so that ZBzvecFree can release the strings made so far through out.
    out->zv.elements = el;
    out->zv.size = static_cast<uint32_t>(list.n);
    for (int i = 0; i < list.n; i++) {
        std::string s(list.items[i]);
        // The pattern sees the word as written; the constraints then change the copy that is
        // stored.
        bool ok = rx.passes(s.c_str(), ps, ef);
        if (ok && ps && ps->pconstraints) ok = apply_text_constraints(s, ps->pconstraints, ef);
        if (ok) ok = (el[i] = ZBdupString(s.c_str(), ctx)) != nullptr || !ZBerror(ef, 1);
        if (!ok) {
            ZBzvecFree(out, -1, ctx);
            *out = pv_null;
            return 0;
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBzvecStringInput", ef);
    return 0;
}

int ZBucvecStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                       ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    List list;
    if (!list.split(skip_white(text), kWhite)) return ZBerror(ef, 130, text);
    if (list.n == 0) return 1;
    // Cleared memory leaves unread slots NULL for ZBucvecFree when a later string fails.
    auto **el = static_cast<wchar_t **>(ZBcontextCalloc(static_cast<size_t>(list.n) * sizeof(wchar_t *), ctx));
    if (!el) return 0;
    out->ucv.elements = el;
    out->ucv.size = static_cast<uint32_t>(list.n);
    for (int i = 0; i < list.n; i++) {
        const int n = ZBdecodeUTF8(nullptr, 0, list.items[i]);
        // Room for the n characters and a terminator. When n is negative the buffer has one unused
        // place, since the test below stops before the second decoding.
        std::wstring w(n > 0 ? static_cast<size_t>(n) + 1 : 1, L'\0');
        if (n < 0 || ZBdecodeUTF8(w.data(), n + 1, list.items[i]) < 0 ||
            !(el[i] = ZBdupUnicodeString(w.c_str(), ctx))) {
            ZBucvecFree(out, -1, ctx);
            *out = pv_null;
            return 0;
        }
    }
    return 1;
}

int ZBcolorvecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                          ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_white(text);
    List list;
    if (!list.split(t, kWhite)) return ZBerror(ef, 130, t);
    if (list.n == 0) return 1;
    auto *el = static_cast<ZBColor *>(ZBcontextCalloc(static_cast<size_t>(list.n) * sizeof(ZBColor), ctx));
    if (!el) return 0;
    out->cov.elements = el;
    out->cov.size = static_cast<uint32_t>(list.n);
    for (int i = 0; i < list.n; i++) {
        PropValue cell = pv_null;
        // Each word is read by the scalar colour member into a cell of its own, and only the
        // colour is taken over.
        if (!ZBcolorStringInput(list.items[i], penum, ps, -1, ctx, ef, &cell)) {
            ZBcolorvecFree(out, -1, ctx);
            *out = pv_null;
            return 0;
        }
        el[i] = cell.color;
    }
    return 1;
}

int ZBchoicevecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t,
                           ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_white(text);
    uint64_t n = 0;
    // Set only with a count prefix, and then the loop below uses it in place of the list: "3:red"
    // reads "red" three times.
    const char *same = nullptr;
    List list;
    if (zbin::count_prefix(t, &n, &same)) {
        // Every element is read from the same text: the count is bounded by
        // the largest vector, not by the words.
        if (n > zbin::kMaxElements) return ZBerror(ef, 112, text);
    } else {
        // Splits at comma and semicolon as well as white space, but not at a colon, which stays in
        // the element's text.
        if (!list.split(t, " \t\n\r\v\f\xA0,;")) return ZBerror(ef, 348, text);
        n = static_cast<uint64_t>(list.n);
    }
    if (n == 0) return 1;
    // n is at most 16,777,215 when it came from a prefix. Clearing the cells lets ZBchoicevecFree
    // run on a vector that is only partly read.
    auto *el = static_cast<PropValue *>(ZBcontextCalloc(n * sizeof(PropValue), ctx));
    if (!el) return ZBerror(ef, 1);
    out->chv.elements = el;
    out->chv.size = static_cast<uint32_t>(n);
    for (uint64_t i = 0; i < n; i++) {
        // The element is read in place, so what it owns is already part of out when a later one
        // fails.
        if (!ZBchoiceStringInput(same ? same : list.items[i], penum, ps, -1, ctx, ef, &el[i])) {
            ZBchoicevecFree(out, -1, ctx);
            *out = pv_null;
            return 0;
        }
    }
    return 1;
}

int ZBxyvecStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                       ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_white(text);
    uint64_t n = 0;
    const char *rest = t;
    const bool counted = zbin::count_prefix(t, &n, &rest);
    const uint64_t words = count_elements(rest);
    if (!counted) {
        // Without a prefix the numbers must pair up: "1 2 3" is refused, not cut to one point.
        if (words % 2) return ZBerror(ef, 112, text);
        n = words / 2;
    } else if (n > INT32_MAX || n > words / 2) {
        return ZBerror(ef, 112, text);
    }
    if (n == 0) return 1;
    auto *el = static_cast<CoXY *>(ZBcontextMalloc(n * sizeof(CoXY), ctx));
    if (!el) return 0;
    const char *p = rest;
    // Counts numbers, not points: even ones are x and odd ones y, so "1 2 3 4" gives the points
    // (1, 2) and (3, 4).
    for (uint64_t i = 0; i < 2 * n; i++) {
        p = skip_elem_seps(p);
        char *end = nullptr;
        const double d = zkit::c_strtod(p, &end);
        if (end == p) {
            ZBcontextFree(el, ctx);
            // The message holds the text from the failing number on. Nothing was stored in out
            // yet, so freeing the array is enough.
            return ZBerror(ef, 112, p);
        }
        (i % 2 ? el[i / 2].y : el[i / 2].x) = d;
        p = end;
    }
    out->xy.size = static_cast<uint32_t>(n);
    out->xy.elements = el;
    return 1;
}

// Tries the forms in a fixed order: a count with bit characters, bit characters alone, enumeration
// words, then base64. The order matters, as a text such as "yn" is read as the bits 1 and 0 even
// when the definition has an enumeration.
int ZBbvecStringInput(const char *text, const char *penum, PropDefinitionP, int64_t, ContextP ctx,
                      ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text) return 0;
    const char *t = skip_elem_seps(text);
    // The whole value may stand in one brace pair (the braced output form).
    std::string inner;
    if (text[0] == '{' || *skip_white(text) == '{') {
        const char *open = std::strchr(text, '{');
        const char *close = std::strrchr(text, '}');
        // The pair is taken off only when nothing but white space follows the last closing brace.
        // inner is declared outside the block because t goes on pointing into it.
        if (close && close > open && !*skip_white(close + 1)) {
            inner.assign(open + 1, close);
            t = skip_elem_seps(inner.c_str());
        }
    }
    // Frees the vector's own words, so it is for failures after alloc_bits; before that ZBerror is
    // called directly.
    auto fail = [&](int code, const char *arg) {
        ZBcontextFree(out->bv.elements, ctx);
        *out = pv_null;
        return ZBerror(ef, code, arg);
    };
    if (std::isdigit(static_cast<unsigned char>(*t)) && std::strchr(t, ':')) {
        char *end = nullptr;
        const unsigned long long n = std::strtoull(t, &end, 10);
        if (end == t || n > zbin::kMaxElements) return ZBerror(ef, 107, text);
        // The separators after the colon and the marks B and % are optional: "4:B%1010" and
        // "4:1010" give the same bits.
        const char *p = zbin::skip_seps(std::strchr(t, ':') + 1);
        if (*p == 'B') p++;
        if (*p == '%') p++;
        if (!alloc_bits(out, n, ctx)) return ZBerror(ef, 1);
        // Another character before n bits are read is an error here, while a shorter text leaves
        // the remaining bits clear.
        if (!read_bit_chars(p, n, out, true)) return fail(203, text);
        store_count(out);
        return 1;
    }
    {
        const char *p = t;
        if (*p == 'B') p++;
        if (*p == '%') p++;
        size_t len = 0;
        while (is_bit_char(p[len])) len++;
        // The whole text has to consist of bit characters; with anything behind them the next
        // forms are tried.
        if (len && !p[len]) {
            if (!alloc_bits(out, len, ctx)) return ZBerror(ef, 1);
            read_bit_chars(p, len, out, false);
            store_count(out);
            return 1;
        }
    }
    if (penum && *penum) {
        // A leading "^" is not part of the first name and is stepped over before fields are
        // counted and decoded.
        const char *e = *penum == '^' ? penum + 1 : penum;
        // The highest value gives the number of bits, since value 0 has none: 4 fields make 3
        // bits, for the values 1 to 3.
        const int n = ZBcountEnumFields(e) - 1;
        if (n < 0) return ZBerror(ef, 299, penum);
        List words;
        if (!words.split(t, kWhite)) return ZBerror(ef, 300, t);
        if (!alloc_bits(out, static_cast<uint64_t>(n), ctx)) return ZBerror(ef, 1);
        for (int i = 0; i < words.n; i++) {
            const int v = ZBdecodeIntOrEnum(words.items[i], e);
            if (v == ZB_ENUM_NOMATCH || v < 0 || v > n) return fail(300, words.items[i]);
            // Value 1 is bit 0 and value 3 is bit 2. Value 0 is accepted and sets nothing, and a
            // repeated word sets its bit again without harm.
            if (v >= 1) set_bit(out, static_cast<uint64_t>(v - 1));
        }
        store_count(out);
        return 1;
    }
    if (!ZBisBase64(t, -1)) return ZBerror(ef, 203, text);
    size_t len = 0;
    bool failed = false;
    // Decoded without a context, as the bytes are only needed until return and are released with
    // ZBfree.
    unsigned char *bytes = decode_bytes(t, nullptr, ef, &len, &failed);
    if (failed) return 0;
    // Releases the bytes on each of the returns that follow.
    struct Free {
        unsigned char *b;
        ~Free() { ZBfree(b); }
    } release{bytes};
    if (len < 4) return 0;
    // Tells characters from the binary form by the first four bytes. A binary count cannot be
    // mistaken for them: one that starts with the byte '0', 0x30, would be far above the limit of
    // 32768.
    if (std::all_of(bytes, bytes + 4, [](unsigned char c) { return c == '0' || c == '1'; })) {
        if (!alloc_bits(out, len, ctx)) return ZBerror(ef, 1);
        // The decoded bytes carry no promise of a terminator, and read_bit_chars looks for one, so
        // they are copied into a string.
        const std::string chars(reinterpret_cast<const char *>(bytes), len);
        read_bit_chars(chars.c_str(), len, out, false);
        store_count(out);
        return 1;
    }
    // The count stands first, highest byte first: the bytes 0, 0, 1 and 4 mean 260 bits.
    const uint64_t n = static_cast<uint64_t>(bytes[0]) << 24 | static_cast<uint64_t>(bytes[1]) << 16 |
                       static_cast<uint64_t>(bytes[2]) << 8 | bytes[3];
    if (n > 32768) return ZBerror(ef, 203, text);
    if (!alloc_bits(out, n, ctx)) return ZBerror(ef, 1);
    // The bytes fill each word from the top, matching set_bit: byte 0 is shifted by 24, byte 3 by
    // 0, and byte 4 starts word 1. 12 bits need 2 bytes; if the data ends early, the remaining
    // bits stay clear.
    for (uint64_t i = 0; i < (n + 7) / 8 && 4 + i < len; i++)
        out->bv.elements[i / 4] |= static_cast<uint32_t>(bytes[4 + i]) << (24 - 8 * (i % 4));
    store_count(out);
    return 1;
} catch (...) {
    zkit::report_exception("ZBbvecStringInput", ef);
    return 0;
}

int ZBblobStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                      ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    // Only the exact text "NULL" counts as no value; with a blank around it, it is ordinary
    // content.
    if (!text || std::strcmp(text, "NULL") == 0) return 1;
    // The compressed form is tried before plain hexadecimal. Base64 that does not start with a
    // zlib header is not decoded at all and falls through to the forms below.
    if (ZBisBase64(text, -1) && looks_compressed(text)) {
        size_t len = 0;
        auto *bytes = static_cast<uint8_t *>(ZBunpackBuffer(text, std::strlen(text), 0, 1, ctx, ef, &len));
        if (!bytes) return 0;
        out->b.data = bytes;
        out->b.size = static_cast<uint32_t>(len);
        return 1;
    }
    const size_t n = std::strlen(text);
    if (is_plain_hex(text)) {
        // One byte more than the data for a closing zero, which the size does not count.
        auto *bytes = static_cast<uint8_t *>(ZBcontextMalloc(n / 2 + 1, ctx));
        if (!bytes) return ZBerror(ef, 1);
        // Two digits make a byte, the high half first: "4A" is 4 * 16 + 10 = 74.
        for (size_t i = 0; i < n / 2; i++)
            bytes[i] = static_cast<uint8_t>(ZBdecodeHexValue(text[2 * i]) << 4 | ZBdecodeHexValue(text[2 * i + 1]));
        bytes[n / 2] = 0;
        out->b.data = bytes;
        out->b.size = static_cast<uint32_t>(n / 2);
        return 1;
    }
    // Any other text is the blob's content as it stands, white space included. The copy ends in a
    // zero byte that the size leaves out.
    char *copy = ZBdupString(text, ctx);
    if (!copy) return ZBerror(ef, 1);
    out->b.data = reinterpret_cast<uint8_t *>(copy);
    out->b.size = static_cast<uint32_t>(n);
    return 1;
}

}  // extern "C"
