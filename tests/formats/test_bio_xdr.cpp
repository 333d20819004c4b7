// The full and short XDR forms of the provenance record.
#include <gtest/gtest.h>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include <cstring>
#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zkit_filefmt.h"
#include "zorbek.h"

namespace {

using Bytes = std::vector<char>;

template <typename F>
Bytes encode(F f) {
    Bytes buf(4096);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(f(&x));
    buf.resize(xdr_getpos(&x));
    return buf;
}

// A record with nothing but a name and a registration id.
Authorship bare(const char *name, int regid) {
    Authorship a;
    std::memset(&a, 0, sizeof a);
    a.itemname = const_cast<char *>(name);
    a.regid = regid;
    std::memcpy(a.base_uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
    std::memcpy(a.version_uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
    std::memcpy(a.instance_uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
    return a;
}

void release(Authorship *a) {
    ZBfree(a->itemname);
    a->itemname = nullptr;
    for (char **t : {&a->author, &a->affiliation, &a->email, &a->version, &a->comment,
                     &a->pubkey, &a->signature, &a->md5, &a->author_url, &a->info_url, &a->doi,
                     &a->literature, &a->license_url, &a->orcid, &a->repopath, &a->category}) {
        ZBfree(*t);
        *t = nullptr;
    }
    ZBfree(a->xrefs);
}

}  // namespace

TEST(AuthorshipXdr, FullFormLayoutAndRoundTrip) {
    zbmol::start();
    Authorship a = bare("A", 12);
    a.author = const_cast<char *>("Ann");
    a.date = 1700000000;
    a.license = LICENSE_CLASS_BSD;
    std::memcpy(a.base_uuid, "12345678-1234-1234-1234-123456789abc", ZB_UUID_SIZE);
    Bytes b = encode([&](XDR *x) { return xdr_authorship(x, &a, 1); });
    // name "A#12" 8, five zstrings with "Ann" 24, date, flags, three zstrings,
    // sigstat, four zstrings, licence, licence URL, three UUIDs of 40 bytes,
    // orcid, two zstrings, reference count.
    EXPECT_EQ(b.size(), 8u + 24 + 4 + 4 + 12 + 4 + 16 + 4 + 4 + 120 + 4 + 8 + 4);
    EXPECT_EQ(std::string(b.data() + 4, 4), "A#12");
    Authorship r = bare(nullptr, 0);
    {
        XDR x = {};
        xdrmem_create(&x, b.data(), static_cast<u_int>(b.size()), XDR_DECODE);
        ASSERT_TRUE(xdr_authorship(&x, &r, 1));
        EXPECT_EQ(xdr_getpos(&x), b.size());
    }
    EXPECT_STREQ(r.itemname, "A#12");
    EXPECT_EQ(r.regid, 0);
    EXPECT_STREQ(r.author, "Ann");
    EXPECT_EQ(r.date, 1700000000);
    EXPECT_EQ(r.license, LICENSE_CLASS_BSD);
    EXPECT_STREQ(r.base_uuid, "12345678-1234-1234-1234-123456789abc");
    EXPECT_EQ(r.nxrefs, 0);
    EXPECT_EQ(r.xrefs, nullptr);
    // A second encoding keeps the id, also behind a long name.
    char buf[ZB_QUALIFIED_NAME_SIZE];
    EXPECT_STREQ(ZBgetQualifiedName(buf, &r), "A#12");
    std::string longname = std::string(70, 'N') + "#12";
    Authorship l = bare(longname.c_str(), 0);
    EXPECT_EQ(std::string(ZBgetQualifiedName(buf, &l)), std::string(64, 'N') + "#12");
    // Version switch 0 reads no ORCID: four bytes stay unread.
    Authorship v0 = bare(nullptr, 0);
    {
        XDR x = {};
        xdrmem_create(&x, b.data(), static_cast<u_int>(b.size()), XDR_DECODE);
        xdr_authorship(&x, &v0, 0);
    }
    release(&r);
    release(&v0);
    // Every truncation fails.
    for (size_t n = 0; n < b.size(); n++) {
        Authorship t = bare(nullptr, 0);
        XDR x = {};
        xdrmem_create(&x, b.data(), static_cast<u_int>(n), XDR_DECODE);
        EXPECT_FALSE(xdr_authorship(&x, &t, 1)) << n;
        release(&t);
    }
}

// The enumerations of a decoded record hold what their types hold: a word
// beyond them fails the decode (a peer's stream set a licence class of
// 12345 before, which every later reader of the record loaded).
TEST(AuthorshipXdr, EnumerationsOutsideTheirTypesFail) {
    zbmol::start();
    Authorship a = bare("E", 0);
    a.license = LICENSE_CLASS_BSD;
    a.sigstat = SIGNATURE_READ;
    Bytes b = encode([&](XDR *x) { return xdr_authorship(x, &a, 1); });
    // name 8, five empty zstrings 20, date, flags, three zstrings, sigstat
    // at 48; four zstrings, the licence at 68.
    auto word = [&](size_t at) {
        uint32_t w;
        std::memcpy(&w, b.data() + at, 4);
        return static_cast<int32_t>(ntohl(w));
    };
    ASSERT_EQ(word(48), SIGNATURE_READ);
    ASSERT_EQ(word(68), LICENSE_CLASS_BSD);
    struct Case {
        size_t at;
        int32_t value;
        bool ok;
    } cases[] = {{68, LICENSE_CLASS_PROPRIETARY, true}, {68, LICENSE_CLASS_UNKNOWN, true},
                 {68, 9, false},   {68, -1, false},  {68, 12345, false},
                 {48, SIGNATURE_INVALID, true},     {48, 5, false}, {48, -7, false}};
    for (const Case &c : cases) {
        Bytes h = b;
        const uint32_t w = htonl(static_cast<uint32_t>(c.value));
        std::memcpy(h.data() + c.at, &w, 4);
        Authorship r = bare(nullptr, 0);
        XDR x = {};
        xdrmem_create(&x, h.data(), static_cast<u_int>(h.size()), XDR_DECODE);
        EXPECT_EQ(xdr_authorship(&x, &r, 1) != 0, c.ok) << c.at << " " << c.value;
        if (c.ok) {
            const int32_t got = c.at == 68 ? static_cast<int32_t>(r.license)
                                           : static_cast<int32_t>(r.sigstat);
            EXPECT_EQ(got, c.value);
        }
        release(&r);
    }
}

TEST(AuthorshipXdr, VersionZeroSkipsOrcid) {
    zbmol::start();
    Authorship a = bare("B", 0);
    Bytes b = encode([&](XDR *x) { return xdr_authorship(x, &a, 0); });
    Authorship r = bare(nullptr, 0);
    XDR x = {};
    xdrmem_create(&x, b.data(), static_cast<u_int>(b.size()), XDR_DECODE);
    // The ORCID word (-1) is taken for the repository path; the reference
    // count is then missing.
    EXPECT_FALSE(xdr_authorship(&x, &r, 0));
    release(&r);
}

TEST(AuthorshipXdr, References) {
    zbmol::start();
    Authorship a = bare("C", 0);
    Reference refs[2];
    std::memcpy(refs[0].uuid, ZB_NULL_UUID, ZB_UUID_SIZE);
    std::memcpy(refs[1].uuid, "aaaaaaaa-1234-1234-1234-123456789abc", ZB_UUID_SIZE);
    refs[0].refcat = REF_CHILD;
    refs[1].refcat = REF_USES;
    a.xrefs = refs;
    a.nxrefs = 2;
    Bytes b = encode([&](XDR *x) { return xdr_authorship(x, &a, 1); });
    Authorship r = bare(nullptr, 0);
    XDR x = {};
    xdrmem_create(&x, b.data(), static_cast<u_int>(b.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_authorship(&x, &r, 1));
    ASSERT_EQ(r.nxrefs, 2);
    EXPECT_EQ(r.xrefs[1].refcat, REF_USES);
    EXPECT_STREQ(r.xrefs[1].uuid, refs[1].uuid);
    release(&r);
    // A hostile reference count fails before anything is allocated.
    Bytes h = b;
    uint32_t big = htonl(2000000000u);
    std::memcpy(h.data() + h.size() - 2 * 44 - 4, &big, 4);
    Authorship t = bare(nullptr, 0);
    xdrmem_create(&x, h.data(), static_cast<u_int>(h.size()), XDR_DECODE);
    EXPECT_FALSE(xdr_authorship(&x, &t, 1));
    release(&t);
}

TEST(AuthorshipXdr, ShortFormAndFreeMode) {
    zbmol::start();
    Authorship a = bare("D", 3);
    a.email = const_cast<char *>("d@x");
    a.sigstat = SIGNATURE_READ;
    Bytes b = encode([&](XDR *x) { return xdr_bio(x, &a); });
    EXPECT_EQ(std::string(b.data() + 4, 3), "D#3");
    // The decoder starts after the name.
    Authorship r = bare(nullptr, 0);
    XDR x = {};
    xdrmem_create(&x, b.data() + 8, static_cast<u_int>(b.size() - 8), XDR_DECODE);
    ASSERT_TRUE(xdr_bio(&x, &r));
    EXPECT_EQ(xdr_getpos(&x), b.size() - 8);
    EXPECT_EQ(r.itemname, nullptr);
    EXPECT_STREQ(r.email, "d@x");
    EXPECT_EQ(r.sigstat, SIGNATURE_READ);
    release(&r);
    XDR f = {};
    f.x_op = XDR_FREE;
    EXPECT_EQ(xdr_bio(&f, &a), 1);
    EXPECT_EQ(xdr_authorship(&f, &a, 1), 1);
    EXPECT_STREQ(a.email, "d@x");
}
