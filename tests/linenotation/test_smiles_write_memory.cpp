// The heap a SMILES write of a large structure leaves once its ensemble is
// gone: the writer's arrays (a record an atom and one a bond, the
// adjacency, the walk's stack and entries, the text) stay with the thread
// for its next write, unless they come to more than the writer keeps.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "zb_heapuse.h"
#include "zorbek.h"

namespace {

// Decodes text, writes it and destroys the ensemble; the written text's
// length (-1 when the text could not be decoded or written).  (flags: those
// of the request; NEED_FORCE writes it again under the parameters set)
long write_once(const std::string &text, int flags = 0) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
    if (!ens) return -1;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    long n = -1;
    if (ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), flags, nullptr, &pac) == 1 &&
        pac.slot >= 0 && pac.ctl && pac.ctl->first && pac.ctl->first->pval[pac.slot].S.s)
        n = static_cast<long>(std::string(pac.ctl->first->pval[pac.slot].S.s).size());
    ZBresetError(-1);
    ZBdestroyEns(ens, nullptr);
    return n;
}

struct LargeCase {
    const char *what;
    std::string text;
    long heavy;  // its heavy atoms
};

TEST(SmilesWriteMemory, ALargeWriteKeepsItsArraysForTheThreadsNextWrite) {
    if (!heap_is_counted()) GTEST_SKIP() << "the allocator does not tell what the heap holds";
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    const LargeCase cases[] = {
        {"chain", repeated("C", 40000), 40000},
        {"branched chain", repeated("CC(C)(O)", 6000) + "C", 24001},
        {"linked rings", repeated("c1ccc(cc1)", 4000) + "C", 24001},
        {"fused rings", "c1ccc2c(c1)" + repeated("cc1c(c2)cc2c(c1)", 2500) + "ccc2", 20009},
        {"ions", repeated("[NH3+]CC(=O)[O-].", 4000) + "C", 20001},
    };
    for (const LargeCase &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t heavy = static_cast<size_t>(c.heavy);
        // (in a thread of its own, whose stores a short write has made)
        long len = 0, again = 0;
        size_t before = 0, kept = 0, after = 0;
        const size_t outside = heap_in_use();
        std::thread t([&]() {
            if (write_once("CCO") <= 0 || write_once("c1ccccc1O") <= 0) return;
            before = heap_in_use();
            len = write_once(c.text);
            kept = heap_in_use();
            again = write_once(c.text);
            after = heap_in_use();
        });
        t.join();
        const size_t gone = heap_in_use();
        ASSERT_GT(len, 0);
        EXPECT_EQ(again, len);
        // The writer's arrays stay: more than 400 bytes a heavy atom (the
        // atom records alone are 176 bytes each), which the next write
        // finds and does not grow; they end with the thread, as the other
        // stages' lasting state does.
        EXPECT_GT(kept, before + 400 * heavy) << before << " -> " << kept;
        EXPECT_LT(after, kept + 24 * heavy) << kept << " -> " << after;
        EXPECT_LT(gone, outside + 24 * heavy) << outside << " -> " << gone;
    }
}

// A structure's ranks asked for alone (the ranking's own request); false
// when the ranks could not be had.
bool rank_once(const std::string &text) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
    if (!ens) return false;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    const bool ok = ZBneed(ZBPROP("A_SMILES_RANK"), reinterpret_cast<zkit_majorobj *>(ens), NEED_FORCE, nullptr,
                           &pac) == 1 && pac.slot >= 0;
    ZBresetError(-1);
    ZBdestroyEns(ens, nullptr);
    return ok;
}

// Past 524,288 atoms (hydrogens included) the ranking's arrays (its
// caller's, the ring flags and ranks it shares with the writer, the
// ranker's buffers) go back when the request ends: the unique writer's,
// which reads the shares after its ranking, or the ranking's own; and the
// writer's go back, as such a structure's come to more than the writer
// keeps.  What stays is then the other stages' lasting state, below 120
// bytes a heavy atom, and the decoder's records (kept up to 32 MB); after a
// ranking alone, the ranking's arrays, were they kept, would add about 200
// bytes a heavy atom to it.  The next such structure, of either request,
// gets what it got first.
TEST(SmilesWriteMemory, AHugeRequestLeavesNoRankingOrWritingArraysBehind) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ASSERT_NE(list, nullptr);
    const std::string params = *list ? *list : "";
    ZBsetPropCompParameterList(list, "unique 1", nullptr);
    auto write_unique = [](const std::string &text) { return write_once(text, NEED_FORCE); };
    const LargeCase cases[] = {
        {"chain", repeated("C", 180000), 180000},
        {"branched chain", repeated("CC(C)(O)", 53000) + "C", 212001},
    };
    for (const LargeCase &c : cases)
        for (const bool alone : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (alone ? ", ranked alone" : ", written"));
            long len = 0, again = 0;
            bool ranked = false;
            size_t before = 0, after = 0;
            std::thread t([&]() {
                if (write_unique("CCO") <= 0 || write_unique("c1ccccc1O") <= 0 || !rank_once("CCO")) return;
                before = heap_in_use();
                if (alone) {
                    ranked = rank_once(c.text);
                    after = heap_in_use();
                    len = write_unique(c.text);
                    again = write_unique(c.text);
                    ranked = ranked && rank_once(c.text);
                } else {
                    len = write_unique(c.text);
                    after = heap_in_use();
                    ranked = rank_once(c.text);
                    again = write_unique(c.text);
                }
            });
            t.join();
            EXPECT_TRUE(ranked);
            ASSERT_GT(len, 0);
            EXPECT_EQ(again, len);
            EXPECT_LT(after, before + static_cast<size_t>(120 * c.heavy) + (size_t(32) << 20))
                << before << " -> " << after;
        }
    ZBsetPropCompParameterList(list, params.c_str(), nullptr);
}

}  // namespace
