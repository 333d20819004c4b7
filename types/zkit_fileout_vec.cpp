// Stream output of texts and vectors: the FileOutput members of strings,
// Unicode and short strings, the number vectors, text, colour and choice
// vectors, XY points and bit vectors.  In XML content a whole vector is
// one child element per element (Unicode and string texts escaped), with a
// line break and the indentation after each.
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "types/zkit_output_int.h"
#include "types/zkit_types_internal.h"

using zbvout::escaped;
using zbvout::Stream;
using zbvout::Text;

namespace {

// An index with this value asks for the element count, or for the byte count of a string. Members
// that support it test for it before they split the index into parts, so there the plain number
// 32766 cannot name an element.
constexpr int64_t kSize = 32766;

// The "%s" of a caller's format with a text.
bool put_formatted_text(Text &t, const char *format, const char *s, size_t n) {
    // The caller's format reaches printf only after format_fits has accepted it for exactly the
    // arguments passed here, since a mismatched conversion would read arguments that do not exist.
    // The false return travels up to the member, which then ends with fail().
    if (!zbvout::format_fits(format, "s")) return false;
    // printf needs a terminated string, but s may be a slice or a word in the middle of a longer
    // text, so the n bytes are copied first. A NULL s becomes an empty text.
    const std::string text(s ? s : "", s ? n : 0);
    t.printf(format, text.c_str());
    return true;
}

// One present element of a text vector in plain text: through the caller's format, quoted or
// as it is (a blank for an empty one with PVOUT_BLANKEMPTY).
bool put_element_text(Text &t, const std::string &e, uint32_t flags, const char *format) {
    // A caller's format wins over the quoting and blank flags, which are then not looked at.
    if (format) return put_formatted_text(t, format, e.data(), e.size());
    if (flags & PVOUT_QUOTE) {
        t.put('"');
        zbvout::put_backslashed(t, e.data(), e.size());
        t.put('"');
    } else if ((flags & PVOUT_BLANKEMPTY) && e.empty()) {
        t.put(' ');
    } else {
        t.put(e.data(), e.size());
    }
    return true;
}

// An empty range counts as blank too.
bool all_blank(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (!zb_isblank_char(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// The byte codes of a text, "{ " and " }" around with PVOUT_BRACES.
template <typename C>
void put_codes(Text &t, const C *s, size_t n, uint32_t flags, bool is_signed) {
    // Codes are separated by single blanks and the loop stops once the stream is cut. The byte
    // 0xE9 gives 233 in the unsigned form and -23 in the signed one. For wchar_t each wide
    // character gives one number, not one per UTF-8 byte.
    const bool braces = flags & PVOUT_BRACES;
    if (braces) t.put("{ ");
    for (size_t i = 0; i < n && !t.cut; i++) {
        if (i) t.put(' ');
        if (is_signed) t.printf("%d", static_cast<signed char>(s[i]));
        else t.printf("%u", static_cast<unsigned>(static_cast<std::make_unsigned_t<C>>(s[i])));
    }
    if (braces) t.put(" }");
}

// One text of the string member (s NULL or n 0: the absent text).
bool put_text(Text &t, const char *s, size_t n, uint32_t flags, const char *format, int indent,
              int *lines) {
    // An empty text and a missing one are treated alike from here on. The tests below run in order
    // of precedence: caller's format, XML, SQL, numeric codes, absent text, quotes, tab lines,
    // plain. Moving one changes the result when several flags are set together.
    const bool absent = !s || n == 0;
    if (format) return put_formatted_text(t, format, s, n);
    if (flags & PVOUT_DECIMAL) {
        if (!absent) zbvout::put_xml_content(t, s, n);
        return true;
    }
    if (zbvout::any_sql(flags)) {
        if (absent) t.put("NULL");
        else zbvout::put_sql_quoted(t, s, n, true);
        return true;
    }
    if (flags & PVOUT_NUMERIC) {
        // s may be NULL here, which is harmless because the length is then 0 and put_codes reads
        // nothing.
        put_codes(t, s, absent ? 0 : n, flags, false);
        return true;
    }
    if (absent) {
        // Without PVOUT_EMPTYNULL an absent text is spelled NULL. With it nothing is written, or
        // one blank if PVOUT_BLANKEMPTY is set as well.
        if (!(flags & PVOUT_EMPTYNULL)) t.put("NULL");
        else if (flags & PVOUT_BLANKEMPTY) t.put(' ');
        return true;
    }
    if (flags & PVOUT_QUOTE) {
        t.put('"');
        zbvout::put_backslashed(t, s, n);
        t.put('"');
        return true;
    }
    if (flags & PVOUT_TABLINES) {
        size_t start = 0;
        // The loop runs one step past the text, to i == n, so that the piece after the last tab is
        // written as well. s[n] itself is not read, because i < n is tested first.
        for (size_t i = 0; i <= n; i++) {
            if (i < n && s[i] != '\t') continue;
            // start is 0 only for the first piece, which stays on the current line. Every later
            // piece begins a new line with indent - 1 tabs, so "a\tb" with indent 2 gives "a", a
            // line break, one tab and "b". The tab from the text is dropped.
            if (start) {
                t.put('\n');
                for (int k = 1; k < indent; k++) t.put('\t');
                if (lines) ++*lines;
            }
            t.put(s + start, i - start);
            start = i + 1;
        }
        return true;
    }
    // A text made up only of blanks shrinks to a single blank here, not just an empty one.
    if ((flags & PVOUT_BLANKEMPTY) && all_blank(s, n)) t.put(' ');
    else t.put(s, n);
    return true;
}

// What a field index selects of a vector of n elements.  With first_alone
// (bit vectors, whose slices may run backwards, and members, whose second
// part is a field) an index whose second part lies below its first names
// its first element.
struct Sel {
    // With whole set, none means that the vector is empty, and the frame around it is still
    // written. With whole unset, none means that the index selects nothing and no output is made.
    // first and last are 0 in that case and must not be used without testing none.
    bool whole;
    uint32_t first, last;  // inclusive
    bool none;             // nothing to write
};
// An index packs two parts: the low 15 bits are the first element and the bits above hold the last
// element plus one. Elements 2 to 4 are (5 << 15) | 2 = 163842, which splits into f = 2 and l = 4.
// A plain 2 has nothing above the low bits, so l is -1 and is raised to f. Without ranges the
// entire number is the element, so elements beyond 32767 can be named.
Sel select(int64_t idx, uint32_t n, bool ranges = true, bool first_alone = false) {
    // Any negative index means the whole vector, so members with special negative indexes must
    // handle them before calling this. The test on n keeps n - 1 from wrapping round for an empty
    // vector.
    if (idx < 0) return {true, 0, n ? n - 1 : 0, n == 0};
    if (ranges && !first_alone && zbvout::past_first_part(idx)) return {false, 0, 0, true};
    const int64_t f = ranges ? idx & 0x7fff : idx;
    int64_t l = ranges ? (idx >> 15) - 1 : -1;
    if (f >= n) return {false, 0, 0, true};
    if (l < f) l = f;
    // A range that runs past the end is clipped, while one that starts past the end has already
    // been answered with none.
    if (l >= n) l = n - 1;
    return {false, static_cast<uint32_t>(f), static_cast<uint32_t>(l), false};
}

// The opening of a whole vector: "{ " with PVOUT_BRACES ("{" and a new
// line with PVOUT_NEWLINES), a new line in XML; the closing brace.
void vector_open(Stream &s, uint32_t flags, int indent, int *lines) {
    // The line break made here is counted in *lines when the caller passes it, because a caller
    // that tracks lines relies on each one being added. The indentation follows the break, so the
    // first element starts in its column.
    const bool decimal = flags & PVOUT_DECIMAL, nl = flags & PVOUT_NEWLINES;
    if (flags & PVOUT_BRACES) s.put(nl ? "{\n" : "{ ");
    else if (decimal) s.put('\n');
    if (nl || decimal) {
        if (lines) ++*lines;
        s.tabs(indent);
    }
}
void vector_close(Stream &s, uint32_t flags, int indent, int *lines) {
    // Without PVOUT_BRACES nothing is written. With PVOUT_NEWLINES the closing brace goes on its
    // own line, one level further out than the elements.
    if (!(flags & PVOUT_BRACES)) return;
    if (flags & PVOUT_NEWLINES) {
        s.put('\n');
        if (lines) ++*lines;
        s.tabs(indent - 1);
    }
    s.put('}');
}

// The frame of the number vectors around Element(t, i, xml_tags).
template <typename Element>
int number_frame(Stream &s, uint32_t flags, int indent, int64_t idx, uint32_t n,
                 const char *format, int *lines, bool ranges, const char *tag, Element element,
                 bool pair_lines = false) {
    // The elements 1, 2 and 3 written whole with PVOUT_BRACES give "{ 1 2 3}": the blank is put
    // between elements and none comes before the closing brace. An empty vector gives "{ }".
    const Sel sel = select(idx, n, ranges);
    if (!sel.whole && sel.none) return s.done();
    const bool decimal = flags & PVOUT_DECIMAL, nl = flags & PVOUT_NEWLINES;
    // A caller's format suppresses the braces and the opening line, so the caller gets just its
    // formatted elements and the separators.
    const bool frame = sel.whole && !format;
    if (frame) vector_open(s, flags, indent, lines);
    // The element tags, made once.
    const bool tags = decimal && sel.whole && tag;
    std::string open, close;
    if (tags) {
        open = std::string("<") + tag + ">";
        close = std::string("</") + tag + ">";
    }
    if (!sel.none) {
        // last is at most n - 1, so i can step past it without wrapping and the loop ends. The
        // test of none above is needed because first and last are both 0 for an empty vector,
        // which would otherwise read element 0.
        for (uint32_t i = sel.first; i <= sel.last; i++) {
            if (tags) s.put(open.data(), open.size());
            // An element that refuses the caller's format fails the whole call.
            if (!element(s, i)) return s.fail();
            if (tags) s.put(close.data(), close.size());
            // In XML the line break follows every element, the last one included, both for the
            // whole vector and for a range. A single element is written bare, without tags or a
            // break.
            if (decimal && (sel.whole || sel.first != sel.last)) {
                s.newline(indent, lines);
            } else if (i < sel.last) {
                if (pair_lines && nl && sel.whole) s.newline(indent, lines);
                else s.put(' ');
            }
            // Once the stream is cut further elements would be lost anyway, so the loop ends and
            // done() supplies the result.
            if (s.cut) break;
        }
    }
    if (frame) vector_close(s, flags, indent, lines);
    return s.done();
}

// The answer to the size field: the element count.
int put_count(FILE *fp, uint32_t n) {
    Stream s(fp);
    s.printf("%u", n);
    return s.done();
}

// The attribute answers of a vector: the whole vector's, or an element's.
int vector_attribute(FILE *fp, int code, int element_code, int64_t idx, long count) {
    // The index is not compared with the count here, so an element index past the end is still
    // answered with the element type.
    Stream s(fp);
    if (idx < 0) zbvout::put_array_type(s, code, count);
    else zbvout::put_xsi_type(s, element_code);
    return s.done();
}

// The common shape of the number vectors: a 32-bit count followed by a pointer to the elements. A
// type read through counted() must begin with exactly these two fields, since the bytes are copied
// without regard to the member's declared type.
template <typename E>
struct Counted {
    uint32_t size;
    E *elements;
};
template <typename E>
Counted<E> counted(PropValueP v) {
    // The preset zeros are the answer for a NULL value, so callers can use size without testing v
    // first. The elements are not copied; the pointer still refers to the value's own array.
    Counted<E> c{0, nullptr};
    if (v) std::memcpy(&c, v, sizeof c);
    return c;
}

// An integer element: plain without a caller's format, else through it
// (false: the format does not take one integer).
bool put_integer(Text &t, const char *format, const char *plain, int x) {
    // plain is one of the literal formats of the members below and needs no check, while the
    // caller's format has to pass format_fits first.
    if (!format) t.printf(plain, x);
    else if (zbvout::format_fits(format, "i")) t.printf(format, x);
    else return false;
    return true;
}

// A number vector member: Put writes element x (false: the caller's
// format does not take it).
template <typename E, typename Put>
int number_vector(int code, int element_code, const char *tag, FILE *fp, PropValueP v,
                  uint32_t flags, int indent, int64_t idx, const char *format, int *lines,
                  Put put, bool ranges = true) {
    const Counted<E> c = counted<E>(v);
    // The count and the type are answered before v is tested, so a NULL value reports a count of 0
    // rather than writing nothing.
    if (idx == kSize) return put_count(fp, c.size);
    if (flags & PVOUT_XSITYPE) return vector_attribute(fp, code, element_code, idx, c.size);
    Stream s(fp);
    // A count without an array is treated like a missing value: nothing is written and the call
    // does not fail.
    if (!v || (c.size && !c.elements)) return s.done();
    return number_frame(s, flags, indent, idx, c.size, format, lines, ranges, tag,
                        [&](Text &t, uint32_t i) { return put(t, c.elements[i]); });
}

// A float or double element: strfloat forms up to 1e9, else %g or fixed.
void put_real(Text &t, uint32_t flags, double x, int precision, int decimals) {
    // NaN is kept away from the precision and compact forms by clearing their flags. flags is a
    // local copy, so the next element still sees the caller's flags.
    if (std::isnan(x)) flags &= ~(PVOUT_PRECISION | PVOUT_COMPACT);
    zbvout::put_vector_element(t, flags, x, precision, decimals);
}

// A float or double element: put_real without a caller's format, else
// through it (false: the format does not take one double).
bool put_real_element(Text &t, uint32_t flags, const char *format, double x, int precision,
                      int decimals) {
    if (!format) put_real(t, flags, x, precision, decimals);
    else if (zbvout::format_fits(format, "d")) t.printf(format, x);
    else return false;
    return true;
}

// The separator between elements of the text forms.
void text_separator(Stream &s, uint32_t flags, int indent, int *lines) {
    // With PVOUT_NEWLINES the elements are indented one level less than the indent handed in.
    if (flags & PVOUT_NEWLINES) s.newline(indent - 1, lines);
    else s.put(' ');
}

// The XML elements of a text vector, each between open and close: Text_of gives element i as
// UTF-8 (false for an empty element).
template <typename TextOf>
void put_xml_elements(Stream &s, const char *open, const char *close, const Sel &sel,
                      uint32_t flags, int indent, int *lines, TextOf text_of) {
    const bool nl = flags & PVOUT_NEWLINES;
    // With PVOUT_NEWLINES each element gets a line of its own, beginning with a break before the
    // first. Otherwise a blank follows every element, the last one included.
    if (nl) s.newline(indent, lines);
    std::string e;
    // none has to be part of the condition: first and last are both 0 when nothing is selected,
    // and without the test one element would be read.
    for (uint32_t i = sel.first; !sel.none && i <= sel.last && !s.cut; i++) {
        s.put(open);
        // An element without text still gets its opening and closing tags, so the number and
        // positions of the elements survive in XML.
        if (text_of(i, &e)) zbvout::put_xml_content(s, e.data(), e.size());
        s.put(close);
        if (nl) s.newline(indent, lines);
        else s.put(' ');
    }
}

// A text vector: Text_of gives element i as UTF-8 (false for no text).
template <typename TextOf>
int text_vector(int code, FILE *fp, PropValueP v, uint32_t count, bool has_elements,
                uint32_t flags, int indent, int64_t idx, const char *format, int *lines,
                TextOf text_of) {
    if (idx == kSize) return put_count(fp, count);
    if (flags & PVOUT_XSITYPE) return vector_attribute(fp, code, P_STRING, idx, count);
    Stream s(fp);
    // The count and the type have been answered above, so they work for a NULL value as well. Past
    // this point text_of may read the element array.
    if (!v || !has_elements) return s.done();
    std::string e;
    const Sel sel = select(idx, count);
    // Tells a plain index from a range that happens to cover one element. Index 3 has -1 as its
    // second part and is single; (4 << 15) | 3 = 131075 has second part 3, equal to the first, and
    // is a range. In XML the single element is written as bare content and the range with its
    // tags.
    const bool single = !sel.whole && sel.first == sel.last && ((idx >> 15) - 1) < (idx & 0x7fff);
    if (flags & PVOUT_DECIMAL) {
        if (single) {
            if (!sel.none && text_of(sel.first, &e)) zbvout::put_xml_content(s, e.data(), e.size());
            return s.done();
        }
        put_xml_elements(s, "<xsd:string>", "</xsd:string>", sel, flags, indent, lines, text_of);
        return s.done();
    }
    if (!sel.whole && sel.none) return s.done();
    if (!format) vector_open(s, flags, indent, lines);
    const uint32_t first = sel.whole ? 0 : sel.first, last = sel.whole ? count - 1 : sel.first;
    // For an empty vector count - 1 has wrapped to the largest value, so count must be tested
    // before i is compared with last.
    for (uint32_t i = first; count && i <= last && !s.cut; i++) {
        if (i > first) text_separator(s, flags, indent, lines);
        // An element with no text does not go through the caller's format. It becomes NULL or,
        // with PVOUT_EMPTYNULL, a pair of quotes, a blank or nothing, depending on the other
        // flags.
        if (!text_of(i, &e)) {
            if (!(flags & PVOUT_EMPTYNULL)) s.put("NULL");
            else if (flags & PVOUT_QUOTE) s.put("\"\"");
            else if (flags & PVOUT_BLANKEMPTY) s.put(' ');
        } else if (!put_element_text(s, e, flags, format)) {
            return s.fail();
        }
        if (flags & PVOUT_FIRSTONLY) break;
    }
    if (!format) vector_close(s, flags, indent, lines);
    return s.done();
}

inline bool bit_of(const BitVec &b, uint32_t i) {
    // Bits are numbered from the top of each 32-bit word. Bit 33 lies in word 1 and is reached by
    // a shift of 31 - 1 = 30. The caller must keep i below the size.
    return (b.elements[i / 32] >> (31 - i % 32)) & 1u;
}

}  // namespace

extern "C" {

ZB_GUARDED_FILEOUT(ZBstringFileOutput) {
    (void)pass, (void)penum, (void)precision;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_STRING, lines);
    Stream s(fp);
    if (!v) return s.done();
    const char *text = v->S.s;
    const size_t n = zbvout::string_bytes(v);
    // This has to come before the idx >= 0 branch, which would otherwise take 32766 for a word
    // number.
    if (idx == kSize) {
        s.printf("%zu", n);
        return s.done();
    }
    bool ok = true;
    // The indexes -8 to -5 select parts of the text as a path. An empty text skips path_part and
    // is written as absent.
    if (idx >= -8 && idx <= -5) {
        if (n == 0) {
            ok = put_text(s, nullptr, 0, flags, format, indent, lines);
        } else {
            const std::string piece = zbvout::path_part(std::string(text, n), idx);
            ok = put_text(s, piece.data(), piece.size(), flags, format, indent, lines);
        }
    } else if (idx >= 0) {
        // An indexed piece of an empty text writes nothing, not even NULL, unlike the whole text
        // under index -1.
        if (n == 0) return s.done();
        // The second part decides between words and bytes. Index 0 gives l = -1, below f, and
        // selects a word using ps. Index 32768 gives f = 0 and l = 0 and selects the first byte.
        // On "abcdef" the index 163842 gives f = 2 and l = 4, so "cde".
        const int64_t f = idx & 0x7fff, l = (idx >> 15) - 1;
        if (l < f) {
            size_t b, e;
            if (zbvout::past_first_part(idx) || !zbvout::word_span(text, n, ps, f, &b, &e))
                return s.done();
            ok = put_text(s, text + b, e - b, flags, format, indent, lines);
        } else if (f >= static_cast<int64_t>(n)) {
            // A byte range that starts past the end counts as an absent text and may be written as
            // NULL, whereas a word that is not found writes nothing.
            ok = put_text(s, nullptr, 0, flags, format, indent, lines);
        } else {
            const int64_t last = l >= static_cast<int64_t>(n) ? static_cast<int64_t>(n) - 1 : l;
            ok = put_text(s, text + f, static_cast<size_t>(last - f + 1), flags, format, indent,
                          lines);
        }
    } else if (idx == -1) {
        ok = put_text(s, text, n, flags, format, indent, lines);
    } else {
        return s.fail();
    }
    return ok ? s.done() : s.fail();
}

ZB_GUARDED_FILEOUT(ZBunicodeFileOutput) {
    (void)pass, (void)penum, (void)precision;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_UNICODE, lines);
    Stream s(fp);
    if (!v) return s.done();
    const wchar_t *text = v->uc.ws;
    // Positions and lengths here count wide characters. The piece is cut first and converted to
    // UTF-8 afterwards, so a slice cannot split the bytes of a converted character.
    const size_t len = text ? std::wcslen(text) : 0;
    size_t b = 0, e = len;
    bool absent = len == 0;
    if (idx >= 0) {
        if (len == 0) return s.done();
        const int64_t f = idx & 0x7fff, l = (idx >> 15) - 1;
        if (l < f) {
            if (zbvout::past_first_part(idx) || !zbvout::word_span(text, len, ps, f, &b, &e))
                return s.done();
        } else if (f >= static_cast<int64_t>(len)) {
            absent = true;
        } else {
            b = static_cast<size_t>(f);
            // e is exclusive while l is inclusive, hence the + 1. A range reaching past the end is
            // clipped to the length.
            e = l >= static_cast<int64_t>(len) ? len : static_cast<size_t>(l) + 1;
        }
    } else if (idx != -1) {
        return s.fail();
    }
    if (b == e) absent = true;
    if (!absent && (flags & PVOUT_DECIMAL) && !format) {
        zbvout::put_xml_content(s, text + b, e - b);
        return s.done();
    }
    // The codes have to be those of the wide characters, so this form is handled before the
    // conversion; put_text would list the UTF-8 bytes instead. The other tests repeat the
    // precedence in put_text, where a format, XML and SQL come before the codes.
    if (!absent && (flags & PVOUT_NUMERIC) && !format && !zbvout::any_sql(flags) &&
        !(flags & PVOUT_DECIMAL)) {
        put_codes(s, text + b, e - b, flags, false);
        return s.done();
    }
    // u owns the converted bytes and must live until put_text returns. Tab splitting is switched
    // off for Unicode, so tabs in the text are written as they are.
    const std::string u = absent ? std::string() : zbvout::utf8_text(text + b, e - b);
    return put_text(s, absent ? nullptr : u.data(), u.size(), flags & ~PVOUT_TABLINES, format,
                    indent, lines)
               ? s.done()
               : s.fail();
}

ZB_GUARDED_FILEOUT(ZBsstringFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent, (void)idx;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_SHORTSTRING, lines);
    Stream s(fp);
    if (!v) return s.done();
    const char *text = v->ss.s;
    // The length is limited to 8 because a short string that fills all 8 bytes need not have a
    // terminator.
    const size_t n = strnlen(text, 8);
    if (flags & PVOUT_DECIMAL) zbvout::put_xml_content(s, text, n);
    else if (format) {
        if (!put_formatted_text(s, format, text, n)) return s.fail();
    } else if (zbvout::any_sql(flags)) zbvout::put_sql_quoted(s, text, n, true);
    else if (flags & PVOUT_NUMERIC) put_codes(s, text, n, flags, true);
    else if (flags & PVOUT_QUOTE) {
        s.put('"');
        zbvout::put_backslashed(s, text, n);
        s.put('"');
    } else {
        s.put(text, n);
    }
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBcvecFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps;
    return number_vector<uint8_t>(
        P_BYTEVEC, P_BYTE, "xsd:unsignedByte", fp, v, flags, indent, idx, format, lines,
        [&](Text &t, uint8_t x) { return put_integer(t, format, "%u", x); });
}

ZB_GUARDED_FILEOUT(ZBsvecFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps;
    return number_vector<int16_t>(
        P_SHORTVEC, P_SHORT, "xsd:short", fp, v, flags, indent, idx, format, lines,
        [&](Text &t, int16_t x) { return put_integer(t, format, "%d", x); });
}

ZB_GUARDED_FILEOUT(ZBivecFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps;
    return number_vector<int32_t>(P_INTVEC, P_INT, "xsd:int", fp, v, flags, indent, idx, format,
                                  lines, [&](Text &t, int32_t x) {
                                      if (!format) {
                                          // The longest value, -2147483648, takes 11 characters,
                                          // so to_chars cannot run out of room and its error code
                                          // needs no test. It writes no terminator, so the length
                                          // comes from r.ptr.
                                          char d[16];
                                          const auto r = std::to_chars(d, d + sizeof d, x);
                                          t.put(d, static_cast<size_t>(r.ptr - d));
                                      } else if (zbvout::format_fits(format, "i")) {
                                          t.printf(format, x);
                                      } else {
                                          return false;
                                      }
                                      return true;
                                  });
}

ZB_GUARDED_FILEOUT(ZBfvecFileOutput) {
    (void)pass, (void)penum, (void)ps;
    return number_vector<float>(
        P_FLOATVEC, P_FLOAT, "xsd:float", fp, v, flags, indent, idx, format, lines,
        [&](Text &t, float x) { return put_real_element(t, flags, format, x, precision, 6); });
}

ZB_GUARDED_FILEOUT(ZBdvecFileOutput) {
    (void)pass, (void)penum, (void)ps;
    return number_vector<double>(
        P_DOUBLEVEC, P_DOUBLE, "xsd:double", fp, v, flags, indent, idx, format, lines,
        [&](Text &t, double x) { return put_real_element(t, flags, format, x, precision, 12); });
}

ZB_GUARDED_FILEOUT(ZBuint64vecFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps;
    // ranges is false for this vector, so the index is not split and each non-negative value other
    // than kSize names one element.
    return number_vector<uint64_t>(
        P_UINT64VEC, P_UINT64, "xsd:unsignedLong", fp, v, flags, indent, idx, format, lines,
        [&](Text &t, uint64_t x) {
            // The value is written as two halves of eight hexadecimal digits each, so the width is
            // constant: 4294967296 gives 0x0000000100000000.
            if (!format)
                t.printf("0x%08" PRIX32 "%08" PRIX32, static_cast<uint32_t>(x >> 32),
                         static_cast<uint32_t>(x));
            else if (zbvout::format_fits(format, "l"))
                t.printf(format, static_cast<unsigned long long>(x));
            else
                return false;
            return true;
        },
        false);
}

ZB_GUARDED_FILEOUT(ZBsparseivecFileOutput) {
    (void)pass, (void)penum, (void)precision;
    const SparseIntVec sv = v ? v->siv : SparseIntVec{0, nullptr};
    if (idx == kSize) return put_count(fp, sv.size);
    if (flags & PVOUT_XSITYPE) return vector_attribute(fp, P_SPARSEINTVEC, P_INT, idx, sv.size);
    Stream s(fp);
    if (!v || (sv.size && !sv.elements)) return s.done();
    auto put = [&](Text &t, int32_t x) { return put_integer(t, format, "%d", x); };
    // A single index is resolved by ZBsparseivecIndex, which also receives ps, and not by select.
    // If it finds nothing, nothing is written.
    if (idx >= 0) {
        PropValue out = pv_null;
        PropValueType type = P_NULL;
        if (!ZBsparseivecIndex(v, nullptr, idx, ps, nullptr, nullptr, &out, &type))
            return s.done();
        return put(s, out.l) ? s.done() : s.fail();
    }
    // The whole vector is written in stored order, with -1 in place of the index. The value of an
    // element sits above its low 10 bits: 5130 is 5 * 1024 + 10 and is written as 5.
    return number_frame(s, flags, indent, -1, sv.size, format, lines, false, "xsd:int",
                        [&](Text &t, uint32_t i) { return put(t, sv.elements[i] >> 10); });
}

ZB_GUARDED_FILEOUT(ZBintpairvecFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps;
    const Counted<IntPair> c = counted<IntPair>(v);
    if (idx == kSize) return put_count(fp, c.size);
    if (flags & PVOUT_XSITYPE) return vector_attribute(fp, P_INTPAIRVEC, P_INTPAIR, idx, c.size);
    Stream s(fp);
    if (!v || (c.size && !c.elements)) return s.done();
    const bool whole = idx < 0, decimal = flags & PVOUT_DECIMAL;
    // No tag is passed because the element function writes the XML tags itself around both
    // numbers. The final true makes the frame break lines between pairs under PVOUT_NEWLINES.
    return number_frame(
        s, flags, indent, idx, c.size, format, lines, false, nullptr,
        [&](Text &t, uint32_t i) {
            const IntPair p = c.elements[i];
            if (format) {
                if (!zbvout::format_fits(format, "ii")) return false;
                t.printf(format, p.ip_x, p.ip_y);
            } else if (decimal && whole) {
                t.printf("<zorbek:intpair>%d %d</zorbek:intpair>", p.ip_x, p.ip_y);
            } else if (!whole || (flags & (PVOUT_NEWLINES | PVOUT_DECIMAL))) {
                t.printf("%d %d", p.ip_x, p.ip_y);
            } else {
                t.printf("{%d %d}", p.ip_x, p.ip_y);
                // This blank comes in addition to the one from number_frame, so two pairs read "{1
                // 2}  {3 4}" with two blanks between them.
                if (i + 1 < c.size) t.put(' ');
            }
            return true;
        },
        true);
}

ZB_GUARDED_FILEOUT(ZBzvecFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps;
    const StringVec z = v ? v->zv : StringVec{0, nullptr};
    return text_vector(P_STRINGVEC, fp, v, z.size, z.elements != nullptr, flags, indent, idx,
                       format, lines, [&](uint32_t i, std::string *e) {
                           // A NULL element is reported as no text, while an empty string counts
                           // as present and is written as an empty text.
                           if (!z.elements[i]) return false;
                           e->assign(z.elements[i]);
                           return true;
                       });
}

ZB_GUARDED_FILEOUT(ZBucvecFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps;
    const UnicodeVec u = v ? v->ucv : UnicodeVec{0, nullptr};
    return text_vector(P_UNICODEVEC, fp, v, u.size, u.elements != nullptr, flags, indent, idx,
                       format, lines, [&](uint32_t i, std::string *e) {
                           if (!u.elements[i]) return false;
                           *e = zbvout::utf8_text(u.elements[i], std::wcslen(u.elements[i]));
                           return true;
                       });
}

ZB_GUARDED_FILEOUT(ZBcolorvecFileOutput) {
    const ColorVec c = v ? v->cov : ColorVec{0, nullptr};
    if (idx == kSize) return put_count(fp, c.size);
    if (flags & PVOUT_XSITYPE) return vector_attribute(fp, P_COLORVEC, P_COLOR, idx, c.size);
    Stream s(fp);
    if (!v || !c.elements) return s.done();
    // Gives the colour's name or, when that is blank, its value as hexadecimal. The lowest byte of
    // rgba comes first: 0x0000ff80 becomes #80FF00. The topmost byte is not written. The buffer
    // holds exactly the seven characters and the terminator.
    auto text_of = [&](uint32_t i, std::string *e) {
        const ZBColor &k = c.elements[i];
        if (!zb_blank_text(k.name)) {
            e->assign(k.name);
        } else {
            char h[8];
            std::snprintf(h, sizeof h, "#%02X%02X%02X", k.rgba & 0xff, (k.rgba >> 8) & 0xff,
                          (k.rgba >> 16) & 0xff);
            e->assign(h);
        }
    };
    std::string e;
    // The second part of the index is a field of the colour here, not the end of a range. Element
    // 2 with field 0 is (1 << 15) | 2 = 32770; a plain 2 gives field -1, the colour's text.
    const int64_t f = idx & 0x7fff, field = (idx >> 15) - 1;
    // Ends the call for an element past the end, so f can be used as a subscript below.
    if (idx >= 0 && f >= c.size) return s.done();
    if (flags & PVOUT_DECIMAL) {
        if (idx >= 0) {
            text_of(static_cast<uint32_t>(f), &e);
            zbvout::put_xml_content(s, e.data(), e.size());
            return s.done();
        }
        put_xml_elements(s, "<zorbek:color>", "</zorbek:color>", select(-1, c.size), flags, indent,
                         lines, [&](uint32_t i, std::string *t) {
                             // put_xml_elements expects a bool from its callback, and a colour has
                             // a text in every case, so the wrapper returns true.
                             text_of(i, t);
                             return true;
                         });
        return s.done();
    }
    const bool whole = idx < 0;
    if (whole && !format) vector_open(s, flags, indent, lines);
    const uint32_t first = whole ? 0 : static_cast<uint32_t>(f);
    const uint32_t last = whole ? c.size - 1 : first;
    for (uint32_t i = first; c.size && i <= last && !s.cut; i++) {
        if (i > first) text_separator(s, flags, indent, lines);
        if (!whole && field >= 0) {
            // A field of the colour, made by the colour's text member.
            std::vector<char> buf(1024);
            PropValue cell = pv_null;
            // The colour's text member takes a value, so the element is placed in a temporary one.
            // Its output goes to buf first, so that the quoting or the caller's format can still
            // be applied to it.
            cell.color = c.elements[i];
            size_t len = 0;
            if (!ZBcolorStringOutput(buf.data(), buf.size(), &cell, flags, pass, penum, precision,
                                     ps, field, &len))
                return s.fail();
            e.assign(buf.data(), len);
        } else {
            text_of(i, &e);
        }
        if (!put_element_text(s, e, flags, format)) return s.fail();
        if (flags & PVOUT_FIRSTONLY) break;
    }
    if (whole && !format) vector_close(s, flags, indent, lines);
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBchoicevecFileOutput) {
    const ChoiceVec c = v ? v->chv : ChoiceVec{0, nullptr};
    if (idx == kSize) return put_count(fp, c.size);
    // The second part of the index is not a range end but the index handed on to the chosen value;
    // -1 stands for all of it. first_alone is set in the select call below so that a second part
    // smaller than the element number does not discard the element.
    const int64_t handed = idx < 0 ? -1 : (idx >> 15) - 1;
    const Sel sel = select(idx, c.size, true, true);
    if (flags & PVOUT_XSITYPE) {
        if (lines) *lines = 0;
        if (idx < 0) return vector_attribute(fp, P_CHOICEVEC, P_CHOICE, idx, c.size);
        // One element carries the attribute of its chosen value.
        Stream s(fp);
        // The call passes the element's own address, so an index past the end must be caught by
        // sel.none first.
        if (!sel.none && c.elements &&
            s.call(ZBchoiceFileOutput, P_CHOICE, &c.elements[sel.first], flags, pass, penum, precision, ps,
                   0, handed, nullptr, lines) < 0)
            return s.fail();
        return s.done();
    }
    Stream s(fp);
    if (!v || !c.elements) return s.done();
    if (!sel.whole && sel.none) return s.done();
    const bool decimal = flags & PVOUT_DECIMAL;
    if (sel.whole) vector_open(s, flags, indent, lines);
    const uint32_t first = sel.whole ? 0 : sel.first, last = sel.whole ? c.size - 1 : sel.first;
    for (uint32_t i = first; c.size && i <= last; i++) {
        int r;
        if (decimal && sel.whole) {
            // In XML every element is a value element of its own, typed by
            // its chosen value.
            int inner = 0;
            // The XML printer counts its lines in a counter of its own, which is then added to the
            // caller's total, so the lines counted so far are kept.
            r = ZBprintXMLPropValue(fp, &c.elements[i], P_CHOICE, -1, -1, 0, ps, precision, "",
                                    &inner);
            if (lines) *lines += inner;
        } else {
            r = s.call(ZBchoiceFileOutput, P_CHOICE, &c.elements[i], flags, pass, penum, precision, ps,
                       indent + 1, handed, format, lines);
        }
        if (r < 0) return s.fail();
        // A single element ends here, before the separator. For the whole vector the separator
        // follows every element, so the closing brace comes after a blank or a line break.
        if (!sel.whole && first == last) break;
        if (decimal) s.newline(indent, lines);
        else s.put(' ');
    }
    if (sel.whole) vector_close(s, flags, indent, lines);
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBxyvecFileOutput) {
    (void)pass, (void)penum, (void)ps;
    const XYVec xy = v ? v->xy : XYVec{0, nullptr};
    if (flags & PVOUT_XSITYPE) {
        if (lines) *lines = 0;
        Stream s(fp);
        if (idx < 0) zbvout::put_array_type(s, P_XYVEC, xy.size);
        return s.done();
    }
    Stream s(fp);
    if (!v || (xy.size && !xy.elements)) return s.done();
    // The second part of the index picks a coordinate: -1 both, 0 x, 1 y. The y of point 3 is (2
    // << 15) | 3 = 65539. Any higher part writes nothing.
    const int64_t comp = idx < 0 ? -1 : (idx >> 15) - 1;
    if (comp < -1 || comp > 1) return s.done();
    // PVOUT_PRECISION wins over PVOUT_COMPACT, and without either flag the number gets 12 fixed
    // decimals.
    auto num = [&](double x) {
        if (flags & PVOUT_PRECISION) zbvout::put_strfloat(s, x, precision);
        else if (flags & PVOUT_COMPACT) zbvout::put_strfloat(s, x, 12);
        else s.printf("%.12f", x);
    };
    // point writes to the captured s and ignores its Text argument. That works because both
    // callers below pass that same stream; it could not be reused with another one.
    auto point = [&](Text &, uint32_t i) {
        const CoXY &p = xy.elements[i];
        if (format) {
            if (comp >= 0) {
                if (!zbvout::format_fits(format, "d")) return false;
                s.printf(format, comp ? p.y : p.x);
            } else {
                if (!zbvout::format_fits(format, "dd")) return false;
                s.printf(format, p.x, p.y);
            }
        } else if (comp >= 0) {
            num(comp ? p.y : p.x);
        } else {
            s.put('{');
            num(p.x);
            s.put(' ');
            num(p.y);
            s.put('}');
        }
        return true;
    };
    if (idx >= 0) {
        const int64_t f = idx & 0x7fff;
        if (f >= xy.size) return s.done();
        return point(s, static_cast<uint32_t>(f)) ? s.done() : s.fail();
    }
    return number_frame(s, flags, indent, -1, xy.size, format, lines, true, nullptr, point);
}

ZB_GUARDED_FILEOUT(ZBbvecFileOutput) {
    (void)pass, (void)precision, (void)ps;
    const BitVec b = v ? v->bv : BitVec{0, nullptr};
    const uint32_t n = b.size;
    if (flags & PVOUT_XSITYPE) {
        if (lines) *lines = 0;
        Stream s(fp);
        if (idx < 0) zbvout::put_array_type(s, P_BITVEC, n);
        return s.done();
    }
    Stream s(fp);
    if (!v || (n && !b.elements)) return s.done();
    const uint32_t words = n ? (n - 1) / 32 + 1 : 0;
    if (idx == kSize || idx == -3 || idx == -4) {
        // The word after the last bit word holds the number of set bits, so the array must have
        // words + 1 entries. With n = 40 the bits take words 0 and 1 and the count is elements[2].
        // Code that changes bits must keep this word in step, because it is used here without
        // recounting.
        const uint32_t set = n ? b.elements[words] : 0;
        // -3 asks for the set bits and -4 for the clear ones. Both must be answered before select,
        // which takes every negative index for the whole vector.
        s.printf("%u", idx == kSize ? n : idx == -3 ? set : n - set);
        return s.done();
    }
    // The value is written to the stream passed in as t and not to s, because the XML form at the
    // end hands this function to escaped.
    auto plain = [&](Stream &t) {
        const Sel sel = select(idx, n, true, true);
        if (!sel.whole && sel.none) return t.done();
        const bool braces = sel.whole && !format && (flags & PVOUT_BRACES);
        if (braces) {
            if (flags & PVOUT_NEWLINES) {
                t.put("{\n");
                if (lines) ++*lines;
                t.tabs(indent);
            } else {
                t.put("{ ");
            }
        }
        if ((flags & PVOUT_SYMBOLIC) && !zb_blank_text(penum)) {
            // A leading ^ in the enumeration text is not part of the names and is skipped.
            const char *names = penum[0] == '^' ? penum + 1 : penum;
            if (!sel.whole) {
                // Names are numbered from 1 for the first bit, and 0 stands for a clear bit. For
                // the whole vector 0 is written once, when no bit is set.
                zbvout::put_enum(t, bit_of(b, sel.first) ? sel.first + 1 : 0, names);
            } else {
                bool any = false;
                for (uint32_t i = 0; i < n && !t.cut; i++)
                    if (bit_of(b, i)) {
                        if (any) t.put(' ');
                        any = true;
                        zbvout::put_enum(t, i + 1, names);
                    }
                if (!any) zbvout::put_enum(t, 0, names);
            }
        } else if (sel.whole && (flags & PVOUT_BITCOMPRESS)) {
            // The packed form is the bit count in four bytes, highest first, then the bits from
            // the top of each byte, padded with zeros. With n = 10 this makes 6 bytes starting 0 0
            // 0 10, and bit 9 sets 0x40 in packed[5].
            std::vector<unsigned char> packed(4 + (n + 7) / 8, 0);
            for (int k = 0; k < 4; k++) packed[k] = static_cast<unsigned char>(n >> (24 - 8 * k));
            for (uint32_t i = 0; i < n; i++)
                if (bit_of(b, i)) packed[4 + i / 8] |= static_cast<unsigned char>(0x80u >> (i % 8));
            // The encoding is collected in a string first, so no partial encoding reaches t if it
            // fails.
            std::string text;
            Stream z(&text);
            // (bits that cannot be encoded fail the value, as in the text
            // form, rather than being written as nothing)
            if (!zbvout::put_compressed_text(z, packed.data(), packed.size(), flags & PVOUT_ZLIB,
                                             n + 256) ||
                z.done() < 0)
                return t.fail();
            t.put(text.data(), text.size());
        } else if (!sel.none) {
            // Digits follow one another without a separator, so four bits read 0110.
            for (uint32_t i = sel.first; i <= sel.last && !t.cut; i++) {
                const int bit = bit_of(b, i) ? 1 : 0;
                if (!format) t.put(bit ? '1' : '0');
                else if (zbvout::format_fits(format, "i")) t.printf(format, bit);
                else return t.fail();
            }
        }
        if (braces) {
            if (flags & PVOUT_NEWLINES) {
                t.put('\n');
                if (lines) ++*lines;
                t.tabs(indent - 1);
            }
            t.put('}');
        }
        return t.done();
    };
    return flags & PVOUT_DECIMAL ? escaped(s, plain) : plain(s);
}

}  // extern "C"

namespace zbvout {

// Finds the file output member for a type code. The result is nullptr for codes not handled here,
// so the caller must test it before calling.
ZBPvFileOutputFunc text_file_output(int code) {
    switch (code) {
        case P_STRING:
        case P_URL:
        case P_XMLSTRING: return ZBstringFileOutput;
        case P_UNICODE: return ZBunicodeFileOutput;
        case P_SHORTSTRING: return ZBsstringFileOutput;
        case P_BYTEVEC: return ZBcvecFileOutput;
        case P_SHORTVEC: return ZBsvecFileOutput;
        case P_INTVEC: return ZBivecFileOutput;
        case P_FLOATVEC: return ZBfvecFileOutput;
        case P_DOUBLEVEC:
        // A tensor goes through the double vector member, so its value must start with the same
        // count and pointer, and its type is answered as P_DOUBLEVEC.
        case P_TENSOR: return ZBdvecFileOutput;
        case P_UINT64VEC: return ZBuint64vecFileOutput;
        case P_SPARSEINTVEC: return ZBsparseivecFileOutput;
        case P_INTPAIRVEC: return ZBintpairvecFileOutput;
        case P_STRINGVEC: return ZBzvecFileOutput;
        case P_UNICODEVEC: return ZBucvecFileOutput;
        case P_COLORVEC: return ZBcolorvecFileOutput;
        case P_CHOICEVEC: return ZBchoicevecFileOutput;
        case P_XYVEC: return ZBxyvecFileOutput;
        case P_BITVEC: return ZBbvecFileOutput;
        default: return nullptr;
    }
}

}  // namespace zbvout
