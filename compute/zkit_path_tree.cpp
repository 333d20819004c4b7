// Atom-tree traversal (depth-first and breadth-first, optionally sorted by
// a key), its two ready-made store callbacks, and the breadth-first
// distance searches.  Every traversal keeps its stack or queue on the heap;
// one that finds no room for it fails with error 1 (a traversal of part of
// the graph is no answer).
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "compute/zkit_prop_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

// Walks the atoms that can be reached from a start atom over bonds of the wanted types, calling a
// store callback for each atom taken. ZBsetupTreeControl fills a TreeControl and reserves a bit
// slot in the atom list, ZBtraverseAtomTree walks with that bit as the visited mark, and
// ZBcleanupTreeControl gives the slot back, so the calls belong in that order. The callbacks read
// the walk's current bond, previous atom and level from the same control. The two searches at the
// end need no TreeControl: one numbers atoms in their scratch cells, the other keeps its distances
// in a map.
constexpr uint64_t kTraceRing = 1u << 12;

// The atom's A_LABEL through its ensemble's direct slot lookup, 0 when none.
long label_of(zkit_atom *a) {
    zkit_ens *ens = a && a->control ? reinterpret_cast<zkit_ens *>(a->control->father) : nullptr;
    // The cast of the father is believed only when this list is that ensemble's own atom list;
    // until then nothing is read through ens.
    if (!ens || a->control != &ens->a || kA_LABEL >= globcontrol.plookuplimit) return 0;
    // Lookup entries hold the slot plus one, so an entry of 0 becomes -1 and is turned away below.
    int slot = static_cast<int>(ens->plookup[kA_LABEL]) - 1;
    if (slot < 0 || slot >= a->pvslot_alloc) return 0;
    return a->pval[slot].l;
}

inline bool marked(const zkit_atom *a, uint32_t mask) { return (a->bits & mask) != 0; }
inline void mark(zkit_atom *a, uint32_t mask) { a->bits |= mask; }
inline void unmark(zkit_atom *a, uint32_t mask) { a->bits &= ~mask; }

// Clears the bit on the whole list, not just on the atoms reached, so the cost follows the size of
// the list.
void clear_list_marks(zkit_control *list, uint32_t mask) {
    for (zkit_chemobj *o = list ? list->first : nullptr; o; o = o->next) o->bits &= ~mask;
}

// The candidate tests of one step (excluded bond and atom, bond mask, self,
// marks, hydrogen thinning, check callback, maximum depth).  hseen tells
// whether a hydrogen neighbour was already taken from this atom.
bool step_allowed(TreeControl *tc, zkit_atom *cur, zkit_bond *b, zkit_atom *c, uint32_t mask,
                  bool hseen) {
    if (!c || c == tc->exclatom || c == cur || marked(c, mask)) return false;
    if ((tc->flags & TREE_HTHIN) && hseen && geti(tc->elementpac, c) == 1) return false;
    // The callback runs before the depth test, so it also sees candidates that the depth limit
    // then refuses.
    if (tc->check && !tc->check(c, b, tc)) return false;
    // tc->level is here the level the candidate would get. With maxdepth 2 the start (0) and its
    // neighbours (1) are taken and level 2 is refused; 0 and 1 both leave the start alone, and a
    // negative value sets no limit.
    if (tc->maxdepth >= 0 && tc->level >= tc->maxdepth) return false;
    return true;
}

// Whether a store callback that refused its atom could not store its value
// (TREE_STOREFAILED): the traversal stops and fails then.
inline bool store_failed(const TreeControl *tc) { return (tc->flags & TREE_STOREFAILED) != 0; }

bool bond_usable(TreeControl *tc, zkit_bond *b) {
    return b && b != tc->exclbond && ZBbondPassesMask(b, tc->bondmask, &tc->btypepac);
}

// Appends e to v: false, with error 1, when v finds no room for it.
template <class T>
bool push(std::vector<T> &v, const T &e, ErrorFuncP ef) {
    try {
        v.push_back(e);
        return true;
    } catch (...) {
        zkit::report_exception("ZBtraverseAtomTree", ef);
        return false;
    }
}

// One atom on the current path. bi and ai say where its scan resumes; savedbond and savedprev keep
// the control's bond and prevatom from before the step to a child, to be put back when that child
// is done.
struct DFrame {
    zkit_atom *atom;
    uint32_t bi, ai;
    bool hseen;
    zkit_bond *savedbond;
    zkit_atom *savedprev;
};

// Depth-first walk in preorder. When tc->level is not 0 on entry, the caller's start, bond and
// prevatom are kept, and the first atom is stored with tc->bond as the bond that led to it.
int depth_first(zkit_atom *atom, TreeControl *tc, uint32_t mask) {
    const bool root = tc->level == 0;
    if (root) {
        tc->bond = nullptr;
        tc->prevatom = nullptr;
        tc->start = atom;
        if (tc->atompath) tc->atompath[0] = atom;
    }
    // The mark is set before the store call, and a refused atom keeps it unless TREE_UNMARK is
    // set, so it is not offered again from another neighbour. nvisited counts refused atoms too.
    auto visit = [&](zkit_atom *a, zkit_bond *b) {
        tc->nvisited++;
        mark(a, mask);
        if (tc->store && !tc->store(a, b, tc)) {
            if (tc->flags & TREE_UNMARK) unmark(a, mask);
            return false;
        }
        return true;
    };
    // A refusal of the first atom is an ordinary pruning and gives 1; only a failed store gives 0.
    if (!visit(atom, root ? nullptr : tc->bond)) return store_failed(tc) ? 0 : 1;
    std::vector<DFrame> st;
    if (!push(st, DFrame{atom, 0, 0, false, nullptr, nullptr}, tc->errfunc)) return 0;
    // From here on tc->level is the level of the top frame's children: it rises with each push and
    // falls with each pop, which also makes it the index for atompath and bondpath.
    tc->level++;
    while (!st.empty()) {
        // This reference points into the vector and may dangle after a push, so the loop starts
        // over right after pushing and fetches it again.
        DFrame &f = st.back();
        zkit_atom *cur = f.atom;
        zkit_atom *c = nullptr;
        zkit_bond *b = nullptr;
        while (f.bi < cur->nabonds) {
            b = cur->bonds[f.bi];
            if (!bond_usable(tc, b) || f.ai >= b->nbatoms) {
                f.bi++;
                f.ai = 0;
                continue;
            }
            // ai moves on before the tests, so the scan resumes behind this atom once its subtree
            // is done.
            zkit_atom *x = b->atoms[f.ai++];
            if (!step_allowed(tc, cur, b, x, mask, f.hseen)) continue;
            c = x;
            break;
        }
        if (!c) {
            tc->level--;
            // With TREE_UNMARK only the atoms on the current path stay marked, so an atom can be
            // stored once per path. In a ring of three atoms a, b, c started at a, the stores are
            // a, b, c, then c, b.
            if (tc->flags & TREE_UNMARK) unmark(cur, mask);
            st.pop_back();
            if (!st.empty()) {
                DFrame &p = st.back();
                tc->bond = p.savedbond;
                tc->prevatom = p.savedprev;
                // Level 1 after a pop means that a whole branch of the start is finished.
                // TREE_BRANCHES then forgets its marks so that the next branch may enter the same
                // atoms; the start is marked again to keep branches from running through it, and
                // nvisited counts anew from 1.
                if (tc->level == 1 && (tc->flags & TREE_BRANCHES)) {
                    clear_list_marks(tc->atoms, mask);
                    mark(tc->start, mask);
                    tc->nvisited = 1;
                }
            }
            continue;
        }
        if ((tc->flags & TREE_HTHIN) && geti(tc->elementpac, c) == 1) f.hseen = true;
        // Saved before the overwrite: these describe how cur itself was reached.
        f.savedbond = tc->bond;
        f.savedprev = tc->prevatom;
        tc->bond = b;
        tc->prevatom = cur;
        if (tc->atompath) tc->atompath[tc->level] = c;
        if (tc->bondpath) tc->bondpath[tc->level] = b;
        if (visit(c, b)) {
            if (!push(st, DFrame{c, 0, 0, false, nullptr, nullptr}, tc->errfunc)) return 0;
            tc->level++;
            continue;
        }
        if (store_failed(tc)) return 0;
        // Pruned at c: as if its traversal returned at once.
        tc->bond = f.savedbond;
        tc->prevatom = f.savedprev;
        // A neighbour of the start that was pruned counts as a finished branch, so the same reset
        // applies.
        if (tc->level == 1 && (tc->flags & TREE_BRANCHES)) {
            clear_list_marks(tc->atoms, mask);
            mark(tc->start, mask);
            tc->nvisited = 1;
        }
    }
    return 1;
}

// A queued atom with the bond it was reached by and its number of steps from the start; key only
// orders the children of one parent.
struct QEntry {
    zkit_atom *atom;
    zkit_bond *bond;
    int32_t level;
    uint64_t key;
};

// Keys are compared as unsigned 64-bit values. An atom without a cell gets 0 and so sorts to the
// front.
uint64_t key_of(TreeControl *tc, zkit_atom *a) {
    if (!tc->keypac) return 0;
    PropValue *v = cell(*tc->keypac, a);
    return v ? v->u : 0;
}

// Breadth-first walk. Entries are never removed from the vector; qi is the head of the queue, and
// since children are appended behind all earlier entries, levels never decrease along it.
int breadth_first(zkit_atom *atom, TreeControl *tc, uint32_t mask) {
    std::vector<QEntry> q;
    if (!push(q, QEntry{atom, nullptr, 0, key_of(tc, atom)}, tc->errfunc)) return 0;
    tc->level = 0;
    tc->bond = nullptr;
    tc->prevatom = nullptr;
    tc->start = atom;
    if (tc->atompath) tc->atompath[0] = atom;
    tc->nvisited++;
    mark(atom, mask);
    if (tc->store && !tc->store(atom, nullptr, tc)) return store_failed(tc) ? 0 : 1;
    const bool sorted = (tc->flags & TREE_SORTED) != 0;
    for (size_t qi = 0; qi < q.size(); qi++) {
        zkit_atom *cur = q[qi].atom;
        tc->level = q[qi].level + 1;
        const size_t firstnew = q.size();
        bool hseen = false;
        for (uint32_t bi = 0; bi < cur->nabonds; bi++) {
            zkit_bond *b = cur->bonds[bi];
            if (!bond_usable(tc, b)) continue;
            for (uint32_t ai = 0; ai < b->nbatoms; ai++) {
                zkit_atom *c = b->atoms[ai];
                if (!step_allowed(tc, cur, b, c, mask, hseen)) continue;
                // Thinning follows the order of discovery even in a sorted walk, so the key has no
                // say in which hydrogen is kept.
                if ((tc->flags & TREE_HTHIN) && geti(tc->elementpac, c) == 1) hseen = true;
                if (tc->level > tc->deepest) tc->deepest = tc->level;
                tc->nvisited++;
                tc->bond = b;
                tc->prevatom = cur;
                // Unsorted, a child is marked and stored when found, and a refused one is not
                // queued, so nothing is reached through it. Sorted, marking and storing wait until
                // all children of cur are known and in order.
                if (!sorted) {
                    mark(c, mask);
                    if (tc->store && !tc->store(c, b, tc)) {
                        if (store_failed(tc)) return 0;
                        continue;
                    }
                }
                // Without a key property the atom's position in its bond serves as key. If cur has
                // the bonds (x, cur), (cur, y), (z, cur), the keys are 0, 1, 0 and the sorted
                // order is x, z, y.
                uint64_t key = tc->keypac ? key_of(tc, c) : static_cast<uint64_t>(ai);
                if (!push(q, QEntry{c, b, tc->level, key}, tc->errfunc)) return 0;
                // The entry vector may have moved; cur stays valid (an atom).
            }
        }
        // Only the children just added by cur are sorted, which keeps the level order of the
        // queue; the stable sort leaves equal keys in order of discovery.
        if (sorted && q.size() > firstnew) {
            std::stable_sort(q.begin() + static_cast<long>(firstnew), q.end(),
                             [](const QEntry &x, const QEntry &y) { return x.key < y.key; });
            for (size_t k = firstnew; k < q.size(); k++) {
                mark(q[k].atom, mask);
                if (tc->store) {
                    tc->bond = q[k].bond;
                    tc->prevatom = cur;
                    if (globcontrol.tracemask & kTraceRing)
                        ZBtrace(static_cast<uint32_t>(kTraceRing), 0,
                                "call store function for atom %ld in level %d",
                                label_of(q[k].atom), static_cast<int>(q[k].level));
                    // A refusal here ends the whole traversal with 0, unlike the unsorted case,
                    // where it prunes one atom.
                    if (!tc->store(q[k].atom, q[k].bond, tc)) return 0;
                }
            }
        }
    }
    return 1;
}

}  // namespace

extern "C" {

// Prepares the given control, or a newly allocated one when tc is null, and returns null on
// failure. A given control is zeroed first, so optional fields such as maxdepth, keypac, atompath
// and bondpath have to be set after this call.
TreeControl *ZBsetupTreeControl(TreeControl *tc, zkit_control *atoms, TreeStoreFunc store,
                                void *data, TreeCheckFunc check, int propcode, int flags,
                                ErrorFuncP ef) {
    if (!atoms) return nullptr;
    if (!tc) {
        tc = static_cast<TreeControl *>(ZBcalloc(sizeof(TreeControl)));
        if (!tc) {
            ZBerror(ef, 1);
            return nullptr;
        }
        tc->flags = static_cast<uint32_t>(flags) | TREE_ALLOCATED;
    } else {
        std::memset(tc, 0, sizeof *tc);
        tc->flags = static_cast<uint32_t>(flags);
    }
    // Must come before the first step that can fail: the zeroed field would otherwise read as slot
    // 0, and the cleanup would release a slot that was never reserved.
    tc->bitslot = -1;
    tc->maxdepth = -1;
    tc->deepest = 0;
    tc->atoms = atoms;
    ZBinitPac(&tc->btypepac, ef);
    ZBinitPac(&tc->elementpac, ef);
    ZBinitPac(&tc->extrapac, ef);
    auto *major = atoms->father;
    if (!major || !ZBneed(kB_TYPE, major, 0, ef, &tc->btypepac) ||
        ((flags & TREE_HTHIN) && !ZBneed(kA_ELEMENT, major, 0, ef, &tc->elementpac)) ||
        (propcode && !ZBneed(static_cast<PropArg>(propcode), major, 0, ef, &tc->extrapac))) {
        ZBcleanupTreeControl(tc);
        return nullptr;
    }
    tc->store = store;
    tc->check = check;
    tc->bondmask = static_cast<uint32_t>(globcontrol.connbondtypes);
    tc->data = data;
    tc->bitslot = ZBreserveBitSlot(atoms, nullptr);
    if (tc->bitslot < 0) {
        ZBcleanupTreeControl(tc);
        return nullptr;
    }
    tc->level = 0;
    tc->scratch = pv_null;
    tc->errfunc = ef;
    tc->bond = nullptr;
    tc->prevatom = nullptr;
    tc->start = nullptr;
    tc->nvisited = tc->counter1 = tc->counter2 = 0;
    return tc;
}

// Path arrays are freed only along with a control that setup allocated, so arrays attached to such
// a control must suit ZBfree; those of a caller's own control stay with the caller.
int ZBcleanupTreeControl(TreeControl *tc) {
    if (!tc) return 1;
    if (tc->bitslot >= 0) ZBreleaseBitSlot(tc->atoms, tc->bitslot);
    // Keeps a second cleanup of a caller's own control from releasing the slot twice.
    tc->bitslot = -1;
    if (tc->flags & TREE_ALLOCATED) {
        ZBfree(tc->atompath);
        ZBfree(tc->bondpath);
        ZBfree(tc);
    }
    return 1;
}

int ZBtraverseAtomTree(zkit_atom *atom, TreeControl *tc) {
    if (!atom || !tc || tc->bitslot < 0 || tc->bitslot > 31) return 0;
    const uint32_t mask = 1u << tc->bitslot;
    // A failure flag left from an earlier run would turn an ordinary refusal in this one into a
    // failure. Marks and nvisited are not reset: atoms still marked from an earlier run with this
    // control are not entered again.
    tc->flags &= ~TREE_STOREFAILED;
    if (tc->flags & TREE_BFS) return breadth_first(atom, tc, mask);
    return depth_first(atom, tc, mask);
}

// Store callback that writes tc->scratch into each atom's cell of the property whose access is in
// tc->data. An atom without a cell is passed over and the walk goes on.
int ZBsimpleStoreTreeFunc(zkit_atom *atom, zkit_bond *, TreeControl *tc) {
    auto *pac = static_cast<PropAccessP>(tc ? tc->data : nullptr);
    if (!pac || !pac->ps) return 1;
    PropValue *c = cell(*pac, atom);
    if (!c) return 1;
    const PropValueType t = pac->ps->pvtype;
    if (t == P_BOOL || t == P_BYTE || t == P_SHORT || t == P_INT) {
        c->l = tc->scratch.l;  // plain numbers: the copy is the value
        return 1;
    }
    ContextP ctx = pac->ctl && pac->ctl->father ? pac->ctl->father->context : nullptr;
    // (a copy that could not be made leaves the cell null: the traversal
    // fails, error 1, instead of going on with atoms left without the value)
    if (!ZBreplacePropValue(c, &tc->scratch, pac->ps, -1, 1, 0, ctx, tc->errfunc)) {
        // Error 1 is raised only if it is not already the last error, so it is not reported twice.
        if (ZBgetLastErrorPtr(0, nullptr) != 1) ZBerror(tc->errfunc, 1);
        tc->flags |= TREE_STOREFAILED;
        return 0;
    }
    return 1;
}

// Store callback that copies tc->scratch to atoms whose property in tc->data is nonzero. A zero
// refuses the atom, which confines the walk to the connected region of nonzero atoms around the
// start.
int ZBmarkScratchTreeFunc(zkit_atom *atom, zkit_bond *, TreeControl *tc) {
    auto *pac = static_cast<PropAccessP>(tc ? tc->data : nullptr);
    if (!pac) return 1;
    if (geti(*pac, atom) == 0) return 0;
    atom->scratch = tc->scratch;
    return 1;
}

}  // extern "C"

namespace {

// Returns -1 when b can be reached from a other than by a direct step, else the number of atoms
// reached, a included. In a ring a, b, c the step from a to b is skipped, c is counted, and b met
// from c gives -1; for a lone bond a-b the result is 1. The scratch cells of the whole list are
// overwritten.
int reachable(zkit_atom *a, zkit_atom *b, uint32_t mask, PropAccessP btypepac) {
    zkit_control *list = a->control;
    for (zkit_chemobj *o = list ? list->first : nullptr; o; o = o->next) o->scratch = pv_null;
    // Scratch holds the number of steps plus one, so that 0 can mean not yet seen.
    a->scratch.l = 1;
    std::vector<zkit_atom *> q;
    q.push_back(a);
    int count = 1;
    for (size_t qi = 0; qi < q.size(); qi++) {
        zkit_atom *cur = q[qi];
        for (uint32_t i = 0; i < cur->nabonds; i++) {
            zkit_bond *bd = cur->bonds[i];
            if (!bd) continue;
            // A mask of 0 lets every bond through; a nonzero mask without a type access lets none
            // through.
            if (mask && !(btypepac && (static_cast<uint32_t>(geti(*btypepac, bd)) & mask)))
                continue;
            for (uint32_t j = 0; j < bd->nbatoms; j++) {
                zkit_atom *n = bd->atoms[j];
                if (!n || n == cur || n->scratch.l) continue;
                if (n == b) {
                    // b stays unnumbered here, so a later meeting from another atom is still
                    // noticed.
                    if (cur == a) continue;
                    return -1;
                }
                n->scratch.l = cur->scratch.l + 1;
                count++;
                if (n->nabonds) q.push_back(n);
            }
        }
    }
    return count;
}

// Fewest normal bonds between a and b: 0 for the same atom, -1 when either is null, no path exists
// or the bond types cannot be had.
int distance(zkit_atom *a, zkit_atom *b, ErrorFuncP ef) {
    if (!a || !b) return -1;
    if (a == b) return 0;
    zkit_control *list = a->control;
    if (!list || !list->father) return -1;
    PropAccess bt;
    ZBinitPac(&bt, ef);
    if (!ZBneed(kB_TYPE, list->father, 0, ef, &bt)) return -1;
    // Distances by atom; the search never walks more than the atom count.
    std::unordered_map<const zkit_atom *, int> dist;
    dist.reserve(64);
    std::vector<zkit_atom *> q;
    q.push_back(a);
    dist[a] = 0;
    for (size_t qi = 0; qi < q.size(); qi++) {
        zkit_atom *cur = q[qi];
        int d = dist[cur];
        for (uint32_t i = 0; i < cur->nabonds; i++) {
            zkit_bond *bd = cur->bonds[i];
            if (!bd || !(geti(bt, bd) & kBondNormal)) continue;
            zkit_atom *n = ZBfindOtherBondAtom(bd, cur);
            if (!n || dist.count(n)) continue;
            // Atoms leave the queue in order of distance, so the first meeting with b is a
            // shortest path. In a chain a-x-b, x gets 1 and b is met from it at 2.
            if (n == b) return d + 1;
            dist[n] = d + 1;
            q.push_back(n);
        }
    }
    return -1;
}

}  // namespace

extern "C" {

int ZBatomIsReachable(zkit_atom *a, zkit_atom *b, uint32_t mask, PropAccessP btypepac) {
    // The search itself gives -1 or at least 1, so this 0 cannot be mistaken for one of its
    // answers.
    if (!a) return 0;
    return zkit::guarded_entry("ZBatomIsReachable", nullptr, 0,
                               [&] { return reachable(a, b, mask, btypepac); });
}

int ZBminimumTopoDistance(zkit_atom *a, zkit_atom *b, ErrorFuncP ef) {
    return zkit::guarded_entry("ZBminimumTopoDistance", ef, -1, [&] { return distance(a, b, ef); });
}

}  // extern "C"
