// Stereo trees for callers: the tree of an atom's ligands as built by the
// decision of whether the atom is a stereocentre, handed over as StereoTree
// nodes in the atom's scratch cell for inspection, printing and freeing.
#include <cstdio>
#include <cstdlib>

#include "perception/zkit_stereo_int.h"
#include "zorbek.h"

namespace {

StereoTree *convert(const zkst::Trees &t, int n, const std::vector<zkit_atom *> &atoms,
                    StereoTree *parent) {
    const zkst::Node &node = t.node(n);
    auto *s = static_cast<StereoTree *>(calloc(1, sizeof(StereoTree)));
    if (!s) return nullptr;
    s->signature = node.sig;
    s->atom = atoms[node.atom];
    s->level = node.level;
    s->duplicate = node.dup ? 1 : 0;
    s->parent = parent;
    const size_t k = static_cast<size_t>(node.nsucc);
    if (k) {
        s->succ = static_cast<StereoTree **>(calloc(k, sizeof(StereoTree *)));
        s->grew = static_cast<unsigned char *>(calloc(k, 1));
        s->isnew = static_cast<unsigned char *>(calloc(k, 1));
        if (!s->succ || !s->grew || !s->isnew) {
            ZBdestroyStereoTree(s);
            return nullptr;
        }
        for (size_t i = 0; i < k; i++) {
            s->succ[i] = convert(t, t.succ(n, static_cast<int>(i)), atoms, s);
            if (!s->succ[i]) {
                ZBdestroyStereoTree(s);
                return nullptr;
            }
            s->nsucc = static_cast<int>(i) + 1;
            s->grew[i] = t.grew(n, static_cast<int>(i));
            s->isnew[i] = t.isnew(n, static_cast<int>(i));
        }
    }
    return s;
}

void print_rec(const StereoTree *t, int indent) {
    char buf[64];
    for (int i = 0; i < t->nsucc; i++) {
        const StereoTree *s = t->succ[i];
        for (int k = 0; k < indent; k++) fputc('\t', stdout);
        long label = 0;
        PropAccess lab;
        ZBinitPac(&lab, nullptr);
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(s->atom);
        if (o && o->control && ZBgetLabelPacOfChemobjList(o->control, nullptr, &lab) &&
            lab.slot >= 0 && lab.slot < o->pvslot_alloc)
            label = o->pval[lab.slot].l;
        printf("%sALabel %4ld%c Signature %08lx %s\n", "", label, t->grew[i] ? ' ' : '*',
               static_cast<unsigned long>(s->signature), ZBdecodeStereoSignature(buf, s->signature));
        print_rec(s, indent + 1);
    }
}

}  // namespace

extern "C" {

int ZBbuildAtomStereoTree(zkit_atom *atom, int *unsolved, int *undecidable, int usedesc,
                          PropAccessP label, PropAccessP geometry, PropAccessP atomdesc,
                          PropAccessP bonddesc) {
    (void)label;
    if (unsolved) *unsolved = 0;
    if (undecidable) *undecidable = 0;
    zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(atom);
    if (!atom || !o->control || !o->control->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(o->control->father);
    if (o->control != &ens->a) return 0;
    zkst::Snapshot snap;
    if (!zkst::load(ens, nullptr, snap)) return 0;
    // The candidates' current values flag possibly stereogenic atoms and bonds.
    PropAccess as, bs;
    ZBinitPacs(nullptr, &as, &bs, nullptr);
    if (ZBneedValid(ZBPROP("A_STEREOGENIC"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &as))
        for (size_t i = 0; i < snap.atoms.size(); i++)
            snap.g.atoms[i].stereo = static_cast<int>(zkst::cell(reinterpret_cast<zkit_chemobj *>(snap.atoms[i]), &as));
    if (ZBneedValid(ZBPROP("B_STEREOGENIC"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &bs))
        for (size_t i = 0; i < snap.bonds.size(); i++)
            snap.g.bonds[i].stereo = static_cast<int>(zkst::cell(reinterpret_cast<zkit_chemobj *>(snap.bonds[i]), &bs));
    ZBresetError(-1);
    int start = -1;
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        if (snap.atoms[i] == atom) start = static_cast<int>(i);
        if (geometry && geometry->slot >= 0)
            snap.g.atoms[i].geometry = static_cast<int>(zkst::cell(reinterpret_cast<zkit_chemobj *>(snap.atoms[i]), geometry));
    }
    if (start < 0) return 0;
    // Descriptors: the given access records, else the CIP descriptors where
    // they are valid.
    const bool descriptors = usedesc || atomdesc || bonddesc;
    PropAccess acip, bcip;
    ZBinitPacs(nullptr, &acip, &bcip, nullptr);
    if (descriptors) {
        const PropAccess *ad = atomdesc;
        const PropAccess *bd = bonddesc;
        if (!ad && usedesc &&
            ZBneedValid(ZBPROP("A_CIP_STEREO"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &acip))
            ad = &acip;
        if (!bd && usedesc &&
            ZBneedValid(ZBPROP("B_CIP_STEREO"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &bcip))
            bd = &bcip;
        ZBresetError(-1);
        for (size_t i = 0; ad && i < snap.atoms.size(); i++)
            snap.g.atoms[i].cip = static_cast<int>(zkst::cell(reinterpret_cast<zkit_chemobj *>(snap.atoms[i]), ad));
        for (size_t i = 0; bd && i < snap.bonds.size(); i++)
            snap.g.bonds[i].cip = static_cast<int>(zkst::cell(reinterpret_cast<zkit_chemobj *>(snap.bonds[i]), bd));
    }
    const int mode = atomdesc ? 2 : (descriptors ? 0 : 1);
    zkst::TreeMarks tm(snap.g.atoms.size());
    int u = 0, d = 0;
    StereoTree *kept = nullptr;
    const int res = zkst::atom_tree(snap.g, tm, start, u, d, [&](const zkst::Trees &t, int root) {
        kept = convert(t, root, snap.atoms, nullptr);
    }, descriptors, mode);
    ZBdestroyStereoTree(static_cast<StereoTree *>(o->scratch.v));
    o->scratch.v = kept;
    if (unsolved) *unsolved = u;
    if (undecidable) *undecidable = d;
    return res;
}

int ZBcountStereoTree(const StereoTree *tree) {
    if (!tree) return 0;
    int n = 1;
    for (int i = 0; i < tree->nsucc; i++) n += ZBcountStereoTree(tree->succ[i]);
    return n;
}

void ZBdestroyStereoTree(StereoTree *tree) {
    if (!tree) return;
    for (int i = 0; i < tree->nsucc; i++) ZBdestroyStereoTree(tree->succ[i]);
    free(tree->succ);
    free(tree->grew);
    free(tree->isnew);
    free(tree);
}

void ZBprintStereoTree(const StereoTree *tree, int header) {
    if (!tree) return;
    if (header) {
        long label = 0;
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(tree->atom);
        PropAccess lab;
        ZBinitPac(&lab, nullptr);
        if (o && o->control && ZBgetLabelPacOfChemobjList(o->control, nullptr, &lab) &&
            lab.slot >= 0 && lab.slot < o->pvslot_alloc)
            label = o->pval[lab.slot].l;
        printf("Tree around label %ld\n", label);
    }
    print_rec(tree, tree->level);
}

}  // extern "C"
