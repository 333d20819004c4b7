// The ordered value index: a red-black tree of the values of one property,
// each paired with a row number.
//
// Every index has its own sentinel (a black node whose key is NULL): the
// deletion repair writes the sentinel's parent link, so a sentinel shared by
// all indexes would let two threads working on two indexes corrupt each
// other.  A node is recognised as a sentinel by its NULL key, which lets the
// neighbour functions and relocation work from a node alone.
#include <cstddef>

#include "zorbek.h"

namespace {

// A real node must never carry a NULL key, or the neighbour steps would stop at it as if the tree
// ended there.
inline bool is_nil(const rbnode *n) { return !n || !n->key; }

// The order of the tree rests on this call alone, so pvtype and cmpflags must not change while the
// tree holds nodes; searches would then descend on the wrong side.
int compare(const PropNodeTree *t, PropValueP a, PropValueP b) {
    return ZBcomparePropValues(a, b, t->pvtype, static_cast<uint32_t>(t->cmpflags), 0, 0, 0,
                               t->errfunc);
}

// The sentinel lies inside the tree structure and nodes point to its address, so a tree in use
// cannot be copied or moved by value. Its links to itself let code read past a missing child or
// the root's parent without a test.
void reset_sentinel(PropNodeTree *t) {
    t->nil = rbnode{};
    t->nil.color = RB_BLACK;
    t->nil.left = t->nil.right = t->nil.up = &t->nil;
    t->root = &t->nil;
}

// The two sides of a node as member pointers, so that each repair is written
// once for a left-hand case and mirrored by swapping the sides.
using Side = rbnode *rbnode::*;
constexpr Side kLeft = &rbnode::left, kRight = &rbnode::right;

// Turns x down towards side a; its child on the other side b rises.
void rotate(PropNodeTree *t, rbnode *x, Side a, Side b) {
    rbnode *nil = &t->nil, *y = x->*b;
    // The subtree that changes parent holds values between x and y, so hanging it on x's b side
    // keeps the sorted order. The child y must be a real node.
    x->*b = y->*a;
    if (y->*a != nil) (y->*a)->up = x;
    y->up = x->up;
    if (x->up == nil)
        t->root = y;
    else if (x == x->up->*a)
        x->up->*a = y;
    else
        x->up->*b = y;
    y->*a = x;
    x->up = y;
}

void insert_fixup(PropNodeTree *t, rbnode *z) {
    // A new red node can only clash with a red parent. The root is black, so a red parent has a
    // real grandparent; when z climbs to the root, the black sentinel above it ends the loop.
    while (z->up->color == RB_RED) {
        rbnode *g = z->up->up;
        // a: the side of the parent under the grandparent.
        const Side a = z->up == g->left ? kLeft : kRight, b = a == kLeft ? kRight : kLeft;
        rbnode *u = g->*b;
        if (u->color == RB_RED) {
            z->up->color = RB_BLACK;
            u->color = RB_BLACK;
            g->color = RB_RED;
            z = g;
            continue;
        }
        // An inner grandchild is first turned to the outside; otherwise the last rotation would
        // leave two red nodes one below the other.
        if (z == z->up->*b) {
            z = z->up;
            rotate(t, z, a, b);
        }
        z->up->color = RB_BLACK;
        z->up->up->color = RB_RED;
        rotate(t, z->up->up, b, a);
    }
    t->root->color = RB_BLACK;
}

// The paths through x are one black node short, and the loop passes that lack upwards or settles
// it by rotation. x may be the sentinel, so its up link must be set before the call.
void delete_fixup(PropNodeTree *t, rbnode *x) {
    while (x != t->root && x->color == RB_BLACK) {
        // a: the side of x under its parent; w its sibling.
        const Side a = x == x->up->left ? kLeft : kRight, b = a == kLeft ? kRight : kLeft;
        rbnode *w = x->up->*b;
        // A red sibling is turned above the parent, which gives x a black sibling, as the cases
        // below assume.
        if (w->color == RB_RED) {
            w->color = RB_BLACK;
            x->up->color = RB_RED;
            rotate(t, x->up, a, b);
            w = x->up->*b;
        }
        if ((w->*a)->color == RB_BLACK && (w->*b)->color == RB_BLACK) {
            w->color = RB_RED;
            x = x->up;
            continue;
        }
        if ((w->*b)->color == RB_BLACK) {
            (w->*a)->color = RB_BLACK;
            w->color = RB_RED;
            rotate(t, w, b, a);
            w = x->up->*b;
        }
        w->color = x->up->color;
        x->up->color = RB_BLACK;
        (w->*b)->color = RB_BLACK;
        rotate(t, x->up, a, b);
        x = t->root;
    }
    x->color = RB_BLACK;
}

void free_node(PropNodeTree *t, rbnode *n) {
    // A key that points at the node's own pv marks a copy made by the tree, which is released
    // here. Any other key belongs to the caller and is left alone.
    if (n->key == &n->pv) ZBfreePropValue(&n->pv, t->pvtype, t->context, t->errfunc);
    ZBfree(n);
}

// Post-order; the depth is the tree's height, logarithmic in its size.
void destroy(PropNodeTree *t, rbnode *n) {
    if (n == &t->nil) return;
    destroy(t, n->left);
    destroy(t, n->right);
    free_node(t, n);
}

// The equal node, or NULL with the last node visited and the last result.
rbnode *locate(PropNodeTree *t, PropValueP value, rbnode **last, int *lastcmp) {
    rbnode *n = t->root, *p = &t->nil;
    int c = 0;
    while (n != &t->nil) {
        p = n;
        c = compare(t, value, n->key);
        if (c == 0) return n;
        n = c < 0 ? n->left : n->right;
    }
    // Written only on a miss, these two tell where the value would hang: left of last when lastcmp
    // is negative, else right. For an empty tree last is the sentinel.
    if (last) *last = p;
    if (lastcmp) *lastcmp = c;
    return nullptr;
}

rbnode *leftmost(rbnode *n) {
    while (!is_nil(n->left)) n = n->left;
    return n;
}

rbnode *rightmost(rbnode *n) {
    while (!is_nil(n->right)) n = n->right;
    return n;
}

void walk(PropNodeTree *t, rbnode *n, PropTreeWalkFunc cb, int depth) {
    if (n == &t->nil) return;
    // A leaf is reported once, with 0. An inner node is reported three times: 1 before its left
    // subtree, 2 between the two and 3 after the right one, even if one side is empty. Sorted
    // order is thus the calls with 0 or 2.
    if (n->left == &t->nil && n->right == &t->nil) {
        cb(n->key, 0, depth, t);
        return;
    }
    cb(n->key, 1, depth, t);
    walk(t, n->left, cb, depth + 1);
    cb(n->key, 2, depth, t);
    walk(t, n->right, cb, depth + 1);
    cb(n->key, 3, depth, t);
}

}  // namespace

extern "C" {

// A tree passed in is overwritten without freeing anything, so it must not hold nodes. The
// reference taken on ps is given back by ZBdeletePropNodeTree.
PropNodeTree *ZBinitPropNodeTree(PropNodeTree *tree, PropDefinitionP ps, int pvtype,
                                 uint64_t cmpflags, int storedup, ContextP ctx, ErrorFuncP ef) {
    int allocated = 0;
    if (!tree) {
        tree = static_cast<PropNodeTree *>(ZBcalloc(sizeof(PropNodeTree)));
        if (!tree) {
            ZBerror(ef, 1);
            return nullptr;
        }
        allocated = 1;
    }
    *tree = PropNodeTree{};
    tree->ps = ps;
    tree->pvtype = static_cast<PropValueType>(pvtype);
    tree->cmpflags = cmpflags;
    tree->allocated = allocated;
    tree->storedup = storedup ? 1 : 0;
    tree->errfunc = ef;
    tree->context = ctx;
    reset_sentinel(tree);
    if (ps) ZBincrPropRefcount(ps);
    return tree;
}

void ZBdeletePropNodeTree(PropNodeTree *tree) {
    if (!tree) return;
    // The nodes go before the definition's reference and the structure, because freeing their
    // values still uses the tree's type, context and error function.
    if (tree->root) destroy(tree, tree->root);
    if (tree->ps) ZBdecrPropRefcount(tree->ps);
    if (tree->allocated) {
        ZBfree(tree);
        return;
    }
    *tree = PropNodeTree{};
    reset_sentinel(tree);
}

PropNodeP ZBpropTreeSearch(PropValueP value, PropNodeTree *tree, int row, int *inserted) {
    if (inserted) *inserted = 0;
    if (!tree || !value || !tree->root) return nullptr;
    rbnode *last = nullptr;
    int c = 0;
    // Equal values are not stored twice: the existing node comes back with its old row, the given
    // row is ignored and *inserted stays 0.
    if (rbnode *eq = locate(tree, value, &last, &c)) return eq;
    rbnode *z = static_cast<rbnode *>(ZBcalloc(sizeof(rbnode)));
    if (!z) {
        ZBerror(tree->errfunc, 1);
        return nullptr;
    }
    if (tree->storedup) {
        z->pv = ZBdupPropValue(value, tree->pvtype, tree->ps, tree->context, tree->errfunc);
        z->key = &z->pv;
    } else {
        // Without storedup the node only borrows the caller's value, which must stay in place and
        // unchanged for as long as the node exists.
        z->key = value;
    }
    z->row = row;
    z->left = z->right = &tree->nil;
    z->up = last;
    z->color = RB_RED;
    if (last == &tree->nil)
        tree->root = z;
    else if (c < 0)
        last->left = z;
    else
        last->right = z;
    tree->nnodes++;
    insert_fixup(tree, z);
    if (inserted) *inserted = 1;
    return z;
}

PropNodeP ZBpropTreeFind(PropValueP value, PropNodeTree *tree) {
    if (!tree || !value || !tree->root) return nullptr;
    return locate(tree, value, nullptr, nullptr);
}

PropNodeP ZBpropTreeSuccessor(PropNodeP n) {
    if (is_nil(n)) return n;
    if (!is_nil(n->right)) return leftmost(n->right);
    rbnode *p = n->up;
    while (!is_nil(p) && n == p->right) {
        n = p;
        p = p->up;
    }
    // Past the largest value this is the tree's sentinel, not NULL, so callers test the key. With
    // 20 as root over 10 and 30, the climb from 30 passes 20 and ends at the sentinel.
    return p;
}

PropNodeP ZBpropTreePredecessor(PropNodeP n) {
    if (is_nil(n)) return n;
    if (!is_nil(n->left)) return rightmost(n->left);
    rbnode *p = n->up;
    while (!is_nil(p) && n == p->left) {
        n = p;
        p = p->up;
    }
    return p;
}

PropNodeP ZBpropTreeLookup(int mode, PropValueP value, PropNodeTree *tree) {
    if (!tree || !tree->root) return nullptr;
    if (mode == 7) return tree->root == &tree->nil ? &tree->nil : leftmost(tree->root);
    if (mode == 8) return tree->root == &tree->nil ? &tree->nil : rightmost(tree->root);
    if (mode < 0 || mode > 6 || !value) return nullptr;
    rbnode *last = &tree->nil;
    int c = 0;
    rbnode *eq = locate(tree, value, &last, &c);
    rbnode *r = nullptr;
    // On a hit, 0 to 2 give the node itself, 3 and 6 its predecessor, 4 and 5 its successor. On a
    // miss, 1 and 4 give the next larger value, 2 and 3 the next smaller, and the rest NULL. Among
    // 10, 20 and 30 with 20 as root, 25 ends at 30 with c negative: mode 1 returns 30, mode 2
    // steps back to 20.
    if (eq) {
        switch (mode) {
        case 0:
        case 1:
        case 2: r = eq; break;
        case 3:
        case 6: r = ZBpropTreePredecessor(eq); break;
        default: r = ZBpropTreeSuccessor(eq); break;
        }
    } else if (last != &tree->nil) {
        switch (mode) {
        case 1:
        case 4: r = c < 0 ? last : ZBpropTreeSuccessor(last); break;
        case 2:
        case 3: r = c > 0 ? last : ZBpropTreePredecessor(last); break;
        default: r = nullptr; break;
        }
    }
    return is_nil(r) ? nullptr : r;
}

int ZBpropTreeDelete(PropValueP value, PropNodeTree *tree, int row) {
    if (!tree || !value || !tree->root) return 0;
    rbnode *nil = &tree->nil;
    rbnode *z = locate(tree, value, nullptr, nullptr);
    // A row of 0 or more must match the node's row, or nothing is deleted; a negative row accepts
    // any.
    if (!z || (row >= 0 && z->row != row)) return 0;
    rbnode *y = (z->left == nil || z->right == nil) ? z : leftmost(z->right);
    rbnode *x = y->left != nil ? y->left : y->right;
    // Done even when x is the sentinel, since delete_fixup finds the sibling through this link.
    x->up = y->up;
    if (y->up == nil)
        tree->root = x;
    else if (y == y->up->left)
        y->up->left = x;
    else
        y->up->right = x;
    // With two children it is the successor's node y that is unlinked and freed, after z has taken
    // over its value and row. Deleting 20 from the root over 10 and 30 leaves the root node
    // holding 30. Node pointers and open cursors must therefore not be used across a deletion.
    // Copied values are exchanged as contents, so that each key keeps pointing at its own pv.
    if (y != z) {
        if (y->key == &y->pv) {
            const PropValue tmp = y->pv;
            y->pv = z->pv;
            z->pv = tmp;
        } else {
            PropValueP tmp = y->key;
            y->key = z->key;
            z->key = tmp;
        }
        z->row = y->row;
    }
    if (y->color == RB_BLACK) delete_fixup(tree, x);
    // The sentinel's links are no data: leave it as it was made.
    nil->up = nil->left = nil->right = nil;
    nil->color = RB_BLACK;
    free_node(tree, y);
    tree->nnodes--;
    return 1;
}

void ZBpropTreeWalk(PropNodeTree *tree, PropTreeWalkFunc callback) {
    if (!tree || !callback || !tree->root) return;
    walk(tree, tree->root, callback, 0);
}

PropNodeList *ZBopenNodeList(PropNodeTree *tree) {
    if (!tree) return nullptr;
    PropNodeList *l = static_cast<PropNodeList *>(ZBcalloc(sizeof(PropNodeList)));
    if (!l) {
        ZBerror(tree->errfunc, 1);
        return nullptr;
    }
    l->tree = tree;
    l->next = (!tree->root || is_nil(tree->root)) ? nullptr : leftmost(tree->root);
    return l;
}

PropNodeP ZBreadNodeList(PropNodeList *cursor) {
    if (!cursor || !cursor->next) return nullptr;
    rbnode *n = cursor->next;
    rbnode *s = ZBpropTreeSuccessor(n);
    // The sentinel is turned into NULL here, so the next read ends the list.
    cursor->next = is_nil(s) ? nullptr : s;
    return n;
}

void ZBcloseNodeList(PropNodeList *cursor) { ZBfree(cursor); }

void ZBpropTreeRelocate(PropNodeP node, ptrdiff_t offset) {
    if (!offset) return;
    // For use after the block of borrowed values has moved by offset bytes. Keys that point at the
    // node's own pv are skipped, as the nodes have not moved. Right links are followed by the loop
    // and left ones by recursion, so starting below the root shifts that subtree only.
    for (rbnode *n = node; !is_nil(n); n = n->right) {
        if (n->key != &n->pv) n->key = reinterpret_cast<PropValueP>(reinterpret_cast<char *>(n->key) + offset);
        ZBpropTreeRelocate(n->left, offset);
    }
}

}  // extern "C"
