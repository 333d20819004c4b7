// Query trees in the matcher: the optimiser's rewrites, the evaluation of
// trees on atoms and bonds (logic, values, operators, neighbour expansion,
// objects of another class or ensemble), the preparation, the XDR form
// (also from several threads at once), and recursive SMARTS through the
// match driver.
#include <gtest/gtest.h>
#include <rpc/types.h>
#include <rpc/xdr.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zb_xdrbytes.h"
#include "zorbek.h"

#if defined(__SANITIZE_THREAD__)
// libtirpc reads the padding of every opaque item into one static scratch
// block, whichever thread decodes: a race on bytes nobody reads.
extern "C" const char *__tsan_default_suppressions() { return "race:libtirpc.so\n"; }
#endif

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;

const bool library_started = [] {
    zbmol::start();
    return true;
}();

FeatureTreeP prop(FeatureTreeP parent, const char *name, std::vector<long> values,
                  ComparisonMode op) {
    PropValue pv = pv_null;
    pv.l = values.empty() ? 0 : values[0];
    FeatureTreeP n = ZBappendQueryNode(parent, nullptr, &pv, ZBPROP(name), -1, op, nullptr,
                                       nullptr);
    EXPECT_NE(n, nullptr) << name;
    if (!n) return n;
    if (values.size() != 1) {
        ZBcontextFree(n->values, nullptr);
        n->values = values.empty() ? nullptr
                                   : static_cast<PropValue *>(
                                         ZBcontextCalloc(values.size() * sizeof(PropValue), nullptr));
        for (size_t i = 0; i < values.size(); i++) {
            n->values[i] = pv_null;
            n->values[i].l = values[i];
        }
        n->nvalues = static_cast<unsigned>(values.size());
    }
    return n;
}

FeatureTreeP logic(FeatureTreeP parent, FeatureTreeNodeType type) {
    return ZBappendLogicNode(parent, nullptr, type, nullptr, nullptr,
                             static_cast<FeatureTreeP>(nullptr));
}

const char *opname(ComparisonMode op) {
    static const char *const names[] = {"?", "<", "<=", "=", ">=", ">", "!=", "in", "notin",
                                        "range"};
    return op >= 0 && op <= OP_RANGE ? names[op] : "bad";
}

// A compact description of a tree: type words, property tests, flags.
std::string describe(FeatureTreeP n) {
    if (!n) return "null";
    std::string s;
    switch (n->type) {
        case FTREE_AND: s = "and"; break;
        case FTREE_OR: s = "or"; break;
        case FTREE_XOR: s = "xor"; break;
        case FTREE_NOT: s = "not"; break;
        case FTREE_TRUE: return "true";
        case FTREE_FALSE: return "false";
        case FTREE_PROPDATA: {
            s = std::string(n->ps->author.itemname) + opname(n->op);
            for (unsigned i = 0; i < n->nvalues; i++)
                s += (i ? "," : "") + std::to_string(n->values[i].l);
            return s;
        }
        default: s = "node" + std::to_string(n->type); break;
    }
    if (n->flags) s += "/" + std::to_string(n->flags);
    s += "(";
    for (unsigned i = 0; i < n->nchildren; i++) s += (i ? " " : "") + describe(n->children[i]);
    return s + ")";
}

// Every primary child's father and depth agree with its place.
bool consistent(FeatureTreeP top, int depth) {
    if (top->depth != depth) return false;
    for (unsigned i = 0; i < top->nchildren; i++) {
        FeatureTreeP c = top->children[i];
        if (top->linkflags[i] & FTREE_LINK_SECONDARY) continue;
        if (c->father != top || !consistent(c, depth + 1)) return false;
    }
    return true;
}

struct OptCase {
    const char *what;
    FeatureTreeP (*build)();
    const char *expect;
};

// The case's tree built (its root in *root) and optimised as the top of a
// query value: the value's new top, or NULL (a failure reported) where it
// could not be made.
FeatureTreeP optimised(const OptCase &c, FeatureTreeP *root) {
    *root = c.build();
    EXPECT_NE(*root, nullptr);
    if (!*root) return nullptr;
    PropValue tree = pv_null;
    tree.qt.tr = *root;
    tree.qt.type = FTREE_QUERYROOT;
    EXPECT_EQ(ZBoptimizeQueryTree(*root, &tree, nullptr), 1);
    auto *top = static_cast<FeatureTreeP>(tree.qt.tr);
    EXPECT_NE(top, nullptr);
    return top;
}

FeatureTreeP not_lt() {
    FeatureTreeP n = logic(nullptr, FTREE_NOT);
    prop(n, "A_HCOUNT", {3}, OP_LT);
    return n;
}
FeatureTreeP not_in() {
    FeatureTreeP n = logic(nullptr, FTREE_NOT);
    prop(n, "A_ELEMENT", {6, 7}, OP_IN);
    return n;
}
FeatureTreeP or_true_under_and() {
    FeatureTreeP a = logic(nullptr, FTREE_AND);
    prop(a, "A_HCOUNT", {1}, OP_EQ);
    FeatureTreeP o = logic(a, FTREE_OR);
    prop(o, "A_FORMAL_CHARGE", {0}, OP_EQ);
    logic(o, FTREE_TRUE);
    prop(a, "A_ELEMENT", {6}, OP_EQ);
    return a;
}
FeatureTreeP empty_and() { return logic(nullptr, FTREE_AND); }
FeatureTreeP empty_or() { return logic(nullptr, FTREE_OR); }
FeatureTreeP empty_xor() { return logic(nullptr, FTREE_XOR); }
FeatureTreeP or_false_nested() {
    FeatureTreeP o = logic(nullptr, FTREE_OR);
    logic(o, FTREE_FALSE);
    FeatureTreeP in = logic(o, FTREE_OR);
    prop(in, "A_ELEMENT", {6}, OP_EQ);
    prop(in, "A_ELEMENT", {7}, OP_EQ);
    prop(o, "A_ELEMENT", {8}, OP_EQ);
    return o;
}
FeatureTreeP or_nested(unsigned long flags) {
    FeatureTreeP o = logic(nullptr, FTREE_OR);
    prop(o, "A_ELEMENT", {6}, OP_EQ);
    FeatureTreeP in = logic(o, FTREE_OR);
    in->flags = flags;
    prop(in, "A_ELEMENT", {7}, OP_EQ);
    prop(in, "A_ELEMENT", {8}, OP_EQ);
    return o;
}
FeatureTreeP or_nested0() { return or_nested(0); }
FeatureTreeP or_nested1() { return or_nested(0x1); }
FeatureTreeP and_one() {
    FeatureTreeP a = logic(nullptr, FTREE_AND);
    prop(a, "A_ELEMENT", {6}, OP_EQ);
    return a;
}
FeatureTreeP and_with_false() {
    FeatureTreeP o = logic(nullptr, FTREE_OR);
    prop(o, "A_ELEMENT", {9}, OP_EQ);
    FeatureTreeP a = logic(o, FTREE_AND);
    prop(a, "A_ELEMENT", {6}, OP_EQ);
    logic(a, FTREE_FALSE);
    prop(o, "A_ELEMENT", {8}, OP_EQ);
    return o;
}
FeatureTreeP nested_not_under_and() {
    FeatureTreeP a = logic(nullptr, FTREE_AND);
    FeatureTreeP n = logic(a, FTREE_NOT);
    prop(n, "A_HCOUNT", {2}, OP_GE);
    prop(a, "A_ELEMENT", {6}, OP_EQ);
    FeatureTreeP b = logic(a, FTREE_AND);
    prop(b, "A_FORMAL_CHARGE", {0}, OP_EQ);
    prop(b, "A_FORMAL_CHARGE", {1}, OP_NE);
    return a;
}

TEST(QueryTreeOptimiser, Rewrites) {
    const OptCase cases[] = {
        {"not over <", not_lt, "A_HCOUNT>=3"},
        {"not over in", not_in, "not(A_ELEMENTin6,7)"},
        {"or with true under and", or_true_under_and, "and(A_HCOUNT=1 A_ELEMENT=6)"},
        {"empty and", empty_and, "true"},
        {"empty or", empty_or, "false"},
        {"empty xor stays", empty_xor, "xor()"},
        {"or keeps a nested or after false", or_false_nested,
         "or(or(A_ELEMENT=6 A_ELEMENT=7) A_ELEMENT=8)"},
        {"nested or merged", or_nested0, "or(A_ELEMENT=6 A_ELEMENT=7 A_ELEMENT=8)"},
        {"nested or with flags 0x1 kept", or_nested1, "or(A_ELEMENT=6 or/1(A_ELEMENT=7 A_ELEMENT=8))"},
        {"one-child and", and_one, "A_ELEMENT=6"},
        {"and with false becomes false in an or", and_with_false, "or(A_ELEMENT=9 A_ELEMENT=8)"},
        {"not replaced, and merged", nested_not_under_and,
         "and(A_HCOUNT<2 A_ELEMENT=6 A_FORMAL_CHARGE=0 A_FORMAL_CHARGE!=1)"},
    };
    for (const OptCase &c : cases) {
        SCOPED_TRACE(c.what);
        FeatureTreeP root = nullptr;
        FeatureTreeP top = optimised(c, &root);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(describe(top), c.expect);
        EXPECT_EQ(top->father, nullptr);
        EXPECT_TRUE(consistent(top, 1));
        // Sibling names stay distinct.
        for (unsigned i = 0; i < top->nchildren; i++)
            for (unsigned j = i + 1; j < top->nchildren; j++)
                EXPECT_STRNE(top->children[i]->name, top->children[j]->name);
        // A node standing in for the top takes its name (the builders'
        // "0"), so that the tree's text reads back to the same tree.
        if (top != root && top->type == FTREE_PROPDATA) {
            EXPECT_STREQ(top->name, "0");
        }
        ZBrecursiveTreeFree(top, 0, nullptr);
    }
}

// Trees where a node the optimiser replaces by its only child is the
// target of a secondary link from inside that child's subtree: the link
// goes with the replaced node, and nothing in the result points to a
// released node.
FeatureTreeP linked_top_over_or_and_empty_and() {
    FeatureTreeP a = logic(nullptr, FTREE_AND);
    FeatureTreeP o = logic(a, FTREE_OR);
    prop(o, "A_HCOUNT", {1}, OP_EQ);
    prop(o, "A_HCOUNT", {3}, OP_EQ);
    EXPECT_EQ(ZBlinkTree(o, a, FTREE_LINK_SECONDARY), 1);
    logic(a, FTREE_AND);
    return a;
}
FeatureTreeP linked_top_over_one_or() {
    FeatureTreeP a = logic(nullptr, FTREE_AND);
    FeatureTreeP o = logic(a, FTREE_OR);
    prop(o, "A_ELEMENT", {6}, OP_EQ);
    prop(o, "A_ELEMENT", {7}, OP_EQ);
    EXPECT_EQ(ZBlinkTree(o, a, FTREE_LINK_SECONDARY), 1);
    return a;
}
FeatureTreeP linked_inner_and() {
    FeatureTreeP top = logic(nullptr, FTREE_OR);
    prop(top, "A_ELEMENT", {8}, OP_EQ);
    FeatureTreeP a = logic(top, FTREE_AND);
    FeatureTreeP x = logic(a, FTREE_XOR);
    prop(x, "A_ELEMENT", {6}, OP_EQ);
    prop(x, "A_HCOUNT", {2}, OP_EQ);
    EXPECT_EQ(ZBlinkTree(x, a, FTREE_LINK_SECONDARY), 1);
    return top;
}

TEST(QueryTreeOptimiser, LinksToAReplacedNodeFromItsChild) {
    const OptCase cases[] = {
        {"top and over a linking or and an empty and", linked_top_over_or_and_empty_and,
         "or(A_HCOUNT=1 A_HCOUNT=3)"},
        {"top and over a linking or", linked_top_over_one_or, "or(A_ELEMENT=6 A_ELEMENT=7)"},
        {"inner and over a linking xor", linked_inner_and, "or(A_ELEMENT=8 xor(A_ELEMENT=6 A_HCOUNT=2))"},
    };
    for (const OptCase &c : cases) {
        SCOPED_TRACE(c.what);
        FeatureTreeP root = nullptr;
        FeatureTreeP top = optimised(c, &root);
        ASSERT_NE(top, nullptr);
        // Every secondary link points to a node of the tree (compared as
        // addresses only: a released node is not read).
        std::vector<FeatureTreeP> nodes, stack{top}, links;
        while (!stack.empty()) {
            FeatureTreeP n = stack.back();
            stack.pop_back();
            nodes.push_back(n);
            for (unsigned i = 0; i < n->nchildren; i++)
                (n->linkflags && (n->linkflags[i] & FTREE_LINK_SECONDARY) ? links : stack).push_back(n->children[i]);
        }
        for (FeatureTreeP l : links) ASSERT_NE(std::find(nodes.begin(), nodes.end(), l), nodes.end());
        EXPECT_TRUE(links.empty());
        EXPECT_EQ(describe(top), c.expect);
        EXPECT_TRUE(consistent(top, 1));
        ZBrecursiveTreeFree(top, 0, nullptr);
    }
}

// The optimiser and the evaluation walk a tree deeper than the C stack.
TEST(QueryTreeOptimiser, DeepTrees) {
    constexpr int kDepth = 200000;
    FeatureTreeP top = logic(nullptr, FTREE_NOT);
    FeatureTreeP n = top;
    for (int i = 1; i < kDepth; i++) n = logic(n, FTREE_NOT);
    prop(n, "A_ELEMENT", {6}, OP_EQ);
    Smiles m("C", kNoH);
    ssmatch rec{};
    // An even number of negations over "carbon".
    EXPECT_EQ(ZBmatchQueryTree(top, nullptr, O(m.atom(0)), top->flags, 0, 0, &rec), 1);
    EXPECT_EQ(ZBcontainsQueryTreeStructure(top), 0);
    PropValue tree = pv_null;
    tree.qt.tr = top;
    tree.qt.type = FTREE_QUERYROOT;
    ASSERT_EQ(ZBoptimizeQueryTree(top, &tree, nullptr), 1);
    // Each negation over a comparison inverts it and goes: the tree is a
    // single comparison.
    top = static_cast<FeatureTreeP>(tree.qt.tr);
    EXPECT_EQ(ZBmatchQueryTree(top, nullptr, O(m.atom(0)), top->flags, 0, 0, &rec), 1);
    ZBrecursiveTreeFree(top, 0, nullptr);
}

struct EvalCase {
    const char *what;
    const char *smiles;
    size_t atom;
    FeatureTreeP (*build)();
    uint64_t cmpflags;
    int stereo;
    int expect;
};

FeatureTreeP novalues() { return prop(nullptr, "A_ELEMENT", {}, OP_EQ); }
FeatureTreeP in678() { return prop(nullptr, "A_ELEMENT", {6, 7, 8}, OP_IN); }
FeatureTreeP notin678() { return prop(nullptr, "A_ELEMENT", {6, 7, 8}, OP_NOTIN); }
FeatureTreeP hcount1() { return prop(nullptr, "A_HCOUNT", {1}, OP_EQ); }
FeatureTreeP stereo99() { return prop(nullptr, "A_LABEL_STEREO", {99}, OP_EQ); }
FeatureTreeP range24() { return prop(nullptr, "A_HCOUNT", {2, 3}, OP_RANGE); }
FeatureTreeP lt2() { return prop(nullptr, "A_HCOUNT", {2}, OP_LT); }
FeatureTreeP undefined_op() { return prop(nullptr, "A_ELEMENT", {6}, OP_UNDEFINED); }
FeatureTreeP neighbours(int combine) {
    FeatureTreeP n = prop(nullptr, "A_ELEMENT", {8}, OP_EQ);
    n->flags = FTREE_FLAG_NEIGHBORS;
    n->combine = combine;
    return n;
}
FeatureTreeP nb0() { return neighbours(0); }
FeatureTreeP nb1() { return neighbours(1); }
FeatureTreeP nb2() { return neighbours(2); }
FeatureTreeP double_bond_any() { return prop(nullptr, "B_ORDER", {2}, OP_EQ); }
FeatureTreeP double_bond_all() {
    FeatureTreeP n = prop(nullptr, "B_ORDER", {2}, OP_EQ);
    n->combine = 1;
    return n;
}
FeatureTreeP xor_two() {
    FeatureTreeP x = logic(nullptr, FTREE_XOR);
    prop(x, "A_ELEMENT", {6}, OP_EQ);
    prop(x, "A_HCOUNT", {2}, OP_GE);
    return x;
}
FeatureTreeP and_or_not() {
    FeatureTreeP a = logic(nullptr, FTREE_AND);
    FeatureTreeP o = logic(a, FTREE_OR);
    prop(o, "A_ELEMENT", {7}, OP_EQ);
    prop(o, "A_ELEMENT", {8}, OP_EQ);
    FeatureTreeP n = logic(a, FTREE_NOT);
    prop(n, "A_HCOUNT", {0}, OP_EQ);
    return a;
}
FeatureTreeP false_leaf() { return logic(nullptr, FTREE_FALSE); }
FeatureTreeP true_leaf() { return logic(nullptr, FTREE_TRUE); }

const EvalCase kEvalCases[] = {
    {"no values", "F", 0, novalues, 0, 0, 1},
    {"in on N", "N", 0, in678, 0, 0, 1},
    {"in on F", "F", 0, in678, 0, 0, 0},
    {"notin on N", "N", 0, notin678, 0, 0, 0},
    {"notin on F", "F", 0, notin678, 0, 0, 1},
    {"hcount = 1 on CH2", "C=C", 0, hcount1, 0, 0, 0},
    {"hcount = 1 on CH2 as at least", "C=C", 0, hcount1, 0x20000000, 0, 1},
    {"hcount < 2 on CH2", "C=C", 0, lt2, 0, 0, 0},
    {"hcount < 2 on CH", "C#C", 0, lt2, 0, 0, 1},
    {"stereo factor 0", "C", 0, stereo99, 0, 0, 1},
    {"stereo factor 1", "C", 0, stereo99, 0, 1, 0},
    {"range 2-3 on CH3", "CC", 0, range24, 0, 0, 1},
    {"range 2-3 on CH4", "C", 0, range24, 0, 0, 0},
    {"range 2-3 on CH", "C#C", 0, range24, 0, 0, 0},
    {"undefined operator", "C", 0, undefined_op, 0, 0, 0},
    {"neighbours, no bonds, any", "[He]", 0, nb0, 0, 0, 0},
    {"neighbours, no bonds, all", "[He]", 0, nb1, 0, 0, 1},
    {"neighbours, no bonds, none", "[He]", 0, nb2, 0, 0, 1},
    {"neighbours any on C of CO", "CO", 0, nb0, 0, 0, 1},
    {"neighbours none on C of CO", "CO", 0, nb2, 0, 0, 0},
    {"neighbours all on C of OCC", "OCC", 1, nb1, 0, 0, 0},
    {"bond property on an atom, any", "C=CC", 0, double_bond_any, 0, 0, 1},
    {"bond property on an atom, any, none double", "C=CC", 2, double_bond_any, 0, 0, 0},
    {"bond property on an atom, all", "C=CC", 1, double_bond_all, 0, 0, 0},
    {"xor, both true", "C", 0, xor_two, 0, 0, 0},
    {"xor, one true", "C#C", 0, xor_two, 0, 0, 1},
    {"and(or, not) on NH3", "N", 0, and_or_not, 0, 0, 1},
    {"and(or, not) on water-free O", "O=O", 0, and_or_not, 0, 0, 0},
    {"false leaf", "C", 0, false_leaf, 0, 0, 0},
    {"true leaf", "C", 0, true_leaf, 0, 0, 1},
};

TEST(QueryTreeEvaluation, NodesOnAtoms) {
    for (const EvalCase &c : kEvalCases) {
        SCOPED_TRACE(c.what);
        // Heavy atoms come first; the hydrogens are atoms.
        Smiles m(c.smiles);
        ASSERT_NE(m.ens, nullptr);
        FeatureTreeP n = c.build();
        ASSERT_NE(n, nullptr);
        ssmatch rec{};
        rec.cmpflags = c.cmpflags;
        EXPECT_EQ(ZBmatchQueryTree(n, nullptr, O(m.atom(c.atom)), n->flags, c.stereo, 0, &rec),
                  c.expect);
        ZBrecursiveTreeFree(n, 0, nullptr);
    }
}

// Every case above reached over links as well as directly: under a node
// that evaluates all its children (the case's tree and two links to it),
// under two NOTs that reach it over a link, and as the OR of both, the
// result is the case's own.  The links' targets are evaluated once per
// atom, and the results do not change.
TEST(QueryTreeEvaluation, SharedNodesGiveTheirOwnResults) {
    for (const EvalCase &c : kEvalCases) {
        SCOPED_TRACE(c.what);
        Smiles m(c.smiles);
        ASSERT_NE(m.ens, nullptr);
        ssmatch rec{};
        rec.cmpflags = c.cmpflags;
        zkit_chemobj *atom = O(m.atom(c.atom));
        FeatureTreeP top = logic(nullptr, FTREE_OR);
        FeatureTreeP all = logic(top, FTREE_TRUE);
        FeatureTreeP n = c.build();
        ASSERT_NE(n, nullptr);
        ASSERT_EQ(ZBlinkTree(all, n, 0), 1);
        ASSERT_EQ(ZBlinkTree(all, n, FTREE_LINK_SECONDARY), 1);
        ASSERT_EQ(ZBlinkTree(all, n, FTREE_LINK_SECONDARY), 1);
        FeatureTreeP twice = logic(logic(top, FTREE_NOT), FTREE_NOT);
        ASSERT_EQ(ZBlinkTree(twice, n, FTREE_LINK_SECONDARY), 1);
        ASSERT_EQ(n->nsecondary, 3);
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(ZBmatchQueryTree(all, nullptr, atom, all->flags, c.stereo, 0, &rec), c.expect);
            EXPECT_EQ(ZBmatchQueryTree(twice->father, nullptr, atom, 0, c.stereo, 0, &rec),
                      c.expect);
            EXPECT_EQ(ZBmatchQueryTree(top, nullptr, atom, top->flags, c.stereo, 0, &rec), c.expect);
            EXPECT_EQ(ZBmatchQueryTree(n, nullptr, atom, n->flags, c.stereo, 0, &rec), c.expect);
        }
        ZBrecursiveTreeFree(top, 0, nullptr);
    }
}

// Links that share one subtree level after level: each level's node
// evaluates its child and the links to it, so that without sharing the
// evaluation would take 2^60 and 3^40 steps.  Each node is evaluated once
// per atom, also where the shared node looks at the neighbours.
TEST(QueryTreeEvaluation, DeepChainsOfSharedSubtreesFinish) {
    struct Case {
        const char *what;
        FeatureTreeNodeType level;  // the type of every level's node
        int links;                  // links from a level to the next
        int depth;
        bool neighbours;            // the bottom looks at the neighbours
    };
    const Case cases[] = {
        {"true nodes, one link each", FTREE_TRUE, 1, 60, false},
        {"true nodes, two links each", FTREE_TRUE, 2, 40, false},
        {"or over not not", FTREE_OR, 1, 60, false},
        {"true nodes over a neighbour test", FTREE_TRUE, 2, 40, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FeatureTreeP top = logic(nullptr, c.level);
        FeatureTreeP at = top;
        for (int d = 0; d < c.depth; d++) {
            FeatureTreeP next = d + 1 < c.depth ? logic(at, c.level)
                                                : prop(at, "A_ELEMENT", {6}, OP_EQ);
            if (c.neighbours && d + 1 == c.depth) next->flags = FTREE_FLAG_NEIGHBORS;
            for (int k = 0; k < c.links; k++) {
                // An OR follows no link of its own: two NOTs take it.
                FeatureTreeP holder = c.level == FTREE_OR
                                          ? logic(logic(at, FTREE_NOT), FTREE_NOT)
                                          : at;
                ASSERT_EQ(ZBlinkTree(holder, next, FTREE_LINK_SECONDARY), 1);
            }
            at = next;
        }
        // On a carbon true everywhere; on an oxygen false, so that an OR
        // evaluates both ways at every level.  With the neighbour test:
        // the carbon has a carbon neighbour in CC.O, the oxygen none.
        Smiles m(c.neighbours ? "CC.O" : "CO", kNoH);
        ASSERT_NE(m.ens, nullptr);
        ssmatch rec{};
        const size_t oxygen = c.neighbours ? 2 : 1;
        EXPECT_EQ(ZBmatchQueryTree(top, nullptr, O(m.atom(0)), top->flags, 0, 0, &rec), 1);
        EXPECT_EQ(ZBmatchQueryTree(top, nullptr, O(m.atom(oxygen)), top->flags, 0, 0, &rec), 0);
        ZBrecursiveTreeFree(top, 0, nullptr);
    }
}

TEST(QueryTreeEvaluation, HydrogenCountOfTheFixture) {
    Smiles m("C=C");
    PropValue *v = m.cell(ZBPROP("A_HCOUNT"), m.atom(0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->l, 2);
}

// A neighbour reached over a bond that is not "normal" is not evaluated.
TEST(QueryTreeEvaluation, NeighboursOnlyOverNormalBonds) {
    Smiles m("CO", kNoH);
    FeatureTreeP n = nb0();
    ssmatch rec{};
    EXPECT_EQ(ZBmatchQueryTree(n, nullptr, O(m.atom(0)), n->flags, 0, 0, &rec), 1);
    PropValue *t = m.cell(ZBPROP("B_TYPE"), m.bonds()[0]);
    ASSERT_NE(t, nullptr);
    t->l = 1;  // a link
    EXPECT_EQ(ZBmatchQueryTree(n, nullptr, O(m.atom(0)), n->flags, 0, 0, &rec), 0);
    // A node evaluated on a bond with neighbour expansion is false.
    EXPECT_EQ(ZBmatchQueryTree(n, nullptr, m.bonds()[0], n->flags, 0, 0, &rec), 0);
    ZBrecursiveTreeFree(n, 0, nullptr);
}

// Preparation makes the accesses; an object of another ensemble makes the
// node prepare itself again.
TEST(QueryTreeEvaluation, PreparationAndOtherEnsembles) {
    Smiles a("N", kNoH), b("CC", kNoH);
    FeatureTreeP n = prop(nullptr, "A_ELEMENT", {7}, OP_EQ);
    ASSERT_EQ(ZBrecursiveQueryDataSetup(a.ens, n, 0, nullptr), 1);
    EXPECT_EQ(n->access.ctl, &a.ens->a);
    ssmatch rec{};
    EXPECT_EQ(ZBmatchQueryTree(n, nullptr, O(a.atom(0)), 0, 0, 0, &rec), 1);
    EXPECT_EQ(ZBmatchQueryTree(n, nullptr, O(b.atom(0)), 0, 0, 0, &rec), 0);
    EXPECT_EQ(n->access.ctl, &b.ens->a);
    EXPECT_EQ(ZBmatchQueryTree(n, nullptr, O(a.atom(0)), 0, 0, 0, &rec), 1);
    ZBrecursiveTreeFree(n, 0, nullptr);

    // With 0x80000 an aromaticity node reads the pi-centre count.
    FeatureTreeP aro = prop(nullptr, "A_ISAROMATIC", {1}, OP_EQ);
    Smiles benzene("c1ccccc1", kNoH);
    ASSERT_EQ(ZBrecursiveQueryDataSetup(benzene.ens, aro, 0x80000, nullptr), 1);
    ASSERT_NE(aro->access.ps, nullptr);
    EXPECT_STREQ(aro->access.ps->author.itemname, "A_PICENTER");
    ASSERT_EQ(ZBrecursiveQueryDataSetup(benzene.ens, aro, 0, nullptr), 1);
    EXPECT_STREQ(aro->access.ps->author.itemname, "A_ISAROMATIC");
    ZBrecursiveTreeFree(aro, 0, nullptr);

    // Neither side NULL is needed.
    EXPECT_EQ(ZBprepareTreeQueryData(nullptr, a.ens, 0x4000000, nullptr), 1);
    EXPECT_EQ(ZBcontainsQueryTreeStructure(nullptr), 0);
}

TEST(QueryTreeEvaluation, StereoSignChange) {
    FeatureTreeP a = logic(nullptr, FTREE_AND);
    FeatureTreeP s = prop(a, "A_LABEL_STEREO", {1, -2}, OP_IN);
    FeatureTreeP e = prop(a, "A_ELEMENT", {6}, OP_EQ);
    ZBadjustTreeAtomStereo(a, -1);
    EXPECT_EQ(s->values[0].l, -1);
    EXPECT_EQ(s->values[1].l, 2);
    EXPECT_EQ(e->values[0].l, 6);
    ZBadjustTreeAtomStereo(nullptr, -1);
    ZBrecursiveTreeFree(a, 0, nullptr);
}

// ---- the XDR form ------------------------------------------------------------------

std::vector<char> encode_tree(PropValue *v) {
    std::vector<char> buf(1 << 24);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;
    EXPECT_EQ(pvtab[P_QUERY].xdr(&x, v, nullptr), 1);
    buf.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return buf;
}

int decode_tree(std::vector<char> &buf, PropValue *out) {
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
    x.x_public = nullptr;
    const int r = pvtab[P_QUERY].xdr(&x, out, nullptr);
    xdr_destroy(&x);
    return r;
}

void free_tree(PropValue *v) { EXPECT_EQ(ZBfreePropValue(v, P_QUERY, nullptr, nullptr), 1); }

TEST(TreeXdr, EmptyTreeIsTwoWords) {
    PropValue v = pv_null;
    v.qt.type = FTREE_QUERYROOT;
    std::vector<char> buf = encode_tree(&v);
    ASSERT_EQ(buf.size(), 8u);
    EXPECT_EQ(std::memcmp(buf.data(), "\0\0\0\x0a\0\0\0\1", 8), 0);
    PropValue back = pv_null;
    ASSERT_EQ(decode_tree(buf, &back), 1);
    EXPECT_EQ(back.qt.tr, nullptr);
    EXPECT_EQ(back.qt.type, FTREE_QUERYROOT);
}

TEST(TreeXdr, EveryNodeTypeRoundTrips) {
    FeatureTreeP top = logic(nullptr, FTREE_AND);
    FeatureTreeP o = logic(top, FTREE_OR);
    o->flags = 0x3;
    o->combine = 1;
    prop(o, "A_ELEMENT", {6, 7, 8}, OP_IN);
    FeatureTreeP lt = prop(o, "A_HCOUNT", {3}, OP_LT);
    lt->cmpflags = 0x123456789ull;
    FeatureTreeP x = logic(top, FTREE_XOR);
    prop(x, "A_FORMAL_CHARGE", {-1, 1}, OP_RANGE);
    logic(x, FTREE_TRUE);
    FeatureTreeP n = logic(top, FTREE_NOT);
    logic(n, FTREE_FALSE);
    PropValue pv = pv_null;
    pv.l = 42;
    FeatureTreeP d = ZBappendDataNode(top, "data", &pv, nullptr, P_INT, FTREE_PUREDATA, nullptr,
                                      nullptr);
    ASSERT_NE(d, nullptr);
    Smiles benzene("c1ccccc1", kNoH);
    zkit_ens *copy = ZBdupEnsSimple(benzene.ens, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(ZBappendStructureNode(top, "ring", copy, OP_EQ, 0x10000000ull, nullptr, nullptr),
              nullptr);
    ASSERT_EQ(ZBlinkTree(x, lt, FTREE_LINK_SECONDARY), 1);
    PropValue v = pv_null;
    v.qt.tr = top;
    v.qt.type = FTREE_QUERYROOT;
    std::vector<char> buf = encode_tree(&v);
    PropValue back = pv_null;
    ASSERT_EQ(decode_tree(buf, &back), 1);
    auto *bt = static_cast<FeatureTreeP>(back.qt.tr);
    ASSERT_NE(bt, nullptr);
    EXPECT_EQ(back.qt.type, FTREE_QUERYROOT);
    EXPECT_EQ(ZBtreeComparison(&v, &back, 0, 0, 0, 0), 0);
    EXPECT_EQ(describe(bt), describe(top));
    EXPECT_EQ(ZBcountSecondaryLinks(bt), 1);
    FeatureTreeP bo = bt->children[0];
    EXPECT_EQ(bo->flags, 0x3u);
    EXPECT_EQ(bo->combine, 1);
    EXPECT_EQ(bo->children[1]->cmpflags, 0x123456789ull);
    EXPECT_EQ(bo->children[1]->nsecondary, 1);
    EXPECT_EQ(bt->children[1]->children[2], bo->children[1]);
    FeatureTreeP bs = bt->children[4];
    ASSERT_EQ(bs->type, FTREE_STRUCTURE);
    ASSERT_NE(bs->ens, nullptr);
    EXPECT_EQ(bs->ens->a.n, 6u);
    EXPECT_EQ(bs->cmpflags, 0x10000000ull);
    EXPECT_TRUE(consistent(bt, 1));
    // Written again, the copy reads back equal.
    std::vector<char> again = encode_tree(&back);
    PropValue third = pv_null;
    ASSERT_EQ(decode_tree(again, &third), 1);
    EXPECT_EQ(ZBtreeComparison(&v, &third, 0, 0, 0, 0), 0);
    free_tree(&third);
    free_tree(&back);
    free_tree(&v);
}

// A hostile stream: huge counts, truncation at every length, deep chains.
TEST(TreeXdr, HostileStreamsFailCleanly) {
    FeatureTreeP top = logic(nullptr, FTREE_AND);
    prop(top, "A_ELEMENT", {6}, OP_EQ);
    FeatureTreeP n = logic(top, FTREE_NOT);
    prop(n, "A_HCOUNT", {1, 2}, OP_IN);
    PropValue v = pv_null;
    v.qt.tr = top;
    v.qt.type = FTREE_QUERYROOT;
    std::vector<char> buf = encode_tree(&v);
    for (size_t len = 0; len < buf.size(); len += 4) {
        std::vector<char> cut(buf.begin(), buf.begin() + static_cast<long>(len));
        PropValue back = pv_null;
        EXPECT_EQ(decode_tree(cut, &back), 0) << len;
        free_tree(&back);
    }
    // The top's primary count (word 4) set to 2^31 - 1.
    std::vector<char> big = buf;
    const char huge[4] = {0x7f, -1, -1, -1};
    std::memcpy(big.data() + 12, huge, 4);
    PropValue back = pv_null;
    EXPECT_EQ(decode_tree(big, &back), 0);
    free_tree(&back);
    // A link naming no node.
    FeatureTreeP x = logic(nullptr, FTREE_OR);
    FeatureTreeP t = prop(x, "A_ELEMENT", {6}, OP_EQ);
    ASSERT_EQ(ZBlinkTree(x, t, FTREE_LINK_SECONDARY), 1);
    PropValue lv = pv_null;
    lv.qt.tr = x;
    lv.qt.type = FTREE_QUERYROOT;
    std::vector<char> lb = encode_tree(&lv);
    lb[lb.size() - 1] = 9;  // the target's element number
    PropValue lback = pv_null;
    EXPECT_EQ(decode_tree(lb, &lback), 0);
    free_tree(&lback);
    free_tree(&lv);
    // A chain far deeper than the C stack decodes and frees.
    FeatureTreeP deep = logic(nullptr, FTREE_NOT);
    FeatureTreeP d = deep;
    for (int i = 0; i < 100000; i++) d = logic(d, FTREE_NOT);
    PropValue dv = pv_null;
    dv.qt.tr = deep;
    dv.qt.type = FTREE_QUERYROOT;
    std::vector<char> db = encode_tree(&dv);
    PropValue dback = pv_null;
    ASSERT_EQ(decode_tree(db, &dback), 1);
    EXPECT_EQ(ZBtreeComparison(&dv, &dback, 0, 0, 0, 0), 0);
    free_tree(&dback);
    free_tree(&dv);
    free_tree(&v);
}

// A data node may hold trees, each with data nodes of trees: a stream
// nested as stored trees are reads, a deeper one fails (nothing is left)
// instead of reading down the stack.
TEST(TreeXdr, TreesInDataNodesHaveABoundedDepth) {
    auto word = [](std::vector<char> *b, uint32_t w) { zbxdr::put_word(b, w); };
    auto nested = [&](int depth, bool closed) {
        std::vector<char> b;
        for (int i = 0; i < depth; i++) {
            word(&b, FTREE_DATAROOT);
            word(&b, 0);                   // not empty
            word(&b, FTREE_PUREDATA);      // the top node: no children, no links
            for (int k = 0; k < 2; k++) word(&b, 0);
            for (int k = 0; k < 2; k++) word(&b, 0);  // name, alias
            for (int k = 0; k < 6; k++) word(&b, 0);  // op, comparison flags, subfield, flags, combine
            word(&b, 0);                   // penum
            word(&b, 6);
            b.insert(b.end(), {'P', '_', 'T', 'R', 'E', 'E', 0, 0});
            word(&b, 1);                   // one value
        }
        if (!closed) return b;
        word(&b, FTREE_DATAROOT);
        word(&b, 1);  // the innermost tree is empty
        for (int i = 0; i < depth; i++) word(&b, 0);  // no links
        return b;
    };
    for (int depth : {1, 100}) {
        std::vector<char> buf = nested(depth, true);
        PropValue back = pv_null;
        EXPECT_EQ(decode_tree(buf, &back), 1) << depth;
        EXPECT_NE(back.qt.tr, nullptr) << depth;
        free_tree(&back);
    }
    for (int depth : {1000, 200000}) {
        for (bool closed : {true, false}) {
            std::vector<char> buf = nested(depth, closed);
            PropValue back = pv_null;
            EXPECT_EQ(decode_tree(buf, &back), 0) << depth;
            free_tree(&back);
            EXPECT_EQ(back.qt.tr, nullptr) << depth;
        }
    }
}

// A stream whose links the evaluation would follow back into a node it is
// evaluating (a NOT's first child of any link kind, every child of a node
// that is not a logic node) would make a query no evaluation finishes: the
// read fails and what was read frees.  Links without a loop, links that
// the evaluation does not follow, and data trees read as before.
TEST(TreeXdr, LinksThatLoopAreRefused) {
    struct Case {
        const char *what;
        int root;  // FTREE_QUERYROOT or FTREE_DATAROOT
        bool loops;
    };
    const Case cases[] = {
        {"not to itself", FTREE_QUERYROOT, true},
        {"not to the top above it", FTREE_QUERYROOT, true},
        {"two nots, each to the other", FTREE_QUERYROOT, true},
        {"true node to the top", FTREE_QUERYROOT, true},
        {"not to itself, kind 0", 0, true},
        {"and to the top", FTREE_QUERYROOT, false},
        {"not to a sibling", FTREE_QUERYROOT, false},
        {"not to itself, data tree", FTREE_DATAROOT, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string w = c.what;
        FeatureTreeP top = logic(nullptr, w.rfind("two", 0) == 0 ? FTREE_OR : FTREE_AND);
        FeatureTreeP carbon = prop(top, "A_ELEMENT", {6}, OP_EQ);
        if (w.rfind("not to itself", 0) == 0) {
            FeatureTreeP n = logic(top, FTREE_NOT);
            ASSERT_EQ(ZBlinkTree(n, n, FTREE_LINK_SECONDARY), 1);
        } else if (w == "not to the top above it") {
            FeatureTreeP n = logic(logic(top, FTREE_OR), FTREE_NOT);
            ASSERT_EQ(ZBlinkTree(n, top, FTREE_LINK_SECONDARY), 1);
        } else if (w == "two nots, each to the other") {
            FeatureTreeP a = logic(top, FTREE_NOT), b = logic(top, FTREE_NOT);
            ASSERT_EQ(ZBlinkTree(a, b, FTREE_LINK_SECONDARY), 1);
            ASSERT_EQ(ZBlinkTree(b, a, FTREE_LINK_SECONDARY), 1);
        } else if (w == "true node to the top") {
            ASSERT_EQ(ZBlinkTree(logic(top, FTREE_TRUE), top, FTREE_LINK_SECONDARY), 1);
        } else if (w == "and to the top") {
            ASSERT_EQ(ZBlinkTree(logic(top, FTREE_AND), top, FTREE_LINK_SECONDARY), 1);
        } else {
            ASSERT_EQ(ZBlinkTree(logic(top, FTREE_NOT), carbon, FTREE_LINK_SECONDARY), 1);
        }
        PropValue v = pv_null;
        v.qt.tr = top;
        v.qt.type = c.root;
        std::vector<char> buf = encode_tree(&v);
        PropValue back = pv_null;
        EXPECT_EQ(decode_tree(buf, &back), c.loops ? 0 : 1);
        if (!c.loops) {
            EXPECT_EQ(ZBtreeComparison(&v, &back, 0, 0, 0, 0), 0);
            EXPECT_EQ(ZBcountSecondaryLinks(static_cast<FeatureTreeP>(back.qt.tr)), 1);
        }
        if (w == "not to a sibling") {
            // and(carbon, not carbon): false on every atom.
            auto *bt = static_cast<FeatureTreeP>(back.qt.tr);
            Smiles m("C", kNoH);
            ssmatch rec{};
            EXPECT_EQ(ZBmatchQueryTree(bt, nullptr, O(m.atom(0)), bt->flags, 0, 0, &rec), 0);
        }
        free_tree(&back);
        free_tree(&v);
    }
}

// A large tree with a link to each of many nodes: the stream reads back
// with every link to its node, and freeing the part that holds the targets
// removes exactly the links to them, the others staying in their order.
TEST(TreeXdr, ManyLinksReadAndFree) {
    const int count = 20000;
    FeatureTreeP top = logic(nullptr, FTREE_AND);
    FeatureTreeP kept = prop(top, "A_ELEMENT", {8}, OP_EQ);
    // The targets: a chain of ORs, each with a property test and the next
    // OR (two children a node, which the builders name at once).
    FeatureTreeP part = logic(top, FTREE_OR);
    std::vector<FeatureTreeP> targets;
    for (FeatureTreeP at = part; targets.size() < count; at = logic(at, FTREE_OR))
        targets.push_back(prop(at, "A_HCOUNT", {static_cast<long>(targets.size())}, OP_EQ));
    auto tests = [](FeatureTreeP chain) {
        std::vector<FeatureTreeP> v;
        for (FeatureTreeP at = chain; at->nchildren == 2; at = at->children[1])
            v.push_back(at->children[0]);
        return v;
    };
    ASSERT_EQ(tests(part), targets);
    // An AND follows none of its links: the holder of them all, with a
    // link to the node that stays after every thousandth.
    FeatureTreeP holder = logic(top, FTREE_AND);
    for (int i = 0; i < count; i++) {
        ASSERT_EQ(ZBlinkTree(holder, targets[static_cast<size_t>(i)], FTREE_LINK_SECONDARY), 1);
        if (i % 1000 == 0) {
            ASSERT_EQ(ZBlinkTree(holder, kept, FTREE_LINK_SECONDARY), 1);
        }
    }
    PropValue v = pv_null;
    v.qt.tr = top;
    v.qt.type = FTREE_QUERYROOT;
    std::vector<char> buf = encode_tree(&v);
    PropValue back = pv_null;
    ASSERT_EQ(decode_tree(buf, &back), 1);
    EXPECT_EQ(ZBtreeComparison(&v, &back, 0, 0, 0, 0), 0);
    auto *bt = static_cast<FeatureTreeP>(back.qt.tr);
    EXPECT_EQ(ZBcountSecondaryLinks(bt), count + count / 1000);
    FeatureTreeP bkept = bt->children[0], bholder = bt->children[2];
    const std::vector<FeatureTreeP> btargets = tests(bt->children[1]);
    ASSERT_EQ(btargets.size(), targets.size());
    ASSERT_EQ(bholder->nchildren, static_cast<unsigned>(count + count / 1000));
    for (unsigned i = 0, k = 0; i < bholder->nchildren; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(bholder->linkflags[i] & FTREE_LINK_SECONDARY);
        FeatureTreeP want = i > 0 && (i - 1) % 1001 == 0 ? bkept : btargets[k++];
        ASSERT_EQ(bholder->children[i], want);
        ASSERT_EQ(want->nsecondary, want == bkept ? count / 1000 : 1);
    }
    // The part freed: the links to the kept node stay, in their places.
    for (FeatureTreeP t : {top, bt}) {
        FeatureTreeP h = t->children[2], k = t->children[0];
        ZBrecursiveTreeFree(t->children[1], 1, nullptr);
        ASSERT_EQ(t->nchildren, 2u);
        EXPECT_EQ(t->children[1], h);
        ASSERT_EQ(h->nchildren, static_cast<unsigned>(count / 1000));
        for (unsigned i = 0; i < h->nchildren; i++) EXPECT_EQ(h->children[i], k);
        EXPECT_EQ(k->nsecondary, count / 1000);
    }
    free_tree(&back);
    free_tree(&v);
}

// Threads that read query trees from text and XDR, write them again and
// evaluate them on structures of their own, all at once, share only the
// property definitions the nodes count references on: every thread gets
// the results of one thread, and the counts come back to where they were.
TEST(TreeXdr, ThreadsReadWriteAndEvaluateTreesAtOnce) {
    const char *text = "or {A_ELEMENT = 6} {not {A_FORMAL_CHARGE = 0}} {and {A_ELEMENT = 7} {true}}";
    PropDefinitionP element = ZBgetPropDefinition(ZBPROP("A_ELEMENT"), 0x2);
    ASSERT_NE(element, nullptr);
    const int count_before = ZBgetPropRefcount(element);
    std::vector<int> bad(8, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; k++)
        threads.emplace_back([&, k] {
            ZBregisterLibraryThread();
            Smiles m("CC(=O)[O-]", kNoH);
            for (int i = 0; i < 100; i++) {
                PropValue v = pv_null;
                if (!ZBqueryStringInput(text, nullptr, nullptr, 0, nullptr, nullptr, &v)) {
                    bad[size_t(k)]++;
                    continue;
                }
                std::vector<char> buf(1 << 12);
                XDR x;
                xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
                x.x_public = nullptr;
                const int enc = pvtab[P_QUERY].xdr(&x, &v, nullptr);
                xdr_destroy(&x);
                PropValue back = pv_null;
                xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
                x.x_public = nullptr;
                const int dec = pvtab[P_QUERY].xdr(&x, &back, nullptr);
                xdr_destroy(&x);
                if (!enc || !dec || ZBtreeComparison(&v, &back, 0, 0, 0, 0) != 0) bad[size_t(k)]++;
                auto *t = static_cast<FeatureTreeP>(back.qt.tr);
                ssmatch rec{};
                // The carbons and the charged oxygen.
                for (int a = 0; t && a < 4; a++)
                    if (ZBmatchQueryTree(t, nullptr, O(m.atom(a)), t->flags, 0, 0, &rec) != (a != 2))
                        bad[size_t(k)]++;
                ZBfreePropValue(&back, P_QUERY, nullptr, nullptr);
                ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
            }
            ZBunregisterLibraryThread();
        });
    for (std::thread &t : threads) t.join();
    for (int b : bad) EXPECT_EQ(b, 0);
    EXPECT_EQ(ZBgetPropRefcount(element), count_before);
}

// ---- recursive SMARTS through the driver ---------------------------------------

constexpr uint64_t kTrees = 0x4000000 | 0x8000000;

int count_matches(const char *structure, const char *smarts, uint64_t cmpflags = kTrees) {
    Smiles s(structure);
    Smiles q(smarts, 0x40 | kNoH);
    EXPECT_NE(s.ens, nullptr) << structure;
    EXPECT_NE(q.ens, nullptr) << smarts;
    if (!s.ens || !q.ens) return -2;
    return ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, cmpflags, 0, 0, 0, MATCH_ALL,
                     SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
}

std::string nested(int depth) {
    std::string s = "C";
    for (int i = 0; i < depth; i++) s = "[$(" + s + ")]";
    return s;
}

TEST(QueryTreeMatching, RecursiveSmarts) {
    struct Row {
        std::string structure, smarts;
        int expect;
    } rows[] = {
        {"CCO", "[$(CO)]", 1},
        {"CCO", "[$(CC)]", 2},
        {"CC(=O)C", "[C;$(C=O)]", 1},
        {"CC(=O)C", "[C;!$(C=O)]", 2},
        {"CCN", "[C,N;$(*N)]", 1},
        {"CCO", "[#6;!$(C-O)]", 1},
        {"CCO", "[O,N]", 1},
        {"CC", nested(20), 2},
        {"OCC=O", "[$(C=O),$(CO)]", 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.smarts + " on " + r.structure);
        EXPECT_EQ(count_matches(r.structure.c_str(), r.smarts.c_str()), r.expect);
    }
}

// An embedded structure whose search fails (past the step limit here)
// gives no answer: the outer search fails too, rather than taking the
// failure for "not there" (which a negation would turn into a match).
TEST(QueryTreeMatching, AFailedEmbeddedSearchFailsTheOuterSearch) {
    // (a branched tree of 40 carbons: a six-ring is looked for along many
    // paths from each atom, a single atom is tried on each atom once)
    std::string tree = "C";
    for (int k = 0; k < 3; k++) tree = "C(" + tree + ")(" + tree + ")" + tree;
    const long saved = globcontrol.ssmatchsteplimit;
    struct {
        const char *smarts;
        long limit;
        int expect;
    } rows[] = {
        {"[C;!$(C1CCCCC1)]", 0, 40},
        {"[C;!$(C1CCCCC1)]", 100, -1},
        {"[C;$(C1CCCCC1)]", 100, -1},
        {"[C;$(C1CCCCC1)]", 0, 0},
    };
    Smiles s(tree.c_str(), kNoH);
    ASSERT_NE(s.ens, nullptr);
    ASSERT_EQ(s.ens->a.n, 40u);
    for (const auto &r : rows) {
        Smiles q(r.smarts, 0x40 | kNoH);
        ASSERT_NE(q.ens, nullptr);
        globcontrol.ssmatchsteplimit = r.limit;
        ZBresetError(-1);
        const int n = ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, kTrees, 0, 0, 0, MATCH_ALL,
                                SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(n, r.expect) << r.smarts << " limit " << r.limit;
        if (r.expect < 0) {
            EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 503) << r.smarts;
        }
    }
    globcontrol.ssmatchsteplimit = saved;
    ZBresetError(-1);
}

// With 0x10000000 the embedded structure cannot use atoms of the outer
// mapping, except the atom tested.
TEST(QueryTreeMatching, EmbeddedStructureAvoidsTheOuterMapping) {
    Smiles st("CCC", kNoH), inner("CC", kNoH);
    FeatureTreeP node =
        ZBappendStructureNode(nullptr, nullptr, ZBdupEnsSimple(inner.ens, nullptr, nullptr),
                              OP_EQ, 0, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    const uint32_t used = st.ens->a.bitsused;
    // An outer record with query atoms mapped onto structure atoms 0 and 1.
    SSAtomMatchData amatch[2] = {};
    amatch[0].amatched = amatch[1].amatched = 1;
    amatch[0].apst = st.atom(0);
    amatch[1].apst = st.atom(1);
    ssmatch outer{};
    outer.st.cd.ep = st.ens;
    outer.ss.amatch = amatch;
    outer.ss.natoms = 2;
    // Atom 1 has the free neighbour 2; atom 0 only the mapped atom 1.
    EXPECT_EQ(ZBmatchQueryTreeStructure(node, st.atom(0), &outer), 1);
    outer.cmpflags = 0x10000000;
    EXPECT_EQ(ZBmatchQueryTreeStructure(node, st.atom(0), &outer), 0);
    EXPECT_EQ(ZBmatchQueryTreeStructure(node, st.atom(1), &outer), 1);
    node->cmpflags = 0x10000000;
    outer.cmpflags = 0;
    EXPECT_EQ(ZBmatchQueryTreeStructure(node, st.atom(0), &outer), 0);
    // The mark bit went back to the list.
    EXPECT_EQ(st.ens->a.bitsused, used);
    ZBrecursiveTreeFree(node, 0, nullptr);
}

}  // namespace
