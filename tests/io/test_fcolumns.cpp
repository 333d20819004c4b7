// Fields of separator-delimited lines and RTF tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zb_filefix.h"

namespace {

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
        std::string buf = c.line;
        std::vector<std::string> got;
        char *line = &buf[0];
        while (line) {
            char *next = nullptr;
            got.push_back(ZBgetFileColumn(line, ",", '"', '\\', c.collapse, &next));
            line = next;
        }
        EXPECT_EQ(got, c.fields);
    }
}

std::vector<std::string> tokens(const std::string &text, std::vector<int> *controls = nullptr) {
    std::vector<std::string> out;
    zkit_fileinfo *fi = ZBopenMemoryString(text.data(), text.size(), 0, "r", FILE_SMILES, nullptr);
    if (!fi) return out;
    int iscontrol = 0, len = 0;
    while (const char *t = ZBgetRTFToken(fi, 0, &iscontrol, &len)) {
        out.emplace_back(t, static_cast<size_t>(len));
        if (controls) controls->push_back(iscontrol);
        if (out.size() > 100) break;
    }
    EXPECT_EQ(fi->status.eof, 1);
    ZBcloseFile(fi, 1);
    return out;
}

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
    std::vector<int> controls;
    tokens("{\\b bold}", &controls);
    EXPECT_EQ(controls, (std::vector<int>{0, 1, 0, 0}));
}

}  // namespace
