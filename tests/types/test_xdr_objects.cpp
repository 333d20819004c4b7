// XDR transport of whole ensembles, reactions and datasets, and of the
// structure, reaction and dataset values.
#include <gtest/gtest.h>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_molbuild.h"
#include "zb_propslots.h"
#include "zb_xdrbytes.h"

namespace {

using zbmol::A_ELEMENT;
using zbmol::A_FORMAL_CHARGE;

// Ethanol with its hydrogens; with a charge the hydroxyl oxygen carries it.
zkit_ens *ethanol(int charge = 0) {
    zbmol::Mol m;
    int c1 = m.atom(6), c2 = m.atom(6), o = m.atom(8, charge);
    m.bond(c1, c2);
    m.bond(c2, o);
    m.hydrogens(c1, 3);
    m.hydrogens(c2, 2);
    if (!charge) m.hydrogens(o, 1);
    zkit_ens *e = m.ens;
    m.ens = nullptr;
    return e;
}

// The atoms (element and charge) and bonds (atom positions) of an ensemble.
std::string summary(zkit_ens *ens) {
    PropAccess el, ch;
    ZBinitPac(&el, nullptr);
    ZBinitPac(&ch, nullptr);
    if (!ZBneed(ZBPROP(A_ELEMENT), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &el) ||
        !ZBneed(ZBPROP(A_FORMAL_CHARGE), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &ch))
        return "<no values>";
    std::map<const void *, int> pos;
    std::string s;
    int i = 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next, i++) {
        pos[a] = i;
        s += std::to_string(a->pval[el.slot].l) + "/" + std::to_string(a->pval[ch.slot].l) + " ";
    }
    s += "|";
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        s += " " + std::to_string(pos[b->atoms[0]]) + "-" + std::to_string(pos[b->atoms[1]]);
    }
    return s;
}

template <typename F>
std::vector<char> encode_with(F f) {
    std::vector<char> buf(1 << 20);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(f(&x));
    buf.resize(xdr_getpos(&x));
    return buf;
}

template <typename F>
bool decode_with(std::vector<char> bytes, F f) {
    XDR x = {};
    xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    return f(&x);
}

}  // namespace

TEST(ObjectXdr, EnsembleRoundTrip) {
    zbmol::start();
    zkit_ens *e = ethanol(-1);
    std::string want = summary(e);
    EXPECT_EQ(want, "6/0 6/0 8/-1 1/0 1/0 1/0 1/0 1/0 | 0-1 1-2 0-3 0-4 0-5 1-6 1-7");
    auto bytes = encode_with([&](XDR *x) { return xdr_ens(x, &e); });
    zkit_ens *back = nullptr;
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_ens(x, &back); }));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->a.n, 8u);
    EXPECT_EQ(back->b.n, 7u);
    EXPECT_EQ(summary(back), want);
    // Decoding into an existing ensemble empties it first.
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_ens(x, &back); }));
    EXPECT_EQ(back->a.n, 8u);
    XDR fr = {};
    fr.x_op = XDR_FREE;
    EXPECT_EQ(xdr_ens(&fr, &back), 1);
    EXPECT_EQ(back, nullptr);
    // A truncated stream destroys what was being read.
    bytes.resize(bytes.size() / 2);
    EXPECT_FALSE(decode_with(bytes, [&](XDR *x) { return xdr_ens(x, &back); }));
    EXPECT_EQ(back, nullptr);
    ZBdestroyEns(e, nullptr);
}

TEST(ObjectXdr, ReactionOfTwoEnsembles) {
    zbmol::start();
    zkit_reaction *rx = ZBcreateReaction(0, 1, nullptr, nullptr);
    zkit_ens *parts[2] = {ethanol(), ethanol(-1)};
    std::string want[2] = {summary(parts[0]), summary(parts[1])};
    for (zkit_ens *p : parts) ASSERT_NE(ZBlinkEnsToReaction(p, &rx->x, nullptr, nullptr), nullptr);
    auto bytes = encode_with([&](XDR *x) { return xdr_reaction(x, &rx); });
    zkit_reaction *back = nullptr;
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_reaction(x, &back); }));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->nens, 2u);
    for (int i = 0; i < 2; i++) EXPECT_EQ(summary(back->e[i]), want[i]);
    // A stream that ends inside the second ensemble fails and leaves nothing.
    bytes.resize(bytes.size() - 40);
    zkit_reaction *cut = nullptr;
    EXPECT_FALSE(decode_with(bytes, [&](XDR *x) { return xdr_reaction(x, &cut); }));
    EXPECT_EQ(cut, nullptr);
    ZBdestroyReaction(back, nullptr);
    ZBdestroyReaction(rx, nullptr);
}

// A dataset's size and insertion controls read from a stream must name a
// control: another word fails the dataset, which is not kept.
TEST(ObjectXdr, DatasetControlsFromAStreamAreChecked) {
    zbmol::start();
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    ds->maxsize = 0x1234567;  // marks where the control words are
    auto bytes = encode_with([&](XDR *x) { return xdr_dataset(x, &ds); });
    ZBdestroyDataset(ds, nullptr);
    const char mark[] = {0x01, 0x23, 0x45, 0x67};
    auto at = std::search(bytes.begin(), bytes.end(), mark, mark + 4);
    ASSERT_NE(at, bytes.end());
    const size_t size_word = size_t(at - bytes.begin()) + 16, insert_word = size_word + 4;
    const struct {
        size_t word;
        int32_t value;
        bool ok;
    } cases[] = {{size_word, 6, false},   {size_word, -2, false},   {insert_word, 13, false},
                 {insert_word, -2, false}, {size_word, 3, true},    {size_word, -1, true},
                 {insert_word, 12, true},  {insert_word, -1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.word) + " " + std::to_string(c.value));
        std::vector<char> patched = bytes;
        const uint32_t w = static_cast<uint32_t>(c.value);
        for (int k = 0; k < 4; k++) patched[c.word + k] = static_cast<char>(w >> (24 - 8 * k));
        zkit_dataset *back = nullptr;
        EXPECT_EQ(decode_with(patched, [&](XDR *x) { return xdr_dataset(x, &back); }), c.ok);
        EXPECT_EQ(back != nullptr, c.ok);
        if (back) {
            EXPECT_EQ(c.word == size_word ? int(back->sizecontrol) : int(back->insertcontrol), c.value);
            ZBdestroyDataset(back, nullptr);
        }
    }
}

TEST(ObjectXdr, DatasetOfThreeEnsembles) {
    zbmol::start();
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    std::vector<std::string> want;
    for (int charge : {0, -1, 0}) {
        zkit_ens *e = ethanol(charge);
        want.push_back(summary(e));
        ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &ds->d, -1, nullptr), 1);
    }
    ds->maxsize = 77;
    auto bytes = encode_with([&](XDR *x) { return xdr_dataset(x, &ds); });
    zkit_dataset *back = nullptr;
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_dataset(x, &back); }));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->d.n, 3u);
    EXPECT_EQ(back->maxsize, 77);
    size_t i = 0;
    for (zkit_chemobj *o = back->d.first; o; o = o->next, i++)
        EXPECT_EQ(summary(reinterpret_cast<zkit_ens *>(o)), want[i]);
    ZBdestroyDataset(back, nullptr);
    ZBdestroyDataset(ds, nullptr);
}

// A reaction's or dataset's own property data that fails after its basic
// section (here a property this process does not know) is a partial read:
// the object is kept, with its members, and marked partial (status 4), as
// the native file and image readers keep it.
TEST(ObjectXdr, PartialOwnDataKeepsTheObject) {
    zbmol::start();
    zkit_reaction *rx = ZBcreateReaction(0, 1, nullptr, nullptr);
    ASSERT_NE(ZBlinkEnsToReaction(ethanol(), &rx->x, nullptr, nullptr), nullptr);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(ethanol()), &ds->d, -1, nullptr), 1);
    const std::vector<char> streams[] = {encode_with([&](XDR *x) { return xdr_reaction(x, &rx); }),
                                         encode_with([&](XDR *x) { return xdr_dataset(x, &ds); })};
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyDataset(ds, nullptr);
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k ? "dataset" : "reaction");
        std::vector<char> bytes = streams[k];
        // The mark that closes the second section becomes a slot of an
        // unknown property.
        const char end[] = {0, 0, 0, 1, 2, 0, 0, 0};
        ASSERT_GE(bytes.size(), 8u);
        ASSERT_TRUE(std::equal(end, end + 8, bytes.end() - 8));
        bytes.resize(bytes.size() - 8);
        zbxdr::put_string(&bytes, k ? "D_XDRTEST_UNKNOWN" : "R_XDRTEST_UNKNOWN");
        zbxdr::put_word(&bytes, 0);
        if (k == 0) {
            zkit_reaction *back = nullptr;
            EXPECT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_reaction(x, &back); }));
            EXPECT_NE(back, nullptr);
            if (back) {
                EXPECT_EQ(back->nens, 1u);
                EXPECT_NE(back->status & 0x4, 0u);
                ZBdestroyReaction(back, nullptr);
            }
        } else {
            zkit_dataset *back = nullptr;
            EXPECT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_dataset(x, &back); }));
            EXPECT_NE(back, nullptr);
            if (back) {
                EXPECT_EQ(back->d.n, 1u);
                EXPECT_NE(back->status & 0x4, 0u);
                ZBdestroyDataset(back, nullptr);
            }
        }
        // Cut inside the basic section, the stream still fails the object.
        const std::vector<char> whole = streams[k];
        std::vector<char> cut(whole.begin(), whole.end() - 12);
        cut.resize(cut.size() - cut.size() % 4);
        if (k == 0) {
            zkit_reaction *back = nullptr;
            EXPECT_FALSE(decode_with(cut, [&](XDR *x) { return xdr_reaction(x, &back); }));
            EXPECT_EQ(back, nullptr);
        }
    }
}

// The value codecs: a NULL flag for structures and reactions, always
// written and always read.
TEST(ObjectXdr, StructureValuesCarryTheirNullFlag) {
    zbmol::start();
    PropValue v = pv_null;
    auto none = encode_with([&](XDR *x) { return pvtab[P_STRUCTURE].xdr(x, &v, nullptr); });
    ASSERT_EQ(none.size(), 4u);
    EXPECT_EQ(none[3], 1);
    PropValue back = pv_null;
    ASSERT_TRUE(decode_with(none, [&](XDR *x) { return pvtab[P_STRUCTURE].xdr(x, &back, nullptr); }));
    EXPECT_EQ(back.ep, nullptr);

    v.ep = ethanol();
    auto bytes = encode_with([&](XDR *x) { return pvtab[P_SUBSTRUCTURE].xdr(x, &v, nullptr); });
    EXPECT_EQ(bytes[3], 0);
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return pvtab[P_STRUCTURE].xdr(x, &back, nullptr); }));
    ASSERT_NE(back.ep, nullptr);
    EXPECT_EQ(summary(back.ep), summary(v.ep));
    EXPECT_EQ(pvtab[P_STRUCTURE].comparison(&v, &back, 0, 0, 0, 0), 0);
    XDR fr = {};
    fr.x_op = XDR_FREE;
    EXPECT_EQ(pvtab[P_STRUCTURE].xdr(&fr, &back, nullptr), 1);
    EXPECT_EQ(back.ep, nullptr);
    ZBdestroyEns(v.ep, nullptr);

    // A dataset value has no NULL flag: an empty cell does not encode.
    PropValue d = pv_null;
    std::vector<char> buf(64);
    XDR x = {};
    xdrmem_create(&x, buf.data(), 64, XDR_ENCODE);
    EXPECT_EQ(pvtab[P_DATASETDATA].xdr(&x, &d, nullptr), 0);
    // An empty tree is its kind and the empty flag.
    EXPECT_EQ(pvtab[P_TREE].xdr(&x, &d, nullptr), 1);
}

// Streams of format version 15 and older carry no NULL flag before a
// structure or reaction value: under such a decoding state the object
// follows at once; later versions, and streams without a state, have the
// flag.  (An empty ensemble without property slots reads alike in every
// version.)
TEST(ObjectXdr, StructureValuesOfOldStreamsHaveNoFlag) {
    zbmol::start();
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    // Its connectivity, then the two section marks without slots.
    std::vector<char> old = encode_with([&](XDR *x) { return ZBwriteBinConnectivity(x, empty); });
    ZBdestroyEns(empty, nullptr);
    ASSERT_FALSE(old.empty());
    for (const char *mark : {"\1", "\2"}) zbxdr::put_string(&old, mark);
    std::vector<char> flagged;
    zbxdr::put_word(&flagged, 0);
    flagged.insert(flagged.end(), old.begin(), old.end());
    const struct {
        const char *what;
        int version;  // 0: no decoding state
        const std::vector<char> *bytes;
    } cases[] = {{"version 15", 15, &old}, {"version 12", 12, &old},
                 {"version 16", 16, &flagged}, {"no state", 0, &flagged}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZBXdrValueState state{nullptr, nullptr, c.version};
        PropValue back = pv_null;
        EXPECT_TRUE(decode_with(*c.bytes, [&](XDR *x) {
            if (c.version) x->x_public = reinterpret_cast<caddr_t>(&state);
            return pvtab[P_STRUCTURE].xdr(x, &back, nullptr) != 0;
        }));
        EXPECT_NE(back.ep, nullptr);
        XDR fr = {};
        fr.x_op = XDR_FREE;
        EXPECT_EQ(pvtab[P_STRUCTURE].xdr(&fr, &back, nullptr), 1);
    }
    // A reaction value the same: an empty reaction is its end word and
    // the two section marks.
    std::vector<char> rold;
    zbxdr::put_word(&rold, 0x401);
    for (const char *mark : {"\1", "\2"}) zbxdr::put_string(&rold, mark);
    std::vector<char> rflagged;
    zbxdr::put_word(&rflagged, 0);
    rflagged.insert(rflagged.end(), rold.begin(), rold.end());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("reaction, ") + c.what);
        ZBXdrValueState state{nullptr, nullptr, c.version};
        PropValue back = pv_null;
        EXPECT_TRUE(decode_with(c.bytes == &old ? rold : rflagged, [&](XDR *x) {
            if (c.version) x->x_public = reinterpret_cast<caddr_t>(&state);
            return pvtab[P_REACTIONDATA].xdr(x, &back, nullptr) != 0;
        }));
        EXPECT_NE(back.xp, nullptr);
        XDR fr = {};
        fr.x_op = XDR_FREE;
        EXPECT_EQ(pvtab[P_REACTIONDATA].xdr(&fr, &back, nullptr), 1);
    }
}

// Property values of types beyond numbers and texts travel in their value
// codecs, inside the ensemble's property data.
TEST(ObjectXdr, PropertyValuesTravelInTheirCodecs) {
    zbmol::start();
    PropDefinitionP d = ZBcreatePropDefinition(ZBPROP("E_XDRTEST_IVEC"), 2, 0, nullptr);
    ASSERT_NE(d, nullptr);
    d->pvtype = P_INTVEC;
    zkit_ens *e = ethanol();
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(ZBPROP("E_XDRTEST_IVEC"), e, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    ASSERT_GE(pac.slot, 0);
    PropValue &cell = e->pval[pac.slot];
    ZBfreePropValue(&cell, P_INTVEC, nullptr, nullptr);
    cell.iv.size = 3;
    cell.iv.elements = static_cast<int32_t *>(ZBmalloc(3 * sizeof(int32_t)));
    for (int i = 0; i < 3; i++) cell.iv.elements[i] = 10 * (i + 1);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);

    auto bytes = encode_with([&](XDR *x) { return xdr_ens(x, &e); });
    zkit_ens *back = nullptr;
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_ens(x, &back); }));
    ASSERT_NE(back, nullptr);
    PropAccess got;
    ZBinitPac(&got, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("E_XDRTEST_IVEC"), reinterpret_cast<zkit_majorobj *>(back), 0,
                       nullptr, &got));
    const PropValue &v = back->pval[got.slot];
    ASSERT_EQ(v.iv.size, 3u);
    EXPECT_EQ(v.iv.elements[2], 30);
    for (zkit_ens *x : {e, back}) {
        zbtest_release_slots(&x->e);
        ZBdestroyEns(x, nullptr);
    }
}

// Datasets hold datasets, four bytes a level: a stream nested as files
// hold it reads, a deeper one fails the dataset (none is left) instead of
// reading down the stack.
TEST(ObjectXdr, NestedDatasetsFromAStreamAreBounded) {
    zbmol::start();
    auto chain = [](int depth) {
        zkit_dataset *top = ZBcreateDataset(nullptr, nullptr), *at = top;
        for (int i = 1; i < depth; i++) {
            zkit_dataset *d = ZBcreateDataset(nullptr, nullptr);
            EXPECT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(d), &at->d, -1, nullptr), 1);
            at = d;
        }
        auto bytes = encode_with([&](XDR *x) { return xdr_dataset(x, &top); });
        ZBdestroyDataset(top, nullptr);
        return bytes;
    };
    for (int depth : {2, 100}) {
        zkit_dataset *back = nullptr;
        EXPECT_TRUE(decode_with(chain(depth), [&](XDR *x) { return xdr_dataset(x, &back); }))
            << depth;
        ASSERT_NE(back, nullptr);
        int levels = 1;
        for (zkit_dataset *d = back; d->d.first; d = reinterpret_cast<zkit_dataset *>(d->d.first))
            levels++;
        EXPECT_EQ(levels, depth);
        ZBdestroyDataset(back, nullptr);
    }
    for (int depth : {1000, 1000000}) {
        std::vector<char> words;
        for (int i = 0; i < depth; i++) words.insert(words.end(), {0, 0, 0x20, 0x02});
        zkit_dataset *back = nullptr;
        EXPECT_FALSE(decode_with(words, [&](XDR *x) { return xdr_dataset(x, &back); })) << depth;
        EXPECT_EQ(back, nullptr) << depth;
    }
}

// A reaction's members keep their roles across the stream: each member's
// flag word carries its role bit, and the decoder gives the role back.
TEST(ObjectXdr, ReactionMembersKeepTheirRoles) {
    zbmol::start();
    zkit_reaction *rx = ZBcreateReaction(0, 1, nullptr, nullptr);
    const int16_t roles[] = {1, 2, 4, 0};
    for (int16_t role : roles) {
        zkit_ens *e = ethanol();
        e->reaction = role;
        ASSERT_NE(ZBlinkEnsToReaction(e, &rx->x, nullptr, nullptr), nullptr);
    }
    auto bytes = encode_with([&](XDR *x) { return xdr_reaction(x, &rx); });
    // The first member's flag word: its role bit with the member bit.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[3], 0x5);
    zkit_reaction *back = nullptr;
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_reaction(x, &back); }));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->nens, 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(back->e[i]->reaction, roles[i]) << i;
    ZBdestroyReaction(back, nullptr);
    ZBdestroyReaction(rx, nullptr);
}

// A dataset's own values travel after its control fields, as a
// reaction's do after its members.
TEST(ObjectXdr, DatasetOwnValuesTravel) {
    zbmol::start();
    ASSERT_NE(zbtest_def("D_XDRTEST_COUNT", P_DATASET, P_INT, "0"), nullptr);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(ethanol()), &ds->d, -1, nullptr), 1);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachProp(ZBPROP("D_XDRTEST_COUNT"), ds, ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                             nullptr, &pac));
    reinterpret_cast<zkit_chemobj *>(ds)->pval[pac.slot].l = 4711;
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    auto bytes = encode_with([&](XDR *x) { return xdr_dataset(x, &ds); });
    zkit_dataset *back = nullptr;
    ASSERT_TRUE(decode_with(bytes, [&](XDR *x) { return xdr_dataset(x, &back); }));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->d.n, 1u);
    PropAccess got;
    ZBinitPac(&got, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("D_XDRTEST_COUNT"), reinterpret_cast<zkit_majorobj *>(back),
                            nullptr, &got));
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(back)->pval[got.slot].l, 4711);
    ZBdestroyDataset(back, nullptr);
    ZBdestroyDataset(ds, nullptr);
}
