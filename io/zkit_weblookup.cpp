// Web lookups: the name of a structure from a structure-name resolver (by
// its hash code), a structure from a chemical name, and currency conversion
// with exchange rates fetched from a conversion page and kept in a small
// cache.  Every lookup needs netaccess 1 or more and a configured host; the
// host settings are empty by default, so nothing is asked of any service
// until a deployment names one.
#include "runtime/zkit_cnumeric_int.h"
#include "zorbek.h"

#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <vector>

#include "io/zkit_psrv_int.h"
#include "io/zkit_www_int.h"
#include "runtime/zkit_chars.h"
#include "runtime/zkit_once_int.h"
#include "types/zkit_parse_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceFileio = 0x40u;
constexpr uint32_t kTraceHttpHi = 0x2u;
constexpr int kRateCacheSize = 50;
constexpr size_t kRateReply = 20000;  // bytes of one rate reply, the terminator apart
constexpr size_t kMaxName = 512;

bool blank(const char *s) { return !s || zb::is_blank_text(s); }

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && zb::is_white(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && zb::is_white(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

bool icontains(const std::string &s, const char *pat) {
    const size_t m = std::strlen(pat);
    for (size_t i = 0; i + m <= s.size(); i++)
        if (strncasecmp(s.c_str() + i, pat, m) == 0) return true;
    return false;
}

// The entries of a host list.  Entries are separated by white space or
// ":"; a ":" followed by a digit belongs to the entry as its port.
std::vector<std::string> host_entries(const char *list) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = list ? list : ""; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool sep = zb::is_white(c) || (c == ':' && !(p[1] >= '0' && p[1] <= '9'));
        if (sep) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A private URL record for an http request to host[:port].
struct Query {
    WWWData w;
    Query(const std::string &hostport, const std::string &dir, const char *file,
          const std::string &search) {
        ZBinitWWWData(&w, nullptr);
        ZBdynamizeWWWData(&w);
        if (!(w.flags & 1ul)) {
            // (short of memory: the record starts with no strings of its own
            // rather than freeing the defaults it borrows)
            w.dir = w.file = nullptr;
            w.flags |= 1ul;
        }
        std::string host = hostport;
        const size_t colon = host.rfind(':');
        if (colon != std::string::npos) {
            w.port = std::atoi(host.c_str() + colon + 1);
            host.resize(colon);
        }
        ok = set(&w.proto, "http") && set(&w.host, host) && set(&w.dir, dir) &&
             set(&w.file, file ? file : "") && (search.empty() || set(&w.search, search));
        w.filespecified = file ? 1 : 0;
    }
    ~Query() { ZBfreeWWWData(&w); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    // Short of memory (error 1) the string is left and the answer is false.
    bool set(char **f, const std::string &t) {
        return zbnet::replace_string_or_report(w.context, f, t);
    }
    bool ok = false;  // every part was copied
};

// Reads the reply lines of a query; fn(line) returns false to stop. A reply
// is read up to about limit bytes (the line crossing it is the last one), so
// a server that never ends its reply is not read for ever.
template <class Fn>
bool read_reply(Query &q, size_t limit, Fn fn) {
    if (!q.ok) return false;
    // (the socket and the buffer go however the reading ends, an exception too)
    int fd = ZBopenInternetSocket(&q.w, "r", nullptr, 1);
    if (fd < 0) return false;
    zkit::ScopeExit closed([&fd] { ZBcloseSocket(&fd, 0); });
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    zkit::ScopeExit emptied([&fb] { ZBfreeFileBuffer(&fb); });
    size_t taken = 0;
    for (;;) {
        long n = 0;
        const char *s = ZBgetServerLine(&fb, fd, q.w.timeout, 0, &n, nullptr);
        if (!s) break;
        std::string line(s, static_cast<size_t>(fb.ptr - fb.buf));
        taken += line.size();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!fn(line) || taken > limit) break;
    }
    return true;
}

std::string url_encode(const std::string &s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("-._~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string path_of(const std::string &entry, const char *fallback) {
    const size_t slash = entry.find('/');
    if (slash == std::string::npos) return fallback;
    std::string p = entry.substr(slash + 1);
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string host_of(const std::string &entry) {
    const size_t slash = entry.find('/');
    return slash == std::string::npos ? entry : entry.substr(0, slash);
}

bool null_name(const char *name) {
    if (blank(name)) return true;
    const std::string t = trimmed(name);
    static const char *const kNull[] = {"NULL", "UNSET", "NOTSET"};
    for (const char *k : kNull)
        if (!strcasecmp(t.c_str(), k)) return true;
    if (!strncasecmp(t.c_str(), "UNDEF", 5)) return true;
    return strlazycmp(t.c_str(), "N/A") == 0;
}

bool set_name(zkit_ens *ens, const std::string &name, ErrorFuncP ef) {
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(name.c_str());
    v.S.len = static_cast<uint32_t>(name.size());
    return ZBensProp(ZBPROP("E_NAME"), ens, &v, 1, ef, nullptr) != 0;
}

// ---- currency rates ------------------------------------------------------------

struct Rate {
    int from, to;
    double rate;
};

struct RateCache {
    std::mutex mutex;
    Rate entries[kRateCacheSize];
    int count = 0;
};

std::atomic<RateCache *> made_rates{nullptr};
RateCache &rates() {
    static RateCache *c = [] {
        auto *m = new RateCache;  // lives to the end of the process
        made_rates.store(m, std::memory_order_release);
        return m;
    }();
    return *c;
}

// A child forked while another thread holds the rates (to read or store one;
// they are fetched without the lock, and nothing else is taken under it)
// would wait for ever at its first conversion: the fork takes the lock and
// the child starts with it free.  (A cache not made yet is left so: the fork
// holds its first use off.)
[[maybe_unused]] const bool fork_steps =
    zkit::add_fork_steps(zkit::kForkRates, zkit::TableHeldForFork<RateCache, made_rates>::steps);

int currency_code(const char *name) { return decode_enum(name, zbparse::kCurrencies); }

std::string currency_name(int code) {
    char buf[32];
    int failed = 0;
    ZBencodeEnum(buf, sizeof buf, code, zbparse::kCurrencies, &failed);
    return failed ? std::string() : std::string(buf);
}

void put_code(Currency *out, const std::string &name) {
    std::memset(out->currency, 0, sizeof out->currency);
    std::strncpy(out->currency, name.c_str(), sizeof out->currency - 1);
}

// The rate in a conversion page: the number after the second result marker.
bool parse_rate(const char *text, double *rate) {
    static const char kMarker[] = "class=\"result_val\">";
    const char *first = std::strstr(text, kMarker);
    if (!first || std::strlen(first) < 10) return false;
    const char *second = std::strstr(first + 10, kMarker);
    if (!second) return false;
    const char *num = second + sizeof kMarker - 1;
    char *end = nullptr;
    errno = 0;
    const double r = zkit::c_strtod(num, &end);
    if (end == num || errno || !std::isfinite(r) || r <= 0) return false;
    *rate = r;
    return true;
}

bool fetch_rate(const std::string &from, const std::string &to, double *rate) {
    const char *host = globcontrol.currencyhost;
    if (blank(host)) return false;
    Query q(trimmed(host), "/currency/classic-converter?value=1&exch=" + from + "&expr=" + to,
            nullptr, std::string());
    if (!q.ok) return false;
    int fd = ZBopenInternetSocket(&q.w, "r", nullptr, 1);
    if (fd < 0) return false;
    zkit::ScopeExit closed([&fd] { ZBcloseSocket(&fd, 0); });
    std::vector<char> buf(kRateReply + 1);
    size_t got = 0;
    while (got < kRateReply) {
        if (ZBwaitSocket(fd, q.w.timeout, nullptr) <= 0) break;
        const ssize_t n = recv(fd, buf.data() + got, kRateReply - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    buf[got] = '\0';
    return parse_rate(buf.data(), rate);
}

}  // namespace

extern "C" {

int ZBlookupCompoundName(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return 0;
    if (globcontrol.netaccess < 1) return ZBerror(ef, 450, globcontrol.netaccess);
    const char *list = globcontrol.resolverhost;
    if (blank(list) || ens->a.n == 0) return 0;
    const std::vector<std::string> services = host_entries(globcontrol.resolvernames);
    std::string entry;
    for (const std::string &e : host_entries(list)) {
        for (const std::string &s : services)
            if (!strncasecmp(e.c_str(), s.c_str(), s.size())) entry = e;
        if (!entry.empty()) break;
    }
    if (entry.empty()) return 0;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    zkit_majorobj *mp = reinterpret_cast<zkit_majorobj *>(ens);
    if (!ZBneed(ZBPROP("E_HASHISY"), mp, 0, ef, &pac)) return 0;
    const zkit_chemobj *obj = reinterpret_cast<const zkit_chemobj *>(ens);
    if (pac.slot < 0 || pac.slot >= obj->pvslot_alloc || !obj->pval) return 0;
    char hash[32];
    std::snprintf(hash, sizeof hash, "%llu", static_cast<unsigned long long>(obj->pval[pac.slot].u));
    const std::string dir = path_of(entry, "chemical/structure/") + hash;
    Query q(host_of(entry), dir, "names", std::string());
    ZBtrace(kTraceFileio, 0, "query URL `http://%s/%s/%s'", q.ok ? q.w.host : "", dir.c_str(), "names");
    std::string name;
    // (the lines after the name are dropped)
    read_reply(q, zbpsrv::object_limit(), [&](const std::string &line) {
        const std::string t = trimmed(line);
        if (name.empty() && !t.empty() && !ZBisCasRN(t.c_str())) name = t;
        return true;
    });
    if (name.empty()) return 0;
    return set_name(ens, name, ef) ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBlookupCompoundName", ef);
    return 0;
}

zkit_ens *ZBdecodeCompoundName(zkit_ens *ens, const char *name, int flags, void *dataset,
                               int reserved1, ContextP pool, ErrorFuncP ef, int reserved2) try {
    (void)flags;
    (void)reserved1;
    (void)reserved2;
    zkit_dataset *ds = static_cast<zkit_dataset *>(dataset);
    // A structure made for the call and not handed to the dataset goes with
    // a failure by an exception; the caller's and the dataset's stay.
    zkit_ens *made = nullptr;
    zkit::ScopeExit drop([&made, ens] {
        if (made && made != ens) ZBdestroyEns(made, nullptr);
    });
    if (null_name(name)) return nullptr;
    if (globcontrol.netaccess < 1) {
        ZBerror(ef, 450, globcontrol.netaccess);
        return nullptr;
    }
    const char *list = globcontrol.resolverhost;
    if (blank(list) || std::strlen(name) > kMaxName) return nullptr;
    std::string n = name;
    if (!strncasecmp(n.c_str(), "name", 4)) {
        n.erase(0, 4);
        if (!n.empty() && n[0] == ':') n.erase(0, 1);
    }
    size_t b = 0;
    while (b < n.size() && zb::is_white(static_cast<unsigned char>(n[b]))) b++;
    n.erase(0, b);
    if (!n.empty() && (n[0] == '\'' || n[0] == '"')) {
        const char q = n[0];
        n.erase(0, 1);
        if (!n.empty() && n.back() == q) n.pop_back();
    }
    while (!n.empty() && zb::is_white(static_cast<unsigned char>(n.back()))) n.pop_back();
    const std::string encoded = url_encode(n);
    const char *mode = globcontrol.resolvermode;
    const std::string search = blank(mode) ? std::string() : std::string("resolver=") + mode;
    zkit_ens *result = nullptr;
    for (const std::string &entry : host_entries(list)) {
        if (!icontains(entry, "resolver")) continue;
        ZBtrace(0, kTraceHttpHi, "try name resolver to decode structure name");
        std::string host = host_of(entry);
        if (host.find('.') == std::string::npos) {
            if (blank(globcontrol.resolver2host)) continue;
            host = trimmed(globcontrol.resolver2host);
        }
        std::string enc = encoded;
        for (int attempt = 0; attempt < 2 && !result; attempt++) {
            const std::string dir = path_of(entry, "chemical/structure/") + enc;
            Query q(host, dir, "pack", search);
            if (search.empty())
                ZBtrace(kTraceFileio, 0, "%s query URL `http://%s/%s/%s'", attempt ? "retry with" : "",
                        host.c_str(), dir.c_str(), "pack");
            else
                ZBtrace(kTraceFileio, 0, "query URL `http://%s/%s/%s?%s'", host.c_str(), dir.c_str(),
                        "pack", search.c_str());
            read_reply(q, zbpsrv::object_limit(), [&](const std::string &line) {
                const std::string t = trimmed(line);
                if (t.empty()) return false;
                if (!result) {
                    ZBtrace(0, kTraceHttpHi, "found, decoding packed Zorbek object");
                    result = made = ZBdecodeEnsBlob(ens, t.c_str(), -1, 1, 0, 0, pool);
                    if (!result || !ds) return false;
                    ZBmajorObjMutexLock(ds);
                    const int moved = ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(result), &ds->d, -1, ef);
                    ZBmajorObjMutexUnlock(ds);
                    if (moved) made = nullptr;  // (the dataset's now)
                    return moved != 0;
                }
                // Every further structure of the reply goes into the dataset too.
                zkit_ens *more = ZBdecodeEnsBlob(nullptr, t.c_str(), -1, 1, 0, 0, pool);
                if (!more) return false;
                ZBmajorObjMutexLock(ds);
                const int moved = ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(more), &ds->d, -1, ef);
                ZBmajorObjMutexUnlock(ds);
                if (!moved) {
                    ZBdestroyEns(more, nullptr);
                    return false;
                }
                return true;
            });
            if (result || enc.find('%') == std::string::npos) break;
            // Once more without the escapes.
            std::string plain;
            for (size_t i = 0; i < enc.size(); i++) {
                if (enc[i] == '%' && i + 2 < enc.size()) {
                    i += 2;
                    continue;
                }
                plain += enc[i];
            }
            enc = plain;
        }
        if (result) {
            ZBtrace(0, kTraceHttpHi, "name resolver reports success");
            break;
        }
    }
    if (result) {
        auto name_it = [&](zkit_ens *e) {
            PropAccess pac;
            ZBinitPac(&pac, ef);
            if (!ZBneedValid(ZBPROP("E_NAME"), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac))
                set_name(e, name, ef);
        };
        name_it(result);
        if (ds) {
            ZBmajorObjMutexLock(ds);
            bool after = false;
            for (zkit_chemobj *o = ds->d.first; o; o = o->next) {
                if (after) name_it(reinterpret_cast<zkit_ens *>(o));
                if (o == reinterpret_cast<zkit_chemobj *>(result)) after = true;
            }
            ZBmajorObjMutexUnlock(ds);
        }
    }
    drop.release();
    return result;
} catch (...) {
    zkit::report_exception("ZBdecodeCompoundName", ef);
    return nullptr;
}

int ZBconvertCurrency(Currency *out, const Currency *in, const char *target, ErrorFuncP ef) try {
    if (!in) return 0;
    if (!target) target = globcontrol.currency ? globcontrol.currency : globcontrol.currency_default;
    if (!target) return 0;
    char incode[5] = {0};
    std::memcpy(incode, in->currency, 4);
    incode[4] = '\0';
    if (std::strncmp(target, incode, 4) == 0) {
        if (out) *out = *in;
        return 1;
    }
    const int from = currency_code(incode), to = currency_code(target);
    if (from < 0 || to < 0) return 0;
    const std::string toname = currency_name(to), fromname = currency_name(from);
    Currency r;
    r.amount = in->amount;
    put_code(&r, toname);
    if (from == to) {
        if (out) *out = r;
        return 1;
    }
    if (globcontrol.netaccess < 1) return ZBerror(ef, 450, globcontrol.netaccess);
    RateCache &c = rates();
    auto cached = [&](float *amount) {
        for (int i = 0; i < c.count; i++) {
            const Rate &e = c.entries[i];
            if (e.from == from && e.to == to) {
                *amount = static_cast<float>(in->amount * e.rate);
                return true;
            }
            if (e.from == to && e.to == from) {
                *amount = static_cast<float>(in->amount / e.rate);
                return true;
            }
        }
        return false;
    };
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (cached(&r.amount)) {
            if (out) *out = r;
            return 1;
        }
    }
    // The fetch runs without the cache lock; a rate another thread stored
    // meanwhile is not stored twice.
    double rate = 0;
    if (!fetch_rate(fromname, toname, &rate)) return 0;
    r.amount = static_cast<float>(in->amount * rate);
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        float dummy;
        if (!cached(&dummy) && c.count < kRateCacheSize) c.entries[c.count++] = {from, to, rate};
    }
    if (out) *out = r;
    return 1;
} catch (...) {
    zkit::report_exception("ZBconvertCurrency", ef);
    return 0;
}

}  // extern "C"
