// Structures in images: the registry rows, the checks, reading GIF,
// metafile and SVG images back into structures, and the writers with a
// renderer bound by the test.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zb_filefix.h"
#include "tests/support/zb_propslots.h"
#include "zorbek.h"

namespace {

using zbfix::TempDir;

// ---- fixtures ----------------------------------------------------------------

void put16(std::string &s, unsigned v) {
    // Low byte first, as GIF sizes and metafile fields are stored: 0x0626 becomes 26 06. Bits
    // above the lowest 16 are dropped.
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8 & 0xff));
}
// Built from two halves, the low one first, so 0x12345678 becomes 78 56 34 12.
void put32(std::string &s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// GIF data sub-blocks of at most 255 bytes, ended by a zero length.
std::string sub_blocks(const std::string &data) {
    // 600 bytes become blocks of 255, 255 and 90, which with three length bytes and the final zero
    // makes 604 bytes. Empty data gives just the zero.
    std::string out;
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = data.size() - i < 255 ? data.size() - i : 255;
        out.push_back(static_cast<char>(n));
        out += data.substr(i, n);
    }
    out.push_back('\0');
    return out;
}

// Builds a GIF piece by piece through chained calls, and the blocks appear in the order of the
// calls. A reader takes them in that order too, which matters where two blocks compete.
struct Gif {
    // The length of 7 is given because the text holds zero bytes; without it the string would end
    // at the first of them.
    std::string bytes = std::string("GIF89a") + std::string("\x02\x00\x03\x00\x00\x00\x00", 7);
    Gif &app(const std::string &ident, const std::string &data) {
        bytes += "\x21\xff";
        // The length byte follows the identifier, so short ones like "SMILES" are written with
        // their own length of 6 and are not padded to the 11 bytes that are usual for GIF
        // applications.
        bytes.push_back(static_cast<char>(ident.size()));
        bytes += ident;
        bytes += sub_blocks(data);
        return *this;
    }
    Gif &comment(const std::string &text) {
        bytes += "\x21\xfe";
        bytes += sub_blocks(text);
        return *this;
    }
    // Adds a small picture block, so that a reader looking for structure data has to step over
    // picture data as well.
    Gif &image() {
        bytes += '\x2c';
        bytes += std::string("\x00\x00\x00\x00\x02\x00\x03\x00\x00", 9);
        bytes += '\x02';
        bytes += sub_blocks(std::string("\x44\x01", 2));
        return *this;
    }
    // The trailer goes onto a copy, so the builder itself stays open for more blocks.
    std::string done() { return bytes + "\x3b"; }
};

// An enhanced metafile: the header, the given records, the end record.
struct Emf {
    std::vector<std::string> records;
    // The record size covers 12 bytes of header plus the data, rounded up to a multiple of four.
    // For "CCO" it is (12 + 3 + 3) / 4 * 4 = 16, while the data length field keeps the real 3 so
    // that a reader can leave out the padding.
    Emf &comment(const std::string &data) {
        std::string r;
        put32(r, 70);
        const uint32_t size = static_cast<uint32_t>((12 + data.size() + 3) / 4 * 4);
        put32(r, size);
        put32(r, static_cast<uint32_t>(data.size()));
        r += data;
        r.resize(size, '\0');
        records.push_back(r);
        return *this;
    }
    // Takes a record as it is, without checking its size field, so that a test can put in a record
    // that lies about its length.
    Emf &raw(const std::string &r) {
        records.push_back(r);
        return *this;
    }
    std::string done() const {
        // The header has 108 bytes with the signature at offset 40, and a record of 20 bytes ends
        // the file. The header's fields for total size and record count stay zero.
        std::string h;
        put32(h, 1);
        put32(h, 108);
        h.resize(40, '\0');
        h += " EMF";
        h.resize(108, '\0');
        for (const std::string &r : records) h += r;
        std::string eof;
        put32(eof, 14);
        put32(eof, 20);
        eof.resize(20, '\0');
        return h + eof;
    }
};

// A WMF (placeable when asked) with escape records.
std::string wmf(bool placeable, const std::vector<std::pair<unsigned, std::string>> &escapes) {
    std::string s;
    // The placeable header is a prefix of 22 bytes before the ordinary header, and the word counts
    // further down do not include it.
    if (placeable) {
        s += "\xd7\xcd\xc6\x9a";
        put16(s, 0);
        for (int i = 0; i < 4; i++) put16(s, i * 100);
        put16(s, 1440);
        put32(s, 0);
        put16(s, 0);
    }
    std::string body;
    for (const auto &e : escapes) {
        std::string r;
        // Sizes are counted in 16-bit words. The record header takes 10 bytes, so "CCN" needs (10
        // + 3 + 1) / 2 = 7 words, or 14 bytes with one byte of padding; the byte count field still
        // says 3.
        const uint32_t words = static_cast<uint32_t>((10 + e.second.size() + 1) / 2);
        put32(r, words);
        put16(r, 0x626);
        put16(r, e.first);
        put16(r, static_cast<unsigned>(e.second.size()));
        r += e.second;
        r.resize(words * 2, '\0');
        body += r;
    }
    std::string eof;
    put32(eof, 3);
    put16(eof, 0);
    std::string h;
    put16(h, 1);
    put16(h, 9);
    put16(h, 0x300);
    // The total is in words as well: the 18 bytes of this header, the records and the 6 bytes of
    // the end record. Without escapes that is 24 / 2 = 12.
    const uint32_t total = static_cast<uint32_t>((18 + body.size() + eof.size()) / 2);
    put32(h, total);
    put16(h, 0);
    put32(h, 0);
    put16(h, 0);
    return s + h + body + eof;
}

// Turns a SMILES into the library's binary form, ready to be embedded in an image. A failure gives
// an empty string, not a test failure. The result is copied by its length, not up to a zero byte.
std::string blob_of(const char *smiles) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    if (!e) return "";
    size_t n = 0;
    char *b = ZBcreateEnsBlob(e, &n, nullptr, nullptr, 0, 1, nullptr, nullptr);
    std::string out = b ? std::string(b, n) : std::string();
    ZBfree(b);
    ZBdestroyEns(e, nullptr);
    return out;
}

// Heavy atoms of an ensemble.
long heavy(zkit_ens *e) {
    // Gives -1 when there is no ensemble or the element numbers cannot be had, so that a failed
    // read is not mistaken for an empty structure. The slot is valid only after ZBneedValid has
    // succeeded, hence the order of the tests.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!e || !ZBneedValid(ZBPROP("A_ELEMENT"), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac) ||
        pac.slot < 0)
        return -1;
    long n = 0;
    // Only elements above 1 count, so hydrogen atoms that a reader may add do not change the
    // result: CCO gives 3 either way.
    for (zkit_chemobj *a = e->a.first; a; a = a->next) n += a->pval[pac.slot].l > 1;
    return n;
}

// Collects the outcome of one read_image call and owns the ensemble. It is passed by pointer and
// not copied, since two copies would destroy the same ensemble. A second of -1 means that no
// second read was made.
struct ReadResult {
    int ok = 0;
    int error = 0;
    std::string message;
    zkit_ens *ens = nullptr;
    int second = -1;
    int eof = 0;
    int fmt = -1;
    ~ReadResult() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
};

// Opens the bytes as a file of the given suffix and reads its record.
void read_image(const std::string &bytes, const char *suffix, ReadResult *r, bool twice = false) {
    // The ASSERT macros leave by a plain return, so this function has to be void and hands its
    // results out through r. An early return leaves the fields not yet set at their defaults.
    TempDir dir;
    const std::string path = dir.file(std::string("image.") + suffix);
    zbfix::write_file(path, bytes);
    // Clears earlier errors, so that the one picked up after the read does not come from a
    // previous case.
    ZBresetError(-1);
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    r->fmt = fi->fmt;
    r->ens = ZBcreateEns(0, nullptr, nullptr);
    // The suffix's module reads, whatever detection made of the bytes.
    const int row = ZBdecodeFileFormatSpec(suffix, 0);
    ASSERT_GE(row, 0);
    // The hook table holds one general function type, so the entry is cast back to the reader's
    // real signature before it is called.
    auto read = reinterpret_cast<int (*)(zkit_fileinfo *, zkit_ens *, ErrorFuncP)>(filetab[row].hooks[FILEHOOK_READ]);
    ASSERT_NE(read, nullptr);
    r->ok = read(fi, r->ens, nullptr);
    // The error is fetched right after the read, before a second read or the closing of the file
    // could replace it.
    char why[256] = "";
    r->error = zbtest_last_error(why, sizeof why);
    r->message = why;
    if (twice) {
        // The second read gets an ensemble of its own, so r->ens keeps what the first one
        // delivered. The tests that use it expect 0 and the end-of-file flag, because an image is
        // a single record.
        zkit_ens *e2 = ZBcreateEns(0, nullptr, nullptr);
        r->second = read(fi, e2, nullptr);
        r->eof = fi->status.eof;
        ZBdestroyEns(e2, nullptr);
    }
    ZBcloseFile(fi, 1);
}

// Puts a bar after each element, so that the number of comments and their limits show in one
// string. Without the property the result is empty.
std::string comments(zkit_ens *e) {
    PropValue *c = zbfix::cell(e, "E_COMMENT");
    std::string out;
    for (uint32_t i = 0; c && i < c->zv.size; i++) out += std::string(c->zv.elements[i] ? c->zv.elements[i] : "") + "|";
    return out;
}

// Tries to open a small SMILES text from memory. The cases that embed a molfile run only where
// this succeeds.
bool memory_strings_work() {
    zkit_fileinfo *fi = ZBopenMemoryString("x\n", 2, 0, "r", FILE_SMILES, nullptr);
    if (!fi) return false;
    ZBcloseFile(fi, 1);
    return true;
}

// The columns of a molfile have fixed positions, so the spacing matters. The counts line announces
// three atoms and two bonds, and the tests expect three heavy atoms.
const char kMolfile[] =
    "ethanol\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  END\n";

// ---- registration and checks ---------------------------------------------------

TEST(ImageRows, RegisteredAtStartUpWithTheirHooks) {
    zbfix::TempDir d;  // starts the library
    struct Row {
        int row;
        const char *name, *aliases, *mime, *ensprop;
        uint32_t flags, flags2;
        int regid;
        bool read, init;
    } rows[] = {
        {11, "F_GIF", "gif,bmp", "image/gif", "E_GIF", 0x04000644, 0x11, 104, true, true},
        {12, "F_EMF", "emf,emfimage", "image/x-emf", "E_EMF_IMAGE", 0x04000644, 0x13, 125, true, false},
        {13, "F_POSTSCRIPT", "postscript,ps", "application/postscript", "E_EPS_IMAGE", 0, 0x1, 136, false, true},
        {14, "F_PIC", "pic,pct,pict", "image/pict", "E_PICT_IMAGE", 0x604, 0x1, 152, false, false},
        {15, "F_SVG", "svg", "image/svg+xml", "E_SVG_IMAGE", 0x04000404, 0x1, 154, true, false},
        {16, "F_EMF", "wmf,wmfimage", "image/x-wmf", "E_EMF_IMAGE", 0x04000644, 0x13, 125, true, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.row);
        const FileExtension &f = filetab[r.row];
        EXPECT_STREQ(f.name, r.name);
        EXPECT_STREQ(f.aliases, r.aliases);
        EXPECT_STREQ(f.mimetype, r.mime);
        EXPECT_STREQ(f.ensdataprop, r.ensprop);
        EXPECT_EQ(f.flags, r.flags);
        EXPECT_EQ(f.flags2, r.flags2);
        EXPECT_EQ(f.author.regid, r.regid);
        // A row's type has to equal its index, since the type is used as the index into filetab.
        EXPECT_EQ(f.type, r.row);
        EXPECT_NE(f.hooks[FILEHOOK_CHECK], nullptr);
        EXPECT_NE(f.hooks[FILEHOOK_SKIP], nullptr);
        EXPECT_NE(f.hooks[FILEHOOK_WRITE], nullptr);
        // Reading and initialization are optional and are compared with the table in both
        // directions, so a hook that appears where none is expected also fails. Checking, skipping
        // and writing are required of each row listed here.
        EXPECT_EQ(f.hooks[FILEHOOK_READ] != nullptr, r.read);
        EXPECT_EQ(f.hooks[FILEHOOK_INIT] != nullptr, r.init);
    }
    EXPECT_STREQ(filetab[11].author.version, "2.8");
    EXPECT_STREQ(filetab[11].suffixes[2].suffix, "bmp");
    // The suffix list can have gaps: entry 1 is empty although entry 2 holds "bmp". An empty entry
    // therefore does not mark the end.
    EXPECT_EQ(filetab[11].suffixes[1].suffix, nullptr);
    EXPECT_STREQ(filetab[14].suffixes[4].suffix, "pict");
    EXPECT_STREQ(filetab[11].rxndataprop, "X_GIF");
    EXPECT_EQ(filetab[15].rxndataprop, nullptr);
    // One name, two rows: the name finds the first, the aliases their own.
    EXPECT_EQ(ZBdecodeFileFormatSpec("F_EMF", 0), 12);
    EXPECT_EQ(ZBdecodeFileFormatSpec("wmfimage", 0), 16);
    EXPECT_EQ(ZBdecodeFileFormatSpec("emfimage", 0), 12);
}

TEST(ImageRows, ContentChecksAndDetection) {
    // 530 bytes, the last eight of which, at 522 to 529, are the marks the check needs. The short
    // variant below drops a single byte and must be refused.
    std::string pict(530, '\0');
    std::memcpy(&pict[522], "\x00\x11\x02\xff\x0c\x00\xff\xfe", 8);
    std::string placeable_bad = wmf(true, {});
    // The key, handle, box and resolution take 4 + 2 + 8 + 2 = 16 bytes, so offset 17 lies inside
    // the reserved four-byte field that follows.
    placeable_bad[17] = 1;
    std::string svg_late;
    for (int i = 0; i < 11; i++) svg_late += "<!-- filler -->\n";
    svg_late = "<?xml version=\"1.0\"?>\n" + svg_late + "<svg width=\"1\"></svg>\n";
    std::string svg_ok = "<?xml version=\"1.0\"?>\n<!-- x -->\n<svg width=\"1\"></svg>\n";
    const struct Case {
        const char *what;
        std::string bytes;
        int (*check)(zkit_fileinfo *);
        int expect;
        int fmt;  // detected type, -1: not checked
    } cases[] = {
        {"GIF87a", "GIF87a" + std::string(20, '\0'), ZBcheckGifFile, 1, 11},
        {"GIF89a", Gif().done(), ZBcheckGifFile, 1, 11},
        {"GIF90a", "GIF90a" + std::string(20, '\0'), ZBcheckGifFile, 0, -1},
        {"placeable WMF", wmf(true, {}), ZBcheckWmfFile, 1, 16},
        {"placeable WMF, reserved set", placeable_bad, ZBcheckWmfFile, 0, -1},
        {"plain WMF", wmf(false, {}), ZBcheckEmfFile, 1, 16},
        {"EMF", Emf().done(), ZBcheckEmfFile, 1, 16},
        {"EMF without signature", Emf().done().replace(40, 4, "XEMF"), ZBcheckEmfFile, 0, -1},
        {"PostScript", "%!PS-Adobe-3.0\n%%EOF\n", ZBcheckPostscriptFile, 1, 13},
        {"not PostScript", "%!PS\n", ZBcheckPostscriptFile, 0, -1},
        {"PICT", pict, ZBcheckPctFile, 1, 14},
        {"short PICT", pict.substr(0, 529), ZBcheckPctFile, 0, -1},
        {"SVG", svg_ok, ZBcheckSVGFile, 1, 15},
        {"SVG on line 13", svg_late, ZBcheckSVGFile, 0, -1},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Content detection where a row is expected; a file that no row
        // takes is opened by its suffix.
        const std::string path = dir.file(c.fmt >= 0 ? "data" : "data.ps");
        zbfix::write_file(path, c.bytes);
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, c.fmt >= 0 ? 0 : ZB_OPEN_SUFFIXONLY, nullptr);
        ASSERT_NE(fi, nullptr);
        // Detection is expected to give row 16 for an enhanced metafile as well as for a plain
        // WMF, although row 12 has the EMF suffix. This is why read_image picks its reader by
        // suffix.
        if (c.fmt >= 0) { EXPECT_EQ(fi->fmt, c.fmt); }
        // The check is called directly, so its answer is tested apart from the detection that may
        // have run while the file was opened.
        EXPECT_EQ(c.check(fi), c.expect);
        ZBcloseFile(fi, 1);
    }
}

// ---- GIF -----------------------------------------------------------------------

TEST(GifRead, StructureBlocksCommentsAndMetadata) {
    const std::string blob = blob_of("c1ccccc1O");
    // blob_of reports failure as an empty string. Without this check the cases below would fail
    // later, with a message that misses the cause.
    ASSERT_FALSE(blob.empty());
    {
        SCOPED_TRACE("blob and comment");
        // The comment comes before the structure and has spaces around it. The expected "a
        // comment|" shows that it is kept, trimmed and stored once.
        const std::string bytes = Gif().comment("  a comment  ").app("ZORBEK  1.0", blob).image().done();
        ReadResult r;
        read_image(bytes, "gif", &r, true);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(r.fmt, 11);
        EXPECT_EQ(heavy(r.ens), 7);
        PropValue *img = zbfix::cell(r.ens, "E_GIF");
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(img->b.size, bytes.size());
        // The whole file is kept byte for byte as the image property, including the comment and
        // the structure block, and not just the picture data.
        EXPECT_EQ(std::memcmp(img->b.data, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(comments(r.ens), "a comment|");
        EXPECT_EQ(r.second, 0);
        EXPECT_EQ(r.eof, 1);
    }
    {
        SCOPED_TRACE("SMILES");
        ReadResult r;
        read_image(Gif().app("x-smilesAPP", "CCO").done(), "gif", &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 3);
        EXPECT_EQ(zbfix::text(r.ens, "E_SMILES"), "CCO");
    }
    {
        SCOPED_TRACE("first structure wins");
        ReadResult r;
        // The two blocks hold different structures, so the atom count tells which one was used: 3
        // for CCO, 7 for the phenol blob.
        read_image(Gif().app("SMILES", "CCO").app("zorbek", blob).done(), "gif", &r);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(heavy(r.ens), 3);
    }
    {
        SCOPED_TRACE("two metadata blocks: the second holds");
        ReadResult r;
        // Metadata follows the opposite rule to structures, as the later block replaces the
        // earlier one. The structure stands between the two, so the reader has to go on past it to
        // find the second.
        read_image(Gif().app("METADATA", "{first 1}").app("SMILES", "C").app("METADATA", "{second 2}").done(),
                   "gif", &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        PropAccess pac;
        ASSERT_NE(zbfix::cell(r.ens, "E_METADATA", &pac), nullptr);
        char buf[256];
        size_t len = 0;
        ASSERT_TRUE(ZBpropValueToString(buf, sizeof buf, &pac, zbfix::obj(r.ens), 0, 0, 0, -1, 0, &len));
        EXPECT_NE(std::string(buf, len).find("second"), std::string::npos) << std::string(buf, len);
        EXPECT_EQ(std::string(buf, len).find("first"), std::string::npos) << std::string(buf, len);
    }
    if (memory_strings_work()) {
        SCOPED_TRACE("molfile");
        ReadResult r;
        read_image(Gif().app("MOLFILE", kMolfile).done(), "gif", &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 3);
    }
}

TEST(GifRead, ReactionScopeFillsTheReaction) {
    TempDir dir;
    const std::string path = dir.file("r.gif");
    zbfix::write_file(path, Gif().app("x-smiles", "CC>>CO").done());
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    // The scope is set after opening and before reading. With it the same hook, still called with
    // a plain ensemble, is expected to deliver a whole reaction.
    fi->readhint.readscope = READ_REACTION;
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ZBresetError(-1);
    ASSERT_EQ(ZBreadGifFile(fi, e, nullptr), 1) << zbtest_last_error();
    ASSERT_NE(e->x, nullptr);
    // The reader gives no reaction back directly. It is reached from the ensemble that was passed
    // in, through e->x and its father.
    auto *rx = reinterpret_cast<zkit_reaction *>(e->x->father);
    ASSERT_NE(rx, nullptr);
    // "CC>>CO" has one ensemble on each side, so at least two belong to the reaction.
    EXPECT_GE(rx->nens, 2);
    EXPECT_EQ(fi->status.eor, EOR_REACTION);
    EXPECT_EQ(zbfix::text(rx, "X_SMILES"), "CC>>CO");
    PropValue *img = zbfix::cell(rx, "X_GIF");
    ASSERT_NE(img, nullptr);
    ZBcloseFile(fi, 1);
    // Only the reaction is destroyed here, because e now hangs under it.
    ZBdestroyReactionEx(rx, 0, nullptr);
}

TEST(GifRead, FailuresAreReportedNotHidden) {
    {
        SCOPED_TRACE("no structure data");
        ReadResult r;
        read_image(Gif().comment("only a comment").image().done(), "gif", &r);
        EXPECT_EQ(r.ok, 0);
        EXPECT_NE(r.message.find("image contains no structure data"), std::string::npos) << r.message;
    }
    {
        SCOPED_TRACE("a SMILES that does not decode");
        ReadResult r;
        read_image(Gif().app("SMILES", "C1CC(").done(), "gif", &r);
        EXPECT_EQ(r.ok, 0);
        EXPECT_NE(r.error, 0);
        // A structure block that does not decode must keep its own error. The message about
        // missing data would wrongly say that there was nothing to decode.
        EXPECT_EQ(r.message.find("image contains no structure data"), std::string::npos) << r.message;
        // A failed decode must not leave half a structure behind in the caller's ensemble.
        EXPECT_EQ(zbfix::atoms(r.ens), 0);
    }
    {
        SCOPED_TRACE("a stray byte");
        std::string bytes = Gif().app("SMILES", "CCO").done();
        // The byte goes in just before the trailer, where the reader expects the start of a block.
        // The SMILES before it is valid, yet the read as a whole has to fail.
        bytes.insert(bytes.size() - 1, "\x55");
        // The capture has to start before the read, since the message with the byte in hex and as
        // a character, 55 and 'U', is printed to stderr during it.
        testing::internal::CaptureStderr();
        ReadResult r;
        read_image(bytes, "gif", &r);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.ok, 0);
        EXPECT_NE(err.find("GIF I/O error (char 55 - 'U' at location"), std::string::npos) << err;
    }
}

// A GIF inside a data URI is read from a record that is freed without its
// close hook: the reading state and its image copy go with it (a sanitizer
// build reports a leak otherwise).
TEST(GifRead, ADataUriGifGivesBackItsCopy) {
    std::string nested = "data:,GIF89a,";
    for (int i = 0; i < 10; i++) nested += "data:,";
    for (const std::string &text : {std::string("data:,GIF89a"), nested}) {
        SCOPED_TRACE(text);
        // Either outcome of the decode is accepted. What counts is that the reading state is
        // released, also when the text holds ten more data prefixes after the signature.
        zkit_ens *e = ZBdecodeEnsFromString(nullptr, text.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
        if (e) ZBdestroyEns(e, nullptr);
    }
}

TEST(GifRead, RecognitionRunsOnlyTheNamedProgram) {
    TempDir dir;
    const std::string script = dir.file("recognise");
    zbfix::write_file(script, "#!/bin/sh\necho CCO\n");
    // The script has to be executable for its owner, or the last case would fail for a reason that
    // has nothing to do with the name.
    chmod(script.c_str(), 0700);
    const std::string bytes = Gif().image().done();
    // The setting is global and shared with the other tests, so the value found here is put back
    // at the end. The first case below runs with it unchanged.
    char *old = globcontrol.recognitionprogram;
    {
        SCOPED_TRACE("no program set");
        ReadResult r;
        read_image(bytes, "gif", &r);
        EXPECT_EQ(r.ok, 0);
    }
    {
        // The name is that of the script without its directory. The refusal is expected because
        // the name is not absolute, whatever the working directory is.
        SCOPED_TRACE("a relative name is never run");
        std::string rel = "recognise";
        globcontrol.recognitionprogram = rel.data();
        ReadResult r;
        read_image(bytes, "gif", &r);
        EXPECT_EQ(r.ok, 0);
    }
    {
        SCOPED_TRACE("the named program");
        std::string abs = script;
        globcontrol.recognitionprogram = abs.data();
        ReadResult r;
        read_image(bytes, "gif", &r);
        EXPECT_EQ(r.ok, 1) << r.message;
        EXPECT_EQ(heavy(r.ens), 3);
        // The global points into abs, which ends with this block, so it has to be reset before the
        // block is left.
        globcontrol.recognitionprogram = old;
    }
    globcontrol.recognitionprogram = old;
}

// ---- metafiles -------------------------------------------------------------------

TEST(MetafileRead, StructureCommentsAndEscapes) {
    const std::string blob = blob_of("c1ccncc1");
    {
        SCOPED_TRACE("EMF with a SMILES comment");
        ReadResult r;
        read_image(Emf().comment("CCO").done(), "emf", &r, true);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 3);
        EXPECT_EQ(zbfix::text(r.ens, "E_SMILES"), "CCO");
        EXPECT_EQ(r.second, 0);
        EXPECT_EQ(r.eof, 1);
    }
    {
        SCOPED_TRACE("EMF with a blob comment");
        ReadResult r;
        read_image(Emf().comment(blob).done(), "emf", &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 6);
    }
    {
        SCOPED_TRACE("two structure comments: the first gives the structure");
        ReadResult r;
        // As in a GIF, the first structure counts. CCO has 3 heavy atoms and the pyridine blob has
        // 6, so the result tells them apart.
        read_image(Emf().comment("CCO").comment(blob).done(), "emf", &r);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(heavy(r.ens), 3);
    }
    {
        SCOPED_TRACE("placeable WMF escape");
        ReadResult r;
        read_image(wmf(true, {{0x4088, "CCN"}}), "wmf", &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 3);
    }
    {
        SCOPED_TRACE("ChemDraw chunks without a cdx module");
        // The lengths are given because the first part ends in a zero byte. A chunk that no module
        // can read must be passed over without failing the file, so the "CC" after it provides the
        // two atoms.
        std::string cdx = std::string("CDIF\0", 5) + "VjCD0100" + std::string("\x04\x03\x02\x01", 4) +
                          std::string(40, '\0');
        ReadResult r;
        read_image(Emf().comment(cdx).comment("CC").done(), "emf", &r);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(heavy(r.ens), 2);
    }
}

TEST(MetafileRead, BadRecordsAndMissingDataFail) {
    // A record that claims to be 0 bytes long. A reader that moves ahead by the record size would
    // stay on it for good.
    std::string zero;
    put32(zero, 70);
    put32(zero, 0);
    // A record that claims almost 2 GB. It follows a valid structure comment in the case below, so
    // a structure already found does not excuse a broken record.
    std::string huge;
    put32(huge, 70);
    put32(huge, 0x7ffffff0);
    put32(huge, 4);
    // An error above 0 is the exact code expected, 0 stands for the message about missing
    // structure data, and a negative value accepts whatever error is reported, as long as there is
    // one.
    const struct Case {
        const char *what;
        std::string bytes;
        int error;  // 0: "no structure data"
    } cases[] = {
        {"a record of size 0", Emf().raw(zero).done(), 42},
        {"a record beyond the file", Emf().comment("CCO").raw(huge).done(), 42},
        {"no structure comment", Emf().done(), 0},
        {"a comment that is no structure", Emf().comment("not a (structure").done(), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r;
        read_image(c.bytes, "emf", &r);
        EXPECT_EQ(r.ok, 0);
        if (c.error > 0) { EXPECT_EQ(r.error, c.error) << r.message; }
        // (the text takes the file's line and record counts)
        if (c.error == 42) { EXPECT_EQ(r.message, "Data file syntax error in line 0 record 1"); }
        if (c.error == 0) { EXPECT_NE(r.message.find("image contains no structure data"), std::string::npos); }
        if (c.error < 0) { EXPECT_NE(r.error, 0); }
    }
}

// ---- SVG -------------------------------------------------------------------------

std::string svg(const std::string &body) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\">\n" + body +
           "</svg>\n";
}

TEST(SvgRead, StructureElementsTitleAndDescription) {
    {
        SCOPED_TRACE("SMILES split by the parser, title, description");
        ReadResult r;
        // The XML comment makes the parser deliver the text in two pieces, "C" and "CO". The
        // reader has to join them: decoding only one would give one or two atoms instead of three.
        read_image(svg("<title>Ethanol</title><desc>id-7</desc><structure>C<!-- -->CO</structure>"), "svg",
                   &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 3);
        EXPECT_EQ(zbfix::text(r.ens, "E_SMILES"), "CCO");
        EXPECT_EQ(zbfix::text(r.ens, "E_NAME"), "Ethanol");
        EXPECT_EQ(zbfix::text(r.ens, "E_IDENT"), "id-7");
    }
    {
        SCOPED_TRACE("blob");
        ReadResult r;
        // The blob is placed as plain element text, which works only as long as it holds no
        // character that XML treats as markup.
        read_image(svg("<structure type=\"zorbek\">" + blob_of("OCCO") + "</structure>"), "svg", &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 4);
    }
    if (memory_strings_work()) {
        SCOPED_TRACE("molfile");
        ReadResult r;
        // The line break after the opening tag is not part of the molfile. If the reader kept it,
        // the header would move down by one line and the counts line would be looked for in the
        // wrong place.
        read_image(svg(std::string("<structure type=\"molfile\">\n") + kMolfile + "</structure>"), "svg", &r);
        ASSERT_EQ(r.ok, 1) << r.error << " " << r.message;
        EXPECT_EQ(heavy(r.ens), 3);
    }
    {
        SCOPED_TRACE("InChI and metadata are not read");
        ReadResult r;
        // Both elements hold text that could be decoded as a structure. The reader must ignore
        // them and report the same error as for an image without structure data.
        read_image(svg("<structure type=\"inchi\">InChI=1S/CH4/h1H4</structure><metadata>CC</metadata>"),
                   "svg", &r);
        EXPECT_EQ(r.ok, 0);
        EXPECT_NE(r.message.find("image contains no structure data"), std::string::npos);
    }
}

TEST(SvgRead, SyntaxErrorsNameLineAndColumn) {
    TempDir dir;
    const std::string path = dir.file("x.svg");
    zbfix::write_file(path, "");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ZBresetError(-1);
    EXPECT_EQ(ZBreadSVGFile(fi, e, nullptr), 0);
    char why[256];
    EXPECT_EQ(zbtest_last_error(why, sizeof why), 335);
    EXPECT_NE(std::strstr(why, "line 1"), nullptr) << why;
    ZBdestroyEns(e, nullptr);
    ZBcloseFile(fi, 1);
}

// ---- bad input -------------------------------------------------------------------

TEST(ImageRead, TruncationsAndMutationsNeverCrash) {
    const std::string blob = blob_of("CC(=O)O");
    const std::vector<std::pair<std::string, const char *>> seeds = {
        {Gif().comment("c").app("ZORBEK", blob).image().done(), "gif"},
        {Emf().comment("CCO").comment(blob).done(), "emf"},
        {wmf(true, {{0x4088, "CCN"}}), "wmf"},
        {svg("<title>t</title><structure>CCO</structure>"), "svg"},
    };
    // The fixed start value makes the generator produce the same sequence in each run, so a
    // failure can be repeated.
    std::mt19937 rng(7);
    for (const auto &seed : seeds) {
        SCOPED_TRACE(seed.second);
        // The step grows with the image, so there are at most 40 cuts: an image of 390 bytes is
        // cut every 10 bytes, 39 times. The first cut is an empty file.
        for (size_t cut = 0; cut < seed.first.size(); cut += 1 + seed.first.size() / 40) {
            ReadResult r;
            read_image(seed.first.substr(0, cut), seed.second, &r);
            // A cut image may still read well, for instance when just the end is missing. If it
            // fails, an error has to be recorded.
            if (!r.ok) { EXPECT_NE(r.error, 0) << cut; }
        }
        for (int i = 0; i < 60; i++) {
            std::string m = seed.first;
            // Changes up to three bytes; the same position can come up twice. No result is
            // expected of the read, which just has to return and leave nothing that cannot be
            // released.
            for (int k = 0; k < 3; k++) m[rng() % m.size()] = static_cast<char>(rng());
            // Damaged images can make a reader print messages, and the capture keeps them out of
            // the test output.
            testing::internal::CaptureStderr();
            ReadResult r;
            read_image(m, seed.second, &r);
            testing::internal::GetCapturedStderr();
        }
    }
}

// ---- writing with a bound renderer -----------------------------------------------

std::string asked;  // the renderer's parameters of the last call
// A global, like asked, because a compute function is a plain function pointer that receives
// nothing but the property access and cannot carry state of its own.
std::string canned;  // the image it returns

// Stands in for a property's compute function. It notes the parameters that the writer set for the
// property and then stores the prepared image as the value, so a test can check both what was
// asked for and what was written.
int canned_image(PropAccessP pac) {
    char **field = ZBgetPropParameterFieldPtr(ZBPROP(pac->ps->pid));
    asked = field && *field ? *field : "";
    PropValue v = pv_null;
    v.b.size = static_cast<uint32_t>(canned.size());
    // The value points straight into canned, so the string must not change while the call below
    // uses it.
    v.b.data = reinterpret_cast<uint8_t *>(canned.data());
    return ZBreplacePacValue(pac, pac->ctl->first, &v, 1);
}

// Reports error 24 through the caller's error function. The result of ZBerror becomes the result
// of the computation, which the writer has to take as a failure.
int failing_image(PropAccessP pac) { return ZBerror(pac->errfunc, 24); }

// Replaces a property's compute function for as long as the object lives, so the change is undone
// even when an ASSERT leaves the test early. For an unknown property ps is null and nothing is
// replaced, which is why the tests check ps.
struct Renderer {
    PropDefinitionP ps;
    PropComputeFunc old;
    Renderer(const char *name, PropComputeFunc f) : ps(ZBgetPropDefinition(ZBPROP(name), 0)) {
        old = ps ? ps->computefunc : nullptr;
        if (ps) ps->computefunc = f;
    }
    ~Renderer() {
        if (ps) ps->computefunc = old;
    }
};

// Writes an ensemble through a row's write hook into a file of the given
// name; the bytes written.
std::string write_with(int (*hook)(zkit_fileinfo *, void *, ErrorFuncP), const std::string &path,
                       zkit_ens *e, double width, int *ok) {
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
    // When the file cannot be opened, *ok keeps its old value. Callers therefore set it beforehand
    // to the opposite of what they expect.
    if (!fi) return "";
    fi->width = width;
    ZBresetError(-1);
    *ok = hook(fi, e, nullptr);
    // Closing comes before reading back, since buffered output may not have reached the file until
    // then.
    ZBcloseFile(fi, 1);
    return zbfix::read_file(path);
}

TEST(ImageWrite, RendererParametersAndRoundTrip) {
    // The two writers take their image from different properties, so both need a renderer. Both
    // return the same GIF bytes, and the writers are expected to copy them without looking at the
    // format.
    Renderer gif("E_GIF", canned_image), emf("E_EMF_IMAGE", canned_image);
    ASSERT_NE(gif.ps, nullptr);
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCN", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    canned = Gif().app("ZORBEK", blob_of("CCN")).done();
    TempDir dir;
    int ok = 0;
    // The format depends on the hook as well as on the suffix: ".emf" gives emf through
    // ZBwriteEmfFile but wmf through ZBwriteWmfFile, and ZBwriteGifFile asks for gif when the
    // suffix is ".bmp".
    const struct Case {
        int (*hook)(zkit_fileinfo *, void *, ErrorFuncP);
        const char *file;
        const char *format;
    } cases[] = {
        {ZBwriteGifFile, "a.png", "format png"}, {ZBwriteGifFile, "a.gif", "format gif"},
        {ZBwriteGifFile, "a.bmp", "format gif"}, {ZBwriteEmfFile, "a.pwmf", "format pwmf"},
        {ZBwriteEmfFile, "a.wmf", "format wmf"}, {ZBwriteEmfFile, "a.emf", "format emf"},
        {ZBwriteWmfFile, "b.emf", "format wmf"}, {ZBwriteWmfFile, "b.pwmf", "format pwmf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = write_with(c.hook, dir.file(c.file), e, 100, &ok);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(bytes, canned);
        EXPECT_NE(asked.find(c.format), std::string::npos) << asked;
        // The writer scales the width before it hands it on: 100 becomes 129. A later test expects
        // 1000000 to become 1290156, which fits a factor of about 1.290156.
        EXPECT_NE(asked.find("width 129"), std::string::npos) << asked;
    }
    // What was written reads back as the structure.
    ReadResult r;
    read_image(canned, "gif", &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(heavy(r.ens), 3);
    ZBdestroyEns(e, nullptr);
}

TEST(ImageWrite, AFailedRenderingFailsTheWrite) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "C", 0, nullptr, nullptr, nullptr);
    TempDir dir;
    // Starts as 1, so that a 0 afterwards can come only from the hook and not from a file that
    // failed to open.
    int ok = 1;
    {
        Renderer gif("E_GIF", failing_image);
        write_with(ZBwriteGifFile, dir.file("x.gif"), e, -1, &ok);
        EXPECT_EQ(ok, 0);
    }
    ZBdestroyEns(e, nullptr);
}

// A rendering left in a disk file is copied from it; a file that cannot be
// read fails the write with the read error instead of passing for an image.
std::string disk_image;  // the file the renderer names

int file_image(PropAccessP pac) {
    // The record lives on the stack, so the pointer to it in v is good only for the call below.
    FileObjInfo info{};  // a file of the caller's, not the value's own
    PropValue v = pv_null;
    v.f.name = disk_image.data();
    v.f.info = &info;
    return ZBreplacePacValue(pac, pac->ctl->first, &v, 1);
}

TEST(ImageWrite, ADiskFileImageThatCannotBeReadFailsTheWrite) {
    Renderer gif("E_GIF", file_image);
    ASSERT_NE(gif.ps, nullptr);
    // (the image's value type is one of its alternatives for the test)
    struct Typed {
        // Puts the value type back when the test ends, also after a failed ASSERT. It is declared
        // after the renderer and so destroyed before it, which undoes the two changes in reverse
        // order.
        PropDefinitionP ps;
        PropValueType old;
        ~Typed() { ps->pvtype = old; }
    } typed{gif.ps, gif.ps->pvtype};
    // file_image fills the file members of the value, so the type has to be changed before
    // anything is rendered.
    gif.ps->pvtype = P_DISKFILE;
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CO", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    TempDir dir;
    const std::string image = Gif().app("ZORBEK", blob_of("CO")).done();
    disk_image = dir.file("rendered.gif");
    zbfix::write_file(disk_image, image);
    int ok = 0;
    // The output must be a copy of the contents of rendered.gif, not its name and not an empty
    // file.
    EXPECT_EQ(write_with(ZBwriteGifFile, dir.file("a.gif"), e, -1, &ok), image);
    EXPECT_EQ(ok, 1);
    // A directory opens as a stream but every read of it fails.
    disk_image = dir.file("unreadable");
    ASSERT_EQ(mkdir(disk_image.c_str(), 0700), 0);
    // Set to 1 again, because the successful write above is to be followed by one that fails.
    ok = 1;
    write_with(ZBwriteGifFile, dir.file("b.gif"), e, -1, &ok);
    EXPECT_EQ(ok, 0);
    // write_with clears the errors before it calls the hook, so this code comes from the failed
    // write, and it has to survive the closing of the file.
    EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 29);
    rmdir(disk_image.c_str());
    ZBdestroyEns(e, nullptr);
}

// A size the renderer's whole-number parameters cannot hold fails the
// write with the parameter's error; nothing is rendered for it.
TEST(ImageWrite, SizesBeyondTheRenderersRangeFailTheWrite) {
    Renderer gif("E_GIF", canned_image);
    ASSERT_NE(gif.ps, nullptr);
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCN", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    canned = Gif().app("ZORBEK", blob_of("CCN")).done();
    TempDir dir;
    // Width and height are tried one at a time, with a negative value for a size that is not set.
    // 7.2e18 still fits a signed 64-bit number, whose limit is about 9.22e18, but not once it is
    // scaled like the widths above: times 1.290156 it is about 9.29e18.
    const struct Case {
        double width, height;
    } cases[] = {{1e300, -1}, {-1, 1e300}, {HUGE_VAL, 50}, {50, 7.2e18}};
    for (const Case &c : cases) {
        char what[64];
        std::snprintf(what, sizeof what, "%g x %g", c.width, c.height);
        SCOPED_TRACE(what);
        zkit_fileinfo *fi = ZBopenFile(dir.file("big.gif").c_str(), "w", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->width = c.width;
        fi->height = c.height;
        // A marker that canned_image would overwrite, if only with an empty string. Finding it
        // unchanged after the write shows that the renderer did not run.
        asked = "(not rendered)";
        ZBresetError(-1);
        EXPECT_EQ(ZBwriteGifFile(fi, e, nullptr), 0);
        EXPECT_EQ(zbtest_last_error(), 471);
        EXPECT_EQ(asked, "(not rendered)");
        ZBcloseFile(fi, 1);
    }
    // The largest sizes it takes still go through.
    zkit_fileinfo *fi = ZBopenFile(dir.file("wide.gif").c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    // A large but allowed size, which shows that the limit does not refuse widths that the
    // renderer's parameter can hold.
    fi->width = 1e6;
    EXPECT_EQ(ZBwriteGifFile(fi, e, nullptr), 1);
    EXPECT_NE(asked.find("width 1290156"), std::string::npos) << asked;
    ZBcloseFile(fi, 1);
    ZBdestroyEns(e, nullptr);
}

// A page renderer's success: its value, 1, stored in the dataset (a
// dataset's values live in the dataset itself).
static int page_done(PropAccessP pac) {
    PropValue v = pv_null;
    v.l = 1;
    return ZBreplacePacValue(pac, reinterpret_cast<zkit_chemobj *>(pac->ctl->father), &v, 1);
}

TEST(PostscriptWrite, PagesFillAndCloseTheDocument) {
    std::vector<std::string> modes;
    // The page function must not capture anything, or it could not be converted to a compute
    // function. It reaches the local list through this static pointer, which is valid only while
    // the test runs.
    static std::vector<std::string> *seen;
    seen = &modes;
    auto page = [](PropAccessP pac) -> int {
        char **field = ZBgetPropParameterFieldPtr(ZBPROP(pac->ps->pid));
        seen->push_back(field && *field ? *field : "");
        return page_done(pac);
    };
    // Comes before the renderer because creating it starts the library, and the property has to be
    // known when the renderer looks it up.
    zbfix::TempDir dir;
    Renderer pages("D_PS_PAGES", page);
    ASSERT_NE(pages.ps, nullptr);
    // Two columns and three rows put six structures on a page. The cases below are chosen around
    // that number.
    ZBsetThreadPropertyParameterList("D_PS_PAGES", "ncols 2 nrows 3", nullptr);
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC", 0, nullptr, nullptr, nullptr);
    // With 7 structures the sixth fills a page, rendered with the prolog, and closing renders the
    // seventh with the trailer. With 6 nothing is left at closing, so the closing code writes the
    // trailer text itself. With 2 no page fills up, and closing renders one page that holds
    // everything.
    const struct Case {
        int count;
        std::vector<std::string> modes;
        bool trailer;
    } cases[] = {
        {7, {"psheader prolog", "psheader trailer"}, false},
        {6, {"psheader prolog"}, true},
        {2, {"psheader all"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        modes.clear();
        const std::string path = dir.file("p.ps");
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        ASSERT_EQ(fi->fmt, 13);  // the suffix's row, its page state made at opening
        for (int i = 0; i < c.count; i++) EXPECT_EQ(ZBwritePostscriptFile(fi, e, nullptr), 1);
        // The number has to be taken while the file is open, since the expected parameter is
        // "file" followed by the descriptor.
        const int fd = fileno(fi->fp);
        // Closing the document may still have to render the last page, so it has to come before
        // the file is closed.
        EXPECT_EQ(ZBclosePostscriptFile(fi, 0), 1);
        ZBcloseFile(fi, 0);
        ASSERT_EQ(modes.size(), c.modes.size());
        for (size_t i = 0; i < modes.size(); i++) {
            // The page offset counts the pages already rendered: 0 for the first, 1 for the
            // second. The columns and rows set for the thread have to come through next to the
            // writer's own parameters.
            const std::string pairs[] = {c.modes[i], "ncols 2", "nrows 3", "filename file" + std::to_string(fd),
                                         "pageoffset " + std::to_string(i), "pagecount -1"};
            for (const std::string &p : pairs) EXPECT_NE(modes[i].find(p), std::string::npos) << p << ": " << modes[i];
        }
        const std::string text = zbfix::read_file(path);
        EXPECT_EQ(text.find("%%Trailer\n%%EOF\n") != std::string::npos, c.trailer) << text;
    }
    ZBdestroyEns(e, nullptr);
}


// The page names the descriptor the output goes to, a socket's as well as a
// file's, and what the renderer writes there reaches the reader in its
// place: before the document's trailer.
TEST(PostscriptWrite, PagesGoToTheOutputsDescriptor) {
    // Static for the same reason as before: the page function captures nothing and still has to
    // pass the name it received to the test.
    static std::string named;
    auto page = [](PropAccessP pac) -> int {
        char **field = ZBgetPropParameterFieldPtr(ZBPROP(pac->ps->pid));
        const std::string params = field && *field ? *field : "";
        const size_t at = params.find("filename ");
        // Takes the word after "filename ", which is 9 characters long, up to the next space or
        // the end. From "filename file7 ncols 1" it takes "file7".
        named = at == std::string::npos ? "" : params.substr(at + 9, params.find(' ', at + 9) - at - 9);
        // The descriptor starts at the first digit or minus sign, after a prefix such as "file" or
        // "sock". A negative number is then refused, so that nothing is written.
        const size_t digits = named.find_first_of("0123456789-");
        if (digits == std::string::npos) return 0;
        const int fd = std::atoi(named.c_str() + digits);
        // Writes straight to the descriptor, past any buffer the writer keeps for the same output.
        // The page and the trailer come out in the right order only if the writer takes care of
        // that.
        if (fd < 0 || write(fd, "%%Page: 1 1\n", 12) != 12) return 0;
        return page_done(pac);
    };
    zbfix::TempDir dir;
    Renderer pages("D_PS_PAGES", page);
    ASSERT_NE(pages.ps, nullptr);
    // With one structure to a page the write itself renders the page, and closing has just the
    // trailer to add.
    ZBsetThreadPropertyParameterList("D_PS_PAGES", "ncols 1 nrows 1", nullptr);
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC", 0, nullptr, nullptr, nullptr);
    const struct Case {
        bool socket;
        const char *prefix;
        mode_t kind;
    } cases[] = {
        {false, "file", S_IFREG},
        {true, "sock", S_IFSOCK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::string path = dir.file(c.socket ? "s.ps" : "p.ps");
        int srv = -1;
        std::string got;
        std::thread peer;
        if (c.socket) {
            // The listening socket has to be ready before ZBopenFile opens the path, as there
            // would be nothing to connect to otherwise. A connection that arrives before the
            // accept waits in the queue.
            srv = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(srv, 0);
            struct sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            ASSERT_EQ(bind(srv, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
            ASSERT_EQ(listen(srv, 1), 0);
            // Reads until the sender closes. It fills got from another thread, so the test may
            // look at got only after joining it.
            peer = std::thread([&] {
                const int conn = accept(srv, nullptr, nullptr);
                char buf[256];
                ssize_t n;
                while ((n = read(conn, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
                close(conn);
            });
        }
        named.clear();
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
        if (!fi) {
            ADD_FAILURE() << "not opened";
            // Without a connection the thread would wait in accept for good. On Linux the shutdown
            // wakes it up, so the join can finish; a thread that is still joinable must not be
            // destroyed.
            if (c.socket) shutdown(srv, SHUT_RDWR), close(srv), peer.join();
            continue;
        }
        // (a socket is no file whose suffix chooses the format)
        if (c.socket && fi->fmt != 13) {
            // Does by hand what opening a file with a matching suffix does: it sets the row and
            // creates the page state, which has to exist before the first write.
            fi->fmt = 13;
            EXPECT_EQ(ZBinitPostscriptFile(fi, nullptr), 1);
        }
        EXPECT_EQ(fi->fmt, 13);
        EXPECT_EQ(ZBwritePostscriptFile(fi, e, nullptr), 1);
        // Finding the prefix at position 0 means that the name starts with it. The number is then
        // read from the characters after it.
        EXPECT_EQ(named.rfind(c.prefix, 0), 0u) << named;
        const int fd = std::atoi(named.c_str() + std::strlen(c.prefix));
        struct stat st {};
        // Asks the system what the number refers to, while the output is still open. This shows
        // that the descriptor is real and of the expected kind, not just well named.
        EXPECT_EQ(fstat(fd, &st), 0) << named;
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << named;
        EXPECT_EQ(ZBclosePostscriptFile(fi, 0), 1);
        // Closing the output ends the connection, which is what lets the reading thread finish, so
        // it has to come before the join.
        ZBcloseFile(fi, 0);
        if (c.socket) {
            peer.join();
            close(srv);
        } else {
            got = zbfix::read_file(path);
        }
        // The exact comparison covers order and completeness: the page once, then the trailer,
        // with nothing lost and nothing repeated.
        EXPECT_EQ(got, "%%Page: 1 1\n%%Trailer\n%%EOF\n");
    }
    // Output held in memory has no descriptor to take a page: the page
    // fails, and nothing is written to a file of a made-up name.
    named.clear();
    zkit_fileinfo *mem = ZBnewFileInfo(0, nullptr);
    ASSERT_NE(mem, nullptr);
    // The record was not opened through a path, so it is marked for writing and given its page
    // state by hand.
    mem->flags |= FI_WRITE;
    EXPECT_EQ(ZBinitPostscriptFile(mem, nullptr), 1);
    EXPECT_EQ(ZBwritePostscriptFile(mem, e, nullptr), 0);
    // Stays empty if the page function did not run, and also if it ran without being given a file
    // name, so both ways of refusing the page are accepted.
    EXPECT_EQ(named, "");
    ZBclosePostscriptFile(mem, 0);
    ZBcloseFile(mem, 0);
    ZBdestroyEns(e, nullptr);
}

}  // namespace
