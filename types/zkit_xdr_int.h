// Helpers shared by the value codecs (zkit_xdr, zkit_xdr_compound,
// zkit_xdr_objects, zkit_file).
#ifndef ZKIT_XDR_VALUES_INT_H
#define ZKIT_XDR_VALUES_INT_H

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "zorbek.h"

namespace zbxdrv {

// The decoding state's context (NULL: the heap) and format version.
ContextP context(XDR *x);
int version(XDR *x);
// Whether n elements of at least `wire` bytes each may be read.
bool count_ok(XDR *x, uint64_t n, uint32_t wire);
// The same, and paid for by bytes that arrive: not more than the stream
// can still deliver where it knows (holds, below), for counts whose
// elements are made before they are read.
bool count_paid(XDR *x, uint64_t n, uint32_t wire);
// Whether the stream can still deliver `need` bytes, for counts of items
// that take no bytes of their own where they are announced: Yes or No
// when the stream knows (memory streams and stdio streams over regular
// files tell their length; the record streams of native binary files, the
// platform's stdio streams over pipes, the platform's record streams
// (within their record) and the library's gzip and socket streams read
// ahead and keep what they read for the reads that follow), Unknown
// otherwise (streams of other kinds).
enum class Holds { No, Yes, Unknown };
Holds holds(XDR *x, uint64_t need);
// The same for the library's own stream back ends (socket, buffer, gzip).
Holds own_stream_holds(XDR *x, uint64_t need);
// Drops the bytes that holds read ahead on one of the platform's stdio
// streams and gives the stream its own operations back, after a read that
// failed: those bytes belong to the failed item, and the caller may close
// the stream without xdr_destroy, which is all that frees them otherwise.
// (the library's own streams free theirs when they are destroyed)
void drop_ahead(XDR *x);
// 32-bit items through the platform's long codecs, and floats.
bool i32(XDR *x, int32_t *v);
bool u32(XDR *x, uint32_t *v);
bool f32(XDR *x, float *v);
// n bytes as opaque; decoding allocates n + 1 bytes in ctx, terminated.
bool bytes(XDR *x, char **p, uint32_t n, ContextP ctx);
// The values decoded inside a value on the calling thread: compounds and
// choices (a definition may hold itself, and a skipped field may name any
// definition), trees, and the ensembles, reactions and datasets that values
// and datasets carry.  A stream can nest these as deep as it is long; past
// kMaxNesting the decoder fails the value (the reader reports it as any
// value it cannot read) rather than read it down the stack.  Stored values
// nest a few levels.
extern constinit thread_local int nesting;
constexpr int kMaxNesting = 256;
struct NestedDecode {
    const bool ok = ++nesting <= kMaxNesting;
    ~NestedDecode() { --nesting; }
    NestedDecode() = default;
    NestedDecode(const NestedDecode &) = delete;
    NestedDecode &operator=(const NestedDecode &) = delete;
};
// The Xdr member of a type, or NULL.
ZBPvXdrFunc codec(int type);
// The built-in row's codec.
ZBPvXdrFunc builtin_xdr(int code);

}  // namespace zbxdrv

#endif
