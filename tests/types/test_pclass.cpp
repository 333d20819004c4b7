// The value-type registry: lookup by name, storage equivalence, element
// sizes, and registration and removal of type extensions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_memlimit.h"

TEST(ValueTypeLookup, NamesAndNumbers) {
    struct Case {
        const char *name;
        int autoload;
        int row;
    } cases[] = {
        {"P_INT", 0, 4},     {"int", 0, 4},       {"INTEGER", 0, 4},   {"Integer", 0, 4},
        {"long", 0, 4},      {" #4", 0, 4},       {"4", 0, 4},         {"p_int", 0, 4},
        {"P_int", 0, 4},     {"bit", 0, 1},       {"bitset", 0, 10},   {"uint8", 0, 5},
        {"uint8vec", 0, 47}, {"readlvec", 0, 19}, {"P_ENUM", 0, 2},    {"enum", 0, 2},
        {"Byte/Enum", 0, 2}, {"57", 0, 57},       {"#25", 1, 25},      {" 8 ", 0, 8},
        {"0", 0, -1},        {"", 0, -1},         {"   ", 0, -1},      {"\t\xA0", 0, -1},
        {"nosuchtype", 0, -1}, {"nosuchtype", 1, -1}, {"P_NOSUCH", 1, -1}, {"-4", 0, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(ZBdecodeValueType(c.name, c.autoload), c.row) << c.name;
    EXPECT_EQ(ZBdecodeValueType(nullptr, 0), -1);
}

TEST(ValueTypeLookup, EveryAliasTypeNameAndDisplayNameReachesItsRow) {
    for (int row = 0; row < ZB_BUILTIN_VALUE_TYPES; ++row) {
        const zkit_valuetypedesc &r = pvtab[row];
        ASSERT_NE(r.author.itemname, nullptr) << row;
        EXPECT_EQ(r.code, row);
        EXPECT_EQ(r.inuse, 1);
        EXPECT_EQ(ZBdecodeValueType(r.pvtypename, 0), row) << r.pvtypename;
        EXPECT_EQ(ZBdecodeValueType(r.author.itemname, 0), row) << r.author.itemname;
        std::string list = r.aliases, word;
        for (size_t i = 0; i <= list.size(); ++i) {
            if (i == list.size() || list[i] == ';') {
                EXPECT_EQ(ZBdecodeValueType(word.c_str(), 0), row) << word;
                word.clear();
            } else {
                word += list[i];
            }
        }
    }
    EXPECT_EQ(pvtab[0].author.regid, -1);
    EXPECT_EQ(pvtab[33].author.regid, 33);
    EXPECT_EQ(ZBfindFreeTypeExtensionSlot(), ZB_BUILTIN_VALUE_TYPES);
}

TEST(ValueTypeRegistry, StorageEquivalenceGroupsFollowFromTheMasks) {
    const std::vector<std::set<int>> groups = {{1, 2, 3, 4},   {5, 10, 50}, {6, 7},
                                               {8, 34, 37},    {20, 22},    {23, 24},
                                               {28, 49},       {30, 38, 39}, {31, 32}};
    auto group_of = [&](int t) {
        for (size_t g = 0; g < groups.size(); ++g)
            if (groups[g].count(t)) return static_cast<int>(g);
        return -1 - t;  // alone
    };
    for (int a = 0; a < ZB_BUILTIN_VALUE_TYPES; ++a)
        for (int b = 0; b < ZB_BUILTIN_VALUE_TYPES; ++b)
            EXPECT_EQ(ZBequivalentInternalDatatype(a, b) != 0, group_of(a) == group_of(b))
                << a << " " << b;
}

TEST(ValueTypeRegistry, ElementSizes) {
    struct Case {
        int type;
        size_t size;
    } cases[] = {
        {P_INT, 0},
        {P_BITVEC, 4},
        {P_BYTEVEC, 1},
        {P_SHORTVEC, 2},
        {P_FLOATVEC, 4},
        {P_DOUBLEVEC, 8},
        {P_TENSOR, 8},
        {P_XYVEC, 16},
        {P_XMLSTRING, 1},
        {P_UNICODE, 4},
        {P_UINT64VEC, 8},
        {P_INTPAIRVEC, 8},
        {P_SPARSEINTVEC, 4},
        // Elements that are pointers, cells or records holding pointers.
        {P_STRINGVEC, sizeof(char *)},
        {P_UNICODEVEC, sizeof(wchar_t *)},
        {P_CHOICEVEC, sizeof(PropValue)},
        {P_COLORVEC, sizeof(ZBColor)},
        {P_DISKFILE, sizeof(File)},
        {P_MAPFILE, sizeof(File)},
    };
    for (const Case &c : cases) EXPECT_EQ(pvtab[c.type].elementsize, c.size) << c.type;
    EXPECT_EQ(pvtab[P_COMPOUND].flags, 0x8Fu);
    EXPECT_EQ(pvtab[P_INT].vectortype, P_INTVEC);
    EXPECT_EQ(pvtab[P_COLORVEC].basetype, P_COLOR);
}

namespace {
int query_answer(PropValueP, PropDefinitionP, int code, void *, void *) { return code + 1; }

zkit_valuetypedesc description(const char *name) {
    zkit_valuetypedesc d{};
    d.author.itemname = const_cast<char *>(name);
    d.pvtypename = const_cast<char *>("P_TESTVEC");
    d.aliases = const_cast<char *>("testvec,tvec");
    d.xmltype = const_cast<char *>("zorbek:testvec");
    d.elementsize = 24;
    d.flags = 0x06;
    d.query = query_answer;
    return d;
}
}  // namespace

TEST(TypeExtensions, RegisterLookUpQueryAndReset) {
    zkit_valuetypedesc d = description("Testvector");
    ASSERT_EQ(ZBloadInlineTypeXModule(&d), 1);
    const zkit_valuetypedesc &row = pvtab[58];
    EXPECT_EQ(row.code, 58);
    EXPECT_EQ(row.inuse, 2);
    EXPECT_STREQ(row.author.itemname, "Testvector");
    EXPECT_NE(row.author.itemname, d.author.itemname);  // a copy
    EXPECT_EQ(row.elementsize, 24u);
    EXPECT_EQ(row.compatmask[1], 1u << (58 - 32));
    EXPECT_EQ(ZBdecodeValueType("tvec", 0), 58);
    EXPECT_EQ(ZBdecodeValueType("P_TESTVEC", 0), 58);
    EXPECT_EQ(ZBdecodeValueType("testvector", 0), 58);

    zkit_propdef def{};
    def.pvtype = static_cast<PropValueType>(58);
    EXPECT_EQ(ZBqueryValueType(nullptr, &def, 6, nullptr, nullptr), 7);
    def.pvtype = P_INT;  // a row whose query slot is empty
    EXPECT_EQ(ZBqueryValueType(nullptr, &def, 6, nullptr, nullptr), 0);

    EXPECT_EQ(ZBdestroyTypeExtension(&pvtab[P_INT]), 0);
    EXPECT_EQ(ZBdestroyTypeExtension(nullptr), 0);
    EXPECT_EQ(ZBresetAllTypexModules(), 1);
    EXPECT_EQ(pvtab[58].author.itemname, nullptr);
    EXPECT_EQ(ZBfindFreeTypeExtensionSlot(), 58);
    EXPECT_EQ(ZBdecodeValueType("tvec", 0), -1);
    EXPECT_STREQ(pvtab[P_INT].author.itemname, "Integer");
}

TEST(TypeExtensions, FullRegistryRefusesWithMessage) {
    zkit_valuetypedesc d = description("Filler");
    int registered = 0;
    while (ZBfindFreeTypeExtensionSlot() >= 0) {
        ASSERT_EQ(ZBloadInlineTypeXModule(&d), 1);
        ++registered;
    }
    EXPECT_EQ(registered, ZB_MAX_VALUE_TYPES - ZB_BUILTIN_VALUE_TYPES);
    EXPECT_EQ(pvtab[127].code, 127);
    zkit_valuetypedesc late = description("Latecomer");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZBloadInlineTypeXModule(&late), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failed to obtain slot for inline type extension Latecomer\n");
    ZBresetAllTypexModules();
    EXPECT_EQ(ZBfindFreeTypeExtensionSlot(), 58);
}

TEST(TypeExtensions, DescriptionCodeIsKept) {
    zkit_valuetypedesc d = description("Coded");
    d.code = static_cast<PropValueType>(90);
    ASSERT_EQ(ZBloadInlineTypeXModule(&d), 1);
    EXPECT_EQ(pvtab[58].code, 90);
    EXPECT_EQ(ZBcheckTypexFunctionNameStandard(), 1);
    ZBresetAllTypexModules();
}

TEST(TypeExtensions, DirectoryScanLooksUpTheNamedTypes) {
    // Extension files are only looked up by name; nothing is loaded.
    char dir[] = "/tmp/zbtypexXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/typex_COORVEC.so";
    FILE *fp = fopen(file.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    char *saved = globcontrol.typexpath.dirs;
    std::string list = std::string("/nonexistent\t") + dir;
    globcontrol.typexpath.dirs = const_cast<char *>(list.c_str());
    EXPECT_EQ(ZBloadAllDatatypeExtensions(), 1);
    EXPECT_EQ(ZBfindFreeTypeExtensionSlot(), 58);
    globcontrol.typexpath.dirs = saved;
    remove(file.c_str());
    rmdir(dir);
}

// A directory list the heap has no room to read fails the scan with
// error 1: the failed allocation does not leave the C interface.
TEST(TypeExtensions, DirectoryListWithoutRoomFailsTheScan) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    const std::string list(64 << 20, 'x');
    // (the child's exit status: 0 a failure with error 1, 1 anything else)
    const int outcome = zbtest::outcome_in_child(1 << 20, [&] {
        globcontrol.typexpath.dirs = const_cast<char *>(list.c_str());
        ZBresetError(-1);
        const int r = ZBloadAllDatatypeExtensions();
        return r == 0 && ZBgetLastError(0, nullptr, 0) == 1 ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
}

TEST(TypeExtensions, ShutdownFreesTheExtensionRows) {
    ZBinit(nullptr, 0, nullptr, 1, nullptr, "S", nullptr, 7);
    zkit_valuetypedesc d = description("Shortlived");
    ASSERT_EQ(ZBloadInlineTypeXModule(&d), 1);
    int row = ZBdecodeValueType("Shortlived", 0);
    ASSERT_GE(row, ZB_BUILTIN_VALUE_TYPES);
    ZBshutdown();
    EXPECT_EQ(pvtab[row].author.itemname, nullptr);
    EXPECT_EQ(pvtab[row].inuse, 0);
    EXPECT_STREQ(pvtab[P_STRING].author.itemname, "String");
}
