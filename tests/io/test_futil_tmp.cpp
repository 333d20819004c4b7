// Looking files up along directory lists; deleting listed temporary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {
// A directory that another user swaps for a link as soon as its name has
// been resolved: the next resolution of this name does it (once).
std::string swap_dir, swap_link_to;
}  // namespace

// This test program stands in front of the C library's path resolution, so
// that the swap happens between the resolution and the deletion.
extern "C" char *realpath(const char *path, char *resolved) noexcept {
    using Real = char *(*)(const char *, char *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "realpath"));
    char *out = real(path, resolved);
    if (out && !swap_dir.empty() && swap_dir == path) {
        const std::string dir = swap_dir;
        swap_dir.clear();
        if (rename(dir.c_str(), (dir + ".moved").c_str()) == 0) (void)!symlink(swap_link_to.c_str(), dir.c_str());
    }
    return out;
}

namespace {
bool exists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}
void touch(const std::string &p) {
    FILE *f = fopen(p.c_str(), "w");
    if (f) fclose(f);
}
}  // namespace

TEST(FindSimpleFile, NameThenEachDirectory) {
    char d1[] = "/tmp/zbfind1XXXXXX", d2[] = "/tmp/zbfind2XXXXXX";
    ASSERT_TRUE(mkdtemp(d1) && mkdtemp(d2));
    touch(std::string(d2) + "/target.txt");
    std::string dirs = std::string(d1) + ":" + d2;
    char buf[4097];
    EXPECT_EQ(ZBfindSimpleFile("target.txt", dirs.c_str(), ":", R_OK, 4096, buf), buf);
    EXPECT_EQ(std::string(buf), std::string(d2) + "/target.txt");
    char *heap = ZBfindSimpleFile("target.txt", dirs.c_str(), ":;", R_OK, 0, NULL);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(std::string(heap), std::string(d2) + "/target.txt");
    ZBfree(heap);
    EXPECT_EQ(ZBfindSimpleFile("target.txt", d2, NULL, R_OK, 0, buf), buf);
    EXPECT_EQ(ZBfindSimpleFile("target.txt", dirs.c_str(), NULL, R_OK, 0, buf), nullptr);
    EXPECT_EQ(ZBfindSimpleFile("  ", dirs.c_str(), ":", R_OK, 0, buf), nullptr);
    EXPECT_EQ(ZBfindSimpleFile("missing", dirs.c_str(), ":", R_OK, 0, buf), nullptr);
    std::string full = std::string(d2) + "/target.txt";
    EXPECT_EQ(ZBfindSimpleFile(full.c_str(), NULL, NULL, R_OK, 0, buf), buf);
    unlink(full.c_str());
    rmdir(d1);
    rmdir(d2);
}

TEST(TmpFiles, RecognisedNames) {
    EXPECT_EQ(ZBfileIsTmpFile("/tmp/x"), 1);
    EXPECT_EQ(ZBfileIsTmpFile("/var/tmp/x"), 1);
    EXPECT_EQ(ZBfileIsTmpFile("/etc/passwd"), 0);
    EXPECT_EQ(ZBfileIsTmpFile(""), 0);
    EXPECT_EQ(ZBfileIsTmpFile("   "), 0);
    EXPECT_EQ(ZBfileIsTmpFile(NULL), 0);
    EXPECT_EQ(ZBfileIsTmpFile("/tmpfoo"), 0);
}

TEST(TmpFiles, ClearingDeletesOnlyRegularFilesInTheTemporaryDirectory) {
    char d[] = "/tmp/zbclearXXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    char outside[] = "/var/tmp/zbkeepXXXXXX";
    int fd = mkstemp(outside);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string plain = std::string(d) + "/plain";
    std::string link = std::string(d) + "/link";
    std::string sub = std::string(d) + "/sub";
    std::string target = std::string(d) + "/target";
    touch(plain);
    touch(target);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    mkdir(sub.c_str(), 0700);
    // a home-made file outside the temporary directories, reached by "..":
    // in the working directory, or in the home directory when the checkout
    // itself lies in a temporary directory
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string keepdir = cwd;
    if (ZBfileIsTmpFile((keepdir + "/x").c_str())) keepdir = getenv("HOME") ? getenv("HOME") : "";
    ASSERT_FALSE(keepdir.empty() || ZBfileIsTmpFile((keepdir + "/x").c_str()))
        << "no folder outside the temporary directories for the kept file";
    std::string homename = keepdir + "/zbclear-keepXXXXXX";
    std::vector<char> home(homename.begin(), homename.end());
    home.push_back('\0');
    fd = mkstemp(home.data());
    ASSERT_GE(fd, 0);
    close(fd);
    std::string escape = std::string("/tmp/..") + home.data();
    std::string list = plain + ", " + link + ";" + sub + ":" + escape + " /etc/hostname";
    char *text = static_cast<char *>(ZBmalloc(list.size() + 1));
    std::memcpy(text, list.c_str(), list.size() + 1);
    ZBclearFileList(&text, 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_FALSE(exists(plain));  // deleted
    EXPECT_TRUE(exists(link));    // a link is never followed or removed
    EXPECT_TRUE(exists(target));
    EXPECT_TRUE(exists(sub));     // not a regular file
    EXPECT_TRUE(exists(home.data()));  // resolves outside the temporary directories
    unlink(home.data());
    unlink(link.c_str());
    unlink(target.c_str());
    rmdir(sub.c_str());
    rmdir(d);
    unlink(outside);
    char *none = NULL;
    ZBclearFileList(&none, 1);
    ZBclearFileList(NULL, 0);
}

// A part of a listed file's directory swapped for a link after its path
// was resolved and checked (to a directory inside the temporary directory
// or not): the link is not followed, so the file of the same name in the
// link's target stays; the listed file stays too.
TEST(TmpFiles, ClearingNeverFollowsADirectorySwappedForALink) {
    char d[] = "/tmp/zbswapXXXXXX", other[] = "/tmp/zbotherXXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    ASSERT_NE(mkdtemp(other), nullptr);
    const std::string sub = std::string(d) + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const std::string listed = sub + "/data.tmp", victim = std::string(other) + "/data.tmp";
    touch(listed);
    touch(victim);
    swap_dir = sub;
    swap_link_to = other;
    char *text = static_cast<char *>(ZBmalloc(listed.size() + 1));
    std::memcpy(text, listed.c_str(), listed.size() + 1);
    ZBclearFileList(&text, 1);
    EXPECT_TRUE(swap_dir.empty()) << "the directory was not resolved";
    struct stat st;
    EXPECT_EQ(lstat(sub.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(exists(victim));  // not reached through the link
    EXPECT_TRUE(exists(sub + ".moved/data.tmp"));
    unlink((sub + ".moved/data.tmp").c_str());
    rmdir((sub + ".moved").c_str());
    unlink(sub.c_str());
    unlink(victim.c_str());
    rmdir(other);
    rmdir(d);
}

// A copied file list names its own links of the temporary files; an entry
// that cannot be linked (a directory) fails the copy whole, with the links
// already made removed, not a shorter list.
TEST(TmpFiles, CopiedListLinksEveryEntryOrFails) {
    const char *tmp = ZBgetCurrentTmpDir(nullptr);
    ASSERT_NE(tmp, nullptr);
    std::string file = std::string(tmp) + "/zbdupXXXXXX";
    std::string dir = std::string(tmp) + "/zbdupdXXXXXX";
    const int fd = mkstemp(&file[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    auto links = [&file] {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_nlink) : -1L;
    };
    // the list as given, the second entry a directory
    const std::string whole = file + " /etc/hosts", broken = file + " " + dir + " /etc/hosts";
    char *copy = ZBdupFileList(whole.c_str());
    ASSERT_NE(copy, nullptr);
    const std::string got = copy;
    EXPECT_EQ(links(), 2);
    EXPECT_EQ(got.substr(got.find(' ')), " /etc/hosts") << got;
    EXPECT_NE(got.substr(0, got.find(' ')), file) << got;
    ZBclearFileList(&copy, 1);
    EXPECT_EQ(links(), 1);
    zbtest_last_error();
    copy = ZBdupFileList(broken.c_str());
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(zbtest_last_error(), 323);
    EXPECT_EQ(links(), 1);  // the link made for the first entry is gone
    ZBclearFileList(&copy, 1);
    unlink(file.c_str());
    rmdir(dir.c_str());
}
