// Documentation slots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "zorbek.h"

namespace {

// Checks who owns the strings and files behind documentation slots. A DocSet holds an array that
// grows slot by slot; a slot may borrow its strings until ZBdynamizeDocSlot replaces them with
// copies of its own, and clearing the set or reusing a slot then gives these back. A slot counts
// as free while its filetype is DOC_INVALID, so the tests set a type to keep one in use.
TEST(DocSlots, FindFreeSlot) {
    DocSet set;
    ZBinitDocumentation(&set);
    for (int i = 0; i < 3; ++i) {
        int k = ZBaddDocSlot(&set);
        ASSERT_EQ(k, i);
        set.docs[k].filetype = DOC_DBTUPLE;
        EXPECT_EQ(set.docs[k].listrow, -1);
    }
    // Slots 0 to 2 are in use, so slot 3 is added and ndocs becomes 4.
    EXPECT_EQ(ZBfindFreeDocSlot(&set), 3);  // a full set grows
    EXPECT_EQ(set.ndocs, 4);
    set.docs[3].filetype = DOC_DBTUPLE;
    // Freed by its type alone; the search then returns 1 instead of growing the set.
    set.docs[1].filetype = DOC_INVALID;
    EXPECT_EQ(ZBfindFreeDocSlot(&set), 1);
    EXPECT_EQ(set.ndocs, 4);
    EXPECT_EQ(ZBclearDocumentation(&set, 0, nullptr), 1);
    EXPECT_EQ(set.ndocs, 0);
    EXPECT_EQ(set.docs, nullptr);
}

TEST(DocSlots, DynamizeOnlyOnce) {
    // Static storage that must never be freed, so the slot has to end up with a copy.
    static char name[] = "/tmp/borrowed-name";
    Documentation d;
    std::memset(&d, 0, sizeof d);
    ZBinitDocSlot(&d);
    d.filename = name;
    EXPECT_EQ(ZBdynamizeDocSlot(&d), 1);
    EXPECT_NE(d.filename, name);
    char *owned = d.filename;
    // The slot already owns its strings; a second copy would leak the first.
    EXPECT_EQ(ZBdynamizeDocSlot(&d), 0);
    EXPECT_EQ(d.filename, owned);
    DocSet set = {1, &d};
    // The set needs an array from the library's allocator in place of the local d, because
    // clearing releases it.
    set.docs = static_cast<Documentation *>(ZBmalloc(sizeof d));
    // The struct copy hands the owned name to the set, so d must not be released as well.
    set.docs[0] = d;
    set.docs[0].filetype = DOC_DBTUPLE;
    EXPECT_EQ(ZBclearDocumentation(&set, 0, nullptr), 1);
}

// An owned slot owns its database host too: made owned it takes a copy of a
// borrowed one, and a slot released for reuse gives it back.
TEST(DocSlots, OwnedSlotOwnsItsHost) {
    static char host[] = "db.example.org";
    DocSet set;
    ZBinitDocumentation(&set);
    ASSERT_EQ(ZBaddDocSlot(&set), 0);
    Documentation &d = set.docs[0];
    d.id.dbhost = host;
    ASSERT_EQ(ZBdynamizeDocSlot(&d), 1);
    ASSERT_NE(d.id.dbhost, nullptr);
    EXPECT_NE(d.id.dbhost, host);
    EXPECT_STREQ(d.id.dbhost, host);
    d.filetype = DOC_INVALID;
    EXPECT_EQ(ZBfindFreeDocSlot(&set), 0);  // released and re-initialised
    EXPECT_EQ(set.docs[0].id.dbhost, nullptr);
    // A slot that is not owned leaves a borrowed host alone.
    set.docs[0].id.dbhost = host;
    EXPECT_EQ(ZBfindFreeDocSlot(&set), 0);
    EXPECT_EQ(set.docs[0].id.dbhost, host);
    // Takes the borrowed static string out before the set is cleared.
    set.docs[0].id.dbhost = nullptr;
    EXPECT_EQ(ZBclearDocumentation(&set, 0, nullptr), 1);
}

// A slot that names a file, owned by the slot.
void add_file(DocSet *set, const std::string &path) {
    int k = ZBaddDocSlot(set);
    // Made owned before the name is set: the other way round, the strdup result would be replaced
    // by a copy and leak.
    ZBdynamizeDocSlot(&set->docs[k]);
    set->docs[k].filetype = DOC_UNIXFILE;
    set->docs[k].filename = strdup(path.c_str());
}

TEST(DocSlots, ClearDeletesTemporaryFilesOnly) {
    char keepdir[] = "zbdocXXXXXX";  // outside the temporary directory
    ASSERT_NE(mkdtemp(keepdir), nullptr);
    std::string tmp = "/tmp/zbdoc-tmp-" + std::to_string(getpid());
    std::string kept = std::string(keepdir) + "/manual.txt";
    for (int deletefiles : {0, 1}) {
        // Both files are written anew each round, as the round before may have deleted them.
        std::ofstream(tmp) << "t";
        std::ofstream(kept) << "k";
        DocSet set;
        ZBinitDocumentation(&set);
        add_file(&set, tmp);
        add_file(&set, kept);
        EXPECT_EQ(ZBclearDocumentation(&set, deletefiles, nullptr), 1);
        // The file under /tmp goes in both rounds, the one outside only when deletefiles is 1.
        EXPECT_NE(access(tmp.c_str(), F_OK), 0);
        EXPECT_EQ(access(kept.c_str(), F_OK) == 0, !deletefiles);
    }
    unlink(kept.c_str());
    rmdir(keepdir);
}

TEST(DocSlots, CopyOwnsItsEntries) {
    DocSet src, dst;
    ZBinitDocumentation(&src);
    ZBinitDocumentation(&dst);
    int k = ZBaddDocSlot(&src);
    ZBdynamizeDocSlot(&src.docs[k]);
    src.docs[k].filetype = DOC_BOTH;
    src.docs[k].doctype = DOC_HTML;
    src.docs[k].doccontent = DOC_ALGORITHM;
    src.docs[k].oid = 42;
    src.docs[k].filename = strdup("manual.html");
    src.docs[k].author.itemname = strdup("Manual");
    // The source now has two slots, but the copy ends up with one.
    ZBaddDocSlot(&src);  // a free slot is not copied
    ASSERT_EQ(ZBcopyDocumentation(&dst, &src, nullptr), 1);
    ASSERT_EQ(dst.ndocs, 1);
    EXPECT_EQ(dst.docs[0].doctype, DOC_HTML);
    EXPECT_EQ(dst.docs[0].doccontent, DOC_ALGORITHM);
    EXPECT_EQ(dst.docs[0].oid, 42);
    EXPECT_TRUE(dst.docs[0].flags & DOC_OWNED);
    EXPECT_STREQ(dst.docs[0].author.itemname, "Manual");
    EXPECT_NE(dst.docs[0].author.itemname, src.docs[0].author.itemname);
    EXPECT_EQ(ZBclearDocumentation(&dst, 0, nullptr), 1);
    // Still readable after the copy was cleared, so the two sets share no strings.
    EXPECT_STREQ(src.docs[0].author.itemname, "Manual");
    EXPECT_EQ(ZBclearDocumentation(&src, 0, nullptr), 1);
    EXPECT_EQ(ZBcopyDocumentation(nullptr, &src, nullptr), 0);
}

}  // namespace
