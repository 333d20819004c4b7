// Stereo information, square-planar forms, allenes and possible stereocentres.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "properties/zkit_pstatus_int.h"
#include "tests/perception/zb_aro_builder.h"
#include "zb_druglike.h"
#include "zb_tracecapture.h"

using zbaro::Mol;

namespace {

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// ---- shared pieces ----------------------------------------------------------------

TEST(StereoInfo, SquarePlanarForms) {
    EXPECT_EQ(ZBmapSquarePlanarStereo(2, 1, 2, 3, 4), 2);
    EXPECT_EQ(ZBmapSquarePlanarStereo(3, 2, 1, 4, 3), 3);
    EXPECT_EQ(ZBmapSquarePlanarStereo(2, 1, 1, 2, 3), -1);
    EXPECT_EQ(ZBmapSquarePlanarStereo(5, 1, 2, 3, 4), -1);
    // Every row against the definition: the old form's trans pairs renumbered.
    const int trans[5][2][2] = {{}, {}, {{1, 3}, {2, 4}}, {{1, 4}, {2, 3}}, {{1, 2}, {3, 4}}};
    auto form_of = [&](std::vector<std::pair<int, int>> pairs) {
        for (auto &p : pairs)
            if (p.first > p.second) std::swap(p.first, p.second);
        std::sort(pairs.begin(), pairs.end());
        for (int f = 2; f <= 4; f++) {
            std::vector<std::pair<int, int>> q = {{trans[f][0][0], trans[f][0][1]},
                                                  {trans[f][1][0], trans[f][1][1]}};
            std::sort(q.begin(), q.end());
            if (q == pairs) return f;
        }
        return -1;
    };
    int rows = 0;
    for (int f = 2; f <= 4; f++) {
        int p[4] = {1, 2, 3, 4};
        do {
            std::vector<std::pair<int, int>> renumbered;
            for (auto &t : trans[f]) renumbered.push_back({p[t[0] - 1], p[t[1] - 1]});
            EXPECT_EQ(ZBmapSquarePlanarStereo(f, p[0], p[1], p[2], p[3]), form_of(renumbered))
                << f << ": " << p[0] << p[1] << p[2] << p[3];
            rows++;
        } while (std::next_permutation(p, p + 4));
    }
    EXPECT_EQ(rows, 72);
}

TEST(StereoInfo, ParitySorts) {
    uint64_t a[2] = {1, 2};
    EXPECT_EQ(ZBparitySort64(a, 2), -1);
    EXPECT_EQ(a[0], 2u);
    EXPECT_EQ(a[1], 1u);
    uint64_t b[3] = {3, 2, 1};
    EXPECT_EQ(ZBparitySort64(b, 3), 1);
    uint64_t c[2] = {2, 2};
    EXPECT_EQ(ZBparitySort64(c, 2), 1);
    uint64_t d[1] = {5};
    EXPECT_EQ(ZBparitySort64(d, 1), 1);
    EXPECT_EQ(ZBparitySort64(nullptr, 0), 1);
    int e[2] = {1, 2};
    EXPECT_EQ(ZBparitySort(e, 2), -1);
    EXPECT_EQ(e[0], 2);
    int f[3] = {3, 2, 1};
    EXPECT_EQ(ZBparitySort(f, 3), 1);
    int h[2] = {2, 2};
    EXPECT_EQ(ZBparitySort(h, 2), 1);
    int k[4] = {1, 2, 3, 4};  // reversal of four: six exchanges
    EXPECT_EQ(ZBparitySort(k, 4), 1);
    EXPECT_EQ(k[0], 4);
}

TEST(StereoInfo, LinkedToSingleBondXH) {
    struct C {
        const char *smiles;
        int expect;
    } cases[] = {{"CCO", 1}, {"CCN", 1}, {"CCOC", 0}, {"CCC", 0}, {"CC=O", 0}};
    for (const C &c : cases) {
        SCOPED_TRACE(c.smiles);
        Mol m;
        zbaro::build(m, c.smiles);
        EXPECT_EQ(ZBlinkedToSingleBondXH(m.atoms[1], &m.element, &m.btype, &m.order), c.expect);
    }
}

TEST(StereoInfo, SignatureText) {
    char buf[64];
    EXPECT_STREQ(ZBdecodeStereoSignature(buf, (6u << 24) | (13u << 16)),
                 "[Element 6 Iso 13 AStereo 0 BStereo 0]");
    EXPECT_STREQ(ZBdecodeStereoSignature(buf, (8u << 24) | (3u << 10) | (1u << 12)),
                 "[Element 8 Iso 0 AStereo 3 BStereo 1]");
}

TEST(StereoInfo, DescriptorAvailability) {
    Mol m;
    zbaro::build(m, "FC(Cl)Br");
    PropAccess info;
    ZBinitPac(&info, nullptr);
    // Before any descriptor is valid: 0, and E_STEREO_STATUS reads (0, 0)
    // without stereocentres of a molecule that has none.
    ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOINFO"), major(m.ens), 0, nullptr, &info));
    EXPECT_EQ(m.val(m.atoms[1], info), 0);
    PropAccess label, cip;
    ZBattachProp(ZBPROP("A_LABEL_STEREO"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &label);
    ZBattachProp(ZBPROP("A_CIP_STEREO"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &cip);
    m.set(m.atoms[1], label, 1);
    m.set(m.atoms[1], cip, -1);
    // A recomputation starts from 0 and sets the bits of both.
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOINFO"), major(m.ens), NEED_FORCE, nullptr, &info));
        EXPECT_EQ(m.val(m.atoms[1], info), 3);
        EXPECT_EQ(m.val(m.atoms[0], info), 0);
    }
}

TEST(StereoInfo, StatusWithoutStereocentres) {
    Mol m;
    zbaro::build(m, "CCC");
    PropAccess st;
    ZBinitPac(&st, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("E_STEREO_STATUS"), major(m.ens), 0, nullptr, &st));
    zkit_chemobj *e = zbaro::obj(m.ens);
    EXPECT_EQ(e->pval[st.slot].ip.ip_x, 0);
    EXPECT_EQ(e->pval[st.slot].ip.ip_y, 0);
}

// ---- allenes ----------------------------------------------------------------------

int allene_of(Mol &m, int x) {
    PropAccess p;
    ZBinitPac(&p, nullptr);
    EXPECT_TRUE(ZBneed(ZBPROP("A_ALLENE"), major(m.ens), 0, nullptr, &p));
    return static_cast<int>(m.val(m.atoms[x], p));
}

int index_of(const Mol &m, const void *a) {
    auto it = std::find(m.atoms.begin(), m.atoms.end(), a);
    return it == m.atoms.end() ? -1 : static_cast<int>(it - m.atoms.begin());
}

// The ring of a ring-skip allene beside a long chain (a piece of its own, or
// on the ring's apex) keeps its code; the chain beside a plain double bond
// has none.  (That the mirror test's classes take time in line with the
// chain, not its square, the benchmark BM_RingSkipAlleneBesideChain shows.)
TEST(Allene, RingSkipBesideALongChainKeepsItsCode) {
    const std::string chain(20000, 'C');
    auto codes = [](const std::string &smiles, bool ringskip) {
        Mol m;
        zbaro::build(m, smiles.c_str());
        EXPECT_EQ(allene_of(m, 1), ringskip ? 2 : 0) << smiles.substr(0, 12);
        if (ringskip) {
            EXPECT_EQ(allene_of(m, 5), 2) << smiles.substr(0, 12);
        }
    };
    codes("CC=CC." + chain, false);
    for (const std::string &smiles : {"CC=C1CCC(C)CC1." + chain, "CC=C1CCC(" + chain + ")CC1"}) codes(smiles, true);
}

TEST(Allene, Codes) {
    struct C {
        const char *name, *smiles;
        std::vector<std::pair<int, int>> codes;  // atom, A_ALLENE
    } cases[] = {
        {"allene", "ClC(F)=C=C(Br)I", {{0, 0}, {1, 2}, {3, 2}, {4, 2}}},
        {"butatriene", "ClC(F)=C=C=C(Br)I", {{1, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"pentatetraene", "C=C=C=C=C", {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {"ketene", "CC(C)=C=O", {{1, 1}, {3, 1}, {4, 1}}},
        {"ketenimine", "CC(C)=C=NC", {{1, 1}, {3, 1}, {4, 1}}},
        {"ethylidenecyclohexane apex", "CC=C1CCC(C)CC1", {{1, 2}, {2, 2}, {5, 2}, {3, 0}}},
        {"spiroheptane", "CC1CC2(C1)CC(C)C2", {{1, 2}, {3, 2}, {6, 2}, {2, 0}}},
        {"plain double bond", "CC=CC", {{1, 0}, {2, 0}}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        for (auto [x, v] : c.codes) EXPECT_EQ(allene_of(m, x), v) << "atom " << x;
    }
}

// Hydrogens, plain ones held as counts by the computation and others kept
// as atoms (a deuterium), belong to no system; the other atoms' codes are
// those of their structure, rings found by the loader or constructed (the
// cage).
TEST(Allene, HydrogensInNoSystem) {
    struct C {
        const char *smiles;
        std::vector<std::pair<int, int>> codes;  // atom, A_ALLENE
    } cases[] = {
        {"C=C=C", {{0, 2}, {1, 2}, {2, 2}}},
        {"CC(C)=C=O", {{0, 0}, {1, 1}, {3, 1}, {4, 1}}},
        {"C=C=C=C=C", {{0, 2}, {2, 2}, {4, 2}}},
        {"[2H]C([2H])=C=C", {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 2}}},
        {"CC=C1CCC(C)CC1", {{0, 0}, {1, 2}, {2, 2}, {5, 2}, {3, 0}}},
        {"CC=C1C2CC3CC(C2)CC1C3", {{0, 0}}},
        {"CC", {{0, 0}, {1, 0}}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.smiles);
        Mol m;
        zbaro::build(m, c.smiles);
        for (auto [x, v] : c.codes) EXPECT_EQ(allene_of(m, x), v) << "atom " << x;
        PropAccess p;
        ZBinitPac(&p, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("A_ALLENE"), major(m.ens), 0, nullptr, &p));
        int hydrogens = 0;
        for (zkit_chemobj *o = m.ens->a.first; o; o = o->next) {
            if (m.val(o, m.element) != 1) continue;
            hydrogens++;
            EXPECT_EQ(m.val(o, p), 0);
        }
        EXPECT_GT(hydrogens, 0);
    }
}

TEST(Allene, AromaticEndIsTerminal) {
    Mol m;
    zbaro::build(m, "ClC(F)=C=C(Br)I");
    PropAccess aro;
    ZBattachProp(ZBPROP("A_ARORING_COUNT"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &aro);
    m.set(m.atoms[4], aro, 1);
    for (int x : {1, 3, 4}) EXPECT_EQ(allene_of(m, x), 1) << x;
}

// Atoms in two even rings and without a double bond: where a bond of the
// atom lies in both rings the computation turns the atom down without its
// ring walks (traces follow the walks every time).  The codes and the
// possible stereocentres agree with those of the traced computation on
// fused, bridged and spiro systems of even rings, ring-skip allenes among
// them, and with the codes the walks give.
TEST(Allene, FusedEvenRingsAsTheWalksFindThem) {
    struct C {
        const char *name, *smiles;
        std::vector<std::pair<int, int>> codes;  // atom, A_ALLENE
    } cases[] = {
        {"spiroheptane", "CC1CC2(C1)CC(C)C2", {{1, 2}, {3, 2}, {6, 2}, {2, 0}}},
        {"bicyclo[2.2.0]hexane", "CC1CC2C1CC2C", {{1, 0}, {3, 0}, {4, 0}, {6, 0}}},
        {"decalin", "CC1CCC2CCC(C)CC2C1", {{1, 0}, {4, 0}, {10, 0}}},
        {"bicyclo[2.2.2]octane", "CC12CCC(C)(CC1)CC2", {{1, 0}, {4, 0}}},
        {"fused spiro", "CC1CC2(C1)CC1CCC1C2", {{1, 0}, {3, 0}, {7, 0}, {10, 0}}},
        {"dispiro", "CC1CC2(C1)CC1(C2)CC(C)C1", {{1, 3}, {3, 3}, {6, 3}, {9, 3}, {10, 0}}},
        {"spiro on a fused pair", "CC1CC2(C1)CC1C(C2)CC1C", {{1, 0}, {3, 0}, {6, 0}, {7, 0}}},
        {"cubane", "CC12C3C4C1C5C2C3C45", {{1, 0}, {2, 0}, {5, 0}}},
        {"ethylidene on a fused pair", "CC=C1CC2CCC2C1", {{2, 0}, {4, 0}, {7, 0}}},
    };
    auto values = [](Mol &m, const char *name) {
        PropAccess p;
        ZBinitPac(&p, nullptr);
        EXPECT_TRUE(ZBneed(ZBPROP(name), major(m.ens), 0, nullptr, &p)) << name;
        std::vector<long> v;
        for (zkit_chemobj *o = m.ens->a.first; o; o = o->next) v.push_back(m.val(o, p));
        return v;
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol plain, traced;
        zbaro::build(plain, c.smiles);
        zbaro::build(traced, c.smiles);
        for (auto [x, v] : c.codes) EXPECT_EQ(allene_of(plain, x), v) << "atom " << x;
        std::vector<long> walked, walkedcentres;
        {
            zbtest::TraceCapture trace(1u << 7);
            walked = values(traced, "A_ALLENE");
            walkedcentres = values(traced, "A_STEREOGENIC");
        }
        EXPECT_EQ(values(plain, "A_ALLENE"), walked);
        EXPECT_EQ(values(plain, "A_STEREOGENIC"), walkedcentres);
    }
    // The drug-like set's codes (its fused six-membered rings go the short
    // way) as the walks give them.
    auto codes = [](const std::string &smiles, bool traced) {
        std::string out;
        zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
        if (!e) {
            ZBresetError(-1);
            return out;
        }
        {
            std::unique_ptr<zbtest::TraceCapture> trace(traced ? new zbtest::TraceCapture(1u << 7) : nullptr);
            PropAccess p;
            ZBinitPac(&p, nullptr);
            if (ZBneed(ZBPROP("A_ALLENE"), major(e), 0, nullptr, &p))
                for (zkit_chemobj *o = e->a.first; o; o = o->next) out += static_cast<char>('0' + o->pval[p.slot].l);
        }
        ZBdestroyEns(e, nullptr);
        return out;
    };
    const std::vector<std::string> druglike = zbdata::druglike_smiles();
    ASSERT_FALSE(druglike.empty());
    for (const std::string &s : druglike) {
        const std::string plain = codes(s, false);
        ASSERT_FALSE(plain.empty()) << s;
        EXPECT_EQ(plain, codes(s, true)) << s;
    }
}

TEST(Allene, Walks) {
    struct C {
        const char *smiles;
        int start, count, end1, end2, centre;  // centre: atom, or -1 for a bond
        std::vector<int> vias1, vias2;
    } cases[] = {
        {"ClC(F)=C=C(Br)I", 1, 3, 1, 4, 3, {3, 3}, {3, 3}},
        {"ClC(F)=C=C(Br)I", 3, 3, 1, 4, 3, {3, 3}, {3, 3}},
        {"ClC(F)=C=C(Br)I", 4, 3, 1, 4, 3, {3, 3}, {3, 3}},
        {"ClC(F)=C=C=C(Br)I", 1, 4, 1, 5, -1, {3, 3}, {4, 4}},
        {"C=C=C=C=C", 2, 5, 0, 4, 2, {1, 1}, {3, 3}},
        {"CC=C1CCC(C)CC1", 2, 3, 1, 5, 2, {2, 2}, {4, 7}},
        {"CC1CC2(C1)CC(C)C2", 3, 3, 1, 6, 3, {2, 4}, {5, 8}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(std::string(c.smiles) + " from " + std::to_string(c.start));
        Mol m;
        zbaro::build(m, c.smiles);
        zkit_chemobj *centre = nullptr;
        zkit_atom *e1, *v1a, *v1b, *e2, *v2a, *v2b;
        ASSERT_EQ(ZBgetAlleneAtoms(m.atoms[c.start], nullptr, &m.btype, &m.order, &centre, &e1,
                                   &v1a, &v1b, &e2, &v2a, &v2b),
                  c.count);
        std::vector<int> ends = {index_of(m, e1), index_of(m, e2)};
        std::vector<int> va = {index_of(m, v1a), index_of(m, v1b)};
        std::vector<int> vb = {index_of(m, v2a), index_of(m, v2b)};
        if (ends[0] != c.end1) {
            std::swap(ends[0], ends[1]);
            std::swap(va, vb);
        }
        EXPECT_EQ(ends[0], c.end1);
        EXPECT_EQ(ends[1], c.end2);
        std::sort(va.begin(), va.end());
        std::sort(vb.begin(), vb.end());
        EXPECT_EQ(va, c.vias1);
        EXPECT_EQ(vb, c.vias2);
        if (c.centre >= 0) {
            EXPECT_EQ(index_of(m, centre), c.centre);
        } else {
            ASSERT_NE(centre, nullptr);
            EXPECT_EQ(centre->control, &m.ens->b);
            auto *b = reinterpret_cast<zkit_bond *>(centre);
            std::vector<int> ab = {index_of(m, b->atoms[0]), index_of(m, b->atoms[1])};
            std::sort(ab.begin(), ab.end());
            EXPECT_EQ(ab, (std::vector<int>{3, 4}));
        }
    }
    Mol m;
    zbaro::build(m, "CC=CC");
    zkit_atom *e1 = reinterpret_cast<zkit_atom *>(1);
    EXPECT_EQ(ZBgetAlleneAtoms(m.atoms[1], nullptr, &m.btype, &m.order, nullptr, &e1, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(e1, nullptr);
}

TEST(Allene, LongChainHasNoFixedLimit) {
    std::string s = "ClC(F)";
    for (int i = 0; i < 299; i++) s += "=C";
    s += "=C(Br)I";
    Mol m;
    zbaro::build(m, s);
    EXPECT_EQ(allene_of(m, 1), 2);  // 301 atoms: odd
    EXPECT_EQ(ZBgetAlleneAtoms(m.atoms[1], nullptr, &m.btype, &m.order, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              301);
}

// ---- possible stereocentres -----------------------------------------------------------

int astereo(Mol &m, int x) {
    PropAccess p;
    ZBinitPac(&p, nullptr);
    EXPECT_TRUE(ZBneed(ZBPROP("A_STEREOGENIC"), major(m.ens), 0, nullptr, &p));
    return static_cast<int>(m.val(m.atoms[x], p));
}

int bstereo(Mol &m, int a, int b) {
    PropAccess p;
    ZBinitPac(&p, nullptr);
    EXPECT_TRUE(ZBneed(ZBPROP("B_STEREOGENIC"), major(m.ens), 0, nullptr, &p));
    for (size_t i = 0; i < m.bonds.size(); i++)
        if ((m.bondatoms[i].first == a && m.bondatoms[i].second == b) ||
            (m.bondatoms[i].first == b && m.bondatoms[i].second == a))
            return static_cast<int>(m.val(m.bonds[i], p));
    return -1;
}

// The atom list's count of members of other types, which the scopes of the
// rules read: a computation that read every atom as type 1 leaves it 0
// (counted, with no walk of the scopes' own); an atom of another type, a
// heavy atom or a hydrogen, leaves it to the scopes, never 0.
TEST(Stereogenic, LoadCountsOtherTypesOnlyWhenEveryAtomIsNormal) {
    const struct {
        const char *name;
        int element;  // the element of the atom given type 2, 0 for none
    } cases[] = {{"every atom type 1", 0}, {"a carbon of type 2", 6}, {"a hydrogen of type 2", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, "CC(O)CC");
        if (c.element != 0) {
            zkit_chemobj *o = m.ens->a.first;
            while (o && m.val(o, m.element) != c.element) o = o->next;
            ASSERT_NE(o, nullptr);
            m.set(o, m.type, 2);
        }
        zkit_control &list = m.ens->a;
        zb10::forget_unusual_count(&list);
        PropAccess p;
        ZBinitPac(&p, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOGENIC"), major(m.ens), 0, nullptr, &p));
        const long count =
            list.nunusual && list.unusualmod == list.modcount ? static_cast<long>(list.nunusual) - 1 : -1;
        if (c.element == 0) EXPECT_EQ(count, 0);
        else EXPECT_NE(count, 0);
    }
}

TEST(Stereogenic, Atoms) {
    struct C {
        const char *name, *smiles;
        int atom, expect;
    } cases[] = {
        {"CHFClBr", "FC(Cl)Br", 1, 3},
        {"chain CH2", "CCC", 1, 0},
        // a charged carbon is no centre, with four neighbours or three and H
        {"carbocation CH", "C[CH+](F)Cl", 1, 0},
        {"carbanion", "C[C-](F)(Cl)Br", 1, 0},
        {"sp3 CH with three different neighbours", "CC(F)Cl", 1, 3},
        {"CHDFCl", "[2H]C(F)Cl", 1, 3},
        {"CH2FCl", "[1H]C(F)Cl", 1, 0},
        {"quaternary ammonium with H", "C[NH+](CC)CCC", 1, 0},
        {"quaternary ammonium", "C[N+](CC)(CCC)CCCC", 1, 3},
        {"quaternary ammonium, two methyls", "C[N+](C)(CC)CCC", 1, 2},
        {"phosphine", "CP(CC)C1=CC=CC=C1", 1, 3},
        {"thioether", "CSCC", 1, 0},
        {"sulfonium", "C[S+](CC)CCC", 1, 3},
        {"sulfoxide", "CS(=O)CC", 1, 3},
        // a proton can move between OH and either multiple-bonded neighbour,
        // whichever of them the bond list names first
        {"sulfonimidic acid, =N first", "CCS(=NC)(=O)O", 2, 0},
        {"sulfonimidic acid, =O first", "CCS(=O)(=NC)O", 2, 0},
        {"sulfonimidamide", "CCS(=O)(=NC)N(C)C", 2, 3},
        {"two ethyls", "CCC(C)CC", 2, 2},
        {"2-butanol", "CC(O)CC", 1, 3},
        {"isopropanol", "CC(C)O", 1, 2},
        {"cis-1,4-dimethylcyclohexane C1", "CC1CCC(C)CC1", 1, 4},
        {"cis-1,4-dimethylcyclohexane C4", "CC1CCC(C)CC1", 4, 4},
        // fewer bonds than atoms, and still a ring
        {"cis-1,4-dimethylcyclohexane beside a free atom", "CC1CCC(C)CC1.[Na]", 1, 4},
        {"6-methylcyclononene", "C1=CCCCC(C)CCC1", 5, 3},
        {"6-methylcyclononene twice", "C1=CCCCC(C)CCC1.C1=CCCCC(C)CCC1", 5, 3},
        {"6-methylcyclononene twice, second", "C1=CCCCC(C)CCC1.C1=CCCCC(C)CCC1", 15, 3},
        {"penta-2,3-diene centre", "CC=C=CC", 2, 3},
        {"methylcyclohexane", "CC1CCCCC1", 1, 2},
        // equal ligands apart from possible centres: decided in a later pass
        // once those centres turn out not to be any
        {"isobutyls decided after their CH", "FC(Cl)(CC(C)C)CC(C)C", 1, 2},
        {"isobutyl CH", "FC(Cl)(CC(C)C)CC(C)C", 4, 2},
        // ... or left to the rules of thumb while they stay possible
        {"pseudo-asymmetric centre", "CC(Cl)C(F)C(C)Cl", 3, 3},
        // two benzo rings that differ only by their Kekule forms are equal
        {"benzo rings, one Kekule form", "CC(C)(C)C1C2=CC=CC=C2C(=NO)C2=CC=CC=C12", 4, 2},
        {"benzo rings, the other Kekule form", "CC(C)(C)C1C2=CC=CC=C2C(=NO)C2C=CC=CC1=2", 4, 2},
        // cage bridgeheads lie in three rings: no ring cis/trans pairs
        {"1-bromoadamantane C-Br", "BrC12CC3CC(CC(C3)C2)C1", 1, 2},
        {"1-bromoadamantane CH", "BrC12CC3CC(CC(C3)C2)C1", 3, 2},
        {"1-bromoadamantane CH, second", "BrC12CC3CC(CC(C3)C2)C1", 5, 2},
        {"1-bromoadamantane CH, third", "BrC12CC3CC(CC(C3)C2)C1", 7, 2},
        // a bridgehead nitrogen cannot invert: three different bridges
        {"1-azabicyclo[3.2.1]octane N", "C1CCN2CCC1C2", 3, 3},
        {"open-chain tertiary amine", "CN(CC)CCC", 1, 0},
        {"quinuclidine N, equal bridges", "C1CN2CCC1CC2", 2, 2},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        EXPECT_EQ(astereo(m, c.atom), c.expect);
    }
}

// Fused ring systems the loader leaves to the constructed rings (atoms of
// four block bonds, peri-fused rings): every atom's flag, so that a centre
// lost or a ring atom wrongly taken shows on either side.
TEST(Stereogenic, AtomsOfBlocksWithConstructedRings) {
    struct C {
        const char *name, *smiles;
        std::vector<int> centres;  // the atoms flagged 3, every other atom below it
    } cases[] = {
        {"morphinan with a dihydrofuran bridge", "CN1CC[C@]23c4c5ccc(O)c4O[C@H]2[C@@H](O)C=C[C@H]3[C@H]1C5",
         {4, 13, 14, 18, 19}},
        {"morphinan ketone", "COc1ccc2C[C@H]3N(C)CC[C@@]45[C@@H](Oc1c24)C(=O)CC[C@@]35O", {7, 12, 13, 21}},
        {"ergoline amide", "CCN(CC)C(=O)[C@H]1CN(C)[C@@H]2Cc3c[nH]c4cccc(C2=C1)c34", {7, 11}},
        {"ergoline without marks", "CCN(CC)C(=O)C1CN(C)C2Cc3c[nH]c4cccc(C2=C1)c34", {7, 11}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        for (int x = 0; x < static_cast<int>(m.atoms.size()); x++) {
            const int v = astereo(m, x);
            const bool centre = std::find(c.centres.begin(), c.centres.end(), x) != c.centres.end();
            if (centre) EXPECT_EQ(v, 3) << "atom " << x;
            else EXPECT_NE(v, 3) << "atom " << x;
        }
    }
}

TEST(Stereogenic, NoStereoFlag) {
    Mol m;
    zbaro::build(m, "FC(Cl)Br");
    PropAccess flags;
    ASSERT_TRUE(ZBattachProp(ZBPROP("A_FLAGS"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &flags));
    zbaro::obj(m.atoms[1])->pval[flags.slot].u = 0x10000000u;
    EXPECT_EQ(astereo(m, 1), 0);
}

// The flags are 64 bits wide and read beside the 32-bit values of the same
// rows (isotopes among them): only an atom's own nostereo bit takes it out,
// whatever other bits its flags or its neighbours' flags hold.
TEST(Stereogenic, FlagsReadBesideIsotopes) {
    constexpr uint64_t kNoStereo = 0x10000000u, kHigh = uint64_t{1} << 40;
    const struct {
        const char *name, *smiles;
        int flagged;     // the atom given flags
        uint64_t flags;  // its flags
        int atom, expect, flaggedexpect;
    } cases[] = {
        {"high bit on the centre", "[2H]C(F)Cl", 1, kHigh, 1, 3, 3},
        {"nostereo and a high bit on the centre", "[2H]C(F)Cl", 1, kHigh | kNoStereo, 1, 0, 0},
        {"nostereo on a neighbour", "[2H]C(F)Cl", 2, kNoStereo, 1, 3, 0},
        {"nostereo on the deuterium", "[2H]C(F)Cl", 0, kHigh | kNoStereo, 1, 3, 0},
        {"nostereo on the other centre", "CC(O)C(C)CC", 3, kNoStereo, 1, 3, 0},
        {"nostereo and a high bit on the first centre", "CC(O)C(C)CC", 1, kNoStereo | kHigh, 3, 3, 0},
        {"a high bit on the first centre", "CC(O)C(C)CC", 1, kHigh, 3, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        PropAccess flags;
        ASSERT_TRUE(ZBattachProp(ZBPROP("A_FLAGS"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &flags));
        zbaro::obj(m.atoms[static_cast<size_t>(c.flagged)])->pval[flags.slot].ll = static_cast<int64_t>(c.flags);
        EXPECT_EQ(astereo(m, c.atom), c.expect);
        EXPECT_EQ(astereo(m, c.flagged), c.flaggedexpect);
    }
}

TEST(Stereogenic, SquarePlanar) {
    zbtest_def("A_GEOMETRY", P_ATOM, P_BYTE, "0");
    struct C {
        const char *smiles;
        int expect;
    } cases[] = {{"Cl[Pt](Cl)(N)N", 3}, {"Cl[Pt](Br)(N)N", 3}, {"Cl[Pt](Cl)(Cl)N", 2}};
    for (const C &c : cases) {
        SCOPED_TRACE(c.smiles);
        Mol m;
        zbaro::build(m, c.smiles);
        PropAccess geo;
        ASSERT_TRUE(ZBattachProp(ZBPROP("A_GEOMETRY"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &geo));
        m.set(m.atoms[1], geo, 10);
        EXPECT_EQ(astereo(m, 1), c.expect);
    }
}

// The geometry that decides square-planar candidates is computed only where
// its rule can give some atom 10; the answer must not depend on whether it
// was computed before.  Four different halogens on every element, with
// charges that leave transition metals and main-group atoms with two lone
// pairs square planar.
TEST(Stereogenic, SquarePlanarCentresWithGeometryComputedOrNot) {
    int planar = 0, compared = 0;
    for (int z = 1; z <= ZB_MAXELEMENT && eldata[z].symbol; z++)
        for (int q = -2; q <= 3; q++) {
            char smi[64];
            snprintf(smi, sizeof smi, "F[%s%s%d](Cl)(Br)I", eldata[z].symbol, q < 0 ? "-" : "+",
                     q < 0 ? -q : q);
            int value[2] = {-1, -1};
            long geometry = -1;
            for (int first = 0; first < 2; first++) {
                zkit_ens *e = ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr);
                if (!e) {
                    ZBresetError(-1);
                    break;
                }
                zkit_chemobj *centre = e->a.first ? e->a.first->next : nullptr;
                PropAccess geo, st;
                ZBinitPacs(nullptr, &geo, &st, nullptr);
                if (first && ZBneed(ZBPROP("A_GEOMETRY"), major(e), 0, nullptr, &geo))
                    geometry = centre->pval[geo.slot].l;
                if (centre && ZBneed(ZBPROP("A_STEREOGENIC"), major(e), 0, nullptr, &st))
                    value[first] = static_cast<int>(centre->pval[st.slot].l);
                ZBdestroyEns(e, nullptr);
            }
            if (value[0] < 0 && value[1] < 0) continue;
            EXPECT_EQ(value[0], value[1]) << smi << " geometry " << geometry;
            compared++;
            if (geometry == 10 && value[1] == 3) planar++;
        }
    EXPECT_GT(compared, 400);
    EXPECT_GT(planar, 20);  // transition metals and xenon among them
}

// The values of every atom and bond of a decoded structure, "" when it
// does not decode or the values cannot be had.
std::string stereogenic_values(const std::string &smiles) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    if (!e) {
        ZBresetError(-1);
        return "";
    }
    std::string out;
    PropAccess a, b;
    ZBinitPacs(nullptr, &a, &b, nullptr);
    if (ZBneed(ZBPROP("A_STEREOGENIC"), major(e), 0, nullptr, &a) &&
        ZBneed(ZBPROP("B_STEREOGENIC"), major(e), 0, nullptr, &b)) {
        for (zkit_chemobj *o = e->a.first; o; o = o->next) out += static_cast<char>('0' + o->pval[a.slot].l);
        out += '|';
        for (zkit_chemobj *o = e->b.first; o; o = o->next) out += static_cast<char>('0' + o->pval[b.slot].l);
    }
    ZBdestroyEns(e, nullptr);
    return out;
}

// Each thread keeps its own working set between computations: threads
// computing the drug-like set at once, each from another starting point,
// give every structure the values one thread gives it.
TEST(Stereogenic, ThreadsKeepTheirOwnWorkingSets) {
    const std::vector<std::string> smiles = zbdata::druglike_smiles();
    ASSERT_GT(smiles.size(), 100u);
    std::vector<std::string> expect;
    int withstereo = 0;
    for (const std::string &s : smiles) {
        expect.push_back(stereogenic_values(s));
        withstereo += expect.back().find('3') != std::string::npos;
    }
    EXPECT_GT(withstereo, 50);
    constexpr int kThreads = 4;
    std::vector<int> differ(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            const size_t n = smiles.size();
            for (size_t k = 0; k < 2 * n; k++) {
                const size_t i = (k * (2 * static_cast<size_t>(t) + 1) + static_cast<size_t>(t) * 37) % n;
                if (stereogenic_values(smiles[i]) != expect[i]) differ[static_cast<size_t>(t)]++;
            }
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(differ[static_cast<size_t>(t)], 0) << "thread " << t;
}

TEST(Stereogenic, Bonds) {
    struct C {
        const char *name, *smiles;
        int a, b, expect;
    } cases[] = {
        {"cyclohexene", "C1=CCCCC1", 0, 1, 0},
        {"cis-cyclooctene", "C1=CCCCCCC1", 0, 1, 3},
        {"acetaldoxime", "CC=NO", 1, 2, 3},
        {"imine", "CC=NC", 1, 2, 0},
        {"2-butene", "CC=CC", 1, 2, 3},
        {"isobutene", "CC(C)=C", 1, 3, 0},
        {"penta-2,3-diene", "CC=C=CC", 1, 2, 0},
        {"penta-2,3-diene other", "CC=C=CC", 2, 3, 0},
        {"hexa-2,3,4-triene middle", "CC=C=C=CC", 2, 3, 3},
        {"hexa-2,3,4-triene outer", "CC=C=C=CC", 1, 2, 0},
        {"hexa-2,3,4-triene outer 2", "CC=C=C=CC", 3, 4, 0},
        // a nitrone in its pentavalent form: the N=O oxygen is not its own copy
        {"pentavalent nitrone", "CCN(=O)=C(C)C1=CC=CC=C1", 2, 4, 3},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        EXPECT_EQ(bstereo(m, c.a, c.b), c.expect);
    }
}

TEST(Stereogenic, ElectronegativityCheckParameter) {
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("B_STEREOGENIC"));
    ASSERT_NE(list, nullptr);
    std::string saved = *list ? *list : "";
    ASSERT_TRUE(ZBsetBooleanPropCompParameter(list, "electronegativitycheck", 0));
    {
        Mol m;
        zbaro::build(m, "CC=NC");
        EXPECT_EQ(bstereo(m, 1, 2), 3);
    }
    ASSERT_TRUE(ZBsetBooleanPropCompParameter(list, "electronegativitycheck", 1));
    {
        Mol m;
        zbaro::build(m, "CC=NC");
        EXPECT_EQ(bstereo(m, 1, 2), 0);
    }
}

// Both properties come out of one run, and a second request computes nothing.
TEST(Stereogenic, SiblingsInOneRun) {
    Mol m;
    zbaro::build(m, "CC(O)C=CC");
    PropAccess a, b;
    ZBinitPacs(nullptr, &a, &b, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOGENIC"), major(m.ens), 0, nullptr, &a));
    ASSERT_TRUE(ZBneedValid(ZBPROP("B_STEREOGENIC"), major(m.ens), nullptr, &b));
    EXPECT_EQ(m.val(m.atoms[1], a), 3);
    EXPECT_EQ(bstereo(m, 3, 4), 3);
    // every value is final: none is the transient 1
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next) EXPECT_NE(m.val(o, a), 1);
    for (zkit_chemobj *o = m.ens->b.first; o; o = o->next) EXPECT_NE(m.val(o, b), 1);
}

// Either property asked for first gives the other in the same run, the
// first time and again (the sibling then found by its kept code).
TEST(Stereogenic, EitherSiblingFirstAgainAndAgain) {
    for (int round = 0; round < 3; round++)
        for (const char *first : {"A_STEREOGENIC", "B_STEREOGENIC"}) {
            SCOPED_TRACE(first);
            const bool atomfirst = first[0] == 'A';
            Mol m;
            zbaro::build(m, "CC(O)C=CC");
            PropAccess a, b;
            ZBinitPacs(nullptr, &a, &b, nullptr);
            ASSERT_TRUE(ZBneed(ZBPROP(first), major(m.ens), 0, nullptr, atomfirst ? &a : &b));
            ASSERT_TRUE(ZBneedValid(ZBPROP(atomfirst ? "B_STEREOGENIC" : "A_STEREOGENIC"), major(m.ens), nullptr,
                                    atomfirst ? &b : &a));
            EXPECT_EQ(m.val(m.atoms[1], a), 3);
            EXPECT_EQ(bstereo(m, 3, 4), 3);
        }
}

// A stereocentre whose two chains first differ beyond the sphere limit.
TEST(Stereogenic, LigandsDifferingBeyondTheTreeLimit) {
    std::string c17(17, 'C'), c18(18, 'C');
    {
        Mol m;
        zbaro::build(m, c17 + "C(O)" + c18);
        EXPECT_EQ(astereo(m, 17), 3);
    }
    {
        Mol m;
        zbaro::build(m, c18 + "C(O)" + c18);
        EXPECT_EQ(astereo(m, 18), 2);
    }
}

TEST(Stereogenic, NothingToDecide) {
    Mol m;
    zbaro::build(m, "CCO");
    for (int x = 0; x < 3; x++) EXPECT_EQ(astereo(m, x), 0);
    EXPECT_EQ(bstereo(m, 0, 1), 0);
}

// Structures without a candidate centre or bond between ones with some, in
// one thread's kept arrays: every flag as each gives it on its own (a
// computation that builds no tree leaves the arrays as the next finds them),
// and as the traced perception gives it.
std::string forced_values(const std::string &smiles, bool traced);
TEST(Stereogenic, NoCandidatesBetweenStructuresWithSome) {
    const std::vector<std::string> smiles = {
        "CCO", "C[C@H](O)CC", "c1ccccc1", "C/C=C/C", "O", "CC1CCC(C)CC1", "C#N", "OC(C(F)(F)F)C(F)(F)F",
        "CC(C)(C)CCCCCCCCC(C)(C)C", "N[C@@H](Cc1ccccc1)C(=O)O", "C1CCCCC1", "CC=C=CC", "[Na+].[Cl-]"};
    std::vector<std::string> alone;
    for (const std::string &s : smiles) alone.push_back(forced_values(s, false));
    for (int round = 0; round < 2; round++)
        for (size_t k = 0; k < smiles.size(); k++) {
            const size_t i = round == 0 ? k : smiles.size() - 1 - k;
            SCOPED_TRACE(smiles[i]);
            const std::string v = forced_values(smiles[i], false);
            ASSERT_FALSE(v.empty());
            EXPECT_EQ(v, alone[i]);
            EXPECT_EQ(v, forced_values(smiles[i], true));
        }
    for (size_t i : {0, 2, 4, 6, 10, 12}) EXPECT_EQ(alone[i].find_first_not_of("0|"), std::string::npos) << smiles[i];
    for (size_t i : {1, 3, 5, 9}) EXPECT_NE(alone[i].find_first_of("134"), std::string::npos) << smiles[i];
}

// ---- stereo trees -----------------------------------------------------------------------

// Captures the trace of the stereo trees.
struct TreeTrace : zbtest::TraceCapture {
    TreeTrace() : zbtest::TraceCapture(1u << 7) {}
};

// A_STEREOGENIC of every atom, '|', B_STEREOGENIC of every bond, computed
// again ("" when either fails).
std::string stereo_flags(zkit_ens *e) {
    PropAccess a, b;
    ZBinitPacs(nullptr, &a, &b, nullptr);
    std::string out;
    if (!ZBneed(ZBPROP("A_STEREOGENIC"), major(e), NEED_FORCE, nullptr, &a) ||
        !ZBneed(ZBPROP("B_STEREOGENIC"), major(e), 0, nullptr, &b))
        return out;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) out += static_cast<char>('0' + o->pval[a.slot].l);
    out += '|';
    for (zkit_chemobj *o = e->b.first; o; o = o->next) out += static_cast<char>('0' + o->pval[b.slot].l);
    return out;
}

// A_STEREOGENIC and B_STEREOGENIC of a decoded structure, computed again;
// traced, the perception keeps every hydrogen as an atom of its trees.
std::string forced_values(const std::string &smiles, bool traced) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    if (!e) {
        ZBresetError(-1);
        return "";
    }
    std::string out;
    {
        std::unique_ptr<TreeTrace> trace(traced ? new TreeTrace : nullptr);
        out = stereo_flags(e);
    }
    ZBdestroyEns(e, nullptr);
    return out;
}

// Plain hydrogens taken as counts of their atoms give every atom and bond
// the flags that hydrogens as atoms of the trees give: the drug-like set and
// structures where hydrogens must stay atoms (isotopes, charges, H2, a
// square-planar centre with two) or sit at ends and centres of every kind.
TEST(Stereogenic, HydrogenCountsGiveWhatHydrogenAtomsGive) {
    std::vector<std::string> smiles = {
        "[2H]C(F)(Cl)CC", "[1H]C(F)(Cl)CC", "[H]C([H])(F)C(C)Cl", "CC(O)CC.[H][H]",
        "[H+].CC(N)CC", "[H-].CC(N)CC", "C[C@H](O)C(=O)O", "CC=C=CC", "C=C=C(C)Cl",
        "CC(Cl)=C=C=C", "CC=NO", "C/C=C/C", "N=C(C)CC", "OP(=O)(O)C(C)Cl", "C[S@@](=O)CC",
        "CS(=O)(=N)O", "OS(=O)C(C)N", "Cl[Pt]([H])([H])Cl", "Cl[Pt](F)(Br)[H]", "Cl[Pt](Cl)(N)N",
        "CC1CCC(C)CC1", "C1CC2CCC1C2", "CC1CC(C)C1", "*C(O)CC", "[13CH3]C(O)C", "C[N+](C)(CC)CC(O)C",
        "C[NH+](CC)C(C)C", "CC(C)(C)C(O)C(C)(C)C", "OC(C(F)(F)F)C(F)(F)F", "NC(N)=NC(C)O",
        "C(O)(O)CC", "CC(=O)OC(C)C(=O)O", "C1CC1(C)C", "CC=C(C)C(C)=CC", "OC=C(O)C", "C[SiH](Cl)CC",
        "C[PH](=O)CC", "C[P](C)CC", "C[N@@+]1(C)CCCC1C", "C12(CC(C1)C2)C", "c1ccccc1C(O)C",
        "C1=CC=CC=C1C(=O)C([H])(O)C", "CC=CC=CC", "[H]/N=C(/C)CC"};
    const std::vector<std::string> druglike = zbdata::druglike_smiles();
    ASSERT_FALSE(druglike.empty());
    smiles.insert(smiles.end(), druglike.begin(), druglike.end());
    int flagged = 0;
    for (const std::string &s : smiles) {
        const std::string counted = forced_values(s, false);
        ASSERT_FALSE(counted.empty()) << s;
        EXPECT_EQ(counted, forced_values(s, true)) << s;
        flagged += counted.find_first_of("134") != std::string::npos;
    }
    EXPECT_GT(flagged, 100);
}

// A centre's (or a double bond's) flag as expected, and every flag of its
// structure as the traced perception (whose trees are always built,
// hydrogens as atoms) gives it.
struct SphereCase {
    const char *name, *smiles;
    int atom, expect;
    int flag(Mol &m) const { return astereo(m, atom); }
};
struct BondCase {
    const char *name, *smiles;
    int a, b, expect;
    int flag(Mol &m) const { return bstereo(m, a, b); }
};
template <class Case>
void expect_as_the_trees_give(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        zbaro::build(m, c.smiles);
        EXPECT_EQ(c.flag(m), c.expect);
        const std::string plain = forced_values(c.smiles, false);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(plain, forced_values(c.smiles, true));
    }
}

// Centres whose ligands first differ, or stay equal, in the second sphere
// of their trees: by element, by counted hydrogens against atoms, by the
// copies of multiple bonds (on the ligand and back on the root), by
// aromatic bonds, by isotopes, and chains equal there that differ further
// out.
TEST(Stereogenic, SecondSphereDecisionsAsTheTreesGive) {
    expect_as_the_trees_give(std::vector<SphereCase>{
        {"methyl against ethyl", "CC(O)CC", 1, 3},
        {"ethyl against hydroxymethyl", "CCC(C)CO", 2, 3},
        {"vinyl against ethyl", "CC(C=C)CC", 1, 3},
        {"formyl against hydroxymethyl", "CC(CO)C=O", 1, 3},
        {"formyl against formyl", "CC(C=O)(C=O)N", 1, 2},
        {"imine against amine", "CC(C=N)CN", 1, 3},
        {"nitrile against ethynyl", "CC(C#N)C#C", 1, 3},
        {"propyl against hydroxyethyl, apart in the third sphere", "CCCC(C)CCO", 3, 3},
        {"propyl against propyl", "CCCC(O)CCC", 3, 2},
        {"isopropyl against propyl", "CC(C)C(O)CCC", 3, 3},
        {"CD3 against CH3", "[2H]C([2H])([2H])C(O)(C)CC", 4, 3},
        {"phenyl against cyclohexadienyl", "OC(c1ccccc1)C1C=CC=CC1", 1, 3},
        {"two phenyls", "OC(c1ccccc1)c1ccccc1", 1, 2},
        {"phenyl against pyridyl", "OC(c1ccccc1)c1ccccn1", 1, 3},
        {"sulfoxide, methyl against ethyl", "CS(=O)CC", 1, 3},
        {"sulfoxide, two ethyls", "CCS(=O)CC", 2, 2},
        {"sulfonimidamide", "CCS(=O)(=NC)N(C)C", 2, 3},
        {"phosphine oxide", "CP(=O)(CC)CCC", 1, 3},
        {"ammonium, ethyl against propyl", "C[N+](C)(CC)CCC", 1, 2},
        {"ammonium, four chains", "C[N+](CC)(CCC)CCCC", 1, 3},
        {"ring carbon, ring arms alike", "CC1CCCCC1", 1, 2},
        {"ring carbon, arms apart in the second sphere", "CC1CCCOC1", 1, 3},
    });
}

// Ligands alike in the second sphere: apart in the third (chains, ring
// arms), alike there too (decided further out or never), and pairs the tree
// counts identical before its third sphere: ligands that stop growing
// (a doubly bonded oxygen against a charged one) or grow without meeting a
// new atom (a ring of three without hydrogens).
TEST(Stereogenic, ThirdSphereDecisionsAsTheTreesGive) {
    expect_as_the_trees_give(std::vector<SphereCase>{
        {"ethyl against propyl", "CCC(C)CCC", 2, 3},
        {"hydroxyethyl against chloroethyl", "OCCC(C)CCCl", 3, 3},
        {"propyl against butyl, apart in the fourth sphere", "CCCC(O)CCCC", 3, 3},
        {"butyl against butyl", "CCCCC(O)CCCC", 4, 2},
        {"ring arms apart in the third sphere", "OC1CCCC(C)C1", 1, 3},
        {"ring arms alike", "OC1CCCCC1", 1, 2},
        {"doubly bonded against charged oxygen", "CP(=O)([O-])OC", 1, 2},
        {"diazirine", "FC1(Cl)N=N1", 1, 2},
        {"perfluorocyclopropane", "FC1(Cl)C(F)(F)C1(F)F", 1, 2},
        {"vinyl against allyl", "CC(C=C)CC=C", 1, 3},
    });
}

// Centres with two ligands heading alike acyclic branches, and near
// misses: branches apart only far out, joined into a ring or to each other,
// apart by a charge, an isotope or the bond order, with possible
// stereocentres in them (pseudo-asymmetric centres), longer than the tree's
// sphere limit, or with their bonds in another order.
TEST(Stereogenic, AlikeBranchesDecidedAsTheTreesGive) {
    expect_as_the_trees_give(std::vector<SphereCase>{
        {"3-pentyl ether", "CCC(CC)OC", 2, 2},
        {"oseltamivir's side chain", "CCC(CC)O[C@@H]1C=C(C[C@H](N)[C@H]1NC(C)=O)C(=O)OCC", 2, 2},
        {"two isobutyls", "CC(C)CC(O)CC(C)C", 4, 2},
        {"two isobutyls written in other bond orders", "C(C(C)C)C(O)CC(C)C", 4, 2},
        {"two allyls", "C=CCC(O)CC=C", 3, 2},
        {"two acetyls", "CC(=O)C(N)C(C)=O", 3, 2},
        {"two nitriles", "N#CC(O)C#N", 2, 2},
        {"two methoxyethyls", "COCCC(Cl)CCOC", 4, 2},
        {"branches apart in the sixth sphere", "CCCCCC(O)CCCCCO", 5, 3},
        {"branches apart by a charge", "CC(C)C(N)C[NH+](C)C", 3, 3},
        {"branches apart by an isotope", "CCCC(O)CC[13CH3]", 3, 3},
        {"branches apart by a bond order", "C=CCC(O)CCC", 3, 3},
        {"branches joined into a ring", "OC1CCCCC1", 1, 2},
        {"branches joined to each other beyond a ring", "OC(CC1CC1)CC1CC1", 1, 2},
        {"a ring on each branch, apart", "OC(CC1CC1)CC1CCC1", 1, 3},
        {"pseudo-asymmetric centre", "CC(O)CC(O)CC(O)C", 4, 3},
        {"branches longer than the sphere limit",
         "CCCCCCCCCCCCCCCCCCC(O)CCCCCCCCCCCCCCCCCC", 18, 2},
        {"branches longer than the sphere limit, apart at their ends",
         "CCCCCCCCCCCCCCCCCCC(O)CCCCCCCCCCCCCCCCCO", 18, 3},
        {"two tert-butyls and a fluoromethyl", "CC(C)(C)C(CF)C(C)(C)C", 4, 2},
        {"two ethyls on a silicon", "CC[SiH](CC)Cl", 2, 2},
        {"two ethyls on an ammonium", "CC[N+](C)(CC)CCC", 2, 2},
    });
}

// Centres in rings whose two ring ligands stay alike while their trees grow
// (bridged rings, pseudo-asymmetric ring centres) until the trees stop
// growing: some a few spheres before the repetition limit, some so late that
// the sphere limit comes first and the whole-molecule equivalence decides.
TEST(Stereogenic, RingArmsThatStopGrowingAsTheTreesGive) {
    expect_as_the_trees_give(std::vector<SphereCase>{
        {"atropine's ester carbon", "CN1C2CCC1CC(C2)OC(=O)C(CO)c1ccccc1", 7, 2},
        {"tropine's carbinol", "CN1C2CCC1CC(O)C2", 7, 2},
        {"bicyclo[3.3.1]nonan-3-ol", "OC1CC2CCCC(C1)C2", 1, 2},
        {"bicyclo[3.2.2]nonan-3-ol", "OC1CC2CCC(C1)CC2", 1, 2},
        {"trans-1,4-dimethylcyclohexane", "CC1CCC(C)CC1", 1, 4},
        {"3,5-diheptylcyclohexanol", "OC1CC(CCCCCCC)CC(CCCCCCC)C1", 1, 3},
        {"3,4-dioctylcyclopentanol", "OC1CC(CCCCCCCC)C(CCCCCCCC)C1", 1, 3},
        {"3,3-diheptylcyclobutanol", "OC1CC(CCCCCCC)(CCCCCCC)C1", 1, 2},
        {"3,3-didecylcyclobutanol", "OC1CC(CCCCCCCCCC)(CCCCCCCCCC)C1", 1, 2},
        {"3-heptyl-5-octylcyclohexanol", "OC1CC(CCCCCCC)CC(CCCCCCCC)C1", 1, 3},
    });
}

// Centres with two generated acyclic branches, alike or one changed at a
// single atom, some with rings or possible stereocentres in them, beside
// other ligands: every flag as the traced perception (always its trees)
// gives it.
TEST(Stereogenic, GeneratedAlikeBranchesAsTheTreesGive) {
    uint32_t seed = 2654435761u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const std::vector<std::string> atoms = {"C", "C", "C", "N", "O", "S", "[13CH2]", "C(F)"};
    const std::vector<std::string> ends = {"C", "O", "N", "Cl", "C=O", "C#N", "C=C", "C1CC1", "C(O)C"};
    // A branch of up to depth d: a chain of atoms with side chains, ending
    // in a terminal group.
    auto branch = [&](auto &self, int d) -> std::string {
        std::string s = atoms[next(static_cast<uint32_t>(atoms.size()))];
        if (d > 0 && next(3) == 0) s += "(" + self(self, d - 1) + ")";
        if (d > 0 && next(4) != 0) return s + self(self, d - 1);
        return s + ends[next(static_cast<uint32_t>(ends.size()))];
    };
    static const char *const others[] = {"O", "N", "F", "CC", "C=C", "[2H]", ""};
    int n = 0;
    for (int k = 0; k < 1500; k++) {
        const std::string b1 = branch(branch, 1 + static_cast<int>(next(5)));
        std::string b2 = b1;
        if (next(3) == 0) {
            const size_t at = next(static_cast<uint32_t>(b2.size()));
            if (b2[at] == 'C') b2[at] = 'N';
            else if (b2[at] == 'O') b2[at] = 'S';
        }
        const std::string s = std::string("C(") + b1 + ")(" + b2 + ")" + others[next(std::size(others))];
        SCOPED_TRACE(s);
        const std::string plain = forced_values(s, false);
        if (plain.empty()) continue;
        n++;
        EXPECT_EQ(plain, forced_values(s, true));
    }
    EXPECT_GT(n, 1000);
}

// Double bonds whose ends' ligands are told apart by the first, second or
// third sphere of the bond's tree, or only further out, or not at all: each flag
// as expected, and every flag of the structure as the traced perception
// gives it.
TEST(Stereogenic, BondsDecidedEarlyAsTheTreesGive) {
    expect_as_the_trees_give(std::vector<BondCase>{
        {"2-butene", "CC=CC", 1, 2, 3},
        {"2-pentene", "CCC=CC", 2, 3, 3},
        {"ethyl against propyl on one end", "CC=C(CC)CCC", 1, 2, 3},
        {"propyl against propyl on one end", "CC=C(CCC)CCC", 1, 2, 2},
        {"methyl against ethyl on one end", "CC=C(C)CC", 1, 2, 3},
        {"ethyl against ethyl on one end", "CC=C(CC)CC", 1, 2, 2},
        {"halogens on both ends", "FC(Cl)=C(F)Cl", 1, 3, 3},
        {"oxime", "CC=NO", 1, 2, 3},
        {"hydrazone", "CC(CC)=NN", 1, 4, 3},
        {"cis-cyclooctene", "C1=CCCCCCC1", 0, 1, 3},
        {"diene, inner bond", "CC=CC=CC", 1, 2, 3},
        {"twin methyls on one end", "CC(C)=CCC", 1, 3, 2},
        {"twin amino groups on the second end", "CC=C(N)N", 1, 2, 2},
        {"twin methyls at a diene's end", "CC(C)=CC=CC", 1, 3, 2},
        {"triene, middle bond (ends alike to the second sphere)", "CC=CC=CC=CC", 3, 4, 3},
        {"amino groups apart by the third sphere", "CNC(NCC)=CC", 2, 6, 3},
        {"amino groups apart only further out", "CCNC(NCCC)=CC", 3, 8, 3},
        {"twin amino groups past the second sphere", "CCNC(NCC)=CC", 3, 7, 2},
        {"push-pull alkene, amino groups", "CNC(=C[N+](=O)[O-])NCC", 2, 3, 3},
    });
}

// A_STEREOGENIC and B_STEREOGENIC of a structure whose valence, free
// electrons, element group and ring counts are taken away first (the
// perception then follows their rules itself), or computed first.
std::string values_inputs(const std::string &smiles, bool computed) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    if (!e) {
        ZBresetError(-1);
        return "";
    }
    static const char *const inputs[] = {"A_VALENCE", "A_FREE_ELECTRONS", "A_IUPAC_GROUP", "A_RING_COUNT",
                                         "A_ARORING_COUNT", "B_ARORING_COUNT", "A_GEOMETRY"};
    for (const char *name : inputs) {
        ZBpurgeProperty(major(e), ZBPROP(name), 0, nullptr);
        PropAccess p;
        ZBinitPac(&p, nullptr);
        if (computed) {
            EXPECT_TRUE(ZBneed(ZBPROP(name), major(e), 0, nullptr, &p)) << name << " " << smiles;
        }
    }
    const std::string out = stereo_flags(e);
    ZBdestroyEns(e, nullptr);
    return out;
}

// The inputs the perception follows by their rules (valence, free electrons,
// group, ring and aromatic ring counts) give the flags their computed values
// give: the drug-like set, fused and bridged aromatic and non-aromatic
// systems, charges, radicals, metals and square-planar centres.
TEST(Stereogenic, InputsByTheirRulesGiveWhatComputedInputsGive) {
    std::vector<std::string> smiles = {
        "c1ccc2c(c1)CCC(O)C2", "c1ccc2ccccc2c1C(C)O", "c1cc2ccc3cccc4ccc(c1)c2c34", "C1=CC2=CC=CC2=C1C(C)O",
        "OC1CC2=CC=CC=CC2=C1", "CC1C2CC3CC1CC(C2)C3", "C1CC2CC1C(O)C2", "c1ccc2[nH]ccc2c1C(N)C",
        "C[N+](C)(CC)C(O)c1ccccc1", "[CH2]C(O)CC", "C[C](O)CC", "Cl[Pt](F)(Br)N", "Cl[Pt]1(Cl)NCCN1",
        "F[Pd](Cl)(Br)I", "C[Si](C)(Cl)CC", "O=S1(=O)CC(C)CC1", "C1CC2CCC3CCCC4CCC1C2C34", "c1ccc2c(c1)oc1ccccc12",
        "CC1=CC(=O)C=CC1=O", "C1=CC=CC=CC=C1C(O)C", "OC(C1CC1)c1ccc2occc2c1", "[O-][N+](=O)C(C)CC"};
    const std::vector<std::string> druglike = zbdata::druglike_smiles();
    ASSERT_FALSE(druglike.empty());
    smiles.insert(smiles.end(), druglike.begin(), druglike.end());
    for (const std::string &s : smiles) {
        const std::string byrule = values_inputs(s, false);
        ASSERT_FALSE(byrule.empty()) << s;
        EXPECT_EQ(byrule, values_inputs(s, true)) << s;
    }
}

// A_STEREOGENIC and B_STEREOGENIC of a decoded structure, with its rings
// constructed first or not.
// (rings: whether the structure had constructed rings after)
std::string flags_rings(const std::string &smiles, bool constructed, bool *rings = nullptr) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    if (!e) {
        ZBresetError(-1);
        return "";
    }
    if (constructed) {
        EXPECT_TRUE(ZBconstructRings(e, nullptr)) << smiles;
    }
    const std::string out = stereo_flags(e);
    if (rings) *rings = e->r.n > 0;
    ZBdestroyEns(e, nullptr);
    return out;
}

// Structures whose ring blocks share no atom and are each a cycle or two
// fused cycles are perceived without constructing their rings: the flags
// are those the constructed rings give, under ring-set modes 0 and 1 and
// every aromaticity model, for rings aromatic or not by every rule of the
// count (double bonds, lone pairs, charges, exocyclic double bonds, heavy
// atoms, ring sizes), fused and bridged pairs of rings (paths of every
// relative length, envelopes, equal rings whose order is open), even rings
// on ring-skip systems, spiro and larger fused systems (which are
// constructed), and rings beside stereocentres and double bonds.
TEST(Stereogenic, RingsTheLoaderFindsGiveWhatConstructedRingsGive) {
    std::vector<std::string> smiles = {
        "OC(c1ccccc1)c1ccc(C)cc1", "OC(c1ccccc1)C1C=CC=CC1", "OC(c1ccc[nH]1)C", "OC(c1ccco1)CC",
        "CC(O)c1cccs1", "CC(N)c1nccs1", "CC(N)c1ncc[nH]1", "CC(O)c1ccc(=O)[nH]c1", "OC(C)n1ccc(=O)[nH]c1=O",
        "CC(O)C1=CC=C[CH-]1", "CC(O)C1=CC=CC=C[CH+]1", "CC(O)c1cc[o+]cc1", "CC(O)c1cc[n+](C)cc1",
        "CC(O)c1cc[n+]([O-])cc1", "CC(O)C1=CC=CC=CC=C1", "CC(O)C1=CC=C1", "CC1(O)C=CC(=O)C=C1",
        "CC(O)C1=CC(=O)C=CC1=O", "CC(O)C1=CC=CB1", "CC(O)c1ccc[pH]1", "CC(O)c1cc[se]c1", "CC(O)C1=CC(=N)C=C1",
        "CC(O)C1=CC(=C)C=C1", "CC(O)C1=CC=C[N-]1", "CC(O)C1=C[S+]=CC=C1", "CC(O)C1=CSC=C1", "CC(O)C1=C[Si]=CC=C1",
        "CC(O)C1=CC=CC=CC=CC=C1", "CC(O)C1=CC=CC=CC=CC=CC=C1", "CC(O)C1=CC=C[Se][Se]1", "CC(O)C1=C[Te][Te][Te]C=C1",
        "CC(O)c1ccc2ccccc2c1", "CC(O)C1CCC2(CC1)CCC(C)CC2", "CC(O)c1ccc(cc1)C1CC1", "C/C=C1/CCC(C)CC1",
        "CC=C1CCC(C)CC1", "OC1CCC(=CC)CC1", "CC(C)=C1CCC(C)CC1", "C1=CCCCCCC1C(O)C", "CC1CC(C)C1",
        "CC1CCC(C)CC1", "C[C@H]1CC[C@@H](C)CC1", "CC(Cl)=C1CCCCC1", "CC1=CC(=O)C=C(C)C1=O", "O=C1C=CC(=O)C1C(C)O",
        "CC(O)c1ccccc1[N+](=O)[O-]", "CC(O)C1=CC=CC=C1", "CC(O)c1cncnc1", "N[C@@H](Cc1ccc(O)cc1)C(=O)O",
        "CN1CCC[C@H]1c1cccnc1", "CC(O)C1=NC=C[CH-]1", "CC(O)C1=CC=C[Fe]1",
        "NC(C)c1ccc2CCCCc2c1", "OC1CCc2ccccc21", "CC1CCC2CCCCC2C1", "CC12CCCCC1CCC(O)C2", "N[C@@H](Cc1c[nH]c2ccccc12)C(=O)O",
        "Nc1ncnc2c1ncn2C1OC(CO)C(O)C1O", "CC(O)c1ccc2ncccc2c1", "CC1CC2CCC1C2", "CC1CC2CCC1CC2", "CN1C2CCC1CC(O)C2",
        "CC1(C)SC2C(N)C(=O)N2C1C(=O)O", "CC(O)c1ccc2OCOc2c1", "OC1CCOc2ccccc12", "CC(O)c1ccc2cccccc12",
        "CC1C2CC12", "CC1CC2CCCC2C1", "CC1CC2CCCCC2C1O", "C1CC2C=CC1C2C(O)C", "OC1C=CC2=CC=CC=C12", "C1=CC2=CC=CC2=C1C(C)O",
        "CC(O)C1=CC2=CC=CC=CC2=C1", "CC1=CC2=C(C1)C=CC=C2", "CC(O)C12CCC(CC1)CC2", "OC1CC2(C1)CCC2", "CC1CC2(C1)CCCC2",
        "C1CC2CC(C1)C2C(O)C", "CC(O)c1cc2cc3ccccc3cc2cc1", "O=C1NC2=CC=CC=C2C1C(O)C", "OC(C)C1=CC=C2C=CC=CC2=C1",
        "OC(C)C1CC=C2C=CCCC2=C1", "CC(O)C1=CC2=CC=CC2=C1", "CC(O)c1c2ccccc2cc2ccccc12",
        "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O", "C[C@]12CC[C@H]3[C@@H](CCC4=CC(=O)CC[C@]34C)[C@@H]1CC[C@@H]2O",
        "CC(C)CCC[C@@H](C)[C@H]1CC[C@H]2[C@@H]3CC=C4C[C@@H](O)CC[C@]4(C)[C@H]3CC[C@]12C", "CC(O)c1ccc2cc3ccccc3cc2c1",
        "CC(O)c1ccc2c(c1)ccc1ccccc12", "OC1CCC2CC3CCCCC3CC2C1", "CC1CC2CC3CCCC3CC2C1", "OC(C)C1=CC2=CC3=CC=CC3=CC2=C1",
        "CC(O)C1CC2C3CCCCC3C2CC1", "CC(O)C1C2CC3C(C2)C13", "CN(C)C1C(O)=C(C(N)=O)C(=O)C2(O)C(O)=C3C(=O)c4c(O)cccc4C(C)(O)C3CC12",
        "CC(O)C1CCC2C(C1)CC1C2CCC2CCCCC12", "OC1CC2CCC3CCCC4CCC(C1)C2C34", "CC(O)C1C2CC3CC1CC(C2)C3",
        // atoms of one bond on every ring atom, and one first in the walk
        "CC(O)C1(F)CC(Cl)(Br)C1", "OC1C(F)(F)C2CC12", "CC(O)c1c(F)c(Cl)c(Br)c(I)c1C#N", "FC1(F)CCC(C(C)N)CC1",
        "OC1(C)C2(C)C(C)(C)C1(C)C2(C)C",
        // blocks with an atom of four block bonds or rings whose ends are
        // joined by a path (peri-fused), aromatic rings of them of one size
        // and of several (constructed): ergolines, morphinans, propellanes,
        // caged and bridged systems
        "CCN(CC)C(=O)[C@H]1CN(C)[C@@H]2Cc3c[nH]c4cccc(C2=C1)c34", "CC(O)C1Cc2c[nH]c3cccc(C1)c23",
        "CC(O)C1CCc2cccc3cccc1c23", "CC(O)c1ccc2ccc3cccc4ccc1c2c34", "OC1CC2=CC=CC3=CC=CC1=C23",
        "CC(O)C1Cc2cccc3c2C1CC3", "CC(O)C1CC2CCCC3CCCC1C23", "OC1Cc2cc3ccccc3c3cccc1c23",
        "CN1CC[C@]23c4c5ccc(O)c4O[C@H]2[C@@H](O)C=C[C@H]3[C@H]1C5",
        "COc1ccc2C[C@H]3N(C)CC[C@@]45[C@@H](Oc1c24)C(=O)CC[C@@]35O", "CN1CC[C@]23CCCC[C@H]2[C@H]1Cc1ccc(O)cc13",
        "COc1ccc2CN(C)CC[C@@]34C=C[C@H](O)C[C@@H]3Oc1c24", "OC1CCC23CCCCC2(CCC3)C1", "OC1CC23CCC2(CC3)C1",
        "CC1CC23CCC2(C1)CCC3", "OC1C2CC3(C1)CCC2C3", "CC1C2CCC13CCC(C2)C3", "OC1CC2(C)CCC13CCCC3C2",
        "O=C1C[C@H]2OCC=C3CN4CC[C@]56[C@H]4C[C@H]3[C@H]2[C@H]6N1c1ccccc15", "CC1(O)C2CC3CC1C1(C3)CC2C1",
        "OC1CC2CC3(C1)C2CC1CC3C1", "OC12CC3CC(C1)C2C3", "CC(O)C12CC3(CC1)CC(C2)C3", "CC1CCC23CC(C2)CC3C1",
        "OC1C=CC23C=CC=C2C=CC3C1"};
    const int savedmodel = globcontrol.aromaticitymodel, savedset = globcontrol.ringsetmode;
    int unconstructed = 0;
    for (int set = 0; set <= 1; set++)
        for (int model = 0; model <= 2; model++) {
            globcontrol.aromaticitymodel = model;
            globcontrol.ringsetmode = set;
            for (const std::string &s : smiles) {
                SCOPED_TRACE(s + " model " + std::to_string(model) + " ring set " + std::to_string(set));
                bool rings = true;
                const std::string own = flags_rings(s, false, &rings);
                ASSERT_FALSE(own.empty());
                EXPECT_EQ(own, flags_rings(s, true));
                unconstructed += !rings;
            }
        }
    globcontrol.aromaticitymodel = savedmodel;
    globcontrol.ringsetmode = savedset;
    EXPECT_GT(unconstructed, 350);
    // Single, fused, bridged and steroid ring systems without constructed
    // rings.
    for (const char *s : {"CN1CCC[C@H]1c1cccnc1", "N[C@@H](Cc1c[nH]c2ccccc12)C(=O)O", "CN1C2CCC1CC(O)C2",
                          "CC(O)c1ccc2ccccc2c1", "C[C@]12CC[C@H]3[C@@H](CCC4=CC(=O)CC[C@]34C)[C@@H]1CC[C@@H]2O",
                          "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O"}) {
        bool rings = true;
        EXPECT_FALSE(flags_rings(s, false, &rings).empty()) << s;
        EXPECT_FALSE(rings) << s;
    }
}

// Large blocks and many of them, as the loader walks them: single rings of
// up to 300 atoms (every bond of the block waiting in the walk at once),
// chains of up to 60 rings joined by single bonds, and saturated linear
// acenes up to the largest block the loader takes apart ring by ring (15
// rings, 62 atoms) and just past it (16 rings, constructed).  The flags are
// those the constructed rings give under both ring-set modes.
TEST(Stereogenic, RingsTheLoaderFindsInLargeBlocksGiveWhatConstructedRingsGive) {
    auto closure = [](int i) { return i < 10 ? std::to_string(i) : "%" + std::to_string(i); };
    // (k rings fused in a line, saturated, with a stereocentre beside the first)
    auto acene = [&](int k) {
        std::string s = "CC(O)C1CCC2";
        for (int i = 3; i <= k; i++) s += "CC" + closure(i);
        s += "CCCC" + closure(k);
        for (int i = k - 1; i >= 2; i--) s += "CC" + closure(i);
        return s + "C1";
    };
    auto cycle = [](int n) { return "CC(O)C1" + std::string(static_cast<size_t>(n - 2), 'C') + "C1"; };
    auto chain = [](int k, const char *unit) {
        std::string s = "CC(O)";
        for (int i = 0; i < k; i++) s += unit;
        return s + "C(C)N";
    };
    struct Case {
        std::string smiles;
        int constructed;  // the ring-set modes (bit 0: mode 0, bit 1: mode 1) whose rings are constructed
    };
    const std::vector<Case> cases = {
        {cycle(3), 0},          {cycle(12), 0},       {cycle(60), 0},
        {cycle(300), 0},        {chain(2, "C1CCC(CC1)"), 0},
        {chain(60, "C1CCC(CC1)"), 0},
        // bridged pairs: under mode 1, with their added rings, the loader
        // leaves them to the constructed rings
        {chain(25, "C1CC2CCC1C2"), 2},
        {chain(20, "C1CCC2CC(CCC2C1)"), 0},  // fused pairs
        {acene(3), 0},          {acene(5), 0},        {acene(9), 0},
        {acene(15), 0},         {acene(16), 3}};
    const int savedset = globcontrol.ringsetmode;
    for (int set = 0; set <= 1; set++) {
        globcontrol.ringsetmode = set;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.smiles + " ring set " + std::to_string(set));
            bool rings = true;
            const std::string own = flags_rings(c.smiles, false, &rings);
            ASSERT_FALSE(own.empty());
            EXPECT_EQ(own, flags_rings(c.smiles, true));
            EXPECT_EQ(rings, (c.constructed >> set & 1) != 0);
        }
    }
    globcontrol.ringsetmode = savedset;
}

// With A_PICENTER held (computed before) the aromaticity of the rings the
// loader finds reads it instead of its rule: the flags are the same, for
// aromatic and non-aromatic rings beside stereocentres and double bonds.
TEST(Stereogenic, RingsTheLoaderFindsWithPiCentresHeld) {
    for (const char *s : {"CN1CCC[C@H]1c1cccnc1", "CC(O)c1ccc2ccccc2c1", "CC(O)C1=CC=C[CH-]1", "CC(O)c1cc[n+](C)cc1",
                          "OC1CCc2ccccc21", "C/C=C1/CCC(C)CC1", "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O"}) {
        SCOPED_TRACE(s);
        const std::string plain = flags_rings(s, false);
        ASSERT_FALSE(plain.empty());
        zkit_ens *e = ZBdecodeSmilesString(nullptr, s, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        PropAccess pi;
        ZBinitPac(&pi, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("A_PICENTER"), major(e), 0, nullptr, &pi));
        EXPECT_EQ(stereo_flags(e), plain);
        EXPECT_EQ(e->r.n, 0u);  // (the loader's own rings: none constructed)
        ZBdestroyEns(e, nullptr);
    }
}

// The same with envelopes counted ("countenvelopes" on each ring count):
// rings of one cycle and fused pairs without envelopes (whose counts the
// switch does not change), fused pairs whose envelope is counted under
// ring-set mode 1 (stereocentres and double bonds on fusion atoms and on
// the envelope), aromatic fused pairs, bridged pairs and spiro and larger
// systems (constructed).  Each switch alone and all three together, under
// both ring-set modes and every aromaticity model.
TEST(Stereogenic, RingsTheLoaderFindsGiveWhatConstructedRingsGiveWithEnvelopesCounted) {
    const std::vector<std::string> smiles = {
        "OC(c1ccccc1)c1ccc(C)cc1", "CC1CCC(C)CC1", "CC(O)C1=CC=CC=C1", "C/C=C1/CCC(C)CC1", "CC12CCCCC1CCC(O)C2",
        "CC12CCCCC1CCCC2", "OC12CCCCC1CCCC2", "CC(O)c1ccc2ccccc2c1", "OC1CCc2ccccc21", "CC1CC2CCC1C2",
        "CC1CC2CCCC2C1", "C1CC2C=CC1C2C(O)C", "CC(O)C1=CC2=CC=CC2=C1", "OC1C=CC2=CC=CC=C12", "CC1C2CC12",
        "OC1CC2(C1)CCC2", "CC(O)C12CCC(CC1)CC2", "CC1=CC2=C(C1)C=CC=C2", "C/C=C1/CC2CCCCC2C1", "CC=C1CC2CCC1C2",
        "N[C@@H](Cc1c[nH]c2ccccc12)C(=O)O", "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O",
        "CC(O)c1cc2cc3ccccc3cc2cc1", "CC(O)C1C2CC3CC1CC(C2)C3"};
    const char *const names[] = {"A_RING_COUNT", "A_ARORING_COUNT", "B_ARORING_COUNT"};
    const int savedmodel = globcontrol.aromaticitymodel, savedset = globcontrol.ringsetmode;
    // (switch sets: each count alone, then all three)
    for (int which = 0; which <= 3; which++) {
        for (int k = 0; k < 3; k++)
            if (which == 3 || which == k) ZBsetThreadPropertyParameterList(names[k], "countenvelopes 1", nullptr);
        for (int set = 0; set <= 1; set++)
            for (int model = 0; model <= 2; model++) {
                globcontrol.aromaticitymodel = model;
                globcontrol.ringsetmode = set;
                for (const std::string &s : smiles) {
                    SCOPED_TRACE(s + " model " + std::to_string(model) + " ring set " + std::to_string(set) +
                                 " switches " + std::to_string(which));
                    const std::string own = flags_rings(s, false);
                    ASSERT_FALSE(own.empty());
                    EXPECT_EQ(own, flags_rings(s, true));
                }
            }
        for (const char *name : names) ZBresetPropParameters(reinterpret_cast<PropArg>(name));
    }
    globcontrol.aromaticitymodel = savedmodel;
    globcontrol.ringsetmode = savedset;
}

StereoTree *take_tree(zkit_atom *a) {
    auto *t = static_cast<StereoTree *>(zbaro::obj(a)->scratch.v);
    zbaro::obj(a)->scratch.v = nullptr;
    return t;
}

TEST(StereoTree, FourDifferentLigandsAtLevelOne) {
    Mol m;
    zbaro::build(m, "FC(Cl)Br");
    int u = -1, d = -1;
    std::string trace;
    {
        TreeTrace tt;
        EXPECT_EQ(ZBbuildAtomStereoTree(m.atoms[1], &u, &d, 0, nullptr, nullptr, nullptr, nullptr), 1);
        trace = tt.text();
    }
    EXPECT_EQ(u, 0);
    EXPECT_EQ(d, 0);
    EXPECT_NE(trace.find("level 1 expanded"), std::string::npos);
    EXPECT_EQ(trace.find("level 2 expanded"), std::string::npos);
    StereoTree *t = take_tree(m.atoms[1]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nsucc, 4);
    EXPECT_EQ(ZBcountStereoTree(t), 5);
    // descending rank: Br, Cl, F, H
    EXPECT_EQ(t->succ[0]->signature >> 24, 35u);
    EXPECT_EQ(t->succ[3]->signature >> 24, 1u);
    ZBdestroyStereoTree(t);
    ZBdestroyStereoTree(nullptr);
}

// The two end trees of a double bond; subtrees compared by rank.
TEST(StereoTree, BondTreesAndComparison) {
    {
        Mol m;
        zbaro::build(m, "CC=CC");
        int r1 = 9, r2 = 9;
        EXPECT_EQ(ZBbuildBondStereoTree(m.atoms[1], m.atoms[2], m.atoms[2], m.atoms[2], m.atoms[1],
                                        m.atoms[1], &r1, &r2, 0),
                  1);
        EXPECT_TRUE(r1 == 1 || r1 == -1);
        EXPECT_TRUE(r2 == 1 || r2 == -1);
        StereoTree *t1 = take_tree(m.atoms[1]), *t2 = take_tree(m.atoms[2]);
        ASSERT_NE(t1, nullptr);
        ASSERT_NE(t2, nullptr);
        // each end holds its methyl carbon and its hydrogen, the other end left out
        ASSERT_EQ(t1->nsucc, 2);
        EXPECT_EQ(t1->succ[0]->atom, m.atoms[0]);
        EXPECT_EQ(t1->succ[1]->signature >> 24, 1u);
        EXPECT_EQ(ZBcompareStereoTree(t1->succ[0], t1->succ[1], 0, 0, 1), 1);
        EXPECT_EQ(ZBcompareStereoTree(t1->succ[1], t1->succ[0], 0, 0, 1), -1);
        EXPECT_EQ(ZBcompareStereoTree(t1->succ[0], t2->succ[0], 0, 0, 1), 0);
        EXPECT_EQ(ZBcompareStereoTree(t1, nullptr, 0, 0, 1), 1);
        EXPECT_EQ(ZBcompareStereoTree(nullptr, t1, 0, 0, 1), -1);
        ZBdestroyStereoTree(t1);
        ZBdestroyStereoTree(t2);
    }
    {
        // two methyls on the second end: not decided
        Mol m;
        zbaro::build(m, "CC=C(C)C");
        int r1 = 9, r2 = 9;
        EXPECT_EQ(ZBbuildBondStereoTree(m.atoms[1], m.atoms[2], nullptr, m.atoms[2], m.atoms[1],
                                        nullptr, &r1, &r2, 0),
                  0);
        EXPECT_TRUE(r1 == 1 || r1 == -1);
        EXPECT_EQ(r2, 0);
        ZBdestroyStereoTree(take_tree(m.atoms[1]));
        ZBdestroyStereoTree(take_tree(m.atoms[2]));
        // an end that is no atom of the ensemble
        EXPECT_EQ(ZBbuildBondStereoTree(m.atoms[1], nullptr, nullptr, m.atoms[1], nullptr, nullptr,
                                        &r1, &r2, 0),
                  0);
    }
}

// A builder called again on atoms that still hold trees frees the old ones:
// the heap in use stays the same however often it is called.  (The heap's
// own figures serve; a sanitizer's allocator keeps none, and checks leaks
// itself.)
TEST(StereoTree, RebuildingFreesTheOldTrees) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no heap figures";
#else
    struct Case {
        const char *what;
        const char *smiles;
        std::function<void(Mol &)> build;
    };
    const Case cases[] = {
        {"atom tree", "C[C@H](F)CCl",
         [](Mol &m) {
             int u = 0, d = 0;
             ZBbuildAtomStereoTree(m.atoms[1], &u, &d, 0, nullptr, nullptr, nullptr, nullptr);
         }},
        {"bond trees", "CC=C(CC)C(C)C",
         [](Mol &m) {
             int r1 = 0, r2 = 0;
             ZBbuildBondStereoTree(m.atoms[1], m.atoms[2], nullptr, m.atoms[2], m.atoms[1], nullptr,
                                   &r1, &r2, 0);
         }},
        {"bond trees with descriptors", "ClC=CBr",
         [](Mol &m) {
             int r1 = 0, r2 = 0;
             ZBbuildBondStereoTree(m.atoms[1], m.atoms[2], nullptr, m.atoms[2], m.atoms[1], nullptr,
                                   &r1, &r2, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mol m;
        zbaro::build(m, c.smiles);
        auto calls = [&](int n) {
            for (int i = 0; i < n; i++) c.build(m);
            return mallinfo2().uordblks;
        };
        const size_t warm = calls(20);
        const size_t later = calls(400);
        // (one tree is some hundred bytes: a leak would be tens of KB)
        EXPECT_LT(later, warm + 2048) << "heap in use grew by " << (later - warm) << " bytes";
        for (zkit_atom *a : m.atoms) ZBdestroyStereoTree(take_tree(a));
    }
#endif
}

// A caller's tree grown sphere by sphere matches the builder's tree.
TEST(StereoTree, GrowingSpheres) {
    Mol m;
    zbaro::build(m, "OC(F)CCl");
    zkit_control *list = &m.ens->a;
    const int bit = ZBreserveBitSlot(list, nullptr);
    ASSERT_GE(bit, 0);
    EXPECT_EQ(ZBgrowAtomSphere(m.atoms[1], bit, 1, m.atoms[1], nullptr, 0, nullptr, nullptr), 1);
    StereoTree *t = static_cast<StereoTree *>(zbaro::obj(m.atoms[1])->scratch.v);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->nsucc, 4);
    // F, O, C, H by descending rank
    EXPECT_EQ(t->succ[0]->signature >> 24, 9u);
    EXPECT_EQ(t->succ[1]->signature >> 24, 8u);
    EXPECT_EQ(t->succ[3]->signature >> 24, 1u);
    // the second sphere: the hydroxyl hydrogen, the chlorine and two hydrogens
    EXPECT_EQ(ZBgrowAtomSphere(m.atoms[1], bit, 2, m.atoms[1], nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(t->succ[0]->signature >> 24, 9u);
    EXPECT_EQ(t->succ[2]->nsucc, 3);
    EXPECT_EQ(t->succ[2]->succ[0]->signature >> 24, 17u);
    EXPECT_EQ(ZBcountStereoTree(t), 9);
    // nothing beyond: only known atoms (none at all) are added
    EXPECT_EQ(ZBgrowAtomSphere(m.atoms[1], bit, 3, m.atoms[1], nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ZBcountStereoTree(t), 9);
    EXPECT_EQ(ZBgrowAtomSphere(m.atoms[1], bit, 15, m.atoms[1], nullptr, 0, nullptr, nullptr), -1);
    ZBreleaseBitSlot(list, bit);
    ZBdestroyStereoTree(take_tree(m.atoms[1]));
}

// Penta-2,3-diene: the allene ends' substituents give a parity; the ends'
// scratch cells come back as they were.
TEST(StereoTree, AlleneSubstituentParity) {
    Mol m;
    zbaro::build(m, "CC=C=CC");
    PropAccess lab;
    ZBinitPac(&lab, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL"), major(m.ens), 0, nullptr, &lab));
    zbaro::obj(m.atoms[1])->scratch.l = 7;
    int par = 0;
    EXPECT_EQ(ZBcollectBondSubstituentLabelParity(0, m.atoms[1], m.atoms[2], m.atoms[2], m.atoms[3],
                                                  m.atoms[2], m.atoms[2], &lab, &par),
              1);
    EXPECT_TRUE(par == 1 || par == -1);
    EXPECT_EQ(zbaro::obj(m.atoms[1])->scratch.l, 7);
    zbaro::obj(m.atoms[1])->scratch.l = 0;
    // swapping the labels of one end's substituents flips it
    zkit_atom *h = nullptr;
    for (uint32_t k = 0; k < m.atoms[1]->nabonds; k++) {
        zkit_atom *x = ZBfindOtherBondAtom(m.atoms[1]->bonds[k], m.atoms[1]);
        if (x != m.atoms[0] && x != m.atoms[2]) h = x;
    }
    ASSERT_NE(h, nullptr);
    std::swap(zbaro::obj(h)->pval[lab.slot].l, zbaro::obj(m.atoms[0])->pval[lab.slot].l);
    int flipped = 0;
    EXPECT_EQ(ZBcollectBondSubstituentLabelParity(0, m.atoms[1], m.atoms[2], m.atoms[2], m.atoms[3],
                                                  m.atoms[2], m.atoms[2], &lab, &flipped),
              1);
    EXPECT_EQ(flipped, -par);
    // 2-methylbuta-2,3-diene: an end with two methyls leaves the parity alone
    Mol n;
    zbaro::build(n, "CC(C)=C=CC");
    PropAccess nlab;
    ZBinitPac(&nlab, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL"), major(n.ens), 0, nullptr, &nlab));
    int none = 0;
    EXPECT_EQ(ZBcollectBondSubstituentLabelParity(0, n.atoms[1], n.atoms[3], n.atoms[3], n.atoms[4],
                                                  n.atoms[3], n.atoms[3], &nlab, &none),
              0);
    EXPECT_EQ(none, 0);
}

TEST(StereoTree, TwoEthylsAreIdentical) {
    Mol m;
    zbaro::build(m, "CCC(C)CC");
    int u = -1, d = -1;
    EXPECT_EQ(ZBbuildAtomStereoTree(m.atoms[2], &u, &d, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(u, 1);
    EXPECT_EQ(d, 0);
    ZBdestroyStereoTree(take_tree(m.atoms[2]));
}

// The node of a tree whose atom is a.
const StereoTree *find_node(const StereoTree *t, const zkit_atom *a, int level) {
    if (t->atom == a && t->level == level && !t->duplicate) return t;
    for (int i = 0; i < t->nsucc; i++)
        if (const StereoTree *f = find_node(t->succ[i], a, level)) return f;
    return nullptr;
}

TEST(StereoTree, MultipleBondsAsDuplicates) {
    {
        // CHO and CH2OH are alike at level 1: the CHO carbon gets two oxygens
        Mol m;
        zbaro::build(m, "OCC(F)C=O");
        int u, d;
        ZBbuildAtomStereoTree(m.atoms[2], &u, &d, 0, nullptr, nullptr, nullptr, nullptr);
        StereoTree *t = take_tree(m.atoms[2]);
        ASSERT_NE(t, nullptr);
        const StereoTree *cho = find_node(t, m.atoms[4], 1);
        ASSERT_NE(cho, nullptr);
        int oxygens = 0, dups = 0;
        for (int i = 0; i < cho->nsucc; i++)
            if (cho->succ[i]->signature >> 24 == 8) {
                oxygens++;
                dups += cho->succ[i]->duplicate;
            }
        EXPECT_EQ(oxygens, 2);
        EXPECT_EQ(dups, 1);
        ZBdestroyStereoTree(t);
    }
    {
        // the oxygen of N=O seen from the nitrogen (free electrons): no duplicate
        Mol m;
        zbaro::build(m, "ONC(F)N=O");
        int u, d;
        ZBbuildAtomStereoTree(m.atoms[2], &u, &d, 0, nullptr, nullptr, nullptr, nullptr);
        StereoTree *t = take_tree(m.atoms[2]);
        ASSERT_NE(t, nullptr);
        const StereoTree *no = find_node(t, m.atoms[4], 1);
        ASSERT_NE(no, nullptr);
        int oxygens = 0;
        for (int i = 0; i < no->nsucc; i++) oxygens += no->succ[i]->signature >> 24 == 8;
        EXPECT_EQ(oxygens, 1);
        ZBdestroyStereoTree(t);
    }
}

// Centres whose ring or chain ligands stay alike but for possible
// stereocentres in them (undecidable), once the structure's stereogenic
// flags are known: the tree left to the caller lists the root's successors
// in the order of its ligands (heavy ones by their subtrees, alike ones in
// the order they were met, the hydrogen last), as atom indices of the
// decoded structure (its hydrogens after its heavy atoms).
TEST(StereoTree, UndecidableLigandsInTheirOrder) {
    struct C {
        const char *smiles;
        int atom;
        std::vector<int> order;
    } cases[] = {
        {"CC(O)C(F)C(C)O", 3, {4, 1, 5, 13}},
        {"CC(Cl)C(F)C(C)Cl", 3, {4, 1, 5, 12}},
        {"CC(O)C(C(C)O)C(C)O", 3, {1, 4, 7, 15}},
        {"OC(CC(C)O)CC(C)O", 1, {0, 2, 6, 11}},
        {"CC(O)CC(CC(C)O)CC(C)O", 4, {3, 5, 9, 20}},
        {"CN1C2CCC1CC(O)C2", 7, {8, 6, 9, 21}},
        {"CN1C2CCC1CC(C2)OC(=O)C(CO)c1ccccc1", 7, {9, 6, 8, 32}},
        {"OC1CC2CCCC(C1)C2", 1, {0, 2, 8, 11}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.smiles);
        zkit_ens *e = ZBdecodeSmilesString(nullptr, c.smiles, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        std::vector<zkit_atom *> atoms;
        for (zkit_chemobj *o = e->a.first; o; o = o->next) atoms.push_back(reinterpret_cast<zkit_atom *>(o));
        ASSERT_GT(atoms.size(), static_cast<size_t>(c.atom));
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOGENIC"), major(e), 0, nullptr, &pac));
        int u = -1, d = -1;
        EXPECT_EQ(ZBbuildAtomStereoTree(atoms[c.atom], &u, &d, 0, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(u, 0);
        EXPECT_EQ(d, 1);
        StereoTree *t = take_tree(atoms[c.atom]);
        ASSERT_NE(t, nullptr);
        std::vector<int> order;
        for (int i = 0; i < t->nsucc; i++)
            order.push_back(static_cast<int>(std::find(atoms.begin(), atoms.end(), t->succ[i]->atom) - atoms.begin()));
        EXPECT_EQ(order, c.order);
        ZBdestroyStereoTree(t);
        ZBdestroyEns(e, nullptr);
    }
}

// Two CH(OH)CH3 ligands differ only by their configuration.
TEST(StereoTree, LigandsDifferingByAPossibleStereocentre) {
    Mol m;
    zbaro::build(m, "CC(O)C(F)C(C)O");
    ASSERT_EQ(astereo(m, 1), 3);
    int u = -1, d = -1;
    EXPECT_EQ(ZBbuildAtomStereoTree(m.atoms[3], &u, &d, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d, 1);
    ZBdestroyStereoTree(take_tree(m.atoms[3]));
    PropAccess cip;
    ZBattachProp(ZBPROP("A_CIP_STEREO"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &cip);
    m.set(m.atoms[1], cip, 1);
    m.set(m.atoms[5], cip, -1);
    EXPECT_EQ(ZBbuildAtomStereoTree(m.atoms[3], &u, &d, 1, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(d, 0);
    ZBdestroyStereoTree(take_tree(m.atoms[3]));
}

TEST(StereoTree, SquarePlanarChelate) {
    zbtest_def("A_GEOMETRY", P_ATOM, P_BYTE, "0");
    // A, A, B, C around platinum: a stereocentre, unless the two A share a ring
    struct C {
        const char *smiles;
        int unsolved;
    } cases[] = {{"Cl[Pt](Br)(N)N", 0}, {"Cl[Pt]1(Br)NCCN1", 1}};
    for (const C &c : cases) {
        SCOPED_TRACE(c.smiles);
        Mol m;
        zbaro::build(m, c.smiles);
        PropAccess geo;
        ASSERT_TRUE(ZBattachProp(ZBPROP("A_GEOMETRY"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &geo));
        m.set(m.atoms[1], geo, 10);
        int u = -1, d = -1;
        EXPECT_EQ(ZBbuildAtomStereoTree(m.atoms[1], &u, &d, 0, nullptr, &geo, nullptr, nullptr), 1);
        EXPECT_EQ(u, c.unsolved);
        ZBdestroyStereoTree(take_tree(m.atoms[1]));
    }
}

// One computation serves both properties and the nested requests of the
// tree builders: the run's opening trace line appears once.
TEST(Stereogenic, OneComputationForBoth) {
    Mol m;
    zbaro::build(m, "CC(O)C(C(O)C)C=CC");
    std::string trace;
    {
        TreeTrace tt;
        PropAccess a, b;
        ZBinitPacs(nullptr, &a, &b, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOGENIC"), major(m.ens), 0, nullptr, &a));
        ASSERT_TRUE(ZBneed(ZBPROP("B_STEREOGENIC"), major(m.ens), 0, nullptr, &b));
        trace = tt.text();
    }
    size_t runs = 0, pos = 0;
    const std::string key = "identify possible atom and bond stereocenters";
    while ((pos = trace.find(key, pos)) != std::string::npos) runs++, pos++;
    EXPECT_EQ(runs, 1u);
}

// Until free electrons are computed on demand they are derived from the
// element, valence and charge.
TEST(Stereogenic, WithoutValidFreeElectrons) {
    Mol m;
    zbaro::build(m, "CS(=O)CC");
    ZBfreePropSlot(m.fe.ctl, m.fe.slot, m.ens->context);
    EXPECT_EQ(astereo(m, 1), 3);
}

// Bond orders far outside any valence (from a file or a caller's cells):
// their sum overflowed in the load (the sanitizer build stops on it); such a
// valence is computed instead.
TEST(Stereogenic, BondOrdersPastTheValenceRange) {
    for (long order : {2147483647L, -2147483647L, 128L, -1L}) {
        Mol m;
        zbaro::build(m, "CC=C=CC(O)CC");
        for (zkit_bond *b : m.bonds) m.set(b, m.order, order);
        // (each returns, whichever way it decides on such orders)
        for (const char *name : {"A_STEREOGENIC", "A_ALLENE"}) {
            PropAccess p;
            ZBinitPac(&p, nullptr);
            (void)ZBneed(ZBPROP(name), major(m.ens), 0, nullptr, &p);
            ZBresetError(-1);
        }
    }
}

}  // namespace
