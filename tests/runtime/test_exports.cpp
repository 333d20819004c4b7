// The library's dynamic symbol table: the C interface of the public headers
// and a short list of further names, no C++ symbol, and no compute or merge
// function that only stands in for one still to be built.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "zorbek.h"

namespace {

// Exported names that no public header declares, each with its reason.
const std::set<std::string> kAllowed = {
    // interface names that internal headers declare for the tests
    "ZBinitSmartsMutex",
    "timerdata",
};

std::string library_path() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&ZBneed), &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

std::set<std::string> exported(const std::string &lib) {
    std::set<std::string> out;
    std::string cmd = "nm -D --defined-only '" + lib + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream w(line);
        std::string addr, kind, name;
        if (w >> addr >> kind >> name) out.insert(name.substr(0, name.find('@')));
    }
    pclose(p);
    return out;
}

std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Every identifier of the public headers.
std::set<std::string> header_words() {
    std::set<std::string> words;
    for (const auto &e : std::filesystem::directory_iterator(ZB_SOURCE_DIR "/include")) {
        if (e.path().extension() != ".h") continue;
        const std::string text = read_file(e.path());
        for (size_t i = 0; i < text.size();) {
            if (!ident_char(text[i])) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < text.size() && ident_char(text[j])) j++;
            words.insert(text.substr(i, j - i));
            i = j;
        }
    }
    return words;
}

// The name at the start of a line "int ZBget...(" / "int ZBmerge...(" or
// "ZB_STANDIN(name)"; empty for any other line.
std::string defined_name(const std::string &line) {
    size_t b;
    if (line.rfind("int ZBget", 0) == 0 || line.rfind("int ZBmerge", 0) == 0)
        b = 4;
    else if (line.rfind("ZB_STANDIN(", 0) == 0)
        b = 11;
    else
        return "";
    size_t e = b;
    while (e < line.size() && ident_char(line[e])) e++;
    return e < line.size() && (line[e] == '(' || line[e] == ')') ? line.substr(b, e - b) : "";
}

// The compute and merge functions the stand-in files define.
std::set<std::string> standin_functions() {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(ZB_SOURCE_DIR)) {
        const std::string file = e.path().filename().string();
        const std::string dir = e.path().parent_path().string();
        if (file.rfind("zkit_standin_", 0) != 0 || e.path().extension() != ".cpp" ||
            dir.find("/build") != std::string::npos || dir.find("/tests") != std::string::npos)
            continue;
        std::istringstream text(read_file(e.path()));
        std::string line;
        while (std::getline(text, line)) {
            const std::string n = defined_name(line);
            if (!n.empty()) names.insert(n);
        }
    }
    return names;
}

TEST(Exports, OnlyTheCInterfaceIsExported) {
    const std::string lib = library_path();
    ASSERT_FALSE(lib.empty());
    const std::set<std::string> names = exported(lib);
    if (names.empty()) GTEST_SKIP() << "nm cannot list " << lib;
    const std::set<std::string> words = header_words();
    const std::set<std::string> standins = standin_functions();
    ASSERT_FALSE(standins.empty());
    std::string cxx, undeclared, standin;
    for (const std::string &n : names) {
        if (n.rfind("__", 0) == 0) continue;  // the toolchain's and the sanitizers' own
        if (n.rfind("_Z", 0) == 0) cxx += " " + n;
        else if (!words.count(n) && !kAllowed.count(n)) undeclared += " " + n;
        if (standins.count(n)) standin += " " + n;
    }
    EXPECT_EQ(cxx, "") << "C++ symbols";
    EXPECT_EQ(undeclared, "") << "exported names no public header declares";
    EXPECT_EQ(standin, "") << "stand-in compute or merge functions";
    // The allow-list holds no name that went away or that a header now declares.
    for (const std::string &n : kAllowed) {
        EXPECT_TRUE(names.count(n)) << n << " is no longer exported";
        EXPECT_FALSE(words.count(n)) << n << " is declared in a public header";
    }
}

}  // namespace

// No exported entry uses a construct that can throw outside a try block of
// its own, as the source scan of the entries finds them (an exception that
// left one would end a host written in C): the scan lists none.
TEST(Exports, NoEntryTheScanReadsLetsAnExceptionOut) {
    const std::string lib = library_path();
    ASSERT_FALSE(lib.empty());
    if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string cmd = "ZB_TOP='" ZB_SOURCE_DIR "' python3 '" ZB_SOURCE_DIR
                            "/scripts/scan_entry_exceptions.py' '" + lib + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string listed;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) listed += line;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(listed, "") << "entries that may let an exception out:\n" << listed;
}
