// Streams whose descriptor the library keeps beside them (named pipes and
// commands opened for writing, remote-object connections on both sides),
// opened, written and closed by several threads at once: the descriptor the
// library finds for each stream is that stream's own, every exchange is
// whole, and no descriptor is left open afterwards.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_filefix.h"
#include "zb_fdcount.h"
#include "zb_loopserver.h"
#include "zb_netstub.h"
#include "zb_objfree.h"
#include "zb_propslots.h"
#include "zorbek.h"

#if defined(__SANITIZE_THREAD__)
// libtirpc reads the padding of every opaque item into one static scratch
// block, whichever thread decodes (the popped members): a race on bytes
// nobody reads.
extern "C" const char *__tsan_default_suppressions() { return "race:libtirpc.so\n"; }
#endif

namespace {

using zbfix::TempDir;

// The descriptor the library finds for a stream: a record opened over the
// stream is named after it, "(FILE<descriptor>)".  -2 when none was made.
int looked_up(FILE *fp) {
    zkit_fileinfo *fi = ZBopenFile(nullptr, "w", fp, ZB_OPEN_WRITEFP | ZB_OPEN_RAW, nullptr);
    if (!fi) return -2;
    int fd = -2;
    if (!fi->name || std::sscanf(fi->name, "(FILE%d)", &fd) != 1) fd = -2;
    ZBcloseFile(fi, 0);
    return fd;
}

// What a descriptor of this process is open on ("" when it is not open).
std::string open_on(int fd) {
    char path[64], target[512];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// Everything a peer sends until it ends its sending direction: false when
// it does not (the wait is a safeguard; the end always comes).
bool read_to_end(int fd, std::string *got) {
    char buf[512];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return false;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) return false;
        got->append(buf, static_cast<size_t>(n));
    }
}

int local_port(int fd) {
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0 || sa.sin_family != AF_INET) return -1;
    return ntohs(sa.sin_port);
}

// Each way returns what went wrong ("" when nothing did).

// A named pipe (this thread's own, with its reader open here): the
// descriptor is the pipe's, opened for writing, and the line arrives.
std::string through_named_pipe(const std::string &fifo, int round) {
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return "reader not opened";
    std::string bad;
    zkit_fileinfo *fi = ZBopenFile(fifo.c_str(), "w", nullptr, 0, nullptr);
    if (!fi) {
        close(reader);
        return "not opened: error " + std::to_string(zbtest_last_error());
    }
    const int fd = looked_up(fi->fp);
    if (open_on(fd) != fifo || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY)
        bad = "descriptor " + std::to_string(fd) + " is on " + open_on(fd);
    const std::string line = "round " + std::to_string(round) + "\n";
    if (std::fputs(line.c_str(), fi->fp) < 0 || std::fflush(fi->fp) != 0) bad += " not written";
    if (ZBcloseFile(fi, 1) != 1) bad += " close failed";
    char buf[64];
    const ssize_t n = read(reader, buf, sizeof buf);
    if (n < 0 || std::string(buf, static_cast<size_t>(n)) != line) bad += " line not read back";
    close(reader);
    return bad;
}

// A command whose input is the stream: the descriptor is the pipe the
// command reads (it writes down what its input is), and the close waits
// for the command.
std::string through_command(const std::string &out, int round) {
    const std::string command = "|readlink /proc/self/fd/0 >" + out + "; cat >/dev/null";
    zkit_fileinfo *fi = ZBopenFile(command.c_str(), "w", nullptr, ZB_OPEN_COMMAND, nullptr);
    if (!fi) return "not opened: error " + std::to_string(zbtest_last_error());
    std::string bad;
    const int fd = looked_up(fi->fp);
    const std::string pipe_of = open_on(fd);
    if (pipe_of.rfind("pipe:[", 0) != 0 || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY)
        bad = "descriptor " + std::to_string(fd) + " is on " + pipe_of;
    for (int i = 0; i < 100; i++) std::fprintf(fi->fp, "round %d line %d\n", round, i);
    if (ZBcloseFile(fi, 1) != 1) bad += " close failed";
    if (zbfix::read_file(out) != pipe_of + "\n") bad += " the command read " + zbfix::read_file(out);
    unlink(out.c_str());
    return bad;
}

// A connection to the test's own peer: the descriptor is the connection's
// (the peer checks the port sent), and the request's end reaches the peer
// (the client shuts its sending direction through the same look-up).
std::string through_connection(int port) {
    FILE *fp = ZBconnectRemoteMajorobj("127.0.0.1", port, 0, nullptr, nullptr);
    if (!fp) return "not connected: error " + std::to_string(zbtest_last_error());
    std::string bad;
    const int fd = looked_up(fp);
    const int mine = local_port(fd);
    if (mine < 0) bad = "descriptor " + std::to_string(fd) + " is on " + open_on(fd);
    std::fprintf(fp, "Port: %d\r\n", mine);
    const std::string target = "127.0.0.1:" + std::to_string(port);
    if (ZBcompleteRemoteHeader(fp, target.c_str(), nullptr, nullptr, 0, nullptr) != 1) bad += " not sent";
    char line[64] = "";
    if (!std::fgets(line, sizeof line, fp) || std::strcmp(line, "Status: 0\r\n") != 0)
        bad += std::string(" answered ") + line;
    if (std::fclose(fp) != 0) bad += " close failed";
    return bad;
}

// A member popped from a dataset served by the library's own listener (the
// client's connection and the listener's stream of the member).
std::string through_pop(int port) {
    const std::string target = "127.0.0.1:" + std::to_string(port);
    zkit_majorobj *got = nullptr;
    if (ZBpopRemoteDataset(target.c_str(), 0, 0, nullptr, &got) != 1 || !got)
        return "not popped: error " + std::to_string(zbtest_last_error());
    ZBdestroyEns(reinterpret_cast<zkit_ens *>(got), nullptr);
    return "";
}

TEST(KnownStreams, ThreadsOpeningWritingAndClosingThemFindTheirOwnDescriptors) {
    zbtest_ens_defaults();
    constexpr int kThreads = 6, kRounds = 40, kWays = 4;
    constexpr int kEach = kThreads * kRounds / kWays;
    const int before = open_descriptors();
    {
        TempDir dir;
        // The test's peer: greets, reads the request to its end and answers
        // whether the port the client sent is this connection's.
        std::atomic<int> unended{0};
        zbtest::LoopServer peer(
            [&](int fd, int) {
                zbtest::LoopServer::send_text(fd, "\r\n");
                std::string request;
                if (!read_to_end(fd, &request)) unended++;
                struct sockaddr_in sa;
                socklen_t len = sizeof sa;
                getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &len);
                const std::string expected = "Port: " + std::to_string(ntohs(sa.sin_port)) + "\r\n";
                zbtest::LoopServer::send_text(fd, request.rfind(expected, 0) == 0 ? "Status: 0\r\n\r\n"
                                                                                   : "Status: 1\r\n\r\n");
            },
            kEach);
        zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
        ASSERT_NE(ds, nullptr);
        for (int i = 0; i < kEach; i++)
            ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(ZBcreateEns(0, nullptr, nullptr)), &ds->d, -1,
                                    nullptr),
                      1);
        const int listener = zbnet::free_port();
        ASSERT_EQ(ZBsetupRemoteRequestHandlerThread(&ds->netif, listener, ds, 1, nullptr), 1);

        std::vector<std::string> failures(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                const std::string fifo = dir.file("p" + std::to_string(t));
                if (mkfifo(fifo.c_str(), 0600) != 0) {
                    failures[t] = "no named pipe";
                    return;
                }
                const std::string out = dir.file("c" + std::to_string(t));
                for (int r = 0; r < kRounds; r++) {
                    std::string bad;
                    switch ((t + r) % kWays) {
                    case 0: bad = through_named_pipe(fifo, r); break;
                    case 1: bad = through_command(out, r); break;
                    case 2: bad = through_connection(peer.port()); break;
                    default: bad = through_pop(listener); break;
                    }
                    if (!bad.empty()) failures[t] += "round " + std::to_string(r) + ": " + bad + "; ";
                }
            });
        for (std::thread &th : threads) th.join();
        for (int t = 0; t < kThreads; t++) EXPECT_EQ(failures[t], "") << "thread " << t;
        EXPECT_EQ(unended.load(), 0);
        EXPECT_EQ(peer.connections(), kEach);
        EXPECT_EQ(ds->d.n, 0u);  // every member went to a client
        ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
        zbtest_free_dataset(ds);
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
