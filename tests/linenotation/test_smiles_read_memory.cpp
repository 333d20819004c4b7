// The heap a decode of a large structure leaves once its ensemble is gone:
// the decoder's working arrays (a record an atom, hydrogens included) go
// back as the decode ends, so that they are not held while the structure
// is computed and written.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "zb_heapuse.h"
#include "zb_memlimit.h"
#include "zorbek.h"

namespace {

// Decodes text into an ensemble of its own and destroys it; the atom count.
long decode_once(const std::string &text) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
    if (!ens) return -1;
    const long n = ens->a.n;
    ZBdestroyEns(ens, nullptr);
    return n;
}

struct LargeCase {
    const char *what;
    std::string text;
    long atoms;  // hydrogens included
};

// The outcome (see zbtest::outcome_in_child) of decoding text in a child
// whose room is margin bytes, on a thread of its own: 1 decoded, 0 failed.
int decode_in_child_on_fresh_thread(const std::string &text, long margin) {
    int outcome = -2;
    std::thread t([&] {
        outcome = zbtest::outcome_in_child(margin, [&] {
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
            return ens ? 1 : 0;
        });
    });
    t.join();
    return outcome;
}

// A large decode on a thread that has decoded nothing yet, short of
// memory (in a child process whose allocations fail past a margin, forked
// from a new thread): it fails or succeeds, and the process goes on.
// (With more room than the decode's own end needs, what runs short may be
// the C library's record of a thread's destructors: the library records
// none while it works.)
TEST(SmilesReadMemory, ALargeDecodeShortOfMemoryLeavesTheProcessRunning) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    const std::string text = "c1" + std::string(19998, 'c') + "c1";
    for (long margin : {0L, 1L << 10, 1L << 12, 1L << 14, 1L << 16, 1L << 17, 1L << 18}) {
        const int outcome = decode_in_child_on_fresh_thread(text, margin);
        EXPECT_TRUE(outcome == 0 || outcome == 1) << "margin " << margin << ": " << outcome;
    }
}

// As above at close margins, so that the room runs out also where a fresh
// thread first takes per-thread data of a property definition.
TEST(SmilesReadMemory, DecodesOnFreshThreadsAtCloseMarginsLeaveTheProcessRunning) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    for (const std::string &text : {std::string("CCO"), "c1" + std::string(1998, 'c') + "c1"}) {
        int bad = 0;
        for (long margin = 0; margin <= (1L << 18); margin += 1024) {
            const int outcome = decode_in_child_on_fresh_thread(text, margin);
            if (outcome != 0 && outcome != 1 && bad++ < 3) ADD_FAILURE() << "margin " << margin << ": " << outcome;
        }
        EXPECT_EQ(bad, 0) << text.size();
    }
}

TEST(SmilesReadMemory, ALargeDecodeLeavesNoWorkingArraysBehind) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    const LargeCase cases[] = {
        {"chain", repeated("C", 20000), 20000 + 2 * 20000 + 2},
        {"peptide-like chain", "N" + repeated("CC(=O)N", 4000) + "C", 1 + 4000 * 4 + 1 + (2 + 4000 * 3 + 3)},
        {"fused rings", "c1ccc2c(c1)" + repeated("cc1c(c2)cc2c(c1)", 1500) + "ccc2",
         (6 + 1500 * 8 + 3) + (4 + 1500 * 4 + 4)},
        {"charged bracket atoms", repeated("[NH3+]CC(=O)[O-].", 3000) + "C", 3000 * 5 + 1 + (3000 * 5 + 4)},
    };
    for (const LargeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // (a first large decode makes the thread's lasting caches; a short
        // one after it finds the decoder's arrays as any decode leaves them)
        ASSERT_EQ(decode_once(c.text), c.atoms);
        ASSERT_EQ(decode_once("CCO"), 9);
        const size_t before = heap_in_use();
        ASSERT_EQ(decode_once(c.text), c.atoms);
        const size_t after = heap_in_use();
        // The arrays of 2 * length + 8 atom records alone would be above
        // 1 MB for each of these texts.
        EXPECT_LT(after, before + 256 * 1024) << before << " -> " << after;
        // and the next decode, short or long, reads alike
        EXPECT_EQ(decode_once("CCO"), 9);
        EXPECT_EQ(decode_once(c.text), c.atoms);
    }
}

// The bonds of a large text are made with room for the properties a
// cleanup gives them and one more (their records, each with its cells in
// its block, are most of the structure's memory after the atoms'); a bond
// property beyond that room grows the cells of every bond and reads right.
TEST(SmilesReadMemory, ALargeTextsBondsTakeFiveCells) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    struct Case {
        std::string text;
        bool large;
    };
    for (const Case &c : {Case{repeated("CC=C", 1000) + "C1CC1", true}, Case{"CC=CC1CC1", false}}) {
        SCOPED_TRACE(c.text.substr(0, 20));
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, c.text.c_str(), 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        const int cells = ens->b.first->pvslot_alloc;
        if (c.large)
            EXPECT_LE(cells, 5);
        else
            EXPECT_GT(cells, 5);
        for (const char *p : {"B_RING_COUNT", "B_STEREOGENIC", "B_CISTRANS_STEREO", "B_HASH"})
            ASSERT_TRUE(ZBneed(ZBPROP(p), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr)) << p;
        PropAccess order, ring, element;
        ZBinitPac(&order, nullptr);
        ZBinitPac(&ring, nullptr);
        ZBinitPac(&element, nullptr);
        ASSERT_TRUE(ZBneedValid(ZBPROP("A_ELEMENT"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &element));
        ASSERT_TRUE(ZBneedValid(ZBPROP("B_ORDER"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &order));
        ASSERT_TRUE(ZBneedValid(ZBPROP("B_RING_COUNT"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &ring));
        // (between carbons: the chain's orders alternate, and the last
        // three close the ring)
        std::string orders, rings;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            const zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
            if (b->atoms[0]->pval[element.slot].l != 6 || b->atoms[1]->pval[element.slot].l != 6) continue;
            orders += std::to_string(o->pval[order.slot].l);
            rings += std::to_string(o->pval[ring.slot].l);
        }
        ZBdestroyEns(ens, nullptr);
        EXPECT_EQ(orders.substr(0, 3), "121");
        EXPECT_EQ(rings.substr(rings.size() - 3), "111");
        EXPECT_EQ(rings.find('1'), rings.size() - 3);
    }
}

}  // namespace
