// File and stream services: the growable file buffer, Base64 decoding, the
// name tests for URLs, standard streams and pipes, and the temporary
// directory.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <expat.h>

#include "runtime/zkit_chars.h"
#include "zkit_core.h"
#include "runtime/zkit_once_int.h"

namespace {

// Base64 digit values of every alphabet ("+", "-", "$" 62; "/", "_", "^"
// 63); kWhite for the skipped whitespace, -1 for anything else.
constexpr signed char kWhite = -2;
struct Base64Table {
    signed char v[256];
    constexpr Base64Table() : v() {
        // The array starts out as zeros, and 0 is the value of 'A', so every byte must first be
        // marked as no digit.
        for (int i = 0; i < 256; i++) v[i] = -1;
        for (int i = 0; i < 26; i++) {
            v[(unsigned char)('A' + i)] = (signed char)i;
            v[(unsigned char)('a' + i)] = (signed char)(26 + i);
        }
        for (int i = 0; i < 10; i++) v[(unsigned char)('0' + i)] = (signed char)(52 + i);
        v[(unsigned char)'+'] = v[(unsigned char)'-'] = v[(unsigned char)'$'] = 62;
        v[(unsigned char)'/'] = v[(unsigned char)'_'] = v[(unsigned char)'^'] = 63;
        v[(unsigned char)' '] = v[(unsigned char)'\t'] = v[(unsigned char)'\n'] = kWhite;
        v[(unsigned char)'\r'] = v[(unsigned char)'\v'] = v[(unsigned char)'\f'] = kWhite;
        v[0xA0] = kWhite;
    }
};
constexpr Base64Table kBase64;

// Null and empty paths are turned down before stat; the directory must be readable, writable and
// searchable.
bool usable_directory(const char *path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path, R_OK | W_OK | X_OK) == 0;
}

// The chosen directory, empty until chosen; plain storage so that exit
// handlers may still ask for it.
std::mutex tmpdir_mutex;
char tmpdir_choice[4096];

}  // namespace

extern "C" {

// A null argument gives a heap structure that ZBfreeFileBuffer releases, as isallocated records. A
// caller's structure has its buf overwritten without being freed, so it must not own a grown
// block. buf points into the structure itself, so a plain byte copy would still point at the
// original.
FileBuffer *ZBinitFileBuffer(FileBuffer *fb) {
    if (!fb) {
        fb = (FileBuffer *)ZBcalloc(sizeof(FileBuffer));
        if (!fb) return nullptr;
        fb->isallocated = 1;
    } else {
        fb->isallocated = 0;
    }
    fb->buf = fb->staticbuf;
    fb->size = ZB_FILEBUFFER_STATIC;
    ZBresetFileBuffer(fb);
    return fb;
}

// Keeps the current block and its size, so a grown buffer stays grown; the whole block is cleared.
void ZBresetFileBuffer(FileBuffer *fb) {
    if (!fb) return;
    fb->lc = 0;
    fb->ptr = fb->buf;
    memset(fb->buf, 0, fb->size);
}

void ZBfreeFileBuffer(FileBuffer *fb) {
    if (!fb) return;
    if (fb->buf && fb->buf != fb->staticbuf) ZBfree(fb->buf);
    fb->buf = fb->staticbuf;
    // A caller's structure is set up again on its static storage and can be used at once; a heap
    // one is gone after this.
    if (fb->isallocated)
        ZBfree(fb);
    else
        ZBinitFileBuffer(fb);
}

// Only grows: a smaller size succeeds without a change. Sizes that do not fit the 32-bit size
// field are refused, and on failure the buffer stays as it was.
int ZBresizeFileBuffer(FileBuffer *fb, size_t size) {
    if (!fb) return 0;
    if (size <= fb->size) return 1;
    if (size > UINT32_MAX) return 0;
    // The write position is kept as an offset because the block may move.
    size_t used = (size_t)(fb->ptr - fb->buf);
    char *nb;
    if (fb->buf == fb->staticbuf) {
        nb = (char *)ZBmalloc(size);
        if (!nb) return 0;
        // Takes one byte more than is used, the one at ptr, as long as it lies inside the old
        // block. The rest of the new block is not cleared.
        memcpy(nb, fb->buf, used < fb->size ? used + 1 : used);
    } else {
        nb = (char *)ZBrealloc(fb->buf, size);
        if (!nb) return 0;  // the old block stays in place
    }
    fb->buf = nb;
    fb->ptr = nb + used;
    fb->size = (uint32_t)size;
    return 1;
}

// Returns the number of bytes decoded, at most size. With a null buffer the bytes are counted but
// not stored, under the same limit.
int ZBdecodeBase64(unsigned char *buffer, size_t size, const char *text, long length) {
    if (!text) return 0;
    if (length < 0) length = (long)strlen(text);
    const unsigned char *p = (const unsigned char *)text;
    size_t out = 0;
    unsigned acc = 0;
    int bits = 0;
    for (long i = 0; i < length && out < size; i++) {
        const int v = kBase64.v[p[i]];
        if (v < 0) {
            // Whitespace is passed over; any other non-digit, '=' included, ends the decoding
            // without an error, and leftover bits are dropped. "TQ==" thus gives the single byte
            // 'M'.
            if (v == kWhite) continue;
            break;
        }
        // '^' by itself is the digit 63, so only the pair "^M" is skipped.
        if (p[i] == '^' && i + 1 < length && p[i + 1] == 'M') {  // a written-out CR
            i++;
            continue;
        }
        // For "TW" the digits are 19 and 22: acc becomes 1238 with 12 bits, the upper 8 give 77
        // ('M'), and the lower 4 (value 6) wait for the next digit.
        acc = (acc << 6) | (unsigned)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (buffer) buffer[out] = (unsigned char)(acc >> bits);
            out++;
            acc &= (1u << bits) - 1;
        }
    }
    return (int)out;
}

int ZBlooksLikeURL(const char *text, int) {
    if (!text || zb::is_blank_text(text)) return 0;
    static const char *const prefixes[] = {"news:", "gdbm:", "data:", "mailto:", "file:",
                                           "www."};
    for (const char *p : prefixes)
        if (strncmp(text, p, strlen(p)) == 0) return 1;
    const char *c = strstr(text, ":/");
    // A scheme needs at least two characters, so a drive path such as "c:/dir" is not taken for a
    // URL.
    if (!c || c - text < 2) return 0;
    if (c[2] == '/') return 1;
    if (c[2] == '\0') return 0;  // nothing after the scheme's ":/"
    // With a single slash the scheme must be all lowercase letters: "ab:/x" passes, "Ab:/x" does
    // not. With "://" the scheme is not examined.
    for (const char *p = text; p < c; p++)
        if (*p < 'a' || *p > 'z') return 0;
    return 1;
}

int ZBisBase64(const char *text, long length) {
    if (!text) return 0;
    if (length < 0) length = (long)strlen(text);
    // Both alphabets are tested in one pass, and a text mixing them, such as "a+b-c", fails both.
    // Only the characters count: '=' may stand anywhere, the length is not checked, and empty or
    // blank text passes.
    bool standard = true, urlsafe = true;
    for (long i = 0; i < length && (standard || urlsafe); i++) {
        const unsigned char c = (unsigned char)text[i];
        if (zb::is_white(c)) continue;
        if (c == '^' && i + 1 < length && text[i + 1] == 'M') {
            i++;
            continue;
        }
        const bool common = isalnum(c) || c == '=';
        if (!common && c != '+' && c != '/') standard = false;
        if (!common && c != '-' && c != '_') urlsafe = false;
    }
    return standard || urlsafe;
}

int ZBlooksLikeXML(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (zb::is_white((unsigned char)*p)) p++;
    if (*p != '<') return 0;
    size_t n = strlen(p);
    while (n > 0 && zb::is_white((unsigned char)p[n - 1])) n--;
    // n is at least 1 here because the text starts with '<'. The length limit is there because
    // XML_Parse takes an int.
    if (p[n - 1] != '>' || n > (size_t)INT32_MAX) return 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return 0;
    // The final flag says that this is the whole document, so one with unclosed elements fails.
    // Parsing from p rather than text matters because an XML declaration is accepted only at the
    // very start.
    const int ok = XML_Parse(parser, p, (int)n, 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

int ZBlooksLikeMagicFile(const char *name) {
    if (!name) return 0;
    static const char *const names[] = {"stdin",   "stdout",   "stderr",   "scratch",
                                        "<stdin>", "<stdout>", "<stderr>", "<scratch>"};
    for (const char *n : names)
        if (strcmp(name, n) == 0) return 1;
    return 0;
}

int ZBlooksLikePipe(const char *name) { return name && name[0] == '|'; }

// TMPDIR comes first, then "/tmp", then the current directory. The first success is kept, so later
// changes to TMPDIR have no effect, and the returned pointer stays valid because the storage is
// static.
const char *ZBgetCurrentTmpDir(ErrorFuncP ef) {
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> lock(tmpdir_mutex);
    if (!tmpdir_choice[0]) {
        const char *env = getenv("TMPDIR");
        const char *dir = nullptr;
        // A TMPDIR too long for the storage is passed over rather than cut short, which would name
        // a different directory.
        if (usable_directory(env) && strlen(env) < sizeof tmpdir_choice)
            dir = env;
        else if (usable_directory("/tmp"))
            dir = "/tmp";
        else if (usable_directory("."))
            dir = ".";
        if (!dir) {
            // Not cached: a later call may find a usable directory.
            ZBerror(ef, 322, ".");
            return nullptr;
        }
        strnzcpy(tmpdir_choice, dir, sizeof tmpdir_choice);
    }
    return tmpdir_choice;
}

}  // extern "C"
