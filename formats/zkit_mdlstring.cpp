// Compressed molfile and RXN strings: an ensemble written as one molfile
// record, or a reaction as one RXN block, deflated with zlib and encoded as
// base64 (with "=" padding, no line breaks).  The record is written into
// memory, never into a file.
#include <zlib.h>

#include <cstring>

#include "zorbek.h"

namespace {

constexpr int kNoMemory = 1;

int class_of(const zkit_chemobj *o) {
    return o && o->control && o->control->typedata ? static_cast<int>(o->control->typedata->pobjclass) : -1;
}

int write_molfile(zkit_fileinfo *fi, void *obj, ErrorFuncP ef) {
    return ZBwriteMolfile(fi, static_cast<zkit_chemobj *>(obj), ef);
}

// One record of obj written by write in format fmt, compressed and encoded.
char *compressed_record(void *obj, int fmt, int (*write)(zkit_fileinfo *, void *, ErrorFuncP),
                        WriteHint *hint, ErrorFuncP ef, size_t *len) {
    zkit_fileinfo *fi = ZBnewFileInfo(0, ef);
    if (!fi) return nullptr;
    fi->fsubtype = FILE_MOLECULE;
    fi->fmt = fmt;
    // The caller's hint stands in for the record's own during the write.
    WriteHint own = fi->writehint;
    if (hint) fi->writehint = *hint;
    const int ok = write(fi, obj, ef);
    if (hint) fi->writehint = own;
    char *text = fi->stringout;
    const size_t textlen = fi->stringoutlen;
    fi->stringout = nullptr;
    fi->stringoutlen = fi->stringoutalloc = 0;
    ZBdestroyFileInfo(fi);
    if (!ok) {
        ZBfree(text);
        return nullptr;
    }
    uLongf zlen = compressBound(static_cast<uLong>(textlen));
    auto *packed = static_cast<unsigned char *>(ZBmalloc(zlen ? zlen : 1));
    if (!packed) {
        ZBfree(text);
        ZBerror(ef, kNoMemory);
        return nullptr;
    }
    const int zr = compress(packed, &zlen, reinterpret_cast<const Bytef *>(text ? text : ""),
                            static_cast<uLong>(textlen));
    ZBfree(text);
    if (zr != Z_OK) {
        ZBfree(packed);
        return nullptr;
    }
    // Base64 takes 4 characters per 3 bytes; twice the bytes always holds it.
    const size_t outsize = 2 * static_cast<size_t>(zlen) + 8;
    char *out = static_cast<char *>(ZBmalloc(outsize));
    if (!out) {
        ZBfree(packed);
        ZBerror(ef, kNoMemory);
        return nullptr;
    }
    const int n = ZBencodeBase64(out, static_cast<unsigned>(outsize), packed,
                                 static_cast<unsigned>(zlen), 1);
    ZBfree(packed);
    out[n > 0 ? n : 0] = 0;
    if (len) *len = n > 0 ? static_cast<size_t>(n) : 0;
    return out;
}

}  // namespace

extern "C" {

char *ZBgetCompressedMolfileString(void *object, WriteHint *hint, ErrorFuncP ef, size_t *len) {
    if (len) *len = 0;
    auto *obj = static_cast<zkit_chemobj *>(object);
    if (class_of(obj) != P_ENS) return nullptr;
    return compressed_record(obj, FILE_MOLFILE, write_molfile, hint, ef, len);
}

char *ZBgetCompressedRxnfileString(void *object, WriteHint *hint, ErrorFuncP ef, size_t *len) {
    if (len) *len = 0;
    auto *obj = static_cast<zkit_chemobj *>(object);
    void *rx = nullptr;
    if (class_of(obj) == P_REACTION) {
        rx = obj;
    } else if (class_of(obj) == P_ENS) {
        auto *ens = reinterpret_cast<zkit_ens *>(obj);
        rx = ens->x ? ens->x->father : nullptr;
    }
    if (!rx) return nullptr;
    return compressed_record(rx, FILE_RXN, ZBwriteRXNFile, hint, ef, len);
}

}  // extern "C"
