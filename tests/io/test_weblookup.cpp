// Web lookups against stub services on loopback: structure names by hash
// code, structures from names, and currency rates with their cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zb_loopserver.h"
#include "zb_netstub.h"
#include "zorbek.h"

using zbtest::LoopServer;
using zbtest::NetScope;

namespace {

int last_error() { return ZBgetLastError(1, nullptr, 0); }

bool starts(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Replaces a text setting for one scope.
struct Setting {
    char **field;
    char *saved;
    Setting(char **f, const std::string &v) : field(f), saved(*f) { *f = ZBdupString(v.c_str(), nullptr); }
    ~Setting() {
        ZBfree(*field);
        *field = saved;
    }
};

// A stub answering every request with one reply and recording the requests.
struct Stub {
    std::mutex mutex;
    std::vector<std::string> requests;
    std::string reply;
    LoopServer server;
    Stub(std::string r, int maxconn)
        : reply(std::move(r)), server([this](int fd, int) { serve(fd); }, maxconn) {}
    void serve(int fd) {
        const std::string rq = LoopServer::read_until(fd, "\r\n\r\n");
        std::string rp;
        {
            std::lock_guard<std::mutex> l(mutex);
            requests.push_back(rq);
            rp = reply;
        }
        LoopServer::send_text(fd, rp);
    }
    std::string hostport() const { return "127.0.0.1:" + std::to_string(server.port()); }
    size_t count() {
        std::lock_guard<std::mutex> l(mutex);
        return requests.size();
    }
    std::string request(size_t i) {
        std::lock_guard<std::mutex> l(mutex);
        return requests[i];
    }
};

zkit_ens *smiles(const char *text) {
    return ZBdecodeEnsFromString(nullptr, text, -1, 0, nullptr, nullptr, nullptr);
}

Currency money(const char *code, float amount) {
    Currency c;
    std::memset(&c, 0, sizeof c);
    std::memcpy(c.currency, code, std::strlen(code) < 3 ? std::strlen(code) : 3);
    c.amount = amount;
    return c;
}

TEST(WebLookup, LevelZeroTouchesNoNetwork) {
    Stub stub("HTTP/1.0 200 OK\r\n\r\nx\n", 5);
    Setting list(&globcontrol.resolverhost, stub.hostport() + "/resolver");
    Setting names(&globcontrol.resolvernames, "127.0.0.1");
    Setting cur(&globcontrol.currencyhost, stub.hostport());
    NetScope off(0);
    zkit_ens *ens = smiles("CCO");
    ASSERT_NE(ens, nullptr);
    ZBresetError(-1);
    EXPECT_EQ(ZBlookupCompoundName(ens, nullptr), 0);
    EXPECT_EQ(last_error(), 450);
    EXPECT_EQ(ZBdecodeCompoundName(nullptr, "benzene", 0, nullptr, 0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(last_error(), 450);
    Currency in = money("USD", 10), out;
    EXPECT_EQ(ZBconvertCurrency(&out, &in, "EUR", nullptr), 0);
    EXPECT_EQ(last_error(), 450);
    EXPECT_EQ(stub.server.connections(), 0);
    ZBdestroyEns(ens, nullptr);
}

TEST(WebLookup, NameByHashSkipsRegistryNumbers) {
    Stub stub("HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\n64-17-5\n 50-00-0 \nethanol\nalcohol\n", 1);
    Setting list(&globcontrol.resolverhost, "other.example " + stub.hostport() + "/chemical/structure");
    Setting names(&globcontrol.resolvernames, "127.0.0.1");
    NetScope net;
    zkit_ens *ens = smiles("CCO");
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ZBlookupCompoundName(ens, nullptr), 1);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethanol");
    ASSERT_EQ(stub.count(), 1u);
    const std::string rq = stub.request(0);
    EXPECT_TRUE(starts(rq, "GET /chemical/structure/")) << rq;
    EXPECT_NE(rq.find("/names HTTP/1.0\r\n"), std::string::npos) << rq;
    ZBdestroyEns(ens, nullptr);
}

// A server that goes on sending lines after the name is read up to the
// object limit, then left: the call ends, with the name.
TEST(WebLookup, ANameReplyWithoutEndIsReadToTheObjectLimit) {
    const zbnet::ObjectLimit limit(4096);
    std::atomic<bool> cut{false};
    {
        LoopServer server(
            [&cut](int fd, int) {
                LoopServer::read_until(fd, "\r\n\r\n");
                LoopServer::send_text(fd, "HTTP/1.0 200 OK\r\n\r\nethanol\n");
                // up to 256 MiB of further lines, unless the reader leaves
                const std::string more = std::string(1023, 'x') + "\n";
                for (int i = 0; i < (1 << 18); i++)
                    if (send(fd, more.data(), more.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(more.size())) {
                        cut = true;
                        return;
                    }
            },
            1);
        Setting list(&globcontrol.resolverhost, "127.0.0.1:" + std::to_string(server.port()) + "/chemical/structure");
        Setting names(&globcontrol.resolvernames, "127.0.0.1");
        NetScope net;
        zkit_ens *ens = smiles("CCO");
        ASSERT_NE(ens, nullptr);
        EXPECT_EQ(ZBlookupCompoundName(ens, nullptr), 1);
        EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethanol");
        ZBdestroyEns(ens, nullptr);
    }  // (the server's handler has ended)
    EXPECT_TRUE(cut.load());
}

TEST(WebLookup, EnsembleNameAsksTheResolverWhenAsked) {
    Stub stub("HTTP/1.0 200 OK\r\n\r\n64-17-5\nethyl alcohol\n", 1);
    Setting list(&globcontrol.resolverhost, stub.hostport() + "/chemical/structure");
    Setting names(&globcontrol.resolvernames, "127.0.0.1");
    NetScope net;
    zkit_ens *ens = smiles("CCO");
    ASSERT_NE(ens, nullptr);
    ZBsetThreadPropertyParameterList("E_NAME", "lmchlookup 1", nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP("E_NAME"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac), 1);
    ZBresetPropParameters(ZBPROP("E_NAME"));
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethyl alcohol");
    EXPECT_EQ(stub.server.connections(), 1);
    ZBdestroyEns(ens, nullptr);
}

TEST(WebLookup, NamesSentToTheResolver) {
    Stub stub("HTTP/1.0 200 OK\r\n\r\nnot a blob\n", 10);
    Setting list(&globcontrol.resolverhost, stub.hostport() + "/resolver");
    NetScope net;
    EXPECT_EQ(ZBdecodeCompoundName(nullptr, "'benzene'", 0, nullptr, 0, nullptr, nullptr, 0), nullptr);
    ASSERT_EQ(stub.count(), 1u);
    EXPECT_TRUE(starts(stub.request(0), "GET /resolver/benzene/pack HTTP/1.0"))
        << stub.request(0);
    // Escapes are tried once more without them.
    EXPECT_EQ(ZBdecodeCompoundName(nullptr, "name: a b", 0, nullptr, 0, nullptr, nullptr, 0), nullptr);
    ASSERT_EQ(stub.count(), 3u);
    EXPECT_TRUE(starts(stub.request(1), "GET /resolver/a%20b/pack HTTP/1.")) << stub.request(1);
    EXPECT_TRUE(starts(stub.request(2), "GET /resolver/ab/pack HTTP/1.")) << stub.request(2);
    const std::string longname(513, 'c');
    for (const char *n : {"N/A", "undefined", "NULL", "  ", longname.c_str()})
        EXPECT_EQ(ZBdecodeCompoundName(nullptr, n, 0, nullptr, 0, nullptr, nullptr, 0), nullptr) << n;
    EXPECT_EQ(stub.count(), 3u);
}

// A structure's blob as one reply line, or "" where the blob writer is
// not available.
std::string blob_line(const char *smi) {
    zkit_ens *src = smiles(smi);
    EXPECT_NE(src, nullptr) << smi;
    if (!src) return "";
    size_t n = 0;
    char *blob = ZBcreateEnsBlob(src, &n, nullptr, nullptr, 0, 1, nullptr, nullptr);
    ZBdestroyEns(src, nullptr);
    if (!blob) return "";
    std::string line = std::string(blob, n) + "\n";
    ZBfree(blob);
    return line;
}

TEST(WebLookup, NameDecodedFromABlob) {
    const std::string line = blob_line("c1ccccc1");
    if (line.empty()) GTEST_SKIP() << "the structure blob writer is not available";
    Stub stub("HTTP/1.0 200 OK\r\n\r\n" + line, 1);
    Setting list(&globcontrol.resolverhost, stub.hostport() + "/resolver");
    NetScope net;
    zkit_ens *ens = ZBdecodeCompoundName(nullptr, "benzene", 0, nullptr, 0, nullptr, nullptr, 0);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "benzene");
    ZBdestroyEns(ens, nullptr);
}

TEST(WebLookup, EveryStructureOfTheReplyJoinsTheDataset) {
    std::string lines;
    for (const char *smi : {"c1ccccc1", "Cc1ccccc1", "CCO"}) {
        const std::string line = blob_line(smi);
        if (line.empty()) GTEST_SKIP() << "the structure blob writer is not available";
        lines += line;
        if (std::string(smi) == "Cc1ccccc1") lines += "\n";  // a blank line ends the structures
    }
    Stub stub("HTTP/1.0 200 OK\r\n\r\n" + lines, 1);
    Setting list(&globcontrol.resolverhost, stub.hostport() + "/resolver");
    NetScope net;
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    zkit_ens *ens = ZBdecodeCompoundName(nullptr, "arenes", 0, ds, 0, nullptr, nullptr, 0);
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ds->d.n, 2u);
    EXPECT_EQ(reinterpret_cast<zkit_ens *>(ds->d.first), ens);
    for (zkit_chemobj *o = ds->d.first; o; o = o->next) EXPECT_EQ(zbfix::text(o, "E_NAME"), "arenes");
    EXPECT_EQ(zbfix::atoms(reinterpret_cast<zkit_ens *>(ds->d.last)) > zbfix::atoms(ens), true);
    ZBdestroyDataset(ds, nullptr);
}

TEST(WebLookup, AStructureReplyWithoutEndIsReadToTheObjectLimit) {
    const std::string line = blob_line("c1ccccc1");
    if (line.empty()) GTEST_SKIP() << "the structure blob writer is not available";
    const zbnet::ObjectLimit limit(4096);
    const size_t sent_most = 20000;
    LoopServer server(
        [&line, sent_most](int fd, int) {
            LoopServer::read_until(fd, "\r\n\r\n");
            LoopServer::send_text(fd, "HTTP/1.0 200 OK\r\n\r\n");
            // structure after structure, unless the reader leaves
            for (size_t i = 0; i < sent_most; i++)
                if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return;
        },
        1);
    Setting list(&globcontrol.resolverhost, "127.0.0.1:" + std::to_string(server.port()) + "/resolver");
    NetScope net;
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    zkit_ens *ens = ZBdecodeCompoundName(nullptr, "benzene", 0, ds, 0, nullptr, nullptr, 0);
    EXPECT_NE(ens, nullptr);
    // the structures within the limit, and the one line crossing it
    EXPECT_GE(ds->d.n, 4096 / line.size());
    EXPECT_LE(ds->d.n, 4096 / line.size() + 1);
    ZBdestroyDataset(ds, nullptr);
}

std::string rate_page(const char *rate) {
    return std::string("HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n<html><span class=\"result_val\">1") +
           "</span> = <span class=\"result_val\">" + rate + "</span></html>";
}

TEST(Currency, ConcurrentConversionsShareOneRate) {
    Stub stub(rate_page("150"), 100);
    Setting cur(&globcontrol.currencyhost, stub.hostport());
    NetScope net;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            ZBregisterLibraryThread();
            for (int i = 0; i < 10; i++) {
                Currency in = money("GBP", 2.0f), out;
                if (ZBconvertCurrency(&out, &in, "JPY", nullptr) == 1 &&
                    std::fabs(out.amount - 300.0f) < 1e-3f)
                    good++;
            }
            ZBunregisterLibraryThread();
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(good.load(), 80);
    const size_t fetched = stub.count();
    EXPECT_GE(fetched, 1u);
    EXPECT_LE(fetched, 8u);
    Currency in = money("JPY", 300), out;
    ASSERT_EQ(ZBconvertCurrency(&out, &in, "GBP", nullptr), 1);
    EXPECT_NEAR(out.amount, 2.0, 1e-3);
    EXPECT_EQ(stub.count(), fetched);  // stored once, used since both ways
}

TEST(Currency, ConversionAndRateCache) {
    Currency in = money("USD", 10), out;
    // Same currency under another name: no lookup.
    {
        NetScope off(0);
        ASSERT_EQ(ZBconvertCurrency(&out, &in, "US$", nullptr), 1);
        EXPECT_STREQ(out.currency, "USD");
        EXPECT_FLOAT_EQ(out.amount, 10);
        EXPECT_EQ(ZBconvertCurrency(&out, &in, "XYZ", nullptr), 0);
    }
    Stub stub(rate_page("0.5"), 200);
    Setting cur(&globcontrol.currencyhost, stub.hostport());
    NetScope net;
    ASSERT_EQ(ZBconvertCurrency(&out, &in, "EUR", nullptr), 1);
    EXPECT_STREQ(out.currency, "EUR");
    EXPECT_FLOAT_EQ(out.amount, 5);
    ASSERT_EQ(stub.count(), 1u);
    EXPECT_NE(stub.request(0).find("/currency/classic-converter?value=1&exch=USD&expr=EUR"),
              std::string::npos)
        << stub.request(0);
    // The cached rate serves both directions.
    Currency eur = money("EUR", 5);
    ASSERT_EQ(ZBconvertCurrency(&out, &eur, "USD", nullptr), 1);
    EXPECT_FLOAT_EQ(out.amount, 10);
    ASSERT_EQ(ZBconvertCurrency(&out, &in, "EUR", nullptr), 1);
    EXPECT_EQ(stub.count(), 1u);
    // Fill the cache with 50 pairs; the pairs after that fetch every time.
    const char *codes[] = {"USD", "AUD", "GBP", "CAD", "EUR", "HKD", "IRD", "JPY", "SGD", "SEK", "CHF", "THB"};
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < 12; a++)
        for (int b = a + 1; b < 12; b++) pairs.push_back({a, b});
    for (size_t i = 0; i < 49; i++) {
        const auto &p = pairs[i + 5];  // pairs[4] is USD-EUR, cached above
        Currency x = money(codes[p.first], 1);
        ASSERT_EQ(ZBconvertCurrency(&out, &x, codes[p.second], nullptr), 1) << i;
    }
    const size_t before = stub.count();
    Currency x = money(codes[pairs[60].first], 1);
    ASSERT_EQ(ZBconvertCurrency(&out, &x, codes[pairs[60].second], nullptr), 1);
    ASSERT_EQ(ZBconvertCurrency(&out, &x, codes[pairs[60].second], nullptr), 1);
    EXPECT_EQ(stub.count(), before + 2);
    // A rate that is no finite positive number converts nothing.
    for (const char *bad : {"-1", "abc", "inf", "0"}) {
        {
            std::lock_guard<std::mutex> l(stub.mutex);
            stub.reply = rate_page(bad);
        }
        Currency y = money(codes[pairs[61].first], 1);
        EXPECT_EQ(ZBconvertCurrency(&out, &y, codes[pairs[61].second], nullptr), 0) << bad;
    }
}

}  // namespace
