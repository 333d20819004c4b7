// The parameter list a slot keeps: the list its definition (or the calling
// thread) had when the slot was attached, whatever happens to that list,
// the slot's ensemble or its copies afterwards, on one thread or several.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "zb_propslots.h"

namespace {

class AttachParams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        zbtest_def("E_TESTLIST", P_ENS, P_STRING);
    }
    void SetUp() override {
        field = ZBgetPropParameterFieldPtr(ZBPROP("E_TESTLIST"));
        ASSERT_NE(field, nullptr);
        saved = *field ? *field : "";
    }
    void TearDown() override { ZBrestorePropParameters(ZBPROP("E_TESTLIST"), const_cast<char *>(saved.c_str()), 1, 0); }
    // The list ens's slot of the definition holds after an attach.
    static std::string attached(zkit_ens *ens) {
        PropAccess pac;
        EXPECT_GE(ZBattachProp(ZBPROP("E_TESTLIST"), ens, 0, nullptr, &pac), 1);
        return slot_text(ens);
    }
    static std::string slot_text(zkit_ens *ens) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_TESTLIST"), 2);
        for (int i = 0; i < static_cast<int>(ens->e.status.pvslot_alloc); i++)
            if (ens->e.propdesc[i].ps == ps) {
                const char *t = ens->e.propdesc[i].metadata.parameters;
                return t ? t : "(null)";
            }
        return "(no slot)";
    }
    char **field = nullptr;
    std::string saved;
};

// Each step changes the list or the objects; every ensemble still alive
// then holds the list it was last attached with.
TEST_F(AttachParams, SlotsKeepTheirListThroughChangesCopiesAndReleases) {
    enum Op { kSet, kPlain, kGrow, kAttach, kCopy, kDropFirst, kReattachCopy };
    struct Step {
        Op op;
        const char *text;       // the list set (kSet, kPlain, kGrow's tail)
        const char *first;      // what the first ensemble holds (nullptr: gone)
        const char *copy;       // what the copy holds (nullptr: none yet)
    } steps[] = {
        {kSet, "mode 1 depth 4", "(null)", nullptr},
        {kAttach, nullptr, "depth 4 mode 1", nullptr},
        // (the list changes after the slot took it: the slot keeps its own)
        {kSet, "mode 2", "depth 4 mode 1", nullptr},
        {kCopy, nullptr, "depth 4 mode 1", "depth 4 mode 1"},
        {kAttach, nullptr, "mode 2 depth 4", "depth 4 mode 1"},
        // (a list the caller put in place itself, a block of its own)
        {kPlain, "mode 3", "mode 2 depth 4", "depth 4 mode 1"},
        {kReattachCopy, nullptr, "mode 2 depth 4", "mode 3"},
        {kSet, "depth 5", "mode 2 depth 4", "mode 3"},
        {kGrow, " extra {a b c}", "mode 2 depth 4", "mode 3"},
        {kAttach, nullptr, "depth 5 mode 3 extra {a b c}", "mode 3"},
        {kDropFirst, nullptr, nullptr, "mode 3"},
        {kReattachCopy, nullptr, nullptr, "depth 5 mode 3 extra {a b c}"},
    };
    ZBrestorePropParameters(ZBPROP("E_TESTLIST"), nullptr, 0, 0);
    zkit_ens *first = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    PropAccess pac;
    ASSERT_GE(ZBattachProp(ZBPROP("E_TESTLIST"), first, 0, nullptr, &pac), 1);
    zkit_ens *copy = nullptr;
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        switch (s.op) {
            case kSet:
                ASSERT_EQ(ZBsetPropCompParameterList(field, s.text, nullptr), 1);
                break;
            case kPlain:
                ZBfree(*field);
                *field = ZBdupString(s.text, nullptr);
                break;
            case kGrow: {
                const size_t len = std::strlen(*field);
                char *t = static_cast<char *>(ZBrealloc(*field, len + std::strlen(s.text) + 1));
                ASSERT_NE(t, nullptr);
                std::strcpy(t + len, s.text);
                *field = t;
                break;
            }
            case kAttach:
                attached(first);
                break;
            case kCopy:
                copy = ZBdupEns(first, nullptr, 0, 0, nullptr, 1, 0, 0, nullptr, nullptr);
                ASSERT_NE(copy, nullptr);
                break;
            case kDropFirst:
                zbtest_release_ens(first);
                first = nullptr;
                break;
            case kReattachCopy:
                attached(copy);
                break;
        }
        if (s.first) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(slot_text(first), s.first);
        }
        if (s.copy) {
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(slot_text(copy), s.copy);
        }
    }
    if (first) zbtest_release_ens(first);
    if (copy) zbtest_release_ens(copy);
}

// More lists alive at once than the shared room holds, long and short:
// each slot has its own list, and gives it back.
TEST_F(AttachParams, ManyListsAliveAtOnceEachStayTheirOwn) {
    const std::string longword(700, 'x');
    struct Kind {
        const char *name;
        std::string tail;
    } kinds[] = {{"short", ""}, {"long", " word " + longword}};
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<zkit_ens *> all;
        std::vector<std::string> want;
        for (int i = 0; i < 300; i++) {
            const std::string list = "index " + std::to_string(i) + k.tail;
            ZBrestorePropParameters(ZBPROP("E_TESTLIST"), const_cast<char *>(list.c_str()), 1, 0);
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(attached(e), list);
            all.push_back(e);
            want.push_back(list);
        }
        for (size_t i = 0; i < all.size(); i++) EXPECT_EQ(slot_text(all[i]), want[i]);
        for (zkit_ens *e : all) zbtest_release_ens(e);
    }
}

// A slot's metadata copied into a record of the caller's, with and without
// a pool, is the caller's to release, before or after the slot goes.
TEST_F(AttachParams, CopiedMetadataOutlivesTheSlotAndItsList) {
    struct Case {
        bool pool, slot_first;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pool ? "pool" : "heap") + (c.slot_first ? ", slot first" : ""));
        ASSERT_EQ(ZBsetPropCompParameterList(field, "kept 1", nullptr), 1);
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        const std::string want = attached(e);
        ContextP pool = c.pool ? ZBcreateContext(4096, 0) : nullptr;
        PropMetadata md;
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_TESTLIST"), 2);
        const PropMetadata *src = nullptr;
        for (int i = 0; i < static_cast<int>(e->e.status.pvslot_alloc); i++)
            if (e->e.propdesc[i].ps == ps) src = &e->e.propdesc[i].metadata;
        ASSERT_NE(src, nullptr);
        ASSERT_EQ(ZBdupPropMetadata(&md, src, pool), 1);
        // (the list changes meanwhile)
        ASSERT_EQ(ZBsetPropCompParameterList(field, "kept 2", nullptr), 1);
        if (c.slot_first) zbtest_release_ens(e);
        EXPECT_STREQ(md.parameters, want.c_str());
        ZBfreePropMetadata(&md, pool);
        if (!c.slot_first) {
            EXPECT_EQ(slot_text(e), want);
            zbtest_release_ens(e);
        }
        if (pool) ZBfreeContext(pool);
    }
}

// A definition deleted after its slots went: a metadata record copied from
// one of them still has the list, and gives it back alone.
TEST_F(AttachParams, ACopiedListOutlivesItsDeletedDefinition) {
    PropDefinitionP gone = zbtest_def("E_TESTGONE", P_ENS, P_STRING);
    ASSERT_NE(gone, nullptr);
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_TESTGONE"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(ZBsetPropCompParameterList(list, "left 1 behind {yes}", nullptr), 1);
    const std::string want = *list;
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    PropAccess pac;
    ASSERT_GE(ZBattachProp(ZBPROP("E_TESTGONE"), e, 0, nullptr, &pac), 1);
    PropMetadata md;
    ASSERT_EQ(ZBdupPropMetadata(&md, &pac.ctl->propdesc[pac.slot].metadata, nullptr), 1);
    zbtest_release_ens(e);
    EXPECT_EQ(ZBdeletePropDefinition(gone, nullptr), 1);
    // (lists made meanwhile take other room)
    for (int i = 0; i < 300; i++) ASSERT_EQ(ZBsetPropCompParameterList(field, ("n " + std::to_string(i)).c_str(), nullptr), 1);
    EXPECT_EQ(std::string(md.parameters ? md.parameters : "(null)"), want);
    ZBfreePropMetadata(&md, nullptr);
}

// Threads attaching, copying and releasing slots of one list at once: every
// slot holds the list, and the list is still whole afterwards.
TEST_F(AttachParams, ThreadsShareOneListAtOnce) {
    ASSERT_EQ(ZBsetThreadPropertyParameterList("E_TESTLIST", "shared 1 by {all threads}", nullptr), 1);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_TESTLIST"), 2);
    ASSERT_NE(ps->parameters, nullptr);
    const std::string want = *field, standard = ps->parameters;
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; i++) {
                zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                if (!e) {
                    wrong[t]++;
                    continue;
                }
                PropAccess pac;
                if (ZBattachProp(ZBPROP("E_TESTLIST"), e, 0, nullptr, &pac) < 1) wrong[t]++;
                zkit_ens *c = ZBdupEns(e, nullptr, 0, 0, nullptr, 1, 0, 0, nullptr, nullptr);
                // (a thread's own list, where it has one, is the standard
                // list it started from)
                const char *own = *ZBgetPropParameterFieldPtr(ZBPROP("E_TESTLIST"));
                const std::string expect = own ? own : standard;
                if (slot_text(e) != expect || !c || slot_text(c) != expect) wrong[t]++;
                zbtest_release_ens(e);
                if (c) zbtest_release_ens(c);
            }
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < 8; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(std::string(*field), want);
}

// The SMILES writer's settings follow its list as the list changes back
// and forth, through the list setter and through a caller's own blocks.
TEST_F(AttachParams, WriterFollowsItsListBackAndForth) {
    char **smiles = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    ASSERT_NE(smiles, nullptr);
    const std::string before = *smiles ? *smiles : "";
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "OC(=O)c1ccccc1[C@H](N)C", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    auto write = [&]() {
        PropAccess pac;
        EXPECT_EQ(ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(e), NEED_FORCE, nullptr, &pac), 1);
        const char *t = pac.ctl && pac.ctl->first ? pac.ctl->first->pval[pac.slot].S.s : nullptr;
        return std::string(t ? t : "(none)");
    };
    const char *lists[] = {"usearo 1 unique 1", "usearo 0 unique 1", "usestereo 0 usearo 0", "usearo 1 unique 1"};
    std::vector<std::string> first;
    for (int round = 0; round < 3; round++)
        for (size_t i = 0; i < sizeof lists / sizeof *lists; i++) {
            SCOPED_TRACE(std::to_string(round) + ": " + lists[i]);
            if (round == 1) {
                ZBfree(*smiles);
                *smiles = ZBdupString(lists[i], nullptr);
            } else {
                ZBrestorePropParameters(ZBPROP("E_SMILES"), const_cast<char *>(lists[i]), 1, 0);
            }
            const std::string out = write();
            if (round == 0) first.push_back(out);
            else EXPECT_EQ(out, first[i]);
        }
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[1], first[2]);
    EXPECT_EQ(first[0], first[3]);
    ZBrestorePropParameters(ZBPROP("E_SMILES"), const_cast<char *>(before.c_str()), 1, 0);
    ZBdestroyEns(e, nullptr);
}

// The built-in lists a thread reads: each definition's standard list, the
// same for every definition that has that text, or its own (too long to
// share).
struct StandardList {
    const char *name;
    const char *same_as;  // a definition with the same text, or NULL
    bool shared;          // short enough for the shared room
};
const StandardList kStandardLists[] = {
    {"E_SMILES", nullptr, true},        {"A_HASH_STEREO", "B_HASH_STEREO", true},
    {"M_HASHY", "E_HASHY", true},       {"A_RING_COUNT", "B_RING_COUNT", true},
    {"B_RINGSIZE", nullptr, true},      {"A_DEGREE", nullptr, true},
    {"E_GIF", nullptr, false},
};

// The calling thread's own list of a definition (taking its slot).
const char *own_list(const char *name) {
    char **f = ZBgetPropParameterFieldPtr(ZBPROP(name));
    return f ? *f : nullptr;
}

// The E_SMILES slot of an ensemble decoded from a SMILES text: its list.
const char *decoded_smiles_list(zkit_ens *e) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_SMILES"), 2);
    for (int i = 0; e && ps && i < static_cast<int>(e->e.status.pvslot_alloc); i++)
        if (e->e.propdesc[i].ps == ps) return e->e.propdesc[i].metadata.parameters;
    return nullptr;
}

// A thread's own copy of a standard list, taken when the thread first
// reads it: the definition's text, one text for every
// thread and every definition with that list when it fits the shared room
// (so that slots attached with it hold it instead of copying it), a copy
// of its own otherwise.
TEST(ThreadLists, StandardListsAreOneTextForEveryThread) {
    zbtest_init_propdb();
    struct Seen {
        const char *list = nullptr, *same = nullptr, *decoded = nullptr;
        std::string text, decoded_text = "(none)";
    };
    auto look = [](std::vector<Seen> &seen) {
        seen.assign(std::size(kStandardLists), Seen{});
        for (size_t i = 0; i < seen.size(); i++) {
            seen[i].list = own_list(kStandardLists[i].name);
            seen[i].text = seen[i].list ? seen[i].list : "(null)";
            if (kStandardLists[i].same_as) seen[i].same = own_list(kStandardLists[i].same_as);
        }
        zkit_ens *e = ZBdecodeEnsFromString(nullptr, "CC(=O)Nc1ccc(O)cc1", -1, 0x400, nullptr, nullptr, nullptr);
        seen[0].decoded = decoded_smiles_list(e);
        if (seen[0].decoded) seen[0].decoded_text = seen[0].decoded;
        if (e) ZBdestroyEns(e, nullptr);
    };
    // (both threads alive at once: a copy of its own is then another one)
    std::vector<Seen> first, second;
    std::latch looked(2);
    auto run = [&](std::vector<Seen> &seen) {
        look(seen);
        looked.arrive_and_wait();
    };
    std::thread a(run, std::ref(first)), b(run, std::ref(second));
    a.join();
    b.join();
    for (size_t i = 0; i < std::size(kStandardLists); i++) {
        const StandardList &l = kStandardLists[i];
        SCOPED_TRACE(l.name);
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(l.name), 2);
        ASSERT_NE(ps, nullptr);
        ASSERT_NE(ps->parameters, nullptr);
        EXPECT_EQ(first[i].text, ps->parameters);
        EXPECT_EQ(second[i].text, ps->parameters);
        EXPECT_EQ(first[i].list == second[i].list, l.shared);
        if (l.same_as) {
            EXPECT_EQ(first[i].same, first[i].list);
        }
    }
    // (the decoded ensemble's slot holds the thread's list itself)
    EXPECT_EQ(first[0].decoded_text, first[0].text);
    EXPECT_EQ(first[0].decoded, first[0].list);
    EXPECT_EQ(second[0].decoded, second[0].list);
}

// Threads taking their own standard lists, decoding with them and giving
// them back as they end, while other threads make and give back lists of
// the same texts and of others: every thread reads its lists whole and
// every slot holds its thread's list.
TEST(ThreadLists, ThreadsTakeAndGiveBackStandardListsAtOnce) {
    zbtest_init_propdb();
    std::vector<std::string> standard;
    for (const StandardList &l : kStandardLists) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(l.name), 2);
        ASSERT_NE(ps, nullptr);
        ASSERT_NE(ps->parameters, nullptr);
        standard.push_back(ps->parameters);
    }
    constexpr int kRounds = 4, kReaders = 6, kMakers = 2;
    std::vector<int> wrong(kRounds * (kReaders + kMakers), 0);
    for (int round = 0; round < kRounds; round++) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kReaders + kMakers; t++) {
            int &bad = wrong[round * (kReaders + kMakers) + t];
            if (t < kReaders) {
                threads.emplace_back([&, t] {
                    // (each reader takes its lists in another order)
                    for (size_t k = 0; k < standard.size(); k++) {
                        const size_t i = (k + t) % standard.size();
                        const char *own = own_list(kStandardLists[i].name);
                        if (!own || standard[i] != own) bad++;
                    }
                    for (int n = 0; n < 5; n++) {
                        zkit_ens *e = ZBdecodeEnsFromString(nullptr, "OC(=O)c1ccccc1N", -1, 0x400, nullptr, nullptr,
                                                            nullptr);
                        const char *kept = decoded_smiles_list(e);
                        if (!e || !kept || kept != own_list("E_SMILES") || standard[0] != kept) bad++;
                        if (e) ZBdestroyEns(e, nullptr);
                    }
                });
            } else {
                threads.emplace_back([&, t] {
                    for (int n = 0; n < 200; n++) {
                        char *list = nullptr;
                        const std::string text =
                            n % 2 ? standard[static_cast<size_t>(n / 2) % (standard.size() - 1)]
                                  : "made " + std::to_string(t * 1000 + n);
                        if (ZBsetPropCompParameterList(&list, text.c_str(), nullptr) != 1 || !list) {
                            bad++;
                            continue;
                        }
                        if (ZBdefinesParameter(list, text.substr(0, text.find(' ')).c_str()) != 1) bad++;
                        ZBfree(list);
                    }
                });
            }
        }
        for (std::thread &th : threads) th.join();
    }
    for (size_t i = 0; i < wrong.size(); i++) EXPECT_EQ(wrong[i], 0) << "round " << i / (kReaders + kMakers) << " thread " << i % (kReaders + kMakers);
    // (the lists are still whole for a thread that comes afterwards)
    std::thread([&] {
        for (size_t i = 0; i < standard.size(); i++) {
            const char *own = own_list(kStandardLists[i].name);
            EXPECT_EQ(std::string(own ? own : "(null)"), standard[i]) << kStandardLists[i].name;
        }
    }).join();
}

// A thread's list of a definition whose list finds the shared room full is
// a copy of its own with the same text, as is every slot attached with it;
// once the room has places again, a new thread's list is shared again.
TEST(ThreadLists, AFullRoomLeavesThreadsTheirOwnCopies) {
    zbtest_init_propdb();
    // (a definition of its own for each case: a list replaced gives its
    // place back, which the list replacing it may then take)
    struct Case {
        const char *name, *def;
        bool full;
    } cases[] = {{"room full", "E_TESTROOMA", true}, {"room free", "E_TESTROOMB", false},
                 {"room full again", "E_TESTROOMC", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(zbtest_def(c.def, P_ENS, P_STRING), nullptr);
        // (more lists alive than the room holds, before the list is set and
        // after it, which gives back the places of the lists it replaces)
        std::vector<char *> alive;
        auto fill = [&] {
            for (int i = 0; c.full && i < 300; i++) {
                char *l = nullptr;
                ASSERT_EQ(ZBsetPropCompParameterList(&l, ("filler " + std::to_string(i)).c_str(), nullptr), 1);
                alive.push_back(l);
            }
        };
        fill();
        const std::string pairs = std::string("room ") + (c.full ? "1" : "0") + " case {" + c.name + "}";
        // (set by a thread of its own, which writes the standard list
        // whatever computation slot this one was given)
        int set = 0;
        std::thread([&] { set = ZBsetThreadPropertyParameterList(c.def, pairs.c_str(), nullptr); }).join();
        ASSERT_EQ(set, 1);
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(c.def), 2);
        ASSERT_TRUE(ps && ps->parameters && std::strstr(ps->parameters, c.name));
        const std::string want = ps->parameters;
        fill();
        std::string a_text, b_text, slot_text;
        const char *a = nullptr, *b = nullptr, *slot = nullptr;
        std::latch looked(2);
        auto look = [&](const char **list, std::string *text, bool attach) {
            *list = own_list(c.def);
            *text = *list ? *list : "(null)";
            if (attach) {
                zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
                PropAccess pac;
                if (e && ZBattachProp(ZBPROP(c.def), e, 0, nullptr, &pac) >= 1 && pac.ctl &&
                    pac.ctl->propdesc[pac.slot].metadata.parameters) {
                    const char *held = pac.ctl->propdesc[pac.slot].metadata.parameters;
                    slot_text = held;
                    // (the thread's list itself, or a copy of it)
                    slot = held == *list ? held : nullptr;
                }
                if (e) zbtest_release_ens(e);
            }
            looked.arrive_and_wait();
        };
        std::thread ta(look, &a, &a_text, true), tb(look, &b, &b_text, false);
        ta.join();
        tb.join();
        EXPECT_EQ(a_text, want);
        EXPECT_EQ(b_text, want);
        EXPECT_EQ(slot_text, want);
        // (one shared text for both threads, which the slot holds, only
        // when the room had a place)
        EXPECT_EQ(a == b, !c.full);
        EXPECT_EQ(slot != nullptr, !c.full);
        for (char *l : alive) ZBfree(l);
    }
}

}  // namespace
