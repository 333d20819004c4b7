// Filters: the start-up of the table, lookup by text, applying filters
// through the built-in table and hand-made records, filter sets,
// availability, slot statistics, slots and records, hydrogen selection and
// label eligibility.
#include <gtest/gtest.h>

#include <climits>
#include <sys/wait.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/objects/zb_link_helpers.h"
#include "zb_memlimit.h"
#include "zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

int pos(const PropFilter *f) { return f ? static_cast<int>(f - filtertab) : -1; }

std::string read_all(FILE *fp) {
    std::string s;
    std::rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    return s;
}

// The slot of a property on an ensemble, valid (computed or defaults).
PropAccess need(zkit_ens *ens, PropArg prop) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(prop, reinterpret_cast<zkit_majorobj *>(ens), 2, nullptr, &pac), 1);
    return pac;
}

// A hand-made filter in a free slot; released by the table reset at the end.
PropFilter *make_filter(PropDefinitionP ps, PropFilterOperator op, PropFilterMode mode,
                        PropValue v1, PropValue v2 = pv_null) {
    PropFilter *f = ZBfindFreeFilterSlot();
    EXPECT_NE(f, nullptr);
    f->fcode = static_cast<PropArg>(ZBgetPropCode(ps));
    ZBincrPropRefcount(ps);  // the reference ZBfreeFilter gives back
    f->foperator = op;
    f->fmode = mode;
    f->fv1 = v1;
    f->fv2 = v2;
    f->flags = FILTER_FLAG_CONVERTED;
    return f;
}

PropValue ival(int32_t v) {
    PropValue p = pv_null;
    p.l = v;
    return p;
}

TEST(FilterTable, StartUpConvertsTheBuiltInFiltersAndAddsElementFilters) {
    // Only filters whose property is not among the definitions yet may stay
    // unconverted; any other unconverted filter names a word its property
    // lacks.
    const std::set<std::string> waitingprops = {"A_ISMETAL", "A_HYDROGEN_BONDING",
                                                "E_REACTION_ROLE", "Y_RING_COUNT", "Y_AROMATIC"};
    for (int i = 1; i <= 133; i++) {
        const PropFilter &f = filtertab[i];
        ASSERT_TRUE(f.flags & FILTER_FLAG_BUILTIN) << i;
        PropDefinitionP ps = ZBgetPropDefinition(f.fcode, 0x2);
        if (!ps) {
            ASSERT_GE(f.fcode, static_cast<PropArg>(ZB_PROPARG_NAME_MIN)) << i;
            EXPECT_TRUE(waitingprops.count(reinterpret_cast<const char *>(f.fcode))) << i;
            EXPECT_FALSE(f.flags & FILTER_FLAG_CONVERTED) << i;
            continue;
        }
        EXPECT_TRUE(f.flags & FILTER_FLAG_CONVERTED) << i << " " << f.author.itemname;
        EXPECT_EQ(f.author.regid, i);
    }
    EXPECT_EQ(filtertab[8].fv1.l, 1);
    EXPECT_EQ(filtertab[8].fv2.l, 6);
    EXPECT_EQ(filtertab[5].fv1.l, 32);        // "dihedral" is an alias of angle
    EXPECT_EQ(filtertab[59].fv1.u, 24u);      // "lowarrow|higharrow"
    // The words of the query record's type and flags fields.
    EXPECT_EQ(filtertab[85].fv1.u, 0x8u);     // "exclude", an alias of dontmatch
    EXPECT_EQ(filtertab[86].fv1.l, 2);        // "list"
    EXPECT_EQ(filtertab[95].fv1.l, 1);        // "any"
    const char *elements[] = {"Hydrogen", "Boron",      "Carbon",  "Nitrogen",
                              "Oxygen",   "Fluorine",   "Silicon", "Phosphorus",
                              "Sulphur",  "Chlorine",   "Bromine", "Iodine"};
    for (int i = 0; i < 12; i++) {
        const PropFilter &f = filtertab[134 + i];
        EXPECT_STREQ(f.author.itemname, elements[i]);
        EXPECT_EQ(f.foperator, FILTER_EXACT);
        EXPECT_TRUE(f.flags & FILTER_FLAG_CONVERTED);
    }
    EXPECT_EQ(filtertab[143].fv1.l, 17);
}

TEST(FilterTable, SecondStageConvertsAFilterOnceItsPropertyIsDefined) {
    ASSERT_FALSE(filtertab[123].flags & FILTER_FLAG_CONVERTED);
    ASSERT_NE(zbtest_def("A_ISMETAL", P_ATOM, P_INT, "0"), nullptr);
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    FILE *oldfp = globcontrol.tracefp;
    uint64_t oldmask = globcontrol.tracemask;
    globcontrol.tracefp = fp;
    globcontrol.tracemask = 0x4;
    EXPECT_EQ(ZBinitFilters(1), 1);
    globcontrol.tracefp = oldfp;
    globcontrol.tracemask = oldmask;
    std::string trace = read_all(fp);
    std::fclose(fp);
    EXPECT_TRUE(filtertab[123].flags & FILTER_FLAG_CONVERTED);
    EXPECT_EQ(filtertab[123].fv1.l, 1);
    EXPECT_NE(trace.find("init filter `Metal Atom' position 123"), std::string::npos) << trace;
    // Filters whose property stays undefined are skipped (those of the
    // extra set are converted).
    EXPECT_NE(trace.find(std::string("skip initialization of autoload filter `") + filtertab[132].author.itemname +
                         "' in stage 1"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("filter init stage 1 complete"), std::string::npos);
    EXPECT_EQ(pos(ZBdecodeFilter("Metal Atom", 0)), 123);
}

TEST(FilterTable, DecodeByNameAliasNumberAndId) {
    struct {
        const char *text;
        int position;  // -1: no filter
    } cases[] = {
        {"none", -1},        {"NONE", -1},       {"0", -1},           {"000", -1},
        {"   ", -1},         {"", -1},           {"!heteroatom", 8},  {"heteroatom", 8},
        {"Hetero-Atom", 8},  {"hetero atom", 8}, {"hetero", 8},       {"x", 8},
        {"het", 8},          {"Query Atom", 2},  {"queryatom", 2},    {"87", 87},
        {"#8", 8},           {"#87", 87},        {"Cl", 143},         {"cl", 143},
        {"chlorine", 143},   {"K", 32},          {"r8", 49},          {"r8+", 37},
        {"r12+", 38},        {"Na", -1},         {"nosuchfilter", -1},
    };
    for (auto &c : cases) EXPECT_EQ(pos(ZBdecodeFilter(c.text, 0)), c.position) << c.text;
    EXPECT_EQ(ZBdecodeFilter(nullptr, 1), nullptr);
}

int hook_calls = 0;
void *counting_hook(const char *) {
    hook_calls++;
    return nullptr;
}

TEST(FilterTable, CreationMakesElementFiltersAndAutoloadsOnlyPlainNames) {
    PropFilter *na = ZBdecodeFilter("Na", 1);
    ASSERT_NE(na, nullptr);
    EXPECT_STREQ(na->author.itemname, "Sodium");
    EXPECT_STREQ(na->author.comment, "Classic sodium atom");
    ASSERT_EQ(std::strncmp(na->recog, "sodium,Na,", 10), 0) << na->recog;
    // The third alias is no other filter's.
    const char *third = na->recog + 10;
    EXPECT_GT(std::strlen(third), 0u);
    PropFilter *byalias = ZBdecodeFilter(third, 0);
    EXPECT_EQ(byalias, na);
    EXPECT_EQ(na->fcode, static_cast<PropArg>(A_ELEMENT));
    EXPECT_EQ(na->foperator, FILTER_EXACT);
    EXPECT_EQ(na->fv1.l, 11);
    EXPECT_TRUE(na->flags & FILTER_FLAG_DYNAMIZED);
    EXPECT_EQ(ZBdecodeFilter("sodium", 0), na);
    EXPECT_EQ(ZBdecodeFilter("Na", 1), na);  // found, not made again

    void *(*oldhook)(const char *) = globcontrol.filterautoloadhook;
    globcontrol.filterautoloadhook = counting_hook;
    hook_calls = 0;
    for (const char *t : {"../qqx", "/etc/qqx", "qq/qqx", "~qqx", "$QQX", "|qqx", ".qqx", "qq\\qqx"})
        EXPECT_EQ(ZBdecodeFilter(t, 1), nullptr) << t;
    EXPECT_EQ(hook_calls, 0);
    EXPECT_EQ(ZBdecodeFilter("plainunknownname", 1), nullptr);
    EXPECT_EQ(hook_calls, 1);
    globcontrol.filterautoloadhook = oldhook;
}

// C0-C1-O2 with H3, H4 on C0, N5 bonded to O2, a hydrogen bond O2...O6.
struct FilterFixture : ::testing::Test {
    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> a;
    zkit_bond *cc = nullptr, *co = nullptr, *ch = nullptr, *hh = nullptr, *on = nullptr,
              *hb = nullptr;
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        a = add_atoms(ens, {6, 6, 8, 1, 1, 7, 8});
        for (zkit_atom *x : a) setival(ens, x, A_TYPE, 1);
        cc = bond(a[0], a[1]);
        co = bond(a[1], a[2]);
        ch = bond(a[0], a[3]);
        on = bond(a[2], a[5]);
        hb = bond(a[2], a[6], 1, 4);
        a = atoms_of(ens);
        zkit_atom *h1 = a[3], *h2 = a[4];
        hh = bond(h1, h2);  // only for the bond tests
        a = atoms_of(ens);
        ASSERT_TRUE(cc && co && ch && on && hb && hh);
    }
    void TearDown() override { ZBdestroyEns(ens, nullptr); }

    int applies(const char *name, void *obj) {
        PropAccess pac;
        PropFilter *f =
            ZBprepareFilterPac(name, reinterpret_cast<zkit_majorobj *>(ens), 0, &pac, nullptr);
        EXPECT_NE(f, nullptr) << name;
        return ZBapplyFilter(f, &pac, static_cast<zkit_chemobj *>(obj), nullptr, 0);
    }
};

TEST_F(FilterFixture, BuiltInBondAndNeighbourFilters) {
    struct {
        const char *filter;
        zkit_bond *FilterFixture::*bond;
        int pass;
    } cases[] = {
        {"ccbond", &FilterFixture::cc, 1}, {"ccbond", &FilterFixture::co, 0},
        {"cbond", &FilterFixture::cc, 1},  {"cbond", &FilterFixture::co, 1},
        {"chbond", &FilterFixture::ch, 1}, {"chbond", &FilterFixture::cc, 0},
        {"chbond", &FilterFixture::hh, 0}, {"cxbond", &FilterFixture::co, 1},
        {"cxbond", &FilterFixture::cc, 0}, {"cxbond", &FilterFixture::on, 0},
        {"hxbond", &FilterFixture::ch, 0}, {"Single Bond", &FilterFixture::cc, 1},
        {"Classic Valence Bond", &FilterFixture::hb, 0},
    };
    for (auto &c : cases) EXPECT_EQ(applies(c.filter, this->*c.bond), c.pass) << c.filter;
    // Atom filters.
    EXPECT_EQ(applies("heteroatom", a[2]), 1);
    EXPECT_EQ(applies("heteroatom", a[0]), 0);
    EXPECT_EQ(applies("heteroatom", a[3]), 0);
    // Hetero ligand over a normal bond: C1 (to O2) and O2 itself (to N5);
    // O6 only has the hydrogen bond to O2, which does not count.
    EXPECT_EQ(applies("xneighbor", a[1]), 1);
    EXPECT_EQ(applies("xneighbor", a[2]), 1);
    EXPECT_EQ(applies("xneighbor", a[0]), 0);
    EXPECT_EQ(applies("xneighbor", a[6]), 0);
    EXPECT_EQ(applies("hneighbor", a[0]), 1);
    EXPECT_EQ(applies("hneighbor", a[1]), 0);
    // An atom filter on the ensemble: one passing atom passes it.
    EXPECT_EQ(applies("heteroatom", ens), 1);
}

// Filters and slot counts over a large ensemble when memory is short: the
// call gives its answer or fails with the memory error, and no exception
// leaves it; a count cut short is taken again in full afterwards.
TEST_F(FilterFixture, LargeEnsembleShortOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    for (int i = 0; i < 300000; i++) {
        zkit_atom *x = ZBcreateLinkedAtom(ens, 4, nullptr);
        ASSERT_NE(x, nullptr);
        setival(ens, x, A_ELEMENT, 6);
        setival(ens, x, A_TYPE, 1);
    }
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    EXPECT_EQ(applies("heteroatom", ens), 1);
    PropAccess pac;
    PropFilter *f = ZBprepareFilterPac("heteroatom", major, 0, &pac, nullptr);
    ASSERT_NE(f, nullptr);
    PropAccess cpac;
    const int filled = ZBcountFilledPropSlots(static_cast<PropArg>(A_ELEMENT), major, &cpac);
    EXPECT_GT(filled, 300000);
    struct Case {
        const char *what;
        int answer;
        std::function<int()> call;
    } cases[] = {
        {"atom filter on the ensemble", 1,
         [&] { return ZBapplyFilter(f, &pac, reinterpret_cast<zkit_chemobj *>(ens), nullptr, 0); }},
        {"filled slots", filled, [&] {
             cpac.ctl->propdesc[cpac.slot].status.nondefvalid = 0;
             const int n = ZBcountFilledPropSlots(static_cast<PropArg>(A_ELEMENT), major, &cpac);
             if (n >= 0) return n;
             // (the count cut short is not kept: with room again it is whole)
             zbtest::limit_to(-1);
             PropAccess again;
             ZBinitPac(&again, nullptr);
             return ZBneedValid(static_cast<PropArg>(A_ELEMENT), major, nullptr, &again) &&
                            again.ctl->propdesc[again.slot].status.nondefvalid
                        ? -2
                        : n;
         }},
    };
    for (const Case &c : cases) {
        // (the child's exit status: 0 the answer, 1 a failure with error 1,
        // 2 a wrong answer or another error, 4 an exception out of the call)
        const int outcome = zbtest::outcome_in_child(64L << 10, [&] {
            ZBresetError(-1);
            int r = 0;
            try {
                r = c.call();
            } catch (...) {
                return 4;
            }
            if (r == c.answer) return 0;
            return r <= 0 && r != -2 && ZBgetLastError(0, nullptr, 0) == 1 ? 1 : 2;
        });
        EXPECT_TRUE(outcome == 0 || outcome == 1) << c.what << ": " << outcome;
    }
}

TEST_F(FilterFixture, NeighboursDifferAndEnsembleFiltersOnAtoms) {
    PropDefinitionP el = ZBgetPropDefinition(static_cast<PropArg>(A_ELEMENT), 0);
    ASSERT_NE(el, nullptr);
    PropFilter *diff = make_filter(el, FILTER_EXACT, FILTER_NEIGHBORS_DIFF, ival(6));
    PropAccess pac = need(ens, A_ELEMENT);
    auto o = [](void *p) { return static_cast<zkit_chemobj *>(p); };
    EXPECT_EQ(ZBapplyFilter(diff, &pac, o(a[0]), nullptr, 0), 1);  // C1 and H3
    EXPECT_EQ(ZBapplyFilter(diff, &pac, o(a[2]), nullptr, 0), 1);  // C1 and N5
    EXPECT_EQ(ZBapplyFilter(diff, &pac, o(a[5]), nullptr, 0), 0);  // O2 only
    // An ensemble property filter tests the atom's ensemble.
    PropDefinitionP eprop = zbtest_def("E_FILTERTEST", P_ENS, P_INT, "0");
    ASSERT_NE(eprop, nullptr);
    ASSERT_EQ(ZBattachProp(ZBgetPropCode(eprop), ens, 0x3, nullptr, nullptr), 1);
    PropAccess epac = need(ens, ZBgetPropCode(eprop));
    PropFilter *ef = make_filter(eprop, FILTER_EXACT, FILTER_SIMPLE, ival(5));
    EXPECT_EQ(ZBapplyFilter(ef, &epac, o(a[0]), nullptr, 0), 0);
    reinterpret_cast<zkit_chemobj *>(ens)->pval[epac.slot].l = 5;
    EXPECT_EQ(ZBapplyFilter(ef, &epac, o(a[0]), nullptr, 0), 1);
    EXPECT_EQ(ZBapplyFilter(ef, &epac, o(cc), nullptr, 0), 1);
}

TEST_F(FilterFixture, EveryOperatorOnceAndWideSlots) {
    PropDefinitionP ps = zbtest_def("A_FILTERTEST", P_ATOM, P_INT, "0");
    PropDefinitionP ps64 = zbtest_def("A_FILTERTEST64", P_ATOM, P_INT64, "0");
    ASSERT_TRUE(ps && ps64);
    PropAccess pac = need(ens, ZBgetPropCode(ps));
    PropAccess pac64 = need(ens, ZBgetPropCode(ps64));
    auto *x = reinterpret_cast<zkit_chemobj *>(a[0]);
    struct {
        PropFilterOperator op;
        int v1, v2, value, pass;
    } cases[] = {
        {FILTER_NONE, 0, 0, 3, 1},        {FILTER_EXACT, 3, 0, 3, 1},
        {FILTER_EXACT, 4, 0, 3, 0},       {FILTER_SMALLER, 4, 0, 3, 1},
        {FILTER_SMALLER, 3, 0, 3, 0},     {FILTER_LARGER, 2, 0, 3, 1},
        {FILTER_LARGER, 3, 0, 3, 0},      {FILTER_RANGE, 2, 4, 3, 1},
        {FILTER_RANGE, 3, 3, 3, 1},       {FILTER_RANGE, 4, 5, 3, 0},
        {FILTER_NOT, 3, 0, 3, 0},         {FILTER_NOT, 2, 0, 3, 1},
        {FILTER_BITSET, 2, 0, 3, 1},      {FILTER_BITSET, 4, 0, 3, 0},
        {FILTER_BITUNSET, 4, 0, 3, 1},    {FILTER_BITUNSET, 1, 0, 3, 0},
        {FILTER_ALTERNATIVE, 1, 3, 3, 1}, {FILTER_ALTERNATIVE, 1, 2, 3, 0},
        {FILTER_NEITHER, 1, 2, 3, 1},     {FILTER_NEITHER, 3, 2, 3, 0},
        {FILTER_LE, 3, 0, 3, 1},          {FILTER_LE, 2, 0, 3, 0},
        {FILTER_GE, 3, 0, 3, 1},          {FILTER_GE, 4, 0, 3, 0},
    };
    for (auto &c : cases) {
        PropFilter *f = make_filter(ps, c.op, FILTER_SIMPLE, ival(c.v1), ival(c.v2));
        x->pval[pac.slot].l = c.value;
        EXPECT_EQ(ZBapplyFilter(f, &pac, x, nullptr, 0), c.pass) << "operator " << c.op;
        ZBfreeFilter(f);
    }
    // 64-bit bit tests see the high word.
    PropValue high = pv_null;
    high.ll = int64_t{1} << 40;
    PropFilter *f = make_filter(ps64, FILTER_BITSET, FILTER_SIMPLE, high);
    x->pval[pac64.slot].ll = (int64_t{1} << 40) | 1;
    EXPECT_EQ(ZBapplyFilter(f, &pac64, x, nullptr, 0), 1);
    x->pval[pac64.slot].ll = 1;
    EXPECT_EQ(ZBapplyFilter(f, &pac64, x, nullptr, 0), 0);
    ZBfreeFilter(f);
    // An object outside the slot's scope fails.
    f = make_filter(ps, FILTER_NONE, FILTER_SIMPLE, ival(0));
    x->ok[pac.slot] = 0;
    PropFilter *g = make_filter(ps, FILTER_GE, FILTER_SIMPLE, ival(0));
    EXPECT_EQ(ZBapplyFilter(g, &pac, x, nullptr, 0), 0);
    ZBfreeFilter(f);
    ZBfreeFilter(g);
}

TEST_F(FilterFixture, SlotWidthTwoCombinesBothValues) {
    PropDefinitionP ps = zbtest_def("A_FILTERPAIR", P_ATOM, P_INT, "0");
    ASSERT_NE(ps, nullptr);
    ps->pslotwidth = 2;
    PropAccess pac = need(ens, ZBgetPropCode(ps));
    auto *x = reinterpret_cast<zkit_chemobj *>(a[0]);
    struct {
        PropFilterMode mode;
        int x1, x2, pass;
    } cases[] = {
        {FILTER_SIMPLE, 1, 0, 1},     {FILTER_SIMPLE, 0, 1, 1},     {FILTER_SIMPLE, 0, 0, 0},
        {FILTER_BOTH, 1, 1, 1},       {FILTER_BOTH, 1, 0, 0},       {FILTER_EXACTLYONE, 1, 0, 1},
        {FILTER_EXACTLYONE, 1, 1, 0}, {FILTER_EXACTLYONE, 0, 0, 0},
    };
    for (auto &c : cases) {
        PropFilter *f = make_filter(ps, FILTER_EXACT, c.mode, ival(1));
        x->pval[pac.slot].l = c.x1;
        x->pval[pac.slot + 1].l = c.x2;
        EXPECT_EQ(ZBapplyFilter(f, &pac, x, nullptr, 0), c.pass)
            << "mode " << c.mode << " " << c.x1 << c.x2;
        ZBfreeFilter(f);
    }
    ps->pslotwidth = 1;
}

TEST_F(FilterFixture, FilterSets) {
    auto o = [](void *p) { return static_cast<zkit_chemobj *>(p); };
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    FilterSetEntry e[8];
    // Two of three: C1 is an atom with a hetero ligand, not a hydrogen.
    {
        char n1[] = "classicatom", n2[] = "xneighbor", n3[] = "heteroatom";
        char *names[] = {n1, n2, n3};
        int count = 3;
        int hasbond = -1;
        ASSERT_EQ(ZBprepareFilterSet(major, &count, names, e, nullptr, &hasbond), 3);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(hasbond, 0);
        EXPECT_EQ(ZBapplyFilterSet(count, 2, e, o(a[1]), nullptr, nullptr), 1);
        EXPECT_EQ(ZBapplyFilterSet(count, 3, e, o(a[1]), nullptr, nullptr), 0);
        EXPECT_EQ(ZBapplyFilterSet(count, 3, e, o(a[2]), nullptr, nullptr), 1);
        EXPECT_EQ(ZBapplyFilterSet(count, 0, e, o(a[1]), nullptr, nullptr), 1);
        EXPECT_EQ(ZBapplyFilterSet(0, 1, e, o(a[1]), nullptr, nullptr), 0);
        EXPECT_EQ(ZBcountFilteredChemobjListItems(&ens->a, count, 3, e, nullptr), 2);  // O2, N5
    }
    // A leading number is the required count; blank names are skipped;
    // negation in every spelling ("$" recomputes, here giving the default).
    PropDefinitionP ps = zbtest_def("A_FILTERSETTEST", P_ATOM, P_INT, "0");
    ASSERT_NE(ps, nullptr);
    PropFilter *zero = make_filter(ps, FILTER_EXACT, FILTER_SIMPLE, ival(0));
    zero->recog = const_cast<char *>("filtersettest");
    {
        char n0[] = "1", n1[] = "heteroatom", n2[] = "  ", n3[] = "!heteroatom",
             n4[] = "$!filtersettest", n5[] = "!$filtersettest", n6[] = "ccbond";
        char *names[] = {n0, n1, n2, n3, n4, n5, n6};
        int count = 7, hasbond = 0;
        ASSERT_EQ(ZBprepareFilterSet(major, &count, names, e, nullptr, &hasbond), 1);
        EXPECT_EQ(count, 5);
        EXPECT_EQ(hasbond, 0);  // ccbond tests an atom property
        EXPECT_EQ(e[0].negated, 0);
        EXPECT_EQ(e[1].negated, 1);
        EXPECT_EQ(e[2].negated, 1);
        EXPECT_EQ(e[3].negated, 1);
        EXPECT_EQ(ZBapplyFilterSet(count, 1, e, o(a[0]), nullptr, nullptr), 1);  // by negation
        EXPECT_EQ(ZBapplyFilterSet(1, 1, e, o(a[0]), nullptr, nullptr), 0);
        EXPECT_EQ(ZBapplyFilterSet(3, 3, e + 2, o(a[0]), nullptr, nullptr), 0);
    }
    zero->recog = nullptr;
    ZBfreeFilter(zero);
    {
        char n1[] = "singlebond";
        char *names[] = {n1};
        int count = 1, hasbond = 0;
        ASSERT_EQ(ZBprepareFilterSet(major, &count, names, e, nullptr, &hasbond), 1);
        EXPECT_EQ(hasbond, 1);
    }
    // A required number beyond the integers is as large (or, negative, as
    // small) as one can be, never what its low bits say.
    {
        const struct {
            const char *number;
            int required;
        } cases[] = {{"4294967297", INT_MAX},
                     {"99999999999999999999", INT_MAX},
                     {"2147483648", INT_MAX},
                     {"-4294967295", 2},
                     {"-99999999999999999999", 2},
                     {"7", 7}};
        for (const auto &c : cases) {
            std::string n0 = c.number;
            char n1[] = "heteroatom", n2[] = "classicatom";
            char *names[] = {n0.data(), n1, n2};
            int count = 3;
            EXPECT_EQ(ZBprepareFilterSet(major, &count, names, e, nullptr, nullptr), c.required) << c.number;
            EXPECT_EQ(count, 2) << c.number;
        }
    }
    // An unknown name fails the set with error 119.
    {
        char n1[] = "heteroatom", n2[] = "x1y2z3";
        char *names[] = {n1, n2};
        int count = 2;
        zbtest_last_error();
        EXPECT_EQ(ZBprepareFilterSet(major, &count, names, e, nullptr, nullptr), -1);
        char text[256] = "";
        EXPECT_EQ(zbtest_last_error(text, sizeof text), 119);
        EXPECT_NE(std::strstr(text, "Filter `x1y2z3' not recognized"), nullptr) << text;
    }
}

TEST_F(FilterFixture, AvailabilityFlags) {
    // A dataset property cannot be had on an ensemble in no dataset.
    PropDefinitionP xp = zbtest_def("D_FILTERTEST", P_DATASET, P_INT, "0");
    ASSERT_NE(xp, nullptr);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropFilter *f = make_filter(xp, FILTER_EXACT, FILTER_SIMPLE, ival(1));
    f->recog = const_cast<char *>("reactionfiltertest");
    PropAccess pac;
    EXPECT_EQ(ZBprepareFilterPac("reactionfiltertest", major, 0, &pac, nullptr), nullptr);
    f->flags |= FILTER_FLAG_NOTAVAIL_PASS;
    ASSERT_EQ(ZBprepareFilterPac("reactionfiltertest", major, 0, &pac, nullptr), f);
    EXPECT_EQ(pac.ps, nullptr);
    for (zkit_atom *x : a) EXPECT_EQ(ZBapplyFilter(f, &pac, reinterpret_cast<zkit_chemobj *>(x), nullptr, 0), 1);
    f->flags = (f->flags & ~FILTER_FLAG_NOTAVAIL_PASS) | FILTER_FLAG_NOTAVAIL_FAIL;
    ASSERT_EQ(ZBprepareFilterPac("reactionfiltertest", major, 0, &pac, nullptr), f);
    for (zkit_atom *x : a) EXPECT_EQ(ZBapplyFilter(f, &pac, reinterpret_cast<zkit_chemobj *>(x), nullptr, 0), 0);
    f->recog = nullptr;
    ZBfreeFilter(f);

    // nocompute uses only a valid property.
    PropDefinitionP ap = zbtest_def("A_FILTERNOCOMP", P_ATOM, P_INT, "0");
    ASSERT_NE(ap, nullptr);
    f = make_filter(ap, FILTER_EXACT, FILTER_SIMPLE, ival(0));
    f->recog = const_cast<char *>("nocomputefiltertest");
    f->flags |= FILTER_FLAG_NOCOMPUTE;
    ASSERT_EQ(ZBprepareFilterPac("nocomputefiltertest", major, 0, &pac, nullptr), f);
    EXPECT_EQ(pac.ps, nullptr);  // not computed
    need(ens, ZBgetPropCode(ap));
    ASSERT_EQ(ZBprepareFilterPac("nocomputefiltertest", major, 0, &pac, nullptr), f);
    EXPECT_EQ(pac.ps, ap);
    EXPECT_EQ(ZBapplyFilter(f, &pac, reinterpret_cast<zkit_chemobj *>(a[0]), nullptr, 0), 1);
    f->recog = nullptr;
    ZBfreeFilter(f);
    EXPECT_EQ(ZBprepareFilterPac("   ", major, 0, &pac, nullptr), nullptr);
}

TEST_F(FilterFixture, ScopeAndValueStatistics) {
    PropDefinitionP ps = zbtest_def("A_HETEROONLY", P_ATOM, P_INT, "0");
    ASSERT_NE(ps, nullptr);
    ps->pmagic = nullptr;
    ASSERT_EQ(ZBdecodePropertyFilterList("Hetero Atom", ps), 1);
    ASSERT_EQ(ps->pfilter[0], &filtertab[8]);
    PropAccess pac = need(ens, ZBgetPropCode(ps));
    ASSERT_EQ(ZBpacGetScopeBits(&pac), 1);
    int hetero = 0;
    for (zkit_atom *x : a) {
        auto *o = reinterpret_cast<zkit_chemobj *>(x);
        const bool h = ival(ens, x, A_ELEMENT) != 1 && ival(ens, x, A_ELEMENT) != 6;
        hetero += h;
        EXPECT_EQ(o->ok[pac.slot] & FILTERSTAT_DEFINED, h ? FILTERSTAT_DEFINED : 0u);
    }
    EXPECT_EQ(pac.ctl->propdesc[pac.slot].nok, static_cast<unsigned long>(hetero));
    // Non-default values: O2 holds 5; N5 holds 5 but also C0, outside the scope.
    reinterpret_cast<zkit_chemobj *>(a[2])->pval[pac.slot].l = 5;
    reinterpret_cast<zkit_chemobj *>(a[5])->pval[pac.slot].l = 5;
    reinterpret_cast<zkit_chemobj *>(a[0])->pval[pac.slot].l = 5;
    EXPECT_EQ(ZBcountFilledPropSlots(ZBgetPropCode(ps), reinterpret_cast<zkit_majorobj *>(ens), &pac), 2);
    EXPECT_EQ(pac.ctl->propdesc[pac.slot].nnonmagic, 2u);  // in scope and not the null value
    EXPECT_TRUE(reinterpret_cast<zkit_chemobj *>(a[2])->ok[pac.slot] & FILTERSTAT_NONDEFAULT);
    EXPECT_FALSE(reinterpret_cast<zkit_chemobj *>(a[0])->ok[pac.slot] & FILTERSTAT_NONDEFAULT);
    // Filtered: oxygens only.
    EXPECT_EQ(ZBcountFilledFilteredPropSlots(ZBgetPropCode(ps), reinterpret_cast<zkit_majorobj *>(ens),
                                             &pac, "oxygen", FILTERSTAT_X0),
              1);
    EXPECT_EQ(pac.ctl->propdesc[pac.slot].nxfilter, 2u);
    EXPECT_TRUE(reinterpret_cast<zkit_chemobj *>(a[6])->ok[pac.slot] & FILTERSTAT_X0);
    EXPECT_FALSE(reinterpret_cast<zkit_chemobj *>(a[5])->ok[pac.slot] & FILTERSTAT_X0);
    // Not valid: -1.
    ZBpacSetPropStatus(&pac, 0, -1, -1);
    EXPECT_EQ(ZBcountFilledPropSlots(ZBgetPropCode(ps), reinterpret_cast<zkit_majorobj *>(ens), nullptr), -1);
    EXPECT_EQ(ZBcountFilledFilteredPropSlots(ZBgetPropCode(ps), reinterpret_cast<zkit_majorobj *>(ens),
                                             nullptr, "oxygen", FILTERSTAT_X0),
              -1);
    ZBdecodePropertyFilterList("", ps);

    // Width 2: both status bytes stay equal.
    PropDefinitionP pair = zbtest_def("A_HETEROPAIR", P_ATOM, P_INT, "0");
    ASSERT_NE(pair, nullptr);
    pair->pslotwidth = 2;
    ASSERT_EQ(ZBdecodePropertyFilterList("none Hetero-Atom", pair), 1);
    PropAccess pp = need(ens, ZBgetPropCode(pair));
    ASSERT_EQ(ZBpacGetMagicBits(&pp), 1);
    for (zkit_atom *x : a) {
        auto *o = reinterpret_cast<zkit_chemobj *>(x);
        EXPECT_EQ(o->ok[pp.slot], o->ok[pp.slot + 1]);
    }
    ZBdecodePropertyFilterList("", pair);
    pair->pslotwidth = 1;
}

TEST(FilterTable, PropertyFilterLists) {
    PropDefinitionP ps = zbtest_def("A_FILTERLIST", P_ATOM, P_INT, "0");
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ZBdecodePropertyFilterList("none heteroatom NONE ccbond", ps), 1);
    EXPECT_EQ(ps->pfilter[0], &filtertab[8]);
    EXPECT_EQ(ps->pfilter[1], &filtertab[14]);
    EXPECT_EQ(ps->pfilter[2], nullptr);
    EXPECT_EQ(ZBdecodePropertyFilterList("h0 h1 h2 h3 v0 v1 v2 v3 v4 v5", ps), 1);
    EXPECT_EQ(ps->pfilter[7], &filtertab[114]);
    EXPECT_EQ(ZBdecodePropertyFilterList("heteroatom q1w2e3", ps), 0);
    EXPECT_EQ(ZBdecodePropertyFilterList("", ps), 1);
    for (PropFilter *f : ps->pfilter) EXPECT_EQ(f, nullptr);
}

TEST(FilterTable, QueryHydrogensAndLabels) {
    auto has = [](StringTable *t, const char *name) {
        bool found = t && ZBfindStringTable(t, name) >= 0;
        return found;
    };
    StringTable *t = ZBqueryFilterDatabase("heteroatom", P_ATOM, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(has(t, "Hetero Atom"));
    ZBfreeStringTable(t);
    t = ZBqueryFilterDatabase("R_SIZE", P_RING, 0, 0);
    EXPECT_TRUE(has(t, "Small Ring"));
    EXPECT_TRUE(has(t, "Macrocycle"));
    EXPECT_FALSE(has(t, "Hetero Atom"));
    ZBfreeStringTable(t);
    t = ZBqueryFilterDatabase("R_SIZE", P_ATOM, 0, 0);
    EXPECT_FALSE(has(t, "Small Ring"));
    ZBfreeStringTable(t);
    t = ZBqueryFilterDatabase("ring", P_AUTO, 1, 0);
    EXPECT_TRUE(has(t, "Ringbond"));
    ZBfreeStringTable(t);
    t = ZBqueryFilterDatabase("  ", P_AUTO, 1, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nentries, 0);
    ZBfreeStringTable(t);

    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    std::vector<zkit_atom *> a = add_atoms(ens, {1, 6, 1});
    setival(ens, a[0], A_TYPE, 1);
    setival(ens, a[1], A_TYPE, 1);
    setival(ens, a[2], A_TYPE, 2);
    int es = -1, ts = -1, ss = -1;
    EXPECT_EQ(ZBfilterHydrogens(nullptr, HYDROGEN_FILTER_PASS_ALL, &es, &ts, &ss), -1);
    EXPECT_EQ(ZBfilterHydrogens(a[1], HYDROGEN_FILTER_PASS_NONE, &es, &ts, &ss), 1);
    EXPECT_GE(es, 0);
    EXPECT_GE(ts, 0);
    EXPECT_EQ(ZBfilterHydrogens(a[2], HYDROGEN_FILTER_PASS_NONE, &es, &ts, &ss), 1);  // not normal
    EXPECT_EQ(ZBfilterHydrogens(a[0], HYDROGEN_FILTER_PASS_NONE, &es, &ts, &ss), -1);
    EXPECT_EQ(ZBfilterHydrogens(a[0], HYDROGEN_FILTER_PASS_ALL, &es, &ts, &ss), 1);
    EXPECT_EQ(ZBfilterHydrogens(a[0], HYDROGEN_FILTER_DEFAULT, nullptr, nullptr, nullptr), 0);
    ZBdestroyEns(ens, nullptr);

    int inc[] = {1, 2}, exc[] = {2};
    LabelEligibility e = {LABELELIG_INCLUDE, 2, inc, 1, exc};
    EXPECT_EQ(ZBcheckLabelEligibility(3, nullptr), 1);
    EXPECT_EQ(ZBcheckLabelEligibility(1, &e), 1);
    EXPECT_EQ(ZBcheckLabelEligibility(3, &e), 0);
    e.flags |= LABELELIG_EXCLUDE;
    EXPECT_EQ(ZBcheckLabelEligibility(2, &e), 0);
    e.flags = LABELELIG_EXCLUDE;
    EXPECT_EQ(ZBcheckLabelEligibility(3, &e), 1);
}

TEST_F(FilterFixture, AdjacentAtomsAndBonds) {
    // Around C1-O2: C0 (over C1), N5 and O6 (over O2; O6 by the hbond).
    zkit_atom *out[8] = {};
    int counts[2] = {-1, -1};
    ASSERT_EQ(ZBadjacentAtoms(co, 0, nullptr, 0, nullptr, nullptr, nullptr, 8, out, counts), 3);
    EXPECT_EQ(out[0], a[0]);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(ZBadjacentAtoms(co, 2, nullptr, 0, nullptr, nullptr, nullptr, 8, out, counts), 2);
    char n1[] = "heteroatom";
    char *names[] = {n1};
    ASSERT_EQ(ZBadjacentAtoms(co, 2, nullptr, 1, names, nullptr, nullptr, 8, out, counts), 1);
    EXPECT_EQ(out[0], a[5]);
    // Bonded to a partner: C0 is bonded to H3.
    ASSERT_EQ(ZBadjacentAtoms(co, 0, a[3], 0, nullptr, nullptr, nullptr, 8, out, nullptr), 1);
    EXPECT_EQ(out[0], a[0]);
    char bad[] = "q9w8e7";
    char *badnames[] = {bad};
    EXPECT_EQ(ZBadjacentAtoms(co, 0, nullptr, 1, badnames, nullptr, nullptr, 8, out, nullptr), 0);
    EXPECT_EQ(ZBadjacentAtoms(co, 0, nullptr, 0, nullptr, nullptr, nullptr, 1, out, nullptr), 1);

    zkit_bond *bout[8] = {};
    ASSERT_EQ(ZBadjacentBonds(co, 0, nullptr, nullptr, 8, bout), 3);
    EXPECT_EQ(bout[0], cc);
    EXPECT_EQ(bout[1], on);
    EXPECT_EQ(bout[2], hb);
    EXPECT_EQ(ZBadjacentBonds(co, 4, nullptr, nullptr, 8, bout), 1);
    int only[] = {ival(ens, on, B_LABEL)};
    LabelEligibility e = {LABELELIG_INCLUDE, 1, only, 0, nullptr};
    ASSERT_EQ(ZBadjacentBonds(co, 0, &e, nullptr, 8, bout), 1);
    EXPECT_EQ(bout[0], on);
}

// A molecule property filter on an atom or bond tests its molecule.
TEST(FilterRelations, MoleculeFiltersTestTheObjectsMolecule) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    std::vector<zkit_atom *> a = add_atoms(ens, {6, 6, 8, 1});
    zkit_bond *cc = bond(a[0], a[1]);
    a = atoms_of(ens);
    zkit_bond *oh = bond(a[2], a[3]);
    a = atoms_of(ens);
    ASSERT_EQ(ZBcreateMoleculeChain(2, ens, nullptr), 1);
    PropAccess mn, bn;
    ZBinitPacs(nullptr, &mn, &bn, nullptr);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_MOL_NUMBER"), ens, 0x3, nullptr, &mn), 1);
    ASSERT_EQ(ZBattachProp(ZBPROP("B_MOL_NUMBER"), ens, 0x3, nullptr, &bn), 1);
    const int molnum[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; i++) reinterpret_cast<zkit_chemobj *>(a[static_cast<size_t>(i)])->pval[mn.slot].l = molnum[i];
    reinterpret_cast<zkit_chemobj *>(cc)->pval[bn.slot].l = 1;
    reinterpret_cast<zkit_chemobj *>(oh)->pval[bn.slot].l = 2;
    PropDefinitionP mp = zbtest_def("M_FILTERTEST", P_MOL, P_INT, "0");
    ASSERT_NE(mp, nullptr);
    PropAccess pac = need(ens, ZBgetPropCode(mp));
    ens->m.first->next->pval[pac.slot].l = 7;
    PropFilter *f = make_filter(mp, FILTER_EXACT, FILTER_SIMPLE, ival(7));
    auto o = [](void *p) { return static_cast<zkit_chemobj *>(p); };
    EXPECT_EQ(ZBapplyFilter(f, &pac, o(a[0]), nullptr, 0), 0);
    EXPECT_EQ(ZBapplyFilter(f, &pac, o(a[2]), nullptr, 0), 1);
    EXPECT_EQ(ZBapplyFilter(f, &pac, o(cc), nullptr, 0), 0);
    EXPECT_EQ(ZBapplyFilter(f, &pac, o(oh), nullptr, 0), 1);
    EXPECT_EQ(ZBapplyFilter(f, &pac, o(ens->m.first->next), nullptr, 0), 1);
    ZBfreeFilter(f);
    ZBdestroyEns(ens, nullptr);
}

// A reaction filter in a set applied to an ensemble tests the second
// object, the reaction, when it is given.
TEST(FilterRelations, ReactionFiltersGoThroughTheSecondObject) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ZBlinkEnsToReaction(ens, nullptr, nullptr, nullptr), ens);
    auto *rx = reinterpret_cast<zkit_reaction *>(ens->x->father);
    PropDefinitionP xp = zbtest_def("X_FILTERROLE", P_REACTION, P_INT, "3");
    ASSERT_NE(xp, nullptr);
    PropFilter *f = make_filter(xp, FILTER_EXACT, FILTER_SIMPLE, ival(4));
    f->recog = const_cast<char *>("reactionroletest");
    char n1[] = "reactionroletest";
    char *names[] = {n1};
    FilterSetEntry e[1];
    int count = 1;
    ASSERT_EQ(ZBprepareFilterSet(reinterpret_cast<zkit_majorobj *>(rx), &count, names, e, nullptr,
                                 nullptr),
              1);
    ASSERT_NE(e[0].pac.ps, nullptr);
    auto *eo = reinterpret_cast<zkit_chemobj *>(ens);
    auto *ro = reinterpret_cast<zkit_chemobj *>(rx);
    EXPECT_EQ(ZBapplyFilterSet(1, 1, e, eo, ro, nullptr), 0);  // the reaction holds 3
    EXPECT_EQ(ZBapplyFilterSet(1, 1, e, ro, nullptr, nullptr), 0);
    ro->pval[e[0].pac.slot].l = 4;
    EXPECT_EQ(ZBapplyFilterSet(1, 1, e, eo, ro, nullptr), 1);
    EXPECT_EQ(ZBapplyFilterSet(1, 1, e, ro, nullptr, nullptr), 1);
    f->recog = nullptr;
    ZBfreeFilter(f);
    ZBdestroyReaction(rx, nullptr);
}

// An atom filter on a molecule tests the molecule's atoms (by A_MOL_LABEL).
TEST(FilterRelations, AtomFiltersOnMolecules) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    std::vector<zkit_atom *> a = add_atoms(ens, {6, 6, 8, 1});
    ASSERT_NE(bond(a[0], a[1]), nullptr);
    a = atoms_of(ens);
    ASSERT_NE(bond(a[2], a[3]), nullptr);
    a = atoms_of(ens);
    ASSERT_EQ(ZBcreateMoleculeChain(2, ens, nullptr), 1);
    PropAccess ml;
    ZBinitPac(&ml, nullptr);
    ASSERT_EQ(ZBattachProp(A_MOL_LABEL, ens, 0x3, nullptr, &ml), 1);
    zkit_chemobj *m1 = ens->m.first, *m2 = m1->next;
    const int l1 = ival(ens, m1, M_LABEL), l2 = ival(ens, m2, M_LABEL);
    const int labels[] = {l1, l1, l2, l2};
    for (int i = 0; i < 4; i++) setival(ens, a[static_cast<size_t>(i)], A_MOL_LABEL, labels[i]);
    auto applies = [&](const char *name, zkit_chemobj *obj) {
        PropAccess pac;
        PropFilter *f =
            ZBprepareFilterPac(name, reinterpret_cast<zkit_majorobj *>(ens), 0, &pac, nullptr);
        EXPECT_NE(f, nullptr) << name;
        return ZBapplyFilter(f, &pac, obj, nullptr, 0);
    };
    EXPECT_EQ(applies("heteroatom", m1), 0);
    EXPECT_EQ(applies("heteroatom", m2), 1);
    EXPECT_EQ(applies("ccbond", m1), 1);  // every atom of the molecule is a carbon
    EXPECT_EQ(applies("ccbond", m2), 0);
    ZBdestroyEns(ens, nullptr);
}

int recompute_calls = 0;
int zero_atoms(PropAccessP pac) {
    recompute_calls++;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) o->pval[pac->slot].l = 0;
    return 1;
}

TEST_F(FilterFixture, RecomputeForcesTheFilterProperty) {
    PropDefinitionP ps = zbtest_def("A_FILTERRECOMPUTE", P_ATOM, P_INT, "0");
    ASSERT_NE(ps, nullptr);
    ps->pftype = PF_C;
    ps->computefunc = zero_atoms;
    PropFilter *f = make_filter(ps, FILTER_EXACT, FILTER_SIMPLE, ival(0));
    f->recog = const_cast<char *>("recomputefiltertest");
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess pac;
    recompute_calls = 0;
    ASSERT_EQ(ZBprepareFilterPac("recomputefiltertest", major, 0, &pac, nullptr), f);
    ASSERT_EQ(ZBprepareFilterPac("recomputefiltertest", major, 0, &pac, nullptr), f);
    EXPECT_EQ(recompute_calls, 1);  // valid after the first
    f->flags |= FILTER_FLAG_RECOMPUTE;
    ASSERT_EQ(ZBprepareFilterPac("recomputefiltertest", major, 0, &pac, nullptr), f);
    ASSERT_EQ(ZBprepareFilterPac("recomputefiltertest", major, 0, &pac, nullptr), f);
    EXPECT_EQ(recompute_calls, 3);
    f->recog = nullptr;
    ZBfreeFilter(f);
    ps->computefunc = nullptr;
    ps->pftype = PF_NONE;
}

// Slots, retiring and the reset (each test runs in a process of its own).
TEST(FilterTableZ, SlotsRetiringAndReset) {
    std::vector<PropFilter *> taken;
    for (PropFilter *f; (f = ZBfindFreeFilterSlot()) != nullptr;) {
        f->foperator = FILTER_EXACT;  // in use
        taken.push_back(f);
    }
    for (PropFilter *f : taken) EXPECT_NE(f, &filtertab[0]);
    EXPECT_EQ(ZBfindFreeFilterSlot(), nullptr);
    for (PropFilter *f : taken) ZBinitSingleFilter(f);
    taken.clear();
    ASSERT_NE(ZBfindFreeFilterSlot(), nullptr);

    // A retired filter is no longer found and its slot is not handed out.
    PropFilter *na = ZBdecodeFilter("Na", 1);
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(ZBdeleteFilter("sodium"), 1);
    EXPECT_EQ(ZBdecodeFilter("sodium", 0), nullptr);
    EXPECT_EQ(na->fv1.l, 11);  // values kept for holders
    for (PropFilter *f; (f = ZBfindFreeFilterSlot()) != nullptr;) {
        EXPECT_NE(f, na);
        f->foperator = FILTER_EXACT;
        taken.push_back(f);
    }
    for (PropFilter *f : taken) ZBinitSingleFilter(f);

    // The reset keeps the built-in filters and drops the others.
    EXPECT_EQ(ZBresetAllFilters(), 1);
    EXPECT_STREQ(filtertab[8].author.itemname, "Hetero Atom");
    EXPECT_EQ(filtertab[134].foperator, FILTER_NONE);
    EXPECT_EQ(ZBdecodeFilter("Cl", 0), nullptr);
    ASSERT_EQ(ZBinitFilters(0), 1);
    ASSERT_EQ(ZBinitFilters(1), 1);
    EXPECT_EQ(pos(ZBdecodeFilter("Cl", 0)), 143);
    EXPECT_TRUE(filtertab[8].flags & FILTER_FLAG_CONVERTED);
}

// The texts of deleted filters are the library's to free at shutdown: a
// process that deleted one ends cleanly, and under the address sanitizer
// its leak check finds nothing (exit code 1 if it did).  "K" is the
// built-in "K Ring": a built-in row given texts of its own gives them back
// at the reset.
TEST(FilterTableZ, ExitAfterDeletingAFilter) {
    // A fresh process of its own: the exit runs its whole shutdown.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A filter whose texts are its own (as one read from a file).
            PropFilter *k = ZBdecodeFilter("K", 1);
            const bool dynamized = k && ZBdynamizeFilterDefinition(k) == 1;
            const int deleted = ZBdeleteFilter("K");
            std::exit(dynamized && deleted == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace

namespace {

TEST(FilterTableZ, ReplacedDefinitionsAreGivenBackByTheFilters) {
    // A_HYDROGEN_BONDING comes with the extra set and four built-in filters
    // test it: each record holds one reference to the definition.
    PropDefinitionP first = ZBgetPropDefinition(ZBPROP("A_HYDROGEN_BONDING"), 0x2);
    ASSERT_NE(first, nullptr);
    const int held = ZBgetPropRefcount(first);
    EXPECT_EQ(held, 4);
    // Registering the set again replaces the definition under its code; the
    // filters keep the one they hold.
    ASSERT_EQ(ZBinitExtraProps1(&globcontrol.propdb, nullptr), 1);
    PropDefinitionP second = ZBgetPropDefinition(ZBPROP("A_HYDROGEN_BONDING"), 0x2);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(ZBgetPropRefcount(first), held);
    EXPECT_EQ(ZBgetPropRefcount(second), 0);
    // The reset gives the references back to the definition they were taken
    // on, which goes with the last of them (the sanitizer run reports it
    // otherwise); a new start-up holds the new definition.  A definition
    // that stays is held as often after the new start-up as before.
    PropDefinitionP rsize = ZBgetPropDefinition(ZBPROP("R_SIZE"), 0x2);
    const int rsizeheld = ZBgetPropRefcount(rsize);
    ASSERT_EQ(ZBresetAllFilters(), 1);
    EXPECT_LT(ZBgetPropRefcount(rsize), rsizeheld);
    ASSERT_EQ(ZBinitFilters(0), 1);
    ASSERT_EQ(ZBinitFilters(1), 1);
    EXPECT_EQ(ZBgetPropRefcount(second), held);
    EXPECT_EQ(ZBgetPropRefcount(rsize), rsizeheld);
    // Element filters hold one reference each, given back when they go.
    PropDefinitionP element = ZBgetPropDefinition(ZBPROP("A_ELEMENT"), 0x2);
    const int before = ZBgetPropRefcount(element);
    PropFilter *na = ZBdecodeFilter("Na", 1);
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(ZBgetPropRefcount(element), before + 1);
    EXPECT_EQ(ZBfreeFilter(na), 1);
    EXPECT_EQ(ZBgetPropRefcount(element), before);
}

}  // namespace

TEST(FilterTable, QueryRecordTypeAndFlagFilters) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    std::vector<zkit_atom *> a = add_atoms(ens, {6, 6, 6});
    PropAccess q;
    ZBinitPac(&q, nullptr);
    ASSERT_GT(ZBattachProp(ZBPROP("A_QUERY"), ens, ATTACH_MARKVALID, nullptr, &q), 0);
    auto set = [&](zkit_atom *x, const char *field, uint64_t v) {
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(x);
        if (!o->pval[q.slot].c.fields) {
            ASSERT_EQ(ZBallocateEmptyCompoundValue(&o->pval[q.slot], q.ps, 1, ens->context), 1);
        }
        PropValue val = pv_null;
        val.u = v;
        ASSERT_EQ(ZBreplaceNamedCompoundField(&q, o, field, &val, 0), 1);
    };
    set(a[0], "type", 2);                               // an element list
    set(a[1], "type", 1);                               // any atom
    set(a[1], "flags", 0x8 | 0x200000000ull);           // excluded, explicit zero charge
    set(a[2], "flags", 0x200000000ull);
    auto passes = [&](const char *name, zkit_atom *x) {
        PropAccess pac;
        PropFilter *f = ZBprepareFilterPac(name, reinterpret_cast<zkit_majorobj *>(ens), 0, &pac, nullptr);
        EXPECT_NE(f, nullptr) << name;
        return f ? ZBapplyFilter(f, &pac, reinterpret_cast<zkit_chemobj *>(x), nullptr, 0) : -1;
    };
    EXPECT_EQ(passes("listatom", a[0]), 1);
    EXPECT_EQ(passes("listatom", a[1]), 0);
    EXPECT_EQ(passes("anyatom", a[1]), 1);
    EXPECT_EQ(passes("excludeatom", a[1]), 1);
    EXPECT_EQ(passes("excludeatom", a[2]), 0);
    // A flag above the low 32 bits is kept by the field (a bit set, not a
    // boolean) and named in the field's text.
    PropValue v;
    int t = -1;
    const int64_t idx = ZBgetNamedCompoundFieldIndex(q.ps, "flags");
    ASSERT_EQ(ZBgetIndexedPropValue(&reinterpret_cast<zkit_chemobj *>(a[2])->pval[q.slot], P_COMPOUND, 0,
                                    static_cast<int>(idx), 0, q.ps, nullptr, nullptr, &v, &t),
              1);
    EXPECT_EQ(t, P_BIT);
    EXPECT_EQ(v.u, 0x200000000ull);
    ZBdestroyEns(ens, nullptr);
}

// A scope of the type filter alone on a list whose unusual members are not
// counted yet takes the count in the scope walk: members of another type
// are out of the scope, the others in, and the count kept for the next
// scope is the one the list holds.
TEST_F(FilterFixture, TypeScopeCountsUnusualMembersInItsWalk) {
    PropDefinitionP ps = zbtest_def("A_CLASSICONLY", P_ATOM, P_INT, "0");
    ASSERT_NE(ps, nullptr);
    ps->pmagic = nullptr;
    ASSERT_EQ(ZBdecodePropertyFilterList("classicatom", ps), 1);
    for (size_t unusual : {size_t{0}, size_t{1}, size_t{3}, size_t{0}}) {
        SCOPED_TRACE(testing::Message() << unusual << " unusual atoms");
        for (size_t i = 0; i < a.size(); i++) setival(ens, a[i], A_TYPE, i < unusual ? 2 : 1);
        ZBclearFilters(&ens->a);
        PropAccess pac = need(ens, ZBgetPropCode(ps));
        ASSERT_GE(pac.slot, 0);
        for (int round = 0; round < 2; round++) {  // counted, then kept
            pac.ctl->propdesc[pac.slot].status.scopevalid = 0;
            ASSERT_EQ(ZBpacGetScopeBits(&pac), 1);
            for (size_t i = 0; i < a.size(); i++)
                EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(a[i])->ok[pac.slot] & FILTERSTAT_DEFINED,
                          i < unusual ? 0u : FILTERSTAT_DEFINED);
            EXPECT_EQ(pac.ctl->propdesc[pac.slot].nok, a.size() - unusual);
            EXPECT_EQ(ens->a.nunusual, unusual + 1);
        }
    }
    ZBdecodePropertyFilterList("", ps);
}

// A property of atoms or bonds computed with its filter list leaves its
// scope bits to wait for their first reader when no filter needs another
// property computed: it has none, or each looks at the member type alone
// and passes the normal type (exactly, by bits or through the value type's
// comparison).  Otherwise the computation makes them.
TEST_F(FilterFixture, ScopeWaitsOnlyForFiltersOnTheNormalType) {
    PropDefinitionP atomdef = zbtest_def("A_SCOPEWAIT", P_ATOM, P_INT, "0");
    PropDefinitionP bonddef = zbtest_def("B_SCOPEWAIT", P_BOND, P_INT, "0");
    ASSERT_TRUE(atomdef && bonddef);
    atomdef->pmagic = bonddef->pmagic = nullptr;
    const struct {
        bool atoms;
        const char *filters;
        bool waits;
    } cases[] = {
        {true, "", true},
        {true, "classicatom", true},            // the type exactly, the normal one
        {true, "queryatom", false},             // the type exactly, another one
        {true, "standardatom", true},           // bits that hold the normal type
        {true, "3datom", true},
        {true, "halogen", false},               // another property
        {true, "vbbond", false},                // the bonds' type
        {true, "classicatom standardatom", true},
        {true, "classicatom halogen", false},   // a further entry that needs another
        {true, "halogen classicatom", false},
        {true, "queryatom classicatom", false},
        {false, "", true},
        {false, "vbbond", true},
        {false, "structurebond", true},         // the normal type among alternatives
        {false, "complexbond", false},
        {false, "classicatom", false},          // the atoms' type
        {false, "vbbond structurebond", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.atoms ? "atoms " : "bonds ") << '"' << c.filters << '"');
        PropDefinitionP ps = c.atoms ? atomdef : bonddef;
        ASSERT_EQ(ZBdecodePropertyFilterList(c.filters, ps), 1);
        PropAccess pac = need(ens, ZBgetPropCode(ps));
        ASSERT_GE(pac.slot, 0);
        EXPECT_EQ(pac.ctl->propdesc[pac.slot].status.scopevalid, c.waits ? 0u : 1u);
        ASSERT_EQ(ZBfreePropSlot(pac.ctl, pac.slot, nullptr), 1);
    }
    ZBdecodePropertyFilterList("", atomdef);
    ZBdecodePropertyFilterList("", bonddef);
}

// The wait is told the same for a type filter wherever its record is: a
// row of the table other than the built-in ones (read through a copy) and
// a record outside the table (read in place) on the atoms' type wait when
// they pass the normal type and are converted, and a record outside the
// table without a property waits too.
TEST_F(FilterFixture, ScopeWaitsForATypeFilterInAnyPlace) {
    PropDefinitionP ps = zbtest_def("A_SCOPEPLACE", P_ATOM, P_INT, "0");
    PropDefinitionP type = ZBgetPropDefinition(static_cast<PropArg>(A_TYPE), 0);
    ASSERT_TRUE(ps && type);
    ps->pmagic = nullptr;
    PropFilter *row = make_filter(type, FILTER_EXACT, FILTER_SIMPLE, ival(1));
    ASSERT_NE(row, nullptr);
    row->subfieldidx = -1;
    const struct {
        bool in_table;
        PropArg fcode;
        PropFilterOperator op;
        int32_t value;
        bool waits;
        bool converted = true;
    } cases[] = {
        {true, static_cast<PropArg>(A_TYPE), FILTER_EXACT, 1, true},
        {false, static_cast<PropArg>(A_TYPE), FILTER_EXACT, 1, true},
        {false, static_cast<PropArg>(A_TYPE), FILTER_BITSET, 1, true},
        {false, static_cast<PropArg>(A_TYPE), FILTER_EXACT, 2, false},
        {false, static_cast<PropArg>(A_TYPE), FILTER_BITSET, 2, false},
        {false, 0, FILTER_EXACT, 1, true},
        {false, static_cast<PropArg>(A_TYPE), FILTER_EXACT, 1, false, false},  // not converted yet
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.in_table ? "table row " : "own record ") << c.fcode << ' ' << c.op
                                        << ' ' << c.value << (c.converted ? "" : " unconverted"));
        PropFilter own = *row;
        own.fcode = c.fcode;
        own.foperator = c.op;
        own.fv1 = ival(c.value);
        if (!c.converted) own.flags &= ~FILTER_FLAG_CONVERTED;
        ps->pfilter[0] = c.in_table ? row : &own;
        PropAccess pac = need(ens, ZBgetPropCode(ps));
        ASSERT_GE(pac.slot, 0);
        EXPECT_EQ(pac.ctl->propdesc[pac.slot].status.scopevalid, c.waits ? 0u : 1u);
        ASSERT_EQ(ZBfreePropSlot(pac.ctl, pac.slot, nullptr), 1);
        ps->pfilter[0] = nullptr;
    }
}
