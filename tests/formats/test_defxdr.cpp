// Property definitions on XDR streams: every field round-trips, the
// password never travels, filters go by name, files by content into new
// temporary files, and hostile streams leave nothing behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <rpc/types.h>
#include <rpc/xdr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// The initializer runs during static initialization, before main starts the tests, so a test can
// use the library without setting it up itself. The bool gives the call a place to run from.
const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

using Bytes = std::vector<char>;

// Lets f write to an encoding stream over a 1 MiB buffer and returns the bytes produced. The check
// on f does not stop the test, so after a failed f the caller still gets whatever was written up
// to that point.
template <class F>
Bytes encode(F f) {
    Bytes buf(1 << 20);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(f(&x));
    // The position has to be read while the stream still exists. Cutting the buffer to it lets
    // tests compare a decoder's final position with b.size().
    buf.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return buf;
}

// Owns the bytes that its decoding stream points into. The stream keeps a raw pointer to b's
// storage, so a Reader is built in place and not copied: a copy's stream would still point into
// the first object's buffer.
struct Reader {
    Bytes b;
    XDR x = {};
    explicit Reader(Bytes bytes) : b(std::move(bytes)) {
        // The length is taken before the placeholder byte goes in, so empty input stays a stream
        // of zero bytes on which the first read fails.
        const size_t n = b.size();
        if (b.empty()) b.push_back(0);  // xdrmem needs a buffer; length 0 below
        xdrmem_create(&x, b.data(), static_cast<u_int>(n), XDR_DECODE);
    }
    // The destructor body runs before the members are destroyed, so the stream is closed while its
    // buffer still exists.
    ~Reader() { xdr_destroy(&x); }
};

// Makes the copy with the library's allocator, so that ZBfree and the library's own routines can
// release it. A literal or a malloc'ed string must not be put in its place.
char *dup(const char *s) { return ZBdupString(s, nullptr); }

// Reads in binary so that no byte is translated. A path that cannot be opened gives an empty
// string, the same as an empty file, so a caller that cares about the difference has to check for
// the file separately.
std::string content_of(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A null result is what the tests take as proof that no definition of this name is registered.
PropDefinitionP find(const char *name) { return ZBgetPropDefinition(ZBPROP(name), 0x2); }

// A definition with every transported field set.
PropDefinitionP full_definition(const char *name) {
    // The name must be free when this is called. A failed creation gives null, which the callers
    // assert on before they touch a field.
    PropDefinitionP d = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
    if (!d) return nullptr;
    d->pstatus |= PS_OWNED;
    d->purn = dup("urn:x");
    d->psoftware = dup("calc");
    d->psoftwareversion = dup("1.2");
    d->psoftwarereleasedate = 1700000000;
    d->pmenuname = dup("Menu");
    d->pmenugroup = dup("Group");
    d->poriginalname = dup("orig");
    d->outputmode = P_OUT_YES;
    d->outputlevel = 3;
    d->punit = dup("kg");
    d->pdescription = dup("a test value");
    d->pdefault = dup("1.5");
    d->pmin = dup("0");
    d->pmax = dup("10");
    // Slot 1 is filled and slot 0 is left alone, so the round trip shows whether a gap keeps its
    // place. The test expects null in slot 0 and "-1" in slot 1.
    d->pnull[1] = dup("-1");
    d->pnullrange[0] = dup("-5");
    d->pvtype = P_DOUBLE;
    d->pinvalmode = 0x1234;
    d->pdepend = dup("A_ELEMENT");
    d->penum = nullptr;
    d->pobjclass = P_ENS;
    d->pslotwidth = 1;
    d->pfilter[0] = ZBdecodeFilter("C", 1);
    d->pcost = 7;
    d->profile = dup("prof");
    d->precision = 4;
    d->pftype = PF_SYNCSERVER;
    d->host = dup("compute.example");
    d->port = 4711;
    // An unusual text, so that a search for it in the encoded bytes cannot match some other field
    // by chance.
    d->passwd = dup("s3cret-word");
    d->computefuncname = dup("compute_it");
    d->plogmode = static_cast<PropLogMode>(1);
    d->plogfile = dup("log.txt");
    d->parameters = dup("mode=fast");
    d->pfieldlength = 12;
    d->pformat = dup("%.3f");
    d->pseparator = dup(";");
    d->pscale = 2.5;
    d->pdbflags = 0x55;
    return d;
}

// Searches by length instead of with strstr, because an encoded stream holds zero bytes and has no
// terminator. XDR stores the characters of a string unchanged after its length, so a string that
// was sent is found as it is.
bool contains(const Bytes &b, const char *text) {
    return std::search(b.begin(), b.end(), text, text + std::strlen(text)) != b.end();
}

// One encoding is used three times: while the definition is still registered, after it has been
// deleted, and cut short at many lengths. The order matters, since decoding depends on whether the
// name is taken.
TEST(DefinitionXdr, EveryFieldTravelsButThePassword) {
    PropDefinitionP d = full_definition("E_DEFXDR_FULL");
    ASSERT_TRUE(d);
    // Kept in a local because d is deleted before the received filter is compared with this
    // pointer.
    PropFilter *carbon = d->pfilter[0];
    ASSERT_TRUE(carbon);
    Bytes b = encode([&](XDR *x) { return xdr_nofiles_ps(x, &d); });
    EXPECT_FALSE(contains(b, "s3cret-word"));
    // The host name must be found by the same search, which shows that the missing password is not
    // just a search that finds nothing.
    EXPECT_TRUE(contains(b, "compute.example"));
    // A definition of that name exists: the received one is refused and
    // the local one stays as it is.
    {
        Reader r(b);
        PropDefinitionP got = nullptr;
        EXPECT_EQ(xdr_ps(&r.x, &got, 0), 0);
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(find("E_DEFXDR_FULL"), d);
        EXPECT_STREQ(d->host, "compute.example");
    }
    // The name has to be free before the stream can be accepted. From here on d must not be used;
    // the bytes in b do not depend on it.
    ASSERT_TRUE(ZBdeletePropDefinition(d, nullptr));
    ASSERT_EQ(find("E_DEFXDR_FULL"), nullptr);
    Reader r(b);
    PropDefinitionP got = nullptr;
    ASSERT_EQ(xdr_ps(&r.x, &got, 0), 1);
    ASSERT_TRUE(got);
    // The bytes were written by xdr_nofiles_ps and are read by xdr_ps with a last argument of 0.
    // Ending exactly at the end shows that the two agree on the layout.
    EXPECT_EQ(xdr_getpos(&r.x), b.size());
    EXPECT_EQ(find("E_DEFXDR_FULL"), got);
    EXPECT_STREQ(got->purn, "urn:x");
    EXPECT_STREQ(got->psoftware, "calc");
    EXPECT_STREQ(got->psoftwareversion, "1.2");
    EXPECT_EQ(got->psoftwarereleasedate, 1700000000);
    EXPECT_STREQ(got->pmenuname, "Menu");
    EXPECT_STREQ(got->pmenugroup, "Group");
    EXPECT_STREQ(got->poriginalname, "orig");
    EXPECT_EQ(got->outputmode, P_OUT_YES);
    EXPECT_EQ(got->outputlevel, 3);
    EXPECT_STREQ(got->punit, "kg");
    EXPECT_STREQ(got->pdefault, "1.5");
    EXPECT_STREQ(got->pmax, "10");
    EXPECT_EQ(got->pnull[0], nullptr);
    EXPECT_STREQ(got->pnull[1], "-1");
    EXPECT_STREQ(got->pnullrange[0], "-5");
    EXPECT_EQ(got->pvtype, P_DOUBLE);
    EXPECT_EQ(got->pinvalmode, 0x1234u);
    EXPECT_STREQ(got->pdepend, "A_ELEMENT");
    EXPECT_EQ(got->pobjclass, P_ENS);
    EXPECT_EQ(got->pfilter[0], carbon);
    EXPECT_EQ(got->pfilter[1], nullptr);
    EXPECT_EQ(got->pcost, 7);
    EXPECT_STREQ(got->profile, "prof");
    EXPECT_EQ(got->precision, 4);
    EXPECT_EQ(got->pftype, PF_SYNCSERVER);
    EXPECT_STREQ(got->host, "compute.example");
    EXPECT_EQ(got->port, 4711);
    EXPECT_EQ(got->passwd, nullptr);
    EXPECT_STREQ(got->computefuncname, "compute_it");
    EXPECT_EQ(got->verifyfuncname, nullptr);
    EXPECT_STREQ(got->plogfile, "log.txt");
    EXPECT_STREQ(got->parameters, "mode=fast");
    EXPECT_EQ(got->pfieldlength, 12);
    EXPECT_STREQ(got->pformat, "%.3f");
    EXPECT_STREQ(got->pseparator, ";");
    EXPECT_EQ(got->pscale, 2.5);
    EXPECT_EQ(got->pdbflags, 0x55u);
    // The cuts below expect the name to be unregistered, so the accepted definition has to go
    // first.
    ZBdeletePropDefinition(got, nullptr);

    // Every cut of the stream fails and leaves no definition behind.
    for (size_t n = 0; n < b.size(); n += 1 + n / 16) {
        // The cut length grows by 1 up to 16 and then by a little more each time, as from 16 to 18
        // or from 32 to 35. The early fields are cut at each byte and a long stream still takes
        // few rounds.
        Reader cut(Bytes(b.begin(), b.begin() + static_cast<long>(n)));
        PropDefinitionP part = nullptr;
        EXPECT_EQ(xdr_ps(&cut.x, &part, 0), 0) << n;
        EXPECT_EQ(part, nullptr) << n;
        EXPECT_EQ(find("E_DEFXDR_FULL"), nullptr) << n;
    }
}

// The list has a fixed length on the wire. An empty slot is one word with all bits set, so a list
// of 512 empty slots is 2048 bytes of 0xFF.
TEST(DefinitionXdr, FilterListHasFiveHundredTwelveEntries) {
    PropFilter *none[ZB_MAXPROPFILTERS] = {};
    Bytes b = encode([&](XDR *x) { return xdr_pfilter(x, none); });
    ASSERT_EQ(b.size(), 512u * 4);
    for (char c : b) ASSERT_EQ(static_cast<unsigned char>(c), 0xFF);
    // The slots after the two named ones are null through aggregate initialization, which is why
    // back[2] is expected to be null.
    PropFilter *two[ZB_MAXPROPFILTERS] = {ZBdecodeFilter("N", 1), ZBdecodeFilter("O", 1)};
    ASSERT_TRUE(two[0] && two[1]);
    b = encode([&](XDR *x) { return xdr_pfilter(x, two); });
    Reader r(b);
    PropFilter *back[ZB_MAXPROPFILTERS] = {};
    ASSERT_EQ(xdr_pfilter(&r.x, back), 1);
    // Pointers are compared, not names: the decoder has to look the name up and arrive at the
    // filter already known to this process.
    EXPECT_EQ(back[0], two[0]);
    EXPECT_EQ(back[1], two[1]);
    EXPECT_EQ(back[2], nullptr);
}

// One single-file record as a peer might send it.
Bytes file_record(const char *name, long size, u_short mode, const char *bytes) {
    // The order is the wire format: name, size, mode, device, inode, contents. Device and inode
    // are sent as 0 so that the record does not pass for a file already on this machine.
    return encode([&](XDR *x) {
        char *n = const_cast<char *>(name);
        int32_t n32 = static_cast<int32_t>(size);
        uint32_t dev = 0, ino = 0;
        bool ok = xdr_string(x, &n, 4095) && xdr_int32_t(x, &n32);
        // A negative size ends the record right after the size word. Otherwise the contents
        // follow, padded to a multiple of four: "hello" takes 8 bytes.
        if (size >= 0)
            ok = ok && xdr_u_short(x, &mode) && xdr_uint32_t(x, &dev) && xdr_uint32_t(x, &ino) &&
                 xdr_opaque(x, const_cast<char *>(bytes), static_cast<u_int>(size));
        return ok;
    });
}

TEST(DefinitionXdr, ReceivedFilesGoIntoNewTemporaries) {
    struct stat before;
    // The mode and contents are recorded before any decoding, so that the comparison after the
    // loop shows whether a received name led to a write there.
    ASSERT_EQ(stat("/etc/passwd", &before), 0);
    const std::string passwd = content_of("/etc/passwd");
    struct Case {
        const char *name;
        long size;
        u_short mode;
        const char *bytes;
    } cases[] = {
        {"../../etc/passwd", 5, 04777, "hello"},
        {"/etc/passwd", 3, 0644, "abc"},
        {"zbtest-relative-file", 0, 0600, ""},
    };
    // The names climb out of the directory, are absolute, or are relative to the working
    // directory. In each case the file must end up under a different, temporary name.
    for (const Case &c : cases) {
        Reader r(file_record(c.name, c.size, c.mode, c.bytes));
        char *name = nullptr;
        ASSERT_EQ(xdr_singlefile(&r.x, &name), 1) << c.name;
        ASSERT_TRUE(name) << c.name;
        EXPECT_STRNE(name, c.name);
        EXPECT_TRUE(ZBfileIsTmpFile(name)) << name;
        EXPECT_EQ(content_of(name), std::string(c.bytes, static_cast<size_t>(c.size)));
        struct stat st;
        ASSERT_EQ(stat(name, &st), 0);
        // Only the owner's read and write bits may survive. 04777 & 0600 is 0600, so the
        // set-user-ID bit and the rights of group and others are dropped.
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.mode & 0600)) << c.name;
        XDR f = {};
        // Freeing uses the same routine with another operation. It needs no buffer, so a zeroed
        // stream is enough, and it must leave the name null.
        f.x_op = XDR_FREE;
        EXPECT_EQ(xdr_singlefile(&f, &name), 1);
        EXPECT_EQ(name, nullptr);
    }
    EXPECT_NE(access("zbtest-relative-file", F_OK), 0);
    struct stat after;
    ASSERT_EQ(stat("/etc/passwd", &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(content_of("/etc/passwd"), passwd);
    // A size of -1 is a file that could not be sent: no name.
    Reader absent(file_record("x", -1, 0, ""));
    // The name starts out set, so a null afterwards shows that the decoder cleared it and did not
    // merely leave it alone.
    char *name = dup("old");
    EXPECT_EQ(xdr_singlefile(&absent.x, &name), 1);
    EXPECT_EQ(name, nullptr);
    // A size beyond the stream fails before anything is made.
    Bytes big = file_record("x", 4, 0600, "abcd");
    // The four content bytes need no padding, so dropping the last four leaves a complete header
    // that promises contents which are not there.
    Reader huge(Bytes(big.begin(), big.end() - 4));
    EXPECT_EQ(xdr_singlefile(&huge.x, &name), 0);
}

TEST(DefinitionXdr, FileListsByContent) {
    char *mine = ZBtmpFileName("zbtest", nullptr, nullptr);
    ASSERT_TRUE(mine);
    {
        std::ofstream out(mine, std::ios::binary);
        // 3003 bytes, which is not a multiple of four, so contents sent as XDR opaque data need a
        // padding byte.
        out << std::string(3000, 'z') << "end";
    }
    std::string list = std::string(mine) + " /no/such/file/anywhere";
    char *text = dup(list.c_str());
    Bytes b = encode([&](XDR *x) { return xdr_filelist(x, &text); });
    ASSERT_GE(b.size(), 4u);
    // The list starts with a count as a big-endian word, so the low byte of a small count is at
    // index 3.
    EXPECT_EQ(b[3], 1);  // the missing file is not counted
    Reader r(b);
    char *back = nullptr;
    ASSERT_EQ(xdr_filelist(&r.x, &back), 1);
    // Even when the local file is used, the decoder has to move past all that was sent, or a field
    // that followed would be read from the wrong place.
    EXPECT_EQ(xdr_getpos(&r.x), b.size());
    // The same file on this machine (name, size, device and inode): used
    // as it is.
    ASSERT_TRUE(back);
    EXPECT_STREQ(back, mine);
    ZBfree(back);
    ZBfree(text);
    // Discarding reads past padded bytes.
    Bytes pad = encode([](XDR *x) {
        // Five bytes take eight on the wire. A discard that moved by five would then read the next
        // number from the middle of a word and miss the 99.
        char five[5] = {1, 2, 3, 4, 5};
        int32_t after = 99;
        return xdr_opaque(x, five, 5) && xdr_int32_t(x, &after);
    });
    Reader d(pad);
    EXPECT_EQ(xdr_discard(&d.x, 5), 1);
    int32_t after = 0;
    ASSERT_TRUE(xdr_int32_t(&d.x, &after));
    EXPECT_EQ(after, 99);
    // The file has to exist until the list has been decoded, since the decoder is expected to find
    // it, and mine is needed here as the path before it is freed.
    unlink(mine);
    ZBfree(mine);
}

// A word outside its field's enumeration fails the decode and leaves no
// definition behind: each field is found as the one word that differs
// between two encodings, then overwritten with words its type cannot hold.
TEST(DefinitionXdr, EnumerationWordsOutsideTheirTypesFail) {
    const char *name = "E_DEFXDR_ENUMS";
    // a and b are two valid values whose encodings are compared to locate the field; bad holds
    // words the decoder must refuse. The setters capture nothing, so they convert to plain
    // function pointers.
    struct Field {
        const char *what;
        void (*set)(PropDefinitionP, int);
        int a, b;
        std::vector<int32_t> bad;
    } fields[] = {
        {"outputmode", [](PropDefinitionP d, int v) { d->outputmode = static_cast<PropOutput>(v); },
         P_OUT_NO, P_OUT_YES, {P_OUT_YES + 1, -1, 0x100, 0x7fffffff}},
        {"pobjclass",
         [](PropDefinitionP d, int v) { d->pobjclass = static_cast<PropObjectClass>(v); }, P_ENS,
         P_ATOM, {-1, 0x100, 0x7fffffff, INT32_MIN}},
        {"pftype", [](PropDefinitionP d, int v) { d->pftype = static_cast<PropFunctionType>(v); },
         PF_C, PF_SYNCSERVER, {PF_SOAP + 1, -1, 0x100, 0x7fffffff}},
        {"paccess", [](PropDefinitionP d, int v) { d->paccess = static_cast<PropAccessLimit>(v); },
         PA_NONE, PA_OPEN, {PA_OPEN + 1, -1, 0x100}},
        {"plogmode", [](PropDefinitionP d, int v) { d->plogmode = static_cast<PropLogMode>(v); },
         PROPLOG_CONSOLE, PROPLOG_STDOUT, {PROPLOG_DONTCARE2 + 1, -1, 0x100}},
        // (not an enumeration, but a count of slots a value takes: at most 31)
        {"pslotwidth", [](PropDefinitionP d, int v) { d->pslotwidth = v; }, 1, 31,
         {32, 1000, 0x7fffffff, -1, INT32_MIN}},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.what);
        PropDefinitionP d = full_definition(name);
        ASSERT_TRUE(d);
        f.set(d, f.a);
        Bytes one = encode([&](XDR *x) { return xdr_nofiles_ps(x, &d); });
        f.set(d, f.b);
        Bytes two = encode([&](XDR *x) { return xdr_nofiles_ps(x, &d); });
        // The definition has to be gone before decoding, or the words would be refused because the
        // name is taken.
        ASSERT_TRUE(ZBdeletePropDefinition(d, nullptr));
        ASSERT_EQ(one.size(), two.size());
        std::vector<size_t> words;
        // XDR items are multiples of four bytes, so the encodings can be compared word by word.
        // Exactly one differing word gives the field's offset without the test knowing the layout.
        for (size_t i = 0; i + 4 <= one.size(); i += 4)
            if (std::memcmp(&one[i], &two[i], 4) != 0) words.push_back(i);
        ASSERT_EQ(words.size(), 1u);
        {
            // The unchanged encoding must be accepted first. This shows that b is a valid value,
            // such as 31 for pslotwidth, and that a later refusal comes from the replaced word.
            Reader r(two);
            PropDefinitionP got = nullptr;
            ASSERT_EQ(xdr_nofiles_ps(&r.x, &got), 1);
            ASSERT_TRUE(got);
            ZBdeletePropDefinition(got, nullptr);
        }
        for (int32_t v : f.bad) {
            Bytes bad = two;
            // XDR words are big-endian, so 0x100 is stored as 00 00 01 00. That value catches a
            // decoder that keeps just the low byte and would see a harmless 0.
            const uint32_t w = htonl(static_cast<uint32_t>(v));
            std::memcpy(&bad[words[0]], &w, 4);
            Reader r(bad);
            PropDefinitionP got = nullptr;
            EXPECT_EQ(xdr_nofiles_ps(&r.x, &got), 0) << v;
            EXPECT_EQ(got, nullptr) << v;
            EXPECT_EQ(find(name), nullptr) << v;
            // If a bad word was accepted after all, the definition is removed here. Otherwise the
            // remaining words would be refused for the taken name and would seem to pass.
            if (got && got == find(name)) ZBdeletePropDefinition(got, nullptr);
        }
    }
}

}  // namespace
