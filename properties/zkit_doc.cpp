// Documentation slots of definitions: manuals, algorithm descriptions and
// other documents held as files, database records or both.
#include "formats/zkit_bio_int.h"
#include "properties/zkit_pbase_int.h"
#include "runtime/zkit_malloc_int.h"

#include <unistd.h>

namespace {

// An owned slot owns its file name, Authorship texts and database host
// (the record reader fills the host of an owned slot with a heap copy).
void release_slot(Documentation &d) {
    bool owned = d.flags & DOC_OWNED;
    ZBfreeAuthorship(&d.author, owned, nullptr);
    if (owned) {
        ZBfree(d.filename);
        ZBfree(d.id.dbhost);
        d.id.dbhost = nullptr;
    }
    d.filename = nullptr;
    d.flags &= ~DOC_OWNED;
}

}  // namespace

extern "C" {

DocSet *ZBinitDocumentation(DocSet *set) {
    if (!set) return nullptr;
    set->ndocs = 0;
    set->docs = nullptr;
    return set;
}

void ZBinitDocSlot(Documentation *doc) {
    if (!doc) return;
    ZBinitAuthorship(&doc->author, 0, 0, nullptr);
    doc->filename = nullptr;
    doc->filetype = DOC_INVALID;
    doc->doctype = DOC_UNKNOWN;
    doc->doccontent = DOC_UNDEF;
    doc->listrow = -1;
    doc->flags = 0;
}

int ZBaddDocSlot(DocSet *set) {
    if (!set) return -1;
    auto *a = static_cast<Documentation *>(ZBrealloc(set->docs, sizeof(Documentation) * (set->ndocs + 1)));
    if (!a) return -1;
    set->docs = a;
    std::memset(&a[set->ndocs], 0, sizeof(Documentation));
    ZBinitDocSlot(&a[set->ndocs]);
    return set->ndocs++;
}

int ZBfindFreeDocSlot(DocSet *set) {
    if (!set) return -1;
    for (int i = 0; i < set->ndocs; ++i) {
        if (set->docs[i].filetype == DOC_INVALID) {
            release_slot(set->docs[i]);
            ZBinitDocSlot(&set->docs[i]);
            return i;
        }
    }
    return ZBaddDocSlot(set);
}

int ZBdynamizeDocSlot(Documentation *doc) {
    if (!doc || (doc->flags & DOC_OWNED)) return 0;
    // Every text is copied, or (error 1) none: the slot stays as it was,
    // not owned.
    Authorship author = doc->author;
    char *filename = zbp::dup(doc->filename);
    char *dbhost = zbp::dup(doc->id.dbhost);
    const bool owned = zbbio::own_authorship(&author, nullptr);
    if (!owned || (doc->filename && !filename) || (doc->id.dbhost && !dbhost)) {
        if (owned) ZBfreeAuthorship(&author, 1, nullptr);
        ZBfree(filename);
        ZBfree(dbhost);
        ZBerror(nullptr, 1);
        return 0;
    }
    doc->author = author;
    doc->filename = filename;
    doc->id.dbhost = dbhost;
    doc->flags |= DOC_OWNED;
    return 1;
}

int ZBclearDocumentation(DocSet *set, int deletefiles, ErrorFuncP) {
    if (!set) return 1;
    int result = 1;
    for (int i = 0; i < set->ndocs; ++i) {
        Documentation &d = set->docs[i];
        if (d.filetype == DOC_INVALID) {
            release_slot(d);
            ZBinitDocSlot(&d);
            continue;
        }
        if ((d.filetype == DOC_UNIXFILE || d.filetype == DOC_BOTH) && d.filename && result) {
            if (!zbp::blank(d.filename) && (deletefiles || ZBfileIsTmpFile(d.filename))) {
                if (unlink(d.filename) != 0) result = 0;  // no further deletions after a failure
            }
        }
        release_slot(d);
        ZBinitDocSlot(&d);
    }
    ZBfree(set->docs);
    set->docs = nullptr;
    set->ndocs = 0;
    return result;
}

int ZBcopyDocumentation(DocSet *dst, const DocSet *src, ErrorFuncP ef) {
    if (!dst || !src) return 0;
    // The source may be a copy of the destination's own record.
    DocSet from = *src;
    if (dst->docs == from.docs) {
        dst->docs = nullptr;
        dst->ndocs = 0;
    } else {
        ZBclearDocumentation(dst, 0, ef);
    }
    // (short of memory the copy holds no entry: one without its file name
    // or a text of its source is no copy)
    auto fail = [&] {
        ZBclearDocumentation(dst, 0, ef);
        return ZBerror(ef, 1);
    };
    for (int i = 0; i < from.ndocs; ++i) {
        const Documentation &s = from.docs[i];
        if (s.filetype == DOC_INVALID) continue;
        int k = ZBfindFreeDocSlot(dst);
        if (k < 0) return fail();
        Documentation &d = dst->docs[k];
        d.flags |= DOC_OWNED;
        d.filename = ZBlinkTmpFile(s.filename, "zorbek");
        // A fresh slot borrows its texts: copy into an empty record.
        std::memset(&d.author, 0, sizeof d.author);
        const unsigned failed_before = zkmem::failed_allocations();
        ZBcopyAuthorship(&d.author, &s.author, nullptr);
        d.filetype = s.filetype;
        d.doctype = s.doctype;
        d.doccontent = s.doccontent;
        d.oid = s.oid;
        d.listrow = s.listrow;
        if ((!zbp::blank(s.filename) && !d.filename) || zkmem::failed_allocations() != failed_before) return fail();
    }
    return 1;
}

}  // extern "C"
