// New ensembles and the parameter lists of their default properties: an
// ensemble, copied or built, carries the list the calling thread holds for
// each default property at the time it is made, also right after the list
// changed in any of the ways a list can change, and while other threads
// change their own lists, claim and give back data slots and make and
// delete definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zb_start.h"
#include "zorbek.h"

namespace {

const bool library_started = zbtest::start_library(zbtest::Net::kOff);

// The default properties of a new ensemble and the list each is in.
struct Default {
    const char *name;
    zkit_control zkit_ens::*list;
};
constexpr Default kDefaults[] = {{"A_TYPE", &zkit_ens::a}, {"A_LABEL", &zkit_ens::a}, {"B_TYPE", &zkit_ens::b},
                                 {"B_ORDER", &zkit_ens::b}, {"B_LABEL", &zkit_ens::b}, {"M_LABEL", &zkit_ens::m}};

PropDefinitionP definition(const char *name) { return ZBgetPropDefinition(reinterpret_cast<PropArg>(name), 1); }

// The calling thread's list of a definition as an attach takes it.
std::string thread_list(PropDefinitionP ps) {
    const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
    const char *t = slot >= 0 && ps->ptdata[slot].parameters ? ps->ptdata[slot].parameters : ps->parameters;
    return t ? t : "";
}

// The parameter list of the descriptor of ps in a list of ens; "-" when no
// descriptor holds ps.
std::string descriptor_list(zkit_ens *ens, zkit_control zkit_ens::*member, PropDefinitionP ps) {
    const zkit_control &l = ens->*member;
    for (unsigned k = 0; k < l.status.pvslot_alloc; k++)
        if (l.propdesc[k].ps == ps) return l.propdesc[k].metadata.parameters ? l.propdesc[k].metadata.parameters : "";
    return "-";
}

// A new ensemble, made empty or by a decode, carries what the calling
// thread holds now for every default property; the first difference found.
std::string first_difference(zkit_ens *ens) {
    for (const Default &d : kDefaults) {
        PropDefinitionP ps = definition(d.name);
        if (!ps) return std::string(d.name) + " has no definition";
        const std::string want = thread_list(ps), got = descriptor_list(ens, d.list, ps);
        if (got != want) return std::string(d.name) + ": carries \"" + got + "\", the thread holds \"" + want + "\"";
    }
    return "";
}
std::string first_difference_of_new_ensembles() {
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    if (!empty) return "no empty ensemble";
    std::string diff = first_difference(empty);
    ZBdestroyEns(empty, nullptr);
    if (!diff.empty()) return "empty ensemble: " + diff;
    zkit_ens *decoded = ZBdecodeEnsFromString(nullptr, "CC(=O)Oc1ccccc1C(=O)O", -1, 0x400, nullptr, nullptr, nullptr);
    if (!decoded) return "no decoded ensemble";
    // (a decode need not give a molecule list its descriptors)
    if (decoded->m.propdesc) diff = first_difference(decoded);
    ZBdestroyEns(decoded, nullptr);
    return diff.empty() ? "" : "decoded ensemble: " + diff;
}

// The ways a thread's list changes, each with the way back to no list.
struct Change {
    const char *how;
    void (*set)(const char *prop, const char *text);
};
char **field(const char *prop) { return ZBgetPropParameterFieldPtr(reinterpret_cast<PropArg>(prop)); }
const Change kChanges[] = {
    {"restored", [](const char *p, const char *t) { ZBrestorePropParameters(reinterpret_cast<PropArg>(p), const_cast<char *>(t), 1, 0); }},
    {"pair inserted", [](const char *p, const char *t) { ZBinsertParam(field(p), "probe", t); }},
    {"string set", [](const char *p, const char *t) { ZBsetStringPropCompParameter(field(p), "probe", t + 6); }},
    {"list merged", [](const char *p, const char *t) { ZBsetPropCompParameterList(field(p), t, nullptr); }},
    {"thread list set", [](const char *p, const char *t) { ZBsetThreadPropertyParameterList(p, t, nullptr); }},
    // (no setter: the old list freed and the new one, as long, may take
    // its place)
    {"replaced through the field", [](const char *p, const char *t) {
         char **f = field(p);
         ZBfree(*f);
         *f = ZBdupString(t, nullptr);
     }},
};

// The list of every default property taken back to what it was: the
// thread's slot given back (the next attach claims it again, with a copy
// of the definition's list).
void give_back_slots() {
    for (const Default &d : kDefaults) ZBclearPropertyThreadDataSlot(definition(d.name), -1, 0);
}

TEST(CreateEnsParams, NewEnsemblesCarryTheThreadsListRightAfterItChanges) {
    ASSERT_EQ(first_difference_of_new_ensembles(), "");
    for (const Default &d : kDefaults) {
        PropDefinitionP ps = definition(d.name);
        ASSERT_NE(ps, nullptr) << d.name;
        for (const Change &c : kChanges) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.how);
            ASSERT_GE(ZBgetCurrentPropertyThreadDataSlot(ps), 0);
            for (const char *text : {"probe 1", "probe 2"}) {
                c.set(d.name, text);
                ASSERT_NE(thread_list(ps).find("probe"), std::string::npos) << thread_list(ps);
                EXPECT_EQ(first_difference_of_new_ensembles(), "") << text;
                // (the list taken away by hand, without a setter, and
                // ensembles made so: the next change follows copies)
                char **f = field(d.name);
                ZBfree(*f);
                *f = nullptr;
                EXPECT_EQ(first_difference_of_new_ensembles(), "") << text << " taken away";
            }
            ZBresetPropParameters(reinterpret_cast<PropArg>(d.name));
            EXPECT_EQ(first_difference_of_new_ensembles(), "") << "reset";
            ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), nullptr, 0, 0);
            give_back_slots();
            EXPECT_EQ(first_difference_of_new_ensembles(), "") << "slot given back";
        }
    }
}

// The unique string of a structure written now, with the thread's own
// E_SMILES list; "" when it cannot be written.
std::string unique_smiles(const char *in) {
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, in, -1, 0x400, nullptr, nullptr, nullptr);
    if (!ens) return "";
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    std::string out;
    if (ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), NEED_FORCE, nullptr, &pac) == 1) {
        const char *t = reinterpret_cast<zkit_chemobj *>(ens)->pval[pac.slot].S.s;
        out = t ? t : "";
    }
    ZBdestroyEns(ens, nullptr);
    return out;
}

// Unique writes of structures with and without stereo marks (one that only
// the stereo perception settles) turn the thread's ranking list from one of
// its two texts to the other and back:
// the strings stay what each structure's first write gave, and ensembles
// made between the writes carry the thread's lists of the default
// properties, also when one of them was changed by hand in between.
TEST(CreateEnsParams, NewEnsemblesCarryTheThreadsListAcrossTheWritersRankingLists) {
    ZBsetThreadPropertyParameterList("E_SMILES", "unique 1", nullptr);
    const char *inputs[] = {"C[C@H](CC)CCC", "CC(=O)Oc1ccccc1C(=O)O", "F/C=C/Cl", "OCC1CCCCC1"};
    std::vector<std::string> first;
    for (const char *in : inputs) first.push_back(unique_smiles(in));
    for (const std::string &f : first) ASSERT_FALSE(f.empty());
    char **rank = field("A_SMILES_RANK");
    ASSERT_NE(rank, nullptr);
    std::vector<std::string> rank_lists;
    for (const Default &d : kDefaults) {
        SCOPED_TRACE(d.name);
        for (int round = 0; round < 3; round++) {
            for (size_t i = 0; i < std::size(inputs); i++) {
                SCOPED_TRACE(inputs[i]);
                // (round 1: the list set by hand before each write; round
                // 2: taken away by hand)
                char **f = field(d.name);
                if (round > 0) {
                    ZBfree(*f);
                    *f = round == 1 ? ZBdupString(i % 2 ? "probe 1" : "probe 2", nullptr) : nullptr;
                }
                EXPECT_EQ(first_difference_of_new_ensembles(), "");
                EXPECT_EQ(unique_smiles(inputs[i]), first[i]);
                rank_lists.push_back(*rank ? *rank : "");
                EXPECT_EQ(first_difference_of_new_ensembles(), "");
            }
        }
        ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), nullptr, 0, 0);
        give_back_slots();
        EXPECT_EQ(first_difference_of_new_ensembles(), "");
    }
    // (both texts were in the thread's ranking list between the writes)
    std::sort(rank_lists.begin(), rank_lists.end());
    rank_lists.erase(std::unique(rank_lists.begin(), rank_lists.end()), rank_lists.end());
    EXPECT_EQ(rank_lists, (std::vector<std::string>{"checkstereo 0 useh 0", "checkstereo 1 useh 0"}));
    ZBsetThreadPropertyParameterList("E_SMILES", nullptr, nullptr);
}

// A thread gives back its slot of a default property, another thread takes
// that slot and keeps no list there, and the first thread takes a new slot
// with a list of its own: the first thread's ensembles carry its new list,
// not what the slot it gave back holds now.
TEST(CreateEnsThreads, ASlotGivenBackAndTakenByAnotherThreadIsNotReadAgain) {
    for (const Default &d : kDefaults) {
        SCOPED_TRACE(d.name);
        PropDefinitionP ps = definition(d.name);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(first_difference_of_new_ensembles(), "");
        const int given = ZBgetCurrentPropertyThreadDataSlot(ps);
        ASSERT_GE(given, 0);
        ZBclearPropertyThreadDataSlot(ps, given, 0);
        std::mutex m;
        std::condition_variable cv;
        int step = 0, taken = -1;
        std::thread other([&] {
            std::unique_lock<std::mutex> lock(m);
            taken = ZBgetCurrentPropertyThreadDataSlot(ps);
            ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), nullptr, 0, 0);
            step = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return step == 2; });
        });
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return step == 1; });
        }
        EXPECT_EQ(taken, given);
        ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), const_cast<char *>("probe 9"), 1, 0);
        EXPECT_EQ(thread_list(ps), "probe 9");
        EXPECT_EQ(first_difference_of_new_ensembles(), "");
        ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), nullptr, 0, 0);
        {
            std::lock_guard<std::mutex> lock(m);
            step = 2;
        }
        cv.notify_all();
        other.join();
        EXPECT_EQ(first_difference_of_new_ensembles(), "");
    }
}

// Readers make ensembles while each flips its own list of a default
// property; a writer meanwhile changes its own lists, gives back and claims
// its slots and makes and deletes a definition.  Every ensemble carries its
// thread's lists of the moment.
TEST(CreateEnsThreads, ReadersSeeTheirOwnListsWhileAnotherThreadChangesDefinitions) {
    ASSERT_EQ(first_difference_of_new_ensembles(), "");
    constexpr int kReaders = 3, kRounds = 60;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::string> first_wrong(kReaders);
    std::thread writer([&] {
        int n = 0;
        while (!done.load(std::memory_order_acquire)) {
            const Default &d = kDefaults[n % 6];
            const std::string text = "writer " + std::to_string(n);
            ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), const_cast<char *>(text.c_str()), 1, 0);
            if (n % 3 == 0) ZBclearPropertyThreadDataSlot(definition(d.name), -1, 0);
            if (n % 4 == 0) {
                PropDefinitionP made = ZBdefineSimpleProperty(P_ATOM, "TEMPLATE_PROBE", P_INT, 0, nullptr);
                if (made) ZBdeletePropDefinition(made, nullptr);
            }
            n++;
        }
        give_back_slots();
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; r++)
        readers.emplace_back([&, r] {
            for (int i = 0; i < kRounds; i++) {
                const Default &d = kDefaults[(r + i) % 6];
                const std::string text = "reader " + std::to_string(r) + " " + std::to_string(i);
                if (i % 2)
                    ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), const_cast<char *>(text.c_str()), 1, 0);
                else
                    ZBrestorePropParameters(reinterpret_cast<PropArg>(d.name), nullptr, 0, 0);
                const std::string diff = first_difference_of_new_ensembles();
                if (!diff.empty() && wrong.fetch_add(1) == 0) first_wrong[static_cast<size_t>(r)] = diff;
            }
            give_back_slots();
        });
    for (std::thread &t : readers) t.join();
    done.store(true, std::memory_order_release);
    writer.join();
    EXPECT_EQ(wrong.load(), 0) << first_wrong[0] << first_wrong[1] << first_wrong[2];
    EXPECT_EQ(first_difference_of_new_ensembles(), "");
}

}  // namespace
