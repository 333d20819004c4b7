// Format detection: the registered format modules are asked, from the last
// registered to the first, whether the beginning of an input is theirs,
// first those claiming the file's suffix, then all, then those that accept
// a relaxed reading.  Their check hooks read through the two check readers
// here; whatever they read is given back afterwards: a seekable stream is
// repositioned, and on any other stream the bytes stay in the record's
// read-ahead buffer for the real reader.  Also the format from a file
// suffix and the virtual-file names modules claim.
#include "io/zkit_file_int.h"

#include "runtime/zkit_chars.h"
#include "runtime/zkit_global_int.h"

#include <strings.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using zbfile::kLineFeedsSeen;
using zbfile::kTraceFileio;

constexpr uint64_t kRawRead = 0x2u;
constexpr uint64_t kDoubleSpaceFix = 0x10000000u;
constexpr uint32_t kRowBinary = 0x200u;
constexpr uint32_t kRowRetry = 0x1000000u;
constexpr uint32_t kRowNoCheck = 0x2000000u;
constexpr int kAheadStart = 200;

typedef int (*CheckHook)(zkit_fileinfo *fi);
typedef int (*MagicHook)(const char *name, uint32_t *flags);

bool tracing() { return (globcontrol.tracemask & kTraceFileio) != 0; }

const char *published_name(const FileExtension &row) {
    return __atomic_load_n(&row.author.itemname, __ATOMIC_ACQUIRE);
}

gzFile gz(const zkit_fileinfo *fi) { return reinterpret_cast<gzFile>(fi->gzfile); }

// Seekable for detection: a mapping, or an ordinary file's stream.
bool seekable(const zkit_fileinfo *fi) {
    return (fi->mapaddr && !fi->gzfile) || zbfile::stream_seekable(fi);
}

bool ahead_pending(const zkit_fileinfo *fi) {
    return fi->ahead_buf && fi->ahead_rptr < fi->ahead_wptr;
}

int stream_byte(zkit_fileinfo *fi) {
    if (fi->gzfile) return gzgetc(gz(fi));
    if (!fi->fp) return -1;
    return getc(fi->fp);
}

void stream_unget(zkit_fileinfo *fi, int c) {
    if (fi->gzfile)
        gzungetc(c, gz(fi));
    else if (fi->fp)
        ungetc(c, fi->fp);
}

// A fresh line of a stream that cannot seek, with its line end as read,
// stored in the read-ahead buffer; *start is its offset there.  False at
// the end of input or when memory runs out.
//
// Lines end as the line reader ends them, so that a stream that cannot seek
// is checked on the same lines as a file: once a line has ended with a line
// feed, a CR not followed by one is data.
bool fresh_line(zkit_fileinfo *fi, size_t *start) {
    *start = fi->ahead_buf ? static_cast<size_t>(fi->ahead_wptr - fi->ahead_buf) : 0;
    bool any = false;
    for (;;) {
        const int c = stream_byte(fi);
        if (c < 0) break;
        any = true;
        const unsigned char b = static_cast<unsigned char>(c);
        if (!zbfile::ahead_store(fi, &b, 1)) return false;
        if (c == '\n') {
            fi->readhint.rflags |= kLineFeedsSeen;
            break;
        }
        if (c == '\r') {
            const int d = stream_byte(fi);
            if (d == '\n') {
                const unsigned char lf = '\n';
                if (!zbfile::ahead_store(fi, &lf, 1)) return false;
                fi->readhint.rflags |= kLineFeedsSeen;
                break;
            }
            if (d >= 0) stream_unget(fi, d);
            if (d >= 0 && (fi->readhint.rflags & kLineFeedsSeen)) continue;
            break;
        }
    }
    return any;
}

// The length of the line at p (before end) with its line end, split as
// fresh_line splits it (a line feed at its end is noted as well).
size_t line_length(zkit_fileinfo *fi, const char *p, const char *end) {
    const char *q = p;
    for (;;) {
        while (q < end && *q != '\n' && *q != '\r') q++;
        if (q < end && *q == '\r' && q + 1 < end && q[1] != '\n' && (fi->readhint.rflags & kLineFeedsSeen)) {
            q++;
            continue;
        }
        break;
    }
    if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n') q++;
    if (q < end && *q == '\n') fi->readhint.rflags |= kLineFeedsSeen;
    if (q < end) q++;
    return static_cast<size_t>(q - p);
}

// The line text of bytes ending in CR, LF or CR LF, with "\n" as its end
// (a CR before that end is data).
void set_line(FileBuffer *fb, const char *p, size_t n) {
    if (n && p[n - 1] == '\n') n--;
    if (n && p[n - 1] == '\r') n--;
    fb->ptr = fb->buf;
    ZBappendFileBuffer(fb, p, static_cast<long>(n));
    ZBappendFileBuffer(fb, "\n", 1);
}

bool binary_byte(unsigned char c) { return c == 0 || (c >= 2 && c <= 6) || c == 0x80; }

void classify(zkit_fileinfo *fi, const char *line, size_t n) {
    if (fi->flags & FI_CLASSCHECKED) return;
    for (size_t i = 0; i + 1 < n; i++)
        if (binary_byte(static_cast<unsigned char>(line[i]))) {
            fi->flags |= FI_CLASSCHECKED | FI_BINARY;
            return;
        }
    fi->flags |= FI_CLASSCHECKED;
}

struct Start {
    int64_t pos = 0;       // seekable: stream or mapping offset
    size_t ahead = 0;      // otherwise: read-ahead offset
};

Start remember(zkit_fileinfo *fi) {
    Start s;
    if (seekable(fi)) {
        if (fi->mapaddr)
            s.pos = fi->mapptr - fi->mapaddr;
        else
            s.pos = ZBtellFile(fi);
        // Bytes read ahead or pushed back are already part of the position.
    } else if (fi->ahead_buf) {
        s.ahead = static_cast<size_t>(fi->ahead_rptr - fi->ahead_buf);
    }
    return s;
}

void restore(zkit_fileinfo *fi, const Start &s) {
    if (seekable(fi)) {
        if (fi->mapaddr) {
            fi->mapptr = fi->mapaddr + s.pos;
            if (fi->fp) fseeko(fi->fp, static_cast<off_t>(s.pos), SEEK_SET);
        } else if (fi->gzfile) {
            gzclearerr(gz(fi));
            gzseek(gz(fi), static_cast<z_off_t>(s.pos), SEEK_SET);
        } else if (fi->fp) {
            clearerr(fi->fp);
            fseeko(fi->fp, static_cast<off_t>(s.pos), SEEK_SET);
        }
        fi->nunget = 0;
        fi->maildata.nextchar = 4;
        ZBflushReadAheadBuffer(fi);
    } else if (fi->ahead_buf) {
        const size_t used = static_cast<size_t>(fi->ahead_wptr - fi->ahead_buf);
        fi->ahead_rptr = fi->ahead_buf + (s.ahead <= used ? s.ahead : used);
    }
    fi->status.eof = 0;
}

}  // namespace

namespace zbfile {

CheckMark check_mark(zkit_fileinfo *fi) {
    const Start s = remember(fi);
    CheckMark m;
    m.pos = s.pos;
    m.ahead = s.ahead;
    return m;
}

void check_return(zkit_fileinfo *fi, const CheckMark &mark) {
    Start s;
    s.pos = mark.pos;
    s.ahead = mark.ahead;
    restore(fi, s);
}

// Appends bytes to the read-ahead buffer, which stays NUL-terminated; the
// read pointer follows the write pointer.  A failed allocation discards
// the whole buffer.
bool ahead_store(zkit_fileinfo *fi, const unsigned char *bytes, size_t n) {
    ContextP ctx = zbfile::record_context(fi);
    if (!fi->ahead_buf) {
        fi->ahead_buf = static_cast<unsigned char *>(ZBcontextMalloc(kAheadStart, ctx));
        if (!fi->ahead_buf) return false;
        fi->ahead_alloc = kAheadStart;
        fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
        *fi->ahead_buf = '\0';
    }
    size_t used = static_cast<size_t>(fi->ahead_wptr - fi->ahead_buf);
    if (used + n + 1 >= static_cast<size_t>(fi->ahead_alloc)) {
        size_t cap = static_cast<size_t>(fi->ahead_alloc);
        while (used + n + 1 >= cap) cap *= 2;
        auto *nb = static_cast<unsigned char *>(ZBcontextRealloc(fi->ahead_buf, cap, ctx));
        if (!nb) {
            ZBflushReadAheadBuffer(fi);
            return false;
        }
        fi->ahead_buf = nb;
        fi->ahead_alloc = static_cast<int>(cap);
        fi->ahead_wptr = nb + used;
    }
    std::memcpy(fi->ahead_wptr, bytes, n);
    fi->ahead_wptr += n;
    *fi->ahead_wptr = '\0';
    fi->ahead_rptr = fi->ahead_wptr;
    return true;
}

}  // namespace zbfile

extern "C" {

void ZBflushReadAheadBuffer(zkit_fileinfo *fi) {
    if (!fi) return;
    ZBcontextFree(fi->ahead_buf, zbfile::record_context(fi));
    fi->ahead_buf = fi->ahead_rptr = fi->ahead_wptr = nullptr;
    fi->ahead_alloc = 0;
}

void ZBdumpRABuffer(zkit_fileinfo *fi) {
    if (!fi) return;
    const int n = fi->ahead_buf ? static_cast<int>(fi->ahead_wptr - fi->ahead_buf) : 0;
    std::printf("buffer size %d\n", n);
    for (int i = 0; i < n; i++) {
        std::printf("%02X ", fi->ahead_buf[i]);
        if (i % 16 == 15) std::printf("\n");
    }
    if (n % 16) std::printf("\n");
}

char *ZBgetFileCheckBytes(int *count, int n, zkit_fileinfo *fi) {
    if (count) *count = 0;
    if (!fi || n < 0) return nullptr;
    FileBuffer *fb = &fi->fbuf;
    if (static_cast<size_t>(n) + 1 > fb->size && !ZBresizeFileBuffer(fb, static_cast<size_t>(n) + 1))
        return nullptr;
    fb->ptr = fb->buf;
    size_t got = 0;
    if (seekable(fi)) {
        if (fi->mapaddr) {
            const size_t left = static_cast<size_t>(fi->mapaddr + fi->maplen - fi->mapptr);
            if (!left && n) return nullptr;
            got = left < static_cast<size_t>(n) ? left : static_cast<size_t>(n);
            std::memcpy(fb->buf, fi->mapptr, got);
            fi->mapptr += got;
        } else if (fi->gzfile) {
            const int r = gzread(gz(fi), fb->buf, static_cast<unsigned>(n));
            if (r <= 0 && n) return nullptr;
            got = static_cast<size_t>(r);
        } else if (fi->fp) {
            if (n && feof(fi->fp)) return nullptr;
            got = std::fread(fb->buf, 1, static_cast<size_t>(n), fi->fp);
            if (!got && n) return nullptr;
        }
    } else {
        while (got < static_cast<size_t>(n) && ahead_pending(fi)) fb->buf[got++] = static_cast<char>(*fi->ahead_rptr++);
        int last = -1;
        bool from_stream = false;
        while (got < static_cast<size_t>(n)) {
            const int c = stream_byte(fi);
            if (c < 0) break;
            const unsigned char b = static_cast<unsigned char>(c);
            zbfile::ahead_store(fi, &b, 1);
            fb->buf[got++] = static_cast<char>(c);
            last = c;
            from_stream = true;
        }
        if (from_stream && got == static_cast<size_t>(n) && last != '\n') {
            // The rest of that line is read ahead too.
            for (;;) {
                const int c = stream_byte(fi);
                if (c < 0) break;
                const unsigned char b = static_cast<unsigned char>(c);
                if (c == '\r') {
                    zbfile::ahead_store(fi, &b, 1);
                    const int d = stream_byte(fi);
                    if (d == '\n') {
                        const unsigned char lf = '\n';
                        zbfile::ahead_store(fi, &lf, 1);
                    } else if (d >= 0) {
                        stream_unget(fi, d);
                    }
                    break;
                }
                zbfile::ahead_store(fi, &b, 1);
                if (c == '\n') break;
            }
        }
        if (!got && n) return nullptr;
    }
    fb->ptr = fb->buf + got;
    *fb->ptr = '\0';
    if (count) *count = static_cast<int>(got);
    return fb->buf;
}

namespace {

// The trace text of a check line read ahead from at (in the read-ahead
// buffer): the lines checked may be the header of a mail or a web reply,
// whose credentials and cookies stay out of the trace as the mail check
// hides them, a line folded on from one as well (the lines before it in
// the buffer tell: back past those that begin with white space to the
// line they go on from).
std::string traced_check_line(const zkit_fileinfo *fi, const char *at, const FileBuffer *fb) {
    const char *begin = reinterpret_cast<const char *>(fi->ahead_buf);
    bool hiding = false;
    for (const char *p = at; begin && p > begin && p[-1] == '\n';) {
        const char *end = p - 1, *s = end;
        while (s > begin && s[-1] != '\n') s--;
        if (s == end || !zb::is_white(static_cast<unsigned char>(*s))) {
            zbfile::traced_header_line(s, static_cast<size_t>(end - s), true, &hiding);
            break;
        }
        p = s;
    }
    const bool first = !begin || at <= begin;
    return zbfile::traced_header_line(fb->buf, static_cast<size_t>(fb->ptr - fb->buf), first, &hiding);
}

}  // namespace

char *ZBgetFileCheckLine(int *len, zkit_fileinfo *fi) {
    if (len) *len = 0;
    if (!fi) return nullptr;
    FileBuffer *fb = &fi->fbuf;
    char *line = nullptr;
    if (seekable(fi)) {
        int n = 0;
        if ((fi->readhint.rflags & kRawRead) && fi->fp && !fi->gzfile && !fi->mapaddr)
            line = ZBgetFPLine(fi->fp, 1, fb);
        else
            line = ZBgetRawFileLine(fi, &n, 0);
        if (!line) return nullptr;
    } else if (ahead_pending(fi)) {
        const char *p = reinterpret_cast<const char *>(fi->ahead_rptr);
        const char *end = reinterpret_cast<const char *>(fi->ahead_wptr);
        const size_t n = line_length(fi, p, end);
        set_line(fb, p, n);
        fi->ahead_rptr += n;
        line = fb->buf;
        if (tracing())
            ZBtrace(kTraceFileio, 0, "buffered check line from read-ahead buffer: `%s'",
                    traced_check_line(fi, p, fb).c_str());
    } else {
        size_t start = 0;
        if (!fresh_line(fi, &start)) return nullptr;
        const char *raw = reinterpret_cast<const char *>(fi->ahead_buf) + start;
        const size_t n = static_cast<size_t>(fi->ahead_wptr - fi->ahead_buf) - start;
        const auto *u = reinterpret_cast<const unsigned char *>(raw);
        if (n >= 513 && !(fi->flags & FI_CLASSCHECKED))
            for (size_t i = 80; i < 100; i++)
                if (u[i] <= 6 || u[i] == 0x80) {
                    fi->flags |= FI_CLASSCHECKED | FI_BINARY;
                    break;
                }
        size_t keep = n;
        if (!(fi->flags & FI_BINARY) &&
            (n < 3 || (u[0] > 6 && u[0] != 0x80 && n > 1 && u[1] > 6 && u[1] != 0x80))) {
            const void *nul = std::memchr(raw, 0, n);
            if (nul) keep = static_cast<size_t>(static_cast<const char *>(nul) - raw);
        }
        set_line(fb, raw, keep);
        if (tracing())
            ZBtrace(kTraceFileio, 0, "fresh check line size %ld from file: `%s'",
                    static_cast<long>(n), traced_check_line(fi, raw, fb).c_str());
        line = fb->buf;
    }
    if (fi->maildata.encoding > MAILENCODING_ISO) ZBtranslateFileBuffer(fb, 0, fi->maildata.encoding);
    const size_t n = static_cast<size_t>(fb->ptr - fb->buf);
    classify(fi, fb->buf, n);
    if (len) *len = static_cast<int>(n);
    return line;
}

FileFormat ZBdecodeFileSuffix(const char *name, int *subtype, int *compressed) {
    if (compressed) *compressed = 0;
    if (!name) return 0;
    const char *slash = std::strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    const char *dot = std::strrchr(base, '.');
    if (!dot) return 0;
    char suffix[256];
    const char *s = dot + 1;
    if (!strcasecmp(s, "gz") || !strcasecmp(s, "z") || !strcasecmp(s, "bz")) {
        if (compressed) *compressed = 1;
        const char *prev = dot;
        while (prev > base && prev[-1] != '.') prev--;
        if (prev == base) return 0;
        const size_t n = static_cast<size_t>(dot - prev);
        if (n >= sizeof suffix) return 0;
        std::memcpy(suffix, prev, n);
        suffix[n] = '\0';
    } else {
        if (std::strlen(s) >= sizeof suffix) return 0;
        std::strcpy(suffix, s);
    }
    if (!*suffix) return 0;
    for (int i = 0; i < ZB_FILETAB_ROWS; i++) {
        const FileExtension &row = filetab[i];
        if (!published_name(row)) continue;
        for (const FileSuffix &fs : row.suffixes)
            if (fs.suffix && !strcasecmp(fs.suffix, suffix)) {
                if (subtype) *subtype = fs.subtype;
                return row.type;
            }
    }
    return 0;
}

FileFormat ZBgetFileFormatFromSuffix(const char *name, int *subtype) {
    if (subtype) *subtype = 0;
    if (!name) return 0;
    FileFormat f = ZBdecodeFileSuffix(name, subtype, nullptr);
    if (f) return f;
    const size_t n = std::strlen(name);
    for (const char *end : {".gz", ".z", ".bz"}) {
        const size_t m = std::strlen(end);
        if (n > m && !strcasecmp(name + n - m, end)) {
            char cut[4096];
            if (n - m >= sizeof cut) return 0;
            std::memcpy(cut, name, n - m);
            cut[n - m] = '\0';
            return ZBdecodeFileSuffix(cut, subtype, nullptr);
        }
    }
    return 0;
}

FileFormat ZBcheckMagicFilename(const char *name, uint32_t *flags) {
    if (!name) return 0;
    for (int i = ZB_FILETAB_ROWS - 1; i >= 0; i--) {
        const FileExtension &row = filetab[i];
        if (!published_name(row)) continue;
        auto hook = reinterpret_cast<MagicHook>(row.hooks[FILEHOOK_MAGICNAME]);
        if (!hook) continue;
        uint32_t f = 0;
        if (hook(name, &f)) {
            if (flags) *flags = f;
            return row.type;
        }
    }
    return 0;
}

int ZBdetermineFileFormat(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!fi) return 0;
    fi->fmt = fi->embedfmt = 0;
    fi->fsubtype = FILE_MOLECULE;
    ZBtrace(kTraceFileio, 0, "preparing for mail header analysis");
    if (!ZBskipMailHeader(fi, ef)) return 0;
    ZBtrace(kTraceFileio, 0, "mail header skipped");
    const Start start = remember(fi);
    fi->headersize = seekable(fi) ? start.pos : static_cast<int64_t>(start.ahead);
    ZBtrace(kTraceFileio, 0, "header size is %lld", static_cast<long long>(fi->headersize));
    // A set master (a multipart mail body, all of it read) takes the format
    // of its members.
    if (zbfile::is_set_master(fi) && fi->fileset->nfiles > 0 && fi->fileset->fi[0]) {
        const zkit_fileinfo *first = fi->fileset->fi[0];
        fi->fmt = first->fmt;
        fi->embedfmt = first->embedfmt;
        fi->fsubtype = first->fsubtype;
        fi->filetabidx = first->filetabidx;
        return 1;
    }
    int subtype = 0;
    const FileFormat d = ZBgetFileFormatFromSuffix(fi->name ? fi->name : fi->originalname, &subtype);
    for (int pass = 0; pass < 3; pass++) {
        if (pass == 2)
            fi->readhint.rflags |= kDoubleSpaceFix;
        else
            fi->readhint.rflags &= ~kDoubleSpaceFix;
        for (int i = ZB_FILETAB_ROWS - 1; i >= 0; i--) {
            const FileExtension &row = filetab[i];
            const char *display = published_name(row);
            if (!display) continue;
            if (pass == 0 && row.type != d) continue;
            if (pass == 2 && !(row.flags & kRowRetry)) continue;
            auto hook = reinterpret_cast<CheckHook>(row.hooks[FILEHOOK_CHECK]);
            if (!hook || (row.flags & kRowNoCheck)) continue;
            if ((fi->flags & FI_BINARY) && !(row.flags & kRowBinary)) continue;
            fi->fsubtype = FILE_MOLECULE;
            fi->fmt = row.type;
            if (!fi->embedfmt) fi->embedfmt = row.type;
            ZBtrace(kTraceFileio, 0, "check format %s", display);
            const int ok = hook(fi);
            restore(fi, start);
            if (ok) {
                ZBtrace(kTraceFileio, 0, "file format recognized: slot %d fmt %d name `%s'", i,
                        row.type, display);
                fi->filetabidx = i;
                if (!fi->maildata.returnfmt) fi->maildata.returnfmt = fi->fmt;
                return 1;
            }
            fi->fsubtype = FILE_MOLECULE;
        }
        ZBtrace(kTraceFileio, 0, "double space fix flag %d in pass %d",
                (fi->readhint.rflags & kDoubleSpaceFix) ? 1 : 0, pass);
    }
    fi->readhint.rflags &= ~kDoubleSpaceFix;
    fi->fmt = fi->embedfmt = 0;
    return 0;
}

}  // extern "C"
