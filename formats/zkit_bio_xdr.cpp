// The two XDR forms of the provenance record: the full form of datasets and
// tables, and the short form heading property definitions and filters.
#include <cstring>
#include <initializer_list>

#include "runtime/zkit_xdr_opaque_int.h"
#include "zkit_filefmt.h"
#include "zkit_valuexdr.h"
#include "types/zkit_xdr_int.h"

namespace {

// The terminator is left out of the limit, so a decoded name of full length still fits a buffer of
// ZB_QUALIFIED_NAME_SIZE.
constexpr u_int kMaxQualifiedName = ZB_QUALIFIED_NAME_SIZE - 1;
constexpr int32_t kMaxRefs = 65535;

bool zstr(XDR *x, char **s, ContextP ctx) {
    // The record may hold an old or unset pointer when decoding starts; clearing it keeps the
    // string decoder from seeing it.
    if (x->x_op == XDR_DECODE) *s = nullptr;
    return xdr_context_zstring(x, s, ctx) != 0;
}

// The qualified name when encoding; decoding stores it, "#" and id
// included, as a heap text in itemname.
bool qualified_name(XDR *x, Authorship *a) {
    char buf[ZB_QUALIFIED_NAME_SIZE];
    if (x->x_op == XDR_ENCODE) {
        // A record without a usable name is written as an empty string, because ZBgetQualifiedName
        // empties buf before it gives up.
        char *p = ZBgetQualifiedName(buf, a) ? buf : buf;
        return zbxdr::string(x, &p, kMaxQualifiedName);
    }
    char *p = buf;
    if (!zbxdr::string(x, &p, kMaxQualifiedName)) return false;
    a->itemname = buf[0] ? ZBdupString(buf, nullptr) : nullptr;
    // An empty name is a success with a null itemname; only a failed copy of a real name is an
    // error.
    return !buf[0] || a->itemname;
}

bool time_field(XDR *x, time_t *t) {
    u_long v = static_cast<u_long>(*t);
    if (!xdr_u_long(x, &v)) return false;
    // The value has 32 bits in the stream. Going through uint32_t keeps the upper half positive:
    // 0x80000000 becomes 2147483648, a date in 2038, and not a negative time.
    if (x->x_op == XDR_DECODE) *t = static_cast<time_t>(static_cast<uint32_t>(v));
    return true;
}

// A decoded value outside lo..hi (other than `also`) fails the decode: the
// field's type cannot hold what a broken or hostile stream sends.
template <class E>
bool enum_field(XDR *x, E *e, enum_t lo, enum_t hi, enum_t also) {
    // When decoding, *e may not be set yet, so the variable starts from lo instead of reading it.
    enum_t v = x->x_op == XDR_DECODE ? lo : static_cast<enum_t>(*e);
    if (!xdr_enum(x, &v)) return false;
    if (x->x_op != XDR_DECODE) return true;
    if ((v < lo || v > hi) && v != also) return false;
    *e = static_cast<E>(v);
    return true;
}

bool enum_field(XDR *x, SignatureStatus *e) {
    return enum_field(x, e, SIGNATURE_NONE, SIGNATURE_INVALID, SIGNATURE_NONE);
}
// LICENSE_CLASS_UNKNOWN is let through by name, wherever it lies relative to the range.
bool enum_field(XDR *x, LicenseType *e) {
    return enum_field(x, e, LICENSE_CLASS_MORVANTA, LICENSE_CLASS_PROPRIETARY,
                      LICENSE_CLASS_UNKNOWN);
}
bool enum_field(XDR *x, RefCategory *e) { return enum_field(x, e, REF_NONE, REF_USES, REF_NONE); }

bool uuid(XDR *x, char *u) {
    if (!zbxdr::opaque(x, u, ZB_UUID_SIZE)) return false;
    // Ends the text after a decode whatever the stream held in the last byte.
    u[ZB_UUID_SIZE - 1] = '\0';
    return true;
}

}  // namespace

extern "C" {

// The order of these calls is the stream format, so both directions share one sequence and a field
// cannot be moved without breaking stored data. A failed decode leaves the fields read so far in
// the record, for the caller to release.
int xdr_authorship(struct __rpc_xdr *xdrs, Authorship *a, int version) {
    XDR *x = xdrs;
    if (!x || !a) return 0;
    if (x->x_op == XDR_FREE) return 1;
    ContextP ctx = x->x_op == XDR_DECODE ? zbxdrv::context(x) : nullptr;
    if (!qualified_name(x, a)) return 0;
    for (char **t : {&a->author, &a->affiliation, &a->email, &a->version, &a->comment})
        if (!zstr(x, t, ctx)) return 0;
    if (!time_field(x, &a->date) || !xdr_uint32_t(x, &a->flags)) return 0;
    for (char **t : {&a->pubkey, &a->signature, &a->md5})
        if (!zstr(x, t, ctx)) return 0;
    if (!enum_field(x, &a->sigstat)) return 0;
    for (char **t : {&a->author_url, &a->info_url, &a->doi, &a->literature})
        if (!zstr(x, t, ctx)) return 0;
    if (!enum_field(x, &a->license) || !zstr(x, &a->license_url, ctx)) return 0;
    if (!uuid(x, a->base_uuid) || !uuid(x, a->version_uuid) || !uuid(x, a->instance_uuid)) return 0;
    // The encoder writes orcid whatever the version, so its output has to be decoded with a
    // version above 0. With version 0 the field is skipped and keeps its earlier value.
    if ((x->x_op == XDR_ENCODE || version > 0) && !zstr(x, &a->orcid, ctx)) return 0;
    if (!zstr(x, &a->repopath, ctx) || !zstr(x, &a->category, ctx)) return 0;
    int32_t n = a->xrefs ? a->nxrefs : 0;
    if (!zbxdrv::i32(x, &n)) return 0;
    if (x->x_op == XDR_DECODE) {
        // Cleared before the count is checked, so a rejected count leaves no old array behind.
        a->nxrefs = 0;
        a->xrefs = nullptr;
        // The count comes from the stream and must be bounded before it sizes an allocation.
        if (n < 0 || n > kMaxRefs || !zbxdrv::count_ok(x, static_cast<uint32_t>(n), 44)) return 0;
        if (n) {
            a->xrefs = static_cast<Reference *>(ZBcontextCalloc(n * sizeof(Reference), ctx));
            if (!a->xrefs) return 0;
        }
    }
    for (int32_t i = 0; i < n; i++) {
        if (!enum_field(x, &a->xrefs[i].refcat) || !uuid(x, a->xrefs[i].uuid)) return 0;
        // The count grows with each finished entry, so after a failure it covers just the
        // references that were read.
        if (x->x_op == XDR_DECODE) a->nxrefs = i + 1;
    }
    return 1;
}

int xdr_bio(struct __rpc_xdr *xdrs, Authorship *a) {
    XDR *x = xdrs;
    if (!x || !a) return 0;
    if (x->x_op == XDR_FREE) return 1;
    ContextP ctx = x->x_op == XDR_DECODE ? zbxdrv::context(x) : nullptr;
    // Encoding writes the name, but decoding does not read it: the caller must have taken it off
    // the stream before calling this function.
    if (x->x_op == XDR_ENCODE && !qualified_name(x, a)) return 0;
    for (char **t : {&a->author, &a->email, &a->version, &a->comment})
        if (!zstr(x, t, ctx)) return 0;
    if (!time_field(x, &a->date) || !xdr_uint32_t(x, &a->flags)) return 0;
    for (char **t : {&a->pubkey, &a->signature, &a->md5})
        if (!zstr(x, t, ctx)) return 0;
    return enum_field(x, &a->sigstat) ? 1 : 0;
}

}  // extern "C"
