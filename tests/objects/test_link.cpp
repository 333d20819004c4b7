// Linking atoms, bonds, containers, molecules and reactions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/objects/zb_link_helpers.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

// The property engine needs its database: start the library once.
const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

struct Ens {
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ~Ens() { ZBdestroyEns(e, nullptr); }
    operator zkit_ens *() const { return e; }
    zkit_ens *operator->() const { return e; }
};

TEST(LinkAtoms, LabelsAndDefaults) {
    Ens ens;
    ASSERT_NE(ens.e, nullptr);
    // A new ensemble has A_TYPE already: the run is reused.
    ASSERT_GE(ZBattachProp(A_TYPE, ens.e, 0x3, nullptr, nullptr), 1);
    zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *b = ZBcreateLinkedAtom(ens, 0, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ens->a.n, 2u);
    EXPECT_EQ(ival(ens, a, A_LABEL), 1);
    EXPECT_EQ(ival(ens, b, A_LABEL), 2);
    EXPECT_EQ(ival(ens, a, A_TYPE), 1);
    EXPECT_EQ(a->nabonds_alloc, 4u);
    // Without valid query atoms there is nothing to label.
    EXPECT_EQ(ZBsetBeilsteinLabels(ens, nullptr), 1);
}

// A new atom or bond takes the default of every property its list has:
// texts as copies of their own, plain values as they are.
TEST(LinkAtoms, NewObjectsTakeEveryAttachedDefault) {
    Ens ens;
    zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
    PropAccess xs, angle;
    ZBinitPacs(nullptr, &xs, &angle, nullptr);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_XSYMBOL"), ens, 0x1, nullptr, &xs), 1);
    ASSERT_EQ(ZBattachProp(ZBPROP("B_ANGLE"), ens, 0x1, nullptr, &angle), 1);
    zkit_atom *b = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *c = ZBcreateLinkedAtom(ens, 4, nullptr);
    ASSERT_TRUE(b && c);
    for (zkit_atom *x : {a, b, c}) {
        ASSERT_NE(obj(x)->pval[xs.slot].S.s, nullptr);
        EXPECT_STREQ(obj(x)->pval[xs.slot].S.s, "H");
    }
    EXPECT_NE(obj(b)->pval[xs.slot].S.s, obj(c)->pval[xs.slot].S.s);
    zkit_bond *bd = bond(b, c);
    ASSERT_NE(bd, nullptr);
    EXPECT_EQ(obj(bd)->pval[angle.slot].d, -1.0);
    EXPECT_EQ(ival(ens, bd, B_TYPE), 2);
    EXPECT_EQ(ival(ens, bd, B_ORDER), 1);
}

TEST(LinkAtoms, ChainGetsTheNextLabelsAndDiscardsMolecules) {
    Ens ens;
    zkit_atom *x = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *y = ZBcreateLinkedAtom(ens, 4, nullptr);
    bond(x, y);
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    EXPECT_EQ(ens->m.n, 1u);
    zkit_atom *first = ZBaddAtomChain(ens, 3, 1, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ens->a.n, 5u);
    int label = 3;
    for (zkit_chemobj *o = obj(first); o; o = o->next) {
        EXPECT_EQ(ival(ens, o, A_LABEL), label++);
        EXPECT_EQ(reinterpret_cast<zkit_atom *>(o)->nabonds, 0u);
        EXPECT_EQ(reinterpret_cast<zkit_atom *>(o)->nabonds_alloc, 4u);
    }
    EXPECT_EQ(ens->m.n, 0u);
    EXPECT_FALSE(ens->m.status.setup);
    EXPECT_EQ(ZBaddAtomChain(nullptr, 3, 1, nullptr), nullptr);
}

// A label at or near the top of the 32-bit range: the next atoms and
// bonds count on round the range, one distinct label each (as new
// molecules do), without an overflow.
TEST(LinkAtoms, LabelsPastTheTopOfTheRangeGoOnRoundIt) {
    struct Case {
        int32_t top;                 // label given to the second atom and bond
        std::vector<int32_t> next;   // labels of three atoms (bonds) linked after
    } cases[] = {
        {INT32_MAX, {INT32_MIN, INT32_MIN + 1, INT32_MIN + 2}},
        {INT32_MAX - 1, {INT32_MAX, INT32_MIN, INT32_MIN + 1}},
        {INT32_MAX - 3, {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX}},
        {7, {8, 9, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top);
        Ens ens;
        zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
        zkit_atom *b = ZBcreateLinkedAtom(ens, 4, nullptr);
        zkit_atom *x = ZBcreateLinkedAtom(ens, 4, nullptr);
        ASSERT_TRUE(a && b && x);
        zkit_bond *ab = bond(a, b);
        zkit_bond *bx = bond(b, x);
        ASSERT_TRUE(ab && bx);
        setival(ens, b, A_LABEL, c.top);
        setival(ens, bx, B_LABEL, c.top);
        // (set in place: the lists' extremes are looked for again)
        for (zkit_control *l : {&ens->a, &ens->b}) {
            const int s = slot(ens, l == &ens->a ? A_LABEL : B_LABEL);
            l->propdesc[s].status.maxvalid = 0;
            l->propdesc[s].status.minvalid = 0;
        }
        std::vector<int32_t> atoms, bonds;
        zkit_atom *prev = x;
        for (int i = 0; i < 3; i++) {
            zkit_atom *n = ZBcreateLinkedAtom(ens, 4, nullptr);
            ASSERT_NE(n, nullptr);
            zkit_bond *nb = bond(prev, n);
            ASSERT_NE(nb, nullptr);
            atoms.push_back(ival(ens, n, A_LABEL));
            bonds.push_back(ival(ens, nb, B_LABEL));
            prev = n;
        }
        EXPECT_EQ(atoms, c.next);
        EXPECT_EQ(bonds, c.next);
    }
}

TEST(LinkAtoms, ElementTableProperties) {
    Ens ens;
    auto at = add_atoms(ens, {6, 26});
    for (int code : {A_FREE_ELECTRONS, A_SHELL_ELECTRONS, A_IUPAC_GROUP, A_PSE_ROW, A_WEIGHT,
                     A_VDW_RADIUS, A_COVALENCY_RADIUS})
        ASSERT_GE(ZBattachProp(code, ens, 0x3, nullptr, nullptr), 1) << code;
    EXPECT_EQ(ZBinitAtomTableProps(at[0], 0, nullptr), 1);
    EXPECT_EQ(ival(ens, at[0], A_FREE_ELECTRONS), 4);
    EXPECT_EQ(ival(ens, at[0], A_SHELL_ELECTRONS), 4);
    EXPECT_EQ(ival(ens, at[0], A_IUPAC_GROUP), 14);
    EXPECT_EQ(ival(ens, at[0], A_PSE_ROW), 2);
    EXPECT_DOUBLE_EQ(dval(ens, at[0], A_WEIGHT), 12.011);
    EXPECT_DOUBLE_EQ(dval(ens, at[0], A_VDW_RADIUS), 1.7);
    EXPECT_DOUBLE_EQ(dval(ens, at[0], A_COVALENCY_RADIUS), 0.77);
    // keepshell leaves the shell electrons as they are.
    setival(ens, at[1], A_SHELL_ELECTRONS, 77);
    EXPECT_EQ(ZBinitAtomTableProps(at[1], 1, nullptr), 1);
    EXPECT_EQ(ival(ens, at[1], A_FREE_ELECTRONS), 8);
    EXPECT_EQ(ival(ens, at[1], A_SHELL_ELECTRONS), 77);
    // An element number outside the table changes nothing.
    setival(ens, at[1], A_ELEMENT, 200);
    EXPECT_EQ(ZBinitAtomTableProps(at[1], 0, nullptr), 1);
    EXPECT_EQ(ival(ens, at[1], A_FREE_ELECTRONS), 8);
}

TEST(LinkAtoms, TablePropsReplaceTheColour) {
    Ens ens;
    auto at = add_atoms(ens, {6});
    const int kA_COLOR = 201;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_GE(ZBattachProp(kA_COLOR, ens, 0x3, nullptr, &pac), 1);
    ASSERT_GE(pac.slot, 0);
    // An old colour owning its name is released (the sanitizer build sees
    // a leak otherwise).
    PropValue &cell = reinterpret_cast<zkit_chemobj *>(at[0])->pval[pac.slot];
    ZBfreePropValue(&cell, P_COLOR, ens.e->context, nullptr);  // the default, "black
    cell.color.rgba = 0xff0000ffu;
    cell.color.name = ZBdupString("red", nullptr);
    EXPECT_EQ(ZBinitAtomTableProps(at[0], 0, nullptr), 1);
    // Carbon's colour for light backgrounds is slategrey (112, 128, 144).
    EXPECT_EQ(cell.color.rgba & 0xffffffu, 0x908070u);
    EXPECT_NE(cell.color.name, nullptr);
}

TEST(LinkAtoms, QueryAtomsGetTheirSymbolAsTextLabel) {
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 6, 6});
    const int kA_QUERY = 156, kA_TEXTLABEL = 193;
    PropAccess q, tl;
    ZBinitPac(&q, nullptr);
    ZBinitPac(&tl, nullptr);
    ASSERT_GE(ZBattachProp(kA_QUERY, ens, 0x3, nullptr, &q), 1);
    const int64_t types[] = {5, 2, 36, 56};
    for (int i = 0; i < 4; i++) {
        PropValue v = pv_null;
        v.u = static_cast<uint64_t>(types[i]);
        ASSERT_EQ(ZBreplaceNamedCompoundField(&q, reinterpret_cast<zkit_chemobj *>(at[i]), "type",
                                              &v, 0),
                  1);
    }
    EXPECT_EQ(ZBsetBeilsteinLabels(ens, nullptr), 1);
    ASSERT_TRUE(ZBneedValid(ZBPROP(kA_TEXTLABEL), reinterpret_cast<zkit_majorobj *>(ens.e),
                            nullptr, &tl));
    auto label = [&](zkit_atom *a) -> std::string {
        const PropValue &c = reinterpret_cast<zkit_chemobj *>(a)->pval[tl.slot];
        if (!c.c.fdata || !c.c.fields) return "<none>";
        return c.c.fields[0].S.s ? c.c.fields[0].S.s : "";
    };
    EXPECT_EQ(label(at[0]), "[X]");
    EXPECT_EQ(label(at[1]), "");  // query types up to 3 keep the default: a row without text
    EXPECT_EQ(label(at[2]), "");        // a type without a symbol
    EXPECT_EQ(label(at[3]), "[1A]");
}

TEST(LinkBonds, OrderRequests) {
    Ens ens;
    zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *b = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_bond *b1 = bond(a, b, 1);
    ASSERT_NE(b1, nullptr);
    zkit_bond *b2 = bond(a, b, 999);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(ens->b.n, 1u);
    EXPECT_EQ(ival(ens, b1, B_ORDER), 2);
    EXPECT_EQ(ival(ens, b1, B_TYPE), 2);
    EXPECT_EQ(ival(ens, b1, B_LABEL), 1);
    EXPECT_EQ(bond(a, b, -3), b1);
    EXPECT_EQ(ival(ens, b1, B_ORDER), 3);
    EXPECT_EQ(bond(a, b, 999), b1);
    EXPECT_EQ(ival(ens, b1, B_ORDER), 4);
    // Above 4 the bond stays as it is and the call fails.
    char msg[100];
    EXPECT_EQ(bond(a, b, 999), nullptr);
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 245);
    EXPECT_STREQ(msg, "Classical bond order must be in the range [1..4], not 5");
    EXPECT_EQ(ival(ens, b1, B_ORDER), 4);
    EXPECT_EQ(bond(a, b, 7), nullptr);
    EXPECT_EQ(ival(ens, b1, B_ORDER), 4);
    EXPECT_EQ(ens->b.n, 1u);
    // A new bond with an impossible order is not made at all.
    zkit_atom *c = ZBcreateLinkedAtom(ens, 4, nullptr);
    EXPECT_EQ(bond(a, c, 5), nullptr);
    EXPECT_EQ(ens->b.n, 1u);
    EXPECT_EQ(c->nabonds, 0u);
    // 999 on a new bond raises the default order.
    zkit_bond *b3 = bond(a, c, 999);
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(ival(ens, b3, B_ORDER), 2);
    EXPECT_EQ(ival(ens, b3, B_LABEL), 2);
    // A bond of another type between the same atoms is a second bond.
    zkit_bond *h = bond(a, b, 1, 4);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, b1);
    EXPECT_EQ(ens->b.n, 3u);
}

// A new bond is announced once, with the codes of the bond and of the
// molecules and rings it discards; a locked molecule set stays and only the
// bond's code goes out.
TEST(LinkBonds, OneAnnouncementPerNewBond) {
    auto purges = [](zkit_atom *&x, zkit_atom *&y) {
        FILE *fp = std::tmpfile();
        FILE *oldfp = globcontrol.tracefp;
        const uint64_t oldmask = globcontrol.tracemask;
        globcontrol.tracefp = fp;
        globcontrol.tracemask = 0x200;  // deletion
        zkit_bond *made = bond(x, y);
        globcontrol.tracemask = oldmask;
        globcontrol.tracefp = oldfp;
        std::vector<std::string> ops;
        std::rewind(fp);
        char line[512];
        while (std::fgets(line, sizeof line, fp))
            if (const char *p = std::strstr(line, "because of op ")) ops.emplace_back(p + 14);
        std::fclose(fp);
        EXPECT_NE(made, nullptr);
        return ops;
    };
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 8, 7});
    bond(at[0], at[1]);
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    ASSERT_EQ(ens->m.n, 3u);
    auto ops = purges(at[1], at[2]);
    ASSERT_FALSE(ops.empty());  // A_MOL_LABEL and what depends on it
    for (const std::string &op : ops) EXPECT_EQ(op, "9218.\n");
    EXPECT_EQ(ens->m.n, 0u);
    EXPECT_FALSE(ens->m.status.setup);

    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    ASSERT_EQ(ens->m.n, 2u);
    ens->m.status.locked = 1;
    ops = purges(at[2], at[3]);
    ASSERT_FALSE(ops.empty());
    for (const std::string &op : ops) EXPECT_EQ(op, "2.\n");
    EXPECT_EQ(ens->m.n, 2u);
    ens->m.status.locked = 0;
}

TEST(LinkBonds, NoBondToItself) {
    Ens ens;
    zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *same = a;
    char msg[100];
    EXPECT_EQ(bond(a, same), nullptr);
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 280);
    EXPECT_STREQ(msg, "Atom cannot form bond to itself");
    EXPECT_EQ(ens->b.n, 0u);
    zkit_atom *none = nullptr;
    EXPECT_EQ(bond(a, none), nullptr);
    Ens other;
    zkit_atom *x = ZBcreateLinkedAtom(other, 4, nullptr);
    EXPECT_EQ(bond(a, x), nullptr);
    EXPECT_EQ(a->nabonds, 0u);
}

// A bond over several atoms names each atom once: ZBlinkBond and the bond
// edit that creates through it refuse a repeated atom with error 280 and
// leave the atoms' bond lists as they were.
TEST(LinkBonds, NoAtomTwiceInOneBond) {
    Ens ens;
    std::vector<zkit_atom *> a;
    for (int i = 0; i < 20; i++) a.push_back(ZBcreateLinkedAtom(ens, 4, nullptr));
    struct Case {
        std::vector<int> atoms;  // indices into a
        bool ok;
    } cases[] = {
        {{0, 0}, false},
        {{0, 1, 0}, false},
        {{2, 3, 4, 3}, false},
        {{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 5}, false},  // past the pairwise test
        {{0, 1}, true},
        {{2, 3, 4}, true},
        {{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.atoms));
        std::vector<zkit_atom *> atoms;
        for (int i : c.atoms) atoms.push_back(a[static_cast<size_t>(i)]);
        std::vector<uint32_t> before;
        for (zkit_atom *x : a) before.push_back(x->nabonds);
        const uint32_t bonds = ens->b.n;
        ZBresetError(-1);
        zkit_bond *b = ZBlinkBond(ens, nullptr, static_cast<int>(atoms.size()), atoms.data(),
                                  nullptr, nullptr);
        char msg[100];
        const int error = ZBgetLastError(1, msg, sizeof msg);
        if (c.ok) {
            ASSERT_NE(b, nullptr) << msg;
            EXPECT_EQ(b->nbatoms, atoms.size());
            ZBdeleteBond(b, 0, 0, nullptr);
            continue;
        }
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(error, 280);
        EXPECT_EQ(ens->b.n, bonds);
        for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(a[i]->nabonds, before[i]) << i;
    }
    // The bond edit that would create the bond fails the same way.
    zkit_atom *twice[2] = {a[0], a[0]};
    const uint32_t cells = a[0]->nabonds, bonds = ens->b.n;
    ZBresetError(-1);
    EXPECT_EQ(ZBchangeBond(ens, 2, twice, 0, 1, 0, 1, 0, nullptr), -1);
    char msg[100];
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 280);
    EXPECT_EQ(a[0]->nabonds, cells);
    EXPECT_EQ(ens->b.n, bonds);
}

// A bond call given no atom, one atom twice, atoms of two ensembles or an
// order past 4 fails with the error that names the mistake, and changes
// neither ensemble.
TEST(LinkBonds, RefusedBondCallsNameTheirError) {
    struct Decoded {
        zkit_ens *e;
        explicit Decoded(const char *smiles) : e(ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr)) {}
        ~Decoded() { ZBdestroyEns(e, nullptr); }
        zkit_atom *atom(int i) const {
            zkit_chemobj *o = e->a.first;
            while (o && i--) o = o->next;
            return reinterpret_cast<zkit_atom *>(o);
        }
    };
    using Call = bool (*)(const Decoded &, const Decoded &);  // true when the call failed
    const struct {
        const char *name;
        const char *one, *other;  // the structures the call is given
        Call call;
        int error;
    } cases[] = {
        {"ZBaddBond, no atoms", "C.C", "N", [](const Decoded &, const Decoded &) {
             return ZBaddBond(nullptr, nullptr, 1, 1, 0, nullptr, nullptr, nullptr) == nullptr;
         }, 424},
        {"ZBaddBond, an empty atom", "C.C", "N", [](const Decoded &d, const Decoded &) {
             zkit_atom *a = d.atom(0), *none = nullptr;
             return ZBaddBond(&a, &none, 1, 1, 0, nullptr, nullptr, nullptr) == nullptr;
         }, 424},
        {"ZBaddBond, order 77", "C.C", "N", [](const Decoded &d, const Decoded &) {
             zkit_atom *a = d.atom(0), *b = d.atom(1);
             return ZBaddBond(&a, &b, 1, 77, 0, nullptr, nullptr, nullptr) == nullptr;
         }, 245},
        {"ZBaddBond, order 77 on a bond there", "CC", "N", [](const Decoded &d, const Decoded &) {
             zkit_atom *a = d.atom(0), *b = d.atom(1);
             return ZBaddBond(&a, &b, 1, 77, 0, nullptr, nullptr, nullptr) == nullptr;
         }, 245},
        {"ZBaddBond, two ensembles", "C", "N", [](const Decoded &d, const Decoded &o) {
             zkit_atom *a = d.atom(0), *b = o.atom(0);
             return ZBaddBond(&a, &b, 1, 1, 0, nullptr, nullptr, nullptr) == nullptr;
         }, 46},
        {"ZBeditBond, one atom twice", "CC", "N", [](const Decoded &d, const Decoded &) {
             zkit_atom *a = d.atom(0), *b = d.atom(0);
             return ZBeditBond(&a, &b, 1, 1, 1, 0, nullptr) == 0;
         }, 280},
        {"ZBeditBond, no atoms", "CC", "N", [](const Decoded &, const Decoded &) {
             return ZBeditBond(nullptr, nullptr, 1, 1, 1, 0, nullptr) == 0;
         }, 424},
        {"ZBeditBond, two ensembles", "C", "N", [](const Decoded &d, const Decoded &o) {
             zkit_atom *a = d.atom(0), *b = o.atom(0);
             return ZBeditBond(&a, &b, 1, 1, 1, 0, nullptr) == 0;
         }, 46},
        {"ZBaddSingleHydrogen, another ensemble's atom", "C", "N", [](const Decoded &d, const Decoded &o) {
             zkit_atom *b = o.atom(0);
             return ZBaddSingleHydrogen(d.e, &b, 0, nullptr) == nullptr;
         }, 46},
        {"ZBaddSingleHydrogen, no atom", "C", "N", [](const Decoded &d, const Decoded &) {
             zkit_atom *none = nullptr;
             return ZBaddSingleHydrogen(d.e, &none, 0, nullptr) == nullptr;
         }, 424},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded one(c.one), other(c.other);
        ASSERT_TRUE(one.e && other.e);
        const uint32_t counts[4] = {one.e->a.n, one.e->b.n, other.e->a.n, other.e->b.n};
        ZBresetError(-1);
        EXPECT_TRUE(c.call(one, other));
        char msg[200];
        EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), c.error) << msg;
        const uint32_t after[4] = {one.e->a.n, one.e->b.n, other.e->a.n, other.e->b.n};
        for (int i = 0; i < 4; i++) EXPECT_EQ(after[i], counts[i]) << i;
    }
}

TEST(LinkBonds, FifthBondMovesTheAtomAndEveryHolderSeesIt) {
    Ens ens;
    zkit_atom *c = ZBcreateLinkedAtom(ens, 4, nullptr);
    std::vector<zkit_atom *> n;
    for (int i = 0; i < 5; i++) n.push_back(ZBcreateLinkedAtom(ens, 4, nullptr));
    for (int i = 0; i < 4; i++) ASSERT_NE(bond(c, n[i]), nullptr);
    ASSERT_EQ(c->nabonds, 4u);
    // A group holding the atom, and a ring in a locked ring list.
    zkit_control *groups = ZBfindChemobjList(7, reinterpret_cast<zkit_majorobj *>(ens.e), 1, nullptr);
    ASSERT_NE(groups, nullptr);
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(groups, 1, 0, 0, nullptr));
    ASSERT_NE(g, nullptr);
    g->objs[0] = obj(c);
    auto *r = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(&ens->r, 3, 0, 1, nullptr));
    ASSERT_NE(r, nullptr);
    r->objs[0] = obj(c);
    r->objs[1] = obj(n[0]);
    r->objs[2] = obj(n[1]);
    ens->r.status.locked = 1;
    zkit_atom *before = c;
    ASSERT_NE(bond(c, n[4]), nullptr);
    EXPECT_EQ(c->nabonds, 5u);
    EXPECT_GE(c->nabonds_alloc, 5u);
    EXPECT_EQ(g->objs[0], obj(c));
    EXPECT_EQ(r->objs[0], obj(c));
    EXPECT_EQ(ens->r.n, 1u);
    for (uint32_t i = 0; i < c->nabonds; i++) {
        zkit_bond *b = c->bonds[i];
        EXPECT_TRUE(b->atoms[0] == c || b->atoms[1] == c);
    }
    (void)before;
    ens->r.status.locked = 0;
}

TEST(LinkBonds, PositionsFillOnlyReservedCells) {
    Ens ens;
    zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *b = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *c = ZBcreateLinkedAtom(ens, 4, nullptr);
    // A reserved (empty) cell, as a ring closure leaves it.
    a->bonds[0] = nullptr;
    a->nabonds = 1;
    zkit_atom *pair[2] = {a, b};
    const int pos[2] = {1, 0};
    zkit_bond *bd = ZBlinkBond(ens, nullptr, 2, pair, pos, nullptr);
    ASSERT_NE(bd, nullptr);
    EXPECT_EQ(a->bonds[0], bd);
    EXPECT_EQ(a->nabonds, 1u);
    EXPECT_EQ(b->bonds[0], bd);
    // A bond linked alone is a normal single bond.
    EXPECT_EQ(ival(ens, bd, B_TYPE), 2);
    EXPECT_EQ(ival(ens, bd, B_ORDER), 1);
    // A filled cell, or one beyond the bond count, is refused before
    // anything is made.
    const int used[2] = {1, 0};
    zkit_atom *pair2[2] = {a, c};
    EXPECT_EQ(ZBlinkBond(ens, nullptr, 2, pair2, used, nullptr), nullptr);
    const int beyond[2] = {3, 0};
    EXPECT_EQ(ZBlinkBond(ens, nullptr, 2, pair2, beyond, nullptr), nullptr);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 321);
    EXPECT_EQ(ens->b.n, 1u);
    EXPECT_EQ(a->bonds[0], bd);
    EXPECT_EQ(c->nabonds, 0u);
}

TEST(LinkBonds, GrowingMemberArrays) {
    Ens ens;
    zkit_atom *a = ZBcreateLinkedAtom(ens, 1, nullptr);
    zkit_atom *b = ZBcreateLinkedAtom(ens, 1, nullptr);
    zkit_bond *bd = bond(a, b);
    ASSERT_NE(bd, nullptr);
    EXPECT_EQ(ZBaddBondToAtom(a, bd, nullptr, 1), a);
    EXPECT_EQ(a->nabonds, 1u);
    EXPECT_EQ(ZBaddAtomToBond(bd, a, nullptr, 1), bd);
    EXPECT_EQ(bd->nbatoms, 2u);
    EXPECT_EQ(ZBaddBondToAtom(nullptr, bd, nullptr, 0), nullptr);
    EXPECT_EQ(ZBaddAtomToBond(nullptr, a, nullptr, 0), nullptr);
}

// Containers linked with a label take the next one, on the ensemble's own
// lists (rings) and on the auxiliary ones (groups) alike.
TEST(LinkContainers, LabelledContainersTakeTheNextLabel) {
    Ens ens;
    zkit_control *groups = ZBfindChemobjList(7, reinterpret_cast<zkit_majorobj *>(ens.e), 1, nullptr);
    ASSERT_NE(groups, nullptr);
    PropDefinitionP glabel = ZBgetPropDefinition(ZBPROP("G_LABEL"), 1);
    PropDefinitionP rlabel = ZBgetPropDefinition(ZBPROP("R_LABEL"), 1);
    ASSERT_TRUE(glabel && rlabel);
    for (auto [list, ps] : {std::make_pair(groups, glabel), std::make_pair(&ens->r, rlabel)}) {
        zkit_chemobj *a = ZBlinkChemobj(list, 0, 0, 1, nullptr);
        zkit_chemobj *b = ZBlinkChemobj(list, 0, 0, 1, nullptr);
        ASSERT_TRUE(a && b);
        const int s = ZBfindChemobjListPropertySlot(ps, list, 1, 0);
        ASSERT_GE(s, 0);
        EXPECT_TRUE(list->propdesc[s].status.valid);
        EXPECT_EQ(a->pval[s].l, 1);
        EXPECT_EQ(b->pval[s].l, 2);
    }
}

TEST(LinkMolecules, FragmentsBecomeMolecules) {
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 8, 8, 7});
    bond(at[0], at[1]);
    bond(at[2], at[3]);
    ASSERT_EQ(ZBconstructMolecules(ens, nullptr), &ens->m);
    EXPECT_EQ(ens->m.n, 3u);
    EXPECT_TRUE(ens->m.status.setup);
    int expect[5] = {1, 1, 2, 2, 3};
    for (int i = 0; i < 5; i++) EXPECT_EQ(ival(ens, at[i], A_MOL_LABEL), expect[i]);
    int label = 1;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next) EXPECT_EQ(ival(ens, m, M_LABEL), label++);
}

TEST(LinkMolecules, NewMoleculesFollowTheLargestLabel) {
    Ens ens;
    ASSERT_EQ(ZBaddMoleculeChain(3, ens, nullptr), 1);
    std::vector<zkit_chemobj *> mols;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next) mols.push_back(m);
    ASSERT_EQ(mols.size(), 3u);
    EXPECT_EQ(ival(ens, mols[0], M_LABEL), 1);
    EXPECT_EQ(ival(ens, mols[2], M_LABEL), 3);
    setival(ens, mols[2], M_LABEL, 5);
    uint32_t modcount = ens->m.modcount;
    ASSERT_EQ(ZBaddMoleculeChain(2, ens, nullptr), 1);
    EXPECT_GT(ens->m.modcount, modcount);
    zkit_chemobj *m4 = mols[2]->next;
    ASSERT_NE(m4, nullptr);
    EXPECT_EQ(ival(ens, mols[0], M_LABEL), 1);
    EXPECT_EQ(ival(ens, mols[1], M_LABEL), 2);
    EXPECT_EQ(ival(ens, mols[2], M_LABEL), 5);
    EXPECT_EQ(ival(ens, m4, M_LABEL), 6);
    EXPECT_EQ(ival(ens, m4->next, M_LABEL), 7);
    // Asking for exactly as many as there are keeps them.
    ASSERT_EQ(ZBcreateMoleculeChain(5, ens, nullptr), 1);
    EXPECT_EQ(ens->m.first, mols[0]);
    ASSERT_EQ(ZBcreateMoleculeChain(2, ens, nullptr), 1);
    EXPECT_EQ(ens->m.n, 2u);
    EXPECT_EQ(ival(ens, ens->m.first, M_LABEL), 1);
    // The largest label of all: the next ones go on round the range, as
    // atoms' labels do, without an overflow.
    setival(ens, ens->m.first->next, M_LABEL, INT32_MAX);
    ASSERT_EQ(ZBaddMoleculeChain(2, ens, nullptr), 1);
    zkit_chemobj *past = ens->m.first->next->next;
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(ival(ens, past, M_LABEL), INT32_MIN);
    EXPECT_EQ(ival(ens, past->next, M_LABEL), INT32_MIN + 1);
}

TEST(LinkReactions, CapacityDoublesWhenFull) {
    zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    ASSERT_EQ(rx->nens_alloc, 4u);
    std::vector<zkit_ens *> ens;
    for (int i = 0; i < 5; i++) {
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_EQ(ZBlinkEnsToReaction(e, &rx->x, nullptr, nullptr), e);
        EXPECT_EQ(e->x, &rx->x);
        ens.push_back(e);
    }
    EXPECT_EQ(rx->nens, 5u);
    EXPECT_EQ(rx->nens_alloc, 8u);
    // Linking again changes nothing; linking into another reaction moves it.
    EXPECT_EQ(ZBlinkEnsToReaction(ens[0], &rx->x, nullptr, nullptr), ens[0]);
    EXPECT_EQ(rx->nens, 5u);
    zkit_reaction *other = ZBcreateReaction(2, 0, nullptr, nullptr);
    EXPECT_EQ(ZBlinkEnsToReaction(ens[0], &other->x, nullptr, nullptr), ens[0]);
    EXPECT_EQ(rx->nens, 4u);
    EXPECT_EQ(rx->e[0], ens[1]);
    EXPECT_EQ(other->nens, 1u);
    EXPECT_EQ(ZBdestroyReaction(rx, nullptr), 1);
    EXPECT_EQ(ZBdestroyReaction(other, nullptr), 1);
}

TEST(LinkReactions, NewReactionAndEnsemble) {
    zkit_ens *e = ZBlinkEnsToReaction(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->x, nullptr);
    auto *rx = reinterpret_cast<zkit_reaction *>(e->x->father);
    EXPECT_EQ(rx->nens, 1u);
    EXPECT_EQ(rx->nens_alloc, 10u);
    EXPECT_EQ(ZBdestroyReaction(rx, nullptr), 1);
}

}  // namespace
