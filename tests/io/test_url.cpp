// Split URL records, the host cache, host comparison and sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// Checks URL splitting, copying and merging, then host lookup with its cache, host comparison, and
// socket helpers on real descriptors. The URL tests fill WWWData records and compare their fields,
// with this helper turning a null into "(null)" so that absent parts compare like any other text.
// The cache tests count resolver calls by reading back the library's trace output. Several tests
// change fields of the shared globcontrol and put the old values back, since later tests in the
// same process read them too.
std::string str(const char *s) { return s ? s : "(null)"; }

// One row of the table: the input and the fields expected after the split. Rows are filled by
// position, so a new field must be added to each row in the same place.
struct UrlCase {
    const char *url;
    const char *proto, *host;
    int port;
    const char *dir, *file, *search, *hash, *user, *passwd;
    int filespecified;
};

TEST(SplitURL, Table) {
    const char *N = nullptr;
    const UrlCase cases[] = {
        {"http://example.org", "http", "example.org", 80, "/", "index.html", N, N, N, N, 0},
        {"http://example.org:8080", "http", "example.org", 8080, "/", "index.html", N, N, N, N,
         0},
        {"http://h:8080/a/b.html", "http", "h", 8080, "a", "b.html", N, N, N, N, 1},
        {"ftp://h/pub/x.gz", "ftp", "h", 21, "pub", "x.gz", N, N, N, N, 1},
        {"gopher://h/", "gopher", "h", 70, "/", "index.html", N, N, N, N, 0},
        {"postgres://db/t", "postgres", "db", 5432, "/", "t", N, N, N, N, 1},
        {"mysql://db/t", "mysql", "db", 3306, "/", "t", N, N, N, N, 1},
        {"https://h/x", "https", "h", 80, "/", "x", N, N, N, N, 1},
        {"oracle://h/x", "oracle", "h", 0, "/", "x", N, N, N, N, 1},
        {"ftp://me:secret@h/f", "ftp", "h", 21, "/", "f", N, N, "me", "secret", 1},
        {"ftp://me@h/f", "ftp", "h", 21, "/", "f", N, N, "me", N, 1},
        {"http://h/q?u=a@b", "http", "h", 80, "/", "q", "u=a@b", N, N, N, 1},
        {"http://h/a/b/", "http", "h", 80, "a/b", "index.html", N, N, N, N, 0},
        {"http://h/d/page?x=1", "http", "h", 80, "d", "page", "x=1", N, N, N, 1},
        {"http://h/d/page#sec", "http", "h", 80, "d", "page", N, "sec", N, N, 1},
        {"http://h/d/page#sec?x", "http", "h", 80, "d", "page#sec", "x", N, N, N, 1},
        {"http://h/d/p?a/b", "http", "h", 80, "d", "p", "a/b", N, N, N, 1},
        {"http://", "http", "localhost", 80, "/", "index.html", N, N, N, N, 0},
        {"file:///tmp/x.sdf", "file", N, 80, "/tmp", "x.sdf", N, N, N, N, 1},
        {"file://tmp/x.sdf", "file", N, 80, "/tmp", "x.sdf", N, N, N, N, 1},
        {"data/x.sdf", "file", "localhost", 80, "data", "x.sdf", N, N, N, N, 1},
        {"x.sdf", "file", "localhost", 80, ".", "x.sdf", N, N, N, N, 1},
        {"x.sdf?a#b", "file", "localhost", 80, ".", "x.sdf?a#b", N, N, N, N, 1},
        {"d/x#h", "file", "localhost", 80, "d", "x", N, "h", N, N, 1},
        {"d/  ", "file", "localhost", 80, "d", "index.html", N, N, N, N, 0},
        {"c:d/x", "c", "localhost", 80, "d", "x", N, N, N, N, 1},
    };
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    for (const UrlCase &c : cases) {
        ASSERT_EQ(ZBsplitURL(&w, c.url), 1);
        EXPECT_EQ(str(w.url), c.url);
        EXPECT_EQ(str(w.proto), str(c.proto)) << c.url;
        EXPECT_EQ(str(w.host), str(c.host)) << c.url;
        EXPECT_EQ(w.port, c.port) << c.url;
        EXPECT_EQ(str(w.dir), str(c.dir)) << c.url;
        EXPECT_EQ(str(w.file), str(c.file)) << c.url;
        EXPECT_EQ(str(w.search), str(c.search)) << c.url;
        EXPECT_EQ(str(w.hash), str(c.hash)) << c.url;
        EXPECT_EQ(str(w.user), str(c.user)) << c.url;
        EXPECT_EQ(str(w.passwd), str(c.passwd)) << c.url;
        EXPECT_EQ(w.filespecified, c.filespecified) << c.url;
        // The low flag bit is set after a split and is gone again after ZBfreeWWWData below.
        EXPECT_EQ(w.flags & 1ul, 1ul);
    }
    ZBfreeWWWData(&w);
    // Freeing puts the defaults back instead of leaving dangling pointers, so the fields can still
    // be read.
    EXPECT_EQ(w.flags, 0ul);
    EXPECT_STREQ(w.dir, "/");
    EXPECT_STREQ(w.file, "index.html");
    EXPECT_EQ(w.timeout, 30);
}

TEST(SplitURL, PoolCopyMergeAndFree) {
    ContextP ctx = ZBcreateContext(1 << 16, 0);
    ASSERT_NE(ctx, nullptr);
    WWWData a, b, rel;
    // Only a is tied to the pool; b and rel have no context, which lets the copy and the merge
    // cross from one kind of record to the other.
    ZBinitWWWData(&a, ctx);
    ZBinitWWWData(&b, nullptr);
    ZBinitWWWData(&rel, nullptr);
    ASSERT_EQ(ZBsplitURL(&a, "http://u:p@h:81/dir/sub/f.txt?q#x"), 1);
    // Neither value comes from the URL; they are set by hand to show that the copy carries them
    // over.
    a.size = 12;
    a.lastmodified = 99;
    ASSERT_EQ(ZBcopyWWWData(&b, &a), 1);
    EXPECT_STREQ(b.host, "h");
    // The copy has its own string, so b does not depend on a's pool.
    EXPECT_NE(b.host, a.host);
    // The '?' comes first, so the later '#' stays part of the search text and no hash is split
    // off.
    EXPECT_STREQ(b.search, "q#x");
    EXPECT_STREQ(b.user, "u");
    EXPECT_EQ(b.port, 81);
    EXPECT_EQ(b.size, 12);
    EXPECT_EQ(b.lastmodified, 99);
    EXPECT_EQ(b.context, nullptr);
    EXPECT_EQ(b.flags & 1ul, 1ul);

    // A record without scheme takes the base's host, port and scheme.
    rel.dir = const_cast<char *>("../other");
    // Both fields point at string literals, which must be neither written through nor freed.
    rel.file = const_cast<char *>("g.txt");
    ASSERT_EQ(ZBmergeURL(&a, &rel), 1);
    EXPECT_STREQ(rel.proto, "http");
    EXPECT_STREQ(rel.host, "h");
    EXPECT_EQ(rel.port, 81);
    // The relative directory is resolved against the base: from dir/sub, ".." drops sub and
    // "other" is appended.
    EXPECT_STREQ(rel.dir, "/dir/other");
    EXPECT_STREQ(rel.file, "g.txt");
    WWWData keep;
    ZBinitWWWData(&keep, nullptr);
    ZBsplitURL(&keep, "ftp://x/y");
    ASSERT_EQ(ZBmergeURL(&a, &keep), 1);
    EXPECT_STREQ(keep.host, "x");  // a scheme of its own: unchanged

    ZBdynamizeWWWData(&b);  // owned already: nothing happens
    EXPECT_EQ(ZBfreeWWWData(&b), &b);
    EXPECT_EQ(ZBfreeWWWData(nullptr), nullptr);
    ZBfreeWWWData(&rel);
    ZBfreeWWWData(&keep);
    // Records drawing on the pool are released before the pool itself. The context pointer
    // survives the free, as the next check shows.
    ZBfreeWWWData(&a);
    EXPECT_EQ(a.context, ctx);
    ZBfreeContext(ctx);
}

// A merge whose copies cannot all be made (the record's pool too small for
// one of them) fails with error 1 and leaves the record as it was.
TEST(SplitURL, MergeShortOfMemoryLeavesTheRecordWhole) {
    // Longer than the 1024 the pool below is created with, so a copy of this string cannot be made
    // there.
    const std::string big(3000, 'x');
    // Each row makes a different one of the three strings too long, so the merge fails at a
    // different copy and must leave no trace of the ones that worked.
    struct Case {
        const char *what;
        std::string host, proto, dir;
    };
    const Case cases[] = {
        {"scheme", "h", big, "/d"},
        {"directory", "h", "http", "/" + big},
        {"host", big, "http", "/d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ContextP ctx = ZBcreateContext(1024, 0);
        ASSERT_NE(ctx, nullptr);
        WWWData base, rel;
        ZBinitWWWData(&base, nullptr);
        // The base borrows its strings from the table row, which outlives it, and is therefore
        // never passed to ZBfreeWWWData.
        base.host = const_cast<char *>(c.host.c_str());
        base.proto = const_cast<char *>(c.proto.c_str());
        base.dir = const_cast<char *>(c.dir.c_str());
        base.port = 81;
        ZBinitWWWData(&rel, ctx);
        rel.dir = const_cast<char *>("sub");
        rel.file = const_cast<char *>("page.html");
        // Clears errors from earlier calls, so the 1 read below comes from this merge.
        ZBresetError(-1);
        EXPECT_EQ(ZBmergeURL(&base, &rel), 0);
        EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 1);
        EXPECT_EQ(rel.host, nullptr);
        EXPECT_EQ(rel.proto, nullptr);
        EXPECT_STREQ(rel.dir, "sub");
        EXPECT_STREQ(rel.file, "page.html");
        // Still the default of 80, not the base's 81: the port is not taken over when a string
        // copy fails.
        EXPECT_EQ(rel.port, 80);
        ZBfreeWWWData(&rel);
        ZBfreeContext(ctx);
    }
}

// Counts resolver calls through the SERVER trace.
struct ResolverTrace {
    FILE *fp;
    FILE *oldfp;
    uint64_t oldmask;
    // Members are initialised in declaration order, and the old settings are saved before the body
    // overwrites them.
    ResolverTrace() : fp(tmpfile()), oldfp(globcontrol.tracefp), oldmask(globcontrol.tracemask) {
        globcontrol.tracefp = fp;
        globcontrol.tracemask = 0x800u;
    }
    ~ResolverTrace() {
        // The old stream goes back before fp is closed, so globcontrol is not left pointing at a
        // closed file.
        globcontrol.tracefp = oldfp;
        globcontrol.tracemask = oldmask;
        fclose(fp);
    }
    // Rereads the whole trace from the start, so the result is the total since construction, not
    // since the last call. Reading on to the end leaves the position there, and later trace lines
    // are appended.
    int calls(const std::string &host) {
        // Lines still in the stream's buffer must reach the file before it is reread.
        fflush(fp);
        rewind(fp);
        char line[512];
        int n = 0;
        const std::string want = "resolving host " + host;
        while (fgets(line, sizeof line, fp)) {
            std::string s(line);
            const size_t at = s.find(want);
            if (at != std::string::npos &&
                (at + want.size() == s.size() || !isdigit((unsigned char)s[at + want.size()])))
                n++;
        }
        return n;
    }
};

// Fills the cache, then tells hits from new lookups by the number of resolver calls: a count that
// stays at 1 means the entry was still there.
TEST(HostCache, FiftyEntriesReplacedInTurn) {
    ResolverTrace trace;
    struct in_addr a;
    for (int i = 1; i <= 50; i++) {
        const std::string h = "10.0.0." + std::to_string(i);
        ASSERT_EQ(ZBgetHostIPAddr(h.c_str(), 0, &a), 1);
        EXPECT_EQ(a.s_addr, inet_addr(h.c_str()));
    }
    // The first host sits at the replacement index; using it moves the index on.
    ASSERT_EQ(ZBgetHostIPAddr("10.0.0.1", 0, &a), 1);
    EXPECT_EQ(trace.calls("10.0.0.1"), 1);
    ASSERT_EQ(ZBgetHostIPAddr("10.0.0.51", 0, &a), 1);
    ASSERT_EQ(ZBgetHostIPAddr("10.0.0.1", 0, &a), 1);
    EXPECT_EQ(trace.calls("10.0.0.1"), 1);  // still cached
    // The address pointer may be null when only the success of the lookup matters.
    ASSERT_EQ(ZBgetHostIPAddr("10.0.0.3", 0, nullptr), 1);
    EXPECT_EQ(trace.calls("10.0.0.3"), 1);  // still cached
    // Checked last, because this lookup enters the host again and can itself push another one out.
    ASSERT_EQ(ZBgetHostIPAddr("10.0.0.2", 0, &a), 1);
    EXPECT_EQ(trace.calls("10.0.0.2"), 2);  // replaced by the 51st
}

TEST(HostCache, LoopbackOnlyWhenAllowed) {
    struct in_addr a;
    // A nonzero start value makes it visible that a refused lookup clears the address.
    a.s_addr = 5;
    EXPECT_EQ(ZBgetHostIPAddr("127.0.0.1", 0, &a), 0);
    EXPECT_EQ(a.s_addr, 0u);
    // The second argument permits loopback. The refusal depends on the call, not on the cache: the
    // same host is turned down again below after this success.
    EXPECT_EQ(ZBgetHostIPAddr("127.0.0.1", 1, &a), 1);
    EXPECT_EQ(a.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ZBgetHostIPAddr("127.0.0.1", 0, &a), 0);  // cached, still refused
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    ZBsplitURL(&w, "http://127.0.0.1:9/");
    // Resolving through a record accepts loopback without a flag from the caller.
    EXPECT_EQ(ZBresolveAddr(&w), 1);
    EXPECT_EQ(w.addr.s_addr, htonl(INADDR_LOOPBACK));
    ZBfreeWWWData(&w);
}

TEST(HostCache, ConcurrentLookups) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element. With vector<bool> neighbouring elements could share
    // a byte and the writes would race.
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t, &good] {
            int ok = 1;
            for (int i = 0; i < 300; i++) {
                // Eight threads with 70 hosts each make 560 names for 50 entries, so entries are
                // replaced while other threads read them; 300 rounds pass over each thread's hosts
                // more than four times.
                const std::string h = "10.9." + std::to_string(t) + "." + std::to_string(i % 70);
                struct in_addr a;
                // The address is checked as well as the return value, since a mixed-up entry could
                // succeed with another host's address.
                ok &= ZBgetHostIPAddr(h.c_str(), 0, &a) == 1 && a.s_addr == inet_addr(h.c_str());
                ok &= ZBcompareHosts(h.c_str(), h.c_str());
            }
            good[t] = ok;
        });
    // The results are read only after all threads have finished.
    for (std::thread &th : threads) th.join();
    for (int v : good) EXPECT_EQ(v, 1);
}

TEST(Hosts, CompareAndLocalHost) {
    EXPECT_EQ(ZBcompareHosts("localhost", "127.0.0.1"), 1);
    // A null name stands for the local host, and letter case is ignored.
    EXPECT_EQ(ZBcompareHosts(nullptr, "LOCALHOST"), 1);
    EXPECT_EQ(ZBcompareHosts("10.1.2.3", "10.1.2.3"), 1);
    EXPECT_EQ(ZBcompareHosts("10.1.2.3", "10.1.2.4"), 0);
    EXPECT_EQ(ZBcompareHosts("localhost", "10.1.2.4"), 0);
    EXPECT_EQ(ZBisLocalHost("127.0.0.1", nullptr, nullptr), 1);
    EXPECT_EQ(ZBisLocalHost("10.1.2.4", nullptr, nullptr), 0);  // no netgroup by default
    const int old = globcontrol.online;
    // Offline, the full host name is not available: the call returns null and empties the buffer,
    // which starts as "x" so that the change shows.
    globcontrol.online = 0;
    char buf[64] = "x";
    EXPECT_EQ(ZBfullDomainHostname(buf, sizeof buf, nullptr), nullptr);
    EXPECT_STREQ(buf, "");
    globcontrol.online = old;
}

TEST(Sockets, CloseWaitAndListen) {
    int fd = -1;
    EXPECT_EQ(ZBcloseSocket(&fd, 0), -1);
    EXPECT_EQ(fd, -1);
    // Standard descriptors are not closed: the call returns the descriptor number and sets the
    // variable to -1, whereas an ordinary socket gives 0 below.
    for (int std_fd : {0, 1, 2}) {
        fd = std_fd;
        EXPECT_EQ(ZBcloseSocket(&fd, 5), std_fd);
        EXPECT_EQ(fd, -1);
        EXPECT_NE(fcntl(std_fd, F_GETFD), -1);  // still open
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Nothing has been written yet, so the wait runs out and returns 0; the single byte written
    // next turns the result into 1.
    EXPECT_EQ(ZBwaitSocket(sv[0], 1, nullptr), 0);
    EXPECT_NE(fcntl(sv[0], F_GETFD), -1);  // a timeout leaves it open
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(ZBwaitSocket(sv[0], 1, nullptr), 1);
    EXPECT_EQ(ZBcloseSocket(&sv[0], 1), 0);
    EXPECT_EQ(sv[0], -1);
    ZBcloseSocket(&sv[1], 0);

    // Port 0 lets the system pick a free port, which getsockname then reads back for the client to
    // connect to.
    int l = ZBopenListeningPort(0, nullptr);
    ASSERT_GE(l, 0);
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    ASSERT_EQ(getsockname(l, reinterpret_cast<struct sockaddr *>(&sa), &len), 0);
    EXPECT_EQ(sa.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_NE(sa.sin_port, 0);
    // The listening socket must not be inherited by programs started with exec.
    EXPECT_NE(fcntl(l, F_GETFD) & FD_CLOEXEC, 0);
    // A loopback client gets through, and a line comes over it.
    int c = socket(AF_INET, SOCK_STREAM, 0);
    // Connecting before accept works in a single thread because the system queues the connection
    // on the listening socket.
    ASSERT_EQ(connect(c, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0);
    int s = accept(l, nullptr, nullptr);
    ASSERT_GE(s, 0);
    ASSERT_EQ(write(c, "220 hi\r\n", 8), 8);
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    // The returned line keeps its CR and LF.
    EXPECT_STREQ(ZBgetServerLine(&fb, s, 2, 1, nullptr, nullptr), "220 hi\r\n");
    ZBfreeFileBuffer(&fb);
    ZBcloseSocket(&c, 0);
    ZBcloseSocket(&s, 0);
    ZBcloseSocket(&l, 0);

    // The global is pointed at a local array for one call, so it must be put back before the
    // function returns and the array is gone.
    char *const old = globcontrol.listenaddress;
    char bad[] = "not-an-address";
    globcontrol.listenaddress = bad;
    EXPECT_EQ(ZBopenListeningPort(0, nullptr), -1);
    globcontrol.listenaddress = old;
}

}  // namespace
