// Attaching properties: the default slots of a new ensemble, reuse and
// further instances of a run, unknown properties, auxiliary lists, the
// value flags, defaults on locked runs and the defaults a new atom gets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_propslots.h"

namespace {

class Attach : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        zbtest_def("M_NATOMS", P_MOL, P_INT);
        zbtest_def("A_ELEMENT", P_ATOM, P_INT, "1");
        zbtest_def("G_TESTGROUP", P_GROUP, P_INT);
        zbtest_def("A_TESTSTR", P_ATOM, P_STRING, "dflt");
        zbtest_def("A_TESTBADDEFAULT", P_ATOM, P_INT, "not a number");
        zbtest_def("A_TESTLATEDEFAULT", P_ATOM, P_INT, "7");
    }
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
    }
    void TearDown() override { zbtest_release_ens(ens); }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    static PropDefinitionP def(const char *n) { return ZBgetPropDefinition(ZBPROP(n), 2); }
    int lookup(const char *n) { return ens->plookup[def(n)->pid]; }
    zkit_ens *ens = nullptr;
};

TEST_F(Attach, NewEnsembleHasItsSixSlotsValidAndEmpty) {
    struct Row {
        const char *name;
        zkit_control *list;
        int slot;
        long code;  // the built-in code
    } rows[] = {{"A_TYPE", &ens->a, 0, 23},  {"A_LABEL", &ens->a, 1, 46},
                {"B_TYPE", &ens->b, 0, 55},  {"B_ORDER", &ens->b, 1, 57},
                {"B_LABEL", &ens->b, 2, 64}, {"M_LABEL", &ens->m, 0, 72}};
    bool builtin = def("A_TYPE")->pid == 23;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        PropDefinitionP d = def(r.name);
        const zkit_propdesc &desc = r.list->propdesc[r.slot];
        EXPECT_EQ(desc.ps, d);
        EXPECT_EQ(desc.status.valid, 1u);
        EXPECT_EQ(desc.status.origin, static_cast<unsigned>(PROPORIGIN_EMPTY));
        EXPECT_EQ(ens->plookup[d->pid], r.slot + 1);
        if (builtin) {
            EXPECT_EQ(static_cast<long>(d->pid), r.code);
        }
    }
    int nonzero = 0;
    for (int i = 0; i <= globcontrol.plookuplimit; i++) nonzero += ens->plookup[i] != 0;
    EXPECT_EQ(nonzero, 6);
    // A second ensemble raises each definition's count once more.
    int before = ZBgetPropRefcount(def("B_ORDER"));
    zkit_ens *other = ZBcreateEns(0, nullptr, nullptr);
    EXPECT_EQ(ZBgetPropRefcount(def("B_ORDER")), before + 1);
    zbtest_release_ens(other);
    EXPECT_EQ(ZBgetPropRefcount(def("B_ORDER")), before);
}

// A thread left without a per-thread slot of the definition (other threads
// hold them all) fails to attach it and leaves no trace of it on the list:
// the code-to-slot entry stays empty, so a slot another property takes
// afterwards is never taken for the first one.
TEST_F(Attach, AThreadWithoutASlotOfTheDefinitionLeavesTheListAlone) {
    PropDefinitionP d = zbtest_def("A_TESTNOSLOT", P_ATOM, P_INT, "5");
    zbtest_def("A_TESTTAKER", P_ATOM, P_INT, "9");
    ASSERT_NE(d, nullptr);
    const int refs = d->prefcount;
    SlotHolders held(d);
    int attached = -2;
    std::thread t([&] {
        ZBregisterLibraryThread();
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        attached = ZBattachProp(ZBPROP("A_TESTNOSLOT"), major(), ATTACH_SETDEFAULT, nullptr, &pac);
        ZBunregisterLibraryThread();
    });
    t.join();
    held.let_go();
    EXPECT_EQ(attached, 0);
    EXPECT_EQ(lookup("A_TESTNOSLOT"), 0);
    EXPECT_EQ(d->prefcount, refs);
    PropAccess taker, again;
    ZBinitPacs(nullptr, &taker, &again, static_cast<PropAccessP>(nullptr));
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTTAKER"), major(), ATTACH_SETDEFAULT, nullptr, &taker), 1);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTNOSLOT"), major(), ATTACH_SETDEFAULT, nullptr, &again), 1);
    EXPECT_NE(again.slot, taker.slot);
    EXPECT_EQ(ens->a.propdesc[taker.slot].ps, def("A_TESTTAKER"));
}

TEST_F(Attach, SecondAttachReusesTheRunAndInstanceFlagMakesANewOne) {
    PropAccess pac;
    EXPECT_EQ(ZBattachProp(ZBPROP("M_NATOMS"), major(), 0, nullptr, &pac), 1);
    int slot = pac.slot;
    EXPECT_EQ(pac.ctl, &ens->m);
    EXPECT_EQ(ZBattachProp(ZBPROP("M_NATOMS"), major(), 0, nullptr, &pac), 2);
    EXPECT_EQ(pac.slot, slot);
    uint32_t highest = globcontrol.propdb.maxcode;
    int r = ZBattachProp(ZBPROP("M_NATOMS"), major(), ATTACH_INSTANCE, nullptr, &pac);
    if (!def("M_NATOMS/2")) GTEST_SKIP() << "derived instance definitions not available";
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(pac.ps->author.itemname, "M_NATOMS/2");
    EXPECT_NE(pac.slot, slot);
    EXPECT_EQ(pac.baseps, def("M_NATOMS"));
    // The new definition takes the next free code (229 in a fresh database).
    EXPECT_EQ(pac.ps->pid, highest + 1);
    EXPECT_EQ(pac.ps->pflags & MULTI, MULTI);
    // A third instance follows on the same list.
    ASSERT_EQ(ZBattachProp(ZBPROP("M_NATOMS"), major(), ATTACH_INSTANCE, nullptr, &pac), 1);
    EXPECT_STREQ(pac.ps->author.itemname, "M_NATOMS/3");
}

TEST_F(Attach, UnknownCodesAndNamesAreReported) {
    PropAccess pac;
    char text[256];
    EXPECT_EQ(ZBattachProp(99999, major(), 0, nullptr, &pac), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 43);
    EXPECT_STREQ(text, "Property ID 99999 unknown");
    EXPECT_EQ(pac.slot, -1);
    EXPECT_EQ(pac.ctl, nullptr);
    EXPECT_EQ(ZBattachProp(ZBPROP("E_NOSUCH"), major(), 0, nullptr, &pac), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 44);
    EXPECT_STREQ(text, "Property `E_NOSUCH' is unknown");
}

TEST_F(Attach, GroupPropertyCreatesTheGroupList) {
    ASSERT_EQ(ens->nauxctl, 0);
    PropAccess pac;
    EXPECT_EQ(ZBattachProp(ZBPROP("G_TESTGROUP"), major(), 0, nullptr, &pac), 1);
    ASSERT_EQ(ens->nauxctl, 1);
    EXPECT_EQ(pac.ctl, ens->auxctl[0]);
    EXPECT_EQ(ens->auxctl[0]->typedata->pobjclass, P_GROUP);
}

TEST_F(Attach, HighCodesLeaveTheLookupAlone) {
    PropDefinitionP d = zbtest_def("A_TESTHIGH", P_ATOM, P_INT);
    ASSERT_NE(d, nullptr);
    // Raise the code past the lookup limit, as definitions made later get.
    while (static_cast<int>(d->pid) < globcontrol.plookuplimit) {
        std::string n = "A_TESTFILL" + std::to_string(d->pid);
        d = zbtest_def(n.c_str(), P_ATOM, P_INT);
    }
    uint16_t before[8];
    std::memcpy(before, ens->plookup, sizeof before);
    PropAccess pac;
    EXPECT_EQ(ZBattachPropPS(d, major(), 0, nullptr, &pac), 1);
    EXPECT_GE(static_cast<int>(d->pid), globcontrol.plookuplimit);
    EXPECT_EQ(std::memcmp(before, ens->plookup, sizeof before), 0);
    int nonzero = 0;
    for (int i = 0; i <= globcontrol.plookuplimit; i++) nonzero += ens->plookup[i] != 0;
    EXPECT_EQ(nonzero, 6);
}

// The value flags: which values the run ends up with, for a new run and for
// one attached already whose string values are "old".
TEST_F(Attach, ValueFlags) {
    ZBsetPropertyDatatype(def("A_TESTSTR"), P_STRING, nullptr);
    struct Row {
        int flags;
        bool existing;
        const char *value;  // nullptr: null value
        unsigned origin;
        bool valid;
    } rows[] = {
        {ATTACH_SETDEFAULT, false, "dflt", PROPORIGIN_EMPTY, false},
        {ATTACH_SETDEFAULT, true, "dflt", PROPORIGIN_EMPTY, false},
        {ATTACH_SETNULL, true, nullptr, PROPORIGIN_EMPTY, false},
        {ATTACH_NEWDEFAULT, false, "dflt", PROPORIGIN_EMPTY, false},
        {ATTACH_NEWDEFAULT, true, "old", PROPORIGIN_EMPTY, false},
        {ATTACH_NEWNULL, true, "old", PROPORIGIN_EMPTY, false},
        {ATTACH_SETDEFAULT | ATTACH_MARKVALID, false, "dflt", PROPORIGIN_DEFAULT, true},
        {ATTACH_MARKVALID, false, nullptr, PROPORIGIN_EMPTY, true},
        {ATTACH_SETDEFAULT | ATTACH_SETNULL, true, "dflt", PROPORIGIN_EMPTY, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << r.flags << (r.existing ? " existing" : ""));
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        auto *m = reinterpret_cast<zkit_majorobj *>(e);
        zkit_chemobj *atom = zbtest_add_atom(e);
        PropAccess pac;
        if (r.existing) {
            ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), m, 0, nullptr, &pac), 1);
            ZBreplaceStringPacValue(&pac, atom, "old", nullptr);
        }
        EXPECT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), m, r.flags, nullptr, &pac), r.existing ? 2 : 1);
        const PropValue &v = atom->pval[pac.slot];
        if (r.value) {
            EXPECT_STREQ(v.S.s, r.value);
        } else {
            EXPECT_EQ(v.S.s, nullptr);
        }
        EXPECT_EQ(e->a.propdesc[pac.slot].status.origin, r.origin);
        EXPECT_EQ(e->a.propdesc[pac.slot].status.valid, r.valid ? 1u : 0u);
        zbtest_release_ens(e);
    }
}

TEST_F(Attach, LockFlagAndDefaultsOnALockedRun) {
    zkit_chemobj *atom = zbtest_add_atom(ens);
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), major(), ATTACH_LOCK, nullptr, &pac), 1);
    EXPECT_EQ(ens->a.propdesc[pac.slot].status.locked, 1u);
    EXPECT_EQ(ZBsetPropDefault(&pac, 0), 1);
    EXPECT_EQ(atom->pval[pac.slot].S.s, nullptr);
    ZBsetPacLock(&pac, 0);
    EXPECT_EQ(ZBsetPropDefault(&pac, 0), 1);
    EXPECT_STREQ(atom->pval[pac.slot].S.s, "dflt");
    EXPECT_EQ(ZBsetPropDefault(&pac, 3), 1);
    EXPECT_EQ(atom->pval[pac.slot].S.s, nullptr);
}

TEST_F(Attach, OwnCompoundGivesEachMemberItsOwnValue) {
    PropDefinitionP d = zbtest_def("A_TESTCPD", P_ATOM, P_COMPOUND);
    ZBdynamizePropDefinition(d, 0);
    ZBfree(d->subfields);
    d->subfields = ZBdupString("a:int b:int", nullptr);
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(d, nullptr), 1);
    PropValue dv = pv_null;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&dv, d, 1, nullptr), 1);
    ZBfreePropValue(&d->default_pval, P_COMPOUND, nullptr, nullptr);
    d->default_pval = dv;
    d->pstatus |= PS_DEFAULTDECODED;
    zkit_chemobj *a1 = zbtest_add_atom(ens);
    zkit_chemobj *a2 = zbtest_add_atom(ens);
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTCPD"), major(), ATTACH_SETDEFAULT, nullptr, &pac), 1);
    EXPECT_EQ(a1->pval[pac.slot].c.fdata, a2->pval[pac.slot].c.fdata);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTCPD"), major(), ATTACH_OWNCOMPOUND, nullptr, &pac), 2);
    EXPECT_NE(a1->pval[pac.slot].c.fdata, a2->pval[pac.slot].c.fdata);
    EXPECT_NE(a1->pval[pac.slot].c.fdata, d->default_pval.c.fdata);
}

TEST_F(Attach, NewAtomGetsEachSlotsDefault) {
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_ELEMENT"), major(), ATTACH_MARKVALID, nullptr, &pac), 1);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), major(), 0, nullptr, nullptr), 1);
    zkit_chemobj *atom = zbtest_add_atom(ens);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->pval[pac.slot].l, 1);
    PropAccess spac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), major(), 0, nullptr, &spac), 2);
    EXPECT_STREQ(atom->pval[spac.slot].S.s, "dflt");
    EXPECT_EQ(atom->ok[pac.slot], 0);
}

// A list without members has no cell to fill, but a default that cannot be
// decoded still fails the attach, and one decoded by the attach reaches
// the atoms added later.
TEST_F(Attach, DefaultsOfAListWithoutMembers) {
    ASSERT_EQ(ens->a.first, nullptr);
    PropAccess pac;
    EXPECT_EQ(ZBattachProp(ZBPROP("A_TESTBADDEFAULT"), major(), ATTACH_SETDEFAULT, nullptr, &pac), 0);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTLATEDEFAULT"), major(), ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                           nullptr, &pac),
              1);
    EXPECT_EQ(ens->a.propdesc[pac.slot].status.valid, 1u);
    EXPECT_EQ(ens->a.propdesc[pac.slot].status.origin, static_cast<unsigned>(PROPORIGIN_DEFAULT));
    zkit_chemobj *atom = zbtest_add_atom(ens);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->pval[pac.slot].l, 7);
    // Again on the list that now has a member: the value is set again.
    atom->pval[pac.slot].l = 3;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTLATEDEFAULT"), major(), ATTACH_SETDEFAULT, nullptr, &pac), 2);
    EXPECT_EQ(atom->pval[pac.slot].l, 7);
}

// An atom that still belongs to another ensemble gives back the values of
// that ensemble's slots and takes the new list's defaults.
TEST_F(Attach, AtomFromAnotherListTakesTheNewDefaults) {
    zkit_ens *other = ZBcreateEns(0, nullptr, nullptr);
    auto *om = reinterpret_cast<zkit_majorobj *>(other);
    PropAccess opac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), om, 0, nullptr, &opac), 1);
    zkit_chemobj *atom = zbtest_add_atom(other);
    ZBreplaceStringPacValue(&opac, atom, "from the other list", nullptr);

    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_ELEMENT"), major(), 0, nullptr, &pac), 1);
    ASSERT_EQ(ZBaddDefaultProperties(&ens->a, atom, nullptr), 1);
    EXPECT_EQ(atom->pval[pac.slot].l, 1);
    // The text was freed (ASan would report the leak) and the cells are the
    // new list's.
    ZBunlinkChemobjFromChemobjList(&other->a, atom, 0);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, atom, 0, nullptr), 1);
    EXPECT_EQ(atom->control, &ens->a);
    zbtest_release_ens(other);
}

// A new ensemble starts as a copy of a prebuilt empty one; a hook of its
// own makes the ensemble the ordinary way.  Both must come out alike: lists,
// descriptors, parameter texts, lookup table and the definitions'
// references.  A parameter text changed since the copy was prebuilt is the
// new ensemble's.
int hooked_defaults(zkit_ens *ens, ErrorFuncP ef) { return ZBattachEnsDefaultProperties(ens, ef); }

void expect_same_ensembles(zkit_ens *copied, zkit_ens *built) {
    zkit_control *lc[] = {&copied->a, &copied->b, &copied->e, &copied->m, &copied->r};
    zkit_control *lb[] = {&built->a, &built->b, &built->e, &built->m, &built->r};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(ZBctlTypeName(lb[i]));
        const zkit_control &c = *lc[i], &b = *lb[i];
        EXPECT_EQ(c.father, reinterpret_cast<zkit_majorobj *>(copied));
        EXPECT_EQ(c.n, b.n);
        EXPECT_EQ(c.bitsused, b.bitsused);
        EXPECT_EQ(c.modcount, b.modcount);
        EXPECT_EQ(c.typedata, b.typedata);
        EXPECT_EQ(std::memcmp(&c.status, &b.status, sizeof c.status), 0);
        ASSERT_NE(c.propdesc, b.propdesc);
        for (unsigned k = 0; k < b.status.pvslot_alloc; k++) {
            const zkit_propdesc &dc = c.propdesc[k], &db = b.propdesc[k];
            EXPECT_EQ(dc.ps, db.ps) << k;
            EXPECT_EQ(std::memcmp(&dc.status, &db.status, sizeof dc.status), 0) << k;
            if (db.metadata.parameters) {
                ASSERT_NE(dc.metadata.parameters, nullptr) << k;
                EXPECT_NE(dc.metadata.parameters, db.metadata.parameters) << k;
                EXPECT_STREQ(dc.metadata.parameters, db.metadata.parameters) << k;
            } else {
                EXPECT_EQ(dc.metadata.parameters, nullptr) << k;
            }
        }
    }
    EXPECT_EQ(copied->e.first, reinterpret_cast<zkit_chemobj *>(copied));
    EXPECT_EQ(copied->control, &copied->e);
    EXPECT_EQ(copied->globmodcount, built->globmodcount);
    EXPECT_EQ(std::memcmp(copied->plookup, built->plookup,
                          (static_cast<size_t>(globcontrol.plookuplimit) + 1) * sizeof(uint16_t)),
              0);
}

TEST_F(Attach, NewEnsembleIsACopyOfTheOrdinaryConstruction) {
    PropDefinitionP label = def("A_LABEL");
    const int refs = label->prefcount;
    EnsDefaultPropsHook old = ZBsetEnsDefaultPropsHook(hooked_defaults);
    zkit_ens *built = ZBcreateEns(0, nullptr, nullptr);
    ZBsetEnsDefaultPropsHook(old);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(label->prefcount, refs + 1);
    expect_same_ensembles(ens, built);

    char *saved = label->parameters;
    label->parameters = ZBdupString("start=7", nullptr);
    zkit_ens *copied = ZBcreateEns(0, nullptr, nullptr);
    ZBsetEnsDefaultPropsHook(hooked_defaults);
    zkit_ens *rebuilt = ZBcreateEns(0, nullptr, nullptr);
    ZBsetEnsDefaultPropsHook(old);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(label->prefcount, refs + 3);
    expect_same_ensembles(copied, rebuilt);
    EXPECT_STREQ(copied->a.propdesc[1].metadata.parameters, "start=7");
    ZBfree(label->parameters);
    label->parameters = saved;

    zbtest_release_ens(built);
    zbtest_release_ens(copied);
    zbtest_release_ens(rebuilt);
    EXPECT_EQ(label->prefcount, refs);
}

TEST_F(Attach, MultiAttachStopsAtTheFirstFailure) {
    PropAccess p1, p2;
    EXPECT_EQ(ZBattachMultiProp(major(), nullptr, ZBPROP("A_ELEMENT"), 0, &p1, ZBPROP("M_NATOMS"),
                                0, &p2, static_cast<PropArg>(0)),
              1);
    EXPECT_EQ(p1.ctl, &ens->a);
    EXPECT_EQ(p2.ctl, &ens->m);
    EXPECT_EQ(ZBattachMultiProp(major(), nullptr, ZBPROP("E_NOSUCH"), 0, &p1, ZBPROP("M_NATOMS"),
                                0, &p2, static_cast<PropArg>(0)),
              0);
    zbtest_last_error();
}

TEST_F(Attach, ArenaGrowsWhenAllSlotsAreTaken) {
    int n = ens->a.status.pvslot_alloc;
    for (int i = 0; i < n + 3; i++) {
        std::string name = "A_TESTARENA" + std::to_string(i);
        PropDefinitionP d = zbtest_def(name.c_str(), P_ATOM, P_INT);
        ASSERT_EQ(ZBattachPropPS(d, major(), 0, nullptr, nullptr), 1) << i;
    }
    EXPECT_GE(static_cast<int>(ens->a.status.pvslot_alloc), n + 5);
}

}  // namespace

// A run claimed where other slots were freed (one by one, or purged several
// at once by an edit) starts with the new definition's defaults on every
// member: the freed cells hold the null value and filter byte 0, which a
// zero default then takes as it is.
TEST(AttachAfterFree, FreedAndPurgedSlotsLeaveNullCellsToTheNextRun) {
    zbtest_ens_defaults();
    zbtest_def("A_TESTSTR", P_ATOM, P_STRING, "dflt");
    for (const char *n : {"A_TESTINTA", "A_TESTINTB", "A_TESTINTC", "A_TESTINTD"})
        zbtest_def(n, P_ATOM, P_INT, "0");
    zbtest_def("A_TESTINTTHREE", P_ATOM, P_INT, "3");
    ZBsetPropertyDatatype(ZBgetPropDefinition(ZBPROP("A_TESTSTR"), 2), P_STRING, nullptr);
    struct Row {
        const char *first;  // slot filled with values, then freed
        bool purge;         // freed by an edit with two more slots, else alone
        const char *next;   // attached afterwards
        long value;         // its default (ints)
    } rows[] = {
        {"A_TESTINTA", false, "A_TESTINTD", 0}, {"A_TESTINTA", true, "A_TESTINTD", 0},
        {"A_TESTSTR", false, "A_TESTINTD", 0},  {"A_TESTSTR", true, "A_TESTINTD", 0},
        {"A_TESTINTA", true, "A_TESTINTTHREE", 3}, {"A_TESTINTA", false, "A_TESTSTR", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << (r.purge ? " purged" : " freed") << ", then " << r.next);
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        auto *m = reinterpret_cast<zkit_majorobj *>(e);
        std::vector<zkit_chemobj *> atoms;
        for (int i = 0; i < 6; i++) atoms.push_back(zbtest_add_atom(e));
        std::vector<const char *> filled{r.first};
        if (r.purge) filled.insert(filled.end(), {"A_TESTINTB", "A_TESTINTC"});
        std::vector<int> slots;
        for (const char *name : filled) {
            PropAccess pac;
            ASSERT_EQ(ZBattachProp(ZBPROP(name), m, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 1);
            pac.ps->pinvalmode |= INVAL_BONDCHANGE;
            for (size_t i = 0; i < atoms.size(); i++) {
                if (pac.ps->pvtype == P_STRING) ZBreplaceStringPacValue(&pac, atoms[i], "old", nullptr);
                else atoms[i]->pval[pac.slot].l = static_cast<int32_t>(7 + i);
                atoms[i]->ok[pac.slot] = 1;
            }
            slots.push_back(pac.slot);
        }
        if (r.purge) ZBupdateChemobjListProps(&e->a, INVAL_BONDCHANGE);
        else ZBfreePropSlot(&e->a, slots[0], e->context);
        for (int slot : slots) {
            EXPECT_EQ(e->a.propdesc[slot].ps, nullptr);
            for (zkit_chemobj *o : atoms) {
                EXPECT_EQ(std::memcmp(&o->pval[slot], &pv_null, sizeof pv_null), 0);
                EXPECT_EQ(o->ok[slot], 0);
            }
        }
        PropAccess next;
        ASSERT_EQ(ZBattachProp(ZBPROP(r.next), m, ATTACH_SETDEFAULT, nullptr, &next), 1);
        EXPECT_EQ(next.slot, slots[0]);
        for (zkit_chemobj *o : atoms) {
            if (next.ps->pvtype == P_STRING) {
                EXPECT_STREQ(o->pval[next.slot].S.s, "dflt");
            } else {
                EXPECT_EQ(o->pval[next.slot].l, r.value);
            }
            EXPECT_EQ(o->ok[next.slot], 0);
        }
        for (const char *name : filled) ZBgetPropDefinition(ZBPROP(name), 2)->pinvalmode &= ~INVAL_BONDCHANGE;
        zbtest_release_ens(e);
    }
}

// An attach of one slot on each of an ensemble's own lists (ensemble,
// molecule, atom, bond, ring), with and without members: the access record,
// the code-to-slot entry, the status and every member's cell; then the slot
// attached again (nulls over the defaults), and a new run asked for.
TEST(AttachOwnLists, EachListTakesTheSlotItsTableNames) {
    zbtest_ens_defaults();
    struct Row {
        const char *name;
        PropObjectClass cls;
        int members;
    } rows[] = {
        {"E_TESTPLAIN", P_ENS, 1},  {"M_TESTPLAIN", P_MOL, 2},  {"M_TESTPLAINNONE", P_MOL, 0},
        {"A_TESTPLAIN", P_ATOM, 3}, {"A_TESTPLAINNONE", P_ATOM, 0}, {"B_TESTPLAIN", P_BOND, 2},
        {"R_TESTPLAIN", P_RING, 2}, {"R_TESTPLAINNONE", P_RING, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        PropDefinitionP d = zbtest_def(r.name, r.cls, P_INT, "5");
        ASSERT_NE(d, nullptr);
        // (codes past the table's end, made by the tests before this one in
        // the same run, are found by the list search instead)
        const bool table = static_cast<int64_t>(d->pid) < globcontrol.plookuplimit;
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        auto *m = reinterpret_cast<zkit_majorobj *>(e);
        zkit_control *list = r.cls == P_ENS ? &e->e : r.cls == P_MOL ? &e->m : r.cls == P_ATOM ? &e->a
                             : r.cls == P_BOND ? &e->b : &e->r;
        for (int i = 0; i < r.members && r.cls != P_ENS; i++) {
            zkit_chemobj *o = r.cls == P_MOL    ? ZBcreateMolecule(e->context, nullptr)
                              : r.cls == P_ATOM ? ZBcreateAtom(0, e->context, nullptr)
                              : r.cls == P_BOND ? ZBcreateBond(0, e->context, nullptr)
                                                : ZBcreateRing(0, e->context, nullptr);
            ASSERT_NE(zbtest_add_object(list, o), nullptr);
        }
        std::vector<zkit_chemobj *> members;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            members.push_back(o);
            if (r.cls == P_ENS) break;
        }
        ASSERT_EQ(static_cast<int>(members.size()), r.members);

        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_EQ(ZBattachPropPS(d, m, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 1);
        ASSERT_GE(pac.slot, 0);
        EXPECT_EQ(pac.ctl, list);
        EXPECT_EQ(pac.ps, d);
        EXPECT_EQ(pac.baseps, d);
        EXPECT_EQ(pac.iteratorcp, list->first);
        EXPECT_EQ(pac.modcount, list->modcount);
        EXPECT_EQ(pac.globmodcount, m->globmodcount);
        EXPECT_EQ(pac.flags, 0u);
        EXPECT_EQ(pac.localcp, nullptr);
        if (table) {
            EXPECT_EQ(e->plookup[d->pid], pac.slot + 1);
        }
        const zkit_propdesc &desc = list->propdesc[pac.slot];
        EXPECT_EQ(desc.ps, d);
        EXPECT_EQ(desc.status.valid, 1u);
        EXPECT_EQ(desc.status.origin, static_cast<unsigned>(PROPORIGIN_DEFAULT));
        EXPECT_EQ(desc.status.nthofset, 0u);
        for (zkit_chemobj *o : members) EXPECT_EQ(o->pval[pac.slot].l, 5);

        // (attached again: the same slot, its values nulled, not valid)
        PropAccess again;
        ZBinitPac(&again, nullptr);
        ASSERT_EQ(ZBattachPropPS(d, m, ATTACH_SETNULL, nullptr, &again), 2);
        EXPECT_EQ(again.slot, pac.slot);
        EXPECT_EQ(list->propdesc[again.slot].status.valid, 0u);
        EXPECT_EQ(list->propdesc[again.slot].status.origin, static_cast<unsigned>(PROPORIGIN_EMPTY));
        for (zkit_chemobj *o : members) EXPECT_EQ(o->pval[again.slot].l, 0);

        // (a new run: another descriptor, which the table names from now on)
        PropAccess fresh;
        ZBinitPac(&fresh, nullptr);
        ASSERT_EQ(ZBattachPropPS(d, m, ATTACH_NEWRUN | ATTACH_NEWDEFAULT, nullptr, &fresh), 1);
        EXPECT_NE(fresh.slot, pac.slot);
        if (table) {
            EXPECT_EQ(e->plookup[d->pid], fresh.slot + 1);
        }
        EXPECT_EQ(list->propdesc[fresh.slot].ps, d);
        for (zkit_chemobj *o : members) EXPECT_EQ(o->pval[fresh.slot].l, 5);
        zbtest_release_ens(e);
    }
}
