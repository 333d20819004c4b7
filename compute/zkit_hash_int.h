// Mixing steps of the 64-bit structure hash codes, shared by the atom,
// bond, molecule and ensemble codes and the chirality status.  Values are
// handled as a high and a low 32-bit word with unsigned wrap-around.
#ifndef ZKIT_HASH_INT_H
#define ZKIT_HASH_INT_H

#include <cstdint>

namespace zbhash {

inline uint32_t hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
inline uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }
inline uint64_t make(uint32_t h, uint32_t l) { return (static_cast<uint64_t>(h) << 32) | l; }

// Word rotation by n >= 1: the left rotation for 1..31; for 32 both words
// become high | low; for 33..63 each word is shifted by n - 32 with the
// other word's top bits shifted in.  A count of 0 leaves the value.
inline uint64_t rotate(uint64_t v, unsigned n) {
    if (n == 0) return v;
    unsigned a = n % 32, b = (32 - n % 32) % 32;
    uint32_t h = hi(v), l = lo(v);
    // A shift by 32 or more is undefined on a word: the words carry out
    // the reduced counts, where a count of 0 keeps the word.
    uint32_t nh = (h << a) | (b ? (l >> b) : l);
    uint32_t nl = (l << a) | (b ? (h >> b) : h);
    return make(nh, nl);
}

// Shift left by one as a 64-bit number; the new bit 0 is bit 12 XOR bit 63.
inline uint64_t feedback(uint64_t v) {
    uint64_t bit = ((v >> 12) ^ (v >> 63)) & 1u;
    return (v << 1) | bit;
}

// Plain 64-bit rotation by one.
inline uint64_t rotate1(uint64_t v) { return (v << 1) | (v >> 63); }

// Multiplication by a signed 32-bit factor sign-extended to 64 bits.
inline uint64_t times(uint64_t v, int32_t f) {
    return v * static_cast<uint64_t>(static_cast<int64_t>(f));
}

}  // namespace zbhash

#endif
