// File values: text input, defaults, release and ownership, copies,
// comparison, content, their XDR codec, and the XY-vector helpers.
#include <gtest/gtest.h>

#include <rpc/types.h>
#include <rpc/xdr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// A file of the test's own under the temporary directory, removed at the end.
struct Scratch {
    std::string path;
    // The tag goes on by a rename because mkstemp needs its six X at the end of the template:
    // /tmp/xdrtest-AbCdEf becomes /tmp/xdrtest-AbCdEff. The descriptor is closed at once, since
    // the tests work with the path.
    explicit Scratch(const std::string &content, const char *tag = "f") {
        char name[] = "/tmp/xdrtest-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = std::string(name) + tag;
        std::rename(name, path.c_str());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so the content is on disk before a test opens the path.
        std::ofstream(path, std::ios::binary) << content;
    }
    // As a destructor it also runs when a failed ASSERT returns early. A copy of a Scratch would
    // unlink the same path when it goes, so pass these by reference.
    ~Scratch() { unlink(path.c_str()); }
};

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Parses through the registry row of the given type, so one helper serves P_DISKFILE and
// P_MAPFILE. The caller has to release the value; with expect 0 it is for parses that must fail.
PropValue input(int type, const std::string &text, int expect = 1) {
    PropValue v = pv_null;
    EXPECT_EQ(pvtab[type].stringinput(text.c_str(), nullptr, nullptr, -1, nullptr, nullptr, &v),
              expect)
        << text;
    return v;
}

// Takes a reference so that the release acts on the caller's own variable, which some tests then
// fill again.
void release(PropValue &v) { EXPECT_EQ(ZBfreeFile(&v, -1, nullptr), 1); }

// Sets the directories whose files' content may be read for one scope.
struct ContentDirs {
    // The pointer itself is stored, so the text must outlive the scope; string literals do. The
    // destructor sets null instead of the earlier setting, so these scopes must not be nested.
    explicit ContentDirs(const char *dirs) { globcontrol.filecontentdirs = const_cast<char *>(dirs); }
    ~ContentDirs() { globcontrol.filecontentdirs = nullptr; }
};

}  // namespace

TEST(FileValue, TextInputReadsTheBarePath) {
    Scratch f("0123456789");
    // Three spellings of one path: quoted between blanks, bare between a tab and a newline, and
    // plain. The name must come out the same from each.
    for (const std::string &text : {"  \"" + f.path + "\"  ", "\t" + f.path + "\n", f.path}) {
        PropValue v = input(P_DISKFILE, text);
        ASSERT_NE(v.f.name, nullptr);
        EXPECT_EQ(std::string(v.f.name), f.path);
        EXPECT_EQ(v.f.info->len, 10);
        release(v);
    }
    // A missing file fails the text input with error 410 and leaves no value.
    PropValue missing = input(P_MAPFILE, "/nonexistent/zb-file", 0);
    EXPECT_EQ(missing.f.name, nullptr);
    EXPECT_EQ(ZBgetLastErrorPtr(1, nullptr), 410);
}

TEST(FileValue, DefaultsAcceptAnyName) {
    PropValue v = pv_null;
    // Unlike text input, a default is not opened: the missing path is accepted and fp stays null,
    // yet the mapped flag is already set.
    ASSERT_EQ(ZBmapFileDefault("/nonexistent/zb-default", nullptr, nullptr, nullptr, &v), 1);
    ASSERT_NE(v.f.name, nullptr);
    EXPECT_STREQ(v.f.name, "/nonexistent/zb-default");
    EXPECT_EQ(v.f.info->fp, nullptr);
    EXPECT_EQ(v.f.info->flags & FILEOBJ_MAPPED, FILEOBJ_MAPPED);
    release(v);
    // A blank default succeeds with neither name nor info, so nothing is left here to release.
    ASSERT_EQ(ZBfileDefault("  ", nullptr, nullptr, nullptr, &v), 1);
    EXPECT_EQ(v.f.name, nullptr);
    EXPECT_EQ(v.f.info, nullptr);
}

// An empty text makes a new temporary file of this process, which its
// value owns; a file that merely lies under /tmp/ is never deleted.
TEST(FileValue, OnlyFilesThisProcessMadeAreDeleted) {
    PropValue t = input(P_DISKFILE, "");
    ASSERT_NE(t.f.name, nullptr);
    std::string made = t.f.name;
    EXPECT_NE(made.find("/zorbek"), std::string::npos);
    EXPECT_TRUE(exists(made));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; 0600 means that the owner alone can read and
    // write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A copy links its own name; releasing it leaves the first file.
    PropValue c = ZBfileDuplication(&t, nullptr, nullptr, nullptr);
    ASSERT_NE(c.f.name, nullptr);
    std::string linked = c.f.name;
    EXPECT_NE(linked, made);
    // The copy goes first, while the original is still held. This order shows that removing the
    // second name leaves the first one in place.
    release(c);
    EXPECT_FALSE(exists(linked));
    EXPECT_TRUE(exists(made));
    release(t);
    EXPECT_FALSE(exists(made));

    Scratch outside("keep me");
    PropValue v = input(P_DISKFILE, outside.path);
    // For a foreign file the copy shares the name instead of getting a link of its own, and
    // neither release may remove the file.
    PropValue copy = ZBfileDuplication(&v, nullptr, nullptr, nullptr);
    EXPECT_STREQ(copy.f.name, outside.path.c_str());
    release(copy);
    release(v);
    EXPECT_TRUE(exists(outside.path));
}

TEST(FileValue, EmptyMapFileHasNoMapping) {
    Scratch empty("");
    PropValue v = input(P_MAPFILE, empty.path);
    ASSERT_NE(v.f.info, nullptr);
    EXPECT_EQ(v.f.info->len, 0);
    // The system refuses to map zero bytes, so an empty file has to be accepted with a null map
    // instead of failing the input.
    EXPECT_EQ(v.f.info->map, nullptr);
    ContentDirs dirs("/tmp");
    // Starts at -1 so that the 0 expected below proves that the call wrote the length.
    int64_t n = -1;
    char *content = ZBgetFileContent(&v, &n, 0);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(content, "");
    ZBfree(content);
    release(v);
}

TEST(FileValue, ComparisonBySizeThenBytes) {
    Scratch ten("0123456789"), twelve("0123456789ab"), other("0123456780"), same("0123456789");
    struct Case {
        int type;
        // References, because a copied Scratch would delete its file when the copy is destroyed.
        const Scratch &a, &b;
        int result;
    } cases[] = {
        {P_DISKFILE, ten, twelve, -1}, {P_DISKFILE, twelve, ten, 1},
        {P_MAPFILE, ten, other, 1},    {P_MAPFILE, other, ten, -1},
        {P_DISKFILE, ten, other, 1},   {P_DISKFILE, ten, same, 0},
        {P_MAPFILE, ten, same, 0},
    };
    // Size decides first: 10 bytes sort before 12 although the first ten agree. At equal size the
    // bytes decide: "0123456789" and "0123456780" differ in the last one, and '9' above '0' gives
    // 1.
    for (const Case &c : cases) {
        PropValue a = input(c.type, c.a.path), b = input(c.type, c.b.path);
        EXPECT_EQ(ZBfileComparison(&a, &b, 0, 0, 0, 0), c.result) << c.a.path << " " << c.b.path;
        release(a);
        release(b);
    }
    // A null value sorts before a present one, and two nulls are equal.
    PropValue none = pv_null, a = input(P_DISKFILE, ten.path);
    EXPECT_EQ(ZBfileComparison(&none, &a, 0, 0, 0, 0), -1);
    EXPECT_EQ(ZBfileComparison(&a, &none, 0, 0, 0, 0), 1);
    EXPECT_EQ(ZBfileComparison(&none, &none, 0, 0, 0, 0), 0);
    release(a);
}

// The content of a file the toolkit did not make is read only from the
// listed directories.
TEST(FileValue, ContentOnlyFromListedDirectories) {
    Scratch f("secret");
    PropValue v = input(P_DISKFILE, f.path);
    int64_t n = -1;
    // No directory is listed yet, so the content is refused: the result is null and the length is
    // set to 0.
    EXPECT_EQ(ZBgetFileContent(&v, &n, 0), nullptr);
    EXPECT_EQ(n, 0);
    {
        // The list is separated by tabs, an entry that does not exist does no harm, and a trailing
        // slash still matches.
        ContentDirs dirs("/nonexistent\t/tmp/");
        char *content = ZBgetFileContent(&v, &n, 1);
        ASSERT_NE(content, nullptr);
        EXPECT_STREQ(content, "secret");
        EXPECT_EQ(n, 6);
        EXPECT_EQ(v.f.info->fp, nullptr);  // mode 1 closes
        ZBfree(content);
    }
    release(v);
    // A blob's temporary file is the toolkit's own.
    PropDefinitionP map = ZBcreatePropDefinition(ZBPROP("E_XDRTEST_MAP"), 2, 0, nullptr);
    // The type is set by hand so that the blob arrives as a mapped file, which the check of map
    // below relies on.
    map->pvtype = P_MAPFILE;
    PropValue b = pv_null;
    ASSERT_EQ(ZBsetFileDataFromBlob(&b, map, 5, "hello", nullptr, nullptr), 1);
    ASSERT_NE(b.f.info, nullptr);
    EXPECT_NE(b.f.info->map, nullptr);
    // The directory list is null again here, and the content is still given out because the
    // toolkit made this file.
    char *content = ZBgetFileContent(&b, &n, 0);
    ASSERT_NE(content, nullptr);
    EXPECT_STREQ(content, "hello");
    ZBfree(content);
    // Copied before the release, since the path is needed afterwards to see that the file is gone.
    std::string made = b.f.name;
    release(b);
    EXPECT_FALSE(exists(made));
    ZBdeletePropDefinition(map, nullptr);
}

namespace {

std::vector<char> encode_file(PropValue &v) {
    // A memory stream cannot grow, so 64 KiB is the ceiling for header and content together; the
    // buffer is then cut to the bytes really written.
    std::vector<char> buf(1 << 16);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_EQ(xdr_file(&x, &v, nullptr), 1);
    buf.resize(xdr_getpos(&x));
    return buf;
}

// Takes the bytes by value because xdrmem_create wants a writable buffer, even for decoding.
bool decode_file(std::vector<char> bytes, PropValue *out) {
    XDR x = {};
    xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    return xdr_file(&x, out, nullptr) != 0;
}

}  // namespace

TEST(FileValue, XdrCarriesTheToolkitsOwnContent) {
    std::string big(10000, 'x');
    // One odd byte at index 4095 lets the comparison below notice content that was shifted on its
    // way.
    big[4095] = 'y';
    PropValue b = pv_null;
    ASSERT_EQ(ZBsetFileDataFromBlob(&b, nullptr, static_cast<int64_t>(big.size()), big.data(),
                                    nullptr, nullptr),
              1);
    std::vector<char> bytes = encode_file(b);
    // owned 1, flags, NULL mime type, name, length, 10000 bytes
    ASSERT_GE(bytes.size(), 10000u);
    // XDR writes integers with the high byte first, so the value of the first word shows in byte
    // 3.
    EXPECT_EQ(bytes[3], 1);
    PropValue back = pv_null;
    ASSERT_TRUE(decode_file(bytes, &back));
    ASSERT_NE(back.f.name, nullptr);
    EXPECT_STRNE(back.f.name, b.f.name);  // a new temporary of its own
    EXPECT_EQ(ZBfileComparison(&b, &back, 0, 0, 0, 0), 0);
    std::string copy = back.f.name;
    release(back);
    EXPECT_FALSE(exists(copy));
    release(b);

    // A file of somebody else's keeps its name only; nothing is written.
    Scratch f("elsewhere");
    PropValue v = input(P_DISKFILE, f.path);
    bytes = encode_file(v);
    EXPECT_EQ(bytes[3], 0);
    ASSERT_TRUE(decode_file(bytes, &back));
    EXPECT_EQ(std::string(back.f.name), f.path);
    EXPECT_EQ(back.f.info->flags & FILEOBJ_OWNED, 0u);
    release(back);
    release(v);
    EXPECT_TRUE(exists(f.path));
}

TEST(FileValue, XdrNeverTakesOwnershipFromAPeer) {
    Scratch f("victim");
    // A stream that claims ownership bits in its flags for a foreign path.
    std::vector<char> bytes;
    // Appends a word in XDR order, high byte first: 20 becomes 0, 0, 0, 20.
    auto word = [&](uint32_t w) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>(w >> s));
    };
    word(0);
    word(0xffffffffu);
    word(0xffffffffu);  // NULL mime type
    // The path has 20 bytes: 5 for "/tmp/", 8 for "xdrtest-", 6 random and the tag. XDR pads texts
    // to a multiple of four, so the loop after the bytes adds nothing at this length.
    word(static_cast<uint32_t>(f.path.size()));
    for (char c : f.path) bytes.push_back(c);
    while (bytes.size() % 4) bytes.push_back(0);
    word(0);
    PropValue back = pv_null;
    ASSERT_TRUE(decode_file(bytes, &back));
    // The flags word had all its bits set, so the decoder must have cleared the ownership bits
    // itself. Otherwise the release below would delete the file.
    EXPECT_EQ(back.f.info->flags & FILEOBJ_OWNED, 0u);
    release(back);
    EXPECT_TRUE(exists(f.path));
}

TEST(XYVec, Interpolation) {
    CoXY up[] = {{0, 0}, {10, 100}}, down[] = {{10, 100}, {0, 0}};
    CoXY flat[] = {{0, 0}, {5, 7}, {5, 9}, {5, 11}};
    // The line has slope 10, so 5 gives 50 and 15 is extended to 150, whichever way the points
    // run. One point gives its y for x = 3, and no points give x back. In f the last two points
    // share x = 5 and have no slope: 6 gives 9, the y of the first of them.
    XYVec a = {2, up}, d = {2, down}, f = {4, flat}, one = {1, up}, none = {0, nullptr};
    struct Case {
        const XYVec *xy;
        double x, y;
    } cases[] = {
        {&a, 5, 50}, {&a, -5, -50}, {&a, 15, 150}, {&a, 10, 100}, {&d, 5, 50}, {&d, 15, 150},
        {&d, -5, -50}, {&one, 3, 0}, {&none, 3, 3}, {&f, 6, 9}, {&f, 5, 7},
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(ZBinterpolateXYVec(c.xy, c.x), c.y) << c.x;
    // Writes into the caller's array. The last argument picks the point: 1 is the second of two,
    // while 2 lies past the end and is refused with 0.
    EXPECT_EQ(ZBsetXYVec(&a, 1, 2, 1), 1);
    EXPECT_EQ(up[1].y, 2);
    EXPECT_EQ(ZBsetXYVec(&a, 1, 2, 2), 0);
}

TEST(FileValue, TextOutput) {
    Scratch f("AB\x01");
    PropValue v = input(P_DISKFILE, f.path);
    char buf[256];
    size_t n = 0;
    auto out = [&](uint32_t flags, int64_t field) {
        int r = ZBfileStringOutput(buf, sizeof buf, &v, flags, 0, nullptr, 0, nullptr, field, &n);
        // The text is built from the reported length, and a failure becomes a marker, so one
        // comparison covers result, length and bytes.
        return r ? std::string(buf, n) : std::string("<failed>");
    };
    // The size as field 2 and through the "size" field code.
    EXPECT_EQ(out(0, 2), "3");
    EXPECT_EQ(out(0, ZBfileParse(nullptr, nullptr, "size", nullptr)), "3");
    // 32766 is the field number that asks for the size directly; -1 below asks for the whole
    // value.
    EXPECT_EQ(out(0, 32766), "3");
    EXPECT_EQ(out(0, -1), f.path);
    EXPECT_EQ(out(0x1, 0), "\"" + f.path + "\"");
    EXPECT_EQ(out(0x200, -1), "\"" + f.path + "\"::File");
    // Content forms need a listed directory for a file the toolkit did not make.
    EXPECT_EQ(out(0x80000, -1), "<failed>");
    {
        ContentDirs dirs("/tmp");
        // The bytes of "AB\x01" are 41, 42 and 01 in hex; the forms below differ in what they put
        // around these digits.
        EXPECT_EQ(out(0x80000, -1), "x'414201'");
        EXPECT_EQ(out(0x100, -1), "0x414201");
        EXPECT_EQ(out(0, 12), "414201");
        EXPECT_EQ(out(0, 1), "AB\x01");
    }
    // This field has no value here, which is a success with the text NULL, or with an empty text
    // under flag 0x20000. Field 99 does not exist and fails.
    EXPECT_EQ(out(0, 4), "NULL");
    EXPECT_EQ(out(0x20000, 4), "");
    EXPECT_EQ(out(0, 99), "<failed>");
    release(v);
    PropValue none = pv_null;
    EXPECT_EQ(ZBfileStringOutput(buf, sizeof buf, &none, 0, 0, nullptr, 0, nullptr, -1, &n), 1);
    EXPECT_STREQ(buf, "NULL");
}
