// Failures of the cleaning steps fail the request, naming the step.  The
// step functions defined here take the place of the library's for this
// program (the dynamic linker binds the program's own definitions first);
// each forwards to the library unless its failure is switched on.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "python/nexula.h"
#if __has_include("objects/zkit_standin_27.h")
#include "objects/zkit_standin_27.h"
#endif

namespace {

std::atomic<bool> fail_delete{false}, fail_delete_atom{false}, fail_uncharge{false}, fail_nitro{false},
    fail_natoms{false};
// A step that throws, as one whose allocation fails.
std::atomic<bool> throw_uncharge{false}, throw_natoms{false}, throw_delete_atom{false};

template <typename F>
F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string begin_failure(const char *smiles, Nexula &n) {
    testing::internal::CaptureStderr();
    std::string what = "(nothing thrown)";
    try {
        n.beginSmiles(smiles);
    } catch (const std::runtime_error &e) {
        what = e.what();
    }
    testing::internal::GetCapturedStderr();
    return what;
}

// Every step of the cleanup is built: the probes clean to their results.
bool pipeline() {
    const char *probes[][2] = {{"CC(=O)[O-].[Na+]", "CC(O)=O"},
                               {"O=[N+]([O-])c1ccccc1", "O=[N](=O)C1=CC=CC=C1"},
                               {"N[C@@H](C)C(=O)O", "C[C@H](N)C(O)=O"}};
    for (auto &p : probes) {
        Nexula n;
        testing::internal::CaptureStderr();
        std::string got;
        try {
            n.beginSmiles(p[0]);
            got = n.getCanForm();
        } catch (const std::exception &) {
        }
        testing::internal::GetCapturedStderr();
        if (got != p[1]) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int ZBdeleteMolecule(zkit_chemobj *mol, int mask, ErrorFuncP ef, void *ignored) {
    static auto f = real<int (*)(zkit_chemobj *, int, ErrorFuncP, void *)>("ZBdeleteMolecule");
    if (fail_delete) return ZBerror(ef, 24);
    return f(mol, mask, ef, ignored);
}

int ZBdeleteAtom(zkit_atom *atom, int checkcode, int nobondcode, ErrorFuncP ef) {
    static auto f = real<int (*)(zkit_atom *, int, int, ErrorFuncP)>("ZBdeleteAtom");
    if (fail_delete_atom) return ZBerror(ef, 24);
    if (throw_delete_atom) throw std::bad_alloc();
    return f(atom, checkcode, nobondcode, ef);
}

int ZBuncharge(zkit_ens *ens, int nfilters, int nrequired, FilterSetEntry *filters, int flags,
               ErrorFuncP ef) {
    static auto f =
        real<int (*)(zkit_ens *, int, int, FilterSetEntry *, int, ErrorFuncP)>("ZBuncharge");
    if (fail_uncharge) return ZBerror(ef, 24), -1;
    if (throw_uncharge) throw std::bad_alloc();
    return f(ens, nfilters, nrequired, filters, flags, ef);
}

int ZBrecodeNitro(void *obj, NitroStyle style, int extended, ErrorFuncP ef) {
    static auto f = real<int (*)(void *, NitroStyle, int, ErrorFuncP)>("ZBrecodeNitro");
    if (fail_nitro) return ZBerror(ef, 24);
    return f(obj, style, extended, ef);
}

int ZBneed(PropArg prop, zkit_majorobj *major, int flags, ErrorFuncP ef, PropAccessP pac) {
    static auto f = real<int (*)(PropArg, zkit_majorobj *, int, ErrorFuncP, PropAccessP)>("ZBneed");
    if (fail_natoms && prop == 21) return ZBerror(ef, 24);
    if (throw_natoms && prop == 21) throw std::bad_alloc();
    return f(prop, major, flags, ef, pac);
}
}

TEST(NexulaSteps, AFailedStepFailsTheRequestNamingIt) {
    if (!pipeline()) GTEST_SKIP() << "decoding and writing are not available";
    struct Case {
        std::atomic<bool> *flag;
        const char *smiles;
        const char *message;
    } cases[] = {
        {&fail_delete_atom, "CC.C", "Nexula::beginSmiles: molecule deletion (ZBdeleteAtom) failed!"},
        {&fail_delete_atom, "C.CC.O", "Nexula::beginSmiles: molecule deletion (ZBdeleteAtom) failed!"},
        {&fail_uncharge, "C[NH3+]", "Nexula::beginSmiles: charge neutralisation (ZBuncharge) failed!"},
        {&fail_nitro, "C[N+](=O)[O-]", "Nexula::beginSmiles: nitro recoding (ZBrecodeNitro) failed!"},
    };
    for (const Case &c : cases) {
        Nexula n;
        *c.flag = true;
        EXPECT_EQ(begin_failure(c.smiles, n), c.message);
        *c.flag = false;
        EXPECT_EQ(n.getHandle(), nullptr);
        EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_ERROR);
        ASSERT_EQ(n.getErrorList().size(), 1u);
        EXPECT_EQ(n.getErrorList().front(), c.message);
        n.endSmiles();
        // The same input cleans once the step works.
        n.beginSmiles(c.smiles);
        EXPECT_NE(n.getHandle(), nullptr) << c.smiles;
        n.endSmiles();
    }
    // The pieces of a structure of several are counted on the module's own
    // walk, and a structure of one atom is one piece: the molecule atom
    // counts are not asked for, and their failure fails nothing.  Hydrogens
    // count; the first of the equal largest is kept.
    struct Mixture {
        const char *smiles, *kept;
    } mixtures[] = {{"CC.C", "CC"}, {"C.CC", "CC"}, {"CO.CN", "CN"}, {"CN.CO", "CN"},
                    {"CCO.COC", "CCO"}, {"COC.CCO", "COC"}, {"N.CCO.COC.O", "CCO"},
                    {"CC(=O)[O-].[Na+]", "CC(O)=O"}, {"O.CCC.CCO.N", "CCC"},
                    {"[Na+]", "[Na+]"}, {"[He]", "[He]"}, {"[Na+].[Cl-]", "[Na+]"},
                    {"[Fe+3].[Cl-].[Cl-].[Cl-]", "[Fe+3]"}, {"[Cl-].[Na+]", "Cl"}};
    int before = globcontrol.nens;
    for (const Mixture &m : mixtures) {
        Nexula n;
        fail_natoms = true;
        testing::internal::CaptureStderr();
        n.beginSmiles(m.smiles);
        std::string err = testing::internal::GetCapturedStderr();
        fail_natoms = false;
        ASSERT_NE(n.getHandle(), nullptr) << m.smiles << ": " << err;
        EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_OK) << m.smiles;
        EXPECT_EQ(n.getCanForm(), m.kept) << m.smiles;
        n.endSmiles();
    }
    EXPECT_EQ(globcontrol.nens, before);
}

// A failed step, or one that throws, leaves no structure behind: each is
// dropped once, where it is held.
TEST(NexulaSteps, AFailedOrThrowingStepDropsTheStructure) {
    if (!pipeline()) GTEST_SKIP() << "decoding and writing are not available";
    struct Case {
        std::atomic<bool> *flag;
        const char *smiles;
        bool throws;
    } cases[] = {
        {&fail_delete_atom, "CC.C", false},  {&fail_uncharge, "C[NH3+]", false},
        {&fail_nitro, "C[N+](=O)[O-]", false}, {&throw_uncharge, "C[NH3+]", true},
        {&throw_uncharge, "CC.C[NH3+]", true}, {&throw_delete_atom, "CC.C", true},
        {&throw_delete_atom, "N.CC.O", true},
    };
    for (const Case &c : cases) {
        const int before = globcontrol.nens;
        {
            Nexula n;
            *c.flag = true;
            testing::internal::CaptureStderr();
            bool memory = false, failed = false;
            try {
                n.beginSmiles(c.smiles);
            } catch (const std::bad_alloc &) {
                memory = true;
            } catch (const std::runtime_error &) {
                failed = true;
            }
            testing::internal::GetCapturedStderr();
            *c.flag = false;
            EXPECT_EQ(memory, c.throws) << c.smiles;
            EXPECT_EQ(failed, !c.throws) << c.smiles;
            EXPECT_EQ(n.getHandle(), nullptr) << c.smiles;
        }
        EXPECT_EQ(globcontrol.nens, before) << c.smiles;
    }
}

TEST(NexulaSteps, BeginInsideAPairThrowsAndKeepsTheStructure) {
    if (!pipeline()) GTEST_SKIP() << "decoding and writing are not available";
    Nexula n;
    n.beginSmiles("CCO");
    EnsP held = n.getHandle();
    ASSERT_NE(held, nullptr);
    std::string what;
    try {
        n.beginSmiles("CCO");
    } catch (const std::logic_error &e) {
        what = e.what();
    }
    EXPECT_EQ(what, "Nexula::beginSmiles called inside begin/end pair!");
    EXPECT_EQ(n.getHandle(), held);
    EXPECT_EQ(n.getCanForm(), "CCO");
    EXPECT_EQ(n.getArbForm(), "CCO");
    n.endSmiles();
    EXPECT_EQ(n.getHandle(), nullptr);
    // Begin after end works again; a failed begin may be followed by a begin.
    testing::internal::CaptureStderr();
    n.beginSmiles("C1CC");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(n.getErrorStatus(), Nexula::PARSE_ERROR);
    n.beginSmiles("CC(=O)[O-].[Na+]");
    EXPECT_EQ(n.getCanForm(), "CC(O)=O");
}
