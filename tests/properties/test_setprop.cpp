// Setting values from outside, backups and assignments between properties.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_objfree.h"
#include "zb_propslots.h"

namespace {

// Values are stored on an ensemble through ZBensProp or ZBensStringProp, then carried to other
// properties by ZBbackupProperty and ZBassignProperty. A call that succeeds fills a PropAccess,
// whose slot indexes both the property descriptors and the ensemble's values, so status and
// content can be checked side by side. The definitions are made once and shared by the tests,
// while the fixture's ensemble is new for each test and released after it.
class SetProp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        zbtest_def("E_NAME", P_ENS, P_STRING);
        zbtest_def("E_TESTNUM", P_ENS, P_DOUBLE, "0");
        zbtest_def("E_TESTINT1", P_ENS, P_INT, "0");
        zbtest_def("E_TESTINT2", P_ENS, P_INT, "0");
        zbtest_def("A_TESTSET", P_ATOM, P_INT, "0");
        zbtest_def("X_TESTRX", P_REACTION, P_INT, "0");
    }
    // The error number read here is dropped, so that an error left by earlier work is not taken
    // for one of the test's own.
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        zbtest_last_error();
    }
    void TearDown() override { zbtest_release_ens(ens); }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    // The descriptor is found through the control structure in pac, but cell() reads from the
    // fixture's ensemble. The pair therefore belongs together only when pac was filled for ens
    // itself. The slot must not be negative, and a failed call can leave it at -1.
    zkit_propdesc &desc(const PropAccess &pac) { return pac.ctl->propdesc[pac.slot]; }
    PropValue &cell(const PropAccess &pac) { return ens->pval[pac.slot]; }
    zkit_ens *ens = nullptr;
};

TEST_F(SetProp, EnsPropStoresAFileValueWithStatistics) {
    PropValue v = pv_null;
    // The cast only satisfies the non-const member; the literal must never be written or freed.
    // The store has to make its own copy, which the pointer comparison below checks. The length
    // leaves out the closing zero, so it is 7 for "benzene".
    v.S.s = const_cast<char *>("benzene");
    v.S.len = 7;
    PropAccess pac;
    ASSERT_EQ(ZBensProp(ZBPROP("E_NAME"), ens, &v, 1, nullptr, &pac), 1);
    EXPECT_STREQ(cell(pac).S.s, "benzene");
    EXPECT_NE(cell(pac).S.s, v.S.s);
    EXPECT_EQ(desc(pac).status.valid, 1u);
    EXPECT_EQ(desc(pac).status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
    // Texts are unordered: no minimum or maximum.
    EXPECT_EQ(desc(pac).status.maxvalid, 0u);
    // The driver answers from the stored value.
    EXPECT_EQ(ZBneed(ZBPROP("E_NAME"), major(), 0, nullptr, nullptr), 1);

    // The text is converted to the type of the property, here a double. With one value on the
    // ensemble, minimum and maximum are both 3.5.
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_TESTNUM"), ens, "3.5", nullptr, &pac), 1);
    EXPECT_DOUBLE_EQ(cell(pac).d, 3.5);
    EXPECT_EQ(desc(pac).status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
    EXPECT_EQ(desc(pac).status.minvalid, 1u);
    EXPECT_DOUBLE_EQ(desc(pac).minv.d, 3.5);
    EXPECT_DOUBLE_EQ(desc(pac).maxv.d, 3.5);
}

TEST_F(SetProp, WrongClassesAndUnknownProperties) {
    PropValue v = pv_null;
    v.l = 3;
    char text[512];
    EXPECT_EQ(ZBensProp(ZBPROP("A_TESTSET"), ens, &v, 1, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 208);
    EXPECT_STREQ(text, "Illegal property class for property A_TESTSET");
    // An atom property is refused with error 208, a reaction property without any error. The 0
    // expected here also shows that the 208 of the call before is no longer pending.
    EXPECT_EQ(ZBensProp(ZBPROP("X_TESTRX"), ens, &v, 1, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 0);
    // A code above the highest one in use has no name to show, so the message says (none), whereas
    // an unknown name is quoted as it was given.
    uint32_t max = globcontrol.propdb.maxcode;
    EXPECT_EQ(ZBensProp(ZBPROP(max + 5), ens, &v, 1, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 377);
    EXPECT_NE(std::strstr(text, "(string `(none)')"), nullptr) << text;
    EXPECT_EQ(ZBensProp(ZBPROP("NO_SUCH_PROP"), ens, &v, 1, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 377);
    EXPECT_NE(std::strstr(text, "(string `NO_SUCH_PROP')"), nullptr) << text;
}

TEST_F(SetProp, BackupCopiesAndABackupIsNotBackedUp) {
    PropValue v = pv_null;
    v.S.s = const_cast<char *>("toluene");
    v.S.len = 7;
    ASSERT_EQ(ZBensProp(ZBPROP("E_NAME"), ens, &v, 1, nullptr, nullptr), 1);
    PropAccess pac;
    ASSERT_EQ(ZBbackupProperty(ZBPROP("E_NAME"), major(), nullptr, &pac), 1);
    ASSERT_NE(pac.ps, nullptr);
    // The backup is a property of its own, named after the source with a "%" appended. It takes
    // over value, validity and origin, so a value set from a file still counts as one.
    EXPECT_STREQ(pac.ps->author.itemname, "E_NAME%");
    EXPECT_STREQ(cell(pac).S.s, "toluene");
    EXPECT_EQ(desc(pac).status.valid, 1u);
    EXPECT_EQ(desc(pac).status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
    PropAccess again;
    // The preset 3 makes the reset visible: a failed backup has to write -1 here rather than leave
    // the field alone.
    again.slot = 3;
    EXPECT_EQ(ZBbackupProperty(ZBPROP("E_NAME%"), major(), nullptr, &again), 0);
    EXPECT_EQ(again.slot, -1);
    // Not valid: nothing to back up.
    EXPECT_EQ(ZBbackupProperty(ZBPROP("E_TESTINT1"), major(), nullptr, nullptr), 0);
}

// Threads backing up properties whose backup definitions do not exist yet:
// the first backup of each name copies the definition while the other
// threads attach and release the same property on their own ensembles.
TEST_F(SetProp, BackupsMadeInSeveralThreadsAtOnce) {
    constexpr int kProps = 24, kThreads = 4;
    std::vector<std::string> names;
    for (int k = 0; k < kProps; k++) {
        names.push_back("E_BKRACE" + std::to_string(k));
        // The base definitions all exist before the first thread starts, which leaves only the "%"
        // definitions to be created concurrently.
        zbtest_def(names.back().c_str(), P_ENS, P_INT, "0");
    }
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kProps; k++)
                for (int rep = 0; rep < 3; rep++) {
                    // Each round works on an ensemble of its own, so the threads meet only in the
                    // shared property definitions.
                    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                    PropValue v = pv_null;
                    // The value identifies thread and property, because k stays below 100: thread
                    // 2 with property 5 stores 205. A value that came from another thread's
                    // ensemble would differ.
                    v.l = 100 * t + k;
                    PropAccess pac;
                    // The order of the conditions matters: the backup is tried only after the
                    // store succeeded, and pac is read only after the backup filled it. Failures
                    // are counted in an atomic and judged after the join.
                    if (!e || !ZBensProp(ZBPROP(names[k].c_str()), e, &v, 1, nullptr, nullptr) ||
                        !ZBbackupProperty(ZBPROP(names[k].c_str()),
                                          reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac) ||
                        !pac.ps || pac.ps->author.itemname != names[k] + "%" ||
                        e->pval[pac.slot].l != 100 * t + k)
                        bad++;
                    ZBdestroyEns(e, nullptr);
                }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    for (const std::string &n : names) {
        PropDefinitionP base = ZBgetPropDefinition(ZBPROP(n.c_str()), 0x2);
        PropDefinitionP backup = ZBgetPropDefinition(ZBPROP((n + "%").c_str()), 0x2);
        ASSERT_NE(backup, nullptr) << n;
        EXPECT_NE(backup, base);
        // Every ensemble is gone by now, so a count other than 0 would mean that some attach was
        // not matched by a release.
        EXPECT_EQ(ZBgetPropRefcount(backup), 0) << n;
    }
}

TEST_F(SetProp, AssignMovesAndCasts) {
    PropValue v = pv_null;
    v.l = 17;
    PropAccess src, dst;
    ASSERT_EQ(ZBensProp(ZBPROP("E_TESTINT1"), ens, &v, 1, nullptr, &src), 1);
    // The argument after major() selects a move when it is 1 and a copy when it is 0. The -1 pairs
    // stand for the whole value instead of a subfield.
    ASSERT_EQ(ZBassignProperty(ZBPROP("E_TESTINT2"), -1, -1, ZBPROP("E_TESTINT1"), -1, -1,
                               major(), 1, nullptr, &dst),
              1);
    EXPECT_EQ(cell(dst).l, 17);
    EXPECT_EQ(desc(dst).status.valid, 1u);
    EXPECT_EQ(desc(dst).status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
    EXPECT_EQ(ZBneedValid(ZBPROP("E_TESTINT1"), major(), nullptr, nullptr), 0);
    // The slot number noted at the store is used again here: after a move the source is detached
    // from its slot, not merely marked as not valid.
    EXPECT_EQ(ens->e.propdesc[src.slot].ps, nullptr);
    // Copy with a cast from int to double; the source stays.
    ASSERT_EQ(ZBassignProperty(ZBPROP("E_TESTNUM"), -1, -1, ZBPROP("E_TESTINT2"), -1, -1,
                               major(), 0, nullptr, &dst),
              1);
    EXPECT_DOUBLE_EQ(cell(dst).d, 17.0);
    EXPECT_EQ(ZBneedValid(ZBPROP("E_TESTINT2"), major(), nullptr, nullptr), 1);
    // Different classes: the target is purged again.
    zbtest_add_atom(ens);
    EXPECT_EQ(ZBassignProperty(ZBPROP("A_TESTSET"), -1, -1, ZBPROP("E_TESTINT2"), -1, -1, major(),
                               0, nullptr, nullptr),
              0);
    EXPECT_EQ(ZBneedValid(ZBPROP("A_TESTSET"), major(), nullptr, nullptr), 0);
}

// An assignment with an index the source's type has no subfield for fails
// before it lets go of anything: the target's cell keeps its value (the
// attach has made the slot not valid, as on any later failure).
TEST_F(SetProp, AssignWithABadSubfieldIndexKeepsTheTarget) {
    PropValue v = pv_null;
    v.l = 5;
    ASSERT_EQ(ZBensProp(ZBPROP("E_TESTINT1"), ens, &v, 1, nullptr, nullptr), 1);
    PropAccess dst;
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "kept", nullptr, &dst), 1);
    // The pair 1, 0 asks for a subfield of a plain int, which has none. The cell is then read
    // through the slot noted at the earlier store, since the failed call passes no PropAccess and
    // the property is no longer valid.
    EXPECT_EQ(ZBassignProperty(ZBPROP("E_NAME"), -1, -1, ZBPROP("E_TESTINT1"), 1, 0, major(), 0,
                               nullptr, nullptr),
              0);
    EXPECT_STREQ(cell(dst).S.s, "kept");
}

}  // namespace
