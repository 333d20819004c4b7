// Stand-in for the compressed-byte expansion of the compression module,
// which replaces it: base64, hexadecimal and raw texts of uncompressed or
// zlib-compressed bytes.  The preset-dictionary and gzip methods fail with
// error 24 ("Function not yet implemented") until that module lands.
#include <cstdint>
#include <cstring>

#include <zlib.h>

#include "zorbek.h"

namespace {

// The largest expansion: the largest value the toolkit keeps.
constexpr size_t kMaxExpansion = 0xFFFFFF;

const char *zlib_text(int code) {
    switch (code) {
    case Z_OK: return "no error";
    case Z_STREAM_END: return "end of stream";
    case Z_NEED_DICT: return "need dictionary";
    case Z_ERRNO: return "errno set";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "memory error";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "zlib version error";
    default: return "undefined errorcode";
    }
}

// The bytes of a printable text in a new heap block.
unsigned char *decode_text(const char *text, size_t length, int encoding, size_t *n) {
    const size_t room = (encoding == 1 ? length / 2 : length * 3 / 4) + 10;
    auto *buf = static_cast<unsigned char *>(ZBmalloc(room));
    if (!buf) return nullptr;
    if (encoding == 1) {
        size_t k = 0;
        for (size_t i = 0; i + 1 < length && k < room; i += 2)
            buf[k++] = static_cast<unsigned char>(ZBdecodeHexValue(text[i]) << 4 | ZBdecodeHexValue(text[i + 1]));
        *n = k;
    } else {
        *n = static_cast<size_t>(ZBdecodeBase64(buf, room, text, static_cast<long>(length)));
    }
    return buf;
}

}  // namespace

extern "C" {

void *ZBunpackBuffer(const char *text, size_t length, int encoding, int method, ContextP ctx,
                     ErrorFuncP ef, size_t *outlen) {
    if (outlen) *outlen = 0;
    if (!text) return nullptr;
    if (method == 4 || method == 6 || method == 8) {
        ZBerror(ef, 24, "ZBunpackBuffer");
        return nullptr;
    }
    if (method != 0 && method != 1) {
        ZBerror(ef, 371, method == 2 ? "ucl" : "unknown");
        return nullptr;
    }
    size_t n = length;
    unsigned char *owned = nullptr;
    const unsigned char *data = reinterpret_cast<const unsigned char *>(text);
    if (encoding != 2) {
        owned = decode_text(text, length, encoding, &n);
        if (!owned) {
            ZBerror(ef, 1);
            return nullptr;
        }
        data = owned;
    }
    if (method == 0) {
        auto *r = static_cast<unsigned char *>(ZBcontextMalloc(n ? n : 1, ctx));
        if (r) std::memcpy(r, data, n);
        else ZBerror(ef, 1);
        ZBfree(owned);
        if (r && outlen) *outlen = n;
        return r;
    }
    // zlib: inflate into a block that doubles up to the largest expansion,
    // so that a small text cannot ask for more.
    size_t cap = n * 4 + 1024 < kMaxExpansion ? n * 4 + 1024 : kMaxExpansion;
    auto *out = static_cast<unsigned char *>(ZBmalloc(cap));
    z_stream zs{};
    int code = out ? inflateInit(&zs) : Z_MEM_ERROR;
    if (code == Z_OK) {
        zs.next_in = const_cast<unsigned char *>(data);
        zs.avail_in = static_cast<uInt>(n);
        for (;;) {
            zs.next_out = out + zs.total_out;
            zs.avail_out = static_cast<uInt>(cap - zs.total_out);
            code = inflate(&zs, Z_FINISH);
            if (code == Z_STREAM_END || (code != Z_BUF_ERROR && code != Z_OK)) break;
            if (zs.avail_out != 0) {  // input ended before the stream did
                code = Z_DATA_ERROR;
                break;
            }
            if (cap >= kMaxExpansion) {
                code = Z_BUF_ERROR;
                break;
            }
            const size_t bigger = cap * 2 < kMaxExpansion ? cap * 2 : kMaxExpansion;
            auto *grown = static_cast<unsigned char *>(ZBrealloc(out, bigger));
            if (!grown) {
                code = Z_MEM_ERROR;
                break;
            }
            out = grown;
            cap = bigger;
        }
        inflateEnd(&zs);
    }
    ZBfree(owned);
    if (code != Z_STREAM_END) {
        ZBfree(out);
        ZBerror(ef, 229, static_cast<unsigned long>(length), static_cast<unsigned long>(cap), code,
                zlib_text(code));
        return nullptr;
    }
    const size_t got = zs.total_out;
    auto *r = static_cast<unsigned char *>(ZBcontextMalloc(got ? got : 1, ctx));
    if (r) std::memcpy(r, out, got);
    else ZBerror(ef, 1);
    ZBfree(out);
    if (r && outlen) *outlen = got;
    return r;
}

}  // extern "C"
