// Text codecs: base64 in its three alphabets (the decoder of every alphabet
// lives with the file buffer), MDL64 decoding and tests, and uuencoded
// files embedded in text with their header line.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/zkit_global_int.h"
#include "runtime/zkit_chars.h"
#include "zorbek.h"

namespace {

// The three alphabets share digits 0 to 61 and differ in the last two places only, so
// ZBencodeBase64 changes variant by picking another table and keeps the same bit arithmetic.
constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kMDL64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$^";

// Value of an MDL64 digit, or -1.
struct Mdl64Table {
    // Indexed by an unsigned byte: all 256 values have an entry, so lookups need no range check.
    signed char v[256];
    // Runs at compile time. All entries start at -1 and the 64 digits then overwrite theirs: '$'
    // gets 62 and '^' 63, while '+' and '/' stay at -1.
    constexpr Mdl64Table() : v() {
        for (int i = 0; i < 256; i++) v[i] = -1;
        for (int i = 0; i < 64; i++) v[(unsigned char)kMDL64[i]] = (signed char)i;
    }
};
constexpr Mdl64Table kMdl64Values;

// 45 bytes are 15 groups of three, hence 60 characters after the count. The decoders rely on this
// size too: a line with a smaller count is taken as the last one.
constexpr int kUULine = 45;  // bytes of a full uuencoded line

// Zero becomes a backquote instead of a blank, so lines never end in blanks that a mailer or
// editor might strip.
inline char uu_char(unsigned v) { return v ? (char)(v + 32) : '`'; }
// The mask makes blank and backquote equal: '`' is 96, 96 - 32 = 64, and 64 & 63 = 0. Characters
// outside the uuencode range are folded to some value, not rejected.
inline unsigned uu_value(unsigned char c) { return (unsigned)(c - 32) & 63u; }

// The process's file creation mask, read without changing it.
mode_t current_umask() {
    // umask() can read the mask only by setting it, which would disturb other threads creating
    // files at that moment. If the status file cannot be opened or has no Umask line, 022 is
    // assumed.
    FILE *fp = fopen("/proc/self/status", "r");
    mode_t mask = 022;
    if (!fp) return mask;
    char line[256];
    while (fgets(line, sizeof line, fp)) {
        unsigned m;
        if (sscanf(line, "Umask: %o", &m) == 1) {
            mask = (mode_t)m;
            break;
        }
    }
    fclose(fp);
    return mask;
}

// Permission bits of a decoded file: the header's mode without set-id or
// sticky bits, masked, with owner read and write.
void set_output_mode(FILE *out, unsigned long mode) {
    if (!out) return;
    const int fd = fileno(out);
    // A stream without a descriptor, such as one over memory, has no permissions to set.
    if (fd < 0) return;
    struct stat st;
    // Pipes, terminals and devices keep their permissions; only regular files are changed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // With a mask of 022, a header mode of 0666 gives 0644, and 0444 gives 0644 as well because
    // owner write is added back.
    const mode_t m = (mode_t)((mode & 0777u) & ~(unsigned long)current_umask()) | 0600;
    (void)fchmod(fd, m);
}

// One uuencoded line of n bytes into buf (room for 2 + 60 + 1); its length.
size_t uu_line(const unsigned char *d, int n, char *buf) {
    size_t k = 0;
    // The count comes first and tells the decoder how many bytes of the last group are real. The
    // single byte 'A' (65) gives the line "!00``": count 1, digits 16 and 16, then two zeros.
    buf[k++] = uu_char((unsigned)n);
    for (int i = 0; i < n; i += 3) {
        const unsigned b0 = d[i], b1 = i + 1 < n ? d[i + 1] : 0, b2 = i + 2 < n ? d[i + 2] : 0;
        buf[k++] = uu_char(b0 >> 2);
        buf[k++] = uu_char(((b0 & 3) << 4) | (b1 >> 4));
        buf[k++] = uu_char(((b1 & 15) << 2) | (b2 >> 6));
        buf[k++] = uu_char(b2 & 63);
    }
    buf[k++] = '\n';
    return k;
}

// Decodes one uuencoded line (without its line end) into out.  Returns the
// byte count of the line (0 ends the data), or -1 when the line is too
// short for its count.
int uu_decode_line(const char *line, size_t len, FILE *out) {
    // An empty line is an error, unlike a line with count 0, which ends the data properly.
    if (len == 0) return -1;
    const int n = (int)uu_value((unsigned char)line[0]);
    if (n == 0) return 0;
    // Groups are always complete: 45 bytes need 1 + 15 * 4 = 61 characters and a single byte needs
    // 5. Characters beyond that are ignored.
    const size_t need = 1 + (size_t)(n + 2) / 3 * 4;
    if (len < need) return -1;
    // Passing n - i makes the last group write only its real bytes: for n = 4 the calls get 4 and
    // 1, and write 3 bytes and 1.
    for (int i = 0; i < n; i += 3)
        if (!ZBreadUUCharTriple(line + 1 + i / 3 * 4, out, n - i)) return -1;
    return n;
}

// Length of a line without its CR/LF ending.
size_t trim_eol(const char *s, size_t n) {
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) n--;
    return n;
}

}  // namespace

extern "C" {

// Returns the number of characters written, without the NUL. Output that does not fit is cut at
// outsize, and the NUL is added only when a place is left, so a result equal to outsize means an
// unterminated buffer.
int ZBencodeBase64(char *out, unsigned outsize, const unsigned char *data, unsigned len,
                   int variant) {
    if (!out || outsize == 0) return 0;
    const char *a = variant == 2 ? kUrlSafe : variant == 3 ? kMDL64 : kStandard;
    const bool pad = variant == 1;
    unsigned k = 0;
    if (!data) len = 0;
    for (unsigned i = 0; i < len; i += 3) {
        const unsigned rest = len - i;
        const unsigned b0 = data[i], b1 = rest > 1 ? data[i + 1] : 0, b2 = rest > 2 ? data[i + 2] : 0;
        const char q[4] = {a[b0 >> 2], a[((b0 & 3) << 4) | (b1 >> 4)],
                           rest > 1 ? a[((b1 & 15) << 2) | (b2 >> 6)] : '=',
                           rest > 2 ? a[b2 & 63] : '='};
        // Without padding, a remainder of one byte takes 2 digits and of two bytes 3. The byte 'M'
        // (77) becomes "TQ", or "TQ==" in variant 1.
        const unsigned n = rest >= 3 || pad ? 4 : rest + 1;
        if (outsize - k >= 4 && n == 4) {
            memcpy(out + k, q, 4);
            k += 4;
            continue;
        }
        for (unsigned j = 0; j < n && k < outsize; j++) out[k++] = q[j];
        if (k == outsize) break;
    }
    if (k < outsize) out[k] = '\0';
    return (int)k;
}

// With out NULL the bytes are only counted, still up to outsize. Decoding skips white characters
// and stops without error at the first other character that is no digit, '=' included; leftover
// bits short of a byte are dropped.
int ZBdecodeMDL64(unsigned char *out, size_t outsize, const char *text, long len) {
    if (!text || len < 0) return 0;
    size_t n = 0;
    unsigned acc = 0;
    int bits = 0;
    for (long i = 0; i < len && n < outsize; i++) {
        const unsigned char c = (unsigned char)text[i];
        if (zb::is_white(c)) continue;
        const int v = kMdl64Values.v[c];
        if (v < 0) break;
        // At most 6 bits are pending here, so the accumulator never exceeds 12. For "TQ" it holds
        // 19 * 64 + 16 = 1232; shifting out the 4 spare bits gives 77, 'M'.
        acc = (acc << 6) | (unsigned)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (out) out[n] = (unsigned char)(acc >> bits);
            n++;
            acc &= (1u << bits) - 1;
        }
    }
    return (int)n;
}

// Looks at characters only, not at length or padding position, so an empty text passes.
int ZBisMDL64(const char *text) {
    if (!text) return 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (kMdl64Values.v[*p] < 0 && *p != '=' && *p != ' ' && *p != '\t' && *p != '\n' &&
            *p != '\r')
            return 0;
    return 1;
}

// n is the number of bytes still due on the line, and at most three are written. With out NULL the
// group is accepted without writing.
int ZBreadUUCharTriple(const char *group, FILE *out, int n) {
    if (!group || n <= 0) return 0;
    const unsigned v0 = uu_value((unsigned char)group[0]), v1 = uu_value((unsigned char)group[1]),
                   v2 = uu_value((unsigned char)group[2]), v3 = uu_value((unsigned char)group[3]);
    // The casts cut off the high bits of v1 and v2 that already went into the byte before.
    unsigned char b[3] = {(unsigned char)((v0 << 2) | (v1 >> 4)),
                          (unsigned char)((v1 << 4) | (v2 >> 2)),
                          (unsigned char)((v2 << 6) | v3)};
    const size_t k = n < 3 ? (size_t)n : 3;
    if (!out) return 1;
    return fwrite(b, 1, k, out) == k;
}

int ZBuuencodeFP(FILE *in, FILE *out, int *lines) {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(out ? out : stdout), out ? out : stdout);
    if (!in) in = stdin;
    if (!out) out = stdout;
    unsigned char d[kUULine];
    char line[72];
    size_t n;
    // Starts true so that empty input still gets an end line. 90 bytes give two full lines and the
    // "`" line; 100 bytes end with a 10-byte line, which marks the end by itself.
    bool last_full = true;
    while ((n = fread(d, 1, kUULine, in)) > 0) {
        const size_t k = uu_line(d, (int)n, line);
        if (fwrite(line, 1, k, out) != k) return 0;
        if (lines) (*lines)++;
        last_full = n == (size_t)kUULine;
        if (!last_full) break;
    }
    if (last_full) {
        if (fputs("`\n", out) == EOF) return 0;
        if (lines) (*lines)++;
    }
    return fflush(out) == 0;
}

int ZBuuencodeFile(const char *keyword, const char *path, FILE *out, int indent, int *lines) {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(out ? out : stdout), out ? out : stdout);
    if (!path || zb::is_blank_text(path) || !out) return 0;
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    FILE *in = fopen(path, "rb");
    if (!in) return 0;
    // Text when every line holds only printable or white characters and
    // ends with a line feed.
    bool text = true, at_line_start = true;
    long nlines = 0;
    char piece[4096];
    size_t n;
    while (text && (n = fread(piece, 1, sizeof piece, in)) > 0) {
        for (size_t i = 0; i < n; i++) {
            const unsigned char c = (unsigned char)piece[i];
            if (c == '\n') {
                nlines++;
                at_line_start = true;
                continue;
            }
            at_line_start = false;
            if (!(isprint(c) || zb::is_white(c))) {
                text = false;
                break;
            }
        }
    }
    // The decoders put a line feed after every text line, so a file whose last line lacks one
    // would grow by a byte; it is uuencoded instead. An empty file stays text with 0 lines.
    if (!at_line_start) text = false;
    if (ferror(in)) {
        fclose(in);
        return 0;
    }
    // The limit matches the blanks buffer, which also holds the NUL.
    if (indent < 0) indent = 0;
    if (indent > 1024) indent = 1024;
    char blanks[1025];
    memset(blanks, ' ', (size_t)indent);
    blanks[indent] = '\0';
    // Mode in octal, line count, size: a 12-byte text of two lines with mode 0644 ends in "644 2
    // 12", a binary one in "644 -1 12". The -1 is the negative nlines that selects uudecoding.
    if (fprintf(out, "%s%s %lo %ld %lu\n", blanks, keyword ? keyword : "",
                (unsigned long)(st.st_mode & 0777), text ? nlines : -1L,
                (unsigned long)st.st_size) < 0) {
        fclose(in);
        return 0;
    }
    if (lines) (*lines)++;
    int ok = 1;
    if (st.st_size > 0) {
        // The text test has read the stream, so the content is read again from the start.
        rewind(in);
        if (!text) {
            ok = ZBuuencodeFP(in, out, lines);
        } else {
            while ((n = fread(piece, 1, sizeof piece, in)) > 0)
                if (fwrite(piece, 1, n, out) != n) {
                    ok = 0;
                    break;
                }
            if (ok && lines) *lines += (int)nlines;
            if (ok && fflush(out) != 0) ok = 0;
        }
    }
    fclose(in);
    return ok;
}

// Expects the header line to be consumed already, its values being passed in. With out NULL the
// content is still read and counted, which skips an embedded file.
int ZBuudecodeFile(FILE *in, FILE *out, unsigned long mode, long nlines, int nonempty,
                   int *lines) {
    set_output_mode(out, mode);
    if (!nonempty) return 1;
    if (!in) return 0;
    char line[1024];
    if (nlines < 0) {
        for (;;) {
            if (!fgets(line, sizeof line, in)) return 0;
            if (lines) (*lines)++;
            const int n = uu_decode_line(line, trim_eol(line, strlen(line)), out);
            if (n < 0) return 0;
            if (n < kUULine) break;
        }
    } else {
        char *buf = nullptr;
        size_t cap = 0;
        // Text lines can have any length, so getline grows one buffer over all rounds; every way
        // out must free it.
        for (long i = 0; i < nlines; i++) {
            const ssize_t got = getline(&buf, &cap, in);
            if (got <= 0) {
                free(buf);
                return 0;
            }
            if (lines) (*lines)++;
            const size_t k = trim_eol(buf, (size_t)got);
            if (out && (fwrite(buf, 1, k, out) != k || fputc('\n', out) == EOF)) {
                free(buf);
                return 0;
            }
        }
        free(buf);
    }
    if (out) fflush(out);
    return 1;
}

// Works within len bytes and needs no NUL. Returns the position after the last line used, where
// the caller can go on reading, or NULL when the data break off before a short line.
const char *ZBuudecodeData(const char *text, size_t len, FILE *out, int *lines) {
    if (!text) return nullptr;
    const char *p = text, *end = text + len;
    for (;;) {
        if (p >= end) return nullptr;
        const char *e = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *next = e ? e + 1 : end;
        const size_t k = trim_eol(p, (size_t)((e ? e : end) - p));
        if (lines) (*lines)++;
        const int n = uu_decode_line(p, k, out);
        if (n < 0) return nullptr;
        p = next;
        if (n < kUULine) break;
    }
    if (out) fflush(out);
    return p;
}

// The counterpart of ZBuudecodeFile for a NUL-terminated text; with nonempty 0 it returns text
// itself, as nothing was consumed.
const char *ZBuudecodeString(const char *text, FILE *out, unsigned long mode, long nlines,
                             int nonempty, int *lines) {
    if (!text) return nullptr;
    set_output_mode(out, mode);
    if (!nonempty) return text;
    if (nlines < 0) return ZBuudecodeData(text, strlen(text), out, lines);
    const char *p = text;
    for (long i = 0; i < nlines; i++) {
        // Running out of text before nlines lines is a failure, though a last line without a line
        // feed still counts.
        if (!*p) return nullptr;
        const char *e = strchr(p, '\n');
        const char *next = e ? e + 1 : p + strlen(p);
        const size_t k = trim_eol(p, (size_t)((e ? e : next) - p));
        if (lines) (*lines)++;
        if (out && (fwrite(p, 1, k, out) != k || fputc('\n', out) == EOF)) return nullptr;
        p = next;
    }
    if (out) fflush(out);
    return p;
}

}  // extern "C"
