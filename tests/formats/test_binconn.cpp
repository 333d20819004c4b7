// The connectivity section on XDR memory streams: byte layout, round trips
// of perceived structures and auxiliary lists, and hostile input; and
// claims of bare atoms on every kind of stream.
#include <gtest/gtest.h>

#include <rpc/types.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zb_smilesfix.h"
#include "zkit_filefmt.h"
#include "zorbek.h"

namespace {

using Bytes = std::vector<char>;

template <typename F>
Bytes encode(F f) {
    Bytes buf(1 << 20);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(f(&x));
    buf.resize(xdr_getpos(&x));
    return buf;
}

// Reads bytes into a fresh ensemble; the ensemble is kept in *out.
int decode(Bytes bytes, zkit_ens **out) {
    zbmol::start();
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    XDR x = {};
    xdrmem_create(&x, bytes.empty() ? nullptr : bytes.data(), static_cast<u_int>(bytes.size()),
                  XDR_DECODE);
    int rc = ZBreadBinConnectivity(&x, e, nullptr);
    *out = e;
    return rc;
}

// Builds a stream from 32-bit words and strings.
struct Words {
    Bytes b;
    Words &w(int32_t v) {
        uint32_t u = htonl(static_cast<uint32_t>(v));
        b.insert(b.end(), reinterpret_cast<char *>(&u), reinterpret_cast<char *>(&u) + 4);
        return *this;
    }
    Words &s(const std::string &t) {
        w(static_cast<int32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        while (b.size() % 4) b.push_back(0);
        return *this;
    }
};

int last_error(std::string *text = nullptr) {
    char buf[512] = {0};
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

std::vector<int> positions(zkit_control *l, const std::vector<zkit_chemobj *> &atoms) {
    std::vector<int> out;
    for (zkit_chemobj *o = l->first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        for (uint32_t k = 0; k < c->nobjs; k++) {
            int p = -1;
            for (size_t i = 0; i < atoms.size(); i++)
                if (atoms[i] == c->objs[k]) p = static_cast<int>(i);
            out.push_back(p);
        }
        out.push_back(-100);
    }
    return out;
}

std::string bond_pairs(zkit_ens *e) {
    auto atoms = zbsmi::Smiles::list(&e->a);
    std::string s;
    for (zkit_chemobj *o = e->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        for (uint32_t k = 0; k < b->nbatoms; k++)
            for (size_t i = 0; i < atoms.size(); i++)
                if (atoms[i] == reinterpret_cast<zkit_chemobj *>(b->atoms[k])) s += std::to_string(i) + (k + 1 < b->nbatoms ? "-" : " ");
    }
    return s;
}

}  // namespace

TEST(BinConnectivity, EmptyEnsembleIs28Bytes) {
    zbmol::start();
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    Bytes b = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, e); });
    ASSERT_EQ(b.size(), 28u);
    for (int i = 0; i < 16; i++) EXPECT_EQ(b[i], 0) << i;
    for (int i = 24; i < 28; i++) EXPECT_EQ(b[i], 0) << i;
    ZBdestroyEns(e, nullptr);
    zkit_ens *r = nullptr;
    ASSERT_EQ(decode(b, &r), 1);
    EXPECT_EQ(r->a.n, 0u);
    EXPECT_TRUE(r->a.status.setup && r->b.status.setup && r->e.status.setup);
    ZBdestroyEns(r, nullptr);
}

TEST(BinConnectivity, BenzeneWithRings) {
    zbsmi::Smiles s("c1ccccc1");
    ASSERT_TRUE(s.ens);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP(zbmol::R_ATOMS), s.major(), 0, nullptr, &pac));
    ASSERT_TRUE(s.ens->r.status.setup);
    Bytes b = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    zkit_ens *r = nullptr;
    ASSERT_EQ(decode(b, &r), 1);
    EXPECT_EQ(r->a.n, s.ens->a.n);
    EXPECT_EQ(r->b.n, s.ens->b.n);
    EXPECT_EQ(r->r.n, s.ens->r.n);
    EXPECT_EQ(bond_pairs(r), bond_pairs(s.ens));
    EXPECT_EQ(positions(&r->r, zbsmi::Smiles::list(&r->a)),
              positions(&s.ens->r, zbsmi::Smiles::list(&s.ens->a)));
    EXPECT_TRUE(r->r.status.setup);
    // Every truncation fails cleanly and leaves a destroyable ensemble.
    for (size_t n = 0; n < b.size(); n++) {
        zkit_ens *t = nullptr;
        EXPECT_EQ(decode(Bytes(b.begin(), b.begin() + static_cast<long>(n)), &t), 0) << n;
        ZBdestroyEns(t, nullptr);
    }
    ZBdestroyEns(r, nullptr);
}

TEST(BinConnectivity, SaltWithMolecules) {
    zbsmi::Smiles s("CC(=O)[O-].[Na+]");
    ASSERT_TRUE(s.ens);
    ASSERT_EQ(s.ens->m.n, 2u);
    Bytes b = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    zkit_ens *r = nullptr;
    ASSERT_EQ(decode(b, &r), 1);
    EXPECT_EQ(r->m.n, 2u);
    EXPECT_TRUE(r->m.status.setup);
    EXPECT_EQ(bond_pairs(r), bond_pairs(s.ens));
    ZBdestroyEns(r, nullptr);
}

TEST(BinConnectivity, AuxiliaryListsByClassName) {
    zbsmi::Smiles s("C=CC=O");
    ASSERT_TRUE(s.ens);
    auto atoms = s.atoms();
    auto bonds = s.bonds();
    zkit_control *g = ZBattachChemobjList(s.ens, "Group", nullptr);
    zkit_control *p = ZBattachChemobjList(s.ens, "Pi", nullptr);
    ASSERT_TRUE(g && p);
    auto *g0 = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(g, 3, 0, 0, nullptr));
    ASSERT_TRUE(g0);
    g0->objs[0] = atoms[0];
    g0->objs[1] = bonds[0];
    g0->objs[2] = nullptr;
    g0->nobjs = 3;
    auto *p0 = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(p, 2, 0, 0, nullptr));
    p0->objs[0] = atoms[2];
    p0->objs[1] = atoms[3];
    p0->nobjs = 2;
    g->status.setup = p->status.setup = 1;
    Bytes b = encode([&](XDR *x) { return ZBwriteBinConnectivity(x, s.ens); });
    // The group list's name and its member references ("A" 65, "B" 66, -1).
    std::string text(b.begin(), b.end());
    EXPECT_NE(text.find("Group"), std::string::npos);
    EXPECT_NE(text.find("Pi"), std::string::npos);
    zkit_ens *r = nullptr;
    ASSERT_EQ(decode(b, &r), 1);
    ASSERT_EQ(r->nauxctl, 2);
    EXPECT_STREQ(r->auxctl[0]->typedata->author.itemname, "Group");
    EXPECT_TRUE(r->auxctl[0]->status.setup);
    auto *rg = reinterpret_cast<zkit_chemobj_container *>(r->auxctl[0]->first);
    ASSERT_EQ(rg->nobjs, 3u);
    EXPECT_EQ(rg->objs[0], r->a.first);
    EXPECT_EQ(rg->objs[1], r->b.first);
    EXPECT_EQ(rg->objs[2], nullptr);
    auto ra = zbsmi::Smiles::list(&r->a);
    EXPECT_EQ(positions(r->auxctl[1], ra), (std::vector<int>{2, 3, -100}));
    for (size_t n = 0; n < b.size(); n++) {
        zkit_ens *t = nullptr;
        EXPECT_EQ(decode(Bytes(b.begin(), b.begin() + static_cast<long>(n)), &t), 0) << n;
        ZBdestroyEns(t, nullptr);
    }
    ZBdestroyEns(r, nullptr);
}

// Two atoms, no bonds or rings, then the given auxiliary lists.
Words two_atoms(int naux) { return std::move(Words().w(2).w(0).w(0).w(0).w(0).w(0).w(naux)); }

TEST(BinConnectivity, HostileStreams) {
    zbmol::start();
    struct Case {
        const char *what;
        Bytes bytes;
        int code;
        const char *text;
    };
    std::vector<Case> cases = {
        {"more molecules than atoms", Words().w(1).w(0).w(2).w(0).w(0).w(1).b, 444,
         "Corrupted binary data stream, numer of molecules (2) is larger than atom count (1)"},
        {"unknown list", two_atoms(1).s("Foo").b, 327, "Unrecognized list name `Foo'"},
        {"ring member outside", Words().w(2).w(0).w(0).w(1).w(1).w(0).w(1).w(5).b, 30,
         "Internal error in routine `ZBreadBinConnectivity' step 6"},
        {"bad class letter", two_atoms(1).s("Group").w(1).w(1).w(1).w('Z').w(0).b, 30, nullptr},
        {"own object not read yet", two_atoms(1).s("Group").w(1).w(1).w(1).w('G').w(0).b, 30,
         nullptr},
        {"member position outside", two_atoms(1).s("Group").w(1).w(1).w(1).w('A').w(2).b, 30,
         nullptr},
        {"class name too long", two_atoms(1).s(std::string(80, 'G')).b, 30, nullptr},
        {"four billion atoms", Words().w(-294967296).w(0).w(0).w(0).w(0).w(0).w(0).b, 30, nullptr},
        {"bond count beyond the stream", Words().w(2).w(1000000).w(0).w(0).w(0).w(0).w(0).b, 30,
         nullptr},
    };
    for (const Case &c : cases) {
        ZBresetError(0);
        zkit_ens *e = nullptr;
        EXPECT_EQ(decode(c.bytes, &e), 0) << c.what;
        std::string text;
        EXPECT_EQ(last_error(&text), c.code) << c.what;
        if (c.text) {
            EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
        }
        ZBdestroyEns(e, nullptr);
    }
    // A reference to an earlier object of the own list is taken.
    zkit_ens *e = nullptr;
    Bytes ok = two_atoms(1).s("Group").w(1).w(2).w(1).w('A').w(1).w(1).w('G').w(0).b;
    ASSERT_EQ(decode(ok, &e), 1);
    auto *second = reinterpret_cast<zkit_chemobj_container *>(e->auxctl[0]->last);
    EXPECT_EQ(second->objs[0], e->auxctl[0]->first);
    ZBdestroyEns(e, nullptr);
}

TEST(BinConnectivity, BondPositionsOutsideArePassedOver) {
    zkit_ens *e = nullptr;
    Bytes b = Words().w(2).w(1).w(0).w(0).w(0).w(0).w(3).w(0).w(-1).w(2).w(0).b;
    ASSERT_EQ(decode(b, &e), 1);
    EXPECT_EQ(reinterpret_cast<zkit_bond *>(e->b.first)->nbatoms, 1u);
    ZBdestroyEns(e, nullptr);
}

TEST(BinConnectivity, RandomBytesNeverCrash) {
    std::mt19937 rng(70);
    for (int round = 0; round < 300; round++) {
        Bytes b(4 + rng() % 120);
        for (char &c : b) c = static_cast<char>(rng() % 4 ? rng() % 4 : rng());
        zkit_ens *e = nullptr;
        int rc = decode(b, &e);
        EXPECT_TRUE(rc == 0 || rc == 1);
        ZBdestroyEns(e, nullptr);
    }
}

// A section cut short, or failing, after counts that claim millions of
// atoms or objects makes none of them: the objects are made only once the
// whole section has been read, and more than 65536 atoms only when the
// stream can still hold a word for each of the rest.  Fewer bare atoms,
// which take no bytes of their own, are read as announced.
TEST(BinConnectivity, ObjectsAreMadeOnlyAfterTheWholeSection) {
    zbmol::start();
    const int32_t many = 1 << 24;
    auto head = [](int32_t na, int32_t nb, int32_t nr, int32_t ringsetup) {
        return std::move(Words().w(na).w(nb).w(0).w(nr).w(ringsetup).w(0));
    };
    struct Case {
        const char *what;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"no list count", head(many, 0, 0, 0).b},
        {"bond cut", head(many, 1, 0, 0).w(2).w(0).b},
        {"bond count cut", head(many, 3, 0, 0).w(2).w(0).w(1).b},
        {"ring cut", head(many, 0, 1, 1).w(3).w(0).w(1).b},
        {"member cut", head(many, 0, 0, 0).w(1).s("Group").w(1).w(1).w(2).w('A').w(0).b},
        {"bad member", head(many, 0, 0, 0).w(1).s("Group").w(1).w(1).w(1).w('Z').w(0).b},
        {"second list cut", head(many, 0, 0, 0).w(2).s("Group").w(1).w(0).s("Pi").b},
        {"unknown second list", head(many, 0, 0, 0).w(2).s("Group").w(0).s("Foo").b},
        {"first of many atoms", head(100000, 0, 0, 0).b},
    };
    // A whole section: past 65536 atoms (and objects of lists without
    // members), the rest of the stream must hold a word for each.
    Words padded = head(65536 + 8, 0, 0, 0).w(0);
    for (int i = 0; i < 7; i++) padded.w(0);
    const std::vector<Case> whole = {
        {"many bare atoms", head(many, 0, 0, 0).w(0).b},
        {"one word short", padded.b},
        {"many atoms with a bond", head(many, 1, 0, 0).w(2).w(0).w(1).w(0).b},
    };
    for (const Case &c : cases) {
        zkit_ens *e = nullptr;
        EXPECT_EQ(decode(c.bytes, &e), 0) << c.what;
        EXPECT_EQ(e->a.n, 0u) << c.what;
        EXPECT_EQ(e->b.n, 0u) << c.what;
        EXPECT_EQ(e->r.n, 0u) << c.what;
        for (int q = 0; q < e->nauxctl; q++)
            if (e->auxctl[q]) {
                EXPECT_EQ(e->auxctl[q]->n, 0u) << c.what;
            }
        ZBdestroyEns(e, nullptr);
    }
    for (const Case &c : whole) {
        ZBresetError(0);
        zkit_ens *e = nullptr;
        EXPECT_EQ(decode(c.bytes, &e), 0) << c.what;
        std::string text;
        EXPECT_EQ(last_error(&text), 30) << c.what;
        EXPECT_NE(text.find("step 2"), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(e->a.n, 0u) << c.what;
        ZBdestroyEns(e, nullptr);
    }
    {
        zkit_ens *e = nullptr;
        ASSERT_EQ(decode(padded.w(0).b, &e), 1);
        EXPECT_EQ(e->a.n, 65536u + 8);
        ZBdestroyEns(e, nullptr);
    }
    // Bare atoms: 28 bytes for a thousand of them.
    zkit_ens *e = nullptr;
    ASSERT_EQ(decode(head(1000, 0, 0, 0).w(0).b, &e), 1);
    EXPECT_EQ(e->a.n, 1000u);
    ZBdestroyEns(e, nullptr);
    // Bonds, rings and lists read into place after the atoms.
    Bytes full = head(3, 2, 1, 1)
                     .w(2).w(0).w(1).w(2).w(1).w(2)
                     .w(3).w(0).w(1).w(2)
                     .w(1).s("Group").w(1).w(2).w(2).w('A').w(2).w('B').w(1).w(1).w('G').w(0)
                     .b;
    ASSERT_EQ(decode(full, &e), 1);
    EXPECT_EQ(bond_pairs(e), "0-1 1-2 ");
    auto atoms = zbsmi::Smiles::list(&e->a);
    EXPECT_EQ(positions(&e->r, atoms), (std::vector<int>{0, 1, 2, -100}));
    ASSERT_EQ(e->nauxctl, 1);
    auto *g0 = reinterpret_cast<zkit_chemobj_container *>(e->auxctl[0]->first);
    auto *g1 = reinterpret_cast<zkit_chemobj_container *>(e->auxctl[0]->last);
    ASSERT_EQ(g0->nobjs, 2u);
    EXPECT_EQ(g0->objs[0], atoms[2]);
    EXPECT_EQ(g0->objs[1], e->b.last);
    ASSERT_EQ(g1->nobjs, 1u);
    EXPECT_EQ(g1->objs[0], reinterpret_cast<zkit_chemobj *>(g0));
    EXPECT_TRUE(e->auxctl[0]->status.setup);
    ZBdestroyEns(e, nullptr);
}

namespace {

// An image as the library's ensemble transport writes one: connectivity
// and both property sections.
Bytes image_of(zkit_ens *e) {
    Bytes buf(64 << 20);
    XDR x = {};
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(xdr_ens(&x, &e));
    buf.resize(xdr_getpos(&x));
    return buf;
}

// The same bytes gzip-compressed, as the gzip stream writes them.
Bytes gzipped(const Bytes &b) {
    FILE *fp = std::tmpfile();
    XDR x = {};
    EXPECT_EQ(xdrgzio_create(&x, fp, XDR_ENCODE), 1);
    EXPECT_TRUE(xdr_opaque(&x, const_cast<char *>(b.data()), static_cast<u_int>(b.size())));
    xdr_destroy(&x);
    std::rewind(fp);
    Bytes out;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, fp)) > 0;) out.insert(out.end(), chunk, chunk + n);
    std::fclose(fp);
    return out;
}

// A thread that writes bytes into a descriptor and closes it.
struct Feeder {
    std::thread t;
    Feeder(int fd, Bytes b, bool sock)
        : t([fd, b = std::move(b), sock] {
              size_t at = 0;
              while (at < b.size()) {
                  const ssize_t n = sock ? send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL)
                                         : write(fd, b.data() + at, b.size() - at);
                  if (n <= 0) break;
                  at += static_cast<size_t>(n);
              }
              close(fd);
          }) {}
    ~Feeder() { t.join(); }
};

enum class Road { Memory, StdioFile, StdioPipe, GzipFile, GzipPipe, Socket, Buffer, Record };
const char *const kRoadNames[] = {"memory", "stdio file", "stdio pipe", "gzip file", "gzip pipe",
                                  "socket", "buffer", "platform record stream"};

// The platform's record stream reads a socket through this.
int read_socket(void *fd, void *buf, int len) {
    const ssize_t n = recv(static_cast<int>(reinterpret_cast<intptr_t>(fd)), buf, static_cast<size_t>(len), 0);
    return n > 0 ? static_cast<int>(n) : -1;
}

// The image as one record of the platform's record stream.
Bytes as_record(const Bytes &b) {
    Bytes out;
    for (size_t at = 0; at < b.size() || at == 0; at += 0x10000) {
        const size_t n = b.size() - at < 0x10000 ? b.size() - at : 0x10000;
        const uint32_t h = htonl(static_cast<uint32_t>(n) | (at + n >= b.size() ? 0x80000000u : 0));
        out.insert(out.end(), reinterpret_cast<const char *>(&h), reinterpret_cast<const char *>(&h) + 4);
        out.insert(out.end(), b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        if (b.empty()) break;
    }
    return out;
}

// Reads an image through one kind of stream: the connectivity, then (when
// it was read) the property sections.  1 when both were read.
int read_through(Road road, const Bytes &image, zkit_ens *e, double *seconds) {
    const auto start = std::chrono::steady_clock::now();
    XDR x = {};
    FILE *fp = nullptr;
    int fds[2] = {-1, -1};
    std::unique_ptr<Feeder> feeder;
    FileBuffer fb = {};
    Bytes copy = image;
    auto file_of = [](const Bytes &b) {
        FILE *f = std::tmpfile();
        std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
        return f;
    };
    switch (road) {
    case Road::Memory:
        xdrmem_create(&x, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
        break;
    case Road::StdioFile:
        fp = file_of(image);
        xdrstdio_create(&x, fp, XDR_DECODE);
        break;
    case Road::StdioPipe:
        EXPECT_EQ(pipe(fds), 0);
        feeder = std::make_unique<Feeder>(fds[1], image, false);
        fp = fdopen(fds[0], "r");
        xdrstdio_create(&x, fp, XDR_DECODE);
        break;
    case Road::GzipFile:
        fp = file_of(gzipped(image));
        EXPECT_EQ(xdrgzio_create(&x, fp, XDR_DECODE), 1);
        break;
    case Road::GzipPipe:
        EXPECT_EQ(pipe(fds), 0);
        feeder = std::make_unique<Feeder>(fds[1], gzipped(image), false);
        EXPECT_EQ(xdrgzio_create_fd(&x, fds[0], XDR_DECODE), 1);
        break;
    case Road::Socket:
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        feeder = std::make_unique<Feeder>(fds[1], image, true);
        EXPECT_GE(xdrsocket_create(&x, fds[0], XDR_DECODE), 0);
        break;
    case Road::Record:
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        feeder = std::make_unique<Feeder>(fds[1], as_record(image), true);
        xdrrec_create(&x, 0, 0, reinterpret_cast<char *>(static_cast<intptr_t>(fds[0])), read_socket, nullptr);
        x.x_op = XDR_DECODE;
        EXPECT_TRUE(xdrrec_skiprecord(&x));
        break;
    case Road::Buffer:
        ZBinitFileBuffer(&fb);
        ZBresizeFileBuffer(&fb, image.size() + 1);
        std::memcpy(fb.buf, image.data(), image.size());
        fb.ptr = fb.buf + image.size();
        xdrbuf_create(&x, &fb, XDR_DECODE);
        break;
    }
    int rc = ZBreadBinConnectivity(&x, e, nullptr);
    if (rc) rc = ZBreadBinProps(&x, reinterpret_cast<zkit_majorobj *>(e), 0, ZB_XDR_VERSION, nullptr, nullptr, nullptr) == 1;
    // (the buffer stream's destroy frees the buffer)
    xdr_destroy(&x);
    if (fp) std::fclose(fp);
    if (road == Road::GzipPipe || road == Road::Socket || road == Road::Record) close(fds[0]);
    feeder.reset();
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc;
}

}  // namespace

// Streams whose length is not known where the connectivity ends (pipes,
// sockets, gzip data, records before their last fragment): a short claim
// of millions of atoms fails before any is made, on every kind of stream,
// and every image the library writes still reads, the bytes read ahead
// going to the property sections that follow.
TEST(BinConnectivity, BareAtomClaimsOnEveryKindOfStream) {
    zbmol::start();
    // (a reader that fails early closes its end before the feeder is done)
    std::signal(SIGPIPE, SIG_IGN);
    std::string ions = "[He]", chain(100000, 'C');
    for (int i = 1; i < 100000; i++) ions += ".[He]";
    struct Image {
        const char *what;
        zkit_ens *e;
    };
    const std::vector<Image> images = {
        {"CCO", ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr)},
        {"100000 bonded atoms", ZBdecodeSmilesString(nullptr, chain.c_str(), 0, nullptr, nullptr, nullptr)},
        {"100000 bare atoms", ZBdecodeSmilesString(nullptr, ions.c_str(), 0, nullptr, nullptr, nullptr)},
    };
    auto head = [](int32_t na) { return std::move(Words().w(na).w(0).w(0).w(0).w(0).w(0)); };
    Words padded = head(100000).w(0);
    for (int i = 0; i < 1000; i++) padded.w(0);
    const std::vector<std::pair<const char *, Bytes>> hostile = {
        {"2^24 atoms in 28 bytes", head(1 << 24).w(0).b},
        {"2^24 atoms, then property data", head(1 << 24).w(0).s("\x01").s("\x02").b},
        {"100000 atoms with 1000 words", padded.b},
    };
    for (int r = 0; r <= static_cast<int>(Road::Record); r++) {
        const Road road = static_cast<Road>(r);
        const char *name = kRoadNames[r];
        for (const Image &im : images) {
            ASSERT_NE(im.e, nullptr);
            const Bytes b = image_of(im.e);
            zkit_ens *back = ZBcreateEns(0, nullptr, nullptr);
            double s = 0;
            const int rc = read_through(road, b, back, &s);
            // (the platform's record stream reads ahead within its record,
            // so that bare atoms past 65536 read on it too)
            const bool refused = false;
            std::string err;
            if (rc != !refused) last_error(&err);
            EXPECT_EQ(rc, !refused) << name << ", " << im.what << ": " << err << " (" << b.size() << " bytes)";
            if (!refused) {
                EXPECT_EQ(back->a.n, im.e->a.n) << name << ", " << im.what;
                EXPECT_EQ(back->b.n, im.e->b.n) << name << ", " << im.what;
            }
            ZBdestroyEns(back, nullptr);
        }
        for (const auto &[what, bytes] : hostile) {
            zkit_ens *back = ZBcreateEns(0, nullptr, nullptr);
            ZBresetError(0);
            double s = 0;
            EXPECT_EQ(read_through(road, bytes, back, &s), 0) << name << ", " << what;
            std::string text;
            EXPECT_EQ(last_error(&text), 30) << name << ", " << what;
            EXPECT_NE(text.find("step 2"), std::string::npos) << name << ", " << what << ": " << text;
            EXPECT_EQ(back->a.n, 0u) << name << ", " << what;
            EXPECT_LT(s, 5.0) << name << ", " << what;
            ZBdestroyEns(back, nullptr);
        }
    }
    // Two images in a row over a pipe: the bytes read ahead for the first
    // stay with it, and the stream has its own operations again after it.
    {
        Bytes two = image_of(images[2].e);
        const Bytes second = image_of(images[1].e);
        two.insert(two.end(), second.begin(), second.end());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        FILE *fp = fdopen(fds[0], "r");
        XDR x = {}, plain = {};
        xdrstdio_create(&x, fp, XDR_DECODE);
        xdrstdio_create(&plain, fp, XDR_DECODE);
        {
            Feeder feeder(fds[1], two, false);
            zkit_ens *a = nullptr, *b = nullptr;
            ASSERT_TRUE(xdr_ens(&x, &a));
            EXPECT_EQ(x.x_ops, plain.x_ops);
            ASSERT_TRUE(xdr_ens(&x, &b));
            EXPECT_EQ(a->a.n, images[2].e->a.n);
            EXPECT_EQ(b->a.n, images[1].e->a.n);
            EXPECT_EQ(b->b.n, images[1].e->b.n);
            ZBdestroyEns(a, nullptr);
            ZBdestroyEns(b, nullptr);
        }
        xdr_destroy(&x);
        std::fclose(fp);
    }
    for (const Image &im : images) ZBdestroyEns(im.e, nullptr);
}

// Reads that fail over a pipe after the stream read ahead: the bytes read
// ahead go with the failed read and the stream has its own operations
// again, so that closing its FILE without xdr_destroy leaves nothing
// behind (and the platform's record stream, which reads ahead within its
// record, has its own operations back for its own calls).  The connectivity fails on a short image, the property sections
// on a damaged first slot (the connectivity read, the bytes for the bare
// atoms waiting), and the ensemble transport fails on either.
TEST(BinConnectivity, FailedReadsDropWhatAPipeReadAhead) {
    zbmol::start();
    std::signal(SIGPIPE, SIG_IGN);
    std::string ions = "[He]";
    for (int i = 1; i < 100000; i++) ions += ".[He]";
    zkit_ens *e = ZBdecodeSmilesString(nullptr, ions.c_str(), 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    const Bytes image = image_of(e);
    ZBdestroyEns(e, nullptr);
    // (where the connectivity ends)
    size_t conn = 0;
    {
        Bytes copy = image;
        XDR m = {};
        xdrmem_create(&m, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
        zkit_ens *back = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_EQ(ZBreadBinConnectivity(&m, back, nullptr), 1);
        conn = xdr_getpos(&m);
        ZBdestroyEns(back, nullptr);
    }
    ASSERT_GT(image.size(), conn + 100000 * 4 - 65536 * 4);
    Bytes shortened(image.begin(), image.begin() + static_cast<long>(conn + 1000));
    Bytes damaged = image;
    std::memset(damaged.data() + conn, 0xFF, 64);
    enum class Read { Connectivity, Properties, Transport };
    struct Case {
        const char *what;
        const Bytes *bytes;
        Read read;
        bool connectivity;  // whether the connectivity reads
    } cases[] = {
        {"short image, connectivity", &shortened, Read::Connectivity, false},
        {"damaged properties, connectivity then properties", &damaged, Read::Properties, true},
        {"short image, ensemble transport", &shortened, Read::Transport, false},
        {"damaged properties, ensemble transport", &damaged, Read::Transport, true},
    };
    for (const bool record : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(record ? "platform record stream" : "stdio pipe");
        int fds[2];
        FILE *fp = nullptr;
        XDR x = {}, plain = {};
        if (record) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            xdrrec_create(&x, 0, 0, reinterpret_cast<char *>(static_cast<intptr_t>(fds[0])), read_socket, nullptr);
            xdrrec_create(&plain, 0, 0, nullptr, nullptr, nullptr);
            x.x_op = XDR_DECODE;
        } else {
            ASSERT_EQ(pipe(fds), 0);
            fp = fdopen(fds[0], "r");
            xdrstdio_create(&x, fp, XDR_DECODE);
            xdrstdio_create(&plain, fp, XDR_DECODE);
        }
        {
            Feeder feeder(fds[1], record ? as_record(*c.bytes) : *c.bytes, record);
            if (record) {
                EXPECT_TRUE(xdrrec_skiprecord(&x));
            }
            if (c.read == Read::Transport) {
                zkit_ens *got = nullptr;
                EXPECT_EQ(xdr_ens(&x, &got), 0) << c.what;
                EXPECT_EQ(got, nullptr) << c.what;
            } else {
                zkit_ens *back = ZBcreateEns(0, nullptr, nullptr);
                EXPECT_EQ(ZBreadBinConnectivity(&x, back, nullptr), c.connectivity ? 1 : 0) << c.what;
                if (c.read == Read::Properties) {
                    // (the bytes of the bare atoms wait)
                    EXPECT_NE(x.x_ops, plain.x_ops) << c.what;
                    EXPECT_NE(ZBreadBinProps(&x, reinterpret_cast<zkit_majorobj *>(back), 0, ZB_XDR_VERSION,
                                             nullptr, nullptr, nullptr),
                              1)
                        << c.what;
                }
                ZBdestroyEns(back, nullptr);
            }
            EXPECT_EQ(x.x_ops, plain.x_ops) << c.what;
            EXPECT_EQ(x.x_base, nullptr) << c.what;
            // (the feeder may still be writing: the reader's end closes first)
            if (record) {
                xdr_destroy(&x);
                xdr_destroy(&plain);
                close(fds[0]);
            } else {
                std::fclose(fp);
            }
        }
    }
}
