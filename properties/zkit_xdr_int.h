// The platform's XDR streams for the remote-transfer encoders.  The public
// headers name the stream by its record tag (struct __rpc_xdr), which is the
// platform's XDR.
#ifndef ZKIT_XDR_INT_H
#define ZKIT_XDR_INT_H

#include "zorbek.h"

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

extern "C" {
// Encoders of the structure-format layer this module writes through.
// xdr_bio: an authorship record (encoding writes its qualified name first;
// decoding starts after the name).  xdr_ps: a property definition with its
// settings.  ZBwriteBinChemobjListSlot: the values of one slot of a list.
int xdr_bio(void *xdrs, Authorship *a);
int xdr_ps(void *xdrs, PropDefinitionP *ps, int withsettings);
int ZBwriteBinChemobjListSlot(void *xdrs, zkit_control *list, int slot, int withvalues,
                              void *reserved1, void *reserved2);
}

#endif
