// Creating chemical objects: the records and lists a new ensemble, reaction
// or dataset starts with, and the capacities of the minor records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zb_objfree.h"
#include "zorbek.h"

namespace {

TEST(CreateEns, ListsAreNamedAndHoldTheirClasses) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    // Each row pairs a list with its class name and whether it counts as set up from the start:
    // atoms, bonds and the ensemble's own list do, molecules and rings do not.
    struct {
        zkit_control *list;
        const char *name;
        bool setup;
    } cases[] = {{&ens->a, "Atom", true},
                 {&ens->b, "Bond", true},
                 {&ens->e, "Ens", true},
                 {&ens->m, "Mol", false},
                 {&ens->r, "Ring", false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ZBctlTypeName(c.list), c.name);
        EXPECT_EQ(c.list->status.setup != 0, c.setup);
        EXPECT_EQ(c.list->status.pvslot_alloc, 32u);
        ASSERT_NE(c.list->propdesc, nullptr);
        for (int i = 0; i < 32; i++) {
            EXPECT_EQ(c.list->propdesc[i].ps, nullptr);
            EXPECT_EQ(c.list->propdesc[i].status.origin, unsigned(PROPORIGIN_EMPTY));
        }
        // Each list points back to the ensemble that owns it, through the major object type that
        // ensembles, reactions and datasets can be cast to.
        EXPECT_EQ(c.list->father, reinterpret_cast<zkit_majorobj *>(ens));
        EXPECT_EQ(c.list->modcount, 1u);
        EXPECT_EQ(c.list->array, nullptr);
    }
    // e holds exactly the ensemble itself
    EXPECT_EQ(ens->e.n, 1u);
    EXPECT_EQ(ens->e.first, reinterpret_cast<zkit_chemobj *>(ens));
    EXPECT_EQ(ens->e.last, reinterpret_cast<zkit_chemobj *>(ens));
    EXPECT_EQ(ens->control, &ens->e);
    EXPECT_EQ(ens->a.n, 0u);
    // the atom list holds bit slot 0 from the start
    EXPECT_EQ(ens->a.bitsused, 1u);
    EXPECT_EQ(ens->b.bitsused, 0u);
    EXPECT_EQ(ens->globmodcount, 1u);
    EXPECT_EQ(ens->pvslot_alloc, 32);
    EXPECT_EQ(ens->nauxctl, 0);
    EXPECT_EQ(ens->gx, -1);
    EXPECT_EQ(ens->gy, -1);
    EXPECT_EQ(ens->handle[0], '\0');
    EXPECT_EQ(ens->d, nullptr);
    EXPECT_EQ(ens->x, nullptr);
    // The bound is inclusive, so 513 entries are checked. ASSERT stops at the first wrong one
    // instead of reporting hundreds.
    for (int i = 0; i <= 512; i++) ASSERT_EQ(ens->plookup[i], 0) << i;
    zbtest_free_ens(ens);
}

TEST(CreateEns, CountsLiveEnsemblesAndDecodesItsHandle) {
    int before = globcontrol.nens;
    zkit_ens *ens = ZBcreateEns(1, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(globcontrol.nens, before + 1);
    char text[64];
    // A handle is the pointer printed with %p. Decoding the text gives the ensemble back, while
    // asking for a dataset with the same text gives null, so the class is checked too.
    std::snprintf(text, sizeof text, "%p", static_cast<void *>(ens));
    EXPECT_EQ(ZBdecodeEnsHandle(nullptr, text, 0), ens);
    EXPECT_EQ(ZBdecodeDatasetHandle(nullptr, text, 0), nullptr);
    EXPECT_STREQ(ZBctlTypeName(nullptr), "none");
    // A control record of zero bytes belongs to no class and gets the same name as a null list.
    zkit_control bare;
    std::memset(&bare, 0, sizeof bare);
    EXPECT_STREQ(ZBctlTypeName(&bare), "none");
    zbtest_free_ens(ens);
    // The global count is taken back by hand after the test helper has freed the record, so that
    // it stands at before again.
    globcontrol.nens--;
}

TEST(CreateEns, EverythingComesFromThePool) {
    // 1 << 20 is 1,048,576 bytes, ample for the ensemble, an atom, a group list and the enlarged
    // atom.
    ContextP pool = ZBcreateContext(1 << 20, 0);
    ASSERT_NE(pool, nullptr);
    size_t freshfree = pool->poolfreesize;
    zkit_ens *ens = ZBcreateEns(0, pool, nullptr);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(ens->context, pool);
    // An address counts as inside when it lies behind the start of the context and before its
    // header size plus poolsize plus 64 bytes. Null counts as outside, so a missing block fails
    // the check too.
    auto in_pool = [&](const void *p) {
        auto *lo = reinterpret_cast<const char *>(pool);
        return p && reinterpret_cast<const char *>(p) > lo &&
               reinterpret_cast<const char *>(p) < lo + sizeof(*pool) + pool->poolsize + 64;
    };
    EXPECT_TRUE(in_pool(ens));
    EXPECT_TRUE(in_pool(ens->pval));
    EXPECT_TRUE(in_pool(ens->ok));
    for (zkit_control *l : {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r})
        EXPECT_TRUE(in_pool(l->propdesc));
    zkit_chemobj *atom = ZBcreateAtom(2, pool, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, atom, 0, nullptr), 1);
    // Group lists are not among the five built-in lists. Asking by name with 1 creates the list,
    // and the auxctl array that records it must come from the pool as well.
    zkit_control *groups =
        ZBfindNamedChemobjList("group", reinterpret_cast<zkit_majorobj *>(ens), 1, nullptr);
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(in_pool(groups));
    EXPECT_TRUE(in_pool(groups->propdesc));
    EXPECT_TRUE(in_pool(ens->auxctl));
    // Enlarging returns the record to use from then on, which may lie at another address than
    // atom. The old pointer must not be used after this call.
    zkit_chemobj *grown = ZBenlargeAtomBondArea(atom, 4, nullptr);
    EXPECT_TRUE(in_pool(grown));
    EXPECT_LT(pool->poolfreesize, freshfree);
    // The ensemble lies inside the pool, so it has to be destroyed while the pool still exists.
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    ZBfreeContext(pool);
}

TEST(CreateEns, HandleTextsHoldAPointerText) {
    zkit_ens *ens = ZBcreateEns(1, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%p", static_cast<void *>(ens));
    // snprintf returns the length without the terminating zero, so the strict comparison leaves
    // room for it. The largest text needs 2 + 16 + 1 = 19 bytes.
    EXPECT_LT(n, static_cast<int>(sizeof ens->handle));
    EXPECT_LT(n, static_cast<int>(sizeof ens->oldhandle));
    EXPECT_GE(sizeof ens->handle, 19u);  // "0x" and 16 hex digits
    zbtest_free_ens(ens);
}

// The default properties attached the ordinary way: with this hook new
// ensembles are built, not copied.
int attach_defaults_ordinarily(zkit_ens *ens, ErrorFuncP errfunc) { return ZBattachEnsDefaultProperties(ens, errfunc); }

// An ensemble copied from the built one holds the descriptors and the
// lookup table the ordinary construction gives, byte for byte (the
// parameter texts as texts of their own), in every list, also when
// made from blocks that other ensembles gave back.
TEST(CreateEns, CopiesHoldWhatTheOrdinaryConstructionGives) {
    // The copies stay alive until the end, so each round compares a fresh copy while earlier ones
    // still hold their blocks. A block shared between ensembles would show up in a later round or
    // when they are freed.
    std::vector<zkit_ens *> held;
    for (int round = 0; round < 3; round++) {
        zkit_ens *copied = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(copied, nullptr);
        // The hook is global, so it is swapped for this one creation only and put back before the
        // ASSERT that could leave the test.
        const EnsDefaultPropsHook old = ZBsetEnsDefaultPropsHook(attach_defaults_ordinarily);
        zkit_ens *built = ZBcreateEns(0, nullptr, nullptr);
        ZBsetEnsDefaultPropsHook(old);
        ASSERT_NE(built, nullptr);
        zkit_control *const lists[2][5] = {{&copied->a, &copied->b, &copied->m, &copied->r, &copied->e},
                                          {&built->a, &built->b, &built->m, &built->r, &built->e}};
        for (int l = 0; l < 5; l++) {
            SCOPED_TRACE(l);
            const zkit_control *c = lists[0][l], *b = lists[1][l];
            ASSERT_EQ(c->status.pvslot_alloc, b->status.pvslot_alloc);
            ASSERT_NE(c->propdesc, b->propdesc);
            for (unsigned k = 0; k < c->status.pvslot_alloc; k++) {
                // Works on local copies of the descriptors, because the parameter pointers are set
                // to null further down and the ensembles must keep theirs to be freed properly.
                zkit_propdesc dc = c->propdesc[k], db = b->propdesc[k];
                if (dc.metadata.parameters || db.metadata.parameters) {
                    // The parameter texts must be present in both or in neither. They are compared
                    // by content and must lie at different addresses, so that freeing one ensemble
                    // leaves the other's text intact.
                    ASSERT_TRUE(dc.metadata.parameters && db.metadata.parameters) << k;
                    EXPECT_NE(dc.metadata.parameters, db.metadata.parameters) << k;
                    EXPECT_STREQ(dc.metadata.parameters, db.metadata.parameters) << k;
                }
                // The addresses differ by design, so they are blanked before the byte comparison
                // of everything else in the descriptor.
                dc.metadata.parameters = db.metadata.parameters = nullptr;
                EXPECT_EQ(std::memcmp(static_cast<const void *>(&dc), static_cast<const void *>(&db), sizeof dc), 0)
                    << "descriptor " << k;
            }
        }
        for (int i = 0; i <= globcontrol.plookuplimit; i++) ASSERT_EQ(copied->plookup[i], built->plookup[i]) << i;
        zbtest_free_ens(built);
        held.push_back(copied);
        // (an ensemble comes and goes: its blocks are kept for the next
        // copy)
        zkit_ens *gone = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(gone, nullptr);
        zbtest_free_ens(gone);
    }
    for (zkit_ens *e : held) zbtest_free_ens(e);
}

TEST(CreateEns, ResetWithKeptPropsKeepsTheEnsembleList) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    zkit_propdesc *own = ens->e.propdesc;
    // A mark in the lookup table: 3 must still be there after the reset, whereas a cleared table
    // would show 0.
    ens->plookup[7] = 3;
    // the content is empty: initialise again, keeping the ensemble's slots
    ZBfree(ens->a.propdesc);
    ZBfree(ens->b.propdesc);
    ZBfree(ens->m.propdesc);
    ZBfree(ens->r.propdesc);
    ASSERT_EQ(ZBinitEns(ens, 1, nullptr), 1);
    EXPECT_EQ(ens->e.propdesc, own);
    EXPECT_EQ(ens->plookup[7], 3);
    EXPECT_EQ(ens->e.first, reinterpret_cast<zkit_chemobj *>(ens));
    zbtest_free_ens(ens);
}

TEST(CreateEns, ResetKeepsTheHeldMutexUsable) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ZBmajorObjMutexLock(ens), 1);
    ZBfree(ens->a.propdesc);
    ZBfree(ens->b.propdesc);
    ZBfree(ens->m.propdesc);
    ZBfree(ens->r.propdesc);
    // With 0 as second argument the ensemble's own list is rebuilt as well, so its array is freed
    // here too, unlike in the test above.
    ZBfree(ens->e.propdesc);
    ASSERT_EQ(ZBinitEns(ens, 0, nullptr), 1);
    // still held once, and releasable
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexUnlock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 0);
    zbtest_free_ens(ens);
}

TEST(CreateEns, NullEnsembleFailsToInitialise) { EXPECT_EQ(ZBinitEns(nullptr, 0, nullptr), 0); }

TEST(CreateReaction, CapacityIsAtLeastFour) {
    struct {
        int ask;
        uint32_t room;
    } cases[] = {{-1, 4}, {0, 4}, {2, 4}, {4, 4}, {10, 10}};
    // Requests below 4, including -1, are raised to 4, while 10 is kept as asked. Whatever the
    // capacity, nens starts at 0 and the cells are null.
    for (auto &c : cases) {
        zkit_reaction *rx = ZBcreateReaction(c.ask, 0, nullptr, nullptr);
        ASSERT_NE(rx, nullptr);
        EXPECT_EQ(rx->nens_alloc, c.room) << c.ask;
        EXPECT_EQ(rx->nens, 0u);
        for (uint32_t i = 0; i < rx->nens_alloc; i++) EXPECT_EQ(rx->e[i], nullptr);
        EXPECT_STREQ(ZBctlTypeName(&rx->x), "Reaction");
        EXPECT_EQ(rx->x.n, 1u);
        // A reaction is the only entry of its own list x, in the same way as an ensemble is of e;
        // its member ensembles are held in the array e instead.
        EXPECT_EQ(rx->x.first, reinterpret_cast<zkit_chemobj *>(rx));
        EXPECT_EQ(rx->control, &rx->x);
        EXPECT_EQ(rx->globmodcount, 1u);
        EXPECT_EQ(rx->pvslot_alloc, 32);
        EXPECT_EQ(ZBmajorObjMutexLockCount(rx), 0);
        zbtest_free_reaction(rx);
    }
}

TEST(CreateDataset, StartsEmptyWithItsOwnSlots) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    // Unlike ensembles and reactions, a dataset does not enter itself in its own list: d holds the
    // members and starts with none.
    EXPECT_EQ(ds->d.n, 0u);
    EXPECT_EQ(ds->d.first, nullptr);
    EXPECT_EQ(ds->d.last, nullptr);
    EXPECT_EQ(ds->d.status.pvslot_alloc, 32u);
    EXPECT_EQ(ds->pvslot_alloc, 32);
    EXPECT_STREQ(ZBctlTypeName(&ds->d), "Dataset");
    EXPECT_EQ(ds->d.father, reinterpret_cast<zkit_majorobj *>(ds));
    EXPECT_EQ(ds->pagesize, 6u);
    EXPECT_EQ(ds->pageoffset, 0u);
    EXPECT_EQ(ds->timeout, -1);
    EXPECT_EQ(ds->lowwatermark, 0);
    EXPECT_EQ(ds->highwatermark, 1);
    EXPECT_EQ(ds->maxsize, -1);
    EXPECT_EQ(ds->accept, 7u);
    EXPECT_EQ(ds->sizecontrol, SIZECONTROL_AUTO);
    EXPECT_EQ(ds->insertcontrol, INSERTCONTROL_ADD);
    EXPECT_EQ(ds->swapthreshold, 10000);
    // The mark starts one step short of its target, so a new dataset is not yet at its end of
    // data.
    EXPECT_EQ(ds->eod, 0);
    EXPECT_EQ(ds->targeteod, 1);
    EXPECT_EQ(ds->ejectmaxrate, 1);
    EXPECT_EQ(ds->counter, 0);
    EXPECT_EQ(ds->globmodcount, 1u);
    EXPECT_STREQ(ds->author.base_uuid, "9c8cfa9e-1aa4-11e1-beeb-001fd05f56b7");
    EXPECT_STREQ(ds->author.version_uuid, "00000000-0000-0000-0000-000000000000");
    EXPECT_STREQ(ds->author.instance_uuid, "00000000-0000-0000-0000-000000000000");
    // Port and descriptor are -1 because 0 is a valid file descriptor and could not stand for a
    // closed one.
    EXPECT_EQ(ds->netif.port, -1);
    EXPECT_EQ(ds->netif.fd, -1);
    EXPECT_EQ(ds->netif.keyphrase, nullptr);
    EXPECT_EQ(ds->netif.cmd, nullptr);
    EXPECT_EQ(ds->watchfunc, nullptr);
    EXPECT_EQ(ds->xrefs[0], nullptr);
    EXPECT_EQ(ds->gx, -1);
    zbtest_free_dataset(ds);
}

TEST(CreateMinor, CapacitiesHaveTheClassMinimum) {
    // Each row gives a requested capacity and the cells expected. Small requests are raised to the
    // minimum of the class, as with ring 1 giving 3, and larger ones are kept, as with ring 12.
    // Atoms differ: 0 really gives no cells, while -1 gives 4.
    struct {
        const char *what;
        // The creators share one signature, so a single loop can run through the classes.
        zkit_chemobj *(*create)(int, ContextP, ErrorFuncP);
        int ask;
        uint32_t cells;
    } cases[] = {
        {"atom 0", ZBcreateAtom, 0, 0},          {"atom -1", ZBcreateAtom, -1, 4},
        {"atom 7", ZBcreateAtom, 7, 7},          {"bond 0", ZBcreateBond, 0, 2},
        {"bond 3", ZBcreateBond, 3, 3},          {"ring 1", ZBcreateRing, 1, 3},
        {"sigma 1", ZBcreateSigma, 1, 3},        {"pi 0", ZBcreatePi, 0, 10},
        {"group 0", ZBcreateGroup, 0, 10},       {"ringsystem 0", ZBcreateRingsystem, 0, 20},
        {"surface 0", ZBcreateSurface, 0, 1},    {"surface -5", ZBcreateSurface, -5, 1},
        {"ring 12", ZBcreateRing, 12, 12},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        zkit_chemobj *o = c.create(c.ask, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        // atoms, bonds and containers share the layout of their counts
        auto *rec = reinterpret_cast<zkit_chemobj_container *>(o);
        EXPECT_EQ(rec->nobjs, 0u);
        EXPECT_EQ(rec->nobjs_alloc, c.cells);
        for (uint32_t i = 0; i < rec->nobjs_alloc; i++) EXPECT_EQ(rec->objs[i], nullptr);
        EXPECT_EQ(o->pvslot_alloc, 32);
        zbtest_free_chemobj(o);
    }
}

TEST(CreateMinor, RawRecordHasNullCellsAndZeroFilterBytes) {
    // Only the raw record with its value and filter arrays is made here, without the setup that
    // the class creators add, and it belongs to no list.
    zkit_chemobj *o = ZBallocateChemobj(sizeof(zkit_mol), nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->pvslot_alloc, 32);
    PropValue null;
    std::memset(&null, 0, sizeof null);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(std::memcmp(&o->pval[i], &null, sizeof null), 0);
        EXPECT_EQ(o->ok[i], 0);
    }
    EXPECT_EQ(o->next, nullptr);
    EXPECT_EQ(o->control, nullptr);
    EXPECT_EQ(o->bits, 0u);
    // The two arrays are reached through the record, so the record itself has to be freed last.
    ZBfree(o->pval);
    ZBfree(o->ok);
    ZBfree(o);
}

TEST(CreateLists, UnknownClassOrNullListFails) {
    zkit_control list;
    std::memset(&list, 0, sizeof list);
    EXPECT_EQ(ZBinitChemobjList(nullptr, "atoms", nullptr, nullptr), 0);
    EXPECT_EQ(ZBinitChemobjList(&list, "nosuch", nullptr, nullptr), 0);
    // The list is asked for by the plural "groups" but reports its class as "Group". It is not yet
    // set up, although its 32 descriptor slots are already there.
    ASSERT_EQ(ZBinitChemobjList(&list, "groups", nullptr, nullptr), 1);
    EXPECT_STREQ(ZBctlTypeName(&list), "Group");
    EXPECT_EQ(list.status.setup, 0u);
    EXPECT_EQ(list.status.pvslot_alloc, 32u);
    // The control record lives on the stack; only the descriptor array behind it was allocated.
    ZBfree(list.propdesc);
}

TEST(CreateNetwork, ListenerStartsClosed) {
    NetworkInterface n;
    // Filled with a pattern instead of zeros, so a field that the call leaves alone shows up as a
    // wrong value and not as a null that happens to fit.
    std::memset(&n, 0x5a, sizeof n);
    ASSERT_EQ(ZBinitNetworkInterface(&n), 1);
    EXPECT_EQ(n.port, -1);
    EXPECT_EQ(n.fd, -1);
    EXPECT_EQ(n.keyphrase, nullptr);
    EXPECT_EQ(n.cmd, nullptr);
}

}  // namespace

namespace {

int last_error() { return ZBgetLastError(1, nullptr, 0); }

// Pools too small for the whole ensemble: creation fails cleanly at every
// step and reports error 1, leaving nothing behind but the pool.
TEST(CreateFailures, SmallPoolsFailCleanly) {
    // The sizes rise so that creation runs out of memory at different points. Where a pool turns
    // out large enough, the other branch destroys the ensemble, so the test does not depend on the
    // exact size needed.
    for (size_t size : {size_t(64), size_t(2000), size_t(3000), size_t(4500), size_t(6000),
                        size_t(8000), size_t(9000), size_t(10000)}) {
        SCOPED_TRACE(size);
        ContextP pool = ZBcreateContext(size, 0);
        ASSERT_NE(pool, nullptr);
        int before = globcontrol.nens;
        last_error();
        zkit_ens *ens = ZBcreateEns(0, pool, nullptr);
        if (!ens) {
            EXPECT_EQ(last_error(), 1);
            // A creation that failed half way must leave the count of live ensembles as it was.
            EXPECT_EQ(globcontrol.nens, before);
        } else {
            EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
        }
        ZBfreeContext(pool);
    }
}

// A failed reset leaves an empty ensemble in place: the caller's pointer
// and the dataset that holds it stay valid.
TEST(CreateFailures, FailedResetKeepsTheEnsemble) {
    ContextP pool = ZBcreateContext(64 * 1024, 0);
    zkit_ens *ens = ZBcreateEns(0, pool, nullptr);
    ASSERT_NE(ens, nullptr);
    // The dataset is created outside the pool, so it is not affected when the pool is used up
    // below.
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(ens), 0, nullptr), 1);
    // the content goes; then the pool is used up
    for (zkit_control *l : {&ens->a, &ens->b, &ens->m, &ens->r, &ens->e}) {
        ZBcontextFree(l->propdesc, pool);
        // Cleared so that neither the reset nor the later destruction can free the same block a
        // second time.
        l->propdesc = nullptr;
    }
    // Takes 64-byte blocks until none is left, then 8-byte ones for the remaining gaps, so that
    // the reset cannot get any descriptor array.
    while (ZBcontextMalloc(64, pool)) {
    }
    while (ZBcontextMalloc(8, pool)) {
    }
    last_error();
    EXPECT_EQ(ZBinitEns(ens, 0, nullptr), 0);
    EXPECT_EQ(last_error(), 1);
    EXPECT_EQ(ens->context, pool);
    // The link to the dataset list has to survive the failure in both directions, as the dataset
    // still has the ensemble as its first member.
    EXPECT_EQ(ens->d, &ds->d);
    EXPECT_EQ(ds->d.first, reinterpret_cast<zkit_chemobj *>(ens));
    for (zkit_control *l : {&ens->a, &ens->b, &ens->m, &ens->r}) {
        EXPECT_EQ(l->propdesc, nullptr);
        EXPECT_EQ(l->n, 0u);
    }
    EXPECT_EQ(ens->e.first, reinterpret_cast<zkit_chemobj *>(ens));
    EXPECT_EQ(ZBmajorObjMutexLock(ens), 1);  // the mutex still works
    EXPECT_EQ(ZBmajorObjMutexUnlock(ens), 1);
    // The ensemble is taken out of the dataset before it is destroyed, or the list would keep a
    // pointer to freed memory. The pool follows, since the ensemble lies in it.
    ZBunlinkChemobjFromChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(ens), 0);
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    ZBfreeContext(pool);
    zbtest_free_dataset(ds);
}

TEST(CreateFailures, SlotGrowthPast65535IsRefused) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    last_error();
    // 65535 is the largest number 16 bits can hold. One more is refused with error 1 and leaves
    // the 32 slots in place, while 65535 itself still works.
    EXPECT_EQ(ZBenlargeChemobjListPropertyArena(&ens->a, 65536, nullptr), 0);
    EXPECT_EQ(last_error(), 1);
    EXPECT_EQ(ens->a.status.pvslot_alloc, 32u);
    EXPECT_EQ(ZBenlargeChemobjListPropertyArena(&ens->a, 65535, nullptr), 1);
    EXPECT_EQ(ens->a.status.pvslot_alloc, 65535u);
    zbtest_free_ens(ens);
}

TEST(CreateFailures, MinorObjectsAreNoDatasetMembers) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    zkit_chemobj *atom = ZBcreateAtom(0, nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, atom, 0, nullptr), 1);
    last_error();
    // The atom is in a list, but in one of an ensemble and not of a dataset, so the call gives
    // null and error 457. The atom stays where it is and goes with the ensemble.
    EXPECT_EQ(ZBunlinkMajorobjFromDataset(atom, nullptr), nullptr);
    EXPECT_EQ(last_error(), 457);
    zbtest_free_ens(ens);
}

}  // namespace
