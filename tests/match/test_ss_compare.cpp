// Atom and bond comparison of the substructure matcher: tables of (query
// atom or bond, structure atom or bond, switches) and the answer, run on
// records prepared by the driver.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

// Checks the matcher's pairwise atom and bond tests apart from a full search, mostly by tables of
// cases. The atom and bond runners parse a query and a structure, pick one heavy atom or bond of
// each by its index, let the case edit the picked objects, and call the comparison from a callback
// while the record is prepared. Edits thus have to come before the record is set up, and both
// ensembles have to outlive it. Further tests keep one record over several runs to pin down when
// remembered answers may be used, and the last ones call the element list functions directly
// without any molecule.
constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

// The heavy atoms of an ensemble after the leading helium, in list order.
std::vector<zkit_atom *> heavy(zkit_ens *e, int code_element = kA_ELEMENT) {
    // The access record is initialised before ZBneed fills it, and its slot then locates the
    // element cell in every atom of this ensemble. A slot is looked up per ensemble here, not
    // carried over from another one.
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ZBneed(ZBPROP(code_element), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &el);
    std::vector<zkit_atom *> v;
    // Starting at the second atom drops the helium, so index 0 is the first heavy atom of the text
    // that follows it. An ensemble with no atoms gives an empty vector. Hydrogens are left out of
    // the count, so an index means the same atom whether or not hydrogens were added.
    for (zkit_chemobj *o = e->a.first ? e->a.first->next : nullptr; o; o = o->next)
        if (o->pval[el.slot].l != 1) v.push_back(reinterpret_cast<zkit_atom *>(o));
    return v;
}

// The bonds between heavy atoms, in list order.
std::vector<zkit_bond *> bonds(zkit_ens *e) {
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ZBneed(ZBPROP(kA_ELEMENT), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &el);
    std::vector<zkit_bond *> v;
    for (zkit_chemobj *o = e->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        // The member count is tested first, because only a two-atom bond is known to have the
        // atoms[0] and atoms[1] read after it. Bonds with another number of members are left out
        // and take no index.
        if (b->nbatoms == 2 && O(b->atoms[0])->pval[el.slot].l != 1 &&
            O(b->atoms[1])->pval[el.slot].l != 1)
            v.push_back(b);
    }
    return v;
}

// One row holds everything run_atom needs to build a fresh pair of ensembles, so no case sees the
// edits of another. The expected value is for the calling test: run_atom itself does not read it.
struct AtomCase {
    const char *name;
    const char *query;       // text after "[He]."; hydrogens are not added
    int qatom;               // heavy atom index
    std::function<void(zkit_ens *, zkit_atom *)> setup;
    const char *structure;   // text after "[He]."
    bool withh;              // structure hydrogens as atoms
    int satom;
    uint64_t cmpflags;
    int expected;
};

// The type code is put on the atom before the list is. The sign of an entry counts: the table has
// [-6,-7] accept O but not C, while [-6,7] accepts N and refuses O, since one positive entry makes
// the list name what is allowed.
void list_query(zkit_ens *e, zkit_atom *a, int code, std::vector<int32_t> list) {
    make_search_atom(e, a, code);
    set_list(e, a, list);
}

std::function<void(zkit_ens *, zkit_atom *)> type_code(int code) {
    // The code is captured by value because the returned function runs later, after type_code's
    // own parameter is gone.
    return [code](zkit_ens *e, zkit_atom *a) { make_search_atom(e, a, code); };
}

// Leaves the query atom as parsed, for cases where the element and the switches alone decide.
const auto none = [](zkit_ens *, zkit_atom *) {};

// The atoms are fetched with at(), so a wrong index in a row throws instead of reading past the
// vector. The query edit comes before with_record, since the record is prepared from the query as
// it then stands.
int run_atom(const AtomCase &c) {
    Smiles q((std::string("[He].") + c.query).c_str(), kNoH);
    Smiles s((std::string("[He].") + c.structure).c_str(), c.withh ? 0 : kNoH);
    zkit_atom *qa = heavy(q.ens).at(static_cast<size_t>(c.qatom));
    c.setup(q.ens, qa);
    zkit_atom *sa = heavy(s.ens).at(static_cast<size_t>(c.satom));
    // No row expects -7, so a callback that never ran shows up as a wrong answer as well as a
    // wrong count n.
    int got = -7;
    const int n = with_record(s.ens, q.ens, c.cmpflags, 0, 0,
                              [&](MatchP r) { got = ZBmatchAtom(sa, qa, nullptr, nullptr, r, 0, 0); });
    EXPECT_EQ(n, 1) << c.name;
    return got;
}

TEST(AtomComparison, TypeCodesElementsCountsAndRings) {
    // Where rows differ only in the switches, the switch is what is tested. Query bits 0x2 ask for
    // a hydrogen count of 1: CH2 with 2 fails, but passes with 0x20000000, which takes 1 as a
    // minimum. A terminal chain atom fits a ring atom by default and with 0x10000, but not with
    // 0x20000; the middle atom of CCC fails even with 0x10000. Rows that depend on hydrogens set
    // withh.
    const AtomCase cases[] = {
        {"any on O", "C", 0, type_code(1), "O", false, 0, 0, 1},
        {"list [-6,-7] on O", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 2, {-6, -7}); }, "O", false, 0, 0, 1},
        {"list [-6,-7] on C", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 2, {-6, -7}); }, "C", false, 0, 0, 0},
        {"list [-6,7] on N", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 2, {-6, 7}); }, "N", false, 0, 0, 1},
        {"list [-6,7] on C", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 2, {-6, 7}); }, "C", false, 0, 0, 0},
        {"list [-6,7] on O", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 2, {-6, 7}); }, "O", false, 0, 0, 0},
        {"empty list", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 2, {}); }, "C", false, 0, 0, 0},
        {"empty excllist", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 3, {}); }, "C", false, 0, 0, 1},
        {"excllist [6] on C", "C", 0, [](zkit_ens *e, zkit_atom *a) { list_query(e, a, 3, {6}); }, "C", false, 0, 0, 0},
        {"hetero on O", "C", 0, type_code(4), "O", false, 0, 0, 1},
        {"hetero on C", "C", 0, type_code(4), "C", false, 0, 0, 0},
        {"halogen on F", "C", 0, type_code(5), "F", false, 0, 0, 1},
        {"halogen on Cl", "C", 0, type_code(5), "Cl", false, 0, 0, 1},
        {"halogen on I", "C", 0, type_code(5), "I", false, 0, 0, 1},
        {"halogen on C", "C", 0, type_code(5), "C", false, 0, 0, 0},
        {"metal on Na", "C", 0, type_code(8), "[Na]", false, 0, 0, 1},
        {"metal on C", "C", 0, type_code(8), "C", false, 0, 0, 0},
        {"insulator on methane", "C", 0, type_code(13), "C", true, 0, 0, 1},
        {"insulator on methanol C", "C", 0, type_code(13), "CO", true, 0, 0, 0},
        {"acy on propane", "C", 0, type_code(22), "CCC", false, 1, 0, 1},
        {"acy on cyclohexane", "C", 0, type_code(22), "C1CCCCC1", false, 1, 0, 0},
        {"cbc on propane", "C", 0, type_code(42), "CCC", false, 1, 0, 0},
        {"cbc on cyclohexane", "C", 0, type_code(42), "C1CCCCC1", false, 1, 0, 1},
        {"cbc on benzene", "C", 0, type_code(42), "c1ccccc1", true, 1, 0, 1},
        {"ary on cyclohexane", "C", 0, type_code(44), "C1CCCCC1", false, 1, 0, 0},
        {"ary on benzene", "C", 0, type_code(44), "c1ccccc1", true, 1, 0, 1},
        {"har on benzene", "C", 0, type_code(52), "c1ccccc1", true, 1, 0, 1},
        {"har on cyclohexane", "C", 0, type_code(52), "C1CCCCC1", false, 1, 0, 0},
        {"group 2m on Sn", "C", 0, type_code(76), "[Sn]", false, 0, 0, 1},
        // Element switches on plain atoms.
        {"O on N", "O", 0, none, "N", false, 0, 0, 0},
        {"O on N, H/C only", "O", 0, none, "N", false, 0, 0x10000000000ull, 1},
        {"O on C, H/C only", "O", 0, none, "C", false, 0, 0x10000000000ull, 0},
        {"O on C, any pair", "O", 0, none, "C", false, 0, 0x200000000000ull, 1},
        // Hydrogen counts {1}.
        {"hcount 1 on CH2", "C", 0, [](zkit_ens *e, zkit_atom *a) { set_bits(e, kA_QUERY, a, "hydrogencount", 0x2); }, "CCC", true, 1, 0, 0},
        {"hcount 1+ on CH2", "C", 0, [](zkit_ens *e, zkit_atom *a) { set_bits(e, kA_QUERY, a, "hydrogencount", 0x2); }, "CCC", true, 1, 0x20000000, 1},
        {"hcount 1 on CH", "C", 0, [](zkit_ens *e, zkit_atom *a) { set_bits(e, kA_QUERY, a, "hydrogencount", 0x2); }, "CC(C)C", true, 1, 0, 1},
        // Ring size bit 0: chain atoms only.
        {"chain ringsize on ring", "C", 0, [](zkit_ens *e, zkit_atom *a) { set_bits(e, kA_QUERY, a, "ringsize", 0x1); }, "C1CCCCC1", false, 0, 0, 0},
        {"chain ringsize on chain", "C", 0, [](zkit_ens *e, zkit_atom *a) { set_bits(e, kA_QUERY, a, "ringsize", 0x1); }, "CCC", false, 0, 0, 1},
        // Ring counts: a terminal chain query atom on a ring atom.
        {"terminal on ring", "CC", 0, none, "C1CCCCC1", false, 0, 0, 1},
        {"terminal on ring, equal counts", "CC", 0, none, "C1CCCCC1", false, 0, 0x20000, 0},
        {"terminal on ring, lax counts", "CC", 0, none, "C1CCCCC1", false, 0, 0x10000, 1},
        {"middle on ring, lax counts", "CCC", 1, none, "C1CCCCC1", false, 0, 0x10000, 0},
    };
    for (const AtomCase &c : cases) EXPECT_EQ(run_atom(c), c.expected) << c.name;
}

TEST(AtomComparison, GroupCodes) {
    // Besides one or two elements inside and outside a group, the rows try 0 and 111, just outside
    // the range of element numbers, for two of the codes. Both have to give 0 rather than reach
    // past a table or count as a member.
    struct {
        int code, z, expected;
    } cases[] = {{56, 1, 0}, {56, 3, 1}, {76, 50, 1}, {76, 6, 0}, {82, 6, 1}, {82, 26, 0},
                 {57, 12, 1}, {71, 26, 1}, {79, 58, 1}, {80, 92, 1}, {56, 0, 0}, {56, 111, 0},
                 {82, 0, 0}, {82, 111, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ZBmatchCCSDAtomType(c.code, c.z), c.expected) << c.code << " " << c.z;
}

TEST(AtomComparison, QueryTreesAndScriptsNeverMatch) {
    // A "tclproc" names a script procedure; without an interpreter the
    // atom never matches and nothing is run.
    EXPECT_EQ(run_atom({"tclproc", "C", 0,
                        [](zkit_ens *e, zkit_atom *a) {
                            // The length is 4 and leaves out the terminating zero of the array.
                            PropValue v = pv_null;
                            char name[] = "proc";
                            v.S.s = name;
                            v.S.len = 4;
                            set_field(e, kA_QUERY, a, "tclproc", v);
                        },
                        "C", false, 0, 0, 0}),
              0);
    // The text NULL counts as no procedure at all, so the plain comparison of carbon with carbon
    // decides and gives 1. The value compared is the one outside the braces; the 0 inside the row
    // is not looked at.
    EXPECT_EQ(run_atom({"tclproc NULL", "C", 0,
                        [](zkit_ens *e, zkit_atom *a) {
                            PropValue v = pv_null;
                            char name[] = "NULL";
                            v.S.s = name;
                            v.S.len = 4;
                            set_field(e, kA_QUERY, a, "tclproc", v);
                        },
                        "C", false, 0, 0, 0}),
              1);
}

TEST(AtomComparison, MatchMemoryComputesEachPairOnce) {
    Smiles q("[He].C", kNoH), s("[He].CO", kNoH);
    zkit_atom *qa = heavy(q.ens)[0];
    std::vector<zkit_atom *> sa = heavy(s.ens);
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ZBneed(ZBPROP(kA_ELEMENT), reinterpret_cast<zkit_majorobj *>(s.ens), 0, nullptr, &el);
    std::vector<int> got;
    // The element cell is changed during the run to tell a remembered answer from a computed one.
    // The first two calls store 1 for carbon and 0 for oxygen. With the carbon's cell at 8, a last
    // argument of 1 still returns the stored 1, while 0 computes afresh and gives 0.
    with_record(s.ens, q.ens, 0x80000000000ull, 0, 0, [&](MatchP r) {
        got.push_back(ZBmatchAtom(sa[0], qa, nullptr, nullptr, r, 0, 1));
        got.push_back(ZBmatchAtom(sa[1], qa, nullptr, nullptr, r, 0, 1));
        // The carbon turns into an oxygen: the remembered answers hold.
        O(sa[0])->pval[el.slot].l = 8;
        got.push_back(ZBmatchAtom(sa[0], qa, nullptr, nullptr, r, 0, 1));
        got.push_back(ZBmatchAtom(sa[0], qa, nullptr, nullptr, r, 0, 0));
        // The cell is put back so that the second run starts from a carbon again; its first
        // expected answer is 1.
        O(sa[0])->pval[el.slot].l = 6;
    });
    EXPECT_EQ(got, (std::vector<int>{1, 0, 1, 0}));
    // Without the switch nothing is remembered.
    got.clear();
    // The same change of element now shows in the second call, 1 and then 0, although the last
    // argument asks for the result to be kept. The argument has an effect only together with the
    // switch.
    with_record(s.ens, q.ens, 0, 0, 0, [&](MatchP r) {
        got.push_back(ZBmatchAtom(sa[0], qa, nullptr, nullptr, r, 0, 1));
        O(sa[0])->pval[el.slot].l = 8;
        got.push_back(ZBmatchAtom(sa[0], qa, nullptr, nullptr, r, 0, 1));
        O(sa[0])->pval[el.slot].l = 6;
    });
    EXPECT_EQ(got, (std::vector<int>{1, 0}));
}

// The match memory is sized for the structure of the run: set from
// outside a run (between two, before the next structure is set up) it is
// refused, and the next run on a larger structure counts as a one-off match.
TEST(AtomComparison, MatchMemoryIsSetWithinARunOnly) {
    Smiles q("CO", kNoH), small("CO", kNoH), large((std::string(200, 'C') + "O").c_str(), kNoH);
    // One record serves three structures of 2, 201 and 3 heavy atoms in turn, which is what makes
    // the size of its memory matter. The query ensemble has to live until the record is freed at
    // the end.
    ssmatch r;
    ASSERT_NE(ZBinitSSMatchInfo(&r, O(q.ens), nullptr, 0x80000000000ull, 0, 0, 0, 0, 0, MATCH_ALL,
                                SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ZBmatchPreparedSS(O(small.ens), &r, 0, 0, nullptr), 1);
    ZBresetSSMatchInfo(&r);
    zkit_atom *far = nullptr;
    // Runs to the last atom of the 201, the oxygen. Its place in the list lies far beyond the two
    // atoms of the structure matched just before.
    for (zkit_chemobj *o = large.ens->a.first; o; o = o->next) far = reinterpret_cast<zkit_atom *>(o);
    EXPECT_EQ(ZBsetMatchMemoryBit(reinterpret_cast<zkit_atom *>(q.ens->a.first), far, &r, 1), 0);
    // CO fits the long chain only at its oxygen end, so the count is 1.
    EXPECT_EQ(ZBmatchPreparedSS(O(large.ens), &r, 0, 0, nullptr), 1);
    // Outside a run the structure of the last one may be gone: neither the
    // memory setter nor an atom comparison that keeps its result reads it
    // (under the memory checker the comparison read the freed ensemble's
    // atom count).
    {
        // The inner scope destroys this ensemble right after its run, while the record goes on
        // existing. The two calls that follow are made in exactly that state.
        Smiles gone("CCO", kNoH);
        EXPECT_EQ(ZBmatchPreparedSS(O(gone.ens), &r, 0, 0, nullptr), 1);
    }
    EXPECT_EQ(ZBsetMatchMemoryBit(reinterpret_cast<zkit_atom *>(q.ens->a.first), far, &r, 1), 0);
    // Refusing to keep the result does not change the answer: the comparison is still carried out,
    // and carbon on carbon gives 1.
    EXPECT_EQ(ZBmatchAtom(reinterpret_cast<zkit_atom *>(large.ens->a.first),
                          reinterpret_cast<zkit_atom *>(q.ens->a.first), nullptr, nullptr, &r, 0, 1),
              1);
    ZBfreeSSMatchInfo(&r);
}

// Unlike an atom case, a row can edit both sides: setup changes the query bond and ssetup the
// structure bond, and both run before the record is prepared.
struct BondCase {
    const char *name;
    const char *query;
    int qbond;  // -1: the first bond of order 1 that is aromatic
    std::function<void(zkit_ens *, zkit_bond *)> setup;
    const char *structure;
    int sbond;
    std::function<void(zkit_ens *, zkit_bond *)> ssetup;
    uint64_t cmpflags;
    int expected;
};

int run_bond(const BondCase &c) {
    // Aromatic rings need their hydrogens.
    const bool aromatic = std::string(c.query).find('c') != std::string::npos;
    Smiles q((std::string("[He].") + c.query).c_str(), aromatic ? 0 : kNoH);
    // The structure gets its hydrogens in every case, and bonds() leaves out the bonds to them, so
    // sbond still counts heavy-atom bonds only.
    Smiles s((std::string("[He].") + c.structure).c_str());
    zkit_bond *qb = nullptr;
    if (c.qbond >= 0) {
        qb = bonds(q.ens).at(static_cast<size_t>(c.qbond));
    } else {
        // For -1 the bond is searched by its cells, since which ring bonds are written as single
        // depends on how the ring was read. The test on qb keeps the first hit.
        PropAccess order = q.need(ZBPROP(57)), aro = q.need(ZBPROP(177));
        for (zkit_bond *b : bonds(q.ens))
            if (!qb && O(b)->pval[order.slot].l == 1 && O(b)->pval[aro.slot].l) qb = b;
    }
    EXPECT_NE(qb, nullptr) << c.name;
    // EXPECT_NE reports a failure but does not leave the function, so this return keeps the null
    // bond from reaching the setup. No row expects -1.
    if (!qb) return -1;
    c.setup(q.ens, qb);
    zkit_bond *sb = bonds(s.ens).at(static_cast<size_t>(c.sbond));
    c.ssetup(s.ens, sb);
    int got = -7;
    const int n = with_record(s.ens, q.ens, c.cmpflags, 0, 0, [&](MatchP r) {
        got = ZBmatchBond(sb, qb, nullptr, nullptr, r);
    });
    EXPECT_EQ(n, 1) << c.name;
    return got;
}

TEST(BondComparison, TypesOrdersAromaticityAndQueries) {
    const auto nob = [](zkit_ens *, zkit_bond *) {};
    const auto nobond = [](zkit_ens *e, zkit_bond *b) { set_cell(e, kB_TYPE, b, 0x100); };
    const auto link = [](zkit_ens *e, zkit_bond *b) { set_cell(e, kB_TYPE, b, 1); };
    // Bit n of the mask stands for order n, so 0x6 holds bits 1 and 2: a double bond passes and a
    // triple bond, bit 3, does not.
    const auto orders12 = [](zkit_ens *e, zkit_bond *b) { set_bits(e, kB_QUERY, b, "order", 0x6); };
    // Switch 0x8 makes orders count: double on single passes without it and fails with it. The
    // charged pair passes even so, as its charges multiply to -1 and the query order is one
    // higher. Adding 0x400 lets an aromatic query bond fit an ordinary single bond.
    const BondCase cases[] = {
        {"nobond on normal", "CC", 0, nobond, "CC", 0, nob, 0, 0},
        {"nobond on link", "CC", 0, nobond, "CC", 0, link, 0, 1},
        {"double on single", "C=C", 0, nob, "CC", 0, nob, 0x8, 0},
        {"double on single, lax", "C=C", 0, nob, "CC", 0, nob, 0, 1},
        {"double on zwitterion single", "C=C", 0, nob, "[CH2+][CH2-]", 0, nob, 0x8, 1},
        {"aromatic on Kekule single", "c1ccccc1", -1, nob, "CC", 0, nob, 0x8, 0},
        {"aromatic on Kekule single, 0x400", "c1ccccc1", -1, nob, "CC", 0, nob, 0x8 | 0x400, 1},
        {"orders {1,2} on double", "CC", 0, orders12, "C=C", 0, nob, 0x8, 1},
        {"orders {1,2} on triple", "CC", 0, orders12, "C#C", 0, nob, 0x8, 0},
        {"single on double", "CC", 0, nob, "C=C", 0, nob, 0x8, 0},
    };
    for (const BondCase &c : cases) EXPECT_EQ(run_bond(c), c.expected) << c.name;
}

// Charge and order cells far past any atom (a cell holds any int, as an
// XDR image or a text fills it): the zwitterion exception of a strict
// order test asks for a charge product of -1 and an order one higher, which
// no such cells make, and none of them wraps to it.
TEST(BondComparison, CellsFarPastAnyAtomMakeNoZwitterion) {
    constexpr int kFormalCharge = 47, kBondOrder = 57;  // A_FORMAL_CHARGE, B_ORDER
    const auto nob = [](zkit_ens *, zkit_bond *) {};
    const auto charges = [](int32_t c0, int32_t c1) {
        return [c0, c1](zkit_ens *e, zkit_bond *b) {
            set_cell(e, kFormalCharge, b->atoms[0], c0);
            set_cell(e, kFormalCharge, b->atoms[1], c1);
        };
    };
    const auto order = [](int32_t o) { return [o](zkit_ens *e, zkit_bond *b) { set_cell(e, kBondOrder, b, o); }; };
    // 65537 times 65535 is 4294967295, which is -1 when cut to 32 bits, so a product taken in int
    // would accept these charges. The INT_MAX rows keep true charges of +1 and -1 so that only the
    // order can refuse them; adding one to INT_MAX does not fit an int. The first row shows that
    // the exception does apply to ordinary cells.
    const BondCase cases[] = {
        {"zwitterion single", "C=C", 0, nob, "CC", 0, charges(1, -1), 0x8, 1},
        {"charges whose product wraps to -1", "C=C", 0, nob, "CC", 0, charges(65537, 65535), 0x8, 0},
        {"charges whose product wraps to -1, query side", "CC", 0, charges(65537, 65535), "C=C", 0, nob, 0x8, 0},
        {"order INT_MAX under double", "C=C", 0, nob, "[CH2+][CH2-]", 0, order(INT_MAX), 0x8, 0},
        {"double over order INT_MAX", "CC", 0, order(INT_MAX), "[CH2+][CH2-]", 0, nob, 0x8, 0},
    };
    for (const BondCase &c : cases) EXPECT_EQ(run_bond(c), c.expected) << c.name;
}

TEST(BondComparison, AsymmetricNeedsDifferentHashCodes) {
    const auto nob = [](zkit_ens *, zkit_bond *) {};
    // The two flags are opposites, and each is tried on both structures. The carbons of ethane are
    // equivalent and have equal codes; in CCO one carbon carries the oxygen, so the codes of the
    // C-C bond's ends differ.
    const auto sym = [](zkit_ens *e, zkit_bond *b) { set_bits(e, kB_QUERY, b, "flags", 0x100); };
    const auto asym = [](zkit_ens *e, zkit_bond *b) { set_bits(e, kB_QUERY, b, "flags", 0x200); };
    EXPECT_EQ(run_bond({"symmetric on ethane", "CC", 0, sym, "CC", 0, nob, 0, 1}), 1);
    EXPECT_EQ(run_bond({"symmetric on ethanol C-C", "CC", 0, sym, "CCO", 0, nob, 0, 0}), 0);
    EXPECT_EQ(run_bond({"asymmetric on ethane", "CC", 0, asym, "CC", 0, nob, 0, 0}), 0);
    EXPECT_EQ(run_bond({"asymmetric on ethanol C-C", "CC", 0, asym, "CCO", 0, nob, 0, 1}), 1);
}

TEST(AtomLists, ConversionIntersectionAndHalogens) {
    IntVec out;
    ASSERT_EQ(ZBconvertToAtomList(&out, 5, nullptr), 1);
    EXPECT_EQ(std::vector<int>(out.elements, out.elements + out.size),
              (std::vector<int>{9, 17, 35, 53}));
    // The converted list belongs to the caller, who frees its elements before the same variable is
    // filled again.
    ZBfree(out.elements);
    ASSERT_EQ(ZBconvertToAtomList(&out, 17, nullptr), 1);
    EXPECT_EQ(std::vector<int>(out.elements, out.elements + out.size),
              (std::vector<int>{9, 17, 35, 53, 1}));
    ZBfree(out.elements);
    int32_t named[] = {6, 8};
    IntVec in{2, named};
    // Code 3 excludes the named elements: of 110 elements, taking out 6 and 8 leaves 108.
    ASSERT_EQ(ZBconvertToAtomList(&out, 3, &in), 1);
    EXPECT_EQ(out.size, 108u);
    ZBfree(out.elements);
    // Code 22 describes surroundings and not elements, so there is no list to give. The result is
    // 0 with an empty list.
    EXPECT_EQ(ZBconvertToAtomList(&out, 22, nullptr), 0);
    EXPECT_EQ(out.size, 0u);
    int32_t a[] = {6, 7}, b[] = {7, 8}, c[] = {8, 9};
    IntVec A{2, a}, B{2, b}, C{2, c};
    // In mode 1 a single shared element is enough for 0, here 7, and lists with nothing in common
    // give -1. In mode 0 sharing 7 is not enough: only the list compared with itself gives 0.
    EXPECT_EQ(ZBintersectAtomList(&A, &B, 1), 0);
    EXPECT_EQ(ZBintersectAtomList(&A, &C, 1), -1);
    EXPECT_EQ(ZBintersectAtomList(&A, &A, 0), 0);
    EXPECT_NE(ZBintersectAtomList(&A, &B, 0), 0);
    EXPECT_EQ(ZBintersectAtomList(&A, &B, 2), 1);
}

// List entries at the ends of the int range (a list value holds any int, as
// an XDR image or a text fills it): they name no element, and the lists
// that hold them convert and intersect by their magnitudes.
TEST(AtomLists, EntriesAtTheEndsOfTheIntRange) {
    // The two extreme entries take nothing out, and -8 counts as 8, so the result is again 110
    // less 2. INT_MIN has no positive counterpart in an int, so plain negation cannot give its
    // magnitude.
    int32_t odd[] = {INT_MIN, 6, INT_MAX, -8};
    IntVec in{4, odd};
    IntVec out;
    ASSERT_EQ(ZBconvertToAtomList(&out, 3, &in), 1);
    EXPECT_EQ(out.size, 108u);
    ZBfree(out.elements);
    int32_t lo[] = {INT_MIN}, hi[] = {INT_MAX}, six[] = {-6, INT_MIN};
    IntVec L{1, lo}, H{1, hi}, S{2, six};
    // The magnitudes are 2147483648 and 2147483647, one apart, so the lists share nothing. INT_MIN
    // does equal itself, which is why the next two calls give 0.
    EXPECT_EQ(ZBintersectAtomList(&L, &H, 1), -1);
    EXPECT_EQ(ZBintersectAtomList(&L, &L, 1), 0);
    EXPECT_EQ(ZBintersectAtomList(&S, &L, 1), 0);
    EXPECT_EQ(ZBintersectAtomList(&H, &S, 1), -1);
}

}  // namespace
