// Base64 in its three alphabets, MDL64, and uuencoded embedded files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// The buffer holds twice the input plus 8, more than the four characters per three bytes the text
// needs, so a terminator fits too. The strlen check relies on that: a result that fills its buffer
// gets no terminator.
std::string encode(const std::string &bytes, int variant) {
    std::vector<char> out(bytes.size() * 2 + 8);
    const int n = ZBencodeBase64(out.data(), (unsigned)out.size(),
                                 reinterpret_cast<const unsigned char *>(bytes.data()),
                                 (unsigned)bytes.size(), variant);
    EXPECT_EQ(strlen(out.data()), (size_t)n);
    return std::string(out.data(), (size_t)n);
}

struct EncodeCase {
    // A std::string, so a case can carry any byte values along with their length.
    std::string bytes;
    int variant;
    const char *text;
};

TEST(Base64, EncodesEveryVariant) {
    // The bits 11111011 11111111 split into the digits 62, 63 and 60. The first two are where the
    // alphabets differ: "+/", "-_" or "$^", followed by "8" in each.
    const std::string fbff("\xFB\xFF", 2);
    // Among these cases only variant 1 pads with "=". Variant 7, outside the range 0 to 3, gives
    // the same text as 0 would: standard digits, no padding.
    const EncodeCase cases[] = {
        {"ABC", 0, "QUJD"},   {"ABC", 1, "QUJD"},   {"ABC", 2, "QUJD"}, {"ABC", 3, "QUJD"},
        {"A", 1, "QQ=="},     {"A", 0, "QQ"},       {"A", 2, "QQ"},     {"A", 3, "QQ"},
        {"AB", 1, "QUI="},    {"AB", 3, "QUI"},     {fbff, 1, "+/8="},  {fbff, 2, "-_8"},
        {fbff, 3, "$^8"},     {fbff, 7, "+/8"},     {"", 1, ""},
    };
    for (const EncodeCase &c : cases)
        EXPECT_EQ(encode(c.bytes, c.variant), c.text) << c.bytes << " variant " << c.variant;
}

TEST(Base64, EncoderStopsAtTheOutputSize) {
    char out[8];
    // The fill makes a write past the given size visible: out[5] must still be 'x' after a call
    // that was allowed 5 characters.
    memset(out, 'x', sizeof out);
    const unsigned char d[] = "ABCABC";
    EXPECT_EQ(ZBencodeBase64(out, 5, d, 6, 1), 5);
    EXPECT_EQ(std::string(out, 5), "QUJDQ");  // full: no terminator
    EXPECT_EQ(out[5], 'x');
    // One byte encodes to "QQ==", so a size of 3 cuts inside the padding; the return value is the
    // number of characters stored.
    EXPECT_EQ(ZBencodeBase64(out, 3, d, 1, 1), 3);
    EXPECT_EQ(std::string(out, 3), "QQ=");
    EXPECT_EQ(ZBencodeBase64(out, 0, d, 1, 1), 0);
    EXPECT_EQ(ZBencodeBase64(nullptr, 8, d, 1, 1), 0);
}

struct DecodeCase {
    const char *text;
    // The output size passed to the decoder. With room 2, "QUJD" stops after "AB" instead of
    // failing.
    size_t room;
    std::string bytes;
};

TEST(Base64, DecodesPartialGroupsAndSkipsWhitespace) {
    // Leftover digits count as far as they fill whole bytes: "QUI" has 18 bits and gives two
    // bytes, a lone "Q" has 6 and gives none. "^" is digit 63 in "$^8", but followed by "M" it is
    // skipped as a written carriage return.
    const DecodeCase cases[] = {
        {"QQ==", 16, "A"},       {"QQ", 16, "A"},          {"QUJD", 2, "AB"},
        {"QUJD", 16, "ABC"},     {"Q", 16, ""},            {"QUJDQ", 16, "ABC"},
        {"QUI", 16, "AB"},       {"QU\n J\tD", 16, "ABC"}, {"QU^MJD", 16, "ABC"},
        {"+/8=", 16, "\xFB\xFF"}, {"-_8", 16, "\xFB\xFF"}, {"$^8", 16, "\xFB\xFF"},
        {"", 16, ""},
    };
    for (const DecodeCase &c : cases) {
        unsigned char out[16];
        // The -1 lets the text run to its terminator. The output is compared by the returned
        // count, as binary bytes have no end mark.
        const int n = ZBdecodeBase64(out, c.room, c.text, -1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), (size_t)n), c.bytes) << c.text;
    }
}

TEST(Base64, Mdl64DecodesItsOwnAlphabetOnly) {
    unsigned char out[8];
    EXPECT_EQ(ZBdecodeMDL64(out, sizeof out, "$^8", 3), 2);
    EXPECT_EQ(out[0], 0xFB);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(ZBdecodeMDL64(out, sizeof out, "+/8", 3), 0);  // not MDL64 digits
    // Unlike ZBdecodeBase64, this decoder does not take -1 as "up to the terminator": it decodes
    // nothing, so callers must pass the real length.
    EXPECT_EQ(ZBdecodeMDL64(out, sizeof out, "QUJD", -1), 0);
    EXPECT_EQ(ZBdecodeMDL64(out, 1, "QUJD", 4), 1);
    EXPECT_EQ(ZBdecodeMDL64(out, sizeof out, "Q", 1), 0);
    EXPECT_EQ(ZBisMDL64("Ab$^ 09=\r\n\t"), 1);
    EXPECT_EQ(ZBisMDL64("ab+c"), 0);
    EXPECT_EQ(ZBisMDL64(nullptr), 0);
}

TEST(Base64, RecognisesOneAlphabet) {
    // Mixing "+" with "-" fails because they belong to different alphabets, and "$" is refused as
    // an MDL64 digit. Empty text, blanks, padding and "^M" are accepted.
    const struct {
        const char *text;
        int is;
    } cases[] = {{"ab-c+d", 0}, {"ab-c_d", 1}, {"", 1}, {"ab+c/d==", 1},
                 {"QU JD^M", 1}, {"a*b", 0},   {"ab$c", 0}};
    for (const auto &c : cases) EXPECT_EQ(ZBisBase64(c.text, -1), c.is) << c.text;
}

TEST(Base64, RandomRoundTripsInEveryVariant) {
    // The fixed seed yields the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(42);
    for (int round = 0; round < 300; round++) {
        std::string bytes((size_t)(rng() % 200), '\0');
        for (char &b : bytes) b = (char)(rng() & 0xff);
        for (int variant : {0, 1, 2, 3}) {
            const std::string text = encode(bytes, variant);
            // The 4 extra bytes keep the buffer non-empty, with a valid data pointer, when the
            // round's input has length 0.
            std::vector<unsigned char> back(bytes.size() + 4);
            const int n = variant == 3
                              ? ZBdecodeMDL64(back.data(), back.size(), text.c_str(),
                                              (long)text.size())
                              : ZBdecodeBase64(back.data(), back.size(), text.c_str(), -1);
            ASSERT_EQ(std::string(reinterpret_cast<char *>(back.data()), (size_t)n), bytes)
                << "variant " << variant;
            // In variant 3 text "^M" can be two ordinary digits, 63 and 12. The general decoder
            // would drop them and return different bytes, so such rounds skip the comparison.
            if (variant == 3 && text.find("^M") == std::string::npos) {
                // The general decoder reads MDL64 the same way, except that it
                // takes "^M" for a written-out carriage return.
                const int m = ZBdecodeBase64(back.data(), back.size(), text.c_str(), -1);
                ASSERT_EQ(std::string(reinterpret_cast<char *>(back.data()), (size_t)m), bytes);
            }
        }
    }
}

// ---- uuencoded files ------------------------------------------------------------

class Embedded : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zbcodecXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so each file a test creates in dir_ must be
        // listed in files_, including those it opens itself.
        for (const std::string &f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string write_file(const std::string &name, const std::string &content) {
        const std::string path = dir_ + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        fwrite(content.data(), 1, content.size(), fp);
        fclose(fp);
        // Sets the exact mode whatever the umask is, since the expected headers contain 640.
        chmod(path.c_str(), 0640);
        files_.push_back(path);
        return path;
    }
    // The embedded form of a file.
    std::string embed(const std::string &path, int *lines) {
        char *buf = nullptr;
        size_t len = 0;
        FILE *out = open_memstream(&buf, &len);
        EXPECT_EQ(ZBuuencodeFile("FILE", path.c_str(), out, 2, lines), 1);
        // The memory stream's buffer and length are settled by closing it, so this comes before
        // buf is read. The buffer then belongs to the caller, who frees it.
        fclose(out);
        std::string s(buf, len);
        free(buf);
        return s;
    }
    std::string read_all(const std::string &path) {
        FILE *fp = fopen(path.c_str(), "rb");
        std::string s;
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, fp)) > 0) s.append(b, n);
        fclose(fp);
        return s;
    }
    std::string dir_;
    std::vector<std::string> files_;
};

// Gives a repeatable pattern: 37 is odd, so values repeat only after 256 bytes. Index 21 is a
// newline and index 83 a zero byte. No size used below ends in a newline, so each is embedded
// uuencoded.
std::string binary_bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 37 + 1);
    return s;
}

TEST_F(Embedded, BinaryFilesOfOneAndMoreLines) {
    // A full line carries 45 bytes: 45 fills one exactly, 46 spills one byte into a second, 90
    // fills two, and 200 leaves 20 for the fifth.
    for (size_t size : {45u, 46u, 1u, 90u, 200u}) {
        const std::string content = binary_bytes(size);
        const std::string path = write_file("bin" + std::to_string(size), content);
        int lines = 0;
        const std::string text = embed(path, &lines);
        char header[128];
        // The header holds the octal mode, a line count and the size in bytes; -1 as line count
        // marks uuencoded data.
        snprintf(header, sizeof header, "  FILE %lo %ld %lu\n", 0640ul, -1L, (unsigned long)size);
        ASSERT_EQ(text.compare(0, strlen(header), header), 0) << text;
        const std::string body = text.substr(strlen(header));
        const int bodylines = (int)std::count(body.begin(), body.end(), '\n');
        EXPECT_EQ(lines, 1 + bodylines);
        // A line opens with 32 plus its byte count, so 45 gives 'M'. After a last line that is
        // full, a "`" line with count zero closes the data.
        if (size == 45) {
            EXPECT_EQ(body[0], 'M');
            EXPECT_EQ(body.substr(body.size() - 2), "`\n");
            EXPECT_EQ(bodylines, 2);
        }
        // The second line holds one byte, 32 + 1 = '!'. Being short it ends the data itself, so no
        // "`" line follows.
        if (size == 46) {
            EXPECT_EQ(body[0], 'M');
            EXPECT_EQ(body[body.find('\n') + 1], '!');
            EXPECT_EQ(bodylines, 2);
        }
        // Back from memory and from a stream.
        const std::string outpath = dir_ + "/out" + std::to_string(size);
        files_.push_back(outpath);
        FILE *out = fopen(outpath.c_str(), "wb");
        int dl = 0;
        const char *end = ZBuudecodeString(body.c_str(), out, 0640, -1, 1, &dl);
        // Closing flushes the decoded bytes to disk, which read_all needs as it opens the file
        // anew.
        fclose(out);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(*end, '\0');
        EXPECT_EQ(dl, bodylines);
        EXPECT_EQ(read_all(outpath), content);

        FILE *in = fmemopen(const_cast<char *>(body.data()), body.size(), "r");
        // Opening with "wb" empties the file, so the second comparison can't pass on what the
        // string decoder left there.
        out = fopen(outpath.c_str(), "wb");
        dl = 0;
        EXPECT_EQ(ZBuudecodeFile(in, out, 0640, -1, 1, &dl), 1);
        fclose(out);
        fclose(in);
        EXPECT_EQ(read_all(outpath), content);
    }
}

TEST_F(Embedded, TextFilesAreEmbeddedAsTheyAre) {
    const std::string path = write_file("t.txt", "one\ntwo\n");
    int lines = 0;
    // Here the header's second number is the real line count, 2, and the body is the file
    // unchanged. The count reported through lines includes the header, hence 3.
    EXPECT_EQ(embed(path, &lines), "  FILE 640 2 8\none\ntwo\n");
    EXPECT_EQ(lines, 3);
    // Without final newline the file goes uuencoded.
    const std::string open_end = write_file("u.txt", "one\ntwo");
    const std::string text = embed(open_end, &lines);
    // The quote is the count character for 7 bytes, 32 + 7 = 39.
    const std::string head = "  FILE 640 -1 7\n'";
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    // Text lines come back with "\n" line ends.
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    const char *src = "a\r\nb\nrest";
    // The 2 asks for two text lines. The returned pointer stands just behind them, at "rest", so a
    // caller can go on reading there.
    const char *end = ZBuudecodeString(src, out, 0600, 2, 1, nullptr);
    fclose(out);
    EXPECT_EQ(std::string(buf, len), "a\nb\n");
    free(buf);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(end, "rest");
    EXPECT_EQ(ZBuudecodeString("a\n", nullptr, 0600, 2, 1, nullptr), nullptr);  // runs out
    // Empty files: header only.
    const std::string empty = write_file("e", "");
    EXPECT_EQ(embed(empty, &lines), "  FILE 640 0 0\n");
    EXPECT_EQ(ZBuuencodeFile("FILE", "  ", stdout, 0, nullptr), 0);
    EXPECT_EQ(ZBuuencodeFile("FILE", (dir_ + "/none").c_str(), stdout, 0, nullptr), 0);
}

TEST_F(Embedded, DecodedModeDropsSpecialBitsAndKeepsOwnerAccess) {
    const std::string outpath = dir_ + "/mode";
    files_.push_back(outpath);
    // A fixed umask makes the expected modes predictable: 0777 comes out as 0755. The old one is
    // put back at the end because it applies to the whole process.
    const mode_t old = umask(022);
    // Each result is the mode's low nine bits with 0600 added and the umask's bits removed: 0444
    // becomes 0644, and 07000 loses everything special and ends as 0600.
    const struct {
        unsigned long mode;
        mode_t want;
    } cases[] = {{0777, 0755}, {04755, 0755}, {07000, 0600}, {0444, 0644}, {0, 0600}};
    for (const auto &c : cases) {
        FILE *out = fopen(outpath.c_str(), "wb");
        EXPECT_EQ(ZBuudecodeFile(nullptr, out, c.mode, -1, 0, nullptr), 1);
        fclose(out);
        struct stat st;
        ASSERT_EQ(stat(outpath.c_str(), &st), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so one left
        // set would fail the comparison.
        EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << c.mode;
    }
    umask(old);
}

TEST(UUData, MalformedAndTruncatedData) {
    // "M" announces 45 bytes and none follow.
    EXPECT_EQ(ZBuudecodeData("M", 1, nullptr, nullptr), nullptr);   // short for its count
    EXPECT_EQ(ZBuudecodeData("", 0, nullptr, nullptr), nullptr);    // ends first
    int lines = 0;
    // '!' announces one byte; "00" is 16 and 16, bits 010000 010000, whose first eight are 'A'.
    // With the filler and newline the line takes 6 characters, so decoding ends at d + 6.
    const char *d = "!00``\nrest";
    EXPECT_EQ(ZBuudecodeData(d, strlen(d), nullptr, &lines), d + 6);
    EXPECT_EQ(lines, 1);
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    // The characters less 32 are 16, 20, 9 and 3, which join to the 24 bits of "ABC". A count of 5
    // is more than one group holds, and three bytes are written.
    EXPECT_EQ(ZBreadUUCharTriple("04)#", out, 5), 1);
    fclose(out);
    EXPECT_EQ(std::string(buf, len), "ABC");
    free(buf);
}

}  // namespace
