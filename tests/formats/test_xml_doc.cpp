// The shared XML layer: escaping into buffers, the typed element writers,
// property elements, cell formats, the table document (parsed back with an
// XML parser) and the pretty-printer.
#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Initializes the library while static objects are constructed, before main runs a test, so the
// tests below need no call of their own. The bool exists only to carry that call.
const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

// What a writer puts on a stream, and its result.
std::string written(const std::function<int(FILE *)> &f, int *result = nullptr) {
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    // The writer's result is kept apart from its text. The text can be fetched only after the
    // close, which is when the memory stream settles mem and len.
    const int r = f(m);
    std::fclose(m);
    std::string s(mem, len);
    std::free(mem);
    if (result) *result = r;
    return s;
}

// The buffer form differs from the stream form in two ways: it turns tabs and line breaks into
// blanks, and it has to end cleanly when the room runs out.
TEST(XmlEscape, Buffers) {
    char buf[64];
    EXPECT_STREQ(ZBformatXMLString(buf, sizeof buf, "\"&\t", -1), "&quot;&amp; ");
    // Carriage return and line feed each become a blank of their own, which gives the two blanks
    // before the e.
    EXPECT_STREQ(ZBformatXMLString(buf, sizeof buf, "a<b>c'd\r\ne", -1), "a&lt;b&gt;c&apos;d  e");
    // The count of 3 limits the input that is read, although the text goes on and the buffer has
    // room.
    EXPECT_STREQ(ZBformatXMLString(buf, sizeof buf, "abcdef", 3), "abc");
    EXPECT_STREQ(ZBformatXMLString(buf, sizeof buf, "a\x01z", -1), "a\xEF\xBF\xBDz");
    // Eight bytes: "ab" and "&amp;" fill seven with the NUL; the next
    // entity does not fit and ends the output.
    char small[8];
    EXPECT_STREQ(ZBformatXMLString(small, sizeof small, "ab&&cd", -1), "ab&amp;");
    // Six letters and the NUL take seven of eight bytes, so the six-byte &quot; does not fit.
    // Output ends there; the x behind it is not squeezed in, as that would drop a character from
    // the middle.
    EXPECT_STREQ(ZBformatXMLString(small, sizeof small, "abcdef\"x", -1), "abcdef");
    // The old content shows that a null text does not merely return null but also empties the
    // buffer, so a caller who ignores the result sees no stale text.
    std::strcpy(buf, "old");
    EXPECT_EQ(ZBformatXMLString(buf, sizeof buf, nullptr, -1), nullptr);
    EXPECT_STREQ(buf, "");
    // An allocated buffer holds a text of entities only, whole.
    std::string quotes(1000, '"');
    // A null buffer asks for an allocated one, which the caller releases with ZBfree. Each of the
    // 1000 quotes grows to six bytes, so room measured by the input length would not hold the
    // 6000.
    char *all = ZBformatXMLString(nullptr, 0, quotes.c_str(), -1);
    ASSERT_TRUE(all);
    EXPECT_EQ(std::strlen(all), 6000u);
    ZBfree(all);
    // Wide input comes out as UTF-8: the line feed turns into a blank here too, and the lone
    // surrogate D800 into the replacement character.
    const wchar_t wide[] = {L'a', 0xE9, 0x1F600, L'&', L'\n', 0xD800, 0};
    char *u = ZBformatXMLUnicodeString(nullptr, 0, wide, -1);
    ASSERT_TRUE(u);
    EXPECT_STREQ(u, "a\xC3\xA9\xF0\x9F\x98\x80&amp; \xEF\xBF\xBD");
    ZBfree(u);
    EXPECT_EQ(ZBformatXMLUnicodeString(nullptr, 0, nullptr, -1), nullptr);
    // The stream escape keeps the tab.
    EXPECT_EQ(written([](FILE *f) { return ZBprintXMLString(f, "\"&\t", -1); }), "&quot;&amp;\t");
}

TEST(XmlItems, ExactElements) {
    // Attribute names and values alternate, and a null pointer ends the list. The quote inside the
    // value must be escaped, or it would close the attribute.
    const char *const attrs[] = {"k", "a\"b", nullptr};
    // A writer call and the exact text it must leave. Where a row passes null for the end of line,
    // the element still ends with a line feed; an empty string gives none.
    struct Case {
        std::function<int(FILE *)> f;
        const char *want;
    } cases[] = {
        {[](FILE *f) { return ZBwriteXMLNullItem(f, 1, "x", nullptr, nullptr); }, "\t<x/>\n"},
        {[&](FILE *f) { return ZBwriteXMLStringItem(f, 0, "s", attrs, "a<b", "|"); }, "<s k=\"a&quot;b\">a&lt;b</s>|"},
        {[](FILE *f) { return ZBwriteXMLLongItem(f, 2, "n", nullptr, -42, ""); }, "\t\t<n>-42</n>"},
        {[](FILE *f) { return ZBwriteXMLDoubleItem(f, 0, "d", nullptr, 0.25, ""); }, "<d>0.25</d>"},
        {[](FILE *f) { return ZBwriteXMLEnumItem(f, 0, "e", nullptr, 1, "red:green:blue", ""); }, "<e>green</e>"},
        {[](FILE *f) { return ZBwriteXMLOrEnumItem(f, 0, "b", nullptr, 5, "^none:a:b:c", ""); }, "<b>a|c</b>"},
        {[](FILE *f) { return ZBwriteXMLOrEnum64Item(f, 0, "b", nullptr, 2, "^none:a:b:c", ""); }, "<b>b</b>"},
        {[](FILE *f) { return ZBwriteXMLTag(1, "x", nullptr, "", f, nullptr); }, "\t<zorbek:x>"},
        {[](FILE *f) { return ZBwriteXMLTag(0, "x", "a&b", "", f, nullptr); }, "<zorbek:x name=\"a&amp;b\">"},
        {[](FILE *f) { return ZBwriteXMLTag(0, "/x", "a", "", f, nullptr); }, "</zorbek:x>"},
        {[](FILE *f) { return ZBwriteSimpleStringTag(f, 0, "comment", "<b>", ""); }, "\t\t<zorbek:comment>&lt;b&gt;</zorbek:comment>"},
        {[](FILE *f) { return ZBwriteXMLAliasItem(f, 0, "aliases", "alias", "a, b c", ""); },
         "<aliases count=\"3\">\t<alias>a</alias>\t<alias> b c</alias></aliases>"},
        {[](FILE *f) { return ZBwriteXMLAliasItem(f, 0, "aliases", "alias", " \t", ""); }, ""},
    };
    // In the enumeration rows, value 1 picks green because names count from 0. In the bit rows, 5
    // has bits 0 and 2 set and gives a|c, while 2 gives b; the name marked with ^ takes up no bit.
    for (const Case &c : cases) {
        int r = 0;
        EXPECT_EQ(written(c.f, &r), c.want);
        // A result of 1 means success and not that something was written: the alias list made of
        // blanks leaves no output and still returns 1.
        EXPECT_EQ(r, 1) << c.want;
    }
    // The last argument is a flag for a tag that may be opened once: when it is already set
    // nothing is written, and when it is 0 the tag goes out and the flag becomes 1. A caller can
    // thus ask for the tag before each child.
    int opened = 1;
    EXPECT_EQ(written([&](FILE *f) { return ZBwriteXMLTag(0, "x", nullptr, "", f, &opened); }), "");
    opened = 0;
    EXPECT_EQ(written([&](FILE *f) { return ZBwriteXMLTag(0, "x", nullptr, "", f, &opened); }), "<zorbek:x>");
    EXPECT_EQ(opened, 1);
}

TEST(XmlItems, DateAndBase64) {
    // The date item is given 0, for which it writes the current local time, so the expected year
    // has to be computed from the clock.
    time_t now = std::time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char year[16];
    std::snprintf(year, sizeof year, "%04d-", t.tm_year + 1900);
    const std::string d = written([](FILE *f) { return ZBwriteXMLDateItem(f, 0, "t", nullptr, 0, ""); });
    EXPECT_EQ(d.compare(0, 3, "<t>"), 0);
    EXPECT_NE(d.find(year), std::string::npos) << d;
    // The minutes cannot be predicted, so beyond the year only the length of the element is
    // compared.
    EXPECT_EQ(d.size(), std::strlen("<t>YYYY-MM-DD hh:mm</t>"));

    std::vector<unsigned char> bytes(54);
    // The cast keeps the low eight bits, so the products wrap at 256 and the data holds varied
    // byte values.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<unsigned char>(i * 7);
    auto b64 = [&](size_t n) {
        return written([&](FILE *f) { return ZBwriteXMLBase64Item(f, 1, "data", nullptr, bytes.data(), n, "\n"); });
    };
    const std::string lines = b64(54);  // 72 characters: on a line of their own
    EXPECT_EQ(lines.compare(0, 27, "\t<data encoding=\"base64\">\n\t"), 0) << lines;
    EXPECT_EQ(lines.substr(lines.size() - 9), "\t</data>\n");
    // The start line is a tab, 24 characters of tag and a line feed, 26 in all; then come a tab,
    // the 72 characters and a line feed, and last a tab with the eight bytes of the end tag and
    // its line feed.
    EXPECT_EQ(lines.size(), 26u + 1 + 72 + 1 + 1 + 8);
    // 51 of the bytes form 17 groups of three and give 68 characters; the two left over give 3
    // more. That is one short of the 72 at which the data moves to its own line.
    const std::string inline53 = b64(53);  // 71 characters, no padding
    // The first line feed is also the last character, so the element has no inner break.
    EXPECT_EQ(inline53.find('\n'), inline53.size() - 1);
    // The search starts at 20 to pass the equals sign of the encoding attribute, which stands at
    // 15.
    EXPECT_EQ(inline53.find('=', 20), std::string::npos);
    EXPECT_EQ(inline53.size(), 1u + 24 + 71 + 8);
    const std::string inline50 = b64(50);
    // 48 bytes give 64 characters and the remaining two give 3, hence 67 without padding.
    EXPECT_EQ(inline50.size(), 1u + 24 + 67 + 8);
    std::vector<unsigned char> big(400, 0xAB);
    const std::string many = written(
        [&](FILE *f) { return ZBwriteXMLBase64Item(f, 0, "d", nullptr, big.data(), big.size(), "\n"); });
    size_t longest = 0, at = 0;
    // Measures the distance from each line feed to the next. The allowance of 20 above the 72
    // characters leaves room for indentation or a tag on the same line.
    for (size_t nl; (nl = many.find('\n', at)) != std::string::npos; at = nl + 1)
        longest = std::max(longest, nl - at);
    EXPECT_LE(longest, 72u + 20);
}

// Characters and elements of a parsed document.
struct Parsed {
    bool ok = false;
    std::string error;
    // Local names in the order of their start tags, repeats included, so that elements can be
    // counted.
    std::vector<std::string> elements;
    std::map<std::string, std::string> attributes;  // "element/attribute" of the last seen
    std::vector<std::string> texts;                 // texts of leaf elements
    std::string text;
};

// Parses a document and collects what the tests ask for. The parser reports a namespaced name as
// URI, blank and local name, and the handlers cut at the last blank, so the tests compare local
// names whatever the prefix is bound to.
Parsed parse(const std::string &doc) {
    Parsed p;
    XML_Parser x = XML_ParserCreateNS("UTF-8", ' ');
    // The handlers are passed as plain function pointers and cannot capture, so they reach the
    // result through this pointer. It refers to a local object, which is sound because parsing
    // ends before the function returns.
    XML_SetUserData(x, &p);
    XML_SetElementHandler(
        x,
        [](void *u, const XML_Char *name, const XML_Char **atts) {
            auto *pp = static_cast<Parsed *>(u);
            std::string n = name;
            const size_t sp = n.rfind(' ');
            if (sp != std::string::npos) n = n.substr(sp + 1);
            pp->elements.push_back(n);
            // Names and values alternate and a null name ends the array, hence the step of two.
            for (int i = 0; atts[i]; i += 2) {
                std::string a = atts[i];
                const size_t s2 = a.rfind(' ');
                if (s2 != std::string::npos) a = a.substr(s2 + 1);
                pp->attributes[n + "/" + a] = atts[i + 1];
            }
            // Text gathered before a child is dropped, so only characters since the latest tag
            // count.
            pp->text.clear();
        },
        [](void *u, const XML_Char *) {
            auto *pp = static_cast<Parsed *>(u);
            // The line breaks and tabs between elements also arrive as text; skipping blank runs
            // keeps the indentation of container elements out of the list.
            if (pp->text.find_first_not_of(" \t\r\n") != std::string::npos) pp->texts.push_back(pp->text);
            pp->text.clear();
        });
    XML_SetCharacterDataHandler(x, [](void *u, const XML_Char *s, int len) {
        auto *pp = static_cast<Parsed *>(u);
        // The parser may deliver one text in several pieces, for instance around an entity, so the
        // pieces are joined.
        pp->text.append(s, static_cast<size_t>(len));
    });
    p.ok = XML_Parse(x, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    if (!p.ok) p.error = XML_ErrorString(XML_GetErrorCode(x));
    XML_ParserFree(x);
    return p;
}

TEST(XmlFormat, ElementsOfTheFlags) {
    TableFormat bold = {};
    bold.flags = TABLEFORMAT_BOLD;
    EXPECT_EQ(written([&](FILE *f) { return ZBwriteXMLFormat(nullptr, &bold, "cell", 1, f); }),
              "\t<zorbek:format name=\"cell\">\n\t<zorbek:bold/>\n\t</zorbek:format>\n");
    // A format with nothing set writes nothing and succeeds with 1; a missing format also writes
    // nothing but returns 0. The result is what tells the two apart.
    TableFormat empty = {};
    int r = 0;
    EXPECT_EQ(written([&](FILE *f) { return ZBwriteXMLFormat(nullptr, &empty, "cell", 0, f); }, &r), "");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(written([&](FILE *f) { return ZBwriteXMLFormat(nullptr, nullptr, "cell", 0, f); }, &r), "");
    EXPECT_EQ(r, 0);
    TableFormat all = {};
    char font[] = "Serif & Sans";
    all.fontname = font;
    all.fontsize = 12;
    // Sets the 19 lowest bits together, so alignments that exclude each other are present at once
    // and the writer has to choose one of each kind.
    all.flags = 0x7FFFF;
    all.fg[0] = 255;
    all.bg[2] = 16;
    const std::string doc = written([&](FILE *f) { return ZBwriteXMLFormat(nullptr, &all, "cell", 0, f); });
    // The format element is a fragment that uses the zorbek prefix without declaring it; the
    // wrapper binds the prefix so that the parser accepts it.
    Parsed p = parse("<zorbek:doc xmlns:zorbek=\"file:///x/\">" + doc + "</zorbek:doc>");
    ASSERT_TRUE(p.ok) << p.error << "\n" << doc;
    EXPECT_NE(doc.find("<zorbek:align>left</zorbek:align>"), std::string::npos);
    EXPECT_NE(doc.find("<zorbek:valign>top</zorbek:valign>"), std::string::npos);
    EXPECT_EQ(doc.find("center"), std::string::npos);  // the first alignment set only
    EXPECT_NE(doc.find("<zorbek:foreground>#FF0000</zorbek:foreground>"), std::string::npos);
    EXPECT_NE(doc.find("<zorbek:background>#000010</zorbek:background>"), std::string::npos);
    EXPECT_NE(doc.find("<zorbek:font>Serif &amp; Sans</zorbek:font>"), std::string::npos);
    for (const char *e : {"bold", "highlight", "texthighlight", "histogram", "border", "padding", "expand",
                          "multiline", "em", "ul", "embedded"})
        EXPECT_NE(doc.find(std::string("<zorbek:") + e + "/>"), std::string::npos) << e;
}

PropDefinitionP def(const char *name) { return ZBgetPropDefinition(ZBPROP(name), 0x2); }

// Builds a table of four columns and three rows from local arrays, writes its selected part and
// checks it twice: through the parser for meaning, and in the raw text for escapes and attributes.
TEST(XmlTable, DocumentParsesBack) {
    char tname[] = "Table \"<&>\"";
    char c0[] = "Weight", c1[] = "Name <b>", a1[] = "alias & co", c2[] = "Picture";
    char comment[] = "a & b < c";
    char r0[] = "first", r1[] = "#2", r2[] = "third";
    char text0[] = "eth<an>ol", text1[] = "\"acid\" & co";
    TableFormat cellformat = {};
    cellformat.flags = TABLEFORMAT_BOLD | TABLEFORMAT_ALIGNRIGHT;
    TableColumn cols[4] = {};
    cols[0] = {c0, nullptr, TABLECOLUMN_DATA, P_DOUBLE, nullptr, -1, nullptr, nullptr, nullptr, 0, 3, 10,
               TABLE_SELECTED, nullptr, comment, nullptr, 0, nullptr};
    cols[1] = {c1, a1, TABLECOLUMN_DATA, P_STRING, def("E_NAME"), -1, nullptr, nullptr, nullptr, 40, -1, -1,
               TABLE_SELECTED, nullptr, nullptr, nullptr, 0, nullptr};
    cols[2] = {c2, nullptr, TABLECOLUMN_IMAGE, P_INT, nullptr, -1, nullptr, nullptr, nullptr, 0, -1, -1,
               0, nullptr, nullptr, nullptr, 0, nullptr};  // not selected
    // A selected column without cell output: it counts among the column elements but adds no
    // cells. It has no name either.
    cols[3] = {nullptr, nullptr, TABLECOLUMN_DATA, P_INT, nullptr, -1, nullptr, nullptr, nullptr, 0, -1, -1,
               TABLE_SELECTED | TABLE_NOCELLOUTPUT, nullptr, nullptr, nullptr, 0, nullptr};
    // The third row is not selected and must be missing from the document. The second one's name,
    // #2, has the form of a generated name.
    TableRow rows[3] = {{r0, TABLE_SELECTED, 20, nullptr}, {r1, TABLE_SELECTED, 0, nullptr}, {r2, 0, 0, nullptr}};
    // Cells lie row by row, so row r and column c are at r * 4 + c: cells[1] is the name in the
    // first row, while cells[4] and cells[5] open the second row.
    TableCell cells[12] = {};
    cells[0].value.d = 46.07;
    cells[0].format = &cellformat;
    // The flag shares one word with the length and marks the text as not owned by the value, since
    // it lives in a local array.
    cells[1].value.S = ZBString{text0, static_cast<uint32_t>(std::strlen(text0)) | ZB_STRING_BORROWED};
    cells[4].flags = TABLECELL_NULL;
    cells[5].value.S = ZBString{text1, static_cast<uint32_t>(std::strlen(text1)) | ZB_STRING_BORROWED};
    zkit_table t = {};
    t.name = tname;
    t.carbonmode = TABLECARBON_SPECIAL;
    t.symbolmode = TABLESYMBOL_RESIDUE;
    char header[] = "Header & title";
    t.header = header;
    t.ncolumns = 4;
    t.columns = cols;
    t.nrows = 3;
    t.rows = rows;
    t.cells = cells;
    int r = 0;
    const std::string doc = written([&](FILE *f) { return ZBwriteSelectedXMLTable(&t, 0, 1, f, nullptr); }, &r);
    EXPECT_EQ(r, 1);
    Parsed p = parse(doc);
    ASSERT_TRUE(p.ok) << p.error << "\n" << doc;
    EXPECT_EQ(doc.compare(0, 38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0);
    // The parser has undone the escapes, so the attribute is compared with the original name,
    // special characters included.
    EXPECT_EQ(p.attributes["table/name"], tname);
    EXPECT_EQ(p.attributes["table/carbonDisplayMode"], "special");
    EXPECT_EQ(p.attributes["table/hydrogenDisplayMode"], "none");
    EXPECT_EQ(p.attributes["table/symbolDisplayMode"], "residue");
    EXPECT_NE(p.attributes["table/schemaLocation"].find("table.xsd"), std::string::npos);
    auto count = [&](const char *e) {
        int n = 0;
        // Adds 1 for each match, as the comparison yields a bool.
        for (auto &x : p.elements) n += x == e;
        return n;
    };
    EXPECT_EQ(count("column"), 3);  // the selected ones
    EXPECT_EQ(count("row"), 2);
    EXPECT_EQ(count("cell"), 4);    // two data columns with cells, two rows
    EXPECT_EQ(count("format"), 1);
    EXPECT_EQ(count("bold"), 1);
    EXPECT_EQ(count("header"), 1);
    // Checked in the raw text, because the parsed form no longer shows whether the characters were
    // escaped.
    EXPECT_NE(doc.find("name=\"Name &lt;b&gt;\" alias=\"alias &amp; co\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("property=\"E_NAME\""), std::string::npos);
    EXPECT_NE(doc.find("precision=\"3\""), std::string::npos);
    EXPECT_NE(doc.find("fieldlength=\"40\""), std::string::npos);
    EXPECT_NE(doc.find("<zorbek:row index=\"0\" name=\"first\" height=\"20\">"), std::string::npos);
    EXPECT_NE(doc.find("<zorbek:row index=\"1\">"), std::string::npos);  // generated names stay out
    EXPECT_NE(doc.find("xsi:null=\"1\""), std::string::npos);
    std::vector<std::string> want = {"Header & title", "a & b < c", "eth<an>ol", "\"acid\" & co"};
    for (const std::string &w : want)
        EXPECT_NE(std::find(p.texts.begin(), p.texts.end(), w), p.texts.end()) << w << "\n" << doc;
    bool weight = false;
    // Looks for the digits inside the text and not for an exact match, so padding or further
    // decimals around them are accepted.
    for (const std::string &x : p.texts) weight = weight || x.find("46.07") != std::string::npos;
    EXPECT_TRUE(weight) << doc;

    EXPECT_EQ(ZBwriteSelectedXMLTable(nullptr, 0, 1, stdout, nullptr), 0);
    EXPECT_EQ(ZBwriteSelectedXMLTable(&t, 0, 1, nullptr, nullptr), 0);
    // A stream that cannot be written: 0 and error 39.
    FILE *ro = std::fopen("/dev/null", "r");
    ASSERT_TRUE(ro);
    // Clears earlier errors, so that the 39 read below must come from this write.
    ZBresetError(-1);
    EXPECT_EQ(ZBwriteSelectedXMLTable(&t, 0, 1, ro, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 39);
    std::fclose(ro);
}

TEST(XmlReformat, IndentsChildren) {
    char *out = ZBreformatXML("<a><b>x</b></a>");
    ASSERT_TRUE(out);
    // An element that holds only text stays on one line, since breaks inside it would change its
    // content; an element with children puts each on a line one tab deeper.
    EXPECT_STREQ(out, "<a>\n\t<b>x</b>\n</a>");
    ZBfree(out);
    out = ZBreformatXML("<?xml version=\"1.0\"?><a><b/><c>y</c></a>");
    ASSERT_TRUE(out);
    // The declaration gets a line of its own, and the empty element does not open a level: c
    // stands at the same depth as b.
    EXPECT_STREQ(out, "<?xml version=\"1.0\"?>\n<a>\n\t<b/>\n\t<c>y</c>\n</a>");
    ZBfree(out);
    EXPECT_EQ(ZBreformatXML(nullptr), nullptr);
    EXPECT_EQ(ZBreformatXML(""), nullptr);
    EXPECT_EQ(ZBreformatXML(" \n"), nullptr);
    // Deep nesting stops indenting at ten tabs and stays within its buffer.
    std::string deep;
    // 50 levels go far beyond the limit of ten tabs; a run of eleven tabs would show that the
    // limit was passed, and the parse shows that no tag was lost.
    for (int i = 0; i < 50; i++) deep += "<x>";
    for (int i = 0; i < 50; i++) deep += "</x>";
    out = ZBreformatXML(deep.c_str());
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out).find(std::string(11, '\t')), std::string::npos);
    EXPECT_TRUE(parse(out).ok);
    ZBfree(out);
}

}  // namespace
