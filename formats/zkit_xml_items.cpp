// XML escaping into buffers and the writers of single typed elements.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_global_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_types_internal.h"
#include "zkit_xml.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kWriteError = 39;
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The bytes one character is written as in a buffer: an entity, a blank
// for the line and tab controls, U+FFFD for other controls, else the
// character itself (as UTF-8 for a code point).
size_t unit_of(uint32_t c, bool codepoint, char out[8]) {
    if (const char *e = zbvout::xml_entity(c)) {
        const size_t n = std::strlen(e);
        std::memcpy(out, e, n);
        return n;
    }
    if (c == '\t' || c == '\n' || c == '\v' || c == '\r') {
        out[0] = ' ';
        return 1;
    }
    if (c < 0x20 || c == 0x7F || (codepoint && (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ||
                                                c == 0xFFFE || c == 0xFFFF))) {
        std::memcpy(out, kReplacement, 3);
        return 3;
    }
    if (!codepoint || c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Bytes copied unchanged into a buffer: neither an entity nor a control.
bool plain_byte(unsigned char c) {
    return c >= 0x20 && c != 0x7F && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>';
}

// Escapes n characters into dst (size bytes, or a new buffer of six bytes
// per character, which holds the longest entity of each).
template <typename C>
char *format_escaped(char *dst, size_t size, const C *text, size_t n, bool codepoint) {
    if (!dst) {
        size = 6 * n + 1;
        dst = static_cast<char *>(ZBmalloc(size));
        if (!dst) return nullptr;
    }
    if (!size) return dst;
    size_t at = 0;
    char unit[8];
    for (size_t i = 0; i < n; i++) {
        if constexpr (sizeof(C) == 1) {
            // A run of bytes written as they are goes in one copy.
            size_t j = i;
            while (j < n && plain_byte(static_cast<unsigned char>(text[j]))) j++;
            size_t run = j - i;
            if (run) {
                if (at + run + 1 > size) run = size - 1 - at;
                std::memcpy(dst + at, text + i, run);
                at += run;
                i += run;
                if (i < j || i >= n) break;
            }
        }
        const uint32_t c = codepoint ? static_cast<uint32_t>(text[i]) : static_cast<unsigned char>(text[i]);
        const size_t len = unit_of(c, codepoint, unit);
        if (at + len + 1 > size) break;
        std::memcpy(dst + at, unit, len);
        at += len;
    }
    dst[at] = 0;
    return dst;
}

const char *eol_of(const char *eol) { return eol ? eol : "\n"; }

// The tabs of an indentation, by a writer that holds the stream and
// SIGPIPE over its item (every writer here does)
void held_tabs(FILE *fp, int n) { zb_print_chars_held(fp, n, '\t'); }

// Upper bounds of the bytes the writers below put on a stream, for the hold
// of SIGPIPE: an escaped text is at most six bytes a byte (the longest
// entity), the tabs of an indentation, the attributes each with a blank,
// "=", two quotes and their escaped name and value.
size_t escaped_bound(const char *text) { return text ? 6 * std::strlen(text) : 0; }

size_t element_bound(int indent, const char *element, const char *const *attributes) {
    size_t n = (indent > 0 ? static_cast<size_t>(indent) : 0) + 1 + std::strlen(element);
    for (const char *const *a = attributes; a && a[0]; a += 2) n += 4 + escaped_bound(a[0]) + escaped_bound(a[1]);
    return n;
}

// Whether an item of at most bound bytes may raise SIGPIPE: the stream is a
// pipe or socket and the bytes may reach it now (an item that goes into the
// buffer holds nothing).  The writer holds the stream (zb_item_lock) from
// here to its last byte.
bool item_may_signal(FILE *fp, size_t bound) {
    return zb_items_may_signal_held(fp) && zb_write_may_flush(fp, bound);
}

// Escaped content on a stream: the five entities, everything else as is.
void put_escaped(FILE *fp, const char *text) {
    if (!text) return;
    const char *run = text;
    for (const char *p = text; *p; p++) {
        const char *e = zbvout::xml_entity(static_cast<unsigned char>(*p));
        if (!e) continue;
        std::fwrite(run, 1, static_cast<size_t>(p - run), fp);
        std::fputs(e, fp);
        run = p + 1;
    }
    std::fputs(run, fp);
}

// Escaped attributes, each after a blank.
void put_attributes(FILE *fp, const char *const *attributes) {
    for (const char *const *a = attributes; a && a[0]; a += 2) {
        std::fputc(' ', fp);
        put_escaped(fp, a[0]);
        std::fputs("=\"", fp);
        put_escaped(fp, a[1] ? a[1] : "");
        std::fputc('"', fp);
    }
}

// "<element" and its escaped attributes.
// (by a writer that holds the stream over its item)
void open_element(FILE *fp, int indent, const char *element, const char *const *attributes) {
    held_tabs(fp, indent);
    std::fputc('<', fp);
    std::fputs(element, fp);
    put_attributes(fp, attributes);
}

// The writers' result: 1, or 0 with error 39 after a failed write.  (Each
// writer holds SIGPIPE over its element when the stream is a pipe or
// socket: a reader gone fails the element, not the process.)
int result(FILE *fp) {
    if (!std::ferror(fp)) return 1;
    ZBerror(nullptr, kWriteError, 0L, 0L);
    return 0;
}

int text_item(FILE *fp, int indent, const char *element, const char *const *attributes, const char *content,
              const char *eol, bool escape) {
    if (!fp || !element) return 0;
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(
        zb_items_may_signal_held(fp) &&
            zb_write_may_flush(fp, element_bound(indent, element, attributes) + 4 + std::strlen(element) +
                                       (escape ? escaped_bound(content) : content ? std::strlen(content) : 0) +
                                       std::strlen(eol_of(eol))),
        fp);
    open_element(fp, indent, element, attributes);
    std::fputc('>', fp);
    if (escape) put_escaped(fp, content);
    else std::fputs(content ? content : "", fp);
    std::fprintf(fp, "</%s>%s", element, eol_of(eol));
    return result(fp);
}

bool blank(const char *s) { return zb_blank_text(s); }

}  // namespace

extern "C" {

char *ZBformatXMLString(char *dst, size_t size, const char *text, long count) {
    if (!text) {
        if (dst && size) dst[0] = 0;
        return nullptr;
    }
    size_t n = std::strlen(text);
    if (count >= 0 && static_cast<size_t>(count) < n) n = static_cast<size_t>(count);
    return format_escaped(dst, size, text, n, false);
}

char *ZBformatXMLUnicodeString(char *dst, size_t size, const wchar_t *text, long count) {
    if (!text) {
        if (dst && size) dst[0] = 0;
        return nullptr;
    }
    size_t n = std::wcslen(text);
    if (count >= 0 && static_cast<size_t>(count) < n) n = static_cast<size_t>(count);
    return format_escaped(dst, size, text, n, true);
}

int ZBwriteXMLTag(int indent, const char *tag, const char *name, const char *eol, FILE *fp, int *opened) {
    if (!fp || !tag) return 0;
    if (opened) {
        if (*opened) return 0;
        *opened = 1;
    }
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(
        item_may_signal(fp, (indent > 0 ? static_cast<size_t>(indent) : 0) + 20 + std::strlen(tag) +
                                escaped_bound(name) + std::strlen(eol_of(eol))),
        fp);
    held_tabs(fp, indent);
    if (tag[0] == '/') {
        // Closing tags carry no attributes.
        std::fprintf(fp, "</zorbek:%s>%s", tag + 1, eol_of(eol));
    } else if (name) {
        std::fprintf(fp, "<zorbek:%s name=\"", tag);
        put_escaped(fp, name);
        std::fprintf(fp, "\">%s", eol_of(eol));
    } else {
        std::fprintf(fp, "<zorbek:%s>%s", tag, eol_of(eol));
    }
    return result(fp);
}

int ZBwriteSimpleStringTag(FILE *fp, int indent, const char *tag, const char *text, const char *eol) {
    if (!fp || !tag) return 0;
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(
        item_may_signal(fp, (indent + 2 > 0 ? static_cast<size_t>(indent + 2) : 0) + 24 + 2 * std::strlen(tag) +
                                escaped_bound(text) + std::strlen(eol_of(eol))),
        fp);
    held_tabs(fp, indent + 2);
    std::fprintf(fp, "<zorbek:%s>", tag);
    put_escaped(fp, text);
    std::fprintf(fp, "</zorbek:%s>%s", tag, eol_of(eol));
    return result(fp);
}

int ZBwriteXMLNullItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                       const char *eol) {
    if (!fp || !element) return 0;
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(item_may_signal(fp, element_bound(indent, element, attributes) + 2 +
                                                      std::strlen(eol_of(eol))),
                              fp);
    open_element(fp, indent, element, attributes);
    std::fprintf(fp, "/>%s", eol_of(eol));
    return result(fp);
}

int ZBwriteXMLStringItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                         const char *text, const char *eol) {
    return text_item(fp, indent, element, attributes, text, eol, true);
}

int ZBwriteXMLLongItem(FILE *fp, int indent, const char *element, const char *const *attributes, long value,
                       const char *eol) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    return text_item(fp, indent, element, attributes, buf, eol, false);
}

int ZBwriteXMLDoubleItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                         double value, const char *eol) {
    char buf[40];
    zkit::c_snprintf(buf, sizeof buf, "%g", value);
    return text_item(fp, indent, element, attributes, buf, eol, false);
}

int ZBwriteXMLEnumItem(FILE *fp, int indent, const char *element, const char *const *attributes, int value,
                       const char *enumstr, const char *eol) {
    char buf[256];
    int failed = 0;
    ZBencodeEnum(buf, sizeof buf, value, enumstr, &failed);
    return text_item(fp, indent, element, attributes, buf, eol, true);
}

int ZBwriteXMLOrEnumItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                         uint32_t set, const char *enumstr, const char *eol) {
    char buf[4096];
    ZBencodeBitsetEnum(buf, sizeof buf, set, enumstr);
    return text_item(fp, indent, element, attributes, buf, eol, true);
}

int ZBwriteXMLOrEnum64Item(FILE *fp, int indent, const char *element, const char *const *attributes,
                           uint64_t set, const char *enumstr, const char *eol) {
    char buf[8192];
    ZBencodeBitsetEnum64(buf, sizeof buf, set, enumstr);
    return text_item(fp, indent, element, attributes, buf, eol, true);
}

int ZBwriteXMLDateItem(FILE *fp, int indent, const char *element, const char *const *attributes, time_t when,
                       const char *eol) {
    if (!when) when = std::time(nullptr);
    struct tm tmv;
    char buf[64] = "";
    if (localtime_r(&when, &tmv))
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                      tmv.tm_mday, tmv.tm_hour, tmv.tm_min);
    return text_item(fp, indent, element, attributes, buf, eol, false);
}

int ZBwriteXMLBase64Item(FILE *fp, int indent, const char *element, const char *const *attributes,
                         const unsigned char *bytes, size_t len, const char *eol) try {
    if (!fp || !element || (len && !bytes)) return 0;
    if (len > 0xBFFFFFFFu) return 0;
    // The plain variant: the standard alphabet without padding.
    std::string code(len / 3 * 4 + 4, '\0');
    const int nc = ZBencodeBase64(&code[0], static_cast<unsigned>(code.size()), bytes,
                                  static_cast<unsigned>(len), 0);
    code.resize(nc > 0 ? static_cast<size_t>(nc) : 0);
    // (the element's lines are one item: another thread's items on the
    // stream come before or after it, never between its lines)
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(zb_items_may_signal_held(fp), fp);
    held_tabs(fp, indent);
    std::fprintf(fp, "<%s encoding=\"base64\"", element);
    put_attributes(fp, attributes);
    std::fputc('>', fp);
    if (code.size() <= 71) {
        std::fputs(code.c_str(), fp);
    } else {
        std::fputs(eol_of(eol), fp);
        for (size_t at = 0; at < code.size(); at += 72) {
            held_tabs(fp, indent);
            std::fwrite(code.data() + at, 1, code.size() - at < 72 ? code.size() - at : 72, fp);
            std::fputs(eol_of(eol), fp);
        }
        held_tabs(fp, indent);
    }
    std::fprintf(fp, "</%s>%s", element, eol_of(eol));
    return result(fp);
} catch (...) {
    zkit::report_exception("ZBwriteXMLBase64Item", nullptr);
    return 0;
}

int ZBwriteXMLAliasItem(FILE *fp, int indent, const char *listname, const char *itemname, const char *aliases,
                        const char *eol) try {
    if (!fp || !listname || !itemname) return 0;
    if (blank(aliases)) return 1;
    // Words are separated by white space, 0xA0 and the list separators.
    auto sep = [](unsigned char c) { return std::strchr(" \t\r\n\v\f,:;", c) != nullptr || c == 0xA0; };
    int words = 0;
    bool in = false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(aliases); *p; p++) {
        if (sep(*p)) {
            in = false;
        } else if (!in) {
            in = true;
            words++;
        }
    }
    // (the list and its string items are one item of the stream; the
    // string items take the stream's lock again, which is recursive)
    const zb_item_lock lock(fp);
    const zb_quiet_pipe quiet(zb_items_may_signal_held(fp), fp);
    held_tabs(fp, indent);
    std::fprintf(fp, "<%s count=\"%d\">%s", listname, words, eol_of(eol));
    const char *start = aliases;
    for (const char *p = aliases;; p++) {
        if (*p && !std::strchr(",:;", *p)) continue;
        const std::string item(start, static_cast<size_t>(p - start));
        if (!item.empty()) ZBwriteXMLStringItem(fp, indent + 1, itemname, nullptr, item.c_str(), eol);
        if (!*p) break;
        start = p + 1;
    }
    held_tabs(fp, indent);
    std::fprintf(fp, "</%s>%s", listname, eol_of(eol));
    return result(fp);
} catch (...) {
    zkit::report_exception("ZBwriteXMLAliasItem", nullptr);
    return 0;
}

}  // extern "C"
