// Generator of the row table of the compact records (the frequent atom
// environments addressed by the one- and two-byte atom forms).
//
//   zkit_commoners_gen OUTPUT.cpp CORPUS.smi[.gz] ...
//
// Every structure of the corpus files (SMILES, first word of a line) is
// encoded as a full record; the attribute words of its atoms (standard
// hydrogens and stereo atoms left out) are counted, and the rows are filled
// in descending order of count around the fixed rows of the format, with
// the repeated rows of the format's layout.  When the corpus has fewer
// environments than free rows, the rest are its environments in the
// second, third ... molecule of a structure.  The table is written once and
// never regenerated for a released build: records are portable only
// between builds that share it.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

struct Row {
    uint32_t frequency = 0, w0 = 0, w1 = 0;
    std::string description;
    bool set = false;
};

uint32_t rd32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t bits(uint32_t w, int pos, int width) { return (w >> pos) & ((1u << width) - 1u); }
int sbits(uint32_t w, int pos, int width) {
    const int v = static_cast<int>(bits(w, pos, width));
    return v >= (1 << (width - 1)) ? v - (1 << width) : v;
}

std::string describe(uint32_t w0, uint32_t w1) {
    const int el = static_cast<int>(bits(w0, 2, 7));
    const char *sym = el <= ZB_NELEMENTS && eldata[el].symbol ? eldata[el].symbol : "?";
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s:b%u:h%u:rb%u:a%u:r%u:v%u:t%u:c%d:al%u:p%u:s%u:g%d:hb%u:i%u:m%u",
                  sym, bits(w0, 9, 4), bits(w0, 13, 4), bits(w0, 17, 3), bits(w0, 20, 4),
                  bits(w0, 24, 4), bits(w0, 28, 4), bits(w1, 0, 3), sbits(w1, 3, 4) + 2,
                  bits(w1, 7, 2), bits(w1, 9, 1), bits(w1, 10, 3), sbits(w1, 13, 4),
                  bits(w1, 17, 3), bits(w1, 20, 5), bits(w1, 25, 7) + 1);
    return buf;
}

void count_file(const char *path, std::map<uint64_t, uint64_t> *counts, long *nstruct) {
    gzFile f = gzopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return;
    }
    char line[8192];
    while (gzgets(f, line, sizeof line)) {
        std::string s(line);
        const size_t cut = s.find_first_of(" \t\r\n");
        s = s.substr(0, cut);
        if (s.empty()) continue;
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, s.c_str(), 0, nullptr, nullptr, nullptr);
        if (!ens) continue;
        size_t n = 0;
        CompactEns *rec = ZBencodeMiniEns(ens, 0, nullptr, nullptr, &n);
        if (rec) {
            const auto *b = reinterpret_cast<const unsigned char *>(rec);
            const int na = static_cast<int>(bits(rd32(b), 0, 14));
            const int nstdh = static_cast<int>(bits(rd32(b + 4), 14, 13));
            for (int i = 0; i < na - nstdh; i++) {
                const uint32_t w0 = rd32(b + 20 + 12 * i) & ~3u, w1 = rd32(b + 24 + 12 * i);
                if (bits(w1, 10, 3)) continue;  // stereo atoms are never table atoms
                (*counts)[uint64_t(w0) << 32 | w1]++;
            }
            ZBfree(rec);
            (*nstruct)++;
        }
        ZBdestroyEns(ens, nullptr);
    }
    gzclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp CORPUS.smi[.gz] ...\n", argv[0]);
        return 2;
    }
    ZBinit(nullptr, 0, nullptr, 1, "commoners", "commoners", nullptr, 7);
    std::map<uint64_t, uint64_t> counts;
    long nstruct = 0;
    for (int i = 2; i < argc; i++) count_file(argv[i], &counts, &nstruct);

    std::vector<Row> rows(2048);
    const struct {
        int row;
        uint32_t f, w0, w1;
        const char *d;
    } fixed[] = {
        {0, 47823, 0x4014261B, 0x00000271, "C:b3:h1:rb2:a1:r0:v4:t1:c0:al0:p1:s0:g0:hb0:i0:m1"},
        {1, 40670, 0x4000481B, 0x00000071, "C:b4:h2:rb0:a0:r0:v4:t1:c0:al0:p0:s0:g0:hb0:i0:m1"},
        {2, 33666, 0x10000207, 0x02000071, "H:b1:h0:rb0:a0:r0:v1:t1:c0:al0:p0:s0:g0:hb0:i0:m2"},
        {6, 22973, 0x20000223, 0x00060271, "O:b1:h0:rb0:a0:r0:v2:t1:c0:al0:p1:s0:g0:hb3:i0:m1"},
        {10, 10537, 0x4F24261B, 0x00000271, "C:b3:h1:rb2:a2:r15:v4:t1:c0:al0:p1:s0:g0:hb0:i0:m1"},
        {256, 51, 0x4000061E, 0x00000279, "N:b3:h0:rb0:a0:r0:v4:t1:c1:al0:p1:s0:g0:hb0:i0:m1"},
        {2047, 1, 0x000000FE, 0x00000271, "Eu:b0:h0:rb0:a0:r0:v0:t1:c0:al0:p1:s0:g0:hb0:i0:m1"},
    };
    std::map<uint64_t, bool> taken;
    for (const auto &f : fixed) {
        rows[size_t(f.row)] = {f.f, f.w0, f.w1, f.d, true};
        taken[uint64_t(f.w0 & ~3u) << 32 | f.w1] = true;
    }
    // The repeated rows: row 11 repeats row 0, the 565 rows before the
    // last repeat the first free rows in order.
    const int kRepeatFirst = 2047 - 565;
    // Corpus words by descending count (ties by word), fixed words left out.
    std::vector<std::pair<uint64_t, uint64_t>> byfreq;
    for (const auto &c : counts)
        if (!taken.count(c.first)) byfreq.push_back({c.second, c.first});
    std::sort(byfreq.begin(), byfreq.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // A corpus of too few environments is extended by its own environments
    // in the second, third ... molecule of a structure (salts, mixtures),
    // in the same order, counted once.
    {
        std::map<uint64_t, bool> have(taken);
        for (const auto &b : byfreq) have[b.second] = true;
        const size_t base = byfreq.size();
        for (uint32_t mol = 1; mol < 128 && byfreq.size() < 2048; mol++)
            for (size_t i = 0; i < base && byfreq.size() < 2048; i++) {
                const uint64_t w = byfreq[i].second;
                if (((w >> 25) & 0x7F) != 0) continue;
                const uint64_t v = (w & ~(uint64_t(0x7F) << 25)) | uint64_t(mol) << 25;
                if (have.count(v)) continue;
                have[v] = true;
                byfreq.push_back({1, v});
            }
    }
    const uint64_t row0count = counts.count(uint64_t(0x4014261Bu & ~3u) << 32 | 0x271u)
                                   ? counts[uint64_t(0x4014261Bu & ~3u) << 32 | 0x271u]
                                   : 1;
    size_t next = 0;
    std::vector<int> filled;
    for (int r = 0; r < kRepeatFirst; r++) {
        if (rows[size_t(r)].set || r == 11) continue;
        if (next >= byfreq.size()) {
            std::fprintf(stderr, "corpus too small: %zu distinct atoms\n", byfreq.size());
            return 1;
        }
        const uint64_t word = byfreq[next].second;
        const uint64_t scaled = byfreq[next].first * 47823u / row0count;
        next++;
        // Frequencies fall from row to row and stay at or above the next
        // fixed row's.
        uint32_t lower = 1, upper = rows[size_t(r - 1)].frequency;
        for (const auto &f : fixed)
            if (f.row > r) {
                lower = f.f;
                break;
            }
        uint32_t fq = static_cast<uint32_t>(std::min<uint64_t>(scaled, upper));
        fq = std::max(fq, lower);
        const uint32_t terse = r < 256 ? 3u : 2u;
        const uint32_t w0 = static_cast<uint32_t>(word >> 32) | terse, w1 = static_cast<uint32_t>(word);
        rows[size_t(r)] = {fq, w0, w1, describe(w0, w1), true};
        filled.push_back(r);
    }
    rows[11] = rows[0];
    rows[11].frequency = rows[10].frequency;
    for (int k = 0; k < 565; k++) {
        const Row &src = rows[size_t(filled[size_t(k)])];
        Row &dst = rows[size_t(kRepeatFirst + k)];
        dst = src;
        dst.w0 = (src.w0 & ~3u) | 2u;
        dst.frequency = 1;
    }

    FILE *out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out,
                 "// The row table of the compact records: frequent atom environments in\n"
                 "// descending order of frequency (frequency, attribute words 0 and 1,\n"
                 "// description).  Generated by match/tools/zkit_commoners_gen.cpp from %ld\n"
                 "// structures; rows 11 and %d-2046 repeat earlier rows.  Part of the record\n"
                 "// format: never regenerated once released.\n"
                 "#include \"match/zkit_compact_int.h\"\n\n"
                 "namespace zkcompact {\n\n"
                 "const Commoner commoners[kCommonerRows] = {\n",
                 nstruct, kRepeatFirst);
    for (int r = 0; r < 2048; r++)
        std::fprintf(out, "    {%uu, 0x%08Xu, 0x%08Xu, \"%s\"},  // %d\n", rows[size_t(r)].frequency,
                     rows[size_t(r)].w0, rows[size_t(r)].w1, rows[size_t(r)].description.c_str(), r);
    std::fprintf(out, "};\n\n}  // namespace zkcompact\n");
    std::fclose(out);
    std::fprintf(stderr, "%ld structures, %zu distinct atoms\n", nstruct, counts.size());
    return 0;
}
