// Stand-ins for calls into the network layer, which is being built
// elsewhere: currency conversion copies a value already in the wanted
// currency and fails cleanly (error 24) for any other, without network
// access; URLs are split into their parts as the network layer's splitter
// splits them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "types/zkit_standin_9.h"
#include "types/zkit_types_internal.h"

extern "C" {

int ZBconvertCurrency(Currency *out, const Currency *in, const char *target, ErrorFuncP ef) {
    if (!in) return 0;
    if (!target) target = globcontrol.currency ? globcontrol.currency : globcontrol.currency_default;
    if (target && std::strncmp(in->currency, target, 3) == 0 && std::strlen(target) <= 3) {
        if (out) *out = *in;
        return 1;
    }
    return ZBerror(ef, 24);
}

}  // extern "C"

namespace zb9 {

namespace {

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && zb_isblank_char(s[b])) b++;
    while (e > b && zb_isblank_char(s[e - 1])) e--;
    return s.substr(b, e - b);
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

// A file name with its fragment after the last "#".
void set_file(UrlParts *u, const std::string &file, bool fragment) {
    const size_t hash = fragment ? file.rfind('#') : std::string::npos;
    if (hash == std::string::npos) {
        u->file = file;
    } else {
        u->file = file.substr(0, hash);
        u->hash = file.substr(hash + 1);
    }
}

// A path without scheme.
void split_plain(const std::string &text, UrlParts *u) {
    u->host = "localhost";
    std::string path = text;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        u->proto = text.substr(0, colon);
        path = text.substr(colon + 1);
    } else {
        u->proto = "file";
    }
    if (path.compare(0, 2, "//") == 0) {
        const size_t slash = path.find('/', 2);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    const size_t last = path.rfind('/');
    if (last == std::string::npos) {
        u->dir = ".";
        u->file = path;
        u->filespecified = true;
        return;
    }
    u->dir = path.substr(0, last);
    const std::string rest = path.substr(last + 1);
    if (!trim(rest).empty()) {
        set_file(u, rest, true);
        u->filespecified = true;
    }
}

}  // namespace

bool split_url(const char *url, UrlParts *out) {
    if (!url) return false;
    UrlParts u;
    const std::string text(url);
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size() || text[colon + 1] != '/') {
        split_plain(text, &u);
        *out = u;
        return true;
    }
    u.proto = trim(text.substr(0, colon));
    if (u.proto.empty()) u.proto = "file";
    u.port = scheme_port(u.proto, u.port);
    size_t p = colon + 2;
    if (p < text.size() && text[p] == '/') p++;
    std::string rest = text.substr(p);
    const size_t at = rest.find('@'), query = rest.find('?');
    if (at != std::string::npos && (query == std::string::npos || query > at)) {
        const std::string info = rest.substr(0, at);
        const size_t c = info.rfind(':');
        u.user = info.substr(0, c);
        if (c != std::string::npos) u.passwd = info.substr(c + 1);
        rest = rest.substr(at + 1);
    }
    std::string path;
    if (u.proto == "file") {
        path = rest;  // no host: the path runs from the "/" before the rest
    } else {
        const size_t slash = rest.find('/');
        std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
        const size_t pc = host.rfind(':');
        if (pc != std::string::npos) {
            u.port = std::atoi(host.c_str() + pc + 1);
            host = host.substr(0, pc);
        }
        u.host = trim(host);
        if (slash == std::string::npos) {
            if (u.host.empty()) u.host = "localhost";
            *out = u;
            return true;
        }
        path = rest.substr(slash + 1);
    }
    if (!path.empty() && path.back() == '/') {
        u.dir = trim(path.substr(0, path.size() - 1));
        *out = u;
        return true;
    }
    const size_t q = path.find('?');
    const size_t split = q == std::string::npos ? path.rfind('/') : path.rfind('/', q);
    std::string file;
    if (split == std::string::npos) {
        file = trim(path);
    } else {
        u.dir = trim(path.substr(0, split));
        file = trim(path.substr(split + 1));
    }
    set_file(&u, file, q == std::string::npos);
    if (u.proto == "file" && (u.dir.empty() || (u.dir[0] != '/' && u.dir[0] != '~')))
        u.dir = "/" + u.dir;
    u.filespecified = true;
    const size_t sq = u.file.rfind('?');
    if (sq != std::string::npos) {
        u.search = u.file.substr(sq + 1);
        u.file = u.file.substr(0, sq);
    }
    *out = u;
    return true;
}

}  // namespace zb9
