// Substructure matching with 3D constraints and generic group atoms, with a
// prepared record reused: a query of five constraints tried on 1,000
// conformers of which only the last passes (conformers per second), and
// "alk" and "ary" groups claiming substituents of 10 to 60,000 atoms (time
// per claimed atom; the match record indexes at most 65,535 atoms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }
zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

zkit_ens *decode(const std::string &text, unsigned flags) {
    return ZBdecodeSmilesString(nullptr, text.c_str(), flags, nullptr, nullptr, nullptr);
}

PropAccess attached(zkit_ens *e, PropArg prop) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(prop, e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    return pac;
}

// Makes atom a of query q a generic group atom of the type code.
void make_generic(zkit_ens *q, zkit_chemobj *a, int type) {
    PropAccess t;
    ZBinitPac(&t, nullptr);
    ZBneed(ZBPROP("A_TYPE"), major(q), 0, nullptr, &t);
    a->pval[t.slot] = pv_null;
    a->pval[t.slot].l = 2;
    ZBclearFilters(a->control);
    PropAccess aq = attached(q, ZBPROP("A_QUERY"));
    PropValue v = pv_null;
    v.l = type;
    ZBreplaceNamedCompoundField(&aq, a, "type", &v, 0);
    ZBpacSetPropStatus(&aq, 1, PROPORIGIN_CALC, -1);
}

MatchP prepare(zkit_ens *q) {
    return ZBinitSSMatchInfo(nullptr, O(q), nullptr, 0, 0, 0x40, 0, 0, 0, MATCH_FIRST, SSOVERLAP_NONE,
                             1, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
}

// A generic atom on the attachment carbon of "O" + substituent: time per
// claimed atom.
void expansion(benchmark::State &state, const std::string &substituent, int type, const char *attach,
               bool hydrogens) {
    zkit_ens *s = decode("O" + substituent, hydrogens ? 0 : ZB_SMILES_NOHYDROGENS);
    zkit_ens *q = decode(attach, ZB_SMILES_NOHYDROGENS);
    if (!s || !q) {
        state.SkipWithError("not decoded");
        return;
    }
    make_generic(q, q->a.first->next, type);
    MatchP r = prepare(q);
    int found = (ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(s), r, 0, 0, nullptr));
    for (auto _ : state) found += (ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(s), r, 0, 0, nullptr));
    if (found != static_cast<int>(state.iterations()) + 1) state.SkipWithError("no match");
    const double claimed = double(s->a.n) - 2;
    state.counters["claimed"] = claimed;
    state.counters["ns/claimed atom"] = benchmark::Counter(
        claimed * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ZBfreeMatchInfo(r, 1);
    ZBdestroyEns(q, nullptr);
    ZBdestroyEns(s, nullptr);
}

void BM_AlkylGroupExpansion(benchmark::State &state) {
    expansion(state, std::string(static_cast<size_t>(state.range(0)) - 1, 'C'), 28, "OC", false);
}
BENCHMARK(BM_AlkylGroupExpansion)->RangeMultiplier(10)->Range(10, 10000)->Arg(60000)->Unit(benchmark::kMicrosecond);

void BM_ArylGroupExpansion(benchmark::State &state) {
    // para-linked phenyl rings: 6 atoms each
    const long rings = state.range(0);
    std::string t;
    for (long k = 1; k < rings; k++) t += "c1ccc(cc1)";
    t += "c1ccccc1";
    // aromatic rings keep their hydrogens (claimed with the ring)
    expansion(state, t, 44, "OC", true);
}
BENCHMARK(BM_ArylGroupExpansion)->RangeMultiplier(10)->Range(2, 1000)->Arg(1400)->Unit(benchmark::kMicrosecond);

// Five constraints (distance, angle, torsion, point-plane and line-line) on
// a four-atom chain, against 1,000 conformers of which only the last fits.
void BM_ConstraintsOnConformers(benchmark::State &state) {
    const int nconf = static_cast<int>(state.range(0));
    zkit_ens *q = decode("CCCN", ZB_SMILES_NOHYDROGENS), *s = decode("CCCN", ZB_SMILES_NOHYDROGENS);
    const int coorvec = ZBdecodeValueType("conformers", 0);
    PropDefinitionP def = ZBgetPropDefinition(ZBPROP("A_CONFORMER"), 2);
    if (!def && coorvec >= 0) {
        def = ZBcreatePropDefinition(ZBPROP("A_CONFORMER"), 1, 1, nullptr);
        if (def) {
            ZBdynamizePropDefinition(def, 0);
            def->pobjclass = P_ATOM;
            def->pvtype = static_cast<PropValueType>(coorvec);
            ZBfreeDecodedPropValues(def);
        }
    }
    if (!q || !s || !def) {
        state.SkipWithError("not prepared");
        return;
    }
    // Groups: 0 angle 0-1-2, 1 torsion, 2 line 0-1, 3 line 2-3, 4 line-line
    // angle, 5 plane 0-1-2, 6 point-plane of atom 3, 7 distance 0-3 (tested
    // last, the one that fails but in the last conformer).
    struct Spec {
        int type;
        std::vector<int> members;
        float low, high;
    };
    const std::vector<Spec> specs = {{2, {0, 1, 2}, 80, 100}, {3, {0, 1, 2, 3}, -90, 90},
                                     {9, {0, 1}, 0, 0},       {9, {2, 3}, 0, 0},
                                     {12, {-3, -4}, 0, 180},  {8, {0, 1, 2}, 0, 0},
                                     {11, {3, -6}, 0, 2},     {1, {0, 3}, 1.0f, 2.0f}};
    zkit_control *list = ZBfindChemobjList(P_GROUP, major(q), 1, nullptr);
    list->status.setup = 1;
    std::vector<zkit_chemobj_container *> groups;
    for (const Spec &g : specs)
        groups.push_back(reinterpret_cast<zkit_chemobj_container *>(
            ZBlinkChemobj(list, static_cast<int>(g.members.size()), 0, 0, nullptr)));
    PropAccess cons = attached(q, ZBPROP("G_CONSTRAINT"));
    std::vector<zkit_chemobj *> atoms;
    for (zkit_chemobj *o = q->a.first; o; o = o->next) atoms.push_back(o);
    for (size_t i = 0; i < specs.size(); i++) {
        zkit_chemobj_container *c = groups[i];
        c->nobjs = 0;
        for (int m : specs[i].members)
            c->objs[c->nobjs++] = m >= 0 ? atoms[size_t(m)] : reinterpret_cast<zkit_chemobj *>(groups[size_t(-m - 1)]);
        PropValue *cell = &O(c)->pval[cons.slot];
        ZBfreePropValue(cell, P_COMPOUND, q->context, nullptr);
        *cell = pv_null;
        ZBallocateEmptyCompoundValue(cell, cons.ps, 1, q->context);
        PropValue v = pv_null;
        v.l = specs[i].type;
        ZBreplaceNamedCompoundField(&cons, O(c), "type", &v, 0);
        v = pv_null;
        v.fp.fp_x = specs[i].low;
        v.fp.fp_y = specs[i].high;
        ZBreplaceNamedCompoundField(&cons, O(c), "range", &v, 0);
    }
    ZBpacSetPropStatus(&cons, 1, PROPORIGIN_CALC, -1);
    // Conformers: the chain's end atom swings round; only the last places
    // it 2.5 from the first atom.
    PropAccess conf = attached(s, ZBPROP("A_CONFORMER"));
    size_t k = 0;
    for (zkit_chemobj *o = s->a.first; o; o = o->next, k++) {
        std::vector<float> f;
        for (int c = 0; c < nconf; c++) {
            const double far = c + 1 == nconf ? 0.0 : 3.0;
            const float p[4][3] = {{0, 1.2f, 0}, {0, 0, 0}, {1.5f, 0, 0}, {1.5f, float(1.2 + far), 0.3f}};
            f.insert(f.end(), p[k], p[k] + 3);
        }
        PropValue t = pv_null;
        t.fv.size = static_cast<uint32_t>(nconf);
        t.fv.elements = f.data();
        PropValue *cell = &o->pval[conf.slot];
        ZBfreePropValue(cell, static_cast<PropValueType>(coorvec), s->context, nullptr);
        *cell = ZBdupPropValue(&t, static_cast<PropValueType>(coorvec), conf.ps, s->context, nullptr);
    }
    ZBpacSetPropStatus(&conf, 1, PROPORIGIN_CALC, -1);
    MatchP r = prepare(q);
    int conformer = -1;
    long found = 0;
    for (auto _ : state) {
        found += (ZBresetSSMatchInfo(r), ZBmatchPreparedSS(O(s), r, 0, 0, &conformer));
        if (conformer != nconf - 1) {
            state.SkipWithError("the last conformer did not match");
            break;
        }
    }
    state.counters["conformers/s"] =
        benchmark::Counter(double(nconf) * double(state.iterations()), benchmark::Counter::kIsRate);
    ZBfreeMatchInfo(r, 1);
    ZBdestroyEns(q, nullptr);
    ZBdestroyEns(s, nullptr);
    (void)found;
}
BENCHMARK(BM_ConstraintsOnConformers)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
