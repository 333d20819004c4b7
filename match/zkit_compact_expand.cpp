// Compact records, the reading side: the check of a full-layout record,
// the expansion of a terse record into the full layout, and the record
// routines the compact matchers share (the bond between two atoms, the
// allene chain through an atom).  Every count, offset and reference is
// checked before it is used: a record from a file or a blob may be
// anything.
#include <cstring>

#include "match/zkit_compact_int.h"
#include "zorbek.h"

using namespace zkcompact;

namespace {

// Error 404 for another version; 1 for version 3.
bool check_version(const Header &h, ErrorFuncP ef) {
    if (h.version == ZB_MINIMOL_VERSION) return true;
    ZBerror(ef, kErrVersion, static_cast<double>(h.version), 3.0, 3.0);
    return false;
}

// A reader of the terse input that never passes its end (an unknown
// length trusts the caller).
struct Input {
    const unsigned char *p;
    size_t pos, len;  // len 0: unknown
    bool take(size_t n) const { return len == 0 || (pos <= len && n <= len - pos); }
};

// One step of an allene walk in a record: the first atom, across a
// double bond of normal type with the atom, that is neither the atom nor
// the excluded one, is in an allene system and has more than one bond; -1
// when there is none.  Both neighbours it reports are the atom itself.
int allene_continuation(int atom, int excluded, const unsigned char *data, const Header &h,
                        int *nb, int *nb2) {
    const int w = ref_width(h.na, h.nb);
    const unsigned char *ar = data + 12 * size_t(atom);
    const uint32_t n = field(rd32(ar), A0_NBONDS, 4), off = rd32(ar + 8);
    const unsigned char *bonds = data + 12 * size_t(h.na);
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t bi = read_ref(data + off + size_t(k) * size_t(w), w);
        const unsigned char *br = bonds + 8 * size_t(bi);
        const uint32_t word = rd32(br), boff = rd32(br + 4);
        if (field(word, B_ORDERF, 3) != 2 || field(word, B_BTYPE, 4) != 2) continue;
        const uint32_t bn = field(word, B_NATOMS, 2);
        for (uint32_t q = 0; q < bn; q++) {
            const int other = static_cast<int>(read_ref(data + boff + size_t(q) * size_t(w), w));
            if (other == atom || other == excluded) continue;
            const unsigned char *orr = data + 12 * size_t(other);
            if (field(rd32(orr + 4), A1_ALLENE, 2) == 0 || field(rd32(orr), A0_NBONDS, 4) <= 1)
                continue;
            *nb = *nb2 = atom;
            return other;
        }
    }
    return -1;
}

}  // namespace

namespace {

template <int w>
CompactEns *expand_as(const void *record, size_t inlen, ErrorFuncP ef, void *buffer,
                      size_t *size) {
    if (!record) return nullptr;
    if (inlen != 0 && inlen < ZB_MINIMOL_HEADER_SIZE) {
        ZBerror(ef, kErrCorrupt);
        return nullptr;
    }
    const auto *in = static_cast<const unsigned char *>(record);
    const Header h = header_of(in);
    if (!check_version(h, ef)) return nullptr;
    if (h.nstdh > h.na || uint32_t(h.nb) > h.nrefs || h.nm > h.na || h.nb > 5 * h.na) {
        ZBerror(ef, kErrCorrupt);
        return nullptr;
    }
    const size_t need = full_size(h);
    const size_t given = size ? *size : 0;
    if (size) *size = need;
    unsigned char *out;
    if (buffer) {
        if (given < need) return nullptr;
        // Every byte of the layout is written below.
        out = static_cast<unsigned char *>(buffer);
    } else {
        out = static_cast<unsigned char *>(ZBcalloc(need));
        if (!out) {
            ZBerror(ef, 1);
            return nullptr;
        }
    }
    auto fail = [&]() -> CompactEns * {
        if (!buffer) ZBfree(out);
        ZBerror(ef, kErrCorrupt);
        return nullptr;
    };
    std::memcpy(out, in, ZB_MINIMOL_HEADER_SIZE);
    unsigned char *data = out + ZB_MINIMOL_HEADER_SIZE;
    const size_t base = ref_base(h);
    size_t running = base;
    uint64_t used = 0;  // references placed so far
    Input ip{in, ZB_MINIMOL_HEADER_SIZE, inlen};

    // Atoms: the stored ones, then the standard hydrogens.
    const int nstored = h.na - h.nstdh;
    int k = 0;
    auto put_atom = [&](uint32_t w0, uint32_t w1) {
        const uint32_t nbonds = field(w0, A0_NBONDS, 4);
        unsigned char *a = data + 12 * size_t(k);
        wr32(a, w0);
        wr32(a + 4, w1);
        wr32(a + 8, static_cast<uint32_t>(running));
        running += size_t(nbonds) * size_t(w);
        used += nbonds;
        k++;
    };
    while (k < nstored) {
        if (!ip.take(1)) return fail();
        const unsigned char *p = in + ip.pos;
        switch (p[0] & 3u) {
        case 0:
            if (!ip.take(8)) return fail();
            put_atom(rd32(p), rd32(p + 4));
            ip.pos += 8;
            break;
        case 1:
            if (!ip.take(4)) return fail();
            put_atom(rd32(p), simple_word1(rd32(p)));
            ip.pos += 4;
            break;
        case 3: {
            const Commoner &c = commoners[p[0] >> 2];
            put_atom((c.w0 & ~3u) | 3u, c.w1);
            ip.pos += 1;
            break;
        }
        default: {
            if (!ip.take(2)) return fail();
            const uint32_t v = rd16(p);
            const int repeat = static_cast<int>(field(v, 2, 3));
            const Commoner &c = commoners[v >> 5];
            if (repeat + 1 > nstored - k) return fail();
            for (int r = 0; r <= repeat; r++) put_atom((c.w0 & ~3u) | 2u, c.w1);
            ip.pos += 2;
            break;
        }
        }
        if (used > h.nrefs) return fail();
    }
    while (k < h.na) {
        put_atom(kStdH0, kStdH1);
        if (used > h.nrefs) return fail();
    }
    const uint64_t atomrefs = used;

    // Bonds and rings.
    unsigned char *bonds = data + 12 * size_t(h.na);
    for (int i = 0; i < h.nb; i++) {
        if (!ip.take(1)) return fail();
        const unsigned char *p = in + ip.pos;
        uint32_t word;
        switch (p[0] & 3u) {
        case 2:
            word = p[0] | onebyte_bond_high(p[0]);
            ip.pos += 1;
            break;
        case 1:
            if (!ip.take(2)) return fail();
            word = rd16(p) | kTwoByteBondHigh;
            ip.pos += 2;
            break;
        default:
            if (!ip.take(4)) return fail();
            word = rd32(p);
            ip.pos += 4;
            break;
        }
        const uint32_t n = field(word, B_NATOMS, 2);
        wr32(bonds + 8 * size_t(i), word);
        wr32(bonds + 8 * size_t(i) + 4, static_cast<uint32_t>(running));
        running += size_t(n) * size_t(w);
        used += n;
        if (used > h.nrefs) return fail();
    }
    unsigned char *rings = bonds + 8 * size_t(h.nb);
    for (int i = 0; i < h.nr; i++) {
        if (!ip.take(1)) return fail();
        const unsigned char *p = in + ip.pos;
        uint32_t word;
        if (p[0] & 1u) {
            if (!ip.take(2)) return fail();
            word = rd16(p) | kTerseRingType;
            ip.pos += 2;
        } else {
            if (!ip.take(4)) return fail();
            word = rd32(p);
            ip.pos += 4;
        }
        const uint32_t n = field(word, R_NATOMS, 8);
        wr32(rings + 8 * size_t(i), word);
        wr32(rings + 8 * size_t(i) + 4, static_cast<uint32_t>(running));
        running += size_t(n) * size_t(w);
        used += n;
        if (used > h.nrefs) return fail();
    }
    // Every reference the header counts has its place.
    if (used != h.nrefs) return fail();

    // The stored references: bond lists, then ring lists, behind the room
    // of the atom bond lists.
    const size_t stored = size_t(h.nrefs - atomrefs) * size_t(w);
    if (!ip.take(stored)) return fail();
    unsigned char *lists = data + base + size_t(atomrefs) * size_t(w);
    std::memcpy(lists, in + ip.pos, stored);
    for (size_t q = 0; q < stored; q += size_t(w))
        if (read_ref(lists + q, w) >= uint32_t(h.na)) return fail();

    // The atom bond lists, rebuilt from the bond atom lists: each atom's
    // fill counter may not pass its bond count, and every list ends full.
    uint8_t fill[kMaxCount + 1];
    std::memset(fill, 0, size_t(h.na));
    for (int i = 0; i < h.nb; i++) {
        const unsigned char *b = bonds + 8 * size_t(i);
        const uint32_t n = field(rd32(b), B_NATOMS, 2), off = rd32(b + 4);
        for (uint32_t q = 0; q < n; q++) {
            const uint32_t a = read_ref(data + off + size_t(q) * size_t(w), w);
            unsigned char *ar = data + 12 * size_t(a);
            if (fill[a] >= field(rd32(ar), A0_NBONDS, 4)) return fail();
            write_ref(data + rd32(ar + 8) + size_t(fill[a]) * size_t(w), w, uint32_t(i));
            fill[a]++;
        }
    }
    for (int i = 0; i < h.na; i++)
        if (fill[i] != field(rd32(data + 12 * size_t(i)), A0_NBONDS, 4)) return fail();
    // What ZBvalidateCompactEns checks holds by construction: every list
    // lies in the reference area, bond and ring lists name atoms below na
    // (checked above) and atom lists bonds below nb.
    return reinterpret_cast<CompactEns *>(out);
}

}  // namespace

extern "C" {

int ZBvalidateCompactEns(const CompactEns *record, size_t size, ErrorFuncP ef) {
    if (!record || (size != 0 && size < ZB_MINIMOL_HEADER_SIZE)) return ZBerror(ef, kErrCorrupt);
    const auto *base = reinterpret_cast<const unsigned char *>(record);
    const Header h = header_of(base);
    if (!check_version(h, ef)) return 0;
    const size_t need = full_size(h);
    if (h.nstdh > h.na || (size != 0 && size < need)) return ZBerror(ef, kErrCorrupt);
    const unsigned char *data = base + ZB_MINIMOL_HEADER_SIZE;
    const int w = ref_width(h.na, h.nb);
    const size_t lo = ref_base(h), hi = lo + size_t(h.nrefs) * size_t(w);
    // A list of n references at off lies in the reference area and names
    // objects below limit.
    auto list_ok = [&](uint32_t off, uint32_t n, uint32_t limit) {
        if (off < lo || off > hi || size_t(n) * size_t(w) > hi - off) return false;
        for (uint32_t k = 0; k < n; k++)
            if (read_ref(data + off + size_t(k) * size_t(w), w) >= limit) return false;
        return true;
    };
    for (int i = 0; i < h.na; i++) {
        const unsigned char *a = data + 12 * size_t(i);
        if (!list_ok(rd32(a + 8), field(rd32(a), A0_NBONDS, 4), uint32_t(h.nb)))
            return ZBerror(ef, kErrCorrupt);
    }
    const unsigned char *bonds = data + 12 * size_t(h.na);
    for (int i = 0; i < h.nb; i++) {
        const unsigned char *b = bonds + 8 * size_t(i);
        if (!list_ok(rd32(b + 4), field(rd32(b), B_NATOMS, 2), uint32_t(h.na)))
            return ZBerror(ef, kErrCorrupt);
    }
    const unsigned char *rings = bonds + 8 * size_t(h.nb);
    for (int i = 0; i < h.nr; i++) {
        const unsigned char *r = rings + 8 * size_t(i);
        if (!list_ok(rd32(r + 4), field(rd32(r), R_NATOMS, 8), uint32_t(h.na)))
            return ZBerror(ef, kErrCorrupt);
    }
    return 1;
}

CompactEns *ZBexpandCompressedMiniEns(const void *record, size_t inlen, ErrorFuncP ef,
                                      void *buffer, size_t *size) {
    // The references are one or two bytes wide for the whole record: the
    // expansion is laid out for each width.
    if (record && (inlen == 0 || inlen >= ZB_MINIMOL_HEADER_SIZE)) {
        const Header h = header_of(static_cast<const unsigned char *>(record));
        if (ref_width(h.na, h.nb) == 2) return expand_as<2>(record, inlen, ef, buffer, size);
    }
    return expand_as<1>(record, inlen, ef, buffer, size);
}

int ZBfindMinimolBond(int a, int b, const CompactEns *record) {
    if (!record || a < 0 || b < 0) return -1;
    const auto *base = reinterpret_cast<const unsigned char *>(record);
    const Header h = header_of(base);
    if (a >= h.na) return -1;
    const unsigned char *data = base + ZB_MINIMOL_HEADER_SIZE;
    const int w = ref_width(h.na, h.nb);
    const unsigned char *ar = data + 12 * size_t(a);
    const uint32_t n = field(rd32(ar), A0_NBONDS, 4), off = rd32(ar + 8);
    const unsigned char *bonds = data + 12 * size_t(h.na);
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t bi = read_ref(data + off + size_t(k) * size_t(w), w);
        const unsigned char *br = bonds + 8 * size_t(bi);
        const uint32_t bn = field(rd32(br), B_NATOMS, 2), boff = rd32(br + 4);
        for (uint32_t q = 0; q < bn && q < 2; q++)
            if (read_ref(data + boff + size_t(q) * size_t(w), w) == uint32_t(b))
                return static_cast<int>(bi);
    }
    return -1;
}

int ZBgetMinimolAlleneAtoms(int atom, const MinimolMatch *view, int *centre, int *end1,
                            int *end1nb, int *end1nb2, int *end2, int *end2nb, int *end2nb2) {
    int *outs[7] = {centre, end1, end1nb, end1nb2, end2, end2nb, end2nb2};
    for (int *o : outs)
        if (o) *o = -1;
    if (!view || !view->ce || atom < 0) return 0;
    const auto *base = reinterpret_cast<const unsigned char *>(view->ce);
    const Header h = header_of(base);
    if (atom >= h.na) return 0;
    const unsigned char *data = base + ZB_MINIMOL_HEADER_SIZE;
    const uint32_t kind = field(rd32(data + 12 * size_t(atom) + 4), A1_ALLENE, 2);
    if (kind == 0) return 0;
    const bool trace = (globcontrol.tracemask & 0x80u) != 0;
    if (trace) ZBtrace(0x80u, 0u, "start determination of allenic systems");
    // The chain: the start in the middle, one walk below it, one above.
    constexpr int kChain = 50, kStart = 25;
    struct Link {
        int atom, nb, nb2;
    } chain[kChain];
    chain[kStart] = {atom, -1, -1};
    auto walk = [&](int excluded, int step, int *last) {
        int cur = atom, prev = excluded, at = kStart;
        for (;;) {
            int nb = -1, nb2 = -1;
            const int next = allene_continuation(cur, prev, data, h, &nb, &nb2);
            if (next < 0 || field(rd32(data + 12 * size_t(next) + 4), A1_ALLENE, 2) != kind) break;
            at += step;
            if (at < 0 || at >= kChain) return false;
            chain[at] = {next, nb, nb2};
            prev = cur;
            cur = next;
        }
        *last = at;
        return true;
    };
    int lo = kStart, hi = kStart;
    if (!walk(-1, -1, &lo)) return 0;
    if (!walk(lo < kStart ? chain[kStart - 1].atom : -1, 1, &hi)) return 0;
    if (lo == kStart && hi == kStart) return 0;
    // A walk that starts at an end: that end joins the chain through the
    // atom next to it, as an end reached by a step does.
    if (lo == kStart) chain[kStart].nb = chain[kStart].nb2 = chain[kStart + 1].atom;
    if (hi == kStart) chain[kStart].nb = chain[kStart].nb2 = chain[kStart - 1].atom;
    if (end1) *end1 = chain[lo].atom;
    if (end1nb) *end1nb = chain[lo].nb;
    if (end1nb2) *end1nb2 = chain[lo].nb2;
    if (end2) *end2 = chain[hi].atom;
    if (end2nb) *end2nb = chain[hi].nb;
    if (end2nb2) *end2nb2 = chain[hi].nb2;
    const int n = hi - lo + 1;
    if (trace) ZBtrace(0x80u, 0u, "allene terminal atoms %d and %d", chain[lo].atom + 1, chain[hi].atom + 1);
    if (n % 2) {
        const int c = chain[lo + n / 2].atom;
        if (centre) *centre = c;
        if (trace) ZBtrace(0x80u, 0u, "allene central atom (odd) %d", c + 1);
    } else {
        const int a = chain[lo + n / 2 - 1].atom, b = chain[lo + n / 2].atom;
        if (centre) *centre = ZBfindMinimolBond(a, b, view->ce);
        if (trace) ZBtrace(0x80u, 0u, "allene central bond (even) between %d and %d", a + 1, b + 1);
    }
    if (trace) ZBtrace(0x80u, 0u, "finish determination of allenic systems");
    return n;
}

}  // extern "C"
