// The provenance record: initialising, freeing, copying, making owned,
// the toolkit's own authorship and the qualified name.
#include "zkit_core.h"

#include "formats/zkit_bio_int.h"
#include "runtime/zkit_global_int.h"

#include <cstring>
#include <ctime>

// The toolkit maker's identity, written into the records of built-in items.
#define ZB_SYSTEM_AUTHOR "ZORBEK developers"
#define ZB_SYSTEM_AFFILIATION "ZORBEK toolkit project"
#define ZB_SYSTEM_EMAIL "zorbek@toolkit.invalid"
#define ZB_SYSTEM_URL "https://toolkit.invalid/zorbek"
#define ZB_SYSTEM_LICENSE_URL "https://toolkit.invalid/zorbek/license"

namespace {
// A null text stays null, so a null result for a text that was present means the copy could not be
// made; dynamize_authorship depends on that difference.
char *own_copy(const char *s, ContextP ctx) { return s ? ZBdupString(s, ctx) : nullptr; }

// Drops const without copying. The record then points at memory it does not own and must not be
// passed to ZBfreeAuthorship with owned set.
char *borrow(const char *s) { return const_cast<char *>(s); }

// Every text field of the record, in declaration order.
const int kTextFields = 18;
// Hands out the addresses of the pointers, not the texts, so that freeing, copying and dynamizing
// can replace each field in one loop. A text field added to the record must be listed here and
// counted in kTextFields, or those three would pass it by.
void text_fields(Authorship *a, char **out[kTextFields]) {
    char **all[kTextFields] = {&a->itemname,    &a->author,   &a->affiliation, &a->email,
                               &a->author_url,  &a->orcid,    &a->version,     &a->comment,
                               &a->info_url,    &a->doi,      &a->literature,  &a->keywords,
                               &a->license_url, &a->category, &a->repopath,    &a->pubkey,
                               &a->md5,         &a->signature};
    for (int i = 0; i < kTextFields; i++) out[i] = all[i];
}

void null_uuids(Authorship *a) {
    std::memcpy(a->base_uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
    std::memcpy(a->version_uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
    std::memcpy(a->instance_uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
}

// Null and empty texts count as blank too. The cast keeps characters above 127 from reaching the
// test as negative values.
bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!zb_is_white((unsigned char)*s)) return false;
    return true;
}
}  // namespace

// The result is the flag reduced to 0 or 1, given even when there is no record to fill.
extern "C" int ZBinitAuthorship(Authorship *a, int flags, int own, ContextP ctx) {
    if (!a) return flags ? 1 : 0;
    // Pointers already in the record are overwritten, not freed, so texts it owns have to be
    // released beforehand.
    std::memset(a, 0, sizeof *a);
    const char *author = globcontrol.usercopy ? globcontrol.usercopy : globcontrol.username;
    const char *from[] = {author, globcontrol.useraffiliation, globcontrol.useremail,
                          globcontrol.userpubkey, "1.0"};
    char **to[] = {&a->author, &a->affiliation, &a->email, &a->pubkey, &a->version};
    // With own zero the five texts point into the global settings and at the literal version text;
    // ZBdynamizeAuthorship or own_authorship can later turn them into copies.
    for (int i = 0; i < 5; i++) *to[i] = own ? own_copy(from[i], ctx) : borrow(from[i]);
    a->date = time(nullptr);
    a->license = LICENSE_CLASS_PROPRIETARY;
    null_uuids(a);
    a->sigstat = SIGNATURE_NONE;
    a->flags = flags ? 1 : 0;
    return flags ? 1 : 0;
}

// With owned zero the pointers are only dropped, which suits a record with borrowed texts. The
// record itself is not freed: it comes back cleared and can be filled again.
extern "C" Authorship *ZBfreeAuthorship(Authorship *a, int owned, ContextP ctx) {
    if (!a) return a;
    char **fields[kTextFields];
    text_fields(a, fields);
    for (int i = 0; i < kTextFields; i++) {
        if (owned) ZBcontextFree(*fields[i], ctx);
        *fields[i] = nullptr;
    }
    if (owned) ZBcontextFree(a->xrefs, ctx);
    a->xrefs = nullptr;
    a->nxrefs = 0;
    null_uuids(a);
    a->sigstat = SIGNATURE_NONE;
    a->date = 0;
    a->regid = 0;
    a->license = LICENSE_CLASS_PROPRIETARY;
    a->flags = 0;
    return a;
}

extern "C" uint32_t ZBcopyAuthorship(Authorship *dst, const Authorship *src, ContextP ctx) {
    // Copying a record onto itself has to stop here, because the loop below frees each target text
    // before it copies the source text.
    if (!dst || !src || dst == src) return src ? src->flags : 0;
    char **d[kTextFields], **sf[kTextFields];
    text_fields(dst, d);
    text_fields(const_cast<Authorship *>(src), sf);
    for (int i = 0; i < kTextFields; i++) {
        // The old texts of dst are freed, so they must be null or belong to ctx; a freshly
        // declared record has to be initialised first.
        ZBcontextFree(*d[i], ctx);
        *d[i] = own_copy(*sf[i], ctx);
    }
    if (src->nxrefs > 0 && src->xrefs) {
        size_t bytes = (size_t)src->nxrefs * sizeof(Reference);
        void *p = ZBcontextRealloc(dst->xrefs, bytes, ctx);
        // Pointer and count change together, so nxrefs is not raised to the new number when the
        // larger block could not be had.
        if (p) {
            std::memcpy(p, src->xrefs, bytes);
            dst->xrefs = static_cast<Reference *>(p);
            dst->nxrefs = src->nxrefs;
        }
    } else {
        ZBcontextFree(dst->xrefs, ctx);
        dst->xrefs = nullptr;
        dst->nxrefs = 0;
    }
    std::memcpy(dst->base_uuid, src->base_uuid, ZB_UUID_SIZE);
    std::memcpy(dst->version_uuid, src->version_uuid, ZB_UUID_SIZE);
    // The copy keeps the base and version identity but gets no instance identity of its own.
    std::memcpy(dst->instance_uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
    dst->sigstat = src->sigstat;
    dst->license = src->license;
    dst->date = src->date;
    dst->regid = src->regid;
    dst->flags = src->flags;
    return dst->flags;
}

// The record's texts and references replaced by its own copies; one that
// cannot be made is left null (false then).
bool zbbio::dynamize_authorship(Authorship *a, ContextP ctx) {
    if (!a) return true;
    char **fields[kTextFields];
    text_fields(a, fields);
    bool whole = true;
    for (int i = 0; i < kTextFields; i++) {
        // The old pointer is replaced without being freed, since it may be borrowed. A caller
        // whose record owned its texts must keep the old pointers to release them.
        const char *was = *fields[i];
        *fields[i] = own_copy(was, ctx);
        if (was && !*fields[i]) whole = false;
    }
    if (a->nxrefs > 0 && a->xrefs) {
        void *p = ZBdupData(a->xrefs, (size_t)a->nxrefs * sizeof(Reference), ctx);
        a->xrefs = static_cast<Reference *>(p);
        if (!p) {
            // The count must not promise references that the null array does not have.
            a->nxrefs = 0;
            whole = false;
        }
    } else {
        a->xrefs = nullptr;
        a->nxrefs = 0;
    }
    return whole;
}

extern "C" void ZBdynamizeAuthorship(Authorship *a, ContextP ctx) { zbbio::dynamize_authorship(a, ctx); }

// The record's texts and references made its own copies, all of them or,
// when one cannot be made, none (the record as it was, and false).
bool zbbio::own_authorship(Authorship *a, ContextP ctx) {
    if (!a) return false;
    // The work is done on a shallow copy. By the time it fails, dynamize_authorship has replaced
    // each text and the reference array by a copy or null, so freeing it cannot reach what the
    // caller's record points at.
    Authorship copy = *a;
    if (!dynamize_authorship(&copy, ctx)) {
        ZBfreeAuthorship(&copy, 1, ctx);
        return false;
    }
    *a = copy;
    return true;
}

// Only these six fields change, and earlier texts in them are overwritten without being freed;
// name, version and date stay as they were.
extern "C" void ZBsetSystemAuthor(Authorship *a, ContextP ctx) {
    if (!a) return;
    a->author = own_copy(ZB_SYSTEM_AUTHOR, ctx);
    a->affiliation = own_copy(ZB_SYSTEM_AFFILIATION, ctx);
    a->email = own_copy(ZB_SYSTEM_EMAIL, ctx);
    a->author_url = own_copy(ZB_SYSTEM_URL, ctx);
    a->license = LICENSE_CLASS_MORVANTA;
    a->license_url = own_copy(ZB_SYSTEM_LICENSE_URL, ctx);
}

// The buffer must hold ZB_QUALIFIED_NAME_SIZE bytes. Without a usable name the result is null and
// buf an empty string, which the XDR encoder relies on.
extern "C" char *ZBgetQualifiedName(char *buf, const Authorship *a) {
    if (!buf) return nullptr;
    buf[0] = '\0';
    if (!a || blank(a->itemname)) return nullptr;
    size_t n = strnlen(a->itemname, 64);
    // A decoded record keeps "name#id" in itemname with regid 0: only the
    // name part is cut, so that the id survives a second encoding.
    const char *hash = a->regid ? nullptr : std::strrchr(a->itemname, '#');
    // Only a "#" followed by nothing but digits counts as an id. "abc#12" passes, while "abc#" and
    // "abc#1x" are treated as plain names.
    if (hash && hash[1] && std::strspn(hash + 1, "0123456789") == std::strlen(hash + 1)) {
        size_t base = static_cast<size_t>(hash - a->itemname);
        size_t tail = std::strlen(hash);
        // For a 70-character name followed by "#123", base drops from 70 to 64 and the tail of 4
        // is kept, giving 68 characters; the next line shortens the tail when the buffer would
        // overflow.
        if (base > 64) base = 64;
        if (tail > ZB_QUALIFIED_NAME_SIZE - 1 - base) tail = ZB_QUALIFIED_NAME_SIZE - 1 - base;
        std::memcpy(buf, a->itemname, base);
        std::memcpy(buf + base, hash, tail);
        buf[base + tail] = '\0';
        return buf;
    }
    std::memcpy(buf, a->itemname, n);
    buf[n] = '\0';
    // With itemname "abc" and regid 12, n is 3 and the text becomes "abc#12". A regid of 0 adds
    // nothing.
    if (a->regid) snprintf(buf + n, ZB_QUALIFIED_NAME_SIZE - n, "#%d", a->regid);
    return buf;
}

// Only child and parent have a reverse; the other categories give REF_NONE.
extern "C" RefCategory ZBgetReverseReferenceCategory(RefCategory c) {
    return c == REF_CHILD ? REF_PARENT : c == REF_PARENT ? REF_CHILD : REF_NONE;
}
