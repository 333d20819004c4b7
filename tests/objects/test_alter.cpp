// Alternative representations: fetching and caching an ensemble's second
// encoding, storing over it, discarding it on changes, the module table
// (one row per name, 32 rows), unloading a module under concurrent
// fetches, destroying ensembles, and properties computed by a module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zb_objfree.h"
#include "zb_propslots.h"

namespace {

std::atomic<int> computed{0}, freed{0}, inits{0}, unloads{0};

// A representation: a heap int holding the number of the computation.
void *compute_rep(zkit_ens *, void *arg, uint32_t *dlen) {
    if (arg && *static_cast<int *>(arg) < 0) return nullptr;
    int *v = static_cast<int *>(std::malloc(sizeof(int)));
    *v = ++computed;
    *dlen = sizeof(int);
    return v;
}
int free_rep(zkit_ens *, AltRepresentation *e, ErrorFuncP) {
    freed++;
    std::free(e->data);
    return 1;
}
void init_rep() { inits++; }
void unload_rep() { unloads++; }
// The property value: the representation's number times 10.
int rep_prop(PropAccessP pac) {
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    uint32_t len = 0;
    int *v = static_cast<int *>(ZBgetAltRepresentation(ens, "testrep", 0, nullptr, &len));
    if (!v) return 0;
    return ZBreplaceLongPacValue(pac, reinterpret_cast<zkit_chemobj *>(ens), *v * 10, pac->errfunc);
}

AltRepModuleInfo module(const char *name) {
    AltRepModuleInfo m;
    std::memset(&m, 0, sizeof m);
    m.author.itemname = const_cast<char *>(name);
    m.invalmask = INVAL_ATOMCHANGE;
    m.invalprops = const_cast<char *>("E_REPWATCHED  A_OTHER");
    m.initfunc = init_rep;
    m.computefunc = compute_rep;
    m.freefunc = free_rep;
    m.propfunc = rep_prop;
    m.unloadfunc = unload_rep;
    return m;
}

class AltRep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        AltRepModuleInfo m = module("testrep");
        ASSERT_EQ(ZBregisterAltRepModule(&m), 1);
    }
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        computed = freed = 0;
    }
    void TearDown() override {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    zkit_ens *ens = nullptr;
};

TEST_F(AltRep, FetchComputesOnceThenAnswersFromTheCache) {
    uint32_t len = 99;
    EXPECT_EQ(ZBgetAltRepresentation(ens, "testrep", 1, nullptr, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(ens->naltrepresentations, 0);
    EXPECT_EQ(ZBgetAltRepresentation(ens, "nosuchrep", 0, nullptr, &len), nullptr);

    int *v = static_cast<int *>(ZBgetAltRepresentation(ens, "TESTREP", 0, nullptr, &len));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, 1);
    EXPECT_EQ(len, sizeof(int));
    EXPECT_EQ(ZBgetAltRepresentation(ens, "testrep", 1, nullptr, &len), v);
    EXPECT_EQ(ZBgetAltRepresentation(ens, "testrep", 0, nullptr, &len), v);
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(ens->naltrepresentations, 1);

    // A failed computation leaves an empty entry and no data.
    zkit_ens *other = ZBcreateEns(0, nullptr, nullptr);
    int fail = -1;
    EXPECT_EQ(ZBgetAltRepresentation(other, "testrep", 0, &fail, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(other->naltrepresentations, 1);
    EXPECT_EQ(other->altrepresentations[0].data, nullptr);
    ZBdestroyEns(other, nullptr);
}

TEST_F(AltRep, StoringTwiceReleasesTheFirstAndKeepsOneEntry) {
    int *a = static_cast<int *>(std::malloc(sizeof(int)));
    int *b = static_cast<int *>(std::malloc(sizeof(int)));
    *a = 7, *b = 8;
    EXPECT_EQ(ZBstoreAltRepresentation(ens, "testrep", a, 4, nullptr), 1);
    EXPECT_EQ(ZBstoreAltRepresentation(ens, "testrep", b, 4, nullptr), 1);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(ens->naltrepresentations, 1);
    uint32_t len = 0;
    EXPECT_EQ(ZBgetAltRepresentation(ens, "testrep", 1, nullptr, &len), b);
    int c = 9;
    EXPECT_EQ(ZBstoreAltRepresentation(ens, "nosuchrep", &c, 4, nullptr), 0);
    EXPECT_EQ(ZBstoreAltRepresentation(nullptr, "testrep", &c, 4, nullptr), 0);
}

TEST_F(AltRep, ChangesDiscardAndTheNextFetchRecomputes) {
    uint32_t len = 0;
    ASSERT_NE(ZBgetAltRepresentation(ens, "testrep", 0, nullptr, &len), nullptr);
    // A change outside the module's mask keeps the representation.
    ZBcheckEnsProps(ens, INVAL_BONDCHANGE);
    EXPECT_NE(ZBgetAltRepresentation(ens, "testrep", 1, nullptr, &len), nullptr);
    EXPECT_EQ(freed, 0);
    ZBcheckEnsProps(ens, INVAL_ATOMCHANGE | INVAL_BONDCHANGE);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(ens->naltrepresentations, 1);
    EXPECT_EQ(ens->altrepresentations[0].data, nullptr);
    // The emptied entry is made anew by the next fetch, even one that asks
    // only for existing entries.
    int *v = static_cast<int *>(ZBgetAltRepresentation(ens, "testrep", 1, nullptr, &len));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, 2);

    // A tainted property named by the module discards it; another does not.
    PropDefinitionP watched = zbtest_def("E_REPWATCHED", P_ENS, P_INT, "0");
    PropDefinitionP unwatched = zbtest_def("E_REPWATCHEDNOT", P_ENS, P_INT, "0");
    ZBtaintedPropPS(ens, unwatched, 0, nullptr);
    EXPECT_EQ(freed, 1);
    ZBtaintedPropPS(ens, watched, 0, nullptr);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(ens->altrepresentations[0].data, nullptr);
    // Other objects than ensembles are not concerned.
    EXPECT_EQ(ZBcheckAltRepresentations(nullptr, watched, ~0u, nullptr), 1);
}

// An entry a change emptied still belongs to its module: unloading the
// module frees it, so that the ensemble names no row that is gone.
TEST_F(AltRep, UnloadingReachesEntriesAChangeEmptied) {
    AltRepModuleInfo m = module("emptiedrep");
    ASSERT_EQ(ZBregisterAltRepModule(&m), 1);
    const int row = ZBfindAltRepModule("emptiedrep");
    ASSERT_GE(row, 0);
    uint32_t len = 0;
    ASSERT_NE(ZBgetAltRepresentation(ens, "emptiedrep", 0, nullptr, &len), nullptr);
    ZBcheckEnsProps(ens, INVAL_ATOMCHANGE | INVAL_BONDCHANGE);
    ASSERT_EQ(ens->naltrepresentations, 1);
    EXPECT_EQ(ens->altrepresentations[0].data, nullptr);
    EXPECT_EQ(ens->altrepresentations[0].slot, row);
    EXPECT_EQ(ZBunloadAltRepModule("emptiedrep", nullptr), 1);
    EXPECT_EQ(ens->altrepresentations[0].slot, -1);
    // The freed entry serves another module.
    ASSERT_NE(ZBgetAltRepresentation(ens, "testrep", 0, nullptr, &len), nullptr);
    EXPECT_EQ(ens->naltrepresentations, 1);
}

TEST_F(AltRep, RecomputingEntersTheEnsembleOnce) {
    uint32_t len = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(ZBgetAltRepresentation(ens, "testrep", 0, nullptr, &len), nullptr);
        ZBcheckEnsProps(ens, INVAL_ATOMCHANGE);
        int *x = static_cast<int *>(std::malloc(sizeof(int)));
        ASSERT_EQ(ZBstoreAltRepresentation(ens, "testrep", x, 4, nullptr), 1);
    }
    // Unloading meets the ensemble once: one release of its one entry.
    AltRepModuleInfo m = module("countrep");
    ASSERT_EQ(ZBregisterAltRepModule(&m), 1);
    for (int i = 0; i < 30; ++i) {
        int *x = static_cast<int *>(std::malloc(sizeof(int)));
        ASSERT_EQ(ZBstoreAltRepresentation(ens, "countrep", x, 4, nullptr), 1);
    }
    freed = 0;
    EXPECT_EQ(ZBunloadAltRepModule("countrep", nullptr), 1);
    EXPECT_EQ(freed, 1);
}

TEST_F(AltRep, ModuleTableRowsAndUnloading) {
    const int before = inits;
    AltRepModuleInfo m = module("TestRep");
    EXPECT_EQ(ZBregisterAltRepModule(&m), 1);  // already known, names without case
    EXPECT_EQ(inits, before);
    const int row = ZBfindAltRepModule("testrep");
    EXPECT_GE(row, 0);
    EXPECT_EQ(ZBfindAltRepModule("TESTREP"), row);
    EXPECT_EQ(ZBfindAltRepModule("absent"), -1);
    AltRepModuleInfo blank = module("");
    EXPECT_EQ(ZBregisterAltRepModule(&blank), 0);
    EXPECT_EQ(ZBregisterAltRepModule(nullptr), 0);

    // Fill the table: the 33rd distinct module has no row.
    std::vector<std::string> names;
    int registered = 0;
    for (int i = 0; ZBfindFreeAltRepTableSlot() >= 0; ++i) {
        names.push_back("fill" + std::to_string(i));
        AltRepModuleInfo f = module(names.back().c_str());
        ASSERT_EQ(ZBregisterAltRepModule(&f), 1);
        registered++;
    }
    EXPECT_GT(registered, 0);
    AltRepModuleInfo extra = module("onetoomany");
    EXPECT_EQ(ZBregisterAltRepModule(&extra), 0);
    EXPECT_EQ(ZBfindAltRepModule("onetoomany"), -1);

    // Unloading releases every ensemble's data and leaves the entries at -1.
    zkit_ens *a = ZBcreateEns(0, nullptr, nullptr), *b = ZBcreateEns(0, nullptr, nullptr);
    uint32_t len = 0;
    ASSERT_NE(ZBgetAltRepresentation(a, names[0].c_str(), 0, nullptr, &len), nullptr);
    ASSERT_NE(ZBgetAltRepresentation(b, names[0].c_str(), 0, nullptr, &len), nullptr);
    ASSERT_NE(ZBgetAltRepresentation(b, "testrep", 0, nullptr, &len), nullptr);
    freed = 0;
    const int u = unloads;
    EXPECT_EQ(ZBunloadAltRepModule(names[0].c_str(), nullptr), 1);
    EXPECT_EQ(unloads, u + 1);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(a->altrepresentations[0].slot, -1);
    EXPECT_EQ(a->altrepresentations[0].data, nullptr);
    EXPECT_EQ(b->naltrepresentations, 2);
    EXPECT_EQ(ZBgetAltRepresentation(b, "testrep", 1, nullptr, &len) != nullptr, true);
    EXPECT_EQ(ZBunloadAltRepModule(names[0].c_str(), nullptr), 0);
    // Destroying an ensemble frees its representations.
    freed = 0;
    ZBdestroyEns(b, nullptr);
    EXPECT_EQ(freed, 1);
    ZBdestroyEns(a, nullptr);
    for (size_t i = 1; i < names.size(); ++i) EXPECT_EQ(ZBunloadAltRepModule(names[i].c_str(), nullptr), 1);
    // Resetting an ensemble frees them too.
    ASSERT_NE(ZBgetAltRepresentation(ens, "testrep", 0, nullptr, &len), nullptr);
    freed = 0;
    ZBresetEns(ens, 0, 1, nullptr);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(ens->naltrepresentations, 0);
}

TEST_F(AltRep, UnloadingWhileOtherThreadsFetch) {
    AltRepModuleInfo m = module("racerep");
    std::atomic<bool> stop{false};
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            ZBregisterLibraryThread();
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            uint32_t len = 0;
            while (!stop) {
                ZBgetAltRepresentation(e, "racerep", 0, nullptr, &len);
                ZBcheckEnsProps(e, INVAL_ATOMCHANGE);
                int *x = static_cast<int *>(std::malloc(sizeof(int)));
                if (!ZBstoreAltRepresentation(e, "racerep", x, 4, nullptr)) std::free(x);
            }
            ZBdestroyEns(e, nullptr);
            ZBunregisterLibraryThread();
        });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(ZBregisterAltRepModule(&m), 1);
        std::this_thread::yield();
        ZBunloadAltRepModule("racerep", nullptr);
    }
    stop = true;
    for (auto &t : ts) t.join();
    EXPECT_EQ(ZBfindAltRepModule("racerep"), -1);
}

TEST_F(AltRep, PropertiesComputedByAModule) {
    PropDefinitionP d = zbtest_def("E_REPVALUE", P_ENS, P_INT, "0");
    d->pftype = PF_ALTREPMODULE;
    d->paltmodule = ZBdupString("testrep", nullptr);
    PropAccess pac;
    ASSERT_EQ(ZBneed(ZBPROP("E_REPVALUE"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac), 1);
    EXPECT_EQ(ens->pval[pac.slot].l, 10);

    // A module that is not registered is not loaded, even from a file
    // that lies where the loader looks.
    std::ofstream("repx_absent.so") << "\x7f" "ELF not really a module";
    char *oldpath = globcontrol.repxpath.dirs;
    char here[] = ".";
    globcontrol.repxpath.dirs = here;
    PropDefinitionP n = zbtest_def("E_REPABSENT", P_ENS, P_INT, "0");
    n->pftype = PF_ALTREPMODULE;
    n->paltmodule = ZBdupString("M_ABSENT", nullptr);
    EXPECT_EQ(ZBgetAltRepresentationProperty("M_ABSENT", &pac), 0);
    EXPECT_EQ(ZBneed(ZBPROP("E_REPABSENT"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac), 0);
    EXPECT_EQ(ZBfindAltRepModule("M_ABSENT"), -1);
    EXPECT_EQ(ZBfindAltRepModule("absent"), -1);
    globcontrol.repxpath.dirs = oldpath;
    unlink("repx_absent.so");
    // Module names that cannot make a plain file name fail at once.
    PropAccess p2;
    ZBinitPac(&p2, nullptr);
    for (const char *bad : {"X_../../x", "X_a/b", "X_a.b", "X_", "X_a b"})
        EXPECT_EQ(ZBgetAltRepresentationProperty(bad, &p2), 0) << bad;
}

}  // namespace
