// Structure blobs of ensembles, reactions and datasets: the object's
// native binary image (version, then blocks of connectivity and both
// property sections under block status words) in an XDR memory stream
// without record marks, compressed and encoded by the compressed-byte
// container; and the readers from image bytes and from text.
#include <rpc/rpc.h>

#include <cstring>

#include "runtime/zkit_xdr_opaque_int.h"
#include "zkit_filefmt.h"
#include "zkit_valuexdr.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr u_int kImageVersion = 19;
// Upper size handed to ZBcompressBuffer for each blob made here, 16777215 bytes.
constexpr size_t kMaxImage = 0xFFFFFF;
// The smallest ensemble image: version, empty connectivity, both section
// terminators.
constexpr size_t kSmallestEnsImage = 48;
// The smallest reaction image: version, data block word, both section
// terminators.
constexpr size_t kSmallestReactionImage = 24;
// Status bit for an object whose property reading ended with -3; the object is kept although its
// data is incomplete.
constexpr uint32_t kPartialRead = 0x4;
constexpr int kErrBadFlag = 456;

// Bits of the word in front of each block of a reaction or dataset image. They combine: a
// reaction's own data is 0x401 alone and 0x403 inside a dataset, a nested dataset is 0x2002 and
// the closing dataset data 0x802.
constexpr u_int kReactionBlock = 0x1;
constexpr u_int kDatasetBlock = 0x2;
constexpr u_int kReactionData = 0x400;
constexpr u_int kDatasetData = 0x800;
constexpr u_int kTableMember = 0x1000;
constexpr u_int kDatasetMember = 0x2000;
constexpr u_int kLastMember = 0x100000;

// 0xA0 is the no-break space of Latin-1.
bool blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

bool is_hex_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The image bytes of a blob text in a new heap block, or NULL.  Encoding
// -1 detects: odd length is base64; otherwise hexadecimal when the first 20
// characters are hexadecimal digits without a lower-case letter.
unsigned char *text_image(const char *text, int encoding, size_t *n) {
    *n = 0;
    if (!text) return nullptr;
    const size_t len = std::strlen(text);
    size_t i = 0;
    while (i < len && blank(static_cast<unsigned char>(text[i]))) i++;
    // Text of nothing but white space has no image. The index serves this test only; the detection
    // below looks at the text from its first character.
    if (i == len) return nullptr;
    if (encoding == -1) {
        encoding = 0;
        // Hexadecimal needs two digits for each byte, so an odd length rules it out.
        if (len % 2 == 0) {
            bool hex = true;
            for (size_t k = 0; k < len && k < 20 && hex; k++) {
                const auto c = static_cast<unsigned char>(text[k]);
                // "1A2B" is taken as hexadecimal, "1a2b" as base64. Lower-case hexadecimal
                // therefore has to be asked for with encoding 1.
                hex = is_hex_digit(c) && !(c >= 'a' && c <= 'z');
            }
            if (hex) encoding = 1;
        }
    } else if (encoding != 1) {
        encoding = 0;
    }
    // Two hexadecimal digits give one byte, four base64 characters give three. For 10 characters
    // that is 5 + 10 = 15 bytes of room, or 2 * 3 + 3 + 10 = 19, with the started base64 group
    // rounded up.
    const size_t room = (encoding == 1 ? len / 2 : len / 4 * 3 + 3) + 10;
    auto *buf = static_cast<unsigned char *>(ZBmalloc(room));
    if (!buf) {
        ZBerror(nullptr, 1);
        return nullptr;
    }
    if (!ZBdecodePrintableRep(buf, room, text, encoding, n)) {
        ZBfree(buf);
        return nullptr;
    }
    // The caller owns the block and releases it with ZBfree.
    return buf;
}


// Gives -1 when the object, its control or the class description is missing, which matches none of
// the classes the dataset writer tests for.
int class_of(const void *object) {
    auto *o = static_cast<const zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

// Writes a string of one character: four bytes of length and four of padded text, so 8 bytes. The
// smallest reaction image is thus 4 for the version, 4 for the data word and 2 * 8 for the
// terminators, 24 in all.
bool put_terminator(XDR *x, char c) {
    char buf[2] = {c, 0};
    char *p = buf;
    return zbxdr::string(x, &p, 1) != 0;
}

// Has to run on an object before its properties are written, because the two lists decide which of
// its slots go into the image.
void mark_output(void *object, void *plist, void *nlist) {
    ZBsetPropOutputStatus(object, 0, 1, 1, 0, 0, static_cast<const char *>(plist),
                          static_cast<const char *>(nlist), nullptr);
}

// An ensemble block after its word: connectivity and both sections.
bool put_ens(XDR *x, zkit_ens *e, ErrorFuncP ef) {
    // The reader takes these parts in the same order. The chain stops at the first failure, and
    // the caller then drops the whole image.
    return ZBwriteBinConnectivity(x, e) && ZBwriteBinProperties(x, e, 1, 0, ef) &&
           ZBwriteBinProperties(x, e, 2, 0, ef);
}

// Both sections of a reaction's or dataset's own list.
bool put_own(XDR *x, zkit_control *list, ErrorFuncP ef) {
    // Each terminator carries the number of the section it closes, and it is written even when the
    // section is empty.
    return ZBwriteBinChemobjList(x, list, 1, 0, ef) && put_terminator(x, '\x01') &&
           ZBwriteBinChemobjList(x, list, 2, 0, ef) && put_terminator(x, '\x02');
}

// A reaction's member blocks (extra: 0x2 inside a dataset) and its data
// block word.
bool put_reaction(XDR *x, zkit_reaction *rx, bool withens, u_int extra, void *plist, void *nlist,
                  ErrorFuncP ef) {
    mark_output(rx, plist, nlist);
    // Without withens the loop does not run, and the reaction consists of its data block alone.
    for (uint32_t i = 0; withens && i < rx->nens; i++) {
        zkit_ens *e = rx->e[i];
        mark_output(e, plist, nlist);
        // The role of the ensemble in the reaction travels as flag bits in the word; the decoders
        // turn it back with ZBgetReactionStatusFromFlag.
        u_int word = static_cast<u_int>(ZBgetFlagFromReactionStatus(e->reaction)) | kReactionBlock | extra;
        // Marks the last ensemble. The decoders below do not test this bit: they go on until the
        // data word.
        if (i + 1 == rx->nens) word |= kLastMember;
        if (!xdr_u_int(x, &word) || !put_ens(x, e, ef)) return false;
    }
    // Written even for a reaction without ensembles, since it is what ends the reaction for the
    // decoders.
    u_int word = kReactionData | kReactionBlock | extra;
    return xdr_u_int(x, &word) && put_own(x, &rx->x, ef);
}

// Compresses the image of a finished stream; NULL when the image failed.
char *finish_blob(XDR *x, FileBuffer *fb, bool ok, int encoding, int method, ContextP pool,
                  ErrorFuncP ef, size_t *len) {
    char *r = nullptr;
    // Compression has to come before xdr_destroy, as both the buffer and the position, which is
    // the image length, belong to the open stream.
    if (ok)
        r = static_cast<char *>(ZBcompressBuffer(fb->buf, xdr_getpos(x), encoding, method, -1,
                                                 kMaxImage, pool, ef, len));
    xdr_destroy(x);
    return r;
}

// An expanded image open for decoding, with the decode state carrying the
// image's version (below 18 read as 16).
struct Image {
    // Owns the expanded bytes and the stream over them, so each early return of a decoder releases
    // both through the destructor.
    char *bytes = nullptr;
    size_t n = 0;
    XDR x{};
    ZBXdrValueState state{nullptr, nullptr, 0};
    bool open = false;

    bool start(const void *data, size_t length, int method, ContextP pool, ErrorFuncP ef) {
        // A false result can come at any step, even after the stream is open; the destructor
        // handles each of these states.
        if (!data || length == 0) return false;
        bytes = static_cast<char *>(
            ZBunpackBuffer(static_cast<const char *>(data), length, 2, method, nullptr, ef, &n));
        if (!bytes) return false;
        xdrmem_create(&x, bytes, static_cast<u_int>(n), XDR_DECODE);
        open = true;
        state.ctx = pool;
        // The stream holds a pointer to the state inside this same object, so an Image must not be
        // copied or moved once started.
        x.x_public = reinterpret_cast<char *>(&state);
        u_int stored = 0;
        if (!xdr_u_int(&x, &stored)) return false;
        // A stored 17 is read as 16, while 18 and 19 stand for themselves.
        state.version = stored < 18 ? 16 : static_cast<int32_t>(stored);
        return true;
    }
    ~Image() {
        // The stream is closed only if it was opened, and before the bytes it reads from are
        // freed.
        if (open) xdr_destroy(&x);
        ZBfree(bytes);
    }
};

// Connectivity and both property sections of a member ensemble, which
// must complete (partial: only when allowed).
bool read_member(Image &im, zkit_ens *e, bool partial_ok, ContextP pool, ErrorFuncP ef) {
    // Connectivity comes first in the stream and must succeed, as the properties follow directly
    // behind it.
    if (!ZBreadBinConnectivity(&im.x, e, ef)) return false;
    const int got = ZBreadBinProps(&im.x, reinterpret_cast<zkit_majorobj *>(e), 0,
                                   im.state.version, nullptr, pool, ef);
    // A result of -3 is a partial read. It passes only where the caller allows it, and then the
    // ensemble is marked; otherwise only 1 counts as complete.
    if (got == -3 && partial_ok) {
        e->status |= kPartialRead;
        return true;
    }
    return got == 1;
}

// More lenient than read_member: only 0 fails, and a partial read marks the object and goes on.
bool read_own(Image &im, zkit_majorobj *obj, int onlybasic, ContextP pool, ErrorFuncP ef) {
    const int got = ZBreadBinProps(&im.x, obj, onlybasic, im.state.version, nullptr, pool, ef);
    if (got == -3) obj->status |= kPartialRead;
    return got != 0;
}

}  // namespace

extern "C" {

// An ensemble image has no block words: the version is followed at once by connectivity. It is
// therefore a different layout from an ensemble inside a reaction or dataset image.
char *ZBcreateEnsBlob(zkit_ens *ens, size_t *len, void *plist, void *nlist, int encoding,
                      int method, ContextP pool, ErrorFuncP ef) {
    // Set first, so that a failure leaves the length at 0 along with the null result.
    if (len) *len = 0;
    if (!ens) return nullptr;
    // The lists decide which slots go into the image.
    ZBsetPropOutputStatus(ens, 0, 1, 1, 0, 0, static_cast<const char *>(plist),
                          static_cast<const char *>(nlist), nullptr);
    FileBuffer fb{};
    XDR x;
    xdrbuf_create(&x, &fb, XDR_ENCODE);
    u_int version = kImageVersion;
    const bool ok = xdr_u_int(&x, &version) && ZBwriteBinConnectivity(&x, ens) &&
                    ZBwriteBinProperties(&x, ens, 1, 0, ef) && ZBwriteBinProperties(&x, ens, 2, 0, ef);
    char *r = nullptr;
    if (ok) {
        r = static_cast<char *>(ZBcompressBuffer(fb.buf, xdr_getpos(&x), encoding, method, -1,
                                                 kMaxImage, pool, ef, len));
    }
    xdr_destroy(&x);
    return r;
}

// Fills the given ensemble or makes a new one, and returns whichever was filled. On failure only a
// new one is destroyed; a given one stays with the caller, already reset unless keep was set and
// perhaps partly filled.
zkit_ens *ZBdecodeEnsBinBlob(zkit_ens *ens, const void *bytes, size_t length, int onlybasic,
                             int keep, int method, int withhandle, int version, ContextP pool,
                             ErrorFuncP ef) {
    if (!bytes || length == 0) return nullptr;
    size_t n = 0;
    auto *image = static_cast<char *>(
        ZBunpackBuffer(static_cast<const char *>(bytes), length, 2, method, nullptr, ef, &n));
    if (!image) return nullptr;
    XDR x;
    xdrmem_create(&x, image, static_cast<u_int>(n), XDR_DECODE);
    ZBXdrValueState state{nullptr, pool, 0};
    x.x_public = reinterpret_cast<char *>(&state);
    u_int stored = 0;
    zkit_ens *target = nullptr;
    bool created = false, ok = xdr_u_int(&x, &stored) != 0;
    if (ok) {
        // Images before version 18 are read as 16; a forced version wins.
        state.version = stored < 18 ? 16 : static_cast<int32_t>(stored);
        // This affects how the properties are read; connectivity is read without being told the
        // version.
        if (version > 0) state.version = version;
        if (ens) {
            target = ens;
            // With keep set, the image is read into the ensemble on top of what it already holds.
            if (!keep) ZBresetEns(ens, 0, 0, ef);
            // An existing handle is kept, so names the caller already uses for the ensemble stay
            // valid.
            if (withhandle && !ens->handle[0]) ZBallocateEnsembleHandle(nullptr, ens);
        } else {
            target = ZBcreateEns(withhandle, nullptr, ef);
            created = target != nullptr;
        }
        ok = target && ZBreadBinConnectivity(&x, target, ef);
    }
    if (ok) {
        const int got = ZBreadBinProps(&x, reinterpret_cast<zkit_majorobj *>(target), onlybasic, state.version, nullptr, pool, ef);
        // Any result but 0 is accepted, and a partial read leaves its mark in the status.
        if (got == -3) target->status |= kPartialRead;
        ok = got != 0;
    }
    // The stream reads from the image, so it is closed before the bytes are freed.
    xdr_destroy(&x);
    ZBfree(image);
    if (!ok) {
        if (created) ZBdestroyEns(target, ef);
        return nullptr;
    }
    return target;
}

// Turns the text into bytes and hands them to ZBdecodeEnsBinBlob with onlybasic and keep both
// zero, so a given ensemble loses its earlier contents.
zkit_ens *ZBdecodeEnsBlob(zkit_ens *ens, const char *text, int encoding, int method,
                          int withhandle, int version, ContextP pool) {
    size_t n = 0;
    unsigned char *image = text_image(text, encoding, &n);
    if (!image) return nullptr;
    zkit_ens *r = nullptr;
    if (n >= kSmallestEnsImage)
        r = ZBdecodeEnsBinBlob(ens, image, n, 0, 0, method, withhandle, version, pool, nullptr);
    ZBfree(image);
    return r;
}

// The version, then the member blocks when withens is set, then the data block. The 0 passed for
// extra leaves the dataset bit out of the words.
char *ZBcreateReactionBlob(zkit_reaction *x, size_t *len, void *plist, void *nlist, int encoding,
                           int method, ContextP pool, int withens, ErrorFuncP ef) {
    if (len) *len = 0;
    if (!x) return nullptr;
    FileBuffer fb{};
    XDR xs;
    xdrbuf_create(&xs, &fb, XDR_ENCODE);
    u_int version = kImageVersion;
    const bool ok = xdr_u_int(&xs, &version) && put_reaction(&xs, x, withens != 0, 0, plist, nlist, ef);
    return finish_blob(&xs, &fb, ok, encoding, method, pool, ef, len);
}

// Writes the version, one block or group of blocks for each member, and last the dataset's own
// data, whose word tells the decoder to stop.
char *ZBcreateDatasetBlob(zkit_dataset *d, size_t *len, void *plist, void *nlist, int encoding,
                          int method, ContextP pool, int withmembers, ErrorFuncP ef) {
    if (len) *len = 0;
    if (!d) return nullptr;
    FileBuffer fb{};
    XDR xs;
    xdrbuf_create(&xs, &fb, XDR_ENCODE);
    u_int version = kImageVersion;
    bool ok = xdr_u_int(&xs, &version) != 0;
    mark_output(d, plist, nlist);
    // Without withmembers the walk starts at null, and only the dataset's own data is written.
    for (zkit_chemobj *o = withmembers ? d->d.first : nullptr; ok && o; o = o->next) {
        const int cls = class_of(o);
        if (cls == P_ENS) {
            mark_output(o, plist, nlist);
            u_int word = kDatasetBlock;
            ok = xdr_u_int(&xs, &word) && put_ens(&xs, reinterpret_cast<zkit_ens *>(o), ef);
        } else if (cls == P_REACTION) {
            // A reaction in a dataset takes its ensembles along whatever the caller asked for. Its
            // words carry the dataset bit, so a member ensemble has at least 0x3 and the closing
            // data block 0x403.
            ok = put_reaction(&xs, reinterpret_cast<zkit_reaction *>(o), true, kDatasetBlock, plist,
                              nlist, ef);
        } else if (cls == P_DATASET) {
            u_int word = kDatasetMember | kDatasetBlock;
            auto *member = reinterpret_cast<zkit_dataset *>(o);
            // A nested dataset is written by its own codec, which is not given the two property
            // lists.
            ok = xdr_u_int(&xs, &word) && xdr_dataset(&xs, &member);
        }
        // Members of other classes have no place in the image.
    }
    if (ok) {
        u_int word = kDatasetData | kDatasetBlock;
        // Copies in the types the XDR routines expect, since they work through pointers and the
        // fields may have another type.
        u_int accept = d->accept;
        int32_t maxsize = d->maxsize, rate = d->ejectmaxrate;
        enum_t size = d->sizecontrol, insert = d->insertcontrol;
        // The decoder reads these fields in the same order. The authorship goes out as version 1,
        // the number the decoder passes too, so orcid is present on both sides.
        ok = xdr_u_int(&xs, &word) && xdr_u_int(&xs, &accept) && xdr_int32_t(&xs, &maxsize) &&
             xdr_enum(&xs, &size) && xdr_enum(&xs, &insert) && xdr_int32_t(&xs, &rate) &&
             xdr_authorship(&xs, &d->author, 1) && put_own(&xs, &d->d, ef);
    }
    return finish_blob(&xs, &fb, ok, encoding, method, pool, ef, len);
}

// The target is the given reaction, else the one the given ensemble belongs to, else a new one. A
// given ensemble takes the first member block and further blocks get new ensembles. On failure a
// new reaction is destroyed, while objects the caller passed in are left for the caller.
zkit_reaction *ZBdecodeReactionBinBlob(zkit_reaction *x, zkit_ens *ens, const void *bytes,
                                       size_t length, int onlybasic, int keep, int method,
                                       int withhandle, ContextP pool, ErrorFuncP ef) {
    Image im;
    if (!im.start(bytes, length, method, pool, ef)) return nullptr;
    zkit_reaction *rx = x;
    bool made_rx = false;
    // Lets a caller who has only the ensemble refill the reaction around it.
    if (!rx && ens && ens->x) rx = reinterpret_cast<zkit_reaction *>(ens->x->father);
    if (rx) {
        if (!keep) {
            // The ensemble to fill first stays: it leaves the reaction
            // before the reaction is emptied.
            if (ens && ens->x && ens->x->father == reinterpret_cast<zkit_majorobj *>(rx)) ZBremoveEnsFromReaction(ens, ef, 1);
            ZBresetReaction(rx, ef);
        }
        if (withhandle && !rx->handle[0]) ZBallocateReactionHandle(nullptr, rx);
    } else {
        rx = ZBcreateReaction(0, withhandle, pool, ef);
        if (!rx) return nullptr;
        made_rx = true;
    }
    zkit_ens *first = ens;
    bool ok = true;
    for (;;) {
        u_int word = 0;
        // A stream that ends before the data block fails here, as does a word without the reaction
        // bit, such as the start of an ensemble image that lacks it.
        if (!xdr_u_int(&im.x, &word) || !(word & kReactionBlock)) {
            ok = false;
            break;
        }
        // The data block is the only way out of the loop with success.
        if (word & kReactionData) {
            ok = read_own(im, reinterpret_cast<zkit_majorobj *>(rx), onlybasic, pool, ef);
            break;
        }
        zkit_ens *e = first;
        bool made = false;
        if (e) {
            // Cleared at once, so the given ensemble is used for one block only.
            first = nullptr;
            ZBresetEns(e, 0, 1, ef);
        } else {
            e = ZBcreateEns(withhandle, pool, ef);
            made = e != nullptr;
        }
        if (!e) {
            ok = false;
            break;
        }
        e->reaction = static_cast<int16_t>(ZBgetReactionStatusFromFlag(static_cast<int>(word)));
        // The ensemble is read before it is linked. Linking is skipped when it already belongs to
        // this reaction, which can happen when keep left it in place.
        if (!read_member(im, e, false, pool, ef) ||
            (!(e->x && e->x->father == reinterpret_cast<zkit_majorobj *>(rx)) && !ZBlinkEnsToReaction(e, &rx->x, rx->context, ef))) {
            // An ensemble passed in by the caller is not destroyed here, even when its block could
            // not be read.
            if (made) ZBdestroyEns(e, ef);
            ok = false;
            break;
        }
    }
    if (ok) return rx;
    if (made_rx) ZBdestroyReaction(rx, ef);
    return nullptr;
}

// Members are added to a given dataset without emptying it first. On failure a new dataset is
// destroyed, while a given one keeps the members appended so far. The function-level handler turns
// an exception into a report and a null result, so none crosses the C interface.
zkit_dataset *ZBdecodeDatasetBinBlob(zkit_dataset *d, const void *bytes, size_t length, int method,
                                     int withhandle, ContextP pool, ErrorFuncP ef) try {
    Image im;
    if (!im.start(bytes, length, method, pool, ef)) return nullptr;
    zkit_dataset *ds = d;
    const bool made_ds = !ds;
    if (!ds) {
        ds = ZBcreateDataset(pool, ef);
        if (!ds) return nullptr;
    }
    if (withhandle && !ds->handle[0]) ZBallocateDatasetHandle(nullptr, ds);
    zkit_reaction *current = nullptr;
    bool ok = true, done = false;
    // Once this succeeds the dataset holds the object and a later failure must not destroy it
    // separately; when it fails, the caller still has to.
    auto append = [&](void *obj) {
        return ZBmoveChemobj(static_cast<zkit_chemobj *>(obj), &ds->d, -1, ef) != 0;
    };
    while (ok && !done) {
        u_int word = 0;
        if (!xdr_u_int(&im.x, &word) || !(word & kDatasetBlock)) {
            ZBerror(ef, kErrBadFlag);
            ok = false;
            break;
        }
        // The order of these tests matters because the bits overlap. A reaction's data word 0x403
        // also has the plain reaction bit, so it must be recognised before the branch for reaction
        // members.
        if (word & kDatasetData) {
            u_int accept = 0;
            int32_t maxsize = 0, rate = 0;
            enum_t size = 0, insert = 0;
            // The image's record replaces the new dataset's own texts.
            ZBfreeAuthorship(&ds->author, 1, ds->context);
            // The numbers are read into locals first, so a failed or rejected block leaves the
            // dataset's settings alone. The authorship is decoded straight into the dataset.
            ok = xdr_u_int(&im.x, &accept) && xdr_int32_t(&im.x, &maxsize) && xdr_enum(&im.x, &size) &&
                 xdr_enum(&im.x, &insert) && xdr_int32_t(&im.x, &rate) &&
                 xdr_authorship(&im.x, &ds->author, 1);
            // A word that names no control fails the image.
            if (ok && (size < SIZECONTROL_AUTO || size > SIZECONTROL_SILENT ||
                       insert < INSERTCONTROL_NONE || insert > INSERTCONTROL_UNLINK)) {
                ZBerror(ef, kErrBadFlag);
                ok = false;
            }
            if (ok) {
                ds->accept = accept;
                ds->maxsize = maxsize;
                ds->sizecontrol = static_cast<DatasetSizeControl>(size);
                ds->insertcontrol = static_cast<DatasetInsertControl>(insert);
                ds->ejectmaxrate = rate;
                // The image carries the eject rate but not the running count and time, so both
                // start again from zero.
                ds->ejectcount = 0;
                ds->ejecttime = 0;
                ok = read_own(im, reinterpret_cast<zkit_majorobj *>(ds), 0, pool, ef);
            }
            done = true;
        } else if ((word & kReactionBlock) && (word & kReactionData)) {
            // (a reaction's data block with no reaction before it)
            if (!current) {
                ZBerror(ef, kErrBadFlag);
                ok = false;
                break;
            }
            ok = read_own(im, reinterpret_cast<zkit_majorobj *>(current), 0, pool, ef);
            // Ends the current reaction: the next reaction word starts a new one. Two reactions in
            // a row are told apart by the data block between them.
            current = nullptr;
        } else if (word & kReactionBlock) {
            // The first ensemble block of a reaction creates it; the following ones up to its data
            // block join the same reaction.
            if (!current) {
                current = ZBcreateReaction(0, withhandle, pool, ef);
                // The reaction joins the dataset before its ensembles are read, so later failures
                // need not destroy it here.
                ok = current && append(current);
                if (!ok) {
                    if (current) ZBdestroyReaction(current, ef);
                    break;
                }
            }
            zkit_ens *e = ZBcreateEns(withhandle, pool, ef);
            if (e) e->reaction = static_cast<int16_t>(ZBgetReactionStatusFromFlag(static_cast<int>(word)));
            ok = e && read_member(im, e, false, pool, ef) &&
                 ZBlinkEnsToReaction(e, &current->x, current->context, ef);
            // An ensemble that was already linked belongs to its reaction and must not be
            // destroyed on its own.
            if (!ok && e && !(e->x)) ZBdestroyEns(e, ef);
        } else if (word & kTableMember) {
            // No table codec in this build: the image cannot be read on.
            ZBerror(ef, 24, "xdr_table");
            ok = false;
        } else if (word & kDatasetMember) {
            zkit_dataset *member = nullptr;
            // The nested dataset comes complete from its own codec, so it is only appended, and
            // destroyed if that fails.
            ok = xdr_dataset(&im.x, &member) && member;
            if (ok && !append(member)) {
                ZBdestroyDataset(member, ef);
                ok = false;
            }
        } else {
            // A word with just the dataset bit is an ensemble of its own. Unlike a reaction member
            // it is appended before it is read, so a failed read leaves it to the dataset and only
            // a failed append destroys it.
            zkit_ens *e = ZBcreateEns(withhandle, pool, ef);
            ok = e && append(e);
            if (!ok && e) ZBdestroyEns(e, ef);
            // A partial read is accepted here and marked in the ensemble, whereas in a reaction it
            // fails the image.
            ok = ok && read_member(im, e, true, pool, ef);
        }
    }
    if (ok) return ds;
    if (made_ds) ZBdestroyDataset(ds, ef);
    return nullptr;
} catch (...) {
    zkit::report_exception("ZBdecodeDatasetBinBlob", ef);
    return nullptr;
}

// The text form for reactions. It decodes with keep zero, so a given reaction is emptied and
// rebuilt.
zkit_reaction *ZBdecodeReactionBlob(zkit_reaction *x, const char *text, int encoding, int method,
                                    int withhandle, ContextP pool) {
    size_t n = 0;
    unsigned char *image = text_image(text, encoding, &n);
    if (!image) return nullptr;
    zkit_reaction *r = nullptr;
    // The reaction's first ensemble is reused for the first member block, so pointers to it stay
    // good. The decoder takes it out of the reaction before the reset and links it again after
    // reading.
    zkit_ens *first = x && x->nens ? x->e[0] : nullptr;
    if (n >= kSmallestReactionImage)
        r = ZBdecodeReactionBinBlob(x, first, image, n, 0, 0, method, withhandle, pool, nullptr);
    ZBfree(image);
    return r;
}

// The text form for datasets. As in ZBdecodeDatasetBinBlob, a given dataset keeps its members and
// the new ones are added.
zkit_dataset *ZBdecodeDatasetBlob(zkit_dataset *d, const char *text, int encoding, int method,
                                  int withhandle, ContextP pool) {
    size_t n = 0;
    unsigned char *image = text_image(text, encoding, &n);
    if (!image) return nullptr;
    zkit_dataset *r = ZBdecodeDatasetBinBlob(d, image, n, method, withhandle, pool, nullptr);
    ZBfree(image);
    return r;
}

}  // extern "C"
