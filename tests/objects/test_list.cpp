// Object lists: linking and unlinking, index arrays and position numbers,
// dataset membership, relocation of grown records and vector resizing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zb_objfree.h"
#include "zorbek.h"

namespace {

// Gives each test a fresh ens and the helpers that fill and check its lists. A test links records
// through linked_atom, changes a list with the library calls, then has expect_consistent walk it
// and compare the chains, the count, the position numbers and the index array. Lists and
// Relocation are aliases of this type, so both groups of tests start from the same empty state.
struct EnsFixture : ::testing::Test {
    zkit_ens *ens = nullptr;
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
    }
    // Runs even after a failed assertion. Linked records are reached through ens; a record that no
    // list holds has to be registered in strays by the test that made it.
    void TearDown() override {
        zbtest_free_ens(ens);
        for (zkit_chemobj *o : strays) zbtest_free_chemobj(o);
    }
    std::vector<zkit_chemobj *> strays;  // created here, freed unless linked
    zkit_chemobj *atom(int cells = 4) { return ZBcreateAtom(cells, nullptr, nullptr); }
    // cells is passed on to ZBcreateAtom as the room for bonds, so a test picks a small number to
    // get a full atom. The atom goes to the end of ens->a, which makes creation order equal list
    // order.
    zkit_chemobj *linked_atom(int cells = 4) {
        zkit_chemobj *a = atom(cells);
        EXPECT_EQ(ZBappendChemobjList(&ens->a, a, 0, nullptr), 1);
        return a;
    }
    std::vector<zkit_chemobj *> members(zkit_control *list) {
        std::vector<zkit_chemobj *> v;
        for (zkit_chemobj *o = list->first; o; o = o->next) v.push_back(o);
        return v;
    }
    // The forward and backward chains agree and match n.
    void expect_consistent(zkit_control *list) {
        // The backward walk inserts each record at the front, so an intact list gives two equal
        // vectors. A wrong prev or last shows up as a difference even when the next chain is fine.
        std::vector<zkit_chemobj *> fwd = members(list);
        std::vector<zkit_chemobj *> back;
        for (zkit_chemobj *o = list->last; o; o = o->prev) back.insert(back.begin(), o);
        EXPECT_EQ(fwd, back);
        EXPECT_EQ(fwd.size(), list->n);
        for (zkit_chemobj *o : fwd) EXPECT_EQ(o->control, list);
        // Position numbers and the index array are both optional, so each is checked only while
        // the list claims to have it. An operation may therefore drop either one, but may not
        // leave it stale.
        if (list->status.hasidx) {
            for (size_t i = 0; i < fwd.size(); i++) EXPECT_EQ(fwd[i]->idx, i);
        }
        if (list->array) {
            // The capacity is asserted before the loop because the loop reads array[0] to
            // array[n-1]; on failure this helper returns instead of reading past the end.
            ASSERT_GE(list->array_alloc, list->n);
            for (size_t i = 0; i < fwd.size(); i++) EXPECT_EQ(list->array[i], fwd[i]);
        }
    }
};

using Lists = EnsFixture;

TEST_F(Lists, LinkAndUnlinkKeepIndexRules) {
    zkit_chemobj *a[4];
    for (auto &p : a) p = linked_atom();
    // The numbers and the array are built separately, by two calls, and can be lost separately:
    // the append below drops the array but keeps the numbers.
    ASSERT_EQ(ZBcreateChemobjListIndex(&ens->a), 1);
    ASSERT_EQ(ZBcreateChemobjListItemArray(&ens->a, nullptr), 1);
    expect_consistent(&ens->a);

    // appending numbers the new member one past the last (the array is full,
    // so it is dropped)
    zkit_chemobj *e = linked_atom();
    EXPECT_EQ(ens->a.status.hasidx, 1u);
    EXPECT_EQ(e->idx, 4);
    EXPECT_EQ(ens->a.array, nullptr);
    expect_consistent(&ens->a);

    // removing the last member keeps index array and numbers
    ASSERT_EQ(ZBcreateChemobjListItemArray(&ens->a, nullptr), 1);
    // Taking out the last member moves nobody else, so positions 0 to 3 and the first four array
    // entries stay right. The array now has five entries for four members.
    EXPECT_EQ(ZBunlinkChemobjFromChemobjList(&ens->a, e, 0), e);
    EXPECT_NE(ens->a.array, nullptr);
    EXPECT_EQ(ens->a.status.hasidx, 1u);
    EXPECT_EQ(e->control, nullptr);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->prev, nullptr);
    expect_consistent(&ens->a);

    // the room left by the last member keeps the array on the next append
    ASSERT_EQ(ZBappendChemobjList(&ens->a, e, 0, nullptr), 1);
    EXPECT_NE(ens->a.array, nullptr);
    expect_consistent(&ens->a);

    // removing another member drops both
    ZBunlinkChemobjFromChemobjList(&ens->a, a[1], 0);
    EXPECT_EQ(ens->a.array, nullptr);
    EXPECT_EQ(ens->a.status.hasidx, 0u);
    expect_consistent(&ens->a);

    // inserting at the front clears hasidx
    ASSERT_EQ(ZBcreateChemobjListIndex(&ens->a), 1);
    // Position 0 puts a[1] ahead of all four members, which makes each stored number one too low;
    // the flag has to go with them.
    ASSERT_EQ(ZBinsertChemobjList(&ens->a, a[1], 0, nullptr), 1);
    EXPECT_EQ(ens->a.first, a[1]);
    EXPECT_EQ(ens->a.status.hasidx, 0u);
    expect_consistent(&ens->a);

    // inserting beyond the end appends and keeps the numbers
    ASSERT_EQ(ZBcreateChemobjListIndex(&ens->a), 1);
    ZBunlinkChemobjFromChemobjList(&ens->a, a[2], 0);
    EXPECT_EQ(ens->a.status.hasidx, 0u);
    ASSERT_EQ(ZBcreateChemobjListIndex(&ens->a), 1);
    // With four members, position 99 is past the end and acts as an append: a[2] gets number 4 and
    // no earlier number changes.
    ASSERT_EQ(ZBinsertChemobjList(&ens->a, a[2], 99, nullptr), 1);
    EXPECT_EQ(ens->a.last, a[2]);
    EXPECT_EQ(ens->a.status.hasidx, 1u);
    expect_consistent(&ens->a);
}

TEST_F(Lists, InsertingShiftsTheIndexArray) {
    zkit_chemobj *a = linked_atom(), *b = linked_atom(), *c = linked_atom();
    ZBunlinkChemobjFromChemobjList(&ens->a, c, 0);  // relinked below
    ASSERT_EQ(ZBcreateChemobjListItemArray(&ens->a, nullptr), 1);
    // Two members were indexed, so the array is enlarged by hand to make room for a third. The
    // library's own allocator is used because the list owns this memory, and array_alloc must be
    // raised with it.
    ens->a.array = static_cast<zkit_chemobj **>(ZBrealloc(ens->a.array, 3 * sizeof(void *)));
    ens->a.array_alloc = 3;
    // Inserting c at position 1 has to move b from array[1] to array[2] before c is stored; the
    // array survives because the third entry is free.
    ASSERT_EQ(ZBinsertChemobjList(&ens->a, c, 1, nullptr), 1);
    EXPECT_EQ(members(&ens->a), (std::vector<zkit_chemobj *>{a, c, b}));
    EXPECT_NE(ens->a.array, nullptr);
    expect_consistent(&ens->a);
}

TEST_F(Lists, CountersRiseOnEveryLinkAndUnlink) {
    // Start values are saved and only differences are tested, so the test does not depend on what
    // creating the ens did to the counters.
    uint32_t mod = ens->a.modcount, glob = ens->globmodcount;
    zkit_chemobj *a = linked_atom();
    EXPECT_EQ(ens->a.modcount, mod + 1);
    EXPECT_EQ(ens->globmodcount, glob + 1);
    ZBunlinkChemobjFromChemobjList(&ens->a, a, 0);
    EXPECT_EQ(ens->a.modcount, mod + 2);
    EXPECT_EQ(ens->globmodcount, glob + 2);
    // moving within a list is an unlink and a link
    zkit_chemobj *b = linked_atom();
    ASSERT_EQ(ZBappendChemobjList(&ens->a, a, 0, nullptr), 1);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, b, 0, nullptr), 1);
    EXPECT_EQ(ens->a.modcount, mod + 6);
    EXPECT_EQ(members(&ens->a), (std::vector<zkit_chemobj *>{a, b}));
    expect_consistent(&ens->a);
}

TEST_F(Lists, UnlinkingANonMemberChangesNothing) {
    zkit_chemobj *a = linked_atom();
    zkit_chemobj *stray = atom();
    strays.push_back(stray);
    // The object comes back unchanged in three cases: it is in no list, it is in a list other than
    // the one named, or the list is null. Appending to a null list also reports success and leaves
    // the atom where it was.
    EXPECT_EQ(ZBunlinkChemobjFromChemobjList(&ens->a, stray, 0), stray);
    EXPECT_EQ(ZBunlinkChemobjFromChemobjList(&ens->b, a, 0), a);
    EXPECT_EQ(ens->a.n, 1u);
    EXPECT_EQ(ZBunlinkChemobjFromChemobjList(nullptr, a, 0), a);
    EXPECT_EQ(ZBappendChemobjList(nullptr, a, 0, nullptr), 1);
    expect_consistent(&ens->a);
}

TEST_F(Lists, MemberGetsCellsForEveryDescriptor) {
    // The list is widened before the atom exists, so the extra cells must be supplied when the
    // atom is linked. The flags of cells 32 to 63 must read 0, or uninitialised memory would pass
    // for stored values.
    ASSERT_EQ(ZBenlargeChemobjListPropertyArena(&ens->a, 64, nullptr), 1);
    EXPECT_EQ(ens->a.status.pvslot_alloc, 64u);
    zkit_chemobj *a = linked_atom();
    EXPECT_GE(a->pvslot_alloc, 64);
    for (int i = 32; i < 64; i++) EXPECT_EQ(a->ok[i], 0);
}

TEST_F(Lists, SlotCountRefusesGrowthPast65535) {
    // Slot counts must fit 16 bits: 65536 would wrap to 0 and 70000 to 4464. Both requests must
    // fail and leave the old count of 32 in place.
    EXPECT_EQ(ZBenlargePropdescVector(&ens->a, 65536, nullptr), 0);
    EXPECT_EQ(ens->a.status.pvslot_alloc, 32u);
    zkit_chemobj *a = linked_atom();
    EXPECT_EQ(ZBenlargePropColumn(a, nullptr, 70000, nullptr), 0);
    EXPECT_EQ(a->pvslot_alloc, 32);
    ASSERT_EQ(ZBenlargePropdescVector(&ens->a, 40, nullptr), 1);
    // Slot 39 is the last one added by growing from 32 to 40; new descriptors must start with no
    // definition and the empty origin.
    EXPECT_EQ(ens->a.propdesc[39].ps, nullptr);
    EXPECT_EQ(ens->a.propdesc[39].status.origin, unsigned(PROPORIGIN_EMPTY));
}

TEST_F(Lists, PositionNumbersStopAt65535Members) {
    zkit_control list;
    ASSERT_EQ(ZBinitChemobjList(&list, "atoms", reinterpret_cast<zkit_majorobj *>(ens), nullptr), 1);
    std::vector<zkit_chemobj> objs(65536);  // records on the test's heap
    for (auto &o : objs) std::memset(&o, 0, sizeof o);
    // 65535 members take the numbers 0 to 65534. One more member is still accepted and counted,
    // but the list then drops its numbering and refuses to build it again.
    for (int i = 0; i < 65535; i++) ASSERT_EQ(ZBappendChemobjList(&list, &objs[i], 0, nullptr), 1);
    EXPECT_EQ(ZBcreateChemobjListIndex(&list), 1);
    EXPECT_EQ(objs[65534].idx, 65534);
    ASSERT_EQ(ZBappendChemobjList(&list, &objs[65535], 0, nullptr), 1);
    EXPECT_EQ(list.status.hasidx, 0u);
    EXPECT_EQ(ZBcreateChemobjListIndex(&list), 0);
    EXPECT_EQ(list.n, 65536u);
    // The records belong to the vector and the list is a local variable, so only the blocks the
    // library attached to them are released here: the value cells, the flags and the descriptors.
    for (auto &o : objs) {
        ZBfree(o.pval);
        ZBfree(o.ok);
    }
    ZBfree(list.propdesc);
}

TEST_F(Lists, ScratchFieldsAreCleared) {
    zkit_chemobj *a = linked_atom(), *b = linked_atom();
    // The two atoms are written through different members of scratch and read back through u, so a
    // clear that covered only one kind of value would be noticed.
    a->scratch.cp = b;
    b->scratch.l = 5;
    ASSERT_EQ(ZBclearScratchFields(&ens->a), 1);
    EXPECT_EQ(a->scratch.u, 0u);
    EXPECT_EQ(b->scratch.u, 0u);
}

// Relocation of grown atoms and bonds.
using Relocation = EnsFixture;

// Builds the record with ZBcreateGroup whatever list it goes into, rings and pi systems included.
// Room is reserved for exactly m.size() entries, and the loop fills it without a bounds check.
zkit_chemobj *make_container(zkit_control *list, std::vector<zkit_chemobj *> m) {
    zkit_chemobj *c = ZBcreateGroup(static_cast<int>(m.size()), nullptr, nullptr);
    auto *box = reinterpret_cast<zkit_chemobj_container *>(c);
    for (zkit_chemobj *o : m) box->objs[box->nobjs++] = o;
    EXPECT_EQ(ZBappendChemobjList(list, c, 0, nullptr), 1);
    return c;
}

// Links both directions by hand: the bond stores x in atoms[0] and y in atoms[1], and each atom
// stores the bond in its next free cell. Nothing checks for room, so both atoms need a spare bond
// cell.
zkit_chemobj *bond_between(zkit_ens *ens, zkit_chemobj *x, zkit_chemobj *y) {
    auto *b = reinterpret_cast<zkit_bond *>(ZBcreateBond(2, nullptr, nullptr));
    b->atoms[b->nbatoms++] = reinterpret_cast<zkit_atom *>(x);
    b->atoms[b->nbatoms++] = reinterpret_cast<zkit_atom *>(y);
    for (zkit_chemobj *a : {x, y}) {
        auto *at = reinterpret_cast<zkit_atom *>(a);
        at->bonds[at->nabonds++] = b;
    }
    EXPECT_EQ(ZBappendChemobjList(&ens->b, reinterpret_cast<zkit_chemobj *>(b), 0, nullptr), 1);
    return reinterpret_cast<zkit_chemobj *>(b);
}

bool holds(zkit_chemobj *container, zkit_chemobj *o) {
    auto *box = reinterpret_cast<zkit_chemobj_container *>(container);
    for (uint32_t i = 0; i < box->nobjs; i++)
        if (box->objs[i] == o) return true;
    return false;
}

TEST_F(Relocation, GrownAtomIsFoundEverywhere) {
    // a centre atom with full bond cells, in a ring and a group
    zkit_chemobj *centre = linked_atom(2);
    zkit_chemobj *n1 = linked_atom(1), *n2 = linked_atom(1), *tail = linked_atom();
    zkit_chemobj *b1 = bond_between(ens, centre, n1);
    zkit_chemobj *b2 = bond_between(ens, centre, n2);
    zkit_chemobj *ring = make_container(&ens->r, {n1, centre, n2});
    zkit_control *groups = ZBfindNamedChemobjList("group", reinterpret_cast<zkit_majorobj *>(ens), 1, nullptr);
    ASSERT_NE(groups, nullptr);
    zkit_chemobj *group = make_container(groups, {centre, b1});
    ASSERT_EQ(ZBcreateChemobjListIndex(&ens->a), 1);
    ASSERT_EQ(ZBcreateChemobjListItemArray(&ens->a, nullptr), 1);
    // the values move with the head (the cells may move with the record)
    const std::vector<PropValue> cells(centre->pval, centre->pval + centre->pvslot_alloc);
    const std::vector<uint8_t> flags(centre->ok, centre->ok + centre->pvslot_alloc);

    // The second argument is the number of cells to add, not the new total: 2 + 3 gives the 5
    // expected below. Every holder of the old address must then point to the new one: list, index
    // array, ring, group and both bonds.
    zkit_chemobj *grown = ZBenlargeAtomBondArea(centre, 3, nullptr);
    ASSERT_NE(grown, nullptr);
    auto *g = reinterpret_cast<zkit_atom *>(grown);
    EXPECT_EQ(g->nabonds, 2u);
    EXPECT_EQ(g->nabonds_alloc, 5u);
    EXPECT_EQ(g->bonds[0], reinterpret_cast<zkit_bond *>(b1));
    EXPECT_EQ(g->bonds[2], nullptr);
    ASSERT_EQ(grown->pvslot_alloc, static_cast<uint16_t>(cells.size()));
    EXPECT_EQ(std::memcmp(grown->pval, cells.data(), cells.size() * sizeof(PropValue)), 0);
    EXPECT_EQ(std::memcmp(grown->ok, flags.data(), flags.size()), 0);
    EXPECT_EQ(ens->a.first, grown);
    EXPECT_EQ(n1->prev, grown);
    EXPECT_EQ(ens->a.array[0], grown);
    EXPECT_TRUE(holds(ring, grown));
    EXPECT_TRUE(holds(group, grown));
    // centre was passed first to bond_between, so it sits in atoms[0] of both bonds.
    for (zkit_chemobj *b : {b1, b2}) {
        EXPECT_EQ(reinterpret_cast<zkit_bond *>(b)->atoms[0], reinterpret_cast<zkit_atom *>(grown));
    }
    expect_consistent(&ens->a);
    (void)tail;
}

TEST_F(Relocation, GrownBondIsRedirectedInPiSystems) {
    zkit_chemobj *x = linked_atom(), *y = linked_atom(), *z = linked_atom();
    zkit_chemobj *b1 = bond_between(ens, x, y);
    zkit_chemobj *b2 = bond_between(ens, y, z);
    zkit_control *pis = ZBfindNamedChemobjList("pi", reinterpret_cast<zkit_majorobj *>(ens), 1, nullptr);
    ASSERT_NE(pis, nullptr);
    zkit_chemobj *pi = make_container(pis, {x, y, z, b1, b2});
    // b2 is the last bond, so its move affects ens->b.last and b1->next. Atom y met b1 first and
    // holds b2 in bonds[1], while z holds it in bonds[0].
    zkit_chemobj *grown = ZBenlargeAtomBondArea(b2, 1, nullptr);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<zkit_bond *>(grown)->nbatoms_alloc, 3u);
    EXPECT_TRUE(holds(pi, grown));
    EXPECT_EQ(ens->b.last, grown);
    EXPECT_EQ(b1->next, grown);
    EXPECT_EQ(reinterpret_cast<zkit_atom *>(y)->bonds[1], reinterpret_cast<zkit_bond *>(grown));
    EXPECT_EQ(reinterpret_cast<zkit_atom *>(z)->bonds[0], reinterpret_cast<zkit_bond *>(grown));
    expect_consistent(&ens->b);
}

TEST_F(Relocation, AttachedListsKeepTheirAddresses) {
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    // A flag of 1 creates the list when it is missing; the lookup with 0 further down only finds
    // it.
    zkit_control *groups = ZBfindNamedChemobjList("groups", major, 1, nullptr);
    ASSERT_NE(groups, nullptr);
    zkit_chemobj *g = ZBcreateGroup(0, nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(groups, g, 0, nullptr), 1);
    const char *names[] = {"pi", "sigma", "surface", "ringsystem"};
    // Four more lists are added while g->control already points to the first. If growing the set
    // moved that list, the member's control pointer would dangle.
    for (const char *n : names) ASSERT_NE(ZBfindNamedChemobjList(n, major, 1, nullptr), nullptr);
    EXPECT_EQ(ens->nauxctl, 5);
    EXPECT_EQ(ZBfindNamedChemobjList("groups", major, 0, nullptr), groups);
    EXPECT_EQ(g->control, groups);
    EXPECT_EQ(groups->first, g);
}

TEST(VectorResize, BitVectorWordsAndIntVectorZeroFill) {
    PropValue v = pv_null;
    // 33 bits need two 32-bit words, and one more word behind them holds the number of set bits,
    // hence three elements.
    ASSERT_EQ(ZBresizeVector(&v, 33, P_BITVEC, nullptr, nullptr), 1);
    EXPECT_EQ(v.bv.size, 33u);
    ASSERT_NE(v.bv.elements, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(v.bv.elements[i], 0u);  // two words, then the count
    // set bits 0 and 32, then grow: the old count word does not become bits
    v.bv.elements[0] = 0x80000000u;
    v.bv.elements[1] = 0x80000000u;
    v.bv.elements[2] = 2;
    // 65 bits need three words, so the count moves from elements[2] to elements[3]. The word it
    // leaves becomes bits 64 and up and must be cleared, or the old count of 2 would read as a set
    // bit.
    ASSERT_EQ(ZBresizeVector(&v, 65, P_BITVEC, nullptr, nullptr), 1);
    EXPECT_EQ(v.bv.elements[2], 0u);
    EXPECT_EQ(v.bv.elements[3], 2u);
    // Shrinking to one bit discards bit 32, so the count is worked out again: only bit 0 is left
    // and elements[1] becomes 1.
    ASSERT_EQ(ZBresizeVector(&v, 1, P_BITVEC, nullptr, nullptr), 1);
    EXPECT_EQ(v.bv.elements[0], 0x80000000u);
    EXPECT_EQ(v.bv.elements[1], 1u);
    ASSERT_EQ(ZBresizeVector(&v, 0, P_BITVEC, nullptr, nullptr), 1);
    EXPECT_EQ(v.bv.size, 0u);
    EXPECT_EQ(v.bv.elements[0], 0u);  // one word: the count
    ZBfree(v.bv.elements);

    v = pv_null;
    ASSERT_EQ(ZBresizeVector(&v, 5, P_INTVEC, nullptr, nullptr), 1);
    for (int i = 0; i < 5; i++) v.iv.elements[i] = i + 1;
    ASSERT_EQ(ZBresizeVector(&v, 8, P_INTVEC, nullptr, nullptr), 1);
    EXPECT_EQ(v.iv.size, 8u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(v.iv.elements[i], i + 1);
    for (int i = 5; i < 8; i++) EXPECT_EQ(v.iv.elements[i], 0);
    // An empty integer vector has no storage at all, unlike the empty bit vector above, which
    // keeps its count word and had to be freed.
    ASSERT_EQ(ZBresizeVector(&v, 0, P_INTVEC, nullptr, nullptr), 1);
    EXPECT_EQ(v.iv.elements, nullptr);
    EXPECT_EQ(ZBresizeVector(&v, 3, P_INT, nullptr, nullptr), 0);  // no vector type
}

}  // namespace

namespace {

TEST_F(Lists, ValidPropertiesAreCollectedOncePerDefinition) {
    // two fake definitions: only their addresses are compared
    static char defs[2];
    auto *d0 = reinterpret_cast<PropDefinitionP>(&defs[0]);
    auto *d1 = reinterpret_cast<PropDefinitionP>(&defs[1]);
    ens->a.propdesc[0].ps = d0;
    ens->a.propdesc[0].status.valid = 1;
    ens->a.propdesc[1].ps = d0;  // second instance of a two-slot run
    ens->a.propdesc[1].status.valid = 1;
    ens->a.propdesc[1].status.nthofset = 1;
    ens->a.propdesc[2].ps = d1;  // not valid
    ens->b.propdesc[5].ps = d0;
    ens->b.propdesc[5].status.valid = 1;
    ValidPropCollector c;
    // A null list is accepted and adds nothing to the collector.
    ZBvalidPropList(&c, nullptr, nullptr, 4, 0);
    ZBvalidPropList(&c, &ens->a, nullptr, 3, 0);
    ZBvalidPropList(&c, &ens->b, nullptr, 3, 0);
    // ens->b has descriptors but no members, and the last argument of 1 makes such a list be
    // passed over. Counting it again would give 3 instead of 2.
    ZBvalidPropList(&c, &ens->b, nullptr, 3, 1);  // empty list: skipped
    ASSERT_EQ(c.nentries, 1);
    EXPECT_EQ(c.entries[0].ps, d0);
    // One count comes from each list: slot 0 of ens->a and slot 5 of ens->b. Slot 1 is skipped
    // because its nthofset is not 0, and d1 because it is not valid.
    EXPECT_EQ(c.entries[0].count, 2);
    ZBfree(c.entries);
    // The definitions are single bytes, not real records, so their addresses are taken out of the
    // descriptors before TearDown frees the ens.
    for (zkit_control *l : {&ens->a, &ens->b})
        for (int i = 0; i < 32; i++) l->propdesc[i].ps = nullptr;
}

}  // namespace
