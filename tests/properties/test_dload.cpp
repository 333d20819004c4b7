// The loader table of module files: removing, copying and growing entries,
// load status by time stamp and type, ELF recognition, the highest
// versioned shared library of a directory, and binding a compute function
// from an object file, which always ends in a loader error.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "zorbek.h"
#include "zb_propslots.h"

namespace fs = std::filesystem;

namespace {

// Drives the loader with hand-built tables and throwaway files: fill() lays out a full Dload,
// elf_header() writes just enough of a library to be recognised, and TmpDir removes the files
// afterwards. The library's last error is shared by the tests, so the fixture drains it before
// each one and codes are read right after the call under test. Tests that alter a built-in
// definition or the global load policy save the old value and put it back, because later tests in
// the same process would see the change.
struct TmpDir {
    std::string path;
    TmpDir() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char t[] = "/tmp/zbdloadXXXXXX";
        path = mkdtemp(t);
    }
    ~TmpDir() {
        // With an error_code a failed removal is reported in ec; a throw from this destructor
        // would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next call reads it.
void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// The first 32 bytes of an ELF file of the given object type.
std::string elf_header(uint16_t type) {
    std::string h(32, '\0');
    // After the magic come the class (2, 64-bit), the byte order (1, little-endian) and the format
    // version (1).
    h[0] = 0x7f, h[1] = 'E', h[2] = 'L', h[3] = 'F', h[4] = 2, h[5] = 1, h[6] = 1;
    // The object type sits at offset 16 and is copied in host order: type 3, a shared object,
    // becomes the bytes 03 00 on a little-endian machine, which agrees with h[5].
    std::memcpy(&h[16], &type, sizeof type);
    return h;
}

// Asks the dynamic linker which loaded file holds the address of ZBneed; the result is empty when
// it cannot tell.
std::string library_path() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&ZBneed), &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

// A table with the given file names, each of type LOAD_DLOPEN, stamped t.
void fill(Dload *d, std::initializer_list<const char *> files, time_t t = 0) {
    ZBinitDynamicLoaderTable(d);
    const int n = static_cast<int>(files.size());
    // Capacity equals the number of files, so the table starts full and the next new file has to
    // grow it.
    d->nalloc = n;
    d->file = static_cast<char **>(ZBcalloc(sizeof(char *) * n));
    d->type = static_cast<LoadType *>(ZBcalloc(sizeof(LoadType) * n));
    d->origin = static_cast<LoadOrigin *>(ZBcalloc(sizeof(LoadOrigin) * n));
    d->handle = static_cast<void **>(ZBcalloc(sizeof(void *) * n));
    d->tstamp = static_cast<time_t *>(ZBcalloc(sizeof(time_t) * n));
    for (const char *f : files) {
        d->file[d->nfiles] = ZBdupString(f, nullptr);
        d->type[d->nfiles] = LOAD_DLOPEN;
        // The name pointer stands in for a real handle: it is non-null and differs per entry, so a
        // test can see whether a handle moved together with its file.
        d->handle[d->nfiles] = d->file[d->nfiles];
        d->tstamp[d->nfiles] = t;
        d->nfiles++;
    }
}

// Returns the code of the last error and, if asked, its message. SetUp calls it only to discard
// what an earlier test left.
int last_error(std::string *text = nullptr) {
    char buf[512];
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

class Loader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    void SetUp() override { last_error(); }
};

TEST_F(Loader, RemovingAndCopyingEntries) {
    Dload t;
    fill(&t, {"a.so", "b.so", "c.so"});
    // Index 3 equals nfiles and is the first one out of range; like -1 and a null table it is
    // refused with 0.
    EXPECT_EQ(ZBunloadDynloadSlot(&t, 3), 0);
    EXPECT_EQ(ZBunloadDynloadSlot(&t, -1), 0);
    EXPECT_EQ(ZBunloadDynloadSlot(nullptr, 0), 0);
    // Removal closes the gap: b.so moves to 0 and c.so to 1, their handles with them, and the
    // vacated slot 2 is nulled so that no pointer stands in two slots.
    EXPECT_EQ(ZBunloadDynloadSlot(&t, 0), 1);
    EXPECT_EQ(t.nfiles, 2);
    EXPECT_STREQ(t.file[0], "b.so");
    EXPECT_STREQ(t.file[1], "c.so");
    EXPECT_EQ(t.handle[0], t.file[0]);
    EXPECT_EQ(t.file[2], nullptr);
    EXPECT_EQ(t.handle[2], nullptr);

    Dload c;
    // The copy takes over the capacity of 3 although only 2 entries are used, and duplicates the
    // names, so freeing c leaves t usable.
    ASSERT_EQ(ZBcopyDynamicLoaderTable(&c, &t), 1);
    EXPECT_EQ(c.nfiles, 2);
    EXPECT_EQ(c.nalloc, 3);
    EXPECT_STREQ(c.file[1], "c.so");
    EXPECT_NE(c.file[1], t.file[1]);
    EXPECT_EQ(ZBdynamicLoaderType(&c), LOAD_DLOPEN);
    ZBfreeDynamicLoaderTable(&c, 0);
    EXPECT_EQ(c.nalloc, 0);
    EXPECT_EQ(c.file, nullptr);

    // An empty table passes on its size and nothing else.
    Dload empty, e;
    ZBinitDynamicLoaderTable(&empty);
    // A capacity without arrays: code that trusted nalloc alone would read through null pointers,
    // also in the ZBloadDynamic call on the copy below.
    empty.nalloc = 5;
    ASSERT_EQ(ZBcopyDynamicLoaderTable(&e, &empty), 1);
    EXPECT_EQ(e.nalloc, 5);
    EXPECT_EQ(e.nfiles, 0);
    EXPECT_EQ(e.file, nullptr);
    EXPECT_EQ(e.tstamp, nullptr);
    EXPECT_EQ(ZBdynamicLoaderType(&e), LOAD_FAILED);
    EXPECT_EQ(ZBloadDynamic(&e, 0, "new.so", 0, 0), 0);
    ZBfreeDynamicLoaderTable(&e, 0);
    EXPECT_EQ(ZBcopyDynamicLoaderTable(nullptr, &t), 0);
    ZBfreeDynamicLoaderTable(&t, 0);
}

TEST_F(Loader, LoadStatusGrowsFullTablesAndRenewsNewerFiles) {
    TmpDir dir;
    const std::string f = dir.path + "/m.so";
    write_file(f, "x");
    Dload t;
    // The stamp lies an hour ahead, so the file just written does not count as newer than its
    // entry.
    fill(&t, {"other.so", f.c_str()}, time(nullptr) + 3600);
    // Empty and blank names get status 0 and must not trigger growth, although the table is full.
    EXPECT_EQ(ZBloadDynamic(&t, 0, "", 0, 0), 0);
    EXPECT_EQ(ZBloadDynamic(&t, 0, " ", 0, 0), 0);
    EXPECT_EQ(t.nalloc, 2);
    // A known file answers by its type.
    const struct {
        LoadType type;
        int status;
    } types[] = {{LOAD_DLOPEN, 2}, {LOAD_TCLSCRIPT, 3}, {LOAD_DLL, 1},
                 {LOAD_BUNDLE, 4}, {LOAD_FAILED, 0},    {LOAD_PYTHONSCRIPT, 0}};
    for (const auto &c : types) {
        // Only the type of the m.so entry changes between rounds; name and stamp stay, so the
        // status depends on the type alone.
        t.type[1] = c.type;
        EXPECT_EQ(ZBloadDynamic(&t, 0, f.c_str(), 0, 0), c.status) << c.type;
    }
    // A new file in a full table: status 0, five more entries.
    EXPECT_EQ(ZBloadDynamic(&t, 0, "fresh.so", 0, 0), 0);
    // 2 + 5 = 7 slots, while nfiles stays 2: the call makes room but enters nothing, which is left
    // to whoever loads the file.
    EXPECT_EQ(t.nalloc, 7);
    EXPECT_EQ(t.nfiles, 2);
    EXPECT_STREQ(t.file[1], f.c_str());
    for (int i = 2; i < 7; ++i) {
        EXPECT_EQ(t.file[i], nullptr);
        EXPECT_EQ(t.type[i], LOAD_FAILED);
    }
    // Now there is room, so asking again for the unknown file leaves the capacity at 7.
    EXPECT_EQ(ZBloadDynamic(&t, 0, "fresh.so", 0, 0), 0);
    EXPECT_EQ(t.nalloc, 7);
    // A file changed since its entry was made counts as new.
    t.type[1] = LOAD_DLOPEN;
    // The entry is now an hour older than the file, so it is dropped: nfiles falls from 2 to 1 and
    // the caller gets 0, as for an unknown file.
    t.tstamp[1] = time(nullptr) - 3600;
    EXPECT_EQ(ZBloadDynamic(&t, 0, f.c_str(), 0, 0), 0);
    EXPECT_EQ(t.nfiles, 1);
    EXPECT_STREQ(t.file[0], "other.so");
    ZBfreeDynamicLoaderTable(&t, 0);
}

TEST_F(Loader, ElfTests) {
    TmpDir dir;
    const std::string lib = library_path();
    ASSERT_FALSE(lib.empty());
    write_file(dir.path + "/text.txt", "just some text that is long enough\n");
    // The literal is split because \x would also swallow the E as a hex digit. The file has the
    // right magic but only 10 bytes, so it ends before the type at offset 16.
    write_file(dir.path + "/short", "\x7f" "ELF123456");
    std::string obj = dir.path + "/o.o";
    write_file(dir.path + "/o.c", "int zb_test_symbol(void) { return 1; }\n");
    const bool compiled =
        std::system(("cc -c -o '" + obj + "' '" + dir.path + "/o.c' 2>/dev/null").c_str()) == 0;
    const struct {
        std::string path;
        // Expected results: 1 for yes, 0 for no, -1 for a file that does not exist.
        int shared, object;
    } cases[] = {
        {lib, 1, 0},
        {dir.path + "/text.txt", 0, 0},
        {dir.path + "/short", 0, 0},
        {dir.path + "/missing", -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZBfileIsSharedObject(c.path.c_str()), c.shared) << c.path;
        EXPECT_EQ(ZBfileIsObject(c.path.c_str()), c.object) << c.path;
    }
    if (compiled) {
        EXPECT_EQ(ZBfileIsSharedObject(obj.c_str()), 0);
        EXPECT_EQ(ZBfileIsObject(obj.c_str()), 1);
    } else {
        // A missing compiler fails the test instead of silently leaving the relocatable case out.
        ADD_FAILURE() << "no C compiler to build a relocatable object";
    }
}

TEST_F(Loader, HighestVersionedSharedLibrary) {
    // Files of a directory (an ELF shared object unless marked text) and
    // the one taken for base "lib".
    const struct {
        // Versions compare number by number, not as text: 10 beats 2.5, 1.10 beats 1.9, and 1.2.3
        // beats its own prefix 1.2.
        std::initializer_list<const char *> shared, text;
        const char *taken;
    } cases[] = {
        {{"lib.so.1", "lib.so.2.5", "lib.so.10"}, {}, "lib.so.10"},
        {{"lib.so.1", "lib.so.2.5"}, {"lib.so.10"}, "lib.so.2.5"},
        {{"lib.so.1.9", "lib.so.1.10"}, {}, "lib.so.1.10"},
        {{"lib.so.1.2", "lib.so.1.2.3"}, {}, "lib.so.1.2.3"},
        {{"lib.so.1a", "lib.so.", "lib.so.1..2", "lib.so.-3", "libx.so.9", "lib.so.3.e1"},
         {},
         nullptr},
    };
    for (const auto &c : cases) {
        TmpDir dir;
        // Type 3 makes each of these a shared object by content, so in the last case the names
        // alone must rule them out. A text file is passed over even with the highest number, hence
        // 2.5 instead of 10 in the second case.
        for (const char *f : c.shared) write_file(dir.path + "/" + f, elf_header(3));
        for (const char *f : c.text) write_file(dir.path + "/" + f, "text file, not a library\n");
        char out[4097] = "";
        int found = ZBfindSharedLibrary(out, dir.path.c_str(), "lib", "so");
        if (!c.taken) {
            EXPECT_EQ(found, 0) << out;
            continue;
        }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(out, dir.path + "/" + c.taken);
        // Without an output buffer the call only tells whether a library exists.
        EXPECT_EQ(ZBfindSharedLibrary(nullptr, dir.path.c_str(), "lib", "so"), 1);
    }
    EXPECT_EQ(ZBfindSharedLibrary(nullptr, "/nonexistent/dir", "lib", "so"), 0);
}

TEST_F(Loader, BindingAComputeFunctionEndsInALoaderError) {
    TmpDir dir;
    PropDefinitionP ps = ZBcreatePropDefinition(ZBPROP("E_DLTEST"), 1, 1, nullptr);
    ASSERT_NE(ps, nullptr);
    ZBfree(ps->computefuncname);
    ps->computefuncname = ZBdupString("compute_it", nullptr);
    PropComputeFunc fn = nullptr;
    std::string msg;
    // No object file is set yet, so the call fails before any file is looked for.
    EXPECT_EQ(ZBloadDynamicFunction(ps, ps->computefuncname, &fn, nullptr), 0);
    EXPECT_EQ(last_error(&msg), 105);
    EXPECT_EQ(msg, "No function file for computation function compute_it registered");

    const std::string obj = dir.path + "/mod.so";
    // A bare 32-byte header is recognised as a shared object, but the dynamic linker cannot load
    // it.
    write_file(obj, elf_header(3));
    ps->computefuncobjectfile = ZBdupString(obj.c_str(), nullptr);
    EXPECT_EQ(ZBloadDynamicFunction(ps, ps->computefuncname, &fn, nullptr), 0);
    EXPECT_EQ(last_error(&msg), 137);
    EXPECT_EQ(msg, "Nonspecific loader error");
    EXPECT_EQ(fn, nullptr);
    // Without a suffix ".so" is added.
    ZBfree(ps->computefuncobjectfile);
    ps->computefuncobjectfile = ZBdupString((dir.path + "/mod").c_str(), nullptr);
    EXPECT_EQ(ZBloadDynamicFunction(ps, ps->computefuncname, &fn, nullptr), 0);
    // The same code as for the full name shows that mod.so was found; a file not found gives other
    // codes, as below.
    EXPECT_EQ(last_error(), 137);

    ZBfree(ps->computefuncobjectfile);
    ps->computefuncobjectfile = ZBdupString("nosuchmodule", nullptr);
    // The policy is global and decides where a name without directory is looked up: 0 reports the
    // trusted path, 2 the search path.
    const int policy = globcontrol.objectloadpolicy;
    globcontrol.objectloadpolicy = 0;
    EXPECT_EQ(ZBloadDynamicFunction(ps, ps->computefuncname, &fn, nullptr), 0);
    EXPECT_EQ(last_error(&msg), 258);
    EXPECT_EQ(msg, "Dynamic object file `nosuchmodule' not found in trusted path");
    globcontrol.objectloadpolicy = 2;
    EXPECT_EQ(ZBloadDynamicFunction(ps, ps->computefuncname, &fn, nullptr), 0);
    EXPECT_EQ(last_error(&msg), 118);
    EXPECT_EQ(msg, "File `nosuchmodule' not found in search path");
    globcontrol.objectloadpolicy = policy;

    // A bound function with its loader state stays bound.
    fn = [](PropAccessP) { return 1; };
    // With this bit set and fn non-null the call returns 1 at once, although the object file named
    // in ps does not exist.
    ps->pstatus |= 0x20u;
    EXPECT_EQ(ZBloadDynamicFunction(ps, ps->computefuncname, &fn, nullptr), 1);
    // No real loader state stands behind the bit, so it is taken back before the definition is
    // deleted.
    ps->pstatus &= ~0x20u;
    ZBdeletePropDefinition(ps, nullptr);
}

TEST_F(Loader, UnloadingKeepsTheMergeFunctionOfCode51) {
    PropDefinitionP xyz = ZBgetPropDefinition(ZBPROP("A_XYZ"), 0);
    ASSERT_NE(xyz, nullptr);
    ASSERT_EQ(xyz->pid, 51u);
    ASSERT_NE(xyz->mergefunc, nullptr);
    const PropComputeFunc compute = xyz->computefunc;
    const PropMergeFunc merge = xyz->mergefunc;
    const uint32_t status = xyz->pstatus;
    // Sets 0x400, 0x40 and 0x20 together, so the check below proves that unloading clears all
    // three.
    xyz->pstatus |= 0x460u;
    EXPECT_EQ(ZBunloadPropCompFunctions(nullptr, nullptr, xyz), 1);
    EXPECT_EQ(xyz->computefunc, nullptr);
    EXPECT_EQ(xyz->mergefunc, merge);
    EXPECT_EQ(xyz->pstatus & 0x460u, 0u);
    xyz->computefunc = compute;
    xyz->pstatus = status;

    PropDefinitionP other = ZBcreatePropDefinition(ZBPROP("A_DLMERGE"), 1, 1, nullptr);
    ASSERT_NE(other, nullptr);
    // The same merge function on a definition with another code is dropped by unloading, unlike
    // the one of code 51.
    other->mergefunc = merge;
    other->computefuncname = ZBdupString("f", nullptr);
    EXPECT_EQ(ZBunloadPropCompFunctions(nullptr, nullptr, other), 1);
    EXPECT_EQ(other->mergefunc, nullptr);
    // Nothing to unload without a function name.
    ZBfree(other->computefuncname);
    // Nulled after the free, so that neither the unload nor the deletion meets a dangling name.
    other->computefuncname = nullptr;
    EXPECT_EQ(ZBunloadPropCompFunctions(nullptr, nullptr, other), 0);
    ZBdeletePropDefinition(other, nullptr);
    EXPECT_EQ(ZBunloadFunction(nullptr, "f", 0, nullptr), 0);
    EXPECT_EQ(ZBgetFunction(nullptr, "f"), nullptr);
    EXPECT_EQ(ZBgetLibrarySymbol(nullptr, "f"), nullptr);
    EXPECT_STREQ(ZBgetDlerror(), "");
}

// The loader's changes of a definition's status word leave the bits that
// other threads change meanwhile as those threads set them: the marks of
// cached special values are set and cleared without the definition's lock.
TEST_F(Loader, LoaderStateChangesKeepOtherThreadsStatusBits) {
    TmpDir dir;
    PropDefinitionP ps = ZBcreatePropDefinition(ZBPROP("E_DLSTATUS"), 1, 1, nullptr);
    ASSERT_NE(ps, nullptr);
    ps->computefuncname = ZBdupString("compute_it", nullptr);
    const std::string obj = dir.path + "/mod.so";
    write_file(obj, elf_header(3));
    ps->computefuncobjectfile = ZBdupString(obj.c_str(), nullptr);
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        PropComputeFunc fn = nullptr;
        for (int i = 0; !stop.load(std::memory_order_relaxed); i++) {
            // Loading touches the file system, so it runs in every 64th round only, while the
            // unload runs in each and keeps the status word changing.
            if (i % 64 == 0) ZBloadDynamicFunction(ps, ps->computefuncname, &fn, nullptr);
            ZBunloadPropCompFunctions(nullptr, nullptr, ps);
        }
    });
    // This thread looks for a lost bit for two seconds while the loader runs. No ASSERT may stand
    // before the join: an early return would destroy a joinable thread and terminate the process.
    const int lost = zbtest_lost_status_bit(ps, PS_MAGICDECODED, std::chrono::milliseconds(2000));
    stop = true;
    // The thread uses ps and stop by reference, so it must have ended before ps is deleted.
    loader.join();
    last_error();
    EXPECT_EQ(lost, 0);
    ZBdeletePropDefinition(ps, nullptr);
}

}  // namespace
