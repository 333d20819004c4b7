// Structure texts read as one record from memory: data payloads, texts in
// memory with or without a given format, and base64 texts.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "zb_filefix.h"

namespace {

std::string base64(const std::string &in) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
        for (int k = 3; k >= 0; k--) out += abc[(v >> (6 * k)) & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

TEST(DecodeMemory, DataPayloadsAreReadAsOneRecord) {
    const std::string text = "c1ccccc1 benzene\nCCO ethanol\n";
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), -1, 0x20000, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "benzene");
    EXPECT_FALSE(zbfix::has(ens, "E_FILE"));
    ZBdestroyEns(ens, nullptr);
}

TEST(DecodeMemory, SingleStringRecords) {
    const std::string text = "CCO ethanol\nCCN\n";
    const int smiles = ZBgetFileFormatIndex(FILE_SMILES);
    ASSERT_GE(smiles, 0);
    struct Case {
        const FileExtension *module;
        int rejectsmiles;
        bool found;
    } cases[] = {{nullptr, 0, true}, {&filetab[smiles], 0, true}, {nullptr, 1, false}};
    for (const Case &c : cases) {
        void *r = ZBreadSingleStringRecord(nullptr, 0, c.rejectsmiles, READ_AUTO, c.module, text.data(),
                                           text.size(), nullptr);
        EXPECT_EQ(r != nullptr, c.found);
        if (!r) continue;
        EXPECT_EQ(zbfix::text(r, "E_NAME"), "ethanol");
        ZBdestroyEns(static_cast<zkit_ens *>(r), nullptr);
    }
    const std::string coded = base64(text);
    void *r = ZBreadSingleBase64StringRecord(nullptr, 0, 0, READ_ENS, nullptr, coded.data(), coded.size(),
                                             nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(zbfix::text(r, "E_NAME"), "ethanol");
    ZBdestroyEns(static_cast<zkit_ens *>(r), nullptr);
    EXPECT_EQ(ZBreadSingleBase64StringRecord(nullptr, 0, 0, READ_ENS, nullptr, "not base64!", 11, nullptr),
              nullptr);
}

}  // namespace

namespace {

TEST(DecodeMemory, CompressedBase64Records) {
    // A record with a long, poorly compressible name.
    std::string name;
    unsigned x = 12345;
    for (int i = 0; i < 300; i++) {
        x = x * 1103515245u + 12345u;
        name += static_cast<char>('a' + (x >> 16) % 26);
    }
    const std::string text = "CCN " + name + "\n";
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(&packed[0]), &size,
                       reinterpret_cast<const Bytef *>(text.data()), static_cast<uLong>(text.size())),
              Z_OK);
    packed.resize(size);
    const std::string coded = base64(packed);
    ASSERT_GT(coded.size(), 120u);
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, coded.c_str(), -1, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), name);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace

namespace {

TEST(DecodeMemory, ReactionPayloads) {
    const std::string text = "CC>>CCO step\n";
    zkit_reaction *rx = ZBdecodeReactionFromString(nullptr, text.c_str(), -1, 0x20000, nullptr, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->nens, 2u);
    ZBdestroyReaction(rx, nullptr);
    // Without the payload flag a record text is not read as a reaction.
    EXPECT_EQ(ZBdecodeReactionFromString(nullptr, "not a reaction", -1, 0, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace

namespace {

// The base64 text of a compressed reaction record.
std::string packed_reaction() {
    std::string name;
    unsigned x = 6789;
    for (int i = 0; i < 200; i++) {
        x = x * 1103515245u + 12345u;
        name += static_cast<char>('a' + (x >> 16) % 26);
    }
    const std::string text = "CC>>CCO " + name + "\n";
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(size, '\0');
    if (compress(reinterpret_cast<Bytef *>(&packed[0]), &size, reinterpret_cast<const Bytef *>(text.data()),
                 static_cast<uLong>(text.size())) != Z_OK)
        return std::string();
    packed.resize(size);
    return base64(packed);
}

// A reaction text holding a NUL within its given length is decoded whole or
// not at all: the part before the NUL is never read as if it were the text.
TEST(DecodeMemory, AReactionTextWithANulWithinItsLengthIsUndecodable) {
    const std::string coded = packed_reaction();
    ASSERT_GT(coded.size(), 120u);
    const size_t half = coded.size() / 2;
    struct Case {
        std::string text;
        int flags;
    } cases[] = {
        {std::string("CC>>CCO\0 step\n", 14), 0x20000},
        {std::string("CC>>CCO step\n\0junk", 18), 0x20000},
        {std::string("CC>>CCO step\n\0", 14), 0x20000},
        {std::string("CC>>CCO\n\0CC>>N\n", 16), 0x20000},
        {std::string("\0CC>>CCO\n", 9), 0x20000},
        {std::string("CC>>CCO\0", 8), 0},
        {std::string(" \0", 2), 0},
        {coded + std::string("\0AAAA", 5), 0},
        {coded + std::string("\0", 1), 0},
        {coded.substr(0, half) + std::string("\0", 1) + coded.substr(half), 0},
        {coded + std::string("\0AAAA", 5), 0x20000},
    };
    for (const Case &c : cases) {
        ZBresetError(-1);
        zkit_reaction *rx = ZBdecodeReactionFromString(nullptr, c.text.data(), static_cast<ssize_t>(c.text.size()),
                                                       c.flags, nullptr, nullptr, nullptr);
        EXPECT_EQ(rx, nullptr) << c.text;
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 284) << c.text;
        if (rx) ZBdestroyReaction(rx, nullptr);
    }
    // The same texts up to the NUL are read.
    for (const Case &c : {Case{std::string("CC>>CCO step\n\0junk", 18), 0x20000}, Case{coded + std::string("\0AAAA", 5), 0}}) {
        const size_t n = c.text.find('\0');
        zkit_reaction *rx =
            ZBdecodeReactionFromString(nullptr, c.text.data(), static_cast<ssize_t>(n), c.flags, nullptr, nullptr, nullptr);
        ASSERT_NE(rx, nullptr) << c.text.substr(0, n);
        EXPECT_EQ(rx->nens, 2u);
        ZBdestroyReaction(rx, nullptr);
    }
}

// A record read for a reaction that holds none (a molfile, which the
// reader gives as an ensemble) is no reaction: the decoder gives NULL with
// error 284 and leaves no ensemble behind, whether the record is the text
// itself or a compressed base64 text of it.
TEST(DecodeMemory, ARecordWithoutAReactionIsNoReaction) {
    // (lines of letters that do not pack, so that the base64 text is long)
    std::string noise[3];
    unsigned x = 4321;
    for (std::string &line : noise)
        for (int i = 0; i < 75; i++) {
            x = x * 1103515245u + 12345u;
            line += static_cast<char>('a' + (x >> 16) % 26);
        }
    const std::string molfile =
        noise[0] + "\n" + noise[1] + "\n" + noise[2] + "\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0\nM  END\n";
    uLongf size = compressBound(static_cast<uLong>(molfile.size()));
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(&packed[0]), &size, reinterpret_cast<const Bytef *>(molfile.data()),
                       static_cast<uLong>(molfile.size())),
              Z_OK);
    packed.resize(size);
    const std::string coded = base64(packed);
    ASSERT_GT(coded.size(), 120u);
    struct Case {
        std::string text;
        int flags;
    } cases[] = {{molfile, 0x20000}, {coded, 0}};
    for (const Case &c : cases) {
        const int before = globcontrol.nens;
        ZBresetError(-1);
        zkit_reaction *rx = ZBdecodeReactionFromString(nullptr, c.text.data(), static_cast<ssize_t>(c.text.size()),
                                                       c.flags, nullptr, nullptr, nullptr);
        const zkit_objclassdesc *row = rx && rx->control ? rx->control->typedata : nullptr;
        EXPECT_EQ(row ? static_cast<int>(row->pobjclass) : -1, rx ? static_cast<int>(P_REACTION) : -1)
            << c.flags;
        EXPECT_EQ(rx, nullptr) << c.flags;
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 284) << c.flags;
        EXPECT_EQ(globcontrol.nens, before) << c.flags;
    }
}

// A reaction text whose copy cannot be made fails with error 1 (the
// exception of the failed allocation stays inside the library).
TEST(DecodeMemory, AReactionTextTooLongToCopyFailsWithError1) {
    ZBresetError(-1);
    zkit_reaction *rx = nullptr;
    EXPECT_NO_THROW(rx = ZBdecodeReactionFromString(nullptr, "CC>>CC", PTRDIFF_MAX, 0x20000, nullptr, nullptr, nullptr));
    EXPECT_EQ(rx, nullptr);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 1);
}

}  // namespace
