// The SMILES decoder cache: one entry per text and key, found objects come
// back locked, the replacement order, flushing, the simple-structure flag,
// threads at once, and a holder of a found object beside a thread that
// fills the cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library();

using zbtest::M;

zkit_ens *decode(const char *smiles) {
    return ZBdecodeSmilesString(nullptr, smiles, ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
}

// Whether text is cached under key; a found object is given back at once.
bool cached(const std::string &text, int key = 0xd6) {
    zkit_majorobj *o = ZBfindInSMILESCache(text.c_str(), key, nullptr);
    if (o) ZBmajorObjMutexUnlock(o);
    return o != nullptr;
}

struct Cache : ::testing::Test {
    zkit_ens *ens = nullptr;
    void SetUp() override {
        ZBflushSMILESCache();
        ens = decode("CCO");
        ASSERT_NE(ens, nullptr);
    }
    void TearDown() override {
        ZBflushSMILESCache();
        ZBdestroyEns(ens, nullptr);
    }
};

// The first test of the program: the rotating position starts at slot 0
// in a fresh process (ctest runs every test in one of its own).
TEST_F(Cache, ReplacementOrderAndFlush) {
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(ZBregisterInSMILESCache(("k" + std::to_string(i)).c_str(), M(ens), 1, nullptr), 1);
    EXPECT_TRUE(cached("k0", 1));
    EXPECT_TRUE(cached("k499", 1));
    // Wrapped: the first unused slot from the start is taken (k0 was found
    // above, k1 not).
    EXPECT_TRUE(cached("k2", 1));
    ASSERT_EQ(ZBregisterInSMILESCache("n1", M(ens), 1, nullptr), 1);
    EXPECT_FALSE(cached("k1", 1));
    EXPECT_TRUE(cached("k0", 1));
    // n1 is unused now, and the first such slot.
    ASSERT_EQ(ZBregisterInSMILESCache("n2", M(ens), 1, nullptr), 1);
    EXPECT_FALSE(cached("n1", 1));
    EXPECT_TRUE(cached("n2", 1));
    // Every slot used: the slot at the rotating position, the one after
    // n2's, is overwritten.
    for (int i = 3; i < 500; i++) ASSERT_TRUE(cached("k" + std::to_string(i), 1)) << i;
    ASSERT_EQ(ZBregisterInSMILESCache("n3", M(ens), 1, nullptr), 1);
    EXPECT_FALSE(cached("k2", 1));
    EXPECT_TRUE(cached("k0", 1));
    EXPECT_TRUE(cached("n3", 1));
    // A flush empties every slot; new entries go to empty slots.
    ZBflushSMILESCache();
    EXPECT_FALSE(cached("k0", 1));
    EXPECT_FALSE(cached("n3", 1));
    ASSERT_EQ(ZBregisterInSMILESCache("after", M(ens), 1, nullptr), 1);
    ASSERT_EQ(ZBregisterInSMILESCache("after2", M(ens), 1, nullptr), 1);
    EXPECT_TRUE(cached("after", 1));
    EXPECT_TRUE(cached("after2", 1));
}

TEST_F(Cache, EntriesByTextAndKeyComeBackLocked) {
    int simple = -1;
    ASSERT_EQ(ZBregisterInSMILESCache("CCO", M(ens), 0xd6, &simple), 1);
    EXPECT_EQ(simple, 1);
    ASSERT_EQ(ZBregisterInSMILESCache("CCO", M(ens), 0xd6, nullptr), 1);
    ASSERT_EQ(ZBregisterInSMILESCache("CCO", M(ens), 0x80d6, nullptr), 1);
    zkit_majorobj *a = ZBfindInSMILESCache("CCO", 0xd6, &simple);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, M(ens));  // a copy
    EXPECT_EQ(reinterpret_cast<zkit_ens *>(a)->a.n, 3u);
    EXPECT_EQ(ZBmajorObjMutexLockCount(a), 1);
    zkit_majorobj *b = ZBfindInSMILESCache("CCO", 0x80d6, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ZBmajorObjMutexUnlock(b);
    ZBmajorObjMutexUnlock(a);
    EXPECT_EQ(ZBmajorObjMutexLockCount(a), 0);
    EXPECT_FALSE(cached("CCO", 0x10));
    EXPECT_FALSE(cached("CCN"));
    // The cache's copy cannot be destroyed by others.
    EXPECT_EQ(ZBfindInSMILESCache(nullptr, 0xd6, nullptr), nullptr);
    EXPECT_EQ(ZBregisterInSMILESCache(nullptr, M(ens), 0xd6, nullptr), 0);
}

TEST_F(Cache, SimpleStructureFlag) {
    const std::vector<std::pair<const char *, int>> cases = {
        {"C", 1}, {"CCC", 1}, {"CC", 1}, {"CC(C)C", 0}, {"C1CC1", 0}, {"C.C", 0}, {"CC.C", 0}};
    for (const auto &[smiles, flag] : cases) {
        zkit_ens *e = decode(smiles);
        ASSERT_NE(e, nullptr) << smiles;
        int simple = -1;
        ASSERT_EQ(ZBregisterInSMILESCache(smiles, M(e), 0xd6, &simple), 1);
        EXPECT_EQ(simple, flag) << smiles;
        simple = -1;
        zkit_majorobj *o = ZBfindInSMILESCache(smiles, 0xd6, &simple);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(simple, flag) << smiles;
        ZBmajorObjMutexUnlock(o);
        ZBdestroyEns(e, nullptr);
    }
}

// Reactions are cached as reaction copies, never simple, and come back
// locked like ensembles.
TEST_F(Cache, ReactionsAreCachedAsReactions) {
    zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, "[CH3:1][OH:2]>>[CH2:1]=[O:2]",
                                               ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    int simple = -1;
    ASSERT_EQ(ZBregisterInSMILESCache("oxidation", M(rx), 0x80d6, &simple), 1);
    EXPECT_EQ(simple, 0);
    simple = -1;
    zkit_majorobj *o = ZBfindInSMILESCache("oxidation", 0x80d6, &simple);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(simple, 0);
    EXPECT_NE(o, M(rx));
    EXPECT_EQ(ZBmajorObjMutexLockCount(o), 1);
    auto *copy = reinterpret_cast<zkit_reaction *>(o);
    ASSERT_EQ(copy->nens, 2u);
    EXPECT_EQ(copy->e[0]->a.n, rx->e[0]->a.n);  // bracket hydrogens are atoms
    EXPECT_EQ(copy->e[1]->a.n, rx->e[1]->a.n);
    EXPECT_EQ(copy->e[0]->reaction, 1);
    EXPECT_EQ(copy->e[1]->reaction, 2);
    ZBmajorObjMutexUnlock(o);
    // The caller's reaction is its own: destroying it leaves the copy.
    ZBdestroyReaction(rx, nullptr);
    EXPECT_TRUE(cached("oxidation", 0x80d6));
}

// A thread holding a found object while another fills 600 entries: nothing
// waits for the held object, its slot is passed over, and the holder may
// use the cache meanwhile.
TEST_F(Cache, HolderBesideAFillingThread) {
    ASSERT_EQ(ZBregisterInSMILESCache("held", M(ens), 7, nullptr), 1);
    zkit_majorobj *held = ZBfindInSMILESCache("held", 7, nullptr);
    ASSERT_NE(held, nullptr);
    std::atomic<int> stored{0};
    std::thread filler([&] {
        for (int i = 0; i < 600; i++)
            if (ZBregisterInSMILESCache(("f" + std::to_string(i)).c_str(), M(ens), 7, nullptr))
                stored++;
    });
    filler.join();
    EXPECT_EQ(stored.load(), 600);
    EXPECT_EQ(reinterpret_cast<zkit_ens *>(held)->a.n, 3u);
    // The holder calls the cache while it holds the object.
    ASSERT_EQ(ZBregisterInSMILESCache("mine", M(ens), 7, nullptr), 1);
    zkit_majorobj *again = ZBfindInSMILESCache("held", 7, nullptr);
    EXPECT_EQ(again, held);
    if (again) ZBmajorObjMutexUnlock(again);
    ZBmajorObjMutexUnlock(held);
    // A flush from another thread waits for a holder and then empties all.
    held = ZBfindInSMILESCache("held", 7, nullptr);
    ASSERT_NE(held, nullptr);
    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        ZBflushSMILESCache();
        flushed = true;
    });
    while (cached("mine", 7) && !flushed) std::this_thread::yield();
    EXPECT_FALSE(flushed.load());
    EXPECT_EQ(reinterpret_cast<zkit_ens *>(held)->a.n, 3u);
    ZBmajorObjMutexUnlock(held);
    flusher.join();
    EXPECT_FALSE(cached("held", 7));
}

// A holder of a found object flushes the cache while another thread waits
// for that object: the held entry stays, the others go, the flush ends and
// the waiter gets the object once the holder lets go.
TEST_F(Cache, HolderFlushesWhileAnotherThreadWaitsForItsObject) {
    ASSERT_EQ(ZBregisterInSMILESCache("held", M(ens), 7, nullptr), 1);
    ASSERT_EQ(ZBregisterInSMILESCache("other", M(ens), 7, nullptr), 1);
    zkit_majorobj *held = ZBfindInSMILESCache("held", 7, nullptr);
    ASSERT_NE(held, nullptr);
    std::atomic<bool> started{false}, got{false}, flushed{false};
    std::thread waiter([&] {
        started = true;
        zkit_majorobj *o = ZBfindInSMILESCache("held", 7, nullptr);
        got = o == held;
        if (o) ZBmajorObjMutexUnlock(o);
    });
    while (!started) std::this_thread::yield();
    // (by then the waiter is at the object's mutex)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A flush that never ends leaves no way on: the program ends failed.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !flushed; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!flushed) {
            std::fprintf(stderr, "the flush did not end\n");
            std::_Exit(1);
        }
    });
    ZBflushSMILESCache();
    flushed = true;
    watchdog.join();
    EXPECT_FALSE(cached("other", 7));
    EXPECT_FALSE(got.load());
    ZBmajorObjMutexUnlock(held);
    waiter.join();
    EXPECT_TRUE(got.load());
}

TEST_F(Cache, ThreadsRegisterAndFindAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; i++) {
                const std::string text = "t" + std::to_string((i * 7 + t) % 700);
                if (!ZBregisterInSMILESCache(text.c_str(), M(ens), 3, nullptr)) wrong++;
                zkit_majorobj *o = ZBfindInSMILESCache(text.c_str(), 3, nullptr);
                if (o) {
                    if (reinterpret_cast<zkit_ens *>(o)->a.n != 3u) wrong++;
                    ZBmajorObjMutexUnlock(o);
                }
                if (i % 100 == 99 && t == 0) ZBflushSMILESCache();
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
