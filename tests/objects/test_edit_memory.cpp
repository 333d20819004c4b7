// The neutralisation, the nitro recoding and the deletion of every
// molecule but the largest short of memory: a call either
// does its whole work or fails with error 1, and either way leaves every
// atom and bond linked both ways, so that the same call with memory enough
// then gives the whole result.  Each call runs in a child process whose
// free heap is taken up first and whose address space is then held to what
// it has mapped plus a margin; the margins step through the room the call
// takes unhindered, so that allocations fail at many points of its work.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zb_editbuild.h"
#include "zb_memlimit.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

enum class Step { kUncharge, kNitro, kKeepLargest };

// Deletes every molecule but the first of those with the most atoms, one
// by one, as a cleanup keeps the largest part.
int keep_largest(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneed(ZBPROP("M_NATOMS"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac) != 1 || pac.slot < 0)
        return 0;
    zkit_chemobj *keep = ens->m.first;
    for (zkit_chemobj *m = keep; m; m = m->next)
        if (m->pval[pac.slot].l > keep->pval[pac.slot].l) keep = m;
    for (zkit_chemobj *m = ens->m.first, *next; m; m = next) {
        next = m->next;
        if (m != keep && ZBdeleteMolecule(m, 0x400, nullptr, nullptr) != 1) return 0;
    }
    return 1;
}

int run_step(Step step, zkit_ens *ens) {
    switch (step) {
        case Step::kUncharge:
            return ZBuncharge(ens, 0, 0, nullptr, 0, nullptr) >= 0 ? 1 : 0;
        case Step::kNitro:
            return ZBrecodeNitro(ens, NITROSTYLE_PENTA, 0, nullptr);
        case Step::kKeepLargest:
            return keep_largest(ens);
    }
    return 0;
}

// Every atom of the atom list is in the bond arrays of its bonds' atoms and
// the other way round, and the lists hold as many records as they count.
bool linked(zkit_ens *ens) {
    long n = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, n++) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (o->control != &ens->a) return false;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b) continue;
            bool back = b->control == &ens->b;
            for (uint32_t j = 0; j < b->nbatoms && back; j++) back = b->atoms[j] != a;
            if (back) return false;
        }
    }
    if (n != static_cast<long>(ens->a.n)) return false;
    n = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next, n++) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        if (o->control != &ens->b) return false;
        for (uint32_t j = 0; j < b->nbatoms; j++) {
            zkit_atom *a = b->atoms[j];
            if (!a || a->control != &ens->a) return false;
            bool back = false;
            for (uint32_t i = 0; i < a->nabonds && !back; i++) back = a->bonds[i] == b;
            if (!back) return false;
        }
    }
    return n == static_cast<long>(ens->b.n);
}

// The child's exit status.
enum Outcome {
    kWhole = 0,       // succeeded with the whole result
    kError1 = 1,      // failed with error 1; the call again gave the whole result
    kOtherError = 2,  // failed with another error
    kPartial = 3,     // succeeded with less than the whole result
    kUnlinked = 4,    // an atom or bond was left half linked
    kNotWhole = 5,    // failed with error 1; the call again did not give the whole result
};

int run_limited(Step step, zkit_ens *ens, long margin, const std::string &whole) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        hold_to(margin);
        ZBresetError(-1);
        const int ok = run_step(step, ens);
        const int err = ok ? 0 : ZBgetLastError(0, nullptr, 0);
        limit_to(-1);
        if (!linked(ens)) _exit(kUnlinked);
        if (ok) _exit(signature(ens) == whole ? kWhole : kPartial);
        if (err != 1) {
            char text[200] = "";
            ZBgetLastError(0, text, sizeof text);
            std::fprintf(stderr, "error %d: %s\n", err, text);
            _exit(kOtherError);
        }
        run_step(step, ens);
        _exit(linked(ens) && signature(ens) == whole ? kError1 : kNotWhole);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

// The whole result and the room the call takes, found in a child so that
// the test's own heap stays as the decoder left it.
bool whole_result(Step step, zkit_ens *ens, std::string *whole, long *room) {
    return whole_in_child([&] { return run_step(step, ens) != 0; }, [&] { return signature(ens); }, whole, room);
}

// One structure through the margins, in a child of its own, so that no
// structure before it leaves freed records that the next one's calls take
// without growing.  The child's exit status: how many calls failed with
// error 1, or 64 and more when a call ended otherwise than whole or with
// error 1 and a structure that the same call completes.
int sweep(Step step, const char *unit, int n) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::string text;
        for (int i = 0; i < n; i++) text += unit;
        if (text.back() == '.') text.pop_back();
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
        std::string whole;
        long room = 0;
        if (!ens || !whole_result(step, ens, &whole, &room)) _exit(64);
        // (a call that frees about as much as it takes steps through 256 KiB)
        room = std::max(room, 256L << 10);
        const int failed =
            zbtest::sweep_margins(unit, room, 16, [&](long margin) { return run_limited(step, ens, margin, whole); });
        _exit(failed < 0 ? 64 : failed);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return 65;
    return WEXITSTATUS(st);
}

TEST(EntryMemory, NeutralisationShortOfMemoryIsWholeOrFailsWithError1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    editing_setup();
    // Units repeated into one chain (or, ending in ".", into many
    // molecules): protons onto anions (beside double bonds and centres with
    // stereo marks too), hydrides onto oxygen and carbon cations, anions
    // kept by their cation and looked at again beside protons off cations,
    // and, where little memory is taken, protons off cations and a
    // borane's anion, nitro groups recoded, and every molecule but one
    // deleted.
    const struct {
        Step step;
        const char *unit;
        int n;
    } cases[] = {
        {Step::kUncharge, "C(C(=O)[O-])", 6000},
        {Step::kUncharge, "CC(=O)[O-].", 6000},
        {Step::kUncharge, "C(/C=C/C(=O)[O-])", 12000},
        {Step::kUncharge, "C([C@H](F)C(=O)[O-])", 12000},
        {Step::kUncharge, "C(C[O+])", 6000},
        {Step::kUncharge, "C(C[CH2+])", 6000},
        {Step::kUncharge, "[O-]C[N+](C)(C)C.[NH3+]C.", 3000},
        {Step::kUncharge, "C([NH3+])", 6000},
        {Step::kUncharge, "C([BH+](C)C)", 4000},
        {Step::kNitro, "C([N+](=O)[O-])", 6000},
        {Step::kKeepLargest, "CC(=O)[O-].", 500},
        {Step::kKeepLargest, "C1CC1C(=O)O.", 500},
    };
    int failed = 0;
    for (const auto &c : cases) {
        const int status = sweep(c.step, c.unit, c.n);
        EXPECT_LT(status, 64) << c.unit;
        if (status < 64) failed += status;
        std::printf("%s: %d calls of 17 failed with error 1\n", c.unit, status < 64 ? status : 0);
    }
    // (the margins make calls fail: the failures are what is looked at)
    EXPECT_GT(failed, 0);
}

// An atom chain short of memory fails with error 1, and the atoms it linked
// before stay counted: the molecules are built again over all of them (each
// new atom is a molecule of its own).
TEST(EntryMemory, AnAtomChainShortOfMemoryKeepsItsAtomsCounted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    editing_setup();
    enum { kChainWhole = 10, kChainFailed = 11, kChainStale = 12, kChainOther = 13 };
    constexpr int kChain = 50000;
    int failed_partly = 0;
    for (long margin : {0L, 1L << 16, 1L << 18, 1L << 20, 1L << 22}) {
        SCOPED_TRACE(margin);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
            if (!ens || !ZBneed(ZBPROP("M_NATOMS"), reinterpret_cast<zkit_majorobj *>(ens), 0,
                                nullptr, nullptr))
                _exit(kChainOther + 1);
            const uint32_t before = ens->a.n;
            hold_to(margin);
            ZBresetError(-1);
            zkit_atom *first = ZBaddAtomChain(ens, kChain, 1, nullptr);
            const int err = first ? 0 : ZBgetLastError(0, nullptr, 0);
            limit_to(-1);
            if (first) _exit(ens->a.n == before + kChain ? kChainWhole : kChainOther + 2);
            if (err != 1) {
                std::fprintf(stderr, "error %d\n", err);
                _exit(kChainOther);
            }
            const uint32_t added = ens->a.n - before;
            if (!ZBneed(ZBPROP("M_NATOMS"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr,
                        nullptr))
                _exit(kChainOther + 3);
            if (ens->m.n != 1 + added) _exit(kChainStale);
            _exit(added > 0 ? kChainFailed : kChainWhole + 100);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st));
        const int code = WEXITSTATUS(st);
        EXPECT_TRUE(code == kChainWhole || code == kChainFailed || code == kChainWhole + 100)
            << "exit " << code;
        failed_partly += code == kChainFailed;
    }
    EXPECT_GT(failed_partly, 0);
}

// Chains of atoms or molecules and copies of a molecule in a count that no
// memory could hold (past the 32-bit range of the labels, or records
// beyond the address-space limit) fail at once with error 1 and leave the
// ensemble as it was; normal counts are made whole.  Each call in a child
// whose address space may grow by 256 MiB only (a call that went ahead
// would fail there with error 1, its atoms linked).
TEST(EntryMemory, ChainsNoMemoryCouldHoldFailAtOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    editing_setup();
    enum Call { kAtoms, kBareAtoms, kMolecules, kCopies };
    const struct {
        const char *name, *smiles;
        Call call;
        int count;
        bool made;
        int atoms, molecules;  // added when made (-1: not looked at)
    } cases[] = {
        {"atoms, 2^31-1", "CCO", kAtoms, INT32_MAX, false, 0, 0},
        {"atoms, 2^31-1 into none", "", kAtoms, INT32_MAX, false, 0, 0},
        {"atoms, 2^31-3 past 3", "CCO", kBareAtoms, INT32_MAX - 2, false, 0, 0},
        {"atoms, 2^24", "CCO", kAtoms, 1 << 24, false, 0, 0},
        {"atoms, 5", "CCO", kAtoms, 5, true, 5, -1},
        {"molecules, 2^31-1", "CCO", kMolecules, INT32_MAX, false, 0, 0},
        {"molecules, 2^31-2 past 2", "CCO.N", kMolecules, INT32_MAX - 1, false, 0, 0},
        {"molecules, 2^24", "CCO", kMolecules, 1 << 24, false, 0, 0},
        {"molecules, 3", "CCO", kMolecules, 3, true, 0, 3},
        {"copies, 2^31-1", "CCO", kCopies, INT32_MAX, false, 0, 0},
        // (the decoded CCO holds its hydrogens: 9 atoms)
        {"copies, 2^30 of 9 atoms", "CCO", kCopies, 1 << 30, false, 0, 0},
        {"copies, 2^20 of 9 atoms", "CCO", kCopies, 1 << 20, false, 0, 0},
        {"copies, 2", "CCO", kCopies, 2, true, 18, -1},
    };
    enum { kAsExpected = 0, kMadeWrongly = 10, kOtherError = 11, kChanged = 12, kNotMade = 13, kNoStart = 14 };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            zkit_ens *ens = *c.smiles ? ZBdecodeSmilesString(nullptr, c.smiles, 0, nullptr, nullptr, nullptr)
                                      : ZBcreateEns(0, nullptr, nullptr);
            if (!ens || (*c.smiles && !ZBneed(ZBPROP("M_NATOMS"), reinterpret_cast<zkit_majorobj *>(ens), 0,
                                              nullptr, nullptr)))
                _exit(kNoStart);
            const uint32_t atoms = ens->a.n, bonds = ens->b.n, molecules = ens->m.n;
            limit_to(mapped_bytes() + (256L << 20));
            ZBresetError(-1);
            bool made = false;
            switch (c.call) {
                case kAtoms: made = ZBaddAtomChain(ens, c.count, 1, nullptr) != nullptr; break;
                case kBareAtoms: made = ZBaddAtomChain(ens, c.count, 0, nullptr) != nullptr; break;
                case kMolecules: made = ZBaddMoleculeChain(c.count, ens, nullptr) == 1; break;
                case kCopies: made = ZBreplicateMol(ens->m.first, c.count, nullptr) != nullptr; break;
            }
            const int err = made ? 0 : ZBgetLastError(0, nullptr, 0);
            limit_to(-1);
            if (c.made) {
                if (!made) _exit(kNotMade);
                if (ens->a.n != atoms + static_cast<uint32_t>(c.atoms)) _exit(kChanged);
                if (c.molecules >= 0 && ens->m.n != molecules + static_cast<uint32_t>(c.molecules)) _exit(kChanged);
                _exit(kAsExpected);
            }
            if (made) _exit(kMadeWrongly);
            if (err != 1) _exit(kOtherError);
            if (ens->a.n != atoms || ens->b.n != bonds || ens->m.n != molecules) _exit(kChanged);
            _exit(kAsExpected);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), kAsExpected);
    }
}

}  // namespace
