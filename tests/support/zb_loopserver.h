// A scripted TCP server on 127.0.0.1 (an ephemeral port) for client tests:
// each accepted connection runs the test's handler in the server thread;
// the number of connections seen is counted.  The server stops after the
// given number of connections or when destroyed.
#ifndef ZB_LOOPSERVER_H
#define ZB_LOOPSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace zbtest {

// The constructor opens the listening socket and starts one thread, which accepts connections one
// after another and runs the handler on each, so a slow handler holds up the next client. After
// max_ connections the thread ends, but the socket stays open until destruction: later clients may
// still connect and get no answer.
class LoopServer {
public:
    using Handler = std::function<void(int fd, int index)>;
    explicit LoopServer(Handler h, int maxconn = 1) : handler_(std::move(h)), max_(maxconn) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 in sa lets the kernel choose a free port, which getsockname reads back below.
        bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        listen(fd_, 16);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        // Started last, since run() reads fd_, max_ and handler_ at once.
        thread_ = std::thread([this] { run(); });
    }
    ~LoopServer() {
        // run() sees the flag after at most one 100 ms poll or when the current handler returns;
        // joining before close keeps fd_ valid for the thread.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    LoopServer(const LoopServer &) = delete;
    LoopServer &operator=(const LoopServer &) = delete;
    int port() const { return port_; }
    int connections() const { return count_.load(); }
    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Helpers for handlers.
    static std::string read_until(int fd, const std::string &end, size_t limit = 1 << 20) {
        std::string s;
        char c;
        while (s.size() < limit) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            // One byte at a time, so that nothing after end is taken from the socket.
            if (read(fd, &c, 1) != 1) break;
            s += c;
            if (s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0)
                break;
        }
        return s;
    }
    static void send_text(int fd, const std::string &s) {
        size_t off = 0;
        while (off < s.size()) {
            // send may take only part of the text, so the loop goes on from off; MSG_NOSIGNAL
            // turns a closed peer into an error instead of SIGPIPE.
            ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

private:
    void run() {
        for (int i = 0; i < max_ && !stop_;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Counted before the handler runs, so a client that has its answer finds itself in
            // connections().
            count_++;
            // Only accepted connections advance i; the handler must leave c open, as it is closed
            // here.
            handler_(c, i++);
            close(c);
        }
    }
    Handler handler_;
    int max_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

// Sets globcontrol.netaccess (and connect retries 0) for one scope.
struct NetScope {
    int saved, savedretries;
    explicit NetScope(int level = 1)
        : saved(globcontrol.netaccess), savedretries(globcontrol.connectretries) {
        globcontrol.netaccess = level;
        globcontrol.connectretries = 0;
    }
    ~NetScope() {
        globcontrol.netaccess = saved;
        globcontrol.connectretries = savedretries;
    }
};

}  // namespace zbtest

#endif  // ZB_LOOPSERVER_H
