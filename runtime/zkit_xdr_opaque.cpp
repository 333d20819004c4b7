// Opaque bytes and counted strings on XDR streams (see the header).
#include "runtime/zkit_xdr_opaque_int.h"

#include <cstdlib>
#include <cstring>

namespace zbxdr {

bool_t opaque(XDR *x, void *cp, u_int cnt) {
    if (cnt == 0) return TRUE;
    const u_int pad = (4 - cnt % 4) % 4;
    switch (x->x_op) {
        case XDR_DECODE: {
            char crud[4];
            if (!XDR_GETBYTES(x, static_cast<char *>(cp), cnt)) return FALSE;
            return pad == 0 || XDR_GETBYTES(x, crud, pad);
        }
        case XDR_ENCODE: {
            static const char zero[4] = {0, 0, 0, 0};
            if (!XDR_PUTBYTES(x, static_cast<const char *>(cp), cnt)) return FALSE;
            return pad == 0 || XDR_PUTBYTES(x, zero, pad);
        }
        case XDR_FREE:
            return TRUE;
    }
    return FALSE;
}

bool_t string(XDR *x, char **cpp, u_int maxsize) {
    char *sp = *cpp;
    u_int size = 0;
    switch (x->x_op) {
        case XDR_FREE:
            if (!sp) return TRUE;
            [[fallthrough]];
        case XDR_ENCODE:
            if (!sp) return FALSE;
            size = static_cast<u_int>(std::strlen(sp));
            break;
        case XDR_DECODE:
            break;
    }
    if (!xdr_u_int(x, &size)) return FALSE;
    if (size > maxsize) return FALSE;
    const u_int nodesize = size + 1;
    if (nodesize == 0) return FALSE;
    switch (x->x_op) {
        case XDR_DECODE: {
            const bool own = !sp;
            if (own) *cpp = sp = static_cast<char *>(std::calloc(1, nodesize));
            if (!sp) return FALSE;
            sp[size] = 0;
            if (opaque(x, sp, size)) return TRUE;
            // (an input that ends inside the string: what was made for it
            // goes, where the platform's left it to a caller that has no
            // string to free)
            if (own) {
                std::free(sp);
                *cpp = nullptr;
            }
            return FALSE;
        }
        case XDR_ENCODE:
            return opaque(x, sp, size);
        case XDR_FREE:
            std::free(sp);
            *cpp = nullptr;
            return TRUE;
    }
    return FALSE;
}

}  // namespace zbxdr
