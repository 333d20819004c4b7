// Line and word readers on sockets (or gzip streams opened on them): every
// read waits at most what is left of the timeout and takes one byte, so
// nothing past the returned text is consumed and the descriptor can be
// read on by someone else.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include "zorbek.h"
#include "runtime/zkit_global_int.h"

namespace {

// Waits for input until the deadline: true when readable (or at end of
// input, which a read then reports).
bool wait_readable(int fd, long long deadline) {
    for (;;) {
        const long long left = deadline - zb_monotonic_ms();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, left > 0x7fffffff ? 0x7fffffff : (int)left);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// One byte: 1 read, 0 end of input, -1 error.
int read_byte(int fd, gzFile gz, char *c) {
    if (gz) {
        const int r = gzread(gz, c, 1);
        return r < 0 ? -1 : r;
    }
    for (;;) {
        const ssize_t r = read(fd, c, 1);
        if (r >= 0) return (int)r;
        if (errno != EINTR) return -1;
    }
}

// The byte limit of one line or word.
size_t text_limit() {
    const int l = globcontrol.netlinelimit;
    return l > 0 ? (size_t)l : 1048576u;
}

// Room for one more byte and the terminator; false past the limit or when
// the buffer cannot grow.
bool make_room(FileBuffer *b, size_t used, size_t limit) {
    if (used >= limit) return false;
    if (used + 2 <= b->size) return true;
    size_t n = (size_t)b->size * 2;
    if (n < used + 2) n = used + 2;
    if (n > limit + 1) n = limit + 1;
    b->ptr = b->buf + used;  // the resize keeps the text up to ptr
    return ZBresizeFileBuffer(b, n) != 0;
}

// Moves the bytes of a socket up to and including the next line end (or
// all that arrived, when none has) into the buffer at *used, within the
// limit.  The count moved, 0 at end of input, -1 on error, -2 when the
// descriptor is no socket, -3 when nothing could be taken at once.
long take_socket_line(FileBuffer *b, int fd, size_t *used, size_t limit) {
    char peek[4096];
    size_t want = limit - *used;
    if (want > sizeof peek) want = sizeof peek;
    ssize_t k;
    do {
        k = recv(fd, peek, want, MSG_PEEK | MSG_DONTWAIT);
    } while (k < 0 && errno == EINTR);
    if (k < 0) {
        if (errno == ENOTSOCK) return -2;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -3;
        return -1;
    }
    if (k == 0) return 0;
    const char *nl = static_cast<const char *>(memchr(peek, '\n', (size_t)k));
    const size_t take = nl ? (size_t)(nl - peek) + 1 : (size_t)k;
    if (*used + take + 1 > b->size) {
        size_t n = (size_t)b->size * 2;
        if (n < *used + take + 1) n = *used + take + 1;
        b->ptr = b->buf + *used;
        if (!ZBresizeFileBuffer(b, n)) return -1;
    }
    ssize_t r;
    do {
        r = recv(fd, b->buf + *used, take, 0);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return r == 0 ? 0 : -1;
    *used += (size_t)r;
    return (long)r;
}

// An FTP reply line "ddd-": the start of a multi-line reply.
bool ftp_continuation_start(const char *s, size_t n) {
    return n > 4 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' &&
           s[2] >= '0' && s[2] <= '9' && s[3] == '-';
}

}  // namespace

extern "C" {

char *ZBgetServerLine(FileBuffer *buffer, int fd, int timeout, int ftpreply, long *nread,
                      void *gz) {
    if (nread) *nread = -1;
    if (!buffer || fd < 0) return nullptr;
    const size_t limit = text_limit();
    long consumed = 0;
    char code[3] = {0, 0, 0};  // the code of an open multi-line reply
    bool inreply = false;
    bool peeking = true;  // cleared for descriptors that are no sockets
    for (;;) {
        buffer->ptr = buffer->buf;
        buffer->buf[0] = '\0';
        size_t used = 0;
        const long long deadline = zb_monotonic_ms() + (long long)(timeout > 0 ? timeout : 0) * 1000;
        bool eof = false;
        for (;;) {
            if (!make_room(buffer, used, limit)) return nullptr;
            if (!wait_readable(fd, deadline)) return nullptr;
            if (!gz && peeking) {
                // On a socket: look at what has arrived and take the bytes up
                // to the line end in one read, never more.
                const long got = take_socket_line(buffer, fd, &used, limit);
                if (got == -2) {
                    peeking = false;
                } else if (got == -3) {
                    // read a byte below
                } else if (got < 0) {
                    return nullptr;
                } else if (got == 0) {
                    eof = true;
                    break;
                } else {
                    consumed += got;
                    if (buffer->buf[used - 1] == '\n') break;
                    continue;
                }
            }
            char c;
            const int r = read_byte(fd, (gzFile)gz, &c);
            if (r < 0) return nullptr;
            if (r == 0) {
                eof = true;
                break;
            }
            consumed++;
            buffer->buf[used++] = c;
            if (c == '\n') break;
        }
        buffer->buf[used] = '\0';
        buffer->ptr = buffer->buf + used;
        if (used == 0) return nullptr;
        // A multi-line reply as a whole is bounded like one line: a server
        // that continues it for ever does not hold the reader for ever.
        if (ftpreply && (size_t)consumed > limit) return nullptr;
        if (ftpreply && !eof) {
            if (inreply) {
                // Inside a multi-line reply only "ddd " with the opening code ends it.
                if (!(used >= 4 && memcmp(buffer->buf, code, 3) == 0 && buffer->buf[3] == ' '))
                    continue;
            } else if (ftp_continuation_start(buffer->buf, used)) {
                memcpy(code, buffer->buf, 3);
                inreply = true;
                continue;
            }
        }
        if (nread) *nread = consumed;
        return buffer->buf;
    }
}

char *ZBgetServerWord(FileBuffer *buffer, int fd, const char *separators,
                      const char *terminators, int timeout, long *nread, int *linecount,
                      void *gz) {
    if (nread) *nread = -1;
    if (!buffer || fd < 0) return nullptr;
    if (!separators) separators = "";
    const size_t limit = text_limit();
    buffer->ptr = buffer->buf;
    buffer->buf[0] = '\0';
    size_t used = 0;
    bool quoted = false, tag = false, after_cr = false;
    const long long deadline = zb_monotonic_ms() + (long long)(timeout > 0 ? timeout : 0) * 1000;
    for (;;) {
        if (!make_room(buffer, used, limit)) return nullptr;
        if (!wait_readable(fd, deadline)) return nullptr;
        char c;
        const int r = read_byte(fd, (gzFile)gz, &c);
        if (r < 0) return nullptr;
        if (r == 0) break;
        if (c == '\r') {
            if (linecount) (*linecount)++;
            after_cr = true;
        } else {
            if (c == '\n' && !after_cr && linecount) (*linecount)++;
            after_cr = false;
        }
        const bool separator = c && strchr(separators, c);
        if (!quoted && !tag && separator) {
            if (used == 0) continue;
            break;
        }
        buffer->buf[used++] = c;
        if (c == '"' && !tag) {
            quoted = !quoted;
        } else if (c == '<' && used == 1 && !quoted) {
            tag = true;
        } else if (c == '>' && tag) {
            break;
        } else if (!quoted && !tag && c && terminators && strchr(terminators, c)) {
            break;
        }
    }
    buffer->buf[used] = '\0';
    buffer->ptr = buffer->buf + used;
    if (used == 0) return nullptr;
    if (nread) *nread = (long)used;
    return buffer->buf;
}

}  // extern "C"
