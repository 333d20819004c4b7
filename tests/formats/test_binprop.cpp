// Property slots on XDR memory streams: the status word, type codes,
// terminators, filter bytes, name resolution, round trips and corruption.
#include <gtest/gtest.h>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zb_molbuild.h"
#include "zb_propslots.h"
#include "zb_smilesfix.h"
#include "zkit_filefmt.h"
#include "zorbek.h"

namespace {

using Bytes = std::vector<char>;

// Runs f on an encoding XDR stream over memory and returns the bytes it wrote. A false result from
// f is recorded as a test failure, but the bytes written up to then still come back, so callers
// need no failure path of their own.
template <typename F>
Bytes encode(F f) {
    // One MiB is the upper limit of an image: the memory stream doesn't grow, so a write past the
    // end makes f return false.
    Bytes buf(1 << 20);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(f(&x));
    // The stream position after f is the count of bytes written; cutting the buffer there lets
    // tests index from the end of the image.
    buf.resize(xdr_getpos(&x));
    return buf;
}

// Decoding stream together with the bytes it reads. The stream holds pointers into b, so a Reader
// is built where it is used and must live as long as the stream is read; a copy's stream would
// still point into the buffer of the Reader it was copied from.
struct Reader {
    Bytes b;
    XDR x = {};
    explicit Reader(Bytes bytes) : b(std::move(bytes)) {
        // An empty image gives a stream of length 0, on which the first read fails; the truncation
        // loop in EnsembleRoundTrip starts with this case.
        xdrmem_create(&x, b.empty() ? nullptr : b.data(), static_cast<u_int>(b.size()), XDR_DECODE);
    }
};

// Builds XDR images by hand, so that expected bytes and malformed input do not depend on the
// writer under test. Both methods return the object for chaining and leave the size a multiple of
// four.
struct Words {
    Bytes b;
    Words &w(uint32_t v) {
        // XDR words are big endian: on a little endian host the value 5 would otherwise be stored
        // as 05 00 00 00 instead of 00 00 00 05.
        uint32_t u = htonl(v);
        b.insert(b.end(), reinterpret_cast<char *>(&u), reinterpret_cast<char *>(&u) + 4);
        return *this;
    }
    // An XDR string: a length word, the characters, then zero bytes up to the next multiple of
    // four. "P_INT" becomes 00 00 00 05, five characters and three zeros, 12 bytes in all; the
    // length word counts neither padding nor itself.
    Words &s(const std::string &t) {
        w(static_cast<uint32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        while (b.size() % 4) b.push_back(0);
        return *this;
    }
};

// Renders bytes as two-digit groups with blanks between them, so that a failed comparison shows
// the differing word directly.
std::string hex(const Bytes &b) {
    std::string s;
    char buf[4];
    for (char c : b) {
        // Without the cast to unsigned char a byte such as 0xa0 would be sign-extended where char
        // is signed and print as ffffffa0. The four characters of buf are two digits, the blank
        // and the terminating null.
        std::snprintf(buf, sizeof buf, "%02x ", static_cast<unsigned char>(c));
        s += buf;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// Returns the code of the last library error and, if asked, its text. Tests that expect code 0
// call ZBresetError first, so that an error left by an earlier step is not taken for one of the
// call under test.
int last_error(std::string *text = nullptr) {
    char buf[512] = {0};
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

// Finds the first descriptor of a property in a list. A property of width 3 takes three
// neighbouring descriptors with nthofset 0, 1 and 2; the later ones are passed over, so the result
// is the start of the run. Gives -1 if the property is absent or the list has no descriptors.
int slot_of(zkit_control *l, PropDefinitionP ps) {
    for (int i = 0; l->propdesc && i < static_cast<int>(l->status.pvslot_alloc); i++)
        if (l->propdesc[i].ps == ps && !l->propdesc[i].status.nthofset) return i;
    return -1;
}

// The written slots of a list compared value by value with another list.
void expect_same_slots(zkit_control *want, zkit_control *got) {
    for (int i = 0; want->propdesc && i < static_cast<int>(want->status.pvslot_alloc); i++) {
        zkit_propdesc &d = want->propdesc[i];
        // Empty descriptors, slots without the valid bit and the later columns of a wide slot are
        // skipped; the columns are compared below through the width of the first one.
        if (!d.ps || !d.status.valid || d.status.nthofset) continue;
        // The same property may sit at a different index in the list that was read, so it is
        // looked up by its definition, and i and j are kept apart from here on.
        int j = slot_of(got, d.ps);
        // A failed ASSERT leaves this helper only; the calling test goes on with its next
        // statement.
        ASSERT_GE(j, 0) << d.ps->author.itemname;
        zkit_propdesc &e = got->propdesc[j];
        EXPECT_EQ(e.status.valid, d.status.valid);
        EXPECT_EQ(e.status.minvalid, d.status.minvalid) << d.ps->author.itemname;
        EXPECT_EQ(e.status.origin, d.status.origin);
        // keyvalid is cleared by the status codec, so it must be 0 here even if the writer's
        // descriptor had it set.
        EXPECT_EQ(e.status.keyvalid, 0u);
        const int type = d.ps->pvtype;
        if (d.status.minvalid) {
            EXPECT_EQ(ZBcomparePropValues(&d.minv, &e.minv, type, 0, 0, 0, 0, nullptr), 0);
        }
        // A definition with a width of 0 or less is treated as one value per object.
        int width = d.ps->pslotwidth > 0 ? d.ps->pslotwidth : 1;
        zkit_chemobj *o = want->first, *p = got->first;
        for (; o && p; o = o->next, p = p->next) {
            for (int k = 0; k < width; k++) {
                // Just the low three bits of the ok byte are compared, and they must match for
                // values that were not stored too. The values themselves are compared when all
                // three bits are set, since with any other filter no value travels.
                EXPECT_EQ(o->ok[i + k] & 7, p->ok[j + k] & 7) << d.ps->author.itemname;
                if ((o->ok[i + k] & 7) == 7) {
                    EXPECT_EQ(ZBcomparePropValues(&o->pval[i + k], &p->pval[j + k], type, 0, 0, 0,
                                                  0, nullptr),
                              0)
                        << d.ps->author.itemname;
                }
            }
            // For an ensemble property the comparison ends with the first object and does not
            // follow its next pointer.
            if (want->typedata->pobjclass == P_ENS) break;
        }
    }
}

// Writes a whole image in the order read_all expects: connectivity, then property sections 1 and
// 2. The && chain stops at the first writer that fails, and encode then reports the failure.
Bytes write_all(zkit_ens *e, int force = 1) {
    return encode([&](XDR *x) {
        return ZBwriteBinConnectivity(x, e) && ZBwriteBinProperties(x, e, 1, force, nullptr) &&
               ZBwriteBinProperties(x, e, 2, force, nullptr);
    });
}

// Reads an image made by write_all into a new ensemble. Returns 0 if the connectivity fails,
// otherwise the result of ZBreadBinProps: 1 for a complete read, 0 for a failure in the first
// section, -3 for one in the second. The ensemble is handed out before anything is read, so the
// caller has to destroy it after a failure as well.
int read_all(const Bytes &b, zkit_ens **out, int version = 19) {
    zbmol::start();
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    *out = e;
    Reader r(b);
    // Connectivity comes first because property slots carry no object count: the reader takes one
    // filter word for each object already in the list.
    if (!ZBreadBinConnectivity(&r.x, e, nullptr)) return 0;
    return ZBreadBinProps(&r.x, reinterpret_cast<zkit_majorobj *>(e), 0, version, nullptr,
                          e->context, nullptr);
}

PropDefinitionP def(const char *name) { return ZBgetPropDefinition(ZBPROP(name), 0x2); }

}  // namespace

TEST(BinProps, NoWrittenSlotsGivesTwoTerminators) {
    zbmol::start();
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    Bytes b = encode([&](XDR *x) {
        return ZBwriteBinProperties(x, e, 1, 0, nullptr) && ZBwriteBinProperties(x, e, 2, 0, nullptr);
    });
    // A terminator has the form of a slot name: length 1, one byte holding the section number,
    // three bytes of padding. The reader therefore meets it where the next name would start.
    EXPECT_EQ(hex(b), "00 00 00 01 01 00 00 00 00 00 00 01 02 00 00 00");
    Reader r(b);
    // With 1 as the third argument the read ends at the terminator of section 1, after 8 of the 16
    // bytes; the other tests pass 0 to go through both sections.
    EXPECT_EQ(ZBreadBinProps(&r.x, reinterpret_cast<zkit_majorobj *>(e), 1, 19, nullptr, nullptr,
                             nullptr),
              1);
    EXPECT_EQ(xdr_getpos(&r.x), 8u);  // only the basic section was read
    ZBdestroyEns(e, nullptr);
}

// Checks the 32-bit status word against fixed bit positions. 0xA0000000 is bit 31 for valid and
// bit 29 for minvalid. The three flavor bits appear in reverse order on the wire: 1 is stored as
// 4, and 4 as 1. Changing the order of fields in the status structure without adapting the codec
// would show up here.
TEST(BinProps, StatusWord) {
    struct Case {
        const char *what;
        void (*set)(zkit_propdesc &);
        uint32_t wire;
    };
    const Case cases[] = {
        {"valid and minvalid", [](zkit_propdesc &d) { d.status.valid = d.status.minvalid = 1; },
         0xA0000000u},
        {"nthofset 3", [](zkit_propdesc &d) { d.status.nthofset = 3; }, 3u << 12},
        {"flavor 1", [](zkit_propdesc &d) { d.status.flavor = 1; }, 0x4u},
        {"flavor 4", [](zkit_propdesc &d) { d.status.flavor = 4; }, 0x1u},
        {"origin 1", [](zkit_propdesc &d) { d.status.origin = 1; }, 1u << 22},
        {"wmode 1, autoupd", [](zkit_propdesc &d) { d.status.wmode = 1; d.status.autoupd = 1; },
         (1u << 18) | (1u << 17)},
        {"virtual", [](zkit_propdesc &d) { d.status.virtualprop = 1; }, 0x8u},
        {"locked, filewrite, keyvalid", [](zkit_propdesc &d) {
             // These three flags have meaning only in the running process, so a descriptor with
             // nothing else set has to give a zero word.
             d.status.locked = d.status.filewrite = d.status.keyvalid = 1;
         }, 0u},
    };
    for (const Case &c : cases) {
        zkit_propdesc d;
        // Clearing the whole descriptor first makes sure that the word holds the bits of this case
        // and no stack leftovers.
        std::memset(&d, 0, sizeof d);
        c.set(d);
        uint32_t word = 0;
        // The codec works on a plain 32-bit word, so the bit fields are copied out and back as raw
        // memory instead of field by field.
        std::memcpy(&word, &d.status, sizeof word);
        Bytes b = encode([&](XDR *x) { return xdr_status(x, &word); });
        ASSERT_EQ(b.size(), 4u);
        uint32_t wire = 0;
        std::memcpy(&wire, b.data(), 4);
        EXPECT_EQ(ntohl(wire), c.wire) << c.what;
        Reader r(b);
        // Starting from all ones shows any bit that the decoder fails to overwrite, the three
        // process flags included.
        uint32_t back = 0xffffffffu;
        ASSERT_TRUE(xdr_status(&r.x, &back));
        zkit_propdesc e;
        // Just the status of e is filled; its other members stay uninitialised and must not be
        // read.
        std::memcpy(&e.status, &back, sizeof back);
        EXPECT_EQ(e.status.locked, 0u);
        EXPECT_EQ(e.status.filewrite, 0u);
        EXPECT_EQ(e.status.keyvalid, 0u);
        EXPECT_EQ(e.status.nthofset, d.status.nthofset) << c.what;
        EXPECT_EQ(e.status.flavor, d.status.flavor) << c.what;
    }
}

// A value type is stored as its name, not its number. The test covers a known type, the "no type"
// value -1 and a name that no type has.
TEST(BinProps, ValueTypeCodec) {
    zbmol::start();
    int t = P_INT;
    EXPECT_EQ(hex(encode([&](XDR *x) { return xdr_pvtype(x, &t); })),
              "00 00 00 05 50 5f 49 4e 54 00 00 00");
    // The type -1 is stored as an empty string, a single zero length word, and an empty string is
    // read back as -1 instead of being an error.
    int none = -1;
    Bytes empty = encode([&](XDR *x) { return xdr_pvtype(x, &none); });
    EXPECT_EQ(hex(empty), "00 00 00 00");
    Reader r(empty);
    // Starts at 0 so that the -1 expected below must come from the decoder.
    int back = 0;
    ASSERT_TRUE(xdr_pvtype(&r.x, &back));
    EXPECT_EQ(back, -1);
    // A well-formed string that names no known type has to fail the decoder; the bytes themselves
    // are complete, so the refusal comes from the lookup.
    Reader u(Words().s("P_NO_SUCH_TYPE").b);
    EXPECT_FALSE(xdr_pvtype(&u.x, &back));
}

// Writes an ensemble with computed values, a minimum and maximum, and full metadata, and compares
// what comes back. The same image is then cut short at many lengths and altered by single bits, to
// show that the reader returns one of its known codes and leaves an ensemble that can be
// destroyed.
TEST(BinProps, EnsembleRoundTrip) {
    zbsmi::Smiles s("CC(=O)[O-].[Na+]");
    ASSERT_TRUE(s.ens);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP(zbmol::A_WEIGHT), s.major(), 0, nullptr, &pac));
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP(zbmol::A_ELEMENT), s.major(), 0, nullptr, &el));
    // Gives the slot stored minimum and maximum values, so that the minvalid branch of
    // expect_same_slots has something to compare.
    ASSERT_TRUE(ZBcomputeMinMax(&el));
    zkit_propdesc &d = el.ctl->propdesc[el.slot];
    // Metadata with every field and a key flag that must not reach the wire.
    d.metadata.parameters = ZBdupString("mode=fast", s.ens->context);
    d.metadata.info = ZBdupString("computed", s.ens->context);
    d.metadata.comments = ZBdupString("note", s.ens->context);
    d.metadata.flags = 0x40;
    auto *dim = static_cast<Dimensionality *>(ZBcontextCalloc(sizeof(Dimensionality), s.ens->context));
    // ndim sets the length of both bounds arrays, so it has to match the two elements allocated
    // for each below.
    dim->ndim = 2;
    dim->unit = ZBdupString("nm", s.ens->context);
    dim->lowbounds = static_cast<double *>(ZBcontextCalloc(2 * sizeof(double), s.ens->context));
    dim->highbounds = static_cast<double *>(ZBcontextCalloc(2 * sizeof(double), s.ens->context));
    // One bound is set in each array, at different indexes, and the zeroed allocation supplies the
    // others. Swapped arrays or a shifted index would change one of the two values checked after
    // reading.
    dim->lowbounds[1] = -1.5;
    dim->highbounds[0] = 2.5;
    d.metadata.dim = dim;
    // Set on purpose although it is not stored: expect_same_slots requires it to be 0 in the
    // ensemble that was read.
    d.status.keyvalid = 1;
    Bytes b = write_all(s.ens);
    zkit_ens *r = nullptr;
    ASSERT_EQ(read_all(b, &r), 1);
    expect_same_slots(&s.ens->a, &r->a);
    expect_same_slots(&s.ens->b, &r->b);
    expect_same_slots(&s.ens->e, &r->e);
    int j = slot_of(&r->a, el.ps);
    ASSERT_GE(j, 0);
    const PropMetadata &m = r->a.propdesc[j].metadata;
    EXPECT_STREQ(m.parameters, "mode=fast");
    EXPECT_STREQ(m.info, "computed");
    EXPECT_STREQ(m.comments, "note");
    EXPECT_EQ(m.flags, 0x40u);
    ASSERT_TRUE(m.dim);
    EXPECT_EQ(m.dim->ndim, 2u);
    EXPECT_STREQ(m.dim->unit, "nm");
    ASSERT_TRUE(m.dim->lowbounds && m.dim->highbounds);
    // Exact comparison is right here: -1.5 and 2.5 have exact binary forms, and the XDR double
    // keeps all 64 bits.
    EXPECT_EQ(m.dim->lowbounds[1], -1.5);
    EXPECT_EQ(m.dim->highbounds[0], 2.5);
    ZBdestroyEns(r, nullptr);
    // Every truncation fails, or stops partially inside the second section.
    for (size_t n = 0; n < b.size(); n += 1 + n / 64) {
        // The step 1 + n / 64 tries every length up to 64 and then widens: from 640 the next
        // length is 651. That covers the start of the image densely without reading it once per
        // byte.
        zkit_ens *t = nullptr;
        // A cut in the connectivity or in section 1 gives 0; a cut in section 2 gives -3, with the
        // slots read before it kept. A result of 1 would mean that the missing end went unnoticed.
        int rc = read_all(Bytes(b.begin(), b.begin() + static_cast<long>(n)), &t);
        EXPECT_TRUE(rc == 0 || rc == -3) << n << " " << rc;
        ZBdestroyEns(t, nullptr);
    }
    // The fixed seed gives the same 200 alterations on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; round++) {
        Bytes c = b;
        // Flips one bit of one byte in a fresh copy, so alterations do not add up from round to
        // round.
        c[rng() % c.size()] ^= static_cast<char>(1u << (rng() % 8));
        zkit_ens *t = nullptr;
        int rc = read_all(c, &t);
        // A flipped bit may fall into a plain value and leave the image readable, so 1 is accepted
        // as well. What counts is that the read ends with a known code and the ensemble can be
        // destroyed afterwards.
        EXPECT_TRUE(rc == 0 || rc == 1 || rc == -3);
        ZBdestroyEns(t, nullptr);
    }
}

// Shows what each filter byte means to the reader. 0 leaves the value at zero, 1 stands for the
// property's default, 3 for its magic value, and 7 says that the value itself follows in the
// stream.
TEST(BinProps, FilterBytes) {
    zbsmi::Smiles s("[C][C][C][N]");
    ASSERT_TRUE(s.ens);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP(zbmol::A_FORMAL_CHARGE), s.major(), 0, nullptr, &pac));
    auto atoms = s.atoms();
    const uint8_t bytes[4] = {0x0, 0x1, 0x3, 0x7};
    for (int i = 0; i < 4; i++) {
        atoms[i]->ok[pac.slot] = bytes[i];
        // All four atoms hold 5, so the differences after reading come from the filter bytes
        // alone; the 5 of the first three atoms must be lost.
        atoms[i]->pval[pac.slot].l = 5;
    }
    pac.ctl->propdesc[pac.slot].status.nondefvalid = pac.ctl->propdesc[pac.slot].status.nonmagicvalid = 1;
    Bytes b = encode([&](XDR *x) { return ZBwriteBinChemobjListSlot(x, pac.ctl, pac.slot, 1, nullptr, nullptr); });
    // name, type, width, status, metadata, then the filter words: values follow
    // only the 0x7 byte.
    Bytes tail(b.end() - 24, b.end());
    // Four filter words and one value make 20 bytes: 0, 1, 3, 7, 5. The tail of 24 bytes begins
    // with the word before them, which the comparison leaves out.
    Words want;
    for (uint32_t v : {0u, 1u, 3u, 7u, 5u}) want.w(v);
    EXPECT_EQ(hex(Bytes(tail.begin() + 4, tail.end())), hex(want.b));
    zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
    // The slot was encoded alone, so the receiving ensemble gets its four atoms from a separate
    // connectivity image before the slot is read.
    Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    Reader rc(conn);
    ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
    Reader rs(b);
    ASSERT_EQ(ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 19, nullptr, nullptr, nullptr), 1);
    int j = slot_of(&r->a, pac.ps);
    ASSERT_GE(j, 0);
    PropValue dv = pv_null, mv = pv_null;
    // The expected default is asked from the definition rather than written here as a number, so
    // the check follows the definition.
    ASSERT_TRUE(ZBpropDefault(pac.ps, nullptr, &dv));
    ASSERT_TRUE(ZBpropMagic(pac.ps, nullptr, &mv));
    auto ra = zbsmi::Smiles::list(&r->a);
    EXPECT_EQ(ra[0]->pval[j].l, 0);
    EXPECT_EQ(ra[1]->pval[j].l, dv.l);
    // The magic charge -99 is read as -1, as every stored -99 charge.
    EXPECT_EQ(mv.l, -99);
    EXPECT_EQ(ra[2]->pval[j].l, -1);
    EXPECT_EQ(ra[3]->pval[j].l, 5);
    // The filter byte itself is restored too, so a value filled in from the default can still be
    // told from one that was stored.
    for (int i = 0; i < 4; i++) EXPECT_EQ(ra[i]->ok[j], bytes[i]);
    ZBdestroyEns(r, nullptr);
}

// A one-atom ensemble and a hand-made slot of A_FORMAL_CHARGE-like layout.
Bytes slot_bytes(const std::string &name, int version, uint32_t filter, int32_t value,
                 const char *type = "P_INT", uint32_t width = 1) {
    // Hand-made image of one slot for an ensemble with one object of the property's class: it
    // holds a single filter word, however large the stored width is. The value is one 32-bit word,
    // so filter 7 suits types stored that way, such as P_INT.
    Words w;
    w.s(name);
    // Images before version 18 have no type name and width, and the reader has to take both from
    // the definition. Passing a version to the reader that differs from the one used here would
    // put it out of step.
    if (version >= 18) w.s(type).w(width);
    w.w(0x80000000u).w(0);  // status valid; empty metadata
    w.w(filter);
    // With a filter other than 7 the slot ends after the filter word and the value argument is
    // ignored.
    if (filter == 7) w.w(static_cast<uint32_t>(value));
    return w.b;
}

// Checks how a stored name finds its definition: with a number after "#", in the layout without
// type and width, under a replaced name, and for a name nobody defined, which must give error 44
// in both layouts.
TEST(BinProps, NameResolution) {
    zbsmi::Smiles s("[Na+]");
    ASSERT_TRUE(s.ens);
    struct Case {
        std::string name;
        int version;
        int rc;
        const char *resolved;
        int error;
    };
    const Case cases[] = {
        {"A_FORMAL_CHARGE#12", 19, 1, "A_FORMAL_CHARGE", 0},
        {"A_FORMAL_CHARGE", 17, 1, "A_FORMAL_CHARGE", 0},
        {"A_BAR", 17, 0, nullptr, 44},
        {"A_BAR", 18, 0, nullptr, 44},
    };
    for (const Case &c : cases) {
        // A new ensemble per case keeps a slot attached by one case from being found by the next.
        zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
        Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
        Reader rc(conn);
        ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
        ZBresetError(0);
        // The value -99 is chosen because it is read as -1; finding -1 below shows that the value
        // went through the reader's conversion.
        Reader rs(slot_bytes(c.name, c.version, 7, -99));
        EXPECT_EQ(ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(r), c.version, nullptr,
                                    nullptr, nullptr),
                  c.rc)
            << c.name;
        std::string text;
        EXPECT_EQ(last_error(&text), c.error) << c.name;
        if (c.error == 44) {
            EXPECT_NE(text.find("Property `A_BAR' is unknown"), std::string::npos) << text;
        }
        if (c.resolved) {
            int j = slot_of(&r->a, def(c.resolved));
            ASSERT_GE(j, 0) << c.name;
            EXPECT_EQ(r->a.first->pval[j].l, -1) << "-99 reads as -1";
        }
        ZBdestroyEns(r, nullptr);
    }
    // The lookup may find no such definition, in which case this part is left out rather than
    // failed.
    PropDefinitionP q = def("A_QUERY");
    if (q) {
        zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
        Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
        Reader rc(conn);
        ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
        int t = q->pvtype;
        Words w;
        // The image says A_SEARCHINFO, but the slot is looked for under A_QUERY: the reader maps
        // the older name to the newer one.
        w.s("A_SEARCHINFO");
        // Type and width are taken from the definition itself, so that the name is the one thing
        // in this image that has to be translated.
        Bytes tb = encode([&](XDR *x) { return xdr_pvtype(x, &t); });
        w.b.insert(w.b.end(), tb.begin(), tb.end());
        w.w(static_cast<uint32_t>(q->pslotwidth > 0 ? q->pslotwidth : 1)).w(0x80000000u).w(0).w(0);
        Reader rs(w.b);
        EXPECT_EQ(ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 19, nullptr, nullptr, nullptr), 1);
        // The definition's object class decides which list must have received the slot.
        EXPECT_GE(slot_of(q->pobjclass == P_ATOM ? &r->a : &r->e, q), 0);
        ZBdestroyEns(r, nullptr);
    }
}

// The same unreadable slot gives two results depending on its place: after the terminator of
// section 1 the read counts as partial (-3), before it as failed (0).
TEST(BinProps, SectionTwoFailureIsPartial) {
    zbsmi::Smiles s("[Na+]");
    zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
    Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    Reader rc(conn);
    ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
    // A string of length 1 with the byte 1 is the terminator of section 1, so the section is empty
    // and the bad slot is the first entry of section 2.
    Bytes b = Words().s("\x01").b;
    Bytes bad = slot_bytes("A_BAR", 19, 0, 0);
    b.insert(b.end(), bad.begin(), bad.end());
    Reader rs(b);
    EXPECT_EQ(ZBreadBinProps(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 0, 19, nullptr, nullptr, nullptr), -3);
    Reader early(bad);
    EXPECT_EQ(ZBreadBinProps(&early.x, reinterpret_cast<zkit_majorobj *>(r), 0, 19, nullptr, nullptr, nullptr), 0);
    ZBdestroyEns(r, nullptr);
}

// A registered type without an XDR function must be refused by both the value writer and the value
// reader with error 75, and the text has to name the function that refused.
TEST(BinProps, TypeWithoutCodec) {
    zbmol::start();
    int type = -1;
    // Looks for the first table entry that is in use but has no codec; a free entry would say
    // nothing about registered types.
    for (int t = 0; t < ZB_MAX_VALUE_TYPES && type < 0; t++)
        if (pvtab[t].inuse != PVT_FREE && !pvtab[t].xdr) type = t;
    if (type < 0) GTEST_SKIP() << "every registered type has a codec";
    PropValue v = pv_null;
    std::string text;
    Bytes buf(64);
    XDR x = {};
    xdrmem_create(&x, buf.data(), 64, XDR_ENCODE);
    EXPECT_EQ(ZBwriteBinPropValue(&x, &v, type, nullptr), 0);
    EXPECT_EQ(last_error(&text), 75);
    EXPECT_NE(text.find("ZBwriteBinPropValue"), std::string::npos);
    // The stream is set up again over the same buffer, now for decoding and from position 0.
    xdrmem_create(&x, buf.data(), 64, XDR_DECODE);
    EXPECT_EQ(ZBreadBinPropValue(&x, &v, nullptr, type, 0, 19, nullptr, nullptr), 0);
    EXPECT_EQ(last_error(&text), 75);
    EXPECT_NE(text.find("ZBreadBinPropValue"), std::string::npos);
}

// Feeds metadata in the layout of version 13, which has fields that are no longer kept. They must
// be read and dropped, because the words after them would otherwise be taken for the wrong fields.
TEST(BinProps, LegacyMetadataLayout) {
    zbmol::start();
    Words w;
    w.w(4).w(1234);                       // count, dropped time
    w.s("p").s("i").w(0xffffffffu).w(0xffffffffu).s("c").w(99).w(3);  // texts, time, flags
    w.w(1).s("u");                        // ndim, unit
    // Each bounds array is a count followed by doubles of two words, high word first: 0x3ff00000
    // and 0 are the double 1.0.
    w.w(1).w(0).w(0).w(1).w(0x3ff00000u).w(0);  // bounds {0.0} and {1.0}
    Reader r(w.b);
    PropMetadata md;
    // The structure is initialised first because the decoder fills it in and ZBfreePropMetadata
    // releases its members at the end.
    ZBinitPropMetadata(&md);
    ASSERT_TRUE(xdr_propmetadata(&r.x, &md, 13, nullptr));
    // The decoder must stop exactly at the end. In a real image the filter words follow at once,
    // so one word too many or too few would spoil the rest of the slot.
    EXPECT_EQ(xdr_getpos(&r.x), w.b.size());
    EXPECT_STREQ(md.parameters, "p");
    EXPECT_STREQ(md.info, "i");
    EXPECT_STREQ(md.comments, "c");
    EXPECT_EQ(md.flags, 3u);
    ASSERT_TRUE(md.dim);
    EXPECT_STREQ(md.dim->unit, "u");
    EXPECT_EQ(md.dim->highbounds[0], 1.0);
    ZBfreePropMetadata(&md, nullptr);
}

namespace {

// Makes an atom property with the given type and width, or returns null if it can't be created.
// Type and width are set before anything is attached, since slots are laid out by the width. Tests
// use names of their own because a definition can outlive the test that made it.
PropDefinitionP new_def(const char *name, PropValueType type, int width) {
    PropDefinitionP ps = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
    if (!ps) return nullptr;
    ps->pvtype = type;
    ps->pobjclass = P_ATOM;
    ps->pslotwidth = width;
    return ps;
}

}  // namespace

// A property of width 3 is stored with one filter word per atom, followed by three values, and
// takes three neighbouring slots again when read.
TEST(BinProps, WideSlotCarriesEveryValue) {
    zbsmi::Smiles s("[C][N]");
    ASSERT_TRUE(s.ens);
    PropDefinitionP ps = new_def("A_BCWIDE", P_INT, 3);
    ASSERT_TRUE(ps);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachPropPS(ps, s.major(), 0, nullptr, &pac));
    auto atoms = s.atoms();
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) {
            // Gives 1, 2, 3 on the first atom and 11, 12, 13 on the second, so that a swapped
            // column or atom would be visible.
            atoms[i]->pval[pac.slot + k].l = 10 * i + k + 1;
            atoms[i]->ok[pac.slot + k] = 7;
        }
    zkit_propdesc &d = pac.ctl->propdesc[pac.slot];
    // The flags are set on the first descriptor of the run, the one passed to the writer.
    d.status.valid = d.status.nondefvalid = d.status.nonmagicvalid = 1;
    Bytes b = encode([&](XDR *x) { return ZBwriteBinChemobjListSlot(x, pac.ctl, pac.slot, 1, nullptr, nullptr); });
    Words tail;
    // Eight words: filter 7 and three values for each of the two atoms. A filter per value would
    // give twelve.
    for (uint32_t v : {7u, 1u, 2u, 3u, 7u, 11u, 12u, 13u}) tail.w(v);
    ASSERT_GE(b.size(), tail.b.size());
    EXPECT_EQ(hex(Bytes(b.end() - static_cast<long>(tail.b.size()), b.end())), hex(tail.b));
    zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
    Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    Reader rc(conn);
    ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
    Reader rs(b);
    ASSERT_EQ(ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 19, nullptr, nullptr, nullptr), 1);
    int j = slot_of(&r->a, ps);
    ASSERT_GE(j, 0);
    auto ra = zbsmi::Smiles::list(&r->a);
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(ra[i]->pval[j + k].l, 10 * i + k + 1);
            // The single filter word of an atom has to be spread over all three of its columns.
            EXPECT_EQ(ra[i]->ok[j + k], 7);
            // The descriptors of the run are numbered 0, 1, 2; slot_of relies on this to find the
            // start.
            EXPECT_EQ(r->a.propdesc[j + k].status.nthofset, static_cast<unsigned>(k));
        }
    ZBdestroyEns(r, nullptr);
}

// The writer must refuse a name that, together with its number, is longer than the reader takes.
// It has to do so before the first byte, so that no half-written slot stays in the stream.
TEST(BinProps, OverlongQualifiedNameFailsTheWrite) {
    zbsmi::Smiles s("[C]");
    std::string name = "A_" + std::string(62, 'L');
    PropDefinitionP ps = new_def(name.c_str(), P_INT, 1);
    ASSERT_TRUE(ps);
    ps->author.regid = 123456;  // 64 characters, "#" and six digits: 71
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachPropPS(ps, s.major(), 0, nullptr, &pac));
    zkit_propdesc &d = pac.ctl->propdesc[pac.slot];
    d.status.valid = d.status.nondefvalid = d.status.nonmagicvalid = 1;
    Bytes buf(4096);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    ZBresetError(0);
    EXPECT_EQ(ZBwriteBinChemobjListSlot(&x, pac.ctl, pac.slot, 1, nullptr, nullptr), 0);
    EXPECT_EQ(last_error(), 74);
    // Position 0 shows that the length was checked before the name or anything else was written.
    EXPECT_EQ(xdr_getpos(&x), 0u);
    ps->author.regid = 12;  // 67 characters are readable
    // The stream is started again so that the second write begins in a fresh state, independent of
    // the failed one.
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_EQ(ZBwriteBinChemobjListSlot(&x, pac.ctl, pac.slot, 1, nullptr, nullptr), 1);
    ps->author.regid = 0;
}

// The image holds an integer for a property defined as double. The reader has to decode by the
// stored type and then cast to the type of the definition, which keeps its type because it is in
// use.
TEST(BinProps, StoredTypeIsDecodedAndCast) {
    zbsmi::Smiles s("[Na+]");
    PropDefinitionP ps = new_def("A_BCCAST", P_DOUBLE, 1);
    ASSERT_TRUE(ps);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachPropPS(ps, s.major(), 0, nullptr, &pac));  // referenced now
    ASSERT_GE(ZBgetPropRefcount(ps), 1);
    zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
    Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    Reader rc(conn);
    ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
    Bytes b = slot_bytes("A_BCCAST", 19, 7, 7, "P_INT");
    // This is the terminator of section 2, with none for section 1 before it; the reader accepts
    // it as the end of all data. It is found only if exactly four bytes were taken for the value:
    // decoding it as a double would use up eight and swallow half of the terminator.
    b.insert(b.end(), {0, 0, 0, 1, 2, 0, 0, 0});  // the end of the data follows in step
    Reader rs(b);
    ASSERT_EQ(ZBreadBinProps(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 0, 19, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ps->pvtype, P_DOUBLE);
    int j = slot_of(&r->a, ps);
    ASSERT_GE(j, 0);
    EXPECT_EQ(r->a.first->pval[j].d, 7.0);
    ZBdestroyEns(r, nullptr);
}

// A stored type other than a built-in definition's never replaces it, in use
// or not: the values are cast into the definition's own type.
TEST(BinProps, BuiltInDefinitionKeepsItsType) {
    zbsmi::Smiles s("[Na+]");
    ASSERT_TRUE(s.ens);
    PropDefinitionP ps = def("A_MAPPING");
    ASSERT_TRUE(ps);
    ASSERT_EQ(ps->pvtype, P_INT);
    // Unlike in the previous test nothing holds the definition, so its type has to be kept because
    // it is built in, not because it is in use.
    ASSERT_EQ(ZBgetPropRefcount(ps), 0);  // idle: the case a reference count lets through
    zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
    Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    Reader rc(conn);
    ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
    Words w;  // name, type, width, status, metadata, filter, the value
    w.s("A_MAPPING").s("P_DOUBLE").w(1).w(0x80000000u).w(0).w(7);
    Bytes b = w.b;
    // The bytes 40 1c 00 ... are the exponent for 4 and the fraction 1.75, so 4 * 1.75 = 7.0, a
    // value that casts to an integer without loss.
    b.insert(b.end(), {0x40, 0x1c, 0, 0, 0, 0, 0, 0});  // 7.0 as an XDR double
    b.insert(b.end(), {0, 0, 0, 1, 2, 0, 0, 0});        // the end of the data
    Reader rs(b);
    EXPECT_EQ(ZBreadBinProps(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 0, 19, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ps->pvtype, P_INT);
    int j = slot_of(&r->a, ps);
    ASSERT_GE(j, 0);
    EXPECT_EQ(r->a.first->pval[j].l, 7);
    ZBdestroyEns(r, nullptr);
    // Checked again after the ensemble is gone, since releasing the slot must not change the type
    // either.
    EXPECT_EQ(ps->pvtype, P_INT);
}

// Before version 17 colours were stored as text under the colour names;
// with the old definitions present the text is read through them and
// converted into the colour properties, and the old slots go.
TEST(BinProps, OldColourTextIsConverted) {
    zbsmi::Smiles s("[C][O]");
    ASSERT_TRUE(s.ens);
    // The test has to create this definition itself: the conversion reads the old text through it,
    // so the stored name A_COLOR does not lead straight to the present colour property.
    PropDefinitionP old = new_def("A_COLOR_OLD", P_STRING, 1);
    ASSERT_TRUE(old);
    PropDefinitionP now = def("A_COLOR");
    ASSERT_TRUE(now);
    zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
    Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    Reader rc(conn);
    ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
    Words w;
    // The slot is read as version 16, so no type name and width follow the name; next come the
    // status with the valid bit and empty metadata.
    w.s("A_COLOR").w(0x80000000u).w(0);
    Bytes b = w.b;
    for (const char *text : {"red", "blue"}) {
        // Filter word 7 ahead of each text: both atoms have a stored value.
        b.insert(b.end(), {0, 0, 0, 7});
        PropValue v = pv_null;
        ASSERT_TRUE(ZBsetString(&v.S, text, 0, nullptr));
        Bytes vb = encode([&](XDR *x) { return ZBwriteBinPropValue(x, &v, P_STRING, nullptr); });
        // Encoding leaves the text with v, so it is released here once its bytes are in vb.
        ZBfree(v.S.s);
        b.insert(b.end(), vb.begin(), vb.end());
    }
    Reader rs(b);
    // Clears earlier errors, so that the code and text printed if the read fails belong to this
    // read.
    ZBresetError(0);
    std::string err;
    ASSERT_EQ(ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 16, nullptr, nullptr, nullptr), 1)
        << last_error(&err) << " " << err;
    EXPECT_LT(slot_of(&r->a, old), 0) << "the old slot is removed";
    int j = slot_of(&r->a, now);
    ASSERT_GE(j, 0);
    auto ra = zbsmi::Smiles::list(&r->a);
    for (int i = 0; i < 2; i++) {
        char *text = nullptr;
        PropValue out = pv_null;
        // The colour is cast back to text, which checks the conversion without relying on how a
        // colour value is laid out. The cast allocates the text, and the loop has to free it.
        ASSERT_TRUE(ZBcastPropValue(&ra[i]->pval[j], now->pvtype, now, P_STRING, nullptr, nullptr, &out));
        text = out.S.s;
        ASSERT_TRUE(text);
        EXPECT_STREQ(text, i == 0 ? "red" : "blue");
        ZBfree(text);
    }
    ZBdestroyEns(r, nullptr);
    // Removed only after the ensemble that was read is gone. Left in place, the old definition
    // would send later reads of old colour slots in this process through the conversion too.
    ZBdeletePropDefinition(old, nullptr);
}

// A file record gives the error its record number and keeps the name of
// the property it could not read.
TEST(BinProps, FileRecordNamesTheUnknownProperty) {
    zbsmi::Smiles s("[Na+]");
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    ASSERT_TRUE(fi);
    // This is the record number expected in the error text below.
    fi->status.rc = 12;
    zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
    Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    Reader rc(conn);
    ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
    Reader rs(slot_bytes("A_BAR", 19, 7, 1));
    EXPECT_EQ(ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 19, fi, nullptr, nullptr), 0);
    ASSERT_TRUE(fi->errorprop);
    EXPECT_STREQ(fi->errorprop, "A_BAR");
    std::string text;
    // Two bytes cannot hold the length word of a name, so the read breaks off before any property
    // is known. That gives error 326 with the record number, while the image before it was well
    // formed but named an unknown property.
    Reader cut(Bytes{0, 0});
    ZBresetError(0);
    EXPECT_EQ(ZBreadBinPropSlot(&cut.x, reinterpret_cast<zkit_majorobj *>(r), 19, fi, nullptr, nullptr), 0);
    EXPECT_EQ(last_error(&text), 326);
    EXPECT_NE(text.find("record 12"), std::string::npos) << text;
    ZBdestroyEns(r, nullptr);
    ZBdestroyFileInfo(fi);
}

// Ensemble values of the vector, text and file types come back equal.
TEST(BinProps, VectorValuesRoundTrip) {
    // One ensemble property per value type, written and read as a whole image. The cases include
    // an empty vector, negative numbers, a text with a blank inside an element and a double near
    // the upper end of the range.
    struct Case {
        PropValueType type;
        const char *text;
    };
    const Case cases[] = {
        {P_STRINGVEC, "{a,\"b c\",d}"}, {P_INTVEC, "{1,-2,3}"}, {P_DOUBLEVEC, "{1.5,-2,1e300}"},
        {P_SHORTVEC, "{-1,7}"},         {P_STRING, "text with blanks"}, {P_STRINGVEC, "{}"},
        {P_DISKFILE, "file content"}, {P_MAPFILE, "mapped content"},
    };
    int n = 0;
    for (const Case &c : cases) {
        zbsmi::Smiles s("[Na+]");
        ASSERT_TRUE(s.ens);
        // The running number gives each case a property of its own, E_BCVEC0 to E_BCVEC7, because
        // the type belongs to the definition and differs from case to case.
        const std::string name = "E_BCVEC" + std::to_string(n++);
        PropDefinitionP ps = zbtest_def(name.c_str(), P_ENS, c.type);
        ASSERT_TRUE(ps) << name;
        PropValue v = pv_null;
        if (c.type == P_DISKFILE || c.type == P_MAPFILE)  // a file of this process: content travels
            ASSERT_EQ(ZBsetFileDataFromBlob(&v, ps, static_cast<int64_t>(std::strlen(c.text)), c.text,
                                            s.ens->context, nullptr),
                      1);
        else
            ASSERT_EQ(ZBdecodeSqlString(c.text, ps, 0, s.ens->context, nullptr, &v), 1) << c.text;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_TRUE(ZBattachPropPS(ps, s.major(), 0, nullptr, &pac));
        // The value is put into the slot by plain assignment and v is not released afterwards:
        // from here on the slot holds the allocated content.
        pac.ctl->first->pval[pac.slot] = v;
        pac.ctl->first->ok[pac.slot] = 7;
        zkit_propdesc &d = pac.ctl->propdesc[pac.slot];
        d.status.valid = d.status.nondefvalid = d.status.nonmagicvalid = 1;
        Bytes b = write_all(s.ens);
        zkit_ens *r = nullptr;
        ASSERT_EQ(read_all(b, &r), 1) << c.text;
        int j = slot_of(&r->e, ps);
        ASSERT_GE(j, 0) << c.text;
        EXPECT_EQ(r->e.first->ok[j], 7);
        // Values are compared by content through the library, since strings, vectors and files are
        // held by pointers that differ between the two ensembles.
        EXPECT_EQ(ZBcomparePropValues(&pac.ctl->first->pval[pac.slot], &r->e.first->pval[j], c.type, 0, 0, 0,
                                      0, nullptr),
                  0)
            << c.text;
        ZBdestroyEns(r, nullptr);
    }
}

// A stored width other than the definition's is taken only by a definition
// that is not built in and that nothing references; any other is refused
// with the definition, its references and the slots in use left as they were.
TEST(BinProps, StoredWidthOnlyForAnUnreferencedDefinition) {
    zbsmi::Smiles s("[Na+]");
    ASSERT_TRUE(s.ens);
    ASSERT_TRUE(new_def("A_*BCHELD*", P_INT, 1) && new_def("A_*BCIDLE*", P_INT, 1) &&
                new_def("A_BCIDLE", P_INT, 1));
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // This slot keeps a reference for the whole test, which makes this definition the one that is
    // "in use" in the table.
    ASSERT_TRUE(ZBattachPropPS(def("A_*BCHELD*"), s.major(), 0, nullptr, &pac));
    struct Case {
        const char *name;
        const char *type;  // the definition's
        int rc;
        int width;  // of the definition afterwards
        int error;
    };
    // Each stored width is 2 against a defined width of 1. The stored type equals the
    // definition's, so the width is the one difference the reader can object to.
    const Case cases[] = {
        {"A_FORMAL_CHARGE", "P_BYTE", 0, 1, 217},  // built in
        {"A_*BCHELD*", "P_INT", 0, 1, 217},        // synthetic, in use
        {"A_*BCIDLE*", "P_INT", 1, 2, 0},          // synthetic, not in use
        {"A_BCIDLE", "P_INT", 1, 2, 0},            // made at run time, not in use
    };
    for (const Case &c : cases) {
        PropDefinitionP ps = def(c.name);
        ASSERT_TRUE(ps) << c.name;
        const int refs = ZBgetPropRefcount(ps);
        const int type = ps->pvtype;
        // Captured from before the read until after the ensemble is destroyed, so that a complaint
        // about reference counts on release is caught as well.
        testing::internal::CaptureStderr();
        zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
        Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
        Reader rc(conn);
        ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
        ZBresetError(0);
        // Filter 0 means that no values follow, so the outcome depends on the width alone.
        Reader rs(slot_bytes(c.name, 19, 0, 0, c.type, 2));
        EXPECT_EQ(ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(r), 19, nullptr,
                                    nullptr, nullptr),
                  c.rc)
            << c.name;
        std::string text;
        EXPECT_EQ(last_error(&text), c.error) << c.name;
        if (c.error) {
            EXPECT_NE(text.find("Binary read for property data of type"), std::string::npos) << text;
        }
        EXPECT_EQ(ps->pslotwidth, c.width) << c.name;
        EXPECT_EQ(ps->pvtype, type) << c.name;
        const int j = slot_of(&r->a, ps);
        if (c.rc) {
            ASSERT_GE(j, 0) << c.name;
            EXPECT_EQ(r->a.propdesc[j + 1].ps, ps) << c.name;
            EXPECT_EQ(r->a.propdesc[j + 1].status.nthofset, 1u) << c.name;
            // An idle definition starts at 0 and must stand at 2 now: a slot of width 2 holds one
            // reference for each of its two descriptors.
            EXPECT_EQ(ZBgetPropRefcount(ps), refs + c.width) << c.name;  // one per slot
        } else {
            EXPECT_LT(j, 0) << c.name;
            EXPECT_EQ(ZBgetPropRefcount(ps), refs) << c.name;
        }
        ZBdestroyEns(r, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("panic"), std::string::npos) << err;
        // In all four cases the count has to return to where it started: refused reads must not
        // have taken a reference, and accepted ones must have given back both.
        EXPECT_EQ(ZBgetPropRefcount(ps), refs) << c.name;
    }
}

// Two threads read images of the same definition made at run time, which
// nothing references yet, stored at different widths, at once: the test
// "not referenced" and the width stored with it are one step, so one image
// sets the width and the other, finding the definition in use at another
// width, fails (217); the references come back to none once both
// ensembles are gone, and no count goes wrong.  Every round the two
// threads start their reads together, each on an ensemble made before.
TEST(BinProps, TwoImagesOfAnIdleDefinitionAtDifferentWidthsReadAtOnce) {
    zbsmi::Smiles s("[Na+]");
    ASSERT_TRUE(s.ens);
    const Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    constexpr int kRounds = 3000;
    std::vector<PropDefinitionP> defs;
    std::vector<zkit_ens *> ens[2];
    std::vector<Bytes> images[2];
    // (names and type names of four bytes' multiples: the system's decoder
    // reads the padding of a text into one buffer shared by all threads)
    for (int round = 0; round < kRounds; ++round) {
        char nm[16];
        // The name has 12 characters for every round number up to 2999, and "P_DOUBLE" has 8, so
        // neither text needs padding bytes.
        std::snprintf(nm, sizeof nm, "A_BCRACE%04d", round);
        defs.push_back(new_def(nm, P_DOUBLE, 1));
        ASSERT_TRUE(defs.back());
        for (int i = 0; i < 2; i++) {
            zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
            Reader rc(conn);
            ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
            ens[i].push_back(r);
            // Thread 0 gets the image of width 2 and thread 1 that of width 3, while the
            // definition itself starts at width 1.
            images[i].push_back(slot_bytes(nm, 19, 0, 0, "P_DOUBLE", static_cast<uint32_t>(2 + i)));
        }
    }
    // The value -1 is not a success code, so a round that did not run would be counted as failed.
    // Each thread writes to its own vector, which is not resized while they run.
    std::vector<int> rc[2] = {std::vector<int>(kRounds, -1), std::vector<int>(kRounds, -1)};
    std::atomic<int> arrived[2] = {{-1}, {-1}};
    testing::internal::CaptureStderr();
    auto reader = [&](int i) {
        for (int round = 0; round < kRounds; ++round) {
            // Built before the meeting point, so that copying the image does not add to the time
            // between the start signal and the read.
            Reader rs(images[i][static_cast<size_t>(round)]);
            arrived[i].store(round);
            // Waits until the other thread has reached this round. The test is "less than" and not
            // "unequal" because the other thread may have finished the round and announced the
            // next one before this thread looks.
            while (arrived[1 - i].load() < round) {
            }
            rc[i][static_cast<size_t>(round)] = ZBreadBinPropSlot(
                &rs.x, reinterpret_cast<zkit_majorobj *>(ens[i][static_cast<size_t>(round)]), 19, nullptr, nullptr, nullptr);
        }
    };
    std::thread a(reader, 0), b(reader, 1);
    a.join();
    b.join();
    // Failures are counted over all rounds and checked once at the end, so that a fault that
    // occurs often gives one message with its frequency.
    int both = 0, neither = 0, wrong_width = 0, wrong_refs = 0;
    for (int round = 0; round < kRounds; ++round) {
        const size_t k = static_cast<size_t>(round);
        if (rc[0][k] == 1 && rc[1][k] == 1) ++both;
        if (rc[0][k] != 1 && rc[1][k] != 1) ++neither;
        // The width left in the definition must be that of the image that was accepted: 2 for
        // thread 0, 3 for thread 1.
        for (int i = 0; i < 2; i++)
            if (rc[i][k] == 1 && defs[k]->pslotwidth != 2 + i) ++wrong_width;
        for (int i = 0; i < 2; i++) ZBdestroyEns(ens[i][k], nullptr);
        // Read after both ensembles of the round are destroyed; with either still alive, its slot
        // would account for some references.
        if (ZBgetPropRefcount(defs[k]) != 0) ++wrong_refs;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(both, 0);
    EXPECT_EQ(neither, 0);
    EXPECT_EQ(wrong_width, 0);
    EXPECT_EQ(wrong_refs, 0);
    EXPECT_EQ(err.find("panic"), std::string::npos) << err.substr(0, 400);
}

// A plain attach of a definition made at run time, which nothing
// references yet, and the read of an image that stores it at another width
// (3), at once, each on an ensemble made before: the attach's width and the
// definition's agree whichever comes first (the attach at width 1 and the
// image refused, or the image's width and the attach at it), and the
// references come back to none once both ensembles are gone.  Every round
// the two threads start together.  The attach read the width without the
// lock: in some rounds of the old library it claimed one descriptor while
// the image made the definition three wide (its ensemble's release then
// gave back three references).
TEST(BinProps, APlainAttachBesideAnImageThatWidensTheDefinitionAgreesOnTheWidth) {
    zbsmi::Smiles s("[Na+]");
    ASSERT_TRUE(s.ens);
    const Bytes conn = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    constexpr int kRounds = 4000;
    std::vector<PropDefinitionP> defs;
    std::vector<zkit_ens *> ens[2];
    std::vector<Bytes> images;
    for (int round = 0; round < kRounds; ++round) {
        char nm[16];
        std::snprintf(nm, sizeof nm, "A_BWRACE%04d", round);
        defs.push_back(new_def(nm, P_DOUBLE, 1));
        ASSERT_TRUE(defs.back());
        for (int i = 0; i < 2; i++) {
            zkit_ens *r = ZBcreateEns(0, nullptr, nullptr);
            Reader rc(conn);
            ASSERT_TRUE(ZBreadBinConnectivity(&rc.x, r, nullptr));
            ens[i].push_back(r);
        }
        // Width 3 differs from the defined width 1, so the image goes through only if it comes
        // before the attach.
        images.push_back(slot_bytes(nm, 19, 0, 0, "P_DOUBLE", 3));
    }
    // (delays of both threads that sweep each other's calls, so that the
    // attach meets each step of the image's read in some rounds)
    constexpr int kSweep = 40000;
    // Spins for n turns. The empty asm statement with a memory clobber keeps the compiler from
    // removing a loop that has no other effect.
    auto delay = [](int n) {
        for (int spin = 0; spin < n; spin++) asm volatile("" ::: "memory");
    };
    std::vector<int> attached(kRounds, -1), read(kRounds, -1);
    // Sized before the threads start, so no element moves while a thread fills it; the slots found
    // here are inspected after both have ended.
    std::vector<PropAccess> pacs(kRounds);
    std::atomic<int> arrived[2] = {{-1}, {-1}};
    testing::internal::CaptureStderr();
    std::thread attacher([&] {
        for (int round = 0; round < kRounds; ++round) {
            const size_t k = static_cast<size_t>(round);
            ZBinitPac(&pacs[k], nullptr);
            arrived[0].store(round);
            while (arrived[1].load() < round) {
            }
            // (a sleep in every other round: on a busy machine the two
            // threads may share one processor, and a spin alone would keep
            // the image's read waiting)
            if (round % 2) usleep(static_cast<useconds_t>(round * 37 % 60));
            else delay(round * 37 % kSweep);
            attached[k] = ZBattachPropPS(defs[k], reinterpret_cast<zkit_majorobj *>(ens[0][k]), 0, nullptr, &pacs[k]);
        }
    });
    std::thread imager([&] {
        for (int round = 0; round < kRounds; ++round) {
            const size_t k = static_cast<size_t>(round);
            Reader rs(images[k]);
            arrived[1].store(round);
            while (arrived[0].load() < round) {
            }
            // The factors 53 and 37 make the distance between the two delays drift from round to
            // round. In round 2 the attach waits 74 turns and the image 123; both wrap at kSweep,
            // so either thread can be the later one.
            delay((round * 53 + 17) % kSweep);
            read[k] = ZBreadBinPropSlot(&rs.x, reinterpret_cast<zkit_majorobj *>(ens[1][k]), 19, nullptr, nullptr, nullptr);
        }
    });
    attacher.join();
    imager.join();
    int failed_attach = 0, wrong_run = 0, wrong_refs = 0;
    for (int round = 0; round < kRounds; ++round) {
        const size_t k = static_cast<size_t>(round);
        PropDefinitionP ps = defs[k];
        // After the joins the width is final for this round: 1 if the attach came first, 3 if the
        // image did.
        const int w = ps->pslotwidth;
        // (the image goes through exactly when it came first)
        if (attached[k] != 1) {
            ++failed_attach;
        } else {
            const PropAccess &pac = pacs[k];
            // The bounds are tested first, because the loop below reads w descriptors starting at
            // the slot. The last condition ties the two results together: the image must have been
            // accepted exactly when the definition ended at width 3.
            bool agrees = pac.ctl && pac.slot >= 0 && pac.slot + w <= static_cast<int>(pac.ctl->status.pvslot_alloc) &&
                          (read[k] == 1) == (w == 3);
            // An attach that claimed fewer descriptors than the definition is wide would show here
            // as a foreign or wrongly numbered descriptor in the run.
            for (int j = 0; agrees && j < w; j++)
                agrees = pac.ctl->propdesc[pac.slot + j].ps == ps &&
                         pac.ctl->propdesc[pac.slot + j].status.nthofset == static_cast<unsigned>(j);
            if (!agrees) ++wrong_run;
        }
        for (int i = 0; i < 2; i++) ZBdestroyEns(ens[i][k], nullptr);
        // The references taken by the attach and by an accepted image must all be gone, whichever
        // width won.
        if (ZBgetPropRefcount(ps) != 0) ++wrong_refs;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed_attach, 0);
    EXPECT_EQ(wrong_run, 0);
    EXPECT_EQ(wrong_refs, 0);
    EXPECT_EQ(err.find("panic"), std::string::npos) << err.substr(0, 400);
}

// An ensemble image whose bond order slot says width 2 instead of 1 fails
// to read, and the built-in definition keeps its width and its references;
// the image as written still reads back.
TEST(BinProps, AlteredBuiltInWidthInAnImage) {
    zbsmi::Smiles s("CC=O");
    ASSERT_TRUE(s.ens);
    PropDefinitionP order = def("B_ORDER");
    ASSERT_TRUE(order);
    const Bytes b = write_all(s.ens);
    // Searching with the "#" finds the stored name itself and not a longer property name that
    // begins the same way.
    const std::string name = "B_ORDER#";  // the name is stored with its code
    auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
    ASSERT_NE(at, b.end());
    // Steps back from the first character to the length word in front of the name, where the walk
    // over the strings begins.
    size_t pos = static_cast<size_t>(at - b.begin()) - 4;
    uint32_t word = 0;
    for (int k = 0; k < 2; k++) {  // the name, then the type name
        std::memcpy(&word, &b[pos], 4);
        // Moves over the length word and the text rounded up to a multiple of four. A length of 5
        // gives (5 + 3) & ~3 = 8, so 12 bytes are passed. After two strings pos is at the width.
        pos += 4 + ((ntohl(word) + 3u) & ~3u);
    }
    std::memcpy(&word, &b[pos], 4);
    // Confirms that the walk ended on the width before a byte is changed; otherwise the test would
    // damage some other field.
    ASSERT_EQ(ntohl(word), 1u);
    Bytes bad = b;
    // The word is big endian, so its last byte holds the low digits, and the width 1 becomes 2.
    bad[pos + 3] = 2;
    const int width = order->pslotwidth;
    const int refs = ZBgetPropRefcount(order);
    testing::internal::CaptureStderr();
    zkit_ens *r = nullptr;
    // Both 0 and -3 are accepted, as the code depends on the section in which the slot lies; just
    // a complete read would be wrong.
    EXPECT_NE(read_all(bad, &r), 1);
    EXPECT_EQ(order->pslotwidth, width);
    ZBdestroyEns(r, nullptr);
    // The failed read may have attached other slots before the bad one; once the ensemble is gone
    // the count has to be back at its old value.
    EXPECT_EQ(ZBgetPropRefcount(order), refs);
    // Reading the unaltered image afterwards shows that the refusal left nothing behind in the
    // definition that would disturb later reads.
    ASSERT_EQ(read_all(b, &r), 1);
    expect_same_slots(&s.ens->b, &r->b);
    ZBdestroyEns(r, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("panic"), std::string::npos) << err;
    EXPECT_EQ(order->pslotwidth, width);
    EXPECT_EQ(ZBgetPropRefcount(order), refs);
}
