// Finding extension files: the order in which a scan tries files, the kinds
// of path entries, names that would leave their directory, the per-user
// cache and its lifetime, URL entries against a loopback HTTP server, the
// callbacks that read definition and filter files, and definitions found
// on demand by name.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace fs = std::filesystem;

namespace {

// The process's home and working directory are fresh scratch directories,
// set before the library first reads HOME.
struct Sandbox {
    std::string root, home, work;
    Sandbox() {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/zbautoXXXXXX";
        root = mkdtemp(tmpl);
        home = root + "/home";
        work = root + "/work";
        fs::create_directories(home);
        fs::create_directories(work);
        setenv("HOME", home.c_str(), 1);
        // Scans also search ".", so the tests need a working directory of their own. Without it
        // every expected list could pick up stray files.
        if (chdir(work.c_str()) != 0) std::abort();
    }
    ~Sandbox() {
        // The error code overload does not throw on a failed removal; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
// Built during static initialization, before main() and so before the fixture calls ZBinit.
Sandbox sandbox;

const char *kDefHeader = "# ZORBEK Property Definition by tester 12/27/2026 10:00 host\n";

// Creates the missing directories and replaces an existing file. The temporary stream is closed at
// the end of the statement, so the text is on disk when the function returns.
void write_file(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A missing file reads as an empty string, so comparing with a nonempty text also proves that the
// file exists.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The extra text is appended as it stands, so each of its lines needs its own line end.
std::string definition(const std::string &name, const std::string &extra = "") {
    return std::string(kDefHeader) + "NAME " + name + "\nVALTYPE P_INT\nATTACHMENT atom\n" +
           "DESCRIPTION found on demand\n" + extra;
}

// A callback that records every file offered and accepts from the n-th on
// (0: accepts none); an accepted file's result is 100 + its position.
struct Recorder {
    // The list keeps growing when one Recorder serves several scans, and the position used for
    // accepting counts on with it.
    std::vector<std::string> seen;
    std::vector<std::string> dirs;
    int accept_from = 0;
};

intptr_t record(const char *dir, const char *path, StringTable *table, char *, const char *,
                void *pass1, void *, void *, void *) {
    // pass1 is the Recorder that scan() hands through ZBscanAutoPath.
    auto *r = static_cast<Recorder *>(pass1);
    EXPECT_NE(table, nullptr);
    r->seen.push_back(path);
    r->dirs.push_back(dir ? dir : "(null)");
    int pos = static_cast<int>(r->seen.size());
    // Zero lets the scan go on. With accept_from 2 the first file gives 0 and the second 102, so
    // the result tells which file ended the scan.
    return r->accept_from && pos >= r->accept_from ? 100 + pos : 0;
}

// The suffix s1 is tried before s2, and a null s2 leaves a single suffix. Without out, the path
// buffer is local and lost on return; tests then look at the Recorder instead.
intptr_t scan(const std::string &list, const char *name, Recorder &r, const char *s1 = "xpd",
              const char *s2 = "prp", char *out = nullptr) {
    char buf[4096];
    return ZBscanAutoPath(list.c_str(), name, s1, s2, nullptr, 0, record, out ? out : buf, &r,
                          nullptr, nullptr, nullptr);
}

class Scan : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    void SetUp() override {
        // The counter gives each test a new directory, so no test finds the files of an earlier
        // one through its path entries.
        static int n = 0;
        dir = sandbox.root + "/case" + std::to_string(++n);
        fs::create_directories(dir);
        // Tests change these process-wide settings, so each one starts again from the same state:
        // no URL loading, cache copies good for 86400 seconds, which is one day, and no source
        // lookup.
        globcontrol.netaccess = 1;
        globcontrol.urlautoload = 0;
        globcontrol.cachelifetime = 86400;
        globcontrol.sourceautoload = 0;
    }
    void TearDown() override {
        std::error_code ec;
        // Every scan ends in the working and home directories, so a file left there, or a cache
        // below home, would turn up in the next test.
        for (auto &e : fs::directory_iterator(sandbox.work, ec)) fs::remove_all(e.path(), ec);
        for (auto &e : fs::directory_iterator(sandbox.home, ec)) fs::remove_all(e.path(), ec);
    }
    std::string dir;
};

// Each row drops the file that won the row before, so the four rows together prove the whole
// order: name as given, then lower case, first with one suffix and then with the other.
TEST_F(Scan, ClassDirectoryTriesSuffixesAndLowerCaseInOrder) {
    // Files present below /defs/FOO and the one a scan for A_FOO takes.
    const struct {
        std::vector<const char *> present;
        const char *taken;
    } cases[] = {
        {{"A_FOO.xpd", "a_foo.xpd", "A_FOO.prp", "a_foo.prp"}, "A_FOO.xpd"},
        {{"a_foo.xpd", "A_FOO.prp", "a_foo.prp"}, "a_foo.xpd"},
        {{"A_FOO.prp", "a_foo.prp"}, "A_FOO.prp"},
        {{"a_foo.prp"}, "a_foo.prp"},
    };
    int k = 0;
    for (const auto &c : cases) {
        std::string defs = dir + "/defs" + std::to_string(++k);
        for (const char *f : c.present) write_file(defs + "/FOO/" + f, "x");
        Recorder r;
        // The "#" makes the scan look below a directory named after the property without its
        // prefix, here FOO for A_FOO.
        EXPECT_EQ(scan(defs + "#", "A_FOO", r), 0);
        // The callback accepted nothing, and still only one file of the directory was offered: the
        // first match stands for the entry.
        ASSERT_EQ(r.seen.size(), 1u) << c.taken;
        EXPECT_EQ(r.seen[0], defs + "/FOO/" + c.taken);
        // The callback gets the path entry as written, "#" included.
        EXPECT_EQ(r.dirs[0], defs + "#");
    }
}

TEST_F(Scan, EntriesThenWorkingAndHomeDirectory) {
    write_file(dir + "/defs/FOO/A_FOO.xpd", "x");
    write_file(sandbox.work + "/A_FOO.xpd", "x");
    write_file(sandbox.home + "/a_foo.prp", "x");
    Recorder r;
    // With a callback that accepts nothing the scan passes through every place and returns 0, so
    // seen shows the complete order.
    EXPECT_EQ(scan(dir + "/defs#", "A_FOO", r), 0);
    ASSERT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[0], dir + "/defs/FOO/A_FOO.xpd");
    EXPECT_EQ(r.seen[1], "./A_FOO.xpd");
    EXPECT_EQ(r.seen[2], sandbox.home + "/a_foo.prp");

    // An empty list still searches "." and the home directory.
    Recorder e;
    EXPECT_EQ(scan("", "A_FOO", e), 0);
    EXPECT_EQ(e.seen, (std::vector<std::string>{"./A_FOO.xpd", sandbox.home + "/a_foo.prp"}));

    // The first accepting callback ends the scan with its result.
    Recorder a;
    a.accept_from = 2;
    // The first file is refused with 0, the second returns 100 + 2, and the file in the home
    // directory is not offered any more.
    EXPECT_EQ(scan(dir + "/defs#", "A_FOO", a), 102);
    EXPECT_EQ(a.seen.size(), 2u);
}

TEST_F(Scan, StarEntriesSuffixedNamesAndBlankNames) {
    write_file(dir + "/lib/b/myfilter.fil", "x");
    write_file(dir + "/lib/c/myfilter.fil", "x");
    write_file(dir + "/plain/myfilter.fil.fil", "x");
    write_file(dir + "/plain/myfilter.fil", "x");
    Recorder r;
    // The "*" entry searches the directories below lib. Both b and c hold the file, but only the
    // one in b is offered. In the plain directory the name already ends in the suffix, so
    // myfilter.fil is taken although myfilter.fil.fil exists too.
    EXPECT_EQ(scan(dir + "/lib*\t" + dir + "/plain", "myfilter.fil", r, "fil", nullptr), 0);
    EXPECT_EQ(r.seen, (std::vector<std::string>{dir + "/lib/b/myfilter.fil",
                                                dir + "/plain/myfilter.fil"}));
    // Blank-separated lists serve when the list holds no tab.
    Recorder b;
    EXPECT_EQ(scan(dir + "/plain " + dir + "/lib*", "myfilter", b, "fil", nullptr), 0);
    EXPECT_EQ(b.seen.size(), 2u);

    // The buffer starts with old text, so an empty string afterwards shows that the scan itself
    // cleared it, for a null name as well as for a blank one.
    char out[64] = "stale";
    Recorder n;
    EXPECT_EQ(ZBscanAutoPath(dir.c_str(), nullptr, "fil", nullptr, nullptr, 0, record, out, &n,
                             nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(out[0], '\0');
    std::strcpy(out, "stale");
    EXPECT_EQ(scan(dir, " \t", n, "fil", nullptr, out), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_TRUE(n.seen.empty());
}

TEST_F(Scan, NamesThatWouldLeaveTheirDirectoryAreRefused) {
    // Each name would reach a file outside the entry if joined as it is.
    fs::create_directories(dir + "/a/b/lib");
    // These are the files the names point to: from a/b, "lib/../../x" leads to a/x. As the targets
    // exist, an empty list means the name was refused and not merely that nothing was found.
    write_file(dir + "/a/x.xpd", "x");
    write_file(dir + "/a/A_X.xpd", "x");
    // The directories lib and A_ have to exist, or the file system could not resolve the names
    // that step through them.
    fs::create_directories(dir + "/a/b/A_");
    for (const char *name : {"lib/../../x", "libx/../../x", "A_/../../A_X", "../A_X", "A_X/.."}) {
        Recorder r;
        EXPECT_EQ(scan(dir + "/a/b", name, r), 0) << name;
        EXPECT_TRUE(r.seen.empty()) << name << " offered " << (r.seen.empty() ? "" : r.seen[0]);
    }
    // A plain library name is still found.
    write_file(dir + "/a/b/libzz.xpd", "x");
    Recorder ok;
    scan(dir + "/a/b", "libzz", ok);
    EXPECT_EQ(ok.seen, (std::vector<std::string>{dir + "/a/b/libzz.xpd"}));
}

TEST_F(Scan, StaleCacheCopiesAreDeletedFreshOnesUsed) {
    const std::string cache = sandbox.home + "/.zbcache";
    write_file(cache + "/A_FOO.xpd", "cached");
    write_file(dir + "/defs/A_FOO.xpd", "local");
    const std::string list = cache + "\t" + dir + "/defs";
    Recorder fresh;
    // The cache is the first entry of the list, so a copy that is young enough wins over the local
    // file.
    scan(list, "A_FOO", fresh);
    ASSERT_FALSE(fresh.seen.empty());
    EXPECT_EQ(fresh.seen[0], cache + "/A_FOO.xpd");

    // 90000 seconds is one hour more than the lifetime of 86400 set in SetUp().
    struct utimbuf old = {time(nullptr) - 90000, time(nullptr) - 90000};
    ASSERT_EQ(utime((cache + "/A_FOO.xpd").c_str(), &old), 0);
    Recorder stale;
    scan(list, "A_FOO", stale);
    ASSERT_FALSE(stale.seen.empty());
    // An expired copy does not end the scan: it moves on to the next entry, and the copy is gone
    // from the disk afterwards.
    EXPECT_EQ(stale.seen[0], dir + "/defs/A_FOO.xpd");
    EXPECT_FALSE(fs::exists(cache + "/A_FOO.xpd"));
}

TEST_F(Scan, CacheCopyAndPathCallback) {
    write_file(dir + "/src.txt", "payload");
    // The cached name is the last part of the second argument, here named.xpd. A blank argument,
    // as below, takes the source file's own name.
    EXPECT_EQ(ZBcacheFile((dir + "/src.txt").c_str(), "http://h/x/named.xpd"), 1);
    EXPECT_EQ(read_file(sandbox.home + "/.zbcache/named.xpd"), "payload");
    EXPECT_EQ(ZBcacheFile((dir + "/src.txt").c_str(), " "), 1);
    EXPECT_EQ(read_file(sandbox.home + "/.zbcache/src.txt"), "payload");
    struct stat st;
    ASSERT_EQ(stat((sandbox.home + "/.zbcache").c_str(), &st), 0);
    // The cache directory is open to its owner alone, and so are the files in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((sandbox.home + "/.zbcache/src.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ZBcacheFile((dir + "/missing").c_str(), nullptr), 0);
    // The last part of this name is "..", which cannot serve as a file name in the cache, so
    // nothing is copied.
    EXPECT_EQ(ZBcacheFile((dir + "/src.txt").c_str(), "a/.."), 0);

    // Copies of one name made side by side leave one whole copy.
    std::vector<std::string> bodies;
    for (int i = 0; i < 4; ++i) {
        // The bodies differ in letter and in length, from 20000 to 35000 bytes, so a file mixed
        // from two copies would equal none of them.
        bodies.push_back(std::string(20000 + 5000 * i, static_cast<char>('a' + i)));
        write_file(dir + "/body" + std::to_string(i), bodies.back());
    }
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k)
                ZBcacheFile((dir + "/body" + std::to_string(i)).c_str(), "shared.xpd");
        });
    for (auto &t : ts) t.join();
    const std::string got = read_file(sandbox.home + "/.zbcache/shared.xpd");
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), got), bodies.end());
    // The three entries are named.xpd, src.txt and shared.xpd, so the 80 side-by-side copies left
    // no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.home + "/.zbcache"), fs::directory_iterator{}), 3);

    // Without a buffer the path comes back as a new string that the caller releases with ZBfree;
    // with a buffer the result is that buffer.
    char *heap = ZBreturnFullPathname(nullptr, "/some/path", nullptr, nullptr);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap, "/some/path");
    ZBfree(heap);
    char buf[4096];
    EXPECT_EQ(ZBreturnFullPathname("d", "/p", nullptr, buf), buf);
    EXPECT_STREQ(buf, "/p");
}

TEST_F(Scan, DefinitionAndFilterCallbacks) {
    const std::string def = dir + "/A_CBDEF.xpd";
    write_file(def, definition("A_CBDEF"));
    write_file(dir + "/other.txt", "no definition\n");
    const std::string fil = dir + "/cbfilter.fil";
    write_file(fil, "# test Filter Definition by me 1/1/2026 10:00 host >>>>\n"
                    "NAME CbFilter\nOPERATOR range\nMODE simple\nPROPERTY A_ELEMENT\n"
                    "VALUE1 6\nVALUE2 8\n");
    char buf[4096] = "";
    PropDefinitionP d = ZBautoReadPropDescFile(dir.c_str(), def.c_str(), nullptr, buf);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->author.itemname, "A_CBDEF");
    EXPECT_EQ(buf, def);
    // Emptied so that the checks below can show that a refused file leaves the path buffer alone.
    buf[0] = 0;
    EXPECT_EQ(ZBautoReadPropDescFile(dir.c_str(), (dir + "/other.txt").c_str(), nullptr, buf),
              nullptr);
    // A filter file is refused by the definition reader, and further down a definition file by the
    // filter reader, so each reader accepts only its own kind.
    EXPECT_EQ(ZBautoReadPropDescFile(dir.c_str(), fil.c_str(), nullptr, buf), nullptr);
    EXPECT_EQ(buf[0], '\0');

    PropFilter *f = ZBautoReadFilterDescFile(dir.c_str(), fil.c_str(), nullptr, buf);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->author.itemname, "CbFilter");
    EXPECT_EQ(buf, fil);
    EXPECT_EQ(ZBautoReadFilterDescFile(dir.c_str(), def.c_str(), nullptr, buf), nullptr);
    ZBfreeFilter(f);

    // The module source of a file is looked up only when asked for.
    write_file(sandbox.work + "/mod_a_cbdef.c", "int x;\n");
    // The source file is already in place, so the null result comes from the switch, which SetUp()
    // turned off.
    EXPECT_EQ(ZBfindCorrespondingSource((dir + "/mod_a_cbdef.so").c_str()), nullptr);
    globcontrol.sourceautoload = 1;
    char *src = ZBfindCorrespondingSource((dir + "/mod_a_cbdef.so").c_str());
    ASSERT_NE(src, nullptr);
    // The .so file need not exist: its name with the ending .c is looked for, and here it is found
    // in the working directory.
    EXPECT_STREQ(src, "./mod_a_cbdef.c");
    ZBfree(src);
    // The same definition is read again, now with the switch on. The source matches through the
    // name: A_CBDEF leads to mod_a_cbdef.c.
    const std::string def2 = dir + "/A_CBDEF.xpd";
    PropDefinitionP d2 = ZBautoReadPropDescFile(dir.c_str(), def2.c_str(), nullptr, buf);
    ASSERT_NE(d2, nullptr);
    EXPECT_STREQ(d2->computefuncsourcefile, "./mod_a_cbdef.c");
}

TEST_F(Scan, UnknownNameLookedUpForCreationIsReadFromThePropertyPath) {
    write_file(dir + "/props/A_ONDEMAND.xpd", definition("A_ONDEMAND"));
    std::string list = dir + "/props";
    char *old = globcontrol.proppath.dirs;
    // The library is given a pointer into list and no copy is made here, so list has to stay
    // unchanged until the old pointer is put back.
    globcontrol.proppath.dirs = list.data();
    EXPECT_EQ(ZBgetPropDefinition(ZBPROP("A_ONDEMAND"), 2), nullptr);  // no autoload
    PropDefinitionP d = ZBgetPropDefinition(ZBPROP("A_ONDEMAND"), 1);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->pdescription, "found on demand");
    EXPECT_EQ(d->pobjclass, P_ATOM);
    // Once read, the definition is known, so the lookup that reads no files now finds the same
    // object.
    EXPECT_EQ(ZBgetPropDefinition(ZBPROP("A_ONDEMAND"), 2), d);
    // A name without a file stays unknown.
    EXPECT_EQ(ZBgetPropDefinition(ZBPROP("A_NOSUCHFILE"), 1), nullptr);

    // Threads asking for one new name together get one definition.
    write_file(dir + "/props/A_RACED.xpd", definition("A_RACED"));
    std::vector<PropDefinitionP> got(8, nullptr);
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&got, i] {
            ZBregisterLibraryThread();
            // Each thread writes only its own element of got, so the vector needs no lock. Library
            // calls are made between registering and unregistering the thread.
            got[i] = ZBgetPropDefinition(ZBPROP("A_RACED"), 1);
            ZBunregisterLibraryThread();
        });
    for (auto &t : ts) t.join();
    ASSERT_NE(got[0], nullptr);
    // Equal pointers and not just equal contents: the file may give rise to one definition only.
    for (PropDefinitionP p : got) EXPECT_EQ(p, got[0]);
    globcontrol.proppath.dirs = old;
}

// Unknown names whose definition files name filters are read from the
// property path while another thread reads a filter file (whose filter looks
// its property up by name): both come to an end.  Before, the name lookup
// held the database's write lock while the found file's filters were looked
// up in the filter table, and the filter file reader held the table's mutex
// while it looked the property up, so the two could wait for each other for
// ever.
TEST_F(Scan, NamesFoundOnDemandAndFilterFilesSideBySide) {
    constexpr int kRounds = 150;
    const std::string props = dir + "/props";
    for (int i = 0; i < kRounds; ++i) {
        const std::string n = "A_SIDE" + std::to_string(i);
        // The FILTER line makes the reader look up two filters while it reads the definition,
        // which is the step that can meet the other thread.
        write_file(props + "/" + n + ".xpd", definition(n, "FILTER \"heteroatom ccbond\"\n"));
    }
    const std::string filters = "# test Filter Definition by me 1/1/2026 10:00 host >>>>\n"
                                "NAME SideBySideFilter\nOPERATOR range\nMODE simple\n"
                                "PROPERTY A_ELEMENT\nVALUE1 1\nVALUE2 3\n";
    const std::string fil = dir + "/side.fil";
    write_file(fil, filters);
    char *old = globcontrol.proppath.dirs;
    std::string list = props;
    globcontrol.proppath.dirs = list.data();
    std::atomic<int> done{0}, found{0}, filterreads{0};
    std::thread names([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Each round asks for a new name, since a name already known would not lead to its
            // file any more.
            const std::string n = "A_SIDE" + std::to_string(i);
            PropDefinitionP d = ZBgetPropDefinition(ZBPROP(n.c_str()), 1);
            // A first filter that is not null shows that the names in the FILTER line were
            // resolved, not just that the file was read.
            if (d && d->pfilter[0]) found++;
        }
        done++;
    });
    std::thread filts([&] {
        for (int i = 0; i < kRounds; ++i)
            if (ZBreadFilterFile(nullptr, fil.c_str(), nullptr, nullptr) == 1) filterreads++;
        done++;
    });
    // (a reader that waits for ever cannot be joined: the process ends
    // with the failure)
    for (int waited = 0; done.load() < 2 && waited < 1200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // 1200 waits of 50 ms make up the minute. The counter reaches 2 only when both threads have
    // left their loops.
    if (done.load() < 2) {
        ADD_FAILURE() << "the readers did not end within a minute";
        std::fprintf(stderr, "the name lookup and the filter file reader wait for each other\n");
        // _Exit does not flush the stdio buffers, so the message has to be written out first.
        std::fflush(nullptr);
        // Leaving the test normally would destroy two threads that are still joinable, which calls
        // std::terminate.
        std::_Exit(1);
    }
    names.join();
    filts.join();
    globcontrol.proppath.dirs = old;
    EXPECT_EQ(found.load(), kRounds);
    EXPECT_EQ(filterreads.load(), kRounds);
    // The filter read by the other thread is still registered under its name; it is removed so
    // that later tests do not find it.
    if (PropFilter *f = ZBdecodeFilter("SideBySideFilter", 0)) ZBfreeFilter(f);
}

TEST_F(Scan, UnknownFilterIsReadFromTheFilterPath) {
    write_file(dir + "/filters/ondemandfilter.fil",
               "# test Filter Definition by me 1/1/2026 10:00 host >>>>\n"
               "NAME OnDemandFilter\nOPERATOR range\nMODE simple\nPROPERTY A_ELEMENT\n"
               "VALUE1 6\nVALUE2 8\n");
    std::string list = dir + "/filters";
    char *old = globcontrol.filterpath.dirs;
    globcontrol.filterpath.dirs = list.data();
    // With 0 only filters already known are searched, so the file is not read yet.
    EXPECT_EQ(ZBdecodeFilter("ondemandfilter", 0), nullptr);
    PropFilter *f = ZBdecodeFilter("ondemandfilter", 1);
    ASSERT_NE(f, nullptr);
    // The file is found by its lowercase name, while the filter is called what its NAME line says.
    EXPECT_STREQ(f->author.itemname, "OnDemandFilter");
    EXPECT_EQ(ZBdecodeFilter("nosuchfilterfile", 1), nullptr);
    globcontrol.filterpath.dirs = old;
    ZBfreeFilter(f);
}

/* ---- URL entries ------------------------------------------------------------------ */

// A loopback HTTP/1.0 server on an ephemeral port: answers paths from a
// table (404 otherwise) and counts the requests.
class HttpServer {
public:
    explicit HttpServer(std::initializer_list<std::pair<const std::string, std::string>> files)
        : files_(files) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname() then reads back which one, for
        // base().
        a.sin_port = 0;
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 16) != 0)
            std::abort();
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when the socket is already listening, so a client can connect as soon as
        // the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpServer() {
        stop_ = true;
        // The thread may be blocked in accept(). Shutting the socket down makes that call fail,
        // serve() leaves its loop, and the join below can end.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return count_.load(); }
    std::vector<std::string> paths() {
        // The server thread may be appending at this moment, so a copy is made under the lock.
        std::lock_guard<std::mutex> g(mux_);
        return paths_;
    }

private:
    void serve() {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            std::string req;
            char buf[1024];
            // A request may arrive in several pieces; the blank line marks the end of its header.
            // Reading also stops when the client closes or an error occurs.
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string path;
            // The first word is the method, which the second overwrites: "GET /defs/a_foo.xpd
            // HTTP/1.0" leaves /defs/a_foo.xpd.
            std::istringstream(req) >> path >> path;
            {
                std::lock_guard<std::mutex> g(mux_);
                paths_.push_back(path);
            }
            // Path and count are recorded before the reply is sent, so a test that has its answer
            // also sees its request counted.
            count_++;
            auto it = files_.find(path);
            // No length is sent: the end of the body is the closing of the connection below. The
            // table needs no lock, as it does not change after construction.
            std::string reply = it == files_.end()
                                    ? "HTTP/1.0 404 Not Found\r\n\r\nnothing"
                                    : "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + it->second;
            // A client that has already hung up would otherwise raise SIGPIPE and end the test
            // process.
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    std::map<std::string, std::string> files_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::mutex mux_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

TEST_F(Scan, UrlEntriesNeedBothSettings) {
    HttpServer srv({{"/defs/a_foo.xpd", "remote"}});
    Recorder r;
    // Three scans share one Recorder: neither setting on, then only netaccess at 2, then only
    // urlautoload. The server would have the file, so zero requests shows that each setting alone
    // is not enough.
    EXPECT_EQ(scan(srv.base() + "/defs", "A_FOO", r), 0);
    globcontrol.netaccess = 2;
    EXPECT_EQ(scan(srv.base() + "/defs", "A_FOO", r), 0);
    globcontrol.netaccess = 1;
    globcontrol.urlautoload = 1;
    EXPECT_EQ(scan(srv.base() + "/defs", "A_FOO", r), 0);
    EXPECT_EQ(srv.requests(), 0);
    EXPECT_TRUE(r.seen.empty());
}

TEST_F(Scan, UrlEntryFetchesIntoTheCache) {
    // The query is part of the key, since the server compares the whole request path.
    HttpServer srv({{"/defs/a_foo.xpd", "remote definition"}, {"/q?id=A_FOO", "direct"}});
    globcontrol.netaccess = 2;
    globcontrol.urlautoload = 1;
    Recorder r;
    r.accept_from = 1;
    EXPECT_EQ(scan(srv.base() + "/defs", "A_FOO", r), 101);
    ASSERT_EQ(r.seen.size(), 1u);
    // The callback is told the URL entry as the directory, but the path it gets is the local copy
    // in the cache.
    EXPECT_EQ(r.dirs[0], srv.base() + "/defs");
    const std::string cached = sandbox.home + "/.zbcache/a_foo.xpd";
    EXPECT_EQ(r.seen[0], cached);
    EXPECT_EQ(read_file(cached), "remote definition");
    struct stat st;
    ASSERT_EQ(stat((sandbox.home + "/.zbcache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(cached.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One request only: the first name tried is the lowercase one with the first suffix, and it
    // succeeds.
    EXPECT_EQ(srv.paths(), (std::vector<std::string>{"/defs/a_foo.xpd"}));

    // An entry ending in "=" is asked once with the bare name, and the
    // answer is not cached.
    Recorder d;
    d.accept_from = 1;
    EXPECT_EQ(scan(srv.base() + "/q?id=", "A_FOO", d), 101);
    ASSERT_EQ(d.seen.size(), 1u);
    EXPECT_EQ(read_file(d.seen[0]), "direct");
    EXPECT_FALSE(fs::exists(sandbox.home + "/.zbcache/A_FOO"));
    EXPECT_EQ(srv.requests(), 2);
    // The answer lies in a temporary file outside the cache that the scan leaves behind, so the
    // test deletes it.
    unlink(d.seen[0].c_str());
}

TEST_F(Scan, NotFoundMovesOnAndOtherSchemesAreNotFetched) {
    HttpServer srv{};
    globcontrol.netaccess = 2;
    globcontrol.urlautoload = 1;
    write_file(dir + "/local/A_FOO.prp", "x");
    write_file(dir + "/viafile/A_FOO.xpd", "x");
    Recorder r;
    r.accept_from = 1;
    // The directory behind the file entry holds a matching file that the Recorder would accept, so
    // its absence from seen proves that the entry was skipped.
    const std::string list =
        "file://" + dir + "/viafile\tftp://127.0.0.1:1/defs\t" + srv.base() + "/defs\t" + dir + "/local";
    EXPECT_EQ(scan(list, "A_FOO", r), 101);
    EXPECT_EQ(r.seen, (std::vector<std::string>{dir + "/local/A_FOO.prp"}));
    // For URL entries the first suffix is asked in lower case and the second with the name as
    // given. Both get 404, and the scan goes on to the local directory.
    EXPECT_EQ(srv.paths(), (std::vector<std::string>{"/defs/a_foo.xpd", "/defs/A_FOO.prp"}));
}

TEST_F(Scan, FetchedDefinitionsNameNoHostLogOrObjectFile) {
    HttpServer srv({{"/defs/a_remote.xpd",
                     definition("A_REMOTE", "HOST evil.example\nPORT 99\nLOGFILE /tmp/zb_remote_log\n"
                                            "OBJECT /tmp/evil.so\n")}});
    globcontrol.netaccess = 2;
    globcontrol.urlautoload = 1;
    std::string list = srv.base() + "/defs";
    char *old = globcontrol.proppath.dirs;
    globcontrol.proppath.dirs = list.data();
    PropDefinitionP d = ZBgetPropDefinition(ZBPROP("A_REMOTE"), 1);
    // Restored before the first assertion, because a failing ASSERT returns at once and the
    // library would keep a pointer into the local list.
    globcontrol.proppath.dirs = old;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->pdescription, "found on demand");
    // The file sets all four fields, yet they are empty after a fetch, while the description came
    // through: the definition is accepted without them.
    EXPECT_EQ(d->host, nullptr);
    EXPECT_EQ(d->port, 0);
    EXPECT_EQ(d->plogfile, nullptr);
    EXPECT_EQ(d->computefuncobjectfile, nullptr);

    // The same definition read from a local file keeps them.
    write_file(dir + "/A_LOCALHOST.xpd", definition("A_LOCALHOST", "HOST db.example\n"));
    char buf[4096];
    PropDefinitionP l =
        ZBautoReadPropDescFile(dir.c_str(), (dir + "/A_LOCALHOST.xpd").c_str(), nullptr, buf);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->host, "db.example");
}

TEST_F(Scan, FetchReportsStatusAndKeepsTheBody) {
    HttpServer srv({{"/x.txt", "body text"}});
    // Receives the name of the local file that holds the body, as its entry 0.
    StringTable *t = ZBcreateStringTable(nullptr);
    int status = 0;
    // The return value tells whether the fetch worked, 0 for success; the HTTP status comes back
    // separately through the pointer.
    EXPECT_EQ(ZBfetchURL((srv.base() + "/x.txt").c_str(), nullptr, nullptr, 0, 3, 0, nullptr,
                         nullptr, 10, &status, t),
              0);
    EXPECT_EQ(status, 200);
    ASSERT_NE(ZBgetStringTableString(t, 0), nullptr);
    EXPECT_EQ(read_file(ZBgetStringTableString(t, 0)), "body text");
    // The name is owned by the table, so the file has to be deleted before the table is freed.
    unlink(ZBgetStringTableString(t, 0));
    ZBfreeStringTable(t);
    // A 404 gives result 7, the same as a missing local file below. The table may be null when the
    // body is not wanted.
    EXPECT_EQ(ZBfetchURL((srv.base() + "/none").c_str(), nullptr, nullptr, 0, 3, 0, nullptr,
                         nullptr, 10, &status, nullptr),
              7);
    EXPECT_EQ(status, 404);
    // Local file URLs are read as files (a missing one is not found); a
    // line end in a URL is refused before anything connects.
    EXPECT_EQ(ZBfetchURL("file:///nonexistent-zb-dir/x", nullptr, nullptr, 0, 3, 0, nullptr, nullptr,
                         10, &status, nullptr),
              7);
    // A scheme the library does not handle has its own result, 4, different from the 5 for a
    // malformed URL below.
    EXPECT_EQ(ZBfetchURL("gopher2://127.0.0.1:1/x", nullptr, nullptr, 0, 3, 0, nullptr, nullptr, 10,
                         &status, nullptr),
              4);
    EXPECT_EQ(ZBfetchURL("http://127.0.0.1:1/x\r\nHost: y", nullptr, nullptr, 0, 3, 0, nullptr,
                         nullptr, 10, &status, nullptr),
              5);
}

}  // namespace
