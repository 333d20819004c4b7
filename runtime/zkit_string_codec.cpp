// URL, data-URI, UTF-8, formula, HTML and RTF encoders and decoders.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/zkit_chars.h"
#include "zkit_core.h"

namespace {

// URL-decodes src into dst (at most cap bytes), stopping before stop (0:
// none) or after n decoded characters (negative: no limit).  Returns the
// decoded length; dst is not terminated.
size_t url_decode(char *dst, size_t cap, const char *src, int stop, long n) {
    size_t w = 0;
    if (!src) return 0;
    // A negative n counts down and never reaches 0, so only the end of the text, stop or cap ends
    // the loop. A whole %XX escape costs one of the n characters.
    for (const char *p = src; *p && w < cap && n != 0; n--) {
        // The raw character is compared, before decoding: with stop '&' an encoded %26 does not
        // end the copy but is decoded to '&'.
        if (stop && *p == (char)stop) break;
        if (*p == '+') {
            dst[w++] = ' ';
            p++;
        } else if (*p == '%' && zb::hex_value(p[1]) >= 0 && zb::hex_value(p[2]) >= 0) {
            // %41 gives 4 * 16 + 1 = 65, the letter A.
            dst[w++] = (char)(zb::hex_value(p[1]) * 16 + zb::hex_value(p[2]));
            p += 3;
        } else {
            // A '%' without two hex digits after it is ordinary text and is copied as it stands.
            dst[w++] = *p++;
        }
    }
    return w;
}

char *decode_into(char *dst, size_t size, const char *src, int stop, long n) {
    if (!dst || size == 0) return dst;
    // Decoding gets size - 1 bytes, so the returned length is at most size - 1 and the NUL fits.
    dst[url_decode(dst, size - 1, src, stop, n)] = 0;
    return dst;
}

bool url_plain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// One UTF-8 sequence of the unrestricted form; returns its length.
int encode_one(char *out, uint32_t cp) {
    // The mask keeps 31 bits, the most that the six-byte form can carry, so lead[] below is never
    // indexed past 6.
    cp &= 0x7FFFFFFFu;
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    // Each limit is the first value that no longer fits the shorter form: 2^7, 2^11, 2^16, 2^21
    // and 2^26.
    int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Bytes are filled from the last to the second, six bits each; what is left in cp then fits
    // beside the length mark in the lead byte. For 0x20AC, n is 3: the bytes AC and 82 are stored,
    // cp is down to 2, and the lead byte is E0 | 2 = E2.
    for (int i = n - 1; i > 0; i--) {
        out[i] = (char)(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = (char)(lead[n] | cp);
    return n;
}

// Length of the sequence that lead byte c starts (2 to 6), or 1 for a byte
// that stands for itself (ASCII, a stray continuation byte, 0xFE, 0xFF).
int lead_length(unsigned c) {
    if (c >= 0xFC && c <= 0xFD) return 6;
    if (c >= 0xF8 && c <= 0xFB) return 5;
    if (c >= 0xF0 && c <= 0xF7) return 4;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xC0 && c <= 0xDF) return 2;
    return 1;
}

// Lenient decoding of one character at p; returns the bytes used, 0 at the
// end of the text or when a sequence is cut short by it.
int decode_one(const unsigned char *p, uint32_t *cp) {
    unsigned c = p[0];
    if (!c) return 0;
    int n = lead_length(c);
    if (n == 1) {
        *cp = c;
        return 1;
    }
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x01 for six.
    uint32_t v = c & (0x7Fu >> n);
    for (int i = 1; i < n; i++) {
        // Testing each byte for NUL before going on keeps the loop inside the text when a sequence
        // is cut off.
        if (!p[i]) return 0;
        // The byte is not checked to be a continuation byte; its low six bits are taken whatever
        // it is. ZBpopUTF8Char is the strict counterpart.
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    *cp = v;
    return n;
}

// Superscript of a charge character, subscript of a digit.
uint32_t superscript(char c) {
    // The superscripts of 1, 2 and 3 lie apart from the block that starts at 0x2070, hence their
    // own cases. The default is meant for '4' to '9' alone, and the caller passes nothing but
    // digits, '+' and '-'.
    switch (c) {
        case '0': return 0x2070;
        case '1': return 0x00B9;
        case '2': return 0x00B2;
        case '3': return 0x00B3;
        case '+': return 0x207A;
        case '-': return 0x207B;
        default: return 0x2074 + (uint32_t)(c - '4');
    }
}

// Tells whether one of the listed tags opens at p, in plain or URL-encoded form. On success *skip
// is the length of the opening mark, so p + *skip is the tag name; on failure *skip is left unset.
bool starts_tag(const char *p, size_t *skip) {
    size_t k;
    if (*p == '<')
        k = 1;
    else if (p[0] == '%' && p[1] == '3' && (p[2] == 'C' || p[2] == 'c'))
        k = 3;
    else
        return false;
    static const char *const tags[] = {"script", "style", "frame", "iframe",
                                       "embed",  "object", "img"};
    // Only the beginning of the name is compared, ignoring case, so "frameset" matches through
    // "frame". A closing tag does not match, because its '/' comes before the name.
    for (const char *t : tags)
        if (strncasecmp(p + k, t, strlen(t)) == 0) {
            *skip = k;
            return true;
        }
    return false;
}

// Length of "<" or "%3C" at p (0 when neither), likewise ">" or "%3E".
size_t open_len(const char *p) {
    if (*p == '<') return 1;
    return (p[0] == '%' && p[1] == '3' && (p[2] == 'C' || p[2] == 'c')) ? 3 : 0;
}
size_t close_len(const char *p) {
    if (*p == '>') return 1;
    return (p[0] == '%' && p[1] == '3' && (p[2] == 'E' || p[2] == 'e')) ? 3 : 0;
}

// End of a removed element that starts at p (after its "<" and tag name is
// scanned from there): the position after its closing ">", or the end.
const char *skip_element(const char *p) {
    // The depth starts at 1 for the tag whose "<" the caller has already passed. From
    // "script>x</script>y" the first ">" leaves it at 1, "</" brings it to 0, and the next ">"
    // returns the position of y.
    int depth = 1;
    bool quoted = false;
    // prev is the last character consumed; it is needed to recognise "/>" when the ">" is reached.
    const char *prev = nullptr;
    while (*p) {
        // Between double quotes, "<" and ">" are plain text and do not change the depth.
        if (*p == '"') {
            quoted = !quoted;
            prev = p++;
            continue;
        }
        if (quoted) {
            prev = p++;
            continue;
        }
        size_t k;
        if ((k = open_len(p)) != 0) {
            if (p[k] == '/')
                depth--;
            else
                depth++;
            prev = p + k - 1;
            p += k;
            continue;
        }
        if ((k = close_len(p)) != 0) {
            // A self-closing tag has no separate end tag, so "img src=a/>" drops the depth to 0
            // here and ends at once.
            if (prev && *prev == '/') depth--;
            if (depth <= 0) return p + k;
            prev = p + k - 1;
            p += k;
            continue;
        }
        prev = p++;
    }
    // The element was never closed, so the caller finds the NUL and drops the rest of the text.
    return p;
}

}  // namespace

extern "C" {

char *strdeurlcpy(char *dst, const char *text, size_t size) {
    return decode_into(dst, size, text, 0, -1);
}

// Decodes up to the first unencoded stop character; strurlparamcpy uses it to cut a value at '&'.
char *strstpdeurlcpy(char *dst, const char *text, size_t size, int stop) {
    return decode_into(dst, size, text, stop, -1);
}

char *strndeurlcpy(char *dst, const char *text, size_t size, int n) {
    return decode_into(dst, size, text, 0, n);  // negative: no limit
}

// With keepblanks 0 white space is written as '+', otherwise as a hex escape such as %20. The
// result is always terminated when dst has room for at least the NUL, and a NULL text counts as
// empty.
char *strurlcpy(char *dst, const char *text, size_t size, int keepblanks) {
    if (!dst || size == 0) return dst;
    size_t w = 0;
    // The bytes must be unsigned: a negative char would give a negative index into hex[] after the
    // shift.
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
        if (url_plain(*p) || (!keepblanks && zb::is_space(*p))) {
            if (w + 1 > size - 1) break;
            dst[w++] = url_plain(*p) ? (char)*p : '+';
        } else {
            // An escape is written whole or not at all, so a short buffer never ends in half of a
            // %XX.
            if (w + 3 > size - 1) break;
            static const char hex[] = "0123456789ABCDEF";
            dst[w++] = '%';
            dst[w++] = hex[*p >> 4];
            dst[w++] = hex[*p & 15];
        }
    }
    dst[w] = 0;
    return dst;
}

char *strurlcat(char *dst, const char *text, size_t size, int keepblanks) {
    if (!dst) return nullptr;
    size_t n = strlen(dst);
    // There must be room for one more character besides the NUL: with size 10 a text of 9 is full.
    // NULL then tells the caller that nothing was appended. Text cut short later, inside
    // strurlcpy, is not reported.
    if (n + 1 >= size) return nullptr;
    strurlcpy(dst + n, text, size - n, keepblanks);
    return dst;
}

// Returns 1 when the parameter is found, with its decoded value in dst, else 0 with dst empty. The
// name is compared exactly and with the still encoded query; of duplicates the first wins.
int strurlparamcpy(char *dst, size_t size, const char *query, const char *name,
                   int wholetext) {
    if (dst && size) dst[0] = 0;
    if (!dst || !size || zb::is_blank_text(query) || !name) return 0;
    size_t nl = strlen(name);
    // A query with a single item. Here alone wholetext matters: text without '=' is then accepted
    // as the value itself.
    if (!strchr(query, '&')) {
        const char *eq = strchr(query, '=');
        if (!eq) {
            if (!wholetext) return 0;
            strdeurlcpy(dst, query, size);
            return 1;
        }
        if ((size_t)(eq - query) != nl || strncmp(query, name, nl) != 0) return 0;
        strdeurlcpy(dst, eq + 1, size);
        return 1;
    }
    for (const char *item = query; item;) {
        const char *end = strchr(item, '&');
        const char *eq = strchr(item, '=');
        // strchr may find the '=' of a later item. In "a&b=1" the search from "a" finds the one
        // after b, which lies behind the '&', so "a" is passed over as an item without a value.
        if (eq && (!end || eq < end) && (size_t)(eq - item) == nl &&
            strncmp(item, name, nl) == 0) {
            strstpdeurlcpy(dst, eq + 1, size, '&');
            return 1;
        }
        item = end ? end + 1 : nullptr;
    }
    return 0;
}

// Returns a block from ZBmalloc that the caller owns, or NULL when the prefix or the comma is
// missing or memory runs out.
char *ZBdecodeDataUrl(const char *url, int *length) {
    if (length) *length = 0;
    if (!url || strncmp(url, "data:", 5) != 0) return nullptr;
    const char *comma = strchr(url + 5, ',');
    if (!comma) return nullptr;
    // The length test makes sure that the seven bytes before the comma lie behind "data:", so
    // memcmp never looks back into the prefix.
    bool base64 = comma - (url + 5) >= 7 && memcmp(comma - 7, ";base64", 7) == 0;
    const char *data = comma + 1;
    size_t dlen = strlen(data);
    // Neither encoding grows when decoded, so the length of the encoded part plus a NUL is enough.
    char *buf = (char *)ZBmalloc(dlen + 1);
    if (!buf) return nullptr;
    size_t n = base64 ? (size_t)ZBdecodeBase64((unsigned char *)buf, dlen, data, (long)dlen)
                      : url_decode(buf, dlen, data, 0, -1);
    // The NUL is a convenience for text. Data may hold zero bytes, for instance from %00, so
    // *length is the reliable size.
    buf[n] = 0;
    if (length) *length = (int)n;
    return buf;
}

// Decodes a "key=value" text in place and returns text itself. Listed tags are removed, white
// space is tidied and, with dropcr, carriage returns go too, unless the key is one of names. In
// place is possible because each step writes at most as many bytes as it reads, so w never
// overtakes r. *length is -1 for a NULL text.
char *ZBdecodeURLEncoding(char *text, int dropcr, void *, int count, const char **names,
                          int *length) {
    if (length) *length = -1;
    if (!text) return nullptr;
    const char *r = text;
    while (zb::is_white(*r)) r++;
    char *w = text;
    // inkey holds until the first '='; cleaning and crdrop may be switched off there for the
    // value. after_eq marks that nothing has been stored since that '='.
    bool cleaning = true, crdrop = dropcr != 0, inkey = true, after_eq = false;
    while (*r) {
        size_t k;
        // Tags are looked for before decoding, so that plain and %3C forms are both caught and the
        // whole element is skipped undecoded.
        if (starts_tag(r, &k)) {
            r = skip_element(r + k);
            continue;
        }
        char c;
        if (*r == '+') {
            c = ' ';
            r++;
        } else if (*r == '%' && zb::hex_value(r[1]) >= 0 && zb::hex_value(r[2]) >= 0) {
            c = (char)(zb::hex_value(r[1]) * 16 + zb::hex_value(r[2]));
            r += 3;
        } else {
            c = *r++;
        }
        // At the first '=' the key is complete: it is terminated for a moment so that it can be
        // compared with names, then the '=' overwrites the NUL. The write is harmless to unread
        // input because r is already past the '='. Any later '=' belongs to the value.
        if (inkey && c == '=') {
            inkey = false;
            *w = 0;
            for (int i = 0; i < count && names; i++)
                if (names[i] && strcmp(text, names[i]) == 0) cleaning = crdrop = false;
            *w++ = '=';
            after_eq = true;
            continue;
        }
        if (c == '\r' && crdrop) continue;
        if (cleaning && zb::is_white(c)) {
            // Drops blanks at the start, after the '=' and after another blank: "k=+a++b" becomes
            // "k=a b". The first test also keeps w[-1] from reading before the buffer.
            if (w == text || after_eq || w[-1] == ' ') continue;
            c = ' ';
        }
        after_eq = false;
        *w++ = c;
    }
    *w = 0;
    // At most one blank can be left over at the end of a cleaned text. The length is taken after
    // this step.
    if (cleaning)
        while (w > text && zb::is_white(w[-1])) *--w = 0;
    if (length) *length = (int)(w - text);
    return text;
}

int utf8len(wchar_t cp) {
    uint32_t c = (uint32_t)cp & 0x7FFFFFFFu;
    if ((uint32_t)cp > 0x7FFFFFFFu) return 6;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4
           : c < 0x4000000 ? 5 : 6;
}

// Returns the position of the NUL, so that calls can be chained to append characters. dst needs up
// to 7 bytes: six for the longest form and the NUL.
char *utf8char(char *dst, wchar_t cp, int *length) {
    if (!dst) return nullptr;
    int n = encode_one(dst, (uint32_t)cp);
    dst[n] = 0;
    if (length) *length = n;
    return dst + n;
}

// Returns the bytes written without the NUL, or -1 for NULL input. With a NULL dst it just
// measures, and size is ignored.
int ZBencodeUTF8(char *dst, size_t size, const wchar_t *cps) {
    if (!cps) {
        if (dst && size) dst[0] = 0;
        return -1;
    }
    size_t used = 0;
    char tmp[8];
    for (const wchar_t *p = cps; *p; p++) {
        int n = encode_one(tmp, (uint32_t)*p);
        if (dst) {
            // A sequence is never split; output stops before the first one that does not fit.
            if (used + (size_t)n > size) break;
            memcpy(dst + used, tmp, (size_t)n);
        }
        used += (size_t)n;
    }
    // Text that fills the buffer exactly gets no NUL, so a return value equal to size means dst is
    // not terminated.
    if (dst && used < size) dst[used] = 0;
    return (int)used;
}

int ZBdecodeUTF8(wchar_t *cps, int capacity, const char *text) {
    if (!text) {
        if (cps && capacity > 0) cps[0] = 0;
        return 0;
    }
    int count = 0;
    const unsigned char *p = (const unsigned char *)text;
    uint32_t cp;
    // A return of 0 ends the loop both at the NUL and at a sequence that the end of the text cuts
    // short; the count then covers the characters before it.
    for (int n; (n = decode_one(p, &cp)) != 0; p += n) {
        if (cps) {
            // Too many characters is a failure, not a truncation; the first capacity ones have
            // already been stored. If the text fits exactly, no terminator is added below.
            if (count >= capacity) return -1;
            cps[count] = (wchar_t)cp;
        }
        count++;
    }
    if (cps && count < capacity) cps[count] = 0;
    return count;
}

// Returns the position after the character, or NULL for a malformed sequence, with *cp left at 0.
const char *ZBpopUTF8Char(const char *text, wchar_t *cp) {
    if (cp) *cp = 0;
    if (!text) return nullptr;
    const unsigned char *p = (const unsigned char *)text;
    unsigned c = p[0];
    // This includes the NUL, for which the result is already past the end of the text: a loop must
    // stop when *cp is 0 and not call again with that pointer.
    if (c < 0x80) {
        if (cp) *cp = (wchar_t)c;
        return text + 1;
    }
    int n = lead_length(c);
    if (n == 1) return nullptr;  // a stray continuation byte, 0xFE or 0xFF
    uint32_t v = c & (0x7Fu >> n);
    for (int i = 1; i < n; i++) {
        // A NUL is below 0x80 and fails here too, so a sequence cut short never leads past the
        // end.
        if (p[i] < 0x80 || p[i] > 0xBF) return nullptr;
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    if (cp) *cp = (wchar_t)v;
    return text + n;
}

char *wcsnzcpy(char *dst, const wchar_t *cps, size_t size) {
    if (!dst || size == 0) return cps ? dst : nullptr;
    if (!cps) {
        dst[0] = 0;
        return nullptr;
    }
    size_t used = 0;
    char tmp[8];
    for (const wchar_t *p = cps; *p; p++) {
        int n = encode_one(tmp, (uint32_t)*p);
        // Unlike ZBencodeUTF8 this keeps a byte for the NUL, so the result is terminated even when
        // cut.
        if (used + (size_t)n > size - 1) break;
        memcpy(dst + used, tmp, (size_t)n);
        used += (size_t)n;
    }
    dst[used] = 0;
    return dst;
}

// Writes digits after a letter as subscripts and a trailing charge as superscripts, and returns
// the bytes written.
int ZBencodeUTF8Formula(char *dst, size_t size, const char *formula) {
    if (!dst || size == 0) return 0;
    dst[0] = 0;
    if (!formula || !*formula) return 0;
    size_t len = strlen(formula), charge = len;
    auto charge_char = [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; };
    // Only a final sign makes a charge; it then reaches back over all digits and signs before it.
    // In "Ca2+" charge falls from 4 to 2, so "2+" is raised. In "H2O" it stays at 3 and the 2
    // becomes a subscript.
    if (formula[len - 1] == '+' || formula[len - 1] == '-')
        while (charge > 0 && charge_char(formula[charge - 1])) charge--;
    size_t used = 0;
    auto put = [&](const char *bytes, size_t n) {
        if (used + n > size) return false;
        memcpy(dst + used, bytes, n);
        used += n;
        return true;
    };
    char tmp[8];
    bool subscript = false;  // the previous character was a letter or subscript digit
    for (size_t i = 0; i < len; i++) {
        char c = formula[i];
        bool ok;
        if (i >= charge) {
            ok = put(tmp, (size_t)encode_one(tmp, superscript(c)));
        } else if (c >= '0' && c <= '9' && subscript) {
            ok = put(tmp, (size_t)encode_one(tmp, 0x2080u + (uint32_t)(c - '0')));
        } else {
            // Only a letter lets digits become subscripts, so the leading 2 of "2H2O" stays plain.
            // The flag is not touched by subscript digits, which keeps both digits of "C12" low.
            ok = put(&c, 1);
            subscript = isalpha((unsigned char)c) != 0;
        }
        if (!ok) break;
    }
    // There is a NUL only if a byte is left; a result equal to size is unterminated.
    if (used < size) dst[used] = 0;
    return (int)used;
}

int ZBdecodeUTF8Formula(char *dst, size_t size, const char *text) {
    if (!dst || size == 0) return 0;
    size_t w = 0;
    const unsigned char *p = (const unsigned char *)(text ? text : "");
    uint32_t cp;
    // The room is tested before decoding, which leaves the last byte for the NUL. Each character
    // gives exactly one byte.
    for (int n; w + 1 < size && (n = decode_one(p, &cp)) != 0; p += n) {
        char c;
        // Maps both raised and lowered forms back to plain digits and signs; of any other
        // character just the low 8 bits are kept.
        if (cp == 0xB2)
            c = '2';
        else if (cp == 0xB3)
            c = '3';
        else if (cp == 0xB9)
            c = '1';
        else if (cp >= 0x2070 && cp <= 0x2079)
            c = (char)('0' + (cp - 0x2070));
        else if (cp >= 0x2080 && cp <= 0x2089)
            c = (char)('0' + (cp - 0x2080));
        else if (cp == 0x207A || cp == 0x208A)
            c = '+';
        else if (cp == 0x207B || cp == 0x208B)
            c = '-';
        else
            c = (char)(cp & 0xFF);
        dst[w++] = c;
    }
    dst[w] = 0;
    return (int)w;
}

char *strhtmlcpy(char *dst, size_t size, const char *text) {
    if (!dst || size == 0) return dst;
    size_t n = 0;
    if (text) {
        for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
            // Dropping the carriage return makes a CR LF pair yield a single <BR>.
            if (*p == '\r') continue;
            const char *ent = nullptr;
            if (*p == ' ' || *p == '\t')
                ent = "&nbsp;";
            else if (*p == '\n')
                ent = "<BR>";
            else
                ent = ZBgetHTMLEntity(*p, 0);
            if (!ent) {
                if (n + 1 > size - 1) break;
                dst[n++] = (char)*p;
                continue;
            }
            size_t el = strlen(ent);
            if (n + el > size - 1) break;  // an entity is written whole or not at all
            memcpy(dst + n, ent, el);
            n += el;
        }
    }
    dst[n] = 0;
    return dst;
}

char *ZBreplaceHTMLEntities(char *text) {
    if (!text) return nullptr;
    char *w = text;
    for (const char *r = text; *r;) {
        int code = *r == '&' ? ZBdecodeHTMLEntity(r) : -1;
        // Text that does not decode to a code, a lone '&' included, is copied character by
        // character.
        if (code < 0) {
            *w++ = *r++;
            continue;
        }
        *w++ = (char)code;
        r += strlen(ZBgetHTMLEntity(code, 0));
    }
    *w = 0;
    return text;
}

// With a NULL dst the result is allocated at the exact size, whatever size says, and belongs to
// the caller. A length of 0 or more is an upper limit: a NUL before it still ends the text.
char *ZBescapeRTF(char *dst, size_t size, const char *text, int length) {
    if (!text) {
        if (dst && size) dst[0] = 0;
        return dst;
    }
    size_t n = length < 0 ? strlen(text) : strnlen(text, (size_t)length);
    if (!dst) {
        // One byte per character, one more for each escaped one, and the NUL: "a{b" needs 3 + 1 +
        // 1 = 5.
        size = n + 1;
        for (size_t i = 0; i < n; i++)
            if (strchr("\\{}", text[i])) size++;
        dst = (char *)ZBmalloc(size);
        if (!dst) return nullptr;
    }
    if (size == 0) return dst;
    size_t w = 0;
    for (size_t i = 0; i < n; i++) {
        bool esc = text[i] == '\\' || text[i] == '{' || text[i] == '}';
        // The backslash and its character go in together, so a cut text never ends in a lone
        // backslash.
        if (w + (esc ? 2 : 1) > size - 1) break;
        if (esc) dst[w++] = '\\';
        dst[w++] = text[i];
    }
    dst[w] = 0;
    return dst;
}

}  // extern "C"
