// The MIME table from mime.types and mailcap fixtures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// Returns the full path, so the caller can put it into a search list and delete the file at the
// end.
std::string write_fixture(const std::string &dir, const char *name, const char *text) {
    const std::string path = dir + "/" + name;
    FILE *fp = fopen(path.c_str(), "w");
    fputs(text, fp);
    fclose(fp);
    return path;
}

// The table loads once per process, so one test sets the files up and
// asks for an action first.
TEST(MimeTable, TypesExtensionsAndActions) {
    // This has to be a writable array, because mkdtemp replaces the six X in place. The name is
    // copied to dir once it is final.
    char tmpl[] = "/tmp/zbmimeXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Both line styles are covered: a type followed by its extensions, and the form with "type="
    // and "exts=", whose extensions are separated by commas.
    const std::string t1 = write_fixture(dir, "types1",
                                         "# comment\n"
                                         "\n"
                                         "text/html html htm\n"
                                         "type=chemical/x-mdl-molfile exts=mol,mdl\n"
                                         "application/x-long longextension\n"
                                         "default dflt\n"
                                         "text/plain txt\n");
    // Repeats a type from the first file with another extension. The earlier entry wins, so "mfl"
    // stays unknown below.
    const std::string t2 = write_fixture(dir, "types2",
                                         "chemical/x-mdl-molfile mfl\n"
                                         "image/png png\n");
    const std::string m1 = write_fixture(dir, "mailcap",
                                         "# viewer\n"
                                         "text/html; browse %s\n"
                                         "type=image/png;action=view %s\n"
                                         "default; show %s\n"
                                         "unknown/type; never %s\n");
    // The path list is separated by colons. The missing file stands in the middle, so finding
    // "png" from the last file proves that the search goes on past it.
    const std::string types = t1 + ":" + dir + "/missing:" + t2;
    const std::string caps = dir + "/nocap:" + m1;
    // Both variables must be set before the first query, because later changes would not reach a
    // table that is already loaded.
    setenv("MIMETYPES", types.c_str(), 1);
    setenv("MAILCAP", caps.c_str(), 1);

    // The action query loads the types first.
    EXPECT_STREQ(ZBgetMimeAction("TEXT/HTML"), "browse %s");
    EXPECT_STREQ(ZBgetMimeAction("image/png"), "view %s");
    EXPECT_STREQ(ZBgetMimeAction("text/plain"), "show %s");  // the default action
    EXPECT_STREQ(ZBgetMimeAction("chemical/x-mdl-molfile"), "show %s");
    // A null type gives null and not the default action.
    EXPECT_EQ(ZBgetMimeAction(nullptr), nullptr);

    const struct {
        const char *ext, *type;
    } exts[] = {{"HTML", "text/html"},
                {"htm", "text/html"},  // every word after the type counts
                {"mol", "chemical/x-mdl-molfile"},
                {"mdl", "chemical/x-mdl-molfile"},
                {"mfl", nullptr},  // the type's first extensions stay
                {"longextension", "application/x-long"},
                {"longe", nullptr},  // stored whole
                {"png", "image/png"},
                {"nope", nullptr}};
    for (const auto &e : exts) {
        const char *got = ZBgetMimeType(e.ext);
        if (e.type)
            EXPECT_STREQ(got, e.type) << e.ext;
        else
            EXPECT_EQ(got, nullptr) << e.ext;
    }
    // Of the two extensions "mol,mdl" the first one is returned.
    EXPECT_STREQ(ZBgetMimeExtension("chemical/x-mdl-molfile"), "mol");
    EXPECT_STREQ(ZBgetMimeExtension("Text/Html"), "html");
    // The type has a line in the mailcap file, but that does not give it an extension.
    EXPECT_EQ(ZBgetMimeExtension("unknown/type"), nullptr);
    EXPECT_EQ(ZBgetMimeType(nullptr), nullptr);
    EXPECT_EQ(ZBfillMimeTable(), 1);

    // Concurrent readers see the same table.
    std::vector<std::thread> threads;
    // The elements are int because std::vector<bool> packs its values into shared words, which
    // several threads could not write without a race.
    std::vector<int> ok(8, 0);
    // i is captured by value, since the loop changes it while the threads are running.
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&ok, i] {
            int good = 1;
            // One null answer turns good to 0 and it stays 0, so a single failure in 200 rounds is
            // kept until the check after the join.
            for (int k = 0; k < 200; k++)
                good &= ZBgetMimeType("mol") && ZBgetMimeAction("text/html") &&
                        ZBgetMimeExtension("image/png");
            ok[i] = good;
        });
    for (std::thread &t : threads) t.join();
    for (int v : ok) EXPECT_EQ(v, 1);

    // rmdir removes empty directories only, so the files have to go first.
    for (const std::string &p : {t1, t2, m1}) unlink(p.c_str());
    rmdir(dir.c_str());
}

}  // namespace
