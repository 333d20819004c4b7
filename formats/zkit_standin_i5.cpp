// Stand-ins for the provenance-record operations (zkit_bio replaces them):
// clear, free and copy of the texts of an Authorship.
#include <cstring>
#include <ctime>

#include "zorbek.h"

namespace {
// With its terminator this is 37 bytes, and each memcpy of sizeof null_uuid writes all of them, so
// every UUID field needs at least that room.
const char null_uuid[] = "00000000-0000-0000-0000-000000000000";

// Must equal the number of addresses listed in texts(): a shorter list would leave null entries
// that the loops below dereference.
constexpr int ntexts = 18;

// The addresses of the record's texts.
void texts(Authorship *a, char **out[ntexts]) {
    char **all[ntexts] = {&a->itemname,   &a->author,     &a->affiliation, &a->email,
                          &a->author_url, &a->orcid,      &a->version,     &a->comment,
                          &a->info_url,   &a->doi,        &a->literature,  &a->keywords,
                          &a->license_url, &a->category,  &a->repopath,    &a->pubkey,
                          &a->md5,        &a->signature};
    for (int i = 0; i < ntexts; ++i) out[i] = all[i];
}

// Frees nothing and leaves the texts alone, so an owned xrefs array must be released before this
// drops its pointer.
void clear(Authorship *a) {
    a->nxrefs = 0;
    a->xrefs = nullptr;
    std::memcpy(a->base_uuid, null_uuid, sizeof null_uuid);
    std::memcpy(a->version_uuid, null_uuid, sizeof null_uuid);
    std::memcpy(a->instance_uuid, null_uuid, sizeof null_uuid);
    a->sigstat = SIGNATURE_NONE;
    a->date = 0;
    a->regid = 0;
    a->license = LICENSE_CLASS_PROPRIETARY;
    a->flags = 0;
}
}  // namespace

extern "C" {

// With own zero, version points at a literal, so such a record must later go to ZBfreeAuthorship
// with owned zero.
int ZBinitAuthorship(Authorship *a, int flags, int own, ContextP ctx) {
    if (!a) return 0;
    std::memset(a, 0, sizeof *a);
    clear(a);
    a->version = own ? ZBdupString("1.0", ctx) : const_cast<char *>("1.0");
    // Set after clear(), which zeroes both date and flags.
    a->date = std::time(nullptr);
    a->flags = flags ? 1 : 0;
    return flags ? 1 : 0;
}

// Releases the contents only; the record itself stays allocated and is returned empty for reuse.
Authorship *ZBfreeAuthorship(Authorship *a, int owned, ContextP ctx) {
    if (!a) return a;
    char **t[ntexts];
    texts(a, t);
    for (char **p : t) {
        if (owned) ZBcontextFree(*p, ctx);
        *p = nullptr;
    }
    if (owned) ZBcontextFree(a->xrefs, ctx);
    clear(a);
    return a;
}

// The old texts of dst are freed first, so dst must already be initialised, own its texts in ctx
// and differ from src.
uint32_t ZBcopyAuthorship(Authorship *dst, const Authorship *src, ContextP ctx) {
    if (!dst || !src) return 0;
    char **pd[ntexts], **ps[ntexts];
    texts(dst, pd);
    texts(const_cast<Authorship *>(src), ps);
    for (int i = 0; i < ntexts; ++i) {
        ZBcontextFree(*pd[i], ctx);
        *pd[i] = ZBdupString(*ps[i], ctx);
    }
    ZBcontextFree(dst->xrefs, ctx);
    dst->xrefs = nullptr;
    dst->nxrefs = 0;
    if (src->nxrefs > 0 && src->xrefs) {
        dst->xrefs = static_cast<Reference *>(
            ZBdupData(src->xrefs, src->nxrefs * sizeof(Reference), ctx));
        // The count follows only a successful duplication, so a failed one leaves zero references
        // and a null array.
        if (dst->xrefs) dst->nxrefs = src->nxrefs;
    }
    std::memcpy(dst->base_uuid, src->base_uuid, sizeof dst->base_uuid);
    std::memcpy(dst->version_uuid, src->version_uuid, sizeof dst->version_uuid);
    // The copy keeps the base and version identifiers but starts without an instance identifier of
    // its own.
    std::memcpy(dst->instance_uuid, null_uuid, sizeof null_uuid);
    dst->sigstat = src->sigstat;
    dst->license = src->license;
    dst->date = src->date;
    dst->regid = src->regid;
    dst->flags = src->flags;
    return dst->flags;
}

}  // extern "C"
