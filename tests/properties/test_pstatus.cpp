// Slot status: status changes, special values, minimum and maximum, label
// numbers, validity, dataset statistics, invalidation after edits,
// deletability and the computation log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_objfree.h"
#include "zb_fdcount.h"
#include "zb_propslots.h"

namespace {

// Exercises the property-slot calls on a small ensemble made new for each test. Attaching a
// property yields a PropAccess that names a slot; the same number then indexes the list's propdesc
// vector for status and each object's pval for the value. Definitions live longer than the
// ensemble and are shared through the process, so flags set on a common one are taken back, while
// harsher changes use a definition made for that test. The second fixture, CompLog, deals with
// process-wide state instead: it lets the log calls redirect descriptors 1 and 2 and compares them
// with duplicates taken beforehand.
class Status : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first test; the tests find these definitions again
    // by name through def().
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        zbtest_def("M_NATOMS", P_MOL, P_INT);
        // A width of 2 makes one attached property take two neighbouring descriptors, which the
        // tests reach as slot and slot + 1.
        zbtest_def("A_TESTW2", P_ATOM, P_INT)->pslotwidth = 2;
        zbtest_def("A_TESTNUM", P_ATOM, P_INT);
        zbtest_def("E_TESTNUM", P_ENS, P_DOUBLE);
        zbtest_def("E_TESTTEXT", P_ENS, P_STRING);
        zbtest_def("G_TESTGRP", P_GROUP, P_INT);
    }
    void SetUp() override { ens = ZBcreateEns(0, nullptr, nullptr); }
    void TearDown() override { zbtest_release_ens(ens); }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    // The result is used without a check in the tests, so the name has to be defined already,
    // either in SetUpTestSuite or by the library.
    static PropDefinitionP def(const char *n) { return ZBgetPropDefinition(ZBPROP(n), 2); }
    // Atoms with the given values of A_TESTNUM, the property attached.
    PropAccess numbers(std::initializer_list<int> values) {
        PropAccess pac;
        // Attaching comes first because the slot it returns is the index of the pval cell written
        // for each new atom. EXPECT is used since the ASSERT macros return without a value and
        // cannot stand in a function that returns one.
        EXPECT_EQ(ZBattachProp(ZBPROP("A_TESTNUM"), major(), ATTACH_MARKVALID, nullptr, &pac), 1);
        for (int v : values) zbtest_add_atom(ens)->pval[pac.slot].l = v;
        return pac;
    }
    zkit_ens *ens = nullptr;
};

TEST_F(Status, OriginChangesOnlyEmptySlotsAndCoversTheWholeRun) {
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTW2"), major(), 0, nullptr, &pac), 1);
    zkit_propdesc *d = &ens->a.propdesc[pac.slot];
    // Both descriptors of the run point to the same definition; nthofset tells them apart, being 1
    // on the second.
    EXPECT_EQ(d[1].ps, d[0].ps);
    EXPECT_EQ(d[1].status.nthofset, 1u);
    // The -1 arguments leave the marks alone, which is why valid is still 0 afterwards. The origin
    // -2 means "from file, if still empty", and it is applied to both descriptors.
    ZBpacSetPropStatus(&pac, -1, -2, -1);
    EXPECT_EQ(d[0].status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
    EXPECT_EQ(d[1].status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
    EXPECT_EQ(d[0].status.valid, 0u);
    ZBpacSetPropStatus(&pac, -1, -3, -1);  // no longer "Empty": unchanged
    EXPECT_EQ(d[0].status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
    // Puts the origin back to empty and raises the marks, so that the following -3 finds an empty
    // origin and turns it into PROPORIGIN_CALC. The -1 arguments of that second call must keep the
    // marks just set, on the second descriptor too.
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_EMPTY, 1);
    ZBpacSetPropStatus(&pac, -1, -3, -1);
    EXPECT_EQ(d[0].status.origin, static_cast<unsigned>(PROPORIGIN_CALC));
    EXPECT_EQ(d[1].status.valid, 1u);
    EXPECT_EQ(d[1].status.maxvalid, 1u);
    // A negative slot and a missing list are both refused with 0 instead of being used as an index
    // or pointer.
    EXPECT_EQ(ZBsetPropertyStatus(&ens->a, -1, 1, 1, 1), 0);
    EXPECT_EQ(ZBsetPropertyStatus(nullptr, 0, 1, 1, 1), 0);
}

TEST_F(Status, SpecialValuesAndTypeChanges) {
    PropDefinitionP natoms = def("M_NATOMS");
    if (natoms->pmagic) {  // the built-in definition
        PropValue m;
        ASSERT_EQ(ZBpropMagic(natoms, nullptr, &m), 1);
        EXPECT_EQ(m.l, -1);
    }
    PropDefinitionP d = zbtest_def("M_TESTMAGIC", P_MOL, P_INT);
    ASSERT_EQ(ZBdefinePropMagicValue(d, "-1", nullptr), 1);
    PropValue v = pv_null;
    ASSERT_EQ(ZBpropMagic(d, nullptr, &v), 1);
    EXPECT_EQ(v.l, -1);
    // Once the value has been read, the status bit must tell that its text has been decoded into
    // the cell.
    EXPECT_TRUE(d->pstatus & PS_MAGICDECODED);
    v.l = -1;
    // The mask chooses which kinds of special value are tested: 0x2 covers the magic value and,
    // further down, 0x4 the null values and the null range. With 0x1 alone, -1 is an ordinary
    // number.
    EXPECT_EQ(ZBpropValueIsSpecial(&v, -1, -1, d, 0x2, nullptr), 1);
    EXPECT_EQ(ZBpropValueIsSpecial(&v, -1, -1, d, 0x1, nullptr), 0);

    PropDefinitionP t = zbtest_def("A_TESTTYPE", P_ATOM, P_STRING, "???");
    ASSERT_EQ(ZBsetPropertyDatatype(t, P_INT, nullptr), 1);
    EXPECT_STREQ(t->pdefault, "0");
    EXPECT_TRUE(t->pstatus & PS_TYPECONFLICT);
    PropDefinitionP u = zbtest_def("A_TESTTYPE2", P_ATOM, P_SHORT, "???");
    ASSERT_EQ(ZBsetPropertyDatatype(u, P_INT, nullptr), 1);
    EXPECT_FALSE(u->pstatus & PS_TYPECONFLICT);  // same storage

    // Without a definition the two calls answer differently: 0 for the default, -1 for the null
    // value.
    EXPECT_EQ(ZBpropDefault(nullptr, nullptr, &v), 0);
    EXPECT_EQ(ZBpropNull(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // Index 0 holds a single null value and index -1 the null range, with its two ends as separate
    // texts. The two are kept side by side; setting the range does not replace the 5.
    ASSERT_EQ(ZBdefinePropNullValue(d, 0, "5", nullptr, nullptr), 1);
    ASSERT_EQ(ZBdefinePropNullValue(d, -1, "10", "20", nullptr), 1);
    EXPECT_EQ(ZBpropNull(d, nullptr, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v.l, 5);
    // 5 is the single null value, 10 and 20 are the ends of the range and 15 lies inside, so both
    // ends count as null. 21, tested next, is the first number outside.
    for (int x : {5, 10, 15, 20}) {
        v.l = x;
        EXPECT_EQ(ZBpropValueIsSpecial(&v, -1, -1, d, 0x4, nullptr), 1) << x;
    }
    v.l = 21;
    EXPECT_EQ(ZBpropValueIsSpecial(&v, -1, -1, d, 0x4, nullptr), 0);
    PropValue cell = pv_null;
    // A cell set to null gets the single value 5, not a number from the range.
    EXPECT_EQ(ZBsetPropValueToNull(&cell, d, nullptr, nullptr), 1);
    EXPECT_EQ(cell.l, 5);
    EXPECT_EQ(ZBsetPropValueToMagic(&cell, d, nullptr, nullptr), 1);
    EXPECT_EQ(cell.l, -1);
    // A default that does not decode gives the null value and 0.
    PropDefinitionP bad = zbtest_def("A_TESTBAD", P_ATOM, P_INT, "abc");
    // v still holds 21 from the range check, so reading 0 afterwards proves that the failing call
    // wrote the null value and did not just leave the cell alone.
    EXPECT_EQ(ZBpropDefault(bad, nullptr, &v), 0);
    EXPECT_EQ(v.l, 0);
}

// Special values given again and again (the same texts) while other threads
// read them without a lock: a reader gets the value, never the cleared cell.
// Before, the cells were cleared before their "decoded" bits were, so a
// reader that found a bit set could copy a cell that no longer held its
// value (for a value that owns memory, memory already freed).
TEST_F(Status, SpecialValuesGivenAgainWhileReadGiveTheirValues) {
#if defined(__SANITIZE_THREAD__)
    // (the readers copy a cell without a lock by design: the thread checker
    // reports every copy beside a decoding)
    GTEST_SKIP() << "the special values are read without a lock";
#endif
    PropDefinitionP d = zbtest_def("M_TESTSPECIALRACE", P_MOL, P_INT);
    // The values are given once before any reader starts, so there is exactly one right answer for
    // each read from the beginning: 7, 5 and the range 10 to 20.
    ASSERT_EQ(ZBdefinePropMagicValue(d, "7", nullptr), 1);
    ASSERT_EQ(ZBdefinePropNullValue(d, 0, "5", nullptr, nullptr), 1);
    ASSERT_EQ(ZBdefinePropNullValue(d, -1, "10", "20", nullptr), 1);
    std::atomic<bool> stop{false};
    // Readers only count here; the checks are made by the main thread after the joins.
    std::atomic<long> reads{0}, wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            while (!stop) {
                // Cells are cleared at each turn, so a call that reports 1 without filling its
                // cell shows up as a wrong value and cannot pass on the result of the turn before.
                PropValue m = pv_null, n = pv_null, lo = pv_null, hi = pv_null;
                if (ZBpropMagic(d, nullptr, &m) != 1 || m.l != 7) wrong++;
                if (ZBpropNull(d, nullptr, &n, nullptr, nullptr) != 1 || n.l != 5) wrong++;
                if (ZBpropNullRange(d, nullptr, &lo, &hi) != 1 || lo.l != 10 || hi.l != 20) wrong++;
                reads++;
            }
        });
    long rounds = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Goes on for at least 300 ms and also until the three readers together have made 20000 reads.
    // The second condition matters on a busy machine, where the time could pass with hardly any
    // read beside a decoding.
    while (std::chrono::steady_clock::now() < until || reads < 20000) {
        ASSERT_EQ(ZBdefinePropMagicValue(d, "7", nullptr), 1);
        ASSERT_EQ(ZBdefinePropNullValue(d, 0, "5", nullptr, nullptr), 1);
        ASSERT_EQ(ZBdefinePropNullValue(d, -1, "10", "20", nullptr), 1);
        rounds++;
    }
    // Has to come before the joins, as the readers leave their loop only when they see it.
    stop = true;
    for (std::thread &t : readers) t.join();
    // Read after the joins, so no reader can add to the counts any more.
    EXPECT_EQ(wrong.load(), 0) << "in " << reads.load() << " reads during " << rounds << " rounds";
}

// A text magic value given again and again (one of two texts) while
// registered threads read it without a lock: the text a reader copied stays
// whole while it uses it.  Before, the replaced value's text was freed at
// once, under a reader that had just copied the cell.
TEST_F(Status, TextSpecialValuesGivenAgainBesideRegisteredReadersStayWhole) {
    PropDefinitionP d = zbtest_def("M_TESTSPECIALTEXT", P_MOL, P_STRING);
    // The texts differ in content, so a reader can be checked against both, and each is long
    // enough to need a block of its own that could be freed under the reader.
    const std::string texts[2] = {"the first magic text, long enough to be no small block",
                                  "the second magic text, as long as the first one is"};
    ASSERT_EQ(ZBdefinePropMagicValue(d, texts[0].c_str(), nullptr), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<long> reads{0}, wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            // Done before the first read: the promise tested here, that a copied text stays whole,
            // is made to registered threads.
            ZBregisterLibraryThread();
            // The main thread waits for all three before it replaces the first text, so no
            // replacement happens beside a reader that is not yet registered.
            ready++;
            while (!stop) {
                PropValue m = pv_null;
                // A missing text is counted and skipped, because building a std::string from a
                // null pointer is undefined.
                if (ZBpropMagic(d, nullptr, &m) != 1 || !m.S.s) {
                    wrong++;
                    continue;
                }
                // The cell holds only a pointer to the text, so this copy is the moment when a
                // block freed too early would be read. Either text is right, depending on when the
                // cell was copied.
                const std::string got(m.S.s);
                if (got != texts[0] && got != texts[1]) wrong++;
                reads++;
            }
            // Comes after the loop, when the thread no longer uses any text it got from the
            // definition.
            ZBunregisterLibraryThread();
        });
    while (ready < 3) std::this_thread::yield();
    long rounds = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until || reads < 20000) {
        // The index alternates: round 1 gives texts[1], round 2 texts[0]. As texts[0] was set at
        // the start, each call replaces a text by the other one and never by itself.
        ASSERT_EQ(ZBdefinePropMagicValue(d, texts[++rounds & 1].c_str(), nullptr), 1);
    }
    stop = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0) << "in " << reads.load() << " reads during " << rounds << " rounds";
}

TEST_F(Status, MinMaxSkipsNullValuesRangeAndMagic) {
    PropDefinitionP d = def("A_TESTNUM");
    // Single null values take the indexes 0, 1 and 2, and the range is added under -1, so all four
    // exclusions act in the same pass over the atoms.
    ZBdefinePropNullValue(d, 0, "0", nullptr, nullptr);
    ZBdefinePropNullValue(d, 1, "-1", nullptr, nullptr);
    ZBdefinePropNullValue(d, 2, "99", nullptr, nullptr);
    ZBdefinePropNullValue(d, -1, "10", "20", nullptr);
    // 0, -1 and 99 are single null values and 10, 15 and 20 fall in the range, which leaves 5 and
    // 30. The plain extremes would be -1 and 99, so missing either exclusion changes a result.
    PropAccess pac = numbers({0, -1, 99, 10, 15, 20, 5, 30});
    PropValue mn, mx;
    ASSERT_EQ(ZBgetMinMaxValues(&pac, &mn, &mx, nullptr, 0, nullptr), 1);
    EXPECT_EQ(mn.l, 5);
    EXPECT_EQ(mx.l, 30);
    // Unlike the call before, which hands the extremes to its caller, this one stores them in the
    // descriptor and raises minvalid and maxvalid.
    ASSERT_EQ(ZBcomputeMinMax(&pac), 1);
    // Held by reference, so the checks after the next computation see the changed descriptor.
    const zkit_propdesc &desc = ens->a.propdesc[pac.slot];
    EXPECT_EQ(desc.status.minvalid, 1u);
    EXPECT_EQ(desc.minv.l, 5);
    EXPECT_EQ(desc.maxv.l, 30);
    // With this flag the computation still returns 1 but drops both marks. The values stored
    // earlier must no longer be taken for known extremes.
    d->pflags |= NOMINMAX;
    ASSERT_EQ(ZBcomputeMinMax(&pac), 1);
    EXPECT_EQ(desc.status.minvalid, 0u);
    EXPECT_EQ(desc.status.maxvalid, 0u);
    // A_TESTNUM is shared by the tests that call numbers(), so the flag must not stay behind.
    d->pflags &= ~NOMINMAX;
    for (int i = 0; i < 3; i++) ZBdefinePropNullValue(d, i, "", nullptr, nullptr);
    ZBdefinePropNullValue(d, -1, "", "", nullptr);
}

TEST_F(Status, NextLabelNumber) {
    PropAccess pac = numbers({1, 2, 5});
    // Added after the numbered atoms and therefore last in the list, which is the object the call
    // gives its number to.
    zkit_chemobj *fresh = zbtest_add_atom(ens);
    // The largest number is 5, so the new atom gets 6, and 6 becomes the maximum recorded in the
    // descriptor. A following call can then build on it without counting again.
    ASSERT_EQ(ZBassignLastObjectMaximumValue(&pac), 1);
    EXPECT_EQ(fresh->pval[pac.slot].l, 6);
    EXPECT_EQ(ens->a.propdesc[pac.slot].maxv.l, 6);

    // A lone object with nothing counted gets 1.
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    PropDefinitionP d = zbtest_def("A_TESTNULLED", P_ATOM, P_INT);
    // With 0 declared null, the single atom's empty cell does not count, so there is no maximum to
    // add 1 to and numbering starts at 1.
    ZBdefinePropNullValue(d, 0, "0", nullptr, nullptr);
    PropAccess lp;
    ASSERT_EQ(ZBattachPropPS(d, reinterpret_cast<zkit_majorobj *>(e), 2, nullptr, &lp), 1);
    zkit_chemobj *only = zbtest_add_atom(e);
    ASSERT_EQ(ZBassignLastObjectMaximumValue(&lp), 1);
    EXPECT_EQ(only->pval[lp.slot].l, 1);
    // TearDown releases only the fixture's own ensemble, so this one is released here.
    zbtest_release_ens(e);
}

// A maximum at the top of the 32-bit range has no next number: the call
// fails and leaves the last object's value, never wrapping to a negative
// number below the maximum.
TEST_F(Status, NoNextLabelNumberPastTheLargest) {
    // 2147483647 is the largest signed 32-bit value; adding 1 has no result in that type.
    PropAccess pac = numbers({1, 2147483647});
    zkit_chemobj *fresh = zbtest_add_atom(ens);
    // A value of its own makes it visible whether the failing call touched the cell.
    fresh->pval[pac.slot].l = 5;
    EXPECT_EQ(ZBassignLastObjectMaximumValue(&pac), 0);
    EXPECT_EQ(fresh->pval[pac.slot].l, 5);
    EXPECT_EQ(ens->a.propdesc[pac.slot].maxv.l, 2147483647);
}

TEST_F(Status, NeedValidFillsOrEmptiesTheRecord) {
    PropAccess pac;
    // A_LABEL is valid on a new ensemble without being attached by the test, so the call succeeds
    // and fills in list, slot and definition.
    EXPECT_EQ(ZBneedValid(ZBPROP("A_LABEL"), major(), nullptr, &pac), 1);
    EXPECT_EQ(pac.ctl, &ens->a);
    EXPECT_EQ(pac.slot, 1);
    EXPECT_EQ(pac.ps, def("A_LABEL"));
    EXPECT_EQ(ZBpacIsValid(&pac), 1);
    // Attached without ATTACH_MARKVALID: the property has a slot, but its values are not valid.
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTNUM"), major(), 0, nullptr, nullptr), 1);
    // The record still holds the label's slot from the call above. On failure it must be emptied,
    // to a null list and slot -1, so that a caller cannot go on with the old slot.
    EXPECT_EQ(ZBneedValid(ZBPROP("A_TESTNUM"), major(), nullptr, &pac), 0);
    EXPECT_EQ(pac.ctl, nullptr);
    EXPECT_EQ(pac.slot, -1);
    EXPECT_EQ(ZBneedValid(ZBPROP("M_NATOMS"), major(), nullptr, &pac), 0);
    EXPECT_EQ(pac.ctl, nullptr);
    // No auxiliary list: a group property is not valid, and no list is made.
    EXPECT_EQ(ZBneedValidPS(def("G_TESTGRP"), major(), nullptr, &pac), 0);
    // Asking about validity must not change the ensemble, so the count of auxiliary lists stays 0.
    EXPECT_EQ(ens->nauxctl, 0);
    // A missing record counts as valid, unlike a missing list or definition in the other calls,
    // which is a failure.
    EXPECT_EQ(ZBpacIsValid(nullptr), 1);
    EXPECT_EQ(ZBneedMultiValid(ZBPROP("A_LABEL"), major(), nullptr, &pac, 1), 1);
    EXPECT_EQ(pac.slot, 1);
}

TEST_F(Status, LocksWriteModesAndMarks) {
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTW2"), major(), 0, nullptr, &pac), 1);
    // The return value is the lock state before the call, so locking gives 0 and the unlocking
    // below gives 1. The lock is put on the second descriptor of the run as well.
    EXPECT_EQ(ZBsetPacLock(&pac, 1), 0);
    EXPECT_EQ(ens->a.propdesc[pac.slot + 1].status.locked, 1u);
    EXPECT_EQ(ZBsetPacLock(&pac, 0), 1);
    // Modes 3 and 2 are written into two neighbouring slots to show the difference: the reset
    // keeps 3 and turns 2 into 0.
    ens->a.propdesc[0].status.wmode = 3;
    ens->a.propdesc[1].status.wmode = 2;
    ZBresetEnsWritemodes(ens);
    EXPECT_EQ(ens->a.propdesc[0].status.wmode, 3u);
    EXPECT_EQ(ens->a.propdesc[1].status.wmode, 0u);
    // The order matters: the first call marks the properties, and the second forces output for
    // those marked.
    ZBmarkEnsembleProperties(ens);
    ZBforceMarkedPropOutput(ens);
    EXPECT_EQ(ens->b.propdesc[2].status.filewrite, 1u);
    EXPECT_EQ(ZBlockPropertyData(major(), def("A_LABEL"), 0, nullptr), 1);
    EXPECT_EQ(ens->a.propdesc[1].status.locked, 1u);
    EXPECT_EQ(ZBunlockPropertyData(major(), def("A_LABEL"), nullptr), 1);
    EXPECT_EQ(ens->a.propdesc[1].status.locked, 0u);
    // The ensemble has no group list, so there is no slot to make automatic; the call fails with 0
    // and leaves error 44.
    EXPECT_EQ(ZBsetPropAutomatic(major(), def("G_TESTGRP"), 1, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 44);
    // This locks the list as a whole, which is kept in the list's own status and not only in its
    // descriptors.
    ZBsetChemobjListLocks(&ens->b);
    ZBresetAllLocks(ens);
    EXPECT_EQ(ens->b.status.locked, 0u);
    // The reset clears the lock but remembers in oldlocked that the list was locked before.
    EXPECT_EQ(ens->b.status.oldlocked, 1u);
    EXPECT_EQ(ens->b.propdesc[0].status.locked, 0u);
}

TEST_F(Status, InvalidationFreesAutomaticSlotsKeepTheirValues) {
    PropDefinitionP gone = zbtest_def("A_TESTGONE", P_ATOM, P_STRING);
    PropDefinitionP kept = zbtest_def("A_TESTKEPT", P_ATOM, P_INT);
    PropDefinitionP locked = zbtest_def("A_TESTLOCKED", P_ATOM, P_INT);
    // All three answer to the same kind of edit, so whatever differs afterwards comes from the
    // automatic mark or the lock alone.
    for (PropDefinitionP d : {gone, kept, locked}) d->pinvalmode = INVAL_ATOMCHANGE;
    zkit_chemobj *atom = zbtest_add_atom(ens);
    PropAccess pg, pk, pl;
    ASSERT_EQ(ZBattachPropPS(gone, major(), ATTACH_MARKVALID, nullptr, &pg), 1);
    ASSERT_EQ(ZBattachPropPS(kept, major(), ATTACH_MARKVALID, nullptr, &pk), 1);
    ASSERT_EQ(ZBattachPropPS(locked, major(), ATTACH_MARKVALID | ATTACH_LOCK, nullptr, &pl), 1);
    // A text value owns memory, so the purge has to release it and clear the pointer in the atom's
    // cell, which is checked below.
    ZBreplaceStringPacValue(&pg, atom, "a value", nullptr);
    // 11 differs from the default 0, so a recomputed cell can be told from one left as it was.
    atom->pval[pk.slot].l = 11;
    ASSERT_EQ(ZBsetPropAutomatic(major(), kept, 1, nullptr), 1);
    // Taken after the attachment, so giving up the slot must lower it by exactly one.
    int count = ZBgetPropRefcount(gone);

    // A locked list keeps everything; a ring edit on the ring list is nothing.
    ZBsetChemobjListLocks(&ens->a);
    ZBupdateChemobjListProps(&ens->a, INVAL_ATOMCHANGE);
    EXPECT_EQ(ens->a.propdesc[pg.slot].ps, gone);
    ZBresetChemobjListLocks(&ens->a);
    // With the list lock gone, this slot's own lock is the only thing that protects it from the
    // edit below.
    ens->a.propdesc[pl.slot].status.locked = 1;
    EXPECT_EQ(ZBupdateChemobjListProps(&ens->r, INVAL_RING), 1);
    ZBupdateChemobjListProps(&ens->a, INVAL_BONDCHANGE);  // mask does not meet
    EXPECT_EQ(ens->a.propdesc[pg.slot].ps, gone);

    ZBupdateChemobjListProps(&ens->a, INVAL_ATOMCHANGE);
    zbtest_last_error();
    // A descriptor without a definition is a free slot; the purge gives up the whole slot and does
    // not just drop its valid mark.
    EXPECT_EQ(ens->a.propdesc[pg.slot].ps, nullptr);
    EXPECT_EQ(atom->pval[pg.slot].S.s, nullptr);
    EXPECT_EQ(ZBgetPropRefcount(gone), count - 1);
    // The automatic property keeps its place, so slot numbers held by others remain right.
    EXPECT_EQ(ens->a.propdesc[pk.slot].ps, kept);
    // The automatic slot is recomputed at once; without a method that
    // gives the defaults.
    EXPECT_EQ(ens->a.propdesc[pk.slot].status.valid, 1u);
    EXPECT_EQ(ens->a.propdesc[pk.slot].status.origin, static_cast<unsigned>(PROPORIGIN_DEFAULT));
    EXPECT_EQ(atom->pval[pk.slot].l, 0);
    EXPECT_EQ(ens->a.propdesc[pl.slot].status.valid, 1u);
    // plookup is indexed by the property's number and covers only numbers below plookuplimit, so
    // it must not be read for larger ones. An entry of 0 means that no slot is recorded, as
    // expected for the purged property.
    if (locked->pid < static_cast<PropCode>(globcontrol.plookuplimit)) {
        EXPECT_EQ(ens->plookup[gone->pid], 0);
        EXPECT_NE(ens->plookup[kept->pid], 0);
    }
    // Runs the ensemble-wide pass over a list that now has a freed slot in it.
    ZBcheckEnsProps(ens, INVAL_ATOMCHANGE);
}

TEST_F(Status, InvalidationAndLookupReachSlotsPastTheFirstDescriptors) {
    // Slots taken one after another, past the first descriptor vector: an
    // edit purges the last one and a scan finds it.
    zbtest_add_atom(ens);
    std::vector<PropDefinitionP> defs;
    std::vector<PropAccess> pacs(40);
    for (int i = 0; i < 40; i++) {
        std::string name = "A_TESTMARK" + std::to_string(i);
        PropDefinitionP d = zbtest_def(name.c_str(), P_ATOM, P_INT);
        // Only the last of the 40 answers to the edit. A walk that stops early leaves it in place,
        // and one that ignores the mode also purges its neighbour, checked at the end.
        d->pinvalmode = i == 39 ? INVAL_ATOMCHANGE : INVAL_NEVER;
        ASSERT_EQ(ZBattachPropPS(d, major(), ATTACH_MARKVALID, nullptr, &pacs[i]), 1);
        defs.push_back(d);
    }
    int last = pacs[39].slot;
    // Forty properties held at once need forty different slots, so the last is at least number 39.
    ASSERT_GE(last, 39);
    EXPECT_EQ(ZBfindChemobjListPropertySlot(defs[39], &ens->a, 0, 1), last);
    ZBupdateChemobjListProps(&ens->a, INVAL_ATOMCHANGE);
    EXPECT_EQ(ens->a.propdesc[last].ps, nullptr);
    // The lookup must not find the old slot again once its descriptor is free.
    EXPECT_EQ(ZBfindChemobjListPropertySlot(defs[39], &ens->a, 0, 0), -1);
    EXPECT_EQ(ens->a.propdesc[pacs[38].slot].ps, defs[38]);
}

TEST_F(Status, DatasetStatistics) {
    PropDefinitionP d = def("E_TESTNUM");
    // Builds a dataset with one ensemble for each value, takes the statistics, checks the
    // deletability marks on the way and takes everything down again. The outputs go to the
    // caller's variables, so they can be checked after the dataset is gone.
    auto stats = [&](std::initializer_list<double> values, long *n, double *sum, double *mean,
                     double *sd) {
        zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
        std::vector<zkit_ens *> members;
        for (double v : values) {
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            PropAccess pac;
            EXPECT_EQ(ZBattachPropPS(d, reinterpret_cast<zkit_majorobj *>(e), 2, nullptr, &pac), 1);
            // For a property of the ensemble class the value lies in the ensemble's own pval, not
            // in that of an atom.
            e->pval[pac.slot].d = v;
            EXPECT_EQ(ZBappendChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(e), 0, nullptr), 1);
            members.push_back(e);
        }
        int r = ZBgetDatasetValueStats(ds, d, -1, -1, nullptr, n, sum, mean, sd);
        // The call returns the state before the change: 1 here, as objects start out deletable,
        // and 0 when it is turned back on below. The mark reaches the dataset and its members
        // alike.
        EXPECT_EQ(ZBsetObjectDeletability(ds, 0, 0), 1);
        for (zkit_ens *e : members) EXPECT_TRUE(e->status & MAJOROBJ_UNDELETABLE);
        EXPECT_TRUE(ds->status & MAJOROBJ_UNDELETABLE);
        EXPECT_EQ(ZBsetObjectDeletability(ds, 1, 0), 0);
        EXPECT_FALSE(members[0]->status & MAJOROBJ_UNDELETABLE);
        while (ds->d.first) ZBunlinkChemobjFromChemobjList(&ds->d, ds->d.first, 0);
        // The members have been unlinked by now, so the ensembles and the emptied dataset are
        // released separately, each once.
        for (zkit_ens *e : members) zbtest_release_ens(e);
        zbtest_free_dataset(ds);
        return r;
    };
    long n;
    double sum, mean, sd;
    // A single value is the edge case for the deviation: n - 1 is 0, and the result must be 0 and
    // not the outcome of a division by it.
    ASSERT_EQ(stats({4.5}, &n, &sum, &mean, &sd), 1);
    EXPECT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(mean, sum);
    EXPECT_EQ(sd, 0.0);
    // The mean is 2 and the squared differences are 1, 0 and 1. Their sum 2 divided by n - 1 = 2
    // gives a deviation of exactly 1; dividing by n = 3 would give about 0.816.
    ASSERT_EQ(stats({1, 2, 3}, &n, &sum, &mean, &sd), 1);
    EXPECT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(mean, 2.0);
    EXPECT_DOUBLE_EQ(sd, 1.0);
    // Large, nearly equal values: the one-pass formula loses everything here.
    ASSERT_EQ(stats({1e9 + 1, 1e9 + 2, 1e9 + 3}, &n, &sum, &mean, &sd), 1);
    // The squares are near 1e18, where neighbouring doubles lie more than 100 apart, so a
    // difference of sums of squares loses the small spread. It can even come out negative, and its
    // root is then not a number.
    EXPECT_FALSE(std::isnan(sd));
    EXPECT_NEAR(sd, 1.0, 1e-6);

    // The property is checked before the dataset is used, so even a null dataset gives the error
    // about the property. A text property has no statistics: error 426.
    EXPECT_EQ(ZBgetDatasetValueStats(nullptr, def("E_TESTTEXT"), -1, -1, nullptr, &n, &sum, &mean,
                                     &sd),
              0);
    EXPECT_EQ(zbtest_last_error(), 426);
    char msg[256];
    // An atom property has no single value for each member of a dataset, so its class is refused
    // with error 208 and a message that names it.
    EXPECT_EQ(ZBgetDatasetValueStats(nullptr, def("A_TESTNUM"), -1, -1, nullptr, &n, &sum, &mean,
                                     &sd),
              0);
    EXPECT_EQ(zbtest_last_error(msg, sizeof msg), 208);
    EXPECT_STREQ(msg, "Illegal property class for property A_TESTNUM");
}

TEST_F(Status, ClassListsBitsAndValidMarks) {
    // With 0 as third argument the call only looks, and gives null when the list is not there;
    // with 1 it makes the list.
    EXPECT_EQ(ZBfindPropertyChemobjList(def("G_TESTGRP"), major(), 0, nullptr), nullptr);
    zkit_control *g = ZBfindPropertyChemobjList(def("G_TESTGRP"), major(), 1, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->typedata->pobjclass, P_GROUP);
    // Asking for creation again must return the list already made, not add a second one for the
    // same class.
    EXPECT_EQ(ZBfindPropertyChemobjList(def("G_TESTGRP"), major(), 1, nullptr), g);
    // The ensemble's and the atoms' lists are part of the ensemble itself, so they are found
    // without asking for creation.
    EXPECT_EQ(ZBfindPropertyChemobjList(def("E_TESTNUM"), major(), 0, nullptr), &ens->e);
    EXPECT_EQ(ZBfindPropertyChemobjList(def("A_TESTNUM"), major(), 0, nullptr), &ens->a);

    PropAccess pac = numbers({0x7F, 0x30});
    // The mask names the bits to clear: 0x7F without 0x0F is 0x70, while 0x30 has none of these
    // bits and stays as it is.
    ASSERT_EQ(ZBclearPropertyBits(&pac, 0x0F, 0), 1);
    EXPECT_EQ(ens->a.first->pval[pac.slot].l, 0x70);
    EXPECT_EQ(ens->a.last->pval[pac.slot].l, 0x30);

    PropAccess fresh;
    // Attached without a valid mark and with an empty origin, so both changes made by the next
    // call can be seen.
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTW2"), major(), 0, nullptr, &fresh), 1);
    ZBsetEnsPropsValid(ens);
    EXPECT_EQ(ens->a.propdesc[fresh.slot].status.valid, 1u);
    EXPECT_EQ(ens->a.propdesc[fresh.slot + 1].status.valid, 1u);
    EXPECT_EQ(ens->a.propdesc[fresh.slot].status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
}

// The status set of every list: each descriptor valid, an empty origin
// made the file's, other origins kept, known extremes released; a run of
// one descriptor and a run of two alike.
TEST_F(Status, EnsembleMarkedValidReleasesExtremesAndFillsEmptyOrigins) {
    // One starting state: the property, whether known extremes are recorded first, and the origin
    // of its descriptors.
    struct Case {
        const char *prop;
        bool extremes;
        unsigned origin;
    };
    const Case cases[] = {
        {"A_TESTNUM", false, PROPORIGIN_EMPTY}, {"A_TESTNUM", true, PROPORIGIN_EMPTY},
        {"A_TESTNUM", true, PROPORIGIN_CALC},   {"A_TESTNUM", false, PROPORIGIN_DEFAULT},
        {"A_TESTW2", true, PROPORIGIN_EMPTY},   {"A_TESTW2", false, PROPORIGIN_CALC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prop) + (c.extremes ? " with extremes" : "") + " origin " +
                     std::to_string(c.origin));
        PropAccess pac;
        ASSERT_EQ(ZBattachProp(ZBPROP(c.prop), major(), 0, nullptr, &pac), 1);
        // The width comes from the attached definition; values of 1 or less count as one
        // descriptor, so the loops run at least once.
        const int w = pac.ps && pac.ps->pslotwidth > 1 ? pac.ps->pslotwidth : 1;
        zkit_propdesc *d = &ens->a.propdesc[pac.slot];
        // Sets the starting state on each descriptor of the run by hand, whatever the attachment
        // left there.
        for (int k = 0; k < w; k++) {
            d[k].status.valid = 0;
            d[k].status.origin = c.origin;
        }
        if (c.extremes) {
            PropValue v = pv_null;
            v.l = 7;
            ASSERT_EQ(ZBsetMaximum(&pac, &v, 1), 1);
            ASSERT_EQ(ZBsetMinimum(&pac, &v, 1), 1);
            // Makes sure the mark was really set, since the check for 0 at the end would otherwise
            // hold without anything being released.
            ASSERT_EQ(d[0].status.maxvalid, 1u);
        }
        ASSERT_EQ(ZBsetEnsPropsValid(ens), 1);
        // Only an empty origin is replaced; a computed or default value keeps its history.
        const unsigned origin = c.origin == PROPORIGIN_EMPTY ? PROPORIGIN_FILE : c.origin;
        for (int k = 0; k < w; k++) {
            EXPECT_EQ(d[k].status.valid, 1u) << k;
            EXPECT_EQ(d[k].status.origin, origin) << k;
            EXPECT_EQ(d[k].status.maxvalid, 0u) << k;
            EXPECT_EQ(d[k].status.minvalid, 0u) << k;
        }
        // Gives the slot back, so the next case attaches afresh instead of meeting the valid marks
        // of this one.
        ZBfreePropSlot(&ens->a, pac.slot, ens->context);
    }
}

TEST_F(Status, EnsembleWalksReachTheDescriptorsBelowTheSlotMark) {
    // A definition put by hand into one descriptor of the ensemble's own
    // list: the ensemble-wide walks see it exactly when it lies below the
    // list's slot mark (0 and 4095: no bound; a mark past the descriptors
    // bounds nothing).
    struct Case {
        int count;
        unsigned mark;
        int slot;
        bool seen;
    };
    // A mark m from 1 up lets the walks reach slots 0 to m - 2. With 3, slot 1 is seen and slot 2
    // is not; with 1, not even slot 0; with 4094, slot 4092 is the last. The mark 100 on 8
    // descriptors leaves all of them in reach, and the walk must still end at the vector's own
    // end.
    const Case cases[] = {
        {8, 0, 5, true},        {8, 1, 0, false},       {8, 3, 1, true},
        {8, 3, 2, false},       {8, 7, 5, true},        {8, 6, 5, false},
        {8, 4095, 7, true},     {8, 100, 7, true},      {4100, 4095, 4098, true},
        {4100, 0, 4099, true},  {4100, 4094, 4092, true}, {4100, 4094, 4093, false},
    };
    PropDefinitionP num = def("E_TESTNUM");
    ASSERT_NE(num, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " descriptors, mark " << c.mark << ", slot " << c.slot);
        // Must come before the reference to the descriptor is taken, as enlarging may move the
        // vector.
        ASSERT_EQ(ZBenlargePropdescVector(&ens->e, c.count, nullptr), 1);
        ASSERT_GT(static_cast<int>(ens->e.status.pvslot_alloc), c.slot);
        // The mark and the descriptor's status are saved here because all cases work on the same
        // list.
        const unsigned mark = ens->e.status.slotmark;
        ens->e.status.slotmark = c.mark;
        zkit_propdesc &d = ens->e.propdesc[c.slot];
        const auto status = d.status;
        // Written by hand and not attached, so that the slot mark set above is not adjusted by an
        // attachment.
        d.ps = num;
        d.status.origin = PROPORIGIN_EMPTY;
        // Both marks start at 1, so a walk that reaches the descriptor can be seen clearing them.
        d.status.scopevalid = 1;
        d.status.nondefvalid = 1;
        EXPECT_EQ(ZBsetEnsPropsValid(ens), 1);
        EXPECT_EQ(d.status.valid, c.seen ? 1u : 0u);
        EXPECT_EQ(d.status.origin, static_cast<unsigned>(c.seen ? PROPORIGIN_FILE : PROPORIGIN_EMPTY));
        EXPECT_EQ(ZBclearAllEnsFiltersAndMinMax(ens), 1);
        EXPECT_EQ(d.status.scopevalid, c.seen ? 0u : 1u);
        EXPECT_EQ(d.status.nondefvalid, c.seen ? 0u : 1u);
        // The definition was never properly attached, so it has to be gone before the next case
        // and before the ensemble is released.
        d.ps = nullptr;
        d.status = status;
        ens->e.status.slotmark = mark;
    }
}

TEST_F(Status, HighestInstanceOfAMultiProperty) {
    // 0 says that no instance is present, so the first one counts as 1 and a further one as 2.
    EXPECT_EQ(ZBfindHighestMultiProperty(major(), "M_NATOMS", nullptr), 0);
    ens->m.status.setup = 1;  // slots count only on a list that is set up
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("M_NATOMS"), major(), ATTACH_MARKVALID, nullptr, &pac), 1);
    EXPECT_EQ(ZBfindHighestMultiProperty(major(), "M_NATOMS", nullptr), 1);
    // ATTACH_INSTANCE asks for a further slot beside the one already there. Where this cannot be
    // had, the rest is skipped and not failed.
    if (ZBattachProp(ZBPROP("M_NATOMS"), major(), ATTACH_INSTANCE | ATTACH_MARKVALID, nullptr,
                     &pac) != 1)
        GTEST_SKIP() << "derived instance definitions not available";
    EXPECT_EQ(ZBfindHighestMultiProperty(major(), "M_NATOMS", nullptr), 2);
}

TEST_F(Status, MetadataCopies) {
    PropMetadata a, b;
    // Comes before the members are filled in, so those not set here have a defined value when the
    // record is copied and freed.
    ZBinitPropMetadata(&a);
    // Texts and arrays come from the library's own allocation calls, because ZBfreePropMetadata
    // releases them later.
    a.parameters = ZBdupString("x=1", nullptr);
    a.flags = 0x40;
    // The cleared block leaves highbounds null, which makes the copy deal with a missing array
    // beside an existing one.
    a.dim = static_cast<Dimensionality *>(ZBcalloc(sizeof(Dimensionality)));
    a.dim->ndim = 2;
    a.dim->lowbounds = static_cast<double *>(ZBmalloc(2 * sizeof(double)));
    a.dim->lowbounds[0] = 1;
    a.dim->lowbounds[1] = 2;
    a.dim->unit = ZBdupString("nm", nullptr);
    ASSERT_EQ(ZBdupPropMetadata(&b, &a, nullptr), 1);
    EXPECT_STREQ(b.parameters, "x=1");
    // The copy must have its own text; with a shared pointer, freeing both records below would
    // free the same block twice.
    EXPECT_NE(b.parameters, a.parameters);
    EXPECT_EQ(b.flags, 0x40u);
    ASSERT_NE(b.dim, nullptr);
    EXPECT_EQ(b.dim->lowbounds[1], 2);
    EXPECT_EQ(b.dim->highbounds, nullptr);
    EXPECT_STREQ(b.dim->unit, "nm");
    ZBfreePropMetadata(&a, nullptr);
    ZBfreePropMetadata(&b, nullptr);
    // Freeing also resets the record, so no pointer to released memory stays in it.
    EXPECT_EQ(b.dim, nullptr);
    EXPECT_EQ(b.flags, 0u);
}

// The computation log: a suppressed log sends descriptors 1 and 2 to the
// null device until the reset; a file log never follows a symbolic link.
class CompLog : public ::testing::Test {
protected:
    // Compares device and inode, since the numbers of two descriptors differ even when both refer
    // to the same file. If either cannot be examined the answer is false.
    static bool same_file(int a, int b) {
        struct stat sa, sb;
        return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
               sa.st_ino == sb.st_ino;
    }
    void SetUp() override {
        // The library may have opened its null stream already. The flag remembers that this
        // fixture did it, so that TearDown closes only its own stream and clears the global
        // pointer.
        if (!globcontrol.nullfp) {
            globcontrol.nullfp = std::fopen("/dev/null", "w");
            opened = true;
        }
        // The duplicates stay on the original files while 1 and 2 are redirected, and serve as the
        // reference for whether the reset brought them back.
        orig1 = dup(1);
        orig2 = dup(2);
    }
    void TearDown() override {
        ::close(orig1);
        ::close(orig2);
        if (opened) {
            std::fclose(globcontrol.nullfp);
            globcontrol.nullfp = nullptr;
        }
    }
    int orig1 = -1, orig2 = -1;
    bool opened = false;
};

TEST_F(CompLog, SuppressedGoesToTheNullDeviceAndComesBack) {
    PropDefinitionP d = zbtest_def("E_TESTLOG", P_ENS, P_INT);
    d->plogmode = PROPLOG_SUPPRESSED;
    int so, se;
    // so and se receive what the matching reset needs to put descriptors 1 and 2 back.
    ASSERT_EQ(ZBinitPropCompLog(d, &so, &se), 1);
    // The results are only noted here and checked after the reset, because a failure message
    // printed now would itself go to the null device.
    bool to_null1 = same_file(1, fileno(globcontrol.nullfp));
    bool to_null2 = same_file(2, fileno(globcontrol.nullfp));
    FILE *logfp = globcontrol.proplogfp;
    EXPECT_EQ(ZBresetPropCompLog(d, so, se), 1);
    EXPECT_TRUE(to_null1);
    EXPECT_TRUE(to_null2);
    EXPECT_EQ(logfp, globcontrol.nullfp);
    EXPECT_TRUE(same_file(1, orig1));
    EXPECT_TRUE(same_file(2, orig2));

    d->plogmode = PROPLOG_DONTCARE;
    // With this mode nothing is redirected and the plain numbers 1 and 2 come back; the reset must
    // accept them and leave both descriptors open.
    ASSERT_EQ(ZBinitPropCompLog(d, &so, &se), 1);
    EXPECT_EQ(so, 1);
    EXPECT_EQ(se, 2);
    EXPECT_EQ(ZBresetPropCompLog(d, so, se), 1);
}

TEST_F(CompLog, TwoThreadsLeaveTheDescriptorsWhereTheyWere) {
    PropDefinitionP d = zbtest_def("E_TESTLOG2", P_ENS, P_INT);
    d->plogmode = PROPLOG_SUPPRESSED;
    // If the calls of the two threads could interleave, one might save the other's redirected
    // descriptors as the originals, and 1 and 2 would end up on the null device for good.
    auto worker = [&] {
        for (int i = 0; i < 200; i++) {
            int so, se;
            // The reset follows only a successful start, as so and se are not to be relied on
            // otherwise.
            if (ZBinitPropCompLog(d, &so, &se)) ZBresetPropCompLog(d, so, se);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_TRUE(same_file(1, orig1));
    EXPECT_TRUE(same_file(2, orig2));
}

TEST_F(CompLog, FileLogRefusesLinksAndIsPrivate) {
    char dir[] = "/tmp/zbcomplogXXXXXX";
    // mkdtemp writes the final name into the array, which is why dir is a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/log.txt";
    std::string target = std::string(dir) + "/target";
    std::string link = std::string(dir) + "/link";
    PropDefinitionP d = zbtest_def("E_TESTLOG3", P_ENS, P_INT);
    // Done before the path is exchanged: from here on the test frees plogfile and puts its own
    // allocated copy in its place.
    ZBdynamizePropDefinition(d, 0);
    d->plogmode = PROPLOG_FILEWRITE;
    ZBfree(d->plogfile);
    d->plogfile = ZBdupString(file.c_str(), nullptr);
    int so, se;
    ASSERT_EQ(ZBinitPropCompLog(d, &so, &se), 1);
    // stdout may keep this line in its buffer, so it reaches the log only if it is flushed before
    // descriptor 1 goes back.
    std::fprintf(stdout, "logged line\n");
    ASSERT_EQ(ZBresetPropCompLog(d, so, se), 1);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Read and write for the owner only, with nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    EXPECT_TRUE(same_file(1, orig1));

    // The target is an ordinary writable file, so the refusal below can only come from the link
    // that leads to it.
    int fd = ::open(target.c_str(), O_CREAT | O_WRONLY, 0600);
    ::close(fd);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ZBfree(d->plogfile);
    d->plogfile = ZBdupString(link.c_str(), nullptr);
    d->plogmode = PROPLOG_FILEAPPEND;
    EXPECT_EQ(ZBinitPropCompLog(d, &so, &se), 0);
    // A failed start must leave the descriptors as they were, since no reset follows it.
    EXPECT_TRUE(same_file(1, orig1));
    ZBfree(d->plogfile);
    d->plogfile = ZBdupString(dir, nullptr);  // a directory is no regular file
    EXPECT_EQ(ZBinitPropCompLog(d, &so, &se), 0);
    unlink(link.c_str());
    unlink(target.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

// A computation inside another (a dependency computed for it) logs as its
// own definition says and then gives the outer one its log back: the outer
// file's stream is the log again, and is closed at the outer reset, whatever
// the inner log was.
TEST_F(CompLog, ANestedLogGivesTheOuterFileBackAndLeavesNoStreamOpen) {
    char dir[] = "/tmp/zbcomplogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string outer_file = std::string(dir) + "/outer.txt";
    const std::string inner_file = std::string(dir) + "/inner.txt";
    PropDefinitionP outer = zbtest_def("E_TESTLOGOUT", P_ENS, P_INT);
    PropDefinitionP inner = zbtest_def("E_TESTLOGIN", P_ENS, P_INT);
    ZBdynamizePropDefinition(outer, 0);
    ZBdynamizePropDefinition(inner, 0);
    outer->plogmode = PROPLOG_FILEWRITE;
    ZBfree(outer->plogfile);
    outer->plogfile = ZBdupString(outer_file.c_str(), nullptr);
    ZBfree(inner->plogfile);
    inner->plogfile = ZBdupString(inner_file.c_str(), nullptr);
    // The inner log is tried as a second file, as the null device and as standard output; the
    // outer one must come back after each.
    for (PropLogMode mode : {PROPLOG_FILEWRITE, PROPLOG_SUPPRESSED, PROPLOG_STDOUT}) {
        inner->plogmode = mode;
        // Counted for each mode separately, so a stream left open is reported for the mode that
        // caused it.
        const int before = open_descriptors();
        int so, se, iso, ise;
        // (what is seen while the descriptors are redirected is told after)
        ASSERT_EQ(ZBinitPropCompLog(outer, &so, &se), 1);
        FILE *outer_log = globcontrol.proplogfp;
        // Starts and resets are nested like brackets: the inner pair lies wholly inside the outer
        // one, and each pair keeps its own saved values.
        const int inner_init = ZBinitPropCompLog(inner, &iso, &ise);
        const int inner_reset = inner_init ? ZBresetPropCompLog(inner, iso, ise) : 0;
        FILE *after_inner = globcontrol.proplogfp;
        // Ends the redirection before the other checks, so that their messages reach the real
        // output.
        EXPECT_EQ(ZBresetPropCompLog(outer, so, se), 1);
        EXPECT_EQ(inner_init, 1) << mode;
        EXPECT_EQ(inner_reset, 1) << mode;
        EXPECT_NE(outer_log, nullptr);
        // The very same stream must be back, not a new one on the same file, as the outer reset
        // has to close it.
        EXPECT_EQ(after_inner, outer_log) << mode;
        EXPECT_EQ(open_descriptors(), before) << mode;
        EXPECT_TRUE(same_file(1, orig1));
        EXPECT_TRUE(same_file(2, orig2));
    }
    unlink(outer_file.c_str());
    unlink(inner_file.c_str());
    rmdir(dir);
}

TEST_F(CompLog, ThreadsNestingLoggedComputationsEachGetTheirOwnOuterLogBack) {
    // Each thread runs a logged computation inside a logged one, over and
    // over: the inner reset gives it its own outer log back, what it writes
    // lands in its own files, and no descriptor stays open.
    char dir[] = "/tmp/zbcomplogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    constexpr int kThreads = 2;
    constexpr int kRounds = 200;
    std::vector<std::string> files;
    PropDefinitionP defs[kThreads][2];
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < 2; ++k) {
            const std::string n = std::to_string(t) + (k ? "in" : "out");
            // The outer path is added before the inner one, so thread t finds its outer file at 2
            // * t and its inner file at 2 * t + 1.
            files.push_back(std::string(dir) + "/" + n + ".txt");
            PropDefinitionP d = zbtest_def(("E_TESTLOGT" + n).c_str(), P_ENS, P_INT);
            ZBdynamizePropDefinition(d, 0);
            d->plogmode = PROPLOG_FILEWRITE;
            ZBfree(d->plogfile);
            d->plogfile = ZBdupString(files.back().c_str(), nullptr);
            defs[t][k] = d;
        }
    // Taken before the threads start, as they open and close descriptors while they run.
    const int before = open_descriptors();
    // One counter for each thread, written by that thread alone and read after the joins, so no
    // atomic is needed.
    int wrong[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string in_line = "inner " + std::to_string(t) + "\n";
            const std::string out_line = "outer " + std::to_string(t) + "\n";
            for (int r = 0; r < kRounds; ++r) {
                int so, se, iso, ise;
                // After a failed start the round is given up without a reset, since there is
                // nothing to put back.
                if (ZBinitPropCompLog(defs[t][0], &so, &se) != 1) {
                    wrong[t]++;
                    continue;
                }
                FILE *outer_log = globcontrol.proplogfp;
                if (ZBinitPropCompLog(defs[t][1], &iso, &ise) == 1) {
                    // Writes to the descriptor itself, because the buffer of stdout is shared by
                    // the threads and could carry a line into the other's file.
                    if (write(1, in_line.data(), in_line.size()) < 0) wrong[t]++;
                    ZBresetPropCompLog(defs[t][1], iso, ise);
                } else {
                    wrong[t]++;
                }
                if (globcontrol.proplogfp != outer_log) wrong[t]++;
                // Written after the inner reset, so the line lands in the outer file only if
                // descriptor 1 was really given back to it.
                if (write(1, out_line.data(), out_line.size()) < 0) wrong[t]++;
                ZBresetPropCompLog(defs[t][0], so, se);
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_TRUE(same_file(1, orig1));
    EXPECT_TRUE(same_file(2, orig2));
    // A file that cannot be opened gives an empty text, which then fails the comparison with the
    // expected line.
    auto content = [](const std::string &path) {
        std::string text;
        if (FILE *fp = std::fopen(path.c_str(), "r")) {
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
            std::fclose(fp);
        }
        return text;
    };
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << t;
        // (each file is written anew at each round)
        EXPECT_EQ(content(files[2 * t]), "outer " + std::to_string(t) + "\n") << t;
        // One line is expected, not 200, and only this thread's own: a line of the other thread
        // would show that the redirections got mixed.
        EXPECT_EQ(content(files[2 * t + 1]), "inner " + std::to_string(t) + "\n") << t;
    }
    for (const std::string &f : files) unlink(f.c_str());
    rmdir(dir);
}

}  // namespace
