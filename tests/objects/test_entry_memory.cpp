// Entries of the C interface short of memory: a call whose allocations fail
// returns its failure with error 1 (recorded even when the error record has
// no room for its text), and no C++ exception leaves it (one would end a
// host written in C).  Each call runs in a child process whose
// address space is held to what it has mapped plus a margin; a margin the
// call needs less than simply lets it succeed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zorbek.h"
#include "zb_memlimit.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library(zbtest::Net::kOff);

enum class Entry { kDecodeSmiles, kDecodeString, kUncharge, kNeed, kTaint, kCheckProps, kThreadParameters, kParameterField };

// The child's exit status: 0 the call succeeded, 1 it failed with error 1,
// 2 it failed with another error, 3 an exception left it, 4 it failed and
// left an ensemble of its own behind.
int run_limited(Entry entry, const std::string &text, zkit_ens *ens, long margin) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        zbtest::hold_to(margin);
        ZBresetError(-1);
        const int live = globcontrol.nens;
        int status = 0;
        try {
            bool ok = false;
            switch (entry) {
                case Entry::kDecodeSmiles:
                    ok = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr) != nullptr;
                    break;
                case Entry::kDecodeString:
                    ok = ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), 0x400,
                                               nullptr, nullptr, nullptr) != nullptr;
                    break;
                case Entry::kUncharge:
                    ok = ZBuncharge(ens, 0, 0, nullptr, 0, nullptr) >= 0;
                    break;
                case Entry::kNeed:
                    ok = ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), NEED_FORCE, nullptr,
                                nullptr) == 1;
                    break;
                case Entry::kTaint:
                    ok = ZBtaintedProp(ens, ZBPROP("A_TYPE"), 1, nullptr) != 0;
                    break;
                case Entry::kCheckProps:
                    ok = ZBcheckEnsProps(ens, INVAL_ATOM | INVAL_BOND) == 1;
                    break;
                case Entry::kThreadParameters:
                    ok = ZBsetThreadPropertyParameterList("A_HYDROGENS_NEEDED", text.c_str(), nullptr) == 1;
                    break;
                case Entry::kParameterField:
                    ok = ZBgetPropParameterFieldPtr(ZBPROP(text.c_str())) != nullptr;
                    break;
            }
            if (!ok) status = globcontrol.nens != live ? 4 : ZBgetLastError(0, nullptr, 0) == 1 ? 1 : 2;
        } catch (...) {
            status = 3;
        }
        _exit(status);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

std::string repeated(const char *unit, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += unit;
    return s;
}

TEST(EntryMemory, ACallShortOfMemoryFailsWithError1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    struct Case {
        Entry entry;
        const char *unit;
    } cases[] = {
        {Entry::kDecodeSmiles, "C(=O)[O-]"},
        {Entry::kDecodeString, "C(=O)[O-]"},
        {Entry::kUncharge, "C([NH3+])"},
        {Entry::kNeed, "C1CC(N)C1"},
        {Entry::kTaint, "C1CC(N)C1"},
        {Entry::kCheckProps, "C1CC(N)C1"},
        // (pairs of names never seen, and a name never seen)
        {Entry::kThreadParameters, "p v "},
        {Entry::kParameterField, "A_HYDROGENS_NEEDED"},
    };
    for (const Case &c : cases) {
        const bool parameters = c.entry == Entry::kThreadParameters || c.entry == Entry::kParameterField;
        const std::string text = c.entry == Entry::kParameterField ? std::string(c.unit) : repeated(c.unit, 20000);
        zkit_ens *ens = nullptr;
        if (c.entry != Entry::kDecodeSmiles && c.entry != Entry::kDecodeString && !parameters) {
            ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            // (slots to invalidate and free)
            if (c.entry != Entry::kUncharge) {
                ASSERT_EQ(ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr), 1);
            }
        }
        for (long mb : {0L, 1L, 2L, 4L, 8L}) {
            const int status = run_limited(c.entry, text, ens, mb << 20);
            EXPECT_TRUE(status == 0 || status == 1) << c.unit << " with " << mb << " MB more: status " << status;
        }
        if (ens) ZBdestroyEns(ens, nullptr);
    }
}

}  // namespace
