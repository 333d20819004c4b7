// Split URL records, the IPv4 host-address cache, host comparison, the
// fully qualified local host name, the local-host test and three socket
// operations (close with linger, wait for input, open a listening port).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "io/zkit_www_int.h"
#include "runtime/zkit_chars.h"
#include "runtime/zkit_once_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceServer = 0x800u;
constexpr int kHostCacheSize = 50;
constexpr unsigned long kOwnsStrings = 1ul;

// ---- record strings ----------------------------------------------------------

// The ten strings of a record, in one place for copying and freeing.
void string_fields(WWWData *w, char **f[10]) {
    char **list[10] = {&w->host, &w->dir,    &w->proto,    &w->url,  &w->file,
                       &w->hash, &w->search, &w->mimetype, &w->user, &w->passwd};
    for (int i = 0; i < 10; i++) f[i] = list[i];
}

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && zb::is_white((unsigned char)s[b])) b++;
    while (e > b && zb::is_white((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

// Replaces an owned string of the record by a copy of the text; a copy
// that cannot be made leaves the string and throws.
void set_field(WWWData *w, char **field, const std::string &text) {
    if (!zbnet::replace_string(w->context, field, text)) throw std::bad_alloc();
}

int scheme_port(const std::string &scheme, int port) {
    if (scheme == "http" || scheme == "google" || scheme == "dropbox") return 80;
    if (scheme == "ftp") return 21;
    if (scheme == "gopher") return 70;
    if (scheme == "postgres") return 5432;
    if (scheme == "mysql") return 3306;
    if (scheme == "sqlserver" || scheme == "tds") return 1433;
    if (scheme == "oracle" || scheme == "db2" || scheme == "odbc") return 0;
    return port;
}

// A decimal port text; the old port when it is none.
int port_of(const std::string &s, int old) {
    if (s.empty() || s.size() > 5) return old;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return old;
        v = v * 10 + (c - '0');
    }
    return v <= 65535 ? (int)v : old;
}

// File name with an optional fragment after its last "#".
void set_file(WWWData *w, const std::string &file, bool fragment) {
    const size_t hash = fragment ? file.rfind('#') : std::string::npos;
    if (hash == std::string::npos) {
        set_field(w, &w->file, file);
    } else {
        set_field(w, &w->file, file.substr(0, hash));
        set_field(w, &w->hash, file.substr(hash + 1));
    }
}

void split_plain(WWWData *w, const std::string &text) {
    set_field(w, &w->host, "localhost");
    std::string path = text;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        set_field(w, &w->proto, text.substr(0, colon));
        path = text.substr(colon + 1);
    } else {
        set_field(w, &w->proto, "file");
    }
    if (path.compare(0, 2, "//") == 0) {
        const size_t slash = path.find('/', 2);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    const size_t last = path.rfind('/');
    if (last == std::string::npos) {
        set_field(w, &w->dir, ".");
        set_field(w, &w->file, path);
        w->filespecified = 1;
        return;
    }
    set_field(w, &w->dir, path.substr(0, last));
    const std::string rest = path.substr(last + 1);
    if (!trim(rest).empty()) {
        set_file(w, rest, true);
        w->filespecified = 1;
    }
}

void split_scheme(WWWData *w, const std::string &text, size_t colon) {
    std::string proto = trim(text.substr(0, colon));
    if (proto.empty()) proto = "file";
    set_field(w, &w->proto, proto);
    w->port = scheme_port(proto, w->port);
    size_t p = colon + 2;
    if (p < text.size() && text[p] == '/') p++;
    std::string rest = text.substr(p);
    const size_t at = rest.find('@'), query = rest.find('?');
    if (at != std::string::npos && (query == std::string::npos || query > at)) {
        const std::string info = rest.substr(0, at);
        const size_t c = info.rfind(':');
        const std::string user = info.substr(0, c);
        if (!user.empty()) set_field(w, &w->user, user);
        if (c != std::string::npos && c + 1 < info.size())
            set_field(w, &w->passwd, info.substr(c + 1));
        rest = rest.substr(at + 1);
    }
    std::string path;
    if (proto == "file") {
        path = rest;  // no host: the path runs from the "/" before the rest
    } else {
        const size_t slash = rest.find('/');
        std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
        const size_t pc = host.rfind(':');
        if (pc != std::string::npos) {
            w->port = port_of(trim(host.substr(pc + 1)), w->port);
            host = host.substr(0, pc);
        }
        host = trim(host);
        if (slash == std::string::npos) {
            set_field(w, &w->host, host.empty() ? std::string("localhost") : host);
            return;
        }
        set_field(w, &w->host, host);
        path = rest.substr(slash + 1);
        if (trim(path).empty()) return;  // host and "/" only: the default dir and file
    }
    if (!path.empty() && path.back() == '/') {
        set_field(w, &w->dir, trim(path.substr(0, path.size() - 1)));
        return;
    }
    const size_t q = path.find('?');
    const size_t split = q == std::string::npos ? path.rfind('/') : path.rfind('/', q);
    std::string dir, file;
    bool havedir = false;
    if (split == std::string::npos) {
        file = trim(path);
    } else {
        dir = trim(path.substr(0, split));
        file = trim(path.substr(split + 1));
        havedir = true;
    }
    if (proto == "file") {
        if (!havedir) dir = w->dir ? w->dir : "/";
        if (dir.empty() || (dir[0] != '/' && dir[0] != '~')) dir = "/" + dir;
        havedir = true;
    }
    if (havedir) set_field(w, &w->dir, dir);
    const size_t sq = file.rfind('?');
    std::string search;
    if (sq != std::string::npos) {
        search = file.substr(sq + 1);
        file = file.substr(0, sq);
        set_file(w, file, false);
        set_field(w, &w->search, search);
    } else {
        set_file(w, file, true);
    }
    w->filespecified = 1;
}

// ---- host names -----------------------------------------------------------------

struct HostEntry {
    char *name;  // owned
    struct in_addr addr;
};

struct HostCache {
    std::mutex mutex;
    HostEntry entries[kHostCacheSize] = {};
    int next = 0;  // replacement index
};

std::atomic<HostCache *> made_cache{nullptr};
HostCache &host_cache() {
    static HostCache *c = [] {
        auto *m = new HostCache;  // lives to the end of the process
        made_cache.store(m, std::memory_order_release);
        return m;
    }();
    return *c;
}

std::mutex fqdn_mutex;

// A child forked while another thread holds the host cache or the host name
// look-up's lock would wait for ever at its first look-up.  The cache is held
// only to read and store entries (names are resolved without it, so a fork
// waits for no name server), inside a FirstUse scope (a fork waits for the
// holds under way and holds new ones off before the lock: a hold's trace or
// allocation may make a first use of its own); the fork takes the lock, and
// the child starts with it free.  The host name look-up's lock guards no
// memory of the library (it keeps the calls to the resolver one at a time):
// the fork does not wait for it, and the child starts with it free.
struct CacheHold {
    zkit::FirstUse counted;
    std::lock_guard<std::mutex> lock;
    explicit CacheHold(HostCache &c) : lock(c.mutex) {}
};
void renew_host_name_lock() { new (&fqdn_mutex) std::mutex; }
[[maybe_unused]] const bool fork_steps = zkit::add_fork_steps(
    zkit::kForkHosts, zkit::TableHeldForFork<HostCache, made_cache, renew_host_name_lock>::steps);

inline bool is_loopback(struct in_addr a) { return (ntohl(a.s_addr) >> 24) == 127; }

bool blank_name(const char *s) { return !s || zb::is_blank_text(s); }

std::string local_host_name() {
    if (globcontrol.hostname && *globcontrol.hostname) return globcontrol.hostname;
    char buf[256];
    if (gethostname(buf, sizeof buf) != 0) return "localhost";
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// One of this machine's names or addresses.
bool names_local_host(const char *name, const struct in_addr *addr) {
    if (blank_name(name) || strcasecmp(name, "localhost") == 0) return true;
    if (strcasecmp(name, local_host_name().c_str()) == 0) return true;
    if (addr) {
        if (is_loopback(*addr)) return true;
        for (int i = 0; i < globcontrol.nipaddr && i < ZB_NIPADDR; i++)
            if (globcontrol.ipaddr[i] == addr->s_addr) return true;
    }
    return false;
}

}  // namespace

namespace zbnet {

bool replace_string(ContextP ctx, char **field, const std::string &text) {
    char *copy = ZBdupStringBytes(text.data(), text.size(), ctx);
    if (!copy) return false;
    if (*field) ZBcontextFree(*field, ctx);
    *field = copy;
    return true;
}

bool replace_string_or_report(ContextP ctx, char **field, const std::string &text) {
    if (replace_string(ctx, field, text)) return true;
    ZBerror(nullptr, 1);
    return false;
}

int wait_socket(int fd, short events, int ms, short *revents) {
    struct pollfd p = {fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (revents) *revents = p.revents;
    return r;
}

}  // namespace zbnet

extern "C" {

// ---- the record ------------------------------------------------------------------

void ZBinitWWWData(WWWData *www, ContextP context) {
    if (!www) return;
    memset(www, 0, sizeof *www);
    www->context = context;
    www->dir = const_cast<char *>("/");
    www->file = const_cast<char *>("index.html");
    www->port = 80;
    www->timeout = 30;
}

void ZBdynamizeWWWData(WWWData *www) {
    if (!www || (www->flags & kOwnsStrings)) return;
    char **f[10];
    string_fields(www, f);
    // All copies are made before any is kept: short of memory, those made
    // are freed and the record keeps the strings it borrows (bit 0 stays
    // clear).
    char *copies[10] = {};
    for (int i = 0; i < 10; i++) {
        if (!*f[i]) continue;
        copies[i] = ZBdupString(*f[i], www->context);
        if (!copies[i]) {
            for (int j = 0; j < i; j++) ZBcontextFree(copies[j], www->context);
            ZBerror(nullptr, 1);
            return;
        }
    }
    for (int i = 0; i < 10; i++) *f[i] = copies[i];
    www->flags |= kOwnsStrings;
}

WWWData *ZBfreeWWWData(WWWData *www) {
    if (!www) return nullptr;
    if (www->flags & kOwnsStrings) {
        char **f[10];
        string_fields(www, f);
        for (char **s : f)
            if (*s) ZBcontextFree(*s, www->context);
    }
    ZBinitWWWData(www, www->context);
    return www;
}

int ZBcopyWWWData(WWWData *dst, const WWWData *src) {
    if (!dst || !src || dst == src) return dst == src ? 1 : 0;
    ZBfreeWWWData(dst);
    WWWData *s = const_cast<WWWData *>(src);
    char **df[10], **sf[10];
    string_fields(dst, df);
    string_fields(s, sf);
    // (the defaults the freeing left are borrowed: none stays, so that a
    // failure below frees only the copies made)
    for (char **d : df) *d = nullptr;
    dst->flags = kOwnsStrings;
    for (int i = 0; i < 10; i++) {
        *df[i] = *sf[i] ? ZBdupString(*sf[i], dst->context) : nullptr;
        if (*sf[i] && !*df[i]) {
            // Short of memory: the copies made so far are freed and the
            // record is left as freed.
            ZBfreeWWWData(dst);
            ZBerror(nullptr, 1);
            return 0;
        }
    }
    dst->filespecified = src->filespecified;
    dst->addr = src->addr;
    dst->port = src->port;
    dst->timeout = src->timeout;
    dst->lastmodified = src->lastmodified;
    dst->size = src->size;
    dst->flags = src->flags | kOwnsStrings;
    return 1;
}

int ZBsplitURL(WWWData *www, const char *url) try {
    if (!www) return 0;
    ZBfreeWWWData(www);
    ZBdynamizeWWWData(www);
    if (!(www->flags & kOwnsStrings)) return 0;
    if (!url) url = "";
    const std::string text(url);
    set_field(www, &www->url, text);
    const size_t colon = text.find(':');
    if (colon != std::string::npos && colon + 1 < text.size() && text[colon + 1] == '/')
        split_scheme(www, text, colon);
    else
        split_plain(www, text);
    return 1;
} catch (...) {
    // (the parts made are freed: no record is left with one missing)
    zkit::report_exception("ZBsplitURL", nullptr);
    ZBfreeWWWData(www);
    return 0;
}

int ZBmergeURL(const WWWData *base, WWWData *www) try {
    if (!base || !www) return 0;
    if (www->proto) return 1;
    ZBdynamizeWWWData(www);
    if (!(www->flags & kOwnsStrings)) return 0;
    const bool relative = www->dir && www->dir[0] != '/';
    std::string out;
    if (relative) {
        // A relative directory goes below the base's; "." and ".." steps
        // are resolved, and ".." never climbs above the root.
        std::string joined = std::string(base->dir ? base->dir : "/") + "/" + www->dir;
        size_t i = 0;
        while (i < joined.size()) {
            const size_t j = joined.find('/', i);
            const std::string part =
                joined.substr(i, j == std::string::npos ? std::string::npos : j - i);
            if (part == "..") {
                const size_t cut = out.rfind('/');
                out.erase(cut == std::string::npos ? 0 : cut);
            } else if (!part.empty() && part != ".") {
                out += "/" + part;
            }
            if (j == std::string::npos) break;
            i = j + 1;
        }
        if (out.empty()) out = "/";
        if (out.size() > 4096) out.resize(4096);
    }
    // All copies are made before any is kept: short of memory, the record
    // is left as it was.
    const char *host = base->host ? base->host : "";
    const char *proto = base->proto ? base->proto : "http";
    char *copies[3] = {ZBdupString(host, www->context), ZBdupString(proto, www->context),
                       relative ? ZBdupStringBytes(out.data(), out.size(), www->context) : nullptr};
    if (!copies[0] || !copies[1] || (relative && !copies[2])) {
        for (char *c : copies)
            if (c) ZBcontextFree(c, www->context);
        ZBerror(nullptr, 1);
        return 0;
    }
    char **fields[3] = {&www->host, &www->proto, &www->dir};
    for (int k = 0; k < 3; k++) {
        if (k == 2 && !relative) break;
        if (*fields[k]) ZBcontextFree(*fields[k], www->context);
        *fields[k] = copies[k];
    }
    www->port = base->port;
    return 1;
} catch (...) {
    zkit::report_exception("ZBmergeURL", nullptr);
    return 0;
}

int ZBresolveAddr(WWWData *www) {
    if (!www) return 0;
    if (www->addr.s_addr) return 1;
    const char *host = blank_name(www->host) ? "localhost" : www->host;
    return ZBgetHostIPAddr(host, 1, &www->addr);
}

// ---- hosts ------------------------------------------------------------------------

int ZBgetHostIPAddr(const char *name, int allowloopback, struct in_addr *addr) {
    if (addr) addr->s_addr = 0;
    if (blank_name(name)) name = "localhost";
    HostCache &c = host_cache();
    // (the lock is held to read and to store, not while the name is resolved)
    auto cached = [&](struct in_addr *found) {
        for (int i = 0; i < kHostCacheSize; i++) {
            HostEntry &e = c.entries[i];
            if (!e.name || strcasecmp(e.name, name) != 0) continue;
            if (!allowloopback && is_loopback(e.addr)) continue;
            if (found) *found = e.addr;
            if (i == c.next) c.next = (c.next + 1) % kHostCacheSize;
            return true;
        }
        return false;
    };
    {
        CacheHold hold(c);
        if (cached(addr)) return 1;
    }
    ZBtrace(kTraceServer, 0, "resolving host %s", name);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return 0;
    int found = 0;
    struct in_addr a = {0};
    for (struct addrinfo *p = list; p; p = p->ai_next) {
        if (p->ai_family != AF_INET || !p->ai_addr) continue;
        a = reinterpret_cast<struct sockaddr_in *>(p->ai_addr)->sin_addr;
        if (!allowloopback && is_loopback(a)) continue;
        found = 1;
        break;
    }
    freeaddrinfo(list);
    if (!found) return 0;
    {
        // (a name another thread stored meanwhile is not stored twice)
        CacheHold hold(c);
        if (!cached(nullptr)) {
            char *copy = ZBdupString(name, nullptr);
            if (copy) {
                HostEntry &e = c.entries[c.next];
                ZBfree(e.name);
                e.name = copy;
                e.addr = a;
                c.next = (c.next + 1) % kHostCacheSize;
            }
        }
    }
    if (addr) *addr = a;
    return 1;
}

int ZBcompareHosts(const char *a, const char *b) try {
    const std::string local = local_host_name();
    const char *na = blank_name(a) || strcmp(a, "localhost") == 0 ? local.c_str() : a;
    const char *nb = blank_name(b) || strcmp(b, "localhost") == 0 ? local.c_str() : b;
    struct in_addr aa, ab;
    const int ra = ZBgetHostIPAddr(na, 1, &aa), rb = ZBgetHostIPAddr(nb, 1, &ab);
    // Every name of this machine (its names, loopback and its own
    // addresses) denotes the same host.
    const bool la = names_local_host(na, ra ? &aa : nullptr),
               lb = names_local_host(nb, rb ? &ab : nullptr);
    if (la || lb) return la && lb;
    if (ra && rb) return aa.s_addr == ab.s_addr;
    return strcasecmp(na, nb) == 0;
} catch (...) {
    zkit::report_exception("ZBcompareHosts", nullptr);
    return 0;
}

char *ZBfullDomainHostname(char *buffer, size_t size, const char *name) try {
    if (!buffer || size == 0) return nullptr;
    buffer[0] = '\0';
    if (!globcontrol.online || globcontrol.netaccess < 1) return nullptr;
    const std::string local = local_host_name();
    if (blank_name(name) || strcasecmp(name, "localhost") == 0) name = local.c_str();
    std::lock_guard<std::mutex> lock(fqdn_mutex);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return nullptr;
    const char *canon = list->ai_canonname ? list->ai_canonname : name;
    strnzcpy(buffer, canon, size);
    freeaddrinfo(list);
    const char *domain = globcontrol.localdomain;
    if (!strchr(buffer, '.') && domain && *domain) {
        const size_t n = strlen(buffer);
        if (n + 1 < size) {
            buffer[n] = '.';
            strnzcpy(buffer + n + 1, domain, size - n - 1);
        }
    }
    return buffer;
} catch (...) {
    zkit::report_exception("ZBfullDomainHostname", nullptr);
    return nullptr;
}

int ZBisLocalHost(const char *host, const char *user, const char *domain) {
    struct in_addr a;
    const bool resolved = !blank_name(host) && ZBgetHostIPAddr(host, 1, &a);
    if (names_local_host(host, resolved ? &a : nullptr)) return 1;
    const char *group = globcontrol.netgroup;
    if (group && *group && innetgr(group, host, user, domain)) return 1;
    return 0;
}

// ---- sockets -----------------------------------------------------------------------

int ZBcloseSocket(int *fdp, int linger) {
    if (!fdp || *fdp < 0) return -1;
    const int fd = *fdp;
    *fdp = -1;
    if (fd <= 2) return fd;
    struct linger l;
    l.l_onoff = linger > 0;
    l.l_linger = linger > 0 ? linger : 0;
    (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    return close(fd);
}

int ZBwaitSocket(int fd, int timeout, ErrorFuncP err) {
    short revents = 0;
    const long ms = timeout > 0 ? (long)timeout * 1000 : 0;
    const int r = fd < 0 ? -1 : zbnet::wait_socket(fd, POLLIN, ms > 0x7fffffff ? 0x7fffffff : (int)ms, &revents);
    if (r > 0 && !(revents & POLLNVAL)) return 1;
    ZBtrace(kTraceServer, 0, r == 0 ? "socket timeout" : "socket error");
    ZBerror(err, 153, timeout);
    return r == 0 ? 0 : -1;
}

int ZBopenListeningPort(int port, ErrorFuncP err) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ZBerror(err, 392, port);
        return -1;
    }
    int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    const char *bindto = globcontrol.listenaddress;
    if (!bindto || !*bindto) bindto = "127.0.0.1";
    int s = fd;
    if (port < 0 || port > 65535 || inet_pton(AF_INET, bindto, &sa.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        ZBcloseSocket(&s, 0);
        ZBerror(err, 162);
        return -1;
    }
    if (listen(fd, 128) != 0) {
        ZBcloseSocket(&s, 0);
        ZBerror(err, 391);
        return -1;
    }
    return fd;
}

}  // extern "C"
