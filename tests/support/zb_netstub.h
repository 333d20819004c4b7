// Loopback peers for network tests: a listening socket on 127.0.0.1 at a
// free port, a thread serving it, and the XDR record stream on a socket.
#ifndef ZB_NETSTUB_H
#define ZB_NETSTUB_H

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/types.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "zorbek.h"

namespace zbnet {

// The network object limit set for one scope (given back however the scope
// ends).
struct ObjectLimit {
    int64_t old = globcontrol.netobjectlimit;
    explicit ObjectLimit(int64_t limit) { globcontrol.netobjectlimit = limit; }
    ~ObjectLimit() { globcontrol.netobjectlimit = old; }
    ObjectLimit(const ObjectLimit &) = delete;
    ObjectLimit &operator=(const ObjectLimit &) = delete;
};

// The address of port on 127.0.0.1.
inline sockaddr_in loopback_address(int port) {
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

// A socket listening on 127.0.0.1 (port 0: any free one).
inline int listen_loopback(int port, int *boundport) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in sa = loopback_address(port);
    socklen_t len = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        close(fd);
        return -1;
    }
    if (boundport) *boundport = ntohs(sa.sin_port);
    return fd;
}

// Connects fd to port on 127.0.0.1: connect's result.
inline int connect_loopback(int fd, int port) {
    struct sockaddr_in sa = loopback_address(port);
    return connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

// A port that was free a moment ago.
inline int free_port() {
    int port = 0;
    const int fd = listen_loopback(0, &port);
    if (fd >= 0) close(fd);
    return port;
}

// Accepts one connection within ms milliseconds: the descriptor or -1.
inline int accept_within(int fd, int ms) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return -1;
    return accept(fd, nullptr, nullptr);
}

inline int xdr_sock_read(void *h, void *buf, int len) {
    const ssize_t r = read(static_cast<int>(reinterpret_cast<intptr_t>(h)), buf,
                           static_cast<size_t>(len));
    return r > 0 ? static_cast<int>(r) : -1;
}
inline int xdr_sock_write(void *h, void *buf, int len) {
    const ssize_t w = send(static_cast<int>(reinterpret_cast<intptr_t>(h)), buf,
                           static_cast<size_t>(len), MSG_NOSIGNAL);
    return w == len ? len : -1;
}
// A record stream on a connected socket (XDR value-initialised by caller).
inline void xdr_on_socket(XDR *x, int fd) {
    xdrrec_create(x, 20480, 20480, reinterpret_cast<void *>(static_cast<intptr_t>(fd)),
                  xdr_sock_read, xdr_sock_write);
}

// Everything a peer sends until it closes (or ms of silence).
inline std::string read_all(int fd, int ms = 5000) {
    std::string s;
    char buf[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) break;
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        s.append(buf, static_cast<size_t>(r));
    }
    return s;
}

inline bool send_text(int fd, const std::string &s) {
    return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// A stub server: a listening socket and one thread that serves it.
struct Stub {
    int fd = -1;
    int port = 0;
    std::thread thread;
    explicit Stub(std::function<void(int listenfd)> serve) {
        fd = listen_loopback(0, &port);
        if (fd >= 0) thread = std::thread(serve, fd);
    }
    ~Stub() {
        if (thread.joinable()) thread.join();
        if (fd >= 0) close(fd);
    }
};

}  // namespace zbnet

#endif
