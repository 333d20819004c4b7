// The native text format through the file layer: recognition, write and
// read back in every compact mode, the reader's checks and its handling of
// unknown blocks, molecule scope and skipping.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zkit_filefmt.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library();

int last_error() { return ZBgetLastError(1, nullptr, 0); }

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

zkit_ens *smiles(const char *s) { return ZBdecodeSmilesString(nullptr, s, 0, nullptr, nullptr, nullptr); }

// Atoms (element/charge) and bonds (element pairs), each sorted: the
// writer renumbers atoms molecule by molecule.
std::string summary(zkit_ens *ens) {
    PropAccess el, ch;
    ZBinitPac(&el, nullptr);
    ZBinitPac(&ch, nullptr);
    if (!ZBneed(ZBPROP("A_ELEMENT"), major(ens), 0, nullptr, &el) ||
        !ZBneed(ZBPROP("A_FORMAL_CHARGE"), major(ens), 0, nullptr, &ch))
        return "<no values>";
    std::vector<std::string> atoms, bonds;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        atoms.push_back(std::to_string(a->pval[el.slot].l) + "/" + std::to_string(a->pval[ch.slot].l));
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        long x = reinterpret_cast<zkit_chemobj *>(b->atoms[0])->pval[el.slot].l;
        long y = reinterpret_cast<zkit_chemobj *>(b->atoms[1])->pval[el.slot].l;
        if (x > y) std::swap(x, y);
        bonds.push_back(std::to_string(x) + "-" + std::to_string(y));
    }
    std::sort(atoms.begin(), atoms.end());
    std::sort(bonds.begin(), bonds.end());
    std::string s;
    for (auto &a : atoms) s += a + " ";
    s += "|";
    for (auto &b : bonds) s += " " + b;
    return s;
}

void set_text(zkit_ens *e, const char *prop, const char *text) {
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(text);
    v.S.len = static_cast<uint32_t>(std::strlen(text));
    ASSERT_TRUE(ZBensProp(ZBPROP(prop), e, &v, 1, nullptr, nullptr));
}

std::string text_of(void *obj, const char *prop) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP(prop), major(obj), nullptr, &pac) || pac.slot < 0) return "";
    const PropValue &v = static_cast<zkit_chemobj *>(obj)->pval[pac.slot];
    return v.S.s ? std::string(v.S.s) : "";
}

class Zascii : public ::testing::Test {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/zasciiXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string path(const char *n) const { return dir_ + "/" + n; }
    std::string slurp(const std::string &p) const {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void put(const std::string &p, const std::string &text) const {
        std::ofstream(p, std::ios::trunc) << text;
    }
    bool write(const std::string &p, std::initializer_list<void *> objs, int compact = 0) {
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "w", nullptr, 0, nullptr);
        if (!fi) return false;
        fi->writehint.compact = compact;
        bool ok = true;
        for (void *o : objs) ok = ok && ZBwriteRecord(fi, o, nullptr);
        ZBcloseFile(fi, 1);
        return ok;
    }
    zkit_fileinfo *open_read(const std::string &p, int scope = READ_ENS) {
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
        if (fi) {
            fi->readhint.readscope = scope;
            fi->readhint.rflags |= 1ull << 33;
        }
        return fi;
    }
    // Summaries of every record (with E_NAME), objects destroyed.
    std::vector<std::string> read_all(const std::string &p, int scope = READ_ENS) {
        std::vector<std::string> out;
        zkit_fileinfo *fi = open_read(p, scope);
        if (!fi) return out;
        zkit_ens *e = nullptr;
        while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &e) && e) {
            out.push_back(summary(e) + " " + text_of(e, "E_NAME"));
            zkit_reaction *rx = e->x ? reinterpret_cast<zkit_reaction *>(e->x->father) : nullptr;
            if (rx) ZBdestroyReaction(rx, nullptr);
            else ZBdestroyEns(e, nullptr);
            e = nullptr;
        }
        ZBcloseFile(fi, 0);
        return out;
    }
    std::string dir_;
};

}  // namespace

TEST_F(Zascii, Recognition) {
    struct Case {
        const char *text;
        bool zascii;
    } cases[] = {{"# Zorbek ZKITAscii by someone\nwhatever follows\n", true},
                 {"\n# a comment\nens {\n", true},
                 {"mol {\n} mol\n", true},
                 {"reaction {\n", true},
                 {"Ensemble 2 {\n", false},
                 {"ens 2 {\n", false},
                 {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        put(path("x.dat"), c.text);
        zkit_fileinfo *fi = ZBopenFile(path("x.dat").c_str(), "r", nullptr, 0, nullptr);
        const bool got = fi && fi->fmt == FILE_ZASCII;
        EXPECT_EQ(got, c.zascii);
        if (fi) ZBcloseFile(fi, 0);
    }
}

TEST_F(Zascii, WriteAndReadBackInEveryCompactMode) {
    zkit_ens *ethanol = smiles("CCO");
    set_text(ethanol, "E_NAME", "ethanol");
    // The sodium atom lies among the acetate's hydrogens in the atom list.
    zkit_ens *salt = smiles("CC(=O)[O-].[Na+]");
    set_text(salt, "E_NAME", "sodium acetate");
    const std::string want_e = summary(ethanol) + " ethanol", want_s = summary(salt) + " sodium acetate";
    for (int compact : {0, 1, 2}) {
        SCOPED_TRACE(compact);
        ASSERT_TRUE(write(path("a.zas"), {ethanol, salt}, compact));
        const std::string text = slurp(path("a.zas"));
        EXPECT_EQ(text.rfind("# Zorbek ZKITAscii by ", 0), 0u);
        EXPECT_NE(text.find("Ensemble 2 {"), std::string::npos);
        if (compact == 1) {
            // The acetate's charged oxygen is the fourth atom of its molecule.
            EXPECT_NE(text.find("\t\t\t4 -1\n"), std::string::npos);
        }
        if (compact == 2) {
            EXPECT_EQ(text.find("\n\t"), std::string::npos);
        }
        zkit_fileinfo *fi = open_read(path("a.zas"));
        ASSERT_NE(fi, nullptr);
        std::vector<std::string> got;
        zkit_ens *e = nullptr;
        while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &e) && e) {
            got.push_back(summary(e) + " " + text_of(e, "E_NAME"));
            ZBdestroyEns(e, nullptr);
            e = nullptr;
        }
        EXPECT_EQ(fi->status.rc, 3u);
        ZBcloseFile(fi, 0);
        EXPECT_EQ(got, (std::vector<std::string>{want_e, want_s}));
        // Molecule scope: each molecule is a record.
        EXPECT_EQ(read_all(path("a.zas"), READ_MOL).size(), 3u);
    }
    ZBdestroyEns(ethanol, nullptr);
    ZBdestroyEns(salt, nullptr);
}

TEST_F(Zascii, ReactionsRoundTrip) {
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    zkit_ens *a = smiles("CCO"), *b = smiles("CC=O");
    ZBlinkEnsToReaction(a, &rx->x, nullptr, nullptr);
    ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr);
    PropValue v = pv_null;
    v.S.s = const_cast<char *>("oxidation");
    v.S.len = 9;
    ASSERT_TRUE(ZBreactionProp(ZBPROP("X_NAME"), rx, &v, 1, nullptr, nullptr));
    for (int compact : {0, 1, 2}) {
        SCOPED_TRACE(compact);
        ASSERT_TRUE(write(path("r.zas"), {rx}, compact));
        zkit_fileinfo *fi = open_read(path("r.zas"), READ_REACTION);
        ASSERT_NE(fi, nullptr);
        zkit_ens *e = nullptr;
        ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &e)) << last_error();
        zkit_reaction *got = reinterpret_cast<zkit_reaction *>(e->x->father);
        ASSERT_EQ(got->nens, 2u);
        EXPECT_EQ(summary(got->e[0]), summary(a));
        EXPECT_EQ(summary(got->e[1]), summary(b));
        EXPECT_EQ(text_of(got, "X_NAME"), "oxidation");
        EXPECT_EQ(fi->status.eor, EOR_REACTION);
        ZBdestroyReaction(got, nullptr);
        ZBcloseFile(fi, 0);
    }
    ZBdestroyReaction(rx, nullptr);
}

TEST_F(Zascii, ReaderChecksAndPassesOverUnknownBlocks) {
    const std::string head = "# ZKITAscii\nEnsemble 1 {\n\tMolecule 3 {\n\t\tBonds 2 {\n";
    struct Case {
        const char *what;
        std::string text;
        int error;  // 0: the record reads
    } cases[] = {
        {"atom 0", head + "\t\t\t<0,2>\n\t\t\t<2,3>\n\t\t} Bonds\n\t} Molecule\n} Ensemble\n", 42},
        {"atom 4", head + "\t\t\t<1,2>\n\t\t\t<2,4>\n\t\t} Bonds\n\t} Molecule\n} Ensemble\n", 42},
        {"bad count", "# ZKITAscii\nEnsemble x {\n} Ensemble\n", 42},
        {"unknown block", head + "\t\t\t<1,2> <2,3>\n\t\t} Bonds\n\t} Molecule\n\tE_NOSUCHTHING 1 {\n\t\t5\n\t} E_NOSUCHTHING\n"
                          "\tE_NAME#12 1 {\n\t\tthree atoms\n\t} E_NAME#12\n} Ensemble\n", 0},
        {"undefined", head + "\t\t\t<1,2> <2,3>\n\t\t} Bonds\n\t} Molecule\n\tE_NAME 1 {\n\t\tUNDEFINED\n\t} E_NAME\n} Ensemble\n", 0},
        {"object number", head + "\t\t\t<1,2> <2,3>\n\t\t} Bonds\n\t\tA_FORMAL_CHARGE 1 {\n\t\t\t9 1\n\t\t} A_FORMAL_CHARGE\n\t} Molecule\n} Ensemble\n", 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(path("in.zas"), c.text);
        zkit_fileinfo *fi = open_read(path("in.zas"));
        ASSERT_NE(fi, nullptr);
        ASSERT_EQ(fi->fmt, FILE_ZASCII);
        ZBresetError(-1);
        zkit_ens *e = nullptr;
        const int ok = ZBnextRecord(fi, nullptr, nullptr, nullptr, &e);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(last_error(), c.error);
        } else {
            ASSERT_TRUE(ok) << last_error();
            EXPECT_EQ(e->a.n, 3u);
            EXPECT_EQ(e->b.n, 2u);
            const bool named = c.text.find("three atoms") != std::string::npos;
            // The unknown block is reported by the read hook and passed over.
            if (named) {
                zkit_fileinfo *again = open_read(path("in.zas"));
                ASSERT_NE(again, nullptr);
                zkit_ens *into = ZBcreateEns(0, nullptr, nullptr);
                ZBresetError(-1);
                EXPECT_EQ(ZBreadAsciiFile(again, into, nullptr), 1);
                EXPECT_EQ(last_error(), 44);
                EXPECT_EQ(into->b.n, 2u);
                ZBdestroyEns(into, nullptr);
                ZBcloseFile(again, 0);
            }
            EXPECT_EQ(text_of(e, "E_NAME"), named ? "three atoms" : "");
        }
        if (e) ZBdestroyEns(e, nullptr);
        ZBcloseFile(fi, 0);
    }
}

TEST_F(Zascii, SkippingAReactionCopiesItsLines) {
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    zkit_ens *a = smiles("CCO"), *b = smiles("CC=O"), *tail = smiles("N");
    ZBlinkEnsToReaction(a, &rx->x, nullptr, nullptr);
    ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr);
    set_text(tail, "E_NAME", "ammonia");
    ASSERT_TRUE(write(path("k.zas"), {rx}));
    {
        zkit_fileinfo *fi = ZBopenFile(path("k.zas").c_str(), "a", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        fi->writehint.compact = 0;
        ASSERT_TRUE(ZBwriteRecord(fi, tail, nullptr));
        ZBcloseFile(fi, 1);
    }
    zkit_fileinfo *fi = open_read(path("k.zas"), READ_REACTION);
    ASSERT_NE(fi, nullptr);
    zkit_fileinfo *copy = ZBopenFile(path("copy.txt").c_str(), "w", nullptr, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(ZBskipFile(fi, nullptr, 1, copy));
    EXPECT_EQ(fi->status.eor, EOR_REACTION);
    EXPECT_EQ(fi->status.rc, 2u);
    ZBcloseFile(copy, 1);
    const std::string copied = slurp(path("copy.txt"));
    EXPECT_NE(copied.find("} Reaction"), std::string::npos);
    EXPECT_EQ(copied.find("ammonia"), std::string::npos);
    // The record after the reaction reads as it was written.
    zkit_ens *e = nullptr;
    fi->readhint.readscope = READ_ENS;
    ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &e));
    EXPECT_EQ(text_of(e, "E_NAME"), "ammonia");
    ZBdestroyEns(e, nullptr);
    ZBcloseFile(fi, 0);
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyEns(tail, nullptr);
}

// Inline definitions ("NAME n is {"): a property that does not exist is
// created from the block as a data-only definition, without the keywords
// that name functions, modules, scripts, embedded files, hosts or ports; an
// existing definition is used unchanged, and one whose value type the block
// contradicts makes the block pass over with error 44.
TEST_F(Zascii, InlineDefinitionsTable) {
    const std::string head = "# ZKITAscii\nEnsemble 1 {\n\tMolecule 2 {\n\t\tBonds 1 {\n\t\t\t<1,2>\n\t\t} Bonds\n";
    const std::string tail = "\t} Molecule\n\tE_NAME 1 {\n\t\tnamed\n\t} E_NAME\n} Ensemble\n";
    struct Case {
        const char *what;
        const char *block;   // property blocks inside the molecule
        const char *prop;    // looked up afterwards
        int type;            // its value type, -1: must not exist
        const char *values;  // its values on the two atoms, "|" separated
        int error;           // error reported by the read, 0 none
        bool created;        // made from the block
    } cases[] = {
        {"new atom property",
         "\t\tA_ZAS_SPIN 2 is {\n\t\t\tNAME\tA_ZAS_SPIN\n\t\t\tVALTYPE\tP_INT\n\t\t\tDEFAULT\t0\n"
         "\t\t\tFUNCTYPE\tPF_TCLSCRIPT\n\t\t\tFUNCNAME\tspin 1\n\t\t\tproc spin {} {\n\t\t\t\treturn 1\n"
         "\t\t\t}\n\t\t\tHOST\tcompute.example\n\t\t\tPORT\t4711\n\t\t\tAUXDATA\t644 2 8\nxx {\n} yy\n"
         "\t\t\tDOCUMENTATION\t{\n\t\t\t\tFILENAME\t/etc/passwd\n\t\t\t}\n\t\t\tDESCRIPTION\tspin of a test\n"
         "\t\t}  {\n\t\t\t3\n\t\t\t-2\n\t\t} A_ZAS_SPIN\n",
         "A_ZAS_SPIN", P_INT, "3|-2", 0, true},
        {"existing name, same type",
         "\t\tA_FORMAL_CHARGE 2 is {\n\t\t\tNAME\tA_FORMAL_CHARGE\n\t\t\tVALTYPE\tP_BYTE\n\t\t\tDESCRIPTION\tchanged\n"
         "\t\t\tFUNCTYPE\tPF_NONE\n\t\t}  {\n\t\t\t1\n\t\t\t0\n\t\t} A_FORMAL_CHARGE\n",
         "A_FORMAL_CHARGE", P_BYTE, "1|0", 0, false},
        {"existing name, other type",
         "\t\tA_FORMAL_CHARGE 2 is {\n\t\t\tVALTYPE\tP_DOUBLE\n\t\t}  {\n\t\t\t1.5\n\t\t\t0.5\n"
         "\t\t} A_FORMAL_CHARGE\n",
         "A_FORMAL_CHARGE", P_BYTE, "0|0", 44, false},
        {"no keywords: class from the name, type string",
         "\t\tA_ZAS_TAG 2 is {\n\t\t}  {\n\t\t\tleft\n\t\t\tright\n\t\t} A_ZAS_TAG\n",
         "A_ZAS_TAG", P_STRING, "left|right", 0, true},
    };
    PropDefinitionP charge = ZBgetPropDefinition(ZBPROP("A_FORMAL_CHARGE"), 2);
    ASSERT_NE(charge, nullptr);
    const std::string description = charge->pdescription ? charge->pdescription : "";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(path("in.zas"), head + c.block + tail);
        zkit_fileinfo *fi = open_read(path("in.zas"));
        ASSERT_NE(fi, nullptr);
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ZBresetError(-1);
        ASSERT_EQ(ZBreadAsciiFile(fi, e, nullptr), 1);
        EXPECT_EQ(last_error(), c.error);
        // Reading went on after the block.
        EXPECT_EQ(text_of(e, "E_NAME"), "named");
        PropDefinitionP d = ZBgetPropDefinition(ZBPROP(c.prop), 2);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->pvtype, c.type);
        EXPECT_EQ(d->pobjclass, P_ATOM);
        if (c.created) {
            // Data only: nothing of what names code, files or peers is kept.
            PropDefinitionP fresh = ZBallocatePropDefinition(nullptr, 1);
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(d->pftype, PF_NONE);
            EXPECT_EQ(d->host, nullptr);
            EXPECT_EQ(d->port, fresh->port);
            EXPECT_EQ(d->computefuncname, nullptr);
            EXPECT_EQ(d->pauxdata, nullptr);
            EXPECT_EQ(d->docs.ndocs, 0);
            EXPECT_EQ(d->author.regid, 0);
            ZBfreePropDefinition(fresh);
        }
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::string got;
        if (ZBneedValidPS(d, major(e), nullptr, &pac) && pac.slot >= 0) {
            for (zkit_chemobj *a = e->a.first; a; a = a->next) {
                char buf[64];
                size_t n = 0;
                buf[0] = 0;
                ZBpropValueToString(buf, sizeof buf, &pac, a, 0, 0, 0, -1, -1, &n);
                got += (got.empty() ? "" : "|") + std::string(buf);
            }
        } else {
            got = "0|0";
        }
        EXPECT_EQ(got, c.values);
        ZBdestroyEns(e, nullptr);
        ZBcloseFile(fi, 0);
    }
    // The built-in definition was never changed.
    EXPECT_EQ(ZBgetPropDefinition(ZBPROP("A_FORMAL_CHARGE"), 2), charge);
    EXPECT_EQ(std::string(charge->pdescription ? charge->pdescription : ""), description);
}

// A definition without registration id travels inline: written with its
// keyword form, read back after the definition is gone from the database,
// it is created again with its type, default and description, the values
// come back and a second write gives the same blocks.
TEST_F(Zascii, InlineDefinitionsRoundTrip) {
    PropDefinitionP d = ZBdefineSimpleProperty(P_ATOM, "ZAS_WEIGHT", P_DOUBLE, 3, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->author.regid, 0);
    zkit_ens *e = smiles("CCO");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBattachPropPS(d, major(e), 0, nullptr, &pac));
    double w = 1.25;
    for (zkit_chemobj *a = e->a.first; a; a = a->next, w += 1.0) {
        PropValue v = pv_null;
        v.d = w;
        ASSERT_TRUE(ZBreplacePacValue(&pac, a, &v, 0));
    }
    ZBsetEnsPropsValid(e);
    for (int compact : {0, 1}) {
        SCOPED_TRACE(compact);
        ASSERT_TRUE(write(path("w.zas"), {e}, compact));
        const std::string first = slurp(path("w.zas"));
        ASSERT_NE(first.find("A_ZAS_WEIGHT 9 is {"), std::string::npos) << first;
        ASSERT_NE(first.find("VALTYPE"), std::string::npos) << first;

        // Not in the database any more: the file's definition is created.
        PropDefinitionP old = ZBgetPropDefinition(ZBPROP("A_ZAS_WEIGHT"), 2);
        ASSERT_NE(old, nullptr);
        ZBdeletePropDefinition(old, nullptr);
        ASSERT_EQ(ZBgetPropDefinition(ZBPROP("A_ZAS_WEIGHT"), 2), nullptr);
        zkit_fileinfo *fi = open_read(path("w.zas"));
        ASSERT_NE(fi, nullptr);
        zkit_ens *back = nullptr;
        ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &back));
        ZBcloseFile(fi, 0);
        PropDefinitionP made = ZBgetPropDefinition(ZBPROP("A_ZAS_WEIGHT"), 2);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->pvtype, P_DOUBLE);
        EXPECT_EQ(made->pobjclass, P_ATOM);
        PropAccess bp;
        ZBinitPac(&bp, nullptr);
        ASSERT_TRUE(ZBneedValidPS(made, major(back), nullptr, &bp));
        double want = 1.25;
        for (zkit_chemobj *a = back->a.first; a; a = a->next, want += 1.0)
            EXPECT_DOUBLE_EQ(a->pval[bp.slot].d, want);
        ASSERT_TRUE(write(path("w2.zas"), {back}, compact)) << last_error();
        std::string second = slurp(path("w2.zas"));
        // The block of the property, definition included, is written again
        // as it was read.
        auto block = [](const std::string &s) {
            const size_t b = s.find("A_ZAS_WEIGHT 9 is {"), e = s.find("} A_ZAS_WEIGHT");
            return b == std::string::npos || e == std::string::npos ? std::string() : s.substr(b, e - b);
        };
        EXPECT_FALSE(block(first).empty());
        EXPECT_EQ(block(second), block(first));
        ZBdestroyEns(back, nullptr);
    }
    ZBdestroyEns(e, nullptr);
}

// E_COMMENT of CCO set to the given string vector, written to a file
// (its text in *text) and read back: the elements read, or {"<none>"}.
std::vector<std::string> comment_round_trip(Zascii &t, const std::vector<std::string> &words,
                                            const std::string &file, std::string *text) {
    std::vector<std::string> got{"<none>"};
    zkit_ens *e = smiles("CCO");
    PropValue v = pv_null;
    if (ZBresizeVector(&v, static_cast<int>(words.size()), P_STRINGVEC, nullptr, nullptr) != 1) return got;
    for (size_t i = 0; i < words.size(); i++) v.zv.elements[i] = ZBdupString(words[i].c_str(), nullptr);
    const bool set = ZBensProp(ZBPROP("E_COMMENT"), e, &v, 1, nullptr, nullptr);
    ZBfreePropValue(&v, P_STRINGVEC, nullptr, nullptr);
    zkit_fileinfo *fi = set ? ZBopenFile(t.path(file.c_str()).c_str(), "w", nullptr, 0, nullptr) : nullptr;
    if (fi) {
        fi->writehint.positive_list = ZBdupString("E_COMMENT", nullptr);
        const bool written = ZBwriteRecord(fi, e, nullptr);
        ZBcloseFile(fi, 1);
        *text = t.slurp(t.path(file.c_str()));
        zkit_fileinfo *in = written ? t.open_read(t.path(file.c_str())) : nullptr;
        zkit_ens *r = nullptr;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (in && ZBnextRecord(in, nullptr, nullptr, nullptr, &r) && r &&
            ZBneedValid(ZBPROP("E_COMMENT"), major(r), nullptr, &pac)) {
            const PropValue &back = reinterpret_cast<zkit_chemobj *>(r)->pval[pac.slot];
            got.clear();
            for (uint32_t i = 0; i < back.zv.size; i++) got.push_back(back.zv.elements[i] ? back.zv.elements[i] : "<null>");
        }
        if (r) ZBdestroyEns(r, nullptr);
        if (in) ZBcloseFile(in, 0);
    }
    ZBdestroyEns(e, nullptr);
    return got;
}

// A vector value is written whole: every element of a string vector comes
// back, not only the first.
TEST_F(Zascii, VectorValuesAreWrittenWhole) {
    const std::vector<std::string> words = {"first remark", "second"};
    std::string text;
    EXPECT_EQ(comment_round_trip(*this, words, "v.zas", &text), words);
    EXPECT_NE(text.find("first remark"), std::string::npos) << text;
    EXPECT_NE(text.find("second"), std::string::npos) << text;
}

// A value whose text runs past any fixed buffer (here a string vector of
// about 100 KB) is written and read back whole.
TEST_F(Zascii, LongValuesAreWrittenWhole) {
    std::vector<std::string> words;
    for (int i = 0; i < 5000; i++) words.push_back("remark number " + std::to_string(i));
    std::string text;
    EXPECT_EQ(comment_round_trip(*this, words, "long.zas", &text), words);
}

namespace {

// Peak resident memory of the process so far, in KB.
long peak_kb() {
    struct rusage ru;
    return getrusage(RUSAGE_SELF, &ru) == 0 ? ru.ru_maxrss : 0;
}

// The text without its first line (the writer's comment, which carries the
// time of writing).
std::string after_first_line(const std::string &text) {
    const size_t nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

}  // namespace

// Headers whose counts are claims: molecules an ensemble announces and
// atoms a molecule announces are made as the file lists them, and those not
// listed are bounded by the size of the record.  Huge counts in tiny files
// are refused with error 42 in bounded memory; smaller claims read as they
// always did (announced molecules not listed are empty ones, announced atoms
// not named are atoms without bonds).
TEST_F(Zascii, AnnouncedCountsTable) {
    const std::string z = "# ZKITAscii\n";
    const std::string mol1 = "\tMolecule 1 {\n\t} Molecule\n";
    const std::string mol3 = "\tMolecule 3 {\n\t\tBonds 2 {\n\t\t\t<1,2> <2,3>\n\t\t} Bonds\n\t} Molecule\n";
    const std::string huge = "16777215";
    struct Case {
        const char *what;
        std::string text;
        int error;  // 0: reads; -1: fails, whatever the error
        unsigned mols, atoms, bonds;
        int mol_scope_error;  // the first record in molecule scope, as error
    } cases[] = {
        {"huge ensemble, one molecule", z + "Ensemble 5722031 {\n" + mol1 + "} Ensemble\n", 42, 0, 0, 0, 0},
        {"huge ensemble, open", z + "Ensemble " + huge + " {\n" + mol3, 42, 0, 0, 0, 0},
        {"huge ensembles, nested", z + "Ensemble " + huge + " {\nEns " + huge + " {\nens " + huge + " {\n" + mol1,
         42, 0, 0, 0, 0},
        {"huge ensemble, no molecule", z + "Ensemble " + huge + " {\n} Ensemble\n", -1, 0, 0, 0, -1},
        {"count above the limit", z + "Ensemble 16777216 {\n" + mol1 + "} Ensemble\n", 42, 0, 0, 0, 42},
        {"huge molecule", z + "Ensemble 1 {\n\tMolecule " + huge + " {\n\t} Molecule\n} Ensemble\n", 42, 0, 0, 0, 42},
        {"huge molecule, open", z + "Ensemble 1 {\n\tMolecule " + huge + " {\n", 42, 0, 0, 0, 42},
        {"huge molecule, bond to its last atom",
         z + "Ensemble 1 {\n\tMolecule " + huge + " {\n\t\tBonds 1 {\n\t\t\t<1," + huge + ">\n\t\t} Bonds\n", 42, 0, 0, 0, 42},
        {"huge molecule, atom values",
         z + "Ensemble 1 {\n\tMolecule " + huge + " {\n\t\tA_FORMAL_CHARGE 1 {\n\t\t\t1 1\n\t\t} A_FORMAL_CHARGE\n",
         42, 0, 0, 0, 42},
        {"huge molecules, one after the other",
         z + "Ensemble 3 {\n\tMolecule 5000000 {\n\t} Molecule\n\tMolecule 5000000 {\n\t} Molecule\n", 42, 0, 0, 0, 42},
        {"announced molecules not listed",
         z + "Ensemble 3 {\n\tMolecule 2 {\n\t\tBonds 1 {\n\t\t\t<1,2>\n\t\t} Bonds\n\t} Molecule\n"
             "\tE_NAME 1 {\n\t\tthree\n\t} E_NAME\n} Ensemble\n",
         0, 3, 2, 1, 0},
        {"cut short after a molecule", z + "Ensemble 2 {\n" + mol3, 0, 2, 3, 2, 0},
        {"more listed than announced", z + "Ensemble 0 {\n" + mol1 + mol3 + "} Ensemble\n", 0, 2, 4, 2, 0},
        {"two headers", z + "Ensemble 2 {\nEnsemble 3 {\n" + mol1 + "} Ensemble\n", 0, 5, 1, 0, 0},
        {"a header between molecules",
         z + "Ensemble 2 {\n" + mol1 + "Ensemble 3 {\n" + mol1 + mol1 + mol1 + mol1 + mol1 + mol1 + "} Ensemble\n",
         0, 6, 7, 0, 0},
        {"4000 announced, one listed", z + "Ensemble 4000 {\n" + mol1 + "} Ensemble\n", 0, 4000, 1, 0, 0},
        {"4000 atoms, none named", z + "Ensemble 1 {\n\tMolecule 4000 {\n\t} Molecule\n} Ensemble\n", 0, 1, 4000, 0, 0},
        {"atom values before the bonds",
         z + "Ensemble 1 {\n\tMolecule 4 {\n\t\tA_FORMAL_CHARGE 1 {\n\t\t\t3 -1\n\t\t} A_FORMAL_CHARGE\n"
             "\t\tBonds 1 {\n\t\t\t<1,4>\n\t\t} Bonds\n\t} Molecule\n} Ensemble\n",
         0, 1, 4, 1, 0},
        {"bonds after the molecule closed",
         z + "Ensemble 1 {\n" + mol3 + "\tMolecule 2 {\n\t} Molecule\n\tBonds 1 {\n<1,2>\n} Bonds\n} Ensemble\n",
         0, 2, 5, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(path("in.zas"), c.text);
        zkit_fileinfo *fi = open_read(path("in.zas"));
        ASSERT_NE(fi, nullptr);
        ZBresetError(-1);
        zkit_ens *e = nullptr;
        const int ok = ZBnextRecord(fi, nullptr, nullptr, nullptr, &e);
        if (c.error) {
            EXPECT_FALSE(ok);
            if (c.error > 0) {
                EXPECT_EQ(last_error(), c.error);
            }
        } else {
            ASSERT_TRUE(ok) << last_error();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->m.n, c.mols);
            EXPECT_EQ(e->a.n, c.atoms);
            EXPECT_EQ(e->b.n, c.bonds);
            if (c.text.find("three") != std::string::npos) {
                EXPECT_EQ(text_of(e, "E_NAME"), "three");
            }
            if (c.text.find("3 -1") != std::string::npos) {
                // The value went to the third atom made.
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                ASSERT_TRUE(ZBneedValid(ZBPROP("A_FORMAL_CHARGE"), major(e), nullptr, &pac));
                std::string charges;
                for (zkit_chemobj *a = e->a.first; a; a = a->next) charges += std::to_string(a->pval[pac.slot].l) + " ";
                EXPECT_EQ(charges, "0 0 -1 0 ");
            }
        }
        if (e) ZBdestroyEns(e, nullptr);
        ZBcloseFile(fi, 0);
        // Molecule scope passes over ensemble counts; a molecule's count is
        // bounded there as well.
        fi = open_read(path("in.zas"), READ_MOL);
        ASSERT_NE(fi, nullptr);
        ZBresetError(-1);
        e = nullptr;
        const int first = ZBnextRecord(fi, nullptr, nullptr, nullptr, &e);
        EXPECT_EQ(first != 0, c.mol_scope_error == 0);
        if (c.mol_scope_error > 0) {
            EXPECT_EQ(last_error(), c.mol_scope_error);
        }
        if (e) ZBdestroyEns(e, nullptr);
        ZBcloseFile(fi, 0);
    }
    // Nothing near the claimed counts was made (5.7 million molecules or
    // 16.7 million atoms take gigabytes).
    EXPECT_LT(peak_kb(), 512L * 1024);
}

// Written, read and written again, then read and written once more: the
// last two texts are the same (after the comment line), for ensembles of
// many molecules, with molecules that have no atoms, in every compact mode;
// molecule scope gives one record per molecule, the empty ones included.
TEST_F(Zascii, RoundTripsOfManyAndEmptyMolecules) {
    std::string many;
    for (int i = 0; i < 400; i++) many += i % 3 ? "C." : "O.";
    many += "CC(=O)[O-].[Na+]";
    struct Case {
        const char *what;
        std::string smiles;
        int empty;  // molecules without atoms added
        unsigned mols;
    } cases[] = {
        {"one molecule", "CCO", 0, 1},
        {"402 molecules", many, 0, 402},
        {"two molecules without atoms", "CC(=O)[O-].[Na+]", 2, 4},
        {"402 molecules and 30 without atoms", many, 30, 432},
    };
    // The file read and written again; its text, "" on failure.
    auto again = [this](const char *from, const char *to, int compact, unsigned mols) -> std::string {
        zkit_fileinfo *fi = open_read(path(from));
        if (!fi) return "";
        zkit_ens *back = nullptr;
        const int ok = ZBnextRecord(fi, nullptr, nullptr, nullptr, &back);
        ZBcloseFile(fi, 0);
        if (!ok || !back) return "";
        EXPECT_EQ(back->m.n, mols);
        const bool written = write(path(to), {back}, compact);
        ZBdestroyEns(back, nullptr);
        return written ? after_first_line(slurp(path(to))) : "";
    };
    for (const Case &c : cases) {
        for (int compact : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", compact " + std::to_string(compact));
            zkit_ens *e = smiles(c.smiles.c_str());
            ASSERT_NE(e, nullptr);
            if (c.empty) {
                ASSERT_TRUE(ZBconstructMolecules(e, nullptr));
                ASSERT_TRUE(ZBaddMoleculeChain(c.empty, e, nullptr));
            }
            ASSERT_TRUE(write(path("a.zas"), {e}, compact));
            ZBdestroyEns(e, nullptr);
            const std::string first = slurp(path("a.zas"));
            EXPECT_NE(first.find("Ensemble " + std::to_string(c.mols) + " {"), std::string::npos);
            if (c.empty) {
                EXPECT_NE(first.find("Molecule 0 {"), std::string::npos);
            }
            const std::string second = again("a.zas", "b.zas", compact, c.mols);
            ASSERT_FALSE(second.empty());
            EXPECT_EQ(again("b.zas", "c.zas", compact, c.mols), second);
            EXPECT_EQ(read_all(path("a.zas"), READ_MOL).size(), c.mols);
        }
    }
}

// Molecules an ensemble header announced carry the labels it gave them
// (the largest label before it, plus their place), whether the file lists
// them or not and whatever labels the file gives the molecules it lists.
TEST_F(Zascii, AnnouncedMoleculesKeepTheirHeadersLabels) {
    auto mols = [](int n, int first_label) {
        std::string s;
        for (int i = 0; i < n; i++) {
            s += "\tMolecule 1 {\n";
            if (i == 0 && first_label) s += "\t\tM_LABEL 1 {\n\t\t\t" + std::to_string(first_label) + "\n\t\t} M_LABEL\n";
            s += "\t} Molecule\n";
        }
        return s;
    };
    auto run = [](int from, int to) {
        std::string s;
        for (int v = from; v <= to; v++) s += std::to_string(v) + " ";
        return s;
    };
    const std::string z = "# ZKITAscii\n";
    struct Case {
        const char *what;
        std::string text;
        std::string labels;
    } cases[] = {
        {"40 announced, 20 listed, the first labelled 500",
         z + "Ensemble 40 {\n" + mols(20, 500) + "} Ensemble\n", "500 " + run(2, 40)},
        {"40 announced and listed", z + "Ensemble 40 {\n" + mols(40, 0) + "} Ensemble\n", run(1, 40)},
        {"two headers, labels after the first one's",
         z + "Ensemble 30 {\n" + mols(1, 900) + "Ensemble 30 {\n" + mols(25, 0) + "} Ensemble\n",
         "900 " + run(2, 25) + run(26, 30) + run(901, 930)},
        {"more listed than announced", z + "Ensemble 20 {\n" + mols(25, 70) + "} Ensemble\n",
         "70 " + run(2, 20) + run(71, 75)},
        {"none announced, then a header taking the list from its start",
         z + "Ensemble 0 {\n" + mols(1, 0) + "\tMolecule 0 {\n\t\tM_LABEL 1 {\n\t\t\t9\n\t\t} M_LABEL\n\t} Molecule\n" +
             mols(3, 0) + "Ensemble 2 {\n" + mols(9, 0) + "} Ensemble\n",
         "1 9 10 11 12 13 14 15 16 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(path("in.zas"), c.text);
        zkit_fileinfo *fi = open_read(path("in.zas"));
        ASSERT_NE(fi, nullptr);
        zkit_ens *e = nullptr;
        ASSERT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &e)) << last_error();
        ZBcloseFile(fi, 0);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::string got;
        if (ZBneedValid(ZBPROP("M_LABEL"), major(e), nullptr, &pac) && pac.slot >= 0)
            for (zkit_chemobj *m = e->m.first; m; m = m->next) got += std::to_string(m->pval[pac.slot].l) + " ";
        EXPECT_EQ(got, c.labels);
        ZBdestroyEns(e, nullptr);
    }
}

// Text values come back exactly as they were written, whatever quotes,
// backslashes, braces, blanks and line breaks they hold.  Before, a text
// with a double quote came back cut at it, "}" lost the whole record,
// "undefined" came back as no value, and a backslash in a quoted text
// was read as an escape.
TEST_F(Zascii, TextValuesComeBackAsTheyWere) {
    const std::vector<std::string> texts = {
        "a\"b",      "\"x",         "a\"",         "\"q\"",       "\"",        "a b\"c",
        "}",         "}x",          "} E_NAME",    "{a",          "a}",        "{}",
        "x\\y",      "\\",          "a b\\c",      "a\\\"b c",    "undefined", "UNDEFINED",
        "cr\r",      "q\"\nnext",   "sp \nnext",   "two\nlines",  "\n",        "a\n\n",
        " lead",     "trail ",      "tab\there",   "\xA0x",       "#x",        ""};
    for (int compact : {0, 2}) {
        for (const std::string &t : texts) {
            SCOPED_TRACE("compact " + std::to_string(compact) + " text [" + t + "]");
            zkit_ens *e = smiles("CO");
            set_text(e, "E_NAME", t.c_str());
            ASSERT_TRUE(write(path("t.zas"), {e}, compact));
            ZBdestroyEns(e, nullptr);
            zkit_fileinfo *fi = open_read(path("t.zas"));
            ASSERT_NE(fi, nullptr);
            zkit_ens *got = nullptr;
            EXPECT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &got) && got);
            if (got) {
                EXPECT_EQ(text_of(got, "E_NAME"), t) << slurp(path("t.zas"));
                ZBdestroyEns(got, nullptr);
            }
            ZBcloseFile(fi, 0);
        }
    }
}

// A text whose lines read as a record's end or head ("} ensemble",
// "mol {") is no record boundary: skipping and counting go by records.
TEST_F(Zascii, TextLinesThatLookLikeRecordEndsDoNotSplitRecords) {
    const std::vector<std::string> texts = {
        "x\n} ensemble",          "x\n} molecule\nmol {\ny",         "x\n}  Dataset",
        "a\n} reaction\nb",       "x\n} ensemble\nensemble {\ny",   "\n} ens\nens {\n\"",
        "x\n} ens\nens {\nE_NAME inner\n} ens\nens {\nz"};
    for (int compact : {0, 2}) {
        for (const std::string &t : texts) {
            SCOPED_TRACE("compact " + std::to_string(compact) + " text [" + t + "]");
            zkit_ens *a = smiles("CO"), *b = smiles("CCO"), *c = smiles("N");
            set_text(b, "E_NAME", t.c_str());
            set_text(c, "E_NAME", "last");
            ASSERT_TRUE(write(path("s.zas"), {a, b, c}, compact));
            for (zkit_ens *e : {a, b, c}) ZBdestroyEns(e, nullptr);
            {
                zkit_fileinfo *fi = open_read(path("s.zas"));
                ASSERT_NE(fi, nullptr);
                EXPECT_EQ(ZBcountFileRecords(fi, -1, nullptr), 3) << slurp(path("s.zas"));
                ZBcloseFile(fi, 0);
            }
            zkit_fileinfo *fi = open_read(path("s.zas"));
            ASSERT_NE(fi, nullptr);
            ASSERT_TRUE(ZBskipFile(fi, nullptr, 1, nullptr));
            ASSERT_TRUE(ZBskipFile(fi, nullptr, 1, nullptr));
            zkit_ens *got = nullptr;
            EXPECT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &got) && got);
            if (got) {
                EXPECT_EQ(text_of(got, "E_NAME"), "last") << slurp(path("s.zas"));
                ZBdestroyEns(got, nullptr);
            }
            ZBcloseFile(fi, 0);
        }
    }
}

// A value written over many lines (a brace or a quote left open) reads
// whole; the reader looks at each line once (BM_ReadValueOverManyLines
// measures it).
TEST_F(Zascii, ValuesOverManyLinesReadWhole) {
    const int kLines = 100000;
    struct Case {
        const char *open, *close;
    } cases[] = {{"{", "}"}, {"\"", "\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.open);
        std::string text = "# ZKITAscii\nens 1 {\nmol 1 {\n} mol\nE_NAME 1 {\n";
        text += c.open;
        text += "a\n";
        for (int i = 0; i < kLines; i++) text += "line\n";
        text += std::string(c.close) + "\n} E_NAME\n} ens\n";
        put(path("many.zas"), text);
        zkit_fileinfo *fi = open_read(path("many.zas"));
        ASSERT_NE(fi, nullptr);
        zkit_ens *got = nullptr;
        EXPECT_TRUE(ZBnextRecord(fi, nullptr, nullptr, nullptr, &got) && got);
        if (got) {
            const std::string name = text_of(got, "E_NAME");
            EXPECT_EQ(std::count(name.begin(), name.end(), 'l'), kLines);
            ZBdestroyEns(got, nullptr);
        }
        ZBcloseFile(fi, 0);
    }
}
