// Dataset membership: linking major objects into a dataset's member list,
// the back-pointers, counters and the signals sent to watchers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "zb_objfree.h"
#include "zorbek.h"

namespace {

// One call of the watch callback with its arguments. A test can then check the member, the
// direction (inserted is 1 on joining, 0 on leaving) and the passed pointer.
struct Event {
    zkit_dataset *ds;
    zkit_majorobj *member;
    int inserted;
    void *data;
};
// Has to be global because watch is a plain function without captures; SetUp empties it so that
// events do not run on into the next test.
std::vector<Event> g_events;

void watch(zkit_dataset *ds, zkit_majorobj *member, int inserted, void *data) {
    g_events.push_back({ds, member, inserted, data});
}

struct Datasets : ::testing::Test {
    zkit_dataset *ds = nullptr, *other = nullptr;
    zkit_ens *ens = nullptr;
    int tag = 0;
    void SetUp() override {
        g_events.clear();
        ds = ZBcreateDataset(nullptr, nullptr);
        other = ZBcreateDataset(nullptr, nullptr);
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_TRUE(ds && other && ens);
        // Only ds gets a callback, so other can gain and lose members without adding events. The
        // address of tag serves as a pointer that the test can recognise when it comes back.
        ds->watchfunc = watch;
        ds->watchdata = &tag;
    }
    // Members go first, the datasets that may still list them last. Objects put into reactions or
    // more are freed here even when a failed ASSERT leaves the test body early.
    void TearDown() override {
        zbtest_free_ens(ens);
        for (zkit_reaction *r : reactions) zbtest_free_reaction(r);
        for (zkit_ens *e : more) zbtest_free_ens(e);
        zbtest_free_dataset(ds);
        zbtest_free_dataset(other);
    }
    std::vector<zkit_reaction *> reactions;
    std::vector<zkit_ens *> more;
    // Going through void* lets ensembles, reactions and datasets alike be passed to the list
    // functions; nothing checks the real type.
    zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }
};

TEST_F(Datasets, AppendSetsBackPointerCountsAndSignals) {
    uint32_t glob = ds->globmodcount;
    ASSERT_EQ(ZBappendChemobjList(&ds->d, obj(ens), 0, nullptr), 1);
    EXPECT_EQ(ens->d, &ds->d);
    EXPECT_EQ(ens->control, &ens->e);  // its own list stays
    EXPECT_EQ(ds->d.n, 1u);
    EXPECT_EQ(ds->d.first, obj(ens));
    EXPECT_EQ(ds->counter, 1);
    EXPECT_TRUE(ds->gflags & 64u);
    EXPECT_GT(ds->globmodcount, glob);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].ds, ds);
    EXPECT_EQ(g_events[0].member, reinterpret_cast<zkit_majorobj *>(ens));
    EXPECT_EQ(g_events[0].inserted, 1);
    EXPECT_EQ(g_events[0].data, &tag);

    // moving within the same dataset sends nothing and keeps counter
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    reactions.push_back(rx);
    ASSERT_EQ(ZBmoveChemobj(obj(rx), &ds->d, -1, nullptr), 1);
    EXPECT_EQ(rx->d, &ds->d);
    // Drops the event of the reaction joining, so the checks for silence below cover only moves
    // within ds.
    g_events.clear();
    ASSERT_EQ(ZBmoveChemobj(obj(ens), &ds->d, -1, nullptr), 1);  // already there
    // Position 5 lies past the two members; the object becomes the last one and the call still
    // succeeds.
    ASSERT_EQ(ZBmoveChemobj(obj(ens), &ds->d, 5, nullptr), 1);   // to the end
    EXPECT_EQ(ds->d.last, obj(ens));
    // One for the ensemble and one for the reaction; the moves inside the dataset add nothing.
    EXPECT_EQ(ds->counter, 2);
    EXPECT_TRUE(g_events.empty());

    // an atom moves its ensemble
    zkit_chemobj *atom = ZBcreateAtom(0, nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, atom, 0, nullptr), 1);
    // The ensemble was last, so finding it first afterwards shows that position 0 was applied to
    // it and not to the atom.
    ASSERT_EQ(ZBmoveChemobj(atom, &ds->d, 0, nullptr), 1);
    EXPECT_EQ(ds->d.first, obj(ens));
    EXPECT_TRUE(g_events.empty());

    // unlinking with signal reports a removal
    EXPECT_EQ(ZBunlinkMajorobjFromDataset(obj(ens), nullptr), obj(ens));
    EXPECT_EQ(ens->d, nullptr);
    EXPECT_EQ(ds->d.n, 1u);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].inserted, 0);
    // leaving again is a no-op
    EXPECT_EQ(ZBunlinkMajorobjFromDataset(obj(ens), nullptr), obj(ens));
    // The remaining member is the reaction. A second unlink must not lower the count again,
    // although it still returns the object.
    EXPECT_EQ(ds->d.n, 1u);
}

TEST_F(Datasets, MovingBetweenDatasetsLeavesTheFirst) {
    ASSERT_EQ(ZBappendChemobjList(&other->d, obj(ens), 0, nullptr), 1);
    ASSERT_EQ(ZBmoveChemobj(obj(ens), &ds->d, -1, nullptr), 1);
    EXPECT_EQ(other->d.n, 0u);
    // The head has to be cleared with the count, or other would still lead into the chain of ds.
    EXPECT_EQ(other->d.first, nullptr);
    EXPECT_EQ(ds->d.n, 1u);
    EXPECT_EQ(ens->d, &ds->d);
    EXPECT_EQ(ds->counter, 1);
    // a dataset can be a member of another dataset
    ASSERT_EQ(ZBappendChemobjList(&ds->d, obj(other), 0, nullptr), 1);
    // A dataset keeps its own members in d, so its membership in another dataset is recorded in
    // dd, where an ensemble uses d.
    EXPECT_EQ(other->dd, &ds->d);
    EXPECT_EQ(ds->d.n, 2u);
}

TEST_F(Datasets, MinorObjectsCannotBeMembers) {
    zkit_chemobj *atom = ZBcreateAtom(0, nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, atom, 0, nullptr), 1);
    // Null here means the object can never be a member; an ensemble that merely belongs to no
    // dataset is returned itself.
    EXPECT_EQ(ZBunlinkMajorobjFromDataset(atom, nullptr), nullptr);
    EXPECT_EQ(ZBappendChemobjList(&ds->d, atom, 0, nullptr), 0);
    EXPECT_EQ(ds->d.n, 0u);
    // and a major object enters no minor list
    EXPECT_EQ(ZBappendChemobjList(&ens->a, obj(ds), 0, nullptr), 0);
    EXPECT_EQ(ens->a.n, 1u);
}

TEST_F(Datasets, DyingDatasetSendsNoSignals) {
    // With this status bit set, append and unlink still do their work on the list, but the watcher
    // is not called.
    ds->status |= 32u;
    ASSERT_EQ(ZBappendChemobjList(&ds->d, obj(ens), 0, nullptr), 1);
    EXPECT_EQ(ZBunlinkChemobjFromChemobjList(&ds->d, obj(ens), 1), obj(ens));
    EXPECT_TRUE(g_events.empty());
    // Still 1 after the member has left, so counter cannot be read as the current number of
    // members.
    EXPECT_EQ(ds->counter, 1);
}

TEST_F(Datasets, InsertionWakesAWaitingThread) {
    std::atomic<bool> woke{false};
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        ASSERT_EQ(ZBmajorObjMutexLock(ds), 1);
        // Set while the mutex is held: an append that takes the same mutex cannot get in before
        // pthread_cond_wait has released it. The loop on d.n covers wake-ups without an insertion.
        waiting = true;
        while (ds->d.n == 0) pthread_cond_wait(&ds->cond_insert, &ds->mpmux);
        woke = true;
        ZBmajorObjMutexUnlock(ds);
    });
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ZBappendChemobjList(&ds->d, obj(ens), 0, nullptr), 1);
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST_F(Datasets, ConcurrentAppendsKeepTheListWhole) {
    constexpr int kThreads = 4, kEach = 200;
    // An alias of the fixture's vector, so that TearDown frees all 800 ensembles.
    std::vector<zkit_ens *> &all = more;
    for (int i = 0; i < kThreads * kEach; i++) all.push_back(ZBcreateEns(0, nullptr, nullptr));
    // watch pushes into a plain vector without a lock, so it is switched off before the threads
    // start.
    ds->watchfunc = nullptr;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
        ts.emplace_back([&, t] {
            // Thread t takes its own range, for example 400 to 599 for t = 2, so no ensemble is
            // appended twice.
            for (int i = 0; i < kEach; i++)
                ZBappendChemobjList(&ds->d, obj(all[t * kEach + i]), 0, nullptr);
        });
    for (auto &t : ts) t.join();
    EXPECT_EQ(ds->d.n, uint32_t(kThreads * kEach));
    uint32_t n = 0;
    // Walks the chain itself: a link lost between two threads would make it shorter than d.n.
    for (zkit_chemobj *o = ds->d.first; o; o = o->next) n++;
    EXPECT_EQ(n, ds->d.n);
    EXPECT_EQ(ds->counter, kThreads * kEach);
}

}  // namespace

namespace {

TEST_F(Datasets, TheEnsembleListKeepsTheDatasetChain) {
    zkit_ens *second = ZBcreateEns(0, nullptr, nullptr);
    more.push_back(second);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, obj(ens), 0, nullptr), 1);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, obj(second), 0, nullptr), 1);
    // The ensemble sits in its own list e and in the dataset at once, but next belongs to the
    // dataset chain, so leaving or entering e must not touch it.
    EXPECT_EQ(ZBunlinkChemobjFromChemobjList(&ens->e, obj(ens), 0), obj(ens));
    EXPECT_EQ(ens->e.n, 0u);
    EXPECT_EQ(obj(ens)->next, obj(second));  // still chained in the dataset
    EXPECT_EQ(ds->d.n, 2u);
    ASSERT_EQ(ZBappendChemobjList(&ens->e, obj(ens), 0, nullptr), 1);
    EXPECT_EQ(ens->e.first, obj(ens));
    EXPECT_EQ(ens->control, &ens->e);
    EXPECT_EQ(obj(ens)->next, obj(second));
    // another ensemble cannot enter it
    EXPECT_EQ(ZBappendChemobjList(&ens->e, obj(second), 0, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 457);
}

}  // namespace

namespace {

std::string read_all(FILE *fp) {
    std::string out;
    // The trace has just been written through this stream; C requires a repositioning before
    // reading from it, and the text starts at the beginning.
    std::rewind(fp);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
    return out;
}

TEST_F(Datasets, SignalsAndNewListsAreTraced) {
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    // globcontrol is shared by the whole process, so both trace settings are put back before the
    // file is closed.
    FILE *savedfp = globcontrol.tracefp;
    uint64_t savedmask = globcontrol.tracemask;
    globcontrol.tracefp = fp;
    globcontrol.tracemask = 0x4ull | (1ull << 32);  // INIT and THREADS
    // The trace names objects by their handle; using the address gives each one a distinct text to
    // search for.
    std::snprintf(ens->handle, sizeof ens->handle, "%p", static_cast<void *>(ens));
    std::snprintf(ds->handle, sizeof ds->handle, "%p", static_cast<void *>(ds));
    ZBappendChemobjList(&ds->d, obj(ens), 0, nullptr);
    ZBunlinkChemobjFromChemobjList(&ds->d, obj(ens), 1);
    ZBinsertChemobjList(&ds->d, obj(ens), 0, nullptr);
    ZBfindNamedChemobjList("pi", reinterpret_cast<zkit_majorobj *>(ens), 1, nullptr);
    globcontrol.tracefp = savedfp;
    globcontrol.tracemask = savedmask;
    std::string text = read_all(fp);
    std::fclose(fp);
    std::string e = ens->handle, d = ds->handle;
    EXPECT_NE(text.find("signal object " + e + " append on dataset " + d), std::string::npos) << text;
    EXPECT_NE(text.find("signal " + e + " object removal on dataset " + d), std::string::npos);
    EXPECT_NE(text.find("signal object " + e + " insertion on dataset " + d), std::string::npos);
    EXPECT_NE(text.find("init object list Pi for " + e), std::string::npos);
}

}  // namespace
