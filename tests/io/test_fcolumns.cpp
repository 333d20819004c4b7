// Fields of separator-delimited lines and RTF tokens.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zkit_filefmt.h"

namespace {

// An empty line and a lone pair of quotes count as no fields, while a leading separator opens an
// empty one, so ",a" counts 2. Collapsing turns "a,,b" from 3 into 2, and a trailing run such as
// "a,,," still counts 2. A separator inside quotes, or after an escaped quote inside them, does
// not split.
TEST(Columns, Counting) {
    struct Case {
        const char *line;
        int collapse;
        int count;
    } cases[] = {{"", 0, 0},       {"a", 0, 1},       {",a", 0, 2},     {"a,,b", 0, 3},
                 {"a,,b", 1, 2},   {"a,", 0, 2},      {"\"a,b\",c", 0, 2}, {"\"\"", 0, 0},
                 {"\"x\\\"y\",z", 0, 2}, {"a,,,", 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ZBcountFileColumns(c.line, ",", '"', '\\', c.collapse), c.count);
    }
}

// Quotes may open in mid-field and are dropped, so pre"quoted"post becomes one word. Inside them
// \t, \b, \n, \r and \v become control characters, and an unknown escape keeps just its letter (\q
// gives q).
TEST(Columns, Splitting) {
    struct Case {
        const char *line;
        int collapse;
        std::vector<std::string> fields;
    } cases[] = {
        {"\"a,b\",c", 0, {"a,b", "c"}},
        {"\"x\\ty\"", 0, {"x\ty"}},
        {"\"\\b\\n\\r\\v\\q\"", 0, {"\b\n\r\vq"}},
        {",a", 0, {"", "a"}},
        {"a,,b", 0, {"a", "", "b"}},
        {"a,,b", 1, {"a", "b"}},
        {"a,,", 1, {"a"}},
        {"a,", 0, {"a", ""}},
        {"pre\"quoted\"post,x", 0, {"prequotedpost", "x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The splitter takes a writable char *, so each line is copied out of the constant table
        // first.
        std::string buf = c.line;
        std::vector<std::string> got;
        char *line = &buf[0];
        // A separator at the end still hands back a next pointer, to an empty rest, so "a," takes
        // two rounds and yields "a" and "". When collapsing, "a,," leaves next null after the
        // first round.
        while (line) {
            char *next = nullptr;
            got.push_back(ZBgetFileColumn(line, ",", '"', '\\', c.collapse, &next));
            line = next;
        }
        EXPECT_EQ(got, c.fields);
    }
}

// Returns the tokens in order, or an empty list if the text cannot be opened. If controls is
// given, it receives one flag per token, in step with the result.
std::vector<std::string> tokens(const std::string &text, std::vector<int> *controls = nullptr) {
    std::vector<std::string> out;
    zkit_fileinfo *fi = ZBopenMemoryString(text.data(), text.size(), 0, "r", FILE_SMILES, nullptr);
    if (!fi) return out;
    int iscontrol = 0, len = 0;
    while (const char *t = ZBgetRTFToken(fi, 0, &iscontrol, &len)) {
        out.emplace_back(t, static_cast<size_t>(len));
        if (controls) controls->push_back(iscontrol);
        // Stops a reader that never reports its end; the longest case here has six tokens.
        if (out.size() > 100) break;
    }
    // A null token has to mean the end of the input, not a failure halfway through.
    EXPECT_EQ(fi->status.eof, 1);
    ZBcloseFile(fi, 1);
    return out;
}

// The blank after a plain control word stays in its token ("\ansi "), but after a numeric
// parameter it is swallowed, so "\fs24 x" gives "\fs24" and "x". Escaped braces join the text
// around them, and line breaks vanish without splitting it.
TEST(RTFTokens, Cases) {
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"{\\rtf1\\ansi Hello\\par}", {"{", "\\rtf1", "\\ansi ", "Hello", "\\par", "}"}},
        {"\\fs24 x", {"\\fs24", "x"}},
        {"a\\{b\\}", {"a{b}"}},
        {"{\\*\\name x}", {"{", "\\*\\name ", "x", "}"}},
        {"\\li-120 y", {"\\li-120", "y"}},
        {"line\r\nnext", {"linenext"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens(c.text), c.tokens);
    }
    // Braces are not flagged as controls: of "{", "\b ", "bold" and "}", only the second is.
    std::vector<int> controls;
    tokens("{\\b bold}", &controls);
    EXPECT_EQ(controls, (std::vector<int>{0, 1, 0, 0}));
}

}  // namespace

namespace {

int last_error() { return ZBgetLastError(1, nullptr, 0); }

// Sorting needs the tables; until they exist it fails cleanly and the
// cases that need a sorted table are skipped.
TEST(SortFile, KeysOrderTheRecords) {
    zbfix::TempDir dir;
    zbfix::write_file(dir.file("s.smi"), "CCC c\nC a\nCC b\nC a2\n");
    zkit_fileinfo *fi = ZBopenFile(dir.file("s.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    FILE *out = std::tmpfile();
    FileSortKey keys[2] = {};
    keys[0].kind = 2;
    keys[0].mode = 1;
    keys[1].kind = 3;
    // The count of 1 passes only the first key; the second is used alone for the random sort
    // below.
    const long n = ZBsortFile(fi, 1, keys, out, nullptr);
    if (n < 0 && last_error() == 24) {
        EXPECT_EQ(std::ftell(out), 0);
        EXPECT_EQ(fi->status.rc, 1u);
        std::fclose(out);
        ZBcloseFile(fi, 1);
        GTEST_SKIP() << "tables not built yet";
    }
    EXPECT_EQ(n, 4);
    std::rewind(out);
    char buf[256];
    std::string all;
    while (std::fgets(buf, sizeof buf, out)) all += buf;
    EXPECT_EQ(all, "CCC c\nC a\nCC b\nC a2\n");  // equal keys keep file order
    // A random key writes every record once.
    std::fclose(out);
    // A fresh file makes ftell measure this sort alone. The order cannot be predicted, so only the
    // total is compared: 6 + 4 + 5 + 5 = 20 bytes.
    out = std::tmpfile();
    EXPECT_EQ(ZBsortFile(fi, 1, &keys[1], out, nullptr), 4);
    EXPECT_EQ(std::ftell(out), static_cast<long>(all.size()));
    std::fclose(out);
    ZBcloseFile(fi, 1);
    EXPECT_EQ(ZBsortFile(nullptr, 0, nullptr, nullptr, nullptr), -1);
}

// A format whose records cannot be copied (no skip hook) fails the sort
// rather than reporting records it did not write.
TEST(SortFile, AFormatThatCannotCopyRecordsFailsTheSort) {
    zbfix::TempDir dir;
    zbfix::write_file(dir.file("s.smi"), "CCC c\nC a\n");
    zkit_fileinfo *fi = ZBopenFile(dir.file("s.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    const int row = ZBgetFileFormatIndex(fi->fmt);
    ASSERT_GE(row, 0);
    // The format table is global, so the hook is put back straight after the sort, before a skip
    // or a failed check can leave the test.
    const FileHookFunc kept = filetab[row].hooks[FILEHOOK_SKIP];
    filetab[row].hooks[FILEHOOK_SKIP] = nullptr;
    FILE *out = std::tmpfile();
    FileSortKey key = {};
    key.kind = 2;
    key.mode = 1;
    const long n = ZBsortFile(fi, 1, &key, out, nullptr);
    filetab[row].hooks[FILEHOOK_SKIP] = kept;
    if (n < 0 && last_error() == 24) {
        std::fclose(out);
        ZBcloseFile(fi, 1);
        GTEST_SKIP() << "tables not built yet";
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(std::ftell(out), 0);
    EXPECT_EQ(fi->status.rc, 1u);
    std::fclose(out);
    ZBcloseFile(fi, 1);
}

// Sorted records the output cannot take (a full device) fail the sort
// instead of counting as written; the input keeps its position.
TEST(SortFile, AnOutputThatCannotTakeTheRecordsFailsTheSort) {
    zbfix::TempDir dir;
    zbfix::write_file(dir.file("s.smi"), "CCC c\nC a\nCC b\n");
    zkit_fileinfo *fi = ZBopenFile(dir.file("s.smi").c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    // The 15 bytes of records fit in the stream's default buffer, so the device's refusal shows
    // only when they are flushed.
    FILE *out = std::fopen("/dev/full", "w");
    if (!out) {
        ZBcloseFile(fi, 1);
        GTEST_SKIP() << "no /dev/full";
    }
    FileSortKey key = {};
    key.kind = 2;
    key.mode = 1;
    const long n = ZBsortFile(fi, 1, &key, out, nullptr);
    if (n < 0 && last_error() == 24) {
        std::fclose(out);
        ZBcloseFile(fi, 1);
        GTEST_SKIP() << "tables not built yet";
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(fi->status.rc, 1u);
    std::fclose(out);
    ZBcloseFile(fi, 1);
}

}  // namespace
