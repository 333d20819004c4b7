// Mail and HTTP header blocks in front of structure data.  The header is
// read with the check-line reader before format detection; what it says
// (sender, reply address, requested properties and return format, MIME type
// and transfer encoding) goes into the record's mail data, and the first
// data line is given back to the reader untouched.  The transfer encoding
// takes effect only after the header, so header lines are never decoded.
#include "io/zkit_file_int.h"
#include "io/zkit_www_int.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/zkit_chars.h"
#include "zkit_filefmt.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr const char kWords[] = " \t\n\r\v\f\xA0";
constexpr const char kValueWords[] = " \t\n\r\v\f\xA0,:;";

bool starts_nocase(const std::string &s, const char *p) {
    return strncasecmp(s.c_str(), p, std::strlen(p)) == 0;
}

std::vector<std::string> split(const std::string &s, const char *seps) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::strchr(seps, s[i]) && s[i]) i++;
        size_t j = i;
        while (j < s.size() && !(std::strchr(seps, s[j]) && s[j])) j++;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool blank_line(std::string_view s) {
    for (char c : s)
        if (!zb::is_white(static_cast<unsigned char>(c))) return false;
    return true;
}

// An address word without its enclosing marks.
std::string strip_address(std::string w) {
    static const char kMarks[] = "<\"=+";
    static const char kEnd[] = ">\"=+";
    size_t b = 0;
    while (b < w.size() && std::strchr(kMarks, w[b])) b++;
    size_t e = w.size();
    while (e > b && std::strchr(kEnd, w[e - 1])) e--;
    return w.substr(b, e - b);
}

// Replaces a text of the record's mail data by a copy; a copy that cannot
// be made leaves the old text and throws (the header read then fails with
// error 1).
void set_text(zkit_fileinfo *fi, char **field, const std::string &text) {
    if (!zbnet::replace_string(zbfile::record_context(fi), field, text)) throw std::bad_alloc();
}

// A generic header: a name of letters, digits and "-", a ":" and blank
// space, and a value without further ":", with at most two "," and one "]".
bool generic_header(const std::string &l) {
    size_t i = 0;
    while (i < l.size() && (std::isalnum(static_cast<unsigned char>(l[i])) || l[i] == '-')) i++;
    if (i == 0 || i + 1 >= l.size() || l[i] != ':' || !zb::is_white(static_cast<unsigned char>(l[i + 1])))
        return false;
    int commas = 0, brackets = 0;
    for (size_t k = i + 1; k < l.size(); k++) {
        if (l[k] == ':') return false;
        if (l[k] == ',') commas++;
        if (l[k] == ']') brackets++;
    }
    return commas <= 2 && brackets <= 1;
}

bool add_prop(zkit_fileinfo *fi, PropCode code) {
    MailData &md = fi->maildata;
    for (int i = 0; i < md.nprops; i++)
        if (md.props[i] == code) return true;
    if (md.nprops % 10 == 0) {
        ContextP ctx = zbfile::record_context(fi);
        auto *p = static_cast<PropCode *>(
            ZBcontextRealloc(md.props, sizeof(PropCode) * static_cast<size_t>(md.nprops + 10), ctx));
        if (!p) return false;
        md.props = p;
    }
    md.props[md.nprops++] = code;
    return true;
}

std::string value_after(const std::string &word) {
    const size_t eq = word.find('=');
    return eq == std::string::npos ? std::string() : word.substr(eq + 1);
}

bool subject_line(zkit_fileinfo *fi, const std::string &line) {
    for (const std::string &w : split(line, kWords)) {
        if (starts_nocase(w, "Props=")) {
            for (const std::string &name : split(value_after(w), kValueWords)) {
                PropDefinitionP def = ZBgetPropDefinition(ZBPROP(name.c_str()), 0);
                if (def && !add_prop(fi, def->pid)) return false;
            }
        } else if (starts_nocase(w, "SessionKey=")) {
            set_text(fi, &fi->maildata.sessionkey, value_after(w));
        } else if (starts_nocase(w, "Signature=")) {
            set_text(fi, &fi->maildata.signature, value_after(w));
        } else if (starts_nocase(w, "ReturnFormat=")) {
            const int row = ZBdecodeFileFormatSpec(value_after(w).c_str(), 0);
            if (row >= 0 && row < ZB_FILETAB_ROWS) fi->maildata.returnfmt = filetab[row].type;
        }
    }
    return true;
}


constexpr size_t kWriteBlock = 64 * 1024;

// A delimiter line: "--" and the boundary at the start of the line; the
// closing delimiter has "--" after the boundary.
enum class Delimiter { None, Part, Close };

Delimiter delimiter(const char *l, size_t n, const std::string &b) {
    if (n < b.size() + 2 || l[0] != '-' || l[1] != '-' || std::memcmp(l + 2, b.data(), b.size()) != 0)
        return Delimiter::None;
    const char *rest = l + 2 + b.size();
    return n >= b.size() + 4 && rest[0] == '-' && rest[1] == '-' ? Delimiter::Close : Delimiter::Part;
}

// Lines that were read by the check reader from a stream are kept in the
// read-ahead buffer; once delivered they are not needed again here.
void drop_delivered(zkit_fileinfo *fi) {
    if (fi->ahead_buf && fi->ahead_rptr == fi->ahead_wptr) {
        fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
        *fi->ahead_buf = '\0';
    }
}

// The body of a multipart message, after its header, becomes a file set of
// temporary part files (each with its own part header), deleted with the
// set.  A part without a non-blank line makes no file, nor does a part
// that cannot be opened as a record file.  0 at end of input before the
// first delimiter or when the set cannot be made.
int split_multipart(zkit_fileinfo *fi, const std::string &boundary, ErrorFuncP ef) {
    int len = 0;
    const char *l = nullptr;
    Delimiter d = Delimiter::None;
    while (d == Delimiter::None) {
        l = ZBgetFileCheckLine(&len, fi);
        if (!l) return 0;
        drop_delivered(fi);
        d = delimiter(l, static_cast<size_t>(len), boundary);
    }
    FileSetP set = ZBnewFileSet(2, ef);
    if (!set) return 0;
    const char *dir = ZBgetCurrentTmpDir(nullptr);
    std::string tmpl = dir ? dir : "/tmp";
    if (tmpl.empty() || tmpl.back() != '/') tmpl += '/';
    tmpl += "zorbekXXXXXX";
    bool more = d == Delimiter::Part;
    while (more) {
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        bool written = fd >= 0, filled = false;
        std::string pendingbytes;  // written in blocks, not line by line
        for (;;) {
            l = ZBgetFileCheckLine(&len, fi);
            if (!l) {
                more = false;
                break;
            }
            drop_delivered(fi);
            const size_t n = static_cast<size_t>(len);
            d = delimiter(l, n, boundary);
            if (d != Delimiter::None) {
                more = d == Delimiter::Part;
                break;
            }
            if (!blank_line(std::string_view(l, n))) filled = true;
            if (written) {
                pendingbytes.append(l, n);
                if (pendingbytes.size() >= kWriteBlock) {
                    written = zbfile::write_all(fd, pendingbytes.data(), pendingbytes.size());
                    pendingbytes.clear();
                }
            }
        }
        if (fd < 0) continue;
        if (written && !pendingbytes.empty()) written = zbfile::write_all(fd, pendingbytes.data(), pendingbytes.size());
        if (close(fd) != 0) written = false;
        if (!written || !filled || !ZBappendFileSet(set, name.data(), 1, nullptr)) {
            unlink(name.data());
            continue;
        }
        zkit_fileinfo *part = set->fi[set->nfiles - 1];
        part->flags |= FI_DELETE_ON_CLOSE;
        ZBtrace(zbfile::kTraceFileio, 0, "mail part %d in file `%s'", set->nfiles, name.data());
    }
    if (set->nfiles == 0) {
        ZBdeleteFileSet(set, 1, nullptr);
        return 1;
    }
    set->fimaster = fi;
    fi->fileset = set;
    return 1;
}

}  // namespace

namespace zbfile {

namespace {

constexpr const char *kSecretHeaders[] = {"Authorization:", "Proxy-Authorization:", "Cookie:", "Set-Cookie:"};

// The name of a credential or cookie header line, or NULL for another line.
const char *secret_header(const std::string &line) {
    for (const char *name : kSecretHeaders)
        if (starts_nocase(line, name)) return name;
    return nullptr;
}

}  // namespace

std::string traced_header_line(const char *text, size_t n, bool first, bool *hiding) {
    std::string line(text, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A line folded on from a credential or cookie header holds more of
    // its value: it is hidden as well.
    const bool folded = !first && !line.empty() && zb::is_white(static_cast<unsigned char>(line[0]));
    const char *secret = folded ? nullptr : secret_header(line);
    if (!folded) *hiding = secret != nullptr;
    if (folded && *hiding) return " ...";
    if (secret) return line.substr(0, std::strlen(secret)) + " ...";
    std::string out;
    for (const std::string &w : split(line, kWords)) {
        if (!out.empty()) out += ' ';
        if (starts_nocase(w, "SessionKey=") || starts_nocase(w, "Signature="))
            out += w.substr(0, w.find('=') + 1);
        else
            out += w;
    }
    return out;
}

}  // namespace zbfile

extern "C" {

MailData *ZBinitMailData(MailData *md) {
    if (md) zbfile::init_maildata(md);
    return md;
}

void ZBfreeMailData(MailData *md) {
    if (md) zbfile::free_maildata(md, nullptr);
}

int ZBcopyMailData(MailData *dst, const MailData *src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    return zbfile::copy_maildata(dst, src, nullptr) ? 1 : 0;
}

int ZBskipMailHeader(zkit_fileinfo *fi, ErrorFuncP ef) try {
    if (!fi) return 0;
    MailData &md = fi->maildata;
    MailEncoding encoding = md.encoding;
    bool first = true, continuable = false, multipart = false;
    bool hiding = false;  // the header line traced last was hidden
    std::string pending;  // a line read ahead by a Content-Type value
    zbfile::CheckMark mark, pendingmark;
    auto finish = [&](int r) {
        md.encoding = encoding;
        return r;
    };
    // The line read last is data: the readers go back to its start.
    auto push = [&](const std::string &) {
        zbfile::check_return(fi, mark);
        return finish(1);
    };
    for (;;) {
        std::string raw;
        if (!pending.empty()) {
            raw.swap(pending);
            mark = pendingmark;
        } else {
            mark = zbfile::check_mark(fi);
            int len = 0;
            const char *l = ZBgetFileCheckLine(&len, fi);
            if (!l) {
                if (first) zbfile::check_return(fi, mark);
                return finish(first ? 1 : 0);
            }
            raw.assign(l, static_cast<size_t>(len));
        }
        std::string line = raw;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        ZBtrace(zbfile::kTraceFileio, 0, "mail check line |%s|",
                zbfile::traced_header_line(line.data(), line.size(), first, &hiding).c_str());
        if (first) {
            first = false;
            if ((fi->flags & FI_BINARY) || blank_line(line)) return push(raw);
        } else if (blank_line(line)) {
            if (!multipart || !md.mimeboundary || !*md.mimeboundary || fi->fileset ||
                zbfile::opening_set_member())
                return finish(1);
            return finish(split_multipart(fi, md.mimeboundary, ef));
        }
        if (continuable && !line.empty() && zb::is_white(static_cast<unsigned char>(line[0]))) continue;
        continuable = false;
        if (starts_nocase(line, "HTTP/1.0 200 OK") || starts_nocase(line, "HTTP 200 Document follows"))
            continue;
        const unsigned char c0 = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
        if (!(c0 >= 'A' && c0 <= 'Z') || starts_nocase(line, "ID:")) return push(raw);
        if (starts_nocase(line, "From: ")) {
            const std::vector<std::string> words = split(line.substr(6), kWords);
            std::string pick;
            for (const std::string &w : words)
                if (w.find('@') != std::string::npos ||
                    (w.find('.') != std::string::npos && w.back() != '.')) {
                    pick = w;
                    break;
                }
            if (pick.empty())
                for (const std::string &w : split(line, kWords))
                    if (w.size() > 2 && w.front() == '<' && w.back() == '>') {
                        pick = w;
                        break;
                    }
            if (!pick.empty()) set_text(fi, &md.from, strip_address(pick));
        } else if (starts_nocase(line, "Content-Transfer-Encoding: ")) {
            static const struct {
                const char *name;
                MailEncoding enc;
            } kEnc[] = {{"7bit", MAILENCODING_ASCII}, {"8bit", MAILENCODING_ISO},
                        {"base64", MAILENCODING_BASE64}, {"quoted-printable", MAILENCODING_QUOTED},
                        {"utf8", MAILENCODING_UTF8}};
            bool found = false;
            for (const std::string &w : split(line.substr(27), kWords)) {
                for (const auto &e : kEnc)
                    if (strlazycmp(w.c_str(), e.name) == 0) {
                        encoding = e.enc;
                        found = true;
                        break;
                    }
                if (found) break;
            }
        } else if (starts_nocase(line, "Content-Type: ")) {
            std::string value = line.substr(14);
            for (;;) {
                pendingmark = zbfile::check_mark(fi);
                int len = 0;
                const char *l = ZBgetFileCheckLine(&len, fi);
                if (!l) break;
                std::string next(l, static_cast<size_t>(len));
                if (next.empty() || !zb::is_white(static_cast<unsigned char>(next[0])) || blank_line(next)) {
                    pending = next;
                    break;
                }
                while (!next.empty() && (next.back() == '\n' || next.back() == '\r')) next.pop_back();
                value += " " + next;
            }
            const std::vector<std::string> words = split(value, kValueWords);
            if (!words.empty()) {
                std::string t = words[0];
                for (char &ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                set_text(fi, &md.mimetype, t);
                if (t == "multipart/mixed" || t == "multipart/alternative") multipart = true;
            }
            for (const std::string &w : words)
                if (starts_nocase(w, "boundary=")) {
                    std::string b = w.substr(9);
                    while (!b.empty() && (b[0] == '"' || b[0] == ' ' || b[0] == '\t')) b.erase(0, 1);
                    while (!b.empty() && (b.back() == '"' || b.back() == ' ' || b.back() == '\t')) b.pop_back();
                    set_text(fi, &md.mimeboundary, b);
                }
            continuable = true;
        } else if (line.compare(0, 6, "Reply-") == 0) {
            for (const std::string &w : split(line, kWords))
                if (w.find('@') != std::string::npos || w.find('.') != std::string::npos) {
                    set_text(fi, &md.replyto, strip_address(w));
                    break;
                }
        } else if (starts_nocase(line, "Subject: ")) {
            if (!subject_line(fi, line)) return finish(0);
        } else if (starts_nocase(line, "From ")) {
            continue;
        } else if (generic_header(line)) {
            continuable = true;
        } else {
            return push(raw);
        }
    }
} catch (...) {
    zkit::report_exception("ZBskipMailHeader", ef);
    return 0;
}

}  // extern "C"
