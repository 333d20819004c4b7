// Mapped reaction transforms: the control record, the table of transforms
// and inputs with the set of distinct results, duplicates reported through
// the result callback, directions, name tracking, required transforms,
// result limits, failures with their numbers, the thread's hash parameters
// and two threads transforming at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

using zbtest::M;

// The unique SMILES, aromatic bonds in Kekule form.
std::string usmiles(zkit_ens *ens) { return zbsmi::smiles(ens); }

std::string canon(const char *smiles) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    if (!e) return std::string("<bad ") + smiles + ">";
    std::string s = usmiles(e);
    ZBdestroyEns(e, nullptr);
    return s;
}

std::string name_of(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("E_NAME"), M(ens), nullptr, &pac) || pac.slot < 0) return "<none>";
    const char *s = ens->pval[pac.slot].S.s;
    return s ? s : "";
}

struct Rx {
    zkit_reaction *rx = nullptr;
    explicit Rx(const char *text) {
        rx = ZBdecodeReactionSmiles(nullptr, text, 0x40, nullptr, nullptr, nullptr);
    }
    ~Rx() {
        if (rx) ZBdestroyReaction(rx, nullptr);
    }
};

struct Outcome {
    int count = -1;
    std::vector<std::string> smiles;  // in result order
    std::vector<std::string> names;
};

struct Exclusion {
    int kind = 0;
    std::vector<zkit_ens *> patterns;
    const uint64_t *dirmasks = nullptr;
};

Outcome run(const std::vector<const char *> &inputs, const std::vector<TransformControl> &t,
        int appmode, int selmode, int maxresults = -1, int passes = 1, void *cbdata = nullptr,
        transformresultfunc_t cb = nullptr, const Exclusion &x = Exclusion()) {
    std::vector<zkit_ens *> in;
    for (const char *s : inputs) in.push_back(ZBdecodeSmilesString(nullptr, s, 0, nullptr, nullptr, nullptr));
    std::vector<std::string> before;
    for (zkit_ens *e : in) before.push_back(usmiles(e));
    zkit_ens **out = nullptr;
    Outcome r;
    r.count = ZBtransformSMIRKSEx(static_cast<int>(in.size()), in.data(), nullptr,
                                  static_cast<int>(t.size()), t.data(), appmode, selmode, x.kind,
                                  static_cast<int>(x.patterns.size()),
                                  const_cast<zkit_ens **>(x.patterns.data()), x.dirmasks,
                                  maxresults, -1, passes, cbdata, cb, nullptr, &out);
    for (int i = 0; i < r.count; i++) {
        r.smiles.push_back(usmiles(out[i]));
        r.names.push_back(name_of(out[i]));
        ZBdestroyEns(out[i], nullptr);
    }
    ZBfree(out);
    // Inputs are never changed.
    for (size_t i = 0; i < in.size(); i++) {
        EXPECT_EQ(usmiles(in[i]), before[i]);
        ZBdestroyEns(in[i], nullptr);
    }
    return r;
}

std::set<std::string> canon_set(const std::vector<const char *> &v) {
    std::set<std::string> s;
    for (const char *x : v) s.insert(canon(x));
    return s;
}

TransformControl control(zkit_reaction *rx, int direction = 0, uint64_t flags = 0) {
    TransformControl t;
    ZBinitTransformControl(&t, rx, direction, flags);
    return t;
}

TEST(Smirks, InitControlClearsAndSetsStepOne) {
    TransformControl t;
    std::memset(&t, 0x5a, sizeof t);
    Rx rx("[C:1]>>[C:1]");
    EXPECT_EQ(ZBinitTransformControl(&t, rx.rx, 2, 0x400), 0x400u);
    EXPECT_EQ(t.step, 1);
    EXPECT_EQ(t.reaction, rx.rx);
    EXPECT_EQ(t.owned, 0);
    EXPECT_EQ(t.overlap, 0);
    EXPECT_EQ(t.flags, 0x400u);
    EXPECT_EQ(t.direction, 2);
}

TEST(Smirks, TableOfTransforms) {
    struct Case {
        const char *smirks, *input;
        std::vector<const char *> results;  // besides the input
    };
    const Case cases[] = {
        // An unmapped pattern atom goes; the copy is refilled with hydrogens.
        {"[C:1][Cl]>>[C:1]", "CCCl", {"CC"}},
        // Both matches give the same structure, kept once; it is
        // transformed again in the next round.
        {"[C:1][Cl]>>[C:1]", "ClCCCl", {"CCCl", "CC"}},
        // A deleted atom is replaced by a new one.
        {"[C:1][Cl]>>[C:1][O]", "CCl", {"CO"}},
        // Matched unmapped hydrogens go, then the bond order rises.
        {"[C:1]([H])[C:2][H]>>[C:1]=[C:2]", "CC", {"C=C"}},
        // Mapped atoms lose the bond to a mapped atom without product bond.
        {"[C:1][C:2]>>[C:1].[C:2]", "CCO", {"C.CO"}},
        // Charge change of a mapped atom.
        {"[O-:1]>>[O:1]", "CC[O-]", {"CCO"}},
        // A hydrogen shift.
        {"[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3]", "CC(C)=O", {"CC(O)=C"}},
        // A product bond of any order keeps the order.
        {"[C:1]=[O:2]>>[C:1]~[O:2]", "CC=O", {}},
        // No match: only the input copy.
        {"[N:1][Cl]>>[N:1]", "CCl", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.smirks) + " on " + c.input);
        Rx rx(c.smirks);
        ASSERT_NE(rx.rx, nullptr);
        Outcome r = run({c.input}, {control(rx.rx)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
        ASSERT_GE(r.count, 1);
        EXPECT_EQ(r.smiles[0], canon(c.input));
        std::vector<const char *> want = c.results;
        want.push_back(c.input);
        EXPECT_EQ(std::set<std::string>(r.smiles.begin(), r.smiles.end()), canon_set(want));
        EXPECT_EQ(static_cast<size_t>(r.count), want.size());
    }
}

TEST(Smirks, NewAtomHydrogensFromQuery) {
    // Without filling, the new nitrogen gets exactly its two hydrogens.
    Rx rx("[C:1][Cl]>>[C:1][N;H2]");
    Outcome r = run({"CCl"}, {control(rx.rx, 0, ZB_TRANSFORM_NOHFILL)}, TRANSFORM_APPLY_SINGLESTEP,
                    TRANSFORM_SELECT_ALL);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.smiles[1], canon("CN"));
}

TEST(Smirks, InputsRecodedAsPentavalentNitro) {
    Rx rx("[C:1][Cl]>>[C:1]");
    Outcome r = run({"C[N+](=O)[O-]"}, {control(rx.rx, 0, 0x20000000)}, TRANSFORM_APPLY_SINGLESTEP,
                    TRANSFORM_SELECT_ALL);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.smiles[0], canon("CN(=O)=O"));
}

TEST(Smirks, ChargePositionCountsOnlyWithLocalCharges) {
    Rx rx("[N+:1]=[C:2][C:3]=[C:4][N:5]>>[N:1][C:2]=[C:3][C:4]=[N+:5]");
    const char *in = "C[N+](C)=CC=CN(C)CC";
    Outcome plain = run({in}, {control(rx.rx)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    EXPECT_EQ(plain.count, 1);
    Outcome local = run({in}, {control(rx.rx, 0, ZB_TRANSFORM_LOCALCHARGE)},
                        TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    ASSERT_EQ(local.count, 2);
    EXPECT_EQ(local.smiles[1], canon("CN(C)C=CC=[N+](C)CC"));
}

TEST(Smirks, MappedStereocentresKeepOrInvert) {
    Rx keep("[C@:1]([F:2])([Cl:3])[C:4]>>[C@:1]([F:2])([Cl:3])[C:4]");
    Rx invert("[C@:1]([F:2])([Cl:3])[C:4]>>[C@@:1]([F:2])([Cl:3])[C:4]");
    const char *in = "F[C@H](Cl)CO";
    Outcome k = run({in}, {control(keep.rx, 0, ZB_TRANSFORM_STEREOHASH)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    Outcome v = run({in}, {control(invert.rx, 0, ZB_TRANSFORM_STEREOHASH)}, TRANSFORM_APPLY_SINGLESTEP,
                    TRANSFORM_SELECT_ALL);
    // With stereo hash codes retention gives back the input (a duplicate),
    // inversion its mirror image.
    EXPECT_EQ(k.count, 1);
    ASSERT_EQ(v.count, 2);
    EXPECT_EQ(v.smiles[1], canon("F[C@@H](Cl)CO"));
}

struct Events {
    int fresh = 0, dup = 0, reverse = 0;
};

int record_event(void *data, zkit_ens *, zkit_reaction *, zkit_ens *, int isnew, int reverse,
                 ErrorFuncP) {
    auto *e = static_cast<Events *>(data);
    (isnew ? e->fresh : e->dup)++;
    e->reverse += reverse;
    return 0;
}

TEST(Smirks, SameStructureTwiceIsOneEntry) {
    Rx a("[C:1][Cl]>>[C:1] one");
    Rx b("[C:1][Cl]>>[C:1] two");
    Events ev;
    Outcome r = run({"CCl"}, {control(a.rx), control(b.rx)}, TRANSFORM_APPLY_SINGLESTEP,
                TRANSFORM_SELECT_ALL, -1, 1, &ev, record_event);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.smiles[1], canon("C"));
    EXPECT_EQ(ev.fresh, 2);  // the input copy and the first result
    EXPECT_EQ(ev.dup, 1);
}

TEST(Smirks, BothDirections) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    Events ev;
    Outcome r = run({"CCl"}, {control(rx.rx, 2, 0x400)}, TRANSFORM_APPLY_SINGLESTEP,
                TRANSFORM_SELECT_ALL, -1, 1, &ev, record_event);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.smiles[1], canon("CBr"));
    // Forward made the bromide; reverse gave back the input (a duplicate).
    EXPECT_EQ(ev.dup, 1);
    EXPECT_EQ(ev.reverse, 1);
    EXPECT_EQ(r.names[0], "");
    EXPECT_EQ(r.names[1], ">0");
    // Reverse only: the bromide turns into the chloride, tracked with "<".
    Outcome back = run({"CBr"}, {control(rx.rx, 1, 0x400)}, TRANSFORM_APPLY_SINGLESTEP,
                   TRANSFORM_SELECT_ALL);
    ASSERT_EQ(back.count, 2);
    EXPECT_EQ(back.smiles[1], canon("CCl"));
    EXPECT_EQ(back.names[1], "<0");
}

TEST(Smirks, NamedTransformTracking) {
    Rx rx("[C:1][Cl]>>[C:1][Br] swap");
    Outcome r = run({"ClCCl"}, {control(rx.rx, 0, 0x400)}, TRANSFORM_APPLY_MULTISTEP,
                TRANSFORM_SELECT_ALL);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.names[1], "{>swap}");
    EXPECT_EQ(r.names[2], "{>swap} {>swap}");
    EXPECT_EQ(r.smiles[2], canon("BrCBr"));
}

TEST(Smirks, SelectionModes) {
    Rx cl("[C:1][Cl]>>[C:1][Br]");
    Rx br("[C:1][Br]>>[C:1][I]");
    const std::vector<TransformControl> t = {control(cl.rx), control(br.rx)};
    // all: every structure reached.
    Outcome all = run({"CCl"}, t, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    EXPECT_EQ(std::set<std::string>(all.smiles.begin(), all.smiles.end()),
              canon_set({"CCl", "CBr", "CI"}));
    // endpoints: the intermediate bromide goes, the input stays.
    Outcome ends = run({"CCl"}, t, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ENDPOINTS);
    EXPECT_EQ(std::set<std::string>(ends.smiles.begin(), ends.smiles.end()),
              canon_set({"CCl", "CI"}));
    // sequence: the first transform starts from the last input.
    Outcome seq = run({"CCl", "CCCl", "CCCCl"}, {control(cl.rx)}, TRANSFORM_APPLY_SINGLESTEP,
                      TRANSFORM_SELECT_SEQUENCE);
    EXPECT_EQ(seq.smiles, (std::vector<std::string>{canon("CCl"), canon("CCCl"), canon("CCCCl"),
                                                    canon("CCCBr")}));
    // first: the step ends after the first transform that produced.
    Rx cl2("[C:1][Cl]>>[C:1][F]");
    Outcome first = run({"CCl"}, {control(cl.rx), control(cl2.rx)}, TRANSFORM_APPLY_SINGLESTEP,
                    TRANSFORM_SELECT_FIRST);
    EXPECT_EQ(std::set<std::string>(first.smiles.begin(), first.smiles.end()),
              canon_set({"CCl", "CBr"}));
}

TEST(Smirks, RequiredTransforms) {
    Rx cl("[C:1][Cl]>>[C:1][Br]");
    Rx br("[C:1][Br]>>[C:1][I]");
    // "all": only results reached through the required one.
    Outcome r = run({"CCl"}, {control(cl.rx), control(br.rx, 0, ZB_TRANSFORM_REQUIREDALL)},
                TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    EXPECT_EQ(std::set<std::string>(r.smiles.begin(), r.smiles.end()), canon_set({"CCl", "CI"}));
    Outcome any = run({"CCl"}, {control(cl.rx, 0, ZB_TRANSFORM_REQUIREDANY), control(br.rx)},
                  TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    EXPECT_EQ(std::set<std::string>(any.smiles.begin(), any.smiles.end()),
              canon_set({"CCl", "CBr", "CI"}));
}

TEST(Smirks, MaximumOfResults) {
    Rx rx("[C:1][H]>>[C:1][Cl]");
    Outcome one = run({"CC"}, {control(rx.rx)}, TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL, 1);
    EXPECT_EQ(one.count, 1);
    // The entry that exceeds the maximum comes back with the others.
    Outcome five = run({"CC"}, {control(rx.rx)}, TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL, 5);
    EXPECT_EQ(five.count, 6);
    EXPECT_EQ(five.smiles[0], canon("CC"));
}

// The steps that run and the entries a maximum of results keeps: a maximum
// of 1 keeps every input copy, one of 2 or more that the list exceeds the
// first maximum + 1 entries; transforms without a step take part in step 1.
TEST(Smirks, StepsAndResultLimits) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    struct Case {
        const char *what;
        std::vector<const char *> inputs;
        int step, maxresults;
        std::vector<const char *> results;  // in result order
    };
    const Case cases[] = {
        {"step 1", {"CCl"}, 1, -1, {"CCl", "CBr"}},
        {"no step (-1) runs as step 1", {"CCl"}, -1, -1, {"CCl", "CBr"}},
        {"highest step 0 runs no step", {"CCl"}, 0, -1, {"CCl"}},
        {"step 2 runs in the second step", {"CCl"}, 2, -1, {"CCl", "CBr"}},
        {"maximum 1: every input copy", {"CCl", "CCCl", "CCCCl"}, 1, 1, {"CCl", "CCCl", "CCCCl"}},
        {"maximum 2 of 3 inputs: the first three entries", {"CCl", "CCCl", "CCCCl"}, 1, 2,
         {"CCl", "CCCl", "CCCCl"}},
        {"maximum 3 of 3 inputs: no transform", {"CCl", "CCCl", "CCCCl"}, 1, 3, {"CCl", "CCCl", "CCCCl"}},
        {"maximum 2 of 4 inputs: no transform, the first three copies", {"CCl", "CCCl", "CCCCl", "ClC=O"}, 1, 2,
         {"CCl", "CCCl", "CCCCl"}},
        {"maximum 4 of 3 inputs: the entry past it too", {"CCl", "CCCl", "CCCCl"}, 1, 4,
         {"CCl", "CCCl", "CCCCl", "CBr", "CCBr"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformControl t = control(rx.rx);
        t.step = c.step;
        Outcome r = run(c.inputs, {t}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_FIRST, c.maxresults);
        std::vector<std::string> want;
        for (const char *w : c.results) want.push_back(canon(w));
        EXPECT_EQ(r.count, static_cast<int>(want.size()));
        EXPECT_EQ(r.smiles, want);
    }
}

TEST(Smirks, TwoPasses) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    // The second pass turns the second chlorine; only its new result and
    // the input copy come back.
    Outcome r = run({"ClCCl"}, {control(rx.rx)}, TRANSFORM_APPLY_FIRST, TRANSFORM_SELECT_FIRST, -1, 2);
    EXPECT_EQ(std::set<std::string>(r.smiles.begin(), r.smiles.end()),
              canon_set({"ClCCl", "BrCBr"}));
}

TEST(Smirks, FailuresAreNumbered) {
    Rx rx("[C:1][Cl]>>[C:1]");
    Rx noprod("[C:1][Cl]>>");
    zkit_ens *in = ZBdecodeSmilesString(nullptr, "CCl", 0, nullptr, nullptr, nullptr);
    zkit_ens **out = nullptr;
    TransformControl bad = control(rx.rx, 3);
    ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(ZBtransformSMIRKS(1, &in, nullptr, 1, &bad, 2, 4, 0, 0, nullptr, nullptr, -1, -1, 1,
                                nullptr, &out),
              -1);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 353);
    EXPECT_EQ(out, nullptr);
    TransformControl half = control(noprod.rx);
    EXPECT_EQ(ZBtransformSMIRKS(1, &in, nullptr, 1, &half, 2, 4, 0, 0, nullptr, nullptr, -1, -1, 1,
                                nullptr, &out),
              -1);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 285);
    // An unknown exclusion kind is refused.
    TransformControl good = control(rx.rx);
    zkit_ens *pat = ZBdecodeSmilesString(nullptr, "Cl", 0x40, nullptr, nullptr, nullptr);
    EXPECT_EQ(ZBtransformSMIRKS(1, &in, nullptr, 1, &good, 2, 4, 3, 1, &pat, nullptr, -1, -1, 1,
                                nullptr, &out),
              -1);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 30);
    ZBdestroyEns(pat, nullptr);
    // A missing input is refused as the caller's error, not reported as
    // a failed copy (error 1), with or without transforms.
    for (int n : {1, 0}) {
        zkit_ens *some[2] = {in, nullptr};
        out = nullptr;
        EXPECT_EQ(ZBtransformSMIRKS(2, some, nullptr, n, n ? &good : nullptr, 2, 4, 0, 0, nullptr, nullptr, -1,
                                    -1, 1, nullptr, &out),
                  -1);
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 30) << n;
        EXPECT_EQ(out, nullptr);
    }
    // No transforms: no results, no error.
    EXPECT_EQ(ZBtransformSMIRKS(1, &in, nullptr, 0, nullptr, 2, 4, 0, 0, nullptr, nullptr, -1, -1, 1,
                                nullptr, &out),
              0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 0);
    // Charge neutrality refuses the result and reports it.
    Rx charge("[O-:1]>>[O:1]");
    TransformControl neutral = control(charge.rx, 0, ZB_TRANSFORM_NEUTRAL);
    zkit_ens *an = ZBdecodeSmilesString(nullptr, "C[O-]", 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(ZBtransformSMIRKS(1, &an, nullptr, 1, &neutral, 2, 4, 0, 0, nullptr, nullptr, -1, -1,
                                1, nullptr, &out),
              1);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 286);
    ZBdestroyEns(out[0], nullptr);
    ZBfree(out);
    // The condition counts the charges of mapped atoms only: a new charged
    // atom passes.
    Rx added("[C:1][Cl]>>[C:1][O-]");
    TransformControl newatom = control(added.rx, 0, ZB_TRANSFORM_NEUTRAL);
    zkit_ens *cl = ZBdecodeSmilesString(nullptr, "CCl", 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(ZBtransformSMIRKS(1, &cl, nullptr, 1, &newatom, 2, 4, 0, 0, nullptr, nullptr, -1, -1,
                                1, nullptr, &out),
              2);
    for (int i = 0; i < 2; i++) ZBdestroyEns(out[i], nullptr);
    ZBfree(out);
    ZBdestroyEns(cl, nullptr);
    ZBdestroyEns(an, nullptr);
    ZBdestroyEns(in, nullptr);
}

TEST(Smirks, HashParametersRestored) {
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("A_HASH"));
    ASSERT_NE(list, nullptr);
    const std::string before = *list ? *list : "";
    Rx rx("[C:1][Cl]>>[C:1]");
    Outcome r = run({"CCl"}, {control(rx.rx, 0, ZB_TRANSFORM_LOCALCHARGE | ZB_TRANSFORM_USEISOTOPE)},
                TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    EXPECT_EQ(r.count, 2);
    list = ZBgetPropParameterFieldPtr(ZBPROP("A_HASH"));
    EXPECT_EQ(std::string(*list ? *list : ""), before);
}

TEST(Smirks, TwoThreadsAgreeWithOne) {
    Rx rx("[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3]");
    const std::vector<TransformControl> t = {control(rx.rx, 2)};
    Outcome alone = run({"CC(=O)CC(C)=O"}, t, TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL);
    ASSERT_GT(alone.count, 1);
    std::set<std::string> want(alone.smiles.begin(), alone.smiles.end());
    std::vector<std::set<std::string>> got(2);
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; k++)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 3; i++) {
                Outcome r = run({"CC(=O)CC(C)=O"}, t, TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL);
                got[static_cast<size_t>(k)] = std::set<std::string>(r.smiles.begin(), r.smiles.end());
            }
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(got[1], want);
}

// Exclusion patterns keep matches off the atoms or bonds they cover; a
// per-direction mask without the direction's own bit switches them off.
TEST(Smirks, ExclusionPatterns) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    zkit_ens *acyl = ZBdecodeSmilesString(nullptr, "ClC=O", 0x42, nullptr, nullptr, nullptr);
    ASSERT_NE(acyl, nullptr);
    const char *in = "ClCCC(=O)Cl";
    const std::set<std::string> every = canon_set({in, "BrCCC(=O)Cl", "ClCCC(=O)Br", "BrCCC(=O)Br"});
    const std::set<std::string> kept = canon_set({in, "BrCCC(=O)Cl"});
    const uint64_t off[] = {0x2};
    const uint64_t on[] = {0x1};
    struct Case {
        int kind;
        const uint64_t *masks;
        const std::set<std::string> *want;
    };
    const Case cases[] = {
        {0, nullptr, &every}, {1, nullptr, &kept}, {2, nullptr, &kept},
        {1, off, &every},     {1, on, &kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Exclusion x;
        x.kind = c.kind;
        x.patterns = {acyl};
        x.dirmasks = c.masks;
        Outcome r = run({in}, {control(rx.rx)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL,
                        -1, 1, nullptr, nullptr, x);
        EXPECT_EQ(std::set<std::string>(r.smiles.begin(), r.smiles.end()), *c.want);
    }
    // The marks on a structure of its own.
    zkit_ens *e = ZBdecodeSmilesString(nullptr, in, 0, nullptr, nullptr, nullptr);
    const int slot = ZBmarkExcludedSubstructures(e, 1, 0, 0xc000108, 0, 1, &acyl, nullptr, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ZBcountSetBitsInSlot(&e->a, slot), 3);  // Cl, C and O of the acyl chloride
    ZBreleaseBitSlot(&e->a, slot);
    EXPECT_EQ(ZBmarkExcludedSubstructures(e, 1, 0, 0xc000108, 0, 0, nullptr, nullptr, nullptr), -1);
    ZBdestroyEns(e, nullptr);
    ZBdestroyEns(acyl, nullptr);
}

TEST(Smirks, ImplicitHydrogenMappings) {
    Rx rx("[C:1]([H])([H])[O:2]>>[C:1]([H])[O:2][H]");
    ASSERT_NE(rx.rx, nullptr);
    zkit_ens *before = nullptr, *after = nullptr;
    for (uint32_t i = 0; i < rx.rx->nens; i++) {
        if (rx.rx->e[i]->reaction == 1) before = rx.rx->e[i];
        if (rx.rx->e[i]->reaction == 2) after = rx.rx->e[i];
    }
    ASSERT_TRUE(before && after);
    ASSERT_EQ(ZBaddImplicitHydrogenMappings(before, nullptr, after, nullptr, nullptr), 1);
    auto maps = [](zkit_ens *e) {
        PropAccess m, el;
        ZBinitPacs(nullptr, &m, &el, static_cast<PropAccessP>(nullptr));
        ZBneed(ZBPROP("A_MAPPING"), M(e), 0, nullptr, &m);
        ZBneed(ZBPROP("A_ELEMENT"), M(e), 0, nullptr, &el);
        std::vector<long> h;
        for (zkit_chemobj *a = e->a.first; a; a = a->next)
            if (a->pval[el.slot].l == 1) h.push_back(a->pval[m.slot].l);
        return h;
    };
    // The first hydrogens of carbon pair up with number 3; the second one
    // on carbon and the one on oxygen have no partner.
    EXPECT_EQ(maps(before), (std::vector<long>{3, -1}));
    EXPECT_EQ(maps(after), (std::vector<long>{3, -1}));
    // A second call finds nothing left to pair.
    ASSERT_EQ(ZBaddImplicitHydrogenMappings(before, nullptr, after, nullptr, nullptr), 1);
    EXPECT_EQ(maps(before), (std::vector<long>{3, -1}));
}

TEST(Smirks, ApplicationModes) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    struct Case {
        int appmode;
        std::vector<const char *> want;
    };
    const Case cases[] = {
        // Exhaustive: the intermediate that transformed further goes.
        {TRANSFORM_APPLY_EXHAUSTIVE, {"ClCCCl", "BrCCBr"}},
        {TRANSFORM_APPLY_MULTISTEP, {"ClCCCl", "BrCCCl", "BrCCBr"}},
        {TRANSFORM_APPLY_FIRST, {"ClCCCl", "BrCCCl"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.appmode);
        Outcome r = run({"ClCCCl"}, {control(rx.rx)}, c.appmode, TRANSFORM_SELECT_PARALLEL);
        EXPECT_EQ(std::set<std::string>(r.smiles.begin(), r.smiles.end()), canon_set(c.want));
        EXPECT_EQ(static_cast<size_t>(r.count), c.want.size());
    }
    // A transform and its reverse in exhaustive mode end.
    Outcome both = run({"ClCCCl"}, {control(rx.rx, 2)}, TRANSFORM_APPLY_EXHAUSTIVE, TRANSFORM_SELECT_ALL);
    EXPECT_GE(both.count, 2);
}

// One result kept for inspection, with the transform's flags.
struct Applied {
    zkit_ens *input = nullptr, *result = nullptr;
    int count = 0;
    Applied(const char *smirks, const char *smiles, uint64_t flags) {
        Rx rx(smirks);
        input = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
        TransformControl t = control(rx.rx, 0, flags);
        zkit_ens **out = nullptr;
        count = ZBtransformSMIRKS(1, &input, nullptr, 1, &t, TRANSFORM_APPLY_SINGLESTEP,
                                  TRANSFORM_SELECT_PARALLEL, 0, 0, nullptr, nullptr, -1, -1, 1,
                                  nullptr, &out);
        for (int i = 0; i < count; i++) {
            if (i == 1)
                result = out[i];
            else
                ZBdestroyEns(out[i], nullptr);
        }
        ZBfree(out);
    }
    ~Applied() {
        if (result) ZBdestroyEns(result, nullptr);
        if (input) ZBdestroyEns(input, nullptr);
    }
    // (element, value of prop) for every heavy atom of the result.
    std::multiset<std::pair<long, long>> heavy(const char *prop) const {
        std::multiset<std::pair<long, long>> s;
        PropAccess el, v;
        ZBinitPacs(nullptr, &el, &v, static_cast<PropAccessP>(nullptr));
        if (!ZBneed(ZBPROP("A_ELEMENT"), M(result), 0, nullptr, &el) ||
            !ZBneedValid(ZBPROP(prop), M(result), nullptr, &v) || v.slot < 0)
            return s;
        for (zkit_chemobj *a = result->a.first; a; a = a->next)
            if (a->pval[el.slot].l != 1) s.emplace(a->pval[el.slot].l, a->pval[v.slot].l);
        return s;
    }
};

TEST(Smirks, ResultAnnotations) {
    using P = std::multiset<std::pair<long, long>>;
    {
        // The replacing oxygen takes the label of the chlorine it replaces.
        Applied a("[C:1][Cl]>>[C:1][O]", "CCl", 0);
        ASSERT_EQ(a.count, 2);
        EXPECT_EQ(a.heavy("A_LABEL"), (P{{6, 1}, {8, 2}}));
    }
    {
        // Status: the carbon changed, the oxygen is new.
        Applied a("[C:1][Cl]>>[C:1][O]", "CCCl", ZB_TRANSFORM_ATOMSTATUS);
        ASSERT_EQ(a.count, 2);
        EXPECT_EQ(a.heavy("A_TRANSFORM_STATUS"), (P{{6, 0}, {6, 2}, {8, 3}}));
    }
    {
        // The matched carbon carries its pattern atom's label.
        Applied a("[C:1][Cl]>>[C:1][O]", "CCCl", ZB_TRANSFORM_ATOMMATCHES);
        ASSERT_EQ(a.count, 2);
        EXPECT_EQ(a.heavy("A_SSMATCH"), (P{{6, 0}, {6, 1}, {8, 0}}));
    }
}

// Matched atoms that take new bonds (hydrogens filled in, a bond made)
// may move to larger records on the way: their annotations and stereo
// descriptors still reach them.
TEST(Smirks, EditsFollowMovedAtoms) {
    using P = std::multiset<std::pair<long, long>>;
    struct Case {
        const char *smirks, *input;
        uint64_t flags;
        const char *prop;
        P want;  // (element, value) of the heavy atoms of the result
    };
    const Case cases[] = {
        // Both ends of the reduced bond take a hydrogen.
        {"[C:1]=[O:2]>>[C:1][O:2]", "CC=O", ZB_TRANSFORM_ATOMMATCHES, "A_SSMATCH", P{{6, 0}, {6, 1}, {8, 2}}},
        {"[C:1]=[C:2]>>[C:1][C:2]", "C=C", ZB_TRANSFORM_ATOMMATCHES, "A_SSMATCH", P{{6, 1}, {6, 2}}},
        {"[C:1]#[N:2]>>[C:1][N:2]", "CC#N", ZB_TRANSFORM_ATOMMATCHES, "A_SSMATCH", P{{6, 0}, {6, 1}, {7, 2}}},
        // The replacing oxygen takes a hydrogen and the replaced chlorine's
        // label.
        {"[C:1]=[C:2][Cl]>>[C:1][C:2][O]", "C=CCl", 0, "A_LABEL", P{{6, 1}, {6, 2}, {8, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smirks);
        Applied a(c.smirks, c.input, c.flags);
        ASSERT_EQ(a.count, 2);
        EXPECT_EQ(a.heavy(c.prop), c.want);
    }
    {
        // The matched bond of a reduced double bond keeps its pattern label.
        Applied a("[C:1]=[O:2]>>[C:1][O:2]", "CC=O", ZB_TRANSFORM_BONDMATCHES);
        ASSERT_EQ(a.count, 2);
        PropAccess v, order;
        ZBinitPacs(nullptr, &v, &order, static_cast<PropAccessP>(nullptr));
        ASSERT_TRUE(ZBneedValid(ZBPROP("B_SSMATCH"), M(a.result), nullptr, &v) && v.slot >= 0);
        int marked = 0;
        for (zkit_chemobj *b = a.result->b.first; b; b = b->next) marked += b->pval[v.slot].l != 0;
        EXPECT_EQ(marked, 1);
    }
    {
        // A mapped stereocentre made from a double bond end keeps the
        // descriptor the product pattern gives it.
        Rx r("[C:1]([F:2])([Cl:3])=[C:4]>>[C@:1]([F:2])([Cl:3])[C:4]");
        Rx s("[C:1]([F:2])([Cl:3])=[C:4]>>[C@@:1]([F:2])([Cl:3])[C:4]");
        const uint64_t f = ZB_TRANSFORM_STEREOHASH | ZB_TRANSFORM_ABSSTEREO;
        Outcome x = run({"FC(Cl)=CO"}, {control(r.rx, 0, f)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_PARALLEL);
        Outcome y = run({"FC(Cl)=CO"}, {control(s.rx, 0, f)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_PARALLEL);
        ASSERT_EQ(x.count, 2);
        ASSERT_EQ(y.count, 2);
        EXPECT_EQ((std::set<std::string>{x.smiles[1], y.smiles[1]}),
                  canon_set({"F[C@H](Cl)CO", "F[C@@H](Cl)CO"}));
    }
}

TEST(Smirks, AbsoluteStereo) {
    // The product pattern's own descriptor sets the centre, whatever the
    // source had; the two descriptors give the two mirror images.
    Rx r("[C:1]([F:2])([Cl:3])[C:4]>>[C@:1]([F:2])([Cl:3])[C:4]");
    Rx s("[C:1]([F:2])([Cl:3])[C:4]>>[C@@:1]([F:2])([Cl:3])[C:4]");
    const uint64_t f = ZB_TRANSFORM_STEREOHASH | ZB_TRANSFORM_ABSSTEREO;
    Outcome a = run({"FC(Cl)CO"}, {control(r.rx, 0, f)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_PARALLEL);
    Outcome b = run({"FC(Cl)CO"}, {control(s.rx, 0, f)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_PARALLEL);
    ASSERT_EQ(a.count, 2);
    ASSERT_EQ(b.count, 2);
    EXPECT_NE(a.smiles[1], b.smiles[1]);
    EXPECT_EQ((std::set<std::string>{a.smiles[1], b.smiles[1]}),
              canon_set({"F[C@H](Cl)CO", "F[C@@H](Cl)CO"}));
    // With 0x40 a stereocentre of the source is overridden too.
    Rx inv("[C@:1]([F:2])([Cl:3])[C:4]>>[C@@:1]([F:2])([Cl:3])[C:4]");
    Outcome k = run({b.smiles[1].c_str()}, {control(inv.rx, 0, f)}, TRANSFORM_APPLY_SINGLESTEP,
                    TRANSFORM_SELECT_PARALLEL);
    EXPECT_EQ(k.count, 1);  // already has the product's descriptor: a duplicate
}

TEST(Smirks, AromaticBookkeeping) {
    // Aromatic rings that the transform does not touch come through the
    // rebuilding unchanged; rings it touches are rebuilt.
    struct Case {
        const char *smirks, *input, *want;
    };
    const Case cases[] = {
        {"[c:1][Cl]>>[c:1][Br]", "Clc1ccccc1", "Brc1ccccc1"},
        {"[C:1][Cl]>>[C:1][Br]", "ClCc1ccncc1", "BrCc1ccncc1"},
        // A bond raised at an aromatic atom: its Kekule double bond gives
        // way and the ring is rebuilt.
        {"[O:1]([#1:4])[c:2]:[n:3]>>[O:1]=[c:2]:[n:3][#1:4]", "Oc1ccccn1", "O=C1C=CC=CN1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smirks);
        Rx rx(c.smirks);
        ASSERT_NE(rx.rx, nullptr);
        Outcome r = run({c.input}, {control(rx.rx, 0, ZB_TRANSFORM_AROBONDS)},
                        TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_PARALLEL);
        ASSERT_EQ(r.count, 2);
        EXPECT_EQ(r.smiles[1], canon(c.want));
    }
}

TEST(Smirks, InterruptsAndTraces) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    // A toolkit interrupt stops the run with what it has.
    ZBsetInterruptFlag(0);
    Outcome r = run({"ClCCCl"}, {control(rx.rx)}, TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(globcontrol.interruptflag, 0);
    // The trace follows the run.
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    FILE *oldfp = globcontrol.tracefp;
    const uint64_t oldmask = globcontrol.tracemask;
    globcontrol.tracefp = fp;
    globcontrol.tracemask = oldmask | 0x80000000u;
    Outcome t = run({"CCl"}, {control(rx.rx)}, TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    globcontrol.tracemask = oldmask;
    globcontrol.tracefp = oldfp;
    EXPECT_EQ(t.count, 2);
    std::rewind(fp);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, fp)) text += buf;
    std::fclose(fp);
    for (const char *line : {"begin SMIRKS transformation, application mode = singlestep",
                             "applying transform 1", "accepted as new structure 2",
                             "SMIRKS transform completed, 2 results"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

long role_of(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("E_REACTION_ROLE"), M(ens), nullptr, &pac) || pac.slot < 0) return -1;
    return ens->pval[pac.slot].l;
}

std::string rx_name(zkit_reaction *rx) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("X_NAME"), M(rx), nullptr, &pac) || pac.slot < 0) return "<none>";
    const char *s = rx->pval[pac.slot].S.s;
    return s ? s : "";
}

TEST(Smirks, ResultsWrappedInReactions) {
    struct Case {
        const char *smirks, *name;
        int direction, selmode;
        const char *input;
        std::vector<const char *> products;  // in result order, after the input copy
        const char *rxname;
    };
    const Case cases[] = {
        {"[C:1][Cl]>>[C:1][Br]", nullptr, 0, TRANSFORM_SELECT_PARALLEL, "CCl", {"CBr"}, ">0"},
        {"[C:1][Br]>>[C:1][Cl]", "chloro", 1, TRANSFORM_SELECT_PARALLEL, "CCl", {"CBr"}, "<chloro"},
        // The intermediate with successors is discarded with its reaction.
        {"[C:1][Cl]>>[C:1][Br]", "bromo", 0, TRANSFORM_SELECT_ENDPOINTS, "ClCCCl", {"BrCCBr"}, ">bromo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smirks);
        Rx rx(c.smirks);
        ASSERT_NE(rx.rx, nullptr);
        if (c.name) {
            PropValue v = pv_null;
            v.S.s = const_cast<char *>(c.name);
            v.S.len = static_cast<uint32_t>(std::strlen(c.name));
            ASSERT_TRUE(ZBreactionProp(ZBPROP("X_NAME"), rx.rx, &v, 1, nullptr, nullptr));
        }
        zkit_ens *in = ZBdecodeSmilesString(nullptr, c.input, 0, nullptr, nullptr, nullptr);
        TransformControl t = control(rx.rx, c.direction, ZB_TRANSFORM_REACTIONS);
        zkit_ens **out = nullptr;
        const int n = ZBtransformSMIRKS(1, &in, nullptr, 1, &t, TRANSFORM_APPLY_MULTISTEP, c.selmode,
                                        0, 0, nullptr, nullptr, -1, -1, 1, nullptr, &out);
        ASSERT_EQ(n, static_cast<int>(c.products.size()) + 1);
        // The input copy stands alone; each result is the product of its
        // own reaction, with a copy of its source as reactant.
        EXPECT_EQ(out[0]->x, nullptr);
        ZBdestroyEns(out[0], nullptr);
        for (int i = 1; i < n; i++) {
            zkit_ens *p = out[i];
            EXPECT_EQ(usmiles(p), canon(c.products[static_cast<size_t>(i - 1)]));
            ASSERT_NE(p->x, nullptr);
            auto *r = reinterpret_cast<zkit_reaction *>(p->x->father);
            ASSERT_EQ(r->nens, 2u);
            EXPECT_EQ(role_of(p), 2);
            zkit_ens *reactant = r->e[0] == p ? r->e[1] : r->e[0];
            EXPECT_EQ(role_of(reactant), 1);
            EXPECT_NE(reactant, in);
            EXPECT_EQ(rx_name(r), c.rxname);
            // The reaction owns both members.
            ZBdestroyReaction(r, nullptr);
        }
        ZBfree(out);
        EXPECT_EQ(usmiles(in), canon(c.input));
        ZBdestroyEns(in, nullptr);
    }
}

TEST(Smirks, ChangedElementTakesProductQuery) {
    // The product query's valence set steers the hydrogen filling of an
    // atom whose element changes.
    struct Case {
        const char *smirks, *want;
    };
    const Case cases[] = {
        {"[O:1]>>[S:1]", "CCS"},
        {"[O:1]>>[S;v2:1]", "CCS"},
        {"[O:1]>>[S;v4:1]", "CC[SH3]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smirks);
        Rx rx(c.smirks);
        ASSERT_NE(rx.rx, nullptr);
        Outcome r = run({"CCO"}, {control(rx.rx, 0, ZB_TRANSFORM_CHANGEELEMENT)}, TRANSFORM_APPLY_SINGLESTEP,
                        TRANSFORM_SELECT_PARALLEL);
        ASSERT_EQ(r.count, 2);
        EXPECT_EQ(r.smiles[1], canon(c.want));
    }
}

// Sets B_MAP_STEREO on the double bond of each side of a transform.
void set_bond_map_stereo(zkit_reaction *rx, long before, long after) {
    for (uint32_t i = 0; i < rx->nens; i++) {
        zkit_ens *e = rx->e[i];
        PropAccess role, order, ms;
        ZBinitPacs(nullptr, &role, &order, &ms, static_cast<PropAccessP>(nullptr));
        ASSERT_TRUE(ZBneed(ZBPROP("B_ORDER"), M(e), 0, nullptr, &order));
        ASSERT_GT(ZBattachProp(ZBPROP("B_MAP_STEREO"), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &ms), 0);
        for (zkit_chemobj *b = e->b.first; b; b = b->next)
            if (b->pval[order.slot].l == 2) b->pval[ms.slot].l = static_cast<int32_t>(role_of(e) == 1 ? before : after);
    }
}

TEST(Smirks, MappedStereoBonds) {
    // The decoded patterns carry no bond map descriptors: they are set by
    // hand on the double bond of each side.
    const char *smirks = "[F:3][C:1]=[C:2][F:4]>>[F:3][C:1]=[C:2][F:4]";
    struct Case {
        long before, after;
        uint64_t flags;
        std::vector<const char *> results;  // besides the input
    };
    const uint64_t h = ZB_TRANSFORM_STEREOHASH;
    const Case cases[] = {
        {1, 1, h, {}},                 // retention: the input again
        {1, -1, h, {"F/C=C\\F"}},      // inversion
        {-1, 1, h, {"F/C=C\\F"}},
        {0, 1, h | ZB_TRANSFORM_ABSSTEREO, {}},
        {0, -1, h | ZB_TRANSFORM_ABSSTEREO, {}},
    };
    std::set<std::string> absolute;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.after << " " << c.flags);
        Rx rx(smirks);
        ASSERT_NE(rx.rx, nullptr);
        set_bond_map_stereo(rx.rx, c.before, c.after);
        Outcome r = run({"F/C=C/F"}, {control(rx.rx, 0, c.flags)}, TRANSFORM_APPLY_SINGLESTEP,
                        TRANSFORM_SELECT_PARALLEL);
        if (c.flags & ZB_TRANSFORM_ABSSTEREO) {
            // The product's own descriptor: one of the two gives the input.
            ASSERT_GE(r.count, 1);
            absolute.insert(r.smiles.back());
            continue;
        }
        std::vector<const char *> want = c.results;
        want.push_back("F/C=C/F");
        EXPECT_EQ(std::set<std::string>(r.smiles.begin(), r.smiles.end()), canon_set(want));
        EXPECT_EQ(static_cast<size_t>(r.count), want.size());
    }
    EXPECT_EQ(absolute, canon_set({"F/C=C/F", "F/C=C\\F"}));
}

// Every callback event of a run as text: the structure, new or not, and
// the direction.
int log_event(void *data, zkit_ens *result, zkit_reaction *, zkit_ens *source, int isnew,
              int reverse, ErrorFuncP) {
    auto *log = static_cast<std::vector<std::string> *>(data);
    log->push_back(usmiles(result) + (isnew ? " new " : " dup ") + std::to_string(reverse) + " from " +
                   (source ? usmiles(source) : std::string("-")));
    return 0;
}

// A run traced to a scratch file makes every result in full before the
// duplicate test; an untraced one refuses known structures before they are
// made.  Both give the same results in the same order, the same names and
// the same callback events.
TEST(Smirks, KnownStructuresRefusedEarlyAsInFull) {
    struct Case {
        const char *smirks;
        int direction;
        uint64_t flags;
        std::vector<const char *> inputs;
    };
    const uint64_t names = ZB_TRANSFORM_TRACKNAMES;
    const Case cases[] = {
        {"[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3] ketoenol", 2, names, {"CC(C)(C(C)=O)C(C)(C(C)=O)C"}},
        {"[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3]", 2, 0, {"CC(=O)CC(C)=O", "CC(=O)C"}},
        {"[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3]", 2, ZB_TRANSFORM_LOCALCHARGE, {"O=C1CCCCC1"}},
        {"[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3]", 0, ZB_TRANSFORM_KEEPCHARGE, {"CC(=O)CC(=O)CC(C)=O"}},
        // Charges set by the product: refused early only where nothing changes.
        {"[N+:1]=[C:2][C:3][#1:4]>>[#1:4][N+0:1][C:2]=[C:3]", 2, 0, {"CC=[N+](C)C", "CCC=[NH2+]"}},
        // Aromatic rings beside the change, an aromatic rebuild, and a
        // product bond query that keeps the order.
        {"[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3]", 2, 0, {"CC(=O)c1ccccc1CC(C)=O"}},
        {"[O:1]([#1:4])[c:2]:[n:3]>>[O:1]=[c:2]:[n:3][#1:4]", 2, ZB_TRANSFORM_AROBONDS, {"Oc1ccccn1"}},
        {"[C:1]=[C:2][C:3][#1:4]>>[#1:4][C:1][C:2]~[C:3]", 2, 0, {"C=CCC=C"}},
        // Unmapped atoms taken away: matches that differ only in which of
        // equivalent hydrogens or atoms pair with the pattern give one
        // structure; a new atom takes a deleted one's place.
        {"[Cl:1]CCCC>>[Cl:1]", 2, names, {"ClCCCC", "ClCCCCCl"}},
        {"[C:1]C(C)C>>[C:1]", 0, 0, {"CC(C)CC(C)C", "CCC(C)(C)C"}},
        {"[Cl:1][C:2]C>>[Cl:1][C:2]O", 2, names, {"ClC(C)CC", "ClCC"}},
        {"[O:1]C>>[O:1]", 2, 0, {"COC", "COCCOC"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smirks);
        Rx rx(c.smirks);
        ASSERT_NE(rx.rx, nullptr);
        const std::vector<TransformControl> t = {control(rx.rx, c.direction, c.flags)};
        Outcome got[2];
        std::vector<std::string> events[2];
        for (int traced = 0; traced < 2; traced++) {
            FILE *fp = traced ? std::tmpfile() : nullptr;
            FILE *oldfp = globcontrol.tracefp;
            const uint64_t oldmask = globcontrol.tracemask;
            if (traced) {
                ASSERT_NE(fp, nullptr);
                globcontrol.tracefp = fp;
                globcontrol.tracemask = oldmask | 0x80000000u;
            }
            got[traced] = run(c.inputs, t, TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL, -1, 1,
                              &events[traced], log_event);
            globcontrol.tracemask = oldmask;
            globcontrol.tracefp = oldfp;
            if (fp) std::fclose(fp);
        }
        EXPECT_GT(got[0].count, static_cast<int>(c.inputs.size()));
        EXPECT_EQ(got[0].count, got[1].count);
        EXPECT_EQ(got[0].smiles, got[1].smiles);
        EXPECT_EQ(got[0].names, got[1].names);
        EXPECT_EQ(events[0], events[1]);
    }
}

// Double-bond configurations written with "/" and "\\" in the SMIRKS text
// itself: kept, inverted, or set from the product side.
TEST(Smirks, WrittenDoubleBondConfigurations) {
    const uint64_t h = ZB_TRANSFORM_STEREOHASH;
    struct Case {
        const char *smirks;
        uint64_t flags;
        const char *input;
        std::vector<const char *> results;  // the input copy first
    };
    const Case cases[] = {
        {"[F:3]/[C:1]=[C:2]/[F:4]>>[F:3]/[C:1]=[C:2]/[F:4]", h, "F/C=C/F", {"F/C=C/F"}},
        {"[F:3]/[C:1]=[C:2]/[F:4]>>[F:3]/[C:1]=[C:2]\\[F:4]", h, "F/C=C/F", {"F/C=C/F", "F/C=C\\F"}},
        {"[F:3]/[C:1]=[C:2]\\[F:4]>>[F:3]/[C:1]=[C:2]/[F:4]", h, "F/C=C\\F", {"F/C=C\\F", "F/C=C/F"}},
        // Written the other way round: the same configuration.
        {"[F:4]\\[C:2]=[C:1]\\[F:3]>>[F:4]/[C:2]=[C:1]\\[F:3]", h, "F/C=C/F", {"F/C=C/F", "F/C=C\\F"}},
        // Only the product side written: its configuration, whatever the input's.
        {"[F:3][C:1]=[C:2][F:4]>>[F:3]/[C:1]=[C:2]\\[F:4]", h | ZB_TRANSFORM_ABSSTEREO, "F/C=C/F", {"F/C=C/F", "F/C=C\\F"}},
        {"[F:3][C:1]=[C:2][F:4]>>[F:3]/[C:1]=[C:2]\\[F:4]", h | ZB_TRANSFORM_ABSSTEREO, "F/C=C\\F", {"F/C=C\\F"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.smirks << " on " << c.input);
        Rx rx(c.smirks);
        ASSERT_NE(rx.rx, nullptr);
        Outcome r = run({c.input}, {control(rx.rx, 0, c.flags)}, TRANSFORM_APPLY_SINGLESTEP,
                        TRANSFORM_SELECT_PARALLEL);
        std::vector<std::string> want;
        for (const char *w : c.results) want.push_back(canon(w));
        EXPECT_EQ(r.smiles, want);
    }
}

// Callback events with the ensembles themselves.
struct Event {
    zkit_ens *result, *source;
    int isnew;
};
int keep_event(void *data, zkit_ens *result, zkit_reaction *, zkit_ens *source, int isnew, int,
               ErrorFuncP) {
    static_cast<std::vector<Event> *>(data)->push_back({result, source, isnew});
    return 0;
}

TEST(Smirks, ParentsSuccessorsAndDuplicates) {
    Rx cl("[C:1][Cl]>>[C:1][Br]");
    Rx back("[C:1][Br]>>[C:1][Cl]");
    // The result made from the input copy (entry 0) has it as source.
    std::vector<Event> ev;
    zkit_ens *in = ZBdecodeSmilesString(nullptr, "CCl", 0, nullptr, nullptr, nullptr);
    zkit_ens **out = nullptr;
    TransformControl t = control(cl.rx);
    const int n = ZBtransformSMIRKSEx(1, &in, nullptr, 1, &t, TRANSFORM_APPLY_SINGLESTEP,
                                      TRANSFORM_SELECT_ALL, 0, 0, nullptr, nullptr, -1, -1, 1, &ev,
                                      keep_event, nullptr, &out);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].result, out[0]);
    EXPECT_EQ(ev[0].source, in);
    EXPECT_EQ(ev[1].result, out[1]);
    EXPECT_EQ(ev[1].source, out[0]);
    for (int i = 0; i < n; i++) ZBdestroyEns(out[i], nullptr);
    ZBfree(out);
    ZBdestroyEns(in, nullptr);
    // A result whose only product is a known structure counts a duplicate
    // and is no endpoint; one with a successor is none either.
    Outcome ends = run({"CCl"}, {control(cl.rx), control(back.rx)}, TRANSFORM_APPLY_SINGLESTEP,
                       TRANSFORM_SELECT_ENDPOINTS);
    EXPECT_EQ(ends.smiles, std::vector<std::string>{canon("CCl")});
}

TEST(Smirks, MoreApplications) {
    struct Case {
        const char *smirks, *input;
        uint64_t flags;
        const char *want;
    };
    const Case cases[] = {
        // A mapped atom without a product partner goes with its bonds.
        {"[C:1][Cl:2]>>[C:1]", "CCCl", 0, "CC"},
        // The deleted oxygen's own hydrogen goes, the matched one moves to
        // carbon (no filling: a lost one would leave a radical).
        {"[C:1][O][#1:2]>>[C:1][#1:2]", "CCO", ZB_TRANSFORM_NOHFILL, "CC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smirks);
        Rx rx(c.smirks);
        ASSERT_NE(rx.rx, nullptr);
        Outcome r = run({c.input}, {control(rx.rx, 0, c.flags)}, TRANSFORM_APPLY_SINGLESTEP,
                        TRANSFORM_SELECT_PARALLEL);
        ASSERT_EQ(r.count, 2);
        EXPECT_EQ(r.smiles[1], canon(c.want));
    }
    // Charge +1 to 0: the charge goes and the atom gains a free electron.
    using P = std::multiset<std::pair<long, long>>;
    Applied a("[N+:1]>>[N:1]", "C[NH3+]", ZB_TRANSFORM_NOHFILL | ZB_TRANSFORM_LOCALCHARGE);
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.heavy("A_FORMAL_CHARGE"), (P{{6, 0}, {7, 0}}));
    EXPECT_EQ(a.heavy("A_FREE_ELECTRONS"), (P{{6, 0}, {7, 1}}));
}

TEST(Smirks, NamesByDirectionIndex) {
    // Two transforms in both directions: indexes 0 to 3; the unnamed
    // second one's reverse is "<3".
    Rx a("[C:1][Cl]>>[C:1][Br] first");
    Rx b("[C:1][I]>>[C:1][F]");
    Outcome r = run({"CF"}, {control(a.rx, 2, ZB_TRANSFORM_TRACKNAMES), control(b.rx, 2, ZB_TRANSFORM_TRACKNAMES)},
                    TRANSFORM_APPLY_SINGLESTEP, TRANSFORM_SELECT_ALL);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.smiles[1], canon("CI"));
    EXPECT_EQ(r.names[1], "<3");
}

TEST(Smirks, PassesLeaveTheCallersRecords) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    const std::vector<TransformControl> t = {control(rx.rx, 0, ZB_TRANSFORM_TRACKNAMES)};
    const TransformControl before = t[0];
    Outcome r = run({"ClCCl"}, t, TRANSFORM_APPLY_FIRST, TRANSFORM_SELECT_FIRST, -1, 2);
    EXPECT_EQ(std::set<std::string>(r.smiles.begin(), r.smiles.end()), canon_set({"ClCCl", "BrCBr"}));
    EXPECT_EQ(t[0].flags, before.flags);
    EXPECT_EQ(std::memcmp(&t[0], &before, sizeof before), 0);
}

}  // namespace

// A transform whose result it turns back again gives something new in each
// pass (each pass knows only its own inputs): a run of many passes takes no
// more stack than a run of two, and ends with the input copy and the last
// pass's new structure.
TEST(Smirks, ManyPassesOfATransformThatTurnsBack) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    for (const int passes : {2, 3, 4, 5, 10001}) {
        Outcome r = run({"CCl"}, {control(rx.rx, 2)}, TRANSFORM_APPLY_FIRST, TRANSFORM_SELECT_FIRST, -1, passes);
        ASSERT_EQ(r.count, 2) << passes;
        EXPECT_EQ(r.smiles[0], canon("CCl")) << passes;
        EXPECT_EQ(r.smiles[1], canon(passes % 2 ? "CBr" : "CCl")) << passes;
    }
}

// Passes one after the other: what each keeps of the passes after it, with
// and without all passes' entries and under a maximum of results.
TEST(Smirks, PassesKeepWhatTheyKept) {
    Rx rx("[C:1][Cl]>>[C:1][Br]");
    struct Case {
        int appmode, passes;
        bool all;
        int maxresults;
        const char *want;  // the results in order, each followed by a blank
    };
    const int first = TRANSFORM_APPLY_FIRST, single = TRANSFORM_APPLY_SINGLESTEP;
    const Case cases[] = {
        {first, 2, false, -1, "ClCC(Cl)CCl ClCC(Br)CBr "},
        {first, 3, true, 2, "ClCC(Cl)CCl ClCC(Cl)CBr ClCC(Br)CBr "},
        {first, 4, true, -1, "ClCC(Cl)CCl ClCC(Cl)CBr ClCC(Br)CBr BrCC(Br)CBr ClCC(Br)CBr "},
        {single, 2, false, 2, "ClCC(Cl)CCl "},
        {single, 2, true, 3, "ClCC(Cl)CCl ClCC(Cl)CBr ClCC(Br)CCl ClCC(Br)CBr "},
        {single, 3, false, -1, "ClCC(Cl)CCl BrCC(Br)CBr "},
        {single, 4, false, 3, "ClCC(Cl)CCl ClCC(Br)CBr ClC(CBr)CBr "},
        {single, 4, true, -1,
         "ClCC(Cl)CCl ClCC(Cl)CBr ClCC(Br)CCl ClCC(Br)CBr ClC(CBr)CBr BrCC(Br)CBr ClCC(Br)CBr ClC(CBr)CBr "},
    };
    for (const Case &c : cases) {
        Outcome r = run({"ClCC(Cl)CCl"}, {control(rx.rx, 2, c.all ? ZB_TRANSFORM_ALLPASSES : 0)}, c.appmode,
                        TRANSFORM_SELECT_FIRST, c.maxresults, c.passes);
        std::string got;
        for (const std::string &s : r.smiles) got += s + " ";
        EXPECT_EQ(got, c.want) << c.appmode << " " << c.passes << " " << c.all << " " << c.maxresults;
    }
}
