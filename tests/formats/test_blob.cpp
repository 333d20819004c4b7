// Ensemble blobs: texts that are refused before any image is read (none,
// blank, too short for an ensemble image), and the writer failing cleanly
// while a piece it writes through is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "zorbek.h"
#include "zb_start.h"

namespace {

// Checks the blob writers and readers of ensembles, reactions and datasets: objects are written,
// decoded and compared, and the readers are fed images that were shortened or patched. The writers
// take encoding 0 for base64, 1 for hexadecimal and 2 for the raw image; the text readers also
// take -1, which works for both text forms. A reader is given the compression method the writer
// used. Refusals are judged by a null result and the library's last error code, which outlives a
// call and is therefore reset first. The initialiser below starts the library ahead of the test
// bodies.
const bool library_started = zbtest::start_library();

// Fetches just the code: no buffer is passed for the message.
int last_error() { return ZBgetLastError(1, nullptr, 0); }

}  // namespace

TEST(EnsBlob, TextsRefusedBeforeReading) {
    ZBresetError(-1);
    const std::string short_b64(52, 'A');  // 39 bytes: shorter than any ensemble image
    const std::string short_hex(94, '0');  // 47 bytes
    struct Case {
        const char *text;
        int encoding;
    } cases[] = {{nullptr, -1},          {"", -1},         {" \t\r\n\v\f\xa0", -1},
                 {" \t\r\n\v\f\xa0", 0}, {short_b64.c_str(), 0}, {short_b64.c_str(), -1},
                 {short_hex.c_str(), 1}, {short_hex.c_str(), -1}};
    // The error is reset once before the loop, so a 0 after each case shows that these refusals
    // record no error at all. The hexadecimal text is the tight case: 47 bytes is one less than
    // the 48 of an empty ensemble's image.
    for (const Case &c : cases) {
        EXPECT_EQ(ZBdecodeEnsBlob(nullptr, c.text, c.encoding, 1, 0, 0, nullptr), nullptr);
        EXPECT_EQ(last_error(), 0) << (c.text ? c.text : "(null)") << " " << c.encoding;
    }
    // The same hexadecimal digits read as base64 make an image long enough
    // to be read (and fail to expand).
    EXPECT_EQ(ZBdecodeEnsBlob(nullptr, short_hex.c_str(), 0, 1, 0, 0, nullptr), nullptr);
    EXPECT_EQ(last_error(), 229);
    // Odd hexadecimal is no image either.
    const std::string odd_hex(97, '0');
    // 97 digits would give 48 bytes and a half, so the length alone would pass and it is the odd
    // digit that causes the refusal.
    EXPECT_EQ(ZBdecodeEnsBlob(nullptr, odd_hex.c_str(), 1, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(ZBdecodeEnsBinBlob(nullptr, nullptr, 10, 0, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    const unsigned char junk[60] = {0x78, 0x9c, 1, 2};
    EXPECT_EQ(ZBdecodeEnsBinBlob(nullptr, junk, sizeof junk, 0, 0, 1, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(last_error(), 229);
    // The same bytes fail with another code when the method is 2 instead of 1, so the two methods
    // take different paths through the reader.
    EXPECT_EQ(ZBdecodeEnsBinBlob(nullptr, junk, sizeof junk, 0, 0, 2, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(last_error(), 371);
}

TEST(EnsBlob, RoundTripKeepsTheStructure) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC(=O)[O-].[Na+]", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // Starts at 1 so that the check below can tell a length set to 0 from one left untouched.
    size_t n = 1;
    EXPECT_EQ(ZBcreateEnsBlob(nullptr, &n, nullptr, nullptr, 0, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(n, 0u);
    // The reader is told the method but left to find the encoding itself. Method 0 leaves the
    // image uncompressed, which the dataset tests further down rely on to find words in it.
    for (int method : {0, 1, 6}) {
        SCOPED_TRACE(method);
        n = 0;
        char *blob = ZBcreateEnsBlob(e, &n, nullptr, nullptr, 0, method, nullptr, nullptr);
        ASSERT_NE(blob, nullptr) << last_error();
        EXPECT_GT(n, 0u);
        zkit_ens *back = ZBdecodeEnsBlob(nullptr, blob, -1, method, 0, 0, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->a.n, e->a.n);
        EXPECT_EQ(back->b.n, e->b.n);
        ZBdestroyEns(back, nullptr);
        ZBfree(blob);
    }
    ZBdestroyEns(e, nullptr);
}

namespace {

// Sets a text property on a reaction or an ensemble. The object's class is read from its control
// data, and whatever is not a reaction is cast to an ensemble, so a dataset must not be passed.
// The value points at the caller's text without copying it, and its length leaves out the
// terminator. A failed assertion returns from this helper only; the calling test goes on.
void set_text(void *obj, const char *prop, const char *text) {
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(text);
    v.S.len = static_cast<uint32_t>(std::strlen(text));
    auto *o = static_cast<zkit_chemobj *>(obj);
    const int cls = o->control->typedata->pobjclass;
    if (cls == P_REACTION)
        ASSERT_TRUE(ZBreactionProp(ZBPROP(prop), static_cast<zkit_reaction *>(obj), &v, 1, nullptr,
                                   nullptr));
    else
        ASSERT_TRUE(ZBensProp(ZBPROP(prop), static_cast<zkit_ens *>(obj), &v, 1, nullptr, nullptr));
}

// Reads a text property back: the validity call fills in the slot, which then indexes the object's
// value array. An unavailable property, a negative slot and a null text all give an empty string,
// so a caller cannot tell them apart and should compare with a text that is not empty.
std::string text_of(void *obj, const char *prop) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP(prop), static_cast<zkit_majorobj *>(obj), nullptr, &pac) || pac.slot < 0)
        return "";
    const PropValue &v = static_cast<zkit_chemobj *>(obj)->pval[pac.slot];
    return v.S.s ? std::string(v.S.s) : "";
}

// Builds a reaction from acetic acid, ethanol and ethyl acetate, with role 1 for the first two and
// 2 for the product. The members keep the order in which they are linked, which lets tests address
// them by index. The caller destroys the reaction only, not its members.
zkit_reaction *esterification() {
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    const char *parts[] = {"CC(=O)O", "OCC", "CC(=O)OCC"};
    const int roles[] = {1, 1, 2};
    for (int i = 0; i < 3; i++) {
        zkit_ens *e = ZBdecodeSmilesString(nullptr, parts[i], 0, nullptr, nullptr, nullptr);
        // The role is stored on the ensemble before it is linked.
        e->reaction = static_cast<int16_t>(roles[i]);
        ZBlinkEnsToReaction(e, &rx->x, nullptr, nullptr);
    }
    return rx;
}

}  // namespace

TEST(ReactionBlob, RoundTripsWithAndWithoutEnsembles) {
    zkit_reaction *rx = esterification();
    set_text(rx, "X_NAME", "ester");
    // Leaving the ensembles out must not lose the reaction's own values: the name is expected in
    // both rounds, the three members only in the first.
    for (int withens : {1, 0}) {
        SCOPED_TRACE(withens);
        size_t n = 0;
        char *blob = ZBcreateReactionBlob(rx, &n, nullptr, nullptr, 0, 1, nullptr, withens, nullptr);
        ASSERT_NE(blob, nullptr) << last_error();
        zkit_reaction *back = ZBdecodeReactionBlob(nullptr, blob, -1, 1, 0, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(text_of(back, "X_NAME"), "ester");
        ASSERT_EQ(back->nens, withens ? 3u : 0u);
        for (uint32_t i = 0; i < back->nens; i++) {
            EXPECT_EQ(back->e[i]->a.n, rx->e[i]->a.n);
            EXPECT_EQ(back->e[i]->b.n, rx->e[i]->b.n);
            EXPECT_EQ(back->e[i]->reaction, rx->e[i]->reaction);
        }
        // Read again into the same reaction: its first member is refilled.
        if (withens) {
            zkit_ens *first = back->e[0];
            // Passing an existing reaction makes the reader fill it instead of creating one. The
            // count must stay 3, not grow to 6, and the first member must keep its address, so
            // pointers to it held elsewhere stay usable.
            ASSERT_EQ(ZBdecodeReactionBlob(back, blob, -1, 1, 0, nullptr), back);
            EXPECT_EQ(back->nens, 3u);
            EXPECT_EQ(back->e[0], first);
        }
        ZBdestroyReaction(back, nullptr);
        ZBfree(blob);
    }
    ZBdestroyReaction(rx, nullptr);
}

TEST(ReactionBlob, SmallestImagesGoThroughText) {
    // A reaction without ensembles or values: version, data word and two
    // terminators make 24 bytes.
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    size_t n = 0;
    // Encoding 2 returns bytes, not text. They contain zeros, so the length has to come from the
    // size argument.
    char *raw = ZBcreateReactionBlob(rx, &n, nullptr, nullptr, 2, 0, nullptr, 1, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(n, 24u);
    ZBfree(raw);
    // The 24 bytes become 32 base64 or 48 hexadecimal digits. This is half the smallest ensemble
    // image, so the reaction reader needs a lower size limit of its own.
    for (int encoding : {0, 1}) {
        char *text = ZBcreateReactionBlob(rx, &n, nullptr, nullptr, encoding, 0, nullptr, 1, nullptr);
        ASSERT_NE(text, nullptr);
        zkit_reaction *back = ZBdecodeReactionBlob(nullptr, text, -1, 0, 0, nullptr);
        EXPECT_NE(back, nullptr) << encoding;
        if (back) ZBdestroyReaction(back, nullptr);
        ZBfree(text);
    }
    ZBdestroyReaction(rx, nullptr);
    // An empty ensemble's image is the smallest of its kind: 48 bytes.
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    char *text = ZBcreateEnsBlob(e, &n, nullptr, nullptr, 0, 0, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    // 48 bytes is the exact lower limit: this image must be accepted, while the 47-byte text in
    // the first test is refused.
    zkit_ens *back = ZBdecodeEnsBlob(nullptr, text, 0, 0, 0, 0, nullptr);
    EXPECT_NE(back, nullptr);
    if (back) ZBdestroyEns(back, nullptr);
    ZBfree(text);
    ZBdestroyEns(e, nullptr);
}

TEST(DatasetBlob, MembersAndSettingsComeBack) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "c1ccccc1O", 0, nullptr, nullptr, nullptr);
    // Position -1 appends, so the ensemble comes first and the reaction second. After the move the
    // dataset is responsible for both, and destroying it at the end is enough.
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &ds->d, -1, nullptr), 1);
    zkit_reaction *rx = esterification();
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(rx), &ds->d, -1, nullptr), 1);
    // Three different values, so that settings read back in the wrong order would show up.
    ds->maxsize = 77;
    ds->accept = 5;
    ds->ejectmaxrate = 3;
    // The settings belong to the dataset itself and must come back even when the members are left
    // out.
    for (int members : {1, 0}) {
        SCOPED_TRACE(members);
        size_t n = 0;
        char *blob = ZBcreateDatasetBlob(ds, &n, nullptr, nullptr, 0, 6, nullptr, members, nullptr);
        ASSERT_NE(blob, nullptr) << last_error();
        zkit_dataset *back = ZBdecodeDatasetBlob(nullptr, blob, -1, 6, 0, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->maxsize, 77);
        EXPECT_EQ(back->accept, 5u);
        EXPECT_EQ(back->ejectmaxrate, 3);
        ASSERT_EQ(back->d.n, members ? 2u : 0u);
        if (members) {
            // The casts rely on the member order being kept: first the ensemble, then the
            // reaction.
            auto *be = reinterpret_cast<zkit_ens *>(back->d.first);
            EXPECT_EQ(be->a.n, e->a.n);
            auto *bx = reinterpret_cast<zkit_reaction *>(back->d.first->next);
            ASSERT_EQ(bx->nens, 3u);
            // The product's role has to survive two levels of nesting, as a member of a reaction
            // that is itself a member of the dataset.
            EXPECT_EQ(bx->e[2]->reaction, 2);
        }
        ZBdestroyDataset(back, nullptr);
        ZBfree(blob);
    }
    ZBdestroyDataset(ds, nullptr);
}

TEST(DatasetBlob, ImageWithoutItsDataBlockIsRefused) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CC", 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &ds->d, -1, nullptr), 1);
    size_t n = 0;
    // Written raw and with method 0, so the words of the image can be searched and changed in
    // place.
    auto *raw = reinterpret_cast<unsigned char *>(
        ZBcreateDatasetBlob(ds, &n, nullptr, nullptr, 2, 0, nullptr, 1, nullptr));
    ASSERT_NE(raw, nullptr);
    // Find the closing data block's word and cut the image before it.
    size_t at = 0;
    // The search steps by whole words and starts behind the version word. The last match is kept,
    // because the closing block comes after the members and an equal word may occur earlier in
    // their data.
    for (size_t i = 4; i + 4 <= n; i += 4)
        if (raw[i] == 0 && raw[i + 1] == 0 && raw[i + 2] == 0x08 && raw[i + 3] == 0x02) at = i;
    ASSERT_GT(at, 0u);
    ZBresetError(-1);
    // Giving the offset as the length ends the image just before the block's word, with the
    // members still complete.
    EXPECT_EQ(ZBdecodeDatasetBinBlob(nullptr, raw, at, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), 456);
    // A word without the dataset bit is refused likewise.
    raw[at + 3] = 0x01;
    ZBresetError(-1);
    EXPECT_EQ(ZBdecodeDatasetBinBlob(nullptr, raw, n, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), 456);
    ZBfree(raw);
    ZBdestroyDataset(ds, nullptr);
}

// A reaction data block with no reaction open before it belongs to nothing:
// the image is refused with the flag error.
TEST(DatasetBlob, ReactionDataWithoutAnOpenReactionIsRefused) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    size_t n = 0;
    auto *raw = reinterpret_cast<unsigned char *>(
        ZBcreateDatasetBlob(ds, &n, nullptr, nullptr, 2, 0, nullptr, 1, nullptr));
    ASSERT_NE(raw, nullptr);
    ASSERT_GE(n, 8u);
    // The version, then the reaction data word and the rest of the image.
    std::string image(reinterpret_cast<char *>(raw), 4);
    // The explicit length is needed because the word begins with zero bytes, and a plain literal
    // would end at the first of them. The finished image is four bytes longer than the original.
    image += std::string("\0\0\x04\x03", 4);
    image.append(reinterpret_cast<char *>(raw) + 4, n - 4);
    ZBresetError(-1);
    EXPECT_EQ(ZBdecodeDatasetBinBlob(nullptr, image.data(), image.size(), 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), 456);
    ZBfree(raw);
    ZBdestroyDataset(ds, nullptr);
}

// The dataset's size and insertion controls of an image: a word that names
// no control fails the image with the flag error.  Each control is found as
// the one word that differs between the images of two settings.
TEST(DatasetBlob, ControlWordsOutsideTheirTypesAreRefused) {
    // One control to test: a setter, two valid settings whose images are compared to locate its
    // word, and four values to refuse. The first two of those lie just past either end of the
    // enumeration. 0x100 has a low byte of 0, so it would slip through a check made after
    // narrowing to a byte, and 0x7fffffff is the largest positive value.
    struct Control {
        const char *what;
        void (*set)(zkit_dataset *, int);
        int a, b;
        int bad[4];
    } controls[] = {
        {"size",
         [](zkit_dataset *d, int v) { d->sizecontrol = static_cast<DatasetSizeControl>(v); },
         SIZECONTROL_NONE, SIZECONTROL_BLOCK,
         {SIZECONTROL_SILENT + 1, SIZECONTROL_AUTO - 1, 0x100, 0x7fffffff}},
        {"insert",
         [](zkit_dataset *d, int v) { d->insertcontrol = static_cast<DatasetInsertControl>(v); },
         INSERTCONTROL_DISABLED, INSERTCONTROL_ADD,
         {INSERTCONTROL_UNLINK + 1, INSERTCONTROL_NONE - 1, 0x100, 0x7fffffff}},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.what);
        zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
        ASSERT_NE(ds, nullptr);
        // Both images come from the same dataset, so the control is the only setting that changes
        // between them. The buffers do not depend on the dataset, which is destroyed before they
        // are used, and they are freed at the end of the round.
        auto image = [&](int v, size_t *n) {
            c.set(ds, v);
            return reinterpret_cast<unsigned char *>(
                ZBcreateDatasetBlob(ds, n, nullptr, nullptr, 2, 0, nullptr, 1, nullptr));
        };
        size_t n1 = 0, n2 = 0;
        unsigned char *one = image(c.a, &n1);
        unsigned char *two = image(c.b, &n2);
        ZBdestroyDataset(ds, nullptr);
        ASSERT_TRUE(one && two);
        ASSERT_EQ(n1, n2);
        size_t at = 0;
        int differ = 0;
        for (size_t i = 0; i + 4 <= n1; i += 4)
            if (std::memcmp(one + i, two + i, 4) != 0) at = i, differ++;
        // Exactly one differing word proves that the offset found is the control's. With more, the
        // patch below could hit something else.
        ASSERT_EQ(differ, 1);
        // The unpatched image has to decode first, otherwise the refusals below would not show
        // that the patched word caused them.
        zkit_dataset *back = ZBdecodeDatasetBinBlob(nullptr, two, n2, 0, 0, nullptr, nullptr);
        ASSERT_NE(back, nullptr);
        ZBdestroyDataset(back, nullptr);
        for (int v : c.bad) {
            const auto w = static_cast<uint32_t>(v);
            // Words are stored with the high byte first, whatever the machine's own order: 0x100
            // is written as 0, 0, 1, 0.
            const unsigned char word[4] = {static_cast<unsigned char>(w >> 24),
                                           static_cast<unsigned char>(w >> 16),
                                           static_cast<unsigned char>(w >> 8),
                                           static_cast<unsigned char>(w)};
            // Each value overwrites the previous one in the same buffer, so every decode sees a
            // single bad word.
            std::memcpy(two + at, word, 4);
            // All four values give the same code, so without this reset a code left by the
            // previous value would pass for this one's.
            ZBresetError(-1);
            back = ZBdecodeDatasetBinBlob(nullptr, two, n2, 0, 0, nullptr, nullptr);
            EXPECT_EQ(back, nullptr) << v;
            EXPECT_EQ(last_error(), 456) << v;
            if (back) ZBdestroyDataset(back, nullptr);
        }
        ZBfree(one);
        ZBfree(two);
    }
}
