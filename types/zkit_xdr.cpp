// XDR codecs of values: the shared items (texts, 64-bit integers, counted
// vectors and arrays), the codec of every value type of the registry, and
// the table that binds them to the built-in rows.
//
// Every codec serves the three operations of its stream.  Decoding always
// reads into new storage of the announced size, allocated in the context
// of the decoding state (the heap without one), and checks each count read
// before it allocates.  XDR_FREE releases what decoding made and resets
// the cell.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <rpc/types.h>
#include <rpc/xdr.h>
#include <arpa/inet.h>

#include "runtime/zkit_xdr_opaque_int.h"
#include "formats/zkit_zbin_int.h"
#include "types/zkit_standin_11.h"
#include "types/zkit_types_internal.h"
#include "types/zkit_xdr_int.h"
#include "zkit_valuexdr.h"

namespace {

// A length field with these bits all set stands for a NULL text, which keeps NULL apart from an
// empty text of length 0. The encoders of narrow and wide texts refuse a real text whose masked
// length equals this mark.
constexpr uint32_t kNullLength = ZB_STRING_MAXLEN;  // length bits of a NULL text

// x_public must hold a ZBXdrValueState or NULL before a codec runs, since the pointer is cast
// without a check. With NULL, context() answers the heap and version() answers ZB_XDR_VERSION.
ZBXdrValueState *state(XDR *x) { return reinterpret_cast<ZBXdrValueState *>(x->x_public); }

// The operation tables of the platform's memory streams, whose x_handy
// counts the bytes left.
bool is_memory_stream(XDR *x) {
    // The probe is a local static, so its two streams are created once, on the first call, and
    // later calls just compare pointers. The tables are private to the platform library, so
    // creating a stream is the way to learn their addresses.
    static const struct Probe {
        const void *ops[2];
        Probe() {
            alignas(8) static char buf[16];
            XDR a, b;
            xdrmem_create(&a, buf, 8, XDR_DECODE);
            // The platform picks one of two operation tables by the alignment of the buffer
            // address. The aligned buffer yields one and the address one byte further yields the
            // other; without the second probe, streams over unaligned buffers would miss the
            // length check of count_ok().
            xdrmem_create(&b, buf + 1, 8, XDR_DECODE);
            ops[0] = a.x_ops;
            ops[1] = b.x_ops;
        }
    } probe;
    return x->x_ops == probe.ops[0] || x->x_ops == probe.ops[1];
}

}  // namespace

// Each thread has its own copy, starting at 0. constinit makes the compiler reject an initialiser
// that would need code at run time.
constinit thread_local int zbxdrv::nesting = 0;

ContextP zbxdrv::context(XDR *x) {
    ZBXdrValueState *s = state(x);
    return s ? s->ctx : nullptr;
}

int zbxdrv::version(XDR *x) {
    ZBXdrValueState *s = state(x);
    return s ? s->version : ZB_XDR_VERSION;
}

// A count of elements of at least `wire` bytes each that the stream can
// still hold: a memory stream knows the bytes it has left, the record
// stream of a native binary file those of its record once the record's
// last fragment has begun.
bool zbxdrv::count_ok(XDR *x, uint64_t n, uint32_t wire) {
    // The limit comes first, so the product below is taken in 64 bits from a bounded n. A wire
    // size of 0 counts as 1: n = 10 needs 10 bytes with wire 0 and 40 with wire 4, which a memory
    // stream with 39 bytes left refuses.
    if (n > ZB_XDR_MAXCOUNT) return false;
    const uint64_t need = n * (wire ? wire : 1);
    if (is_memory_stream(x) && need > x->x_handy) return false;
    uint64_t left = 0;
    // A stream that cannot tell its remainder passes, so true means "not known to be too many"
    // rather than "the bytes are there". holds() gives the stronger answer, at the price of
    // reading ahead on some streams.
    if (zbbin::record_left(x, &left) && need > left) return false;
    return true;
}

// count_ok() reads nothing and goes first, so an absurd count fails before holds() starts reading
// ahead. Anything but a No from holds() passes, so the reads that follow must still be checked.
bool zbxdrv::count_paid(XDR *x, uint64_t n, uint32_t wire) {
    return count_ok(x, n, wire) && holds(x, n * (wire ? wire : 1)) != Holds::No;
}

namespace {

// The platform's stdio streams, whose private field is the FILE.
bool is_stdio_stream(XDR *x) {
    // The stream is made on stdin merely to learn the operation table; creating it reads nothing.
    static const void *const ops = [] {
        XDR a;
        xdrstdio_create(&a, stdin, XDR_DECODE);
        return static_cast<const void *>(a.x_ops);
    }();
    return x->x_ops == ops;
}

// The operations of the platform's record streams, whose private field is
// their own state.
bool is_rec_ops(const void *x_ops) {
    static const void *const ops = [] {
        // The structure is zeroed because xdrrec_create can run out of memory before it sets
        // x_ops. The table then stays NULL, and the test of ops below keeps NULL from matching a
        // stream. A stream that was made is destroyed again to release its buffers.
        XDR a = {};
        xdrrec_create(&a, 0, 0, nullptr, nullptr, nullptr);
        const void *own = a.x_ops;
        if (own) xdr_destroy(&a);
        return own;
    }();
    return ops && x_ops == ops;
}

// ---- read-ahead on the platform's stdio and record streams ----------------
//
// A stdio stream over a pipe cannot tell its length, nor can a record
// stream tell what its record still holds, so they read ahead.  While bytes
// read ahead wait, the stream works through the operations below
// (x_private stays the stream's own, the bytes wait in a StdioAhead at
// x_base, which neither kind uses), which serve them first and give the
// stream back its own operations once they are taken.  Values come out as
// the platform's operations give them.

using XdrOps = __rpc_xdr::xdr_ops;

// Bytes pos to len of data wait to be served, cap is the allocated size, and own is the operation
// table the stream gets back. Between calls, a stream that carries stdio_ahead_ops has one of
// these at x_base with at least one byte waiting.
struct StdioAhead {
    const XdrOps *own;
    char *data;
    size_t len, pos, cap;
};

StdioAhead *stdio_ahead(XDR *x) { return reinterpret_cast<StdioAhead *>(x->x_base); }
FILE *stdio_file(XDR *x) { return reinterpret_cast<FILE *>(x->x_private); }

// Ends the read-ahead and drops any byte still waiting. The StdioAhead is freed here, so callers
// must not use their pointer to it afterwards. x_base has to return to NULL because holds() takes
// that as the sign that no read-ahead is active.
void stdio_restore(XDR *x) {
    StdioAhead *a = stdio_ahead(x);
    x->x_ops = a->own;
    x->x_base = nullptr;
    ZBfree(a->data);
    ZBfree(a);
}

bool_t sa_getbytes(XDR *x, char *addr, u_int len) {
    StdioAhead *a = stdio_ahead(x);
    // With 6 bytes waiting, a request for 8 copies 6, restores the stream and asks its own
    // operations for the other 2 at addr + 6. k is kept in a local because the restore frees the
    // record that a points to.
    size_t k = a->len - a->pos;
    if (k > len) k = len;
    std::memcpy(addr, a->data + a->pos, k);
    a->pos += k;
    if (a->pos == a->len) stdio_restore(x);
    if (k == len) return TRUE;
    // (all bytes waiting were taken: the stream has its own operations)
    return x->x_ops->x_getbytes(x, addr + k, len - k);
}

bool_t sa_getlong(XDR *x, long *lp) {
    uint32_t v;
    // The four big-endian bytes of an XDR integer may lie partly in the waiting bytes and partly
    // in the stream, so they are fetched through sa_getbytes() rather than taken from the buffer
    // directly.
    if (!sa_getbytes(x, reinterpret_cast<char *>(&v), 4)) return FALSE;
    *lp = static_cast<long>(ntohl(v));
    return TRUE;
}

// Writing ends the read-ahead first; after the restore x_ops is the stream's own table, so the
// call below does not come back here.
bool_t sa_putlong(XDR *x, const long *lp) {
    stdio_restore(x);
    return x->x_ops->x_putlong(x, lp);
}

bool_t sa_putbytes(XDR *x, const char *addr, u_int len) {
    stdio_restore(x);
    return x->x_ops->x_putbytes(x, addr, len);
}

u_int sa_getpos(XDR *x) {
    const StdioAhead *a = stdio_ahead(x);
    // The stream's own position already includes the bytes read ahead, so those still waiting are
    // subtracted: 100 with 30 waiting gives 70. The failure value, all bits set, is passed on as
    // it is, because a subtraction would turn it into a believable position.
    const u_int at = a->own->x_getpostn(x);
    return at == static_cast<u_int>(-1) ? at : at - static_cast<u_int>(a->len - a->pos);
}

// After a move the waiting bytes belong to the old place and must not be served, so they are
// dropped before the stream's own operation sets the position.
bool_t sa_setpos(XDR *x, u_int pos) {
    stdio_restore(x);
    return x->x_ops->x_setpostn(x, pos);
}

// NULL says that no direct access to a buffer is offered and that nothing was consumed;
// xdr_intpairvec() then reads its integers one by one.
int32_t *sa_inline(XDR *, u_int) { return nullptr; }

// The stream's own destroy operation knows nothing of the StdioAhead, so that is released first.
// The table may lack a destroy operation, hence the test.
void sa_destroy(XDR *x) {
    stdio_restore(x);
    if (x->x_ops->x_destroy) x->x_ops->x_destroy(x);
}

bool_t sa_control(XDR *x, int request, void *info) {
    const XdrOps *own = stdio_ahead(x)->own;
    return own->x_control ? own->x_control(x, request, info) : FALSE;
}

// The entries are bound by position, so their order must follow the members of the platform's
// xdr_ops.
const XdrOps stdio_ahead_ops = {
    sa_getlong, sa_putlong, sa_getbytes, sa_putbytes, sa_getpos,
    sa_setpos,  sa_inline,  sa_destroy,  sa_control,
};

// Reads ahead until `need` bytes wait or the input ends; true when they do.
// (a record stream reads whole pieces or fails, at the end of its record:
// then fewer than `need` bytes were there)
bool stdio_holds(XDR *x, uint64_t need) {
    StdioAhead *a = x->x_ops == &stdio_ahead_ops ? stdio_ahead(x) : nullptr;
    if (!a) {
        if (need == 0) return true;
        a = static_cast<StdioAhead *>(ZBcalloc(sizeof(StdioAhead)));
        if (!a) return false;
        a->own = x->x_ops;
        x->x_base = reinterpret_cast<char *>(a);
        x->x_ops = &stdio_ahead_ops;
    }
    // Waiting bytes move to the front, so that need can be compared with len alone: pos 10 and len
    // 50 become pos 0 and len 40.
    if (a->pos) {
        std::memmove(a->data, a->data + a->pos, a->len - a->pos);
        a->len -= a->pos;
        a->pos = 0;
    }
    bool more = true;
    while (a->len < need && more) {
        // At most 1 MiB is requested per round, so the buffer grows with the bytes that really
        // arrive and not with an announced count; a need of 3 MiB takes three rounds. The request
        // never goes past need, so a pipe is not made to wait for bytes nobody asked about.
        const size_t want = need - a->len < (1u << 20) ? static_cast<size_t>(need - a->len) : 1u << 20;
        if (a->len + want > a->cap) {
            // The new size is the larger of what is needed now and twice the old one, which keeps
            // repeated rounds from copying the data every time. If the request fails, the old
            // block and its bytes stay in use and the loop ends.
            const size_t cap = a->len + want > 2 * a->cap ? a->len + want : 2 * a->cap;
            char *grown = static_cast<char *>(ZBrealloc(a->data, cap));
            if (!grown) break;
            a->data = grown;
            a->cap = cap;
        }
        // The record stream's own table is called directly, since x->x_ops now leads to the
        // read-ahead operations, which would serve from the very buffer being filled.
        const size_t n = is_rec_ops(a->own)
                             ? (a->own->x_getbytes(x, a->data + a->len, static_cast<u_int>(want)) ? want : 0)
                             : std::fread(a->data + a->len, 1, want, stdio_file(x));
        a->len += n;
        more = n == want;
    }
    const bool enough = a->len >= need;
    // With nothing waiting the stream gets its own operations back, which keeps the rule that the
    // read-ahead table implies waiting bytes. Bytes that did arrive stay, even when the answer is
    // false, and the next reads receive them.
    if (a->len == 0) stdio_restore(x);
    return enough;
}

}  // namespace

// Gives up the waiting bytes for good. A NULL stream, or one that is not reading ahead, is left
// alone.
void zbxdrv::drop_ahead(XDR *x) {
    if (x && x->x_ops == &stdio_ahead_ops) stdio_restore(x);
}

// Streams that know their remainder answer first; those that must read to find out come later, and
// do so for decoding alone. The count runs from the current read position, with bytes already
// waiting included. A stream that fits none of the cases is passed to own_stream_holds().
zbxdrv::Holds zbxdrv::holds(XDR *x, uint64_t need) {
    if (is_memory_stream(x)) return need <= x->x_handy ? Holds::Yes : Holds::No;
    if (zbbin::is_record_stream(x)) return zbbin::record_holds(x, need) ? Holds::Yes : Holds::No;
    // (bytes read ahead wait already; a record stream reads ahead within
    // its record, up to its end)
    if (x->x_op == XDR_DECODE && x->x_private &&
        (x->x_ops == &stdio_ahead_ops || (!x->x_base && is_rec_ops(x->x_ops))))
        return stdio_holds(x, need) ? Holds::Yes : Holds::No;
    if (x->x_op == XDR_DECODE && x->x_private && is_stdio_stream(x) && !x->x_base) {
        // A regular file tells its length; a pipe or a terminal reads ahead.
        FILE *fp = stdio_file(x);
        struct stat st;
        const int fd = fileno(fp);
        // ftello() takes the buffer of the FILE into account, which the offset of the descriptor
        // would not. It fails on a pipe, and the -1 then sends the stream to the read-ahead.
        const off_t at = fd >= 0 ? ftello(fp) : -1;
        if (at < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return stdio_holds(x, need) ? Holds::Yes : Holds::No;
        // A file of 100 bytes read up to 60 has 40 left: a need of 40 gives Yes, 41 gives No. A
        // position past the end counts as 0 left, where a plain unsigned difference would wrap to
        // a huge number.
        const uint64_t left = st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
        return need <= left ? Holds::Yes : Holds::No;
    }
    return own_stream_holds(x, need);
}


// The platform's item works on a long, which can be wider than 32 bits, so the value passes
// through a local instead of having xdr_long write past a 32-bit member. Under XDR_FREE nothing is
// read and the value stays as it was.
bool zbxdrv::i32(XDR *x, int32_t *v) {
    long l = *v;
    if (!xdr_long(x, &l)) return false;
    *v = static_cast<int32_t>(l);
    return true;
}

bool zbxdrv::u32(XDR *x, uint32_t *v) {
    u_long l = *v;
    if (!xdr_u_long(x, &l)) return false;
    *v = static_cast<uint32_t>(l);
    return true;
}

bool zbxdrv::f32(XDR *x, float *v) { return xdr_float(x, v); }

// Bytes as opaque, into new storage of n + 1 bytes (terminated) when
// decoding.
bool zbxdrv::bytes(XDR *x, char **p, uint32_t n, ContextP ctx) {
    if (x->x_op == XDR_DECODE) {
        if (!count_ok(x, n, 1)) return false;
        // One byte more than n is allocated for the terminator, so n = 0 yields an empty text
        // rather than NULL. The caller's pointer is set after a successful read, so a failed call
        // leaves nothing for the caller to release.
        char *b = static_cast<char *>(ZBcontextMalloc(static_cast<size_t>(n) + 1, ctx));
        if (!b) return false;
        if (n && !zbxdr::opaque(x, b, n)) {
            ZBcontextFree(b, ctx);
            return false;
        }
        b[n] = '\0';
        *p = b;
        return true;
    }
    return n == 0 || zbxdr::opaque(x, *p, n);
}

extern "C" {

int xdr_context_zstring(XDR *x, char **s, ContextP ctx) {
    if (!x || !s) return 0;
    switch (x->x_op) {
        case XDR_FREE:
            ZBcontextFree(*s, ctx);
            *s = nullptr;
            return 1;
        case XDR_ENCODE: {
            size_t len = *s ? std::strlen(*s) : 0;
            if (len > ZB_XDR_MAXCOUNT) return 0;
            // The signed count tells NULL from empty: NULL travels as -1 with no bytes, an empty
            // text as 0, and "abc" as 3 followed by its bytes. When decoding, counts below -1 are
            // refused.
            int32_t n = *s ? static_cast<int32_t>(len) : -1;
            return zbxdrv::i32(x, &n) && (n < 0 || zbxdrv::bytes(x, s, static_cast<uint32_t>(n), ctx));
        }
        default: {
            int32_t n = 0;
            if (!zbxdrv::i32(x, &n) || n < -1) return 0;
            *s = nullptr;
            return n < 0 || zbxdrv::bytes(x, s, static_cast<uint32_t>(n), ctx);
        }
    }
}

int xdr_zstring(XDR *x, char **s) { return x ? xdr_context_zstring(x, s, zbxdrv::context(x)) : 0; }

int xdr_cstring(XDR *x, ZBString *s) {
    if (!x || !s) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        // A set top bit in len marks a text that is not to be freed with the cell; the cell is
        // reset either way.
        if (!(s->len & 0x80000000u)) ZBcontextFree(s->s, ctx);
        *s = ZBString{};
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        uint32_t len = s->s ? s->len & ZB_STRING_MAXLEN : kNullLength;
        if (s->s && len == kNullLength) return 0;  // no room for the NULL mark
        uint32_t word = len | (s->len & 0xFF000000u);
        return zbxdrv::u32(x, &word) && (!s->s || zbxdrv::bytes(x, &s->s, len, ctx));
    }
    uint32_t word = 0;
    if (!zbxdrv::u32(x, &word)) return 0;
    uint32_t len = word & ZB_STRING_MAXLEN;
    *s = ZBString{};
    if (len == kNullLength) return 1;
    if (!zbxdrv::bytes(x, &s->s, len, ctx)) return 0;
    // The top bit is masked off because the decoded text is new storage that XDR_FREE must
    // release. A received word 0x81000005 is thus stored as 0x01000005, with the other high bits
    // kept.
    s->len = len | (word & 0x7F000000u);
    return 1;
}

// The UTF-8 form of a wide text: a byte count and the bytes.
static bool utf8_body(XDR *x, wchar_t **ws, uint32_t chars, ContextP ctx) {
    if (x->x_op == XDR_ENCODE) {
        // The first call measures without a buffer, the second writes. The string has one place
        // more than n for the terminator, which is not sent.
        int n = ZBencodeUTF8(nullptr, 0, *ws);
        if (n < 0) return false;
        std::string u(static_cast<size_t>(n) + 1, '\0');
        ZBencodeUTF8(u.data(), u.size(), *ws);
        int32_t bytes = n;
        char *p = u.data();
        return zbxdrv::i32(x, &bytes) && zbxdrv::bytes(x, &p, static_cast<uint32_t>(n), ctx);
    }
    int32_t bytes = 0;
    // The character count comes from the caller, which has read it already. A character takes at
    // least one byte of UTF-8, so a count larger than the bytes left is refused before the wide
    // buffer is allocated.
    if (!zbxdrv::i32(x, &bytes) || bytes < 0 || !zbxdrv::count_ok(x, chars, 0)) return false;
    char *u = nullptr;
    // The UTF-8 bytes are temporary and live on the heap, not in ctx, because ZBfree releases them
    // below whether or not the conversion succeeds.
    if (!zbxdrv::bytes(x, &u, static_cast<uint32_t>(bytes), nullptr)) return false;
    auto *w = static_cast<wchar_t *>(
        ZBcontextMalloc((static_cast<size_t>(chars) + 1) * sizeof(wchar_t), ctx));
    int got = w ? ZBdecodeUTF8(w, static_cast<int>(chars) + 1, u) : -1;
    ZBfree(u);
    // The caller keeps the announced character count as the length of the text, so a conversion
    // that gives more or fewer characters fails the value.
    if (got < 0 || static_cast<uint32_t>(got) != chars) {
        ZBcontextFree(w, ctx);
        return false;
    }
    w[chars] = 0;
    *ws = w;
    return true;
}

int xdr_unicode(XDR *x, ZBUnicodeString *s) {
    if (!x || !s) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        if (!(s->len & 0x80000000u)) ZBcontextFree(s->ws, ctx);
        *s = ZBUnicodeString{};
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        uint32_t len = s->ws ? s->len & ZB_STRING_MAXLEN : kNullLength;
        if (s->ws && len == kNullLength) return 0;
        uint32_t word = len | (s->len & 0xFF000000u);
        return zbxdrv::u32(x, &word) && (!s->ws || utf8_body(x, &s->ws, len, ctx));
    }
    uint32_t word = 0;
    if (!zbxdrv::u32(x, &word)) return 0;
    uint32_t len = word & ZB_STRING_MAXLEN;
    *s = ZBUnicodeString{};
    if (len == kNullLength) return 1;
    if (!utf8_body(x, &s->ws, len, ctx)) return 0;
    s->len = len | (word & 0x7F000000u);
    return 1;
}

int xdr_ucvelement(XDR *x, wchar_t **s) {
    if (!x || !s) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        ZBcontextFree(*s, ctx);
        *s = nullptr;
        return 1;
    }
    // The slot is looked at before decoding too, so it must hold NULL or a valid wide text on
    // entry. xdr_context_array() provides this by decoding into zeroed storage.
    int32_t n = *s ? static_cast<int32_t>(std::wcslen(*s)) : -1;
    if (!zbxdrv::i32(x, &n) || n < -1) return 0;
    if (x->x_op == XDR_DECODE) *s = nullptr;
    return n < 0 || utf8_body(x, s, static_cast<uint32_t>(n), ctx);
}

int xdr_cuint64(XDR *x, uint64_t *v) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_FREE) return 1;
    // The low word travels first, the reverse of the platform's 64-bit items: 0x0000000100000002
    // is sent as 2, then 1. Both sides must use this codec for the value to survive.
    uint32_t lo = static_cast<uint32_t>(*v), hi = static_cast<uint32_t>(*v >> 32);
    if (!zbxdrv::u32(x, &lo) || !zbxdrv::u32(x, &hi)) return 0;
    *v = static_cast<uint64_t>(hi) << 32 | lo;
    return 1;
}

int xdr_time_t(XDR *x, time_t *t) {
    if (!x || !t) return 0;
    // The stream carries 32 unsigned bits, and decoding widens them without a sign, so 4000000000
    // comes back as 4000000000 and not as a negative time.
    uint32_t v = static_cast<uint32_t>(*t);
    if (!zbxdrv::u32(x, &v)) return 0;
    if (x->x_op == XDR_DECODE) *t = static_cast<time_t>(v);
    return 1;
}

int xdr_clong(XDR *x, long *v) {
    if (!x || !v) return 0;
    int32_t i = static_cast<int32_t>(*v);
    if (!zbxdrv::i32(x, &i)) return 0;
    if (x->x_op == XDR_DECODE) *v = i;
    return 1;
}

int xdr_context_array(XDR *x, void **array, uint32_t *count, uint32_t maxcount,
                      uint32_t elementsize, ZBXdrElementFunc element, ContextP ctx) {
    if (!x || !array || !count || !element || !elementsize) return 0;
    if (x->x_op == XDR_FREE) {
        char *p = static_cast<char *>(*array);
        // The elements release what they point to before the array itself goes. *count is needed
        // for the walk and is not reset here, so the caller has to do that.
        for (uint32_t i = 0; p && i < *count; i++) element(x, p + static_cast<size_t>(i) * elementsize);
        ZBcontextFree(*array, ctx);
        *array = nullptr;
        return 1;
    }
    uint32_t n = *count;
    u_int wire = n;
    // The limit binds encoding as well as decoding, so an array too long for its reader is not
    // written in part.
    if (!xdr_u_int(x, &wire) || wire > maxcount) return 0;
    n = wire;
    if (x->x_op == XDR_DECODE) {
        // An XDR item fills at least four bytes even for a one-byte element, so 1000 elements need
        // at least 4000 bytes in the stream, whatever elementsize is.
        if (!zbxdrv::count_ok(x, n, 4)) return 0;
        *array = n ? ZBcontextCalloc(static_cast<size_t>(n) * elementsize, ctx) : nullptr;
        if (n && !*array) return 0;
        *count = n;
    }
    char *p = static_cast<char *>(*array);
    for (uint32_t i = 0; i < n; i++) {
        if (element(x, p + static_cast<size_t>(i) * elementsize)) continue;
        if (x->x_op == XDR_DECODE) {
            // What was decoded goes; the elements not reached are zero.
            XDR f = *x;
            // The release runs on a copy of the stream, so x keeps its own operation. The free
            // branch moves no stream data, and since it returns without coming back here, the
            // recursion ends after one level.
            f.x_op = XDR_FREE;
            xdr_context_array(&f, array, count, maxcount, elementsize, element, ctx);
            *count = 0;
        }
        return 0;
    }
    return 1;
}

int xdr_carray(XDR *x, void **array, uint32_t *count, uint32_t maxcount, uint32_t elementsize,
               ZBXdrElementFunc element) {
    return x ? xdr_context_array(x, array, count, maxcount, elementsize, element,
                                 zbxdrv::context(x))
             : 0;
}

// A vector cell {size, elements}: elements are decoded into an array of
// the announced size; a vector without elements travels as size 0.
int xdr_vec(XDR *x, PropValueP v, uint32_t elementsize, ZBXdrElementFunc element) {
    if (!x || !v) return 0;
    ContextP ctx = zbxdrv::context(x);
    IntVec &iv = v->iv;  // every counted vector has this shape
    if (x->x_op == XDR_FREE) {
        void *p = iv.elements;
        uint32_t n = iv.size;
        xdr_context_array(x, &p, &n, ZB_XDR_MAXCOUNT, elementsize, element, ctx);
        *v = pv_null;
        return 1;
    }
    uint32_t n = iv.elements ? iv.size : 0;
    if (!zbxdrv::u32(x, &n)) return 0;
    if (x->x_op == XDR_DECODE) {
        *v = pv_null;
        if (!zbxdrv::count_ok(x, n, 4)) return 0;
    }
    if (n == 0) return 1;
    void *p = iv.elements;
    uint32_t got = n;
    // The count travels twice, once as the cell's size and once with the array: three integers go
    // out as 3, 3 and the items. The first count is the limit for the second, and the second
    // becomes the size of the decoded cell.
    if (!xdr_context_array(x, &p, &got, n, elementsize, element, ctx)) return 0;
    if (x->x_op == XDR_DECODE) {
        iv.size = got;
        iv.elements = static_cast<int32_t *>(p);
    }
    return 1;
}

}  // extern "C"

namespace {

// An element codec from a platform item codec.
template <typename T, bool_t (*F)(XDR *, T *)>
int elem(XDR *x, void *p) {
    // The platform codec is a template argument, so each instance is a plain function with the
    // signature that xdr_vec() takes.
    return F(x, static_cast<T *>(p));
}
int elem_u64(XDR *x, void *p) { return xdr_cuint64(x, static_cast<uint64_t *>(p)); }
int elem_zstring(XDR *x, void *p) { return xdr_zstring(x, static_cast<char **>(p)); }
int elem_wide(XDR *x, void *p) { return xdr_ucvelement(x, static_cast<wchar_t **>(p)); }
int elem_coxy(XDR *x, void *p) {
    auto *c = static_cast<CoXY *>(p);
    return xdr_double(x, &c->x) && xdr_double(x, &c->y);
}
int elem_color(XDR *x, void *p) {
    auto *c = static_cast<ZBColor *>(p);
    u_int rgba = c->rgba;
    if (!xdr_u_int(x, &rgba)) return 0;
    c->rgba = rgba;
    return xdr_zstring(x, &c->name);
}
int elem_word(XDR *x, void *p) { return zbxdrv::u32(x, static_cast<uint32_t *>(p)); }

// A scalar cell for which XDR_FREE has nothing to release.
bool scalar_free(XDR *x, PropValueP v) {
    // True means the operation was XDR_FREE and is finished, so the codec returns success at once.
    // Otherwise the cell is untouched.
    if (x->x_op != XDR_FREE) return false;
    *v = pv_null;
    return true;
}

// The qualifier forms after a qualified value.
template <typename Q, typename D>
bool qualifier(XDR *x, Q **qp, bool equal, bool zero, bool (*delta)(XDR *, D *)) {
    ContextP ctx = zbxdrv::context(x);
    Q *q = *qp;
    int32_t form = 0;
    if (x->x_op == XDR_ENCODE) {
        // Form 0 sends no qualifier, form 1 the qualifier word alone, form 2 one delta that serves
        // both sides, form 3 both deltas. Deltas 2 and 3 travel as 3, the word, 2, 3; deltas 2 and
        // 2 as 2, the word, 2. An equality with zero deltas says nothing beyond the value and
        // decodes as no qualifier.
        if (!q || (q->vq == QUALIFIER_EQ && zero)) form = 0;
        else if (zero) form = 1;
        else if (equal) form = 2;
        else form = 3;
    }
    if (!zbxdrv::i32(x, &form)) return false;
    if (x->x_op == XDR_DECODE) {
        *qp = nullptr;
        if (form == 0) return true;
        // The storage is zeroed, so the deltas that form 1 leaves out of the stream decode as 0.
        if (form < 0 || form > 3 || !(q = static_cast<Q *>(ZBcontextCalloc(sizeof(Q), ctx))))
            return false;
    }
    if (form == 0) return true;
    enum_t vq = q->vq;
    // (a word that names no qualifier fails the value)
    bool ok = xdr_enum(x, &vq) && vq >= QUALIFER_NONE && vq <= QUALIFIER_MISSING;
    if (ok) q->vq = static_cast<ValueQualifier>(vq);
    if (ok && form >= 2) ok = delta(x, &q->delta_minus);
    if (ok && form == 3) ok = delta(x, &q->delta_plus);
    if (ok && form == 2) q->delta_plus = q->delta_minus;
    // The new qualifier reaches the cell after all its parts were read; on failure it is released
    // here and *qp stays NULL, so the caller must not free it again.
    if (x->x_op == XDR_DECODE) {
        if (!ok) ZBcontextFree(q, ctx);
        else *qp = q;
    }
    return ok;
}

bool float_equal(float a, float b) {
    // The plain comparison goes first so that two zeros do not end in 0 / 0. The tolerance is
    // relative to b: 100.0005 and 100 differ by about 0.000005 of b and count as equal, while any
    // non-zero a against b = 0 gives infinity and does not.
    return a == b || std::fabs((static_cast<double>(a) - b) / b) < 0.00001;
}

// A dictionary's entries: key, value and, for typed dictionaries, type.
// Decoding keeps the first value of a repeated key, as lookups do.
int dictionary(XDR *x, PropValueP v, bool typed) {
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        ZBdictionaryFree(v, -1, ctx);
        *v = pv_null;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        int32_t n = v->di ? static_cast<int32_t>(v->di->nentries) : 0;
        if (!zbxdrv::i32(x, &n)) return 0;
        int64_t cursor = -1;
        const char *value = nullptr, *type = nullptr;
        while (const char *key = ZBiterateDictionary(v, &cursor, &value, &type)) {
            char *k = const_cast<char *>(key), *val = const_cast<char *>(value),
                 *ty = const_cast<char *>(type);
            if (!xdr_zstring(x, &k) || !xdr_zstring(x, &val) || (typed && !xdr_zstring(x, &ty)))
                return 0;
        }
        return 1;
    }
    int32_t n = 0;
    *v = pv_null;
    // An entry takes at least 8 bytes, the length words of its key and its value, so the count is
    // tested against that before a table is made.
    if (!zbxdrv::i32(x, &n) || n < 0 || !zbxdrv::count_ok(x, static_cast<uint64_t>(n), 8)) return 0;
    if (n == 0) return 1;
    // The buckets a dictionary is made with (the stream carries none), so
    // that entry order and field indexes survive the round trip.
    DictionaryP d = ZBcreateHashTable(5, -1, 20, nullptr, ctx);
    if (!d) return 0;
    bool ok = true;
    for (int32_t i = 0; ok && i < n; i++) {
        // The three texts are read into the heap, not into ctx, and released at the end of every
        // round, also after a failed read. An entry with a NULL key is read and left out.
        char *k = nullptr, *val = nullptr, *ty = nullptr;
        ok = xdr_context_zstring(x, &k, nullptr) && xdr_context_zstring(x, &val, nullptr) &&
             (!typed || xdr_context_zstring(x, &ty, nullptr));
        if (ok && k && !ZBhashTableFind(d, k, nullptr, nullptr))
            ok = ZBstoreTypedDictionaryField(&d, k, val, ty, 1, ctx) != 0;
        ZBfree(k);
        ZBfree(val);
        ZBfree(ty);
    }
    // The table is put into the cell after the loop, because the store function receives the
    // address of d and could change it. On failure the cell then gives ZBdictionaryFree the partly
    // filled table to release.
    v->di = d;
    if (!ok) {
        ZBdictionaryFree(v, -1, ctx);
        *v = pv_null;
    }
    return ok ? 1 : 0;
}

}  // namespace

extern "C" {

int xdr_zorbek_float(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    // The cell holds a double but the stream a 4-byte float, so digits beyond float precision do
    // not survive the trip.
    float f = static_cast<float>(v->d);
    if (!xdr_float(x, &f)) return 0;
    if (x->x_op == XDR_DECODE) v->d = f;
    return 1;
}

int xdr_zorbek_long(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    // Decoding fills 32 bits of the cell; the reset keeps old contents out of the rest.
    if (x->x_op == XDR_DECODE) *v = pv_null;
    return zbxdrv::i32(x, &v->l);
}

int xdr_zorbek_int64(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    return xdr_cuint64(x, &v->u);
}

int xdr_zorbek_double(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    return xdr_double(x, &v->d);
}

int xdr_zorbek_cstring(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_DECODE) *v = pv_null;
    return xdr_cstring(x, &v->S);
}

int xdr_zorbek_unicode(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_DECODE) *v = pv_null;
    return xdr_unicode(x, &v->uc);
}

int xdr_idx(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    // Each 16-bit member takes a full four-byte item, 16 bytes in all.
    return xdr_u_short(x, &v->ix.e_nth) && xdr_u_short(x, &v->ix.e_idx) &&
           xdr_u_short(x, &v->ix.m_nth) && xdr_u_short(x, &v->ix.m_idx);
}

int xdr_cbit64(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    uint32_t low = static_cast<uint32_t>(v->u);
    if (!zbxdrv::u32(x, &low)) return 0;
    if (x->x_op == XDR_DECODE) v->u = low;
    return 1;
}

int xdr_intpair(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    return xdr_int(x, &v->ip.ip_x) && xdr_int(x, &v->ip.ip_y);
}

int xdr_iquad(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    return xdr_short(x, &v->iq.iq_x1) && xdr_short(x, &v->iq.iq_y1) &&
           xdr_short(x, &v->iq.iq_x2) && xdr_short(x, &v->iq.iq_y2);
}

int xdr_floatpair(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    return xdr_float(x, &v->fp.fp_x) && xdr_float(x, &v->fp.fp_y);
}

int xdr_ifp(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    return xdr_int(x, &v->ifp.iv) && xdr_float(x, &v->ifp.fv);
}

int xdr_blob(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        ZBcontextFree(v->b.data, ctx);
        *v = pv_null;
        return 1;
    }
    uint32_t n = v->b.data ? v->b.size : 0;
    if (!zbxdrv::u32(x, &n)) return 0;
    if (x->x_op == XDR_DECODE) *v = pv_null;
    // An empty blob decodes as a reset cell without storage, unlike an empty text. For other sizes
    // bytes() adds a terminator that size does not count.
    if (n == 0) return 1;
    char *p = reinterpret_cast<char *>(v->b.data);
    if (!zbxdrv::bytes(x, &p, n, ctx)) return 0;
    if (x->x_op == XDR_DECODE) {
        v->b.size = n;
        v->b.data = reinterpret_cast<uint8_t *>(p);
    }
    return 1;
}

// The words of a bit vector and, when decoding, the set-bit count word
// after them (also for an empty vector).
int xdr_bvec(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        ZBcontextFree(v->bv.elements, ctx);
        *v = pv_null;
        return 1;
    }
    uint32_t bits = v->bv.elements ? v->bv.size : 0;
    if (!zbxdrv::u32(x, &bits)) return 0;
    if (x->x_op == XDR_ENCODE) {
        if (bits == 0) return 1;
        void *words = v->bv.elements;
        // Rounds up without the overflow that bits + 31 could cause near the 32-bit limit: 32 bits
        // give 1 word, 33 give 2. The case of 0 bits has to be handled before, as bits - 1 would
        // wrap.
        uint32_t n = (bits - 1) / 32 + 1;
        return xdr_context_array(x, &words, &n, n, 4, elem_word, ctx);
    }
    *v = pv_null;
    uint32_t n = bits ? (bits - 1) / 32 + 1 : 0;
    if (!zbxdrv::count_ok(x, n, 4)) return 0;
    auto *words = static_cast<uint32_t *>(ZBcontextCalloc((static_cast<size_t>(n) + 1) * 4, ctx));
    if (!words) return 0;
    if (n) {
        u_int count = 0;
        // The word count in the stream is redundant and has to match the one derived from the bit
        // count, or the value fails.
        if (!xdr_u_int(x, &count) || count != n) {
            ZBcontextFree(words, ctx);
            return 0;
        }
        for (uint32_t i = 0; i < n; i++)
            if (!zbxdrv::u32(x, &words[i])) {
                ZBcontextFree(words, ctx);
                return 0;
            }
        // Bits of the last word past the size (bits run from the word's
        // high end) are none of the vector's: dropped, and not counted.
        if (const uint32_t used = bits % 32) words[n - 1] &= ~0u << (32 - used);
    }
    v->bv.size = bits;
    v->bv.elements = words;
    // The extra word is computed from the decoded bits, as the stream does not carry it. This must
    // follow the masking of the last word, or stray bits would be counted.
    words[n] = static_cast<uint32_t>(ZBbvecBitcount(&v->bv));
    return 1;
}

int xdr_cvec(XDR *x, PropValueP v, void *) {
    // A one-byte element still takes four bytes in the stream: a vector of 3 bytes needs 4 + 4 +
    // 12 = 20.
    return x && v ? xdr_vec(x, v, 1, elem<u_char, xdr_u_char>) : 0;
}
int xdr_svec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, 2, elem<short, xdr_short>) : 0;
}
int xdr_ivec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, 4, elem<int, xdr_int>) : 0;
}
int xdr_fvec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, 4, elem<float, xdr_float>) : 0;
}
int xdr_dvec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, 8, elem<double, xdr_double>) : 0;
}
int xdr_zvec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, sizeof(char *), elem_zstring) : 0;
}
int xdr_ucvec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, sizeof(wchar_t *), elem_wide) : 0;
}
int xdr_uint64vec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, 8, elem_u64) : 0;
}
int xdr_xyvec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, sizeof(CoXY), elem_coxy) : 0;
}
int xdr_colorvec(XDR *x, PropValueP v, void *) {
    return x && v ? xdr_vec(x, v, sizeof(ZBColor), elem_color) : 0;
}

// Pairs without the array count; decoding takes the ints straight from
// the stream's buffer when it offers them.
int xdr_intpairvec(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        ZBcontextFree(v->ipv.elements, ctx);
        *v = pv_null;
        return 1;
    }
    uint32_t n = v->ipv.elements ? v->ipv.size : 0;
    if (!zbxdrv::u32(x, &n)) return 0;
    if (x->x_op == XDR_ENCODE) {
        for (uint32_t i = 0; i < n; i++)
            if (!xdr_int(x, &v->ipv.elements[i].ip_x) || !xdr_int(x, &v->ipv.elements[i].ip_y))
                return 0;
        return 1;
    }
    *v = pv_null;
    if (n == 0) return 1;
    // A pair is two four-byte items, so n pairs are checked as 2n items: 10 pairs need 80 bytes.
    if (!zbxdrv::count_ok(x, static_cast<uint64_t>(n) * 2, 4)) return 0;
    auto *pairs = static_cast<IntPair *>(ZBcontextMalloc(static_cast<size_t>(n) * sizeof(IntPair), ctx));
    if (!pairs) return 0;
    u_int bytes = n * 8;
    // The direct path reads the buffer without the platform's conversion, so each integer is
    // turned from network order here. A NULL answer consumes nothing, and the loop below reads the
    // same bytes.
    if (int32_t *in = xdr_inline(x, bytes)) {
        for (uint32_t i = 0; i < n; i++) {
            pairs[i].ip_x = static_cast<int32_t>(ntohl(static_cast<uint32_t>(in[2 * i])));
            pairs[i].ip_y = static_cast<int32_t>(ntohl(static_cast<uint32_t>(in[2 * i + 1])));
        }
    } else {
        for (uint32_t i = 0; i < n; i++)
            if (!xdr_int(x, &pairs[i].ip_x) || !xdr_int(x, &pairs[i].ip_y)) {
                ZBcontextFree(pairs, ctx);
                return 0;
            }
    }
    v->ipv.size = n;
    v->ipv.elements = pairs;
    return 1;
}

int xdr_sstring(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    if (x->x_op == XDR_ENCODE) {
        // A short string of eight characters fills its cell without a terminator, so it is copied
        // into nine zeroed bytes before being sent as an ordinary text.
        char buf[9] = {};
        std::memcpy(buf, v->ss.s, 8);
        char *p = buf;
        return xdr_context_zstring(x, &p, nullptr);
    }
    char *p = nullptr;
    if (!xdr_context_zstring(x, &p, nullptr)) return 0;
    *v = pv_null;
    // At most eight characters are kept; a longer text is cut, and one of exactly eight is stored
    // without a terminator.
    if (p) std::memcpy(v->ss.s, p, strnlen(p, 8));
    ZBfree(p);
    return 1;
}

int xdr_timespec(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    // The offset is folded into the seconds and not sent: ti 1000 with tz 60 travels as 1000 +
    // 3600 = 4600. A ti of 0 stays 0 whatever the offset, and a negative sum travels as 0.
    int64_t sum = v->tsp.ti + 60 * static_cast<int64_t>(v->tsp.tz);
    uint32_t secs = v->tsp.ti == 0 || sum < 0 ? 0 : static_cast<uint32_t>(sum);
    if (!zbxdrv::u32(x, &secs)) return 0;
    if (x->x_op == XDR_DECODE) {
        *v = pv_null;
        v->tsp.ti = secs;
    }
    return 1;
}

int xdr_color(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_DECODE) *v = pv_null;
    // When freeing, this releases the color's name, so the cell may be reset afterwards but not
    // before.
    int ok = elem_color(x, &v->color);
    if (x->x_op == XDR_FREE) *v = pv_null;
    return ok;
}

int xdr_currency(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (scalar_free(x, v)) return 1;
    if (x->x_op == XDR_DECODE) *v = pv_null;
    if (!zbxdr::opaque(x, v->m.currency, 4) || !xdr_float(x, &v->m.amount)) return 0;
    // The fourth byte is forced to zero, so a decoded code is a terminated text of at most three
    // characters whatever the stream held.
    v->m.currency[3] = '\0';
    return 1;
}

int xdr_iqual(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_FREE) {
        ZBcontextFree(v->qi.q, zbxdrv::context(x));
        *v = pv_null;
        return 1;
    }
    if (x->x_op == XDR_DECODE) *v = pv_null;
    const IntQualifier *q = v->qi.q;
    // These comparisons serve encoding, where they choose the short forms of qualifier(). When
    // decoding, the form comes from the stream.
    bool equal = q && q->delta_minus == q->delta_plus;
    bool zero = equal && q->delta_minus == 0;
    const bool ok = zbxdrv::i32(x, &v->qi.iv) &&
                    qualifier<IntQualifier, int32_t>(x, &v->qi.q, equal, zero, zbxdrv::i32);
    if (!ok && x->x_op == XDR_DECODE) *v = pv_null;  // (the qualifier is released)
    return ok;
}

int xdr_fqual(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_FREE) {
        ZBcontextFree(v->qf.q, zbxdrv::context(x));
        *v = pv_null;
        return 1;
    }
    if (x->x_op == XDR_DECODE) *v = pv_null;
    const FloatQualifier *q = v->qf.q;
    bool equal = q && float_equal(q->delta_minus, q->delta_plus);
    // Deltas below 1e-7 count as zero, and float_equal() lets nearly equal deltas share one item,
    // so rounding noise does not force the longer form.
    bool zero = equal && std::fabs(q->delta_minus) < 1e-7;
    const bool ok = xdr_float(x, &v->qf.fv) &&
                    qualifier<FloatQualifier, float>(x, &v->qf.q, equal, zero, zbxdrv::f32);
    if (!ok && x->x_op == XDR_DECODE) *v = pv_null;  // (the qualifier is released)
    return ok;
}

int xdr_dictionary(XDR *x, PropValueP v, void *) { return x && v ? dictionary(x, v, false) : 0; }
int xdr_typeddictionary(XDR *x, PropValueP v, void *) {
    return x && v ? dictionary(x, v, true) : 0;
}

}  // extern "C"

// Codes whose cells have the same layout share a codec, such as the three text types or the tensor
// and the double vector. Callers must be ready for NULL, the answer for codes that cannot be sent.
ZBPvXdrFunc zbxdrv::builtin_xdr(int code) {
    switch (code) {
        case P_UNKNOWN: case P_FLOAT: return xdr_zorbek_float;
        case P_BOOL: case P_BYTE: case P_SHORT: case P_INT: return xdr_zorbek_long;
        case P_UINT64: case P_INT64: return xdr_zorbek_int64;
        case P_DOUBLE: return xdr_zorbek_double;
        case P_STRING: case P_URL: case P_XMLSTRING: return xdr_zorbek_cstring;
        case P_IDX: return xdr_idx;
        case P_BIT: return xdr_cbit64;
        case P_INTPAIR: return xdr_intpair;
        case P_IQUAD: return xdr_iquad;
        case P_FLOATPAIR: return xdr_floatpair;
        case P_IFPAIR: return xdr_ifp;
        case P_BLOB: return xdr_blob;
        case P_BITVEC: return xdr_bvec;
        case P_BYTEVEC: return xdr_cvec;
        case P_SHORTVEC: return xdr_svec;
        case P_INTVEC: case P_SPARSEINTVEC: return xdr_ivec;
        case P_FLOATVEC: return xdr_fvec;
        case P_DOUBLEVEC: case P_TENSOR: return xdr_dvec;
        case P_STRINGVEC: return xdr_zvec;
        case P_UNICODEVEC: return xdr_ucvec;
        case P_UINT64VEC: return xdr_uint64vec;
        case P_XYVEC: return xdr_xyvec;
        case P_COLORVEC: return xdr_colorvec;
        case P_INTPAIRVEC: return xdr_intpairvec;
        case P_SHORTSTRING: return xdr_sstring;
        case P_UNICODE: return xdr_zorbek_unicode;
        case P_DATE: case P_TIME: case P_DATETIME: return xdr_timespec;
        case P_COLOR: return xdr_color;
        case P_CURRENCY: return xdr_currency;
        case P_IQUAL: return xdr_iqual;
        case P_FQUAL: return xdr_fqual;
        case P_CHOICE: return xdr_choice;
        case P_CHOICEVEC: return xdr_choicevec;
        case P_COMPOUND: return xdr_compound;
        case P_COMPOUNDVEC: return xdr_compoundvec;
        case P_DICTIONARY: return xdr_dictionary;
        case P_TYPEDDICTIONARY: return xdr_typeddictionary;
        case P_DISKFILE: case P_MAPFILE: return xdr_file;
        case P_STRUCTURE: case P_SUBSTRUCTURE: return xdr_pv_structure;
        case P_REACTIONDATA: return xdr_pv_reaction;
        case P_DATASETDATA: return xdr_pv_dataset;
        case P_TREE: case P_QUERY: return xdr_tree;
        case P_TABLEDATA: return zb_standin_xdr_table;
        default: return nullptr;  // P_NETWORKDATA cannot be serialised
    }
}

// The codec comes from the registry row and not from the table above, so whatever the row holds
// now is used. NULL means either a code outside the table or a type without a codec.
ZBPvXdrFunc zbxdrv::codec(int type) {
    zkit_valuetypedesc *row = zb_pvrow(type);
    return row ? row->xdr : nullptr;
}
