// The keyword-record engine: the descriptor tables, omissions, texts,
// enumerations and bit sets, record framing, embedded files and nested
// documentation blocks, over streams and over text in memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "zb_propslots.h"

namespace {

// Checks the reading and writing of keyword records, mostly by writing a property definition with
// written(), reading the text back with the fixture's scan() and comparing fields. written() goes
// through a stream, scan() through a string in memory. The readers return 0 when a record ends, 1
// when a dashed line ends it and another record may follow, and -1 on failure; last_error() then
// gives the code and text of the error. Tests that care where the reader stopped call it directly
// with a cursor of their own.
int last_error(std::string *text = nullptr) {
    char buf[512];
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

// The text a record writes with a table.
std::string written(const IODescriptor *table, const void *rec, int level = 0, int flags = 0) {
    // The record goes through a temporary stream and is read back byte by byte, so the result is
    // exactly what was written, embedded data included.
    FILE *fp = tmpfile();
    int count = 0;
    EXPECT_EQ(ZBwriteWithIOTable(fp, table, rec, level, flags, &count, nullptr), 1);
    std::string out;
    rewind(fp);
    int c;
    while ((c = fgetc(fp)) != EOF) out.push_back(static_cast<char>(c));
    fclose(fp);
    int lines = 0;
    for (char ch : out) lines += ch == '\n';
    // The line count the writer reports must equal the newlines really written; every test that
    // uses this helper checks it along the way.
    EXPECT_EQ(count, lines);
    return out;
}

// Only the start of a line counts, so a keyword inside a quoted value or on an indented line is
// not found.
bool has_line_starting(const std::string &text, const std::string &prefix) {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Gives each test its own fresh definition, def, as the record to write from or read into. The
// library is started once for the whole suite.
class IOEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    void SetUp() override {
        def = ZBallocatePropDefinition(nullptr, 1);
        ASSERT_NE(def, nullptr);
        // An error left over from earlier work would be mistaken for one of this test, so it is
        // read and dropped here.
        last_error();
    }
    // Whatever a test hangs on def without handing over ownership, such as a record on the stack,
    // must be taken off again before this runs.
    void TearDown() override { ZBfreePropDefinition(def); }
    // Reads text into a fresh definition and returns the reader's result.
    int scan(const std::string &text, PropDefinitionP into, long *lc = nullptr) {
        // The cursor is local: each call starts at the beginning of the text, and the place where
        // the reader stopped is not passed on.
        const char *cur = text.c_str();
        return ZBscanStringWithIOTable(&cur, io_property, into, lc, "test", nullptr, nullptr);
    }
    PropDefinitionP def = nullptr;
};

TEST_F(IOEngine, TablesFollowTheRecordLayout) {
    int n = 0;
    std::set<std::string> seen;
    // A row with a null keyword ends the table. insert() gives false in second for a keyword
    // already seen, so a duplicate row fails here with its name.
    for (const IODescriptor *r = io_property; r->keyword; ++r, ++n) EXPECT_TRUE(seen.insert(r->keyword).second) << r->keyword;
    EXPECT_EQ(n, 86);
    EXPECT_STREQ(io_property[0].keyword, "NAME");
    EXPECT_EQ(io_property[0].keyrow, 1);
    EXPECT_STREQ(io_property[85].keyword, "SOFTWARERELEASE");
    EXPECT_STREQ(io_property[45].keyword, "FILTER");
    EXPECT_EQ(io_property[45].offset, -1);
    // The field lies inside a nested struct, so its offset is that of author in the definition
    // plus that of itemname in Authorship.
    EXPECT_EQ(io_property[0].offset,
              static_cast<int32_t>(offsetof(zkit_propdef, author) + offsetof(Authorship, itemname)));
    n = 0;
    for (const IODescriptor *r = io_doc; r->keyword; ++r) n++;
    EXPECT_EQ(n, 19);
    // Rows are the platform's size: two pointers, four 32-bit fields, two
    // pointers and the control offset, padded to pointer alignment.
    EXPECT_EQ(sizeof(IODescriptor), 3 * sizeof(void *) + 5 * sizeof(int32_t) + sizeof(int32_t));
}

TEST_F(IOEngine, DefaultsAreOmitted) {
    def->precision = 2;
    def->pcost = 1;
    def->pslotwidth = 1;
    // Not exactly 1, and still expected to be left out: being very close to the default is enough.
    def->pscale = 1.00000001;
    def->pfieldlength = -1;
    def->author.date = 0;
    std::string out = written(io_property, def);
    // The blank after each keyword keeps a longer keyword with the same beginning from matching.
    for (const char *kw : {"PRECISION ", "COST ", "WIDTH ", "SCALE ", "LENGTH ", "DATE ", "VIAREFERENCE "})
        EXPECT_FALSE(has_line_starting(out, kw)) << kw << " in\n" << out;
    EXPECT_TRUE(has_line_starting(out, "NAME U_UNDEFINED"));
    def->precision = 3;
    def->pcost = 5;
    def->pscale = 2.5;
    def->pfieldlength = 12;
    // 31536000 seconds after the epoch is 1 January 1971 in UTC. In any time zone the year starts
    // with 197, which is all that is checked of the written form.
    def->author.date = 86400 * 365;
    out = written(io_property, def);
    EXPECT_TRUE(has_line_starting(out, "PRECISION 3"));
    EXPECT_TRUE(has_line_starting(out, "COST 5"));
    EXPECT_TRUE(has_line_starting(out, "SCALE 2.5"));
    EXPECT_TRUE(has_line_starting(out, "LENGTH 12"));
    EXPECT_TRUE(has_line_starting(out, "DATE \"197"));
    PropDefinitionP back = ZBallocatePropDefinition(nullptr, 1);
    EXPECT_EQ(scan(out, back), 0);
    EXPECT_EQ(back->precision, 3);
    EXPECT_EQ(back->pcost, 5);
    EXPECT_DOUBLE_EQ(back->pscale, 2.5);
    EXPECT_EQ(back->pfieldlength, 12);
    EXPECT_EQ(back->author.date, def->author.date);
    ZBfreePropDefinition(back);
}

TEST_F(IOEngine, TextsRoundTripOnOneLine) {
    struct Case {
        const char *text;
        const char *expect; // NULL: no text after reading
    } cases[] = {
        {"two words", "two words"},
        {"NULL", "NULL"},                                   // a text that is the word itself
        {"line\nFUNCTYPE dync", "line FUNCTYPE dync"},      // no injected keyword
        {"tab\there\r\n", "tab here  "},
        {"quote \" and \\ back", "quote \" and \\ back"},
        {"a,b", "a,b"},
    };
    for (const Case &c : cases) {
        // The definition owns its description, so the old text is released and a heap copy stored,
        // never the literal itself.
        ZBfree(def->pdescription);
        def->pdescription = ZBdupString(c.text, nullptr);
        // Differs from the dync inside one of the texts: if that text were read as a keyword line,
        // the function type would no longer be PF_C.
        def->pftype = PF_C;
        std::string out = written(io_property, def);
        PropDefinitionP back = ZBallocatePropDefinition(nullptr, 1);
        EXPECT_EQ(scan(out, back), 0);
        EXPECT_STREQ(back->pdescription, c.expect) << out;
        EXPECT_EQ(back->pftype, PF_C) << out;
        ZBfreePropDefinition(back);
    }
    // Quoting: a blank makes the written value quoted.
    ZBfree(def->pdescription);
    def->pdescription = ZBdupString("two words", nullptr);
    EXPECT_TRUE(has_line_starting(written(io_property, def), "DESCRIPTION \"two words\""));
    // An unquoted NULL clears the field.
    EXPECT_EQ(scan("DESCRIPTION NULL\n", def), 0);
    EXPECT_EQ(def->pdescription, nullptr);
}

TEST_F(IOEngine, InlineArraysKeepTheirSize) {
    Documentation doc;
    std::memset(&doc, 0, sizeof doc);
    ZBinitDocSlot(&doc);
    // Longer than the database field can hold: of the 100 characters, the first 64 are kept and
    // the rest dropped.
    std::string longname(100, 'x');
    std::string text = "DATABASE " + longname + "\nTABLE NULL\n";
    const char *cur = text.c_str();
    // Starts with a value so that the check below shows that NULL empties an inline array, which
    // has no pointer to clear.
    std::strcpy(doc.id.table, "old");
    EXPECT_EQ(ZBscanStringWithIOTable(&cur, io_doc, &doc, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::strlen(doc.id.database), 64u);
    EXPECT_STREQ(doc.id.table, "");
    // The slot is on the stack and no definition frees it, so its file name is released by hand.
    ZBfree(doc.filename);
}

TEST_F(IOEngine, EnumerationsAndBitSets) {
    EXPECT_EQ(scan("FLAGS trusted|portable\n", def), 0);
    EXPECT_EQ(def->pflags, 0x5u);
    // Cleared so that the second form, with blanks in place of bars, has to set the bits itself.
    def->pflags = 0;
    EXPECT_EQ(scan("FLAGS trusted portable\n", def), 0);
    EXPECT_EQ(def->pflags, 0x5u);
    EXPECT_EQ(scan("INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE|INVAL_HADD\n", def), 0);
    // The four names are combined into one value; 0x113 has four bits set.
    EXPECT_EQ(def->pinvalmode, 0x113u);
    // Short names are taken as well as the full ones: s stands for P_SIGMA here, and dync for
    // PF_DYNC below. The writer uses the full names.
    EXPECT_EQ(scan("ATTACHMENT s\n", def), 0);
    EXPECT_EQ(def->pobjclass, P_SIGMA);
    EXPECT_EQ(scan("ATTACHMENT P_ATOM\nFUNCTYPE dync\nVALTYPE P_INT\n", def), 0);
    EXPECT_EQ(def->pobjclass, P_ATOM);
    EXPECT_EQ(def->pftype, PF_DYNC);
    EXPECT_EQ(def->pvtype, P_INT);
    // Written back with the names of the tables.
    def->pflags = TRUSTED | PORTABLE;
    std::string out = written(io_property, def);
    EXPECT_TRUE(has_line_starting(out, "FLAGS TRUSTED|PORTABLE")) << out;
    EXPECT_TRUE(has_line_starting(out, "ATTACHMENT P_ATOM"));
    EXPECT_TRUE(has_line_starting(out, "FUNCTYPE PF_DYNC"));
    EXPECT_TRUE(has_line_starting(out, "VALTYPE P_INT"));
    // An unknown keyword is passed over.
    EXPECT_EQ(scan("NOSUCHKEYWORD 12\nUNIT mol\n", def), 0);
    EXPECT_STREQ(def->punit, "mol");
}

TEST_F(IOEngine, BadValuesFailWithTheirLine) {
    long lc = 0;
    std::string text;
    EXPECT_EQ(scan("UNIT x\n# comment\nFLAGS nosuchflag\n", def, &lc), -1);
    EXPECT_EQ(last_error(&text), 184);
    EXPECT_NE(text.find("line 3"), std::string::npos) << text;
    EXPECT_EQ(scan("VALTYPE P_NOSUCHTYPE\n", def), -1);
    EXPECT_EQ(last_error(&text), 190);
    EXPECT_NE(text.find("P_NOSUCHTYPE"), std::string::npos);
    EXPECT_EQ(scan("ATTACHMENT nowhere\n", def), -1);
    EXPECT_EQ(last_error(), 184);
    // A NULL table fails at once; the writer writes nothing for one.
    const char *cur = "UNIT x\n";
    // A null table is a failure for the reader, but the writer below treats it as nothing to do
    // and reports success.
    EXPECT_EQ(ZBscanStringWithIOTable(&cur, nullptr, def, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ZBwriteWithIOTable(stdout, nullptr, def, 0, 0, nullptr, nullptr), 1);
}

// A whole number that its field cannot hold fails the read with error 184
// at its line, the field as it was (before, it was cut to its low bits:
// WIDTH 4294967298 gave a slot width of 2).
TEST_F(IOEngine, NumbersBeyondTheirFieldFailWithTheirLine) {
    struct Case {
        const char *line;
        // A pointer to member lets one loop set and check a different field of the definition for
        // each case.
        int32_t zkit_propdef::*field;
        bool fits;
        int32_t value;
    };
    // The first five values fit a signed 32-bit field, two of them being its exact limits. The
    // others go beyond it: 2147483648 by one, 4294967298 is 2^32 + 2 and 4294983816 is 2^32 +
    // 16520, whose low bits alone would look valid, and the 23-digit number exceeds 64 bits as
    // well.
    const Case cases[] = {
        {"WIDTH 2", &zkit_propdef::pslotwidth, true, 2},
        {"COST -2147483648", &zkit_propdef::pcost, true, INT32_MIN},
        {"PRECISION 2147483647", &zkit_propdef::precision, true, INT32_MAX},
        {"PORT 16520", &zkit_propdef::port, true, 16520},
        {"LENGTH -1", &zkit_propdef::pfieldlength, true, -1},
        {"WIDTH 4294967298", &zkit_propdef::pslotwidth, false, 0},
        {"COST 99999999999", &zkit_propdef::pcost, false, 0},
        {"PRECISION -2147483649", &zkit_propdef::precision, false, 0},
        {"OUTLEVEL 2147483648", &zkit_propdef::outputlevel, false, 0},
        {"LENGTH 99999999999999999999999", &zkit_propdef::pfieldlength, false, 0},
        {"PORT 4294983816", &zkit_propdef::port, false, 0},
    };
    for (const Case &c : cases) {
        // A marker that none of the cases has as its value: finding 77 after a failed read proves
        // that the field was not touched.
        def->*c.field = 77;
        long lc = 0;
        std::string text;
        const int got = scan(std::string("UNIT x\n") + c.line + "\n", def, &lc);
        if (c.fits) {
            EXPECT_EQ(got, 0) << c.line;
            EXPECT_EQ(def->*c.field, c.value) << c.line;
            continue;
        }
        EXPECT_EQ(got, -1) << c.line;
        EXPECT_EQ(last_error(&text), 184) << c.line;
        EXPECT_NE(text.find("line 2"), std::string::npos) << text;
        EXPECT_EQ(def->*c.field, 77) << c.line;
    }
    // Unsigned fields take C notation, and a negative number as its own
    // two's complement, as before.
    struct Unsigned {
        uint16_t u = 0;
    } rec;
    // A table made by hand with a single row for the 16-bit field at the start of rec; the row
    // with the null keyword ends it.
    const IODescriptor table[] = {{"U", 0, IO_USHORT, 2, 0, nullptr, nullptr, 0}, {nullptr, 0, 0, 0, 0, nullptr, nullptr, 0}};
    // In 16 bits -1 is 65536 - 1 = 65535, so it fits. -32769 is below the smallest signed 16-bit
    // value and 65536 above the largest unsigned one, so both are refused.
    for (auto [line, fits, value] : {std::tuple{"U 0x10", true, 16}, std::tuple{"U 65535", true, 65535},
                                     std::tuple{"U -1", true, 65535}, std::tuple{"U 65536", false, 0},
                                     std::tuple{"U -32769", false, 0}}) {
        rec.u = 77;
        const char *cur = line;
        EXPECT_EQ(ZBscanStringWithIOTable(&cur, table, &rec, nullptr, nullptr, nullptr, nullptr), fits ? 0 : -1) << line;
        EXPECT_EQ(rec.u, fits ? value : 77) << line;
    }
}

// A bit set with a bit that has no name is written as its number, which
// reads back as the set itself; one whose bits all have names is written
// with the names (before, the unnamed bit was written as its bit number
// among the names, and the record failed to read back with error 184).
TEST_F(IOEngine, BitSetsWithUnnamedBitsReadBack) {
    struct Case {
        const char *keyword;
        uint32_t zkit_propdef::*field;
        uint32_t value;
        const char *line;  // (the line written, when it is one of names)
    };
    // The cases with a null line are checked only by reading them back, as the exact form of the
    // number is left open.
    const Case cases[] = {
        {"FLAGS", &zkit_propdef::pflags, 0x5u, "FLAGS TRUSTED|PORTABLE"},
        {"FLAGS", &zkit_propdef::pflags, 0x40000001u, nullptr},
        {"FLAGS", &zkit_propdef::pflags, 0xFFFFFFFFu, nullptr},
        {"INVALIDATION", &zkit_propdef::pinvalmode, 0x80000002u, nullptr},
        {"CONSTRAINTS", &zkit_propdef::pconstraints, 0x10000u, nullptr},
        {"TRAITS", &zkit_propdef::ptraits, 0x201u, nullptr},
    };
    for (const Case &c : cases) {
        def->*c.field = c.value;
        const std::string out = written(io_property, def);
        // The value is taken out of def again, so the output of the next case does not carry it
        // along.
        def->*c.field = 0;
        if (c.line) {
            EXPECT_TRUE(has_line_starting(out, c.line)) << out;
        }
        PropDefinitionP back = ZBallocatePropDefinition(nullptr, 1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(scan(out, back), 0) << c.keyword << " " << c.value;
        EXPECT_EQ(back->*c.field, c.value) << c.keyword;
        ZBfreePropDefinition(back);
    }
    // The same for the 64-bit field: two low bits, a single bit beyond the reach of 32 bits, and
    // all bits at once.
    for (uint64_t v : {uint64_t{0x3}, uint64_t{1} << 50, ~uint64_t{0}}) {
        def->pregflags = v;
        const std::string out = written(io_property, def);
        def->pregflags = 0;
        PropDefinitionP back = ZBallocatePropDefinition(nullptr, 1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(scan(out, back), 0) << v;
        EXPECT_EQ(back->pregflags, v);
        ZBfreePropDefinition(back);
    }
}

TEST_F(IOEngine, RecordFraming) {
    // The dashed line before the first keyword ends nothing, while the one after A_ONE closes that
    // record and gives 1. Three and five dashes both serve as separators.
    const std::string two = "---\nNAME A_ONE\n-----\nNAME A_TWO\n";
    const char *cur = two.c_str();
    long lc = 0;
    EXPECT_EQ(ZBscanStringWithIOTable(&cur, io_property, def, &lc, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(def->author.itemname, "A_ONE");
    // The closing separator is counted with its record. The counter is not reset by the next call,
    // which brings it to 4.
    EXPECT_EQ(lc, 3);
    EXPECT_EQ(ZBscanStringWithIOTable(&cur, io_property, def, &lc, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(def->author.itemname, "A_TWO");
    EXPECT_EQ(lc, 4);
    // A blank line or a brace line ends a record.
    for (const char *t : {"UNIT a\n\nUNIT b\n", "UNIT a\n  }  \nUNIT b\n"}) {
        const char *c = t;
        EXPECT_EQ(ZBscanStringWithIOTable(&c, io_property, def, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_STREQ(def->punit, "a");
        // The line that ends the record is consumed, so the cursor stands at the start of the next
        // one.
        EXPECT_STREQ(c, "UNIT b\n");
    }
    // Comments and leading blanks.
    EXPECT_EQ(scan("# UNIT no\n   UNIT   \"spaced out\"  \n", def), 0);
    EXPECT_STREQ(def->punit, "spaced out");
}

TEST_F(IOEngine, OriginIsOneLineAndSkippedOnReading) {
    DbStore store;
    std::memset(&store, 0, sizeof store);
    store.id.dbhost = const_cast<char *>("db.example");
    store.id.dbport = 5432;
    std::strcpy(store.id.database, "chem");
    std::strcpy(store.id.table, "props");
    store.oid = 77;
    def->history.count = 1;
    def->history.stores = &store;
    std::string out = written(io_property, def);
    // The store is on the stack, so it is taken off the definition before TearDown can free it.
    def->history.count = 0;
    def->history.stores = nullptr;
    EXPECT_NE(out.find("ORIGIN db.example\t5432\tchem\tprops\t77\t0\n"), std::string::npos) << out;
    PropDefinitionP back = ZBallocatePropDefinition(nullptr, 1);
    EXPECT_EQ(scan(out, back), 0);
    EXPECT_EQ(back->history.count, 0);
    ZBfreePropDefinition(back);
}

// Creates a temporary file with the given bytes and mode and returns its path. The caller has to
// remove the file.
std::string make_file(const std::string &data, mode_t mode) {
    char *name = ZBtmpFileName("zbtest", nullptr, nullptr);
    std::string path = name;
    ZBfree(name);
    std::ofstream(path, std::ios::binary) << data;
    // Setting the mode after creation makes it exact: the process mask does not apply to chmod,
    // and the set-id bits can be given too.
    chmod(path.c_str(), mode);
    return path;
}

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, so a comparison
// with expected data fails.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(IOEngine, EmbeddedFilesRoundTrip) {
    // Holds a line that looks like a keyword, a blank line and a comment line. Read as part of the
    // record, they would set UNIT, end the record or vanish, so the body has to be taken by its
    // line count.
    std::string textdata = "first line\nUNIT injected\n\n# not a comment\n";
    std::string bindata;
    // Since 7 and 256 have no common factor, the first 256 steps give every byte value once, zero
    // and line breaks included.
    for (int i = 0; i < 300; ++i) bindata.push_back(static_cast<char>(i * 7));
    std::string tpath = make_file(textdata, 0755);
    std::string bpath = make_file(bindata.substr(0, 90), 06777);  // a multiple of 45
    def->pauxdata = ZBdupString(tpath.c_str(), nullptr);
    def->ptestdata = ZBdupString(bpath.c_str(), nullptr);
    std::string out = written(io_property, def, 1);
    // The header gives the mode in octal, the number of lines and the size in bytes. Binary data
    // has -1 in place of the line count, as in the TESTDATA header below.
    EXPECT_NE(out.find(" AUXDATA 755 4 " + std::to_string(textdata.size()) + "\n" + textdata), std::string::npos) << out;
    EXPECT_NE(out.find(" TESTDATA 6777 -1 90\n"), std::string::npos) << out;
    PropDefinitionP back = ZBallocatePropDefinition(nullptr, 1);
    long lc = 0;
    EXPECT_EQ(scan(out, back, &lc), 0);
    long lines = 0;
    for (char c : out) lines += c == '\n';
    // The lines of the embedded bodies are counted like the others, so line numbers in later
    // errors stay right.
    EXPECT_EQ(lc, lines);
    ASSERT_NE(back->pauxdata, nullptr);
    // The data goes into a file of its own; the path of the source file is not taken over.
    EXPECT_NE(std::string(back->pauxdata), tpath);
    EXPECT_EQ(slurp(back->pauxdata), textdata);
    EXPECT_EQ(slurp(back->ptestdata), bindata.substr(0, 90));
    EXPECT_EQ(back->punit, nullptr);  // the embedded line stayed data
    struct stat st;
    ASSERT_EQ(stat(back->pauxdata, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // no execute bits
    ASSERT_EQ(stat(back->ptestdata, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // no set-id, sticky or group/other write
    // Binary data of any length.
    ZBfreePropDefinition(back);
    // 300 is not a multiple of 45, so the last encoded line is a short one, unlike with the 90
    // bytes above.
    std::string b2 = make_file(bindata, 0600);
    ZBfree(def->ptestdata);
    def->ptestdata = ZBdupString(b2.c_str(), nullptr);
    back = ZBallocatePropDefinition(nullptr, 1);
    EXPECT_EQ(scan(written(io_property, def), back), 0);
    EXPECT_EQ(slurp(back->ptestdata), bindata);
    ZBfreePropDefinition(back);
    for (const std::string &p : {tpath, bpath, b2}) unlink(p.c_str());
    ZBfree(def->pauxdata);
    ZBfree(def->ptestdata);
    // TearDown frees the definition with its texts, so the pointers just released must not stay in
    // it.
    def->pauxdata = def->ptestdata = nullptr;
}

TEST_F(IOEngine, CorruptEmbeddedDataFails) {
    std::string text = "UNIT a\nAUXDATA 644 -1 10\n*~~~~bad line\n";
    EXPECT_EQ(scan(text, def), -1);
    std::string msg;
    EXPECT_EQ(last_error(&msg), 221);
    EXPECT_NE(msg.find("line 3"), std::string::npos) << msg;
    // The header promises three lines but the text ends after one, so the body is cut short.
    EXPECT_EQ(scan("AUXDATA 644 3 10\nonly one line\n", def), -1);
    EXPECT_EQ(last_error(), 221);
    // A body that decodes to other than the size its header gives (a line
    // lost or added) fails too; before, it made a file of the wrong length.
    std::string data;
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 7));
    const std::string path = make_file(data, 0644);
    def->ptestdata = ZBdupString(path.c_str(), nullptr);
    const std::string out = written(io_property, def);
    ZBfree(def->ptestdata);
    def->ptestdata = nullptr;
    unlink(path.c_str());
    const size_t head = out.find("TESTDATA 644 -1 300\n");
    ASSERT_NE(head, std::string::npos) << out;
    // Finds the starts of the first three lines of the encoded body: body follows the header line,
    // second and third the next two line breaks.
    const size_t body = out.find('\n', head) + 1, second = out.find('\n', body) + 1;
    const size_t third = out.find('\n', second) + 1;
    // Leaves out the second body line, everything from second up to third.
    const std::string lost = out.substr(0, second) + out.substr(third);
    // Goes as far as third and then starts again at second, so the second body line appears twice.
    const std::string doubled = out.substr(0, third) + out.substr(second);
    for (const std::string &t : {lost, doubled}) {
        PropDefinitionP back = ZBallocatePropDefinition(nullptr, 1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(scan(t, back), -1) << t;
        EXPECT_EQ(last_error(), 221);
        ZBfreePropDefinition(back);
    }
}

TEST_F(IOEngine, DocumentationBlocksNest) {
    const std::string text =
        "NAME A_DOCUMENTED\n"
        "DOCUMENTATION {\n"
        "\tFILETYPE file\n"
        "\tDOCTYPE html\n"
        "\tNAME \"User guide\"\n"
        "}\n"
        "DOCUMENTATION {\n"
        "\tFILETYPE standard\n"
        "}\n"
        "UNIT g\n";
    long lc = 0;
    EXPECT_EQ(scan(text, def, &lc), 0);
    // All ten lines are counted by the outer read, those inside the two blocks included.
    EXPECT_EQ(lc, 10);
    ASSERT_EQ(def->docs.ndocs, 2);
    EXPECT_EQ(def->docs.docs[0].filetype, DOC_UNIXFILE);
    EXPECT_EQ(def->docs.docs[0].doctype, DOC_HTML);
    // A NAME inside the braces belongs to the block and not to the definition. The second block
    // has none and gets the title "(no title)".
    EXPECT_STREQ(def->docs.docs[0].author.itemname, "User guide");
    EXPECT_STREQ(def->docs.docs[1].author.itemname, "(no title)");
    EXPECT_STREQ(def->punit, "g");
    std::string out = written(io_property, def);
    // The rows of a block are written one level deeper, with a tab in front. The type read as
    // "file" comes out under its table name UNIXFILE.
    EXPECT_NE(out.find("DOCUMENTATION {\n\tFILENAME NULL\n\tFILETYPE UNIXFILE\n\tDOCTYPE HTML\n"), std::string::npos) << out;
}

// The database host of a documentation block is the slot's own text: it
// goes when the slot is released (it was lost before).
TEST_F(IOEngine, DocumentationHostIsReleasedWithItsSlot) {
    // HOST is given twice, so the second text has to replace the first within the same slot.
    const std::string text = "DOCUMENTATION {\n"
                             "\tFILETYPE database\n"
                             "\tHOST db.example.org\n"
                             "\tHOST db2.example.org\n"
                             "\tPORT 5432\n"
                             "}\n";
    EXPECT_EQ(scan(text, def), 0);
    ASSERT_EQ(def->docs.ndocs, 1);
    Documentation &d = def->docs.docs[0];
    ASSERT_NE(d.id.dbhost, nullptr);
    EXPECT_STREQ(d.id.dbhost, "db2.example.org");
    EXPECT_EQ(d.id.dbport, 5432);
    EXPECT_NE(d.flags & DOC_OWNED, 0u);
    // An invalid file type marks the slot as free. The search then returns this slot, 0, and
    // clears the host text it still held.
    d.filetype = DOC_INVALID;
    EXPECT_EQ(ZBfindFreeDocSlot(&def->docs), 0);
    // Goes through def->docs again and not through the reference d, which would dangle if the
    // search had moved the array.
    EXPECT_EQ(def->docs.docs[0].id.dbhost, nullptr);
}

TEST_F(IOEngine, ContentsNeverWriteTheNamedFile) {
    std::string victim = make_file("precious\n", 0644);
    // The block names an existing file and also brings contents. The contents must land in a fresh
    // temporary file, whose name then replaces the given one in the slot.
    const std::string text = "DOCUMENTATION {\n"
                             "\tFILENAME " + victim + "\n"
                             "\tFILETYPE file\n"
                             " CONTENTS 755 1 9\n"
                             "replaced\n"
                             "}\n";
    EXPECT_EQ(scan(text, def), 0);
    EXPECT_EQ(slurp(victim), "precious\n");
    ASSERT_EQ(def->docs.ndocs, 1);
    std::string fresh = def->docs.docs[0].filename;
    EXPECT_NE(fresh, victim);
    EXPECT_NE(fresh.find("zorbek"), std::string::npos);
    EXPECT_EQ(slurp(fresh), "replaced\n");
    // Written back, a temporary file is embedded again.
    std::string out = written(io_property, def);
    // The block was read with mode 755 but is written with 644, because the temporary file was
    // made without execute bits.
    EXPECT_NE(out.find(" CONTENTS 644 1 9\nreplaced\n}\n"), std::string::npos) << out;
    ZBclearDocumentation(&def->docs, 1, nullptr);
    unlink(victim.c_str());
}

TEST_F(IOEngine, FunctionNamesSkipTheirScripts) {
    // A 1 after a function name means that a script follows, which ends at a line with only a
    // closing brace. Both bodies are passed over without being read as keywords, and UNIT at the
    // end shows that reading resumes at the right place.
    const std::string text =
        "FUNCTYPE c\n"
        "FUNCNAME ZBgetSomething 1\n"
        "body line\n"
        "}\n"
        "VFUNCNAME verifyit 1\n"
        "# a comment\n"
        "proc verifyit {} {\n"
        "  return 1\n"
        "}\n"
        "UNIT after\n";
    long lc = 0;
    EXPECT_EQ(scan(text, def, &lc), 0);
    EXPECT_STREQ(def->computefuncname, "ZBgetSomething");
    EXPECT_STREQ(def->verifyfuncname, "verifyit");
    EXPECT_STREQ(def->punit, "after");
    EXPECT_EQ(lc, 10);
    // No closing brace line follows, so the script never ends and the read fails; UNIT is not
    // taken as a keyword.
    EXPECT_EQ(scan("VFUNCNAME missing 1\nUNIT x\n", def), -1);
    EXPECT_EQ(last_error(), 227);
    // The verify function is never written; the compute function is, unless
    // it is a script.
    std::string out = written(io_property, def);
    EXPECT_TRUE(has_line_starting(out, "FUNCNAME ZBgetSomething"));
    EXPECT_FALSE(has_line_starting(out, "VFUNCNAME"));
    // For a script the function name alone would not be enough to restore it, so the FUNCNAME row
    // must be missing from the output.
    def->pftype = PF_TCLSCRIPT;
    EXPECT_FALSE(has_line_starting(written(io_property, def), "FUNCNAME"));
}

TEST_F(IOEngine, KeyRowsOnly) {
    ZBfree(def->punit);
    // The unit is given a value, so its absence below is due to the flag and not to an empty
    // field.
    def->punit = ZBdupString("kg", nullptr);
    // Level 2 puts two tabs in front of each line, and flag 0x1 limits the output to key rows, of
    // which NAME is the only one written here.
    std::string out = written(io_property, def, 2, 0x1);
    EXPECT_EQ(out, "\t\tNAME U_UNDEFINED\n");
}

TEST_F(IOEngine, StreamReaderMatchesTheScanner) {
    FILE *fp = tmpfile();
    // Two lines and no more end in a carriage return and line feed. The values must come back
    // without the carriage return, or the comparisons below fail.
    fputs("NAME A_STREAMED\r\nUNIT \"m s\"\r\n-----\nNAME A_NEXT\n", fp);
    rewind(fp);
    long lc = 0;
    EXPECT_EQ(ZBreadWithIOTable(fp, io_property, def, &lc, "stream", nullptr, nullptr), 1);
    EXPECT_STREQ(def->author.itemname, "A_STREAMED");
    EXPECT_STREQ(def->punit, "m s");
    // The stream is left just behind the separator, so a second call on it reads the next record
    // and goes on with the same line counter.
    EXPECT_EQ(ZBreadWithIOTable(fp, io_property, def, &lc, "stream", nullptr, nullptr), 0);
    EXPECT_STREQ(def->author.itemname, "A_NEXT");
    EXPECT_EQ(lc, 4);
    fclose(fp);
}

}  // namespace

namespace {

TEST(IOFilter, RowsModesAndOperators) {
    // This test does not use the IOEngine fixture, so it starts the library itself and also runs
    // alone.
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    int n = 0;
    for (const IODescriptor *r = io_filter; r->keyword; ++r) n++;
    EXPECT_EQ(n, 17);
    PropFilter f;
    std::memset(&f, 0, sizeof f);
    f.fmode = FILTER_BOTH;
    f.foperator = FILTER_RANGE;
    f.fcode = ZBPROP(44);  // A_ELEMENT
    // The literals are only read by the writer. Since f does not own them, its texts are never
    // freed, unlike those of back.
    f.author.itemname = const_cast<char *>("Test Range");
    f.string_fv1 = const_cast<char *>("5");
    f.string_fv2 = const_cast<char *>("7");
    FILE *fp = tmpfile();
    ASSERT_EQ(ZBwriteWithIOTable(fp, io_filter, &f, 0, 0, nullptr, nullptr), 1);
    rewind(fp);
    std::string out;
    int c;
    while ((c = fgetc(fp)) != EOF) out.push_back(static_cast<char>(c));
    fclose(fp);
    EXPECT_NE(out.find("MODE BOTH\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OPERATOR RANGE\n"), std::string::npos);
    EXPECT_NE(out.find("PROPERTY A_ELEMENT"), std::string::npos);
    EXPECT_NE(out.find("NAME \"Test Range\"\n"), std::string::npos);
    PropFilter back;
    // Zeroed so that texts the record does not set are null pointers, and not stray values, when
    // they are released at the end.
    std::memset(&back, 0, sizeof back);
    // A second OPERATOR line follows the written RANGE. The later line wins, and the sign <= is
    // accepted for FILTER_LE.
    std::string text = out + "OPERATOR <=\n";
    const char *cur = text.c_str();
    EXPECT_EQ(ZBscanStringWithIOTable(&cur, io_filter, &back, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(back.fmode, FILTER_BOTH);
    EXPECT_EQ(back.foperator, FILTER_LE);
    EXPECT_EQ(back.fcode, ZBPROP(44));
    EXPECT_STREQ(back.author.itemname, "Test Range");
    EXPECT_STREQ(back.string_fv2, "7");
    // An unknown property fails with its name and line.
    const char *bad = "NAME x\nPROPERTY A_NOSUCHPROPERTYX\n";
    EXPECT_EQ(ZBscanStringWithIOTable(&bad, io_filter, &back, nullptr, nullptr, nullptr, nullptr), -1);
    char msg[256];
    EXPECT_EQ(ZBgetLastError(1, msg, sizeof msg), 434);
    EXPECT_NE(std::string(msg).find("A_NOSUCHPROPERTYX"), std::string::npos) << msg;
    EXPECT_NE(std::string(msg).find("line 2"), std::string::npos) << msg;
    // The reader gave back its own copies of the texts, and no call here frees a filter as a
    // whole, so each text is released singly.
    for (char **t : {&back.author.itemname, &back.string_fv1, &back.string_fv2, &back.string_fv3, &back.author.version,
                     &back.author.author, &back.author.email, &back.subfield, &back.recog})
        ZBfree(*t);
}

}  // namespace
