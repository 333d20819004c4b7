// The readers format modules use: lines, continuation lines, words, byte
// blocks and BER elements, with push-back and the position of a record.
// Input comes from the read-ahead buffer first, then the memory mapping,
// then the stream through the raw readers; results are left in the
// record's check buffer until the next read on it.
#include "formats/zkit_zbin_int.h"
#include "io/zkit_file_int.h"
#include "runtime/zkit_perthread_int.h"

#include "runtime/zkit_global_int.h"
#include "runtime/zkit_entry_int.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using zbfile::kLineFeedsSeen;
using zbfile::kTraceFileio;
constexpr uint32_t kTraceBinio = 0x8u;
constexpr uint64_t kDoubleSpaceFix = 0x10000000u;
// Cap of 8 * 1024 * 1024 bytes on the check buffer as the BER and XML readers grow it; the BER
// reader also refuses a length field above it before reading the contents.
constexpr size_t kMaxElement = 8388608;

bool tracing(uint32_t area) { return (globcontrol.tracemask & area) != 0; }

gzFile gz(const zkit_fileinfo *fi) { return reinterpret_cast<gzFile>(fi->gzfile); }

// Unread bytes are those from ahead_rptr up to, not including, ahead_wptr, so a null read pointer
// or two equal pointers both mean that nothing is waiting.
bool ahead_pending(const zkit_fileinfo *fi) {
    return fi->ahead_rptr && fi->ahead_rptr < fi->ahead_wptr;
}

// Keeps the allocation and only empties it. With the read pointer at the start of the buffer there
// is no room in front of it, so the next non-empty ahead_push has to allocate.
void ahead_discard(zkit_fileinfo *fi) {
    if (fi->ahead_buf) fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
}

char *map_end(const zkit_fileinfo *fi) { return fi->mapaddr + fi->maplen; }

// Pushed-back characters come before the mapped bytes in reading order, so the mapping may be read
// directly only while nunget is 0. A record with a gzfile has to go through the raw readers even
// if it is mapped.
bool map_readable(const zkit_fileinfo *fi) {
    return fi->mapaddr && !fi->gzfile && fi->mapptr < map_end(fi) && fi->nunget == 0;
}

// The stream follows the mapping: placed at the mapped read position.
void place_stream(zkit_fileinfo *fi) {
    if (fi->fp && fi->mapaddr) fseeko(fi->fp, static_cast<off_t>(fi->mapptr - fi->mapaddr), SEEK_SET);
}

// Doubles at least, so repeated small requests cause few resizes: with size 64, a need of 65 gives
// 128 and a need of 300 gives 300. Callers fetch fb->buf afresh after it or keep offsets, because
// a resize may move the buffer.
bool grow(FileBuffer *fb, size_t need) {
    if (need <= fb->size) return true;
    size_t n = static_cast<size_t>(fb->size) * 2;
    if (n < need) n = need;
    return ZBresizeFileBuffer(fb, n) != 0;
}

// Writes n + 1 bytes without checking the size, so the caller must have grown the buffer first.
// Afterwards ptr stands on the closing NUL, which is where more text can be appended.
void set_text(FileBuffer *fb, const char *p, size_t n) {
    std::memcpy(fb->buf, p, n);
    fb->ptr = fb->buf + n;
    *fb->ptr = '\0';
}

void decode(zkit_fileinfo *fi) {
    if (fi->maildata.encoding == MAILENCODING_QUOTED)
        ZBtranslateFileBuffer(&fi->fbuf, 0, MAILENCODING_QUOTED);
}

// The sign of the count is kept: a count of 4 becomes 5, one of -4 becomes -5, and 0 becomes 1.
void count_line(zkit_fileinfo *fi) {
    if (fi->status.lc < 0)
        fi->status.lc--;
    else
        fi->status.lc++;
}

// A 0x1A in a mapped text ends the input.
char *mapped_ctrlz(zkit_fileinfo *fi) {
    ZBtrace(kTraceFileio, 0, "found ctrl-z in mmap read");
    // Both sources are moved to their end, so that no later read returns bytes from behind the
    // 0x1A. The NULL result lets callers return this call directly.
    fi->mapptr = map_end(fi);
    fi->status.eof = 1;
    if (fi->fp) fseeko(fi->fp, 0, SEEK_END);
    return nullptr;
}

// One line from the mapping, or NULL with *fallback set when the stream
// has to take over.
char *mapped_line(zkit_fileinfo *fi, int *len, bool *fallback) {
    char *p = fi->mapptr, *end = map_end(fi), *q = p;
    // Sampled before the line is read: an LF found in this line affects how lone CRs are treated
    // from the next line on, not in this one.
    const bool lf_file = (fi->readhint.rflags & kLineFeedsSeen) != 0;
    size_t skip = 0;
    bool lf = false;
    // The line end is found with block searches: the next LF, a CR before
    // it, and a 0x1A before either.
    auto *nl = static_cast<char *>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
    for (;;) {
        // Without an LF in the rest of the mapping, the search for a CR runs to the end of the
        // mapping.
        char *limit = nl ? nl : end;
        auto *cr = static_cast<char *>(std::memchr(q, '\r', static_cast<size_t>(limit - q)));
        char *stop = cr ? cr : limit;
        if (std::memchr(q, 0x1A, static_cast<size_t>(stop - q))) return mapped_ctrlz(fi);
        if (cr) {
            // For "ab\r\ncd" the CR is at offset 2, so the text is "ab", skip is 2 and the next
            // read begins at "cd".
            if (cr + 1 < end && cr[1] == '\n') {
                q = cr;
                skip = 2;
                lf = true;
                break;
            }
            // "a\rb\n" yields the line "a" while no line feed has been seen, but the single line
            // "a\rb" once the record is marked as having them.
            if (!lf_file || cr + 1 == end) {  // (a CR at the very end ends the line, as on a stream)
                q = cr;
                skip = 1;
                break;
            }
            // Only the search position moves on; p stays at the start of the line, so the CR is
            // counted in the length and copied as text.
            q = cr + 1;  // a lone CR in a file of LF lines is data
            continue;
        }
        // No CR ends the line here, so it ends at the LF or, with skip still 0, at the end of the
        // mapping. An unterminated last line still gets a "\n" in the buffer.
        q = limit;
        if (nl) {
            skip = 1;
            lf = true;
        }
        break;
    }
    const size_t n = static_cast<size_t>(q - p);
    // Two extra bytes are for the added "\n" and the NUL. On failure mapptr has not moved yet, so
    // the stream can read this same line again from its start.
    if (!grow(&fi->fbuf, n + 2)) {
        *fallback = true;
        return nullptr;
    }
    // set_text leaves ptr on the NUL, which the "\n" then overwrites: "ab" becomes "ab\n", and the
    // length passed back is 3, whatever line end the input had.
    set_text(&fi->fbuf, p, n);
    *fi->fbuf.ptr++ = '\n';
    *fi->fbuf.ptr = '\0';
    if (lf) fi->readhint.rflags |= kLineFeedsSeen;
    fi->mapptr = q + skip;
    if (fi->mapptr >= end) place_stream(fi);  // the stream goes on after the mapping
    if (len) *len = static_cast<int>(n + 1);
    return fi->fbuf.buf;
}

// Takes one line from the first source that has data, then does the work common to all sources:
// decoding, counting and taking the length. A NULL result comes with eof set and eor at
// EOR_DATASET.
char *read_line(zkit_fileinfo *fi, int *len) {
    int n = 0;
    char *line = nullptr;
    if (ahead_pending(fi)) {
        line = ZBgetRawFileLine(fi, &n, 0);
        if (line) {
            // A line pushed back after the end of input was reached makes the record readable
            // again, so an earlier end mark has to go.
            fi->status.eof = 0;
            if (tracing(kTraceFileio))
                ZBtrace(kTraceFileio, 0, "return line %ld from read-ahead buffer: `%s'",
                        fi->status.lc, line);
        }
        if (!ahead_pending(fi)) ahead_discard(fi);
    } else {
        bool fallback = false;
        if (map_readable(fi)) {
            line = mapped_line(fi, &n, &fallback);
            // mapped_line returns NULL without asking for the fallback only when it met a 0x1A,
            // and mapped_ctrlz has set eof by then.
            if (!line && !fallback) {  // a 0x1A ended the input
                fi->status.eor = EOR_DATASET;
                return nullptr;
            }
        } else if (fi->mapaddr && !fi->gzfile && !fi->fp && fi->nunget == 0) {
            // The mapping is used up and there is no stream to go on with, so this is the end of
            // the input.
            fi->status.eof = 1;
            fi->status.eor = EOR_DATASET;
            return nullptr;
        } else {
            fallback = true;
        }
        if (fallback) {
            // True only when a mapped line could not be buffered. The stream must be placed before
            // mapptr is moved, since place_stream takes its offset from mapptr; marking the
            // mapping as used up then keeps the same bytes from being read from it a second time.
            if (fi->mapaddr && fi->mapptr < map_end(fi) && fi->fp && !fi->gzfile && !fi->nunget) {
                ZBtrace(kTraceFileio, 0, "mmap read failed, switch to file I/O");
                place_stream(fi);
                fi->mapptr = map_end(fi);
            }
            line = ZBgetRawFileLine(fi, &n, 0);
            if (!line) {
                if (tracing(kTraceFileio))
                    ZBtrace(kTraceFileio, 0, "NULL line data read in line %ld", fi->status.lc);
                fi->status.eof = 1;
                fi->status.eor = EOR_DATASET;
                return nullptr;
            }
            if (tracing(kTraceFileio))
                ZBtrace(kTraceFileio, 0, "return fresh line %ld `%s'", fi->status.lc, line);
        }
    }
    // Can only be reached with NULL from the read-ahead branch; the other branch has returned
    // already if it got no line.
    if (!line) {
        fi->status.eof = 1;
        fi->status.eor = EOR_DATASET;
        return nullptr;
    }
    // Decoding can shorten the text, so the length is taken from the buffer pointers afterwards
    // and the count from the reader is not used.
    decode(fi);
    count_line(fi);
    if (len) *len = static_cast<int>(fi->fbuf.ptr - fi->fbuf.buf);
    return fi->fbuf.buf;
}

// Bytes back into the read-ahead buffer, before what it still holds.
bool ahead_push(zkit_fileinfo *fi, const char *bytes, size_t n) {
    if (!n) return true;
    // If at least n bytes before the read pointer have been consumed already, the bytes go there
    // without an allocation: with the read pointer at offset 5, pushing 3 bytes moves it to 2.
    if (fi->ahead_buf && fi->ahead_rptr && fi->ahead_rptr >= fi->ahead_buf + n &&
        fi->ahead_rptr <= fi->ahead_wptr) {
        fi->ahead_rptr -= n;
        std::memcpy(fi->ahead_rptr, bytes, n);
        return true;
    }
    // Otherwise a new block is built with the pushed bytes first and the unread rest behind them:
    // 3 pushed bytes and 4 unread ones need 8, with one spare.
    ContextP ctx = zbfile::record_context(fi);
    const size_t rest = ahead_pending(fi) ? static_cast<size_t>(fi->ahead_wptr - fi->ahead_rptr) : 0;
    const size_t need = n + rest + 1;
    auto *nb = static_cast<unsigned char *>(ZBcontextMalloc(need, ctx));
    // The old buffer has not been touched at this point, so a failed allocation loses no pending
    // input.
    if (!nb) return false;
    std::memcpy(nb, bytes, n);
    if (rest) std::memcpy(nb + n, fi->ahead_rptr, rest);
    // Freed only after the unread rest has been copied, because ahead_rptr points into this block.
    ZBcontextFree(fi->ahead_buf, ctx);
    fi->ahead_buf = fi->ahead_rptr = nb;
    fi->ahead_wptr = nb + n + rest;
    fi->ahead_alloc = static_cast<int>(need);
    return true;
}

// The next byte for the block readers, read-ahead buffer first.
int next_byte(zkit_fileinfo *fi) { return ZBgetFileChar(fi, 0); }

}  // namespace

extern "C" {

char *ZBgetFileLine(int *len, zkit_fileinfo *fi) {
    if (len) *len = 0;
    if (!fi) return nullptr;
    fi->status.eor = EOR_NOT;
    if ((fi->readhint.rflags & kDoubleSpaceFix) && (fi->status.lc & 1)) {
        // Every second line of a double-spaced file is an inserted one.
        if (!read_line(fi, nullptr)) return nullptr;
    }
    return read_line(fi, len);
}

// Joins a line with the following ones that begin with contchar. With '+', the lines "abc  " and
// "+def" give "abcdef\n". The result is not in the check buffer: it stays valid until the next
// call on the same thread, for whichever record that call is made.
char *ZBgetFileContinuationLine(int *len, zkit_fileinfo *fi, int contchar) try {
    // The joined text lives in a buffer of the calling thread.
    static constinit zkit::PerThread<std::string> joins;
    std::string &joined = joins.get();
    int n = 0;
    char *line = ZBgetFileLine(&n, fi);
    if (!line) return nullptr;
    joined.assign(line, static_cast<size_t>(n));
    for (;;) {
        // One byte is read to look at the start of the next line. A continuation character is
        // thereby consumed and does not appear in the joined text; another byte goes back to the
        // input.
        const int c = next_byte(fi);
        if (c < 0) break;
        if (c != contchar) {
            ZBungetFileChar(fi, fi->fp, c);
            break;
        }
        line = ZBgetFileLine(&n, fi);
        // If the input ends right after a continuation character, the text joined so far is still
        // returned, with its line end.
        if (!line) break;
        // Blanks and the line end are cut only when another line follows, so the last line keeps
        // its "\n".
        while (!joined.empty() && (joined.back() == ' ' || joined.back() == '\t' ||
                                   joined.back() == '\n' || joined.back() == '\r'))
            joined.pop_back();
        joined.append(line, static_cast<size_t>(n));
    }
    if (len) *len = static_cast<int>(joined.size());
    return &joined[0];
} catch (...) {
    zkit::report_exception("ZBgetFileContinuationLine", nullptr);
    return nullptr;
}

// Skips leading separators and returns the next word, either straight from the mapping or through
// the raw word reader. *newline tells whether the word is the first on its line, which is found
// from the line ends among the skipped separators or from standing at the start of the input.
char *ZBgetFileWord(int *len, int *newline, const char *separators, const char *terminators,
                    zkit_fileinfo *fi) {
    if (len) *len = 0;
    if (newline) *newline = 0;
    if (!fi) return nullptr;
    if (!separators) separators = " \t\r\n";
    if (!terminators) terminators = "";
    fi->status.eor = EOR_NOT;
    // Compared with lc after the separators are skipped: a difference means that a line end lies
    // before the word.
    const long startlc = fi->status.lc;
    // The first word of the input begins a line.
    bool began_line = !ahead_pending(fi) && fi->nunget == 0 &&
                      (fi->mapaddr && !fi->gzfile ? fi->mapptr == fi->mapaddr
                       : fi->gzfile               ? gztell(gz(fi)) == 0
                                                  : fi->fp && ftello(fi->fp) == 0);
    char *word = nullptr;
    int n = 0;
    if (!ahead_pending(fi)) ahead_discard(fi);
    if (!ahead_pending(fi) && map_readable(fi)) {
        char *p = fi->mapptr, *end = map_end(fi);
        // Counts "\r\n" as one line end and leaves q on its LF, so that the caller's own step
        // passes the whole pair.
        auto line_end = [&](char *&q) {
            if (*q == '\r') {
                fi->status.lc++;
                if (q + 1 < end && q[1] == '\n') q++;
            } else if (*q == '\n') {
                fi->status.lc++;
            }
        };
        // strchr also finds the closing NUL of the separator string, so a zero byte in the input
        // needs the extra test to count as data.
        while (p < end && std::strchr(separators, *p) && *p) {
            if (*p == 0x1A) return mapped_ctrlz(fi);
            line_end(p);
            p++;
        }
        if (p >= end) {
            fi->mapptr = end;
            place_stream(fi);
            fi->status.eof = 1;
            return nullptr;
        }
        if (fi->status.lc != startlc) began_line = true;
        char *b = p;
        // A word starting with '<' runs to the next '>', across blanks, line ends and quotes. In
        // other words a double quote switches quoting on and off, and separators and terminators
        // inside quotes are part of the word; the quotes themselves are kept.
        bool quoted = false, tag = *p == '<', closed = false;
        if (tag) p++;
        for (; p < end; p++) {
            const char c = *p;
            if (c == 0x1A) return mapped_ctrlz(fi);
            if (c == '"' && !tag) {
                quoted = !quoted;
                continue;
            }
            if (tag) {
                if (c == '\n' || c == '\r') line_end(p);
                if (c == '>') {
                    p++;
                    closed = true;
                    break;
                }
                continue;
            }
            if (quoted) continue;
            // A terminator is included in the word it ends, as the '>' of a tag is.
            if (c && std::strchr(terminators, c)) {
                p++;
                closed = true;
                break;
            }
            // The separator is neither included nor consumed. The next call skips it and, if it is
            // a line end, counts it then and reports that its word begins a line.
            if (c && std::strchr(separators, c)) break;
        }
        const size_t wl = static_cast<size_t>(p - b);
        if (closed && p < end) {
            // The byte after a tag or terminator goes with it.
            if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                fi->status.lc++;
                p += 2;
            } else {
                if (*p == '\n' || *p == '\r') fi->status.lc++;
                p++;
            }
        }
        fi->mapptr = p;
        if (p >= end) place_stream(fi);
        if (!grow(&fi->fbuf, wl + 1)) return nullptr;
        set_text(&fi->fbuf, b, wl);
        word = fi->fbuf.buf;
        n = static_cast<int>(wl);
    } else {
        word = ZBgetRawFileWord(fi, &n, separators, terminators, 0);
        if (!word) {
            fi->status.eof = 1;
            return nullptr;
        }
        // A separator that ended the word stays in the input, so that the
        // next word sees a line end before it, as on a mapped record.
        char *e = word + n;
        // The last byte is given back only if the one before it is not a separator, that is, if it
        // is the single separator that ended the word.
        if (e - word >= 2 && e[-1] && std::strchr(separators, e[-1]) &&
            !std::strchr(separators, e[-2])) {
            const int last = static_cast<unsigned char>(*--e);
            *e = '\0';
            // The line end will be read a second time, so its count is taken back here.
            if (last == '\n' || last == '\r') fi->status.lc--;
            ZBungetFileChar(fi, fi->fp, last);
        }
        // Leading and trailing separators go.
        while (e > word && e[-1] && std::strchr(separators, e[-1])) e--;
        *e = '\0';
        // Leading separators are passed by moving the start of the word, so the returned pointer
        // need not be the start of the check buffer. A line end among them marks the word as the
        // first on its line.
        while (*word && std::strchr(separators, *word)) {
            if (*word == '\n' || *word == '\r') began_line = true;
            word++;
        }
        n = static_cast<int>(e - word);
        fi->fbuf.ptr = e;
    }
    decode(fi);
    if (newline) *newline = began_line;
    if (len) *len = n;
    return word;
}

// Reads up to n bytes, ending early after a byte from stopchars, which is kept: with n = 10 and
// "\n" as stopchars, "ab\ncd" gives "ab\n" and a length of 3. At the end of the input a shorter
// block is returned with eof set; NULL means that not one byte was read, which is also the result
// for n = 0.
char *ZBgetFileBytes(int *len, int n, const char *stopchars, zkit_fileinfo *fi) {
    if (len) *len = 0;
    if (!fi || n < 0) return nullptr;
    // Space for all n bytes and the NUL is secured here, so the loop stores without checking.
    if (!grow(&fi->fbuf, static_cast<size_t>(n) + 1)) return nullptr;
    fi->status.eor = EOR_NOT;
    char *out = fi->fbuf.buf;
    int got = 0;
    while (got < n) {
        const int c = next_byte(fi);
        if (c < 0) {
            fi->status.eof = 1;
            break;
        }
        out[got++] = static_cast<char>(c);
        // A zero byte is excluded because strchr would match it with the end of stopchars.
        if (stopchars && c && std::strchr(stopchars, c)) break;
    }
    out[got] = '\0';
    fi->fbuf.ptr = out + got;
    if (!got) return nullptr;
    if (len) *len = got;
    return out;
}

// Reads one complete BER element, header included, into the check buffer. Definite contents are
// copied by length without being parsed; indefinite ones are followed element by element until
// their end marks. An element cut short gives NULL with a length of 0.
char *ZBgetFileASNBytes(zkit_fileinfo *fi, ErrorFuncP ef, int *len) try {
    if (len) *len = 0;
    if (!fi) return nullptr;
    fi->status.eor = EOR_NOT;
    FileBuffer *fb = &fi->fbuf;
    fb->ptr = fb->buf;
    size_t used = 0;
    // Reads one byte into c and appends it; false means end of input or a buffer that cannot grow.
    // Asking for used + 2 keeps a byte free for the NUL written at the end.
    auto take = [&](int &c) -> bool {
        c = next_byte(fi);
        if (c < 0) {
            fi->status.eof = 1;
            return false;
        }
        if (used + 2 > fb->size) {
            if (fb->size >= kMaxElement || !grow(fb, fb->size * 2 > kMaxElement ? kMaxElement : fb->size * 2)) {
                ZBerror(ef, 42, fi->status.lc, static_cast<long>(fi->status.rc));
                return false;
            }
        }
        fb->buf[used++] = static_cast<char>(c);
        return true;
    };
    // An explicit stack of open indefinite-length elements: the depth.
    long depth = 0;
    bool ok = true;
    for (;;) {
        int c;
        if (!take(c)) {
            ok = false;
            break;
        }
        const int first = c;
        // Five low bits all set announce a tag number in the following bytes, each of which has
        // its high bit set except the last.
        if ((first & 0x1F) == 0x1F) {
            do {
                if (!take(c)) break;
            } while (c & 0x80);
            if (c < 0) {
                ok = false;
                break;
            }
        }
        if (!take(c)) {
            ok = false;
            break;
        }
        // Two zero bytes close a level only inside an indefinite element. At depth 0 they are read
        // as an ordinary element of length 0.
        if (first == 0 && c == 0 && depth > 0) {
            // End of contents: one indefinite level closes.
            if (--depth == 0) break;
            continue;
        }
        // Indefinite length: the contents are read as elements by this same loop. For 30 80 02 01
        // 05 00 00 the depth goes to 1, the element 02 01 05 is taken, and 00 00 brings the depth
        // back to 0 after 7 bytes.
        if (c == 0x80) {
            depth++;
            continue;
        }
        uint64_t length = static_cast<unsigned>(c);
        if (c & 0x80) {
            // In the long form the low seven bits give the number of length octets: 82 01 00 means
            // two octets and a length of 256.
            const int octets = c & 0x7F;
            length = 0;
            for (int i = 0; i < octets && ok; i++) {
                int b;
                if (!take(b)) ok = false;
                length = (length << 8) | static_cast<unsigned>(b & 0xFF);
                // Tested after each octet, which also keeps the shift from overflowing, as length
                // never exceeds the cap when the next octet is added.
                if (length > kMaxElement) {
                    ZBerror(ef, 42, fi->status.lc, static_cast<long>(fi->status.rc));
                    ok = false;
                }
            }
            if (!ok) break;
        }
        for (uint64_t i = 0; i < length && ok; i++) {
            int b;
            if (!take(b)) ok = false;
        }
        if (!ok) break;
        // A definite element at the outermost level is the whole result; inside an indefinite one
        // the loop goes on with its next sibling.
        if (depth == 0) break;
    }
    fb->buf[used] = '\0';
    fb->ptr = fb->buf + used;
    if (!ok) return nullptr;
    if (tracing(kTraceBinio)) {
        std::string hex;
        char h[8];
        // The trace shows at most the first 64 bytes, while the size it reports is the full one.
        for (size_t i = 0; i < used && i < 64; i++) {
            std::snprintf(h, sizeof h, " %02X", static_cast<unsigned char>(fb->buf[i]));
            hex += h;
        }
        ZBtrace(kTraceBinio, 0, "read ASN.1 data block of size %ld: %s", static_cast<long>(used),
                hex.c_str());
    }
    if (len) *len = static_cast<int>(used);
    return fb->buf;
} catch (...) {
    zkit::report_exception("ZBgetFileASNBytes", ef);
    return nullptr;
}

// Collects bytes until the element closes or a start tag named by alt1, alt2 or alt3 follows it.
// Text, comments, declarations and processing instructions before the element stay in the result.
// If the input ends first, whatever was read is returned with eof set, so a non-NULL result need
// not be a complete element.
char *ZBgetFileXMLBytes(zkit_fileinfo *fi, const char *element, const char *alt1,
                        const char *alt2, const char *alt3, int reportmissing, int nested,
                        ErrorFuncP ef, int *len) {
    if (len) *len = 0;
    if (!fi) return nullptr;
    fi->status.eor = EOR_NOT;
    FileBuffer *fb = &fi->fbuf;
    size_t used = 0;
    // Expects tag to point at the '<'. The byte after the name must be a delimiter, so that "item"
    // matches "<item>" and "<item id=..." but not "<items>".
    auto opens = [](const char *tag, size_t n, const char *name) {
        if (!name) return false;
        const size_t l = std::strlen(name);
        if (n < l + 2 || tag[1] == '/' || std::strncmp(tag + 1, name, l)) return false;
        const char d = tag[l + 1];
        return d == ' ' || d == '\t' || d == '\n' || d == '\r' || d == '>' || d == '/';
    };
    auto closes = [](const char *tag, size_t n, const char *name) {
        if (!name || n < 3 || tag[1] != '/') return false;
        const size_t l = std::strlen(name);
        if (n < l + 3 || std::strncmp(tag + 2, name, l)) return false;
        const char d = tag[l + 2];
        return d == '>' || d == ' ' || d == '\t' || d == '\n' || d == '\r';
    };
    long depth = 0;
    bool started = false, complete = false;
    // An offset and not a pointer, since the buffer may move when it grows; -1 means outside a
    // tag.
    long tagstart = -1;
    for (;;) {
        const int c = next_byte(fi);
        if (c < 0) {
            fi->status.eof = 1;
            break;
        }
        if (used + 2 > fb->size) {
            if (fb->size >= kMaxElement ||
                !grow(fb, fb->size * 2 > kMaxElement ? kMaxElement : fb->size * 2)) {
                ZBerror(ef, 42, fi->status.lc, static_cast<long>(fi->status.rc));
                fb->ptr = fb->buf;
                *fb->ptr = '\0';
                return nullptr;
            }
        }
        fb->buf[used++] = static_cast<char>(c);
        if (c == '\n') fi->status.lc++;
        if (tagstart < 0) {
            if (c == '<') tagstart = static_cast<long>(used - 1);
            continue;
        }
        const char *tag = fb->buf + tagstart;
        const size_t tl = used - static_cast<size_t>(tagstart);
        // A '>' inside a comment must not end the tag. The minimum of 7 bytes keeps "<!-->" from
        // counting as closed, because its dashes belong to the opening.
        if (tl >= 4 && !std::strncmp(tag, "<!--", 4)) {
            // A comment runs to its "-->".
            if (c == '>' && tl >= 7 && !std::strncmp(fb->buf + used - 3, "-->", 3)) tagstart = -1;
            continue;
        }
        if (c != '>') continue;
        tagstart = -1;
        if (tl >= 2 && tag[1] == '?') continue;  // a processing instruction
        if (tl >= 2 && tag[1] == '!') continue;  // a declaration
        if (!started) {
            // The first real tag decides: it must open the wanted element or, if no name is given,
            // be anything but an end tag.
            if (!element ? tag[1] != '/' : opens(tag, tl, element)) {
                started = true;
                depth = 1;
                if (tag[tl - 2] == '/') complete = true;  // an empty element
            } else {
                if (reportmissing) {
                    fb->buf[used] = '\0';
                    ZBerror(ef, 342, element ? element : "", fb->buf);
                }
                // Everything read so far goes back to the input, so that another reader can try
                // the same bytes.
                ahead_push(fi, fb->buf, used);
                fb->ptr = fb->buf;
                *fb->ptr = '\0';
                return nullptr;
            }
        } else if (opens(tag, tl, alt1) || opens(tag, tl, alt2) || opens(tag, tl, alt3)) {
            // The next element begins: it is read next.
            ahead_push(fi, tag, tl);
            // The start tag of the following element was pushed back, so it is cut from the
            // result. This is how elements without an end tag are delimited.
            used = static_cast<size_t>(tag - fb->buf);
            complete = true;
        } else if (nested && opens(tag, tl, element) && tag[tl - 2] != '/') {
            // Nested elements of the same name count only if the caller asks for it; otherwise the
            // first matching end tag completes the element. Empty ones, ending in "/>", have no
            // end tag and must not add a level.
            depth++;
        } else if (closes(tag, tl, element) || (!element && tag[1] == '/')) {
            if (--depth <= 0) complete = true;
        }
        if (complete) break;
    }
    // White space after the element is consumed so that the next read starts at the next tag. This
    // needs one more byte of look-ahead, and on a socket that read could wait for data the peer
    // has yet to send.
    if (complete && fi->fileclass != FILECLASS_TCL_SOCKET) {
        for (;;) {
            const int c = next_byte(fi);
            if (c < 0) break;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (c == '\n') fi->status.lc++;
                continue;
            }
            ZBungetFileChar(fi, fi->fp, c);
            break;
        }
    }
    fb->buf[used] = '\0';
    fb->ptr = fb->buf + used;
    if (!used) return nullptr;
    if (len) *len = static_cast<int>(used);
    return fb->buf;
}

// Gives a line back to the input. A negative len means NUL-terminated text from the line reader,
// whose "\n" may stand for another line end; with len given, exactly that many bytes go back.
// Returns 1 on success and 0 for a null record or text.
int ZBpushFileLine(const char *text, zkit_fileinfo *fi, ErrorFuncP ef, int len) {
    if (!fi || !text) return 0;
    size_t n = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
    if (tracing(kTraceFileio))
        ZBtrace(kTraceFileio, 0, "pushback: (speclen %d, strlen %d) `%s'", len,
                static_cast<int>(std::strlen(text)), text);
    // The mapping can be stepped back only if nothing is queued in front of it and the stream has
    // not run past it. The mapped bytes, not those of text, are then read again, so text has to be
    // what was just read.
    const bool mapped_back = fi->mapaddr && !fi->gzfile && !ahead_pending(fi) && fi->nunget == 0 &&
                             fi->mapptr > fi->mapaddr &&
                             (!fi->fp || fi->mapptr < map_end(fi) ||
                              ftello(fi->fp) <= static_cast<off_t>(fi->maplen) ||
                              ftello(fi->fp) < 0);
    if (mapped_back) {
        // The line reader put "\n" for the mapped terminator: step back
        // over the real one ("\r\n" is one more byte; an added "\n" is none).
        if (len < 0 && n && text[n - 1] == '\n') {
            // For "ab\n" in text, n is 3: mapped "ab\r\n" makes it 4, "ab\r" leaves it at 3, and a
            // last line "ab" without an end makes it 2.
            const char *p = fi->mapptr;
            if (p - fi->mapaddr >= 2 && p[-1] == '\n' && p[-2] == '\r')
                n++;
            else if (p[-1] != '\n' && p[-1] != '\r')
                n--;
        }
        const size_t back = static_cast<size_t>(fi->mapptr - fi->mapaddr);
        // Never steps back beyond the start of the mapping, even if text is longer than what was
        // read.
        fi->mapptr -= n > back ? back : n;
        place_stream(fi);
        if (fi->mapptr == fi->mapaddr) fi->status.eor = EOR_DATASET;
    } else {
        // The line reader put "\n" for the line end it read.  Until a line
        // feed has been seen, that end was a lone CR (or none), and it goes
        // back as a CR: given back as a line feed it would mark the input
        // as one of LF lines, whose lone CRs are data.
        if (!ahead_push(fi, text, n)) return ZBerror(ef, 22, static_cast<long>(fi->status.rc + 1));
        if (len < 0 && n && text[n - 1] == '\n' && !(fi->readhint.rflags & kLineFeedsSeen))
            fi->ahead_rptr[n - 1] = '\r';  // (the pushed bytes start at the read pointer)
    }
    // There is input to read again, and the line will be counted anew when it is.
    fi->status.eof = 0;
    fi->status.lc--;
    return 1;
}

// Gives the position where the next read begins, or 0 for a record that is not seekable or has
// neither a mapping nor a stream. The order of the tests matters: record-addressed files and
// record streams have positions of their own, which take precedence over a byte offset.
int64_t ZBtellFile(zkit_fileinfo *fi) {
    if (!fi || !(fi->flags & FI_SEEKABLE) || fi->fileclass == FILECLASS_FTPSTREAM) return 0;
    // The position here is a record index and not a byte offset: an rc of 5 gives 4.
    if (fi->flags & FI_RECADDRESSED) return static_cast<int64_t>(fi->status.rc) - 1;
    if (zbbin::is_record_stream(fi->xdr)) return zbbin::xdr_tell(fi);
    if (fi->mapaddr) return fi->mapptr - fi->mapaddr;
    int64_t here = -1;
    if (fi->gzfile)
        here = gztell(gz(fi));
    else if (fi->fp)
        here = ftello(fi->fp);
    else
        return 0;
    // Bytes read ahead or pushed back are read next: the position is
    // where they begin.
    if (here < 0 || zbfile::pending_bytes(fi) <= 0) return here;
    return zbfile::pending_start(fi, here);
}

}  // extern "C"
