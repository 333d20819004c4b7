// The platform's XDR streams for the remote-transfer encoders.  The public
// headers name the stream by its record tag (struct __rpc_xdr), which is the
// platform's XDR.
#ifndef ZKIT_XDR_INT_H
#define ZKIT_XDR_INT_H

#include "zorbek.h"
#include "zkit_filefmt.h"

#include <rpc/types.h>
#include <rpc/xdr.h>

using ZBXdr = XDR;

inline ZBXdr *zb_xdr(void *xdrs) { return static_cast<ZBXdr *>(xdrs); }

namespace zbxdr {

// Longest text a decoder accepts (a peer cannot make it allocate more).
constexpr u_int kMaxText = 1u << 24;

// A nullable text: a presence flag, then the text.  Decoding replaces *s
// (owned or NULL) by an owned copy (ZBmalloc) or NULL.
bool text(ZBXdr *x, char **s);
// A text that is always present ("" for NULL when encoding).
bool plain_text(ZBXdr *x, char **s);
bool i32(ZBXdr *x, int32_t *v);
bool u32(ZBXdr *x, uint32_t *v);

}  // namespace zbxdr


#endif
