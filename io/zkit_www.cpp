// Fetching a URL into a local file: a plain HTTP/1.0 GET over one TCP
// connection, bounded by a time-out on every wait.  Only "http://" URLs are
// served; the reply's status is returned and its body written to a new
// temporary file.
#include "zkit_core.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Target {
    std::string host;
    int port = 80;
    std::string path;  // begins with "/"
};

bool split_url(const char *url, Target &t) {
    if (strncasecmp(url, "http://", 7) != 0) return false;
    const char *p = url + 7;
    const char *end = p + std::strcspn(p, "/?#");
    std::string hostport(p, end);
    if (!hostport.empty() && hostport.find('@') != std::string::npos) return false;
    size_t colon = hostport.rfind(':');
    if (colon != std::string::npos) {
        char *e = nullptr;
        long port = std::strtol(hostport.c_str() + colon + 1, &e, 10);
        if (!e || *e || port <= 0 || port > 65535) return false;
        t.port = static_cast<int>(port);
        hostport.resize(colon);
    }
    if (hostport.empty()) return false;
    t.host = hostport;
    std::string rest = *end == '/' ? std::string(end) : "/" + std::string(end);
    size_t frag = rest.find('#');
    if (frag != std::string::npos) rest.resize(frag);
    // No line ends or blanks may reach the request line.
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    t.path = rest;
    return true;
}

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits for the descriptor until the deadline; 1 ready, 0 timed out, -1 error.
int wait_fd(int fd, short events, long long deadline) {
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) return 0;
        struct pollfd p = {fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        return 1;
    }
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

extern "C" int ZBfetchURL(const char *url, const char *, const char *, int flags, int, time_t,
                          void *, FILE **fpp, int timeout, int *status, StringTable *tmpnames) {
    if (status) *status = 0;
    if (fpp) *fpp = nullptr;
    Target t;
    if (!url || !split_url(url, t)) return 4;
    const long long deadline = now_ms() + 1000LL * (timeout > 0 ? timeout : 10);

    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *ai = nullptr;
    char port[16];
    std::snprintf(port, sizeof port, "%d", t.port);
    if (getaddrinfo(t.host.c_str(), port, &hints, &ai) != 0 || !ai) return 1;
    Fd sock;
    sock.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock.fd < 0) {
        freeaddrinfo(ai);
        return 9;
    }
    int c = connect(sock.fd, ai->ai_addr, ai->ai_addrlen);
    freeaddrinfo(ai);
    if (c < 0 && errno != EINPROGRESS) return 5;
    if (c < 0) {
        int w = wait_fd(sock.fd, POLLOUT, deadline);
        if (w == 0) return 3;
        int err = 0;
        socklen_t len = sizeof err;
        if (w < 0 || getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err) return 5;
    }

    std::string req = std::string(flags & 1 ? "HEAD " : "GET ") + t.path + " HTTP/1.0\r\nHost: " +
                      t.host + "\r\nConnection: close\r\n\r\n";
    for (size_t off = 0; off < req.size();) {
        if (wait_fd(sock.fd, POLLOUT, deadline) <= 0) return 3;
        ssize_t n = send(sock.fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return 5;
        off += static_cast<size_t>(n);
    }

    // The reply: headers up to the empty line, then the body to the end.
    std::string head;
    char *name = nullptr;
    FILE *out = nullptr;
    bool inbody = false;
    int result = 0;
    char buf[8192];
    for (;;) {
        int w = wait_fd(sock.fd, POLLIN, deadline);
        if (w <= 0) {
            result = w == 0 ? 3 : 5;
            break;
        }
        ssize_t n = recv(sock.fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            result = 5;
            break;
        }
        if (n == 0) {
            if (!inbody) result = head.empty() ? 5 : 3;
            break;
        }
        const char *body = buf;
        size_t blen = static_cast<size_t>(n);
        if (!inbody) {
            head.append(buf, static_cast<size_t>(n));
            size_t e = head.find("\r\n\r\n");
            size_t skip = 4;
            if (e == std::string::npos) e = head.find("\n\n"), skip = 2;
            if (e == std::string::npos) {
                if (head.size() > 65536) {
                    result = 5;
                    break;
                }
                continue;
            }
            int code = 0;
            if (std::sscanf(head.c_str(), "HTTP/%*d.%*d %d", &code) != 1) {
                result = 5;
                break;
            }
            if (status) *status = code;
            if (code == 401 || code == 404) {
                result = 7;
                break;
            }
            inbody = true;
            if (tmpnames) {
                name = ZBtmpFileName("zorbek", nullptr, nullptr);
                if (!name) {
                    result = 5;
                    break;
                }
                out = std::fopen(name, "wb+");
                if (!out) {
                    ZBfree(name);
                    name = nullptr;
                    result = 5;
                    break;
                }
            }
            body = head.data() + e + skip;
            blen = head.size() - e - skip;
        }
        if (out && blen && std::fwrite(body, 1, blen, out) != blen) {
            result = 5;
            break;
        }
        if (body != buf) head.clear();
    }
    if (out) {
        if (std::fclose(out) != 0 && !result) result = 5;
        if (result) {
            unlink(name);
        } else if (!ZBaddStringTableString(tmpnames, name, 0)) {
            unlink(name);
            result = 5;
        }
    }
    ZBfree(name);
    return result;
}
