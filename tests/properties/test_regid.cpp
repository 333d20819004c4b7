// Qualified names and registration-id files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

TEST(QualifiedNames, Extraction) {
    struct {
        const char *text;
        long regid, instance;
        const char *propname, *ns;
    } cases[] = {
        {"E_SMILES#190", 190, -1, "E_SMILES", ""},
        {"190", 190, -1, nullptr, nullptr},
        {"E_SMILES", -1, -1, "E_SMILES", ""},
        {"E_SMILES#x", -1, -1, "E_SMILESx", ""},
        {"E_NAME:2", -1, 2, "E_NAME", ""},
        {"ns:E_NAME:3", -1, 3, "E_NAME", ""},
        {"?E_NAME#12:3.ns(abc)", 12, 3, "E_NAME", ".ns"},
        {"#12", 12, -1, nullptr, nullptr},
        {"E_NAME.ns(abc)", -1, -1, "E_NAME", ".ns"},
        {"E_X#99999999999999999999", -1, -1, "E_X", ""},
        {"99999999999999999999", -1, -1, nullptr, nullptr},
        {"   ", -1, -1, nullptr, ""},
        {nullptr, -1, -1, nullptr, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ZBextractRegid(c.text), c.regid);
        EXPECT_EQ(ZBextractInstance(c.text), c.instance);
        char buf[65] = "junk";
        char *p = ZBextractPropname(buf, c.text, sizeof buf);
        if (c.propname) {
            ASSERT_EQ(p, buf);
            EXPECT_STREQ(buf, c.propname);
        } else {
            EXPECT_EQ(p, nullptr);
            EXPECT_STREQ(buf, "");
        }
        char nsbuf[32] = "junk";
        char *q = ZBextractNamespace(nsbuf, sizeof nsbuf, c.text);
        if (c.ns) {
            ASSERT_EQ(q, nsbuf);
            EXPECT_STREQ(nsbuf, c.ns);
        } else {
            EXPECT_EQ(q, nullptr);
        }
    }
    char small[4];
    EXPECT_STREQ(ZBextractPropname(small, "E_LONGNAME", sizeof small), "E_L");
}

class RegidFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        write("# a comment\n"
              "12 FOO\n"
              "FOO 12\n"
              "0 BAR\n"
              "\n"
              "   \n"
              "13\tBAZ trailing words\n"
              "1048577 WRAPPED\n"
              "12 SECOND\n");
        saved = globcontrol.proppath.dirs;
        globcontrol.proppath.dirs = dir;
        ZBclearRegidCache();
    }
    void TearDown() override {
        globcontrol.proppath.dirs = saved;
        ZBclearRegidCache();
        unlink((std::string(dir) + "/regid").c_str());
        rmdir(dir);
    }
    void write(const char *text) { std::ofstream(std::string(dir) + "/regid") << text; }
    char dir[32] = "/tmp/zbregidXXXXXX";
    char *saved = nullptr;
};

TEST_F(RegidFiles, LinesOfTheFile) {
    ASSERT_NE(ZBlookupRegid(12, 4), nullptr);
    EXPECT_STREQ(ZBlookupRegid(12, 4), "FOO");  // the first entry wins
    EXPECT_STREQ(ZBlookupRegid(13, 4), "BAZ");
    EXPECT_EQ(ZBlookupRegid(12, 3), nullptr);   // another kind
    EXPECT_EQ(ZBlookupRegid(0, 4), nullptr);
    // An id of 2^20 or more is ignored: it would read as id 1 of kind 5.
    EXPECT_EQ(ZBlookupRegid(1, 5), nullptr);
    EXPECT_EQ(ZBlookupRegid(1048577, 4), nullptr);
}

TEST_F(RegidFiles, ReadAgainAfterClearing) {
    EXPECT_STREQ(ZBlookupRegid(12, 4), "FOO");
    write("12 CHANGED\n");
    EXPECT_STREQ(ZBlookupRegid(12, 4), "FOO");  // read once until cleared
    ZBclearRegidCache();
    EXPECT_STREQ(ZBlookupRegid(12, 4), "CHANGED");
}

// A name handed out stays readable when another thread clears the table or
// reads it again meanwhile (it pointed into the table, freed under it: the
// address checker reports the read, elsewhere the freed room's new content
// shows); the concurrent rounds are for the thread checker.
TEST_F(RegidFiles, ANameHandedOutOutlivesAConcurrentClear) {
    const char *foo = ZBlookupRegid(12, 4);
    ASSERT_NE(foo, nullptr);
    ZBclearRegidCache();
    for (int i = 0; i < 64; ++i) ZBfree(ZBmalloc(8));  // (the freed room used again)
    EXPECT_STREQ(ZBlookupRegid(13, 4), "BAZ");
    EXPECT_STREQ(foo, "FOO");
    EXPECT_EQ(ZBlookupRegid(12, 4), foo);  // (one copy of a name)
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread clearer([&] {
        for (int i = 0; i < 300; ++i) {
            ZBclearRegidCache();
            ZBscanRegidFile(dir, 4);
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const char *n = ZBlookupRegid(13, 4);
                if (n && std::strcmp(n, "BAZ") != 0) wrong.fetch_add(1);
            }
        });
    clearer.join();
    for (auto &r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A line longer than the reader's buffer is one line: what follows its
// first part is not read as lines of their own.  The cases put a line's
// tail where the next kilobyte of it starts, after a comment, an entry, a
// name padded with blanks and an id of a thousand digits.
TEST_F(RegidFiles, TheTailOfALongLineIsNoEntry) {
    const std::string tail = "777 INJECTED\n";
    const std::string cases[] = {
        "#" + std::string(1022, 'x') + tail,
        "14 LONG" + std::string(1016, ' ') + tail,
        "15" + std::string(1021, ' ') + tail,
        std::string(1023, '9') + tail,
    };
    for (const std::string &c : cases) {
        SCOPED_TRACE(c.substr(0, 8));
        write((c + "16 AFTER\n").c_str());
        ZBclearRegidCache();
        EXPECT_EQ(ZBlookupRegid(777, 4), nullptr);
        EXPECT_STREQ(ZBlookupRegid(16, 4), "AFTER");
    }
    // (the entry a long line holds is read from its first part)
    write(cases[1].c_str());
    ZBclearRegidCache();
    EXPECT_STREQ(ZBlookupRegid(14, 4), "LONG");
}

TEST_F(RegidFiles, UnresolvedListsAreNotScanned) {
    globcontrol.proppath.dirs = nullptr;
    EXPECT_EQ(ZBlookupRegid(12, 4), nullptr);
    ZBclearRegidCache();
    EXPECT_EQ(ZBscanRegidFile(dir, 7), 1);
    EXPECT_EQ(ZBscanRegidFile("/nonexistent", 7), 0);
    EXPECT_STREQ(ZBlookupRegid(12, 7), "FOO");
}

}  // namespace
