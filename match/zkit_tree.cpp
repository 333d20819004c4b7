// Feature and query trees: the node record's structural operations (create,
// link, unlink, merge, find, number, compare, copy, free), secondary links,
// the builders the SMARTS parser and the query code use, and the
// comparison, duplication, default and free operations of the two tree
// value types.
//
// Walks over a tree are iterative with an explicit stack: a query tree
// built from a long SMARTS expression can be deeper than the C stack.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <strings.h>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "include/zorbek.h"
#include "match/zkit_tree_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kNoMemory = 1;
constexpr int kNotImplemented = 24;

bool blank(const char *s) { return !strnonempty(s); }

void free_string(char **s, ContextP ctx) {
    if (*s) ZBcontextFree(*s, ctx);
    *s = nullptr;
}

// The default name of a new child: the lowest decimal name no primary
// child of the parent has (its child count while nothing was removed).
std::string default_name(const char *name, FeatureTreeP parent) {
    if (!blank(name)) return name;
    return zktree::unused_name(parent);
}

bool secondary(const FeatureTreeP node, unsigned i) {
    return node->linkflags && (node->linkflags[i] & FTREE_LINK_SECONDARY);
}

// Grows a node's child arrays by one entry; false leaves them as they were.
bool grow_children(FeatureTreeP node) {
    const size_t n = node->nchildren + 1u;
    auto *children = static_cast<FeatureTreeP *>(ZBrealloc(node->children, n * sizeof(FeatureTreeP)));
    if (!children) return false;
    node->children = children;
    auto *flags = static_cast<uint32_t *>(ZBrealloc(node->linkflags, n * sizeof(uint32_t)));
    if (!flags) return false;
    node->linkflags = flags;
    return true;
}

void remove_child_at(FeatureTreeP node, unsigned i) {
    for (unsigned j = i + 1; j < node->nchildren; j++) {
        node->children[j - 1] = node->children[j];
        node->linkflags[j - 1] = node->linkflags[j];
    }
    node->nchildren--;
}

// Calls f(node) for node and every primary descendant in pre-order; f
// returning true stops the walk, and the node it stopped at is returned.
template <typename F>
FeatureTreeP preorder(FeatureTreeP top, F f) {
    if (!top) return nullptr;
    std::vector<FeatureTreeP> stack{top};
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (f(n)) return n;
        for (unsigned i = n->nchildren; i-- > 0;)
            if (!secondary(n, i) && n->children[i]) stack.push_back(n->children[i]);
    }
    return nullptr;
}

// Removes every secondary link in the tree under top that points to one
// of nodes (those of them that links point to), keeping the other children
// in their order.
void remove_links_into(FeatureTreeP top, const std::vector<FeatureTreeP> &nodes) {
    std::unordered_set<FeatureTreeP> targets;
    for (FeatureTreeP n : nodes)
        if (n->nsecondary) targets.insert(n);
    preorder(top, [&](FeatureTreeP n) {
        if (!n->linkflags) return false;  // no secondary links
        unsigned k = 0;
        for (unsigned i = 0; i < n->nchildren; i++) {
            FeatureTreeP c = n->children[i];
            if (c && secondary(n, i) && targets.count(c)) {
                c->nsecondary--;
                continue;
            }
            n->children[k] = c;
            n->linkflags[k] = n->linkflags[i];
            k++;
        }
        n->nchildren = k;
        return false;
    });
}

// Releases what one node holds and the node itself; its children are the
// caller's business.
void release_node(FeatureTreeP n, ErrorFuncP ef) {
    ContextP ctx = n->context;
    for (unsigned i = 0; i < n->nchildren; i++)
        if (secondary(n, i) && n->children[i]) n->children[i]->nsecondary--;
    ZBfree(n->children);
    ZBfree(n->linkflags);
    n->children = nullptr;
    n->linkflags = nullptr;
    if (n->ps) ZBdecrPropRefcount(n->ps);
    free_string(&n->penum, ctx);
    for (unsigned i = 0; i < n->nvalues; i++) ZBfreePropValue(&n->values[i], n->pvtype, ctx, ef);
    if (n->values) ZBcontextFree(n->values, ctx);
    free_string(&n->name, ctx);
    free_string(&n->alias, ctx);
    // The match record the matcher made at a structure node's first
    // evaluation.
    if (n->match) ZBfreeMatchInfo(n->match, 1);
    n->match = nullptr;
    if (n->ens) {
        ZBsetObjectDeletability(n->ens, 1, 0);
        ZBdestroyEns(n->ens, ef);
    }
    ZBcontextFree(n, ctx);
}

// What a failed builder hands back to its caller.
enum Keep { kKeepNothing = 0, kKeepValues = 1, kKeepChildren = 2 };

// Frees a node a builder made and could not finish; the caller's value and
// children stay the caller's where keep says so.
void abandon(FeatureTreeP node, int keep, ErrorFuncP ef) {
    if (keep & kKeepValues) node->nvalues = 0;
    if (keep & kKeepChildren) {
        for (unsigned i = 0; i < node->nchildren; i++)
            if (node->children[i]) node->children[i]->father = nullptr;
        node->nchildren = 0;
    }
    ZBrecursiveTreeFree(node, 0, ef);
}

// Names a node that a builder made and links it under the parent.
FeatureTreeP name_and_link(FeatureTreeP parent, FeatureTreeP node, const char *name, int keep,
                           ErrorFuncP ef) {
    const std::string nm = default_name(name, parent);
    node->name = ZBdupString(nm.c_str(), node->context);
    if (!node->name || (parent && !ZBlinkTree(parent, node, 0))) {
        ZBerror(ef, kNoMemory);
        abandon(node, keep, ef);
        return nullptr;
    }
    return node;
}

bool set_one_value(FeatureTreeP node, const PropValue *value, ErrorFuncP ef) {
    node->values = static_cast<PropValue *>(ZBcontextCalloc(sizeof(PropValue), node->context));
    if (!node->values) return ZBerror(ef, kNoMemory), false;
    node->values[0] = value ? *value : pv_null;
    node->nvalues = 1;
    return true;
}

// A new node's enumeration text (NULL for none) and one value (the
// caller's), then its name and link under the parent; the node abandoned
// where one of them fails.
FeatureTreeP finish_value_node(FeatureTreeP parent, FeatureTreeP n, const char *name, const char *penum,
                               const PropValue *value, ContextP context, ErrorFuncP ef) {
    if (penum && !(n->penum = ZBdupString(penum, context))) {
        ZBerror(ef, kNoMemory);
        abandon(n, kKeepValues, ef);
        return nullptr;
    }
    if (!set_one_value(n, value, ef)) {
        abandon(n, kKeepValues, ef);
        return nullptr;
    }
    return name_and_link(parent, n, name, kKeepValues, ef);
}

// The node with that element number counted from top, for secondary links.
FeatureTreeP secondary_target(FeatureTreeP parent, const char *rest) {
    FeatureTreeP top = ZBgetTreeRoot(parent);
    if (!top) return nullptr;
    int64_t number;
    if (*rest >= '0' && *rest <= '9') {
        number = std::strtoll(rest, nullptr, 10);
    } else {
        PropValue v = pv_null;
        v.tr.tr = top;
        number = ZBdecodeTreeIndex(&v, rest);
        if (number < 0) return nullptr;
    }
    if (number == 0) return top;
    int64_t left = number;
    return ZBfindSubtreeByIndex(top, &left);
}

FeatureTreeP link_secondary(FeatureTreeP parent, const char *name) {
    if (!parent) return nullptr;
    FeatureTreeP target = secondary_target(parent, name + 1);
    if (!target || !ZBlinkTree(parent, target, FTREE_LINK_SECONDARY)) return nullptr;
    return target;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// One node's own fields, as the comparison orders them.
int compare_fields(FeatureTreeP a, FeatureTreeP b, uint64_t flags) {
    if (a->type != b->type) return a->type < b->type ? -1 : 1;
    if (a->op != b->op) return a->op < b->op ? -1 : 1;
    const auto fa = static_cast<int64_t>(a->cmpflags), fb = static_cast<int64_t>(b->cmpflags);
    if (fa != fb) return fa < fb ? -1 : 1;
    if (a->pvtype != b->pvtype) return a->pvtype < b->pvtype ? -1 : 1;
    if (a->name != b->name) {
        if (!a->name) return -1;
        if (!b->name) return 1;
        if (int c = std::strcmp(a->name, b->name)) return sign(c);
    }
    // Fewer values, then fewer children, first: a total order.
    if (a->nvalues != b->nvalues) return a->nvalues < b->nvalues ? -1 : 1;
    if (a->nchildren != b->nchildren) return a->nchildren < b->nchildren ? -1 : 1;
    for (unsigned i = 0; i < a->nvalues; i++)
        if (int c = ZBcomparePropValues(&a->values[i], &b->values[i], a->pvtype,
                                        static_cast<uint32_t>(flags),
                                        static_cast<uint32_t>(flags >> 32), 0, 0, nullptr))
            return sign(c);
    return 0;
}

// A copy of one node's own fields (no children), or NULL.
FeatureTreeP copy_node(FeatureTreeP src, ContextP ctx, ErrorFuncP ef) {
    FeatureTreeP c = ZBcreateNewTreeElement(ctx, ef);
    if (!c) return nullptr;
    *c = *src;
    c->context = ctx;
    c->name = c->alias = c->penum = nullptr;
    c->values = nullptr;
    c->nvalues = 0;
    c->children = nullptr;
    c->linkflags = nullptr;
    c->nchildren = 0;
    c->nsecondary = 0;
    c->father = nullptr;
    c->copy = nullptr;
    c->match = nullptr;
    c->ens = nullptr;
    c->ps = nullptr;
    bool ok = (!src->name || (c->name = ZBdupString(src->name, ctx))) &&
              (!src->alias || (c->alias = ZBdupString(src->alias, ctx))) &&
              (!src->penum || (c->penum = ZBdupString(src->penum, ctx)));
    if (ok && src->ps) {
        c->ps = src->ps;
        ZBincrPropRefcount(c->ps);
    }
    if (ok && src->nvalues) {
        c->values = static_cast<PropValue *>(ZBcontextCalloc(src->nvalues * sizeof(PropValue), ctx));
        ok = c->values != nullptr;
        if (ok) {
            for (unsigned i = 0; i < src->nvalues; i++)
                c->values[i] = ZBdupPropValue(&src->values[i], src->pvtype, src->ps, ctx, ef);
            c->nvalues = src->nvalues;
        }
    }
    if (ok && src->ens) {
        c->ens = ZBdupEnsSimple(src->ens, nullptr, ef);
        ok = c->ens != nullptr;
        if (ok) ZBsetObjectDeletability(c->ens, 0, 0);
    }
    if (ok && src->nchildren) {
        c->children = static_cast<FeatureTreeP *>(ZBmalloc(src->nchildren * sizeof(FeatureTreeP)));
        c->linkflags = static_cast<uint32_t *>(ZBmalloc(src->nchildren * sizeof(uint32_t)));
        ok = c->children && c->linkflags;
    }
    if (!ok) {
        ZBerror(ef, kNoMemory);
        release_node(c, ef);
        return nullptr;
    }
    return c;
}

FeatureTreeP range_node(FeatureTreeP parent, const char *name, const char *text, PropArg prop,
                        int subfield, int negate, ContextP ctx, ErrorFuncP ef) {
    // (a number too large for the 32-bit value stands for the largest, no
    // atom having so many, instead of wrapping round to a small one)
    auto number = [](const char *s) {
        long v = std::strtol(s, nullptr, 10);
        if (v < 0) v = v == LONG_MIN ? LONG_MAX : -v;
        return v > INT32_MAX ? long{INT32_MAX} : v;
    };
    auto node = [&](FeatureTreeP under, const char *nm, long v, ComparisonMode op) {
        PropValue pv = pv_null;
        pv.l = v;
        return ZBappendQueryNode(under, nm, &pv, prop, subfield, op, ctx, ef);
    };
    const char *dash = std::strchr(text, '-');
    if (!dash) return node(parent, name, number(text), negate ? OP_NE : OP_EQ);
    if (dash == text) return node(parent, name, number(dash + 1), negate ? OP_GT : OP_LE);
    if (dash[1] == '\0') return node(parent, name, number(text), negate ? OP_LT : OP_GE);
    FeatureTreeP lo = node(nullptr, nullptr, number(text), negate ? OP_LT : OP_GE);
    FeatureTreeP hi = lo ? node(nullptr, nullptr, number(dash + 1), negate ? OP_GT : OP_LE)
                         : nullptr;
    if (!lo || !hi) {
        ZBrecursiveTreeFree(lo, 0, ef);
        return nullptr;
    }
    FeatureTreeP both = ZBappendLogicNode(parent, name, negate ? FTREE_OR : FTREE_AND, ctx, ef,
                                          lo, hi, static_cast<FeatureTreeP>(nullptr));
    if (!both) {
        ZBrecursiveTreeFree(lo, 0, ef);
        ZBrecursiveTreeFree(hi, 0, ef);
    }
    return both;
}

// The range text without one leading "{" and its trailing "}"s.
std::string range_body(const char *text) {
    std::string t = text ? text : "";
    if (!t.empty() && t[0] == '{') t.erase(0, 1);
    while (!t.empty() && t.back() == '}') t.pop_back();
    return t;
}

}  // namespace

namespace zktree {

std::string unused_name(FeatureTreeP parent) {
    if (!parent) return "0";
    // Names at or above the child count cannot all be taken: one of
    // 0..nchildren is free.
    const unsigned n = parent->nchildren;
    std::vector<bool> taken(n + 1u, false);
    for (unsigned i = 0; i < n; i++) {
        FeatureTreeP c = parent->children[i];
        if (!c || !c->name || secondary(parent, i)) continue;
        char *end = nullptr;
        const char *s = c->name;
        if (*s < '0' || *s > '9' || (s[0] == '0' && s[1])) continue;
        const unsigned long v = std::strtoul(s, &end, 10);
        if (*end == 0 && v <= n) taken[v] = true;
    }
    unsigned k = 0;
    while (taken[k]) k++;
    return std::to_string(k);
}

FeatureTreeP logic_node(FeatureTreeP parent, const char *name, FeatureTreeNodeType type,
                        FeatureTreeP const *children, size_t count, ContextP context,
                        ErrorFuncP ef) {
    FeatureTreeP n = ZBcreateNewTreeElement(context, ef);
    if (!n) return nullptr;
    n->type = type;
    bool ok = true;
    if (count) {
        n->children = static_cast<FeatureTreeP *>(ZBmalloc(count * sizeof(FeatureTreeP)));
        n->linkflags = static_cast<uint32_t *>(ZBmalloc(count * sizeof(uint32_t)));
        ok = n->children && n->linkflags;
    }
    for (size_t i = 0; ok && i < count; i++) {
        FeatureTreeP c = children[i];
        char digits[24];
        std::snprintf(digits, sizeof digits, "%u", n->nchildren);
        char *s = ZBdupString(digits, c->context);
        if (!s) {
            ok = false;
            break;
        }
        free_string(&c->name, c->context);
        c->name = s;
        c->father = n;
        c->depth = 1;
        n->children[n->nchildren] = c;
        n->linkflags[n->nchildren] = 0;
        n->nchildren++;
    }
    if (!ok) {
        // The children linked so far go back to the caller detached.
        ZBerror(ef, kNoMemory);
        abandon(n, kKeepChildren, ef);
        return nullptr;
    }
    return name_and_link(parent, n, name, kKeepChildren, ef);
}

}  // namespace zktree

extern "C" {

// ---- structure ------------------------------------------------------------------

FeatureTreeP ZBcreateNewTreeElement(ContextP context, ErrorFuncP ef) {
    auto *n = static_cast<FeatureTreeP>(ZBcontextCalloc(sizeof(featuretree), context));
    if (!n) {
        ZBerror(ef, kNoMemory);
        return nullptr;
    }
    n->context = context;
    n->subfield = -1;
    n->label = -1;
    ZBinitPacs(ef, &n->access, &n->btypeaccess, &n->atypeaccess, static_cast<PropAccessP>(nullptr));
    return n;
}

FeatureTreeP ZBgetTreeRoot(FeatureTreeP node) {
    while (node && node->father) node = node->father;
    return node;
}

int ZBlinkTree(FeatureTreeP parent, FeatureTreeP child, uint32_t linkflags) {
    if (!child) return 1;
    const bool sec = linkflags & FTREE_LINK_SECONDARY;
    if (!sec) child->father = parent;
    if (!parent) return 1;
    if (sec) child->nsecondary++;
    else child->depth = parent->depth + 1;
    if (!sec && child->name) {
        for (unsigned i = 0; i < parent->nchildren; i++) {
            FeatureTreeP old = parent->children[i];
            if (!old || !old->name || std::strcmp(old->name, child->name) != 0) continue;
            const bool oldsec = secondary(parent, i);
            parent->children[i] = child;
            parent->linkflags[i] = linkflags;
            if (oldsec) old->nsecondary--;
            else if (old != child) ZBrecursiveTreeFree(old, 0, nullptr);
            return 1;
        }
    }
    if (!grow_children(parent)) {
        if (sec) child->nsecondary--;
        return 0;
    }
    parent->children[parent->nchildren] = child;
    parent->linkflags[parent->nchildren] = linkflags;
    parent->nchildren++;
    return 1;
}

int ZBunlinkTree(FeatureTreeP node) {
    if (!node || !node->father) return 1;
    FeatureTreeP p = node->father;
    for (unsigned i = 0; i < p->nchildren; i++)
        if (p->children[i] == node && !secondary(p, i)) {
            remove_child_at(p, i);
            node->father = nullptr;
            return 1;
        }
    return 0;
}

int ZBmergeTree(PropValueP target, PropValueP source, ContextP, ErrorFuncP ef) {
    if (!target || !source) return 0;
    auto *top = static_cast<FeatureTreeP>(source->tr.tr);
    int ok = 1;
    if (!target->tr.tr) {
        target->tr.tr = top;
        if (!target->tr.type) target->tr.type = source->tr.type;
    } else if (top && !ZBlinkTree(static_cast<FeatureTreeP>(target->tr.tr), top, 0)) {
        ZBrecursiveTreeFree(top, 0, ef);
        ok = 0;
    }
    *source = pv_null;
    return ok;
}

namespace {

// ZBrecursiveTreeFree for a free whose lists could not be had: the same
// outcome without asking for memory, so that a tree never stays behind for
// want of it, in time linear in the tree.
//
// The nodes going are threaded in post-order through their copy pointers:
// each child entry is taken off its node's end once (the way back up kept
// in the fathers), and the secondary links from them go as they are met.
// Their fathers then point at top, which tells them from the rest of the
// tree (top's own primary children all go with it).  When links from the
// rest point into them, the rest is walked in pre-order, each node's
// primary children threaded from first to last through their copy
// pointers as it is entered (top left out), each pointer cleared again as
// the walk leaves its node; then the nodes go.
void free_without_memory(FeatureTreeP top, int unlink, ErrorFuncP ef) {
    FeatureTreeP root = ZBgetTreeRoot(top);
    FeatureTreeP list = nullptr;
    for (FeatureTreeP n = top; n;) {
        FeatureTreeP c = nullptr;
        while (n->nchildren && !c) {
            const unsigned i = --n->nchildren;
            FeatureTreeP x = n->children[i];
            n->children[i] = nullptr;
            if (!x) continue;
            if (secondary(n, i)) x->nsecondary--;
            else c = x;
        }
        if (c) {
            c->father = n;
            n = c;
            continue;
        }
        FeatureTreeP up = n == top ? nullptr : n->father;
        n->copy = list;
        list = n;
        n = up;
    }
    bool linked_into = false;
    for (FeatureTreeP m = list; m; m = m->copy) {
        if (m != top) m->father = top;
        linked_into = linked_into || m->nsecondary != 0;
    }
    auto going = [top](const FeatureTreeP c) { return c == top || c->father == top; };
    // The first primary child of v (top left out), the others threaded
    // after it.
    auto thread_children = [top](FeatureTreeP v) {
        FeatureTreeP first = nullptr, last = nullptr;
        for (unsigned i = 0; i < v->nchildren; i++) {
            FeatureTreeP c = v->children[i];
            if (!c || c == top || secondary(v, i)) continue;
            if (last) last->copy = c;
            else first = c;
            last = c;
        }
        if (last) last->copy = nullptr;
        return first;
    };
    if (linked_into && root != top) {
        for (FeatureTreeP v = root; v;) {
            unsigned k = 0;
            for (unsigned i = 0; i < v->nchildren; i++) {
                FeatureTreeP c = v->children[i];
                if (c && secondary(v, i) && going(c)) {
                    c->nsecondary--;
                    continue;
                }
                v->children[k] = c;
                v->linkflags[k] = v->linkflags[i];
                k++;
            }
            v->nchildren = k;
            if (FeatureTreeP c = thread_children(v)) {
                v = c;
                continue;
            }
            // Up to the first node with a sibling still to come.
            FeatureTreeP next = nullptr;
            while (v != root && !next) {
                next = v->copy;
                v->copy = nullptr;
                if (!next) v = v->father;
            }
            v = next;
        }
    }
    if (unlink) ZBunlinkTree(top);
    while (list) {
        FeatureTreeP m = list;
        list = m->copy;
        release_node(m, ef);
    }
}

}  // namespace

void ZBrecursiveTreeFree(FeatureTreeP node, int unlink, ErrorFuncP ef) try {
    if (!node) return;
    try {
        // Children before their parents: collect in pre-order, free in reverse.
        std::vector<FeatureTreeP> order;
        bool targets = false;
        preorder(node, [&](FeatureTreeP n) {
            order.push_back(n);
            targets = targets || n->nsecondary;
            return false;
        });
        // Secondary links to any node of the subtree are removed from the rest
        // of the tree first, while the tree is still whole, in one walk over it
        // for all of them.  The root is looked up only when a link has to go:
        // the walk up costs the node's depth.
        if (targets) remove_links_into(ZBgetTreeRoot(node), order);
        if (unlink) ZBunlinkTree(node);
        for (size_t i = order.size(); i-- > 0;) release_node(order[i], ef);
    } catch (const std::bad_alloc &) {
        // (nothing is freed before the lists are all had; links already
        // removed are gone in either way)
        free_without_memory(node, unlink, ef);
    }
} catch (...) {
    zkit::report_exception("ZBrecursiveTreeFree", ef);
}

int ZBtreeFree(PropValueP value, int64_t element, ContextP) {
    if (!value || !value->tr.tr) return 1;
    auto *top = static_cast<FeatureTreeP>(value->tr.tr);
    int64_t left = element;
    FeatureTreeP node = ZBfindSubtreeByIndex(top, &left);
    if (!node) return 0;
    if (element > 0) {
        ZBrecursiveTreeFree(node, 1, nullptr);
    } else {
        ZBrecursiveTreeFree(top, 0, nullptr);
        value->tr.tr = nullptr;
        value->tr.type = 0;
    }
    return 1;
}

void ZBsecondaryLinkRemoval(FeatureTreeP top, FeatureTreeP target) {
    if (!top || !target) return;
    preorder(top, [&](FeatureTreeP n) {
        for (unsigned i = n->nchildren; i-- > 0;)
            if (secondary(n, i) && n->children[i] == target) {
                remove_child_at(n, i);
                target->nsecondary--;
            }
        return false;
    });
}

int ZBcountSecondaryLinks(FeatureTreeP node) {
    int count = 0;
    preorder(node, [&](FeatureTreeP n) {
        for (unsigned i = 0; i < n->nchildren; i++)
            if (secondary(n, i)) count++;
        return false;
    });
    return count;
}

void ZBrecursiveTreeRestoration(FeatureTreeP node, int depth) {
    if (!node) return;
    node->depth = depth;
    preorder(node, [](FeatureTreeP n) {
        for (unsigned i = 0; i < n->nchildren; i++)
            if (!secondary(n, i) && n->children[i]) {
                n->children[i]->father = n;
                n->children[i]->depth = n->depth + 1;
            }
        return false;
    });
}

// ---- lookup and numbering ------------------------------------------------------------

FeatureTreeP ZBfindSubtreeByIndex(FeatureTreeP node, int64_t *element) {
    if (!node || !element) return nullptr;
    if (*element <= 0) return node;
    // Pre-order counting: every node entered takes one number.
    FeatureTreeP found = nullptr;
    bool first = true;
    preorder(node, [&](FeatureTreeP n) {
        if (first) {
            first = false;
            return false;
        }
        if (--*element <= 0) {
            found = n;
            return true;
        }
        return false;
    });
    return found;
}

FeatureTreeP ZBfindSubtreeByName(FeatureTreeP node, const char *path) try {
    if (!node || !path) return nullptr;
    // (node, offset of the rest of the path) pairs, children in order.
    std::vector<std::pair<FeatureTreeP, size_t>> stack{{node, 0}};
    const size_t len = std::strlen(path);
    while (!stack.empty()) {
        const FeatureTreeP n = stack.back().first;
        const size_t at = stack.back().second;
        stack.pop_back();
        const char *dot = std::strchr(path + at, '.');
        const size_t end = dot ? static_cast<size_t>(dot - path) : len;
        const size_t clen = end - at;
        if (clen == 0) continue;
        auto prefix = [&](const char *s) { return s && strncasecmp(s, path + at, clen) == 0; };
        if (!prefix(n->name) && !prefix(n->alias)) continue;
        if (!dot) return n;
        for (unsigned i = n->nchildren; i-- > 0;)
            if (!secondary(n, i) && n->children[i]) stack.push_back({n->children[i], end + 1});
    }
    return nullptr;
} catch (...) {
    zkit::report_exception("ZBfindSubtreeByName", nullptr);
    return nullptr;
}

FeatureTreeP ZBfindSubtreeByLabel(FeatureTreeP node, long label) {
    return preorder(node, [label](FeatureTreeP n) { return n->label == label; });
}

long ZBnumberTreeElements(FeatureTreeP node, long first, FeatureTreeP wanted, long *out) {
    long n = first - 1;
    preorder(node, [&](FeatureTreeP t) {
        t->index = ++n;
        if (t == wanted && out) *out = n;
        return false;
    });
    return node ? n : first;
}

long ZBgetTreeIndexFromPointer(FeatureTreeP top, FeatureTreeP node) {
    long out = -1;
    ZBnumberTreeElements(top, 0, node, &out);
    return out;
}

int64_t ZBdecodeTreeIndex(PropValueP tree, const char *path) {
    if (!tree || !tree->tr.tr) return -1;
    auto *top = static_cast<FeatureTreeP>(tree->tr.tr);
    FeatureTreeP node = ZBfindSubtreeByName(top, path);
    if (!node) return -1;
    return ZBgetTreeIndexFromPointer(top, node);
}

// ---- comparison and copying ------------------------------------------------------

int ZBrecursiveTreeComparison(FeatureTreeP a, FeatureTreeP b, uint64_t flags) try {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    std::vector<std::pair<FeatureTreeP, FeatureTreeP>> stack{{a, b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (int c = compare_fields(x, y, flags)) return c;
        for (unsigned i = x->nchildren; i-- > 0;)
            if (!secondary(x, i) && !secondary(y, i)) {
                FeatureTreeP cx = x->children[i], cy = y->children[i];
                if (!cx || !cy) {
                    if (cx != cy) return cx ? 1 : -1;
                    continue;
                }
                stack.push_back({cx, cy});
            }
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBrecursiveTreeComparison", nullptr);
    return 0;
}

int32_t ZBtreeComparison(PropValueP a, PropValueP b, uint32_t flagslo, uint32_t flagshi, int64_t,
                         int64_t) {
    FeatureTreeP ta = a ? static_cast<FeatureTreeP>(a->tr.tr) : nullptr;
    FeatureTreeP tb = b ? static_cast<FeatureTreeP>(b->tr.tr) : nullptr;
    return ZBrecursiveTreeComparison(ta, tb, (static_cast<uint64_t>(flagshi) << 32) | flagslo);
}

FeatureTreeP ZBdupTree(FeatureTreeP node, ContextP context, ErrorFuncP ef) try {
    if (!node) return nullptr;
    FeatureTreeP top = copy_node(node, context, ef);
    if (!top) return nullptr;
    node->copy = top;
    bool ok = true;
    // (a work list that cannot grow fails the copy: the copied nodes are
    // all linked under top by then, and go with it)
    try {
        // (source, copy) pairs whose primary children are still to be copied.
        std::vector<std::pair<FeatureTreeP, FeatureTreeP>> work{{node, top}};
        while (ok && !work.empty()) {
            auto [src, dst] = work.back();
            work.pop_back();
            for (unsigned i = 0; i < src->nchildren; i++) {
                if (secondary(src, i) || !src->children[i]) continue;
                FeatureTreeP c = copy_node(src->children[i], context, ef);
                if (!c) {
                    ok = false;
                    break;
                }
                src->children[i]->copy = c;
                c->father = dst;
                dst->children[dst->nchildren] = c;
                dst->linkflags[dst->nchildren] = src->linkflags[i];
                dst->nchildren++;
                work.push_back({src->children[i], c});
            }
        }
    } catch (const std::bad_alloc &) {
        ZBerror(ef, kNoMemory);
        ok = false;
    }
    if (!ok) {
        ZBrecursiveTreeFree(top, 0, ef);
        return nullptr;
    }
    if (!node->father) ZBdupSecondaryLinks(top, node);
    return top;
} catch (...) {
    zkit::report_exception("ZBdupTree", ef);
    return nullptr;
}

int ZBdupSecondaryLinks(FeatureTreeP copy, FeatureTreeP source) try {
    if (!copy || !source) return 1;
    std::vector<std::pair<FeatureTreeP, FeatureTreeP>> work{{source, copy}};
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        unsigned primary = 0;
        for (unsigned i = 0; i < src->nchildren; i++) {
            FeatureTreeP child = src->children[i];
            if (!child) continue;
            if (secondary(src, i)) {
                if (child->copy) ZBlinkTree(dst, child->copy, src->linkflags[i]);
            } else if (primary < dst->nchildren) {
                work.push_back({child, dst->children[primary++]});
            }
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBdupSecondaryLinks", nullptr);
    return 0;
}

PropValue ZBtreeDuplication(PropValueP value, PropDefinitionP, ContextP context, ErrorFuncP ef) {
    if (!value || !value->tr.tr) return value ? *value : pv_null;
    PropValue out = pv_null;
    out.tr.tr = ZBdupTree(static_cast<FeatureTreeP>(value->tr.tr), context, ef);
    if (!out.tr.tr) return pv_null;
    out.tr.type = value->tr.type;
    return out;
}

static int tree_default(const char *text, PropDefinitionP ps, ContextP context, ErrorFuncP ef,
                        PropValueP out, PropValueType type, FeatureTreeNodeType kind) {
    if (!out) return 0;
    *out = pv_null;
    if (blank(text)) {
        out->tr.type = kind;
        return 1;
    }
    // A default tree written as text is read by the tree's text input.
    zkit_valuetypedesc *row = type >= 0 ? &pvtab[type] : nullptr;
    if (!row || !row->stringinput) return ZBerror(ef, kNotImplemented, "tree text input");
    return row->stringinput(text, ps ? ps->penum : nullptr, ps, -1, context, ef, out);
}

int ZBtreeDefault(const char *text, PropDefinitionP ps, ContextP context, ErrorFuncP ef,
                  PropValueP out) {
    return tree_default(text, ps, context, ef, out, P_TREE, FTREE_DATAROOT);
}

int ZBqueryDefault(const char *text, PropDefinitionP ps, ContextP context, ErrorFuncP ef,
                   PropValueP out) {
    return tree_default(text, ps, context, ef, out, P_QUERY, FTREE_QUERYROOT);
}

// ---- builders -----------------------------------------------------------------------

FeatureTreeP ZBappendStructureNode(FeatureTreeP parent, const char *name, zkit_ens *ens,
                                   ComparisonMode op, uint64_t matchflags, ContextP context,
                                   ErrorFuncP ef) try {
    FeatureTreeP n = ZBcreateNewTreeElement(context, ef);
    if (!n) return nullptr;
    n->type = FTREE_STRUCTURE;
    n->op = op;
    n->cmpflags = matchflags;
    n->ens = ens;
    if (ens) ZBsetObjectDeletability(ens, 0, 0);
    // A failed builder leaves the caller's ensemble with the caller.
    const std::string nm = default_name(name, parent);
    n->name = ZBdupString(nm.c_str(), context);
    if (!n->name || (parent && !ZBlinkTree(parent, n, 0))) {
        ZBerror(ef, kNoMemory);
        if (ens) ZBsetObjectDeletability(ens, 1, 0);
        n->ens = nullptr;
        release_node(n, ef);
        return nullptr;
    }
    return n;
} catch (...) {
    zkit::report_exception("ZBappendStructureNode", ef);
    return nullptr;
}

FeatureTreeP ZBappendLogicNode(FeatureTreeP parent, const char *name, FeatureTreeNodeType type,
                               ContextP context, ErrorFuncP ef, ...) try {
    std::vector<FeatureTreeP> children;
    va_list ap;
    va_start(ap, ef);
    for (FeatureTreeP c; (c = va_arg(ap, FeatureTreeP)) != nullptr;) children.push_back(c);
    va_end(ap);
    FeatureTreeP n = zktree::logic_node(parent, name, type, children.data(), children.size(),
                                        context, ef);
    if (n) ZBrecursiveTreeRestoration(n, n->depth);
    return n;
} catch (...) {
    zkit::report_exception("ZBappendLogicNode", ef);
    return nullptr;
}

FeatureTreeP ZBappendQueryNode(FeatureTreeP parent, const char *name, PropValueP value,
                               PropArg prop, int subfield, ComparisonMode op, ContextP context,
                               ErrorFuncP ef) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 0x2);
    if (!ps) return nullptr;
    const int type = subfield == -1 ? ps->pvtype : ZBgetSubfieldType(ps, ps->pvtype, subfield, 0);
    if (type < 0) return nullptr;
    FeatureTreeP n = ZBcreateNewTreeElement(context, ef);
    if (!n) return nullptr;
    n->type = FTREE_PROPDATA;
    n->ps = ps;
    ZBincrPropRefcount(ps);
    n->pvtype = static_cast<PropValueType>(type);
    n->subfield = subfield;
    n->op = op;
    return finish_value_node(parent, n, name, ps->penum, value, context, ef);
}

FeatureTreeP ZBappendQueryRangeNode(FeatureTreeP parent, const char *name, const char *range,
                                    const char *fallback, PropArg prop, int subfield, int negate,
                                    ContextP context, ErrorFuncP ef) try {
    std::string body = range_body(range);
    if (body.empty()) {
        if (blank(fallback)) return nullptr;
        body = range_body(fallback);
        if (body.empty()) return nullptr;
    }
    return range_node(parent, name, body.c_str(), prop, subfield, negate, context, ef);
} catch (...) {
    zkit::report_exception("ZBappendQueryRangeNode", ef);
    return nullptr;
}

FeatureTreeP ZBappendDataNode(FeatureTreeP parent, const char *name, PropValueP value,
                              const char *penum, PropValueType pvtype, FeatureTreeNodeType type,
                              ContextP context, ErrorFuncP ef) {
    if (name && name[0] == '~') return link_secondary(parent, name);
    FeatureTreeP n = ZBcreateNewTreeElement(context, ef);
    if (!n) return nullptr;
    n->type = type;
    n->pvtype = pvtype;
    return finish_value_node(parent, n, name, penum, value, context, ef);
}

FeatureTreeP ZBappendStringNode(FeatureTreeP parent, const char *name, const char *text,
                                const char *penum, PropValueType pvtype, PropDefinitionP ps,
                                FeatureTreeNodeType type, ContextP context, ErrorFuncP ef) {
    if (name && name[0] == '~') return link_secondary(parent, name);
    FeatureTreeP n = ZBcreateNewTreeElement(context, ef);
    if (!n) return nullptr;
    n->type = type;
    n->pvtype = pvtype;
    bool ok = !penum || (n->penum = ZBdupString(penum, context));
    if (!ok) ZBerror(ef, kNoMemory);
    if (ok && text) {
        zkit_valuetypedesc *row = static_cast<int>(pvtype) >= 0 && static_cast<int>(pvtype) < ZB_MAX_VALUE_TYPES ? &pvtab[pvtype]
                                                                            : nullptr;
        int count = 0;
        char **words = nullptr;
        ok = row && row->stringinput && strsplit(text, nullptr, &count, &words);
        if (ok && count > 0) {
            n->values = static_cast<PropValue *>(
                ZBcontextCalloc(static_cast<size_t>(count) * sizeof(PropValue), context));
            ok = n->values != nullptr;
            if (!ok) ZBerror(ef, kNoMemory);
            for (int i = 0; ok && i < count; i++) {
                ok = row->stringinput(words[i], penum, ps, -1, context, ef, &n->values[i]) != 0;
                if (ok) n->nvalues++;
            }
        }
        ZBfree(words);
    }
    if (!ok) {
        abandon(n, kKeepNothing, ef);
        return nullptr;
    }
    return name_and_link(parent, n, name, kKeepNothing, ef);
}

int ZBcheckQueryTreeShape(FeatureTreeP node) try {
    if (!node) return 0;
    std::vector<FeatureTreeP> stack{node};
    std::unordered_set<FeatureTreeP> seen;
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (n->nchildren == 0) {
            // The optimiser makes constant leaves; embedded structures are
            // leaves too.
            if (n->type != FTREE_PROPDATA && n->type != FTREE_TRUE && n->type != FTREE_FALSE &&
                n->type != FTREE_STRUCTURE)
                return 0;
            continue;
        }
        if (n->type != FTREE_AND && n->type != FTREE_OR && n->type != FTREE_XOR &&
            n->type != FTREE_NOT)
            return 0;
        // Children of every link kind are checked; a secondary link is
        // followed once.
        for (unsigned i = 0; i < n->nchildren; i++) {
            FeatureTreeP c = n->children[i];
            if (!c) continue;
            if (secondary(n, i) && !seen.insert(c).second) continue;
            stack.push_back(c);
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBcheckQueryTreeShape", nullptr);
    return 0;
}

}  // extern "C"
