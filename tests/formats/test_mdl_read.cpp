// Reading V2000 molfiles and SD records through the molfile read hook, over
// file records that read from memory, and the files of other toolkits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zb_peerdata.h"
#include "tests/support/zb_mdlsink.h"
#include "zorbek.h"

namespace {

void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        return true;
    }();
    (void)started;
}

zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// A file record reading a text from memory, bound to the molfile format,
// with the library started first.
class MemFile : public zbmdl::MemReader {
  public:
    explicit MemFile(std::string text, uint64_t rflags = 0) : MemReader((start(), std::move(text)), rflags) {}
};

// One record read into a fresh ensemble; error: the thread's error code.
struct Read {
    zkit_ens *ens = nullptr;
    int ok = 0;
    int error = 0;
    std::string message;
    Read() = default;
    Read(const Read &) = delete;
    Read(Read &&o) noexcept : ens(o.ens), ok(o.ok), error(o.error), message(o.message) { o.ens = nullptr; }
    ~Read() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
};

Read read_one(zkit_fileinfo *fi) {
    Read r;
    ZBresetError(-1);
    r.ens = ZBcreateEns(0, nullptr, nullptr);
    r.ok = ZBreadMolfile(fi, r.ens, nullptr);
    char buf[512];
    r.error = ZBgetLastError(1, buf, sizeof buf);
    r.message = buf;
    return r;
}

Read read_text(const std::string &text, uint64_t rflags = 0) {
    MemFile f(text, rflags);
    return read_one(f.fi());
}

// Property access in tests.
bool slot_of(zkit_ens *ens, const char *name, PropAccess *pa) {
    ZBinitPac(pa, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    if (!ps) return false;
    zkit_control *ctl = ps->pobjclass == P_ATOM ? &ens->a : ps->pobjclass == P_BOND ? &ens->b : &ens->e;
    return ZBfindPropertyOnChemobjList(ps, ctl, 0, nullptr, pa) >= 0 && pa->slot >= 0;
}
bool has_prop(zkit_ens *ens, const char *name) {
    PropAccess pa;
    return slot_of(ens, name, &pa);
}
zkit_chemobj *nth(zkit_control &l, int i) {
    zkit_chemobj *o = l.first;
    while (o && i-- > 0) o = o->next;
    return o;
}
PropValue *value(zkit_ens *ens, const char *name, void *o) {
    PropAccess pa;
    if (!slot_of(ens, name, &pa) || !o) return nullptr;
    return &obj(o)->pval[pa.slot];
}
int atom_int(zkit_ens *ens, const char *name, int i) {
    PropValue *v = value(ens, name, nth(ens->a, i));
    return v ? v->l : -9999;
}
uint64_t bond_bits(zkit_ens *ens, const char *name, int i) {
    PropValue *v = value(ens, name, nth(ens->b, i));
    return v ? v->u : 0;
}
std::string atom_symbol(zkit_ens *ens, int i) {
    PropValue *v = value(ens, "A_SYMBOL", nth(ens->a, i));
    return v ? std::string(v->ss.s, strnlen(v->ss.s, 8)) : "?";
}
uint64_t query_field(zkit_ens *ens, const char *prop, void *o, const char *field) {
    PropAccess pa;
    if (!slot_of(ens, prop, &pa)) return 0;
    PropValue *c = &obj(o)->pval[pa.slot];
    const int64_t f = ZBgetNamedCompoundFieldIndex(pa.ps, field);
    if (f < 0 || !c->c.fdata || !c->c.fields || f >= c->c.fdata->nfields) return 0;
    return c->c.fields[f].u;
}
std::string ens_string(zkit_ens *ens, const char *name) {
    PropValue *v = value(ens, name, ens);
    return v && v->S.s ? v->S.s : "";
}

// A molfile from atom lines (symbol at x, y, z plus the tail of the line),
// bond lines and property lines.
struct Atom {
    double x, y, z;
    std::string sym;
    std::string tail;  // columns from 35 on
};
std::string atom_line(const Atom &a) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s%s", a.x, a.y, a.z, a.sym.c_str(),
                  a.tail.empty() ? " 0  0  0  0  0  0  0  0  0  0  0  0" : a.tail.c_str());
    return buf;
}
std::string bond_line(int a, int b, int type, int stereo = 0, int topo = 0, int center = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3d%3d%3d%3d  0%3d%3d", a, b, type, stereo, topo, center);
    return buf;
}
std::string molfile(const std::vector<Atom> &atoms, const std::vector<std::string> &bonds,
                    const std::vector<std::string> &props = {}, const std::string &name = "name",
                    const std::string &program = "  TestProg01022415302D", int chiral = 0) {
    std::ostringstream s;
    s << name << "\n" << program << "\n\n";
    char counts[64];
    std::snprintf(counts, sizeof counts, "%3zu%3zu  0  0%3d  0  0  0  0  0999 V2000", atoms.size(),
                  bonds.size(), chiral);
    s << counts << "\n";
    for (const Atom &a : atoms) s << atom_line(a) << "\n";
    for (const std::string &b : bonds) s << b << "\n";
    for (const std::string &p : props) s << p << "\n";
    s << "M  END\n";
    return s.str();
}
std::vector<Atom> chain(int n, bool coords = true) {
    std::vector<Atom> a;
    for (int i = 0; i < n; i++) a.push_back({coords ? 1.5 * i : 0.0, coords ? 0.3 * (i % 2) : 0.0, 0.0, "C", ""});
    return a;
}

TEST(MdlRead, HeaderLines) {
    Read r = read_text(molfile(chain(2), {bond_line(1, 2, 1)}, {}, "  ethane  "));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(ens_string(r.ens, "E_NAME"), "ethane");
    PropAccess pa;
    ASSERT_TRUE(slot_of(r.ens, "E_HISTORY", &pa));
    PropValue *h = &obj(r.ens)->pval[pa.slot];
    ASSERT_TRUE(h->c.fdata && h->c.fdata->nvec >= 1);
    const int row = h->c.fdata->nvec - 1;
    const int64_t fp = ZBgetNamedCompoundFieldIndex(pa.ps, "program");
    const int64_t fd = ZBgetNamedCompoundFieldIndex(pa.ps, "date");
    EXPECT_STREQ(h->c.fields[row * h->c.fdata->nfields + fp].S.s, "TestProg");
    const time_t t = static_cast<time_t>(h->c.fields[row * h->c.fdata->nfields + fd].tsp.ti);
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_EQ(tm.tm_hour, 15);
    EXPECT_EQ(tm.tm_min, 30);
    EXPECT_TRUE(has_prop(r.ens, "A_XY"));
    EXPECT_FALSE(has_prop(r.ens, "A_XYZ"));
}

TEST(MdlRead, CoordinateClassAndEnergy) {
    std::vector<Atom> a = {{0, 0, 0, "C", ""}, {1.5, 0, 0.8, "C", ""}};
    std::string text = molfile(a, {bond_line(1, 2, 1)}, {}, "x",
                               "  TestProg01022415303D 0   0.00000   -12.50000");
    MemFile f(text);
    Read r = read_one(f.fi());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(f.fi()->fsubtype, FILE_MOLECULE_3D);
    EXPECT_TRUE(has_prop(r.ens, "A_XYZ"));
    PropValue *e = value(r.ens, "E_ENERGY", r.ens);
    ASSERT_NE(e, nullptr);
    EXPECT_DOUBLE_EQ(e->d, -12.5);
    EXPECT_STREQ(f.fi()->version, "V2000");
}

TEST(MdlRead, ShortHeaderAndLeadingTerminator) {
    const std::string shortheader =
        "name\n  2  1  0  0  0  0  0  0  0  0999 V2000\n" + atom_line({0, 0, 0, "C", ""}) + "\n" +
        atom_line({1, 0, 0, "O", ""}) + "\n" + bond_line(1, 2, 1) + "\nM  END\n";
    Read r = read_text(shortheader);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.ens->a.n, 2u);
    Read s = read_text(shortheader, 0x4);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, 407);
    Read d = read_text("$$$$\n" + molfile(chain(3), {bond_line(1, 2, 1), bond_line(2, 3, 1)}));
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.ens->a.n, 3u);
    EXPECT_EQ(ens_string(d.ens, "E_NAME"), "name");
}

TEST(MdlRead, CountsLine) {
    std::ostringstream s;
    s << "big\n\n\n1000 5  0  0  1  0  0  0  0  0999 V2000\n";
    for (int i = 0; i < 1000; i++) s << atom_line({double(i), 0, 0, "C", ""}) << "\n";
    for (int i = 1; i <= 5; i++) s << bond_line(i, i + 1, 1) << "\n";
    s << "M  END\n";
    Read r = read_text(s.str());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.ens->a.n, 1000u);
    EXPECT_EQ(r.ens->b.n, 5u);
    PropValue *c = value(r.ens, "E_CHIRALITY", r.ens);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->l, 3);
    Read n = read_text(molfile(chain(2), {bond_line(1, 2, 1)}));
    PropValue *c2 = value(n.ens, "E_CHIRALITY", n.ens);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->l, 2);
}

TEST(MdlRead, AtomChargesRadicalsIsotopes) {
    struct Case {
        const char *sym;
        const char *tail;
        int charge, radical, isotope;
        const char *symbol;
    } cases[] = {
        {"C", " 0  1  0", 3, 0, 0, "C"},   {"C", " 0  2  0", 2, 0, 0, "C"},
        {"C", " 0  3  0", 1, 0, 0, "C"},   {"C", " 0  4  0", 0, 2, 0, "C"},
        {"C", " 0  5  0", -1, 0, 0, "C"},  {"C", " 0  7  0", -3, 0, 0, "C"},
        {"C", " 0  8  0", -4, 0, 0, "C"},  {"C", " 1  0  0", 0, 0, 13, "C"},
        {"H", " 1  0  0", 0, 0, 2, "D"},   {"Cl", " 0  0  0", 0, 0, 0, "Cl"},
    };
    for (const Case &c : cases) {
        Read r = read_text(molfile({{0, 0, 0, c.sym, c.tail}, {1, 0, 0, "C", ""}}, {bond_line(1, 2, 1)}));
        ASSERT_TRUE(r.ok) << c.sym << c.tail << ": " << r.message;
        EXPECT_EQ(atom_int(r.ens, "A_FORMAL_CHARGE", 0), c.charge) << c.tail;
        if (c.radical) {
            EXPECT_EQ(atom_int(r.ens, "A_RADICAL", 0), c.radical) << c.tail;
        }
        if (c.isotope) {
            EXPECT_EQ(atom_int(r.ens, "A_ISOTOPE", 0), c.isotope) << c.sym << c.tail;
        }
        EXPECT_EQ(atom_symbol(r.ens, 0), c.symbol);
    }
    Read s = read_text(molfile({{0, 0, 0, "C", " 0  8  0"}}, {}), 0x4);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, 191);
}

TEST(MdlRead, ParitiesKeptOnlyWithoutCoordinatesOrOnRequest) {
    std::vector<Atom> a = {{0, 0, 0, "C", " 0  0  1"}, {1, 0, 0, "C", ""}, {0, 1, 0, "O", " 0  0  2"},
                           {-1, 0, 0, "N", " 0  0  3"}};
    const std::vector<std::string> b = {bond_line(1, 2, 1), bond_line(1, 3, 1), bond_line(1, 4, 1)};
    Read plain = read_text(molfile(a, b));
    ASSERT_TRUE(plain.ok) << plain.message;
    EXPECT_FALSE(has_prop(plain.ens, "A_LABEL_STEREO"));
    EXPECT_FALSE(has_prop(plain.ens, "A_FLAGS"));
    Read kept = read_text(molfile(a, b), 0x8000);
    ASSERT_TRUE(kept.ok) << kept.message;
    EXPECT_EQ(atom_int(kept.ens, "A_LABEL_STEREO", 0), 1);
    EXPECT_EQ(atom_int(kept.ens, "A_LABEL_STEREO", 2), -1);
    PropValue *fl = value(kept.ens, "A_FLAGS", nth(kept.ens->a, 3));
    ASSERT_NE(fl, nullptr);
    EXPECT_EQ(fl->u & 0x10000000u, 0x10000000u);
    Read flat = read_text(molfile(chain(2, false), {bond_line(1, 2, 1)}));
    (void)flat;
    std::vector<Atom> z = {{0, 0, 0, "C", " 0  0  1"}, {0, 0, 0, "C", ""}};
    Read nocoords = read_text(molfile(z, {bond_line(1, 2, 1)}));
    ASSERT_TRUE(nocoords.ok);
    EXPECT_EQ(atom_int(nocoords.ens, "A_LABEL_STEREO", 0), 1);
    EXPECT_FALSE(has_prop(nocoords.ens, "A_XY"));
}

TEST(MdlRead, ParityReSignedAroundExplicitHydrogen) {
    // C1 with neighbours H2, C3, O4, N5: H has the lowest number among
    // them, so three neighbours lie above it and the sign flips thrice.
    std::vector<Atom> a = {{0, 0, 0, "C", " 0  0  1"}, {1, 0, 0, "H", ""}, {0, 1, 0, "C", ""},
                           {-1, 0, 0, "O", ""}, {0, -1, 0, "N", ""}};
    const std::vector<std::string> b = {bond_line(1, 2, 1), bond_line(1, 3, 1), bond_line(1, 4, 1),
                                        bond_line(1, 5, 1)};
    Read r = read_text(molfile(a, b), 0x8000);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(atom_int(r.ens, "A_LABEL_STEREO", 0), -1);
}

TEST(MdlRead, QueryFieldsOfAtomLines) {
    std::vector<Atom> a = {{0, 0, 0, "C", " 0  0  0  3  0 15"}, {1, 0, 0, "C", " 0  0  0  1"},
                           {2, 0, 0, "C", ""}};
    Read r = read_text(molfile(a, {bond_line(1, 2, 1), bond_line(2, 3, 1)}));
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_TRUE(has_prop(r.ens, "A_QUERY"));
    const uint64_t h = query_field(r.ens, "A_QUERY", nth(r.ens->a, 0), "hydrogencount");
    EXPECT_EQ(h, 0xFFFFFFFCull);  // bits 2..31; no explicit hydrogens to shift by
    EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 0), "valencecount"), 1u);
    EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 1), "hydrogencount"), 1u);
    // A line that ends after the symbol reads zeros.
    std::string text = molfile(chain(2), {bond_line(1, 2, 1)});
    const size_t p = text.find(" C  ");
    text = text.substr(0, p + 2) + text.substr(text.find('\n', p));
    Read s = read_text(text);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(atom_int(s.ens, "A_FORMAL_CHARGE", 0), 0);
    EXPECT_FALSE(has_prop(s.ens, "A_QUERY"));
    EXPECT_FALSE(has_prop(s.ens, "B_QUERY"));
    EXPECT_FALSE(has_prop(s.ens, "A_FLAGS"));
}

TEST(MdlRead, SymbolsTable) {
    struct Case {
        const char *sym;
        int type;
        int qtype;  // -1: not checked
        const char *symbol;
        const char *superatom;
    } cases[] = {
        {"L", 2, 2, "L", nullptr},       {"R#", 256, -1, "R#", nullptr}, {"Pol", 64, -1, "POLY", nullptr},
        {"Lp", 4, -1, "EPAIR", nullptr}, {"E", 512, -1, "ENZYME", nullptr}, {"Du", 8, -1, "Du", nullptr},
        {"R", 16, -1, "R", "R"},         {"Q", 2, 4, "Q", nullptr},      {"A", 2, 6, "A", nullptr},
        {"M", 16, -1, "M", "M"},       {"*", 2, 1, "?", nullptr},      {"D", 1, -1, "D", nullptr},
        {"Cl", 1, -1, "Cl", nullptr},    {"Xyz", 16, -1, "~", "Xyz"},
    };
    for (const Case &c : cases) {
        Read r = read_text(molfile({{0, 0, 0, c.sym, ""}, {1, 0, 0, "C", ""}}, {bond_line(1, 2, 1)}));
        ASSERT_TRUE(r.ok) << c.sym << ": " << r.message;
        EXPECT_EQ(atom_int(r.ens, "A_TYPE", 0), c.type) << c.sym;
        EXPECT_EQ(atom_symbol(r.ens, 0), c.symbol) << c.sym;
        if (c.qtype >= 0) {
            EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 0), "type"), uint64_t(c.qtype)) << c.sym;
        }
        if (c.superatom) {
            PropValue *v = value(r.ens, "A_SUPERATOMSTRING", nth(r.ens->a, 0));
            ASSERT_NE(v, nullptr) << c.sym;
            EXPECT_STREQ(v->S.s, c.superatom);
        }
    }
}

TEST(MdlRead, BondTypesAndStereo) {
    struct Case {
        std::string line;
        int order;
        uint64_t flags;     // B_FLAGS
        uint64_t qflags;    // B_QUERY flags
        uint64_t qorder;    // B_QUERY order
        uint64_t ringsize;  // B_QUERY ringsize
    } cases[] = {
        {bond_line(1, 2, 1), 1, 0, 0, 0, 0},
        {bond_line(1, 2, 2), 2, 0, 0, 0, 0},
        {bond_line(1, 2, 3), 3, 0, 0, 0, 0},
        {bond_line(1, 2, 4), 1, 0, 2, 0, 0},
        {bond_line(1, 2, 5), 1, 0, 0, 6, 0},
        {bond_line(1, 2, 6), 1, 0, 0x20, 0, 0},
        {bond_line(1, 2, 7), 1, 0, 0x10, 0, 0},
        {bond_line(1, 2, 8), 1, 0, 0, ~0ull, 0},
        {bond_line(1, 2, 1, 1), 1, 0x40, 0, 0, 0},
        {bond_line(2, 1, 1, 1), 1, 0x20, 0, 0, 0},
        {bond_line(1, 2, 1, 4), 1, 0x4040, 0, 0, 0},
        {bond_line(1, 2, 1, 6), 1, 0x46, 0, 0, 0},
        {bond_line(1, 2, 2, 3), 2, 0x2000, 0, 0, 0},
        {bond_line(1, 2, 1, 0, 1), 1, 0, 0, 0, 0xFFFFFFF8ull},
        {bond_line(1, 2, 1, 0, 2), 1, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        Read r = read_text(molfile(chain(2), {c.line}));
        ASSERT_TRUE(r.ok) << c.line << ": " << r.message;
        ASSERT_EQ(r.ens->b.n, 1u);
        EXPECT_EQ(atom_int(r.ens, "A_TYPE", 0), 1);
        PropValue *o = value(r.ens, "B_ORDER", r.ens->b.first);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->l, c.order) << c.line;
        EXPECT_EQ(bond_bits(r.ens, "B_FLAGS", 0), c.flags) << c.line;
        EXPECT_EQ(query_field(r.ens, "B_QUERY", r.ens->b.first, "flags"), c.qflags) << c.line;
        EXPECT_EQ(query_field(r.ens, "B_QUERY", r.ens->b.first, "order"), c.qorder) << c.line;
        EXPECT_EQ(query_field(r.ens, "B_QUERY", r.ens->b.first, "ringsize"), c.ringsize) << c.line;
    }
    Read aro = read_text(molfile(chain(2), {bond_line(1, 2, 4)}), 0x80);
    ASSERT_TRUE(aro.ok);
    PropValue *v = value(aro.ens, "B_ISAROMATIC", aro.ens->b.first);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->l, 1);
}

TEST(MdlRead, BondErrors) {
    struct Case {
        std::string line;
        int error;
    } cases[] = {
        {bond_line(1, 5, 1), 45},     {bond_line(1, 1, 1), 42},    {bond_line(1, 2, 9), 65},
        {bond_line(1, 2, 1, 2), 386}, {bond_line(1, 2, 2, 5), 386}, {bond_line(1, 2, 1, 0, 3), 387},
        {"  1  x  1  0", 413},
    };
    for (const Case &c : cases) {
        Read r = read_text(molfile(chain(2), {c.line}));
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_EQ(r.error, c.error) << c.line << ": " << r.message;
    }
    // The published "not a centre" value -1 reads; 15 stores -1 too.
    for (int centre : {-1, 15, 4}) {
        Read r = read_text(molfile(chain(2), {bond_line(1, 2, 1, 0, 0, centre)}));
        ASSERT_TRUE(r.ok) << centre << ": " << r.message;
        PropValue *v = value(r.ens, "B_REACTION_CENTER", r.ens->b.first);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->l, centre == 15 ? -1 : centre);
    }
}

TEST(MdlRead, PropertyLines) {
    // "M  CHG" for atom 1 after the atom block charged atom 2: atom 2 neutral.
    std::vector<Atom> a = {{0, 0, 0, "C", ""}, {1, 0, 0, "N", " 0  3  0"}, {2, 0, 0, "C", " 1  0  0"}};
    const std::vector<std::string> b = {bond_line(1, 2, 1), bond_line(2, 3, 1)};
    Read r = read_text(molfile(a, b, {"M  CHG  1   1  -1", "M  ISO  1   1  14", "M  RAD  1   1   2"}));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(atom_int(r.ens, "A_FORMAL_CHARGE", 0), -1);
    EXPECT_EQ(atom_int(r.ens, "A_FORMAL_CHARGE", 1), 0);
    EXPECT_EQ(atom_int(r.ens, "A_ISOTOPE", 0), 14);
    EXPECT_EQ(atom_int(r.ens, "A_ISOTOPE", 2), 0);
    EXPECT_EQ(atom_int(r.ens, "A_RADICAL", 0), 2);
    // "M  ALS" with "T": an exclusive list with positive element numbers.
    std::vector<Atom> l = {{0, 0, 0, "L", ""}, {1, 0, 0, "C", ""}};
    Read q = read_text(molfile(l, {bond_line(1, 2, 1)}, {"M  ALS   1  2 T N   O   "}));
    ASSERT_TRUE(q.ok) << q.message;
    EXPECT_EQ(query_field(q.ens, "A_QUERY", q.ens->a.first, "type"), 3u);
    PropAccess pa;
    ASSERT_TRUE(slot_of(q.ens, "A_QUERY", &pa));
    PropValue *c = &obj(q.ens->a.first)->pval[pa.slot];
    const int64_t fl = ZBgetNamedCompoundFieldIndex(pa.ps, "list");
    ASSERT_EQ(c->c.fields[fl].iv.size, 2u);
    EXPECT_EQ(c->c.fields[fl].iv.elements[0], 7);
    EXPECT_EQ(c->c.fields[fl].iv.elements[1], 8);
    // "M  SUB" 6: bits 6 and up.
    Read s = read_text(molfile(chain(3), {bond_line(1, 2, 1), bond_line(2, 3, 1)}, {"M  SUB  1   3   6"}));
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(query_field(s.ens, "A_QUERY", nth(s.ens->a, 2), "heterosubstituentcount"), ~0ull << 6);
    // Bad counts are syntax errors.
    Read e = read_text(molfile(chain(2), {bond_line(1, 2, 1)}, {"M  CHG  9   1  -1"}));
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, 42);
    Read m = read_text(molfile(chain(2), {bond_line(1, 2, 1)}, {"M  CHG  1   7  -1"}));
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.error, 45);
    // "M  REG" names the record.
    Read g = read_text(molfile(chain(2), {bond_line(1, 2, 1)}, {"M  REG 12345"}));
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(ens_string(g.ens, "E_IDENT"), "12345");
}

zkit_control *group_list(zkit_ens *ens) { return ZBfindNamedChemobjList("group", reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr); }

zkit_chemobj *group_labelled(zkit_ens *ens, int label) {
    zkit_control *g = group_list(ens);
    if (!g) return nullptr;
    PropAccess pa;
    ZBinitPac(&pa, nullptr);
    if (ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP("G_LABEL"), 2), g, 0, nullptr, &pa) < 0)
        return nullptr;
    for (zkit_chemobj *o = g->first; o; o = o->next)
        if (o->pval[pa.slot].l == label) return o;
    return nullptr;
}

PropValue *group_field(zkit_ens *ens, zkit_chemobj *g, const char *prop, const char *field) {
    zkit_control *gl = group_list(ens);
    PropAccess pa;
    ZBinitPac(&pa, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(prop), 2);
    if (!gl || !ps || ZBfindPropertyOnChemobjList(ps, gl, 0, nullptr, &pa) < 0 || pa.slot < 0) return nullptr;
    PropValue *c = &g->pval[pa.slot];
    if (!field) return c;
    const int64_t f = ZBgetNamedCompoundFieldIndex(ps, field);
    if (f < 0 || !c->c.fdata || !c->c.fields) return nullptr;
    return &c->c.fields[f];
}

TEST(MdlRead, SgroupLines) {
    const std::vector<std::string> props = {
        "M  STY  2   1 MUL   2 DAT",
        "M  SLB  1   1   7",
        "M  SAL   1  2   1   2",
        "M  SMT   1 2-5",
        "M  SCL   1 myclass",
        "M  SST  1   1 ALT",
        "M  SCN  1   1 HT",
        "M  SDI   1  4    1.0000    2.0000    3.0000    4.0000",
        "M  SAL   2  1   3",
        "M  SDT   2 FIELDNAME                     F units",
        "M  SDD   2     1.5000    2.5000    DA    ALL  1       5",
        "M  SCD   2 part one ",
        "M  SED   2 part two",
    };
    Read r = read_text(molfile(chain(3), {bond_line(1, 2, 1), bond_line(2, 3, 1)}, props));
    ASSERT_TRUE(r.ok) << r.message;
    zkit_chemobj *g1 = group_labelled(r.ens, 1), *g2 = group_labelled(r.ens, 2);
    ASSERT_NE(g1, nullptr);
    ASSERT_NE(g2, nullptr);
    auto *c1 = reinterpret_cast<zkit_chemobj_container *>(g1);
    EXPECT_EQ(c1->nobjs, 2u);
    EXPECT_EQ(group_field(r.ens, g1, "G_TYPE", nullptr)->l, 2);
    EXPECT_EQ(group_field(r.ens, g2, "G_TYPE", nullptr)->l, 13);
    EXPECT_EQ(group_field(r.ens, g1, "G_SGROUP", "minmultiplier")->l, 2);
    EXPECT_EQ(group_field(r.ens, g1, "G_SGROUP", "maxmultiplier")->l, 5);
    EXPECT_EQ(group_field(r.ens, g1, "G_SGROUP", "label")->l, 7);
    EXPECT_EQ(group_field(r.ens, g1, "G_SGROUP", "subtype")->l, 1);
    EXPECT_EQ(group_field(r.ens, g1, "G_SGROUP", "connectivity")->l, 2);
    EXPECT_STREQ(group_field(r.ens, g1, "G_SGROUP", "class")->S.s, "myclass");
    EXPECT_STREQ(group_field(r.ens, g1, "G_SGROUP", "text")->S.s, "2-5");
    PropValue *br = group_field(r.ens, g1, "G_SGROUP", "bracket1");
    ASSERT_EQ(br->xy.size, 2u);
    EXPECT_DOUBLE_EQ(br->xy.elements[1].x, 3.0);
    EXPECT_STREQ(group_field(r.ens, g2, "G_SGROUP", "name")->S.s, "FIELDNAME");
    EXPECT_STREQ(group_field(r.ens, g2, "G_SGROUP", "units")->S.s, "units");
    EXPECT_FLOAT_EQ(group_field(r.ens, g2, "G_SGROUP", "coords")->fp.fp_x, 1.5f);
    PropValue *data = group_field(r.ens, g2, "G_SGROUP", "data");
    ASSERT_EQ(data->zv.size, 1u);
    EXPECT_STREQ(data->zv.elements[0], "part one part two");
    struct Bad {
        const char *line;
    } bad[] = {{"M  SDI   1  3    1.0000    2.0000    3.0000"}, {"M  SMT   9 x"}, {"M  SCN  1   1 XX"}};
    for (const Bad &b : bad) {
        Read e = read_text(molfile(chain(3), {bond_line(1, 2, 1)}, {"M  STY  1   1 MUL", b.line}));
        EXPECT_FALSE(e.ok) << b.line;
        EXPECT_EQ(e.error, 42) << b.line;
    }
}

// Data texts continued over many "M  SCD" lines (of two groups taking
// turns) are joined into each group's own text, and a group's next element
// starts after its "M  SED" line.  (That the join takes time in line with
// the lines, not their square, the benchmark BM_ContinuedDataText shows.)
TEST(MdlRead, ContinuedDataTextsAreJoinedPerGroup) {
    std::vector<std::string> props = {"M  STY  2   1 DAT   2 DAT", "M  SAL   1  1   1", "M  SAL   2  1   2",
                                      "M  SDT   1 NOTE", "M  SDT   2 OTHER"};
    std::string one, two;
    for (int i = 0; i < 30000; i++) {
        const std::string t = "text " + std::to_string(i) + " of a long data line;";
        props.push_back("M  SCD   1 " + t);
        one += t;
        if (i % 1000 == 0) {
            props.push_back("M  SCD   2 " + t);
            two += t;
        }
    }
    props.push_back("M  SED   1 end");
    props.push_back("M  SED   1 next");
    Read r = read_text(molfile(chain(2), {bond_line(1, 2, 1)}, props));
    ASSERT_TRUE(r.ok) << r.message;
    PropValue *d1 = group_field(r.ens, group_labelled(r.ens, 1), "G_SGROUP", "data");
    PropValue *d2 = group_field(r.ens, group_labelled(r.ens, 2), "G_SGROUP", "data");
    ASSERT_NE(d1, nullptr);
    ASSERT_NE(d2, nullptr);
    ASSERT_EQ(d1->zv.size, 2u);
    EXPECT_EQ(std::string(d1->zv.elements[0]), one + "end");
    EXPECT_STREQ(d1->zv.elements[1], "next");
    ASSERT_EQ(d2->zv.size, 1u);
    EXPECT_EQ(std::string(d2->zv.elements[0]), two);
}

TEST(MdlRead, QueryPropertyLines) {
    Read r = read_text(molfile(chain(3), {bond_line(1, 2, 1), bond_line(2, 3, 1)},
                               {"M  RBC  2   1  -1   2   4", "M  UNS  2   1   1   2   0"}));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 0), "rbcount"), 1u);
    EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 1), "rbcount"), ~0ull << 4);
    EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 0), "flags"), 4u);
    EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 1), "flags"), 0x20000000u);
    // "M  APO" on an atom that is no R-group member: error 231 only when strict.
    const std::string apo = molfile(chain(2), {bond_line(1, 2, 1)}, {"M  APO  1   1   1"});
    EXPECT_TRUE(read_text(apo).ok);
    Read s = read_text(apo, 0x4);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, 231);
}

TEST(MdlRead, OldStyleLines) {
    // Alias, atom value, group abbreviation and skip lines.
    Read r = read_text(molfile(chain(3), {bond_line(1, 2, 1), bond_line(2, 3, 1)},
                               {"A    2", "Ph", "V    3 some value", "G    1  2", "Me", "S  SKP  2", "x", "y"}));
    ASSERT_TRUE(r.ok) << r.message;
    PropValue *sup = value(r.ens, "A_SUPERATOMSTRING", nth(r.ens->a, 1));
    ASSERT_NE(sup, nullptr);
    EXPECT_STREQ(sup->S.s, "Ph");
    PropValue *v = value(r.ens, "A_MDL_VALUE", nth(r.ens->a, 2));
    if (ZBgetPropDefinition(ZBPROP("A_MDL_VALUE"), 2)) {
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->S.s, "some value");
    }
    zkit_control *g = group_list(r.ens);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->n, 1u);
    EXPECT_STREQ(group_field(r.ens, g->first, "G_NAME", nullptr)->S.s, "Me");
    EXPECT_EQ(group_field(r.ens, g->first, "G_TYPE", nullptr)->l, 1);
    // The group holds its atom and nothing else.
    auto *members = reinterpret_cast<zkit_chemobj_container *>(g->first);
    ASSERT_EQ(members->nobjs, 1u);
    EXPECT_EQ(members->objs[0], nth(r.ens->a, 0));
    // Without a group atom: the atoms connected to the attachment atom.
    Read two = read_text(molfile(chain(5), {bond_line(1, 2, 1), bond_line(4, 5, 1)}, {"G    0  5", "Et"}));
    ASSERT_TRUE(two.ok) << two.message;
    auto *frag = reinterpret_cast<zkit_chemobj_container *>(group_list(two.ens)->first);
    ASSERT_EQ(frag->nobjs, 2u);
    EXPECT_EQ(frag->objs[0], nth(two.ens->a, 3));
    EXPECT_EQ(frag->objs[1], nth(two.ens->a, 4));
    Read missing = read_text(molfile(chain(2), {bond_line(1, 2, 1)}, {"A    7", "x"}));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, 45);
}

TEST(MdlRead, RgroupMemberBecomesAnAttachmentBond) {
    std::ostringstream s;
    s << "$MDL  REV  1\n$MOL\n$HDR\nrgroup\n\n\n$END HDR\n$CTAB\n"
      << "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
      << atom_line({0, 0, 0, "R#", ""}) << "\n" << atom_line({1, 0, 0, "C", ""}) << "\n"
      << atom_line({2, 0, 0, "R#", ""}) << "\n" << bond_line(1, 2, 1) << "\n" << bond_line(2, 3, 1) << "\n"
      << "M  RGP  2   1   1   3   1\nM  END\n$END CTAB\n$RGP\n  1\n$CTAB\n"
      << "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      << atom_line({5, 0, 0, "O", ""}) << "\n" << atom_line({6, 0, 0, "C", ""}) << "\n" << bond_line(1, 2, 1)
      << "\nM  APO  1   1   1\nM  END\n$END CTAB\n$END RGP\n$END MOL\n";
    Read r = read_text(s.str());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.ens->a.n, 5u);
    ASSERT_EQ(r.ens->b.n, 4u);
    zkit_chemobj *last = r.ens->b.last;
    auto *b = reinterpret_cast<zkit_bond *>(last);
    EXPECT_EQ(b->nbatoms, 3u);
    EXPECT_EQ(value(r.ens, "B_TYPE", last)->l, 128);
    EXPECT_EQ(query_field(r.ens, "A_QUERY", nth(r.ens->a, 3), "rgmember"), 1u);
}

// R-group files whose member groups hold R# atoms of other groups: each
// attachment atom becomes a bond with the anchors of its group.  An anchor
// of four bonds grows when the bond to it is made; when it is also an
// attachment atom of a later group, its own bond is made from the grown
// record (the old one was released).  Bonds of `spokes` carbons to the
// anchor in group 2 fill its bond room, or not.
TEST(MdlRead, NestedRgroupAnchorThatGrows) {
    for (int spokes : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(spokes);
        std::ostringstream s;
        s << "$MDL  REV  1\n$MOL\n$HDR\nnested\n\n\n$END HDR\n$CTAB\n"
          << "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
          << atom_line({0, 0, 0, "R#", ""}) << "\n" << atom_line({1, 0, 0, "C", ""}) << "\n"
          << atom_line({2, 0, 0, "R#", ""}) << "\n" << bond_line(1, 2, 1) << "\n" << bond_line(2, 3, 1) << "\n"
          << "M  RGP  2   1   1   3   2\nM  END\n$END CTAB\n"
          // group 1: O-C, the oxygen attached
          << "$RGP\n  1\n$CTAB\n"
          << "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
          << atom_line({5, 0, 0, "O", ""}) << "\n" << atom_line({6, 0, 0, "C", ""}) << "\n" << bond_line(1, 2, 1)
          << "\nM  APO  1   1   1\nM  END\n$END CTAB\n$END RGP\n"
          // group 2: an R# of group 1 with `spokes` carbons, itself attached
          << "$RGP\n  2\n$CTAB\n";
        char counts[64];
        std::snprintf(counts, sizeof counts, "%3d%3d  0  0  0  0  0  0  0  0999 V2000", spokes + 1, spokes);
        s << counts << "\n" << atom_line({8, 0, 0, "R#", ""}) << "\n";
        for (int i = 0; i < spokes; i++) s << atom_line({9.0 + i, 1, 0, "C", ""}) << "\n";
        for (int i = 0; i < spokes; i++) s << bond_line(1, i + 2, 1) << "\n";
        s << "M  RGP  1   1   1\nM  APO  1   1   1\nM  END\n$END CTAB\n$END RGP\n$END MOL\n";
        Read r = read_text(s.str());
        ASSERT_TRUE(r.ok) << r.message;
        ASSERT_EQ(r.ens->a.n, 6u + unsigned(spokes));
        // Two attachment bonds: O with both anchors of group 1 (root atom 1
        // and the R# of group 2), and the R# of group 2 with root atom 3.
        std::vector<std::vector<zkit_chemobj *>> rg;
        for (zkit_chemobj *o = r.ens->b.first; o; o = o->next) {
            if (value(r.ens, "B_TYPE", o)->l != 128) continue;
            auto *b = reinterpret_cast<zkit_bond *>(o);
            std::vector<zkit_chemobj *> atoms;
            for (uint32_t i = 0; i < b->nbatoms; i++) atoms.push_back(obj(b->atoms[i]));
            rg.push_back(atoms);
        }
        zkit_chemobj *member = nth(r.ens->a, 5);
        ASSERT_EQ(rg.size(), 2u);
        EXPECT_EQ(rg[0], (std::vector<zkit_chemobj *>{nth(r.ens->a, 3), nth(r.ens->a, 0), member}));
        EXPECT_EQ(rg[1], (std::vector<zkit_chemobj *>{member, nth(r.ens->a, 2)}));
        auto *m = reinterpret_cast<zkit_atom *>(member);
        EXPECT_EQ(m->nabonds, unsigned(spokes) + 2);
    }
}

// 3D constraint groups of a 12-atom block.
zkit_control *constraint_list(zkit_ens *ens) {
    return ZBfindNamedChemobjList("groups", reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr);
}
PropValue *constraint_field(zkit_ens *ens, zkit_chemobj *g, const char *field) {
    return group_field(ens, g, "G_CONSTRAINT", field);
}

TEST(MdlRead, ConstraintObjects) {
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        int type;              // G_CONSTRAINT type of the last object
        std::vector<int> refs; // its atom members (block numbers)
        float low, high;
    } cases[] = {
        {"distance", {"M  $3D  1", "M  $3D -9  0 dist c", "M  $3D  3  7 1.5 2.5"}, 1, {3, 7}, 1.5f, 2.5f},
        {"angle", {"M  $3D  1", "M  $3D-12  0", "M  $3D  1  2  3 100 120"}, 2, {1, 2, 3}, 100, 120},
        {"torsion", {"M  $3D  1", "M  $3D-15  0", "M  $3D  1  2  3  4 -10 10"}, 3, {1, 2, 3, 4}, -10, 10},
        {"line", {"M  $3D  1", "M  $3D -4  0", "M  $3D  4 0.25", "M  $3D  1  2  3  4"}, 9, {1, 2, 3, 4}, 0.25f, 0},
        {"plane", {"M  $3D  1", "M  $3D -5  0", "M  $3D  4 0.5", "M  $3D  1  2  3  4"}, 8, {1, 2, 3, 4}, 0.5f, 0},
        {"sphere", {"M  $3D  1", "M  $3D-16  0", "M  $3D  6  1  2 3.0", "M  $3D  8  9"}, 5, {6}, 3.0f, 0},
    };
    for (const Case &c : cases) {
        Read r = read_text(molfile(chain(12), {bond_line(1, 2, 1)}, c.lines));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        zkit_control *gl = constraint_list(r.ens);
        ASSERT_NE(gl, nullptr) << c.what;
        ASSERT_EQ(gl->n, 1u) << c.what;
        auto *g = reinterpret_cast<zkit_chemobj_container *>(gl->last);
        EXPECT_EQ(constraint_field(r.ens, gl->last, "type")->l, c.type) << c.what;
        EXPECT_EQ(group_field(r.ens, gl->last, "G_TYPE", nullptr)->l, 17) << c.what;
        ASSERT_EQ(g->nobjs, c.refs.size()) << c.what;
        for (size_t i = 0; i < c.refs.size(); i++)
            EXPECT_EQ(g->objs[i], nth(r.ens->a, c.refs[i] - 1)) << c.what << " member " << i;
        EXPECT_FLOAT_EQ(constraint_field(r.ens, gl->last, "range")->fp.fp_x, c.low) << c.what;
        EXPECT_FLOAT_EQ(constraint_field(r.ens, gl->last, "range")->fp.fp_y, c.high) << c.what;
    }
    // Fixed atoms make no group; a centroid referenced by a later distance
    // (reference 13 = the first object) and a forward reference.
    Read f = read_text(molfile(chain(12), {bond_line(1, 2, 1)},
                               {"M  $3D  5", "M  $3D-17  0", "M  $3D  2", "M  $3D  1  2", "M  $3D -7  0",
                                "M  $3D  4", "M  $3D  1  2  3  4", "M  $3D -9  0", "M  $3D 13  5 1.0 2.0",
                                "M  $3D -9  0", "M  $3D 16  6 0.0 9.0", "M  $3D -9  0", "M  $3D  7  8 1 2"}));
    ASSERT_TRUE(f.ok) << f.message;
    zkit_control *gl = constraint_list(f.ens);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->n, 4u);
    auto *centroid = reinterpret_cast<zkit_chemobj_container *>(gl->first);
    auto *dist = reinterpret_cast<zkit_chemobj_container *>(gl->first->next);
    auto *fwd = reinterpret_cast<zkit_chemobj_container *>(gl->first->next->next);
    EXPECT_EQ(constraint_field(f.ens, gl->first, "type")->l, 4);
    EXPECT_EQ(dist->objs[0], reinterpret_cast<zkit_chemobj *>(centroid));
    EXPECT_EQ(fwd->objs[0], gl->last);
    struct Bad {
        std::vector<std::string> lines;
        int error;
    } bad[] = {
        {{"M  $3D  1", "M  $3D -9  0", "M  $3D  0  7 1.5 2.5"}, 228},
        {{"M  $3D  1", "M  $3D-16  0", "M  $3D 14  1  0 3.0"}, 228},
        {{"M  $3D  1", "M  $3D -9  0", "M  $3D 15  7 1.5 2.5"}, 228},
        {{"M  $3D  1", "M  $3D -9  0", "M  CHG  1   1  -1"}, 42},
    };
    for (const Bad &b : bad) {
        Read e = read_text(molfile(chain(12), {bond_line(1, 2, 1)}, b.lines));
        EXPECT_FALSE(e.ok) << b.lines[2];
        EXPECT_EQ(e.error, b.error) << b.lines[2] << ": " << e.message;
    }
}

TEST(MdlRead, ConstraintNameAndCommentWords) {
    // The first and second words after column 14 of an object's line are
    // its name and comment (34 characters kept of each), however long the
    // words are: a long name never spills into the comment.
    auto text = [](const PropValue *v) { return v && v->S.s ? std::string(v->S.s) : std::string(); };
    struct Case {
        size_t name, comment;  // word lengths (0: no word)
    } cases[] = {{5, 0}, {5, 7}, {34, 34}, {40, 0}, {63, 0}, {64, 0}, {70, 0}, {70, 80}, {200, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.name) + " " + std::to_string(c.comment));
        const std::string name(c.name, 'n'), comment(c.comment, 'c');
        std::string head = "M  $3D -9  0 " + name;
        if (c.comment) head += " " + comment;
        Read r = read_text(molfile(chain(12), {bond_line(1, 2, 1)}, {"M  $3D  1", head, "M  $3D  3  7 1.5 2.5"}));
        ASSERT_TRUE(r.ok) << r.message;
        zkit_control *gl = constraint_list(r.ens);
        ASSERT_NE(gl, nullptr);
        ASSERT_EQ(gl->n, 1u);
        EXPECT_EQ(text(constraint_field(r.ens, gl->last, "name")), name.substr(0, 34));
        EXPECT_EQ(text(constraint_field(r.ens, gl->last, "comment")), comment.substr(0, 34));
    }
}

TEST(MdlRead, TableEndsAtDataHeaderWithoutMEnd) {
    std::string text = molfile(chain(2), {bond_line(1, 2, 1)});
    text = text.substr(0, text.find("M  END"));
    text += "> <NOTE>\nhello\n\n$$$$\n";
    Read r = read_text(text);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.ens->a.n, 2u);
}

// A table whose input ends inside its atom, bond or atom-list block is cut
// short: the record fails with a number instead of reading as a structure
// with atoms that were never listed.  Cut after the last counted line it
// still reads, also without "M  END" and without the last line's end.
TEST(MdlRead, InputEndingInsideTheCountedBlocksFails) {
    const std::string full =
        molfile({{0, 0, 0, "L", ""}, {1, 0, 0, "C", ""}, {2, 0, 0, "O", ""}},
                {bond_line(1, 2, 1), bond_line(2, 3, 1)}, {}, "cut");
    // The same table with one old-style atom list.
    std::string listed = full;
    listed.replace(listed.find("  3  2  0"), 9, "  3  2  1");
    listed.insert(listed.find("M  END"), "  1 F    2   6   7\n");
    auto upto = [](const std::string &t, int lines, bool end = true) {
        size_t at = 0;
        for (int i = 0; i < lines; i++) at = t.find('\n', at) + 1;
        return t.substr(0, end ? at : at - 1);
    };
    struct Case {
        const char *what;
        std::string text;
        bool ok;
        unsigned atoms;
    } cases[] = {
        {"after the counts line", upto(full, 4), false, 0},
        {"after one atom", upto(full, 5), false, 0},
        {"after the atoms", upto(full, 7), false, 0},
        {"after one bond", upto(full, 8), false, 0},
        {"inside the atom list block", upto(listed, 9), false, 0},
        {"after the bonds", upto(full, 9), true, 3},
        {"after the bonds, no line end", upto(full, 9, false), true, 3},
        {"after the atom list", upto(listed, 10), true, 3},
        {"whole", full, true, 3},
    };
    for (const Case &c : cases) {
        Read r = read_text(c.text);
        EXPECT_EQ(r.ok, c.ok ? 1 : 0) << c.what << ": " << r.message;
        if (c.ok) {
            EXPECT_EQ(r.ens->a.n, c.atoms) << c.what;
        } else {
            EXPECT_EQ(r.error, 42) << c.what << ": " << r.message;
        }
    }
    // A cut last record of a file: the records before it read.
    MemFile f(molfile(chain(2), {bond_line(1, 2, 1)}, {}, "one") + "$$$$\n" + upto(full, 6));
    Read first = read_one(f.fi());
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(ens_string(first.ens, "E_NAME"), "one");
    Read last = read_one(f.fi());
    EXPECT_FALSE(last.ok);
    EXPECT_EQ(last.error, 42) << last.message;
}

TEST(MdlRead, FinishingPassCoordinatesAndRgroups) {
    Read two = read_text(molfile(chain(2, false), {bond_line(1, 2, 1)}));
    ASSERT_TRUE(two.ok);
    EXPECT_FALSE(has_prop(two.ens, "A_XY"));
    Read one = read_text(molfile(chain(1, false), {}));
    ASSERT_TRUE(one.ok) << one.message;
    EXPECT_TRUE(has_prop(one.ens, "A_XY"));
}

TEST(MdlRead, V3000WithoutModule) {
    Read r = read_text("v3\n  prog\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 355);
    EXPECT_NE(r.message.find("\"sdf3000\""), std::string::npos) << r.message;
}

TEST(MdlRead, MostAbundantIsotope) {
    start();
    EXPECT_EQ(ZBgetMostAbundantIsotope(0), -1);
    EXPECT_EQ(ZBgetMostAbundantIsotope(111), -1);
    EXPECT_EQ(ZBgetMostAbundantIsotope(6), 12);
    EXPECT_EQ(ZBgetMostAbundantIsotope(17), 35);
}

TEST(MdlRead, IsotopeOffsetOfAnAtom) {
    Read r = read_text(molfile({{0, 0, 0, "C", " 1  0  0"}, {1, 0, 0, "C", ""}}, {bond_line(1, 2, 1)}));
    ASSERT_TRUE(r.ok) << r.message;
    PropAccess el, iso;
    ZBinitPacs(nullptr, &el, &iso, static_cast<PropAccessP>(nullptr));
    ASSERT_TRUE(ZBneed(ZBPROP("A_ELEMENT"), reinterpret_cast<zkit_majorobj *>(r.ens), 0, nullptr, &el));
    ASSERT_TRUE(slot_of(r.ens, "A_ISOTOPE", &iso));
    EXPECT_EQ(ZBisotopeOffset(&el, &iso, reinterpret_cast<zkit_atom *>(nth(r.ens->a, 0))), 1);
    EXPECT_EQ(ZBisotopeOffset(&el, &iso, reinterpret_cast<zkit_atom *>(nth(r.ens->a, 1))), 0);
}

TEST(MdlRead, SkipLineShortOfLines) {
    start();
    MemFile f("only one\n");
    MdlInfo mi;
    ZBinitMdlInfo(&mi);
    ZBresetError(-1);
    EXPECT_EQ(ZBreadSkipMdlBlock("S  SKP  2", f.fi(), nullptr, nullptr, &mi), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 0);
}

TEST(MdlRead, SkipBlockRunningPastTheInputFailsWithANumber) {
    // A skip line announcing more lines than the input holds fails the
    // record with error 42 (the caller must not take it for the end of the
    // file); a skip block that fits reads on.
    const std::string two = molfile(chain(2), {bond_line(1, 2, 1)});
    const std::string oldstyle = "old\n\n\n  2  1  0  0  0  0  0  0  0  0  0\n" + atom_line({0, 0, 0, "C", ""}) +
                                 "\n" + atom_line({1, 0, 0, "C", ""}) + "\n" + bond_line(1, 2, 1) + "\n";
    struct Case {
        std::string text;
        int ok, error;
    } cases[] = {
        {"name\n\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n" + atom_line({0, 0, 0, "C", ""}) + "\n" +
             atom_line({1, 0, 0, "C", ""}) + "\n" + bond_line(1, 2, 1) + "\nS  SKP  2\nskipped a\nskipped b\nM  END\n$$$$\n",
         1, 0},
        {"name\n\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n" + atom_line({0, 0, 0, "C", ""}) + "\n" +
             atom_line({1, 0, 0, "C", ""}) + "\n" + bond_line(1, 2, 1) + "\nS  SKP 99\nM  END\n$$$$\n" + two + "$$$$\n",
         0, 42},
        {oldstyle + "S  SKP  1\nskipped\n$$$$\n", 1, 0},
        {oldstyle + "S  SKP 99\n$$$$\n" + two + "$$$$\n", 0, 42},
        {oldstyle + "$DATM 01/02/24 10:30\nS  SKP  1\nskipped\n$$$$\n", 1, 0},
        {oldstyle + "$DATM 01/02/24 10:30\nS  SKP 99\n$$$$\n" + two + "$$$$\n", 0, 42},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        Read r = read_text(cases[i].text);
        EXPECT_EQ(r.ok, cases[i].ok) << r.message;
        EXPECT_EQ(r.error, cases[i].error) << r.message;
    }
}

TEST(MdlRead, ValenceFieldThatDoesNotParse) {
    // Error 405 quotes the valence columns (49-51) as far as the line has
    // them: never the line end or bytes past it.
    struct Case {
        const char *field;  // the atom line from column 49 on
        const char *quoted;
    } cases[] = {{"x", "`x'"}, {" x", "` x'"}, {"  x", "`  x'"}, {"  x  0", "`  x'"}, {"1x", "`1x'"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        const std::string line = std::string("    0.0000    0.0000    0.0000 C   0  0  0  0  0") + c.field;
        for (const char *end : {"\n", "\r\n"}) {
            const std::string text = "name\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n" + line + end +
                                     "M  END\n";
            Read r = read_text(text);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, 405);
            EXPECT_NE(r.message.find(c.quoted), std::string::npos) << r.message;
        }
    }
}

TEST(MdlRead, NormalizePropertyName) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"melting point (C)", "MELTING_POINT_C"},
                 {"E_*foo bar*", "E_*FOO_BAR*"},
                 {"a__b__", "A_B"},
                 {"x.y:z", "X_Y_Z"},
                 {"E_*name_*", "E_*NAME*"}};
    for (const Case &c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_STREQ(ZBnormalizePropertyName(buf), c.out) << c.in;
    }
}

// ---- SD records -------------------------------------------------------------

std::vector<Read> read_all(zkit_fileinfo *fi, int max = 100000) {
    std::vector<Read> out;
    while (static_cast<int>(out.size()) < max) {
        Read r = read_one(fi);
        const bool stop = !r.ok && fi->status.eof;
        if (stop && r.ens && r.ens->a.n == 0) break;
        out.push_back(std::move(r));
        if (!out.back().ok) break;
        if (fi->status.eof) break;
    }
    return out;
}

std::string sd_record(const std::string &name, const std::string &items) {
    return molfile(chain(2), {bond_line(1, 2, 1)}, {}, name) + items + "$$$$\n";
}

TEST(SdRead, RecordsWithDataItems) {
    const std::string text = sd_record("one", "> <melting point (C)>\n123.5\n\n> <NOTE>\nline a\nline b\nline c\n\n") +
                             sd_record("two", "\n\n") + sd_record("three", "");
    MemFile first(text);
    Read r1 = read_one(first.fi());
    ASSERT_TRUE(r1.ok) << r1.message;
    ASSERT_NE(first.fi()->fieldnames, nullptr);
    EXPECT_NE(std::string(first.fi()->fieldnames).find("E_*NOTE*"), std::string::npos);
    MemFile f(text);
    std::vector<Read> all = read_all(f.fi());
    ASSERT_GE(all.size(), 3u);
    for (size_t i = 0; i < 3; i++) EXPECT_TRUE(all[i].ok) << i << ": " << all[i].message;
    EXPECT_EQ(ens_string(all[0].ens, "E_NAME"), "one");
    EXPECT_EQ(ens_string(all[1].ens, "E_NAME"), "two");
    EXPECT_EQ(ens_string(all[2].ens, "E_NAME"), "three");
    PropDefinitionP note = ZBgetPropDefinition(ZBPROP("E_*NOTE*"), 2);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(ens_string(all[0].ens, "E_*NOTE*"), "line a\tline b\tline c");
    EXPECT_STREQ(note->poriginalname, "NOTE");
    PropDefinitionP mp = ZBgetPropDefinition(ZBPROP("E_*MELTING_POINT_C*"), 2);
    if (!ZBgetPropDefinition(ZBPROP("E_MELTING_POINT_C"), 2)) {
        ASSERT_NE(mp, nullptr);
        EXPECT_STREQ(mp->poriginalname, "melting point (C)");
    }
}

TEST(SdRead, ItemsOfAtomBondAndReactionPropertiesAreKeptAsText) {
    // A data item names the property of another class than the ensemble's
    // (as an SD writer gives atom and bond values one a line): it has no
    // slot of the ensemble, and its lines are kept as the text of the
    // generated property named after it.  The ensemble's own values and the
    // connection table stay as they are.
    struct Case {
        const char *item;
        const char *lines;
        const char *generated;
        const char *text;
    } cases[] = {
        {"B_ORDER", "2\n", "E_*B_ORDER*", "2"},
        {"A_FORMAL_CHARGE", "0\n-1\n", "E_*A_FORMAL_CHARGE*", "0\t-1"},
        {"A_ELEMENT", "7\n8\n", "E_*A_ELEMENT*", "7\t8"},
        {"X_NAME", "esterification\n", "E_*NAME*", "esterification"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const std::string items = "> <REMARK>\nbefore\n\n> <" + std::string(c.item) + ">\n" +
                                  c.lines + "\n> <NOTE>\nafter\n\n";
        Read r = read_text(sd_record("title", items));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(ens_string(r.ens, "E_NAME"), "title");
        EXPECT_EQ(ens_string(r.ens, "E_*REMARK*"), "before");
        EXPECT_EQ(ens_string(r.ens, c.generated), c.text);
        EXPECT_EQ(ens_string(r.ens, "E_*NOTE*"), "after");
        ASSERT_EQ(r.ens->a.n, 2u);
        ASSERT_EQ(r.ens->b.n, 1u);
        EXPECT_EQ(atom_symbol(r.ens, 0), "C");
        EXPECT_EQ(atom_symbol(r.ens, 1), "C");
    }
}

TEST(SdRead, PubchemTags) {
    // The compound identifier fills E_CID where that property exists, and a
    // generated property named after the tag otherwise; partial charges go
    // to the atoms they name.
    const std::string items = "> <PUBCHEM_COMPOUND_CID>\n2244\n\n> <PUBCHEM_MMFF94_PARTIAL_CHARGES>\n2\n1 -0.25\n2 0.25\n\n";
    Read r = read_text(sd_record("cid", items));
    ASSERT_TRUE(r.ok) << r.message;
    PropDefinitionP cid = ZBgetPropDefinition(ZBPROP("E_CID"), 2);
    PropValue *v = value(r.ens, cid ? "E_CID" : "E_*PUBCHEM_COMPOUND_CID*", r.ens);
    ASSERT_NE(v, nullptr);
    if (cid && cid->pvtype == P_INT) {
        EXPECT_EQ(v->l, 2244);
    }
    PropValue *q = value(r.ens, "A_TOTAL_CHARGE", nth(r.ens->a, 0));
    ASSERT_NE(q, nullptr);
    EXPECT_DOUBLE_EQ(q->d, -0.25);
}

TEST(SdRead, StrictModeErrors) {
    struct Case {
        std::string text;
        int error;
    } cases[] = {
        {sd_record("blank", "\n"), 42},
        {sd_record("twoempty", "> <NOTE>\na\n\n\n> <X>\nb\n\n"), 406},
        {molfile(chain(2), {bond_line(1, 2, 1)}) + "> <NOTE>\na\n", 452},
    };
    for (const Case &c : cases) {
        Read lax = read_text(c.text);
        EXPECT_TRUE(lax.ok) << c.error << ": " << lax.message;
        Read strict = read_text(c.text, 0x4);
        EXPECT_FALSE(strict.ok) << c.error;
        EXPECT_EQ(strict.error, c.error) << strict.message;
    }
}

TEST(SdRead, RuleLinesAndVectors) {
    start();
    PropDefinitionP v = ZBgetPropDefinition(ZBPROP("E_*TESTVEC*"), 0);
    ASSERT_NE(v, nullptr);
    ZBsetPropertyDatatype(v, P_INTVEC, nullptr);
    for (const char *val : {"1 2 3", "1,2;3"}) {
        // An old-style table: no property lines counted and no "M  END".
        const std::string text = "old\n\n\n  2  1  0  0  0  0  0  0  0  0  0\n" +
                                 atom_line({0, 0, 0, "C", ""}) + "\n" + atom_line({1, 0, 0, "C", ""}) +
                                 "\n" + bond_line(1, 2, 1) + "\n====================\n> <E_*TESTVEC*>\n" +
                                 val + "\n\n$$$$\n";
        Read r = read_text(text);
        ASSERT_TRUE(r.ok) << val << ": " << r.message;
        PropValue *c = value(r.ens, "E_*TESTVEC*", r.ens);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->iv.size, 3u) << val;
        EXPECT_EQ(c->iv.elements[2], 3);
    }
}

TEST(SdRead, NumberListElementsBeyondTheirTypeAreReportedNotWrapped) {
    start();
    PropDefinitionP v = ZBgetPropDefinition(ZBPROP("E_*RANGEVEC*"), 0);
    ASSERT_NE(v, nullptr);
    struct Case {
        int type;
        const char *text;
        int64_t first, second;
        int error;
    } cases[] = {
        {P_BYTEVEC, "7 255", 7, 255, 0},
        {P_BYTEVEC, "300 -1", 255, 0, 112},
        {P_SHORTVEC, "-32768 32767", -32768, 32767, 0},
        {P_SHORTVEC, "40000 -40000", 32767, -32768, 112},
        {P_INTVEC, "4294967297 -4294967297", INT32_MAX, INT32_MIN, 112},
        {P_INTPAIRVEC, "1 4294967297", 1, INT32_MAX, 112},
    };
    for (const Case &c : cases) {
        ZBsetPropertyDatatype(v, c.type, nullptr);
        const std::string text = sd_record("range", std::string("> <E_*RANGEVEC*>\n") + c.text + "\n\n");
        Read r = read_text(text);
        ASSERT_TRUE(r.ok) << c.text << ": " << r.message;
        EXPECT_EQ(r.error, c.error) << c.text << ": " << r.message;
        PropValue *p = value(r.ens, "E_*RANGEVEC*", r.ens);
        ASSERT_NE(p, nullptr) << c.text;
        int64_t a = 0, b = 0;
        switch (c.type) {
        case P_BYTEVEC: ASSERT_EQ(p->cv.size, 2u); a = p->cv.elements[0]; b = p->cv.elements[1]; break;
        case P_SHORTVEC: ASSERT_EQ(p->sv.size, 2u); a = p->sv.elements[0]; b = p->sv.elements[1]; break;
        case P_INTVEC: ASSERT_EQ(p->iv.size, 2u); a = p->iv.elements[0]; b = p->iv.elements[1]; break;
        default:
            ASSERT_EQ(p->ipv.size, 1u);
            a = p->ipv.elements[0].ip_x;
            b = p->ipv.elements[0].ip_y;
        }
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.second) << c.text;
    }
}

TEST(SdRead, BondAnnotationsNeverCreateBonds) {
    std::string items = "> <PUBCHEM_BONDANNOTATIONS>\n1  2  8\n\n";
    Read r = read_text(sd_record("annot", items));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(bond_bits(r.ens, "B_FLAGS", 0) & 0x20000000u, 0x20000000u);
    std::vector<Atom> three = chain(3);
    Read nobond = read_text(molfile(three, {bond_line(1, 2, 1)}) + "> <PUBCHEM_BONDANNOTATIONS>\n1  3  8\n\n$$$$\n");
    EXPECT_FALSE(nobond.ok);
    EXPECT_EQ(nobond.error, 243);
    EXPECT_EQ(nobond.ens->b.n, 1u);
    Read missing = read_text(molfile(three, {bond_line(1, 2, 1)}) + "> <PUBCHEM_BONDANNOTATIONS>\n1  99  8\n\n$$$$\n");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, 45);
}

TEST(SdRead, LongValueLinesAreKeptWhole) {
    // A value line is taken whole, however long: text, string vector and
    // number vector items alike.
    start();
    PropDefinitionP iv = ZBgetPropDefinition(ZBPROP("E_*LONGINTVEC*"), 0);
    ASSERT_NE(iv, nullptr);
    ZBsetPropertyDatatype(iv, P_INTVEC, nullptr);
    PropDefinitionP zv = ZBgetPropDefinition(ZBPROP("E_*LONGSTRVEC*"), 0);
    ASSERT_NE(zv, nullptr);
    ZBsetPropertyDatatype(zv, P_STRINGVEC, nullptr);
    std::string numbers;
    for (int i = 1; i <= 2000; i++) numbers += std::to_string(i) + " ";
    for (const size_t n : {4095u, 4096u, 5000u, 20000u}) {
        SCOPED_TRACE(n);
        std::string text;
        for (size_t i = 0; i < n; i++) text.push_back(static_cast<char>('a' + i % 26));
        const std::string items = "> <LONGNOTE>\n" + text + "\n\n> <E_*LONGSTRVEC*>\n" + text +
                                  "\n\n> <E_*LONGINTVEC*>\n" + numbers + "\n\n";
        Read r = read_text(sd_record("long", items));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(ens_string(r.ens, "E_*LONGNOTE*"), text);
        PropValue *s = value(r.ens, "E_*LONGSTRVEC*", r.ens);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->zv.size, 1u);
        EXPECT_EQ(std::string(s->zv.elements[0]), text);
        PropValue *v = value(r.ens, "E_*LONGINTVEC*", r.ens);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->iv.size, 2000u);
        EXPECT_EQ(v->iv.elements[1999], 2000);
    }
}

TEST(SdRead, TextItemLinesJoinedWithTabs) {
    // The lines of a text item are joined with tabs; blank lines after the
    // first are passed over, a blank first line starts an empty text.
    struct Case {
        const char *lines;
        const char *text;
    } cases[] = {
        {"a\n", "a"},           {"a\nb\n", "a\tb"},       {"a\n \nb\n", "a\tb"},
        {" \nb\nc\n", "b\tc"},  {"  a  \n\tb\n", "a\tb"}, {"a\nb\nc\nd\n", "a\tb\tc\td"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        Read r = read_text(sd_record("join", "> <JOINNOTE>\n" + std::string(c.lines) + "\n> <AFTER>\nx\n\n"));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(ens_string(r.ens, "E_*JOINNOTE*"), c.text);
        EXPECT_EQ(ens_string(r.ens, "E_*AFTER*"), "x");
    }
}

TEST(SdRead, TextItemOfManyLinesReadsInLinearTime) {
    // A text item of many lines is joined once, not copied again for every
    // line: eight times the lines take about eight times as long (copying
    // per line took sixty-four times as long, seconds at 240,000 lines).
    auto read_lines = [](int n, std::chrono::duration<double> *took) {
        std::string lines, expected;
        for (int i = 0; i < n; i++) {
            const std::string l = "line " + std::to_string(i) + " of a long note";
            lines += l + "\n";
            expected += (i ? "\t" : "") + l;
        }
        const std::string text = sd_record("many", "> <MANYLINES>\n" + lines + "\n");
        const auto t0 = std::chrono::steady_clock::now();
        Read r = read_text(text);
        *took = std::chrono::steady_clock::now() - t0;
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(ens_string(r.ens, "E_*MANYLINES*"), expected);
    };
    std::chrono::duration<double> small{}, large{};
    read_lines(30000, &small);
    read_lines(240000, &large);
    EXPECT_LT(large.count(), 20 * small.count() + 2.0) << small.count() << " s for 30,000 lines";
}

// The lines of a SMILES item run on without a separator; with the
// add-items read flag the lines of a text item are joined with tabs, blank
// lines passed over, and a second item of the same name starts afresh.
TEST(SdRead, SmilesAndAddedTextLinesJoined) {
    constexpr uint64_t kAddItems = 0x20000000;
    struct Case {
        const char *items;
        uint64_t rflags;
        const char *name;
        const char *text;
    } cases[] = {
        {"> <PUBCHEM_EXT_DATASOURCE_SMILES>\nCCO\n\n", 0, "E_SMILES", "CCO"},
        {"> <PUBCHEM_EXT_DATASOURCE_SMILES>\nCC(C)\nCC=O\n\n", 0, "E_SMILES", "CC(C)CC=O"},
        {"> <PUBCHEM_EXT_DATASOURCE_SMILES>\n  C1CC  \n \nCC1\n\n", 0, "E_SMILES", "C1CCCC1"},
        {"> <PUBCHEM_EXT_DATASOURCE_SMILES>\nC\nC\nC\nO\n\n", 0, "E_SMILES", "CCCO"},
        {"> <E_CAS>\na\n\n", kAddItems, "E_CAS", "a"},
        {"> <E_CAS>\na\nb\n\n", kAddItems, "E_CAS", "a\tb"},
        {"> <E_CAS>\na\n \nb\n\n", kAddItems, "E_CAS", "a\tb"},
        {"> <E_CAS>\n \nb\n\n", kAddItems, "E_CAS", "b"},
        {"> <E_CAS>\n  a \n\tb\nc\n\n", kAddItems, "E_CAS", "a\tb\tc"},
        {"> <E_CAS>\na\nb\n\n> <E_CAS>\nc\n\n", kAddItems, "E_CAS", "c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        Read r = read_text(sd_record("join", std::string(c.items) + "> <AFTER>\nx\n\n"), c.rflags);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(ens_string(r.ens, c.name), c.text);
        EXPECT_EQ(ens_string(r.ens, "E_*AFTER*"), "x");
    }
}

TEST(SdRead, SmilesAndAddedTextOfManyLinesReadInLinearTime) {
    // Eight times the lines take about eight times as long; copying the
    // text again for every line took sixty-four times as long.
    struct Case {
        const char *item;
        uint64_t rflags;
        const char *name;
        const char *sep;
    } cases[] = {
        {"PUBCHEM_EXT_DATASOURCE_SMILES", 0, "E_SMILES", ""},
        {"E_CAS", 0x20000000, "E_CAS", "\t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        auto read_lines = [&c](int n, std::chrono::duration<double> *took) {
            std::string lines, expected;
            for (int i = 0; i < n; i++) {
                const std::string l = "CC(C)CC(C)CC(C)C" + std::to_string(i);
                lines += l + "\n";
                expected += (i ? c.sep : "") + l;
            }
            const std::string text = sd_record("many", "> <" + std::string(c.item) + ">\n" + lines + "\n");
            const auto t0 = std::chrono::steady_clock::now();
            Read r = read_text(text, c.rflags);
            *took = std::chrono::steady_clock::now() - t0;
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_EQ(ens_string(r.ens, c.name), expected);
        };
        std::chrono::duration<double> small{}, large{};
        read_lines(20000, &small);
        read_lines(160000, &large);
        EXPECT_LT(large.count(), 20 * small.count() + 2.0) << small.count() << " s for 20,000 lines";
    }
}

TEST(SdRead, ElementIndexOfTheItemName) {
    // "NAME(k)" stores the values from element k on; an index past the
    // largest vector a value text makes (16,777,215 elements) fails the
    // item with a numbered error and allocates and writes nothing.
    start();
    PropDefinitionP iv = ZBgetPropDefinition(ZBPROP("E_*INDEXVEC*"), 0);
    ASSERT_NE(iv, nullptr);
    ZBsetPropertyDatatype(iv, P_INTVEC, nullptr);
    struct Case {
        const char *index;
        int ok;
        uint32_t size;  // elements after the read (ok)
    } cases[] = {
        {"0", 1, 2},           {"3", 1, 5},           {"16777214", 0, 0},   {"2147483646", 0, 0},
        {"2147483647", 0, 0},  {"2147483648", 0, 0},  {"4294967294", 0, 0}, {"4294967295", 0, 0},
        {"4294967296", 0, 0},  {"9223372036854775807", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        const std::string items = "> <E_*INDEXVEC*(" + std::string(c.index) + ")>\n7 8\n\n";
        Read r = read_text(sd_record("index", items));
        EXPECT_EQ(r.ok, c.ok) << r.message;
        if (c.ok) {
            PropValue *v = value(r.ens, "E_*INDEXVEC*", r.ens);
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->iv.size, c.size);
            EXPECT_EQ(v->iv.elements[c.size - 2], 7);
            EXPECT_EQ(v->iv.elements[c.size - 1], 8);
        } else {
            EXPECT_EQ(r.error, 80) << r.message;
        }
    }
}

TEST(SdRead, EveryPrefixReadsOrFailsWithANumber) {
    const std::string text =
        sd_record("p", "> <NOTE>\nx\n\n> <PUBCHEM_BONDANNOTATIONS>\n1  2  3\n\n") +
        molfile({{0, 0, 0, "L", " 0  0  0  2  1  3"}, {1, 1, 0, "C", ""}}, {bond_line(1, 2, 2, 3, 1)},
                {"M  ALS   1  2 F N   O   ", "M  STY  1   1 SUP", "M  SAL   1  1   2", "M  SMT   1 Ph",
                 "M  SDT   1 FIELD                         F  units", "M  SED   1 data", "A    2", "alias"});
    for (size_t n = 0; n <= text.size(); n++) {
        MemFile f(text.substr(0, n));
        for (int i = 0; i < 4; i++) {
            Read r = read_one(f.fi());
            if (!r.ok) {
                EXPECT_TRUE(r.error != 0 || f.fi()->status.eof || r.ens->a.n == 0) << n;
                break;
            }
            if (f.fi()->status.eof) break;
        }
    }
}

// ---- files of other toolkits ----------------------------------------------------

struct Expected {
    int records = 0;
    int format = 0;
    std::vector<std::vector<int>> rows;  // atoms, bonds, charge sum, charged atoms or error
};

std::map<std::string, Expected> load_table() {
    std::map<std::string, Expected> t;
    std::ifstream in(std::string(ZB_SOURCE_DIR) + "/tests/data/peer-mdl.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string file;
        int rec = 0;
        std::string kind;
        s >> file >> rec >> kind;
        if (kind.compare(0, 3, "rxn") == 0) continue;  // rows of RXN and RD files
        Expected &e = t[file];
        if (kind == "records") {
            e.records = rec;
            continue;
        }
        if (kind == "format") {
            e.format = rec ? rec : -1;
            continue;
        }
        std::vector<int> row;
        int v;
        if (kind == "error" || kind == "end") {
            s >> v;
            row = {-1, kind == "end" ? 0 : v};
        } else {
            row.push_back(std::stoi(kind));
            while (s >> v) row.push_back(v);
        }
        e.rows.push_back(row);
    }
    return t;
}

TEST(MdlPeer, FilesOfOtherToolkits) {
    ZB_PEER_DATA_OR_SKIP(root, "README.md");
    (void)root;
    const std::map<std::string, Expected> table = load_table();
    ASSERT_FALSE(table.empty());
    int files = 0;
    for (const auto &kv : table) {
        const std::string path = peer_data_path(kv.first);
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MemFile f(text);
        const Expected &e = kv.second;
        files++;
        for (size_t i = 0; i < e.rows.size(); i++) {
            Read r = read_one(f.fi());
            const std::vector<int> &row = e.rows[i];
            if (row[0] < 0) {
                EXPECT_FALSE(r.ok) << kv.first << " record " << i + 1;
                if (row[1] == 0) {
                    EXPECT_TRUE(f.fi()->status.eof) << kv.first;
                }
                EXPECT_EQ(r.error, row[1]) << kv.first << " record " << i + 1 << ": " << r.message;
                break;
            }
            EXPECT_TRUE(r.ok) << kv.first << " record " << i + 1 << ": " << r.message;
            if (!r.ok) break;
            EXPECT_EQ(int(r.ens->a.n), row[0]) << kv.first << " record " << i + 1;
            EXPECT_EQ(int(r.ens->b.n), row[1]) << kv.first << " record " << i + 1;
            int sum = 0, charged = 0;
            for (zkit_chemobj *o = r.ens->a.first; o; o = o->next) {
                PropValue *c = value(r.ens, "A_FORMAL_CHARGE", o);
                const int q = c ? c->l : 0;
                sum += q;
                charged += q != 0;
            }
            EXPECT_EQ(sum, row[2]) << kv.first << " record " << i + 1;
            EXPECT_EQ(charged, row[3]) << kv.first << " record " << i + 1;
        }
    }
    EXPECT_GT(files, 0);
}

TEST(MdlPeer, FilesDetectedByContent) {
    ZB_PEER_DATA_OR_SKIP(root, "README.md");
    (void)root;
    start();
    int files = 0;
    for (const auto &kv : load_table()) {
        const std::string path = peer_data_path(kv.first);
        if (path.empty() || !kv.second.format) continue;
        // A copy without its suffix: the format comes from the content.
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char dir[] = "/tmp/zbmdlpeerXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string copy = std::string(dir) + "/data";
        {
            std::ofstream out(copy, std::ios::binary);
            out << text;
        }
        zkit_fileinfo *fi = ZBopenFile(copy.c_str(), "r", nullptr, 0, nullptr);
        if (kv.second.format < 0) {
            EXPECT_TRUE(!fi || fi->fmt != FILE_MOLFILE) << kv.first;
        } else {
            EXPECT_NE(fi, nullptr) << kv.first;
        }
        if (fi && kv.second.format > 0) {
            EXPECT_EQ(fi->fmt, kv.second.format) << kv.first;
        }
        if (fi) ZBcloseFile(fi, 1);
        std::remove(copy.c_str());
        rmdir(dir);
        files++;
    }
    EXPECT_GT(files, 0);
}

}  // namespace

// ---- through the file layer ----------------------------------------------------

namespace {

std::vector<std::string> names_by_next_record(zkit_fileinfo *fi, int *failures) {
    std::vector<std::string> names;
    *failures = 0;
    zkit_ens *ens = nullptr;
    for (int guard = 0; guard < 100000; guard++) {
        if (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) {
            names.push_back(ens_string(ens, "E_NAME"));
            continue;
        }
        if (fi->status.eof) break;
        (*failures)++;
        if (*failures > 10) break;
    }
    if (ens) ZBdestroyEns(ens, nullptr);
    return names;
}

// A coordinate that no float holds fails the record with a number, in
// every field and coordinate class; the record after it still reads.
TEST(MdlFile, CoordinateBeyondTheFloatRangeFails) {
    struct Case {
        const char *what;
        std::string line;  // the first atom line
        std::string program;
    } cases[] = {
        {"x, 2D", "  1.0e+300    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0", "  TestProg01022415302D"},
        {"y, 2D", "    0.0000  -4.0e+38    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0", "  TestProg01022415302D"},
        {"z, 3D", "    0.0000    0.0000   1.0e+39 C   0  0  0  0  0  0  0  0  0  0  0  0", "  TestProg01022415303D"},
        {"x, guessed", "   1.0e+40    1.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0", ""},
    };
    for (const Case &c : cases) {
        std::string bad = molfile(chain(2), {bond_line(1, 2, 1)}, {}, "bad", c.program) + "$$$$\n";
        const size_t at = bad.find("V2000\n") + 6;
        bad.replace(at, bad.find('\n', at) - at, c.line);
        MemFile f(bad + sd_record("good", ""));
        Read r = read_one(f.fi());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, 42) << c.what << ": " << r.message;
        MemFile g(bad + sd_record("good", ""));
        int failures = 0;
        EXPECT_EQ(names_by_next_record(g.fi(), &failures), std::vector<std::string>{"good"}) << c.what;
        EXPECT_EQ(failures, 1) << c.what;
    }
    // The largest float still reads.
    std::string edge = molfile(chain(1), {});
    const size_t at = edge.find("V2000\n") + 6;
    edge.replace(at, 10, "3.40e+38  ");
    Read r = read_text(edge);
    ASSERT_TRUE(r.ok) << r.message;
    PropValue *xy = value(r.ens, "A_XY", nth(r.ens->a, 0));
    ASSERT_NE(xy, nullptr);
    EXPECT_FLOAT_EQ(xy->fp.fp_x, 3.40e+38f);
}

TEST(MdlFile, MemoryStringRecords) {
    start();
    const std::string text = sd_record("one", "> <NOTE>\na\n\n") + sd_record("two", "") +
                             sd_record("three", "\n");
    char dir[] = "/tmp/zbmdlXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/three.sdf";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    std::remove(path.c_str());
    rmdir(dir);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, FILE_MOLFILE);
    int failures = 0;
    const std::vector<std::string> names = names_by_next_record(fi, &failures);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
    ZBcloseFile(fi, 1);
}

TEST(MdlFile, PeerSetBySuffix) {
    start();
    ZB_PEER_DATA_OR_SKIP(path, "rdkit/Code/GraphMol/FileParsers/test_data/zinc.leads.500.q.sdf");
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, FILE_MOLFILE);
    int failures = 0;
    const std::vector<std::string> names = names_by_next_record(fi, &failures);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(names.size(), 500u);
    ZBcloseFile(fi, 1);
}

// Seeded byte mutations of fixtures and peer files: every read ends in a
// record or a numbered error (the sanitizer build checks the accesses).
TEST(MdlFile, MutatedInputReadsOrFails) {
    start();
    std::vector<std::string> inputs = {
        sd_record("m", "> <NOTE>\nx\n\n> <PUBCHEM_BONDANNOTATIONS>\n1  2  3\n\n"),
        molfile({{0, 0, 0, "L", " 0  0  0  2  1  3"}, {1, 1, 0, "C", ""}}, {bond_line(1, 2, 2, 3, 1)},
                {"M  ALS   1  2 F N   O   ", "M  STY  1   1 SUP", "M  SAL   1  1   2", "M  SMT   1 Ph",
                 "M  SDI   1  4    1.0000    2.0000    3.0000    4.0000", "A    2", "alias"})};
    for (const char *rel : {"rdkit/Code/GraphMol/FileParsers/test_data/zinc.leads.500.q.sdf"}) {
        const std::string path = peer_data_path(rel);
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        inputs.push_back(text.substr(0, 20000));
    }
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    const char bytes[] = {' ', '\n', '-', '9', '$', '>', '<', 'M', '\0', '\r', 'x', '\xA0'};
    for (const std::string &base : inputs) {
        for (int round = 0; round < 60; round++) {
            std::string t = base;
            const int n = 1 + static_cast<int>(next() % 8);
            for (int k = 0; k < n; k++) t[next() % t.size()] = bytes[next() % sizeof bytes];
            MemFile f(t);
            for (int i = 0; i < 200; i++) {
                Read r = read_one(f.fi());
                if (!r.ok) {
                    EXPECT_TRUE(r.error != 0 || f.fi()->status.eof) << round << "\n" << t.substr(0, 1500);
                    break;
                }
                if (f.fi()->status.eof) break;
            }
        }
    }
}

}  // namespace
