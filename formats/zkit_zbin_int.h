// The native binary format's own 64-bit codecs: two unsigned 32-bit XDR
// words, the low-order word first.  They live in a namespace of their own,
// so that libtirpc's primitives of the same names (high word first) stay
// what every other user of libtirpc in the process gets.
#ifndef ZKIT_ZBIN_INT_H
#define ZKIT_ZBIN_INT_H

#include <rpc/rpc.h>

#include <cstdint>

namespace zbbin {

// 1 or 0; in free mode they do nothing and return 1.
int xdr_uint64_t(XDR *xdrs, uint64_t *value);
int xdr_int64_t(XDR *xdrs, int64_t *value);

}  // namespace zbbin

#endif  // ZKIT_ZBIN_INT_H
