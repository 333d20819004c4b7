// Magic-text tests of files: definition files announce themselves in their
// first content line.
#include "zkit_core.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

FILE *open_native(const char *path) {
    if (!path) return nullptr;
    if (!strncasecmp(path, "file://", 7)) path += 7;
    return std::fopen(path, "r");
}

const char *skip_white(const char *s) {
    while (*s && (std::isspace(static_cast<unsigned char>(*s)) || static_cast<unsigned char>(*s) == 0xA0)) ++s;
    return s;
}

constexpr size_t kLineSize = 4096;  // a line piece with its terminator

// Reads the next line, or the next piece of kLineSize - 1 bytes of a
// longer one, into buf without its line end; false at the end.  (A file
// of one endless line is looked at piece by piece, never held whole.)
bool read_line(FILE *fp, char (&buf)[kLineSize]) {
    size_t n = 0;
    int c = EOF;
    while (n + 1 < kLineSize && (c = std::fgetc(fp)) != EOF && c != '\n') buf[n++] = static_cast<char>(c);
    if (n + 1 == kLineSize) {
        // (the line end right after a full piece belongs to it)
        c = std::fgetc(fp);
        if (c != '\n' && c != EOF) std::ungetc(c, fp);
    }
    if (c == EOF && n == 0) return false;
    if (n && buf[n - 1] == '\r') --n;
    buf[n] = 0;
    return true;
}

}  // namespace

extern "C" {

int ZBcheckFileMagicString(const char *path, const char *magic) {
    FILE *fp = open_native(path);
    if (!fp || !magic) {
        if (fp) std::fclose(fp);
        return 0;
    }
    char buf[kLineSize];
    int result = 0;
    while (read_line(fp, buf)) {
        // The magic may stand in a declaration, comment or '#' line (the
        // headers of the definition files); such lines are passed over.
        if (std::strstr(buf, magic)) {
            result = 1;
            break;
        }
        const char *s = skip_white(buf);
        if (!std::strncmp(s, "<?xml", 5) || !std::strncmp(s, "<!--", 4) || buf[0] == '#') continue;
        break;
    }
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
