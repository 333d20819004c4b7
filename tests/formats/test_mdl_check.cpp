// Content detection of molfiles, SD, RXN and RD files: the check hooks on
// their own and through opening files without a format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "zb_peerdata.h"
#include "zorbek.h"

namespace {

void start() {
    static const bool started = [] {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        return true;
    }();
    (void)started;
}

// A file holding text, opened with no format given, or an open record for
// a check hook to be called on.
class TextFile {
  public:
    explicit TextFile(const std::string &text, const char *name = "input") {
        start();
        char dir[] = "/tmp/zbmdlcheckXXXXXX";
        dir_ = mkdtemp(dir) ? dir : "/tmp";
        path_ = dir_ + "/" + name;
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }
    ~TextFile() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string &path() const { return path_; }

  private:
    std::string dir_, path_;
};

std::string atom(double x, double y, double z, const char *sym) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0", x, y, z, sym);
    return buf;
}

std::string mol(const std::string &header, const std::string &counts, const std::string &atoms,
                const std::string &tail = "  1  2  1  0\nM  END\n") {
    return header + counts + "\n" + atoms + tail;
}

const std::string kTwo = atom(0, 0, 0, "C") + "\n" + atom(1.5, 0, 0, "O") + "\n";
const std::string kCounts = "  2  1  0  0  0  0  0  0  0  0999 V2000";

struct Outcome {
    int fmt;
    int subtype;  // -1: not checked
    const char *version;
};

Outcome detect(const std::string &text, uint64_t rflags = 0) {
    TextFile f(text);
    zkit_fileinfo *fi = ZBopenFile(f.path().c_str(), "r", nullptr, 0, nullptr);
    Outcome o{-1, -1, ""};
    if (!fi) return o;
    (void)rflags;
    o.fmt = fi->fmt;
    o.subtype = fi->fsubtype;
    static std::string v;
    v = fi->version ? fi->version : "";
    o.version = v.c_str();
    ZBcloseFile(fi, 1);
    return o;
}

// The molfile check on its own, with read flags.
int check_molfile(const std::string &text, uint64_t rflags, int *subtype = nullptr) {
    TextFile f(text, "input.mol");
    zkit_fileinfo *fi = ZBopenFile(f.path().c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
    if (!fi) return -1;
    ZBflushReadAheadBuffer(fi);
    fi->readhint.rflags = rflags;
    fi->fsubtype = FILE_MOLECULE;
    if (fi->fp) std::rewind(fi->fp);
    if (fi->mapaddr) fi->mapptr = fi->mapaddr;
    const int r = ZBcheckMolfile(fi);
    if (subtype) *subtype = fi->fsubtype;
    ZBcloseFile(fi, 1);
    return r;
}

TEST(MdlCheck, MolfileDetection) {
    struct Case {
        std::string name, text;
        int fmt, subtype;
        const char *version;
    } cases[] = {
        {"plain", mol("name\n  prog\n\n", kCounts, kTwo), FILE_MOLFILE, FILE_MOLECULE, ""},
        {"terminator first", "$$$$\n" + mol("name\n  prog\n\n", kCounts, kTwo), FILE_MOLFILE,
         FILE_MOLECULE_0D, ""},
        {"short header", mol("name\n", kCounts, kTwo), FILE_MOLFILE, -1, "V2000"},
        {"written by", mol("name\nWritten by hand\n", "  2  1  0  0  0  0  0  0  0  0999", kTwo),
         FILE_MOLFILE, -1, ""},
        {"all at origin", mol("name\n  prog\n\n", kCounts, atom(0, 0, 0, "C") + "\n" + atom(0, 0, 0, "O") + "\n"),
         FILE_MOLFILE, FILE_MOLECULE_0D, ""},
        {"3D", mol("name\n  prog\n\n", kCounts, atom(0, 0, 0, "C") + "\n" + atom(0, 0, 0.5, "O") + "\n"),
         FILE_MOLFILE, FILE_MOLECULE_3D, ""},
        {"ends after bonds", mol("name\n  prog\n\n", kCounts, kTwo, "  1  2  1  0\n"), FILE_MOLFILE, -1, ""},
    };
    for (const Case &c : cases) {
        const Outcome o = detect(c.text);
        EXPECT_EQ(o.fmt, c.fmt) << c.name;
        if (c.subtype >= 0) {
            EXPECT_EQ(o.subtype, c.subtype) << c.name;
        }
        EXPECT_STREQ(o.version, c.version) << c.name;
    }
}

TEST(MdlCheck, CountsLinesAndAtomLines) {
    // Counts written "12 11 " pass only outside strict mode; "1000 5" takes
    // the four-digit fallback; an atom line of 33 characters fails.
    std::ostringstream twelve;
    for (int i = 0; i < 12; i++) twelve << atom(i, 0, 0, "C") << "\n";
    for (int i = 1; i <= 11; i++) {
        char b[32];
        std::snprintf(b, sizeof b, "%3d%3d  1  0\n", i, i + 1);
        twelve << b;
    }
    const std::string left = "n\n  p\n\n12 11 0  0  0  0  0  0  0  0999 V2000\n" + twelve.str() + "M  END\n";
    EXPECT_EQ(check_molfile(left, 0), 1);
    EXPECT_EQ(check_molfile(left, 0x4), 0);
    std::ostringstream big;
    big << "n\n  p\n\n1000 5  0  0  0  0  0  0  0  0999 V2000\n";
    for (int i = 0; i < 1000; i++) big << atom(i, 0, 0, "C") << "\n";
    for (int i = 1; i <= 5; i++) {
        char b[32];
        std::snprintf(b, sizeof b, "%3d%3d  1  0\n", i, i + 1);
        big << b;
    }
    big << "M  END\n";
    EXPECT_EQ(check_molfile(big.str(), 0), 1);
    const std::string shortatom = "n\n  p\n\n" + kCounts + "\n" + atom(0, 0, 0, "C").substr(0, 33) + "\n" +
                                  atom(1, 0, 0, "C") + "\n  1  2  1  0\nM  END\n";
    EXPECT_EQ(check_molfile(shortatom, 0), 0);
    int sub = -1;
    EXPECT_EQ(check_molfile(mol("n\n  p\n\n", kCounts, kTwo), 0, &sub), 1);
    EXPECT_EQ(sub, FILE_MOLECULE);
}

TEST(MdlCheck, DoubleSpacedOnlyInTheThirdPass) {
    const std::string m = mol("name\n  prog\n\n", kCounts, kTwo);
    std::string dbl;
    for (char c : m) {
        dbl += c;
        if (c == '\n') dbl += "\n";
    }
    EXPECT_EQ(check_molfile(dbl, 0), 0);
    EXPECT_EQ(check_molfile(dbl, 0x10000000), 1);
}

TEST(MdlCheck, RxnAndRdFiles) {
    const std::string m = mol("\n  prog\n\n", kCounts, kTwo);
    const std::string rxn = "$RXN\n\n  prog\n\n  2  1\n$MOL\n" + m + "$MOL\n" + m + "$MOL\n" + m;
    const Outcome r = detect(rxn);
    EXPECT_EQ(r.fmt, FILE_RXN);
    const std::string rdmol = "$RDFILE 1\n$DATM 01/01/24 10:00\n$MFMT $MIREG 1\n" + m +
                              "$DTYPE NAME\n$DATUM x\n";
    TextFile f(rdmol);
    zkit_fileinfo *fi = ZBopenFile(f.path().c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, FILE_RDF);
    EXPECT_EQ(fi->readhint.readscope, READ_ENS);
    ZBcloseFile(fi, 1);
    const std::string rdrxn = "$RDFILE 1\n$DATM 01/01/24 10:00\n$RFMT $RIREG 1\n" + rxn;
    TextFile g(rdrxn);
    fi = ZBopenFile(g.path().c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, FILE_RDF);
    EXPECT_EQ(fi->readhint.readscope, READ_REACTION);
    ZBcloseFile(fi, 1);
}

}  // namespace
