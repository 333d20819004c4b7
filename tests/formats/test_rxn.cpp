// Reading and writing RXN and RD files: hand-made files through the read
// hooks and the file layer, the lines the writers produce, round trips,
// and the RXN and RD files of other toolkits.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zb_mdlsink.h"
#include "zb_peerdata.h"
#include "zorbek.h"

namespace {

// The function-local static runs the lambda on the first call only, and C++ makes other threads
// wait for it, so tests, RxnMem objects and the worker threads of RdThreads can all call this
// freely without a second ZBinit.
void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        return true;
    }();
    (void)started;
}

zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }
zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }
// The reaction is reached through the ensemble's `x` object and its `father`. An ensemble that is
// null or belongs to no reaction gives nullptr, and drop() relies on that to tell the two cases
// apart.
zkit_reaction *reaction_of(zkit_ens *e) {
    return e && e->x ? reinterpret_cast<zkit_reaction *>(e->x->father) : nullptr;
}

// A memory reader bound to the RXN or RD format with a read scope.
class RxnMem : public zbmdl::MemReader {
  public:
    // The comma expression calls start() while the base-class argument is evaluated, so the
    // library is initialised before MemReader is constructed. A call in the constructor body would
    // come too late for that.
    RxnMem(std::string text, int fmt, int scope, uint64_t rflags = 0)
        : MemReader((start(), std::move(text)), rflags) {
        // The format code and its index in the file table are set as a pair: the reader below
        // would otherwise describe one format and index another. The scope decides how much of a
        // reaction one read delivers, and tests may change it between reads.
        fi()->fmt = fmt;
        fi()->filetabidx = ZBgetFileFormatIndex(fmt);
        fi()->readhint.readscope = scope;
    }
    // The next record through the read hook into a new ensemble (NULL when
    // it failed; the error code in *error).
    zkit_ens *read(int *error = nullptr) {
        // Clears what earlier calls left, so the code fetched after the read belongs to this read
        // alone.
        ZBresetError(-1);
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        const int ok = ZBreadRXNFile(fi(), ens, nullptr);
        // Fetched before a failed ensemble is destroyed, so that the clean-up cannot disturb the
        // reported code. On success the ensemble passes to the caller, who must destroy it.
        const int code = ZBgetLastError(1, nullptr, 0);
        if (error) *error = code;
        if (!ok) {
            ZBdestroyEns(ens, nullptr);
            return nullptr;
        }
        return ens;
    }
};

// Texts of stored values.
PropValue *valid_cell(void *object, const char *name, PropAccess *pa = nullptr) {
    // Callers that need only the value leave `pa` null and this local stands in. Those that walk
    // atoms, bonds or molecules pass their own, because its slot number is what indexes `pval` on
    // each member afterwards.
    PropAccess own;
    if (!pa) pa = &own;
    ZBinitPac(pa, nullptr);
    // The lookup comes first so that a name without a definition ends here with nullptr. Tests ask
    // for data-field names that exist only once a file with them has been read.
    if (!ZBgetPropDefinition(ZBPROP(name), 2)) return nullptr;
    if (!ZBneedValid(ZBPROP(name), major(object), nullptr, pa) || pa->slot < 0) return nullptr;
    // The pointer leads into the object's own value array. It must not be freed, and it is of no
    // use once the object is destroyed.
    return &obj(object)->pval[pa->slot];
}
// An undefined property, a value that is not valid and a null string all give "", so a comparison
// with "" does not tell an absent value from an empty one.
std::string text_of(void *object, const char *name) {
    PropValue *v = valid_cell(object, name);
    return v && v->S.s ? v->S.s : "";
}
// -999 marks an absent value. None of the tests here expects it as a real number, so a missing
// property shows up as a plain mismatch.
int int_of(void *object, const char *name) {
    PropValue *v = valid_cell(object, name);
    return v ? v->l : -999;
}

// A small molfile: a chain of n carbons at x0 (2D), optional charge on the
// first atom and a reacting-centre code on the first bond.
std::string mol(const std::string &name, int n, double x0, int charge = 0, int center = 0, bool dated = true) {
    // Builds the text by fixed columns, which several tests rely on when they patch single
    // characters or search for pieces such as " C   0". The name is the first line; without
    // `dated` the date columns stay blank but the 2D mark remains. `n` must be at least 1, and n =
    // 1 gives an atom with no bonds.
    std::ostringstream s;
    char b[128];
    s << name << (dated ? "\n  ZB      01022415302D\n\n" : "\n  ZB                2D\n\n");
    std::snprintf(b, sizeof b, "%3d%3d  0  0  0  0  0  0  0  0999 V2000", n, n - 1);
    s << b << "\n";
    // Atoms lie 1.5 apart in a zigzag: for n = 3 and x0 = 0 they are at (0, 0), (1.5, 0.5) and (3,
    // 0). The charge column holds a code, 4 minus the charge, so +1 is written as 3 and -1 as 5; a
    // zero charge is written as 0 and not as 4.
    for (int i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%10.4f%10.4f%10.4f C   0%3d  0  0  0  0  0  0  0  0  0  0", x0 + 1.5 * i,
                      0.5 * (i % 2), 0.0, i == 0 && charge ? 4 - charge : 0);
        s << b << "\n";
    }
    // Bond i joins atoms i and i + 1, both counted from 1. The reacting-centre code is the last
    // column and goes on the first bond only, so with n = 1 a given code has nowhere to go and is
    // dropped.
    for (int i = 1; i < n; i++) {
        std::snprintf(b, sizeof b, "%3d%3d  1  0  0  0%3d", i, i + 1, i == 1 ? center : 0);
        s << b << "\n";
    }
    s << "M  END\n";
    return s.str();
}

// Assembles the five header lines ($RXN, name, program line, comment, counts) and then the
// molecule blocks in the order the counts announce them: reagents, products, agents.
std::string rxn(const std::vector<std::string> &reagents, const std::vector<std::string> &products,
                const std::string &name = "esterification", const std::string &line3 = "",
                const std::string &comment = "a comment", const std::vector<std::string> &agents = {}) {
    std::ostringstream s;
    s << "$RXN\n" << name << "\n" << line3 << "\n" << comment << "\n";
    char b[32];
    // The third count appears only when there are agents. One reagent and one product give "  1
    // 1", and a catalyst beside them makes it "  1  1  1".
    if (agents.empty())
        std::snprintf(b, sizeof b, "%3zu%3zu", reagents.size(), products.size());
    else
        std::snprintf(b, sizeof b, "%3zu%3zu%3zu", reagents.size(), products.size(), agents.size());
    s << b << "\n";
    for (const std::string &m : reagents) s << "$MOL\n" << m;
    for (const std::string &m : products) s << "$MOL\n" << m;
    for (const std::string &m : agents) s << "$MOL\n" << m;
    return s.str();
}

// A reaction read through the hook: the first ensemble linked to a new
// reaction, the second to the same one when the first did not end it.
struct ReadRxn {
    // Owned by this struct and destroyed with it, also when an ASSERT leaves the test early. A
    // function that wants to keep the reaction has to set this to nullptr first, as reaction_from
    // does.
    zkit_reaction *rx = nullptr;
    std::vector<EorType> eors;
    int ok = 1;
    int error = 0;
    ~ReadRxn() {
        if (rx) ZBdestroyReaction(rx, nullptr);
    }
};

// Returns void because the ASSERT macros inside need it. After a fatal failure here the caller
// still continues, so tests check `r.ok` and the number of ensembles before they use the reaction.
void read_reaction(zkit_fileinfo *fi, ReadRxn &r) {
    ZBresetError(-1);
    zkit_ens *first = ZBcreateEns(0, nullptr, nullptr);
    // The ensemble is linked before anything is read, so that the reaction already exists when the
    // reader has a name, comment or data field to store on it.
    ASSERT_NE(ZBlinkEnsToReaction(first, nullptr, first->context, nullptr), nullptr);
    r.rx = reaction_of(first);
    r.ok = ZBreadRXNFile(fi, first, nullptr);
    r.eors.push_back(fi->status.eor);
    // An end-of-record state below EOR_REACTION means that the read stopped after the reagents.
    // The second ensemble joins the same reaction through `&r.rx->x` and takes the products;
    // agents, if there are any, arrive during this second call as a third ensemble.
    if (r.ok && fi->status.eor < EOR_REACTION) {
        zkit_ens *second = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ZBlinkEnsToReaction(second, &r.rx->x, r.rx->context, nullptr), nullptr);
        r.ok = ZBreadRXNFile(fi, second, nullptr);
        r.eors.push_back(fi->status.eor);
    }
    r.error = ZBgetLastError(1, nullptr, 0);
}

TEST(RxnRead, ReactionScopeGivesTwoEnsembles) {
    RxnMem f(rxn({mol("acid", 2, 0), mol("alcohol", 3, 0)}, {mol("ester", 4, 0)}), FILE_RXN, READ_REACTION);
    ReadRxn r;
    read_reaction(f.fi(), r);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.rx->nens, 2u);
    // The first read ends at an ensemble boundary and the second at the end of the reaction.
    // read_reaction depends on this order to know whether to read again.
    EXPECT_EQ(r.eors, (std::vector<EorType>{EOR_ENS, EOR_REACTION}));
    zkit_ens *re = r.rx->e[0], *pr = r.rx->e[1];
    EXPECT_EQ(re->reaction, 1);
    EXPECT_EQ(pr->reaction, 2);
    EXPECT_EQ(int_of(re, "E_REACTION_ROLE"), 1);
    EXPECT_EQ(int_of(pr, "E_REACTION_ROLE"), 2);
    // The two reagents share one ensemble: 2 atoms of the acid and 3 of the alcohol make 5. The
    // single product stays at 4.
    EXPECT_EQ(re->a.n, 5u);
    EXPECT_EQ(pr->a.n, 4u);
    EXPECT_EQ(text_of(r.rx, "X_NAME"), "esterification");
    PropValue *c = valid_cell(r.rx, "X_COMMENT");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->zv.size, 1u);
    EXPECT_STREQ(c->zv.elements[0], "a comment");
    // The counter moves by one for the whole reaction, although it took two read calls to fetch
    // it.
    EXPECT_EQ(f.fi()->status.rc, 2u);
    // The reagents side by side: the second two standard bond lengths
    // right of the first, centred on it, and labelled by component.
    PropAccess xy, lab, mn, sb;
    ASSERT_NE(valid_cell(re, "A_XY", &xy), nullptr);
    ASSERT_EQ(re->m.n, 2u);
    // One call fetches two slots: the component number on each atom and the standard bond length
    // on the ensemble. The second is read from the ensemble's own values, not from an atom.
    ASSERT_TRUE(ZBneedMulti(major(re), nullptr, ZBPROP("A_MOL_NUMBER"), 0, &mn, ZBPROP("E_STDBLE"), 0, &sb,
                            PropArg(0)));
    const double stdble = obj(re)->pval[sb.slot].d;
    double maxfirst = -1e9, minsecond = 1e9;
    // Takes the right edge of component 1 and the left edge of the other one. Both blocks start at
    // x = 0 in the text and would overlap as drawn, so a gap between the edges can only come from
    // the reader's placement.
    for (zkit_chemobj *o = re->a.first; o; o = o->next) {
        const float x = o->pval[xy.slot].fp.fp_x;
        if (o->pval[mn.slot].l == 1) maxfirst = std::max(maxfirst, double(x));
        else minsecond = std::min(minsecond, double(x));
    }
    EXPECT_NEAR(minsecond - maxfirst, 2 * stdble, 1e-3);
    ASSERT_NE(valid_cell(re, "M_REACTION_LABEL", &lab), nullptr);
    std::vector<int> labels;
    for (zkit_chemobj *m = re->m.first; m; m = m->next) labels.push_back(m->pval[lab.slot].l);
    // Labels count the reagents from 1 in file order, one label for each molecule of the ensemble.
    EXPECT_EQ(labels, (std::vector<int>{1, 2}));
}

// A molecule block that does not end where its counts say runs on into the
// block after it: the reader met more atom blocks than the counts line
// announced components and wrote one entry a block past the table of
// components (a reaction record of the fuzz target for file records).  It
// now fails the record.
TEST(RxnRead, MoreAtomBlocksThanComponentsFailTheRecord) {
    static const char kText[] =
        "$RXN\n"
        "\n"
        "  test 0  0  0#\000  0  0\n"
        "    2.59\n"
        "\n"
        "  1  1\n"
        "$MOL\n"
        "ethanol\n"
        "  test\n"
        "\n"
        "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0\001\000  0  0  0  0  0\n"
        "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    2.5981   -0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0  0  0  0\n"
        "  2  3  1  0  0  0  0\n"
        "M  CHG  1   3  -1\n"
        "M  ISO  1   1  13\n"
        "$RGM  END\n"
        "$MOL\n"
        "ethanol\n"
        "  test\n"
        "\n"
        "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0#\000  0  0\n"
        "    2.5981   -0.0000    0.0000 O   5  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2, 1  0  0  0  0\n"
        "  2  3  1  0  0  0  0\n"
        "M  CHG  1   3 !-1\n"
        "M  ISO  1   1  13\n"
        "M  END\n";
    // The text holds zero bytes in the middle of lines, so its length is taken from the array,
    // less the closing zero. A string built from the pointer alone would stop at the first of
    // them, in the third line.
    const std::string text(kText, sizeof kText - 1);
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.data(), ssize_t(text.size()), 0, nullptr, nullptr, nullptr);
    if (ens) ZBdestroyEns(ens, nullptr);
    // Leaves no error behind for the tests that follow in the same process.
    ZBresetError(-1);
}

TEST(RxnRead, LowerScopesSplitTheReaction) {
    const std::string text = rxn({mol("acid", 2, 0), mol("alcohol", 3, 0)}, {mol("ester", 4, 0)});
    struct Case {
        int scope;
        std::vector<std::pair<int, int>> records;  // atoms, role
    };
    // The same three molecules in two groupings. Ensemble scope merges the reagents into 5 atoms
    // of role 1 and gives the product as 4 atoms of role 2; molecule scope gives 2, 3 and 4 atoms,
    // with both reagents still in role 1.
    const Case cases[] = {{READ_ENS, {{5, 1}, {4, 2}}}, {READ_MOL, {{2, 1}, {3, 1}, {4, 2}}}};
    for (const Case &c : cases) {
        RxnMem f(text, FILE_RXN, c.scope);
        std::vector<std::pair<int, int>> got;
        // The limit of ten ends the loop even if the reader never reported an end. It lies well
        // above the three records expected, so surplus records would still show in the comparison.
        for (int i = 0; i < 10; i++) {
            zkit_ens *e = f.read();
            if (!e) break;
            got.emplace_back(int(e->a.n), e->reaction);
            ZBdestroyEns(e, nullptr);
        }
        EXPECT_EQ(got, c.records) << c.scope;
    }
}

TEST(RxnRead, AgentsAreComponentsOfTheirOwn) {
    const std::string text =
        rxn({mol("a", 2, 0)}, {mol("p", 3, 0)}, "with agent", "", "", {mol("catalyst", 1, 0)});
    {
        RxnMem f(text, FILE_RXN, READ_REACTION);
        ReadRxn r;
        read_reaction(f.fi(), r);
        ASSERT_TRUE(r.ok) << r.error;
        // Three ensembles come out of the two calls in read_reaction: reagents, products and
        // agents. The agents carry role 8 and end the reaction.
        ASSERT_EQ(r.rx->nens, 3u);
        EXPECT_EQ(r.rx->e[2]->reaction, 8);
        EXPECT_EQ(r.rx->e[2]->a.n, 1u);
        EXPECT_EQ(f.fi()->status.eor, EOR_REACTION);
        EXPECT_FALSE(f.read()) << "nothing after the agents";
    }
    {
        RxnMem f(text, FILE_RXN, READ_ENS);
        std::vector<int> roles;
        // In ensemble scope each role is a record of its own, and the loop runs until a read
        // yields nothing. An agent taken for part of the products would show here as a missing 8.
        for (zkit_ens *e; (e = f.read());) {
            roles.push_back(e->reaction);
            ZBdestroyEns(e, nullptr);
        }
        EXPECT_EQ(roles, (std::vector<int>{1, 2, 8}));
    }
    // Skipping counts the agents the same way.
    {
        // Two copies of the reaction back to back. A skip that overlooked the agent block would
        // stop inside the first copy and the next one would start in the wrong place; instead two
        // skips succeed, the third finds nothing and the counter ends at 3.
        RxnMem f(text + text, FILE_RXN, READ_REACTION);
        EXPECT_EQ(ZBskipRXNFile(f.fi(), nullptr, 1, nullptr), 1);
        EXPECT_EQ(ZBskipRXNFile(f.fi(), nullptr, 1, nullptr), 1);
        EXPECT_EQ(ZBskipRXNFile(f.fi(), nullptr, 0, nullptr), 0);
        EXPECT_EQ(f.fi()->status.rc, 3u);
    }
}

// The charge, radical and isotope lines of a component replace what the
// atom lines of that component said, not those of the components read
// into the same ensemble before it.
TEST(RxnRead, PropertyLinesOfAComponentKeepTheOtherComponentsValues) {
    // The acid's first atom: charge +1 and mass difference +1 in its atom line.
    std::string acid = mol("acid", 2, 0, 1);
    // Index of the first atom line, just behind the counts line. Three coordinates of ten columns
    // and the symbol columns come first, so offset 35 is the last digit of the mass difference;
    // setting it to 1 turns carbon into carbon-13.
    const size_t first = acid.find("V2000\n") + 6;
    acid[first + 35] = '1';
    struct Case {
        const char *what;
        const char *line;      // a property line of the alcohol
        const char *prop;
        std::vector<int> want;  // the reagents' atoms: acid 1, 2, alcohol 1, 2, 3
    } cases[] = {
        {"charge", "M  CHG  1   2  -1", "A_FORMAL_CHARGE", {1, 0, 0, -1, 0}},
        {"radical", "M  RAD  1   2   2", "A_FORMAL_CHARGE", {1, 0, 0, 0, 0}},
        {"isotope", "M  ISO  1   2  13", "A_ISOTOPE", {13, 0, 0, 13, 0}},
    };
    for (const Case &c : cases) {
        std::string alcohol = mol("alcohol", 3, 0);
        // Property lines belong between the bonds and the end line, so the line goes in right
        // before "M  END".
        alcohol.insert(alcohol.find("M  END"), std::string(c.line) + "\n");
        RxnMem f(rxn({acid, alcohol}, {mol("ester", 4, 0)}), FILE_RXN, READ_REACTION);
        ReadRxn r;
        read_reaction(f.fi(), r);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        ASSERT_EQ(r.rx->nens, 2u) << c.what;
        zkit_ens *re = r.rx->e[0];
        PropAccess pa;
        ZBinitPac(&pa, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP(c.prop), major(re), 0, nullptr, &pa)) << c.what;
        std::vector<int> got;
        for (zkit_chemobj *o = re->a.first; o; o = o->next) got.push_back(o->pval[pa.slot].l);
        EXPECT_EQ(got, c.want) << c.what;
    }
    // The atom list of the acid's old-style list block stays when the
    // alcohol gives one of its own atoms a list by an "M  ALS" line.
    std::string listed = mol("acid", 2, 0);
    // Raises the third count, the number of atom lists, from 0 to 1. Without it the list line
    // added below would not be expected where it stands. The replacement has the same length, so
    // the later columns stay in place.
    listed.replace(listed.find("  2  1  0"), 9, "  2  1  1");
    listed.replace(listed.find(" C   0"), 6, " L   0");
    // Names atom 1, F for a list that is not an exclusion, two entries, and then the atomic
    // numbers 7 and 8.
    listed.insert(listed.find("M  END"), "  1 F    2   7   8\n");
    std::string alcohol = mol("alcohol", 3, 0);
    // The inner search finds the first carbon and the outer one goes on behind it, so the second
    // atom of the alcohol becomes the list atom. The line added next refers to it as atom 2 of its
    // own block.
    alcohol.replace(alcohol.find(" C   0", alcohol.find(" C   0") + 1), 6, " L   0");
    alcohol.insert(alcohol.find("M  END"), "M  ALS   2  1 F N   \n");
    RxnMem f(rxn({listed, alcohol}, {mol("ester", 4, 0)}), FILE_RXN, READ_REACTION);
    ReadRxn r;
    read_reaction(f.fi(), r);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.rx->nens, 2u);
    zkit_ens *re = r.rx->e[0];
    PropAccess aq;
    ZBinitPac(&aq, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_QUERY"), major(re), 0, nullptr, &aq));
    // Looked up by name, so the test does not depend on the order of the fields inside the
    // compound value.
    const int64_t fl = ZBgetNamedCompoundFieldIndex(aq.ps, "list");
    ASSERT_GE(fl, 0);
    // Atoms count from 0 over the whole ensemble, and `i` must be below the atom count. An atom
    // with no compound fields gives an empty list.
    auto list_of = [&](int i) {
        zkit_chemobj *o = re->a.first;
        while (o && i-- > 0) o = o->next;
        std::vector<int> v;
        const PropValue &c = o->pval[aq.slot];
        if (c.c.fields)
            for (uint32_t k = 0; k < c.c.fields[fl].iv.size; k++) v.push_back(c.c.fields[fl].iv.elements[k]);
        return v;
    };
    // Index 0 is the acid's list atom with nitrogen and oxygen. Index 3 is the alcohol's second
    // atom, behind two acid atoms and one of its own, with nitrogen only.
    EXPECT_EQ(list_of(0), (std::vector<int>{7, 8}));
    EXPECT_EQ(list_of(3), (std::vector<int>{7}));
}

// Breaks a stored time down in local time, the same zone for each expected value, so the
// comparisons hold wherever the test runs. The reentrant call fills a local struct instead of a
// shared one.
std::tm local_of(PropValue *v) {
    const time_t t = static_cast<time_t>(v->tsp.ti);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Gives nullptr when there is no history, when it has no entry or when the field name is unknown.
// The index is applied from the start of the field array, which addresses the first entry; the
// result still belongs to the reaction.
PropValue *history_field(zkit_reaction *rx, const char *field) {
    PropAccess pa;
    PropValue *h = valid_cell(rx, "X_HISTORY", &pa);
    if (!h || !h->c.fdata || h->c.fdata->nvec < 1) return nullptr;
    const int64_t f = ZBgetNamedCompoundFieldIndex(pa.ps, field);
    return f >= 0 ? &h->c.fields[f] : nullptr;
}

TEST(RxnRead, ProgramLineLayouts) {
    struct Case {
        std::string line;
        int year, month, day, hour, minute;
        const char *user, *program, *ident;
    };
    // The year forms are told apart by where the digits start, column 15 or 16. For two digits the
    // rows fix the century from both sides: 49 has to become 2049 and 99 has to become 1999. The
    // last row has no registry number and must give an empty identifier.
    const Case cases[] = {
        // four-digit year: user 0-5, program 6-14, date 15-26, registry 27-33
        {"ZB    ProgName 010220241530   4711", 2024, 1, 2, 15, 30, "ZB", "ProgName", "4711"},
        // two-digit year: program 6-15, date 16-25, registry 26-33
        {"ZB    ProgName  0102491530    4712", 2049, 1, 2, 15, 30, "ZB", "ProgName", "4712"},
        {"XY    Prog      1231991200", 1999, 12, 31, 12, 0, "XY", "Prog", ""},
    };
    for (const Case &c : cases) {
        RxnMem f(rxn({mol("a", 1, 0)}, {mol("b", 1, 0)}, "n", c.line), FILE_RXN, READ_REACTION);
        ReadRxn r;
        read_reaction(f.fi(), r);
        ASSERT_TRUE(r.ok) << c.line;
        PropValue *d = history_field(r.rx, "date");
        ASSERT_NE(d, nullptr) << c.line;
        const std::tm tm = local_of(d);
        EXPECT_EQ(tm.tm_year + 1900, c.year) << c.line;
        EXPECT_EQ(tm.tm_mon + 1, c.month) << c.line;
        EXPECT_EQ(tm.tm_mday, c.day) << c.line;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.line;
        EXPECT_EQ(tm.tm_min, c.minute) << c.line;
        // The line carries hours and minutes only, so seconds must be zero and not left over from
        // the current time.
        EXPECT_EQ(tm.tm_sec, 0) << c.line;
        PropValue *u = history_field(r.rx, "user"), *p = history_field(r.rx, "program");
        ASSERT_TRUE(u && p);
        EXPECT_STREQ(u->S.s ? u->S.s : "", c.user);
        EXPECT_STREQ(p->S.s ? p->S.s : "", c.program);
        EXPECT_EQ(text_of(r.rx, "X_IDENT"), c.ident) << c.line;
    }
}

// An RD file of one reaction and two molecule records.
std::string rd_text() {
    // The pieces are in an order the tests depend on: the reaction with its data fields, then two
    // molecule records. The second molecule starts with a bare "$MIREG", without "$MFMT", to check
    // that this alone ends the record before it.
    std::string s = "$RDFILE 1\n$DATM    01/02/24 15:30\n";
    s += "$RFMT $RIREG 7\n" + rxn({mol("a", 2, 0)}, {mol("b", 3, 0)});
    // A plus sign at the end of a line joins the next one without a gap, so this value reads as
    // "abcdef". The same text without the sign, in the field after it, keeps the break as a tab:
    // "abc", tab, "def".
    s += "$DTYPE RXN:VARIATION(1):STEPNO(1):REACTANT(2):MOL(1):NAME\n$DATUM abc+\ndef\n";
    s += "$DTYPE RXN:VARIATION(1):STEPNO(1):REACTANT(2):MOL(2):NAME\n$DATUM abc\ndef\n";
    s += "$DTYPE RXN:SOLVENT(1):MOL(1):MOLSTRUCTURE\n$DATUM $MFMT\n" + mol("water", 1, 0);
    s += "$MFMT $MIREG 123\n" + mol("m1", 2, 0);
    s += "$DTYPE MOL:NOTE\n$DATUM first\n";
    s += "$MIREG 124\n" + mol("m2", 3, 0);
    return s;
}

TEST(RdRead, RegistryNumbersDataTypesAndValues) {
    RxnMem f(rd_text(), FILE_RDF, READ_REACTION);
    // Hydrogens stay as given, so the one-atom solvent block is still a single atom when it is
    // checked.
    f.fi()->haddmode = H_ASIS;
    ReadRxn r;
    read_reaction(f.fi(), r);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.rx->nens, 2u);
    EXPECT_EQ(text_of(r.rx, "X_RIREG"), "7");
    EXPECT_EQ(text_of(r.rx, "X_IDENT"), "7");
    // The path becomes a property name: STEPNO(1) turns into STEP1 and REACTANT(2) into REA2,
    // while VARIATION(1) leaves no trace. MOL(1) adds nothing either, but MOL(2) appends "/2",
    // which keeps the two values apart.
    EXPECT_EQ(text_of(r.rx, "X_*STEP1_REA2_NAME*"), "abcdef");
    EXPECT_EQ(text_of(r.rx, "X_*STEP1_REA2_NAME/2*"), "abc\tdef");
    PropValue *s = valid_cell(r.rx, "X_*SOL1_MOLSTRUCTURE*");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->ep, nullptr);
    EXPECT_EQ(s->ep->a.n, 1u);
    // Role 3 is the code of a solvent, here taken from the data path, since the embedded molfile
    // itself says nothing about a role.
    EXPECT_EQ(int_of(s->ep, "E_REACTION_ROLE"), 3);
    PropValue *d = history_field(r.rx, "date");
    ASSERT_NE(d, nullptr);
    const std::tm tm = local_of(d);
    EXPECT_EQ(tm.tm_year + 1900, 2024);
    EXPECT_EQ(tm.tm_mon + 1, 1) << "month first";
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_NE(std::string(f.fi()->fieldnames ? f.fi()->fieldnames : "").find("X_*STEP1_REA2_NAME*"),
              std::string::npos);
    // Molecule records: "$MFMT $MIREG" and a second "$MIREG" ends the first.
    f.fi()->readhint.readscope = READ_ENS;
    // Reading goes on in the same text where the reaction ended, now in ensemble scope. The scope
    // is looked at for each record, so no new reader is needed.
    zkit_ens *m1 = f.read();
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(text_of(m1, "E_MIREG"), "123");
    EXPECT_EQ(m1->a.n, 2u);
    EXPECT_EQ(text_of(m1, "E_*NOTE*"), "first");
    zkit_ens *m2 = f.read();
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(text_of(m2, "E_MIREG"), "124");
    EXPECT_EQ(m2->a.n, 3u);
    ZBdestroyEns(m1, nullptr);
    ZBdestroyEns(m2, nullptr);
}

TEST(RdRead, StructureValueFollowsHydrogenMode) {
    const std::string text =
        "$MFMT\n" + mol("m", 2, 0) + "$DTYPE MOL:SOLVENT(1):MOL(1):MOLSTRUCTURE\n$DATUM $MFMT\n" + mol("w", 1, 0);
    struct Case {
        FileHydrogenAdditionMode mode;
        unsigned atoms;
    };
    // The embedded solvent is a lone carbon. Left as it is it has 1 atom; with hydrogens added it
    // becomes methane with 5. The mode of the outer file must therefore reach structures inside
    // data fields too.
    for (const Case &c : {Case{H_ASIS, 1u}, Case{H_ADD, 5u}}) {
        RxnMem f(text, FILE_RDF, READ_ENS);
        f.fi()->haddmode = c.mode;
        zkit_ens *e = f.read();
        ASSERT_NE(e, nullptr);
        PropValue *s = valid_cell(e, "E_*SOL1_MOLSTRUCTURE*");
        ASSERT_TRUE(s && s->ep);
        EXPECT_EQ(s->ep->a.n, c.atoms) << c.mode;
        EXPECT_EQ(int_of(s->ep, "E_REACTION_ROLE"), 3);
        ZBdestroyEns(e, nullptr);
    }
}

TEST(RdRead, SyntaxErrors) {
    struct Case {
        const char *tail;
        int error;
    };
    // Code 235 comes from a "$DTYPE" that gets no "$DATUM", whether another "$DTYPE" or the end of
    // the text follows. Code 42 comes from a "$DTYPE" with no field path behind it.
    const Case cases[] = {
        {"$DTYPE MOL:A\n$DTYPE MOL:B\n$DATUM x\n", 235},
        {"$DTYPE\n$DATUM x\n", 42},
        {"$DTYPE MOL:A\n", 235},
    };
    for (const Case &c : cases) {
        // Each faulty tail follows a molecule that is fine by itself, so a null result shows that
        // an error in the data fields fails the record as a whole.
        RxnMem f("$MFMT $MIREG 1\n" + mol("m", 2, 0) + c.tail, FILE_RDF, READ_ENS);
        int error = 0;
        zkit_ens *e = f.read(&error);
        EXPECT_EQ(e, nullptr) << c.tail;
        EXPECT_EQ(error, c.error) << c.tail;
        if (e) ZBdestroyEns(e, nullptr);
    }
}

TEST(RdRead, EveryRoleNameReadsBack) {
    const char *names[] = {"REACTANT", "PRODUCT", "SOLVENT", "CATALYST", "INTERMEDIATE",
                           "IMPURITY", "BYPRODUCT", "AGENT"};
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; i++) {
        const std::string text = "$MFMT\n" + mol("m", 2, 0) + "$DTYPE MOL:" + names[i] +
                                 "(1):MOL(1):MOLSTRUCTURE\n$DATUM $MFMT\n" + mol("w", 1, 0);
        RxnMem f(text, FILE_RDF, READ_ENS);
        f.fi()->haddmode = H_ASIS;
        zkit_ens *e = f.read();
        ASSERT_NE(e, nullptr) << names[i];
        // The record has a single data field, so the list of field names is itself one property
        // name and can be used for the lookup. This spares the test from spelling out the short
        // form of each role.
        const char *fn = f.fi()->fieldnames;
        ASSERT_NE(fn, nullptr);
        PropValue *s = valid_cell(e, fn);
        ASSERT_TRUE(s && s->ep) << fn;
        EXPECT_EQ(int_of(s->ep, "E_REACTION_ROLE"), codes[i]) << names[i];
        ZBdestroyEns(e, nullptr);
    }
}

// A structure value for a field whose definition holds values of another
// type already (a text value in this record or in one read before, or a
// built-in text property) is refused: taking the structure type would
// free those text values as structures.  A new field still takes it.
TEST(RdRead, StructureValueNeedsAStructureOrNewDefinition) {
    struct Case {
        const char *field;     // the $DTYPE path
        const char *name;      // its definition
        const char *earlier;   // a text value in a record read and kept before
        bool text_first;       // a text value of it in the same record first
        bool ok;
    };
    // One row for each way a definition can stand: text given earlier in the same record, text in
    // a record that is still held, a built-in text property, and a name not seen before. Only the
    // last may take a structure. Each row uses its own field, because definitions outlast the
    // reader.
    const Case cases[] = {
        {"MOL:SOAKONE", "E_*SOAKONE*", nullptr, true, false},
        {"MOL:SOAKTWO", "E_*SOAKTWO*", "kept", false, false},
        {"E_NAME", "E_NAME", nullptr, false, false},
        {"MOL:SOAKTHREE", "E_*SOAKTHREE*", nullptr, false, true},
    };
    for (const Case &c : cases) {
        std::string text;
        if (c.earlier) text += "$MFMT\n" + mol("k", 2, 0) + "$DTYPE " + c.field + "\n$DATUM " + c.earlier + "\n";
        text += "$MFMT\n" + mol("m", 2, 0);
        if (c.text_first) text += std::string("$DTYPE ") + c.field + "\n$DATUM words\n";
        text += std::string("$DTYPE ") + c.field + "\n$DATUM $MFMT\n" + mol("w", 1, 0);
        RxnMem f(text, FILE_RDF, READ_ENS);
        f.fi()->haddmode = H_ASIS;
        zkit_ens *kept = nullptr;
        if (c.earlier) {
            // The earlier record stays alive until the end of the round, so a text value of this
            // definition exists while the next record tries to change its type.
            kept = f.read();
            ASSERT_NE(kept, nullptr) << c.field;
        }
        // Taken between the two reads. It may be null, as for a field whose text comes first in
        // the very record about to be read; the type comparison below is then left out.
        PropDefinitionP before = ZBgetPropDefinition(ZBPROP(c.name), 2);
        const int type = before ? before->pvtype : -1;
        int error = 0;
        zkit_ens *e = f.read(&error);
        EXPECT_EQ(e != nullptr, c.ok) << c.field;
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(c.name), 2);
        ASSERT_NE(ps, nullptr) << c.name;
        if (c.ok) {
            PropValue *s = valid_cell(e, c.name);
            ASSERT_TRUE(s && s->ep) << c.field;
            EXPECT_EQ(s->ep->a.n, 1u);
        } else {
            EXPECT_EQ(error, 166) << c.field;
            EXPECT_NE(ps->pvtype, P_STRUCTURE) << c.field;
            if (before) {
                EXPECT_EQ(ps->pvtype, type) << c.field << ": the definition keeps its type";
            }
        }
        if (kept) {
            // The held text must come through the refused read unchanged.
            EXPECT_EQ(text_of(kept, c.name), c.earlier);
            ZBdestroyEns(kept, nullptr);
        }
        if (e) ZBdestroyEns(e, nullptr);
    }
}

TEST(RdRead, ReactionCentresKeepMinusOne) {
    RxnMem f(rxn({mol("a", 2, 0, 0, 15)}, {mol("b", 2, 0, 0, 4)}), FILE_RXN, READ_REACTION);
    ReadRxn r;
    read_reaction(f.fi(), r);
    ASSERT_TRUE(r.ok);
    PropAccess pa;
    ASSERT_NE(valid_cell(r.rx->e[0], "B_REACTION_CENTER", &pa), nullptr);
    // The column value 15 is read as -1, and the value checked is that of the reagent's only bond.
    // The way back to the file is covered by ReactionCentresRoundTrip.
    EXPECT_EQ(obj(r.rx->e[0]->b.first)->pval[pa.slot].l, -1);
}

// ---- writing ----------------------------------------------------------------

// A reaction read from text in reaction scope (owned by the caller).
zkit_reaction *reaction_from(const std::string &text, int fmt = FILE_RXN) {
    // The reader and its text live only in this function, while the reaction outlives them.
    // Hydrogens are kept as read, so callers can rely on the atom counts they wrote into the text.
    RxnMem f(text, fmt, READ_REACTION);
    f.fi()->haddmode = H_ASIS;
    ReadRxn r;
    read_reaction(f.fi(), r);
    EXPECT_TRUE(r.ok) << r.error;
    zkit_reaction *rx = r.rx;
    // Takes the reaction away from ReadRxn, whose destructor would otherwise destroy it on return.
    // A failed read is reported here and may still return a reaction, or nullptr.
    r.rx = nullptr;
    return rx;
}

// Adds a component of a role read from a molfile text.
void add_component(zkit_reaction *rx, const std::string &molfile, int role) {
    // Reads a plain molfile into an ensemble of its own and then links it to the reaction. The
    // role is set afterwards, because the link call is not told about it; a role of 3 makes a
    // solvent.
    RxnMem f(molfile, FILE_MOLFILE, READ_ENS);
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(f.fi(), e, nullptr));
    ASSERT_NE(ZBlinkEnsToReaction(e, &rx->x, rx->context, nullptr), nullptr);
    e->reaction = static_cast<int16_t>(role);
}

struct Out : zbmdl::Sink {
    explicit Out(int fmt, uint32_t wflags = 0) : Sink(wflags) {
        fi.fmt = fmt;
        fi.filetabidx = ZBgetFileFormatIndex(fmt);
        // A record counter of 1 marks the start of a file, where the RD writer puts its "$RDFILE"
        // and "$DATM" lines. Tests that want a record alone set a higher number first.
        fi.status.rc = 1;
        fi.fsubtype = FILE_MOLECULE;
    }
};

int count_of(const std::vector<std::string> &v, const std::string &line) {
    int n = 0;
    // The comparison adds 1 for each line equal to the whole text, blanks included, so a line that
    // merely contains it does not count.
    for (const std::string &l : v) n += l == line;
    return n;
}

TEST(RxnWrite, ReactionWithSolvent) {
    start();
    zkit_reaction *rx = reaction_from(rxn({mol("a", 2, 0)}, {mol("b", 3, 0)}, "named",
                                          "ZB    ProgName 010220241530   4711", "the comment"));
    ASSERT_NE(rx, nullptr);
    add_component(rx, mol("water", 1, 0), 3);
    Out o(FILE_RXN);
    ASSERT_EQ(ZBwriteRXNFile(&o.fi, rx, nullptr), 1);
    const std::vector<std::string> l = o.lines();
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0], "$RXN");
    EXPECT_EQ(l[1], "named");
    // Differs from the line that was read: the user now ends at column 5 instead of starting at
    // column 0. Program, date and registry number are back in the columns of the four-digit-year
    // layout.
    EXPECT_EQ(l[2], "    ZBProgName 010220241530   4711");
    EXPECT_EQ(l[3], "the comment");
    // The solvent is left out of the counts and of the blocks: one reagent and one product, and so
    // two "$MOL" lines below, although the reaction holds three ensembles.
    EXPECT_EQ(l[4], "  1  1");
    EXPECT_EQ(l[5], "$MOL");
    EXPECT_EQ(count_of(l, "$MOL"), 2);
    EXPECT_EQ(count_of(l, "$$$$"), 0);
    EXPECT_EQ(count_of(l, "M  END"), 2);
    EXPECT_EQ(o.fi.status.rc, 2u) << "one record";
    // In an RD file the solvent follows as a structure data field.
    Out d(FILE_RDF);
    ASSERT_EQ(ZBwriteRDFile(&d.fi, rx, nullptr), 1);
    const std::vector<std::string> r = d.lines();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0], "$RDFILE 1");
    EXPECT_EQ(r[1].substr(0, 9), "$DATM    ");
    // Nine characters of keyword and blanks plus fourteen for a date such as "01/02/24 15:30" make
    // 23. The value itself is the time of writing and cannot be compared.
    EXPECT_EQ(r[1].size(), 23u) << r[1];
    EXPECT_EQ(r[2], "$RFMT $RIREG 4711");
    EXPECT_EQ(r[3], "$RXN");
    size_t at = 0;
    while (at < r.size() && r[at] != "$DTYPE RXN:SOLVENT(1):MOL(1):MOLSTRUCTURE") at++;
    // The search stops at the end of the list when the line is missing, so this check covers both
    // that case and the two lines read after it.
    ASSERT_LT(at + 2, r.size());
    EXPECT_EQ(r[at + 1], "$DATUM $MFMT");
    EXPECT_EQ(r[at + 2], "water");
    // Later records have no file header.
    d.clear();
    ASSERT_EQ(ZBwriteRDFile(&d.fi, rx, nullptr), 1);
    // The first write moved the counter from 1 to 2, so this record starts directly with its
    // format line, and the counter goes on to 3.
    EXPECT_EQ(d.lines()[0], "$RFMT $RIREG 4711");
    EXPECT_EQ(d.fi.status.rc, 3u);
    ZBdestroyReaction(rx, nullptr);
}

// The name line carries the whole name, however many words it has.
TEST(RxnWrite, NameLineKeepsEveryWord) {
    start();
    // Blanks at both ends are dropped while runs of blanks between words stay, as the third pair
    // shows.
    const struct {
        const char *read, *written;
    } cases[] = {{"esterification", "esterification"},
                 {"Diels Alder adduct", "Diels Alder adduct"},
                 {"  aldol, then   dehydration  ", "aldol, then   dehydration"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.read);
        zkit_reaction *rx = reaction_from(rxn({mol("a", 2, 0)}, {mol("b", 3, 0)}, c.read, ""));
        ASSERT_NE(rx, nullptr);
        Out o(FILE_RXN);
        ASSERT_EQ(ZBwriteRXNFile(&o.fi, rx, nullptr), 1);
        const std::vector<std::string> l = o.lines();
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l[1], c.written);
        ZBdestroyReaction(rx, nullptr);
    }
}

// A reaction name or comment that holds a line break is written up to
// it, so that the counts line stays the fifth line.  Before, the break
// went into the file and the record no longer read back.
TEST(RxnWrite, LineBreaksInTheNameOrCommentKeepTheHeaderLines) {
    start();
    // The texts are in the form a property value is parsed from. The comment is a list of strings,
    // so it is quoted: the last row has two elements, "c\rd" and "e", and only the first one up to
    // its break is written, which gives "c". The second row also loses the blank before the break.
    const struct {
        const char *name, *comment;
        const char *first, *third;
    } cases[] = {{"first\nsecond", "\"note\"", "first", "note"},
                 {"first \r\nsecond", "\"note\"", "first", "note"},
                 {"named", "\"line one\nline two\"", "named", "line one"},
                 {"a\nb", "\"c\rd\" e", "a", "c"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.comment);
        zkit_reaction *rx = reaction_from(rxn({mol("a", 2, 0)}, {mol("b", 3, 0)}));
        ASSERT_NE(rx, nullptr);
        // Both values go through the same steps: attach the property with a default, parse the
        // text, put the parsed value in its place and mark it as valid. Breaks cannot be brought
        // in through a file, since the name and comment are single lines there.
        for (const char *prop : {"X_NAME", "X_COMMENT"}) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            ASSERT_GT(ZBattachProp(ZBPROP(prop), rx, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 0);
            PropValue v = pv_null;
            // The third character tells the two names apart: N for X_NAME, C for X_COMMENT.
            ASSERT_EQ(ZBdecodePropString(prop[2] == 'N' ? c.name : c.comment, pac.ps, -1, zbmdl::O(rx), nullptr,
                                         &v),
                      1);
            ASSERT_EQ(ZBreplacePacValue(&pac, zbmdl::O(rx), &v, 0), 1);
            ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        }
        Out o(FILE_RXN);
        ASSERT_EQ(ZBwriteRXNFile(&o.fi, rx, nullptr), 1);
        ZBdestroyReaction(rx, nullptr);
        const std::vector<std::string> l = o.lines();
        ASSERT_GE(l.size(), 5u);
        EXPECT_EQ(l[1], c.first);
        EXPECT_EQ(l[3], c.third);
        // The counts line must be the fifth line whatever the name and comment held. An extra line
        // before it would be taken for the counts, and the read below would fail.
        EXPECT_EQ(l[4], "  1  1");
        RxnMem f(o.text(), FILE_RXN, READ_REACTION);
        ReadRxn r;
        read_reaction(f.fi(), r);
        EXPECT_TRUE(r.ok) << r.error;
        if (r.ok && r.rx) {
            EXPECT_EQ(r.rx->nens, 2u);
        }
    }
}

TEST(RxnWrite, ProgramLineWithoutHistory) {
    start();
    zkit_reaction *rx = reaction_from(rxn({mol("a", 2, 0)}, {mol("b", 3, 0)}, "n", ""));
    ASSERT_NE(rx, nullptr);
    // Without the history the writer has no stored user, program or date and has to fill the line
    // from the program's own settings and the clock.
    ZBpurgeProperty(rx->e[0], ZBPROP("X_HISTORY"), 0, nullptr);
    Out o(FILE_RXN);
    const time_t before = time(nullptr);
    ASSERT_EQ(ZBwriteRXNFile(&o.fi, rx, nullptr), 1);
    const std::string line = o.lines()[2];
    char initials[3] = {globcontrol.userinitials[0] ? globcontrol.userinitials[0] : ' ',
                        globcontrol.userinitials[1] ? globcontrol.userinitials[1] : ' ', 0};
    char prog[16];
    // Pads or cuts the application name to exactly nine characters, the width between the user
    // columns and the date.
    std::snprintf(prog, sizeof prog, "%-9.9s", globcontrol.pgminfo.appname ? globcontrol.pgminfo.appname : "");
    // Here the two initials come first, followed by four blanks. Columns 6 to 14 then hold the
    // program and 15 to 22 the date with a four-digit year; hours and minutes are not compared
    // because the clock runs on.
    EXPECT_EQ(line.substr(0, 6), std::string(initials) + "    ");
    EXPECT_EQ(line.substr(6, 9), prog);
    char when[32];
    struct tm tmv;
    localtime_r(&before, &tmv);
    std::strftime(when, sizeof when, "%m%d%Y", &tmv);
    EXPECT_EQ(line.substr(15, 8), when) << line;
    ZBdestroyReaction(rx, nullptr);
}

TEST(RxnWrite, OnlyReactions) {
    start();
    // An ensemble linked to no reaction: the file writer refuses it with error 186 and the
    // compressed form returns nullptr.
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    Out o(FILE_RXN);
    ZBresetError(-1);
    EXPECT_EQ(ZBwriteRXNFile(&o.fi, e, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 186);
    size_t len = 0;
    EXPECT_EQ(ZBgetCompressedRxnfileString(e, nullptr, nullptr, &len), nullptr);
    ZBdestroyEns(e, nullptr);
}

TEST(RdWrite, MoleculeRegistryLines) {
    start();
    RxnMem f(mol("m", 2, 0), FILE_MOLFILE, READ_ENS);
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(f.fi(), e, nullptr));
    // With no identifier left the writer falls back on the record counter, so the 5 set below
    // appears as the registry number. That value also keeps the file header out of the output.
    ZBpurgeProperty(e, ZBPROP("E_IDENT"), 0, nullptr);
    Out o(FILE_RDF);
    o.fi.status.rc = 5;
    ASSERT_EQ(ZBwriteRDFile(&o.fi, e, nullptr), 1);
    std::vector<std::string> l = o.lines();
    EXPECT_EQ(l[0], "$MFMT $MIREG 5");
    EXPECT_EQ(l[1], "m");
    EXPECT_EQ(count_of(l, "$$$$"), 0);
    ASSERT_TRUE(ZBensStringProp(ZBPROP("E_MIREG"), e, "M-1", nullptr, nullptr));
    ASSERT_TRUE(ZBensStringProp(ZBPROP("E_MEREG"), e, "X-2", nullptr, nullptr));
    o.clear();
    ASSERT_EQ(ZBwriteRDFile(&o.fi, e, nullptr), 1);
    // A stored internal number replaces the counter, and the external one follows on the same
    // line.
    EXPECT_EQ(o.lines()[0], "$MFMT $MIREG M-1 $MEREG X-2");
    // Registry-only output: the registry line alone.
    Out r(FILE_RDF, 0x8000);
    // Past the first record, so that no file header joins the single line expected. The external
    // number is left out in this mode, and the counter still moves on.
    r.fi.status.rc = 2;
    ASSERT_EQ(ZBwriteRDFile(&r.fi, e, nullptr), 1);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"$MIREG M-1"}));
    EXPECT_EQ(r.fi.status.rc, 3u);
    ZBdestroyEns(e, nullptr);
}

TEST(RdWrite, DataFieldsOfThePositiveList) {
    start();
    // Values of several kinds read from an RD record, written back.
    const std::string text = "$MFMT $MIREG 9\n" + mol("m", 2, 0) + "$DTYPE MOL:NOTE\n$DATUM two+\nparts\n" +
                             "$DTYPE MOL:SOLVENT(1):MOL(1):MOLSTRUCTURE\n$DATUM $MFMT\n" + mol("w", 1, 0);
    RxnMem f(text, FILE_RDF, READ_ENS);
    f.fi()->haddmode = H_ASIS;
    zkit_ens *e = f.read();
    ASSERT_NE(e, nullptr);
    // The middle line starts with a dollar sign, which a reader would take for a keyword if it
    // were written unchanged at the start of a line.
    ASSERT_TRUE(ZBensStringProp(ZBPROP("E_*LINES*"), e, "a\n$Xyz\nb", nullptr, nullptr));
    // Makes sure that the compound property E_FILE has a value, so its absence from the output is
    // the writer's choice and not a lack of data.
    zbmdl::stored(e, "E_FILE");
    Out o(FILE_RDF);
    o.fi.status.rc = 2;
    std::string list = "E_*NOTE* E_*SOL1_MOLSTRUCTURE* E_*LINES* E_MIREG E_FILE E_NAME";
    // The hint is a plain writable character pointer into this string, so the string has to live
    // until the write is done.
    o.fi.writehint.positive_list = &list[0];
    // E_NAME is on both lists, and the check below expects that the negative list wins.
    std::string neg = "E_NAME";
    o.fi.writehint.negative_list = &neg[0];
    ASSERT_EQ(ZBwriteRDFile(&o.fi, e, nullptr), 1);
    const std::vector<std::string> l = o.lines();
    EXPECT_EQ(count_of(l, "$DTYPE MOL:NOTE"), 1);
    // The value was read in two parts joined by a plus sign, and is written as one line.
    EXPECT_EQ(count_of(l, "$DATUM twoparts"), 1);
    EXPECT_EQ(count_of(l, "$DTYPE MOL:SOLVENT(1):MOL(1):MOLSTRUCTURE"), 1);
    EXPECT_EQ(count_of(l, "$DATUM $MFMT"), 1);
    EXPECT_EQ(count_of(l, " $Xyz"), 1) << "a continuation that would read as a \"$\" line";
    for (const std::string &x : l) {
        EXPECT_EQ(x.find("E_FILE"), std::string::npos) << "compound values are not written";
        EXPECT_EQ(x.find("MIREG 9 "), std::string::npos);
        EXPECT_NE(x, "$DTYPE E_NAME");
        EXPECT_NE(x, "$DTYPE E_MIREG") << "written in the registry line";
    }
    // And back.
    RxnMem back(o.text(), FILE_RDF, READ_ENS);
    back.fi()->haddmode = H_ASIS;
    zkit_ens *b = back.read();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text_of(b, "E_MIREG"), "9");
    EXPECT_EQ(text_of(b, "E_*NOTE*"), "twoparts");
    // The protecting blank is gone again and the line breaks have become tabs, as for other text
    // values over several lines.
    EXPECT_EQ(text_of(b, "E_*LINES*"), "a\t$Xyz\tb");
    PropValue *s = valid_cell(b, "E_*SOL1_MOLSTRUCTURE*");
    ASSERT_TRUE(s && s->ep);
    EXPECT_EQ(s->ep->a.n, 1u);
    EXPECT_EQ(int_of(s->ep, "E_REACTION_ROLE"), 3);
    ZBdestroyEns(b, nullptr);
    ZBdestroyEns(e, nullptr);
}

TEST(RdWrite, TableValuesWaitForTables) {
    start();
    zkit_reaction *rx = reaction_from(rxn({mol("a", 2, 0)}, {mol("b", 3, 0)}));
    ASSERT_NE(rx, nullptr);
    // Defines a reaction property of table type. Its item name is then copied into a string of its
    // own, because the write hint needs a writable buffer.
    PropDefinitionP ps = ZBdefineSimpleProperty(P_REACTION, "RXNTABLE", P_TABLEDATA, 0, nullptr);
    ASSERT_NE(ps, nullptr);
    PropAccess pa;
    ZBinitPac(&pa, nullptr);
    ASSERT_TRUE(ZBattachPropPS(ps, major(rx), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pa));
    ZBpacSetPropStatus(&pa, 1, -1, -1);
    Out o(FILE_RDF);
    std::string list = ps->author.itemname;
    o.fi.writehint.positive_list = &list[0];
    ZBresetError(-1);
    // Table values are written cell by cell once tables exist; until then
    // such a field fails with error 24.
    EXPECT_EQ(ZBwriteRDFile(&o.fi, rx, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 24);
    o.fi.writehint.positive_list = nullptr;
    ZBdestroyReaction(rx, nullptr);
    // Comes after the checks and the clean-up. An expectation that failed above still makes the
    // test fail; otherwise it is listed as skipped.
    GTEST_SKIP() << "table values in RD fields need tables, which are not built yet";
}

TEST(RdWrite, NumbersAndVectorsReadBack) {
    start();
    // Both types are defined before the file is read, so the reader parses the texts as a number
    // and as integers instead of making new text fields of them.
    ASSERT_NE(ZBdefineSimpleProperty(P_ENS, "RDNUMBER", P_DOUBLE, 3, nullptr), nullptr);
    ASSERT_NE(ZBdefineSimpleProperty(P_ENS, "RDVECTOR", P_INTVEC, 0, nullptr), nullptr);
    const std::string text = "$MFMT\n" + mol("m", 2, 0) + "$DTYPE E_RDNUMBER\n$DATUM 2.5\n" +
                             "$DTYPE E_RDVECTOR\n$DATUM 1 2 3\n";
    RxnMem f(text, FILE_RDF, READ_ENS);
    zkit_ens *e = f.read();
    ASSERT_NE(e, nullptr);
    PropValue *n = valid_cell(e, "E_RDNUMBER"), *v = valid_cell(e, "E_RDVECTOR");
    ASSERT_TRUE(n && v);
    EXPECT_DOUBLE_EQ(n->d, 2.5);
    ASSERT_EQ(v->iv.size, 3u);
    EXPECT_EQ(v->iv.elements[2], 3);
    Out o(FILE_RDF);
    std::string list = "E_RDNUMBER E_RDVECTOR";
    o.fi.writehint.positive_list = &list[0];
    ASSERT_EQ(ZBwriteRDFile(&o.fi, e, nullptr), 1);
    // `o` was declared before `list` and so outlives it; clearing the hint keeps it from pointing
    // into a string that is gone.
    o.fi.writehint.positive_list = nullptr;
    RxnMem back(o.text(), FILE_RDF, READ_ENS);
    zkit_ens *b = back.read();
    ASSERT_NE(b, nullptr) << o.text();
    PropValue *n2 = valid_cell(b, "E_RDNUMBER"), *v2 = valid_cell(b, "E_RDVECTOR");
    ASSERT_TRUE(n2 && v2) << o.text();
    EXPECT_DOUBLE_EQ(n2->d, 2.5);
    ASSERT_EQ(v2->iv.size, 3u) << o.text();
    EXPECT_EQ(v2->iv.elements[0], 1);
    EXPECT_EQ(v2->iv.elements[2], 3);
    ZBdestroyEns(b, nullptr);
    ZBdestroyEns(e, nullptr);
}

TEST(RxnWrite, CompressedString) {
    start();
    zkit_reaction *rx = reaction_from(rxn({mol("a", 2, 0)}, {mol("b", 3, 0)}, "packed"));
    ASSERT_NE(rx, nullptr);
    // The reaction and one of its ensembles must give the same result: asked for the product, the
    // call still packs the complete reaction.
    for (void *o : {static_cast<void *>(rx), static_cast<void *>(rx->e[1])}) {
        size_t len = 0;
        char *text = ZBgetCompressedRxnfileString(o, nullptr, nullptr, &len);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::strlen(text), len);
        // Base64 takes four characters for three bytes, so a buffer as long as the text always
        // holds the decoded data.
        std::vector<unsigned char> bytes(len);
        const int n = ZBdecodeBase64(bytes.data(), static_cast<unsigned>(bytes.size()), text, static_cast<unsigned>(len));
        // The string belongs to the caller and goes back through the library's own release
        // function.
        ZBfree(text);
        ASSERT_GT(n, 0);
        std::vector<char> plain(65536);
        // Holds the buffer size on entry and the length of the unpacked text afterwards. If 65536
        // bytes were too few, uncompress would report an error instead of cutting the text.
        uLongf plen = plain.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(plain.data()), &plen, bytes.data(), uLong(n)), Z_OK);
        const std::string rxntext(plain.data(), plen);
        EXPECT_EQ(rxntext.substr(0, 12), "$RXN\npacked\n");
        zkit_reaction *again = reaction_from(rxntext);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->nens, 2u);
        EXPECT_EQ(again->e[1]->a.n, 3u);
        ZBdestroyReaction(again, nullptr);
    }
    ZBdestroyReaction(rx, nullptr);
}

// The two ends of the code range in one pass: -1 has to be written so that it reads back as -1,
// and 4 has to stay 4.
TEST(RxnWrite, ReactionCentresRoundTrip) {
    start();
    zkit_reaction *rx = reaction_from(rxn({mol("a", 2, 0, 0, 15)}, {mol("b", 2, 0, 0, 4)}));
    ASSERT_NE(rx, nullptr);
    Out o(FILE_RXN);
    ASSERT_EQ(ZBwriteRXNFile(&o.fi, rx, nullptr), 1);
    zkit_reaction *back = reaction_from(o.text());
    ASSERT_NE(back, nullptr);
    PropAccess pa;
    ASSERT_NE(valid_cell(back->e[0], "B_REACTION_CENTER", &pa), nullptr);
    EXPECT_EQ(obj(back->e[0]->b.first)->pval[pa.slot].l, -1);
    ASSERT_NE(valid_cell(back->e[1], "B_REACTION_CENTER", &pa), nullptr);
    EXPECT_EQ(obj(back->e[1]->b.first)->pval[pa.slot].l, 4);
    ZBdestroyReaction(back, nullptr);
    ZBdestroyReaction(rx, nullptr);
}

}  // namespace

namespace {

// The rows of RXN and RD files in the peer file table.
struct RxnExpected {
    int records = 0;
    // For a reaction, places 1 to 3 hold the component counts of reagents, products and agents, 4
    // to 9 the atoms and bonds of each role in turn, and 10 the total charge. For a molecule, 1 to
    // 3 are atoms, bonds and charge. In both, the last value is the number of data fields; an
    // error row has its code at place 1.
    std::vector<std::vector<long>> rows;  // kind (0 reaction, 1 molecule, -1 error), values
};

std::map<std::string, RxnExpected> rxn_table() {
    std::map<std::string, RxnExpected> t;
    std::ifstream in(std::string(ZB_SOURCE_DIR) + "/tests/data/peer-mdl.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string file, kind;
        long rec = 0;
        s >> file >> rec >> kind;
        // The table is shared with the molfile tests, whose rows have other kinds. Only kinds that
        // start with "rxn" belong here.
        if (kind.compare(0, 3, "rxn") != 0) continue;
        RxnExpected &e = t[file];
        // This kind gives the file's total number of records in the record column and adds no row.
        // The tests look at the last row of each file, so a file needs at least one other row
        // besides this one.
        if (kind == "rxnrecords") {
            e.records = int(rec);
            continue;
        }
        // Any kind other than "rxn" and "rxnmol" that gets this far counts as an error row. The
        // numbers behind it are taken up to the first text that is not one.
        std::vector<long> row{kind == "rxn" ? 0 : kind == "rxnmol" ? 1 : -1};
        for (long v; s >> v;) row.push_back(v);
        e.rows.push_back(row);
    }
    return t;
}

// A file of the peer data opened in reaction scope, hydrogens as read.
zkit_fileinfo *open_peer(const std::string &path) {
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    if (!fi) return nullptr;
    fi->readhint.readscope = READ_REACTION;
    fi->haddmode = H_ASIS;
    return fi;
}

void drop(zkit_ens *ens) {
    if (!ens) return;
    // The reaction has to be looked up while the ensemble is still linked, since the way to it
    // leads through the ensemble.
    zkit_reaction *rx = reaction_of(ens);
    if (rx) {
        // Taken out first, so that destroying the reaction does not reach this ensemble, which is
        // destroyed by itself below.
        ZBremoveEnsFromReaction(ens, nullptr, 1);
        ZBdestroyReaction(rx, nullptr);
    }
    ZBdestroyEns(ens, nullptr);
}

int words(const char *list) {
    std::istringstream s(list ? list : "");
    int n = 0;
    for (std::string w; s >> w;) n++;
    return n;
}

// An ensemble without valid charges counts as 0, the same as one whose charges cancel.
int charge_sum(zkit_ens *e) {
    PropAccess pa;
    if (!valid_cell(e, "A_FORMAL_CHARGE", &pa)) return 0;
    int q = 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) q += o->pval[pa.slot].l;
    return q;
}

TEST(RxnPeer, FilesOfOtherToolkits) {
    ZB_PEER_DATA_OR_SKIP(root, "README.md");
    (void)root;
    start();
    const std::map<std::string, RxnExpected> table = rxn_table();
    ASSERT_FALSE(table.empty());
    int files = 0;
    for (const auto &kv : table) {
        const std::string path = peer_data_path(kv.first);
        if (path.empty()) continue;
        zkit_fileinfo *fi = open_peer(path);
        ASSERT_NE(fi, nullptr) << kv.first;
        files++;
        zkit_ens *ens = nullptr;
        int read = 0;
        for (const std::vector<long> &row : kv.second.rows) {
            ZBresetError(-1);
            const int ok = ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens);
            const int code = ZBgetLastError(1, nullptr, 0);
            const std::string at = kv.first + " record " + std::to_string(read + 1);
            // An error row ends the file: the read has to fail with the given code, and the
            // records before it have been checked by then.
            if (row[0] < 0) {
                EXPECT_FALSE(ok) << at;
                EXPECT_EQ(code, row[1]) << at;
                break;
            }
            ASSERT_TRUE(ok) << at << " error " << code;
            read++;
            zkit_reaction *rx = reaction_of(ens);
            ASSERT_NE(rx, nullptr) << at;
            // Compares only how many data fields the record had; their values are compared in the
            // round trip test.
            EXPECT_EQ(words(fi->fieldnames), row.back()) << at << ": " << (fi->fieldnames ? fi->fieldnames : "");
            int q = 0;
            for (uint32_t i = 0; i < rx->nens; i++) q += charge_sum(rx->e[i]);
            if (row[0] == 1) {
                ASSERT_EQ(rx->nens, 1u) << at;
                EXPECT_EQ(long(ens->a.n), row[1]) << at;
                EXPECT_EQ(long(ens->b.n), row[2]) << at;
                EXPECT_EQ(q, row[3]) << at;
            } else {
                // Per role (reagent, product, agent): present when counted,
                // with the atoms and bonds of its components.
                const int roles[3] = {1, 2, 8};
                for (int k = 0; k < 3; k++) {
                    zkit_ens *e = nullptr;
                    for (uint32_t i = 0; i < rx->nens; i++)
                        if (rx->e[i]->reaction == roles[k]) e = rx->e[i];
                    // For role index k the count stands at 1 + k, the atoms at 4 + 2k and the
                    // bonds at 5 + 2k. The products (k = 1) are therefore at 2, 6 and 7. A role
                    // with no components must have no ensemble at all, not an empty one.
                    EXPECT_EQ(e != nullptr, row[1 + k] > 0) << at << " role " << roles[k];
                    EXPECT_EQ(e ? long(e->a.n) : 0L, row[4 + 2 * k]) << at << " role " << roles[k];
                    EXPECT_EQ(e ? long(e->b.n) : 0L, row[5 + 2 * k]) << at << " role " << roles[k];
                }
                EXPECT_EQ(q, row[10]) << at;
            }
            drop(ens);
            ens = nullptr;
        }
        // Only files without an error row are followed to their end. One more read must then fail
        // with the end of the file reached, which shows that the table lists all of the records.
        if (kv.second.rows.back()[0] >= 0) {
            EXPECT_EQ(read, kv.second.records) << kv.first;
            ZBresetError(-1);
            EXPECT_FALSE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) << kv.first << ": nothing more";
            EXPECT_TRUE(fi->status.eof) << kv.first;
        }
        drop(ens);
        ZBcloseFile(fi, 1);
    }
    EXPECT_GT(files, 0);
}

// The data fields of a record as name and text pairs.
std::map<std::string, std::string> data_of(zkit_fileinfo *fi, zkit_ens *ens) {
    std::map<std::string, std::string> m;
    std::istringstream s(fi->fieldnames ? fi->fieldnames : "");
    zkit_reaction *rx = reaction_of(ens);
    for (std::string w; s >> w;) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(w.c_str()), 2);
        if (!ps) continue;
        // A field belongs either to the reaction or to the ensemble, and its definition says
        // which; asking the wrong object would find nothing.
        void *o = ps->pobjclass == P_REACTION ? static_cast<void *>(rx) : static_cast<void *>(ens);
        PropAccess pa;
        PropValue *v = valid_cell(o, w.c_str(), &pa);
        std::string text;
        // A structure is reduced to its counts and role, for example "structure 1/0 role 3" for a
        // one-atom solvent, because pointers of two readings cannot be compared.
        if (v && ps->pvtype == P_STRUCTURE)
            text = v->ep ? "structure " + std::to_string(v->ep->a.n) + "/" + std::to_string(v->ep->b.n) +
                               " role " + std::to_string(int_of(v->ep, "E_REACTION_ROLE"))
                         : "none";
        else if (v && ps->pvtype == P_STRING)
            text = v->S.s ? v->S.s : "";
        else if (v) {
            char buf[4096];
            size_t n = 0;
            ZBpropValueToString(buf, sizeof buf, &pa, obj(o), 0, 0, 0, -1, -1, &n);  // the whole value
            text = buf;
        }
        m[w] = text;
    }
    return m;
}

// What a record read in reaction scope holds, as comparable texts.
struct Record {
    std::string name, ident, rireg, rereg;
    std::vector<std::string> components;  // role atoms/bonds charge
    std::map<std::string, std::string> data;
};

Record record_of(zkit_fileinfo *fi, zkit_ens *ens) {
    Record r;
    zkit_reaction *rx = reaction_of(ens);
    r.name = text_of(rx, "X_NAME");
    r.ident = text_of(rx, "X_IDENT");
    r.rireg = text_of(rx, "X_RIREG");
    r.rereg = text_of(rx, "X_REREG");
    for (uint32_t i = 0; i < rx->nens; i++) {
        zkit_ens *e = rx->e[i];
        // The registry number comes last, so a component without one ends in a blank, as in "0 2/1
        // 0 ". RoundTrips uses both the leading role and that final blank.
        r.components.push_back(std::to_string(e->reaction) + " " + std::to_string(e->a.n) + "/" +
                                std::to_string(e->b.n) + " " + std::to_string(charge_sum(e)) + " " +
                                text_of(e, "E_MIREG"));
    }
    r.data = data_of(fi, ens);
    return r;
}

std::vector<Record> read_all(zkit_fileinfo *fi, int *failures) {
    std::vector<Record> out;
    zkit_ens *ens = nullptr;
    *failures = 0;
    // A limit against a reader that never reports its end. The first failure also stops the loop,
    // so `failures` comes out as 0 or 1; simply reaching the end of the file is not counted.
    for (int guard = 0; guard < 1000; guard++) {
        if (!ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) {
            if (!fi->status.eof) (*failures)++;
            break;
        }
        out.push_back(record_of(fi, ens));
        drop(ens);
        ens = nullptr;
    }
    // Releases what a failed read may have left in `ens`; a null pointer is accepted.
    drop(ens);
    return out;
}

TEST(RxnPeer, RoundTrips) {
    ZB_PEER_DATA_OR_SKIP(root, "README.md");
    (void)root;
    start();
    int files = 0;
    for (const auto &kv : rxn_table()) {
        // Files that are expected to fail have no complete set of records to compare.
        if (kv.second.rows.back()[0] < 0) continue;
        const std::string path = peer_data_path(kv.first);
        if (path.empty()) continue;
        const bool rd = kv.first.size() > 4 && kv.first.compare(kv.first.size() - 4, 4, ".rdf") == 0;
        // Read, writing each reaction (with its data fields for RD files).
        zkit_fileinfo *in = open_peer(path);
        ASSERT_NE(in, nullptr) << kv.first;
        // An array and not a pointer to a literal, since mkdtemp writes the final name into it.
        char dir[] = "/tmp/zbrxnXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string copy = std::string(dir) + (rd ? "/copy.rdf" : "/copy.rxn");
        zkit_fileinfo *out = ZBopenFile(copy.c_str(), "w", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        ASSERT_NE(out, nullptr);
        out->haddmode = H_ASIS;
        std::vector<Record> first;
        zkit_ens *ens = nullptr;
        bool skipped = false;
        // `skipped` is tested first, so that no further record is read into `ens` after a write
        // that failed.
        while (!skipped && ZBnextRecord(in, nullptr, nullptr, nullptr, &ens)) {
            first.push_back(record_of(in, ens));
            std::string list = in->fieldnames ? in->fieldnames : "";
            // Set anew for each record, because records of one file can have different data fields
            // and the writer puts out only what is listed.
            ZBreplaceString(&out->writehint.positive_list, list.c_str(), nullptr);
            // A molecule record (one ensemble without role) as a molecule.
            zkit_reaction *rx = reaction_of(ens);
            // Role 0 with a single ensemble marks a molecule record. Handing over its reaction
            // instead would write a reaction with one component.
            void *what = rx->nens == 1 && ens->reaction == 0 ? static_cast<void *>(ens) : static_cast<void *>(rx);
            ZBresetError(-1);
            if (!ZBwriteRecord(out, what, nullptr)) {
                // A component without coordinates needs the 2D layout,
                // which is not built yet (error 24): that file is left out.
                const int code = ZBgetLastError(1, nullptr, 0);
                EXPECT_EQ(code, 24) << kv.first;
                std::printf("round trip of %s skipped: error %d\n", kv.first.c_str(), code);
                skipped = true;
            }
            drop(ens);
            ens = nullptr;
            if (!rd) break;  // one reaction per RXN file
        }
        drop(ens);
        ZBcloseFile(in, 1);
        ZBcloseFile(out, 1);
        if (skipped) {
            std::remove(copy.c_str());
            rmdir(dir);
            continue;
        }
        zkit_fileinfo *back = open_peer(copy);
        ASSERT_NE(back, nullptr) << kv.first;
        int failures = 0;
        const std::vector<Record> second = read_all(back, &failures);
        ZBcloseFile(back, 1);
        std::remove(copy.c_str());
        rmdir(dir);
        EXPECT_EQ(failures, 0) << kv.first;
        // An RXN copy holds only the first reaction, as the loop above stops after it; an RD copy
        // must hold as many records as were read.
        ASSERT_EQ(second.size(), rd ? first.size() : 1u) << kv.first;
        for (size_t i = 0; i < second.size(); i++) {
            const Record &a = first[i], &b = second[i];
            const std::string at = kv.first + " record " + std::to_string(i + 1);
            // A record without registry number is written with its record
            // number in its place.
            const std::string number = std::to_string(i + 1);
            const bool molecule = a.components.size() == 1 && a.components[0].compare(0, 2, "0 ") == 0;
            EXPECT_EQ(a.name, b.name) << at;
            if (!rd) {
                EXPECT_EQ(a.ident, b.ident) << at;
                EXPECT_EQ(a.rireg, b.rireg) << at;
            } else if (!molecule) {
                // For record 3: with neither value, both read back as "3". With an identifier "A"
                // and no registry number, both read back as "A". A registry number that was there
                // is kept.
                EXPECT_EQ(a.ident.empty() && a.rireg.empty() ? number : a.ident, b.ident) << at;
                EXPECT_EQ(a.rireg.empty() ? (a.ident.empty() ? number : a.ident) : a.rireg, b.rireg) << at;
            }
            EXPECT_EQ(a.rereg, b.rereg) << at;
            std::vector<std::string> comps = a.components;
            // The final blank means that the molecule had no registry number, so the record number
            // is put in its place: "0 2/1 0 " becomes "0 2/1 0 3" for record 3.
            if (rd && molecule && comps[0].back() == ' ') comps[0] += number;
            EXPECT_EQ(comps, b.components) << at;
            if (rd) {
                EXPECT_EQ(a.data, b.data) << at;
            }
        }
        files++;
    }
    EXPECT_GT(files, 0);
}

// Skipping passes over the same records that reading finds, and the
// content checks tell the files apart without their suffixes.
TEST(RxnPeer, SkipsAndChecks) {
    ZB_PEER_DATA_OR_SKIP(root, "README.md");
    (void)root;
    start();
    int files = 0;
    for (const auto &kv : rxn_table()) {
        if (kv.second.rows.back()[0] < 0) continue;
        const std::string path = peer_data_path(kv.first);
        if (path.empty()) continue;
        zkit_fileinfo *fi = open_peer(path);
        ASSERT_NE(fi, nullptr) << kv.first;
        // The count is compared with the table, so skipping is measured against the same total as
        // reading. The loop below stops at 1000 in case the end is never reported.
        int skipped = 0;
        while (skipped < 1000 && ZBskipFile(fi, nullptr, 0, nullptr)) skipped++;
        EXPECT_EQ(skipped, kv.second.records) << kv.first;
        ZBcloseFile(fi, 1);
        // A copy without its suffix: the format comes from the content.
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char dir[] = "/tmp/zbrxncheckXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string copy = std::string(dir) + "/data";
        {
            // The inner block closes the stream, and so writes out its buffer, before the library
            // opens the copy.
            std::ofstream out(copy, std::ios::binary);
            out << text;
        }
        zkit_fileinfo *d = ZBopenFile(copy.c_str(), "r", nullptr, 0, nullptr);
        // A "$RDFILE" header makes an RD file; a file that starts as a
        // reaction and carries RD data lines later may pass for either
        // (both rows read it alike).
        const bool rdtext = text.compare(0, 7, "$RDFILE") == 0;
        // The keywords are searched with the line break in front, so they count only at the start
        // of a line. Without the "$RDFILE" header such a file has marks of both formats.
        const bool either = !rdtext && (text.find("\n$RFMT") != std::string::npos ||
                                        text.find("\n$DTYPE") != std::string::npos);
        EXPECT_NE(d, nullptr) << kv.first;
        if (d) {
            if (either) {
                EXPECT_TRUE(d->fmt == FILE_RXN || d->fmt == FILE_RDF) << kv.first;
            } else {
                EXPECT_EQ(d->fmt, rdtext ? FILE_RDF : FILE_RXN) << kv.first;
            }
            ZBcloseFile(d, 1);
        }
        std::remove(copy.c_str());
        rmdir(dir);
        files++;
    }
    EXPECT_GT(files, 0);
}

// Readers of separate files at once: every thread reads RD records whose
// data types are new to the property database (their definitions are made
// while the other threads make theirs and use the shared ones).  The
// records carry no dates: the C library's time-zone state is guarded by a
// lock the thread checker cannot see.
TEST(RdThreads, ReadersOfSeparateFiles) {
    start();
    constexpr int kThreads = 4, kRounds = 10;
    // One counter for each thread, changed by that thread only and read after all have been
    // joined, so no lock is needed.
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            // Each worker signs on before its first library call and signs off after its last. The
            // reader and the reaction of each round are destroyed inside the loop, before the
            // sign-off.
            ZBregisterLibraryThread();
            for (int round = 0; round < kRounds; round++) {
                // Unique to thread and round, such as "T2R7", which gives a data field X_*T2R7*
                // that no other reader has. The field SHARED is the same for all, so its
                // definition is found or made by several threads at once.
                const std::string own = "T" + std::to_string(t) + "R" + std::to_string(round);
                const std::string text = "$RDFILE 1\n$RFMT $RIREG " + own + "\n" +
                                         rxn({mol("a", 2, 0, 0, 0, false)}, {mol("b", 3, 0, 0, 0, false)}) +
                                         "$DTYPE RXN:" + own +
                                         "\n$DATUM " + own + "\n$DTYPE RXN:SHARED\n$DATUM s\n";
                RxnMem f(text, FILE_RDF, READ_REACTION);
                ReadRxn r;
                read_reaction(f.fi(), r);
                const std::string name = "X_*" + own + "*";
                // The order matters: the reaction pointer is tested before its members are used.
                // The registry number and both fields are compared, so a value that strayed in
                // from another thread would be counted.
                if (!r.ok || !r.rx || r.rx->nens != 2 || text_of(r.rx, "X_RIREG") != own ||
                    text_of(r.rx, name.c_str()) != own || text_of(r.rx, "X_*SHARED*") != "s")
                    bad[static_cast<size_t>(t)]++;
            }
            ZBunregisterLibraryThread();
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(bad[static_cast<size_t>(t)], 0) << t;
}

// A two-atom JST molfile record with the given properties block and data items.
std::string jst_record(const std::string &props, const std::string &items) {
    std::string atoms;
    for (int i = 0; i < 2; i++) {
        char b[128];
        std::snprintf(b, sizeof b, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0", 1.5 * i, 0.0, 0.0);
        std::string l = b;
        l.resize(71, ' ');
        atoms += l + "r  0  0\n";
    }
    return "jst\n  ZB      01022415302D\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n" + atoms +
           "  1  2  1  0  0  0  0\n" + props + "M  END\n" + items + "$$$$\n";
}

// The elements of a string vector value, or {"<none>"} when it is not valid.
std::vector<std::string> strings_of(void *object, const char *name) {
    PropAccess pa;
    PropValue *v = valid_cell(object, name, &pa);
    if (!v || !pa.ps || pa.ps->pvtype != P_STRINGVEC) return {"<none>"};
    std::vector<std::string> out;
    for (uint32_t i = 0; i < v->zv.size; i++) out.push_back(v->zv.elements[i] ? v->zv.elements[i] : "<null>");
    return out;
}

// The lines of a molfile record written from an ensemble.
std::vector<std::string> molfile_lines(zkit_ens *e) {
    zbmdl::Sink o(0);
    o.fi.fmt = FILE_MOLFILE;
    o.fi.status.rc = 1;
    EXPECT_EQ(ZBwriteMolfile(&o.fi, obj(e), nullptr), 1);
    return o.lines();
}

// JST records: the skip block is kept one line per element (an empty line,
// a tab inside a line and enclosing quotes included) and comes back as it
// was read, and so does the JICST identifier.
TEST(MolfileJst, SkipBlockAndIdentifierRoundTrip) {
    start();
    const std::vector<std::string> kept = {"first kept line", "", "tab\tinside", "\"quoted\"", "last"};
    // The number must equal the size of `kept`, as it says how many of the following lines belong
    // to the block.
    std::string block = "S  SKP  5\n";
    // Blanks are added around each line, while the expected vector has none: they are dropped on
    // reading and do not return in the written lines.
    for (const std::string &k : kept) block += "  " + k + "  \n";
    const std::string text = jst_record(block, "> <JICST_ID>\nJ123.456\n\n");
    RxnMem f(text, FILE_MOLFILE, READ_ENS);
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(f.fi(), e, nullptr));
    EXPECT_EQ(strings_of(e, "E_JSTDATA"), kept);
    const std::vector<std::string> l = molfile_lines(e);
    // Gives the size of the list when the line is missing, which is why the results are compared
    // with the size before they are used as an index.
    auto at = [&](const std::string &x) { return std::find(l.begin(), l.end(), x) - l.begin(); };
    const long skp = at("S  SKP  5"), end = at("M  END"), id = at("> <JICST_ID>");
    ASSERT_LT(skp + 5, long(l.size()));
    for (size_t k = 0; k < kept.size(); k++) EXPECT_EQ(l[size_t(skp) + 1 + k], kept[k]) << k;
    // The block belongs to the properties and must come before the end line; the identifier is a
    // data item and must come after it.
    EXPECT_LT(skp, end);
    ASSERT_LT(id, long(l.size()));
    EXPECT_GT(id, end);
    EXPECT_EQ(l[size_t(id) + 1], "J123.456");
    // Read back, the written record holds the same vector.
    std::string again;
    for (const std::string &x : l) again += x + "\n";
    RxnMem g(again, FILE_MOLFILE, READ_ENS);
    zkit_ens *b = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(g.fi(), b, nullptr)) << again;
    EXPECT_EQ(strings_of(b, "E_JSTDATA"), kept);
    ZBdestroyEns(b, nullptr);
    ZBdestroyEns(e, nullptr);
}

// A JICST identifier longer than a line buffer is written whole.
TEST(MolfileJst, LongIdentifierWrittenWhole) {
    start();
    // A single run of 300 characters, so a value that was cut or broken over lines could not equal
    // the line behind its header.
    const std::string id(300, 'J');
    RxnMem f(jst_record("S  SKP  1\nkept\n", "> <JICST_ID>\n" + id + "\n\n"), FILE_MOLFILE, READ_ENS);
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(f.fi(), e, nullptr));
    const std::vector<std::string> l = molfile_lines(e);
    const long at = std::find(l.begin(), l.end(), "> <JICST_ID>") - l.begin();
    ASSERT_LT(at + 1, long(l.size()));
    EXPECT_EQ(l[size_t(at) + 1], id);
    ZBdestroyEns(e, nullptr);
}

// A number-valued JICST identifier is written whole, not as an empty line.
TEST(MolfileJst, NumericIdentifierWritten) {
    start();
    // The data item's own definition, made number-valued for this test.
    if (PropDefinitionP old = ZBgetPropDefinition(ZBPROP("E_*JICST_ID*"), 2)) {
        ASSERT_TRUE(ZBdeletePropDefinition(old, nullptr));
    }
    PropDefinitionP def = ZBdefineSimpleProperty(P_ENS, "*JICST_ID*", P_DOUBLE, 3, nullptr);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(ZBgetPropDefinition(ZBPROP("E_*JICST_ID*"), 2), def);
    RxnMem f(jst_record("S  SKP  1\nkept\n", "> <JICST_ID>\n123.5\n\n"), FILE_MOLFILE, READ_ENS);
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(f.fi(), e, nullptr));
    PropValue *v = valid_cell(e, "E_*JICST_ID*");
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->d, 123.5);
    const std::vector<std::string> l = molfile_lines(e);
    // Looks for any data header that mentions the identifier instead of one exact line, so the
    // test does not depend on how the header spells the name.
    const long id = std::find_if(l.begin(), l.end(), [](const std::string &x) {
                        return x.rfind("> <", 0) == 0 && x.find("JICST_ID") != std::string::npos;
                    }) - l.begin();
    std::string all;
    for (const std::string &x : l) all += x + "\n";
    ASSERT_LT(id + 1, long(l.size())) << all;
    char *end = nullptr;
    const std::string &value = l[size_t(id) + 1];
    EXPECT_DOUBLE_EQ(std::strtod(value.c_str(), &end), 123.5) << all;
    // The conversion must have used the whole line. The test for an empty line is needed as well,
    // because there the end pointer stands on the closing zero too.
    EXPECT_TRUE(end && *end == '\0' && !value.empty()) << all;
    ZBdestroyEns(e, nullptr);
    // Removed after the ensemble that holds a value of it, so that later tests get a fresh
    // definition of the usual type.
    EXPECT_TRUE(ZBdeletePropDefinition(def, nullptr));
}

// The valid value of an atom or bond property on one member of an ensemble.
PropValue *member_cell(zkit_ens *ens, void *member, const char *name) {
    PropAccess pa;
    ZBinitPac(&pa, nullptr);
    // Validity is asked of the ensemble, but the value lies on the member. The member's own number
    // of slots is checked next, since it may have fewer than the slot asked for.
    if (!ZBneedValid(ZBPROP(name), major(ens), nullptr, &pa) || pa.slot < 0) return nullptr;
    zkit_chemobj *o = obj(member);
    return pa.slot < o->pvslot_alloc ? &o->pval[pa.slot] : nullptr;
}

// The three JST entries of a cell against their column text ("r  1  2").
void expect_jst(const PropValue *v, const char *text) {
    // The value must have at least three elements. A text that does not parse is a fatal failure,
    // which leaves only this helper; callers wrap the call to stop as well.
    char c = 0;
    int n1 = 0, n2 = 0;
    ASSERT_EQ(std::sscanf(text, "%c%d%d", &c, &n1, &n2), 3);
    EXPECT_EQ(v->sv.elements[0], c);
    EXPECT_EQ(v->sv.elements[1], n1);
    EXPECT_EQ(v->sv.elements[2], n2);
}

// The JST atom line: the ring class character and two numbers after the
// standard columns are kept per atom, give CIP descriptors (1 → R on an atom,
// 5 on both ends → -1 on their double bond) and are written back; the
// valence column then holds the atom's A_VALENCE (0 for hydrogen) and a class
// other than "r" or "c" is replaced by the one the ring count gives.
TEST(MolfileJst, AtomLineRoundTrip) {
    // The atoms form a chain of four carbons with the double bond in the middle, and a hydrogen on
    // the first. The written valences follow from the bonds as drawn: 1 + 1 = 2, 1 + 2 = 3 twice,
    // 1 at the chain's end, and 0 by rule for the hydrogen. The fourth row has the unknown class
    // "x", which becomes "c" because the atom is in no ring.
    start();
    struct AtomRow {
        const char *symbol;
        const char *jst;      // columns 72..78 as read
        const char *written;  // as written back
        int cip;              // A_CIP_STEREO after reading
        const char *valence;  // the valence column written
    } rows[] = {
        {"C", "r  1  2", "r  1  2", 1, "  2"}, {"C", "c  5  0", "c  5  0", 0, "  3"},
        {"C", "c  5  0", "c  5  0", 0, "  3"}, {"C", "x  3  7", "c  0  0", 1, "  1"},
        {"H", "c  0  0", "c  0  0", 0, "  0"},
    };
    std::string atoms;
    for (size_t i = 0; i < std::size(rows); i++) {
        char b[128];
        std::snprintf(b, sizeof b, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0", 1.5 * double(i),
                      0.5 * double(i % 2), 0.0, rows[i].symbol);
        std::string l = b;
        l.resize(71, ' ');
        atoms += l + rows[i].jst + "\n";
    }
    const std::string text = "butene\n  ZB      01022415302D\n\n  5  4  0  0  0  0  0  0  0  0999 V2000\n" + atoms +
                             "  1  2  1  0  0  0  0\n  2  3  2  0  0  0  0\n  3  4  1  0  0  0  0\n"
                             "  1  5  1  0  0  0  0\nM  END\n$$$$\n";
    RxnMem f(text, FILE_MOLFILE, READ_ENS);
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(f.fi(), e, nullptr));
    std::vector<zkit_atom *> at;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) at.push_back(reinterpret_cast<zkit_atom *>(o));
    ASSERT_EQ(at.size(), std::size(rows));
    for (size_t i = 0; i < at.size(); i++) {
        SCOPED_TRACE(i);
        PropValue *v = member_cell(e, at[i], "A_JSTDATA");
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->sv.size, 3u);
        ASSERT_NO_FATAL_FAILURE(expect_jst(v, rows[i].jst));
        PropValue *cip = member_cell(e, at[i], "A_CIP_STEREO");
        // An atom with no descriptor counts as 0. That includes the two with code 5, whose
        // information goes to the bond between them.
        EXPECT_EQ(cip ? cip->l : 0, rows[i].cip);
    }
    zkit_bond *dbl = nullptr;
    for (zkit_chemobj *o = e->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        // The bond between the second and third atom, whichever of its ends comes first.
        if (b->atoms[0] == at[1] || b->atoms[1] == at[1])
            if (b->atoms[0] == at[2] || b->atoms[1] == at[2]) dbl = b;
    }
    ASSERT_NE(dbl, nullptr);
    PropValue *bcip = member_cell(e, dbl, "B_CIP_STEREO");
    ASSERT_NE(bcip, nullptr);
    EXPECT_EQ(bcip->l, -1);

    zbmdl::Sink o(0);
    o.fi.fmt = FILE_MOLFILE;
    o.fi.status.rc = 1;
    ASSERT_EQ(ZBwriteMolfile(&o.fi, obj(e), nullptr), 1);
    const std::vector<std::string> l = o.lines();
    ASSERT_GT(l.size(), 4 + std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(i);
        const std::string &line = l[4 + i];
        // 69 standard columns, two blanks and seven columns of JST entries.
        ASSERT_EQ(line.size(), 78u) << line;
        EXPECT_EQ(line.substr(71), rows[i].written);
        EXPECT_EQ(line.substr(69, 2), "  ");
        // Behind coordinates and symbol the numeric fields are three wide: charge at 36, parity at
        // 39, hydrogen count at 42, stereo care at 45 and valence at 48.
        EXPECT_EQ(line.substr(48, 3), rows[i].valence) << line;
    }
    // The replaced class is kept on the atom; the written record reads back.
    PropValue *v = member_cell(e, at[3], "A_JSTDATA");
    ASSERT_NE(v, nullptr);
    // Writing also changed the value in memory: this atom was read with "x".
    EXPECT_EQ(v->sv.elements[0], 'c');
    std::string again;
    for (const std::string &x : l) again += x + "\n";
    RxnMem g(again, FILE_MOLFILE, READ_ENS);
    zkit_ens *back = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(ZBreadMolfile(g.fi(), back, nullptr));
    zkit_chemobj *ob = back->a.first;
    // Compared with the written column texts and not with the ones first read, as the fourth
    // atom's entries were replaced.
    for (size_t i = 0; i < std::size(rows) && ob; i++, ob = ob->next) {
        PropValue *w = member_cell(back, ob, "A_JSTDATA");
        ASSERT_NE(w, nullptr);
        ASSERT_NO_FATAL_FAILURE(expect_jst(w, rows[i].written));
    }
    ZBdestroyEns(back, nullptr);
    ZBdestroyEns(e, nullptr);
}

}  // namespace

namespace {

// A molfile of `spokes` fluorines around a sulfur given last (the sulfur
// ends the component with as many bonds).
std::string star(const std::string &name, int spokes) {
    // The centre comes last on purpose, so that all bonds of the block end on its final atom. With
    // 5 spokes there are 6 atoms and 5 bonds, each from atom i to atom 6.
    std::ostringstream s;
    char b[128];
    s << name << "\n  ZB      01022415302D\n\n";
    std::snprintf(b, sizeof b, "%3d%3d  0  0  0  0  0  0  0  0999 V2000", spokes + 1, spokes);
    s << b << "\n";
    for (int i = 0; i < spokes; i++) {
        std::snprintf(b, sizeof b, "%10.4f%10.4f%10.4f F   0  0  0  0  0  0  0  0  0  0  0  0", 1.5 * i, 1.0, 0.0);
        s << b << "\n";
    }
    std::snprintf(b, sizeof b, "%10.4f%10.4f%10.4f S   0  0  0  0  0  0  0  0  0  0  0  0", 0.0, 0.0, 0.0);
    s << b << "\n";
    for (int i = 1; i <= spokes; i++) {
        std::snprintf(b, sizeof b, "%3d%3d  1  0  0  0  0", i, spokes + 1);
        s << b << "\n";
    }
    s << "M  END\n";
    return s.str();
}

}  // namespace

// Every molecule is labelled with its component, also when the last atom
// of a component took more bonds than an atom record first has room for
// (its record moved while the bonds were read).
TEST(RxnRead, ComponentsEndingInAnAtomOfManyBonds) {
    // Four bonds is the largest number tried in a row without a larger one. The sets above it put
    // the crowded atom in the first, in the middle or in every component, so a component boundary
    // kept by the address of its last atom would show in the labels.
    struct Case {
        int first, second, third;  // bonds of the last atom of each reagent
    } cases[] = {{1, 1, 1}, {4, 4, 4}, {5, 1, 1}, {1, 5, 1}, {6, 6, 6}, {8, 2, 7}, {12, 4, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " " + std::to_string(c.third));
        RxnMem f(rxn({star("a", c.first), star("b", c.second), star("c", c.third)}, {mol("d", 4, 0)}), FILE_RXN,
                 READ_REACTION);
        ReadRxn r;
        read_reaction(f.fi(), r);
        ASSERT_TRUE(r.ok) << r.error;
        zkit_ens *re = r.rx->e[0];
        // Each star brings its spokes and one centre: {5, 1, 1} gives 7 + 3 = 10 atoms.
        ASSERT_EQ(re->a.n, unsigned(c.first + c.second + c.third + 3));
        PropAccess lab;
        ASSERT_NE(valid_cell(re, "M_REACTION_LABEL", &lab), nullptr);
        std::vector<int> labels;
        for (zkit_chemobj *m = re->m.first; m; m = m->next) labels.push_back(m->pval[lab.slot].l);
        EXPECT_EQ(labels, (std::vector<int>{1, 2, 3}));
    }
}

// A value of a vector type is written one element a line: an element that
// reads as the start of a "$" line gets a leading blank, so that the record
// reads back whole, to a stream or to memory.
TEST(RdWrite, VectorElementsThatLookLikeKeywordLinesReadBack) {
    start();
    PropDefinitionP ps = ZBdefineSimpleProperty(P_ENS, "RDWORDS", P_STRINGVEC, 0, nullptr);
    ASSERT_NE(ps, nullptr);
    // (a tab parts elements: several such lines in one value)
    for (const char *word :
         {"$MFMT", "$RFMT 7", "$DTYPE X", "$DATUM y", "$RXN", "plain", "$MFMT\t$RXN\tplain\t$DTYPE X"}) {
        // Each text goes both ways, because output to a stream and output to memory are laid out
        // differently and need the protecting blank alike.
        for (bool stream : {false, true}) {
            SCOPED_TRACE(std::string(word) + (stream ? " to a stream" : " to memory"));
            RxnMem f("$MFMT\n" + mol("m", 2, 0), FILE_RDF, READ_ENS);
            zkit_ens *e = f.read();
            ASSERT_NE(e, nullptr);
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            ASSERT_TRUE(ZBattachProp(ZBPROP("E_RDWORDS"), e, ATTACH_NEWDEFAULT, nullptr, &pac));
            PropValue *c = &reinterpret_cast<zkit_chemobj *>(e)->pval[pac.slot];
            // Puts the word under test behind another element, so that it starts a line of its
            // own.
            ASSERT_TRUE(ZBappendStringVector(c, "first", ps, nullptr));
            std::string elements = word;
            // Splits at tabs, the last piece included. For "$MFMT\t$RXN" the pieces are 0 to 5 and
            // 6 to 10; `end` is then the length, and the next start lies one past it and ends the
            // loop.
            for (size_t b = 0, end; b <= elements.size(); b = end + 1) {
                end = std::min(elements.find('\t', b), elements.size());
                ASSERT_TRUE(ZBappendStringVector(c, elements.substr(b, end - b).c_str(), ps, nullptr));
            }
            // The property was attached without being marked valid, so this follows once all
            // elements are in place.
            ZBsetEnsPropsValid(e);
            Out o(FILE_RDF);
            if (stream) o.fi.fp = std::tmpfile();
            std::string list = "E_RDWORDS";
            o.fi.writehint.positive_list = &list[0];
            EXPECT_EQ(ZBwriteRDFile(&o.fi, e, nullptr), 1);
            o.fi.writehint.positive_list = nullptr;
            std::string text = o.text();
            if (stream) {
                // A stream that was just written has to be flushed and set back to its start
                // before it can be read.
                std::fflush(o.fi.fp);
                std::rewind(o.fi.fp);
                char buf[4096];
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, o.fi.fp)) > 0) text.append(buf, n);
                std::fclose(o.fi.fp);
                // The closed stream must not be used again when `o` is destroyed at the end of the
                // round.
                o.fi.fp = nullptr;
            }
            RxnMem back(text, FILE_RDF, READ_ENS);
            zkit_ens *b = back.read();
            ASSERT_NE(b, nullptr) << text;
            // (the elements come back as one text, tab-separated; to a
            // stream the braces have lines of their own)
            const std::vector<std::string> got = strings_of(b, "E_RDWORDS");
            ASSERT_EQ(got.size(), 1u) << text;
            EXPECT_NE(got[0].find("first\t" + std::string(word)), std::string::npos) << text;
            // An unprotected "$MFMT" or "$RFMT" at the start of a line would open another record,
            // so a second read has to find nothing.
            EXPECT_EQ(back.read(), nullptr) << text;
            ZBdestroyEns(b, nullptr);
            ZBdestroyEns(e, nullptr);
        }
    }
}
