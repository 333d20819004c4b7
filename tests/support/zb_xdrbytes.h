// Test helpers for stream bytes written by hand: a 32-bit word most
// significant byte first, and a string (count, bytes, padding to four).
#ifndef ZB_XDRBYTES_H
#define ZB_XDRBYTES_H

#include <cstdint>
#include <string>

namespace zbxdr {

// Appends w to b (a vector of any byte type).
template <class Buffer>
void put_word(Buffer *b, uint32_t w) {
    using Byte = typename Buffer::value_type;
    for (int k = 0; k < 4; k++) b->push_back(static_cast<Byte>(w >> (24 - 8 * k)));
}

// Appends s as a counted string padded with zero bytes to a multiple of four.
template <class Buffer>
void put_string(Buffer *b, const std::string &s) {
    put_word(b, static_cast<uint32_t>(s.size()));
    b->insert(b->end(), s.begin(), s.end());
    while (b->size() % 4) b->push_back(0);
}

// Writes w over the four bytes at `at`.
template <class Byte>
void set_word(Byte *at, uint32_t w) {
    for (int k = 0; k < 4; k++) at[k] = static_cast<Byte>(w >> (24 - 8 * k));
}

}  // namespace zbxdr

#endif
