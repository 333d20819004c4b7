// Helpers shared by the string modules of the runtime (not exported).
#ifndef ZKIT_STRING_INTERNAL_H
#define ZKIT_STRING_INTERNAL_H

namespace zkit {

// The whitespace set of the string functions: blank, tab, newline,
// carriage return, vertical tab, form feed and the byte 0xA0.
inline bool is_ws(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\v' || u == '\f' || u == 0xA0;
}

}  // namespace zkit

#endif  // ZKIT_STRING_INTERNAL_H
