// The object swap store: staging on release, writing to private swap files,
// reading back, the stage limits and the store thread, reactions, dataset
// thresholds, deletion, the directory's safety and its removal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {

constexpr uint32_t kStaged = MAJOROBJ_SWAPSTAGE | MAJOROBJ_SWAPMARK1;      // 0x102
constexpr uint32_t kWritten = MAJOROBJ_SWAPWRITTEN | MAJOROBJ_SWAPMARK1;   // 0x202
// Staged and written exclude each other, and both carry SWAPMARK1. The mask 0x382 in bits() covers
// these states plus the release mark, so comparing with kStaged also proves that the release mark
// is gone.
constexpr uint32_t kAllBits = kStaged | kWritten | MAJOROBJ_SWAPRELEASE;

// Goes through void so that ensembles and reactions can both be passed; this relies on their
// common head lying at the start of the object.
zkit_majorobj *M(void *o) { return static_cast<zkit_majorobj *>(o); }

// An object's swap bits, read as the store thread writes them.
uint32_t bits(void *o) { return __atomic_load_n(&M(o)->status, __ATOMIC_ACQUIRE) & (0x382u); }

// An ensemble of a SMILES string; with a handle text of the kind a script
// layer hands out (the library itself names no objects).
zkit_ens *smiles(const char *text, bool handle = true) {
    // The handle becomes the name of the swap file, so it must be unique. The counter is atomic
    // because several threads create ensembles in one of the tests.
    static std::atomic<int> next{1};
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, text, 0, nullptr, nullptr, nullptr);
    if (ens && handle) std::snprintf(ens->handle, sizeof ens->handle, "ens%d", next++);
    return ens;
}

bool exists(const std::string &p) {
    struct stat st;
    // lstat looks at a link itself and not at its target, so a planted symbolic link counts as
    // existing.
    return lstat(p.c_str(), &st) == 0;
}

unsigned mode_of(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string file_of(zkit_majorobj *o) {
    char buf[8192];
    return ZBswapFileName(buf, sizeof buf, o, nullptr) ? buf : "";
}

// What must come back: atoms with their elements and charges, bonds with
// their atoms and orders, and an ensemble-level text.
struct Snapshot {
    std::vector<long> element, charge, order;
    std::vector<std::pair<long, long>> bonds;
    std::string name;
    // ZBneedValid supplies the slot at which the property's value lies in pval. -999 marks a value
    // that could not be had.
    static long get(zkit_ens *ens, const char *prop, zkit_chemobj *o) {
        PropAccess pac;
        if (!ZBneedValid(ZBPROP(prop), M(ens), nullptr, &pac)) return -999;
        return o->pval[pac.slot].l;
    }
    explicit Snapshot(zkit_ens *ens) {
        long i = 0;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next, i++) {
            // Atoms are numbered first so that the bond loop can record its ends as positions.
            // Pointers would not do, because the atoms are new objects after a read from file.
            a->scratch.l = i;
            element.push_back(get(ens, "A_ELEMENT", a));
            charge.push_back(get(ens, "A_FORMAL_CHARGE", a));
        }
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            auto *b = reinterpret_cast<zkit_bond *>(o);
            bonds.emplace_back(b->atoms[0]->scratch.l, b->atoms[1]->scratch.l);
            order.push_back(get(ens, "B_ORDER", o));
        }
        PropAccess pac;
        if (ZBneedValid(ZBPROP("E_ASWAPNAME"), M(ens), nullptr, &pac) && ens->pval[pac.slot].S.s)
            name = ens->pval[pac.slot].S.s;
    }
    // The EXPECT lines name the part that differs; the returned value alone would say only that
    // something does.
    bool operator==(const Snapshot &o) const {
        EXPECT_EQ(element, o.element);
        EXPECT_EQ(charge, o.charge);
        EXPECT_EQ(order, o.order);
        EXPECT_EQ(bonds, o.bonds);
        EXPECT_EQ(name, o.name);
        return element == o.element && charge == o.charge && order == o.order &&
               bonds == o.bonds && name == o.name;
    }
};

void name_it(zkit_ens *ens, const char *text) {
    PropAccess pac;
    // The property must be attached before its text can be set, and it is marked as present last.
    // A failing ASSERT leaves this helper only, not the test that called it.
    ASSERT_EQ(ZBattachProp(ZBPROP("E_ASWAPNAME"), ens, 0, nullptr, &pac), 1);
    ASSERT_EQ(ZBreplaceStringPacValue(&pac, reinterpret_cast<zkit_chemobj *>(ens), text, nullptr), 1);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, 0);
}

// Marks an object for swapping and releases it as its last holder would.
void mark_and_release(void *obj) {
    // The mark alone moves nothing: staging happens when the lock is given up for the last time,
    // hence the lock and unlock pair. The atomic update keeps changes the store thread makes to
    // the same status word.
    __atomic_fetch_or(&M(obj)->status, MAJOROBJ_SWAPRELEASE, __ATOMIC_ACQ_REL);
    ASSERT_EQ(ZBmajorObjMutexLock(obj), 1);
    ASSERT_EQ(ZBmajorObjMutexUnlock(obj), 1);
}

template <typename F>
bool eventually(F f, int ms = 20000) {
    // Polls every 5 ms, for about 20 seconds by default, and asks once more after the last sleep.
    for (int i = 0; i < ms; i += 5) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

// The tests share one property database and one swap directory, both set up once. Several of them
// end by expecting an empty directory, so a test that leaves an object swapped out would make a
// later one fail.
class Swap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_init_propdb();
        zbtest_def("E_ASWAPNAME", P_ENS, P_STRING);
        zbtest_def("X_ASWAPNOTE", P_REACTION, P_STRING);
        char tmpl[] = "/tmp/zb_swaptestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        use_test_dir();
    }
    static void TearDownTestSuite() {
        // The store is shut down first, so that it is not still using the directory when that is
        // deleted.
        ZBswapFinalize();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    static void use_test_dir() {
        // swapdir is owned by the library's allocator: the old text is released and the new one
        // must be a copy that ZBfree can take.
        ZBfree(globcontrol.swapdir);
        globcontrol.swapdir = ZBdupString(dir.c_str(), nullptr);
    }
    static int files_in_dir() {
        std::string cmd = "ls -A '" + dir + "' | wc -l";
        FILE *p = popen(cmd.c_str(), "r");
        // n stays -1 if the count cannot be read, so a failure is not mistaken for an empty
        // directory.
        int n = -1;
        if (p) {
            if (std::fscanf(p, "%d", &n) != 1) n = -1;
            pclose(p);
        }
        return n;
    }
    static std::string dir;
};
std::string Swap::dir;

TEST_F(Swap, AReleasedEnsembleIsStagedWrittenAndReadBackWhole) {
    zkit_ens *ens = smiles("OC(=O)c1ccccc1[N+](=O)[O-]");
    ASSERT_NE(ens, nullptr);
    ASSERT_NE(ens->handle[0], 0);
    name_it(ens, "nitrobenzoic acid");
    const Snapshot before(ens);
    ASSERT_GT(before.element.size(), 10u);
    mark_and_release(ens);
    EXPECT_EQ(bits(ens), kStaged);
    const std::string path = file_of(M(ens));
    EXPECT_EQ(path, dir + "/" + ens->handle);
    EXPECT_FALSE(exists(path));  // staged: still in memory

    // Writes the object at once instead of waiting for the store thread, which a single staged
    // object does not wake.
    ASSERT_EQ(ZBswapMajorobjToStore(M(ens), nullptr), 1);
    EXPECT_EQ(bits(ens), kWritten);
    // A written object keeps its head, handle and status, but its atoms, bonds and properties
    // exist only in the file. Pointers to its atoms taken earlier are no longer valid.
    EXPECT_EQ(ens->a.n, 0u);
    EXPECT_EQ(ens->b.n, 0u);
    EXPECT_EQ(ens->a.first, nullptr);
    PropAccess pac;
    EXPECT_EQ(ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP("E_ASWAPNAME"), 2), &ens->e, 1,
                                          nullptr, &pac),
              0);
    ASSERT_TRUE(exists(path));
    EXPECT_EQ(mode_of(path), 0600u);
    // A second swap-out or store of a written object does nothing (its file
    // keeps the content the head no longer holds).
    EXPECT_EQ(ZBswapEnsOut(ens, nullptr), 1);
    EXPECT_EQ(ZBswapMajorobjToStore(M(ens), nullptr), 1);
    EXPECT_EQ(ZBswapEnsToStore(ens, nullptr), 1);

    // Reading back rebuilds the content under the same head, clears the swap bits and deletes the
    // file.
    ASSERT_EQ(ZBswapEnsIn(ens, nullptr), 1);
    EXPECT_EQ(bits(ens), 0u);
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(Snapshot(ens) == before);
    EXPECT_EQ(Snapshot(ens).name, "nitrobenzoic acid");
    // In memory again: a swap-in is a no-op.
    EXPECT_EQ(ZBswapEnsIn(ens, nullptr), 1);
    ZBdestroyEns(ens, nullptr);
}

TEST_F(Swap, AStagedEnsembleReturnsWithoutAFile) {
    zkit_ens *ens = smiles("CCO");
    // The content never left memory, so coming back only has to take the object off the stage and
    // clear its bits.
    const Snapshot before(ens);
    mark_and_release(ens);
    ASSERT_EQ(bits(ens), kStaged);
    EXPECT_EQ(ZBswapEnsIn(ens, nullptr), 1);
    EXPECT_EQ(bits(ens), 0u);
    EXPECT_TRUE(Snapshot(ens) == before);
    ZBdestroyEns(ens, nullptr);
}

// Only the thread that holds an object gives it back: a release by another
// thread fails and neither swaps the object out from under its holder nor
// changes its count; the holder's own release then stages it.
TEST_F(Swap, AReleaseByAThreadThatDoesNotHoldTheObjectChangesNothing) {
    zkit_ens *ens = smiles("CCOC");
    // The mark is set by hand because the lock must still be held while the other thread tries to
    // release it, which mark_and_release does not allow.
    __atomic_fetch_or(&M(ens)->status, MAJOROBJ_SWAPRELEASE, __ATOMIC_ACQ_REL);
    ASSERT_EQ(ZBmajorObjMutexLock(ens), 1);
    int released = -1;
    std::thread([&] { released = ZBmajorObjMutexUnlock(ens); }).join();
    EXPECT_EQ(released, 0);
    EXPECT_EQ(bits(ens), MAJOROBJ_SWAPRELEASE);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 1);
    EXPECT_EQ(ens->a.n, 12u);
    ASSERT_EQ(ZBmajorObjMutexUnlock(ens), 1);
    EXPECT_EQ(bits(ens), kStaged);
    EXPECT_EQ(ZBswapEnsIn(ens, nullptr), 1);
    ZBdestroyEns(ens, nullptr);
}

TEST_F(Swap, AnEnsembleWithoutHandleStaysInMemory) {
    zkit_ens *ens = smiles("CCN", false);
    ASSERT_EQ(ens->handle[0], 0);
    mark_and_release(ens);
    // Without a handle there is no file name to write to. The request fails and leaves no bits
    // behind, and the ten atoms (two C, one N, seven H) are still there.
    EXPECT_EQ(ZBswapMajorobjToStore(M(ens), nullptr), 0);
    EXPECT_EQ(bits(ens), 0u);
    EXPECT_EQ(ens->a.n, 10u);
    ZBdestroyEns(ens, nullptr);
}

TEST_F(Swap, AMissingSwapFileIsError460) {
    zkit_ens *ens = smiles("CCCl");
    mark_and_release(ens);
    ASSERT_EQ(ZBswapMajorobjToStore(M(ens), nullptr), 1);
    // The object is still marked as written, so the swap-in must look for its file and report the
    // loss; returning 1 would pass off an empty ensemble as whole.
    ASSERT_EQ(std::remove(file_of(M(ens)).c_str()), 0);
    zbtest_last_error();
    EXPECT_EQ(ZBswapEnsIn(ens, nullptr), 0);
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 460);
    EXPECT_STREQ(text, "No active swap file");
    ZBdestroyEns(ens, nullptr);
}

TEST_F(Swap, DestroyingRemovesStageEntryAndFile) {
    zkit_ens *staged = smiles("CC"), *gone = smiles("CCC");
    mark_and_release(staged);
    mark_and_release(gone);
    ASSERT_EQ(ZBswapMajorobjToStore(M(gone), nullptr), 1);
    const std::string path = file_of(M(gone));
    ASSERT_TRUE(exists(path));
    EXPECT_EQ(ZBdestroyEns(gone, nullptr), 1);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(ZBdestroyEns(staged, nullptr), 1);
    // The stage no longer holds it: filling the stage to the store thread's
    // mark writes the others and never touches the destroyed one.
    std::vector<zkit_ens *> more;
    // 128 staged objects is the number at which the store thread starts writing, oldest first.
    // That would reach an entry left behind by the destroyed ensemble before more[0].
    for (int i = 0; i < 128; i++) {
        more.push_back(smiles("C"));
        mark_and_release(more.back());
    }
    EXPECT_TRUE(eventually([&] { return bits(more[0]) & MAJOROBJ_SWAPWRITTEN; }));
    for (zkit_ens *e : more) ZBdestroyEns(e, nullptr);
    EXPECT_EQ(files_in_dir(), 0);
}

TEST_F(Swap, TheHundredTwentyEighthWakesTheStoreThread) {
    std::vector<zkit_ens *> e;
    for (int i = 0; i < 127; i++) {
        e.push_back(smiles("CO"));
        mark_and_release(e.back());
    }
    // Gives the store thread time to write something if it had been woken too early; nothing
    // signals that it did not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (zkit_ens *x : e) EXPECT_EQ(bits(x), kStaged);
    e.push_back(smiles("CO"));
    mark_and_release(e.back());
    // The store writes until fewer than 128 wait: the oldest only.
    ASSERT_TRUE(eventually([&] { return (bits(e[0])) == kWritten; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (size_t i = 1; i < e.size(); i++) EXPECT_EQ(bits(e[i]), kStaged) << i;
    for (zkit_ens *x : e) ZBdestroyEns(x, nullptr);
    EXPECT_EQ(files_in_dir(), 0);
}

TEST_F(Swap, AFullStageWritesItsOldestAtOnce) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "holds 255 object locks at once, more than the thread sanitizer follows";
#endif
    // 255 objects staged while their holder keeps them, so that the store
    // thread cannot write any.
    std::vector<zkit_ens *> e;
    for (int i = 0; i < 255; i++) {
        e.push_back(smiles("CN"));
        // The locks stay with this thread, which the store thread cannot pass, so 255 objects can
        // gather. ZBswapEnsOut stages them directly, since staging on release would need the locks
        // given up.
        ASSERT_EQ(ZBmajorObjMutexLock(e.back()), 1);
        ASSERT_EQ(ZBswapEnsOut(e.back(), nullptr), 1);
    }
    for (zkit_ens *x : e) ASSERT_EQ(bits(x), kStaged);
    zkit_ens *last = smiles("CN");
    // The 256th object finds the stage full, and the releasing call itself writes the oldest. This
    // thread holds the lock on e[0] and so may write it; the result is checked without waiting.
    mark_and_release(last);
    EXPECT_EQ(bits(e[0]), kWritten);
    EXPECT_EQ(bits(last), kStaged);
    EXPECT_EQ(bits(e[1]), kStaged);
    e.push_back(last);
    // Released, the store thread writes until 127 wait.
    for (size_t i = 0; i < 255; i++) ZBmajorObjMutexUnlock(e[i]);
    auto written = [&] {
        int n = 0;
        for (zkit_ens *x : e) n += (bits(x)) == kWritten;
        return n;
    };
    // Of 256 objects 127 remain staged, so 256 - 127 = 129 are written. Being the oldest, they are
    // the entries 0 to 128 of e.
    ASSERT_TRUE(eventually([&] { return written() == 129; })) << written();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(written(), 129);
    for (size_t i = 129; i < e.size(); i++) EXPECT_EQ(bits(e[i]), kStaged) << i;
    // Everything comes back.
    for (zkit_ens *x : e) {
        ASSERT_EQ(ZBswapEnsIn(x, nullptr), 1);
        EXPECT_EQ(x->a.n, 7u);  // with the hydrogens
        ZBdestroyEns(x, nullptr);
    }
    EXPECT_EQ(files_in_dir(), 0);
}

TEST_F(Swap, AReactionTravelsWithItsEnsemblesRolesAndValues) {
    zkit_ens *a = smiles("CC(=O)O"), *b = smiles("OCC");
    // Linking with no reaction given creates one, reached through a->x->father. The second
    // ensemble is then linked to that same reaction.
    zkit_ens *l1 = ZBlinkEnsToReaction(a, nullptr, nullptr, nullptr);
    ASSERT_NE(l1, nullptr);
    auto *rx = reinterpret_cast<zkit_reaction *>(a->x->father);
    ASSERT_NE(ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr), nullptr);
    ASSERT_EQ(rx->nens, 2u);
    if (!rx->handle[0]) std::snprintf(rx->handle, sizeof rx->handle, "rx%p", static_cast<void *>(rx));
    // The roles lie in the ensembles' own heads, so the test checks further down that the round
    // trip leaves them at 1 and 2.
    a->reaction = 1;
    b->reaction = 2;
    PropAccess note;
    ASSERT_EQ(ZBattachProp(ZBPROP("X_ASWAPNOTE"), rx, 0, nullptr, &note), 1);
    ASSERT_EQ(ZBreplaceStringPacValue(&note, reinterpret_cast<zkit_chemobj *>(rx), "esterification",
                                      nullptr),
              1);
    ZBpacSetPropStatus(&note, 1, PROPORIGIN_FILE, 0);
    const Snapshot sa(a), sb(b);
    mark_and_release(rx);
    ASSERT_EQ(bits(rx), kStaged);
    // Writing the reaction also writes its ensembles, each to a file of its own. One swap-in of
    // the reaction then brings back all three, with the same heads for a and b.
    ASSERT_EQ(ZBswapMajorobjToStore(M(rx), nullptr), 1);
    EXPECT_EQ(bits(rx), kWritten);
    EXPECT_EQ(bits(a), kWritten);
    EXPECT_EQ(b->a.n, 0u);
    EXPECT_TRUE(exists(file_of(M(rx))));
    EXPECT_TRUE(exists(file_of(M(a))));
    EXPECT_TRUE(exists(file_of(M(b))));

    ASSERT_EQ(ZBswapReactionIn(rx, nullptr), 1);
    EXPECT_EQ(bits(rx), 0u);
    ASSERT_EQ(rx->nens, 2u);
    EXPECT_EQ(rx->e[0], a);
    EXPECT_EQ(rx->e[1], b);
    EXPECT_EQ(a->reaction, 1);
    EXPECT_EQ(b->reaction, 2);
    EXPECT_TRUE(Snapshot(a) == sa);
    EXPECT_TRUE(Snapshot(b) == sb);
    PropAccess back;
    ASSERT_EQ(ZBneedValid(ZBPROP("X_ASWAPNOTE"), M(rx), nullptr, &back), 1);
    EXPECT_STREQ(rx->pval[back.slot].S.s, "esterification");
    EXPECT_EQ(files_in_dir(), 0);
    ZBdestroyReaction(rx, nullptr);
}

TEST_F(Swap, ADatasetKeepsItsThresholdOfMembersInMemory) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    std::vector<zkit_ens *> e;
    for (int i = 0; i < 5; i++) {
        e.push_back(smiles(i % 2 ? "CCO" : "c1ccccc1"));
        ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e.back()), &ds->d, -1, nullptr), 1);
    }
    // With a threshold of 2 the first two members stay in memory and members 2 to 4 are marked.
    // Membership order decides, so the ensembles must have been added in the order of e.
    ds->swapthreshold = 2;
    EXPECT_EQ(ZBupdateDatasetSwapStatus(ds, nullptr), 1);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ((bits(e[i]) & MAJOROBJ_SWAPMARK1) != 0, i >= 2) << i;
    for (int i = 2; i < 5; i++) ASSERT_EQ(ZBswapMajorobjToStore(M(e[i]), nullptr), 1);
    // A negative threshold ends swapping for the dataset: the update also reads the written
    // members back. The counts include hydrogens, 9 atoms for CCO and 12 for benzene.
    ds->swapthreshold = -1;
    EXPECT_EQ(ZBupdateDatasetSwapStatus(ds, nullptr), 1);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(bits(e[i]), 0u) << i;
        EXPECT_EQ(e[i]->a.n, i % 2 ? 9u : 12u) << i;
    }
    EXPECT_EQ(files_in_dir(), 0);
    ZBdestroyDataset(ds, nullptr);
}

TEST_F(Swap, ThreadsSwapTheirOwnEnsemblesAlongsideTheStore) {
    // Four threads with 48 ensembles each can stage 192, more than the 128 that wake the store
    // thread, so it competes with the threads' own writes.
    constexpr int kThreads = 4, kEach = 48, kRounds = 3;
    std::atomic<int> bad{0};
    auto work = [&](int t) {
        ZBregisterLibraryThread();
        std::vector<zkit_ens *> e;
        for (int i = 0; i < kEach; i++) e.push_back(smiles(t % 2 ? "CCOC(=O)C" : "NCC(=O)O"));
        const unsigned n = e[0]->a.n;
        for (int r = 0; r < kRounds; r++) {
            for (zkit_ens *x : e) mark_and_release(x);
            for (int i = 0; i < kEach; i += 3) ZBswapMajorobjToStore(M(e[i]), nullptr);
            for (zkit_ens *x : e) {
                // The lock keeps the store thread away from the object between the swap-in and the
                // look at its atom count. The release that follows does not stage it again,
                // because staging cleared the release mark.
                ZBmajorObjMutexLock(x);
                if (!ZBswapEnsIn(x, nullptr) || x->a.n != n) bad++;
                ZBmajorObjMutexUnlock(x);
            }
        }
        for (zkit_ens *x : e) ZBdestroyEns(x, nullptr);
        ZBunregisterLibraryThread();
    };
    std::vector<std::thread> th;
    for (int t = 0; t < kThreads; t++) th.emplace_back(work, t);
    for (auto &x : th) x.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(files_in_dir(), 0);
}

TEST_F(Swap, TheOwnDirectoryIsPrivateAndRemovedAtTheEnd) {
    // Ends the store that earlier tests started, so that ZBswapInit below has to set up a
    // directory afresh.
    ZBswapFinalize();
    ZBfree(globcontrol.swapdir);  // no directory set: the store makes its own
    globcontrol.swapdir = nullptr;
    const char *tmp = ZBgetCurrentTmpDir(nullptr);
    ASSERT_NE(tmp, nullptr);
    const std::string own = std::string(tmp) + "/zorbek" + std::to_string(getpid());

    // Something planted in its place is never used.
    const std::string bait = dir + "/bait";
    ASSERT_EQ(mkdir(bait.c_str(), 0755), 0);
    ASSERT_EQ(symlink(bait.c_str(), own.c_str()), 0);
    // Either outcome is accepted: the init may fail or choose another directory, as long as it
    // does not adopt the planted link.
    int r = ZBswapInit(nullptr);
    if (r) {
        EXPECT_NE(std::string(globcontrol.swapdir), own);
    }
    // The store gives its own directory mode 0700, so an unchanged 0755 shows that it did not set
    // the mode through the link.
    EXPECT_EQ(mode_of(bait), 0755u);
    ZBswapFinalize();
    EXPECT_TRUE(exists(own));  // the planted link is left alone
    ASSERT_EQ(unlink(own.c_str()), 0);
    rmdir(bait.c_str());

    ASSERT_EQ(ZBswapInit(nullptr), 1);
    EXPECT_EQ(std::string(globcontrol.swapdir), own);
    EXPECT_EQ(mode_of(own), 0700u);
    zkit_ens *ens = smiles("CCS");
    mark_and_release(ens);
    ASSERT_EQ(ZBswapMajorobjToStore(M(ens), nullptr), 1);
    EXPECT_EQ(mode_of(file_of(M(ens))), 0600u);
    // Shutting down removes the directory the store made, along with the file still in it, and
    // clears the setting.
    ZBswapFinalize();
    EXPECT_FALSE(exists(own));
    EXPECT_EQ(globcontrol.swapdir, nullptr);
    ens->status &= ~kAllBits;  // its file went with the directory
    ZBdestroyEns(ens, nullptr);
    // Puts the shared directory back, which other tests of this class rely on if they run later.
    use_test_dir();
}

}  // namespace
