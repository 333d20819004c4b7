// A_SMILES_RANK: canonical atom ranks for unique SMILES.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "compute/zkit_smilesrank_int.h"
#include "zorbek.h"

namespace {

constexpr uint64_t kExcludedCode = 0x00FFFFFF00000000ull;

inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// The value of a filled access record on an object; 0 when it has none.
inline int32_t ival(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || pac.slot >= c->pvslot_alloc || !c->pval) return 0;
    return c->pval[pac.slot].l;
}

inline bool has(const PropAccess &pac) { return pac.slot >= 0 && pac.ps; }

// An optional input: used only when it is already valid.
bool optional(zbrank::NameCache &name, zkit_majorobj *major, ErrorFuncP ef, PropAccess *pac) {
    ZBinitPac(pac, ef);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return false;
    if (!ZBneedValidPS(ps, major, ef, pac)) {
        ZBinitPac(pac, ef);
        return false;
    }
    return true;
}

inline int64_t parity_of(const long *v, size_t n) {
    int64_t sign = 1;
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (v[i] > v[j]) sign = -sign;
    return sign;
}

}  // namespace

extern "C" int ZBcompareSmilesRank(const void *a, const void *b) {
    const SmilesRankEntry *x = static_cast<const SmilesRankEntry *>(a);
    const SmilesRankEntry *y = static_cast<const SmilesRankEntry *>(b);
    if (x->rank != y->rank) return x->rank < y->rank ? -1 : 1;
    if (x->code != y->code) return x->code < y->code ? -1 : 1;
    if (x->listpos != y->listpos) return x->listpos < y->listpos ? -1 : 1;
    return 0;
}

extern "C" int ZBgetA_SMILES_RANK(void *major, void *pacp, ErrorFuncP ef) {
    zkit_ens *ens = static_cast<zkit_ens *>(major);
    PropAccess *target = static_cast<PropAccess *>(pacp);
    if (!ens || !target) return ZBerror(ef, 30, "ZBgetA_SMILES_RANK", 1);
    if (!ens->a.n) return 1;
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess pel, pch, pty, pbt, pbo;
    if (!ZBneedMulti(mo, ef, zbrank::arg(ZBNAME("A_ELEMENT")), 0, &pel, zbrank::arg(ZBNAME("A_FORMAL_CHARGE")), 0, &pch,
                     zbrank::arg(ZBNAME("A_TYPE")), 0, &pty, zbrank::arg(ZBNAME("B_TYPE")), 0, &pbt, zbrank::arg(ZBNAME("B_ORDER")), 0,
                     &pbo, ZBPROP(0)))
        return 0;
    PropAccess piso, pmap, pals, pbls, plab;
    bool iso = optional(ZBNAME("A_ISOTOPE"), mo, ef, &piso);
    bool map = optional(ZBNAME("A_MAPPING"), mo, ef, &pmap);
    bool als = optional(ZBNAME("A_LABEL_STEREO"), mo, ef, &pals);
    bool bls = optional(ZBNAME("B_LABEL_STEREO"), mo, ef, &pbls);
    bool lab = (als || bls) && optional(ZBNAME("A_LABEL"), mo, ef, &plab);
    if (!lab) als = bls = false;

    int useh = 0, checkstereo = 0;
    if (target->ps) {
        char **list = ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(target->ps)));
        if (list && *list) {
            useh = ZBgetBooleanPropCompParameter(*list, "useh", 0, nullptr);
            checkstereo = ZBgetBooleanPropCompParameter(*list, "checkstereo", 0, nullptr);
        }
    }
    // With "checkstereo" (set by the writer, which then writes marks only on
    // stereogenic atoms) a mark the string will not show takes no part in
    // the ranks, so that such marks cannot change the string.
    PropAccess pstg;
    bool stg = false;
    if (als && checkstereo) {
        stg = optional(ZBNAME("A_STEREOGENIC"), mo, ef, &pstg);
        if (!stg) {
            ZBinitPac(&pstg, nullptr);
            PropDefinitionP sps = zbrank::definition(ZBNAME("A_STEREOGENIC"));
            stg = sps && ZBneedPS(sps, mo, nullptr, 0, nullptr, &pstg);
            if (!stg) ZBresetError(-1);
        }
    }

    // Atoms in list order; their scratch cells hold the index while we work.
    const int natoms = static_cast<int>(ens->a.n);
    std::vector<zkit_atom *> atoms;
    atoms.reserve(static_cast<size_t>(natoms));
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->scratch = pv_null;
        o->scratch.l = static_cast<int32_t>(atoms.size());
        atoms.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    auto index_of = [](zkit_atom *a) { return static_cast<int>(a->scratch.l); };
    auto normal_atom = [&](zkit_atom *a) { return ival(pty, a) == 1; };
    auto normal_bond = [&](zkit_bond *b) { return (ival(pbt, b) & 2) != 0 && b->nbatoms == 2; };
    auto other = [](zkit_bond *b, zkit_atom *a) { return b->atoms[0] == a ? b->atoms[1] : b->atoms[0]; };

    // Exclusion: terminal hydrogens that the writer leaves implicit.
    std::vector<int> graphidx(static_cast<size_t>(natoms), -1);
    bool anyexcluded = false;
    int nranked = 0;
    for (int i = 0; i < natoms; i++) {
        zkit_atom *a = atoms[static_cast<size_t>(i)];
        bool excluded = !normal_atom(a);
        if (!excluded && !useh && ival(pel, a) == 1 && ival(pch, a) == 0 && (!iso || ival(piso, a) == 0)) {
            int heavy = 0, hyd = 0;
            for (uint32_t k = 0; k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                if (!b || !normal_bond(b)) continue;
                zkit_atom *x = other(b, a);
                if (!normal_atom(x)) continue;
                (ival(pel, x) == 1 ? hyd : heavy)++;
            }
            excluded = heavy > 0 && hyd == 0;
        }
        if (excluded)
            anyexcluded = true;
        else
            graphidx[static_cast<size_t>(i)] = nranked++;
    }

    zbrank::Graph g;
    g.n = nranked;
    g.off.assign(static_cast<size_t>(nranked) + 1, 0);
    g.code.assign(static_cast<size_t>(nranked), 0);
    g.key1.assign(static_cast<size_t>(nranked), 0);
    g.key2.assign(static_cast<size_t>(nranked), 0);
    g.listpos.assign(static_cast<size_t>(nranked), 0);
    std::vector<int> back(static_cast<size_t>(nranked));
    for (int i = 0; i < natoms; i++) {
        int gi = graphidx[static_cast<size_t>(i)];
        if (gi < 0) continue;
        back[static_cast<size_t>(gi)] = i;
        zkit_atom *a = atoms[static_cast<size_t>(i)];
        const bool selfh = ival(pel, a) == 1;
        int64_t N = 0, S = 0, H = 0;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *b = a->bonds[k];
            if (!b || !normal_bond(b)) continue;
            zkit_atom *x = other(b, a);
            if (!normal_atom(x)) continue;
            if (graphidx[static_cast<size_t>(index_of(x))] >= 0) g.off[static_cast<size_t>(gi) + 1]++;
            if (ival(pel, x) == 1) {
                H++;
                if (selfh) {
                    N++;
                    S += ival(pbo, b);
                }
            } else {
                N++;
                S += ival(pbo, b);
            }
        }
        int64_t q = ival(pch, a);
        int64_t C = q == 0 ? 0 : q > 0 ? 100 : 200;
        int64_t code = 10000000 * N + 100000 * S + 1000 * static_cast<int64_t>(ival(pel, a)) + C +
                       10 * std::llabs(q) + H;
        g.code[static_cast<size_t>(gi)] = static_cast<uint64_t>(code);
        if (iso) g.key1[static_cast<size_t>(gi)] = ival(piso, a);
        if (map) g.key2[static_cast<size_t>(gi)] = ival(pmap, a);
        g.listpos[static_cast<size_t>(gi)] = i;
    }
    for (int i = 0; i < nranked; i++) g.off[static_cast<size_t>(i) + 1] += g.off[static_cast<size_t>(i)];
    g.nb.resize(static_cast<size_t>(g.off[static_cast<size_t>(nranked)]));
    g.bondclass.resize(g.nb.size());
    // Bond classes for the certificates: bonds whose order may move between
    // Kekule forms count alike.
    std::vector<zbrank::Edge> edges;
    std::vector<zkit_bond *> ebonds;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        if (!normal_bond(b)) continue;
        int u = graphidx[static_cast<size_t>(index_of(b->atoms[0]))];
        int v = graphidx[static_cast<size_t>(index_of(b->atoms[1]))];
        if (u < 0 || v < 0 || !normal_atom(b->atoms[0]) || !normal_atom(b->atoms[1])) continue;
        o->scratch = pv_null;
        o->scratch.l = static_cast<int32_t>(edges.size());
        edges.push_back({u, v, ival(pbo, b)});
        ebonds.push_back(b);
    }
    std::vector<uint8_t> ring = zbrank::ring_edges(nranked, edges);
    std::vector<uint8_t> kek = zbrank::kekule_edges(nranked, edges, ring);
    {
        std::vector<int> fill(g.off.begin(), g.off.end() - 1);
        for (int gi = 0; gi < nranked; gi++) {
            zkit_atom *a = atoms[static_cast<size_t>(back[static_cast<size_t>(gi)])];
            for (uint32_t k = 0; k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                if (!b || !normal_bond(b)) continue;
                zkit_atom *x = other(b, a);
                if (!normal_atom(x)) continue;
                int gx = graphidx[static_cast<size_t>(index_of(x))];
                if (gx < 0) continue;
                int e = fill[static_cast<size_t>(gi)]++;
                g.nb[static_cast<size_t>(e)] = gx;
                int order = ival(pbo, b);
                g.bondclass[static_cast<size_t>(e)] =
                    kek[static_cast<size_t>(b->scratch.l)] ? 4 : static_cast<uint8_t>(std::clamp(order, 0, 3));
            }
        }
    }
    // Stereo parities, relative to the graph's neighbour order.
    if (als) {
        g.atomparity.assign(static_cast<size_t>(nranked), 0);
        for (int gi = 0; gi < nranked; gi++) {
            zkit_atom *a = atoms[static_cast<size_t>(back[static_cast<size_t>(gi)])];
            int v = ival(pals, a);
            if (v != 1 && v != -1) continue;
            if (stg && ival(pstg, a) <= 2) continue;
            long labels[5];
            size_t nl = 0;
            long unranked = -1;
            int nunranked = 0;
            for (uint32_t k = 0; k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                if (!b || !normal_bond(b)) continue;
                zkit_atom *x = other(b, a);
                if (!normal_atom(x)) continue;
                if (graphidx[static_cast<size_t>(index_of(x))] >= 0) {
                    if (nl < 5) labels[nl] = ival(plab, x);
                    nl++;
                } else {
                    unranked = ival(plab, x);
                    nunranked++;
                }
            }
            if (nunranked > 1 || nl + static_cast<size_t>(nunranked) > 4 || nl < 3) continue;
            if (nl == 3) labels[nl++] = nunranked ? unranked : 2147483647L;
            g.atomparity[static_cast<size_t>(gi)] = static_cast<int8_t>(v * parity_of(labels, nl));
        }
    }
    if (bls) {
        for (size_t ei = 0; ei < edges.size(); ei++) {
            zkit_bond *b = ebonds[ei];
            int v = ival(pbls, b);
            if ((v != 1 && v != -1) || edges[ei].order != 2) continue;
            // The lowest-labelled ligand and the other one at each end.
            auto side = [&](zkit_atom *end, zkit_atom *far, int &lig, int &oth) {
                long best = 0;
                lig = oth = -2;
                zkit_atom *bestatom = nullptr;
                int count = 0;
                std::vector<zkit_atom *> ligs;
                for (uint32_t k = 0; k < end->nabonds; k++) {
                    zkit_bond *lb = end->bonds[k];
                    if (!lb || lb == b || !normal_bond(lb)) continue;
                    zkit_atom *x = other(lb, end);
                    if (x == far || !normal_atom(x)) continue;
                    ligs.push_back(x);
                    long l = ival(plab, x);
                    if (!bestatom || l < best) {
                        best = l;
                        bestatom = x;
                    }
                    count++;
                }
                if (!bestatom || count > 2) return false;
                auto gid = [&](zkit_atom *x) { return graphidx[static_cast<size_t>(index_of(x))]; };
                lig = gid(bestatom);
                if (lig < 0) lig = -1;
                for (zkit_atom *x : ligs)
                    if (x != bestatom) oth = gid(x) < 0 ? -1 : gid(x);
                return true;
            };
            zbrank::Graph::BondStereo bs{};
            bs.end1 = edges[ei].u;
            bs.end2 = edges[ei].v;
            if (!side(b->atoms[0], b->atoms[1], bs.lig1, bs.oth1) ||
                !side(b->atoms[1], b->atoms[0], bs.lig2, bs.oth2))
                continue;
            bs.parity = v;
            g.bondstereo.push_back(bs);
        }
    }

    std::vector<int> ranks;
    zbrank::rank(g, ranks);
    const int highest = nranked + (anyexcluded ? 1 : 0);
    for (int i = 0; i < natoms; i++) {
        zkit_atom *a = atoms[static_cast<size_t>(i)];
        int gi = graphidx[static_cast<size_t>(i)];
        int r = gi >= 0 ? ranks[static_cast<size_t>(gi)] : highest;
        if (target->slot >= 0 && target->slot < a->pvslot_alloc) a->pval[target->slot].l = r;
        a->scratch = pv_null;
    }
    for (zkit_bond *b : ebonds) b->scratch = pv_null;
    return 1;
}
