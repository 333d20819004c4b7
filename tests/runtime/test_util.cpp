// System utilities: string counting and tables, clipping, comparators,
// RC4, FNV hashes, bounded decoders and running programs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zorbek.h"

TEST(StringCount, CountsEachDistinctText) {
    // The counter starts as a NULL pointer, and the first call creates it through the address
    // passed in.
    StringCounter *c = NULL;
    EXPECT_EQ(ZBstringCount("a", &c), 1);
    EXPECT_EQ(ZBstringCount("a", &c), 2);
    EXPECT_EQ(ZBstringCount("a", &c), 3);
    EXPECT_EQ(ZBstringCount("b", &c), 1);
    EXPECT_EQ(ZBstringCount("A", &c), 1);  // no case folding
    // NULL is a text of its own with its own count, not an error.
    EXPECT_EQ(ZBstringCount(NULL, &c), 1);
    EXPECT_EQ(ZBstringCount(NULL, &c), 2);
    // These numbers include "17", so the next count of "17" is 2. The older entry "a" must also
    // survive the growth and go from 3 to 4.
    for (int i = 0; i < 200; i++) ZBstringCount(std::to_string(i).c_str(), &c);  // growth
    EXPECT_EQ(ZBstringCount("17", &c), 2);
    EXPECT_EQ(ZBstringCount("a", &c), 4);
    ZBstringCountEnd(c);
    ZBstringCountEnd(NULL);
}

// Thousands of distinct texts in an interleaved order, some differing only
// in case: each count is the number of times its text came so far, and the
// entries keep the order of first appearance.
TEST(StringCount, ManyTextsCountedInAnyOrder) {
    StringCounter *c = NULL;
    std::map<std::string, int> seen;
    std::vector<std::string> order;
    for (int i = 0; i < 20000; i++) {
        // 7 and 6007 share no factor, so the numbers run through all 6007 values before one
        // repeats. The capital letter falls on other numbers in each pass: i = 0 gives "T0", while
        // i = 6007 and i = 12014 both give "t0", which then counts 1 and 2.
        std::string s = "t" + std::to_string(i * 7 % 6007);
        if (i % 5 == 0) s[0] = 'T';
        const int expect = ++seen[s];
        if (expect == 1) order.push_back(s);
        ASSERT_EQ(ZBstringCount(s.c_str(), &c), expect) << s;
        // Counting NULL midway puts its entry among the texts rather than at either end, which the
        // walk below has to allow for.
        if (i == 9000) {
            EXPECT_EQ(ZBstringCount(NULL, &c), 1);
        }
    }
    EXPECT_EQ(ZBstringCount(NULL, &c), 2);
    // The extra entry is the one for NULL, which the order vector does not hold.
    ASSERT_EQ(c->nentries, static_cast<int>(order.size()) + 1);
    // k walks all entries and j only those with a text, so j falls one behind k once the NULL
    // entry is passed.
    for (size_t k = 0, j = 0; k < static_cast<size_t>(c->nentries); k++) {
        if (!c->entries[k].text) continue;
        EXPECT_STREQ(c->entries[k].text, order[j].c_str());
        EXPECT_EQ(c->entries[k].count, seen[order[j]]);
        j++;
    }
    ZBstringCountEnd(c);
}

TEST(StringTable, SinglesPairsUniqueAndLists) {
    StringTable *t = ZBcreateStringTable(NULL);
    ASSERT_NE(t, nullptr);
    // These starting sizes are what the growth test further down has to exceed.
    EXPECT_EQ(t->allocated, 20);
    EXPECT_EQ(t->textsize, 1024);
    EXPECT_EQ(t->refcount, 1);
    ASSERT_EQ(ZBaddStringTableString(t, "a", 0), 1);
    ASSERT_EQ(ZBaddStringTableString(t, "b", 0), 1);
    // A unique add of a present text also returns 1, so only the entry count shows that nothing
    // was added.
    EXPECT_EQ(ZBaddStringTableString(t, "a", 1), 1);  // present: not added
    EXPECT_EQ(t->nentries, 2);
    // Without a buffer the list is allocated and the caller frees it. Column 1 does not exist in a
    // table of single strings, so asking for it below gives NULL.
    char *list = ZBgetStringTableList(NULL, t, 0, ',');
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "a,b");
    ZBfree(list);
    EXPECT_EQ(ZBgetStringTableList(NULL, t, 1, ','), nullptr);
    EXPECT_EQ(ZBfindStringTable(t, "b"), 1);
    EXPECT_EQ(ZBfindStringTable(t, "c"), -1);
    // The NULL entry takes index 2. Reading it gives the same nullptr as the out-of-range indices
    // 3 and -1, so only the search tells a stored NULL from no entry.
    ASSERT_EQ(ZBaddStringTableString(t, NULL, 0), 1);
    EXPECT_EQ(ZBgetStringTableString(t, 2), nullptr);
    EXPECT_EQ(ZBfindStringTable(t, NULL), 2);
    EXPECT_EQ(ZBgetStringTableString(t, 3), nullptr);
    EXPECT_EQ(ZBgetStringTableString(t, -1), nullptr);
    // Duplicating hands back the same table with one more holder. Each free returns the number of
    // holders left, and the table must not be used after the 0.
    EXPECT_EQ(ZBdupStringTable(t), t);
    EXPECT_EQ(ZBfreeStringTable(t), 1);  // one holder left
    EXPECT_EQ(ZBfreeStringTable(t), 0);

    StringTable *p = ZBcreateStringTable(NULL);
    ASSERT_EQ(ZBaddStringTableStringPair(p, "k1", "v1", 1), 1);
    ASSERT_EQ(ZBaddStringTableStringPair(p, "k2", "v2", 1), 1);
    // Only the first column decides uniqueness, so this pair is dropped although "other" is new.
    EXPECT_EQ(ZBaddStringTableStringPair(p, "k1", "other", 1), 1);
    EXPECT_EQ(p->ncols, 2);
    EXPECT_EQ(p->nrows, 2);
    EXPECT_STREQ(ZBgetStringTableRowColString(p, 1, 1), "v2");
    EXPECT_STREQ(ZBgetStringTableString(p, 1), "k2");
    EXPECT_EQ(ZBgetStringTableRowColString(p, 0, 2), nullptr);
    // The search returns a position in the flat sequence k1, v1, k2, v2, so "v1" is at 1.
    // ZBgetStringTableString takes a row instead, which is why its index 1 gives "k2".
    EXPECT_EQ(ZBfindStringTable(p, "v1"), 1);
    char buf[64];
    EXPECT_STREQ(ZBgetStringTableList(buf, p, 1, ';'), "v1;v2");
    int len = -1;
    const char blob[] = {'x', '\0', 'y'};
    // The explicit length 3 carries the zero byte in the middle, while -1 has the length taken
    // from the terminated string. The pair becomes the third row, index 2.
    ASSERT_EQ(ZBaddStringTableBlobPair(p, blob, 3, "z", -1, 0), 1);
    const char *got = static_cast<const char *>(ZBgetStringTableBlob(p, 2, &len));
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::memcmp(got, blob, 3), 0);
    ZBresetStringTable(p);
    EXPECT_EQ(p->nentries, 0);
    EXPECT_EQ(ZBgetStringTableString(p, 0), nullptr);
    ZBfreeStringTable(p);
}

TEST(StringTable, GrowsPastTwentyEntriesAndTheTextBuffer) {
    ContextP ctx = ZBcreateContext(1 << 16, 0);
    // The same growth is run on a table with no context and on one that lives in a context.
    for (ContextP c : {(ContextP)NULL, ctx}) {
        StringTable *t = ZBcreateStringTable(c);
        ASSERT_NE(t, nullptr);
        std::string big(100, 'q');
        // Each text takes 102 or 103 bytes with its terminator, so 60 of them outgrow both the 20
        // entries and the 1024 bytes of a new table. Every text is read back afterwards because
        // growing must keep the earlier ones.
        for (int i = 0; i < 60; i++) {
            std::string s = std::to_string(i) + big;
            ASSERT_EQ(ZBaddStringTableString(t, s.c_str(), 1), 1);
        }
        EXPECT_EQ(t->nentries, 60);
        EXPECT_GE(t->allocated, 60);
        EXPECT_GE(t->textsize, 60 * 103);
        for (int i = 0; i < 60; i++)
            EXPECT_EQ(ZBgetStringTableString(t, i), std::to_string(i) + big) << i;
        EXPECT_EQ(ZBfindStringTable(t, ("59" + big).c_str()), 59);
        ZBfreeStringTable(t);
    }
    ASSERT_NE(ctx, nullptr);
    ZBfreeContext(ctx);
}

// Many rows, duplicates, NULL entries, pairs after singles and a reset: the
// table answers as a walk over its entries would (the first equal entry;
// unique adds look in the first column only).
TEST(StringTable, LargeTablesAnswerAsAWalkWould) {
    // A plain linear search that serves as the reference: each add and lookup is done on both the
    // model and the table, and the results are compared.
    struct Model {
        std::vector<const char *> texts;  // NULL entries stay NULL
        std::vector<std::string> store;
        int ncols = 1;
        int find(const char *s, int stride) const {
            // The stride picks what is searched: ncols visits only the first column, as unique
            // adds do, and 1 visits every entry, as ZBfindStringTable does.
            for (size_t k = 0; k < texts.size(); k += static_cast<size_t>(stride))
                if (s ? texts[k] && store[k] == s : !texts[k]) return static_cast<int>(k);
            return -1;
        }
        // texts only marks whether an entry is NULL; the characters are compared in store.
        // Pointers into store would not do, since its strings can move when the vector grows.
        void add(const char *s) {
            store.push_back(s ? s : "");
            texts.push_back(s ? "" : nullptr);
        }
    };
    ContextP ctx = ZBcreateContext(1 << 22, 0);
    ASSERT_NE(ctx, nullptr);
    for (ContextP c : {(ContextP)NULL, ctx}) {
        StringTable *t = ZBcreateStringTable(c);
        ASSERT_NE(t, nullptr);
        Model m;
        // Only 700 distinct texts exist, so 3000 adds produce many duplicates.
        auto text = [](int i) { return "r" + std::to_string(i % 700); };
        for (int round = 0; round < 2; round++) {
            for (int i = 0; i < 3000; i++) {
                const std::string a = text(i * 37), b = text(i * 11 + 5);
                const bool unique = i % 3 != 0;
                // The first NULL, at i = 7, is a unique add and goes in. At i = 258 unique is off,
                // so a second one is added; at i = 509 it is on again and the NULL is dropped.
                if (i % 251 == 7) {
                    if (!unique || m.find(nullptr, m.ncols) < 0) m.add(nullptr);
                    ASSERT_EQ(ZBaddStringTableString(t, NULL, unique), 1);
                } else if (round == 1 && i >= 1500) {
                    // The comma keeps both adds under the condition, so a refused pair adds
                    // neither of its texts. From the first pair on the model has two columns, and
                    // the singles added before it are read as rows of two as well.
                    if (!unique || m.find(a.c_str(), m.ncols) < 0) m.add(a.c_str()), m.add(b.c_str());
                    m.ncols = 2;
                    ASSERT_EQ(ZBaddStringTableStringPair(t, a.c_str(), b.c_str(), unique), 1);
                } else {
                    if (!unique || m.find(a.c_str(), m.ncols) < 0) m.add(a.c_str());
                    ASSERT_EQ(ZBaddStringTableString(t, a.c_str(), unique), 1);
                }
                // Comparing after every add makes a wrong decision show at the step that caused
                // it, not in the lookups at the end.
                ASSERT_EQ(t->nentries, static_cast<int>(m.texts.size())) << round << " " << i;
            }
            for (int i = 0; i < 800; i++) {
                const std::string s = text(i);
                EXPECT_EQ(ZBfindStringTable(t, s.c_str()), m.find(s.c_str(), 1)) << s;
            }
            EXPECT_EQ(ZBfindStringTable(t, NULL), m.find(nullptr, 1));
            // The table holds NULL entries but no empty text, and the two must not match each
            // other.
            EXPECT_EQ(ZBfindStringTable(t, ""), -1);
            // The reset must also bring the table back to one column: the next round starts with
            // singles again and is compared with a fresh model whose ncols is 1.
            ZBresetStringTable(t);
            m = Model();
            EXPECT_EQ(ZBfindStringTable(t, "r1"), -1);
        }
        ZBfreeStringTable(t);
    }
    ZBfreeContext(ctx);
}

// A large table of pairs added without `unique`, then with it: each unique
// add looks at the first column of every row before it.
TEST(StringTable, UniquePairsAfterManyPlainOnes) {
    StringTable *t = ZBcreateStringTable(NULL);
    ASSERT_NE(t, nullptr);
    // Without unique, k0 to k49 each go in twice, giving 100 rows.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(ZBaddStringTableStringPair(t, ("k" + std::to_string(i % 50)).c_str(), "v", 0), 1);
    EXPECT_EQ(t->nrows, 100);
    // i takes 67 values. The 17 below 50 are already present, and the other 50, from k51 to k198,
    // are new, so they fill rows 100 to 149 and "v" lands in row 150.
    for (int i = 0; i < 200; i += 3) {
        const std::string k = "k" + std::to_string(i);
        ASSERT_EQ(ZBaddStringTableStringPair(t, k.c_str(), "w", 1), 1);
        ASSERT_EQ(ZBaddStringTableStringPair(t, k.c_str(), "x", 1), 1);  // now in the first column
    }
    EXPECT_EQ(ZBaddStringTableStringPair(t, "v", "y", 1), 1);  // second column only: added
    EXPECT_EQ(t->nrows, 100 + 50 + 1);
    EXPECT_STREQ(ZBgetStringTableRowColString(t, 100, 0), "k51");
    EXPECT_STREQ(ZBgetStringTableRowColString(t, 150, 0), "v");
    ZBfreeStringTable(t);
}

TEST(ShieldLine, ClipsAgainstTheBox) {
    struct Case {
        double x1, y1, x2, y2;
        int result;
        double rx1, ry1, rx2, ry2;
    } cases[] = {
        {0, 5, 10, 5, 1, 0, 5, 4, 5},    // through the box: first piece kept
        {10, 5, 0, 5, 1, 10, 5, 6, 5},   // reversed
        {0, 5, 20, 5, 1, 6, 5, 20, 5},   // second piece longer
        {4.5, 5, 5.5, 5, 0, 0, 0, 0, 0}, // both ends inside: vanishes
        {0, 0, 10, 0, 1, 0, 0, 10, 0},   // passes above the box
        {5, 5, 5, 20, 1, 6, 20, 5, 6},   // one end inside: outside part kept
        {0, 0, 10, 10, 1, 0, 0, 4, 4},   // diagonal through the corners
    };
    for (const Case &c : cases) {
        // The call clips in place through the pointers, so it works on copies and the case stays
        // available for the messages.
        double x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        // The box spans 4 to 6 in both directions. The line from x = 0 to 10 leaves two pieces of
        // length 4, and the tie goes to the one at the starting end. With x = 20 as the end the
        // pieces are 4 and 14 long, so the second is kept.
        int r = ZBshieldLine(&x1, &y1, &x2, &y2, 4, 4, 6, 6);
        EXPECT_EQ(r, c.result) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        double got[] = {x1, y1, x2, y2}, want[] = {c.rx1, c.ry1, c.rx2, c.ry2};
        if (c.x1 == 5 && c.y2 == 20) {
            // the kept piece runs from the crossing to the outside end
            want[0] = 5;
            want[1] = 6;
            want[2] = 5;
            want[3] = 20;
        }
        for (int k = 0; k < 4; k++) EXPECT_NEAR(got[k], want[k], 1e-9) << k;
    }
    double a = 0, b = 5, c = 10, d = 5;
    // The line would cross this box, but a width of 0.00001 counts as empty. The result is 0, as
    // for a line that vanishes, yet here the end points stay as they were.
    EXPECT_EQ(ZBshieldLine(&a, &b, &c, &d, 4, 4, 4.00001, 6), 0);  // empty box
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 10);
}

TEST(Comparators, DoublesWithToleranceAndIntegers) {
    double a = 100000, b = 100000.5, one = 1, onepointone = 1.1, zero = 0, neg = -1e-9;
    // The tolerance is relative: 0.5 in 100000 counts as equal, while 0.1 in 1 does not.
    EXPECT_EQ(ZBqsortCompareDouble(&a, &b), 0);
    EXPECT_EQ(ZBqsortCompareDouble(&one, &onepointone), -1);
    EXPECT_EQ(ZBqsortCompareDouble(&onepointone, &one), 1);
    EXPECT_EQ(ZBqsortCompareDoubleInverse(&one, &onepointone), 1);
    EXPECT_EQ(ZBqsortCompareDouble(&neg, &zero), -1);  // exact at zero
    EXPECT_EQ(ZBqsortCompareDouble(&zero, &zero), 0);
    double m1 = -100000, m2 = -100000.5;
    EXPECT_EQ(ZBqsortCompareDouble(&m1, &m2), 0);  // negative values: same tolerance
    double p1 = 1, mm1 = -1;
    EXPECT_EQ(ZBqsortCompareDouble(&p1, &mm1), 1);
    EXPECT_EQ(ZBqsortCompareDouble(&mm1, &p1), -1);

    int imin = INT_MIN, imax = INT_MAX, m5 = -5, p3 = 3;
    // Comparing by subtraction would fail here: INT_MIN - INT_MAX does not fit an int and would
    // wrap to 1, the wrong sign.
    EXPECT_EQ(ZBqsortCompareInt(&imin, &imax), -1);  // no overflow
    EXPECT_EQ(ZBqsortCompareIntInverse(&imin, &imax), 1);
    EXPECT_EQ(ZBqsortCompareAbsInt(&m5, &p3), 1);
    // The absolute value of INT_MIN is 2147483648, one more than an int can hold, and it must
    // still rank above INT_MAX.
    EXPECT_EQ(ZBqsortCompareAbsInt(&imin, &imax), 1);
    uint32_t u1 = 0xffffffffu, u2 = 1;
    // Read as a signed int, 0xffffffff would be -1 and sort below 1.
    EXPECT_EQ(ZBqsortCompareUInt32(&u1, &u2), 1);
    long l1 = 5000000000L, l2 = 1;
    EXPECT_EQ(ZBqsortCompareLong(&l1, &l2), 1);
    EXPECT_EQ(ZBqsortCompareLongInverse(&l1, &l2), -1);
    int pair1[2] = {3, 9}, pair2[2] = {3, 1}, pair3[2] = {4, 0};
    // Only the first number of a pair is compared, so {3, 9} and {3, 1} are equal, and a sort may
    // leave them in either order.
    EXPECT_EQ(ZBqsortCompareIntPair(pair1, pair2), 0);
    EXPECT_EQ(ZBqsortCompareIntPair(pair1, pair3), -1);
    EXPECT_EQ(ZBqsortCompareIntPairInverse(pair1, pair3), 1);
    int64_t big = INT64_MIN, small = 0;
    EXPECT_EQ(ZBqsortCompareInt64(&big, &small), -1);
    uint64_t ub = UINT64_MAX, us = 0;
    EXPECT_EQ(ZBqsortCompareUInt64Inverse(&ub, &us), -1);
    int v[] = {5, -2, 9, 0, -7};
    qsort(v, 5, sizeof v[0], ZBqsortCompareInt);
    EXPECT_EQ(v[0], -7);
    EXPECT_EQ(v[4], 9);
}

TEST(Hashes, FnvAndRc4AndBits) {
    // With no bytes to mix in, the hash is the FNV offset basis. A length of -1 takes the length
    // from the terminated string.
    EXPECT_EQ(fnvhash32("", 0), 0x811C9DC5u);
    EXPECT_EQ(fnvhash32("a", -1), 0xE40C292Cu);
    EXPECT_EQ(fnvhash64("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnvhash64("a", -1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(ZBcountSetBits(0), 0);
    EXPECT_EQ(ZBcountSetBits(0xffffffffu), 32);
    EXPECT_EQ(ZBcountSetBits(0x80000001u), 2);

    uint32_t state[ZB_RC4_STATE_WORDS];
    rc4ExpandKey(state, (const unsigned char *)"Key", -1);
    unsigned char text[] = "Plaintext";
    // The text is encrypted in place, and the length 9 leaves out its terminator.
    rc4Crypt(state, text, 9);
    const unsigned char want[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(std::memcmp(text, want, 9), 0);
    // continuing from the stored indices equals one long run
    uint32_t s1[ZB_RC4_STATE_WORDS], s2[ZB_RC4_STATE_WORDS];
    rc4ExpandKey(s1, (const unsigned char *)"Wiki", 4);
    rc4ExpandKey(s2, (const unsigned char *)"Wiki", 4);
    unsigned char whole[] = "pedia", parts[] = "pedia";
    rc4Crypt(s1, whole, 5);
    // Each call moves the stored indices on, so 2 bytes and then 3 use the same key stream as 5 at
    // once. The pieces must be passed in order, and a new message needs a freshly expanded key.
    rc4Crypt(s2, parts, 2);
    rc4Crypt(s2, parts + 2, 3);
    EXPECT_EQ(std::memcmp(whole, parts, 5), 0);
    const unsigned char wiki[] = {0x10, 0x21, 0xBF, 0x04, 0x20};
    EXPECT_EQ(std::memcmp(whole, wiki, 5), 0);
    rc4ExpandKey(state, (const unsigned char *)"   ", -1);
    for (uint32_t w : state) EXPECT_EQ(w, 0u);
}

TEST(BoundedDecoders, NumbersAndTimes) {
    int i = 0;
    // The decoders read at most the given number of bytes and need no terminator there, so 3 bytes
    // of "12345" give 123. A number too large for the type returns 0.
    EXPECT_EQ(ZBdecodeIntBytes("12345", 3, &i), 1);
    EXPECT_EQ(i, 123);
    EXPECT_EQ(ZBdecodeIntBytes("99999999999", 11, &i), 0);
    long l = 0;
    EXPECT_EQ(ZBdecodeLongBytes("-42xyz", 3, &l), 1);
    EXPECT_EQ(l, -42);
    EXPECT_EQ(ZBdecodeLongBytes("999999999999999999999", 21, &l), 0);
    unsigned long ul = 0;
    EXPECT_EQ(ZBdecodeULongBytes("4000000000", 10, &ul), 1);
    EXPECT_EQ(ul, 4000000000ul);
    time_t t = 1;
    // The 10 bytes cover just the date. The expected value comes from ZBdecodeTime on the same
    // date, so no fixed number of seconds is written into the test.
    EXPECT_EQ(ZBdecodeTimeBytes(NULL, "2013-05-06 and more", 10, &t), 1);
    time_t want;
    ZBdecodeTime("2013-05-06", &want);
    EXPECT_EQ(t, want);
    EXPECT_EQ(ZBdecodeTimeBytes(NULL, "N0", 2, &t), 0);
    struct timespec ts;
    // 2500 is in milliseconds: 2 whole seconds and 500 ms, which is 500000000 ns.
    ZBfillTimespec(&ts, 2500);
    EXPECT_EQ(ts.tv_sec, 2);
    EXPECT_EQ(ts.tv_nsec, 500000000L);
    time_t zero = 0;
    // Without a result buffer the structure is allocated and the caller frees it. tm_year counts
    // from 1900, so 70 is 1970.
    struct tm *g = ZBgetGMTime(&zero, NULL);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->tm_year, 70);
    ZBfree(g);
}

TEST(Programs, RunDirectlyWithoutAShell) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/zbexecXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    // The file is checked right after the call, so with 0x2 the program must have finished by the
    // time it returns. The argument list ends at the NULL.
    EXPECT_EQ(ZBexecuteProgram("touch", 0x2, NULL, "a b;c", NULL), 0);
    struct stat st;
    EXPECT_EQ(stat("a b;c", &st), 0);
    EXPECT_NE(stat("a b", &st), 0);  // no shell split the argument
    EXPECT_NE(stat("c", &st), 0);
    unlink("a b;c");
    // With 0x1 the call returns the process id without waiting for the end, and the caller has to
    // reap the child with waitpid.
    int pid = ZBexecuteProgram("true", 0x1, NULL, NULL);
    ASSERT_GT(pid, 0);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A program that is not found also returns 0, just like the successful run above, so the last
    // error is what tells them apart.
    EXPECT_EQ(ZBexecuteProgram("zb-no-such-program", 0x2, NULL, NULL), 0);
    char msg[256];
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 440);
    EXPECT_NE(std::strstr(msg, "`zb-no-such-program' not found in path"), nullptr) << msg;
    // without PATH nothing is found, not even a program in the current directory
    FILE *f = fopen("localprog", "w");
    fputs("#!/bin/sh\nexit 0\n", f);
    fclose(f);
    chmod("localprog", 0700);
    // The value is copied before the variable is removed, because the pointer from getenv need not
    // stay valid after unsetenv.
    std::string path = getenv("PATH");
    unsetenv("PATH");
    EXPECT_EQ(ZBexecuteProgram("localprog", 0x2, NULL, NULL), 0);
    EXPECT_EQ(ZBexecuteProgram("touch", 0x2, NULL, "x", NULL), 0);
    // The missing file proves that touch did not run, which the return value 0 alone would not
    // show.
    EXPECT_NE(stat("x", &st), 0);
    setenv("PATH", path.c_str(), 1);
    unlink("localprog");
    // The working directory is left before it is removed, and rmdir only succeeds on an empty
    // directory, hence the unlink calls before it.
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
    // For kill(), process id 0 means the caller's own group and -1 every process it may signal, so
    // both must be refused before any signal is sent.
    EXPECT_EQ(ZBterminateProgram(0, 0), 0);   // never the process group
    EXPECT_EQ(ZBterminateProgram(-1, 0), 0);  // never every process
    EXPECT_EQ(ZBterminateProgram(getpid(), 0), 1);
}

#include "zkit_mol.h"

TEST(AtomScratchVector, PositiveScratchValuesInAscendingOrder) {
    ContextP pool = ZBcreateContext(1 << 16, 0);
    ASSERT_NE(pool, nullptr);
    zkit_ens *ens = ZBcreateEns(0, pool, NULL);
    ASSERT_NE(ens, nullptr);
    // Only positive values count, so 0 and -2 are left out. The remaining 1, 2 and 3 belong to
    // atoms 2, 4 and 0, which is the expected order.
    const int scratch[] = {3, 0, 1, -2, 2};
    zkit_chemobj *atoms[5];
    for (int i = 0; i < 5; i++) {
        atoms[i] = ZBcreateAtom(0, pool, NULL);
        ASSERT_NE(atoms[i], nullptr);
        ASSERT_EQ(ZBappendChemobjList(&ens->a, atoms[i], 0, NULL), 1);
        atoms[i]->scratch.l = scratch[i];
    }
    zkit_atom **v = NULL;
    // The call returns the number of atoms and allocates the vector, which the caller frees; the
    // atoms in it still belong to the ensemble.
    ASSERT_EQ(ZBsortedAtomScratchVector(ens, &v), 3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ((void *)v[0], (void *)atoms[2]);
    EXPECT_EQ((void *)v[1], (void *)atoms[4]);
    EXPECT_EQ((void *)v[2], (void *)atoms[0]);
    ZBfree(v);
    // v still holds the freed address here, so the nullptr check shows that the call clears it
    // even when there is no ensemble.
    EXPECT_EQ(ZBsortedAtomScratchVector(NULL, &v), 0);
    EXPECT_EQ(v, nullptr);
    // The ensemble and its atoms were created in the pool, so the ensemble is destroyed while the
    // pool still exists.
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    ZBfreeContext(pool);
}
