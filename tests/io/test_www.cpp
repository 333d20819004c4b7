// The URL client against scripted loopback servers: HTTP request bytes and
// reply handling, FTP dialogues, gopher, file URLs, URLs opened as files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zb_filefix.h"
#include "zb_loopserver.h"
#include "zorbek.h"

using zbtest::LoopServer;
using zbtest::NetScope;

namespace {

std::string slurp(FILE *fp) {
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    return s;
}

// An HTTP server answering each request with the next canned reply and
// recording the request bytes.
struct HttpStub {
    std::vector<std::string> replies;
    std::vector<std::string> requests;
    std::mutex mutex;
    std::unique_ptr<LoopServer> server;
    explicit HttpStub(std::vector<std::string> r) : replies(std::move(r)) {
        requests.resize(replies.size());
        server = std::make_unique<LoopServer>(
            [this](int fd, int i) {
                const std::string rq = LoopServer::read_until(fd, "\r\n\r\n");
                {
                    std::lock_guard<std::mutex> l(mutex);
                    requests[static_cast<size_t>(i)] = rq;
                }
                LoopServer::send_text(fd, replies[static_cast<size_t>(i)]);
            },
            static_cast<int>(replies.size()));
    }
    std::string request(size_t i) {
        std::lock_guard<std::mutex> l(mutex);
        return requests[i];
    }
    std::string url(const std::string &p) const { return server->url(p); }
};

int fetch(const std::string &url, std::string *body, int *status = nullptr, int flags = 0,
          int redirects = 5, WWWData *www = nullptr, const char *cookie = nullptr,
          time_t ims = 0) {
    FILE *fp = nullptr;
    int st = 0;
    const int r = ZBfetchURL(url.c_str(), cookie, nullptr, flags, redirects, ims, www, &fp, 5, &st,
                             nullptr);
    if (status) *status = st;
    if (fp) {
        if (body) *body = slurp(fp);
        std::fclose(fp);
    }
    return r;
}

TEST(HttpRequest, ExactBytes) {
    NetScope net;
    struct Case {
        std::string path;
        int flags;
        const char *cookie;
        std::string line;
    } cases[] = {
        {"", 0, nullptr, "GET // HTTP/1.0\r\n"},
        {"/a/b.html", 0, nullptr, "GET /a/b.html HTTP/1.0\r\n"},
        {"/x.smi", 0, nullptr, "GET /x.smi HTTP/1.0\r\n"},
        {"/x.smi?q=1", 0, nullptr, "GET /x.smi?q=1 HTTP/1.0\r\n"},
        {"/a/b.html", 1, nullptr, "HEAD /a/b.html HTTP/1.0\r\n"},
        {"/a/b.html", 0, "k=v", "GET /a/b.html HTTP/1.0\r\n"},
    };
    for (const Case &c : cases) {
        HttpStub stub({"HTTP/1.0 200 OK\r\nContent-length: 2\r\n\r\nok"});
        std::string body;
        ASSERT_EQ(fetch(stub.url(c.path), &body, nullptr, c.flags, 5, nullptr, c.cookie), 0) << c.path;
        const std::string rq = stub.request(0);
        EXPECT_EQ(rq.substr(0, c.line.size()), c.line);
        EXPECT_NE(rq.find("User-Agent: ZORBEK System "), std::string::npos);
        EXPECT_NE(rq.find("Host: 127.0.0.1\r\n"), std::string::npos);
        EXPECT_NE(rq.find("\r\nDate: "), std::string::npos);
        EXPECT_EQ(rq.find("Cookie: k=v\r\n") != std::string::npos, c.cookie != nullptr);
        EXPECT_EQ(body, c.flags & 1 ? "" : "ok");
    }
}

TEST(HttpRequest, HeadersOfUserAgentAuthorizationDateAndHost) {
    NetScope net;
    PgmInfo saved = globcontrol.pgminfo;
    globcontrol.pgminfo.script = nullptr;
    globcontrol.pgminfo.appversion = nullptr;
    HttpStub stub({"HTTP/1.0 200 OK\r\n\r\nx", "HTTP/1.0 200 OK\r\n\r\nx"});
    const std::string url =
        "http://u:p@localhost:" + std::to_string(stub.server->port()) + "/f.txt";
    ASSERT_EQ(fetch(url, nullptr, nullptr, 0, 5, nullptr, nullptr, 784111777), 0);
    const std::string rq = stub.request(0);
    EXPECT_NE(rq.find(" running (no script) V(no version)\r\n"), std::string::npos) << rq;
    EXPECT_NE(rq.find("Authorization: Basic dTpw\r\n"), std::string::npos) << rq;
    EXPECT_NE(rq.find("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos)
        << rq;
    EXPECT_EQ(rq.find("Host:"), std::string::npos);  // none for localhost
    EXPECT_EQ(rq.find("From:"), std::string::npos);  // no e-mail setting
    globcontrol.pgminfo = saved;
    // Bit 1 copies the reply header before the body.
    std::string body;
    ASSERT_EQ(fetch(stub.url("/x"), &body, nullptr, 2), 0);
    EXPECT_EQ(body, "HTTP/1.0 200 OK\r\n\r\nx");
}

TEST(HttpReply, StatusAndBody) {
    NetScope net;
    struct Case {
        std::string reply;
        int result, status;
        std::string body;
    } cases[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\nnope", 7, 404, ""},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", 7, 401, ""},
        {"HTTP/1.0 500 Server Error\r\n\r\nbroken", 7, 500, ""},
        {"HTTP/1.0 403 Forbidden\r\n\r\n", 7, 403, ""},
        {"CCO ethanol\nCC ethane\n", 0, 200, "CCO ethanol\nCC ethane\n"},
        {"HTTP/1.0 200 OK\r\n\r\nsee Error 404 here", 0, 200, "see Error 404 here"},
        {"no status\n<title>Not Found</title>\n", 7, 200, ""},
        {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n2\r\nbc\r\n3\r\ndef\r\n"
         "4\r\nghij\r\n5\r\nklmno\r\n0\r\n\r\n",
         0, 200, "abcdefghijklmno"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort", 3, 200, ""},
        {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n", 3, 200, ""},
        {"HTTP/1.0 200 OK\r\nContent-t", 3, 200, ""},
    };
    for (const Case &c : cases) {
        HttpStub stub({c.reply});
        std::string body;
        int status = -1;
        EXPECT_EQ(fetch(stub.url("/x"), &body, &status), c.result) << c.reply;
        EXPECT_EQ(status, c.status) << c.reply;
        EXPECT_EQ(body, c.body) << c.reply;
    }
}

TEST(HttpReply, HeadersFillTheRecord) {
    NetScope net;
    HttpStub stub({"HTTP/1.0 200 OK\r\nContent-type: chemical/x-daylight-smiles \r\n"
                   "Content-length: 4\r\nLast-modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\nCCO\n"});
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    std::string body;
    ASSERT_EQ(fetch(stub.url("/a/x.smi"), &body, nullptr, 0, 5, &w), 0);
    EXPECT_EQ(body, "CCO\n");
    EXPECT_STREQ(w.mimetype, "chemical/x-daylight-smiles");
    EXPECT_EQ(w.size, 4);
    EXPECT_EQ(w.lastmodified, 784111777);
    EXPECT_STREQ(w.file, "x.smi");
    ZBfreeWWWData(&w);
}

TEST(HttpReply, RedirectsAreBounded) {
    NetScope net;
    // A chain of n redirecting servers in front of one that answers.
    auto chain = [](int n) {
        std::vector<std::unique_ptr<HttpStub>> c(static_cast<size_t>(n) + 1);
        c[static_cast<size_t>(n)] =
            std::make_unique<HttpStub>(std::vector<std::string>{"HTTP/1.0 200 OK\r\n\r\nend"});
        for (int i = n - 1; i >= 0; i--)
            c[static_cast<size_t>(i)] = std::make_unique<HttpStub>(std::vector<std::string>{
                "HTTP/1.0 302 Found\r\nLocation: " + c[static_cast<size_t>(i) + 1]->url("/n") +
                "\r\n\r\n"});
        return c;
    };
    std::string body;
    {
        auto five = chain(5);
        EXPECT_EQ(fetch(five[0]->url("/"), &body, nullptr, 0, 5), 0);
        EXPECT_EQ(body, "end");
    }
    {
        auto six = chain(6);
        EXPECT_EQ(fetch(six[0]->url("/"), &body, nullptr, 0, 5), 7);
        EXPECT_EQ(six[6]->server->connections(), 0);
    }
    HttpStub none({"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n"});
    EXPECT_EQ(fetch(none.url("/"), &body, nullptr, 0, 0), 7);
    // Redirects to other schemes are not followed.
    HttpStub local({"HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n"});
    EXPECT_EQ(fetch(local.url("/"), &body, nullptr, 0, 5), 7);
}

TEST(HttpReply, NamedTemporaryFile) {
    NetScope net;
    HttpStub stub({"HTTP/1.0 200 OK\r\n\r\nbody"});
    StringTable *t = ZBcreateStringTable(nullptr);
    int status = 0;
    ASSERT_EQ(ZBfetchURL(stub.url("/x").c_str(), nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 5,
                         &status, t),
              0);
    ASSERT_EQ(t->nrows, 1);
    const char *name = t->entries[0];
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(zbfix::read_file(name), "body");
    EXPECT_NE(std::strstr(name, "zorbek"), nullptr);
    unlink(name);
    ZBfreeStringTable(t);
}

TEST(HttpSafety, RefusedBeforeConnecting) {
    HttpStub stub({"HTTP/1.0 200 OK\r\n\r\nx"});
    std::string body;
    {
        NetScope off(0);
        EXPECT_EQ(fetch(stub.url("/x"), &body), 5);
        WWWData w;
        ZBinitWWWData(&w, nullptr);
        ZBsplitURL(&w, stub.url("/x").c_str());
        EXPECT_EQ(ZBopenInternetSocket(&w, "r", nullptr, 1), -1);
        ZBfreeWWWData(&w);
    }
    NetScope net;
    EXPECT_EQ(fetch(stub.url("/x"), &body, nullptr, 0, 5, nullptr, "a\r\nX-Injected: 1"), 5);
    EXPECT_EQ(fetch(stub.url("/x\r\nX-Injected: 1"), &body), 5);
    const std::string cred = "http://u%0a:p\n@127.0.0.1:" + std::to_string(stub.server->port()) + "/x";
    EXPECT_EQ(fetch(cred, &body), 5);
    EXPECT_EQ(fetch("https://127.0.0.1:" + std::to_string(stub.server->port()) + "/x", &body), 4);
    EXPECT_EQ(stub.server->connections(), 0);
    EXPECT_EQ(fetch(stub.url("/x"), &body), 0);
    EXPECT_EQ(stub.server->connections(), 1);
}

TEST(HttpSocket, QueryEncodingAndHeaders) {
    NetScope net;
    HttpStub stub({"HTTP/1.0 200 OK\r\nContent-length: 5\r\nContent-type: text/plain\r\n\r\nhello"});
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    ZBsplitURL(&w, stub.url("/d/q").c_str());
    ZBdynamizeWWWData(&w);
    ZBcontextFree(w.search, nullptr);
    w.search = ZBdupString("a b\r\nc", nullptr);
    int fd = ZBopenInternetSocket(&w, "r", nullptr, 1);
    ASSERT_GE(fd, 0);
    char buf[16] = {0};
    EXPECT_EQ(read(fd, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    ZBcloseSocket(&fd, 0);
    EXPECT_EQ(stub.request(0).substr(0, 30), "GET /d/q?a+b%0D%0Ac HTTP/1.0\r\n");
    EXPECT_EQ(w.size, 5);
    EXPECT_STREQ(w.mimetype, "text/plain");
    ZBfreeWWWData(&w);
}

TEST(HttpSocket, AReplyWithoutStatusLineKeepsEveryByte) {
    NetScope net;
    for (const char *reply : {"CCO ethanol\nCC ethane\n", "HT", "x"}) {
        HttpStub stub({reply});
        WWWData w;
        ZBinitWWWData(&w, nullptr);
        ZBsplitURL(&w, stub.url("/x.smi").c_str());
        int fd = ZBopenInternetSocket(&w, "r", nullptr, 1);
        ASSERT_GE(fd, 0) << reply;
        std::string got;
        char buf[64];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(got, reply);
        ZBcloseSocket(&fd, 0);
        ZBfreeWWWData(&w);
    }
}

TEST(HttpSocket, RedirectsAreBoundedAndHttpOnly) {
    NetScope net;
    // Each server answers twice: once for the chain of five, once for six.
    HttpStub end({"HTTP/1.0 200 OK\r\n\r\nend", "HTTP/1.0 200 OK\r\n\r\nend"});
    std::vector<std::unique_ptr<HttpStub>> chain;
    std::string next = end.url("/e");
    for (int i = 0; i < 6; i++) {
        const std::string r = "HTTP/1.0 301 Moved\r\nLocation: " + next + "\r\n\r\n";
        chain.push_back(std::make_unique<HttpStub>(std::vector<std::string>{r, r}));
        next = chain.back()->url("/r");
    }
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    ZBsplitURL(&w, chain[4]->url("/r").c_str());  // five redirects to the end
    int fd = ZBopenInternetSocket(&w, "r", nullptr, 1);
    ASSERT_GE(fd, 0);
    char buf[8] = {0};
    EXPECT_EQ(read(fd, buf, sizeof buf), 3);
    ZBcloseSocket(&fd, 0);
    ZBsplitURL(&w, chain[5]->url("/r").c_str());  // six
    EXPECT_EQ(ZBopenInternetSocket(&w, "r", nullptr, 1), -1);
    HttpStub tofile({"HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n"});
    ZBsplitURL(&w, tofile.url("/").c_str());
    EXPECT_EQ(ZBopenInternetSocket(&w, "r", nullptr, 1), -1);
    ZBsplitURL(&w, "https://127.0.0.1:1/x");
    EXPECT_EQ(ZBopenInternetSocket(&w, "r", nullptr, 1), -1);
    ZBfreeWWWData(&w);
}

TEST(HttpReply, AHeaderBlockThatNeverEndsStops) {
    // A server that sends header lines for ever: the header block as a
    // whole is bounded by the line limit, for a fetch and for a socket (the
    // header read for its metadata, or searched for a redirect's place).
    NetScope net;
    const int old = globcontrol.netlinelimit;
    globcontrol.netlinelimit = 10000;
    struct Case {
        const char *status;
        bool socket;
    } cases[] = {{"200 OK", false}, {"200 OK", true}, {"302 Found", true}};
    for (const Case &c : cases) {
        const char *status = c.status;
        LoopServer server([status](int fd, int) {
            LoopServer::read_until(fd, "\r\n\r\n");
            LoopServer::send_text(fd, std::string("HTTP/1.0 ") + status + "\r\n");
            const std::string more = "X-Padding: 0123456789\r\n";
            const auto t0 = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8))
                if (send(fd, more.data(), more.size(), MSG_NOSIGNAL) <= 0) break;
        });
        const auto t0 = std::chrono::steady_clock::now();
        if (!c.socket) {
            std::string body;
            EXPECT_EQ(fetch(server.url("/x"), &body), 3);
        } else {
            WWWData w;
            ZBinitWWWData(&w, nullptr);
            ZBsplitURL(&w, server.url("/x").c_str());
            EXPECT_EQ(ZBopenInternetSocket(&w, "r", nullptr, 1), -1) << status;
            ZBfreeWWWData(&w);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(s, 4.0) << status << (c.socket ? " socket" : " fetch");
    }
    globcontrol.netlinelimit = old;
}

TEST(HttpSocket, ARedirectWithALineEndIsNotFollowed) {
    NetScope net;
    HttpStub end({"HTTP/1.0 200 OK\r\n\r\nend", "HTTP/1.0 200 OK\r\n\r\nend",
                  "HTTP/1.0 200 OK\r\n\r\nend"});
    // A carriage return inside the Location line would reach the request
    // line of the next hop and add a header of the redirecting server's own.
    for (const char *tail : {"/a\rX-Injected: 1", "/a\rb", "/a\r?q=1"}) {
        HttpStub hop({"HTTP/1.0 302 Found\r\nLocation: " + end.url(tail) + "\r\n\r\n"});
        WWWData w;
        ZBinitWWWData(&w, nullptr);
        ZBsplitURL(&w, hop.url("/r").c_str());
        EXPECT_EQ(ZBopenInternetSocket(&w, "r", nullptr, 1), -1) << tail;
        EXPECT_EQ(hop.server->connections(), 1) << tail;
        ZBfreeWWWData(&w);
    }
    EXPECT_EQ(end.server->connections(), 0);
}

// ---- FTP ------------------------------------------------------------------------

// A scripted FTP server: control dialogue with a passive data socket that
// serves (or receives) the data.
struct FtpStub {
    std::vector<std::string> commands;
    std::mutex mutex;
    std::string data;          // served on RETR / NLST
    std::string received;      // stored by STOR / APPE
    bool directory = false;    // RETR answers 550
    bool thirdhost = false;    // PASV names another host
    std::unique_ptr<LoopServer> server;
    FtpStub(std::string d, bool dir) : data(std::move(d)), directory(dir) {
        server = std::make_unique<LoopServer>([this](int fd, int) { serve(fd); });
    }
    void serve(int fd) {
        auto say = [fd](const std::string &s) { LoopServer::send_text(fd, s); };
        say("220-welcome\r\n220 ready\r\n");
        int dfd = -1, pfd = -1;
        for (;;) {
            const std::string cmd = LoopServer::read_until(fd, "\r\n");
            if (cmd.empty()) break;
            {
                std::lock_guard<std::mutex> l(mutex);
                commands.push_back(cmd);
            }
            const std::string verb = cmd.substr(0, 4);
            if (verb == "USER") say("331 password\r\n");
            else if (verb == "PASS") say("230 in\r\n");
            else if (verb == "TYPE") say("200 binary\r\n");
            else if (verb == "CWD ") say("250 ok\r\n");
            else if (verb == "QUIT") { say("221 bye\r\n"); break; }
            else if (verb == "PASV") {
                pfd = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in sa{};
                sa.sin_family = AF_INET;
                sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bind(pfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
                listen(pfd, 1);
                socklen_t l = sizeof sa;
                getsockname(pfd, reinterpret_cast<sockaddr *>(&sa), &l);
                const int port = ntohs(sa.sin_port);
                say("227 Entering Passive Mode (127,0,0," + std::string(thirdhost ? "2" : "1") + "," +
                    std::to_string(port / 256) + "," + std::to_string(port % 256) + ")\r\n");
            } else if (verb == "RETR" && directory) {
                say("550 not a file\r\n");
            } else if (verb == "RETR" || verb == "NLST" || verb == "STOR" || verb == "APPE") {
                say("150 opening (" + std::to_string(data.size()) + " bytes)\r\n");
                dfd = accept(pfd, nullptr, nullptr);
                if (verb == "STOR" || verb == "APPE") {
                    received = LoopServer::read_until(dfd, "\x04");
                } else {
                    LoopServer::send_text(dfd, data);
                }
                close(dfd);
                say("226 done\r\n");
            } else {
                say("500 what\r\n");
            }
        }
        if (pfd >= 0) close(pfd);
    }
    // The commands seen, once the server has ended its connection.
    std::vector<std::string> cmds() {
        server.reset();
        std::lock_guard<std::mutex> l(mutex);
        return commands;
    }
    std::string url(const std::string &user, const std::string &path) const {
        return "ftp://" + user + "127.0.0.1:" + std::to_string(server->port()) + path;
    }
};

TEST(Ftp, LoginRetrieveAndListing) {
    NetScope net;
    {
        FtpStub ftp("CCO\n", false);
        std::string body;
        int status = 0;
        ASSERT_EQ(fetch(ftp.url("u:p@", "/dir/file.smi"), &body, &status), 0);
        EXPECT_EQ(body, "CCO\n");
        EXPECT_EQ(status, 226);
        const std::vector<std::string> want = {"USER u\r\n", "PASS p\r\n", "TYPE I\r\n", "PASV\r\n",
                                               "RETR dir/file.smi\r\n", "QUIT\r\n"};
        EXPECT_EQ(ftp.cmds(), want);
    }
    {
        FtpStub ftp("a.smi\nb.smi\n", true);
        std::string body;
        ASSERT_EQ(fetch(ftp.url("", "/pub/sub"), &body), 0);
        EXPECT_EQ(body, "a.smi\nb.smi\n");
        const std::vector<std::string> commands = ftp.cmds();
        ASSERT_GE(commands.size(), 7u);
        EXPECT_EQ(commands[0], "USER anonymous\r\n");
        EXPECT_EQ(commands[1], std::string("PASS ") + ZBgetUsername() + "@\r\n");
        EXPECT_EQ(commands[4], "RETR pub/sub\r\n");
        EXPECT_EQ(commands[5], "CWD /pub/sub\r\n");
        EXPECT_EQ(commands[6], "NLST\r\n");
    }
    {
        FtpStub ftp("x", false);
        ftp.thirdhost = true;
        std::string body;
        EXPECT_EQ(fetch(ftp.url("", "/d/f"), &body), 8);
    }
}

TEST(Ftp, SocketModesAndClosingTheStream) {
    NetScope net;
    struct Case {
        const char *mode, *verb;
    } cases[] = {{"r", "RETR f.smi\r\n"}, {"w", "STOR f.smi\r\n"}, {"a", "APPE f.smi\r\n"}};
    for (const Case &c : cases) {
        FtpStub ftp("CCO\n", false);
        WWWData w;
        ZBinitWWWData(&w, nullptr);
        ZBsplitURL(&w, ftp.url("", "/d/f.smi").c_str());
        int ctrl = -1;
        int fd = ZBopenInternetSocket(&w, c.mode, &ctrl, 0);
        ASSERT_GE(fd, 0) << c.mode;
        EXPECT_GE(ctrl, 0);
        if (c.mode[0] == 'r') {
            char buf[8] = {0};
            EXPECT_EQ(read(fd, buf, sizeof buf), 4);
        } else {
            EXPECT_EQ(write(fd, "CC\n\x04", 4), 4);
        }
        ZBcloseSocket(&fd, 0);
        ZBcloseSocket(&ctrl, 0);
        ZBfreeWWWData(&w);
        const std::vector<std::string> commands = ftp.cmds();
        ASSERT_GE(commands.size(), 6u);
        EXPECT_EQ(commands[2], "CWD /d\r\n");
        EXPECT_EQ(commands[5], c.verb);
        if (c.mode[0] != 'r') {
            EXPECT_EQ(ftp.received, "CC\n\x04");
        }
    }
    // A stream opened as a file sends QUIT when it is closed.
    FtpStub ftp("CCO ethanol\n", false);
    zkit_fileinfo *fi = ZBopenFile(ftp.url("", "/d/f.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethanol");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
    const std::vector<std::string> commands = ftp.cmds();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QUIT\r\n");
}

// ---- gopher and file URLs -------------------------------------------------------------

TEST(Gopher, SelectorAndEnd) {
    NetScope net;
    std::string selector;
    auto server = std::make_unique<LoopServer>([&](int fd, int) {
        selector = LoopServer::read_until(fd, "\r\n");
        LoopServer::send_text(fd, "line one\r\nline two\r\n.\r\nafter\r\n");
    });
    std::string body;
    ASSERT_EQ(fetch("gopher://127.0.0.1:" + std::to_string(server->port()) + "/0dir/file.txt", &body), 0);
    server.reset();  // joined: the selector is complete
    EXPECT_EQ(selector, "dir/file.txt\r\n");
    EXPECT_EQ(body, "line one\r\nline two\r\n");
}

TEST(FileUrl, DirectoryListingAndFile) {
    NetScope net;
    zbfix::TempDir d, t;
    // The type table is read once per process, on its first query here.
    zbfix::write_file(t.file("types"), "chemical/x-daylight-smiles smi\n");
    setenv("MIMETYPES", t.file("types").c_str(), 1);
    zbfix::write_file(d.file("a.smi"), "CCO\n");
    zbfix::write_file(d.file(".hidden"), "x");
    std::string body;
    ASSERT_EQ(fetch("file://" + d.path() + "/", &body), 0);
    EXPECT_EQ(body, "a.smi\n");
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    ASSERT_EQ(fetch("file://" + d.file("a.smi"), &body, nullptr, 0, 5, &w), 0);
    EXPECT_EQ(body, "CCO\n");
    EXPECT_EQ(w.size, 4);
    EXPECT_STREQ(w.mimetype, "chemical/x-daylight-smiles");
    ZBfreeWWWData(&w);
    EXPECT_EQ(fetch("file://" + d.file("missing"), &body), 7);
}

// A type a record's pool has no room for fails the fetch with error 1: no
// success with the type lost.
TEST(HttpReply, TypeWithoutRoomFailsTheFetch) {
    NetScope net;
    const std::string type = "text/" + std::string(3000, 'x');
    HttpStub stub({"HTTP/1.0 200 OK\r\nContent-type: " + type + "\r\n\r\nbody"});
    ContextP ctx = ZBcreateContext(1024, 0);
    ASSERT_NE(ctx, nullptr);
    WWWData w;
    ZBinitWWWData(&w, ctx);
    std::string body;
    ZBresetError(-1);
    EXPECT_EQ(fetch(stub.url("/"), &body, nullptr, 0, 5, &w), 5);
    EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 1);
    EXPECT_EQ(w.mimetype, nullptr);
    ZBfreeWWWData(&w);
    ZBfreeContext(ctx);
}

// ---- URLs opened as files --------------------------------------------------------------

TEST(OpenUrl, PlainAndGzipSmiles) {
    NetScope net;
    const std::string smi = "CCO ethanol\nc1ccccc1 benzene\n";
    std::string gz;
    {
        zbfix::TempDir d;
        gzFile g = gzopen(d.file("x.gz").c_str(), "wb");
        gzwrite(g, smi.data(), static_cast<unsigned>(smi.size()));
        gzclose(g);
        gz = zbfix::read_file(d.file("x.gz"));
    }
    struct Case {
        const char *path;
        std::string body;
    } cases[] = {{"/x.smi", smi}, {"/x.smi.gz", gz}};
    for (const Case &c : cases) {
        HttpStub stub({"HTTP/1.0 200 OK\r\n\r\n" + c.body});
        zkit_fileinfo *fi = ZBopenFile(stub.url(c.path).c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr) << c.path;
        std::vector<std::string> names;
        for (;;) {
            zkit_ens *ens = nullptr;
            if (!ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) break;
            names.push_back(zbfix::text(ens, "E_NAME"));
            ZBdestroyEns(ens, nullptr);
        }
        ZBcloseFile(fi, 1);
        EXPECT_EQ(names, (std::vector<std::string>{"ethanol", "benzene"})) << c.path;
    }
    // Fetch failures become the opener's errors.
    HttpStub missing({"HTTP/1.0 404 Not Found\r\n\r\n"});
    EXPECT_EQ(ZBopenFile(missing.url("/m.smi.gz").c_str(), "r", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 157);
}

// ---- FTP streams as record files ---------------------------------------------------------

using Files = std::map<std::string, std::string>;

// An FTP server keeping files in memory, each control connection served
// by its own thread, so that several streams can be open at once.
class FtpFiles {
public:
    explicit FtpFiles(Files files) : files_(std::move(files)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        listen(fd_, 16);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        acceptor_ = std::thread([this] { run(); });
    }
    ~FtpFiles() {
        stop();
        close(fd_);
    }
    // Waits for every session to end (the clients have closed them).
    void stop() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread &t : sessions_)
            if (t.joinable()) t.join();
    }
    FtpFiles(const FtpFiles &) = delete;
    FtpFiles &operator=(const FtpFiles &) = delete;
    std::string url(const std::string &path, const std::string &user = "") const {
        return "ftp://" + user + "127.0.0.1:" + std::to_string(port_) + path;
    }
    int count(const std::string &command) {
        std::lock_guard<std::mutex> l(mutex_);
        int n = 0;
        for (const std::string &c : commands_) n += c.compare(0, command.size(), command) == 0;
        return n;
    }
    std::string file(const std::string &name) {
        std::lock_guard<std::mutex> l(mutex_);
        return files_[name];
    }
    // The reply to the end of a stored file ("": the session ends without one).
    void reply_to_stores(std::string reply) {
        std::lock_guard<std::mutex> l(mutex_);
        store_reply_ = std::move(reply);
    }
    // The data connection of a stored file is dropped after at most this
    // many bytes have been read (-1: read to its end).
    void drop_stores_after(long bytes) {
        std::lock_guard<std::mutex> l(mutex_);
        drop_after_ = bytes;
    }
    // Stored files whose client sent a command before the server replied
    // to the end of the data.
    int unconfirmed() {
        std::lock_guard<std::mutex> l(mutex_);
        return unconfirmed_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) sessions_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int fd) {
        auto say = [fd](const std::string &t) { LoopServer::send_text(fd, t); };
        say("220 ready\r\n");
        std::string dir;
        int pfd = -1;
        for (;;) {
            std::string cmd = LoopServer::read_until(fd, "\r\n");
            if (cmd.empty()) break;
            cmd.resize(cmd.size() - 2);
            {
                std::lock_guard<std::mutex> l(mutex_);
                commands_.push_back(cmd);
            }
            const size_t blank = cmd.find(' ');
            const std::string verb = cmd.substr(0, 4), arg = blank == std::string::npos ? "" : cmd.substr(blank + 1);
            if (verb == "USER") say("331 password\r\n");
            else if (verb == "PASS") say("230 in\r\n");
            else if (verb == "TYPE") say("200 binary\r\n");
            else if (verb == "CWD ") { dir = arg; say("250 ok\r\n"); }
            else if (verb == "QUIT") { say("221 bye\r\n"); break; }
            else if (verb == "PASV") {
                pfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in sa{};
                sa.sin_family = AF_INET;
                sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bind(pfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
                listen(pfd, 1);
                socklen_t l = sizeof sa;
                getsockname(pfd, reinterpret_cast<sockaddr *>(&sa), &l);
                const int port = ntohs(sa.sin_port);
                say("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256) + ")\r\n");
            } else if (verb == "RETR" || verb == "STOR" || verb == "APPE") {
                const std::string name = arg.find('/') == std::string::npos ? dir + "/" + arg : "/" + arg;
                std::string body;
                bool known;
                {
                    std::lock_guard<std::mutex> l(mutex_);
                    known = files_.count(name) > 0;
                    body = files_[name];
                }
                if (verb == "RETR" && !known) {
                    say("550 no such file\r\n");
                    continue;
                }
                say("150 opening (" + std::to_string(body.size()) + " bytes)\r\n");
                const int dfd = accept4(pfd, nullptr, nullptr, SOCK_CLOEXEC);
                std::string reply = "226 done\r\n";
                if (verb == "RETR") {
                    LoopServer::send_text(dfd, body);
                } else {
                    std::string got;
                    char buf[4096];
                    long limit;
                    {
                        std::lock_guard<std::mutex> l(mutex_);
                        limit = drop_after_;
                    }
                    for (ssize_t n; (limit < 0 || static_cast<long>(got.size()) < limit) &&
                                    (n = read(dfd, buf, limit < 0 ? sizeof buf
                                                                  : std::min(sizeof buf, static_cast<size_t>(limit) - got.size()))) > 0;)
                        got.append(buf, static_cast<size_t>(n));
                    // Whatever the client sent before it closed the data
                    // connection has arrived by now.
                    pollfd p{fd, POLLIN, 0};
                    const bool early = poll(&p, 1, 0) > 0;
                    std::lock_guard<std::mutex> l(mutex_);
                    unconfirmed_ += early;
                    reply = store_reply_;
                    if (!reply.empty() && reply[0] < '4') files_[name] = verb == "APPE" ? files_[name] + got : got;
                }
                close(dfd);
                close(pfd);
                pfd = -1;
                if (reply.empty()) break;
                say(reply);
            } else {
                say("500 what\r\n");
            }
        }
        if (pfd >= 0) close(pfd);
        close(fd);
    }
    Files files_;
    std::string store_reply_ = "226 done\r\n";
    int unconfirmed_ = 0;
    long drop_after_ = -1;
    std::vector<std::string> commands_;
    std::mutex mutex_;
    std::vector<std::thread> sessions_;
    std::thread acceptor_;
    std::atomic<bool> stop_{false};
    int fd_ = -1, port_ = 0;
};

std::vector<std::string> read_names(zkit_fileinfo *fi, int limit = 1 << 30) {
    std::vector<std::string> out;
    zkit_ens *ens = nullptr;
    while (static_cast<int>(out.size()) < limit && ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens))
        out.push_back(zbfix::text(ens, "E_NAME"));
    if (ens) ZBdestroyEns(ens, nullptr);
    return out;
}

const std::vector<std::string> kFour = {"r1", "r2", "r3", "r4"};

std::string last_text() {
    char buf[1024] = "";
    ZBgetLastError(0, buf, sizeof buf);
    return buf;
}

// A stream over FTP is a socket, not a seekable file: it is read front to
// back, a duplicate fetches the file again, and a rewind or a switch
// between reading and writing is refused.
TEST(FtpStream, DuplicatesFetchAgainRewindsAreRefused) {
    NetScope net;
    FtpFiles ftp(Files{{"/d/f.smi", "C r1\nCC r2\nCCC r3\nCCCC r4\n"}});
    zkit_fileinfo *fi = ZBopenFile(ftp.url("/d/f.smi", "u:secret@").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fileclass, FILECLASS_FTPSTREAM);
    EXPECT_EQ(fi->flags & FI_SEEKABLE, 0u);
    EXPECT_EQ(fi->fmt, FILE_SMILES);
    // The record keeps the split URL, password included.
    ASSERT_NE(fi->wwwdata, nullptr);
    EXPECT_STREQ(fi->wwwdata->passwd, "secret");
    EXPECT_STREQ(fi->wwwdata->host, "127.0.0.1");
    EXPECT_EQ(read_names(fi, 2), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(ZBtellFile(fi), 0);
    EXPECT_EQ(ZBregisterFile(fi, nullptr), 0);
    EXPECT_EQ(ZBpositionFile(fi, 1, nullptr), 0);
    // Duplicating fetches the file again and reads on from record 3; the
    // stream key is built from the URL's password.
    zkit_fileinfo *dup = ZBdupFile(fi, 0, nullptr);
    ASSERT_NE(dup, nullptr) << last_text();
    EXPECT_EQ(dup->fileclass, FILECLASS_FTPSTREAM);
    ASSERT_NE(dup->wwwdata, nullptr);
    EXPECT_NE(dup->wwwdata, fi->wwwdata);
    EXPECT_STREQ(dup->wwwdata->passwd, "secret");
    uint32_t key[ZB_RC4KEY_SIZE / 4];
    rc4ExpandKey(key, reinterpret_cast<const unsigned char *>("secret"), -1);
    EXPECT_EQ(std::memcmp(dup->rc4key, key, sizeof key), 0);
    EXPECT_EQ(read_names(dup), (std::vector<std::string>{"r3", "r4"}));
    ZBcloseFile(dup, 1);
    EXPECT_EQ(read_names(fi, 1), (std::vector<std::string>{"r3"}));
    EXPECT_EQ(ZBrewindFile(fi, 0, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 32);
    EXPECT_EQ(ZBtoggleFile(fi, nullptr), 0);
    EXPECT_NE(fi->flags & FI_READ, 0u);
    EXPECT_EQ(read_names(fi), (std::vector<std::string>{"r4"}));
    ZBcloseFile(fi, 1);
    ftp.stop();
    EXPECT_EQ(ftp.count("RETR"), 2);
    EXPECT_EQ(ftp.count("PASS secret"), 2);
    EXPECT_EQ(ftp.count("QUIT"), 2);
}

TEST(FtpStream, WrittenStreamStoresTheRecords) {
    NetScope net;
    FtpFiles ftp(Files{});
    zkit_fileinfo *fi = ZBopenFile(ftp.url("/d/out.smi").c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    EXPECT_EQ(fi->fileclass, FILECLASS_FTPSTREAM);
    EXPECT_NE(fi->flags & FI_WRITE, 0u);
    // A stream of unknown length takes no format from its suffix.
    ASSERT_EQ(ZBsetFileFormat(fi, FILE_SMILES, nullptr), 1);
    for (const char *smi : {"CCO", "CCN"}) {
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        EXPECT_EQ(ZBwriteRecord(fi, ens, nullptr), 1) << last_text();
        ZBdestroyEns(ens, nullptr);
    }
    EXPECT_EQ(ZBtoggleFile(fi, nullptr), 0);
    EXPECT_NE(fi->flags & FI_WRITE, 0u);
    EXPECT_EQ(ZBdupFile(fi, 0, nullptr), nullptr);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 70);
    // The close waits for the server to confirm the file: it is stored when
    // the call returns.
    EXPECT_EQ(ZBcloseFile(fi, 1), 1);
    EXPECT_EQ(ftp.file("/d/out.smi"), "CCO\nCCN\n");
    EXPECT_EQ(ftp.unconfirmed(), 0);
    // What was stored reads back through a new stream.
    zkit_fileinfo *in = ZBopenFile(ftp.url("/d/out.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(in, nullptr) << last_text();
    std::vector<long> atoms;
    zkit_ens *ens = nullptr;
    while (ZBnextRecord(in, nullptr, nullptr, nullptr, &ens)) atoms.push_back(zbfix::atoms(ens));
    if (ens) ZBdestroyEns(ens, nullptr);
    EXPECT_EQ(atoms.size(), 2u);
    ZBcloseFile(in, 1);
    ftp.stop();
    EXPECT_EQ(ftp.file("/d/out.smi"), "CCO\nCCN\n");
    EXPECT_EQ(ftp.count("STOR"), 1);
    EXPECT_EQ(ftp.count("QUIT"), 2);
}

// A written stream is closed only once the server has answered the end of
// its data; a refusal or no answer fails the close with a numbered error.
TEST(FtpStream, ClosingAWrittenStreamWaitsForTheServer) {
    NetScope net;
    struct Case {
        const char *mode, *reply;
        int result, error;
        const char *stored, *shown;  // shown: in the error message
    } cases[] = {
        {"w", "226 done\r\n", 1, 0, "CCO\n", nullptr},
        {"a", "226 done\r\n", 1, 0, "C\nCCO\n", nullptr},
        {"w", "250 ok\r\n", 1, 0, "CCO\n", nullptr},
        {"w", "150 still busy\r\n226 done\r\n", 1, 0, "CCO\n", nullptr},
        {"w", "452 no room\r\n", 0, 161, "C\n", "452 no room"},
        {"a", "552-quota\r\n552 exceeded\r\n", 0, 161, "C\n", "552 exceeded"},
        {"w", "", 0, 160, "C\n", nullptr},
    };
    for (const Case &c : cases) {
        FtpFiles ftp(Files{{"/d/out.smi", "C\n"}});
        ftp.reply_to_stores(c.reply);
        zkit_fileinfo *fi = ZBopenFile(ftp.url("/d/out.smi").c_str(), c.mode, nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr) << last_text();
        ASSERT_EQ(ZBsetFileFormat(fi, FILE_SMILES, nullptr), 1);
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        EXPECT_EQ(ZBwriteRecord(fi, ens, nullptr), 1) << last_text();
        ZBdestroyEns(ens, nullptr);
        ZBgetLastError(1, nullptr, 0);
        EXPECT_EQ(ZBcloseFile(fi, 1), c.result) << c.reply;
        const std::string text = last_text();
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), c.error) << c.reply;
        if (c.shown) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        }
        EXPECT_EQ(ftp.file("/d/out.smi"), c.stored) << c.reply;
        EXPECT_EQ(ftp.unconfirmed(), 0) << c.reply;
        ftp.stop();
        EXPECT_EQ(ftp.count("QUIT"), c.reply[0] ? 1 : 0) << c.reply;
    }
}

// A server that drops the data connection of a written file makes the
// writes fail; it never ends the writing process, whose SIGPIPE stays at
// its default action.  The close reports the lost connection (160).
TEST(FtpStream, DroppedDataConnectionFailsTheWriteNotTheProcess) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker starts no threads after a fork of a threaded process";
#endif
    for (const long after : {0L, 100L, 20000L}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGPIPE, SIG_DFL);
            int code = 0;
            {
                NetScope net;
                FtpFiles ftp(Files{{"/d/out.smi", "C\n"}});
                ftp.drop_stores_after(after);
                ftp.reply_to_stores("426 connection closed\r\n");
                zkit_fileinfo *fi = ZBopenFile(ftp.url("/d/out.smi").c_str(), "w", nullptr, 0, nullptr);
                zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCOCCOCCOCCOCCOCCOCCOCCO", 0, nullptr, nullptr, nullptr);
                if (!fi || !ens || ZBsetFileFormat(fi, FILE_SMILES, nullptr) != 1) _exit(2);
                // Records go on until a write fails (far fewer than these
                // once the server has closed).
                long written = 0;
                while (written < 4000000 && !std::ferror(fi->fp) && ZBwriteRecord(fi, ens, nullptr) == 1) ++written;
                if (!std::ferror(fi->fp)) code |= 16;
                ZBdestroyEns(ens, nullptr);
                ZBgetLastError(1, nullptr, 0);
                if (ZBcloseFile(fi, 1) != 0) code |= 4;
                if (ZBgetLastError(1, nullptr, 0) != 160) code |= 8;
                ftp.stop();
            }
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                       << " after " << after;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "after " << after;
    }
}

// A server that hangs up in the middle of a written body (HTTP PUT) makes
// the writes fail with error 39 and the close with 339; it never ends the
// writing process, whose SIGPIPE stays at its default action.  Server and
// writer run in a child of their own (a child forked beside a thread just
// started can inherit a sanitizer's lock held by that thread).
TEST(HttpPut, ServerHangingUpFailsTheWriteNotTheProcess) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker starts no threads after a fork of a threaded process";
#endif
    for (const size_t after : {size_t{0}, size_t{100}, size_t{20000}}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(120);  // a hang ends the child by SIGALRM
            signal(SIGPIPE, SIG_DFL);
            int code = 0;
            std::string request;
            {
                LoopServer server([&](int fd, int) {
                    request = LoopServer::read_until(fd, "\r\n\r\n");
                    LoopServer::send_text(fd, "HTTP/1.0 200 OK\r\n\r\n");
                    char buf[4096];
                    size_t got = 0;
                    while (got < after) {
                        const ssize_t n = read(fd, buf, std::min(sizeof buf, after - got));
                        if (n <= 0) break;
                        got += static_cast<size_t>(n);
                    }
                });
                NetScope net;
                zkit_fileinfo *fi = ZBopenFile(server.url("/d/out.smi").c_str(), "w", nullptr, 0, nullptr);
                zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCOCCOCCOCCOCCOCCOCCOCCO", 0, nullptr, nullptr, nullptr);
                if (!fi || !ens || fi->fileclass != FILECLASS_INTERNET || ZBsetFileFormat(fi, FILE_SMILES, nullptr) != 1)
                    _exit(2);
                // Records go on until one fails (far fewer than these once the
                // server has gone).
                long written = 0;
                int wrote = 1;
                while (written < 4000000 && (wrote = ZBwriteRecord(fi, ens, nullptr)) == 1) ++written;
                if (wrote != 0) code |= 16;
                if (ZBgetLastError(1, nullptr, 0) != 39) code |= 32;
                ZBdestroyEns(ens, nullptr);
                if (ZBcloseFile(fi, 1) != 0) code |= 4;
                if (ZBgetLastError(1, nullptr, 0) != 339) code |= 8;
            }  // (the server has ended: what it received is whole)
            if (request.rfind("PUT /d/out.smi HTTP/1.0\r\n", 0) != 0) code |= 64;
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                       << " after " << after;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "after " << after;
    }
}

TEST(FtpStream, MessagesMaskThePassword) {
    NetScope net;
    FtpFiles ftp(Files{});
    EXPECT_EQ(ZBopenFile(ftp.url("/d/missing.smi", "u:hidden@").c_str(), "r", nullptr, 0, nullptr), nullptr);
    const std::string text = last_text();
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 182);
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("u:***@127.0.0.1"), std::string::npos) << text;
}

TEST(FtpStream, MultipartMailOverAStream) {
    NetScope net;
    const std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                             "Content-Type: chemical/x-daylight-smiles\r\n\r\nC r1\r\nCC r2\r\n--b\r\n"
                             "Content-Type: chemical/x-daylight-smiles\r\n\r\nCCC r3\r\nCCCC r4\r\n--b--\r\n";
    FtpFiles ftp(Files{{"/m/mail.txt", mail}});
    zkit_fileinfo *fi = ZBopenFile(ftp.url("/m/mail.txt").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr) << last_text();
    ASSERT_NE(fi->fileset, nullptr);
    EXPECT_EQ(fi->fileset->nfiles, 2);
    EXPECT_EQ(read_names(fi), kFour);
    ZBcloseFile(fi, 1);
}

}  // namespace
