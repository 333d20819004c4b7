// Paths: expansion, DOS forms, search-path lists, joining, file names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// A scratch tree with a home directory; HOME points there (with a trailing
// "/", which the home-directory cache removes) before any test runs.
std::string g_root;

// gtest runs SetUp before the first test and TearDown after the last, so the tests share one tree
// through g_root. HOME has to be set this early because the library keeps the home directory once
// it has found it.
class PathEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Under /tmp, whose path holds no blank (the path lists below are
        // blank-separated, and a checkout's path may hold one); the library's
        // temporary directory, whose paths strpathcat leaves as joined, is
        // a folder of the tree that holds no other path.
        char tmpl[] = "/tmp/zbpathsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Results are compared with canonical paths, so g_root must not contain a symbolic link,
        // which /tmp is on some systems. realpath allocates its result here, hence the free.
        char *abs = realpath(tmpl, nullptr);
        ASSERT_NE(abs, nullptr);
        g_root = abs;
        free(abs);
        for (const char *d : {"/home", "/home/a", "/opt", "/opt/y", "/data", "/tmp"})
            mkdir((g_root + d).c_str(), 0755);
        setenv("HOME", (g_root + "/home/").c_str(), 1);
        setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
        unsetenv("NO_SUCH_VARIABLE");
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + g_root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
};
// The static initialiser registers the environment before main starts the tests. gtest takes
// ownership and deletes the object, so nothing here may free it.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new PathEnvironment);

std::string resolve(const char *path) {
    char buf[4096];
    strresolve(buf, sizeof buf, path);
    return buf;
}

TEST(Paths, HomeDirectoryIsCachedWithoutTrailingSlash) {
    EXPECT_EQ(std::string(ZBgetHomeDirectory()), g_root + "/home");
}

TEST(Paths, StrresolveExpandsHomeVariablesAndDosForms) {
    const std::string home = g_root + "/home";
    // An unset variable, or a "$" with no name after it, empties the whole result and not just its
    // own part. An unknown user after "~" leaves the text as it was.
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        {"~/.zbcache", home + "/.zbcache"},
        {"~", home},
        {"$HOME/x", home + "/x"},
        {"$NO_SUCH_VARIABLE/x", ""},
        {"price$/x", ""},
        {"C:\\data\\file", "/c/data/file"},
        {"~no_such_user_zb/x", "~no_such_user_zb/x"},
        {"plain/path", "plain/path"},
    };
    for (const Case &c : cases) EXPECT_EQ(resolve(c.in), c.out) << c.in;
    char buf[4096];
    EXPECT_EQ(strresolve(buf, sizeof buf, nullptr), nullptr);
    EXPECT_STREQ(buf, "");
    char small[6];
    strresolve(small, sizeof small, "abcdefgh");
    EXPECT_STREQ(small, "abcde");
}

TEST(Paths, StrresolveUsesGlobalDirectoriesAndJoinsSlashes) {
    // The global directories are borrowed for this test and put back below. The checks are EXPECT,
    // not ASSERT, because an early return would leave globcontrol pointing at the local arrays.
    char *saved_data = globcontrol.datapath, *saved_os = globcontrol.platform;
    char data[] = "/srv/data", os[] = "linux";
    globcontrol.datapath = data;
    globcontrol.platform = os;
    EXPECT_EQ(resolve("$DATADIR/props"), "/srv/data/props");
    EXPECT_EQ(resolve("/opt/$DATADIR"), "/opt/srv/data");
    EXPECT_EQ(resolve("OBJ/$OS"), "OBJ/linux");
    globcontrol.datapath = nullptr;
    EXPECT_EQ(resolve("$DATADIR/props"), "");
    globcontrol.datapath = saved_data;
    globcontrol.platform = saved_os;
    setenv("ZB_TEST_VAR", "val", 1);
    // The underscores belong to the variable's name, while the "." ends it.
    EXPECT_EQ(resolve("a$ZB_TEST_VAR.b"), "aval.b");
}

TEST(Paths, NativePath) {
    char buf[64];
    EXPECT_STREQ(ZBnativePath(buf, "z:\\x"), "z:/x");
    // The drive N: turns into the directory /n, while O: and z: keep their drive form and only
    // have their slashes turned. A URL and a lone backslash stay unchanged.
    EXPECT_STREQ(ZBnativePath(buf, "N:\\a\\b"), "/n/a/b");
    EXPECT_STREQ(ZBnativePath(buf, "O:\\a"), "O:/a");
    EXPECT_STREQ(ZBnativePath(buf, "\\"), "\\");
    EXPECT_STREQ(ZBnativePath(buf, "http://h/a\\b"), "http://h/a\\b");
    // Source and target may be the same buffer: "C:\" and "/c/" are both three characters long, so
    // the text does not grow.
    strcpy(buf, "C:\\in\\place");
    EXPECT_STREQ(ZBnativePath(buf, buf), "/c/in/place");
}

TEST(Paths, ResolvePathListDropsDuplicatesAndMissingEntries) {
    char buf[4096];
    std::string list = "~/a " + g_root + "/opt " + g_root + "/opt " + g_root +
                       "/nonexistent http://example.org/x " + g_root + "/opt/../opt/y/* " +
                       g_root + "/missing/* ~nobody_zb_x/y";
    ZBresolvePathList(buf, sizeof buf, list.c_str(), 1);
    EXPECT_EQ(std::string(buf), g_root + "/home/a\t" + g_root + "/opt\thttp://example.org/x\t" +
                                    g_root + "/opt/y/*\t~nobody_zb_x/y");
    // Without the check only duplicates and empty expansions go.
    list = "/nonexistent-a $NO_SUCH_VARIABLE /nonexistent-a ";
    ZBresolvePathList(buf, sizeof buf, list.c_str(), 0);
    EXPECT_STREQ(buf, "/nonexistent-a");
    ZBresolvePathList(buf, sizeof buf, "$NO_SUCH_VARIABLE", 1);
    EXPECT_STREQ(buf, "");
    ZBresolvePathList(buf, sizeof buf, nullptr, 1);
    EXPECT_STREQ(buf, "");
    // "/abcdef", a tab, "/ghijklmn" and the terminator need 18 bytes. The entry that does not fit
    // in 12 is left out whole, not cut.
    char small[12];
    ZBresolvePathList(small, sizeof small, "/abcdef /ghijklmn", 0);
    EXPECT_STREQ(small, "/abcdef");
}

TEST(Paths, DirectoryTurnsAndLevels) {
    // A ".." is removed together with the directory before it, provided the path is absolute, that
    // directory has a name and something follows. "/a/../../b" loses one pair and keeps the "..",
    // which has no directory left to cancel.
    struct Turn {
        const char *in, *out;
        int removed;
    } turns[] = {
        {"/a/b/../c", "/a/c", 1},       {"/a/b/c/../../d", "/a/d", 1},
        {"/../x", "/../x", 0},          {"a/../b", "a/../b", 0},
        {"/a/../../b", "/../b", 1},     {"/a//../b", "/a//../b", 0},
        {"/a/b/..", "/a/b/..", 0},
    };
    for (const Turn &t : turns) {
        char buf[64];
        strcpy(buf, t.in);
        EXPECT_EQ(ZBremoveDirectoryTurns(buf), t.removed) << t.in;
        EXPECT_STREQ(buf, t.out) << t.in;
    }
    struct Level {
        const char *in, *out;
    } levels[] = {{"/a/b/", "/a"}, {"/a", "/"}, {"abc", "/"}, {"/a/b", "/a"},
                  {"a/b", "a"},    {"/", "/"},  {"", ""}};
    for (const Level &l : levels) {
        char buf[64];
        strcpy(buf, l.in);
        EXPECT_STREQ(ZBremoveDirLevel(buf), l.out) << l.in;
    }
}

TEST(Paths, StrpathcatKeepsSpecialNamesAndCanonicalises) {
    char buf[4096];
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string opt = g_root + "/opt", optslash = g_root + "/opt/",
                      turned = g_root + "/opt/../opt/y";
    // Pipes, stdin and URLs ignore the directory. A ".." is resolved where the path exists, so
    // "/no/such/../file" comes back as given. With a null or empty directory a relative name is
    // joined to the working directory.
    struct Case {
        const char *dir, *name;
        std::string out;
    } cases[] = {
        {"/x", "|gzip -dc f", "|gzip -dc f"},
        {"/x", "stdin", "stdin"},
        {"/x", "http://h/p", "http://h/p"},
        {nullptr, turned.c_str(), g_root + "/opt/y"},
        {nullptr, "/no/such/../file", "/no/such/../file"},
        {opt.c_str(), "y", g_root + "/opt/y"},
        {optslash.c_str(), "../data", g_root + "/data"},
        {"/no/such", "f", "/no/such/f"},
        {nullptr, "no-such-file-zb", std::string(cwd) + "/no-such-file-zb"},
        {"", "no-such-file-zb", std::string(cwd) + "/no-such-file-zb"},
    };
    for (const Case &c : cases) {
        strpathcat(buf, sizeof buf, c.dir, c.name);
        // Streaming a null char pointer is undefined, so the message needs a substitute text.
        EXPECT_EQ(std::string(buf), c.out) << (c.dir ? c.dir : "(null)") << " + " << c.name;
    }
    // Joined paths inside the temporary directory stay as joined.
    const char *tmp = ZBgetCurrentTmpDir(nullptr);
    ASSERT_NE(tmp, nullptr);
    strpathcat(buf, sizeof buf, tmp, "a/../b");
    EXPECT_EQ(std::string(buf), std::string(tmp) + "/a/../b");
}

TEST(Paths, FileNames) {
    char buf[64];
    // A dot in the directory part does not start a suffix, and the new suffix may come with or
    // without its own dot.
    EXPECT_STREQ(ZBreplaceFileSuffix(buf, sizeof buf, "dir.v2/file.mol", "sdf"), "dir.v2/file.sdf");
    EXPECT_STREQ(ZBreplaceFileSuffix(buf, sizeof buf, "dir.v2/file", ".sdf"), "dir.v2/file.sdf");
    EXPECT_STREQ(ZBreplaceFileSuffix(buf, sizeof buf, nullptr, "gz"), ".gz");
    EXPECT_STREQ(ZBreplaceFileSuffix(buf, 8, "abcdef.x", "sdf"), "abcdef.");
    EXPECT_EQ(suffix("a.b/c"), nullptr);
    EXPECT_STREQ(suffix("x.tar.gz"), "gz");
    EXPECT_EQ(suffix(nullptr), nullptr);
    EXPECT_STREQ(strbasename("/a/b.c"), "b.c");
    EXPECT_STREQ(strbasename("b"), "b");
    strcpy(buf, "d.x/f.tar.gz");
    EXPECT_STREQ(ZBdeleteFileSuffix(buf), "d.x/f.tar");
    strcpy(buf, "d.x/f");
    EXPECT_STREQ(ZBdeleteFileSuffix(buf), "d.x/f");
    strcpy(buf, "");
    EXPECT_STREQ(addpathsep(buf), "/");
    EXPECT_STREQ(addpathsep(buf), "/");
    strcpy(buf, "/a");
    EXPECT_STREQ(addpathsep(buf), "/a/");
    EXPECT_EQ(ZBfileNameIsFullPath("/x"), 1);
    EXPECT_EQ(ZBfileNameIsFullPath("|cmd"), 1);
    EXPECT_EQ(ZBfileNameIsFullPath("x/y"), 0);
    EXPECT_EQ(fnamefragcheck("/data/Water.mol", "water"), 1);
    EXPECT_EQ(fnamefragcheck("/data/waterfall.mol", "water"), 0);
    EXPECT_EQ(fnamefragcheck("/data/water", "WATER"), 1);
    EXPECT_EQ(fnamefragcheck("/water/x.mol", "water"), 0);
    EXPECT_EQ(fnamefragcheck(nullptr, "water"), 0);
}

// With HOME "/" the home directory is the empty text, looked up again on
// every call; those calls must not rewrite the text that other threads are
// reading ("~/x" read as "//x" for a moment).  Run in a fresh process, whose
// cache is still empty.
void home_of_root_read_by_threads() {
    setenv("HOME", "/", 1);
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; k++)
        threads.emplace_back([&] {
            char buf[64];
            for (int i = 0; i < 200000 && !stop; i++) {
                // An empty home followed by "/x" must give "/x" on each round. The buffer belongs
                // to the thread, so a wrong text can come only from shared state inside the
                // library.
                strresolve(buf, sizeof buf, "~/x");
                if (std::strcmp(buf, "/x") != 0) wrong++;
                if (ZBgetHomeDirectory()[0] != 0) wrong++;
            }
        });
    for (std::thread &t : threads) t.join();
    // The exit code carries the verdict to EXPECT_EXIT. _exit skips the exit handlers and static
    // destructors of the test program.
    _exit(wrong ? 1 : 0);
}

TEST(Paths, HomeOfRootIsNotRewrittenUnderReaders) {
    // The "threadsafe" style starts the test program anew for the child, whereas a plain fork
    // would inherit the home directory cached by earlier tests. The style is a global flag, so it
    // is put back for later tests.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(home_of_root_read_by_threads(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
