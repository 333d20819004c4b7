// Key properties through a key access method written by the test into a
// keytab row: key caching, references shared per source, the growth of the
// reference table, the errors, and key computations in several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {

// These counters run on from test to test and are not reset, so a test that needs an exact number
// takes the difference from a value read beforehand. They are atomic because the thread test
// enters the access methods from several threads.
std::atomic<int> opens{0}, fetches{0}, closes{0};
std::mutex seen_mutex;
// TearDown clears this list, so its size is the number of opens within one test. The table can
// move when it grows, so the pointers kept here and in last_fetch are compared with one another
// but not dereferenced later.
std::vector<KeyReference *> opened;  // slot of every open, in order
KeyReference *last_fetch = nullptr;

// A slot has to arrive here in its initial state, ival[0] at -1 and ival[1] at 0, also when it is
// opened again after a close; values left from an earlier use would fail these checks.
int t_open(WWWData *, KeyReference *ref, ErrorFuncP) {
    opens++;
    std::lock_guard<std::mutex> lock(seen_mutex);
    opened.push_back(ref);
    EXPECT_EQ(ref->ival[0], -1);
    EXPECT_EQ(ref->ival[1], 0);
    ref->sval[0] = ZBdupString("session", nullptr);
    return 1;
}

// The value is the key plus one.
int t_fetch(KeyReference *ref, PropValueP key, PropValueType, PropAccessP pac) {
    fetches++;
    {
        // The lock covers only the recording and is released before the call back into the library
        // below.
        std::lock_guard<std::mutex> lock(seen_mutex);
        last_fetch = ref;
    }
    // Adding one tells a fetched value from the key itself and from the default 0: key 41 gives
    // 42.
    return ZBreplaceLongPacValue(pac, reinterpret_cast<zkit_chemobj *>(pac->ctl->father),
                                 key->l + 1, nullptr);
}

int t_close(KeyReference *, int) {
    closes++;
    return 1;
}

// Each test has an ensemble of its own, while the keytab rows and the integer source property are
// set up once for the suite. A test typically builds a property with keyed(), puts the key into
// the source with set_source(), then reads the value through fetch() and the cached key through
// key_of().
class Keys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        keytab[3].name = "tkey";
        keytab[3].open = t_open;
        keytab[3].fetch = t_fetch;
        keytab[3].close = t_close;
        // This row is given a name but no methods; the Errors test uses it for a method that is
        // known by name yet cannot fetch.
        keytab[4].name = "nofetch";
        src = zbtest_def("E_KEYSRC", P_ENS, P_INT, "0");
        src->pftype = PF_DEFAULT;
    }
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        zbtest_last_error();
    }
    void TearDown() override {
        // Closing the references after each test makes the next one open its own. Together with
        // the cleared list this is what lets tests expect exact sizes of opened.
        ZBcloseAllKeyReferences();
        zbtest_release_ens(ens);
        std::lock_guard<std::mutex> lock(seen_mutex);
        opened.clear();
    }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    // The definition frees its old reference text before taking the new one, and gets a copy
    // because callers pass text from short-lived strings. A null dbref leaves the property without
    // a reference, a case the Errors test needs.
    static PropDefinitionP keyed(const char *name, const char *dbref) {
        PropDefinitionP d = zbtest_def(name, P_ENS, P_INT, "0");
        d->keyps = src;
        d->keytype = P_INT;
        ZBfree(d->dbref);
        d->dbref = dbref ? ZBdupString(dbref, nullptr) : nullptr;
        return d;
    }
    // The assertion leaves only this helper when it fails; the calling test goes on.
    void set_source(long v) {
        PropAccess pac{};
        ASSERT_TRUE(ZBattachPropPS(src, major(), 1, nullptr, &pac));
        ZBreplaceLongPacValue(&pac, reinterpret_cast<zkit_chemobj *>(ens), v, nullptr);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    }
    // Calls the key path directly instead of going through ZBneed. A failure returns -1, so tests
    // that expect one also read ok, which receives the library's own result.
    long fetch(PropDefinitionP d, int *ok = nullptr) {
        PropAccess pac{};
        EXPECT_TRUE(ZBattachPropPS(d, major(), 1, nullptr, &pac));
        const int r = ZBgetDataViaKey(&pac);
        if (ok) *ok = r;
        return r ? ens->pval[pac.slot].l : -1;
    }
    // Returns -100 when the property has no slot to look at and -1 when the slot holds no valid
    // key. The tests use keys of zero or more, so neither can be mistaken for a key.
    long key_of(PropDefinitionP d) {
        PropAccess pac{};
        if (!ZBneedValidPS(d, major(), nullptr, &pac) &&
            !ZBattachPropPS(d, major(), 0, nullptr, &pac))
            return -100;
        const zkit_propdesc &desc = pac.ctl->propdesc[pac.slot];
        return desc.status.keyvalid ? desc.keyv.l : -1;
    }
    static PropDefinitionP src;
    zkit_ens *ens = nullptr;
};
PropDefinitionP Keys::src = nullptr;

TEST_F(Keys, CachedKeyUntilRefresh) {
    PropDefinitionP d = keyed("E_KEYED1", "tkey://localhost/db/t1");
    set_source(41);
    EXPECT_EQ(fetch(d), 42);
    set_source(99);
    EXPECT_EQ(fetch(d), 42);  // the key is kept in the slot
    // With 0 as third argument the cached 41 stays although the source now holds 99; with 1,
    // below, the key is computed anew and the next fetch gives 100.
    EXPECT_EQ(ZBgetKeyValue(major(), d, 0, nullptr, nullptr), 1);
    EXPECT_EQ(key_of(d), 41);
    EXPECT_EQ(ZBgetKeyValue(major(), d, 1, nullptr, nullptr), 1);
    EXPECT_EQ(key_of(d), 99);
    EXPECT_EQ(fetch(d), 100);
    EXPECT_EQ(opens.load() >= 1, true);
}

// The engine takes a keyed value through the key before any computation.
TEST_F(Keys, EngineFetchesByKey) {
    PropDefinitionP d = keyed("E_KEYEDNEED", "tkey://localhost/db/need");
    ZBfree(d->keyprop);
    d->keyprop = ZBdupString("E_KEYSRC", nullptr);
    d->pftype = PF_NONE;
    set_source(6);
    PropAccess pac{};
    ASSERT_EQ(ZBneed(ZBPROP("E_KEYEDNEED"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(ens->pval[pac.slot].l, 7);
    EXPECT_EQ(pac.ctl->propdesc[pac.slot].status.origin, static_cast<unsigned>(PROPORIGIN_FILE));
}

TEST_F(Keys, KeyIndexNeedsACompoundField) {
    PropDefinitionP d = keyed("E_KEYED2", "tkey://localhost/db/t2");
    ZBfree(d->keyindex);
    // The source is a plain integer, so no field of this name can be found in it. The key must
    // then stay invalid and the fetch must fail.
    d->keyindex = ZBdupString("nosuchfield", nullptr);
    set_source(5);
    EXPECT_EQ(ZBgetKeyValue(major(), d, 0, nullptr, nullptr), 0);
    EXPECT_EQ(key_of(d), -1);
    int ok = 1;
    fetch(d, &ok);
    EXPECT_EQ(ok, 0);
    ZBfree(d->keyindex);
    d->keyindex = nullptr;
}

TEST_F(Keys, KeyFromACompoundField) {
    PropDefinitionP cpd = zbtest_def("E_KEYCPD", P_ENS, P_COMPOUND);
    cpd->pftype = PF_DEFAULT;
    ZBfree(cpd->subfields);
    cpd->subfields = ZBdupString("name:P_STRING id:int", nullptr);
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(cpd, nullptr), 1);
    PropAccess pac{};
    ASSERT_TRUE(ZBattachPropPS(cpd, major(), 1, nullptr, &pac));
    PropValue *cell = &ens->pval[pac.slot];
    // The cell's present value is freed before a new compound is allocated over it.
    ZBfreePropValue(cell, P_COMPOUND, nullptr, nullptr);
    ASSERT_EQ(ZBallocateEmptyCompoundValue(cell, cpd, 1, nullptr), 1);
    // Field 1 is id, the second of the declared subfields, so key 30 gives the value 31.
    cell->c.fields[1].l = 30;
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    PropDefinitionP d = keyed("E_KEYEDCPD", "tkey://localhost/db/cpd");
    d->keyps = cpd;
    ZBfree(d->keyindex);
    d->keyindex = ZBdupString("id", nullptr);
    EXPECT_EQ(fetch(d), 31);
    PropDefinitionP e = keyed("E_KEYEDCPD2", "tkey://localhost/db/cpd");
    e->keyps = cpd;
    ZBfree(e->keyindex);
    e->keyindex = ZBdupString("missing", nullptr);
    EXPECT_EQ(ZBgetKeyValue(major(), e, 0, nullptr, nullptr), 0);
    EXPECT_EQ(key_of(e), -1);
}

TEST_F(Keys, HostSpellingsShareOneReference) {
    PropDefinitionP a = keyed("E_KEYEDA", "tkey://localhost/db/same");
    PropDefinitionP b = keyed("E_KEYEDB", "tkey://127.0.0.1/db/same");
    set_source(1);
    // Opens of earlier tests are still counted, hence the difference.
    const int before = opens.load();
    EXPECT_EQ(fetch(a), 2);
    EXPECT_EQ(fetch(b), 2);
    EXPECT_EQ(opens.load() - before, 1);
    // another file is another reference
    PropDefinitionP c = keyed("E_KEYEDC", "tkey://localhost/db/other");
    EXPECT_EQ(fetch(c), 2);
    EXPECT_EQ(opens.load() - before, 2);
}

// A full table of n slots grows to 2n + 2, so 2 becomes 6, and six references fill it exactly.
TEST_F(Keys, TableGrowsByTwiceAndTwo) {
    set_source(1);
    std::vector<PropDefinitionP> defs;
    for (int i = 0; i < 6; i++) {
        const std::string name = "E_KEYEDG" + std::to_string(i);
        const std::string ref = "tkey://localhost/grow" + std::to_string(i) + "/t";
        defs.push_back(keyed(name.c_str(), ref.c_str()));
    }
    for (PropDefinitionP d : defs) EXPECT_EQ(fetch(d), 2);
    // Asserted, not just expected, because the indexing below needs all six entries.
    ASSERT_EQ(opened.size(), 6u);
    // first two in a table of 2, side by side
    EXPECT_EQ(opened[1], opened[0] + 1);
    // the third grows the table to 6: slots 2 to 5 follow one another in it
    for (int i = 3; i < 6; i++) EXPECT_EQ(opened[static_cast<size_t>(i)], opened[2] + (i - 2));
    // and the first reference now lives at its start
    fetch(defs[0]);
    // opened[2] is slot 2 of the grown table, so two before it is slot 0. The address differs from
    // opened[0], which was recorded in the smaller table.
    EXPECT_EQ(last_fetch, opened[2] - 2);
    const int before = closes.load();
    ZBcloseAllKeyReferences();
    EXPECT_EQ(closes.load() - before, 6);
    // every slot is free again: the next reference reopens
    fetch(defs[0]);
    EXPECT_EQ(opened.size(), 7u);
}

TEST_F(Keys, Errors) {
    set_source(1);
    struct Case {
        const char *dbref;
        int code;
    } cases[] = {{"nokey://localhost/x", 214}, {"  ", 215}, {nullptr, 215}, {"nofetch://h/x", 24}};
    for (const Case &c : cases) {
        PropDefinitionP d = keyed("E_KEYEDERR", c.dbref);
        int ok = 1;
        fetch(d, &ok);
        EXPECT_EQ(ok, 0) << (c.dbref ? c.dbref : "NULL");
        EXPECT_EQ(zbtest_last_error(), c.code) << (c.dbref ? c.dbref : "NULL");
        ZBclearKey(nullptr);
    }
    PropDefinitionP d = keyed("E_KEYEDNOPS", "tkey://localhost/db/t");
    d->keyps = nullptr;
    char text[128];
    EXPECT_EQ(ZBgetKeyValue(major(), d, 0, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 218);
    EXPECT_STREQ(text, "No method to compute key for property `E_KEYEDNOPS'");
}

TEST_F(Keys, KeyFromText) {
    PropDefinitionP d = keyed("E_KEYEDTXT", "tkey://localhost/db/txt");
    // The source is not set here: the key comes from the text alone, and 17 gives 18.
    EXPECT_EQ(ZBsetKeyFromString(major(), d, "17", nullptr), 1);
    EXPECT_EQ(key_of(d), 17);
    EXPECT_EQ(fetch(d), 18);
    PropDefinitionP e = keyed("E_KEYEDTXT2", "tkey://localhost/db/txt");
    EXPECT_EQ(ZBsetKeyFromString(major(), e, "not a number", nullptr), 0);
    EXPECT_EQ(key_of(e), -1);
}

TEST_F(Keys, MethodsByName) {
    // The result is the keytab row that SetUpTestSuite filled, or -1 when no method is found.
    EXPECT_EQ(ZBdecodeKeyFormatSpec("tkey", 1), 3);
    EXPECT_EQ(ZBdecodeKeyFormatSpec("TKEY", 0), -1);
    EXPECT_EQ(ZBdecodeKeyFormatSpec("nosuch", 1), -1);
    KeyReference slot;
    ZBinitKeyReferenceSlot(&slot);
    EXPECT_EQ(slot.method, -1);
    EXPECT_EQ(slot.inuse, 0);
    EXPECT_EQ(slot.ival[0], -1);
}

// Key computations on several ensembles at once share the reference table.
TEST_F(Keys, ComputationsInThreads) {
    // Threads share the definitions and the reference table, but each has its own ensemble. Three
    // references exceed the first table of 2, so it also has to grow during the run.
    constexpr int kThreads = 6, kRounds = 20;
    std::vector<PropDefinitionP> defs;
    for (int i = 0; i < 3; i++) {
        const std::string name = "E_KEYEDT" + std::to_string(i);
        const std::string ref = "tkey://localhost/thr" + std::to_string(i) + "/t";
        defs.push_back(keyed(name.c_str(), ref.c_str()));
    }
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&defs, &good, t] {
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            auto *m = reinterpret_cast<zkit_majorobj *>(e);
            PropAccess s{};
            ZBattachPropPS(src, m, 1, nullptr, &s);
            ZBreplaceLongPacValue(&s, reinterpret_cast<zkit_chemobj *>(e), t, nullptr);
            ZBpacSetPropStatus(&s, 1, PROPORIGIN_FILE, -1);
            for (int r = 0; r < kRounds; r++) {
                // Thread t starts at definition t % 3 and moves on by one each round, so different
                // threads meet on the same references.
                PropDefinitionP d = defs[static_cast<size_t>((t + r) % 3)];
                PropAccess pac{};
                if (ZBattachPropPS(d, m, 1, nullptr, &pac) && ZBgetDataViaKey(&pac) &&
                    e->pval[pac.slot].l == t + 1)
                    good++;
            }
            zbtest_release_ens(e);
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(good.load(), kThreads * kRounds);
    std::lock_guard<std::mutex> lock(seen_mutex);
    // One open for each of the three references, however many threads asked for it first.
    EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
