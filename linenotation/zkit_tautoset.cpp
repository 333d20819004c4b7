// Tautomer sets: the built-in hydrogen-shift rules applied in both
// directions until no new structure appears, the results collected in a
// new dataset, their stereo descriptors reconciled, and optionally only
// the best-scoring member kept.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "linenotation/zkit_tauto_rules_int.h"
#include "linenotation/zkit_transform_int.h"
#include "objects/zkit_codes_int.h"
#include "runtime/zkit_malloc_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

using namespace zkcodes;

namespace {

constexpr unsigned kRuleDecodeFlags = 0x80d6;
constexpr uint64_t kDefaultRuleFlags = 0x204002;

using zbxform::lval;
using zbxform::major;

// A private copy of a rule's reaction: from the decoder cache, or decoded
// and registered there.  NULL (error 138 naming the rule) when the text
// does not decode.
zkit_reaction *rule_reaction(const char *text, ErrorFuncP ef) {
    int simple = 0;
    zkit_majorobj *cached = ZBfindInSMILESCache(text, static_cast<int>(kRuleDecodeFlags), &simple);
    if (cached) {
        zkit_reaction *copy = ZBdupReaction(reinterpret_cast<zkit_reaction *>(cached), nullptr, ef);
        ZBmajorObjMutexUnlock(cached);
        return copy;
    }
    zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, text, kRuleDecodeFlags, nullptr, nullptr, nullptr);
    if (!rx) {
        ZBerror(ef, 138, text);
        return nullptr;
    }
    ZBregisterInSMILESCache(text, major(rx), static_cast<int>(kRuleDecodeFlags), &simple);
    return rx;
}

// Marks a double bond as drawn either way (B_FLAGS 0x2000), giving the
// member display flags where it has none.
void mark_either_way(zkit_ens *e, zkit_bond *b, PropAccess *fl, bool *has, ErrorFuncP ef) {
    if (!*has) {
        ZBinitPac(fl, ef);
        *has = ZBattachProp(ZBPROP(kB_FLAGS), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, fl) > 0 &&
               fl->slot >= 0;
        if (!*has) return;
    }
    b->pval[fl->slot].l |= 0x2000;
}

// The stereo values are computed where not valid, and take their defaults
// only when that fails (filling defaults without computing would leave every
// centre "not stereogenic", and the written members without their stereo).
constexpr int kStereoNeed = NEED_DEFAULTONFAIL;

// Two members whose atoms correspond by list position: a stereocentre or
// stereo double bond that one member lacks loses its label stereo in both.
void reconcile_pair(zkit_ens *g, zkit_ens *o, ErrorFuncP ef) {
    if (g->a.n != o->a.n || g->b.n != o->b.n) return;
    PropAccess p[2][8];
    zkit_ens *e[2] = {g, o};
    bool bflags[2];
    PropAccess fl[2];
    for (int k = 0; k < 2; k++) {
        for (PropAccess &x : p[k]) ZBinitPac(&x, ef);
        if (!ZBneedMulti(major(e[k]), ef, ZBPROP(kA_TYPE), 0, &p[k][0], ZBPROP(kA_ELEMENT), 0,
                         &p[k][1], ZBPROP(kB_TYPE), 0, &p[k][2], ZBPROP(kB_ORDER), 0, &p[k][3],
                         ZBPROP(kB_LABEL_STEREO), kStereoNeed, &p[k][4], ZBPROP(kB_STEREOGENIC),
                         kStereoNeed, &p[k][5], ZBPROP(kA_LABEL_STEREO), kStereoNeed, &p[k][6],
                         ZBPROP(kA_STEREOGENIC), kStereoNeed, &p[k][7], PropArg(0)))
            return;
        ZBinitPac(&fl[k], ef);
        bflags[k] = ZBneedValid(ZBPROP(kB_FLAGS), major(e[k]), nullptr, &fl[k]) != 0;
    }
    std::vector<zkit_atom *> oa;
    for (zkit_chemobj *a = o->a.first; a; a = a->next) oa.push_back(reinterpret_cast<zkit_atom *>(a));
    size_t i = 0;
    for (zkit_chemobj *ac = g->a.first; ac && i < oa.size(); ac = ac->next, i++) {
        zkit_atom *ga = reinterpret_cast<zkit_atom *>(ac);
        zkit_atom *ob = oa[i];
        if (lval(p[0][0], ga) != lval(p[1][0], ob) || lval(p[0][1], ga) != lval(p[1][1], ob)) break;
        if (lval(p[0][1], ga) == 1) continue;
        if ((lval(p[0][7], ga) == 3 || lval(p[1][7], ob) == 3) &&
            (lval(p[0][6], ga) == 0 || lval(p[1][6], ob) == 0)) {
            p[0][6].slot >= 0 ? (void)(ga->pval[p[0][6].slot].l = 0) : (void)0;
            p[1][6].slot >= 0 ? (void)(ob->pval[p[1][6].slot].l = 0) : (void)0;
        }
    }
    // Bonds: compare by the list positions of their atoms.
    std::vector<zkit_atom *> ga;
    for (zkit_chemobj *a = g->a.first; a; a = a->next) ga.push_back(reinterpret_cast<zkit_atom *>(a));
    auto pos = [](const std::vector<zkit_atom *> &v, const zkit_atom *a) {
        for (size_t k = 0; k < v.size(); k++)
            if (v[k] == a) return static_cast<int>(k);
        return -1;
    };
    for (zkit_chemobj *bc = g->b.first; bc; bc = bc->next) {
        zkit_bond *gb = reinterpret_cast<zkit_bond *>(bc);
        if (gb->nbatoms != 2 || !(lval(p[0][2], gb) & kBondNormal)) continue;
        const int x = pos(ga, gb->atoms[0]), y = pos(ga, gb->atoms[1]);
        if (x < 0 || y < 0) continue;
        zkit_atom *ox = oa[static_cast<size_t>(x)], *oy = oa[static_cast<size_t>(y)];
        zkit_bond *ob = nullptr;
        for (uint32_t k = 0; k < ox->nabonds && !ob; k++) {
            zkit_bond *c = ox->bonds[k];
            if (c && c->nbatoms == 2 && (c->atoms[0] == oy || c->atoms[1] == oy)) ob = c;
        }
        if (!ob) continue;
        if ((lval(p[0][5], gb) == 3 || lval(p[1][5], ob) == 3) &&
            lval(p[0][3], gb) != lval(p[1][3], ob)) {
            if (p[0][4].slot >= 0) gb->pval[p[0][4].slot].l = 0;
            if (p[1][4].slot >= 0) ob->pval[p[1][4].slot].l = 0;
            if (lval(p[0][3], gb) == 2) mark_either_way(g, gb, &fl[0], &bflags[0], ef);
            if (lval(p[1][3], ob) == 2) mark_either_way(o, ob, &fl[1], &bflags[1], ef);
        }
    }
}

// The properties reconcile_pair reads on one member; false when they
// cannot be had.
struct MemberProps {
    PropAccess p[8];
    PropAccess fl;
    bool bflags = false;
};
bool member_props(zkit_ens *e, ErrorFuncP ef, MemberProps *m) {
    for (PropAccess &x : m->p) ZBinitPac(&x, ef);
    if (!ZBneedMulti(major(e), ef, ZBPROP(kA_TYPE), 0, &m->p[0], ZBPROP(kA_ELEMENT), 0, &m->p[1],
                     ZBPROP(kB_TYPE), 0, &m->p[2], ZBPROP(kB_ORDER), 0, &m->p[3],
                     ZBPROP(kB_LABEL_STEREO), kStereoNeed, &m->p[4], ZBPROP(kB_STEREOGENIC), kStereoNeed,
                     &m->p[5], ZBPROP(kA_LABEL_STEREO), kStereoNeed, &m->p[6], ZBPROP(kA_STEREOGENIC),
                     kStereoNeed, &m->p[7], PropArg(0)))
        return false;
    ZBinitPac(&m->fl, ef);
    m->bflags = ZBneedValid(ZBPROP(kB_FLAGS), major(e), nullptr, &m->fl) != 0;
    return true;
}

// reconcile_pair over every pair (g before o) of members whose atom lists
// agree position by position in type and element and whose atoms are
// joined by at most one bond each: the same outcome, per atom position and
// per bonded position pair, in time linear in the members where no
// stereo descriptor needs to go.  False (nothing changed) when the members
// are not of that kind.
bool reconcile_uniform(const std::vector<zkit_ens *> &members, ErrorFuncP ef) {
    const size_t m = members.size();
    if (m < 2) return true;
    const zkit_ens *first = members[0];
    std::vector<MemberProps> props(m);
    std::vector<std::vector<zkit_atom *>> atoms(m);
    for (size_t k = 0; k < m; k++) {
        zkit_ens *e = members[k];
        if (e->a.n != first->a.n || e->b.n != first->b.n || !member_props(e, ef, &props[k])) return false;
        for (zkit_chemobj *a = e->a.first; a; a = a->next) atoms[k].push_back(reinterpret_cast<zkit_atom *>(a));
        if (atoms[k].size() != atoms[0].size()) return false;
        for (size_t i = 0; i < atoms[k].size(); i++)
            if (lval(props[k].p[0], atoms[k][i]) != lval(props[0].p[0], atoms[0][i]) ||
                lval(props[k].p[1], atoms[k][i]) != lval(props[0].p[1], atoms[0][i]))
                return false;
    }
    // The two-atom bonds of every member by the positions of their atoms.
    struct Entry {
        uint64_t pos;  // lower position << 32 | higher position
        size_t member;
        zkit_bond *bond;
    };
    std::vector<Entry> bonds;
    for (size_t k = 0; k < m; k++) {
        std::unordered_map<const zkit_atom *, uint32_t> at;
        at.reserve(atoms[k].size());
        for (size_t i = 0; i < atoms[k].size(); i++) at.emplace(atoms[k][i], static_cast<uint32_t>(i));
        for (zkit_chemobj *bc = members[k]->b.first; bc; bc = bc->next) {
            zkit_bond *b = reinterpret_cast<zkit_bond *>(bc);
            if (b->nbatoms != 2) continue;
            auto x = at.find(b->atoms[0]), y = at.find(b->atoms[1]);
            if (x == at.end() || y == at.end()) return false;
            const uint64_t lo = std::min(x->second, y->second), hi = std::max(x->second, y->second);
            bonds.push_back({lo << 32 | hi, k, b});
        }
    }
    std::sort(bonds.begin(), bonds.end(), [](const Entry &a, const Entry &b) {
        return a.pos != b.pos ? a.pos < b.pos : a.member < b.member;
    });
    for (size_t i = 1; i < bonds.size(); i++)
        if (bonds[i].pos == bonds[i - 1].pos && bonds[i].member == bonds[i - 1].member) return false;
    // Atoms: a position changes only where one member has a stereogenic
    // centre and another lacks its descriptor; there the pairs run in
    // order, as each clearing can enable later ones.
    std::vector<long> stg(m), ls(m);
    for (size_t i = 0; i < atoms[0].size(); i++) {
        if (lval(props[0].p[1], atoms[0][i]) == 1) continue;
        bool any3 = false, any0 = false;
        for (size_t k = 0; k < m; k++) {
            stg[k] = lval(props[k].p[7], atoms[k][i]);
            ls[k] = lval(props[k].p[6], atoms[k][i]);
            any3 = any3 || stg[k] == 3;
            any0 = any0 || ls[k] == 0;
        }
        if (!any3 || !any0) continue;
        std::vector<char> cleared(m, 0);
        for (size_t g = 0; g < m; g++)
            for (size_t o = g + 1; o < m; o++)
                if ((stg[g] == 3 || stg[o] == 3) && (ls[g] == 0 || ls[o] == 0)) {
                    ls[g] = ls[o] = 0;
                    cleared[g] = cleared[o] = 1;
                }
        for (size_t k = 0; k < m; k++)
            if (cleared[k] && props[k].p[6].slot >= 0) atoms[k][i]->pval[props[k].p[6].slot].l = 0;
    }
    // Bonds: the values read do not change, so a bond loses its descriptor
    // when some pair it belongs to differs in order with a stereogenic bond
    // on either side (the earlier member's bond a normal one).
    for (size_t s = 0; s < bonds.size();) {
        size_t e = s;
        bool any3 = false, mixed = false;
        const long order0 = lval(props[bonds[s].member].p[3], bonds[s].bond);
        for (; e < bonds.size() && bonds[e].pos == bonds[s].pos; e++) {
            const MemberProps &mp = props[bonds[e].member];
            any3 = any3 || lval(mp.p[5], bonds[e].bond) == 3;
            mixed = mixed || lval(mp.p[3], bonds[e].bond) != order0;
        }
        if (any3 && mixed) {
            std::vector<char> cleared(e - s, 0);
            for (size_t g = s; g < e; g++) {
                const MemberProps &pg = props[bonds[g].member];
                zkit_bond *gb = bonds[g].bond;
                if (!(lval(pg.p[2], gb) & kBondNormal)) continue;
                for (size_t o = g + 1; o < e; o++) {
                    const MemberProps &po = props[bonds[o].member];
                    zkit_bond *ob = bonds[o].bond;
                    if ((lval(pg.p[5], gb) == 3 || lval(po.p[5], ob) == 3) &&
                        lval(pg.p[3], gb) != lval(po.p[3], ob))
                        cleared[g - s] = cleared[o - s] = 1;
                }
            }
            for (size_t g = s; g < e; g++) {
                if (!cleared[g - s]) continue;
                MemberProps &pg = props[bonds[g].member];
                zkit_bond *b = bonds[g].bond;
                if (pg.p[4].slot >= 0) b->pval[pg.p[4].slot].l = 0;
                if (lval(pg.p[3], b) == 2) mark_either_way(members[bonds[g].member], b, &pg.fl, &pg.bflags, ef);
            }
        }
        s = e;
    }
    return true;
}

}  // namespace

zkit_dataset *ZBmakeTautoset(zkit_ens *ens, int maxresults, int maxtransforms, double timeout,
                             PropArg tiebreak, int flags, ErrorFuncP ef) try {
    if (!ens) return nullptr;
    // (a lookup that failed short of memory is error 1, not a definition
    // that is missing)
    const unsigned failed_before = zkmem::failed_allocations();
    PropDefinitionP score = ZBgetPropDefinition(ZBPROP("E_TAUTOMER_SCORE"), 0x2);
    if (!score) {
        if (zkmem::failed_allocations() != failed_before) ZBerror(ef, 1);
        else ZBerror(ef, 377, 0, "E_TAUTOMER_SCORE");
        return nullptr;
    }
    {
        const int slot = ZBgetCurrentPropertyThreadDataSlot(score);
        if (slot < 0) {
            ZBerror(ef, 451, ZB_MAXPROPTHREADS);
            return nullptr;
        }
        ZBsetBooleanPropCompParameter(&score->ptdata[slot].parameters, "stereobondmalus",
                                      (flags & 0x20) != 0);
    }
    uint64_t extra = 0x4000000000ull;
    if (flags & 0x10) extra |= 0x2000;
    if (flags & 0x40) extra |= 0x400;
    if (flags & 0x100) extra |= 0x40000000ull | 0x200000000ull;
    if (flags & 0x200) extra |= 0x100000000ull;
    std::vector<TransformControl> t;
    std::vector<zkit_reaction *> owned;
    // (the rule reactions go with an exception too; the room is taken
    // before any is made, so that none is left outside the list)
    auto release = [&]() {
        for (zkit_reaction *rx : owned) ZBdestroyReaction(rx, nullptr);
        owned.clear();
    };
    zkit::ScopeExit drop_rules(release);
    {
        size_t nrules = 0;
        for (const zbtauto::TautoRule *r = zbtauto::rules(globcontrol.compatversion, (flags & 0x8) != 0);
             r->text; r++)
            nrules++;
        owned.reserve(nrules);
        t.reserve(nrules);
    }
    for (const zbtauto::TautoRule *r = zbtauto::rules(globcontrol.compatversion, (flags & 0x8) != 0);
         r->text; r++) {
        zkit_reaction *rx = rule_reaction(r->text, ef);
        if (!rx) continue;  // reported; the other rules still run
        owned.push_back(rx);
        const uint64_t f = (r->flags || r->flags2)
                               ? (static_cast<uint64_t>(static_cast<uint32_t>(r->flags2)) << 32) |
                                     static_cast<uint32_t>(r->flags)
                               : kDefaultRuleFlags;
        TransformControl c;
        ZBinitTransformControl(&c, rx, 2, f | extra);
        c.owned = 1;
        t.push_back(c);
    }
    zkit_ens *work = ZBdupEns(ens, nullptr, 0, 0, nullptr, 0, 0, (flags & 0x200) ? 3 : 2,
                              ens->context, ef);
    // (the working copy, unless handed over, goes on every way out)
    zkit::ScopeExit drop_work([&] {
        if (work) ZBdestroyEns(work, ef);
        work = nullptr;
    });
    if (!work) return nullptr;
    if ((flags & 0x4) && ZBaddHydrogens(work, 0, 0, nullptr, 0, nullptr, 0, ef) < 0) return nullptr;
    ZBpurgeHashcodes(work, ef);
    // The inputs: the copy, or the members of its Kekule set.
    std::vector<zkit_ens *> inputs;
    if (flags & 0x2) {
        PropAccess ks;
        ZBinitPac(&ks, ef);
        zkit_dataset *kset = nullptr;
        if (ZBneed(ZBPROP("E_KEKULESET"), major(work), 0, ef, &ks) && ks.slot >= 0)
            kset = work->pval[ks.slot].dp;
        if (kset)
            for (zkit_chemobj *m = kset->d.first; m; m = m->next)
                inputs.push_back(reinterpret_cast<zkit_ens *>(m));
        if (inputs.empty()) {
            if (kset) ZBerror(ef, 30, "ZBmakeTautoset", 1);
            return nullptr;
        }
    } else {
        inputs.push_back(work);
    }
    zkit_ens **out = nullptr;
    int n;
    const int ninputs = static_cast<int>(inputs.size());
    if (t.empty()) {
        // No rule decoded: the first input alone.
        out = static_cast<zkit_ens **>(ZBmalloc(sizeof(zkit_ens *)));
        n = out ? 1 : -1;
        if (out) {
            // The working copy itself serves; a Kekule set member is copied.
            if (inputs[0] == work) {
                out[0] = work;
                work = nullptr;
            } else {
                out[0] = ZBdupEns2(nullptr, inputs[0], 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, ef);
            }
            if (!out[0]) {
                ZBfree(out);
                out = nullptr;
                n = -1;
            }
        }
    } else {
        n = zbxform::transform_smirks(ninputs, inputs.data(), nullptr, static_cast<int>(t.size()),
                                      t.data(), TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL, 0,
                                      0, nullptr, nullptr, maxresults, maxtransforms, 1, nullptr,
                                      nullptr, ef, &out, timeout);
    }
    release();
    if (work) ZBdestroyEns(work, ef);
    work = nullptr;
    if (n < 0) return nullptr;
    // (the results not yet in the set, and the set, go on every way out
    // but the last, an exception included)
    zkit_dataset *ds = nullptr;
    zkit::ScopeExit drop_made([&] {
        if (out) {
            for (int i = 0; i < n; i++)
                if (out[i]) ZBdestroyEns(out[i], nullptr);
            ZBfree(out);
            out = nullptr;
        }
        if (ds) ZBdestroyDataset(ds, ef);
        ds = nullptr;
    });
    ds = ZBcreateDataset(ens->context, ef);
    if (!ds) return nullptr;
    std::vector<zkit_ens *> members;
    // Of the input copies only the first stays.
    for (int i = 1; i < n && i < ninputs; i++) {
        ZBdestroyEns(out[i], nullptr);
        out[i] = nullptr;
    }
    for (int i = 0; i < n; i++) {
        if (!out[i]) continue;
        ZBpurgeHashcodes(out[i], ef);
        ZBpurgeProperty(out[i], ZBPROP(kA_MAPPING), 0, ef);
        if (!ZBappendChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(out[i]), 0, ef)) return nullptr;
        zkit_ens *const m = out[i];
        out[i] = nullptr;
        members.push_back(m);
    }
    ZBfree(out);
    out = nullptr;
    if (!reconcile_uniform(members, ef))
        for (size_t g = 0; g < members.size(); g++)
            for (size_t o = g + 1; o < members.size(); o++) reconcile_pair(members[g], members[o], ef);
    for (zkit_ens *m : members) ZBpurgeNonLabelStereo(m, 3, ef);
    if (flags & 0x1) {
        PropAccess cnt;
        ZBinitPac(&cnt, ef);
        if (ZBattachProp(ZBPROP("E_TAUTOMER_COUNT"), ens, 0, ef, &cnt) && cnt.slot >= 0) {
            ens->pval[cnt.slot].l = static_cast<int32_t>(members.size());
            ZBpacSetPropStatus(&cnt, 1, PROPORIGIN_CALC, -1);
        }
    }
    if ((flags & 0x80) && members.size() > 1) {
        zkit_ens *best = nullptr;
        int32_t bestscore = 0;
        uint64_t besttie = 0;
        for (zkit_ens *m : members) {
            PropAccess s, tb;
            ZBinitPacs(ef, &s, &tb, static_cast<PropAccessP>(nullptr));
            if (!ZBneedPS(score, major(m), nullptr, 0, ef, &s) || s.slot < 0 ||
                !ZBneed(tiebreak, major(m), 0, ef, &tb) || tb.slot < 0)
                return nullptr;
            const int32_t sc = m->pval[s.slot].l;
            const uint64_t tie = m->pval[tb.slot].u;
            if (!best) {
                best = m, bestscore = sc, besttie = tie;
            } else if (sc > bestscore || (sc == bestscore && tie > besttie)) {
                ZBdestroyEns(best, ef);
                best = m, bestscore = sc, besttie = tie;
            } else {
                ZBdestroyEns(m, ef);
            }
        }
    }
    zkit_dataset *const made = ds;
    ds = nullptr;
    return made;
} catch (...) {
    zkit::report_exception("ZBmakeTautoset", ef);
    return nullptr;
}
