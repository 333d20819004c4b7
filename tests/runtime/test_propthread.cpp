// Asynchronous property computation: a worker computes on a duplicate while
// the caller goes on; the waiter joins it once and gets its values, its
// by-products or its error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "zb_propslots.h"
#include "zb_tracecapture.h"
#include "zorbek.h"

namespace {

// Entries into the computations that pass the gate; set_7 and never don't count themselves. SetUp
// sets it back to 0, so a test reads its own calls only.
std::atomic<int> calls{0};
std::atomic<bool> gate{true};   // the slow computations wait while it is closed
// Computations now inside wait_for_gate. No test resets it: each increment has its decrement once
// the gate opens.
std::atomic<int> running{0};

// The count goes up before the gate is looked at, so a test that sees it above zero with the gate
// closed knows that a worker has entered its computation and is held there.
void wait_for_gate() {
    running++;
    while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    running--;
}

zkit_chemobj *father_of(PropAccessP pac) {
    return reinterpret_cast<zkit_chemobj *>(pac->ctl->father);
}

// E_ASYNC: 42 after the gate, with the by-product E_ASYNCBY computed too.
int slow_42(PropAccessP pac) {
    calls++;
    wait_for_gate();
    // Asked for after the gate, so the by-product can't appear anywhere while a test holds the
    // gate closed.
    ZBneed(ZBPROP("E_ASYNCBY"), pac->ctl->father, 0, nullptr, nullptr);
    return ZBreplaceLongPacValue(pac, father_of(pac), 42, pac->errfunc);
}
int set_7(PropAccessP pac) { return ZBreplaceLongPacValue(pac, father_of(pac), 7, pac->errfunc); }
// A_ASYNC: each atom's position times ten, after the gate.
int slow_atoms(PropAccessP pac) {
    calls++;
    wait_for_gate();
    long i = 0;
    // The position is counted along the list from 0: the nine atoms of CCO with its hydrogens get
    // 0, 10, up to 80.
    for (zkit_chemobj *a = pac->ctl->first; a; a = a->next, i++)
        if (!ZBreplaceLongPacValue(pac, a, i * 10, pac->errfunc)) return 0;
    return 1;
}
int slow_failure(PropAccessP) {
    calls++;
    wait_for_gate();
    return ZBcustomError(nullptr, "no value for this structure (%d)", 5);
}
// Fails at once, without counting a call or waiting at the gate, so a test can still expect calls
// to be 0 after this input was tried.
int never(PropAccessP pac) { return ZBerror(pac->errfunc, 24); }

// The default "0" is what the tests read in a slot whose worker has not delivered yet. The
// definition is returned so that the caller can add by-products or required inputs to it.
PropDefinitionP def(const char *name, PropComputeFunc f, PropObjectClass cls = P_ENS) {
    PropDefinitionP d = zbtest_def(name, cls, P_INT, "0");
    d->pftype = PF_C;
    d->computefunc = f;
    return d;
}

using zbtest::TraceCapture;

// The definitions are made once for the suite; the ensemble, the call count and the open gate are
// new for each test. A test that closes the gate must have it opened before or during any call
// that waits for a worker, or that call does not return.
class PropThread : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_init_propdb();
        def("E_ASYNC", slow_42)->pwindfall = ZBdupString("E_ASYNCBY", nullptr);
        def("E_ASYNCBY", set_7);
        def("A_ASYNC", slow_atoms, P_ATOM);
        def("E_ASYNCFAIL", slow_failure);
        def("E_ASYNCNEVER", never);
        // The first input can be computed and the second can't. The function is slow_42 again, so
        // a worker started in spite of that would show in calls.
        def("E_ASYNCREQ", slow_42)->prequired = ZBdupString("E_ASYNCBY, E_ASYNCNEVER", nullptr);
    }
    void SetUp() override {
        ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        calls = 0;
        gate = true;
        ZBgetLastError(1, nullptr, 0);
    }
    void TearDown() override {
        // Opened before the ensemble goes: destroying it waits for its workers, and a test left
        // early by a failed ASSERT may have closed the gate.
        gate = true;
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    // Starts the computation of name in a worker; the slot's access record.
    PropAccess start(const char *name) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        // The flag 0x4000 asks for a worker. The result 1 says that it was started, not that a
        // value exists: a computation that fails is started with 1 too, and its failure comes out
        // at the wait.
        EXPECT_EQ(ZBneed(ZBPROP(name), major(), 0x4000, nullptr, &pac), 1) << name;
        return pac;
    }
    static zkit_propdesc &desc(const PropAccess &pac) { return pac.ctl->propdesc[pac.slot]; }
    // Gives -1 when there is no valid value, which none of the computations here produces, so a
    // failure can't pass for a result.
    static long ens_value(zkit_ens *e, const char *name) {
        PropAccess pac;
        if (!ZBneedValid(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac))
            return -1;
        return e->pval[pac.slot].l;
    }
    // Polls without a time limit. The gate must be closed before the start, or the worker may come
    // and go between two looks and this loop never ends.
    static void wait_until_running() {
        while (running.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    zkit_ens *ens = nullptr;
};

TEST_F(PropThread, AMissingRequiredInputStartsNoThread) {
    TraceCapture trace(0x2);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP("E_ASYNCREQ"), major(), 0x4000, nullptr, &pac), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_NE(trace.text().find("required input property `E_ASYNCNEVER' not computed"),
              std::string::npos)
        << trace.text();
    PropAccess slot;
    // The refused request still leaves a slot on the ensemble; its descriptor must show no trace
    // of a thread.
    ASSERT_EQ(ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP("E_ASYNCREQ"), 2), &ens->e, 1,
                                          nullptr, &slot),
              1);
    const zkit_propdesc &d = desc(slot);
    EXPECT_EQ(d.status.underway, 0u);
    EXPECT_EQ(d.status.locked, 0u);
    EXPECT_EQ(d.status.valid, 0u);
    EXPECT_EQ(d.tid, static_cast<pthread_t>(0));
    EXPECT_EQ(d.threadmp, nullptr);
    // The input that could be computed was.
    EXPECT_EQ(ens_value(ens, "E_ASYNCBY"), 7);
}

TEST_F(PropThread, TheWaiterGetsTheValuesOfASynchronousComputation) {
    // Taken with the test's own ensemble already counted, so one more while the worker runs is its
    // duplicate, and the same number after the wait means that the duplicate was destroyed.
    const long nens = globcontrol.nens;
    gate = false;
    PropAccess pac = start("E_ASYNC");
    wait_until_running();
    // While the worker runs the slot is underway and the caller's ensemble
    // keeps its default; the by-product is not there yet.
    EXPECT_EQ(desc(pac).status.underway, 1u);
    EXPECT_NE(desc(pac).tid, static_cast<pthread_t>(0));
    EXPECT_NE(desc(pac).threadmp, nullptr);
    EXPECT_EQ(ens->pval[pac.slot].l, 0);
    PropAccess by;
    EXPECT_EQ(ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP("E_ASYNCBY"), 2), &ens->e, 1,
                                          nullptr, &by),
              0);
    EXPECT_EQ(globcontrol.nens, nens + 1);  // the duplicate
    gate = true;
    EXPECT_EQ(ZBwaitForPropertyThreadComputation(&desc(pac)), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(globcontrol.nens, nens);
    const zkit_propdesc &d = desc(pac);
    EXPECT_EQ(d.status.valid, 1u);
    EXPECT_EQ(d.status.locked, 0u);
    EXPECT_EQ(d.status.underway, 0u);
    EXPECT_EQ(d.status.origin, static_cast<unsigned>(PROPORIGIN_CALC));
    EXPECT_EQ(d.threadmp, nullptr);
    // A thread may be joined only once: with the id cleared, the second wait below has nothing to
    // join.
    EXPECT_EQ(d.tid, static_cast<pthread_t>(0));
    EXPECT_EQ(ens_value(ens, "E_ASYNC"), 42);
    EXPECT_EQ(ens_value(ens, "E_ASYNCBY"), 7);
    // A second wait joins nothing and repeats the result.
    EXPECT_EQ(ZBwaitForPropertyThreadComputation(&desc(pac)), 1);

    // The same property computed in this thread on a new ensemble; the gate is still open, so
    // slow_42 goes straight through.
    zkit_ens *sync = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("E_ASYNC"), reinterpret_cast<zkit_majorobj *>(sync), 0, nullptr,
                     nullptr),
              1);
    EXPECT_EQ(ens_value(sync, "E_ASYNC"), ens_value(ens, "E_ASYNC"));
    ZBdestroyEns(sync, nullptr);
}

TEST_F(PropThread, AtomValuesArriveObjectByObjectAndNeedWaitsForThem) {
    gate = false;
    PropAccess pac = start("A_ASYNC");
    wait_until_running();
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) EXPECT_EQ(a->pval[pac.slot].l, 0);
    // Another thread has to open the gate, because the request below blocks this one until the
    // worker is done.
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate = true;
    });
    // An ordinary request of the slot waits for the worker.
    PropAccess got;
    EXPECT_EQ(ZBneed(ZBPROP("A_ASYNC"), major(), 0, nullptr, &got), 1);
    opener.join();
    // Still one call: the request took the worker's values and did not compute them again.
    EXPECT_EQ(calls, 1);
    long i = 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next, i++) EXPECT_EQ(a->pval[got.slot].l, i * 10);
    EXPECT_EQ(i, static_cast<long>(ens->a.n));
    EXPECT_EQ(i, 9);  // with the hydrogens
    EXPECT_EQ(desc(got).status.valid, 1u);
    EXPECT_EQ(desc(got).status.locked, 0u);
}

TEST_F(PropThread, AFailedWorkersMessageBecomesTheWaitersError) {
    PropAccess pac = start("E_ASYNCFAIL");
    EXPECT_EQ(ZBwaitForPropertyThreadComputation(&desc(pac)), 0);
    const char *text = nullptr;
    EXPECT_EQ(ZBgetLastErrorPtr(0, &text), -1);
    EXPECT_STREQ(text, "no value for this structure (5)");
    EXPECT_EQ(desc(pac).status.valid, 0u);
    EXPECT_EQ(desc(pac).status.locked, 0u);
    EXPECT_EQ(desc(pac).status.underway, 0u);
    EXPECT_EQ(desc(pac).threaderror, nullptr);
}

TEST_F(PropThread, AWorkerWithoutAThreadSlotFailsWith451) {
    const int old = globcontrol.maxlibthreads;
    // The limit is lowered to the number in use. The start still succeeds, and the error reaches
    // the caller at the wait.
    globcontrol.maxlibthreads = globcontrol.nlibthreads;  // every slot taken
    PropAccess pac = start("E_ASYNC");
    EXPECT_EQ(ZBwaitForPropertyThreadComputation(&desc(pac)), 0);
    globcontrol.maxlibthreads = old;
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 451);
    EXPECT_EQ(std::string(text),
              "Maximum number of " + std::to_string(globcontrol.nlibthreads) +
                  " thread slots exceeded");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(desc(pac).status.valid, 0u);
}

TEST_F(PropThread, AnEditMeanwhileDiscardsTheResult) {
    TraceCapture trace(0x2);
    gate = false;
    PropAccess pac = start("E_ASYNC");
    wait_until_running();
    // The worker is already inside its computation on the duplicate, so the 42 it brings belongs
    // to the structure as it was before this edit and must not be stored.
    ASSERT_EQ(ZBdeleteAtom(reinterpret_cast<zkit_atom *>(ens->a.last), 0, 0, nullptr), 1);
    gate = true;
    EXPECT_EQ(ZBwaitForPropertyThreadComputation(&desc(pac)), 0);
    EXPECT_NE(trace.text().find("has changed, discard thread computation results"),
              std::string::npos);
    EXPECT_EQ(desc(pac).status.locked, 0u);
    EXPECT_EQ(desc(pac).status.valid, 0u);
    EXPECT_EQ(desc(pac).status.underway, 0u);
}

TEST_F(PropThread, DestroyingTheObjectWaitsForItsWorker) {
    const long nens = globcontrol.nens;
    gate = false;
    start("E_ASYNC");
    start("A_ASYNC");
    // Returns as soon as one of the two workers is at the gate; the other may not have got there
    // yet.
    wait_until_running();
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate = true;
    });
    EXPECT_EQ(ZBdestroyEns(ens, nullptr), 1);
    // Keeps TearDown from destroying the ensemble a second time.
    ens = nullptr;
    opener.join();
    // Both computations were entered before the destruction returned, also that of a worker that
    // was late to the gate.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(globcontrol.nens, nens - 1);
}

TEST_F(PropThread, ManyEnsemblesComputeInParallel) {
    constexpr int kN = 16;
    zkit_ens *e[kN];
    PropAccess pac[kN];
    for (int i = 0; i < kN; i++) {
        e[i] = ZBdecodeSmilesString(nullptr, "c1ccccc1O", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(e[i], nullptr);
        ZBinitPac(&pac[i], nullptr);
        ASSERT_EQ(ZBneed(ZBPROP("A_ASYNC"), reinterpret_cast<zkit_majorobj *>(e[i]), 0x4000,
                         nullptr, &pac[i]),
                  1);
    }
    // All the workers were started before the first wait, so they can overlap. Each phenol has 13
    // atoms with its hydrogens, with values from 0 to 120.
    for (int i = 0; i < kN; i++) {
        EXPECT_EQ(ZBwaitForPropertyThreadComputation(&pac[i].ctl->propdesc[pac[i].slot]), 1);
        long k = 0;
        for (zkit_chemobj *a = e[i]->a.first; a; a = a->next, k++)
            EXPECT_EQ(a->pval[pac[i].slot].l, k * 10);
        ZBdestroyEns(e[i], nullptr);
    }
    EXPECT_EQ(calls, kN);
}

}  // namespace
