// Filter definition files: keyword and XML records read into the filter
// table, written back, recognised, and one filter over XDR.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#define XDR zb_test_xdr
#include <rpc/types.h>
#include <rpc/xdr.h>
#undef XDR

#include "tests/objects/zb_link_helpers.h"
#include "zb_propslots.h"
#include "zorbek.h"

namespace {

int used_slots() {
    int n = 0;
    for (const PropFilter &f : filtertab)
        if (f.foperator != FILTER_NONE || f.fcode || f.recog || f.author.itemname) n++;
    return n;
}

// A scratch file removed at the end of the scope.
struct TmpFile {
    std::string path;
    explicit TmpFile(const std::string &text = "") {
        char name[] = "/tmp/zbfilterXXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(fd);
        }
    }
    ~TmpFile() { unlink(path.c_str()); }
    std::string read() const {
        std::string s;
        FILE *fp = std::fopen(path.c_str(), "r");
        if (!fp) return s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
        std::fclose(fp);
        return s;
    }
};

// A filter outside the table with borrowed texts.
PropFilter sample(const char *name, PropFilterMode mode = FILTER_SIMPLE) {
    PropFilter f{};
    ZBinitSingleFilter(&f);
    f.author.itemname = const_cast<char *>(name);
    f.author.comment = const_cast<char *>("test filter");
    f.fcode = ZBPROP(zbtest::A_ELEMENT);
    f.foperator = FILTER_RANGE;
    f.fmode = mode;
    f.string_fv1 = const_cast<char *>("7");
    f.string_fv2 = const_cast<char *>("8");
    f.flags = FILTER_FLAG_NOTAVAIL_PASS | FILTER_FLAG_RECOMPUTE;
    return f;
}

void expect_same(const PropFilter &a, const PropFilter &b) {
    EXPECT_STREQ(a.author.itemname, b.author.itemname);
    EXPECT_STREQ(a.author.comment, b.author.comment);
    EXPECT_EQ(ZBgetPropCode(ZBgetPropDefinition(a.fcode, 2)), ZBgetPropCode(ZBgetPropDefinition(b.fcode, 2)));
    EXPECT_EQ(a.foperator, b.foperator);
    EXPECT_EQ(a.fmode, b.fmode);
    EXPECT_STREQ(a.string_fv1, b.string_fv1);
    EXPECT_STREQ(a.string_fv2, b.string_fv2);
    EXPECT_STREQ(a.string_fv3, b.string_fv3);
}

std::string keyword_header() { return "# test Filter Definition by me 1/1/2026 10:00 host >>>>\n"; }

std::string keyword_record(const char *name, const char *op = "range") {
    return std::string("NAME ") + name + "\nOPERATOR " + op +
           "\nMODE simple\nPROPERTY A_ELEMENT\nVALUE1 6\nVALUE2 8\n";
}

void release(PropFilter *f) {
    if (f && f >= filtertab + ZB_NBUILTINFILTERS && f < filtertab + ZB_NFILTERS) ZBfreeFilter(f);
}

void release_named(const char *name) {
    if (PropFilter *f = ZBdecodeFilter(name, 0)) release(f);
}

TEST(FilterFile, KeywordRecordsRoundTrip) {
    PropFilter a = sample("TestRangeKeyA", FILTER_BOTH), b = sample("TestRangeKeyB");
    TmpFile file;
    FILE *fp = std::fopen(file.path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(ZBwriteFilterToFile(&a, fp), 1);
    ASSERT_EQ(ZBwriteFilterToFile(&b, fp), 1);
    EXPECT_EQ(ZBwriteFilterToFile(nullptr, fp), 1);
    std::fclose(fp);
    const std::string text = file.read();
    EXPECT_EQ(text.rfind("# ", 0), 0u);
    EXPECT_NE(text.find("Filter Definition by"), std::string::npos);
    EXPECT_NE(text.find("<<<<"), std::string::npos);
    EXPECT_EQ(ZBfileIsFilter(file.path.c_str()), 1);
    EXPECT_EQ(ZBfileIsFilter(("file://" + file.path).c_str()), 1);

    const int before = used_slots();
    PropFilter *first = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 2);
    ASSERT_NE(first, nullptr);
    expect_same(*first, a);
    EXPECT_EQ(first->fmode, FILTER_BOTH);
    EXPECT_STREQ(first->recog, "testrangekeya");
    EXPECT_STREQ(first->filename, file.path.c_str());
    PropFilter *second = ZBdecodeFilter("TestRangeKeyB", 0);
    ASSERT_NE(second, nullptr);
    expect_same(*second, b);
    EXPECT_EQ(used_slots(), before + 2);
    // Read again: the same slots.
    PropFilter *again = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &again), 2);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ZBdecodeFilter("TestRangeKeyB", 0), second);
    EXPECT_EQ(used_slots(), before + 2);
    release(first);
    release(second);
    EXPECT_EQ(used_slots(), before);
}

TEST(FilterFile, KeywordFailuresAndBuiltInNames) {
    const int before = used_slots();
    {
        TmpFile file(keyword_header() + keyword_record("TestKeyGood") + "-----\n" +
                     keyword_record("TestKeyBad", "bogus"));
        PropFilter *first = nullptr;
        EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ZBdecodeFilter("TestKeyGood", 0), first);
        EXPECT_EQ(ZBdecodeFilter("TestKeyBad", 0), nullptr);
        release(first);
    }
    EXPECT_EQ(used_slots(), before);
    {
        // Built-in names and aliases are never replaced from a file.
        const PropFilter builtin = *ZBdecodeFilter("Hetero Atom", 0);
        TmpFile file(keyword_header() + keyword_record("Hetero Atom") + "-----\n" +
                     keyword_record("heteroatom"));
        EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), 0);
        PropFilter *now = ZBdecodeFilter("Hetero Atom", 0);
        EXPECT_EQ(std::memcmp(now, &builtin, sizeof builtin), 0);
        EXPECT_EQ(used_slots(), before);
    }
    {
        TmpFile file("just text\nnothing else\n");
        zbtest_last_error();
        EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), -1);
        EXPECT_EQ(zbtest_last_error(), 109);
        EXPECT_EQ(ZBfileIsFilter(file.path.c_str()), 0);
    }
    char text[512];
    EXPECT_EQ(ZBreadFilterFile(nullptr, "/nonexistent/dir/x.fil", nullptr, nullptr), -1);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 2);
    EXPECT_NE(std::strstr(text, "/nonexistent/dir/x.fil"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "`read'"), nullptr) << text;
    EXPECT_EQ(used_slots(), before);
}

TEST(FilterFile, HostileKeywordFiles) {
    const int before = used_slots();
    {
        // A huge name and comment line.
        TmpFile file(keyword_header() + "NAME TestHuge" + std::string(1 << 20, 'x') + "\nCOMMENT " +
                     std::string(1 << 20, 'c') + "\nOPERATOR eq\nPROPERTY A_ELEMENT\nVALUE1 6\n");
        PropFilter *first = nullptr;
        ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::strlen(first->author.itemname), (1u << 20) + 8);
        release(first);
    }
    {
        // Binary garbage after the header.
        std::string junk;
        for (int i = 0; i < 100000; i++) junk.push_back(static_cast<char>((i * 7919) % 256));
        TmpFile file(keyword_header() + junk);
        EXPECT_GE(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), 0);
        for (int i = ZB_NBUILTINFILTERS; i < ZB_NFILTERS; i++)
            if (filtertab[i].filename && file.path == filtertab[i].filename) release(&filtertab[i]);
    }
    EXPECT_EQ(used_slots(), before);
}

TEST(FilterFile, FullTable) {
    TmpFile file(keyword_header() + keyword_record("TestKeyNoRoom"));
    std::vector<PropFilter *> taken;
    while (PropFilter *f = ZBfindFreeFilterSlot()) {
        f->foperator = FILTER_EXACT;
        taken.push_back(f);
    }
    char text[512];
    zbtest_last_error();
    EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 433);
    EXPECT_STREQ(text, "Maximum filter table size (512) exceeded");
    for (PropFilter *f : taken) ZBinitSingleFilter(f);
}

TEST(FilterFile, XMLRecords) {
    const int before = used_slots();
    TmpFile file(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<!-- Filter Definition for Zorbek written 2026-01-01 10:00:00 -->\n"
        "<filter name=\"Test Xml One\">\n"
        "\t<comment>first &amp; only</comment>\n"
        "\t<property>A_ELEMENT</property>\n"
        "\t<operator> RANGE </operator>\n"
        "\t<mode>all</mode>\n"
        "\t<values count=\"2\">\n\t\t<value>6</value>\n\t\t<value>8</value>\n\t</values>\n"
        "\t<flags>notavail_pass|recompute|builtin|converted</flags>\n"
        "\t<unknown>ignored<b>y</b></unknown>\n"
        "</filter>\n"
        "<filter name=\"TestXmlTwo\">\n"
        "\t<aliases count=\"2\"><alias>txtwo</alias><alias>xmltwo</alias></aliases>\n"
        "\t<property>A_ELEMENT</property><operator>eq</operator>\n"
        "\t<values count=\"1\"><value index=\"2\">7</value><value index=\"5\">1</value></values>\n"
        "</filter>\n");
    EXPECT_EQ(ZBfileIsFilter(file.path.c_str()), 1);
    PropFilter *first = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 2);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->author.itemname, "Test Xml One");
    EXPECT_STREQ(first->recog, "test xml one");
    EXPECT_STREQ(first->author.comment, "first & only");
    EXPECT_EQ(first->foperator, FILTER_RANGE);
    EXPECT_EQ(first->fmode, FILTER_BOTH);
    EXPECT_STREQ(first->string_fv1, "6");
    EXPECT_STREQ(first->string_fv2, "8");
    // Only the flags a file may set.
    EXPECT_EQ(first->flags & (FILTER_FLAG_NOTAVAIL_PASS | FILTER_FLAG_RECOMPUTE),
              FILTER_FLAG_NOTAVAIL_PASS | FILTER_FLAG_RECOMPUTE);
    EXPECT_FALSE(first->flags & FILTER_FLAG_BUILTIN);
    EXPECT_EQ(first->fv1.l, 6);  // converted on reading
    PropFilter *two = ZBdecodeFilter("xmltwo", 0);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->author.itemname, "TestXmlTwo");
    EXPECT_STREQ(two->recog, "txtwo,xmltwo");
    EXPECT_EQ(two->string_fv1, nullptr);
    EXPECT_STREQ(two->string_fv3, "7");
    EXPECT_EQ(two->foperator, FILTER_EXACT);

    // Written back in XML and read again: equal fields, "all" for FILTER_BOTH.
    TmpFile out;
    FILE *fp = std::fopen(out.path.c_str(), "w");
    ASSERT_EQ(ZBwriteXMLFilterDefinition(first, fp, 0), 1);
    std::fclose(fp);
    const std::string xml = out.read();
    EXPECT_NE(xml.find("<mode>all</mode>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<operator>range</operator>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<flags>notavail_pass|recompute</flags>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<value index=\"1\">8</value>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<alias>test xml one</alias>"), std::string::npos) << xml;
    const PropFilter saved = *first;
    std::string name = saved.author.itemname, comment = saved.author.comment;
    PropFilter *reread = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, out.path.c_str(), nullptr, &reread), 1);
    EXPECT_EQ(reread, first);
    EXPECT_EQ(reread->author.itemname, name);
    EXPECT_EQ(reread->author.comment, comment);
    EXPECT_EQ(reread->fmode, FILTER_BOTH);
    EXPECT_EQ(reread->foperator, FILTER_RANGE);
    EXPECT_STREQ(reread->string_fv2, "8");
    EXPECT_EQ(reread->flags & (FILTER_FLAG_NOTAVAIL_PASS | FILTER_FLAG_RECOMPUTE),
              FILTER_FLAG_NOTAVAIL_PASS | FILTER_FLAG_RECOMPUTE);
    release(first);
    release(two);
    EXPECT_EQ(used_slots(), before);
}

// Value indexes beyond the integers name no value text: they are not
// taken for their low bits, and the index after them stays beyond.
TEST(FilterFile, XMLValueIndexesBeyondTheIntegersAreIgnored) {
    const struct {
        const char *values;
        const char *fv1, *fv2;
    } cases[] = {
        {"<value index=\"4294967296\">9</value><value>8</value>", nullptr, nullptr},
        {"<value index=\"4294967297\">9</value>", nullptr, nullptr},
        {"<value index=\"2147483647\">9</value><value>8</value>", nullptr, nullptr},
        {"<value index=\"-4294967295\">9</value>", nullptr, nullptr},
        {"<value index=\"-1\">9</value><value>8</value>", "8", nullptr},
        {"<value index=\"1\">9</value>", nullptr, "9"},
    };
    for (const auto &c : cases) {
        PropFilter f{};
        ZBinitSingleFilter(&f);
        ZBdynamizeFilterDefinition(&f);
        const std::string text = std::string("<filter name=\"TestXmlIndex\">") +
                                 "<operator>eq</operator><values>" + c.values + "</values></filter>";
        ASSERT_EQ(ZBparseXMLFilterDefinition(&f, text.c_str(), -1, nullptr), 1) << c.values;
        EXPECT_STREQ(f.string_fv1, c.fv1) << c.values;
        EXPECT_STREQ(f.string_fv2, c.fv2) << c.values;
        EXPECT_EQ(f.string_fv3, nullptr) << c.values;
        ZBfreeFilter(&f);
    }
}

TEST(FilterFile, XMLSyntaxErrorsAndHostileInput) {
    const int before = used_slots();
    {
        TmpFile file("<?xml version=\"1.0\"?>\n<filter name=\"TestBroken\">\n<mode>all</mod>\n</filter>\n");
        PropFilter *first = nullptr;
        char text[512];
        EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 0);
        EXPECT_EQ(zbtest_last_error(text, sizeof text), 335);
        EXPECT_NE(std::strstr(text, "on line 3 column"), nullptr) << text;
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(used_slots(), before);
    }
    {
        // Deep nesting and long texts: read without trouble.
        std::string deep = "<?xml version=\"1.0\"?>\n<filter name=\"TestDeep\"><property>A_ELEMENT</property>"
                           "<operator>eq</operator><values><value>6</value></values>";
        for (int i = 0; i < 20000; i++) deep += "<a>";
        deep += std::string(100000, 'x');
        for (int i = 0; i < 20000; i++) deep += "</a>";
        deep += "<comment>" + std::string(200000, 'c') + "</comment></filter>\n";
        TmpFile file(deep);
        PropFilter *first = nullptr;
        ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::strlen(first->author.comment), 200000u);
        release(first);
    }
    {
        // Entity expansion is refused by the parser.
        std::string b = "<?xml version=\"1.0\"?>\n<!DOCTYPE filter [<!ENTITY a0 \"xxxxxxxxxx\">";
        for (int i = 1; i < 12; i++) {
            b += "<!ENTITY a" + std::to_string(i) + " \"";
            for (int k = 0; k < 10; k++) b += "&a" + std::to_string(i - 1) + ";";
            b += "\">";
        }
        b += "]>\n<filter name=\"TestBomb\"><comment>&a11;</comment></filter>\n";
        TmpFile file(b);
        EXPECT_LE(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), 0);
        release_named("TestBomb");
        EXPECT_EQ(used_slots(), before);
    }
}

// A record that names its property and is then dropped (it does not
// convert, or its XML does not parse) took no reference to the property:
// dropping it gives none back, so the holders' count stays as it was.
TEST(FilterFile, DroppedRecordsKeepTheirPropertysCount) {
    TmpFile holder(keyword_header() + keyword_record("TestRefHolder"));
    PropFilter *held = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, holder.path.c_str(), nullptr, &held), 1);
    ASSERT_NE(held, nullptr);
    PropDefinitionP def = ZBgetPropDefinition(ZBPROP(zbtest::A_ELEMENT), 2);
    ASSERT_NE(def, nullptr);
    const int32_t count = def->prefcount;
    ASSERT_GT(count, 0);
    const std::string xml = "<?xml version=\"1.0\"?>\n<filter name=\"TestRefDropped\">"
                            "<property>A_ELEMENT</property>";
    const std::string dropped[] = {
        keyword_header() + "NAME TestRefDropped\nPROPERTY A_ELEMENT\nOPERATOR range\nMODE simple\n"
                           "VALUE1 x\nVALUE2 y\n",
        xml + "<operator>eq</operator><values><value>x</value></values></filter>\n",
        xml + "<operator>eq</operator><mode>all</mod></filter>\n",
    };
    for (int round = 0; round < 3; round++)
        for (const std::string &text : dropped) {
            TmpFile file(text);
            EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), 0) << text;
            EXPECT_EQ(def->prefcount, count) << text;
            release_named("TestRefDropped");
        }
    release(held);
    EXPECT_EQ(def->prefcount, count - 1);
    zbtest_last_error();
}

// An operator text that names no operator is kept as the no-match value,
// which the operator's type holds (a sanitized build reported every later
// load of the record's operator, the free-slot search's too).
TEST(FilterFile, XMLUnknownOperatorIsAValueOfItsType) {
    const int before = used_slots();
    for (const char *op : {"re", "", "  ", "rangex", "99"}) {
        TmpFile file(std::string("<?xml version=\"1.0\"?>\n<filter name=\"TestNoOperator\">"
                                 "<property>A_ELEMENT</property><operator>") +
                     op + "</operator><values><value>6</value></values></filter>\n");
        PropFilter *first = nullptr;
        ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 1) << op;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->foperator, FILTER_UNKNOWN_OPERATOR) << op;
        EXPECT_EQ(static_cast<int>(first->foperator), ZB_ENUM_NOMATCH) << op;
        PropFilter *free_slot = ZBfindFreeFilterSlot();
        EXPECT_NE(free_slot, nullptr);
        EXPECT_NE(free_slot, first);
        release(first);
        EXPECT_EQ(used_slots(), before) << op;
    }
}

// An XML record without a name stores nothing and ends the reading (it was
// counted as stored while its slot stayed free, holding the file's name).
TEST(FilterFile, XMLRecordWithoutANameIsNotStored) {
    const int before = used_slots();
    const char *records[] = {
        "<filter><property>A_ELEMENT</property><operator>eq</operator></filter>\n",
        "<filter name=\"\"><operator>eq</operator></filter>\n",
        "<filter name=\"  \"></filter>\n",
        "\t<property>A_ELEMENT</property>\n",
    };
    for (const char *r : records) {
        TmpFile file(std::string("<?xml version=\"1.0\"?>\n") + r +
                     "<filter name=\"TestAfterNameless\"><operator>eq</operator></filter>\n");
        PropFilter *first = nullptr;
        EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &first), 0) << r;
        EXPECT_EQ(first, nullptr) << r;
        EXPECT_EQ(used_slots(), before) << r;
        EXPECT_EQ(ZBdecodeFilter("TestAfterNameless", 0), nullptr) << r;
        PropFilter *free_slot = ZBfindFreeFilterSlot();
        ASSERT_NE(free_slot, nullptr);
        EXPECT_EQ(free_slot->filename, nullptr) << r;
    }
}

TEST(FilterFile, XMLWriterRefusesBadSubfields) {
    PropDefinitionP query = ZBgetPropDefinition(ZBPROP("A_QUERY"), 2);
    ASSERT_NE(query, nullptr);
    PropFilter f = sample("TestSubfield");
    f.fcode = ZBPROP(ZBgetPropCode(query));
    f.subfield = const_cast<char *>("type");
    f.subfieldidx = 99;
    TmpFile out;
    FILE *fp = std::fopen(out.path.c_str(), "w");
    EXPECT_EQ(ZBwriteXMLFilterDefinition(&f, fp, 0), 0);
    f.subfieldidx = -1;
    f.subfield = const_cast<char *>("nosuchfield");
    EXPECT_EQ(ZBwriteXMLFilterDefinition(&f, fp, 0), 0);
    EXPECT_EQ(ZBwriteXMLFilterDefinition(nullptr, fp, 0), 0);
    std::fclose(fp);
    EXPECT_EQ(out.read(), "");
    // A valid field is written by its primary name.
    fp = std::fopen(out.path.c_str(), "w");
    f.subfield = const_cast<char *>("type");
    ASSERT_EQ(ZBwriteXMLFilterDefinition(&f, fp, 0), 1);
    std::fclose(fp);
    EXPECT_NE(out.read().find("<property field=\""), std::string::npos);
}

TEST(FilterFile, PropertyDefinitionFilesAreNoFilterFiles) {
    TmpFile file("# test Property Definition by me 1/1/2026 10:00 host\nNAME A_X\n");
    EXPECT_EQ(ZBfileIsFilter(file.path.c_str()), 0);
    EXPECT_EQ(ZBfileIsFilter("/nonexistent.fil"), 0);
}

TEST(FilterFile, ConcurrentReadersAndLookups) {
    TmpFile file(keyword_header() + keyword_record("TestThreadA") + "-----\n" +
                 keyword_record("TestThreadB"));
    const int before = used_slots();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&file, t] {
            for (int i = 0; i < 25; i++) {
                if (t % 2) {
                    EXPECT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), 2);
                } else {
                    PropFilter *f = ZBdecodeFilter("TestThreadB", 0);
                    if (f) {
                        // The record may be replaced meanwhile: read under the table lock.
                        ZBlockFilterMutex();
                        const PropFilterOperator op = f->foperator;
                        ZBunlockFilterMutex();
                        EXPECT_EQ(op, FILTER_RANGE);
                    }
                    EXPECT_NE(ZBdecodeFilter("Hetero Atom", 0), nullptr);
                }
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(used_slots(), before + 2);
    release_named("TestThreadA");
    release_named("TestThreadB");
    EXPECT_EQ(used_slots(), before);
}

TEST(FilterXdr, EncodeDecodeAndBuiltInNames) {
    // Put a filter into the table, encode it, change it, decode it back.
    TmpFile file(keyword_header() + keyword_record("TestXdrFilter"));
    PropFilter *f = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &f), 1);
    ASSERT_NE(f, nullptr);
    ZBfree(f->author.comment);
    f->author.comment = ZBdupString("sent over the wire", nullptr);
    std::string buf(8192, '\0');
    zb_test_xdr x = {};  // no decoding state: x_public stays NULL
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;  // no decoding state: the heap
    ASSERT_EQ(xdr_filter(&x, &f), 1);
    const u_int used = xdr_getpos(&x);
    xdr_destroy(&x);
    const int before = used_slots();
    const std::string name = f->author.itemname, recog = f->recog, v1 = f->string_fv1;
    const PropFilterOperator op = f->foperator;
    const PropArg code = f->fcode;
    ZBfree(f->string_fv1);
    f->string_fv1 = ZBdupString("99", nullptr);

    xdrmem_create(&x, buf.data(), used, XDR_DECODE);
    x.x_public = nullptr;  // no decoding state: the heap
    PropFilter *got = nullptr;
    ASSERT_EQ(xdr_filter(&x, &got), 1);
    xdr_destroy(&x);
    EXPECT_EQ(got, f);  // the existing filter of that name is replaced in its slot
    EXPECT_EQ(got->author.itemname, name);
    EXPECT_STREQ(got->author.comment, "sent over the wire");
    EXPECT_EQ(got->recog, recog);
    EXPECT_EQ(got->string_fv1, v1);
    EXPECT_EQ(got->foperator, op);
    EXPECT_EQ(got->fcode, code);
    EXPECT_EQ(used_slots(), before);

    // A peer cannot redefine a built-in filter.
    PropFilter *hetero = ZBdecodeFilter("Hetero Atom", 0);
    const PropFilter saved = *hetero;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;  // no decoding state: the heap
    ASSERT_EQ(xdr_filter(&x, &hetero), 1);
    xdr_destroy(&x);
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
    x.x_public = nullptr;  // no decoding state: the heap
    PropFilter *none = nullptr;
    EXPECT_EQ(xdr_filter(&x, &none), 0);
    xdr_destroy(&x);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(std::memcmp(ZBdecodeFilter("Hetero Atom", 0), &saved, sizeof saved), 0);

    // A truncated stream fails and leaves no record behind.
    release(f);
    const int empty = used_slots();
    PropFilter one = sample("TestXdrCut");
    PropFilter *onep = &one;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;  // no decoding state: the heap
    ASSERT_EQ(xdr_filter(&x, &onep), 1);
    const u_int full = xdr_getpos(&x);
    xdr_destroy(&x);
    xdrmem_create(&x, buf.data(), full - 8, XDR_DECODE);
    x.x_public = nullptr;  // no decoding state: the heap
    PropFilter *cut = nullptr;
    EXPECT_EQ(xdr_filter(&x, &cut), 0);
    xdr_destroy(&x);
    EXPECT_EQ(used_slots(), empty);
}

// A filter replaced by a file read or by a received record while other
// threads prepare and apply it through the pointer they hold: each test sees
// the old filter or the new one whole (run under ThreadSanitizer), the
// record keeps its place in the table and no slot is used up.
// A property word of a received filter is only ever a code: a word in the
// range of name addresses is no property (it was read as the address of a
// name and crashed the decoder).
TEST(FilterXdr, PropertyWordsBeyondTheCodesAreNoProperty) {
    PropFilter one = sample("TestXdrWord");
    PropFilter *onep = &one;
    std::string buf(8192, '\0');
    zb_test_xdr x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;
    ASSERT_EQ(xdr_filter(&x, &onep), 1);
    const u_int used = xdr_getpos(&x);
    xdr_destroy(&x);
    // The code, the operator (range) and the mode (simple) are three words.
    const uint32_t code = static_cast<uint32_t>(ZBgetPropCode(ZBgetPropDefinition(one.fcode, 2)));
    const uint32_t pattern[3] = {htonl(code), htonl(FILTER_RANGE), htonl(FILTER_SIMPLE)};
    const size_t at = buf.find(std::string(reinterpret_cast<const char *>(pattern), 12));
    ASSERT_NE(at, std::string::npos);
    struct Case {
        uint32_t word;
        bool kept;
    } cases[] = {{code, true}, {ZB_PROPARG_NAME_MIN, false}, {0x2000000u, false},
                 {0xffffffffu, false}, {0, false}};
    for (const Case &c : cases) {
        std::string h = buf;
        const uint32_t w = htonl(c.word);
        std::memcpy(&h[at], &w, 4);
        zb_test_xdr y = {};
        xdrmem_create(&y, h.data(), used, XDR_DECODE);
        y.x_public = nullptr;
        PropFilter *got = nullptr;
        ASSERT_EQ(xdr_filter(&y, &got), 1) << c.word;
        xdr_destroy(&y);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->fcode, c.kept ? static_cast<PropArg>(code) : 0) << c.word;
        release(got);
    }
}

TEST(FilterFile, ReplacedWhileApplied) {
    // Range 6..8 passes carbon and oxygen; "exact 8" passes oxygen only.
    TmpFile wide(keyword_header() + keyword_record("TestRaceFilter"));
    TmpFile narrow(keyword_header() +
                   "NAME TestRaceFilter\nOPERATOR exact\nMODE simple\nPROPERTY A_ELEMENT\nVALUE1 8\n");
    PropFilter *f = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, wide.path.c_str(), nullptr, &f), 1);
    ASSERT_NE(f, nullptr);
    // The record of the narrow form, as a peer would send it.
    PropFilter *g = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, narrow.path.c_str(), nullptr, &g), 1);
    ASSERT_EQ(g, f);
    std::string buf(8192, '\0');
    zb_test_xdr x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;
    ASSERT_EQ(xdr_filter(&x, &g), 1);
    const u_int used = xdr_getpos(&x);
    xdr_destroy(&x);
    const int slots = used_slots();

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, rounds{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, "CO", 0, nullptr, nullptr, nullptr);
            ASSERT_NE(e, nullptr);
            zkit_chemobj *c = e->a.first, *o = c ? c->next : nullptr;
            ASSERT_NE(o, nullptr);
            // A built-in row, read in place while the named record changes.
            PropAccess hpac;
            PropFilter *het = ZBprepareFilterPac("heteroatom", reinterpret_cast<zkit_majorobj *>(e), 0,
                                                 &hpac, nullptr);
            ASSERT_NE(het, nullptr);
            while (!stop.load()) {
                if (!ZBapplyFilter(het, &hpac, o, nullptr, 0) || ZBapplyFilter(het, &hpac, c, nullptr, 0))
                    wrong++;
                PropAccess pac;
                PropFilter *h = ZBprepareFilterPac("TestRaceFilter", reinterpret_cast<zkit_majorobj *>(e), 0,
                                                   &pac, nullptr);
                if (h != f) {
                    wrong++;
                    continue;
                }
                // Oxygen passes either form.
                if (!ZBapplyFilter(h, &pac, o, nullptr, 0)) wrong++;
                ZBapplyFilter(h, &pac, c, nullptr, 0);
                rounds++;
            }
            ZBdestroyEns(e, nullptr);
        });
    for (int i = 0; i < 60; i++) {
        if (i % 3 == 2) {
            zb_test_xdr in = {};
            xdrmem_create(&in, buf.data(), used, XDR_DECODE);
            in.x_public = nullptr;
            PropFilter *got = nullptr;
            EXPECT_EQ(xdr_filter(&in, &got), 1);
            xdr_destroy(&in);
            EXPECT_EQ(got, f);
        } else {
            PropFilter *got = nullptr;
            EXPECT_EQ(ZBreadFilterFile(nullptr, (i % 3 ? narrow : wide).path.c_str(), nullptr, &got), 1);
            EXPECT_EQ(got, f);
        }
    }
    while (rounds.load() < 30) std::this_thread::yield();
    stop = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(used_slots(), slots);
    // A broken stream leaves the filter of that name as it was.
    const PropFilterOperator op = f->foperator;
    zb_test_xdr cut = {};
    xdrmem_create(&cut, buf.data(), used - 8, XDR_DECODE);
    cut.x_public = nullptr;
    PropFilter *none = nullptr;
    EXPECT_EQ(xdr_filter(&cut, &none), 0);
    xdr_destroy(&cut);
    EXPECT_EQ(ZBdecodeFilter("TestRaceFilter", 0), f);
    EXPECT_EQ(f->foperator, op);
    EXPECT_EQ(used_slots(), slots);
    release(f);
}

// The three written forms of a filter: keyword and XML text without the
// lines that carry the time of writing, and the XDR bytes.
struct Written {
    std::string keyword, xml, xdr;
};

std::string without_lines(const std::string &text, const char *marker) {
    std::string out, line;
    for (size_t p = 0; p < text.size();) {
        const size_t e = text.find('\n', p);
        line = text.substr(p, e == std::string::npos ? std::string::npos : e - p + 1);
        p = e == std::string::npos ? text.size() : e + 1;
        if (line.find(marker) == std::string::npos) out += line;
    }
    return out;
}

Written written(PropFilter *f) {
    Written w;
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    if (!fp) return w;
    const bool key = ZBwriteFilterToFile(f, fp) == 1;
    const long mid = std::ftell(fp);
    const bool xml = ZBwriteXMLFilterDefinition(f, fp, 0) == 1;
    std::fclose(fp);
    const std::string all(buf, len);
    std::free(buf);
    if (key) w.keyword = without_lines(all.substr(0, static_cast<size_t>(mid)), ">>>>");
    if (key) w.keyword = without_lines(w.keyword, "<<<<");
    if (xml) w.xml = without_lines(all.substr(static_cast<size_t>(mid)), "<!--");
    std::string bytes(8192, '\0');
    zb_test_xdr x = {};
    xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size()), XDR_ENCODE);
    x.x_public = nullptr;
    if (xdr_filter(&x, &f)) w.xdr = bytes.substr(0, xdr_getpos(&x));
    xdr_destroy(&x);
    return w;
}

// Writers running while the record is replaced write one form or the other
// whole, in every one of the three encodings.
TEST(FilterFile, WrittenWhileReplaced) {
    // (both forms dated: a record read without a date is dated when it is
    // read, and the encodings carry the date, so forms read a second apart
    // would differ)
    const std::string date = "DATE \"2026-01-01 10:00:00\"\n";
    TmpFile wide(keyword_header() + keyword_record("TestWriteRaceFilter") + date);
    TmpFile narrow(keyword_header() + "NAME TestWriteRaceFilter\nOPERATOR exact\nMODE simple\n"
                                      "PROPERTY A_ELEMENT\nVALUE1 8\nCOMMENT the narrow form\n" + date);
    PropFilter *f = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, wide.path.c_str(), nullptr, &f), 1);
    ASSERT_NE(f, nullptr);
    const Written a = written(f);
    PropFilter *g = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, narrow.path.c_str(), nullptr, &g), 1);
    ASSERT_EQ(g, f);
    const Written b = written(f);
    ASSERT_FALSE(a.keyword.empty() || a.xml.empty() || a.xdr.empty());
    ASSERT_NE(a.keyword, b.keyword);
    ASSERT_NE(a.xml, b.xml);
    ASSERT_NE(a.xdr, b.xdr);
    const int slots = used_slots();

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, rounds{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; t++)
        writers.emplace_back([&] {
            while (!stop.load()) {
                const Written w = written(f);
                // Each encoding takes its own copy: each is one form whole.
                if (w.keyword != a.keyword && w.keyword != b.keyword) mixed++;
                if (w.xml != a.xml && w.xml != b.xml) mixed++;
                if (w.xdr != a.xdr && w.xdr != b.xdr) mixed++;
                rounds++;
            }
        });
    for (int i = 0; i < 60; i++) {
        PropFilter *got = nullptr;
        EXPECT_EQ(ZBreadFilterFile(nullptr, (i % 2 ? narrow : wide).path.c_str(), nullptr, &got), 1);
        EXPECT_EQ(got, f);
    }
    while (rounds.load() < 30) std::this_thread::yield();
    stop = true;
    for (std::thread &t : writers) t.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(used_slots(), slots);
    release(f);
}

}  // namespace

namespace {

// What the calls write to the standard error stream.
template <class F> std::string error_output(F &&calls) {
    std::fflush(stderr);
    TmpFile out;
    const int saved = dup(2);
    FILE *fp = std::fopen(out.path.c_str(), "w");
    EXPECT_NE(fp, nullptr);
    dup2(fileno(fp), 2);
    calls();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(fp);
    return out.read();
}

}  // namespace

// A filter record is read (from a file, or received over XDR) again and again
// while another thread redefines the property the filter names: the reference
// each record takes is given back to the definition that it was taken on.
// Before, a record took it on the definition its code named when it was
// stored and gave it back to the one the code named when it was replaced, so
// a definition that had replaced the first lost a reference it never had.
TEST(FilterFile, RecordsReadWhileTheirPropertyIsRedefined) {
    const std::string defn = "# ZORBEK Property Definition by tester 12/27/2026 10:00 host\n"
                             "NAME E_FILTREDEF\nVALTYPE P_INT\nATTACHMENT atom\n";
    auto redefine = [&defn] {
        FILE *fp = tmpfile();
        std::fputs(defn.c_str(), fp);
        std::rewind(fp);
        const int n = ZBreadPropDefinitionFile(fp, nullptr, 0, nullptr, nullptr);
        std::fclose(fp);
        return n;
    };
    ASSERT_EQ(redefine(), 1);
    TmpFile file(keyword_header() + "NAME TestRedefFilter\nOPERATOR range\nMODE simple\n"
                                    "PROPERTY E_FILTREDEF\nVALUE1 1\nVALUE2 3\n");
    PropFilter *f = nullptr;
    ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, &f), 1);
    ASSERT_NE(f, nullptr);
    std::string buf(8192, '\0');
    zb_test_xdr x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;
    ASSERT_EQ(xdr_filter(&x, &f), 1);
    const u_int used = xdr_getpos(&x);
    xdr_destroy(&x);
    const std::function<bool()> readers[] = {
        [&file] { return ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr) == 1; },
        [&buf, used] {
            zb_test_xdr y = {};
            xdrmem_create(&y, buf.data(), used, XDR_DECODE);
            y.x_public = nullptr;
            PropFilter *got = nullptr;
            const bool ok = xdr_filter(&y, &got) == 1 && got;
            xdr_destroy(&y);
            return ok;
        },
    };
    for (size_t k = 0; k < std::size(readers); ++k) {
        std::atomic<int> reads{0}, redefinitions{0};
        const std::string err = error_output([&] {
            std::thread defs([&] {
                ZBregisterLibraryThread();
                for (int i = 0; i < 300; ++i)
                    if (redefine() == 1) redefinitions++;
                ZBunregisterLibraryThread();
            });
            std::thread filts([&] {
                ZBregisterLibraryThread();
                for (int i = 0; i < 300; ++i)
                    if (readers[k]()) reads++;
                ZBunregisterLibraryThread();
            });
            defs.join();
            filts.join();
        });
        EXPECT_EQ(err.find("refcount"), std::string::npos) << "reader " << k << ": " << err.substr(0, 200);
        EXPECT_EQ(reads.load(), 300) << k;
        EXPECT_EQ(redefinitions.load(), 300) << k;
    }
    // The record's reference goes with it, to the definition it is on.
    ASSERT_EQ(ZBreadFilterFile(nullptr, file.path.c_str(), nullptr, nullptr), 1);
    PropDefinitionP def = ZBgetPropDefinition(ZBPROP("E_FILTREDEF"), 2);
    ASSERT_NE(def, nullptr);
    const int32_t count = ZBgetPropRefcount(def);
    const std::string err = error_output([] { release_named("TestRedefFilter"); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(ZBgetPropRefcount(def), count - 1);
}
