// Nomenclature stereo descriptors: R/S and E/Z by the CIP ranking of the
// ligands (A_CIP_STEREO, B_CIP_STEREO), D/L of amino acids and sugars
// (A_DL_STEREO) and cis/trans relative to a pair of like substituents
// (B_CISTRANS_STEREO).  Each is the label descriptor times the parity
// between the label order of the ligands and the order the nomenclature
// prescribes.  CIP ranking runs on one snapshot of the ensemble and is
// iterated: descriptors assigned in one pass tell apart, in the next, the
// ligands that differ only in their configuration (R above S, Z above E).
#include <algorithm>
#include <cstring>
#include <vector>

#include "perception/zkit_stereo_int.h"
#include "perception/zkit_stereo_label_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
constexpr int kMaxRanked = 20;
constexpr int kElements = 112;

#define CIP_TRACE(...)                                                  \
    do {                                                                \
        if (globcontrol.tracemask & kAreaStereo) ZBtrace(kAreaStereo, 0, __VA_ARGS__); \
    } while (0)

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }
zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

const char *prop_name(const PropAccess *pac) {
    PropDefinitionP ps = pac->baseps ? pac->baseps : pac->ps;
    return ps && ps->author.itemname ? ps->author.itemname : "";
}

zkit_ens *ens_of(const PropAccess *pac) {
    return pac && pac->ctl && pac->ctl->father ? reinterpret_cast<zkit_ens *>(pac->ctl->father)
                                               : nullptr;
}

// The descriptors summarised by A_STEREOINFO and B_STEREOINFO change here.
void purge_info(zkit_ens *ens, bool atoms, bool bonds) {
    if (atoms) ZBpurgeProperty(ens, ZBPROP("A_STEREOINFO"), 0, nullptr);
    if (bonds) ZBpurgeProperty(ens, ZBPROP("B_STEREOINFO"), 0, nullptr);
}

int parity4(const int *labels) {
    int v[4] = {labels[0], labels[1], labels[2], labels[3]};
    return ZBparitySort(v, 4);
}

// One CIP computation: the snapshot, the label descriptors and the values
// assigned so far, by snapshot index.
struct Cip {
    zkst::Snapshot snap;
    std::vector<int> alabel, blabel, acip, bcip;
    zkst::TreeMarks *tm = nullptr;

    const zkst::Graph &g() const { return snap.g; }

    // Odd allene: the parity of the two ends' substituents in tree order.
    int allene_atom(int x, bool desc) {
        const zkst::AlleneWalk w = zkst::allene_walk(g(), x);
        if (!w.count || w.end1 < 0 || w.end2 < 0) return 0;
        int r1 = 0, r2 = 0, parity = 0;
        const int res = zkst::bond_tree(
            g(), *tm, w.end1, w.via1a, w.via1b, w.end2, w.via2a, w.via2b, r1, r2,
            [&](const zkst::Trees &t, int root1, int root2) {
                const int n1 = t.nsucc(root1), n2 = t.nsucc(root2);
                if (n1 > 2 || n2 > 2) return;
                int keys[4] = {ZB_PSEUDO_LIGAND_KEY, ZB_PSEUDO_LIGAND_KEY, ZB_PSEUDO_LIGAND_KEY,
                               ZB_PSEUDO_LIGAND_KEY};
                for (int i = 0; i < n1; i++)
                    keys[i] = static_cast<int>(g().atoms[t.node(t.succ(root1, i)).atom].label);
                for (int i = 0; i < n2; i++)
                    keys[2 + i] = static_cast<int>(g().atoms[t.node(t.succ(root2, i)).atom].label);
                parity = parity4(keys);
            },
            desc);
        return res ? parity : 0;
    }

    int atom(int x, bool desc) {
        const int d = alabel[x];
        if (!d) return 0;
        int v = 0;
        if (g().atoms[x].allene == 2) {
            v = allene_atom(x, desc) * d;
        } else {
            int unsolved = 0, undecidable = 0;
            int labels[kMaxRanked], n = 0;
            const int res = zkst::atom_tree(
                g(), *tm, x, unsolved, undecidable,
                [&](const zkst::Trees &t, int root) {
                    for (int i = 0; i < t.nsucc(root) && n < kMaxRanked; i++) {
                        const zkst::Node &s = t.node(t.succ(root, i));
                        if (!s.dup) labels[n++] = static_cast<int>(g().atoms[s.atom].label);
                    }
                },
                desc, desc ? 0 : 1);
            if (res && !unsolved && !undecidable && (n == 3 || n == 4)) {
                for (int i = n; i < 4; i++) labels[i] = ZB_PSEUDO_LIGAND_KEY;
                v = parity4(labels) * d;
            }
        }
        CIP_TRACE("got CIP atom descriptor from label for atom %ld pmdesc %d result %d",
                  g().atoms[x].label, d, v);
        return v;
    }

    // The two ends of a double bond with the atoms each end leaves out: the
    // bond's atoms, or for the centre bond of an even cumulene its ends.
    void ends(int bi, int e[2], int ex[2][2]) const {
        const zkst::Bond &b = g().bonds[bi];
        e[0] = b.a;
        e[1] = b.b;
        ex[0][0] = ex[0][1] = b.b;
        ex[1][0] = ex[1][1] = b.a;
        if (g().atoms[b.a].allene != 3 || g().atoms[b.b].allene != 3) return;
        const zkst::AlleneWalk w = zkst::allene_walk(g(), b.a);
        if (w.centre_bond != bi || w.end1 < 0 || w.end2 < 0) return;
        e[0] = w.end1;
        e[1] = w.end2;
        ex[0][0] = w.via1a;
        ex[0][1] = w.via1b;
        ex[1][0] = w.via2a;
        ex[1][1] = w.via2b;
    }

    // The substituent of an end with the lowest label.
    int lowest(int e, const int ex[2]) const {
        int best = -1;
        for (int bi : g().atoms[e].bonds) {
            const zkst::Bond &b = g().bonds[bi];
            if (!(b.type & zkst::kTypeNormal)) continue;
            const int y = zkst::other(b, e);
            if (y == ex[0] || y == ex[1]) continue;
            if (best < 0 || g().atoms[y].label < g().atoms[best].label) best = y;
        }
        return best;
    }

    int bond(int bi, bool desc) {
        const int d = blabel[bi];
        if (!d) return 0;
        int e[2], ex[2][2];
        ends(bi, e, ex);
        int r[2] = {0, 0}, pref[2] = {-1, -1};
        const int res = zkst::bond_tree(
            g(), *tm, e[0], ex[0][0], ex[0][1], e[1], ex[1][0], ex[1][1], r[0], r[1],
            [&](const zkst::Trees &t, int root1, int root2) {
                const int roots[2] = {root1, root2};
                for (int k = 0; k < 2; k++) {
                    const int i = r[k] == 1 ? 0 : 1;
                    if (i < t.nsucc(roots[k])) pref[k] = t.node(t.succ(roots[k], i)).atom;
                }
            },
            desc);
        if (!res || pref[0] < 0 || pref[1] < 0) return 0;
        const bool p0 = lowest(e[0], ex[0]) == pref[0], p1 = lowest(e[1], ex[1]) == pref[1];
        return p0 == p1 ? -d : d;
    }

    // A centre's descriptor is a function of the cip values its tree build
    // read: those of the atoms of its nodes and of the bonds that led to
    // them (both ends of such a bond are atoms of the tree).  After the
    // first pass with descriptors, a centre still undecided is worked again
    // only when an object of its last build was decided since: the others
    // would repeat their build and stay undecided.  readers[head[a]] starts
    // the list of the builds that held atom a, the latest build of each
    // centre being the one that counts.
    struct Reader {
        int centre, build, next;
    };
    std::vector<Reader> readers;
    std::vector<int> head, held, built, queued, todo, fresh;
    int builds = 0;

    // Notes the atoms of the build just made for a centre: its nodes are
    // left in the marks' node array (empty when no tree was built).
    void note_build(int centre) {
        const int b = ++builds;
        built[static_cast<size_t>(centre)] = b;
        for (const zkst::Node &n : tm->nodes) {
            if (held[n.atom] == b) continue;
            held[n.atom] = b;
            readers.push_back(Reader{centre, b, head[n.atom]});
            head[n.atom] = static_cast<int>(readers.size()) - 1;
        }
    }

    // Queues for the next pass the undecided centres whose latest build
    // held atom a.
    void wake(int a) {
        for (int r = head[a]; r >= 0; r = readers[r].next) {
            const Reader &rd = readers[r];
            if (built[rd.centre] != rd.build || queued[rd.centre]) continue;
            queued[rd.centre] = 1;
            todo.push_back(rd.centre);
        }
    }

    // Centre k: atom centre atoms[k], or bond centre bonds[k - atoms.size()].
    void passes(const std::vector<int> &atoms, const std::vector<int> &bonds) {
        zkst::Graph &gr = snap.g;
        const int natoms = static_cast<int>(atoms.size());
        const int ncentres = natoms + static_cast<int>(bonds.size());
        todo.clear();
        for (int k = 0; k < ncentres; k++) todo.push_back(k);
        int undecided = ncentres;
        for (int pass = 0;; pass++) {
            const bool desc = pass > 0;
            if (pass == 1) {
                // (the first pass, without descriptors, mostly decides all
                // or none: the notes start here)
                head.assign(gr.atoms.size(), -1);
                held.assign(gr.atoms.size(), 0);
                built.assign(static_cast<size_t>(ncentres), 0);
                queued.assign(static_cast<size_t>(ncentres), 0);
                for (size_t i = 0; i < gr.atoms.size(); i++) gr.atoms[i].cip = acip[i];
                for (size_t i = 0; i < gr.bonds.size(); i++) gr.bonds[i].cip = bcip[i];
            } else if (desc) {
                for (int k : fresh) {
                    if (k < natoms) gr.atoms[atoms[k]].cip = acip[atoms[k]];
                    else gr.bonds[bonds[k - natoms]].cip = bcip[bonds[k - natoms]];
                }
            }
            // The centres in their order, atoms before bonds (the first two
            // passes list them so).
            if (pass > 1) std::sort(todo.begin(), todo.end());
            fresh.clear();
            for (int k : todo) {
                tm->nodes.clear();
                int &v = k < natoms ? acip[atoms[k]] : bcip[bonds[k - natoms]];
                v = k < natoms ? atom(atoms[k], desc) : bond(bonds[k - natoms], desc);
                if (v) fresh.push_back(k);
                if (!desc) continue;
                queued[k] = 0;
                if (v) built[k] = 0;
                else note_build(k);
            }
            const int decided = static_cast<int>(fresh.size());
            undecided -= decided;
            if (!decided || !undecided) break;
            todo.clear();
            if (!desc) {
                for (int k = 0; k < ncentres; k++)
                    if (k < natoms ? !acip[atoms[k]] : !bcip[bonds[k - natoms]]) todo.push_back(k);
                continue;
            }
            for (int k : fresh) wake(k < natoms ? atoms[k] : gr.bonds[bonds[k - natoms]].a);
        }
    }
};

// Label descriptors, possible stereocentres and, for the cis/trans rule, the
// atoms' elements and allene codes, requested once per computation.
struct Inputs {
    PropAccess astg, bstg, alab, blab, label, btype, border, element, allene;
};

bool need_inputs(zkit_ens *ens, ErrorFuncP ef, Inputs &in, bool atoms, bool bonds) {
    ZBinitPacs(ef, &in.astg, &in.bstg, &in.alab, &in.blab, &in.label, &in.btype, &in.border,
               &in.element, &in.allene, static_cast<PropAccessP>(nullptr));
    if (atoms && !ZBneedMulti(major(ens), ef, ZBPROP("A_STEREOGENIC"), 0, &in.astg,
                              ZBPROP("A_LABEL_STEREO"), NEED_DEFAULTONFAIL, &in.alab, PropArg(0)))
        return false;
    if (bonds && !ZBneedMulti(major(ens), ef, ZBPROP("B_STEREOGENIC"), 0, &in.bstg,
                              ZBPROP("B_LABEL_STEREO"), NEED_DEFAULTONFAIL, &in.blab, PropArg(0)))
        return false;
    return true;
}

// The objects a computation treats: the one object of a one-object run, or
// the whole list.
template <class F>
void for_scope(zkit_control *list, const PropAccess *pac, F f) {
    if (pac->localcp) {
        if (pac->localcp->control == list) f(pac->localcp);
        return;
    }
    for (zkit_chemobj *o = list->first; o; o = o->next) f(o);
}

int cistrans(zkit_bond *bond, Inputs &in) {
    zkit_atom *end[2], *excl[2][2];
    if (!zb_double_bond_ends(bond, &in.allene, &in.btype, &in.border, end, excl)) return 0;
    struct End {
        zkit_atom *lowest = nullptr;
        int count[kElements] = {};
        zkit_atom *subst[kElements] = {};
        int longest = 0;
        bool unique = true;
    } side[2];
    for (int k = 0; k < 2; k++) {
        End &s = side[k];
        zkit_atom *e = end[k];
        for (uint32_t i = 0; i < e->nabonds; i++) {
            zkit_bond *b = e->bonds[i];
            if (!b || !(zkst::cell(obj(b), &in.btype) & zkst::kTypeNormal)) continue;
            zkit_atom *y = ZBfindOtherBondAtom(b, e);
            if (!y || y == excl[k][0] || y == excl[k][1]) continue;
            if (!s.lowest || zkst::cell(obj(y), &in.label) < zkst::cell(obj(s.lowest), &in.label))
                s.lowest = y;
            const long el = zkst::cell(obj(y), &in.element);
            if (el < 1 || el >= kElements) continue;
            if (el == zkst::kC) {
                const int len = ZBcarbonChainLength(e, y, &in.btype, &in.element);
                if (len < s.longest) continue;
                s.unique = len != s.longest;
                s.longest = len;
                s.count[el] = 0;
            }
            if (++s.count[el] > 1) return 0;
            s.subst[el] = y;
        }
    }
    int ref = 0;
    for (int el = 1; el < kElements && !ref; el++)
        if (side[0].count[el] && side[0].count[el] == side[1].count[el]) ref = el;
    if (!ref || (ref == zkst::kC && (!side[0].unique || !side[1].unique))) return 0;
    const bool l0 = side[0].lowest == side[0].subst[ref], l1 = side[1].lowest == side[1].subst[ref];
    return l0 == l1 ? 1 : -1;
}

}  // namespace

extern "C" {

int ZBgetCIPStereo(PropAccess *pac) try {
    ErrorFuncP ef = pac ? pac->errfunc : nullptr;
    zkit_ens *ens = ens_of(pac);
    const char *name = ens ? prop_name(pac) : "";
    const bool isatom = !strcmp(name, "A_CIP_STEREO");
    if (!ens || (!isatom && strcmp(name, "B_CIP_STEREO")))
        return ZBerror(ef, 30, "ZBgetCIPStereo", 1);
    Inputs in;
    if (!need_inputs(ens, ef, in, true, true)) return 0;
    CIP_TRACE("calc stereo property %s", name);
    PropAccess sib;
    ZBinitPac(&sib, ef);
    if (!ZBattachProp(ZBPROP(isatom ? "B_CIP_STEREO" : "A_CIP_STEREO"), ens, 0, ef, &sib)) return 0;
    ZBpacSetPropStatus(pac, 1, PROPORIGIN_CALC, -1);
    ZBpacSetPropStatus(&sib, 1, PROPORIGIN_CALC, -1);
    // The sibling, marked valid for the lookups of the passes, is marked
    // invalid again when the computation does not finish.
    bool finished = false;
    zkit::ScopeExit sibling([&] {
        if (!finished) ZBpacSetPropStatus(&sib, 0, -1, -1);
    });
    purge_info(ens, true, true);
    PropAccess *apac = isatom ? pac : &sib, *bpac = isatom ? &sib : pac;

    Cip c;
    if (!zkst::load(ens, ef, c.snap)) return 0;
    zkst::Graph &g = c.snap.g;
    zkst::compute_allene(g);
    const size_t na = c.snap.atoms.size(), nb = c.snap.bonds.size();
    c.alabel.assign(na, 0);
    c.blabel.assign(nb, 0);
    c.acip.assign(na, 0);
    c.bcip.assign(nb, 0);
    for (size_t i = 0; i < na; i++) {
        zkit_chemobj *o = obj(c.snap.atoms[i]);
        g.atoms[i].stereo = static_cast<int>(zkst::cell(o, &in.astg));
        c.alabel[i] = static_cast<int>(zkst::cell(o, &in.alab));
    }
    for (size_t i = 0; i < nb; i++) {
        zkit_chemobj *o = obj(c.snap.bonds[i]);
        g.bonds[i].stereo = static_cast<int>(zkst::cell(o, &in.bstg));
        c.blabel[i] = static_cast<int>(zkst::cell(o, &in.blab));
    }
    // The objects treated, by snapshot index: all, or the one of a
    // one-object run.
    std::vector<int> atoms, bonds;
    for (size_t i = 0; i < na; i++)
        if (!pac->localcp || obj(c.snap.atoms[i]) == pac->localcp)
            if (g.atoms[i].stereo == 3) atoms.push_back(static_cast<int>(i));
    for (size_t i = 0; i < nb; i++)
        if (!pac->localcp || obj(c.snap.bonds[i]) == pac->localcp)
            if (g.bonds[i].stereo == 3) bonds.push_back(static_cast<int>(i));
    zkst::TreeMarks tm(na);
    c.tm = &tm;
    c.passes(atoms, bonds);
    for (size_t i = 0; i < na; i++)
        if (!pac->localcp || obj(c.snap.atoms[i]) == pac->localcp)
            zkst::set_cell(obj(c.snap.atoms[i]), apac, c.acip[i]);
    for (size_t i = 0; i < nb; i++)
        if (!pac->localcp || obj(c.snap.bonds[i]) == pac->localcp)
            zkst::set_cell(obj(c.snap.bonds[i]), bpac, c.bcip[i]);
    finished = true;
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetCIPStereo", pac ? pac->errfunc : nullptr);
    return 0;
}

int ZBgetDLCisTransStereo(PropAccess *pac) {
    ErrorFuncP ef = pac ? pac->errfunc : nullptr;
    zkit_ens *ens = ens_of(pac);
    const char *name = ens ? prop_name(pac) : "";
    const bool isatom = !strcmp(name, "A_DL_STEREO");
    if (!ens || (!isatom && strcmp(name, "B_CISTRANS_STEREO")))
        return ZBerror(ef, 30, "ZBgetDLCisTransStereo", 1);
    Inputs in;
    if (!need_inputs(ens, ef, in, isatom, !isatom)) return 0;
    CIP_TRACE("calc stereo property %s", name);
    if (isatom) {
        if (!ZBneed(ZBPROP("A_LABEL"), major(ens), 0, ef, &in.label)) return 0;
        for_scope(&ens->a, pac, [&](zkit_chemobj *o) {
            zkst::set_cell(o, pac, 0);
            const long d = zkst::cell(o, &in.alab);
            if (zkst::cell(o, &in.astg) != 3 || !d) return;
            // The D/L descriptor that gives the label descriptor d back.
            const int v = ZBgetPMAtomFromDL(reinterpret_cast<zkit_atom *>(o), static_cast<int>(d));
            CIP_TRACE("got DL atom descriptor from label for atom %ld pmdesc %ld result %d",
                      zkst::cell(o, &in.label), d, v);
            zkst::set_cell(o, pac, v);
        });
        purge_info(ens, true, false);
        return 1;
    }
    if (!ZBneedMulti(major(ens), ef, ZBPROP("B_TYPE"), 0, &in.btype, ZBPROP("B_ORDER"), 0,
                     &in.border, ZBPROP("A_LABEL"), 0, &in.label, ZBPROP("A_ELEMENT"), 0,
                     &in.element, ZBPROP("A_ALLENE"), NEED_DEFAULTONFAIL, &in.allene, PropArg(0)))
        return 0;
    for_scope(&ens->b, pac, [&](zkit_chemobj *o) {
        zkst::set_cell(o, pac, 0);
        auto *b = reinterpret_cast<zkit_bond *>(o);
        const long d = zkst::cell(o, &in.blab);
        if (zkst::cell(o, &in.bstg) != 3 || !d || b->nbatoms != 2) return;
        zkst::set_cell(o, pac, d * cistrans(b, in));
    });
    purge_info(ens, false, true);
    return 1;
}

}  // extern "C"
