// Stream output of scalar values: the FileOutput members of booleans,
// integers, bit sets, floating numbers, pairs and quads, qualified values,
// currency amounts, colours, points in time and choices, and the pieces
// every FileOutput member shares (the stream text, caller formats, XML
// escapes and type attributes).
//
// A member writes its text through zbvout::Stream, the text of the
// StringOutput members with a stream behind it, so the two kinds of member
// share their forms.  Every member asked for the XML type attribute
// (PVOUT_XSITYPE) writes only the attribute, and asked for the XML content
// (PVOUT_DECIMAL) writes text that an XML parser reads as character data.
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/zkit_global_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_parse_int.h"
#include "types/zkit_types_internal.h"

namespace zbvout {

namespace {
// The innermost stream text of this thread.
thread_local Stream *live = nullptr;
}  // namespace

// Tells whether a new stream on fp would join text already under way. A string stream has no file
// behind it, so the null test on fp keeps it from matching.
bool live_on(FILE *fp) { return fp && live && live->fp == fp; }

// Opens a member's text on f. When the innermost live stream of the thread is on the same file,
// the new one takes over its buffer and position instead of using its own chunk, so nested members
// append to one text and nothing has to be flushed between them.
Stream::Stream(FILE *f) : Text(chunk, sizeof chunk), prev(live) {
    fp = f;
    if (!f) {
        // With no file the text starts out cut, the state in which loops such as that of
        // put_xml_content stop at once.
        cut = true;
    } else if (prev && prev->fp == f) {
        // Write on into the live text.
        outer = prev;
        // From here until the destructor runs, this stream holds the true fill position and
        // outer's copy of n, sent and cut is out of date. Nothing may write through outer in that
        // time.
        buf = outer->buf;
        size = outer->size;
        n = outer->n;
        sent = outer->sent;
        cut = outer->cut;
        // Marks how much outer had written before this member began, so that the member's own text
        // can be told from it.
        base = written();
    }
    // Each constructor makes itself the innermost stream and each destructor puts prev back.
    // Streams must therefore end in the reverse order of their creation, as local variables do.
    live = this;
}

// Collects text for a string. It never joins an outer text, but it still becomes the innermost
// stream, so a file member called meanwhile finds no live text on its own file.
Stream::Stream(std::string *s) : Text(chunk, sizeof chunk), prev(live) {
    str = s;
    live = this;
}

// A joined stream hands its position back and leaves the flush to the outermost one, which keeps
// the buffer filling across nested members. Dropping one of the three assignments would make outer
// overwrite or miscount the nested text.
Stream::~Stream() {
    if (outer) {
        outer->n = n;
        outer->sent = sent;
        outer->cut = cut;
    } else {
        flush();
    }
    live = prev;
}

int Stream::too_many() const { return zb_count_overflow(fp, nullptr); }

// Calls a member on a file that may have buffered text waiting. The built-in member of the type
// opens a Stream on fp and so joins the live text, and can be called directly. Another function
// may write to fp itself, so the buffer has to reach the file first to keep the output in order.
int call_member(FILE *fp, ZBPvFileOutputFunc f, int type, PropValueP v, uint32_t flags,
                intptr_t pass, const char *penum, int precision, PropDefinitionP ps, int indent,
                int64_t idx, const char *format, int *lines) {
    Stream *l = live;
    if (!l || l->fp != fp || f == builtin_file_output(type))
        return f(fp, v, flags, pass, penum, precision, ps, indent, idx, format, lines);
    // A member of another module writes to the stream itself.
    if (!l->flush()) return -1;
    // With no live stream, a built-in member that f calls on the same file opens a text of its own
    // and flushes it at its end. Had it joined l instead, its text would stay in the buffer while
    // later direct writes of f overtook it.
    live = nullptr;
    const int r = f(fp, v, flags, pass, penum, precision, ps, indent, idx, format, lines);
    live = l;
    // The buffer never saw this text, so its length is added by hand. If f returns 5, l counts 5
    // more bytes. A negative result is an error and not a length, and leaves the count alone.
    if (r > 0) l->sent += static_cast<size_t>(r);
    return r;
}

// Lets a member append its value to this stream, whether a file or a string lies behind it.
// Members take a FILE, so the string case needs a temporary file in memory.
int Stream::call(ZBPvFileOutputFunc f, int type, PropValueP v, uint32_t flags, intptr_t pass,
                 const char *penum, int precision, PropDefinitionP ps, int indent, int64_t idx,
                 const char *format, int *lines) {
    if (fp) {
        Stream *saved = live;
        // call_member looks only at the innermost stream, which may be another one at this point.
        // Making this one live lets it find the text that belongs to fp.
        live = this;
        const int r =
            call_member(fp, f, type, v, flags, pass, penum, precision, ps, indent, idx, format, lines);
        live = saved;
        return r;
    }
    // A string behind the text: the member writes into a memory stream.
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    if (!m) {
        cut = true;
        return -1;
    }
    Stream *saved = live;
    live = nullptr;
    const int r = f(m, v, flags, pass, penum, precision, ps, indent, idx, format, lines);
    live = saved;
    // The memory stream brings mem and len up to date only on a flush or close, so the close must
    // come before put reads them. The buffer then belongs to this function, which frees it.
    std::fclose(m);
    // Text that the member wrote before an error is still appended. The caller learns of the error
    // from r.
    if (mem) put(mem, len);
    std::free(mem);
    return r;
}

// Checks a caller's printf format against the arguments that will be passed, one letter of kinds
// for each: i an int, l a 64-bit integer, d a double, s a string. Both the count and the types
// must match. With kinds "i", "%5d%%" fits, while "%s", "%d %d" and a text without a conversion do
// not.
bool format_fits(const char *format, const char *kinds) {
    if (!format || !kinds) return false;
    size_t k = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        // Flags, width, precision: digits only (a "$" would be positional).
        p = skip_conversion_flags(p);
        // A star would take an int argument of its own, and a dollar sign would pick arguments by
        // position, so neither can be matched in step with kinds. A format that ends inside a
        // conversion is refused here as well.
        if (!*p || *p == '*' || *p == '$') return false;
        // Length modifiers.
        char len[3] = {0, 0, 0};
        if (*p == 'h' || *p == 'l' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'L' ||
            *p == 'q') {
            len[0] = *p++;
            // Only h and l can be doubled, so "%lld" leaves both places of len filled and "%ld"
            // only the first.
            if ((len[0] == 'h' || len[0] == 'l') && *p == len[0]) len[1] = *p++;
        }
        const char c = *p;
        if (!c) return false;
        const char want = kinds[k];
        if (!want) return false;  // more conversions than arguments
        // A conversion in neither group fits only kind s, and then only if it is s. So "%n", which
        // would write through an argument, and "%p" are refused for all kinds.
        const bool integral = c && std::strchr("diouxXc", c);
        const bool floating = c && std::strchr("fFeEgGaA", c);
        bool ok = false;
        switch (want) {
            case 'i':
                // The h and hh forms still take an int, because narrow arguments are promoted in a
                // variable argument list. "%ld" is refused, as it may read more than an int.
                ok = integral && (!len[0] || len[0] == 'h');
                break;
            case 'l':
                // A single l is enough only where long has 8 bytes. The c conversion is left out
                // because "%lc" takes a wide character and not a 64-bit number.
                ok = integral && c != 'c' &&
                     ((len[0] == 'l' && len[1] == 'l') || len[0] == 'j' || len[0] == 'q' ||
                      (len[0] == 'l' && !len[1] && sizeof(long) == 8));
                break;
            case 'd':
                // In printf "%lf" means the same as "%f". "%Lf" would read a long double and is
                // refused.
                ok = floating && (!len[0] || (len[0] == 'l' && !len[1]));
                break;
            case 's':
                ok = c == 's' && !len[0];
                break;
            default: break;
        }
        if (!ok) return false;
        k++;
    }
    // Unused arguments count as a mismatch too: "%d" with kinds "ii" stops at k = 1 and is
    // refused.
    return kinds[k] == 0;
}

namespace {

// The replacement character, for what XML cannot hold.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Whether code point c is a character of XML 1.0.
inline bool xml_char(uint32_t c) {
    // The gaps between the ranges leave out the other control characters, the surrogates D800 to
    // DFFF, and FFFE and FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the UTF-8 sequence of a character of XML at s (at most n
// bytes), or 0 for a byte that begins none.
size_t utf8_sequence(const unsigned char *s, size_t n) {
    // The first byte is read before n is looked at, so n must be at least 1. The code point is
    // built from the lead byte's low bits and six bits of each following byte: E2 82 AC starts
    // with 2, becomes 82 and then 20AC, and gives length 3.
    const unsigned char b = s[0];
    size_t len;
    uint32_t c;
    if (b < 0x80) return xml_char(b) ? 1 : 0;
    // C0 and C1 could begin only overlong forms, so a two-byte sequence needs no overlong check
    // below. Lone continuation bytes and F5 to FF match no range and give 0.
    if (b >= 0xC2 && b <= 0xDF) len = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, c = b & 0x07;
    else return 0;
    // A sequence cut off by the end of the text counts as bad, and this test keeps the loop from
    // reading past n.
    if (len > n) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    return xml_char(c) ? len : 0;
}

}  // namespace

// Copies UTF-8 text as XML character data. Bytes that need no change are only counted in run and
// are copied together when something has to be replaced. For the bytes 61 FF 62, the 61 is copied
// when FF is met, then comes the replacement character, and 62 is copied at the end.
void put_xml_content(Text &t, const char *s, size_t n) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    size_t run = 0;  // bytes waiting to be copied as they are
    for (size_t i = 0; i < n && !t.cut;) {
        const unsigned char c = u[i];
        // Control characters do not take this path. They go through utf8_sequence, which keeps
        // tab, line feed and carriage return and gives 0 for the others.
        if (c >= 0x20 && c < 0x80) {
            const char *e = zbvout::xml_entity(c);
            if (!e) {
                run++;
                i++;
                continue;
            }
            t.put(s + i - run, run);
            run = 0;
            t.put_unit(e, std::strlen(e));
            i++;
            continue;
        }
        const size_t len = utf8_sequence(u + i, n - i);
        if (len) {
            run += len;
            i += len;
            continue;
        }
        t.put(s + i - run, run);
        run = 0;
        t.put_unit(kReplacement, 3);
        // Only one byte is skipped, so a broken sequence does not swallow what follows. E2 41
        // gives one replacement character and then the letter A.
        i++;
    }
    // run is counted back from i, and i equals n only when the loop ran to its end. After a cut, s
    // + n - run would point at the wrong bytes.
    if (!t.cut) t.put(s + n - run, run);
}

// Does the same for wide text, taking each element as one code point and writing it as UTF-8. A
// surrogate is not joined with its neighbour but becomes a replacement character.
void put_xml_content(Text &t, const wchar_t *s, size_t n) {
    for (size_t i = 0; i < n && !t.cut; i++) {
        const uint32_t c = static_cast<uint32_t>(s[i]);
        if (c < 0x80) {
            const char *e = zbvout::xml_entity(static_cast<unsigned char>(c));
            if (e) t.put_unit(e, std::strlen(e));
            else if (xml_char(c)) t.put(static_cast<char>(c));
            else t.put_unit(kReplacement, 3);
            continue;
        }
        if (!xml_char(c)) {
            t.put_unit(kReplacement, 3);
            continue;
        }
        char b[4];
        size_t len;
        // The code point is split into six-bit groups from the right, with the lead byte taking
        // the rest. 20AC falls in the three-byte case: E0 | 2, 80 | 2 and 80 | 2C give E2 82 AC.
        if (c < 0x800) {
            b[0] = static_cast<char>(0xC0 | (c >> 6));
            b[1] = static_cast<char>(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (c >> 12));
            b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (c & 0x3F));
            len = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | (c >> 18));
            b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            b[3] = static_cast<char>(0x80 | (c & 0x3F));
            len = 4;
        }
        t.put_unit(b, len);
    }
}

// A code without a row or type text still gives a complete attribute, with nothing between the
// quotes.
void put_xsi_type(Text &t, int code) {
    zkit_valuetypedesc *row = zb_pvrow(code);
    t.put("xsi:type=\"");
    if (row && row->xmltype) t.put(row->xmltype);
    t.put('"');
}

// The attribute request: the row's xsi:type, and the line count reset.
int file_xsi_type(FILE *fp, int code, int *lines) {
    if (lines) *lines = 0;
    Stream s(fp);
    put_xsi_type(s, code);
    return s.done();
}

// Writes the array attribute of a type with its element count. The row's text is not used as a
// printf format: it is split at its first "%ld" and the count is put between the parts, so x[%ld]
// with a count of 4 gives x[4]. Other percent signs are copied as they stand.
void put_array_type(Text &t, int code, long count) {
    zkit_valuetypedesc *row = zb_pvrow(code);
    const char *x = row && row->xmltype ? row->xmltype : "";
    t.put("SOAP-ENC:arrayType=\"");
    if (const char *hole = std::strstr(x, "%ld")) {
        t.put(x, static_cast<size_t>(hole - x));
        t.printf("%ld", count);
        t.put(hole + 3);
    } else {
        t.put(x);
    }
    t.put('"');
}

}  // namespace zbvout

using zbvout::escaped;
using zbvout::Stream;
using zbvout::Text;

namespace {

// An idx of this value makes the float, integer-float and choice members write a single digit
// instead of a value.
constexpr int64_t kSize = 32766;
// The first is reported for an alternative that the choice's definition does not have, the second
// for one that exists but is not the chosen one.
constexpr int kIllegalChoice = 483, kWrongChoice = 484;

// Names are used only when they are asked for and there are some. With a blank penum the members
// fall back to their numeric forms.
bool named(uint32_t flags, const char *penum) {
    return (flags & PVOUT_SYMBOLIC) && !zb_blank_text(penum);
}

// A caller's format with the member's numbers; a format that does not
// take them writes nothing and gives -1.
template <typename... A>
int formatted(Stream &s, const char *format, const char *kinds, A... args) {
    // The compiler cannot check a format known only at run time, so this test guards the printf
    // below. kinds must describe args one for one and in order, such as "id" for an int followed
    // by a double.
    if (!zbvout::format_fits(format, kinds)) return s.fail();
    s.printf(format, args...);
    return s.done();
}

// The name of a number in an enumeration string (escaped in XML content).
void put_name(Text &t, int64_t x, const char *penum, uint32_t flags, bool wide = false) {
    // Outside XML the name goes straight to t. In XML content it is first collected in a string,
    // because escaping needs the finished text.
    if (!(flags & PVOUT_DECIMAL)) {
        zbvout::put_enum(t, x, penum, wide);
        return;
    }
    std::string name;
    {
        // The inner block ends this stream before the name is written on, so the stream that was
        // live before is live again by then.
        Stream n(&name);
        zbvout::put_enum(n, x, penum, wide);
        n.flush();
    }
    zbvout::put_xml_content(t, name.data(), name.size());
}

void put_int(Text &t, int64_t x) {
    // The longest value, -9223372036854775808, has 20 characters. to_chars adds no terminating
    // null, so the length comes from the end pointer it returns.
    char d[24];
    const auto r = std::to_chars(d, d + sizeof d, x);
    t.put(d, static_cast<size_t>(r.ptr - d));
}

// The number of ZBsimpleDoubleFileOutput.
void put_simple_double(Text &t, uint32_t flags, double x, int precision) {
    // The blank takes the place of a minus sign, so that columns of numbers line up. XML content
    // goes without it.
    if ((flags & PVOUT_PRECISION) && x >= 0 && !(flags & PVOUT_DECIMAL)) t.put(' ');
    zbvout::put_double(t, flags, x, precision);
}

// A float with the blank of PVOUT_PRECISION before a number not negative.
void put_blank_float(Text &t, uint32_t flags, double x, int precision) {
    // Unlike put_simple_double, this does not look at PVOUT_DECIMAL, so the blank is written in
    // XML content too.
    if ((flags & PVOUT_PRECISION) && x >= 0) t.put(' ');
    zbvout::put_float(t, flags, x, precision);
}

// Shared by the byte, short and int members, which all read the value from v->l. The order of the
// tests sets the precedence: the type attribute needs no value, a null value gives empty text, and
// a caller's format wins over the names.
int integer_member(int code, FILE *fp, PropValueP v, uint32_t flags, const char *penum,
                   const char *format, int *lines) {
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, code, lines);
    Stream s(fp);
    if (!v) return s.done();
    if (format) return formatted(s, format, "i", v->l);
    if (named(flags, penum)) put_name(s, v->l, penum, flags);
    else put_int(s, v->l);
    return s.done();
}

// The two enumeration strings of an integer pair (words of penum).
void pair_names(const char *penum, std::string names[2]) {
    // penum must not be null, though it may be blank. A single word leaves the second name empty,
    // two blank-separated words fill both, and further words are ignored.
    const char *p = penum;
    for (int k = 0; k < 2; k++) {
        while (*p && zb_isblank_char(static_cast<unsigned char>(*p))) p++;
        const char *e = p;
        while (*e && !zb_isblank_char(static_cast<unsigned char>(*e))) e++;
        names[k].assign(p, e);
        p = e;
    }
}

// Serves the datetime, date and time members, which differ only in their type code and an added
// flag. XML content comes before a caller's format, the format before SQL, and only the remaining
// forms look at idx, quotes and braces.
int datetime_member(int code, FILE *fp, PropValueP v, uint32_t flags, int64_t idx,
                    const char *format, int *lines) {
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, code, lines);
    Stream s(fp);
    const bool sql = zbvout::any_sql(flags);
    if (!v) {
        if (sql) s.put("NULL");
        return s.done();
    }
    // tz counts minutes. With ti = 3600 and tz = 60 the shifted time is 3600 + 3600 = 7200
    // seconds. The product is taken in 64 bits, so that it cannot overflow an int.
    const int64_t secs = v->tsp.ti + 60 * static_cast<int64_t>(v->tsp.tz);
    const time_t tt = static_cast<time_t>(secs);
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    // A failed conversion is not yet an error here, as the seconds form and two of the single
    // fields can do without the broken-down time.
    const bool have_tm = ZBgetLocalTime(&tt, &tm) != nullptr;
    const char *own = (flags & PVOUT_DATEONLY)   ? "%Y-%m-%d"
                      : (flags & PVOUT_TIMEONLY) ? "%H:%M:%S"
                                                 : nullptr;
    if (flags & PVOUT_DECIMAL) {
        // The XML schema forms of xsd:date, xsd:time and xsd:dateTime.
        if (!have_tm) return s.fail();
        zbvout::put_strftime(s, own ? own : "%Y-%m-%dT%H:%M:%S", tm);
        return s.done();
    }
    if (format) {
        // A strftime format takes no arguments; a text it cannot make in
        // the room of one value writes nothing.
        if (!have_tm) return s.fail();
        char out[1024];
        const size_t n = std::strftime(out, sizeof out, format, &tm);
        // strftime returns 0 both for an empty result and for one that does not fit. A format that
        // is not empty but yields nothing is therefore taken as a failure, while an empty format
        // succeeds with no text.
        if (n == 0 && *format) return s.fail();
        s.put(out, n);
        return s.done();
    }
    if (sql) {
        if (!have_tm) return s.fail();
        zbvout::put_strftime(s, "'%Y-%m-%d %T'", tm);
        return s.done();
    }
    const bool quote = flags & PVOUT_QUOTE, braces = flags & PVOUT_BRACES;
    if (quote) s.put('"');
    if (braces) s.put("{ ");
    // This form writes ti as stored, without the zone shift, and ignores idx.
    if (flags & PVOUT_NUMERIC) {
        // Seconds are signed: a point before 1970 keeps its sign.
        s.printf("%" PRId64, static_cast<int64_t>(v->tsp.ti));
    } else if (idx == -1) {
        // Zero stands for no time. It counts both before and after the zone shift, so ti = -3600
        // with tz = 60 is written as NULL too, as is a time that could not be broken down.
        if (v->tsp.ti != 0 && secs != 0 && have_tm)
            zbvout::put_strftime(s, own ? own : "%Y-%m-%d %H:%M:%S", tm);
        else
            s.put("NULL");
    } else {
        // Fields run from 0 to 11. Fields 10 and 11 are allowed without a broken-down time, and
        // the others fail without one.
        if (idx < 0 || idx > 11 || (!have_tm && idx < 10)) return s.fail();
        zbvout::put_time_field(s, tm, idx, v->tsp.tz, secs);
    }
    if (braces) s.put(" }");
    if (quote) s.put('"');
    return s.done();
}

}  // namespace

extern "C" {

int ZBsimpleDoubleFileOutput(FILE *fp, uint32_t flags, intptr_t, double value, int precision) {
    Stream s(fp);
    put_simple_double(s, flags, value, precision);
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBboolFileOutput) {
    (void)pass, (void)precision, (void)ps, (void)indent, (void)idx;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_BOOL, lines);
    Stream s(fp);
    if (!v) return s.done();
    if (format) return formatted(s, format, "i", v->l);
    // Names and digits know only 0 and 1, so a stored 5 picks the name for 1. A caller's format,
    // handled above, gets the stored number itself.
    const bool on = v->l != 0;
    if (named(flags, penum)) put_name(s, on, penum, flags);
    else if (!(flags & PVOUT_TRUEFALSE)) s.put(on ? '1' : '0');
    else if (flags & PVOUT_DECIMAL) s.put(on ? "true" : "false");
    else s.put(on ? 'T' : 'F');
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBbyteFileOutput) {
    (void)pass, (void)precision, (void)ps, (void)indent, (void)idx;
    return integer_member(P_BYTE, fp, v, flags, penum, format, lines);
}

ZB_GUARDED_FILEOUT(ZBshortFileOutput) {
    (void)pass, (void)precision, (void)ps, (void)indent, (void)idx;
    return integer_member(P_SHORT, fp, v, flags, penum, format, lines);
}

ZB_GUARDED_FILEOUT(ZBintFileOutput) {
    (void)pass, (void)precision, (void)ps, (void)indent, (void)idx;
    return integer_member(P_INT, fp, v, flags, penum, format, lines);
}

ZB_GUARDED_FILEOUT(ZBint64FileOutput) {
    (void)pass, (void)precision, (void)ps, (void)indent, (void)idx;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_INT64, lines);
    Stream s(fp);
    if (!v) return s.done();
    // The cast makes the argument match "%lld" on platforms where int64_t is a long.
    if (format) return formatted(s, format, "l", static_cast<long long>(v->ll));
    if (named(flags, penum)) put_name(s, v->ll, penum, flags, true);
    else put_int(s, v->ll);
    return s.done();
}

// The usual form is 16 hexadecimal digits and SQL puts the same digits in single quotes, while XML
// content uses decimal. A caller's format wins over all three.
ZB_GUARDED_FILEOUT(ZBuint64FileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent, (void)idx;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_UINT64, lines);
    Stream s(fp);
    if (!v) return s.done();
    if (format) return formatted(s, format, "l", static_cast<unsigned long long>(v->u));
    // The halves are printed one after the other with leading zeros, so 0x100000002 becomes
    // 0000000100000002.
    const uint32_t hi = static_cast<uint32_t>(v->u >> 32), lo = static_cast<uint32_t>(v->u);
    if (flags & (PVOUT_SQL | PVOUT_SQLTEXT)) {
        s.printf("'%08" PRIX32 "%08" PRIX32 "'", hi, lo);
    } else if (flags & PVOUT_DECIMAL) {
        s.printf("%" PRIu64, v->u);
    } else {
        const bool braces = flags & PVOUT_BRACES;
        if (braces) s.put("{ ");
        s.printf("%08" PRIX32 "%08" PRIX32, hi, lo);
        if (braces) s.put(" }");
    }
    return s.done();
}

// XML content is settled first, so a caller's format and a bit index have no effect there.
// Otherwise a format comes before the index, and the index before the names, the binary form and
// the plain number.
ZB_GUARDED_FILEOUT(ZBbitFileOutput) {
    (void)pass, (void)ps, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_BIT, lines);
    Stream s(fp);
    if (!v) return s.done();
    auto names = [&] {
        // The string is only a buffer, sized from the names with some room to spare. What follows
        // the encoded text stays null, so the length is taken with strlen and not from size().
        std::string n(std::strlen(penum) + 32, '\0');
        ZBencodeBitsetEnum64(n.data(), n.size(), v->u, penum);
        if (flags & PVOUT_DECIMAL) zbvout::put_xml_content(s, n.c_str(), std::strlen(n.c_str()));
        else s.put(n.c_str());
    };
    if (flags & PVOUT_DECIMAL) {
        if (!zb_blank_text(penum)) {
            names();
            if (lines) *lines = 0;
        } else {
            s.printf("%" PRIu64, v->u);
        }
        return s.done();
    }
    if (format) return formatted(s, format, "l", static_cast<unsigned long long>(v->u));
    if (idx != -1) {
        // Bit 0 is the lowest: for the value 6, index 1 writes 1 and index 0 writes 0. An index
        // beyond 63, or one below -1, writes nothing and is not an error.
        if (idx >= 0 && idx <= 63) s.put((v->u >> idx) & 1 ? '1' : '0');
        return s.done();
    }
    if (named(flags, penum)) names();
    else if (flags & PVOUT_BINARY) zbvout::put_bits_binary(s, v->u, flags, precision);
    else s.printf("%" PRIu64, v->u);
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBfloatFileOutput) {
    (void)pass, (void)penum, (void)ps, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_FLOAT, lines);
    Stream s(fp);
    // This answer does not depend on the value, so it comes before the null test.
    if (idx == kSize) {
        s.put('4');
        if (lines) *lines = 0;
        return s.done();
    }
    if (!v) return s.done();
    if (format) return formatted(s, format, "d", v->d);
    put_blank_float(s, flags, v->d, precision);
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBdoubleFileOutput) {
    (void)pass, (void)penum, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_DOUBLE, lines);
    if (lines) *lines = 0;
    Stream s(fp);
    if (!v) return s.done();
    double d = v->d;
    // An idx of 0 or more is the unit to convert to, and a negative one leaves the number as it
    // is. Without a unit known for the property there is nothing to convert from, and the text
    // stays empty without an error.
    if (idx >= 0) {
        int unit;
        if (!zbvout::unit_of(ps, &unit)) return s.done();
        d = static_cast<double>(ZBunitConversion(d, unit, static_cast<int>(idx & 0xffffffff)));
    }
    if (format) return formatted(s, format, "d", d);
    put_simple_double(s, flags, d, precision);
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBintpairFileOutput) {
    (void)pass, (void)precision, (void)ps, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_INTPAIR, lines);
    Stream s(fp);
    if (!v) return s.done();
    // The text is built by a function of its own so that the last line can send it either straight
    // to the stream or through escaped for XML content. Several members below follow the same
    // pattern.
    auto plain = [&](Stream &t) {
        if (format) return formatted(t, format, "ii", v->ip.ip_x, v->ip.ip_y);
        const bool braces = flags & PVOUT_BRACES;
        if (braces) t.put("{ ");
        std::string names[2];
        // Without a request for names both strings stay empty, and part writes plain numbers. With
        // only one enumeration in penum, the first number gets a name and the second stays a
        // number.
        if (named(flags, penum)) pair_names(penum, names);
        auto part = [&](int k, int32_t x) {
            if (!names[k].empty()) zbvout::put_enum(t, x, names[k].c_str());
            else put_int(t, x);
        };
        if (idx == 0 || idx == 1) {
            part(static_cast<int>(idx), idx ? v->ip.ip_y : v->ip.ip_x);
        } else if (idx == -1) {
            part(0, v->ip.ip_x);
            t.put(' ');
            part(1, v->ip.ip_y);
        } else {
            return t.fail();
        }
        if (braces) t.put(" }");
        return t.done();
    };
    return flags & PVOUT_DECIMAL ? escaped(s, plain) : plain(s);
}

ZB_GUARDED_FILEOUT(ZBfloatpairFileOutput) {
    (void)pass, (void)penum, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_FLOATPAIR, lines);
    Stream s(fp);
    if (!v) return s.done();
    if (idx < -1) return s.fail();
    // Any idx but -1 packs two things: the component in the low 15 bits and the unit plus one
    // above them. For 131073 the component is 131073 & 0x7fff = 1 and the unit is (131073 >> 15) -
    // 1 = 3. A plain 0 or 1 gives unit -1, which means no conversion.
    const int64_t comp = idx == -1 ? -1 : (idx & 0x7fff);
    const int64_t unit = idx == -1 ? -1 : (idx >> 15) - 1;
    // A component that does not exist gives empty text, unlike an idx below -1, which fails.
    if (comp > 1) return s.done();
    double x = v->fp.fp_x, y = v->fp.fp_y;
    if (unit >= 0) {
        int own;
        if (!zbvout::unit_of(ps, &own)) return s.done();
        x = ZBunitConversion(x, own, static_cast<int>(unit));
        y = ZBunitConversion(y, own, static_cast<int>(unit));
    }
    if (format) {
        if (comp >= 0) return formatted(s, format, "d", comp ? y : x);
        return formatted(s, format, "dd", x, y);
    }
    const uint32_t f = flags & ~PVOUT_GFORMAT;
    if (comp >= 0) {
        put_blank_float(s, f, comp ? y : x, precision);
        return s.done();
    }
    const bool braces = flags & PVOUT_BRACES;
    if (braces) s.put("{ ");
    put_blank_float(s, f, x, precision);
    s.put(' ');
    put_blank_float(s, f, y, precision);
    if (braces) s.put(" }");
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBiquadFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent, (void)idx;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_IQUAD, lines);
    Stream s(fp);
    if (!v) return s.done();
    const int f[4] = {v->iq.iq_x1, v->iq.iq_y1, v->iq.iq_x2, v->iq.iq_y2};
    if (format) return formatted(s, format, "iiii", f[0], f[1], f[2], f[3]);
    const bool braces = flags & PVOUT_BRACES;
    if (braces) s.put("{ ");
    s.printf("%d %d %d %d", f[0], f[1], f[2], f[3]);
    if (braces) s.put(" }");
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBidxFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)idx;
    if (flags & PVOUT_XSITYPE) {
        if (lines) *lines = 0;
        Stream s(fp);
        // This type announces itself as an array of four elements rather than with an xsi:type, in
        // line with the four elements its XML content writes.
        zbvout::put_array_type(s, P_IDX, 4);
        return s.done();
    }
    Stream s(fp);
    if (!v) return s.done();
    // Each index before its ordinal.
    const unsigned f[4] = {v->ix.e_idx, v->ix.e_nth, v->ix.m_idx, v->ix.m_nth};
    if (format) return formatted(s, format, "iiii", f[0], f[1], f[2], f[3]);
    if (flags & PVOUT_DECIMAL) {
        for (unsigned x : f) {
            s.printf("<xsd:unsignedShort>%u</xsd:unsignedShort>", x);
            // The separator follows each element, the last one included.
            if (flags & PVOUT_NEWLINES) s.newline(indent, lines);
            else s.put(' ');
        }
        return s.done();
    }
    const bool braces = flags & PVOUT_BRACES;
    if (braces) s.put("{ ");
    s.printf("%u %u %u %u", f[0], f[1], f[2], f[3]);
    if (braces) s.put(" }");
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBiqualFileOutput) {
    (void)pass, (void)precision, (void)ps, (void)indent, (void)format;
    if (lines) *lines = 0;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_IQUAL, lines);
    Stream s(fp);
    if (!v) return s.done();
    auto plain = [&](Stream &t) {
        // PVOUT_DECIMAL is not passed on to put_iqual, as the escaping is left to escaped around
        // the finished text.
        return zbvout::put_iqual(t, v, flags & ~PVOUT_DECIMAL, penum, idx) ? t.done() : t.fail();
    };
    return flags & PVOUT_DECIMAL ? escaped(s, plain) : plain(s);
}

ZB_GUARDED_FILEOUT(ZBfqualFileOutput) {
    (void)pass, (void)penum, (void)ps, (void)indent, (void)format;
    if (lines) *lines = 0;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_FQUAL, lines);
    Stream s(fp);
    if (!v) return s.done();
    auto plain = [&](Stream &t) {
        return zbvout::put_fqual(t, v, flags, precision, idx) ? t.done() : t.fail();
    };
    return flags & PVOUT_DECIMAL ? escaped(s, plain) : plain(s);
}

ZB_GUARDED_FILEOUT(ZBifpFileOutput) {
    (void)pass, (void)ps, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_IFPAIR, lines);
    Stream s(fp);
    if (!v) return s.done();
    const int iv = v->ifp.iv;
    const double fv = v->ifp.fv;
    if (idx == kSize) {
        // A negative fv counts as an absent second part, so the digit is 1 for it and 2 otherwise,
        // whether or not PVOUT_COMPACT is set.
        s.put(fv < 0 ? '1' : '2');
        return s.done();
    }
    auto plain = [&](Stream &t) {
        auto first = [&] {
            if (named(flags, penum)) zbvout::put_enum(t, iv, penum);
            else put_int(t, iv);
        };
        // PVOUT_PRECISION wins over PVOUT_COMPACT when both are set.
        auto second = [&] {
            if (flags & PVOUT_PRECISION) put_blank_float(t, flags, fv, precision);
            else if (!(flags & PVOUT_COMPACT)) zbvout::put_float(t, flags, fv, precision);
            else zbvout::put_strfloat(t, fv, 6);
        };
        if (idx == 0) {
            if (format) return formatted(t, format, "i", iv);
            first();
        } else if (idx == 1) {
            if (format) return formatted(t, format, "d", fv);
            // In the compact form a negative second part is left out: index 1 then gives empty
            // text, and the whole pair shrinks to its first number without a blank after it. A
            // caller's format still receives both numbers.
            if (!((flags & PVOUT_COMPACT) && fv < 0)) second();
        } else if (idx == -1) {
            if (format) return formatted(t, format, "id", iv, fv);
            const bool braces = flags & PVOUT_BRACES;
            if (braces) t.put('{');
            first();
            if (!((flags & PVOUT_COMPACT) && fv < 0)) {
                t.put(' ');
                second();
            }
            if (braces) t.put('}');
        } else {
            return t.fail();
        }
        return t.done();
    };
    return flags & PVOUT_DECIMAL ? escaped(s, plain) : plain(s);
}

ZB_GUARDED_FILEOUT(ZBcurrencyFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_CURRENCY, lines);
    Stream s(fp);
    if (!v) return s.done();
    if (idx < -1) return s.fail();
    auto plain = [&](Stream &t) {
        // The conversion below works on this copy, so writing an amount in another currency does
        // not change the stored value.
        Currency m = v->m;
        // An idx of 2 or more is a number in the list of currencies. Its name is looked up first
        // and the amount then converted to it. If either step fails the text stays empty, but no
        // error is returned. After a conversion the code and amount are written as for -1.
        if (idx >= 2) {
            char target[64];
            int failed = 0;
            ZBencodeEnum(target, sizeof target, static_cast<int>(idx), zbparse::kCurrencies,
                         &failed);
            if (failed || !ZBconvertCurrency(&m, &v->m, target, nullptr)) return t.done();
        }
        // formatted is not used here because it would finish the member, while a quote and a brace
        // may still have to follow. A format that does not fit is found before the amount writes
        // anything.
        auto amount = [&] {
            if (format) {
                if (!zbvout::format_fits(format, "d")) return false;
                t.printf(format, static_cast<double>(m.amount));
            } else {
                t.printf("%.2f", static_cast<double>(m.amount));
            }
            return true;
        };
        if (idx == 0) return amount() ? t.done() : t.fail();
        // The code is read for at most four bytes, so it need not end in a null when it fills
        // them.
        const size_t codelen = strnlen(m.currency, 4);
        if (idx == 1) {
            t.put(m.currency, codelen);
            return t.done();
        }
        const bool braces = flags & PVOUT_BRACES, quote = flags & PVOUT_QUOTE;
        if (braces) t.put('{');
        if (quote) t.put('"');
        t.put(m.currency, codelen);
        if (!amount()) return t.fail();
        if (quote) t.put('"');
        if (braces) t.put('}');
        return t.done();
    };
    return flags & PVOUT_DECIMAL ? escaped(s, plain) : plain(s);
}

ZB_GUARDED_FILEOUT(ZBcolorFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_COLOR, lines);
    Stream s(fp);
    const bool sql = zbvout::any_sql(flags);
    if (!v) {
        if (sql) s.put("NULL");
        return s.done();
    }
    const char *name = v->color.name ? v->color.name : "";
    const uint32_t c = v->color.rgba;
    // Red is the lowest byte. An rgba of 0x00FF8040 gives r = 0x40, g = 0x80 and b = 0xFF, written
    // as #4080FF, or as 64 128 255 in XML content. The highest byte plays no part in these forms.
    const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
    if (flags & PVOUT_DECIMAL) {
        s.printf("%d %d %d", r, g, b);
        return s.done();
    }
    if (format) return formatted(s, format, "iii", r, g, b);
    if (sql) {
        // A quote of the name is doubled, so that it never ends the literal.
        if (!zb_blank_text(name)) zbvout::put_sql_quoted(s, name, std::strlen(name), true);
        else s.printf("'#%02X%02X%02X'", r, g, b);
        return s.done();
    }
    // The numeric request replaces whatever idx the caller gave. Values outside 0 to 10, such as
    // -1, go on to the name, or to the hexadecimal form when the name is blank.
    if (flags & PVOUT_NUMERIC) idx = 3;
    if (idx >= 0 && idx <= 10) {
        zbvout::put_colour_field(s, v->color, flags, idx);
        return s.done();
    }
    const bool quote = flags & PVOUT_QUOTE;
    if (quote) s.put('"');
    if (!zb_blank_text(name)) s.put(name);
    else s.printf("#%02X%02X%02X", r, g, b);
    if (quote) s.put('"');
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBdatetimeFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent;
    return datetime_member(P_DATETIME, fp, v, flags, idx, format, lines);
}

ZB_GUARDED_FILEOUT(ZBdateFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent;
    // The added flag selects the date form, so a caller need not set it. P_DATE itself matters
    // only for the type attribute.
    return datetime_member(P_DATE, fp, v, flags | PVOUT_DATEONLY, idx, format, lines);
}

ZB_GUARDED_FILEOUT(ZBtimeFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)indent;
    return datetime_member(P_TIME, fp, v, flags | PVOUT_TIMEONLY, idx, format, lines);
}

// Writes a choice by way of the member of its chosen alternative. The lines up to inner_value work
// out that alternative, its type row and its property definition, and each of them may be null
// when nothing is chosen or the value itself is null.
ZB_GUARDED_FILEOUT(ZBchoiceFileOutput) {
    Stream s(fp);
    if (idx == kSize) {
        s.put('1');
        return s.done();
    }
    const ChoiceData *cd = v ? v->ch.cdata : nullptr;
    const bool chosen = cd && cd->choiceidx != -1;
    PropDefinitionP cps = cd ? cd->ps : nullptr;
    const CompoundFieldInfo *alt = zbvout::chosen_field(cd);
    zkit_valuetypedesc *row = cd ? zb_pvrow(cd->pt) : nullptr;
    ZBPvFileOutputFunc inner = row ? row->fileoutput : nullptr;
    PropDefinitionP aps = alt ? alt->ps : nullptr;
    // The alternative's own enumeration goes before the one the caller passed, which belongs to
    // the choice as a whole.
    const char *apenum = aps && !zb_blank_text(aps->penum) ? aps->penum : penum;
    // Returns 0 without writing when nothing is chosen, and -1 when the chosen type has no output
    // member, so callers need only test for a negative result. It goes through Stream::call
    // because t may be the file or a string behind escaped.
    auto inner_value = [&](Stream &t, uint32_t f) {
        if (!chosen || !v->ch.pv) return 0;
        if (!inner) return -1;
        return t.call(inner, cd->pt, v->ch.pv, f, pass, apenum, precision, aps, indent, -1, format,
                      lines);
    };
    // Without an attribute of its own, the choice's element carries that of
    // its inner value, and the inner value's content.
    if (flags & (PVOUT_XSITYPE | PVOUT_DECIMAL)) {
        if (flags & PVOUT_XSITYPE && lines) *lines = 0;
        // An attribute request ends here for any idx, and writes nothing unless the whole choice
        // or its value was asked for. A content request for another part, such as a name, goes on
        // and is escaped at the end.
        if (idx == -1 || idx == 257 || (flags & PVOUT_XSITYPE)) {
            if ((idx == -1 || idx == 257) && inner_value(s, flags) < 0) return s.fail();
            return s.done();
        }
    }
    if (!v) return s.done();
    auto type_name = [&](Text &t) {
        if (row && row->aliases) zbvout::put_enum(t, 0, row->aliases);
    };
    auto plain = [&](Stream &t) {
        int64_t k = idx;
        // An index below 256 asks for one alternative and succeeds only if that one is chosen.
        // With choiceidx 2, index 2 becomes 257 and writes the inner value, while index 1 reports
        // the second error. Both errors go to ZBerror and leave the text empty, but the member
        // does not return a failure.
        if (k >= 0 && k < 256) {
            // Without a definition the count is 0, so each such index is reported as illegal.
            const int nf = cps ? cps->cpdinfo.nfields : 0;
            if (k >= nf) {
                const char *pname = ps && ps->author.itemname     ? ps->author.itemname
                                    : cps && cps->author.itemname ? cps->author.itemname
                                                                  : "(none)";
                ZBerror(nullptr, kIllegalChoice, static_cast<int>(k), pname);
                return t.done();
            }
            if (!cd || k != cd->choiceidx) {
                ZBerror(nullptr, kWrongChoice, static_cast<int>(k), cd ? cd->choiceidx : -1);
                return t.done();
            }
            k = 257;
        }
        // From 256 on, the idx selects a part: 256 the type name, 257 the inner value, 258 the
        // alternative's item name, 259 its index and 260 its field name.
        if (k >= 256) {
            switch (k - 256) {
                case 0: type_name(t); break;
                case 1:
                    // With nothing chosen the type name stands in for the value.
                    if (!chosen) type_name(t);
                    else if (inner_value(t, flags) < 0) return t.fail();
                    break;
                case 2:
                    if (aps && aps->author.itemname) t.put(aps->author.itemname);
                    break;
                case 3: t.printf("%d", cd ? cd->choiceidx : -1); break;
                case 4:
                    if (alt && alt->primaryname) t.put(alt->primaryname);
                    break;
                default: return t.fail();
            }
            return t.done();
        }
        if (k != -1) return t.fail();
        const bool braces = flags & PVOUT_BRACES;
        if (braces) t.put('{');
        if (!chosen) {
            // An empty choice keeps its two places, so with PVOUT_BRACES the text is {{} {}}.
            t.put("{} {}");
        } else {
            // The type name replaces the field name only when the choice has no definition. A
            // definition without a field name for the alternative leaves the first place empty
            // before the blank.
            if (alt && alt->primaryname) t.put(alt->primaryname);
            else if (!cps) type_name(t);
            t.put(' ');
            if (inner_value(t, flags) < 0) return t.fail();
        }
        if (braces) t.put('}');
        return t.done();
    };
    return flags & PVOUT_DECIMAL ? escaped(s, plain) : plain(s);
}

}  // extern "C"

namespace zbvout {

// Maps a type code to its member in this group and gives null for other codes, which
// builtin_file_output relies on to try the next group. An unknown type is written as a double.
ZBPvFileOutputFunc scalar_file_output(int code) {
    switch (code) {
        case P_BOOL: return ZBboolFileOutput;
        case P_BYTE: return ZBbyteFileOutput;
        case P_SHORT: return ZBshortFileOutput;
        case P_INT: return ZBintFileOutput;
        case P_INT64: return ZBint64FileOutput;
        case P_UINT64: return ZBuint64FileOutput;
        case P_BIT: return ZBbitFileOutput;
        case P_FLOAT: return ZBfloatFileOutput;
        case P_UNKNOWN:
        case P_DOUBLE: return ZBdoubleFileOutput;
        case P_INTPAIR: return ZBintpairFileOutput;
        case P_FLOATPAIR: return ZBfloatpairFileOutput;
        case P_IQUAD: return ZBiquadFileOutput;
        case P_IDX: return ZBidxFileOutput;
        case P_IQUAL: return ZBiqualFileOutput;
        case P_FQUAL: return ZBfqualFileOutput;
        case P_IFPAIR: return ZBifpFileOutput;
        case P_CURRENCY: return ZBcurrencyFileOutput;
        case P_COLOR: return ZBcolorFileOutput;
        case P_DATETIME: return ZBdatetimeFileOutput;
        case P_DATE: return ZBdateFileOutput;
        case P_TIME: return ZBtimeFileOutput;
        case P_CHOICE: return ZBchoiceFileOutput;
        default: return nullptr;
    }
}

// call_member compares against this result to decide whether a member joins the live text. A
// function returned here must therefore write through Stream: one that wrote to the file directly
// would have its output land ahead of text still in the buffer.
ZBPvFileOutputFunc builtin_file_output(int code) {
    if (ZBPvFileOutputFunc f = scalar_file_output(code)) return f;
    if (ZBPvFileOutputFunc f = text_file_output(code)) return f;
    return object_file_output(code);
}

}  // namespace zbvout
