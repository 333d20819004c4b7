// Compact structure records: header and word layouts on hand-computed
// records, the row table and its checksum, the encoder's forms and
// failures, expansion into caller buffers, version and corruption errors,
// round trips over the drug-like fixture and hard cases (the expanded
// terse record equals the full record byte for byte, the decoded
// structure reads back the same), every truncation and single-bit flip of
// a set of records, and random byte flips that must never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zb_druglike.h"
#include "zb_molbuild.h"
#include "zorbek.h"

namespace {

const bool library_started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    ZBsetThreadPropertyParameterList("E_SMILES", "unique 1", nullptr);
    return true;
}();

uint32_t rd32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t bits(uint32_t w, int pos, int width) { return (w >> pos) & ((1u << width) - 1u); }

struct Ens {
    zkit_ens *ens = nullptr;
    explicit Ens(const char *smiles) {
        ens = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    }
    explicit Ens(zkit_ens *e) : ens(e) {}
    ~Ens() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    Ens(const Ens &) = delete;
    Ens &operator=(const Ens &) = delete;
    zkit_majorobj *major() const { return reinterpret_cast<zkit_majorobj *>(ens); }
    std::string text(const char *prop) const {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), major(), 0, nullptr, &pac) || pac.slot < 0) return "<failed>";
        const PropValue &v = ens->e.first->pval[pac.slot];
        return v.S.s ? v.S.s : "";
    }
    // The sorted values of an atom property, as one text.
    std::string atoms(const char *prop) const {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), major(), 0, nullptr, &pac) || pac.slot < 0) return "<failed>";
        std::vector<long> v;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(o->pval[pac.slot].l);
        std::sort(v.begin(), v.end());
        std::string s;
        for (long x : v) s += std::to_string(x) + ",";
        return s;
    }
    // The atoms' isotope labels, 0 when the ensemble has none.
    std::string isotopes() const {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::vector<long> v;
        const bool has = ZBneedValid(ZBPROP("A_ISOTOPE"), major(), nullptr, &pac) && pac.slot >= 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(has ? o->pval[pac.slot].l : 0);
        std::sort(v.begin(), v.end());
        std::string s;
        for (long x : v) s += std::to_string(x) + ",";
        return s;
    }
};

struct Record {
    CompactEns *rec = nullptr;
    size_t size = 0;
    Record(zkit_ens *ens, int terse) { rec = ZBencodeMiniEns(ens, terse, nullptr, nullptr, &size); }
    explicit Record(CompactEns *r, size_t n) : rec(r), size(n) {}
    ~Record() { ZBfree(rec); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(rec); }
    std::vector<unsigned char> vec() const { return {bytes(), bytes() + size}; }
};

int last_error() { return ZBgetLastError(1, nullptr, 0); }

std::vector<std::string> fixture() { return zbdata::druglike_smiles(); }

const char *const kHardCases[] = {
    "[NH4+].[Cl-]",           "C[N+](C)(C)C.[O-]C(=O)C", "[13CH4]",
    "[2H]C([2H])([2H])O",     "N[C@@H](C)C(=O)O",        "F[C@](Cl)(Br)I",
    "C/C=C/C",                "F/C=C\\F",                "CC=C=CC",
    "C[C@H]=C=[C@H]C",        "Cl[Pt@SP1](Cl)([NH3])[NH3]", "CCO.CCN.c1ccccc1",
    "[Na+].[O-]c1ccccc1",     "[Fe+2].[Cl-].[Cl-]",      "[Cu]",
    "C1CC2CCC1CC2",           "c1ccc2ccccc2c1",          "O=S(=O)(O)O",
    "[O-][N+](=O)c1ccccc1",   "C#N",                     "[H][H]",
};

// FNV-1a over the rows' words (terse codes cleared), row 0 first.
constexpr uint64_t kTableChecksum = 4530565805036673523ull;

// ---- format --------------------------------------------------------------

TEST(CompactRecord, BenzeneHeaderAtomsBondsAndRingsByHand) {
    Ens b("c1ccccc1");
    ASSERT_NE(b.ens, nullptr);
    Record full(b.ens, 0), terse(b.ens, 1);
    ASSERT_NE(full.rec, nullptr);
    ASSERT_NE(terse.rec, nullptr);
    const unsigned char *h = full.bytes();
    // 12 atoms, 12 bonds, 1 ring, 6 standard hydrogens, 1 molecule.
    EXPECT_EQ(rd32(h), 12u | 12u << 14);
    EXPECT_EQ(rd32(h + 4), 1u | 6u << 14);
    EXPECT_EQ(rd32(h + 8), 1u);
    // Version 3, references 6x3 + 6x1 (atoms) + 12x2 (bonds) + 6 (ring) = 54.
    EXPECT_EQ(rd32(h + 12), 3u | 54u << 5);
    EXPECT_EQ(rd32(h + 16), 0u);
    EXPECT_EQ(full.size, 20u + 12 * 12 + 8 * 12 + 8 + 54u);
    // The aromatic CH atoms are row 0, first; the hydrogens last.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(rd32(h + 20 + 12 * i) & ~3u, 0x4014261Bu & ~3u) << i;
        EXPECT_EQ(rd32(h + 24 + 12 * i), 0x00000271u) << i;
    }
    for (int i = 6; i < 12; i++) {
        EXPECT_EQ(rd32(h + 20 + 12 * i), 0x10000204u) << i;
        EXPECT_EQ(rd32(h + 24 + 12 * i), 0x00000071u) << i;
    }
    // Offsets: the first is 12 na + 8 nb + 8 nr, lists back to back.
    uint32_t expect = 12 * 12 + 8 * 12 + 8;
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(rd32(h + 28 + 12 * i), expect) << i;
        expect += bits(rd32(h + 20 + 12 * i), 9, 4);
    }
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(rd32(h + 20 + 144 + 8 * i + 4), expect) << i;
        expect += 2;
    }
    EXPECT_EQ(rd32(h + 20 + 144 + 96 + 4), expect);
    // The ring: SSSR and ESSSR (terse), aromatic, six atoms.
    const uint32_t rw = rd32(h + 20 + 144 + 96);
    EXPECT_EQ(bits(rw, 0, 1), 1u);
    EXPECT_EQ(bits(rw, 1, 2), 1u);
    EXPECT_EQ(bits(rw, 3, 8), 6u);
    EXPECT_EQ(bits(rw, 16, 4), 3u);

    // Terse: six row-0 atoms are one two-byte atom with repeat 5 (16 00),
    // then twelve one-byte bonds, a two-byte ring and the 30 bond and ring
    // references.
    const unsigned char *t = terse.bytes();
    EXPECT_EQ(std::memcmp(t, h, 20), 0);
    EXPECT_EQ(t[20], 0x16);
    EXPECT_EQ(t[21], 0x00);
    for (int i = 0; i < 12; i++) {
        const uint32_t bw = rd32(h + 20 + 144 + 8 * i);
        EXPECT_EQ(t[22 + i], bw & 0xFFu) << i;
        EXPECT_EQ(bw & 3u, 2u) << i;
    }
    EXPECT_EQ(t[34] | t[35] << 8, rw & 0xFFFFu);
    EXPECT_EQ(terse.size, 20u + 2 + 12 + 2 + 24 + 6);
}

// The words of row `row`, read back from a terse record of one atom of
// that row bonded to as many standard hydrogens as the row has bonds.
bool row_words(int row, uint32_t *w0, uint32_t *w1) {
    for (int k = 0; k <= 15; k++) {
        std::vector<unsigned char> rec(20, 0);
        const uint32_t na = 1 + static_cast<uint32_t>(k), nb = static_cast<uint32_t>(k);
        const uint32_t h[5] = {na | nb << 14, nb << 14, 1u, 3u | (4u * nb) << 5, 0u};
        for (int i = 0; i < 5; i++)
            for (int q = 0; q < 4; q++) rec[size_t(4 * i + q)] = static_cast<unsigned char>(h[i] >> (8 * q));
        if (row < 64) {
            rec.push_back(static_cast<unsigned char>(row << 2 | 3));
        } else {
            rec.push_back(static_cast<unsigned char>((row << 5 | 2) & 0xFF));
            rec.push_back(static_cast<unsigned char>((row << 5) >> 8));
        }
        for (int j = 0; j < k; j++) rec.push_back(0x06);  // single bonds
        for (int j = 0; j < k; j++) {
            rec.push_back(0);
            rec.push_back(static_cast<unsigned char>(1 + j));
        }
        CompactEns *full = ZBexpandCompressedMiniEns(rec.data(), rec.size(), nullptr, nullptr, nullptr);
        if (!full) continue;
        const auto *b = reinterpret_cast<const unsigned char *>(full);
        *w0 = rd32(b + 20);
        *w1 = rd32(b + 24);
        ZBfree(full);
        return true;
    }
    return false;
}

TEST(CompactRecord, RowTableRowsAndChecksum) {
    const struct {
        int row;
        uint32_t w0, w1;
    } rows[] = {{0, 0x4014261B, 0x00000271},  {1, 0x4000481B, 0x00000071},
                {2, 0x10000207, 0x02000071},  {6, 0x20000223, 0x00060271},
                {10, 0x4F24261B, 0x00000271}, {256, 0x4000061E, 0x00000279},
                {2047, 0x000000FE, 0x00000271}};
    for (const auto &r : rows) {
        uint32_t w0 = 0, w1 = 0;
        ASSERT_TRUE(row_words(r.row, &w0, &w1)) << r.row;
        EXPECT_EQ(w0 & ~3u, r.w0 & ~3u) << r.row;
        EXPECT_EQ(w1, r.w1) << r.row;
    }
    // Records are portable only between builds with the same table: its
    // words never change once released.
    uint64_t sum = 1469598103934665603ull;
    for (int row = 0; row < 2048; row++) {
        uint32_t w[2] = {0, 0};
        ASSERT_TRUE(row_words(row, &w[0], &w[1])) << row;
        w[0] &= ~3u;
        for (uint32_t x : w)
            for (int q = 0; q < 4; q++) sum = (sum ^ ((x >> (8 * q)) & 0xFF)) * 1099511628211ull;
    }
    EXPECT_EQ(sum, kTableChecksum);
    // Row 11 repeats row 0: a table atom is always stored as the first.
    uint32_t a0, a1, b0, b1;
    ASSERT_TRUE(row_words(11, &a0, &a1));
    ASSERT_TRUE(row_words(0, &b0, &b1));
    EXPECT_EQ(a0 & ~3u, b0 & ~3u);
    EXPECT_EQ(a1, b1);
}

TEST(CompactRecord, AttributeWordsOfChargesIsotopesAndRingCounts) {
    struct Case {
        const char *smiles;
        int atom;  // record index of the atom looked at
        int charge, isotope;
    } cases[] = {
        {"[NH4+]", 0, 1, 0},
        {"[13CH4]", 0, 0, 13 - -2},  // 13 minus the offset of carbon
        {"[12CH4]", 0, 0, 14},
        {"[O-2]", 0, -2, 0},
    };
    for (const Case &c : cases) {
        Ens e(c.smiles);
        ASSERT_NE(e.ens, nullptr) << c.smiles;
        Record r(e.ens, 0);
        ASSERT_NE(r.rec, nullptr) << c.smiles;
        const uint32_t w1 = rd32(r.bytes() + 24 + 12 * c.atom);
        int stored = static_cast<int>(bits(w1, 3, 4));
        if (stored >= 8) stored -= 16;
        EXPECT_EQ(stored + 2, c.charge) << c.smiles;
        EXPECT_EQ(bits(w1, 20, 5), static_cast<uint32_t>(c.isotope)) << c.smiles;
        EXPECT_EQ(bits(rd32(r.bytes() + 12), 24, 1), c.isotope ? 1u : 0u) << c.smiles;
    }
    // Charge 0 is stored as 1110.
    Ens m("C");
    Record r(m.ens, 0);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(bits(rd32(r.bytes() + 24), 3, 4), 0xEu);
}

TEST(CompactRecord, EncoderFailures) {
    {
        zbmol::Mol m;
        m.atom(6, 10);
        Record r(m.ens, 1);
        EXPECT_EQ(r.rec, nullptr);
        char text[256];
        EXPECT_EQ(ZBgetLastError(1, text, sizeof text), 401);
        EXPECT_NE(std::strstr(text, "for charge 10"), nullptr) << text;
    }
    {
        // The edges of the charge field: -6 and +9 are stored.
        for (int charge : {-6, 9}) {
            zbmol::Mol m;
            m.atom(6, charge);
            Record r(m.ens, 0);
            ASSERT_NE(r.rec, nullptr) << charge;
            Ens back(ZBdecodeCompactEns(nullptr, r.rec, 0, nullptr));
            ASSERT_NE(back.ens, nullptr);
            EXPECT_EQ(back.atoms("A_FORMAL_CHARGE"), std::to_string(charge) + ",");
        }
    }
    {
        Ens e("[40C]");
        ASSERT_NE(e.ens, nullptr);
        Record r(e.ens, 1);
        EXPECT_EQ(r.rec, nullptr);
        EXPECT_EQ(last_error(), 402);
    }
    {
        // 16,383 atoms: too many for the record.
        std::string s;
        for (int i = 0; i < 16383; i++) s += i ? ".[C]" : "[C]";
        Ens e(s.c_str());
        ASSERT_NE(e.ens, nullptr);
        Record r(e.ens, 0);
        EXPECT_EQ(r.rec, nullptr);
        EXPECT_EQ(last_error(), 398);
        char text[256] = "";
        (void)text;
    }
}

TEST(CompactRecord, RunsOfTableAtoms) {
    // Chain CH2 groups are row 1 (the chain ends come after them); two stay
    // two one-byte atoms, three are one two-byte atom (2A 00), eight fill
    // one run (3E 00) and a ninth starts the next.
    const struct {
        const char *smiles;
        std::vector<unsigned char> head;
    } cases[] = {
        {"CCCC", {0x07, 0x07}},
        {"CCCCC", {0x2A, 0x00}},
        {"CCCCCCCCCC", {0x3E, 0x00}},
        {"CCCCCCCCCCC", {0x3E, 0x00, 0x07}},
        {"CCCCCCCCCCCCCCCCCCCC", {0x3E, 0x00, 0x3E, 0x00, 0x07, 0x07}},
    };
    for (const auto &c : cases) {
        Ens e(c.smiles);
        ASSERT_NE(e.ens, nullptr);
        Record t(e.ens, 1);
        ASSERT_NE(t.rec, nullptr) << c.smiles;
        std::vector<unsigned char> got(t.bytes() + 20, t.bytes() + 20 + c.head.size());
        EXPECT_EQ(got, c.head) << c.smiles;
        // The chain ends follow as table atoms too: no eight-byte atom.
        EXPECT_NE(t.bytes()[20 + c.head.size()] & 3u, 0u) << c.smiles;
    }
    // Two atoms of a row above 63 are one two-byte atom with repeat 1:
    // two chain ends of a row found through the full record.
    Ens e("[NH3+]CC[NH3+]");
    ASSERT_NE(e.ens, nullptr);
    Record t(e.ens, 1);
    ASSERT_NE(t.rec, nullptr);
    // Whatever rows the atoms have, expanding gives the full record.
    Record f(e.ens, 0);
    size_t n = 0;
    CompactEns *x = ZBexpandCompressedMiniEns(t.rec, t.size, nullptr, nullptr, &n);
    ASSERT_NE(x, nullptr);
    Record xr(x, n);
    EXPECT_EQ(xr.vec(), f.vec());
}

TEST(CompactRecord, ReferenceWidthAndTooLargeRings) {
    // Without hydrogens: 255 atoms and 255 bonds (a ring) take one-byte
    // references, 256 atoms two-byte ones everywhere.
    auto ring = [](int n) {
        std::string s = "C1";
        for (int i = 1; i < n; i++) s += "C";
        return s + "1";
    };
    {
        zkit_ens *e = ZBdecodeSmilesString(nullptr, ring(255).c_str(), ZB_SMILES_NOHYDROGENS,
                                           nullptr, nullptr, nullptr);
        Ens g(e);
        ASSERT_NE(e, nullptr);
        Record r(e, 0);
        ASSERT_NE(r.rec, nullptr);
        EXPECT_EQ(r.size, 20u + 12 * 255 + 8 * 255 + 8 * 1 + (255 * 2 + 255 * 2 + 255) * 1u);
    }
    {
        std::string chain(256, 'C');
        zkit_ens *e = ZBdecodeSmilesString(nullptr, chain.c_str(), ZB_SMILES_NOHYDROGENS, nullptr,
                                           nullptr, nullptr);
        Ens g(e);
        ASSERT_NE(e, nullptr);
        Record r(e, 0), t(e, 1);
        ASSERT_NE(r.rec, nullptr);
        EXPECT_EQ(r.size, 20u + 12 * 256 + 8 * 255 + (255 * 2 * 2) * 2u);
        size_t n = 0;
        CompactEns *x = ZBexpandCompressedMiniEns(t.rec, t.size, nullptr, nullptr, &n);
        ASSERT_NE(x, nullptr);
        Record xr(x, n);
        EXPECT_EQ(xr.vec(), r.vec());
    }
    {
        // A ring of 256 atoms does not fit the ring record.
        zkit_ens *e = ZBdecodeSmilesString(nullptr, ring(256).c_str(), ZB_SMILES_NOHYDROGENS,
                                           nullptr, nullptr, nullptr);
        Ens g(e);
        ASSERT_NE(e, nullptr);
        Record r(e, 1);
        EXPECT_EQ(r.rec, nullptr);
        EXPECT_EQ(last_error(), 398);
    }
}

TEST(CompactRecord, UnrepresentableAtomsAreRefused) {
    using zbmol::Mol;
    {
        // Sixteen bonds on one atom.
        Mol m;
        const int u = m.atom(92);
        for (int i = 0; i < 16; i++) m.bond(u, m.atom(9));
        Record r(m.ens, 1);
        EXPECT_EQ(r.rec, nullptr);
        EXPECT_EQ(last_error(), 398);
    }
    {
        // An atom type without a code (open atom, 256).
        Mol m;
        m.bond(m.atom(6), m.atom(6, 0, 256));
        Record r(m.ens, 0);
        EXPECT_EQ(r.rec, nullptr);
        EXPECT_EQ(last_error(), 398);
    }
    {
        // An isotope of an element beyond the offset table.
        Mol m;
        const int a = m.atom(105);
        m.set(zbmol::A_ISOTOPE, m[a], 268);
        Record r(m.ens, 0);
        EXPECT_EQ(r.rec, nullptr);
        EXPECT_EQ(last_error(), 398);
    }
    {
        // Stereo group 99 is stored as 1000, a carbon at its offset mass
        // (-2: no such isotope, so 12C stored as 14) keeps its label.
        Mol m;
        const int a = m.atom(6), b = m.atom(6);
        m.bond(a, b);
        PropAccess g;
        ZBinitPac(&g, nullptr);
        ZBattachProp(ZBPROP("A_STEREO_GROUP"), m.ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &g);
        ZBpacSetPropStatus(&g, 1, PROPORIGIN_FILE, -1);
        ZBreplaceLongPacValue(&g, zbmol::obj(m[a]), 99, nullptr);
        Record r(m.ens, 0);
        ASSERT_NE(r.rec, nullptr);
        uint32_t groups = 0;
        for (int i = 0; i < 2; i++) groups |= bits(rd32(r.bytes() + 24 + 12 * i), 13, 4) << (4 * i);
        EXPECT_TRUE(groups == 0x8u || groups == 0x80u) << groups;
    }
}

TEST(CompactRecord, NegativeAliphaticRingCountIsStoredModulo16) {
    // More aromatic rings than rings (as some ring sets give): the
    // difference -1 is stored as 15, and the decoder drops A_RING_COUNT,
    // which the record cannot tell apart from 15 aliphatic rings.
    zbmol::Mol m;
    const int a = m.atom(6), b = m.atom(6);
    m.bond(a, b);
    m.set(zbmol::A_RING_COUNT, m[a], 1);
    m.set(zbmol::A_RING_COUNT, m[b], 0);
    m.set(zbmol::A_ARORING_COUNT, m[a], 2);
    m.set(zbmol::A_ARORING_COUNT, m[b], 0);
    Record r(m.ens, 0);
    ASSERT_NE(r.rec, nullptr);
    uint32_t ali = 0;
    for (int i = 0; i < 2; i++) ali |= bits(rd32(r.bytes() + 20 + 12 * i), 24, 4);
    EXPECT_EQ(ali, 15u);
    Ens back(ZBdecodeCompactEns(nullptr, r.rec, 0, nullptr));
    ASSERT_NE(back.ens, nullptr);
    EXPECT_FALSE(ZBneedValid(ZBPROP("A_RING_COUNT"), back.major(), nullptr, nullptr));
    EXPECT_TRUE(ZBneedValid(ZBPROP("A_ARORING_COUNT"), back.major(), nullptr, nullptr));
}

TEST(CompactRecord, IsotopeAtTheOffsetReadsBackUnlabelled) {
    // Hydrogen's offset is -13: no mass gives 0 there, so take helium's
    // (-9 is below any mass too) -- use nitrogen, offset 1: mass 1 stores 0.
    zbmol::Mol m;
    const int n = m.atom(7), c = m.atom(6);
    m.bond(n, c);
    m.set(zbmol::A_ISOTOPE, m[n], 1);
    Record r(m.ens, 0);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(bits(rd32(r.bytes() + 12), 24, 1), 0u);
    Ens back(ZBdecodeCompactEns(nullptr, r.rec, 0, nullptr));
    ASSERT_NE(back.ens, nullptr);
    EXPECT_FALSE(ZBneedValid(ZBPROP("A_ISOTOPE"), back.major(), nullptr, nullptr));
}

TEST(CompactRecord, AtomStereoWithAnImplicitLigand) {
    // Three explicit neighbours: the implicit fourth ligand is appended.
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "F[C@@H](Cl)Br", ZB_SMILES_NOHYDROGENS, nullptr,
                                       nullptr, nullptr);
    Ens g(e);
    ASSERT_NE(e, nullptr);
    Record r(e, 0);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(bits(rd32(r.bytes() + 12), 22, 1), 1u);
    // With its hydrogen as an atom the centre has four.
    Ens h("F[C@@H](Cl)Br");
    Record rh(h.ens, 0);
    ASSERT_NE(rh.rec, nullptr);
    EXPECT_EQ(bits(rd32(rh.bytes() + 12), 22, 1), 1u);
    // No stereo: the flag stays clear.
    Ens p("FC(Cl)Br");
    Record rp(p.ens, 0);
    EXPECT_EQ(bits(rd32(rp.bytes() + 12), 22, 2), 0u);
    // A double bond with stereo sets the bond flag.
    Ens d("F/C=C/F");
    Record rd(d.ens, 1);
    ASSERT_NE(rd.rec, nullptr);
    EXPECT_EQ(bits(rd32(rd.bytes() + 12), 23, 1), 1u);
}

TEST(CompactRecord, AlleneWalkInARecord) {
    Ens e("CC=C=CC");
    ASSERT_NE(e.ens, nullptr);
    Record r(e.ens, 0);
    ASSERT_NE(r.rec, nullptr);
    MinimolMatch view{};
    view.ce = r.rec;
    const int na = static_cast<int>(bits(rd32(r.bytes()), 0, 14));
    int walked = 0;
    for (int a = 0; a < na; a++) {
        int centre, e1, e1a, e1b, e2, e2a, e2b;
        const int n = ZBgetMinimolAlleneAtoms(a, &view, &centre, &e1, &e1a, &e1b, &e2, &e2a, &e2b);
        if (bits(rd32(r.bytes() + 24 + 12 * a), 7, 2) == 0) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(centre, -1);
            continue;
        }
        walked++;
        EXPECT_EQ(n, 3) << a;
        EXPECT_NE(e1, e2);
        EXPECT_NE(centre, e1);
        EXPECT_NE(centre, e2);
        // The centre has two double bonds, to both ends.
        EXPECT_GE(ZBfindMinimolBond(centre, e1, r.rec), 0);
        EXPECT_GE(ZBfindMinimolBond(centre, e2, r.rec), 0);
        EXPECT_EQ(e1a, centre);
        EXPECT_EQ(e2a, centre);
    }
    EXPECT_EQ(walked, 3);
    EXPECT_EQ(ZBgetMinimolAlleneAtoms(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr),
              0);
}

TEST(CompactRecord, OneByteRingBondsDecodeWithEqualRingCounts) {
    Ens b("c1ccccc1");
    Record full(b.ens, 0);
    ASSERT_NE(full.rec, nullptr);
    Ens back(ZBdecodeCompactEns(nullptr, full.rec, 0, nullptr));
    ASSERT_NE(back.ens, nullptr);
    PropAccess rc, ar;
    ZBinitPacs(nullptr, &rc, &ar, static_cast<PropAccessP>(nullptr));
    ASSERT_TRUE(ZBneedValid(ZBPROP("B_RING_COUNT"), back.major(), nullptr, &rc));
    ASSERT_TRUE(ZBneedValid(ZBPROP("B_ARORING_COUNT"), back.major(), nullptr, &ar));
    int ringbonds = 0;
    for (zkit_chemobj *o = back.ens->b.first; o; o = o->next) {
        EXPECT_EQ(o->pval[rc.slot].l, o->pval[ar.slot].l);
        ringbonds += o->pval[rc.slot].l == 1;
    }
    EXPECT_EQ(ringbonds, 6);
    // Only standard hydrogens and table atoms: no eight-byte atom, and a
    // structure without rings has an empty ring stream.
    Ens c("CCCC");
    Record t(c.ens, 1);
    ASSERT_NE(t.rec, nullptr);
    EXPECT_EQ(bits(rd32(t.bytes() + 4), 0, 14), 0u);
    // two row-1 bytes, two chain-end bytes, three one-byte bonds, 3x2 refs
    // and the 10 carbon-hydrogen bonds (one byte, two refs each).
    EXPECT_EQ(t.size, 20u + 4 + 13 + 26);
}

// ---- expander and decoder --------------------------------------------------

TEST(CompactRecord, CallerBufferVersionAndStats) {
    Ens e("CC(=O)Oc1ccccc1C(=O)O");
    ASSERT_NE(e.ens, nullptr);
    Record full(e.ens, 0), terse(e.ens, 1);
    ASSERT_NE(terse.rec, nullptr);
    std::vector<unsigned char> buf(full.size);
    size_t n = full.size - 1;
    ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(ZBexpandCompressedMiniEns(terse.rec, terse.size, nullptr, buf.data(), &n), nullptr);
    EXPECT_EQ(last_error(), 0);
    EXPECT_EQ(n, full.size);
    CompactEns *got = ZBexpandCompressedMiniEns(terse.rec, terse.size, nullptr, buf.data(), &n);
    ASSERT_EQ(got, reinterpret_cast<CompactEns *>(buf.data()));
    EXPECT_EQ(buf, full.vec());

    std::vector<unsigned char> v2 = terse.vec();
    v2[12] = static_cast<unsigned char>((v2[12] & ~0x1Fu) | 2u);
    EXPECT_EQ(ZBexpandCompressedMiniEns(v2.data(), v2.size(), nullptr, nullptr, nullptr), nullptr);
    char text[256];
    EXPECT_EQ(ZBgetLastError(1, text, sizeof text), 404);
    EXPECT_NE(std::strstr(text, "2 is outside decoder range 3 - 3"), nullptr) << text;

    int counts[4] = {0, 0, 0, 0};
    const char junk[] = "not a compressed record";
    EXPECT_EQ(ZBgetCompressedCompactEnsStats(junk, sizeof junk, 6, nullptr, &counts[0], &counts[1],
                                             &counts[2], &counts[3]),
              0);
    for (int c : counts) EXPECT_EQ(c, -1);
}

TEST(CompactRecord, CompressedWrappersRoundTrip) {
    for (const char *smiles : {"CCO", "c1ccc2ccccc2c1", "N[C@@H](C)C(=O)O", "[Na+].[O-]c1ccccc1"}) {
        Ens e(smiles);
        ASSERT_NE(e.ens, nullptr) << smiles;
        size_t n = 0;
        void *packed = ZBencodeCompressedCompactEns(e.ens, 6, nullptr, nullptr, &n);
        ASSERT_NE(packed, nullptr) << smiles << " error " << last_error();
        ASSERT_GT(n, 2u);
        // A zlib stream with a preset dictionary: FDICT set in the header.
        const auto *b = static_cast<const unsigned char *>(packed);
        EXPECT_EQ(b[0] & 0x0F, 8) << smiles;
        EXPECT_NE(b[1] & 0x20, 0) << smiles;
        int counts[4] = {-1, -1, -1, -1};
        EXPECT_EQ(ZBgetCompressedCompactEnsStats(packed, n, 6, nullptr, &counts[0], &counts[1],
                                                 &counts[2], &counts[3]),
                  1)
            << smiles;
        EXPECT_EQ(counts[0], static_cast<int>(e.ens->a.n)) << smiles;
        Ens back(ZBdecodeCompressedCompactEns(nullptr, packed, n, 0, 6, nullptr));
        ASSERT_NE(back.ens, nullptr) << smiles << " error " << last_error();
        EXPECT_EQ(back.text("E_SMILES"), e.text("E_SMILES"));
        // The stream needs its dictionary: plain zlib refuses it.
        EXPECT_EQ(ZBdecodeCompressedCompactEns(nullptr, packed, n, 0, 1, nullptr), nullptr);
        EXPECT_EQ(last_error(), 229);
        ZBfree(packed);
    }
    // Method 7 stays unserved.
    Ens e("CCO");
    size_t n = 1;
    EXPECT_EQ(ZBencodeCompressedCompactEns(e.ens, 7, nullptr, nullptr, &n), nullptr);
    EXPECT_EQ(last_error(), 371);
    EXPECT_EQ(n, 0u);
    const unsigned char bytes[32] = {0x78, 0x9c};
    EXPECT_EQ(ZBdecodeCompressedCompactEns(nullptr, bytes, sizeof bytes, 0, 6, nullptr), nullptr);
    EXPECT_EQ(last_error(), 229);
}

TEST(CompactRecord, LongHexadecimalTextThatIsNoRecordLeavesNoError) {
    // "CCCCCCCCCCCO" in hexadecimal: tried as a compressed record first.
    const char *hex = "43434343434343434343434F";
    ZBgetLastError(1, nullptr, 0);
    Ens e(ZBdecodeEnsFromString(nullptr, hex, static_cast<ssize_t>(std::strlen(hex)), 0, nullptr,
                                nullptr, nullptr));
    ASSERT_NE(e.ens, nullptr);
    EXPECT_EQ(e.text("E_FORMULA"), "C11H24O");
    EXPECT_EQ(last_error(), 0);
}

TEST(CompactRecord, NullAndTinyInputs) {
    EXPECT_EQ(ZBdecodeCompactEns(nullptr, nullptr, 0, nullptr), nullptr);
    const unsigned char shortrec[10] = {0};
    EXPECT_EQ(ZBexpandCompressedMiniEns(shortrec, sizeof shortrec, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), 399);
    // An empty structure round-trips.
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    Record t(empty, 1);
    ASSERT_NE(t.rec, nullptr);
    EXPECT_EQ(t.size, 20u);
    CompactEns *full = ZBexpandCompressedMiniEns(t.rec, t.size, nullptr, nullptr, nullptr);
    ASSERT_NE(full, nullptr);
    Ens back(ZBdecodeCompactEns(nullptr, full, 0, nullptr));
    EXPECT_NE(back.ens, nullptr);
    ZBfree(full);
    ZBdestroyEns(empty, nullptr);
}

// ---- round trips -----------------------------------------------------------

void round_trip(const std::string &smiles) {
    SCOPED_TRACE(smiles);
    Ens e(smiles.c_str());
    ASSERT_NE(e.ens, nullptr);
    Record full(e.ens, 0), terse(e.ens, 1);
    ASSERT_NE(full.rec, nullptr);
    ASSERT_NE(terse.rec, nullptr);
    EXPECT_LE(terse.size, full.size);
    EXPECT_TRUE(ZBvalidateCompactEns(full.rec, full.size, nullptr));
    size_t n = 0;
    CompactEns *x = ZBexpandCompressedMiniEns(terse.rec, terse.size, nullptr, nullptr, &n);
    ASSERT_NE(x, nullptr);
    Record expanded(x, n);
    ASSERT_EQ(expanded.size, full.size);
    EXPECT_EQ(expanded.vec(), full.vec());
    Ens back(ZBdecodeCompactEns(nullptr, expanded.rec, 0, nullptr));
    ASSERT_NE(back.ens, nullptr);
    EXPECT_EQ(back.ens->a.n, e.ens->a.n);
    EXPECT_EQ(back.ens->b.n, e.ens->b.n);
    EXPECT_EQ(back.text("E_FORMULA"), e.text("E_FORMULA"));
    EXPECT_EQ(back.atoms("A_FORMAL_CHARGE"), e.atoms("A_FORMAL_CHARGE"));
    EXPECT_EQ(back.atoms("A_HCOUNT"), e.atoms("A_HCOUNT"));
    EXPECT_EQ(back.atoms("A_RING_COUNT"), e.atoms("A_RING_COUNT"));
    EXPECT_EQ(back.atoms("A_ARORING_COUNT"), e.atoms("A_ARORING_COUNT"));
    EXPECT_EQ(back.isotopes(), e.isotopes());
    EXPECT_EQ(back.text("E_SMILES"), e.text("E_SMILES"));
}

TEST(CompactRecord, RoundTripOfTheDrugLikeFixture) {
    const std::vector<std::string> set = fixture();
    ASSERT_GE(set.size(), 150u);
    for (const std::string &s : set) round_trip(s);
}

TEST(CompactRecord, RoundTripOfHardCases) {
    for (const char *s : kHardCases) round_trip(s);
}

TEST(CompactRecord, ThreadsShareTheRowTable) {
    // Threads encoding and expanding at the same time share the row table
    // and its lookup (read-only once built) and get the same records.
    const std::vector<std::string> set = fixture();
    ASSERT_FALSE(set.empty());
    std::vector<std::vector<unsigned char>> ref;
    for (size_t i = 0; i < 20 && i < set.size(); i++) {
        Ens e(set[i].c_str());
        Record t(e.ens, 1);
        ref.push_back(t.rec ? t.vec() : std::vector<unsigned char>());
    }
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; k++)
        threads.emplace_back([&, k] {
            ZBregisterLibraryThread();
            for (int round = 0; round < 5; round++)
                for (size_t i = 0; i < ref.size(); i++) {
                    Ens e(set[i].c_str());
                    Record t(e.ens, 1);
                    if (!t.rec || t.vec() != ref[i]) bad[size_t(k)]++;
                    size_t n = 0;
                    CompactEns *x =
                        t.rec ? ZBexpandCompressedMiniEns(t.rec, t.size, nullptr, nullptr, &n) : nullptr;
                    if (!x) bad[size_t(k)]++;
                    ZBfree(x);
                }
            ZBunregisterLibraryThread();
        });
    for (std::thread &t : threads) t.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

// ---- corrupt input ---------------------------------------------------------

std::vector<std::vector<unsigned char>> sample_records() {
    std::vector<std::vector<unsigned char>> v;
    for (const char *s : {"CC(=O)Oc1ccccc1C(=O)O", "N[C@@H](C)C(=O)O", "[13CH4]", "CCO.c1ccncc1"}) {
        Ens e(s);
        Record t(e.ens, 1);
        if (t.rec) v.push_back(t.vec());
    }
    return v;
}

TEST(CompactRecord, EveryTruncationFails) {
    for (const auto &rec : sample_records()) {
        for (size_t n = 1; n < rec.size(); n++) {
            std::vector<unsigned char> cut(rec.begin(), rec.begin() + static_cast<long>(n));
            EXPECT_EQ(ZBexpandCompressedMiniEns(cut.data(), cut.size(), nullptr, nullptr, nullptr),
                      nullptr)
                << n;
            const int err = last_error();
            EXPECT_TRUE(err == 399 || err == 404) << n << ": " << err;
        }
    }
}

// Expands and decodes; a failure must be a numbered error.
void expand_and_decode(const std::vector<unsigned char> &rec) {
    CompactEns *x = ZBexpandCompressedMiniEns(rec.data(), rec.size(), nullptr, nullptr, nullptr);
    if (!x) {
        const int err = last_error();
        EXPECT_TRUE(err == 399 || err == 404) << err;
        return;
    }
    zkit_ens *e = ZBdecodeCompactEns(nullptr, x, 0, nullptr);
    if (e) ZBdestroyEns(e, nullptr);
    else {
        const int err = last_error();
        EXPECT_TRUE(err == 399 || err == 404) << err;
    }
    ZBfree(x);
}

TEST(CompactRecord, EverySingleBitFlipDecodesOrFails) {
    for (const auto &rec : sample_records())
        for (size_t i = 0; i < rec.size(); i++)
            for (int b = 0; b < 8; b++) {
                std::vector<unsigned char> f = rec;
                f[i] ^= static_cast<unsigned char>(1u << b);
                expand_and_decode(f);
            }
}

TEST(CompactRecord, FullRecordsFromOutsideAreChecked) {
    Ens e("CC(=O)Oc1ccccc1C(=O)O");
    Record full(e.ens, 0);
    ASSERT_NE(full.rec, nullptr);
    for (size_t n = 0; n < full.size; n++)
        EXPECT_FALSE(ZBvalidateCompactEns(full.rec, n == 0 ? 1 : n, nullptr)) << n;
    for (size_t i = 0; i < full.size; i++)
        for (int b = 0; b < 8; b++) {
            std::vector<unsigned char> f = full.vec();
            f[i] ^= static_cast<unsigned char>(1u << b);
            auto *r = reinterpret_cast<CompactEns *>(f.data());
            if (!ZBvalidateCompactEns(r, f.size(), nullptr)) continue;
            zkit_ens *d = ZBdecodeCompactEns(nullptr, r, 0, nullptr);
            if (d) ZBdestroyEns(d, nullptr);
            for (int a = 0; a < 4; a++) (void)ZBfindMinimolBond(a, a + 1, r);
        }
}

TEST(CompactRecord, RandomByteFlipsNeverCrash) {
    std::mt19937 rng(12345);
    const auto recs = sample_records();
    ASSERT_FALSE(recs.empty());
    for (int round = 0; round < 3000; round++) {
        std::vector<unsigned char> f = recs[static_cast<size_t>(round) % recs.size()];
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < flips; k++) f[rng() % f.size()] = static_cast<unsigned char>(rng());
        expand_and_decode(f);
    }
}

}  // namespace
