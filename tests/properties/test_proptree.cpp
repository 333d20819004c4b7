// The ordered value index: find or insert, ordered lookups, deletion with
// rows, walks, cursors, relocation, red-black invariants under random
// edits, stored string copies, and two indexes edited on two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// Starting from pv_null gives the bytes that the integer does not cover a defined value.
PropValue iv(int32_t v) {
    PropValue p = pv_null;
    p.l = v;
    return p;
}

// Null and the sentinel, which has no key, both give -9999. A wrong lookup then shows up as a
// failed comparison and not as a crash. No key in these tests has that value.
int key_of(PropNodeP n) { return n && n->key ? n->key->l : -9999; }

// Black height of a subtree, or -1 when a red-black rule is broken there.
int check(PropNodeP n, PropNodeP parent, const PropNodeTree *t) {
    // The only node allowed to have no key is the sentinel of this very tree, and it counts as
    // black height 1. Since it closes every branch, the lines below can read the children of a
    // real node without a null test.
    if (!n->key) return n == &t->nil ? 1 : -1;
    if (n->up != parent) return -1;
    if (n->color == RB_RED && (n->left->color == RB_RED || n->right->color == RB_RED)) return -1;
    // Equal keys break the rule too, since the index holds each value once.
    if (n->left->key && n->left->key->l >= n->key->l) return -1;
    if (n->right->key && n->right->key->l <= n->key->l) return -1;
    const int l = check(n->left, n, t), r = check(n->right, n, t);
    if (l < 0 || r < 0 || l != r) return -1;
    // A black node above two sentinels gives 1 + 1 = 2. A red node passes on the height of its
    // children unchanged, so both sides can agree although one of them has more nodes.
    return l + (n->color == RB_BLACK ? 1 : 0);
}

bool valid_tree(const PropNodeTree *t) {
    if (t->root == &t->nil) return true;
    if (t->root->color != RB_BLACK) return false;
    // The root's parent link must point at the sentinel. The const_cast only serves that pointer
    // comparison, as nothing is written.
    return check(t->root, const_cast<PropNodeP>(&t->nil), t) > 0;
}

// The tree lives inside the struct and holds 10, 20 and 30 with the rows 1, 2 and 3.
struct Fixture {
    PropNodeTree tree;
    std::vector<PropValue> keys;
    Fixture() {
        // The 1 after the zero makes the index store copies of its keys. With a 0 there, as in the
        // relocation test, the nodes point at the caller's values.
        ZBinitPropNodeTree(&tree, nullptr, P_INT, 0, 1, nullptr, nullptr);
        keys = {iv(10), iv(20), iv(30)};
        int ins = 0;
        for (int i = 0; i < 3; i++) ZBpropTreeSearch(&keys[i], &tree, i + 1, &ins);
    }
    ~Fixture() { ZBdeletePropNodeTree(&tree); }
    PropNodeP lookup(int mode, int v) {
        // The key is a local that lives only for the call, which is enough because a lookup stores
        // nothing.
        PropValue k = iv(v);
        return ZBpropTreeLookup(mode, &k, &tree);
    }
};

TEST(PropTree, FindOrInsertAndOrderedLookups) {
    Fixture f;
    EXPECT_EQ(f.tree.nnodes, 3u);
    EXPECT_EQ(f.tree.allocated, 0);
    PropValue twenty = iv(20);
    PropNodeP first = ZBpropTreeFind(&twenty, &f.tree);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->row, 2);
    EXPECT_EQ(first->key, &first->pv);  // a stored copy
    int inserted = 9;
    // The value is already there, so the same node comes back and inserted drops from 9 to 0. The
    // 9 matters because the call must write the flag in this case too.
    EXPECT_EQ(ZBpropTreeSearch(&twenty, &f.tree, 8, &inserted), first);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(f.tree.nnodes, 3u);

    struct Case {
        // Mode 0 wants an exact match. For a missing value, 1 gives the next larger key and 2 the
        // next smaller one. 3 and 4 give the neighbour strictly below and above, whether or not
        // the value exists: 25 leads to 20 and 30. 5 and 6 give the neighbour above and below only
        // if the value itself is stored, so 15 finds nothing. An unknown mode such as 9 gives
        // null.
        int mode, value, want;  // want -1: NULL
    } cases[] = {{1, 15, 20}, {2, 15, 10}, {3, 20, 10}, {4, 20, 30}, {5, 15, -1},
                 {5, 20, 30}, {6, 10, -1}, {6, 20, 10}, {0, 15, -1}, {0, 30, 30},
                 {1, 35, -1}, {2, 5, -1},  {1, 5, 10},  {2, 35, 30}, {3, 10, -1},
                 {4, 30, -1}, {3, 25, 20}, {4, 25, 30}, {9, 20, -1}};
    for (const Case &c : cases) {
        PropNodeP n = f.lookup(c.mode, c.value);
        if (c.want < 0)
            EXPECT_EQ(n, nullptr) << c.mode << " " << c.value;
        else
            EXPECT_EQ(key_of(n), c.want) << c.mode << " " << c.value;
    }
    // Modes 7 and 8 give the smallest and the largest key and take no value.
    EXPECT_EQ(key_of(ZBpropTreeLookup(7, nullptr, &f.tree)), 10);
    EXPECT_EQ(key_of(ZBpropTreeLookup(8, nullptr, &f.tree)), 30);

    EXPECT_EQ(ZBpropTreeFind(&twenty, nullptr), nullptr);
    EXPECT_EQ(ZBpropTreeSearch(&twenty, nullptr, 1, &inserted), nullptr);
    EXPECT_EQ(ZBpropTreeDelete(&twenty, nullptr, -1), 0);
    EXPECT_EQ(ZBopenNodeList(nullptr), nullptr);
}

TEST(PropTree, DeletionKeepsRowsAndOrder) {
    Fixture f;
    PropValue twenty = iv(20);
    // 20 was stored with row 2, so asking for row 7 deletes nothing. A row of -1 matches any row.
    EXPECT_EQ(ZBpropTreeDelete(&twenty, &f.tree, 7), 0);
    EXPECT_NE(ZBpropTreeFind(&twenty, &f.tree), nullptr);
    EXPECT_EQ(ZBpropTreeDelete(&twenty, &f.tree, -1), 1);
    EXPECT_EQ(ZBpropTreeFind(&twenty, &f.tree), nullptr);
    EXPECT_EQ(f.tree.nnodes, 2u);
    EXPECT_TRUE(valid_tree(&f.tree));

    // A node with two children: its successor's value and row move in.
    PropNodeTree t;
    ZBinitPropNodeTree(&t, nullptr, P_INT, 0, 1, nullptr, nullptr);
    const int values[] = {50, 30, 70, 20, 40, 60, 80, 35, 45};
    for (int v : values) {
        PropValue k = iv(v);
        ZBpropTreeSearch(&k, &t, v * 10, nullptr);
    }
    PropValue k30 = iv(30);
    PropNodeP n30 = ZBpropTreeFind(&k30, &t);
    ASSERT_NE(n30, nullptr);
    // Makes sure that the deletion below really meets a node with two children.
    ASSERT_TRUE(n30->left->key && n30->right->key);
    EXPECT_EQ(ZBpropTreeDelete(&k30, &t, 300), 1);
    EXPECT_TRUE(valid_tree(&t));
    for (int v : values) {
        PropValue k = iv(v);
        PropNodeP n = ZBpropTreeFind(&k, &t);
        if (v == 30) {
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr) << v;
        // The successor of 30 is 35. If only its value moved and not its row, 35 would be found
        // here with 300 in place of 350.
        EXPECT_EQ(n->row, v * 10);
    }
    ZBdeletePropNodeTree(&t);
    // The tree struct belongs to the test, so it can still be read after the deletion and must be
    // in its empty state.
    EXPECT_EQ(t.nnodes, 0u);
    EXPECT_EQ(t.root, &t.nil);
}

// The walk callback is a plain function without a user argument, so it collects into this global
// list. Each walk needs a clear before it.
std::vector<std::tuple<int, int, int>> g_visits;
void record(PropValueP key, int visit, int depth, PropNodeTree *) {
    g_visits.emplace_back(key->l, visit, depth);
}

TEST(PropTree, WalkCursorAndRelocation) {
    // Without a tree to fill, the call allocates one and records that in allocated.
    PropNodeTree *t = ZBinitPropNodeTree(nullptr, nullptr, P_INT, 0, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->allocated, 1);
    PropNodeList *c = ZBopenNodeList(t);
    EXPECT_EQ(ZBreadNodeList(c), nullptr);
    ZBcloseNodeList(c);
    // On an empty index the first key is the sentinel and not null, so a caller has to test the
    // key and not only the node.
    EXPECT_EQ(ZBpropTreeLookup(7, nullptr, t), &t->nil);  // the sentinel, no value
    EXPECT_EQ(ZBpropTreeLookup(7, nullptr, t)->key, nullptr);

    // The index points at the caller's values.
    std::vector<PropValue> vals;
    for (int v : {5, 3, 8, 1, 4, 7, 9, 2, 6}) vals.push_back(iv(v));
    // Inserting starts only after the vector is complete. The nodes keep pointers into it, and a
    // later push_back could move the elements away from under them.
    for (size_t i = 0; i < vals.size(); i++) ZBpropTreeSearch(&vals[i], t, static_cast<int>(i), nullptr);

    g_visits.clear();
    PropNodeTree *single = ZBinitPropNodeTree(nullptr, nullptr, P_INT, 0, 1, nullptr, nullptr);
    PropValue one = iv(1);
    ZBpropTreeSearch(&one, single, 0, nullptr);
    ZBpropTreeWalk(single, record);
    ASSERT_EQ(g_visits.size(), 1u);
    EXPECT_EQ(g_visits[0], std::make_tuple(1, 0, 0));
    ZBdeletePropNodeTree(single);

    g_visits.clear();
    ZBpropTreeWalk(t, record);
    std::vector<int> inorder;
    // A leaf is visited once, with 0, and an inner node has its turn in key order at visit 2. The
    // other visits are dropped, or inner keys would appear several times.
    for (auto &[k, visit, depth] : g_visits)
        if (visit == 0 || visit == 2) inorder.push_back(k);
    EXPECT_EQ(inorder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The walk begins at the root, which has depth 0.
    EXPECT_EQ(std::get<2>(g_visits.front()), 0);

    c = ZBopenNodeList(t);
    std::vector<int> read;
    while (PropNodeP n = ZBreadNodeList(c)) read.push_back(n->key->l);
    ZBcloseNodeList(c);
    EXPECT_EQ(read, inorder);

    // The caller moves its values by k bytes and relocates the index.
    std::vector<PropValue> moved(vals.size() + 3, pv_null);
    std::copy(vals.begin(), vals.end(), moved.begin() + 3);
    // The offset is counted in bytes, the unit in which the relocation shifts each key pointer.
    // The order of the keys stays the same, so nothing has to be rebalanced.
    const ptrdiff_t off = reinterpret_cast<char *>(&moved[3]) - reinterpret_cast<char *>(&vals[0]);
    ZBpropTreeRelocate(t->root, off);
    // The old values are overwritten, so a node that still pointed at them would read -1 and the
    // lookups below would fail.
    std::fill(vals.begin(), vals.end(), iv(-1));
    for (int v = 1; v <= 9; v++) {
        PropValue k = iv(v);
        PropNodeP n = ZBpropTreeFind(&k, t);
        ASSERT_NE(n, nullptr) << v;
        EXPECT_GE(n->key, &moved[3]);
        EXPECT_LT(n->key, &moved[0] + moved.size());
    }
    ZBdeletePropNodeTree(t);
}

TEST(PropTree, RandomEditsKeepTheInvariants) {
    PropNodeTree t;
    ZBinitPropNodeTree(&t, nullptr, P_INT, 0, 1, nullptr, nullptr);
    // A fixed seed makes every run perform the same edits.
    std::mt19937 rng(7);
    std::map<int, int> model;
    for (int i = 0; i < 100000; i++) {
        const int v = static_cast<int>(rng() % 5000);
        PropValue k = iv(v);
        // Two of three edits insert. With only 5000 different keys in 100000 edits, repeated
        // inserts and deletions of missing keys occur as well.
        if (rng() % 3) {
            int ins = 0;
            PropNodeP n = ZBpropTreeSearch(&k, &t, i, &ins);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(ins, model.count(v) ? 0 : 1);
            // emplace keeps the first row for a key that is already present, as the index does.
            // The row comparison at the end relies on this.
            model.emplace(v, i);
        } else {
            EXPECT_EQ(ZBpropTreeDelete(&k, &t, -1), model.erase(v) ? 1 : 0);
        }
        if (i % 10000 == 0) {
            ASSERT_TRUE(valid_tree(&t)) << i;
        }
    }
    ASSERT_TRUE(valid_tree(&t));
    EXPECT_EQ(t.nnodes, model.size());
    PropNodeList *c = ZBopenNodeList(&t);
    auto it = model.begin();
    while (PropNodeP n = ZBreadNodeList(c)) {
        // Stops before the iterator is read past its end if the index holds more keys than the
        // model.
        ASSERT_NE(it, model.end());
        EXPECT_EQ(n->key->l, it->first);
        EXPECT_EQ(n->row, it->second);
        ++it;
    }
    EXPECT_EQ(it, model.end());
    ZBcloseNodeList(c);
    ZBdeletePropNodeTree(&t);
}

TEST(PropTree, StoredStringsAreCopiesAndFreed) {
    PropNodeTree t;
    ZBinitPropNodeTree(&t, nullptr, P_STRING, 0, 1, nullptr, nullptr);
    const char *words[] = {"pear", "apple", "fig", "kiwi", "date", "lime"};
    for (const char *w : words) {
        char buf[16];
        std::strcpy(buf, w);
        PropValue v = pv_null;
        v.S.s = buf;
        // The length has to match the text, as the cell is filled by hand.
        v.S.len = static_cast<uint32_t>(std::strlen(buf));
        ZBpropTreeSearch(&v, &t, 0, nullptr);
        std::memset(buf, 'x', std::strlen(buf));  // the index keeps its own copy
    }
    PropNodeList *c = ZBopenNodeList(&t);
    std::vector<std::string> got;
    while (PropNodeP n = ZBreadNodeList(c)) got.emplace_back(n->key->S.s);
    ZBcloseNodeList(c);
    EXPECT_EQ(got, (std::vector<std::string>{"apple", "date", "fig", "kiwi", "lime", "pear"}));
    // These keys are literals at other addresses than the stored copies, so the deletion must find
    // them by content. Three of the six words stay for the tree's own cleanup.
    for (const char *w : {"fig", "apple", "pear"}) {
        PropValue v = pv_null;
        v.S.s = const_cast<char *>(w);
        v.S.len = static_cast<uint32_t>(std::strlen(w));
        EXPECT_EQ(ZBpropTreeDelete(&v, &t, -1), 1) << w;
    }
    EXPECT_EQ(t.nnodes, 3u);
    ZBdeletePropNodeTree(&t);  // the sanitizer build checks that nothing leaks
}

TEST(PropTree, TwoIndexesOnTwoThreads) {
    // Tree, generator and model are local to each call. The threads share none of them and report
    // only through their own bool, without any test macro.
    auto work = [](unsigned seed, bool *ok) {
        PropNodeTree t;
        ZBinitPropNodeTree(&t, nullptr, P_INT, 0, 1, nullptr, nullptr);
        std::mt19937 rng(seed);
        std::set<int> model;
        for (int i = 0; i < 50000; i++) {
            const int v = static_cast<int>(rng() % 2000);
            PropValue k = iv(v);
            if (rng() % 2) {
                ZBpropTreeSearch(&k, &t, i, nullptr);
                model.insert(v);
            } else {
                ZBpropTreeDelete(&k, &t, -1);
                model.erase(v);
            }
        }
        *ok = valid_tree(&t) && t.nnodes == model.size();
        ZBdeletePropNodeTree(&t);
    };
    bool ok1 = false, ok2 = false;
    std::thread a(work, 1u, &ok1), b(work, 2u, &ok2);
    // The joins must come before the results are read, since they order each thread's write to its
    // bool ahead of the checks.
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
