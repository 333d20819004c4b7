// Line and word readers over socket pairs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "zorbek.h"

namespace {

// The readers under test use fd[0] and the test writes to fd[1] as the server.
struct Pair {
    int fd[2] = {-1, -1};
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~Pair() {
        // After close_peer the slot of fd[1] is passed to ZBcloseSocket a second time here, so
        // this relies on a repeated close doing no harm.
        ZBcloseSocket(&fd[0], 0);
        ZBcloseSocket(&fd[1], 0);
    }
    void send(const std::string &s) {
        size_t off = 0;
        // write may take just a part of the data, so the loop goes on until everything is sent. It
        // blocks when the socket buffer is full, so large input needs a reader running at the same
        // time.
        while (off < s.size()) {
            const ssize_t n = write(fd[1], s.data() + off, s.size() - off);
            // A failed ASSERT leaves this method but not the test that called it.
            ASSERT_GT(n, 0);
            off += (size_t)n;
        }
    }
    void close_peer() { ZBcloseSocket(&fd[1], 0); }
    // What is left unread, without blocking.
    std::string rest() {
        std::string s;
        char b[256];
        for (;;) {
            const ssize_t n = recv(fd[0], b, sizeof b, MSG_DONTWAIT);
            // 0 means that the peer has closed, and a negative result here normally means that
            // nothing is waiting. Either way the bytes collected so far are the rest.
            if (n <= 0) break;
            s.append(b, (size_t)n);
        }
        return s;
    }
};

struct Buffer {
    FileBuffer fb;
    Buffer() { ZBinitFileBuffer(&fb); }
    ~Buffer() { ZBfreeFileBuffer(&fb); }
};

struct LineCase {
    const char *input;
    // With 1, a reply of several lines is read as a whole and its last line is returned. That line
    // starts with the code of the first one, followed by a blank instead of a dash.
    int ftp;
    const char *line;  // NULL: no line
    const char *rest;
};

TEST(ServerLine, Table) {
    const LineCase cases[] = {
        {"hello\nworld\n", 0, "hello\n", "world\n"},
        {"a\r\nb", 0, "a\r\n", "b"},
        {"220-Welcome\r\n220 Ready\r\nNEXT", 1, "220 Ready\r\n", "NEXT"},
        {"230-a\r\n230-b\r\n 230 c\r\n230 done\r\nX", 1, "230 done\r\n", "X"},
        {"150-x\r\n226 other\r\n150 end\r\n", 1, "150 end\r\n", ""},  // another code inside
        {"220-x\r\n220-y\r\n220 z\r\n", 0, "220-x\r\n", "220-y\r\n220 z\r\n"},
        {"331 ok\r\nrest", 1, "331 ok\r\n", "rest"},
    };
    // Each row gets its own sockets and buffer, so unread bytes of one row cannot reach the next.
    for (const LineCase &c : cases) {
        Pair p;
        Buffer b;
        p.send(c.input);
        long nread = 0;
        const char *line = ZBgetServerLine(&b.fb, p.fd[0], 2, c.ftp, &nread, nullptr);
        ASSERT_NE(line, nullptr) << c.input;
        EXPECT_STREQ(line, c.line) << c.input;
        // The reader must not take bytes beyond the line it returns, because whoever reads the
        // socket next would miss them.
        EXPECT_EQ(p.rest(), c.rest) << c.input;
        // nread covers the whole reply and not just the returned line: "220-Welcome\r\n220
        // Ready\r\n" counts 13 + 11 = 24, although the line itself has 11 characters.
        EXPECT_EQ(nread, (long)(strlen(c.input) - strlen(c.rest)));
    }
}

TEST(ServerLine, LongLinesAndTheLimit) {
    Pair p;
    Buffer b;
    const std::string big(20000, 'x');
    // The text can be larger than the socket buffer, so it is sent from a second thread while this
    // one reads.
    std::thread writer([&p, &big] { p.send(big + "\nnext"); });
    const char *line = ZBgetServerLine(&b.fb, p.fd[0], 5, 0, nullptr, nullptr);
    // The join comes before the first ASSERT, as leaving the test with a running std::thread would
    // end the program. It also makes sure that "next" has been sent before rest() looks for it.
    writer.join();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), big + "\n");
    EXPECT_GT(b.fb.size, 8192u);
    EXPECT_EQ(p.rest(), "next");

    // globcontrol is shared with the other tests, so the old limit is kept and put back at the
    // end.
    const int old = globcontrol.netlinelimit;
    globcontrol.netlinelimit = 100;
    p.send(std::string(150, 'y') + "\n");
    EXPECT_EQ(ZBgetServerLine(&b.fb, p.fd[0], 2, 0, nullptr, nullptr), nullptr);
    // Removes what the refused line left in the socket, so that the word below starts with its own
    // text.
    p.rest();
    p.send(std::string(150, 'y') + " ");
    EXPECT_EQ(ZBgetServerWord(&b.fb, p.fd[0], " ", nullptr, 2, nullptr, nullptr, nullptr),
              nullptr);
    globcontrol.netlinelimit = old;
}

TEST(ServerLine, AnFtpReplyThatNeverEndsStops) {
    // A server that sends continuation lines for ever: the reply as a whole
    // is bounded by the line limit.
    const int old = globcontrol.netlinelimit;
    globcontrol.netlinelimit = 10000;
    Pair p;
    Buffer b;
    std::thread writer([&p] {
        const std::string more = "220-and more\r\n";
        const auto t0 = std::chrono::steady_clock::now();
        // The time limit ends the writer even if the reader never stops. MSG_NOSIGNAL makes a send
        // to a closed socket return an error instead of raising SIGPIPE.
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8))
            if (send(p.fd[1], more.data(), more.size(), MSG_NOSIGNAL) <= 0) break;
        shutdown(p.fd[1], SHUT_WR);
    });
    const auto t0 = std::chrono::steady_clock::now();
    long nread = 0;
    EXPECT_EQ(ZBgetServerLine(&b.fb, p.fd[0], 2, 1, &nread, nullptr), nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    shutdown(p.fd[0], SHUT_RDWR);  // the writer's next send fails
    writer.join();
    globcontrol.netlinelimit = old;
    // The writer goes on for up to 8 seconds, so a return within 4 shows that the reader stopped
    // by itself and did not wait for the end of the stream.
    EXPECT_LT(s, 4.0);
    EXPECT_EQ(nread, -1);
}

TEST(ServerLine, SilentPeerAndClosedPeer) {
    Pair p;
    Buffer b;
    // Starts with a value other than -1, so the check below proves that the failed calls did set
    // it.
    long nread = 7;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZBgetServerLine(&b.fb, p.fd[0], 1, 0, &nread, nullptr), nullptr);
    EXPECT_EQ(ZBgetServerWord(&b.fb, p.fd[0], " ", nullptr, 1, &nread, nullptr, nullptr),
              nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Two calls wait one second each. The lower bound leaves a little room for timer inaccuracy.
    EXPECT_GE(s, 1.9);
    EXPECT_LT(s, 4.0);
    EXPECT_EQ(nread, -1);
    p.send("partial");
    p.close_peer();
    const char *line = ZBgetServerLine(&b.fb, p.fd[0], 1, 0, &nread, nullptr);
    ASSERT_NE(line, nullptr);
    // The last line of a closed connection is returned even without a newline. The call after it
    // finds nothing and returns null.
    EXPECT_STREQ(line, "partial");
    EXPECT_EQ(nread, 7);
    EXPECT_EQ(ZBgetServerLine(&b.fb, p.fd[0], 1, 0, &nread, nullptr), nullptr);
    EXPECT_EQ(ZBgetServerWord(&b.fb, p.fd[0], " ", nullptr, 1, &nread, nullptr, nullptr),
              nullptr);
}

struct WordCase {
    const char *input;
    // Separators are skipped before a word, and one after it ends the word and is dropped. A
    // terminator also ends the word but stays part of it, as in "abc;".
    const char *separators, *terminators;
    const char *first, *second;  // second NULL: none
    // Newlines passed in all three calls together. For "\r\none\ntwo\n" that is one skipped before
    // "one" and one after each word, which makes 3.
    int lines;
};

TEST(ServerWord, Table) {
    const WordCase cases[] = {
        {"  abc;def", " ", ";", "abc;", "def", 0},
        {"\"a b\" c", " ", nullptr, "\"a b\"", "c", 0},
        {"<x y> z", " ", nullptr, "<x y>", " z", 0},  // the tag ends the word at ">"
        {"a<b c", " ", nullptr, "a<b", "c", 0},       // "<" inside a word starts no tag
        {"\"x;y\";z", " ", ";", "\"x;y\";", "z", 0},
        {"\r\none\ntwo\n", " \r\n", nullptr, "one", "two", 3},
    };
    for (const WordCase &c : cases) {
        Pair p;
        Buffer b;
        p.send(c.input);
        // With the peer closed, the last word ends at the end of the stream and the third call
        // returns null without waiting for its timeout.
        p.close_peer();
        int lines = 0;
        long nread = 0;
        const char *w =
            ZBgetServerWord(&b.fb, p.fd[0], c.separators, c.terminators, 1, &nread, &lines,
                            nullptr);
        ASSERT_NE(w, nullptr) << c.input;
        EXPECT_STREQ(w, c.first) << c.input;
        // Skipped separators do not count: "  abc;" gives 4 and not 6.
        EXPECT_EQ(nread, (long)strlen(c.first));
        // An empty separator set keeps the blank in " z". This shows that the word "<x y>" ended
        // at its ">" and left the next character unread.
        const char *sep = c.second[0] == ' ' ? "" : c.separators;  // keep the blank
        w = ZBgetServerWord(&b.fb, p.fd[0], sep, c.terminators, 1, nullptr, &lines, nullptr);
        ASSERT_NE(w, nullptr) << c.input;
        EXPECT_STREQ(w, c.second) << c.input;
        EXPECT_EQ(ZBgetServerWord(&b.fb, p.fd[0], c.separators, c.terminators, 1, nullptr,
                                  &lines, nullptr),
                  nullptr);
        EXPECT_EQ(lines, c.lines) << c.input;
    }
}

TEST(ServerWord, LeavesTheRestUnread) {
    Pair p;
    Buffer b;
    p.send("GET /x HTTP/1.0\r\nHost: a\r\n");
    const char *w = ZBgetServerWord(&b.fb, p.fd[0], " ", nullptr, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w, "GET");
    // The blank that ended "GET" has been consumed, and everything from "/x" on is still in the
    // socket.
    EXPECT_EQ(p.rest(), "/x HTTP/1.0\r\nHost: a\r\n");
}

}  // namespace
