// XML element writers of several threads on one stream: every element
// reaches the stream whole, another thread's elements before or after it,
// never inside it.  The stream is a pipe with a small buffer, so that the
// elements' bytes reach the descriptor many times over each element.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zkit_xml.h"

namespace {

// Each case expects kThreads * kElements = 600 elements from the shared stream.
constexpr int kThreads = 4;
constexpr int kElements = 150;

// Initializes the library unless another test of the same program has done so; cases() calls it
// before any writer can run.
void init() {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
}

// A writer of the element of thread k on fp; its result as success (true).
using Writer = std::function<bool(FILE *fp, int k)>;

// The text of thread k's element, written alone.
std::string alone(const Writer &w, int k) {
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    // The element must depend on k alone: the text made here is later compared byte for byte with
    // what the threads write.
    EXPECT_TRUE(w(m, k));
    std::fclose(m);
    std::string s(mem, len);
    std::free(mem);
    return s;
}

// What the threads' elements on one pipe gave, read at its other end.
struct Shared {
    std::string text;
    // Number of writer calls that reported failure, or -1 when the pipe could not be made.
    int failed = 0;
};

Shared write_together(const Writer &w) {
    int fds[2];
    if (pipe(fds) != 0) return {"", -1};
    Shared out;
    // The reader has to run before the writers start. A pipe holds a limited amount, and the
    // writers would block for good once it is full.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.text.append(buf, static_cast<size_t>(n));
    });
    FILE *fp = fdopen(fds[1], "w");
    // Must stay valid until the stream is closed, and must be set before the first output. At 64
    // bytes an element leaves in many pieces, so a writer that does not hold the stream for the
    // whole element would show up as mixed text.
    static char buffer[64];
    setvbuf(fp, buffer, _IOFBF, sizeof buffer);
    std::vector<std::thread> threads;
    std::vector<int> failed(kThreads, 0);
    for (int k = 0; k < kThreads; k++)
        threads.emplace_back([&, k] {
            for (int i = 0; i < kElements; i++)
                if (!w(fp, k)) failed[static_cast<size_t>(k)]++;
        });
    for (std::thread &t : threads) t.join();
    // Flushes the rest and closes the write end. Only then does read return 0 and end the reader's
    // loop, so joining the reader before this would hang.
    std::fclose(fp);
    reader.join();
    // Only the read end is left to close, since the write end belonged to the stream.
    close(fds[0]);
    for (int f : failed) out.failed += f;
    return out;
}

// How many elements of the text are not one of the threads' whole
// elements; -1 when the text is no sequence of whole elements at all.
int split_elements(const std::string &text, const std::vector<std::string> &elements, int *count) {
    *count = 0;
    size_t at = 0;
    while (at < text.size()) {
        bool found = false;
        // Takes the first element that matches at this position, which is unambiguous as long as
        // no thread's element is the beginning of another's.
        for (const std::string &e : elements)
            if (text.compare(at, e.size(), e) == 0) {
                at += e.size();
                found = true;
                break;
            }
        if (!found) return -1;
        ++*count;
    }
    // Reached only when the whole text was used up by complete elements.
    return 0;
}

struct Case {
    const char *name;
    Writer write;
};

// Gives the library structures the writable pointer they declare. It is valid only while the
// string lives unchanged, so each writer keeps its strings local until its call is done.
char *text(std::string &s) { return s.data(); }

std::vector<Case> cases() {
    init();
    std::vector<Case> c;
    c.push_back({"value", [](FILE *fp, int k) {
                     // (longer than the value writer's chunk of text)
                     std::string s = "value of thread " + std::to_string(k) + " <&> " + std::string(9000, 'v');
                     PropValue v = pv_null;
                     v.S = ZBString{text(s), static_cast<uint32_t>(s.size()) | ZB_STRING_BORROWED};
                     // This writer returns a byte count, so success is anything above 0, while the
                     // element writers below return 1.
                     return ZBprintXMLPropValue(fp, &v, P_STRING, -1, -1, 1, nullptr, 0, "\n", nullptr) > 0;
                 }});
    c.push_back({"property", [](FILE *fp, int k) {
                     std::string s = "property of thread " + std::to_string(k) + " with a longer text";
                     PropValue v = pv_null;
                     v.S = ZBString{text(s), static_cast<uint32_t>(s.size()) | ZB_STRING_BORROWED};
                     PropDefinitionP d = ZBgetPropDefinition(ZBPROP("E_NAME"), 0x2);
                     return d && ZBwriteXMLProperty(fp, &v, d, -1, 1, "\n") == 1;
                 }});
    c.push_back({"authorship", [](FILE *fp, int k) {
                     std::string name = "item " + std::to_string(k), who = "author " + std::to_string(k);
                     std::string note = "comment of thread " + std::to_string(k);
                     Authorship a;
                     std::memset(&a, 0, sizeof a);
                     a.itemname = text(name);
                     a.author = text(who);
                     a.comment = text(note);
                     // A fixed date, so that the element is the same in each call and can be
                     // compared with the one written alone.
                     a.date = 86400 * 365;
                     return ZBwriteXMLAuthorship(fp, &a, 1, 1, 0) == 1;
                 }});
    c.push_back({"parameters", [](FILE *fp, int k) {
                     std::string name = "param" + std::to_string(k), val = std::to_string(100 + k);
                     std::string label = "label of thread " + std::to_string(k);
                     PropParam p;
                     std::memset(&p, 0, sizeof p);
                     p.pt = P_INT;
                     p.name = text(name);
                     p.val = text(val);
                     p.label = text(label);
                     return ZBwriteXMLParameters(fp, 1, &p, 1, 0, 0) == 1;
                 }});
    c.push_back({"format", [](FILE *fp, int k) {
                     std::string font = "font of thread " + std::to_string(k);
                     TableFormat f = {};
                     f.fontname = text(font);
                     f.fontsize = 10 + k;
                     f.flags = TABLEFORMAT_BOLD | TABLEFORMAT_ALIGNLEFT | TABLEFORMAT_FOREGROUND;
                     f.fg[0] = static_cast<unsigned char>(k);
                     return ZBwriteXMLFormat(nullptr, &f, "cell", 1, fp) == 1;
                 }});
    c.push_back({"coordinates", [](FILE *fp, int k) {
                     // The code of this type is looked up by name at run time; a negative code
                     // makes the writer fail, which the test reports.
                     const int code = ZBdecodeValueType("xyzvec", 0);
                     if (code < 0) return false;
                     std::vector<float> xyz(12);
                     for (size_t i = 0; i < xyz.size(); i++) xyz[i] = static_cast<float>(k) + 0.25f * i;
                     PropValue v = pv_null;
                     // The size counts points of three coordinates, so 4 points use the 12 floats.
                     // Thread 1 writes the values from 1 to 3.75.
                     v.fv.size = 4;
                     v.fv.elements = xyz.data();
                     int lines = 0;
                     // Calls the type's output member directly, without an element writer around
                     // it, so the member itself has to keep its output in one piece.
                     return pvtab[code].fileoutput(fp, &v, PVOUT_NEWLINES, 0, nullptr, 3, nullptr, 1, -1, nullptr,
                                                   &lines) > 0;
                 }});
    return c;
}

TEST(XmlThreads, ElementsOnOneStreamStayWhole) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> elements;
        for (int k = 0; k < kThreads; k++) elements.push_back(alone(c.write, k));
        // If two threads wrote the same text, mixed output could go unnoticed, so each element
        // must differ from the first.
        for (size_t k = 1; k < elements.size(); k++) ASSERT_NE(elements[k], elements[0]);
        const Shared s = write_together(c.write);
        EXPECT_EQ(s.failed, 0);
        int count = 0;
        EXPECT_EQ(split_elements(s.text, elements, &count), 0) << s.text.substr(0, 2000);
        // The split above would accept a text from which whole elements are missing; the count of
        // 600 catches that.
        EXPECT_EQ(count, kThreads * kElements);
    }
}

}  // namespace
