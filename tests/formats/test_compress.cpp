// The compressed-byte container: text encodings by hand, round trips of
// every method, level and encoding, preset dictionaries, gzip members with
// every optional header field, expansion limits (large ratios, one byte
// past the maximum), the printable decoder's edge cases and the tools.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zb_filefix.h"

namespace {

#include "formats/zkit_zlib_dict1.inc"
#include "formats/zkit_zlib_dict2.inc"

// Returns the library's last error code and, when text is given, copies its message there. The
// buffer starts out empty, so a call that writes nothing yields an empty string.
int last_error(std::string *text = nullptr) {
    char buf[512] = "";
    const int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

using Bytes = std::vector<unsigned char>;

// Copies the library's block into a string by length, so zero bytes inside raw results survive,
// and frees the block. A null result becomes "<failed>", which lets tests compare failure and
// success as plain strings.
std::string compress_text(const Bytes &in, int encoding, int method, int level = -1,
                          size_t max = 0xFFFFFF) {
    size_t n = 0;
    // data() of an empty vector may be a null pointer, so an empty input passes the address of
    // this byte with length zero instead.
    static const unsigned char none = 0;  // empty data, but data
    void *r = ZBcompressBuffer(in.empty() ? &none : in.data(), in.size(), encoding, method, level,
                               max, nullptr, nullptr, &n);
    if (!r) return "<failed>";
    std::string s(static_cast<char *>(r), n);
    // The zero byte sits at index n, outside the reported length, so the block must be at least n
    // + 1 bytes long.
    EXPECT_EQ(static_cast<char *>(r)[n], 0);  // texts end in a zero byte
    ZBfree(r);
    return s;
}

// Clears out before looking at the result, so a failed call leaves it empty and not holding an
// earlier test's bytes. After false, last_error() tells why.
bool unpack(const std::string &text, int encoding, int method, Bytes *out) {
    size_t n = 0;
    void *r = ZBunpackBuffer(text.data(), text.size(), encoding, method, nullptr, nullptr, &n);
    out->clear();
    if (!r) return false;
    const auto *b = static_cast<unsigned char *>(r);
    out->assign(b, b + n);
    ZBfree(r);
    return true;
}

// Gives the same bytes for the same n: each seventh byte comes from a linear congruential
// generator, the rest repeat i % 13. The mix compresses, but not to almost nothing as zeros would.
// The unsigned multiplication wraps by definition.
Bytes sample(size_t n) {
    Bytes v(n);
    unsigned x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<unsigned char>(i % 7 == 0 ? x >> 16 : i % 13);
    }
    return v;
}

// Appends the low n bytes of v, lowest first: put_le(&m, 3, 2) adds 03 00. n must not exceed 4,
// since a shift by 32 or more is undefined for a 32-bit value.
void put_le(Bytes *b, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A gzip member of data, with the optional header fields selected by flags.
Bytes gzip_member(const Bytes &data, unsigned flags) {
    Bytes m = {0x1F, 0x8B, 8, static_cast<unsigned char>(flags), 0, 0, 0, 0, 0, 3};
    // The gzip format fixes the order extra field, name, comment, header CRC. The tests of the
    // flags follow that order and not the order of the bit values, which is why 2 comes last.
    if (flags & 4) {
        put_le(&m, 3, 2);
        m.insert(m.end(), {'a', 'b', 'c'});
    }
    if (flags & 8) {
        const char name[] = "file.sdf";
        // sizeof counts the terminating zero, which marks the end of the name in the header: 9
        // bytes for "file.sdf". The comment field below works alike.
        m.insert(m.end(), name, name + sizeof name);
    }
    if (flags & 16) {
        const char note[] = "a comment";
        m.insert(m.end(), note, note + sizeof note);
    }
    // The header CRC is the low half of a CRC-32 over all header bytes before it, so it can be
    // computed once the optional fields are in place.
    if (flags & 2) put_le(&m, static_cast<uint32_t>(crc32(0L, m.data(), static_cast<uInt>(m.size()))), 2);
    z_stream zs{};
    // Negative window bits give a bare deflate stream without zlib's own header and checksum; the
    // gzip header above and the trailer below take their place.
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes body(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
    zs.next_in = const_cast<unsigned char *>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = body.data();
    zs.avail_out = static_cast<uInt>(body.size());
    // One call with Z_FINISH reports Z_STREAM_END when the whole output fits, which the size from
    // deflateBound provides for.
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    body.resize(zs.total_out);
    deflateEnd(&zs);
    m.insert(m.end(), body.begin(), body.end());
    // The trailer is eight bytes, the CRC-32 and then the length of the uncompressed data. The
    // GzipMembers test finds both by counting back from the end.
    put_le(&m, static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size()))), 4);
    put_le(&m, static_cast<uint32_t>(data.size()), 4);
    return m;
}

std::string as_text(const Bytes &b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Method 0 leaves the bytes uncompressed, so each expected text shows the encoding alone: 0 is
// base64, 1 upper-case hexadecimal, 2 the raw bytes and 3 base64 in lines.
TEST(Compress, TextEncodingsByHand) {
    struct Case {
        Bytes in;
        int encoding;
        std::string want;
    } cases[] = {
        {{'A', 'B'}, 0, "QUI="},
        {{'A'}, 0, "QQ=="},
        {{'A', 'B', 'C'}, 0, "QUJD"},
        {{}, 0, ""},
        {{0xAB, 0x01}, 1, "AB01"},
        {{0x00, 0xFF, 0x5A}, 1, "00FF5A"},
        {{'x', 0, 'y'}, 2, std::string("x\0y", 3)},
    };
    for (const Case &c : cases) EXPECT_EQ(compress_text(c.in, c.encoding, 0), c.want) << c.want;
    // 57 bytes in lines: 76 characters and a line feed; 58 bytes go on.
    std::string s = compress_text(Bytes(57, 'z'), 3, 0);
    ASSERT_EQ(s.size(), 77u);
    EXPECT_EQ(s[76], '\n');
    EXPECT_EQ(s.find('\n'), 76u);
    s = compress_text(Bytes(58, 'z'), 3, 0);
    // The 58th byte adds "eg==" after the line feed, and this unfinished line gets no line feed of
    // its own: 76 + 1 + 4 = 81.
    EXPECT_EQ(s.size(), 77u + 4u);
    EXPECT_EQ(s.back(), '=');
    EXPECT_EQ(compress_text(Bytes(57, 'z'), 0, 0).size(), 76u);
    // An unknown encoding gives nothing.
    EXPECT_EQ(compress_text(Bytes(3, 'z'), 4, 0), "<failed>");
}

TEST(Compress, MethodNoneRawIsACopy) {
    const unsigned char in[4] = {1, 2, 3, 4};
    size_t n = 0;
    void *r = ZBcompressBuffer(in, sizeof in, 2, 0, -1, 100, nullptr, nullptr, &n);
    ASSERT_NE(r, nullptr);
    // Even with nothing to convert the caller gets a block of its own, so freeing it leaves the
    // input alone.
    EXPECT_NE(r, static_cast<const void *>(in));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::memcmp(r, in, 4), 0);
    ZBfree(r);
    // And from a memory pool.
    ContextP ctx = ZBcreateContext(1 << 12, 0);
    // With a context the result lives in that pool, so it is released by ZBfreeContext and must
    // not go to ZBfree. 01 02 03 encodes to "AQID" and the remaining 04 to "BA==".
    r = ZBcompressBuffer(in, sizeof in, 0, 0, -1, 100, ctx, nullptr, &n);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(static_cast<char *>(r), "AQIDBA==");
    ZBfreeContext(ctx);
    EXPECT_EQ(ZBcompressBuffer(nullptr, 4, 0, 0, -1, 100, nullptr, nullptr, &n), nullptr);
    // n still held the length of the previous result, so the zero shows that a refused call resets
    // it.
    EXPECT_EQ(n, 0u);
}

// Runs 4 methods, 3 levels and 4 encodings, 48 combinations, on one input. Level -1 asks for the
// default level.
TEST(Compress, EveryMethodLevelAndEncodingRoundTrips) {
    const Bytes in = sample(5000);
    for (int method : {0, 1, 4, 6})
        for (int level : {-1, 1, 9})
            for (int encoding : {0, 1, 2, 3}) {
                const std::string text = compress_text(in, encoding, method, level);
                ASSERT_NE(text, "<failed>") << method << " " << level << " " << encoding;
                Bytes back;
                ASSERT_TRUE(unpack(text, encoding, method, &back))
                    << method << " " << level << " " << encoding << " error " << last_error();
                EXPECT_EQ(back, in) << method << " " << level << " " << encoding;
            }
    // Empty input too.
    for (int method : {0, 1, 4, 6}) {
        Bytes back = {9};
        // With method 0 the raw text of an empty input has length zero. Unpacking it must still
        // return a block, because unpack() takes null as failure.
        ASSERT_TRUE(unpack(compress_text({}, 2, method), 2, method, &back)) << method;
        EXPECT_TRUE(back.empty()) << method;
    }
}

TEST(Compress, PresetDictionariesArePinned) {
    EXPECT_EQ(sizeof zlib_dict1, 32768u);
    EXPECT_EQ(sizeof zlib_dict2, 262144u);
    // The checksums pin the tables byte for byte. A changed table gets another dictionary id, and
    // streams packed with the old one would no longer expand.
    EXPECT_EQ(crc32(0L, zlib_dict1, sizeof zlib_dict1), 0xAA48AC14u);
    EXPECT_EQ(crc32(0L, zlib_dict2, sizeof zlib_dict2), 0xC13F1941u);
    // The streams name the tables the library holds (the dictionary id
    // after the two header bytes is the table's Adler-32).
    const Bytes in = sample(300);
    for (int method : {4, 6}) {
        const std::string s = compress_text(in, 2, method);
        ASSERT_GE(s.size(), 6u);
        const auto *b = reinterpret_cast<const unsigned char *>(s.data());
        // Bit 0x20 of the second zlib header byte says that a preset dictionary is needed and that
        // its id follows.
        EXPECT_NE(b[1] & 0x20, 0);
        // The id is stored highest byte first. The casts come before the shifts because a byte
        // promotes to signed int, where a shift by 24 could reach the sign bit.
        const uint32_t id = uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5];
        // The id covers the whole table, even for the second one, which is eight times as long as
        // deflate's 32 KiB window.
        const uLong want = method == 4 ? adler32(1L, zlib_dict1, sizeof zlib_dict1)
                                       : adler32(1L, zlib_dict2, sizeof zlib_dict2);
        EXPECT_EQ(id, want) << method;
    }
}

TEST(Compress, DictionaryStreamsNeedTheirDictionary) {
    const Bytes in = sample(2000);
    const std::string s = compress_text(in, 2, 4);
    Bytes back;
    EXPECT_TRUE(unpack(s, 2, 4, &back));
    EXPECT_EQ(back, in);
    std::string text;
    // Method 1 supplies no dictionary, so zlib stops with status 2 after the header. The library
    // reports that as error 229 with zlib's text and number in the message.
    EXPECT_FALSE(unpack(s, 2, 1, &back));
    EXPECT_EQ(last_error(&text), 229);
    EXPECT_NE(text.find("need dictionary"), std::string::npos) << text;
    EXPECT_NE(text.find("error code 2"), std::string::npos) << text;
    // The other dictionary does not fit.
    EXPECT_FALSE(unpack(s, 2, 6, &back));
    EXPECT_EQ(last_error(), 229);
}

TEST(Compress, MethodsNotServed) {
    const Bytes in = sample(10);
    struct Case {
        int method;
        const char *name;
    } cases[] = {{2, "ucl"}, {3, "lzo"}, {5, "lzodict"}, {7, "lzodict2"}, {9, "qlz"}, {11, "qlz3"}};
    // These methods are known by name but refused in both directions with error 371. "QUI=" is
    // valid base64, so the refusal comes from the method and not from the text.
    for (const Case &c : cases) {
        std::string text;
        EXPECT_EQ(compress_text(in, 0, c.method), "<failed>");
        EXPECT_EQ(last_error(&text), 371);
        EXPECT_NE(text.find(std::string("`") + c.name + "'"), std::string::npos) << text;
        Bytes back;
        EXPECT_FALSE(unpack("QUI=", 0, c.method, &back));
        EXPECT_EQ(last_error(), 371);
    }
    // gzip expands only.
    EXPECT_EQ(compress_text(in, 0, 8), "<failed>");
    EXPECT_EQ(last_error(), 371);
}

TEST(Compress, MaximumSize) {
    const Bytes in = sample(1000);
    size_t n = 0;
    void *r = ZBcompressBuffer(in.data(), in.size(), 2, 1, 9, 0xFFFFFF, nullptr, nullptr, &n);
    ASSERT_NE(r, nullptr);
    ZBfree(r);
    // The first run measures the packed length. The limit is inclusive: exactly that many bytes
    // pass, one less gives error 372 with the limit in its message and a length of zero.
    const size_t exact = n;
    r = ZBcompressBuffer(in.data(), in.size(), 2, 1, 9, exact, nullptr, nullptr, &n);
    EXPECT_NE(r, nullptr);
    ZBfree(r);
    std::string text;
    EXPECT_EQ(ZBcompressBuffer(in.data(), in.size(), 2, 1, 9, exact - 1, nullptr, nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(last_error(&text), 372);
    EXPECT_NE(text.find(std::to_string(exact - 1)), std::string::npos) << text;
    // The limit holds without compression too: 1000 bytes do not fit into 999, and base64 would
    // only make them longer.
    EXPECT_EQ(ZBcompressBuffer(in.data(), in.size(), 0, 0, 9, in.size() - 1, nullptr, nullptr, &n),
              nullptr);
    EXPECT_EQ(last_error(), 372);
}

TEST(Compress, HighRatiosExpandUpToTheLimit) {
    // 1 MB of zeros compresses far better than 30:1.
    const Bytes zeros(1 << 20, 0);
    for (int method : {1, 4, 6}) {
        const std::string s = compress_text(zeros, 2, method);
        // 1048576 / 30 is about 34952, so the stream is shorter than that, and an output buffer of
        // thirty times its size could not hold the result.
        ASSERT_LT(s.size() * 30, zeros.size()) << method;
        Bytes back;
        ASSERT_TRUE(unpack(s, 2, method, &back)) << method << " error " << last_error();
        EXPECT_EQ(back, zeros) << method;
    }
    Bytes back;
    ASSERT_TRUE(unpack(as_text(gzip_member(zeros, 0)), 2, 8, &back)) << last_error();
    EXPECT_EQ(back, zeros);
    // The largest value expands; one byte more is refused, not allocated.
    Bytes big(0xFFFFFF, 0);
    // The limit given to the compressor applies to its output, so even the input one byte too long
    // packs without trouble below. It is the expansion that refuses it.
    std::string s = compress_text(big, 2, 1);
    ASSERT_TRUE(unpack(s, 2, 1, &back)) << last_error();
    EXPECT_EQ(back.size(), 0xFFFFFFu);
    big.push_back(0);
    s = compress_text(big, 2, 1);
    std::string text;
    EXPECT_FALSE(unpack(s, 2, 1, &back));
    EXPECT_EQ(last_error(&text), 372);
    // 16777215 is 0xFFFFFF in decimal, the largest size that expands.
    EXPECT_NE(text.find("16777215"), std::string::npos) << text;
    EXPECT_FALSE(unpack(as_text(gzip_member(big, 0)), 2, 8, &back));
    EXPECT_EQ(last_error(), 372);
}

TEST(Compress, GzipMembers) {
    const Bytes in = sample(3000);
    // No optional field, each one alone, then all four together: 2 + 4 + 8 + 16 = 30.
    for (unsigned flags : {0u, 2u, 4u, 8u, 16u, 30u}) {
        const Bytes m = gzip_member(in, flags);
        Bytes back;
        ASSERT_TRUE(unpack(as_text(m), 2, 8, &back)) << flags << " error " << last_error();
        EXPECT_EQ(back, in) << flags;
        // And through text.
        size_t n = 0;
        void *t = ZBcompressBuffer(m.data(), m.size(), 0, 0, -1, 0xFFFFFF, nullptr, nullptr, &n);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(unpack(std::string(static_cast<char *>(t), n), 0, 8, &back)) << flags;
        EXPECT_EQ(back, in);
        ZBfree(t);
    }
    // With flags 30 the header ends in its CRC, so there is a header checksum to damage as well.
    const Bytes m = gzip_member(in, 30);
    struct Bad {
        const char *what;
        size_t at;      // bytes from the end
        bool from_end;  // false: the header's last byte
    } bad[] = {{"data CRC", 8, true}, {"length", 4, true}, {"header CRC", 0, false}};
    for (const Bad &b : bad) {
        Bytes x = m;
        size_t at = b.from_end ? x.size() - b.at : 0;
        if (!b.from_end) {
            size_t rest = x.size();
            const unsigned char *body = ZBskipGzipHeader(x.data(), &rest);
            ASSERT_NE(body, nullptr);
            // The body starts right after the header CRC, so the byte before it is that CRC's high
            // byte. ZBskipGzipHeader runs on the undamaged copy, before the bit is flipped.
            at = static_cast<size_t>(body - x.data()) - 1;
        }
        // Flipping one bit makes sure that the byte changes, whatever its value was.
        x[at] ^= 0x40;
        Bytes back;
        EXPECT_FALSE(unpack(as_text(x), 2, 8, &back)) << b.what;
        std::string text;
        EXPECT_EQ(last_error(&text), 229) << b.what;
        // The gzip checks fail with zlib's number for a data error, -3, the same for all three
        // places.
        EXPECT_NE(text.find("error code -3"), std::string::npos) << text;
    }
    // Every truncation fails cleanly.
    for (size_t cut = 0; cut < m.size(); cut++) {
        Bytes back;
        EXPECT_FALSE(unpack(std::string(m.begin(), m.begin() + static_cast<long>(cut)), 2, 8, &back))
            << cut;
    }
}

TEST(Compress, SkipGzipHeader) {
    const Bytes m = gzip_member(sample(10), 30);
    size_t rest = m.size();
    const unsigned char *body = ZBskipGzipHeader(m.data(), &rest);
    ASSERT_NE(body, nullptr);
    // Ten fixed bytes, 2 + 3 extra, "file.sdf" and "a comment" with their
    // terminators, two CRC bytes.
    EXPECT_EQ(static_cast<size_t>(body - m.data()), 10u + 5u + 9u + 10u + 2u);
    // rest goes in as the number of bytes available and comes out as the number after the header,
    // here the deflate data plus the eight trailer bytes.
    EXPECT_EQ(rest, m.size() - 36u);
    Bytes not_gzip = m;
    not_gzip[1] = 0x8C;
    rest = not_gzip.size();
    EXPECT_EQ(ZBskipGzipHeader(not_gzip.data(), &rest), nullptr);
    // Nine bytes are one short of the fixed header, so the length is refused although the bytes
    // themselves are valid.
    rest = 9;
    EXPECT_EQ(ZBskipGzipHeader(m.data(), &rest), nullptr);
}

TEST(Compress, PrintableDecoder) {
    struct Case {
        const char *text;
        int encoding;
        const char *want;  // nullptr: refused
    } cases[] = {
        {"QUI=", 0, "AB"},
        {"QUI", 0, "AB"},        // the end acts like "="
        {"QUJDR", 0, "ABC"},     // a lone final value carries no byte
        {"QU-I=", 0, "AB"},      // "-" is skipped like a line break
        {"Q U\nI\r=", 3, "AB"},
        {"QUI=QUI=", 0, "AB"},   // "=" ends the text
        {"4142", 1, "AB"},
        {"4a4B", 1, "JK"},
        {"414", 1, nullptr},     // odd hex is refused
        {"41G2", 1, nullptr},
        {"QUI=", 2, nullptr},
    };
    // On success the decoder returns the caller's own buffer, on refusal null. n starts at 99 so
    // that a length left unset would show. Encoding 2 is refused because raw bytes are no
    // printable form.
    for (const Case &c : cases) {
        unsigned char out[16];
        size_t n = 99;
        unsigned char *r = ZBdecodePrintableRep(out, sizeof out, c.text, c.encoding, &n);
        if (!c.want) {
            EXPECT_EQ(r, nullptr) << c.text;
            continue;
        }
        ASSERT_EQ(r, out) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.want) << c.text;
    }
    // The output's size bounds the decoding.
    unsigned char two[2];
    size_t n = 0;
    // The text stands for the six bytes "ABCDEF". A full buffer ends the decoding without an
    // error, and n tells how many bytes were stored.
    ASSERT_NE(ZBdecodePrintableRep(two, 2, "QUJDREVG", 0, &n), nullptr);
    EXPECT_EQ(n, 2u);
    // Base64 broken into lines decodes like the unbroken text.
    const Bytes in = sample(1000);
    const std::string lines = compress_text(in, 3, 1);
    const std::string flat = compress_text(in, 0, 1);
    ASSERT_NE(lines.find('\n'), std::string::npos);
    Bytes a, b;
    // The text was written with encoding 3 and is read with encoding 0: line breaks are skipped,
    // so the two differ just in writing.
    ASSERT_TRUE(unpack(lines, 0, 1, &a));
    ASSERT_TRUE(unpack(flat, 0, 1, &b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, in);
    // Unpacking an odd hexadecimal text fails with the expansion error.
    EXPECT_FALSE(unpack("414", 1, 0, &a));
    EXPECT_EQ(last_error(), 229);
}

TEST(Compress, ZlibStatusTexts) {
    struct Case {
        int code;
        const char *text;
    } cases[] = {{0, "no error"},      {1, "end of stream"},  {2, "need dictionary"},
                 {-1, "errno set"},    {-2, "stream error"},  {-3, "data error"},
                 {-4, "memory error"}, {-5, "buffer error"},  {-6, "zlib version error"},
                 {7, "undefined errorcode"}};
    // "need dictionary" is also the phrase that DictionaryStreamsNeedTheirDictionary looks for in
    // the library's message.
    for (const Case &c : cases) EXPECT_STREQ(strzerror(c.code), c.text) << c.code;
}

TEST(Compress, CorruptStreamsFailCleanly) {
    const Bytes in = sample(4000);
    const std::string s = compress_text(in, 2, 1);
    Bytes back;
    // Each prefix lacks at least the end of the closing checksum, so none may count as a complete
    // stream, not even when all its data could be decoded.
    for (size_t cut = 0; cut < s.size(); cut += 7) {
        EXPECT_FALSE(unpack(s.substr(0, cut), 2, 1, &back)) << cut;
        EXPECT_EQ(last_error(), 229) << cut;
    }
    // Starts at 2 to leave the zlib header intact, so that the damage reaches the compressed data
    // and not just the header check.
    for (size_t at = 2; at < s.size(); at += 11) {
        std::string x = s;
        x[at] = static_cast<char>(x[at] ^ 0x10);
        (void)unpack(x, 2, 1, &back);  // decodes or fails, never crashes
    }
    EXPECT_EQ(ZBunpackBuffer(nullptr, 4, 0, 1, nullptr, nullptr, nullptr), nullptr);
}

TEST(Compress, DictionaryBuilderWritesATable) {
    char dir[] = "/tmp/zbdictXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/mydict.inc";
    const unsigned char a[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    testing::internal::CaptureStderr();
    // The first call holds 10 of 18 bytes and returns 0. The second needs 8 more, takes 0 to 7
    // from its input, writes the file and returns 1.
    EXPECT_EQ(ZBcomposeDictionary(a, 10, path.c_str(), 18), 0);
    EXPECT_EQ(ZBcomposeDictionary(a, 10, path.c_str(), 18), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("10 of 18 dictionary bytes collected\n"), std::string::npos) << err;
    EXPECT_NE(err.find("wrote dictionary file `" + path + "'"), std::string::npos) << err;
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[512] = "";
    const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // The array takes its name from the file name without directory and extension. Rows hold 16
    // values, and the last value has no comma.
    EXPECT_EQ(std::string(buf, got),
              "static u_char mydict[18] = {\n"
              "0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x00,0x01,0x02,0x03,0x04,0x05,\n"
              "0x06,0x07\n};\n");
    std::remove(path.c_str());
    rmdir(dir);
}

// The size may change between calls: the collection keeps what it holds and
// the table has the size of the call that completes it.
TEST(Compress, DictionaryBuilderFollowsTheSizeOfEachCall) {
    char dir[] = "/tmp/zbdictXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/grown.inc";
    // Removes the file after reading it, so a later table can't be mistaken for one left from
    // before.
    auto table = [&] {
        std::string text = zbfix::read_file(path);
        std::remove(path.c_str());
        return text;
    };
    Bytes a(8, 0x11), b(600, 0x22);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZBcomposeDictionary(a.data(), a.size(), path.c_str(), 16), 0);
    // A larger size: 8 + 600 bytes are below 1000, all kept.
    EXPECT_EQ(ZBcomposeDictionary(b.data(), b.size(), path.c_str(), 1000), 0);
    // 608 bytes are held and 600 more arrive, which passes 1000: the table gets 8 bytes of 0x11
    // and 992 of 0x22.
    EXPECT_EQ(ZBcomposeDictionary(b.data(), b.size(), path.c_str(), 1000), 1);
    std::string t = table();
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(t.rfind("static u_char grown[1000] = {\n0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x22,", 0),
              0u)
        << t.substr(0, 120);
    // Each value is written as 0x.. and the declaration has no x, so counting that letter counts
    // the bytes.
    EXPECT_EQ(std::count(t.begin(), t.end(), 'x'), 1000);
    // A smaller size than what is held: the first bytes of the collection.
    EXPECT_EQ(ZBcomposeDictionary(b.data(), 20, path.c_str(), 100), 0);
    // 20 bytes are already held and 10 are asked for, so none of the 0x11 bytes get into the
    // table.
    EXPECT_EQ(ZBcomposeDictionary(a.data(), a.size(), path.c_str(), 10), 1);
    t = table();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t,
              "static u_char grown[10] = {\n"
              "0x22,0x22,0x22,0x22,0x22,0x22,0x22,0x22,0x22,0x22\n};\n");
    rmdir(dir);
}

// Past 4 GiB of input zlib's 32-bit counts would wrap: the whole input is
// compressed.  The input is a mapping of zero pages but for its last one, so
// little memory is used.
TEST(Compress, DictionaryMethodsCompressInputsPastFourGiB) {
    // Cut to 32 bits this length would be 4096, and a compressor that lost the upper part would
    // pack just the first page.
    const size_t length = (size_t(1) << 32) + 4096;
    void *map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (map == MAP_FAILED) GTEST_SKIP() << "no room to map the input";
    auto *in = static_cast<unsigned char *>(map);
    const char tail[] = "the end of the input";
    // The tail, 21 bytes with its zero, lies at the very end, so finding it after expansion proves
    // that the input was read to its last byte.
    std::memcpy(in + length - sizeof tail, tail, sizeof tail);
    size_t n = 0;
    void *packed = ZBcompressBuffer(in, length, 2, 4, 1, size_t(1) << 30, nullptr, nullptr, &n);
    // Unmapped before the assertion, which leaves the test on failure and would otherwise keep the
    // mapping.
    munmap(map, length);
    ASSERT_NE(packed, nullptr);
    // Expand piecewise, counting the bytes and keeping the last ones.
    z_stream zs{};
    ASSERT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = static_cast<unsigned char *>(packed);
    // The limit of 2^30 passed to the compressor keeps n within zlib's 32-bit count.
    zs.avail_in = static_cast<uInt>(n);
    std::vector<unsigned char> out(1 << 20);
    std::string last;
    int code = Z_OK;
    // A stream that breaks off ends the loop too: with no input left and no progress inflate
    // returns a buffer error, and the check for Z_STREAM_END fails.
    while (code == Z_OK) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        code = inflate(&zs, Z_NO_FLUSH);
        // inflate asks for the dictionary before it produces output. Setting the right one returns
        // Z_OK, which keeps the loop going; a wrong one returns an error and ends it.
        if (code == Z_NEED_DICT) code = inflateSetDictionary(&zs, zlib_dict1, sizeof zlib_dict1);
        const size_t got = out.size() - zs.avail_out;
        // The output fills 4096 blocks of 1 MiB and leaves 4096 bytes for the last one, so the
        // tail lies whole within a single block.
        if (got >= sizeof tail) last.assign(reinterpret_cast<char *>(out.data()) + got - sizeof tail, sizeof tail);
    }
    EXPECT_EQ(code, Z_STREAM_END);
    EXPECT_EQ(zs.total_out, length);
    EXPECT_EQ(last, std::string(tail, sizeof tail));
    inflateEnd(&zs);
    ZBfree(packed);
}

TEST(Compress, DumpAndBlobPrinter) {
    unsigned char b[18];
    // The largest value is 17 * 15 = 255, so all values fit into a byte.
    for (int i = 0; i < 18; i++) b[i] = static_cast<unsigned char>(i * 15);
    testing::internal::CaptureStdout();
    ZBdumpBuffer(b, 18);
    ZBprintBinaryCompressedBlob("AB", 2);
    const std::string out = testing::internal::GetCapturedStdout();
    // The dump has 16 bytes per row after a hexadecimal offset, with a blank after each byte. The
    // blob's size, 4, is that of the base64 text, not of the two input bytes.
    EXPECT_EQ(out,
              "0000 00 0F 1E 2D 3C 4B 5A 69 78 87 96 A5 B4 C3 D2 E1 \n"
              "0010 F0 FF \n"
              "Compressed size 4\nQUI=\n");
}

TEST(Compress, ThreadsShareTheDictionaryBuilderAndTheCodecs) {
    char dir[] = "/tmp/zbdictXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/shared.inc";
    const unsigned char chunk[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::atomic<int> written{0}, bad{0};
    const Bytes in = sample(3000);
    testing::internal::CaptureStderr();
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; t++)
        pool.emplace_back([&, t] {
            // A call returns 1 when it completes a table, so the sum counts the tables written.
            // The collection is shared by the whole process, so the count relies on earlier tests
            // having left it empty.
            for (int i = 0; i < 10; i++) written += ZBcomposeDictionary(chunk, 10, path.c_str(), 300);
            // The codecs keep no state between calls.
            for (int i = 0; i < 5; i++) {
                // The parity makes neighbouring threads use different dictionaries in the same
                // round.
                const int method = (t + i) % 2 ? 4 : 6;
                size_t n = 0, m = 0;
                void *c = ZBcompressBuffer(in.data(), in.size(), 0, method, -1, 0xFFFFFF, nullptr,
                                           nullptr, &n);
                void *u = c ? ZBunpackBuffer(static_cast<char *>(c), n, 0, method, nullptr, nullptr, &m)
                            : nullptr;
                // Mismatches are counted here and checked after the threads have joined.
                if (!u || m != in.size() || std::memcmp(u, in.data(), m) != 0) bad++;
                ZBfree(c);
                ZBfree(u);
            }
        });
    for (std::thread &th : pool) th.join();
    testing::internal::GetCapturedStderr();
    // 400 bytes against a table of 300: written once, then 100 collected.
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(bad.load(), 0);
    // Leave the builder empty for whoever comes next.
    Bytes fill(200, 0);
    testing::internal::CaptureStderr();
    // The 100 bytes still held and these 200 make exactly 300, which completes a table and empties
    // the collection.
    EXPECT_EQ(ZBcomposeDictionary(fill.data(), fill.size(), path.c_str(), 300), 1);
    testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    rmdir(dir);
}
