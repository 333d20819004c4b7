// Value text conversion and output: decoding value texts, formatting slot
// values, the output functions on string targets, bond symbols, formula
// queries, output marks and the remote-transfer writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

// The macro renames the stream type while the two rpc headers are read and is undone before the
// project headers follow, so the name XDR stays free for them. The define, the includes and the
// undef must keep this order. The transfer test below declares its stream as zb_test_xdr for that
// reason.
#define XDR zb_test_xdr
#include <rpc/types.h>
#include <rpc/xdr.h>
#undef XDR

#include "tests/objects/zb_link_helpers.h"
#include "zb_propslots.h"
#include "zorbek.h"

namespace {

// The caller owns the ensemble and releases it with ZBdestroyEns. Each test checks the result for
// null before using it.
zkit_ens *smiles(const char *text, unsigned flags = 0) {
    return ZBdecodeSmilesString(nullptr, text, flags, nullptr, nullptr, nullptr);
}

// Only the pointer type changes here, so the cast relies on an ensemble starting with the layout
// of a zkit_majorobj.
zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// The slot of a definition on an ensemble, attached with its default.
PropAccess attach(zkit_ens *ens, PropDefinitionP ps) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the access record is still returned and the test goes on with it.
    EXPECT_EQ(ZBattachPropPS(ps, major(ens), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac), 1);
    return pac;
}

std::string error_text() {
    char buf[512];
    zbtest_last_error(buf, sizeof buf);
    return buf;
}

// A string target whose output text lives on the heap.
struct Target {
    zkit_fileinfo t{};
    // The target owns stringout, and an implicit copy would give that buffer two owners. Keep a
    // Target as a local variable and hand the functions the address of its member t.
    ~Target() { ZBfree(t.stringout); }
    // Built from the stored length and not from a terminator, so zero bytes inside the output
    // survive. A target that was never written to gives the empty string.
    std::string text() const { return t.stringout ? std::string(t.stringout, t.stringoutlen) : ""; }
};

TEST(PropDecode, BlankTextsDefaultsAndStringInput) {
    PropDefinitionP num = zbtest_def("E_DECODEINT", P_ENS, P_INT, "1");
    PropDefinitionP str = zbtest_def("E_DECODESTR", P_ENS, P_STRING, "dflt");
    ASSERT_TRUE(num && str);
    struct Case {
        PropDefinitionP ps;
        const char *text;
        int ok;
        // Compared only where ok is 1. The two blank texts give 1, the default registered above,
        // while "x4" is refused and its 0 is never looked at.
        int value;
    } cases[] = {{num, "", 1, 1}, {num, "  \t", 1, 1}, {num, "42", 1, 42}, {num, "x4", 0, 0}};
    for (const Case &c : cases) {
        // A fresh null cell for each row, so a value left by the row before cannot pass for a
        // decoded one.
        PropValue v = pv_null;
        EXPECT_EQ(ZBdecodePropString(c.text, c.ps, -1, nullptr, nullptr, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.l, c.value) << c.text;
        }
        // Checking only: the same answer without a value.
        EXPECT_EQ(ZBdecodePropString(c.text, c.ps, -1, nullptr, nullptr, nullptr), c.ok) << c.text;
    }
    // A string property hands an empty text to the string input: the empty
    // text, not the default.
    PropValue s = pv_null;
    ASSERT_EQ(ZBdecodePropString("", str, -1, nullptr, nullptr, &s), 1);
    EXPECT_STREQ(s.S.s, "");
    // The next decode overwrites the cell, so the owned text is released first. It was decoded
    // without an owner, hence the null pool here.
    ZBfreePropValue(&s, P_STRING, nullptr, nullptr);
    ASSERT_EQ(ZBdecodePropString("ethanol", str, -1, nullptr, nullptr, &s), 1);
    EXPECT_STREQ(s.S.s, "ethanol");
    ZBfreePropValue(&s, P_STRING, nullptr, nullptr);
    // Checked only: the decoded text is freed again (the sanitizer run sees leaks).
    EXPECT_EQ(ZBdecodePropString("ethanol", str, -1, nullptr, nullptr, nullptr), 1);
}

// The text form of a value through its type's output member.
std::string value_text(PropValue v, PropValueType type) {
    // The length comes back through len and sizes the result. A value that the output member
    // refuses, for example because it does not fit in the 512 bytes, gives "?".
    char buf[512];
    size_t len = 0;
    if (!pvtab[type].stringoutput(buf, sizeof buf, &v, 0, 0, nullptr, -1, nullptr, -1, &len)) return "?";
    return std::string(buf, len);
}

// A blank text of a type whose values own memory gives the caller its own
// copy of the default: freeing it leaves the definition's default whole.
TEST(PropDecode, BlankTextsGiveOwnCopiesOfOwningDefaults) {
    const struct {
        const char *name;
        PropValueType type;
        // Null registers the definition without a default text. The expected text is not listed in
        // the table but read back through ZBpropDefault, so such a row is checked like the others.
        const char *dflt;
    } cases[] = {{"E_DECODECOLOR", P_COLOR, nullptr},       {"E_DECODECOLOR2", P_COLOR, "red"},
                 {"E_DECODEIVEC", P_INTVEC, "1 2 3"},       {"E_DECODEZVEC", P_STRINGVEC, "a b"},
                 {"E_DECODEUNI", P_UNICODE, "abc"},         {"E_DECODEDVEC", P_DOUBLEVEC, "1.5 2"},
                 {"E_DECODEDICT", P_DICTIONARY, "{k v}"},  {"E_DECODEURL", P_URL, "http://x.org/"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PropDefinitionP ps = zbtest_def(c.name, P_ENS, c.type, c.dflt);
        ASSERT_TRUE(ps);
        // A borrowed view of the definition's own default. It is never freed here, unlike first
        // and second, which belong to the test.
        PropValue shared = pv_null;
        ASSERT_EQ(ZBpropDefault(ps, nullptr, &shared), 1);
        PropValue first = pv_null, second = pv_null;
        ASSERT_EQ(ZBdecodePropString("", ps, -1, nullptr, nullptr, &first), 1);
        ASSERT_EQ(ZBdecodePropString(" ", ps, -1, nullptr, nullptr, &second), 1);
        // Owned copies: no cell shares the definition's storage.
        EXPECT_NE(std::memcmp(&first, &shared, sizeof first), 0);
        // memcmp looks at the cells themselves and not at what they point to. Identical cells
        // would mean one storage with two owners, and the two frees below would release it twice.
        EXPECT_NE(std::memcmp(&second, &first, sizeof first), 0);
        const std::string want = value_text(shared, c.type);
        EXPECT_EQ(value_text(first, c.type), want);
        // The copies are freed one at a time with the texts read in between. If first shared
        // storage with second or with the definition, the next two reads would touch released
        // memory.
        ZBfreePropValue(&first, c.type, nullptr, nullptr);
        EXPECT_EQ(value_text(second, c.type), want);
        EXPECT_EQ(value_text(shared, c.type), want);
        ZBfreePropValue(&second, c.type, nullptr, nullptr);
        // Fetched once more after both frees: the cell must match the earlier view byte for byte,
        // so the definition still points at the same storage.
        PropValue again = pv_null;
        ASSERT_EQ(ZBpropDefault(ps, nullptr, &again), 1);
        EXPECT_EQ(std::memcmp(&again, &shared, sizeof again), 0);
    }
}

// Checking a text at an element index releases what the text input made:
// for a compound vector a whole row for a row index and the field's value
// for a field code (field + 1 above ZB_FIELD_SHIFT); for other vectors the
// whole vector, which their inputs read whatever the index.  (The sanitizer
// build sees what is not released; a number or count freed as a pointer
// crashes.)
TEST(PropDecode, CheckedElementTextsAreReleasedAsRead) {
    PropDefinitionP cv = zbtest_def("E_DECODECVEC", P_ENS, P_COMPOUNDVEC);
    ASSERT_TRUE(cv);
    // A definition that already has its fields is left alone, since a second assignment would drop
    // the pointer to the first string. The string must be in place before the parser is called,
    // because the parser gets nothing but the definition.
    if (!cv->subfields) {
        cv->subfields = ZBdupString("name:P_STRING count:int", nullptr);
        ASSERT_EQ(ZBparsePropDefinitionCompoundFields(cv, nullptr), 1);
    }
    // The field codes in the table depend on this count: name is field 0 and count is field 1.
    ASSERT_EQ(cv->cpdinfo.nfields, 2);
    PropDefinitionP ucv = zbtest_def("E_DECODEUCVEC", P_ENS, P_UNICODEVEC);
    PropDefinitionP iv = zbtest_def("E_DECODEIVEC2", P_ENS, P_INTVEC);
    PropDefinitionP zv = zbtest_def("E_DECODEZVEC2", P_ENS, P_STRINGVEC);
    ASSERT_TRUE(ucv && iv && zv);
    const struct {
        PropDefinitionP ps;
        const char *text;
        // The upper part holds field + 1 and the lower part the row. So 1 << ZB_FIELD_SHIFT is
        // name in row 0, and (2 << ZB_FIELD_SHIFT) + 1 is count in row 1. A plain 3 has an upper
        // part of 0 and therefore means the whole row 3. With 9 above the shift the field would be
        // 8, which a vector of two fields lacks, so that text is refused. The casts make the shift
        // happen in 64 bits.
        int64_t index;
        int ok;
    } cases[] = {{cv, "abc 7", 0, 1},
                 {cv, "abc 7", 3, 1},
                 {cv, "abc 7", int64_t(1) << ZB_FIELD_SHIFT, 1},
                 {cv, "abc 7", int64_t(2) << ZB_FIELD_SHIFT, 1},
                 {cv, "abc 7", (int64_t(2) << ZB_FIELD_SHIFT) + 1, 1},
                 {cv, "abc 7", int64_t(9) << ZB_FIELD_SHIFT, 0},
                 {ucv, "ab cd ef", 0, 1},
                 {ucv, "ab", 2, 1},
                 {iv, "1 2 3", 0, 1},
                 {zv, "a b c", 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ps->author.itemname) + " " + std::to_string(c.index));
        // The last argument is null, so nobody receives the decoded value and the decoder itself
        // has to release it.
        EXPECT_EQ(ZBdecodePropString(c.text, c.ps, c.index, nullptr, nullptr, nullptr), c.ok);
    }
}

TEST(PropDecode, OwnerPoolAndMissingTextInput) {
    PropDefinitionP str = zbtest_def("E_DECODEPOOL", P_ENS, P_STRING);
    zkit_ens *ens = smiles("CC");
    ASSERT_TRUE(ens && str);
    // Decoded into the owner's pool: freed with the same pool.
    PropValue v = pv_null;
    ASSERT_EQ(ZBdecodePropString("propane", str, -1, ens, nullptr, &v), 1);
    EXPECT_STREQ(v.S.s, "propane");
    ZBfreePropValue(&v, P_STRING, ens->context, nullptr);
    // Through the ensemble setter.
    PropAccess pac;
    // The setter fills this record. Its slot tells where in ens->pval the new text was stored, and
    // the text is then left to the ensemble and not freed on its own.
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_DECODEPOOL"), ens, "butane", nullptr, &pac), 1);
    EXPECT_STREQ(ens->pval[pac.slot].S.s, "butane");
    ZBdestroyEns(ens, nullptr);

    PropDefinitionP net = zbtest_def("E_DECODENET", P_ENS, P_NETWORKDATA);
    zbtest_last_error();
    EXPECT_EQ(ZBdecodePropString("abc", net, -1, nullptr, nullptr, &v), 0);
    EXPECT_EQ(zbtest_last_error(), 75);
    // The decode is run a second time so that the code and the text are each read from a fresh
    // failure, and neither check depends on what reading an error leaves behind.
    EXPECT_EQ(ZBdecodePropString("abc", net, -1, nullptr, nullptr, &v), 0);
    EXPECT_EQ(error_text(), "Function ZBdecodePropString not yet implemented for property data type " +
                                std::to_string(P_NETWORKDATA));
    // Database texts: no text is the default; a type without database input fails.
    PropDefinitionP num = zbtest_def("E_DECODESQL", P_ENS, P_INT, "7");
    EXPECT_EQ(ZBdecodeSqlString(nullptr, num, 0, nullptr, nullptr, &v), 1);
    EXPECT_EQ(v.l, 7);
    EXPECT_EQ(ZBdecodeSqlString("8", num, 0, nullptr, nullptr, &v), 1);
    EXPECT_EQ(v.l, 8);
    PropDefinitionP money = zbtest_def("E_DECODESQLMONEY", P_ENS, P_CURRENCY);
    EXPECT_EQ(ZBdecodeSqlString("8", money, 0, nullptr, nullptr, &v), 0);
    EXPECT_EQ(zbtest_last_error(), 75);
}

// Every atom carries a pair of integers in two neighbouring cells. CCO without hydrogens has three
// atoms, so the pairs are 1 2, 3 4 and 5 6 in list order, and the expected texts in the tests
// below come from these numbers.
class PropFormat : public ::testing::Test {
protected:
    void SetUp() override {
        pair = zbtest_def("A_FORMATPAIR", P_ATOM, P_INT, "0");
        ASSERT_NE(pair, nullptr);
        // The width must be 2 before the definition is attached, because the loop below writes to
        // the slot and to the cell after it.
        pair->pslotwidth = 2;
        // With hydrogens in the atom list, the third atom would still be the oxygen but the loops
        // over the whole list would see more than three pairs.
        ens = smiles("CCO", ZB_SMILES_NOHYDROGENS);
        ASSERT_NE(ens, nullptr);
        pac = attach(ens, pair);
        // k goes up by 2 per atom: the first atom gets 1 and 2, the second 3 and 4, the oxygen 5
        // and 6.
        int k = 1;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next, k += 2) {
            a->pval[pac.slot].l = k;
            a->pval[pac.slot + 1].l = k + 1;
        }
        first = ens->a.first;
    }
    void TearDown() override {
        // An empty list removes the filter that one of the tests sets. The definition is not
        // destroyed here, so both the filter and the width would otherwise stay on it. The
        // ensemble goes while the width is still 2, the width its cells were laid out with.
        ZBdecodePropertyFilterList("", pair);
        ZBdestroyEns(ens, nullptr);
        pair->pslotwidth = 1;
    }
    PropDefinitionP pair = nullptr;
    zkit_ens *ens = nullptr;
    zkit_chemobj *first = nullptr;
    PropAccess pac;
};

TEST_F(PropFormat, PairsSeparatorsAndLengths) {
    struct Case {
        // 0x800 selects the first number of the pair and 0x1000 the second. With neither or both
        // of them the whole pair is written, so 0 and 0x800 | 0x1000 both give "1 2".
        uint32_t flags;
        // Written behind the value and counted in the length: ',' turns "1 2" into "1 2," with
        // length 4. Zero means no separator at all.
        int separator;
        const char *text;
    } cases[] = {{0, 0, "1 2"},           {0x800, 0, "1"},     {0x1000, 0, "2"},
                 {0x800 | 0x1000, 0, "1 2"}, {0, ',', "1 2,"}, {0x1000, '\t', "2\t"}};
    for (const Case &c : cases) {
        char buf[64];
        // None of the rows has this length, so a call that left len untouched would be noticed.
        size_t len = 99;
        ASSERT_EQ(ZBpropValueToString(buf, sizeof buf, &pac, first, c.separator, c.flags, 0, -1, -1,
                                      &len),
                  1);
        EXPECT_STREQ(buf, c.text) << c.flags;
        EXPECT_EQ(len, std::strlen(c.text));
    }
    // A buffer too small for the value fails with an error, never cut.
    char tiny[3];
    // "1 2" needs three characters and a terminator, one byte more than tiny has.
    size_t len = 0;
    EXPECT_EQ(ZBpropValueToString(tiny, sizeof tiny, &pac, first, 0, 0, 0, -1, -1, &len), 0);
    EXPECT_EQ(zbtest_last_error(), 375);
    EXPECT_EQ(len, 0u);
}

TEST_F(PropFormat, UndefinedOutsideTheScope) {
    // Only heteroatoms are inside the property's scope.
    ASSERT_EQ(ZBdecodePropertyFilterList("heteroatom", pair), 1);
    // The atoms are C, C, O, so the third one is the only heteroatom and the only one inside the
    // scope.
    zkit_chemobj *oxygen = ens->a.first->next->next;
    char buf[64];
    size_t len = 0;
    // 0x2000 makes the formatter look at the scope first. The carbon lies outside and gives the
    // word, while the oxygen gives its pair as usual.
    ASSERT_EQ(ZBpropValueToString(buf, sizeof buf, &pac, first, 0, 0x2000, 0, -1, -1, &len), 1);
    EXPECT_STREQ(buf, "undefined");
    ASSERT_EQ(ZBpropValueToString(buf, sizeof buf, &pac, oxygen, 0, 0x2000, 0, -1, -1, &len), 1);
    EXPECT_STREQ(buf, "5 6");
    // Without the flag the value is written anyway.
    ASSERT_EQ(ZBpropValueToString(buf, sizeof buf, &pac, first, 0, 0, 0, -1, -1, &len), 1);
    EXPECT_STREQ(buf, "1 2");
}

TEST_F(PropFormat, FileTargetsStreamAndString) {
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    long lines = 0;
    // The result is the number of characters written: "1" and the line break make 2. The line
    // break also raises the counter passed by address.
    EXPECT_EQ(ZBpropValueToFp(fp, &pac, first, "\n", 0x800, 0, &lines, 0, -1, 0, nullptr, nullptr), 2);
    EXPECT_EQ(lines, 1);
    zkit_fileinfo ft{};
    ft.fp = fp;
    // A negative line counter is restarted at 0 by the write. The separator ";" ends no line, so
    // the counter is still 0 afterwards.
    ft.status.lc = -3;
    EXPECT_EQ(ZBpropValueToFile(&ft, &pac, first, ";", 0, 0, nullptr, 0, -1, 0, nullptr), 4);
    EXPECT_EQ(ft.status.lc, 0);
    // The same stream is read after being written, which C allows only after a flush or a
    // repositioning call such as this one.
    std::rewind(fp);
    char buf[64] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, fp), nullptr);
    EXPECT_STREQ(buf, "1\n");
    ASSERT_NE(std::fgets(buf, sizeof buf, fp), nullptr);
    EXPECT_STREQ(buf, "1 2;");
    std::fclose(fp);

    Target t;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        ASSERT_EQ(ZBpropValueToFile(&t.t, &pac, a, "\n", 0, 0, nullptr, 0, -1, 0, nullptr), 4);
    EXPECT_EQ(t.text(), "1 2\n3 4\n5 6\n");
    // The target was zeroed at the start and each of the three pairs ended one line, so the count
    // is 3.
    EXPECT_EQ(t.t.status.lc, 3);
}

// An object that holds no cells for the slot fails at once on a string
// target: no value is there to be written, so the output string is not
// grown in search of room, and no "buffer too small" is told.
TEST_F(PropFormat, AnObjectWithoutCellsFailsWithoutGrowingTheTarget) {
    PropAccess beyond = pac;
    // Copying the valid record and moving only its slot leaves everything else plausible. The new
    // slot lies past the cells the atom has allocated, so there is nothing to format.
    beyond.slot = first->pvslot_alloc + 4;
    zbtest_last_error();
    Target t;
    ZBoutputString(&t.t, 0, "head");
    EXPECT_EQ(ZBpropValueToFile(&t.t, &beyond, first, "\n", 0, 0, nullptr, 0, -1, 0, nullptr), -1);
    // A search for room would have enlarged the output string, so a small allocation shows that no
    // such growth took place. The text check that follows shows that no separator or partial value
    // was appended either.
    EXPECT_LT(t.t.stringoutalloc, size_t(4096));
    EXPECT_EQ(t.text(), "head\n");
    EXPECT_NE(zbtest_last_error(), 375);
}

TEST(PropFormatLong, ValuesLongerThanTheValueBufferArriveWhole) {
    PropDefinitionP str = zbtest_def("E_FORMATLONG", P_ENS, P_STRING);
    zkit_ens *ens = smiles("C");
    ASSERT_TRUE(ens && str);
    PropAccess pac = attach(ens, str);
    // Longer than the default value buffer, with lines inside.
    std::string text(static_cast<size_t>(globcontrol.valuebuflen) + 12345, 'x');
    // Two breaks inside the text make three lines of it, and "head" is one more, hence the count
    // of 4 at the end. The second index must lie inside the text: since the text is 12345 longer
    // than valuebuflen, that buffer length has to be at least 7656.
    text[10] = '\n';
    text[20000] = '\n';
    ASSERT_EQ(ZBsetString(&ens->pval[pac.slot].S, text.c_str(), 0, ens->context), 1);
    Target t;
    // Some output is already there, so the long value has to be appended behind it and "head" must
    // survive any enlargement of the string.
    ZBoutputString(&t.t, 0, "head");
    const int n = ZBpropValueToFile(&t.t, &pac, reinterpret_cast<zkit_chemobj *>(ens), "\n", 0, 0,
                                    nullptr, 0, -1, 0, nullptr);
    // The result covers the whole text and the single separator character.
    EXPECT_EQ(n, static_cast<int>(text.size()) + 1);
    EXPECT_EQ(t.text(), "head\n" + text + "\n");
    EXPECT_EQ(t.t.status.lc, 4);
    ZBdestroyEns(ens, nullptr);
}

// Each row runs one output function on a fresh string target and pins the return value, the text
// and the line counter together.
TEST(OutputFunctions, StringTargets) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing. In the first
        // argument after the target, 1 turns an empty text into one blank, 0x2 | 0x4 strips blanks
        // at both ends, and 0x8 puts a backslash before braces.
        int (*write)(zkit_fileinfo *);
        // Null keeps the usual "\n". With "\r\n" the two characters still count as one line.
        const char *terminator;
        long startlc;
        const char *text;
        // ZBoutputString, ZBoutputInt and ZBoutputMultiLine end the line and count it, and a break
        // inside the text counts too, so "a\nb" gives 2. ZBoutputChars, ZBoutputBytes and
        // ZBoutputMulti leave the counter of a string target alone.
        long lines;
    } cases[] = {
        {"line", [](zkit_fileinfo *t) { return ZBoutputString(t, 0, "x\n"); }, nullptr, 0, "x\n", 1},
        {"plain", [](zkit_fileinfo *t) { return ZBoutputString(t, 0, "x"); }, nullptr, 0, "x\n", 1},
        {"blank", [](zkit_fileinfo *t) { return ZBoutputString(t, 1, ""); }, nullptr, 0, " \n", 1},
        {"empty", [](zkit_fileinfo *t) { return ZBoutputString(t, 0, ""); }, nullptr, 0, "\n", 1},
        {"trim", [](zkit_fileinfo *t) { return ZBoutputString(t, 0x2 | 0x4, "  a  "); }, nullptr, 0,
         "a\n", 1},
        {"rtf", [](zkit_fileinfo *t) { return ZBoutputString(t, 0x8, "{b}"); }, nullptr, 0,
         "\\{b\\}\n", 1},
        {"inner", [](zkit_fileinfo *t) { return ZBoutputString(t, 0, "a\nb"); }, nullptr, 0,
         "a\nb\n", 2},
        {"int", [](zkit_fileinfo *t) { return ZBoutputInt(t, 0, 42); }, nullptr, 0, "42\n", 1},
        {"chars", [](zkit_fileinfo *t) { return ZBoutputChars(t, '-', 3); }, nullptr, 0, "---", 0},
        {"bytes", [](zkit_fileinfo *t) { return ZBoutputBytes(t, "ab\0c", 4); }, nullptr, 0,
         std::string("ab\0c", 4).c_str(), 0},
        {"multi", [](zkit_fileinfo *t) { return ZBoutputMulti(t, 1, "%s", ""); }, nullptr, 0, " \n", 0},
        {"multi text", [](zkit_fileinfo *t) { return ZBoutputMulti(t, 1, "%d-%s", 5, "a"); }, nullptr,
         0, "5-a", 0},
        {"multiline", [](zkit_fileinfo *t) { return ZBoutputMultiLine(t, 0, "%s=%d", "n", 3); },
         nullptr, 0, "n=3\n", 1},
        {"multiline blank", [](zkit_fileinfo *t) { return ZBoutputMultiLine(t, 1, "%s", ""); },
         nullptr, 0, " \n", 1},
        {"crlf", [](zkit_fileinfo *t) { return ZBoutputString(t, 0, "x"); }, "\r\n", 0, "x\r\n", 1},
        {"negative count", [](zkit_fileinfo *t) { return ZBoutputInt(t, 0, -7); }, nullptr, -5,
         "-7\n", 1},
    };
    for (const Case &c : cases) {
        Target t;
        // The field is not const, hence the cast. The destructor of Target frees only stringout,
        // so a string literal can stand here.
        t.t.writehint.eolchars = const_cast<char *>(c.terminator);
        // The last row starts at -5 and ends at 1: a negative counter is first set to 0 and then
        // raised by the line written.
        t.t.status.lc = c.startlc;
        ASSERT_EQ(c.write(&t.t), 1) << c.name;
        // This row has a zero byte in the middle, where a comparison as a C string would stop
        // after "ab". All four bytes are therefore compared by length.
        if (std::strcmp(c.name, "bytes") == 0) EXPECT_EQ(t.text(), std::string("ab\0c", 4));
        else EXPECT_EQ(t.text(), c.text) << c.name;
        EXPECT_EQ(t.t.status.lc, c.lines) << c.name;
    }
    // Long formatted output is not cut.
    Target t;
    std::string big(300000, 'y');
    ASSERT_EQ(ZBoutputMultiLine(&t.t, 0, "%s", big.c_str()), 1);
    EXPECT_EQ(t.text(), big + "\n");
}

TEST(OutputFunctions, StreamTargets) {
    zkit_fileinfo t{};
    t.fp = std::tmpfile();
    ASSERT_NE(t.fp, nullptr);
    EXPECT_EQ(ZBoutputString(&t, 0, "a"), 1);
    EXPECT_EQ(ZBoutputMulti(&t, 0, "%d", 9), 1);
    // Both calls count here, although ZBoutputMulti wrote "9" without a line break. On a string
    // target the same function leaves the counter unchanged.
    EXPECT_EQ(t.status.lc, 2);
    std::rewind(t.fp);
    char buf[16] = {};
    // One byte less than the buffer is read, so the last byte stays zero and buf can be compared
    // as a C string.
    ASSERT_EQ(std::fread(buf, 1, sizeof buf - 1, t.fp), 3u);
    EXPECT_STREQ(buf, "a\n9");
    std::fclose(t.fp);
    EXPECT_EQ(ZBoutputString(nullptr, 0, "x"), 0);
}

TEST(BondSymbols, TypesAndOrders) {
    struct Case {
        // In the rows of type 2 the order picks the symbol: 1 to 4 give '-', '=', '*' and '#'.
        // Type 3 combines the values 1 and 2, and there order 2 gives '-' and not '='.
        int type, order;
        char symbol;
    } cases[] = {{1, 1, '.'},  {2, 1, '-'},  {2, 2, '='},   {2, 3, '*'},   {2, 4, '#'},
                 {4, 1, '\''}, {8, 1, ':'},  {16, 1, '@'},  {32, 1, ','},  {64, 1, ','},
                 {256, 1, '!'}, {512, 1, '~'}, {1024, 1, '%'}, {2048, 1, '-'}, {3, 2, '-'}};
    // The bond is put together by hand with two cells on the stack and belongs to no ensemble. The
    // symbol function finds type and order only through the two slots, 0 and 1, and pvslot_alloc
    // states that both exist.
    PropValue cells[2];
    zkit_chemobj bond{};
    bond.pval = cells;
    bond.pvslot_alloc = 2;
    PropAccess typepac, orderpac;
    ZBinitPac(&typepac, nullptr);
    ZBinitPac(&orderpac, nullptr);
    typepac.slot = 0;
    orderpac.slot = 1;
    for (const Case &c : cases) {
        // The whole cell is cleared before the integer is set, so no bytes from the previous row
        // remain in it.
        cells[0] = pv_null;
        cells[1] = pv_null;
        cells[0].l = c.type;
        cells[1].l = c.order;
        EXPECT_EQ(ZBgraphicalBondSymbol(&bond, &typepac, &orderpac), c.symbol) << c.type;
    }
}

TEST(QueryFormula, ValidAndInvalid) {
    struct Case {
        const char *text;
        // An element symbol may have ! before it and a count behind it, which is a number, a range
        // with both ends or a single star. Blanks may separate the parts. Refused are an empty or
        // blank text, an open range such as C2-, a count before its symbol, a lower-case symbol
        // and a doubled star.
        int valid;
    } cases[] = {{"C2H6O", 1}, {"!N", 1},   {"Cl2-4", 1}, {"C*", 1},  {"  C6 H6", 1},
                 {"Br !Cl", 1}, {"", 0},    {"   ", 0},    {"xy", 0}, {"C2-", 0},
                 {"c6", 0},     {"C2-x", 0}, {"6C", 0},    {"C**", 0}};
    for (const Case &c : cases) EXPECT_EQ(ZBcheckQueryFormula(c.text), c.valid) << c.text;
    EXPECT_EQ(ZBcheckQueryFormula(nullptr), 0);
}

TEST(ScratchIndex, ListsAndTheEnsembleList) {
    zkit_ens *ens = smiles("CCO");
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ZBsetScratchIndex(&ens->a), 1);
    int k = 0;
    // The numbering starts at 0 and follows the list order, so k runs along with the atoms.
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) EXPECT_EQ(a->scratch.l, k++);
    // Any value but 0 will do. The list e holds the ensemble itself, whose index must become 0,
    // and the 9 proves that the call wrote it.
    ens->scratch.l = 9;
    ASSERT_EQ(ZBsetScratchIndex(&ens->e), 1);
    EXPECT_EQ(ens->scratch.l, 0);
    EXPECT_EQ(ZBsetScratchIndex(nullptr), 0);
    ZBdestroyEns(ens, nullptr);
}

// One ensemble carries three properties that differ only in their output mode, so a single call
// shows how each mode reacts to the same arguments.
class OutputMarks : public ::testing::Test {
protected:
    void SetUp() override {
        yes = zbtest_def("E_MARKYES", P_ENS, P_INT, "0");
        no = zbtest_def("E_MARKNO", P_ENS, P_INT, "0");
        std_ = zbtest_def("E_MARKSTD", P_ENS, P_INT, "0");
        ASSERT_TRUE(yes && no && std_);
        yes->outputmode = P_OUT_YES;
        no->outputmode = P_OUT_NO;
        std_->outputmode = P_OUT_STD;
        // A standard property is marked up to this level: a request with level 1 marks it, one
        // with level 3 does not.
        std_->outputlevel = 2;
        ens = smiles("CO");
        ASSERT_NE(ens, nullptr);
        pyes = attach(ens, yes);
        pno = attach(ens, no);
        pstd = attach(ens, std_);
    }
    void TearDown() override { ZBdestroyEns(ens, nullptr); }
    // Returns a reference, so the tests change the status bits in place. These bits sit in the
    // descriptor of the property list and not in the value cell.
    zkit_propdesc &d(const PropAccess &p) { return p.ctl->propdesc[p.slot]; }
    // Packs the three marks into one number: yes counts 4, no counts 2 and standard counts 1. An
    // expected 4 + 1 therefore also says that the property with mode no is not marked.
    int marks() {
        return d(pyes).status.filewrite * 4 + d(pno).status.filewrite * 2 + d(pstd).status.filewrite;
    }
    PropDefinitionP yes = nullptr, no = nullptr, std_ = nullptr;
    zkit_ens *ens = nullptr;
    PropAccess pyes, pno, pstd;
};

TEST_F(OutputMarks, ModesLevelsWriteModesAndLists) {
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(marks(), 4 + 1);
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 3, 0, 0, 0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(marks(), 4);
    // Write modes 1 and 3 force output, 2 and 4 suppress it.
    d(pno).status.wmode = 1;
    d(pyes).status.wmode = 4;
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 3, 0, 0, 0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(marks(), 2);
    d(pno).status.wmode = 3;
    d(pyes).status.wmode = 2;
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 3, 0, 0, 0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(marks(), 2);
    d(pno).status.wmode = 0;
    d(pyes).status.wmode = 0;
    // Include and exclude lists win over everything.
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 1, 0, 0, 0, 0, "E_MARKNO,A_XY", "E_NAME;e_markyes", nullptr), 1);
    // E_MARKNO is marked because the first list names it. The lower-case e_markyes still matches
    // and removes its property, and the standard one passes with level 1. Both comma and semicolon
    // separate names, and listed names that this ensemble lacks change nothing.
    EXPECT_EQ(marks(), 2 + 1);
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 9, 0, 0, 0, 0, nullptr, nullptr, "E_MARKSTD"), 1);
    // Level 9 is above the 2 of the standard property, so its mark comes from the last list. The
    // property with mode yes stays marked, which shows that this list adds to the selection and
    // does not replace it.
    EXPECT_EQ(marks(), 4 + 1);
    // Invalid values are not written.
    d(pyes).status.valid = 0;
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(marks(), 1);
    // With keyvalid set and a 1 as fifth argument, the property is marked although its valid bit
    // is still 0.
    d(pyes).status.keyvalid = 1;
    ASSERT_EQ(ZBsetPropOutputStatus(ens, 1, 0, 0, 1, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(marks(), 4 + 1);
    d(pyes).status.valid = 1;
    d(pyes).status.keyvalid = 0;
    EXPECT_EQ(ZBsetPropOutputStatus(nullptr, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0);
}

TEST_F(OutputMarks, AReactionMarksEachEnsemble) {
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    zkit_ens *second = smiles("N");
    ASSERT_NE(second, nullptr);
    // Each ensemble has descriptors of its own, so the mark on the second one has to be read
    // through p2 and not through pyes.
    PropAccess p2 = attach(second, yes);
    ASSERT_NE(ZBlinkEnsToReaction(ens, &rx->x, nullptr, nullptr), nullptr);
    ASSERT_NE(ZBlinkEnsToReaction(second, &rx->x, nullptr, nullptr), nullptr);
    // Cleared first, so the mark found below must come from the call on the reaction.
    d(pyes).status.filewrite = 0;
    ASSERT_EQ(ZBsetPropOutputStatus(rx, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(d(pyes).status.filewrite, 1u);
    EXPECT_EQ(p2.ctl->propdesc[p2.slot].status.filewrite, 1u);
    ZBdestroyReactionEx(rx, 0, nullptr);
    ens = smiles("C");  // the reaction took the fixture's ensemble with it
}

TEST_F(OutputMarks, RemoteTransferMarks) {
    zkit_control *own = &ens->e;
    // The flag sits on the definition and not on the ensemble, so it is taken back at the end. The
    // checks in this test are all EXPECTs, which lets that last line run even if one of them
    // fails.
    yes->pflags |= EXPORT;
    // Export only: just the exported definition is marked.
    EXPECT_EQ(ZBsetChemobjListRPCStatus(own, 1, -1, 1), 1);
    EXPECT_EQ(d(pyes).status.rpcwrite, 1u);
    EXPECT_EQ(d(pno).status.rpcwrite, 0u);
    // Marks equal to the skip value stay.
    d(pno).status.rpcwrite = 2;
    // The result counts the properties that were given the mark: yes, which already had it, and
    // standard. The one holding the skip value 2 is neither changed nor counted.
    EXPECT_EQ(ZBsetChemobjListRPCStatus(own, 1, 2, 0), 2);
    EXPECT_EQ(d(pno).status.rpcwrite, 2u);
    EXPECT_EQ(d(pstd).status.rpcwrite, 1u);
    EXPECT_EQ(ZBclearRPCWriteFlags(ens), 1);
    EXPECT_EQ(d(pyes).status.rpcwrite, 0u);
    d(pno).status.rpcwrite = 2;
    const int count = ZBmarkAllPropsRpcWrite(ens);
    // Only a lower bound, because this call covers the whole ensemble and other properties may be
    // marked besides yes and standard.
    EXPECT_GE(count, 2);
    EXPECT_EQ(d(pno).status.rpcwrite, 2u);
    EXPECT_EQ(d(pyes).status.rpcwrite, 1u);
    yes->pflags &= ~EXPORT;
}

TEST_F(OutputMarks, TransferWritesNewDefinitionsBeforeValuesWithoutPassword) {
    ZBfree(yes->passwd);
    yes->passwd = ZBdupString("s3cr3t-word", nullptr);
    // A number whose bytes stand out in the stream. A small one such as 1 could match the flag or
    // a length and spoil the position check.
    ens->pval[pyes.slot].l = 424242;
    ZBclearRPCWriteFlags(ens);
    d(pyes).status.rpcwrite = 1;
    std::string buf(4096, '\0');
    zb_test_xdr x = {};  // no decoding state: x_public stays NULL
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    ASSERT_EQ(ZBwriteEnsRpcPropdata(&x, ens, 1, 1), 1);
    // The position has to be taken before the stream is destroyed. Cutting buf to it keeps the
    // searches below inside the bytes that were really written.
    const u_int used = xdr_getpos(&x);
    xdr_destroy(&x);
    buf.resize(used);
    // The flag 1, then the definition (its name first), then the value.
    ASSERT_GE(used, 8u);
    // XDR stores an integer in four bytes with the highest first, so the 1 of the leading flag is
    // found in byte 3.
    EXPECT_EQ(static_cast<unsigned char>(buf[3]), 1u);
    const size_t name = buf.find("E_MARKYES");
    ASSERT_NE(name, std::string::npos);
    EXPECT_EQ(buf.find("s3cr3t"), std::string::npos);
    // 424242 is 0x67932, which fills the four bytes as 00 06 79 32.
    unsigned char be[4] = {0x00, 0x06, 0x79, 0x32};  // 424242
    const size_t value = buf.find(std::string(reinterpret_cast<char *>(be), 4));
    ASSERT_NE(value, std::string::npos);
    EXPECT_LT(name, value);
    // The password sits on the definition, which is not destroyed with the ensemble, so it is
    // freed and the pointer cleared for later users.
    ZBfree(yes->passwd);
    yes->passwd = nullptr;

    // A list that is not set up writes nothing.
    zkit_control empty{};
    // buf was cut to the used length above, and its current size is passed again, so the stream's
    // limit still fits the memory.
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_EQ(ZBwriteCtlRpcPropdata(&x, &empty, 1, 1), 0);
    xdr_destroy(&x);
}

}  // namespace
