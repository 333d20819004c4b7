// Hash stereo descriptors: A_HASH_STEREO and B_HASH_STEREO restate the label
// descriptors relative to the order of the atoms' 64-bit hash codes, which
// do not depend on numbering.  Ligands with equal codes are told apart by
// refining the codes with the descriptors resolved so far (a resolved
// centre shifts its own code once or twice by its sign before its
// ligands' codes are mixed in), and the resolution is tried again.  Two
// phases: the second also decides square-planar ties and ring substituent
// patterns.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "perception/zkit_stereo_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
constexpr int kMaxLigands = 50;
constexpr int kMaxIterations = 100;

#define HS_TRACE(...)                                                   \
    do {                                                                \
        if (globcontrol.tracemask & kAreaStereo) ZBtrace(kAreaStereo, 0, __VA_ARGS__); \
    } while (0)

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }
zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// One step of the code shift: left by one, the low bit from bits 63 and 12.
uint64_t shift(uint64_t h) { return (h << 1) | (((h >> 63) ^ (h >> 12)) & 1u); }
uint64_t rotl(uint64_t h, unsigned n) {
    n &= 63u;
    return n ? (h << n) | (h >> (64u - n)) : h;
}
int sign(long v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The trans pairs (label positions) of the square-planar forms 2, 3, 4.
bool trans_pair(int form, int i, int j) {
    switch (form) {
        case 2: return (i == 0 && j == 2) || (i == 1 && j == 3);
        case 3: return (i == 0 && j == 3) || (i == 1 && j == 2);
        case 4: return (i == 0 && j == 1) || (i == 2 && j == 3);
        default: return false;
    }
}

// A bond's ring substituent pattern: the descriptor and the ligand labels.
struct Pattern {
    int descriptor = 0;
    long lig[4] = {0, 0, 0, 0};  // 1a, 1b, 2a, 2b
};

struct HashStereo {
    zkst::Snapshot snap;
    std::vector<std::vector<int>> lig;  // per atom; -1 an empty allene slot
    std::vector<uint8_t> allene;        // odd allene centre: four slots
    std::vector<int> vias;              // per atom 4 via atoms of an allene centre
    std::vector<uint64_t> hash, cur, next;
    std::vector<int> alabel, blabel, astereo, bstereo;
    std::vector<int> as, bs;            // results
    std::vector<Pattern> pattern;
    int iterations = 0;
    bool bondrefined = false;

    const zkst::Graph &g() const { return snap.g; }
    long label(int x) const { return g().atoms[x].label; }

    // The per-atom ligands: the neighbours over normal bonds; for the centre
    // of an odd allene the two ends' substituents apart from the via atoms.
    void build_ligands() {
        const size_t n = g().atoms.size();
        lig.assign(n, {});
        allene.assign(n, 0);
        vias.assign(4 * n, -1);
        for (size_t x = 0; x < n; x++) {
            const zkst::Atom &a = g().atoms[x];
            if (a.allene == 2 && alabel[x]) {
                const zkst::AlleneWalk w = zkst::allene_walk(g(), static_cast<int>(x));
                if (w.count && w.centre_atom == static_cast<int>(x) && w.end1 >= 0 && w.end2 >= 0) {
                    allene[x] = 1;
                    lig[x].assign(4, -1);
                    const int ends[2] = {w.end1, w.end2};
                    const int vv[4] = {w.via1a, w.via1b, w.via2a, w.via2b};
                    std::copy(vv, vv + 4, vias.begin() + static_cast<long>(4 * x));
                    for (int e = 0; e < 2; e++) {
                        int k = 0;
                        for (int bi : g().atoms[ends[e]].bonds) {
                            const zkst::Bond &b = g().bonds[bi];
                            if (!(b.type & zkst::kTypeNormal)) continue;
                            const int y = zkst::other(b, ends[e]);
                            if (y == vv[2 * e] || y == vv[2 * e + 1] || k >= 2) continue;
                            lig[x][static_cast<size_t>(2 * e + k++)] = y;
                        }
                    }
                    continue;
                }
            }
            for (int bi : a.bonds) {
                const zkst::Bond &b = g().bonds[bi];
                if ((b.type & zkst::kTypeNormal) && lig[x].size() < kMaxLigands)
                    lig[x].push_back(zkst::other(b, static_cast<int>(x)));
            }
        }
    }

    // One refinement step: each atom's code shifted by its own descriptor
    // (by shifts), then its ligands' codes mixed in, rotated by how often
    // each code has occurred among them.
    template <class Shifts>
    void refine(Shifts shifts) {
        const size_t n = cur.size();
        uint64_t seen[kMaxLigands];
        for (size_t x = 0; x < n; x++) {
            uint64_t h = cur[x];
            for (int s = shifts(static_cast<int>(x)); s > 0; s--) h = shift(h);
            int ns = 0;
            for (int y : lig[x]) {
                if (y < 0) continue;
                const uint64_t v = cur[static_cast<size_t>(y)];
                unsigned occ = 1;
                for (int k = 0; k < ns; k++) occ += seen[k] == v;
                seen[ns++] = v;
                h ^= rotl(v, occ);
            }
            next[x] = h;
        }
        cur.swap(next);
    }
    void refine_by_atoms() {
        HS_TRACE("shuffle stereo atom hash");
        for (int k = 0; k < 3; k++)
            refine([&](int x) { return as[static_cast<size_t>(x)] < 0 ? 1 : as[static_cast<size_t>(x)] > 0 ? 2 : 0; });
        iterations++;
    }
    void refine_by_bonds() {
        for (int k = 0; k < 3; k++)
            refine([&](int x) {
                int s = 0;
                for (int bi : g().atoms[static_cast<size_t>(x)].bonds)
                    s += bs[static_cast<size_t>(bi)] > 0 ? 1 : bs[static_cast<size_t>(bi)] < 0 ? 2 : 0;
                return s;
            });
        iterations++;
        bondrefined = true;
    }

    int tetrahedral(int x, int &dups) const {
        const std::vector<int> &l = lig[static_cast<size_t>(x)];
        int labels[4] = {-1, -1, -1, -1};
        uint64_t hashes[4] = {0, 0, 0, 0};
        const int n = std::min<int>(static_cast<int>(l.size()), 4);
        for (int i = 0; i < n; i++) {
            labels[i] = static_cast<int>(label(l[static_cast<size_t>(i)]));
            hashes[i] = cur[static_cast<size_t>(l[static_cast<size_t>(i)])];
        }
        for (size_t i = 0; i < l.size(); i++)
            for (size_t j = i + 1; j < l.size(); j++)
                if (cur[static_cast<size_t>(l[i])] == cur[static_cast<size_t>(l[j])]) {
                    dups++;
                    return 0;
                }
        return ZBparitySort64(hashes, 4) * ZBparitySort(labels, 4) * sign(alabel[static_cast<size_t>(x)]);
    }

    // Odd allene: the four substituents of the two ends in hash order.  The
    // label descriptor is relative to the ascending labels of all four (a
    // missing one last), so their parity is taken over all four; the parity
    // of the hashes is taken per end, which needs no order between the ends
    // (exchanging the ends is an even permutation).
    int odd_allene(int x, int &dups) const {
        HS_TRACE("resolve odd allenic center %ld", label(x));
        const std::vector<int> &l = lig[static_cast<size_t>(x)];
        int v = sign(alabel[static_cast<size_t>(x)]);
        int labels[4];
        for (int e = 0; e < 2; e++) {
            const int a = l[static_cast<size_t>(2 * e)], b = l[static_cast<size_t>(2 * e + 1)];
            if (a == b) return 0;  // both empty, or the same atom
            const uint64_t ha = a >= 0 ? cur[static_cast<size_t>(a)] : 0, hb = b >= 0 ? cur[static_cast<size_t>(b)] : 0;
            const int va = vias[static_cast<size_t>(4 * x + 2 * e)], vb = vias[static_cast<size_t>(4 * x + 2 * e + 1)];
            const bool samevia = va == vb || va < 0 || vb < 0 || cur[static_cast<size_t>(va)] == cur[static_cast<size_t>(vb)];
            if (ha == hb && samevia) {
                dups++;
                return 0;
            }
            uint64_t hh[2] = {ha, hb};
            v *= ZBparitySort64(hh, 2);
            labels[2 * e] = a >= 0 ? static_cast<int>(label(a)) : ZB_PSEUDO_LIGAND_KEY;
            labels[2 * e + 1] = b >= 0 ? static_cast<int>(label(b)) : ZB_PSEUDO_LIGAND_KEY;
        }
        return v * ZBparitySort(labels, 4);
    }

    // Square planar: the form restated by the ranks of the ligands' codes;
    // with tied codes (second phase only) whether the tied pair with the
    // lowest code lies trans (+1) or cis (-1).  Pairs tied at that code
    // decide together, +1 when any of them is trans, so that no ligand
    // order can change the value.
    int square_planar(int x, int phase, int &dups) const {
        const std::vector<int> &l = lig[static_cast<size_t>(x)];
        if (l.size() < 3 || l.size() > 4) return 0;
        struct Entry {
            long label;
            uint64_t hash;
        } e[4] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};
        for (size_t i = 0; i < l.size(); i++) e[i] = {label(l[i]), cur[static_cast<size_t>(l[i])]};
        std::sort(e, e + 4, [](const Entry &a, const Entry &b) { return a.label < b.label; });
        int rank[4], equal = 0;
        for (int i = 0; i < 4; i++) {
            rank[i] = 1;
            for (int j = 0; j < 4; j++) {
                if (e[j].hash < e[i].hash) rank[i]++;
                if (j != i && e[j].hash == e[i].hash) equal++;
            }
        }
        const int form = alabel[static_cast<size_t>(x)];
        if (!equal) {
            const int r = ZBmapSquarePlanarStereo(form, rank[0], rank[1], rank[2], rank[3]);
            return r < 0 ? 0 : r;
        }
        dups += equal;
        if (phase < 1) return 0;
        bool found = false, trans = false;
        uint64_t low = 0;
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++) {
                if (e[i].hash != e[j].hash) continue;
                if (!found || e[i].hash < low) {
                    found = true;
                    low = e[i].hash;
                    trans = false;
                }
                if (e[i].hash == low && trans_pair(form, i, j)) trans = true;
            }
        return trans ? 1 : -1;
    }

    // Atom pass: the centres resolved now; dups counts ligand ties.
    int atom_pass(int phase, int &dups) {
        int resolved = 0;
        dups = 0;
        for (size_t x = 0; x < as.size(); x++) {
            const int d = alabel[x];
            if (g().atoms[x].type != 1 || !d || as[x] || astereo[x] < 3 || lig[x].empty()) continue;
            HS_TRACE("attempt resolution of atom %ld descriptor %d", label(static_cast<int>(x)), d);
            int v = 0;
            if (allene[x] && g().atoms[x].allene == 2)
                v = odd_allene(static_cast<int>(x), dups);
            else if (d == 1 || d == -1)
                v = tetrahedral(static_cast<int>(x), dups);
            else if (d >= 2 && d <= 4)
                v = square_planar(static_cast<int>(x), phase, dups);
            if (!v) continue;
            as[x] = v;
            resolved++;
            HS_TRACE("resolve stereo hash descriptor for atom %ld to %d in phase %d",
                     label(static_cast<int>(x)), v, phase);
        }
        return resolved;
    }

    // The factor of one end of a double bond from its ligands' codes and
    // labels: 1 for fewer than two ligands, 0 for more or for tied codes.
    int end_factor(const int *l, int n) const {
        if (n < 2) return 1;
        if (n > 2) return 0;
        const uint64_t ha = cur[static_cast<size_t>(l[0])], hb = cur[static_cast<size_t>(l[1])];
        HS_TRACE("compare ligands %ld(%08X%08X) with %ld(%08X%08X)", label(l[0]),
                 static_cast<unsigned>(ha >> 32), static_cast<unsigned>(ha), label(l[1]),
                 static_cast<unsigned>(hb >> 32), static_cast<unsigned>(hb));
        if (ha == hb) return 0;
        const long la = label(l[0]), lb = label(l[1]);
        return (ha > hb ? 1 : -1) * (la > lb ? 1 : la < lb ? -1 : 0);
    }

    // The ligands of the two ends of a bond with a label descriptor.
    int ligands_of_end(int bi, int end, int *out) const {
        const zkst::Bond &b = g().bonds[static_cast<size_t>(bi)];
        int e = end ? b.b : b.a, ex1 = end ? b.a : b.b, ex2 = ex1;
        if (g().atoms[b.a].allene == 3 && g().atoms[b.b].allene == 3) {
            const zkst::AlleneWalk w = zkst::allene_walk(g(), b.a);
            if (w.centre_bond == bi && w.end1 >= 0 && w.end2 >= 0) {
                e = end ? w.end2 : w.end1;
                ex1 = end ? w.via2a : w.via1a;
                ex2 = end ? w.via2b : w.via1b;
            }
        }
        int n = 0;
        for (int k : g().atoms[static_cast<size_t>(e)].bonds) {
            const zkst::Bond &lb = g().bonds[static_cast<size_t>(k)];
            if (k == bi || !(lb.type & zkst::kTypeNormal)) continue;
            const int y = zkst::other(lb, e);
            if (y == ex1 || y == ex2) continue;
            if (n >= 3) break;  // more than two: the factor is 0 anyway
            out[n++] = y;
        }
        return n;
    }

    // One bond cycle; unresolved counts the bonds left.
    int bond_pass(int phase, int &unresolved) {
        int resolved = 0;
        unresolved = 0;
        for (size_t bi = 0; bi < bs.size(); bi++) {
            if (bs[bi]) continue;
            const zkst::Bond &b = g().bonds[bi];
            if (blabel[bi]) {
                HS_TRACE("attempt bstereo resolution of bond %ld (%ld %ld)", b.label, label(b.a), label(b.b));
                int l1[3], l2[3];
                const int n1 = ligands_of_end(static_cast<int>(bi), 0, l1);
                const int n2 = ligands_of_end(static_cast<int>(bi), 1, l2);
                const int f = end_factor(l1, n1) * end_factor(l2, n2);
                if (f) {
                    bs[bi] = sign(blabel[bi]) * f;
                    HS_TRACE("resolved to %d", bs[bi]);
                    resolved++;
                } else {
                    unresolved++;
                }
            }
            const Pattern &p = pattern[bi];
            if (!bs[bi] && phase == 1 && p.descriptor && !as[static_cast<size_t>(b.a)] && !as[static_cast<size_t>(b.b)]) {
                HS_TRACE("attempt bpattern resolution of bond %ld (%ld-%ld)", b.label, label(b.a), label(b.b));
                int l[2][2], n[2] = {0, 0};
                bool ok = true;
                for (int k = 0; k < 4 && ok; k++) {
                    if (k % 2 && p.lig[k] <= 0) continue;
                    const int y = atom_with_label(p.lig[k]);
                    if (y < 0) ok = false;
                    else l[k / 2][n[k / 2]++] = y;
                }
                const int f = ok ? end_factor(l[0], n[0]) * end_factor(l[1], n[1]) : 0;
                if (f) {
                    bs[bi] = p.descriptor * f;
                    resolved++;
                }
            }
        }
        return resolved;
    }

    // The first atom with label l, or -1 (the labels in order, made once).
    std::vector<std::pair<long, int>> by_label;
    int atom_with_label(long l) {
        if (by_label.empty()) {
            by_label.reserve(g().atoms.size());
            for (size_t x = 0; x < g().atoms.size(); x++) by_label.push_back({g().atoms[x].label, static_cast<int>(x)});
            std::sort(by_label.begin(), by_label.end());
        }
        const auto it = std::lower_bound(by_label.begin(), by_label.end(), std::pair<long, int>{l, -1});
        return it != by_label.end() && it->first == l ? it->second : -1;
    }

    void run() {
        for (int phase = 0; phase < 2; phase++) {
            cur = hash;
            iterations = 0;
            bondrefined = false;
            for (;;) {
                int dups = 0, unresolved = 0, resolved = 0;
                // atom passes with refinement while ties fall apart
                for (;;) {
                    const int r = atom_pass(phase, dups);
                    resolved += r;
                    if (bondrefined || (dups && r)) refine_by_atoms();
                    if (!(dups && r) || iterations >= kMaxIterations) break;
                }
                // bond cycles
                for (;;) {
                    HS_TRACE("start bond cycle");
                    const int r = bond_pass(phase, unresolved);
                    resolved += r;
                    refine_by_bonds();
                    if (!(r && unresolved) || iterations >= kMaxIterations) break;
                }
                if (iterations > kMaxIterations || (!dups && !unresolved) || !resolved) break;
            }
        }
    }
};

// The pattern compound's descriptor and ligand labels, when the bond has one
// (fields looked up by name in the value's own field list).
void read_pattern(const PropValue &v, Pattern &p) {
    const CompoundData *head = v.c.fdata;
    if (!head || !head->ps || !v.c.fields || head->nvec < 1) return;
    static const char *const fields[5] = {"DESCRIPTOR", "LIGATOM1A", "LIGATOM1B", "LIGATOM2A", "LIGATOM2B"};
    long got[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < 5; k++) {
        const int64_t f = ZBgetNamedCompoundFieldIndex(head->ps, fields[k]);
        if (f >= 0 && f < head->nfields) got[k] = v.c.fields[f].l;
    }
    p.descriptor = static_cast<int>(got[0]);
    for (int k = 0; k < 4; k++) p.lig[k] = got[k + 1];
}

}  // namespace

extern "C" {

int ZBgetHashStereo(PropAccess *pac) try {
    ErrorFuncP ef = pac ? pac->errfunc : nullptr;
    zkit_ens *ens = pac && pac->ctl && pac->ctl->father ? reinterpret_cast<zkit_ens *>(pac->ctl->father) : nullptr;
    if (!ens) return 0;
    PropDefinitionP ps = pac->baseps ? pac->baseps : pac->ps;
    const char *name = ps && ps->author.itemname ? ps->author.itemname : "";
    const bool isatom = !strcmp(name, "A_HASH_STEREO");
    HS_TRACE("calculate stereo property %s", name);
    char **own = ZBgetPropParameterFieldPtr(ZBPROP(name));
    char **hashparams = ZBgetPropParameterFieldPtr(ZBPROP("A_HASH"));
    if (!own || !hashparams) return 0;
    const int useisotope = ZBgetBooleanPropCompParameter(*own ? *own : "", "useisotope", 0, nullptr);
    if (!ZBsetBooleanPropCompParameter(hashparams, "useisotope", useisotope)) return 0;
    PropAccess hash, alab, blab, astg, bstg, pat;
    ZBinitPacs(ef, &hash, &alab, &blab, &astg, &bstg, &pat, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP("A_HASH"), NEED_PARAMCHECK, &hash, ZBPROP("A_LABEL_STEREO"),
                     NEED_DEFAULTONFAIL, &alab, ZBPROP("B_LABEL_STEREO"), NEED_DEFAULTONFAIL, &blab,
                     ZBPROP("A_STEREOGENIC"), 0, &astg, PropArg(0)))
        return 0;
    // The ring substituent pattern only adds decisions: without it those
    // bonds stay unresolved.
    const bool patterns = ZBneed(ZBPROP("B_RING_SUBSTITUENT_PATTERN"), major(ens), NEED_QUIET, nullptr, &pat) != 0;
    if (!patterns) ZBresetError(-1);
    PropAccess sib;
    ZBinitPac(&sib, ef);
    if (!ZBattachProp(ZBPROP(isatom ? "B_HASH_STEREO" : "A_HASH_STEREO"), ens, 0, ef, &sib)) return 0;
    ZBpurgeProperty(ens, ZBPROP(isatom ? "B_STEREOINFO" : "A_STEREOINFO"), 0, nullptr);
    HashStereo h;
    if (!zkst::load(ens, ef, h.snap)) return 0;
    zkst::compute_allene(h.snap.g);
    const size_t na = h.snap.atoms.size(), nb = h.snap.bonds.size();
    h.hash.resize(na);
    h.next.resize(na);
    h.alabel.resize(na);
    h.astereo.resize(na);
    h.as.assign(na, 0);
    for (size_t i = 0; i < na; i++) {
        zkit_chemobj *o = obj(h.snap.atoms[i]);
        h.hash[i] = hash.slot >= 0 && hash.slot < o->pvslot_alloc ? o->pval[hash.slot].u : 0;
        h.alabel[i] = static_cast<int>(zkst::cell(o, &alab));
        h.astereo[i] = static_cast<int>(zkst::cell(o, &astg));
    }
    h.blabel.resize(nb);
    h.bs.assign(nb, 0);
    h.pattern.assign(nb, Pattern{});
    for (size_t i = 0; i < nb; i++) {
        zkit_chemobj *o = obj(h.snap.bonds[i]);
        h.blabel[i] = static_cast<int>(zkst::cell(o, &blab));
        if (patterns && pat.slot >= 0 && pat.slot < o->pvslot_alloc) read_pattern(o->pval[pat.slot], h.pattern[i]);
    }
    h.build_ligands();
    h.run();
    PropAccess *apac = isatom ? pac : &sib, *bpac = isatom ? &sib : pac;
    for (size_t i = 0; i < na; i++) zkst::set_cell(obj(h.snap.atoms[i]), apac, h.as[i]);
    for (size_t i = 0; i < nb; i++) zkst::set_cell(obj(h.snap.bonds[i]), bpac, h.bs[i]);
    ZBpacSetPropStatus(pac, 1, PROPORIGIN_CALC, -1);
    ZBpacSetPropStatus(&sib, 1, PROPORIGIN_CALC, -1);
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetHashStereo", nullptr);
    return 0;
}

}  // extern "C"
