// Feature and query trees: default names, replacement by name, lookup by
// path, number and label, secondary links through freeing and copying,
// comparison, range nodes, the builders' failures, the registry's
// operations of both tree types, and trees deeper than the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

// The initializer runs while the namespace's statics are set up, before main, so the library is
// already started when the first test body calls it.
const bool library_started = zbtest::start_library();

// Makes a P_INT data node holding v; with a null parent it becomes the top of a new tree. The
// check is an EXPECT, so a failed build still returns null, and a caller that goes on to
// dereference the result needs its own ASSERT.
FeatureTreeP data(FeatureTreeP parent, const char *name, long v = 0) {
    PropValue pv = pv_null;
    pv.l = v;
    FeatureTreeP n = ZBappendDataNode(parent, name, &pv, nullptr, P_INT, FTREE_PUREDATA, nullptr,
                                      nullptr);
    // Streaming a null char pointer into the message is not allowed, and some callers pass a null
    // name to get a default one.
    EXPECT_NE(n, nullptr) << (name ? name : "(null)");
    return n;
}

// Makes a property test without a name of its own, so under a parent it takes a default one.
// Nothing is checked here: a null result goes back to the caller.
FeatureTreeP query(FeatureTreeP parent, const char *prop, long v, ComparisonMode op) {
    PropValue pv = pv_null;
    pv.l = v;
    return ZBappendQueryNode(parent, nullptr, &pv, ZBPROP(prop), -1, op, nullptr, nullptr);
}

// Lists the children in slot order. Secondary links stand in the same array and show up under
// their target's name. Only direct children are read, and each needs a non-null name, since a
// std::string cannot be built from null.
std::vector<std::string> names(FeatureTreeP n) {
    std::vector<std::string> v;
    for (unsigned i = 0; i < n->nchildren; i++) v.push_back(n->children[i]->name);
    return v;
}

TEST(FeatureTree, DefaultNamesAndReplacementByName) {
    FeatureTreeP top = data(nullptr, "top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->subfield, -1);
    EXPECT_EQ(top->label, -1);
    data(top, nullptr);
    data(top, "");
    FeatureTreeP two = data(top, " \t");
    // A null name, an empty one and one of blanks alone all count as no name, so the three
    // children are numbered in order of arrival.
    EXPECT_EQ(names(top), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(two->depth, 1);
    EXPECT_EQ(two->father, top);
    // A child of an existing name takes that child's place.
    FeatureTreeP again = data(top, "1", 7);
    EXPECT_EQ(names(top), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(top->children[1], again);
    // After a removal an unnamed child takes the lowest free name and
    // replaces no sibling.
    FeatureTreeP first = top->children[0];
    // Unlinking only detaches the node: its father becomes null and the node stays allocated,
    // which is why the test frees it separately.
    ASSERT_EQ(ZBunlinkTree(first), 1);
    EXPECT_EQ(first->father, nullptr);
    ZBrecursiveTreeFree(first, 0, nullptr);
    FeatureTreeP late = data(top, nullptr);
    // The siblings left are "1" and "2". A name taken from the child count would be "2" and would
    // push out a sibling; the lowest free name is "0". The new node still goes to the end, so slot
    // order and name order now differ.
    EXPECT_EQ(names(top), (std::vector<std::string>{"1", "2", "0"}));
    EXPECT_EQ(top->children[2], late);
    FeatureTreeP later = data(top, nullptr);
    EXPECT_EQ(names(top), (std::vector<std::string>{"1", "2", "0", "3"}));
    // Taking "3" out again brings top back to three children, so the count of 4 below comes from
    // the secondary link alone.
    ASSERT_EQ(ZBunlinkTree(later), 1);
    ZBrecursiveTreeFree(later, 0, nullptr);
    // A secondary link is appended even when its target's name is taken.
    ASSERT_EQ(ZBlinkTree(top, again, FTREE_LINK_SECONDARY), 1);
    EXPECT_EQ(top->nchildren, 4u);
    EXPECT_EQ(again->nsecondary, 1);
    EXPECT_EQ(ZBcountSecondaryLinks(top), 1);
    // The node again now stands twice in top's children, once as an owned child and once as a
    // link, and must be released only once.
    ZBrecursiveTreeFree(top, 0, nullptr);
}

TEST(FeatureTree, LookupByPathNumberAndLabel) {
    // The tree in pre-order is Atom 0, Element 1, Charge 2, Formal 3; the index checks below rest
    // on this order.
    FeatureTreeP atom = data(nullptr, "Atom");
    FeatureTreeP element = data(atom, "Element");
    FeatureTreeP charge = data(atom, "Charge");
    FeatureTreeP formal = data(charge, "Formal");
    charge->alias = ZBdupString("q", nullptr);
    formal->label = 42;
    // The first path component names the start node itself. Components match without regard to
    // case and may be cut short: "ch" is enough for Charge.
    EXPECT_EQ(ZBfindSubtreeByName(atom, "atom.ch"), charge);
    // "q" is no beginning of "Charge", so this path can get through only by the alias; "f" then
    // stands for Formal.
    EXPECT_EQ(ZBfindSubtreeByName(atom, "ATOM.q.f"), formal);
    // A path that breaks off part way gives null, not the deepest node reached.
    EXPECT_EQ(ZBfindSubtreeByName(atom, "atom..x"), nullptr);
    EXPECT_EQ(ZBfindSubtreeByName(atom, "atom.x"), nullptr);
    EXPECT_EQ(ZBfindSubtreeByName(atom, "a"), atom);
    EXPECT_EQ(ZBfindSubtreeByLabel(atom, 42), formal);
    EXPECT_EQ(ZBfindSubtreeByLabel(atom, 41), nullptr);
    // Pre-order numbers; a secondary link is not counted.
    ASSERT_EQ(ZBlinkTree(element, formal, FTREE_LINK_SECONDARY), 1);
    // Element now holds a link to formal. Were it counted, formal would be met under element as
    // number 2, before charge; it keeps number 3 from its place under its father.
    const std::vector<FeatureTreeP> order{atom, element, charge, formal};
    for (int64_t i = 0; i < 4; i++) {
        // The index is passed by address, so each call gets its own copy and i stays usable for
        // the inverse lookup below.
        int64_t k = i;
        EXPECT_EQ(ZBfindSubtreeByIndex(atom, &k), order[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(ZBgetTreeIndexFromPointer(atom, order[static_cast<size_t>(i)]), i);
    }
    // The four nodes have numbers 0 to 3, so 4 is the first one past the end and finds nothing,
    // while a negative number gives the top node.
    int64_t past = 4, negative = -3;
    EXPECT_EQ(ZBfindSubtreeByIndex(atom, &past), nullptr);
    EXPECT_EQ(ZBfindSubtreeByIndex(atom, &negative), atom);
    // Numbering starts at 10 and gives the four nodes 10, 11, 12 and 13. The result is the last
    // number given, not the next free one.
    EXPECT_EQ(ZBnumberTreeElements(atom, 10, nullptr, nullptr), 13);
    EXPECT_EQ(formal->index, 13);
    PropValue tree = pv_null;
    tree.tr.tr = atom;
    // The path is turned into the same pre-order number as above, so formal is 3. A path that is
    // not found and a value without a tree both give -1, which cannot be mistaken for the top's 0.
    EXPECT_EQ(ZBdecodeTreeIndex(&tree, "atom.charge.formal"), 3);
    EXPECT_EQ(ZBdecodeTreeIndex(&tree, "atom.mass"), -1);
    PropValue empty = pv_null;
    EXPECT_EQ(ZBdecodeTreeIndex(&empty, "atom"), -1);
    ZBrecursiveTreeFree(atom, 0, nullptr);
}

TEST(FeatureTree, SecondaryLinksByNameFreeingAndCopying) {
    FeatureTreeP top = data(nullptr, "top");
    FeatureTreeP a = data(top, "a");
    FeatureTreeP b = data(top, "b");
    data(b, "b1");
    FeatureTreeP holder = data(top, "holder");
    data(holder, "x");
    // "~2" is element 2 (b), "~top.b.b1" a path from the top.
    EXPECT_EQ(ZBappendDataNode(holder, "~2", nullptr, nullptr, P_INT, FTREE_PUREDATA, nullptr,
                               nullptr),
              b);
    // The string builder takes the "~" form too. It returns the target itself, so b1 still belongs
    // to b and must not be freed through the holder.
    FeatureTreeP b1 = ZBappendStringNode(holder, "~top.b.b1", nullptr, nullptr, P_INT, nullptr,
                                         FTREE_PUREDATA, nullptr, nullptr);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->name, std::string("b1"));
    EXPECT_EQ(ZBappendDataNode(holder, "~top.nothing", nullptr, nullptr, P_INT, FTREE_PUREDATA,
                               nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ZBappendDataNode(holder, "~99", nullptr, nullptr, P_INT, FTREE_PUREDATA, nullptr,
                               nullptr),
              nullptr);
    // The children are x, b and b1: the two targets that could not be found left no entry behind.
    EXPECT_EQ(holder->nchildren, 3u);
    EXPECT_EQ(b->nsecondary, 1);
    // This makes the holder's children x, b, b1, a. The copy is checked slot by slot against this
    // order.
    ASSERT_EQ(ZBlinkTree(holder, a, FTREE_LINK_SECONDARY), 1);

    // A copy of the whole tree links the copies of the targets.
    FeatureTreeP copy = ZBdupTree(top, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ZBrecursiveTreeComparison(top, copy, 0), 0);
    FeatureTreeP cholder = copy->children[2];
    ASSERT_EQ(cholder->nchildren, 4u);
    // The links in the copy must lead to nodes of the copy. If they led back to the originals,
    // freeing top below would leave them dangling.
    EXPECT_EQ(cholder->children[1], copy->children[1]);
    EXPECT_EQ(cholder->children[2], copy->children[1]->children[0]);
    EXPECT_EQ(cholder->children[3], copy->children[0]);
    // The count is built anew for the copy, and the father of a linked node remains the one that
    // owns it, not the holder.
    EXPECT_EQ(copy->children[1]->nsecondary, 1);
    EXPECT_EQ(cholder->children[1]->father, copy);
    // A copy of a subtree whose top has a parent has no secondary links.
    FeatureTreeP part = ZBdupTree(holder, nullptr, nullptr);
    ASSERT_NE(part, nullptr);
    // The holder has a father, so its three links are dropped and only its own child x is copied.
    EXPECT_EQ(part->nchildren, 1u);
    EXPECT_EQ(part->father, nullptr);
    ZBrecursiveTreeFree(part, 0, nullptr);

    // Freeing b (with its child b1) removes the links to both; the holder
    // keeps its other children in order.
    ZBrecursiveTreeFree(b, 1, nullptr);
    // With 1 as second argument the freed node is also taken out of its father's children. The
    // tests pass 0 for nodes that have no father.
    EXPECT_EQ(names(top), (std::vector<std::string>{"a", "holder"}));
    // The entries for b and b1 sat between x and a; a moves up from slot 3 to slot 1.
    EXPECT_EQ(names(holder), (std::vector<std::string>{"x", "a"}));
    EXPECT_EQ(a->nsecondary, 1);
    // Freeing the holder gives its secondary target its count back.
    ZBrecursiveTreeFree(holder, 1, nullptr);
    EXPECT_EQ(a->nsecondary, 0);
    ZBrecursiveTreeFree(top, 0, nullptr);
    // The copy is whole and still its own.
    EXPECT_EQ(cholder->nchildren, 4u);
    ZBrecursiveTreeFree(copy, 0, nullptr);
}

TEST(FeatureTree, ComparisonOrder) {
    FeatureTreeP a = query(nullptr, "A_HCOUNT", 1, OP_EQ);
    FeatureTreeP b = query(nullptr, "A_HCOUNT", 1, OP_EQ);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ZBrecursiveTreeComparison(a, b, 0), 0);
    EXPECT_EQ(ZBrecursiveTreeComparison(nullptr, nullptr, 0), 0);
    // Null sorts before a node, and two nulls are equal.
    EXPECT_EQ(ZBrecursiveTreeComparison(nullptr, a, 0), -1);
    EXPECT_EQ(ZBrecursiveTreeComparison(a, nullptr, 0), 1);
    b->values[0].l = 2;
    EXPECT_EQ(ZBrecursiveTreeComparison(a, b, 0), -1);
    EXPECT_EQ(ZBrecursiveTreeComparison(b, a, 0), 1);
    // The value is set back first, so that the operator is the only difference in the next
    // comparison.
    b->values[0].l = 1;
    b->op = OP_GE;
    EXPECT_EQ(ZBrecursiveTreeComparison(a, b, 0), -1);
    b->op = OP_EQ;
    // The node with fewer values comes first, both ways round.
    auto *two = static_cast<PropValue *>(ZBcontextCalloc(2 * sizeof(PropValue), nullptr));
    // Both entries equal a's single value 1, so the first values tie and only the counts, 1
    // against 2, decide.
    two[0] = two[1] = b->values[0];
    ZBcontextFree(b->values, nullptr);
    b->values = two;
    b->nvalues = 2;
    EXPECT_EQ(ZBrecursiveTreeComparison(a, b, 0), -1);
    EXPECT_EQ(ZBrecursiveTreeComparison(b, a, 0), 1);
    // So does the node with fewer children.
    FeatureTreeP c = ZBdupTree(a, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    // The copy c matches a in its own fields, so the added child, 1 against 0, decides.
    query(c, "A_ELEMENT", 6, OP_EQ);
    EXPECT_EQ(ZBrecursiveTreeComparison(a, c, 0), -1);
    EXPECT_EQ(ZBrecursiveTreeComparison(c, a, 0), 1);
    ZBrecursiveTreeFree(c, 0, nullptr);
    ZBrecursiveTreeFree(a, 0, nullptr);
    ZBrecursiveTreeFree(b, 0, nullptr);
}

// One input to the range builder with the node expected from it. A single entry in tests describes
// the node itself, two entries describe its two children in order, and FTREE_NONE goes with an
// empty list.
struct RangeCase {
    // The fallback is read when text holds no range: "{}" with "7" gives a test for equality with
    // 7.
    const char *text, *fallback;
    int negate;
    FeatureTreeNodeType type;               // of the node made
    std::vector<std::pair<ComparisonMode, long>> tests;  // node, or its children
};

TEST(FeatureTree, RangeNodes) {
    // Negating a closed range turns both tests round and joins them by OR: not (>= 3 and <= 5) is
    // < 3 or > 5. An open range or a single number needs one test, so negation only swaps its
    // operator. A surplus closing brace is tolerated, and a blank fallback counts as none.
    const std::vector<RangeCase> cases = {
        {"{3-5}", nullptr, 0, FTREE_AND, {{OP_GE, 3}, {OP_LE, 5}}},
        {"{3-5}", nullptr, 1, FTREE_OR, {{OP_LT, 3}, {OP_GT, 5}}},
        {"-4", nullptr, 0, FTREE_PROPDATA, {{OP_LE, 4}}},
        {"-4", nullptr, 1, FTREE_PROPDATA, {{OP_GT, 4}}},
        {"4-", nullptr, 0, FTREE_PROPDATA, {{OP_GE, 4}}},
        {"{4-}}", nullptr, 1, FTREE_PROPDATA, {{OP_LT, 4}}},
        {"{}", "7", 0, FTREE_PROPDATA, {{OP_EQ, 7}}},
        {"2", nullptr, 1, FTREE_PROPDATA, {{OP_NE, 2}}},
        {"{}", "  ", 0, FTREE_NONE, {}},
        {"", nullptr, 0, FTREE_NONE, {}},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.negate ? " negated" : ""));
        FeatureTreeP top = data(nullptr, "top");
        FeatureTreeP n = ZBappendQueryRangeNode(top, "ring", c.text, c.fallback,
                                                ZBPROP("A_HCOUNT"), -1, c.negate, nullptr,
                                                nullptr);
        // With nothing to test for, the builder returns null and must leave the parent without a
        // new child.
        if (c.type == FTREE_NONE) {
            EXPECT_EQ(n, nullptr);
            EXPECT_EQ(top->nchildren, 0u);
            ZBrecursiveTreeFree(top, 0, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->type, c.type);
        EXPECT_EQ(n->name, std::string("ring"));
        EXPECT_EQ(n->father, top);
        // Gathers the nodes that carry tests, the node itself or its children, so that one loop
        // can check both shapes.
        std::vector<FeatureTreeP> leaves;
        if (c.type == FTREE_PROPDATA) leaves.push_back(n);
        for (unsigned i = 0; i < n->nchildren; i++) leaves.push_back(n->children[i]);
        ASSERT_EQ(leaves.size(), c.tests.size());
        for (size_t i = 0; i < leaves.size(); i++) {
            EXPECT_EQ(leaves[i]->op, c.tests[i].first);
            ASSERT_EQ(leaves[i]->nvalues, 1u);
            EXPECT_EQ(leaves[i]->values[0].l, c.tests[i].second);
            // A lone test sits at the depth of the node made; the two halves of a range lie one
            // level below it.
            EXPECT_EQ(leaves[i]->depth, n->depth + (leaves[i] == n ? 0 : 1));
        }
        if (n->nchildren) {
            EXPECT_EQ(names(n), (std::vector<std::string>{"0", "1"}));
        }
        ZBrecursiveTreeFree(top, 0, nullptr);
    }
}

TEST(FeatureTree, BuildersAndShape) {
    // An unknown property makes nothing.
    PropValue one = pv_null;
    one.l = 1;
    EXPECT_EQ(ZBappendQueryNode(nullptr, "x", &one, ZBPROP("A_NO_SUCH_PROPERTY_ANYWHERE"), -1,
                                OP_EQ, nullptr, nullptr),
              nullptr);
    FeatureTreeP h = query(nullptr, "A_HCOUNT", 1, OP_EQ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, FTREE_PROPDATA);
    EXPECT_EQ(h->pvtype, h->ps->pvtype);
    // This count already includes h's own reference, so making c raises it by one, and after
    // everything is freed it must be refs - 1.
    const int refs = ZBgetPropRefcount(h->ps);
    FeatureTreeP c = query(nullptr, "A_HCOUNT", 2, OP_NE);
    EXPECT_EQ(ZBgetPropRefcount(h->ps), refs + 1);
    // The children are given as a list closed by a null pointer; the cast gives that null the same
    // type as the entries before it.
    FeatureTreeP n = ZBappendLogicNode(nullptr, "not", FTREE_NOT, nullptr, nullptr, c,
                                       static_cast<FeatureTreeP>(nullptr));
    FeatureTreeP both = ZBappendLogicNode(nullptr, nullptr, FTREE_AND, nullptr, nullptr, h, n,
                                          static_cast<FeatureTreeP>(nullptr));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(names(both), (std::vector<std::string>{"0", "1"}));
    // c was at depth 1 while the NOT node was a top. Linking that node under the AND node must
    // carry the new depth down to its descendants.
    EXPECT_EQ(c->depth, 2);
    EXPECT_EQ(c->father, n);
    EXPECT_EQ(ZBcheckQueryTreeShape(both), 1);
    // A data node at a leaf, or a property node with children, break it.
    FeatureTreeP leaf = data(n, "data");
    EXPECT_EQ(ZBcheckQueryTreeShape(both), 0);
    ZBrecursiveTreeFree(leaf, 1, nullptr);
    EXPECT_EQ(ZBcheckQueryTreeShape(both), 1);
    // h is a property node and has to stay a leaf, so a child of any kind under it breaks the
    // shape.
    query(h, "A_HCOUNT", 3, OP_EQ);
    EXPECT_EQ(ZBcheckQueryTreeShape(both), 0);
    ZBrecursiveTreeFree(both, 0, nullptr);
    // The definition is looked up by name again because h, and with it h->ps, is gone.
    EXPECT_EQ(ZBgetPropRefcount(ZBgetPropDefinition(ZBPROP("A_HCOUNT"), 0x2)), refs - 1);

    // Values read from text, word by word; a word that cannot be read fails.
    FeatureTreeP s = ZBappendStringNode(nullptr, "v", "3 4 5", nullptr, P_INT, nullptr,
                                        FTREE_PUREDATA, nullptr, nullptr);
    // The values are checked only if P_INT has a text reader in the type table.
    if (pvtab[P_INT].stringinput) {
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->nvalues, 3u);
        EXPECT_EQ(s->values[2].l, 5);
        ZBrecursiveTreeFree(s, 0, nullptr);
    }
    // A null text is not a failure: the node is made with no values and keeps its enumeration
    // string.
    FeatureTreeP empty = ZBappendStringNode(nullptr, "v", nullptr, "a:b", P_INT, nullptr,
                                            FTREE_PUREDATA, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->nvalues, 0u);
    EXPECT_STREQ(empty->penum, "a:b");
    ZBrecursiveTreeFree(empty, 0, nullptr);

    // A structure node holds its ensemble undeletable and frees it.
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CC", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    FeatureTreeP st = ZBappendStructureNode(nullptr, "s", ens, OP_EQ, 0x10, nullptr, nullptr);
    ASSERT_NE(st, nullptr);
    // The node keeps the very ensemble passed in, so freeing st ends the life of ens and the test
    // must not delete it separately.
    EXPECT_EQ(st->ens, ens);
    EXPECT_EQ(st->cmpflags, 0x10u);
    FeatureTreeP stcopy = ZBdupTree(st, nullptr, nullptr);
    ASSERT_NE(stcopy, nullptr);
    ASSERT_NE(stcopy->ens, nullptr);
    // Copying the node copies the ensemble as well; with a shared one, the two frees below would
    // both release it.
    EXPECT_NE(stcopy->ens, ens);
    ZBrecursiveTreeFree(stcopy, 0, nullptr);
    ZBrecursiveTreeFree(st, 0, nullptr);
}

TEST(FeatureTree, RegistryOperationsOfBothTypes) {
    for (PropValueType type : {P_TREE, P_QUERY}) {
        SCOPED_TRACE(type);
        PropValue v = pv_null;
        ASSERT_EQ(pvtab[type].defaultvalue(nullptr, nullptr, nullptr, nullptr, &v), 1);
        EXPECT_EQ(v.tr.tr, nullptr);
        // Even an empty value carries the root type that tells a data tree from a query tree.
        EXPECT_EQ(v.tr.type, type == P_TREE ? FTREE_DATAROOT : FTREE_QUERYROOT);
        // The empty tree copies and frees as it is.
        PropValue e = ZBdupPropValue(&v, type, nullptr, nullptr, nullptr);
        EXPECT_EQ(e.tr.tr, nullptr);
        EXPECT_EQ(ZBfreePropValue(&e, type, nullptr, nullptr), 1);

        v.tr.tr = query(nullptr, "A_HCOUNT", 1, OP_EQ);
        data(static_cast<FeatureTreeP>(v.tr.tr), "child");
        PropValue copy = ZBdupPropValue(&v, type, nullptr, nullptr, nullptr);
        ASSERT_NE(copy.tr.tr, nullptr);
        EXPECT_NE(copy.tr.tr, v.tr.tr);
        EXPECT_EQ(copy.tr.type, v.tr.type);
        EXPECT_EQ(ZBcomparePropValues(&v, &copy, type, 0, 0, 0, 0, nullptr), 0);
        // Writing 5 into the copy must leave the original at 1; the comparison then gives -1
        // because 1 sorts before 5.
        static_cast<FeatureTreeP>(copy.tr.tr)->values[0].l = 5;
        EXPECT_EQ(ZBcomparePropValues(&v, &copy, type, 0, 0, 0, 0, nullptr), -1);
        // Freeing element 1 frees that node only; 0 the whole tree.
        EXPECT_EQ(ZBtreeFree(&copy, 1, nullptr), 1);
        // The top is element 0 and its only child element 1, so the top survives. Element 5 does
        // not exist: the call returns 0 and frees nothing.
        EXPECT_EQ(static_cast<FeatureTreeP>(copy.tr.tr)->nchildren, 0u);
        EXPECT_EQ(ZBtreeFree(&copy, 5, nullptr), 0);
        EXPECT_EQ(ZBfreePropValue(&copy, type, nullptr, nullptr), 1);
        // The value is cleared along with its tree, so it holds no stale pointer.
        EXPECT_EQ(copy.tr.tr, nullptr);
        EXPECT_EQ(copy.tr.type, 0);

        // Merging links the source's top under the target's and clears it.
        PropValue src = pv_null;
        src.tr.tr = data(nullptr, "merged");
        ASSERT_EQ(ZBmergeTree(&v, &src, nullptr, nullptr), 1);
        EXPECT_EQ(src.tr.tr, nullptr);
        EXPECT_EQ(names(static_cast<FeatureTreeP>(v.tr.tr)),
                  (std::vector<std::string>{"child", "merged"}));
        PropValue none = pv_null;
        src.tr.tr = v.tr.tr;
        src.tr.type = v.tr.type;
        ASSERT_EQ(ZBmergeTree(&none, &src, nullptr, nullptr), 1);
        // An empty target takes over the source's tree as it is, without a new top. v still points
        // to that same tree, so only none is freed; freeing v too would release it twice.
        EXPECT_EQ(none.tr.tr, v.tr.tr);
        ZBfreePropValue(&none, type, nullptr, nullptr);
    }
}

// A chain as deep as a long expression can nest, and a node with many
// children: every walk is iterative.
TEST(FeatureTree, DeepAndWideTrees) {
    // A walk that called itself for each level would need 200000 nested frames.
    constexpr int kDepth = 200000;
    FeatureTreeP top = data(nullptr, "top");
    FeatureTreeP at = top;
    for (int i = 0; i < kDepth; i++) at = data(at, "n");
    ZBrecursiveTreeRestoration(top, 1);
    // The depths are set anew with the top at 1, so the node kDepth levels below it gets kDepth +
    // 1.
    EXPECT_EQ(at->depth, kDepth + 1);
    at->label = 9;
    EXPECT_EQ(ZBfindSubtreeByLabel(top, 9), at);
    // With one child per node, the pre-order number equals the distance from the top.
    EXPECT_EQ(ZBgetTreeIndexFromPointer(top, at), kDepth);
    FeatureTreeP copy = ZBdupTree(top, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ZBrecursiveTreeComparison(top, copy, 0), 0);
    ZBrecursiveTreeFree(copy, 0, nullptr);
    ZBrecursiveTreeFree(top, 0, nullptr);

    FeatureTreeP wide = data(nullptr, "wide");
    for (int i = 0; i < 2000; i++) data(wide, nullptr);
    EXPECT_EQ(wide->nchildren, 2000u);
    // With no removals in between, the lowest free name is always the child's own position.
    EXPECT_EQ(wide->children[1999]->name, std::string("1999"));
    ZBrecursiveTreeFree(wide, 0, nullptr);
}

}  // namespace
