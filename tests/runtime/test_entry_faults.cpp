// Entries of the C interface with allocation failures injected: this test
// program puts its own malloc, calloc and realloc before the C library's,
// so that in one thread the n-th allocation from a chosen moment on, and
// every one after it, fails (the toolkit's operator new then throws
// std::bad_alloc).  Each entry is called with n = 1, 2, ... until it runs
// through without reaching the failure, so that its allocations fail in
// turn.  No exception may come out (one would end a host written in C); a
// failure is reported as error 1; a lock the entry held is free afterwards
// for another thread, and no descriptor is left open.  Under the thread
// sanitizer, whose allocator cannot be stood in front of, allocations of
// kLarge bytes or more fail instead, and only the thread test runs.
#include <gtest/gtest.h>

#include <link.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zb_heapuse.h"
#include "zb_fdcount.h"
#include "zb_propslots.h"
#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

#include "zb_loopserver.h"
#include "zb_netstub.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ZB_FAULTS_INJECTED 0
#else
#define ZB_FAULTS_INJECTED 1
#endif

namespace {

constexpr size_t kLarge = size_t{16} << 20;

// (0: no failure; else the count of allocations at which failures start)
thread_local long fail_from = 0;
thread_local long allocations = 0;
// Allocations of kLarge bytes or more fail in this thread.
thread_local bool large_fail = false;
// Only the fail_from-th allocation fails, not those after it.
thread_local bool fail_once = false;
// The error a call reported, when it read the structure afterwards (which
// sets the last error anew); -1: the last error stands.
thread_local int reported = -1;

// The toolkit's code (set before any failure is injected): only the
// allocations it asks for fail, none of the C library's own or the test's.
uintptr_t lib_lo = 0, lib_hi = 0;

[[maybe_unused]] bool failing(size_t n, uintptr_t caller) {
    if (!large_fail && !fail_from) return false;
    if (caller < lib_lo || caller >= lib_hi) return false;
    if (large_fail && n >= kLarge) return true;
    if (fail_once) return fail_from && ++allocations == fail_from;
    return fail_from && ++allocations >= fail_from;
}

int find_library(struct dl_phdr_info *info, size_t, void *) {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libzorbek")) return 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        lib_lo = info->dlpi_addr + ph.p_vaddr;
        lib_hi = lib_lo + ph.p_memsz;
    }
    return 1;
}

const bool library_found = (dl_iterate_phdr(find_library, nullptr), lib_hi > lib_lo);

}  // namespace

#if ZB_FAULTS_INJECTED
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t n) {
    if (failing(n, reinterpret_cast<uintptr_t>(__builtin_return_address(0)))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(n);
}
void *calloc(size_t k, size_t n) {
    if (failing(k * n, reinterpret_cast<uintptr_t>(__builtin_return_address(0)))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(k, n);
}
void *realloc(void *p, size_t n) {
    if (failing(n, reinterpret_cast<uintptr_t>(__builtin_return_address(0)))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, n);
}
}
#else
extern "C" const char *__tsan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=16";
}
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=16";
}
#endif

namespace {

// What the runs of one entry came to.
struct Outcome {
    long runs = 0;        // calls made with a failure injected
    long exceptions = 0;  // calls an exception left
    long wrong = 0;       // failures reported as another error than 1
    long leaks = 0;       // calls after which more descriptors were open
    bool completed = false;  // a call ran through without reaching a failure
    std::string first;    // the first bad run, described
};

// Runs call with failures from each allocation in turn (at most limit
// runs, the later ones spread out); call returns true on success.  Each
// run is made in a thread of its own, whose allocations all reach the C
// library (none is served by blocks the thread gave back before).  A
// failure must be reported as one of the codes given.  after (optional)
// runs after every call, with no failure injected, and returns false when
// something was left behind.
Outcome inject(const std::function<bool()> &call, long limit = 4000,
               const std::function<bool()> &after = nullptr, std::initializer_list<int> codes = {1}) {
    Outcome o;
    EXPECT_TRUE(library_found);
    // (one call first with no failure, which opens what the library opens
    // once for good)
    std::thread([&] { call(); }).join();
    if (after) after();
    for (long n = 1, step = 1; o.runs < limit; n += step) {
        if (++o.runs > 200) step = 1 + o.runs / 100;
        const int fds = open_descriptors();
        bool ok = false, threw = false, reached = false;
        int code = 0;
        std::thread([&] {
            ZBresetError(-1);
            allocations = 0;
            reported = -1;
            fail_from = n;
            try {
                ok = call();
            } catch (...) {
                threw = true;
            }
            fail_from = 0;
            reached = allocations >= n;
            code = reported >= 0 ? reported : ZBgetLastError(0, nullptr, 0);
        }).join();
        std::string bad;
        if (threw) {
            o.exceptions++;
            bad = "exception";
        } else if (!ok && reached && std::find(codes.begin(), codes.end(), code) == codes.end()) {
            o.wrong++;
            bad = "error " + std::to_string(code);
        } else if (!ok && !reached) {
            bad = "failed with no allocation failing";
        }
        if (open_descriptors() > fds) {
            o.leaks++;
            bad += " descriptor left open";
        }
        if (after && !after()) bad += " state left behind";
        if (!bad.empty() && std::getenv("ZB_FAULTS_VERBOSE")) std::fprintf(stderr, "  %ld: %s\n", n, bad.c_str());
        if (!bad.empty() && o.first.empty()) o.first = "allocation " + std::to_string(n) + ": " + bad;
        if (!reached && !threw) {
            o.completed = ok;
            break;
        }
    }
    return o;
}

void expect_clean(const char *name, const Outcome &o) {
    if (std::getenv("ZB_FAULTS_VERBOSE")) std::fprintf(stderr, "%s: %ld runs\n", name, o.runs);
    EXPECT_TRUE(o.completed) << name << ": no run completed in " << o.runs;
    EXPECT_EQ(o.exceptions, 0) << name << " (" << o.first << ")";
    EXPECT_EQ(o.wrong, 0) << name << " (" << o.first << ")";
    EXPECT_EQ(o.leaks, 0) << name << " (" << o.first << ")";
    EXPECT_TRUE(o.first.empty()) << name << ": " << o.first;
}

// Runs inject twice, the first to have the library open what it opens for
// good, and expects the second clean and the heap no larger after it than
// before it (nothing lost by the calls that failed).
void expect_clean_without_growth(const char *name, const std::function<bool()> &call, long limit,
                                 const std::function<bool()> &after = nullptr) {
    inject(call, limit, after);
    const size_t held = heap_in_use();
    const Outcome o = inject(call, limit, after);
    const size_t now = heap_in_use();
    expect_clean(name, o);
    EXPECT_LT(now, held + 4096) << name << ": " << (now - held) << " bytes more over " << o.runs << " runs";
}

// A search run short of memory: its name, the count of matches it gives
// and the call, which answers that count or -1.
struct SearchCase {
    const char *name;
    int expected;
    std::function<int()> call;
};

// Runs the search with failures injected (at most limit runs): each run
// counts right or fails with -1 and one of codes, and a second round of the
// runs keeps less than heap_bound bytes more than the first left; a search
// after them all still counts right.
void expect_counts_or_fails(const SearchCase &c, long limit, std::initializer_list<int> codes,
                            size_t heap_bound) {
    std::atomic<int> wrong{0};
    auto call = [&] {
        const int got = c.call();
        if (got != c.expected && got != -1 && !wrong++)
            ADD_FAILURE() << c.name << ": " << got << " matches, not " << c.expected << " or -1";
        return got == c.expected;
    };
    auto runs = [&] { return inject(call, limit, nullptr, codes); };
    runs();
    const size_t held = heap_in_use();
    const Outcome o = runs();
    const size_t now = heap_in_use();
    expect_clean(c.name, o);
    EXPECT_LT(now, held + heap_bound) << c.name << ": " << (now - held) << " bytes more over " << o.runs
                                      << " runs";
    EXPECT_EQ(wrong, 0) << c.name;
    EXPECT_EQ(c.call(), c.expected) << c.name;
}

PropAccess computed(const zbsmi::Smiles &m, const char *prop) {
    PropAccess pac = m.need(ZBPROP(prop));
    EXPECT_GE(pac.slot, 0) << prop;
    return pac;
}

// The computing functions called directly (a host may), with their inputs
// computed before, and the entries that have no error function of their
// own.
TEST(EntryFaults, EntriesShortOfMemoryReportErrorOneAndKeepTheExceptionInside) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    // (a bridged ring system, a stereo centre and a charged group)
    const zbsmi::Smiles m("C1CC2CCC1C2[C@H](N)C(=O)[O-].c1ccccc1C[N+](C)(C)C");
    ASSERT_NE(m.ens, nullptr);
    zkit_atom *ring = m.atom(0), *next = m.atom(1);
    const zbsmi::Smiles alkene("C/C=C/C(Cl)F");
    ASSERT_NE(alkene.ens, nullptr);
    zkit_bond *bond = reinterpret_cast<zkit_bond *>(m.bonds().at(0));
    PropAccess bt = computed(m, "B_TYPE"), el = computed(m, "A_ELEMENT");
    struct Case {
        const char *name;
        std::function<bool()> call;
    };
    auto direct = [&](const char *prop, int (*f)(PropAccessP)) {
        PropAccess pac = computed(m, prop);
        return [pac, f]() mutable {
            PropAccess p = pac;
            return f(&p) == 1;
        };
    };
    const Case cases[] = {
        {"ZBgetA_EQUILIBRATED_CHARGE", direct("A_EQUILIBRATED_CHARGE", ZBgetA_EQUILIBRATED_CHARGE)},
        {"ZBgetAtomHash", direct("A_HASH", ZBgetAtomHash)},
        {"ZBgetMolHash (M_HASH)", direct("M_HASH", ZBgetMolHash)},
        {"ZBgetMolHash (M_HASHY)", direct("M_HASHY", ZBgetMolHash)},
        {"ZBgetBondHash", direct("B_HASH", ZBgetBondHash)},
        {"ZBgetHashGroups", direct("A_HASHGROUP", ZBgetHashGroups)},
        {"ZBgetHashPopulations", direct("E_HASHGROUP_COUNT_A", ZBgetHashPopulations)},
        {"ZBgetA_BRIDGEHEAD", direct("A_BRIDGEHEAD", ZBgetA_BRIDGEHEAD)},
        {"ZBgetM_HEAVY_ATOM_COUNT", direct("M_HEAVY_ATOM_COUNT", ZBgetM_HEAVY_ATOM_COUNT)},
        {"ZBgetM_NRINGS", direct("M_NRINGS", ZBgetM_NRINGS)},
        {"ZBgetM_CHIRALITY", direct("M_CHIRALITY", ZBgetM_CHIRALITY)},
        {"ZBgetFormalCharges", direct("M_CHARGE", ZBgetFormalCharges)},
        {"ZBgetA_ANNOTATION", direct("A_ANNOTATION", ZBgetA_ANNOTATION)},
        {"ZBgetB_ANNOTATION", direct("B_ANNOTATION", ZBgetB_ANNOTATION)},
        {"ZBgetRingProperties (A_RINGS)", direct("A_RINGS", ZBgetRingProperties)},
        {"ZBgetRingProperties (R_SYSTEM)", direct("R_SYSTEM", ZBgetRingProperties)},
        {"ZBgetCIPStereo", direct("A_CIP_STEREO", ZBgetCIPStereo)},
        {"ZBatomAnnotation",
         [&] {
             char buf[256];
             return ZBatomAnnotation(buf, sizeof buf, ring, 0x1f, 2, nullptr) != nullptr;
         }},
        {"ZBbondAnnotation",
         [&] {
             char buf[ZB_ANNOTATION_BUFSIZE];
             return ZBbondAnnotation(buf, bond, 7, 1) != nullptr;
         }},
        // (a tree built is taken from the atom's scratch cell and freed)
        {"ZBbuildAtomStereoTree",
         [&] {
             zkit_atom *centre = m.atom(7);
             int unsolved = 0, undecidable = 0;
             ZBbuildAtomStereoTree(centre, &unsolved, &undecidable, 0, nullptr, nullptr, nullptr, nullptr);
             auto *tree = static_cast<StereoTree *>(reinterpret_cast<zkit_chemobj *>(centre)->scratch.v);
             reinterpret_cast<zkit_chemobj *>(centre)->scratch.v = nullptr;
             ZBdestroyStereoTree(tree);
             return tree != nullptr;
         }},
        {"ZBbuildBondStereoTree",
         [&] {
             zkit_atom *e1 = alkene.atom(1), *e2 = alkene.atom(2);
             int r1 = 0, r2 = 0;
             ZBbuildBondStereoTree(e1, nullptr, nullptr, e2, nullptr, nullptr, &r1, &r2, 0);
             StereoTree *t[2] = {};
             for (int i = 0; i < 2; i++) {
                 auto *o = reinterpret_cast<zkit_chemobj *>(i ? e2 : e1);
                 t[i] = static_cast<StereoTree *>(o->scratch.v);
                 o->scratch.v = nullptr;
                 ZBdestroyStereoTree(t[i]);
             }
             return t[0] && t[1];
         }},
        {"ZBsmallestRingOfAtom", [&] { return ZBsmallestRingOfAtom(ring, 3, 6, &bt, nullptr, nullptr) != 65535; }},
        {"ZBcarbonChainLength", [&] { return ZBcarbonChainLength(ring, next, &bt, &el) > 0; }},
        {"ZBreplaceFileSuffix",
         [] {
             char buf[64];
             return ZBreplaceFileSuffix(buf, sizeof buf, "dir/name.txt", "smi") != nullptr;
         }},
        {"ZBresolvePathList",
         [] {
             char buf[4096];
             return ZBresolvePathList(buf, sizeof buf, "/tmp /usr /tmp", 0) != nullptr;
         }},
        // (a type with a list form: a list it cannot hold is no "none")
        {"ZBconvertToAtomList",
         [] {
             IntVec out;
             const int got = ZBconvertToAtomList(&out, 5, nullptr);
             ZBfree(out.elements);
             return got == 1 && out.size == 4;
         }},
    };
    // (the atoms' and bonds' scratch cells, which computations borrow, are
    // left clear)
    auto scratch_clear = [&] {
        bool clear = true;
        for (zkit_control *l : {&m.ens->a, &m.ens->b})
            for (zkit_chemobj *o = l->first; o; o = o->next)
                if (o->scratch.u) {
                    clear = false;
                    o->scratch.u = 0;
                }
        return clear;
    };
    // (a property looked up by name while memory is short is error 1 too,
    // not an unknown name)
    for (const Case &c : cases) expect_clean(c.name, inject(c.call, 4000, scratch_clear));
}

// Values written as text short of memory: to a caller's buffer or a
// stream, each writer fails with error 1 and no exception leaves it.
TEST(EntryFaults, ValuesWrittenShortOfMemoryFailWithErrorOne) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    FILE *sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    HashTableP d = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ZBhashTableAdd(d, "a", "1", "int"), 1);
    ASSERT_EQ(ZBhashTableAdd(d, "b", "2", "int"), 1);
    PropValue dict = pv_null;
    dict.di = d;
    // (a value whose quotes are escaped: written raw, it would read back as
    // other entries)
    HashTableP q = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(ZBhashTableAdd(q, "k\"1", "v\"2", nullptr), 1);
    PropValue quoted = pv_null;
    quoted.di = q;
    // (elements longer than a string holds in place)
    char e0[] = "an element of the vector long enough", e1[] = "a second element, also long";
    char *texts[] = {e0, e1};
    PropValue zv = pv_null;
    zv.zv.size = 2;
    zv.zv.elements = texts;
    char path[] = "/a/directory/deep/enough/for/a/long/text/name.ext";
    PropValue str = pv_null;
    str.S.s = path;
    // (a blob whose base64 text is longer than a string holds in place)
    uint8_t bytes[200];
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = static_cast<uint8_t>(i * 7);
    PropValue blob = pv_null;
    blob.b.data = bytes;
    blob.b.size = sizeof bytes;
    std::atomic<int> miswritten{0};
    struct Case {
        const char *name;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"ZBdictionaryStringOutput",
         [&] {
             char buf[256];
             return ZBdictionaryStringOutput(buf, sizeof buf, &dict, 0, 0, nullptr, -1, nullptr, -1,
                                             nullptr) == 1;
         }},
        {"ZBdictionaryStringOutput (escapes)",
         [&] {
             char buf[256];
             // (one allocation failing alone: the others are made)
             fail_once = true;
             const int r = ZBdictionaryStringOutput(buf, sizeof buf, &quoted, 0, 0, nullptr, -1,
                                                    nullptr, -1, nullptr);
             fail_once = false;
             // (a success is the whole text, escapes and all)
             if (r == 1 && std::strcmp(buf, "\"k\\\"1\" \"v\\\"2\" ") != 0) miswritten++;
             return r == 1;
         }},
        {"ZBtypedDictionaryStringOutput",
         [&] {
             char buf[256];
             return ZBtypedDictionaryStringOutput(buf, sizeof buf, &dict, 0, 0, nullptr, -1, nullptr,
                                                  -1, nullptr) == 1;
         }},
        {"ZBzvecFileOutput",
         [&] {
             return ZBzvecFileOutput(sink, &zv, PVOUT_QUOTE, 0, nullptr, -1, nullptr, 0, -1, nullptr,
                                     nullptr) > 0;
         }},
        {"ZBstringFileOutput (a path part)",
         [&] {
             return ZBstringFileOutput(sink, &str, 0, 0, nullptr, -1, nullptr, 0, -6, nullptr,
                                       nullptr) > 0;
         }},
        {"ZBblobFileOutput (base64 lines in XML)",
         [&] {
             return ZBblobFileOutput(sink, &blob, PVOUT_DECIMAL, 0, nullptr, -1, nullptr, 0, -1,
                                     nullptr, nullptr) > 0;
         }},
    };
    for (const Case &c : cases) expect_clean(c.name, inject(c.call));
    EXPECT_EQ(miswritten, 0) << "successes with a text other than the value's";
    ZBfreeHashTable(d);
    ZBfreeHashTable(q);
    std::fclose(sink);
}

// An edit short of memory: the bonds of a type are all deleted, or none is
// (each run gets a structure of its own, made before the failures start).
TEST(EntryFaults, ABondTypeDeletionShortOfMemoryDeletesAllOrNone) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    const Outcome o = inject([] {
        const long armed = fail_from;
        fail_from = 0;
        zbsmi::Smiles m("CC=CC#CC1CC1");
        PropAccess bt = m.need(ZBPROP("B_TYPE"));
        if (!m.ens || bt.slot < 0) return false;
        const uint32_t before = m.ens->b.n;
        allocations = 0;
        fail_from = armed;
        const int r = ZBdeleteBondType(m.ens, 2, nullptr);
        fail_from = 0;
        if (r == -1 && m.ens->b.n != before) ZBresetError(-1);  // (half deleted: counted wrong)
        return r == static_cast<int>(before) && m.ens->b.n == 0;
    });
    expect_clean("ZBdeleteBondType", o);
}

// The structure as its lists hold it: atoms and bonds in list order, each
// bond's atoms and each atom's bonds by index ("?" for a reference to an
// object not in the lists), the counts the lists keep, and the canonical
// SMILES as the ensemble reports it (cached or not).
std::string structure(const zbsmi::Smiles &m) {
    const std::vector<zkit_chemobj *> atoms = m.atoms(), bonds = m.bonds();
    auto index = [](const std::vector<zkit_chemobj *> &v, const void *o) {
        const auto it = std::find(v.begin(), v.end(), static_cast<const zkit_chemobj *>(o));
        return it == v.end() ? std::string("?") : std::to_string(it - v.begin());
    };
    std::string s = std::to_string(atoms.size()) + "/" + std::to_string(m.ens->a.n) + " atoms, " +
                    std::to_string(bonds.size()) + "/" + std::to_string(m.ens->b.n) + " bonds:";
    for (zkit_chemobj *o : bonds) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        s += " b";
        for (uint32_t j = 0; j < b->nbatoms; j++) s += (j ? "-" : "") + index(atoms, b->atoms[j]);
    }
    for (zkit_chemobj *o : atoms) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        s += " a";
        for (uint32_t j = 0; j < a->nabonds; j++) s += (j ? "," : "") + index(bonds, a->bonds[j]);
    }
    return s + " " + m.gets(zbsmi::P("E_SMILES"), m.ens);
}

// The atom and bond counts the lists keep are their lengths.
bool structure_counts_agree(const zbsmi::Smiles &m) {
    return m.atoms().size() == m.ens->a.n && m.bonds().size() == m.ens->b.n;
}

// An edit of a structure made afresh for every run (before the failures
// start); edit returns true on success.
struct Edit {
    const char *name;
    const char *smiles;
    std::function<bool(zbsmi::Smiles &)> edit;
    // false: a failed edit may stop part way, leaving a consistent structure
    // (every reference in the lists, the counts right, no stale value)
    bool whole = true;
    unsigned flags = 0;  // the decoder's
};

// Runs an edit short of memory at each allocation in turn: a failed run
// leaves the structure as it was before, a completed one as a run with no
// failure leaves it (both read with no failure injected); and what the
// ensemble reports of itself is what it reports once every cache is purged.
Outcome inject_edit(const Edit &e) {
    auto state = [](zbsmi::Smiles &m, bool &stale) {
        const std::string s = structure(m);
        ZBcheckEnsProps(m.ens, INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_STEREOCHANGE | INVAL_MOL);
        stale = structure(m) != s;
        return s;
    };
    std::string before, after;
    {
        zbsmi::Smiles m(e.smiles, e.flags);
        bool stale = false;
        before = state(m, stale);
        EXPECT_TRUE(e.edit(m)) << e.name;
        after = state(m, stale);
        EXPECT_NE(before, after) << e.name << ": nothing changed";
    }
    std::string seen;
    Outcome o = inject([&] {
        const long armed = fail_from;
        fail_from = 0;
        // (made in a thread of its own: the edit's allocations are not
        // served by the blocks its making left in this thread's cache)
        std::unique_ptr<zbsmi::Smiles> made;
        std::thread([&] { made = std::make_unique<zbsmi::Smiles>(e.smiles, e.flags); }).join();
        zbsmi::Smiles &m = *made;
        if (!m.ens) return false;
        allocations = 0;
        fail_from = armed;
        const bool ok = e.edit(m);
        const long reached = allocations;
        fail_from = 0;
        reported = ZBgetLastError(0, nullptr, 0);
        bool stale = false;
        const std::string now = state(m, stale);
        const bool consistent = now.find('?') == std::string::npos && !stale &&
                                structure_counts_agree(m);
        if ((ok && now != after) || (!ok && e.whole && now != before) || !consistent) {
            if (seen.empty()) seen = (ok ? "completed: " : "failed: ") + now + (stale ? " (stale)" : "");
            reported = 0;  // (counted as a failure with no error)
            allocations = reached;
            return false;
        }
        allocations = reached;
        return ok;
    });
    if (!seen.empty()) o.first += " " + seen + " (before: " + before + ", after: " + after + ")";
    return o;
}

// The edits short of memory: each is done whole or not at all (the
// structure and what it reports of itself as before), with error 1.  The
// neutralisation of many groups, the hydrogen addition and the cutting of
// disulphide bridges, which add and delete atoms as they go, may stop part
// way; what they leave is consistent.
TEST(EntryFaults, EditsShortOfMemoryAreDoneWholeOrNotAtAll) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    auto nth = [](zbsmi::Smiles &m, size_t i) { return m.atom(i); };
    const Edit edits[] = {
        {"ZBuncharge", "C[NH3+].CC(=O)[O-].C[N+](C)(C)C",
         [](zbsmi::Smiles &m) { return ZBuncharge(m.ens, 0, 0, nullptr, 0, nullptr) > 0; }},
        {"ZBuncharge (many charges)",
         "[NH3+]CCCC[NH3+].[NH3+]CC(=O)[O-].OC(=O)CC(CC(=O)[O-])(C(=O)[O-])O.C[NH+](C)C.[O-]S(=O)(=O)[O-]."
         "C[N+](C)(C)CC[NH3+].[O-]c1ccccc1.C[S-].[NH4+].[NH4+]",
         [](zbsmi::Smiles &m) { return ZBuncharge(m.ens, 0, 0, nullptr, 0, nullptr) > 0; }, false},
        {"ZBrecodeNitro", "C[N+](=O)[O-].C[N+]([O-])=O",
         [](zbsmi::Smiles &m) { return ZBrecodeNitro(m.ens, NITROSTYLE_PENTA, 0, nullptr) == 1; }},
        {"ZBchangeAtomCharge", "CC(=O)O",
         [nth](zbsmi::Smiles &m) { return ZBchangeAtomCharge(nth(m, 3), -1, nullptr) == 1; }},
        {"ZBdeleteAtom", "C1CC1C(=O)N",
         [nth](zbsmi::Smiles &m) { return ZBdeleteAtom(nth(m, 3), INVAL_ATOMCHANGE, 0, nullptr) == 1; }},
        {"ZBdeleteBond", "C1CC1C=O",
         [](zbsmi::Smiles &m) {
             return ZBdeleteBond(reinterpret_cast<zkit_bond *>(m.bonds().at(0)), INVAL_BONDCHANGE, 0,
                                 nullptr) == 1;
         }},
        {"ZBdeleteAtomPlusH", "CC(N)O",
         [nth](zbsmi::Smiles &m) { return ZBdeleteAtomPlusH(nth(m, 2), 0, nullptr, 0, nullptr, nullptr) > 1; }},
        {"ZBdeleteHydrogenNeighbors", "CC(N)O",
         [nth](zbsmi::Smiles &m) { return ZBdeleteHydrogenNeighbors(nth(m, 0), 2, nullptr) == 1; }},
        {"ZBstripHydrogens", "CC(N)O.C[C@H](N)O",
         [](zbsmi::Smiles &m) { return ZBstripHydrogens(m.ens, 0, nullptr) > 0; }},
        {"ZBdeleteMolecule", "CCO.c1ccccc1.[Na+]",
         [](zbsmi::Smiles &m) {
             return ZBdeleteMolecule(m.mols().at(1), INVAL_MOL, nullptr, nullptr) == 1;
         }},
        {"ZBdeleteBondType", "CC=CC#CC1CC1",
         [](zbsmi::Smiles &m) {
             // (the caller announces the change, with no failure injected)
             const bool ok = ZBdeleteBondType(m.ens, 2, nullptr) > 0;
             const long armed = fail_from;
             fail_from = 0;
             if (ok) ZBcheckEnsProps(m.ens, INVAL_BONDCHANGE);
             fail_from = armed;
             return ok;
         }},
        {"ZBprotonateToNeutral", "CC(=O)[O-].C[S-]",
         [](zbsmi::Smiles &m) { return ZBprotonateToNeutral(m.ens, nullptr) > 0; }},
        {"ZBaddHydrogens", "CC(N)O.c1ccccc1",
         [](zbsmi::Smiles &m) { return ZBaddHydrogens(m.ens, 0, 0, nullptr, 0, nullptr, 0, nullptr) > 0; }, false,
         ZB_SMILES_NOHYDROGENS},
        {"ZBhydrogenateDisulphides", "CSSC",
         [](zbsmi::Smiles &m) { return ZBhydrogenateDisulphides(m.ens, nullptr) > 0; }, false},
        {"ZBreplicateMol", "CC(=O)N",
         [](zbsmi::Smiles &m) { return ZBreplicateMol(m.mols().at(0), 2, nullptr) != nullptr; }},
        {"ZBmergeEns", "CCO",
         [](zbsmi::Smiles &m) {
             const long armed = fail_from;
             fail_from = 0;
             zkit_ens *other = nullptr;
             std::thread([&] {
                 other = ZBdecodeSmilesString(nullptr, "c1ccccc1N", 0, nullptr, nullptr, nullptr);
                 if (other && other->a.n && !other->m.n) ZBconstructMolecules(other, nullptr);
             }).join();
             fail_from = armed;
             if (ZBmergeEns(m.ens, other, 0, nullptr)) return true;
             fail_from = 0;
             zbtest_release_ens(other);
             fail_from = armed;
             return false;
         }},
    };
    for (const Edit &e : edits) expect_clean(e.name, inject_edit(e));
}

// Calls short of memory give back all they took: the structure is made
// afresh and destroyed around every run, so that what the heap holds after
// a second pass of all the runs is what it held after the first (which
// filled what the library keeps for good).  A run that leaked would leave
// its copy or tree behind in each pass.
TEST(EntryFaults, CallsShortOfMemoryLeaveNothingBehind) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    struct Call {
        const char *name;
        const char *smiles;
        std::function<bool(zbsmi::Smiles &)> call;
    };
    auto take_tree = [](zkit_atom *a) {
        auto *o = reinterpret_cast<zkit_chemobj *>(a);
        auto *t = static_cast<StereoTree *>(o->scratch.v);
        o->scratch.v = nullptr;
        ZBdestroyStereoTree(t);
        return t != nullptr;
    };
    const Call calls[] = {
        {"ZBreplicateMol, two copies", "CC(=O)N.O",
         [](zbsmi::Smiles &m) { return ZBreplicateMol(m.mols().at(0), 2, nullptr) != nullptr; }},
        {"ZBreplicateMol, six copies", "CC(=O)NC1CC1",
         [](zbsmi::Smiles &m) { return ZBreplicateMol(m.mols().at(0), 6, nullptr) != nullptr; }},
        {"ZBbuildAtomStereoTree", "CC(F)(Cl)CCBr",
         [&](zbsmi::Smiles &m) {
             int u = 0, d = 0;
             ZBbuildAtomStereoTree(m.atom(1), &u, &d, 0, nullptr, nullptr, nullptr, nullptr);
             return take_tree(m.atom(1));
         }},
        {"ZBbuildBondStereoTree", "CCC(C)=C(Cl)CC",
         [&](zbsmi::Smiles &m) {
             int r1 = 0, r2 = 0;
             ZBbuildBondStereoTree(m.atom(2), nullptr, nullptr, m.atom(4), nullptr, nullptr, &r1, &r2, 1);
             const bool a = take_tree(m.atom(2)), b = take_tree(m.atom(4));
             return a && b;
         }},
    };
    for (const Call &c : calls) {
        auto run = [&] {
            const long armed = fail_from;
            fail_from = 0;
            std::unique_ptr<zbsmi::Smiles> made;
            std::thread([&] { made = std::make_unique<zbsmi::Smiles>(c.smiles); }).join();
            if (!made->ens) return false;
            allocations = 0;
            fail_from = armed;
            const bool ok = c.call(*made);
            const long reached = allocations;
            fail_from = 0;
            reported = ZBgetLastError(0, nullptr, 0);
            made.reset();
            allocations = reached;
            return ok;
        };
        const Outcome first = inject(run, 600);
        const size_t held = heap_in_use();
        const Outcome second = inject(run, 600);
        const size_t now = heap_in_use();
        expect_clean(c.name, second);
        EXPECT_TRUE(first.completed) << c.name;
        EXPECT_LT(now, held + 4096) << c.name << ": " << (now - held) << " bytes more over " << second.runs
                                    << " runs";
    }
}

// Searches with a compact record, as the query or as the structure, and the
// decoding of a record, short of memory: each answers with the count of
// matches or fails with -1 (never a count that is wrong, as "no match" for
// a search that could not run), keeps the exception inside and leaves
// nothing behind for the next search of its thread or of the caller's match
// data.
TEST(EntryFaults, CompactRecordSearchesShortOfMemoryCountOrFail) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    const zbsmi::Smiles structure("OC(=O)c1ccccc1C(=O)Nc1ccc(Cl)cc1CCN", ZB_SMILES_NOHYDROGENS);
    const zbsmi::Smiles query("c1ccccc1C(=O)N", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(structure.ens, nullptr);
    ASSERT_NE(query.ens, nullptr);
    size_t n = 0;
    CompactEns *target = ZBencodeMiniEns(structure.ens, 0, nullptr, nullptr, &n);
    CompactEns *record = ZBencodeMiniEns(query.ens, 0, nullptr, nullptr, &n);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(record, nullptr);
    const int on_record = ZBmatchMinimolStructure(target, query.ens, nullptr, 0, 0, 0, 0, MATCH_ALL,
                                                  SSOVERLAP_NONE, 100, nullptr, nullptr, nullptr);
    const int of_record = ZBmatchMinimolSubstructure(structure.ens, record, nullptr, 0, 0, 0, 0, MATCH_ALL,
                                                     SSOVERLAP_NONE, 100, nullptr, nullptr, nullptr);
    ASSERT_GT(on_record, 0);
    ASSERT_GT(of_record, 0);
    const SearchCase cases[] = {
        {"ZBmatchMinimolStructure", on_record,
         [&] {
             return ZBmatchMinimolStructure(target, query.ens, nullptr, 0, 0, 0, 0, MATCH_ALL,
                                            SSOVERLAP_NONE, 100, nullptr, nullptr, nullptr);
         }},
        {"ZBmatchMinimolSubstructure", of_record,
         [&] {
             return ZBmatchMinimolSubstructure(structure.ens, record, nullptr, 0, 0, 0, 0, MATCH_ALL,
                                               SSOVERLAP_NONE, 100, nullptr, nullptr, nullptr);
         }},
        // (the structure decoded, as the prepared compressed entry does
        // for a query a record run refuses: 1 when it has all its atoms)
        {"ZBdecodeCompactEns", 1,
         [&] {
             zkit_ens *e = ZBdecodeCompactEns(nullptr, target, 0, nullptr);
             if (!e) return -1;
             const bool whole = e->a.n == structure.ens->a.n;
             ZBdestroyEns(e, nullptr);
             return whole ? 1 : 0;
         }},
    };
    // (some set-up failures of the match data raise no error of their
    // own: the answer -1 is what is asked here)
    for (const SearchCase &c : cases) expect_counts_or_fails(c, 1500, {0, 1}, 4096);
    ZBfree(target);
    ZBfree(record);
}

// Searches of a query ensemble on a structure ensemble short of memory, one
// off and with a record prepared once: each answers with the count of
// matches or fails with -1, keeps the exception inside and reports error 1;
// the prepared record, reset, counts right again.
TEST(EntryFaults, EnsembleSearchesShortOfMemoryCountOrFail) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    const zbsmi::Smiles structure("OC(=O)c1ccccc1C(=O)Nc1ccc(Cl)cc1CCN", ZB_SMILES_NOHYDROGENS);
    const zbsmi::Smiles query("c1ccccc1C(=O)N", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(structure.ens, nullptr);
    ASSERT_NE(query.ens, nullptr);
    auto *st = reinterpret_cast<zkit_chemobj *>(structure.ens);
    auto *ss = reinterpret_cast<zkit_chemobj *>(query.ens);
    auto one_off = [&] {
        return ZBmatchSS(st, ss, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 100, 0, 1,
                         0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    const int expected = one_off();
    ASSERT_GT(expected, 0);
    ssmatch prepared;
    ASSERT_NE(ZBinitSSMatchInfo(&prepared, ss, nullptr, 0, 0, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 100,
                                0, 1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // A 3D query: the carbonyl carbon and oxygen of the query within 0 to
    // 100 of each other, on the structure's computed coordinates.
    const zbsmi::Smiles query3d("c1ccccc1C(=O)N", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(query3d.ens, nullptr);
    ASSERT_EQ(zbss::add_groups(query3d.ens, {{1 /* a distance */, {6, 7}, 0, 100}}).size(), 1u);
    // (the structure's atoms on a line, one apart)
    std::vector<zbss::P3> pts;
    for (size_t i = 0; i < structure.ens->a.n; i++) pts.push_back({double(i), 0, 0});
    zbss::set_xyz(structure.ens, pts);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    auto *ss3d = reinterpret_cast<zkit_chemobj *>(query3d.ens);
    auto in_3d = [&] {
        return ZBmatchSS(st, ss3d, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 100, 0, 1, 0.0,
                         0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    const int expected3d = in_3d();
    EXPECT_EQ(expected3d, expected);
    const SearchCase cases[] = {
        {"ZBmatchSS", expected, one_off},
        {"ZBmatchPreparedSS", expected,
         [&] {
             ZBresetSSMatchInfo(&prepared);
             return ZBmatchPreparedSS(st, &prepared, 0, 0, nullptr);
         }},
        {"ZBmatchSS (3D)", expected3d, in_3d},
        // (the switches that compute properties as they compare: smallest
        // rings, pi centres, ring sizes)
        // on a structure of their own for each run (made before the
        // failures start, its properties not computed)
        {"ZBmatchSS (computing)", expected,
         [&] {
             const long armed = fail_from;
             fail_from = 0;
             const zbsmi::Smiles fresh("OC(=O)c1ccccc1C(=O)Nc1ccc(Cl)cc1CCN", ZB_SMILES_NOHYDROGENS);
             if (!fresh.ens) return -2;
             allocations = 0;
             fail_from = armed;
             const int n = ZBmatchSS(reinterpret_cast<zkit_chemobj *>(fresh.ens), ss, nullptr, 0, 0, 0, 0,
                                     0x10000000000000ull | 0x80000 | 0x1000 | 0x2000000000ull, 0, 0, 0, MATCH_ALL,
                                     SSOVERLAP_NONE, 100, 0, 1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
             fail_from = 0;
             return n;
         }},
    };
    for (const SearchCase &c : cases) expect_counts_or_fails(c, 1500, {0, 1}, 4096);
    ZBfreeSSMatchInfo(&prepared);
    // A prepared query in tautomer mode: after a failed run its tautomeric
    // hydrogens are still counted right for the callers that read them.
    const zbsmi::Smiles enol("C=CO"), keto("C=CO");
    ASSERT_NE(enol.ens, nullptr);
    ASSERT_NE(keto.ens, nullptr);
    ssmatch taut;
    ASSERT_NE(ZBinitSSMatchInfo(&taut, reinterpret_cast<zkit_chemobj *>(enol.ens), nullptr, 0x8 | 0x200, 0, 0, 0,
                                0, 0, MATCH_ALL, SSOVERLAP_NONE, 10, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              nullptr);
    auto tautomer_run = [&] {
        ZBresetSSMatchInfo(&taut);
        return ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(keto.ens), &taut, 0, 0, nullptr);
    };
    const int tautomers = tautomer_run();
    ASSERT_GT(tautomers, 0);
    // (the fragment's atoms taking part, its hydrogens among them looked up
    // in the tautomer list)
    int hydrogens = -1;
    const int size = ZBgetSubstructureFragmentSize(&taut, enol.atom(0), 0, &hydrogens);
    ASSERT_GT(size, 0);
    auto counted = [&] {
        int t = -1;
        return ZBgetSubstructureFragmentSize(&taut, enol.atom(0), 0, &t) == size && t == hydrogens;
    };
    expect_clean("ZBmatchPreparedSS (tautomers)",
                 inject([&] { return tautomer_run() == tautomers; }, 1500, counted, {0, 1}));
    EXPECT_EQ(tautomer_run(), tautomers);
    ZBfreeSSMatchInfo(&taut);
}

// A query tree deeper than the evaluator's own room for its frames,
// evaluated short of memory: it answers, or it ends the search it serves
// (the match record's abort set), never a "no" for an answer it could not
// work out.
TEST(EntryFaults, ADeepQueryTreeShortOfMemoryAnswersOrAbortsTheSearch) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    const zbsmi::Smiles m("C", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(m.ens, nullptr);
    // (an even number of negations over "carbon")
    FeatureTreeP top = ZBappendLogicNode(nullptr, nullptr, FTREE_NOT, nullptr, nullptr,
                                         static_cast<FeatureTreeP>(nullptr));
    ASSERT_NE(top, nullptr);
    FeatureTreeP n = top;
    for (int i = 1; i < 200 && n; i++)
        n = ZBappendLogicNode(n, nullptr, FTREE_NOT, nullptr, nullptr, static_cast<FeatureTreeP>(nullptr));
    ASSERT_NE(n, nullptr);
    PropValue carbon = pv_null;
    carbon.l = 6;
    ASSERT_NE(ZBappendQueryNode(n, nullptr, &carbon, ZBPROP("A_ELEMENT"), -1, OP_EQ, nullptr, nullptr),
              nullptr);
    auto *atom = reinterpret_cast<zkit_chemobj *>(m.atom(0));
    int wrong = 0;
    const Outcome o = inject(
        [&] {
            ssmatch rec{};
            const int got = ZBmatchQueryTree(top, nullptr, atom, top->flags, 0, 0, &rec);
            if (got != 1 && !rec.abort && !wrong++) ADD_FAILURE() << "answer " << got << " without an abort";
            return got == 1 && !rec.abort;
        },
        400, nullptr, {0, 1});
    expect_clean("ZBmatchQueryTree", o);
    EXPECT_EQ(wrong, 0);
    ZBrecursiveTreeFree(top, 0, nullptr);
}

// After computations short of memory (whose threads end with their last
// blocks released by the thread's own objects as they go), a structure made
// in one thread and destroyed in another, again and again, leaves the heap
// as it was: no thread that ended left its cache of blocks behind for the
// threads after it.
TEST(EntryFaults, ThreadsAfterComputationsShortOfMemoryKeepNoBlocks) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const zbsmi::Smiles m("C1CC2CCC1C2[C@H](N)C(=O)[O-].c1ccccc1C[N+](C)(C)C");
    ASSERT_NE(m.ens, nullptr);
    const struct {
        const char *prop;
        int (*get)(PropAccessP);
    } getters[] = {
        {"B_ANNOTATION", ZBgetB_ANNOTATION},
        {"A_RINGS", ZBgetRingProperties},
        {"R_SYSTEM", ZBgetRingProperties},
    };
    for (const auto &g : getters) {
        const PropAccess pac = computed(m, g.prop);
        const Outcome o = inject([pac, get = g.get] {
            PropAccess p = pac;
            return get(&p) == 1;
        });
        expect_clean(g.prop, o);
    }
    auto make_and_destroy = [] {
        std::thread([] {
            std::unique_ptr<zbsmi::Smiles> made;
            std::thread([&] { made = std::make_unique<zbsmi::Smiles>("CC(=O)NC1CC1.O"); }).join();
            made.reset();
        }).join();
    };
    make_and_destroy();
    const size_t held = heap_in_use();
    for (int i = 0; i < 40; i++) make_and_destroy();
    const size_t now = heap_in_use();
    EXPECT_LT(now, held + 4096) << (now - held) << " bytes more over 40 structures";
}

// A regular expression compiled short of memory, each allocation failing in
// turn, either compiles and matches or fails with error 1; the compiled code
// of a failed compilation does not stay behind, so compilations failing
// again and again leave the heap as it was.
TEST(EntryFaults, ExpressionsCompiledShortOfMemoryFailWithErrorOneAndKeepNothing) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    long runs = 0, wrong = 0, unmatched = 0;
    // (each text new, so that none is found in the cache of compiled ones;
    // each run in a thread of its own, whose allocations reach the C library)
    auto compile_each_way = [&](int k) {
        for (long n = 1;; n++) {
            bool reached = false;
            std::thread([&] {
                const std::string p = "^(a" + std::to_string(k) + "_" + std::to_string(n) + ")+[b-z]*$";
                CompiledRegexp r{};
                ZBresetError(-1);
                allocations = 0;
                fail_from = n;
                const int ok = ZBcompileRegexp(1, p.c_str(), 0, 0, 0, nullptr, &r);
                fail_from = 0;
                reached = allocations >= n;
                if (ok) {
                    const std::string yes = "a" + std::to_string(k) + "_" + std::to_string(n) + "xy";
                    if (ZBmatchRegexp(yes.c_str(), &r, 0, 0) != 1 || ZBmatchRegexp("b", &r, 0, 0) != 0)
                        unmatched++;
                    ZBfreeCompiledRegexp(&r);
                } else if (ZBgetLastError(0, nullptr, 0) != 1) {
                    wrong++;
                }
            }).join();
            runs++;
            if (!reached) break;
        }
    };
    // (the first ones fill the cache, whose entries then give way)
    for (int k = 0; k < 60; k++) compile_each_way(k);
    const size_t held = heap_in_use();
    for (int k = 60; k < 360; k++) compile_each_way(k);
    const size_t now = heap_in_use();
    EXPECT_GT(runs, 600);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(unmatched, 0);
    EXPECT_LT(now, held + 16384) << (now - held) << " bytes more over 300 rounds";
}

// A definition file read by name, short of memory: the file is closed,
// and the database's write lock, taken while the records are read and
// linked, is free afterwards for another thread.
TEST(EntryFaults, ADefinitionReadShortOfMemoryClosesItsFileAndFreesTheDatabaseLock) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    // (not in the temporary directory, whose files a freed definition may
    // take along)
    char path[] = "zbfaultsXXXXXX.prop";
    const int fd = mkstemps(path, 5);
    ASSERT_GE(fd, 0);
    std::string text = "# ZORBEK Property Definition by tester 12/27/2026 10:00 host\n";
    for (int i = 0; i < 4; i++) {
        if (i) text += "-----\n";
        text += "NAME A_FAULTTEST" + std::to_string(i) + "\nVALTYPE P_INT\nATTACHMENT atom\nUNIT u\n";
    }
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    PropDatabase *db = &globcontrol.propdb;
    // Another thread takes the write lock and gives it back; false when it
    // could not within the watchdog's time.
    auto lock_is_free = [db] {
        std::atomic<bool> taken{false};
        std::thread t([&] {
            ZBlockPropertyDB(db, 1);
            ZBunlockPropertyDB(db, 1);
            taken = true;
        });
        for (int i = 0; i < 2000 && !taken; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!taken) {
            std::fprintf(stderr, "the database lock was left held\n");
            std::_Exit(3);  // (the thread cannot be joined)
        }
        t.join();
        return true;
    };
    const Outcome o = inject(
        [&] {
            PropDefinitionP first = nullptr;
            return ZBreadPropDefinitionFile(nullptr, path, 0, nullptr, &first) == 4;
        },
        4000, lock_is_free, {1, 2});  // (2: the file cannot be opened)
    expect_clean("ZBreadPropDefinitionFile", o);
    // The query holds the database's read lock while it gathers names.
    const Outcome q = inject(
        [db] {
            StringTable *t = ZBqueryPropertyDatabase(db, "FAULTTEST", P_AUTO, 1, 0);
            if (t) ZBfreeStringTable(t);
            return t != nullptr;
        },
        4000, lock_is_free);
    EXPECT_EQ(q.exceptions, 0) << q.first;
    EXPECT_TRUE(q.completed);
    unlink(path);
}

// A thread whose definition read runs short of memory while it holds the
// database's write lock (a record line longer than any allocation may be),
// with another thread taking the lock in turn all the while: the read fails
// with error 1 and no exception, its file is closed, and the lock is free
// afterwards (a watchdog ends the program when it is not).
TEST(EntryFaults, ADatabaseLockHeldByAReadShortOfMemoryIsFreeForAnotherThread) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    // (not in the temporary directory, whose files a freed definition may
    // take along)
    char path[] = "zbfaultsXXXXXX.prop";
    const int fd = mkstemps(path, 5);
    ASSERT_GE(fd, 0);
    const char head[] = "# ZORBEK Property Definition by tester 12/27/2026 10:00 host\n"
                        "NAME A_FAULTLONG\nVALTYPE P_INT\nATTACHMENT atom\nUNIT ";
    ASSERT_EQ(write(fd, head, sizeof head - 1), static_cast<ssize_t>(sizeof head - 1));
    {
        // (written in pieces: no allocation of the test itself is large)
        static char piece[1 << 20];
        std::memset(piece, 'u', sizeof piece);
        for (size_t done = 0; done < 2 * kLarge; done += sizeof piece)
            ASSERT_EQ(write(fd, piece, sizeof piece), static_cast<ssize_t>(sizeof piece));
        ASSERT_EQ(write(fd, "\n", 1), 1);
    }
    close(fd);
    PropDatabase *db = &globcontrol.propdb;
    std::atomic<bool> reading{true};
    std::atomic<long> turns{0};
    int result = 0, code = 0, fds_before = open_descriptors(), fds_after = 0;
    bool threw = false;
    std::thread reader([&] {
        large_fail = true;
        ZBresetError(-1);
        try {
            PropDefinitionP first = nullptr;
            result = ZBreadPropDefinitionFile(nullptr, path, 0, nullptr, &first);
        } catch (...) {
            threw = true;
        }
        large_fail = false;
        code = ZBgetLastError(0, nullptr, 0);
        reading = false;
    });
    std::thread other([&] {
        while (reading) {
            ZBlockPropertyDB(db, 1);
            ZBunlockPropertyDB(db, 1);
            turns++;
            std::this_thread::yield();
        }
    });
    reader.join();
    other.join();
    fds_after = open_descriptors();
    EXPECT_FALSE(threw);
    EXPECT_LT(result, 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(fds_after, fds_before);
    std::atomic<bool> taken{false};
    std::thread last([&] {
        ZBlockPropertyDB(db, 1);
        ZBunlockPropertyDB(db, 1);
        StringTable *t = ZBqueryPropertyDatabase(db, "FAULTLONG", P_AUTO, 1, 0);
        if (t) ZBfreeStringTable(t);
        taken = true;
    });
    for (int i = 0; i < 2000 && !taken; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!taken) {
        std::fprintf(stderr, "the database lock was left held\n");
        std::_Exit(3);  // (the thread cannot be joined)
    }
    last.join();
    EXPECT_GT(turns.load(), 0);
    unlink(path);
}

// A thread whose first allocation fails cannot note a hold of the database's
// lock, which is then refused: a call that needs the lock fails with error
// 1 and leaves the database as it was, never going on without the lock.
TEST(EntryFaults, CallsWhoseDatabaseLockIsRefusedFailAndChangeNothing) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    PropDatabase *db = &globcontrol.propdb;
    PropAliasList *list = &globcontrol.aliaslist;
    PropDefinitionP def = ZBcreatePropDefinition(ZBPROP("A_FAULTLOCKED"), 1, 1, nullptr);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(ZBcreatePropertyAlias(db, list, "A_FAULTLOCKALIAS", ZBPROP("A_FAULTLOCKED"), nullptr), 1);
    auto aliased = [&] {
        const PropArg p = ZBresolvePropertyAlias(db, list, ZBPROP("A_FAULTLOCKALIAS"));
        return p == static_cast<PropArg>(def->pid);
    };
    ASSERT_TRUE(aliased());
    struct Case {
        const char *name;
        std::function<int()> call;
        std::function<bool()> unchanged;
    } cases[] = {
        {"ZBdeletePropertyAlias", [&] { return ZBdeletePropertyAlias(db, list, "A_FAULTLOCKALIAS"); }, aliased},
        {"ZBdeletePropertyAliasTo", [&] { return ZBdeletePropertyAliasTo(db, list, def->pid); }, aliased},
        // (the alias list's own read lock refused: no answer, not the name
        // resolved by a walk without it)
        {"ZBresolvePropertyAlias",
         [&] { return static_cast<int>(ZBresolvePropertyAlias(db, list, ZBPROP("A_FAULTLOCKALIAS")) != 0); },
         aliased},
        {"ZBdeletePropDefinition", [&] { return ZBdeletePropDefinition(def, nullptr); },
         [&] { return def->pvalid == 1 && ZBgetPropDefinition(ZBPROP("A_FAULTLOCKED"), 0) == def; }},
        {"ZBresolveAllPropertyFileTagFormatIndices",
         [&] { return ZBresolveAllPropertyFileTagFormatIndices(db, 0); }, [] { return true; }},
        {"ZBresetAllPropertyFileTagFormatIndices",
         [&] { return ZBresetAllPropertyFileTagFormatIndices(db, 0); }, [] { return true; }},
    };
    for (const Case &c : cases) {
        int result = -1, code = 0;
        std::thread([&] {
            ZBresetError(-1);
            allocations = 0;
            fail_from = 1;
            result = c.call();
            fail_from = 0;
            code = ZBgetLastError(0, nullptr, 0);
        }).join();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_TRUE(c.unchanged()) << c.name;
    }
    EXPECT_EQ(ZBdeletePropertyAlias(db, list, "A_FAULTLOCKALIAS"), 1);
    EXPECT_EQ(ZBdeletePropDefinition(def, nullptr), 1);
}

// An ensemble moving to a reaction whose last free cell another thread takes
// while the mover waits for its old reaction, and whose array cannot then
// grow: the move fails with error 1 and the ensemble is back in its old
// reaction.  (The other thread holds the old reaction while it fills the
// cell; should the mover be slower than the pause, it finds no room at its
// first look and stays where it was, which the same checks accept.)
TEST(EntryFaults, AnEnsembleWhoseNewRoomIsTakenGoesBackToItsOldReaction) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    zkit_ens *moving = ZBlinkEnsToReaction(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(moving, nullptr);
    zkit_control *const old = moving->x;
    auto *oldrx = reinterpret_cast<zkit_reaction *>(old->father);
    zkit_ens *first = ZBlinkEnsToReaction(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    auto *rx = reinterpret_cast<zkit_reaction *>(first->x->father);
    while (rx->nens + 1 < rx->nens_alloc) ASSERT_NE(ZBlinkEnsToReaction(nullptr, first->x, nullptr, nullptr), nullptr);
    ASSERT_EQ(rx->nens + 1, rx->nens_alloc);
    ZBmajorObjMutexLock(oldrx);
    zkit_ens *result = moving;
    int code = 0;
    std::thread mover([&] {
        ZBresetError(-1);
        allocations = 0;
        fail_from = 1;
        result = ZBlinkEnsToReaction(moving, first->x, nullptr, nullptr);
        fail_from = 0;
        code = ZBgetLastError(0, nullptr, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(ZBlinkEnsToReaction(nullptr, first->x, nullptr, nullptr), nullptr);
    ZBmajorObjMutexUnlock(oldrx);
    mover.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(moving->x, old);
    ASSERT_EQ(oldrx->nens, 1u);
    EXPECT_EQ(oldrx->e[0], moving);
    EXPECT_EQ(rx->nens, rx->nens_alloc);
    for (uint32_t i = 0; i < rx->nens; i++) EXPECT_NE(rx->e[i], moving);
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyReaction(oldrx, nullptr);
}

}  // namespace

// A member moving to a list whose descriptors need more cells than it has:
// when they cannot be made, the call fails with the member still in its old
// list, in its place and counted there.
TEST(EntryFaults, AMemberMovingShortOfMemoryStaysInItsOldList) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    bool lost = false;
    const Outcome o = inject([&] {
        const long armed = fail_from;
        fail_from = 0;
        zbsmi::Smiles from("[Na+].[Cl-]"), to("CCO");
        if (!from.ens || !to.ens) return false;
        zkit_atom *moving = from.atom(0);
        auto *obj = reinterpret_cast<zkit_chemobj *>(moving);
        const int wide = obj->pvslot_alloc + 16;
        if (!ZBenlargePropdescVector(&to.ens->a, wide, nullptr)) return false;
        const uint32_t n = from.ens->a.n;
        allocations = 0;
        fail_from = armed;
        const int r = ZBappendChemobjList(&to.ens->a, obj, 0, nullptr);
        const long reached = allocations;
        fail_from = 0;
        reported = ZBgetLastError(0, nullptr, 0);
        if (!r) {
            if (obj->control != &from.ens->a || from.ens->a.n != n || from.ens->a.first != obj ||
                from.atoms().size() != n)
                lost = true;
        } else if (!ZBappendChemobjList(&from.ens->a, obj, 0, nullptr)) {
            lost = true;
        }
        allocations = reached;
        return r == 1;
    }, 400, [&] { return !std::exchange(lost, false); });
    expect_clean("ZBappendChemobjList", o);
}

// Linking into a reaction short of memory: an ensemble or reaction the call
// made for itself is destroyed again when the link fails.
TEST(EntryFaults, AReactionLinkShortOfMemoryKeepsNothingItMade) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    bool leaked = false;
    // (a reaction whose array of ensembles is full: the new member grows it)
    const Outcome o = inject([&] {
        const long armed = fail_from;
        fail_from = 0;
        zkit_reaction *rx = ZBcreateReaction(1, 0, nullptr, nullptr);
        if (!rx) return false;
        while (rx->nens < rx->nens_alloc)
            if (!ZBlinkEnsToReaction(nullptr, &rx->x, nullptr, nullptr)) return false;
        const int live = globcontrol.nens;
        allocations = 0;
        fail_from = armed;
        const bool ok = ZBlinkEnsToReaction(nullptr, &rx->x, nullptr, nullptr) != nullptr;
        const long reached = allocations;
        fail_from = 0;
        reported = ZBgetLastError(0, nullptr, 0);
        if (!ok && globcontrol.nens != live) leaked = true;
        ZBdestroyReaction(rx, nullptr);
        allocations = reached;
        return ok;
    }, 400, [&] { return !std::exchange(leaked, false); });
    expect_clean("ZBlinkEnsToReaction, a new ensemble", o);
    // (an ensemble of a reaction linked to a new one)
    const Outcome made = inject([&] {
        const long armed = fail_from;
        fail_from = 0;
        zkit_ens *ens = ZBlinkEnsToReaction(nullptr, nullptr, nullptr, nullptr);
        if (!ens || !ens->x) return false;
        auto *old = reinterpret_cast<zkit_reaction *>(ens->x->father);
        const int live = globcontrol.nreactions;
        allocations = 0;
        fail_from = armed;
        zkit_ens *r = ZBlinkEnsToReaction(ens, nullptr, nullptr, nullptr);
        const long reached = allocations;
        fail_from = 0;
        reported = ZBgetLastError(0, nullptr, 0);
        if (!r && globcontrol.nreactions != live) leaked = true;
        auto *now = ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
        if (!now) ZBdestroyEns(ens, nullptr);
        if (now && now != old) ZBdestroyReaction(now, nullptr);
        ZBdestroyReaction(old, nullptr);
        allocations = reached;
        return r != nullptr;
    }, 400, [&] { return !std::exchange(leaked, false); });
    expect_clean("ZBlinkEnsToReaction, a new reaction", made);
    // (an ensemble of one reaction moved into another whose array is full:
    // when that cannot grow, the ensemble is still a member of the first)
    bool lost = false;
    const Outcome moved = inject([&] {
        const long armed = fail_from;
        fail_from = 0;
        zkit_reaction *from = ZBcreateReaction(1, 0, nullptr, nullptr);
        zkit_reaction *to = ZBcreateReaction(1, 0, nullptr, nullptr);
        zkit_ens *ens = from ? ZBlinkEnsToReaction(nullptr, &from->x, nullptr, nullptr) : nullptr;
        if (!to || !ens) return false;
        while (to->nens < to->nens_alloc)
            if (!ZBlinkEnsToReaction(nullptr, &to->x, nullptr, nullptr)) return false;
        allocations = 0;
        fail_from = armed;
        const bool ok = ZBlinkEnsToReaction(ens, &to->x, nullptr, nullptr) == ens;
        const long reached = allocations;
        fail_from = 0;
        reported = ZBgetLastError(0, nullptr, 0);
        zkit_reaction *home = ok ? to : from;
        const bool listed = home->nens > 0 && home->e[home->nens - 1] == ens;
        if (ens->x != &home->x || !listed) lost = true;
        if (!ens->x) ZBdestroyEns(ens, nullptr);
        ZBdestroyReaction(from, nullptr);
        ZBdestroyReaction(to, nullptr);
        allocations = reached;
        return ok;
    }, 400, [&] { return !std::exchange(lost, false); });
    expect_clean("ZBlinkEnsToReaction, an ensemble moving between reactions", moved);
}

// A record made by make (no failure injected), parsed by parse with the
// failures injected (true: the parse reported success), read by whole and
// freed by release (no failure injected): a parse that reports success must
// leave every text of the record there.
template <typename T>
Outcome inject_parse(const std::function<T *()> &make, const std::function<bool(T *)> &parse,
                     const std::function<bool(const T *)> &whole, const std::function<void(T *)> &release) {
    bool lost = false;
    return inject([&] {
        const long armed = fail_from;
        fail_from = 0;
        T *rec = make();
        if (!rec) return false;
        allocations = 0;
        fail_from = armed;
        const bool ok = parse(rec);
        const long reached = allocations;
        fail_from = 0;
        reported = ZBgetLastError(0, nullptr, 0);
        if (ok && !whole(rec)) lost = true;
        release(rec);
        allocations = reached;
        return ok;
    }, 400, [&] { return !std::exchange(lost, false); });
}

bool is(const char *s, const char *want) { return s && std::strcmp(s, want) == 0; }

PropDefinitionP new_definition() { return ZBallocatePropDefinition(nullptr, 1); }
void free_definition(PropDefinitionP def) { ZBfreePropDefinition(def); }

// A keyword record read short of memory: a text value whose copy cannot be
// made fails the read with error 1, never a read that reports success with
// the text gone.
TEST(EntryFaults, AKeywordRecordReadShortOfMemoryKeepsItsTextsOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const Outcome o = inject_parse<zkit_propdef>(
        new_definition,
        [](PropDefinitionP def) {
            const char *cursor = "NAME A_FAULTTEXT\nCOMMENT a comment that is kept\nDESCRIPTION what it is\n";
            return ZBscanStringWithIOTable(&cursor, io_property, def, nullptr, nullptr, nullptr, nullptr) >= 0;
        },
        [](const zkit_propdef *def) {
            return is(def->author.itemname, "A_FAULTTEXT") && is(def->author.comment, "a comment that is kept") &&
                   is(def->pdescription, "what it is");
        },
        free_definition);
    expect_clean("ZBscanStringWithIOTable", o);
}

// A keyword query over the database short of memory answers with every
// matching name or fails with error 1: a table that could not take a name
// is never handed out as the answer.  (The names are more than a new table
// holds, so that it grows while the query runs.)
TEST(EntryFaults, AKeywordQueryShortOfMemoryAnswersWholeOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    PropDatabase *db = &globcontrol.propdb;
    for (int mode : {1, 6}) {
        StringTable *all = ZBqueryPropertyDatabase(db, "HASH", P_AUTO, mode, 0);
        ASSERT_NE(all, nullptr);
        const int rows = all->nrows;
        ZBfreeStringTable(all);
        ASSERT_GT(rows, 20);
        long partial = 0;
        const Outcome o = inject([&] {
            StringTable *t = ZBqueryPropertyDatabase(db, "HASH", P_AUTO, mode, 0);
            if (!t) return false;
            if (t->nrows != rows) partial++;
            ZBfreeStringTable(t);
            return true;
        });
        expect_clean("ZBqueryPropertyDatabase", o);
        EXPECT_EQ(partial, 0) << "mode " << mode;
    }
}

// A parameter added short of memory: the entry holds a copy of every text
// given, or the call fails with error 1 and no entry is left.
TEST(EntryFaults, AParameterAddedShortOfMemoryKeepsItsTextsOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const Outcome o = inject_parse<zkit_propdef>(
        new_definition,
        [](PropDefinitionP def) {
            return ZBaddPropertyParameter(def, "size", P_STRING, "mid", "a", "z", nullptr, "low mid high",
                                          "the size", "Size", 0, 0, "sz", 0, nullptr) == 0;
        },
        [](const zkit_propdef *def) {
            if (def->nparams != 1) return false;
            const PropParam &e = def->params[0];
            return is(e.name, "size") && is(e.defaultval, "mid") && is(e.val, "mid") && is(e.minval, "a") &&
                   is(e.maxval, "z") && is(e.enumeration, "low mid high") && is(e.description, "the size") &&
                   is(e.label, "Size") && is(e.xname, "sz");
        },
        free_definition);
    expect_clean("ZBaddPropertyParameter", o);
}

// The parsed table set up from a definition's lists short of memory holds
// every pair with its default, or the set-up fails with error 1: never a
// table that reports success with a name or a value gone.
TEST(EntryFaults, AParameterTableSetUpShortOfMemoryHoldsEveryPairOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const Outcome o = inject_parse<zkit_propdef>(
        [] {
            PropDefinitionP def = new_definition();
            if (def) {
                def->parameters = ZBdupString("size 3 mode {a b} depth 7", nullptr);
                def->default_parameters = ZBdupString("size 1 mode a", nullptr);
            }
            return def;
        },
        [](PropDefinitionP def) { return ZBsetupParsedPropParameters(def, nullptr) == 1; },
        [](const zkit_propdef *def) {
            if (def->nparams != 3) return false;
            const PropParam *e = def->params;
            return is(e[0].name, "size") && is(e[0].val, "3") && is(e[0].defaultval, "1") &&
                   is(e[1].name, "mode") && is(e[1].val, "a b") && is(e[1].defaultval, "a") &&
                   is(e[2].name, "depth") && is(e[2].val, "7") && !e[2].defaultval;
        },
        free_definition);
    expect_clean("ZBsetupParsedPropParameters", o);
}

// An entry of the table duplicated short of memory: the copy holds every
// text of its source under a name of its own, or the call fails with error
// 1 and the table is as it was.
TEST(EntryFaults, AParameterDuplicatedShortOfMemoryIsWholeOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    auto entry_is = [](const PropParam &e, const char *name) {
        return is(e.name, name) && is(e.val, "mid") && is(e.defaultval, "mid") && is(e.minval, "a") &&
               is(e.maxval, "z") && is(e.enumeration, "low mid high") && is(e.description, "the size") &&
               is(e.label, "Size") && is(e.xname, "sz");
    };
    bool kept = true;
    const Outcome o = inject_parse<zkit_propdef>(
        [] {
            PropDefinitionP def = new_definition();
            if (def && ZBaddPropertyParameter(def, "size", P_STRING, "mid", "a", "z", nullptr, "low mid high",
                                              "the size", "Size", 0, 0, "sz", 0, nullptr) != 0) {
                ZBfreePropDefinition(def);
                return static_cast<PropDefinitionP>(nullptr);
            }
            return def;
        },
        [&](PropDefinitionP def) {
            const int r = ZBdupPropertyParameter(def, "size", -1, nullptr);
            if (!r && !(def->nparams == 1 && entry_is(def->params[0], "size"))) kept = false;
            return r == 1;
        },
        [&](const zkit_propdef *def) {
            return def->nparams == 2 && entry_is(def->params[0], "size") && entry_is(def->params[1], "size2");
        },
        free_definition);
    expect_clean("ZBdupPropertyParameter", o);
    EXPECT_TRUE(kept);
}

// A wanted parameter list installed short of memory for a property that is
// not valid yet: the call answers that the value is to be computed only
// when the calling thread's list (and the standard list, which this thread
// writes) now asks for the wanted values; otherwise it fails with error 1.
TEST(EntryFaults, AParameterSetInstalledShortOfMemoryIsInForceOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    PropDefinitionP ps = ZBcreatePropDefinition(ZBPROP("A_FAULTCHECKSET"), 2, 1, nullptr);
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(ZBdynamizePropDefinition(ps, 0), 1);
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    auto asks = [](const char *list) {
        int found = 0;
        return ZBgetLongPropCompParameter(list, "b", 0, &found) == 2 && found;
    };
    bool lost = false;
    const Outcome o = inject([&] {
        const long armed = fail_from;
        fail_from = 0;
        ZBfree(ps->parameters);
        ps->parameters = ZBdupString("a 1", nullptr);
        const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
        if (slot < 0) return false;
        allocations = 0;
        fail_from = armed;
        const int r = ZBcheckParameterSet(ps, major, "b 2", 0, nullptr, nullptr);
        const long reached = allocations;
        fail_from = 0;
        reported = ZBgetLastError(0, nullptr, 0);
        if (r == 2 && !(asks(ps->ptdata[slot].parameters) && asks(ps->parameters))) lost = true;
        ZBclearPropertyThreadDataSlot(ps, slot, 0);
        allocations = reached;
        return r == 2;
    }, 400, [&] { return !std::exchange(lost, false); });
    expect_clean("ZBcheckParameterSet", o);
    ZBdestroyEns(ens, nullptr);
    ZBfreeParsedPropParameters(ps);
    ZBdeletePropDefinition(ps, nullptr);
}

// A documentation slot made owned short of memory: it owns a copy of every
// text (file name, database host, its authorship's texts), or the call fails
// with error 1 and the slot keeps the texts it borrowed, not owned.
TEST(EntryFaults, DocumentationSlotMadeOwnedShortOfMemoryOwnsAllOrNone) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    static char filename[] = "guide.html", host[] = "db.example.org", title[] = "Guide",
                keywords[] = "help text";
    bool halfway = false;
    const Outcome o = inject([&] {
        Documentation d;
        std::memset(&d, 0, sizeof d);
        ZBinitDocSlot(&d);
        d.filename = filename;
        d.id.dbhost = host;
        d.author.itemname = title;
        d.author.keywords = keywords;
        const int r = ZBdynamizeDocSlot(&d);
        const bool whole = (d.flags & DOC_OWNED) && is(d.filename, filename) && d.filename != filename &&
                           is(d.id.dbhost, host) && d.id.dbhost != host && is(d.author.itemname, title) &&
                           d.author.itemname != title && is(d.author.keywords, keywords) &&
                           d.author.keywords != keywords;
        const bool untouched = !(d.flags & DOC_OWNED) && d.filename == filename && d.id.dbhost == host &&
                               d.author.itemname == title && d.author.keywords == keywords;
        if (r == 1 ? !whole : !untouched) halfway = true;
        if (d.flags & DOC_OWNED) {
            DocSet set = {1, static_cast<Documentation *>(ZBmalloc(sizeof d))};
            if (set.docs) {
                set.docs[0] = d;
                set.docs[0].filetype = DOC_DBTUPLE;
                ZBclearDocumentation(&set, 0, nullptr);
            }
        }
        return r == 1 && whole;
    });
    expect_clean("ZBdynamizeDocSlot", o);
    EXPECT_FALSE(halfway);
}

// Documentation copied short of memory: every entry arrives with its file
// name and its texts, or the copy fails with error 1 and holds no entry.
TEST(EntryFaults, DocumentationCopiedShortOfMemoryIsWholeOrNone) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    DocSet src;
    ZBinitDocumentation(&src);
    for (int i = 0; i < 2; i++) {
        const int k = ZBaddDocSlot(&src);
        ASSERT_GE(k, 0);
        ZBdynamizeDocSlot(&src.docs[k]);
        src.docs[k].filetype = DOC_BOTH;
        src.docs[k].filename = ZBdupString(i ? "manual.html" : "guide.html", nullptr);
        src.docs[k].author.itemname = ZBdupString(i ? "Manual" : "Guide", nullptr);
        src.docs[k].author.keywords = ZBdupString("help text", nullptr);
    }
    bool partial = false;
    const Outcome o = inject_parse<DocSet>(
        [] {
            auto *dst = new DocSet;
            ZBinitDocumentation(dst);
            return dst;
        },
        [&](DocSet *dst) {
            const int r = ZBcopyDocumentation(dst, &src, nullptr);
            if (!r && dst->ndocs) partial = true;
            return r == 1;
        },
        [](const DocSet *dst) {
            return dst->ndocs == 2 && is(dst->docs[0].filename, "guide.html") &&
                   is(dst->docs[1].filename, "manual.html") && is(dst->docs[0].author.itemname, "Guide") &&
                   is(dst->docs[1].author.itemname, "Manual") && is(dst->docs[0].author.keywords, "help text") &&
                   is(dst->docs[1].author.keywords, "help text");
        },
        [](DocSet *dst) {
            ZBclearDocumentation(dst, 0, nullptr);
            delete dst;
        });
    expect_clean("ZBcopyDocumentation", o);
    EXPECT_FALSE(partial);
    ZBclearDocumentation(&src, 0, nullptr);
}

// A filter record given its own texts short of memory: every text, those of
// its authorship record with them, is copied, or the call fails with error 1
// (never a success with the name or the comment gone, one copy failing while
// the others are made).
TEST(EntryFaults, AFilterRecordDynamizedShortOfMemoryOwnsEveryTextOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const Outcome o = inject_parse<PropFilter>(
        [] {
            auto *f = new PropFilter;
            ZBinitSingleFilter(f);
            f->author.itemname = const_cast<char *>("Sample");
            f->author.author = const_cast<char *>("Someone");
            f->author.comment = const_cast<char *>("a filter of the test");
            f->recog = const_cast<char *>("sample,smp");
            f->string_fv1 = const_cast<char *>("6");
            return f;
        },
        [](PropFilter *f) {
            // (one copy failing alone: the others are made)
            fail_once = true;
            const bool ok = ZBdynamizeFilterDefinition(f) == 1;
            fail_once = false;
            return ok;
        },
        [](const PropFilter *f) {
            return is(f->author.itemname, "Sample") && is(f->author.author, "Someone") &&
                   is(f->author.comment, "a filter of the test") && is(f->recog, "sample,smp") &&
                   is(f->string_fv1, "6");
        },
        [](PropFilter *f) {
            ZBfreeFilter(f);
            delete f;
        });
    expect_clean("ZBdynamizeFilterDefinition", o);
}

// A compound value copied short of memory, one field's copy failing while
// the others are made: the copy is whole, or none is made and error 1 tells
// why (never a copy with a field gone, reported as made); the fields copied
// before the failure are freed.
TEST(EntryFaults, ACompoundValueCopiedShortOfMemoryIsWholeOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    PropDefinitionP def = ZBcreatePropDefinition(ZBPROP("A_FAULT_PAIR"), 0, 0, nullptr);
    ASSERT_NE(def, nullptr);
    def->pvtype = P_COMPOUND;
    def->subfields = ZBdupString("left:string middle:string right:string", nullptr);
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(def, nullptr), 1);
    PropValue v;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&v, def, 1, nullptr), 1);
    const char *texts[] = {"first", "second", "third"};
    for (int f = 0; f < 3; f++) ZBsetString(&v.c.fields[f].S, texts[f], 0, nullptr);
    bool lost = false;  // (a copy handed out with a field gone)
    auto call = [&] {
        fail_once = true;
        PropValue copy = ZBcompoundDuplication(&v, nullptr, nullptr, nullptr);
        fail_once = false;
        if (!copy.c.fdata) return false;
        bool whole = true;
        for (int f = 0; f < 3; f++) whole = whole && is(copy.c.fields[f].S.s, texts[f]);
        ZBcompoundFree(&copy, -1, nullptr);
        if (!whole) lost = true;
        return whole;
    };
    const auto kept = [&] { return !std::exchange(lost, false); };
    expect_clean_without_growth("ZBcompoundDuplication", call, 200, kept);
    ZBcompoundFree(&v, -1, nullptr);
    ZBdeletePropDefinition(def, nullptr);
}

// A split URL record copied short of memory, one string's copy failing
// while the others are made: the copy is whole, or the call fails with
// error 1 and the record is left empty (never a copy with a string gone,
// reported as made).
TEST(EntryFaults, AURLRecordCopiedShortOfMemoryIsWholeOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    WWWData src;
    ZBinitWWWData(&src, nullptr);
    ASSERT_EQ(ZBsplitURL(&src, "http://u:p@h:81/dir/sub/f.txt?q#x"), 1);
    bool lost = false;  // (a copy reported as made with a string gone)
    auto call = [&] {
        WWWData copy;
        ZBinitWWWData(&copy, nullptr);
        fail_once = true;
        const int made = ZBcopyWWWData(&copy, &src);
        fail_once = false;
        const bool whole = is(copy.host, "h") && is(copy.user, "u") && is(copy.passwd, "p") &&
                           is(copy.search, "q#x") && is(copy.url, src.url) && copy.port == 81;
        if (made && !whole) lost = true;
        if (!made && (copy.host || copy.url || copy.user)) lost = true;
        ZBfreeWWWData(&copy);
        return made == 1 && whole;
    };
    const auto kept = [&] { return !std::exchange(lost, false); };
    expect_clean_without_growth("ZBcopyWWWData", call, 100, kept);
    ZBfreeWWWData(&src);
}

// A URL split short of memory, one string's copy failing while the others
// are made: every part is there, or the call fails with error 1 and the
// record is left empty, the parts made freed (never a success with a part
// gone).
TEST(EntryFaults, AURLSplitShortOfMemoryHasEveryPartOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    const char *url = "http://u:p@h:81/dir/sub/f.txt?q#x";
    bool lost = false;  // (a split reported as made with a part gone, or a failed one kept)
    auto call = [&] {
        WWWData w;
        ZBinitWWWData(&w, nullptr);
        fail_once = true;
        const int made = ZBsplitURL(&w, url);
        fail_once = false;
        const bool whole = is(w.proto, "http") && is(w.host, "h") && is(w.user, "u") &&
                           is(w.passwd, "p") && is(w.dir, "dir/sub") && is(w.file, "f.txt") &&
                           is(w.search, "q#x") && is(w.url, url) && w.port == 81;
        if (made && !whole) lost = true;
        if (!made && (w.host || w.url || w.user || w.proto || w.search)) lost = true;
        ZBfreeWWWData(&w);
        return made == 1 && whole;
    };
    const auto kept = [&] { return !std::exchange(lost, false); };
    expect_clean_without_growth("ZBsplitURL", call, 100, kept);
}

// A URL record given its own strings short of memory, one copy failing
// while the others are made: it owns a copy of every string, or error 1
// tells why and it keeps the strings it borrowed, the copies made freed.
TEST(EntryFaults, AURLRecordDynamizedShortOfMemoryOwnsEveryStringOrNone) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    static const char *const texts[] = {"h", "/d", "http", "http://h/d/f", "f",
                                        "x", "q", "text/plain", "u", "p"};
    bool lost = false;
    auto call = [&] {
        WWWData w;
        ZBinitWWWData(&w, nullptr);
        char **f[] = {&w.host, &w.dir,    &w.proto,    &w.url,  &w.file,
                      &w.hash, &w.search, &w.mimetype, &w.user, &w.passwd};
        for (int i = 0; i < 10; i++) *f[i] = const_cast<char *>(texts[i]);
        fail_once = true;
        ZBdynamizeWWWData(&w);
        fail_once = false;
        const bool owned = (w.flags & 1) != 0;
        for (int i = 0; i < 10; i++) {
            if (!is(*f[i], texts[i])) lost = true;
            if (owned == (*f[i] == texts[i])) lost = true;
        }
        if (owned) ZBfreeWWWData(&w);
        return owned;
    };
    const auto kept = [&] { return !std::exchange(lost, false); };
    expect_clean_without_growth("ZBdynamizeWWWData", call, 100, kept);
}

// A structure copied short of memory, one copy of an atom's text value
// failing while the others are made: the copy is whole, its atoms' texts
// with it, or none is handed out and error 1 tells why.
TEST(EntryFaults, AStructureCopiedShortOfMemoryKeepsEveryAtomTextOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const zbsmi::Smiles m("CCO");
    ASSERT_NE(m.ens, nullptr);
    PropDefinitionP u = zbtest_def("A_FAULT_LABEL", P_ATOM, P_STRING, "");
    ASSERT_NE(u, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachProp(ZBPROP("A_FAULT_LABEL"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac));
    int i = 0;
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next, i++)
        ZBreplaceStringPacValue(&pac, o, ("atom" + std::to_string(i)).c_str(), nullptr);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    const int slot = pac.slot;
    bool lost = false;  // (a copy handed out with a text gone)
    auto call = [&] {
        fail_once = true;
        zkit_ens *copy = ZBdupEnsSimple(m.ens, nullptr, nullptr);
        fail_once = false;
        if (!copy) return false;
        bool whole = copy->a.n == m.ens->a.n;
        int k = 0;
        for (zkit_chemobj *o = copy->a.first; o; o = o->next, k++)
            whole = whole && slot < o->pvslot_alloc && is(o->pval[slot].S.s, ("atom" + std::to_string(k)).c_str());
        ZBdestroyEns(copy, nullptr);
        if (!whole) lost = true;
        return whole;
    };
    const Outcome o = inject(call, 1000, [&] { return !std::exchange(lost, false); });
    expect_clean("ZBdupEnsSimple", o);
}

// A structure copied short of memory whose atoms hold trees: a tree copy
// failing (also where its work list cannot grow, which the library's own
// heap requests do not count) fails the copy with error 1, never a copy
// whose atom holds no tree, handed out as made.
TEST(EntryFaults, AStructureCopiedShortOfMemoryKeepsEveryAtomTreeOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const zbsmi::Smiles m("CO");
    ASSERT_NE(m.ens, nullptr);
    FeatureTreeP top = ZBappendLogicNode(nullptr, nullptr, FTREE_OR, nullptr, nullptr,
                                         static_cast<FeatureTreeP>(nullptr));
    ASSERT_NE(top, nullptr);
    PropValue v = pv_null;
    v.l = 6;
    ASSERT_NE(ZBappendQueryNode(top, nullptr, &v, ZBPROP("A_ELEMENT"), -1, OP_EQ, nullptr, nullptr), nullptr);
    PropDefinitionP u = zbtest_def("A_FAULT_TREE", P_ATOM, P_TREE, "");
    ASSERT_NE(u, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachProp(ZBPROP("A_FAULT_TREE"), m.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac));
    const int slot = pac.slot;
    for (zkit_chemobj *o = m.ens->a.first; o; o = o->next) {
        o->pval[slot].tr.tr = ZBdupTree(top, nullptr, nullptr);
        ASSERT_NE(o->pval[slot].tr.tr, nullptr);
    }
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    bool lost = false;  // (a copy handed out with a tree gone)
    auto call = [&] {
        fail_once = true;
        zkit_ens *copy = ZBdupEnsSimple(m.ens, nullptr, nullptr);
        fail_once = false;
        if (!copy) return false;
        bool whole = copy->a.n == m.ens->a.n;
        for (zkit_chemobj *o = copy->a.first; o; o = o->next)
            whole = whole && slot < o->pvslot_alloc && o->pval[slot].tr.tr &&
                    ZBrecursiveTreeComparison(static_cast<FeatureTreeP>(o->pval[slot].tr.tr), top, 0) == 0;
        ZBdestroyEns(copy, nullptr);
        if (!whole) lost = true;
        return whole;
    };
    const Outcome o = inject(call, 1000, [&] { return !std::exchange(lost, false); });
    expect_clean("ZBdupEnsSimple", o);
    ZBrecursiveTreeFree(top, 0, nullptr);
}

// A list of numbers read from a parameter list short of memory: every
// number arrives, or none does and error 1 tells why (never an answer of no
// numbers for a list that holds some, with nothing told).
TEST(EntryFaults, ANumberListParameterReadShortOfMemoryIsWholeOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const Outcome o = inject([&] {
        long *numbers = nullptr;
        int found = 0;
        const int n = ZBgetLongListPropCompParameter("mode 1 atoms {3 5 8 13}", "atoms", &numbers, &found);
        const long armed = fail_from;
        fail_from = 0;
        const bool whole = n == 4 && numbers && numbers[0] == 3 && numbers[1] == 5 && numbers[2] == 8 &&
                           numbers[3] == 13 && found == 1;
        ZBfree(numbers);
        fail_from = armed;
        return whole;
    }, 400);
    expect_clean("ZBgetLongListPropCompParameter", o);
}

// A record that borrows its texts, as the built-in rows do, made owned short
// of memory: it owns a copy of every text, or the call fails with error 1.
TEST(EntryFaults, ABorrowingDefinitionMadeOwnedShortOfMemoryCopiesAllOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    static char menu[] = "menu", desc[] = "built in", params[] = "x 1", comment[] = "kept";
    for (unsigned mode : {PS_PARAMSOWNED, 0u}) {
        const Outcome o = inject_parse<zkit_propdef>(
            [] {
                PropDefinitionP d = ZBallocatePropDefinition(nullptr, 0);
                if (!d) return d;
                d->pstatus |= PS_BUILTIN;
                d->pmenuname = menu;
                d->pdescription = desc;
                d->parameters = params;
                d->author.comment = comment;
                return d;
            },
            [mode](PropDefinitionP d) { return ZBdynamizePropDefinition(d, static_cast<int>(mode)) == 1; },
            [mode](const zkit_propdef *d) {
                const bool texts = is(d->parameters, "x 1") && d->parameters != params;
                if (mode == PS_PARAMSOWNED) return texts;
                return texts && is(d->pmenuname, "menu") && d->pmenuname != menu &&
                       is(d->pdescription, "built in") && d->pdescription != desc &&
                       is(d->author.comment, "kept") && d->author.comment != comment;
            },
            [](PropDefinitionP d) {
                d->pstatus |= PS_HEAPBUILTIN;  // (lets the free release the record)
                ZBfreePropDefinition(d);
            });
        expect_clean(mode ? "ZBdynamizePropDefinition, parameters" : "ZBdynamizePropDefinition", o);
    }
}

// The same with an interpreter record beside it, each allocation failing on
// its own (the name is copied just before the record's own texts, which
// would fail too): the record's name is there, or the read fails with
// error 1.
TEST(EntryFaults, AKeywordRecordReadShortOfMemoryNamesItsInterpreterOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    // (the runs are made one after another)
    static char named[32];
    const Outcome o = inject_parse<zkit_propdef>(
        new_definition,
        [](PropDefinitionP def) {
            InterpreterInfo ip{};
            const char *cursor = "NAME A_FAULTTEXT\nCOMMENT kept\n";
            fail_once = true;
            const bool ok = ZBscanStringWithIOTable(&cursor, io_property, def, nullptr, nullptr, &ip, nullptr) >= 0;
            fail_once = false;
            std::snprintf(named, sizeof named, "%s", ip.name ? ip.name : "");
            ZBfree(ip.name);
            return ok;
        },
        [](const zkit_propdef *def) { return is(def->author.itemname, "A_FAULTTEXT") && is(named, "a_faulttext"); },
        free_definition);
    expect_clean("ZBscanStringWithIOTable, an interpreter record", o);
}

// The same for an XML definition: its texts and references are all there,
// or the parse fails with error 1.
TEST(EntryFaults, AnXMLDefinitionParsedShortOfMemoryKeepsItsTextsOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const Outcome o = inject_parse<zkit_propdef>(
        new_definition,
        [](PropDefinitionP def) {
            const char *text =
                "<?xml version=\"1.0\"?>\n<property name=\"A_FAULTXML\" datatype=\"int\">\n"
                "<description>what it is</description>\n<unit>none at all</unit>\n"
                "<references><reference class=\"parent\" uuid=\"00000000-0000-0000-0000-000000000001\"/>"
                "</references>\n<filetags><tag format=\"mdl\">FAULTTAG</tag></filetags>\n"
                "<parameters><parameter name=\"faultparam\" datatype=\"int\"><value>7</value></parameter>"
                "</parameters>\n</property>\n";
            return ZBparseXMLPropertyDefinition(def, text, -1, nullptr) != 0;
        },
        [](const zkit_propdef *def) {
            return is(def->author.itemname, "A_FAULTXML") && is(def->pdescription, "what it is") &&
                   is(def->punit, "none at all") && def->author.nxrefs == 1 && def->nfiletags == 1 &&
                   is(def->filetags[0].tag, "FAULTTAG") && is(def->filetags[0].fmtname, "mdl") &&
                   def->nparams == 1 && is(def->params[0].name, "faultparam") && is(def->params[0].val, "7") &&
                   def->parameters && std::strstr(def->parameters, "faultparam");
        },
        free_definition);
    expect_clean("ZBparseXMLPropertyDefinition", o);
}

// The same for an XML filter record.
TEST(EntryFaults, AnXMLFilterParsedShortOfMemoryKeepsItsTextsOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    const Outcome o = inject_parse<PropFilter>(
        [] { return ZBfindFreeFilterSlot(); },
        [](PropFilter *f) {
            const char *text =
                "<filter name=\"FAULTFILTER\">\n<author>someone</author>\n<comment>what it does</comment>\n"
                "<aliases><alias>faulty</alias></aliases>\n</filter>\n";
            return ZBparseXMLFilterDefinition(f, text, -1, nullptr) != 0;
        },
        [](const PropFilter *f) {
            return is(f->author.itemname, "FAULTFILTER") && is(f->author.author, "someone") &&
                   is(f->author.comment, "what it does") && is(f->recog, "faulty");
        },
        [](PropFilter *f) { ZBfreeFilter(f); });
    expect_clean("ZBparseXMLFilterDefinition", o);
}

// A run of transforms short of memory, over two passes: it fails with
// error 1 (or the refused neutrality's 286) or runs through, no exception
// leaves the library and no lock of the transform's reaction is left held
// (the next run would wait for it for ever).
TEST(EntryFaults, TransformsShortOfMemoryKeepTheExceptionInside) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, "[C:1][Cl]>>[C:1][Br]", 0x40, nullptr, nullptr, nullptr);
    zkit_ens *in = ZBdecodeSmilesString(nullptr, "ClCC(Cl)CCl", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    ASSERT_NE(in, nullptr);
    TransformControl t;
    ZBinitTransformControl(&t, rx, 2, 0);
    auto call = [&] {
        zkit_ens **out = nullptr;
        const int n = ZBtransformSMIRKS(1, &in, nullptr, 1, &t, TRANSFORM_APPLY_MULTISTEP, TRANSFORM_SELECT_ALL,
                                        0, 0, nullptr, nullptr, -1, -1, 2, nullptr, &out);
        for (int i = 0; i < n; i++) ZBdestroyEns(out[i], nullptr);
        ZBfree(out);
        return n >= 0;
    };
    inject(call, 4000, nullptr, {1, 286});
    const size_t held = heap_in_use();
    const Outcome o = inject(call, 4000, nullptr, {1, 286});
    const size_t now = heap_in_use();
    EXPECT_TRUE(o.completed);
    EXPECT_EQ(o.exceptions, 0) << o.first;
    EXPECT_EQ(o.wrong, 0) << o.first;
    EXPECT_EQ(o.leaks, 0) << o.first;
    // (nor any input copy or match record, an exception's way out
    // included: a few kilobytes a run; a thread of its own that is not the
    // library's keeps some hundred bytes of its own data, which stay)
    EXPECT_LT(now, held + 400 * static_cast<size_t>(o.runs)) << (now - held) << " bytes more over " << o.runs
                                                              << " runs";
    ZBdestroyEns(in, nullptr);
    ZBdestroyReaction(rx, nullptr);
}

// An element filter made short of memory: made whole, or not made and its
// slot free again with none of the texts it had copied left behind (the
// filter made is freed after each call, so that every call makes one).
TEST(EntryFaults, AnElementFilterMadeShortOfMemoryLeavesNothingBehind) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    auto call = [] {
        PropFilter *f = ZBdecodeFilter("Xe", 1);
        if (!f) return false;
        const bool whole = f->author.itemname && std::strcmp(f->author.itemname, "Xenon") == 0 && f->recog &&
                           std::strncmp(f->recog, "xenon,Xe", 8) == 0 && f->fv1.l == 54;
        ZBfreeFilter(f);
        return whole;
    };
    auto runs = [&] {
        Outcome o;
        for (int round = 0; round < 20; round++) o = inject(call, 400, nullptr, {1});
        return o;
    };
    runs();
    const size_t held = heap_in_use();
    const Outcome o = runs();
    const size_t now = heap_in_use();
    expect_clean("ZBdecodeFilter (an element)", o);
    EXPECT_LT(now, held + 1024) << (now - held) << " bytes more over 20 x " << o.runs << " runs";
    EXPECT_TRUE(call());
}

// E_FAULTASYNC: 42, with its by-product E_FAULTBY (7) computed on the way.
int faultby_seven(PropAccessP pac) {
    return ZBreplaceLongPacValue(pac, reinterpret_cast<zkit_chemobj *>(pac->ctl->father), 7, pac->errfunc);
}
int faultasync_42(PropAccessP pac) {
    ZBneed(ZBPROP("E_FAULTBY"), pac->ctl->father, 0, nullptr, nullptr);
    return ZBreplaceLongPacValue(pac, reinterpret_cast<zkit_chemobj *>(pac->ctl->father), 42, pac->errfunc);
}

// A computation made in a thread of its own whose values, or whose
// by-product's, are moved into the caller's object short of memory (the
// object's cells ending before the slot, so that the move must enlarge
// them): the wait, failing from each of its allocations in turn, fails
// with error 1 and leaves neither slot valid, or has both values; never a
// slot valid with values it did not get.
TEST(EntryFaults, ValuesOfAThreadedComputationMovedShortOfMemoryAreWholeOrFailIt) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbtest_init_propdb();
    const struct {
        const char *name;
        PropComputeFunc f;
    } defs[] = {{"E_FAULTASYNC", faultasync_42}, {"E_FAULTBY", faultby_seven}};
    for (const auto &df : defs) {
        PropDefinitionP d = zbtest_def(df.name, P_ENS, P_INT, "0");
        ASSERT_NE(d, nullptr);
        d->pftype = PF_C;
        d->computefunc = df.f;
    }
    PropDefinitionP main = ZBgetPropDefinition(ZBPROP("E_FAULTASYNC"), 0x2);
    if (!main->pwindfall) main->pwindfall = ZBdupString("E_FAULTBY", nullptr);
    for (const bool byproduct : {false, true}) {
        SCOPED_TRACE(byproduct ? "the by-product's cells short" : "the value's cells short");
        bool completed = false;
        for (long n = 1; n <= 200 && !completed; n++) {
            SCOPED_TRACE("failing from allocation " + std::to_string(n));
            zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
            ASSERT_NE(e, nullptr);
            auto *major = reinterpret_cast<zkit_majorobj *>(e);
            PropAccess pac, by;
            ZBinitPacs(nullptr, &pac, &by, static_cast<PropAccessP>(nullptr));
            ASSERT_EQ(ZBneed(ZBPROP("E_FAULTASYNC"), major, 0x4000, nullptr, &pac), 1);
            // (the by-product's slot, past the value's, found there by the wait)
            if (byproduct) {
                ASSERT_EQ(ZBattachProp(ZBPROP("E_FAULTBY"), e, 0, nullptr, &by), 1);
                ASSERT_GT(by.slot, pac.slot);
            }
            // (the cells taken for ones of the record's own, which the move
            // replaces by new blocks, so that those it has stay whole)
            auto *o = reinterpret_cast<zkit_chemobj *>(e);
            const uint16_t had = o->pvslot_alloc, flags = o->cellflags;
            PropValue *const pval = o->pval;
            uint8_t *const ok = o->ok;
            const auto shrunk = static_cast<uint16_t>(byproduct ? by.slot : pac.slot);
            o->pvslot_alloc = shrunk;
            o->cellflags = static_cast<uint16_t>(o->cellflags | ZKIT_CELLS_INLINE);
            ZBresetError(-1);
            allocations = 0;
            fail_from = n;
            int got = -1;
            try {
                got = ZBwaitForPropertyThreadComputation(&pac.ctl->propdesc[pac.slot]);
            } catch (...) {
                ADD_FAILURE() << "an exception left the wait";
            }
            fail_from = 0;
            completed = allocations < n;
            // (the cells as they were, unless the move enlarged them: then
            // the former blocks go)
            if (o->pval == pval) {
                o->pvslot_alloc = had;
                o->cellflags = flags;
            } else if (!(flags & ZKIT_CELLS_INLINE)) {
                ZBfree(pval);
                ZBfree(ok);
            }
            const zkit_propdesc &d = pac.ctl->propdesc[pac.slot];
            if (got == 1) {
                EXPECT_EQ(d.status.valid, 1u);
                EXPECT_EQ(e->pval[pac.slot].l, 42);
                if (byproduct) {
                    EXPECT_EQ(by.ctl->propdesc[by.slot].status.valid, 1u);
                    EXPECT_EQ(e->pval[by.slot].l, 7);
                }
            } else {
                EXPECT_EQ(got, 0);
                EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 1);
                EXPECT_EQ(d.status.valid, 0u);
                if (byproduct) {
                    EXPECT_EQ(by.ctl->propdesc[by.slot].status.valid, 0u);
                }
            }
            EXPECT_EQ(d.status.locked, 0u);
            ZBdestroyEns(e, nullptr);
        }
        EXPECT_TRUE(completed);
    }
}

// A query tree copied short of memory: the copy is whole, or it fails and
// leaves nothing of itself behind (the copy's work list and the freeing of
// a part-made copy ask for memory too).
TEST(EntryFaults, AQueryTreeCopiedShortOfMemoryLeavesNothingBehind) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    // (or(carbon, not(not(... nitrogen))), thirty negations deep)
    FeatureTreeP top = ZBappendLogicNode(nullptr, nullptr, FTREE_OR, nullptr, nullptr,
                                         static_cast<FeatureTreeP>(nullptr));
    ASSERT_NE(top, nullptr);
    PropValue v = pv_null;
    v.l = 6;
    ASSERT_NE(ZBappendQueryNode(top, nullptr, &v, ZBPROP("A_ELEMENT"), -1, OP_EQ, nullptr, nullptr), nullptr);
    FeatureTreeP n = top;
    for (int i = 0; i < 30 && n; i++)
        n = ZBappendLogicNode(n, nullptr, FTREE_NOT, nullptr, nullptr, static_cast<FeatureTreeP>(nullptr));
    ASSERT_NE(n, nullptr);
    v.l = 7;
    ASSERT_NE(ZBappendQueryNode(n, nullptr, &v, ZBPROP("A_ELEMENT"), -1, OP_EQ, nullptr, nullptr), nullptr);
    auto call = [&] {
        FeatureTreeP copy = ZBdupTree(top, nullptr, nullptr);
        if (!copy) return false;
        const bool same = ZBrecursiveTreeComparison(copy, top, 0) == 0;
        ZBrecursiveTreeFree(copy, 0, nullptr);
        return same;
    };
    expect_clean_without_growth("ZBdupTree", call, 600);
    // The negation chain of a copy freed short of memory, with a secondary
    // link from the carbon into it and one from inside it to the carbon:
    // both links go with the chain, which is unlinked from the copy.
    auto free_chain = [&] {
        const long armed = fail_from;
        fail_from = 0;
        FeatureTreeP copy = ZBdupTree(top, nullptr, nullptr);
        if (!copy || copy->nchildren != 2) return false;
        FeatureTreeP carbon = copy->children[0], chain = copy->children[1];
        FeatureTreeP inner = chain;
        for (int i = 0; i < 15 && inner->nchildren; i++) inner = inner->children[0];
        const unsigned held_children = carbon->nchildren;
        const int held_secondary = carbon->nsecondary;
        if (!ZBlinkTree(carbon, inner, FTREE_LINK_SECONDARY) ||
            !ZBlinkTree(inner, carbon, FTREE_LINK_SECONDARY))
            return false;
        allocations = 0;
        fail_from = armed;
        ZBrecursiveTreeFree(chain, 1, nullptr);
        fail_from = 0;
        const bool gone = copy->nchildren == 1 && copy->children[0] == carbon &&
                          carbon->nchildren == held_children && carbon->nsecondary == held_secondary;
        EXPECT_TRUE(gone) << "after allocation " << armed << ": " << copy->nchildren << " children, carbon "
                          << carbon->nchildren << " children and " << carbon->nsecondary << " links in";
        if (gone) ZBrecursiveTreeFree(copy, 0, nullptr);
        reported = 0;
        return gone;
    };
    inject(free_chain, 600);
    const size_t kept = heap_in_use();
    const Outcome f = inject(free_chain, 600);
    const size_t after = heap_in_use();
    expect_clean("ZBrecursiveTreeFree", f);
    EXPECT_LT(after, kept + 4096) << (after - kept) << " bytes more over " << f.runs << " runs";
    ZBrecursiveTreeFree(top, 0, nullptr);
}

// A wide subtree freed with no memory to be had, under a wide tree whose
// nodes link into it: the free takes time in proportion to the tree (the
// links into the subtree go, the rest stays whole).
TEST(EntryFaults, AWideQueryTreeFreedShortOfMemoryTakesLinearTime) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    constexpr unsigned kWide = 100000, kEvery = 100;
    FeatureTreeP root = ZBcreateNewTreeElement(nullptr, nullptr);
    FeatureTreeP rest = ZBcreateNewTreeElement(nullptr, nullptr);
    FeatureTreeP going = ZBcreateNewTreeElement(nullptr, nullptr);
    ASSERT_TRUE(root && rest && going);
    ASSERT_EQ(ZBlinkTree(root, rest, 0), 1);
    ASSERT_EQ(ZBlinkTree(root, going, 0), 1);
    for (unsigned i = 0; i < kWide; i++) {
        FeatureTreeP a = ZBcreateNewTreeElement(nullptr, nullptr);
        FeatureTreeP b = ZBcreateNewTreeElement(nullptr, nullptr);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(ZBlinkTree(rest, a, 0), 1);
        ASSERT_EQ(ZBlinkTree(going, b, 0), 1);
        if (i % kEvery == 0) {
            ASSERT_EQ(ZBlinkTree(a, b, FTREE_LINK_SECONDARY), 1);
        }
    }
    std::chrono::steady_clock::duration took{};
    std::thread([&] {
        allocations = 0;
        fail_from = 1;
        const auto t0 = std::chrono::steady_clock::now();
        ZBrecursiveTreeFree(going, 1, nullptr);
        took = std::chrono::steady_clock::now() - t0;
        fail_from = 0;
    }).join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
    ASSERT_EQ(root->nchildren, 1u);
    EXPECT_EQ(root->children[0], rest);
    ASSERT_EQ(rest->nchildren, kWide);
    unsigned links = 0;
    for (unsigned i = 0; i < kWide; i++) {
        EXPECT_EQ(rest->children[i]->father, rest);
        links += rest->children[i]->nchildren;
    }
    EXPECT_EQ(links, 0u);
    ZBrecursiveTreeFree(root, 0, nullptr);
}

// E_TAUTOMER_SCORE for the tautomer sets below: 0 for every member.
int no_score(PropAccessP pac) {
    return ZBreplaceLongPacValue(pac, reinterpret_cast<zkit_chemobj *>(pac->ctl->father), 0, pac->errfunc);
}

// A tautomer set made short of memory: it is made whole, or the call
// fails with error 1 (never as if the score were not defined) and leaves
// nothing behind of the rule reactions it copied (their query trees with
// them).  The structure has no tautomer: the transforms find nothing to
// do, and the failures fall in copying the rules and the structure.
TEST(EntryFaults, TautomerSetsMadeShortOfMemoryFailWithErrorOneAndKeepNothing) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    if (!ZBgetPropDefinition(ZBPROP("E_TAUTOMER_SCORE"), 0x2)) {
        const char *lines[] = {"NAME E_TAUTOMER_SCORE", "VALTYPE P_INT", "ATTACHMENT P_ENS", "DEFAULT 0",
                               "FUNCTYPE PF_C", nullptr};
        ASSERT_NE(ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, no_score, nullptr), nullptr);
    }
    zkit_ens *in = ZBdecodeSmilesString(nullptr, "CC", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    auto call = [&] {
        zkit_dataset *ds = ZBmakeTautoset(in, -1, -1, 0, ZBPROP("E_NAME"), 0, nullptr);
        if (!ds) return false;
        size_t n = 0;
        for (zkit_chemobj *m = ds->d.first; m; m = m->next) n++;
        ZBdestroyDataset(ds, nullptr);
        return n == 1;
    };
    auto runs = [&] { return inject(call, 4000); };
    runs();
    const size_t held = heap_in_use();
    const Outcome o = runs();
    const size_t now = heap_in_use();
    expect_clean("ZBmakeTautoset", o);
    // (a rule set lost is some tens of kilobytes a run; the heap's own
    // bookkeeping over a thousand threads, a few bytes a run)
    EXPECT_LT(now, held + 64 * static_cast<size_t>(o.runs)) << (now - held) << " bytes more over " << o.runs
                                                             << " runs";
    ZBdestroyEns(in, nullptr);
}

// A substructure search short of memory counts its matches or fails with
// -1 and error 1: no exception leaves it, and its match record goes.
TEST(EntryFaults, ASubstructureSearchShortOfMemoryKeepsTheExceptionInside) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    const zbsmi::Smiles structure("ClCC(Cl)CCl.c1ccccc1CCN");
    const zbsmi::Smiles query("[C:1][Cl]", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(structure.ens, nullptr);
    ASSERT_NE(query.ens, nullptr);
    auto search = [&] {
        return ZBmatchSS(reinterpret_cast<zkit_chemobj *>(structure.ens), reinterpret_cast<zkit_chemobj *>(query.ens),
                         nullptr, 0, 0, 0, 0, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 1000, 0, 0, 0.0, 0, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    const int expected = search();
    ASSERT_GT(expected, 0);
    expect_counts_or_fails({"ZBmatchSS", expected, search}, 4000, {1}, 4096);
}

// A structure looked up by name short of memory (the reply from a stub
// resolver on loopback): the structure, or a failure with error 1, and no
// exception out of the entry.
TEST(EntryFaults, AStructureLookedUpByNameShortOfMemoryKeepsTheExceptionInside) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    const zbsmi::Smiles benzene("c1ccccc1");
    ASSERT_NE(benzene.ens, nullptr);
    size_t n = 0;
    char *blob = ZBcreateEnsBlob(benzene.ens, &n, nullptr, nullptr, 0, 1, nullptr, nullptr);
    if (!blob) GTEST_SKIP() << "the structure blob writer is not available";
    const std::string reply = "HTTP/1.0 200 OK\r\n\r\n" + std::string(blob, n) + "\n";
    ZBfree(blob);
    zbtest::LoopServer server(
        [&](int fd, int) {
            zbtest::LoopServer::read_until(fd, "\r\n\r\n");
            zbtest::LoopServer::send_text(fd, reply);
        },
        1 << 20);
    char *saved = globcontrol.resolverhost;
    globcontrol.resolverhost = ZBdupString(("127.0.0.1:" + std::to_string(server.port()) + "/resolver").c_str(), nullptr);
    // (the server answers one connection after the other: once a request
    // of the test's own is answered to its end, the server has closed every
    // connection the call made)
    auto settle = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = zbnet::loopback_address(server.port());
        if (fd < 0) return;
        if (connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0) {
            zbtest::LoopServer::send_text(fd, "\r\n\r\n");
            char buf[4096];
            while (read(fd, buf, sizeof buf) > 0) {
            }
        }
        close(fd);
    };
    {
        zbtest::NetScope net;
        expect_clean("ZBdecodeCompoundName", inject([&] {
                         zkit_ens *e = ZBdecodeCompoundName(nullptr, "benzene", 0, nullptr, 0, nullptr, nullptr, 0);
                         ZBdestroyEns(e, nullptr);
                         settle();
                         return e != nullptr;
                     }));
    }
    ZBfree(globcontrol.resolverhost);
    globcontrol.resolverhost = saved;
}

// A pair put into a parameter list short of memory: the new list, or a
// failure with error 1 and the old list kept.
TEST(EntryFaults, APairPutIntoAParameterListShortOfMemoryFailsWithErrorOne) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    struct Case {
        const char *list, *name, *pair, *result;
    };
    // (a list holding the name is split, one without it is added to)
    const Case cases[] = {
        {"size {big one} mode fast", "size", "size small", "size small mode fast"},
        {"mode fast", "size", "size small", "size small mode fast"},
    };
    for (const Case &c : cases) {
        auto call = [&] {
            // (copied by the C library: only the toolkit's allocations fail)
            char *list = strdup(c.list);
            const int r = ZBinsertParam(&list, c.name, c.pair);
            const bool right = r ? std::strcmp(list, c.result) == 0 : std::strcmp(list, c.list) == 0;
            EXPECT_TRUE(right) << c.list << ": " << r << " \"" << list << "\"";
            ZBfree(list);
            return r == 1;
        };
        expect_clean(c.list, inject(call));
    }
}

// A mail header read short of memory: every text of the header is kept, or
// the read fails with error 1 (never a success with a text left NULL).
TEST(EntryFaults, AMailHeaderReadShortOfMemoryKeepsEveryTextOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    char path[] = "/tmp/zbmailfaultXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string header =
        "From: Jane <jane@example.org>\nReply-To: <back@y.org>\n"
        "Content-Type: text/plain; boundary=\"b1\"\nSubject: SessionKey=k1 Signature=s1\n\nCCO\n";
    ASSERT_EQ(write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    close(fd);
    auto is = [](const char *t, const char *want) { return t && std::strcmp(t, want) == 0; };
    auto call = [&] {
        // (the record is opened and closed with no failure injected)
        const long from = fail_from;
        fail_from = 0;
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        fi->fp = std::fopen(path, "rb");
        fi->flags |= FI_READ | FI_SEEKABLE;
        fail_from = from;
        const int r = ZBskipMailHeader(fi, nullptr);
        const MailData &md = fi->maildata;
        const bool whole = is(md.from, "jane@example.org") && is(md.replyto, "back@y.org") &&
                           is(md.mimetype, "text/plain") && is(md.mimeboundary, "b1") &&
                           is(md.sessionkey, "k1") && is(md.signature, "s1");
        EXPECT_TRUE(!r || whole) << "a header read as whole with a text missing";
        reported = ZBgetLastError(0, nullptr, 0);
        fail_from = 0;
        ZBcloseFile(fi, 0);
        fail_from = from;
        return r == 1;
    };
    expect_clean("ZBskipMailHeader", inject(call));
    unlink(path);
}

// A colour set from its components short of memory: the cells have their
// names, or the call fails with error 1 (a cell it did not reach keeps its
// old colour), never a success with a name dropped.
TEST(EntryFaults, AColourSetShortOfMemoryHasItsNameOrFails) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    auto named = [](const ZBColor &c, const char *want) { return c.name && std::strcmp(c.name, want) == 0; };
    expect_clean("ZBsetRGBColor", inject([&] {
                     PropValue cell = pv_null;
                     const int r = ZBsetRGBColor(&cell, 0, 0, 255, nullptr);
                     EXPECT_TRUE(r ? named(cell.color, "blue") : !cell.color.name && !cell.color.rgba);
                     ZBfree(cell.color.name);
                     return r == 1;
                 }));
    expect_clean("ZBsetRGBColorVector", inject([&] {
                     PropValue vec = pv_null;
                     const int r = ZBsetRGBColorVector(&vec, 3, 0, 0, 255, nullptr, nullptr);
                     for (uint32_t i = 0; r && i < 3; i++) EXPECT_TRUE(named(vec.cov.elements[i], "blue")) << i;
                     for (uint32_t i = 0; i < vec.cov.size; i++) ZBfree(vec.cov.elements[i].name);
                     ZBfree(vec.cov.elements);
                     return r == 1;
                 }));
}

// Compound vectors (two histories) merged by copy short of memory: every
// field of the rows appended is there, or the merge fails with error 1 and
// the destination keeps its own rows alone.
TEST(EntryFaults, CompoundVectorsMergedShortOfMemoryCopyEveryFieldOrFail) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    auto history = [](zkit_ens *ens) -> PropValue * {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneedValid(ZBPROP("E_HISTORY"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac) ||
            pac.slot < 0)
            return nullptr;
        return &reinterpret_cast<zkit_chemobj *>(ens)->pval[pac.slot];
    };
    auto call = [&] {
        // (the histories are made and destroyed with no failure injected)
        const long from = fail_from;
        fail_from = 0;
        zkit_ens *e1 = ZBcreateEns(0, nullptr, nullptr), *e2 = ZBcreateEns(0, nullptr, nullptr);
        ZBaddHistory(e1, nullptr, nullptr);
        ZBaddHistory(e2, nullptr, nullptr);
        ZBaddHistory(e2, nullptr, nullptr);
        PropValue *dst = history(e1), *src = history(e2);
        EXPECT_TRUE(dst && src);
        fail_from = from;
        const int r = dst && src ? ZBmergeVector(dst, src, P_COMPOUNDVEC, 1, nullptr, nullptr) : 0;
        reported = ZBgetLastError(0, nullptr, 0);
        fail_from = 0;
        if (dst && src) {
            const int nf = src->c.fdata->nfields;
            EXPECT_EQ(dst->c.fdata->nvec, r ? 3 : 1);
            // (every field copied that the source has: a text, a time)
            for (int row = 0; r && row < 2; row++)
                for (int f = 0; f < nf; f++)
                    EXPECT_EQ(src->c.fields[row * nf + f].S.s != nullptr,
                              dst->c.fields[(row + 1) * nf + f].S.s != nullptr)
                        << "row " << row << " field " << f;
        }
        ZBdestroyEns(e1, nullptr);
        ZBdestroyEns(e2, nullptr);
        fail_from = from;
        return r == 1;
    };
    expect_clean_without_growth("ZBmergeVector", call, 4000);
}

// The subdirectories of a directory listed short of memory: all of them, or
// none with error 1 (never a shorter list).
TEST(EntryFaults, SubdirectoriesListedShortOfMemoryAreAllOrNone) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    char dir[] = "/tmp/zbsubdirsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    for (const char *sub : {"a", "b", "c"}) ASSERT_EQ(mkdir((base + "/" + sub).c_str(), 0700), 0);
    // (every allocation from the n-th on failing, or the n-th alone)
    for (const bool once : {false, true})
        expect_clean("ZBgetSubdirectories", inject([&] {
                         fail_once = once;
                         char **list = nullptr;
                         const int n = ZBgetSubdirectories(dir, &list);
                         fail_once = false;
                         EXPECT_TRUE(n == 0 || n == 3) << n << " of 3 subdirectories";
                         EXPECT_EQ(list != nullptr, n > 0);
                         for (int i = 0; i < n; i++) ZBfree(list[i]);
                         ZBfree(list);
                         return n == 3;
                     }));
    for (const char *sub : {"a", "b", "c"}) rmdir((base + "/" + sub).c_str());
    rmdir(dir);
}

// An atom replaced short of memory: the template is consumed on every way
// out, an exception inside the replacement too (the count of ensembles
// comes back to what it was before the template was made).
TEST(EntryFaults, AnAtomReplacedShortOfMemoryConsumesItsTemplate) {
#if !ZB_FAULTS_INJECTED
    GTEST_SKIP() << "the sanitizer's allocator stands in front of the injected one";
#endif
    zbmol::start();
    auto call = [&] {
        const long from = fail_from;
        fail_from = 0;
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCC", ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
        const long before = globcontrol.nens;
        zkit_ens *tpl = ZBdecodeSmilesString(nullptr, "N", ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
        EXPECT_TRUE(ens && tpl);
        zkit_atom *mid = reinterpret_cast<zkit_atom *>(ens->a.first->next);
        zkit_atom *n = reinterpret_cast<zkit_atom *>(tpl->a.first);
        fail_from = from;
        const int r = ZBreplaceAtom(mid, &n, 0, 0, nullptr);
        reported = ZBgetLastError(0, nullptr, 0);
        fail_from = 0;
        EXPECT_EQ(globcontrol.nens, before) << "the template was left (result " << r << ")";
        ZBdestroyEns(ens, nullptr);
        fail_from = from;
        return r == 1;
    };
    expect_clean("ZBreplaceAtom", inject(call));
}
