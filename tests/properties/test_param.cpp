// Computation parameter lists: typed getters and setters, the lists of a
// definition and of the calling thread, the parsed table with its edits and
// value checks, and the comparison of parameter sets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zb_child.h"
#include "zb_memlimit.h"
#include "zb_objfree.h"
#include "zorbek.h"

namespace {

PropArg N(const char *s) { return reinterpret_cast<PropArg>(s); }

// A heap list holder that frees itself.
struct List {
    char *p = nullptr;
    explicit List(const char *s = nullptr) {
        if (s) {
            p = static_cast<char *>(ZBmalloc(std::strlen(s) + 1));
            std::strcpy(p, s);
        }
    }
    ~List() { ZBfree(p); }
    std::string str() const { return p ? p : "(null)"; }
};

int last_error() { return ZBgetLastError(0, nullptr, 0); }
std::string last_text() {
    char buf[512] = "";
    ZBgetLastError(0, buf, sizeof buf);
    return buf;
}

class Params : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        ASSERT_TRUE(globcontrol.initialized);
    }
    // A fresh definition of its own, deleted afterwards.
    PropDefinitionP fresh(const char *name, const char *params = nullptr,
                          const char *defaults = nullptr) {
        PropDefinitionP ps = ZBcreatePropDefinition(N(name), 2, 1, nullptr);
        EXPECT_NE(ps, nullptr);
        if (!ps) return nullptr;
        ZBdynamizePropDefinition(ps, 0);
        ZBfree(ps->parameters);
        ps->parameters = params ? strdup_z(params) : nullptr;
        ZBfree(ps->default_parameters);
        ps->default_parameters = defaults ? strdup_z(defaults) : nullptr;
        ZBclearPropertyThreadDataSlot(ps, -1, 0);  // start again from the new list
        return ps;
    }
    static char *strdup_z(const char *s) {
        char *p = static_cast<char *>(ZBmalloc(std::strlen(s) + 1));
        std::strcpy(p, s);
        return p;
    }
};

TEST_F(Params, TypedGetters) {
    int f = -1;
    EXPECT_EQ(ZBgetLongPropCompParameter("MaxSulphurValence 4", "maxsulphurvalence", 2, &f), 4);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(ZBgetLongPropCompParameter("MaxSulphurValence 4", "other", 2, &f), 2);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(ZBgetLongPropCompParameter(nullptr, "x", 7, &f), 7);
    EXPECT_EQ(f, 0);

    const char *l = "mode second bits {a c} wide {b d} flag yes ratio 2.5 ul 4000000000 "
                    "ints {3 -1 7} empty {} prop E_SMILES";
    EXPECT_EQ(ZBgetEnumPropCompParameter(l, "MODE", "first:second:third", 0, &f), 1);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(ZBgetBitsetEnumPropCompParameter(l, "bits", "^none:a:b:c", 0, &f), 0x5);
    EXPECT_EQ(ZBgetBitsetEnum64PropCompParameter(l, "wide", "^none:a:b:c:d", 0, &f), 0xA);
    EXPECT_EQ(ZBgetBooleanPropCompParameter(l, "flag", 0, &f), 1);
    EXPECT_DOUBLE_EQ(ZBgetDoublePropCompParameter(l, "ratio", 0, &f), 2.5);
    EXPECT_EQ(ZBgetULongPropCompParameter(l, "ul", 0, &f), 4000000000ul);
    long *arr = nullptr;
    EXPECT_EQ(ZBgetLongListPropCompParameter(l, "ints", &arr, &f), 3);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr[0], 3);
    EXPECT_EQ(arr[1], -1);
    EXPECT_EQ(arr[2], 7);
    ZBfree(arr);
    EXPECT_EQ(ZBgetLongListPropCompParameter(l, "empty", &arr, &f), 0);
    EXPECT_EQ(arr, nullptr);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(ZBgetPropDefinitionPropCompParameter(l, "prop", nullptr, &f),
              ZBgetPropDefinition(N("E_SMILES"), 1));
    char *s = ZBgetStringPropCompParameter(l, "bits", "dflt", &f);
    EXPECT_STREQ(s, "a c");
    ZBfree(s);
    s = ZBgetStringPropCompParameter(l, "none", "dflt", &f);
    EXPECT_STREQ(s, "dflt");
    EXPECT_EQ(f, 0);
    ZBfree(s);
    EXPECT_EQ(ZBgetStringPropCompParameter(l, "empty", "dflt", &f), nullptr);  // null text

    // Malformed lists read as empty.
    for (const char *bad : {"a {1", "a 1 b", "a \"1"}) {
        EXPECT_EQ(ZBgetLongPropCompParameter(bad, "a", -5, &f), -5) << bad;
        EXPECT_EQ(f, 0);
    }
}

TEST_F(Params, ReadsFollowTheListTextNotItsAddress) {
    // Lists are split once per thread and text: a buffer rewritten in place
    // reads its new contents, lists too long or with too many words to keep
    // read alike, and threads reading their own lists never see another's.
    char buf[64];
    std::strcpy(buf, "depth 3 usearo 1");
    EXPECT_EQ(ZBgetLongPropCompParameter(buf, "depth", -1, nullptr), 3);
    std::strcpy(buf, "depth 7 usearo 1");
    EXPECT_EQ(ZBgetLongPropCompParameter(buf, "depth", -1, nullptr), 7);
    std::strcpy(buf, "depth 7 usearo");  // malformed: reads as empty
    EXPECT_EQ(ZBgetLongPropCompParameter(buf, "depth", -1, nullptr), -1);
    std::string many, longer = "name {" + std::string(300, 'x') + "} depth 9";
    for (int i = 0; i < 40; i++) many += "p" + std::to_string(i) + " " + std::to_string(i) + " ";
    EXPECT_EQ(ZBgetLongPropCompParameter(many.c_str(), "p39", -1, nullptr), 39);
    EXPECT_EQ(ZBgetLongPropCompParameter(longer.c_str(), "depth", -1, nullptr), 9);
    char *text = ZBgetStringPropCompParameter("a {x y} b 2", "A", nullptr, nullptr);
    EXPECT_STREQ(text, "x y");
    ZBfree(text);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; i++) {
                std::string list = "k " + std::to_string(t) + " i " + std::to_string(i % 37);
                if (ZBgetLongPropCompParameter(list.c_str(), "k", -1, nullptr) != t ||
                    ZBgetLongPropCompParameter(list.c_str(), "I", -1, nullptr) != i % 37)
                    ++wrong;
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Params, SettersOrderAndBraces) {
    List l;
    ASSERT_EQ(ZBsetStringPropCompParameter(&l.p, "x", "a b"), 1);
    EXPECT_EQ(l.str(), "x {a b}");
    ASSERT_EQ(ZBsetStringPropCompParameter(&l.p, "y", ""), 1);
    EXPECT_EQ(l.str(), "y {} x {a b}");
    ASSERT_EQ(ZBsetLongPropCompParameter(&l.p, "n", -3), 1);
    EXPECT_EQ(l.str(), "n -3 y {} x {a b}");
    ASSERT_EQ(ZBsetStringPropCompParameter(&l.p, "y", "q\"r"), 1);
    EXPECT_EQ(l.str(), "y {q\"r} n -3 x {a b}");
    ASSERT_EQ(ZBsetDoublePropCompParameter(&l.p, "x", 0.5), 1);
    EXPECT_EQ(l.str(), "x 0.5 y {q\"r} n -3");
    ASSERT_EQ(ZBsetBooleanPropCompParameter(&l.p, "b", 1), 1);
    ASSERT_EQ(ZBsetULongPropCompParameter(&l.p, "u", 7), 1);
    EXPECT_EQ(l.str(), "u 7 b 1 x 0.5 y {q\"r} n -3");

    // Another case: both pairs stay, the new one first, and it is found.
    List c("Max 4 other 1");
    ASSERT_EQ(ZBsetLongPropCompParameter(&c.p, "max", 6), 1);
    EXPECT_EQ(c.str(), "max 6 Max 4 other 1");
    EXPECT_EQ(ZBgetLongPropCompParameter(c.p, "MAX", 0, nullptr), 6);

    // Enumeration setters write names.
    List e;
    ASSERT_EQ(ZBsetEnumPropCompParameter(&e.p, "m", 2, "first:second:third"), 1);
    ASSERT_EQ(ZBsetBitsetEnumPropCompParameter(&e.p, "s", 0x5, "^none:a:b:c"), 1);
    EXPECT_EQ(ZBgetEnumPropCompParameter(e.p, "m", "first:second:third", 0, nullptr), 2);
    EXPECT_EQ(ZBgetBitsetEnumPropCompParameter(e.p, "s", "^none:a:b:c", 0, nullptr), 0x5);
    ASSERT_EQ(ZBsetBitsetEnum64PropCompParameter(&e.p, "w", int64_t(1) << 40, nullptr) +
                  ZBsetBitsetEnum64PropCompParameter(&e.p, "w", 0x3, "^none:a:b"),
              2);
    EXPECT_EQ(ZBgetBitsetEnum64PropCompParameter(e.p, "w", "^none:a:b", 0, nullptr), 3);

    // An old list that does not split: 0, unchanged.
    List bad("x {1 y");
    EXPECT_EQ(ZBsetLongPropCompParameter(&bad.p, "x", 2), 0);
    EXPECT_EQ(bad.str(), "x {1 y");
    // An old list without the name is kept whole.
    List keep("a {1 2}");
    ASSERT_EQ(ZBsetLongPropCompParameter(&keep.p, "z", 2), 1);
    EXPECT_EQ(keep.str(), "z 2 a {1 2}");
    EXPECT_EQ(ZBsetLongPropCompParameter(nullptr, "z", 2), 0);
}

TEST_F(Params, SetList) {
    List l("a 1 b 2");
    int nn = -1;
    EXPECT_EQ(ZBsetPropCompParameterList(&l.p, "c 3 d", &nn), 0);  // odd
    EXPECT_EQ(l.str(), "a 1 b 2");
    EXPECT_EQ(ZBsetPropCompParameterList(&l.p, "c {3", &nn), 0);  // does not split
    EXPECT_EQ(l.str(), "a 1 b 2");
    EXPECT_EQ(ZBsetPropCompParameterList(&l.p, "a 5", &nn), 1);
    EXPECT_EQ(nn, 0);
    EXPECT_EQ(l.str(), "a 5 b 2");
    EXPECT_EQ(ZBsetPropCompParameterList(&l.p, "c {x y} b 9", &nn), 1);
    EXPECT_EQ(nn, 1);
    EXPECT_EQ(l.str(), "b 9 c {x y} a 5");
    EXPECT_EQ(ZBsetPropCompParameterList(&l.p, "  ", &nn), 1);
    EXPECT_EQ(ZBdefinesParameter(l.p, "C"), 1);
    EXPECT_EQ(ZBdefinesParameter(l.p, "z"), 0);
}

TEST_F(Params, PythonStartParametersSeenInTheSameThread) {
    char **h = ZBgetPropParameterFieldPtr(N("A_HYDROGENS_NEEDED"));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ZBsetLongPropCompParameter(h, "maxsulphurvalence", 4), 1);
    PropDefinitionP ps = ZBgetPropDefinition(N("A_HYDROGENS_NEEDED"), 1);
    int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
    ASSERT_GE(slot, 0);
    int f = 0;
    EXPECT_EQ(ZBgetLongPropCompParameter(ps->ptdata[slot].parameters, "maxsulphurvalence", 2, &f),
              4);
    EXPECT_EQ(f, 1);

    char **s = ZBgetPropParameterFieldPtr(N("E_SMILES"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ZBsetLongPropCompParameter(s, "usearo", 0), 1);
    ASSERT_EQ(ZBsetLongPropCompParameter(s, "unique", 1), 1);
    EXPECT_EQ(ZBgetBooleanPropCompParameter(*s, "usearo", 1, nullptr), 0);
    EXPECT_EQ(ZBgetBooleanPropCompParameter(*s, "unique", 0, nullptr), 1);

    // Another thread has a list of its own.
    long other = -1;
    std::thread t([&] {
        char **o = ZBgetPropParameterFieldPtr(N("A_HYDROGENS_NEEDED"));
        other = o ? ZBgetLongPropCompParameter(*o, "maxsulphurvalence", -1, nullptr) : -2;
        PropDefinitionP d = ZBgetPropDefinition(N("A_HYDROGENS_NEEDED"), 1);
        ZBclearPropertyThreadDataSlot(d, -1, 0);
    });
    t.join();
    // The other thread starts from the definition's standard list.
    EXPECT_EQ(other, ZBgetLongPropCompParameter(ps->parameters, "maxsulphurvalence", -1, nullptr));
    EXPECT_NE(other, 4);
    EXPECT_EQ(ZBgetPropParameterFieldPtr(N("X_NO_SUCH_PROPERTY_ANYWHERE")), nullptr);
}

TEST_F(Params, DefinitionListsResetRestoreTimeout) {
    PropDefinitionP ps = fresh("A_PARAMTEST_RESET", "a 1", "a 0 b 2");
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(ZBresetPropParameters(N("A_PARAMTEST_RESET")), 1);
    EXPECT_STREQ(ps->parameters, "a 0 b 2");
    char **mine = ZBgetPropParameterFieldPtr(N("A_PARAMTEST_RESET"));
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(*mine, "a 0 b 2");
    ZBrestorePropParameters(N("A_PARAMTEST_RESET"), const_cast<char *>("z 9"), 1, 0);
    EXPECT_STREQ(*mine, "z 9");
    EXPECT_EQ(ZBsetThreadPropertyParameterList("A_PARAMTEST_RESET", "c 3", nullptr), 1);
    EXPECT_EQ(ZBgetLongPropCompParameter(*mine, "c", 0, nullptr), 3);
    EXPECT_EQ(ZBgetLongPropCompParameter(ps->parameters, "c", 0, nullptr), 3);  // slot 0
    EXPECT_EQ(ps->nparams, 3);  // reparsed
    EXPECT_EQ(ZBsetThreadPropertyParameterList("A_PARAMTEST_RESET", "c", nullptr), 0);
    ZBsetPropTimeout(N("A_PARAMTEST_RESET"), 2.5);
    EXPECT_DOUBLE_EQ(ps->ptimeout, 2.5);
    ZBdeletePropDefinition(ps, nullptr);
}

// The standard list reset while other threads take their slots (each copies
// the standard list as it takes one): the list is replaced under the
// definition's write lock, so that every copy is the list whole, never a
// text read while it was given up.  (The list is longer than a shared text,
// so that a copy taken from a list given up reads freed memory.)
TEST_F(Params, AResetWhileOtherThreadsTakeTheirSlotsGivesThemTheListWhole) {
    std::string list;
    for (int i = 0; list.size() < 700; i++) list += "name" + std::to_string(i) + " value" + std::to_string(i) + " ";
    list.pop_back();
    PropDefinitionP ps = fresh("A_PARAMTEST_RESETRACE", list.c_str(), list.c_str());
    ASSERT_NE(ps, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> taken{0}, torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++)
        readers.emplace_back([&] {
            while (!stop) {
                const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
                if (slot < 0) continue;
                const char *mine = ps->ptdata[slot].parameters;
                if (!mine || list != mine) torn++;
                taken++;
                ZBclearPropertyThreadDataSlot(ps, slot, 0);
            }
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    long resets = 0;
    while (std::chrono::steady_clock::now() < until || taken < 2000) {
        ASSERT_EQ(ZBresetPropParameters(N("A_PARAMTEST_RESETRACE")), 1);
        resets++;
    }
    stop = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(torn.load(), 0) << "of " << taken.load() << " slots taken during " << resets << " resets";
    ZBclearPropertyThreadDataSlot(ps, -1, 0);
    ZBdeletePropDefinition(ps, nullptr);
}

// A thread left without a data slot (every slot taken by others) restores
// the standard list again and again while a thread takes its slot (copying
// the list) and gives it back: every copy is one of the lists whole.  Before,
// the list was replaced without the definition's write lock, so a copy could
// read a list while it was given up.
TEST_F(Params, ARestoreWithoutASlotWhileOtherThreadsTakeTheirsGivesThemTheListWhole) {
    std::string lists[2];
    for (int k = 0; k < 2; k++) {
        for (int i = 0; lists[k].size() < 4000; i++)
            lists[k] += "name" + std::to_string(i) + " value" + std::to_string(k * 1000 + i) + " ";
        lists[k].pop_back();
    }
    PropDefinitionP ps = fresh("A_PARAMTEST_RESTORERACE", lists[0].c_str(), lists[0].c_str());
    ASSERT_NE(ps, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> parked{0};
    std::atomic<long> taken{0}, torn{0};
    // All slots but one are held for the whole test; one thread takes the
    // last one and gives it back, over and over.
    std::vector<std::thread> threads;
    for (int t = 0; t < ZB_MAXPROPTHREADS - 1; t++)
        threads.emplace_back([&] {
            const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
            parked++;
            while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (slot >= 0) ZBclearPropertyThreadDataSlot(ps, slot, 0);
        });
    while (parked.load() < ZB_MAXPROPTHREADS - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threads.emplace_back([&] {
        while (!stop) {
            const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
            if (slot < 0) continue;
            const char *mine = ps->ptdata[slot].parameters;
            if (!mine || (lists[0] != mine && lists[1] != mine)) torn++;
            taken++;
            // (kept a while, so that the restoring thread mostly finds none)
            const auto kept = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < kept) {
            }
            ZBclearPropertyThreadDataSlot(ps, slot, 0);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    long restores = 0, shared = 0;
    while (std::chrono::steady_clock::now() < until || taken < 2000) {
        char **field = ZBgetPropParameterFieldPtr(N("A_PARAMTEST_RESTORERACE"));
        ASSERT_NE(field, nullptr);
        if (field == &ps->parameters) shared++;
        ZBrestorePropParameters(N("A_PARAMTEST_RESTORERACE"), const_cast<char *>(lists[restores % 2].c_str()), 1, 0);
        restores++;
        // (a slot this thread took when one was free goes back at once)
        for (int i = 0; i < ZB_MAXPROPTHREADS; i++)
            if (field == &ps->ptdata[i].parameters) ZBclearPropertyThreadDataSlot(ps, i, 0);
    }
    stop = true;
    for (std::thread &t : threads) t.join();
    EXPECT_GT(shared, 0);
    EXPECT_EQ(torn.load(), 0) << "of " << taken.load() << " slots taken during " << restores << " restores (" << shared
                               << " of the standard list)";
    ZBclearPropertyThreadDataSlot(ps, -1, 0);
    ZBdeletePropDefinition(ps, nullptr);
}

// The thread list setter given a text that is no list of pairs (an odd
// number of words, an open brace) fails with error 332 naming the text and
// leaves both lists; a blank text or one of pairs is taken.
TEST_F(Params, TheThreadListSetterNamesATextThatIsNoListOfPairs) {
    PropDefinitionP ps = fresh("A_PARAMTEST_PAIRS", "a 1 b 2");
    ASSERT_NE(ps, nullptr);
    char **mine = ZBgetPropParameterFieldPtr(N("A_PARAMTEST_PAIRS"));
    ASSERT_NE(mine, nullptr);
    const struct {
        const char *text;
        int result, error;
    } cases[] = {
        {"c", 0, 332},           {"a 5 c", 0, 332},  {"c {3", 0, 332},
        {"a 5 b 6 c 7 d", 0, 332}, {"", 1, 0},       {"  ", 1, 0},
        {nullptr, 1, 0},         {"c 3", 1, 0},      {"a {x y}", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        const std::string standard = ps->parameters ? ps->parameters : "", own = *mine ? *mine : "";
        ZBresetError(-1);
        EXPECT_EQ(ZBsetThreadPropertyParameterList("A_PARAMTEST_PAIRS", c.text, nullptr), c.result);
        char msg[200] = "";
        EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), c.error) << msg;
        if (c.error) {
            EXPECT_NE(std::strstr(msg, c.text), nullptr) << msg;
            EXPECT_EQ(ps->parameters ? ps->parameters : "", standard);
            EXPECT_EQ(*mine ? *mine : "", own);
        }
    }
    EXPECT_EQ(ZBgetLongPropCompParameter(*mine, "c", 0, nullptr), 3);
    char *a = ZBgetStringPropCompParameter(*mine, "a", "", nullptr);
    EXPECT_STREQ(a, "x y");
    ZBfree(a);
    ZBdeletePropDefinition(ps, nullptr);
}

// Why a child forked from threads cannot start threads of its own here
// (NULL: it can).
const char *no_threads_after_fork() {
#if defined(__SANITIZE_THREAD__)
    return "the thread sanitizer starts no thread in a child forked from threads";
#else
    return std::getenv("ZB_SANITIZE") ? "the sanitizer's allocator is not fork-safe with threads" : nullptr;
#endif
}

// A parent thread has changed its own list for the time of a call when
// the process forks.  A thread the child starts is often given that
// thread's id (it gets the thread's cached stack); it starts from the
// standard list all the same.  The child's status tells the cases apart:
// 0 the standard list, 2 the parent thread's list under its id, 3 another
// wrong list.
TEST_F(Params, AThreadOfAForkedChildStartsFromTheStandardList) {
    if (const char *why = no_threads_after_fork()) GTEST_SKIP() << why;
    PropDefinitionP ps = fresh("A_PARAMTEST_FORK", "a 1");
    ASSERT_NE(ps, nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool ready = false, done = false;
    pthread_t holder_id{};
    std::thread holder([&] {
        char **mine = ZBgetPropParameterFieldPtr(N("A_PARAMTEST_FORK"));
        if (mine) ZBsetLongPropCompParameter(mine, "a", 2);
        std::unique_lock<std::mutex> lk(m);
        holder_id = pthread_self();
        ready = true;
        cv.notify_all();
        cv.wait(lk, [&] { return done; });
        ZBclearPropertyThreadDataSlot(ps, -1, 0);
    });
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return ready; });
    }
    const pid_t pid = fork();
    if (pid == 0) {
        long seen = -1;
        pthread_t id{};
        std::thread t([&] {
            id = pthread_self();
            char **o = ZBgetPropParameterFieldPtr(N("A_PARAMTEST_FORK"));
            seen = o ? ZBgetLongPropCompParameter(*o, "a", -1, nullptr) : -2;
        });
        t.join();
        _exit(seen == 1 ? 0 : pthread_equal(id, holder_id) ? 2 : 3);
    }
    {
        std::lock_guard<std::mutex> lk(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
    expect_child_exits_with_zero(pid);
    ZBdeletePropDefinition(ps, nullptr);
}

// Threads without a slot of the definition set their own lists at once, in
// rounds of fresh threads started together: each takes its slot and the
// definition's write lock, and none waits for ever for another (run in a
// child, whose alarm ends it if one does).  0: every thread's list holds
// its own value; 1: one does not; killed: stuck.
TEST_F(Params, FreshThreadsSetTheirListsAtOnce) {
    if (const char *why = no_threads_after_fork()) GTEST_SKIP() << why;
    PropDefinitionP ps = fresh("A_PARAMTEST_AT_ONCE", "a 1");
    ASSERT_NE(ps, nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        constexpr int kThreads = 6, kRounds = 300;
        std::atomic<int> wrong{0};
        for (int round = 0; round < kRounds; round++) {
            std::atomic<int> waiting{kThreads};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; t++)
                threads.emplace_back([&, t] {
                    char pairs[32];
                    std::snprintf(pairs, sizeof pairs, "a %d", t + 2);
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0) {
                    }
                    if (ZBsetThreadPropertyParameterList("A_PARAMTEST_AT_ONCE", pairs, nullptr) != 1) wrong++;
                    char **mine = ZBgetPropParameterFieldPtr(N("A_PARAMTEST_AT_ONCE"));
                    if (!mine || ZBgetLongPropCompParameter(*mine, "a", -1, nullptr) != t + 2) wrong++;
                });
            for (std::thread &t : threads) t.join();
        }
        _exit(wrong.load() ? 1 : 0);
    }
    expect_child_exits_with_zero(pid);
    ZBdeletePropDefinition(ps, nullptr);
}

// A child forked while a parent thread waits for a definition's write lock
// (which it asks for through the definition's queue mutex and holds that
// while the readers leave) takes a thread data slot of the definition all
// the same.  0: taken; 1: the child's thread did not finish within five
// seconds.
TEST_F(Params, AForkedChildTakesASlotWhileAParentThreadWaitsToWrite) {
    if (const char *why = no_threads_after_fork()) GTEST_SKIP() << why;
    PropDefinitionP ps = fresh("A_PARAMTEST_FORKLOCK", "a 1");
    ASSERT_NE(ps, nullptr);
    std::atomic<int> stage{0};
    std::thread reader([&] {
        const int tok = ZBlockPropertyMutex(ps, 0);
        stage = 1;
        while (stage.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ZBunlockPropertyMutex(ps, tok);
    });
    while (stage.load() < 1) std::this_thread::yield();
    std::thread writer([&] {
        stage = 2;
        const int tok = ZBlockPropertyMutex(ps, 1);  // waits for the reader
        ZBunlockPropertyMutex(ps, tok);
        ZBclearPropertyThreadDataSlot(ps, -1, 0);
    });
    while (stage.load() < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer is waiting
    const pid_t pid = fork();
    if (pid == 0) {
        std::atomic<int> slot{-2};
        std::thread t([&] {
            slot = ZBgetCurrentPropertyThreadDataSlot(ps);
        });
        t.detach();
        for (int w = 0; w < 5000 && slot.load() == -2; w++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        _exit(slot.load() >= 0 ? 0 : 1);
    }
    stage = 3;
    reader.join();
    writer.join();
    expect_child_exits_with_zero(pid);
    ZBdeletePropDefinition(ps, nullptr);
}

// A child forked while one parent thread holds the database's lock and a
// definition's for reading and another waits to write the database (its
// lock prefers writers: a waiting writer holds off new readers) looks names
// up and takes both locks for writing.  0: done; killed by the alarm: the
// child waited for threads it does not have.
TEST_F(Params, AForkedChildTakesTheLocksParentThreadsHeldOrAwaited) {
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    PropDefinitionP ps = fresh("A_PARAMTEST_FORKRW", "a 1");
    ASSERT_NE(ps, nullptr);
    PropDatabase *db = &globcontrol.propdb;
    std::atomic<int> stage{0};
    std::thread reader([&] {
        // (in the library's order: the database before a definition)
        ZBlockPropertyDB(db, 0);
        const int tok = ZBlockPropertyMutex(ps, 0);
        stage = 1;
        while (stage.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ZBunlockPropertyMutex(ps, tok);
        ZBunlockPropertyDB(db, 0);
        ZBclearPropertyThreadDataSlot(ps, -1, 0);
    });
    while (stage.load() < 1) std::this_thread::yield();
    std::thread writer([&] {
        stage = 2;
        ZBlockPropertyDB(db, 1);  // waits for the reader
        ZBunlockPropertyDB(db, 1);
    });
    while (stage.load() < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer is waiting
    // The forking thread's own hold goes on in the child.
    ASSERT_EQ(ZBrwmutexLock(&ps->rwmux, 0), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        bool ok = ZBgetPropDefinition(N("A_PARAMTEST_FORKRW"), 0) == ps;
        ok = ok && pthread_rwlock_trywrlock(&ps->rwmux) != 0;
        ok = ok && ZBrwmutexUnlock(&ps->rwmux) == 1;
        ZBlockPropertyDB(db, 1);
        ZBunlockPropertyDB(db, 1);
        const int tok = ZBlockPropertyMutex(ps, 1);
        ok = ok && tok == 1;
        ZBunlockPropertyMutex(ps, tok);
        _exit(ok ? 0 : 1);
    }
    ZBrwmutexUnlock(&ps->rwmux);
    stage = 3;
    reader.join();
    writer.join();
    expect_child_exits_with_zero(pid);
    ZBdeletePropDefinition(ps, nullptr);
}

// A fork made while another thread starts the library again, and waits
// there for a built-in definition's lock that the forking thread holds for
// writing (a start-up reads the definitions it links), goes: the fork does
// not wait for the start-up.  Run in a re-executed process.  Exit 0: the
// fork went and the start-up ended; 1: the start-up did not wait or did not
// end; killed by the alarm: the fork waited for ever.
TEST_F(Params, AForkWhileAStartUpWaitsForTheForkingThreadsLockGoes) {
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(10);
            // (a built-in record outlives the shutdown)
            PropDefinitionP builtin = ZBgetPropDefinition(N("A_FLAGS"), 0);
            ZBshutdown();
            ZBrwmutexLock(&builtin->rwmux, 1);
            std::thread starter([] { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the start-up waits
            const bool waited = !globcontrol.initialized;
            const pid_t pid = fork();
            if (pid == 0) _exit(0);
            ZBrwmutexUnlock(&builtin->rwmux);
            starter.join();
            int status = 0;
            const bool child_ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            std::fflush(stderr);
            _exit(waited && child_ok && globcontrol.initialized ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// An error function that waits until the test lets it return.
std::atomic<int> inside_error_function{0};
std::atomic<bool> leave_error_function{false};
int wait_in_error_function(ErrorFuncP) {
    inside_error_function = 1;
    while (!leave_error_function.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}
int return_at_once(ErrorFuncP) { return 0; }

// A child forked while a parent thread is inside an error function, called
// while it reads a definition's dependency list (an unknown name, reported)
// with that list's mutex held: the child reports an error through an error
// function of its own and reads the same list.  0: done; killed by the
// alarm: the child waited for the parent's thread.
TEST_F(Params, AForkedChildReportsAndReadsWhileAParentThreadIsInAnErrorFunction) {
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    PropDefinitionP ps = fresh("A_PARAMTEST_FORKDEP", "a 1");
    ASSERT_NE(ps, nullptr);
    ps->pdepend = strdup_z("A_PARAMTEST_NOT_DEFINED");
    const int warnings = globcontrol.depwarnings;
    globcontrol.depwarnings = 1;
    inside_error_function = 0;
    leave_error_function = false;
    std::thread reporter([&] {
        zkit_errfunc ef = {};
        ef.func = wait_in_error_function;
        ZBparsePropertyDependencies(ps, nullptr, &ef);
        ZBclearPropertyThreadDataSlot(ps, -1, 0);
    });
    while (inside_error_function.load() == 0) std::this_thread::yield();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        zkit_errfunc ef = {};
        ef.func = return_at_once;
        bool ok = ZBerror(&ef, 24) == 0;
        ok = ok && ZBparsePropertyDependencies(ps, nullptr, nullptr) == 0 && ps->ndep == 0;
        _exit(ok ? 0 : 1);
    }
    leave_error_function = true;
    reporter.join();
    globcontrol.depwarnings = warnings;
    expect_child_exits_with_zero(pid);
    ZBdeletePropDefinition(ps, nullptr);
}

TEST_F(Params, ParsedTableSetupAndErrors) {
    PropDefinitionP ps = fresh("A_PARAMTEST_TABLE", "size 3 name {a b}", "size 1");
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(ZBsetupParsedPropParameters(ps, nullptr), 1);
    ASSERT_EQ(ps->nparams, 2);
    EXPECT_STREQ(ps->params[0].name, "size");
    EXPECT_STREQ(ps->params[0].val, "3");
    EXPECT_STREQ(ps->params[0].defaultval, "1");
    EXPECT_EQ(ps->params[1].defaultval, nullptr);
    EXPECT_EQ(ps->params[1].pt, P_STRING);
    EXPECT_EQ(ps->params[1].flags, 0x1u);

    ZBfree(ps->parameters);
    ps->parameters = strdup_z("a 1 b");
    EXPECT_EQ(ZBreparsePropParameters(ps, nullptr), 0);
    EXPECT_EQ(last_error(), 448);
    EXPECT_NE(last_text().find("standard"), std::string::npos);
    ZBfree(ps->parameters);
    ps->parameters = strdup_z("a 1");
    ZBfree(ps->default_parameters);
    ps->default_parameters = strdup_z("{");
    EXPECT_EQ(ZBreparsePropParameters(ps, nullptr), 0);
    EXPECT_EQ(last_error(), 448);
    EXPECT_NE(last_text().find("default"), std::string::npos);

    // Too many pairs: 449 with the count and the name.
    std::string many;
    for (int i = 0; i < 128; i++) many += "p" + std::to_string(i) + " 1 ";
    ZBfree(ps->parameters);
    ps->parameters = strdup_z(many.c_str());
    ZBfree(ps->default_parameters);
    ps->default_parameters = nullptr;
    EXPECT_EQ(ZBreparsePropParameters(ps, nullptr), 0);
    EXPECT_EQ(last_error(), 449);
    EXPECT_NE(last_text().find("128"), std::string::npos);
    EXPECT_NE(last_text().find("A_PARAMTEST_TABLE"), std::string::npos);
    ZBfreeParsedPropParameters(ps);
    ZBdeletePropDefinition(ps, nullptr);
}

TEST_F(Params, ParsedTableEdits) {
    PropDefinitionP ps = fresh("A_PARAMTEST_EDIT");
    ASSERT_NE(ps, nullptr);
    ps->pstatus &= ~PS_PARAMSEDITED;
    EXPECT_EQ(ZBaddPropertyParameter(ps, "size", P_INT, "3", "1", "10", nullptr, nullptr, "the size",
                                     nullptr, 0, 0, nullptr, 1, nullptr),
              0);
    EXPECT_TRUE(ps->pstatus & PS_PARAMSEDITED);
    EXPECT_EQ(ps->params[0].flags, 0x3u);
    EXPECT_EQ(ps->params[0].pv.l, 3);
    EXPECT_EQ(ZBaddPropertyParameter(ps, "mode", -1, "a b", nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, 0, 0, nullptr, 0, nullptr),
              1);
    EXPECT_EQ(ps->params[1].pt, P_STRING);
    // A strict parse failure removes the entry again.
    EXPECT_EQ(ZBaddPropertyParameter(ps, "bad", P_INT, "x", nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, 0, 0, nullptr, 1, nullptr),
              -1);
    EXPECT_EQ(ps->nparams, 2);
    EXPECT_EQ(ZBaddPropertyParameter(ps, "loose", P_INT, "x", nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, 0, 0, nullptr, 0, nullptr),
              2);
    EXPECT_STREQ(ps->params[2].val, "x");
    EXPECT_STREQ(ps->parameters, "size 3 mode {a b} loose x");
    EXPECT_STREQ(ps->default_parameters, "size 3 mode {a b} loose x");

    // Set: unknown name 455; known name reparsed.
    ps->pstatus &= ~PS_PARAMSEDITED;
    EXPECT_EQ(ZBsetPropertyParameter(ps, "nosuch", "1", 0, nullptr), 0);
    EXPECT_EQ(last_error(), 455);
    EXPECT_EQ(ZBsetPropertyParameter(ps, "size", "7", 1, nullptr), 1);
    EXPECT_EQ(ps->params[0].pv.l, 7);
    EXPECT_EQ(ZBsetPropertyParameter(ps, "size", "70", 1, nullptr), 0);  // above maxval
    EXPECT_EQ(last_error(), 471);
    EXPECT_NE(last_text().find("maximum value exceeded"), std::string::npos);
    EXPECT_TRUE(ps->pstatus & PS_PARAMSEDITED);

    // Move with clamping; delete.
    ps->pstatus &= ~PS_PARAMSEDITED;
    EXPECT_EQ(ZBmovePropertyParameter(ps, "size", 99, nullptr), 1);
    EXPECT_STREQ(ps->params[2].name, "size");
    EXPECT_TRUE(ps->pstatus & PS_PARAMSEDITED);
    EXPECT_EQ(ZBmovePropertyParameter(ps, "size", 0, nullptr), 1);
    EXPECT_STREQ(ps->params[0].name, "size");
    EXPECT_EQ(ZBmovePropertyParameter(ps, "mode", -1, nullptr), 1);
    EXPECT_STREQ(ps->params[2].name, "mode");
    EXPECT_EQ(ZBmovePropertyParameter(ps, "none", 0, nullptr), 0);

    // Dup: unique names, clamped position, texts rebuilt.
    ASSERT_EQ(ZBdupPropertyParameter(ps, "size", 1, nullptr), 1);
    EXPECT_STREQ(ps->params[1].name, "size2");
    ASSERT_EQ(ZBdupPropertyParameter(ps, "size2", 50, nullptr), 1);
    EXPECT_STREQ(ps->params[3].name, "size3");  // clamped to the former last position
    EXPECT_STREQ(ps->params[4].name, "mode");
    EXPECT_STREQ(ps->parameters, "size 70 size2 70 loose x size3 70 mode {a b}");
    EXPECT_STREQ(ps->default_parameters, "size 3 size2 3 loose x size3 3 mode {a b}");

    ps->pstatus &= ~PS_PARAMSEDITED;
    EXPECT_EQ(ZBdeletePropertyParameter(ps, "size2", nullptr), 1);
    EXPECT_TRUE(ps->pstatus & PS_PARAMSEDITED);
    EXPECT_EQ(ps->nparams, 4);
    EXPECT_EQ(ps->params[4].pt, -1);
    EXPECT_EQ(ZBdeletePropertyParameter(ps, "size2", nullptr), 0);
    EXPECT_STREQ(ps->parameters, "size 70 loose x size3 70 mode {a b}");

    ZBfreeParsedPropParameters(ps);
    EXPECT_EQ(ps->nparams, 0);
    ZBdeletePropDefinition(ps, nullptr);
}

// The lists rebuilt from the table short of memory are whole or kept: run
// in a child whose address space is held to a margin, the rebuild either
// makes both lists from the table, or fails with error 1 and leaves both as
// they were; it never loses a list and reports success.  The values are
// large, so that the margins run out part-way through.
TEST_F(Params, TableListsRebuiltShortOfMemoryAreWholeOrKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    PropDefinitionP ps = fresh("A_PARAMTEST_REBUILDMEM");
    ASSERT_NE(ps, nullptr);
    const std::string big(40 << 10, 'v');
    ASSERT_EQ(ZBaddPropertyParameter(ps, "first", -1, big.c_str(), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, 0, 0, nullptr, 0, nullptr),
              0);
    ASSERT_EQ(ZBaddPropertyParameter(ps, "second", -1, big.c_str(), nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0, 0, nullptr, 0, nullptr),
              1);
    // (a value set in the table alone: the rebuild changes the standard list)
    const std::string other(120 << 10, 'w');
    ASSERT_EQ(ZBsetPropertyParameter(ps, "second", other.c_str(), 0, nullptr), 1);
    const std::string old_std = ps->parameters, old_def = ps->default_parameters;
    const std::string new_std = "first " + big + " second " + other;
    ASSERT_NE(old_std, new_std);
    // (the child's exit status: 0 both lists rebuilt, 1 a failure with error
    // 1 that kept both, 2 a list lost or changed by a failure, 3 a success
    // with a list lost)
    auto run = [&](long margin) {
        return zbtest::outcome_in_child(margin, [&] {
            ZBresetError(-1);
            const int r = ZBrestoreSimplePropParameters(ps, nullptr);
            // (compared without allocating: the child has no room)
            auto is = [](const char *now, const std::string &want) {
                return now && std::strcmp(now, want.c_str()) == 0;
            };
            const bool def_kept = is(ps->default_parameters, old_def);
            if (r == 1) return is(ps->parameters, new_std) && def_kept ? 0 : 3;
            return ZBgetLastError(0, nullptr, 0) == 1 && is(ps->parameters, old_std) && def_kept ? 1 : 2;
        });
    };
    const int failed = zbtest::sweep_margins("rebuild", 1L << 20, 64, run);
    EXPECT_GE(failed, 1);
    EXPECT_LT(failed, 65);
    ZBfreeParsedPropParameters(ps);
    ZBdeletePropDefinition(ps, nullptr);
}

TEST_F(Params, UniqueNames) {
    PropDefinitionP ps = fresh("A_PARAMTEST_UNIQUE");
    ASSERT_NE(ps, nullptr);
    struct { const char *have, *dup, *want; } cases[] = {
        {"size", "size", "size2"}, {"size2", "size2", "size3"}, {"a9b", "a9b", "a10b"}};
    for (auto &c : cases) {
        ZBfreeParsedPropParameters(ps);
        ZBaddPropertyParameter(ps, c.have, -1, "1", nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, 0, nullptr, 0, nullptr);
        ASSERT_EQ(ZBdupPropertyParameter(ps, c.dup, -1, nullptr), 1);
        EXPECT_STREQ(ps->params[1].name, c.want) << c.have;
    }
    // "size" with "size2" already present becomes "size3".
    ZBfreeParsedPropParameters(ps);
    for (const char *n : {"size", "size2"})
        ZBaddPropertyParameter(ps, n, -1, "1", nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, 0, nullptr, 0, nullptr);
    ASSERT_EQ(ZBdupPropertyParameter(ps, "size", -1, nullptr), 1);
    EXPECT_STREQ(ps->params[2].name, "size3");
    ZBfreeParsedPropParameters(ps);
    ZBdeletePropDefinition(ps, nullptr);
}

struct ValidateCase {
    const char *what;
    int type;
    const char *value;
    const char *minval, *maxval, *regexp;
    uint32_t constraints;
    int ok;
    const char *reason;  // with 471
    int error;           // other than 471
};

class Validate : public Params {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/zbparamXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        int fd = open((dir + "/file").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        fd = open((dir + "/ro").c_str(), O_CREAT | O_WRONLY, 0400);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    }
    void TearDown() override {
        unlink((dir + "/file").c_str());
        unlink((dir + "/ro").c_str());
        rmdir((dir + "/sub").c_str());
        rmdir(dir.c_str());
    }
    int run(const ValidateCase &c, std::string value) {
        PropParam e;
        ZBinitParsedPropParameter(&e);
        e.flags = 0x1;
        e.pt = static_cast<PropValueType>(c.type);
        e.name = strdup_z("par");
        e.val = c.value ? strdup_z(value.c_str()) : nullptr;
        e.minval = c.minval ? strdup_z(c.minval) : nullptr;
        e.maxval = c.maxval ? strdup_z(c.maxval) : nullptr;
        e.regexp = c.regexp ? strdup_z(c.regexp) : nullptr;
        e.constraints = c.constraints;
        ZBgetLastError(1, nullptr, 0);
        int r = ZBvalidateParameter(&e, nullptr, nullptr);
        e.flags |= 0x1;
        ZBfreeParsedPropParameter(&e, nullptr);
        return r;
    }
};

TEST_F(Validate, Table) {
    const bool root = geteuid() == 0;
    const ValidateCase cases[] = {
        {"blank under 0x10", P_STRING, "  ", nullptr, nullptr, nullptr, 0x10, 0,
         "value cannot be empty", 0},
        {"blank allowed", P_STRING, "", nullptr, nullptr, nullptr, 0, 1, nullptr, 0},
        {"below min", P_INT, "2", "3", nullptr, nullptr, 0, 0, "minimum value exceeded", 0},
        {"above max", P_DOUBLE, "2.5", nullptr, "2", nullptr, 0, 0, "maximum value exceeded", 0},
        {"in range", P_INT, "5", "3", "9", nullptr, 0, 1, nullptr, 0},
        {"regexp matches", P_STRING, "abc", nullptr, nullptr, "^a.*", 0, 1, nullptr, 0},
        {"regexp does not match", P_STRING, "xbc", nullptr, nullptr, "^a.*", 0, 0,
         "regular expression does not match", 0},
        {"regexp does not compile", P_STRING, "abc", nullptr, nullptr, "a(b", 0, 0, nullptr, 430},
        {"unparsable", P_INT, "x", nullptr, nullptr, nullptr, 0, 0, nullptr, -1},
        {"stdout readable", P_DISKFILE, "stdout", nullptr, nullptr, nullptr, 0x80, 0,
         "file not readable", 0},
        {"stdout writable", P_DISKFILE, "stdout", nullptr, nullptr, nullptr, 0x100, 1, nullptr, 0},
        {"stdin writable", P_DISKFILE, "stdin", nullptr, nullptr, nullptr, 0x100, 0,
         "file not writable", 0},
        {"stdin directory", P_DISKFILE, "stdin", nullptr, nullptr, nullptr, 0x400, 0,
         "not a directory", 0},
        {"new file in writable dir", P_DISKFILE, "@/new", nullptr, nullptr, nullptr, 0x100, 1,
         nullptr, 0},
        {"new file in missing dir", P_DISKFILE, "@/none/new", nullptr, nullptr, nullptr, 0x100, 0,
         "directory not writable", 0},
        {"must exist", P_DISKFILE, "@/new", nullptr, nullptr, nullptr, 0x20, 0,
         "file does not exist", 0},
        {"exists", P_DISKFILE, "@/file", nullptr, nullptr, nullptr, 0x20, 1, nullptr, 0},
        {"must not exist", P_DISKFILE, "@/file", nullptr, nullptr, nullptr, 0x40, 0,
         "file does exist", 0},
        {"regular", P_DISKFILE, "@/file", nullptr, nullptr, nullptr, 0x200, 1, nullptr, 0},
        {"dir is not regular", P_DISKFILE, "@/sub", nullptr, nullptr, nullptr, 0x200, 0,
         "not a regular file", 0},
        {"stat fails", P_DISKFILE, "@/new", nullptr, nullptr, nullptr, 0x200, 0,
         "cannot get file stats", 0},
        {"directory", P_DISKFILE, "@/sub", nullptr, nullptr, nullptr, 0x400, 1, nullptr, 0},
        {"file is no directory", P_DISKFILE, "@/file", nullptr, nullptr, nullptr, 0x400, 0,
         "not a directory", 0},
        {"read-only file", P_DISKFILE, "@/ro", nullptr, nullptr, nullptr, 0x100,
         root ? 1 : 0, root ? nullptr : "file not writable", 0},
        {"pipe without constraints", P_DISKFILE, "|touch @/x", nullptr, nullptr, nullptr, 0, 0,
         "not a regular file", 0},
        {"pipe, writable", P_DISKFILE, "| cat", nullptr, nullptr, nullptr, 0x100, 0,
         "not a regular file", 0},
        {"list", P_STRING, "a {b c} d", nullptr, nullptr, nullptr, 0x800, 1, nullptr, 0},
        {"broken list", P_STRING, "a {b", nullptr, nullptr, nullptr, 0x800, 0,
         "is not a properly formed list", 0},
        {"integers", P_STRING, "1 -2 30", nullptr, nullptr, nullptr, 0x4000, 1, nullptr, 0},
        {"not integers", P_STRING, "1 x", nullptr, nullptr, nullptr, 0x4000, 0,
         "is not an integer", 0},
        {"property", P_STRING, "E_SMILES", nullptr, nullptr, nullptr, 0x1000, 1, nullptr, 0},
        {"empty property", P_STRING, "", nullptr, nullptr, nullptr, 0x1000, 1, nullptr, 0},
        {"unknown property", P_STRING, "no such thing", nullptr, nullptr, nullptr, 0x1000, 0,
         "is not a known property", 0},
        {"property list", P_STRING, "E_SMILES A_ELEMENT", nullptr, nullptr, nullptr, 0x2000, 1,
         nullptr, 0},
        {"bad property list", P_STRING, "E_SMILES 1+2", nullptr, nullptr, nullptr, 0x2000, 0,
         "is not a known property", 0},
    };
    for (const auto &c : cases) {
        std::string v = c.value ? c.value : "";
        for (size_t p; (p = v.find('@')) != std::string::npos;) v.replace(p, 1, dir);
        int r = run(c, v);
        EXPECT_EQ(r, c.ok) << c.what;
        if (c.reason) {
            EXPECT_EQ(last_error(), 471) << c.what;
            EXPECT_NE(last_text().find(c.reason), std::string::npos) << c.what << ": " << last_text();
            EXPECT_NE(last_text().find("`par'"), std::string::npos) << c.what;
        } else if (c.error > 0) {
            EXPECT_EQ(last_error(), c.error) << c.what;
        }
    }
    EXPECT_NE(access((dir + "/x").c_str(), F_OK), 0);  // the pipe never ran
}

class CheckSet : public Params {};

TEST_F(CheckSet, WithoutThreadSlotAndInvalidProperty) {
    PropDefinitionP ps = fresh("A_PARAMTEST_CHECK", "a 1");
    ASSERT_NE(ps, nullptr);
    // Every data slot taken by other threads.
    PropertyThreadData saved[ZB_MAXPROPTHREADS];
    std::memcpy(saved, ps->ptdata, sizeof saved);
    for (int i = 0; i < ZB_MAXPROPTHREADS; i++) {
        ps->ptdata[i].tid = static_cast<pthread_t>(0x1000 + i);
        ps->ptdata[i].flags = 0;
    }
    EXPECT_EQ(ZBcheckParameterSet(ps, nullptr, "a 2", 0, nullptr, nullptr), -1);
    std::memcpy(ps->ptdata, saved, sizeof saved);

    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    int nn = -1;
    EXPECT_EQ(ZBcheckParameterSet(ps, reinterpret_cast<zkit_majorobj *>(ens), "b 2", 0, nullptr,
                                  &nn),
              2);
    EXPECT_EQ(nn, 1);
    char **mine = ZBgetPropParameterFieldPtr(N("A_PARAMTEST_CHECK"));
    EXPECT_STREQ(*mine, "b 2 a 1");
    EXPECT_STREQ(ps->parameters, "b 2 a 1");  // installed from slot 0
    EXPECT_EQ(ps->nparams, 2);
    zbtest_free_ens(ens);
    ZBfreeParsedPropParameters(ps);
    ZBdeletePropDefinition(ps, nullptr);
}

TEST_F(CheckSet, AgainstTheListAValidValueWasComputedWith) {
    PropDefinitionP ps = fresh("E_PARAMTEST_VALID", "size 3 name C");
    ASSERT_NE(ps, nullptr);
    ps->pobjclass = P_ENS;
    ps->pvtype = P_INT;
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBattachPropPS(ps, major, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 1);
    char *&used = pac.ctl->propdesc[pac.slot].metadata.parameters;
    auto set_used = [&](const char *text) {
        ZBfree(used);
        used = text ? strdup_z(text) : nullptr;
    };
    struct {
        const char *used;
        const char *want;
        int force;
        int result;
        int newname;
    } cases[] = {
        {"size 3 name C", "size 3", 0, 1, 0},
        {"size 3 name C", "NAME C", 0, 1, 0},    // names are case-blind
        {"size 3 name C", "name c", 0, 0, 0},    // values are not
        {"size 3 name C", "size 4", 0, 0, 0},
        {"size 3 name C", "", 0, 1, 0},          // blank wanted list
        {"size 3 name C", "depth 2", 0, 1, 1},   // a name the used list lacks
        {nullptr, "size 3", 0, 1, 0},            // blank used list
        {nullptr, "size 3", 1, 0, 0},            // ... unless forced
        {"size 3 name C", "size 3 name", 0, -1, 0},  // odd list
    };
    for (const auto &c : cases) {
        set_used(c.used);
        int nn = -1;
        EXPECT_EQ(ZBcheckParameterSet(ps, major, c.want, c.force, nullptr, &nn), c.result)
            << (c.used ? c.used : "(none)") << " / " << c.want << " force " << c.force;
        EXPECT_EQ(nn, c.newname) << c.want;
    }
    // A differing value is installed: the thread's list asks for it now.
    set_used("size 3 name C");
    ASSERT_EQ(ZBcheckParameterSet(ps, major, "size 5", 0, nullptr, nullptr), 0);
    char **mine = ZBgetPropParameterFieldPtr(N("E_PARAMTEST_VALID"));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(ZBgetLongPropCompParameter(*mine, "size", 0, nullptr), 5);
    set_used(nullptr);
    ZBfreePropSlot(pac.ctl, pac.slot, nullptr);
    zbtest_free_ens(ens);
    ZBfreeParsedPropParameters(ps);
    ZBdeletePropDefinition(ps, nullptr);
}

// The list field of a definition named by its code or by its name is the
// calling thread's own list of it, in the first thread and in a new one;
// an unknown code or name has none.
TEST_F(Params, ListFieldOfACodeOrANameIsTheThreadsOwn) {
    PropDefinitionP ps = fresh("E_PARAMFIELD", "alpha=1");
    ASSERT_NE(ps, nullptr);
    const struct {
        PropArg prop;
        bool found;
    } cases[] = {{static_cast<PropArg>(ZBgetPropCode(ps)), true},
                 {N("E_PARAMFIELD"), true},
                 {0, false},
                 {ZB_PROPARG_NAME_MIN - 1, false},
                 {N("E_NOPARAMFIELD"), false}};
    auto check = [&](const char *where) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << where << ' ' << c.prop);
            char **field = ZBgetPropParameterFieldPtr(c.prop);
            if (!c.found) {
                EXPECT_EQ(field, nullptr);
                continue;
            }
            const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
            ASSERT_GE(slot, 0);
            EXPECT_EQ(field, &ps->ptdata[slot].parameters);
        }
    };
    check("first thread");
    std::thread([&] {
        check("new thread");
        ZBclearPropertyThreadDataSlot(ps, -1, 0);
    }).join();
    ZBdeletePropDefinition(ps, nullptr);
}

}  // namespace
