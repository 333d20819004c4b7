// Content checks of the MDL formats: whether the first lines of a file look
// like a V2000 molfile or SD file, an RXN file or an RD file.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "formats/zkit_mdl_int.h"
#include "io/zkit_file_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkmdl;

namespace {

constexpr uint64_t kDoubleSpaced = 0x10000000;

bool lazy_eq(const char *a, const char *b) { return strlazycmp(a, b) == 0; }
bool very_lazy_eq(const char *a, const char *b) { return strverylazycmp(a, b) == 0; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The next check line (copied: the buffer is reused), or false at the end.
bool check_line(zkit_fileinfo *fi, std::string &out) {
    int len = 0;
    char *l = ZBgetFileCheckLine(&len, fi);
    if (!l) return false;
    out.assign(l, static_cast<size_t>(len));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return true;
}

// In a double-spaced file a filler follows each real line. Dropping it here keeps the line count
// of ZBcheckMolfile equal to the position in the layout.
void skip_inserted(zkit_fileinfo *fi) {
    if (fi->readhint.rflags & kDoubleSpaced) {
        int len = 0;
        ZBgetFileCheckLine(&len, fi);
    }
}

// The "$" word of a line: the line cut at its first blank.
std::string dollar_word(const std::string &l) {
    const size_t p = l.find_first_of(" \t");
    return p == std::string::npos ? l : l.substr(0, p);
}

// Minus signs are blanked first, so the values serve only to tell zero from non-zero. Exactly
// three conversions must succeed: the trailing %d has to fail on the atom symbol, and a line with
// a fourth number there is refused.
bool atom_line_ok(const std::string &l, bool &zseen, bool &xyseen) {
    if (l.size() < 34) return false;
    char buf[35];
    for (int i = 0; i < 34; i++) buf[i] = l[size_t(i)] == '-' ? ' ' : l[size_t(i)];
    buf[34] = '\0';
    float x = 0, y = 0, z = 0;
    int extra = 0;
    if (zkit::c_sscanf(buf, "%10f%10f%10f%d", &x, &y, &z, &extra) != 3) return false;
    if (std::fabs(z) >= 1e-7) zseen = true;
    if (std::fabs(x) >= 1e-7 || std::fabs(y) >= 1e-7) xyseen = true;
    return true;
}

// The subtype depends on what the atom lines showed: one non-zero z means 3D, nothing but zeros
// means 0D, and otherwise the subtype stays as it was.
int finish(zkit_fileinfo *fi, bool zseen, bool xyseen) {
    if (zseen)
        fi->fsubtype = FILE_MOLECULE_3D;
    else if (!xyseen)
        fi->fsubtype = FILE_MOLECULE_0D;
    return 1;
}

}  // namespace

extern "C" {

// n is the position in the molfile layout, not a count of lines read, and jumps when header lines
// are missing. With 3 atoms and 2 bonds, positions 5 to 7 are atoms, 8 and 9 bonds, and the line
// at 10 settles the answer; input that ends right after position 9 is accepted too.
int ZBcheckMolfile(zkit_fileinfo *fi) try {
    if (!fi) return 0;
    const bool strict = (fi->readhint.rflags & kReadStrict) != 0;
    int n = 0, a = 0, b = 0;
    bool zseen = false, xyseen = false, revision = false;
    std::string l;
    for (;;) {
        if (!check_line(fi, l)) return n == a + b + 4 ? 1 : 0;
        const char *s = l.c_str();
        // These framing lines take no position, but only after a "$MDL  REV" line; otherwise
        // "$MOL" counts as a header line.
        if (revision && (starts(s, "$MOL") || starts(s, "$HDR") || starts(s, "$CTAB") ||
                         starts(s, "$END HDR")))
            continue;
        if (n == 0 && starts(s, "$MDL  REV")) {
            revision = true;
            skip_inserted(fi);
            continue;
        }
        n++;
        // A counts line among the first three means a short header: n moves to 4 and this same
        // line goes through the counts test below.
        if (n <= 3 && l.find(" V2000") != std::string::npos) {
            ZBreplaceString(&fi->version, "V2000", zbfile::record_context(fi));
            n = 4;
        } else if (n <= 2) {
            if (l.size() >= 10 && starts_nocase(s, "Written by")) n = 3;
            if (!strict && n == 1 && starts(s, "$$$$")) n = 0;
        }
        if (n >= 1 && n <= 3) {
            // header line
        } else if (n == 4) {
            // A V3000 table is a molfile too: its reading goes to the
            // module of that layout (or fails with the number saying so).
            if (l.find(" V3000") != std::string::npos) return 1;
            if (l.size() < 3 || !digit(l[2])) {
                // Left-aligned counts such as "23 25 " are let through outside strict reading.
                if (strict || l.size() < 6) return 0;
                if (!digit(l[0]) || !digit(l[1]) || !digit(l[3]) || !digit(l[4]) || l[2] != ' ' ||
                    l[5] != ' ')
                    return 0;
            }
            // If the three-column fields do not parse, a layout of four and two columns is tried:
            // "  12 9" then gives 12 atoms and 9 bonds.
            if (!ZBparseUnsignedInt(s, 0, 3, &a) || !ZBparseUnsignedInt(s, 3, 3, &b)) {
                if (l.size() < 5 || !digit(l[3]) || !std::isspace(static_cast<unsigned char>(l[4])))
                    return 0;
                if (!ZBparseUnsignedInt(s, 0, 4, &a) || !ZBparseUnsignedInt(s, 4, 2, &b)) return 0;
            }
        } else if (n >= 5 && n <= a + 4) {
            if (!atom_line_ok(l, zseen, xyseen)) return 0;
        } else if (n >= a + 5 && n <= a + b + 4) {
            int x = 0, y = 0, t = 0;
            if (l.size() < 3 || !digit(l[2]) || !ZBparseUnsignedInt(s, 0, 3, &x) ||
                !ZBparseUnsignedInt(s, 3, 3, &y) || l.size() < 7 || std::sscanf(s + 6, "%d", &t) != 1)
                return 0;
        } else {
            // With atoms present, matching counts, atom and bond lines are proof enough and this
            // line's text does not matter. An empty table needs an end line or a record separator
            // here.
            if (a > 0) return finish(fi, zseen, xyseen);
            if (lazy_eq(s, "MEND") || starts(s, "$$$$")) return finish(fi, zseen, xyseen);
            return 0;
        }
        skip_inserted(fi);
    }
} catch (...) {
    zkit::report_exception("ZBcheckMolfile", nullptr);
    return 0;
}

// cont allows lines without "$" and holds after the "$RXN" line and after "$DATUM". The first
// counted "$" line must be "$RXN"; words of RD files end the check with 0. At "$MOL" the file
// already stands behind that line, so the molfile check starts on the header.
int ZBcheckRXNFile(zkit_fileinfo *fi) try {
    if (!fi) return 0;
    int k = 0;
    bool cont = false;
    std::string l;
    for (;;) {
        if (!check_line(fi, l)) return 0;
        if (is_blank(l.c_str())) continue;
        if (l[0] != '$') {
            if (cont) continue;
            return 0;
        }
        cont = false;
        const std::string w = dollar_word(l);
        const char *s = w.c_str();
        if (very_lazy_eq(s, "$RDFILE") || very_lazy_eq(s, "$RIREG") || very_lazy_eq(s, "$REREG") ||
            very_lazy_eq(s, "$RFMT") || very_lazy_eq(s, "$DTYPE"))
            return 0;
        if (very_lazy_eq(s, "$DATUM")) {
            cont = true;
            continue;
        }
        k++;
        if (k == 1) {
            if (!lazy_eq(s, "$RXN")) return 0;
            cont = true;
            continue;
        }
        if (lazy_eq(s, "$MOL")) return ZBcheckMolfile(fi);
        if (k >= 20) return 1;
    }
} catch (...) {
    zkit::report_exception("ZBcheckRXNFile", nullptr);
    return 0;
}

int ZBcheckRDFile(zkit_fileinfo *fi) try {
    if (!fi) return 0;
    int n = 0;
    bool datum = false, rdfile = false, rfmt = false, mfmtmol = false;
    std::string l;
    auto suggest = [&](int scope) {
        fi->readhint.readscope = -scope;
        return 1;
    };
    for (;;) {
        if (!check_line(fi, l)) return 0;
        n++;
        if (is_blank(l.c_str())) continue;
        if (l[0] != '$') {
            if (datum) continue;
            return 0;
        }
        datum = false;
        const std::string line = l;  // the check's own copy
        const std::string w = dollar_word(line);
        const char *s = w.c_str();
        if (very_lazy_eq(s, "$RDFILE")) {
            rdfile = true;
            continue;
        }
        if (very_lazy_eq(s, "$RIREG") || very_lazy_eq(s, "$REREG") || very_lazy_eq(s, "$DATM"))
            continue;
        if (very_lazy_eq(s, "$RFMT")) {
            rfmt = true;
            continue;
        }
        if (lazy_eq(s, "$DATUM")) {
            datum = true;
            continue;
        }
        if (lazy_eq(s, "$RXN")) {
            // The line goes back so that ZBcheckRXNFile meets "$RXN" itself as its first "$" line.
            ZBpushFileLine((line + "\n").c_str(), fi, nullptr, -1);
            fi->status.lc = 0;
            if (ZBcheckRXNFile(fi) && (rdfile || rfmt)) return suggest(READ_REACTION);
            // the RXN check read on: the decision below is about this line
        }
        if (lazy_eq(s, "$MOL") || starts(line.c_str(), "$MFMT")) {
            if (starts(line.c_str(), "$MFMT")) {
                // "$MFMT" may be followed by a "$MOL" line framing the
                // molfile: that line is passed over, any other goes back.
                std::string next;
                if (!check_line(fi, next)) return 0;
                n++;
                if (!lazy_eq(dollar_word(next).c_str(), "$MOL")) {
                    ZBpushFileLine((next + "\n").c_str(), fi, nullptr, -1);
                    fi->status.lc = 0;
                }
            }
            if (!lazy_eq(s, "$RXN") && ZBcheckMolfile(fi)) {
                if (rdfile && rfmt) return 1;
                if (rdfile) return suggest(READ_ENS);
                if (rfmt) return 1;
                // Without "$RDFILE" or "$RFMT" a molfile after "$MFMT" is not enough; a later
                // "$DTYPE" line then decides for READ_ENS.
                if (starts(line.c_str(), "$MFMT")) mfmtmol = true;
            }
        } else if (lazy_eq(s, "$DTYPE") && mfmtmol) {
            if (rfmt) return 1;
            return suggest(READ_ENS);
        }
        // Lines read inside the molfile and RXN checks are not counted in n. With neither
        // "$RDFILE" nor "$RFMT" seen, the search simply goes on past 30.
        if (n >= 30) {
            if (rdfile) return rfmt ? suggest(READ_REACTION) : suggest(READ_ENS);
            if (rfmt) return suggest(READ_REACTION);
        }
    }
} catch (...) {
    zkit::report_exception("ZBcheckRDFile", nullptr);
    return 0;
}

}  // extern "C"
