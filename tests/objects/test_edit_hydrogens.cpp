// Adding and stripping hydrogen atoms, bridging hydrogens and disulphides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "zb_editbuild.h"
#include "zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

class Hydrogens : public ::testing::Test {
  protected:
    void SetUp() override { editing_setup(); }
};

int slot_on(zkit_control *list, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    return ZBfindPropertyOnChemobjList(ps, list, 0, nullptr, &pac) ? pac.slot : -1;
}

int implicit_mark(zkit_ens *ens, zkit_atom *a) {
    const int slot = slot_on(&ens->a, "A_IMPLICIT");
    return slot < 0 ? -1 : reinterpret_cast<zkit_chemobj *>(a)->pval[slot].l;
}

int add(void *obj, int flags = 0, int minimum = 0) {
    return ZBaddHydrogens(obj, 0, 0, nullptr, minimum, nullptr, flags, nullptr);
}

int count_type(zkit_ens *ens, int type) {
    int n = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) n += get(ens, o, kB_TYPE) == type;
    return n;
}

TEST_F(Hydrogens, LoneCarbonGetsFourMarkedImplicitThenNone) {
    Ens ens("C", true);
    zkit_atom *c = atoms(ens)[0];
    const uint32_t mod = ens->globmodcount;
    EXPECT_EQ(add(ens), 4);
    EXPECT_GT(ens->globmodcount, mod);
    c = atoms(ens)[0];
    EXPECT_EQ(hcount(ens, c), 4);
    EXPECT_EQ(get(ens, c, kA_FREE_ELECTRONS), 0);
    for (zkit_atom *a : atoms(ens)) {
        if (a == c) continue;
        EXPECT_EQ(get(ens, a, kA_ELEMENT), 1);
        EXPECT_EQ(get(ens, a, kA_FREE_ELECTRONS), 0);
        EXPECT_EQ(implicit_mark(ens, a), 1);
    }
    // The announcement purged the count; it is computed again as 0.
    EXPECT_EQ(add(ens), 0);
    EXPECT_EQ(ens->a.n, 5u);
}

// Drawn coordinates are completed after hydrogens are added; until the
// layout is built that completion fails with error 24 (the hydrogens stay).
TEST_F(Hydrogens, CoordinatesToCompleteReportNotYetBuilt) {
    for (int code : {kA_XY, kA_XYZ}) {
        Ens ens("C", true);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_GT(ZBattachProp(ZBPROP(code), ens.e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 0);
        zbtest_last_error();
        EXPECT_EQ(add(ens), 4) << code;
        EXPECT_EQ(zbtest_last_error(), 24) << code;
        EXPECT_EQ(ens->a.n, 5u) << code;
    }
}

// The hydrogens of one call start from the first one's cells: each must
// still come out with its own values (a default text copied, not shared:
// the sanitizers see a shared one freed twice), its own label, and bonds
// linked at both ends, also where a carbon's bond room had to grow.
TEST_F(Hydrogens, BatchHydrogensGetTheirOwnValuesLabelsAndBonds) {
    zbtest_def("A_TESTHINT", P_ATOM, P_INT, "7");
    zbtest_def("B_TESTHINT", P_BOND, P_INT, "5");
    zbtest_def("A_TESTHSTR", P_ATOM, P_STRING, "dflt");
    struct Case {
        const char *smiles;
        bool text;  // a text default on the atom list
        int hydrogens;
    };
    const Case cases[] = {{"CC(C)(C)C", false, 12}, {"CC(C)(C)C", true, 12}, {"C1CCCCC1O", false, 12},
                          {"OCC(=O)N", true, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.smiles << (c.text ? " with a text default" : ""));
        Ens ens(c.smiles, true);
        auto *m = reinterpret_cast<zkit_majorobj *>(ens.e);
        PropAccess aint, bint, astr;
        ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTHINT"), m, ATTACH_SETDEFAULT, nullptr, &aint), 1);
        ASSERT_EQ(ZBattachProp(ZBPROP("B_TESTHINT"), m, ATTACH_SETDEFAULT, nullptr, &bint), 1);
        if (c.text) {
            ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTHSTR"), m, ATTACH_SETDEFAULT, nullptr, &astr), 1);
        }
        const size_t heavy_atoms = ens->a.n;
        EXPECT_EQ(add(ens), c.hydrogens);
        ASSERT_EQ(ens->a.n, heavy_atoms + static_cast<size_t>(c.hydrogens));
        std::set<int> labels;
        std::set<const char *> texts;
        for (zkit_atom *a : atoms(ens)) {
            labels.insert(get(ens, a, kA_LABEL));
            if (get(ens, a, kA_ELEMENT) != 1) continue;
            const zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(a);
            EXPECT_EQ(get(ens, a, kA_TYPE), 1);
            EXPECT_EQ(o->pval[aint.slot].l, 7);
            if (c.text) {
                ASSERT_NE(o->pval[astr.slot].S.s, nullptr);
                EXPECT_STREQ(o->pval[astr.slot].S.s, "dflt");
                EXPECT_TRUE(texts.insert(o->pval[astr.slot].S.s).second) << "a text shared";
            }
            ASSERT_EQ(a->nabonds, 1u);
            zkit_bond *b = a->bonds[0];
            zkit_atom *other = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
            EXPECT_GT(get(ens, other, kA_ELEMENT), 1);
            bool listed = false;
            for (uint32_t k = 0; k < other->nabonds; k++) listed = listed || other->bonds[k] == b;
            EXPECT_TRUE(listed);
            EXPECT_EQ(get(ens, b, kB_TYPE), 2);  // normal
            EXPECT_EQ(get(ens, b, kB_ORDER), 1);
            EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(b)->pval[bint.slot].l, 5);
        }
        EXPECT_EQ(labels.size(), ens->a.n);
        std::set<int> bond_labels;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) bond_labels.insert(get(ens, o, kB_LABEL));
        EXPECT_EQ(bond_labels.size(), ens->b.n);
    }
}

// The added hydrogens and their bonds take the labels above the largest
// one of their list, in list order, whatever labels the members carry and
// whichever extremes of the label slot were known; the slot's extremes are
// then those of the labels present (a call that keeps filter results keeps
// them too).
TEST_F(Hydrogens, NewLabelsFollowTheLargestAndTheExtremesStayTrue) {
    struct Case {
        const char *smiles;
        int first_atom, first_bond;  // labels given to the first atom and bond
        bool maxknown, minknown;     // extremes left known before the call
    };
    const Case cases[] = {{"CCO", 1, 1, false, false},     {"CCO", -4, 40, false, false},
                          {"CC(=O)N", 90, -7, false, false}, {"CC(=O)N", 90, -7, true, false},
                          {"C1CCCCC1", 0, 0, true, true},    {"CC", -2, -2, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.smiles << " " << c.first_atom << " " << c.first_bond << " "
                                        << c.maxknown << c.minknown);
        Ens ens(c.smiles, true);
        set(ens, ens->a.first, kA_LABEL, c.first_atom);
        set(ens, ens->b.first, kB_LABEL, c.first_bond);
        const int alabel = slot_on(&ens->a, "A_LABEL"), blabel = slot_on(&ens->b, "B_LABEL");
        ASSERT_GE(alabel, 0);
        ASSERT_GE(blabel, 0);
        auto extremes = [](zkit_control *list, int slot, int *lo, int *hi) {
            *lo = *hi = 0;
            bool any = false;
            for (zkit_chemobj *o = list->first; o; o = o->next) {
                const int v = o->pval[slot].l;
                if (!any || v < *lo) *lo = v;
                if (!any || v > *hi) *hi = v;
                any = true;
            }
        };
        int alo = 0, ahi = 0, blo = 0, bhi = 0;
        extremes(&ens->a, alabel, &alo, &ahi);
        extremes(&ens->b, blabel, &blo, &bhi);
        for (auto [list, slot, lo, hi] : {std::make_tuple(&ens->a, alabel, alo, ahi),
                                          std::make_tuple(&ens->b, blabel, blo, bhi)}) {
            zkit_propdesc &d = list->propdesc[slot];
            d.status.maxvalid = c.maxknown;
            d.status.minvalid = c.minknown;
            d.maxv.l = hi > 0 ? hi : 0;
            d.minv.l = lo;
        }
        const uint32_t atoms_before = ens->a.n, bonds_before = ens->b.n;
        const int added = add(ens, 0x1000);
        ASSERT_GT(added, 0);
        ASSERT_EQ(ens->a.n, atoms_before + static_cast<uint32_t>(added));
        ASSERT_EQ(ens->b.n, bonds_before + static_cast<uint32_t>(added));
        int next_atom = (ahi > 0 ? ahi : 0) + 1, next_bond = (bhi > 0 ? bhi : 0) + 1;
        uint32_t k = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, k++)
            if (k >= atoms_before) {
                EXPECT_EQ(o->pval[alabel].l, next_atom++) << "atom " << k;
            }
        k = 0;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next, k++)
            if (k >= bonds_before) {
                EXPECT_EQ(o->pval[blabel].l, next_bond++) << "bond " << k;
            }
        for (auto [list, slot] : {std::make_pair(&ens->a, alabel), std::make_pair(&ens->b, blabel)}) {
            int lo = 0, hi = 0;
            extremes(list, slot, &lo, &hi);
            const zkit_propdesc &d = list->propdesc[slot];
            if (d.status.maxvalid) {
                EXPECT_EQ(d.maxv.l, hi);
            }
            if (d.status.minvalid) {
                EXPECT_EQ(d.minv.l, lo);
            }
        }
    }
}

// Atoms made with little room for bonds move when their hydrogens are
// bonded: every hydrogen still ends up bonded to its atom's current record,
// each bond listed by both of its atoms, with labels of their own.
TEST_F(Hydrogens, BatchBondsEveryHydrogenWhateverTheRoomOfItsAtom) {
    for (int room : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "room for " << room << " bonds");
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        const int elements[] = {6, 7, 8, 6, 6};
        std::vector<zkit_atom *> made;
        for (size_t i = 0; i < std::size(elements); i++) {
            zkit_atom *a = ZBcreateLinkedAtom(ens, room, nullptr);
            ASSERT_NE(a, nullptr);
            set(ens, a, kA_TYPE, 1);
            made.push_back(a);
        }
        attach_valid(ens, kA_ELEMENT);
        attach_valid(ens, kA_FORMAL_CHARGE);
        for (size_t i = 0; i < made.size(); i++) set(ens, made[i], kA_ELEMENT, elements[i]);
        // The last two carbons bonded: an ethane with three hydrogens each.
        ASSERT_NE(ZBaddBond(&made[3], &made[4], 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(add(ens), 4 + 3 + 2 + 3 + 3);
        std::set<int> labels, bond_labels;
        std::vector<int> hydrogens;
        for (zkit_atom *a : atoms(ens)) {
            labels.insert(get(ens, a, kA_LABEL));
            int h = 0;
            for (uint32_t k = 0; k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                ASSERT_NE(b, nullptr);
                ASSERT_EQ(b->nbatoms, 2u);
                ASSERT_TRUE(b->atoms[0] == a || b->atoms[1] == a);
                zkit_atom *other = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
                bool listed = false;
                for (uint32_t j = 0; j < other->nabonds; j++) listed = listed || other->bonds[j] == b;
                EXPECT_TRUE(listed);
                h += get(ens, other, kA_ELEMENT) == 1;
            }
            if (get(ens, a, kA_ELEMENT) == 1) EXPECT_EQ(a->nabonds, 1u);
            else hydrogens.push_back(h);
        }
        EXPECT_EQ(hydrogens, (std::vector<int>{4, 3, 2, 3, 3}));
        EXPECT_EQ(labels.size(), ens->a.n);
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) bond_labels.insert(get(ens, o, kB_LABEL));
        EXPECT_EQ(bond_labels.size(), ens->b.n);
        EXPECT_EQ(ens->b.n, 16u);
        ZBdestroyEns(ens, nullptr);
    }
}

// The hydrogens a decode gives its new structure: the first is linked the
// general way (or, once the thread keeps a row that fits, copied like the
// others) and the others start from its cells, so each must come out as
// the first did (every cell but the label, every filter byte, the room of its
// record) with the next label of the list after the grammar's atoms, bonded to its atom by a bond
// that in turn is as the first hydrogen's bond, listed once at both ends:
// atoms of one or many hydrogens, aromatic ones, atoms whose bond room runs
// out, large texts (records with fewer cells), and small ones again after
// a large one (a thread's bonds made from the rows of one and then of the
// other).
// Texts decoded into a pool's ensemble, and one long enough that its
// records are cut from slabs, between the others: their hydrogens are
// copied one by one, the others' in runs.
TEST_F(Hydrogens, DecodedHydrogensComeOutAsTheFirstOne) {
    std::string alkane = "C", slabbed = "C";
    for (int i = 0; i < 700; i++) alkane += "C(C)";
    for (int i = 0; i < 2100; i++) slabbed += "C(C)";
    struct Case {
        std::string text;
        bool pool;
    };
    const Case cases[] = {{"C", false},         {"CCO", false},          {"c1ccccc1O", false},
                          {"OC(=O)C(N)Cc1ccccc1", false}, {"S(C)(C)(C)C", false}, {"CP(C)(C)C", false},
                          {"[CH3]CC.N", false}, {"C1CC2CCC1CC2", false}, {"FC(F)(F)C(Cl)CBr", false},
                          {alkane, false},      {"CCO", false},          {alkane, false},
                          {alkane, false},      {"C", false},            {"CCO", true},
                          {"OC(=O)C(N)Cc1ccccc1", true}, {"CCO", false}, {alkane, true},
                          {slabbed, false},     {"CC(C)O", false}};
    auto alike = [](const zkit_chemobj *x, const zkit_chemobj *y, int skip) {
        if (x->pvslot_alloc != y->pvslot_alloc || x->cellflags != y->cellflags || x->bits != y->bits) return false;
        for (int i = 0; i < x->pvslot_alloc; i++)
            if (x->ok[i] != y->ok[i] || (i != skip && std::memcmp(&x->pval[i], &y->pval[i], sizeof(PropValue)) != 0))
                return false;
        return true;
    };
    for (const Case &c : cases) {
        const std::string &text = c.text;
        SCOPED_TRACE(testing::Message() << text.substr(0, 30) << (c.pool ? " in a pool" : ""));
        ContextP pool = c.pool ? ZBcreateContext(1 << 24, 0) : nullptr;
        zkit_ens *ens = c.pool ? ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, pool, nullptr)
                               : ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), 0,
                                                       nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        EXPECT_EQ(ens->context, pool);
        const int alabel = slot_on(&ens->a, "A_LABEL"), blabel = slot_on(&ens->b, "B_LABEL");
        ASSERT_GE(alabel, 0);
        ASSERT_GE(blabel, 0);
        // (those of the adder follow every atom of the grammar; hydrogens
        // written in brackets are the grammar's)
        std::vector<zkit_atom *> made;
        for (zkit_atom *a : atoms(ens)) {
            if (implicit_mark(ens, a) != 1) made.clear();
            else made.push_back(a);
        }
        ASSERT_FALSE(made.empty());
        const zkit_chemobj *first = reinterpret_cast<zkit_chemobj *>(made[0]);
        ASSERT_EQ(made[0]->nabonds, 1u);
        const zkit_chemobj *firstbond = reinterpret_cast<zkit_chemobj *>(made[0]->bonds[0]);
        int32_t label = get(ens, made[0], kA_LABEL), bondlabel = get(ens, made[0]->bonds[0], kB_LABEL);
        for (size_t k = 0; k < made.size(); k++) {
            SCOPED_TRACE(testing::Message() << "hydrogen " << k);
            zkit_atom *h = made[k];
            const zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(h);
            EXPECT_TRUE(alike(o, first, alabel));
            EXPECT_EQ(o->control, &ens->a);
            EXPECT_EQ(get(ens, h, kA_ELEMENT), 1);
            if (k) {
                EXPECT_EQ(get(ens, h, kA_LABEL), ++label);
            }
            ASSERT_EQ(h->nabonds, 1u);
            EXPECT_EQ(h->nabonds_alloc, made[0]->nabonds_alloc);
            zkit_bond *b = h->bonds[0];
            ASSERT_NE(b, nullptr);
            const zkit_chemobj *bo = reinterpret_cast<zkit_chemobj *>(b);
            EXPECT_TRUE(alike(bo, firstbond, blabel));
            EXPECT_EQ(bo->control, &ens->b);
            if (k) {
                EXPECT_EQ(get(ens, b, kB_LABEL), ++bondlabel);
            }
            ASSERT_EQ(b->nbatoms, 2u);
            EXPECT_EQ(b->nbatoms_alloc, made[0]->bonds[0]->nbatoms_alloc);
            EXPECT_EQ(b->atoms[1], h);
            zkit_atom *parent = b->atoms[0];
            ASSERT_NE(parent, nullptr);
            EXPECT_GT(get(ens, parent, kA_ELEMENT), 1);
            int listed = 0;
            for (uint32_t i = 0; i < parent->nabonds; i++) listed += parent->bonds[i] == b;
            EXPECT_EQ(listed, 1);
        }
        // The lists hold what they count, in order both ways.
        size_t n = 0;
        for (zkit_chemobj *o = ens->a.first, *prev = nullptr; o; prev = o, o = o->next, n++) EXPECT_EQ(o->prev, prev);
        EXPECT_EQ(n, ens->a.n);
        n = 0;
        for (zkit_chemobj *o = ens->b.first, *prev = nullptr; o; prev = o, o = o->next, n++) EXPECT_EQ(o->prev, prev);
        EXPECT_EQ(n, ens->b.n);
        EXPECT_EQ(ens->a.last, reinterpret_cast<zkit_chemobj *>(made.back()));
        EXPECT_EQ(ens->b.last, reinterpret_cast<zkit_chemobj *>(made.back()->bonds[0]));
        // (the label maxima the lists keep are the last ones given)
        for (auto [list, slot, last] : {std::make_tuple(&ens->a, alabel, label), std::make_tuple(&ens->b, blabel, bondlabel)}) {
            const zkit_propdesc &d = list->propdesc[slot];
            if (d.status.maxvalid) {
                EXPECT_EQ(d.maxv.l, last);
            }
        }
        ZBdestroyEns(ens, nullptr);
        if (pool) ZBfreeContext(pool);
    }
}

// The records of an ensemble as they stand: per atom and per bond, in list
// order, its room, counts, flag words, every cell and filter byte, and the
// list positions of its bonds or atoms (pointers told as positions).
std::vector<std::vector<int64_t>> records_of(zkit_ens *ens) {
    std::map<const void *, int64_t> at;
    int64_t k = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) at[o] = k++;
    k = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) at[o] = k++;
    auto cells = [](const zkit_chemobj *o, std::vector<int64_t> &row) {
        row.push_back(o->pvslot_alloc);
        row.push_back(o->cellflags);
        row.push_back(static_cast<int64_t>(o->bits));
        for (int i = 0; i < o->pvslot_alloc; i++) {
            int64_t words[sizeof(PropValue) / sizeof(int64_t)];
            std::memcpy(words, &o->pval[i], sizeof words);
            row.insert(row.end(), std::begin(words), std::end(words));
            row.push_back(o->ok ? o->ok[i] : -1);
        }
    };
    std::vector<std::vector<int64_t>> rows;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const auto *a = reinterpret_cast<const zkit_atom *>(o);
        std::vector<int64_t> row{a->nabonds, a->nabonds_alloc};
        for (uint32_t i = 0; i < a->nabonds; i++) row.push_back(a->bonds[i] ? at.at(a->bonds[i]) : -1);
        cells(o, row);
        rows.push_back(row);
    }
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        const auto *b = reinterpret_cast<const zkit_bond *>(o);
        std::vector<int64_t> row{-1, b->nbatoms, b->nbatoms_alloc};
        for (uint32_t i = 0; i < b->nbatoms; i++) row.push_back(b->atoms[i] ? at.at(b->atoms[i]) : -1);
        cells(o, row);
        rows.push_back(row);
    }
    for (zkit_control *list : {&ens->a, &ens->b})
        rows.push_back({list->n, list->last ? at.at(list->last) : -1});
    return rows;
}

// A thread's first decode makes its first hydrogen the general way and keeps
// its row; later decodes of the thread copy every hydrogen, the first one
// too.  Both must come out alike, record by record: cells, filter bytes,
// room, labels, list order and the ends of every bond (texts of one and
// several parts, charged parts, aromatic atoms, bracketed atoms, and a
// lone atom, whose bond list is empty).
TEST_F(Hydrogens, DecodedHydrogensAreAlikeOnAFreshThreadAndAfterOthers) {
    const char *texts[] = {"CCO",          "OC(=O)C(N)Cc1ccccc1", "CCO.N",       "[Na+].[O-]C(=O)CC",
                           "C1CC2CCC1CC2", "S(C)(C)(C)C",         "[CH3]CC.O",   "C",
                           "N.C",          "FC(F)(F)C(Cl)CBr"};
    auto decode = [](const char *text) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text, static_cast<ssize_t>(std::strlen(text)), 0, nullptr,
                                              nullptr, nullptr);
        std::vector<std::vector<int64_t>> rows;
        if (ens) rows = records_of(ens);
        ZBdestroyEns(ens, nullptr);
        return rows;
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        std::vector<std::vector<int64_t>> fresh, again, after;
        std::thread t([&] {
            fresh = decode(text);
            again = decode(text);
            decode("CC(C)(C)Cl");
            after = decode(text);
        });
        t.join();
        ASSERT_FALSE(fresh.empty());
        EXPECT_TRUE(fresh == again);
        EXPECT_TRUE(fresh == after);
    }
}

// Hydrogens added to an ensemble of several parts that has lost members:
// they follow the members left, parent by parent in list order, each bonded
// to its parent, and take the labels above the largest one of each list,
// one after the other; the counts and ends of both lists hold what they
// link.
TEST_F(Hydrogens, HydrogensAfterDeletedMembersAndAcrossParts) {
    struct Case {
        const char *smiles;
        int gone;  // list position of the atom deleted first
        std::vector<int> hydrogens;  // per heavy atom left, in list order
    };
    const Case cases[] = {{"CCO.CN.CC", 2, {3, 3, 3, 2, 3, 3}},
                          {"CCO.CN.CC", 0, {3, 1, 3, 2, 3, 3}},
                          {"CCO.CN.CC", 4, {3, 2, 1, 4, 3, 3}},
                          {"OC.N.C(=O)O", 1, {2, 3, 1, 0, 1}}};
    for (int flags : {0, 0x1000}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.smiles << " without atom " << c.gone << " flags " << flags);
            Ens ens(c.smiles, true);
            ASSERT_EQ(ZBdeleteAtom(atoms(ens)[static_cast<size_t>(c.gone)], 0, 0, nullptr), 1);
            const std::vector<zkit_atom *> before = atoms(ens);
            const uint32_t nbonds = ens->b.n;
            int32_t amax = 0, bmax = 0;
            for (zkit_atom *a : before) amax = std::max(amax, get(ens, a, kA_LABEL));
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) bmax = std::max(bmax, get(ens, o, kB_LABEL));
            int expected = 0;
            for (int h : c.hydrogens) expected += h;
            ASSERT_EQ(add(ens, flags), expected);
            const std::vector<zkit_atom *> now = atoms(ens);
            ASSERT_EQ(now.size(), before.size() + static_cast<size_t>(expected));
            ASSERT_EQ(ens->a.n, now.size());
            ASSERT_EQ(ens->b.n, nbonds + static_cast<uint32_t>(expected));
            EXPECT_EQ(ens->a.last, reinterpret_cast<zkit_chemobj *>(now.back()));
            // (the members left come first, as they were)
            for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(get(ens, now[i], kA_ELEMENT) > 1, true) << i;
            std::vector<int> parents;  // heavy atom position of each hydrogen's parent
            std::vector<zkit_atom *> heavy_now(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(before.size()));
            for (size_t i = before.size(); i < now.size(); i++) {
                zkit_atom *h = now[i];
                EXPECT_EQ(get(ens, h, kA_ELEMENT), 1);
                EXPECT_EQ(get(ens, h, kA_LABEL), amax + static_cast<int32_t>(i - before.size()) + 1);
                ASSERT_EQ(h->nabonds, 1u);
                zkit_bond *b = h->bonds[0];
                zkit_atom *p = b->atoms[0] == h ? b->atoms[1] : b->atoms[0];
                const auto at = std::find(heavy_now.begin(), heavy_now.end(), p);
                ASSERT_NE(at, heavy_now.end());
                parents.push_back(static_cast<int>(at - heavy_now.begin()));
                int listed = 0;
                for (uint32_t k = 0; k < p->nabonds; k++) listed += p->bonds[k] == b;
                EXPECT_EQ(listed, 1);
            }
            EXPECT_TRUE(std::is_sorted(parents.begin(), parents.end()));
            std::vector<int> per(c.hydrogens.size(), 0);
            for (int p : parents) per[static_cast<size_t>(p)]++;
            EXPECT_EQ(per, c.hydrogens);
            // (the new bonds, at the bond list's end, labelled in order)
            uint32_t k = 0;
            int32_t next = bmax;
            size_t nb = 0;
            for (zkit_chemobj *o = ens->b.first, *prev = nullptr; o; prev = o, o = o->next, k++, nb++) {
                EXPECT_EQ(o->prev, prev);
                if (k >= nbonds) {
                    EXPECT_EQ(get(ens, o, kB_LABEL), ++next) << "bond " << k;
                }
            }
            EXPECT_EQ(nb, ens->b.n);
        }
    }
}

TEST_F(Hydrogens, NewHydrogensUnmarkedWith0x20) {
    Ens ens("C", true);
    EXPECT_EQ(add(ens, 0x20), 4);
    for (zkit_atom *a : atoms(ens)) {
        if (get(ens, a, kA_ELEMENT) == 1) {
            EXPECT_EQ(implicit_mark(ens, a), 0);
        }
    }
}

TEST_F(Hydrogens, StripImplicitOnlyKeepsHandMadeHydrogens) {
    Ens ens("[H]C", true);  // one hydrogen given, three implicit
    EXPECT_EQ(add(ens), 3);
    EXPECT_EQ(ens->a.n, 5u);
    EXPECT_EQ(ZBstripHydrogens(ens, 0x2, nullptr), 3);
    ASSERT_EQ(ens->a.n, 2u);
    EXPECT_EQ(get(ens, atoms(ens)[0], kA_ELEMENT), 1);
    EXPECT_EQ(get(ens, atoms(ens)[1], kA_FREE_ELECTRONS), 3);
}

TEST_F(Hydrogens, DecoderCallAddsToOneAtomAndKeepsFilterResults) {
    Ens ens("CCO", true);
    std::vector<zkit_atom *> at = atoms(ens);
    // A filter result on the atom list that a cleared list would lose.
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP(kA_ELEMENT), reinterpret_cast<zkit_majorobj *>(ens.e), 0, nullptr,
                       &el));
    ens->a.propdesc[el.slot].status.scopevalid = 1;
    const uint32_t mod = ens->globmodcount;
    EXPECT_EQ(ZBaddHydrogens(at[1], 0, 0, nullptr, 1, nullptr, 0x1000, nullptr), 1);
    EXPECT_EQ(ens->a.n, 4u);
    EXPECT_EQ(hcount(ens, atoms(ens)[1]), 1);
    EXPECT_EQ(hcount(ens, atoms(ens)[0]), 0);
    EXPECT_EQ(ens->a.propdesc[el.slot].status.scopevalid, 1u);
    EXPECT_FALSE(is_valid(ens, kA_HYDROGENS_NEEDED));  // 0x180 announced
    EXPECT_GT(ens->globmodcount, mod);
}

TEST_F(Hydrogens, ExclusionFlags) {
    struct Case {
        int flag;
        const char *smiles;
        std::function<void(zkit_ens *)> prepare;
    };
    auto charge = [](int c) {
        return [c](zkit_ens *e) { set(e, atoms(e)[0], kA_FORMAL_CHARGE, c); };
    };
    auto metal = [](zkit_ens *e) {
        set(e, atoms(e)[0], kA_HYDROGENS_NEEDED, 1);
        set(e, atoms(e)[0], kA_FREE_ELECTRONS, 1);
    };
    const Case cases[] = {
        {0x1, "CC", [](zkit_ens *e) { set(e, e->b.first, kB_TYPE, 8); }},
        {0x10, "[Na]", metal},
        {0x40, "[Na]", [&](zkit_ens *e) {
             metal(e);
             ASSERT_NE(ZBconstructMolecules(e, nullptr), nullptr);
         }},
        {0x80, "C", charge(1)},
        {0x100, "C", charge(-1)},
        {0x400, "C", [](zkit_ens *) {}},
        {0x2000, "CC", [](zkit_ens *) {}},
    };
    for (const Case &c : cases) {
        for (int with : {0, 1}) {
            Ens ens(c.smiles, true);
            c.prepare(ens);
            const int r = add(ens, with ? c.flag : 0);
            if (with)
                EXPECT_EQ(r, 0) << "flag " << std::hex << c.flag;
            else
                EXPECT_GT(r, 0) << "flag " << std::hex << c.flag;
        }
    }
}

TEST_F(Hydrogens, ValenceLimits) {
    // Sulphur with three bonds: the first valence 2 is exceeded, the last
    // one (6) leaves room.
    {
        Ens ens("CS(C)C", true);
        EXPECT_EQ(get(ens, atoms(ens)[1], kA_HYDROGENS_NEEDED), 1);
        EXPECT_EQ(add(ens, 0x200), 9);  // the carbons only
    }
    {
        Ens ens("CS(C)C", true);
        set(ens, atoms(ens)[0], kA_HYDROGENS_NEEDED, 0);
        set(ens, atoms(ens)[2], kA_HYDROGENS_NEEDED, 0);
        set(ens, atoms(ens)[3], kA_HYDROGENS_NEEDED, 0);
        EXPECT_EQ(add(ens, 0x200), 0);
        EXPECT_EQ(add(ens, 0x800), 1);
    }
    // A saturated hexavalent sulphur takes one more hydrogen only with an
    // odd electron count (group 16, more than five bonds).
    for (int fe : {0, 1}) {
        Ens ens("[S](C)(C)(C)(C)(C)C", false);
        zkit_atom *s = atoms(ens)[0];
        set(ens, s, kA_HYDROGENS_NEEDED, 1);
        set(ens, s, kA_FREE_ELECTRONS, fe);
        EXPECT_EQ(add(ens, 0x800), fe) << "free electrons " << fe;
    }
    // Carbon under the first valence: four.
    Ens ens("C", true);
    EXPECT_EQ(add(ens, 0x200), 4);
}

TEST_F(Hydrogens, ProtonationGivesOneHydrogenAndCharge) {
    Ens ens("CN", false);
    zkit_atom *n = heavy(ens)[1];
    EXPECT_EQ(ZBaddHydrogens(n, 0, 0, nullptr, 0, nullptr, 0x4000, nullptr), 1);
    n = heavy(ens)[1];
    EXPECT_EQ(get(ens, n, kA_FORMAL_CHARGE), 1);
    EXPECT_EQ(get(ens, n, kA_FREE_ELECTRONS), 0);
    EXPECT_EQ(hcount(ens, n), 3);
    // The carbon has no free electrons left.
    zkit_atom *c = heavy(ens)[0];
    EXPECT_EQ(ZBaddHydrogens(c, 0, 0, nullptr, 0, nullptr, 0x4000, nullptr), 0);
    EXPECT_EQ(get(ens, c, kA_FORMAL_CHARGE), 0);
}

TEST_F(Hydrogens, TextLabelLosesTheHydrogensMadeAtoms) {
    struct Case {
        const char *before;
        int k;
        const char *after;
    } cases[] = {{"NH2", 2, "N"}, {"NH2", 1, "NH"}, {"NH3", 1, "NH2"}, {"OH", 1, "O"}};
    for (const Case &c : cases) {
        Ens ens("N", true);
        zkit_atom *n = atoms(ens)[0];
        set(ens, n, kA_HYDROGENS_NEEDED, c.k);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_GT(ZBattachProp(ZBPROP(193), ens.e, ATTACH_SETNULL | ATTACH_MARKVALID, nullptr, &pac),
                  0);
        PropValue *cell = &reinterpret_cast<zkit_chemobj *>(n)->pval[pac.slot];
        ASSERT_TRUE(ZBallocateEmptyCompoundValue(cell, pac.ps, 1, nullptr));
        ZBString &s = cell->c.fields[0].S;
        s.s = static_cast<char *>(ZBmalloc(8));
        std::strcpy(s.s, c.before);
        s.len = static_cast<uint32_t>(std::strlen(c.before));
        EXPECT_EQ(add(ens), c.k);
        n = atoms(ens)[0];
        cell = &reinterpret_cast<zkit_chemobj *>(n)->pval[pac.slot];
        EXPECT_STREQ(cell->c.fields[0].S.s, c.after) << c.before << " + " << c.k;
        EXPECT_EQ(cell->c.fields[0].S.len & 0xffffffu, std::strlen(c.after));
        // The ensemble's teardown leaves slot values to their owners.
        ZBfreePropValue(cell, P_COMPOUND, nullptr, nullptr);
        *cell = pv_null;
    }
}

TEST_F(Hydrogens, AngleBondsGoUnless0x1000) {
    for (int flags : {0, 0x1000}) {
        Ens ens("CCC", true);
        std::vector<zkit_atom *> at = atoms(ens);
        ASSERT_NE(ZBaddBond(&at[0], &at[2], 32, 0, 0, nullptr, nullptr, nullptr), nullptr);
        ASSERT_EQ(count_type(ens, 32), 1);
        // The new bond's announcement purged the counts: give them again.
        attach_valid(ens, kA_HYDROGENS_NEEDED);
        at = atoms(ens);
        for (int i = 0; i < 3; i++) set(ens, at[i], kA_HYDROGENS_NEEDED, i == 1 ? 2 : 3);
        EXPECT_EQ(add(ens, flags), 8);
        EXPECT_EQ(count_type(ens, 32), flags ? 1 : 0);
    }
}

TEST_F(Hydrogens, ListLocksAreRestored) {
    Ens ens("C", true);
    ens->r.status.locked = 1;
    EXPECT_EQ(add(ens), 4);
    EXPECT_EQ(ens->a.status.locked, 0u);
    EXPECT_EQ(ens->b.status.locked, 0u);
    EXPECT_EQ(ens->r.status.locked, 1u);
    EXPECT_EQ(ZBstripHydrogens(ens, 0, nullptr), 4);
    EXPECT_EQ(ens->a.status.locked, 0u);
    EXPECT_EQ(ens->r.status.locked, 1u);
}

TEST_F(Hydrogens, StripRemovesHydrogenMoleculesWholeUnless0x10) {
    {
        Ens ens("[H][H]");
        EXPECT_EQ(ZBstripHydrogens(ens, 0x10, nullptr), 0);
        EXPECT_EQ(ZBstripHydrogens(ens, 0, nullptr), 2);
        EXPECT_EQ(ens->a.n, 0u);
    }
    // An H2 whose second atom was added later: its atoms do not follow each
    // other in the list.
    Ens ens("[H].C.[H]");
    std::vector<zkit_atom *> at = atoms(ens);
    zkit_atom *h1 = at[0], *h2 = at[2];
    ASSERT_EQ(get(ens, h2, kA_ELEMENT), 1);
    ASSERT_NE(ZBaddBond(&h1, &h2, 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
    set(ens, h1, kA_FREE_ELECTRONS, 0);
    set(ens, h2, kA_FREE_ELECTRONS, 0);
    EXPECT_EQ(ZBstripHydrogens(ens, 0, nullptr), 6);
    ASSERT_EQ(ens->a.n, 1u);
    EXPECT_EQ(get(ens, ens->a.first, kA_ELEMENT), 6);
    EXPECT_EQ(get(ens, ens->a.first, kA_FREE_ELECTRONS), 4);
}

TEST_F(Hydrogens, StripKeepRules) {
    // Deuterium stays with 0x80.
    {
        Ens ens("[2H]C");
        EXPECT_EQ(ZBstripHydrogens(ens, 0x80, nullptr), 3);
        EXPECT_EQ(ens->a.n, 2u);
    }
    // A_HSPECIAL keeps a hydrogen with 0x1.
    {
        Ens ens("[H]C");
        attach_valid(ens, 40);
        set(ens, atoms(ens)[0], 40, 1);
        EXPECT_EQ(ZBstripHydrogens(ens, 0x1, nullptr), 3);
        EXPECT_EQ(get(ens, atoms(ens)[0], kA_ELEMENT), 1);
    }
    // A wedge on the hydrogen's bond keeps it with 0x4.
    {
        Ens ens("[H]C");
        attach_valid(ens, kB_FLAGS);
        setu(ens, atoms(ens)[0]->bonds[0], kB_FLAGS, 0x20);
        EXPECT_EQ(ZBstripHydrogens(ens, 0x4, nullptr), 3);
        EXPECT_EQ(ens->a.n, 2u);
    }
    // The narrow end of another wedge at the neighbour keeps it with 0x20.
    {
        Ens ens("[H]C(F)");
        attach_valid(ens, kB_FLAGS);
        zkit_atom *c = atoms(ens)[1];
        zkit_bond *cf = nullptr;
        for (uint32_t i = 0; i < c->nabonds; i++)
            if (get(ens, c->bonds[i]->atoms[0], kA_ELEMENT) == 9 ||
                get(ens, c->bonds[i]->atoms[1], kA_ELEMENT) == 9)
                cf = c->bonds[i];
        ASSERT_NE(cf, nullptr);
        setu(ens, cf, kB_FLAGS, 0x40);  // narrow end at the lower label (C)
        EXPECT_EQ(ZBstripHydrogens(ens, 0x20, nullptr), 0);
        setu(ens, cf, kB_FLAGS, 0x20);
        EXPECT_EQ(ZBstripHydrogens(ens, 0x20, nullptr), 3);
    }
}

TEST_F(Hydrogens, StripOneProton) {
    Ens ens("C[NH3+]");
    zkit_atom *n = heavy(ens)[1];
    EXPECT_EQ(ZBstripHydrogens(n, 0x100, nullptr), 1);
    n = heavy(ens)[1];
    EXPECT_EQ(get(ens, n, kA_FORMAL_CHARGE), 0);
    EXPECT_EQ(get(ens, n, kA_FREE_ELECTRONS), 2);
    EXPECT_EQ(hcount(ens, n), 2);
    EXPECT_EQ(hcount(ens, heavy(ens)[0]), 3);
}

TEST_F(Hydrogens, StripNegatesLabelStereoOnOddLargerNeighbours) {
    struct Case {
        const char *smiles;
        int after;
    } cases[] = {{"[H][C@@](F)(Cl)Br", -1}, {"F[C@@](Cl)([H])Br", -1},
                 {"F[C@@](Cl)(Br)[H]", 1}, {"F[C@@]([H])(Cl)Br", 1}};
    for (const Case &c : cases) {
        Ens ens(c.smiles);
        EXPECT_EQ(ZBstripHydrogens(ens, 0, nullptr), 1) << c.smiles;
        zkit_atom *centre = heavy(ens)[get(ens, heavy(ens)[0], kA_ELEMENT) == 6 ? 0 : 1];
        EXPECT_EQ(get(ens, centre, kA_LABEL_STEREO), c.after) << c.smiles;
        EXPECT_FALSE(is_locked(ens, kA_LABEL_STEREO));
    }
}

TEST_F(Hydrogens, MoleculesGoOnlyForMultiplyBondedHydrogens) {
    Ens ens("CC");
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    ASSERT_EQ(ens->m.status.setup, 1u);
    ASSERT_EQ(ZBstripHydrogens(ens->a.first, 0, nullptr), 3);
    EXPECT_EQ(ens->m.status.setup, 1u);
    // A bridging hydrogen has two bond entries.
    Ens bridged("CC");
    std::vector<zkit_atom *> hs;
    for (zkit_atom *a : atoms(bridged))
        if (get(bridged, a, kA_ELEMENT) == 1) hs.push_back(a);
    zkit_atom *c2 = heavy(bridged)[1];
    ASSERT_NE(ZBaddBond(&hs[0], &c2, 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
    ASSERT_NE(ZBconstructMolecules(bridged, nullptr), nullptr);
    EXPECT_EQ(ZBstripHydrogens(heavy(bridged)[0], 0, nullptr), 3);
    EXPECT_EQ(bridged->m.status.setup, 0u);
}

TEST_F(Hydrogens, BridgingHydrogenBecomesComplexBonds) {
    Ens ens("[C]C");
    std::vector<zkit_atom *> hv = heavy(ens);
    zkit_atom *h = ZBcreateLinkedAtom(ens, 2, nullptr);
    set(ens, h, kA_ELEMENT, 1);
    set(ens, h, kA_FREE_ELECTRONS, -1);
    set(ens, h, kA_TYPE, 1);
    ASSERT_NE(ZBaddBond(&h, &hv[0], 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
    ASSERT_NE(ZBaddBond(&h, &hv[1], 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZBresolveMultibondedHydrogen(ens, nullptr), 1);
    zkit_bond *cc = nullptr;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        if (b->atoms[0] == h || b->atoms[1] == h) {
            EXPECT_EQ(get(ens, b, kB_TYPE), 1024);
            EXPECT_EQ(get(ens, b, kB_ORDER), 0);
        } else if (get(ens, b->atoms[0], kA_ELEMENT) == 6 && get(ens, b->atoms[1], kA_ELEMENT) == 6) {
            cc = b;
        }
    }
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(get(ens, cc, kB_ORDER), 2);
    EXPECT_EQ(get(ens, h, kA_FREE_ELECTRONS), 1);
}

TEST_F(Hydrogens, DisulphidesBecomeThiols) {
    {
        Ens ens("CSSC");
        EXPECT_EQ(ZBhydrogenateDisulphides(ens, nullptr), 1);
        EXPECT_EQ(signature(ens), signature(Ens("CS.CS")));
    }
    // A sulphur with two S-S bonds.
    Ens ens("CSSSC");
    EXPECT_EQ(ZBhydrogenateDisulphides(ens, nullptr), 2);
    EXPECT_EQ(signature(ens), signature(Ens("CS.S.CS")));
}

}  // namespace
