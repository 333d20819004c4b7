// The transform driver: prepares each transform in its directions, copies
// the inputs into the result list and runs the matcher with the transform
// callback over the list under the application and selection modes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "linenotation/zkit_transform_int.h"
#include "objects/zkit_codes_int.h"

using namespace zkcodes;

namespace {

using zbxform::Direction;
using zbxform::Result;
using zbxform::State;

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

long lval(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || !c || !c->pval || pac.slot >= c->pvslot_alloc) return 0;
    return c->pval[pac.slot].l;
}

bool prepare(Direction &d, ErrorFuncP ef) {
    ZBinitPacs(ef, &d.acharge, &d.atype, &d.aelement, &d.border, &d.btype, &d.alabel,
               &d.amapping, &d.aiso, &d.aquery, &d.bbtype, &d.bmapping, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(d.after), ef, ZBPROP(kA_FORMAL_CHARGE), 0, &d.acharge,
                     ZBPROP(kA_TYPE), 0, &d.atype, ZBPROP(kA_ELEMENT), 0, &d.aelement,
                     ZBPROP(kB_ORDER), 0, &d.border, ZBPROP(kB_TYPE), 0, &d.btype,
                     ZBPROP(kA_LABEL), 0, &d.alabel, ZBPROP(kA_MAPPING), 0, &d.amapping,
                     PropArg(0)))
        return false;
    d.hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), major(d.after), nullptr, &d.aiso) != 0;
    ZBinitPac(&d.aquery, ef);
    d.hasquery = ZBneedValid(ZBPROP(kA_QUERY), major(d.after), nullptr, &d.aquery) != 0 &&
                 d.aquery.slot >= 0 && d.aquery.ps;
    if (d.hasquery) d.hcountfield = ZBgetNamedCompoundFieldIndex(d.aquery.ps, "hydrogencount");
    ZBinitPacs(ef, &d.amapstereo, &d.bmapstereo, static_cast<PropAccessP>(nullptr));
    d.hasmapstereo =
        !(d.flags & ZB_TRANSFORM_NOSTEREO) &&
        ZBneed(ZBPROP("A_MAP_STEREO"), major(d.after), 0, nullptr, &d.amapstereo) &&
        ZBneed(ZBPROP("A_MAP_STEREO"), major(d.before), 0, nullptr, &d.bmapstereo);
    if (d.hasmapstereo) {
        bool any = false;
        for (zkit_chemobj *a = d.after->a.first; a && !any; a = a->next) any = lval(d.amapstereo, a) != 0;
        d.hasmapstereo = any;
    }
    ZBinitPac(&d.bquery, ef);
    d.hasbquery = ZBneedValid(ZBPROP(kB_QUERY), major(d.after), nullptr, &d.bquery) != 0 &&
                  d.bquery.slot >= 0 && d.bquery.ps;
    if (d.hasbquery) d.orderfield = ZBgetNamedCompoundFieldIndex(d.bquery.ps, "order");
    if (!ZBneedMulti(major(d.before), ef, ZBPROP(kA_MAPPING), 0, &d.bmapping, ZBPROP(kB_TYPE), 0,
                     &d.bbtype, PropArg(0)))
        return false;
    PropAccess name;
    ZBinitPac(&name, nullptr);
    if (ZBneedValid(ZBPROP("X_NAME"), major(d.reaction), nullptr, &name) && name.slot >= 0) {
        const char *s = d.reaction->pval[name.slot].S.s;
        if (s && *s) {
            d.name = s;
            d.hasname = true;
        }
    }
    for (zkit_chemobj *a = d.before->a.first; a; a = a->next)
        d.batoms.push_back(reinterpret_cast<zkit_atom *>(a));
    for (zkit_chemobj *a = d.after->a.first; a; a = a->next)
        d.aatoms.push_back(reinterpret_cast<zkit_atom *>(a));
    for (zkit_chemobj *b = d.before->b.first; b; b = b->next)
        d.bbonds.push_back(reinterpret_cast<zkit_bond *>(b));
    d.b2a.assign(d.batoms.size(), -1);
    d.a2b.assign(d.aatoms.size(), -1);
    for (size_t i = 0; i < d.batoms.size(); i++) {
        const long m = lval(d.bmapping, d.batoms[i]);
        if (m <= 0) continue;
        for (size_t j = 0; j < d.aatoms.size(); j++)
            if (lval(d.amapping, d.aatoms[j]) == m) {
                d.b2a[i] = static_cast<int>(j);
                break;
            }
    }
    for (size_t j = 0; j < d.aatoms.size(); j++) {
        const long m = lval(d.amapping, d.aatoms[j]);
        if (m <= 0) continue;
        for (size_t i = 0; i < d.batoms.size(); i++)
            if (lval(d.bmapping, d.batoms[i]) == m) {
                d.a2b[j] = static_cast<int>(i);
                break;
            }
    }
    return true;
}

// The matcher over one entry with the current direction; the number of
// matches, negative on error.
int match_entry(State &st, int entry, int appmode) {
    const Direction &d = *st.dir;
    Result &r = st.results[static_cast<size_t>(entry)];
    uint64_t cmp = (d.flags & 0x8) ? 0xc00010cull : 0xc000108ull;
    if (d.flags & 0x1) cmp |= 0x2;
    if (d.flags & 0x800) cmp |= 0x1;
    if (d.flags & 0x2000000) cmp |= 0x20;
    if (d.flags & 0x200000) cmp |= 0x2000 | (uint64_t(1) << 32);
    if (d.flags & 0x4000) cmp |= uint64_t(0x2) << 32;
    if (d.flags & 0x4000000000ull) cmp |= uint64_t(0x2000000) << 32;
    const unsigned long ignore = (d.flags & 0x4000) ? 8 : 9;
    SubstructureMatchMode mode = MATCH_ALL;
    if (appmode == TRANSFORM_APPLY_FIRST)
        mode = MATCH_FIRST;
    else if (d.flags & ZB_TRANSFORM_DISTINCTATOMS)
        mode = MATCH_DISTINCT_STRUCTURE_ATOMS;
    st.current = entry;
    st.curmask = r.mask;
    st.path = r.path;
    st.path.set(static_cast<size_t>(st.dirindex));
    zkit_ens *target = r.ens;
    const int n = ZBmatchSS(reinterpret_cast<zkit_chemobj *>(target),
                            reinterpret_cast<zkit_chemobj *>(d.before), nullptr, 0, 0, 0, 0, cmp,
                            0, 0, ignore, mode, static_cast<SSOverlapMode>(d.overlap), 65535, 0, 1,
                            0.0, 0, nullptr, nullptr, nullptr, nullptr, zbxform::transform_callback,
                            &st, st.ef, nullptr);
    st.results[static_cast<size_t>(entry)].tried.set(static_cast<size_t>(st.dirindex));
    return n;
}

// Keeps the entries for which keep(i) holds, renumbering parents.
template <class F>
void compact(State &st, size_t ninputs, F keep) {
    std::vector<int> newidx(st.results.size(), -1);
    std::vector<Result> out;
    for (size_t i = 0; i < st.results.size(); i++) {
        if (i < ninputs || keep(i)) {
            newidx[i] = static_cast<int>(out.size());
            out.push_back(std::move(st.results[i]));
        } else {
            ZBdestroyEns(st.results[i].ens, nullptr);
        }
    }
    for (Result &r : out)
        if (r.parent >= 0) r.parent = newidx[static_cast<size_t>(r.parent)];
    st.results.swap(out);
    st.reindex();
}

void destroy_all(State &st) {
    for (Result &r : st.results) ZBdestroyEns(r.ens, nullptr);
    st.results.clear();
}

// Restores the thread's atom hash parameters on every way out.
struct ParamGuard {
    char **list = nullptr;
    bool had = false;
    std::string kept;
    ~ParamGuard() {
        if (!list) return;
        char *text = nullptr;
        if (had) {
            text = static_cast<char *>(ZBmalloc(kept.size() + 1));
            if (!text) return;
            std::memcpy(text, kept.c_str(), kept.size() + 1);
        }
        ZBfree(*list);
        *list = text;
    }
};

}  // namespace

uint64_t ZBinitTransformControl(TransformControl *control, zkit_reaction *reaction, int direction,
                                uint64_t flags) {
    if (!control) return flags;
    *control = TransformControl{};
    control->step = 1;
    control->reaction = reaction;
    control->direction = direction;
    control->flags = flags;
    return flags;
}

int ZBtransformSMIRKSEx(int ninputs, zkit_ens **inputs, const int *inputmasks, int ntransforms,
                        const TransformControl *transforms, int appmode, int selmode,
                        int exclkind, int nexcl, zkit_ens **excl, const uint64_t *dirmasks,
                        int maxresults, int maxtransforms, int npasses, void *cbdata,
                        transformresultfunc_t callback, ErrorFuncP ef, zkit_ens ***results) {
    (void)nexcl;
    (void)excl;
    (void)dirmasks;
    if (results) *results = nullptr;
    if (maxresults == 0 || npasses < 1) return 0;
    if (ninputs < 0 || (ninputs > 0 && !inputs) || ntransforms < 0 ||
        (ntransforms > 0 && !transforms))
        return ZBerror(ef, 30, "ZBtransformSMIRKSEx", 1) ? -1 : -1;
    if (ntransforms == 0) return 0;
    if (appmode < 0 || appmode > 3 || selmode < 0 || selmode > 6)
        return ZBerror(ef, 30, "ZBtransformSMIRKSEx", 2) ? -1 : -1;
    if (!exclkind) inputmasks = nullptr;
    // Exclusion patterns are not served yet: refuse rather than ignore them.
    if (exclkind && nexcl > 0) return ZBerror(ef, 24) ? -1 : -1;

    // The directions.
    std::vector<Direction> dirs;
    dirs.reserve(static_cast<size_t>(ntransforms) * 2);
    int maxstep = 0;
    for (int t = 0; t < ntransforms; t++) {
        const TransformControl &tc = transforms[t];
        if (tc.direction < 0 || tc.direction > 2) return ZBerror(ef, 353) ? -1 : -1;
        maxstep = std::max(maxstep, tc.step);
        zkit_ens *react = nullptr, *prod = nullptr;
        if (tc.reaction)
            for (uint32_t i = 0; i < tc.reaction->nens; i++) {
                zkit_ens *e = tc.reaction->e[i];
                if (e->reaction == 1 && !react) react = e;
                if (e->reaction == 2 && !prod) prod = e;
            }
        if (!react || !prod) return ZBerror(ef, 285) ? -1 : -1;
        for (int k = 0; k < 2; k++) {
            if ((k == 0 && tc.direction == 1) || (k == 1 && tc.direction == 0)) continue;
            Direction d;
            d.before = k == 0 ? react : prod;
            d.after = k == 0 ? prod : react;
            d.reaction = tc.reaction;
            d.step = tc.step;
            d.direction = k;
            d.overlap = tc.overlap;
            d.flags = tc.flags;
            if (!prepare(d, ef)) return -1;
            dirs.push_back(std::move(d));
        }
    }
    if (maxstep < 0) maxstep = 1;
    State st;
    st.ef = ef;
    st.maxapplied = maxtransforms;
    st.callback = callback;
    st.cbdata = cbdata;
    st.ndirs = static_cast<int>(dirs.size());
    st.path.resize(dirs.size());
    const bool stereo = (dirs[0].flags & ZB_TRANSFORM_STEREOHASH) != 0;
    st.enshash = ZBgetPropDefinition(ZBPROP(stereo ? "E_HASHSY" : "E_HASHY"), 1);
    st.atomhash = ZBgetPropDefinition(ZBPROP(stereo ? "A_STEREO_HASH" : "A_HASH"), 1);
    if (!st.enshash || !st.atomhash) return -1;
    ParamGuard guard;
    {
        const int slot = ZBgetCurrentPropertyThreadDataSlot(st.atomhash);
        if (slot < 0) return ZBerror(ef, 451, ZB_MAXPROPTHREADS) ? -1 : -1;
        guard.list = &st.atomhash->ptdata[slot].parameters;
        guard.had = *guard.list != nullptr;
        if (guard.had) guard.kept = *guard.list;
    }
    // The input copies.
    for (int i = 0; i < ninputs; i++) {
        zkit_ens *c = ZBdupEns2(nullptr, inputs[i], 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, ef);
        if (!c) {
            destroy_all(st);
            return ZBerror(ef, 1) ? -1 : -1;
        }
        if (!(dirs[0].flags & ZB_TRANSFORM_NOHFILL)) {
            if (ZBaddHydrogens(c, 0, 0, nullptr, 0, nullptr, 0, ef) < 0) {
                ZBdestroyEns(c, nullptr);
                destroy_all(st);
                return -1;
            }
        }
        if ((dirs[0].flags & 0x20000000ull) && !ZBrecodeNitro(c, NITROSTYLE_PENTA, 0, ef)) {
            ZBdestroyEns(c, nullptr);
            destroy_all(st);
            return -1;
        }
        st.dir = &dirs[0];
        st.current = -1;
        st.curmask = inputmasks ? inputmasks[i] : 0;
        st.path.resize(dirs.size());
        if (!zbxform::add_unique(c, inputs[i], st, -1, false)) {
            ZBdestroyEns(c, nullptr);
            destroy_all(st);
            return -1;
        }
    }
    st.dir = nullptr;
    const size_t nin = static_cast<size_t>(ninputs);
    bool limit = false;
    auto over_limit = [&]() {
        if (maxresults >= 2 && st.results.size() > static_cast<size_t>(maxresults)) limit = true;
        return limit;
    };
    if ((maxresults < 0 || maxresults > ninputs) && maxstep != 0) {
        for (int step = 1; step <= maxstep && !limit; step++) {
            bool produced_any;
            size_t seqstart = nin;
            const size_t stepstart = st.results.size();
            do {
                produced_any = false;
                seqstart = nin;
                for (size_t di = 0; di < dirs.size() && !limit; di++) {
                    Direction &d = dirs[di];
                    if (d.step != step && !(d.step <= 0 && step == 1)) continue;
                    st.dir = &d;
                    st.dirindex = static_cast<int>(di);
                    const size_t dirstart = st.results.size();
                    size_t from = 0;
                    size_t to = selmode == TRANSFORM_SELECT_PARALLEL ? stepstart : dirstart;
                    const bool seq = selmode == TRANSFORM_SELECT_SEQUENCE ||
                                     selmode == TRANSFORM_SELECT_SEQENDPOINTS ||
                                     selmode == TRANSFORM_SELECT_NEWSEQENDPOINTS;
                    if (seq) from = seqstart - 1;
                    bool produced = false;
                    for (size_t e = from; e < to && !limit; e++) {
                        if (st.results[e].tried.test(di)) continue;
                        if (ZBinterruptCheck(1)) {
                            limit = true;
                            break;
                        }
                        if (st.maxapplied >= 0 && st.napplied >= st.maxapplied) break;
                        const size_t before = st.results.size();
                        if (match_entry(st, static_cast<int>(e), appmode) < 0) {
                            destroy_all(st);
                            return -1;
                        }
                        if (st.results.size() > before) produced = true;
                        if (over_limit()) break;
                        if (appmode == TRANSFORM_APPLY_MULTISTEP ||
                            appmode == TRANSFORM_APPLY_EXHAUSTIVE) {
                            for (size_t k = before; k < st.results.size() && !limit; k++) {
                                if (st.results[k].tried.test(di)) continue;
                                if (match_entry(st, static_cast<int>(k), appmode) < 0) {
                                    destroy_all(st);
                                    return -1;
                                }
                                if (over_limit()) break;
                            }
                        }
                    }
                    if (produced) produced_any = true;
                    if (seq && (produced || selmode != TRANSFORM_SELECT_NEWSEQENDPOINTS))
                        seqstart = dirstart + 1;
                    if (selmode == TRANSFORM_SELECT_FIRST && produced) break;
                }
            } while ((selmode == TRANSFORM_SELECT_ENDPOINTS || selmode == TRANSFORM_SELECT_ALL) &&
                     produced_any && !limit);
            if (selmode == TRANSFORM_SELECT_SEQENDPOINTS || selmode == TRANSFORM_SELECT_NEWSEQENDPOINTS ||
                selmode == TRANSFORM_SELECT_ENDPOINTS)
                compact(st, nin, [&](size_t i) {
                    return st.results[i].successors == 0 && st.results[i].duplicates == 0;
                });
        }
    }
    // Required transforms.
    zbxform::DirSet any, all;
    any.resize(dirs.size());
    all.resize(dirs.size());
    for (size_t di = 0; di < dirs.size(); di++) {
        if (dirs[di].flags & ZB_TRANSFORM_REQUIREDANY) any.set(di);
        if (dirs[di].flags & ZB_TRANSFORM_REQUIREDALL) all.set(di);
    }
    if (!any.empty() || !all.empty())
        compact(st, nin, [&](size_t i) {
            const zbxform::DirSet &p = st.results[i].path;
            if (!all.empty() && !p.all_of(all)) return false;
            if (!any.empty() && !p.any_of(any)) return false;
            return true;
        });
    // Later passes work on this pass's new entries.
    if (npasses >= 2 && results && st.results.size() > nin) {
        std::vector<TransformControl> again(transforms, transforms + ntransforms);
        for (TransformControl &t : again)
            if (t.flags & ZB_TRANSFORM_TRACKNAMES)
                t.flags = (t.flags & ~ZB_TRANSFORM_TRACKNAMES) | ZB_TRANSFORM_CONTINUENAMES;
        std::vector<zkit_ens *> made;
        for (size_t i = nin; i < st.results.size(); i++) made.push_back(st.results[i].ens);
        zkit_ens **inner = nullptr;
        const int n = ZBtransformSMIRKSEx(static_cast<int>(made.size()), made.data(), nullptr,
                                          ntransforms, again.data(), appmode, selmode, exclkind,
                                          nexcl, excl, dirmasks, maxresults, maxtransforms,
                                          npasses - 1, nullptr, nullptr, ef, &inner);
        if (n < 0) {
            destroy_all(st);
            return -1;
        }
        std::vector<zkit_ens *> out;
        const bool keepall = (transforms[0].flags & ZB_TRANSFORM_ALLPASSES) != 0;
        for (size_t i = 0; i < st.results.size(); i++) {
            if (i < nin || keepall)
                out.push_back(st.results[i].ens);
            else
                ZBdestroyEns(st.results[i].ens, nullptr);
        }
        for (int i = 0; i < n; i++) {
            if (static_cast<size_t>(i) < made.size())
                ZBdestroyEns(inner[i], nullptr);
            else
                out.push_back(inner[i]);
        }
        ZBfree(inner);
        st.results.clear();
        if (maxresults >= 1 && out.size() > static_cast<size_t>(maxresults)) {
            for (size_t i = static_cast<size_t>(maxresults); i < out.size(); i++)
                ZBdestroyEns(out[i], nullptr);
            out.resize(static_cast<size_t>(maxresults));
        }
        auto **arr = static_cast<zkit_ens **>(ZBmalloc(sizeof(zkit_ens *) * (out.size() + 1)));
        if (!arr) {
            for (zkit_ens *e : out) ZBdestroyEns(e, nullptr);
            return ZBerror(ef, 1) ? -1 : -1;
        }
        for (size_t i = 0; i < out.size(); i++) arr[i] = out[i];
        *results = arr;
        return static_cast<int>(out.size());
    }
    // The result array holds at most the maximum, input copies first.
    if (maxresults >= 1 && st.results.size() > static_cast<size_t>(maxresults)) {
        for (size_t i = static_cast<size_t>(maxresults); i < st.results.size(); i++)
            ZBdestroyEns(st.results[i].ens, nullptr);
        st.results.resize(static_cast<size_t>(maxresults));
    }
    const int count = static_cast<int>(st.results.size());
    if (!results) {
        destroy_all(st);
        return 0;
    }
    auto **arr = static_cast<zkit_ens **>(ZBmalloc(sizeof(zkit_ens *) * (st.results.size() + 1)));
    if (!arr) {
        destroy_all(st);
        return ZBerror(ef, 1) ? -1 : -1;
    }
    for (size_t i = 0; i < st.results.size(); i++) arr[i] = st.results[i].ens;
    st.results.clear();
    *results = arr;
    return count;
}

int ZBtransformSMIRKS(int ninputs, zkit_ens **inputs, const int *inputmasks, int ntransforms,
                      const TransformControl *transforms, int appmode, int selmode, int exclkind,
                      int nexcl, zkit_ens **excl, const uint64_t *dirmasks, int maxresults,
                      int maxtransforms, int npasses, ErrorFuncP ef, zkit_ens ***results) {
    return ZBtransformSMIRKSEx(ninputs, inputs, inputmasks, ntransforms, transforms, appmode,
                               selmode, exclkind, nexcl, excl, dirmasks, maxresults, maxtransforms,
                               npasses, nullptr, nullptr, ef, results);
}
