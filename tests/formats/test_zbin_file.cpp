// Native binary files through the file layer: the bytes of the first
// record, the block status words of reactions and datasets, format
// detection, round trips in every read scope, skipping, multi-fragment
// records, memory output, and cut or damaged files, which fail with a
// numbered error and never crash.
#include <gtest/gtest.h>

#include <rpc/rpc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zb_propslots.h"
#include "zb_xdrbytes.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// The initializer runs during static initialization, before gtest starts a test body, so the
// library is up by the time a test first calls smiles() or opens a file.
const bool library_started = zbtest::start_library();

// Gives the error number alone, without a text buffer. The tests that also check the message call
// ZBgetLastError themselves, with 0 as first argument and a buffer.
int last_error() { return ZBgetLastError(1, nullptr, 0); }

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

// Each call makes a new ensemble that the caller must destroy, or hand to a reaction that is
// destroyed later. The result is null on failure, which tests with unusual input check.
zkit_ens *smiles(const char *s) {
    return ZBdecodeSmilesString(nullptr, s, 0, nullptr, nullptr, nullptr);
}

// Elements and charges of the atoms, then the bonds by atom position.
std::string summary(zkit_ens *ens) {
    // Two ensembles are compared through this text because a structure read back has other
    // addresses and may keep its values in other slots. An atom with element value 11 and charge 1
    // adds "11/1 ", and a bond from the first to the third atom adds " 0-2" after the bar.
    PropAccess el, ch;
    ZBinitPac(&el, nullptr);
    ZBinitPac(&ch, nullptr);
    // ZBneed leaves the slot number in el and ch. That one number indexes pval of every atom in
    // the ensemble, so a single lookup serves the whole loop below.
    if (!ZBneed(ZBPROP("A_ELEMENT"), major(ens), 0, nullptr, &el) ||
        !ZBneed(ZBPROP("A_FORMAL_CHARGE"), major(ens), 0, nullptr, &ch))
        return "<no values>";
    // Bonds name their atoms by pointer. The map turns each pointer into the atom's place in the
    // list, which is the part that survives a write and a read.
    std::map<const void *, int> pos;
    std::string s;
    int i = 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next, i++) {
        pos[a] = i;
        s += std::to_string(a->pval[el.slot].l) + "/" + std::to_string(a->pval[ch.slot].l) + " ";
    }
    s += "|";
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        // The list links are typed as the common object header, so the cast is needed to reach the
        // atoms of a bond. Order matters in the text: 0-1 and 1-0 count as different, so the file
        // must also keep the direction of each bond.
        auto *b = reinterpret_cast<zkit_bond *>(o);
        s += " " + std::to_string(pos[b->atoms[0]]) + "-" + std::to_string(pos[b->atoms[1]]);
    }
    return s;
}

// Sets a string property on an ensemble, reaction or dataset by choosing the setter from the
// object's own class. The function returns void because the ASSERT macros need that. A failed one
// therefore ends this helper but not the test that called it.
void set_text(void *obj, const char *prop, const char *text) {
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(text);
    v.S.len = static_cast<uint32_t>(std::strlen(text));
    // The class is read through the common object header, so the caller may pass any of the three
    // kinds as void. A class that is neither ensemble nor reaction is treated as a dataset.
    auto *o = static_cast<zkit_chemobj *>(obj);
    const int cls = o->control->typedata->pobjclass;
    if (cls == P_ENS)
        ASSERT_TRUE(ZBensProp(ZBPROP(prop), static_cast<zkit_ens *>(obj), &v, 1, nullptr, nullptr));
    else if (cls == P_REACTION)
        ASSERT_TRUE(ZBreactionProp(ZBPROP(prop), static_cast<zkit_reaction *>(obj), &v, 1, nullptr,
                                   nullptr));
    else
        ASSERT_TRUE(ZBdatasetProp(ZBPROP(prop), static_cast<zkit_dataset *>(obj), &v, 1, nullptr,
                                  nullptr));
}

// The text of a valid string slot of an object's own list, or "".
std::string text_of(void *obj, const char *prop) {
    // ZBneedValid is used here, not ZBneed, so the helper reports what the object already holds. A
    // property left out of the file comes back as "", and so does one whose string pointer is
    // null.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP(prop), major(obj), nullptr, &pac) || pac.slot < 0) return "";
    const PropValue &v = static_cast<zkit_chemobj *>(obj)->pval[pac.slot];
    return v.S.s ? std::string(v.S.s) : "";
}

class ZbinFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal. Each test gets a directory of its own, and the fixed names
        // such as a.zbin cannot collide between tests.
        char tmpl[] = "/tmp/zbinfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // gtest calls this after a failed ASSERT too, so the files of a failing test are also removed.
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    std::string path(const char *name) const { return dir_ + "/" + name; }

    // A file that cannot be opened gives an empty vector, not an error. Callers notice through
    // their own checks on size or content.
    std::vector<unsigned char> bytes(const std::string &p) const {
        std::ifstream in(p, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    // Truncation matters because tests write image after image to the same path. Without it a
    // shorter image would keep the tail of the longer one before it.
    void put(const std::string &p, const std::vector<unsigned char> &b) const {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    // Writes each object as one record; true when every write succeeded.
    bool write(const std::string &p, std::initializer_list<void *> objects,
               const char *plist = nullptr, const char *nlist = nullptr) {
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "w", nullptr, 0, nullptr);
        if (!fi) return false;
        // The lists must be in place before the first ZBwriteRecord, since they choose the
        // properties that go into the records. They are set as copies made by ZBdupString, not as
        // pointers to the caller's literals.
        if (plist) fi->writehint.positive_list = ZBdupString(plist, nullptr);
        if (nlist) fi->writehint.negative_list = ZBdupString(nlist, nullptr);
        bool ok = true;
        // The && stops writing at the first failure, yet the loop runs out and the file is still
        // closed. The caller gets one answer for the whole list.
        for (void *o : objects) ok = ok && ZBwriteRecord(fi, o, nullptr);
        ZBcloseFile(fi, 1);
        return ok;
    }

    zkit_fileinfo *open_read(const std::string &p, int scope = READ_ENS, uint64_t rflags = 0) {
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
        if (fi) {
            // Scope and flags are set after the open and before the first read, so detection runs
            // without them and every record is read under them. The flags are added to those the
            // open has set, not put in their place.
            fi->readhint.readscope = scope;
            fi->readhint.rflags |= rflags | (1ull << 33);  // no provenance slots
        }
        return fi;
    }

    // Every record of the file as summaries (the ensembles destroyed).
    std::vector<std::string> read_all(const std::string &p, int scope = READ_ENS,
                                      std::vector<int> *eors = nullptr) {
        // Reading stops at the first record that fails, so the length of the result is itself a
        // check: a caller that expects three records and gets two knows the third did not read. A
        // file that does not open gives an empty list.
        std::vector<std::string> out;
        zkit_fileinfo *fi = open_read(p, scope);
        if (!fi) return out;
        zkit_ens *e = nullptr;
        while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &e) && e) {
            out.push_back(summary(e));
            if (eors) eors->push_back(fi->status.eor);
            // When the ensemble belongs to a reaction, the list it sits in leads back to that
            // reaction through father. The reaction is then destroyed as a whole, members
            // included. Destroying the ensemble alone would leave the reaction and its other
            // members behind.
            zkit_reaction *rx = e->x ? reinterpret_cast<zkit_reaction *>(e->x->father) : nullptr;
            if (rx)
                ZBdestroyReaction(rx, nullptr);
            else
                ZBdestroyEns(e, nullptr);
            // ZBnextRecord takes the address of e, so the pointer to the destroyed ensemble has to
            // be cleared before the next call sees it.
            e = nullptr;
        }
        ZBcloseFile(fi, 0);
        return out;
    }

    std::string dir_;
};

// The records of a zbin image: each one's payload, fragments joined.
std::vector<std::vector<unsigned char>> records(const std::vector<unsigned char> &b,
                                                std::vector<int> *fragments = nullptr) {
    // Parses the record marking of XDR streams independently of the library. Each fragment has a
    // four-byte header, high byte first, whose top bit marks the last fragment of a record and
    // whose other 31 bits give the length. For example, 80 00 00 1C opens a last fragment of 28
    // bytes.
    std::vector<std::vector<unsigned char>> out;
    std::vector<unsigned char> cur;
    int nfrag = 0;
    size_t i = 0;
    while (i + 4 <= b.size()) {
        // The first byte is widened to an unsigned type before the shift. As a plain int, a byte
        // with its top bit set would be shifted into the sign bit.
        const uint32_t h = static_cast<uint32_t>(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
        const size_t n = h & 0x7FFFFFFF;
        i += 4;
        // A header that promises more bytes than are left ends the walk. Fragments gathered for an
        // unfinished record are dropped, so the result holds complete records only.
        if (i + n > b.size()) break;
        cur.insert(cur.end(), b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n));
        i += n;
        nfrag++;
        if (h & 0x80000000u) {
            out.push_back(cur);
            if (fragments) fragments->push_back(nfrag);
            cur.clear();
            nfrag = 0;
        }
    }
    return out;
}

// The status word follows the magic string: four bytes of length, fifteen characters and one byte
// of padding make 20, so the word fills bytes 20 to 23. A record too short to hold it gives all
// ones, which equals none of the words the test expects.
uint32_t word_of(const std::vector<unsigned char> &rec) {
    if (rec.size() < 24) return 0xFFFFFFFF;
    return static_cast<uint32_t>(rec[20]) << 24 | rec[21] << 16 | rec[22] << 8 | rec[23];
}

// Builds a reaction with ethanol in role 1 and acetaldehyde in role 2. Once linked, the ensembles
// belong to the reaction, so callers destroy the reaction and never the members.
zkit_reaction *two_part_reaction() {
    zkit_reaction *rx = ZBcreateReaction(0, 1, nullptr, nullptr);
    zkit_ens *a = smiles("CCO"), *b = smiles("CC=O");
    a->reaction = 1;
    b->reaction = 2;
    ZBlinkEnsToReaction(a, &rx->x, nullptr, nullptr);
    ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr);
    return rx;
}

}  // namespace

// Three objects become five records: one for the ensemble, three for the reaction (each member,
// then its data) and one for the dataset.
TEST_F(ZbinFile, FirstRecordBytesAndStatusWords) {
    zkit_ens *e = smiles("CCO");
    zkit_reaction *rx = two_part_reaction();
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_TRUE(write(path("a.zbin"), {e, rx, ds}));
    const auto b = bytes(path("a.zbin"));
    ASSERT_GT(b.size(), 28u);
    // The top bit of the very first byte is the last-fragment mark, so this small record must
    // consist of a single fragment.
    EXPECT_NE(b[0] & 0x80, 0);
    // The string length 15 covers the bell character, nine letters, ":1.9" and the newline. The
    // five zero bytes after it are one byte of XDR padding and the four bytes of a zero status
    // word, which stands for a plain ensemble.
    const unsigned char head[] = {0, 0, 0, 0x0F, 0x07, 'R', 'U', 'Z', 'E', 'R', 'I', 'R',
                                  'A', 'R', ':', '1', '.', '9', 0x0A, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 4, b.begin() + 28),
              std::vector<unsigned char>(head, head + sizeof head));
    const auto recs = records(b);
    ASSERT_EQ(recs.size(), 5u);
    // The words trace back to the role codec: 0x5 is 0x4 | 1 for role 1, and 0x100009 holds 0x8 |
    // 1 for role 2 plus a higher bit on the last member. The data blocks, 0x401 and 0x802, carry
    // no role.
    struct Case {
        size_t record;
        uint32_t word;
    } cases[] = {{0, 0}, {1, 0x5}, {2, 0x100009}, {3, 0x401}, {4, 0x802}};
    for (const Case &c : cases) EXPECT_EQ(word_of(recs[c.record]), c.word) << c.record;
    ZBdestroyEns(e, nullptr);
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyDataset(ds, nullptr);
}

TEST_F(ZbinFile, DetectionByContent) {
    zkit_ens *e = smiles("CCO");
    ASSERT_TRUE(write(path("a.zbin"), {e}));
    const std::string want = summary(e);
    auto b = bytes(path("a.zbin"));
    struct Case {
        const char *what;
        std::vector<unsigned char> image;
        bool zbin;
    };
    auto legacy = b;
    const unsigned char old[10] = {0x07, 0x17, 0x03, 0x53, 0x68, 0x69, 0x74, 0x4C, 0x31, 0x41};
    // Offset 8 lies past the fragment header and the string length. Only the first ten characters
    // of the magic change, while the length of 15 and the version text behind them stay as
    // written.
    std::memcpy(legacy.data() + 8, old, 10);
    // The 17-byte image ends one character before the ten-character mark is complete: 4 bytes of
    // header, 4 of length and 9 of the mark. It checks that a partial match is not taken for this
    // format.
    std::vector<Case> cases = {{"written", b, true},
                               {"legacy magic", legacy, true},
                               {"17 bytes", std::vector<unsigned char>(b.begin(), b.begin() + 17), false},
                               {"text", std::vector<unsigned char>(40, 'x'), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(path("x.dat"), c.image);
        zkit_fileinfo *fi = ZBopenFile(path("x.dat").c_str(), "r", nullptr, 0, nullptr);
        // For content of another kind both outcomes are accepted: the open may fail, or it may
        // settle on some other format. Only a claim of FILE_ZBIN is wrong.
        if (!c.zbin) {
            if (fi) {
                EXPECT_NE(fi->fmt, FILE_ZBIN);
                ZBcloseFile(fi, 0);
            }
            continue;
        }
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->fmt, FILE_ZBIN);
        EXPECT_EQ(fi->coding, FILE_BINARY);
        ZBcloseFile(fi, 0);
        // Detection alone is not enough. The image must also read back as the same structure, for
        // the legacy magic as well.
        const auto got = read_all(path("x.dat"));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], want);
    }
    ZBdestroyEns(e, nullptr);
}

// (also versions that are no number of this age: out of every integer's
// range, or not a number at all, they read as the oldest layout)
TEST_F(ZbinFile, MagicWithoutVersionReadsAsTen) {
    zkit_ens *e = smiles("C=CCl");
    for (const char *version : {"", "1.2", "-1e300", "nan", "-inf"}) {
        SCOPED_TRACE(version);
        // A record by hand: the bare magic, no status word, the block.
        std::vector<char> buf(1 << 16);
        XDR x;
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
        // The bare form is the ten-character mark with nothing after it. Otherwise a blank and the
        // version follow, as in the mark plus " 1.2", which makes 14 characters. All the cases
        // stay below the limit of 30 given to xdr_string.
        std::string magic = std::string("\aRUZERIRAR") + (*version ? " " : "") + version;
        char *p = magic.data();
        ASSERT_TRUE(xdr_string(&x, &p, 30));
        // The connectivity follows the magic directly. A reader that took this for the current
        // layout would use the first word of the block, the atom count, as a status word.
        ASSERT_TRUE(ZBwriteBinConnectivity(&x, e));
        // Slots of this age have another layout: empty sections.
        for (const char *end : {"\x01", "\x02"}) {
            // Each property section is closed by a string of one character, 1 for the first and 2
            // for the second. Writing just the two end marks gives two sections without slots.
            char *t = const_cast<char *>(end);
            ASSERT_TRUE(xdr_string(&x, &t, 1));
        }
        // The position has to be taken before xdr_destroy, because it is the payload length for
        // the fragment header built next. A payload of 0x1A4 bytes gives the header 80 00 01 A4.
        const u_int n = xdr_getpos(&x);
        xdr_destroy(&x);
        std::vector<unsigned char> image = {static_cast<unsigned char>(0x80 | (n >> 24)),
                                            static_cast<unsigned char>(n >> 16),
                                            static_cast<unsigned char>(n >> 8),
                                            static_cast<unsigned char>(n)};
        image.insert(image.end(), buf.begin(), buf.begin() + n);
        put(path("old.zbin"), image);
        zkit_fileinfo *fi = open_read(path("old.zbin"));
        ASSERT_NE(fi, nullptr);
        zkit_ens *back = nullptr;
        ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
        // The version text is kept exactly as it stands in the file, even when it is no usable
        // number. Without one the pointer stays null, so code that uses it must allow for that.
        if (*version)
            EXPECT_STREQ(fi->version, version);
        else
            EXPECT_EQ(fi->version, nullptr);
        EXPECT_EQ(back->a.n, e->a.n);
        EXPECT_EQ(back->b.n, e->b.n);
        ZBdestroyEns(back, nullptr);
        ZBcloseFile(fi, 0);
    }
    ZBdestroyEns(e, nullptr);
}

TEST_F(ZbinFile, EnsemblesKeepTheirSlotsAndListsChooseThem) {
    zkit_ens *salt = smiles("CC(=O)[O-].[Na+]");
    set_text(salt, "E_NAME", "sodium acetate");
    set_text(salt, "E_CAS", "127-09-3");
    // E_CAS goes on the negative list and E_NAME on none, so the file should hold the name but not
    // the number. The salt also carries two charges and two separate parts through the round trip.
    ASSERT_TRUE(write(path("s.zbin"), {salt}, nullptr, "E_CAS"));
    zkit_fileinfo *fi = open_read(path("s.zbin"));
    ASSERT_NE(fi, nullptr);
    zkit_ens *back = nullptr;
    ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
    EXPECT_EQ(summary(back), summary(salt));
    EXPECT_EQ(text_of(back, "E_NAME"), "sodium acetate");
    EXPECT_EQ(text_of(back, "E_CAS"), "");
    // The counter holds the number of the record that comes next, starting at 1, so it stands at 2
    // after one record.
    EXPECT_EQ(fi->status.rc, 2u);
    EXPECT_EQ(fi->status.eor, EOR_ENS);
    EXPECT_STREQ(fi->version, "1.9");
    // One record only: the next read is the end of the file.
    zkit_ens *more = nullptr;
    // A regular end of file makes the read fail with eof set and error clear. That pair tells it
    // apart from a cut file, where error is set.
    EXPECT_FALSE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &more));
    EXPECT_TRUE(fi->status.eof);
    EXPECT_FALSE(fi->status.error);
    ZBcloseFile(fi, 0);
    ZBdestroyEns(back, nullptr);
    ZBdestroyEns(salt, nullptr);
}

TEST_F(ZbinFile, ReactionsInEveryScope) {
    zkit_reaction *rx = two_part_reaction();
    set_text(rx, "X_NAME", "oxidation");
    // An ensemble after the reaction shows that the reader has passed the reaction's data block
    // completely. If it stopped inside that block, this record would not come back intact.
    zkit_ens *tail = smiles("N");
    ASSERT_TRUE(write(path("r.zbin"), {rx, tail}));
    const std::string a = summary(rx->e[0]), b = summary(rx->e[1]), n = summary(tail);
    // Reaction scope: the members with their roles, then the data.
    zkit_fileinfo *fi = open_read(path("r.zbin"), READ_REACTION);
    ASSERT_NE(fi, nullptr);
    zkit_ens *e = nullptr;
    ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &e));
    // The read hands back one ensemble even in reaction scope. The reaction is reached through the
    // list that ensemble is in, and destroying it also frees e.
    zkit_reaction *got = reinterpret_cast<zkit_reaction *>(e->x->father);
    ASSERT_EQ(got->nens, 2u);
    EXPECT_EQ(summary(got->e[0]), a);
    EXPECT_EQ(summary(got->e[1]), b);
    EXPECT_EQ(got->e[0]->reaction, 1);
    EXPECT_EQ(got->e[1]->reaction, 2);
    EXPECT_EQ(text_of(got, "X_NAME"), "oxidation");
    EXPECT_EQ(fi->status.eor, EOR_REACTION);
    ZBdestroyReaction(got, nullptr);
    ZBcloseFile(fi, 0);
    // Any other scope: each member is a record, the data block passed over.
    std::vector<int> eors;
    // The reaction's two members and the single ensemble make three records here, against two in
    // reaction scope. The list of end-of-record values is filled on the way.
    EXPECT_EQ(read_all(path("r.zbin"), READ_ENS, &eors), (std::vector<std::string>{a, b, n}));
    EXPECT_EQ(read_all(path("r.zbin"), READ_MOL), (std::vector<std::string>{a, b, n}));
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyEns(tail, nullptr);
}

TEST_F(ZbinFile, DatasetDataBlock) {
    ASSERT_NE(zbtest_def("D_TESTLABEL", P_DATASET, P_STRING), nullptr);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    set_text(ds, "D_TESTLABEL", "collection");
    zkit_ens *e = smiles("CCO");
    ASSERT_TRUE(write(path("d.zbin"), {ds, e}));
    // Outside dataset scope the block is passed over.
    EXPECT_EQ(read_all(path("d.zbin")), std::vector<std::string>{summary(e)});
    // In dataset scope it fills the dataset the ensemble belongs to.
    zkit_dataset *into = ZBcreateDataset(nullptr, nullptr);
    // ZBreadBinaryFile takes an ensemble, not a dataset, so an empty one is moved into the target
    // dataset first. The reader finds the dataset through it. From then on the holder belongs to
    // the dataset and is not destroyed separately.
    zkit_ens *holder = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(holder), &into->d, -1, nullptr), 1);
    zkit_fileinfo *fi = open_read(path("d.zbin"), READ_DATASET);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(ZBreadBinaryFile(fi, holder, nullptr), 1);
    EXPECT_EQ(fi->status.eor, EOR_DATASET);
    EXPECT_EQ(text_of(into, "D_TESTLABEL"), "collection");
    ZBcloseFile(fi, 0);
    ZBdestroyDataset(into, nullptr);
    ZBdestroyDataset(ds, nullptr);
    ZBdestroyEns(e, nullptr);
}

TEST_F(ZbinFile, LongRecordsGoInSeveralFragments) {
    const std::string chain(3000, 'C');
    zkit_ens *big = smiles(chain.c_str());
    ASSERT_NE(big, nullptr);
    zkit_ens *small = smiles("O");
    // The short record stands between two long ones, so both changes are covered: from several
    // fragments back to one, and from one to several again.
    ASSERT_TRUE(write(path("big.zbin"), {big, small, big}));
    std::vector<int> frags;
    const auto recs = records(bytes(path("big.zbin")), &frags);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_GT(frags[0], 1);
    EXPECT_EQ(frags[1], 1);
    EXPECT_GT(recs[0].size(), 20476u);
    const auto got = read_all(path("big.zbin"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], summary(big));
    EXPECT_EQ(got[1], summary(small));
    EXPECT_EQ(got[2], summary(big));
    ZBdestroyEns(big, nullptr);
    ZBdestroyEns(small, nullptr);
}

// The atoms and bonds of a large record are made with fewer value cells
// than those of a small one (their memory is most of the structure's), and
// a large record whose atoms carry more properties than that room grows
// their cells: both read back as written.
TEST_F(ZbinFile, LargeRecordsTakeLessRoomPerAtom) {
    // Requesting these ten gives the atoms more values than the reduced cell count of a large
    // record allows for, which forces the cells to grow during the read.
    const char *const extra[] = {"A_ISAROMATIC",  "A_RING_COUNT",  "A_HYDROGENS_NEEDED", "A_FREE_ELECTRONS",
                                 "A_IUPAC_GROUP", "A_HCOUNT",      "A_STEREOGENIC",      "A_MOL_NUMBER",
                                 "A_SMILES_RANK", "A_PICENTER"};
    struct Case {
        int carbons;
        bool more;
    };
    for (const Case c : {Case{3000, false}, Case{3000, true}, Case{30, false}}) {
        SCOPED_TRACE(std::to_string(c.carbons) + (c.more ? " with more atom properties" : ""));
        zkit_ens *e = smiles((std::string(static_cast<size_t>(c.carbons), 'C') + "c1ccccc1O").c_str());
        ASSERT_NE(e, nullptr);
        // (a record of 8192 atoms or more is large: 3000 carbons are, with
        // their hydrogens)
        const bool large = e->a.n >= 8192;
        ASSERT_EQ(large, c.carbons == 3000) << e->a.n << " atoms";
        if (c.more) {
            for (const char *p : extra) ASSERT_TRUE(ZBneed(ZBPROP(p), major(e), 0, nullptr, nullptr)) << p;
        }
        ASSERT_TRUE(write(path("one.zbin"), {e}));
        zkit_fileinfo *fi = open_read(path("one.zbin"));
        ASSERT_NE(fi, nullptr);
        zkit_ens *back = nullptr;
        EXPECT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
        ZBcloseFile(fi, 0);
        ASSERT_NE(back, nullptr);
        // The cell counts are taken before summary() runs on the structure. Its ZBneed calls may
        // ask for further values, and the counts should show what the reader itself allotted.
        const int atom_cells = back->a.first->pvslot_alloc, bond_cells = back->b.first->pvslot_alloc;
        if (large && !c.more) {
            EXPECT_LE(atom_cells, 12);
            // The added properties belong to atoms only. The atom cells may therefore exceed their
            // limit in this case, while the bonds must still keep to theirs.
            EXPECT_LE(bond_cells, 6);
        } else if (large) {
            EXPECT_LE(bond_cells, 6);
        } else {
            EXPECT_EQ(atom_cells, ZKIT_INITSLOTS);
            EXPECT_EQ(bond_cells, ZKIT_INITSLOTS);
        }
        EXPECT_EQ(summary(back), summary(e));
        if (c.more) {
            PropAccess was, now;
            ZBinitPac(&was, nullptr);
            ZBinitPac(&now, nullptr);
            // ZBneedValid does not compute, so the values of back must have come from the file.
            // The slot is looked up for each ensemble separately, since the same property may sit
            // at a different index in the two.
            ASSERT_TRUE(ZBneedValid(ZBPROP("A_RING_COUNT"), major(e), nullptr, &was));
            ASSERT_TRUE(ZBneedValid(ZBPROP("A_RING_COUNT"), major(back), nullptr, &now));
            std::string a, b;
            for (zkit_chemobj *o = e->a.first; o; o = o->next) a += std::to_string(o->pval[was.slot].l);
            for (zkit_chemobj *o = back->a.first; o; o = o->next) b += std::to_string(o->pval[now.slot].l);
            EXPECT_EQ(a, b);
            // Guards against an empty comparison: two strings of zeros would be equal as well, but
            // the six-membered ring must give at least one atom a count of 1.
            EXPECT_NE(a.find('1'), std::string::npos);
        }
        ZBdestroyEns(back, nullptr);
        ZBdestroyEns(e, nullptr);
    }
}

TEST_F(ZbinFile, FirstSectionOnly) {
    // A definition of no screen: its slots go in the second section.
    PropDefinitionP note = zbtest_def("E_TESTNOTE", P_ENS, P_STRING);
    ASSERT_NE(note, nullptr);
    // The bit 0x2 must be clear for the slot to go into the second section. If the definition had
    // it set, the test could not tell the two sections apart.
    ASSERT_EQ(note->pstatus & 0x2u, 0u);
    zkit_ens *e = smiles("CCO");
    set_text(e, "E_NAME", "ethanol");
    set_text(e, "E_TESTNOTE", "second");
    ASSERT_TRUE(write(path("f.zbin"), {e, e}));
    // Flag 0 reads both sections and flag 1 only the first. With two equal records in the file,
    // the second one reads properly only if the reader also moves past the section it leaves out.
    for (uint64_t flags : {0ull, 1ull}) {
        zkit_fileinfo *fi = open_read(path("f.zbin"), READ_ENS, flags);
        ASSERT_NE(fi, nullptr);
        int n = 0;
        zkit_ens *back = nullptr;
        while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &back)) {
            n++;
            EXPECT_EQ(text_of(back, "E_NAME"), "ethanol");
            EXPECT_EQ(text_of(back, "E_TESTNOTE"), flags ? "" : "second");
            EXPECT_EQ(back->a.n, e->a.n);
            ZBdestroyEns(back, nullptr);
            back = nullptr;
        }
        EXPECT_EQ(n, 2);
        ZBcloseFile(fi, 0);
    }
    ZBdestroyEns(e, nullptr);
}

TEST_F(ZbinFile, SkippingPassesTheSameRecords) {
    zkit_reaction *rx = two_part_reaction();
    zkit_ens *e = smiles("CCN");
    ASSERT_TRUE(write(path("k.zbin"), {e, rx, e}));
    // In ensemble scope the members count singly: e, two members and e make 4. In reaction scope
    // the reaction counts once, giving 3. In both cases its data block adds no record of its own.
    struct Case {
        int scope;
        int records;
    } cases[] = {{READ_ENS, 4}, {READ_REACTION, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scope);
        zkit_fileinfo *fi = open_read(path("k.zbin"), c.scope);
        ASSERT_NE(fi, nullptr);
        int n = 0;
        while (ZBskipFile(fi, nullptr, 1, nullptr)) n++;
        EXPECT_EQ(n, c.records);
        // Skipping must advance the record counter just as reading does, so after n records it
        // stands at n + 1.
        EXPECT_EQ(fi->status.rc, static_cast<unsigned long>(c.records + 1));
        EXPECT_FALSE(fi->status.error);
        ZBcloseFile(fi, 0);
    }
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyEns(e, nullptr);
}

TEST_F(ZbinFile, MemoryOutputHoldsEveryRecordOnce) {
    zkit_ens *e = smiles("CCO");
    ASSERT_TRUE(write(path("m.zbin"), {e, e, e}));
    const auto want = bytes(path("m.zbin"));
    // A file info without a name, marked for writing, collects its output in memory. The flag is
    // set before the format, and setting the format creates the XDR stream. The result is then
    // found in stringout and stringoutlen.
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    ASSERT_NE(fi, nullptr);
    fi->flags |= FI_WRITE;
    ASSERT_TRUE(ZBsetFileFormat(fi, FILE_ZBIN, nullptr));
    ASSERT_NE(fi->xdr, nullptr);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(ZBwriteBinaryFile(fi, e, nullptr));
    // The file layer writes a prepared copy; here the ensemble itself goes:
    // compare the records, each once and alike.
    std::vector<int> frags;
    const auto got = records(std::vector<unsigned char>(fi->stringout, fi->stringout + fi->stringoutlen), &frags);
    ASSERT_EQ(got.size(), 3u);
    // Equal sizes show that writing an ensemble leaves nothing in it that would make its next
    // record longer, such as a remaining history entry.
    EXPECT_EQ(got[0].size(), got[1].size());
    EXPECT_EQ(got[1].size(), got[2].size());
    // Each record costs its payload plus four bytes of header, so three of them must account for
    // the whole length. A record flushed twice or a stray byte would break the equation.
    EXPECT_EQ(fi->stringoutlen, 3 * (got[0].size() + 4));
    EXPECT_EQ(records(want).size(), 3u);
    EXPECT_EQ(fi->status.rc, 4u);
    ZBcloseFile(fi, 0);
    ZBdestroyEns(e, nullptr);
}

// The number of E_HISTORY entries of an ensemble (0 without the property).
int history_entries(zkit_ens *e) {
    // ZBneedValid keeps this a mere count: an ensemble without the property gives 0 and is not
    // given a history by being asked.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("E_HISTORY"), major(e), nullptr, &pac) || pac.slot < 0) return 0;
    const PropValue &h = reinterpret_cast<zkit_chemobj *>(e)->pval[pac.slot];
    return h.c.fdata ? h.c.fdata->nvec : 0;
}

// A record carries the ensemble's history and one entry for its write; the
// ensemble is left with the history it had, however often it is written.
TEST_F(ZbinFile, EachRecordStampsOneHistoryEntryAndTakesItBack) {
    // The value 0 covers an ensemble that has no history at all, where the stamp must vanish
    // again. The values 1 and 2 check that entries already there are kept when the stamp is taken
    // back.
    for (int before : {0, 1, 2}) {
        SCOPED_TRACE(before);
        zkit_ens *e = smiles("CCO");
        for (int i = 0; i < before; i++) ASSERT_EQ(ZBaddHistory(e, nullptr, nullptr), 1);
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->flags |= FI_WRITE;
        ASSERT_TRUE(ZBsetFileFormat(fi, FILE_ZBIN, nullptr));
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(ZBwriteBinaryFile(fi, e, nullptr));
            EXPECT_EQ(history_entries(e), before) << "after write " << i + 1;
        }
        const std::string p = path("history.zbin");
        put(p, std::vector<unsigned char>(fi->stringout, fi->stringout + fi->stringoutlen));
        ZBcloseFile(fi, 0);
        zkit_fileinfo *in = open_read(p);
        ASSERT_NE(in, nullptr);
        int n = 0;
        for (zkit_ens *r = nullptr; ZBnextRecord(in, nullptr, nullptr, nullptr, &r) && r; r = nullptr) {
            // The count is the same for all three records. If the stamp stayed in the ensemble,
            // they would hold before + 1, before + 2 and before + 3 entries.
            EXPECT_EQ(history_entries(r), before + 1) << "record " << n;
            ZBdestroyEns(r, nullptr);
            n++;
        }
        EXPECT_EQ(n, 3);
        ZBcloseFile(in, 0);
        ZBdestroyEns(e, nullptr);
    }
}

TEST_F(ZbinFile, CutFilesFailWithAReadError) {
    zkit_ens *e = smiles("CC(=O)O");
    ASSERT_TRUE(write(path("c.zbin"), {e, e}));
    const auto b = bytes(path("c.zbin"));
    // Payload plus its four header bytes gives the offset of the second record. This holds because
    // so small a record has one fragment.
    const auto first = records(b)[0].size() + 4;
    // The cuts fall six bytes into the second record's payload, in the middle of its fragment
    // header, and one byte before the end of the file. The first record is whole each time and
    // must still read.
    for (size_t cut : {first + 10, first + 2, b.size() - 1}) {
        SCOPED_TRACE(cut);
        put(path("cut.zbin"), std::vector<unsigned char>(b.begin(), b.begin() + static_cast<long>(cut)));
        zkit_fileinfo *fi = open_read(path("cut.zbin"));
        ASSERT_NE(fi, nullptr);
        zkit_ens *back = nullptr;
        ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
        ZBdestroyEns(back, nullptr);
        back = nullptr;
        // Clears errors left by earlier calls, so the number checked below can only come from the
        // read of the cut record.
        ZBresetError(-1);
        EXPECT_FALSE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
        EXPECT_TRUE(fi->status.error);
        EXPECT_EQ(last_error(), 29);
        ZBcloseFile(fi, 0);
    }
    ZBdestroyEns(e, nullptr);
}

// A record's atom count beyond what the rest of the record can hold fails
// at the connectivity (error 30, step 2), before any atom is made; so does
// a bond count beyond it (step 1).  The record as written reads.
TEST_F(ZbinFile, CountsBeyondTheRecordFailBeforeAnyObject) {
    zkit_ens *e = smiles("CCO");
    ASSERT_TRUE(write(path("n.zbin"), {e}));
    const auto good = bytes(path("n.zbin"));
    // The connectivity starts with the atom and bond counts (hydrogens
    // included).
    ASSERT_LT(e->a.n, 256u);
    const unsigned char counts[] = {0, 0, 0, static_cast<unsigned char>(e->a.n),
                                    0, 0, 0, static_cast<unsigned char>(e->b.n)};
    auto at = std::search(good.begin(), good.end(), std::begin(counts), std::end(counts));
    ASSERT_NE(at, good.end());
    const size_t off = static_cast<size_t>(at - good.begin());
    // The field word selects which of the two counts is overwritten, at off for the atoms and off
    // + 4 for the bonds. The step text then shows at which point the reader refused the count.
    struct Case {
        const char *what;
        size_t word;   // 0 atoms, 1 bonds
        uint32_t value;
        const char *step;
    } cases[] = {
        {"atoms", 0, 100000, "step 2"},
        {"all atoms", 0, 1u << 24, "step 2"},
        {"bonds", 1, 5000, "step 1"},
    };
    for (const Case &c : cases) {
        auto b = good;
        // Writes the value high byte first, as XDR has it: 100000 is 0x000186A0 and becomes 00 01
        // 86 A0.
        for (int k = 0; k < 4; k++)
            b[off + 4 * c.word + static_cast<size_t>(k)] = static_cast<unsigned char>(c.value >> (24 - 8 * k));
        put(path("big.zbin"), b);
        zkit_fileinfo *fi = open_read(path("big.zbin"));
        ASSERT_NE(fi, nullptr) << c.what;
        ZBresetError(-1);
        zkit_ens *back = nullptr;
        EXPECT_FALSE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back)) << c.what;
        char text[512] = "";
        ZBgetLastError(0, text, sizeof text);
        EXPECT_NE(std::strstr(text, "ZBreadBinConnectivity"), nullptr) << c.what << ": " << text;
        EXPECT_NE(std::strstr(text, c.step), nullptr) << c.what << ": " << text;
        // A failed read may still hand back an ensemble, which then belongs to the test like any
        // other.
        if (back) ZBdestroyEns(back, nullptr);
        ZBcloseFile(fi, 0);
    }
    EXPECT_EQ(read_all(path("n.zbin")).size(), 1u);
    ZBdestroyEns(e, nullptr);
}

// A record of many fragments: before its last fragment the stream reads
// ahead to learn whether the record can hold a word per bare atom.
TEST_F(ZbinFile, BareAtomCountsInRecordsOfManyFragments) {
    // Helium brings neither hydrogens nor bonds, so the atom count is exactly the number of parts.
    // The loop starts at 1 because the first atom is already in the string.
    std::string ions = "[He]";
    for (int i = 1; i < 100000; i++) ions += ".[He]";
    zkit_ens *e = smiles(ions.c_str());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->a.n, 100000u);
    ASSERT_TRUE(write(path("he.zbin"), {e, e}));
    const auto good = bytes(path("he.zbin"));
    // The size makes sure the record spans several fragments. In a single one, the reader would
    // know the remaining length without looking ahead.
    ASSERT_GT(good.size(), 4u * 20480);
    // 100000 atoms are 0x000186A0, followed by a bond count of zero.
    const unsigned char counts[] = {0, 1, 0x86, 0xa0, 0, 0, 0, 0};
    auto at = std::search(good.begin(), good.end(), std::begin(counts), std::end(counts));
    ASSERT_NE(at, good.end());
    const size_t off = static_cast<size_t>(at - good.begin());
    // In the last case good.size() / 8 is about the number of four-byte words in one of the two
    // equal records. The atom count thus exceeds what the first record can hold, although the
    // words of the second would still cover part of it.
    struct Case {
        const char *what;
        uint32_t atoms;
        size_t records;  // read before the first failure
    } cases[] = {
        {"as written", 100000, 2},
        {"2^24 atoms", 1u << 24, 0},
        // (more than the record holds, less than the file: the look ahead
        // ends with the record)
        {"a word per atom more than the record holds",
         65536 + static_cast<uint32_t>(good.size() / 8) + 16, 0},
    };
    for (const Case &c : cases) {
        auto b = good;
        for (int k = 0; k < 4; k++)
            b[off + static_cast<size_t>(k)] = static_cast<unsigned char>(c.atoms >> (24 - 8 * k));
        put(path("big.zbin"), b);
        zkit_fileinfo *fi = open_read(path("big.zbin"));
        ASSERT_NE(fi, nullptr) << c.what;
        ZBresetError(-1);
        const auto start = std::chrono::steady_clock::now();
        size_t n = 0;
        for (zkit_ens *back = nullptr; ZBnextRecord(fi, nullptr, nullptr, nullptr, &back) && back; back = nullptr) {
            EXPECT_EQ(back->a.n, 100000u) << c.what;
            ZBdestroyEns(back, nullptr);
            n++;
        }
        // The time limit is part of the check: a count that is too large must be refused from the
        // length of the record, not after long work on atoms that do not exist.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(n, c.records) << c.what;
        EXPECT_LT(s, 10.0) << c.what;
        if (c.records == 0) {
            char text[512] = "";
            ZBgetLastError(0, text, sizeof text);
            EXPECT_NE(std::strstr(text, "ZBreadBinConnectivity"), nullptr) << c.what << ": " << text;
            EXPECT_NE(std::strstr(text, "step 2"), nullptr) << c.what << ": " << text;
        }
        ZBcloseFile(fi, 0);
    }
    ZBdestroyEns(e, nullptr);
}

TEST_F(ZbinFile, DamagedFilesNeverCrash) {
    zkit_reaction *rx = two_part_reaction();
    zkit_ens *e = smiles("c1ccccc1C(=O)[O-].[K+]");
    set_text(e, "E_NAME", "potassium benzoate");
    ASSERT_TRUE(write(path("g.zbin"), {e, rx, e}));
    const auto good = bytes(path("g.zbin"));
    // The fixed seed makes every run use the same damage, so a crash in a given round can be
    // repeated.
    std::mt19937 rng(20261228);
    for (int round = 0; round < 300; round++) {
        auto b = good;
        // A third of the rounds cut the file at a random length, possibly to nothing. The others
        // change one to four bytes.
        const int kind = round % 3;
        if (kind == 0) {
            b.resize(rng() % b.size());
        } else {
            const int flips = 1 + static_cast<int>(rng() % 4);
            // The XOR value lies between 1 and 255 and is never 0, so each step really alters the
            // byte it hits.
            for (int k = 0; k < flips; k++) b[rng() % b.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
        }
        put(path("bad.zbin"), b);
        // The scope alternates with every round and the damage with every third, so cuts and
        // changed bytes both meet both scopes: rounds 0 and 3 are cuts, one read by ensemble and
        // one by reaction.
        zkit_fileinfo *fi = open_read(path("bad.zbin"), round % 2 ? READ_REACTION : READ_ENS);
        if (!fi) continue;
        if (fi->fmt == FILE_ZBIN) {
            zkit_ens *back = nullptr;
            // Nothing is expected of the results; the test passes if the process survives. Reading
            // goes on after a failed record unless the end of the file is reached, and the limit
            // of 8 keeps a reader that makes no progress from looping forever.
            for (int k = 0; k < 8; k++) {
                const int ok = ZBnextRecord(fi, nullptr, nullptr, nullptr, &back);
                // Checked whatever the return value was, because a failed read can leave an object
                // behind. One that is part of a reaction goes with the whole reaction.
                if (back) {
                    zkit_reaction *x = back->x ? reinterpret_cast<zkit_reaction *>(back->x->father) : nullptr;
                    if (x) ZBdestroyReaction(x, nullptr);
                    else ZBdestroyEns(back, nullptr);
                    back = nullptr;
                }
                if (!ok && fi->status.eof) break;
            }
        }
        ZBcloseFile(fi, 0);
    }
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyEns(e, nullptr);
}

// A record that fails part-way (a choice holding a value of a type with no
// binary form, written after the connectivity; in one fragment, after
// several, or in the second member of a reaction) leaves the output as it
// was: the records around it read back and nothing of it is left.
TEST_F(ZbinFile, FailedRecordLeavesTheOutputAsBefore) {
    PropDefinitionP def = ZBcreatePropDefinition(ZBPROP("E_ZBIN_UNWRITABLE"), 1, 1, nullptr);
    ASSERT_NE(def, nullptr);
    def->pvtype = P_CHOICE;
    def->pobjclass = P_ENS;
    // The subfield text is parsed into the definition by the call that follows, so it must be set
    // first. It is allotted with the library's own ZBdupString because the definition keeps the
    // pointer.
    def->subfields = ZBdupString("n:int", nullptr);
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(def, nullptr), 1);
    // Gives the ensemble a property that the writer meets only after the connectivity has gone
    // out, so the failure comes when part of the record is already written.
    auto spoil = [&](zkit_ens *e) {
        PropValue v = pv_null;
        // Both parts of the choice come from ZBcalloc, since ZBfreePropValue releases the value at
        // the end.
        v.ch.pv = static_cast<PropValue *>(ZBcalloc(sizeof(PropValue)));
        v.ch.pv->np = e;
        v.ch.cdata = static_cast<ChoiceData *>(ZBcalloc(sizeof(ChoiceData)));
        *v.ch.cdata = {P_NETWORKDATA, def, 0};
        // The choice data points to def, so it counts as one more reference. Without the count,
        // freeing the value could release a definition that is still in use.
        ZBincrPropRefcount(def);
        EXPECT_TRUE(ZBensProp(ZBPROP("E_ZBIN_UNWRITABLE"), e, &v, 1, nullptr, nullptr));
        ZBfreePropValue(&v, P_CHOICE, nullptr, nullptr);
    };
    const std::string chain(3000, 'C');
    // The word "reaction" is a marker and not a SMILES string; it selects the branch that builds a
    // reaction. The trace shows the text length: 3, 3000 or 8.
    for (const char *text : {"CCO", chain.c_str(), "reaction"}) {
        SCOPED_TRACE(std::strlen(text));
        zkit_ens *good = smiles("O"), *after = smiles("N");
        zkit_reaction *rx = nullptr;
        zkit_ens *bad = nullptr;
        if (std::strcmp(text, "reaction") == 0) {
            rx = two_part_reaction();
            ASSERT_EQ(rx->nens, 2u);
            // Only the second member is spoiled. The first has already gone out as a record of its
            // own when the failure comes, and it must be taken back as well.
            spoil(rx->e[1]);
        } else {
            bad = smiles(text);
            ASSERT_NE(bad, nullptr);
            spoil(bad);
        }
        zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->flags |= FI_WRITE;
        ASSERT_TRUE(ZBsetFileFormat(fi, FILE_ZBIN, nullptr));
        ASSERT_TRUE(ZBwriteBinaryFile(fi, good, nullptr));
        const size_t before = fi->stringoutlen;
        // Called for its effect only: the error state is read out before the failing write, so
        // that the number checked after it belongs to that write.
        last_error();
        EXPECT_FALSE(ZBwriteBinaryFile(fi, rx ? static_cast<void *>(rx) : bad, nullptr));
        EXPECT_NE(last_error(), 0);
        // The output length must return to its value before the call, even for the long chain,
        // whose early fragments were complete by then. Writing the next record straight away shows
        // that the stream is usable too.
        EXPECT_EQ(fi->stringoutlen, before);
        ASSERT_TRUE(ZBwriteBinaryFile(fi, after, nullptr));
        const std::vector<unsigned char> image(fi->stringout, fi->stringout + fi->stringoutlen);
        ZBcloseFile(fi, 0);
        EXPECT_EQ(records(image).size(), 2u);
        put(path("f.zbin"), image);
        const auto got = read_all(path("f.zbin"));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[0] == summary(good));
        EXPECT_TRUE(got[1] == summary(after));
        ZBdestroyEns(good, nullptr);
        ZBdestroyEns(after, nullptr);
        if (rx) ZBdestroyReaction(rx, nullptr);
        if (bad) ZBdestroyEns(bad, nullptr);
    }
}

// A record whose own length ends inside its connectivity (the records
// after it whole) fails with a numbered error, and the record after it
// reads.  (a record cut in its second section reads as partial)
TEST_F(ZbinFile, RecordsShorterThanTheirContentFailWithAReadError) {
    zkit_ens *e = smiles("CC(=O)O");
    ASSERT_TRUE(write(path("s.zbin"), {e, e}));
    const auto b = bytes(path("s.zbin"));
    const auto recs = records(b);
    ASSERT_EQ(recs.size(), 2u);
    // The sum equals the file size only if each record has a single header. The offsets used below
    // to replace the first record depend on that.
    ASSERT_EQ(recs[0].size() + 4 + recs[1].size() + 4, b.size());  // one fragment each
    // The connectivity starts at byte 24, after magic and status word. Keeping 28 bytes leaves the
    // atom count without the bond count, while 40 and 60 bytes hold both counts and end further
    // on.
    for (size_t keep : {size_t{28}, size_t{40}, size_t{60}}) {
        SCOPED_TRACE(keep);
        std::vector<unsigned char> cut;
        // The new header states the shortened length, for example 0x8000001C for 28 bytes. The
        // framing is therefore consistent, and only the content is too short for what it
        // announces.
        const uint32_t h = 0x80000000u | static_cast<uint32_t>(keep);
        zbxdr::put_word(&cut, h);
        cut.insert(cut.end(), recs[0].begin(), recs[0].begin() + static_cast<long>(keep));
        cut.insert(cut.end(), b.begin() + static_cast<long>(recs[0].size() + 4), b.end());
        put(path("short.zbin"), cut);
        zkit_fileinfo *fi = open_read(path("short.zbin"));
        ASSERT_NE(fi, nullptr);
        ZBresetError(-1);
        zkit_ens *back = nullptr;
        EXPECT_FALSE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
        EXPECT_TRUE(fi->status.error);
        char text[512] = "";
        EXPECT_NE(ZBgetLastError(0, text, sizeof text), 0);  // (29, or 30 for counts beyond it)
        if (back) ZBdestroyEns(back, nullptr);
        back = nullptr;
        // The second record must read although the first one failed, so the reader has to give up
        // the rest of the bad record and go on from the next header.
        EXPECT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
        if (back) ZBdestroyEns(back, nullptr);
        ZBcloseFile(fi, 0);
    }
    ZBdestroyEns(e, nullptr);
}

// A dataset block whose provenance record names no signature state fails
// with a read error (the stream holds every byte of it).
TEST_F(ZbinFile, DatasetBlockWithABadProvenanceFailsWithAReadError) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ds->author.md5 = ZBdupString("MARKMD5X", nullptr);  // the signature state follows it
    ASSERT_TRUE(write(path("p.zbin"), {ds}));
    auto b = bytes(path("p.zbin"));
    const char mark[] = "MARKMD5X";
    auto at = std::search(b.begin(), b.end(), mark, mark + 8);
    ASSERT_NE(at, b.end());
    // The mark has eight characters, a multiple of four, so XDR adds no padding and the state word
    // follows it directly.
    const size_t state = static_cast<size_t>(at - b.begin()) + 8;
    // The value 0 must still be accepted and 99 refused, so the failure is tied to the value and
    // not to the change in the file. Each pass overwrites the same four bytes, so b needs no fresh
    // copy.
    for (uint32_t value : {0u, 99u}) {
        SCOPED_TRACE(value);
        zbxdr::set_word(&b[state], value);
        put(path("bad.zbin"), b);
        zkit_dataset *into = ZBcreateDataset(nullptr, nullptr);
        zkit_ens *holder = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(holder), &into->d, -1, nullptr), 1);
        zkit_fileinfo *fi = open_read(path("bad.zbin"), READ_DATASET);
        ASSERT_NE(fi, nullptr);
        ZBresetError(-1);
        const int r = ZBreadBinaryFile(fi, holder, nullptr);
        EXPECT_EQ(r, value == 0 ? 1 : 0);
        if (value) {
            EXPECT_TRUE(fi->status.error);
            EXPECT_EQ(last_error(), 29);
        }
        ZBcloseFile(fi, 0);
        ZBdestroyDataset(into, nullptr);
    }
    ZBdestroyDataset(ds, nullptr);
}
