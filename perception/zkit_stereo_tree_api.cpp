// Stereo trees for callers: the tree of an atom's ligands as built by the
// decision of whether the atom is a stereocentre, handed over as StereoTree
// nodes in the atom's scratch cell for inspection, printing and freeing.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "perception/zkit_stereo_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_trace_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

// A tree owned until it is handed over (to an atom's scratch cell): one an
// exception or a later failure leaves behind is freed.
struct TreeRelease {
    // Frees the whole subtree, not just the node, so a half-built tree goes with every child
    // already counted in nsucc.
    void operator()(StereoTree *t) const { ZBdestroyStereoTree(t); }
};
using OwnedTree = std::unique_ptr<StereoTree, TreeRelease>;

// Copies node n and everything below it into calloc'ed StereoTree nodes, depth first. Returns NULL
// when an allocation fails at any depth; each recursion level then frees its own partial node
// through OwnedTree, so the caller has nothing to clean up. The atoms vector must be the one the
// tree's atom indices refer to.
StereoTree *convert(const zkst::Trees &t, int n, const std::vector<zkit_atom *> &atoms,
                    StereoTree *parent) {
    const zkst::Node &node = t.node(n);
    OwnedTree s(static_cast<StereoTree *>(calloc(1, sizeof(StereoTree))));
    if (!s) return nullptr;
    s->signature = node.sig;
    s->atom = atoms[node.atom];
    s->level = node.level;
    s->duplicate = node.dup ? 1 : 0;
    s->parent = parent;
    const size_t k = static_cast<size_t>(node.nsucc);
    // A leaf keeps succ, grew and isnew NULL from calloc, which free() accepts later.
    if (k) {
        s->succ = static_cast<StereoTree **>(calloc(k, sizeof(StereoTree *)));
        s->grew = static_cast<unsigned char *>(calloc(k, 1));
        s->isnew = static_cast<unsigned char *>(calloc(k, 1));
        // Whichever of the three arrays did get allocated is released with s, whose nsucc is still
        // 0 here.
        if (!s->succ || !s->grew || !s->isnew) return nullptr;
        for (size_t i = 0; i < k; i++) {
            // The child gets a plain pointer back to s. It stays valid after release() because the
            // node itself does not move.
            s->succ[i] = convert(t, t.succ(n, static_cast<int>(i)), atoms, s.get());
            if (!s->succ[i]) return nullptr;
            // nsucc rises only after the child is stored, so on failure at i = 2 the cleanup
            // visits children 0 and 1 and no empty entry.
            s->nsucc = static_cast<int>(i) + 1;
            s->grew[i] = t.grew(n, static_cast<int>(i));
            s->isnew[i] = t.isnew(n, static_cast<int>(i));
        }
    }
    // Ownership passes to the caller: the parent's succ array on recursion, or an OwnedTree at the
    // root.
    return s.release();
}

// Prints the successors of t, one line each and one tab deeper per level; t itself is not printed.
// An asterisk after the label marks a branch whose grew flag is 0.
void print_rec(const StereoTree *t, int indent) {
    char buf[64];
    for (int i = 0; i < t->nsucc; i++) {
        const StereoTree *s = t->succ[i];
        for (int k = 0; k < indent; k++) fputc('\t', stdout);
        long label = 0;
        PropAccess lab;
        ZBinitPac(&lab, nullptr);
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(s->atom);
        // The label is read only when the list has a label record and its slot lies inside this
        // object's allocated values; otherwise 0 is printed.
        if (o && o->control && ZBgetLabelPacOfChemobjList(o->control, nullptr, &lab) &&
            lab.slot >= 0 && lab.slot < o->pvslot_alloc)
            label = o->pval[lab.slot].l;
        printf("%sALabel %4ld%c Signature %08lx %s\n", "", label, t->grew[i] ? ' ' : '*',
               static_cast<unsigned long>(s->signature), ZBdecodeStereoSignature(buf, s->signature));
        print_rec(s, indent + 1);
    }
}


// These casts leave the address unchanged, so they rely on the common header standing at the start
// of the ensemble and atom structures.
zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }
zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// The ensemble of an atom, or NULL.
zkit_ens *ens_of(zkit_atom *atom) {
    zkit_chemobj *o = obj(atom);
    if (!atom || !o->control || !o->control->father) return nullptr;
    auto *ens = reinterpret_cast<zkit_ens *>(o->control->father);
    // The control block must be the atom list inside the ensemble itself. An object held by
    // another list of the same father yields NULL, so callers may treat the result as proof that
    // they hold an ensemble atom.
    return o->control == &ens->a ? ens : nullptr;
}

// The snapshot the builders read: the candidates' current values flag
// possibly stereogenic atoms and bonds; with descriptors the given access
// records, else the CIP descriptors where they are valid, enter the trees.
bool prepare(zkit_ens *ens, zkst::Snapshot &snap, bool descriptors, PropAccessP geometry,
             PropAccessP atomdesc, PropAccessP bonddesc, bool usedesc) {
    // The snapshot's graph arrays run parallel to its atom and bond lists: index i in snap.g.atoms
    // describes snap.atoms[i]. All the loops below depend on that.
    if (!zkst::load(ens, nullptr, snap)) return false;
    PropAccess as, bs;
    ZBinitPacs(nullptr, &as, &bs, nullptr);
    if (ZBneedValid(ZBPROP("A_STEREOGENIC"), major(ens), nullptr, &as))
        for (size_t i = 0; i < snap.atoms.size(); i++)
            snap.g.atoms[i].stereo = static_cast<int>(zkst::cell(obj(snap.atoms[i]), &as));
    if (ZBneedValid(ZBPROP("B_STEREOGENIC"), major(ens), nullptr, &bs))
        for (size_t i = 0; i < snap.bonds.size(); i++)
            snap.g.bonds[i].stereo = static_cast<int>(zkst::cell(obj(snap.bonds[i]), &bs));
    // A property that cannot be made valid is no failure here: the loaded values stay in place,
    // and the error left by the attempt is cleared so that the caller does not see it.
    ZBresetError(-1);
    if (geometry && geometry->slot >= 0)
        for (size_t i = 0; i < snap.atoms.size(); i++)
            snap.g.atoms[i].geometry = static_cast<int>(zkst::cell(obj(snap.atoms[i]), geometry));
    if (!descriptors) return true;
    PropAccess acip, bcip;
    ZBinitPacs(nullptr, &acip, &bcip, nullptr);
    const PropAccess *ad = atomdesc;
    const PropAccess *bd = bonddesc;
    // A record given by the caller wins over the computed descriptor. With atomdesc given and
    // usedesc set, only the bond side asks for its CIP property.
    if (!ad && usedesc && ZBneedValid(ZBPROP("A_CIP_STEREO"), major(ens), nullptr, &acip)) ad = &acip;
    if (!bd && usedesc && ZBneedValid(ZBPROP("B_CIP_STEREO"), major(ens), nullptr, &bcip)) bd = &bcip;
    ZBresetError(-1);
    // With no usable record ad stays NULL, the loop does not run and the cip values remain as
    // loaded.
    for (size_t i = 0; ad && i < snap.atoms.size(); i++)
        snap.g.atoms[i].cip = static_cast<int>(zkst::cell(obj(snap.atoms[i]), ad));
    for (size_t i = 0; bd && i < snap.bonds.size(); i++)
        snap.g.bonds[i].cip = static_cast<int>(zkst::cell(obj(snap.bonds[i]), bd));
    return true;
}

// Linear search with two distinct negative results: -1 for a NULL atom, which callers accept as
// "nothing excluded", and -2 for an atom that is not in the snapshot, which they reject.
int index_of(const zkst::Snapshot &snap, const zkit_atom *atom) {
    if (!atom) return -1;
    for (size_t i = 0; i < snap.atoms.size(); i++)
        if (snap.atoms[i] == atom) return static_cast<int>(i);
    return -2;  // not in the ensemble
}

uint32_t masked(const StereoTree *t, uint32_t mask) { return t->signature & mask; }

// Compares instead of subtracting, since a 32-bit unsigned difference would wrap: 0 against
// 0xFFFFFFFF must give -1, not a positive value.
int cmp_unsigned(uint32_t a, uint32_t b) { return a == b ? 0 : (a > b ? 1 : -1); }

// The format attribute lets the compiler check the arguments against fmt, which is parameter 2,
// with the variable arguments starting at 3.
void trace_line(int quiet, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void trace_line(int quiet, const char *fmt, ...) {
    // Tested before va_start, so a quiet or untraced comparison costs no formatting. Sorting calls
    // the comparison very often with quiet set.
    if (quiet || !zkdiag::traced(1u << 7)) return;
    va_list ap;
    va_start(ap, fmt);
    zkdiag::vtrace(1u << 7, fmt, ap);
    va_end(ap);
}

// Growing a caller's tree one sphere on the StereoTree nodes themselves,
// with the atoms met marked in a bit slot of the atom list.
struct Grower {
    // Held by reference, so the snapshot must outlive the Grower. The struct is initialised by
    // position in ZBgrowAtomSphere; reordering the members up to ex2 means changing that call too.
    const zkst::Snapshot &snap;
    // Maps an atom pointer back to its snapshot index, because the caller's tree stores pointers
    // while the graph is addressed by index.
    std::unordered_map<const zkit_atom *, int> index;
    uint32_t mark;
    bool desc;
    // Snapshot indices of the excluded atoms. The value -1 stands for none and matches no
    // neighbour, as real indices start at 0.
    int ex1, ex2;
    // Set when an allocation fails. grow() then returns at once at every level, and the entry
    // point turns it into -1.
    bool failed = false;

    // The marks live in the atoms themselves and not in the snapshot, so they last from one call
    // to the next. That is how a later sphere knows which atoms were already reached.
    bool marked(int x) const { return (obj(snap.atoms[x])->bits & mark) != 0; }
    void set_mark(int x) { obj(snap.atoms[x])->bits |= mark; }

    // Bubble sort into descending order: a pair is swapped only when the first ranks strictly
    // lower, so ties keep their order and the loop ends.
    void sort(StereoTree *n) {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int i = 0; i + 1 < n->nsucc; i++) {
                int r = ZBcompareStereoTree(n->succ[i], n->succ[i + 1], 1, 1, 1);
                // Descriptors decide only after the whole subtrees tie without them: mode 1
                // ignores the code bits, mode 0 takes them in.
                if (r == 0) r = ZBcompareStereoTree(n->succ[i], n->succ[i + 1], 1, 0, 1);
                if (r == -1) {
                    std::swap(n->succ[i], n->succ[i + 1]);
                    // grew and isnew are parallel to succ and must move with it, or the flags
                    // would describe another branch.
                    std::swap(n->grew[i], n->grew[i + 1]);
                    std::swap(n->isnew[i], n->isnew[i + 1]);
                    swapped = true;
                }
            }
        }
    }

    // Gives n its next sphere of successors. It expects a node that has none yet, since nsucc
    // doubles as the fill position in the newly allocated arrays. Duplicate nodes and atoms
    // outside the snapshot remain leaves.
    void expand(StereoTree *n, bool &metnew) {
        if (n->duplicate) return;
        auto it = index.find(n->atom);
        if (it == index.end()) return;
        const zkst::Graph &g = snap.g;
        const int atom = it->second;
        int parentatom = -1;
        if (n->parent) {
            auto p = index.find(n->parent->atom);
            if (p != index.end()) parentatom = p->second;
        }
        // Counts the normal-bonded neighbours, the parent included and the excluded atoms left
        // out. The total has to be known before the second loop, which uses it to decide whether
        // multiple bonds are written out as duplicates.
        int k = 0;
        for (int bi : g.atoms[atom].bonds) {
            const zkst::Bond &b = g.bonds[bi];
            const int y = zkst::other(b, atom);
            if ((b.type & zkst::kTypeNormal) && y != ex1 && y != ex2) k++;
        }
        struct Add {
            int atom, bond;
            bool dup, isnew;
        };
        // Successors are gathered first, so the three arrays can be allocated at their exact size.
        // The list is capped at 50 entries.
        std::vector<Add> adds;
        for (int bi : g.atoms[atom].bonds) {
            if (adds.size() >= 50) break;
            const zkst::Bond &b = g.bonds[bi];
            if (!(b.type & zkst::kTypeNormal)) continue;
            const int y = zkst::other(b, atom);
            if (y == ex1 || y == ex2 || g.atoms[y].type != 1) continue;
            if (y == parentatom) {
                // The bond back to the parent adds no real node, only order minus one duplicates:
                // none for order 1, one for order 2.
                for (int d = 1; d < zkst::tree_order(g, b) && adds.size() < 50; d++) adds.push_back({y, bi, true, false});
                continue;
            }
            bool inpath = false;
            // An atom already on the way up to the root is left out, so a ring cannot send the
            // path round again. The same atom may still appear on separate branches.
            for (const StereoTree *p = n->parent; p && !inpath; p = p->parent) inpath = p->atom == snap.atoms[y];
            if (inpath) continue;
            if (!marked(y)) {
                set_mark(y);
                // metnew is shared by the whole call and not reset here, so once an unmarked atom
                // has been met, every entry added later carries isnew as well.
                metnew = true;
            }
            // With fewer than four neighbours and fe not above 0, a bond of order 2 gives one real
            // node and one duplicate. In the other cases, or when the order is below 1, there is a
            // single real node.
            const int copies = (k < 4 && g.atoms[atom].fe <= 0) ? std::max(zkst::tree_order(g, b), 1) : 1;
            for (int d = 0; d < copies && adds.size() < 50; d++) adds.push_back({y, bi, d > 0, metnew});
        }
        if (adds.empty()) return;
        const size_t m = adds.size();
        n->succ = static_cast<StereoTree **>(calloc(m, sizeof(StereoTree *)));
        n->grew = static_cast<unsigned char *>(calloc(m, 1));
        n->isnew = static_cast<unsigned char *>(calloc(m, 1));
        if (!n->succ || !n->grew || !n->isnew) {
            // Nothing has been linked yet, so nsucc stays 0, and arrays that were allocated remain
            // with n for the tree's normal destruction.
            failed = true;
            return;
        }
        for (const Add &a : adds) {
            auto *c = static_cast<StereoTree *>(calloc(1, sizeof(StereoTree)));
            if (!c) {
                failed = true;
                return;
            }
            // The signature covers the atom together with the bond leading to it; a duplicate gets
            // the same signature as its real node, and only the duplicate field tells them apart.
            c->signature = zkst::node_signature(g, desc, a.atom, a.bond);
            c->atom = snap.atoms[a.atom];
            c->level = n->level + 1;
            c->duplicate = a.dup ? 1 : 0;
            c->parent = n;
            n->grew[n->nsucc] = 1;
            n->isnew[n->nsucc] = a.isnew ? 1 : 0;
            // The node is linked and counted in one step, so after a failure further along the
            // tree is still consistent and can be freed.
            n->succ[n->nsucc++] = c;
        }
    }

    // The number of nodes added below n.
    int grow(StereoTree *n, int level, bool &metnew) {
        if (failed) return 0;
        // Only nodes one level above the target are expanded. For level 3 the recursion walks down
        // to the nodes of level 2; branches that ended earlier add 0.
        if (n->level == level - 1) {
            expand(n, metnew);
            if (n->nsucc > 1) sort(n);
            return n->nsucc;
        }
        int added = 0;
        for (int i = 0; i < n->nsucc; i++) {
            const int a = grow(n->succ[i], level, metnew);
            // Rewritten on each pass, so grew tells whether this branch gained nodes in the latest
            // sphere, not whether it ever grew.
            n->grew[i] = a > 0;
            n->isnew[i] = metnew;
            added += a;
        }
        // Sorted after the recursion, since new nodes deeper down can change the rank of the
        // branches here. The children are already in order by then, which the position-by-position
        // comparison needs.
        if (added && n->nsucc > 1) sort(n);
        return added;
    }
};

}  // namespace

extern "C" {

// Grows the tree in root's scratch cell to the given level, starting one if the cell is empty.
// Returns 1 if an atom without the mark bit was met, 0 if not, and -1 on bad arguments or failure.
// Spheres are asked for in rising order, 1, 2, 3 and so on, with the same mark bit, because a
// level only extends nodes of the level before.
int ZBgrowAtomSphere(zkit_atom *root, int markbit, int level, zkit_atom *excl1, zkit_atom *excl2,
                     int usedesc, PropAccessP atomdesc, PropAccessP bonddesc) try {
    if (level > 14 || level < 1 || markbit < 0 || markbit > 31) return -1;
    zkit_ens *ens = ens_of(root);
    if (!ens) return -1;
    const bool descriptors = usedesc || atomdesc || bonddesc;
    zkst::Snapshot snap;
    if (!prepare(ens, snap, descriptors, nullptr, atomdesc, bonddesc, usedesc != 0)) return -1;
    Grower gr{snap, {}, 1u << markbit, descriptors, index_of(snap, excl1), index_of(snap, excl2)};
    // -1 is a legitimate "no exclusion"; only -2, an atom from elsewhere, is refused.
    if (gr.ex1 < -1 || gr.ex2 < -1) return -1;
    gr.index.reserve(snap.atoms.size() * 2 + 1);
    for (size_t i = 0; i < snap.atoms.size(); i++) gr.index[snap.atoms[i]] = static_cast<int>(i);
    zkit_chemobj *o = obj(root);
    // The cell must hold NULL or a StereoTree. Any other scratch value would be taken for a tree.
    auto *tree = static_cast<StereoTree *>(o->scratch.v);
    if (!tree) {
        tree = static_cast<StereoTree *>(calloc(1, sizeof(StereoTree)));
        if (!tree) return -1;
        // The root keeps level 0 and signature 0 from calloc, so level 1 expands the root itself.
        tree->atom = root;
        o->scratch.v = tree;
        // The root is marked at the start, so meeting it again by way of a ring does not count as
        // new.
        o->bits |= 1u << markbit;
    }
    bool metnew = false;
    gr.grow(tree, level, metnew);
    // The partly grown tree stays in the scratch cell, still owned by the atom.
    if (gr.failed) return -1;
    return metnew ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBgrowAtomSphere", nullptr);
    return -1;
}


// Returns the result of atom_tree and leaves a copy of its tree in the atom's scratch cell, which
// the caller then has to free. On any failure the result is 0 and the cell keeps its previous
// content.
int ZBbuildAtomStereoTree(zkit_atom *atom, int *unsolved, int *undecidable, int usedesc,
                          PropAccessP label, PropAccessP geometry, PropAccessP atomdesc,
                          PropAccessP bonddesc) try {
    (void)label;
    if (unsolved) *unsolved = 0;
    if (undecidable) *undecidable = 0;
    zkit_ens *ens = ens_of(atom);
    if (!ens) return 0;
    zkit_chemobj *o = obj(atom);
    const bool descriptors = usedesc || atomdesc || bonddesc;
    zkst::Snapshot snap;
    if (!prepare(ens, snap, descriptors, geometry, atomdesc, bonddesc, usedesc != 0)) return 0;
    const int start = index_of(snap, atom);
    if (start < 0) return 0;
    // Explicit atom descriptors select mode 2, computed CIP or bond descriptors alone select mode
    // 0, and no descriptors at all select mode 1.
    const int mode = atomdesc ? 2 : (descriptors ? 0 : 1);
    zkst::TreeMarks tm(snap.g.atoms.size());
    int u = 0, d = 0;
    OwnedTree kept;
    bool lost = false;  // the tree could not be copied out
    const int res = zkst::atom_tree(snap.g, tm, start, u, d, [&](const zkst::Trees &t, int root) {
        // Copied inside the callback, while the Trees object is at hand. If the callback is not
        // called, kept stays empty and lost stays false, so that case is not reported as a lack of
        // memory.
        kept.reset(convert(t, root, snap.atoms, nullptr));
        lost = !kept;
    }, descriptors, mode);
    if (lost) return ZBerror(nullptr, 1), 0;
    // The old tree is freed only now that nothing further can fail. The cell must therefore hold
    // NULL or a StereoTree on entry.
    ZBdestroyStereoTree(static_cast<StereoTree *>(o->scratch.v));
    o->scratch.v = kept.release();
    if (unsolved) *unsolved = u;
    if (undecidable) *undecidable = d;
    return res;
} catch (...) {
    zkit::report_exception("ZBbuildAtomStereoTree", nullptr);
    return 0;
}

int ZBbuildBondStereoTree(zkit_atom *end1, zkit_atom *excl1a, zkit_atom *excl1b, zkit_atom *end2,
                          zkit_atom *excl2a, zkit_atom *excl2b, int *result1, int *result2,
                          int usedesc) try {
    if (result1) *result1 = 0;
    if (result2) *result2 = 0;
    zkit_ens *ens = ens_of(end1);
    // Both ends have to be different atoms of one ensemble, because a single snapshot serves both
    // trees and each end's scratch cell takes one of them.
    if (!ens || !end2 || end1 == end2 || ens_of(end2) != ens) return 0;
    zkst::Snapshot snap;
    if (!prepare(ens, snap, usedesc != 0, nullptr, nullptr, nullptr, usedesc != 0)) return 0;
    const int e1 = index_of(snap, end1), e2 = index_of(snap, end2);
    const int x[4] = {index_of(snap, excl1a), index_of(snap, excl1b), index_of(snap, excl2a),
                      index_of(snap, excl2b)};
    if (e1 < 0 || e2 < 0) return 0;
    for (int v : x)
        if (v < -1) return 0;
    zkst::TreeMarks tm(snap.g.atoms.size());
    int r1 = 0, r2 = 0;
    OwnedTree t1, t2;
    bool lost = false;  // a tree could not be copied out
    const int res = zkst::bond_tree(
        snap.g, tm, e1, x[0], x[1], e2, x[2], x[3], r1, r2,
        [&](const zkst::Trees &t, int root1, int root2) {
            t1.reset(convert(t, root1, snap.atoms, nullptr));
            t2.reset(convert(t, root2, snap.atoms, nullptr));
            // Both copies are needed: if one fails, the other is freed on return and neither
            // scratch cell is touched.
            lost = !t1 || !t2;
        },
        usedesc != 0);
    if (lost) return ZBerror(nullptr, 1), 0;
    // The ends' old trees go; a tree is only ever held by its root atom.
    ZBdestroyStereoTree(static_cast<StereoTree *>(obj(end1)->scratch.v));
    obj(end1)->scratch.v = t1.release();
    ZBdestroyStereoTree(static_cast<StereoTree *>(obj(end2)->scratch.v));
    obj(end2)->scratch.v = t2.release();
    if (result1) *result1 = r1;
    if (result2) *result2 = r2;
    return res;
} catch (...) {
    zkit::report_exception("ZBbuildBondStereoTree", nullptr);
    return 0;
}

// Returns 1 or -1 when the first or second tree ranks higher, 0 for no difference, and -2 when
// undecidable, which only occurs with stop equal to 0. Mode 0 includes the descriptor codes, mode
// 2 tests them for complementarity, and other modes ignore them. Successors are matched by
// position, so both trees must be sorted alike.
int ZBcompareStereoTree(const StereoTree *t1, const StereoTree *t2, int stop, int mode, int quiet) {
    if (!t1 || !t2) {
        if (!t1 && !t2) return 0;
        trace_line(quiet, "%s", t2 ? "no counterpart for entry in 1st tree" : "no counterpart for entry in 2nd tree");
        return t2 ? -1 : 1;
    }
    // codes covers bits 10 to 15 of the signature: atom code in 10-11, bond code in 12-13, and the
    // two flag bits in 14-15.
    const uint32_t codes = 0xFC00u, flags = 0xC000u;
    int r = cmp_unsigned(masked(t1, ~codes), masked(t2, ~codes));
    if (r) {
        char b1[64], b2[64];
        trace_line(quiet, "signature mask 2 difference in level %d on tree: %08lX vs %08lX (%s vs %s)", t1->level,
                   static_cast<unsigned long>(t1->signature), static_cast<unsigned long>(t2->signature),
                   ZBdecodeStereoSignature(b1, t1->signature), ZBdecodeStereoSignature(b2, t2->signature));
        return r;
    }
    const int n = t1->nsucc < t2->nsucc ? t1->nsucc : t2->nsucc;
    // In mode 0 the successors are compared with their atom and bond codes, only the flags being
    // masked out; in the other modes all six bits are.
    const uint32_t mask = mode == 0 ? ~flags : ~codes;
    // All direct successors are compared before any recursion, so a difference in the nearer
    // sphere outranks one deeper in an earlier branch.
    for (int i = 0; i < n; i++) {
        if (!t1->succ[i] || !t2->succ[i]) continue;
        r = cmp_unsigned(masked(t1->succ[i], mask), masked(t2->succ[i], mask));
        if (r) {
            trace_line(quiet, "signature mask difference on subtree: %08lX vs %08lX",
                       static_cast<unsigned long>(t1->succ[i]->signature),
                       static_cast<unsigned long>(t2->succ[i]->signature));
            return r;
        }
    }
    bool undecidable = false;
    for (int i = 0; i < n; i++) {
        r = ZBcompareStereoTree(t1->succ[i], t2->succ[i], stop, mode, 1);
        if (r == 1 || r == -1) return r;
        // An undecidable branch is only remembered, since a later branch or the successor count
        // can still settle the order.
        if (r == -2) undecidable = true;
    }
    // Reached when the shared positions show no ranking difference; the node with more successors
    // then ranks higher, for example 3 against 2 gives 1.
    if (t1->nsucc != t2->nsucc) {
        trace_line(quiet, "%s subtree in level %d has more successors (%d vs. %d)",
                   t1->nsucc > t2->nsucc ? "first" : "second", t1->level, t1->nsucc, t2->nsucc);
        return t1->nsucc > t2->nsucc ? 1 : -1;
    }
    if (mode == 0) {
        r = cmp_unsigned(masked(t1, ~flags), masked(t2, ~flags));
        if (r) return r;
    } else if (mode == 2 && t1->atom != t2->atom) {
        const uint32_t ac1 = (t1->signature >> 10) & 3, ac2 = (t2->signature >> 10) & 3;
        // Atom codes pass when both are 0 or when both are set and differ: 1 against 2 passes,
        // while 0 against 2 gives -1.
        if (!((ac1 == 0 && ac2 == 0) || (ac1 && ac2 && ac1 != ac2))) {
            trace_line(quiet, "atom stereo complementarity mismatch");
            return ac2 < ac1 ? 1 : -1;
        }
        const uint32_t bc1 = (t1->signature >> 12) & 3, bc2 = (t2->signature >> 12) & 3;
        // Bond codes are held against each other only when both are set, so 0 against 2 passes
        // while 1 against 2 gives -1.
        if (bc1 && bc2 && bc1 != bc2) {
            trace_line(quiet, "bond stereo direct comparison mismatch");
            return bc2 < bc1 ? 1 : -1;
        }
    }
    if (stop) return 0;
    // A flag on either node, or an undecidable pair below, turns an apparent tie into -2.
    if (((t1->signature | t2->signature) & flags) || undecidable) return -2;
    return 0;
}

// Builds both end trees only to learn the ranked order of the ligands, then sorts their key values
// and reports the parity. The trees do not outlive the call. parity is written only when the build
// succeeds and each end has at most two ligands.
int ZBcollectBondSubstituentLabelParity(int mode, zkit_atom *end1, zkit_atom *excl1a,
                                        zkit_atom *excl1b, zkit_atom *end2, zkit_atom *excl2a,
                                        zkit_atom *excl2b, PropAccessP key, int *parity) {
    if (!end1 || !end2 || end1 == end2) return 0;
    // The callers' scratch values come back afterwards.
    const PropValue s1 = obj(end1)->scratch, s2 = obj(end2)->scratch;
    // The cells must be emptied first: the builder frees whatever it finds there as a StereoTree,
    // which would destroy the callers' values.
    obj(end1)->scratch = PropValue{};
    obj(end2)->scratch = PropValue{};
    const int res = ZBbuildBondStereoTree(end1, excl1a, excl1b, end2, excl2a, excl2b, nullptr,
                                          nullptr, mode);
    auto *t1 = static_cast<StereoTree *>(obj(end1)->scratch.v);
    auto *t2 = static_cast<StereoTree *>(obj(end2)->scratch.v);
    if (res && t1 && t2 && t1->nsucc + t2->nsucc <= 4 && t1->nsucc <= 2 && t2->nsucc <= 2) {
        // Slots 0-1 belong to end1 and 2-3 to end2. Missing ligands keep the pseudo key, so one
        // ligand a on end1 and b, c on end2 give a, pseudo, b, c.
        int keys[4] = {ZB_PSEUDO_LIGAND_KEY, ZB_PSEUDO_LIGAND_KEY, ZB_PSEUDO_LIGAND_KEY,
                       ZB_PSEUDO_LIGAND_KEY};
        for (int i = 0; i < t1->nsucc; i++)
            keys[i] = static_cast<int>(zkst::cell(obj(t1->succ[i]->atom), key));
        for (int i = 0; i < t2->nsucc; i++)
            keys[2 + i] = static_cast<int>(zkst::cell(obj(t2->succ[i]->atom), key));
        if (parity) *parity = ZBparitySort(keys, 4);
    }
    // The trees are freed before the cells are restored, as t1 and t2 are then the only pointers
    // to them. After a failed build both are NULL.
    ZBdestroyStereoTree(t1);
    ZBdestroyStereoTree(t2);
    obj(end1)->scratch = s1;
    obj(end2)->scratch = s2;
    return res;
}

// Counts the node itself and everything below it, duplicates included; a NULL tree counts 0.
int ZBcountStereoTree(const StereoTree *tree) {
    if (!tree) return 0;
    int n = 1;
    for (int i = 0; i < tree->nsucc; i++) n += ZBcountStereoTree(tree->succ[i]);
    return n;
}

// Frees children before the arrays that point to them. Only the first nsucc entries are visited,
// so code that builds a tree must not count an entry before filling it. Parent links are not
// followed or cleared, so call it on a root, or unlink the subtree first.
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
    // (a standard output that is a pipe whose reader has gone fails the
    // dump, not the process)
    const zb_quiet_pipe quiet(zb_items_may_signal(stdout), stdout);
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
    // Indentation starts at the level of the given node, so a subtree taken from level 2 prints
    // its successors with two tabs, as they would appear in the full tree.
    print_rec(tree, tree->level);
}

}  // extern "C"
