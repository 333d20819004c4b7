// Access records: empty records, slot search by the direct lookup entry and
// by scanning, and the report of a corrupted slot.
#include "zorbek.h"
#include "zb_objfree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

// Puts property definitions into the descriptor slots of a structure by hand and checks which slot
// the access calls then report. Each fixture test gets a fresh structure with at least four
// descriptors, stores definitions in propdesc and, where the direct path is wanted, a slot number
// in plookup[190], the entry of E_SMILES. The result comes back in a PropAccess record, which
// stays empty when the property is not found.
PropDefinitionP def(const char *s) { return ZBgetPropDefinition(reinterpret_cast<PropArg>(s), 2); }

class Access : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        ASSERT_EQ(ZBenlargePropdescVector(&ens->e, 4, nullptr), 1);
        ens->e.status.setup = 1;
        ens->e.status.slotmark = 0;  // descriptors are filled by hand: scans see them all
    }
    void TearDown() override {
        // The tests store definition pointers without raising their prefcount, so the slots and
        // the lookup entry are emptied before the structure is freed.
        for (int i = 0; i < 4; ++i) ens->e.propdesc[i].ps = nullptr;
        ens->plookup[190] = 0;
        zbtest_free_ens(ens);
    }
    zkit_ens *ens = nullptr;
};

TEST_F(Access, EmptyRecords) {
    ErrorFuncP ef = reinterpret_cast<ErrorFuncP>(0x10);
    PropAccess a, b;
    // A nonzero pattern proves that the call itself writes the fields checked below.
    std::memset(&a, 0x5a, sizeof a);
    std::memset(&b, 0x5a, sizeof b);
    ZBinitPacs(ef, &a, &b, static_cast<PropAccessP>(nullptr));
    for (PropAccess *p : {&a, &b}) {
        EXPECT_EQ(p->slot, -1);
        EXPECT_EQ(p->ctl, nullptr);
        EXPECT_EQ(p->ps, nullptr);
        EXPECT_EQ(p->flags, 0ul);
        EXPECT_EQ(p->errfunc, ef);
        EXPECT_EQ(ZBpacIsInitialized(p), 0);
    }
    ZBinitPac(nullptr, nullptr);
}

TEST_F(Access, SlotsByLookupEntryAndScan) {
    PropDefinitionP smi = def("E_SMILES"), id = def("E_IDENT"), big = def("M_NATOMS/2");
    ASSERT_NE(big, nullptr);
    ens->e.propdesc[2].ps = smi;
    // A lookup entry is the slot number plus one, with 0 for no entry, so 3 leads to slot 2.
    ens->plookup[190] = 3;
    ens->e.propdesc[1].ps = id;  // no lookup entry: found by the scan
    PropAccess pac;
    ASSERT_EQ(ZBfindPropertyOnChemobjList(smi, &ens->e, 0, nullptr, &pac), 1);
    EXPECT_EQ(pac.slot, 2);
    EXPECT_EQ(pac.ctl, &ens->e);
    EXPECT_EQ(pac.ps, smi);
    EXPECT_EQ(pac.modcount, ens->e.modcount);
    EXPECT_EQ(pac.iteratorcp, ens->e.first);
    EXPECT_EQ(ZBpacIsInitialized(&pac), 1);
    EXPECT_EQ(ZBfindChemobjListPropertySlot(id, &ens->e, 0, 0), 1);
    // With a last argument of 1 only valid slots count, and the valid bit of slot 1 was not set.
    EXPECT_EQ(ZBfindChemobjListPropertySlot(id, &ens->e, 0, 1), -1);  // not valid
    EXPECT_EQ(ZBfindChemobjListPropertySlot(def("E_NAME"), &ens->e, 0, 0), -1);
    EXPECT_EQ(ZBgetPropertyAccess(190, &ens->e, nullptr, &pac), 1);
    EXPECT_EQ(pac.slot, 2);
    EXPECT_EQ(ZBgetPropertyAccess(reinterpret_cast<PropArg>("E_SMILES"), &ens->e, nullptr, &pac), 1);
    // Unlike the slot search above, this call does not find E_IDENT by scanning, although slot 1
    // holds it.
    EXPECT_EQ(ZBgetPropertyAccess(1, &ens->e, nullptr, &pac), 0);  // no entry for E_IDENT
    EXPECT_EQ(ZBfillPropAccessStructure(&ens->e, 1, &pac), 1);
    EXPECT_EQ(pac.ps, id);
    EXPECT_EQ(ZBfillPropAccessStructure(&ens->e, 99, &pac), 0);
    EXPECT_EQ(pac.ps, id);  // unchanged
}

TEST_F(Access, ListNotSetUpGivesAnEmptyRecord) {
    ens->e.propdesc[0].ps = def("E_SMILES");
    ens->plookup[190] = 1;
    // With setup at 0 the contents do not count, even though slot 0 and its lookup entry agree on
    // E_SMILES.
    ens->e.status.setup = 0;
    PropAccess pac;
    EXPECT_EQ(ZBfindPropertyOnChemobjList(def("E_SMILES"), &ens->e, 0, nullptr, &pac), 0);
    EXPECT_EQ(pac.slot, -1);
    EXPECT_EQ(pac.ctl, nullptr);
}

TEST_F(Access, CorruptedSlotIsReportedAtOnce) {
    ens->e.propdesc[0].ps = def("E_IDENT");
    ens->e.propdesc[0].status.valid = 1;
    ens->plookup[190] = 1;  // claims E_SMILES lives in slot 0
    PropAccess pac;
    // Drops any earlier error, so the code read afterwards belongs to the call under test.
    ZBgetLastError(1, nullptr, 0);
    testing::internal::CaptureStderr();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZBfindPropertyOnChemobjList(def("E_SMILES"), &ens->e, 0, nullptr, &pac), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 495);
    EXPECT_NE(err.find("E_IDENT / E_SMILES"), std::string::npos) << err;
    // The definition found in the slot comes first (1, E_IDENT), the one asked for second (190,
    // E_SMILES).
    EXPECT_NE(err.find("slot is 0 pid1 1 pid2 190"), std::string::npos) << err;
    EXPECT_EQ(pac.slot, -1);
    // The same slot, not valid: simply not found, no report.
    ens->e.propdesc[0].status.valid = 0;
    ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(ZBfindPropertyOnChemobjList(def("E_SMILES"), &ens->e, 0, nullptr, &pac), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 0);
}

}  // namespace
