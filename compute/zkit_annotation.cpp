// Annotation texts of atoms and bonds: charge, radical and isotope marks,
// stereo descriptors and groups, display flags, query features and atom
// mapping, drawn beside the objects in depictions.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "compute/zkit_prop_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

// These numbers are property ids, passed to ZBPROP in the same way as the named ids from the
// headers.
constexpr int kA_DL_STEREO = 38;
constexpr int kA_HASH_STEREO = 129;
constexpr int kA_MAP_STEREO = 208;

// Atom option bits.
constexpr uint32_t kOptCip = 0x1, kOptDl = 0x2, kOptLabel = 0x4, kOptHash = 0x8, kOptMap = 0x10;
// The five bits from 0x1 to 0x10 are also taken directly from the "stereo" parameter in
// ZBgetA_ANNOTATION; the bits from here on are set one at a time. Moving a stereo bit would change
// what that parameter selects.
constexpr uint32_t kOptCharge = 0x20, kOptRadical = 0x40, kOptQuery = 0x80, kOptIsotope = 0x100;
constexpr uint32_t kOptFlags = 0x200, kOptMapping = 0x400, kOptStereoGroup = 0x800;
// ZBgetA_ANNOTATION does not set this bit, so the mark appears only when a caller of
// ZBatomAnnotation asks for it.
constexpr uint32_t kOptNoStereo = 0x1000;

// Atom query flags.
constexpr uint64_t kQStereo = 0x1, kQCharge = 0x2, kQInsaturated = 0x4, kQDontMatch = 0x8;
constexpr uint64_t kQAromatic = 0x10, kQAliphatic = 0x20, kQMustMap = 0x40;
// Has no row in the code table, because query_text writes it as "+0" ahead of the bracketed list.
constexpr uint64_t kQExplicitZeroCharge = 0x200000000ull;

// One flag bit and its text. A null text is allowed only in the display table, where it stands for
// the atom label; the query loops append the text without a test.
struct FlagCode {
    uint64_t bit;
    const char *code;
};
// The codes of the atom query flags, in writing order.
constexpr FlagCode kAtomQueryCodes[] = {
    {kQDontMatch, "x"},     {kQStereo, "*"},         {kQCharge, "c"},
    {kQInsaturated, "u"},   {0x20000000ull, "s"},    {0x800000ull, "="},
    {0x1000000ull, "!+h"},  {0x2000000ull, "!+c"},   {0x4000000ull, "!+x"},
    {0x400000000ull, "!+r"}, {kQAromatic, "a"},      {kQAliphatic, "A"},
    {kQMustMap, "m"},       {0x100, "-a"},           {0x200, "!-a"},
    {0x400, "-x"},          {0x800, "!-x"},          {0x1000, "-f"},
    {0x2000, "!-f"},        {0x4000, "+a"},          {0x8000, "!+a"},
    {0x10000, "+x"},        {0x20000, "!+x"},        {0x40000, "+f"},
    {0x80000, "!+f"},       {0x8000000ull, "i"},     {0x10000000ull, "r"},
    {0x2000000000ull, "p"},
};
// The texts of the bond query flags, in writing order.
constexpr FlagCode kBondQueryCodes[] = {
    {0x2, "(a)"}, {0x4, "(A)"}, {0x20, "(s/a)"}, {0x10, "(d/a)"},
    {0x8, "(r)"}, {0x1, "(*)"}, {0x40, "(m)"},   {0x80, "(*?)"},
};
// A_FLAGS bits of the display marks.
constexpr FlagCode kDisplayCodes[] = {
    {1ull << 0, "*"},    {1ull << 10, "<F>"}, {1ull << 13, "/a"},  {1ull << 14, "/b"},
    {1ull << 15, "/g"},  {1ull << 21, "/c"},  {1ull << 22, "/l"},  {1ull << 16, nullptr},
    {1ull << 17, "|^|"}, {1ull << 18, "|_|"}, {1ull << 19, "|<|"}, {1ull << 20, "|>|"},
};
// Kept out of the display table because it has an option of its own.
constexpr uint64_t kFlagNoStereo = 1ull << 28;

// The format must take exactly one long. A percent sign wanted in the text is doubled, so "%%%ld"
// with 3 gives "%3".
void appendf(std::string &s, const char *fmt, long v) {
    char b[48];
    std::snprintf(b, sizeof b, fmt, v);
    s += b;
}

std::string bit_range(int letter, uint64_t set, int end) {
    char b[ZB_SEARCHBITRANGE_BUFSIZE];
    ZBprintSearchBitRange(b, letter, static_cast<uint32_t>(set & 0xffffffffu),
                          static_cast<uint32_t>(set >> 32), end);
    return b;
}

// The ring-size text shared by atom and bond queries.
std::string ring_sizes(uint64_t rs) {
    // Bits 1 and 2 are dropped because no ring has one or two members. Bit 0 alone then means not
    // in a ring, and all sizes from 3 up, in a 32-bit or a 64-bit set, mean any ring. Other sets
    // are listed: 0x60 gives "(R5-6)", and an empty set gives no text.
    rs &= ~0x6ull;
    if (rs == 1) return "(!R)";
    if (rs == 0xfffffff8ull || rs == ~0x7ull) return "(R)";
    return bit_range('R', rs, 64);
}

// A field of an object's query record, read from its cell as stored (the
// count and flag sets hold all 64 bits); dflt when there is none.
int64_t qfield(const PropAccess &pac, const void *o, const char *name, int64_t dflt) {
    const PropValue *c = cell(pac, o);
    if (!c || !pac.ps || !c->c.fields || !c->c.fdata) return dflt;
    const int64_t idx = ZBgetNamedCompoundFieldIndex(pac.ps, name);
    // The record may hold fewer fields than the definition names, so the index is checked against
    // the record itself before it is used.
    if (idx < 0 || idx >= c->c.fdata->nfields) return dflt;
    const PropValue &f = c->c.fields[idx];
    const CompoundInfo &ci = pac.ps->cpdinfo;
    // Without a field description the value is read as a plain integer.
    const int t = idx < ci.nfields ? ci.fields[idx].pt : P_INT;
    switch (t) {
        case P_BOOL:
        case P_BIT:
        case P_UINT64:
        case P_INT64: return static_cast<int64_t>(f.u);
        case P_DOUBLE:
        case P_FLOAT: return static_cast<int64_t>(f.d);
        default: return f.l;
    }
}

// The valid value of an optional input: false when it is not valid.
bool optional(zkit_ens *ens, PropArg prop, PropAccess *pac) {
    // No error function is set, so a missing optional property is not reported while the
    // annotation is built.
    ZBinitPac(pac, nullptr);
    if (ZBneedValid(prop, reinterpret_cast<zkit_majorobj *>(ens), nullptr, pac)) return true;
    // The failed request may leave an error behind; it is cleared because the absence of an
    // optional input is no failure of the annotation.
    ZBresetError(-1);
    // This slot value is what has() tests, so each use of an optional input can be skipped
    // cheaply.
    pac->slot = -1;
    return false;
}

// The inputs of the atom texts of one ensemble.
struct AtomInputs {
    // These four must be available or prepare() fails. Those declared after them are optional and
    // may be read only after has() has accepted them.
    PropAccess charge{}, element{}, type{}, label{};
    PropAccess radical{}, isotope{}, degree{}, cip{}, dl{}, lstereo{}, hash{}, map{};
    PropAccess group{}, flags{}, query{}, mapping{};

    bool prepare(zkit_ens *ens, ErrorFuncP ef) {
        auto *m = reinterpret_cast<zkit_majorobj *>(ens);
        // The list of requests ends with the zero property argument, which has to stay last when
        // another mandatory input is added.
        if (!ZBneedMulti(m, ef, ZBPROP(kA_FORMAL_CHARGE), 0, &charge, ZBPROP(kA_ELEMENT), 0,
                         &element, ZBPROP(kA_TYPE), 0, &type, PropArg(0)))
            return false;
        ZBinitPac(&label, ef);
        // The label is needed for the one display mark without a fixed text, but it is fetched
        // whatever options are set.
        if (!ZBgetLabelPacOfChemobjList(&ens->a, ef, &label)) return false;
        optional(ens, ZBPROP(kA_RADICAL), &radical);
        optional(ens, ZBPROP(kA_ISOTOPE), &isotope);
        optional(ens, ZBPROP("A_ISOTOPE_LABELLING_DEGREE"), &degree);
        optional(ens, ZBPROP(kA_CIP_STEREO), &cip);
        optional(ens, ZBPROP(kA_DL_STEREO), &dl);
        optional(ens, ZBPROP(kA_LABEL_STEREO), &lstereo);
        optional(ens, ZBPROP(kA_HASH_STEREO), &hash);
        optional(ens, ZBPROP(kA_MAP_STEREO), &map);
        optional(ens, ZBPROP("A_STEREO_GROUP"), &group);
        optional(ens, ZBPROP(kA_FLAGS), &flags);
        optional(ens, ZBPROP(kA_QUERY), &query);
        optional(ens, ZBPROP(kA_MAPPING), &mapping);
        return true;
    }
};

bool has(const PropAccess &p) { return p.slot >= 0; }

// Appends the query part in a fixed order: zero charge, flag codes, R-group numbers, count sets,
// fuzz, then rings. Fields that are missing or hold their default add nothing.
void query_text(const AtomInputs &in, const zkit_chemobj *a, std::string &s) {
    const PropValue *q = cell(in.query, a);
    if (!q || !q->c.fields) return;
    uint64_t f = static_cast<uint64_t>(qfield(in.query, a, "flags", 0));
    if (f & kQExplicitZeroCharge) s += "+0";
    f &= ~kQExplicitZeroCharge;
    // Aromatic and aliphatic together exclude nothing, so both are dropped and "a,A" is not
    // written.
    if ((f & (kQAromatic | kQAliphatic)) == (kQAromatic | kQAliphatic)) f &= ~(kQAromatic | kQAliphatic);
    std::string codes;
    // The table order decides the order of the codes, not the bit values: flags 0x9 give "(x,*)".
    for (const FlagCode &c : kAtomQueryCodes) {
        if (!(f & c.bit)) continue;
        if (!codes.empty()) codes += ",";
        codes += c.code;
    }
    if (!codes.empty()) s += "(" + codes + ")";
    if (const int64_t v = qfield(in.query, a, "rgmember", 0)) appendf(s, "#%ld", static_cast<long>(v));
    if (const int64_t v = qfield(in.query, a, "rgattach", 0)) appendf(s, "%%%ld", static_cast<long>(v));
    // A missing field reads as the empty set, for which bit_range returns no text, so the calls
    // below need no tests.
    auto set = [&](const char *name) { return static_cast<uint64_t>(qfield(in.query, a, name, 0)); };
    // Bit k set means that a count of k is accepted, and the last argument is the first count not
    // looked at: 17 covers 0 to 16. The set 0x1c gives "(X2-4)".
    s += bit_range('X', set("neighborcount"), 17);
    s += bit_range('v', set("valencecount"), 17);
    s += bit_range('D', set("substituentcount"), 17);
    s += bit_range('x', set("heterosubstituentcount"), 17);
    s += bit_range('H', set("hydrogencount"), 9);
    s += bit_range('r', set("rbcount"), 64);
    s += bit_range('n', set("repeat"), 64);
    // The default is -1 because 0 is a real value here and is written as "F0".
    const int64_t fuzz = qfield(in.query, a, "fuzz", -1);
    if (fuzz >= 0) appendf(s, "F%ld", static_cast<long>(fuzz));
    s += ring_sizes(set("ringsize"));
    // Only the low word of the ring count holds a value; its sign fills
    // the high word.
    const int64_t rc = static_cast<int32_t>(static_cast<uint32_t>(set("ringcount") & 0xffffffffu));
    // A low word of 0xfffffffe reads as -2 and means any ring. Other values are sets of counts:
    // 0x6 gives "(C1-2)", and -4, whose sign fills bits 2 to 63, gives "(C2-)".
    if (rc == -2)
        s += "(R)";
    else if (rc)
        s += bit_range('C', static_cast<uint64_t>(rc), 64);
}

// The text of one atom; false when its mandatory inputs are missing.
bool atom_text(const AtomInputs &in, const zkit_chemobj *a, uint32_t opt, int limit, std::string &s) {
    if (!cell(in.charge, a) || !cell(in.element, a) || !cell(in.type, a)) return false;
    s.clear();
    // Charge, radical and isotope marks are for normal atoms only; the marks after this block
    // apply to every atom type.
    if (geti(in.type, a) == kAtomNormal) {
        if (opt & kOptCharge) {
            const long c = geti(in.charge, a);
            const long ac = c < 0 ? -c : c;
            // Magnitudes above the limit are written as a number and a sign, smaller ones as
            // repeated signs. With a limit of 2, charge 3 gives "3+" and charge -2 gives "--".
            if (ac > limit) {
                appendf(s, "%ld", ac);
                s += c > 0 ? "+" : "-";
            } else if (c >= -3 && c <= 3) {
                // Indexed by charge plus 3, so charge 0 falls on the empty text in the middle.
                static const char *const kMarks[] = {"---", "--", "-", "", "+", "++", "+++"};
                s += kMarks[c + 3];
            }
        }
        if ((opt & kOptRadical) && has(in.radical)) {
            static const char *const kRad[] = {"", ":", "^", "^^", "^^^", "^^^^"};
            const long r = geti(in.radical, a);
            if (r >= 1 && r <= 5) s += kRad[r];
        }
        if ((opt & kOptIsotope) && has(in.isotope)) {
            const long iso = geti(in.isotope, a);
            // For hydrogen only isotope 1 gets a mark here; isotopes 2 and 3 add no text.
            if (geti(in.element, a) != 1 || iso == 1) {
                // A negative isotope is written as "[*]" and 0 adds nothing.
                if (iso < 0) {
                    s += "[*]";
                } else if (iso > 0) {
                    // Without a labelling degree, or with one of 0, the mass stands alone. Isotope
                    // 13 with degree 50 gives "[13(50.0)]".
                    const double deg = has(in.degree) ? getd(in.degree, a) : 0.0;
                    char b[64];
                    if (deg > 0)
                        zkit::c_snprintf(b, sizeof b, "[%ld(%.1f)]", iso, deg);
                    else
                        std::snprintf(b, sizeof b, "[%ld]", iso);
                    s += b;
                }
            }
        }
    }
    if ((opt & kOptCip) && has(in.cip)) {
        // Zero means no descriptor; any value other than 0 and 1 is written as S. The D/L, hash
        // and map marks below follow the same pattern.
        if (const long v = geti(in.cip, a)) s += v == 1 ? "R" : "S";
    }
    if ((opt & kOptDl) && has(in.dl)) {
        if (const long v = geti(in.dl, a)) s += v == 1 ? "D" : "L";
    }
    if ((opt & kOptLabel) && has(in.lstereo)) {
        if (const long v = geti(in.lstereo, a)) {
            char b[64];
            int failed = 0;
            ZBencodeEnum(b, sizeof b, static_cast<int>(v), in.lstereo.ps ? in.lstereo.ps->penum : nullptr,
                         &failed);
            s += b;
        }
    }
    if ((opt & kOptHash) && has(in.hash)) {
        if (const long v = geti(in.hash, a)) s += v == 1 ? "H+" : "H-";
    }
    if ((opt & kOptMap) && has(in.map)) {
        if (const long v = geti(in.map, a)) s += v == 1 ? "M+" : "M-";
    }
    if ((opt & kOptStereoGroup) && has(in.group)) {
        if (const long g = geti(in.group, a)) {
            if (!s.empty()) s += " ";
            // Group 99 is the absolute group. For the others the sign selects the kind: -2 gives
            // "or2" and 2 gives "&2".
            if (g == 99)
                s += "abs";
            else
                appendf(s, g < 0 ? "or%ld" : "&%ld", g < 0 ? -g : g);
        }
    }
    if (has(in.flags) && (opt & (kOptFlags | kOptNoStereo))) {
        const uint64_t f = getu(in.flags, a);
        if (opt & kOptFlags) {
            for (const FlagCode &c : kDisplayCodes) {
                if (!(f & c.bit)) continue;
                // The row without a text writes the atom label instead, so label 7 gives "#7".
                if (c.code)
                    s += c.code;
                else
                    appendf(s, "#%ld", static_cast<long>(geti(in.label, a)));
            }
        }
        if ((opt & kOptNoStereo) && (f & kFlagNoStereo)) s += "<*>";
    }
    if ((opt & kOptQuery) && has(in.query)) query_text(in, a, s);
    if ((opt & kOptMapping) && has(in.mapping)) {
        const long m = geti(in.mapping, a);
        // Mapping number 0 is written as "<0>"; only negative numbers are left out.
        if (m >= 0) appendf(s, "<%ld>", m);
    }
    // An atom without marks is a success with an empty text, which ZBgetA_ANNOTATION stores like
    // any other.
    return true;
}

// Inputs of the bond texts. Only the bond type is mandatory; the rest are optional in the same way
// as for atoms.
struct BondInputs {
    PropAccess type{}, cip{}, cistrans{}, lstereo{}, hash{}, map{}, query{};
    bool prepare(zkit_ens *ens, ErrorFuncP ef) {
        ZBinitPac(&type, ef);
        if (!ZBneed(ZBPROP(kB_TYPE), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &type)) return false;
        optional(ens, ZBPROP(kB_CIP_STEREO), &cip);
        optional(ens, ZBPROP(kB_CISTRANS_STEREO), &cistrans);
        optional(ens, ZBPROP(kB_LABEL_STEREO), &lstereo);
        optional(ens, ZBPROP(kB_HASH_STEREO), &hash);
        optional(ens, ZBPROP(kB_MAP_STEREO), &map);
        optional(ens, ZBPROP(kB_QUERY), &query);
        return true;
    }
};

void bond_text(const BondInputs &in, const zkit_chemobj *b, int bits, bool withquery, std::string &s) {
    s.clear();
    // Stereo marks need a normal bond, but the query part further down is written for any bond
    // type.
    if (geti(in.type, b) == kBondNormal && bits) {
        // Adds one descriptor if its bit is requested, its property is available and its value is
        // not 0. A value of -1 takes the first text, other values the second, and colons join
        // them: CIP -1 with cis/trans 1 gives "E:trans".
        auto add = [&](int bit, const PropAccess &p, const char *neg, const char *pos) {
            if (!(bits & bit) || !has(p)) return;
            const long v = geti(p, b);
            if (!v) return;
            if (!s.empty()) s += ":";
            s += v == -1 ? neg : pos;
        };
        add(1, in.cip, "E", "Z");
        add(2, in.cistrans, "cis", "trans");
        add(4, in.lstereo, "M", "P");
        add(8, in.hash, "H-", "H+");
        add(16, in.map, "M-", "M+");
    }
    if (!withquery || !has(in.query)) return;
    const PropValue *q = cell(in.query, b);
    if (!q || !q->c.fields) return;
    const uint64_t f = static_cast<uint64_t>(qfield(in.query, b, "flags", 0));
    // Each text brings its own parentheses, so no separator is needed: flags 0x6 give "(a)(A)".
    for (const FlagCode &c : kBondQueryCodes)
        if (f & c.bit) s += c.code;
    const uint64_t order = static_cast<uint64_t>(qfield(in.query, b, "order", 0));
    // Bit k stands for bond order k. Orders 1 and 2 alone give "(s/d)", a set with all of 1 to 3
    // gives "(~)", and the rest are listed, so 0x4 becomes "(O2)".
    if (order == 0x6)
        s += "(s/d)";
    else if ((order & 0xe) == 0xe)
        s += "(~)";
    else
        s += bit_range('O', order, 5);
    s += ring_sizes(static_cast<uint64_t>(qfield(in.query, b, "ringsize", 0)));
    s += bit_range('C', static_cast<uint64_t>(qfield(in.query, b, "ringcount", 0)), 64);
    PropValue v;
    int t;
    if (field(in.query, b, "varbo", &v, &t)) {
        if (v.d > 0) {
            char buf[48];
            zkit::c_snprintf(buf, sizeof buf, "~%.1f", v.d);
            s += buf;
        }
        // The field value is released even when it was not positive and so not written.
        free_field(&v, t);
    }
}

// Copies a text into a caller's buffer of size bytes, cut to fit.
char *copy_out(char *buffer, size_t size, const std::string &s) {
    if (!buffer || !size) return buffer;
    // One byte is kept for the terminator: a size of 4 cuts "abcdef" to "abc".
    const size_t n = s.size() < size ? s.size() : size - 1;
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return buffer;
}

// Replaces the stored text of one object with its own copy of s. The old value is freed first, so
// it is gone even if the copy then fails.
bool store_text(const PropAccess &pac, zkit_chemobj *o, const std::string &s, ErrorFuncP ef) {
    PropValue *c = cell(pac, o);
    // An object without a cell has nowhere to keep the text; this counts as success so that the
    // caller's loop goes on.
    if (!c) return true;
    ContextP ctx = pac.ctl && pac.ctl->father ? pac.ctl->father->context : nullptr;
    ZBfreePropValue(c, P_STRING, ctx, ef);
    // Only lends the bytes of s to the duplication and is therefore not freed.
    PropValue tmp = pv_null;
    tmp.S.s = const_cast<char *>(s.c_str());
    tmp.S.len = static_cast<decltype(tmp.S.len)>(s.size());
    *c = ZBdupPropValue(&tmp, P_STRING, pac.ps, ctx, ef);
    if (!c->S.s) {
        ZBerror(ef, 1);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Writes a set of bits as a list of runs: bits 1, 3, 4 and 5 with the letter H give "(H1,3-5)",
// and an empty set gives an empty string. The buffer size is not passed in, so the caller must
// supply at least ZB_SEARCHBITRANGE_BUFSIZE bytes.
char *ZBprintSearchBitRange(char *buffer, int letter, uint32_t low, uint32_t high, int end) {
    if (!buffer) return nullptr;
    const uint64_t set = static_cast<uint64_t>(high) << 32 | low;
    if (end > 64) end = 64;
    // The bound is tested before the shift, since the run scan asks for the bit after the last one
    // and a shift by 64 is undefined.
    auto on = [&](int k) { return k >= 0 && k < end && ((set >> k) & 1); };
    char *p = buffer;
    bool any = false;
    for (int i = 0; i < end; i++) {
        if (!on(i)) continue;
        int j = i;
        while (on(j + 1)) j++;
        *p++ = any ? ',' : '(';
        if (!any) *p++ = static_cast<char>(letter);
        any = true;
        // The order of these cases matters. A run up to bit 63 is written open-ended, and this is
        // tested before a start at 0, so a full 64-bit set gives "0-" and not "-63". With an end
        // of 17 a full set gives "-16".
        if (i == j)
            p += std::sprintf(p, "%d", i);
        else if (j == 63)
            p += std::sprintf(p, "%d-", i);
        else if (i == 0)
            p += std::sprintf(p, "-%d", j);
        else
            p += std::sprintf(p, "%d-%d", i, j);
        // Continues after the run; the loop increment steps over the bit already found to be
        // unset.
        i = j;
    }
    if (any) *p++ = ')';
    *p = '\0';
    return buffer;
}

// Returns the buffer, or null with the buffer untouched if the atom has no ensemble, a mandatory
// input is missing or an exception occurs. A text that is too long is cut to size without notice.
char *ZBatomAnnotation(char *buffer, size_t size, zkit_atom *atom, uint32_t options, int chargelimit,
                       ErrorFuncP ef) try {
    if (!buffer || !atom) return nullptr;
    zkit_control *ctl = obj(atom)->control;
    zkit_ens *ens = ctl ? ens_of(ctl) : nullptr;
    if (!ens) return nullptr;
    // The inputs are resolved again for every call. ZBgetA_ANNOTATION does this once for all
    // atoms, which suits whole ensembles better.
    AtomInputs in;
    std::string s;
    if (!in.prepare(ens, ef) || !atom_text(in, obj(atom), options, chargelimit, s)) return nullptr;
    return copy_out(buffer, size, s);
} catch (...) {
    // Exceptions end here and become a null result, because this function has C linkage and its
    // callers may not be able to handle them.
    zkit::report_exception("ZBatomAnnotation", ef);
    return nullptr;
}

// There is no size argument, so the buffer must hold ZB_ANNOTATION_BUFSIZE bytes. The stereo bits
// are 1 for CIP, 2 for cis/trans, 4 for label, 8 for hash and 16 for map descriptors; 0 leaves out
// stereo marks.
char *ZBbondAnnotation(char *buffer, zkit_bond *bond, int stereobits, int query) try {
    if (!buffer || !bond) return nullptr;
    zkit_control *ctl = obj(bond)->control;
    zkit_ens *ens = ctl ? ens_of(ctl) : nullptr;
    if (!ens) return nullptr;
    BondInputs in;
    if (!in.prepare(ens, nullptr)) return nullptr;
    std::string s;
    bond_text(in, obj(bond), stereobits, query != 0, s);
    return copy_out(buffer, ZB_ANNOTATION_BUFSIZE, s);
} catch (...) {
    zkit::report_exception("ZBbondAnnotation", nullptr);
    return nullptr;
}

int ZBgetA_ANNOTATION(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_ens *ens = ens_of(pac->ctl);
    if (!ens) return 0;
    const char *pl = params(pac->ps);
    auto flag = [&](const char *name, int dflt) {
        return ZBgetBooleanPropCompParameter(pl ? pl : "", name, dflt, nullptr) != 0;
    };
    uint32_t opt = 0;
    if (flag("charge", 1)) opt |= kOptCharge;
    // The result is used directly as option bits, so the names must stay in the order of the bits
    // 0x1 to 0x10. The default of 7 selects the CIP, D/L and label descriptors, and the mask keeps
    // the value out of the other options.
    opt |= static_cast<uint32_t>(ZBgetBitsetEnumPropCompParameter(
               pl ? pl : "", "stereo", "^none:cip,rs:dl:label,parity:hash:map,mapping", 7, nullptr)) &
           0x1f;
    if (flag("query", 1)) opt |= kOptQuery;
    if (flag("isotope", 1)) opt |= kOptIsotope;
    if (flag("flags", 1)) opt |= kOptFlags;
    if (flag("mapping", 1)) opt |= kOptMapping;
    if (flag("radical", 1)) opt |= kOptRadical;
    if (flag("stereogroups", 1)) opt |= kOptStereoGroup;
    long limit = ZBgetLongPropCompParameter(pl ? pl : "", "chargerepeatlimit", 2, nullptr);
    // The limit is kept within 0 to 3 because the table of repeated signs ends at three. A limit
    // of 0 writes every charge as a number, so +1 becomes "1+".
    if (limit < 0) limit = 0;
    if (limit > 3) limit = 3;
    AtomInputs in;
    if (!in.prepare(ens, ef)) return 0;
    std::string s;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        // A failure ends the whole computation, but the atoms already handled keep their new
        // texts.
        if (!atom_text(in, o, opt, static_cast<int>(limit), s)) return 0;
        if (!store_text(*pac, o, s, ef)) return 0;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetA_ANNOTATION", pac ? pac->errfunc : nullptr);
    return 0;
}

int ZBgetB_ANNOTATION(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_ens *ens = ens_of(pac->ctl);
    if (!ens) return 0;
    BondInputs in;
    if (!in.prepare(ens, ef)) return 0;
    // Has to run before the loop, which asks in_scope() about each bond.
    ensure_scope(pac);
    std::string s;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        // Bonds outside the requested scope keep the value they had.
        if (!in_scope(*pac, o)) continue;
        // The stored text uses the bits 1, 2 and 4, so hash and map descriptors appear only
        // through ZBbondAnnotation. The query part is always included.
        bond_text(in, o, 7, true, s);
        if (!store_text(*pac, o, s, ef)) return 0;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetB_ANNOTATION", pac ? pac->errfunc : nullptr);
    return 0;
}

}  // extern "C"
