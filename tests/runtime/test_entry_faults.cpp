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

#include <dirent.h>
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
#include <string>
#include <thread>

#include "zb_smilesfix.h"
#include "zorbek.h"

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

// The toolkit's code (set before any failure is injected): only the
// allocations it asks for fail, none of the C library's own or the test's.
uintptr_t lib_lo = 0, lib_hi = 0;

[[maybe_unused]] bool failing(size_t n, uintptr_t caller) {
    if (!large_fail && !fail_from) return false;
    if (caller < lib_lo || caller >= lib_hi) return false;
    if (large_fail && n >= kLarge) return true;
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

int open_descriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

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
            fail_from = n;
            try {
                ok = call();
            } catch (...) {
                threw = true;
            }
            fail_from = 0;
            reached = allocations >= n;
            code = ZBgetLastError(0, nullptr, 0);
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
    // (a property looked up by name while memory is short may be reported
    // unknown, error 44)
    for (const Case &c : cases) expect_clean(c.name, inject(c.call, 4000, scratch_clear, {1, 44}));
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

}  // namespace
