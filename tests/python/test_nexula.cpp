// The class Nexula: its begin/end states and messages, the failure paths of
// a cleaning request and the one-time start-up with its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "python/nexula.h"
#include "python/zorbekwrapper.h"
#include "zb_heapuse.h"

namespace {

template <typename F>
std::string thrown_logic_error(F f) {
    try {
        f();
    } catch (const std::logic_error &e) {
        return e.what();
    }
    return "(nothing thrown)";
}

long parameter(const char *prop, const char *name) {
    char **list = ZBgetPropParameterFieldPtr(ZBPROP(prop));
    return list ? ZBgetLongPropCompParameter(*list, name, -1, nullptr) : -2;
}

// The canonical form of one request, or the message of what it threw.
std::string canonical_form_or_error(const std::string &in) {
    Nexula n;
    n.beginSmiles(in);
    std::string got;
    try {
        got = n.getCanForm();
    } catch (const std::exception &e) {
        got = e.what();
    }
    n.endSmiles();
    return got;
}

template <typename G>
int aromaticity_model(const G &g) {
    if constexpr (requires { g.aromaticitymodel; })
        return g.aromaticitymodel;
    else
        return 1;
}

}  // namespace

TEST(NexulaClass, MisuseThrowsItsMessages) {
    Nexula n;
    EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_OK);
    EXPECT_EQ(n.getHandle(), nullptr);
    EXPECT_EQ(thrown_logic_error([&] { n.endSmiles(); }),
              "Nexula::endSmiles called without matching beginSmiles!");
    EXPECT_EQ(thrown_logic_error([&] { n.getCanForm(); }),
              "Nexula::getCanForm called with undefined smiles!");
    EXPECT_EQ(thrown_logic_error([&] { n.getArbForm(); }),
              "Nexula::getArbForm called with undefined smiles!");
    // A throw leaves the state as it was.
    EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_OK);
    EXPECT_TRUE(n.getErrorList().empty());
}

TEST(NexulaClass, EmptyInputFailsAndEndClearsIt) {
    Nexula n;
    testing::internal::CaptureStderr();
    n.beginSmiles("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Returning zero for mol pointer! Source smiles was: \n");
    EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_ERROR);
    ASSERT_EQ(n.getErrorList().size(), 1u);
    EXPECT_EQ(n.getErrorList().front(), "Received Zero Length SMILES string");
    EXPECT_EQ(n.getHandle(), nullptr);
    EXPECT_EQ(thrown_logic_error([&] { n.getCanForm(); }),
              "Nexula::getCanForm called with undefined smiles!");
    // A failed begin may be followed by another begin, and end clears it.
    testing::internal::CaptureStderr();
    n.beginSmiles("");
    testing::internal::GetCapturedStderr();
    n.endSmiles();
    EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_OK);
    EXPECT_TRUE(n.getErrorList().empty());
    EXPECT_EQ(thrown_logic_error([&] { n.endSmiles(); }),
              "Nexula::endSmiles called without matching beginSmiles!");
}

TEST(NexulaClass, UndecodableInputWritesBothLines) {
    for (const char *bad : {"CO2", "C1CC", "benzene", "C\xc3\xa9"}) {
        Nexula n;
        testing::internal::CaptureStderr();
        n.beginSmiles(bad);
        std::string err = testing::internal::GetCapturedStderr();
        std::string lines = std::string("ERROR, failed to parse ") + bad +
                            "\nReturning zero for mol pointer! Source smiles was: " + bad + "\n";
        // The decoder may add its own numbered lines before them.
        EXPECT_NE(err.find(lines), std::string::npos) << bad << ": " << err;
        EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_ERROR) << bad;
        EXPECT_TRUE(n.getErrorList().empty()) << bad;
        EXPECT_EQ(thrown_logic_error([&] { n.getCanForm(); }),
                  "Nexula::getCanForm called with undefined smiles!");
    }
}

TEST(NexulaStartUp, OnceFromManyThreadsWithSettingsForEveryThread) {
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    std::atomic<int> seen_started{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            ZorbekWrapper::zorbekInit();
            // Whoever returns finds the start-up complete.
            if (globcontrol.initialized && ZorbekWrapper::zorbekInitialized.load() &&
                ZorbekWrapper::errfunc)
                ++seen_started;
        });
    go = 1;
    for (auto &t : threads) t.join();
    EXPECT_EQ(seen_started.load(), 8);
    EXPECT_EQ(aromaticity_model(globcontrol), 1);

    // The settings hold in this thread and in a thread that never called it.
    EXPECT_EQ(parameter("A_HYDROGENS_NEEDED", "maxsulphurvalence"), 4);
    EXPECT_EQ(parameter("E_SMILES", "usearo"), 0);
    EXPECT_EQ(parameter("E_SMILES", "unique"), 1);
    long other[3] = {};
    std::thread t([&] {
        other[0] = parameter("A_HYDROGENS_NEEDED", "maxsulphurvalence");
        other[1] = parameter("E_SMILES", "usearo");
        other[2] = parameter("E_SMILES", "unique");
    });
    t.join();
    EXPECT_EQ(other[0], 4);
    EXPECT_EQ(other[1], 0);
    EXPECT_EQ(other[2], 1);
    // A second start-up changes nothing.
    ErrorFuncP ef = ZorbekWrapper::errfunc;
    ZorbekWrapper::zorbekInit();
    EXPECT_EQ(ZorbekWrapper::errfunc, ef);
}

TEST(NexulaStartUp, ThreadRegistrationPrintsTheSlot) {
    ZorbekWrapper::zorbekInit();
    int slot = -2, left = -2;
    std::string out;
    std::thread t([&] {
        testing::internal::CaptureStdout();
        slot = ZorbekWrapper::registerThread();
        out = testing::internal::GetCapturedStdout();
        left = ZorbekWrapper::unregisterThread();
    });
    t.join();
    EXPECT_GT(slot, 0);
    EXPECT_EQ(out, "registered thread " + std::to_string(slot) + "\n");
    EXPECT_GE(left, 0);
}

// Many requests over a mixed set leave no ensemble behind (the sanitizer
// build reports any other leak at exit).
TEST(NexulaClass, ManyRequestsLeaveNothingBehind) {
    const char *mixed[] = {"CCO", "[Na+].CC(=O)[O-]", "C[N+](=O)[O-]", "c1ccccc1", "", "CO2",
                           "C1CC", "N[C@@H](C)C(=O)O", "CCCC.c1ccccc1", "F/C=C/F", "[13CH4]"};
    ZorbekWrapper::zorbekInit();
    int before = globcontrol.nens;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2000; ++i) {
        Nexula n;
        n.beginSmiles(mixed[i % (sizeof mixed / sizeof *mixed)]);
        try {
            n.getCanForm();
        } catch (const std::exception &) {
        }
        if (i % 2) n.endSmiles();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(globcontrol.nens, before);
}

// Structures of thousands of atoms keep their largest piece; pieces joined
// by a ring bond across a dot are one piece.  (The ones of over 65,536
// atoms, hydrogens counted, come between smaller ones: the connectivity
// walk's room they grow stays for the next such structure and goes back at
// the next smaller one.)
TEST(NexulaClass, LargeStructuresKeepTheirLargestPiece) {
    const std::string c600(600, 'C'), c800(800, 'C'), c900(900, 'C'), c1000(1000, 'C'), c25k(25000, 'C'),
        c20k(20000, 'C');
    const struct {
        std::string in, out;
    } cases[] = {
        {c1000, c1000},
        {c25k + "." + c20k, c25k},
        {c20k + "." + c25k + ".CC", c25k},
        {c1000 + ".CC", c1000},
        {"CC." + c1000, c1000},
        {"C1" + c20k + ".C1" + c20k, std::string(40002, 'C')},
        {c800 + "." + c900 + ".CCCCCCCCCC", c900},
        {"C1" + c600 + ".C1" + std::string(500, 'C'), std::string(1102, 'C')},
        {c25k, c25k},
        {"C1" + c600 + ".C1" + std::string(500, 'C') + ".CCC", std::string(1102, 'C')},
    };
    testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        const std::string got = canonical_form_or_error(c.in);
        // (the texts are long: told by their lengths and pieces)
        EXPECT_TRUE(got == c.out) << c.in.size() << " characters gave " << got.size()
                                  << " characters in " << 1 + std::count(got.begin(), got.end(), '.')
                                  << " pieces, not " << c.out.size();
    }
    testing::internal::GetCapturedStderr();
}

// A mixture keeps its piece of the most atoms, hydrogens counted, and of
// pieces of as many atoms the first in the text; a ring number across a dot
// joins two words into one piece.
TEST(NexulaClass, MixturesKeepTheFirstOfTheirLargestPieces) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"CCO.COC", "CCO"},
        {"COC.CCO", "COC"},
        {"C1CO1.CC=O", "C1CO1"},
        {"CC=O.C1CO1", "CC=O"},
        {"OCC.OC.COC", "CCO"},
        {"[Na+].OC(=O)CC.CC(=O)OC", "CCC(O)=O"},
        {"CC.OO", "CC"},
        {"OO.CC", "CC"},
        {"[Na+].[Cl-]", "[Na+]"},
        {"CCO.[Na+].CC(=O)[O-]", "CCO"},
        {"c1ccccc1.C1CCCCC1", "C1CCCCC1"},
        {"C1CC.C1", "CCCC"},
        {"C1CC.C1CC", "CCCCCC"},
        {"C%10CC.CC%10", "CCCCC"},
        {"CCCC.C1C.C1", "CCCC"},
        {"[2H]C.CC", "CC"},
        {"CC.C*C", "C[?]C"},
        {"CC|C.CCC", "CCC"},
        {"N.N.CC", "CC"},
    };
    testing::internal::CaptureStderr();
    for (const auto &c : cases) EXPECT_EQ(canonical_form_or_error(c.in), c.out) << c.in;
    testing::internal::GetCapturedStderr();
}

// A cleanup of a structure of over 524,288 atoms, hydrogens counted, gives
// back the working arrays of its ranking and its writer as it ends (those
// of the ranking's caller, the ring flags and ranks it shares with the
// writer, the writer's text): what stays once it is done, in a thread whose
// stores short cleanups have made, is the other stages' lasting state, the
// decoder's records (kept up to 32 MB) and the form returned, below 150
// bytes a heavy atom besides the records.  Were the ranking's arrays kept,
// they would add 250 to 450 bytes a heavy atom.  The same structure cleaned
// again, and a small one after it, give what they gave.
TEST(NexulaClass, AHugeCleanupLeavesNoWorkingArraysBehind) {
    const struct {
        const char *what;
        std::string in;
        long heavy;
    } cases[] = {
        {"chain", std::string(180000, 'C'), 180000},
        {"branched chain", [] {
             std::string s;
             for (int i = 0; i < 53000; i++) s += "CC(C)(O)";
             return s + "C";
         }(), 212001},
        {"charged chain", [] {
             std::string s = "C";
             for (int i = 0; i < 70000; i++) s += "C([NH3+])C";
             return s;
         }(), 210001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string first, again, small;
        size_t before = 0, after = 0;
        std::thread t([&]() {
            if (canonical_form_or_error("OCC") != "CCO" || canonical_form_or_error("c1ccccc1O").empty()) return;
            before = heap_in_use();
            first = canonical_form_or_error(c.in);
            after = heap_in_use();
            again = canonical_form_or_error(c.in);
            small = canonical_form_or_error("OCC");
        });
        t.join();
        ASSERT_GE(first.size(), static_cast<size_t>(c.heavy));
        EXPECT_TRUE(again == first);
        EXPECT_EQ(small, "CCO");
        EXPECT_LT(after, before + static_cast<size_t>(150 * c.heavy) + (size_t(32) << 20))
            << before << " -> " << after;
    }
}

// A text of one dotless SMILES word is taken as one piece without the
// connectivity walk only when the SMILES decoder read that very word: texts
// that another reader decodes (hexadecimal bytes of a dotted SMILES, a
// formula) and texts with signs outside plain SMILES still go through the
// walk and keep their largest piece.  Such a word with no sign of a
// chalcogen atom, or with no bracket and no aromatic "o" or "s", skips the
// nitro recoding, which would change nothing.
TEST(NexulaClass, DotlessTextsAreOnePieceOnlyWhenReadAsSmiles) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"432E4343", "CC"},          // hexadecimal bytes of "C.CC"
        {"formulaC2H6", "[C]"},      // a formula: atoms without bonds
        {"smiles:CC.CCC", "CCC"},    // prefixed, with a dot
        {"C|C", "C|C"},              // a bond of the complex type
        {"CCR", "CC[?]"},            // an open valence found by its own walk
        {"CC*", "CC[?]"},
        {"[BH2]1[H][BH2][H]1", "[BH2]1[H][BH2][H]1"},
        {"[H][H]", "[H][H]"},
        {"CC(=O)[O-]", "CC(O)=O"},
        {"C[N+](=O)[O-]", "C[N](=O)=O"},
        {"C1CCCCC1C", "CC1CCCCC1"},
        {"[NH4+]", "N"},
        {"[Na+]", "[Na+]"},
        // without a chalcogen sign the nitro recoding has nothing to look at
        {"CC#N", "CC#N"},
        {"c1ccncc1", "C1=CC=NC=C1"},
        {"CCCl", "CCCl"},
        {"N1CCNCC1", "C1CNCCN1"},
        {"C(C)(C)(C)(C)C", "C[C](C)(C)(C)C"},
        // without a bracket or an aromatic "o" or "s" every chalcogen has a
        // hydrogen or more than one bond: nothing for the recoding either
        {"CN(=O)=O", "C[N](=O)=O"},
        {"CN(=O)O", "C[N](O)=O"},
        {"CS(=O)(=O)O", "C[S](O)(=O)=O"},
        {"ON=O", "ON=O"},
        {"OP(O)(O)=O", "O[P](O)(O)=O"},
        {"CN(C)(C)(C)O", "C[N](C)(C)(C)O"},
        {"OS(O)(O)(O)O", "O[S](O)(O)(O)O"},
        {"OCCR", "OCC[?]"},  // the types changed before the recoding
        // with one, the recoding looks
        {"c1ccoc1", "O1C=CC=C1"},
        {"c1ccsc1N(=O)=O", "O=[N](=O)C1=CC=CS1"},
    };
    testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        EXPECT_EQ(canonical_form_or_error(c.in), c.out) << c.in;
    }
    testing::internal::GetCapturedStderr();
}

// Eight threads clean the drug-like set side by side, each from its own
// starting point, and every result is the one a single thread gives (the
// thread-sanitizer build checks the shared tables on the way).
TEST(NexulaClass, ThreadsCleanTheFixtureAsOneThreadDoes) {
    std::vector<std::string> inputs;
    {
        std::ifstream in(ZB_NEXULA_FIXTURE);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string first;
            if (words >> first && first[0] != '#') inputs.push_back(first);
        }
    }
    if (inputs.empty()) GTEST_SKIP() << "no fixture SMILES at " << ZB_NEXULA_FIXTURE;
    if (inputs.size() > 120) inputs.resize(120);
    auto clean = [](const std::string &s) {
        Nexula n;
        n.beginSmiles(s);
        std::string out;
        try {
            out = n.getCanForm();
        } catch (const std::exception &e) {
            out = std::string("error: ") + e.what();
        }
        n.endSmiles();
        return out;
    };
    testing::internal::CaptureStderr();
    std::vector<std::string> expected;
    for (const std::string &s : inputs) expected.push_back(clean(s));
    std::atomic<int> differ{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < inputs.size(); ++k) {
                size_t i = (k + 17 * static_cast<size_t>(t)) % inputs.size();
                if (clean(inputs[i]) != expected[i]) ++differ;
            }
        });
    for (auto &th : threads) th.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(differ.load(), 0);
}

// A failed request keeps the toolkit's error that says why; ending the
// structure clears it, and a new request does not inherit it.
TEST(NexulaClass, FailuresKeepTheToolkitsReason) {
    struct Case {
        const char *smiles;
        int code;
        std::string reason;
    } cases[] = {
        {"C1CC", 204, "Unclosed ring descriptor 1."},
        {"  CO2 carbon dioxide", 204, "Unclosed ring descriptor 2."},
        {"[Xx]", 138, "Syntax error in smiles string `[Xx]'."},
        {"benzene", 283, std::string(ZBfindError(283)->txt) + "."},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        Nexula n;
        testing::internal::CaptureStderr();
        n.beginSmiles(c.smiles);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_ERROR) << c.smiles;
        EXPECT_EQ(n.getLibraryErrorCode(), c.code) << c.smiles;
        EXPECT_EQ(n.getLibraryErrorText(), c.reason) << c.smiles;
        n.endSmiles();
        EXPECT_EQ(n.getLibraryErrorCode(), 0);
        EXPECT_EQ(n.getLibraryErrorText(), "");
        n.beginSmiles("CCO");
        EXPECT_EQ(n.getLibraryErrorCode(), 0) << c.smiles;
        EXPECT_EQ(n.getCanForm(), "CCO");
    }
}

// errfunc prints its lines at once, except while the calling thread holds
// its diagnostics: then they are kept, written by release() or dropped.
TEST(NexulaStartUp, DiagnosticsHeldWhileARequestRuns) {
    ZorbekWrapper::zorbekInit();
    ErrorFuncP ef = ZorbekWrapper::errfunc;
    testing::internal::CaptureStderr();
    ZBcustomError(ef, "printed %d", 1);
    std::string other;
    {
        ZorbekWrapper::HeldDiagnostics held;
        ZBcustomError(ef, "dropped %d", 2);
        {
            ZorbekWrapper::HeldDiagnostics inner;
            ZBcustomError(ef, "released %d", 3);
            inner.release();
        }
        // Another thread's lines are its own.
        std::thread t([&] { ZBcustomError(ef, "other %d", 4); });
        t.join();
        EXPECT_EQ(held.lines(), "dropped 2.\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "printed 1.\nreleased 3.\nother 4.\n");
}

// A pool of 64 threads that stay alive: every one of them gets a slot and
// cleans as the start-up thread does.
TEST(NexulaThreads, SixtyFourLongLivedThreadsAllClean) {
    ZorbekWrapper::zorbekInit();
    const std::string input = "C[N+](=O)[O-].[Na+].[Cl-]";
    std::string expected;
    {
        Nexula n;
        n.beginSmiles(input);
        expected = n.getCanForm();
    }
    ASSERT_FALSE(expected.empty());
    constexpr int kThreads = 64;
    std::atomic<int> started{0}, done{0};
    std::vector<std::string> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            started.fetch_add(1);
            while (started.load() < kThreads) std::this_thread::yield();
            try {
                Nexula n;
                n.beginSmiles(input);
                got[i] = n.getCanForm();
            } catch (const std::exception &e) {
                got[i] = std::string("failed: ") + e.what();
            }
            // Stay alive until every thread has cleaned.
            done.fetch_add(1);
            while (done.load() < kThreads) std::this_thread::yield();
        });
    for (auto &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(got[i], expected) << "thread " << i;
}

// With the slot table full a thread fails with the numbered error, and the
// class says so instead of reporting undecodable input.
TEST(NexulaThreads, AFullSlotTableIsReportedAsSuch) {
    ZorbekWrapper::zorbekInit();
    int saved = globcontrol.maxlibthreads;
    // A thread keeps its library slot while it lives: the start-up thread
    // claimed one when an earlier test cleaned on it.  The table is cut off
    // just after the first free library slot, so exactly one is left.
    int limit = 1;
    auto owner = [](int slot) { return __atomic_load_n(&globcontrol.threadslots[slot].tid, __ATOMIC_ACQUIRE); };
    while (limit < ZB_NTHREADSLOTS - 1 && owner(limit) != 0) ++limit;
    ASSERT_EQ(owner(limit), 0u) << "no free library slot";
    globcontrol.maxlibthreads = limit;
    std::atomic<int> stage{0};
    int held = -2, refused = -2;
    std::string message;
    std::thread holder([&] {
        held = ZBregisterLibraryThread();
        stage.store(1);
        while (stage.load() < 2) std::this_thread::yield();
        ZBunregisterLibraryThread();
    });
    while (stage.load() < 1) std::this_thread::yield();
    std::thread late([&] {
        refused = ZBregisterLibraryThread();
        const char *text = nullptr;
        EXPECT_EQ(ZBgetLastErrorPtr(1, &text), 381);
        testing::internal::CaptureStderr();
        try {
            Nexula n;
            n.beginSmiles("CCO");
            message = n.getCanForm();
        } catch (const std::exception &e) {
            message = e.what();
        }
        testing::internal::GetCapturedStderr();
    });
    late.join();
    stage.store(2);
    holder.join();
    globcontrol.maxlibthreads = saved;
    EXPECT_EQ(held, limit);
    EXPECT_EQ(refused, -1);
    EXPECT_NE(message.find("381"), std::string::npos) << message;
    EXPECT_NE(message.find("Too many thread computation slots in use"), std::string::npos) << message;
}
