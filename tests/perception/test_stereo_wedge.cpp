// Wedges of 2D drawings: the bond chosen, solid or hashed so that the
// drawing reads back as the label descriptor it was drawn for, hints,
// square-planar centres, and the tidying of stereo after a file read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/perception/zb_stereo_util.h"

namespace {

using namespace zbst;

constexpr uint64_t kDotted = 0x2, kDashed = 0x4, kHighTip = 0x20, kLowTip = 0x40, kTips = 0x60,
                   kWedgeLocation = 0x80000;

// A fixture with hand-set 2D coordinates: ring atoms (parsed indices, in
// ring order) on a regular polygon, every other atom in the widest gap
// between the neighbours already placed around the atom it hangs on.
struct Drawn {
    zbsmi::Built b;
    PropAccess xy;
    Drawn(const std::string &smi, const std::vector<int> &ring, unsigned seed = 0)
        : b(seed ? zbsmi::build_shuffled(smi, seed) : zbsmi::build(smi)) {
        const zbsmi::Mol m = zbsmi::parse(smi);
        const size_t n = m.atoms.size();
        std::vector<double> x(n, 0), y(n, 0);
        std::vector<bool> placed(n, false);
        std::vector<std::vector<int>> nb(n);
        for (const zbsmi::FBond &bd : m.bonds) {
            nb[static_cast<size_t>(bd.a)].push_back(bd.b);
            nb[static_cast<size_t>(bd.b)].push_back(bd.a);
        }
        std::vector<int> queue;
        const double pi = 3.14159265358979323846;
        if (ring.empty()) {
            placed[0] = true;
            queue.push_back(0);
        }
        const double r = ring.empty() ? 0 : 0.5 / std::sin(pi / static_cast<double>(ring.size()));
        for (size_t i = 0; i < ring.size(); i++) {
            const size_t a = static_cast<size_t>(ring[i]);
            x[a] = r * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(ring.size()));
            y[a] = r * std::sin(2 * pi * static_cast<double>(i) / static_cast<double>(ring.size()));
            placed[a] = true;
            queue.push_back(ring[i]);
        }
        for (size_t h = 0; h < queue.size(); h++) {
            const size_t a = static_cast<size_t>(queue[h]);
            std::vector<double> dirs;
            std::vector<int> todo;
            for (int c : nb[a]) {
                if (placed[static_cast<size_t>(c)]) dirs.push_back(std::atan2(y[static_cast<size_t>(c)] - y[a], x[static_cast<size_t>(c)] - x[a]));
                else todo.push_back(c);
            }
            if (todo.empty()) continue;
            std::sort(dirs.begin(), dirs.end());
            double start = 0, gap = dirs.empty() ? 2 * pi : -1;
            for (size_t i = 0; i < dirs.size(); i++) {
                const double next = i + 1 < dirs.size() ? dirs[i + 1] : dirs[0] + 2 * pi;
                if (next - dirs[i] > gap) {
                    start = dirs[i];
                    gap = next - dirs[i];
                }
            }
            for (size_t k = 0; k < todo.size(); k++) {
                const size_t c = static_cast<size_t>(todo[k]);
                const double t = start + gap * static_cast<double>(k + 1) / static_cast<double>(todo.size() + 1);
                x[c] = x[a] + std::cos(t);
                y[c] = y[a] + std::sin(t);
                placed[c] = true;
                queue.push_back(todo[k]);
            }
        }
        xy = hand_set(b.ens, "A_XY");
        for (size_t a = 0; a < n; a++) {
            FloatPair &p = obj(b.atoms[a])->pval[xy.slot].fp;
            p.fp_x = static_cast<float>(x[a] + 10.25);
            p.fp_y = static_cast<float>(y[a] + 20.5);
        }
        ZBpacGetMagicBits(&xy);
    }
    ~Drawn() { zbsmi::destroy(b.ens); }
    zkit_atom *atom(int i) const { return b.atoms[static_cast<size_t>(i)]; }
    PropAccess flags_pac() {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBneed(ZBPROP("B_FLAGS"), major(b.ens), 0, nullptr, &pac);
        return pac;
    }
    uint64_t flags(zkit_bond *bd) { return obj(bd)->pval[flags_pac().slot].u; }
    // The atom at the narrow end of a wedge, or NULL.
    zkit_atom *tip(zkit_bond *bd) {
        const uint64_t f = flags(bd);
        if (!(f & kTips)) return nullptr;
        const bool first_low = value(b.ens, "A_LABEL", bd->atoms[0]) < value(b.ens, "A_LABEL", bd->atoms[1]);
        return ((f & kLowTip) != 0) == first_low ? bd->atoms[0] : bd->atoms[1];
    }
};

struct RoundTrip {
    const char *name, *smiles;
    std::vector<int> ring;
};

const RoundTrip kDrawings[] = {
    {"L-alanine", "N[C@@H](C)C(=O)O", {}},
    {"D-alanine", "N[C@H](C)C(=O)O", {}},
    {"D-glyceraldehyde", "O=C[C@H](O)CO", {}},
    {"bromochlorofluoromethane", "F[C@](Cl)(Br)[H]", {}},
    {"sulfoxide (three ligands)", "C[S@@](=O)CC", {}},
    {"tartaric acid", "OC(=O)[C@@H](O)[C@H](O)C(=O)O", {}},
    {"cis-2-methylcyclohexanol", "O[C@@H]1CCCC[C@@H]1C", {1, 2, 3, 4, 5, 6}},
    {"trans-2-methylcyclohexanol", "O[C@@H]1CCCC[C@H]1C", {1, 2, 3, 4, 5, 6}},
    {"1-methylcyclohexanol-like quaternary centre", "O[C@]1(CC)CCCC[C@@H]1C", {1, 4, 5, 6, 7, 8}},
};

TEST(Wedges, DrawingReadsBackAsTheLabelDescriptor) {
    for (const RoundTrip &c : kDrawings) {
        for (unsigned seed = 0; seed < 4; seed++) {
            SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(seed));
            Drawn d(c.smiles, c.ring, seed);
            std::vector<int> want(d.b.atoms.size());
            int centres = 0;
            for (size_t i = 0; i < want.size(); i++) {
                want[i] = value(d.b.ens, "A_LABEL_STEREO", d.b.atoms[i]);
                centres += want[i] != 0;
            }
            ASSERT_GT(centres, 0);
            PropAccess flags = d.flags_pac();
            ASSERT_GE(flags.slot, 0);
            // one wedge per centre, its tip at the centre
            for (size_t i = 0; i < want.size(); i++) {
                if (!want[i]) continue;
                int wedges = 0;
                for (uint32_t k = 0; k < d.b.atoms[i]->nabonds; k++)
                    wedges += d.tip(d.b.atoms[i]->bonds[k]) == d.b.atoms[i];
                EXPECT_EQ(wedges, 1) << "centre " << i;
            }
            // the label descriptors again, now from the drawing
            PropAccess ls;
            ZBinitPac(&ls, nullptr);
            ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL_STEREO"), major(d.b.ens), NEED_FORCE, nullptr, &ls));
            for (size_t i = 0; i < want.size(); i++)
                EXPECT_EQ(obj(d.b.atoms[i])->pval[ls.slot].l, want[i] ? want[i] : obj(d.b.atoms[i])->pval[ls.slot].l)
                    << "centre " << i;
        }
    }
}

TEST(Wedges, RatingsAtACentreWithARingCarbon) {
    // H, CH3, OH and a ring carbon: the hydrogen scores 500 + 50 + 10 + 5
    // less its terminal distances, the ring carbon pays 10 for each ring of
    // its own and of its bond, and the best-rated bond gets the wedge (the
    // oxygen's element counts 26 against the hydrogen's 5).
    Drawn d("[C@@H](C)(O)C1CCCC1", {4, 5, 6, 7, 8});
    zkit_ens *e = d.b.ens;
    zkit_atom *centre = d.atom(0);
    PropAccess lab, at, el, stg, als, arc, brc, bt, bo, td, brs;
    ZBinitPacs(nullptr, &lab, &at, &el, &stg, &als, &arc, &brc, &bt, &bo, &td, &brs, static_cast<PropAccessP>(nullptr));
    ASSERT_TRUE(ZBneedMulti(major(e), nullptr, ZBPROP("A_LABEL"), 0, &lab, ZBPROP("A_TYPE"), 0, &at,
                            ZBPROP("A_ELEMENT"), 0, &el, ZBPROP("A_STEREOGENIC"), 0, &stg, ZBPROP("A_LABEL_STEREO"), 0,
                            &als, ZBPROP("A_RING_COUNT"), 0, &arc, ZBPROP("B_RING_COUNT"), 0, &brc, ZBPROP("B_TYPE"),
                            0, &bt, ZBPROP("B_ORDER"), 0, &bo, ZBPROP("A_TERMINAL_DISTANCE"), 0, &td,
                            ZBPROP("B_RINGSIZE"), 0, &brs, PropArg(0)));
    int best = -1, besth = 0;
    zkit_bond *bestbond = nullptr;
    for (uint32_t k = 0; k < centre->nabonds; k++) {
        zkit_bond *bd = centre->bonds[k];
        zkit_atom *x = ZBfindOtherBondAtom(bd, centre);
        const int r = ZBwedgeRating(x, bd, &lab, &at, &el, &stg, &als, nullptr, &arc, &brc, &bt, &bo, &td, &brs);
        if (value(e, "A_ELEMENT", x) == 1) {
            besth = r;
            EXPECT_EQ(r, 565 - value(e, "A_TERMINAL_DISTANCE", x) - value(e, "A_TERMINAL_DISTANCE", centre));
        }
        if (value(e, "A_RING_COUNT", x) == 1) {
            // the ring carbon pays 10 for its ring and its terminal distances
            int dist = value(e, "A_TERMINAL_DISTANCE", x);
            for (uint32_t q = 0; q < x->nabonds; q++)
                dist += value(e, "A_TERMINAL_DISTANCE", ZBfindOtherBondAtom(x->bonds[q], x));
            EXPECT_EQ(r, 50 + (value(e, "A_STEREOGENIC", x) == 0 ? 10 : 0) + 500 + 19 - 10 * value(e, "A_RING_COUNT", x) - 10 * value(e, "B_RING_COUNT", bd) - dist);
        }
        if (r > best) {
            best = r;
            bestbond = bd;
        }
    }
    EXPECT_GE(best, besth);
    EXPECT_EQ(d.tip(bestbond), centre);
}

TEST(Wedges, LocationHintWinsAndIsCleared) {
    Drawn d("N[C@@H](C)C(=O)O", {});
    PropAccess flags = d.flags_pac();
    zkit_bond *methyl = bond_between(d.atom(1), d.atom(2));
    obj(methyl)->pval[flags.slot].u |= kWedgeLocation;
    ASSERT_EQ(ZBgetB_FLAGS(&flags), 1);
    EXPECT_EQ(d.tip(methyl), d.atom(1));
    EXPECT_EQ(d.flags(methyl) & kWedgeLocation, 0u);
    int wedges = 0;
    for (uint32_t k = 0; k < d.atom(1)->nabonds; k++) wedges += (d.flags(d.atom(1)->bonds[k]) & kTips) != 0;
    EXPECT_EQ(wedges, 1);
}

TEST(Wedges, SquarePlanarCentreWedgesAllBondsUpperOnesHashed) {
    Drawn d("Cl[Pt](Cl)(Br)I", {});
    PropAccess ls = hand_set(d.b.ens, "A_LABEL_STEREO");
    obj(d.atom(1))->pval[ls.slot].l = 2;
    PropAccess flags;
    ZBinitPac(&flags, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("B_FLAGS"), major(d.b.ens), NEED_FORCE, nullptr, &flags));
    const float cy = obj(d.atom(1))->pval[d.xy.slot].fp.fp_y;
    for (int l : {0, 2, 3, 4}) {
        zkit_bond *bd = bond_between(d.atom(1), d.atom(l));
        EXPECT_EQ(d.tip(bd), d.atom(1));
        const bool up = obj(d.atom(l))->pval[d.xy.slot].fp.fp_y > cy;
        EXPECT_EQ(d.flags(bd) & (kDotted | kDashed), up ? kDotted | kDashed : 0u) << "ligand " << l;
    }
}

TEST(Wedges, WideEndAtTheCentreIsTurnedAround) {
    // Read from a file: the wedge of L-alanine drawn with its narrow end at
    // the methyl carbon is turned to the centre and changes hashing; a
    // centre that already has a properly attached wedge keeps the others.
    for (bool proper : {false, true}) {
        SCOPED_TRACE(proper ? "with an attached wedge" : "alone");
        Drawn d("N[C@@H](C)C(=O)O", {});
        PropAccess flags = hand_set(d.b.ens, "B_FLAGS");
        zkit_bond *methyl = bond_between(d.atom(1), d.atom(2)), *amine = bond_between(d.atom(1), d.atom(0));
        const bool centre_low = value(d.b.ens, "A_LABEL", d.atom(1)) < value(d.b.ens, "A_LABEL", d.atom(2));
        obj(methyl)->pval[flags.slot].u = centre_low ? kHighTip : kLowTip;  // tip at the methyl
        if (proper) {
            const bool low = value(d.b.ens, "A_LABEL", d.atom(1)) < value(d.b.ens, "A_LABEL", d.atom(0));
            obj(amine)->pval[flags.slot].u = low ? kLowTip : kHighTip;
        }
        ASSERT_EQ(ZBrecodeBaseAttachWedges(d.b.ens, nullptr), 1);
        if (proper) {
            EXPECT_EQ(d.tip(methyl), d.atom(2));
            EXPECT_EQ(d.flags(methyl) & (kDotted | kDashed), 0u);
        } else {
            EXPECT_EQ(d.tip(methyl), d.atom(1));
            EXPECT_EQ(d.flags(methyl) & (kDotted | kDashed), kDotted | kDashed);
        }
    }
}

TEST(Wedges, ImpossibleStereoRemoved) {
    // A descriptor and a wedge at the CH2 of ethanol go, and a descriptor at
    // the methyl of alanine; the centre of alanine keeps both.
    Drawn d("N[C@@H](C)C(=O)O.OCC", {});
    PropAccess ls = hand_set(d.b.ens, "A_LABEL_STEREO");
    zkit_atom *ch2 = d.atom(7);
    obj(ch2)->pval[ls.slot].l = 1;
    // a second one: each purge announces an edit, which must not cost the
    // real centre its descriptor
    obj(d.atom(2))->pval[ls.slot].l = -1;
    PropAccess flags = hand_set(d.b.ens, "B_FLAGS");
    zkit_bond *w = bond_between(ch2, d.atom(8));
    const bool low = value(d.b.ens, "A_LABEL", ch2) < value(d.b.ens, "A_LABEL", d.atom(8));
    obj(w)->pval[flags.slot].u = low ? kLowTip : kHighTip;
    zkit_bond *keep = bond_between(d.atom(1), d.atom(2));
    const bool low1 = value(d.b.ens, "A_LABEL", d.atom(1)) < value(d.b.ens, "A_LABEL", d.atom(2));
    obj(keep)->pval[flags.slot].u = (low1 ? kLowTip : kHighTip) | kDashed;
    ASSERT_EQ(ZBremoveImpossibleStereo(d.b.ens, nullptr), 1);
    EXPECT_EQ(value(d.b.ens, "A_LABEL_STEREO", ch2), 0);
    EXPECT_EQ(value(d.b.ens, "A_LABEL_STEREO", d.atom(2)), 0);
    EXPECT_EQ(d.flags(w) & kTips, 0u);
    EXPECT_NE(value(d.b.ens, "A_LABEL_STEREO", d.atom(1)), 0);
    EXPECT_EQ(d.tip(keep), d.atom(1));
}

}  // namespace
