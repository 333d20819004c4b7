// Remote objects: a dataset or an open structure file listens on a TCP
// port so that other processes count its members, pop members out of it,
// move objects into it or leave file commands for it.  The exchange is a
// greeting, CR LF header lines up to an empty line, an optional object,
// and the reply header (and object) back.
//
// A listener binds to the loopback address unless the listen-address
// setting names another, and then only with a keyphrase.  A keyphrase is
// compared in constant time and never traced.  The whole request (and any
// object, at most the object limit) is read before the object's mutex is
// taken: a slow peer never holds the dataset.  Listeners are kept in one
// registry under a mutex; a listener stops when asked (its accept is woken
// by shutting the socket down), never in the middle of a request.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/zkit_psrv_int.h"
#include "io/zkit_www_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_once_int.h"
#include "zkit_net.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

using zbpsrv::kTraceRpc;

constexpr const char *kAcceptEnum = "^none:ens:reaction:table:dataset:network:molfile";
constexpr const char *kSizeEnum = "auto=-1:none=0:error=1:block,pause,wait=2:silent=3";
constexpr const char *kInsertEnum =
    "none=-1:disabled:add:trashfirst,discardfirst:trashlast,discardlast:trashobject,"
    "discardobject,trashnew,discardnew:trashrandom,discardrandom:trashalways,discardalways,"
    "trash,discard:eject:ejectlimited:collect:collectlimited:ignore:unlink";
constexpr const char *kVerbEnum = "none:move:size,count:pop:scan:fullscan";
enum Verb { kNone = 0, kMove = 1, kCount = 2, kPop = 3, kScan = 4, kFullscan = 5 };
constexpr int kDefaultPort = 9999;
constexpr size_t kKeyphraseMax = 4095;
const pthread_t kMagicTid = static_cast<pthread_t>(1);

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!std::strchr(" \t\n\v\f\r", *s)) return false;
    return true;
}

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

bool starts_nocase(const std::string &s, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> w;
    size_t p = 0;
    while (p < s.size()) {
        const size_t b = s.find_first_not_of(" \t", p);
        if (b == std::string::npos) break;
        size_t e = s.find_first_of(" \t", b);
        if (e == std::string::npos) e = s.size();
        w.push_back(s.substr(b, e - b));
        p = e;
    }
    return w;
}

int major_class(const void *obj) {
    const auto *m = static_cast<const zkit_majorobj *>(obj);
    if (!m || !m->control || m->control->father != m || !m->control->typedata) return -1;
    return static_cast<int>(m->control->typedata->pobjclass);
}

const char *class_name(int cls) {
    const int row = ZBfindObjectClassRow(cls);
    return row >= 0 && objclasstab[row].author.itemname ? objclasstab[row].author.itemname : "";
}

int accept_bit(int cls) {
    switch (cls) {
        case P_ENS: return 1;
        case P_REACTION: return 2;
        case P_TABLE: return 4;
        case P_DATASET: return 8;
        case P_NETWORK: return 16;
        case P_MOLFILE: return 32;
        default: return 0;
    }
}

NetworkInterface *netif_of(void *obj) {
    const int c = major_class(obj);
    if (c == P_DATASET) return &static_cast<zkit_dataset *>(obj)->netif;
    if (c == P_MOLFILE) return &static_cast<zkit_molfile *>(obj)->netif;
    return nullptr;
}

void destroy_major(zkit_majorobj *m) {
    switch (major_class(m)) {
        case P_ENS: ZBdestroyEns(reinterpret_cast<zkit_ens *>(m), nullptr); break;
        case P_REACTION: ZBdestroyReaction(reinterpret_cast<zkit_reaction *>(m), nullptr); break;
        case P_DATASET: ZBdestroyDataset(reinterpret_cast<zkit_dataset *>(m), nullptr); break;
        default: break;
    }
}

// One record of the native binary encoding: an ensemble, or for a
// reaction (read in reaction scope, members and its own data) the reaction
// it came in.  NULL on failure.
zkit_majorobj *read_one_record(zkit_fileinfo *fi, int objclass, ErrorFuncP ef) {
    if (objclass == P_REACTION) fi->readhint.readscope = READ_REACTION;
    zkit_ens *ens = nullptr;
    if (ZBnextRecord(fi, nullptr, nullptr, ef, &ens) <= 0 || !ens) {
        if (ens) ZBdestroyEns(ens, nullptr);
        return nullptr;
    }
    zkit_reaction *rx = ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
    return objclass == P_REACTION && rx ? reinterpret_cast<zkit_majorobj *>(rx)
                                        : reinterpret_cast<zkit_majorobj *>(ens);
}

// The object that arrived with a move, in the native binary encoding: one
// record, in reaction read scope for a reaction; for a dataset the records
// in dataset read scope into a new dataset until the file reports the
// dataset complete (the ensemble of that last read, which only carried the
// dataset's own data, goes again).  NULL on failure, the error raised.
zkit_majorobj *read_received(const std::string &bytes, int objclass) {
    zkit_fileinfo *fi = ZBopenMemoryString(bytes.data(), bytes.size(), ZB_OPEN_RAW, "r", FILE_ZBIN,
                                           nullptr);
    if (!fi) return nullptr;
    zkit_majorobj *got = nullptr;
    if (objclass == P_DATASET) {
        fi->readhint.readscope = READ_DATASET;
        zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
        bool complete = false;
        while (ds) {
            zkit_ens *ens = nullptr;
            if (!ZBnextRecord(fi, &ds->d, nullptr, nullptr, &ens)) break;
            if (fi->status.eor >= EOR_DATASET) {
                if (ens) ZBdestroyEns(reinterpret_cast<zkit_ens *>(ZBunlinkMajorobjFromDataset(
                                          reinterpret_cast<zkit_chemobj *>(ens), nullptr)),
                                      nullptr);
                complete = true;
                break;
            }
        }
        if (ds && !complete) {
            if (ZBgetLastErrorPtr(0, nullptr) == 0) ZBerror(nullptr, 29, fi->status.lc, static_cast<long>(fi->status.rc));
            ZBdestroyDataset(ds, nullptr);
            ds = nullptr;
        }
        got = reinterpret_cast<zkit_majorobj *>(ds);
    } else {
        got = read_one_record(fi, objclass, nullptr);
    }
    ZBcloseFile(fi, 1);
    return got;
}

// ---- the listener registry ----------------------------------------------------------

struct Listener {
    NetworkInterface *netif;
    void *object;
    std::atomic<bool> stop{false};
    bool threaded = false;
    pthread_t tid{};
};

std::mutex registry_mutex;
std::vector<std::shared_ptr<Listener>> registry;

// A child forked while another thread holds the registry (to add, find or
// take a listener; it allocates under the lock, nothing else) would wait for
// ever at its first listener: the fork takes the lock and the child starts
// with it free.
[[maybe_unused]] const bool registry_fork_steps = zkit::add_fork_steps(
    zkit::kForkListeners, {[] { registry_mutex.lock(); }, [] { registry_mutex.unlock(); },
                           [] { new (&registry_mutex) std::mutex; }});

std::shared_ptr<Listener> find_listener(const NetworkInterface *netif) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (auto &l : registry)
        if (l->netif == netif) return l;
    return nullptr;
}

std::shared_ptr<Listener> take_listener(const NetworkInterface *netif) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (size_t i = 0; i < registry.size(); i++)
        if (registry[i]->netif == netif) {
            auto l = registry[i];
            registry.erase(registry.begin() + static_cast<long>(i));
            return l;
        }
    return nullptr;
}

// ---- client side ----------------------------------------------------------------------

struct Reply {
    int status = 0;
    long count = -1;
    int objclass = -1;
    bool any = false;
    bool errormsg = false;
};

// Reads the reply header: no line at all raises 396.
Reply read_reply(FILE *fp, const char *host, int port, ErrorFuncP err) {
    Reply r;
    char line[4096];
    while (std::fgets(line, sizeof line, fp)) {
        r.any = true;
        const std::string s = line;
        if (blank(line)) break;
        if (starts_nocase(s, "status:")) {
            r.status = std::atoi(s.c_str() + 7);
        } else if (starts_nocase(s, "errormsg:")) {
            r.errormsg = true;
            ZBcustomError(err, "%s", trim(s.substr(9)).c_str());
        } else if (starts_nocase(s, "count:")) {
            r.count = std::atol(s.c_str() + 6);
        } else if (starts_nocase(s, "objectclass:")) {
            r.objclass = ZBdecodeObjectClass(trim(s.substr(12)).c_str(), 0);
        }
    }
    if (!r.any) ZBerror(err, 396, host && *host ? host : "localhost", port);
    return r;
}

struct Target {
    std::string copy;
    char *host = nullptr;
    char *keyphrase = nullptr;
    int port = kDefaultPort;
};

// A text that goes into a request header line: a line end in it would add
// header lines of its own, so it is refused.
bool one_line(const char *text, ErrorFuncP err) {
    if (zbnet::has_line_end(text, 0)) {
        ZBcustomError(err, "A remote request text holds a line end");
        return false;
    }
    return true;
}

bool split_target(const char *descriptor, Target &t, ErrorFuncP err) {
    t.copy = descriptor;
    return ZBsplitRemoteDatasetDescriptor(&t.copy[0], err, &t.host, &t.port, &t.keyphrase) != 0;
}

// ---- server side ----------------------------------------------------------------------

// The listener waits this long for a header line, for more of a request,
// and for the whole of its answer (the greeting, and the reply header with
// any object after it) to be taken: a peer that reads a trickle, or
// nothing, cannot hold the listener longer.  A client waits as long for
// the greeting.
constexpr int kPeerSeconds = 10;

// Milliseconds left until the deadline (at least 1: a send past it fails
// at once).
int ms_left(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 1;
}

bool send_all(int fd, const std::string &s, std::chrono::steady_clock::time_point deadline) {
    return zb_send_within(fd, s.data(), s.size(), ms_left(deadline)) != 0;
}

// Reads what is left of the request, keeping at most `limit` bytes:
// false when there was more.
bool read_rest(int fd, std::string *keep, size_t limit) {
    char buf[8192];
    bool within = true;
    for (;;) {
        if (ZBwaitSocket(fd, kPeerSeconds, nullptr) != 1) return within;
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return within;
        if (keep && within) {
            if (keep->size() + static_cast<size_t>(r) > limit)
                within = false;
            else
                keep->append(buf, static_cast<size_t>(r));
        }
    }
}

struct Request {
    std::string keyphrase;
    int objclass = P_ENS;
    int verb = -1;
    std::string verbword;
    std::string command;
    std::vector<std::string> filters;
    long index = 0;
    long position = -1;
    bool toolarge = false;
    std::string object;
};

// An index or insert position word; a number past the int range is cut to
// it (the largest int is the end, as a word beginning with "e").
long index_word(const std::string &w, long fallback) {
    if (w.empty()) return fallback;
    if (w[0] == 'e' || w[0] == 'E') return INT_MAX;
    const long long v = std::strtoll(w.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<long>(v);
}

std::string fmt(const char *f, long v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// The trace of a header line without any keyphrase in it.
void trace_header(const std::string &line) {
    if (starts_nocase(line, "keyphrase:")) {
        ZBtrace(kTraceRpc, 0, "received header msg `Keyphrase: ...'");
        return;
    }
    std::string shown = line;
    const size_t colon = shown.find(':');
    const size_t at = colon == std::string::npos ? std::string::npos : shown.find('@', colon);
    const bool target = starts_nocase(line, "target:"), command = starts_nocase(line, "command:");
    if (at != std::string::npos && (target || command)) {
        // A descriptor "keyphrase@host": the whole value of a Target line, the
        // third word on of a Command line.  Its keyphrase runs to the first
        // "@" and may hold blanks and colons.
        size_t from = shown.find_first_not_of(" \t", colon + 1);
        if (command) {
            size_t third = from;
            for (int word = 0; word < 2 && third < at; word++) {
                const size_t gap = shown.find_first_of(" \t", third);
                third = gap == std::string::npos ? gap : shown.find_first_not_of(" \t", gap);
            }
            if (third < at) from = third;  // else all of the value up to the "@"
        }
        if (from < at) shown.replace(from, at - from, "...");
        ZBtrace(kTraceRpc, 0, "received header msg `%s'", shown.c_str());
        return;
    }
    // a descriptor in some other line: the word before each "@"
    for (size_t a = at; a != std::string::npos; a = shown.find('@', a + 1)) {
        size_t b = shown.find_last_of(" \t:", a);
        b = b == std::string::npos ? 0 : b + 1;
        if (b < a) {
            shown.replace(b, a - b, "...");
            a = b + 3;
        }
    }
    ZBtrace(kTraceRpc, 0, "received header msg `%s'", shown.c_str());
}

bool filter_passes(const std::string &word, zkit_majorobj *member, bool *known) {
    bool negate = false;
    std::string w = word;
    if (!w.empty() && w[0] == '!') {
        negate = true;
        w.erase(0, 1);
    }
    *known = true;
    bool value;
    if (blank(w.c_str()) || w == "any" || w == "true" || w == "all") {
        value = true;
    } else if (w == "none" || w == "false") {
        value = false;
    } else {
        auto try_on = [&](zkit_majorobj *m, bool *ok) {
            PropAccess pac{};
            PropFilter *f = ZBprepareFilterPac(w.c_str(), m, 0, &pac, nullptr);
            if (!f) {
                *ok = false;
                return false;
            }
            *ok = true;
            return ZBapplyFilter(f, &pac, reinterpret_cast<zkit_chemobj *>(m), nullptr, 0) != 0;
        };
        bool ok = false;
        value = try_on(member, &ok);
        if (!ok && major_class(member) == P_REACTION) {
            auto *rx = reinterpret_cast<zkit_reaction *>(member);
            value = false;
            for (uint32_t i = 0; i < rx->nens; i++) {
                bool eok = false;
                if (try_on(reinterpret_cast<zkit_majorobj *>(rx->e[i]), &eok)) value = true;
                if (!eok) {
                    *known = false;
                    return false;
                }
            }
            ok = true;
        }
        if (!ok) {
            *known = false;
            return false;
        }
    }
    return value != negate;
}

zkit_chemobj *member_at(zkit_dataset *ds, long index) {
    long i = 0;
    zkit_chemobj *o = ds->d.first;
    for (; o && o->next && i < index; o = o->next) i++;
    return o;
}

// Takes the object's mutex unless the listener is asked to stop first.
bool lock_object(void *object, const Listener *l) {
    while (!ZBmajorObjMutexTryLock(object)) {
        if (l && l->stop.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The listener's greeting, read from the connected socket to its empty
// line (or the end of input) within kPeerSeconds on the monotonic clock,
// in lines of at most 1,023 bytes: a peer that accepts and never greets
// cannot hold the client.  Byte by byte, so that nothing after the
// greeting is taken from the socket.  False on the deadline or a failed
// wait.
bool read_greeting(int fd, int *acceptsp) {
    const long long deadline = zb_monotonic_ms() + kPeerSeconds * 1000LL;
    std::string line;
    bool end = false;
    while (!end) {
        char c = 0;
        const long long left = deadline - zb_monotonic_ms();
        if (left <= 0) return false;
        if (zbnet::wait_socket(fd, POLLIN, static_cast<int>(left), nullptr) <= 0) return false;
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 1) line += c;
        end = n != 1;
        if (!(end || c == '\n' || line.size() == 1023)) continue;
        if (blank(line.c_str())) break;
        if (strncasecmp(line.c_str(), "accepts:", 8) == 0 && acceptsp) {
            const std::string v = trim(line.c_str() + 8);
            const int set = ZBdecodeBitsetEnum(v.c_str(), kAcceptEnum);
            *acceptsp = set < 0 ? 0 : set;
        }
        line.clear();
    }
    return true;
}

}  // namespace

extern "C" {

// ---- client side ----------------------------------------------------------------------

int ZBsplitRemoteDatasetDescriptor(char *text, ErrorFuncP err, char **hostp, int *portp,
                                   char **keyphrasep) {
    if (hostp) *hostp = nullptr;
    if (keyphrasep) *keyphrasep = nullptr;
    if (portp) *portp = kDefaultPort;
    if (!text) return 1;
    char *host = text;
    char *at = std::strchr(text, '@');
    if (at) {
        *at = '\0';
        if (keyphrasep) *keyphrasep = text;
        host = at + 1;
    }
    char *colon = std::strchr(host, ':');
    if (colon) {
        *colon = '\0';
        const char *p = colon + 1;
        char *end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (!*p || errno || !end || *end || v < 0 || v > 65535)
            return ZBerror(err, 394, p);
        if (portp) *portp = static_cast<int>(v);
    }
    while (*host == ' ' || *host == '\t') host++;
    if (hostp) *hostp = blank(host) ? const_cast<char *>("localhost") : host;
    return 1;
}

FILE *ZBconnectRemoteMajorobj(const char *host, int port, int retries, ErrorFuncP err,
                              int *acceptsp) try {
    if (acceptsp) *acceptsp = 0;
    const char *name = blank(host) ? "localhost" : host;
    struct in_addr addr;
    if (!ZBgetHostIPAddr(name, 1, &addr)) {
        ZBerror(err, 151, host ? host : "");
        return nullptr;
    }
    if (globcontrol.netaccess < 1 && (ntohl(addr.s_addr) >> 24) != 127) {
        ZBerror(err, 450, globcontrol.netaccess);
        return nullptr;
    }
    int fd = zbpsrv::connect_retry(addr, port, retries, 392, err);
    if (fd < 0) return nullptr;
    if (!read_greeting(fd, acceptsp)) {
        ZBcloseSocket(&fd, 0);
        ZBerror(err, 153, kPeerSeconds);
        return nullptr;
    }
    // (a peer that hangs up fails the writes; it never ends the process)
    FILE *fp = zb_socket_stream(fd, "r+");
    if (!fp) {
        ZBcloseSocket(&fd, 0);
        ZBerror(err, 1);
        return nullptr;
    }
    ZBtrace(kTraceRpc, 0, "initial connection to remote object established");
    return fp;
} catch (...) {
    zkit::report_exception("ZBconnectRemoteMajorobj", err);
    return nullptr;
}

int ZBwriteObjToSocket(FILE *stream, zkit_majorobj *object, int remove, ErrorFuncP err) {
    if (!stream || !object) return 0;
    const int cls = major_class(object);
    int ok = 0;
    if (cls == P_TABLE) {
        ok = ZBerror(err, 24);  // tables travel once the table layer exists
    } else if (cls == P_NETWORK) {
        ok = 0;
    } else {
        zkit_fileinfo *fi = ZBopenFile("remote", "w", stream, ZB_OPEN_WRITEFP | ZB_OPEN_RAW, err);
        if (fi && ZBsetFileFormat(fi, FILE_ZBIN, err)) {
            ok = 1;
            if (cls == P_DATASET) {
                auto *ds = reinterpret_cast<zkit_dataset *>(object);
                for (zkit_chemobj *m = ds->d.first; m && ok; m = m->next)
                    ok = ZBwriteRecord(fi, m, err) ? 1 : 0;
            }
            if (ok) ok = ZBwriteRecord(fi, object, err) ? 1 : 0;
        }
        // (a stream that could not take the records fails the close)
        if (fi && !ZBcloseFile(fi, 1)) ok = 0;
    }
    // An object the peer did not take whole stays here.
    if (std::fflush(stream) != 0 || std::ferror(stream)) ok = 0;
    shutdown(zb_stream_descriptor(stream), SHUT_WR);
    if (ok && remove) destroy_major(object);
    return ok;
}

int ZBcompleteRemoteHeader(FILE *stream, const char *target, const char *keyphrase,
                           zkit_majorobj *object, int remove, ErrorFuncP err) try {
    if (!stream) return 0;
    if (!one_line(target, err) || !one_line(keyphrase, err)) return 0;
    std::fprintf(stream, "Target: %s\r\n", target ? target : "");
    std::fprintf(stream, "Host: %s\r\n", globcontrol.hostname ? globcontrol.hostname : "");
    std::fprintf(stream, "Process: %d\r\n", static_cast<int>(getpid()));
    std::fprintf(stream, "Application: %s\r\n",
                 globcontrol.pgminfo.appname ? globcontrol.pgminfo.appname : "");
    if (keyphrase && *keyphrase) std::fprintf(stream, "Keyphrase: %s\r\n", keyphrase);
    if (object) std::fprintf(stream, "ObjectClass: %s\r\n", class_name(major_class(object)));
    std::fputs("\r\n", stream);
    int sent = 1;
    if (object) {
        sent = ZBwriteObjToSocket(stream, object, remove, err);
    } else {
        std::fflush(stream);
        shutdown(zb_stream_descriptor(stream), SHUT_WR);
    }
    // A request the peer did not take whole is a failed exchange, whatever
    // the peer may still answer.
    if (std::ferror(stream)) {
        Target t;
        if (split_target(target ? target : "", t, err)) ZBerror(err, 396, t.host, t.port);
        return 0;
    }
    return sent;
} catch (...) {
    zkit::report_exception("ZBcompleteRemoteHeader", err);
    return 0;
}

int ZBpopRemoteDataset(const char *descriptor, long index, int retries, ErrorFuncP err,
                       zkit_majorobj **objp) try {
    if (objp) *objp = nullptr;
    if (blank(descriptor)) return 0;
    Target t;
    if (!one_line(descriptor, err) || !split_target(descriptor, t, err)) return 0;
    FILE *fp = ZBconnectRemoteMajorobj(t.host, t.port, retries, err, nullptr);
    if (!fp) return 0;
    std::fprintf(fp, "Command: dataset pop %s %ld\r\n", descriptor, index);
    const int sent = ZBcompleteRemoteHeader(fp, descriptor, t.keyphrase, nullptr, 0, err);
    const Reply r = read_reply(fp, t.host, t.port, err);
    int ok = sent && r.any && r.status == 0 && !r.errormsg;
    if (ok && r.count > 0 && (r.objclass == P_ENS || r.objclass == P_REACTION)) {
        zkit_fileinfo *fi = ZBopenFile("remote", "r", fp, ZB_OPEN_READFP | ZB_OPEN_RAW, err);
        zkit_majorobj *got =
            fi && ZBsetFileFormat(fi, FILE_ZBIN, err) ? read_one_record(fi, r.objclass, err) : nullptr;
        ok = got != nullptr;
        if (fi) ZBcloseFile(fi, 1);
        if (ok && objp) *objp = got;
        else if (got) destroy_major(got);
    } else if (ok && r.count > 0 && r.objclass == P_TABLE) {
        ok = ZBerror(err, 24);
    }
    std::fclose(fp);
    return ok;
} catch (...) {
    zkit::report_exception("ZBpopRemoteDataset", err);
    return 0;
}

long ZBcountRemoteDataset(const char *descriptor, const char *filters, int retries,
                          ErrorFuncP err) try {
    if (blank(descriptor)) return -1;
    Target t;
    if (!one_line(descriptor, err) || !one_line(filters, err) || !split_target(descriptor, t, err))
        return -1;
    FILE *fp = ZBconnectRemoteMajorobj(t.host, t.port, retries, err, nullptr);
    if (!fp) return -1;
    std::fprintf(fp, "Command: dataset count %s\r\n", descriptor);
    if (filters && *filters) std::fprintf(fp, "Filters: %s\r\n", filters);
    const int sent = ZBcompleteRemoteHeader(fp, descriptor, t.keyphrase, nullptr, 0, err);
    const Reply r = read_reply(fp, t.host, t.port, err);
    std::fclose(fp);
    if (!sent || !r.any || r.errormsg) return -1;
    if (r.status != 0) {
        ZBerror(err, 396, t.host, t.port);
        return -1;
    }
    return r.count;
} catch (...) {
    zkit::report_exception("ZBcountRemoteDataset", err);
    return -1;
}

int ZBmoveMajorobjRemote(zkit_majorobj *object, const char *command, const char *descriptor,
                         int remove, int retries, ErrorFuncP err) try {
    if (!object || blank(descriptor)) return 0;
    Target t;
    if (!one_line(descriptor, err) || !one_line(command, err) || !split_target(descriptor, t, err))
        return 0;
    int accepts = 0;
    FILE *fp = ZBconnectRemoteMajorobj(t.host, t.port, retries, err, &accepts);
    if (!fp) return 0;
    const int cls = major_class(object);
    if ((cls == P_ENS || cls == P_REACTION || cls == P_TABLE || cls == P_NETWORK) &&
        !(accepts & accept_bit(cls))) {
        std::fclose(fp);
        return ZBerror(err, 464);
    }
    if (cls == P_DATASET && remove && !(accepts & 8)) {
        auto *ds = reinterpret_cast<zkit_dataset *>(object);
        for (zkit_chemobj *m = ds->d.first; m;) {
            zkit_chemobj *next = m->next;
            const int mc = major_class(m);
            const int bit = accept_bit(mc);
            if (bit && bit != 32 && !(accepts & bit)) destroy_major(reinterpret_cast<zkit_majorobj *>(m));
            m = next;
        }
    }
    std::fprintf(fp, "Command: %s\r\n", command ? command : "");
    // The object stays here until the peer has taken it.
    const int sent = ZBcompleteRemoteHeader(fp, descriptor, t.keyphrase, object, 0, err);
    const Reply r = read_reply(fp, t.host, t.port, err);
    std::fclose(fp);
    const int ok = sent && r.any && r.status == 0 && !r.errormsg;
    if (ok && remove) destroy_major(object);
    return ok;
} catch (...) {
    zkit::report_exception("ZBmoveMajorobjRemote", err);
    return 0;
}

int ZBremoteFileCommand(const char *descriptor, const char *command, int retries,
                        ErrorFuncP err) try {
    if (blank(descriptor)) return 0;
    Target t;
    if (!one_line(descriptor, err) || !one_line(command, err) || !split_target(descriptor, t, err))
        return 0;
    FILE *fp = ZBconnectRemoteMajorobj(t.host, t.port, retries, err, nullptr);
    if (!fp) return 0;
    std::fprintf(fp, "Command: %s\r\n", command ? command : "");
    const int sent = ZBcompleteRemoteHeader(fp, descriptor, t.keyphrase, nullptr, 0, err);
    const Reply r = read_reply(fp, t.host, t.port, err);
    std::fclose(fp);
    return sent && r.any && r.status == 0 && !r.errormsg;
} catch (...) {
    zkit::report_exception("ZBremoteFileCommand", err);
    return 0;
}

// ---- server side ----------------------------------------------------------------------

int ZBremoteMajorobjListenerProcessRequest(void *object, int threaded) try {
    const int cls = major_class(object);
    NetworkInterface *netif = netif_of(object);
    if (!netif) {
        std::fputs("panic: illegal object type in socket listener\r\n", stderr);
        return 0;
    }
    std::shared_ptr<Listener> l = find_listener(netif);
    // a listener thread whose listener was shut down ends
    if (threaded && !l) return 0;
    // 2. the next connection
    int conn = -1;
    for (;;) {
        if (l && l->stop.load()) return 0;
        const int lfd = netif->fd;
        if (lfd < 0) return 0;
        conn = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) break;
        if (l && l->stop.load()) return 0;
        if (errno == EINTR) continue;
        if (errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // the socket is gone: this listener ends (a thread's socket is
        // closed by the shutdown that joins it)
        if (!threaded) {
            ZBcloseSocket(&netif->fd, 0);
            netif->port = -1;
            std::memset(&netif->watch_tid, 0, sizeof netif->watch_tid);
        }
        return 0;
    }
    // The connection is closed on every way out, also by an exception.
    zkit::ScopeExit hangup([&conn] { ZBcloseSocket(&conn, 0); });
    // 4. greeting, from the object's state at this moment
    std::string greet;
    if (!lock_object(object, l.get())) return 0;
    zkit::ScopeExit greeted([object] { ZBmajorObjMutexUnlock(object); });
    char enumbuf[512];
    if (cls == P_DATASET) {
        auto *ds = static_cast<zkit_dataset *>(object);
        greet = "ObjectClass: Dataset\r\nHandle: ";
        greet += ds->handle;
        greet += "\r\nAccepts: ";
        greet += ZBencodeBitsetEnum(enumbuf, sizeof enumbuf, ds->accept, kAcceptEnum);
        greet += "\r\nSizeControl: ";
        greet += ZBencodeEnum(enumbuf, sizeof enumbuf, ds->sizecontrol, kSizeEnum, nullptr);
        greet += "\r\nInsertControl: ";
        greet += ZBencodeEnum(enumbuf, sizeof enumbuf, ds->insertcontrol, kInsertEnum, nullptr);
        greet += "\r\n" + fmt("MaxSize: %ld\r\n", ds->maxsize);
        greet += fmt("Count: %ld\r\n", static_cast<long>(ds->d.n));
        greet += "\r\n";
    } else {
        greet = "ObjectClass: Molfile\r\nHandle: ";
        greet += static_cast<zkit_molfile *>(object)->handle;
        greet += "\r\n\r\n";
    }
    greeted.run();
    send_all(conn, greet, std::chrono::steady_clock::now() + std::chrono::seconds(kPeerSeconds));
    ZBtrace(kTraceRpc, 0, "start processing of remote request");
    // 5. the request header, read whole before anything is changed
    Request q;
    std::string reply;
    bool done = false;  // answered already (bad command)
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    zkit::ScopeExit header_read([&fb] { ZBfreeFileBuffer(&fb); });
    // (a peer whose header lines never end may send at most the object limit)
    const size_t headerlimit = zbpsrv::object_limit();
    size_t headerbytes = 0;
    for (;;) {
        long taken = 0;
        char *line = ZBgetServerLine(&fb, conn, kPeerSeconds, 1, &taken, nullptr);
        if (!line) break;
        headerbytes += static_cast<size_t>(taken);
        if (headerbytes > headerlimit) {
            reply = "Status: -1\r\nErrorMsg: Request header too large\r\n";
            done = true;
            break;
        }
        std::string s = line;
        while (!s.empty() && std::strchr(" \t\r\n\v\f", s.back())) s.pop_back();
        if (blank(s.c_str())) break;
        trace_header(s);
        if (starts_nocase(s, "keyphrase:")) {
            q.keyphrase = trim(s.substr(10));
            if (q.keyphrase.size() > kKeyphraseMax) q.keyphrase.resize(kKeyphraseMax);
        } else if (starts_nocase(s, "objectclass:")) {
            const int c = ZBdecodeObjectClass(trim(s.substr(12)).c_str(), 0);
            if (c >= 0) q.objclass = c;
        } else if (starts_nocase(s, "filters:")) {
            for (const std::string &w : words(trim(s.substr(8)))) q.filters.push_back(w);
        } else if (starts_nocase(s, "command:")) {
            q.command = trim(s.substr(8));
            const std::vector<std::string> w = words(q.command);
            q.verbword = w.size() > 1 ? w[1] : std::string();
            const int v = q.verbword.empty() ? ZB_ENUM_NOMATCH
                                             : ZBdecodeNocaseEnum(q.verbword.c_str(), kVerbEnum);
            if (v == ZB_ENUM_NOMATCH || v < 0 || v == kNone) {
                reply = "Status: -1\r\nErrorMsg: Command `" + q.verbword + "' not recognized\r\n";
                done = true;
                break;
            }
            q.verb = v;
            if (!w.empty()) {
                const int c = ZBdecodeObjectClass(w[0].c_str(), 0);
                if (c >= 0) q.objclass = c;
            }
            if (v == kCount && w.size() > 3)
                for (const std::string &f : words(w[3])) q.filters.push_back(f);
            if (v == kPop) q.index = index_word(w.size() > 3 ? w[3] : std::string(), 0);
            if (v == kMove) q.position = index_word(w.size() > 4 ? w[4] : std::string(), -1);
        }
    }
    header_read.run();
    // the rest of the input: the object of a move, else drained
    const bool wantobject = !done && q.verb == kMove;
    q.toolarge = !read_rest(conn, wantobject ? &q.object : nullptr, zbpsrv::object_limit());
    // 6. the keyphrase
    if (!done && netif->keyphrase && *netif->keyphrase &&
        !zbpsrv::same_secret(q.keyphrase.c_str(), netif->keyphrase)) {
        reply = "Status: -1\r\nErrorMsg: Keyphrase does not match\r\n";
        done = true;
    }
    if (!done && wantobject && q.toolarge) {
        reply = "Status: -1\r\nErrorMsg: Object too large\r\n";
        done = true;
    }
    zkit_majorobj *popped = nullptr, *inserted = nullptr;
    long poppedat = 0;
    // A member taken out that is not delivered goes back where it was, also
    // when an exception ends the request.
    zkit::ScopeExit put_back([&] {
        if (!popped || !lock_object(object, nullptr)) return;
        auto *ds = static_cast<zkit_dataset *>(object);
        ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(popped), &ds->d,
                      poppedat >= static_cast<long>(ds->d.n) ? -1 : static_cast<int>(poppedat), nullptr);
        ZBmajorObjMutexUnlock(object);
    });
    if (!done) {
        if (!lock_object(object, l.get())) return 0;
        zkit::ScopeExit held([object] { ZBmajorObjMutexUnlock(object); });
        if (!q.command.empty()) {
            ContextP ctx = static_cast<zkit_majorobj *>(object)->context;
            if (netif->cmd) ZBcontextFree(netif->cmd, ctx);
            netif->cmd = ZBdupString(q.command.c_str(), ctx);
        }
        auto *ds = cls == P_DATASET ? static_cast<zkit_dataset *>(object) : nullptr;
        if (ds && q.verb == kCount) {
            long n = 0;
            bool known = true;
            std::string bad;
            for (zkit_chemobj *m = ds->d.first; m && known; m = m->next) {
                bool all = true;
                for (const std::string &f : q.filters) {
                    bool k = true;
                    const bool pass = filter_passes(f, reinterpret_cast<zkit_majorobj *>(m), &k);
                    if (!k) {
                        known = false;
                        bad = f;
                        break;
                    }
                    if (!pass) all = false;
                }
                if (known && all) n++;
            }
            if (known)
                reply = "Status: 0\r\n" + fmt("Count: %ld\r\n", n);
            else
                reply = "Status: -1\r\nErrorMsg: Filter `" + bad + "' not recognized\r\n";
        } else if (ds && q.verb == kPop) {
            if (ds->d.n > 0) {
                long idx = q.index;
                if (idx < 0) idx = 0;
                if (idx > static_cast<long>(ds->d.n) - 1) idx = static_cast<long>(ds->d.n) - 1;
                zkit_chemobj *m = member_at(ds, idx);
                poppedat = idx;
                popped = reinterpret_cast<zkit_majorobj *>(ZBunlinkMajorobjFromDataset(m, nullptr));
            }
            reply = "Status: 0\r\n" + fmt("Count: %ld\r\n", popped ? 1L : 0L);
            if (popped) {
                reply += "ObjectClass: ";
                reply += class_name(major_class(popped));
                reply += "\r\n";
            }
        } else if (ds && q.verb == kMove) {
            if (q.objclass == P_NETWORK) {
                reply = "Status: -1\r\nErrorMsg: Unsupported object type\r\n";
            } else {
                // Objects arrive in the native binary encoding.
                int r = 0;
                zkit_majorobj *got = nullptr;
                ZBtrace(kTraceRpc, 0, "prepare to read %d structure records", 1);
                if (q.objclass == P_TABLE) {
                    r = ZBerror(nullptr, 24);
                } else {
                    got = read_received(q.object, q.objclass);
                    r = got ? 1 : 0;
                }
                if (r) ZBtrace(kTraceRpc, 0, "record read OK");
                long at = q.position;
                auto insert = [&](zkit_majorobj *m) {
                    if (!ZBdatasetWaitForRoom(ds, 0, 0)) {
                        const char *text = nullptr;
                        ZBgetLastErrorPtr(0, &text);
                        ZBtrace(kTraceRpc, 0, "no room in dataset: %s", text ? text : "");
                        return false;
                    }
                    if (!ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(m), &ds->d, static_cast<int>(at),
                                       nullptr))
                        return false;
                    if (at != -1) at++;
                    return true;
                };
                if (r && major_class(got) == P_DATASET && !(ds->accept & 8)) {
                    // Not taken whole: the members go in one by one.
                    auto *in = reinterpret_cast<zkit_dataset *>(got);
                    while (r && in->d.first) {
                        zkit_majorobj *m = reinterpret_cast<zkit_majorobj *>(
                            ZBunlinkMajorobjFromDataset(in->d.first, nullptr));
                        if (!m || !insert(m)) {
                            if (m) destroy_major(m);
                            r = 0;
                        }
                    }
                    destroy_major(got);
                    got = nullptr;
                } else if (r) {
                    if (insert(got)) inserted = got;
                    else r = 0;
                }
                if (r) {
                    ZBtrace(kTraceRpc, 0, "dataset insertion OK");
                    reply = "Status: 0\r\n";
                } else {
                    if (got && !inserted) destroy_major(got);
                    const char *text = nullptr;
                    const int code = ZBgetLastErrorPtr(0, &text);
                    ZBtrace(kTraceRpc, 0, "structure file read error: %s", text ? text : "");
                    reply = fmt("Status: %ld\r\n", code ? code : -1) + "ErrorMsg: " +
                            (text ? text : "") + "\r\n";
                }
            }
        } else if (!ds && q.verb == kScan) {
            reply = "Status: 0\r\n";
        } else {
            reply = "Status: -1\r\nErrorMsg: Unsupported remote command\r\n";
        }
    }
    // 11. the end of the reply header
    if (popped) reply += std::string("Handle: ") + popped->handle + "\n";
    else if (inserted) reply += std::string("Handle: ") + inserted->handle + "\n";
    reply += "\r\n";
    const auto answer_by = std::chrono::steady_clock::now() + std::chrono::seconds(kPeerSeconds);
    send_all(conn, reply, answer_by);
    if (popped) {
        // (a peer gone before it took the object, or too slow to take it
        // in time, fails the writes; it never ends the process)
        int wfd = dup(conn);
        FILE *fp = wfd >= 0 ? zb_socket_stream_within(wfd, "w", ms_left(answer_by)) : nullptr;
        const int sent = fp ? ZBwriteObjToSocket(fp, popped, 0, nullptr) : 0;
        if (fp) std::fclose(fp);
        else if (wfd >= 0) close(wfd);
        if (sent) {
            destroy_major(popped);
            popped = nullptr;
        } else {
            put_back.run();  // not delivered
        }
    }
    hangup.run();
    ZBtrace(kTraceRpc, 0, "remote request complete");
    return 1;
} catch (...) {
    zkit::report_exception("ZBremoteMajorobjListenerProcessRequest", nullptr);
    return 0;
}

void *ZBremoteMajorobjListener(void *object) {
    ZBregisterLibraryThread();
    while (ZBremoteMajorobjListenerProcessRequest(object, 1)) {
    }
    ZBvacateThreadComputationSlot(nullptr, 1);
    return object;
}

int ZBshutdownRemoteRequestHandlerThread(NetworkInterface *netif, ErrorFuncP) {
    if (!netif) return 1;
    std::shared_ptr<Listener> l = take_listener(netif);
    if (l) {
        l->stop.store(true);
        if (netif->fd >= 0) shutdown(netif->fd, SHUT_RDWR);  // wakes the accept
        if (l->threaded) pthread_join(l->tid, nullptr);
    }
    if (netif->fd >= 0) ZBcloseSocket(&netif->fd, 5);
    netif->port = -1;
    std::memset(&netif->watch_tid, 0, sizeof netif->watch_tid);
    return 1;
}

int ZBsetupRemoteRequestHandlerThread(NetworkInterface *netif, int port, void *object,
                                      int threaded, ErrorFuncP err) try {
    if (!netif) return 0;
    if (netif->port != -1 || netif->fd >= 0 || find_listener(netif))
        if (!ZBshutdownRemoteRequestHandlerThread(netif, err)) return 0;
    if (port <= 0) return 1;
    if (!zbpsrv::listen_address_is_loopback() && (!netif->keyphrase || !*netif->keyphrase))
        return ZBcustomError(err, "A listener on %s needs a keyphrase", globcontrol.listenaddress);
    const int fd = ZBopenListeningPort(port, err);
    if (fd < 0) return 0;
    netif->port = port;
    netif->fd = fd;
    // A listener that cannot be registered (no memory) gives its port back.
    zkit::ScopeExit unregistered([&] {
        ZBcloseSocket(&netif->fd, 0);
        netif->port = -1;
    });
    auto l = std::make_shared<Listener>();
    l->netif = netif;
    l->object = object;
    l->threaded = threaded != 0;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        registry.push_back(l);
    }
    unregistered.release();
    if (!threaded) {
        netif->watch_tid = kMagicTid;
        return 1;
    }
    if (pthread_create(&l->tid, nullptr, ZBremoteMajorobjListener, object) != 0) {
        l->threaded = false;
        ZBshutdownRemoteRequestHandlerThread(netif, err);
        return ZBerror(err, 393);
    }
    netif->watch_tid = l->tid;
    return 1;
} catch (...) {
    zkit::report_exception("ZBsetupRemoteRequestHandlerThread", err);
    return 0;
}

}  // extern "C"
