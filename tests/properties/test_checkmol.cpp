// Property reference checks, valence checks, hydrogen-only tests, the chain
// marker and unit conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "zb_editbuild.h"
#include "zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

// Shared fixture: editing_setup runs before each test, and the last error is read once with the
// result dropped. The tests then provoke an error and read its number straight afterwards, so
// another failing call must not come between the two.
class Checks : public ::testing::Test {
  protected:
    void SetUp() override {
        editing_setup();
        zbtest_last_error();
    }
};

// The outputs start at -1, so a field that ZBpropertyCheck leaves alone still reads -1. For index,
// -1 is also what a plain reference without parentheses gives; look at result before trusting it.
struct Ref {
    int result;
    PropDefinitionP ps = nullptr;
    int64_t index = -1;
    int instance = -1, attachment = -1, lock = -1;
};
// Passes no error function, so failures show up only as result 0 plus the number from
// zbtest_last_error. A lock reported in r.lock is not released here; that is up to the caller.
Ref check(const char *text, void *object = nullptr, int lockmode = 3) {
    Ref r;
    r.result = ZBpropertyCheck(object, text, lockmode, nullptr, &r.ps, &r.index, &r.instance,
                               &r.attachment, &r.lock);
    return r;
}

// The subfields are set and parsed only while the definition has none, so repeated calls reuse the
// first parse. alpha is field 0 and beta is field 1.
PropDefinitionP compound_vector() {
    PropDefinitionP ps = zbtest_def("A_TESTCV", P_ATOM, P_COMPOUNDVEC);
    if (!ps->subfields) {
        ps->subfields = ZBdupString("alpha:int beta:string", nullptr);
        ZBparsePropDefinitionCompoundFields(ps, nullptr);
    }
    return ps;
}

TEST_F(Checks, ReferenceErrors) {
    char text[256];
    EXPECT_EQ(check("A_NOSUCHPROPERTYX").result, 0);
    EXPECT_EQ(zbtest_last_error(), 44);
    EXPECT_EQ(check("A_ELEMENT(2)").result, 0);
    EXPECT_EQ(zbtest_last_error(), 264);
    Ref len = check("A_XYZ(length)");
    EXPECT_EQ(len.result, 1);
    EXPECT_EQ(len.index, 32766);
    compound_vector();
    Ref cv = check("A_TESTCV(2.beta)");
    ASSERT_EQ(cv.result, 1);
    // The element index sits below 32768 and the field number plus one is multiplied by 32768.
    // Here 2 + (1 + 1) * 32768 = 65538. The plus one keeps field 0 distinct from no field at all,
    // which is why A_TESTCV(3) is simply 3.
    EXPECT_EQ(cv.index, 2 + (1 + 1) * 32768);
    EXPECT_EQ(check("A_TESTCV(3)").index, 3);
    EXPECT_EQ(check("A_TESTCV(x.beta)").result, 0);
    EXPECT_EQ(zbtest_last_error(), 126);
    EXPECT_EQ(check("A_TESTCV(2.)").result, 0);
    EXPECT_EQ(zbtest_last_error(), 319);
    Ens ens("CC");
    // A bond is handed to an atom property, so the reference is well formed but the object class
    // does not match. The atom of the same ensemble passes below.
    EXPECT_EQ(check("A_ELEMENT", ens->b.first).result, 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 320);
    EXPECT_STREQ(text, "Property `A_ELEMENT' is not attached to required chemical object class `Bond'");
    Ref ok = check("A_ELEMENT", ens->a.first);
    EXPECT_EQ(ok.result, 1);
    EXPECT_EQ(ok.ps, ZBgetPropDefinitionFromID(kA_ELEMENT, 0));
    EXPECT_EQ(ok.index, -1);
    EXPECT_EQ(ok.attachment, 0);
}

namespace {
// A subfield parser of a value type: "north" and "south" are fields 0 and
// 1, "bad" is refused with an error of the parser's own, anything else -1.
const PropValue *g_seen = nullptr;
int64_t compass(PropValueP v, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    g_seen = v;
    if (std::strcmp(sub, "north") == 0) return 0;
    if (std::strcmp(sub, "south") == 0) return 1;
    // Subtracting one keeps a zero return from ZBerror from being taken for field 0, which is
    // "north".
    if (std::strcmp(sub, "bad") == 0) return ZBerror(ef, 319, sub) - 1;
    return -1;
}
}  // namespace

TEST_F(Checks, ValueTypesParseTheirOwnSubfields) {
    PropDefinitionP ps = zbtest_def("A_TESTPAIRS", P_ATOM, P_XYVEC);
    ASSERT_NE(ps, nullptr);
    ZBPvParseFunc saved = pvtab[P_XYVEC].parse;
    // pvtab is shared by all properties of this type, so the replacement affects more than
    // A_TESTPAIRS until the saved pointer is put back.
    pvtab[P_XYVEC].parse = compass;
    Ref r = check("A_TESTPAIRS(south)");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(g_seen, nullptr);  // no object, no value
    EXPECT_EQ(check("A_TESTPAIRS(length)").index, 32766);
    char text[256];
    EXPECT_EQ(check("A_TESTPAIRS(west)").result, 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 126);
    EXPECT_STREQ(text, "Syntax error in compound subfield `west' in property A_TESTPAIRS");
    // The parser's own error stands.
    EXPECT_EQ(check("A_TESTPAIRS(bad)").result, 0);
    EXPECT_EQ(zbtest_last_error(), 319);
    // With an object the parser sees the object's value.
    Ens ens("C");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // Attaching gives the atoms a value for this property and fills pac.slot, which the address
    // comparison below needs.
    ASSERT_GT(ZBattachPropPS(ps, reinterpret_cast<zkit_majorobj *>(ens.e), ATTACH_SETNULL, nullptr,
                             &pac),
              0);
    zkit_chemobj *atom = ens->a.first;
    EXPECT_EQ(check("A_TESTPAIRS(north)", atom).index, 0);
    // Compares addresses: the parser gets a pointer to the atom's own value, not to a copy.
    EXPECT_EQ(g_seen, &atom->pval[pac.slot]);
    pvtab[P_XYVEC].parse = saved;
    // Without the parser the type's own rules hold again.
    EXPECT_EQ(check("A_TESTPAIRS(2.y)").index, 2 + 2 * 32768);
}

TEST_F(Checks, CurrentOutsideAComputation) {
    // With a thread slot: error 318.
    EXPECT_EQ(check("current").result, 0);
    EXPECT_EQ(zbtest_last_error(), 318);
    // Without one: silently 0.
    int r = -1;
    // The lambda writes r by reference, so r may be read only after join. Starting at -1 shows
    // that the 0 really came from the call.
    std::thread t([&] { r = check("current").result; });
    t.join();
    EXPECT_EQ(r, 0);
}

// Modes 1 and 0 both report lock 1, which goes back to ZBunlockPropertyMutex together with the
// definition it belongs to. Mode 7 reports 0, so there is nothing to release.
TEST_F(Checks, LockTakenByModeAndReturned) {
    Ref w = check("A_ELEMENT", nullptr, 1);
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(w.lock, 1);
    EXPECT_EQ(ZBunlockPropertyMutex(w.ps, w.lock), 1);
    Ref r = check("A_ELEMENT", nullptr, 0);
    EXPECT_EQ(r.lock, 1);
    ZBunlockPropertyMutex(r.ps, r.lock);
    EXPECT_EQ(check("A_ELEMENT", nullptr, 7).lock, 0);
    // The structure: prefix changes the attachment to 1, whereas the bare A_ELEMENT gives 0.
    Ref a = check("structure:A_ELEMENT");
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.attachment, 1);
}

// One atom stands in for all the elements: each row overwrites its A_ELEMENT and passes valence
// and charge as arguments, so its real bonds play no part. For example, oxygen with valence 3 and
// charge 0 is refused, while nitrogen with valence 4 is accepted at charge +1.
TEST_F(Checks, AtomValences) {
    struct Case {
        int z, valence, charge, valid;
    } cases[] = {{6, 4, 0, 1}, {7, 4, 1, 1}, {6, 3, -1, 1}, {6, 3, 1, 1},
                 {5, 4, -1, 1}, {8, 3, 0, 0}, {8, 2, 0, 1}, {7, 3, 0, 1}};
    Ens ens("[C]");
    zkit_atom *a = heavy(ens)[0];
    PropAccess el;
    ZBinitPac(&el, nullptr);
    // Must come before the loop, since it fills the accessor through which ZBcheckAtomValence
    // reads the element.
    ASSERT_TRUE(ZBneedValid(ZBPROP(kA_ELEMENT), reinterpret_cast<zkit_majorobj *>(ens.e), nullptr,
                            &el));
    for (const Case &c : cases) {
        set(ens, a, kA_ELEMENT, c.z);
        EXPECT_EQ(ZBcheckAtomValence(a, &el, c.valence, c.charge), c.valid)
            << c.z << " " << c.valence << " " << c.charge;
    }
    // An element without a valence list is always valid.
    int none = 0;
    // Stops at the first element whose list is empty or starts with -1. Element 0 is not tried, so
    // none == 0 can mean that nothing was found.
    for (int z = 1; z <= ZB_MAXELEMENT && !none; z++)
        if (eldata[z].valences.count == 0 || eldata[z].valences.list[0] == -1) none = z;
    ASSERT_GT(none, 0);
    set(ens, a, kA_ELEMENT, none);
    EXPECT_EQ(ZBcheckAtomValence(a, &el, 9, 3), 1);

    // The ensemble count and the stored atoms.
    Ens odd("C[O](C)C.[O]");
    // Four entries, matching the limit of 4 passed to ZBcheckValence.
    zkit_atom *found[4] = {};
    EXPECT_EQ(ZBcheckValence(odd.e, 4, nullptr, found), 2);  // O with 3 bonds, bare O
    EXPECT_EQ(found[0], heavy(odd)[1]);
    // The same function also takes a single atom; the first carbon has no valence error, so the
    // count is 0.
    EXPECT_EQ(ZBcheckValence(heavy(odd)[0], 4, nullptr, found), 0);
    EXPECT_EQ(ZBcheckAtomValenceDirect(heavy(odd)[0], 0, nullptr), -1);
}

TEST_F(Checks, HydrogenOnly) {
    // Atoms 0 and 1 are the hydrogen molecule, 2 is the carbon, and the hydrogens of methane
    // follow from 3.
    Ens h2("[H][H].C");
    PropAccess el, type;
    // The null PropAccessP ends the argument list; the cast gives it the same pointer type as the
    // others.
    ZBinitPacs(nullptr, &el, &type, static_cast<PropAccessP>(nullptr));
    auto *m = reinterpret_cast<zkit_majorobj *>(h2.e);
    ASSERT_TRUE(ZBneedValid(ZBPROP(kA_ELEMENT), m, nullptr, &el));
    ASSERT_TRUE(ZBneedValid(ZBPROP(kA_TYPE), m, nullptr, &type));
    std::vector<zkit_atom *> at = atoms(h2);
    EXPECT_EQ(ZBhydrogenOnlyMol(at[0], &el, &type, 0), 1);
    EXPECT_EQ(ZBhydrogenOnlyMol(at[2], &el, &type, 0), 0);  // the carbon
    EXPECT_EQ(ZBhydrogenOnlyMol(at[3], &el, &type, 0), 0);  // a methane hydrogen
    // The accessors go in the opposite order to ZBhydrogenOnlyMol, type before element. One
    // methane is enough to make the whole ensemble fail.
    EXPECT_EQ(ZBhydrogenOnlyEns(&type, &el), 0);
    Ens only("[H][H]");
    // The accessors were filled for h2, so they are reset and filled again before use on another
    // ensemble.
    ZBinitPacs(nullptr, &el, &type, static_cast<PropAccessP>(nullptr));
    ZBneedValid(ZBPROP(kA_ELEMENT), reinterpret_cast<zkit_majorobj *>(only.e), nullptr, &el);
    ZBneedValid(ZBPROP(kA_TYPE), reinterpret_cast<zkit_majorobj *>(only.e), nullptr, &type);
    EXPECT_EQ(ZBhydrogenOnlyEns(&type, &el), 1);
}

// Supplies fixed values for the properties used in chain marking. The ring count first goes to all
// atoms and is then set back to 0 on hydrogens, so only heavy atoms keep it.
void chain_fixture(zkit_ens *ens, int ringcount) {
    attach_valid(ens, kA_FLAGS);
    attach_valid(ens, kA_RING_COUNT, ringcount);
    attach_valid(ens, kA_TERMINAL_DISTANCE, 3);
    for (zkit_atom *a : atoms(ens))
        if (get(ens, a, kA_ELEMENT) == 1) set(ens, a, kA_RING_COUNT, 0);
}

TEST_F(Checks, ChainMarking) {
    Ens pentane("CCCCC");
    chain_fixture(pentane, 0);
    // The result counts the five carbons, not the hydrogens.
    EXPECT_EQ(ZBhasChain(pentane, nullptr), 5);
    for (zkit_atom *a : atoms(pentane)) {
        // The mask 0x600000 covers two flag bits. Carbons must have only 0x200000 and hydrogens
        // only 0x400000, so a stray second bit fails too.
        const uint64_t f = getu(pentane, a, kA_FLAGS);
        if (get(pentane, a, kA_ELEMENT) == 6)
            EXPECT_EQ(f & 0x600000, 0x200000u);
        else
            EXPECT_EQ(f & 0x600000, 0x400000u);
    }
    // The SMILES closes a six-membered ring; with ring count 1 on its carbons no chain is found.
    Ens hexane("C1CCCCC1");
    chain_fixture(hexane, 1);
    EXPECT_EQ(ZBhasChain(hexane, nullptr), 0);
}

TEST_F(Checks, Units) {
    auto code = [](const char *u) { return ZBdecodeCaseEnum(u, ZB_UNIT_ENUM); };
    EXPECT_EQ(code("m"), 6);
    EXPECT_EQ(code("minutes"), 19);
    // Some rows need an offset as well as a factor: 300 - 273.15 = 26.85 and (212 - 32) * 5 / 9 =
    // 100. The year is 365.25 days of 86400 seconds. The tolerance is relative to the expected
    // result.
    struct Case {
        double value;
        const char *from, *to;
        double result;
    } cases[] = {{1, "cm", "m", 0.01},   {1, "kg", "mg", 1e6},  {1, "cal", "J", 4.184},
                 {300, "K", "C", 26.85}, {212, "F", "C", 100},  {1, "y", "s", 31557600},
                 {1, "h", "minutes", 60}, {1, "bar", "kPa", 100}};
    for (const Case &c : cases)
        EXPECT_NEAR(static_cast<double>(ZBunitConversion(c.value, code(c.from), code(c.to))),
                    c.result, std::fabs(c.result) * 1e-9)
            << c.from << " -> " << c.to;
    const long double back = ZBunitConversion(ZBunitConversion(291.5L, 11, 12), 12, 11);
    EXPECT_NEAR(static_cast<double>(back), 291.5, 1e-9);
    // Code 99 converts like metres here, so 1 becomes 100 cm.
    EXPECT_NEAR(static_cast<double>(ZBunitConversion(1, 99, code("cm"))), 100, 1e-9);
    // Units of different kinds give NaN, which equals nothing, itself included, so isnan is
    // needed.
    EXPECT_TRUE(std::isnan(static_cast<double>(ZBunitConversion(1, code("m"), code("kg")))));
    EXPECT_EQ(ZBcheckUnitConvertability(code("mm"), code("km")), 1);
    EXPECT_EQ(ZBcheckUnitConvertability(code("K"), code("F")), 1);
    EXPECT_EQ(ZBcheckUnitConvertability(code("s"), code("kg")), 0);
    EXPECT_EQ(ZBcheckUnitConvertability(7, 7), 1);
}

}  // namespace
