// Property-server requests against stub servers on 127.0.0.1: the request
// record, refusals, time-outs, the reply port and the waiting slots of
// asynchronous requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "zb_netstub.h"
#include "zb_propslots.h"
#include "zorbek.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the stub received and how it answers.
enum class Answer { Refuse, Silent, AcceptAll, AcceptFirst };

// What a stub thread leaves for its test. The counter is atomic, but req is a plain pointer
// written on the stub's thread, so a test reads it only once that stub has ended.
struct Seen {
    std::atomic<int> connections{0};
    ServerRequest *req = nullptr;
    // The request was allocated by the XDR decoder, so the same routine releases it under
    // XDR_FREE, which needs no open stream. It runs with a null req too, as when no client ever
    // connected.
    ~Seen() { ServerRequest *r = req; XDR x{}; x.x_op = XDR_FREE; xdr_serverrequest(&x, &r); }
};

// A stub's first step: the XDR stream on the accepted connection, the
// client's request read and let go.
void take_request(XDR *x, int c) {
    // The record stream stays open for the caller, who must destroy it and close c. It is left in
    // XDR_FREE mode, so x_op has to be set again before the next read or write; send_status does
    // that itself.
    zbnet::xdr_on_socket(x, c);
    x->x_op = XDR_DECODE;
    ServerRequest *r = nullptr;
    // A null r makes the decoder allocate the record. If no record arrives r stays null, and the
    // freeing pass below has nothing to release.
    if (xdrrec_skiprecord(x)) xdr_serverrequest(x, &r);
    x->x_op = XDR_FREE;
    xdr_serverrequest(x, &r);
}

// Sends one status word as a record of its own. The 1 given to xdrrec_endofrecord flushes it at
// once; otherwise the word would sit in the stream buffer while both sides wait. The stream stays
// in encode mode, so a caller that reads next must switch it back.
bool send_status(XDR *x, int st) {
    x->x_op = XDR_ENCODE;
    enum_t e = st;
    return xdr_enum(x, &e) && xdrrec_endofrecord(x, 1);
}

// Serves one connection (or none within the wait).
void serve(int lfd, Answer a, int status, Seen *seen, int waitms = 3000) {
    // When nobody connects in time the stub simply ends with seen untouched, so joining it cannot
    // block for good. Tests that expect no connection pass 500 to keep that wait short.
    int c = zbnet::accept_within(lfd, waitms);
    if (c < 0) return;
    seen->connections++;
    XDR x{};
    zbnet::xdr_on_socket(&x, c);
    x.x_op = XDR_DECODE;
    if (xdrrec_skiprecord(&x)) xdr_serverrequest(&x, &seen->req);
    switch (a) {
        case Answer::Refuse:
            send_status(&x, status);
            break;
        case Answer::Silent:
            // Keeps the connection open without answering. The limit is longer than the longest
            // client time-out tested here (25 seconds), so it is the client that gives up first.
            zbnet::read_all(c, 40000);
            break;
        case Answer::AcceptAll:
        case Answer::AcceptFirst:
            send_status(&x, 0);
            x.x_op = XDR_DECODE;
            xdrrec_skiprecord(&x);  // the structure
            {
                // xdrrec_skiprecord only positions the stream at the next record. Reading one word
                // makes the stub wait until structure data has really arrived before it answers.
                enum_t e = 0;
                xdr_enum(&x, &e);
            }
            // AcceptFirst uses the caller's status for the second answer, so a server can take the
            // request and the structure and still refuse afterwards.
            if (a == Answer::AcceptAll) send_status(&x, 0);
            else send_status(&x, status);
            break;
    }
    XDR_DESTROY(&x);
    close(c);
}

// Gives each test an ensemble of its own. The settings in globcontrol and the property definitions
// are not per ensemble, so tests that change global settings put them back or clear them.
class ServerRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zbtest_ens_defaults(); }
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        // With no retries a refused connection is reported at once instead of after repeated
        // attempts.
        globcontrol.connectretries = 0;
        // Called for its effect: an error left by earlier code is taken out here, so that a test
        // can expect 0 when its own call reports nothing.
        zbtest_last_error();
    }
    void TearDown() override { zbtest_release_ens(ens); }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    // Builds an integer ensemble property computed by a server. The definition owns its host
    // string, so the old one is freed and a copy stored; a null host stays null. A ptimeout of 0
    // leaves the ten-second minimum in force. Tests that need the definition before their stub
    // pass port 0 and fill it in later.
    PropDefinitionP server_def(const char *name, PropFunctionType type, const char *host, int port) {
        PropDefinitionP d = zbtest_def(name, P_ENS, P_INT, "0");
        d->pftype = type;
        ZBfree(d->host);
        d->host = host ? ZBdupString(host, nullptr) : nullptr;
        d->port = port;
        d->paccess = PA_OPEN;
        d->ptimeout = 0;
        return d;
    }
    // Attaches the property to the ensemble, which fills pac, and then sends the request. The
    // result is 1 when the server's answers were accepted and 0 otherwise, with the reason in the
    // last error. EXPECT is used because ASSERT cannot return from a function with a value.
    int launch(PropDefinitionP d, PropAccess *pac) {
        EXPECT_TRUE(ZBattachPropPS(d, major(), 1, nullptr, pac));
        return ZBlaunchServerComputation(pac);
    }
    zkit_ens *ens = nullptr;
};

TEST(ServerRequestRecord, NineteenFieldsRoundTrip) {
    ServerRequest r;
    // r is uninitialised storage at this point; the init call gives it the null strings and
    // defaults that encoding and the later freeing rely on.
    ASSERT_EQ(ZBinitServerRequest(&r), &r);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.replyport, -1);
    EXPECT_EQ(r.propname, nullptr);
    EXPECT_EQ(r.hashcode, 0u);
    r.propname = ZBdupString("E_TEST", nullptr);
    r.parameters = ZBdupString("a=1", nullptr);
    r.user = ZBdupString("someone", nullptr);
    r.clientaddr = ZBdupString("127.0.0.1", nullptr);
    r.handle = ZBdupString("ens0x1", nullptr);
    r.sessionid = ZBdupString("someone123", nullptr);
    r.replyport = 16531;
    r.async = 1;
    // Eight different bytes, so swapped halves or a lost upper half would show after decoding. The
    // negative hostid below does the same for the sign.
    r.hashcode = 0x0123456789ABCDEFull;
    r.hostid = -5;
    char buf[4096];
    XDR x{};
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    ServerRequest *rp = &r;
    // The test never sets the timestamp itself. The decoded one must be no earlier than this
    // moment and equal to the one in the sender's record.
    const time_t before = std::time(nullptr);
    ASSERT_TRUE(xdr_serverrequest(&x, &rp));
    // 19 fields: 12 four-byte numbers (the 64-bit one counts two), the
    // strings a length word each plus their padded bytes
    const u_int used = xdr_getpos(&x);
    // The numbers take 12 * 4 = 48 bytes. The six strings that are set take 12 + 8 + 12 + 16 + 12
    // + 16 = 76; "E_TEST", for example, is a length word plus 6 bytes padded to 8. The two null
    // strings, email and spare1, take one word each: 48 + 76 + 8 = 132.
    EXPECT_EQ(used, 132u);
    XDR_DESTROY(&x);
    xdrmem_create(&x, buf, used, XDR_DECODE);
    ServerRequest *back = nullptr;
    ASSERT_TRUE(xdr_serverrequest(&x, &back));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->version, 1);
    EXPECT_STREQ(back->propname, "E_TEST");
    EXPECT_STREQ(back->parameters, "a=1");
    EXPECT_STREQ(back->user, "someone");
    EXPECT_EQ(back->email, nullptr);
    EXPECT_STREQ(back->clientaddr, "127.0.0.1");
    EXPECT_EQ(back->spare1, nullptr);
    EXPECT_EQ(back->replyport, 16531);
    EXPECT_STREQ(back->handle, "ens0x1");
    EXPECT_STREQ(back->sessionid, "someone123");
    EXPECT_GE(back->timestamp, before);
    EXPECT_EQ(back->timestamp, r.timestamp);
    EXPECT_EQ(back->async, 1);
    EXPECT_EQ(back->hashcode, 0x0123456789ABCDEFull);
    EXPECT_EQ(back->hostid, -5);
    EXPECT_EQ(back->spare5, 0);
    XDR_DESTROY(&x);
    // a cut stream fails
    xdrmem_create(&x, buf, used - 4, XDR_DECODE);
    // Only 128 of the 132 bytes are offered, so the last word is missing. back still points to the
    // record decoded before, and the XDR_FREE pass below releases it and sets the pointer to null.
    EXPECT_FALSE(xdr_serverrequest(&x, &back));
    XDR_DESTROY(&x);
    x.x_op = XDR_FREE;
    EXPECT_TRUE(xdr_serverrequest(&x, &back));
    EXPECT_EQ(back, nullptr);
    // Frees what the record holds and resets it to its defaults, but not the record itself, which
    // lives on the stack here. A null record is accepted as well.
    ZBfreeServerRequest(&r);
    EXPECT_EQ(r.propname, nullptr);
    EXPECT_EQ(r.version, 1);
    ZBfreeServerRequest(nullptr);
}

TEST_F(ServerRequests, NotServedConnectsNowhere) {
    Seen seen;
    PropDefinitionP d = server_def("E_PSRVNONE", PF_SYNCSERVER, "127.0.0.1", 0);
    zbnet::Stub stub([&](int fd) { serve(fd, Answer::Refuse, 4, &seen, 500); });
    d->port = stub.port;
    // Replaces the PA_OPEN set by server_def. The launch then returns 0 without reporting an
    // error, and the counter is checked only after the stub's wait has run out.
    d->paccess = PA_NONE;
    PropAccess pac{};
    EXPECT_EQ(launch(d, &pac), 0);
    EXPECT_EQ(zbtest_last_error(), 0);
    stub.thread.join();
    EXPECT_EQ(seen.connections.load(), 0);
}

TEST_F(ServerRequests, RefusalNamesTheStatus) {
    Seen seen;
    zbnet::Stub stub([&](int fd) { serve(fd, Answer::Refuse, SV_BADFUNC, &seen); });
    // an empty host is this machine
    PropDefinitionP d = server_def("E_PSRVREFUSE", PF_SYNCSERVER, " ", stub.port);
    // The setting owns its string, so it is freed before it is cleared; the request must then
    // carry a null e-mail and not an empty one.
    ZBfree(globcontrol.useremail);
    globcontrol.useremail = nullptr;
    PropAccess pac{};
    EXPECT_EQ(launch(d, &pac), 0);
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 161);
    EXPECT_STREQ(text, "Server refused to process data: SV_BADFUNC");
    // The join comes before any look at seen.req, which the stub's thread writes.
    stub.thread.join();
    ASSERT_NE(seen.req, nullptr);
    EXPECT_STREQ(seen.req->propname, "E_PSRVREFUSE");
    EXPECT_EQ(seen.req->email, nullptr);  // no e-mail setting, none sent
    EXPECT_EQ(seen.req->replyport, -1);
    EXPECT_EQ(seen.req->async, 0);
    EXPECT_EQ(seen.req->hashcode, 0u);
    EXPECT_STREQ(seen.req->sessionid, globcontrol.instanceid);
}

// The whole synchronous exchange: the stub accepts, takes the structure
// and sends the computed slot back.
TEST_F(ServerRequests, SynchronousValueComesBack) {
    PropDefinitionP d = server_def("E_PSRVSYNC", PF_SYNCSERVER, "127.0.0.1", 0);
    // Plays the server's side: this ensemble holds the computed value, while the fixture's own has
    // none. A 77 found there later can only have come over the connection.
    zkit_ens *theirs = ZBcreateEns(0, nullptr, nullptr);
    PropAccess tp{};
    ASSERT_TRUE(ZBattachPropPS(d, reinterpret_cast<zkit_majorobj *>(theirs), 1, nullptr, &tp));
    theirs->pval[tp.slot].l = 77;
    // The value was written straight into the slot, so the slot also has to be marked as valid and
    // calculated before it can stand for a server's result.
    ZBpacSetPropStatus(&tp, 1, PROPORIGIN_CALC, -1);
    Seen seen;
    zbnet::Stub stub([&](int fd) {
        const int c = zbnet::accept_within(fd, 3000);
        if (c < 0) return;
        XDR x{};
        zbnet::xdr_on_socket(&x, c);
        x.x_op = XDR_DECODE;
        if (xdrrec_skiprecord(&x)) xdr_serverrequest(&x, &seen.req);
        send_status(&x, SV_OK);
        x.x_op = XDR_DECODE;
        zkit_ens *got = ZBcreateEns(0, nullptr, nullptr);
        const bool structure = xdrrec_skiprecord(&x) && ZBreadBinConnectivity(&x, got, nullptr);
        // Here the counter records a structure that was decoded successfully, not merely an
        // accepted connection.
        if (structure) seen.connections++;
        x.x_op = XDR_ENCODE;
        enum_t ok = SV_OK;
        // The second status and the slot data belong to one record, so the record is ended only
        // after both are written. send_status would close it after the status word.
        if (xdr_enum(&x, &ok) &&
            ZBwriteBinChemobjListSlot(&x, tp.ctl, tp.slot, 1, nullptr, nullptr))
            xdrrec_endofrecord(&x, 1);
        zbnet::read_all(c, 3000);
        zbtest_release_ens(got);
        XDR_DESTROY(&x);
        close(c);
    });
    d->port = stub.port;
    PropAccess pac{};
    EXPECT_EQ(launch(d, &pac), 1);
    stub.thread.join();
    EXPECT_EQ(seen.connections.load(), 1);
    PropAccess v{};
    // The stub has served its single connection and ended, so this finds the value that the launch
    // stored in the slot.
    ASSERT_EQ(ZBneedValid(ZBPROP("E_PSRVSYNC"), major(), nullptr, &v), 1);
    EXPECT_EQ(ens->pval[v.slot].l, 77);
    zbtest_release_ens(theirs);
}

TEST_F(ServerRequests, OversizedReplyFails) {
    zbnet::Stub stub([](int fd) {
        const int c = zbnet::accept_within(fd, 3000);
        if (c < 0) return;
        XDR x{};
        take_request(&x, c);
        // an accepting answer padded far past the limit
        x.x_op = XDR_ENCODE;
        enum_t ok = 0;
        xdr_enum(&x, &ok);
        // One status word and 1000 integers make a record of 4004 bytes, against the limit of 256
        // set around the launch.
        for (int i = 0; i < 1000; i++) {
            int pad = i;
            xdr_int(&x, &pad);
        }
        xdrrec_endofrecord(&x, 1);
        zbnet::read_all(c, 3000);
        XDR_DESTROY(&x);
        close(c);
    });
    PropDefinitionP d = server_def("E_PSRVBIG", PF_SYNCSERVER, "127.0.0.1", stub.port);
    PropAccess pac{};
    {
        // The guard lives in a block of its own so that the lowered limit covers the launch alone.
        const zbnet::ObjectLimit limit(256);
        EXPECT_EQ(launch(d, &pac), 0);
    }
    EXPECT_EQ(zbtest_last_error(), 160);
}

// A server that stops in the middle of an answer: the first answer's
// record, or the second one after its status word, announces more bytes
// than it sends and the server then waits for the client to give up.
TEST_F(ServerRequests, AnAnswerCutShortTimesOut) {
    // a last fragment of 100 bytes: its first word SV_OK, then one more word
    static const unsigned char kCut[] = {0x80, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        bool second;  // cut in the answer that carries the value
        // The four header bytes announce a last fragment of 100 bytes. Six bytes deliver the
        // header and half of the first status word, so not even that can be read. All twelve
        // deliver the header, SV_OK and one more word, 8 of the 100 bytes, so the client gets past
        // the status and stalls in the value.
        size_t bytes;
    } cases[] = {{false, 6}, {true, sizeof kCut}};
    for (const Case &k : cases) {
        zbnet::Stub stub([&](int fd) {
            const int c = zbnet::accept_within(fd, 3000);
            if (c < 0) return;
            XDR x{};
            take_request(&x, c);
            if (k.second) {
                send_status(&x, SV_OK);
                x.x_op = XDR_DECODE;
                xdrrec_skiprecord(&x);  // the structure
                enum_t e = 0;
                xdr_enum(&x, &e);
            }
            // Sent past the XDR stream, which would write a length matching its data. MSG_NOSIGNAL
            // turns a write to a closed connection into an error instead of a SIGPIPE.
            send(c, kCut, k.bytes, MSG_NOSIGNAL);
            zbnet::read_all(c, 20000);  // until the client closes
            XDR_DESTROY(&x);
            close(c);
        });
        PropDefinitionP d = server_def(k.second ? "E_PSRVCUT2" : "E_PSRVCUT1", PF_SYNCSERVER,
                                       "127.0.0.1", stub.port);
        PropAccess pac{};
        const auto t0 = Clock::now();
        EXPECT_EQ(launch(d, &pac), 0) << k.second;
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_EQ(zbtest_last_error(), 153) << k.second;
        // The definition has ptimeout 0, so the ten-second minimum applies, less a little for
        // clock rounding. The upper bound lies below the time the stub holds on, so a client that
        // only ended with its server would fail here.
        EXPECT_GE(s, 9.9) << k.second;
        EXPECT_LT(s, 14.0) << k.second;
    }
}

// A server that takes the request and accepts it, then reads nothing of
// the structure: the sending gives up after the timeout (10 seconds), a
// write failure of the stream.
TEST_F(ServerRequests, AServerThatTakesNoStructureTimesOut) {
    // The structure must be larger than the socket buffers of both ends; a small one would fit
    // into them and the send would succeed although nobody reads. The small receive buffer in the
    // stub helps to fill them.
    ASSERT_NE(ZBaddAtomChain(ens, 400000, 1, nullptr), nullptr);
    zbnet::Stub stub([](int fd) {
        const int c = zbnet::accept_within(fd, 3000);
        if (c < 0) return;
        const int small = 4096;
        setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        XDR x{};
        take_request(&x, c);
        send_status(&x, SV_OK);
        // nothing more is read for 20 seconds
        struct pollfd p = {c, POLLRDHUP, 0};
        // POLLRDHUP reports the client's hang-up without reading any data, so the stub ends soon
        // after the client gives up.
        poll(&p, 1, 20000);
        XDR_DESTROY(&x);
        close(c);
    });
    PropDefinitionP d = server_def("E_PSRVSTUCK", PF_SYNCSERVER, "127.0.0.1", stub.port);
    PropAccess pac{};
    const auto t0 = Clock::now();
    EXPECT_EQ(launch(d, &pac), 0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // A time-out while sending is reported as 74, unlike the 153 of a wait for an answer.
    EXPECT_EQ(zbtest_last_error(), 74);
    EXPECT_GE(s, 9.9);
    EXPECT_LT(s, 16.0);
}

TEST_F(ServerRequests, RequiredInputFailsBeforeConnecting) {
    Seen seen;
    zbnet::Stub stub([&](int fd) { serve(fd, Answer::Refuse, 4, &seen, 500); });
    PropDefinitionP d = server_def("E_PSRVREQ", PF_SYNCSERVER, "localhost", stub.port);
    PropDefinitionP in = zbtest_def("E_PSRVINPUT", P_ENS, P_INT, "0");
    // Without a function the input cannot be computed, and the launch has to stop there.
    in->pftype = PF_NONE;
    ZBfree(d->prequired);
    d->prequired = ZBdupString("E_PSRVINPUT", nullptr);
    char *buf = nullptr;
    size_t len = 0;
    FILE *trace = open_memstream(&buf, &len);
    globcontrol.tracefp = trace;
    globcontrol.tracemask = 0x800;
    PropAccess pac{};
    EXPECT_EQ(launch(d, &pac), 0);
    // Tracing is switched off before the stream is closed, so nothing can write to a closed file.
    // buf is complete only after fclose, and it comes from malloc, hence std::free below.
    globcontrol.tracemask = 0;
    globcontrol.tracefp = nullptr;
    std::fclose(trace);
    EXPECT_NE(std::string(buf).find("required input property `E_PSRVINPUT' not computed"),
              std::string::npos)
        << buf;
    std::free(buf);
    ZBfree(d->prequired);
    d->prequired = nullptr;
    stub.thread.join();
    EXPECT_EQ(seen.connections.load(), 0);
}

TEST_F(ServerRequests, NoListenerAfterRetries) {
    PropDefinitionP d = server_def("E_PSRVNOLISTEN", PF_SYNCSERVER, "127.0.0.1", zbnet::free_port());
    PropAccess pac{};
    EXPECT_EQ(launch(d, &pac), 0);
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 155);
    EXPECT_NE(std::string(text).find("127.0.0.1"), std::string::npos);
}

TEST_F(ServerRequests, NoNetworkAccessNoOtherHost) {
    // an address of the documentation range: nothing is sent to it
    PropDefinitionP d = server_def("E_PSRVFAR", PF_SYNCSERVER, "192.0.2.1", 9);
    // globcontrol is shared by the whole process, so the old value is put back for later tests.
    const int old = globcontrol.netaccess;
    globcontrol.netaccess = 0;
    PropAccess pac{};
    EXPECT_EQ(launch(d, &pac), 0);
    EXPECT_EQ(zbtest_last_error(), 450);
    globcontrol.netaccess = old;
}

TEST_F(ServerRequests, TimeoutIsAtLeastTenSeconds) {
    Seen seen;
    zbnet::Stub stub([&](int fd) { serve(fd, Answer::Silent, 0, &seen); });
    PropDefinitionP d = server_def("E_PSRVSILENT", PF_SYNCSERVER, "127.0.0.1", stub.port);
    d->ptimeout = 2.9;
    PropAccess pac{};
    const auto t0 = Clock::now();
    EXPECT_EQ(launch(d, &pac), 0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(zbtest_last_error(), 153);
    // The 2.9 seconds asked for are below the minimum, so the wait is ten seconds.
    EXPECT_GE(s, 9.9);
    EXPECT_LT(s, 14.0);
}

TEST_F(ServerRequests, SlowTimeoutTakesWholeSeconds) {
    Seen seen;
    zbnet::Stub stub([&](int fd) { serve(fd, Answer::Silent, 0, &seen); });
    PropDefinitionP d = server_def("E_PSRVSILENT2", PF_SYNCSERVER, "127.0.0.1", stub.port);
    // Above the minimum, so the setting decides: the wait must last at least 24.9 and less than
    // 25.9 seconds.
    d->ptimeout = 25.7;
    PropAccess pac{};
    const auto t0 = Clock::now();
    EXPECT_EQ(launch(d, &pac), 0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GE(s, 24.9);
    EXPECT_LT(s, 25.9);
}

TEST_F(ServerRequests, MailRequests) {
    // For a mail property the host field holds the address. A null and a blank address give the
    // same error, a filled one another, and the call returns 0 in all three cases.
    struct Case {
        const char *addr;
        int code;
    } cases[] = {{nullptr, 145}, {" \t", 145}, {"someone@example.org", 194}};
    for (const Case &c : cases) {
        PropDefinitionP d = server_def("E_PSRVMAIL", PF_MAIL, c.addr, 0);
        PropAccess pac{};
        ASSERT_TRUE(ZBattachPropPS(d, major(), 1, nullptr, &pac));
        EXPECT_EQ(ZBsendEmailComputationRequest(&pac), 0);
        EXPECT_EQ(zbtest_last_error(), c.code) << (c.addr ? c.addr : "NULL");
    }
}

// The reply port: every port of its range taken first, then free; the
// accepted asynchronous request leaves the slot waiting until its
// deadline, and the engine sends no second request meanwhile.
TEST_F(ServerRequests, AsyncReplyPortAndWaitingSlot) {
    std::vector<int> taken;
    for (int p = 16530; p <= 16719; p++) {
        const int fd = zbnet::listen_loopback(p, nullptr);
        if (fd >= 0) taken.push_back(fd);
    }
    // 16530 to 16719 inclusive are 190 ports. With fewer in hand the test does not control the
    // whole range, so it releases what it took and skips.
    if (taken.size() != 190) {
        for (int fd : taken) close(fd);
        GTEST_SKIP() << "some reply ports are in use by another process";
    }
    PropDefinitionP d;
    {
        // The first stub and its record end with this block; the definition is kept and pointed at
        // a second stub below. With no port left to listen on, the launch fails with 162.
        Seen seen;
        zbnet::Stub stub([&](int fd) { serve(fd, Answer::AcceptAll, 0, &seen); });
        d = server_def("E_PSRVASYNC", PF_ASYNCSERVER, "127.0.0.1", stub.port);
        PropAccess pac{};
        EXPECT_EQ(launch(d, &pac), 0);
        EXPECT_EQ(zbtest_last_error(), 162);
    }
    // From here on the ports can be bound again, so the same definition can now open its reply
    // port.
    for (int fd : taken) close(fd);
    ZBfree(globcontrol.useremail);
    globcontrol.useremail = ZBdupString("someone@example.org", nullptr);
    Seen seen;
    zbnet::Stub stub([&](int fd) { serve(fd, Answer::AcceptAll, 0, &seen); });
    d->port = stub.port;
    d->ptimeout = 3;
    PropAccess pac{};
    const time_t before = std::time(nullptr);
    EXPECT_EQ(launch(d, &pac), 1);
    stub.thread.join();
    ASSERT_NE(seen.req, nullptr);
    EXPECT_EQ(seen.req->async, 1);
    EXPECT_EQ(seen.req->replyport, globcontrol.asyncreplyport);
    EXPECT_GE(globcontrol.asyncreplyport, 16530);
    EXPECT_GE(globcontrol.asyncreplysock, 0);
    EXPECT_STREQ(seen.req->email, "someone@example.org");
    zkit_propdesc &desc = pac.ctl->propdesc[pac.slot];
    EXPECT_TRUE(desc.status.underway);
    // ptimeout is 3, yet the deadline lies at least ten seconds ahead: the minimum holds for
    // asynchronous waits too.
    EXPECT_GE(desc.underwayuntil, before + 10);
    // while the wait lasts the engine neither answers nor asks again
    desc.status.valid = 0;
    EXPECT_EQ(ZBneed(ZBPROP("E_PSRVASYNC"), major(), 0, nullptr, nullptr), 0);
    PropAccess v{};
    EXPECT_EQ(ZBneedValid(ZBPROP("E_PSRVASYNC"), major(), nullptr, &v), 0);
    EXPECT_TRUE(desc.status.underway);
    // past the deadline the slot is released and counts as failed
    desc.underwayuntil = std::time(nullptr) - 1;
    EXPECT_EQ(ZBneedValid(ZBPROP("E_PSRVASYNC"), major(), nullptr, &v), 0);
    EXPECT_FALSE(desc.status.underway);
    ZBfree(globcontrol.useremail);
    globcontrol.useremail = nullptr;
}

// Two first asynchronous requests at once open one reply port.
TEST_F(ServerRequests, ReplyPortOpenedOnceAcrossThreads) {
    constexpr int kThreads = 4;
    // Held by pointer because a Seen contains an atomic and cannot be moved, and because the
    // stub's lambda keeps its address while the vector grows.
    std::vector<std::unique_ptr<Seen>> seen;
    std::vector<std::unique_ptr<zbnet::Stub>> stubs;
    for (int i = 0; i < kThreads; i++) {
        seen.push_back(std::make_unique<Seen>());
        Seen *s = seen.back().get();
        // Each server accepts the request, so that the reply port is opened and sent, and refuses
        // after the structure. The launches therefore end with 161 and leave no slot waiting.
        stubs.push_back(std::make_unique<zbnet::Stub>(
            [s](int fd) { serve(fd, Answer::AcceptFirst, SV_OVERLOAD, s); }));
    }
    std::vector<PropDefinitionP> defs;
    for (int i = 0; i < kThreads; i++) {
        const std::string name = "E_PSRVTHREAD" + std::to_string(i);
        defs.push_back(server_def(name.c_str(), PF_ASYNCSERVER, "127.0.0.1",
                                  stubs[static_cast<size_t>(i)]->port));
    }
    std::vector<std::thread> threads;
    std::atomic<int> refused{0}, noport{0};
    for (int i = 0; i < kThreads; i++) {
        PropDefinitionP d = defs[static_cast<size_t>(i)];
        threads.emplace_back([d, &refused, &noport] {
            // Every thread has its own ensemble, definition and stub, so the launches meet only in
            // state shared by the process, such as the reply port.
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            PropAccess pac{};
            if (ZBattachPropPS(d, reinterpret_cast<zkit_majorobj *>(e), 1, nullptr, &pac) &&
                ZBlaunchServerComputation(&pac) == 0) {
                const int code = zbtest_last_error();
                if (code == 161) refused++;
                if (code == 162) noport++;
            }
            zbtest_release_ens(e);
        });
    }
    for (auto &t : threads) t.join();
    // The stubs go before their records are read, since their threads write them.
    stubs.clear();
    if (noport.load()) GTEST_SKIP() << "the reply ports are held by another process";
    EXPECT_EQ(refused.load(), kThreads);
    int port = -1;
    for (auto &s : seen) {
        ASSERT_NE(s->req, nullptr);
        // The first request's port is the yardstick; the others must name the same one.
        if (port < 0) port = s->req->replyport;
        EXPECT_EQ(s->req->replyport, port);
    }
}

}  // namespace
