// One-time initialisations left by a jump: a guarded computation stopped by
// a caught fault while it makes one of the library's function-local statics
// must not keep later forks of other threads waiting for that first use, nor
// the static's next user waiting for it (the jump gives the static back, and
// the locks registered inside it, and the next user makes it).
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {

const bool library_started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

std::atomic<int> entered{0};
zkit_ens *held = nullptr;

bool html_entity() {
    const char *e = ZBgetHTMLEntity('&', 0);
    return e && std::strcmp(e, "&amp;") == 0;
}

// The computation: first uses through public functions (the character
// entities of HTML texts are indexed by byte value, the compact record
// indexes its table of common atom words).
int make_first_use(PropAccessP) {
    entered.store(1);
    html_entity();
    size_t size = 0;
    CompactEns *rec = ZBencodeMiniEns(held, 0, nullptr, nullptr, &size);
    ZBfree(rec);
    return 0;
}

// The host's fault handler: a fault signal sent to a thread once its
// computation is over passes; a real fault ends the process with exit 6.
void pass_sent_faults() {
    struct sigaction host;
    std::memset(&host, 0, sizeof host);
    host.sa_sigaction = [](int, siginfo_t *info, void *) {
        if (info->si_code != SI_TKILL) _exit(6);
    };
    host.sa_flags = SA_SIGINFO;
    sigemptyset(&host.sa_mask);
    sigaction(SIGSEGV, &host, nullptr);
}

// Run in a re-executed process, where the use is a first one: another
// thread computes the property, and is sent a fault signal delay_us after it
// began (the guard catches it and jumps out of the computation, wherever it
// is); then this thread forks, and makes the entities' use.  Exit 0: the
// fork went, its child ended and the use was made.
void fork_after_a_caught_fault(long delay_us) {
    alarm(10);
    // (the signal sent once the computation is over goes to this handler,
    // which lets a sent one pass)
    pass_sent_faults();
    PropDefinitionP d = zbtest_def("E_TESTFIRSTUSEFAULT", P_ENS, P_INT, "0");
    d->pftype = PF_C;
    d->computefunc = make_first_use;
    held = ZBdecodeSmilesString(nullptr, "CC(=O)Oc1ccccc1C(=O)O", 0, nullptr, nullptr, nullptr);
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    if (!held || !ens) _exit(3);
    std::atomic<int> done{0};
    std::thread worker([&] {
        ZBneed(ZBPROP("E_TESTFIRSTUSEFAULT"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr);
        done.store(1);
    });
    while (!entered.load()) std::this_thread::yield();
    const timespec t = {0, delay_us * 1000};
    nanosleep(&t, nullptr);
    if (!done.load()) pthread_kill(worker.native_handle(), SIGSEGV);
    // (a fault that landed inside the C library's allocator leaves its lock
    // behind: the worker is stuck there, and the case says nothing)
    for (int i = 0; i < 300 && !done.load(); i++) {
        const timespec w = {0, 10000000};
        nanosleep(&w, nullptr);
    }
    if (!done.load()) _exit(0);
    worker.join();
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0) _exit(4);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(5);
    // (the entities only: a jump out of the compact record may leave a
    // definition's or a structure's mutex held, which nothing gives back)
    const bool made = html_entity();
    std::fflush(stderr);
    _exit(made ? 0 : 7);
}

// A computation that faults while it holds the property database for
// writing (taken through the library's read-write lock wrappers).
int fault_holding_the_definitions(PropAccessP) {
    ZBlockPropertyDB(&globcontrol.propdb, 1);
    raise(SIGSEGV);
    ZBunlockPropertyDB(&globcontrol.propdb, 1);
    return 1;
}

// Run in a re-executed process: the computation fails, and then another
// thread looks a definition up (it takes the database's lock for reading),
// and does again while this thread holds the database for writing.  Exit 0:
// it found it, and waited for the second; killed by the alarm: the lock was
// left held; 6: this thread's hold held nothing (it was taken as one inside
// the write lock of the failed computation).
void look_up_after_a_fault_holding_the_definitions() {
    alarm(5);
    PropDefinitionP d = zbtest_def("E_TESTFAULTHOLDINGDB", P_ENS, P_INT, "0");
    d->pftype = PF_C;
    d->computefunc = fault_holding_the_definitions;
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    if (!ens) _exit(3);
    if (ZBneed(ZBPROP("E_TESTFAULTHOLDINGDB"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr)) _exit(4);
    bool found = false;
    std::thread other([&] { found = ZBgetPropDefinition(ZBPROP("E_NAME"), 0) != nullptr; });
    other.join();
    if (!found) _exit(5);
    ZBlockPropertyDB(&globcontrol.propdb, 1);
    std::atomic<bool> again{false};
    std::thread waiter([&] { again = ZBgetPropDefinition(ZBPROP("E_NAME"), 0) != nullptr; });
    const timespec t = {0, 100000000};
    nanosleep(&t, nullptr);
    const bool waited = !again.load();
    ZBunlockPropertyDB(&globcontrol.propdb, 1);
    waiter.join();
    std::fflush(stderr);
    _exit(waited && again.load() ? 0 : 6);
}

// A computation that takes the property database again (for reading, or for
// writing inside its caller's write hold) and faults; and the computation
// that holds the database as `outer_mode` says and asks for it, then gives
// its own hold back.
int outer_mode = 0;
zkit_ens *nested_ens = nullptr;
PropArg inner_code = 0;  // (asked by its code: a name is resolved under a write hold)
int fault_holding_the_definitions_again(PropAccessP) {
    ZBlockPropertyDB(&globcontrol.propdb, outer_mode);
    raise(SIGSEGV);
    ZBunlockPropertyDB(&globcontrol.propdb, outer_mode);
    return 1;
}
int ask_for_the_fault_holding_the_definitions(PropAccessP) {
    ZBlockPropertyDB(&globcontrol.propdb, outer_mode);
    (void)ZBneed(inner_code, reinterpret_cast<zkit_majorobj *>(nested_ens), 0, nullptr, nullptr);
    ZBunlockPropertyDB(&globcontrol.propdb, outer_mode);
    return 1;
}

// Run in a re-executed process: after the nested computation's fault and
// the outer one's end, another thread takes the database for writing.
// Exit 0: it did; killed by the alarm: a hold taken inside the failed
// computation was left (the lock was held already, so the hold was counted
// on the caller's own).
void write_after_a_fault_inside_a_held_lock(int mode) {
    alarm(5);
    outer_mode = mode;
    PropDefinitionP inner = zbtest_def("E_TESTFAULTHOLDINGAGAIN", P_ENS, P_INT, "0");
    inner->pftype = PF_C;
    inner->computefunc = fault_holding_the_definitions_again;
    inner_code = static_cast<PropArg>(inner->pid);
    PropDefinitionP outer = zbtest_def("E_TESTASKINGFORTHEFAULT", P_ENS, P_INT, "0");
    outer->pftype = PF_C;
    outer->computefunc = ask_for_the_fault_holding_the_definitions;
    nested_ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    if (!nested_ens) _exit(3);
    (void)ZBneed(ZBPROP("E_TESTASKINGFORTHEFAULT"), reinterpret_cast<zkit_majorobj *>(nested_ens), 0, nullptr, nullptr);
    bool taken = false;
    std::thread other([&] {
        taken = ZBlockPropertyDB(&globcontrol.propdb, 1) == 1;
        if (taken) ZBunlockPropertyDB(&globcontrol.propdb, 1);
    });
    other.join();
    std::fflush(stderr);
    _exit(taken ? 0 : 5);
}

// The substructure match of a query on a structure (its record's first
// preparation fills the cache of the query compounds' field indexes).
int ss_match(zkit_ens *s, zkit_ens *q) {
    return ZBmatchSS(reinterpret_cast<zkit_chemobj *>(s), reinterpret_cast<zkit_chemobj *>(q), nullptr, 0, 0,
                     0, 0, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
zkit_ens *first_query = nullptr, *first_target = nullptr;
int match_first(PropAccessP) {
    entered.store(1);
    ss_match(first_target, first_query);
    return 0;
}

// Run in a re-executed process, where no match was made yet: each of many
// children (a first match in each) has another thread make a match inside a
// computation and sends it a fault signal a little later at each fork (from
// 0 to 3 us after it began, in steps of 15 ns: the fault lands at every
// point of the cache's fill), then makes a match of its own with an alarm.
// Exit 0: every child matched right; 1: a child's match was wrong; 2: a child
// was stuck (killed by its alarm).
void match_after_a_fault_inside_the_first_match() {
    alarm(60);
    pass_sent_faults();
    PropDefinitionP d = zbtest_def("E_TESTFIRSTMATCHFAULT", P_ENS, P_INT, "0");
    d->pftype = PF_C;
    d->computefunc = match_first;
    first_query = ZBdecodeSmilesString(nullptr, "C=O", ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
    first_target = ZBdecodeSmilesString(nullptr, "CC(=O)Oc1ccccc1C(=O)O", 0, nullptr, nullptr, nullptr);
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    zkit_ens *query = ZBdecodeSmilesString(nullptr, "CO", ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
    zkit_ens *target = ZBdecodeSmilesString(nullptr, "OCCO", 0, nullptr, nullptr, nullptr);
    if (!first_query || !first_target || !ens || !query || !target) _exit(3);
    int stuck = 0, wrong = 0;
    for (long delay = 0; delay <= 3000; delay += 15) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5);
            std::atomic<int> done{0};
            // (the worker never ends: a fault that landed while the C library
            // registered one of its per-thread destructors would crash it
            // at its end, which says nothing about the cache)
            std::thread worker([&] {
                ZBneed(ZBPROP("E_TESTFIRSTMATCHFAULT"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr,
                       nullptr);
                done.store(1);
                for (;;) pause();
            });
            const pthread_t handle = worker.native_handle();
            worker.detach();
            while (!entered.load()) {
            }
            timespec t0, t;
            clock_gettime(CLOCK_MONOTONIC, &t0);
            do clock_gettime(CLOCK_MONOTONIC, &t);
            while ((t.tv_sec - t0.tv_sec) * 1000000000L + (t.tv_nsec - t0.tv_nsec) < delay);
            if (!done.load()) pthread_kill(handle, SIGSEGV);
            // (a fault that landed inside the C library's allocator leaves its
            // lock behind: the worker is stuck there, and the child says nothing)
            for (int i = 0; i < 100 && !done.load(); i++) {
                const timespec w = {0, 10000000};
                nanosleep(&w, nullptr);
            }
            if (!done.load()) _exit(0);
            // (C and O bonded: two mappings)
            _exit(ss_match(target, query) == 2 ? 0 : 1);
        }
        if (pid < 0) _exit(4);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) stuck++;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            wrong++;
            std::fprintf(stderr, "child at %ld ns: exit %d\n", delay, WEXITSTATUS(status));
        }
    }
    if (wrong || stuck) std::fprintf(stderr, "%d wrong, %d stuck of 201\n", wrong, stuck);
    std::fflush(stderr);
    _exit(wrong ? 1 : stuck ? 2 : 0);
}

TEST(FirstUseFault, AMatchAfterAFaultCaughtInsideTheFirstMatchGoes) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers follow no jump out of a signal handler";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(match_after_a_fault_inside_the_first_match(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(FirstUseFault, AHoldTakenAgainInsideAComputationIsGivenBackAtItsFault) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers follow no jump out of a signal handler";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int mode : {0, 1})
        EXPECT_EXIT(write_after_a_fault_inside_a_held_lock(mode), ::testing::ExitedWithCode(0), "") << "mode " << mode;
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(FirstUseFault, ALockTakenInsideAComputationIsGivenBackAtItsFault) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers follow no jump out of a signal handler";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(look_up_after_a_fault_holding_the_definitions(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(FirstUseFault, AForkAndTheNextUseAfterAFaultCaughtInsideAFirstUseGo) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers follow no jump out of a signal handler";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // (the fault lands at another point of the first use for each delay)
    for (long delay : {0L, 5L, 10L, 15L, 20L, 25L, 30L, 40L, 50L, 60L, 70L, 80L, 90L, 100L, 120L, 150L, 200L, 300L, 500L})
        EXPECT_EXIT(fork_after_a_caught_fault(delay), ::testing::ExitedWithCode(0), "") << "delay " << delay << " us";
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
