// XDR stream back ends: a socket stream buffered in both directions, a
// memory stream over a growable FileBuffer and a gzip-file stream.
//
// Each back end is one operation table in the slot order of the platform's
// XDR record.  The long slots move exactly four bytes, most significant
// first, whatever the width of a long; the int32 functions of each back end
// are the same operation under its other name.  Every operation reports
// failure as FALSE (NULL for inline) and raises no toolkit error: the XDR
// primitives turn that into a failed encode or decode for their caller.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "zkit_core.h"
#include "zkit_malloc.h"
#include "types/zkit_xdr_int.h"

namespace {

// The operation table of a stream (declared inside the platform's record).
using XdrOps = __rpc_xdr::xdr_ops;

// Big-endian four bytes from or to a 32-bit quantity.
inline uint32_t load_be32(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}
inline void store_be32(char *p, uint32_t v) {
    v = htonl(v);
    std::memcpy(p, &v, 4);
}
// A long read from the wire is the signed 32-bit value it carries.
inline long wire_long(uint32_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

void clear_public(XDR *xdrs, int op) {
    xdrs->x_op = static_cast<enum xdr_op>(op);
    xdrs->x_public = nullptr;
    xdrs->x_base = nullptr;
    xdrs->x_handy = 0;
}

// ---- socket stream -------------------------------------------------------

constexpr int kSocketBufferSize = 4096;

// The socket stream's state (x_private).  Input: inbuf holds inlen bytes
// of which those before inpos are consumed; total counts every byte ever
// received, so the stream position is total - (inlen - inpos).  Output:
// outlen bytes wait in outbuf until a flush sends them.
struct SocketState {
    char *inbuf;     /* received bytes */
    char *outbuf;    /* bytes waiting to be sent */
    int inbufsize;   /* capacity of inbuf */
    int outbufsize;  /* capacity of outbuf */
    int outlen;      /* bytes waiting in outbuf */
    int inlen;       /* bytes held in inbuf */
    int total;       /* bytes received from the socket so far */
    int inpos;       /* read position in inbuf */
    int sock;        /* the socket descriptor */
};

inline SocketState *sock_state(XDR *xdrs) { return static_cast<SocketState *>(xdrs->x_private); }

// One receive into dst of at most len bytes; the count, or <= 0 when the
// peer closed or the socket failed.
ssize_t receive_some(SocketState *s, char *dst, size_t len) {
    for (;;) {
        ssize_t n = recv(s->sock, dst, len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) s->total += static_cast<int>(n);
        return n;
    }
}

// All of len bytes to the socket; false when it fails first.  A peer that
// went away gives a failure, never a signal to the host process.
bool send_all(int sock, const char *p, size_t len) {
    while (len) {
        ssize_t n = send(sock, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool flush_output(SocketState *s) {
    bool ok = send_all(s->sock, s->outbuf, static_cast<size_t>(s->outlen));
    s->outlen = 0;
    return ok;
}

// Makes at least n unread bytes available in inbuf, moving the unread rest
// to the front first; with grow the buffer grows (by doubling) as bytes
// arrive, without it n is at most inbufsize.
bool fill_input(SocketState *s, int n, bool grow = false) {
    if (s->inlen - s->inpos >= n) return true;
    if (s->inpos) {
        std::memmove(s->inbuf, s->inbuf + s->inpos, static_cast<size_t>(s->inlen - s->inpos));
        s->inlen -= s->inpos;
        s->inpos = 0;
    }
    while (s->inlen < n) {
        if (grow && s->inlen == s->inbufsize) {
            const int grown = s->inbufsize < n / 2 ? 2 * s->inbufsize : n;
            char *b = static_cast<char *>(ZBrealloc(s->inbuf, static_cast<size_t>(grown)));
            if (!b) return false;
            s->inbuf = b;
            s->inbufsize = grown;
        }
        ssize_t got = receive_some(s, s->inbuf + s->inlen,
                                   static_cast<size_t>(s->inbufsize - s->inlen));
        if (got <= 0) return false;
        s->inlen += static_cast<int>(got);
    }
    return true;
}

bool_t xdrsocket_getint32(XDR *xdrs, long *lp) {
    SocketState *s = sock_state(xdrs);
    if (!fill_input(s, 4)) return FALSE;
    *lp = wire_long(load_be32(s->inbuf + s->inpos));
    s->inpos += 4;
    return TRUE;
}

bool_t xdrsocket_putint32(XDR *xdrs, const long *lp) {
    SocketState *s = sock_state(xdrs);
    if (s->outbufsize - s->outlen < 4 && !flush_output(s)) return FALSE;
    store_be32(s->outbuf + s->outlen, static_cast<uint32_t>(*lp));
    s->outlen += 4;
    return TRUE;
}

bool_t xdrsocket_getlong(XDR *xdrs, long *lp) { return xdrsocket_getint32(xdrs, lp); }
bool_t xdrsocket_putlong(XDR *xdrs, const long *lp) { return xdrsocket_putint32(xdrs, lp); }

bool_t xdrsocket_getbytes(XDR *xdrs, char *addr, u_int len) {
    SocketState *s = sock_state(xdrs);
    u_int have = static_cast<u_int>(s->inlen - s->inpos);
    u_int take = have < len ? have : len;
    std::memcpy(addr, s->inbuf + s->inpos, take);
    s->inpos += static_cast<int>(take);
    addr += take;
    len -= take;
    while (len) {
        ssize_t got = receive_some(s, addr, len);
        if (got <= 0) return FALSE;
        addr += got;
        len -= static_cast<u_int>(got);
    }
    return TRUE;
}

bool_t xdrsocket_putbytes(XDR *xdrs, const char *addr, u_int len) {
    SocketState *s = sock_state(xdrs);
    if (len > static_cast<u_int>(s->outbufsize - s->outlen) && !flush_output(s)) return FALSE;
    if (len > static_cast<u_int>(s->outbufsize)) return send_all(s->sock, addr, len);
    std::memcpy(s->outbuf + s->outlen, addr, len);
    s->outlen += static_cast<int>(len);
    return TRUE;
}

u_int xdrsocket_getpos(XDR *xdrs) {
    SocketState *s = sock_state(xdrs);
    return static_cast<u_int>(s->total - (s->inlen - s->inpos));
}

bool_t xdrsocket_setpos(XDR *, u_int) { return FALSE; }

// A pointer to the next len bytes.  Requests larger than the buffer are
// refused (the peer chooses such lengths); the XDR layer then reads
// through get bytes.
int32_t *xdrsocket_inline(XDR *xdrs, u_int len) {
    SocketState *s = sock_state(xdrs);
    if (len > static_cast<u_int>(s->inbufsize)) return nullptr;
    const int n = static_cast<int>(len);
    if (xdrs->x_op == XDR_ENCODE) {
        if (s->outbufsize - s->outlen < n && !flush_output(s)) return nullptr;
        int32_t *p = reinterpret_cast<int32_t *>(s->outbuf + s->outlen);
        s->outlen += n;
        return p;
    }
    if (!fill_input(s, n)) return nullptr;
    int32_t *p = reinterpret_cast<int32_t *>(s->inbuf + s->inpos);
    s->inpos += n;
    return p;
}

void xdrsocket_destroy(XDR *xdrs) {
    SocketState *s = sock_state(xdrs);
    if (!s) return;
    if (s->outlen) flush_output(s);
    ZBfree(s->inbuf);
    ZBfree(s->outbuf);
    ZBfree(s);
    xdrs->x_private = nullptr;
}

bool_t no_control(XDR *, int, void *) { return FALSE; }

const XdrOps xdrsocket_ops = {
    xdrsocket_getlong, xdrsocket_putlong, xdrsocket_getbytes, xdrsocket_putbytes,
    xdrsocket_getpos,  xdrsocket_setpos,  xdrsocket_inline,   xdrsocket_destroy,
    no_control,
};

// ---- memory stream -------------------------------------------------------
//
// x_private is the FileBuffer: data from buf, the position at ptr.  x_handy
// keeps the length of the data the buffer holds (what a decoder was given,
// or the furthest an encoder wrote), so no read runs past it into the
// unused capacity.

inline FileBuffer *mem_buffer(XDR *xdrs) { return static_cast<FileBuffer *>(xdrs->x_private); }
inline size_t mem_pos(const FileBuffer *fb) { return static_cast<size_t>(fb->ptr - fb->buf); }

inline void mem_advance(XDR *xdrs, FileBuffer *fb, size_t n) {
    fb->ptr += n;
    if (mem_pos(fb) > xdrs->x_handy) xdrs->x_handy = static_cast<u_int>(mem_pos(fb));
}

// Room for n more bytes at the position, growing to newsize when needed.
bool mem_room(FileBuffer *fb, size_t n, size_t newsize) {
    if (mem_pos(fb) + n <= fb->size) return true;
    if (newsize > UINT_MAX) return false;
    return ZBresizeFileBuffer(fb, newsize) != 0;
}

inline bool mem_readable(XDR *xdrs, const FileBuffer *fb, size_t n) {
    return mem_pos(fb) + n <= xdrs->x_handy;
}

bool_t xdrbuf_getint32(XDR *xdrs, long *lp) {
    FileBuffer *fb = mem_buffer(xdrs);
    if (!mem_readable(xdrs, fb, 4)) return FALSE;
    *lp = wire_long(load_be32(fb->ptr));
    fb->ptr += 4;
    return TRUE;
}

bool_t xdrbuf_putint32(XDR *xdrs, const long *lp) {
    FileBuffer *fb = mem_buffer(xdrs);
    if (!mem_room(fb, 4, 2 * static_cast<size_t>(fb->size))) return FALSE;
    store_be32(fb->ptr, static_cast<uint32_t>(*lp));
    mem_advance(xdrs, fb, 4);
    return TRUE;
}

bool_t xdrbuf_getlong(XDR *xdrs, long *lp) { return xdrbuf_getint32(xdrs, lp); }
bool_t xdrbuf_putlong(XDR *xdrs, const long *lp) { return xdrbuf_putint32(xdrs, lp); }

bool_t xdrbuf_getbytes(XDR *xdrs, char *addr, u_int len) {
    FileBuffer *fb = mem_buffer(xdrs);
    if (!mem_readable(xdrs, fb, len)) return FALSE;
    std::memcpy(addr, fb->ptr, len);
    fb->ptr += len;
    return TRUE;
}

bool_t xdrbuf_putbytes(XDR *xdrs, const char *addr, u_int len) {
    FileBuffer *fb = mem_buffer(xdrs);
    const size_t twice = 2 * static_cast<size_t>(fb->size);
    const size_t fit = static_cast<size_t>(fb->size) + len + 1024;
    if (!mem_room(fb, len, twice > fit ? twice : fit)) return FALSE;
    std::memcpy(fb->ptr, addr, len);
    mem_advance(xdrs, fb, len);
    return TRUE;
}

u_int xdrbuf_getpos(XDR *xdrs) { return static_cast<u_int>(mem_pos(mem_buffer(xdrs))); }

bool_t xdrbuf_setpos(XDR *xdrs, u_int pos) {
    FileBuffer *fb = mem_buffer(xdrs);
    if (pos > xdrs->x_handy) return FALSE;
    fb->ptr = fb->buf + pos;
    return TRUE;
}

int32_t *xdrbuf_inline(XDR *xdrs, u_int len) {
    FileBuffer *fb = mem_buffer(xdrs);
    if (xdrs->x_op == XDR_DECODE ? !mem_readable(xdrs, fb, len) : mem_pos(fb) + len > fb->size)
        return nullptr;
    int32_t *p = reinterpret_cast<int32_t *>(fb->ptr);
    if (xdrs->x_op == XDR_DECODE) fb->ptr += len;
    else mem_advance(xdrs, fb, len);
    return p;
}

void xdrbuf_destroy(XDR *xdrs) {
    FileBuffer *fb = mem_buffer(xdrs);
    if (fb) ZBfreeFileBuffer(fb);
    xdrs->x_private = nullptr;
}

const XdrOps xdrbuf_ops = {
    xdrbuf_getlong, xdrbuf_putlong, xdrbuf_getbytes, xdrbuf_putbytes,
    xdrbuf_getpos,  xdrbuf_setpos,  xdrbuf_inline,   xdrbuf_destroy,
    no_control,
};

// ---- gzip-file stream ------------------------------------------------------

// x_private is the gzFile.  Input read ahead (own_stream_holds) waits in a
// GzAhead at x_base and is served before the file's next bytes.
struct GzAhead {
    char *data;
    size_t len, pos, cap;
};

inline gzFile gz_file(XDR *xdrs) { return static_cast<gzFile>(xdrs->x_private); }
inline GzAhead *gz_ahead(XDR *xdrs) { return reinterpret_cast<GzAhead *>(xdrs->x_base); }

void gz_drop_ahead(XDR *xdrs) {
    GzAhead *a = gz_ahead(xdrs);
    if (!a) return;
    ZBfree(a->data);
    ZBfree(a);
    xdrs->x_base = nullptr;
}

// len bytes into p: the read-ahead first, then the file.
bool gz_read_all(XDR *xdrs, char *p, u_int len) {
    if (GzAhead *a = gz_ahead(xdrs)) {
        size_t k = a->len - a->pos;
        if (k > len) k = len;
        std::memcpy(p, a->data + a->pos, k);
        a->pos += k;
        p += k;
        len -= static_cast<u_int>(k);
        if (a->pos == a->len) gz_drop_ahead(xdrs);
    }
    gzFile gz = gz_file(xdrs);
    while (len) {
        int n = gzread(gz, p, len > (1u << 30) ? (1u << 30) : len);
        if (n <= 0) return false;
        p += n;
        len -= static_cast<u_int>(n);
    }
    return true;
}

bool gz_write_all(gzFile gz, const char *p, u_int len) {
    while (len) {
        int n = gzwrite(gz, p, len > (1u << 30) ? (1u << 30) : len);
        if (n <= 0) return false;
        p += n;
        len -= static_cast<u_int>(n);
    }
    return true;
}

bool_t xdrgzio_getint32(XDR *xdrs, long *lp) {
    char b[4];
    if (gz_ahead(xdrs) ? !gz_read_all(xdrs, b, 4) : gzread(gz_file(xdrs), b, 4) != 4) return FALSE;
    *lp = wire_long(load_be32(b));
    return TRUE;
}

bool_t xdrgzio_putint32(XDR *xdrs, const long *lp) {
    char b[4];
    store_be32(b, static_cast<uint32_t>(*lp));
    return gzwrite(gz_file(xdrs), b, 4) == 4 ? TRUE : FALSE;
}

bool_t xdrgzio_getlong(XDR *xdrs, long *lp) { return xdrgzio_getint32(xdrs, lp); }
bool_t xdrgzio_putlong(XDR *xdrs, const long *lp) { return xdrgzio_putint32(xdrs, lp); }

bool_t xdrgzio_getbytes(XDR *xdrs, char *addr, u_int len) {
    return gz_read_all(xdrs, addr, len) ? TRUE : FALSE;
}

bool_t xdrgzio_putbytes(XDR *xdrs, const char *addr, u_int len) {
    return gz_write_all(gz_file(xdrs), addr, len) ? TRUE : FALSE;
}

u_int xdrgzio_getpos(XDR *xdrs) {
    z_off_t p = gztell(gz_file(xdrs));
    if (p >= 0 && gz_ahead(xdrs)) p -= static_cast<z_off_t>(gz_ahead(xdrs)->len - gz_ahead(xdrs)->pos);
    return p < 0 ? static_cast<u_int>(-1) : static_cast<u_int>(p);
}

bool_t xdrgzio_setpos(XDR *xdrs, u_int pos) {
    gz_drop_ahead(xdrs);
    return gzseek(gz_file(xdrs), static_cast<z_off_t>(pos), SEEK_SET) < 0 ? FALSE : TRUE;
}

int32_t *xdrgzio_inline(XDR *, u_int) { return nullptr; }

void xdrgzio_destroy(XDR *xdrs) {
    gz_drop_ahead(xdrs);
    if (xdrs->x_private) gzclose(gz_file(xdrs));
    xdrs->x_private = nullptr;
}

const XdrOps xdrgzio_ops = {
    xdrgzio_getlong, xdrgzio_putlong, xdrgzio_getbytes, xdrgzio_putbytes,
    xdrgzio_getpos,  xdrgzio_setpos,  xdrgzio_inline,   xdrgzio_destroy,
    no_control,
};

// Receives until `need` unread bytes wait in the socket stream's input
// buffer, which grows (by doubling) only as bytes arrive, or the peer
// stops sending; what arrived stays for the reads that follow.
bool socket_holds(SocketState *s, uint64_t need) {
    if (need > static_cast<uint64_t>(INT_MAX / 2)) return false;
    return fill_input(s, static_cast<int>(need), true);
}

// Reads ahead on a gzip input stream until `need` bytes wait or the data
// end; every byte read stays for the reads that follow.
bool gz_holds(XDR *xdrs, uint64_t need) {
    GzAhead *a = gz_ahead(xdrs);
    if (!a) {
        a = static_cast<GzAhead *>(ZBcalloc(sizeof(GzAhead)));
        if (!a) return false;
        xdrs->x_base = reinterpret_cast<caddr_t>(a);
    }
    if (a->pos) {
        std::memmove(a->data, a->data + a->pos, a->len - a->pos);
        a->len -= a->pos;
        a->pos = 0;
    }
    while (a->len < need) {
        const size_t want = need - a->len < (1u << 20) ? static_cast<size_t>(need - a->len) : 1u << 20;
        if (a->len + want > a->cap) {
            const size_t cap = a->len + want > 2 * a->cap ? a->len + want : 2 * a->cap;
            char *grown = static_cast<char *>(ZBrealloc(a->data, cap));
            if (!grown) return false;
            a->data = grown;
            a->cap = cap;
        }
        const int n = gzread(gz_file(xdrs), a->data + a->len, static_cast<unsigned>(want));
        if (n <= 0) break;
        a->len += static_cast<size_t>(n);
    }
    const bool enough = a->len >= need;
    if (a->len == 0) gz_drop_ahead(xdrs);
    return enough;
}

}  // namespace

namespace zbxdrv {

Holds own_stream_holds(XDR *xdrs, uint64_t need) {
    if (xdrs->x_op != XDR_DECODE || !xdrs->x_private) return Holds::Unknown;
    if (xdrs->x_ops == &xdrbuf_ops) {
        const size_t at = mem_pos(mem_buffer(xdrs));
        return at <= xdrs->x_handy && need <= xdrs->x_handy - at ? Holds::Yes : Holds::No;
    }
    if (xdrs->x_ops == &xdrgzio_ops) return gz_holds(xdrs, need) ? Holds::Yes : Holds::No;
    if (xdrs->x_ops == &xdrsocket_ops)
        return socket_holds(sock_state(xdrs), need) ? Holds::Yes : Holds::No;
    return Holds::Unknown;
}

}  // namespace zbxdrv

extern "C" {

int xdrsocket_create(XDR *xdrs, int sock, int op) {
    if (!xdrs) return -1;
    clear_public(xdrs, op);
    xdrs->x_ops = &xdrsocket_ops;
    xdrs->x_private = nullptr;
    auto *s = static_cast<SocketState *>(ZBcalloc(sizeof(SocketState)));
    char *in = static_cast<char *>(ZBmalloc(kSocketBufferSize));
    char *out = static_cast<char *>(ZBmalloc(kSocketBufferSize));
    if (!s || !in || !out) {
        ZBfree(s);
        ZBfree(in);
        ZBfree(out);
        return -1;
    }
    s->inbuf = in;
    s->outbuf = out;
    s->inbufsize = s->outbufsize = kSocketBufferSize;
    s->sock = sock;
    xdrs->x_private = s;
    return sock;
}

int xdrsocket_flush(XDR *xdrs) {
    if (!xdrs || xdrs->x_ops != &xdrsocket_ops || !xdrs->x_private) return 0;
    return flush_output(sock_state(xdrs)) ? 1 : 0;
}

void xdrbuf_create(XDR *xdrs, FileBuffer *buffer, int op) {
    if (!xdrs) return;
    clear_public(xdrs, op);
    xdrs->x_ops = &xdrbuf_ops;
    xdrs->x_private = buffer;
    if (!buffer) return;
    if (op == XDR_DECODE) {
        size_t held = buffer->ptr >= buffer->buf ? static_cast<size_t>(buffer->ptr - buffer->buf) : 0;
        if (held > buffer->size) held = buffer->size;
        xdrs->x_handy = static_cast<u_int>(held);
        buffer->ptr = buffer->buf;
    } else {
        ZBinitFileBuffer(buffer);
    }
}

int xdrgzio_create_fd(XDR *xdrs, int fd, int op) {
    if (!xdrs || fd < 0 || (op != XDR_ENCODE && op != XDR_DECODE)) return 0;
    // The stream works on a descriptor of its own: closing it leaves the
    // caller's descriptor (and any stdio stream on it) open.
    int own = dup(fd);
    if (own < 0) return 0;
    gzFile gz = gzdopen(own, op == XDR_ENCODE ? "wb" : "rb");
    if (!gz) {
        close(own);
        return 0;
    }
    clear_public(xdrs, op);
    xdrs->x_ops = &xdrgzio_ops;
    xdrs->x_private = gz;
    return 1;
}

int xdrgzio_create(XDR *xdrs, FILE *fp, int op) {
    if (!xdrs || !fp) return 0;
    int fd = fileno(fp);
    if (fd < 0) return 0;
    if (op == XDR_ENCODE) {
        std::fflush(fp);
    } else {
        off_t at = ftello(fp);
        if (at < 0 || lseek(fd, at, SEEK_SET) < 0) lseek(fd, 0, SEEK_SET);
    }
    return xdrgzio_create_fd(xdrs, fd, op);
}

}  // extern "C"
