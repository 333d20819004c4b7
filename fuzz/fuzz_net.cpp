// Fuzz target of the URL client's reply readers: a server on the loopback
// interface, run by a thread of this process, answers every connection
// with bytes of the input, and the client reads them as an HTTP reply
// (headers, chunked and plain bodies, redirects), an FTP dialogue (login,
// passive mode, transfers and the reply that closes a written stream) or a
// gopher menu, on its own and behind a file opened by URL.
//
// The first byte picks the road (first byte % 8) and its settings (first
// byte / 8); the rest is the script.  The script is cut at NUL bytes into
// parts: an HTTP or gopher server gives part k to its k-th connection (the
// last part to any later one), an FTP server sends part 0 on the control
// connection and part 1 on the data connection.  "%P" in a part becomes
// the data port in the form of a passive reply ("127,0,0,1,h,l") and "%H"
// the server's "127.0.0.1:port", so that redirects and passive replies can
// reach the server.  Every part is sent at once, then the server's side is
// shut for writing, so a short reply is seen as one and no read waits.
//
// Network access is on only while the client runs.  connect() and
// getaddrinfo() are replaced in this program: a connection is made only to
// the two ports of the server, and only numeric loopback names resolve,
// so no input reaches any other address.  Failures are answers; only a
// crash, a sanitizer report, a leak or a hang is a finding.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

std::atomic<int> g_ports[2];  // the control and the data listener

// ---- the server -----------------------------------------------------------------

int listener() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0)
        return -1;
    return fd;
}

int port_of(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

struct Peer {
    int fd;
    std::string out;
    size_t sent = 0;
    bool shut = false;
};

// One thread serves the connections of a round: the round starts when the
// client is about to run and ends once the client has returned and every
// connection it made has been closed by it.
class Server {
public:
    Server() {
        lfd_[0] = listener();
        lfd_[1] = listener();
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
        g_ports[0] = port_of(lfd_[0]);
        g_ports[1] = port_of(lfd_[1]);
        thread_ = std::thread([this] { run(); });
        thread_.detach();  // (it serves until the process ends)
    }
    bool ready() const { return lfd_[0] >= 0 && lfd_[1] >= 0 && wake_[0] >= 0; }

    // ftp: control gets parts[0], data parts[1]; else connection k gets parts[k].
    void begin(std::vector<std::string> parts, bool ftp) {
        std::unique_lock<std::mutex> l(m_);
        parts_ = std::move(parts);
        ftp_ = ftp;
        accepted_ = 0;
        clientdone_ = false;
        roundover_ = false;
        round_++;
        cv_.notify_all();
    }
    void end() {
        std::unique_lock<std::mutex> l(m_);
        clientdone_ = true;
        (void)write(wake_[1], "x", 1);  // (the server may be waiting in poll)
        cv_.notify_all();
        cv_.wait(l, [this] { return roundover_; });
    }

private:
    std::string part(size_t k) const {
        if (parts_.empty()) return {};
        return parts_[k < parts_.size() ? k : parts_.size() - 1];
    }
    void accept_from(int which, std::vector<Peer> &peers) {
        for (;;) {
            const int c = accept4(lfd_[which], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) return;
            std::string text;
            {
                std::lock_guard<std::mutex> l(m_);
                text = ftp_ ? (which == 0 ? part(0) : parts_.size() > 1 ? parts_[1] : "")
                            : part(static_cast<size_t>(accepted_));
                accepted_++;
            }
            peers.push_back({c, std::move(text)});
        }
    }
    void run() {
        unsigned seen = 0;
        std::vector<Peer> peers;
        char sink[4096];
        for (;;) {
            {
                std::unique_lock<std::mutex> l(m_);
                cv_.wait(l, [&] { return round_ != seen; });
                seen = round_;
            }
            for (;;) {
                accept_from(0, peers);
                accept_from(1, peers);
                for (Peer &p : peers) {
                    while (p.sent < p.out.size()) {
                        const ssize_t n = send(p.fd, p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL);
                        if (n <= 0) break;
                        p.sent += static_cast<size_t>(n);
                    }
                    if (!p.shut && p.sent == p.out.size()) {
                        shutdown(p.fd, SHUT_WR);
                        p.shut = true;
                    }
                    for (;;) {
                        const ssize_t n = recv(p.fd, sink, sizeof sink, 0);
                        if (n > 0) continue;
                        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                            close(p.fd);
                            p.fd = -1;
                        }
                        break;
                    }
                }
                std::erase_if(peers, [](const Peer &p) { return p.fd < 0; });
                bool done;
                {
                    std::lock_guard<std::mutex> l(m_);
                    done = clientdone_;
                }
                if (done && peers.empty()) {
                    // (connections the client made and left unread are closed)
                    accept_from(0, peers);
                    accept_from(1, peers);
                    if (peers.empty()) break;
                    for (Peer &p : peers) close(p.fd);
                    peers.clear();
                    break;
                }
                std::vector<pollfd> fds = {{lfd_[0], POLLIN, 0}, {lfd_[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
                for (const Peer &p : peers)
                    fds.push_back({p.fd, static_cast<short>(POLLIN | (p.shut ? 0 : POLLOUT)), 0});
                poll(fds.data(), fds.size(), 100);
                char w[16];
                while (read(wake_[0], w, sizeof w) > 0) {
                }
            }
            std::lock_guard<std::mutex> l(m_);
            roundover_ = true;
            cv_.notify_all();
        }
    }

    int lfd_[2];
    int wake_[2];
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> parts_;
    bool ftp_ = false, clientdone_ = false, roundover_ = true;
    unsigned round_ = 0;
    int accepted_ = 0;
};

Server *g_server;

// ---- the client's side ----------------------------------------------------------------

bool start() {
    ZBinit(nullptr, 0, nullptr, 1, "fuzz", "fuzz", nullptr, 7);
    globcontrol.netaccess = 0;
    g_server = new Server;
    return g_server->ready();
}

// Network access for one client call, without connect retries.
struct NetOn {
    int saved, savedretries;
    NetOn() : saved(globcontrol.netaccess), savedretries(globcontrol.connectretries) {
        globcontrol.netaccess = 1;
        globcontrol.connectretries = 0;
    }
    ~NetOn() {
        globcontrol.netaccess = saved;
        globcontrol.connectretries = savedretries;
    }
};

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::vector<std::string> parts_of(const uint8_t *data, size_t size) {
    const int dp = g_ports[1];
    const std::string passive = "127,0,0,1," + std::to_string(dp / 256) + "," + std::to_string(dp % 256);
    const std::string host = "127.0.0.1:" + std::to_string(g_ports[0].load());
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            parts.emplace_back();
            continue;
        }
        parts.back() += static_cast<char>(data[i]);
    }
    for (std::string &p : parts) p = replace_all(replace_all(p, "%P", passive), "%H", host);
    return parts;
}

std::string base(const char *scheme) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(g_ports[0].load());
}

void drain_stream(FILE *fp) {
    if (!fp) return;
    char buf[4096];
    while (std::fread(buf, 1, sizeof buf, fp) > 0) {
    }
    std::fclose(fp);
}

void drain_fd(int fd) {
    if (fd < 0) return;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        if (read(fd, buf, sizeof buf) <= 0) break;
    }
    ZBcloseSocket(&fd, 0);
}

const char *const kPaths[] = {"/d/x.smi", "/d/x.sdf", "/x", "/d/x.smi.gz", "/d/", "/x.mol"};

void fetch(const std::string &url, unsigned setting) {
    const int flags = static_cast<int>(setting & 3);
    const int redirects = (setting & 4) ? 2 : 0;
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    StringTable *names = (setting & 8) ? ZBcreateStringTable(nullptr) : nullptr;
    FILE *fp = nullptr;
    int status = 0;
    ZBfetchURL(url.c_str(), (setting & 16) ? "k=v" : nullptr, nullptr, flags, redirects, 0,
               (setting & 16) ? &w : nullptr, &fp, 2, &status, names);
    drain_stream(fp);
    if (names) {
        // The named temporary files of the fetch go with the fuzz round.
        for (int i = 0; i < names->nentries; i++)
            if (names->entries[i]) unlink(names->entries[i]);
        ZBfreeStringTable(names);
    }
    ZBfreeWWWData(&w);
}

void open_socket(const std::string &url, unsigned setting, bool ftp) {
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    ZBsplitURL(&w, url.c_str());
    w.timeout = 2;
    const char *mode = ftp ? ((setting & 2) ? "w" : (setting & 4) ? "a" : "r") : "r";
    int ctrl = -1;
    int fd = ZBopenInternetSocket(&w, mode, (setting & 1) ? &ctrl : nullptr, (setting & 1) ? 1 : 0);
    if (fd >= 0 && mode[0] != 'r') {
        (void)send(fd, "CCO\n", 4, MSG_NOSIGNAL);
        ZBcloseSocket(&fd, 0);
    } else {
        drain_fd(fd);
    }
    if (ctrl >= 0) drain_fd(ctrl);
    ZBfreeWWWData(&w);
}

void open_file(const std::string &url, unsigned setting) {
    const bool write = (setting & 1) && url.compare(0, 3, "ftp") == 0;
    zkit_fileinfo *fi = ZBopenFile(url.c_str(), write ? "w" : "r", nullptr, 0, nullptr);
    if (!fi) return;
    if (write) {
        if (ZBsetFileFormat(fi, FILE_SMILES, nullptr)) {
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
            if (ens) {
                ZBwriteRecord(fi, ens, nullptr);
                ZBdestroyEns(ens, nullptr);
            }
        }
    } else {
        for (int i = 0; i < 16; i++) {
            zkit_ens *ens = nullptr;
            const int got = ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens);
            if (ens) ZBdestroyEns(ens, nullptr);
            if (!got) break;
        }
    }
    ZBcloseFile(fi, 1);
}

}  // namespace

// ---- connections and names only to the server -----------------------------------------

extern "C" int connect(int fd, const struct sockaddr *sa, socklen_t len) {
    bool ours = false;
    if (sa && len >= sizeof(sockaddr_in) && sa->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        const int port = ntohs(in->sin_port);
        ours = (ntohl(in->sin_addr.s_addr) >> 24) == 127 && (port == g_ports[0] || port == g_ports[1]);
    }
    if (!ours) {
        errno = ECONNREFUSED;
        return -1;
    }
    return static_cast<int>(syscall(SYS_connect, fd, sa, len));
}

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **res) {
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    in_addr a{};
    if (!real || !node || inet_pton(AF_INET, node, &a) != 1 || (ntohl(a.s_addr) >> 24) != 127)
        return EAI_NONAME;
    addrinfo h{};
    if (hints) h = *hints;
    h.ai_flags |= AI_NUMERICHOST;
    h.ai_flags &= ~AI_CANONNAME;
    return real(node, service, &h, res);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = start();
    if (!ready || size < 1) return 0;
    const unsigned road = data[0] % 8, setting = data[0] / 8;
    const bool ftp = road == 2 || road == 3 || road == 5;
    g_server->begin(parts_of(data + 1, size - 1), ftp);
    {
        NetOn net;
        const std::string path = kPaths[setting % 6];
        switch (road) {
        case 0: fetch(base("http") + path, setting); break;
        case 1: open_socket(base("http") + path, setting, false); break;
        case 2: fetch(base("ftp") + path, setting & ~4u); break;
        case 3: open_socket(base("ftp") + path, setting, true); break;
        case 4: open_file(base("http") + path, setting); break;
        case 5: open_file(base("ftp") + path, setting / 6); break;
        case 6: fetch(base("gopher") + path, setting & ~4u); break;
        default: {
            // A user and password in the URL, and the redirect limit of 1.
            FILE *fp = nullptr;
            int status = 0;
            ZBfetchURL((std::string("http://u:p@127.0.0.1:") + std::to_string(g_ports[0].load()) + path)
                           .c_str(),
                       nullptr, "s=1", 0, 1, 784111777, nullptr, &fp, 2, &status, nullptr);
            drain_stream(fp);
            break;
        }
        }
    }
    g_server->end();
    return 0;
}
