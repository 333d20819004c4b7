// Opaque bytes and counted strings on XDR streams, byte for byte as the
// platform's xdr_opaque and xdr_string write and read them, but with the
// padding of a decoded item read into the caller's stack: the platform's
// routines read it into one static buffer of the process, which every
// thread decoding at once writes.
#ifndef ZKIT_XDR_OPAQUE_INT_H
#define ZKIT_XDR_OPAQUE_INT_H

#include <rpc/types.h>
#include <rpc/xdr.h>

namespace zbxdr {

// cnt bytes at cp, padded to a multiple of four.
bool_t opaque(XDR *x, void *cp, u_int cnt);
// A string of at most maxsize bytes: its length, then its bytes.  As the
// platform's: decoding into a NULL *cpp allocates size + 1 bytes with the C
// library (the caller frees them with free; a failed read frees them and
// leaves *cpp NULL); freeing frees them and sets *cpp to NULL.
bool_t string(XDR *x, char **cpp, u_int maxsize);

}  // namespace zbxdr

#endif
