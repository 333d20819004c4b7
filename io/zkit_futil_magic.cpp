// Magic-text tests of files: definition files announce themselves in their
// first content line.
#include "zkit_core.h"
#include "runtime/zkit_global_int.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The file opened for reading without waiting in the open: a FIFO nobody
// writes to reads as empty instead of holding the caller for ever (the
// reads block again once it is open, as those of a pipe do).
FILE *open_native(const char *path) {
    if (!path) return nullptr;
    if (!strncasecmp(path, "file://", 7)) path += 7;
    const int fd = zb_open_block_file(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0, nullptr);
    FILE *fp = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!fp && fd >= 0) close(fd);
    return fp;
}

const char *skip_white(const char *s) {
    while (*s && (std::isspace(static_cast<unsigned char>(*s)) || static_cast<unsigned char>(*s) == 0xA0)) ++s;
    return s;
}

constexpr size_t kLineSize = 4096;  // a piece of a line with its terminator

// Reads the next line piece by piece into buf of size bytes (a file of one
// endless line is never held whole): found tells whether the magic text
// stands in it (the last bytes of a piece go on at the start of the next,
// so that a text across the boundary is found too, and reading stops as
// soon as it is), passed whether the line is a declaration, comment or '#'
// line.  False at the end of the input.
bool scan_line(FILE *fp, const char *magic, size_t mlen, char *buf, size_t size, bool &found,
               bool &passed) {
    size_t n = 0;
    bool first = true, any = false;
    found = passed = false;
    for (;;) {
        int c = EOF;
        bool ended = false;
        while (n + 1 < size) {
            c = std::fgetc(fp);
            if (c == EOF || c == '\n') {
                ended = true;
                break;
            }
            buf[n++] = static_cast<char>(c);
            any = true;
        }
        if (!ended) {
            // (a line end right after a full piece belongs to it)
            c = std::fgetc(fp);
            if (c == '\n' || c == EOF)
                ended = true;
            else
                std::ungetc(c, fp);
        }
        if (first && !any && c == EOF) return false;
        if (ended && n && buf[n - 1] == '\r') --n;
        buf[n] = 0;
        if (std::strstr(buf, magic)) {
            found = true;
            return true;
        }
        if (first) {
            const char *s = skip_white(buf);
            passed = !std::strncmp(s, "<?xml", 5) || !std::strncmp(s, "<!--", 4) || buf[0] == '#';
            first = false;
        }
        if (ended) return true;
        // (less than half the buffer, which holds twice the magic text:
        // every piece reads new bytes)
        const size_t carry = mlen > 1 ? std::min(mlen - 1, n) : 0;
        std::memmove(buf, buf + n - carry, carry);
        n = carry;
    }
}

}  // namespace

extern "C" {

int ZBcheckFileMagicString(const char *path, const char *magic) {
    FILE *fp = open_native(path);
    if (!fp || !magic) {
        if (fp) std::fclose(fp);
        return 0;
    }
    const size_t mlen = std::strlen(magic);
    const size_t size = std::max(kLineSize, 2 * mlen + 2);
    char *buf = static_cast<char *>(ZBmalloc(size));
    int result = 0;
    bool found = false, passed = false;
    // The magic may stand in a declaration, comment or '#' line (the
    // headers of the definition files); such lines are passed over.
    while (buf && scan_line(fp, magic, mlen, buf, size, found, passed)) {
        if (found) {
            result = 1;
            break;
        }
        if (!passed) break;
    }
    ZBfree(buf);
    std::fclose(fp);
    return result;
}

int ZBfileIsXML(const char *path) {
    FILE *fp = open_native(path);
    if (!fp) return 0;
    char head[6] = {0};
    int c;
    // Skip a byte-order mark and leading white space.
    do {
        c = std::fgetc(fp);
    } while (c == 0xEF || c == 0xBB || c == 0xBF || (c != EOF && std::isspace(c)));
    int result = 0;
    if (c == '<') {
        head[0] = '<';
        size_t n = std::fread(head + 1, 1, 4, fp);
        head[n + 1] = 0;
        result = !std::strncmp(head, "<?xml", 5) || std::isalpha(static_cast<unsigned char>(head[1])) ||
                 head[1] == '!';
    }
    std::fclose(fp);
    return result;
}

}  // extern "C"
