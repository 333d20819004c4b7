// The record stream of native binary files: XDR over record-marked
// fragments (a 4-byte big-endian header whose high bit marks the last
// fragment of a record, the low 31 bits its length), buffered in 20480
// bytes each way, so that a record of more than 20476 bytes goes out in
// several fragments.  Input comes through bin_readproc (read-ahead and
// pushed-back bytes first, then the mapping, the gzip stream or the file),
// output through bin_writeproc (the file, or the memory output).
//
// The stream keeps its own state rather than the platform's record stream
// so that it can tell a clean end of input at a record boundary from a
// record cut short, and knows its logical position exactly.
#include "formats/zkit_zbin_int.h"

#include <arpa/inet.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "zorbek.h"

namespace {

constexpr size_t kBufSize = 20480;
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr uint32_t kBypassAhead = 0x20u;

using XdrOps = __rpc_xdr::xdr_ops;

struct RecStream {
    zkit_fileinfo *fi;
    // Input: buffered bytes in[inpos, inlen); the current fragment has
    // fragleft bytes still to come; lastfrag says it ends the record;
    // begun: the current record's first header was read.
    char in[kBufSize];
    size_t inlen, inpos;
    uint32_t fragleft;
    bool lastfrag, begun, broken;
    // overrun: a read asked for more than the current record holds.
    bool overrun;
    // Output: out[0..4) is the header slot of the fragment being filled.
    // The record's earlier fragments wait in held[0, heldlen) until the
    // record ends (or, for records kept together, the last of them ends),
    // so that a record that fails part-way can be dropped without a byte
    // of it reaching the output.
    char out[kBufSize];
    size_t outlen;
    bool failed, lost;
    char *held;
    size_t heldlen, heldcap;
    // Input read ahead of the buffer (record_holds): ahead[aheadpos,
    // aheadlen) comes before anything more from the medium.
    char *ahead;
    size_t aheadlen, aheadpos, aheadcap;
};

inline RecStream *state(XDR *x) { return static_cast<RecStream *>(x->x_private); }

void drop_ahead(RecStream *s) {
    ZBfree(s->ahead);
    s->ahead = nullptr;
    s->aheadlen = s->aheadpos = s->aheadcap = 0;
}

// Refills the input buffer (its unread rest moved to the front); false when
// nothing more arrived.
bool refill(RecStream *s) {
    if (s->inpos) {
        std::memmove(s->in, s->in + s->inpos, s->inlen - s->inpos);
        s->inlen -= s->inpos;
        s->inpos = 0;
    }
    if (s->inlen == kBufSize) return true;
    if (s->aheadpos < s->aheadlen) {
        size_t k = s->aheadlen - s->aheadpos;
        if (k > kBufSize - s->inlen) k = kBufSize - s->inlen;
        std::memcpy(s->in + s->inlen, s->ahead + s->aheadpos, k);
        s->inlen += k;
        s->aheadpos += k;
        if (s->aheadpos == s->aheadlen) drop_ahead(s);
        return true;
    }
    const int got = zbbin::bin_readproc(s->fi, s->in + s->inlen, static_cast<int>(kBufSize - s->inlen));
    if (got <= 0) return false;
    s->inlen += static_cast<size_t>(got);
    return true;
}

// n raw bytes (fragment headers included) into dst, or false at the end;
// *got (when given) counts the bytes taken.
bool raw_read(RecStream *s, char *dst, size_t n, size_t *got = nullptr) {
    while (n) {
        if (s->inpos == s->inlen && !refill(s)) return false;
        size_t k = s->inlen - s->inpos;
        if (k > n) k = n;
        if (dst) {
            std::memcpy(dst, s->in + s->inpos, k);
            dst += k;
        }
        s->inpos += k;
        n -= k;
        if (got) *got += k;
    }
    return true;
}

bool next_fragment(RecStream *s) {
    char h[4];
    size_t got = 0;
    if (!raw_read(s, h, 4, &got)) {
        // Part of a header, or a header after a fragment that was not the
        // last: the record is cut short.
        if (s->begun || got) s->broken = true;
        return false;
    }
    uint32_t v;
    std::memcpy(&v, h, 4);
    v = ntohl(v);
    s->lastfrag = (v & kLastFragment) != 0;
    s->fragleft = v & ~kLastFragment;
    s->begun = true;
    return true;
}

// n payload bytes of the current record into dst (NULL: passed over).
bool payload(RecStream *s, char *dst, size_t n) {
    while (n) {
        if (s->fragleft == 0) {
            if (s->begun && s->lastfrag) {  // the record has no more bytes
                s->overrun = true;
                return false;
            }
            if (!next_fragment(s)) return false;
            continue;
        }
        size_t k = s->fragleft < n ? s->fragleft : n;
        if (!raw_read(s, dst, k)) {
            s->broken = true;
            return false;
        }
        if (dst) dst += k;
        s->fragleft -= static_cast<uint32_t>(k);
        n -= k;
    }
    return true;
}

// Sends n bytes to the output; a short write fails the stream.
bool send(RecStream *s, const char *bytes, size_t n) {
    constexpr size_t kChunk = size_t{1} << 30;
    while (n) {
        const int k = static_cast<int>(n < kChunk ? n : kChunk);
        if (zbbin::bin_writeproc(s->fi, bytes, k) != k) {
            s->failed = true;
            return false;
        }
        bytes += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

void drop_held(RecStream *s) {
    ZBfree(s->held);
    s->held = nullptr;
    s->heldlen = s->heldcap = 0;
}

// The most room for held fragments kept from one record for the next.
constexpr size_t kKeptHeld = size_t{1} << 20;

// Closes the fragment being filled.  Fragments are held back until the
// last one of a record that is not kept: that one goes out with every held
// fragment before it.  When the held bytes cannot grow, the record is lost:
// it fails, and so does everything written to it until it is dropped.
bool flush_fragment(RecStream *s, bool last, bool keep = false) {
    if (s->failed || s->lost) return false;
    uint32_t h = static_cast<uint32_t>(s->outlen - 4) | (last ? kLastFragment : 0);
    h = htonl(h);
    std::memcpy(s->out, &h, 4);
    const size_t n = s->outlen;
    s->outlen = 4;
    if (!last || keep) {
        if (s->heldlen + n > s->heldcap) {
            const size_t cap = (s->heldlen + n) * 2;
            char *grown = static_cast<char *>(ZBrealloc(s->held, cap));
            if (!grown) {
                s->heldlen = 0;
                s->lost = true;
                return false;
            }
            s->held = grown;
            s->heldcap = cap;
        }
        std::memcpy(s->held + s->heldlen, s->out, n);
        s->heldlen += n;
        return true;
    }
    const size_t held = s->heldlen;
    s->heldlen = 0;
    const bool ok = (held == 0 || send(s, s->held, held)) && send(s, s->out, n);
    // (a large record's room is not kept for the records after it)
    if (s->heldcap > kKeptHeld) drop_held(s);
    return ok;
}

bool_t rs_getbytes(XDR *x, char *addr, u_int len) {
    return payload(state(x), addr, len) ? TRUE : FALSE;
}

bool_t rs_putbytes(XDR *x, const char *addr, u_int len) {
    RecStream *s = state(x);
    while (len) {
        if (s->outlen == kBufSize && !flush_fragment(s, false)) return FALSE;
        size_t k = kBufSize - s->outlen;
        if (k > len) k = len;
        std::memcpy(s->out + s->outlen, addr, k);
        s->outlen += k;
        addr += k;
        len -= static_cast<u_int>(k);
    }
    return TRUE;
}

bool_t rs_getlong(XDR *x, long *lp) {
    char b[4];
    if (!payload(state(x), b, 4)) return FALSE;
    uint32_t v;
    std::memcpy(&v, b, 4);
    *lp = static_cast<long>(static_cast<int32_t>(ntohl(v)));
    return TRUE;
}

bool_t rs_putlong(XDR *x, const long *lp) {
    const uint32_t v = htonl(static_cast<uint32_t>(*lp));
    return rs_putbytes(x, reinterpret_cast<const char *>(&v), 4);
}

u_int rs_getpos(XDR *x) {
    const int64_t p = zbbin::xdr_tell(state(x)->fi);
    return p < 0 ? static_cast<u_int>(-1) : static_cast<u_int>(p);
}

bool_t rs_setpos(XDR *, u_int) { return FALSE; }

int32_t *rs_inline(XDR *, u_int) { return nullptr; }

void rs_destroy(XDR *x) {
    RecStream *s = state(x);
    if (s && x->x_op == XDR_ENCODE && !s->lost && (s->outlen > 4 || s->heldlen)) flush_fragment(s, true);
    if (s) {
        drop_ahead(s);
        drop_held(s);
    }
    ZBfree(s);
    x->x_private = nullptr;
}

bool_t rs_control(XDR *, int, void *) { return FALSE; }

const XdrOps rs_ops = {
    rs_getlong, rs_putlong, rs_getbytes, rs_putbytes, rs_getpos,
    rs_setpos,  rs_inline,  rs_destroy,  rs_control,
};

bool ours(XDR *x) { return x && x->x_ops == &rs_ops && x->x_private; }

// The byte position of the medium: the mapping, the gzip stream, the file
// or the memory output; -1 when unknown.
int64_t physical(zkit_fileinfo *fi) {
    if (fi->mapaddr) return fi->mapptr - fi->mapaddr;
    if (fi->gzfile) return gztell(reinterpret_cast<gzFile>(fi->gzfile));
    if (fi->fp) return ftello(fi->fp);
    return static_cast<int64_t>(fi->stringoutlen);
}

}  // namespace

namespace zbbin {

int bin_readproc(zkit_fileinfo *fi, char *buf, int count) {
    if (!fi || count <= 0) return -1;
    size_t n = static_cast<size_t>(count), got = 0;
    const bool ahead = fi->ahead_rptr && fi->ahead_rptr < fi->ahead_wptr;
    if ((fi->flags & kBypassAhead) || (!ahead && fi->nunget == 0)) {
        if (fi->mapaddr) {
            const size_t left = static_cast<size_t>(fi->mapaddr + fi->maplen - fi->mapptr);
            got = left < n ? left : n;
            std::memcpy(buf, fi->mapptr, got);
            fi->mapptr += got;
        } else if (fi->gzfile) {
            const int r = gzread(reinterpret_cast<gzFile>(fi->gzfile), buf, static_cast<unsigned>(n));
            got = r > 0 ? static_cast<size_t>(r) : 0;
        } else if (fi->fp) {
            got = std::fread(buf, 1, n, fi->fp);
        }
    } else {
        if (ahead) {
            const size_t have = static_cast<size_t>(fi->ahead_wptr - fi->ahead_rptr);
            got = have < n ? have : n;
            std::memcpy(buf, fi->ahead_rptr, got);
            fi->ahead_rptr += got;
        }
        if (got < n) {
            ZBflushReadAheadBuffer(fi);
            while (fi->nunget > 0 && got < n) buf[got++] = static_cast<char>(fi->ungetbuf[--fi->nunget]);
            if (got < n) {
                if (fi->mapaddr) {
                    const size_t left = static_cast<size_t>(fi->mapaddr + fi->maplen - fi->mapptr);
                    const size_t k = left < n - got ? left : n - got;
                    std::memcpy(buf + got, fi->mapptr, k);
                    fi->mapptr += k;
                    got += k;
                } else if (fi->gzfile) {
                    const int r = gzread(reinterpret_cast<gzFile>(fi->gzfile), buf + got,
                                         static_cast<unsigned>(n - got));
                    if (r > 0) got += static_cast<size_t>(r);
                } else if (fi->fp) {
                    got += std::fread(buf + got, 1, n - got, fi->fp);
                }
            }
        }
    }
    if (got == 0) {
        fi->status.eof = 1;
        return -1;
    }
    return static_cast<int>(got);
}

int bin_writeproc(zkit_fileinfo *fi, const char *bytes, int count) {
    if (!fi || count < 0) return -1;
    if (fi->fp) return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(count), fi->fp));
    return ZBoutputBytes(fi, bytes, count) ? count : -1;
}

int64_t xdr_tell(zkit_fileinfo *fi) {
    if (!fi || !ours(fi->xdr)) return -1;
    XDR *x = fi->xdr;
    RecStream *s = state(x);
    const int64_t p = physical(fi);
    if (p < 0) return -1;
    if (x->x_op == XDR_DECODE) {
        // Bytes taken from the medium but not yet consumed: the stream's
        // buffer, and the read-ahead and pushed-back bytes unless bypassed.
        int64_t held = static_cast<int64_t>(s->inlen - s->inpos + s->aheadlen - s->aheadpos);
        if (!(fi->flags & kBypassAhead)) {
            held += fi->nunget;
            if (fi->ahead_rptr && fi->ahead_rptr < fi->ahead_wptr) held += fi->ahead_wptr - fi->ahead_rptr;
        }
        return p - held;
    }
    if (x->x_op == XDR_ENCODE) return p + static_cast<int64_t>(s->heldlen + s->outlen - 4);
    return -1;
}

XDR *stream_create(zkit_fileinfo *fi, int op) {
    auto *x = static_cast<XDR *>(ZBcalloc(sizeof(XDR)));
    auto *s = static_cast<RecStream *>(ZBcalloc(sizeof(RecStream)));
    if (!x || !s) {
        ZBfree(x);
        ZBfree(s);
        return nullptr;
    }
    s->fi = fi;
    s->outlen = 4;
    x->x_op = static_cast<enum xdr_op>(op);
    x->x_ops = &rs_ops;
    x->x_private = reinterpret_cast<char *>(s);
    return x;
}

bool is_record_stream(XDR *x) { return ours(x); }

bool record_left(XDR *x, uint64_t *left) {
    if (!ours(x)) return false;
    const RecStream *s = state(x);
    if (!s->begun || !s->lastfrag) return false;
    *left = s->fragleft;
    return true;
}

void stream_reset(XDR *x) {
    if (!ours(x)) return;
    RecStream *s = state(x);
    s->inlen = s->inpos = 0;
    drop_ahead(s);
    s->fragleft = 0;
    s->lastfrag = s->begun = s->broken = s->overrun = false;
    s->outlen = 4;
    s->heldlen = 0;
    s->failed = s->lost = false;
}

void drop_record(XDR *x) {
    if (!ours(x)) return;
    RecStream *s = state(x);
    s->outlen = 4;
    s->heldlen = 0;
    s->lost = false;
}

bool end_record(XDR *x, bool keep) {
    if (!ours(x)) return false;
    RecStream *s = state(x);
    if (s->lost) {
        drop_record(x);
        return false;
    }
    if (!flush_fragment(s, true, keep)) return false;
    return keep || !s->fi->fp || std::fflush(s->fi->fp) == 0;
}

bool finish_record(XDR *x) {
    if (!ours(x)) return false;
    RecStream *s = state(x);
    if (!s->begun) return true;
    while (!s->lastfrag || s->fragleft) {
        if (s->fragleft == 0) {
            if (!next_fragment(s)) return false;
            continue;
        }
        if (!payload(s, nullptr, s->fragleft)) return false;
    }
    s->begun = false;
    s->lastfrag = false;
    s->overrun = false;
    return true;
}

bool record_holds(XDR *x, uint64_t need) {
    if (!ours(x)) return false;
    RecStream *s = state(x);
    if (s->begun && s->lastfrag) return s->fragleft >= need;
    // The unread raw bytes (buffer, then what was read ahead before) become
    // the front of the read-ahead, which then grows by what the medium
    // delivers until it holds `need` payload bytes of this record, the
    // record ends, or the input does.
    const size_t buffered = s->inlen - s->inpos, before = s->aheadlen - s->aheadpos;
    size_t len = buffered + before, cap = len > 4096 ? len : 4096;
    char *raw = static_cast<char *>(ZBmalloc(cap));
    if (!raw) return false;
    std::memcpy(raw, s->in + s->inpos, buffered);
    if (before) std::memcpy(raw + buffered, s->ahead + s->aheadpos, before);
    // Raw bytes up to `upto`, reading more when needed.
    auto have = [&](size_t upto) {
        while (len < upto) {
            if (len == cap) {
                const size_t more = cap * 2;
                char *grown = static_cast<char *>(ZBrealloc(raw, more));
                if (!grown) return false;
                raw = grown;
                cap = more;
            }
            const size_t room = cap - len;
            const int got = zbbin::bin_readproc(s->fi, raw + len, room > (1u << 20) ? 1 << 20 : static_cast<int>(room));
            if (got <= 0) return false;
            len += static_cast<size_t>(got);
        }
        return true;
    };
    const int saved = s->fi->status.eof;
    uint64_t found = 0, fragrem = s->begun ? s->fragleft : 0;
    bool last = false;
    size_t off = 0;
    bool enough = false;
    for (;;) {
        if (fragrem) {
            const uint64_t want = need - found < fragrem ? need - found : fragrem;
            if (!have(off + static_cast<size_t>(want))) break;
            found += want;
            off += static_cast<size_t>(want);
            fragrem -= want;
        }
        if (found >= need) {
            enough = true;
            break;
        }
        if (last || !have(off + 4)) break;
        uint32_t v;
        std::memcpy(&v, raw + off, 4);
        v = ntohl(v);
        off += 4;
        last = (v & kLastFragment) != 0;
        fragrem = v & ~kLastFragment;
    }
    // Every byte taken stays for the reads to come.
    s->fi->status.eof = saved;
    ZBfree(s->ahead);
    s->ahead = raw;
    s->aheadlen = len;
    s->aheadpos = 0;
    s->aheadcap = cap;
    s->inlen = s->inpos = 0;
    return enough;
}

bool input_follows(XDR *x) {
    if (!ours(x)) return false;
    RecStream *s = state(x);
    if (s->inpos < s->inlen) return true;
    if (s->begun && (s->fragleft || !s->lastfrag)) return true;
    const int saved = s->fi->status.eof;
    const bool more = refill(s);
    if (!more) s->fi->status.eof = saved;
    return more;
}

bool record_broken(XDR *x) { return ours(x) && state(x)->broken; }

bool record_overrun(XDR *x) { return ours(x) && state(x)->overrun; }

bool record_begun(XDR *x) { return ours(x) && state(x)->begun; }

}  // namespace zbbin
