// Property-server requests: a definition whose values come from a remote
// server sends the request record and the structure over one TCP
// connection and reads the computed slot back (synchronous), or leaves the
// slot waiting for a reply that arrives later on the reply port
// (asynchronous).
//
// What the peer says is bounded: every string of a request is at most the
// object limit, the reply status must be one of the known words, and a
// slot read back goes through the checked binary slot reader.  No server
// on another host is contacted while netaccess is 0.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/types.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "io/zkit_psrv_int.h"
#include "io/zkit_www_int.h"
#include "zkit_filefmt.h"
#include "zkit_net.h"
#include "zkit_valuexdr.h"
#include "zorbek.h"
#include "runtime/zkit_once_int.h"

namespace {

using zbpsrv::kTraceServer;

constexpr u_int kXdrBuffer = 20480;
constexpr int kFirstReplyPort = 16530, kReplyPorts = 190;
constexpr const char *kNameSeparators = " \t\n\v\f\r\xA0,:;";

const char *const kStatusNames[] = {
    "SV_OK",         "SV_BADHEADER",   "SV_BADHOST",   "SV_BADPEER",
    "SV_BADFUNC",    "SV_NOTSERVING",  "SV_BADPASSWD", "SV_BADACCESS",
    "SV_NOMEM",      "SV_BADSTRUCTURE", "SV_BADAUTH",  "SV_COMPFAILED",
    "SV_NOCONTACT",  "SV_INCOMPLETE",  "SV_OVERLOAD",  "SV_BADSIGNATURE"};

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!std::strchr(" \t\n\v\f\r", *s) && static_cast<unsigned char>(*s) != 0xA0) return false;
    return true;
}

// ---- the record stream on a socket ------------------------------------------------

// The socket of a record stream and what it has read so far: a peer may
// send at most the object limit, and may keep it waiting at most `timeout`
// seconds for each block that goes either way.
struct SockIo {
    int fd = -1;
    size_t got = 0;
    size_t limit = 0;
    int timeout = 10;
    bool over = false;
    bool timedout = false;
};

// Waits until the socket can be read (POLLIN) or written (POLLOUT) within
// the stream's timeout: false on a timeout (marked) or a wait error.
bool sock_ready(SockIo *io, short events) {
    const int r = zbnet::wait_socket(io->fd, events, io->timeout * 1000, nullptr);
    if (r == 0) io->timedout = true;
    return r > 0;
}

int sock_read(void *handle, void *data, int len) {
    auto *io = static_cast<SockIo *>(handle);
    char *buf = static_cast<char *>(data);
    if (io->got >= io->limit) {
        io->over = true;
        return -1;
    }
    if (static_cast<size_t>(len) > io->limit - io->got) len = static_cast<int>(io->limit - io->got);
    for (;;) {
        if (!sock_ready(io, POLLIN)) return -1;
        const ssize_t r = read(io->fd, buf, static_cast<size_t>(len));
        if (r > 0) {
            io->got += static_cast<size_t>(r);
            return static_cast<int>(r);
        }
        if (r < 0 && errno == EINTR) continue;
        return -1;  // end of input inside a record is a failure too
    }
}

int sock_write(void *handle, void *data, int len) {
    const char *buf = static_cast<const char *>(data);
    auto *io = static_cast<SockIo *>(handle);
    const int fd = io->fd;
    int done = 0;
    while (done < len) {
        if (!sock_ready(io, POLLOUT)) return -1;
        const ssize_t w = send(fd, buf + done, static_cast<size_t>(len - done), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        done += static_cast<int>(w);
    }
    return len;
}

// The request's strings in wire order.
template <class F>
bool each_field(XDR *x, ServerRequest *r, F str) {
    auto i32 = [x](int32_t *v) {
        int i = *v;
        if (!xdr_int(x, &i)) return false;
        *v = i;
        return true;
    };
    return i32(&r->version) && str(&r->propname) && str(&r->parameters) && str(&r->user) &&
           str(&r->email) && str(&r->clientaddr) && str(&r->spare1) && str(&r->spare2) &&
           i32(&r->replyport) && str(&r->handle) && str(&r->sessionid) && str(&r->spare3) &&
           xdr_time_t(x, &r->timestamp) && i32(&r->async) && ZBxdrUint64(x, &r->hashcode) &&
           xdr_clong(x, &r->hostid) && i32(&r->spare4) && xdr_clong(x, &r->spare5) &&
           xdr_clong(x, &r->spare6);
}

void free_strings(ServerRequest *r) {
    char **s[] = {&r->propname, &r->parameters, &r->user,    &r->email,     &r->clientaddr,
                  &r->spare1,   &r->spare2,     &r->handle,  &r->sessionid, &r->spare3};
    for (char **p : s) {
        ZBfree(*p);
        *p = nullptr;
    }
}

char *dup(const char *s) { return s ? ZBdupString(s, nullptr) : nullptr; }

// ---- the asynchronous reply port ---------------------------------------------------

std::mutex reply_port_mutex;

// Opens the process's reply port once: its number, or 0 when it cannot be
// had (error raised unless replies are disabled).
int open_reply_port(ErrorFuncP ef) {
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> lock(reply_port_mutex);
    if (globcontrol.asyncreplysock >= 0) return globcontrol.asyncreplyport;
    if (globcontrol.asyncreplyport == -1) return 0;
    ZBtrace(kTraceServer, 0, "initializing async reply port");
    if (!zbpsrv::listen_address_is_loopback())
        return ZBcustomError(ef, "The reply port listens only on a loopback address");
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ZBerror(ef, 152);
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    const char *bindto = globcontrol.listenaddress && *globcontrol.listenaddress
                             ? globcontrol.listenaddress
                             : "127.0.0.1";
    if (inet_pton(AF_INET, bindto, &sa.sin_addr) != 1) {
        ZBcloseSocket(&fd, 0);
        return ZBerror(ef, 162);
    }
    int port = -1;
    for (int i = 0; i < kReplyPorts; i++) {
        sa.sin_port = htons(static_cast<uint16_t>(kFirstReplyPort + i));
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0) {
            port = kFirstReplyPort + i;
            break;
        }
    }
    if (port < 0 || listen(fd, 5) != 0) {
        ZBcloseSocket(&fd, 0);
        return ZBerror(ef, 162);
    }
    globcontrol.asyncreplyport = port;
    globcontrol.asyncreplysock = fd;
    // Replies on the port are left to whatever the host attaches to it.
    ZBtrace(kTraceServer, 0, "async port %d listening", port);
    return port;
}

// ---- the computation ------------------------------------------------------------------

const char *params_of(PropDefinitionP ps) {
    const int t = ZBgetCurrentPropertyThreadDataSlot(ps);
    if (t >= 0 && ps->ptdata[t].parameters) return ps->ptdata[t].parameters;
    return ps->parameters;
}

// Every required input computed: false (traced) at the first that fails.
bool compute_required(PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef) {
    if (blank(ps->prequired)) return true;
    std::string names(ps->prequired);
    size_t p = 0;
    while (p < names.size()) {
        const size_t b = names.find_first_not_of(kNameSeparators, p);
        if (b == std::string::npos) break;
        size_t e = names.find_first_of(kNameSeparators, b);
        if (e == std::string::npos) e = names.size();
        const std::string name = names.substr(b, e - b);
        if (!ZBneed(ZBPROP(name.c_str()), major, 0, ef, nullptr)) {
            ZBtrace(kTraceServer, 0, "required input property `%s' not computed", name.c_str());
            return false;
        }
        p = e;
    }
    return true;
}

uint64_t hash_of(zkit_majorobj *major) {
    PropAccess pac{};
    if (!ZBneed(ZBPROP("E_HASH"), major, NEED_QUIET, nullptr, &pac) || !pac.ctl ||
        !pac.ctl->first || pac.slot < 0 || !pac.ctl->first->pval)
        return 0;
    return pac.ctl->first->pval[pac.slot].h;
}

struct Connection {
    int fd = -1;
    SockIo io;
    XDR x{};
    bool stream = false;
    ~Connection() { close(0); }
    void close(int linger) {
        if (stream) XDR_DESTROY(&x);
        stream = false;
        ZBcloseSocket(&fd, linger);
    }
};

// The seconds a server may keep a request waiting: the definition's
// timeout in whole seconds, at least 10.
int wait_seconds(PropDefinitionP ps) {
    const int t = static_cast<int>(ps->ptimeout);
    return t < 10 ? 10 : t;
}

// One reply status word: true for SV_OK; otherwise the refusal is raised.
// The first answer is a record of its own (the rest of it is passed
// over); the second one heads the record that carries the value.
bool read_status(Connection &c, PropDefinitionP ps, bool first, ErrorFuncP ef) {
    const int t = wait_seconds(ps);
    if (ZBwaitSocket(c.fd, t, ef) != 1) {
        c.close(0);
        return false;
    }
    c.x.x_op = XDR_DECODE;
    enum_t st = -1;
    const bool ok = (!first || xdrrec_skiprecord(&c.x)) && xdr_enum(&c.x, &st);
    if (ok && st == SV_OK && (!first || xdrrec_skiprecord(&c.x))) return true;
    if (c.io.timedout) {  // the answer stopped part way
        c.close(0);
        ZBerror(ef, 153, t);
        return false;
    }
    if (c.io.over) {
        c.close(0);
        ZBerror(ef, 160);
        return false;
    }
    const char *name = ok ? zbpsrv::status_name(st) : "SV_BADHEADER";
    c.close(0);
    ZBtrace(kTraceServer, 0, "server refused to process: %s", name);
    ZBerror(ef, 161, name);
    return false;
}

}  // namespace

namespace zbpsrv {

const char *status_name(int status) {
    return status >= 0 && status < 16 ? kStatusNames[status] : "SV_BADHEADER";
}

bool same_secret(const char *a, const char *b) {
    const size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0;
    unsigned char diff = la == lb ? 0 : 1;
    const size_t n = la > lb ? la : lb;
    for (size_t i = 0; i < n; i++) {
        const unsigned char ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(ca ^ cb);
    }
    return diff == 0;
}

bool listen_address_is_loopback() {
    const char *a = globcontrol.listenaddress;
    if (!a || !*a) return true;
    struct in_addr in;
    if (inet_pton(AF_INET, a, &in) != 1) return false;
    return (ntohl(in.s_addr) >> 24) == 127;
}

size_t object_limit() {
    const int64_t l = globcontrol.netobjectlimit;
    return l > 0 ? static_cast<size_t>(l) : static_cast<size_t>(64) * 1024 * 1024;
}

int connect_retry(struct in_addr addr, int port, int retries, int sockerr, ErrorFuncP err) {
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, dotted, sizeof dotted);
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    for (int attempt = 0;; attempt++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (sockerr == 392) return ZBerror(err, 392, port) - 1;
            return ZBerror(err, sockerr) - 1;
        }
        int r;
        do {
            r = connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
        } while (r != 0 && errno == EINTR);
        if (r == 0) return fd;
        ZBcloseSocket(&fd, 0);
        if (retries >= 0 && attempt >= retries) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ZBtrace(kTraceServer, 0, "connection failed");
    return ZBerror(err, 155, dotted, port) - 1;
}

bool async_expired(zkit_propdesc *desc) {
    if (!desc || !desc->status.underway || desc->tid) return false;
    if (desc->underwayuntil == 0 || std::time(nullptr) < desc->underwayuntil) return false;
    desc->status.underway = 0;
    desc->status.valid = 0;
    desc->underwayuntil = 0;
    return true;
}

}  // namespace zbpsrv

extern "C" {

ServerRequest *ZBinitServerRequest(ServerRequest *req) {
    if (!req) return nullptr;
    std::memset(req, 0, sizeof *req);
    req->version = 1;
    req->replyport = -1;
    return req;
}

void ZBfreeServerRequest(ServerRequest *req) {
    if (!req) return;
    free_strings(req);
    ZBinitServerRequest(req);
}

int xdr_serverrequest(XDR *xdrs, ServerRequest **reqp) {
    if (!xdrs || !reqp) return 0;
    switch (xdrs->x_op) {
        case XDR_FREE:
            if (*reqp) {
                free_strings(*reqp);
                ZBfree(*reqp);
                *reqp = nullptr;
            }
            return 1;
        case XDR_ENCODE: {
            if (!*reqp) return 0;
            (*reqp)->timestamp = std::time(nullptr);
            return each_field(xdrs, *reqp, [xdrs](char **s) { return xdr_zstring(xdrs, s) != 0; })
                       ? 1
                       : 0;
        }
        default: {
            if (!*reqp) {
                *reqp = static_cast<ServerRequest *>(ZBcalloc(sizeof(ServerRequest)));
                if (!*reqp) return 0;
            }
            free_strings(*reqp);
            const size_t limit = zbpsrv::object_limit();
            return each_field(xdrs, *reqp,
                              [xdrs, limit](char **s) {
                                  if (!xdr_zstring(xdrs, s)) return false;
                                  if (*s && std::strlen(*s) > limit) {
                                      ZBfree(*s);
                                      *s = nullptr;
                                      return false;
                                  }
                                  return true;
                              })
                       ? 1
                       : 0;
        }
    }
}

int ZBsendEmailComputationRequest(PropAccessP pac) {
    ErrorFuncP ef = pac ? pac->errfunc : nullptr;
    const char *addr = pac && pac->ps ? pac->ps->host : nullptr;
    return blank(addr) ? ZBerror(ef, 145) : ZBerror(ef, 194);
}

int ZBlaunchServerComputation(PropAccessP pac) {
    if (!pac || !pac->ps || !pac->ctl || !pac->ctl->father) return 0;
    PropDefinitionP ps = pac->ps;
    zkit_majorobj *major = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    // 1. not served
    if (ps->paccess == PA_NONE) return 0;
    const bool async = ps->pftype == PF_ASYNCSERVER;
    // 2. required inputs
    if (!compute_required(ps, major, ef)) return 0;
    // 3. what goes with the structure
    ZBsetPropOutputStatus(major, 0, 0, 1, 0, 0, ps->prequired, nullptr, ps->phelpful);
    // 4. the server
    const char *host = blank(ps->host) ? "localhost" : ps->host;
    struct in_addr addr;
    if (!ZBgetHostIPAddr(host, 1, &addr)) return ZBerror(ef, 151, host);
    const bool loopback = (ntohl(addr.s_addr) >> 24) == 127;
    if (globcontrol.netaccess < 1 && !loopback) return ZBerror(ef, 450, globcontrol.netaccess);
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, dotted, sizeof dotted);
    ZBtrace(kTraceServer, 0, "connecting to host %s(%s) via port %d", host, dotted, ps->port);
    // 5. connect
    Connection c;
    c.fd = zbpsrv::connect_retry(addr, ps->port, globcontrol.connectretries, 152, ef);
    if (c.fd < 0) return 0;
    ZBtrace(kTraceServer, 0, "connection ok");
    // 6. the reply port
    int replyport = -1;
    if (async) {
        replyport = open_reply_port(ef);
        if (replyport <= 0) {
            c.close(0);
            ZBtrace(kTraceServer, 0, "async reply port initialization failed");
            return 0;
        }
    }
    // 7. who asks
    const char *me = globcontrol.hostname && *globcontrol.hostname ? globcontrol.hostname
                                                                    : "localhost";
    struct in_addr myaddr;
    // A server on this machine is answered on a loopback address when the
    // host has no other.
    if (!ZBgetHostIPAddr(me, 0, &myaddr) && !(loopback && ZBgetHostIPAddr(me, 1, &myaddr)))
        return ZBerror(ef, 151, me);
    char mydotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &myaddr, mydotted, sizeof mydotted);
    ZBtrace(kTraceServer, 0, "filling in my hostname `%s' as address %s", me, mydotted);
    ServerRequest req;
    ZBinitServerRequest(&req);
    char qname[ZB_QUALIFIED_NAME_SIZE + 8] = "";
    ZBgetQualifiedName(qname, &ps->author);
    req.propname = dup(qname);
    req.parameters = dup(params_of(ps));
    req.user = dup(globcontrol.username);
    if (globcontrol.useremail && *globcontrol.useremail) req.email = dup(globcontrol.useremail);
    req.clientaddr = dup(mydotted);
    req.replyport = replyport;
    req.handle = major->handle[0] ? dup(major->handle) : nullptr;
    req.sessionid = dup(globcontrol.instanceid);
    req.async = async ? 1 : 0;
    req.hashcode = async ? hash_of(major) : 0;
    req.hostid = gethostid();
    // 8. the request record
    c.io.fd = c.fd;
    c.io.limit = zbpsrv::object_limit();
    c.io.timeout = wait_seconds(ps);
    xdrrec_create(&c.x, kXdrBuffer, kXdrBuffer, &c.io, sock_read, sock_write);
    c.stream = true;
    c.x.x_op = XDR_ENCODE;
    ServerRequest *rp = &req;
    const bool sent = xdr_serverrequest(&c.x, &rp) && xdrrec_endofrecord(&c.x, 1);
    ZBfreeServerRequest(&req);
    if (!sent) {
        c.close(0);
        ZBtrace(kTraceServer, 0, "computation request package transmission FAILED");
        return ZBerror(ef, 160);
    }
    ZBtrace(kTraceServer, 0, "computation request package transmission ok");
    // 9, 10. the first answer
    if (!read_status(c, ps, true, ef)) return 0;
    // 11. the structure
    c.x.x_op = XDR_ENCODE;
    zkit_ens *ens = reinterpret_cast<zkit_ens *>(major);
    if (!ZBwriteBinConnectivity(&c.x, ens) || !ZBwriteBinProperties(&c.x, ens, 0, 0, ef) ||
        !xdrrec_endofrecord(&c.x, 1)) {
        c.close(0);
        return 0;
    }
    ZBtrace(kTraceServer, 0, "sent requested structure data");
    // 12. the second answer
    if (!read_status(c, ps, false, ef)) return 0;
    // 13. the value
    if (async) {
        const int w = ps->pslotwidth > 0 ? ps->pslotwidth : 1;
        const time_t until = std::time(nullptr) + wait_seconds(ps);
        for (int i = 0; i < w && pac->slot >= 0; i++) {
            zkit_propdesc &d = pac->ctl->propdesc[pac->slot + i];
            d.status.underway = 1;
            d.underwayuntil = until;
        }
        c.close(0);
        return 1;
    }
    const int r = ZBreadBinPropSlot(&c.x, major, ZB_XDR_VERSION, nullptr, major->context, ef);
    const bool over = c.io.over, timedout = c.io.timedout;
    c.close(timedout ? 0 : 5);
    if (timedout) return ZBerror(ef, 153, wait_seconds(ps));
    if (over) return ZBerror(ef, 160);
    return r == 1 ? 1 : 0;
}

}  // extern "C"
