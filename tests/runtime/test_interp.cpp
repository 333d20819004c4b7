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

#include "zb_commalocale.h"
#include "zorbek.h"

namespace {
// The text form of an address as printf's %p gives it, which the tests pass to the decoders as a
// handle. The 0x prefix depends on the platform's %p, so the first test asserts it before relying
// on it.
std::string handle_of(const void *p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}
}  // namespace

TEST(Handles, OnlyRegisteredLiveObjectsDecode) {
    // Text without the 0x prefix, empty or NULL text, a prefix with no digits and digits that are
    // not hexadecimal all yield NULL.
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "ens1", 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "", 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, NULL, 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "0x", 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "0xzz", 0), nullptr);
    // A stack variable gives a well-formed handle to readable memory that no creator registered,
    // so a NULL answer must come from the registry lookup and not from the parsing.
    int object = 0;
    std::string h = handle_of(&object);
    ASSERT_EQ(h.compare(0, 2, "0x"), 0);
    // an address that names no live object is never dereferenced
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, h.c_str(), 0), nullptr);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, "0xdeadbeef", 0), nullptr);

    // creators register their objects; a handle decodes only to its class
    zkit_ens *ens = ZBcreateEns(0, NULL, NULL);
    zkit_reaction *rx = ZBcreateReaction(0, 0, NULL, NULL);
    zkit_dataset *ds = ZBcreateDataset(NULL, NULL);
    ASSERT_TRUE(ens && rx && ds);
    // The texts are copied while the objects live, because the end of the test decodes them again
    // after the objects are destroyed.
    const std::string he = handle_of(ens), hr = handle_of(rx), hd = handle_of(ds);
    struct Case {
        const std::string &text;
        void *ens, *reaction, *dataset;
    } cases[] = {{he, ens, nullptr, nullptr}, {hr, nullptr, rx, nullptr}, {hd, nullptr, nullptr, ds}};
    // Each handle goes through all four decoders, and only the one of its own class may answer.
    // Trailing junk spoils a handle but blanks around it do not; the blank check has a non-NULL
    // answer just for the ensemble.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZBdecodeEnsHandle(NULL, c.text.c_str(), 0), c.ens);
        EXPECT_EQ(ZBdecodeReactionHandle(NULL, c.text.c_str(), 0), c.reaction);
        EXPECT_EQ(ZBdecodeDatasetHandle(NULL, c.text.c_str(), 0), c.dataset);
        EXPECT_EQ(ZBdecodeTableHandle(NULL, c.text.c_str(), 0), nullptr);
        EXPECT_EQ(ZBdecodeEnsHandle(NULL, (c.text + "junk").c_str(), 0), nullptr);
        EXPECT_EQ(ZBdecodeEnsHandle(NULL, (" " + c.text + " ").c_str(), 0), c.ens);
    }
    // A last argument of 1 makes the decoder return the object with its major mutex held, hence
    // the count of 1. The lock is given back here, before the dataset is destroyed below.
    EXPECT_EQ(ZBdecodeDatasetHandle(NULL, hd.c_str(), 1), ds);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ds), 1);
    ZBmajorObjMutexUnlock(ds);

    // destructors unregister theirs: the handles no longer decode
    ASSERT_EQ(ZBdestroyEns(ens, NULL), 1);
    EXPECT_EQ(ZBdecodeEnsHandle(NULL, he.c_str(), 0), nullptr);
    ASSERT_EQ(ZBdestroyReaction(rx, NULL), 1);
    EXPECT_EQ(ZBdecodeReactionHandle(NULL, hr.c_str(), 0), nullptr);
    ASSERT_EQ(ZBdestroyDataset(ds, NULL), 1);
    EXPECT_EQ(ZBdecodeDatasetHandle(NULL, hd.c_str(), 0), nullptr);
}

TEST(Handles, RegistryFromManyThreads) {
    // Threads create, decode and destroy their own ensembles side by side:
    // an ensemble a thread holds decodes to itself (and to no other class),
    // whatever the others do, and once all are gone no handle any thread
    // was given decodes.
    constexpr int kThreads = 8, kObjects = 32, kRounds = 40;
    // Workers only count mismatches in this atomic; the main thread checks the total after the
    // joins.
    std::atomic<int> wrong{0};
    // Sized before any thread starts, so the vector never reallocates under the workers. Thread t
    // writes only given[t], which therefore needs no lock.
    std::vector<std::set<std::string>> given(kThreads);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads are already
    // running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong, &given] {
            for (int round = 0; round < kRounds; ++round) {
                zkit_ens *held[kObjects];
                std::string texts[kObjects];
                // All 32 ensembles of a round exist before the first is decoded, so the registry
                // holds many entries of several threads at once.
                for (int i = 0; i < kObjects; i++) {
                    held[i] = ZBcreateEns(0, NULL, NULL);
                    if (!held[i]) {
                        ++wrong;
                        return;
                    }
                    texts[i] = handle_of(held[i]);
                    // A set, since the heap may hand the same address out again in a later round.
                    given[t].insert(texts[i]);
                }
                for (int i = 0; i < kObjects; i++) {
                    const char *h = texts[i].c_str();
                    if (ZBdecodeEnsHandle(NULL, h, 0) != held[i]) ++wrong;
                    if (ZBdecodeDatasetHandle(NULL, h, 0) || ZBdecodeReactionHandle(NULL, h, 0)) ++wrong;
                    // The locking decode is undone only when it returned the expected object;
                    // otherwise there is no known lock to release.
                    if (ZBdecodeEnsHandle(NULL, h, 1) != held[i]) ++wrong;
                    else ZBmajorObjMutexUnlock(held[i]);
                }
                for (int i = 0; i < kObjects; i++)
                    if (ZBdestroyEns(held[i], NULL) != 1) ++wrong;
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    int decoded = 0;
    // Read only after every join, when no ensemble of this test is being created any more, so a
    // handle that still decodes is a leftover entry.
    for (const auto &texts : given)
        for (const std::string &h : texts)
            if (ZBdecodeEnsHandle(NULL, h.c_str(), 0)) decoded++;
    EXPECT_EQ(decoded, 0);
}

TEST(Handles, RegistryAgreesWithASetThroughGrowthAndRelease) {
    // A long mixed run of ensembles created and destroyed in a random order
    // (the registry grows several times and reuses released entries): after
    // each step the handle of any ensemble given out so far decodes exactly
    // when a plain set of the ensembles held names its address.  The heap
    // may give a destroyed ensemble's address to a new one; the address is
    // then held again and decodes.
    std::vector<zkit_ens *> held;
    std::set<const void *> model;
    std::vector<std::string> given;
    // A fixed nonzero seed for a xorshift generator gives the same sequence of draws on each run.
    // Zero would not do, as xorshift maps zero to itself.
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    auto decodes = [](const std::string &h) { return ZBdecodeEnsHandle(NULL, h.c_str(), 0); };
    int wrong = 0;
    struct Phase {
        int steps;
        int create_percent;  // the rest destroy
    } phases[] = {{3000, 90}, {4000, 50}, {3000, 10}, {2000, 70}};
    // The phases grow, churn, shrink and regrow the registry: 3000 steps at 90 percent add about
    // 2400 ensembles net, 4000 at 50 keep the level, 3000 at 10 drain it to nearly none, and 2000
    // at 70 add about 800.
    for (const Phase &ph : phases)
        for (int i = 0; i < ph.steps; i++) {
            // With nothing held the step must create, which also keeps the modulo by held.size()
            // below from dividing by zero.
            if (held.empty() || static_cast<int>(next() % 100) < ph.create_percent) {
                zkit_ens *e = ZBcreateEns(0, NULL, NULL);
                ASSERT_NE(e, nullptr);
                EXPECT_TRUE(model.insert(e).second) << "an address held twice";
                held.push_back(e);
                given.push_back(handle_of(e));
            } else {
                // The chosen slot takes the last element and the vector shrinks by one, so removal
                // costs the same at any position; order in held does not matter.
                const size_t k = next() % held.size();
                zkit_ens *e = held[k];
                held[k] = held.back();
                held.pop_back();
                model.erase(e);
                EXPECT_EQ(ZBdestroyEns(e, NULL), 1);
            }
            // Drawn from every handle ever given out, so stale ones are tried as well as live
            // ones. The first step always creates, so given is not empty here.
            const std::string &h = given[next() % given.size()];
            void *p = decodes(h);
            void *named = NULL;
            // Turns the text back into an address to look up in the model. The address is only
            // compared, never followed, since its ensemble may be gone.
            std::sscanf(h.c_str(), "%p", &named);
            if (p != (model.count(named) ? named : NULL)) wrong++;
        }
    // The steps sampled one handle each; this pass checks every ensemble still held, and the last
    // one checks that none decodes after release.
    for (const zkit_ens *e : held)
        if (decodes(handle_of(e)) != e) wrong++;
    for (zkit_ens *e : held) EXPECT_EQ(ZBdestroyEns(e, NULL), 1);
    for (const std::string &h : given)
        if (decodes(h)) wrong++;
    EXPECT_EQ(wrong, 0);
}

TEST(Interpreter, FixedAnswers) {
    // Only the address of obj is used, as a non-NULL argument; its value is never set.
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
    // A writable array, because the call empties the text in place, which a string literal would
    // not allow.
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
    // On success the result points just past the line with the closing brace. The count of 6
    // covers the blank line, the comment, the line of spaces and the three lines of the procedure,
    // but not NEXT LINE.
    const char *rest = ZBreadTclProcedureFromString(NULL, &cur, &lines, NULL, &name, &target);
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "NEXT LINE\n");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "computeX");
    EXPECT_EQ(lines, 6);
    // The reader hands over an allocated name, which the caller releases.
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
    // In the one accepted case nothing follows the closing line, yet the result is still non-NULL,
    // so callers can tell an empty rest from a failure.
    for (const Case &c : cases) {
        const char *p = c.text;
        // Starts as NULL so that ZBfree gets a defined value when the reader finds no procedure
        // and sets no name.
        char *n = NULL;
        const char *r = ZBreadTclProcedureFromString(NULL, &p, NULL, NULL, &n, &target);
        EXPECT_EQ(r != nullptr, c.found) << c.text;
        ZBfree(n);
    }
    // A complete procedure is still refused when the name and target pointers are both NULL.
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
    // Comment, proc line, body and closing brace make 4. The stream is left at the start of the
    // next line, as the fgets below shows.
    EXPECT_EQ(lines, 4);
    char buf[32];
    ASSERT_NE(std::fgets(buf, sizeof buf, fp), nullptr);
    EXPECT_STREQ(buf, "after\n");
    ZBfree(name);
    // "nothing\n" is 8 bytes and overwrites exactly "# c\nproc", so the first line is no longer a
    // comment or a proc. The rewinds are also needed because a stream must be repositioned between
    // reading and writing.
    std::rewind(fp);
    std::fputs("nothing\n", fp);
    std::rewind(fp);
    EXPECT_EQ(ZBreadTclProcedureFromFile(NULL, fp, NULL, NULL, NULL, &target), 0);
    std::fclose(fp);
}

namespace {
// Expected values are built in the host's own time zone, so the table holds wherever the test
// runs. Years count from 1900 and months from 0 in struct tm.
time_t local(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    return mktime(&tm);
}
}  // namespace

TEST(DecodeTime, FormatsAndRejections) {
    // Some rows are easy to misread: the form with fractional seconds decodes to the full minute,
    // 07:08:09.123 giving 07:08:00; a trailing Z does not shift the time to UTC; 13-05-06 is year,
    // month, day, while 06/05/2013 is day, month, year.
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
        // A nonzero start value shows that a rejected text sets the result to 0 and does not leave
        // it alone.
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
    // A named object, so that it lives until the test ends and covers every decode below; the
    // expected times are computed before it.
    const zbloc::CommaScope german;
    for (const auto &c : cases) {
        time_t t = 0;
        EXPECT_EQ(ZBdecodeTime(c.text, &t), 1) << c.text;
        EXPECT_EQ(t, c.want) << c.text;
    }
    time_t t = 1;
    // The German spelling must fail even now; a parser that followed the locale would take "Mai"
    // and refuse "May".
    EXPECT_EQ(ZBdecodeTime("6 Mai 2013", &t), 0);
}

TEST(DecodeTime, WinterDateInSummerKeepsItsOwnOffset) {
    const char *oldtz = getenv("TZ");
    // Copied because setenv may invalidate the string getenv returned. Afterwards oldtz serves
    // only to tell an unset TZ from an empty one.
    std::string saved = oldtz ? oldtz : "";
    // POSIX signs are reversed: CET-1 is one hour ahead of UTC. Summer time runs from the last
    // Sunday in March to the last Sunday in October, and spelling the rule out avoids needing a
    // zone database.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    time_t t = 0;
    // 2013-01-15 12:00 CET is 11:00 UTC; 2013-07-15 12:00 CEST is 10:00 UTC,
    // whatever the season of the decoding moment.
    ASSERT_EQ(ZBdecodeTime("2013-01-15 12:00", &t), 1);
    // Using the summer offset for this winter date would give 3600 less, 1358244000.
    EXPECT_EQ(t, 1358247600);
    ASSERT_EQ(ZBdecodeTime("2013-07-15 12:00", &t), 1);
    EXPECT_EQ(t, 1373882400);
    if (oldtz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(ValidPropList, StartAndObjectCounting) {
    ValidPropCollector c;
    // Filling the struct with 0xff bytes means the zeros checked below must have been written by
    // the starting call with 4, not left over from a cleared struct.
    std::memset(&c, 0xff, sizeof c);
    EXPECT_EQ(ZBvalidPropList(&c, NULL, NULL, 4, 0), 0);
    EXPECT_EQ(c.allocated, 50);
    EXPECT_EQ(c.nentries, 0);
    EXPECT_EQ(c.nobjects, 0);
    // Each call with 5 adds one to nobjects, so two calls give 2.
    ZBvalidPropList(&c, NULL, NULL, 5, 0);
    ZBvalidPropList(&c, NULL, NULL, 5, 0);
    EXPECT_EQ(c.nobjects, 2);
    // The caller owns the entries. The pointer is usable only because the call with 4 replaced the
    // 0xff filling.
    ZBfree(c.entries);
}

TEST(Autoload, ModulesAreNotLookedUpOnUnresolvedLists) {
    // Left uninitialised on purpose for the check: the empty string afterwards shows that the call
    // writes the buffer even when it answers 0.
    char buf[4096];
    EXPECT_EQ(ZBautoloadObject("libc", buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ZBautoloadTypeExtension("x", buf), 0);
    EXPECT_EQ(ZBautoloadProperty("E_NOSUCH"), nullptr);
}
