// The compressed-byte container: a byte buffer, optionally compressed with
// zlib (plain, with one of two preset dictionaries, or read from a gzip
// member), optionally written as base64 or hexadecimal text; the printable
// decoder, the texts of zlib's status codes and the small tools around them.
#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <zlib.h>

#include "runtime/zkit_once_int.h"
#include "zorbek.h"

namespace {

#include "formats/zkit_zlib_dict1.inc"
#include "formats/zkit_zlib_dict2.inc"

// The largest expansion when the caller names none: the largest value the
// toolkit keeps.
constexpr size_t kMaxExpansion = 0xFFFFFF;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

const char *method_name(int method) {
    static const char *const names[] = {"none",     "zlib",    "ucl",      "lzo",
                                        "zlibdict", "lzodict", "zlibdict2", "lzodict2",
                                        "gzip",     "qlz",     "qlz2",     "qlz3"};
    if (method >= 0 && method < static_cast<int>(sizeof names / sizeof names[0]))
        return names[method];
    return "unknown";
}

// The base64 value of a character; -1 for the characters that are skipped,
// -2 for those that end the text.
struct Base64Table {
    signed char v[256];
    Base64Table() {
        for (signed char &c : v) c = -1;
        for (int i = 0; i < 64; i++) v[static_cast<unsigned char>(kBase64[i])] = static_cast<signed char>(i);
        v[static_cast<unsigned char>('=')] = -2;
        v[0] = -2;
    }
};
const Base64Table kBase64Values;

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Base64 text into out (at most size bytes); returns the bytes stored.
size_t decode_base64(unsigned char *out, size_t size, const char *text, size_t length) {
    size_t k = 0;
    unsigned group[4];
    int n = 0;
    size_t i = 0;
    for (;;) {
        int v = i < length ? kBase64Values.v[static_cast<unsigned char>(text[i++])] : -2;
        if (v == -1) continue;
        if (v >= 0) {
            group[n++] = static_cast<unsigned>(v);
            if (n < 4) continue;
        }
        // A full group, or the end with n values pending: one value alone
        // carries no whole byte.
        if (n >= 2 && k < size) out[k++] = static_cast<unsigned char>(group[0] << 2 | group[1] >> 4);
        if (n >= 3 && k < size) out[k++] = static_cast<unsigned char>((group[1] & 15) << 4 | group[2] >> 2);
        if (n == 4 && k < size) out[k++] = static_cast<unsigned char>((group[2] & 3) << 6 | group[3]);
        n = 0;
        if (v == -2 || k >= size) break;
    }
    return k;
}

// Hexadecimal text into out; false for an odd count of digits or a
// character that is no digit.
bool decode_hex(unsigned char *out, size_t size, const char *text, size_t length, size_t *got) {
    *got = 0;
    if (length % 2) return false;
    size_t k = 0;
    for (size_t i = 0; i + 1 < length && k < size; i += 2) {
        const int hi = hex_value(static_cast<unsigned char>(text[i]));
        const int lo = hex_value(static_cast<unsigned char>(text[i + 1]));
        if (hi < 0 || lo < 0) return false;
        out[k++] = static_cast<unsigned char>(hi << 4 | lo);
    }
    *got = k;
    return true;
}

// The bytes in the encoding, in a new block from the pool with a closing
// zero byte; n receives the length without it.
char *encode(const unsigned char *data, size_t length, int encoding, ContextP ctx, size_t *n) {
    size_t room = 0;
    switch (encoding) {
    case 2: room = length; break;
    case 1: room = 2 * length; break;
    case 0: room = (length + 2) / 3 * 4; break;
    case 3: room = (length + 2) / 3 * 4; room += room / 76; break;
    default: return nullptr;
    }
    auto *out = static_cast<char *>(ZBcontextMalloc(room + 1, ctx));
    if (!out) return nullptr;
    size_t k = 0;
    if (encoding == 2) {
        if (length) std::memcpy(out, data, length);
        k = length;
    } else if (encoding == 1) {
        for (size_t i = 0; i < length; i++) {
            out[k++] = kHex[data[i] >> 4];
            out[k++] = kHex[data[i] & 15];
        }
    } else {
        size_t col = 0;
        auto put = [&](char c) {
            out[k++] = c;
            if (encoding == 3 && ++col == 76) {
                out[k++] = '\n';
                col = 0;
            }
        };
        size_t i = 0;
        for (; i + 2 < length; i += 3) {
            const unsigned w = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
            put(kBase64[w >> 18]);
            put(kBase64[w >> 12 & 63]);
            put(kBase64[w >> 6 & 63]);
            put(kBase64[w & 63]);
        }
        if (i < length) {
            const bool two = i + 1 < length;
            const unsigned w = unsigned(data[i]) << 16 | (two ? unsigned(data[i + 1]) << 8 : 0u);
            put(kBase64[w >> 18]);
            put(kBase64[w >> 12 & 63]);
            put(two ? kBase64[w >> 6 & 63] : '=');
            put('=');
        }
    }
    out[k] = 0;
    *n = k;
    return out;
}

// Deflate with a preset dictionary into a block of the zlib bound.
int deflate_with(const unsigned char *data, size_t length, int level, const u_char *dict,
                 size_t dictlen, unsigned char **out, size_t *outlen) {
    const uLong bound = compressBound(static_cast<uLong>(length)) + 64;
    *out = static_cast<unsigned char *>(ZBmalloc(bound));
    if (!*out) return Z_MEM_ERROR;
    z_stream zs{};
    int code = deflateInit(&zs, level);
    if (code != Z_OK) return code;
    code = deflateSetDictionary(&zs, dict, static_cast<uInt>(dictlen));
    if (code == Z_OK) {
        // zlib counts what it is given in 32 bits: the data and the block go
        // to it in pieces of at most that, the last piece with finish.
        constexpr size_t kPiece = UINT_MAX;
        size_t in_left = length, out_left = bound;
        zs.next_in = const_cast<unsigned char *>(data);
        zs.next_out = *out;
        do {
            if (zs.avail_in == 0 && in_left) {
                zs.avail_in = static_cast<uInt>(in_left < kPiece ? in_left : kPiece);
                in_left -= zs.avail_in;
            }
            if (zs.avail_out == 0 && out_left) {
                zs.avail_out = static_cast<uInt>(out_left < kPiece ? out_left : kPiece);
                out_left -= zs.avail_out;
            }
            code = deflate(&zs, in_left ? Z_NO_FLUSH : Z_FINISH);
        } while (code == Z_OK);
        if (code == Z_STREAM_END) {
            *outlen = zs.total_out;
            code = Z_OK;
        } else if (code == Z_OK) {
            code = Z_BUF_ERROR;
        }
    }
    deflateEnd(&zs);
    return code;
}

// Why an expansion stopped.
enum class Expand { done, zlib_error, too_big, no_memory };

// Inflates the stream into a block that grows until the stream ends, never
// past max bytes (a tiny input cannot claim more memory than that).  raw:
// a bare deflate stream as gzip members carry; dict: the preset dictionary
// supplied when the stream asks for one.
Expand inflate_all(const unsigned char *data, size_t length, bool raw, const u_char *dict,
                   size_t dictlen, size_t cap, size_t max, unsigned char **out, size_t *outlen,
                   int *zcode, size_t *capacity, size_t *consumed = nullptr) {
    *out = nullptr;
    *outlen = 0;
    if (cap > max) cap = max;
    if (cap == 0) cap = 1;
    // One byte past the maximum tells a stream that ends at the maximum
    // from one that goes on.
    auto *buf = static_cast<unsigned char *>(ZBmalloc(cap + 1));
    if (!buf) return Expand::no_memory;
    z_stream zs{};
    int code = raw ? inflateInit2(&zs, -MAX_WBITS) : inflateInit(&zs);
    if (code != Z_OK) {
        ZBfree(buf);
        *zcode = code;
        *capacity = cap;
        return Expand::zlib_error;
    }
    zs.next_in = const_cast<unsigned char *>(data);
    zs.avail_in = static_cast<uInt>(length);
    Expand r = Expand::done;
    for (;;) {
        zs.next_out = buf + zs.total_out;
        zs.avail_out = static_cast<uInt>(cap + 1 - zs.total_out);
        code = inflate(&zs, Z_FINISH);
        if (code == Z_NEED_DICT && dict) {
            code = inflateSetDictionary(&zs, dict, static_cast<uInt>(dictlen));
            if (code == Z_OK) continue;
        }
        if (code == Z_STREAM_END) break;
        if (code != Z_BUF_ERROR && code != Z_OK) {
            r = Expand::zlib_error;
            break;
        }
        if (zs.avail_out != 0) {  // the input ended before the stream did
            code = Z_DATA_ERROR;
            r = Expand::zlib_error;
            break;
        }
        if (cap >= max) {
            r = Expand::too_big;
            break;
        }
        const size_t bigger = cap <= max / 2 ? cap * 2 : max;
        auto *grown = static_cast<unsigned char *>(ZBrealloc(buf, bigger + 1));
        if (!grown) {
            r = Expand::no_memory;
            break;
        }
        buf = grown;
        cap = bigger;
    }
    if (r == Expand::done && zs.total_out > max) r = Expand::too_big;
    *outlen = zs.total_out;
    if (consumed) *consumed = zs.total_in;
    *zcode = code;
    *capacity = cap;
    inflateEnd(&zs);
    if (r != Expand::done) {
        ZBfree(buf);
        return r;
    }
    *out = buf;
    return r;
}

uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Dictionary builder's collection (one process-wide buffer).  A fork waits
// for its holder (who allocates and writes a file under it, and takes no
// other lock of the library's), and the child starts it free.
std::mutex g_compose_lock;
unsigned char *g_compose = nullptr;
size_t g_compose_size = 0;  // bytes allocated at g_compose
size_t g_composed = 0;
[[maybe_unused]] const bool compose_fork_steps = zkit::add_fork_steps(
    zkit::kForkDictionary, {[] { g_compose_lock.lock(); }, [] { g_compose_lock.unlock(); },
                            [] { new (&g_compose_lock) std::mutex; }});

}  // namespace

extern "C" {

const char *strzerror(int code) {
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

unsigned char *ZBdecodePrintableRep(unsigned char *output, size_t size, const char *text,
                                    int encoding, size_t *outlen) {
    if (outlen) *outlen = 0;
    if (!output || !text) return nullptr;
    size_t n = 0;
    if (encoding == 0 || encoding == 3) {
        n = decode_base64(output, size, text, std::strlen(text));
    } else if (encoding == 1) {
        if (!decode_hex(output, size, text, std::strlen(text), &n)) return nullptr;
    } else {
        return nullptr;
    }
    if (outlen) *outlen = n;
    return output;
}

const unsigned char *ZBskipGzipHeader(const unsigned char *data, size_t *length) {
    if (!data || !length) return nullptr;
    const size_t n = *length;
    if (n < 10 || data[0] != 0x1F || data[1] != 0x8B || data[2] != Z_DEFLATED) return nullptr;
    const unsigned flags = data[3];
    if (flags & 0xE0) return nullptr;  // reserved bits
    size_t at = 10;
    if (flags & 4) {  // FEXTRA
        if (n - at < 2) return nullptr;
        const size_t x = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (n - at < x) return nullptr;
        at += x;
    }
    for (unsigned bit : {8u, 16u}) {  // FNAME, FCOMMENT
        if (!(flags & bit)) continue;
        const void *z = std::memchr(data + at, 0, n - at);
        if (!z) return nullptr;
        at = static_cast<size_t>(static_cast<const unsigned char *>(z) - data) + 1;
    }
    if (flags & 2) {  // FHCRC: the low half of the header's CRC-32
        if (n - at < 2) return nullptr;
        const uLong crc = crc32(0L, data, static_cast<uInt>(at));
        if ((crc & 0xFFFF) != (size_t(data[at]) | size_t(data[at + 1]) << 8)) return nullptr;
        at += 2;
    }
    *length = n - at;
    return data + at;
}

void *ZBcompressBuffer(const void *data, size_t length, int encoding, int method, int level,
                       size_t maxsize, ContextP ctx, ErrorFuncP ef, size_t *outlen) {
    if (outlen) *outlen = 0;
    if (!data) return nullptr;
    const auto *in = static_cast<const unsigned char *>(data);
    unsigned char *packed = nullptr;
    size_t n = 0;
    int code = Z_OK;
    switch (method) {
    case 0: n = length; break;
    case 1: {
        uLongf bound = compressBound(static_cast<uLong>(length));
        packed = static_cast<unsigned char *>(ZBmalloc(bound ? bound : 1));
        if (!packed) {
            ZBerror(ef, 1);
            return nullptr;
        }
        code = compress2(packed, &bound, in, static_cast<uLong>(length), level);
        n = bound;
        break;
    }
    case 4:
        code = deflate_with(in, length, level, zlib_dict1, sizeof zlib_dict1, &packed, &n);
        break;
    case 6:
        code = deflate_with(in, length, level, zlib_dict2, sizeof zlib_dict2, &packed, &n);
        break;
    default: ZBerror(ef, 371, method_name(method)); return nullptr;
    }
    if (code != Z_OK) {
        ZBfree(packed);
        if (code == Z_MEM_ERROR) ZBerror(ef, 1);
        else ZBerror(ef, 373, code);
        return nullptr;
    }
    if (n > maxsize) {
        ZBfree(packed);
        ZBerror(ef, 372, static_cast<unsigned long>(maxsize));
        return nullptr;
    }
    size_t got = 0;
    // Method none gives a copy too: the caller owns (and frees) the result.
    char *r = encode(packed ? packed : in, n, encoding, ctx, &got);
    const bool bad_encoding = encoding < 0 || encoding > 3;
    ZBfree(packed);
    if (!r) {
        if (!bad_encoding) ZBerror(ef, 1);
        return nullptr;
    }
    if (outlen) *outlen = got;
    return r;
}

void *ZBunpackBuffer(const char *text, size_t length, int encoding, int method, ContextP ctx,
                     ErrorFuncP ef, size_t *outlen) {
    if (outlen) *outlen = 0;
    if (!text) return nullptr;
    if (method != 0 && method != 1 && method != 4 && method != 6 && method != 8) {
        ZBerror(ef, 371, method_name(method));
        return nullptr;
    }
    size_t n = length;
    unsigned char *owned = nullptr;
    const unsigned char *data = reinterpret_cast<const unsigned char *>(text);
    if (encoding != 2) {
        const size_t room = (encoding == 1 ? length / 2 : length / 4 * 3 + 3) + 10;
        owned = static_cast<unsigned char *>(ZBmalloc(room));
        if (!owned) {
            ZBerror(ef, 1);
            return nullptr;
        }
        bool ok = true;
        if (encoding == 0 || encoding == 3) n = decode_base64(owned, room, text, length);
        else if (encoding == 1) ok = decode_hex(owned, room, text, length, &n);
        else ok = false;
        if (!ok) {
            ZBfree(owned);
            ZBerror(ef, 229, static_cast<unsigned long>(length), 0ul, Z_DATA_ERROR,
                    strzerror(Z_DATA_ERROR));
            return nullptr;
        }
        data = owned;
    }
    unsigned char *out = nullptr;
    size_t got = 0;
    int code = Z_OK;
    size_t cap = n;
    Expand how = Expand::done;
    if (method == 0) {
        if (n > kMaxExpansion) how = Expand::too_big;
    } else if (method == 8) {
        size_t rest = n;
        const unsigned char *body = ZBskipGzipHeader(data, &rest);
        if (!body || rest < 8) {
            how = Expand::zlib_error;
            code = Z_DATA_ERROR;
        } else {
            size_t used = 0;
            how = inflate_all(body, rest, true, nullptr, 0, 7 * n + 50, kMaxExpansion, &out, &got,
                              &code, &cap, &used);
            if (how == Expand::done) {
                // The trailer after the deflate data: CRC-32 and length
                // (modulo 2^32) of the expanded bytes.
                const unsigned char *t = body + used;
                if (rest - used < 8 || le32(t) != crc32(0L, out, static_cast<uInt>(got)) ||
                    le32(t + 4) != static_cast<uint32_t>(got)) {
                    ZBfree(out);
                    out = nullptr;
                    how = Expand::zlib_error;
                    code = Z_DATA_ERROR;
                }
            }
        }
    } else {
        const u_char *dict = method == 4 ? zlib_dict1 : method == 6 ? zlib_dict2 : nullptr;
        const size_t dictlen = method == 4 ? sizeof zlib_dict1 : sizeof zlib_dict2;
        how = inflate_all(data, n, false, dict, dictlen, 30 * n + 1024, kMaxExpansion, &out, &got,
                          &code, &cap);
    }
    switch (how) {
    case Expand::done: break;
    case Expand::too_big:
        ZBfree(owned);
        ZBerror(ef, 372, static_cast<unsigned long>(kMaxExpansion));
        return nullptr;
    case Expand::no_memory: ZBfree(owned); ZBerror(ef, 1); return nullptr;
    case Expand::zlib_error:
        ZBfree(owned);
        ZBerror(ef, 229, static_cast<unsigned long>(length), static_cast<unsigned long>(cap), code,
                strzerror(code));
        return nullptr;
    }
    const unsigned char *src = method == 0 ? data : out;
    if (method == 0) got = n;
    auto *r = static_cast<unsigned char *>(ZBcontextMalloc(got ? got : 1, ctx));
    if (r && got) std::memcpy(r, src, got);
    ZBfree(out);
    ZBfree(owned);
    if (!r) {
        ZBerror(ef, 1);
        return nullptr;
    }
    if (outlen) *outlen = got;
    return r;
}

int ZBcomposeDictionary(const void *data, size_t length, const char *path, int size) {
    const size_t want = size < 0 ? 262144u : static_cast<size_t>(size);
    if (!path || want == 0) return 0;
    std::lock_guard<std::mutex> hold(g_compose_lock);
    // The size may differ from call to call: the block grows to the
    // largest asked for and keeps what it has collected.
    if (g_compose_size < want) {
        auto *grown = static_cast<unsigned char *>(ZBrealloc(g_compose, want));
        if (!grown) return 0;
        g_compose = grown;
        g_compose_size = want;
    }
    const auto *in = static_cast<const unsigned char *>(data);
    if (!in) length = 0;
    if (g_composed < want && length < want - g_composed) {
        if (length) std::memcpy(g_compose + g_composed, in, length);
        g_composed += length;
        std::fprintf(stderr, "%d of %d dictionary bytes collected\n", static_cast<int>(g_composed),
                     static_cast<int>(want));
        return 0;
    }
    // Held bytes past a smaller size than before are left out of the table.
    if (g_composed < want) std::memcpy(g_compose + g_composed, in, want - g_composed);
    FILE *fp = std::fopen(path, "w");
    if (!fp) return 0;
    // The table's name: the file name up to its first ".".
    const char *base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    const size_t namelen = std::strcspn(base, ".");
    std::fprintf(fp, "static u_char %.*s[%u] = {\n", static_cast<int>(namelen), base,
                 static_cast<unsigned>(want));
    for (size_t i = 0; i < want; i++) {
        std::fprintf(fp, "0x%02x", g_compose[i]);
        if (i + 1 < want) std::fputc(',', fp);
        if (i % 16 == 15 || i + 1 == want) std::fputc('\n', fp);
    }
    std::fputs("};\n", fp);
    const bool ok = std::fclose(fp) == 0;
    std::fprintf(stderr, "wrote dictionary file `%s'\n", path);
    ZBfree(g_compose);
    g_compose = nullptr;
    g_compose_size = 0;
    g_composed = 0;
    return ok ? 1 : 0;
}

void ZBdumpBuffer(const void *data, long count) {
    const auto *p = static_cast<const unsigned char *>(data);
    if (!p) return;
    for (long i = 0; i < count; i += 16) {
        std::printf("%04lX ", static_cast<unsigned long>(i));
        for (long j = i; j < count && j < i + 16; j++) std::printf("%02X ", p[j]);
        std::printf("\n");
    }
}

void ZBprintBinaryCompressedBlob(const void *data, size_t length) {
    size_t n = 0;
    void *text = ZBcompressBuffer(data, length, 0, 0, -1, kMaxExpansion, nullptr, nullptr, &n);
    if (!text) return;
    std::printf("Compressed size %lu\n%s\n", static_cast<unsigned long>(n), static_cast<char *>(text));
    ZBfree(text);
}

}  // extern "C"
