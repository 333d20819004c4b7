// Text output of texts, vectors and blobs: the StringOutput members of
// strings, Unicode and short strings, the number, text, colour, choice,
// sparse, bit and XY vectors, and blobs.
//
// As for the scalar members, a text that does not fit (also an element list
// that stops short, or a compressed text that would no longer decode) is
// cut inside the buffer and the member returns 0.  Every single-quoted SQL
// literal doubles the single quotes of the data, so a quote in a value
// never ends the literal.
#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "types/zkit_output_int.h"
#include "types/zkit_types_internal.h"
#include "runtime/zkit_entry_int.h"

using zbvout::Text;
using zbvout::any_sql;
using zbvout::has_text;

namespace {

// Index value that asks for the number of elements, characters or bytes instead of an element. It
// has to be tested before an index is unpacked, because it lies below 32768 and pick_of would read
// it as the single unit 32766.
constexpr int64_t kSize = 32766;

// ---- escapes ---------------------------------------------------------------

// A backslash before tab, line feed, vertical tab, carriage return, double
// quote and backslash; the control characters by their letters.
const char *escape_of(unsigned c) {
    // A null result means the character has no escape and is copied as it is. Each escape here is
    // exactly two bytes, which put_escaped relies on when it writes them with a fixed length.
    switch (c) {
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\r': return "\\r";
        case '"': return "\\\"";
        case '\\': return "\\\\";
        default: return nullptr;
    }
}

// Plain bytes are gathered into runs and copied in one go, while each escape goes in as one unit.
// For the four bytes ab"c the loop counts a run of 2, copies "ab", writes the escaped quote and
// resets the run; the "c" is left over as a run of 1.
void put_escaped(Text &t, const char *s, size_t n) {
    size_t run = 0;  // plain bytes waiting to be copied
    for (size_t i = 0; i < n && !t.cut; i++) {
        const char *e = escape_of(static_cast<unsigned char>(s[i]));
        if (!e) {
            run++;
            continue;
        }
        // The run ends just before position i, so it starts at i - run. It must go out before the
        // escape, or the bytes would change places.
        t.put(s + i - run, run);
        run = 0;
        t.put_unit(e, 2);
    }
    // The bytes after the last escape. Here the run ends at n, which holds only when the loop has
    // reached the end of the text.
    if (!t.cut) t.put(s + n - run, run);
}

// XML entities for the five specials, a blank for tab, line feed, vertical
// tab and carriage return.
const char *xml_of(unsigned c) {
    switch (c) {
        case '\t':
        case '\n':
        case '\v':
        case '\r': return " ";
        default: return zbvout::xml_entity(c);
    }
}

void put_xml(Text &t, const char *s, size_t n) {
    for (size_t i = 0; i < n && !t.cut; i++) {
        const char *e = xml_of(static_cast<unsigned char>(s[i]));
        // The replacements differ in length, from the one blank of a tab to a whole entity, so the
        // length is measured. Each goes in as one unit, so that a cut does not leave half an
        // entity.
        if (e) t.put_unit(e, std::strlen(e));
        else t.put_unit(s + i, 1);
    }
}

// URL encoding: a blank as "+", a line end as "%0D%0A", letters, digits
// and "." as they are, every other byte as "%" and two hex digits.
void put_urlencoded(Text &t, const char *s, size_t n) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n && !t.cut; i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ') {
            t.put_unit("+", 1);
        } else if (c == '\r' || c == '\n') {
            // A carriage return and its line feed are one line end, so the line feed is skipped:
            // "a\r\nb" gives "a%0D%0Ab", as does "a\nb". A lone carriage return is written the
            // same way.
            if (c == '\r' && i + 1 < n && s[i + 1] == '\n') i++;
            t.put_unit("%0D%0A", 6);
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.') {
            t.put_unit(s + i, 1);
        } else {
            // The two halves of the byte index the digit table: "/" is 0x2F and becomes "%2F". A
            // UTF-8 character of two bytes becomes two such triples.
            const char e[3] = {'%', hex[c >> 4], hex[c & 15]};
            t.put_unit(e, 3);
        }
    }
}

// An SQL string literal: NUL, backspace, tab, line feed, carriage return and
// byte 26 by their escapes, a backslash before double quotes and
// backslashes, single quotes doubled.
void put_sql_literal(Text &t, const char *s, size_t n, bool stream_form = false) {
    // The loop handles one byte at a time, so NUL bytes inside the n bytes are escaped and do not
    // end the text. Every replacement is two bytes long, the doubled single quote included, which
    // is why one put_unit call with length 2 serves them all.
    t.put('\'');
    for (size_t i = 0; i < n && !t.cut; i++) {
        const char c = s[i];
        const char *e = nullptr;
        switch (c) {
            case 0: e = "\\0"; break;
            case 8: e = "\\b"; break;
            case 9: e = "\\t"; break;
            case 10: e = "\\n"; break;
            // Only the stream form escapes the vertical tab; otherwise the byte is copied
            // unchanged. The stream form also writes byte 26 with a small z instead of a capital
            // one.
            case 11: e = stream_form ? "\\v" : nullptr; break;
            case 13: e = "\\r"; break;
            case 26: e = stream_form ? "\\z" : "\\Z"; break;
            case '"': e = "\\\""; break;
            case '\\': e = "\\\\"; break;
            case '\'': e = "''"; break;
            default: break;
        }
        if (e) t.put_unit(e, 2);
        else t.put_unit(&c, 1);
    }
    t.put('\'');
}

// An element of a PostgreSQL array literal: between double quotes, a
// backslash before double quotes and backslashes, single quotes doubled
// (the literal around the array is single-quoted).
void put_array_element(Text &t, const char *s, size_t n) {
    // Two layers of quoting meet here: the backslashes serve the array element, the doubled single
    // quotes the literal around the array. The text it's "x" becomes "it''s \"x\"" with its outer
    // double quotes.
    t.put('"');
    for (size_t i = 0; i < n && !t.cut; i++) {
        const char c = s[i];
        if (c == '"' || c == '\\') t.put_unit(c == '"' ? "\\\"" : "\\\\", 2);
        else if (c == '\'') t.put_unit("''", 2);
        else t.put_unit(&c, 1);
    }
    t.put('"');
}

// UTF-8 of wide characters; a character goes in whole or not at all.
void put_utf8(Text &t, const wchar_t *s, size_t n) {
    for (size_t i = 0; i < n && !t.cut; i++) {
        char b[8];
        int len = 0;
        utf8char(b, s[i], &len);
        t.put_unit(b, static_cast<size_t>(len));
    }
}

// The same conversion as put_utf8, but into a string, for callers that must escape the bytes
// afterwards. It allocates, so the exported members that reach it have a catch block.
std::string utf8_of(const wchar_t *s, size_t n) {
    std::string u;
    for (size_t i = 0; i < n; i++) {
        char b[8];
        int len = 0;
        utf8char(b, s[i], &len);
        u.append(b, static_cast<size_t>(len));
    }
    return u;
}

// ---- words and ranges --------------------------------------------------------

// The word separators of a text (the definition's, else a line feed when
// the text holds one, else a tab when it holds one, else any white space).
template <typename C>
std::basic_string<C> separators_of(const C *text, size_t n, PropDefinitionP ps) {
    using Str = std::basic_string<C>;
    // A separator text in the definition wins over anything found in the text. Each of its
    // characters is a separator of its own, since word_of looks single characters up in the set.
    if (ps && ps->pseparator && *ps->pseparator) {
        if constexpr (sizeof(C) == 1) return Str(ps->pseparator);
        wchar_t w[256];
        // The definition holds UTF-8, so for wide text it is decoded first, into at most 255
        // characters. If nothing can be decoded, the choice falls through to the rules based on
        // the text.
        const int k = ZBdecodeUTF8(w, 255, ps->pseparator);
        if (k > 0) return Str(w, w + k);
    }
    const Str t(text, n);
    // The whole text decides, not the part near the wanted word: "a b\nc d" has the two words "a
    // b" and "c d", because one line feed anywhere stops blanks and tabs from separating.
    if (t.find(C('\n')) != Str::npos) return Str(1, C('\n'));
    if (t.find(C('\t')) != Str::npos) return Str(1, C('\t'));
    // The closing 0 ends the list for the string constructor, which reads up to a zero character.
    const C blanks[] = {' ', '\t', '\n', '\r', '\v', '\f', static_cast<C>(0xa0), 0};
    return Str(blanks);
}

template <typename C>
bool space(C c) {
    // Used for trimming only. The no-break space 0xa0 is missing here although it may separate
    // words, so it stays at the edge of a word when line feeds or tabs are the separators.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Word k of a text as list elements: braces and double quotes keep
// separators inside a word.  The word is trimmed; false when there is none.
template <typename C>
bool word_of(const C *s, size_t n, const std::basic_string<C> &seps, int64_t k, size_t *wb,
             size_t *we) {
    // Scans the words from the start, with p at the beginning of word number at, until word k is
    // reached. With blanks as separators, a {b c} "d e" has three words; the braces and quotes
    // stay part of the reported span. The result is half open: wb is the first character, we the
    // one after the last.
    size_t p = 0;
    int64_t at = 0;
    auto is_sep = [&](C c) { return seps.find(c) != std::basic_string<C>::npos; };
    for (;;) {
        size_t e = p;
        int depth = 0;
        bool quoted = false;
        while (e < n) {
            const C c = s[e];
            // A double quote counts only outside braces, and braces count only outside quotes. A
            // closing brace without an opening one is plain text, so the depth never falls below
            // 0.
            if (c == '"' && depth == 0) quoted = !quoted;
            else if (!quoted && c == '{') depth++;
            else if (!quoted && c == '}' && depth > 0) depth--;
            else if (!quoted && depth == 0 && is_sep(c)) break;
            e++;
        }
        // Trimming matters when the separators are not blanks: with line feeds, the second line of
        // "a\n b " yields "b". Word 0 may be empty when the text begins with a separator, and that
        // still counts as found.
        if (at == k) {
            size_t b = p;
            while (b < e && space(s[b])) b++;
            while (e > b && space(s[e - 1])) e--;
            *wb = b;
            *we = e;
            return true;
        }
        // A run of separators counts as one, and separators at the end open no further word: "a  b
        // " has words 0 and 1, and asking for word 2 returns false.
        if (e >= n) return false;
        while (e < n && is_sep(s[e])) e++;
        if (e >= n) return false;
        p = e;
        at++;
    }
}

// What a field index of 0 or more selects of n units: a word (range false)
// or the units first to last.  An index whose range part lies below its
// first unit names that unit alone when it is below 32768; a larger one is
// an element number past the 15 bits of the first part (no slice packs so:
// the slices of these types are ordered), which the layout cannot carry,
// and names nothing (first INT64_MAX), as element access reads it.  Bit
// vectors, whose slices may run backwards, read their first bit there.
struct Pick {
    bool range;
    // Without a range both hold the same unit, so a caller may loop from first to last, or compute
    // last - first + 1, without looking at range.
    int64_t first, last;
};
Pick pick_of(int64_t idx, int64_t n, bool backwards_first = false) {
    // The low 15 bits hold the first unit, the bits above them the last unit plus 1, so that 0
    // there means no range. Units 2 to 5 are packed as 2 + 6 * 32768 = 196610, which gives first 2
    // and last 6 - 1 = 5. A plain 3 gives first 3 and last -1.
    const int64_t first = idx & 0x7fff, last = (idx >> 15) - 1;
    if (last < first) {
        // For example 40000 unpacks to first 7232 and last 0, which is no slice. INT64_MAX then
        // fails the callers' test of first against the number of units.
        const int64_t one = idx < 32768 || backwards_first ? first : INT64_MAX;
        return {false, one, one};
    }
    // Only the end is clamped to the text. The start may still lie at or past n, so callers must
    // test first before they use last or form a length from the two.
    return {true, first, last >= n ? n - 1 : last};
}

// ---- strings -------------------------------------------------------------------

// The path pieces of the string member's pseudo fields.
std::string dirname_of(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Slashes at the end are gone by now, except for a text that is a single slash: "/a/b/" has
    // become "/a/b". A text without any slash lies in the current directory and yields ".".
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    // Steps back over a run of slashes, so "a//b" gives "a". When the run reaches the start, as in
    // "/b", the directory is the root, and "/" is returned instead of an empty text.
    size_t cut = slash;
    while (cut > 0 && p[cut - 1] == '/') cut--;
    return cut == 0 ? "/" : p.substr(0, cut);
}

// Codes -5 to -7 give the directory, the text before the last ".", and the last path component;
// other codes give the extension. "a.tar.gz" yields "a.tar" for -6 and ".gz" for the extension.
std::string path_piece(const std::string &s, int64_t code) {
    switch (code) {
        case -5: return dirname_of(s);
        case -6: {
            const size_t dot = s.rfind('.');
            return dot == std::string::npos ? s : s.substr(0, dot);
        }
        // A backslash separates only when the text has no forward slash at all. Without either,
        // the whole text is the last component.
        case -7: {
            size_t cut = s.rfind('/');
            if (cut == std::string::npos) cut = s.rfind('\\');
            return cut == std::string::npos ? s : s.substr(cut + 1);
        }
        default: {
            // From the last "." of the last path component, the "." included.
            const size_t slash = s.find_last_of("/\\");
            const size_t dot = s.rfind('.');
            // A "." before the last separator belongs to a directory, so "/a.b/c" has no extension
            // and yields an empty text.
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
            return s.substr(dot);
        }
    }
}

// Writes a text of the string member (s NULL or n 0: an absent text).
void put_string(Text &t, const char *s, size_t n, uint32_t flags) {
    // The order of the tests below ranks the flags: SQL first, then numeric, then the handling of
    // absent texts, then XML, URL encoding and quoting. A flag further down has no effect once an
    // earlier form has been chosen.
    const bool absent = !s || n == 0;
    if (any_sql(flags)) {
        if (absent) t.put("NULL");
        else put_sql_literal(t, s, n);
        return;
    }
    // Writes the byte values, "AB" as "65 66". An absent text gives nothing or "{}" here, never
    // NULL. The loop relies on n alone, so s NULL must come with n 0.
    if (flags & PVOUT_NUMERIC) {
        const bool braces = flags & PVOUT_BRACES;
        if (braces) t.put('{');
        for (size_t i = 0; i < n && !t.cut; i++) {
            if (i) t.put(' ');
            t.printf("%u", static_cast<unsigned char>(s[i]));
        }
        if (braces) t.put('}');
        return;
    }
    // Three results for an absent text: NULL by default, a pair of double quotes with
    // PVOUT_EMPTYNULL and PVOUT_QUOTE, and nothing at all with PVOUT_EMPTYNULL alone.
    if (absent) {
        if (!(flags & PVOUT_EMPTYNULL)) t.put("NULL");
        else if (flags & PVOUT_QUOTE) t.put("\"\"");
        return;
    }
    const bool quote = flags & PVOUT_QUOTE;
    if (quote) t.put('"');
    // PVOUT_DECIMAL selects the XML form for texts. Backslash escapes are used only between
    // quotes; without quotes the bytes are copied unchanged.
    if (flags & PVOUT_DECIMAL) put_xml(t, s, n);
    else if (flags & PVOUT_URLENCODE) put_urlencoded(t, s, n);
    else if (quote) put_escaped(t, s, n);
    else t.put(s, n);
    if (quote) t.put('"');
}

size_t string_length(const PropValue *v) {
    if (!v || !v->S.s) return 0;
    // A length of 0 is taken as not recorded, and the text is then measured up to its NUL. A
    // recorded length is used as it is, so it can cover NUL bytes inside the text.
    const size_t n = ZB_STRLEN(v->S);
    return n ? n : std::strlen(v->S.s);
}

// ---- vectors ---------------------------------------------------------------------

// Braces and separators of a written element list.  The list stops once
// the room left falls to the member's margin (the closing brace still
// goes in) and then counts as cut.
struct List {
    Text &t;
    bool braces;
    char sep;
    // Room that must stay free before another element is started, with one more byte for the
    // closing brace when there are braces.
    size_t margin;
    bool first = true;
    List(Text &text, uint32_t flags, size_t m)
        : t(text), braces(flags & PVOUT_BRACES), sep(flags & PVOUT_NEWLINES ? '\n' : ' '),
          margin(m + (braces ? 1 : 0)) {
        if (braces) t.put('{');
    }
    // Room for one more element.
    bool next() {
        if (t.cut) return false;
        // Tested before the separator is written, so a list that stops early does not end in a
        // dangling separator. Setting cut here makes the whole call count as cut, although
        // everything written so far did fit.
        if (t.room() <= margin) {
            t.cut = true;
            return false;
        }
        if (!first) t.put(sep);
        first = false;
        return true;
    }
    void close() {
        if (!braces) return;
        // A cut list still gets its closing brace, written straight into the buffer together with
        // a new terminating NUL. That needs two free bytes, which is why n must lie below size -
        // 1.
        if (t.cut && t.n < t.size - 1) {
            t.buf[t.n++] = '}';
            t.buf[t.n] = 0;
        } else {
            t.put('}');
        }
    }
};

// The number form of float and double vector elements.
void put_vector_number(Text &t, uint32_t flags, double x, int precision, int decimals) {
    // Numbers of large magnitude ignore PVOUT_PRECISION and PVOUT_COMPACT and take the %g or fixed
    // form: with 6 decimals, 2e9 is written as 2000000000.000000. The limits differ by sign: 1e9
    // itself is not large, -1e9 is. A NaN fails both comparisons and counts as not large.
    const bool large = x > 1e9 || x <= -1e9;
    if (!large && (flags & PVOUT_PRECISION)) zbvout::put_strfloat(t, x, precision);
    else if (!large && (flags & PVOUT_COMPACT)) zbvout::put_strfloat(t, x, decimals);
    else if (flags & PVOUT_GFORMAT) t.printf("%g", x);
    else t.printf("%.*f", decimals, x);
}

// One element type of the shared number-vector frame.
struct NumberForm {
    // The room to keep free per element, passed to List: margin for the whole vector, range_margin
    // for a slice.
    size_t margin, range_margin;
    bool raw;  // PVOUT_RAW copies the elements (short vectors)
};

// The frame of the number vectors: E the element, Plain and Sql write one
// element in the plain and the SQL element forms.
template <typename E, typename Plain, typename Sql>
int number_vector(char *buf, size_t size, PropValueP v, uint32_t flags, int64_t idx,
                  size_t *outlen, const NumberForm &form, Plain plain, Sql sql) {
    Text t(buf, size);
    // Stands for any of the number vectors, so one frame can serve them all. This works only while
    // each of those types is laid out as a 32-bit count followed by the element pointer.
    struct Counted {
        uint32_t size;
        E *elements;
    } vec{0, nullptr};
    // Copies the head of the value instead of casting the pointer, which would break the aliasing
    // rules. For v NULL the count stays 0 and the pointer null.
    if (v) std::memcpy(&vec, v, sizeof vec);
    const uint32_t n = vec.size;
    if (idx == kSize) {
        t.printf("%u", v ? n : 0);
        return t.done(outlen);
    }
    // The array form has its turn before the general SQL test below, which fails the call for the
    // SQL forms a number vector does not have. The vector 1 2 3 is written as '{1,2,3}', and an
    // empty one as NULL without quotes.
    if (flags & PVOUT_SQLARRAY) {
        if (!v || !vec.elements || n == 0) {
            t.put("NULL");
            return t.done(outlen);
        }
        t.put("'{");
        for (uint32_t i = 0; i < n && !t.cut; i++) {
            if (i) t.put(',');
            sql(t, vec.elements[i]);
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    // A count without elements gives an empty text and success. A count of 0 goes on, so that an
    // empty vector can still be written as "{}".
    if (!v || (n > 0 && !vec.elements)) return t.done(outlen);
    if ((flags & PVOUT_RAW) && form.raw) {
        const size_t bytes = sizeof(E) * n;
        // The raw copy bypasses Text and may fill the buffer completely: three short integers need
        // 6 bytes, and a size of 6 is enough. The NUL is added only when a byte is left, so the
        // caller must go by outlen.
        if (size < bytes) return t.fail(outlen);
        std::memcpy(buf, vec.elements, bytes);
        if (size > bytes) buf[bytes] = 0;
        if (outlen) *outlen = bytes;
        return 1;
    }
    uint32_t first = 0, last = n ? n - 1 : 0;
    size_t margin = form.margin;
    if (idx != -1) {
        if (idx < 0) return t.fail(outlen);
        const Pick p = pick_of(idx, n);
        // Must come before the elements are touched and before last is used, because pick_of
        // clamps only the end. It also catches the INT64_MAX of an index that names nothing.
        if (p.first >= n) return t.fail(outlen);
        if (!p.range) {
            // A single element is written without braces of its own, so an integer pair comes out
            // as "1 2" even when the flags ask for braces.
            plain(t, vec.elements[p.first], flags & ~PVOUT_BRACES);
            return t.done(outlen);
        }
        first = static_cast<uint32_t>(p.first);
        last = static_cast<uint32_t>(p.last);
        margin = form.range_margin;
    }
    List list(t, flags, margin);
    // The test of n keeps an empty vector from reading element 0, since first and last are both 0
    // then. The call of next comes last, as it writes the separator.
    for (uint32_t i = first; n && i <= last && list.next(); i++) plain(t, vec.elements[i], flags);
    list.close();
    return t.done(outlen);
}

// The format must take a 64-bit integer, because x is passed to it as int64_t whatever the element
// type was.
void put_name_or(Text &t, uint32_t flags, const char *penum, int64_t x, const char *fmt) {
    if ((flags & PVOUT_SYMBOLIC) && has_text(penum)) zbvout::put_enum(t, x, penum);
    else t.printf(fmt, x);
}

// A text element of a string or Unicode vector (s NULL: no text).
void put_vector_text(Text &t, uint32_t flags, const char *s, size_t n, bool url) {
    // Unlike put_string, PVOUT_EMPTYNULL writes the pair of double quotes here even without
    // PVOUT_QUOTE, so the missing element keeps its place in the list.
    if (!s) {
        t.put(flags & PVOUT_EMPTYNULL ? "\"\"" : "NULL");
        return;
    }
    // Elements separated by blanks need quotes to stay apart. With one element per line they are
    // left out unless PVOUT_QUOTE asks for them.
    const bool quote = !(flags & PVOUT_NEWLINES) || (flags & PVOUT_QUOTE);
    if (quote) t.put('"');
    if (url && (flags & PVOUT_URLENCODE)) put_urlencoded(t, s, n);
    else put_escaped(t, s, n);
    if (quote) t.put('"');
}

// String and Unicode vectors share one frame; Text_of gives element i as
// UTF-8 (false for an element without text).
template <typename TextOf>
int text_vector(Text &t, const PropValue *v, uint32_t count, bool has_elements, uint32_t flags,
                int64_t idx, size_t *outlen, bool url, TextOf text_of) {
    if (idx == kSize) {
        t.printf("%u", v ? count : 0);
        return t.done(outlen);
    }
    // Reused for every element. Its content counts only after text_of has returned true; an
    // element without text leaves the previous one in it.
    std::string s;
    if (flags & PVOUT_SQLARRAY) {
        if (!v || !has_elements || count == 0) {
            // An empty text vector becomes an empty array literal, whereas the number vectors
            // write NULL.
            t.put("'{}'");
            return t.done(outlen);
        }
        t.put("'{");
        for (uint32_t i = 0; i < count && !t.cut; i++) {
            if (i) t.put(',');
            if (text_of(i, &s)) put_array_element(t, s.data(), s.size());
            else t.put("\"\"");
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    if (!v || !has_elements) return t.done(outlen);
    uint32_t first = 0, last = count ? count - 1 : 0;
    if (idx != -1) {
        if (idx < 0) return t.fail(outlen);
        const Pick p = pick_of(idx, count);
        if (p.first >= count) return t.fail(outlen);
        if (!p.range) {
            // A single element is written as it is, without quotes or escapes. One without text
            // writes nothing, and the call still succeeds.
            if (text_of(static_cast<uint32_t>(p.first), &s)) t.put(s.data(), s.size());
            return t.done(outlen);
        }
        first = static_cast<uint32_t>(p.first);
        last = static_cast<uint32_t>(p.last);
    }
    List list(t, flags, 0);
    for (uint32_t i = first; count && i <= last && list.next(); i++) {
        if (text_of(i, &s)) put_vector_text(t, flags, s.data(), s.size(), url);
        else put_vector_text(t, flags, nullptr, 0, url);
    }
    list.close();
    return t.done(outlen);
}

// ---- compressed and encoded bytes -----------------------------------------------

// Base64 of bytes, with "=" padding or without, in pieces of 3,072 bytes.
void put_base64(Text &t, const unsigned char *d, size_t n, bool pad) {
    // 3,072 is a multiple of 3, so each full piece becomes exactly 4,096 characters and needs no
    // padding; only the last piece can. With another piece size, "=" could appear in the middle of
    // the text. The 4 spare bytes leave room for a terminator.
    char q[4100];
    for (size_t i = 0; i < n && !t.cut; i += 3072) {
        const unsigned k = static_cast<unsigned>(n - i < 3072 ? n - i : 3072);
        const int len = ZBencodeBase64(q, sizeof q, d + i, k, pad ? 1 : 0);
        t.put(q, static_cast<size_t>(len));
    }
}

// The compressed-blob text of bytes: deflated (zlib) or as they are, in
// padded base64.  False when the deflated bytes exceed the limit.
bool put_compressed(Text &t, const unsigned char *d, size_t n, bool deflate, size_t limit) {
    // The limit applies to the bytes before base64, which adds a third to them. It is tested
    // before anything is written, so after a false result this function has left t untouched.
    if (!deflate) {
        if (n > limit) return false;
        put_base64(t, d, n, true);
        return true;
    }
    // The worst-case size for n input bytes, so compress2 does not run out of room. The call
    // replaces len by the size really used, and only that many bytes are encoded.
    uLongf len = compressBound(static_cast<uLong>(n));
    std::vector<unsigned char> z(len);
    if (compress2(z.data(), &len, d, static_cast<uLong>(n), Z_DEFAULT_COMPRESSION) != Z_OK ||
        len > limit)
        return false;
    put_base64(t, z.data(), len, true);
    return true;
}

// Bit i of a bit vector (most significant bit of each word first).
inline bool bit_at(const BitVec &b, uint32_t i) {
    // Bit 0 is the top bit of word 0, and bit 33 is in word 1, shifted down by 30. The index is
    // not checked, so callers keep it below the size of the vector.
    return (b.elements[i / 32] >> (31 - i % 32)) & 1u;
}

}  // namespace

namespace zbvout {

// The functions of this block hand the file's local helpers to the other output members under
// names of their own, so both use the same escaping and word rules.
void put_backslashed(Text &t, const char *s, size_t n) { put_escaped(t, s, n); }
void put_sql_quoted(Text &t, const char *s, size_t n, bool stream_form) {
    put_sql_literal(t, s, n, stream_form);
}
std::string utf8_text(const wchar_t *s, size_t n) { return utf8_of(s, n); }
// The separators are worked out from the text anew on each call. The span is half open, from *b up
// to but not including *e, and both are set only when the result is true.
bool word_span(const char *s, size_t n, PropDefinitionP ps, int64_t k, size_t *b, size_t *e) {
    return word_of(s, n, separators_of(s, n, ps), k, b, e);
}
bool word_span(const wchar_t *s, size_t n, PropDefinitionP ps, int64_t k, size_t *b, size_t *e) {
    return word_of(s, n, separators_of(s, n, ps), k, b, e);
}
std::string path_part(const std::string &s, int64_t code) { return path_piece(s, code); }
size_t string_bytes(const PropValue *v) { return string_length(v); }
void put_base64_text(Text &t, const unsigned char *d, size_t n, bool pad) {
    put_base64(t, d, n, pad);
}
bool put_compressed_text(Text &t, const unsigned char *d, size_t n, bool deflate, size_t limit) {
    return put_compressed(t, d, n, deflate, limit);
}
void put_vector_element(Text &t, uint32_t flags, double x, int precision, int decimals) {
    put_vector_number(t, flags, x, precision, decimals);
}

}  // namespace zbvout

extern "C" {

// Index -1 writes the whole text, -8 to -5 its path pieces, and 0 or more a word or a range of
// bytes. The path and separator strings can throw, so the function body is a try block that keeps
// exceptions from leaving a C function.
int ZBstringStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                         const char *penum, int precision, PropDefinitionP ps, int64_t idx,
                         size_t *outlen) try {
    Text t(buf, size);
    const char *s = v ? v->S.s : nullptr;
    const size_t n = string_length(v);
    if (idx == kSize) {
        t.printf("%zu", n);
        return t.done(outlen);
    }
    // The path pieces go through put_string like the text itself, so the flags apply to them too.
    // An empty piece, such as the extension of "abc", is written as an absent text.
    if (idx >= -8 && idx <= -5) {
        if (n == 0) put_string(t, nullptr, 0, flags);
        else {
            const std::string piece = path_piece(std::string(s, n), idx);
            put_string(t, piece.data(), piece.size(), flags);
        }
        return t.done(outlen);
    }
    (void)pass;
    (void)penum;
    (void)precision;
    if (idx >= 0) {
        if (n == 0) return t.fail(outlen);
        const Pick p = pick_of(idx, static_cast<int64_t>(n));
        if (!p.range) {
            size_t wb, we;
            // Index 1 of "red green blue" gives "green". A word that does not exist is a failure,
            // unlike a range past the end below.
            if (!word_of(s, n, separators_of(s, n, ps), p.first, &wb, &we))
                return t.fail(outlen);
            put_string(t, s + wb, we - wb, flags);
        } else if (p.first >= static_cast<int64_t>(n)) {
            // A range that starts past the end is an absent text and succeeds, so it may come out
            // as NULL.
            put_string(t, nullptr, 0, flags);
        } else {
            // Ranges count bytes, not characters. Index 1 + 3 * 32768 = 98305 takes bytes 1 to 2,
            // the "el" of "hello".
            put_string(t, s + p.first, static_cast<size_t>(p.last - p.first + 1), flags);
        }
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    put_string(t, s, n, flags);
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBstringStringOutput", buf, size, outlen);
}

int ZBurlStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                      const char *penum, int precision, PropDefinitionP ps, int64_t idx,
                      size_t *outlen) try {
    const char *s = v ? v->S.s : nullptr;
    // Everything that is not a part of a URL is left to the string member: negative indices, part
    // 3 and blank texts as the whole text, and the size request under its own index. Because the
    // index is replaced by -1, the path pieces of the string member are not available here.
    if (idx < 0 || idx == 3 || idx == kSize || zb_blank_text(s))
        return ZBstringStringOutput(buf, size, v, flags, pass, penum, precision, ps,
                                    idx == kSize ? idx : -1, outlen);
    Text t(buf, size);
    if (idx == 14) {
        // The host's address needs the network layer's resolver.
        ZBerror(nullptr, 24);
        return t.fail(outlen);
    }
    std::string part;
    // False for an index without a part, for example 15. A part that is merely empty succeeds and
    // writes an empty text.
    if (!zbvout::url_part(s, idx, &part)) return t.fail(outlen);
    const bool braces = flags & PVOUT_BRACES, quote = flags & PVOUT_QUOTE;
    // The braces go outside the quotes. The part itself is copied without escapes.
    if (braces) t.put('{');
    if (quote) t.put('"');
    t.put(part.data(), part.size());
    if (quote) t.put('"');
    if (braces) t.put('}');
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBurlStringOutput", buf, size, outlen);
}

int ZBunicodeStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                          const char *, int, PropDefinitionP ps, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    const wchar_t *s = v && v->uc.ws ? v->uc.ws : nullptr;
    // Lengths, ranges and the size count wide characters, not the bytes of the UTF-8 that is
    // written.
    const size_t len = s ? std::wcslen(s) : 0;
    if (idx == kSize) {
        t.printf("%zu", len);
        return t.done(outlen);
    }
    // The chosen piece is half open, from b up to e, and starts as the whole text. Every output
    // form below works on it, so the index has to be resolved first.
    size_t b = 0, e = len;
    if (idx >= 0) {
        if (len == 0) return t.fail(outlen);
        const Pick p = pick_of(idx, static_cast<int64_t>(len));
        if (!p.range) {
            if (!word_of(s, len, separators_of(s, len, ps), p.first, &b, &e)) return t.fail(outlen);
        } else if (p.first >= static_cast<int64_t>(len)) {
            // A range past the end becomes an absent text, as in the string member. A null s with
            // b and e equal also keeps the numeric loop below from running.
            b = e = 0;
            s = nullptr;
        } else {
            b = static_cast<size_t>(p.first);
            e = static_cast<size_t>(p.last) + 1;
        }
    }
    const bool absent = !s || e == b;
    if (any_sql(flags)) {
        if (absent) {
            t.put("NULL");
        } else {
            // Quotes doubled, a backslash before double quotes and backslashes.
            const std::string u = utf8_of(s + b, e - b);
            t.put('\'');
            // Going byte by byte through UTF-8 finds only real quotes and backslashes, since the
            // bytes of a multi-byte character are all 0x80 or above. Control characters are copied
            // unchanged here, unlike in put_sql_literal.
            for (char c : u) {
                if (t.cut) break;
                if (c == '\'') t.put_unit("''", 2);
                else if (c == '"' || c == '\\') t.put_unit(c == '"' ? "\\\"" : "\\\\", 2);
                else t.put_unit(&c, 1);
            }
            t.put('\'');
        }
        return t.done(outlen);
    }
    // Writes the character codes, not the UTF-8 bytes: "é" gives 233, where the string member
    // given the same text in UTF-8 writes "195 169".
    if (flags & PVOUT_NUMERIC) {
        const bool braces = flags & PVOUT_BRACES;
        if (braces) t.put('{');
        for (size_t i = b; i < e && !t.cut; i++) {
            if (i > b) t.put(' ');
            t.printf("%u", static_cast<unsigned>(s[i]));
        }
        if (braces) t.put('}');
        return t.done(outlen);
    }
    if (absent) {
        if (!(flags & PVOUT_EMPTYNULL)) t.put("NULL");
        else if (flags & PVOUT_QUOTE) t.put("\"\"");
        return t.done(outlen);
    }
    const bool quote = flags & PVOUT_QUOTE;
    if (quote) t.put('"');
    if (flags & PVOUT_DECIMAL) {
        const std::string u = utf8_of(s + b, e - b);
        put_xml(t, u.data(), u.size());
    } else if (quote) {
        const std::string u = utf8_of(s + b, e - b);
        put_escaped(t, u.data(), u.size());
    } else {
        // With nothing to escape, the characters go straight to the output without a temporary
        // string.
        put_utf8(t, s + b, e - b);
    }
    if (quote) t.put('"');
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBunicodeStringOutput", buf, size, outlen);
}

int ZBsstringStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                          const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    const char *s = v ? v->ss.s : "";
    // A short string may fill all its 8 bytes and then has no NUL, so the length is bounded and
    // later steps use n instead of looking for an end.
    const size_t n = v ? strnlen(v->ss.s, 8) : 0;
    if (idx == kSize) {
        t.printf("%zu", n);
        return t.done(outlen);
    }
    // An empty or missing value becomes '' here, not NULL as in the string member.
    if (any_sql(flags)) {
        put_sql_literal(t, s, n);
        return t.done(outlen);
    }
    // The index is a plain character position: there are no words and no packed ranges. All
    // negative indices write the whole text.
    if (idx >= 0) {
        if (idx >= static_cast<int64_t>(n)) return t.fail(outlen);
        t.put(s[idx]);
        return t.done(outlen);
    }
    if (flags & PVOUT_NUMERIC) {
        const bool braces = flags & PVOUT_BRACES;
        if (braces) t.put('{');
        for (size_t i = 0; i < n; i++) {
            if (i) t.put(' ');
            t.printf("%u", static_cast<unsigned char>(s[i]));
        }
        if (braces) t.put('}');
    } else if (flags & PVOUT_QUOTE) {
        t.put('"');
        put_escaped(t, s, n);
        t.put('"');
    } else {
        t.put(s, n);
    }
    return t.done(outlen);
}

int ZBcvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    // The braced triple holds the margin for the whole list, the margin for a slice, and whether a
    // raw copy is allowed. The frame calls the first lambda for plain output and the second inside
    // an SQL array.
    return number_vector<uint8_t>(
        buf, size, v, flags, idx, outlen, {4, 6, false},
        [&](Text &t, uint8_t x, uint32_t f) { put_name_or(t, f, penum, x, "%" PRId64); },
        [](Text &t, uint8_t x) { t.printf("%u", x); });
}

int ZBsvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    // The one vector type here with raw output, which copies the 16-bit elements in the byte order
    // of the machine.
    return number_vector<int16_t>(
        buf, size, v, flags, idx, outlen, {4, 4, true},
        [&](Text &t, int16_t x, uint32_t f) { put_name_or(t, f, penum, x, "%" PRId64); },
        [](Text &t, int16_t x) { t.printf("%d", x); });
}

int ZBivecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    return number_vector<int32_t>(
        buf, size, v, flags, idx, outlen, {6, 6, false},
        [&](Text &t, int32_t x, uint32_t f) { put_name_or(t, f, penum, x, "%" PRId64); },
        [](Text &t, int32_t x) { t.printf("%d", x); });
}

int ZBuint64vecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                            const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    // Written as two 32-bit halves so that all 16 digits appear: 255 becomes '00000000000000FF'
    // with its single quotes. Plain and SQL output share this form.
    auto hex = [](Text &t, uint64_t x) {
        t.printf("'%08" PRIX32 "%08" PRIX32 "'", static_cast<uint32_t>(x >> 32),
                 static_cast<uint32_t>(x));
    };
    return number_vector<uint64_t>(
        buf, size, v, flags, idx, outlen, {17, 17, false},
        [&](Text &t, uint64_t x, uint32_t) { hex(t, x); }, hex);
}

int ZBintpairvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                             const char *penum, int, PropDefinitionP, int64_t idx,
                             size_t *outlen) {
    return number_vector<IntPair>(
        buf, size, v, flags, idx, outlen, {0, 0, false},
        [&](Text &t, IntPair p, uint32_t f) {
            // With PVOUT_BRACES each pair has braces inside those of the list, as in {{1 2} {3
            // 4}}; without it the pairs run together as 1 2 3 4. An SQL array is flat too,
            // '{1,2,3,4}', because the frame puts a comma between pairs that already hold one.
            const bool braces = f & PVOUT_BRACES;
            if (braces) t.put('{');
            put_name_or(t, f, penum, p.ip_x, "%" PRId64);
            t.put(' ');
            put_name_or(t, f, penum, p.ip_y, "%" PRId64);
            if (braces) t.put('}');
        },
        [](Text &t, IntPair p) { t.printf("%d,%d", p.ip_x, p.ip_y); });
}

int ZBfvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *, int precision, PropDefinitionP, int64_t idx,
                       size_t *outlen) {
    // The elements are widened to double on the way to put_vector_number, with 6 decimals where no
    // other form is asked for.
    return number_vector<float>(
        buf, size, v, flags, idx, outlen, {0, 0, false},
        [&](Text &t, float x, uint32_t f) { put_vector_number(t, f, x, precision, 6); },
        [](Text &t, float x) { zbvout::put_strfloat(t, x, 6); });
}

int ZBdvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *, int precision, PropDefinitionP, int64_t idx,
                       size_t *outlen) {
    // Plain output uses 12 decimals, twice as many as for float; elements of an SQL array are
    // written with 6.
    return number_vector<double>(
        buf, size, v, flags, idx, outlen, {10, 10, false},
        [&](Text &t, double x, uint32_t f) { put_vector_number(t, f, x, precision, 12); },
        [](Text &t, double x) { zbvout::put_strfloat(t, x, 6); });
}

int ZBsparseivecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                             const char *penum, int, PropDefinitionP, int64_t idx,
                             size_t *outlen) {
    Text t(buf, size);
    // Each element packs a position into its low 10 bits and a signed value above them. Value 5 at
    // position 3 is stored as 5 * 1024 + 3 = 5123. Positions therefore end at 1023.
    const uint32_t n = v ? v->siv.size : 0;
    const int32_t *el = v ? v->siv.elements : nullptr;
    if (idx == kSize) {
        t.printf("%u", n);
        return t.done(outlen);
    }
    // A linear search, as the elements need not be sorted; the first match wins if a position
    // occurs twice. When nothing matches, *out keeps its old value. It must not be called with a
    // null el and a count above 0.
    auto value_at = [&](int64_t pos, int32_t *out) {
        for (uint32_t i = 0; i < n; i++)
            if ((el[i] & 0x3ff) == pos) {
                *out = el[i] >> 10;
                return true;
            }
        return false;
    };
    if (flags & PVOUT_SQLARRAY) {
        if (!el || n == 0) {
            t.put("NULL");
            return t.done(outlen);
        }
        // Positions 0 up to the highest that holds an element.
        int top = 0;
        // The array is written densely, so its length follows from the highest position and not
        // from the number of elements.
        for (uint32_t i = 0; i < n; i++) top = std::max(top, el[i] & 0x3ff);
        t.put("'{");
        for (int pos = 0; pos <= top && !t.cut; pos++) {
            // The 0 stands for positions without an element: 5 at position 1 and 7 at position 3
            // give '{0,5,0,7}'.
            int32_t x = 0;
            value_at(pos, &x);
            if (pos) t.put(',');
            t.printf("%d", x);
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    if (!el) return t.done(outlen);
    // The index is a position, not an element number, and a position that holds nothing fails
    // instead of giving 0. Packed ranges are not unpacked here.
    if (idx >= 0) {
        int32_t x;
        if (!value_at(idx, &x)) return t.fail(outlen);
        put_name_or(t, flags, penum, x, "%" PRId64);
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    List list(t, flags, 0);
    for (uint32_t i = 0; i < n && list.next(); i++) {
        // Each position and value pair has its braces whatever the flags say, as in {1 5} {3 7};
        // PVOUT_BRACES only adds the pair around the list.
        t.printf("{%d ", el[i] & 0x3ff);
        put_name_or(t, flags, penum, el[i] >> 10, "%" PRId64);
        t.put('}');
    }
    list.close();
    return t.done(outlen);
}

int ZBzvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    const StringVec z = v ? v->zv : StringVec{0, nullptr};
    return text_vector(t, v, z.size, z.elements != nullptr, flags, idx, outlen, true,
                       [&](uint32_t i, std::string *s) {
                           // A null element is reported as having no text, which the frame writes
                           // differently from an empty string in a plain list.
                           if (!z.elements[i]) return false;
                           s->assign(z.elements[i]);
                           return true;
                       });
} catch (...) {
    return zbvout::string_output_failed("ZBzvecStringOutput", buf, size, outlen);
}

int ZBucvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    const UnicodeVec u = v ? v->ucv : UnicodeVec{0, nullptr};
    // The frame is told to ignore PVOUT_URLENCODE for Unicode vectors. Elements reach it as UTF-8,
    // so its escaping works on bytes for both kinds of vector.
    return text_vector(t, v, u.size, u.elements != nullptr, flags, idx, outlen, false,
                       [&](uint32_t i, std::string *s) {
                           if (!u.elements[i]) return false;
                           *s = utf8_of(u.elements[i], std::wcslen(u.elements[i]));
                           return true;
                       });
} catch (...) {
    return zbvout::string_output_failed("ZBucvecStringOutput", buf, size, outlen);
}

int ZBcolorvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                           const char *penum, int precision, PropDefinitionP ps, int64_t idx,
                           size_t *outlen) {
    Text t(buf, size);
    const ColorVec c = v ? v->cov : ColorVec{0, nullptr};
    if (idx == kSize) {
        t.printf("%u", c.size);
        return t.done(outlen);
    }
    // Red is in the lowest byte: the value 0x332211 is written as #112233. The top byte is not
    // written.
    auto hex = [&](const ZBColor &e) {
        t.printf("#%02X%02X%02X", e.rgba & 0xff, (e.rgba >> 8) & 0xff, (e.rgba >> 16) & 0xff);
    };
    if (flags & PVOUT_SQLARRAY) {
        if (!c.elements || c.size == 0) {
            t.put("'{}'");
            return t.done(outlen);
        }
        t.put("'{");
        for (uint32_t i = 0; i < c.size && !t.cut; i++) {
            if (i) t.put(',');
            const char *nm = c.elements[i].name;
            // A color with a name is written by its name, one without as hex digits. The hex form
            // needs no quoting, as it holds only "#" and digits.
            if (has_text(nm)) put_array_element(t, nm, std::strlen(nm));
            else hex(c.elements[i]);
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    if (!c.elements) return t.done(outlen);
    if (idx >= 0) {
        // The low 15 bits choose the color and the part above them, less 1, a field of it. Index 2
        // is the third color as a whole, and 2 + 32768 = 32770 is its field 0.
        const int64_t e = idx & 0x7fff, field = (idx >> 15) - 1;
        if (e >= c.size) return t.fail(outlen);
        if (field >= 0) {
            // The vector stores bare colors, but the scalar member takes a whole property value,
            // so the color is wrapped in a temporary one.
            PropValue cell = pv_null;
            cell.color = c.elements[e];
            // A false result has two meanings, told apart by cut: the text did not fit, and what
            // was written is kept, or the field could not be written, and the call fails.
            if (!zbvout::put_member(t, ZBcolorStringOutput, &cell, flags, pass, penum, precision,
                                   ps, field))
                return t.cut ? t.done(outlen) : t.fail(outlen);
        } else if (has_text(c.elements[e].name)) {
            t.put(c.elements[e].name);
        } else {
            hex(c.elements[e]);
        }
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    const bool quote = !(flags & PVOUT_NEWLINES) || (flags & PVOUT_QUOTE);
    List list(t, flags, 0);
    for (uint32_t i = 0; i < c.size && list.next(); i++) {
        if (quote) t.put('"');
        const char *nm = c.elements[i].name;
        if (has_text(nm)) put_escaped(t, nm, std::strlen(nm));
        else hex(c.elements[i]);
        if (quote) t.put('"');
    }
    list.close();
    return t.done(outlen);
}

int ZBchoicevecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                            const char *penum, int precision, PropDefinitionP ps, int64_t idx,
                            size_t *outlen) {
    Text t(buf, size);
    if (!v) {
        // Comes before the size request, so a missing vector answers NULL even when its count is
        // asked for.
        t.put("NULL");
        return t.done(outlen);
    }
    const ChoiceVec c = v->chv;
    if (idx == kSize) {
        t.printf("%u", c.size);
        return t.done(outlen);
    }
    if (idx >= 0) {
        const int64_t e = idx & 0x7fff;
        if (e >= c.size || !c.elements) return t.fail(outlen);
        // The elements are full property values and can be passed on directly. Without a field in
        // the index the last argument is -1, which asks for the whole choice.
        if (!zbvout::put_member(t, ZBchoiceStringOutput, &c.elements[e], flags, pass, penum,
                               precision, ps, (idx >> 15) - 1))
            return t.cut ? t.done(outlen) : t.fail(outlen);
        return t.done(outlen);
    }
    // SQL flags are refused for the vector as a whole; for a single element, above, they are
    // passed on to the scalar member.
    if (idx != -1 || any_sql(flags)) return t.fail(outlen);
    const bool braces = flags & PVOUT_BRACES;
    if (braces) t.put('{');
    for (uint32_t i = 0; i < c.size && c.elements; i++) {
        if (i) t.put(' ');
        // Braces are forced on for every choice, so that one with several fields remains a single
        // element of the list.
        if (!zbvout::put_member(t, ZBchoiceStringOutput, &c.elements[i], flags | PVOUT_BRACES, pass,
                               penum, precision, ps, -1))
            return t.cut ? t.done(outlen) : t.fail(outlen);
    }
    if (braces) t.put('}');
    return t.done(outlen);
}

int ZBbvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    const BitVec b = v ? v->bv : BitVec{0, nullptr};
    const uint32_t n = b.size;
    // Rounds up to whole words of 32 bits: 32 bits need 1 word and 33 need 2. Subtracting first
    // avoids the overflow that adding 31 to a large count could cause.
    const uint32_t words = n ? (n - 1) / 32 + 1 : 0;
    // The number of set bits is kept in one extra word behind the bits, so a vector with elements
    // must own words + 1 of them.
    const uint32_t set = b.elements && n ? b.elements[words] : 0;
    if (idx == kSize) {
        t.printf("%u", n);
        return t.done(outlen);
    }
    if (idx == -3 || idx == -4) {
        // Index -3 is the number of set bits and -4 that of the clear ones. Both come from the
        // stored count, so code that changes bits must keep that word up to date.
        if (idx == -3) t.printf("%u", set);
        else t.printf("%" PRId64, static_cast<int64_t>(n) - set);
        return t.done(outlen);
    }
    const bool empty = !b.elements || n == 0;
    if (flags & PVOUT_SQLARRAY) {
        if (empty) {
            t.put("NULL");
            return t.done(outlen);
        }
        t.put("'{");
        for (uint32_t w = 0; w < words && !t.cut; w++) {
            if (w) t.put(',');
            // The array holds the 32-bit words as unsigned numbers, not the single bits.
            t.printf("%u", b.elements[w]);
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (any_sql(flags)) {
        if (empty) {
            t.put("NULL");
            return t.done(outlen);
        }
        t.put("0x");
        // Each word takes all 8 digits, since dropped leading zeros would shift the bits after it.
        // The last word is written whole, including any bits past the size.
        for (uint32_t w = 0; w < words && !t.cut; w++) t.printf("%08" PRIx32, b.elements[w]);
        return t.done(outlen);
    }
    if (flags & PVOUT_RAW) {
        // The bit count, the words and the stored count of set bits: 40 bits need 4 + 2 * 4 + 4 =
        // 16 bytes. The second copy starts at the elements and takes bytes - 4, which includes the
        // extra word.
        const size_t bytes = 4 * static_cast<size_t>(words) + 8;
        if (size < bytes || !b.elements) return t.fail(outlen);
        std::memcpy(buf, &n, 4);
        std::memcpy(buf + 4, b.elements, bytes - 4);
        if (size > bytes) buf[bytes] = 0;
        if (outlen) *outlen = bytes;
        return 1;
    }
    if (n > 0 && !b.elements) return t.done(outlen);
    if (!v) return t.done(outlen);
    // Only the whole vector gets braces; a single bit or a range does not.
    const bool braces = (flags & PVOUT_BRACES) && idx == -1;
    if (braces) t.put('{');
    if ((flags & PVOUT_SYMBOLIC) && has_text(penum)) {
        // A leading "^" is not part of the names and is skipped.
        const char *names = penum[0] == '^' ? penum + 1 : penum;
        if (idx >= 0) {
            if (idx >= n) return t.fail(outlen);
            // Bit i has the enumeration value i + 1, because value 0 names the state without a
            // bit. A clear bit is therefore written by the name of 0. The index is a plain bit
            // number in this branch, not a packed range.
            zbvout::put_enum(t, bit_at(b, static_cast<uint32_t>(idx)) ? idx + 1 : 0, names);
        } else {
            bool any = false;
            for (uint32_t i = 0; i < n && !t.cut; i++)
                if (bit_at(b, i)) {
                    if (any) t.put(' ');
                    any = true;
                    zbvout::put_enum(t, i + 1, names);
                }
            // A vector without set bits is written by the name of value 0, so the output still
            // says something.
            if (!any) zbvout::put_enum(t, 0, names);
        }
    } else if (idx >= 0) {
        const Pick p = pick_of(idx, n, true);
        if (p.first >= n) return t.fail(outlen);
        // For a single bit first and last are equal and the loop runs once; a range writes its
        // bits without separators.
        for (int64_t i = p.first; i <= p.last && !t.cut; i++)
            t.put(bit_at(b, static_cast<uint32_t>(i)) ? '1' : '0');
    } else if (idx != -1) {
        return t.fail(outlen);
    } else if (flags & PVOUT_BITCOMPRESS) {
        // Packed: the bit count, most significant byte first, then the bits,
        // bit 8j the top bit of byte j.
        std::vector<unsigned char> packed(4 + (n + 7) / 8, 0);
        // For 10 bits the buffer has 4 + 2 = 6 bytes and begins with 0, 0, 0, 10. The count is
        // needed for decoding, because the last byte may hold unused bits.
        for (int k = 0; k < 4; k++) packed[k] = static_cast<unsigned char>(n >> (24 - 8 * k));
        for (uint32_t i = 0; i < n; i++)
            if (bit_at(b, i)) packed[4 + i / 8] |= static_cast<unsigned char>(0x80u >> (i % 8));
        // PVOUT_ZLIB decides whether the packed bytes are deflated. The limit of n + 256 is in
        // bytes, measured before base64.
        if (!put_compressed(t, packed.data(), packed.size(), flags & PVOUT_ZLIB, n + 256))
            return t.fail(outlen);
    } else {
        for (uint32_t i = 0; i < n && !t.cut; i++) t.put(bit_at(b, i) ? '1' : '0');
    }
    if (braces) t.put('}');
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBbvecStringOutput", buf, size, outlen);
}

int ZBxyvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *, int precision, PropDefinitionP, int64_t idx,
                        size_t *outlen) {
    Text t(buf, size);
    const XYVec xy = v ? v->xy : XYVec{0, nullptr};
    if (idx == kSize) {
        t.printf("%u", xy.size);
        return t.done(outlen);
    }
    if (flags & PVOUT_SQLARRAY) {
        if (!xy.elements || xy.size == 0) {
            t.put("NULL");
            return t.done(outlen);
        }
        t.put("'{");
        for (uint32_t i = 0; i < xy.size && !t.cut; i++) {
            if (i) t.put(',');
            // Each point is a quoted array element with its own parentheses, so two points give
            // '{"(1,2)","(3,4)"}'. The double quotes keep the comma inside a point from separating
            // elements.
            t.put("\"(");
            zbvout::put_strfloat(t, xy.elements[i].x, 12);
            t.put(',');
            zbvout::put_strfloat(t, xy.elements[i].y, 12);
            t.put(")\"");
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    if (!xy.elements) return t.done(outlen);
    // The precision applies only with its flag; otherwise a number has 12 digits of put_strfloat
    // with PVOUT_COMPACT or 6 fixed decimals.
    auto num = [&](double x) {
        if (flags & PVOUT_PRECISION) zbvout::put_strfloat(t, x, precision);
        else if (flags & PVOUT_COMPACT) zbvout::put_strfloat(t, x, 12);
        else t.printf("%.6f", x);
    };
    auto point = [&](const CoXY &p) {
        t.put('{');
        num(p.x);
        t.put(' ');
        num(p.y);
        t.put('}');
    };
    if (idx >= 0) {
        // A point has the fields x (0) and y (1) alone; a second part past
        // them (an element number past the 15 bits of the first part reads
        // so) names nothing.
        const int64_t e = idx & 0x7fff, field = (idx >> 15) - 1;
        // Index 1 + 2 * 32768 = 65537 is the y of the second point: element 1, field 2 - 1 = 1.
        // Without a field the whole point is written.
        if (e >= xy.size || field > 1) return t.fail(outlen);
        if (field == -1) point(xy.elements[e]);
        else if (field == 0) num(xy.elements[e].x);
        else if (field == 1) num(xy.elements[e].y);
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    const bool braces = flags & PVOUT_BRACES;
    if (braces) t.put('{');
    for (uint32_t i = 0; i < xy.size && !t.cut; i++) {
        if (i) t.put(' ');
        // A point has braces whatever the flags say, so PVOUT_BRACES only adds the pair around the
        // list.
        point(xy.elements[i]);
    }
    if (braces) t.put('}');
    return t.done(outlen);
}

int ZBblobStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    const uint8_t *d = v ? v->b.data : nullptr;
    size_t n = v ? v->b.size : 0;
    if (idx == kSize) {
        t.printf("%zu", n);
        return t.done(outlen);
    }
    if (idx >= 0) {
        const Pick p = pick_of(idx, static_cast<int64_t>(n));
        // The start is tested before the pointer moves. A single byte has equal first and last and
        // thus becomes a piece of length 1, so every form below sees just a pointer and a length.
        if (!d || p.first >= static_cast<int64_t>(n)) return t.fail(outlen);
        d += p.first;
        n = static_cast<size_t>(p.last - p.first + 1);
    } else if (idx != -1) {
        return t.fail(outlen);
    }
    static const char hex[] = "0123456789ABCDEF";
    auto put_hex = [&] {
        for (size_t i = 0; i < n && !t.cut; i++) {
            const char h[2] = {hex[d[i] >> 4], hex[d[i] & 15]};
            t.put(h, 2);
        }
    };
    if (flags & PVOUT_SQLARRAY) return t.fail(outlen);
    if (any_sql(flags)) {
        t.put("x'");
        // A blob without data still gives the valid empty literal x''.
        if (d) put_hex();
        t.put('\'');
        return t.done(outlen);
    }
    if (!v) return t.done(outlen);
    if (flags & PVOUT_RAW) {
        // As for the number vectors, the raw bytes may fill the buffer completely, and the NUL is
        // added only when there is room. The blob may hold zero bytes itself, so its length is
        // known only from outlen.
        if (size < n) return t.fail(outlen);
        if (n) std::memcpy(buf, d, n);
        if (size > n) buf[n] = 0;
        if (outlen) *outlen = n;
        return 1;
    }
    if ((flags & PVOUT_COMPACT) && idx == -1) {
        // An empty blob writes nothing. The limit turns down data whose deflated bytes alone
        // exceed the room for text, before base64 makes them longer still.
        if (d && n && !put_compressed(t, d, n, true, size ? size - 1 : 0)) return t.fail(outlen);
        return t.done(outlen);
    }
    if (flags & PVOUT_NUMERIC) {
        const bool braces = flags & PVOUT_BRACES;
        if (braces) t.put('{');
        for (size_t i = 0; i < n && !t.cut; i++) {
            if (i) t.put(' ');
            t.printf("%u", d[i]);
        }
        if (braces) t.put('}');
        return t.done(outlen);
    }
    const bool quote = flags & PVOUT_QUOTE;
    if (quote) t.put('\'');
    // A missing data pointer counts as an empty blob, so neither encoder reads through it and the
    // quotes are still written.
    if (!d) n = 0;
    if (flags & PVOUT_BITCOMPRESS) put_base64(t, d, n, false);
    else put_hex();
    if (quote) t.put('\'');
    return t.done(outlen);
}

}  // extern "C"

namespace zbvout {

bool url_part(const char *url, int64_t k, std::string *out) {
    if (!url) return false;
    WWWData u;
    // The structure must be initialized before the split fills it and freed once afterwards.
    // Everything that goes into *out is copied while it is still alive.
    ZBinitWWWData(&u, nullptr);
    ZBsplitURL(&u, url);
    auto text = [](const char *s) { return std::string(s ? s : ""); };
    const std::string host = text(u.host), dir = text(u.dir), file = text(u.file);
    bool ok = true;
    // Parts that have no text, and unknown ones, leave *out empty. Only a null url returns without
    // touching it.
    out->clear();
    switch (k) {
        case 0: *out = text(u.hash); break;
        case 1: *out = host + ":" + std::to_string(u.port); break;
        case 2: *out = host; break;
        // The path is put together from directory and file, with a slash between them only if
        // neither brings one: "/a" and "b" give "/a/b". A missing directory counts as "/".
        case 4:
            *out = dir.empty() ? "/" : dir;
            if (!file.empty()) {
                if (out->back() != '/' && file[0] != '/') *out += '/';
                *out += file;
            }
            break;
        case 5: *out = std::to_string(u.port); break;
        case 6: *out = text(u.proto); break;
        case 7: *out = text(u.search); break;
        case 8:
        // Known parts without a value here: they succeed with an empty text, whereas an unknown
        // number fails.
        case 11: break;
        case 9: *out = text(u.user); break;
        case 10: *out = text(u.passwd); break;
        case 12: *out = dir; break;
        case 13: *out = file; break;
        // Recorded instead of returned at once, so that the structure is still freed below.
        default: ok = false;
    }
    ZBfreeWWWData(&u);
    return ok;
}

}  // namespace zbvout
