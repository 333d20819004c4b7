// Raw character input of file records: one byte at a time from the
// read-ahead buffer, the push-back store, a base64 mail body, a gzip
// stream, a memory map or stdio; the raw word and line readers built on
// it; line reading from plain streams and whole-stream reading.
#include "io/zkit_file_int.h"
#include "runtime/zkit_perthread_int.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>

namespace {

constexpr int kCtrlZ = 26;
constexpr useconds_t kPollMicros = 500000;

gzFile gz(const zkit_fileinfo *fi) { return reinterpret_cast<gzFile>(fi->gzfile); }

bool map_only(const zkit_fileinfo *fi) { return fi->mapaddr && !fi->fp && !fi->gzfile; }

// A mapping is read while it lasts (a gzip stream reads its own bytes).
bool map_active(const zkit_fileinfo *fi) { return fi->mapaddr && !fi->gzfile; }

// A byte of the underlying stream (gzip, memory map or stdio), or -1.  A
// mapped record with a stream reads the mapping first; the stream is
// placed after the mapped part when the mapping is used up.
int source_byte(zkit_fileinfo *fi) {
    if (fi->gzfile) {
        const int c = gzgetc(gz(fi));
        if (c < 0 && fi->fp) {
#ifdef _IO_EOF_SEEN
            fi->fp->_flags |= _IO_EOF_SEEN;  // end-of-file tests on fp agree
#endif
        }
        return c;
    }
    if (fi->mapaddr && fi->mapptr < fi->mapaddr + fi->maplen) {
        const int c = static_cast<unsigned char>(*fi->mapptr++);
        if (fi->fp && fi->mapptr == fi->mapaddr + fi->maplen)
            fseeko(fi->fp, static_cast<off_t>(fi->maplen), SEEK_SET);
        return c;
    }
    if (!fi->fp) return -1;
    return getc_unlocked(fi->fp);  // a record belongs to one thread
}

// Ready to poll again after an end: the stream's end state is cleared.
void clear_end(zkit_fileinfo *fi) {
    if (fi->gzfile) gzclearerr(gz(fi));
    if (fi->fp) clearerr(fi->fp);
}

// One more poll allowed: the interrupt flag is clear and the wait limit
// (if any) has not passed.
bool may_wait(time_t started) {
    if (globcontrol.interruptflag) return false;
    const int limit = globcontrol.filewaitlimit;
    return limit <= 0 || std::time(nullptr) - started < limit;
}

int base64_digit(int c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The next decoded byte of a base64 body.  "=" ends a group (two digits
// give one byte, three give two); characters that are no digit are
// skipped.  -1 at the end of the body's source.
int base64_byte(zkit_fileinfo *fi, int wait) {
    MailData &md = fi->maildata;
    if (md.nextchar >= 0 && md.nextchar <= 2) return md.charbuf[md.nextchar++];
    const time_t started = wait ? std::time(nullptr) : 0;
    unsigned value = 0;
    int digits = 0;
    for (;;) {
        const int c = source_byte(fi);
        if (c < 0) {
            if (digits >= 2) break;
            if (wait && may_wait(started)) {
                clear_end(fi);
                usleep(kPollMicros);
                continue;
            }
            return -1;
        }
        if (c == '=') {
            if (digits >= 2) break;
            continue;  // padding after a completed group
        }
        const int d = base64_digit(c);
        if (d < 0) continue;
        value = (value << 6) | static_cast<unsigned>(d);
        if (++digits == 4) break;
    }
    // The group's bytes go to the end of charbuf, the first one returned.
    const int nbytes = digits - 1;
    value <<= 6 * (4 - digits);
    unsigned char bytes[3] = {static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value)};
    const int first = 3 - nbytes;
    for (int i = 0; i < nbytes; i++) md.charbuf[first + i] = bytes[i];
    md.nextchar = first + 1;
    return md.charbuf[first];
}

// No byte left without waiting: read-ahead, push-back, pending decoded
// bytes and the stream all at their end.
bool exhausted(const zkit_fileinfo *fi) {
    if (fi->ahead_rptr < fi->ahead_wptr || fi->nunget > 0) return false;
    if (fi->maildata.encoding == MAILENCODING_BASE64 && fi->maildata.nextchar >= 0 &&
        fi->maildata.nextchar <= 2)
        return false;
    if (fi->gzfile) return gzeof(gz(fi));
    if (fi->mapaddr && fi->mapptr < fi->mapaddr + fi->maplen) return false;
    if (fi->fp) return feof(fi->fp);
    return true;
}

// The record's line buffer keeps room for two more bytes and the end.
bool room(FileBuffer *fb) {
    const size_t used = static_cast<size_t>(fb->ptr - fb->buf);
    if (used + 2 < fb->size) return true;
    return ZBresizeFileBuffer(fb, static_cast<size_t>(fb->size) * 2) != 0;
}

inline void put(FileBuffer *fb, int c) { *fb->ptr++ = static_cast<char>(c); }

char *finish(FileBuffer *fb, int *len) {
    *fb->ptr = '\0';
    if (len) *len = static_cast<int>(fb->ptr - fb->buf);
    return fb->buf;
}

void empty(FileBuffer *fb) {
    fb->ptr = fb->buf;
    *fb->ptr = '\0';
}

// The next byte for the readers below: a plain stdio record with nothing
// pending reads its stream directly, everything else goes through
// ZBgetFileChar.
inline int next_byte(zkit_fileinfo *fi, int wait) {
    if (fi->fp && !fi->gzfile && !fi->mapaddr && !fi->nunget && fi->ahead_rptr >= fi->ahead_wptr &&
        fi->maildata.encoding != MAILENCODING_BASE64) {
        const int c = getc_unlocked(fi->fp);
        if (c >= 0 || !wait) return c;
    }
    return ZBgetFileChar(fi, wait);
}

// A whole line of a plain stream in one block read.  Lines of text (no
// CR but the one of a final CR LF, no 0 or 0x80 byte, no 0x1A at the
// start) are taken as they are: 1.  0 at the end of the input.  Any other
// line is given back to the push-back store for the byte reader: -1.
int plain_line(zkit_fileinfo *fi, int *len) {
    struct Block {
        char *buf = nullptr;
        size_t cap = 0;
        ~Block() { std::free(buf); }
    };
    static constinit zkit::PerThread<Block> blocks;
    Block &block = blocks.get();
    const ssize_t got = getline(&block.buf, &block.cap, fi->fp);
    if (got <= 0) return 0;
    const size_t n = static_cast<size_t>(got);
    const char *b = block.buf;
    const bool lf = b[n - 1] == '\n';
    size_t body = lf ? n - 1 : n;
    if (lf && body && b[body - 1] == '\r') body--;
    const bool plain = static_cast<unsigned char>(b[0]) != kCtrlZ && !std::memchr(b, '\r', body) &&
                       !std::memchr(b, 0, n) && !std::memchr(b, 0x80, n);
    if (!plain) {
        for (size_t i = n; i-- > 0;)
            if (!zbfile::push_back(fi, static_cast<unsigned char>(b[i]))) return 0;
        return -1;
    }
    FileBuffer *fb = &fi->fbuf;
    if (body + 2 > fb->size && !ZBresizeFileBuffer(fb, body + 2)) return 0;
    std::memcpy(fb->buf, b, body);
    fb->ptr = fb->buf + body;
    *fb->ptr++ = '\n';
    *fb->ptr = '\0';
    if (lf) fi->readhint.rflags |= zbfile::kLineFeedsSeen;
    if (len) *len = static_cast<int>(fb->ptr - fb->buf);
    return 1;
}

}  // namespace

namespace zbfile {

bool push_back(zkit_fileinfo *fi, int c) {
    if (fi->nunget >= fi->ungetalloc) {
        const int n = fi->ungetalloc < 10 ? 10 : fi->ungetalloc * 2;
        unsigned char *nb;
        if (fi->ungetbuf == fi->ungetstatic || !fi->ungetbuf) {
            nb = static_cast<unsigned char *>(ZBmalloc(static_cast<size_t>(n)));
            if (nb && fi->nunget) std::memcpy(nb, fi->ungetbuf, static_cast<size_t>(fi->nunget));
        } else {
            nb = static_cast<unsigned char *>(ZBrealloc(fi->ungetbuf, static_cast<size_t>(n)));
        }
        if (!nb) return false;
        fi->ungetbuf = nb;
        fi->ungetalloc = n;
    }
    fi->ungetbuf[fi->nunget++] = static_cast<unsigned char>(c);
    return true;
}

}  // namespace zbfile

extern "C" {

int ZBappendFileBuffer(FileBuffer *fb, const char *text, long len) {
    if (!fb) return 0;
    if (!text) return 1;
    const size_t n = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
    const size_t used = static_cast<size_t>(fb->ptr - fb->buf);
    if (!ZBresizeFileBuffer(fb, used + n + 1)) return 0;
    std::memcpy(fb->ptr, text, n);
    fb->ptr += n;
    *fb->ptr = '\0';
    return 1;
}

int ZBgetFileChar(zkit_fileinfo *fi, int wait) {
    if (!fi) return -1;
    if (fi->ahead_rptr < fi->ahead_wptr) return *fi->ahead_rptr++;
    if (fi->nunget > 0) {
        return fi->ungetbuf[--fi->nunget];
    }
    if (fi->maildata.encoding == MAILENCODING_BASE64) return base64_byte(fi, wait);
    const time_t started = wait ? std::time(nullptr) : 0;
    for (;;) {
        const int c = source_byte(fi);
        if (c >= 0 || !wait || (!fi->fp && !fi->gzfile)) return c;
        if (!may_wait(started)) return -1;
        clear_end(fi);
        usleep(kPollMicros);
    }
}

int ZBungetFileChar(zkit_fileinfo *fi, FILE *, int c) {
    if (!fi || c < 0) return 1;
    // A byte taken from the read-ahead buffer goes back there, so that the
    // order of the sources holds.
    if (fi->ahead_buf && fi->ahead_rptr > fi->ahead_buf && fi->ahead_rptr <= fi->ahead_wptr &&
        fi->nunget == 0) {
        *--fi->ahead_rptr = static_cast<unsigned char>(c);
        return 1;
    }
    // A mapped record steps back over the byte it gave, when that is the
    // byte pushed, nothing else is pushed on top of it and the stream has
    // not read past the mapping.
    if (map_active(fi) && fi->nunget == 0 && fi->mapptr > fi->mapaddr &&
        static_cast<unsigned char>(fi->mapptr[-1]) == static_cast<unsigned char>(c) &&
        (fi->mapptr < fi->mapaddr + fi->maplen || !fi->fp ||
         ftello(fi->fp) <= static_cast<off_t>(fi->maplen))) {
        fi->mapptr--;
        return 1;
    }
    return zbfile::push_back(fi, c) ? 1 : 0;
}

char *ZBgetRawFileWord(zkit_fileinfo *fi, int *len, const char *separators,
                       const char *terminators, int wait) {
    if (!fi) return nullptr;
    if (!wait && exhausted(fi)) return nullptr;
    if (!separators) separators = "";
    if (!terminators) terminators = "";
    FileBuffer *fb = &fi->fbuf;
    empty(fb);
    bool binary = false, started = false, angle = false, quoted = false, ended_input = false;
    for (;;) {
        int c = next_byte(fi, wait);
        if (c < 0) {
            ended_input = true;
            break;
        }
        if (!room(fb)) return nullptr;
        if (c == 0 || c == 0x80) binary = true;
        if (c == kCtrlZ && !binary) {
            next_byte(fi, 0);
            if (!started) return nullptr;
            break;
        }
        if (binary && fb->ptr - fb->buf < 8) {
            put(fb, c);
            started = true;
            continue;
        }
        if (c == '\r') {
            fi->status.lc++;
            const int next = next_byte(fi, 0);
            if (next == '\n')
                c = '\n';
            else
                ZBungetFileChar(fi, fi->fp, next);
        } else if (c == '\n') {
            fi->status.lc++;
        }
        const bool shielded = angle || quoted;
        if (c == '<' && !started && !quoted) {
            angle = true;
            started = true;
            put(fb, c);
            continue;
        }
        if (c == '"' && !angle) {
            quoted = !quoted;
            started = true;
            put(fb, c);
            continue;
        }
        if (angle && c == '>') {
            put(fb, c);
            goto terminated;
        }
        if (!shielded && c && std::strchr(separators, c)) {
            put(fb, c);
            if (started) break;
            continue;
        }
        if (!shielded && c && std::strchr(terminators, c)) {
            put(fb, c);
            if (c == '\n' || c == '\r') break;
            goto terminated;
        }
        put(fb, c);
        started = true;
        continue;
    terminated: {
        // A line end right after the terminator goes with it.
        const int next = next_byte(fi, 0);
        if (next == '\r') {
            put(fb, next);
            fi->status.lc++;
            const int lf = next_byte(fi, 0);
            if (lf == '\n') {
                if (!room(fb)) return nullptr;
                put(fb, lf);
            } else {
                ZBungetFileChar(fi, fi->fp, lf);
            }
        } else if (next == '\n') {
            put(fb, next);
            fi->status.lc++;
        } else {
            ZBungetFileChar(fi, fi->fp, next);
        }
        break;
    }
    }
    if (ended_input && !wait && !started) return nullptr;
    return finish(fb, len);
}

char *ZBgetRawFileLine(zkit_fileinfo *fi, int *len, int wait) {
    if (!fi) return nullptr;
    if (!wait && exhausted(fi)) return nullptr;
    if (map_only(fi) && fi->mapptr >= fi->mapaddr + fi->maplen && fi->ahead_rptr >= fi->ahead_wptr &&
        fi->nunget == 0)
        return nullptr;
    FileBuffer *fb = &fi->fbuf;
    empty(fb);
    const bool plain_stdio = fi->fp && !fi->gzfile;
    if (!wait && plain_stdio && !fi->mapaddr && fi->nunget == 0 &&
        !(fi->ahead_rptr < fi->ahead_wptr) && fi->maildata.encoding != MAILENCODING_BASE64) {
        const int fast = plain_line(fi, len);
        if (fast > 0) return fb->buf;
        if (fast == 0) return nullptr;
    }
    bool binary = false, binlate = false;
    int previous = '\n';  // a line end came before the first byte
    for (;;) {
        const int c = next_byte(fi, wait);
        if (c < 0) break;
        if (!room(fb)) return nullptr;
        const long pos = fb->ptr - fb->buf;
        if (c == 0 || c == 0x80) {
            binary = true;
            if (pos >= 8) binlate = true;
        }
        if (c == kCtrlZ && !binary && plain_stdio && (previous == '\n' || previous == '\r')) {
            next_byte(fi, 0);
            return nullptr;
        }
        if ((c == '\r' || c == '\n') && !(binary && pos < 8)) {
            if (binlate) {
                put(fb, c);
                return finish(fb, len);
            }
            put(fb, '\n');
            if (c == '\n') {
                fi->readhint.rflags |= zbfile::kLineFeedsSeen;
                return finish(fb, len);
            }
            const int next = next_byte(fi, 0);
            if (next == '\n') {
                fi->readhint.rflags |= zbfile::kLineFeedsSeen;
                return finish(fb, len);
            }
            if (next < 0) return finish(fb, len);
            ZBungetFileChar(fi, fi->fp, next);
            if (fi->readhint.rflags & zbfile::kLineFeedsSeen) {
                // The file ends its lines with line feeds: a lone CR is data.
                fb->ptr[-1] = '\r';
                previous = '\r';
                continue;
            }
            return finish(fb, len);
        }
        put(fb, c);
        previous = c;
    }
    // The end of input inside a line.
    if (fb->ptr == fb->buf) return nullptr;
    if (fb->ptr[-1] == '\n' && !fi->gzfile) return nullptr;
    if (fb->ptr[-1] != '\n') {
        if (!room(fb)) return nullptr;
        put(fb, '\n');
    }
    return finish(fb, len);
}

int ZBtranslateFileBuffer(FileBuffer *fb, int, MailEncoding coding) {
    if (!fb || coding != MAILENCODING_QUOTED) return 1;
    auto hex = [](int c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    char *in = fb->buf, *out = fb->buf;
    while (in < fb->ptr && *in) {
        if (*in == '=') {
            if (!in[1] || !in[2]) break;  // a soft line break ends the text
            const int hi = hex(static_cast<unsigned char>(in[1]));
            const int lo = hex(static_cast<unsigned char>(in[2]));
            if (hi >= 0 && lo >= 0) {
                *out++ = static_cast<char>(hi * 16 + lo);
                in += 3;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
    fb->ptr = out;
    return 1;
}

char *ZBappendFPLine(FILE *fp, int raw, FileBuffer *fb) {
    if (!fp || !fb || feof(fp)) return nullptr;
    bool binary = false;
    long taken = 0;
    for (;;) {
        const int c = getc_unlocked(fp);  // a stream is read by one thread
        if (c < 0) break;
        if (!room(fb)) return nullptr;
        if (!raw) {
            if (c == 0 || c == 0x80) binary = true;
            if (c == kCtrlZ && !binary) {
                getc(fp);
                return nullptr;
            }
            if (binary && taken < 8) {
                put(fb, c);
                taken++;
                continue;
            }
        }
        if (c == '\r' || c == '\n') {
            put(fb, raw ? c : '\n');
            if (c == '\r') {
                const int next = getc(fp);
                if (raw && next == '\n') {
                    put(fb, next);
                } else if (!raw && (next == '\n' || next == '\r')) {
                    // swallowed
                } else if (next >= 0) {
                    ungetc(next, fp);
                }
            }
            *fb->ptr = '\0';
            return fb->buf;
        }
        put(fb, c);
        taken++;
    }
    // The input ended inside the line: nothing read here ends it; a last
    // line without line end is returned (with a "\n" added unless raw).
    if (!taken) return nullptr;
    if (!raw) put(fb, '\n');
    *fb->ptr = '\0';
    return fb->buf;
}

char *ZBgetFPLine(FILE *fp, int raw, FileBuffer *fb) {
    if (!fb) return nullptr;
    empty(fb);
    return ZBappendFPLine(fp, raw, fb);
}

char *ZBappendFPFile(FILE *fp, FileBuffer *fb) {
    if (!fb) return nullptr;
    while (ZBappendFPLine(fp, 0, fb)) {
    }
    return fb->buf;
}

// The length is an int: a stream with more bytes than an int counts fails
// with error 175 (a file known that large before anything is allocated),
// never a length wrapped round.
char *ZBreadFileIntoString(FILE *fp, int *len) {
    if (!fp) return nullptr;
    constexpr size_t kBlock = 8192;
    constexpr size_t kMost = static_cast<size_t>(INT_MAX);
    size_t cap = kBlock + 1;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const off_t at = ftello(fp);
        const uint64_t left = static_cast<uint64_t>(st.st_size) - (at > 0 && at <= st.st_size ? at : 0);
        if (left > kMost) {
            ZBerror(nullptr, 175);
            return nullptr;
        }
        // (room for the final read that finds the end, too)
        if (left + kBlock + 1 > cap) cap = static_cast<size_t>(left) + kBlock + 1;
    }
    auto *buf = static_cast<char *>(ZBmalloc(cap));
    if (!buf) return nullptr;
    size_t used = 0;
    for (;;) {
        if (cap - used < kBlock + 1) {
            auto *nb = static_cast<char *>(ZBrealloc(buf, cap * 2));
            if (!nb) {
                ZBfree(buf);
                return nullptr;
            }
            buf = nb;
            cap *= 2;
        }
        const size_t n = std::fread(buf + used, 1, kBlock, fp);
        used += n;
        if (used > kMost) {
            ZBfree(buf);
            ZBerror(nullptr, 175);
            return nullptr;
        }
        if (n < kBlock) break;
    }
    buf[used] = '\0';
    if (len) *len = static_cast<int>(used);
    return buf;
}

}  // extern "C"
