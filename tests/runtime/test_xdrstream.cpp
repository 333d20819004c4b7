// XDR stream back ends: the memory, gzip-file and socket streams, their
// byte order (most significant byte first), their bounds and their errors.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "zorbek.h"

namespace {

// Drives three XDR back ends through the standard xdr routines, checking raw bytes, positions and
// failures as well as the decoded values. In the memory tests an encoder fills a FileBuffer and a
// decoder then reads the same buffer, whose ptr marks the end of the data. The gzip tests go
// through a scratch file, and the socket tests use a connected pair, with a thread as the peer
// where both ends must run at once. This helper copies the first n bytes of a buffer, so n must
// not exceed its size.
std::vector<unsigned char> bytes_of(const FileBuffer &fb, size_t n) {
    return std::vector<unsigned char>(fb.buf, fb.buf + n);
}

// ---- memory stream ---------------------------------------------------------

TEST(XdrMemoryStream, TwoIntsRoundTripInNetworkOrderAndAThirdReadFails) {
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    XDR enc;
    xdrbuf_create(&enc, &fb, XDR_ENCODE);
    int a = 0x01020304, b = -2;
    ASSERT_TRUE(xdr_int(&enc, &a));
    ASSERT_TRUE(xdr_int(&enc, &b));
    EXPECT_EQ(xdr_getpos(&enc), 8u);
    EXPECT_EQ(bytes_of(fb, 8),
              (std::vector<unsigned char>{1, 2, 3, 4, 0xff, 0xff, 0xff, 0xfe}));

    XDR dec;
    // Decoding starts at the front of the buffer again, and the encoder's end position becomes the
    // limit for reads.
    xdrbuf_create(&dec, &fb, XDR_DECODE);
    int x = 0, y = 0, z = 77;
    EXPECT_TRUE(xdr_int(&dec, &x));
    EXPECT_TRUE(xdr_int(&dec, &y));
    EXPECT_EQ(x, a);
    EXPECT_EQ(y, b);
    // The buffer holds 8 bytes of its 8192: nothing beyond them is read.
    EXPECT_FALSE(xdr_int(&dec, &z));
    // A failed read leaves the caller's variable untouched.
    EXPECT_EQ(z, 77);
    xdr_destroy(&dec);
}

TEST(XdrMemoryStream, LongSlotsMoveFourBytes) {
    FileBuffer fb;
    XDR enc;
    xdrbuf_create(&enc, &fb, XDR_ENCODE);
    // XDR carries a long in 4 bytes even where the platform's long has 8, so decoding must extend
    // the sign to get -5 back.
    long v = -5;
    ASSERT_TRUE(xdr_long(&enc, &v));
    u_int u = 0xdeadbeefu;
    ASSERT_TRUE(xdr_u_int(&enc, &u));
    // A 64-bit value goes out high word first, giving 4 + 4 + 8 = 16 bytes in all.
    int64_t h = 0x0102030405060708LL;
    ASSERT_TRUE(xdr_int64_t(&enc, &h));
    EXPECT_EQ(xdr_getpos(&enc), 16u);
    EXPECT_EQ(bytes_of(fb, 16),
              (std::vector<unsigned char>{0xff, 0xff, 0xff, 0xfb, 0xde, 0xad, 0xbe, 0xef, 1, 2, 3,
                                          4, 5, 6, 7, 8}));
    XDR dec;
    xdrbuf_create(&dec, &fb, XDR_DECODE);
    long w = 0;
    u_int t = 0;
    int64_t g = 0;
    EXPECT_TRUE(xdr_long(&dec, &w));
    EXPECT_TRUE(xdr_u_int(&dec, &t));
    EXPECT_TRUE(xdr_int64_t(&dec, &g));
    EXPECT_EQ(w, -5);
    EXPECT_EQ(t, 0xdeadbeefu);
    EXPECT_EQ(g, h);
    xdr_destroy(&dec);
}

TEST(XdrMemoryStream, PutBytesGrowsByTheLargerOfDoublingAndFit) {
    struct Case {
        u_int len;
        // Expected capacity afterwards. A block that exactly fills the 8192 bytes causes no
        // growth. For 9000, doubling gives only 16384, so the larger 8192 + 9000 + 1024 = 18216 is
        // used. The lengths are multiples of 4, so no padding is added.
        uint32_t size;
    } cases[] = {{5000, 8192}, {8192, 8192}, {9000, 8192 + 9000 + 1024}};
    for (const Case &c : cases) {
        std::vector<char> data(c.len);
        for (u_int i = 0; i < c.len; i++) data[i] = static_cast<char>(i * 7);
        FileBuffer fb;
        XDR enc;
        xdrbuf_create(&enc, &fb, XDR_ENCODE);
        ASSERT_TRUE(xdr_opaque(&enc, data.data(), c.len)) << c.len;
        EXPECT_EQ(fb.size, c.size) << c.len;
        XDR dec;
        xdrbuf_create(&dec, &fb, XDR_DECODE);
        std::vector<char> back(c.len);
        ASSERT_TRUE(xdr_opaque(&dec, back.data(), c.len));
        EXPECT_EQ(back, data);
        xdr_destroy(&dec);
    }
}

TEST(XdrMemoryStream, PutLongDoublesAFullBuffer) {
    FileBuffer fb;
    XDR enc;
    xdrbuf_create(&enc, &fb, XDR_ENCODE);
    // 2048 ints of 4 bytes fill the initial 8192, and the one after them forces the doubling to
    // 16384.
    for (int i = 0; i < 2049; i++) ASSERT_TRUE(xdr_int(&enc, &i));
    EXPECT_EQ(fb.size, 16384u);
    XDR dec;
    xdrbuf_create(&dec, &fb, XDR_DECODE);
    for (int i = 0; i < 2049; i++) {
        int v = -1;
        ASSERT_TRUE(xdr_int(&dec, &v));
        ASSERT_EQ(v, i);
    }
    xdr_destroy(&dec);
}

// A short buffer yields its own bytes and nothing of the capacity behind
// them, through every operation that reads.
TEST(XdrMemoryStream, ReadsStopAtTheEndOfTheData) {
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    // The filler makes the spare capacity recognizable: a read past the data would return 0x55
    // bytes.
    std::memset(fb.buf, 0x55, fb.size);
    const unsigned char six[6] = {0, 0, 0, 9, 0, 0};
    std::memcpy(fb.buf, six, 6);
    // Only these 6 bytes count as data: one whole int and half of another.
    fb.ptr = fb.buf + 6;
    XDR dec;
    xdrbuf_create(&dec, &fb, XDR_DECODE);
    int v = 0;
    EXPECT_TRUE(xdr_int(&dec, &v));
    EXPECT_EQ(v, 9);
    EXPECT_FALSE(xdr_int(&dec, &v));
    char two[4];
    EXPECT_FALSE(xdr_opaque(&dec, two, 4));
    EXPECT_EQ(XDR_INLINE(&dec, 4), nullptr);
    // The failed 4-byte requests consumed nothing, so the last 2 bytes are still there to hand
    // out.
    EXPECT_NE(XDR_INLINE(&dec, 2), nullptr);
    // The end itself is a valid position; one byte further is not.
    EXPECT_TRUE(xdr_setpos(&dec, 6));
    EXPECT_FALSE(xdr_setpos(&dec, 7));
    EXPECT_FALSE(xdr_setpos(&dec, 100));
    EXPECT_TRUE(xdr_setpos(&dec, 0));
    EXPECT_EQ(xdr_getpos(&dec), 0u);
    EXPECT_TRUE(xdr_int(&dec, &v));
    xdr_destroy(&dec);
}

TEST(XdrMemoryStream, StringsAndPositionsRoundTrip) {
    FileBuffer fb;
    XDR enc;
    xdrbuf_create(&enc, &fb, XDR_ENCODE);
    char *s = const_cast<char *>("benzene");
    ASSERT_TRUE(xdr_string(&enc, &s, 100));
    EXPECT_EQ(xdr_getpos(&enc), 4u + 8u);  // length, then 7 bytes padded to 8
    // Setting the position beyond what was written fails; back inside works.
    EXPECT_FALSE(xdr_setpos(&enc, 13));
    EXPECT_TRUE(xdr_setpos(&enc, 0));
    int len = 3;
    ASSERT_TRUE(xdr_int(&enc, &len));  // shortens the text to "ben"
    // The decoder reads what the buffer holds: up to the furthest write.
    fb.ptr = fb.buf + 12;
    XDR dec;
    xdrbuf_create(&dec, &fb, XDR_DECODE);
    char *back = nullptr;
    // A null pointer makes xdr_string allocate the text, which xdr_free releases below. After
    // "ben" it also skips one padding byte, here the old z.
    ASSERT_TRUE(xdr_string(&dec, &back, 100));
    EXPECT_STREQ(back, "ben");
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_string), &back);
    xdr_destroy(&dec);
}

// ---- gzip-file stream --------------------------------------------------------

std::string scratch_file(const char *stem) {
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    // The process id keeps test processes running at the same time apart; within one process each
    // stem must be used only once.
    return dir + "/" + stem + std::to_string(getpid());
}

TEST(XdrGzipStream, ThreeIntsAreTwelveBytesOfGzipData) {
    const std::string path = scratch_file("zb_xdrgz");
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    XDR enc;
    ASSERT_EQ(xdrgzio_create(&enc, fp, XDR_ENCODE), 1);
    int vals[3] = {1, -1, 0x7fffffff};
    for (int &v : vals) ASSERT_TRUE(xdr_int(&enc, &v));
    // The position counts uncompressed bytes, not the size of the gzip file.
    EXPECT_EQ(xdr_getpos(&enc), 12u);
    // The stream must be destroyed before the file is read back, so that the remaining compressed
    // data reaches it.
    xdr_destroy(&enc);
    // The stream had a descriptor of its own: the caller's stream is open.
    EXPECT_EQ(std::fclose(fp), 0);

    FILE *raw = std::fopen(path.c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    unsigned char magic[2] = {0, 0};
    ASSERT_EQ(std::fread(magic, 1, 2, raw), 2u);
    EXPECT_EQ(magic[0], 0x1f);
    EXPECT_EQ(magic[1], 0x8b);
    // Reading the two magic bytes moved the file offset, and the decoder has to start at the gzip
    // header.
    std::rewind(raw);
    XDR dec;
    ASSERT_EQ(xdrgzio_create(&dec, raw, XDR_DECODE), 1);
    for (int want : vals) {
        int v = 0;
        ASSERT_TRUE(xdr_int(&dec, &v));
        EXPECT_EQ(v, want);
    }
    int more = 0;
    EXPECT_FALSE(xdr_int(&dec, &more));
    // Positions can be set even after a read has failed at the end; offset 4 is the second int in
    // uncompressed terms.
    EXPECT_TRUE(xdr_setpos(&dec, 4));
    int second = 0;
    EXPECT_TRUE(xdr_int(&dec, &second));
    EXPECT_EQ(second, -1);
    // This back end offers no direct access to its bytes, so callers have to fall back on ordinary
    // reads.
    EXPECT_EQ(XDR_INLINE(&dec, 4), nullptr);
    xdr_destroy(&dec);
    std::fclose(raw);
    std::remove(path.c_str());
}

TEST(XdrGzipStream, RefusesBadDescriptorsAndOperations) {
    XDR x;
    EXPECT_EQ(xdrgzio_create_fd(&x, -1, XDR_ENCODE), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The descriptor is valid here, so the refusal comes from XDR_FREE, which is neither reading
    // nor writing.
    EXPECT_EQ(xdrgzio_create_fd(&x, fds[1], XDR_FREE), 0);
    close(fds[0]);
    close(fds[1]);
}

// ---- socket stream -----------------------------------------------------------

struct SocketPair {
    int fd[2];
    // EXPECT is used because an ASSERT macro returns from the function, which a constructor does
    // not allow.
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void close_peer() {
        close(fd[1]);
        // Marks the end as closed so that the destructor does not close the same number twice.
        fd[1] = -1;
    }
};

TEST(XdrSocketStream, DecodesInputArrivingOneByteAtATime) {
    SocketPair sp;
    const unsigned char wire[] = {0, 0, 0, 42, 0xff, 0xff, 0xff, 0xf6, 0, 0, 0, 3, 'a', 'b', 'c', 0};
    std::thread peer([&] {
        for (unsigned char c : wire) {
            // Single-byte writes make the decoder assemble each int from several arrivals instead
            // of taking a short read for the end.
            ASSERT_EQ(write(sp.fd[1], &c, 1), 1);
            std::this_thread::yield();
        }
    });
    XDR dec;
    ASSERT_EQ(xdrsocket_create(&dec, sp.fd[0], XDR_DECODE), sp.fd[0]);
    int a = 0, b = 0;
    EXPECT_TRUE(xdr_int(&dec, &a));
    // The position counts the bytes decoded, not those already received.
    EXPECT_EQ(xdr_getpos(&dec), 4u);
    EXPECT_TRUE(xdr_int(&dec, &b));
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, -10);
    char *s = nullptr;
    EXPECT_TRUE(xdr_string(&dec, &s, 64));
    EXPECT_STREQ(s, "abc");
    free(s);
    EXPECT_EQ(xdr_getpos(&dec), sizeof wire);
    // A socket cannot be rewound, so setting the position fails.
    EXPECT_FALSE(xdr_setpos(&dec, 0));
    // The thread uses sp and wire by reference and must finish before they go out of scope.
    peer.join();
    xdr_destroy(&dec);
}

TEST(XdrSocketStream, APeerClosingEarlyFailsTheRead) {
    SocketPair sp;
    // One complete int and two bytes of a second: the first must still decode although the peer
    // has gone.
    const unsigned char part[] = {0, 0, 0, 5, 0, 0};
    ASSERT_EQ(write(sp.fd[1], part, sizeof part), static_cast<ssize_t>(sizeof part));
    sp.close_peer();
    XDR dec;
    xdrsocket_create(&dec, sp.fd[0], XDR_DECODE);
    int v = 0;
    EXPECT_TRUE(xdr_int(&dec, &v));
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(xdr_int(&dec, &v));
    char buf[8];
    EXPECT_FALSE(xdr_opaque(&dec, buf, 8));
    xdr_destroy(&dec);
}

TEST(XdrSocketStream, TenThousandBytesArriveInOrderAfterTheFlush) {
    SocketPair sp;
    std::vector<char> data(10000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 31 + 7);
    std::vector<char> got;
    // The peer reads while the main thread writes; otherwise a full socket buffer could block the
    // writer for good. Its result needs no lock because it is examined only after the join.
    std::thread peer([&] {
        char buf[1500];
        for (;;) {
            ssize_t n = read(sp.fd[1], buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
    });
    XDR enc;
    xdrsocket_create(&enc, sp.fd[0], XDR_ENCODE);
    int head = 10000;
    ASSERT_TRUE(xdr_int(&enc, &head));
    ASSERT_TRUE(xdr_opaque(&enc, data.data(), 10000));
    int tail = 99;
    ASSERT_TRUE(xdr_int(&enc, &tail));
    EXPECT_EQ(xdrsocket_flush(&enc), 1);
    xdr_destroy(&enc);
    // The peer reads until end of input, so without this shutdown the join would never return. The
    // descriptor is still open here, as destroying the stream leaves it to the pair.
    shutdown(sp.fd[0], SHUT_WR);
    peer.join();
    ASSERT_EQ(got.size(), 4u + 10000u + 4u);
    // 10000 is 0x2710, sent with the most significant byte first.
    EXPECT_EQ(std::vector<char>(got.begin(), got.begin() + 4), (std::vector<char>{0, 0, 0x27, 0x10}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + 4));
    EXPECT_EQ(got.back(), 99);
}

TEST(XdrSocketStream, InlineRequestsBeyondTheBufferAreRefused) {
    SocketPair sp;
    std::vector<char> data(6000, 'x');
    std::thread peer([&] {
        XDR enc;
        xdrsocket_create(&enc, sp.fd[1], XDR_ENCODE);
        u_int n = 6000;
        char *p = data.data();
        EXPECT_TRUE(xdr_bytes(&enc, &p, &n, 1u << 20));
        xdr_destroy(&enc);  // sends what waits
    });
    XDR dec;
    xdrsocket_create(&dec, sp.fd[0], XDR_DECODE);
    EXPECT_EQ(XDR_INLINE(&dec, 5000), nullptr);
    // The refused request consumed nothing, so the length word can still be read.
    EXPECT_EQ(xdr_getpos(&dec), 0u);
    int32_t *len = XDR_INLINE(&dec, 4);
    ASSERT_NE(len, nullptr);
    // An inline pointer shows the raw bytes as they came, so the caller has to convert from
    // network order.
    EXPECT_EQ(ntohl(static_cast<uint32_t>(*len)), 6000u);
    std::vector<char> back(6000);
    // 6000 is a multiple of 4, so the block that xdr_bytes sent has no padding and can be read as
    // plain opaque data.
    EXPECT_TRUE(xdr_opaque(&dec, back.data(), 6000));
    EXPECT_EQ(back, data);
    peer.join();
    xdr_destroy(&dec);
}

TEST(XdrSocketStream, WritingToAClosedPeerFailsWithoutASignal) {
    SocketPair sp;
    sp.close_peer();
    XDR enc;
    xdrsocket_create(&enc, sp.fd[0], XDR_ENCODE);
    int v = 1;
    EXPECT_TRUE(xdr_int(&enc, &v));  // buffered
    // The failure must come back as 0. With the default action, a SIGPIPE from this write would
    // end the whole test process.
    EXPECT_EQ(xdrsocket_flush(&enc), 0);
    xdr_destroy(&enc);
}

}  // namespace
