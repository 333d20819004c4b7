// The keyword-record engine: writes and reads any record through a
// descriptor table, one keyword line per field, with nested documentation
// blocks, embedded files and skipped script procedures.
#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_global_int.h"
#include "properties/zkit_io_int.h"
#include "runtime/zkit_malloc_int.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "zkit_filefmt.h"
#include "runtime/zkit_entry_int.h"

namespace zbio {

// ---- line sources -------------------------------------------------------------

bool LineSource::next() {
    // Reads character by character with no lookahead of its own, so other readers, such as those
    // for script procedures, can continue on the same stream right after a line.
    if (fp) {
        line.clear();
        int c;
        bool any = false;
        while ((c = std::fgetc(fp)) != EOF) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        // Separates the end of input from an empty line: a lone newline sets any and gives an
        // empty line. A last line without a newline is still delivered.
        if (!any) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    if (!cursor || !*cursor || !**cursor) return false;
    const char *p = *cursor, *e = p;
    while (*e && *e != '\n' && *e != '\r') e++;
    line.assign(p, static_cast<size_t>(e - p));
    // CR, LF and CR LF each count as one line end, so a CR LF pair does not produce an extra empty
    // line, which would end a record.
    if (*e == '\r') e++;
    if (*e == '\n') e++;
    *cursor = e;
    return true;
}

bool LineSource::at_end() {
    if (fp) {
        // Looking ahead costs one character, which is pushed back so that next() still sees it.
        int c = std::fgetc(fp);
        if (c == EOF) return true;
        std::ungetc(c, fp);
        return false;
    }
    return !cursor || !*cursor || !**cursor;
}

// ---- texts ----------------------------------------------------------------------

std::string text_form(const char *s) {
    // A missing text and one of white space alone are both written as the bare word NULL, so a
    // blank text comes back as a null pointer.
    if (!s) return "NULL";
    while (zbp::is_white(static_cast<unsigned char>(*s))) s++;
    if (!*s) return "NULL";
    std::string t(s);
    // A text that really reads NULL is put in quotes, since the reader takes only the unquoted
    // word for a null pointer.
    bool quote = t == "NULL";
    for (char &c : t) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control characters, line ends among them, become blanks because a value has to stay on
        // one line. The replacement comes before the test below, so such a text is quoted too.
        if (u < 0x20 || u == 0x7f) c = ' ';
        if (c == ' ' || u == 0xA0 || c == ',' || c == ':' || c == ';' || c == '"' || c == '\\')
            quote = true;
    }
    if (!quote) return t;
    std::string q = "\"";
    // Quotes and backslashes get a backslash, which value_of removes again: a"b is written as
    // "a\"b".
    for (char c : t) {
        if (c == '"' || c == '\\') q.push_back('\\');
        q.push_back(c);
    }
    q.push_back('"');
    return q;
}

// Tells whether all set bits have names, counting one name less than the fields found. With three
// fields two bits are named, so 3 passes and 4 does not.
bool bits_named(uint64_t v, const char *names) {
    const int entries = names ? ZBcountEnumFields(names) : 0;
    const int named = entries > 1 ? entries - 1 : 0;
    // The test for 64 must come first, as shifting a 64-bit value by 64 is undefined.
    return named >= 64 || (v >> named) == 0;
}

const char *encode_bits(char *buf, size_t size, uint64_t v, const char *names, bool wide) {
    // A value with an unnamed bit is written whole as a decimal number, because a list of names
    // would lose that bit.
    if (!names || !bits_named(v, names))
        std::snprintf(buf, size, "%" PRIu64, v);
    else if (wide)
        ZBencodeBitsetEnum64(buf, size, v, names);
    else
        ZBencodeBitsetEnum(buf, size, static_cast<uint32_t>(v), names);
    return buf;
}

// ---- embedded files ---------------------------------------------------------------

namespace {

// Zero becomes a backquote instead of a blank, so that no line depends on trailing blanks
// surviving. A length of 45 becomes M.
char uuchar(unsigned v) { return v ? static_cast<char>((v & 0x3f) + 0x20) : '`'; }

// (for XML, white space is only blanks, tabs and line ends: a form feed or
// vertical tab would make the document unreadable)
bool is_text_data(const std::string &d, bool xml) {
    // A text body is read back line by line, with a newline added to each and a carriage return at
    // the line end dropped. Data without a final newline, or with a carriage return, would
    // therefore come back changed and are encoded instead.
    if (d.empty() || d.back() != '\n') return false;
    for (unsigned char c : d)
        if (c == '\r' || (!std::isprint(c) && !std::isspace(c)) || (xml && (c == '\v' || c == '\f')))
            return false;
    return true;
}

bool put(FILE *fp, const std::string &s) {
    return std::fwrite(s.data(), 1, s.size(), fp) == s.size();
}

}  // namespace

// Writes a header line with the keyword, octal permissions, line count and byte size, then the
// file's content as plain lines or uuencoded. The result is 0 only when writing fails;
// read_embedded is the counterpart.
int write_embedded(FILE *fp, const char *keyword, const char *path, int level, int *lines,
                   bool *missing, bool xml) {
    if (missing) *missing = false;
    struct stat st;
    FILE *in = path ? std::fopen(path, "rb") : nullptr;
    if (!in || fstat(fileno(in), &st) != 0) {
        if (in) std::fclose(in);
        if (missing) *missing = true;
        // A file that cannot be opened counts as success with nothing written. The caller learns
        // of it through missing, if it passed that pointer.
        return 1;
    }
    std::string data;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    std::fclose(in);
    bool text = is_text_data(data, xml);
    // A line count of -1 in the header tells the reader that an encoded body follows.
    long nlines = -1;
    if (text) {
        nlines = 0;
        for (char c : data)
            if (c == '\n') nlines++;
    }
    char head[256];
    std::snprintf(head, sizeof head, "%s%s %03o %ld %zu\n", spaces(level < 59 ? level : 59),
                  keyword, static_cast<unsigned>(st.st_mode & 07777), nlines, data.size());
    if (!put(fp, head)) return 0;
    if (lines) (*lines)++;
    // An empty file consists of its header alone, and the reader expects no body for a size of 0.
    if (data.empty()) return 1;
    if (text) {
        if (!put(fp, data)) return 0;
        if (lines) *lines += static_cast<int>(nlines);
        return 1;
    }
    size_t pos = 0;
    bool lastfull = false;
    while (pos < data.size()) {
        // An encoded line carries up to 45 bytes, which become a length character and 60 data
        // characters.
        size_t len = data.size() - pos < 45 ? data.size() - pos : 45;
        std::string l(1, uuchar(static_cast<unsigned>(len)));
        // Three bytes become four characters of six bits. The bytes of Cat give 16, 54, 5 and 52,
        // written as 0V%T. A group short of bytes is filled with zeros, which the length character
        // lets the reader drop.
        for (size_t i = 0; i < len; i += 3) {
            unsigned char a = static_cast<unsigned char>(data[pos + i]);
            unsigned char b = i + 1 < len ? static_cast<unsigned char>(data[pos + i + 1]) : 0;
            unsigned char c = i + 2 < len ? static_cast<unsigned char>(data[pos + i + 2]) : 0;
            l.push_back(uuchar(a >> 2));
            // The mask has to be applied before the call, because uuchar tests its argument for
            // zero first. Bytes 4 and 0 give 64 here, which masks to 0 and becomes a backquote;
            // unmasked it would become a blank.
            l.push_back(uuchar(((a << 4) | (b >> 4)) & 0x3f));
            l.push_back(uuchar(((b << 2) | (c >> 6)) & 0x3f));
            l.push_back(uuchar(c & 0x3f));
        }
        l.push_back('\n');
        if (!put(fp, l)) return 0;
        if (lines) (*lines)++;
        pos += len;
        lastfull = len == 45;
    }
    // A body always ends with a line shorter than 45 bytes.
    if (lastfull) {
        // A body of 90 bytes fills two lines exactly, so this line of length zero is what tells
        // the reader to stop.
        if (!put(fp, "`\n")) return 0;
        if (lines) (*lines)++;
    }
    return 1;
}

namespace {

// Decodes one uuencode body line; false for a malformed line.
bool uudecode_line(const std::string &l, std::string &out, size_t &count) {
    // An empty line is taken as a line of length zero and so ends the body.
    if (l.empty()) {
        count = 0;
        return true;
    }
    auto val = [](char c, unsigned &v) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x60) return false;
        // The mask maps both the blank and the backquote to 0, so either form of zero is accepted.
        v = (u - 0x20) & 0x3f;
        return true;
    };
    unsigned len;
    if (!val(l[0], len)) return false;
    count = len;
    // The length character is followed by four characters for each group of three bytes begun: 45
    // bytes need 61 characters in all, 4 bytes need 9. A shorter line is refused before the loop
    // indexes into it; a longer one is accepted.
    size_t need = 1 + (len + 2) / 3 * 4;
    if (l.size() < need) return false;
    size_t produced = 0;
    for (size_t i = 1; produced < len; i += 4) {
        unsigned v[4];
        for (int k = 0; k < 4; ++k)
            if (!val(l[i + k], v[k])) return false;
        unsigned char b[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                              static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
                              static_cast<unsigned char>((v[2] << 6) | v[3])};
        // Stops at the stated length, which leaves out the zero bytes that padded the last group.
        for (int k = 0; k < 3 && produced < len; ++k, ++produced) out.push_back(static_cast<char>(b[k]));
    }
    return true;
}

}  // namespace

// Rebuilds an embedded file from its header values and the lines that follow in src, and puts it
// into a new temporary file. The returned name belongs to the caller, who releases it with ZBfree;
// NULL means an error was reported, with the source left wherever reading stopped.
char *read_embedded(LineSource &src, const char *header, long *linecount, ErrorFuncP ef, bool sized) {
    unsigned long perm = 0;
    long nlines = 0, size = 0;
    const char *p = header ? header : "";
    char *end;
    perm = std::strtoul(p, &end, 8);
    // strtoul and strtol leave end at the start when they find no number, so comparing the
    // pointers detects a missing header value that would otherwise pass as 0.
    bool ok = end != p;
    p = end;
    nlines = std::strtol(p, &end, 10);
    ok = ok && end != p;
    p = end;
    size = std::strtol(p, &end, 10);
    ok = ok && end != p && size >= 0;
    if (!ok) {
        ZBerror(ef, 221, linecount ? *linecount : 0L);
        return nullptr;
    }
    std::string data;
    if (size > 0) {
        // With a size of 0 no body line is consumed, whatever the line count says.
        if (nlines >= 0) {
            for (long i = 0; i < nlines; ++i) {
                if (!src.next()) {
                    ZBerror(ef, 221, linecount ? *linecount : 0L);
                    return nullptr;
                }
                if (linecount) (*linecount)++;
                data += src.line;
                data.push_back('\n');
            }
        } else {
            for (;;) {
                if (!src.next()) {
                    ZBerror(ef, 221, linecount ? *linecount : 0L);
                    return nullptr;
                }
                if (linecount) (*linecount)++;
                size_t count = 0;
                if (!uudecode_line(src.line, data, count)) {
                    ZBerror(ef, 221, linecount ? *linecount : 0L);
                    return nullptr;
                }
                // A line of fewer than 45 bytes closes the body, which matches the extra line the
                // writer adds after a full one.
                if (count < 45) break;
            }
            // (a body line lost or added shows in the size)
            if (sized && data.size() != static_cast<unsigned long>(size)) {
                ZBerror(ef, 221, linecount ? *linecount : 0L);
                return nullptr;
            }
        }
    }
    // The data never go to a path named by the input: a fresh temporary
    // file, created exclusively, takes them.
    char *name = ZBtmpFileName("zorbek", nullptr, nullptr);
    // There is no O_CREAT, so the file must already exist when ZBtmpFileName returns its name.
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    int fd = name ? open(name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0) {
        char msg[256];
        ZBgetErrnoMsg(errno, msg, sizeof msg);
        ZBerror(ef, 2, name ? name : "(temporary file)", "write", msg);
        if (name) {
            unlink(name);
            ZBfree(name);
        }
        return nullptr;
    }
    size_t off = 0;
    bool wrote = true;
    // write may take fewer bytes than offered, so the loop continues from the offset reached.
    while (off < data.size()) {
        ssize_t w = write(fd, data.data() + off, data.size() - off);
        if (w <= 0) {
            wrote = false;
            break;
        }
        off += static_cast<size_t>(w);
    }
    // The owner can read and write in any case, group and others can get at most read permission,
    // and execute bits are dropped: 0755 becomes 0644 and 0400 becomes 0600. The call stands
    // before the && so that it runs after a failed write too.
    wrote = fchmod(fd, static_cast<mode_t>((perm & 0644) | 0600)) == 0 && wrote;
    // close also runs whatever happened before, so the descriptor is not leaked, and an error it
    // reports counts as a failed write.
    wrote = close(fd) == 0 && wrote;
    if (!wrote) {
        char msg[256];
        ZBgetErrnoMsg(errno, msg, sizeof msg);
        ZBerror(ef, 2, name, "write", msg);
        unlink(name);
        ZBfree(name);
        return nullptr;
    }
    return name;
}

}  // namespace zbio

// ---- the engine ---------------------------------------------------------------------

namespace {

using zbio::LineSource;

// Widths for rows that state no usable size of their own. Those of the long and time kinds follow
// the platform's types.
int default_width(int kind) {
    switch (kind) {
    case IO_SHORT:
    case IO_USHORT:
        return 2;
    case IO_LONG:
    case IO_LONGNZ:
    case IO_ULONG:
    case IO_LONGM1:
        return static_cast<int>(sizeof(long));
    case IO_TIME:
        return static_cast<int>(sizeof(time_t));
    case IO_BITSET64:
        return 8;
    default:
        return 4;
    }
}

int width_of(const IODescriptor &r) {
    // A row's size overrides the default width for the integer kinds only; for IO_CHARS it is the
    // length of the buffer. The first comparison relies on the order of the kind constants, so a
    // new kind placed at or before IO_INT10 counts as an integer.
    bool intkind = r.iotype <= IO_INT10 || r.iotype == IO_BITSET || r.iotype == IO_BITSET64 ||
                   r.iotype == IO_LONGM1 || r.iotype == IO_VALUETYPE || r.iotype == IO_FILEFORMAT ||
                   r.iotype == IO_PROPCODE;
    if (intkind && r.iotype != IO_CHARS && (r.size == 1 || r.size == 2 || r.size == 4 || r.size == 8))
        return r.size;
    return default_width(r.iotype);
}

void *field(void *rec, const IODescriptor &r) { return static_cast<char *>(rec) + r.offset; }
const void *field(const void *rec, const IODescriptor &r) {
    return static_cast<const char *>(rec) + r.offset;
}

// Reads through memcpy, so the field needs no particular alignment. A byte 0xFF gives -1 when
// signed and 255 when not; at eight bytes the flag changes nothing and callers cast the result.
int64_t get_int(const void *p, int w, bool issigned) {
    switch (w) {
    case 1: {
        int8_t v;
        std::memcpy(&v, p, 1);
        return issigned ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<uint8_t>(v));
    }
    case 2: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return issigned ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<uint16_t>(v));
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return issigned ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<uint32_t>(v));
    }
    default: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// Narrowing keeps the low bytes, so 300 stored in one byte reads back as 44. The plain integer
// rows test the range before they call this.
void set_int(void *p, int w, int64_t v) {
    switch (w) {
    case 1: {
        int8_t x = static_cast<int8_t>(v);
        std::memcpy(p, &x, 1);
        break;
    }
    case 2: {
        int16_t x = static_cast<int16_t>(v);
        std::memcpy(p, &x, 2);
        break;
    }
    case 4: {
        int32_t x = static_cast<int32_t>(v);
        std::memcpy(p, &x, 4);
        break;
    }
    default:
        std::memcpy(p, &v, 8);
    }
}

// Returns a reference to the pointer inside the record, so assigning to it changes the record
// itself.
char *&text_field(void *rec, const IODescriptor &r) {
    return *static_cast<char **>(field(rec, r));
}
const char *text_field(const void *rec, const IODescriptor &r) {
    return *static_cast<char *const *>(field(rec, r));
}

// False, with the slot as it was, when the copy cannot be made.
bool replace_text(char *&slot, const char *value) {
    // The copy is made before the old text is freed, so value may point into that old text. A null
    // value clears the slot and cannot fail.
    char *copy = value ? zbp::dup(value) : nullptr;
    if (value && !copy) return false;
    ZBfree(slot);
    slot = copy;
    return true;
}

// ---- writing --------------------------------------------------------------------------

struct Writer {
    // State carried through one write, nested records included. Once ok is false it stays so, and
    // ZBwriteWithIOTable reports failure even if a later row succeeds.
    FILE *fp;
    int *count;
    int flags;
    InterpreterInfo *ip;
    bool ok = true;

    bool line(int level, const char *kw, const std::string &value) {
        std::string l = tabs(level < 59 ? level : 59);
        l += kw;
        l.push_back(' ');
        l += value;
        l.push_back('\n');
        // A short write marks the whole output as failed, and the line is not counted.
        if (std::fwrite(l.data(), 1, l.size(), fp) != l.size()) return ok = false;
        if (count) (*count)++;
        return true;
    }
};

std::string num(int64_t v) { return std::to_string(v); }
std::string unum(uint64_t v) { return std::to_string(v); }

bool write_record(Writer &w, const IODescriptor *table, const void *rec, int level);

// Writes one field by its kind. True also covers fields left out on purpose, such as those holding
// a default; false stops the record.
bool write_row(Writer &w, const IODescriptor &r, const void *rec, int level) {
    const int kind = r.iotype;
    switch (kind) {
    case IO_SHORT:
    case IO_INT:
    case IO_LONG:
    case IO_FLAG:
        return w.line(level, r.keyword, num(get_int(field(rec, r), width_of(r), true)));
    case IO_USHORT:
    case IO_UINT:
    case IO_ULONG:
        return w.line(level, r.keyword,
                      unum(static_cast<uint64_t>(get_int(field(rec, r), width_of(r), false))));
    case IO_LONGNZ:
    case IO_INT0:
    case IO_INT1:
    case IO_INT2:
    case IO_INT10:
    case IO_LONGM1: {
        int64_t v = get_int(field(rec, r), width_of(r), true);
        // Each of these kinds has one value that is not written, for example 10 for IO_INT10.
        // Since the reader sets nothing for an absent keyword, a record has to hold that value
        // before it is read.
        int64_t omit = kind == IO_LONGNZ || kind == IO_INT0 ? 0
                       : kind == IO_INT1                   ? 1
                       : kind == IO_INT2                   ? 2
                       : kind == IO_INT10                  ? 10
                                                           : -1;
        return v == omit ? true : w.line(level, r.keyword, num(v));
    }
    case IO_BIT1:
    case IO_BIT0: {
        int64_t v = get_int(field(rec, r), width_of(r), false);
        // IO_BIT1 writes a line only when the bit is set, IO_BIT0 only when it is clear, so the
        // absence of the line stands for the opposite state.
        if (kind == IO_BIT1) return (v & 1) ? w.line(level, r.keyword, "1") : true;
        return (v & 1) ? true : w.line(level, r.keyword, "0");
    }
    case IO_ENUM: {
        int v = static_cast<int>(get_int(field(rec, r), width_of(r), true));
        if (!r.enumnames) return w.line(level, r.keyword, num(v));
        char buf[256];
        int failed = 0;
        ZBencodeEnum(buf, sizeof buf, v, r.enumnames, &failed);
        // A value that has no name in the list is written as a number, so it is not lost.
        return w.line(level, r.keyword, failed ? num(v) : std::string(buf));
    }
    case IO_BITSET:
    case IO_BITSET64: {
        uint64_t v = static_cast<uint64_t>(get_int(field(rec, r), width_of(r), false));
        char buf[4096];
        return w.line(level, r.keyword, zbio::encode_bits(buf, sizeof buf, v, r.enumnames, kind == IO_BITSET64));
    }
    case IO_TIME: {
        time_t t;
        std::memcpy(&t, field(rec, r), sizeof t);
        // Zero counts as not set and gets no line.
        if (t == 0) return true;
        char buf[64];
        ZBgetSQLTime(buf, sizeof buf, t);
        return w.line(level, r.keyword, std::string("\"") + buf + "\"");
    }
    case IO_TEXT:
        return w.line(level, r.keyword, zbio::text_form(text_field(rec, r)));
    case IO_TEXTOPT: {
        const char *t = text_field(rec, r);
        if (zbp::blank(t)) return true;
        return w.line(level, r.keyword, zbio::text_form(t));
    }
    case IO_CHARS: {
        const char *p = static_cast<const char *>(field(rec, r));
        // The buffer may be filled to its end without a terminator, so the length is bounded by
        // the row's size, and a size of 0 or less gives an empty text.
        std::string t(p, strnlen(p, static_cast<size_t>(r.size > 0 ? r.size : 0)));
        return w.line(level, r.keyword, zbio::text_form(t.c_str()));
    }
    case IO_FILTERS:
    case IO_FUNCNAME:
        return true;
    case IO_HISTORY: {
        const DbHistory *h = static_cast<const DbHistory *>(field(rec, r));
        for (int i = 0; i < h->count && h->stores; ++i) {
            const DbStore &s = h->stores[i];
            // Entries without an oid are passed over. The others give one line each with six
            // values separated by tabs.
            if (!s.oid) continue;
            std::string v = zbio::text_form(s.id.dbhost) + "\t" + num(s.id.dbport) + "\t" +
                            zbio::text_form(s.id.database) + "\t" + zbio::text_form(s.id.table) +
                            "\t" + num(s.oid) + "\t" + num(s.id.dbtype);
            if (!w.line(level, r.keyword, v)) return false;
        }
        return true;
    }
    case IO_FILE:
    case IO_SCRIPTFILE: {
        const char *t = text_field(rec, r);
        if (zbp::blank(t)) return true;
        char first[4097];
        // The field may hold several names; only the first word, ended by a comma, blank, tab,
        // colon or semicolon, is embedded.
        strcpyword(first, sizeof first, t, 1, ", \t:;", 0);
        char path[4097];
        const char *use = first;
        if (kind == IO_SCRIPTFILE && ZBautoloadScript(first, path)) use = path;
        bool missing = false;
        if (!zbio::write_embedded(w.fp, r.keyword, use, level, w.count, &missing)) return w.ok = false;
        // A file that cannot be read is traced and left out, and the rest of the record is still
        // written.
        if (missing) ZBtrace(ZB_TR_PCALC, "embedded file %s not readable, not written", use);
        return true;
    }
    case IO_VALUETYPE: {
        int t = static_cast<int>(get_int(field(rec, r), width_of(r), true));
        const char *nm = nullptr;
        // The table is indexed only within its bounds. A type outside them or without a name is
        // written as its number.
        if (t >= 0 && t < ZB_MAX_VALUE_TYPES) nm = pvtab[t].pvtypename;
        return w.line(level, r.keyword, nm ? std::string(nm) : num(t));
    }
    case IO_FILEFORMAT:
        // The format registry gives the name; without a registered row
        // nothing is written.
        return true;
    case IO_PROPCODE: {
        // A code, or (for a property that is not built in) its name.
        PropArg code = static_cast<PropArg>(get_int(field(rec, r), width_of(r), false));
        if (!code) return true;
        PropDefinitionP d = ZBgetPropDefinition(code, 2);
        // A nonzero code that resolves to no definition fails the whole write; leaving the row out
        // would read back as having no property.
        if (!d) return w.ok = false;
        char buf[ZB_QUALIFIED_NAME_SIZE];
        if (!ZBgetQualifiedName(buf, &d->author)) return w.ok = false;
        return w.line(level, r.keyword, buf);
    }
    case IO_FUNCNAMECTL: {
        int ctl = static_cast<int>(get_int(static_cast<const char *>(rec) + r.ctloffset, 4, true));
        // For script functions no line is written here. The control field at ctloffset tells which
        // kind of function the name stands for.
        if (ctl == PF_TCLSCRIPT) return true;
        return w.line(level, r.keyword, zbio::text_form(text_field(rec, r)));
    }
    case IO_ICON:
        return ZBwriteXPMIcon(w.fp, const_cast<void *>(rec)) >= 0;
    case IO_ENSCONFIG:
        if (!w.line(level, r.keyword, "{")) return false;
        ZBwriteEnsConfiguration(w.fp, const_cast<void *>(rec));
        {
            std::string l = std::string(tabs(level < 59 ? level : 59)) + "}\n";
            if (std::fwrite(l.data(), 1, l.size(), w.fp) != l.size()) return w.ok = false;
            if (w.count) (*w.count)++;
        }
        return true;
    case IO_DOCS: {
        const DocSet *set = static_cast<const DocSet *>(field(rec, r));
        for (int i = 0; i < set->ndocs && set->docs; ++i) {
            const Documentation &d = set->docs[i];
            if (d.filetype == DOC_INVALID) continue;
            if (!w.line(level, r.keyword, "{")) return false;
            // The nested record is written with the same Writer, one level deeper. The closing
            // brace line below ends it for the reader, since end_line accepts a line of braces and
            // white space.
            if (!write_record(w, io_doc, &d, level + 1)) return false;
            // A documentation file that is a temporary one is embedded under the keyword CONTENTS,
            // because its name alone would be of no use once the file is gone. read_record handles
            // that keyword itself for the io_doc table.
            if (d.filetype == DOC_UNIXFILE && d.filename && ZBfileIsTmpFile(d.filename)) {
                bool missing = false;
                if (!zbio::write_embedded(w.fp, "CONTENTS", d.filename, level + 1, w.count, &missing))
                    return w.ok = false;
            }
            std::string l = std::string(tabs(level < 59 ? level : 59)) + "}\n";
            if (std::fwrite(l.data(), 1, l.size(), w.fp) != l.size()) return w.ok = false;
            if (w.count) (*w.count)++;
        }
        return true;
    }
    case IO_DOUBLE:
    case IO_SCALE: {
        double v;
        std::memcpy(&v, field(rec, r), sizeof v);
        // A scale within 0.00001 of 1 is taken as the default and left out.
        if (kind == IO_SCALE && std::fabs(v - 1.0) <= 0.00001) return true;
        char buf[64];
        // %g gives six significant digits, so 0.12345678 is written as 0.123457.
        zkit::c_snprintf(buf, sizeof buf, "%g", v);
        return w.line(level, r.keyword, buf);
    }
    default:
        return true;
    }
}

bool write_record(Writer &w, const IODescriptor *table, const void *rec, int level) {
    // The table has no length: a row with a null keyword ends it.
    for (const IODescriptor *r = table; r->keyword; ++r) {
        // Flag 0x1 limits the output to rows marked as key rows, at every nesting level, as the
        // flags travel in the Writer.
        if ((w.flags & 0x1) && !r->keyrow) continue;
        if (!write_row(w, *r, rec, level)) return false;
        if (!w.ok) return false;
    }
    return true;
}

// ---- reading ------------------------------------------------------------------------------

bool end_line(const std::string &l) {
    // An empty line passes as well, so a blank line ends a record just as a closing brace does.
    for (char c : l)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '{' || c == '}' || c == '\r' ||
              c == '\f'))
            return false;
    return true;
}

// The value after the keyword: one character skipped, trimmed, one pair
// of surrounding double quotes removed (with their backslash escapes).
std::string value_of(const std::string &l, size_t kwend, bool &quoted) {
    // quoted is set only for a complete pair of quotes. Callers need it to tell the text "NULL"
    // from the bare word.
    quoted = false;
    size_t b = kwend < l.size() ? kwend + 1 : l.size();
    size_t e = l.size();
    while (b < e && zbp::is_white(static_cast<unsigned char>(l[b]))) b++;
    while (e > b && zbp::is_white(static_cast<unsigned char>(l[e - 1]))) e--;
    std::string v = l.substr(b, e - b);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        quoted = true;
        std::string u;
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            // The bound keeps the closing quote from being consumed as an escaped one: for "a\"
            // the backslash stays and the value is a\.
            if (v[i] == '\\' && i + 2 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) ++i;
            u.push_back(v[i]);
        }
        return u;
    }
    // A quote on one side only is dropped without setting quoted and without resolving escapes.
    if (!v.empty() && v.front() == '"') v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
    return v;
}

// State of one read, shared by nested records. Lines are counted in the caller's counter if there
// is one and in ownlc otherwise, so error messages have a line number in both cases.
struct Reader {
    LineSource src;
    long *lc;
    const char *path;
    InterpreterInfo *ip;
    ErrorFuncP ef;
    long ownlc = 0;
    bool any = false;  // (a keyword line was read)
    long &count() { return lc ? *lc : ownlc; }
};

// Reports the error and yields -1 in one expression, so that a row can fail with a single return.
int fail184(Reader &rd) { return ZBerror(rd.ef, 184, rd.count()), -1; }
int fail_memory(Reader &rd) { return ZBerror(rd.ef, 1), -1; }

// Reads n script procedures following the current line.
int read_procedures(Reader &rd, long n) {
    int dummy = 0;
    for (long i = 0; i < n; ++i) {
        int lines = 0;
        bool ok;
        // The procedure readers take over the stream or cursor directly and report the lines they
        // used, which are added to keep the count right. The two signal success differently: one
        // by the value 1, the other by a non-null pointer.
        if (rd.src.fp) {
            ok = ZBreadTclProcedureFromFile(rd.ip, rd.src.fp, &lines, rd.ef, nullptr, &dummy) == 1;
        } else {
            ok = ZBreadTclProcedureFromString(rd.ip, rd.src.cursor, &lines, rd.ef, nullptr, &dummy) !=
                 nullptr;
        }
        rd.count() += lines;
        if (!ok) return ZBerror(rd.ef, 227, static_cast<int>(i + 1), rd.count()), -1;
    }
    return 1;
}

// Skips n blocks, each up to a line beginning with "}".
int skip_blocks(Reader &rd, long n) {
    for (long i = 0; i < n; ++i) {
        for (;;) {
            // The end of the input inside a block is accepted and not treated as an error.
            if (!rd.src.next()) return 1;
            rd.count()++;
            // The brace must be in the first column, so indented closing braces inside a block do
            // not end it.
            if (!rd.src.line.empty() && rd.src.line[0] == '}') break;
        }
    }
    return 1;
}

int read_record(Reader &rd, const IODescriptor *table, void *rec);

// The first word and the count that may follow it.
bool split_name_count(const std::string &v, std::string &name, long &n) {
    // For the value calc 2 the name is calc and the count 2. For calc x the name is still calc,
    // but the count is 0 and the result false.
    size_t e = 0;
    while (e < v.size() && !zbp::is_white(static_cast<unsigned char>(v[e]))) e++;
    name = v.substr(0, e);
    while (e < v.size() && zbp::is_white(static_cast<unsigned char>(v[e]))) e++;
    if (e < v.size() && isinteger(v.c_str() + e, 0)) {
        n = std::strtol(v.c_str() + e, nullptr, 10);
        return true;
    }
    n = 0;
    return false;
}

// The number at the start of a text (as far as it goes, 0 for none) when a
// signed field of w bytes holds it.
bool signed_fits(const char *text, int base, int w, int64_t &x) {
    // strtoll sets errno on overflow but does not reset it, so an older ERANGE would otherwise
    // reject a valid number.
    errno = 0;
    const long long n = std::strtoll(text, nullptr, base);
    if (errno == ERANGE) return false;
    // Largest value of a signed field of w bytes: for two bytes 32767, and the lower bound tested
    // below is then -32768.
    const int64_t top = w < 8 ? (int64_t(1) << (8 * w - 1)) - 1 : INT64_MAX;
    if (n > top || n < -top - 1) return false;
    x = n;
    return true;
}

// Stores one value by its kind and returns 1, or -1 after which read_record gives up. Some kinds
// have more input after their line and consume it here, so that the next line read is again a
// keyword line.
int read_row(Reader &rd, const IODescriptor &r, void *rec, const std::string &v, bool quoted) {
    const int kind = r.iotype;
    const int w = width_of(r);
    switch (kind) {
    case IO_SHORT:
    case IO_INT:
    case IO_LONG:
    case IO_LONGNZ:
    case IO_INT0:
    case IO_INT1:
    case IO_INT2:
    case IO_INT10:
    case IO_LONGM1: {
        int64_t x;
        // The range is tested against the width of the field, so a number too large is an error
        // instead of being cut. Trailing characters are ignored and a value without digits gives
        // 0.
        if (!signed_fits(v.c_str(), 10, w, x)) return fail184(rd);
        set_int(field(rec, r), w, x);
        return 1;
    }
    case IO_USHORT:
    case IO_UINT:
    case IO_ULONG: {
        // (a negative number stands for its two's complement)
        const char *p = v.c_str();
        while (zbp::is_white(static_cast<unsigned char>(*p))) p++;
        int64_t x;
        // strtoull accepts a minus sign and wraps the result, which would defeat the range test
        // below. Negative numbers are therefore tested as signed ones: -1 in a two-byte field is
        // stored as 65535.
        if (*p == '-') {
            if (!signed_fits(p, 0, w, x)) return fail184(rd);
        } else {
            errno = 0;
            const unsigned long long u = std::strtoull(p, nullptr, 0);
            // Bits left after shifting out the field's width mean the number is too large, as
            // 65536 is for two bytes. Eight-byte fields skip the shift, which would be undefined,
            // and rely on ERANGE.
            if (errno == ERANGE || (w < 8 && u >> (8 * w))) return fail184(rd);
            x = static_cast<int64_t>(u);
        }
        set_int(field(rec, r), w, x);
        return 1;
    }
    case IO_FLAG:
        set_int(field(rec, r), w, atob(v.c_str()));
        return 1;
    case IO_BIT1:
    case IO_BIT0: {
        // Only bit 0 carries the flag: the other bits of the field (status
        // bits of the record) are kept.
        int64_t old = get_int(field(rec, r), w, false);
        set_int(field(rec, r), w, atob(v.c_str()) ? (old | 1) : (old & ~int64_t(1)));
        return 1;
    }
    case IO_ENUM: {
        int val;
        // Without a list of aliases the value is read as a plain decimal number and is not
        // checked.
        if (!r.enumaliases) {
            val = static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
        } else {
            val = ZBdecodeIntOrEnum(v.c_str(), r.enumaliases);
            if (val == ZB_ENUM_NOMATCH || val < 0) return fail184(rd);
        }
        set_int(field(rec, r), w, val);
        return 1;
    }
    case IO_BITSET:
    case IO_BITSET64: {
        if (!r.enumaliases) {
            set_int(field(rec, r), w, static_cast<int64_t>(std::strtoull(v.c_str(), nullptr, 10)));
            return 1;
        }
        int64_t val;
        if (kind == IO_BITSET) {
            val = ZBdecodeBitsetEnum64(v.c_str(), r.enumaliases);
            if (val == -1) return fail184(rd);
            // A name beyond bit 31 does not fit a 32-bit set.
            if (val & ~int64_t(0xFFFFFFFF)) return fail184(rd);
        } else {
            val = ZBdecodeBitsetEnum64(v.c_str(), r.enumaliases);
            // Here -1 can be a proper value with all 64 bits set as well as a failure, so it is
            // refused only if the text is not an integer.
            if (val == -1 && !isinteger(v.c_str(), 0)) return fail184(rd);
        }
        set_int(field(rec, r), w, val);
        return 1;
    }
    case IO_TIME: {
        time_t t = 0;
        ZBdecodeTime(v.c_str(), &t);
        std::memcpy(field(rec, r), &t, sizeof t);
        return 1;
    }
    case IO_TEXT:
    case IO_TEXTOPT: {
        char *&slot = text_field(rec, r);
        // Only the bare word NULL clears the text; in quotes it is stored as those four letters,
        // which matches text_form.
        if (!replace_text(slot, !quoted && v == "NULL" ? nullptr : v.c_str())) return fail_memory(rd);
        return 1;
    }
    case IO_CHARS: {
        char *p = static_cast<char *>(field(rec, r));
        if (r.size <= 0) return 1;
        if (!quoted && v == "NULL") {
            p[0] = 0;
        } else {
            // Longer values are cut to leave room for the terminator: a field of 8 bytes keeps 7
            // characters.
            size_t n = v.size() < static_cast<size_t>(r.size - 1) ? v.size() : static_cast<size_t>(r.size - 1);
            std::memcpy(p, v.data(), n);
            p[n] = 0;
        }
        return 1;
    }
    case IO_FILTERS: {
        // (a name that stands for no filter is passed over; a list refused
        // memory fails the read)
        const unsigned before = zkmem::failed_allocations();
        if (!ZBdecodePropertyFilterList(v.c_str(), static_cast<PropDefinitionP>(rec))) {
            if (zkmem::failed_allocations() != before) return fail_memory(rd);
            ZBtrace(ZB_TR_PCALC, "filter list `%s' not decoded", v.c_str());
        }
        return 1;
    }
    case IO_HISTORY:
    case IO_ICON:
    case IO_ENSCONFIG:
        return 1;
    case IO_FILE:
    case IO_SCRIPTFILE: {
        // The value of this line is the header, and the body is read from the lines after it. The
        // old file is let go only once the new one has been made, so a failed read leaves the
        // field as it was.
        char *name = zbio::read_embedded(rd.src, v.c_str(), rd.lc ? rd.lc : &rd.ownlc, rd.ef);
        if (!name) return -1;
        char *&slot = text_field(rec, r);
        ZBclearFileList(&slot, 1);
        slot = name;
        return 1;
    }
    case IO_VALUETYPE: {
        int t = ZBdecodeValueType(v.c_str(), 0);
        if (t < 0) return ZBerror(rd.ef, 190, v.c_str()), -1;
        set_int(field(rec, r), w, t);
        return 1;
    }
    case IO_FILEFORMAT: {
        int f = ZBdecodeFileFormatSpec(v.c_str(), 0);
        if (f < 0) return -1;
        set_int(field(rec, r), w, f);
        return 1;
    }
    case IO_PROPCODE: {
        PropDefinitionP d = nullptr;
        // An integer is looked up as a property code and other text as a name. The code stored is
        // that of the definition found.
        if (isinteger(v.c_str(), 0))
            d = ZBgetPropDefinitionFromID(static_cast<PropCode>(std::strtoul(v.c_str(), nullptr, 10)), 2);
        else if (!v.empty())
            d = ZBgetPropDefinition(reinterpret_cast<PropArg>(v.c_str()), 2);
        if (!d) return ZBerror(rd.ef, 434, rd.count(), v.c_str()), -1;
        set_int(field(rec, r), w, d->pid);
        return 1;
    }
    case IO_FUNCNAME:
    case IO_FUNCNAMECTL: {
        bool script = kind == IO_FUNCNAME;
        if (!script) {
            // The control value is taken from the record as read so far, so the line that sets it
            // must come before this one in the input.
            int ctl = static_cast<int>(get_int(static_cast<char *>(rec) + r.ctloffset, 4, true));
            script = ctl == PF_TCLSCRIPT;
        }
        char *&slot = text_field(rec, r);
        std::string nm;
        long n = 0;
        bool counted = split_name_count(v, nm, n);
        if (script) {
            // For a script function the value may be a name and a count: calc 2 stores calc and
            // then reads two procedures from the following lines.
            if (!replace_text(slot, nm.empty() ? nullptr : nm.c_str())) return fail_memory(rd);
            return counted && n > 0 ? read_procedures(rd, n) : 1;
        }
        if (!quoted && v == "NULL") {
            replace_text(slot, nullptr);
            return 1;
        }
        // For other functions a name followed by a count keeps just the name, and the blocks after
        // the line are skipped so that their text is not taken for keywords. A quoted value is
        // stored whole.
        if (!replace_text(slot, counted && !quoted ? nm.c_str() : v.c_str())) return fail_memory(rd);
        return counted && !quoted && n > 0 ? skip_blocks(rd, n) : 1;
    }
    case IO_DOCS: {
        DocSet *set = static_cast<DocSet *>(field(rec, r));
        int i = ZBfindFreeDocSlot(set);
        if (i < 0) return ZBerror(rd.ef, 1), -1;
        Documentation *d = &set->docs[i];
        // The fields read next are replaced and freed one by one, so the slot must own its texts
        // before the nested read begins.
        if (!ZBdynamizeDocSlot(d) && !(d->flags & DOC_OWNED)) return fail_memory(rd);
        // The same source and counter go on into the nested record, which runs until its closing
        // brace line.
        int res = read_record(rd, io_doc, d);
        if (res < 0) return -1;
        // A documentation entry without a title gets a fixed one, so later code finds a name that
        // is not blank.
        if (zbp::blank(d->author.itemname) && !replace_text(d->author.itemname, "(no title)"))
            return fail_memory(rd);
        return 1;
    }
    case IO_DOUBLE:
    case IO_SCALE: {
        double x = zkit::c_strtod(v.c_str(), nullptr);
        std::memcpy(field(rec, r), &x, sizeof x);
        return 1;
    }
    default:
        return 1;
    }
}

// Reads keyword lines until the record ends. The result is 1 at a --- separator after some
// content, 0 at a blank or brace line or the end of the input, and -1 on an error, in which case
// fields already read stay set.
int read_record(Reader &rd, const IODescriptor *table, void *rec) {
    if (!table) return -1;
    rd.any = false;
    while (rd.src.next()) {
        rd.count()++;
        const std::string &l = rd.src.line;
        // A comment needs the # in the first column; after leading blanks it would be taken as
        // part of a keyword.
        if (!l.empty() && l[0] == '#') continue;
        if (end_line(l)) return 0;
        size_t b = 0;
        while (b < l.size() && zbp::is_white(static_cast<unsigned char>(l[b]))) b++;
        if (l.compare(b, 3, "---") == 0) {
            // A separator before any keyword line is skipped, so a leading --- does not produce an
            // empty record.
            if (rd.any) return 1;
            continue;
        }
        size_t e = b;
        while (e < l.size() && !zbp::is_white(static_cast<unsigned char>(l[e]))) e++;
        std::string kw = l.substr(b, e - b);
        bool quoted = false;
        std::string v = value_of(l, e, quoted);
        rd.any = true;
        if (table == io_doc && kw == "CONTENTS") {
            char *name = zbio::read_embedded(rd.src, v.c_str(), rd.lc ? rd.lc : &rd.ownlc, rd.ef);
            if (!name) return -1;
            Documentation *d = static_cast<Documentation *>(rec);
            ZBfree(d->filename);
            d->filename = name;
            continue;
        }
        const IODescriptor *row = nullptr;
        for (const IODescriptor *r = table; r->keyword; ++r)
            if (kw == r->keyword) {
                row = r;
                break;
            }
        // Unknown keywords are passed over, which lets a table read input that has more fields
        // than it knows. Lines belonging to such a field are then looked up as keywords
        // themselves.
        if (!row) continue;
        // The first NAME line also names the interpreter record, in lower case, if it has no name
        // yet. This happens before the row is stored, so procedures read by later rows find it
        // set.
        if (rd.ip && !rd.ip->name && !std::strcmp(row->keyword, "NAME") && !v.empty()) {
            char *n = zbp::dup(v.c_str());
            if (!n) return fail_memory(rd);
            rd.ip->name = strlower(n);
        }
        if (read_row(rd, *row, rec, v, quoted) < 0) return -1;
    }
    return 0;
}

}  // namespace

namespace zbio {

// Common entry for both sources, with fp taking precedence over the cursor. any is set to false
// first, so it is defined on every return, and exceptions are reported and turned into -1 because
// the callers have C linkage.
int read_table_record(FILE *fp, const char **cursor, const IODescriptor *table, void *record,
                      long *linecount, const char *path, InterpreterInfo *ipinfo, ErrorFuncP ef,
                      bool *any) try {
    *any = false;
    if (!table || !record || (!fp && !cursor)) return -1;
    Reader rd{{}, linecount, path, ipinfo, ef};
    rd.src.fp = fp;
    rd.src.cursor = fp ? nullptr : cursor;
    const int res = read_record(rd, table, record);
    *any = rd.any;
    return res;
} catch (...) {
    zkit::report_exception(fp ? "ZBreadWithIOTable" : "ZBscanStringWithIOTable", ef);
    return -1;
}

}  // namespace zbio

extern "C" {

int ZBwriteWithIOTable(FILE *fp, const IODescriptor *table, const void *record, int level,
                       int flags, int *count, InterpreterInfo *ipinfo) try {
    // A missing table means there is nothing to write and counts as success, while a missing
    // record is a failure.
    if (!table) return 1;
    if (!record) return 0;
    Writer w{fp ? fp : stdout, count, flags, ipinfo};
    // Declared before the first output and alive until the return, so it covers the flush as well.
    const zb_quiet_pipe quiet(zb_items_may_signal(w.fp), w.fp);
    bool ok = write_record(w, table, record, level < 0 ? 0 : level);
    // Output is buffered, so an error such as a full disk may appear only when it is flushed;
    // without this test the write could report success too early.
    if (std::fflush(w.fp) != 0) ok = false;
    return ok && w.ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBwriteWithIOTable", nullptr);
    return 0;
}

int ZBreadWithIOTable(FILE *fp, const IODescriptor *table, void *record, long *linecount,
                      const char *path, InterpreterInfo *ipinfo, ErrorFuncP ef) {
    bool any;
    return fp ? zbio::read_table_record(fp, nullptr, table, record, linecount, path, ipinfo, ef, &any) : -1;
}

// The caller's cursor is moved past the lines consumed, so repeated calls read successive records
// from one text.
int ZBscanStringWithIOTable(const char **cursor, const IODescriptor *table, void *record,
                            long *linecount, const char *path, InterpreterInfo *ipinfo,
                            ErrorFuncP ef) {
    bool any;
    return cursor ? zbio::read_table_record(nullptr, cursor, table, record, linecount, path, ipinfo, ef, &any)
                  : -1;
}

}  // extern "C"
