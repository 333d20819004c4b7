// Text tools of the file layer: fields of a separator-delimited line (with
// quotes, escapes inside quotes and collapsible separator runs), and RTF
// text read token by token from an open file record.
#include "io/zkit_file_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"

#include <cstring>

namespace {

bool is_sep(const char *separators, char c) {
    return c && separators && std::strchr(separators, c) != nullptr;
}

char translate(char c) {
    switch (c) {
    case 'b': return '\b';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;
    }
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The token under construction in the record's check buffer.
struct Token {
    FileBuffer *fb;
    explicit Token(FileBuffer *b) : fb(b) { ZBresetFileBuffer(fb); }
    size_t len() const { return static_cast<size_t>(fb->ptr - fb->buf); }
    bool push(char c) {
        if (len() + 2 > fb->size && !ZBresizeFileBuffer(fb, fb->size * 2 + 64)) return false;
        *fb->ptr++ = c;
        *fb->ptr = '\0';
        return true;
    }
    void drop_last() {
        if (fb->ptr > fb->buf) *--fb->ptr = '\0';
    }
};

}  // namespace

extern "C" {

int ZBcountFileColumns(const char *line, const char *separators, int quote, int escape, int collapse) {
    if (!line || !*line) return 0;
    int n = 0;
    bool quoted = false;
    for (const char *p = line; *p; p++) {
        const char c = *p;
        if (quoted) {
            if (c == escape && p[1]) {
                p++;
                if (n < 1) n = 1;
            } else if (c == quote) {
                quoted = false;
            } else if (n < 1) {
                n = 1;
            }
            continue;
        }
        if (quote && c == quote) {
            quoted = true;
            continue;
        }
        if (n < 1) n = 1;
        if (is_sep(separators, c)) {
            n++;
            if (collapse)
                while (is_sep(separators, p[1])) p++;
        }
    }
    return n;
}

char *ZBgetFileColumn(char *line, const char *separators, int quote, int escape, int collapse,
                      char **next) {
    if (next) *next = nullptr;
    if (!line) return nullptr;
    char *w = line;
    bool quoted = false;
    for (char *p = line; *p; p++) {
        const char c = *p;
        if (quoted) {
            if (c == quote) {
                quoted = false;
            } else if (c == escape && p[1]) {
                *w++ = translate(*++p);
            } else {
                *w++ = c;
            }
            continue;
        }
        if (quote && c == quote) {
            quoted = true;
            continue;
        }
        if (is_sep(separators, c)) {
            char *rest = p + 1;
            if (collapse)
                while (is_sep(separators, *rest)) rest++;
            *w = '\0';
            if (next) *next = (collapse && !*rest) ? nullptr : rest;
            return line;
        }
        *w++ = c;
    }
    *w = '\0';
    return line;
}

char *ZBgetRTFToken(zkit_fileinfo *fi, int, int *iscontrol, int *len) {
    if (iscontrol) *iscontrol = 0;
    if (len) *len = 0;
    if (!fi) return nullptr;
    fi->status.eor = EOR_NOT;
    const int wait = (fi->readhint.rflags & 0x2) ? 1 : 0;
    Token tok(&fi->fbuf);
    bool control = false, param = false, escape = false;
    bool text = false, text_before = false;  // text collected (before a pending backslash)
    bool ended = false;
    for (;;) {
        const int c = ZBgetFileChar(fi, wait);
        if (c == EOF) {
            fi->status.eof = 1;
            ended = true;
            break;
        }
        const char ch = static_cast<char>(c);
        if (param) {
            if (ch == '-' || (ch >= '0' && ch <= '9')) {
                tok.push(ch);
                continue;
            }
            if (ch != ' ') ZBungetFileChar(fi, fi->fp, c);
            break;
        }
        if (control) {
            if ((ch >= 'a' && ch <= 'z') || ch == '\'') {
                tok.push(ch);
            } else if (ch == '*') {
                tok.push(ch);
                control = false;
                escape = false;
            } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
                tok.push(ch);
                param = true;
            } else if (is_space(c)) {
                tok.push(ch);
                break;
            } else {
                ZBungetFileChar(fi, fi->fp, c);
                break;
            }
            continue;
        }
        if (ch == '\t' || ch == '\n' || ch == '\r') continue;
        if (ch == '\\') {
            escape = !escape;
            if (escape) text_before = text;
            tok.push(ch);
            continue;
        }
        if (ch == '{' || ch == '}') {
            if (escape) {
                tok.drop_last();
                tok.push(ch);
                escape = false;
                text = true;
                continue;
            }
            if (tok.len() == 0) {
                tok.push(ch);
                break;
            }
            ZBungetFileChar(fi, fi->fp, c);
            break;
        }
        if (escape) {
            escape = false;
            if (text_before) {
                ZBungetFileChar(fi, fi->fp, c);
                ZBungetFileChar(fi, fi->fp, '\\');
                tok.drop_last();
                break;
            }
            control = true;
            if (iscontrol) *iscontrol = 1;
            ZBungetFileChar(fi, fi->fp, c);
            continue;
        }
        tok.push(ch);
        text = true;
    }
    if (ended && tok.len() == 0) return nullptr;
    if (len) *len = static_cast<int>(tok.len());
    return fi->fbuf.buf;
}

}  // extern "C"
