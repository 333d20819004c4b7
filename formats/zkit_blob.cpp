// Structure blobs of ensembles: the ensemble's native binary image
// (version, connectivity, both property sections) in an XDR memory stream
// without record marks, compressed and encoded by the compressed-byte
// container; and the readers from image bytes and from text.
#include <rpc/rpc.h>

#include <cstring>

#include "formats/zkit_standin_blob.h"
#include "zkit_filefmt.h"
#include "zorbek.h"

namespace {

constexpr u_int kImageVersion = 19;
constexpr size_t kMaxImage = 0xFFFFFF;
// The smallest ensemble image: version, empty connectivity, both section
// terminators.
constexpr size_t kSmallestEnsImage = 48;
constexpr uint32_t kPartialRead = 0x4;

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
    if (i == len) return nullptr;
    if (encoding == -1) {
        encoding = 0;
        if (len % 2 == 0) {
            bool hex = true;
            for (size_t k = 0; k < len && k < 20 && hex; k++) {
                const auto c = static_cast<unsigned char>(text[k]);
                hex = is_hex_digit(c) && !(c >= 'a' && c <= 'z');
            }
            if (hex) encoding = 1;
        }
    } else if (encoding != 1) {
        encoding = 0;
    }
    const size_t room = (encoding == 1 ? len / 2 : len / 4 * 3 + 3) + 10;
    auto *buf = static_cast<unsigned char *>(ZBmalloc(room));
    if (!buf) return nullptr;
    if (!ZBdecodePrintableRep(buf, room, text, encoding, n)) {
        ZBfree(buf);
        return nullptr;
    }
    return buf;
}

}  // namespace

extern "C" {

char *ZBcreateEnsBlob(zkit_ens *ens, size_t *len, void *plist, void *nlist, int encoding,
                      int method, ContextP pool, ErrorFuncP ef) {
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
        if (version > 0) state.version = version;
        if (ens) {
            target = ens;
            if (!keep) ZBresetEns(ens, 0, 0, ef);
            if (withhandle && !ens->handle[0]) ZBallocateEnsembleHandle(nullptr, ens);
        } else {
            target = ZBcreateEns(withhandle, nullptr, ef);
            created = target != nullptr;
        }
        ok = target && ZBreadBinConnectivity(&x, target, ef);
    }
    if (ok) {
        const int got = ZBreadBinProps(&x, reinterpret_cast<zkit_majorobj *>(target), onlybasic, state.version, nullptr, pool, ef);
        if (got == -3) target->status |= kPartialRead;
        ok = got != 0;
    }
    xdr_destroy(&x);
    ZBfree(image);
    if (!ok) {
        if (created) ZBdestroyEns(target, ef);
        return nullptr;
    }
    return target;
}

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

}  // extern "C"
