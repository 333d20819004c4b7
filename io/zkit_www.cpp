// The toolkit's own small client for http, ftp, gopher and file URLs.
//
// ZBfetchURL copies a whole resource into a local stream; ZBopenInternetSocket
// hands back a live descriptor positioned at the body of an HTTP reply or at
// the data of an FTP transfer.  Reply lines are read with ZBgetServerLine,
// which never consumes a byte past the line end, so the descriptor can be
// passed on mid-stream.  Requests are assembled in full and sent at once.
//
// Nothing connects while globcontrol.netaccess is 0.  Texts that reach a
// request line, a header or an FTP command (the URL parts, cookies, user
// names and passwords) are refused when they hold a line end, so a URL can
// never add headers or commands of its own.  Every reply line is bounded by
// the network line limit, bodies are read in blocks, redirects are followed
// a bounded number of times and only to http URLs, and a passive FTP data
// connection must go to the control connection's own peer.
#include "zorbek.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "runtime/zkit_chars.h"
#include "io/zkit_www_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceFileio = 0x40u;
constexpr uint32_t kTraceHttpHi = 0x2u;  // the HTTP area, bit 33
constexpr size_t kLineBuffer = 8192;
constexpr int kSocketRedirects = 5;

// The connection state of one call: line buffer and sockets, closed on
// every return.
struct Conn {
    FileBuffer fb;
    int fd = -1, data = -1;
    Conn() {
        ZBinitFileBuffer(&fb);
        ZBresizeFileBuffer(&fb, kLineBuffer);
    }
    ~Conn() {
        ZBcloseSocket(&data, 0);
        ZBcloseSocket(&fd, 0);
        ZBfreeFileBuffer(&fb);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
};

bool blank(const char *s) { return !s || zb::is_blank_text(s); }
const char *str(const char *s) { return s ? s : ""; }

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && zb::is_white(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && zb::is_white(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// The text after the first blank of a header line, trimmed.
std::string after_blank(const std::string &line) {
    const size_t sp = line.find_first_of(" \t");
    return sp == std::string::npos ? std::string() : trimmed(line.substr(sp + 1));
}

bool starts_nocase(const std::string &s, const char *prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool contains_nocase(const char *s, size_t n, const char *pat) {
    const size_t m = std::strlen(pat);
    if (m > n) return false;
    for (size_t i = 0; i + m <= n; i++)
        if (strncasecmp(s + i, pat, m) == 0) return true;
    return false;
}

// The file part and the dir without its leading "/".
const char *file_part(const WWWData *w) { return w->filespecified && w->file ? w->file : ""; }
const char *dir_part(const WWWData *w) {
    const char *d = str(w->dir);
    return *d == '/' ? d + 1 : d;
}

// The path of a request after its first "/": dir and file part joined by
// "/".  A file at the root is not given a doubled slash (that names another
// resource); a bare host keeps the empty dir and file, "//".
std::string request_path(const WWWData *w) {
    const char *d = dir_part(w), *f = file_part(w);
    std::string p = d;
    if (*d || !*f) p += "/";
    p += f;
    return p;
}

// Replaces a string of the record by a copy of the text; short of memory
// (error 1) the record is left as it was and the answer is false.
bool set_text(WWWData *w, char **field, const std::string &text) {
    ZBdynamizeWWWData(w);
    if (!(w->flags & 1ul)) return false;  // (the strings stay borrowed)
    return zbnet::replace_string_or_report(w->context, field, text);
}

// Sends the whole text; false on failure.
bool send_all(int fd, const std::string &text) {
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// The wait for data on fd within timeout seconds: 0 once there is some, 2
// when the wait failed, 3 when it timed out.
int wait_data(int fd, int timeout) {
    const int r = ZBwaitSocket(fd, timeout, nullptr);
    return r < 0 ? 2 : r == 0 ? 3 : 0;
}

// The next line from the server with its line end, once one is there:
// 0 with *s and *len set, else as wait_data (3 when no line came).
int next_raw_line(Conn &c, int timeout, const char **s, size_t *len) {
    if (const int r = wait_data(c.fd, timeout)) return r;
    long n = 0;
    *s = ZBgetServerLine(&c.fb, c.fd, timeout, 0, &n, nullptr);
    if (!*s) return 3;
    *len = static_cast<size_t>(c.fb.ptr - c.fb.buf);
    return 0;
}

// One reply line without its line end, or false when none arrived.
bool get_line(Conn &c, int fd, int timeout, bool ftp, std::string *line) {
    long n = 0;
    const char *s = ZBgetServerLine(&c.fb, fd, timeout, ftp ? 1 : 0, &n, nullptr);
    if (!s) return false;
    size_t len = static_cast<size_t>(c.fb.ptr - c.fb.buf);
    while (len && (s[len - 1] == '\n' || s[len - 1] == '\r')) len--;
    line->assign(s, len);
    return true;
}

// The number at the start of a reply line, 0 when there is none.
int reply_code(const std::string &line) {
    int v = 0, i = 0;
    while (i < 3 && i < static_cast<int>(line.size()) && line[i] >= '0' && line[i] <= '9')
        v = v * 10 + (line[i++] - '0');
    return i == 3 ? v : 0;
}

// The output stream of a fetch: the caller's, or one made on first need.
struct Output {
    FILE **fpp;
    StringTable *tmpnames;
    FILE *fp = nullptr;
    char *name = nullptr;
    bool made = false;
    Output(FILE **f, StringTable *t) : fpp(f), tmpnames(t) {}
    bool create() {
        if (fp) return true;
        if (tmpnames) {
            // Created exclusively with mode 0600 by the name maker.
            name = ZBtmpFileName("zorbek", nullptr, nullptr);
            if (!name) return false;
            fp = std::fopen(name, "wb+");
            if (!fp) {
                unlink(name);
                ZBfree(name);
                name = nullptr;
                return false;
            }
        } else {
            fp = ZBtmpFILE();
            if (!fp) return false;
        }
        made = true;
        return true;
    }
    bool write(const void *p, size_t n) { return create() && std::fwrite(p, 1, n, fp) == n; }
    void discard() {
        if (fp) std::fclose(fp);
        fp = nullptr;
        if (name) {
            unlink(name);
            ZBfree(name);
        }
        name = nullptr;
        made = false;
    }
    // Success: rewound and handed over.
    int finish() {
        if (fp) {
            std::fflush(fp);
            rewind(fp);
        }
        if (name && tmpnames) {
            if (!ZBaddStringTableString(tmpnames, name, 0)) {
                discard();
                return 5;
            }
        }
        ZBfree(name);
        name = nullptr;
        if (fpp) {
            *fpp = fp;
        } else if (fp) {
            std::fclose(fp);
        }
        fp = nullptr;
        return 0;
    }
};

std::string user_agent() {
    const PgmInfo &p = globcontrol.pgminfo;
    std::string s = "User-Agent: ZORBEK System ";
    s += str(p.appname);
    s += " running ";
    s += blank(p.script) ? "(no script)" : p.script;
    s += " V";
    s += blank(p.appversion) ? "(no version)" : p.appversion;
    s += "\r\n";
    return s;
}

std::string auth_line(const WWWData *w) {
    if (!w->user || !*w->user || !w->passwd || !*w->passwd) return std::string();
    const std::string cred = std::string(w->user) + ":" + w->passwd;
    std::string out(cred.size() * 4 / 3 + 8, '\0');
    const int n = ZBencodeBase64(&out[0], static_cast<unsigned>(out.size()),
                                 reinterpret_cast<const unsigned char *>(cred.data()),
                                 static_cast<unsigned>(cred.size()), 1);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return "Authorization: Basic " + out + "\r\n";
}

std::string date_line() {
    char buf[64];
    ZBhttpDate(buf, sizeof buf, time(nullptr));
    return std::string("Date: ") + buf + "\r\n";
}

// A reply date: the toolkit's date forms, else the HTTP date forms (always
// in GMT).
bool decode_date(const std::string &text, time_t *t) {
    if (ZBdecodeTime(text.c_str(), t)) return true;
    static const char *const kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                         "%a %b %d %H:%M:%S %Y"};
    for (const char *f : kForms) {
        struct tm tm;
        std::memset(&tm, 0, sizeof tm);
        const char *end = strptime(text.c_str(), f, &tm);
        if (end && !*end) {
            *t = timegm(&tm);
            return true;
        }
    }
    return false;
}

// The bytes a reply's header block may have: like one line, so that a server
// that sends header lines for ever holds no reader for ever.
size_t header_limit() {
    const int l = globcontrol.netlinelimit;
    return l > 0 ? static_cast<size_t>(l) : 1048576u;
}

bool sends_host(const WWWData *w) { return w->host && *w->host && strcasecmp(w->host, "localhost") != 0; }

// Opens a connection to the record's host (or the proxy).
int connect_record(WWWData *w, int *fd) {
    return zbnet::connect_addr(w->addr, w->port, fd);
}

// ---- HTTP ----------------------------------------------------------------------

// Whether a reply starts with "HTTP", looking without reading: 1 yes, 0 no
// (also for a reply shorter than four bytes), -1 when nothing arrives.
int peek_status(int fd, int timeout) {
    const struct timespec step = {0, 10000000};  // 10 ms between looks at a partial start
    long waited = 0;
    for (;;) {
        if (ZBwaitSocket(fd, timeout, nullptr) <= 0) return -1;
        char head[4];
        const ssize_t k = recv(fd, head, sizeof head, MSG_PEEK);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return -1;
        if (std::memcmp(head, "HTTP", static_cast<size_t>(k)) != 0) return 0;
        if (k == 4) return 1;
        // A partial "HTTP": wait for the rest, or the end of the reply.
        struct pollfd p = {fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP))) return 0;
        if (++waited > static_cast<long>(timeout > 0 ? timeout : 1) * 100) return -1;
        nanosleep(&step, nullptr);
    }
}

struct FetchArgs {
    const char *cookie, *setcookie;
    int flags;
    time_t ifmodifiedsince;
    int *status;
};

int http_body_plain(Conn &c, WWWData *w, Output &out, bool markers, int64_t expected) {
    const size_t block = c.fb.size - 1;
    int64_t got = 0;
    for (;;) {
        if (expected >= 0 && got >= expected) break;
        if (const int r = wait_data(c.fd, w->timeout)) return r;
        size_t want = block;
        if (expected >= 0 && static_cast<int64_t>(want) > expected - got)
            want = static_cast<size_t>(expected - got);
        const ssize_t n = recv(c.fd, c.fb.buf, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 3;
        if (n == 0) break;
        if (markers) {
            static const char *const kMarks[] = {
                "Error 404", "Error code 404", "Bad script request", "404 Access denied",
                "[even tried multi]", "<title>File Not Found</title>", "<title>Not Found</title>"};
            for (const char *m : kMarks)
                if (contains_nocase(c.fb.buf, static_cast<size_t>(n), m)) return 7;
        }
        if (!out.write(c.fb.buf, static_cast<size_t>(n))) return 5;
        got += n;
    }
    if (expected >= 0 && got < expected) return 3;
    return out.create() ? 0 : 5;
}

// Reads exactly n bytes of the body into the output.
int read_exact(Conn &c, WWWData *w, Output &out, uint64_t n) {
    const size_t block = c.fb.size - 1;
    while (n) {
        if (const int r = wait_data(c.fd, w->timeout)) return r;
        const size_t want = n < block ? static_cast<size_t>(n) : block;
        const ssize_t got = recv(c.fd, c.fb.buf, want, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 3;
        if (!out.write(c.fb.buf, static_cast<size_t>(got))) return 5;
        n -= static_cast<uint64_t>(got);
    }
    return 0;
}

int http_body_chunked(Conn &c, WWWData *w, Output &out) {
    if (!out.create()) return 5;
    std::string line;
    for (;;) {
        if (!get_line(c, c.fd, w->timeout, false, &line)) return 3;
        const std::string t = trimmed(line);
        char *end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(t.c_str(), &end, 16);
        if (end == t.c_str() || errno || n > (1ull << 31)) return 3;
        if (n == 0) return 0;
        const int r = read_exact(c, w, out, n);
        if (r) return r;
        if (!get_line(c, c.fd, w->timeout, false, &line)) return 3;  // the line end after the data
    }
}

bool location_allowed(const std::string &url) {
    // Redirects lead only to other http resources.
    return strncasecmp(url.c_str(), "http://", 7) == 0;
}

int http_fetch(Conn &c, WWWData *w, const FetchArgs &a, Output &out, std::string *redirect,
               int redirects) {
    const char *method = (a.flags & 1) ? "HEAD" : "GET";
    const char *proxy = globcontrol.httpproxy;
    const bool viaproxy = proxy && !zb::is_blank_text(proxy);
    struct in_addr addr = w->addr;
    int port = w->port;
    if (viaproxy) {
        std::string ph = trimmed(proxy);
        int pp = 80;
        const size_t colon = ph.find(':');
        if (colon != std::string::npos) {
            pp = std::atoi(ph.c_str() + colon + 1);
            ph.resize(colon);
        }
        if (!ZBgetHostIPAddr(ph.c_str(), 1, &addr)) return 1;
        port = pp;
    }
    std::string req = method;
    if (viaproxy) {
        char hp[300];
        std::snprintf(hp, sizeof hp, " http://%s:%d/", str(w->host), w->port);
        req += hp;
    } else {
        req += " /";
    }
    req += request_path(w);
    if (w->search && *w->search) {
        req += "?";
        req += w->search;
    }
    req += " HTTP/1.0\r\n";
    req += user_agent();
    if (globcontrol.useremail && *globcontrol.useremail)
        req += std::string("From: ") + globcontrol.useremail + "\r\n";
    req += auth_line(w);
    if (a.ifmodifiedsince) {
        char buf[64];
        ZBhttpDate(buf, sizeof buf, a.ifmodifiedsince);
        req += std::string("If-Modified-Since: ") + buf + "\r\n";
    }
    if (!viaproxy && sends_host(w)) req += std::string("Host: ") + w->host + "\r\n";
    if (a.setcookie && *a.setcookie) req += std::string("Set-Cookie: ") + a.setcookie + "\r\n";
    if (a.cookie && *a.cookie) req += std::string("Cookie: ") + a.cookie + "\r\n";
    req += date_line();
    req += "\r\n";
    const int r = zbnet::connect_addr(addr, port, &c.fd);
    if (r) return r;
    if (!send_all(c.fd, req)) return 5;

    std::string line;
    bool first = true, chunked = false;
    int status = 0;
    int64_t length = -1;
    size_t headerbytes = 0;
    for (;;) {
        const char *s;
        size_t rawlen;
        if (const int r = next_raw_line(c, w->timeout, &s, &rawlen)) return r;
        if ((headerbytes += rawlen) > header_limit()) return 3;
        if (a.flags & 2) {
            if (!out.write(s, rawlen)) return 5;
        }
        line.assign(s, rawlen);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (first) {
            first = false;
            static const char kLong[] = "Not found - file doesn't exist or is read protected [even tried multi]";
            if (line.compare(0, 50, kLong, 50) == 0 ||
                contains_nocase(line.data(), line.size(), "404 Not Found") ||
                contains_nocase(line.data(), line.size(), "[even tried multi]") ||
                contains_nocase(line.data(), line.size(), ">File Not Found<")) {
                if (a.status) *a.status = 404;
                return 7;
            }
            if (line.compare(0, 5, "HTTP/") != 0 && line.compare(0, 5, "HTTP ") != 0) {
                // No header: the line is the start of the body.
                if (a.status) *a.status = 200;
                if (!(a.flags & 2) && !out.write(s, rawlen)) return 5;
                if (contains_nocase(s, rawlen, "Error 404") ||
                    contains_nocase(s, rawlen, "Bad script request") ||
                    contains_nocase(s, rawlen, "<title>Not Found</title>") ||
                    contains_nocase(s, rawlen, "<title>File Not Found</title>"))
                    return 7;
                return http_body_plain(c, w, out, true, -1);
            }
            const size_t sp = line.find_first_of(" \t");
            status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
            if (a.status) *a.status = status;
            // A refusal or a server failure is no body to keep.
            if (status >= 400) return 7;
            continue;
        }
        if (trimmed(line).empty()) break;
        if (starts_nocase(line, "Content-type:")) {
            if (!set_text(w, &w->mimetype, after_blank(line))) return 5;
        } else if (starts_nocase(line, "Content-length:")) {
            const std::string v = after_blank(line);
            char *end = nullptr;
            const long long sz = std::strtoll(v.c_str(), &end, 10);
            if (end != v.c_str() && sz >= 0) length = w->size = sz;
        } else if (starts_nocase(line, "Last-modified:")) {
            time_t t = 0;
            if (decode_date(after_blank(line), &t)) w->lastmodified = t;
        } else if (starts_nocase(line, "Transfer-Encoding:")) {
            if (contains_nocase(line.data() + 18, line.size() - 18, "chunked")) chunked = true;
        } else if (status == 302 && starts_nocase(line, "Location:")) {
            if (redirects <= 0) return 7;
            std::string loc = after_blank(line);
            if (!location_allowed(loc) || zbnet::has_line_end(loc.c_str(), 0)) return 7;
            *redirect = loc;
            return -1;
        }
    }
    if (status == 302) return 7;  // a redirect without a place to go
    if (!out.create()) return 5;
    if (a.flags & 1) return 0;
    if (chunked) return http_body_chunked(c, w, out);
    return http_body_plain(c, w, out, false, length);
}

// ---- FTP -----------------------------------------------------------------------

// Reads one FTP reply, storing its code.
int ftp_reply(Conn &c, WWWData *w, int *status, std::string *line) {
    if (!get_line(c, c.fd, w->timeout, true, line)) return -1;
    const int code = reply_code(*line);
    if (status) *status = code;
    return code;
}

int ftp_command(Conn &c, WWWData *w, int *status, const std::string &cmd, std::string *line) {
    if (!send_all(c.fd, cmd)) return -1;
    return ftp_reply(c, w, status, line);
}

// The passive data connection; 0, or a result code.
int ftp_passive(Conn &c, WWWData *w, int *status) {
    std::string line;
    if (ftp_command(c, w, status, "PASV\r\n", &line) != 227) return 8;
    const size_t open = line.find('(');
    unsigned long h[6];
    if (open == std::string::npos ||
        std::sscanf(line.c_str() + open + 1, "%lu,%lu,%lu,%lu,%lu,%lu", &h[0], &h[1], &h[2], &h[3],
                    &h[4], &h[5]) != 6)
        return 8;
    for (unsigned long v : h)
        if (v > 255) return 8;
    struct in_addr a;
    a.s_addr = htonl(static_cast<uint32_t>((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3]));
    // The data connection goes only to the host the control connection reached.
    struct sockaddr_in peer;
    socklen_t plen = sizeof peer;
    if (getpeername(c.fd, reinterpret_cast<struct sockaddr *>(&peer), &plen) != 0 ||
        peer.sin_addr.s_addr != a.s_addr)
        return 8;
    const int r = zbnet::connect_addr(a, static_cast<int>(h[4] * 256 + h[5]), &c.data);
    return r ? 5 : 0;
}

std::string pass_command(const WWWData *w) {
    if (w->passwd && *w->passwd) return std::string("PASS ") + w->passwd + "\r\n";
    return std::string("PASS ") + str(ZBgetUsername()) + "@\r\n";
}

std::string user_command(const WWWData *w) {
    return std::string("USER ") + (w->user && *w->user ? w->user : "anonymous") + "\r\n";
}

// Greeting and login; 0 or a result code.
int ftp_login(Conn &c, WWWData *w, int *status) {
    std::string line;
    if (ftp_reply(c, w, status, &line) != 220) return 5;
    if (ftp_command(c, w, status, user_command(w), &line) != 331) return 6;
    if (ftp_command(c, w, status, pass_command(w), &line) != 230) return 6;
    return 0;
}

int ftp_fetch(Conn &c, WWWData *w, const FetchArgs &a, Output &out) {
    int r = zbnet::connect_addr(w->addr, w->port, &c.fd);
    if (r) return r;
    if ((r = ftp_login(c, w, a.status))) return r;
    std::string line;
    if (ftp_command(c, w, a.status, "TYPE I\r\n", &line) != 200) return 5;
    if ((r = ftp_passive(c, w, a.status))) return r;
    const std::string file = w->file && w->filespecified ? w->file : "";
    int code = ftp_command(c, w, a.status, std::string("RETR ") + dir_part(w) + "/" + file + "\r\n", &line);
    if (code == 550) {
        std::string cwd = "CWD /";
        cwd += dir_part(w);
        if (!file.empty() && file != "index.html") cwd += "/" + file;
        code = ftp_command(c, w, a.status, cwd + "\r\n", &line);
        if (code == 250) code = ftp_command(c, w, a.status, "NLST\r\n", &line);
        if (code != 250 && code != 150) return 7;
    } else if (code != 150) {
        return 7;
    }
    if (!(a.flags & 1)) {
        int64_t expected = -1;
        const size_t open = line.find('(');
        if (open != std::string::npos && line[open + 1] >= '0' && line[open + 1] <= '9')
            expected = std::strtoll(line.c_str() + open + 1, nullptr, 10);
        if (!out.create()) return 5;
        int64_t got = 0;
        for (;;) {
            if (expected >= 0 && got >= expected) break;
            if (const int r = wait_data(c.data, w->timeout)) return r;
            const ssize_t n = recv(c.data, c.fb.buf, c.fb.size - 1, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return 3;
            if (n == 0) break;
            if (!out.write(c.fb.buf, static_cast<size_t>(n))) return 5;
            got += n;
        }
        if (expected >= 0 && got < expected) return 3;
    }
    ZBcloseSocket(&c.data, 0);
    if (ftp_reply(c, w, a.status, &line) != 226) return 5;
    send_all(c.fd, "QUIT\r\n");
    ZBcloseSocket(&c.fd, 5);
    return 0;
}

// ---- gopher and files ------------------------------------------------------------

int gopher_fetch(Conn &c, WWWData *w, Output &out) {
    int r = zbnet::connect_addr(w->addr, w->port, &c.fd);
    if (r) return r;
    const char *d = str(w->dir);
    const char *sel = *d == '/' ? (d[1] ? d + 2 : d + 1) : (*d ? d + 1 : d);
    if (!send_all(c.fd, std::string(sel) + "/" + file_part(w) + "\r\n")) return 5;
    if (!out.create()) return 5;
    for (;;) {
        const char *s;
        size_t len;
        if (const int r = next_raw_line(c, w->timeout, &s, &len)) return r;
        if ((len == 3 && std::memcmp(s, ".\r\n", 3) == 0) || (len == 2 && std::memcmp(s, ".\n", 2) == 0))
            return 0;
        if (!out.write(s, len)) return 5;
    }
}

int file_fetch(WWWData *w, Output &out) {
    std::string path = str(w->dir);
    const char *f = file_part(w);
    if (std::strcmp(f, "index.html") != 0 && *f) {
        path += "/";
        path += f;
    }
    struct stat64 st;
    if (stat64(path.c_str(), &st) != 0) return 7;
    w->lastmodified = st.st_mtime;
    w->size = st.st_size;
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const char *type = ZBgetMimeType(path.c_str() + dot + 1);
        if (type && !set_text(w, &w->mimetype, type)) return 5;
    }
    if (S_ISDIR(st.st_mode)) {
        DIR *d = opendir(path.c_str());
        if (!d) return 7;
        if (!out.create()) {
            closedir(d);
            return 5;
        }
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::fprintf(out.fp, "%s\n", e->d_name);
        }
        closedir(d);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) return 4;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return 7;
    out.fp = fp;
    out.tmpnames = nullptr;  // the file itself is the output
    return 0;
}

int fetch_once(const char *url, const FetchArgs &a, int redirects, WWWData *www, FILE **fpp,
               int timeout, StringTable *tmpnames, std::string *redirect) {
    if (!zbnet::network_allowed()) return 5;
    if (!url || zbnet::has_line_end(url, 0) || zbnet::has_line_end(a.cookie, 0) ||
        zbnet::has_line_end(a.setcookie, 0))
        return 5;
    WWWData priv;
    ZBinitWWWData(&priv, nullptr);
    WWWData *w = www ? www : &priv;
    struct Release {
        WWWData *w;
        ~Release() {
            if (w) ZBfreeWWWData(w);
        }
    } release{www ? nullptr : &priv};
    ZBsplitURL(w, url);
    w->timeout = timeout;
    if (zbnet::has_line_end(w->user, 0) || zbnet::has_line_end(w->passwd, 0)) return 5;
    const char *proto = str(w->proto);
    if (!strcasecmp(proto, "https")) return 4;  // no clear text where a secure channel was asked
    const bool isfile = !strcasecmp(proto, "file") || zb::is_blank_text(proto);
    if (!isfile && !ZBresolveAddr(w)) return 1;
    Output out(fpp, tmpnames);
    Conn c;
    int r;
    // The trace names scheme, host and port only: a URL may carry credentials.
    ZBtrace(kTraceFileio, kTraceHttpHi, "fetching %s URL from host `%s' port %d", proto, str(w->host),
            w->port);
    if (!strcasecmp(proto, "http"))
        r = http_fetch(c, w, a, out, redirect, redirects);
    else if (!strcasecmp(proto, "ftp"))
        r = ftp_fetch(c, w, a, out);
    else if (isfile)
        r = file_fetch(w, out);
    else if (!strcasecmp(proto, "gopher"))
        r = gopher_fetch(c, w, out);
    else
        r = 4;
    if (r == 0) return out.finish();
    out.discard();
    return r;
}

}  // namespace

namespace zbnet {

bool network_allowed() { return globcontrol.netaccess >= 1; }

bool has_line_end(const char *s, size_t n) {
    if (!s) return false;
    if (!n) n = std::strlen(s);
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\r' || s[i] == '\n' || s[i] == '\0') return true;
    return false;
}

int ftp_transfer_reply(int ctrl, int timeout, ErrorFuncP ef) {
    Conn c;
    std::string line;
    int code;
    do {
        if (!get_line(c, ctrl, timeout, true, &line)) {
            ZBerror(ef, 160);
            return 160;
        }
        code = reply_code(line);
    } while (code >= 100 && code < 200);
    if (code >= 200 && code < 300) return 0;
    ZBerror(ef, 161, line.c_str());
    return 161;
}

int connect_addr(struct in_addr addr, int port, int *fdp) {
    const int retries = globcontrol.connectretries;
    for (int attempt = 0;; attempt++) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 9;
        struct sockaddr_in sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr = addr;
        int rc;
        do {
            rc = connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            *fdp = fd;
            return 0;
        }
        close(fd);
        if (retries >= 0 && attempt >= retries) return 5;
        sleep(1);
    }
}

}  // namespace zbnet

extern "C" {

int ZBfetchURL(const char *url, const char *cookie, const char *setcookie, int flags, int redirects,
               time_t ifmodifiedsince, void *www, FILE **fpp, int timeout, int *status,
               StringTable *tmpnames) try {
    if (status) *status = 0;
    if (fpp) *fpp = nullptr;  // set only when the fetch succeeds
    const FetchArgs a = {cookie, setcookie, flags, ifmodifiedsince, status};
    std::string current = url ? url : "";
    if (!url) return 5;
    for (;;) {
        std::string next;
        const int r = fetch_once(current.c_str(), a, redirects, static_cast<WWWData *>(www), fpp,
                                 timeout, tmpnames, &next);
        if (r != -1) return r;
        ZBtrace(kTraceFileio, kTraceHttpHi, "following redirect");
        current = next;
        redirects--;
    }
} catch (...) {
    zkit::report_exception("ZBfetchURL", nullptr);
    return 5;
}

int ZBopenInternetSocket(WWWData *www, const char *mode, int *ctrlfd, int readheaders) try {
    if (ctrlfd) *ctrlfd = -1;
    if (!www || !mode || !zbnet::network_allowed()) return -1;
    if (zbnet::has_line_end(www->user, 0) || zbnet::has_line_end(www->passwd, 0) ||
        zbnet::has_line_end(www->dir, 0) || zbnet::has_line_end(www->file, 0) ||
        zbnet::has_line_end(www->host, 0))
        return -1;
    const char m = mode[0];
    for (int hop = 0; hop <= kSocketRedirects; hop++) {
        const char *proto = str(www->proto);
        if (!strcasecmp(proto, "ftp")) {
            if (!ZBresolveAddr(www)) return -1;
            Conn c;
            if (connect_record(www, &c.fd)) return -1;
            std::string line;
            if (ftp_login(c, www, nullptr)) return -1;
            if (ftp_command(c, www, nullptr, std::string("CWD /") + dir_part(www) + "\r\n", &line) != 250)
                return -1;
            if (ftp_command(c, www, nullptr, "TYPE I\r\n", &line) != 200) return -1;
            if (ftp_passive(c, www, nullptr)) return -1;
            const char *verb = m == 'a' ? "APPE " : m == 'w' ? "STOR " : "RETR ";
            if (ftp_command(c, www, nullptr, std::string(verb) + str(www->file) + "\r\n", &line) != 150)
                return -1;
            const int data = c.data;
            c.data = -1;
            if (ctrlfd) {
                *ctrlfd = c.fd;
                c.fd = -1;
            } else {
                send_all(c.fd, "QUIT\r\n");
                ZBcloseSocket(&c.fd, 5);
            }
            return data;
        }
        if (strcasecmp(proto, "http") != 0 || m == 'a' || !ZBresolveAddr(www)) return -1;
        Conn c;
        if (connect_record(www, &c.fd)) return -1;
        std::string req = m == 'r' ? "GET /" : "PUT /";
        req += request_path(www);
        if (www->search && *www->search) {
            static const char kHex[] = "0123456789ABCDEF";
            req += "?";
            for (const char *q = www->search; *q; q++) {
                const unsigned char b = static_cast<unsigned char>(*q);
                if (b == ' ') {
                    req += '+';
                } else if (b == '\r') {
                    req += "%0D%0A";
                    if (q[1] == '\n') q++;
                } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           std::strchr("._~-=&;", b)) {
                    req += static_cast<char>(b);
                } else {
                    req += '%';
                    req += kHex[b >> 4];
                    req += kHex[b & 15];
                }
            }
        }
        req += " HTTP/1.0\r\n";
        req += user_agent();
        if (globcontrol.useremail && *globcontrol.useremail)
            req += std::string("From: ") + globcontrol.useremail + "\r\n";
        req += auth_line(www);
        if (sends_host(www)) req += std::string("Host: ") + www->host + "\r\n";
        req += date_line();
        req += "\r\n";
        if (!send_all(c.fd, req)) return -1;
        // A reply without status line is body from its first byte: it is
        // recognised by peeking, so that none of it is consumed.
        const int first = peek_status(c.fd, www->timeout);
        if (first < 0) return -1;
        const bool headerless = first == 0;
        std::string line;
        if (!headerless && !get_line(c, c.fd, www->timeout, false, &line)) return -1;
        if (!headerless) {
            const size_t sp = line.find_first_of(" \t");
            const int status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
            size_t headerbytes = line.size();
            if (status == 301 || status == 302) {
                std::string loc;
                for (;;) {
                    if (!get_line(c, c.fd, www->timeout, false, &line) || trimmed(line).empty()) return -1;
                    if ((headerbytes += line.size()) > header_limit()) return -1;
                    if (starts_nocase(line, "Location:")) {
                        loc = after_blank(line);
                        break;
                    }
                }
                // (a line end inside the place would reach the next request)
                if (!location_allowed(loc) || zbnet::has_line_end(loc.c_str(), 0) ||
                    !ZBsplitURL(www, loc.c_str()))
                    return -1;
                continue;
            }
            if (status != 200) return -1;
        }
        if (readheaders && !headerless) {
            size_t headerbytes = 0;
            while (get_line(c, c.fd, www->timeout, false, &line) && !trimmed(line).empty()) {
                if ((headerbytes += line.size()) > header_limit()) return -1;
                if (starts_nocase(line, "Content-length:")) {
                    if (line.size() > 16) www->size = std::strtoll(line.c_str() + 16, nullptr, 10);
                } else if (starts_nocase(line, "Last-modified:")) {
                    time_t t = 0;
                    if (decode_date(after_blank(line), &t)) www->lastmodified = t;
                } else if (starts_nocase(line, "Content-type:")) {
                    if (!set_text(www, &www->mimetype, after_blank(line))) return -1;
                }
            }
        }
        const int fd = c.fd;
        c.fd = -1;
        return fd;
    }
    return -1;
} catch (...) {
    zkit::report_exception("ZBopenInternetSocket", nullptr);
    return -1;
}

FILE *ZBopenInternetChannel(WWWData *www, const char *mode, int *ctrlfd, int readheaders) {
    const int fd = ZBopenInternetSocket(www, mode, ctrlfd, readheaders);
    if (fd < 0) return nullptr;
    // A written stream must not end the process when the server hangs up.
    FILE *fp = mode[0] == 'r' ? fdopen(fd, "r") : zb_socket_write_stream(fd);
    if (!fp) {
        int f = fd;
        ZBcloseSocket(&f, 0);
        if (ctrlfd) ZBcloseSocket(ctrlfd, 0);
    }
    return fp;
}

}  // extern "C"
