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

// Reads one line of any length into buf (grown as needed); false at the end.
bool read_line(FILE *fp, char *&buf, size_t &cap) {
    size_t n = 0;
    int c;
    while ((c = std::fgetc(fp)) != EOF) {
        if (n + 2 > cap) {
            size_t ncap = cap ? cap * 2 : 256;
            auto *nb = static_cast<char *>(ZBrealloc(buf, ncap));
            if (!nb) return false;
            buf = nb, cap = ncap;
        }
        if (c == '\n') break;
        buf[n++] = static_cast<char>(c);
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
    char *buf = nullptr;
    size_t cap = 0;
    int result = 0;
    while (read_line(fp, buf, cap)) {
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
