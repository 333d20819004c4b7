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
