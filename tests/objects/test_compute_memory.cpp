// Computations and edits short of memory: a call either gives its whole
// result or fails with error 1, and a failed one leaves nothing that looks
// like a result (a SMILES text, a traversal of part of the graph, values
// computed from the bonds before an edit, scratch cells of a caller's
// ensemble still holding the decode's places, a decoded structure without
// the marks its optional inputs give).  Each call runs in a child process
// whose free heap is taken up first and whose address space is then held
// to what it has mapped plus a margin; the margins step through the room
// the call keeps when unhindered, twice over.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zb_editbuild.h"
#include "zb_memlimit.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

enum class Call { kSmiles, kDecodeInto, kDecode, kBreadthFirst, kDepthFirst, kStoreText, kEditBond };

std::string smiles_of(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_SMILES"), 0x2);
    if (!ps || !ZBfindPropertyOnChemobjList(ps, &ens->e, 0, nullptr, &pac) || pac.slot < 0) return "(none)";
    const ZBString &s = ens->pval[pac.slot].S;
    return s.s ? std::string(s.s) : std::string("(null)");
}

bool has_slot(zkit_control *list, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
    return ps && ZBfindPropertyOnChemobjList(ps, list, 0, nullptr, &pac) && pac.slot >= 0;
}

// What the decode keeps only while it works: the scratch cells, a ring bit
// lent to it, its aromatic marks.
bool scratch_clear(zkit_ens *ens) {
    for (zkit_control *list : {&ens->a, &ens->b})
        for (zkit_chemobj *o = list->first; o; o = o->next)
            if (o->scratch.ll) return false;
    return ens->r.bitsused == 0 && !has_slot(&ens->a, "A_ISAROMATIC") && !has_slot(&ens->b, "B_ISAROMATIC");
}

// The structure kDecode made (in the child that made it).
zkit_ens *decoded = nullptr;

// The text kStoreText stores into every atom, and the atoms holding it.
constexpr const char *kTreeText = "stored by the traversal";
int text_count(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_TREETEXT"), 0x2);
    if (!ps || !ZBfindPropertyOnChemobjList(ps, &ens->a, 0, nullptr, &pac) || pac.slot < 0) return -1;
    int n = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        n += o->pval[pac.slot].S.s && std::string(o->pval[pac.slot].S.s) == kTreeText;
    return n;
}

// The call on ens (the target for kDecodeInto, which decodes text into
// it; kDecode decodes into an ensemble of its own): true on success, with
// the atoms a traversal visited in *visited.
bool run_call(Call call, zkit_ens *ens, const std::string &text, int *visited) {
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    switch (call) {
        case Call::kSmiles:
            return ZBneed(ZBPROP("E_SMILES"), major, NEED_FORCE, nullptr, nullptr) == 1;
        case Call::kDecodeInto:
            return ZBdecodeSmilesString(ens, text.c_str(), 0, nullptr, nullptr, nullptr) == ens;
        case Call::kDecode:
            decoded = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
            return decoded != nullptr;
        case Call::kBreadthFirst:
        case Call::kDepthFirst: {
            TreeControl tc;
            if (!ZBsetupTreeControl(&tc, &ens->a, nullptr, nullptr, nullptr, 0,
                                    call == Call::kBreadthFirst ? TREE_BFS : 0, nullptr))
                return false;
            const int ok = ZBtraverseAtomTree(reinterpret_cast<zkit_atom *>(ens->a.first), &tc);
            *visited = tc.nvisited;
            ZBcleanupTreeControl(&tc);
            return ok == 1;
        }
        case Call::kStoreText: {
            // (a depth-first traversal whose ready-made store callback
            // copies a text into every atom it reaches)
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            if (!ZBattachProp(ZBPROP("A_TREETEXT"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac))
                return false;
            TreeControl tc;
            if (!ZBsetupTreeControl(&tc, &ens->a, ZBsimpleStoreTreeFunc, &pac, nullptr, 0, 0, nullptr))
                return false;
            tc.scratch.S.s = const_cast<char *>(kTreeText);
            tc.scratch.S.len = static_cast<uint32_t>(std::strlen(kTreeText));
            const int ok = ZBtraverseAtomTree(reinterpret_cast<zkit_atom *>(ens->a.first), &tc);
            ZBcleanupTreeControl(&tc);
            return ok == 1;
        }
        case Call::kEditBond: {
            // (the chain cut at its first bond, every value computed from
            // the bonds before let go, and the SMILES text of what is left)
            zkit_atom *a = reinterpret_cast<zkit_atom *>(ens->a.first);
            zkit_atom *b = a && a->nabonds ? ZBfindOtherBondAtom(a->bonds[0], a) : nullptr;
            return b && ZBeditBond(&a, &b, 4, 0, 0, 0, nullptr) == 1 &&
                   ZBneed(ZBPROP("E_SMILES"), major, 0, nullptr, nullptr) == 1;
        }
    }
    return false;
}

// What a successful call gave, read once memory is free again.
std::string result_of(Call call, zkit_ens *ens, int visited) {
    switch (call) {
        case Call::kSmiles:
        case Call::kEditBond:
            return smiles_of(ens);
        case Call::kDecodeInto:
            return signature(ens) + (scratch_clear(ens) ? "" : " (scratch left)");
        case Call::kDecode: {
            // (the bonds and hydrogens, and the stereo as written)
            if (ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(decoded), 0, nullptr, nullptr) != 1)
                return "(no text)";
            return signature(decoded) + " " + smiles_of(decoded);
        }
        case Call::kBreadthFirst:
        case Call::kDepthFirst:
            return std::to_string(visited);
        case Call::kStoreText:
            return std::to_string(text_count(ens));
    }
    return "";
}

// The child's exit status.
enum Outcome {
    kWhole = 0,      // succeeded with the whole result
    kError1 = 1,     // failed with error 1, leaving nothing stale
    kOtherError = 2, // failed with another error
    kPartial = 3,    // succeeded with less than the whole result
    kStale = 4,      // failed with error 1, leaving what the decode keeps while it works
    kException = 5,  // an exception left the call
};

int run_limited(Call call, zkit_ens *ens, const std::string &text, long margin, const std::string &whole) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        hold_to(margin);
        ZBresetError(-1);
        int visited = 0;
        bool ok = false;
        try {
            ok = run_call(call, ens, text, &visited);
        } catch (...) {
            _exit(kException);
        }
        const int err = ok ? 0 : ZBgetLastError(0, nullptr, 0);
        limit_to(-1);
        if (ok) _exit(result_of(call, ens, visited) == whole ? kWhole : kPartial);
        if (err != 1) _exit(kOtherError);
        _exit(call == Call::kDecodeInto && !scratch_clear(ens) ? kStale : kError1);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

// The whole result and the room the call takes, found in a child.
bool whole_result(Call call, zkit_ens *ens, const std::string &text, std::string *whole, long *room) {
    int visited = 0;
    return whole_in_child([&] { return run_call(call, ens, text, &visited); },
                          [&] { return result_of(call, ens, visited); }, whole, room);
}

// One case through the margins, in a child of its own: the number of calls
// that failed with error 1, or 64 and more when one ended otherwise.
int sweep(Call call, const char *unit, int n, bool computed) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::string text;
        for (int i = 0; i < n; i++) text += unit;
        if (text.back() == '.') text.pop_back();
        // (a caller's ensemble holds a structure already)
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, call == Call::kDecodeInto ? "CCO" : text.c_str(), 0,
                                             nullptr, nullptr, nullptr);
        if (!ens) _exit(64);
        if (computed && ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr) != 1)
            _exit(64);
        std::string whole;
        long room = 0;
        if (!whole_result(call, ens, text, &whole, &room)) _exit(65);
        // (what the call had mapped at its peak may be more than it keeps:
        // the margins go up to twice what it kept)
        room = 2 * std::max(room, 4L << 20);
        const int failed = zbtest::sweep_margins(
            unit, room, 24, [&](long margin) { return run_limited(call, ens, text, margin, whole); });
        _exit(failed < 0 ? 66 : failed);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return 67;
    return WEXITSTATUS(st);
}

TEST(ComputeMemory, ACallShortOfMemoryIsWholeOrFailsWithError1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    editing_setup();
    if (!ZBgetPropDefinition(ZBPROP("A_TREETEXT"), 2)) {
        ASSERT_NE(ZBdefineSimpleProperty(P_ATOM, "TREETEXT", P_STRING, 0, nullptr), nullptr);
    }
    // Units repeated into one chain (or, ending in ".", into many
    // molecules); computed: E_SMILES asked for once before, so that the
    // call finds slots to let go and computed values to read.
    const struct {
        Call call;
        const char *unit;
        int n;
        bool computed;
    } cases[] = {
        {Call::kSmiles, "c1ccccc1C(=O)[O-].", 2000, true},
        {Call::kSmiles, "C([C@H](F)/C=C/C)", 2000, true},
        {Call::kSmiles, "C1CC(N)C1", 2000, false},
        // (stereo perception asked for by the call itself: short of memory
        // there, the string does not go without its marks)
        {Call::kSmiles, "C[C@H](N)C(=O)O.", 1, false},
        {Call::kSmiles, "F/C=C/F.", 1, false},
        {Call::kSmiles, "C[C@H](N)C(=O)O.", 400, false},
        {Call::kSmiles, "F/C=C/F.", 400, false},
        {Call::kSmiles, "C[C@@H](O)C=C=C[C@H](F)/C=C/Cl.", 200, false},
        {Call::kDecodeInto, "C(C(=O)[O-])", 4000, false},
        {Call::kDecodeInto, "c1ccccc1C(=O)O.", 2000, false},
        // (allene perception, which the decode asks for itself: short of
        // memory there, the structure does not go without its marks)
        {Call::kDecode, "FC(Cl)=[C@]=C(Br)I.", 400, false},
        {Call::kBreadthFirst, "C(C)", 20000, false},
        {Call::kDepthFirst, "C", 40000, false},
        {Call::kStoreText, "C", 40000, false},
        {Call::kEditBond, "C(C(=O)[O-])", 2000, true},
    };
    int failed = 0;
    for (const auto &c : cases) {
        const int status = sweep(c.call, c.unit, c.n, c.computed);
        EXPECT_LT(status, 64) << c.unit << " (call " << static_cast<int>(c.call) << ")";
        if (status < 64) failed += status;
        std::printf("%s: %d calls of 25 failed with error 1\n", c.unit, status < 64 ? status : 0);
    }
    // (the margins make calls fail: the failures are what is looked at)
    EXPECT_GT(failed, 0);
}

// The computation of one definition made to fail: its k-th run fails with
// error codes[k] (its own computation runs for 0; the last code stands for
// every run past the list), the definition's own one put back at the end.
struct FailingComputation {
    static inline PropComputeFunc own = nullptr;
    static inline std::vector<int> codes;
    static inline size_t runs = 0;
    PropDefinitionP ps;
    FailingComputation(const char *name, std::vector<int> list) : ps(ZBgetPropDefinition(ZBPROP(name), 2)) {
        if (!ps) return;
        own = ps->computefunc;
        codes = std::move(list);
        runs = 0;
        ps->computefunc = fail;
    }
    ~FailingComputation() {
        if (ps) ps->computefunc = own;
    }
    static int fail(PropAccessP pac) {
        const int code = codes[std::min(runs++, codes.size() - 1)];
        if (!code) return own(pac);
        return ZBerror(nullptr, code, "computation made to fail"), 0;
    }
};

// The decode's optional inputs switch their feature off when they fail,
// but short of memory the decode fails with error 1 instead of giving a
// structure without it: allene perception (the marks on allene centres),
// the stereogenic bonds (the direction marks), and the element groups the
// Kekule step and its keto step read where the groups go through their
// definition (the counts of the hydrogens ask for them first, then the
// Kekule step, then the keto step itself where the Kekule step let a
// failure go).
TEST(ComputeMemory, ADecodeWhoseOptionalInputRunsShortFailsWithError1) {
    editing_setup();
    PropDefinitionP groups = ZBgetPropDefinition(ZBPROP("A_IUPAC_GROUP"), 2);
    ASSERT_NE(groups, nullptr);
    const struct {
        const char *property, *text;
        std::vector<int> before;  // the runs before the failing one (see FailingComputation)
        const char *lost;         // the marks the structure's text lacks without the input
    } cases[] = {
        {"A_ALLENE", "FC(Cl)=[C@]=C(Br)I", {}, "@"},
        {"A_ALLENE", "CC=[C@@]=CC.OC(C)=[C@]=C(F)Cl", {}, "@"},
        {"B_STEREOGENIC", "F/C=C/F", {}, "/\\"},
        {"B_STEREOGENIC", "C/C=C\\C(=O)O", {}, "/\\"},
        {"A_IUPAC_GROUP", "O=c1cccc[nH]1", {0}, nullptr},
        {"A_IUPAC_GROUP", "O=c1ccc2ccccc2o1", {0}, nullptr},
        {"A_IUPAC_GROUP", "O=c1cccc[nH]1", {0, 98}, nullptr},
        {"A_IUPAC_GROUP", "O=c1ccc2ccccc2o1", {0, 98}, nullptr},
    };
    auto text_of = [](zkit_ens *ens) {
        if (ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr) != 1)
            return std::string("(no text)");
        return smiles_of(ens);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " " << c.text);
        // (the groups asked for through their definition: it asks for the
        // elements first)
        const bool bydefinition = std::string(c.property) == "A_IUPAC_GROUP";
        char *before = groups->pprecompute;
        if (bydefinition) groups->pprecompute = ZBdupString("A_ELEMENT", nullptr);
        zkit_ens *whole = ZBdecodeSmilesString(nullptr, c.text, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(whole, nullptr);
        const std::string text = text_of(whole);
        if (c.lost) {
            EXPECT_NE(text.find_first_of(c.lost), std::string::npos) << text;
        }
        for (const int code : {1, 98}) {
            SCOPED_TRACE(code);
            zkit_ens *ens = nullptr;
            int err = 0;
            {
                std::vector<int> codes = c.before;
                codes.push_back(code);
                FailingComputation failing(c.property, codes);
                ASSERT_NE(failing.ps, nullptr);
                ZBresetError(-1);
                ens = ZBdecodeSmilesString(nullptr, c.text, 0, nullptr, nullptr, nullptr);
                err = ZBgetLastError(0, nullptr, 0);
            }
            if (code == 1) {
                EXPECT_EQ(ens, nullptr) << text_of(ens);
                EXPECT_EQ(err, 1);
            } else {
                // (another failure lets the feature go: the structure is
                // the same, its text without the marks)
                ASSERT_NE(ens, nullptr);
                EXPECT_EQ(signature(ens), signature(whole));
                const std::string t = text_of(ens);
                if (c.lost) {
                    EXPECT_EQ(t.find_first_of(c.lost), std::string::npos) << t;
                } else {
                    EXPECT_EQ(t, text);
                }
            }
            if (ens) ZBdestroyEns(ens, nullptr);
        }
        ZBdestroyEns(whole, nullptr);
        if (bydefinition) {
            ZBfree(groups->pprecompute);
            groups->pprecompute = before;
        }
    }
}

}  // namespace

// A unique SMILES text asks for its ranks under the settings it puts into
// the rank definition's list first, and the request checks the list the
// ranks were computed with against it: short of memory there (the lists
// split into their pairs), the computation fails with error 1 (it failed
// with error 332, a malformed list).  Through the margins, from none, a
// call succeeds with the rank list it wants or fails with error 1; the
// child's status: 0 whole, 1 error 1, 2 a string under another rank list,
// 3 another error.
TEST(ComputeMemory, AUniqueStringsParameterCheckShortOfMemoryFailsWithError1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    editing_setup();
    for (const char *other : {"checkstereo 1 useh 0", "useh 1 checkstereo 1 extra 2"}) {
        int failed = 0, whole = 0;
        for (long margin = 0; margin <= (96L << 10); margin += 4096) {
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                if (!ZBsetThreadPropertyParameterList("E_SMILES", "unique 1", nullptr)) _exit(66);
                zkit_ens *ens = ZBdecodeSmilesString(nullptr, "OCC(=O)c1ccccc1", 0, nullptr, nullptr, nullptr);
                auto *major = reinterpret_cast<zkit_majorobj *>(ens);
                if (!ens || ZBneed(ZBPROP("E_SMILES"), major, 0, nullptr, nullptr) != 1) _exit(64);
                char **list = ZBgetPropParameterFieldPtr(ZBPROP("A_SMILES_RANK"));
                if (!list) _exit(65);
                char *text = static_cast<char *>(ZBmalloc(std::strlen(other) + 1));
                std::strcpy(text, other);
                ZBfree(*list);
                *list = text;
                ZBresetError(-1);
                hold_to(margin);
                const int r = ZBneed(ZBPROP("E_SMILES"), major, NEED_FORCE, nullptr, nullptr);
                const int err = r ? 0 : ZBgetLastError(0, nullptr, 0);
                limit_to(-1);
                list = ZBgetPropParameterFieldPtr(ZBPROP("A_SMILES_RANK"));
                const bool wanted = list && *list && ZBgetBooleanPropCompParameter(*list, "checkstereo", -1, nullptr) == 0 &&
                                    ZBgetBooleanPropCompParameter(*list, "useh", -1, nullptr) == 0;
                if (r == 1) _exit(wanted ? 0 : 2);
                _exit(err == 1 ? 1 : 3);
            }
            int st = 0;
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
            ASSERT_TRUE(WIFEXITED(st)) << other << " at " << margin;
            const int s = WEXITSTATUS(st);
            EXPECT_TRUE(s == 0 || s == 1) << other << " at " << margin << ": status " << s;
            failed += s == 1;
            whole += s == 0;
        }
        // (the margins reach both ends)
        EXPECT_GT(failed, 0) << other;
        EXPECT_GT(whole, 0) << other;
    }
}
