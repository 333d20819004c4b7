// Property definitions: defaults, creation and linking, dependencies,
// duplication and owning, deletion and reference counts, file tags, simple
// properties, per-thread data and the definition lock.
#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zb_propslots.h"
#include "zb_child.h"
#include "zb_heapuse.h"
#include "zb_memlimit.h"

namespace {

PropArg N(const char *s) { return reinterpret_cast<PropArg>(s); }

int dummy_compute(PropAccessP) { return 1; }

// The calling thread's last error code and message, then reset.
int last_error(std::string *text = nullptr) {
    char buf[512];
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

class PropDefs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr), 1);
        ZBinitPropertyAliasList(&globcontrol.aliaslist);
    }
    PropDatabase *db() { return &globcontrol.propdb; }
    // A fresh name per call, so that tests do not meet each other's names.
    std::string fresh(const char *prefix) {
        static int n = 0;
        return std::string(prefix) + "_T" + std::to_string(++n);
    }
};

TEST_F(PropDefs, AllocationDefaults) {
    PropDefinitionP d = ZBallocatePropDefinition(nullptr, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->author.itemname, "U_UNDEFINED");
    EXPECT_EQ(d->pvalid, 1);
    EXPECT_EQ(d->pvtype, P_STRING);
    EXPECT_EQ(d->pobjclass, P_ENS);
    EXPECT_EQ(d->pslotwidth, 1);
    EXPECT_EQ(d->pcost, 1);
    EXPECT_EQ(d->precision, 4);
    EXPECT_EQ(d->outputlevel, 4);
    EXPECT_EQ(d->outputmode, P_OUT_STD);
    EXPECT_EQ(d->pftype, PF_NONE);
    EXPECT_EQ(d->port, 16520);
    EXPECT_EQ(d->pflags, PORTABLE);
    EXPECT_EQ(d->pscale, 1.0);
    EXPECT_EQ(d->pfieldlength, -1);
    EXPECT_EQ(d->displaywidth, -1);
    EXPECT_EQ(d->keytype, P_INT);
    EXPECT_EQ(d->ndepalloc, 6);
    EXPECT_EQ(d->depend_props, d->depend_buffer);
    EXPECT_EQ(d->pstatus, 0x200u);
    EXPECT_EQ(d->ptdata[0].tid, pthread_self());
    EXPECT_EQ(d->ptdata[1].tid, static_cast<pthread_t>(0));
    ZBfreePropDefinition(d);

    PropDefinitionP u = ZBallocatePropDefinition(nullptr, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->author.itemname, nullptr);
    EXPECT_EQ(u->author.regid, 0);
    EXPECT_EQ(u->pstatus, 0u);
    ZBfreePropDefinition(u);
}

TEST_F(PropDefs, CreateModesAndLinking) {
    uint32_t before = db()->maxcode;
    PropDefinitionP a = ZBcreatePropDefinition(N("A_NEWTHING"), 1, 1, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pid, before + 1);
    EXPECT_EQ(db()->maxcode, before + 1);
    EXPECT_EQ(a->pobjclass, P_ATOM);
    EXPECT_EQ(db()->codes[a->pid], a);
    EXPECT_EQ(ZBcreatePropDefinition(N("A_NEWTHING"), 1, 1, nullptr), a);
    EXPECT_EQ(ZBgetPropDefinition(N("A_NEWTHING"), 0), a);
    EXPECT_EQ(ZBgetPropDefinition(a->pid, 0), a);
    last_error();
    EXPECT_EQ(ZBcreatePropDefinition(N("A_NEWTHING"), 0, 1, nullptr), nullptr);
    std::string msg;
    EXPECT_EQ(last_error(&msg), 100);
    EXPECT_EQ(msg, "Current definition of property A_NEWTHING overwritten");

    // Replacing marks every definition for a new dependency parse.
    PropDefinitionP other = ZBcreatePropDefinition(N("E_BYSTANDER"), 1, 1, nullptr);
    ASSERT_NE(other, nullptr);
    PropDefinitionP b = ZBcreatePropDefinition(N("A_NEWTHING"), 2, 1, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ZBgetPropDefinition(N("A_NEWTHING"), 0), b);
    for (PropDefinitionP d = db()->first; d; d = d->next)
        if (d != b) {
            EXPECT_TRUE(d->pstatus & 0x10) << d->author.itemname;
        }

    PropDefinitionP q = ZBcreatePropDefinition(N("E_FOO#77"), 1, 1, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->author.itemname, "E_FOO");
    EXPECT_EQ(q->author.regid, 77);
    EXPECT_EQ(ZBgetPropDefinition(N("#77"), 0), q);

    PropDefinitionP c = ZBcreatePropDefinition(1500, 1, 1, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pid, 1500u);
    EXPECT_EQ(ZBgetPropDefinition(1500, 0), c);
    // A code above the highest one in use is an unknown code, never a name.
    EXPECT_EQ(ZBgetPropDefinition(db()->maxcode + 1, 0), nullptr);
}

TEST_F(PropDefs, CodeArrayGrowsAndInstancesStayOut) {
    PropDefinitionP big = ZBcreatePropDefinition(2100, 3, 1, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(db()->codealloc, 2356u);
    for (uint32_t i = 2048; i < 2356; ++i)
        if (i != 2100) {
            EXPECT_EQ(db()->codes[i], nullptr);
        }
    EXPECT_EQ(db()->codes[2100], big);

    std::string nm = fresh("E_INST");
    PropDefinitionP first = ZBcreatePropDefinition(N(nm.c_str()), 1, 1, nullptr);
    PropDefinitionP second = ZBallocatePropDefinition(nullptr, 1);
    ZBfree(second->author.itemname);
    second->author.itemname = strdup(nm.c_str());
    second->instance = 2;
    second->pid = db()->maxcode + 1;
    ZBupdatePropDescription(second);
    int count = db()->defcount;
    ASSERT_EQ(ZBlinkPropertyDefinition(second, db(), 1, nullptr), 1);
    EXPECT_EQ(db()->defcount, count + 1);
    EXPECT_EQ(db()->codes[second->pid], nullptr);
    EXPECT_EQ(db()->last, second);
    EXPECT_EQ(ZBgetPropDefinition(N((nm + ":2").c_str()), 0), second);
    EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 0), first);
}

TEST_F(PropDefs, DependencyArray) {
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        names.push_back(fresh("A_DEP"));
        ASSERT_NE(ZBcreatePropDefinition(N(names.back().c_str()), 1, 1, nullptr), nullptr);
    }
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("A_USER").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    std::string seven;
    for (auto &n : names) seven += n + (n == names[3] ? ", " : " ");
    d->pdepend = strdup(seven.c_str());
    EXPECT_EQ(ZBparsePropertyDependencies(d, nullptr, nullptr), 1);
    EXPECT_EQ(d->ndep, 7);
    EXPECT_EQ(d->ndepalloc, 7);
    EXPECT_NE(d->depend_props, d->depend_buffer);
    EXPECT_EQ(d->depend_props[6], ZBgetPropDefinition(N(names[6].c_str()), 0)->pid);

    ZBfree(d->pdepend);
    d->pdepend = strdup((names[0] + ":" + names[1]).c_str());
    EXPECT_EQ(ZBparsePropertyDependencies(d, nullptr, nullptr), 1);
    EXPECT_EQ(d->ndep, 2);
    EXPECT_EQ(d->ndepalloc, 7);

    ZBfree(d->pdepend);
    d->pdepend = strdup("  ");
    EXPECT_EQ(ZBparsePropertyDependencies(d, nullptr, nullptr), 1);
    EXPECT_EQ(d->ndep, 0);
    EXPECT_EQ(d->ndepalloc, 6);
    EXPECT_EQ(d->depend_props, d->depend_buffer);

    // An unknown name is resolved when its definition is linked.
    std::string later = fresh("A_LATER");
    ZBfree(d->pdepend);
    d->pdepend = strdup((names[0] + " " + later).c_str());
    EXPECT_EQ(ZBparsePropertyDependencies(d, nullptr, nullptr), 0);
    EXPECT_TRUE(d->pstatus & 0x10);
    EXPECT_EQ(d->ndep, 1);
    PropDefinitionP l = ZBcreatePropDefinition(N(later.c_str()), 1, 1, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(d->pstatus & 0x10);
    EXPECT_EQ(d->ndep, 2);
    EXPECT_EQ(d->depend_props[1], l->pid);
}

// Every text, the null texts and a decoded default set.
void fill_texts(PropDefinitionP d) {
    d->pmenuname = strdup("menu");
    d->pdescription = strdup("description");
    d->pmin = strdup("0");
    d->pmax = strdup("9");
    d->pnull[0] = strdup("n0");
    d->pnull[1] = strdup("n1");
    d->pnull[2] = strdup("n2");
    d->pnullrange[0] = strdup("lo");
    d->pnullrange[1] = strdup("hi");
    d->pdefault = strdup("dflt");
    d->passwd = strdup("secret");
    d->keyprop = strdup("E_NOSUCHKEY");
    d->parameters = strdup("a 1 b 2");
    d->default_parameters = strdup("a 1 b 2");
    d->pauxdata = strdup("/nonexistent/aux.dat");
    d->author.literature = strdup("J. Test 1, 1");
    d->default_pval.S.s = strdup("dflt");
    d->default_pval.S.len = 4;
    d->pstatus |= 0x4;
}

// A copy made short of memory is whole or none: run in a child process
// whose address space is held to a margin, the copy either holds every text
// and the parameter list of its source, or is not made and error 1 says
// why.  The texts are large, so that the margins run out part-way through.
TEST_F(PropDefs, DuplicateShortOfMemoryIsWholeOrNone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    PropDefinitionP src = ZBcreatePropDefinition(N(fresh("E_DUPMEM").c_str()), 1, 1, nullptr);
    ASSERT_NE(src, nullptr);
    char **fields[] = {&src->pmenuname, &src->punit,      &src->pdescription, &src->pdepend,
                       &src->prequired, &src->phelpful,   &src->penum,        &src->computefuncname,
                       &src->pindirect, &src->pprecompute, &src->pregexp,     &src->parameters};
    for (size_t i = 0; i < std::size(fields); i++)
        *fields[i] = strdup(std::string(48 << 10, static_cast<char>('a' + i)).c_str());
    // (the child's exit status: 0 a whole copy, 1 none with error 1, 2 a
    // copy without a text, 3 none with another error)
    auto run = [&](long margin) {
        return zbtest::outcome_in_child(margin, [&] {
            ZBresetError(-1);
            PropDefinitionP cp = ZBdupPropDefinition(src, "E_DUPMEM_COPY", nullptr);
            if (!cp) return ZBgetLastError(0, nullptr, 0) == 1 ? 1 : 3;
            const ptrdiff_t at = reinterpret_cast<char *>(cp) - reinterpret_cast<char *>(src);
            for (char **f : fields) {
                char *c = *reinterpret_cast<char **>(reinterpret_cast<char *>(f) + at);
                if (!c || std::strcmp(c, *f) != 0) return 2;
            }
            return cp->author.itemname && !std::strcmp(cp->author.itemname, "E_DUPMEM_COPY") ? 0 : 2;
        });
    };
    const long room = 2L << 20;
    const int failed = zbtest::sweep_margins("copy", room, 64, run);
    EXPECT_GE(failed, 1);
    EXPECT_LT(failed, 65);
}

TEST_F(PropDefs, ADefinitionThatCannotBeLinkedIsFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    // A code far past the code array: the array cannot grow within the
    // limit, the link fails with error 1, and the record made for it goes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        zbtest::hold_to(1L << 20);
        // (the first attempt also makes what the thread and the database
        // keep once made: the second one is measured)
        ZBcreatePropDefinition(0xF0000, 3, 1, nullptr);
        ZBresetError(-1);
        const size_t before = heap_in_use();
        PropDefinitionP d = ZBcreatePropDefinition(0xF0000, 3, 1, nullptr);
        const size_t grown = heap_in_use() - before;
        if (d) _exit(3);
        if (ZBgetLastError(0, nullptr, 0) != 1) _exit(4);
        _exit(grown >= sizeof(zkit_propdef) ? 2 : 0);
    }
    {
        SCOPED_TRACE("2: the record stayed allocated");
        expect_child_exits_with_zero(pid);
    }
    EXPECT_EQ(ZBgetPropDefinitionFromID(0xF0000, 0), nullptr);
}

TEST_F(PropDefs, ASimplePropertyWhoseOriginalNameCannotBeKeptFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    // A field name too long to copy within the limit: the call fails with
    // error 1 instead of giving a definition without its original name.
    const std::string field = fresh("longfield") + std::string(4 << 20, 'q');
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        zbtest::hold_to(1L << 20);
        ZBresetError(-1);
        PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr);
        if (!d) _exit(ZBgetLastError(0, nullptr, 0) == 1 ? 0 : 4);
        _exit(d->poriginalname && !std::strcmp(d->poriginalname, field.c_str()) ? 5 : 2);
    }
    SCOPED_TRACE("2: a definition without its original name");
    expect_child_exits_with_zero(pid);
}

// Copies made while other threads count references to the definition, read
// its default and claim per-thread slots: every copy is whole and starts
// with no references, and the source's count comes back to where it was.
TEST_F(PropDefs, DuplicateWhileOtherThreadsUseTheDefinition) {
    PropDefinitionP src = ZBcreatePropDefinition(N(fresh("A_DUPRACE").c_str()), 1, 1, nullptr);
    ASSERT_NE(src, nullptr);
    src->pobjclass = P_ATOM;
    src->pvtype = P_INT;
    src->pdefault = strdup("7");
    const int before = ZBgetPropRefcount(src);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; t++)
        users.emplace_back([&] {
            while (!stop.load()) {
                ZBincrPropRefcount(src);
                PropValue v = pv_null;
                if (!ZBpropDefault(src, nullptr, &v) || v.l != 7) bad++;
                ZBgetCurrentPropertyThreadDataSlot(src);
                ZBdecrPropRefcount(src);
            }
        });
    std::vector<std::thread> copiers;
    for (int t = 0; t < 2; t++)
        copiers.emplace_back([&, t] {
            const std::string name = "A_DUPRACE_COPY" + std::to_string(t);
            for (int i = 0; i < 300; i++) {
                PropDefinitionP cp = ZBdupPropDefinition(src, name.c_str(), nullptr);
                if (!cp || cp->prefcount != 0 || std::strcmp(cp->author.itemname, name.c_str()) ||
                    !cp->pdefault || std::strcmp(cp->pdefault, "7") || cp->pvtype != P_INT)
                    bad++;
                PropValue v = pv_null;
                if (cp && (!ZBpropDefault(cp, nullptr, &v) || v.l != 7)) bad++;
                ZBfreePropDefinition(cp);
            }
        });
    for (std::thread &t : copiers) t.join();
    stop = true;
    for (std::thread &t : users) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(ZBgetPropRefcount(src), before);
}

// Copies made while another thread redefines the magic and null values:
// every copy holds one of the texts that were set, and its decoded value
// agrees with its text.
TEST_F(PropDefs, DuplicateWhileTheSpecialValuesChange) {
    PropDefinitionP src = ZBcreatePropDefinition(N(fresh("A_DUPSPECIAL").c_str()), 1, 1, nullptr);
    ASSERT_NE(src, nullptr);
    src->pobjclass = P_ATOM;
    src->pvtype = P_INT;
    src->pdefault = strdup("7");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); i++) {
            const std::string v = std::to_string(100 + i % 50);
            ZBdefinePropMagicValue(src, v.c_str(), nullptr);
            ZBdefinePropNullValue(src, 0, v.c_str(), nullptr, nullptr);
            ZBdefinePropNullValue(src, -1, "1", v.c_str(), nullptr);
        }
    });
    for (int i = 0; i < 400; i++) {
        PropDefinitionP cp = ZBdupPropDefinition(src, "A_DUPSPECIAL_COPY", nullptr);
        if (!cp) {
            bad++;
            continue;
        }
        if (cp->pmagic) {
            const long want = std::strtol(cp->pmagic, nullptr, 10);
            PropValue v = pv_null;
            if (want < 100 || want >= 150 || !ZBpropMagic(cp, nullptr, &v) || v.l != want) bad++;
        }
        ZBfreePropDefinition(cp);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(bad.load(), 0);
}

// The changes of a definition's status word that go with a redescription or
// a release of the decoded special values leave the bits that other threads
// set and clear meanwhile as they left them: those threads change the word
// without the definition's lock.
TEST_F(PropDefs, StatusWordChangesKeepOtherThreadsBits) {
    struct Case {
        const char *what;
        void (*change)(PropDefinitionP);
    };
    const Case cases[] = {
        {"free decoded values", [](PropDefinitionP d) { ZBfreeDecodedPropValues(d); }},
        {"update description", [](PropDefinitionP d) { ZBupdatePropDescription(d); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PropDefinitionP ps = ZBcreatePropDefinition(N(fresh("A_STATUSWORD").c_str()), 1, 1, nullptr);
        ASSERT_NE(ps, nullptr);
        ps->pobjclass = P_ATOM;
        ps->pvtype = P_INT;
        std::atomic<bool> stop{false};
        std::thread changer([&] {
            while (!stop.load(std::memory_order_relaxed)) c.change(ps);
        });
        const int lost = zbtest_lost_status_bit(ps, PS_TYPECONFLICT, std::chrono::milliseconds(700));
        stop = true;
        changer.join();
        EXPECT_EQ(lost, 0);
        ZBdeletePropDefinition(ps, nullptr);
    }
}

// A compute function cleared by an unload on one thread is read by others
// that ask whether the definition can be computed (checked by the thread
// checker build).
TEST_F(PropDefs, UnloadWhileOtherThreadsReadTheComputeFunction) {
    PropDefinitionP ps = ZBcreatePropDefinition(N(fresh("A_UNLOADREAD").c_str()), 1, 1, nullptr);
    ASSERT_NE(ps, nullptr);
    ps->pftype = PF_C;
    const PropComputeFunc f = [](PropAccess *) { return 1; };
    std::atomic<bool> stop{false};
    std::thread unloader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            __atomic_store_n(&ps->computefunc, f, __ATOMIC_RELAXED);
            ZBunloadPropCompFunctions(nullptr, nullptr, ps);
        }
    });
    // Each answer is one of the two the function has, whichever side of an
    // unload it falls on.
    int other = 0;
    for (int i = 0; i < 20000; i++) {
        const int r = ZBpropIsComputable(ps);
        if (r != 0 && r != 1) other++;
    }
    stop = true;
    unloader.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(ZBpropIsComputable(ps), 0);
    ZBdeletePropDefinition(ps, nullptr);
}


TEST_F(PropDefs, DuplicateIsIndependent) {
    PropDefinitionP src = ZBcreatePropDefinition(N(fresh("E_SRC").c_str()), 1, 1, nullptr);
    ASSERT_NE(src, nullptr);
    fill_texts(src);
    src->author.regid = 12;
    src->prefcount = 3;
    ASSERT_EQ(ZBaddPropertyFileTag(src, "ctx", "TAG", nullptr), 1);

    PropDefinitionP cp = ZBdupPropDefinition(src, "E_COPY", nullptr);
    ASSERT_NE(cp, nullptr);
    EXPECT_STREQ(cp->author.itemname, "E_COPY");
    EXPECT_EQ(cp->pid, 0u);
    EXPECT_EQ(cp->prefcount, 0);
    EXPECT_EQ(cp->instance, 1);
    EXPECT_EQ(cp->author.regid, 0);
    EXPECT_EQ(cp->next, nullptr);
    EXPECT_TRUE(cp->pstatus & 0x200);
    std::vector<std::pair<const char *, const char *>> pairs = {
        {cp->pmin, src->pmin}, {cp->pmax, src->pmax}, {cp->pnull[2], src->pnull[2]},
        {cp->pnullrange[1], src->pnullrange[1]}, {cp->passwd, src->passwd},
        {cp->parameters, src->parameters}, {cp->author.literature, src->author.literature},
        {cp->default_pval.S.s, src->default_pval.S.s}, {cp->filetags[0].tag, src->filetags[0].tag}};
    for (auto [a, b] : pairs) {
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a, b);
        EXPECT_STREQ(a, b);
    }
    ZBfreePropDefinition(cp);
    EXPECT_STREQ(src->pmin, "0");
    EXPECT_STREQ(src->passwd, "secret");
    EXPECT_STREQ(src->default_pval.S.s, "dflt");
    EXPECT_STREQ(src->filetags[0].tag, "TAG");
}

TEST_F(PropDefs, DynamizeBuiltinRecord) {
    // A record that borrows every text, as the built-in rows do.
    static char menu[] = "menu", params[] = "x 1", desc[] = "built in";
    for (int mode : {0x2000, 0}) {
        PropDefinitionP d = ZBallocatePropDefinition(nullptr, 0);
        d->pstatus |= 0x2;
        d->pmenuname = menu;
        d->pdescription = desc;
        d->parameters = params;
        ASSERT_EQ(ZBdynamizePropDefinition(d, mode), 1);
        EXPECT_NE(d->parameters, params);
        EXPECT_STREQ(d->parameters, "x 1");
        if (mode == 0x2000) {
            EXPECT_EQ(d->pmenuname, menu);
            EXPECT_EQ(d->pstatus & 0x2200, 0x2000u);
        } else {
            EXPECT_NE(d->pmenuname, menu);
            EXPECT_STREQ(d->pdescription, "built in");
            EXPECT_EQ(d->pstatus & 0x2200, 0x2200u);
        }
        d->pstatus |= 0x1000;  // let the free release the record
        ZBfreePropDefinition(d);
    }
}

// A file list of nothing but separators names no file: made owned, it
// copies to none and the call succeeds.
TEST_F(PropDefs, DynamizeRecordWithAnEmptyFileList) {
    static char menu[] = "menu", files[] = " , ;\v";
    PropDefinitionP d = ZBallocatePropDefinition(nullptr, 0);
    ASSERT_NE(d, nullptr);
    d->pstatus |= PS_BUILTIN;
    d->pmenuname = menu;
    d->ptestdata = files;
    ASSERT_EQ(ZBdynamizePropDefinition(d, 0), 1);
    EXPECT_EQ(d->ptestdata, nullptr);
    EXPECT_NE(d->pmenuname, menu);
    EXPECT_STREQ(d->pmenuname, "menu");
    d->pstatus |= PS_HEAPBUILTIN;  // let the free release the record
    ZBfreePropDefinition(d);
}

TEST_F(PropDefs, DeletionAndReferenceCounts) {
    for (int libthreads : {0, 1}) {
        PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_DEL").c_str()), 1, 1, nullptr);
        ASSERT_NE(d, nullptr);
        PropCode code = d->pid;
        EXPECT_EQ(db()->maxcode, code);
        EXPECT_EQ(ZBincrPropRefcount(d), 1);
        EXPECT_EQ(ZBincrPropRefcount(d), 2);
        int count = db()->defcount;
        ASSERT_EQ(ZBdeletePropDefinition(d, nullptr), 1);
        EXPECT_EQ(d->pvalid, 0);
        EXPECT_EQ(db()->codes[code], nullptr);
        EXPECT_EQ(db()->defcount, count - 1);
        EXPECT_LT(db()->maxcode, code);
        for (PropDefinitionP p = db()->first; p; p = p->next) {
            EXPECT_NE(p, d);
        }
        if (libthreads) ZBregisterLibraryThread();
        EXPECT_EQ(ZBdecrPropRefcount(d), 1);
        EXPECT_EQ(ZBdecrPropRefcount(d), 0);
        if (libthreads) {
            // Kept while a library thread may still hold it, and freed as
            // the last one leaves.
            EXPECT_EQ(d->pvalid, 0);
            EXPECT_EQ(ZBgetPropRefcount(d), 0);
            ZBunregisterLibraryThread();
        }
        // Without library threads the record is gone at once (the
        // sanitizer build reports any use or leak).
    }
}

// The last reference to a deleted definition given back while other
// threads register and unregister as library threads: the release reads
// the thread counts as they change (the thread sanitizer build reports a
// plain read of them), and keeps the record while a library thread is
// registered (one stays registered throughout, and its leaving frees them).
TEST_F(PropDefs, LastReferenceOfADeletedDefinitionWhileThreadsRegister) {
    std::atomic<bool> stop{false};
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        ZBregisterLibraryThread();
        holding = true;
        while (!stop.load()) std::this_thread::yield();
        ZBunregisterLibraryThread();
    });
    while (!holding.load()) std::this_thread::yield();
    std::thread registrar([&] {
        while (!stop.load()) {
            ZBregisterLibraryThread();
            ZBunregisterLibraryThread();
        }
    });
    std::vector<PropDefinitionP> kept;
    for (int i = 0; i < 300; i++) {
        PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_DELRACE").c_str()), 1, 1, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(ZBincrPropRefcount(d), 1);
        ASSERT_EQ(ZBdeletePropDefinition(d, nullptr), 1);
        EXPECT_EQ(ZBdecrPropRefcount(d), 0);
        kept.push_back(d);
    }
    for (PropDefinitionP d : kept) {
        EXPECT_EQ(d->pvalid, 0);
        EXPECT_EQ(ZBgetPropRefcount(d), 0);
    }
    stop = true;
    registrar.join();
    holder.join();
}

// A thread that never registered nor took the definition's per-thread data
// reads a definition under its read lock, and again inside that hold, while
// another thread deletes it (the release waits for the readers, holding the
// lock's queue): the inner read holds nothing new and the reader reads on,
// lets go, and the deletion ends.  Both threads stuck: the watchdog ends the
// program with 1 after 20 s.
TEST_F(PropDefs, ANestedReadOfADefinitionBeingDeletedByAThreadWithoutItsData) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_DELREAD").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    const int want = d->pvtype;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a nested read and a deletion of a definition stuck\n");
        std::fflush(stderr);
        _exit(1);
    });
    std::atomic<int> stage{0};
    int outer = -2, inner = -2, type = -1;
    std::thread reader([&] {
        outer = ZBlockPropertyMutex(d, 0);
        stage = 1;
        // (the deleter holds the queue once it waits for this hold; the
        // stage is read once a round, so that the queue is let go only when
        // this round's try took it)
        for (;;) {
            if (stage.load() >= 2) {
                if (pthread_mutex_trylock(&d->rwmodmux) != 0) break;
                pthread_mutex_unlock(&d->rwmodmux);
            }
            std::this_thread::yield();
        }
        inner = ZBlockPropertyMutex(d, 0);
        type = d->pvtype;
        ZBunlockPropertyMutex(d, inner);
        ZBunlockPropertyMutex(d, outer);
    });
    while (stage.load() < 1) std::this_thread::yield();
    std::thread deleter([&] {
        stage = 2;
        EXPECT_EQ(ZBdeletePropDefinition(d, nullptr), 1);
    });
    reader.join();
    deleter.join();
    done = true;
    watchdog.join();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(type, want);
}

// A thread holding a definition's read lock asks for its write lock (a
// compute function that edits the definition it is read under): the read
// hold is upgraded, whether the thread had the definition's per-thread data
// before its read (its record tells the hold), took them inside it (as the
// parameter list's setter does before its write lock) or has none (its
// table of lock holds tells); the write hold excludes every other thread,
// its end gives the read hold back, and once the outer hold ends the lock
// is free.  The thread waited for its own read hold: the watchdog ends the
// program with 1 after 20 s.
TEST_F(PropDefs, AWriteRequestInsideTheThreadsOwnReadHoldUpgradesIt) {
    enum class Data { kNone, kBefore, kInside };
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a write request inside its own thread's read hold stuck\n");
        std::fflush(stderr);
        _exit(1);
    });
    for (Data data : {Data::kNone, Data::kBefore, Data::kInside}) {
        const int c = static_cast<int>(data);
        PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_UPGRADE").c_str()), 1, 1, nullptr);
        ASSERT_NE(d, nullptr);
        int outer = -2, slot = -2, inner = -2, busy_inside = -2, again = -2;
        std::thread t([&] {
            if (data == Data::kBefore) slot = ZBgetCurrentPropertyThreadDataSlot(d);
            outer = ZBlockPropertyMutex(d, 0);
            if (data == Data::kInside) slot = ZBgetCurrentPropertyThreadDataSlot(d);
            inner = ZBlockPropertyMutex(d, 1);
            // (another thread finds the lock held for writing)
            std::thread([&] { busy_inside = pthread_rwlock_tryrdlock(&d->rwmux); }).join();
            ZBunlockPropertyMutex(d, inner);
            again = ZBlockPropertyMutex(d, 0);  // held for reading again
            ZBunlockPropertyMutex(d, again);
            ZBunlockPropertyMutex(d, outer);
        });
        t.join();
        if (data != Data::kNone) {
            EXPECT_GE(slot, 0) << c;
        }
        EXPECT_EQ(outer, 1) << c;
        EXPECT_EQ(inner, 1) << c;
        EXPECT_EQ(busy_inside, EBUSY) << c;
        EXPECT_EQ(again, 0) << c;
        // (nothing left held: the lock is free for a writer)
        ASSERT_EQ(pthread_rwlock_trywrlock(&d->rwmux), 0) << c;
        pthread_rwlock_unlock(&d->rwmux);
        ZBdeletePropDefinition(d, nullptr);
    }
    done = true;
    watchdog.join();
}

// The same past the thread's table of lock holds (a deep nesting: other
// read-write locks fill it first).  While the table's overflow still tells
// the hold by lock, the write request inside the thread's own read hold
// upgrades it; past that (the holds only counted) it cannot tell its own
// hold from another thread's, and the write lock is taken only if free now,
// else refused (ZB_LOCK_REFUSED, error 451) with the read hold kept, where
// it waited for its own read hold for ever: the watchdog ends the program
// with 1 after 20 s.  A record that tells the hold upgrades it in any case.
TEST_F(PropDefs, AWriteRequestPastTheThreadsTableOfHoldsUpgradesOrIsRefused) {
#if defined(__SANITIZE_THREAD__)
    // (the thread checker follows at most 64 locks held by a thread at once)
    GTEST_SKIP() << "more locks held at once than the thread checker follows";
#endif
    enum class Data { kNone, kBefore, kInside };
    struct Case {
        int fill;  // read-write locks taken before
        bool outer;  // the definition held for reading around the request
        Data data;
        int inner;  // the write request's token
    };
    const Case cases[] = {
        {64, true, Data::kNone, 1},
        {64, true, Data::kBefore, 1},
        {64, true, Data::kInside, 1},
        {64, false, Data::kNone, 1},
        {96, true, Data::kNone, ZB_LOCK_REFUSED},
        {96, true, Data::kInside, ZB_LOCK_REFUSED},
        {96, true, Data::kBefore, 1},
        {96, false, Data::kNone, 1},
    };
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a write request past the table of lock holds stuck\n");
        std::fflush(stderr);
        _exit(1);
    });
    for (const Case &k : cases) {
        const std::string what = std::to_string(k.fill) + (k.outer ? " outer " : " alone ") +
                                 std::to_string(static_cast<int>(k.data));
        PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_DEEPUPGRADE").c_str()), 1, 1, nullptr);
        ASSERT_NE(d, nullptr);
        std::vector<pthread_rwlock_t> fill(static_cast<size_t>(k.fill));
        for (auto &l : fill) ZBrwmutexInit(&l);
        int filled = 0, outer = -3, inner = -3, code = -3, again = -3, busy_read = -3, busy_write = -3;
        std::thread t([&] {
            // (a computation slot of its own: its errors are recorded without
            // the global mutex, which is not taken inside a definition's lock)
            ZBregisterLibraryThread();
            for (auto &l : fill) filled += ZBrwmutexLock(&l, 0);
            if (k.data == Data::kBefore) ZBgetCurrentPropertyThreadDataSlot(d);
            if (k.outer) outer = ZBlockPropertyMutex(d, 0);
            if (k.data == Data::kInside) ZBgetCurrentPropertyThreadDataSlot(d);
            last_error();
            inner = ZBlockPropertyMutex(d, 1);
            code = last_error();
            std::thread([&] {
                busy_read = pthread_rwlock_tryrdlock(&d->rwmux);
                if (busy_read == 0) pthread_rwlock_unlock(&d->rwmux);
                busy_write = pthread_rwlock_trywrlock(&d->rwmux);
                if (busy_write == 0) pthread_rwlock_unlock(&d->rwmux);
            }).join();
            ZBunlockPropertyMutex(d, inner);
            if (k.outer) {
                again = ZBlockPropertyMutex(d, 0);
                ZBunlockPropertyMutex(d, again);
                ZBunlockPropertyMutex(d, outer);
            }
            for (auto &l : fill) ZBrwmutexUnlock(&l);
            ZBunregisterLibraryThread();
        });
        t.join();
        EXPECT_EQ(filled, k.fill) << what;
        if (k.outer) {
            EXPECT_EQ(outer, 1) << what;
        }
        EXPECT_EQ(inner, k.inner) << what;
        if (k.inner == 1) {
            EXPECT_EQ(busy_read, EBUSY) << what;  // (held for writing)
            if (k.outer) {
                EXPECT_EQ(again, 0) << what;  // (held for reading again)
            }
        } else {
            EXPECT_EQ(code, 451) << what;
            EXPECT_EQ(busy_read, 0) << what;  // (still held for reading only)
            EXPECT_EQ(busy_write, EBUSY) << what;
        }
        // (nothing left held: the locks are free for a writer)
        ASSERT_EQ(pthread_rwlock_trywrlock(&d->rwmux), 0) << what;
        pthread_rwlock_unlock(&d->rwmux);
        for (auto &l : fill) {
            EXPECT_EQ(pthread_rwlock_trywrlock(&l), 0) << what;
            pthread_rwlock_unlock(&l);
            ZBrwmutexDestroy(&l);
        }
        ZBdeletePropDefinition(d, nullptr);
    }
    done = true;
    watchdog.join();
}

// Another thread's read hold of a definition, taken when started and let
// go when ended: the hold outlives a deleter's own, so the record must still
// be there for its release (the token it gives back is 1, or -3 when the
// record was already marked otherwise).
class OtherReadHold {
  public:
    void start(PropDefinitionP d) {
        reader_ = std::thread([this, d] {
            tok_ = ZBlockPropertyMutex(d, 0);
            stage_ = 1;
            while (stage_.load() < 2) std::this_thread::yield();
            tok_ = tok_ == 1 && d->pvalid == 0 ? ZBunlockPropertyMutex(d, tok_) : -3;
        });
        while (stage_.load() < 1) std::this_thread::yield();
    }
    // Ends the hold (when one was started) and gives its release's result.
    int end() {
        stage_ = 2;
        if (reader_.joinable()) reader_.join();
        return tok_;
    }

  private:
    std::atomic<int> stage_{0};
    int tok_ = -2;
    std::thread reader_;
};

// A thread deletes a definition inside its own hold of the definition's
// lock (a compute function deleting what it is read under), with or
// without the definition's per-thread data, for reading or writing, alone
// or beside another thread's read hold: the definition leaves the database,
// the hold's end still finds its lock, and the record goes with the last
// hold, not before (the address checker reports a use of it freed under a
// hold, its leak checker a record kept; elsewhere the heap in use tells).
TEST_F(PropDefs, ADefinitionDeletedInsideItsDeletersOwnHoldGoesWithItsLastHold) {
#if defined(__SANITIZE_THREAD__)
    // (the deleter takes the database lock inside the definition's, the
    // order opposite to the definition's own linking, which the thread
    // checker reports as an inversion: here the lock order is the caller's)
    GTEST_SKIP() << "the thread checker reports the caller's lock order";
#endif
    for (int write : {0, 1})
        for (bool data : {false, true})
            for (bool other : {false, true}) {
                if (write && other) continue;  // (a write hold has no company)
                const std::string nm = fresh("E_DELHELD");
                PropDefinitionP d = ZBcreatePropDefinition(N(nm.c_str()), 1, 1, nullptr);
                ASSERT_NE(d, nullptr);
                const size_t before = mallinfo2().uordblks;
                OtherReadHold reader;
                if (other) reader.start(d);
                int tok = -2, deleted = -2, unlocked = -2;
                std::thread t([&] {
                    if (data) ZBgetCurrentPropertyThreadDataSlot(d);
                    tok = ZBlockPropertyMutex(d, write);
                    deleted = ZBdeletePropDefinition(d, nullptr);
                    unlocked = ZBunlockPropertyMutex(d, tok);
                });
                t.join();
                const int othertok = reader.end();
                const size_t after = mallinfo2().uordblks;
                EXPECT_EQ(tok, 1) << write << data << other;
                EXPECT_EQ(deleted, 1) << write << data << other;
                EXPECT_EQ(unlocked, 1) << write << data << other;
                if (other) {
                    EXPECT_EQ(othertok, 1) << write << data << other;
                }
                EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), nullptr) << write << data << other;
#if !defined(__SANITIZE_ADDRESS__)
                // (the record's room is back: it is far larger than what
                // the threads may have taken meanwhile)
                EXPECT_GT(before, after + sizeof(zkit_propdef) / 2) << write << data << other;
#else
                (void)before, (void)after;
#endif
            }
}

// A thread deletes a definition inside its own hold of the definition's
// lock, the hold noted in its per-thread data, and then ends, or leaves the
// library (its last unregistration), without letting the hold go; alone or
// beside another thread's read hold: the thread's end gives the hold back,
// and the record goes with the last hold (at once, or at the other
// thread's release), not before and not never (elsewhere than under the
// address checker, the heap in use tells).
TEST_F(PropDefs, ADefinitionDeletedInsideAHoldItsThreadNeverLetsGoGoesWithTheThread) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker reports the caller's lock order";
#endif
    for (int write : {0, 1})
        for (bool unregisters : {false, true})
            for (bool other : {false, true}) {
                if (write && other) continue;  // (a write hold has no company)
                const std::string nm = fresh("E_DELEND");
                PropDefinitionP d = ZBcreatePropDefinition(N(nm.c_str()), 1, 1, nullptr);
                ASSERT_NE(d, nullptr);
                const size_t before = mallinfo2().uordblks;
                OtherReadHold reader;
                if (other) reader.start(d);
                int slot = -2, tok = -2, deleted = -2;
                size_t left = 0;
                std::thread t([&] {
                    if (unregisters) ZBregisterLibraryThread();
                    slot = ZBgetCurrentPropertyThreadDataSlot(d);
                    tok = ZBlockPropertyMutex(d, write);
                    deleted = ZBdeletePropDefinition(d, nullptr);
                    if (unregisters) {
                        ZBunregisterLibraryThread();
                        left = mallinfo2().uordblks;  // (before the thread's end)
                    }
                });
                t.join();
                const size_t ended = mallinfo2().uordblks;
                const int othertok = reader.end();
                const size_t after = mallinfo2().uordblks;
                const std::string c = std::to_string(write) + std::to_string(unregisters) + std::to_string(other);
                EXPECT_GE(slot, 0) << c;
                EXPECT_EQ(tok, 1) << c;
                EXPECT_EQ(deleted, 1) << c;
                if (other) {
                    EXPECT_EQ(othertok, 1) << c;
                }
                EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), nullptr) << c;
#if !defined(__SANITIZE_ADDRESS__)
                const size_t room = sizeof(zkit_propdef) / 2;
                if (unregisters && !other) {
                    EXPECT_GT(before, left + room) << c;
                }
                if (!other) {
                    EXPECT_GT(before, ended + room) << c;
                }
                EXPECT_GT(before, after + room) << c;
#else
                (void)before, (void)ended, (void)after, (void)left;
#endif
            }
}

// A thread without per-thread data of a definition (and without a thread
// slot: it never called a registering entry) takes the definition's lock,
// for reading or writing, and ends without letting it go: its end gives
// the hold back, so that a writer comes in after it (a deletion, a
// redefinition), and a definition it deleted inside that hold goes with
// the thread.  On the old library the lock stayed held by the ended thread
// (the writer waited for ever: the watchdog ends the program with 1 after
// 20 s; the lock is tried first, and the writer left out when it is held)
// and the deleted record stayed.
TEST_F(PropDefs, AHoldTakenWithoutPerThreadDataGoesWithItsThread) {
#if defined(__SANITIZE_THREAD__)
    // (the thread's end, still holding the definition's lock, takes the
    // database's lock to look for it, as the end of a hold its per-thread
    // data note does: the thread checker reports that order as an
    // inversion, and so does the deleter's inside its own hold)
    GTEST_SKIP() << "the thread checker reports the caller's lock order";
#endif
    enum class Then { kDelete, kRedefine, kDeletedInside };
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a writer waited for the hold of an ended thread\n");
        std::fflush(stderr);
        _exit(1);
    });
    for (int write : {0, 1})
        for (Then then : {Then::kDelete, Then::kRedefine, Then::kDeletedInside}) {
            const std::string c = std::to_string(write) + std::to_string(static_cast<int>(then));
            const std::string field = fresh("ENDHOLD");
            PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr);
            ASSERT_NE(d, nullptr) << c;
            const std::string nm = d->author.itemname;
            const size_t before = mallinfo2().uordblks;
            int tok = -2, deleted = -2;
            pthread_t tid = 0;
            std::thread t([&] {
                tid = pthread_self();
                tok = ZBlockPropertyMutex(d, write);
                if (then == Then::kDeletedInside) deleted = ZBdeletePropDefinition(d, nullptr);
            });
            t.join();
            EXPECT_EQ(tok, 1) << c;
            if (then == Then::kDeletedInside) {
                EXPECT_EQ(deleted, 1) << c;
                EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), nullptr) << c;
#if !defined(__SANITIZE_ADDRESS__)
                // (the record's room is back)
                EXPECT_GT(before, mallinfo2().uordblks + sizeof(zkit_propdef) / 2) << c;
#endif
                continue;
            }
            (void)before;
            for (const PropertyThreadData &s : d->ptdata) EXPECT_FALSE(pthread_equal(s.tid, tid)) << c;
            const bool free = pthread_rwlock_trywrlock(&d->rwmux) == 0;
            EXPECT_TRUE(free) << c;
            if (!free) continue;
            pthread_rwlock_unlock(&d->rwmux);
            if (then == Then::kDelete) {
                EXPECT_EQ(ZBdeletePropDefinition(d, nullptr), 1) << c;
                EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), nullptr) << c;
            } else {
                EXPECT_EQ(ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 3, nullptr), d) << c;
                EXPECT_EQ(d->precision, 3) << c;
            }
        }
    done = true;
    watchdog.join();
}

// A thread ends while it holds a definition's lock (for reading or writing,
// with or without its per-thread data of the definition) and another thread
// deletes or redefines that definition meanwhile: the deleter holds the
// database's write lock while it waits for the definition's, so the ending
// thread gives its holds of definitions' locks back before it asks for the
// database's lock, which it needs for the rest of its give-back.  The
// ending thread waits a little after the meeting point in most rounds, so
// that the deleter is mostly already waiting when the thread ends.  Before,
// the ending thread waited for the database's lock with the definition's
// lock still held, and the two waited for each other for ever (the
// watchdog ends the program with 1 after 20 s).
TEST_F(PropDefs, AThreadEndingInsideAHoldMeetsADeleterOfTheDefinition) {
    enum class Writer { kDelete, kRedefine };
    struct Case {
        int write;
        bool record;  // the ending thread has per-thread data of the definition
        Writer writer;
    };
    const Case cases[] = {
        {0, false, Writer::kDelete}, {1, false, Writer::kDelete}, {0, true, Writer::kDelete},
        {1, true, Writer::kDelete},  {0, false, Writer::kRedefine}, {1, false, Writer::kRedefine},
        {0, true, Writer::kRedefine}, {1, true, Writer::kRedefine},
    };
    constexpr int kRounds = 40;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a thread ending inside a hold and a deleter of its definition waited for each other\n");
        std::fflush(stderr);
        _exit(1);
    });
    for (const Case &k : cases)
        for (int round = 0; round < kRounds; ++round) {
            const std::string c = std::to_string(k.write) + std::to_string(k.record) +
                                  std::to_string(static_cast<int>(k.writer)) + " round " + std::to_string(round);
            const std::string field = fresh("ENDDEL");
            PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr);
            ASSERT_NE(d, nullptr) << c;
            const std::string nm = d->author.itemname;
            std::atomic<int> stage{0};
            int tok = -2, slot = -2;
            std::thread ender([&] {
                if (k.record) slot = ZBgetCurrentPropertyThreadDataSlot(d);
                tok = ZBlockPropertyMutex(d, k.write);
                stage.store(1);
                while (stage.load() < 2) std::this_thread::yield();
                // (most rounds: the deleter is waiting for the lock by now)
                if (round % 4 != 0) usleep(200 + 100 * (round % 3));
            });
            PropDefinitionP redefined = nullptr;
            int deleted = -2;
            std::thread deleter([&] {
                while (stage.load() < 1) std::this_thread::yield();
                stage.store(2);
                if (k.writer == Writer::kDelete)
                    deleted = ZBdeletePropDefinition(d, nullptr);
                else
                    redefined = ZBcreatePropDefinition(N(nm.c_str()), 2, 1, nullptr);
            });
            ender.join();
            deleter.join();
            EXPECT_EQ(tok, 1) << c;
            if (k.record) {
                EXPECT_GE(slot, 0) << c;
            }
            if (k.writer == Writer::kDelete) {
                EXPECT_EQ(deleted, 1) << c;
                EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), nullptr) << c;
            } else {
                ASSERT_NE(redefined, nullptr) << c;
                EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), redefined) << c;
                // (the new definition's lock is free)
                const bool free = pthread_rwlock_trywrlock(&redefined->rwmux) == 0;
                EXPECT_TRUE(free) << c;
                if (free) pthread_rwlock_unlock(&redefined->rwmux);
                EXPECT_EQ(ZBdeletePropDefinition(redefined, nullptr), 1) << c;
            }
            if (::testing::Test::HasFailure()) break;
        }
    done = true;
    watchdog.join();
}

// Three threads meet: a holder of a definition's read lock asks for the
// thread table (it registers as a library thread), a registered library
// thread gives its slots back (it ends, or unregisters), and a deleter of
// the definition holds the database's write lock while it waits for the
// definition's.  The give-back holds no thread table while it waits for
// the database's lock, so the holder gets the table, lets its hold go, and
// all three go on.  Before, the give-back waited for the database's lock
// inside the table (the holder waited for the table, the deleter for the
// holder, and the give-back for the deleter, for ever: the watchdog ends
// the program with 1 after 20 s).
TEST_F(PropDefs, ASlotGiveBackMeetsAHolderAskingForTheThreadTableAndADeleter) {
    enum class End { kThreadEnd, kUnregister };
    constexpr int kRounds = 24;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a slot give-back, a holder and a deleter waited for each other\n");
        std::fflush(stderr);
        _exit(1);
    });
    for (End end : {End::kThreadEnd, End::kUnregister})
        for (int round = 0; round < kRounds; ++round) {
            const std::string c = std::to_string(static_cast<int>(end)) + " round " + std::to_string(round);
            const std::string field = fresh("SLOTDEL");
            PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr);
            ASSERT_NE(d, nullptr) << c;
            const std::string nm = d->author.itemname;
            std::atomic<int> stage{0};
            int tok = -2, deleted = -2, reg = -2, giver_reg = -2;
            std::thread holder([&] {
                tok = ZBlockPropertyMutex(d, 0);
                stage.store(1);
                // (most rounds: the deleter and the give-back wait by now)
                if (round % 4 != 0) usleep(600);
                reg = ZBregisterLibraryThread();
                // (the hold goes first: an unregistration gives back the
                // holds of the thread's definitions' locks)
                ZBunlockPropertyMutex(d, tok);
                ZBunregisterLibraryThread();
            });
            std::thread giver([&] {
                giver_reg = ZBregisterLibraryThread();
                while (stage.load() < 1) std::this_thread::yield();
                if (round % 4 != 0) usleep(300);
                if (end == End::kUnregister) ZBunregisterLibraryThread();
            });
            std::thread deleter([&] {
                while (stage.load() < 1) std::this_thread::yield();
                deleted = ZBdeletePropDefinition(d, nullptr);
            });
            holder.join();
            giver.join();
            deleter.join();
            EXPECT_EQ(tok, 1) << c;
            EXPECT_GE(reg, 1) << c;
            EXPECT_GE(giver_reg, 1) << c;
            EXPECT_EQ(deleted, 1) << c;
            EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), nullptr) << c;
            if (::testing::Test::HasFailure()) break;
        }
    done = true;
    watchdog.join();
}

// A thread holding a definition's lock asks for the database's lock (a
// lookup by a name the cache has or has not seen, a deletion of the
// definition inside its own hold) while another thread deletes the
// definition: the deleter waits for the hold outside the database's lock,
// so the holder's call goes on, and the record is freed once the hold is
// gone.  Before, the deleter waited for the hold inside the database's
// write lock, and the holder for the database's lock, for ever (the
// watchdog ends the program with 1 after 20 s).
TEST_F(PropDefs, AHolderAskingForTheDatabaseMeetsADeleterOfItsDefinition) {
    enum class Ask { kKnownName, kUnknownName, kDeleteInside };
    constexpr int kRounds = 16;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a holder asking for the database and a deleter waited for each other\n");
        std::fflush(stderr);
        _exit(1);
    });
    const std::string known = ZBdefineSimpleProperty(P_ATOM, fresh("KNOWN").c_str(), P_INT, 2, nullptr)->author.itemname;
    for (int write : {0, 1})
        for (Ask ask : {Ask::kKnownName, Ask::kUnknownName, Ask::kDeleteInside})
            for (int round = 0; round < kRounds; ++round) {
                const std::string c = std::to_string(write) + std::to_string(static_cast<int>(ask)) + " round " +
                                      std::to_string(round);
                const std::string field = fresh("ASKDB");
                PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr);
                ASSERT_NE(d, nullptr) << c;
                const std::string nm = d->author.itemname;
                const std::string unknown = "A_" + fresh("NOSUCH");
                std::atomic<int> stage{0};
                int tok = -2, inside = -2, deleted = -2, unlocked = -2;
                PropDefinitionP found = nullptr;
                std::thread holder([&] {
                    tok = ZBlockPropertyMutex(d, write);
                    stage.store(1);
                    // (most rounds: the deleter waits by now)
                    if (round % 4 != 0) usleep(300);
                    if (ask == Ask::kKnownName)
                        found = ZBgetPropDefinition(N(known.c_str()), 2);
                    else if (ask == Ask::kUnknownName)
                        found = ZBgetPropDefinition(N(unknown.c_str()), 2);
                    else {
                        // The deleter's call comes first: it lets the name go
                        // before it waits for this hold, and it frees the record
                        // after the hold ends.  (Were this deletion first, the
                        // record would go at this hold's release, and the other
                        // call would be handed a freed record: two deletions of
                        // one record are sound only in this order.)
                        while (ZBgetPropDefinition(N(nm.c_str()), 2) != nullptr) std::this_thread::yield();
                        inside = ZBdeletePropDefinition(d, nullptr);
                    }
                    unlocked = ZBunlockPropertyMutex(d, tok);
                });
                std::thread deleter([&] {
                    while (stage.load() < 1) std::this_thread::yield();
                    deleted = ZBdeletePropDefinition(d, nullptr);
                });
                holder.join();
                deleter.join();
                EXPECT_EQ(tok, 1) << c;
                EXPECT_EQ(unlocked, 1) << c;
                EXPECT_EQ(deleted, 1) << c;
                if (ask == Ask::kKnownName) {
                    ASSERT_NE(found, nullptr) << c;
                    EXPECT_EQ(found->author.itemname, known) << c;
                } else if (ask == Ask::kUnknownName) {
                    EXPECT_EQ(found, nullptr) << c;
                } else {
                    EXPECT_EQ(inside, 1) << c;
                }
                EXPECT_EQ(ZBgetPropDefinition(N(nm.c_str()), 2), nullptr) << c;
                if (::testing::Test::HasFailure()) break;
            }
    done = true;
    watchdog.join();
}

// More deletions at once than the deletions' fixed marks (eight), each
// waiting for another thread's read hold of its definition: the last one's
// holder then asks for the database's lock (a lookup by name) or ends
// inside its hold.  Every deletion waits outside the database's lock and is
// found by an ending holder, so the holder goes on (or its hold is given
// back), and all the deletions end once the holds are gone.  Before, the
// ninth freed its record inside the database's write lock, waiting there
// for the hold, and the holder waited for the database's lock (or its end,
// the hold not found, for the database's lock too) for ever: the watchdog
// ends the program with 1 after 20 s.
TEST_F(PropDefs, MoreConcurrentDeletionsThanMarksAllWaitOutsideTheDatabaseLock) {
    enum class Last { kLookup, kThreadEnd };
    constexpr int kMarks = 8, kDefs = kMarks + 2;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "more deletions than marks and a holder asking for the database stuck\n");
        std::fflush(stderr);
        _exit(1);
    });
    const std::string known = ZBdefineSimpleProperty(P_ATOM, fresh("KNOWN9").c_str(), P_INT, 2, nullptr)->author.itemname;
    for (Last last : {Last::kLookup, Last::kThreadEnd}) {
        const std::string c = std::to_string(static_cast<int>(last));
        std::vector<PropDefinitionP> defs;
        std::vector<std::string> names;
        for (int i = 0; i < kDefs; ++i) {
            PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, fresh("MANYDEL").c_str(), P_INT, 2, nullptr);
            ASSERT_NE(d, nullptr) << c;
            defs.push_back(d);
            names.push_back(d->author.itemname);
        }
        std::atomic<int> holding{0};
        std::atomic<bool> release{false};
        std::vector<int> toks(kDefs, -2), deleted(kDefs, -2);
        std::vector<PropDefinitionP> found(kDefs, nullptr);
        auto gone = [&](int i) { return ZBgetPropDefinition(N(names[static_cast<size_t>(i)].c_str()), 2) == nullptr; };
        std::vector<std::thread> holders, deleters;
        for (int i = 0; i < kDefs; ++i)
            holders.emplace_back([&, i] {
                toks[static_cast<size_t>(i)] = ZBlockPropertyMutex(defs[static_cast<size_t>(i)], 0);
                holding.fetch_add(1);
                if (i < kMarks) {
                    while (!release.load()) usleep(1000);
                    ZBunlockPropertyMutex(defs[static_cast<size_t>(i)], toks[static_cast<size_t>(i)]);
                    return;
                }
                // (the last ones: once their deletion has unlinked the name)
                while (!gone(i)) usleep(1000);
                if (last == Last::kLookup) {
                    found[static_cast<size_t>(i)] = ZBgetPropDefinition(N(known.c_str()), 2);
                    ZBunlockPropertyMutex(defs[static_cast<size_t>(i)], toks[static_cast<size_t>(i)]);
                }
                // (kThreadEnd: the thread's end gives the hold back)
            });
        while (holding.load() < kDefs) usleep(1000);
        // (the first eight deletions wait for their holders, marked)
        for (int i = 0; i < kMarks; ++i)
            deleters.emplace_back([&, i] { deleted[static_cast<size_t>(i)] = ZBdeletePropDefinition(defs[static_cast<size_t>(i)], nullptr); });
        for (int i = 0; i < kMarks; ++i)
            while (!gone(i)) usleep(1000);
        for (int i = kMarks; i < kDefs; ++i)
            deleters.emplace_back([&, i] { deleted[static_cast<size_t>(i)] = ZBdeletePropDefinition(defs[static_cast<size_t>(i)], nullptr); });
        for (int i = kMarks; i < kDefs; ++i) holders[static_cast<size_t>(i)].join();
        for (int i = kMarks; i < kDefs; ++i) deleters[static_cast<size_t>(i)].join();
        release = true;
        for (int i = 0; i < kMarks; ++i) holders[static_cast<size_t>(i)].join();
        for (int i = 0; i < kMarks; ++i) deleters[static_cast<size_t>(i)].join();
        for (int i = 0; i < kDefs; ++i) {
            EXPECT_EQ(toks[static_cast<size_t>(i)], 1) << c << " " << i;
            EXPECT_EQ(deleted[static_cast<size_t>(i)], 1) << c << " " << i;
            EXPECT_TRUE(gone(i)) << c << " " << i;
        }
        for (int i = kMarks; i < kDefs && last == Last::kLookup; ++i) {
            ASSERT_NE(found[static_cast<size_t>(i)], nullptr) << c << " " << i;
            EXPECT_EQ(found[static_cast<size_t>(i)]->author.itemname, known) << c << " " << i;
        }
    }
    done = true;
    watchdog.join();
}

// A final deletion inside the deleter's own outer hold of the database's
// lock (as a file of definitions replacing one makes it) while another
// thread holds the definition's read lock and then asks for the database's
// (a lookup by name) or ends inside its hold: the deletion waits for the
// hold once the outer hold goes, so the holder goes on, and the record is
// freed then.  Before, the deletion waited inside the outer hold and the
// holder for the database's lock, for ever: the watchdog ends the program
// with 1 after 20 s.
TEST_F(PropDefs, AFinalDeletionInsideTheDeletersOwnDatabaseLockWaitsUntilItGoes) {
    enum class Holder { kLookup, kThreadEnd };
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a deletion inside a database hold and a holder asking for the database stuck\n");
        std::fflush(stderr);
        _exit(1);
    });
    const std::string known = ZBdefineSimpleProperty(P_ATOM, fresh("KNOWNDB").c_str(), P_INT, 2, nullptr)->author.itemname;
    for (Holder h : {Holder::kLookup, Holder::kThreadEnd})
        for (int n : {1, 3}) {  // definitions deleted inside the one hold
            const std::string c = std::to_string(static_cast<int>(h)) + " " + std::to_string(n);
            std::vector<PropDefinitionP> defs;
            std::vector<std::string> names;
            for (int i = 0; i < n; ++i) {
                defs.push_back(ZBdefineSimpleProperty(P_ATOM, fresh("INDBDEL").c_str(), P_INT, 2, nullptr));
                ASSERT_NE(defs.back(), nullptr) << c;
                names.push_back(defs.back()->author.itemname);
            }
            std::atomic<int> stage{0};
            int tok = -2, outer_lock = -2, outer_unlock = -2;
            std::vector<int> deleted(static_cast<size_t>(n), -2);
            PropDefinitionP found = nullptr;
            std::thread holder([&] {
                tok = ZBlockPropertyMutex(defs[0], 0);
                stage = 1;
                while (ZBgetPropDefinition(N(names[0].c_str()), 2) != nullptr) usleep(1000);
                if (h == Holder::kLookup) {
                    found = ZBgetPropDefinition(N(known.c_str()), 2);
                    ZBunlockPropertyMutex(defs[0], tok);
                }
            });
            while (stage.load() < 1) usleep(1000);
            std::thread deleter([&] {
                outer_lock = ZBlockPropertyDB(db(), 1);
                for (int i = 0; i < n; ++i) deleted[static_cast<size_t>(i)] = ZBdeletePropDefinition(defs[static_cast<size_t>(i)], nullptr);
                // (the holder's call waits for this hold, not for the deletion)
                usleep(20000);
                outer_unlock = ZBunlockPropertyDB(db(), 1);
            });
            holder.join();
            deleter.join();
            EXPECT_EQ(tok, 1) << c;
            EXPECT_EQ(outer_lock, 1) << c;
            EXPECT_EQ(outer_unlock, 1) << c;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(deleted[static_cast<size_t>(i)], 1) << c << " " << i;
                EXPECT_EQ(ZBgetPropDefinition(N(names[static_cast<size_t>(i)].c_str()), 2), nullptr) << c << " " << i;
            }
            if (h == Holder::kLookup) {
                ASSERT_NE(found, nullptr) << c;
                EXPECT_EQ(found->author.itemname, known) << c;
            }
        }
    done = true;
    watchdog.join();
}

// A thread holds a definition's lock and then asks for the database's (a
// lookup by name) while another thread links a definition whose dependency
// parse needs that lock: the one linked (held before its link) or an
// unresolved one naming it.  The linker tries the lock inside the database's
// write lock and parses the list again once it has let that lock go, so the
// holder's lookup goes on and the list ends resolved as before.  Before,
// the linker waited for the hold inside the database's write lock, and the
// holder for the database's lock, for ever (the watchdog ends the program
// with 1 after 20 s).  A link inside the holder's own hold parses at once.
TEST_F(PropDefs, AHolderAskingForTheDatabaseMeetsALinkerParsingItsDependencies) {
    enum class Held { kUnresolved, kLinked };
    enum class Ask { kKnownName, kUnknownName, kLinkInside };
    constexpr int kRounds = 12;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a holder asking for the database and a linker waited for each other\n");
        std::fflush(stderr);
        _exit(1);
    });
    const std::string known = ZBdefineSimpleProperty(P_ATOM, fresh("DEPKNOWN").c_str(), P_INT, 2, nullptr)->author.itemname;
    const PropCode known_code = ZBgetPropDefinition(N(known.c_str()), 0)->pid;
    for (Held held : {Held::kUnresolved, Held::kLinked})
        for (int write : {0, 1})
            for (Ask ask : {Ask::kKnownName, Ask::kUnknownName, Ask::kLinkInside})
                for (int round = 0; round < kRounds; ++round) {
                    if (held == Held::kLinked && ask == Ask::kLinkInside) continue;  // (the linker is another thread)
                    const std::string c = std::to_string(static_cast<int>(held)) + std::to_string(write) +
                                          std::to_string(static_cast<int>(ask)) + " round " + std::to_string(round);
                    const std::string later = fresh("A_DEPLATER");
                    const std::string unknown = "A_" + fresh("NOSUCH");
                    PropDefinitionP d = nullptr;
                    if (held == Held::kUnresolved) {
                        d = ZBcreatePropDefinition(N(fresh("A_DEPUSER").c_str()), 1, 1, nullptr);
                        ASSERT_NE(d, nullptr) << c;
                        d->pdepend = strdup((known + " " + later).c_str());
                        ASSERT_EQ(ZBparsePropertyDependencies(d, nullptr, nullptr), 0) << c;
                        ASSERT_TRUE(d->pstatus & PS_DEPUNRESOLVED) << c;
                    } else {
                        d = ZBallocatePropDefinition(nullptr, 1);
                        ASSERT_NE(d, nullptr) << c;
                        ZBfree(d->author.itemname);
                        d->author.itemname = strdup(later.c_str());
                        d->pid = db()->maxcode + 1;
                        d->pdepend = strdup(known.c_str());
                        ZBupdatePropDescription(d);
                    }
                    std::atomic<int> stage{0};
                    int tok = -2, unlocked = -2, linked = -2;
                    PropDefinitionP found = nullptr, inside = nullptr, made = nullptr;
                    bool resolved_inside = false;
                    std::thread holder([&] {
                        tok = ZBlockPropertyMutex(d, write);
                        stage.store(1);
                        if (ask == Ask::kLinkInside) {
                            inside = ZBcreatePropDefinition(N(later.c_str()), 1, 1, nullptr);
                            resolved_inside = !(d->pstatus & PS_DEPUNRESOLVED) && d->ndep == 2;
                        } else {
                            // (most rounds: the linker waits by now)
                            if (round % 4 != 0) usleep(300);
                            found = ZBgetPropDefinition(N((ask == Ask::kKnownName ? known : unknown).c_str()), 2);
                        }
                        unlocked = ZBunlockPropertyMutex(d, tok);
                    });
                    std::thread linker([&] {
                        if (ask == Ask::kLinkInside) return;
                        while (stage.load() < 1) std::this_thread::yield();
                        if (held == Held::kUnresolved)
                            made = ZBcreatePropDefinition(N(later.c_str()), 1, 1, nullptr);
                        else
                            linked = ZBlinkPropertyDefinition(d, db(), 1, nullptr);
                    });
                    holder.join();
                    linker.join();
                    EXPECT_EQ(tok, 1) << c;
                    EXPECT_EQ(unlocked, 1) << c;
                    if (ask == Ask::kKnownName) {
                        ASSERT_NE(found, nullptr) << c;
                        EXPECT_EQ(found->author.itemname, known) << c;
                    } else if (ask == Ask::kUnknownName) {
                        EXPECT_EQ(found, nullptr) << c;
                    } else {
                        ASSERT_NE(inside, nullptr) << c;
                        EXPECT_TRUE(resolved_inside) << c;
                        made = inside;
                    }
                    // The list is resolved as a link without the hold resolves it.
                    EXPECT_FALSE(d->pstatus & PS_DEPUNRESOLVED) << c;
                    if (held == Held::kUnresolved) {
                        ASSERT_NE(made, nullptr) << c;
                        ASSERT_EQ(d->ndep, 2) << c;
                        EXPECT_EQ(d->depend_props[0], known_code) << c;
                        EXPECT_EQ(d->depend_props[1], made->pid) << c;
                    } else {
                        EXPECT_EQ(linked, 1) << c;
                        EXPECT_EQ(ZBgetPropDefinition(N(later.c_str()), 0), d) << c;
                        ASSERT_EQ(d->ndep, 1) << c;
                        EXPECT_EQ(d->depend_props[0], known_code) << c;
                    }
                    if (::testing::Test::HasFailure()) break;
                }
    done = true;
    watchdog.join();
}

// A thread holding a definition's read lock upgrades it while a writer
// waits for the lock (queued first, behind the read hold): the writer comes
// after the upgrade and its downgrade, never between the read hold and the
// write hold nor between the write hold and the read hold taken back, so the
// upgrading thread finds what it read under its read hold, and its own
// write still there once it reads again.  Every round is the same: the
// writer is queued (it holds the queue mutex while it waits) before the
// upgrade begins.
TEST_F(PropDefs, AWriterQueuedBehindAnUpgradingReaderComesAfterTheUpgrade) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_UPRACE").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "a writer racing an upgrade stuck\n");
        std::fflush(stderr);
        _exit(1);
    });
    constexpr int kRounds = 200;
    long value = 0;  // (changed only under the definition's write lock)
    int wrong_upgrade = 0, wrong_downgrade = 0, refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> stage{0};
        std::thread upgrader([&] {
            const int tok = ZBlockPropertyMutex(d, 0);
            const long seen = value;
            stage = 1;
            while (stage.load() < 2) std::this_thread::yield();
            for (;;) {  // (until the writer waits with the queue mutex)
                if (pthread_mutex_trylock(&d->rwmodmux) != 0) break;
                pthread_mutex_unlock(&d->rwmodmux);
                std::this_thread::yield();
            }
            const int w = ZBlockPropertyMutex(d, 1);
            if (w != 1) ++refused;
            if (value != seen) ++wrong_upgrade;
            value += 1000;
            ZBunlockPropertyMutex(d, w);
            if (value != seen + 1000) ++wrong_downgrade;
            ZBunlockPropertyMutex(d, tok);
        });
        while (stage.load() < 1) std::this_thread::yield();
        std::thread writer([&] {
            stage = 2;
            const int w = ZBlockPropertyMutex(d, 1);
            value += 1;
            ZBunlockPropertyMutex(d, w);
        });
        upgrader.join();
        writer.join();
    }
    done = true;
    watchdog.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(wrong_upgrade, 0);
    EXPECT_EQ(wrong_downgrade, 0);
    EXPECT_EQ(value, kRounds * 1001L);
    ASSERT_EQ(pthread_rwlock_trywrlock(&d->rwmux), 0);
    pthread_rwlock_unlock(&d->rwmux);
    ZBdeletePropDefinition(d, nullptr);
}

// Two threads holding a definition's read lock both upgrade it (neither can
// wait for the other to let its read hold go): both get the write lock, one
// after the other, each alone in it, and both their read holds come back.
TEST_F(PropDefs, TwoReadersUpgradingTogetherGetTheWriteLockInTurn) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_UPTWO").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done.load(); i++) usleep(100000);
        if (done.load()) return;
        std::fprintf(stderr, "two upgrading readers stuck\n");
        std::fflush(stderr);
        _exit(1);
    });
    constexpr int kRounds = 100;
    std::atomic<int> inside{0}, crowded{0}, failed{0};
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> reading{0};
        auto body = [&] {
            const int tok = ZBlockPropertyMutex(d, 0);
            reading.fetch_add(1);
            while (reading.load() < 2) std::this_thread::yield();
            const int w = ZBlockPropertyMutex(d, 1);
            if (inside.fetch_add(1) != 0) crowded.fetch_add(1);
            std::this_thread::yield();
            inside.fetch_sub(1);
            const int back = ZBunlockPropertyMutex(d, w);
            if (tok != 1 || w != 1 || back != 1) failed.fetch_add(1);
            ZBunlockPropertyMutex(d, tok);
        };
        std::thread a(body), b(body);
        a.join();
        b.join();
    }
    done = true;
    watchdog.join();
    EXPECT_EQ(crowded.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    ASSERT_EQ(pthread_rwlock_trywrlock(&d->rwmux), 0);
    pthread_rwlock_unlock(&d->rwmux);
    ZBdeletePropDefinition(d, nullptr);
}

// With all 25 per-thread data slots of a definition taken by other threads,
// a thread holding its read lock without one asks for the write lock: it is
// refused (ZB_LOCK_REFUSED, error 451), the read hold stays, and the
// callers that would change the definition under it fail and change
// nothing.
TEST_F(PropDefs, AWriteLockRefusedForWantOfASlotFailsItsCallers) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_NOSLOT").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ZBaddPropertyParameter(d, "kept", P_INT, "1", nullptr, nullptr, nullptr, nullptr,
                                     "kept", nullptr, 0, 0, nullptr, 0, nullptr),
              0);
    ASSERT_EQ(ZBaddPropertyParameter(d, "other", P_INT, "2", nullptr, nullptr, nullptr, nullptr,
                                     "other", nullptr, 0, 0, nullptr, 0, nullptr),
              1);
    // (slot 0 is the creating thread's; the others take the rest)
    SlotHolders held(d);
    int outer = -2, slot = -2, code = -2, busy = -2;
    std::vector<int> results;
    std::thread t([&] {
        // (a computation slot of its own: its errors are recorded without
        // the global mutex, which is not taken inside a definition's lock)
        ZBregisterLibraryThread();
        outer = ZBlockPropertyMutex(d, 0);
        slot = ZBgetCurrentPropertyThreadDataSlot(d);
        last_error();
        results.push_back(ZBlockPropertyMutex(d, 1));
        code = last_error();
        results.push_back(ZBaddPropertyParameter(d, "added", P_INT, "3", nullptr, nullptr, nullptr,
                                                 nullptr, "added", nullptr, 0, 0, nullptr, 0, nullptr));
        results.push_back(ZBsetPropertyParameter(d, "kept", "7", 0, nullptr));
        results.push_back(ZBmovePropertyParameter(d, "kept", 1, nullptr));
        results.push_back(ZBdupPropertyParameter(d, "kept", 0, nullptr));
        results.push_back(ZBdeletePropertyParameter(d, "other", nullptr));
        // (still held for reading only)
        std::thread([&] { busy = pthread_rwlock_trywrlock(&d->rwmux); }).join();
        ZBunlockPropertyMutex(d, outer);
        ZBunregisterLibraryThread();
    });
    t.join();
    held.let_go();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(code, 451);
    const std::vector<int> want = {ZB_LOCK_REFUSED, -1, 0, 0, 0, 0};
    EXPECT_EQ(results, want);
    EXPECT_EQ(busy, EBUSY);
    ASSERT_EQ(d->nparams, 2);
    EXPECT_STREQ(d->params[0].name, "kept");
    EXPECT_STREQ(d->params[0].val, "1");
    EXPECT_STREQ(d->params[1].name, "other");
    ASSERT_EQ(pthread_rwlock_trywrlock(&d->rwmux), 0);
    pthread_rwlock_unlock(&d->rwmux);
    ZBdeletePropDefinition(d, nullptr);
}

TEST_F(PropDefs, ReferenceCountUnderflowIsRefused) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_RC").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ZBdecrPropRefcount(d), 0);
    EXPECT_EQ(ZBgetPropRefcount(d), 0);
    d->prefcount = -1;
    EXPECT_EQ(ZBincrPropRefcount(d), -1);
    EXPECT_EQ(ZBgetPropRefcount(d), -1);
    d->prefcount = INT32_MAX;
    EXPECT_EQ(ZBincrPropRefcount(d), INT32_MAX);
    d->prefcount = 0;
    EXPECT_EQ(d->pvalid, 1);
}

TEST_F(PropDefs, ReferenceCountsFromManyThreadsAddUp) {
    // Extra built-in and user definitions alike: eight threads take and
    // give back references side by side, and every count ends where it
    // began.
    PropDefinitionP user = ZBcreatePropDefinition(N(fresh("E_RCT").c_str()), 1, 1, nullptr);
    PropDefinitionP builtin = ZBcreatePropDefinition(N(fresh("E_RCB").c_str()), 1, 1, nullptr);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(builtin, nullptr);
    builtin->pstatus |= PS_HEAPBUILTIN;
    ZBincrPropRefcount(user);  // kept by the test, so that the record stays
    const int before[2] = {ZBgetPropRefcount(user), ZBgetPropRefcount(builtin)};
    std::vector<std::thread> threads;
    std::atomic<int> peak_ok{1};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                for (PropDefinitionP d : {user, builtin}) {
                    if (ZBincrPropRefcount(d) < 1) peak_ok = 0;
                    ZBdecrPropRefcount(d);
                }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(peak_ok.load(), 1);
    EXPECT_EQ(ZBgetPropRefcount(user), before[0]);
    EXPECT_EQ(ZBgetPropRefcount(builtin), before[1]);
    EXPECT_EQ(user->pvalid, 1);
    ZBdecrPropRefcount(user);
    builtin->pstatus &= ~PS_HEAPBUILTIN;
}

TEST_F(PropDefs, FileTags) {
    PropDefinitionP d = ZBallocatePropDefinition(nullptr, 1);
    char fmt[16], tag[16];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(fmt, sizeof fmt, "fmt%d", i);
        std::snprintf(tag, sizeof tag, "T%d", i);
        ASSERT_EQ(ZBaddPropertyFileTag(d, fmt, tag, nullptr), 1);
    }
    // A ninth format: refused with the overflow error, the table unchanged.
    last_error();
    std::string text;
    EXPECT_EQ(ZBaddPropertyFileTag(d, "fmt8", "T8", nullptr), 0);
    EXPECT_EQ(last_error(&text), 449);
    EXPECT_EQ(text, "Parameter overflow at count 8 for property U_UNDEFINED");
    EXPECT_EQ(d->nfiletags, 8);
    EXPECT_EQ(ZBaddPropertyFileTag(d, "fmt3", "NEW", nullptr), 1);
    EXPECT_EQ(d->nfiletags, 8);
    EXPECT_STREQ(d->filetags[3].tag, "NEW");
    EXPECT_EQ(d->filetags[3].filetabidx, -1);
    d->filetags[5].filetabidx = 7;
    EXPECT_STREQ(ZBgetPropertyFileTag(d, 7), "T5");
    EXPECT_EQ(ZBresetPropertyFileTagFormatIndex(d, 7), 1);
    EXPECT_EQ(ZBresetPropertyFileTagFormatIndex(d, 7), 0);
    EXPECT_EQ(ZBgetPropertyFileTag(d, 7), nullptr);
    ZBfreePropDefinition(d);
}

TEST_F(PropDefs, SimpleProperties) {
    PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, "charge", P_INT, 2, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->author.itemname, "A_charge");
    EXPECT_STREQ(d->poriginalname, "charge");
    EXPECT_EQ(d->pvtype, P_INT);
    EXPECT_EQ(d->precision, 2);
    EXPECT_EQ(d->pobjclass, P_ATOM);
    EXPECT_FALSE(d->pstatus & 0x800);
    PropDefinitionP again = ZBdefineSimpleProperty(P_ATOM, "charge", P_DOUBLE, 3, nullptr);
    EXPECT_EQ(again, d);
    EXPECT_EQ(d->pvtype, P_INT);
    EXPECT_TRUE(d->pstatus & 0x800);
    EXPECT_EQ(d->pdefault, nullptr);
}


TEST_F(PropDefs, ThreadsDefiningOneNameAtOnceShareOneDefinition) {
    // Threads that define the same new name side by side (a simple
    // property, or a definition asked for in the mode that takes an
    // existing one) all get the one definition that is linked; in the mode
    // that refuses an existing name one thread succeeds, and replacing
    // threads leave one definition linked.
    auto linked = [&](const char *nm) {
        int n = 0;
        EXPECT_EQ(ZBlockPropertyDB(db(), 0), 1);
        for (PropDefinitionP d = db()->first; d; d = d->next)
            if (d->pvalid && d->author.itemname && !std::strcmp(d->author.itemname, nm)) n++;
        ZBunlockPropertyDB(db(), 0);
        return n;
    };
    for (int round = 0; round < 20; ++round) {
        const std::string field = fresh("race");
        const std::string full = "A_" + field;
        const std::string made = fresh("E_RACE");
        const std::string only = fresh("E_RACEONLY");
        const std::string replaced = fresh("E_RACEREPL");
        // (looked up before: known as a bad name until one is made)
        const std::string known_bad = fresh("E_RACEBAD");
        EXPECT_EQ(ZBgetPropDefinition(N(known_bad.c_str()), 1), nullptr);
        constexpr int kThreads = 8;
        PropDefinitionP simple[kThreads] = {}, created[kThreads] = {}, first[kThreads] = {};
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                simple[t] = ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr);
                created[t] = ZBcreatePropDefinition(N(made.c_str()), 1, 1, nullptr);
                first[t] = ZBcreatePropDefinition(N(only.c_str()), 0, 1, nullptr);
                EXPECT_NE(ZBcreatePropDefinition(N(known_bad.c_str()), 1, 1, nullptr), nullptr);
                ZBgetLastError(1, nullptr, 0);
                EXPECT_NE(ZBcreatePropDefinition(N(replaced.c_str()), 2, 1, nullptr), nullptr);
                ZBclearPropertyThreadDataSlots(nullptr, nullptr);
            });
        for (auto &t : threads) t.join();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_NE(simple[t], nullptr);
            ASSERT_NE(created[t], nullptr);
            EXPECT_EQ(simple[t], simple[0]) << round;
            EXPECT_EQ(created[t], created[0]) << round;
        }
        EXPECT_EQ(std::count_if(first, first + kThreads, [](PropDefinitionP d) { return d != nullptr; }), 1)
            << round;
        for (const std::string *nm : {&full, &made, &only, &replaced, &known_bad})
            EXPECT_EQ(linked(nm->c_str()), 1) << *nm;
    }
}
TEST_F(PropDefs, ThreadsReplacingOneDefinitionOverAndOverLeaveOneLinked) {
    // Threads that replace the definition of one name again and again each
    // delete the one linked when they link theirs: every replacement
    // succeeds and one definition of the name is left.
    const std::string nm = fresh("E_REPLRACE");
    ASSERT_NE(ZBcreatePropDefinition(N(nm.c_str()), 0, 1, nullptr), nullptr);
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> failed{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r)
                if (!ZBcreatePropDefinition(N(nm.c_str()), 2, 1, nullptr)) failed++;
            ZBclearPropertyThreadDataSlots(nullptr, nullptr);
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    int linked = 0;
    ASSERT_EQ(ZBlockPropertyDB(db(), 0), 1);
    for (PropDefinitionP d = db()->first; d; d = d->next)
        if (d->pvalid && d->author.itemname && !std::strcmp(d->author.itemname, nm.c_str())) linked++;
    ZBunlockPropertyDB(db(), 0);
    EXPECT_EQ(linked, 1);
}
TEST_F(PropDefs, OriginalNameLookup) {
    // The original name is matched whole, case aside, whatever its length;
    // "/" and a number from 1 on are cut off.
    const std::string longfield = fresh(std::string(300, 'w').c_str());
    const std::string shortfield = fresh("orig");
    PropDefinitionP lng = ZBdefineSimpleProperty(P_ATOM, longfield.c_str(), P_INT, 2, nullptr);
    PropDefinitionP shrt = ZBdefineSimpleProperty(P_ATOM, shortfield.c_str(), P_INT, 2, nullptr);
    ASSERT_NE(lng, nullptr);
    ASSERT_NE(shrt, nullptr);
    std::string upper = shortfield;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string name;
        PropDefinitionP want;
    } cases[] = {
        {longfield, lng},
        {longfield + "/2", lng},
        {longfield.substr(0, 255), nullptr},
        {longfield.substr(0, 255) + "x", nullptr},
        {longfield.substr(0, 256), nullptr},
        {upper, shrt},
        {shortfield + "/12", shrt},
        {shortfield + "/0", nullptr},
        {shortfield + "/1x", nullptr},
        {shortfield + "x", nullptr},
        {shortfield.substr(0, shortfield.size() - 1), nullptr},
    };
    for (const auto &c : cases) EXPECT_EQ(ZBgetPropDefinitionOriginal(c.name.c_str()), c.want) << c.name;
}

TEST_F(PropDefs, TheOriginalNameIsFoundWhileAnotherThreadDefinesTheSimplePropertyAgain) {
    // Defining a simple property again replaces its original name: a thread
    // looking it up by that name at the same time finds it every time.
    const std::string field = fresh("origrace");
    PropDefinitionP def = ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr);
    ASSERT_NE(def, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> redefined{0}, missed{0}, lookups{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            if (ZBdefineSimpleProperty(P_ATOM, field.c_str(), P_INT, 2, nullptr) == def) redefined++;
        ZBclearPropertyThreadDataSlots(nullptr, nullptr);
        done = true;
    });
    std::thread reader([&] {
        while (!done.load()) {
            if (ZBgetPropDefinitionOriginal(field.c_str()) != def) missed++;
            lookups++;
        }
        ZBclearPropertyThreadDataSlots(nullptr, nullptr);
    });
    writer.join();
    reader.join();
    EXPECT_EQ(redefined.load(), 20000);
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(missed.load(), 0);
}

TEST_F(PropDefs, Predicates) {
    struct {
        PropFunctionType t;
        const char *fname, *objfile, *host;
        bool bound;
        int computable;
    } cases[] = {
        {PF_NONE, nullptr, nullptr, nullptr, false, 0},
        {PF_C, nullptr, nullptr, nullptr, false, 0},
        {PF_C, nullptr, nullptr, nullptr, true, 1},
        {PF_TCLSCRIPT, "proc", nullptr, nullptr, false, 1},
        {PF_PYTHONSCRIPT, "", nullptr, nullptr, false, 0},
        {PF_JAVASCRIPT, "", "mod.js", nullptr, false, 1},
        {PF_DYNC, "f", nullptr, nullptr, false, 0},
        {PF_DYNC, "f", "mod_a", nullptr, false, 1},
        {PF_SYNCSERVER, nullptr, nullptr, "host", false, 1},
        {PF_ASYNCSERVER, nullptr, nullptr, nullptr, false, 0},
        {PF_MAIL, nullptr, nullptr, "a@b", false, 1},
        {PF_DEFAULT, "f", "m", "h", false, 0},
    };
    for (auto &c : cases) {
        zkit_propdef d{};
        d.pftype = c.t;
        d.computefuncname = const_cast<char *>(c.fname);
        d.computefuncobjectfile = const_cast<char *>(c.objfile);
        d.host = const_cast<char *>(c.host);
        d.computefunc = c.bound ? &dummy_compute : nullptr;
        EXPECT_EQ(ZBpropIsComputable(&d), c.computable) << c.t;
    }
    EXPECT_EQ(ZBcheckPropnameVsObjectClass("A_X", P_ATOM), 1);
    EXPECT_EQ(ZBcheckPropnameVsObjectClass("A_X", P_BOND), 0);
    EXPECT_EQ(ZBcheckPropnameVsObjectClass("Q_X", -1), 0);
}

TEST_F(PropDefs, FileIsProperty) {
    char dir[] = "/tmp/zbpropXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    struct {
        const char *content;
        int expected;
    } cases[] = {
        {"Property Definition\nNAME E_X\n", 1},
        {"# comment\nProperty Definition 1.0\n", 1},
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<property name=\"E_X\">\n</property>\n", 1},
        {"<?xml version=\"1.0\"?>\n<filter name=\"F\">\n", 0},
        {"NAME E_X\nProperty Definition\n", 0},
        {"", 0},
    };
    int i = 0;
    for (auto &c : cases) {
        std::string path = std::string(dir) + "/f" + std::to_string(i++);
        std::ofstream(path) << c.content;
        EXPECT_EQ(ZBfileIsProperty(path.c_str()), c.expected) << c.content;
        EXPECT_EQ(ZBfileIsProperty(("file://" + path).c_str()), c.expected);
        unlink(path.c_str());
    }
    EXPECT_EQ(ZBfileIsProperty("/nonexistent/file"), 0);
    rmdir(dir);
}

TEST_F(PropDefs, NamesOfProperties) {
    struct {
        const char *name;
        int cls, looks;
    } cases[] = {
        {"A_XY", P_ATOM, 1},          {"E_SMILES", P_ENS, 1},     {"Y_LABEL", P_RINGSYSTEM, 1},
        {"Z_ISOTOPE_DATA", -1, 1},    {"A_xy", P_ATOM, 0},        {"Q_FOO", -1, 0},
        {"A_FOO)", P_ATOM, 0},        {"A_FOO(x)", P_ATOM, 1},    {"A_FOO)(", P_ATOM, 0},
        {"ns:A_FOO", -1, 1},          {"AB", -1, 0},              {"A_FOO.ns", P_ATOM, 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ZBgetObjectClassFromName(c.name), c.cls) << c.name;
        EXPECT_EQ(ZBlooksLikeProperty(c.name), c.looks) << c.name;
    }
}

// ---- per-thread data and the lock ------------------------------------------------

TEST_F(PropDefs, ThreadSlotsFillAndVacate) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_THR").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    d->parameters = strdup("p 1");
    ASSERT_EQ(ZBgetCurrentPropertyThreadDataSlot(d), 0);  // the creating thread

    std::atomic<int> claimed{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> holders;
    constexpr int kOthers = ZB_MAXPROPTHREADS - 1;
    std::vector<int> slots(kOthers, -2);
    for (int i = 0; i < kOthers; ++i)
        holders.emplace_back([&, i] {
            slots[i] = ZBgetCurrentPropertyThreadDataSlot(d);
            claimed++;
            while (!release) usleep(1000);
        });
    while (claimed < kOthers) usleep(1000);
    std::vector<bool> seen(ZB_MAXPROPTHREADS, false);
    seen[0] = true;
    for (int s : slots) {
        ASSERT_GE(s, 1);
        ASSERT_LT(s, ZB_MAXPROPTHREADS);
        EXPECT_FALSE(seen[s]);
        seen[s] = true;
        EXPECT_STREQ(d->ptdata[s].parameters, "p 1");
        EXPECT_NE(d->ptdata[s].parameters, d->parameters);
        EXPECT_EQ(d->ptdata[s].flags, 0u);
    }
    int extra = 0, code = 0;
    std::string msg;
    std::thread([&] {
        extra = ZBgetCurrentPropertyThreadDataSlot(d);
        code = last_error(&msg);
    }).join();
    EXPECT_EQ(extra, -1);
    EXPECT_EQ(code, 451);
    EXPECT_EQ(msg, "Maximum number of " + std::to_string(ZB_MAXPROPTHREADS) + " thread slots exceeded");
    release = true;
    for (auto &t : holders) t.join();
    // The ended threads gave their slots back.
    int vacant = 0;
    for (int i = 1; i < ZB_MAXPROPTHREADS; ++i) vacant += d->ptdata[i].tid == 0;
    EXPECT_EQ(vacant, kOthers);

    // A registered library thread gives its slots back when it unregisters.
    std::thread([&] {
        ZBregisterLibraryThread();
        int s = ZBgetCurrentPropertyThreadDataSlot(d);
        EXPECT_GE(s, 1);
        ZBunregisterLibraryThread();
        EXPECT_EQ(d->ptdata[s].tid, static_cast<pthread_t>(0));
        EXPECT_EQ(d->ptdata[s].parameters, nullptr);
    }).join();
}

TEST_F(PropDefs, DuplicateThreadSlot) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_DUPT").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    ZBfree(d->ptdata[0].parameters);
    d->ptdata[0].parameters = strdup("q 2");
    pthread_t self = pthread_self(), other = 0;
    std::thread t([&] { other = pthread_self(); });
    t.join();
    int s = ZBduplicatePropertyThreadDataSlot(d, self, other);
    ASSERT_GE(s, 1);
    EXPECT_STREQ(d->ptdata[s].parameters, "q 2");
    EXPECT_EQ(d->ptdata[s].flags, 0u);
    EXPECT_EQ(ZBclearPropertyThreadDataSlot(d, s, 1), 1);
    EXPECT_EQ(d->ptdata[s].ipinfo.level, INTERPLEVEL_NONE_NODELETE);
    pthread_t none = 12345;
    EXPECT_EQ(ZBduplicatePropertyThreadDataSlot(d, none, other), -1);
}

TEST_F(PropDefs, DefinitionLock) {
    PropDefinitionP d = ZBcreatePropDefinition(N(fresh("E_LCK").c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    int slot = ZBgetCurrentPropertyThreadDataSlot(d);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ZBlockPropertyMutex(nullptr, 1), 1);
    EXPECT_EQ(ZBunlockPropertyMutex(nullptr, 1), 1);

    int r1 = ZBlockPropertyMutex(d, 0);
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(ZBlockPropertyMutex(d, 0), 0);
    EXPECT_EQ(d->ptdata[slot].flags, 0x1u);
    int w = ZBlockPropertyMutex(d, 1);  // upgrade
    EXPECT_EQ(w, 1);
    EXPECT_EQ(d->ptdata[slot].flags & 0x7u, 0x6u);
    EXPECT_EQ(d->ptdata[slot].flags & 0x8u, 0x8u);  // (marked upgrading: writers wait for it)
    EXPECT_EQ(ZBlockPropertyMutex(d, 1), 0);
    // Another thread cannot read while the write lock is held.
    EXPECT_NE(pthread_rwlock_tryrdlock(&d->rwmux), 0);
    EXPECT_EQ(ZBunlockPropertyMutex(d, w), 1);  // back to the read lock
    EXPECT_EQ(d->ptdata[slot].flags, 0x1u);
    std::thread([&] {
        // Readers share; a writer waits.
        EXPECT_EQ(pthread_rwlock_tryrdlock(&d->rwmux), 0);
        pthread_rwlock_unlock(&d->rwmux);
        EXPECT_NE(pthread_rwlock_trywrlock(&d->rwmux), 0);
    }).join();
    EXPECT_EQ(ZBunlockPropertyMutex(d, r1), 1);
    EXPECT_EQ(d->ptdata[slot].flags, 0u);
    EXPECT_EQ(pthread_rwlock_trywrlock(&d->rwmux), 0);
    pthread_rwlock_unlock(&d->rwmux);

    globcontrol.threading = 0;
    EXPECT_EQ(ZBlockPropertyMutex(d, 1), -1);
    EXPECT_EQ(ZBunlockPropertyMutex(d, -1), 0);
    globcontrol.threading = 1;
}

}  // namespace

namespace {

TEST(ComputationLog, WritesOnlyForTracedDefinitions) {
    PropDefinitionP d = ZBallocatePropDefinition(nullptr, 1);
    ZBfree(d->author.itemname);
    d->author.itemname = strdup("E_LOGGED");
    int slot = ZBgetCurrentThreadComputationSlot(1, 0);
    ASSERT_GE(slot, 0);
    FILE *fp = tmpfile();
    globcontrol.proplogfp = fp;
    globcontrol.threadslots[slot].curprop = d;
    EXPECT_EQ(ZBlogPropComputation("step %d", 1), 0);  // no TRACE flag
    d->pflags |= TRACE;
    EXPECT_EQ(ZBlogPropComputation("step %d", 2), 1);
    EXPECT_EQ(ZBlogPropComputation("done!"), 1);
    globcontrol.proplogfp = nullptr;
    EXPECT_EQ(ZBlogPropComputation("step %d", 3), 0);
    globcontrol.threadslots[slot].curprop = nullptr;
    rewind(fp);
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, fp);
    buf[n] = 0;
    EXPECT_STREQ(buf, "E_LOGGED: step 2.\nE_LOGGED: done!\n");
    fclose(fp);
    ZBfreePropDefinition(d);
}

}  // namespace

namespace {

class PropDefsMore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!globcontrol.propdb.codes) ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr);
    }
};

TEST_F(PropDefsMore, ResetDeletesOnlyTemporaryFilesOfOwnedLists) {
    std::string tmp = "/tmp/zbreset-" + std::to_string(getpid()) + ".dat";
    char keepdir[] = "zbresetXXXXXX";
    ASSERT_NE(mkdtemp(keepdir), nullptr);
    std::string kept = std::string(keepdir) + "/aux.dat";
    std::ofstream(tmp) << "t";
    std::ofstream(kept) << "k";
    std::string list = tmp + " " + kept;

    // A record that borrows its lists deletes nothing.
    PropDefinitionP b = ZBallocatePropDefinition(nullptr, 0);
    b->pauxdata = const_cast<char *>(list.c_str());
    ZBresetPropertyDefinition(b);
    EXPECT_EQ(b->pauxdata, nullptr);
    EXPECT_EQ(access(tmp.c_str(), F_OK), 0);
    ZBfreePropDefinition(b);

    PropDefinitionP o = ZBallocatePropDefinition(nullptr, 1);
    o->ptestdata = strdup(list.c_str());
    o->passwd = strdup("secret");
    ZBresetPropertyDefinition(o);
    EXPECT_EQ(o->ptestdata, nullptr);
    EXPECT_EQ(o->passwd, nullptr);
    EXPECT_STREQ(o->author.itemname, "U_UNDEFINED");  // the name survives a reset
    EXPECT_NE(access(tmp.c_str(), F_OK), 0);
    EXPECT_EQ(access(kept.c_str(), F_OK), 0);
    ZBfreePropDefinition(o);
    unlink(kept.c_str());
    rmdir(keepdir);
}

TEST_F(PropDefsMore, KeyPropertyGivesKeyType) {
    PropDefinitionP key = ZBcreatePropDefinition(ZBPROP("E_KEYDEF"), 1, 1, nullptr);
    ASSERT_NE(key, nullptr);
    key->pvtype = P_DOUBLE;
    key->penum = strdup("a:b");
    PropDefinitionP d = ZBallocatePropDefinition(nullptr, 1);
    d->keyprop = strdup("E_KEYDEF");
    ZBupdatePropDescription(d);
    EXPECT_EQ(d->keyps, key);
    EXPECT_EQ(d->keytype, P_DOUBLE);
    EXPECT_STREQ(d->keyenum, "a:b");
    EXPECT_NE(d->keyenum, key->penum);
    key->pvtype = P_DICTIONARY;
    ZBupdatePropDescription(d);
    EXPECT_EQ(d->keytype, P_STRING);
    EXPECT_EQ(d->namehash, strhash("U_UNDEFINED", 1, 64));
    ZBfreePropDefinition(d);
}

TEST_F(PropDefsMore, UnknownDependencyRules) {
    // Without an error record, B_COLOR passes over an unknown name once.
    PropDefinitionP c = ZBallocatePropDefinition(nullptr, 1);
    c->pid = 187;
    c->pdepend = strdup("A_NOT_YET_KNOWN");
    EXPECT_EQ(ZBparsePropertyDependencies(c, nullptr, nullptr), 1);
    EXPECT_FALSE(c->pstatus & 0x10);
    c->pstatus |= 0x10;
    EXPECT_EQ(ZBparsePropertyDependencies(c, nullptr, nullptr), 0);
    EXPECT_TRUE(c->pstatus & 0x10);
    // A newly linked definition that the list does not name changes nothing.
    PropDefinitionP other = ZBallocatePropDefinition(nullptr, 1);
    EXPECT_EQ(ZBparsePropertyDependencies(c, other, nullptr), 0);
    EXPECT_TRUE(c->pstatus & 0x10);
    ZBfreePropDefinition(other);
    ZBfreePropDefinition(c);
}

TEST_F(PropDefsMore, TraceProperty) {
    PropDefinitionP d = ZBcreatePropDefinition(ZBPROP("E_TRACED"), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    testing::internal::CaptureStderr();
    ZBsetTraceProperty(ZBPROP("E_TRACED"));
    ZBincrPropRefcount(d);
    ZBprintTracePropery();
    ZBdecrPropRefcount(d);
    ZBprintPropRefcount(ZBPROP("E_TRACED"));
    ZBsetTraceProperty(ZBPROP("E_NOSUCHTHING"));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "trace reference counting on property E_TRACED\n"
              "increment trace property ref count E_TRACED to 1\n"
              "property E_TRACED refcount 1\n"
              "decrement trace property ref count E_TRACED to 0\n"
              "refcount E_TRACED is 0\n"
              "trace reference counting on property (none)\n");
    EXPECT_EQ(globcontrol.traceprop, nullptr);
}

TEST_F(PropDefsMore, NoDefinitionFreeSwitch) {
    PropDefinitionP d = ZBallocatePropDefinition(nullptr, 1);
    d->pdescription = strdup("kept");
    globcontrol.nodefinitionfree = 1;
    ZBresetPropertyDefinition(d);
    EXPECT_STREQ(d->pdescription, "kept");
    globcontrol.nodefinitionfree = 0;
    ZBfreePropDefinition(d);
}

}  // namespace

namespace {

TEST(DefinitionLockTrace, OnlyForThreadTracedDefinitions) {
    PropDefinitionP d = ZBallocatePropDefinition(nullptr, 1);
    FILE *fp = tmpfile();
    FILE *saved = globcontrol.tracefp;
    uint64_t mask = globcontrol.tracemask;
    globcontrol.tracefp = fp;
    globcontrol.tracemask = 1ull << 32;  // THREADS
    ZBunlockPropertyMutex(d, ZBlockPropertyMutex(d, 0));
    d->pflags |= THREADTRACE;
    int r = ZBlockPropertyMutex(d, 0);
    ZBlockPropertyMutex(d, 0);
    ZBunlockPropertyMutex(d, r);
    globcontrol.tracefp = saved;
    globcontrol.tracemask = mask;
    rewind(fp);
    std::string text;
    char line[512];
    while (fgets(line, sizeof line, fp)) text += line;
    fclose(fp);
    EXPECT_NE(text.find("lock property U_UNDEFINED for reading in thread"), std::string::npos) << text;
    EXPECT_NE(text.find("no-op duplicate read lock on property U_UNDEFINED"), std::string::npos);
    EXPECT_NE(text.find("unlock property U_UNDEFINED in thread"), std::string::npos);
    // Nothing from the lock taken before THREADTRACE was set.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    ZBfreePropDefinition(d);
}

}  // namespace

namespace {

TEST(DuplicatedFileLists, CopiesOwnTheirTemporaryFiles) {
    if (!globcontrol.propdb.codes) ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr);
    char *tmp = ZBtmpFileName("zbaux", "dat", nullptr);
    ASSERT_NE(tmp, nullptr);
    std::ofstream(tmp) << "data";
    PropDefinitionP src = ZBallocatePropDefinition(nullptr, 1);
    src->pauxdata = strdup((std::string(tmp) + " /etc/hostname").c_str());
    PropDefinitionP cp = ZBdupPropDefinition(src, nullptr, nullptr);
    ASSERT_NE(cp, nullptr);
    ASSERT_NE(cp->pauxdata, nullptr);
    std::string copied = cp->pauxdata;
    std::string linked = copied.substr(0, copied.find(' '));
    EXPECT_NE(linked, tmp);
    EXPECT_EQ(copied.substr(copied.find(' ') + 1), "/etc/hostname");
    std::string content;
    std::ifstream(linked) >> content;
    EXPECT_EQ(content, "data");
    ZBfreePropDefinition(cp);  // deletes only its own link
    EXPECT_NE(access(linked.c_str(), F_OK), 0);
    EXPECT_EQ(access(tmp, F_OK), 0);
    ZBfreePropDefinition(src);
    EXPECT_NE(access(tmp, F_OK), 0);
    ZBfree(tmp);
}

}  // namespace
