// The first decodes of a process, in eight threads at once: while one
// thread makes the starting ensembles the others copy later, the others
// make theirs step by step; every structure comes out alike either way.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// What a decoded structure is made of: counts, the descriptors of every
// list by slot (definition and parameter text) and the values of the
// grammar's properties.
std::string layout(zkit_ens *ens) {
    std::string out;
    zkit_control *lists[] = {&ens->a, &ens->b, &ens->m, &ens->r, &ens->e};
    for (zkit_control *l : lists) {
        out += "n" + std::to_string(l->n) + " room" + std::to_string(l->status.pvslot_alloc) + ":";
        for (unsigned i = 0; l->propdesc && i < l->status.pvslot_alloc; i++) {
            const zkit_propdesc &d = l->propdesc[i];
            if (!d.ps) continue;
            out += " " + std::to_string(i) + "=" + d.ps->author.itemname + "/" +
                   (d.metadata.parameters ? d.metadata.parameters : "-") + "/" + std::to_string(d.status.valid);
        }
        out += "\n";
    }
    for (zkit_control *l : {&ens->a, &ens->b})
        for (zkit_chemobj *o = l->first; o; o = o->next) {
            for (unsigned i = 0; i < o->pvslot_alloc && l->propdesc && i < l->status.pvslot_alloc; i++)
                if (l->propdesc[i].ps && l->propdesc[i].ps->pvtype == P_INT)
                    out += " " + std::to_string(o->pval[i].l);
            out += ";";
        }
    for (int c = 0; c <= globcontrol.plookuplimit; c++)
        if (ens->plookup[c]) out += " " + std::to_string(c) + ":" + std::to_string(ens->plookup[c]);
    return out;
}

std::string decoded_layout(const std::string &text, unsigned flags) {
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), flags,
                                          nullptr, nullptr, nullptr);
    if (!ens) return "fail";
    std::string s = layout(ens);
    ZBdestroyEns(ens, nullptr);
    return s;
}

TEST(FirstDecodes, EightThreadsAtOnceGiveWhatOneThreadGivesLater) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    const std::string chain = "[13CH3]C(=O)" + std::string(1100, 'C');
    const std::vector<std::string> texts = {"CCO", "[Na+].[Cl-]", "c1ccccc1O", chain, "[He]",
                                            "N[C@@H](C)C(=O)O", "C" + std::string(1500, 'C') + "O"};
    const unsigned flagsets[] = {0x400, 0};
    constexpr int kThreads = 8;
    struct Job {
        const std::vector<std::string> *texts;
        const unsigned *flagsets;
        std::atomic<int> *ready;
        int start = 0;
        std::vector<std::string> got;
    };
    std::atomic<int> ready{0};
    auto run = [](void *arg) -> void * {
        auto *job = static_cast<Job *>(arg);
        ZBregisterLibraryThread();
        job->ready->fetch_add(1);
        while (job->ready->load() < kThreads) sched_yield();
        const size_t n = job->texts->size();
        job->got.resize(2 * n);
        for (size_t k = 0; k < 2 * n; k++) {
            const size_t i = (static_cast<size_t>(job->start) + k) % (2 * n);
            job->got[i] = decoded_layout((*job->texts)[i % n], job->flagsets[i / n]);
        }
        ZBunregisterLibraryThread();
        return nullptr;
    };
    Job jobs[kThreads];
    pthread_t t[kThreads];
    for (int i = 0; i < kThreads; i++) {
        jobs[i].texts = &texts;
        jobs[i].flagsets = flagsets;
        jobs[i].ready = &ready;
        jobs[i].start = i;
        ASSERT_EQ(pthread_create(&t[i], nullptr, run, &jobs[i]), 0);
    }
    for (pthread_t &th : t) pthread_join(th, nullptr);
    const size_t n = texts.size();
    for (size_t i = 0; i < 2 * n; i++) {
        const std::string later = decoded_layout(texts[i % n], flagsets[i / n]);
        EXPECT_NE(later, "fail");
        for (int k = 0; k < kThreads; k++)
            EXPECT_EQ(jobs[k].got[i], later) << texts[i % n].substr(0, 20) << " thread " << k;
    }
}

// Decodes in four threads while another thread makes and deletes
// definitions (the code array grows under the decoders, which read it
// without the lock when they copy the starting ensembles): every structure
// comes out as one thread gives it alone.
TEST(FirstDecodes, DecodesWhileDefinitionsComeAndGoGiveWhatOneThreadGives) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    const std::vector<std::string> texts = {"CCO", "[Na+].[Cl-]", "c1ccccc1O", "N[C@@H](C)C(=O)O", "O=c1ccccc1"};
    std::vector<std::string> alone;
    for (const std::string &t : texts) alone.push_back(decoded_layout(t, 0));
    constexpr int kThreads = 4;
    std::atomic<bool> done{false};
    std::atomic<int> differing{0}, rounds{0};
    std::vector<std::thread> decoders;
    for (int k = 0; k < kThreads; k++)
        decoders.emplace_back([&] {
            ZBregisterLibraryThread();
            while (!done.load()) {
                for (size_t i = 0; i < texts.size(); i++)
                    if (decoded_layout(texts[i], 0) != alone[i]) differing.fetch_add(1);
                rounds.fetch_add(1);
            }
            ZBunregisterLibraryThread();
        });
    // (about 1,500 definitions: the code array grows several times)
    for (int i = 0; i < 1500; i++) {
        const std::string name = "A_FIRSTDECODES_DEF" + std::to_string(i);
        PropDefinitionP ps = ZBcreatePropDefinition(reinterpret_cast<PropArg>(name.c_str()), 2, 1, nullptr);
        ASSERT_NE(ps, nullptr);
        if (i % 2) ZBdeletePropDefinition(ps, nullptr);
    }
    while (rounds.load() < kThreads) std::this_thread::yield();
    done = true;
    for (std::thread &t : decoders) t.join();
    EXPECT_EQ(differing.load(), 0);
}

}  // namespace
