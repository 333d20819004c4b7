// The molfile writer: one ensemble as one V2000 connection table (or, for
// an R-group query, a whole Rgfile), followed by its SD data items and the
// record separator.  The atom and bond stereo translators live here too.
//
// Every property the writer reads is addressed once per call through an
// access record; atoms and bonds are then read straight from their cells.
// The output numbers of written atoms and bonds are left in their scratch
// fields and their bit slots mark them, so that the group section and the
// SD data writer see exactly the written objects.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/zkit_cnumeric_int.h"
#include "compute/zkit_smilesrank_int.h"
#include "formats/zkit_mdlwrite_int.h"
#include "types/zkit_types_internal.h"
#include "properties/zkit_propout_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace zbmdlw {

// A minus sign takes one of the columns, so the lower bound is a tenth of the upper one: width 3
// accepts -99 to 999 and refuses -100 and 1000.
bool fits_column(long v, int width) {
    long top = 1;
    for (int i = 0; i < width; i++) top *= 10;
    return v < top && v > -(top / 10);
}

// A coordinate column has ten characters with four decimals, filled exactly by 99999.9999 and
// -9999.9999. Values at the edge are printed to see how they round: 99999.99991 still fits, while
// 99999.99996 becomes 100000.0000 with eleven characters.
bool fits_coordinate(double v) {
    if (v < 99999.9999 && v > -9999.9999) return true;
    if (!std::isfinite(v)) return true;  // (written as a word that fits)
    char t[64];
    return zkit::c_snprintf(t, sizeof t, "%.4f", v) <= 10;
}

// Returns either buf or a constant empty string, so a caller that wants to edit the result has to
// compare it with buf first, as header() does. Text longer than size - 1 is cut, after the leading
// blanks were dropped.
const char *trimmed(const char *s, char *buf, size_t size) {
    if (!s || size == 0) return "";
    auto ws = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
    };
    while (*s && ws(static_cast<unsigned char>(*s))) s++;
    size_t n = std::strlen(s);
    while (n && ws(static_cast<unsigned char>(s[n - 1]))) n--;
    if (n >= size) n = size - 1;
    std::memcpy(buf, s, n);
    buf[n] = 0;
    return buf;
}

// Blanks are dropped only in front of a line break: "abc" with one blank, a break and more text
// gives 3, while "abc" with one blank and no break gives 4.
size_t line_length(const char *s) {
    const char *end = s + std::strcspn(s, "\r\n");
    if (!*end) return static_cast<size_t>(end - s);
    // (end[-1] is never a line end: end is the first one)
    while (end > s && zb_isblank_char(static_cast<unsigned char>(end[-1]))) end--;
    return static_cast<size_t>(end - s);
}

bool blank_text(const char *s) {
    // Two bytes suffice, since a single character left after trimming already shows that the text
    // is not blank.
    char b[2];
    return !s || !*trimmed(s, b, sizeof b);
}

// The first failure is reported and remembered; after it the output functions return false at
// once. A long chain of writes therefore gives one message, and callers may simply test the last
// result.
bool Out::fail() {
    if (!failed) {
        failed = true;
        ZBerror(ef, 39, fi ? fi->status.lc : 0L, fi ? static_cast<long>(fi->status.rc) : 0L);
    }
    return false;
}

bool Out::text(const char *s) {
    if (failed) return false;
    if (!ZBoutputString(fi, 0, s ? s : "")) return fail();
    return true;
}

// Text taken from a structure may contain line breaks. Written as it is, the rest would become an
// extra line of the record and be read as something else, so it is cut at the first break.
bool Out::one_line(const char *s) {
    if (failed) return false;
    if (!s) s = "";
    const size_t n = line_length(s);
    if (!s[n]) return text(s);
    std::string cut(s, n);
    return text(cut.c_str());
}

// Formats into a small buffer first and repeats with the exact size when the result needs 256
// bytes or more. The finished text goes through one_line(), so a break inside an argument cuts the
// line there.
bool Out::line(const char *fmt, ...) {
    if (failed) return false;
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    // The first formatting uses up ap, so the copy for a second one has to be taken before it.
    va_copy(copy, ap);
    const int n = zkit::c_vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    bool ok;
    if (n < 0) {
        ok = false;
    } else if (static_cast<size_t>(n) < sizeof small) {
        ok = one_line(small);
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        zkit::c_vsnprintf(big.data(), big.size(), fmt, copy);
        ok = one_line(big.c_str());
    }
    va_end(copy);
    return ok ? true : fail();
}

// The first auxiliary list of class P_GROUP; a null ensemble gives null.
zkit_control *group_list(zkit_ens *ens) {
    for (int i = 0; ens && i < ens->nauxctl; i++) {
        zkit_control *c = ens->auxctl[i];
        if (c && c->typedata && c->typedata->pobjclass == P_GROUP) return c;
    }
    return nullptr;
}

}  // namespace zbmdlw

using zbmdlw::cell;
using zbmdlw::field;
using zbmdlw::fits_column;
using zbmdlw::fits_coordinate;
using zbmdlw::ival;
using zbmdlw::lfield;
using zbmdlw::sfield;
using zbmdlw::ufield;
using zbmdlw::valid;

namespace {

constexpr int kErrNullObject = 424, kErrTooLarge = 174;

// A_TYPE codes.
enum : int { kNormal = 1, kSearch = 2, kEpair = 4, kSuper = 16, kPolymer = 64, kOpen = 256,
             kEnzyme = 512 };
// B_TYPE codes.
enum : int { kLinkBond = 1, kNormalBond = 2, kComplexBond = 1024 };
// B_FLAGS bits.
constexpr uint64_t kDotted = 0x2, kDashed = 0x4, kHighWedge = 0x20, kLowWedge = 0x40,
                   kCrossed = 0x2000, kWavy = 0x4000;

// An access record of a property that is already valid; empty otherwise.
PropAccess valid_pac(zkit_majorobj *major, zbrank::NameCache &name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    PropDefinitionP ps = zbrank::definition(name);
    // No error function is passed, since a missing optional property is no error; the record goes
    // back to its empty state and valid() then tells callers to leave the feature out.
    if (!ps || !ZBneedValidPS(ps, major, nullptr, &pac)) ZBinitPac(&pac, nullptr);
    return pac;
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Index of the lowest set bit, or -1.
int lowest_bit(uint64_t v) { return v ? __builtin_ctzll(v) : -1; }

// A line built from fixed-width fields without the formatted-print
// machinery: "%*.4f", "%*ld" and "%-*.*s" as printf writes them.
struct LineBuf {
    // n stays at 255 or below in all the methods, which leaves room for the terminating zero that
    // str() sets. Characters beyond that are dropped.
    char b[256];
    int n = 0;
    void pad(int k) {
        while (k-- > 0 && n < 255) b[n++] = ' ';
    }
    void put(const char *s, int len) {
        for (int i = 0; i < len && n < 255; i++) b[n++] = s[i];
    }
    // Digits are produced from the last to the first and then put out in reverse. A number wider
    // than its field is not cut and would push the rest of the line to the right, which is why
    // values_fit() runs before any line is built.
    void integer(long v, int width) {
        char t[24];
        int k = 0;
        // Negating in unsigned arithmetic also works for the smallest long, whose positive value a
        // long cannot hold.
        unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            t[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) t[k++] = '-';
        pad(width - k);
        while (k) {
            if (n < 255) b[n++] = t[--k];
            else --k;
        }
    }
    // Writes four decimals by integer arithmetic in the usual case: 1.23456 becomes 12345.6, is
    // rounded to 12346 and printed as 1.2346 behind four blanks at width 10.
    void fixed4(double v, int width) {
        // Negative zero is excluded, because printf writes it with its sign.
        if (v == 0.0 && !std::signbit(v)) {  // the common z of a drawing
            pad(width - 6);
            put("0.0000", 6);
            return;
        }
        const double r = v * 10000.0;
        const double frac = r - std::floor(r);
        // Far from a rounding boundary the scaled value decides exactly;
        // otherwise (and for huge or odd values) printf decides.
        if (!(std::fabs(v) < 1e8) || std::fabs(frac - 0.5) < 1e-3) {
            char t[64];
            const int k = zkit::c_snprintf(t, sizeof t, "%*.4f", width, v);
            put(t, k > 0 ? k : 0);
            return;
        }
        // The sign is taken from v and not from the rounded number, so -0.00001 gives -0.0000 as
        // printf does.
        const bool neg = std::signbit(v);
        unsigned long long q = static_cast<unsigned long long>(std::llround(std::fabs(r)));
        char t[32];
        int k = 0;
        for (int i = 0; i < 4; i++) {
            t[k++] = static_cast<char>('0' + q % 10);
            q /= 10;
        }
        t[k++] = '.';
        do {
            t[k++] = static_cast<char>('0' + q % 10);
            q /= 10;
        } while (q);
        if (neg) t[k++] = '-';
        pad(width - k);
        while (k) b[n < 255 ? n++ : n] = t[--k];
    }
    // Takes at most maxlen characters and fills up to width with blanks.
    void text(const char *s, int width, int maxlen) {  // left-aligned
        int k = 0;
        while (s[k] && k < maxlen) k++;
        put(s, k);
        pad(width - k);
    }
    const char *str() {
        b[n] = 0;
        return b;
    }
};

// Positions of the named parts inside A_QUERY, looked up once in prepare(). They stay -1 when the
// structure has no query data.
struct QueryFields {
    int64_t flags = -1, hcount = -1, type = -1, list = -1, rgmember = -1, rganchor = -1,
            rgattach = -1, rginstance = -1, hetero = -1, rbcount = -1, valence = -1;
};
struct BondQueryFields {
    int64_t flags = -1, ringsize = -1, order = -1;
};

// What one pass counted.
struct Counts {
    int atoms = 0, bonds = 0, lists = 0;
    int chg = 0, rad = 0, iso = 0, rgp = 0, apo = 0, uns = 0, sub = 0, rbc = 0, alias = 0;
};

// One object serves one call. prepare() loads the properties and reserves the marks; after that
// every pass selects atoms, then bonds, checks the values and writes. The order matters: bonds are
// chosen by the marks on atoms, and the check needs both selections. run() drives the passes and
// releases the marks at the end.
class Writer {
public:
    Writer(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) : fi_(fi), ens_(ens), ef_(ef) {
        out_.fi = fi;
        out_.ef = ef;
        wflags_ = fi->writehint.wflags;
    }
    int run();

private:
    bool prepare();
    bool select_atoms(int m, int inst, Counts &c);
    bool select_bonds(Counts &c);
    bool values_fit(const Counts &c);
    bool header(bool rgfile);
    bool ctab(const Counts &c);
    bool atom_line(zkit_atom *a);
    bool bond_line(zkit_bond *b);
    bool property_lines(const Counts &c);
    bool skip_block();
    bool trailer();
    void symbol(zkit_atom *a, char out[4]) const;
    int query_type(const void *a) const { return q_ ? lfield(aquery_, a, qf_.type) : 0; }
    // Calls f(atom, elements, shown, excluded) for every written atom of an
    // atom list (at most five elements shown); false at f's first failure.
    template <class F>
    bool each_atom_list(uint32_t abit, F f) {
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
            // The same conditions as those by which select_atoms() counts lists; the count in the
            // header of the table and the number of list lines have to agree.
            if (!(o->bits & abit) || ival(type_, o) != kSearch) continue;
            const int qt = query_type(o);
            if (qt != 2 && qt != 3) continue;
            const PropValue *l = field(aquery_, o, qf_.list);
            const uint32_t n = l && l->iv.elements ? l->iv.size : 0;
            // Exclusion is given either by query type 3 or by a negative first element: type 2
            // with -7 and -8 is written as a list that excludes 7 and 8.
            const bool excl = qt == 3 || (n > 0 && l->iv.elements[0] < 0);
            if (!f(o, n ? l->iv.elements : nullptr, n > 5 ? 5ul : static_cast<unsigned long>(n), excl)) return false;
        }
        return true;
    }
    uint64_t qflags(const void *a) const { return q_ ? ufield(aquery_, a, qf_.flags) : 0; }
    // True for objects chosen in the current pass; the marks are renewed by the next one.
    bool written(const void *o, int bit) const {
        return (static_cast<const zkit_chemobj *>(o)->bits >> bit) & 1u;
    }
    // The output number set by select_atoms() or select_bonds(), counted from 1 in each pass; 0
    // for an object that is not written.
    static long num(const void *o) { return static_cast<const zkit_chemobj *>(o)->scratch.l; }
    const char *eol() const { return fi_->writehint.eolchars ? fi_->writehint.eolchars : "\n"; }
    void release();
    bool jst_entries(zkit_atom *a, int16_t *c, int16_t *n1, int16_t *n2);

    zkit_fileinfo *fi_;
    zkit_ens *ens_;
    ErrorFuncP ef_;
    zbmdlw::Out out_;
    uint32_t wflags_ = 0;
    int dim_ = 0;  // 0, 2 or 3
    // Common factor for the 2D coordinates and the group data, lowered in prepare() when the
    // drawing is too large for its columns.
    double scale_ = 1.0;
    int abit_ = -1, bbit_ = -1;
    // Found out by the first pass of select_atoms(), which looks at atoms of the groups too. run()
    // depends on this for its loop bounds and the choice of the header.
    bool rgquery_ = false;
    int maxmember_ = 0, maxinstance_ = 0;

    PropAccess type_, label_, btype_, border_, symbol_, element_, charge_, name_, chir_, hcount_,
        stereogenic_, hspecial_, arom_, coords_, bflags_, implicit_;
    PropAccess aquery_, aflags_, efile_, energy_, isotope_, lstereo_, comment_, radical_,
        mapping_, ident_, superstr_, mdlname_, textlabel_, bquery_, brc_, stereochange_,
        mdlvalue_, jstens_, jstatom_, valence_, ringcount_;
    QueryFields qf_;
    BondQueryFields bqf_;
    bool q_ = false, bq_ = false, haveimplicit_ = false;
    int64_t tl_label_ = -1, file_frec_ = -1;
};

// Can be called twice: the slots are set to -1, so a failure in prepare() followed by the release
// in run() does not give a slot back again.
void Writer::release() {
    if (abit_ >= 0) ZBreleaseBitSlot(&ens_->a, abit_);
    if (bbit_ >= 0) ZBreleaseBitSlot(&ens_->b, bbit_);
    abit_ = bbit_ = -1;
}

// Required properties are computed and end the call when they cannot be had; optional ones are
// used as they are stored. The bit slots are reserved last, so that the earlier exits have nothing
// to give back.
bool Writer::prepare() {
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens_);
    if (!ZBsetBeilsteinLabels(ens_, ef_)) return false;
    ZBinitPacs(ef_, &type_, &label_, &btype_, &border_, &symbol_, &element_, &charge_, &name_,
               &chir_, &hcount_, &stereogenic_, &hspecial_, &arom_, &coords_, &bflags_,
               &implicit_, static_cast<PropAccessP>(nullptr));
    PropAccess fe;
    ZBinitPac(&fe, ef_);
    if (!ZBneedMulti(major, ef_, zbrank::arg(ZBNAME("A_TYPE")), 0, &type_, zbrank::arg(ZBNAME("A_LABEL")), 0, &label_,
                     zbrank::arg(ZBNAME("B_TYPE")), 0, &btype_, zbrank::arg(ZBNAME("B_ORDER")), 0, &border_,
                     zbrank::arg(ZBNAME("A_SYMBOL")), 0, &symbol_, zbrank::arg(ZBNAME("A_ELEMENT")), 0, &element_,
                     zbrank::arg(ZBNAME("A_FORMAL_CHARGE")), 0, &charge_, zbrank::arg(ZBNAME("A_FREE_ELECTRONS")), 0, &fe,
                     zbrank::arg(ZBNAME("E_NAME")), 0, &name_, zbrank::arg(ZBNAME("E_CHIRALITY")), 0, &chir_,
                     zbrank::arg(ZBNAME("A_HCOUNT")), 0, &hcount_, zbrank::arg(ZBNAME("B_STEREOGENIC")), 0, &stereogenic_,
                     zbrank::arg(ZBNAME("A_HSPECIAL")), 0, &hspecial_, static_cast<PropArg>(0)))
        return false;
    // This flag asks for aromatic bonds as type 4, and bond_line() reads arom_ under the same
    // flag.
    if ((wflags_ & 0x4) && !ZBneed(zbrank::arg(ZBNAME("B_ISAROMATIC")), major, 0, ef_, &arom_)) return false;
    // Coordinates: none asked for needs no property at all.
    if (!(wflags_ & 0x200) && fi_->fsubtype != FILE_MOLECULE_0D) {
        if (!ZBgetFileCoordinates(&fi_->writehint, fi_->fsubtype, ens_, 2, 1, ef_, &coords_))
            return false;
        // The property that was chosen decides the dimension: A_XYZ gives 3D, another one 2D.
        // Without coordinates dim_ stays 0 and the atoms are written at zero.
        if (valid(coords_) && coords_.ps->author.itemname)
            dim_ = std::strcmp(coords_.ps->author.itemname, "A_XYZ") == 0 ? 3 : 2;
    }
    // Wedges belong to a 2D drawing: they are computed for 2D output and
    // otherwise taken only as stored (a structure without a drawing has
    // none to compute).
    if (dim_ == 2) {
        if (!ZBneed(zbrank::arg(ZBNAME("B_FLAGS")), major, 0, ef_, &bflags_)) return false;
    } else {
        bflags_ = valid_pac(major, ZBNAME("B_FLAGS"));
    }
    if (dim_ == 2) {
        PropAccess ext;
        ZBinitPac(&ext, ef_);
        if (!ZBneed(zbrank::arg(ZBNAME("E_XYEXTENT")), major, 0, ef_, &ext)) return false;
        const PropValue *v = cell(ext, ens_);
        if (v && v->fv.elements) {
            // Divides by ten until all four extent values fit. A drawing that reaches 250000 fits
            // after one step, as 25000 with scale_ at 0.1. The bound ends the loop for extents
            // that no division brings down, such as infinite ones.
            for (int guard = 0; guard < 40; guard++) {
                bool out = false;
                for (uint32_t k = 0; k < v->fv.size && k < 4; k++) {
                    const double e = static_cast<double>(v->fv.elements[k]) * scale_;
                    if (e > 99999.0 || e < -9999.0) out = true;
                }
                if (!out) break;
                scale_ /= 10.0;
            }
        }
    }
    if (wflags_ & 0x80000) {
        if (!ZBneed(zbrank::arg(ZBNAME("A_IMPLICIT")), major, 0, ef_, &implicit_)) return false;
        haveimplicit_ = true;
    }
    if (!(wflags_ & 0x80)) ZBcreateChemobjListIndex(&ens_->a);

    // From here on nothing is computed: a part of the record appears only when its property is
    // already there.
    aquery_ = valid_pac(major, ZBNAME("A_QUERY"));
    q_ = valid(aquery_);
    if (q_) {
        PropDefinitionP ps = aquery_.ps;
        qf_.flags = ZBgetNamedCompoundFieldIndex(ps, "flags");
        qf_.hcount = ZBgetNamedCompoundFieldIndex(ps, "hydrogencount");
        qf_.type = ZBgetNamedCompoundFieldIndex(ps, "type");
        qf_.list = ZBgetNamedCompoundFieldIndex(ps, "list");
        qf_.rgmember = ZBgetNamedCompoundFieldIndex(ps, "rgmember");
        qf_.rganchor = ZBgetNamedCompoundFieldIndex(ps, "rganchor");
        qf_.rgattach = ZBgetNamedCompoundFieldIndex(ps, "rgattach");
        qf_.rginstance = ZBgetNamedCompoundFieldIndex(ps, "rginstance");
        qf_.hetero = ZBgetNamedCompoundFieldIndex(ps, "heterosubstituentcount");
        qf_.rbcount = ZBgetNamedCompoundFieldIndex(ps, "rbcount");
        qf_.valence = ZBgetNamedCompoundFieldIndex(ps, "valencecount");
    }
    aflags_ = valid_pac(major, ZBNAME("A_FLAGS"));
    jstens_ = valid_pac(major, ZBNAME("E_JSTDATA"));
    efile_ = valid_pac(major, ZBNAME("E_FILE"));
    if (valid(efile_)) file_frec_ = ZBgetNamedCompoundFieldIndex(efile_.ps, "frec");
    energy_ = valid_pac(major, ZBNAME("E_ENERGY"));
    isotope_ = valid_pac(major, ZBNAME("A_ISOTOPE"));
    lstereo_ = valid_pac(major, ZBNAME("A_LABEL_STEREO"));
    comment_ = valid_pac(major, ZBNAME("E_COMMENT"));
    radical_ = valid_pac(major, ZBNAME("A_RADICAL"));
    mapping_ = valid_pac(major, ZBNAME("A_MAPPING"));
    ident_ = valid_pac(major, ZBNAME("E_IDENT"));
    superstr_ = valid_pac(major, ZBNAME("A_SUPERATOMSTRING"));
    mdlname_ = valid_pac(major, ZBNAME("E_MDL_NAME"));
    textlabel_ = valid_pac(major, ZBNAME("A_TEXTLABEL"));
    if (valid(textlabel_)) tl_label_ = ZBgetNamedCompoundFieldIndex(textlabel_.ps, "label");
    bquery_ = valid_pac(major, ZBNAME("B_QUERY"));
    bq_ = valid(bquery_);
    if (bq_) {
        bqf_.flags = ZBgetNamedCompoundFieldIndex(bquery_.ps, "flags");
        bqf_.ringsize = ZBgetNamedCompoundFieldIndex(bquery_.ps, "ringsize");
        bqf_.order = ZBgetNamedCompoundFieldIndex(bquery_.ps, "order");
    }
    brc_ = valid_pac(major, ZBNAME("B_REACTION_CENTER"));
    stereochange_ = valid_pac(major, ZBNAME("A_STEREO_CHANGE"));
    mdlvalue_ = valid_pac(major, ZBNAME("A_MDL_VALUE"));
    // The JST atom line carries every atom's valence and its ring class.
    jstatom_ = valid_pac(major, ZBNAME("A_JSTDATA"));
    // Both are cleared even without JST data. The ring count is loaded later, by jst_entries(), if
    // an atom needs it.
    ZBinitPacs(ef_, &valence_, &ringcount_, static_cast<PropAccessP>(nullptr));
    if (valid(jstatom_) && jstatom_.ps->pvtype == P_SHORTVEC &&
        !ZBneed(zbrank::arg(ZBNAME("A_VALENCE")), major, 0, ef_, &valence_))
        return false;

    abit_ = ZBreserveBitSlot(&ens_->a, nullptr);
    bbit_ = ZBreserveBitSlot(&ens_->b, nullptr);
    // The marks are tested with 32-bit masks of the form 1u << slot, so a slot number above 31
    // cannot be used.
    if (abit_ < 0 || abit_ > 31 || bbit_ < 0 || bbit_ > 31) {
        if (abit_ > 31) abit_ = -1;
        if (bbit_ > 31) bbit_ = -1;
        release();
        return ZBerror(ef_, 30, "ZBwriteMolfile", 8) != 0;
    }
    return true;
}

// Pass 0 takes the atoms outside R-groups; a pass with m above 0 takes those of group m and
// instance inst. Marks and numbers of the pass before are cleared on every atom first, so an atom
// left out by one of the tests counts as not written.
bool Writer::select_atoms(int m, int inst, Counts &c) {
    int es = element_.slot, ts = type_.slot, ss = hspecial_.slot;
    const uint32_t bit = 1u << abit_;
    for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
        o->scratch.l = 0;
        o->bits &= ~bit;
        zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
        // Runs before the group tests, so a hydrogen dropped by the filter has no influence on the
        // highest group or instance number either.
        if (ZBfilterHydrogens(a, fi_->writehint.hfilter, &es, &ts, &ss) < 0) continue;
        if (q_) {
            const int member = lfield(aquery_, o, qf_.rgmember);
            const int instance = lfield(aquery_, o, qf_.rginstance);
            // Noted before the atom is tested against this pass. In this way pass 0 already learns
            // the highest group and instance, and run() knows how far to go.
            if (member) {
                rgquery_ = true;
                if (member > maxmember_) maxmember_ = member;
                if (instance > maxinstance_) maxinstance_ = instance;
            }
            if (m > 0 && instance != inst) continue;
            if (member != m) continue;
        }
        if (haveimplicit_ && ival(implicit_, o)) continue;
        const int type = ival(type_, o);
        switch (type) {
            case kNormal: case kSearch: case kEpair: case kPolymer: case kOpen: break;
            case kSuper:
                // A superatom with neither a string nor a label table has nothing to be named by,
                // and is left out.
                if (!valid(superstr_) && !valid(textlabel_)) continue;
                break;
            case kEnzyme:
                if (!(wflags_ & 0x4000)) continue;
                break;
            default: continue;
        }
        // Numbers are given in list order without gaps, and ctab() writes in the same order, so
        // the number equals the position of the line in the atom block.
        o->scratch.l = ++c.atoms;
        o->bits |= bit;
        if (type == kSearch) {
            const int qt = query_type(o);
            if (qt == 2 || qt == 3) c.lists++;
        }
        if (type == kSuper) {
            const PropValue *s = cell(superstr_, o);
            if (s && !zbmdlw::blank_text(s->S.s)) c.alias++;
        }
        // Property lines follow every written atom that carries the value.
        if (ival(charge_, o)) c.chg++;
        // These counters use the same tests as the callbacks in property_lines().
        if (ival(radical_, o)) c.rad++;
        if (ival(isotope_, o) > 0) c.iso++;
        if (q_) {
            const uint64_t f = qflags(o);
            if (f & (0x4 | 0x20000000)) c.uns++;
            if (lfield(aquery_, o, qf_.rgattach)) c.apo++;
            if (ufield(aquery_, o, qf_.hetero)) c.sub++;
            if (ufield(aquery_, o, qf_.rbcount)) c.rbc++;
            if (lfield(aquery_, o, qf_.rganchor)) c.rgp++;
        }
    }
    // The counts line has three columns per number, which makes 999 the limit of the format.
    if (c.atoms > 999) return ZBerror(ef_, kErrTooLarge) != 0;
    return true;
}

// Every value of the pass's lines fits its column: a wider one would shift
// the rest of its line, and the record would read back as another one.
// Checked before the pass writes anything, so that a record that cannot be
// written leaves no part of itself behind.
bool Writer::values_fit(const Counts &c) {
    // Needs the marks and counts of both selections. It stops at the first value that does not
    // fit, and the conditions follow those under which the lines are written, so that a value
    // which never reaches the output cannot refuse the record.
    const uint32_t abit = 1u << abit_, bbit = 1u << bbit_;
    const bool jst = valid(jstatom_) && jstatom_.ps->pvtype == P_SHORTVEC;
    bool ok = true;
    for (zkit_chemobj *o = ens_->a.first; o && ok; o = o->next) {
        if (!(o->bits & abit)) continue;
        if (dim_ == 2 || dim_ == 3) {
            const PropValue *v = cell(coords_, o);
            if (dim_ == 2 && v)
                ok = fits_coordinate(static_cast<double>(v->fp.fp_x) * scale_) &&
                     fits_coordinate(static_cast<double>(v->fp.fp_y) * scale_);
            else if (dim_ == 3 && v && v->fv.size >= 3 && v->fv.elements) {
                const double x = v->fv.elements[0], y = v->fv.elements[1], z = v->fv.elements[2];
                // (the mark of an undefined position is written as one that fits)
                ok = (x == 123456.0 && y == 123456.0 && z == 123456.0) ||
                     (fits_coordinate(x) && fits_coordinate(y) && fits_coordinate(z));
            }
        }
        // Mapping numbers of zero or below are written as 0 and need no check.
        if (ok && valid(mapping_)) ok = ival(mapping_, o) <= 0 || fits_column(ival(mapping_, o), 3);
        if (ok && valid(stereochange_)) ok = fits_column(ival(stereochange_, o), 3);
        if (ok && jst) {
            // Hydrogen gets a valence of 0 in the JST line, whatever is stored.
            if (ival(element_, o) != 1) ok = fits_column(ival(valence_, o), 3);
            const PropValue *v = cell(jstatom_, o);
            if (ok && v && v->sv.elements && v->sv.size > 0) {
                const int16_t ch = v->sv.elements[0];
                // (another class character has both numbers replaced by 0)
                if (ch == 0 || ch == 'r' || ch == 'c')
                    for (uint32_t k = 1; k < 3 && k < v->sv.size && ok; k++)
                        ok = fits_column(v->sv.elements[k], 3);
            }
        }
        // The property lines' entries (" %3ld %3ld").
        if (ok && c.chg) ok = fits_column(ival(charge_, o), 3);
        if (ok && c.rad) ok = fits_column(ival(radical_, o), 3);
        if (ok && c.iso) ok = ival(isotope_, o) <= 0 || fits_column(ival(isotope_, o), 3);
        if (ok && c.rgp) ok = fits_column(lfield(aquery_, o, qf_.rganchor), 3);
        if (ok && c.apo) ok = fits_column(lfield(aquery_, o, qf_.rgattach), 3);
    }
    for (zkit_chemobj *o = ens_->b.first; o && ok; o = o->next) {
        if (!(o->bits & bbit)) continue;
        if (ival(btype_, o) == kNormalBond) ok = fits_column(ival(border_, o), 3);
        if (ok && valid(brc_)) ok = ival(brc_, o) == 15 || fits_column(ival(brc_, o), 3);
    }
    // The group and feature lines' values.
    if (ok) ok = zbmdlw::groups_fit(ens_, scale_) && zbmdlw::features_fit(ens_, c.atoms);
    return ok || ZBerror(ef_, kErrTooLarge) != 0;
}

// Has to follow select_atoms(), as a bond is taken only when the atoms it joins are written.
// Without that a bond line would carry the number 0 for a missing atom.
bool Writer::select_bonds(Counts &c) {
    const uint32_t bit = 1u << bbit_;
    for (zkit_chemobj *o = ens_->b.first; o; o = o->next) {
        o->scratch.l = 0;
        o->bits &= ~bit;
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        const int type = ival(btype_, o);
        bool take = false;
        if (type == kNormalBond || type == kComplexBond) {
            take = b->nbatoms >= 2;
            for (uint32_t k = 0; k < b->nbatoms && take; k++) take = written(b->atoms[k], abit_);
        } else if (type == kLinkBond && b->nbatoms == 2) {
            // Every link between two written atoms (type 0 in the bond
            // block), not only those at electron pairs and superatoms: the
            // reader makes a link of each type-0 bond, and leaving the
            // others out would lose them.
            take = written(b->atoms[0], abit_) && written(b->atoms[1], abit_);
        }
        if (!take) continue;
        o->scratch.l = ++c.bonds;
        o->bits |= bit;
    }
    if (c.bonds > 999) return ZBerror(ef_, kErrTooLarge) != 0;
    // Under this flag lower limits apply: 255 atoms, 255 bonds and 30 atom lists.
    if ((wflags_ & 0x20) && (c.atoms > 255 || c.bonds > 255 || c.lists > 30))
        return ZBerror(ef_, kErrTooLarge) != 0;
    return true;
}

// Writes the three lines that stand before the counts line: name, program and comment. Their
// number is fixed in the format, so an empty name or comment is still written, as a single blank.
bool Writer::header(bool rgfile) {
    char buf[512];
    // Name line.
    const PropValue *nv = valid(mdlname_) ? cell(mdlname_, ens_) : cell(name_, ens_);
    // The size of 81 leaves 80 characters of text and the terminating zero.
    const char *name = zbmdlw::trimmed(nv ? nv->S.s : nullptr, buf, 81);
    // The buffer may be shortened only when the name really lies in it; for a missing name
    // trimmed() returns a constant.
    if (name == buf) buf[zbmdlw::line_length(buf)] = 0;
    if (!*name) name = " ";
    if (!out_.text(name)) return false;
    // Program line.
    char when[32];
    const time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    std::strftime(when, sizeof when, "%m%d%y%H%M", &tmv);
    const char i0 = globcontrol.userinitials[0] ? globcontrol.userinitials[0] : ' ';
    const char i1 = globcontrol.userinitials[1] ? globcontrol.userinitials[1] : ' ';
    const char *prog = globcontrol.pgminfo.appname ? globcontrol.pgminfo.appname : "";
    const char *dimcode = dim_ == 3 ? "3D" : dim_ == 2 ? "2D" : "0D";
    // The short form ends after 2 initials, 8 characters of program name, 10 of date and time and
    // 2 of dimension, 22 in all. The long form adds a scale of 2, a second one of 10, the energy
    // in 12 and the registry text.
    if (wflags_ & 0x100) {
        if (!out_.line("%c%c%8.8s%10s%2s", i0, i1, prog, when, dimcode)) return false;
    } else {
        char reg[32] = "";
        // The registry field is six characters wide: the start of the stored identifier or,
        // without one, the record number in the original file.
        if (valid(ident_)) {
            const PropValue *v = cell(ident_, ens_);
            std::snprintf(reg, sizeof reg, "%.6s", v && v->S.s ? v->S.s : "");
        } else if (valid(efile_)) {
            std::snprintf(reg, sizeof reg, "%6ld", static_cast<long>(lfield(efile_, ens_, file_frec_)));
        }
        const PropValue *ev = valid(energy_) ? cell(energy_, ens_) : nullptr;
        if (!out_.line("%c%c%8.8s%10s%2s%2d%10.5f%12.5f%s", i0, i1, prog, when, dimcode, 0, 0.0,
                       ev ? ev->d : 0.0, reg))
            return false;
    }
    // Comment line.
    const char *comment = "";
    if (valid(comment_)) {
        const PropValue *v = cell(comment_, ens_);
        if (v && comment_.ps->pvtype == P_STRINGVEC) {
            if (v->zv.size > 0 && v->zv.elements && v->zv.elements[0]) comment = v->zv.elements[0];
        } else if (v && comment_.ps->pvtype == P_STRING && v->S.s) {
            comment = v->S.s;
        }
    }
    // Sized by the comment itself, as its length has no bound here. The extra byte keeps the size
    // above zero for an empty comment.
    std::string cbuf(std::strlen(comment) + 1, '\0');
    comment = zbmdlw::trimmed(comment, cbuf.data(), cbuf.size());
    if (comment == cbuf.data()) cbuf[zbmdlw::line_length(comment)] = 0;
    if (!out_.text(*comment ? comment : " ")) return false;
    (void)rgfile;
    return true;
}

// Finds the text of the symbol column. The atom type may set s; if it does not, the stored symbol
// is used. The result is cut to three characters, the width of the column.
void Writer::symbol(zkit_atom *a, char out[4]) const {
    const int type = ival(type_, a);
    const char *s = nullptr;
    char buf[16];
    switch (type) {
        case kSearch:
            if (q_) {
                const int qt = query_type(a);
                // The atom types a molfile has for queries: "L" for a list, whose elements follow
                // in lines of their own, "Q" and "A" for the wider classes, and "X". Types 23 to
                // 55 are written as carbon, and others fall through to the stored symbol.
                if (qt == 2 || qt == 3) s = "L";
                else if (qt == 4 || qt == 9 || qt == 10) s = "Q";
                else if (qt == 5) s = "X";
                else if (qt == 6) s = "A";
                else if (qt >= 23 && qt <= 55) s = "C";
            }
            break;
        case kEpair: s = "Lp"; break;
        case kPolymer:
            // Without a symbol of the file's own: the one the reader takes
            // for a polymer atom (a blank would read as another atom).
            s = fi_->writehint.polysymbol && *fi_->writehint.polysymbol ? fi_->writehint.polysymbol
                                                                        : "Pol";
            break;
        case kNormal:
            // Hydrogen isotopes under their own symbols (D, T) are written
            // as H: the mass columns and lines carry the isotope, and the
            // reader would count it twice.
            if (valid(isotope_) && ival(isotope_, a) > 0 && ival(element_, a) == 1) s = "H";
            break;
        case kOpen: s = "R#"; break;
        case kEnzyme: s = "E"; break;
        case kSuper: {
            const PropValue *v = cell(superstr_, a);
            const char *tl = valid(textlabel_) ? sfield(textlabel_, a, tl_label_) : "";
            auto cut = [&](const char *t, int n) {
                int k = 0;
                for (; k < n && t[k]; k++) buf[k] = t[k];
                buf[k] = 0;
                s = buf;
            };
            // The superatom string gives up to three characters and the label, used when the
            // string is empty, up to two. The full text follows as an alias line from ctab().
            if (v && v->S.s && *v->S.s) cut(v->S.s, 3);
            else if (*tl) cut(tl, 2);
            if (s && std::strlen(s) == 3) {
                // Three-character names are changed by their pattern: "MeO" is cut to "Me", while
                // "Boc" and a name that starts like "C6H" become "~". Since s points to buf here,
                // changing buf changes the symbol.
                if (upper(s[0]) && lower(s[1]) && upper(s[2])) buf[2] = 0;
                else if (upper(s[0]) && ((lower(s[1]) && lower(s[2])) || digit(s[1])))
                    std::strcpy(buf, "~");
            }
            break;
        }
        default: break;
    }
    if (!s) {
        const PropValue *v = cell(symbol_, a);
        if (v) {
            std::memcpy(buf, v->ss.s, 8);
            // The stored symbol may fill its eight bytes without a terminator, so one is added
            // behind them.
            buf[8] = 0;
            s = buf;
        } else {
            s = "";
        }
    }
    int k = 0;
    for (; k < 3 && s[k]; k++) out[k] = s[k];
    out[k] = 0;
}

// Collects the values first and builds the line at the end, because the columns depend on each
// other: a radical replaces the charge code, and JST data replace the valence.
bool Writer::atom_line(zkit_atom *a) {
    double x = 0.0, y = 0.0, z = 0.0;
    if (dim_ == 2) {
        const PropValue *v = cell(coords_, a);
        if (v) {
            x = static_cast<double>(v->fp.fp_x) * scale_;
            y = static_cast<double>(v->fp.fp_y) * scale_;
        }
    } else if (dim_ == 3) {
        const PropValue *v = cell(coords_, a);
        bool defined = v && v->fv.size >= 3 && v->fv.elements;
        if (defined) {
            x = v->fv.elements[0];
            y = v->fv.elements[1];
            z = v->fv.elements[2];
            // The value 123456 in all three coordinates marks a position that is not known. It is
            // written as 99999.9999, the widest number the column holds, and so is an atom with no
            // stored position.
            defined = !(x == 123456.0 && y == 123456.0 && z == 123456.0);
        }
        if (!defined) x = y = z = 99999.9999;
    }
    char sym[4];
    symbol(a, sym);
    int massdiff = 0;
    if (valid(isotope_) && ival(isotope_, a) > 0) {
        const int d = ZBisotopeOffset(&element_, &isotope_, a);
        // The column can express only -3 to 3. A larger offset leaves it at 0, and the isotope is
        // still written by property_lines() for every atom that has one.
        if (d >= -3 && d <= 3) massdiff = d;
    }
    int chg = 0;
    const int c = ival(charge_, a);
    // The column holds a code: +3 to +1 become 1 to 3 and -1 to -3 become 5 to 7, by 4 - c. Code 4
    // is a doublet radical and wins over a charge. Charges beyond 3 give 0 here and appear in the
    // "CHG" lines.
    if (valid(radical_) && ival(radical_, a) == 2) chg = 4;
    else if (c >= -3 && c <= 3 && c != 0) chg = 4 - c;
    int parity = 0;
    // (an atom marked "nostereo" has parity 3 also without label stereo)
    if (valid(lstereo_) || valid(aflags_))
        parity = ZBgetMdlAtomStereoCode(&lstereo_, &type_, &element_,
                                        valid(aflags_) ? &aflags_ : nullptr, &btype_, a);
    int hc = 0, care = 0, val = 0, inv = 0, exact = 0;
    const uint64_t qf = qflags(a);
    if (q_) {
        // The stored value is a set of allowed hydrogen counts, one bit per count, and the lowest
        // one is used. The column holds the number plus one, as 0 means no condition: with bit 2
        // set, an atom with no hydrogen gets 3, one with a single hydrogen gets 2.
        const int low = lowest_bit(ufield(aquery_, a, qf_.hcount));
        if (low >= 0) {
            const int n = low + 1, h = ival(hcount_, a);
            hc = n > h ? n - h : 0;
        }
        care = (qf & 0x1) ? 1 : 0;
        const uint64_t vc = ufield(aquery_, a, qf_.valence);
        // In this column 15 stands for a valence of zero, since 0 means that nothing is said.
        // Other sets give their lowest bit, so bit 4 is written as 4.
        val = (vc & 0x1) ? 15 : vc ? lowest_bit(vc) : 0;
        exact = (qf & 0x2) ? 1 : 0;
    }
    long map = 0;
    if (valid(mapping_)) {
        const int mv = ival(mapping_, a);
        if (mv > 0) map = mv;
    }
    // A stored stereo change decides; the two query flags are looked at when there is none.
    if (valid(stereochange_) && ival(stereochange_, a)) inv = ival(stereochange_, a);
    else if (qf & 0x10000000) inv = 2;
    else if (qf & 0x8000000) inv = 1;
    const bool jst = valid(jstatom_) && jstatom_.ps->pvtype == P_SHORTVEC;
    int16_t jchar = 0, j1 = 0, j2 = 0;
    if (jst) {
        if (wflags_ & 0x80) parity = 0;
        val = ival(element_, a) == 1 ? 0 : ival(valence_, a);
        // May load the ring count and change the stored JST values of the atom, so this can fail,
        // unlike the steps before it.
        if (!jst_entries(a, &jchar, &j1, &j2)) return false;
    }
    LineBuf l;
    // Three coordinates of 10, a blank, the symbol in 3, the mass difference in 2 and eleven
    // fields of 3 make 69 characters. The three zeros in the list keep the unused columns in
    // place, so that the mapping number stands where readers expect it.
    l.fixed4(x, 10);
    l.fixed4(y, 10);
    l.fixed4(z, 10);
    l.pad(1);
    l.text(sym, 3, 3);
    l.integer(massdiff, 2);
    for (long v : {long(chg), long(parity), long(hc), long(care), long(val), 0L, 0L, 0L, map,
                   long(inv), long(exact)})
        l.integer(v, 3);
    if (jst) {
        // The JST additions stand behind the normal columns: two blanks, the class character or a
        // blank, and two numbers of three columns.
        l.pad(2);
        const char c[2] = {jchar ? static_cast<char>(jchar) : ' ', 0};
        l.text(c, 1, 1);
        l.integer(j1, 3);
        l.integer(j2, 3);
    }
    return out_.text(l.str());
}

// The three JST entries of an atom: its ring class character ('r' or 'c',
// 0 for none) and two numbers.  Any other character is replaced on the
// atom by the class its ring count gives, with both numbers 0.
bool Writer::jst_entries(zkit_atom *a, int16_t *c, int16_t *n1, int16_t *n2) {
    const PropValue *v = cell(jstatom_, a);
    // An atom without JST data keeps the zeros set by the caller.
    if (!v || !v->sv.elements || v->sv.size == 0) return true;
    *c = v->sv.elements[0];
    *n1 = v->sv.size > 1 ? v->sv.elements[1] : 0;
    *n2 = v->sv.size > 2 ? v->sv.elements[2] : 0;
    if (*c == 0 || *c == 'r' || *c == 'c') return true;
    // Loaded for the first atom that needs it and kept in the writer for the rest.
    if (!valid(ringcount_) &&
        !ZBneed(zbrank::arg(ZBNAME("A_RING_COUNT")), reinterpret_cast<zkit_majorobj *>(ens_), 0, ef_,
                &ringcount_))
        return false;
    *c = ival(ringcount_, a) ? 'r' : 'c';
    *n1 = *n2 = 0;
    // Writes to the stored property of the structure, past the const of the reader's view, so the
    // correction lasts after the call. The vector is first made long enough for three entries.
    PropValue *own = const_cast<PropValue *>(v);
    if (own->sv.size < 3 && !ZBresizeVector(own, 3, P_SHORTVEC, nullptr, ef_)) return false;
    own->sv.elements[0] = *c;
    own->sv.elements[1] = 0;
    own->sv.elements[2] = 0;
    return true;
}

// Decides type, stereo code and direction, in this order, since the direction depends on the
// stereo code. The numbers of the end atoms are those given by select_atoms().
bool Writer::bond_line(zkit_bond *b) {
    const long first = b->nbatoms > 0 ? num(b->atoms[0]) : 0;
    const long second = b->nbatoms > 1 ? num(b->atoms[1]) : 0;
    const int btype = ival(btype_, b);
    const uint64_t qflagsb = bq_ ? ufield(bquery_, b, bqf_.flags) : 0;
    const uint64_t qorder = bq_ ? ufield(bquery_, b, bqf_.order) : 0;
    long type = 0;
    int stereo = 0;
    // The first match wins. The test for all four orders has to stand before the one for single or
    // double, because its bits include those: 0xF gives 8 (any), 0x6 gives 5 (single or double).
    // Types 6 and 7 are single or aromatic and double or aromatic. Query bonds get no stereo code.
    if ((wflags_ & 0x4) && btype == kNormalBond && ival(arom_, b)) {
        type = 4;
    } else if (qflagsb & 0x2) {
        type = 4;
    } else if ((qorder & 0xF) == 0xF) {
        type = 8;
    } else if ((qorder & 0x6) == 0x6) {
        type = 5;
    } else if (qflagsb & 0x20) {
        type = 6;
    } else if (qflagsb & 0x10) {
        type = 7;
    } else {
        const int order = ival(border_, b);
        // A complex bond is written as a single bond and a link as type 0.
        type = btype == kNormalBond ? order : btype == kComplexBond ? 1 : 0;
        // In 3D the coordinates carry the stereo information, so wedges are not written.
        if (dim_ != 3 && !(wflags_ & 0x80)) {
            if (order != 2 || ival(stereogenic_, b)) {
                stereo = ZBmdlBondStereoCode(&bflags_, &border_, b);
            } else {
                // An either mark drawn on a double bond stays, stereogenic
                // or not: it is what the drawing says.
                const PropValue *f = cell(bflags_, b);
                if (f && (f->u & kCrossed)) stereo = 3;
            }
        }
    }
    // The narrow end of a wedge first; the order means nothing without a
    // stereo code, and then the lower number comes first.
    const int tip = stereo ? ZBwedgeTipAtomIndex(&bflags_, &label_, b) : 0;
    long a1, a2;
    // For atoms 7 and 3 a tip of 1 gives "7 3", a tip of 2 gives "3 7", and without a tip the
    // result is "3 7". A result of 3, with both wedge flags set, also falls to the last case.
    if (tip == 1) a1 = first, a2 = second;
    else if (tip == 2) a1 = second, a2 = first;
    else a1 = first < second ? first : second, a2 = first < second ? second : first;
    long topo = 0;
    if (bq_) {
        const uint64_t rs = ufield(bquery_, b, bqf_.ringsize);
        // Bit 0 stands for a chain bond and the bits from 3 upward for ring sizes. 0x40 alone
        // gives 1 (ring), 0x1 gives 2 (chain), and 0x41 allows both and gives 0.
        const bool chain = rs & 0x1, ring = rs & ~uint64_t(0x7);
        if (chain && !ring) topo = 2;
        else if (ring && !chain) topo = 1;
    }
    long rc = 0;
    if (valid(brc_)) {
        rc = ival(brc_, b);
        // "Not a center" is stored as 15 and is -1 in the file.
        if (rc == 15) rc = -1;
    }
    LineBuf l;
    l.integer(a1, 3);
    l.integer(a2, 3);
    l.integer(type, 3);
    l.integer(stereo, 3);
    l.put("  0", 3);
    l.integer(topo, 3);
    l.integer(rc, 3);
    return out_.text(l.str());
}

// Writes one complete table, from the counts line to "M  END". Each section reads the marks of the
// current pass, so the atoms, bonds and property lines all refer to the same numbers.
bool Writer::ctab(const Counts &c) {
    const int chiral = !(wflags_ & 0x80) && ival(chir_, ens_) > 2 ? 1 : 0;
    // The property count of 999 tells a reader to look for "M  END" instead of counting. This
    // allows the number of lines after the bond block to stay open when the counts line is
    // written.
    if (!out_.line("%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d %5.5s", c.atoms, c.bonds, c.lists, 0, chiral,
                   0, 0, 0, 0, 0, 999, "V2000"))
        return false;
    const uint32_t abit = 1u << abit_, bbit = 1u << bbit_;
    for (zkit_chemobj *o = ens_->a.first; o; o = o->next)
        if ((o->bits & abit) && !atom_line(reinterpret_cast<zkit_atom *>(o))) return false;
    for (zkit_chemobj *o = ens_->b.first; o; o = o->next)
        if ((o->bits & bbit) && !bond_line(reinterpret_cast<zkit_bond *>(o))) return false;
    // Atom-list block.
    if (c.lists) {
        // The older form of the lists, with element numbers. property_lines() writes the same
        // lists once more as "ALS" lines with symbols. The element numbers lose their sign, which
        // is expressed by T or F.
        const bool ok = each_atom_list(abit, [&](zkit_chemobj *o, const int32_t *el, unsigned long shown, bool excl) {
            char buf[64];
            int len = std::snprintf(buf, sizeof buf, "%3ld %c    %1lu", num(o), excl ? 'T' : 'F', shown);
            for (unsigned long k = 0; k < shown; k++)
                len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), " %3d", std::abs(el[k]));
            return out_.text(buf);
        });
        if (!ok) return false;
    }
    // The place of the JST lines depends on jst_reversal: here, before the alias lines, or at the
    // end just before "M  END". The two conditions exclude each other, so the block is written
    // once.
    if (valid(jstens_) && fi_->jst_reversal == 0 && !skip_block()) return false;
    // Alias lines.
    if (c.alias) {
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
            if (!(o->bits & abit) || ival(type_, o) != kSuper) continue;
            const PropValue *s = cell(superstr_, o);
            if (!s || zbmdlw::blank_text(s->S.s)) continue;
            // An alias is a pair of lines, the atom number and the text. Both are written together
            // or the call fails, as a reader takes the line after "A" as text without looking at
            // it.
            if (!out_.line("A  %3ld", num(o)) || !out_.one_line(s->S.s)) return false;
        }
    }
    if (valid(textlabel_)) {
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
            if (!(o->bits & abit)) continue;
            const int type = ival(type_, o);
            if (type == kSuper) {
                const PropValue *s = cell(superstr_, o);
                // This superatom already got its alias from the string above; a second one would
                // replace it on reading.
                if (s && !zbmdlw::blank_text(s->S.s)) continue;
            }
            // A query atom whose symbol already says what it is (Q, X, A)
            // needs no alias; its label would read back as a superatom.
            if (type == kSearch) {
                const int qt = query_type(o);
                if (qt == 4 || qt == 5 || qt == 6) continue;
            }
            const char *tl = sfield(textlabel_, o, tl_label_);
            if (!*tl) continue;
            std::string t(std::strlen(tl) + 1, '\0');
            if (!out_.line("A  %03d", static_cast<int>(num(o))) ||
                !out_.one_line(zbmdlw::trimmed(tl, t.data(), t.size())))
                return false;
        }
    }
    // Value lines.
    if (valid(mdlvalue_)) {
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
            if (!(o->bits & abit)) continue;
            const PropValue *v = cell(mdlvalue_, o);
            // A value with a line break is cut at the break by line(), so the entry stays one line
            // long.
            if (!v || mdlvalue_.ps->pvtype != P_STRING || zbmdlw::blank_text(v->S.s)) continue;
            if (!out_.line("V  %3ld %s", num(o), v->S.s)) return false;
        }
    }
    if (!zbmdlw::write_groups(out_, ens_, scale_)) return false;
    if (!property_lines(c)) return false;
    if (!zbmdlw::write_features(out_, ens_, c.atoms)) return false;
    if (valid(jstens_) && fi_->jst_reversal != 0 && !skip_block()) return false;
    return out_.text("M  END");
}

// The JST lines kept with the structure (one E_JSTDATA element each) as a
// skip block: "S  SKP" with their number, then each line.
bool Writer::skip_block() {
    const PropValue *v = cell(jstens_, ens_);
    // Without JST lines the block is left out, since a count of zero would announce nothing.
    if (!v || jstens_.ps->pvtype != P_STRINGVEC || v->zv.size == 0) return true;
    if (!out_.line("S  SKP%3ld", static_cast<long>(v->zv.size))) return false;
    // One line per element, cut at a break if there is one, because a reader skips exactly the
    // number of lines announced.
    for (uint32_t i = 0; i < v->zv.size; i++)
        if (!out_.one_line(v->zv.elements[i])) return false;
    return true;
}

// Writes the "M" lines for the values that the atom and bond blocks cannot hold or hold only in
// part. The counters of the selection say which kinds occur, and kinds with a count of zero are
// skipped.
bool Writer::property_lines(const Counts &c) {
    const uint32_t abit = 1u << abit_;
    // One kind of entry: value(o) gives the entry value or "none".
    auto pack = [&](const char *head, const char *entryfmt, auto &&value) {
        char buf[128];
        int n = 0, len = 0;
        auto flush = [&]() {
            if (!n) return true;
            char line[160];
            std::snprintf(line, sizeof line, "M  %s%3d%s", head, n, buf);
            n = 0;
            len = 0;
            return out_.text(line);
        };
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
            if (!(o->bits & abit)) continue;
            long v;
            if (!value(o, v)) continue;
            len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), entryfmt, num(o), v);
            // Eight pairs are the limit of the format for one line. Ten entries give a line of
            // eight, written here, and one of two, written by the last flush.
            if (++n == 8 && !flush()) return false;
        }
        // Writes the rest; with no pair left over, flush() writes nothing and returns true.
        return flush();
    };
    if (c.chg && !pack("CHG", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            v = ival(charge_, o);
            return v != 0;
        }))
        return false;
    if (c.rad && !pack("RAD", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            v = ival(radical_, o);
            return v != 0;
        }))
        return false;
    if (c.iso && !pack("ISO", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            v = ival(isotope_, o);
            return v > 0;
        }))
        return false;
    if (c.lists) {
        const bool ok = each_atom_list(abit, [&](zkit_chemobj *o, const int32_t *el, unsigned long shown, bool excl) {
            char buf[96];
            int len = std::snprintf(buf, sizeof buf, "M  ALS%4ld%3lu %c ", num(o), shown, excl ? 'T' : 'F');
            for (unsigned long k = 0; k < shown; k++) {
                const int zv = std::abs(el[k]);
                // Numbers beyond the element table become "?", so the list keeps its announced
                // length.
                const char *es = zv >= 0 && zv <= ZB_MAXELEMENT && eldata[zv].symbol ? eldata[zv].symbol : "?";
                len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), "%-4s", es);
            }
            return out_.text(buf);
        });
        if (!ok) return false;
    }
    if (c.rgp && !pack("RGP", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            v = lfield(aquery_, o, qf_.rganchor);
            return v != 0;
        }))
        return false;
    if (c.apo && !pack("APO", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            v = lfield(aquery_, o, qf_.rgattach);
            return v != 0;
        }))
        return false;
    if (c.uns && !pack("UNS", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            const uint64_t f = qflags(o);
            // The first flag has precedence when both are set.
            if (f & 0x4) v = 1;
            else if (f & 0x20000000) v = 0;
            else return false;
            return true;
        }))
        return false;
    // The value is a set with one bit per allowed number. Bit 0, none at all, is written as -1;
    // otherwise the lowest bit counts, up to the cap: 0x8 gives 3, and 0x100 with a cap of 6 gives
    // 6. The callers leave out an empty set, for which there is no code.
    auto countcode = [](uint64_t bits, int cap) -> long {
        if (bits & 0x1) return -1;
        const int low = lowest_bit(bits);
        return low > cap ? cap : low;
    };
    if (c.sub && !pack("SUB", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            const uint64_t bits = ufield(aquery_, o, qf_.hetero);
            if (!bits) return false;
            v = countcode(bits, 6);
            return true;
        }))
        return false;
    if (c.rbc && !pack("RBC", " %3ld %3ld", [&](zkit_chemobj *o, long &v) {
            const uint64_t bits = ufield(aquery_, o, qf_.rbcount);
            if (!bits) return false;
            v = countcode(bits, 4);
            return true;
        }))
        return false;
    return true;
}

// Has to run before the next pass, because the data writer gets the bit slots of the atoms and
// bonds and these marks are renewed by the next selection.
bool Writer::trailer() {
    // The JICST identifier of a JST record goes first, as its own item.
    if (valid(jstens_)) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_*JICST_ID*"), 2);
        PropAccess id;
        ZBinitPac(&id, nullptr);
        if (ps && ZBneedValidPS(ps, reinterpret_cast<zkit_majorobj *>(ens_), nullptr, &id) && id.slot >= 0) {
            std::string text;
            zbout::whole_text(&id, reinterpret_cast<zkit_chemobj *>(ens_), &text);
            const char *tag = !zbmdlw::blank_text(ps->poriginalname) ? ps->poriginalname : "JICST_ID";
            // The empty line at the end closes the data item.
            if (!out_.line("> <%s>", tag) || !out_.text(text.c_str()) || !out_.text("")) return false;
        }
    }
    // In an RD file data items have another form, so none are written in SD form here.
    if (fi_->fmt != FILE_RDF) {
        const int xyz = dim_ == 3;
        if (!ZBwriteSDData(fi_, ens_, xyz ? &xyz : nullptr, abit_, bbit_, ef_)) {
            // The failure happened outside out_. Setting the flag stops further lines from being
            // added to the broken record.
            out_.failed = true;
            return false;
        }
    }
    return true;
}

// Pass 0 writes the header and the main structure. If atoms belong to R-groups, one pass follows
// for each group and instance: with highest group 2 and highest instance 1 these are (1,0), (1,1),
// (2,0) and (2,1). The record count of the file grows only after the whole record was written.
int Writer::run() {
    if (!prepare()) {
        release();
        return 0;
    }
    bool ok = true;
    // maxmember_ is 0 at the start and is raised during the first pass, so the bound has to be
    // read again on each turn and not kept in a variable.
    for (int m = 0; ok && m <= maxmember_; m++) {
        for (int inst = 0; ok && inst <= (m == 0 ? 0 : maxinstance_); inst++) {
            Counts c;
            // All checks of a pass are done before its first line is written.
            if (!select_atoms(m, inst, c) || !select_bonds(c) || !values_fit(c)) {
                ok = false;
                break;
            }
            if (m == 0) {
                // An R-group query gets the nested form with "$MDL", "$MOL" and "$HDR" around the
                // header; a plain structure begins directly with its name line.
                if (rgquery_) {
                    char when[32];
                    const time_t now = time(nullptr);
                    struct tm tmv;
                    localtime_r(&now, &tmv);
                    std::strftime(when, sizeof when, "%m%d%y%H%M", &tmv);
                    ok = out_.line("$MDL  REV  1 %s", when) && out_.text("$MOL") &&
                         out_.text("$HDR") && header(true) && out_.text("$END HDR");
                } else {
                    ok = header(false);
                }
            } else if (inst == 0) {
                // The group heading is written once, ahead of the first instance, and "$END RGP"
                // closes it after the last one.
                ok = out_.text("$RGP") && out_.line("%d", m);
            }
            if (!ok) break;
            // Instance numbers may have gaps, since the highest one over all groups is used for
            // each group. An empty instance gets no table.
            if (m > 0 && c.atoms == 0) continue;
            if (rgquery_ && c.atoms > 0 && !out_.text("$CTAB")) ok = false;
            if (ok) ok = ctab(c);
            if (ok && m == 0) ok = trailer();
            if (ok && rgquery_ && c.atoms > 0) ok = out_.text("$END CTAB");
            // The separator belongs to plain records; the nested form is closed by "$END MOL"
            // instead.
            if (ok && m == 0 && !rgquery_ && fi_->writehint.write_end != WRITE_NO_END)
                ok = out_.text("$$$$");
        }
        if (ok && m > 0) ok = out_.text("$END RGP");
    }
    if (ok && rgquery_) ok = out_.text("$END MOL");
    release();
    if (!ok) return 0;
    fi_->status.rc++;
    return 1;
}

}  // namespace

extern "C" {

int ZBwriteMolfile(zkit_fileinfo *fi, zkit_chemobj *obj, ErrorFuncP ef) {
    if (!fi || !obj) return ZBerror(ef, kErrNullObject);
    // The object may be the ensemble itself or a part of it, such as an atom, in which case the
    // ensemble is found as the father of the list it belongs to.
    zkit_ens *ens = nullptr;
    if (obj->control && obj->control->typedata && obj->control->typedata->pobjclass == P_ENS)
        ens = reinterpret_cast<zkit_ens *>(obj);
    else if (obj->control && obj->control->father)
        ens = reinterpret_cast<zkit_ens *>(obj->control->father);
    else
        ens = reinterpret_cast<zkit_ens *>(obj);
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    // A structure with stereo groups goes to a V3000 writer when one is
    // registered; without one, or when it declines, V2000 follows.
    PropDefinitionP sg = zbrank::definition(ZBNAME("A_STEREO_GROUP"));
    // Only stereo groups that are already stored count; they are not computed for this decision.
    if (sg && ZBneedValidPS(sg, major, nullptr, nullptr)) {
        const int row = ZBdecodeFileFormatSpec("sdf3000", 1);
        if (row >= 0 && row < ZB_FILETAB_ROWS && filetab[row].hooks[FILEHOOK_WRITE]) {
            using Hook = int (*)(zkit_fileinfo *, zkit_chemobj *, ErrorFuncP, int);
            // A result of 0 from the registered writer is not passed on as a failure; the V2000
            // writer below then gets its turn.
            if (reinterpret_cast<Hook>(filetab[row].hooks[FILEHOOK_WRITE])(fi, obj, ef, row))
                return 1;
        }
    }
    Writer w(fi, ens, ef);
    return w.run();
}

// Turns the label stereo of an atom into the parity of the molfile: 1, 2, 3 for either or
// unmarked, or 0 for none. The sign of the stored value refers to the order of the neighbours,
// where the molfile rule counts a hydrogen as the highest number, so the sign has to be adjusted
// for its real place.
int ZBgetMdlAtomStereoCode(PropAccessP stereo, PropAccessP type, PropAccessP element,
                           PropAccessP flags, PropAccessP bondtype, zkit_atom *atom) try {
    if (!stereo || !type || !element || !bondtype || !atom) return 0;
    if (flags && (zbmdlw::cell(*flags, atom) ? zbmdlw::cell(*flags, atom)->u : 0) & 0x10000000u)
        return 3;
    const int v = ival(*stereo, atom);
    if (v == 0) return 0;
    // Neighbours over normal bonds, and the position of the last normal
    // hydrogen among them.
    zkit_control *list = reinterpret_cast<zkit_chemobj *>(atom)->control;
    // The comparison below uses the position of atoms in their list, which must be filled in
    // first.
    if (list && !list->status.hasidx) ZBcreateChemobjListIndex(list);
    int hpos = -1, n = 0;
    long hidx = -1;
    long small[16];
    std::vector<long> big;
    long *idx = small;
    // Atoms with more than 16 bonds take the heap buffer; the others need no allocation.
    if (atom->nabonds > 16) {
        big.resize(atom->nabonds);
        idx = big.data();
    }
    for (uint32_t k = 0; k < atom->nabonds; k++) {
        zkit_bond *b = atom->bonds[k];
        // Links and complex bonds do not count as neighbours for the parity.
        if (!b || !(ival(*bondtype, b) & 0x2)) continue;
        zkit_atom *nb = nullptr;
        for (uint32_t j = 0; j < b->nbatoms; j++)
            if (b->atoms[j] != atom) {
                nb = b->atoms[j];
                break;
            }
        if (!nb) continue;
        const long li = reinterpret_cast<zkit_chemobj *>(nb)->idx;
        idx[n] = li;
        if (ival(*type, nb) == 1 && ival(*element, nb) == 1) {
            hpos = n;
            hidx = li;
        }
        n++;
    }
    int s = 1;
    // Moving the hydrogen to the end passes every neighbour with a higher index, and each step
    // swaps the sense. With neighbours 2, 4, 7, 9 and the hydrogen at 4 there are two steps, so a
    // value of 1 stays 1; with the hydrogen at 2 there are three, and it becomes -1, written as 2.
    if (hpos >= 0)
        for (int k = 0; k < n; k++)
            if (idx[k] > hidx) s = -s;
    const int sv = s * v;
    return sv == -1 ? 2 : sv == 1 ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBgetMdlAtomStereoCode", nullptr);
    return 0;
}

// Tells which end of the bond is the narrow end of its wedge: 1 for the first atom, 2 for the
// second, 0 for no wedge and 3 if both flags are set. The flags refer to the lower or higher atom
// label and not to the order in the bond, so with labels 5 and 9 the high flag gives 2, and with 9
// and 5 it gives 1.
int ZBwedgeTipAtomIndex(PropAccessP bondflags, PropAccessP atomkey, zkit_bond *bond) {
    if (!bondflags || !atomkey || !bond || bond->nbatoms != 2) return 0;
    const long k0 = ival(*atomkey, bond->atoms[0]), k1 = ival(*atomkey, bond->atoms[1]);
    const PropValue *fv = zbmdlw::cell(*bondflags, bond);
    const uint64_t f = fv ? fv->u : 0;
    int r = 0;
    if ((k0 < k1 && (f & kLowWedge)) || (k0 > k1 && (f & kHighWedge))) r += 1;
    if ((k0 < k1 && (f & kHighWedge)) || (k0 > k1 && (f & kLowWedge))) r += 2;
    return r;
}

// Gives the stereo column of a bond line. A single bond gets 1 for a wedge, 6 for a hashed one and
// 4 for a wavy one; a double bond gets 3 when its geometry is marked as open. Other orders give 0.
int ZBmdlBondStereoCode(PropAccessP bondflags, PropAccessP bondorder, zkit_bond *bond) {
    if (!bondflags || !bondorder || !bond) return 0;
    auto flags = [&](const void *b) {
        const PropValue *v = zbmdlw::cell(*bondflags, b);
        return v ? v->u : uint64_t(0);
    };
    const uint64_t f = flags(bond);
    const int order = ival(*bondorder, bond);
    // Whether a bond at either end atom (this one included) passes test.
    auto around = [&](auto &&test) {
        for (uint32_t j = 0; j < bond->nbatoms; j++) {
            zkit_atom *a = bond->atoms[j];
            for (uint32_t k = 0; a && k < a->nabonds; k++)
                if (a->bonds[k] && test(a->bonds[k])) return true;
        }
        return false;
    };
    if (order == 1) {
        if (f & (kHighWedge | kLowWedge)) {
            // Wavy is tested before dotted and dashed, so a bond with both marks is written as 4.
            if (f & kWavy) return 4;
            if (f & (kDotted | kDashed)) return 6;
            return 1;
        }
        // Next to a multiple bond a wavy single bond speaks about the geometry of that bond and
        // not about an atom. It is written as 0, and the double bond beside it gets the 3 further
        // down.
        if (f & kWavy)
            return around([&](zkit_bond *b) { return ival(*bondorder, b) > 1; }) ? 0 : 4;
        return 0;
    }
    if (order == 2) {
        if (f & kCrossed) return 3;
        // A wavy bond at either end leaves the geometry of the double bond open, just as a crossed
        // one does.
        return around([&](zkit_bond *b) { return (flags(b) & kWavy) != 0; }) ? 3 : 0;
    }
    return 0;
}

}  // extern "C"
