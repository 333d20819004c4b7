// The value types' StringOutput members (internal): the bounded text
// writer they share and the registry binding.
#ifndef ZKIT_OUTPUT_INT_H
#define ZKIT_OUTPUT_INT_H

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/zkit_entry_int.h"
#include "zorbek.h"

namespace zbvout {

// A StringOutput member's result when an exception left its body (called
// from its handler): the exception reported (error 1 for memory), the
// buffer emptied, 0.
[[gnu::cold]] inline int string_output_failed(const char *entry, char *buf, size_t size,
                                              size_t *outlen) {
    zkit::report_exception(entry, nullptr);
    if (buf && size) buf[0] = 0;
    if (outlen) *outlen = 0;
    return 0;
}

// A FileOutput member's result when an exception left its body (called
// from its handler): the exception reported (error 1 for memory), -1.
[[gnu::cold]] inline int file_output_failed(const char *entry) {
    zkit::report_exception(entry, nullptr);
    return -1;
}

// The head of a FileOutput member.
#define ZB_FILEOUT(name)                                                                     \
    int name(FILE *fp, PropValueP v, uint32_t flags, intptr_t pass, const char *penum,       \
             int precision, PropDefinitionP ps, int indent, int64_t idx, const char *format, \
             int *lines)

// The head of a FileOutput member whose body may throw: the body that
// follows runs under a handler that reports the exception (error 1 for
// memory) and makes the member return -1.
#define ZB_GUARDED_FILEOUT(name)                                                              \
    static ZB_FILEOUT(name##_body);                                                           \
    ZB_FILEOUT(name) {                                                                        \
        try {                                                                                 \
            return name##_body(fp, v, flags, pass, penum, precision, ps, indent, idx, format, \
                               lines);                                                        \
        } catch (...) {                                                                       \
            return zbvout::file_output_failed(#name);                                         \
        }                                                                                     \
    }                                                                                         \
    static ZB_FILEOUT(name##_body)

// A text being written into a caller's buffer.  The buffer always holds a
// NUL-terminated text; what does not fit is cut at the buffer's size and
// marks the text as cut, which the member reports by returning 0.
//
// A text may also go on to a sink (a stream or a growing string, see
// Stream): the buffer is then a chunk that is handed on whenever it is
// full, nothing is ever cut, and cut marks a failed write.
struct Text {
    char *buf;     // the caller's buffer
    size_t size;   // bytes it holds, the NUL included
    size_t n = 0;  // bytes written, without the NUL
    bool cut;      // something did not fit
    FILE *fp = nullptr;          // sink: a stream
    std::string *str = nullptr;  // sink: a string
    size_t sent = 0;             // bytes handed on to the sink

    Text(char *b, size_t s) : buf(b), size(s), cut(s == 0) {
        if (size) buf[0] = 0;
    }
    bool sink() const { return fp || str; }
    // Bytes that can still be written before the NUL.
    size_t room() const { return size ? size - 1 - n : 0; }
    // Hands the chunk on to the sink; false on a failed write.
    bool flush();
    // What a full chunk does with len more bytes: the sink takes them.
    void spill(const char *s, size_t len);
    // The string sink takes len bytes.
    void append(const char *s, size_t len);
    // Bytes written in all.
    size_t written() const { return sent + n; }
    void put(const char *s, size_t len) {
        if (len > room()) {
            if (sink()) {
                spill(s, len);
                return;
            }
            len = room();
            cut = true;
        }
        if (len) {
            std::memcpy(buf + n, s, len);
            n += len;
            buf[n] = 0;
        }
    }
    void put(const char *s) { put(s, s ? std::strlen(s) : 0); }
    // An escape or a character's bytes: all of them, or none and the text
    // counts as cut.
    bool put_unit(const char *s, size_t len) {
        if (!cut && len > room() && sink()) {
            spill(s, len);
            return !cut;
        }
        if (cut || len > room()) {
            cut = true;
            return false;
        }
        put(s, len);
        return true;
    }
    void put(char c) { put(&c, 1); }
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // The member's result; the text length counts what the buffer holds.
    int done(size_t *outlen) const {
        if (outlen) *outlen = n;
        return cut ? 0 : 1;
    }
    // A failure: the buffer emptied.
    int fail(size_t *outlen) {
        n = 0;
        if (size) buf[0] = 0;
        if (outlen) *outlen = 0;
        return 0;
    }
};

// A FileOutput member's text on its way to a stream (or into a string):
// a chunk on the stack, handed on whenever it is full and at the end.
//
// Members nest (a choice writes its inner value, the XML writer calls a
// member twice): a stream text made while another on the same stream is
// live in this thread writes on into that one's chunk instead of its own,
// so that a value goes out in one write, not one per member.  A member of
// another module writes to the stream itself, after the live text went out
// (call_member).
struct StreamChunk {
    char chunk[8192];
};
struct Stream : StreamChunk, Text {
    explicit Stream(FILE *f);
    explicit Stream(std::string *s);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    // The member's result: the characters written, -1 after a failed write
    // or when more were written than the result can count (error 339,
    // EOVERFLOW: the text stays written).
    int done() {
        if (!outer) flush();
        if (cut) return -1;
        const size_t count = written() - base;
        if (count > static_cast<size_t>(INT_MAX)) return too_many();
        return static_cast<int>(count);
    }
    [[gnu::cold]] int too_many() const;
    // A field the member cannot write: -1 (what was written stays).
    int fail() {
        if (!outer) flush();
        return -1;
    }
    // Another FileOutput member, of a value of type, writing into this text;
    // its result.
    int call(ZBPvFileOutputFunc f, int type, PropValueP v, uint32_t flags, intptr_t pass,
             const char *penum, int precision, PropDefinitionP ps, int indent, int64_t idx,
             const char *format, int *lines);
    // A tab per level of indentation (none for a negative count).
    void tabs(int indent) {
        for (int i = 0; i < indent; i++) put('\t');
    }
    // A line break for the line count: a line feed, tabs, 1 added.
    void newline(int indent, int *lines) {
        put('\n');
        tabs(indent);
        if (lines) ++*lines;
    }

    Stream *outer = nullptr;  // the live text this one writes into
    Stream *prev;             // the live text before this one
    size_t base = 0;          // bytes written before this text began
};

// Whether the innermost stream text of this thread writes to fp (a member
// writing a value inside another one's text).
bool live_on(FILE *fp);

// A FileOutput member of a value of type on a stream (see Stream).
int call_member(FILE *fp, ZBPvFileOutputFunc f, int type, PropValueP v, uint32_t flags,
                intptr_t pass, const char *penum, int precision, PropDefinitionP ps, int indent,
                int64_t idx, const char *format, int *lines);

// Whether a caller's printf format takes exactly the arguments a member
// passes: kinds holds one letter per argument, 'i' int, 'l' 64-bit
// integer, 'd' double, 's' text.  Flags, width and precision are allowed;
// "%n", "*" and positional arguments are not.
bool format_fits(const char *format, const char *kinds);
// The end of the flags, width and precision of a conversion that begins at p
// (just past its '%'): digits only, so a '*' or '$' stands where it ends.
inline const char *skip_conversion_flags(const char *p) {
    while (*p && std::strchr("-+ #0'", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++;
    }
    return p;
}
// Word k of an enumeration string split at white space ("" when none).
std::string enum_word(const char *penum, int k);
// The XML entity of one of the five specials, or NULL.
inline const char *xml_entity(unsigned c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}
// Text escaped for XML content: the five specials as entities, tab, line
// feed and carriage return as they are, every other character XML cannot
// hold and every byte that is not UTF-8 as U+FFFD.
void put_xml_content(Text &t, const char *s, size_t n);
void put_xml_content(Text &t, const wchar_t *s, size_t n);
// The plain text a member's body writes, as XML content: made first, then
// escaped; the body's failure fails the member.
template <typename Body>
int escaped(Stream &s, Body body) {
    std::string plain;
    {
        Stream p(&plain);
        if (body(p) < 0) return s.fail();
    }
    put_xml_content(s, plain.data(), plain.size());
    return s.done();
}
// The XML type attributes of a registry row: xsi:type="..." and
// SOAP-ENC:arrayType="..." (a "%ld" in the row's type filled with count).
void put_xsi_type(Text &t, int code);
void put_array_type(Text &t, int code, long count);
// A FileOutput member's output for PVOUT_XSITYPE: the xsi:type attribute
// alone, written to fp, in no line of its own.
int file_xsi_type(FILE *fp, int code, int *lines);

// A double in the formatter's forms (PVOUT_PRECISION, PVOUT_COMPACT,
// PVOUT_GFORMAT, else twelve decimals), bounded by the room left.
void put_double(Text &t, uint32_t flags, double value, int precision);
// strfloat of a value with a number of decimals.
void put_strfloat(Text &t, double value, int decimals);
// The name of a value in an enumeration string, or its number (wide: the
// 64-bit encoder).
void put_enum(Text &t, int64_t value, const char *penum, bool wide = false);
// A member on an inner value, its text appended to t.
int put_member(Text &t, ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, intptr_t pass,
               const char *penum, int precision, PropDefinitionP ps, int64_t idx);

// The float member's number (PVOUT_PRECISION strfloat with the precision,
// PVOUT_COMPACT six decimals, PVOUT_GFORMAT %g, else %.6f).
void put_float(Text &t, uint32_t flags, double d, int precision);
// The unit code of a definition's unit; false when it has none.
bool unit_of(PropDefinitionP ps, int *unit);
// strftime of a broken-down time.
void put_strftime(Text &t, const char *fmt, const struct tm &tm);
// Field idx (0-11) of a time stamp: year, month (from 0), day, hour,
// minute, second, day of the week and of the year, date, time, zone and
// seconds; tm holds its broken-down time.
void put_time_field(Text &t, const struct tm &tm, int64_t idx, int tz, int64_t secs);
// A bit set as "%" and binary digit groups.
void put_bits_binary(Text &t, uint64_t u, uint32_t flags, int precision);
// The texts of qualified integers and floats: "size", fields 0-6 and the
// whole value (compact or full); 0 for a field they do not have.
int put_iqual(Text &t, PropValueP v, uint32_t flags, const char *penum, int64_t idx);
int put_fqual(Text &t, PropValueP v, uint32_t flags, int precision, int64_t idx);
// Colour fields 0-10 (components, luminance, names, hex), quoted and
// braced as the flags say; false for any other field.
bool put_colour_field(Text &t, const ZBColor &colour, uint32_t flags, int64_t idx);

inline bool has_text(const char *s) { return s && *s; }

// The field description of a choice's chosen alternative; NULL when nothing is
// chosen or the choice's definition does not describe it.
inline const CompoundFieldInfo *chosen_field(const ChoiceData *cd) {
    if (!cd || cd->choiceidx == -1) return nullptr;
    const PropDefinitionP cps = cd->ps;
    if (!cps || !cps->cpdinfo.fields || cd->choiceidx < 0 || cd->choiceidx >= cps->cpdinfo.nfields)
        return nullptr;
    return &cps->cpdinfo.fields[cd->choiceidx];
}
inline bool any_sql(uint32_t flags) { return flags & PVOUT_ANYSQL; }

// Part k of a URL as text and its output and Index members number them
// (0 hash, 1 host:port, 2 host name, 4 path, 5 port, 6 scheme, 7 query,
// 8 and 11 nothing, 9 user, 10 password, 12 directory, 13 file); false for
// a URL that does not split or a part that is not one of these.
bool url_part(const char *url, int64_t k, std::string *out);

// Shared forms of the texts and vectors:
// backslash quoting of tab, line feed, vertical tab, carriage return,
// double quote and backslash (the quotes around are the caller's);
void put_backslashed(Text &t, const char *s, size_t n);
// a single-quoted SQL literal (single quotes doubled); the stream form
// also names the vertical tab and writes byte 26 as "\z";
void put_sql_quoted(Text &t, const char *s, size_t n, bool stream_form);
// UTF-8 of wide characters;
std::string utf8_text(const wchar_t *s, size_t n);
// word k of a text (the definition's separators, else line feeds, tabs or
// white space), trimmed: false when there is none;
bool word_span(const char *s, size_t n, PropDefinitionP ps, int64_t k, size_t *b, size_t *e);
bool word_span(const wchar_t *s, size_t n, PropDefinitionP ps, int64_t k, size_t *b, size_t *e);
// whether a field index of 0 or more whose second part lies below its first
// is an element number past the 15 bits of the first part: no slice packs
// so (the slices of vectors, texts and blobs are ordered) and the layout
// cannot carry such a number, so it names nothing, as element access reads
// it, rather than the element of its low bits;
inline bool past_first_part(int64_t idx) {
    return idx >= 32768 && (idx >> 15) - 1 < (idx & 0x7fff);
}
// the path pieces -5 to -8 of a text (directory, root, tail, extension);
std::string path_part(const std::string &s, int64_t code);
// the length of a string value;
size_t string_bytes(const PropValue *v);
// base64 of bytes (padded or not), and the compressed-blob text (deflated
// or not) within a limit: false when it would exceed it;
void put_base64_text(Text &t, const unsigned char *d, size_t n, bool pad);
bool put_compressed_text(Text &t, const unsigned char *d, size_t n, bool deflate, size_t limit);
// a float or double element of a number vector.
void put_vector_element(Text &t, uint32_t flags, double x, int precision, int decimals);

// The StringOutput member of a built-in value type, or NULL.
ZBPvStringOutputFunc builtin_output(int code);
// The FileOutput member of a built-in value type, or NULL (and those of
// the scalar, text and vector, and structured types).
ZBPvFileOutputFunc builtin_file_output(int code);
ZBPvFileOutputFunc scalar_file_output(int code);
ZBPvFileOutputFunc text_file_output(int code);
ZBPvFileOutputFunc object_file_output(int code);

}  // namespace zbvout

#endif
