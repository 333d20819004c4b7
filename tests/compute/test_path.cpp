// Path walks, atom-tree traversals and distance searches over small
// fixtures and over a chain far too long for recursion.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <vector>

#include "zb_molbuild.h"

using namespace zbmol;

namespace {

// Relies on m.atom handing out consecutive indices, so atom i of the ring sits at first + i. For n
// = 6 in an empty Mol the loop makes the bonds 0-1 to 4-5 and the last line closes the ring with
// 5-0.
void ring(Mol &m, int n, int z = 6) {
    int first = m.atom(z);
    for (int i = 1; i < n; i++) m.bond(first + i - 1, m.atom(z));
    m.bond(first + n - 1, first);
}

void chain(Mol &m, int n, int z = 6) {
    int first = m.atom(z);
    for (int i = 1; i < n; i++) m.bond(first + i - 1, m.atom(z));
}

int count_paths(PathControl *, int) { return 1; }
int stop_at_once(PathControl *, int) { return 0; }

// A mark bit that has been given back must be clear on each atom, so a bit set outside bitsused is
// a mark some walk left behind. Bits still in use are masked out and do not count.
bool no_marks(Mol &m) {
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next)
        if (o->bits & ~m.ens->a.bitsused) return false;
    return true;
}

// pc holds raw pointers into the two vectors, so a Walk has to outlive the walk it controls, and a
// copy would still write to the buffers of the original. The pointers are set after
// ZBinitPathControl so that the set-up cannot overwrite them. lengths is indexed by path length in
// bonds.
struct Walk {
    PathControl pc;
    std::vector<int32_t> lengths = std::vector<int32_t>(200002, 0);
    std::vector<zkit_atom *> apath = std::vector<zkit_atom *>(200002, nullptr);
    Walk(Mol &m, int flags, PathCallbackFunc cb = count_paths) {
        ZBinitPathControl(&pc, m.ens, nullptr, nullptr, cb, flags, nullptr);
        pc.lengthcounts = lengths.data();
        pc.atompath = apath.data();
    }
};

// The thread gets only the address of f, which stays valid because the join comes before the
// return. thunk captures nothing, since only such a lambda converts to the plain function pointer
// that pthread_create takes.
template <class F>
void on_small_stack(F f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    auto thunk = [](void *p) -> void * {
        (*static_cast<F *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, thunk, &f), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

// Shared by the tests that store through record, so it must be cleared before each traversal or
// the order of an earlier one stays in front.
std::vector<zkit_atom *> visited;
int record(zkit_atom *a, zkit_bond *, TreeControl *) {
    visited.push_back(a);
    return 1;
}
int refuse(zkit_atom *, zkit_bond *, TreeControl *) { return 0; }

}  // namespace

TEST(PathWalk, RingsThroughTheStartAtomAreReportedTwice) {
    Mol m;
    ring(m, 6);
    Walk w(m, PATH_SIMPLE);
    EXPECT_EQ(ZBwalkPaths(m[0], m[0], &w.pc, 0), 1);
    EXPECT_EQ(w.pc.npaths, 2);
    // The ring is walked once in each direction, 0-1-2-3-4-5-0 and back. With an end atom given,
    // paths that have not reached it are not reported, hence the 0 at length 2.
    EXPECT_EQ(w.lengths[6], 2);
    EXPECT_EQ(w.lengths[2], 0);
    EXPECT_TRUE(no_marks(m));
    EXPECT_EQ(m.ens->a.bitsused & (1u << w.pc.bitslot), 0u);
}

// A spiro atom closes two rings; a walk back to the start ends there, so no
// figure of eight through the start is reported as a ring.
TEST(PathWalk, PathsBackToTheStartAreRingsOnly) {
    Mol m;
    ring(m, 4);
    // The new atoms are 4, 5 and 6, which gives the second ring 0-4-5-6-0. Two rings in two
    // directions make the 4 paths expected below; a figure of eight would show up at length 8.
    const int second = m.atom(6);
    m.bond(0, second);
    m.bond(second, m.atom(6));
    m.bond(second + 1, m.atom(6));
    m.bond(second + 2, 0);
    Walk w(m, PATH_SIMPLE);
    EXPECT_EQ(ZBwalkPaths(m[0], m[0], &w.pc, 0), 1);
    EXPECT_EQ(w.pc.npaths, 4);
    EXPECT_EQ(w.lengths[4], 4);
    EXPECT_EQ(w.lengths[8], 0);
    EXPECT_TRUE(no_marks(m));
}

// Every step of a walk passes its filter set: a nitrogen in the ring stops
// the rings through the start when only carbon atoms may be entered.
TEST(PathWalk, FilterSetsBoundTheSteps) {
    Mol n;
    const int first = n.atom(6);
    // The nitrogen is atom 3, opposite the start, so both ways round the ring have to enter it.
    for (int i = 1; i < 6; i++) n.bond(first + i - 1, n.atom(i == 3 ? 7 : 6));
    n.bond(first + 5, first);
    char carbon[] = "C";
    char *names[] = {carbon};
    FilterSetEntry entries[1];
    int count = 1;
    const int required = ZBprepareFilterSet(n.major(), &count, names, entries, nullptr, nullptr);
    ASSERT_EQ(required, 1);
    Walk plain(n, PATH_SIMPLE);
    EXPECT_EQ(ZBwalkPaths(n[0], n[0], &plain.pc, 0), 1);
    EXPECT_EQ(plain.pc.npaths, 2);
    Walk w(n, PATH_SIMPLE);
    w.pc.filterset = entries;
    // The two integers travel in pointer-sized arguments, hence the cast through intptr_t. count
    // is read only after ZBprepareFilterSet, which received its address.
    w.pc.filterarg1 = reinterpret_cast<void *>(static_cast<intptr_t>(count));
    w.pc.filterarg2 = reinterpret_cast<void *>(static_cast<intptr_t>(required));
    // Finding no path is not a failure: the walk still returns 1, and only npaths tells the
    // difference.
    EXPECT_EQ(ZBwalkPaths(n[0], n[0], &w.pc, 0), 1);
    EXPECT_EQ(w.pc.npaths, 0);
    // Paths from the start that stop short of the nitrogen remain.
    Walk open(n, PATH_SIMPLE);
    open.pc.filterset = entries;
    open.pc.filterarg1 = w.pc.filterarg1;
    open.pc.filterarg2 = w.pc.filterarg2;
    EXPECT_EQ(ZBwalkPaths(n[0], nullptr, &open.pc, 0), 1);
    EXPECT_EQ(open.lengths[2], 2);  // 0-1-2 and 0-5-4
    // A path of length 3 from atom 0 would end on atom 3, the nitrogen, from either side.
    EXPECT_EQ(open.lengths[3], 0);
    EXPECT_TRUE(no_marks(n));
}

TEST(PathWalk, MaximumLengthBoundsThePath) {
    Mol m;
    chain(m, 40);
    Walk w(m, PATH_SIMPLE);
    ASSERT_EQ(ZBwalkPaths(m[0], nullptr, &w.pc, 0), 1);
    // The chain has 39 bonds, so it is the limit left by ZBinitPathControl, not the structure,
    // that ends the path at 29. Length 1 is not reported, which leaves 29 - 1 = 28 paths.
    EXPECT_EQ(w.lengths[29], 1);
    EXPECT_EQ(w.lengths[30], 0);
    EXPECT_EQ(w.pc.npaths, 28);  // lengths 2 .. 29
}

TEST(PathWalk, EvenAndOddTogetherReportNothing) {
    Mol m;
    ring(m, 6);
    // No length is both even and odd, so the two flags together exclude each path, yet the walk
    // itself succeeds.
    Walk w(m, PATH_SIMPLE | PATH_EVEN | PATH_ODD);
    EXPECT_EQ(ZBwalkPaths(m[0], nullptr, &w.pc, 0), 1);
    EXPECT_EQ(w.pc.npaths, 0);
}

TEST(PathWalk, CallbackZeroStopsTheWalkAndLeavesNoMark) {
    Mol m;
    ring(m, 6);
    // Taken before the walk, so that the comparison afterwards shows its mark bit was released on
    // the early stop too.
    uint32_t before = m.ens->a.bitsused;
    Walk w(m, PATH_SIMPLE, stop_at_once);
    EXPECT_EQ(ZBwalkPaths(m[0], nullptr, &w.pc, 0), 0);
    // npaths includes the path that the callback answered with 0.
    EXPECT_EQ(w.pc.npaths, 1);
    EXPECT_EQ(m.ens->a.bitsused, before);
    EXPECT_TRUE(no_marks(m));
    // With 0x20 a 0 only rejects the path.
    Walk r(m, PATH_SIMPLE | PATH_REJECTONLY, stop_at_once);
    EXPECT_EQ(ZBwalkPaths(m[0], nullptr, &r.pc, 0), 1);
    EXPECT_EQ(r.pc.npaths, 2);  // the two length-2 paths, not extended
}

namespace {
int nested_bits[3];
int nested_depth = 0;
// Each call records the bit of its own walk and, up to depth 2, starts another walk from the same
// atom while the outer one still holds its bit. nested_depth is never lowered here, so the index
// stays within the three entries. The ensemble arrives through pc->data, which is why the test
// passes m.ens as the data argument.
int nested(PathControl *pc, int) {
    nested_bits[nested_depth] = pc->bitslot;
    if (nested_depth < 2) {
        nested_depth++;
        PathControl inner;
        ZBinitPathControl(&inner, pc->data, nullptr, pc->data, nested, PATH_SIMPLE, nullptr);
        inner.pathlimit = 1;
        ZBwalkPaths(pc->start, nullptr, &inner, 0);
    }
    return 0;
}
}  // namespace

TEST(PathWalk, NestedWalksHoldTheirOwnBitsAndExhaustionFails) {
    Mol m;
    chain(m, 4);
    PathControl pc;
    ZBinitPathControl(&pc, m.ens, nullptr, m.ens, nested, PATH_SIMPLE, nullptr);
    nested_depth = 0;
    ZBwalkPaths(m[0], nullptr, &pc, 0);
    EXPECT_NE(nested_bits[0], nested_bits[1]);
    EXPECT_NE(nested_bits[1], nested_bits[2]);
    EXPECT_TRUE(no_marks(m));
    uint32_t saved = m.ens->a.bitsused;
    // With all 32 bits taken neither a walk nor a tree control can get a mark bit, and both must
    // report that. The saved value is put back before m goes out of scope.
    m.ens->a.bitsused = 0xffffffffu;
    Walk w(m, PATH_SIMPLE);
    EXPECT_EQ(ZBwalkPaths(m[0], nullptr, &w.pc, 0), 0);
    EXPECT_EQ(ZBsetupTreeControl(nullptr, &m.ens->a, record, nullptr, nullptr, 0, 0, nullptr),
              nullptr);
    m.ens->a.bitsused = saved;
}

TEST(Reachability, RingBondAndChainBond) {
    Mol m;
    ring(m, 5);
    int tail = m.atom(6), tail2 = m.atom(6);
    m.bond(0, tail);
    m.bond(tail, tail2);
    PropAccess bt;
    ASSERT_TRUE(m.need(B_TYPE, 0, &bt));
    // Atom 1 can still be reached the other way round the ring, so the bond does not split the
    // structure and the answer is -1. Otherwise the result is the number of atoms on the side of
    // the first argument.
    EXPECT_EQ(ZBatomIsReachable(m[0], m[1], 0, &bt), -1);
    // Cutting ring atom 0 from the chain: its side holds the ring.
    EXPECT_EQ(ZBatomIsReachable(m[0], m[tail], 0, &bt), 5);
    EXPECT_EQ(ZBatomIsReachable(m[tail], m[0], 0, &bt), 2);
    // Reads what the call just above left in scratch, so no other search may come between them.
    EXPECT_EQ(m[tail2]->scratch.l, 2);  // 1 + distance from the tail atom
}

TEST(Distance, SelfNeighboursAndNonNormalContacts) {
    Mol m;
    chain(m, 4);
    int na = m.atom(11), o = m.atom(8);
    m.bond(3, na, 1, IONIC);
    m.bond(na, o, 1, HBOND);
    EXPECT_EQ(ZBminimumTopoDistance(m[0], m[0], nullptr), 0);
    EXPECT_EQ(ZBminimumTopoDistance(m[0], m[3], nullptr), 3);
    // The ionic and hydrogen bonds are not followed, so atoms joined only through them have no
    // distance, and -1 stands for that as it does for a null atom.
    EXPECT_EQ(ZBminimumTopoDistance(m[0], m[na], nullptr), -1);
    EXPECT_EQ(ZBminimumTopoDistance(m[na], m[o], nullptr), -1);
    EXPECT_EQ(ZBminimumTopoDistance(nullptr, m[o], nullptr), -1);
}

TEST(TreeTraversal, SortedBreadthFirstKeepsEqualKeysInScanOrder) {
    Mol m;
    int c = m.atom(6), o = m.atom(8), c2 = m.atom(6), n = m.atom(7), c3 = m.atom(6);
    m.bond(c, o);
    m.bond(c, c2);
    m.bond(c, n);
    m.bond(c, c3);
    PropAccess w;
    ASSERT_TRUE(m.need(A_WEIGHT, 0, &w));
    TreeControl tc;
    ASSERT_TRUE(ZBsetupTreeControl(&tc, &m.ens->a, record, nullptr, nullptr, 0,
                                   TREE_BFS | TREE_SORTED, nullptr));
    // The sort key has to be set after the set-up and before the traversal.
    tc.keypac = &w;
    visited.clear();
    EXPECT_EQ(ZBtraverseAtomTree(m[c], &tc), 1);
    ZBcleanupTreeControl(&tc);
    // The bonds were made in the order O, C, N, C. Sorting by weight puts the two carbons first in
    // that same order, then N, then O.
    std::vector<zkit_atom *> want = {m[c], m[c2], m[c3], m[n], m[o]};
    EXPECT_EQ(visited, want);
    EXPECT_EQ(tc.deepest, 1);
}

TEST(TreeTraversal, StoreRefusingTheStartVisitsOnlyTheStart) {
    for (int flags : {0, TREE_BFS}) {
        Mol m;
        chain(m, 3);
        TreeControl tc;
        ASSERT_TRUE(ZBsetupTreeControl(&tc, &m.ens->a, refuse, nullptr, nullptr, 0, flags, nullptr));
        EXPECT_EQ(ZBtraverseAtomTree(m[0], &tc), 1);
        EXPECT_EQ(tc.nvisited, 1);
        ZBcleanupTreeControl(&tc);
    }
}

TEST(TreeTraversal, DepthFirstFlagsAndDepthLimit) {
    // A star: centre 0 with a branch 1-2 and a ring-closing branch 3-2.
    Mol m;
    int a0 = m.atom(6), a1 = m.atom(6), a2 = m.atom(6), a3 = m.atom(6);
    m.bond(a0, a1);
    m.bond(a1, a2);
    m.bond(a2, a3);
    m.bond(a3, a0);
    // The four bonds form one ring 0-1-2-3. The control is set up anew for each run, and maxdepth
    // is changed only after the set-up.
    auto run = [&](int flags, int maxdepth) {
        TreeControl tc;
        ZBsetupTreeControl(&tc, &m.ens->a, record, nullptr, nullptr, 0, flags, nullptr);
        tc.maxdepth = maxdepth;
        visited.clear();
        ZBtraverseAtomTree(m[a0], &tc);
        ZBcleanupTreeControl(&tc);
        return visited.size();
    };
    EXPECT_EQ(run(0, -1), 4u);           // each atom once
    // The start plus three atoms in each direction: 1 + 3 + 3 = 7.
    EXPECT_EQ(run(TREE_BRANCHES, -1), 7u);  // both branches walk the ring
    EXPECT_EQ(run(TREE_UNMARK, -1), 7u);  // every simple path from the start
    EXPECT_EQ(run(TREE_GOON, -1), 4u);
    EXPECT_EQ(run(0, 1), 1u);  // maximum depth 1: the start alone
    // The start and its two neighbours; atom 2, two bonds away, lies beyond the limit.
    EXPECT_EQ(run(0, 2), 3u);
}

TEST(LongStructures, DepthFirstAndSimplePathsAlongAChainOnASmallStack) {
    Mol m;
    const int n = 100000;
    ASSERT_NE(ZBaddAtomChain(m.ens, n, 1, nullptr), nullptr);
    std::vector<zkit_atom *> at;
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next)
        at.push_back(reinterpret_cast<zkit_atom *>(o));
    for (int i = 0; i + 1 < n; i++)
        ZBaddBond(&at[static_cast<size_t>(i)], &at[static_cast<size_t>(i + 1)], NORMAL, 1, 0,
                  nullptr, nullptr, nullptr);
    m.refresh();
    // ZBaddBond was given the address of each pointer, so the list is read afresh from the
    // ensemble instead of trusting the old entries.
    at.clear();
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next)
        at.push_back(reinterpret_cast<zkit_atom *>(o));
    // The -1 values survive if the set-up fails and the lambda returns early, so the checks after
    // the join then fail.
    int visitedcount = -1, walked = -1, longest = -1;
    // 256 KiB over 100000 atoms leaves under 3 bytes per atom, so a traversal with one stack frame
    // per atom could not finish.
    on_small_stack([&] {
        TreeControl tc;
        if (!ZBsetupTreeControl(&tc, &m.ens->a, nullptr, nullptr, nullptr, 0, 0, nullptr)) return;
        ZBtraverseAtomTree(at[0], &tc);
        visitedcount = tc.nvisited;
        ZBcleanupTreeControl(&tc);
        std::vector<int32_t> lengths(static_cast<size_t>(n) + 2, 0);
        PathControl pc;
        ZBinitPathControl(&pc, m.ens, nullptr, nullptr, count_paths, PATH_SIMPLE, nullptr);
        // The path has 99999 bonds, far past the default limit, and the length counter needs an
        // entry for it as well.
        pc.maxlength = n + 1;
        pc.lengthcounts = lengths.data();
        walked = ZBwalkPaths(at[0], nullptr, &pc, 0);
        longest = lengths[static_cast<size_t>(n - 1)];
    });
    EXPECT_EQ(visitedcount, n);
    EXPECT_EQ(walked, 1);
    EXPECT_EQ(longest, 1);
}
