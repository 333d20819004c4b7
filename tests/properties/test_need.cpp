// The on-demand computation driver: resolution, answers from valid slots,
// forced and default computations, dispatch on the function type, origins,
// the second pass of multiple requests, the fault and timeout guards, the
// nesting limit and the failure memory.
#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/zkit_global_int.h"
#include "zb_child.h"
#include "zb_memlimit.h"
#include "zb_objfree.h"
#include "zb_propslots.h"
#include "zb_xdrbytes.h"

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer does not follow a jump out of a signal handler: under
// it the guards are tested with computations that do not fault.
#define ZB_UNDER_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZB_UNDER_ASAN 1  // the timer's signal thread is not known to the sanitizer
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZB_UNDER_ASAN 1
#endif
#endif

namespace {

std::atomic<int> calls{0};
thread_local int tcalls = 0;

int set_42(PropAccessP pac) {
    calls++;
    tcalls++;
    return ZBreplaceLongPacValue(pac, reinterpret_cast<zkit_chemobj *>(pac->ctl->father), 42,
                                 pac->errfunc);
}
int fail_plain(PropAccessP) {
    calls++;
    return 0;
}
int fail_own_message(PropAccessP pac) {
    calls++;
    return ZBerror(pac->errfunc, 24);
}
int raise_segv(PropAccessP) {
    raise(SIGSEGV);
    return 1;
}
int throw_bad_alloc(PropAccessP) {
    calls++;
    throw std::bad_alloc();
}
int throw_other(PropAccessP) {
    calls++;
    throw std::runtime_error("thrown by a compute function");
}
int raise_fpe(PropAccessP) {
    raise(SIGFPE);
    return 1;
}
int raise_bus(PropAccessP) {
    raise(SIGBUS);
    return 1;
}
int raise_ill(PropAccessP) {
    raise(SIGILL);
    return 1;
}
int partial_then_segv(PropAccessP p) {
    ZBreplaceLongPacValue(p, reinterpret_cast<zkit_chemobj *>(p->ctl->father), 7, p->errfunc);
    p->ctl->propdesc[p->slot].metadata.flags |= 0x40;
    raise(SIGSEGV);
    return 1;
}
// Busy for one second of the process's processor time, the clock the
// computation timeout runs on: on a loaded machine a wall-clock bound could
// end before a 0.2 s processor-time timeout fires.
int run_one_cpu_second(PropAccessP) {
    auto cpu = [] {
        struct timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec + ts.tv_nsec * 1e-9;
    };
    const double end = cpu() + 1.0;
    const auto wall_end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cpu() < end && std::chrono::steady_clock::now() < wall_end) {
    }
    return 1;
}
// A computation whose nested computation faults: it goes on, and a fault
// of its own afterwards is caught by its own guard still.
int nested_then_own_fault(PropAccessP p) {
    if (ZBneed(ZBPROP("E_TESTSEGV"), p->ctl->father, 0x10, nullptr, nullptr) != 0) return 1;
    if (ZBneed(ZBPROP("E_TESTCALC"), p->ctl->father, 0x10, nullptr, nullptr) != 1) return 1;
    raise(SIGSEGV);
    return 1;
}
// Asks for an answered value over and over until its timeout ends it: most
// timeouts come while a nested request is counted in or out.
int nested_requests_until_timeout(PropAccessP p) {
    const auto wall_end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < wall_end)
        for (int i = 0; i < 1000; i++) ZBneed(ZBPROP("E_TESTA"), p->ctl->father, 0, nullptr, nullptr);
    return 1;
}
int recurse(PropAccessP p) {
    calls++;
    return ZBneedPS(p->ps, p->ctl->father, nullptr, 0x10, p->errfunc, nullptr);
}
std::atomic<int> inside{0}, release_wait{0};
int wait_for_release(PropAccessP) {
    inside = 1;
    while (!release_wait) std::this_thread::yield();
    return 1;
}
// Under way until the test lets it go.
std::atomic<int> held{0};
std::atomic<bool> let_go{false};
int hold_until_let_go(PropAccessP p) {
    held = 1;
    while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return set_42(p);
}
// Under way until the test lets it go, then the work of a computation
// nested in it: an ensemble decoded, a request on it and its destruction
// (each result kept).
std::atomic<int> late_held{0};
std::atomic<bool> late_go{false};
std::atomic<int> late_decoded{-1}, late_nested{-1}, late_destroyed{-1};
int nested_work_when_let_go(PropAccessP p) {
    late_held = 1;
    while (!late_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    late_decoded = e != nullptr;
    late_nested = e ? ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(e), 0x10, nullptr, nullptr) : 0;
    late_destroyed = e ? ZBdestroyEns(e, nullptr) : 0;
    return set_42(p);
}
// Under way until the test lets it go, then forks: the child decodes in a
// thread of its own and computes, and ends with 0 when both went through
// (its status kept).
std::atomic<int> fork_status{-1};
int fork_when_let_go(PropAccessP p) {
    late_held = 1;
    while (!late_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        zkit_ens *d = nullptr;
        std::thread([&d] { d = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr); }).join();
        const int r = d ? ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(d), 0x10, nullptr, nullptr) : 0;
        _exit(r == 1 ? 0 : 1);
    }
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    fork_status = status;
    return set_42(p);
}
// Shuts the library down from inside its own computation.
std::atomic<int> shutdown_inside_error{-1}, initialized_after_inside{-1};
char shutdown_inside_text[512];
int shut_down_inside(PropAccessP p) {
    ZBshutdown();
    initialized_after_inside = globcontrol.initialized;
    shutdown_inside_error = zbtest_last_error(shutdown_inside_text, sizeof shutdown_inside_text);
    return set_42(p);
}
// Whether the library is still started once the process's exit handlers
// have run (made before the library was started, so destroyed after its
// exit handler ran); a child whose library is not as wanted ends with 4.
struct StartedAfterExit {
    int want = -1;
    ~StartedAfterExit() {
        if (want >= 0 && globcontrol.initialized != want) _exit(4);
    }
} started_after_exit;
// Ends the process with 3 should its exit stall.
void end_stalled_exit() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(3);
    }).detach();
}
// Installs a host handler for SIGFPE while its guard runs, as a host's
// callback could.
void host_handler(int);
int install_host_inside(PropAccessP p) {
    struct sigaction h;
    std::memset(&h, 0, sizeof h);
    h.sa_handler = host_handler;
    h.sa_flags = SA_RESTART;
    sigemptyset(&h.sa_mask);
    sigaddset(&h.sa_mask, SIGTERM);
    sigaction(SIGFPE, &h, nullptr);
    return set_42(p);
}
// Computing E_TESTB destroys the slot of E_TESTA.
int destroy_a(PropAccessP pac) {
    calls++;
    PropAccess a;
    if (ZBneedValid(ZBPROP("E_TESTA"), pac->ctl->father, nullptr, &a))
        ZBfreePropSlot(a.ctl, a.slot, nullptr);
    return set_42(pac);
}

// A trusted computation (no guard of its own) that notes whether the
// toolkit's fault handler is in place while it runs, then raises SIGSEGV:
// run between the guards of one request, the fault is the host's.
void host_handler(int);
thread_local int peeked = -1;  // 1 the toolkit's handler, 0 the host's, -1 not run
std::atomic<int> peeks{0};
int peek_then_raise(PropAccessP p) {
    struct sigaction now;
    sigaction(SIGSEGV, nullptr, &now);
    peeked = now.sa_handler == host_handler ? 0 : 1;
    peeks++;
    raise(SIGSEGV);
    return set_42(p);
}

std::atomic<int> counted_a{0}, counted_ab{0}, counted_c{0}, counted_self{0};
int count_a(PropAccessP p) { return counted_a++, set_42(p); }
int count_self(PropAccessP p) { return counted_self++, set_42(p); }
int count_ab(PropAccessP p) { return counted_ab++, set_42(p); }
int count_c(PropAccessP p) { return counted_c++, set_42(p); }

PropDefinitionP def_c(const char *name, PropComputeFunc f, PropObjectClass cls = P_ENS,
                      PropFunctionType type = PF_C) {
    PropDefinitionP d = zbtest_def(name, cls, P_INT, "0");
    d->pftype = type;
    d->computefunc = f;
    return d;
}

// Death tests of this scope run in re-executed children ("threadsafe"), the
// style before is back at the scope's end.
struct ThreadsafeDeathTests {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, style); }
    ThreadsafeDeathTests(const ThreadsafeDeathTests &) = delete;
    ThreadsafeDeathTests &operator=(const ThreadsafeDeathTests &) = delete;
};

class Need : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        def_c("E_TESTCALC", set_42);
        def_c("A_TESTCALC", set_42, P_ATOM);
        def_c("E_TESTFAIL", fail_plain);
        def_c("E_TESTOWNMSG", fail_own_message);
        def_c("E_TESTDEFAULT", set_42, P_ENS, PF_DEFAULT);
        def_c("E_TESTNONE", nullptr, P_ENS, PF_NONE);
        def_c("E_TESTNOFUNC", nullptr, P_ENS, PF_C);
        def_c("E_TESTSCRIPT", nullptr, P_ENS, PF_PYTHONSCRIPT);
        def_c("E_TESTSOAP", set_42, P_ENS, PF_SOAP);
        def_c("E_TESTMAIL", set_42, P_ENS, PF_MAIL);
        def_c("E_TESTSEGV", raise_segv);
        def_c("E_TESTTHROW", throw_bad_alloc);
        def_c("E_TESTTHROWX", throw_other);
        def_c("E_TESTFPE", raise_fpe);
        def_c("E_TESTBUS", raise_bus);
        def_c("E_TESTILL", raise_ill);
        def_c("E_TESTPARTIAL", partial_then_segv);
        def_c("E_TESTSLOW", run_one_cpu_second)->ptimeout = 0.2;
        def_c("E_TESTRECURSE", recurse);
        def_c("E_TESTNESTED", nested_then_own_fault);
        def_c("E_TESTA", set_42);
        def_c("E_TESTWAIT", wait_for_release);
        def_c("E_TESTHOLD", hold_until_let_go);
        def_c("E_TESTSHUTINSIDE", shut_down_inside);
        def_c("E_TESTLATE", nested_work_when_let_go);
        def_c("E_TESTFORKLATE", fork_when_let_go);
        def_c("E_TESTB", destroy_a);
        def_c("E_TESTHOSTIN", install_host_inside);
        def_c("E_TESTPRE", set_42)->pprecompute = ZBdupString("E_TESTA, E_TESTCALC", nullptr);
        def_c("E_TESTPEEK", peek_then_raise)->pflags |= TRUSTED;
        // dependencies computed before the property's own guard opens
        def_c("E_TESTPEEKFIRST", set_42)->pprecompute = ZBdupString("E_TESTPEEK, E_TESTCALC", nullptr);
        def_c("E_TESTDEPHELD", set_42)->pprecompute = ZBdupString("E_TESTCALC, E_TESTPEEK", nullptr);
        def_c("E_TESTDEPFAULT", set_42)->pprecompute =
            ZBdupString("E_TESTCALC, E_TESTSEGV, E_TESTPEEK", nullptr);
        def_c("E_TESTDEPOWN", raise_fpe)->pprecompute = ZBdupString("E_TESTCALC, E_TESTSEGV", nullptr);
        def_c("E_TESTIND", nullptr, P_ENS, PF_NONE)->pindirect = ZBdupString("E_TESTCALC", nullptr);
        def_c("E_TESTINDNONE", nullptr, P_ENS, PF_NONE)->pindirect =
            ZBdupString("E_TESTA", nullptr);
        // definitions that need each other, to compute first or through
        def_c("E_TESTINDCYC1", nullptr, P_ENS, PF_NONE)->pindirect = ZBdupString("E_TESTINDCYC2", nullptr);
        def_c("E_TESTINDCYC2", nullptr, P_ENS, PF_NONE)->pindirect = ZBdupString("E_TESTINDCYC1", nullptr);
        def_c("E_TESTPRECYC1", set_42)->pprecompute = ZBdupString("E_TESTPRECYC2", nullptr);
        def_c("E_TESTPRECYC2", set_42)->pprecompute = ZBdupString("E_TESTPRECYC1", nullptr);
        def_c("E_TESTMIXCYC1", nullptr, P_ENS, PF_NONE)->pindirect = ZBdupString("E_TESTMIXCYC2", nullptr);
        def_c("E_TESTMIXCYC2", set_42)->pprecompute = ZBdupString("E_TESTMIXCYC1", nullptr);
        def_c("E_TESTSELFIND", nullptr, P_ENS, PF_NONE)->pindirect = ZBdupString("E_TESTSELFIND", nullptr);
        def_c("E_TESTPRESELF", count_self)->pprecompute = ZBdupString("E_TESTCALC E_TESTPRESELF", nullptr);
        // a list of properties to compute first that is longer than 1 KiB:
        // the cut at 1023 bytes falls inside E_TESTCNTAB, making E_TESTCNTA
        def_c("E_TESTCNTA", count_a);
        def_c("E_TESTCNTAB", count_ab);
        def_c("E_TESTCNTC", count_c);
        std::string list(1012, ' ');
        for (size_t i = 0; i + 11 <= list.size(); i += 11) list.replace(i, 10, "E_TESTCALC");
        list += " E_TESTCNTAB E_TESTCNTC";
        def_c("E_TESTPRELONG", set_42)->pprecompute = ZBdupString(list.c_str(), nullptr);
    }
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        calls = 0;
        zbtest_last_error();
    }
    void TearDown() override {
        ZBfreeFailureMemory(&major()->failure_memory, nullptr);
        zbtest_release_ens(ens);
    }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    static PropDefinitionP def(const char *n) { return ZBgetPropDefinition(ZBPROP(n), 2); }
    long value(const PropAccess &pac) { return ens->pval[pac.slot].l; }
    unsigned origin(const PropAccess &pac) { return pac.ctl->propdesc[pac.slot].status.origin; }
    zkit_ens *ens = nullptr;
};

TEST_F(Need, ResolutionByCodeAndName) {
    PropAccess pac;
    pac.slot = 5;
    uint32_t max = globcontrol.propdb.maxcode;
    EXPECT_EQ(ZBneed(ZBPROP(max + 1), major(), 0, nullptr, &pac), 0);
    EXPECT_EQ(zbtest_last_error(), 43);
    EXPECT_EQ(pac.slot, -1);
    EXPECT_EQ(ZBneed(ZBPROP(0xFFFFF), major(), 0, nullptr, &pac), 0);  // never an address
    EXPECT_EQ(zbtest_last_error(), 43);
    EXPECT_EQ(ZBneed(ZBPROP("NO_SUCH"), major(), 0, nullptr, &pac), 0);
    EXPECT_EQ(zbtest_last_error(), 44);

    PropAccess byname, bycode;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0, nullptr, &byname), 1);
    ASSERT_EQ(ZBneed(ZBPROP(def("E_TESTCALC")->pid), major(), 0, nullptr, &bycode), 1);
    EXPECT_EQ(byname.slot, bycode.slot);
    EXPECT_EQ(byname.ctl, bycode.ctl);
    EXPECT_EQ(value(byname), 42);
    EXPECT_EQ(origin(byname), static_cast<unsigned>(PROPORIGIN_CALC));
    EXPECT_EQ(calls, 1);
}

TEST_F(Need, ValidSlotsForcingAndCheckOnly) {
    PropAccess pac;
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0x20000, nullptr, &pac), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(zbtest_last_error(), 0);
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0, nullptr, &pac), 1);
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, &pac), 1);
    EXPECT_EQ(calls, 2);
    pac.ctl->propdesc[pac.slot].status.virtualprop = 1;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, &pac), 1);
    EXPECT_EQ(calls, 2);
    pac.ctl->propdesc[pac.slot].status.virtualprop = 0;
    // Default modes: 1 fills with defaults, 3 resets a valid slot.
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0x3, nullptr, &pac), 1);
    EXPECT_EQ(value(pac), 0);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTA"), major(), 0x1, nullptr, &pac), 1);
    EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_DEFAULT));
    EXPECT_EQ(calls, 2);
    // Mode 2 uses defaults only without a method.
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTNONE"), major(), 0x2, nullptr, &pac), 1);
    EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_DEFAULT));
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTB"), major(), 0x2, nullptr, &pac), 1);
    EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_CALC));
}

TEST_F(Need, OneObjectAndNewInstance) {
    PropAccess pac;
    zbtest_add_atom(ens);
    zbtest_add_atom(ens);
    ASSERT_EQ(ZBneed(ZBPROP("A_TESTCALC"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(ZBneedPS(def("A_TESTCALC"), major(), ens->a.first, 0x2000, nullptr, &pac), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(pac.localcp, ens->a.first);
    int first = pac.slot;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0, nullptr, &pac), 1);
    first = pac.slot;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10000, nullptr, &pac), 1);
    EXPECT_NE(pac.slot, first);
    EXPECT_EQ(calls, 4);
}

TEST_F(Need, DispatchOnFunctionType) {
    PropAccess pac;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTDEFAULT"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_DEFAULT));
    EXPECT_EQ(calls, 0);
    struct Case {
        const char *name;
        int flags;
        int result;
        int error;
    } cases[] = {
        {"E_TESTNONE", 0, 0, 238},     {"E_TESTNONE", 0x80, 0, 0},
        {"E_TESTNONE", 0x1000, 1, 0}, {"E_TESTNOFUNC", 0, 0, 256},
        {"E_TESTSCRIPT", 0, 0, 49},   {"E_TESTSOAP", 0, 0, 30},
        {"E_TESTFAIL", 0, 0, 49},     {"E_TESTOWNMSG", 0, 0, 24},
        {"E_TESTFAIL", 0x1000, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        zbtest_last_error();
        char text[512];
        EXPECT_EQ(ZBneed(ZBPROP(c.name), major(), c.flags, nullptr, &pac), c.result);
        EXPECT_EQ(zbtest_last_error(text, sizeof text), c.error) << text;
        if (c.error == 30) {
            EXPECT_NE(std::strstr(text, "ZBneed' step 1"), nullptr) << text;
        }
        if (c.result) {
            EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_DEFAULT));
            ZBfreePropSlot(pac.ctl, pac.slot, nullptr);
        }
    }
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTMAIL"), major(), 0, nullptr, &pac), 0);
    int e = zbtest_last_error();
    EXPECT_TRUE(e == 145 || e == 194) << e;
}

TEST_F(Need, OriginsParametersPrecomputeAndIndirect) {
    PropAccess pac;
    // An atom property of an ensemble without atoms.
    ASSERT_EQ(ZBneed(ZBPROP("A_TESTCALC"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_EMPTY));
    EXPECT_EQ(calls, 0);
    // The parameter list in force is kept with the values.
    PropDefinitionP d = def("E_TESTCALC");
    int t = ZBgetCurrentPropertyThreadDataSlot(d);
    ASSERT_GE(t, 0);
    char *old = d->ptdata[t].parameters;
    d->ptdata[t].parameters = const_cast<char *>("mode 3");
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0, nullptr, &pac), 1);
    d->ptdata[t].parameters = old;
    ASSERT_NE(pac.ctl->propdesc[pac.slot].metadata.parameters, nullptr);
    EXPECT_STREQ(pac.ctl->propdesc[pac.slot].metadata.parameters, "mode 3");
    // Precomputed names first.
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPRE"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(ZBneedValid(ZBPROP("E_TESTA"), major(), nullptr, nullptr), 1);
    // Indirect: computing E_TESTCALC does not attach E_TESTIND.
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTIND"), major(), 0, nullptr, &pac), 0);
    EXPECT_EQ(zbtest_last_error(), 239);
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTIND"), major(), 0x1000, nullptr, &pac), 1);
    EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_DEFAULT));
}

TEST_F(Need, MultiRecomputesWhatALaterComputationDestroyed) {
    PropAccess a, b;
    ASSERT_EQ(ZBneedMulti(major(), nullptr, ZBPROP("E_TESTA"), 0, &a, ZBPROP("E_TESTB"), 0, &b,
                          ZBPROP(0)),
              1);
    EXPECT_EQ(ZBpacIsValid(&a), 1);
    EXPECT_EQ(ZBneedValid(ZBPROP("E_TESTA"), major(), nullptr, nullptr), 1);
    EXPECT_EQ(calls, 4);  // A, B (which also counts in set_42), A again

    PropAccess c;
    c.slot = 9;
    EXPECT_EQ(ZBneedMulti(major(), nullptr, ZBPROP("E_TESTFAIL"), 0, &a, ZBPROP("E_TESTCALC"), 0,
                          &c, ZBPROP(0)),
              0);
    EXPECT_EQ(c.slot, -1);
    EXPECT_EQ(ZBneedMulti(major(), nullptr, ZBPROP("E_TESTCALC"), 0x10, nullptr, ZBPROP(0)), 1);
}

// Requests by code that the fast path answers: none is computed again, each
// record names its own slot; one computed request among them still makes
// the values it destroyed be computed again.
TEST_F(Need, MultiByCodeFromValidSlotsAndAfterADestroyingOne) {
    const PropArg a = ZBPROP(def("E_TESTA")->pid), c = ZBPROP(def("E_TESTCALC")->pid),
                  b = ZBPROP(def("E_TESTB")->pid);
    PropAccess pa, pc;
    ASSERT_EQ(ZBneedMulti(major(), nullptr, a, 0, &pa, c, 0, &pc, ZBPROP(0)), 1);
    ASSERT_EQ(calls, 2);
    PropAccess qa, qc;
    qa.slot = qc.slot = 7;
    ASSERT_EQ(ZBneedMulti(major(), nullptr, c, 0, &qc, a, 0, &qa, ZBPROP(0)), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(qa.slot, pa.slot);
    EXPECT_EQ(qc.slot, pc.slot);
    EXPECT_EQ(qa.ps, def("E_TESTA"));
    EXPECT_EQ(qc.ps, def("E_TESTCALC"));
    EXPECT_EQ(ZBpacIsValid(&qa), 1);
    EXPECT_EQ(ZBpacIsValid(&qc), 1);

    PropAccess ra, rb;
    ASSERT_EQ(ZBneedMulti(major(), nullptr, a, 0, &ra, b, 0, &rb, ZBPROP(0)), 1);
    EXPECT_EQ(calls, 5);  // B (which also counts in set_42), A again
    EXPECT_EQ(ZBpacIsValid(&ra), 1);
    EXPECT_EQ(ZBneedValid(a, major(), nullptr, nullptr), 1);
}

// More requests than the stack holds records for: every one is answered
// into its own record (or none), and after a failure the records of the
// requests behind it are emptied.
TEST_F(Need, MultiWithManyRequestsFillsEachRecord) {
    PropAccess p[10];
    for (PropAccess &x : p) x.slot = 7;
    auto ask = [&](const char *ninth) {
        return ZBneedMulti(major(), nullptr, ZBPROP("E_TESTA"), 0, &p[0], ZBPROP("E_TESTCALC"), 0,
                           &p[1], ZBPROP("E_TESTA"), 0, nullptr, ZBPROP("E_TESTCALC"), 0x10, &p[2],
                           ZBPROP("E_TESTA"), 0, &p[3], ZBPROP("E_TESTCALC"), 0, &p[4],
                           ZBPROP("E_TESTA"), 0, &p[5], ZBPROP("E_TESTCALC"), 0, &p[6],
                           ZBPROP(ninth), 0, &p[7], ZBPROP("E_TESTA"), 0, &p[8],
                           ZBPROP("E_TESTCALC"), 0, &p[9], ZBPROP(0));
    };
    ASSERT_EQ(ask("E_TESTA"), 1);
    EXPECT_EQ(calls, 3);  // A, CALC, CALC again (forced)
    const char *names[10] = {"E_TESTA", "E_TESTCALC", "E_TESTCALC", "E_TESTA", "E_TESTCALC",
                             "E_TESTA", "E_TESTCALC", "E_TESTA",    "E_TESTA", "E_TESTCALC"};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(ZBpacIsValid(&p[i]), 1) << i;
        ASSERT_NE(p[i].ps, nullptr) << i;
        EXPECT_STREQ(p[i].ps->author.itemname, names[i]) << i;
    }
    for (PropAccess &x : p) x.slot = 7;
    EXPECT_EQ(ask("E_TESTFAIL"), 0);
    EXPECT_EQ(p[6].slot, p[4].slot);  // answered before the failure
    EXPECT_EQ(p[8].slot, -1);
    EXPECT_EQ(p[9].slot, -1);
}

// Refused after a shutdown (and so before any is looked at), more requests
// than the stack holds records for: every request's record is emptied, the
// ones past the stack's room too.  In a child, which the shutdown ends.
TEST_F(Need, MultiRefusedAfterAShutdownEmptiesEveryRecord) {
    EXPECT_EXIT(
        {
            PropAccess p[11];
            for (PropAccess &x : p) x.slot = 7;
            ZBshutdown();
            const PropArg a = ZBPROP("E_TESTA");
            const int r = ZBneedMulti(major(), nullptr, a, 0, &p[0], a, 0, &p[1], a, 0, nullptr,
                                      a, 0, &p[2], a, 0, &p[3], a, 0, &p[4], a, 0, &p[5], a, 0,
                                      &p[6], a, 0, &p[7], a, 0, nullptr, a, 0, &p[8], a, 0, &p[9],
                                      a, 0, &p[10], ZBPROP(0));
            int emptied = 0;
            for (const PropAccess &x : p) emptied += x.slot == -1;
            _exit(r == 0 && emptied == 11 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The steps after a computation: the timing note only for a timed
// definition, the extremes only when the request asks for them; a second
// request of the same kind on the same slot gives the same record.
TEST_F(Need, TimingNoteAndExtremesOnlyWhereAsked) {
    def_c("E_TESTTIMED", set_42)->pflags |= TIMING;
    def_c("E_TESTUNTIMED", set_42);
    struct Case {
        const char *name;
        int flags;
        bool note, extremes;
    } cases[] = {
        {"E_TESTUNTIMED", 0x10, false, false},
        {"E_TESTTIMED", 0x10, true, false},
        {"E_TESTUNTIMED", 0x10 | 0x100, false, true},
        {"E_TESTTIMED", 0x10 | 0x100, true, true},
        {"E_TESTUNTIMED", 0x10, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        for (int round = 0; round < 2; round++) {
            PropAccess pac;
            ASSERT_EQ(ZBneed(ZBPROP(c.name), major(), c.flags, nullptr, &pac), 1);
            ASSERT_GE(pac.slot, 0);
            EXPECT_EQ(value(pac), 42);
            const zkit_propdesc &d = pac.ctl->propdesc[pac.slot];
            EXPECT_EQ(d.status.origin, static_cast<unsigned>(PROPORIGIN_CALC));
            const char *info = d.metadata.info;
            EXPECT_EQ(info != nullptr && std::strncmp(info, "runtime ", 8) == 0, c.note);
            EXPECT_EQ(d.status.maxvalid && d.status.minvalid, c.extremes);
        }
    }
}

TEST_F(Need, NestingLimit) {
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTRECURSE"), major(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 101);
    char text[512];
    zbtest_last_error(text, sizeof text);
    EXPECT_NE(std::strstr(text, "Suspect recursive call in computation of property E_TESTRECURSE"),
              nullptr)
        << text;
    int s = ZBgetCurrentThreadComputationSlot(1, 1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(globcontrol.threadslots[s].depth, 0);
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0, nullptr, nullptr), 1);
}

// A cycle of definitions that need each other ends at the nesting limit:
// through an indirection the request fails, a precomputation's failure is
// ignored and the property computes; the thread's depth is back at zero.
TEST_F(Need, DefinitionsNeedingEachOtherEndAtTheNestingLimit) {
    struct Case {
        const char *name;
        int result;
    } cases[] = {
        {"E_TESTINDCYC1", 0}, {"E_TESTSELFIND", 0}, {"E_TESTPRECYC1", 1},
        {"E_TESTMIXCYC1", 0}, {"E_TESTMIXCYC2", 1},
    };
    const int s = ZBgetCurrentThreadComputationSlot(1, 1);
    ASSERT_GE(s, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PropAccess pac;
        EXPECT_EQ(ZBneed(ZBPROP(c.name), major(), 0, nullptr, &pac), c.result);
        if (c.result) {
            EXPECT_EQ(value(pac), 42);
        }
        EXPECT_EQ(globcontrol.threadslots[s].depth, 0);
        EXPECT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, nullptr), 1);
    }
}

// A list of properties to compute first that names the definition itself:
// that name is passed over, and the property is computed once (before, each
// computation precomputed itself again until the nesting limit stopped it,
// a hundred and one computations in all).
TEST_F(Need, APrecomputeListNamingItselfComputesItOnce) {
    counted_self = 0;
    zbtest_last_error();
    PropAccess pac;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPRESELF"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(value(pac), 42);
    EXPECT_EQ(counted_self.load(), 1);
    EXPECT_EQ(calls, 2);  // and E_TESTCALC, the other name of the list, once
    EXPECT_NE(zbtest_last_error(), 106);
}

// Every name of a long list of properties to compute first is computed,
// and no name made from a cut one.
TEST_F(Need, ALongPrecomputeListIsReadWhole) {
    counted_a = counted_ab = counted_c = 0;
    PropAccess pac;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPRELONG"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(value(pac), 42);
    EXPECT_EQ(counted_a.load(), 0);
    EXPECT_EQ(counted_ab.load(), 1);
    EXPECT_EQ(counted_c.load(), 1);
}

TEST_F(Need, FailureMemoryRefusesUntilEdited) {
    PropDefinitionP d = def("E_TESTFAIL");
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0x40000, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(major()->failure_memory.nused, 1);
    int refs = ZBgetPropRefcount(d) - 1;  // the entry holds one reference
    char text[512];
    for (int flags : {0, 0x10, 0x1000}) {
        zbtest_last_error();
        EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), flags, nullptr, nullptr), 0);
        EXPECT_EQ(zbtest_last_error(text, sizeof text), 383);
    }
    EXPECT_STREQ(text, "Property `E_TESTFAIL' is known to fail, abort computation");
    EXPECT_EQ(calls, 1);
    // Adding twice keeps one entry; a copy holds its own references.
    PropertyFailureMemory &fm = major()->failure_memory;
    EXPECT_EQ(ZBaddToFailureMemory(&fm, d, nullptr), 1);
    EXPECT_EQ(fm.nused, 1);
    PropertyFailureMemory copy = ZBdupFailureMemory(&fm, nullptr);
    EXPECT_EQ(copy.nused, 1);
    EXPECT_EQ(copy.nalloc, 1);
    EXPECT_EQ(ZBgetPropRefcount(d), refs + 2);
    ZBfreeFailureMemory(&copy, nullptr);
    EXPECT_EQ(ZBgetPropRefcount(d), refs + 1);
    EXPECT_EQ(copy.history, nullptr);
    EXPECT_EQ(ZBremoveFromFailureMemory(&fm, d), 1);
    EXPECT_EQ(ZBremoveFromFailureMemory(&fm, d), 0);
    EXPECT_EQ(ZBgetPropRefcount(d), refs);
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0x40000, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 2);
    // An edit of the object forgets the failure.
    zbtest_add_atom(ens);
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ZBgetPropRefcount(d), refs);
    // So does an announced edit code; code 0 announces nothing.
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0x40000, nullptr, nullptr), 0);
    ZBcheckEnsProps(ens, 0);
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 4);
    ZBcheckEnsProps(ens, 2);
    EXPECT_EQ(major()->failure_memory.nused, 0);
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 5);
    // And so does a declared change of any property, with the entry's
    // reference released.
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0x40000, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 6);
    ASSERT_EQ(major()->failure_memory.nused, 1);
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 0, nullptr);
    EXPECT_EQ(major()->failure_memory.nused, 0);
    EXPECT_EQ(ZBgetPropRefcount(d), refs);
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTFAIL"), major(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(calls, 7);
}

TEST_F(Need, ParameterChangeRecomputesOnlyWhenAsked) {
    PropDefinitionP d = def_c("E_TESTPARAM", set_42);
    int t = ZBgetCurrentPropertyThreadDataSlot(d);
    ASSERT_GE(t, 0);
    ZBfree(d->ptdata[t].parameters);
    d->ptdata[t].parameters = ZBdupString("alpha 1", nullptr);
    PropAccess pac;
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPARAM"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(pac.ctl->propdesc[pac.slot].metadata.parameters, "alpha 1");
    // The same list: the value stands.
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPARAM"), major(), 0x8000, nullptr, &pac), 1);
    EXPECT_EQ(calls, 1);
    // The thread's list changes: only 0x8000 looks at it.
    ASSERT_EQ(ZBsetThreadPropertyParameterList("E_TESTPARAM", "alpha 2", nullptr), 1);
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPARAM"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPARAM"), major(), 0x8000, nullptr, &pac), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_STREQ(pac.ctl->propdesc[pac.slot].metadata.parameters, "alpha 2");
    ASSERT_EQ(ZBneed(ZBPROP("E_TESTPARAM"), major(), 0x8000, nullptr, &pac), 1);
    EXPECT_EQ(calls, 2);
}

// A forced recomputation starts the slot's metadata afresh: the notes of the
// last computation go, the list in force is what the values were computed
// with, whether it is the text held already, another one or none.
TEST_F(Need, RecomputationRenewsTheMetadataWithTheListInForce) {
    PropDefinitionP d = def_c("E_TESTMETA", set_42);
    int t = ZBgetCurrentPropertyThreadDataSlot(d);
    ASSERT_GE(t, 0);
    struct {
        const char *list;  // the thread's list for the next computation
    } steps[] = {{"beta 1"}, {"beta 1"}, {"beta 2 gamma 3"}, {nullptr}, {"beta 1"}};
    PropAccess pac;
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.list ? s.list : "(no list)");
        ZBfree(d->ptdata[t].parameters);
        d->ptdata[t].parameters = s.list ? ZBdupString(s.list, nullptr) : nullptr;
        ASSERT_EQ(ZBneed(ZBPROP("E_TESTMETA"), major(), n ? 0x10 : 0, nullptr, &pac), 1);
        EXPECT_EQ(calls, ++n);
        PropMetadata &md = pac.ctl->propdesc[pac.slot].metadata;
        if (s.list) {
            ASSERT_NE(md.parameters, nullptr);
            EXPECT_STREQ(md.parameters, s.list);
            EXPECT_NE(md.parameters, d->ptdata[t].parameters);  // a copy of its own
        } else {
            EXPECT_EQ(md.parameters, nullptr);
        }
        EXPECT_EQ(md.info, nullptr);
        EXPECT_EQ(md.flags, 0ul);
        // notes the next computation must not keep
        md.info = ZBdupString("took 1 s", pac.ctl->father->context);
        md.flags = 0x40;
    }
    ZBfree(d->ptdata[t].parameters);
    d->ptdata[t].parameters = nullptr;
}

// ---- compute functions written against the interface alone -----------------------

// A program's own compute functions take the access record alone: the object
// is the owner of the record's list, errors go to the record's error record.
int own_numbers(PropAccess *pa) {
    calls++;
    if (!pa || !pa->ctl || !pa->ctl->father || pa->slot < 0) return 0;
    long n = 0;
    for (zkit_chemobj *o = pa->ctl->first; o; o = o->next)
        if (!ZBreplaceLongPacValue(pa, o, 10 * ++n, pa->errfunc)) return 0;
    return 1;
}
int own_failure(PropAccess *pa) {
    calls++;
    return ZBerror(pa->errfunc, 24);
}
int own_slow(PropAccess *pa) { return run_one_cpu_second(pa); }

PropDefinitionP read_own(const char *name, const char *cls, const char *timeout,
                         PropComputeFunc f) {
    std::string n = std::string("NAME ") + name, c = std::string("ATTACHMENT ") + cls,
                t = std::string("TIMEOUT ") + timeout;
    const char *lines[] = {n.c_str(), "VALTYPE P_INT", c.c_str(), "DEFAULT 0", t.c_str(),
                           "FUNCTYPE PF_C", nullptr};
    return ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, f, nullptr);
}

TEST_F(Need, OwnOneArgumentFunctionsComputeFailAndTimeOut) {
    ASSERT_NE(read_own("A_TESTOWNNUMBERS", "P_ATOM", "0", own_numbers), nullptr);
    ASSERT_NE(read_own("E_TESTOWNFAIL", "P_ENS", "0", own_failure), nullptr);
    ASSERT_NE(read_own("E_TESTOWNSLOW", "P_ENS", "0.2", own_slow), nullptr);
    for (int i = 0; i < 3; i++) ASSERT_NE(zbtest_add_atom(ens), nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_TESTOWNNUMBERS"), major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(origin(pac), static_cast<unsigned>(PROPORIGIN_CALC));
    long n = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) EXPECT_EQ(o->pval[pac.slot].l, 10 * ++n);
    EXPECT_EQ(n, 3);
    // The failure is reported through the record's error record.
    char text[512];
    zbtest_last_error();
    EXPECT_EQ(ZBneed(ZBPROP("E_TESTOWNFAIL"), major(), 0, nullptr, &pac), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 24) << text;
    EXPECT_EQ(calls, 2);
    // The timeout interrupts the computation (in a child: the fault guard
    // jumps out of it; under the address sanitizer in a re-executed child, as
    // in the guard tests below; not under the thread sanitizer, see there).
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler, and a child forked from threads starts none";
#endif
#ifdef ZB_UNDER_ASAN
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    EXPECT_EXIT(
        {
            int r = ZBneed(ZBPROP("E_TESTOWNSLOW"), major(), 0, nullptr, nullptr);
            _exit(r == 0 && zbtest_last_error() == 120 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Timeout property E_TESTOWNSLOW time 0.2 secs");
}

// ---- guards, each in a child process --------------------------------------------

// The guard tests' children are forked straight from the test process,
// except under the address sanitizer: a fork can catch one of the library's
// start-up threads inside the sanitizer's allocator, whose lock the child
// then waits on for ever, so there each child is a re-executed process.
#ifdef ZB_UNDER_ASAN
constexpr const char *kGuardDeathStyle = "threadsafe";
#else
constexpr const char *kGuardDeathStyle = "fast";
#endif

class NeedGuard : public Need {
protected:
    // Computes name, expects failure with error code and message part, then
    // an ordinary computation; exits 0 when all held.
    void fault_case(const char *name, int code, const char *msg) {
        PropAccess pac;
        int r = ZBneed(ZBPROP(name), major(), 0, nullptr, &pac);
        char text[512];
        int e = zbtest_last_error(text, sizeof text);
        bool ok = r == 0 && e == code && std::strstr(text, msg) && pac.slot >= 0 &&
                  !pac.ctl->propdesc[pac.slot].ps;
        int s = ZBgetCurrentThreadComputationSlot(1, 1);
        ok = ok && globcontrol.threadslots[s].depth == 0 && !globcontrol.threadslots[s].curprop;
        ok = ok && ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, nullptr) == 1;
        // a second fault is caught as well
        ok = ok && ZBneed(ZBPROP(name), major(), 0, nullptr, nullptr) == 0 &&
             zbtest_last_error(text, sizeof text) == code;
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
    }
};

TEST_F(NeedGuard, FaultSignals) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler, and a child forked from threads starts none";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(fault_case("E_TESTSEGV", 121,
                           "Bailing out: Segmentation violation on property `E_TESTSEGV'"),
                ::testing::ExitedWithCode(0), "Segmentation violation property E_TESTSEGV");
    EXPECT_EXIT(fault_case("E_TESTFPE", 124, "Arithmetic error on property `E_TESTFPE'"),
                ::testing::ExitedWithCode(0), "FPE property E_TESTFPE");
    EXPECT_EXIT(fault_case("E_TESTBUS", 122, "Bus error on property `E_TESTBUS'"),
                ::testing::ExitedWithCode(0), "Bus error property E_TESTBUS");
    EXPECT_EXIT(fault_case("E_TESTILL", 123, "Illegal instruction on property `E_TESTILL'"),
                ::testing::ExitedWithCode(0), "Illegal instruction property E_TESTILL");
#ifdef ZB_UNDER_ASAN
    // A forked child keeps the sanitizer's stack marks of the parent's other
    // threads, and the C library gives such a stack to the timer's
    // notification thread, which the sanitizer does not know of: a false
    // stack overflow.  Under the sanitizer this case runs in a re-executed
    // child instead.
    const ThreadsafeDeathTests threadsafe;
#endif
    EXPECT_EXIT(fault_case("E_TESTSLOW", 120, "Bailing out: Timeout (0.2 secs) on property `E_TESTSLOW'"),
                ::testing::ExitedWithCode(0), "Timeout property E_TESTSLOW time 0.2 secs");
}

// A fault inside an error function called by a guarded computation: the
// guard jumps out of the function, and the lock its call held goes with the
// jump, so another thread's error afterwards is reported, not stalled.
int segv_in_error_function(ErrorFuncP) {
    raise(SIGSEGV);
    return 0;
}
int fail_through_faulting_error_function(PropAccessP) {
    zkit_errfunc ef = {};
    ef.func = segv_in_error_function;
    return ZBerror(&ef, 24);
}
int count_call(ErrorFuncP) { return 0; }

TEST_F(NeedGuard, FaultInsideAnErrorFunctionLeavesNoLockBehind) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler, and a child forked from threads starts none";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    def_c("E_TESTERRFUNCFAULT", fail_through_faulting_error_function);
    EXPECT_EXIT(
        {
            int r = ZBneed(ZBPROP("E_TESTERRFUNCFAULT"), major(), 0, nullptr, nullptr);
            bool ok = r == 0 && zbtest_last_error() == 121;
            std::atomic<bool> done{false};
            std::thread other([&] {
                zkit_errfunc ef = {};
                ef.func = count_call;
                ZBerror(&ef, 24);
                done = true;
            });
            for (int i = 0; i < 500 && !done; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ok = ok && done;
            if (!ok) _exit(1);
            other.join();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "Segmentation violation property E_TESTERRFUNCFAULT");
}

// A fault inside the taking of a read-write lock (a lock in memory that
// cannot be read): the guard jumps out of the lock's window, and the
// thread's later timeouts still end their computations (they are put off
// only while the thread is inside such a window).
void *unreadable_page = nullptr;
int lock_unreadable(PropAccessP) {
    ZBrwmutexLock(static_cast<zkit_rwlock_t *>(unreadable_page), 1);
    return 1;
}

TEST_F(NeedGuard, TimeoutsEndComputationsAfterAFaultInsideALock) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler, and a child forked from threads starts none";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(
        {
            globcontrol.threading = 1;
            unreadable_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            def_c("E_TESTLOCKFAULT", lock_unreadable);
            const bool faulted = ZBneed(ZBPROP("E_TESTLOCKFAULT"), major(), 0, nullptr, nullptr) == 0;
            const bool timed_out = ZBneed(ZBPROP("E_TESTSLOW"), major(), 0, nullptr, nullptr) == 0;
            std::fflush(stderr);
            _exit(faulted && timed_out ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Timeout property E_TESTSLOW");
}

// A computation that faults amid reading a value nested in values: the
// stream, a choice holding itself level after level, ends where the next
// page cannot be read.  The jump out of the reads must not leave their
// levels counted, or a few such faults would fail every nested value the
// thread reads later.
constexpr const char *kSelfChoice = "E_TESTSELFCHOICE";
constexpr int kChoiceLevels = 100;
std::vector<uint8_t> choice_levels(int levels, bool closed) {
    std::vector<uint8_t> b;
    for (int i = 0; i < levels; i++) {
        zbxdr::put_word(&b, 0);  // alternative 0: the choice itself
        zbxdr::put_string(&b, kSelfChoice);
    }
    if (closed) {
        zbxdr::put_word(&b, 1);  // alternative 1: an int
        zbxdr::put_string(&b, kSelfChoice);
        zbxdr::put_word(&b, 7);
    }
    return b;
}
bool read_choice(uint8_t *bytes, size_t n) {
    XDR x = {};
    xdrmem_create(&x, reinterpret_cast<char *>(bytes), static_cast<u_int>(n), XDR_DECODE);
    PropValue v = pv_null;
    const bool ok = pvtab[P_CHOICE].xdr(&x, &v, nullptr) != 0;
    xdr_destroy(&x);
    XDR f = {};
    char none[4];
    xdrmem_create(&f, none, 0, XDR_FREE);
    f.x_op = XDR_FREE;
    pvtab[P_CHOICE].xdr(&f, &v, nullptr);
    return ok;
}
uint8_t *levels_before_unreadable = nullptr;
size_t levels_size = 0;
int read_into_unreadable(PropAccessP) {
    read_choice(levels_before_unreadable, levels_size + 4096);
    return 1;
}

TEST_F(NeedGuard, AFaultAmidNestedReadsLeavesNoLevelCounted) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler, and a child forked from threads starts none";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(
        {
            PropDefinitionP d = ZBcreatePropDefinition(ZBPROP(kSelfChoice), 2, 0, nullptr);
            d->pvtype = P_CHOICE;
            d->subfields = ZBdupString("c:E_TESTSELFCHOICE n:int", nullptr);
            bool ok = ZBparsePropDefinitionCompoundFields(d, nullptr) == 1;
            std::vector<uint8_t> closed = choice_levels(kChoiceLevels, true);
            ok = ok && read_choice(closed.data(), closed.size());
            // (the open levels end at the page's end; the page after cannot be read)
            auto *pages = static_cast<uint8_t *>(
                mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            ok = ok && pages != MAP_FAILED && mprotect(pages + 4096, 4096, PROT_NONE) == 0;
            const std::vector<uint8_t> open = choice_levels(kChoiceLevels, false);
            levels_size = open.size();
            levels_before_unreadable = pages + 4096 - open.size();
            std::memcpy(levels_before_unreadable, open.data(), open.size());
            def_c("E_TESTREADFAULT", read_into_unreadable);
            for (int i = 0; i < 3 && ok; i++)
                ok = ZBneed(ZBPROP("E_TESTREADFAULT"), major(), 0x10, nullptr, nullptr) == 0 &&
                     zbtest_last_error() == 121;
            ok = ok && read_choice(closed.data(), closed.size());
            std::fflush(stderr);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Segmentation violation property E_TESTREADFAULT");
}

// A computation deletes a definition inside its own hold of that
// definition's lock (for reading or writing, noted in its per-thread data
// or only in its table of holds) and then faults: the guard's give-back of
// the holds taken inside is the last hold's end, and the record goes with
// it (the heap in use tells); the thread computes on.
PropDefinitionP doomed = nullptr;
int doomed_write = 0;
bool doomed_data = false;
int delete_held_then_segv(PropAccessP) {
    if (doomed_data) ZBgetCurrentPropertyThreadDataSlot(doomed);
    ZBlockPropertyMutex(doomed, doomed_write);
    ZBdeletePropDefinition(doomed, nullptr);
    raise(SIGSEGV);
    return 1;
}

// (in the child: the four cases one after the other)
void delete_held_cases(zkit_majorobj *major) {
    globcontrol.threading = 1;
    int failed = 0, n = 0;
    for (int write : {0, 1})
        for (bool data : {false, true}) {
            const std::string nm = "E_DOOMED" + std::to_string(n++);
            doomed = ZBcreatePropDefinition(ZBPROP(nm.c_str()), 1, 1, nullptr);
            doomed_write = write;
            doomed_data = data;
            const size_t before = mallinfo2().uordblks;
            const bool faulted = doomed && ZBneed(ZBPROP("E_TESTDELHELD"), major, 0x10, nullptr, nullptr) == 0 &&
                                 zbtest_last_error() == 121;
            const size_t after = mallinfo2().uordblks;
            bool ok = faulted && !ZBgetPropDefinition(ZBPROP(nm.c_str()), 2);
#ifndef ZB_UNDER_ASAN
            ok = ok && before > after + sizeof(zkit_propdef) / 2;
#else
            (void)before, (void)after;
#endif
            if (!ok) failed |= 1 << (2 * write + data);
        }
    const bool computes = ZBneed(ZBPROP("E_TESTCALC"), major, 0x10, nullptr, nullptr) == 1;
    std::fprintf(stderr, "failed cases %d\n", failed);
    std::fflush(stderr);
    _exit(failed == 0 && computes ? 0 : 1);
}

TEST_F(NeedGuard, ADefinitionDeletedInsideAHoldOfAFaultingComputationGoesWithTheJump) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler, and a child forked from threads starts none";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    def_c("E_TESTDELHELD", delete_held_then_segv);
    EXPECT_EXIT(delete_held_cases(major()), ::testing::ExitedWithCode(0), "failed cases 0");
}

// Timeouts ending computations amid their nested requests leave no
// computation counted: the shutdown after them is not refused.
TEST_F(NeedGuard, TimeoutsAmidNestedRequestsLeaveNoComputationCounted) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(
        {
            def_c("E_TESTNEEDLOOP", nested_requests_until_timeout)->ptimeout = 0.02;
            bool ok = ZBneed(ZBPROP("E_TESTA"), major(), 0, nullptr, nullptr) == 1;
            for (int i = 0; i < 25; i++)
                ok = ok && ZBneed(ZBPROP("E_TESTNEEDLOOP"), major(), 0x10, nullptr, nullptr) == 0;
            ZBshutdown();
            _exit(ok && !globcontrol.initialized ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Timeout property E_TESTNEEDLOOP");
}

TEST_F(NeedGuard, PartialValuesStandAfterAFault) {
    EXPECT_EXIT(
        {
            PropAccess pac;
            int r = ZBneed(ZBPROP("E_TESTPARTIAL"), major(), 0, nullptr, &pac);
            _exit(r == 1 && value(pac) == 7 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Segmentation violation property E_TESTPARTIAL");
}

// Where a guarded computation's standard output goes: nowhere else for the
// modes that leave it alone, to the null device while a suppressed one runs
// (and back after it, whether it ends, fails or faults).
struct stat out_during;
int note_stdout(PropAccessP p) {
    fstat(1, &out_during);
    return set_42(p);
}
int note_stdout_then_fail(PropAccessP) {
    fstat(1, &out_during);
    return 0;
}
[[maybe_unused]] int note_stdout_then_segv(PropAccessP p) {
    fstat(1, &out_during);
    raise(SIGSEGV);
    return set_42(p);
}
bool same_file_as(const struct stat &a, int fd) {
    struct stat b;
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
bool fd_is_file_of(int fd, const struct stat &b) {
    struct stat a;
    return fstat(fd, &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST_F(NeedGuard, ComputationOutputGoesWhereItsLogModeSays) {
    bool opened = false;
    if (!globcontrol.nullfp) {
        globcontrol.nullfp = std::fopen("/dev/null", "w");
        opened = true;
    }
    ASSERT_NE(globcontrol.nullfp, nullptr);
    struct stat before, errbefore, nulldev;
    ASSERT_EQ(fstat(1, &before), 0);
    ASSERT_EQ(fstat(2, &errbefore), 0);
    ASSERT_EQ(fstat(fileno(globcontrol.nullfp), &nulldev), 0);
    if (before.st_dev == nulldev.st_dev && before.st_ino == nulldev.st_ino)
        GTEST_SKIP() << "the standard output is the null device already";
    struct Case {
        const char *name;
        PropComputeFunc f;
        PropLogMode mode;
        int result;
        bool to_null;
    } cases[] = {
        {"E_TESTLOGKEEP", note_stdout, PROPLOG_DONTCARE, 1, false},
        {"E_TESTLOGKEEP2", note_stdout, PROPLOG_DONTCARE2, 1, false},
        {"E_TESTLOGNULL", note_stdout, PROPLOG_SUPPRESSED, 1, true},
        {"E_TESTLOGNULLFAIL", note_stdout_then_fail, PROPLOG_SUPPRESSED, 0, true},
        {"E_TESTLOGKEEPFAIL", note_stdout_then_fail, PROPLOG_DONTCARE, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        def_c(c.name, c.f)->plogmode = c.mode;
        for (int round = 0; round < 2; round++) {
            std::memset(&out_during, 0, sizeof out_during);
            EXPECT_EQ(ZBneed(ZBPROP(c.name), major(), 0x10, nullptr, nullptr), c.result);
            EXPECT_EQ(same_file_as(out_during, fileno(globcontrol.nullfp)), c.to_null);
            EXPECT_EQ(same_file_as(out_during, 1), !c.to_null);
            EXPECT_TRUE(fd_is_file_of(1, before));
            EXPECT_TRUE(fd_is_file_of(2, errbefore));
        }
    }
#ifndef ZB_UNDER_TSAN
    // a fault inside a suppressed computation puts the output back too
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(
        {
            def_c("E_TESTLOGSEGV", note_stdout_then_segv)->plogmode = PROPLOG_SUPPRESSED;
            struct stat nd;
            fstat(fileno(globcontrol.nullfp), &nd);
            bool ok = ZBneed(ZBPROP("E_TESTLOGSEGV"), major(), 0, nullptr, nullptr) == 0;
            ok = ok && out_during.st_ino == nd.st_ino && out_during.st_dev == nd.st_dev;
            ok = ok && fd_is_file_of(1, before);
            ok = ok && ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, nullptr) == 1;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Segmentation violation property E_TESTLOGSEGV");
#endif
    if (opened) {
        std::fclose(globcontrol.nullfp);
        globcontrol.nullfp = nullptr;
    }
}

// An exception out of a compute function (memory exhausted by a huge
// structure, say) is a failed computation: the request fails with its
// error, the guard is given back whole (the host's handlers, the thread's
// depth), and later computations run as before; guarded or trusted.
TEST_F(NeedGuard, ExceptionsOfComputeFunctionsFailTheirComputation) {
    struct sigaction before, after;
    sigaction(SIGSEGV, nullptr, &before);
    const int s = ZBgetCurrentThreadComputationSlot(1, 1);
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "guarded");
        for (const auto &[name, code] : {std::pair{"E_TESTTHROW", 1}, std::pair{"E_TESTTHROWX", 49}}) {
            SCOPED_TRACE(name);
            PropDefinitionP d = def(name);
            if (trusted) d->pflags |= TRUSTED;
            calls = 0;
            EXPECT_EQ(ZBneed(ZBPROP(name), major(), 0x10, nullptr, nullptr), 0);
            EXPECT_EQ(zbtest_last_error(), code);
            EXPECT_EQ(calls, 1);
            if (trusted) d->pflags &= ~TRUSTED;
            EXPECT_EQ(globcontrol.threadslots[s].depth, 0);
            EXPECT_FALSE(globcontrol.threadslots[s].curprop);
            sigaction(SIGSEGV, nullptr, &after);
            EXPECT_EQ(after.sa_handler, before.sa_handler);
            PropAccess pac;
            ASSERT_EQ(ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, &pac), 1);
            EXPECT_EQ(value(pac), 42);
        }
    }
#ifndef ZB_UNDER_TSAN
    // A fault after the exception is caught by its own guard.
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(
        {
            bool ok = ZBneed(ZBPROP("E_TESTTHROW"), major(), 0x10, nullptr, nullptr) == 0;
            ok = ok && ZBneed(ZBPROP("E_TESTSEGV"), major(), 0x10, nullptr, nullptr) == 0 &&
                 zbtest_last_error() == 121;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// An exception out of a step of the dispatch past the compute function's
// own guard (here the copy of a server request's list of required inputs,
// which finds no room) fails the request with error 1 and leaves the
// thread's definition in computation and its depth as they were, in a
// request of its own and in one nested inside another computation.
TEST_F(NeedGuard, AnExceptionOfTheDispatchGivesTheThreadsDefinitionBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    EXPECT_EXIT(
        {
            PropDefinitionP d = def_c("E_TESTSRVBIG", nullptr, P_ENS, PF_SYNCSERVER);
            d->paccess = PA_PRIVATE;
            constexpr size_t kList = size_t{96} << 20;
            char *list = static_cast<char *>(ZBmalloc(kList + 1));
            std::memset(list, ' ', kList);
            std::memcpy(list, "E_TESTCALC", 10);
            list[kList] = 0;
            d->prequired = list;
            const int s = ZBgetCurrentThreadComputationSlot(1, 1);
            zbtest::limit_to(zbtest::mapped_bytes() + (32L << 20));
            bool ok = true;
            for (int round = 0; round < 2; round++) {
                ok = ok && ZBneed(ZBPROP("E_TESTSRVBIG"), major(), 0x10, nullptr, nullptr) == 0 &&
                     zbtest_last_error() == 1;
                ok = ok && globcontrol.threadslots[s].depth == 0 && !globcontrol.threadslots[s].curprop;
            }
            PropDefinitionP outer = def("E_TESTCALC");
            globcontrol.threadslots[s].curprop = outer;
            globcontrol.threadslots[s].depth = 1;
            ok = ok && ZBneedPS(d, major(), nullptr, 0x10, nullptr, nullptr) == 0 &&
                 zbtest_last_error() == 1;
            ok = ok && globcontrol.threadslots[s].curprop == outer && globcontrol.threadslots[s].depth == 1;
            globcontrol.threadslots[s].curprop = nullptr;
            globcontrol.threadslots[s].depth = 0;
            zbtest::limit_to(-1);
            ok = ok && ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, nullptr) == 1;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(NeedGuard, SwitchesThatTurnGuardsOff) {
    // Without guards the timeout is not armed and the slow function succeeds.
    EXPECT_EXIT(
        {
            PropDefinitionP d = def("E_TESTSLOW");
            bool ok = true;
            d->pflags |= NOTIMEOUT;
            ok = ok && ZBneed(ZBPROP("E_TESTSLOW"), major(), 0x10, nullptr, nullptr) == 1;
            d->pflags &= ~NOTIMEOUT;
            globcontrol.proptimeouts = 0;
            ok = ok && ZBneed(ZBPROP("E_TESTSLOW"), major(), 0x10, nullptr, nullptr) == 1;
            globcontrol.proptimeouts = 1;
            d->pflags |= TRUSTED;
            ok = ok && ZBneed(ZBPROP("E_TESTSLOW"), major(), 0x10, nullptr, nullptr) == 1;
            d->pflags &= ~TRUSTED;
            globcontrol.sigguards = 0;
            ok = ok && ZBneed(ZBPROP("E_TESTSLOW"), major(), 0x10, nullptr, nullptr) == 1;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // NOSIGHANDLER: the host's disposition sees the fault.
    EXPECT_EXIT(
        {
            def("E_TESTSEGV")->pflags |= NOSIGHANDLER;
            ZBneed(ZBPROP("E_TESTSEGV"), major(), 0, nullptr, nullptr);
            _exit(0);
        },
        [](int status) {  // the sanitizer's own handler ends the child with a status
            return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
        },
        "");
}

std::atomic<int> host_seen{0};
void host_handler(int) { host_seen++; }

TEST_F(NeedGuard, HostHandlersReceiveUnguardedFaults) {
    // The host's handler stands outside guarded computations: the toolkit's
    // is in place only while one runs, and unguarded faults reach the host's.
    struct sigaction host, old;
    std::memset(&host, 0, sizeof host);
    host.sa_handler = host_handler;
    sigemptyset(&host.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &host, &old), 0);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            int n = 0;
            for (int i = 0; i < 1000; i++)
                n += ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(e), 0x10,
                            nullptr, nullptr);
            good += n;
            zbtest_release_ens(e);
            ZBvacateThreadComputationSlot(nullptr, 0);
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(good, 8000);
    struct sigaction now;
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host_handler);
    std::thread([] { raise(SIGSEGV); }).join();
    EXPECT_EQ(host_seen, 1);
    // While another thread is inside a guard, a fault of an unguarded thread
    // still reaches the host.
    std::thread guarded([] {
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ZBneed(ZBPROP("E_TESTWAIT"), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, nullptr);
        zbtest_release_ens(e);
        ZBvacateThreadComputationSlot(nullptr, 0);
    });
    while (!inside) std::this_thread::yield();
    std::thread([] { raise(SIGSEGV); }).join();
    EXPECT_EQ(host_seen, 2);
    release_wait = 1;
    guarded.join();
    raise(SIGSEGV);
    EXPECT_EQ(host_seen, 3);
    // A guarded fault in a fresh thread is still the toolkit's; the shutdown
    // gives the host its handler back.
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer follows no jump out of a signal handler, and a child forked from threads starts none";
#endif
    EXPECT_EXIT(
        {
            ASSERT_EQ(sigaction(SIGSEGV, &host, nullptr), 0);
            bool ok = false;
            std::thread([&] {
                zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                ok = ZBneed(ZBPROP("E_TESTSEGV"), reinterpret_cast<zkit_majorobj *>(e), 0,
                            nullptr, nullptr) == 0;
            }).join();
            ok = ok && host_seen == 3;
            ZBshutdown();
            struct sigaction after;
            sigaction(SIGSEGV, nullptr, &after);
            _exit(ok && after.sa_handler == host_handler ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Segmentation violation property E_TESTSEGV");
    sigaction(SIGSEGV, &old, nullptr);
}

// The handlers the host has when a guarded computation starts are those it
// has again when the computation ends, fault or no fault.
bool host_handlers_in_place(std::initializer_list<int> sigs) {
    for (int sig : sigs) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != host_handler) return false;
    }
    return true;
}

void install_host(std::initializer_list<int> sigs) {
    struct sigaction host;
    std::memset(&host, 0, sizeof host);
    host.sa_handler = host_handler;
    sigemptyset(&host.sa_mask);
    for (int sig : sigs) sigaction(sig, &host, nullptr);
}

// A host handler installed between two guarded computations: the faults of
// the second are the toolkit's, and the host's handlers stand afterwards.
void host_handler_between_guards(zkit_majorobj *major) {
    bool ok = ZBneed(ZBPROP("E_TESTCALC"), major, 0x10, nullptr, nullptr) == 1;
    install_host({SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGUSR2});
    host_seen = 0;
    const char *names[] = {"E_TESTSEGV", "E_TESTBUS", "E_TESTILL", "E_TESTFPE"};
    const int codes[] = {121, 122, 123, 124};
    for (int i = 0; i < 4; i++) {
        ok = ok && ZBneed(ZBPROP(names[i]), major, 0x10, nullptr, nullptr) == 0 &&
             zbtest_last_error() == codes[i];
        ok = ok && host_handlers_in_place({SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGUSR2});
    }
    // A computation with a timeout that ends in time gives SIGUSR2 back.
    PropDefinitionP calc = ZBgetPropDefinition(ZBPROP("E_TESTCALC"), 2);
    calc->ptimeout = 30;
    ok = ok && ZBneed(ZBPROP("E_TESTCALC"), major, 0x10, nullptr, nullptr) == 1;
    calc->ptimeout = 0;
    ok = ok && host_handlers_in_place({SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGUSR2});
    ok = ok && host_seen == 0;
    // Unguarded, the signals are the host's.
    raise(SIGSEGV);
    raise(SIGUSR2);
    ok = ok && host_seen == 2;
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

// A timeout is reported and the host's SIGUSR2 handler stands afterwards.
void host_handler_after_timeout(zkit_majorobj *major) {
    bool ok = ZBneed(ZBPROP("E_TESTCALC"), major, 0x10, nullptr, nullptr) == 1;
    install_host({SIGSEGV, SIGUSR2});
    host_seen = 0;
    ok = ok && ZBneed(ZBPROP("E_TESTSLOW"), major, 0x10, nullptr, nullptr) == 0 &&
         zbtest_last_error() == 120;
    ok = ok && host_handlers_in_place({SIGSEGV, SIGUSR2}) && host_seen == 0;
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

// Guards nested in a running one: a fault of the inner computation leaves
// the outer one guarded, its own fault is the toolkit's too, and the host's
// handlers stand again when the outer guard ends (twice over, so that a
// count left behind would show).
void nested_guards(zkit_majorobj *major) {
    bool ok = ZBneed(ZBPROP("E_TESTCALC"), major, 0x10, nullptr, nullptr) == 1;
    install_host({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
    host_seen = 0;
    for (int round = 0; round < 2; round++) {
        char text[512];
        ok = ok && ZBneed(ZBPROP("E_TESTNESTED"), major, 0x10, nullptr, nullptr) == 0 &&
             zbtest_last_error(text, sizeof text) == 121 && std::strstr(text, "E_TESTNESTED");
        ok = ok && host_handlers_in_place({SIGSEGV, SIGFPE, SIGBUS, SIGILL}) && host_seen == 0;
    }
    int s = ZBgetCurrentThreadComputationSlot(1, 1);
    ok = ok && globcontrol.threadslots[s].depth == 0;
    raise(SIGSEGV);
    ok = ok && host_seen == 1;
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

// Eight threads fault in guarded computations at once: every fault is the
// toolkit's (no thread's end of a guard removes another's guard), and the
// host's handlers stand again when all are done.
void eight_threads_faulting(zkit_majorobj *major) {
    bool ok = ZBneed(ZBPROP("E_TESTCALC"), major, 0x10, nullptr, nullptr) == 1;
    install_host({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
    host_seen = 0;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&bad, t] {
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            auto *m = reinterpret_cast<zkit_majorobj *>(e);
            const char *faults[] = {"E_TESTSEGV", "E_TESTFPE", "E_TESTBUS", "E_TESTILL"};
            const int codes[] = {121, 124, 122, 123};
            for (int i = 0; i < 200; i++) {
                const int k = (i + t) % 4;
#ifndef ZB_UNDER_TSAN
                if (ZBneed(ZBPROP(faults[k]), m, 0x10, nullptr, nullptr) != 0 ||
                    zbtest_last_error() != codes[k])
                    bad++;
#else
                (void)faults;
                (void)codes;
                (void)k;
#endif
                if (ZBneed(ZBPROP("E_TESTCALC"), m, 0x10, nullptr, nullptr) != 1) bad++;
            }
            ZBfreeFailureMemory(&m->failure_memory, nullptr);
            zbtest_release_ens(e);
            ZBvacateThreadComputationSlot(nullptr, 0);
        });
    for (auto &th : threads) th.join();
    ok = ok && bad == 0 && host_seen == 0;
    ok = ok && host_handlers_in_place({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST_F(NeedGuard, HostHandlerInstalledBetweenGuardsTakesNoGuardedFault) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "faults jump out of a signal handler, which the thread sanitizer does not follow";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(host_handler_between_guards(major()), ::testing::ExitedWithCode(0),
                "Segmentation violation property E_TESTSEGV");
#ifdef ZB_UNDER_ASAN
    const ThreadsafeDeathTests threadsafe;
#endif
    EXPECT_EXIT(host_handler_after_timeout(major()), ::testing::ExitedWithCode(0),
                "Timeout property E_TESTSLOW");
}

// Whether two dispositions are the same: handler, flags and the mask over
// the kernel's signals.
bool same_action(const struct sigaction &a, const struct sigaction &b) {
    if (a.sa_handler != b.sa_handler || a.sa_flags != b.sa_flags) return false;
    for (int s = 1; s < 65; s++)
        if (s < NSIG && sigismember(&a.sa_mask, s) != sigismember(&b.sa_mask, s)) return false;
    return true;
}

// Host dispositions of every kind come back whole (handler, flags, mask)
// after guarded computations, faulting or not, the first and later ones;
// one the host installs while a guard runs stays, and takes the faults
// after it.
void host_dispositions_whole(zkit_majorobj *major) {
    const int sigs[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL};
    struct Case {
        int kind;  // 0 default, 1 ignored, 2 plain handler, 3 handler with siginfo
        int flags;
        int masked[2];
    };
    const Case cases[] = {
        {0, 0, {0, 0}},
        {1, 0, {0, 0}},
        {2, SA_RESTART, {SIGTERM, SIGUSR1}},
        {2, static_cast<int>(SA_NODEFER | SA_RESETHAND), {SIGHUP, 0}},
        {3, SA_SIGINFO | SA_ONSTACK, {SIGRTMIN + 1, SIGCHLD}},
        {3, SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP, {0, 0}},
    };
    bool ok = true;
    for (const Case &c : cases) {
        struct sigaction h;
        std::memset(&h, 0, sizeof h);
        if (c.kind == 0) h.sa_handler = SIG_DFL;
        else if (c.kind == 1) h.sa_handler = SIG_IGN;
        else if (c.kind == 2) h.sa_handler = host_handler;
        else h.sa_sigaction = [](int, siginfo_t *, void *) { host_seen++; };
        h.sa_flags = c.flags;
        sigemptyset(&h.sa_mask);
        for (int m : c.masked)
            if (m) sigaddset(&h.sa_mask, m);
        struct sigaction before[4];
        for (int i = 0; i < 4; i++) {
            sigaction(sigs[i], &h, nullptr);
            sigaction(sigs[i], nullptr, &before[i]);
        }
        for (const char *name : {"E_TESTCALC", "E_TESTSEGV", "E_TESTFPE", "E_TESTCALC"}) {
            ZBneed(ZBPROP(name), major, 0x10, nullptr, nullptr);
            for (int i = 0; i < 4; i++) {
                struct sigaction now;
                ok = ok && sigaction(sigs[i], nullptr, &now) == 0 && same_action(now, before[i]);
            }
        }
    }
    // A handler the host installs inside a guard stands after it.
    ok = ok && ZBneed(ZBPROP("E_TESTHOSTIN"), major, 0x10, nullptr, nullptr) == 1;
    struct sigaction now;
    ok = ok && sigaction(SIGFPE, nullptr, &now) == 0 && now.sa_handler == host_handler &&
         (now.sa_flags & SA_RESTART) && sigismember(&now.sa_mask, SIGTERM) == 1 &&
         sigismember(&now.sa_mask, SIGUSR1) == 0;
    host_seen = 0;
    raise(SIGFPE);
    ok = ok && host_seen == 1;
    // and the guards after it take the faults over and give it back
    ok = ok && ZBneed(ZBPROP("E_TESTFPE"), major, 0x10, nullptr, nullptr) == 0 &&
         zbtest_last_error() == 124 && host_seen == 1;
    struct sigaction after;
    ok = ok && sigaction(SIGFPE, nullptr, &after) == 0 && same_action(after, now);
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST_F(NeedGuard, HostDispositionsComeBackWhole) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "faults jump out of a signal handler, which the thread sanitizer does not follow";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(host_dispositions_whole(major()), ::testing::ExitedWithCode(0), "");
}

TEST_F(NeedGuard, NestedGuardsKeepTheHandlersUntilTheOuterEnds) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "faults jump out of a signal handler, which the thread sanitizer does not follow";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(nested_guards(major()), ::testing::ExitedWithCode(0),
                "Segmentation violation property E_TESTNESTED");
}

TEST_F(NeedGuard, EightThreadsFaultingAtOnceKeepTheirGuards) {
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(eight_threads_faulting(major()), ::testing::ExitedWithCode(0), "");
}

// The guards of one request share one take-over of the fault signals: a
// trusted computation between them finds the toolkit's handler in place
// (one before the first guard finds the host's) and its fault still
// reaches the host; a fault of a dependency, or of the property itself
// after its dependencies, is reported as ever; the host's handlers are back
// when each request returns, after a fault too.
void one_take_over_per_request() {
    install_host({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
    struct Case {
        const char *name;
        int result;
        int code;          // the error left, when the request fails
        int peek;          // what the trusted dependency found (-1: not run)
        bool segvfailed;   // E_TESTSEGV, a dependency, faulted (and has no values)
    };
    const Case cases[] = {
        {"E_TESTPEEKFIRST", 1, 0, 0, false},
        {"E_TESTDEPHELD", 1, 0, 1, false},
        {"E_TESTDEPFAULT", 1, 0, 1, true},
        {"E_TESTDEPOWN", 0, 124, -1, true},
    };
    bool ok = true;
    for (const Case &c : cases) {
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        auto *m = reinterpret_cast<zkit_majorobj *>(e);
        peeked = -1;
        host_seen = 0;
        char text[512];
        bool good = ZBneed(ZBPROP(c.name), m, 0, nullptr, nullptr) == c.result;
        if (c.code) good = good && zbtest_last_error(text, sizeof text) == c.code && std::strstr(text, c.name);
        good = good && peeked == c.peek && host_seen == (c.peek >= 0 ? 1 : 0);
        good = good && host_handlers_in_place({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
        PropAccess pac;
        good = good && ZBneedValid(ZBPROP("E_TESTCALC"), m, nullptr, &pac) == 1;
        if (c.segvfailed) good = good && ZBneedValid(ZBPROP("E_TESTSEGV"), m, nullptr, &pac) == 0;
        const int s = ZBgetCurrentThreadComputationSlot(1, 1);
        good = good && globcontrol.threadslots[s].depth == 0;
        if (!good) std::fprintf(stderr, "case %s failed\n", c.name);
        ok = ok && good;
        zbtest_release_ens(e);
    }
    // Several requests in one: the second's fault is reported, and the
    // host's handlers are back.
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    auto *m = reinterpret_cast<zkit_majorobj *>(e);
    char text[512];
    ok = ok && ZBneedMulti(m, nullptr, ZBPROP("E_TESTCALC"), 0, nullptr, ZBPROP("E_TESTSEGV"), 0,
                           nullptr, ZBPROP("E_TESTA"), 0, nullptr, ZBPROP(0)) == 0;
    ok = ok && zbtest_last_error(text, sizeof text) == 121 && std::strstr(text, "E_TESTSEGV");
    ok = ok && host_handlers_in_place({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
    zbtest_release_ens(e);
    host_seen = 0;
    raise(SIGSEGV);
    ok = ok && host_seen == 1;
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST_F(NeedGuard, TheGuardsOfOneRequestShareOneTakeOver) {
#ifdef ZB_UNDER_TSAN
    GTEST_SKIP() << "faults jump out of a signal handler, which the thread sanitizer does not follow";
#endif
    GTEST_FLAG_SET(death_test_style, kGuardDeathStyle);
    EXPECT_EXIT(one_take_over_per_request(), ::testing::ExitedWithCode(0),
                "Segmentation violation property E_TESTSEGV");
}

// Eight threads whose requests hold the fault signals between their guards
// at once: each finds the toolkit's handler in place between its guards and
// the faults raised there reach the host, each guarded fault is the
// toolkit's, and the host's handlers stand when all are done.
void eight_threads_holding() {
    install_host({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
    host_seen = 0;
    peeks = 0;
    std::atomic<int> bad{0};
    constexpr int kRounds = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&bad, t] {
            for (int i = 0; i < kRounds; i++) {
                zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                auto *m = reinterpret_cast<zkit_majorobj *>(e);
                peeked = -1;
#ifndef ZB_UNDER_TSAN
                const char *name = (i + t) % 2 ? "E_TESTDEPFAULT" : "E_TESTDEPHELD";
#else
                const char *name = "E_TESTDEPHELD";
#endif
                if (ZBneed(ZBPROP(name), m, 0, nullptr, nullptr) != 1 || peeked != 1) bad++;
                zbtest_release_ens(e);
            }
            ZBvacateThreadComputationSlot(nullptr, 0);
        });
    for (auto &th : threads) th.join();
    bool ok = bad == 0 && peeks == 8 * kRounds && host_seen == 8 * kRounds;
    ok = ok && host_handlers_in_place({SIGSEGV, SIGFPE, SIGBUS, SIGILL});
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST_F(NeedGuard, EightThreadsHoldingTheirTakeOversAtOnceKeepTheHostsFaults) {
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(eight_threads_holding(), ::testing::ExitedWithCode(0), "");
}

// A child forked while another thread's guards come and go (each the only
// one running, so each takes the guards' lock to install and give back the
// handlers) computes as well: it is never left a lock nobody gives back.
// A child that does not end within five seconds counts as stuck.
TEST_F(NeedGuard, AChildForkedWhileGuardsComeAndGoComputes) {
#if defined(ZB_UNDER_TSAN) || defined(ZB_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    std::atomic<bool> stop{false};
    std::atomic<long> computed{0};
    std::thread busy([&] {
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        while (!stop.load())
            computed += ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(e), 0x10, nullptr, nullptr);
        zbtest_release_ens(e);
        ZBvacateThreadComputationSlot(nullptr, 0);
    });
    while (computed.load() < 100) std::this_thread::yield();
    int stuck = 0, failed = 0;
    for (int i = 0; i < 200 && !stuck; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            const int r = ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(e), 0x10, nullptr, nullptr);
            _exit(r == 1 ? 0 : 1);
        }
        if (pid < 0) break;
        int status = 0;
        pid_t got = 0;
        for (int w = 0; w < 5000 && (got = waitpid(pid, &status, WNOHANG)) == 0; w++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (got == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ++stuck;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    stop = true;
    busy.join();
    EXPECT_EQ(stuck, 0);
    EXPECT_EQ(failed, 0);
}

// A child forked while another thread makes the process's first guarded
// computation (whose one-time set-up a fork must not find half made)
// computes as well.  Run in a re-executed process, where no guard has run
// yet: the main thread forks over and over while the other thread's first
// computation goes on.  Exit 0: every child ended; 1: a child's computation
// failed; 2: a child was stuck.
TEST_F(NeedGuard, AChildForkedDuringAnotherThreadsFirstGuardComputes) {
#if defined(ZB_UNDER_TSAN) || defined(ZB_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    if (std::getenv("ZB_SANITIZE")) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe with threads";
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            std::atomic<int> stage{0};
            std::thread first([&] {
                zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                stage = 1;
                ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(e), 0x10, nullptr, nullptr);
                stage = 2;
            });
            while (stage.load() < 1) std::this_thread::yield();
            std::vector<pid_t> children;
            // (twenty forks at least: the first computation may be done
            // before the first)
            while (children.size() < 20 || (stage.load() < 2 && children.size() < 500)) {
                const pid_t pid = fork();
                if (pid == 0) {
                    alarm(5);
                    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                    const int r = ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(e), 0x10, nullptr, nullptr);
                    _exit(r == 1 ? 0 : 1);
                }
                if (pid < 0) break;
                children.push_back(pid);
            }
            first.join();
            _exit(reap_children(children, 0));
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- shutdown and the process's exit ------------------------------------------

// The refusal's text, up to its step (the computations under way, counted
// with those they nest).
constexpr const char *kShutdownRefused = "Internal error in routine `ZBshutdown' step ";

// Holds a computation under way in a thread of its own, for good.
void hold_a_computation() {
    std::thread([] {
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ZBneed(ZBPROP("E_TESTHOLD"), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, nullptr);
    }).detach();
    while (!held) std::this_thread::yield();
}

// A process that ends (exit) while a computation is under way in another
// thread ends at once with its own status: its exit handler leaves the
// library as it is, waits for nothing and reports nothing (a trace line
// when traced); with nothing under way the library is shut down at exit.
// Each case in a re-executed process; 3: the exit stalled; 4: the library
// was not left as wanted.
TEST_F(Need, ExitWithComputationsUnderWayEndsAtOnce) {
    struct Case {
        const char *name;
        bool hold, trace;
        int started;
        const char *stderr_text;
    } cases[] = {
        {"under way", true, false, 1, "^$"},
        {"under way, traced", true, true, 1, "computations under way at exit \\([0-9]+\\): library left as it is"},
        {"none under way", false, false, 0, "^$"},
    };
    const ThreadsafeDeathTests threadsafe;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (c.hold) hold_a_computation();
                if (c.trace) {
                    globcontrol.tracefp = stderr;
                    ZBsetTrace(ZB_TRACE_INIT);
                }
                started_after_exit.want = c.started;
                end_stalled_exit();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), c.stderr_text);
    }
}

// A process that ends while another thread holds the definitions database
// (a host's hold, outside any computation) ends at once with its own
// status: its exit handler leaves the library as it is rather than wait for
// the hold.  3: the exit stalled; 4: the library was shut down under the
// hold.
TEST_F(Need, ExitWhileAThreadHoldsTheDefinitionsDatabaseEndsAtOnce) {
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            std::atomic<int> locked{0};
            std::thread([&locked] {
                ZBlockPropertyDB(&globcontrol.propdb, 0);
                locked = 1;
                for (;;) pause();
            }).detach();
            while (!locked.load()) std::this_thread::yield();
            started_after_exit.want = 1;
            end_stalled_exit();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// Threads computing in a loop while the main thread ends the process: it
// ends at once with its own status, whether a computation is under way at
// that moment or not.  Ten re-executed processes; 3: the exit stalled.
TEST_F(Need, ExitWhileThreadsComputeInALoopEndsAtOnce) {
    const ThreadsafeDeathTests threadsafe;
    for (int round = 0; round < 10; round++) {
        EXPECT_EXIT(
            {
                std::atomic<long> made{0};
                for (int k = 0; k < 4; k++)
                    std::thread([&made] {
                        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                        for (;;) {
                            ZBneed(ZBPROP("E_TESTCALC"), reinterpret_cast<zkit_majorobj *>(e), 0x10, nullptr,
                                   nullptr);
                            made++;
                        }
                    }).detach();
                while (made.load() < 100) std::this_thread::yield();
                end_stalled_exit();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "^$");
    }
}

// An explicit shutdown still waits for a computation under way in another
// thread: let go 0.1 s after the shutdown began, it ends and the library is
// shut down.  Held throughout, the shutdown is refused with error 30 once its
// wait ran out, and the library stays started.  In children, which the
// shutdown ends.
TEST_F(Need, AnExplicitShutdownWaitsForAComputationUnderWayAndIsRefusedWhenItStays) {
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            hold_a_computation();
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                let_go = true;
            }).detach();
            ZBshutdown();
            _exit(globcontrol.initialized == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            hold_a_computation();
            ZBshutdown();
            char text[512];
            const int e = zbtest_last_error(text, sizeof text);
            const bool ok = e == 30 && std::strncmp(text, kShutdownRefused, std::strlen(kShutdownRefused)) == 0 &&
                            globcontrol.initialized == 1 &&
                            ZBneed(ZBPROP("E_TESTCALC"), major(), 0x10, nullptr, nullptr) == 1;
            std::fflush(stderr);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A shutdown made from inside a computation is refused at once with error
// 30, and the library stays started.  In a child.
TEST_F(Need, AShutdownFromInsideAComputationIsRefused) {
    EXPECT_EXIT(
        {
            const int r = ZBneed(ZBPROP("E_TESTSHUTINSIDE"), major(), 0, nullptr, nullptr);
            const bool ok = r == 1 && shutdown_inside_error == 30 && initialized_after_inside == 1 &&
                            std::strncmp(shutdown_inside_text, kShutdownRefused, std::strlen(kShutdownRefused)) == 0 &&
                            globcontrol.initialized == 1;
            std::fflush(stderr);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A shutdown certain to be refused (made from inside a computation) leaves
// the way in open: another thread that decodes and destroys ensembles all
// the while is never turned away.  Shutdowns go on until that thread has
// made a good number of rounds (and a good number of shutdowns were made).
// In a child, whose exit code has a bit for each check that failed; 64:
// stuck (its watchdog).
TEST_F(Need, AShutdownRefusedFromInsideAComputationTurnsNoOtherThreadAway) {
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(120));
                _exit(64);
            }).detach();
            std::atomic<bool> stop{false};
            std::atomic<long> rounds{0};
            std::atomic<int> turned_away{0};
            std::thread looping([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
                    if (!e || ZBdestroyEns(e, nullptr) != 1) turned_away.fetch_add(1);
                    rounds.fetch_add(1, std::memory_order_relaxed);
                }
            });
            int code = 0;
            long shutdowns = 0;
            while (shutdowns < 1000000 && (shutdowns < 20000 || rounds.load(std::memory_order_relaxed) < 20000)) {
                shutdown_inside_error = -1;
                if (ZBneed(ZBPROP("E_TESTSHUTINSIDE"), major(), 0x10, nullptr, nullptr) != 1 ||
                    shutdown_inside_error != 30 || initialized_after_inside != 1)
                    code |= 2;
                shutdowns++;
            }
            stop = true;
            looping.join();
            if (turned_away.load() != 0) code |= 1;
            if (rounds.load() < 20000) code |= 4;
            if (globcontrol.initialized != 1) code |= 8;
            std::fflush(stderr);
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- while a shutdown waits for the computations under way ----------------------

// Starts a computation of `name` in a thread of its own (it waits until let
// go), then a shutdown in another, and returns once the shutdown waits: a
// new decode is refused.
void shut_down_while_computing(const char *name, std::thread &computing, std::thread &shutter) {
    computing = std::thread([name] {
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ZBneed(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, nullptr);
    });
    while (!late_held) std::this_thread::yield();
    shutter = std::thread([] { ZBshutdown(); });
    for (zkit_ens *probe; (probe = ZBdecodeSmilesString(nullptr, "C", 0, nullptr, nullptr, nullptr)) != nullptr;)
        ZBdestroyEns(probe, nullptr);
}

// While a shutdown waits for a computation under way, the work nested in
// that computation (a decode, a request, a destruction) goes through, and
// so does another thread's destruction of its ensemble; let go, the
// computation ends and the shutdown is made.  In a child, whose exit code
// has a bit for each check that failed.
TEST_F(Need, NestedWorkAndDestructionsGoThroughWhileAShutdownWaits) {
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            zkit_ens *kept = ZBdecodeSmilesString(nullptr, "CCN", 0, nullptr, nullptr, nullptr);
            std::thread computing;
            std::thread shutter;
            shut_down_while_computing("E_TESTLATE", computing, shutter);
            int code = kept ? 0 : 32;
            if (ZBdestroyEns(kept, nullptr) != 1) code |= 1;
            late_go = true;
            computing.join();
            shutter.join();
            if (late_decoded != 1) code |= 2;
            if (late_nested != 1) code |= 4;
            if (late_destroyed != 1) code |= 8;
            if (globcontrol.initialized != 0) code |= 16;
            std::fflush(stderr);
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// A computation that forks while a shutdown waits for it: the fork does not
// wait for that shutdown (which waits for the computation), the child
// decodes in a new thread and computes, and once the computation ends the
// shutdown is made, not refused.  1: the child failed; 2: the shutdown was
// refused.
TEST_F(Need, AComputationForkingWhileAShutdownWaitsForItHoldsNeitherUp) {
#if defined(ZB_UNDER_TSAN) || defined(ZB_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            std::thread computing;
            std::thread shutter;
            shut_down_while_computing("E_TESTFORKLATE", computing, shutter);
            late_go = true;
            computing.join();
            shutter.join();
            const int st = fork_status.load();
            int code = WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
            if (globcontrol.initialized != 0) code |= 2;
            std::fflush(stderr);
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// A child forked while a computation is under way in another thread of its
// parent counts none of the parent's: its shutdown is made (not refused
// after waiting for a computation that the child does not have).  The
// parent's computation stays under way.  1: the child's shutdown was
// refused; 2: it was stuck (its alarm).
TEST_F(Need, AChildForkedWhileAnotherThreadComputesShutsDown) {
#if defined(ZB_UNDER_TSAN) || defined(ZB_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizers do not follow a fork with threads running";
#endif
    const ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            hold_a_computation();
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(30);
                ZBshutdown();
                _exit(globcontrol.initialized == 0 ? 0 : 1);
            }
            const std::vector<pid_t> children(1, pid);
            _exit(reap_children(children, 0));
        },
        ::testing::ExitedWithCode(0), "");
}

// A termination signal ends the process by that signal even while a
// computation is under way in another thread or a thread holds the
// definitions database: the shutdown it makes is the one made at exit,
// which waits for neither and leaves the library as it is.  Each case in a
// re-executed process, with an alarm of 5 s (a process still there then
// ends by SIGALRM).
TEST_F(Need, ATerminationSignalEndsTheProcessWhateverIsUnderWay) {
    const ThreadsafeDeathTests threadsafe;
    for (const bool computation : {true, false}) {
        SCOPED_TRACE(computation ? "a computation under way" : "the database held");
        EXPECT_EXIT(
            {
                if (computation) {
                    hold_a_computation();
                } else {
                    std::atomic<int> locked{0};
                    std::thread([&locked] {
                        ZBlockPropertyDB(&globcontrol.propdb, 0);
                        locked = 1;
                        for (;;) pause();
                    }).detach();
                    while (!locked.load()) std::this_thread::yield();
                }
                alarm(5);
                kill(getpid(), SIGTERM);
                for (;;) pause();
            },
            ::testing::KilledBySignal(SIGTERM), "");
    }
}

}  // namespace
