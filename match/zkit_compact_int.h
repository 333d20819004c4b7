// Internal helpers of the compact structure records: byte and bit-field
// access, the format's fixed tables and the sizes that every reader derives
// from the header.
#ifndef ZKIT_COMPACT_INT_H
#define ZKIT_COMPACT_INT_H

#include <cstddef>
#include <cstdint>

#include "zkit_minimol.h"

namespace zkcompact {

// Error codes of the records.
constexpr int kErrTooLarge = 398, kErrCorrupt = 399, kErrCharge = 401, kErrIsotope = 402,
              kErrVersion = 404, kErrNotImplemented = 24;

constexpr int kMaxCount = 16383;      // field limit of na, nb, nr
constexpr int kMaxStdH = 8191;        // field limit of nstdh
constexpr uint32_t kMaxRefs = 131071; // field limit of nrefs
constexpr int kCommonerRows = 2048;

// Little-endian access, whatever the host.
inline uint32_t rd16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t rd32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void wr16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void wr32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Bit fields: width bits at position pos.
inline uint32_t field(uint32_t w, int pos, int width) { return (w >> pos) & ((1u << width) - 1u); }
inline int sfield(uint32_t w, int pos, int width) {
    const int v = static_cast<int>(field(w, pos, width));
    return v >= (1 << (width - 1)) ? v - (1 << width) : v;
}
inline uint32_t put(uint32_t v, int pos, int width) { return (v & ((1u << width) - 1u)) << pos; }

// Atom word 0.
enum : int {
    A0_TERSE = 0, A0_ELEMENT = 2, A0_NBONDS = 9, A0_HCOUNT = 13, A0_RBCOUNT = 17,
    A0_ARORING = 20, A0_ALIRING = 24, A0_VALENCE = 28
};
// Atom word 1.
enum : int {
    A1_ATYPE = 0, A1_CHARGE = 3, A1_ALLENE = 7, A1_PICENTER = 9, A1_STEREO = 10,
    A1_STEREOGROUP = 13, A1_HBOND = 17, A1_ISOTOPE = 20, A1_MOLNR = 25
};
// Bond word.
enum : int {
    B_TERSE = 0, B_ORDERF = 2, B_ARORING = 5, B_RINGCOUNT = 8, B_STEREO = 11, B_TAUT = 13,
    B_NATOMS = 16, B_BTYPE = 18
};
// Ring word.
enum : int { R_TERSE = 0, R_AROMATICF = 1, R_NATOMS = 3, R_RINGSYSTEM = 11, R_RTYPE = 16 };

// The header, decoded.
struct Header {
    int na, nb, nr, nstdh, nm, version;
    uint32_t nrefs;
};
inline Header header_of(const unsigned char *h) {
    const uint32_t w0 = rd32(h), w1 = rd32(h + 4), w2 = rd32(h + 8), w3 = rd32(h + 12);
    Header r;
    r.na = static_cast<int>(field(w0, 0, 14));
    r.nb = static_cast<int>(field(w0, 14, 14));
    r.nr = static_cast<int>(field(w1, 0, 14));
    r.nstdh = static_cast<int>(field(w1, 14, 13));
    r.nm = static_cast<int>(field(w2, 0, 9));
    r.version = static_cast<int>(field(w3, 0, 5));
    r.nrefs = field(w3, 5, 17);
    return r;
}
// Reference width in bytes: 1 while atoms and bonds both fit a byte.
inline int ref_width(int na, int nb) { return na <= 255 && nb <= 255 ? 1 : 2; }
// Offset (from the record data) of the first reference of the full layout.
inline size_t ref_base(const Header &h) {
    return 12u * size_t(h.na) + 8u * size_t(h.nb) + 8u * size_t(h.nr);
}
inline size_t full_size(const Header &h) {
    return ZB_MINIMOL_HEADER_SIZE + ref_base(h) + size_t(h.nrefs) * size_t(ref_width(h.na, h.nb));
}
inline uint32_t read_ref(const unsigned char *p, int width) { return width == 1 ? p[0] : rd16(p); }
inline void write_ref(unsigned char *p, int width, uint32_t v) {
    if (width == 1) p[0] = static_cast<unsigned char>(v);
    else wr16(p, v);
}

// The row table of frequent atom environments.
struct Commoner {
    uint32_t frequency;
    uint32_t w0, w1;
    const char *description;
};
extern const Commoner commoners[kCommonerRows];
// The first row whose words equal w0/w1 in every field but the terse code,
// or -1.
int find_commoner(uint32_t w0, uint32_t w1);

// The words of a standard hydrogen.
constexpr uint32_t kStdH0 = 0x10000204u, kStdH1 = 0x00000071u;
// Word 1 implied by a simple atom's word 0.
inline uint32_t simple_word1(uint32_t w0) {
    return 0x71u | (field(w0, A0_ARORING, 4) ? 1u << A1_PICENTER : 0u);
}
// The bits 8 and up implied by a one-byte bond: ring count = aromatic ring
// count, two atoms, a normal bond.
inline uint32_t onebyte_bond_high(uint32_t low8) {
    return put(field(low8, B_ARORING, 3), B_RINGCOUNT, 3) | put(2, B_NATOMS, 2) |
           put(2, B_BTYPE, 4);
}
constexpr uint32_t kTwoByteBondHigh = (2u << B_NATOMS) | (2u << B_BTYPE);
constexpr uint32_t kTerseRingType = 3u << R_RTYPE;

// Mass-number offsets per element 0..103.
extern const int baseisotope[104];

}  // namespace zkcompact

#endif  // ZKIT_COMPACT_INT_H
