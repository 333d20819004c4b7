// Stand-ins for calls of the value text and remote-transfer modules into
// modules that are being built elsewhere; each is replaced by its owner.
// The encoders cover the value types the transfer tests use (the slot
// writer every type with a value codec) and fail cleanly (error 24) for
// every other one.
#include <cstring>
#include <string>

#include "properties/zkit_propout_int.h"
#include "properties/zkit_pstatus_int.h"
#include "properties/zkit_xdr_int.h"
#include "types/zkit_types_internal.h"

namespace {

constexpr int kNotImplemented = 24;

bool is_text_type(int t) { return t == P_STRING || t == P_URL || t == P_XMLSTRING; }

// ---- value-type operations (replaced by the value types' own FileOutput).

// The file form of the plain numeric and text values: their text form,
// texts escaped for XML.
int plain_file_output(FILE *fp, PropValueP v, uint32_t flags, intptr_t a, const char *penum,
                      int precision, PropDefinitionP ps, int, int64_t idx, const char *,
                      int *) {
    if (!fp || !ps) return -1;
    ZBPvStringOutputFunc output = zb10_output_method(ps->pvtype);
    if (!output) return -1;
    std::string buf(256, '\0');
    size_t len = 0;
    while (!output(buf.data(), buf.size(), v, flags, a, penum, precision, ps, idx, &len)) {
        if (buf.size() >= (size_t(64) << 20)) return -1;
        buf.resize(buf.size() * 4);
    }
    buf.resize(len);
    if (is_text_type(ps->pvtype)) {
        std::string esc;
        for (char ch : buf) {
            switch (ch) {
            case '&': esc += "&amp;"; break;
            case '<': esc += "&lt;"; break;
            case '>': esc += "&gt;"; break;
            default: esc.push_back(ch);
            }
        }
        buf.swap(esc);
    }
    if (std::fwrite(buf.data(), 1, buf.size(), fp) != buf.size()) return -1;
    return static_cast<int>(buf.size());
}

}  // namespace

extern "C" {

ZBPvStringInputFunc zb40_input_method(PropDefinitionP def, int64_t) {
    return def ? zb10_input_method(def->pvtype) : nullptr;
}

ZBPvFileOutputFunc zb40_file_output_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    if (r && r->fileoutput) return r->fileoutput;
    return zb10_output_method(type) ? plain_file_output : nullptr;
}

// ---- structure-format encoders (replaced by the native binary encodings).

int xdr_bio(void *xdrs, Authorship *a) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x || !a) return 0;
    if (x->x_op == XDR_ENCODE) {
        char qname[ZB_QUALIFIED_NAME_SIZE];
        char *name = ZBgetQualifiedName(qname, a) ? qname : const_cast<char *>("");
        if (!zbxdr::plain_text(x, &name)) return 0;
    }
    char **texts[] = {&a->author,   &a->affiliation, &a->email,    &a->author_url, &a->orcid,
                      &a->version,  &a->comment,     &a->info_url, &a->doi,        &a->literature,
                      &a->keywords, &a->license_url, &a->category, &a->repopath,   &a->pubkey,
                      &a->md5,      &a->signature};
    for (char **t : texts)
        if (!zbxdr::text(x, t)) return 0;
    int64_t date = static_cast<int64_t>(a->date);
    int32_t license = static_cast<int32_t>(a->license);
    if (!xdr_int64_t(x, &date) || !zbxdr::i32(x, &license)) return 0;
    char *uuids[] = {a->base_uuid, a->version_uuid};
    for (char *u : uuids)
        if (!xdr_opaque(x, u, ZB_UUID_SIZE)) return 0;
    if (x->x_op == XDR_DECODE) {
        a->date = static_cast<time_t>(date);
        a->license = static_cast<LicenseType>(license);
        a->base_uuid[ZB_UUID_SIZE - 1] = a->version_uuid[ZB_UUID_SIZE - 1] = 0;
    }
    return 1;
}

// Definitions are only sent: the value type, class, slot width and the
// value texts.  The server password is never sent.
int xdr_ps(void *xdrs, PropDefinitionP *psp, int) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x || !psp || !*psp) return 0;
    if (x->x_op != XDR_ENCODE) return ZBerror(nullptr, kNotImplemented);
    PropDefinitionP ps = *psp;
    uint32_t type = static_cast<uint32_t>(ps->pvtype), cls = static_cast<uint32_t>(ps->pobjclass);
    int32_t width = ps->pslotwidth;
    char *password = const_cast<char *>("");
    return xdr_bio(xdrs, &ps->author) && zbxdr::u32(x, &type) && zbxdr::u32(x, &cls) &&
           zbxdr::i32(x, &width) && zbxdr::text(x, &ps->penum) && zbxdr::text(x, &ps->pdefault) &&
           zbxdr::plain_text(x, &password);
}

int ZBwriteBinChemobjListSlot(void *xdrs, zkit_control *list, int slot, int, void *, void *) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x || !list || slot < 0 || slot >= static_cast<int>(list->status.pvslot_alloc)) return 0;
    PropDefinitionP ps = list->propdesc[slot].ps;
    if (!ps) return 0;
    const int type = ps->pvtype;
    const int width = ps->pslotwidth > 1 ? 2 : 1;
    const bool single = list->typedata && list->typedata->pobjclass == P_ENS;
    uint32_t n = single ? (list->first ? 1 : 0) : list->n;
    int32_t s = slot, w = width;
    if (!zbxdr::i32(x, &s) || !zbxdr::i32(x, &w) || !zbxdr::u32(x, &n)) return 0;
    for (zkit_chemobj *o = list->first; o; o = single ? nullptr : o->next) {
        if (slot + width > o->pvslot_alloc) return 0;
        for (int k = 0; k < width; k++) {
            PropValue &v = o->pval[slot + k];
            bool ok;
            switch (type) {
            case P_BOOL: case P_BYTE: case P_SHORT: case P_INT: ok = xdr_int32_t(x, &v.l); break;
            case P_INT64: case P_UINT64: case P_BIT: ok = xdr_int64_t(x, &v.ll); break;
            case P_FLOAT: case P_DOUBLE: case P_UNKNOWN: ok = xdr_double(x, &v.d); break;
            default:
                if (is_text_type(type)) {
                    ok = zbxdr::text(x, &v.S.s);
                    break;
                }
                // Every other value travels in its type's codec.
                ZBPvXdrFunc codec = zb_pvrow(type) ? zb_pvrow(type)->xdr : nullptr;
                if (!codec) return ZBerror(nullptr, kNotImplemented);
                ok = codec(x, &v, nullptr) != 0;
            }
            if (!ok) return 0;
        }
    }
    return 1;
}

}  // extern "C"
