// The value types' StringOutput members (internal): the bounded text
// writer they share and the registry binding.
#ifndef ZKIT_OUTPUT_INT_H
#define ZKIT_OUTPUT_INT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace zbvout {

// A text being written into a caller's buffer.  The buffer always holds a
// NUL-terminated text; what does not fit is cut at the buffer's size and
// marks the text as cut, which the member reports by returning 0.
struct Text {
    char *buf;     // the caller's buffer
    size_t size;   // bytes it holds, the NUL included
    size_t n = 0;  // bytes written, without the NUL
    bool cut;      // something did not fit

    Text(char *b, size_t s) : buf(b), size(s), cut(s == 0) {
        if (size) buf[0] = 0;
    }
    // Bytes that can still be written before the NUL.
    size_t room() const { return size ? size - 1 - n : 0; }
    void put(const char *s, size_t len) {
        if (len > room()) {
            len = room();
            cut = true;
        }
        if (len) {
            std::memcpy(buf + n, s, len);
            n += len;
            buf[n] = 0;
        }
    }
    void put(const char *s) { put(s, s ? std::strlen(s) : 0); }
    // An escape or a character's bytes: all of them, or none and the text
    // counts as cut.
    bool put_unit(const char *s, size_t len) {
        if (cut || len > room()) {
            cut = true;
            return false;
        }
        put(s, len);
        return true;
    }
    void put(char c) { put(&c, 1); }
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // The member's result; the text length counts what the buffer holds.
    int done(size_t *outlen) const {
        if (outlen) *outlen = n;
        return cut ? 0 : 1;
    }
    // A failure: the buffer emptied.
    int fail(size_t *outlen) {
        n = 0;
        if (size) buf[0] = 0;
        if (outlen) *outlen = 0;
        return 0;
    }
};

// A double in the formatter's forms (PVOUT_PRECISION, PVOUT_COMPACT,
// PVOUT_GFORMAT, else twelve decimals), bounded by the room left.
void put_double(Text &t, uint32_t flags, double value, int precision);
// strfloat of a value with a number of decimals.
void put_strfloat(Text &t, double value, int decimals);
// The name of a value in an enumeration string, or its number (wide: the
// 64-bit encoder).
void put_enum(Text &t, int64_t value, const char *penum, bool wide = false);
// A member on an inner value, its text appended to t.
int put_member(Text &t, ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, intptr_t pass,
               const char *penum, int precision, PropDefinitionP ps, int64_t idx);

inline bool has_text(const char *s) { return s && *s; }
inline bool any_sql(uint32_t flags) { return flags & PVOUT_ANYSQL; }

// Part k of a URL as text and its output and Index members number them
// (0 hash, 1 host:port, 2 host name, 4 path, 5 port, 6 scheme, 7 query,
// 8 and 11 nothing, 9 user, 10 password, 12 directory, 13 file); false for
// a URL that does not split or a part that is not one of these.
bool url_part(const char *url, int64_t k, std::string *out);

// The StringOutput member of a built-in value type, or NULL.
ZBPvStringOutputFunc builtin_output(int code);

}  // namespace zbvout

#endif
