// Handles of live objects, fixed answers of the absent interpreter, script
// procedures in definition texts and the date decoder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/zkit_interp.h"
#include "zb_commalocale.h"
#include "zb_objfree.h"
#include "zorbek.h"

namespace {
std::string handle_of(const void *p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}
}  // namespace

TEST(Handles, OnlyRegisteredLiveObjectsDecode) {
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "ens1", 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "", 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, NULL, 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "0x", 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "0xzz", 0), nullptr);
    int object = 0, other = 0;
    std::string h = handle_of(&object);
    ASSERT_EQ(h.compare(0, 2, "0x"), 0);
    // an address that names no live object is never dereferenced
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, h.c_str(), 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "0xdeadbeef", 0), nullptr);
    zb_register_live_object(&object);
    EXPECT_EQ(zb_is_live_object(&object), 1);
    EXPECT_EQ(zb_is_live_object(&other), 0);
    zb_unregister_live_object(&object);
    EXPECT_EQ(zb_is_live_object(&object), 0);

    // creators register their objects; a handle decodes only to its class
    zkit_ens *ens = ZBcreateEns(0, NULL, NULL);
    zkit_dataset *ds = ZBcreateDataset(NULL, NULL);
    ASSERT_TRUE(ens && ds);
    std::string he = handle_of(ens), hd = handle_of(ds);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, he.c_str(), 0), ens);
    EXPECT_EQ(ZBdecodeDatasetHandle(NULL, he.c_str(), 0), nullptr);
    EXPECT_EQ(ZBdecodeReactionHandle(NULL, he.c_str(), 0), nullptr);
    EXPECT_EQ(ZBdecodeDatasetHandle(NULL, hd.c_str(), 1), ds);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ds), 1);
    ZBmajorObjMutexUnlock(ds);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, (he + "junk").c_str(), 0), nullptr);
    EXPECT_EQ(ZBdecodeTableHandle(NULL, he.c_str(), 0), nullptr);
    zb_unregister_live_object(ens);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, he.c_str(), 0), nullptr);
    zb_unregister_live_object(ds);
    zbtest_free_ens(ens);
    zbtest_free_dataset(ds);
    EXPECT_EQ(zb_is_live_object(NULL), 0);
}

TEST(Handles, RegistryFromManyThreads) {
    // Threads register, look up and drop their own objects side by side; an
    // object is live exactly while registered, whatever the others do.
    constexpr int kThreads = 8, kObjects = 64;
    static int objects[kThreads][kObjects];
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < 200; ++round) {
                for (int &o : objects[t]) zb_register_live_object(&o);
                for (int &o : objects[t])
                    if (zb_is_live_object(&o) != 1) ++wrong;
                for (int &o : objects[t]) zb_unregister_live_object(&o);
                for (int &o : objects[t])
                    if (zb_is_live_object(&o) != 0) ++wrong;
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Handles, RegistryAgreesWithASetThroughGrowthAndRelease) {
    // A long mixed run over many addresses (every shard grows several times
    // and reuses released entries): registering twice keeps one entry,
    // releasing an unknown address changes nothing, and after each step an
    // address is live exactly when a plain set of the same steps holds it.
    struct alignas(16) Rec {
        unsigned char bytes[16];
    };
    constexpr size_t kRecs = 20000;
    static Rec recs[kRecs];
    std::set<const void *> model;
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    int wrong = 0;
    struct Phase {
        int steps;
        int register_percent;  // the rest release
    } phases[] = {{30000, 90}, {40000, 50}, {30000, 10}, {20000, 70}};
    for (const Phase &ph : phases)
        for (int i = 0; i < ph.steps; i++) {
            const void *p = &recs[next() % kRecs];
            if (static_cast<int>(next() % 100) < ph.register_percent) {
                zb_register_live_object(const_cast<void *>(p));
                model.insert(p);
            } else {
                zb_unregister_live_object(const_cast<void *>(p));
                model.erase(p);
            }
            const void *q = &recs[next() % kRecs];
            if (zb_is_live_object(q) != (model.count(q) ? 1 : 0)) wrong++;
        }
    for (const Rec &r : recs)
        if (zb_is_live_object(&r) != (model.count(&r) ? 1 : 0)) wrong++;
    for (const void *p : model) zb_unregister_live_object(const_cast<void *>(p));
    for (const Rec &r : recs)
        if (zb_is_live_object(&r)) wrong++;
    EXPECT_EQ(wrong, 0);
}

TEST(Interpreter, FixedAnswers) {
    int obj;
    struct Case {
        const char *name;
        int got, want;
    } cases[] = {
        {"ZBtryAutoload", ZBtryAutoload(NULL, "x"), 0},
        {"ZBsilentTclCmd", ZBsilentTclCmd(NULL, 0, "puts x"), 0},
        {"ZBcomputePropWithTclScript", ZBcomputePropWithTclScript(NULL), 0},
        {"ZBcallTclCallback", ZBcallTclCallback(NULL, "cb", &obj), 2},
        {"ZBcallTclCallback2Minor", ZBcallTclCallback2Minor(NULL, "cb", &obj, &obj), 2},
        {"ZBexecuteProcIfKnown", ZBexecuteProcIfKnown(), 0},
        {"ZBtclResultCheck", ZBtclResultCheck(), 0},
        {"ZBflushTclChannel", ZBflushTclChannel(NULL), 1},
        {"xdr_tclproclist", xdr_tclproclist(NULL, NULL), 0},
        {"ZBwriteXPMIcon", ZBwriteXPMIcon(NULL, &obj), 0},
        {"ZBwriteEnsConfiguration", ZBwriteEnsConfiguration(NULL, &obj), 0},
        {"ZBallocateEnsembleHandle", ZBallocateEnsembleHandle(NULL, &obj), 1},
        {"ZBallocateReactionHandle", ZBallocateReactionHandle(NULL, &obj), 1},
        {"ZBallocateDatasetHandle", ZBallocateDatasetHandle(NULL, &obj), 1},
        {"ZBallocateFileHandle", ZBallocateFileHandle(NULL, &obj), 1},
        {"ZBallocateTableHandle", ZBallocateTableHandle(NULL, &obj), 0},
        {"ZBallocateObjectHandles", ZBallocateObjectHandles(&obj), 1},
        {"Tcl_ClearHandle(NULL)", Tcl_ClearHandle(NULL), 1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    char h[] = "0x1234";
    EXPECT_EQ(Tcl_ClearHandle(h), 1);
    EXPECT_STREQ(h, "");
}

TEST(ScriptProcedures, StringReaderSkipsTheProcedure) {
    const char *text =
        "\n# a comment\n   \nproc computeX {pac} {\n  return 1\n}\nNEXT LINE\n";
    const char *cur = text;
    int lines = 0;
    char *name = NULL;
    int target = 0;
    const char *rest = ZBreadTclProcedureFromString(NULL, &cur, &lines, NULL, &name, &target);
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "NEXT LINE\n");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "computeX");
    EXPECT_EQ(lines, 6);
    ZBfree(name);

    struct Case {
        const char *text;
        bool found;
    } cases[] = {
        {"proc a {} {\n  x\n", false},      // no closing line
        {"  }\nproc a {} {\n}\n", false},   // first other line is not proc
        {"procedure x\n}\n", false},        // proc must be a word
        {"proc b {} {\n  }\n}\n", true},    // "}" must be in column 1
        {"", false},
    };
    for (const Case &c : cases) {
        const char *p = c.text;
        char *n = NULL;
        const char *r = ZBreadTclProcedureFromString(NULL, &p, NULL, NULL, &n, &target);
        EXPECT_EQ(r != nullptr, c.found) << c.text;
        ZBfree(n);
    }
    const char *p = "proc a {} {\n}\n";
    EXPECT_EQ(ZBreadTclProcedureFromString(NULL, &p, NULL, NULL, NULL, NULL), nullptr);
}

TEST(ScriptProcedures, FileReaderSkipsTheProcedure) {
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    std::fputs("# c\nproc f {x} {\n body\n}\nafter\n", fp);
    std::rewind(fp);
    int lines = 0, target = 0;
    char *name = NULL;
    EXPECT_EQ(ZBreadTclProcedureFromFile(NULL, fp, &lines, NULL, &name, &target), 1);
    EXPECT_STREQ(name, "f");
    EXPECT_EQ(lines, 4);
    char buf[32];
    ASSERT_NE(std::fgets(buf, sizeof buf, fp), nullptr);
    EXPECT_STREQ(buf, "after\n");
    ZBfree(name);
    std::rewind(fp);
    std::fputs("nothing\n", fp);
    std::rewind(fp);
    EXPECT_EQ(ZBreadTclProcedureFromFile(NULL, fp, NULL, NULL, NULL, &target), 0);
    std::fclose(fp);
}

namespace {
time_t local(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return mktime(&tm);
}
}  // namespace

TEST(DecodeTime, FormatsAndRejections) {
    struct Case {
        const char *text;
        int ok;
        time_t want;
    } cases[] = {
        {"2013-05-06T07:08:09.123", 1, local(2013, 5, 6, 7, 8, 0)},
        {"13-05-06", 1, local(2013, 5, 6, 0, 0, 0)},
        {"06/05/2013", 1, local(2013, 5, 6, 0, 0, 0)},
        {"13-05-06 10:11:12", 1, local(2013, 5, 6, 10, 11, 12)},
        {"2013-05-06 10:11:12", 1, local(2013, 5, 6, 10, 11, 12)},
        {"2013-05-06T10:11Z", 1, local(2013, 5, 6, 10, 11, 0)},
        {"2013-05-06 10:11", 1, local(2013, 5, 6, 10, 11, 0)},
        {"2013-05-06", 1, local(2013, 5, 6, 0, 0, 0)},
        {"6 May 2013", 1, local(2013, 5, 6, 0, 0, 0)},
        {"Mon May 06 10:11:12 2013", 1, local(2013, 5, 6, 10, 11, 12)},
        {"May 06 10:11:12 2013", 1, local(2013, 5, 6, 10, 11, 12)},
        {"N0123", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"yesterday", 0, 0},
        {"2013-05-06 junk", 0, 0},
    };
    for (const Case &c : cases) {
        time_t t = 12345;
        EXPECT_EQ(ZBdecodeTime(c.text, &t), c.ok) << c.text;
        EXPECT_EQ(t, c.want) << c.text;
    }
    time_t t = 1;
    EXPECT_EQ(ZBdecodeTime(NULL, &t), 0);
    EXPECT_EQ(t, 0);
}

TEST(DecodeTime, MonthAndDayNamesAreEnglishWhateverTheHostsLocale) {
    if (!zbloc::comma_locale()) GTEST_SKIP() << "no German locale here";
    const struct {
        const char *text;
        time_t want;
    } cases[] = {
        {"6 May 2013", local(2013, 5, 6, 0, 0, 0)},
        {"Mon May 06 10:11:12 2013", local(2013, 5, 6, 10, 11, 12)},
        {"Oct 06 10:11:12 2013", local(2013, 10, 6, 10, 11, 12)},
    };
    const zbloc::CommaScope german;
    for (const auto &c : cases) {
        time_t t = 0;
        EXPECT_EQ(ZBdecodeTime(c.text, &t), 1) << c.text;
        EXPECT_EQ(t, c.want) << c.text;
    }
    time_t t = 1;
    EXPECT_EQ(ZBdecodeTime("6 Mai 2013", &t), 0);
}

TEST(DecodeTime, WinterDateInSummerKeepsItsOwnOffset) {
    const char *oldtz = getenv("TZ");
    std::string saved = oldtz ? oldtz : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    time_t t = 0;
    // 2013-01-15 12:00 CET is 11:00 UTC; 2013-07-15 12:00 CEST is 10:00 UTC,
    // whatever the season of the decoding moment.
    ASSERT_EQ(ZBdecodeTime("2013-01-15 12:00", &t), 1);
    EXPECT_EQ(t, 1358247600);
    ASSERT_EQ(ZBdecodeTime("2013-07-15 12:00", &t), 1);
    EXPECT_EQ(t, 1373882400);
    if (oldtz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(ValidPropList, StartAndObjectCounting) {
    ValidPropCollector c;
    std::memset(&c, 0xff, sizeof c);
    EXPECT_EQ(ZBvalidPropList(&c, NULL, NULL, 4, 0), 0);
    EXPECT_EQ(c.allocated, 50);
    EXPECT_EQ(c.nentries, 0);
    EXPECT_EQ(c.nobjects, 0);
    ZBvalidPropList(&c, NULL, NULL, 5, 0);
    ZBvalidPropList(&c, NULL, NULL, 5, 0);
    EXPECT_EQ(c.nobjects, 2);
    ZBfree(c.entries);
}

TEST(Autoload, ModulesAreNotLookedUpOnUnresolvedLists) {
    char buf[4096];
    EXPECT_EQ(ZBautoloadObject("libc", buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ZBautoloadTypeExtension("x", buf), 0);
    EXPECT_EQ(ZBautoloadProperty("E_NOSUCH"), nullptr);
}
