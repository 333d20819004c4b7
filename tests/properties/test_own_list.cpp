// Slots on an ensemble's own lists found with the list checked once for a
// group of inputs: the same answers as the checks made per input, over a
// table of list states and definitions where each check decides.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "properties/zkit_pstatus_int.h"
#include "zb_propslots.h"

// The library keeps its filter checks to itself; the definitions here have
// no filters, so that these are never asked.
namespace zb10 {
// ADD_FAILURE records the failure without leaving the function, so the false still goes back and
// the comparison under way runs to its end.
bool filters_can_wait(const zkit_propdef *, const zkit_control *) {
    ADD_FAILURE() << "a filter asked about";
    return false;
}
bool first_filter_can_wait(const PropFilter *, const zkit_control *) {
    ADD_FAILURE() << "a filter asked about";
    return false;
}
}  // namespace zb10

namespace {

// The definitions are registered once for the suite, while each test gets a new ensemble and
// releases it. What a test does to its lists therefore ends with that test.
class OwnList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        zbtest_def("A_OWNA", P_ATOM, P_INT);
        zbtest_def("A_OWNB", P_ATOM, P_INT);
        zbtest_def("A_OWNNONE", P_ATOM, P_INT);
        zbtest_def("B_OWNA", P_BOND, P_INT);
    }
    void SetUp() override { ens = ZBcreateEns(0, nullptr, nullptr); }
    void TearDown() override { zbtest_release_ens(ens); }
    // The calls under test take a zkit_majorobj, so the ensemble is handed over by its own
    // address. This holds only while a zkit_ens begins with the layout of a zkit_majorobj.
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    static PropDefinitionP def(const char *n) { return ZBgetPropDefinition(ZBPROP(n), 2); }
    zkit_ens *ens = nullptr;
};

struct Answer {
    int table, valid;
    zkit_control *ctl;
};

// Both ways, for ps on major with the list of class cls seen first.
void expect_same(zkit_majorobj *major, int cls, PropDefinitionP ps, const std::string &what,
                 std::set<int> &tables, std::set<int> &valids) {
    // The list is looked at anew in each call, after the caller has put its state in place. A
    // result kept from an earlier call would describe a different state from the one the per-input
    // checks see.
    const zb10::OwnListSeen seen = zb10::see_own_list(major, cls);
    zkit_control *c1 = nullptr, *c2 = nullptr, *c3 = nullptr, *c4 = nullptr;
    const int t1 = zb10::own_table_slot(ps, major, &c1);
    const int t2 = zb10::own_table_slot(seen, ps, major, &c2);
    EXPECT_EQ(t1, t2) << what;
    EXPECT_EQ(c1, c2) << what;
    const int v1 = zb10::valid_slot_in_place(ps, major, &c3);
    const int v2 = zb10::valid_slot_in_place(seen, ps, major, &c4);
    EXPECT_EQ(v1, v2) << what;
    // The control is compared only when a slot was found. On a negative answer the two ways may
    // leave different values behind.
    if (v1 >= 0) {
        EXPECT_EQ(c3, c4) << what;
    }
    PropAccess p1, p2;
    const bool f1 = zb10::valid_in_place(ps, major, nullptr, &p1);
    const bool f2 = zb10::valid_in_place(seen, ps, major, nullptr, &p2);
    EXPECT_EQ(f1, f2) << what;
    // p1 and p2 are declared without initial values, so their fields are read only after the call
    // reports success.
    if (f1) {
        EXPECT_EQ(p1.slot, p2.slot) << what;
        EXPECT_EQ(p1.ctl, p2.ctl) << what;
        EXPECT_EQ(p1.ps, p2.ps) << what;
    }
    // The answers are gathered so that the test can show at its end that the table reached the
    // different outcomes, and not just that two ways agreed on one of them.
    tables.insert(t1);
    valids.insert(v1);
}

// Crosses 13 list states with 10 definitions and 4 classes, which makes 520 comparisons. A_OWNA
// and A_OWNB get slots in the atom list and B_OWNA one in the bond list. A_OWNNONE is never
// attached, so it is a known definition without a slot.
TEST_F(OwnList, SameAnswersAsPerInputChecks) {
    PropAccess pa, pb, pbond;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_OWNA"), major(), ATTACH_MARKVALID, nullptr, &pa), 1);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_OWNB"), major(), 0, nullptr, &pb), 1);
    ASSERT_EQ(ZBattachProp(ZBPROP("B_OWNA"), major(), ATTACH_MARKVALID, nullptr, &pbond), 1);
    zbtest_add_atom(ens);
    PropDefinitionP a = def("A_OWNA"), b = def("A_OWNB"), none = def("A_OWNNONE"), bond = def("B_OWNA");
    ASSERT_TRUE(a && b && none && bond);
    zkit_control *atoms = &ens->a;
    ASSERT_EQ(atoms->propdesc[pa.slot].ps, a);
    // With its valid flag off, A_OWNB still has a table slot but no valid one, which separates the
    // two kinds of answer.
    atoms->propdesc[pb.slot].status.valid = 0;

    // Definitions: real ones, and copies that differ in one field each (a
    // copy is never the one its slot holds).
    zkit_propdef inst = *a, nopid = *a, highpid = *a, copy = *a, other = *a;
    inst.instance = 2;
    nopid.pid = 0;
    // The pid is the limit itself, the value where a check with < and one with <= would differ.
    highpid.pid = static_cast<decltype(highpid.pid)>(globcontrol.plookuplimit);
    other.pobjclass = P_MOL;
    const std::vector<std::pair<const char *, PropDefinitionP>> defs = {
        {"valid", a},        {"invalid", b},          {"no slot", none},       {"bond", bond},
        {"null", nullptr},   {"instance", &inst},     {"pid 0", &nopid},       {"pid past limit", &highpid},
        {"copy", &copy},     {"other class", &other},
    };

    // List states, each made and then undone.
    zkit_propdesc &da = atoms->propdesc[pa.slot];
    zkit_ens other_ens{};
    // Each keep is copied while this table is built, before any state is made, so a call with
    // false puts the original value back. The reference da stays bound to its descriptor even
    // while the propdesc pointer is null.
    const std::vector<std::pair<const char *, std::function<void(bool)>>> states = {
        {"as made", [](bool) {}},
        {"not set up", [&, keep = atoms->status.setup](bool on) { atoms->status.setup = on ? 0 : keep; }},
        {"no descriptors",
         [&, keep = atoms->propdesc](bool on) { atoms->propdesc = on ? nullptr : keep; }},
        {"no type data", [&, keep = atoms->typedata](bool on) { atoms->typedata = on ? nullptr : keep; }},
        {"other father",
         [&, keep = atoms->father](bool on) {
             atoms->father = on ? reinterpret_cast<zkit_majorobj *>(&other_ens) : keep;
         }},
        {"entry past slots",
         [&, keep = ens->plookup[a->pid]](bool on) {
             ens->plookup[a->pid] = on ? static_cast<std::remove_cv_t<decltype(keep)>>(zb10::nslots(atoms) + 1) : keep;
         }},
        {"entry none", [&, keep = ens->plookup[a->pid]](bool on) { ens->plookup[a->pid] = on ? 0 : keep; }},
        {"underway here", [&](bool on) { da.status.underway = on; }},
        {"underway elsewhere",
         [&](bool on) {
             da.status.underway = on;
             da.tid = on ? pthread_self() : 0;
         }},
        {"awaiting reply",
         [&](bool on) {
             da.status.underway = on;
             // Undoing writes 0 instead of a kept value, so these states count on the descriptor
             // being idle when the table is built.
             da.underwayuntil = on ? 1 : 0;
         }},
        {"scope not current", [&, keep = da.status.scopevalid](bool on) { da.status.scopevalid = on ? 0 : keep; }},
        {"failure remembered",
         [&, keep = major()->failure_memory.nused](bool on) { major()->failure_memory.nused = on ? 1 : keep; }},
        {"not an ensemble",
         [&, keep = ens->e.typedata](bool on) {
             // The ensemble itself now carries the type data of its atom list, so a check of what
             // kind of object major is has something to turn down.
             ens->e.typedata = on ? atoms->typedata : keep;
         }},
    };
    std::set<int> tables, valids;
    for (const auto &[sname, state] : states)
        for (const auto &[dname, ps] : defs)
            for (int cls : {int(P_ATOM), int(P_BOND), int(P_MOL), 99}) {
                // The state is made and undone around every single comparison, so no two states
                // ever overlap. The checks in expect_same are non-fatal, so a mismatch still
                // reaches the undo below.
                state(true);
                expect_same(major(), cls, ps, std::string(sname) + " / " + dname + " / " + std::to_string(cls),
                            tables, valids);
                state(false);
            }
    // (each kind of answer came up)
    EXPECT_TRUE(tables.count(-1) && tables.count(-2) && tables.count(pa.slot) && tables.count(pb.slot));
    EXPECT_TRUE(valids.count(-1) && valids.count(pa.slot));
    zkit_control *ctl = nullptr;
    // These expect fixed answers, not just agreement, and run with every state undone: A_OWNB has
    // a slot that is not valid, and B_OWNA is found through the bond list.
    EXPECT_EQ(zb10::valid_slot_in_place(zb10::see_own_list(major(), P_ATOM), b, major(), &ctl), -1);
    EXPECT_EQ(zb10::valid_slot_in_place(zb10::see_own_list(major(), P_BOND), bond, major(), &ctl), pbond.slot);

    // No major at all.
    std::set<int> t, v;
    // Fresh sets keep these answers apart from those above, so that the next line can demand -1
    // for every definition.
    for (const auto &[dname, ps] : defs) expect_same(nullptr, P_ATOM, ps, std::string("null major / ") + dname, t, v);
    EXPECT_EQ(v, std::set<int>{-1});
}

}  // namespace
