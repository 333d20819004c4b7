// Entries that read text from outside short of memory: each copies or
// splits its input in containers, and a failed allocation must come back
// as the entry's failure (error 1), never as a C++ exception through the
// C interface (one would end a host written in C).  Each call runs in a
// child process with the heap's free room taken up and the address space
// held to a margin over what is mapped.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "zorbek.h"
#include "zb_memlimit.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library(zbtest::Net::kOff);

// The child's exit status: 0 the call succeeded (or gave an answer that is
// no failure), 1 it failed with error 1, 2 it failed with another error or
// none, 3 an exception left it.
int run_limited(const std::function<bool()> &call, long margin) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        zbtest::hold_to(margin);
        ZBresetError(-1);
        int status = 0;
        try {
            if (!call()) status = ZBgetLastError(0, nullptr, 0) == 1 ? 1 : 2;
        } catch (...) {
            status = 3;
        }
        _exit(status);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

int entry_file_list_callback(const char *entry, char *buf, void *, void *) {
    std::snprintf(buf, 4096, "%s", entry);
    return 1;
}

TEST(EntryExceptions, ATextEntryShortOfMemoryKeepsTheExceptionInside) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    ASSERT_TRUE(library_started);
    // (text long enough that no margin below holds a copy of it)
    const std::string word(8 << 20, 'a');
    const std::string url = "http://host.example/" + word + "/file.html";
    const std::string email = word + "@example.com";
    const std::string list = word + " " + word;
    PropValue text;
    std::memset(&text, 0, sizeof text);
    ASSERT_TRUE(ZBsetString(&text.S, url.c_str(), 0, nullptr));
    WWWData base;
    ZBinitWWWData(&base, nullptr);
    ASSERT_EQ(ZBsplitURL(&base, url.c_str()), 1);
    struct Case {
        const char *name;
        std::function<bool()> call;
    } cases[] = {
        {"ZBsplitURL", [&] {
             WWWData w;
             ZBinitWWWData(&w, nullptr);
             return ZBsplitURL(&w, url.c_str()) == 1;
         }},
        // (a relative directory joined below the base's long one)
        {"ZBmergeURL", [&] {
             WWWData w;
             ZBinitWWWData(&w, nullptr);
             w.dir = const_cast<char *>("sub");
             w.file = const_cast<char *>("page.html");
             return ZBmergeURL(&base, &w) == 1;
         }},
        // (answers, not failures: only the exception counts)
        {"ZBlooksLikeEmail", [&] { return ZBlooksLikeEmail(email.c_str()) >= 0; }},
        {"ZBdupFileList", [&] {
             char *s = ZBdupFileList(list.c_str());
             ZBfree(s);
             return s != nullptr;
         }},
        {"ZBexpandFileList", [&] {
             char *s = ZBexpandFileList(list.c_str(), entry_file_list_callback, nullptr, nullptr);
             ZBfree(s);
             return s != nullptr;
         }},
        {"ZBdecodeComparisonMode", [&] { return ZBdecodeComparisonMode(word.c_str(), 1, 1) >= OP_UNDEFINED; }},
        {"ZBdecodeColor", [&] { return ZBdecodeColor(word.c_str(), nullptr, nullptr, nullptr, nullptr) >= 0; }},
        {"ZBdecodeValueType", [&] { return ZBdecodeValueType(word.c_str(), 0) >= -1; }},
        // (a piece of a path value, cut out of a copy of the whole)
        {"ZBstringStringOutput", [&] {
             char buf[64];
             size_t len = 1;
             const int r = ZBstringStringOutput(buf, sizeof buf, &text, 0, 0, nullptr, 0, nullptr, -5, &len);
             return r == 1 || (len == 0 && buf[0] == 0);
         }},
    };
    // the extension and action tables, loaded at their first look-up from
    // files of many long entries (more than the table holds: the look-ups
    // ask for the last entry that fits)
    char types[] = "/tmp/zbmimeXXXXXX";
    const int tfd = mkstemp(types);
    ASSERT_GE(tfd, 0);
    if (FILE *f = fdopen(tfd, "w")) {
        for (int i = 0; i < 2000; i++)
            std::fprintf(f, "application/x-entry-type-number-%d extension-number-%d-a extension-%d-b\n", i, i, i);
        std::fclose(f);
    }
    char actions[] = "/tmp/zbmailcapXXXXXX";
    const int afd = mkstemp(actions);
    ASSERT_GE(afd, 0);
    if (FILE *f = fdopen(afd, "w")) {
        for (int i = 0; i < 2000; i++)
            std::fprintf(f, "application/x-entry-type-number-%d; entry-viewer-number-%d %%s\n", i, i);
        std::fclose(f);
    }
    setenv("MIMETYPES", types, 1);
    setenv("MAILCAP", actions, 1);
    for (const Case &c :
         {Case{"ZBgetMimeType",
               [] {
                   const char *t = ZBgetMimeType("extension-249-b");
                   return t && std::strcmp(t, "application/x-entry-type-number-249") == 0;
               }},
          Case{"ZBgetMimeAction", [] {
                   const char *a = ZBgetMimeAction("application/x-entry-type-number-249");
                   return a && std::strcmp(a, "entry-viewer-number-249 %s") == 0;
               }}}) {
        // short of memory: the answer or error 1; with room to load: the answer
        for (long kb : {0L, 4L, 64L, 4096L}) {
            const int status = run_limited(c.call, kb << 10);
            if (kb == 4096)
                EXPECT_EQ(status, 0) << c.name << " with " << kb << " KiB more";
            else
                EXPECT_TRUE(status == 0 || status == 1) << c.name << " with " << kb << " KiB more: status " << status;
        }
    }
    unsetenv("MIMETYPES");
    unsetenv("MAILCAP");
    unlink(types);
    unlink(actions);
    for (const Case &c : cases) {
        for (long kb : {0L, 64L, 1024L, 4096L}) {
            const int status = run_limited(c.call, kb << 10);
            EXPECT_TRUE(status == 0 || status == 1) << c.name << " with " << kb << " KiB more: status " << status;
        }
    }
    ZBfreeWWWData(&base);
    ZBfreePropValue(&text, P_STRING, nullptr, nullptr);
}

}  // namespace
