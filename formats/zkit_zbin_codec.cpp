// Small codecs of the native binary format: the 64-bit words (low-order
// word first) and the reaction roles of member-ensemble status words.
#include "formats/zkit_zbin_int.h"

#include "zorbek.h"

namespace zbbin {

int xdr_uint64_t(XDR *xdrs, uint64_t *value) {
    if (!xdrs || !value) return 0;
    if (xdrs->x_op == XDR_FREE) return 1;
    u_int lo = static_cast<u_int>(*value & 0xFFFFFFFFu);
    u_int hi = static_cast<u_int>(*value >> 32);
    if (!xdr_u_int(xdrs, &lo) || !xdr_u_int(xdrs, &hi)) return 0;
    if (xdrs->x_op == XDR_DECODE) *value = static_cast<uint64_t>(hi) << 32 | lo;
    return 1;
}

int xdr_int64_t(XDR *xdrs, int64_t *value) {
    if (!xdrs || !value) return 0;
    uint64_t u = static_cast<uint64_t>(*value);
    if (!zbbin::xdr_uint64_t(xdrs, &u)) return 0;
    if (xdrs->x_op == XDR_DECODE) *value = static_cast<int64_t>(u);
    return 1;
}

}  // namespace zbbin

namespace {

// Role bits in the order a status word is tested; role = position + 1
// in kRoleBit.
constexpr unsigned kRoleBit[8] = {0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200};
constexpr int kTestOrder[8] = {1, 2, 5, 7, 3, 4, 6, 8};

}  // namespace

extern "C" {

int ZBxdrUint64(XDR *xdrs, uint64_t *value) { return zbbin::xdr_uint64_t(xdrs, value); }

int ZBxdrInt64(XDR *xdrs, int64_t *value) { return zbbin::xdr_int64_t(xdrs, value); }

int ZBgetFlagFromReactionStatus(int role) {
    return role >= 1 && role <= 8 ? static_cast<int>(kRoleBit[role - 1]) : 0;
}

int ZBgetReactionStatusFromFlag(int word) {
    const unsigned w = static_cast<unsigned>(word);
    for (int role : kTestOrder)
        if (w & kRoleBit[role - 1]) return role;
    return 0;
}

}  // extern "C"
