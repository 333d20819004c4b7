// Remote objects: listeners of datasets and open files on 127.0.0.1 and
// the client operations in the same process, raw peers where the exact
// bytes matter.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "zb_netstub.h"
#include "zb_objfree.h"
#include "zb_propslots.h"
#include "zorbek.h"

namespace {

// A raw client: connects, reads the greeting, sends the request and reads
// the whole reply.
struct Exchange {
    std::string greeting, reply;
};

bool exchange(int port, const std::string &request, Exchange *out) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (zbnet::connect_loopback(fd, port) != 0) {
        close(fd);
        return false;
    }
    // the greeting ends with an empty line
    std::string g;
    char c;
    while (g.size() < 4096 && read(fd, &c, 1) == 1) {
        g += c;
        if (g.size() >= 4 && g.compare(g.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    out->greeting = g;
    zbnet::send_text(fd, request);
    shutdown(fd, SHUT_WR);
    out->reply = zbnet::read_all(fd);
    close(fd);
    return true;
}

class Remote : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zbtest_ens_defaults(); }
    void SetUp() override {
        ds = ZBcreateDataset(nullptr, nullptr);
        ASSERT_NE(ds, nullptr);
        std::snprintf(ds->handle, sizeof ds->handle, "ds1");
        for (int i = 0; i < 2; i++) {
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            std::snprintf(e->handle, sizeof e->handle, "ens%d", i + 1);
            ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &ds->d, -1, nullptr), 1);
        }
        globcontrol.connectretries = 0;
        zbtest_last_error();
    }
    void TearDown() override {
        ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
        ZBfree(ds->netif.keyphrase);
        ds->netif.keyphrase = nullptr;
        zbtest_free_dataset(ds);
    }
    int listen(zkit_dataset *d, int threaded = 1) {
        const int port = zbnet::free_port();
        EXPECT_EQ(ZBsetupRemoteRequestHandlerThread(&d->netif, port, d, threaded, nullptr), 1);
        return port;
    }
    std::string target(int port, const char *key = nullptr) {
        std::string t = key ? std::string(key) + "@" : std::string();
        return t + "127.0.0.1:" + std::to_string(port);
    }
    zkit_dataset *ds = nullptr;
};

TEST(RemoteDescriptor, Splits) {
    struct Case {
        const char *text;
        int ok;
        const char *host, *key;
        int port;
    } cases[] = {
        {"key@host", 1, "host", "key", 9999},
        {"host:77", 1, "host", nullptr, 77},
        {"k w@:5", 1, "localhost", "k w", 5},
        {"", 1, "localhost", nullptr, 9999},
        {"host:abc", 0, nullptr, nullptr, 9999},
        {"host:", 0, nullptr, nullptr, 9999},
    };
    for (const Case &c : cases) {
        std::string buf = c.text;
        char *host = nullptr, *key = nullptr;
        int port = 0;
        zbtest_last_error();
        EXPECT_EQ(ZBsplitRemoteDatasetDescriptor(&buf[0], nullptr, &host, &port, &key), c.ok)
            << c.text;
        if (!c.ok) {
            char text[128];
            EXPECT_EQ(zbtest_last_error(text, sizeof text), 394) << c.text;
            continue;
        }
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        if (c.key) EXPECT_STREQ(key, c.key) << c.text;
        else EXPECT_EQ(key, nullptr) << c.text;
    }
}

TEST_F(Remote, DatasetGreeting) {
    const int port = listen(ds);
    Exchange x;
    ASSERT_TRUE(exchange(port, "Command: dataset count\r\n\r\n", &x));
    EXPECT_EQ(x.greeting,
              "ObjectClass: Dataset\r\nHandle: ds1\r\nAccepts: ens|reaction|table\r\n"
              "SizeControl: auto\r\nInsertControl: add\r\nMaxSize: -1\r\nCount: 2\r\n\r\n");
    EXPECT_EQ(x.reply, "Status: 0\r\nCount: 2\r\n\r\n");
}

TEST_F(Remote, FileGreetingAndScanCommand) {
    zkit_fileinfo *fi = ZBnewFileInfo(1, nullptr);
    ASSERT_NE(fi, nullptr);
    zkit_molfile *mf = fi->mfp;
    std::snprintf(mf->handle, sizeof mf->handle, "file7");
    const int port = zbnet::free_port();
    ASSERT_EQ(ZBsetupRemoteRequestHandlerThread(&mf->netif, port, mf, 1, nullptr), 1);
    Exchange x;
    ASSERT_TRUE(exchange(port, "Command: molfile scan\r\n\r\n", &x));
    EXPECT_EQ(x.greeting, "ObjectClass: Molfile\r\nHandle: file7\r\n\r\n");
    EXPECT_EQ(x.reply, "Status: 0\r\n\r\n");
    // a dataset command on a file is not served
    EXPECT_EQ(ZBremoteFileCommand(target(port).c_str(), "dataset pop", 0, nullptr), 0);
    char text[128];
    zbtest_last_error(text, sizeof text);
    EXPECT_STREQ(text, "Unsupported remote command");
    EXPECT_EQ(ZBremoteFileCommand(target(port).c_str(), "molfile scan x", 0, nullptr), 1);
    ZBshutdownRemoteRequestHandlerThread(&mf->netif, nullptr);
    // the command stays for the file's owner
    ASSERT_NE(mf->netif.cmd, nullptr);
    EXPECT_STREQ(mf->netif.cmd, "molfile scan x");
    ZBdestroyFileInfo(fi);
}

TEST_F(Remote, CountsWithFilters) {
    const int port = listen(ds);
    struct Case {
        const char *filters;
        long count;
    } cases[] = {{nullptr, 2}, {"!none", 2}, {"none", 0}, {"any !false", 2}, {"all none", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), c.filters, 0, nullptr), c.count)
            << (c.filters ? c.filters : "none given");
    EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), "nosuchfilterword", 0, nullptr), -1);
    char text[128];
    zbtest_last_error(text, sizeof text);
    EXPECT_STREQ(text, "Filter `nosuchfilterword' not recognized");
    // filters as the fourth command word
    Exchange x;
    ASSERT_TRUE(exchange(port, "Command: dataset count x none\r\n\r\n", &x));
    EXPECT_EQ(x.reply, "Status: 0\r\nCount: 0\r\n\r\n");
}

TEST_F(Remote, AHeaderPastTheObjectLimitIsRefused) {
    // Header lines that never end would grow the request without bound: a
    // header is at most the object limit.
    const zbnet::ObjectLimit limit(4096);
    const int port = listen(ds);
    struct Case {
        int lines;
        const char *reply;
    } cases[] = {
        {100, "Status: 0\r\nCount: 2\r\n\r\n"},  // 1,424 bytes
        {400, "Status: -1\r\nErrorMsg: Request header too large\r\n\r\n"},
    };
    for (const Case &c : cases) {
        std::string req = "Command: dataset count\r\n";
        for (int i = 0; i < c.lines; i++) req += "Filters: any\r\n";
        Exchange x;
        ASSERT_TRUE(exchange(port, req + "\r\n", &x));
        EXPECT_EQ(x.reply, c.reply) << c.lines;
    }
}

TEST_F(Remote, RequestTextsWithLineEndsAreRefused) {
    // A line end in a text that goes into a header line would add lines of
    // its own: here a pop that takes a member out behind a count.
    const int port = listen(ds);
    const std::string pop = "\r\nCommand: dataset pop x 0";
    const std::string plain = target(port), keyed = target(port, ("k" + pop).c_str());
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    struct Case {
        const char *what;
        long got;
    } cases[] = {
        {"filters", ZBcountRemoteDataset(plain.c_str(), ("any" + pop).c_str(), 0, nullptr)},
        {"keyphrase", ZBcountRemoteDataset(keyed.c_str(), nullptr, 0, nullptr)},
        {"command", ZBremoteFileCommand(plain.c_str(), ("dataset scan" + pop).c_str(), 0, nullptr)},
        {"move", ZBmoveMajorobjRemote(reinterpret_cast<zkit_majorobj *>(e), ("ens move x" + pop).c_str(),
                                      plain.c_str(), 0, 0, nullptr)},
    };
    ZBdestroyEns(e, nullptr);
    for (const Case &c : cases) EXPECT_LE(c.got, 0) << c.what;
    char text[128];
    zbtest_last_error(text, sizeof text);
    EXPECT_STREQ(text, "A remote request text holds a line end");
    EXPECT_EQ(ds->d.n, 2u);
    EXPECT_EQ(ZBcountRemoteDataset(plain.c_str(), nullptr, 0, nullptr), 2);
}

TEST_F(Remote, Keyphrases) {
    ds->netif.keyphrase = ZBdupString("sesame", nullptr);
    const int port = listen(ds);
    EXPECT_EQ(ZBcountRemoteDataset(target(port, "sesame").c_str(), nullptr, 0, nullptr), 2);
    for (const char *wrong : {"sesam", "sesame2", "Sesame", ""}) {
        Exchange x;
        const std::string req = std::string("Command: dataset count\r\nKeyphrase: ") + wrong +
                                "\r\n\r\n";
        ASSERT_TRUE(exchange(port, req, &x));
        EXPECT_EQ(x.reply, "Status: -1\r\nErrorMsg: Keyphrase does not match\r\n\r\n") << wrong;
    }
    EXPECT_EQ(ZBcountRemoteDataset(target(port, "wrong").c_str(), nullptr, 0, nullptr), -1);
    char text[128];
    zbtest_last_error(text, sizeof text);
    EXPECT_STREQ(text, "Keyphrase does not match");
    // without a keyphrase any request is served
    ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
    ZBfree(ds->netif.keyphrase);
    ds->netif.keyphrase = nullptr;
    const int port2 = listen(ds);
    EXPECT_EQ(ZBcountRemoteDataset(target(port2, "anything").c_str(), nullptr, 0, nullptr), 2);
}

// What the library traces (RPC traces) while run runs; run ends the
// listeners it starts, whose threads trace too.
template <typename F>
std::string traced(F &&run) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *trace = open_memstream(&buf, &len);
    globcontrol.tracefp = trace;
    globcontrol.tracemask = 0x1;
    run();
    globcontrol.tracemask = 0;
    globcontrol.tracefp = nullptr;
    std::fclose(trace);
    std::string t = buf ? buf : "";
    std::free(buf);
    return t;
}

TEST_F(Remote, KeyphraseNeverTraced) {
    ds->netif.keyphrase = ZBdupString("sesame", nullptr);
    const std::string t = traced([&] {
        const int port = listen(ds);
        EXPECT_EQ(ZBcountRemoteDataset(target(port, "sesame").c_str(), nullptr, 0, nullptr), 2);
        ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
    });
    EXPECT_NE(t.find("received header msg"), std::string::npos) << t;
    EXPECT_EQ(t.find("sesame"), std::string::npos) << t;
}

TEST_F(Remote, KeyphrasesWithBlanksAndColonsNeverTraced) {
    // Descriptors of keyphrases that hold a blank or a colon, in the lines
    // a client sends them in; none of the keyphrase words may be traced.
    const char *lines[] = {
        "Target: zq1 zq2@127.0.0.1:5",
        "Target: zq3:zq4@127.0.0.1:5",
        "Command: dataset count zq5:zq6@127.0.0.1:5",
        "Command: dataset scan zq7 zq8@127.0.0.1:5",
        "Command: dataset scan zq9\tzq10 zq11@127.0.0.1:5 2",
        "Command: zq12 zq13@127.0.0.1:5",
    };
    for (const char *line : lines) {
        bool done = false;
        const std::string t = traced([&] {
            const int port = listen(ds);
            Exchange x;
            done = exchange(port, std::string(line) + "\r\n\r\n", &x);
            // (the listener's thread traces the request's end after its
            // reply: it is ended before the trace is)
            ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
        });
        ASSERT_TRUE(done) << line;
        EXPECT_NE(t.find("...@127.0.0.1:5"), std::string::npos) << t;
        EXPECT_EQ(t.find("zq"), std::string::npos) << t;
    }
}

TEST_F(Remote, UnknownVerbAndUnsupportedCommands) {
    const int port = listen(ds);
    struct Case {
        const char *command, *reply;
    } cases[] = {
        {"dataset frobnicate", "Status: -1\r\nErrorMsg: Command `frobnicate' not recognized\r\n\r\n"},
        {"dataset none", "Status: -1\r\nErrorMsg: Command `none' not recognized\r\n\r\n"},
        {"dataset", "Status: -1\r\nErrorMsg: Command `' not recognized\r\n\r\n"},
        {"dataset scan", "Status: -1\r\nErrorMsg: Unsupported remote command\r\n\r\n"},
    };
    for (const Case &c : cases) {
        Exchange x;
        ASSERT_TRUE(exchange(port, std::string("Command: ") + c.command + "\r\n\r\n", &x));
        EXPECT_EQ(x.reply, c.reply) << c.command;
    }
}

TEST_F(Remote, PopEmptyAndHandleLine) {
    zkit_dataset *empty = ZBcreateDataset(nullptr, nullptr);
    const int eport = listen(empty);
    zkit_majorobj *got = reinterpret_cast<zkit_majorobj *>(1);
    EXPECT_EQ(ZBpopRemoteDataset(target(eport).c_str(), 0, 0, nullptr, &got), 1);
    EXPECT_EQ(got, nullptr);
    Exchange x;
    ASSERT_TRUE(exchange(eport, "Command: dataset pop x 0\r\n\r\n", &x));
    EXPECT_EQ(x.reply, "Status: 0\r\nCount: 0\r\n\r\n");
    ZBshutdownRemoteRequestHandlerThread(&empty->netif, nullptr);
    zbtest_free_dataset(empty);
    // "end" takes the last member; its handle line ends in LF alone
    const int port = listen(ds);
    ASSERT_TRUE(exchange(port, "Command: dataset pop x end\r\n\r\n", &x));
    EXPECT_EQ(x.reply.rfind("Status: 0\r\nCount: 1\r\nObjectClass: ", 0), 0u) << x.reply;
    EXPECT_NE(x.reply.find("\r\nHandle: ens2\n\r\n"), std::string::npos) << x.reply;
    // the object went to the peer: the dataset keeps the first member
    ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
    ASSERT_EQ(ds->d.n, 1u);
    EXPECT_STREQ(reinterpret_cast<zkit_majorobj *>(ds->d.last)->handle, "ens1");
}

// A popped ensemble travels in the native binary form and arrives whole.
TEST_F(Remote, PoppedEnsembleArrives) {
    zkit_ens *mol = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(mol, nullptr);
    std::snprintf(mol->handle, sizeof mol->handle, "ens3");
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(mol), &ds->d, -1, nullptr), 1);
    const int port = listen(ds);
    zkit_majorobj *got = nullptr;
    ASSERT_EQ(ZBpopRemoteDataset(target(port).c_str(), 2, 0, nullptr, &got), 1) << zbtest_last_error();
    ASSERT_NE(got, nullptr);
    ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
    EXPECT_EQ(ds->d.n, 2u);
    auto *e = reinterpret_cast<zkit_ens *>(got);
    EXPECT_EQ(e->a.n, 9u);  // ethanol with its hydrogens
    EXPECT_EQ(e->b.n, 8u);
    ZBdestroyEns(e, nullptr);
}

// The class of a major object: that of its own list.
static int class_of(const zkit_majorobj *m) {
    if (!m || !m->control || m->control->father != m || !m->control->typedata) return -1;
    return static_cast<int>(m->control->typedata->pobjclass);
}

// A popped reaction arrives whole: its members and their roles.
TEST_F(Remote, PoppedReactionArrives) {
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    for (const char *smi : {"CCO", "CC=O"})
        ASSERT_TRUE(ZBlinkEnsToReaction(ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr), &rx->x,
                                        nullptr, nullptr));
    std::snprintf(rx->handle, sizeof rx->handle, "rx1");
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(rx), &ds->d, -1, nullptr), 1);
    const int port = listen(ds);
    zkit_majorobj *got = nullptr;
    ASSERT_EQ(ZBpopRemoteDataset(target(port).c_str(), 2, 0, nullptr, &got), 1) << zbtest_last_error();
    ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(ds->d.n, 2u);
    ASSERT_EQ(class_of(got), P_REACTION);
    auto *back = reinterpret_cast<zkit_reaction *>(got);
    ASSERT_EQ(back->nens, 2u);
    EXPECT_EQ(back->e[0]->a.n, 9u);
    EXPECT_EQ(back->e[1]->a.n, 7u);
    ZBdestroyReaction(back, nullptr);
}

// Moves in the native binary form: an ensemble, a reaction and a dataset
// (taken whole when the target accepts datasets, else member by member)
// arrive in the listening dataset, and the sender's objects are removed.
TEST_F(Remote, MovedObjectsArrive) {
    auto mol = [](const char *smi) { return ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr); };
    struct Case {
        const char *what;
        int objclass;
        bool takesdatasets;
        unsigned added;     // members the target gains
        int lastclass;      // class of its new last member
        unsigned lastsize;  // atoms, reaction members or dataset members of it
    } cases[] = {
        {"ensemble", P_ENS, false, 1, P_ENS, 9},
        {"reaction", P_REACTION, false, 1, P_REACTION, 2},
        {"dataset, member by member", P_DATASET, false, 2, P_ENS, 1},
        {"dataset, whole", P_DATASET, true, 1, P_DATASET, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ds->accept = c.takesdatasets ? 15 : 7;
        const unsigned before = ds->d.n;
        zkit_majorobj *obj = nullptr;
        if (c.objclass == P_ENS) {
            obj = reinterpret_cast<zkit_majorobj *>(mol("CCO"));
        } else if (c.objclass == P_REACTION) {
            zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
            for (const char *smi : {"CCO", "CC=O"})
                ASSERT_TRUE(ZBlinkEnsToReaction(mol(smi), &rx->x, nullptr, nullptr));
            obj = reinterpret_cast<zkit_majorobj *>(rx);
        } else {
            zkit_dataset *d = ZBcreateDataset(nullptr, nullptr);
            for (const char *smi : {"CCO", "N"})
                ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(mol(smi)), &d->d, -1, nullptr), 1);
            obj = reinterpret_cast<zkit_majorobj *>(d);
        }
        ASSERT_NE(obj, nullptr);
        const int port = listen(ds);
        ASSERT_EQ(ZBmoveMajorobjRemote(obj, "dataset move x 0 -1", target(port).c_str(), 1, 0, nullptr), 1)
            << zbtest_last_error();
        ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
        ASSERT_EQ(ds->d.n, before + c.added);
        zkit_chemobj *last = ds->d.last;
        ASSERT_NE(last, nullptr);
        zkit_majorobj *m = reinterpret_cast<zkit_majorobj *>(last);
        ASSERT_EQ(class_of(m), c.lastclass);
        if (c.lastclass == P_ENS) {
            EXPECT_EQ(reinterpret_cast<zkit_ens *>(m)->a.n, c.lastsize == 9 ? 9u : 4u);
        } else if (c.lastclass == P_REACTION) {
            EXPECT_EQ(reinterpret_cast<zkit_reaction *>(m)->nens, c.lastsize);
        } else {
            EXPECT_EQ(reinterpret_cast<zkit_dataset *>(m)->d.n, c.lastsize);
        }
    }
}

// Insert positions past the int range mean the end, as "end" does: a
// dataset moved member by member keeps its order behind the members there.
TEST_F(Remote, PositionsPastTheIntRangeAppend) {
    auto mol = [](const char *smi) { return ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr); };
    ds->accept = 7;
    for (const char *position : {"end", "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(position);
        zkit_dataset *d = ZBcreateDataset(nullptr, nullptr);
        for (const char *smi : {"CCO", "N"})
            ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(mol(smi)), &d->d, -1, nullptr), 1);
        const unsigned before = ds->d.n;
        const int port = listen(ds);
        const std::string command = std::string("dataset move x 0 ") + position;
        ASSERT_EQ(ZBmoveMajorobjRemote(reinterpret_cast<zkit_majorobj *>(d), command.c_str(),
                                       target(port).c_str(), 1, 0, nullptr),
                  1);
        ZBshutdownRemoteRequestHandlerThread(&ds->netif, nullptr);
        ASSERT_EQ(ds->d.n, before + 2);
        EXPECT_STREQ(reinterpret_cast<zkit_majorobj *>(ds->d.first)->handle, "ens1");
        zkit_chemobj *last = ds->d.last;
        ASSERT_NE(last, nullptr);
        ASSERT_NE(last->prev, nullptr);
        EXPECT_EQ(reinterpret_cast<zkit_ens *>(last)->a.n, 4u);        // N
        EXPECT_EQ(reinterpret_cast<zkit_ens *>(last->prev)->a.n, 9u);  // CCO
    }
}

TEST_F(Remote, PeerClosingWithoutReply) {
    zbnet::Stub stub([](int fd) {
        for (int i = 0; i < 2; i++) {
            const int c = zbnet::accept_within(fd, 3000);
            if (c >= 0) close(c);
        }
    });
    EXPECT_EQ(ZBcountRemoteDataset(target(stub.port).c_str(), nullptr, 0, nullptr), -1);
    char text[160];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 396);
    EXPECT_NE(std::string(text).find(std::to_string(stub.port)), std::string::npos);
    EXPECT_EQ(ZBremoteFileCommand(target(stub.port).c_str(), "molfile scan", 0, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 396);
}

// A peer that takes the connection and never greets: the client waits for
// the greeting no longer than the protocol's 10 seconds, then fails with
// error 153 (never hangs for good).  The peer lets go after 30 seconds
// so that a client that would wait for good is released.
TEST_F(Remote, PeerThatNeverGreetsCannotHoldTheClient) {
    std::atomic<bool> done{false};
    zbnet::Stub stub([&done](int fd) {
        const int c = zbnet::accept_within(fd, 5000);
        for (int i = 0; i < 300 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (c >= 0) close(c);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZBcountRemoteDataset(target(stub.port).c_str(), nullptr, 0, nullptr), -1);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    EXPECT_EQ(zbtest_last_error(), 153);
    EXPECT_GE(waited, 9.0);
    EXPECT_LT(waited, 20.0) << "the client waited for the peer to let go";
}

// The end of a forked child that must exit with 0 (else the number says
// which of its checks failed); a signal ending it is a failure of its own.
void expect_child_survives(pid_t pid) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A peer that takes the connection and hangs up at once, resetting it or
// closing it plainly: the request cannot reach it whole, and each client
// operation fails with error 396 without ending its process (whose SIGPIPE
// keeps its default action).  A dataset that was to move stays whole here.
TEST_F(Remote, PeerHangingUpFailsTheCallNotTheProcess) {
    enum Op { kCount, kPop, kFileCommand, kMove };
    const char *names[] = {"count", "pop", "file command", "move"};
    for (const bool reset : {true, false}) {
        for (const Op op : {kCount, kPop, kFileCommand, kMove}) {
            SCOPED_TRACE(std::string(names[op]) + (reset ? ", peer resets" : ", peer closes"));
            int port = 0;
            const int lfd = zbnet::listen_loopback(0, &port);
            ASSERT_GE(lfd, 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                signal(SIGPIPE, SIG_DFL);
                close(lfd);
                const std::string to = target(port);
                int code = 0;
                long failed = 0;
                zkit_dataset *out = nullptr;
                if (op == kMove) {
                    // several records: several writes, the later ones after the hang-up
                    out = ZBcreateDataset(nullptr, nullptr);
                    for (int i = 0; i < 3; i++)
                        ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(
                                          ZBdecodeSmilesString(nullptr, "CCOCCOCCO", 0, nullptr, nullptr, nullptr)),
                                      &out->d, -1, nullptr);
                    if (out->d.n != 3) _exit(32);
                }
                zbtest_last_error();
                switch (op) {
                    case kCount:
                        failed = ZBcountRemoteDataset(to.c_str(), nullptr, 0, nullptr) == -1;
                        break;
                    case kPop: {
                        zkit_majorobj *got = nullptr;
                        failed = ZBpopRemoteDataset(to.c_str(), 0, 0, nullptr, &got) == 0;
                        if (got) code |= 2;
                        break;
                    }
                    case kFileCommand:
                        failed = ZBremoteFileCommand(to.c_str(), "molfile scan", 0, nullptr) == 0;
                        break;
                    case kMove:
                        failed = ZBmoveMajorobjRemote(reinterpret_cast<zkit_majorobj *>(out), "dataset move x 0 -1",
                                                      to.c_str(), 0, 0, nullptr) == 0;
                        if (out->d.n != 3) code |= 2;
                        break;
                }
                if (!failed) code |= 1;
                if (zbtest_last_error() != 396) code |= 4;
                _exit(code);
            }
            const int c = zbnet::accept_within(lfd, 5000);
            if (c >= 0) {
                if (reset) {
                    struct linger l = {1, 0};
                    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
                close(c);
            }
            close(lfd);
            expect_child_survives(pid);
        }
    }
}

// The end of a request reaches the peer as the end of its input (the
// client shuts its sending direction down) before the client waits for the
// answer: with the header alone and with an object after it.
TEST_F(Remote, RequestEndsWithTheSendingDirectionShut) {
    for (const bool withobject : {false, true}) {
        SCOPED_TRACE(withobject ? "with an object" : "header alone");
        bool ended = false;
        zbnet::Stub stub([&ended](int fd) {
            const int c = zbnet::accept_within(fd, 5000);
            if (c < 0) return;
            zbnet::send_text(c, "ObjectClass: Dataset\r\nAccepts: ens\r\n\r\n");
            // (only a guard against a request that never ends: the answer
            // then comes without the end seen)
            struct timeval tv = {30, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buf[4096];
            ssize_t n;
            while ((n = read(c, buf, sizeof buf)) > 0) {
            }
            ended = n == 0;
            zbnet::send_text(c, "Status: 0\r\n\r\n");
            close(c);
        });
        if (withobject) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
            ASSERT_NE(e, nullptr);
            // (removed once the peer has accepted it)
            EXPECT_EQ(ZBmoveMajorobjRemote(reinterpret_cast<zkit_majorobj *>(e), "dataset move x",
                                           target(stub.port).c_str(), 1, 0, nullptr),
                      1);
        } else {
            EXPECT_EQ(ZBremoteFileCommand(target(stub.port).c_str(), "molfile scan", 0, nullptr), 1);
        }
        stub.thread.join();
        EXPECT_TRUE(ended);
    }
}

// A peer that asks for a member and hangs up before taking it: the member
// goes back where it was, and the serving process goes on (its SIGPIPE at
// its default action).
TEST_F(Remote, PoppedMemberNotTakenGoesBack) {
    const int port = listen(ds, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        int code = 0;
        if (ZBremoteMajorobjListenerProcessRequest(ds, 0) != 1) code |= 1;
        if (ds->d.n != 2) code |= 2;
        else if (std::strcmp(reinterpret_cast<zkit_majorobj *>(ds->d.first)->handle, "ens1") != 0) code |= 4;
        _exit(code);
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(zbnet::connect_loopback(fd, port), 0);
    // the whole greeting is read, so that the close below ends the
    // connection plainly once the request is in (the end of the request is
    // that close: the answer finds the peer gone)
    std::string g;
    char ch;
    while (g.size() < 4096 && read(fd, &ch, 1) == 1) {
        g += ch;
        if (g.size() >= 4 && g.compare(g.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    EXPECT_EQ(g.rfind("ObjectClass: Dataset\r\n", 0), 0u) << g;
    zbnet::send_text(fd, "Command: dataset pop x 0\r\n\r\n");
    close(fd);
    expect_child_survives(pid);
}

// A peer that asks for a large member and then reads nothing (the kernel
// still takes a trickle of it) holds the listener a bounded time, not
// until it closes: the answer has a deadline as a whole, and the member not
// delivered goes back.
TEST_F(Remote, PeerThatReadsNothingCannotHoldTheListener) {
    // a long chain: an encoding past any socket buffers
    const std::string chain(600000, 'C');
    zkit_ens *big = ZBdecodeSmilesString(nullptr, chain.c_str(), 0, nullptr, nullptr, nullptr);
    ASSERT_NE(big, nullptr);
    std::snprintf(big->handle, sizeof big->handle, "big");
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(big), &ds->d, -1, nullptr), 1);
    const int port = listen(ds, 0);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(zbnet::connect_loopback(fd, port), 0);
    zbnet::send_text(fd, "Command: dataset pop x 2\r\n\r\n");
    shutdown(fd, SHUT_WR);
    std::atomic<bool> served{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread listener([&] {
        ZBremoteMajorobjListenerProcessRequest(ds, 0);
        served = true;
    });
    // the peer keeps its connection open for a minute at most
    while (!served && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto held = std::chrono::steady_clock::now() - start;
    close(fd);
    listener.join();
    EXPECT_LT(held, std::chrono::seconds(30));
    ASSERT_EQ(ds->d.n, 3u);
    EXPECT_STREQ(reinterpret_cast<zkit_majorobj *>(ds->d.last)->handle, "big");
}

TEST_F(Remote, MoveRefusedWithoutSending) {
    std::string received = "unset";
    zbnet::Stub stub([&received](int fd) {
        const int c = zbnet::accept_within(fd, 3000);
        if (c < 0) return;
        zbnet::send_text(c, "ObjectClass: Dataset\r\nAccepts: reaction|table\r\n\r\n");
        received = zbnet::read_all(c, 3000);
        close(c);
    });
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    EXPECT_EQ(ZBmoveMajorobjRemote(reinterpret_cast<zkit_majorobj *>(e), "dataset move",
                                   target(stub.port).c_str(), 1, 0, nullptr),
              0);
    EXPECT_EQ(zbtest_last_error(), 464);
    stub.thread.join();
    EXPECT_EQ(received, "");
    zbtest_free_ens(e);  // not removed: it was not sent
}

TEST_F(Remote, NoListenerNoConnection) {
    EXPECT_EQ(ZBcountRemoteDataset(target(zbnet::free_port()).c_str(), nullptr, 0, nullptr), -1);
    char text[160];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 155);
    EXPECT_EQ(ZBcountRemoteDataset("  ", nullptr, 0, nullptr), -1);
    EXPECT_EQ(ZBpopRemoteDataset("", 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ZBcountRemoteDataset("127.0.0.1:abc", nullptr, 0, nullptr), -1);
    EXPECT_EQ(zbtest_last_error(), 394);
}

TEST_F(Remote, SetupWithPortZeroStops) {
    const int port = listen(ds);
    EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), nullptr, 0, nullptr), 2);
    EXPECT_EQ(ZBsetupRemoteRequestHandlerThread(&ds->netif, 0, ds, 1, nullptr), 1);
    EXPECT_EQ(ds->netif.port, -1);
    EXPECT_EQ(ds->netif.fd, -1);
    EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), nullptr, 0, nullptr), -1);
    EXPECT_EQ(zbtest_last_error(), 155);
    // setting up again on a running listener moves it
    const int p1 = listen(ds);
    const int p2 = listen(ds);
    EXPECT_EQ(ds->netif.port, p2);
    EXPECT_EQ(ZBcountRemoteDataset(target(p2).c_str(), nullptr, 0, nullptr), 2);
    EXPECT_EQ(ZBcountRemoteDataset(target(p1).c_str(), nullptr, 0, nullptr), -1);
}

TEST_F(Remote, OtherAddressNeedsKeyphrase) {
    char *old = globcontrol.listenaddress;
    globcontrol.listenaddress = ZBdupString("0.0.0.0", nullptr);
    EXPECT_EQ(ZBsetupRemoteRequestHandlerThread(&ds->netif, zbnet::free_port(), ds, 1, nullptr), 0);
    EXPECT_EQ(ds->netif.port, -1);
    char text[160];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), -1);
    EXPECT_NE(std::string(text).find("keyphrase"), std::string::npos);
    ZBfree(globcontrol.listenaddress);
    globcontrol.listenaddress = old;
}

TEST_F(Remote, PolledListener) {
    const int port = listen(ds, 0);
    EXPECT_EQ(ds->netif.watch_tid, static_cast<pthread_t>(1));
    std::atomic<long> count{-2};
    std::string why;
    std::thread client([&] {
        count = ZBcountRemoteDataset(target(port).c_str(), nullptr, 0, nullptr);
        char text[200] = "";
        zbtest_last_error(text, sizeof text);
        why = text;
    });
    EXPECT_EQ(ZBremoteMajorobjListenerProcessRequest(ds, 0), 1);
    client.join();
    EXPECT_EQ(count.load(), 2);
    // anything but a dataset or a file is refused
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    EXPECT_EQ(ZBremoteMajorobjListenerProcessRequest(e, 0), 0);
    zbtest_free_ens(e);
}

// A listener out of descriptors waits and goes on; it does not end.
TEST_F(Remote, AcceptOutOfDescriptorsRetries) {
    const int port = listen(ds);
    // the client's socket exists before the process runs out of descriptors
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int probe = dup(0);
    ASSERT_GE(probe, 0);
    close(probe);
    struct rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int c = zbnet::connect_loopback(fd, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_EQ(c, 0);
    zbnet::send_text(fd, "Command: dataset count\r\n\r\n");
    shutdown(fd, SHUT_WR);
    const std::string all = zbnet::read_all(fd);
    close(fd);
    EXPECT_NE(all.find("\r\n\r\nStatus: 0\r\nCount: 2\r\n\r\n"), std::string::npos) << all;
    EXPECT_EQ(ds->netif.port, port);
    EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), nullptr, 0, nullptr), 2);
}

TEST_F(Remote, DestroyingTheDatasetStopsItsListener) {
    zkit_dataset *other = ZBcreateDataset(nullptr, nullptr);
    const int port = listen(other);
    EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(ZBdestroyDataset(other, nullptr), 1);
    EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), nullptr, 0, nullptr), -1);
}

// Listeners set up, served and shut down from several threads at once: the
// registry and each dataset stay consistent.
TEST_F(Remote, ListenersAcrossThreads) {
    constexpr int kThreads = 4, kRounds = 3;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([this, &good] {
            zkit_dataset *d = ZBcreateDataset(nullptr, nullptr);
            for (int r = 0; r < kRounds; r++) {
                const int port = zbnet::free_port();
                if (!ZBsetupRemoteRequestHandlerThread(&d->netif, port, d, 1, nullptr)) continue;
                // this test's own dataset is counted by every thread meanwhile
                if (ZBcountRemoteDataset(target(port).c_str(), "!none", 0, nullptr) == 0) good++;
                ZBshutdownRemoteRequestHandlerThread(&d->netif, nullptr);
            }
            zbtest_free_dataset(d);
        });
    }
    const int port = listen(ds);
    for (int i = 0; i < kThreads * kRounds; i++)
        EXPECT_EQ(ZBcountRemoteDataset(target(port).c_str(), nullptr, 0, nullptr), 2);
    for (auto &t : threads) t.join();
    EXPECT_EQ(good.load(), kThreads * kRounds);
}

}  // namespace
