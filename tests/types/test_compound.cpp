// Compound values: field lists, field codes, shared field data and its
// reference counts, the field editors, release and copy; dictionaries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zb_memlimit.h"
#include "zb_propslots.h"

namespace {

// Owns one property definition for the length of a test: the constructor creates it and parses its
// field list, the destructor hands it to ZBdeletePropDefinition. Where one definition embeds
// another, declare the embedded one first: it must exist when the list naming it is parsed, and
// C++ destroys locals in reverse, so the holder goes before what it refers to. Pass a Def by its
// conversions, because a copy would carry the same pointer and delete it a second time.
struct Def {
    PropDefinitionP d;
    Def(const char *name, PropValueType type, const char *subfields, int objclass = 0) {
        d = ZBcreatePropDefinition(reinterpret_cast<PropArg>(name), 0, 0, nullptr);
        // Type, class and field text go in before the parse, since the parser is handed nothing
        // but the definition to read them from.
        d->pvtype = type;
        d->pobjclass = static_cast<PropObjectClass>(objclass);
        d->subfields = subfields ? ZBdupString(subfields, nullptr) : nullptr;
        // Without a field list there is nothing to parse, and 1 lets plain types such as P_INT
        // count as parsed.
        parsed = subfields ? ZBparsePropDefinitionCompoundFields(d, nullptr) : 1;
    }
    ~Def() {
        ZBdeletePropDefinition(d, nullptr);
    }
    int parsed;
    PropDefinitionP operator->() const { return d; }
    operator PropDefinitionP() const { return d; }
};

// The code is read in 15-bit digits: the first level stands as it is, and the next level is added
// as (number + 1) << 15. Row 7 with field 1 gives 7 + 2 * 32768 = 65543. The result -1 means that
// the name matches nothing.
int64_t code(PropDefinitionP ps, const char *name) { return ZBgetNamedCompoundFieldIndex(ps, name); }

}  // namespace

TEST(CompoundFields, FourFieldDeclaration) {
    // Blanks separate the fields, a comma adds a further name, and a colon introduces the type,
    // written with or without its P_ prefix. A field with no type, as flag here, takes the
    // basetype of the P_COMPOUND row.
    Def p("A_POINT", P_COMPOUND, "name:P_STRING x,xcoord:double count:int flag");
    ASSERT_EQ(p.parsed, 1);
    const CompoundInfo &ci = p->cpdinfo;
    ASSERT_EQ(ci.nfields, 4);
    // A field with a single name keeps a null aliases pointer. When there are several, the aliases
    // text repeats the primary name too, so x is stored as "x,xcoord".
    struct Expect {
        const char *primary, *aliases;
        int type;
    } want[] = {{"name", nullptr, P_STRING},
                {"x", "x,xcoord", P_DOUBLE},
                {"count", nullptr, P_INT},
                {"flag", nullptr, pvtab[P_COMPOUND].basetype}};
    for (int f = 0; f < 4; ++f) {
        EXPECT_STREQ(ci.fields[f].primaryname, want[f].primary);
        if (want[f].aliases) {
            EXPECT_STREQ(ci.fields[f].aliases, want[f].aliases);
        } else {
            EXPECT_EQ(ci.fields[f].aliases, nullptr);
        }
        EXPECT_EQ(ci.fields[f].pt, want[f].type);
        EXPECT_EQ(ci.fields[f].idx, f);
        EXPECT_EQ(ci.fields[f].ps, nullptr);
    }
    // Field names match without regard to case, yet size and length do so in lower case, since
    // "Size" gives -1. A bare number is accepted from 0 to 3, the indices of the four fields. A
    // subscript on the plain int field count adds nothing to the code, so "count.1" is still 2.
    struct Lookup {
        const char *name;
        int64_t code;
    } lookups[] = {{"XCOORD", 1}, {"x", 1},   {"NAME", 0},      {"count.1", 2}, {"size", 32766},
                   {"length", 32766}, {"Size", -1}, {"2", 2}, {"3", 3},  {"4", -1},
                   {"-1", -1},    {"", -1},   {"  ", -1},       {"nope", -1},   {"nope.x", -1}};
    for (const Lookup &l : lookups) EXPECT_EQ(code(p, l.name), l.code) << l.name;
    EXPECT_EQ(code(p, nullptr), -1);
    EXPECT_EQ(code(nullptr, "x"), -1);
}

// A dotted path whose next level reads as a code beyond the 48 bits a
// level may take is no field (the sum is never formed: the sanitizer build
// sees a signed overflow otherwise).
TEST(CompoundFields, LevelCodesBeyondTheirBitsAreNoFields) {
    Def p("A_WIDEPATH", P_CHOICE, "n:int d:double s:string");
    ASSERT_EQ(p.parsed, 1);
    // The second number is the largest int64_t, so the + 1 of the next level would already
    // overflow it. The third is 2^48 - 1, which fits 48 bits by itself but becomes 2^48 once the 1
    // is added. The last case shows that s without a subscript is found.
    const struct {
        const char *name;
        bool found;
    } cases[] = {{"s.99999999999999999999999", false},
                 {"s.9223372036854775807", false},
                 {"s.281474976710655", false},
                 {"s", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code(p, c.name) >= 0, c.found) << code(p, c.name);
    }
}

TEST(CompoundFields, NumbersRowsAndDottedPaths) {
    // In a P_COMPOUND a number is a field index, so three fields accept 0 to 2. In the
    // P_COMPOUNDVEC below a number is a row, and 7 is accepted although the list has three fields
    // and the definition holds no rows at all.
    Def three("A_THREE", P_COMPOUND, "a b c");
    EXPECT_EQ(code(three, "2"), 2);
    EXPECT_EQ(code(three, "3"), -1);
    Def vec("A_ROWS", P_COMPOUNDVEC, "id:int label:string v:intvec");
    EXPECT_EQ(code(vec, "7"), 7);
    // The + 1 keeps field 0 of a row apart from the row as a whole: 7 alone is the row, 7 + 32768
    // its id and 7 + 65536 its label.
    EXPECT_EQ(code(vec, "7.label"), 7 + ((1 + 1) << 15));
    EXPECT_EQ(code(vec, "v.3"), 2 + ((3 + 1) << 15));  // element of a vector field
    // The highest row is 32765, because 32766 is the code that the size of a value answers to.
    EXPECT_EQ(code(vec, "32765"), 32765);
    // Row numbers that do not fit in a 15-bit digit name nothing.
    EXPECT_EQ(code(vec, "32766"), -1);
    EXPECT_EQ(code(vec, "40000"), -1);
    EXPECT_EQ(code(vec, "40000.label"), -1);
    EXPECT_EQ(code(vec, "v.32766"), -1);
    Def plain("A_PLAINTYPE", P_INT, "a b");
    EXPECT_EQ(code(plain, "a"), -1);  // not a field-list type
}

// A code holds a few levels of 15-bit digits: a path of more levels names
// nothing, however long it is.  Rows of a compound vector and a definition
// that holds itself make paths of any length; a long one is answered at
// once, not read level by level down the stack.
TEST(CompoundFields, PathsOfManyLevelsNameNothingAtOnce) {
    Def vec("A_DEEPROWS", P_COMPOUNDVEC, "id:int label:string");
    // The list may name the definition being parsed, since the definition was created before its
    // list is read. The field then points back at its own holder, and so a path can go on without
    // end.
    Def self("A_DEEPSELF", P_COMPOUND, "a:A_DEEPSELF b:int");
    ASSERT_EQ(self->cpdinfo.fields[0].ps, self.d);
    // What a few levels give.
    EXPECT_EQ(code(vec, "1.2.label"), 1 + ((2 + (int64_t{1 + 1} << 15) + 1) << 15));
    EXPECT_EQ(code(self, "a.a.b"), 0 + ((0 + (int64_t{1 + 1} << 15) + 1) << 15));
    EXPECT_EQ(code(self, "a.a.a.a.a.b"), -1);
    std::string rows, selves;
    // Each path gets 200000 levels before its last name, so a lookup that recursed once per level
    // would risk the stack, and one that rescanned the rest of the text at each level would miss
    // the one-second bound.
    for (int i = 0; i < 200000; i++) {
        rows += "1.";
        selves += "a.";
    }
    rows += "label";
    selves += "b";
    // The steady clock is used because a change of the system time during the run cannot disturb
    // the measured span.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(code(vec, rows.c_str()), -1);
    EXPECT_EQ(code(self, selves.c_str()), -1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
}

// A name the heap has no room to look up at is no field, with error 1:
// the failed allocation does not leave the C interface.
TEST(CompoundFields, ANameWithoutRoomToLookItUpIsNoField) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    Def vec("A_ROOMLESSROWS", P_COMPOUNDVEC, "id:int label:string");
    // The 64 MiB name is built before the child runs under its limit of 1 << 20 bytes. The text is
    // therefore already in memory, and what fails in the child is the room that the lookup asks
    // for.
    const std::string name = "1." + std::string(64 << 20, 'x');
    // (the child's exit status: 0 no field and error 1, 1 anything else)
    const int outcome = zbtest::outcome_in_child(1 << 20, [&] {
        // Errors recorded before are cleared, so that the 1 read below must come from this lookup.
        ZBresetError(-1);
        const int64_t c = ZBgetNamedCompoundFieldIndex(vec, name.c_str());
        return c == -1 && ZBgetLastError(0, nullptr, 0) == 1 ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
}

TEST(CompoundFields, EmbeddedDefinitionPath) {
    // Parsing the outer list takes one reference on A_INNER, which is the count of 1 checked
    // below.
    Def inner("A_INNER", P_COMPOUND, "p q r");
    Def outer("A_OUTER", P_COMPOUND, "a:int b:A_INNER");
    ASSERT_EQ(outer.parsed, 1);
    EXPECT_EQ(outer->cpdinfo.fields[1].ps, inner.d);
    EXPECT_EQ(outer->cpdinfo.fields[1].pt, P_COMPOUND);
    EXPECT_EQ(inner->prefcount, 1);
    // Field b is index 1 and r is index 2 of the inner list: 1 + ((2 + 1) << 15) = 98305.
    EXPECT_EQ(code(outer, "b.r"), 98305);
    EXPECT_EQ(code(outer, "A_INNER"), 1);  // the embedded definition's name
    EXPECT_EQ(code(outer, "b.s"), -1);
    // Copying the list takes a reference, releasing it with the flag drops it.
    CompoundInfo copy;
    // The copy starts as indeterminate stack memory and is given a defined empty state before the
    // duplication writes to it.
    ZBinitCompoundInfo(&copy);
    ASSERT_EQ(ZBdupCompoundInfo(&copy, &outer->cpdinfo), 1);
    EXPECT_EQ(inner->prefcount, 2);
    EXPECT_STREQ(copy.fields[1].primaryname, "b");
    // The copy has its own texts, so releasing it leaves the names in outer's list untouched.
    EXPECT_NE(copy.fields[1].primaryname, outer->cpdinfo.fields[1].primaryname);
    ZBfreeCompoundInfo(&copy, 1);
    EXPECT_EQ(inner->prefcount, 1);
    EXPECT_EQ(copy.nfields, 0);
    ZBfreeCompoundInfo(&outer->cpdinfo, 0);  // texts go, references stay
    EXPECT_EQ(inner->prefcount, 1);
    // The release with flag 0 left inner's count at 1 and the list that held the reference is
    // gone, so the test gives the reference back by hand.
    ZBdecrPropRefcount(inner);
}

TEST(CompoundFields, ErrorsLeaveAnEmptyList) {
    Def atom("A_ATOMPROP", P_INT, nullptr, 3);
    // The error is read once up front, so that one recorded earlier is not mistaken for what the
    // next parse reports.
    ZBgetLastError(1, nullptr, 0);
    // The holder has class 1 and the embedded definition class 3, and that mismatch is error 350.
    // The first field, a:int, was valid, yet it does not survive: a failed parse leaves no fields,
    // a null array and no reference on A_ATOMPROP.
    Def mismatch("E_HOLDER", P_COMPOUND, "a:int b:A_ATOMPROP", 1);
    EXPECT_EQ(mismatch.parsed, 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 350);
    EXPECT_EQ(mismatch->cpdinfo.nfields, 0);
    EXPECT_EQ(mismatch->cpdinfo.fields, nullptr);
    EXPECT_EQ(atom->prefcount, 0);
    Def unknown("E_BAD", P_COMPOUND, "a:int b:nosuchtype");
    EXPECT_EQ(unknown.parsed, 0);
    char msg[200];
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 126);
    // The message quotes the declaration that failed, here the second of the two fields.
    EXPECT_NE(std::strstr(msg, "b:nosuchtype"), nullptr) << msg;
    EXPECT_EQ(unknown->cpdinfo.nfields, 0);
    // A list of blanks is no error: it parses with result 1 and has no fields.
    Def none("E_NONE", P_COMPOUND, "  ");
    EXPECT_EQ(none.parsed, 1);
    EXPECT_EQ(none->cpdinfo.nfields, 0);
}

TEST(CompoundValues, ReferenceCountArithmetic) {
    Def p("A_RC", P_COMPOUND, "a:int");
    PropValue v;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&v, p, 1, nullptr), 1);
    EXPECT_EQ(v.c.fdata->vrefcount, 1);
    // The result tells whether the value is still held after the change. Reaching 0 does not
    // release anything by itself, as the shared data is read again on the next line.
    EXPECT_EQ(ZBmodifyCompoundValueRefcount(&v, -1), 0);
    EXPECT_EQ(v.c.fdata->vrefcount, 0);
    v.c.fdata->vrefcount = 3;
    // The count stops at 0: 3 - 5 would be -2, but 0 is stored. The next steps go 0 + 2 = 2 and 2
    // - 1 = 1, and both return 1 because a holder remains.
    EXPECT_EQ(ZBmodifyCompoundValueRefcount(&v, -5), 0);
    EXPECT_EQ(v.c.fdata->vrefcount, 0);
    EXPECT_EQ(ZBmodifyCompoundValueRefcount(&v, 2), 1);
    EXPECT_EQ(ZBmodifyCompoundValueRefcount(&v, -1), 1);
    EXPECT_EQ(v.c.fdata->vrefcount, 1);
    PropValue none = pv_null;
    // A value without shared data has no count to change and gives 0 even for an increment.
    EXPECT_EQ(ZBmodifyCompoundValueRefcount(&none, 1), 0);
    ZBcompoundFree(&v, -1, nullptr);
}

namespace {
// A compound value of A_SHARED shared by `sharers` cells.
struct Shared {
    Def p{"A_SHARED", P_COMPOUND, "label:string n:int v:intvec"};
    PropValue head = pv_null;
    explicit Shared(int sharers) {
        EXPECT_EQ(ZBallocateEmptyCompoundValue(&head, p, 1, nullptr), 1);
        ZBsetString(&head.c.fields[0].S, "shared", 0, nullptr);
        head.c.fields[1].l = 7;
        head.c.fdata->vrefcount = sharers;
    }
};
}  // namespace

TEST(CompoundValues, ReplacingAFieldUnsharesOnlyTheEditedCell) {
    Shared s(3);
    // The three cells are the counted holders. The head itself is an uncounted fourth view, which
    // may be read as long as a cell still holds the data.
    PropValue cells[3] = {s.head, s.head, s.head};
    // The least an edit needs: slot 0 of an object whose pval points at the first cell, so that
    // the edits below reach cells[0] and no other holder.
    zkit_chemobj obj{};
    obj.pval = &cells[0];
    PropAccess pa{};
    pa.slot = 0;
    pa.ps = s.p;
    PropValue text = pv_null;
    ZBtmpString(&text.S, "mine");
    // The last argument 0 leaves text with the caller, while 1, used further down, makes the cell
    // take the value over.
    ASSERT_EQ(ZBreplaceNamedCompoundField(&pa, &obj, "label", &text, 0), 1);
    EXPECT_NE(cells[0].c.fdata, s.head.c.fdata);
    EXPECT_EQ(cells[0].c.fdata->vrefcount, 1);
    EXPECT_STREQ(cells[0].c.fields[0].S.s, "mine");
    EXPECT_EQ(cells[0].c.fields[1].l, 7);
    EXPECT_EQ(cells[1].c.fdata, s.head.c.fdata);
    // The first cell has left the group, so the count goes from 3 to 2 and the other two still
    // read the old text.
    EXPECT_EQ(s.head.c.fdata->vrefcount, 2);
    EXPECT_STREQ(cells[1].c.fields[0].S.s, "shared");
    EXPECT_EQ(ZBreplaceNamedCompoundField(&pa, &obj, "nosuch", &text, 0), 0);
    // Resizing a vector field of the now private value.
    ASSERT_EQ(ZBresizeNamedCompoundField(&pa, &obj, "v", 4), 1);
    EXPECT_EQ(cells[0].c.fields[2].iv.size, 4u);
    EXPECT_EQ(cells[1].c.fields[2].iv.size, 0u);
    // Adopting a value takes it over.
    PropValue owned = pv_null;
    // Once adopted, this string belongs to the cell, as the equal pointers show. The test
    // therefore does not release owned itself: the field is freed through the object below, which
    // also clears the pointer.
    ZBsetString(&owned.S, "adopted", 0, nullptr);
    ASSERT_EQ(ZBreplaceCompoundField(&pa, &obj, 0, &owned, 1), 1);
    EXPECT_EQ(cells[0].c.fields[0].S.s, owned.S.s);
    ASSERT_EQ(ZBfreeNamedCompoundField(&pa, &obj, "label"), 1);
    EXPECT_EQ(cells[0].c.fields[0].S.s, nullptr);
    // The first release ends the private copy, and the other two take the shared count from 2 to
    // 0.
    for (PropValue &c : cells) ZBcompoundFree(&c, -1, nullptr);
}

// A thread inside its own read hold of a compound definition, with no
// per-thread slot of the definition left for it (other threads hold them
// all), edits a field of a value it shares and resizes one: the write lock
// of the unsharing is refused (451), so both fail and the shared value, its
// count and its other holder's view stay as they were.
TEST(CompoundValues, AnEditWhoseUnsharingIsRefusedLeavesTheSharedValueAlone) {
    Shared s(2);
    PropDefinitionP d = s.p;
    PropValue cells[2] = {s.head, s.head};
    zkit_chemobj obj{};
    obj.pval = &cells[0];
    PropAccess pa{};
    pa.slot = 0;
    pa.ps = d;
    SlotHolders held(d);
    // The results start at -2, which none of the checks expects, so a step that did not run shows
    // up as a failure.
    int outer = -2, replaced = -2, resized = -2, code = -2;
    std::thread t([&] {
        // (a computation slot of its own: its errors are recorded without
        // the global mutex, which is not taken inside a definition's lock)
        ZBregisterLibraryThread();
        outer = ZBlockPropertyMutex(d, 0);
        char buf[256];
        // Errors left by taking the lock are read off first, so that the code read after the edit
        // belongs to the edit.
        ZBgetLastError(1, buf, sizeof buf);
        PropValue text = pv_null;
        ZBtmpString(&text.S, "mine");
        replaced = ZBreplaceNamedCompoundField(&pa, &obj, "label", &text, 0);
        // The error is read on the thread that made the call, since that thread registered a slot
        // of its own where its errors are recorded.
        code = ZBgetLastError(1, buf, sizeof buf);
        resized = ZBresizeNamedCompoundField(&pa, &obj, "v", 4);
        ZBunlockPropertyMutex(d, outer);
        ZBunregisterLibraryThread();
    });
    t.join();
    // The slots are given up after the join, so that they stay taken for the whole run of the
    // thread. The results are checked out here, once nothing writes to them any more.
    held.let_go();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(code, 451);
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(cells[0].c.fdata, s.head.c.fdata);
    EXPECT_EQ(s.head.c.fdata->vrefcount, 2);
    EXPECT_STREQ(cells[1].c.fields[0].S.s, "shared");
    EXPECT_EQ(cells[1].c.fields[2].iv.size, 0u);
    // Since the unsharing was refused, both cells still share one value, and two releases bring
    // its count of 2 to 0.
    for (PropValue &c : cells) ZBcompoundFree(&c, -1, nullptr);
}

TEST(CompoundValues, TwoThreadsUnsharingOneValueEachGetACopy) {
    // Here head is itself one of the three counted holders, beside a and b.
    Shared s(3);
    PropValue a = s.head, b = s.head;
    std::thread ta([&] { ZBmakeCompoundValueSingleRefcounted(&a, nullptr, nullptr); });
    std::thread tb([&] { ZBmakeCompoundValueSingleRefcounted(&b, nullptr, nullptr); });
    ta.join();
    tb.join();
    // Each unsharing takes one off the count, 3 to 2 to 1, whichever thread goes first. A lost
    // update would leave 2, and head could then not be released by its single free below.
    EXPECT_EQ(s.head.c.fdata->vrefcount, 1);
    EXPECT_NE(a.c.fdata, s.head.c.fdata);
    EXPECT_NE(b.c.fdata, s.head.c.fdata);
    EXPECT_NE(a.c.fdata, b.c.fdata);
    EXPECT_STREQ(a.c.fields[0].S.s, "shared");
    EXPECT_NE(a.c.fields[0].S.s, b.c.fields[0].S.s);
    // A value held once is not copied.
    CompoundData *own = a.c.fdata;
    ZBmakeCompoundValueSingleRefcounted(&a, nullptr, nullptr);
    EXPECT_EQ(a.c.fdata, own);
    ZBcompoundFree(&a, -1, nullptr);
    ZBcompoundFree(&b, -1, nullptr);
    ZBcompoundFree(&s.head, -1, nullptr);
}

TEST(CompoundValues, CopyOfDefaultSharedValueIsPrivate) {
    Def inner("A_PART", P_INT, nullptr);
    Def p("A_WITHDEFAULT", P_COMPOUND, "label:string part:A_PART");
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&p->default_pval, p, 1, nullptr), 1);
    ZBincrPropRefcount(inner);  // the default's reference on its field
    ZBsetString(&p->default_pval.c.fields[0].S, "dflt", 0, nullptr);
    PropValue slot = p->default_pval;
    // Copying the PropValue duplicated pointers but not the count, so the slot's share of the
    // default is added by hand, from 1 to 2.
    ZBmodifyCompoundValueRefcount(&slot, 1);
    ASSERT_EQ(p->default_pval.c.fdata->vrefcount, 2);
    EXPECT_EQ(inner->prefcount, 2);  // the field list's and the default's

    // The copy gets data of its own with count 1, its own text, and one more reference on the
    // field definition, 2 to 3. The default and the slot keep sharing as before.
    PropValue copy = ZBdupPropValue(&slot, P_COMPOUND, p, nullptr, nullptr);
    EXPECT_EQ(copy.c.fdata->vrefcount, 1);
    EXPECT_EQ(p->default_pval.c.fdata->vrefcount, 2);
    EXPECT_STREQ(copy.c.fields[0].S.s, "dflt");
    EXPECT_NE(copy.c.fields[0].S.s, p->default_pval.c.fields[0].S.s);
    EXPECT_EQ(inner->prefcount, 3);
    ZBfreePropValue(&copy, P_COMPOUND, nullptr, nullptr);
    EXPECT_EQ(inner->prefcount, 2);
    // This release merely takes the slot's share away, and the default keeps the data until its
    // decoded values are freed. That step also drops the default's reference on A_PART, leaving
    // the one of the field list.
    ZBfreePropValue(&slot, P_COMPOUND, nullptr, nullptr);
    EXPECT_EQ(p->default_pval.c.fdata->vrefcount, 1);
    ZBfreeDecodedPropValues(p);
    EXPECT_EQ(p->default_pval.c.fdata, nullptr);
    EXPECT_EQ(inner->prefcount, 1);
}

TEST(CompoundValues, ThirdOfThreeReleasesFrees) {
    Def inner("A_COUNTED", P_INT, nullptr);
    Def p("A_TRIPLE", P_COMPOUND, "label:string n:A_COUNTED");
    PropValue v;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&v, p, 1, nullptr), 1);
    // Filling in an empty value by hand takes no reference on the field's definition, so the test
    // adds it. The final release gives one back, and without this line that would be the reference
    // the field list relies on.
    ZBincrPropRefcount(inner);
    ZBsetString(&v.c.fields[0].S, "three", 0, nullptr);
    // The count is raised first and the three holders are made from copies afterwards. Two
    // releases leave the text and the references alone, and the third frees the data and drops
    // inner's count from 2 to 1.
    v.c.fdata->vrefcount = 3;
    PropValue cells[3] = {v, v, v};
    ZBcompoundFree(&cells[0], -1, nullptr);
    ZBcompoundFree(&cells[1], -1, nullptr);
    EXPECT_EQ(cells[2].c.fdata->vrefcount, 1);
    EXPECT_STREQ(cells[2].c.fields[0].S.s, "three");
    EXPECT_EQ(inner->prefcount, 2);
    ZBcompoundFree(&cells[2], -1, nullptr);
    EXPECT_EQ(inner->prefcount, 1);
    EXPECT_EQ(cells[2].c.fdata, nullptr);
}

TEST(CompoundValues, VectorRowsFieldReleaseAndResize) {
    Def p("A_TABLE", P_COMPOUNDVEC, "name:string vals:intvec");
    PropValue v;
    // Zero rows give a value with shared data but without a cell array, which is a valid start for
    // the resize that follows.
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&v, p, 0, nullptr), 1);
    EXPECT_EQ(v.c.fields, nullptr);
    ASSERT_EQ(ZBresizeVector(&v, 3, P_COMPOUNDVEC, nullptr, nullptr), 1);
    EXPECT_EQ(v.c.fdata->nvec, 3);
    // Cells lie row after row, so field f of row r is cell r * 2 + f for this list of two fields.
    // The name in row 2 is cell 4, the name in row 1 cell 2.
    ZBsetString(&v.c.fields[2 * 2 + 0].S, "row2", 0, nullptr);
    ZBsetString(&v.c.fields[1 * 2 + 0].S, "row1", 0, nullptr);
    PropValue copy = ZBcompoundDuplication(&v, nullptr, nullptr, nullptr);
    ASSERT_EQ(copy.c.fdata->nvec, 3);
    EXPECT_STREQ(copy.c.fields[4].S.s, "row2");
    // Field 0 of row 2: code 2 + ((0 + 1) << 15).
    EXPECT_EQ(ZBcompoundFree(&copy, 2 + (1 << 15), nullptr), 1);
    EXPECT_EQ(copy.c.fields[4].S.s, nullptr);
    EXPECT_STREQ(copy.c.fields[2].S.s, "row1");
    // A row number without a field part releases the cells of that row, while -1 further down
    // releases the whole value.
    EXPECT_EQ(ZBcompoundFree(&copy, 1, nullptr), 1);  // the whole of row 1
    EXPECT_EQ(copy.c.fields[2].S.s, nullptr);
    ZBcompoundFree(&copy, -1, nullptr);
    EXPECT_EQ(copy.c.fdata, nullptr);
    ZBcompoundFree(&v, -1, nullptr);

    Def one("A_ARRAYS", P_COMPOUND, "name:string a:intvec b:doublevec");
    PropValue c;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&c, one, 1, nullptr), 1);
    // For a single compound the resize reaches into its vector fields: both arrays become 5 long
    // and the string field stays null.
    ASSERT_EQ(ZBresizeVector(&c, 5, P_COMPOUND, nullptr, nullptr), 1);
    EXPECT_EQ(c.c.fields[1].iv.size, 5u);
    EXPECT_EQ(c.c.fields[2].dv.size, 5u);
    EXPECT_EQ(c.c.fields[0].S.s, nullptr);
    ZBcompoundFree(&c, -1, nullptr);
    PropValue headless = pv_null;
    EXPECT_EQ(ZBresizeCompoundArrays(&headless, 2, nullptr, nullptr), 0);
}

TEST(Dictionaries, StoreModesLookupAndIteration) {
    DictionaryP d = nullptr;
    // The argument after the value is the store mode. Mode 1 adds an entry even when the key
    // exists, so k is there twice and a lookup finds the first.
    ASSERT_EQ(ZBstoreDictionaryField(&d, "k", "first", 1, nullptr), 1);
    ASSERT_EQ(ZBstoreDictionaryField(&d, "k", "second", 1, nullptr), 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nentries, 2);
    EXPECT_STREQ(ZBgetDictionaryValue(d, "k"), "first");
    // Mode 0 overwrites the first entry of the key in place, so the number of entries stays at 2.
    ASSERT_EQ(ZBstoreDictionaryField(&d, "k", "replaced", 0, nullptr), 1);
    EXPECT_EQ(d->nentries, 2);
    EXPECT_STREQ(ZBgetDictionaryValue(d, "k"), "replaced");
    // Mode 2 puts a blank before the text, even for a new key. An empty text in this mode adds no
    // entry, so q is not found.
    ASSERT_EQ(ZBstoreDictionaryField(&d, "p", "text", 2, nullptr), 1);
    EXPECT_STREQ(ZBgetDictionaryValue(d, "p"), " text");
    ASSERT_EQ(ZBstoreDictionaryField(&d, "q", "", 2, nullptr), 1);
    EXPECT_EQ(ZBgetDictionaryValue(d, "q"), nullptr);
    // The lengths bound both texts: five bytes of "byteskey" make the key "bytes", and five of
    // "value!" make "value".
    ASSERT_EQ(ZBstoreDictionaryFieldBytes(&d, "byteskey", 5, "value!", 5, 1, nullptr), 1);
    EXPECT_STREQ(ZBgetDictionaryValue(d, "bytes"), "value");
    ASSERT_EQ(ZBstoreTypedDictionaryField(&d, "t", "12", "int", 1, nullptr), 1);
    EXPECT_EQ(ZBgetDictionaryValue(d, "missing"), nullptr);
    EXPECT_EQ(ZBgetDictionaryValue(nullptr, "k"), nullptr);

    PropValue cell = pv_null;
    cell.di = d;
    // The cursor starts at -1, before the first entry, and after a call holds the index of the
    // entry just returned, so it equals seen - 1.
    int64_t cursor = -1;
    int seen = 0, ks = 0;
    const char *value = nullptr, *type = nullptr;
    while (const char *key = ZBiterateDictionary(&cell, &cursor, &value, &type)) {
        ++seen;
        // The counter lets the value check run for the first k alone; the second entry still holds
        // "second".
        if (std::strcmp(key, "k") == 0 && ks++ == 0) {
            EXPECT_STREQ(value, "replaced");
        }
        if (std::strcmp(key, "t") == 0) {
            EXPECT_STREQ(type, "int");
        }
        EXPECT_EQ(cursor, seen - 1);
    }
    // The five entries are k twice, p, bytes and t.
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(ks, 2);
    ZBfreePropValue(&cell, P_DICTIONARY, nullptr, nullptr);
    EXPECT_EQ(cell.di, nullptr);
}

TEST(Dictionaries, CopyKeepsEveryEntryInOrder) {
    PropValue cell = pv_null;
    ZBstoreDictionaryField(&cell.di, "dup", "one", 1, nullptr);
    ZBstoreDictionaryField(&cell.di, "other", "x", 1, nullptr);
    ZBstoreDictionaryField(&cell.di, "dup", "two", 1, nullptr);
    ZBstoreTypedDictionaryField(&cell.di, "typed", "3.5", "double", 1, nullptr);
    // The copy is made under the typed dictionary type, and the entry with a type must come back
    // with it.
    PropValue copy = ZBdupPropValue(&cell, P_TYPEDDICTIONARY, nullptr, nullptr, nullptr);
    ASSERT_NE(copy.di, nullptr);
    EXPECT_EQ(copy.di->nentries, 4);
    EXPECT_STREQ(ZBgetDictionaryValue(copy.di, "dup"), "one");
    int64_t c1 = -1, c2 = -1;
    const char *v1, *v2, *t1, *t2;
    for (;;) {
        const char *k1 = ZBiterateDictionary(&cell, &c1, &v1, &t1);
        const char *k2 = ZBiterateDictionary(&copy, &c2, &v2, &t2);
        // When one side ends, both must: two null keys compare equal, while a missing or extra
        // entry leaves one key non-null and fails.
        if (!k1 || !k2) {
            EXPECT_EQ(k1, k2);
            break;
        }
        EXPECT_STREQ(k1, k2);
        EXPECT_STREQ(v1, v2);
        // Equal text at different addresses shows that the copy owns its values, so both can be
        // freed below.
        EXPECT_NE(v1, v2);
        if (t1) {
            EXPECT_STREQ(t1, t2);
        } else {
            EXPECT_EQ(t2, nullptr);
        }
    }
    ZBfreePropValue(&cell, P_DICTIONARY, nullptr, nullptr);
    ZBfreePropValue(&copy, P_DICTIONARY, nullptr, nullptr);
    PropValue empty = pv_null;
    EXPECT_EQ(ZBdupPropValue(&empty, P_DICTIONARY, nullptr, nullptr, nullptr).di, nullptr);
    int64_t cur = -1;
    EXPECT_EQ(ZBiterateDictionary(&empty, &cur, nullptr, nullptr), nullptr);
}

TEST(ChoiceVectors, NewElementTakesTheAlternativesDefault) {
    Def number("A_ALT_NUMBER", P_INT, nullptr);
    number->default_pval.l = 42;
    number->pstatus |= PS_DEFAULTDECODED;  // the cached default is current
    Def parts("A_ALT_PARTS", P_COMPOUND, "label:string");
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&parts->default_pval, parts, 1, nullptr), 1);
    ZBsetString(&parts->default_pval.c.fields[0].S, "dflt", 0, nullptr);
    parts->pstatus |= PS_DEFAULTDECODED;
    Def choice("A_ALT", P_CHOICEVEC, "n:A_ALT_NUMBER p:A_ALT_PARTS s:string");
    ASSERT_EQ(choice.parsed, 1);
    PropValue v = pv_null;
    // The number after the definition picks the alternative: 0 is n and 1 is p. The call returns
    // the new last element, whose cdata names the type of the value it holds.
    PropValueP e = ZBenlargeChoiceVec(&v.chv, choice, 0, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ch.pv->l, 42);
    EXPECT_EQ(e->ch.cdata->pt, P_INT);
    // The pointer is taken afresh from the second call, and the check below ties it to elements[1]
    // of the enlarged vector.
    e = ZBenlargeChoiceVec(&v.chv, choice, 1, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ch.cdata->pt, P_COMPOUND);
    ASSERT_NE(e->ch.pv->c.fdata, nullptr);
    EXPECT_NE(e->ch.pv->c.fdata, parts->default_pval.c.fdata);  // a private copy
    EXPECT_STREQ(e->ch.pv->c.fields[0].S.s, "dflt");
    EXPECT_EQ(v.chv.size, 2u);
    EXPECT_EQ(&v.chv.elements[1], e);
    ZBfreePropValue(&v, P_CHOICEVEC, nullptr, nullptr);
    EXPECT_EQ(choice->prefcount, 0);
    ZBfreeDecodedPropValues(parts);
}

TEST(Dictionaries, FieldIndexOfAnObjectsDictionarySlot) {
    Def other("A_OTHERPROP", P_INT, nullptr);
    Def dictprop("A_NOTES", P_DICTIONARY, nullptr);
    // The slot is found through the control's list of descriptors: dictprop is descriptor 1, so
    // its dictionary is read from cells[1]. A definition that is not in the list, as A_ABSENT
    // below, gives -1.
    zkit_propdesc descs[2] = {};
    descs[0].ps = other;
    descs[1].ps = dictprop;
    zkit_control list{};
    list.propdesc = descs;
    list.status.pvslot_alloc = 2;
    PropValue cells[2] = {pv_null, pv_null};
    zkit_chemobj atom{};
    atom.control = &list;
    atom.pval = cells;
    atom.pvslot_alloc = 2;
    EXPECT_EQ(ZBgetDictionaryFieldIndex(&atom, dictprop, "a"), -1);  // empty dictionary
    ZBstoreDictionaryField(&cells[1].di, "a", "1", 1, nullptr);
    ZBstoreDictionaryField(&cells[1].di, "b", "2", 1, nullptr);
    // The expected place is found by iterating, so the test does not assume that b sits where it
    // was stored.
    PropValue probe = cells[1];
    int64_t cursor = -1, posb = -1;
    for (int64_t i = 0; const char *k = ZBiterateDictionary(&probe, &cursor, nullptr, nullptr); ++i)
        if (std::strcmp(k, "b") == 0) posb = i;
    EXPECT_EQ(ZBgetDictionaryFieldIndex(&atom, dictprop, "b"), posb);
    EXPECT_EQ(ZBgetDictionaryFieldIndex(&atom, dictprop, "B"), -1);  // exact keys
    EXPECT_EQ(ZBgetDictionaryFieldIndex(&atom, dictprop, nullptr), -1);
    Def absent("A_ABSENT", P_DICTIONARY, nullptr);
    EXPECT_EQ(ZBgetDictionaryFieldIndex(&atom, absent, "a"), -1);
    // Thousands of keys, some repeated: the place of a key's first entry
    // in entry order.
    for (int i = 0; i < 3000; i++)
        ZBstoreDictionaryField(&cells[1].di, ("k" + std::to_string(i % 2500)).c_str(), "v", i % 3 ? 0 : 1,
                               nullptr);
    std::map<std::string, int64_t> first;
    // The probe is taken again because the stores were given the address of cells[1].di and may
    // have changed the pointer.
    probe = cells[1];
    cursor = -1;
    // The map's emplace ignores a key it already has, so the position kept is that of the key's
    // first entry.
    for (int64_t i = 0; const char *k = ZBiterateDictionary(&probe, &cursor, nullptr, nullptr); ++i)
        first.emplace(k, i);
    ASSERT_EQ(first.size(), 2502u);
    for (const auto &[key, pos] : first) EXPECT_EQ(ZBgetDictionaryFieldIndex(&atom, dictprop, key.c_str()), pos) << key;
    EXPECT_EQ(ZBgetDictionaryFieldIndex(&atom, dictprop, "k2500"), -1);
    ZBfreePropValue(&cells[1], P_DICTIONARY, nullptr, nullptr);
}

TEST(CompoundFields, NullArguments) {
    EXPECT_EQ(ZBinitCompoundInfo(nullptr), 0);
    EXPECT_EQ(ZBfreeCompoundInfo(nullptr, 1), 0);
    CompoundInfo a, b;
    ZBinitCompoundInfo(&a);
    ZBinitCompoundInfo(&b);
    EXPECT_EQ(ZBdupCompoundInfo(nullptr, &a), 0);
    EXPECT_EQ(ZBdupCompoundInfo(&a, nullptr), 0);
    EXPECT_EQ(ZBdupCompoundInfo(&a, &b), 1);  // empty gives empty
    EXPECT_EQ(a.nfields, 0);
    PropValue v;
    // The value is filled with a nonzero pattern, so the null pointers checked below must have
    // been written by the call.
    std::memset(&v, 0x5a, sizeof v);
    EXPECT_EQ(ZBallocateEmptyCompoundValue(&v, nullptr, 3, nullptr), 1);
    EXPECT_EQ(v.c.fdata, nullptr);
    EXPECT_EQ(v.c.fields, nullptr);
    EXPECT_EQ(ZBcompoundFree(&v, -1, nullptr), 1);
    EXPECT_EQ(ZBcompoundDuplication(&v, nullptr, nullptr, nullptr).c.fdata, nullptr);
}

// "row,field" names a cell of a compound vector; a row past the rows names
// nothing, however large its number (the cell number must not wrap into
// the rows that exist).
TEST(CompoundValues, VectorIndexRowsPastTheEndNameNothing) {
    Def p("A_QUAD_ROWS", P_COMPOUNDVEC, "a:int b:int c:int d:int");
    PropValue v;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&v, p, 2, nullptr), 1);
    // With four fields the cell number is row * 4 + field, and cell n holds 10 + n. Thus "1,b" is
    // cell 5 and reads 15. A number alone counts cells, so 7 is the last one and 8 is past the
    // end.
    for (int cell = 0; cell < 8; ++cell) v.c.fields[cell].l = 10 + cell;
    const struct {
        const char *name;
        int ok;
        int32_t value;
    } cases[] = {
        {"0,a", 1, 10},
        {"1,b", 1, 15},
        {"1,d", 1, 17},
        {"7", 1, 17},
        {"2,a", 0, 0},
        {"8", 0, 0},
        {"4611686018427387904,a", 0, 0},  // 2^62 rows of 4 cells: 2^64
        {"4611686018427387904,b", 0, 0},
        {"9223372036854775807,b", 0, 0},
        {"99999999999999999999,a", 0, 0},
    };
    // For 2^62 rows the product is 2^64, which wraps to 0 in 64 bits: ",a" would then read cell 0
    // and ",b" cell 1. The result must be 0 instead.
    for (const auto &c : cases) {
        PropValue out = pv_null;
        PropValueType rt = P_UNKNOWN;
        EXPECT_EQ(ZBcompoundvecIndex(&v, c.name, 0, nullptr, nullptr, nullptr, &out, &rt), c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(rt, P_INT) << c.name;
            EXPECT_EQ(out.l, c.value) << c.name;
        }
    }
    ZBcompoundFree(&v, -1, nullptr);
}
