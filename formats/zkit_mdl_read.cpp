// Molfile and SD record reading: the read hook of the molfile format row,
// the record driver that walks the lines of one record, the SD data item
// reader and the normalisation of data item names into property names.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "runtime/zkit_cnumeric_int.h"
#include "formats/zkit_mdl_int.h"
#include "io/zkit_file_int.h"
#include "types/zkit_input_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkmdl;

namespace {

// The kind decides which reader Item::run gives the lines to: the two bond kinds go to bond_line,
// PartialCharges to charge_line and the rest to value_line. The bond and charge readers also need
// the property to be of bond or atom class, so the kind alone is not enough.
enum class Target { General, BondType, BondFlags, PartialCharges, Smiles, Field };

// One row ties a data item name to its property. Item::resolve matches the tag exactly, case
// included, and keeps a pointer to the row, so rows must outlive the Item.
struct PubchemTag {
    const char *tag;
    const char *target;  // NULL: general resolution
    Target kind;
    // Compound field of the target that takes the value. resolve turns it into an index in sub_,
    // and looks at it only when target is set and its definition was found.
    const char *field;
    int newtype;         // type of a newly generated property, 0: none
    bool original;       // the definition's original name becomes the tag
    bool skipfirst;      // the first value line (a count) is passed over
};

// The search takes the first match, so a second row with the same tag would have no effect.
// Targets may repeat: two tags fill E_CID, and several items fill separate fields of
// E_PUBCHEM_CONFORMER or E_STEREO_COUNT. Rows without a target still matter, since their newtype
// and skipfirst apply after the general name resolution.
const PubchemTag kTags[] = {
    {"PUBCHEM_NONSTANDARDBOND", "B_TYPE", Target::BondType, nullptr, 0, true, false},
    {"PUBCHEM_BONDANNOTATIONS", "B_FLAGS", Target::BondFlags, nullptr, 0, true, false},
    {"PUBCHEM_EXT_DATASOURCE_SMILES", "E_SMILES", Target::Smiles, nullptr, 0, true, false},
    {"PUBCHEM_EXT_DATASOURCE_INCHI", "E_INCHI", Target::General, nullptr, 0, true, false},
    {"PUBCHEM_EXT_DATASOURCE_CID", "E_CID", Target::General, nullptr, 0, true, false},
    {"PUBCHEM_MMFF94_PARTIAL_CHARGES", "A_TOTAL_CHARGE", Target::PartialCharges, nullptr, 0, true,
     true},
    {"PUBCHEM_COMPOUND_CID", "E_CID", Target::General, nullptr, 0, true, false},
    {"PUBCHEM_EFFECTIVE_ROTOR_COUNT", "E_EFFECTIVE_ROTOR_COUNT", Target::General, nullptr, 0, true,
     false},
    {"PUBCHEM_MMFF94_ENERGY", "E_PUBCHEM_CONFORMER", Target::Field, "energy", 0, false, false},
    {"PUBCHEM_SHAPE_MULTIPOLES", "E_PUBCHEM_CONFORMER", Target::Field, "multipoles", 0, false,
     false},
    {"PUBCHEM_CONFORMER_RMSD", "E_PUBCHEM_CONFORMER", Target::Field, "rmsd", 0, false, false},
    {"PUBCHEM_SHAPE_VOLUME", "E_PUBCHEM_CONFORMER", Target::Field, "volume", 0, false, false},
    {"PUBCHEM_CONFORMER_ID", "E_PUBCHEM_CONFORMER", Target::Field, "id", 0, false, false},
    {"PUBCHEM_ATOM_DEF_STEREO_COUNT", "E_STEREO_COUNT", Target::Field, "adefined", 0, false, false},
    {"PUBCHEM_ATOM_UDEF_STEREO_COUNT", "E_STEREO_COUNT", Target::Field, "aundefined", 0, false,
     false},
    {"PUBCHEM_BOND_DEF_STEREO_COUNT", "E_STEREO_COUNT", Target::Field, "bdefined", 0, false, false},
    {"PUBCHEM_BOND_UDEF_STEREO_COUNT", "E_STEREO_COUNT", Target::Field, "bundefined", 0, false,
     false},
    {"PUBCHEM_ISOTOPIC_ATOM_COUNT", "E_ISOTOPE_COUNT", Target::General, nullptr, 0, false, false},
    {"PUBCHEM_HEAVY_ATOM_COUNT", "E_HEAVY_ATOM_COUNT", Target::General, nullptr, 0, false, false},
    {"PUBCHEM_PHARMACOPHORE_FEATURES", nullptr, Target::General, nullptr, P_STRINGVEC, false, true},
    {"PUBCHEM_CONFORMER_DIVERSEORDER", nullptr, Target::General, nullptr, P_INTVEC, false, false},
    {"PUBCHEM_SHAPE_FINGERPRINT", nullptr, Target::General, nullptr, P_STRINGVEC, false, false},
    {"PUBCHEM_COORDINATE_TYPE", nullptr, Target::General, nullptr, P_BYTEVEC, false, false},
};


// Number lists that value_line splits into words. P_STRINGVEC and P_COMPOUNDVEC are left out
// because they are filled in other ways, one line per string or one field at a time.
bool is_vector(int t) {
    return t == P_BYTEVEC || t == P_SHORTVEC || t == P_INTVEC || t == P_FLOATVEC ||
           t == P_DOUBLEVEC || t == P_INTPAIRVEC;
}

// value_line skips runs of these characters, so "1, 2;3" gives three words and "1,,3" gives two:
// an omitted number leaves no gap in the vector.
bool separator(unsigned char c) { return blank_char(c) || c == ',' || c == ':' || c == ';'; }

bool lazy_eq(const char *a, const char *b) { return strlazycmp(a, b) == 0; }

void set_original(PropDefinitionP ps, const char *name) { name_definition(ps, name, false, true); }


// The value of one data item, interpreted by its target.
class Item {
  public:
    Item(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef)
        : fi_(fi), ens_(ens), mi_(mi), ef_(ef), strict_((fi->readhint.rflags & kReadStrict) != 0) {}
    // Reads the whole item whose header line is given, up to the next header or the end of the
    // input. Returns 1 when the item is stored and 0 when it fails.
    int run(const char *header);

  private:
    zkit_fileinfo *fi_;
    zkit_ens *ens_;
    MdlInfo *mi_;
    ErrorFuncP ef_;
    bool strict_;
    // Null when no table row matches and after as_generated_text. Code that runs for general items
    // must test it; bond_line may use it directly because run calls it only for the two bond
    // kinds.
    const PubchemTag *tag_ = nullptr;
    PropDefinitionP ps_ = nullptr;
    // Index within the property's value: a field number for compound types, the first element to
    // write for vectors, and -1 for the value as a whole.
    int64_t sub_ = -1;
    // Access to the property's cells. attach fills it, so nothing may call cell with it before
    // attach has succeeded, and it must be set up again whenever ps_ changes.
    PropAccess pa_{};
    bool generated_ = false;
    std::string name_;
    // The text of a generated string property, joined over the item's
    // lines and stored once when the item ends (storing it line by line
    // copied the whole text for every line).
    std::string joined_;
    // Kept apart from joined_ because the joined text may be empty and must still be stored at the
    // end of the item.
    bool joining_ = false;

    bool resolve();
    bool held_by_ensemble() const;
    bool as_generated_text();
    bool attach();
    bool bond_line(const char *l);
    bool charge_line(const char *l);
    bool value_line(const char *l, int nth);
    bool join(const std::string &text, char sep);
    bool store_text(const char *text);
};

// Tries the narrowest meaning first: the tag table, a property name with an optional subfield, a
// definition's original name, the normalised E_ name, and last the generated form. With no earlier
// match, "my tag" is looked up as "E_MY_TAG" and then as "E_*MY_TAG*". Changing the order could
// send a known tag to a different property.
bool Item::resolve() {
    const char *name = name_.c_str();
    for (const PubchemTag &t : kTags)
        if (!std::strcmp(t.tag, name)) {
            tag_ = &t;
            break;
        }
    // A row without a target, or whose target has no definition, falls through to the general
    // lookups with tag_ still set, so its other columns stay in force.
    if (tag_ && tag_->target) {
        ps_ = ZBgetPropDefinition(ZBPROP(tag_->target), 2);
        if (ps_) {
            if (tag_->original) set_original(ps_, name);
            if (tag_->field) sub_ = ZBgetNamedCompoundFieldIndex(ps_, tag_->field);
            return true;
        }
    }
    if (ZBlooksLikeProperty(name)) {
        std::string base = name;
        // The definition is found under the part before the parenthesis, while the subfield index
        // needs the full name: "E_ABC(2)" looks up "E_ABC" and passes "E_ABC(2)" on for the index.
        const size_t paren = base.find('(');
        if (paren != std::string::npos) base.resize(paren);
        if ((ps_ = ZBgetPropDefinition(ZBPROP(base.c_str()), 2))) {
            if (paren != std::string::npos) sub_ = ZBpropSubfieldIndex(name);
            return true;
        }
    }
    if ((ps_ = ZBgetPropDefinitionOriginal(name))) return true;
    const char *rest = name;
    // Dropping the prefix keeps "E_FOO" from becoming "E_E_FOO", and maps "X_FOO" to "E_FOO". The
    // second character is read only after the first has matched, so an empty name is no problem.
    if ((rest[0] == 'E' || rest[0] == 'X') && rest[1] == '_') rest += 2;
    std::string e = std::string("E_") + rest;
    // The normaliser edits its argument in place, hence the writable, terminated copy. It never
    // lengthens the text, so the buffer needs no spare room.
    std::vector<char> buf(e.begin(), e.end());
    buf.push_back('\0');
    ZBnormalizePropertyName(buf.data());
    if ((ps_ = ZBgetPropDefinition(ZBPROP(buf.data()), 2))) {
        set_original(ps_, name);
        return true;
    }
    std::string g = std::string("E_*") + rest + "*";
    buf.assign(g.begin(), g.end());
    buf.push_back('\0');
    ZBnormalizePropertyName(buf.data());
    ps_ = ZBgetPropDefinition(ZBPROP(buf.data()), 0);
    if (!ps_) return ZBerror(ef_, kErrCannotAttach, buf.data()), false;
    // A blank original name marks a definition that no item has claimed yet. Only then are the
    // name and the table's type set; a later item with the same generated name leaves both as they
    // are.
    if (!ps_->poriginalname || is_blank(ps_->poriginalname)) {
        set_original(ps_, name);
        if (tag_ && tag_->newtype) ZBsetPropertyDatatype(ps_, tag_->newtype, ef_);
    }
    return true;
}

// The item's values go to the ensemble, except for the bond and charge
// tables of the tags that name them atom by atom or bond by bond.
bool Item::held_by_ensemble() const {
    if (ps_->pobjclass == P_ENS) return true;
    const Target k = tag_ ? tag_->kind : Target::General;
    if (ps_->pobjclass == P_BOND) return k == Target::BondType || k == Target::BondFlags;
    return ps_->pobjclass == P_ATOM && k == Target::PartialCharges;
}

// An item of another class's property (an atom, bond or reaction value, say)
// has no ensemble slot of its own: its lines are kept as the text of the
// generated ensemble property named after it.
bool Item::as_generated_text() {
    const char *name = name_.c_str();
    const char *rest = name;
    if ((rest[0] == 'E' || rest[0] == 'X') && rest[1] == '_') rest += 2;
    const std::string g = std::string("E_*") + rest + "*";
    std::vector<char> buf(g.begin(), g.end());
    buf.push_back('\0');
    ZBnormalizePropertyName(buf.data());
    ps_ = ZBgetPropDefinition(ZBPROP(buf.data()), 0);
    if (!ps_) return ZBerror(ef_, kErrCannotAttach, buf.data()), false;
    if (!ps_->poriginalname || is_blank(ps_->poriginalname)) set_original(ps_, name);
    // The row and index belonged to the property just given up. Without the reset, skipfirst would
    // still drop the first line and sub_ would point into an unrelated type.
    tag_ = nullptr;
    sub_ = -1;
    return true;
}

// Prepares the storage that the line readers write to, and depends on ps_, tag_ and sub_ being
// final. The branches differ in how they treat values that are already there.
bool Item::attach() {
    ZBinitPac(&pa_, ef_);
    const Target k = tag_ ? tag_->kind : Target::General;
    if (k == Target::BondFlags && ps_->pobjclass == P_BOND) {
        // bond_line adds bits to the flags a bond already has, so this branch works on the
        // ensemble's existing bond flags and does not attach fresh defaults.
        if (!need_prop(mi_, mi_->pa_bondflags, ens_, ef_)) return false;
        ZBsetEnsPropsValid(ens_);
        if (!ZBneedValid(ZBPROP(zkcodes::kB_FLAGS), major(ens_), ef_, &pa_)) return false;
        mi_->bondannot = 1;
        return true;
    }
    if (k == Target::BondType && ps_->pobjclass == P_BOND) {
        // The bond types were given a slot outside this class; a negative slot means there is
        // none, and the item fails before a line is read.
        pa_ = mi_->pa_bondtype;
        mi_->bondannot = 1;
        return pa_.slot >= 0;
    }
    if (ps_->pobjclass == P_ENS && ps_->pvtype == P_COMPOUNDVEC) {
        if (!ZBattachPropPS(ps_, major(ens_), ATTACH_NEWDEFAULT, ef_, &pa_)) return false;
        PropValue *c = cell(pa_, ens_);
        // An item that sets one field needs an element to put it in, so a missing or empty vector
        // is brought to one element. A vector that already has elements is left alone.
        if (c && (!c->c.fdata || c->c.fdata->nvec < 1)) {
            if (!c->c.fdata) ZBallocateEmptyCompoundValue(c, ps_, 1, ens_->context);
            ZBresizeVector(c, 1, P_COMPOUNDVEC, ens_->context, ef_);
        }
        return true;
    }
    // These are the cases where earlier content has to survive the attach. The four E_STEREO_COUNT
    // fields, for one, arrive as four separate items, and a reset at each would lose the counts
    // stored before it.
    const bool add = (fi_->readhint.rflags & kReadAddItems) || (ps_->pflags & 0x200000) ||
                     (sub_ >= 0 && is_vector(ps_->pvtype)) ||
                     (tag_ && tag_->target && !std::strcmp(tag_->target, "E_STEREO_COUNT"));
    return ZBattachPropPS(ps_, major(ens_), add ? ATTACH_NEWDEFAULT : (ATTACH_SETDEFAULT | ATTACH_INSTANCE),
                          ef_, &pa_) != 0;
}

// Takes a line of two atom numbers and a code; text after the third number is ignored. A false
// return ends the whole item, but bonds changed by earlier lines keep their changes.
bool Item::bond_line(const char *l) {
    int n1 = 0, n2 = 0, code = 0;
    if (std::sscanf(l, "%d%d%d", &n1, &n2, &code) != 3) return line_error(ef_, kErrSyntax, fi_), false;
    zkit_atom *a1 = block_atom(ens_, mi_, n1);
    if (!a1) return ZBerror(ef_, kErrAtomLabel, long(n1), fi_->status.lc, long(fi_->status.rc)), false;
    zkit_atom *a2 = block_atom(ens_, mi_, n2);
    if (!a2) return ZBerror(ef_, kErrAtomLabel, long(n2), fi_->status.lc, long(fi_->status.rc)), false;
    // A data item never changes the connection table: the bond must exist.
    zkit_bond *b = ZBfindBond(a1, a2, nullptr, 0);
    if (!b)
        return ZBerror(ef_, kErrNoBond, long(n1), long(n2), static_cast<int>(ens_->a.n)), false;
    if (tag_->kind == Target::BondType) {
        // Codes other than 5, 6 and 7 give 0, which leaves the bond's type untouched and still
        // counts as success. The line "3 7 6" sets kBtComplex on the bond between atoms 3 and 7.
        int bit = code == 5 ? kBtDative : code == 6 ? kBtComplex : code == 7 ? kBtIonic : 0;
        if (bit) setiv(pa_, b, bit);
        return true;
    }
    // Starting from the present flags lets several lines describe the same bond: from 0, codes 2
    // and 4 together give 0x6. A code not listed below writes the flags back unchanged.
    uint64_t f = uv(pa_, b);
    switch (code) {
    case 1: f |= 0x2000; break;
    case 2: f |= 0x4; break;
    case 3:
        // The order of the atoms on the line matters here: "2 5 3" adds 0x4040 and "5 2 3" adds
        // 0x4020. The first atom named also loses its kAfNoStereo flag.
        f |= 0x4000 | (n1 < n2 ? 0x40 : 0x20);
        setuv(mi_->pa_atomflags, a1, uv(mi_->pa_atomflags, a1) & ~kAfNoStereo);
        break;
    case 4: f |= 0x2; break;
    // Direction counts for this code too: "2 5 7" adds 0x10, while "5 2 7" adds 0x8.
    case 7: f |= n1 <= n2 ? 0x10 : 0x8; break;
    case 8: f |= 0x20000000; break;
    case 9: f |= 0x10000000; break;
    case 10: f |= 0x1; break;
    default: break;
    }
    setuv(pa_, b, f);
    return true;
}

bool Item::charge_line(const char *l) {
    int n = 0;
    double q = 0;
    if (zkit::c_sscanf(l, "%d%lf", &n, &q) != 2) return line_error(ef_, kErrSyntax, fi_), false;
    zkit_atom *a = block_atom(ens_, mi_, n);
    if (!a) return ZBerror(ef_, kErrAtomLabel, long(n), fi_->status.lc, long(fi_->status.rc)), false;
    if (PropValue *c = cell(pa_, a)) {
        *c = pv_null;
        c->d = q;  // float and double values live in the double member
    }
    return true;
}

bool Item::store_text(const char *text) {
    PropValue v = pv_null;
    zkit_chemobj *target = obj(ens_);
    PropValue *c = cell(pa_, target);
    if (!c) return false;
    // The text is decoded into a temporary first, so a line that cannot be decoded leaves the cell
    // with its old value.
    if (!ZBdecodePropString(text, ps_, sub_, target, ef_, &v)) return false;
    if (sub_ >= 0 && (ps_->pvtype == P_COMPOUND || ps_->pvtype == P_COMPOUNDVEC)) {
        const int64_t f = ps_->pvtype == P_COMPOUNDVEC ? sub_ : sub_;
        // For a single field only the success of the decoding counts. The decoded value is
        // released, and the field's value is built again from the text by the field's own type; an
        // index outside the field table is treated as a string.
        ZBfreePropValue(&v, ps_->pvtype, ens_->context, nullptr);
        PropValueType ft = (f >= 0 && f < ps_->cpdinfo.nfields) ? ps_->cpdinfo.fields[f].pt : P_STRING;
        PropValue fv = pv_null;
        PropDefinitionP fd = f >= 0 && f < ps_->cpdinfo.nfields ? ps_->cpdinfo.fields[f].ps : nullptr;
        (void)fd;
        if (ft == P_INT || ft == P_BYTE || ft == P_SHORT || ft == P_BOOL) fv.l = std::atoi(text);
        else if (ft == P_DOUBLE || ft == P_FLOAT) fv.d = zkit::c_strtod(text, nullptr);
        else ZBsetString(&fv.S, text, 0, ens_->context);
        return ZBreplaceCompoundField(&pa_, target, f, &fv, 1) != 0;
    }
    // The old content must be released before the cell is overwritten. The assignment hands
    // everything v owns to the cell, so v must not be freed afterwards.
    ZBfreePropValue(c, ps_->pvtype, ens_->context, nullptr);
    *c = v;
    return true;
}

// Adds a value line to the item's joined text, after sep when sep is set
// and the text so far is not empty.  A text past the longest string fails
// here, as its store at the item's end would.
bool Item::join(const std::string &text, char sep) {
    joining_ = true;
    // The separator is counted in the length check only when it will be written. With a tab, "a"
    // and "b" become "a\tb"; with sep 0, "CC" and "O" become "CCO". The check comes before any
    // change, so a refused line leaves joined_ as it was.
    const bool split = sep && !joined_.empty();
    if (joined_.size() + text.size() + (split ? 1 : 0) > ZB_STRING_MAXLEN) return false;
    if (split) joined_ += sep;
    joined_ += text;
    return true;
}

// One integer element of a number list.  A number beyond the element type
// is stored at the type's nearest limit and reported (error 112), never
// wrapped into some unrelated value.
template <typename T>
T list_element(const char *w, ErrorFuncP ef) {
    const long v = std::strtol(w, nullptr, 10);
    constexpr long lo = static_cast<long>(std::numeric_limits<T>::min());
    constexpr long hi = static_cast<long>(std::numeric_limits<T>::max());
    // For a byte element, "300" is stored as 255 and "-5" as 0, each with the error reported. The
    // caller gets a usable number and goes on, so one such number does not fail the item. A word
    // without digits reads as 0.
    if (v < lo || v > hi) {
        ZBerror(ef, 112, w);
        return static_cast<T>(v < lo ? lo : hi);
    }
    return static_cast<T>(v);
}

// Stores one line according to the property type. nth is 0 for the item's first line only, and
// that is when old vectors are emptied and single values are first stored. The order of the tests
// matters: the joined texts must be caught before the general handling of strings.
bool Item::value_line(const char *l, int nth) {
    // The trimmed line, whole: value lines have no length limit.
    size_t from = 0, to = text_len(l);
    trim_span(l, from, to);
    const std::string text(l + from, to - from);
    const char *buf = text.c_str();
    const int type = ps_->pvtype;
    zkit_chemobj *target = obj(ens_);
    ContextP ctx = ens_->context;
    // When set, values already in the property are kept: vectors are not emptied on the first
    // line, and later lines of a string are added to the text.
    const bool append = (fi_->readhint.rflags & kReadAddItems) || (ps_->pflags & 0x200000);
    if (tag_ && tag_->kind == Target::Smiles) {
        // A strict read accepts a single line for this kind, and even a blank second line is an
        // error.
        if (nth > 0 && strict_) return line_error(ef_, kErrSyntax, fi_), false;
        if (!cell(pa_, target)) return false;
        // The lines run on without a separator; the text is stored once at
        // the item's end.
        return join(text, 0);
    }
    if (generated_ && type == P_STRING) {
        if (nth > 0 && is_blank(buf)) return true;
        if (!cell(pa_, target)) return false;
        // A line after a non-empty text follows a tab.
        return join(text, '\t');
    }
    if (is_vector(type)) {
        PropValue *c = cell(pa_, target);
        if (!c) return false;
        // Only an item that replaces the whole vector empties it. With a start index in sub_, or
        // in append mode, the elements already there must stay.
        if (nth == 0 && sub_ < 0 && !append) ZBresizeVector(c, 0, static_cast<PropValueType>(type), ctx, ef_);
        const char *p = buf;
        std::vector<std::string> words;
        while (*p) {
            while (*p && separator(static_cast<unsigned char>(*p))) p++;
            const char *s = p;
            while (*p && !separator(static_cast<unsigned char>(*p))) p++;
            if (p > s) words.emplace_back(s, size_t(p - s));
        }
        // A pair uses two words, so the element count is rounded up: five words make three pairs,
        // the last of which gets only its ip_x from the text.
        const int per = type == P_INTPAIRVEC ? 2 : 1;
        // Lines normally continue at the current end of the vector, so after a first line of three
        // numbers the second starts at element 3. A start index replaces this on the first line:
        // with sub_ 4, the line "7 8" needs six elements and writes 4 and 5. The sum is held in 64
        // bits so that it can be checked before it is narrowed.
        uint64_t from_index = c->iv.size;
        if (sub_ >= 0 && nth == 0) from_index = static_cast<uint64_t>(sub_);
        const uint64_t need = from_index + (words.size() + per - 1) / per;
        // An element index beyond the largest vector a value text builds
        // fails the item before anything is allocated or written.
        if (need > zbin::kMaxElements) return ZBerror(ef_, kErrResize), false;
        const uint32_t at = static_cast<uint32_t>(from_index);
        // The vector is only ever grown here. Writing element 1 of a five-element vector leaves
        // its length and the other elements alone.
        if (need > c->iv.size && !ZBresizeVector(c, int(need), static_cast<PropValueType>(type), ctx, ef_))
            return false;
        for (size_t i = 0; i < words.size(); i++) {
            const char *w = words[i].c_str();
            const uint32_t k = at + static_cast<uint32_t>(i / per);
            switch (type) {
            case P_BYTEVEC: c->cv.elements[k] = list_element<uint8_t>(w, ef_); break;
            case P_SHORTVEC: c->sv.elements[k] = list_element<int16_t>(w, ef_); break;
            case P_INTVEC: c->iv.elements[k] = list_element<int32_t>(w, ef_); break;
            case P_FLOATVEC: c->fv.elements[k] = zkit::c_strtof(w, nullptr); break;
            case P_DOUBLEVEC: c->dv.elements[k] = zkit::c_strtod(w, nullptr); break;
            case P_INTPAIRVEC:
                if (i % per == 0) c->ipv.elements[k].ip_x = list_element<int32_t>(w, ef_);
                else c->ipv.elements[k].ip_y = list_element<int32_t>(w, ef_);
                break;
            default: break;
            }
        }
        return true;
    }
    if (type == P_STRINGVEC) {
        if (nth > 0 && is_blank(buf)) return true;
        PropValue *c = cell(pa_, target);
        if (!c) return false;
        if (nth == 0 && !append) ZBresizeVector(c, 0, P_STRINGVEC, ctx, ef_);
        // The old size is the index of the new element, so it must be read before the resize. A
        // blank first line still adds an empty string; later blank lines were passed over above.
        const uint32_t n = c->zv.size;
        if (!ZBresizeVector(c, int(n + 1), P_STRINGVEC, ctx, ef_)) return false;
        // The trimmed text is local to this call, so the vector must get its own copy.
        c->zv.elements[n] = ZBdupString(buf, ctx);
        return true;
    }
    if (nth > 0 && is_blank(buf)) return true;
    if (nth == 0) {
        if (store_text(buf)) return true;
        // Errors 369 and 181 fail the item. After other decoding errors the error is cleared,
        // because the text is then kept as a string instead of being rejected.
        const int code = ZBgetLastError(0, nullptr, 0);
        if (code == 369 || code == 181) return false;
        ZBresetError(-1);
        // The text goes into a generated string property of the same class.
        const char *n = ps_->author.itemname ? ps_->author.itemname : "E_X";
        // The stars go after the two-character class prefix and at the end, so "E_MASS" becomes
        // "E_*MASS*". The name must therefore have at least two characters.
        std::string alt = std::string(n, 2) + "*" + std::string(n + 2) + "*";
        PropDefinitionP g = ZBgetPropDefinition(ZBPROP(alt.c_str()), 0);
        if (!g) return ZBerror(ef_, kErrCannotAttach, alt.c_str()), false;
        if (!g->poriginalname || is_blank(g->poriginalname)) set_original(g, name_.c_str());
        ps_ = g;
        generated_ = true;
        sub_ = -1;
        ZBinitPac(&pa_, ef_);
        if (!ZBattachPropPS(ps_, major(ens_), ATTACH_SETDEFAULT, ef_, &pa_)) return false;
        PropValue *c = cell(pa_, target);
        return c && ZBsetString(&c->S, buf, 0, ctx) != 0;
    }
    if (append) {
        PropValue *c = cell(pa_, target);
        // The first line was already stored by store_text, so the joined text starts from the
        // cell's content. joining_ makes sure that this is taken over once and not again on every
        // line.
        if (c && type == P_STRING) {
            // Each line follows the text so far after a tab (none after an
            // empty one), joined here and stored once at the item's end.
            if (!joining_ && c->S.s) joined_.assign(c->S.s, ZB_STRLEN(c->S));
            return join(text, '\t');
        }
        return store_text(buf);
    }
    // A single value has room for one line. A strict read refuses a second non-blank line;
    // otherwise the later line replaces the earlier one, so "1.5" followed by "2.5" leaves 2.5.
    if (strict_) return ZBerror(ef_, kErrMultiLine), false;
    return store_text(buf);
}

// The steps build on each other: resolve picks the property, the class check may swap it for a
// generated one, and attach prepares its cells. Only then are lines read and sent to the matching
// reader.
int Item::run(const char *header) {
    const char *lt = std::strchr(header, '<');
    if (!lt) return line_error(ef_, kErrSyntax, fi_);
    // The search starts two characters after "<", so a name has at least one character and "<>" is
    // a syntax error. Testing lt[1] first keeps lt + 2 inside the string.
    const char *gt = lt[1] ? std::strchr(lt + 2, '>') : nullptr;
    if (!gt) return line_error(ef_, kErrSyntax, fi_);
    size_t n = static_cast<size_t>(gt - lt - 1);
    if (n > 199) n = 199;
    name_.assign(lt + 1, n);
    if (!resolve()) return 0;
    if (!held_by_ensemble() && !as_generated_text()) return 0;
    // A property of the generated-name form ("E_*...*") takes text lines
    // joined; so does one generated here.
    const char *dn = ps_->author.itemname;
    generated_ = dn && std::strlen(dn) > 3 && dn[2] == '*';
    if (!attach()) return 0;
    const Target kind = tag_ ? tag_->kind : Target::General;
    const bool bondlines = (kind == Target::BondType || kind == Target::BondFlags) &&
                           ps_->pobjclass == P_BOND;
    const bool charges = kind == Target::PartialCharges && ps_->pobjclass == P_ATOM;
    int nth = 0;
    // skipped starts out true when there is no count line to pass over, so one flag serves both
    // cases.
    bool lastblank = false, lastempty = false, skipped = !(tag_ && tag_->skipfirst);
    for (;;) {
        int len = 0;
        char *raw = ZBgetFileLine(&len, fi_);
        // The end of the input is a normal end of the item: joined text is still stored and the
        // item is counted.
        if (!raw) break;
        std::string line(raw, static_cast<size_t>(len));
        const char *l = line.c_str();
        mi_->linestate++;
        const size_t tl = text_len(l);
        const bool empty = tl == 0;
        const bool blank = strict_ ? empty : is_blank(l);
        // A header is recognised only after a blank line, so a value line such as ">5 mM" directly
        // below other text remains data. The header is handed back to the reader, and linestate
        // goes down again because the line will be counted when it is next read.
        if (lastblank && (l[0] == '>' || l[0] == '$')) {
            ZBpushFileLine(l, fi_, ef_, -1);
            mi_->linestate--;
            break;
        }
        // A strict read allows one empty line to close an item; a second in a row is an error.
        if (strict_ && empty && lastempty) return ZBerror(ef_, kErrEmptyLine, fi_->status.lc, long(fi_->status.rc)), 0;
        lastblank = blank || is_blank(l);
        if (strict_) lastblank = empty;
        lastempty = empty;
        if (bondlines) {
            if (is_blank(l)) {
                // The item ends at once; the next header follows.
                lastblank = true;
                continue;
            }
            if (!bond_line(l)) return 0;
            continue;
        }
        // This comes after the blank-line bookkeeping, so a skipped line still counts when the end
        // of the item is looked for. Bond tables branched off earlier and do not use skipfirst.
        if (!skipped) {
            skipped = true;
            continue;
        }
        if (charges) {
            if (is_blank(l)) continue;
            if (!charge_line(l)) return 0;
            continue;
        }
        if (!value_line(l, nth)) return 0;
        // The first line counts even when it is blank, so that nth is 0 once per item. Later blank
        // lines do not count.
        if (!is_blank(l) || nth == 0) nth++;
    }
    if (joining_) {
        PropValue *c = cell(pa_, obj(ens_));
        if (!c || !ZBsetString(&c->S, joined_.c_str(), 0, ens_->context)) return 0;
    }
    if (!bondlines) zkmdl::add_fieldname(fi_, ps_->author.itemname);
    // ZBreadMolfileEx relies on this count: once an item has been read, a blank line ends the
    // record, and a record without a structure becomes acceptable.
    mi_->nitems++;
    return 1;
}

// A leading ">" is enough by itself, while a leading "<" needs a ">" somewhere on the line.
bool data_header(const char *l) { return l[0] == '>' || (l[0] == '<' && std::strchr(l, '>')); }

// Accepts a line with a long run of "=" that otherwise holds only digits, dashes, underscores and
// white space. A single letter makes it an ordinary line, which the record driver does not skip.
bool rule_line(const char *l) {
    if (!std::strstr(l, "====================")) return false;
    for (const char *p = l; *p; p++)
        if (!std::isdigit(static_cast<unsigned char>(*p)) && !std::strchr("-=_\t\n\r ", *p)) return false;
    return true;
}

}  // namespace

namespace zkmdl {

// Keeps a list of names separated by single spaces, without duplicates. A match counts only as a
// whole word: with "E_CID2" in the list, "E_CID" is found inside it but is followed by "2", so it
// is still added.
void add_fieldname(zkit_fileinfo *fi, const char *name) {
    if (!name || !*name) return;
    const std::string have = fi->fieldnames ? fi->fieldnames : "";
    size_t p = 0;
    const size_t n = std::strlen(name);
    while ((p = have.find(name, p)) != std::string::npos) {
        if ((p == 0 || have[p - 1] == ' ') && (p + n == have.size() || have[p + n] == ' ')) return;
        p += n;
    }
    const std::string next = have.empty() ? std::string(name) : have + " " + name;
    ZBreplaceString(&fi->fieldnames, next.c_str(), zbfile::record_context(fi));
}

// Clears the previous record's field names, then runs the driver. After a failure it releases what
// mi holds, so the caller must not use or free those pointers again; after success they stay in mi
// for post-processing.
bool read_record(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo &mi, ErrorFuncP ef) {
    ZBcontextFree(fi->fieldnames, zbfile::record_context(fi));
    fi->fieldnames = nullptr;
    if (ZBreadMolfileEx(fi, ens, &mi, ef)) return true;
    // The history may be attached to mi.ens, so it has to be purged before that ensemble is
    // destroyed. An ensemble passed in by the caller is never destroyed here.
    if (mi.pa_history.slot >= 0) ZBpurgePropertyInPac(&mi.pa_history);
    if (mi.complast) ZBcontextFree(mi.complast, nullptr);
    if (mi.ens && mi.ens != ens) ZBdestroyEns(mi.ens, nullptr);
    fi->status.error = 1;
    return false;
}

}  // namespace zkmdl

extern "C" {

// Works in place and returns the same pointer; the result is never longer than the input. "e_*foo
// bar.*" becomes "E_*FOO_BAR*", and "foo." becomes "FOO".
char *ZBnormalizePropertyName(char *name) {
    if (!name) return name;
    for (char *p = name; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    size_t n = std::strlen(name);
    while (n && blank_char(static_cast<unsigned char>(name[n - 1]))) name[--n] = '\0';
    // A star in third place marks the generated form. Its first three characters and its closing
    // star are kept, while other stars become "X".
    const bool generated = n >= 3 && name[2] == '*';
    size_t from = generated ? 3 : 0;
    const bool keepstar = generated && n > 3 && name[n - 1] == '*';
    const size_t to = keepstar ? n - 1 : n;
    for (size_t i = from; i < to; i++) {
        const char c = name[i];
        if (c == '*') name[i] = 'X';
        else if (std::strchr(" .()/#:,;\t\n", c)) name[i] = '_';
    }
    // Collapse runs of "_", cut trailing ones, and "_*" at the end becomes "*".
    size_t w = 0;
    // Reading and writing share the buffer, which works because w never passes i. "A__B" shrinks
    // to "A_B".
    for (size_t i = 0; i < n; i++) {
        if (name[i] == '_' && w > 0 && name[w - 1] == '_' && i >= from) continue;
        name[w++] = name[i];
    }
    name[w] = '\0';
    while (w && name[w - 1] == '_') name[--w] = '\0';
    if (w >= 2 && name[w - 1] == '*' && name[w - 2] == '_' && w - 2 >= from) {
        name[w - 2] = '*';
        name[--w] = '\0';
    }
    return name;
}

// Entry point for one data item, given its header line. Without an ensemble the one in mi is used.
// Exceptions are reported and turned into 0 here, so that none crosses the C interface.
int ZBreadSDDataItem(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, const char *line, ErrorFuncP ef) try {
    if (!fi || !mi || !line) return 0;
    if (!ens) ens = mi->ens;
    if (!ens) return 0;
    Item item(fi, ens, mi, ef);
    return item.run(line);
} catch (...) {
    zkit::report_exception("ZBreadSDDataItem", ef);
    return 0;
}

// The outer loop handles one component, the inner loop one line. mi->linestate tells whether a
// line belongs to the structure block or follows it. A line needed again in this call is kept
// through havecur; a line for a later read is pushed back to the reader. Returning 0 can also mean
// that the input ended before a record began.
int ZBreadMolfileEx(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, ErrorFuncP ef) try {
    if (!fi || !mi) return 0;
    ZBresetError(-1);
    const bool strict = (fi->readhint.rflags & kReadStrict) != 0;
    const bool rxnrd = fi->fmt == FILE_RXN || fi->fmt == FILE_RDF;
    const int scope = fi->readhint.readscope;
    if (fi->reagentcount + fi->productcount + fi->agentcount != 0 && !mi->complast) {
        // Sized by the largest of the three counts plus one: two reagents and one product give
        // three slots. If the allocation fails, ncomp is -1 and compcap 0. An array already in mi
        // is kept.
        int n = fi->reagentcount > fi->productcount ? fi->reagentcount : fi->productcount;
        if (fi->agentcount > n) n = fi->agentcount;
        mi->complast = static_cast<AtomP *>(ZBcontextCalloc(sizeof(AtomP) * size_t(n + 1), nullptr));
        mi->ncomp = mi->complast ? 0 : -1;
        mi->compcap = mi->complast ? n + 1 : 0;
    }
    if (!ens) {
        // The new ensemble is recorded in mi so that the callers can find it and destroy it when
        // they are done.
        if (!mi->ens) mi->ens = ZBcreateEns(0, nullptr, ef);
        ens = mi->ens;
        if (!ens) return 0;
    }
    if (scope == READ_REACTION) {
        zkit_reaction *rx = reaction_of(ens);
        if (rx && rx->nens >= 2) mi->rxnregno = 1;
    }
    if (!ZBattachProp(ZBPROP(kE_HISTORY), ens, 0x50, ef, &mi->pa_history)) return 0;
    int result = 1;
    RxnState st;
    std::string cur;
    int curlen = 0;
    bool havecur = false;
    auto read = [&]() -> bool {
        int len = 0;
        char *l = ZBgetFileLine(&len, fi);
        if (!l) return false;
        cur.assign(l, static_cast<size_t>(len));
        curlen = len;
        return true;
    };
    auto push = [&](const char *l) { ZBpushFileLine(l, fi, ef, -1); };
    bool anyline = false;
    for (;;) {  // one component (a whole record outside reactions)
    bool explicit_end = false;
    for (;;) {
        if (!havecur && !read()) {
            if (rxnrd && scope == READ_REACTION) mi->eor = EOR_REACTION;
            break;
        }
        havecur = false;
        anyline = true;
        const char *l = cur.c_str();
        // The line was copied with its full length, so a shorter strlen shows a zero byte inside
        // it. Ten bytes with a zero at offset 5 fail, since 5 + 3 is not above 10; a difference of
        // up to two bytes is accepted.
        if (strict && std::strlen(l) + 3 <= cur.size()) {
            line_error(ef, kErrSyntax, fi);
            return 0;
        }
        // A header-like line at linestate 0 starts a record that has data items but no structure,
        // so it skips the block reader and is handled with the lines after the block.
        const bool cand = data_header(l);
        if (rxnrd && l[0] == '$') {
            // Reaction framing, registry lines and data fields.
            auto ends_here = [&]() {
                if (scope == READ_REACTION) mi->eor = EOR_REACTION;
            };
            if (!st.molbegun && starts_nocase(l, "$RXN") && std::strstr(l, "V3000")) {
                // A V3000 reaction goes to the outside V3000 module.
                return ZBattemptV3000Read(fi, ens, mi, ef);
            }
            if (!st.molbegun && lazy_eq(l, "$RXN")) {
                mi->inrxn = 1;
                // While hdrline is above 0 and no molecule has begun, lines without "$" go to
                // rxn_header_line. A date line in that stretch moves the count on as well.
                st.hdrline = 1;
                continue;
            }
            // A reaction line after a molecule record's structure, or a
            // new reaction after a reaction's components: the next record.
            if (st.molbegun && mi->linestate > 0 && (lazy_eq(l, "$RXN") ||
                                (st.hdrline == 0 && (starts(l, "$RIREG") || starts(l, "$REREG"))))) {
                push(l);
                ends_here();
                break;
            }
            if (st.molbegun && starts(l, "$RFMT")) {
                push(l);
                ends_here();
                break;
            }
            // The counter is tested before it is raised, so the first such line passes and the
            // second, outside reaction scope, is pushed back as the start of the next record.
            if (starts(l, "$REREG") && st.rereg++ > 0 && scope <= READ_ENS) {
                push(l);
                break;
            }
            if (starts(l, "$DATM")) {
                record_date(fi, ens, mi, l, ef);
                if (st.hdrline > 0 && !st.molbegun) st.hdrline++;
                continue;
            }
            if (st.molbegun && starts_nocase(l, "$MFMT")) {
                push(l);
                ends_here();
                break;
            }
            // The result steers the loop: 0 is an error, 1 means the line was dealt with, 2 begins
            // a molecule, 3 ends the reaction, and other values end the record.
            const int kind = ZBreadDollarLine(fi, l, curlen, ens, ef, mi);
            if (kind == 0) {
                // An unknown or empty "$" line: a numbered error for it.
                if (!ZBgetLastError(0, nullptr, 0)) line_error(ef, kErrSyntax, fi);
                fi->status.error = 1;
                return 0;
            }
            if (kind == 1) {
                st.dollar = true;
                continue;
            }
            if (kind == 2) {
                // "$MOL" right after "$MFMT" frames the same molecule.
                if (st.molbegun && mi->linestate == 0) continue;
                if (st.molbegun) {
                    push(l);
                    ends_here();
                    break;
                }
                st.molbegun = true;
                continue;
            }
            explicit_end = true;
            if (kind == 3) mi->eor = EOR_REACTION;
            else ends_here();
            break;
        }
        if (rxnrd && !st.molbegun && !(cand && mi->linestate == 0)) {
            if (st.hdrline > 0) {
                if (!rxn_header_line(fi, ens, mi, st, l, ef)) return 0;
                continue;
            }
            // A connection table without framing lines.
            st.molbegun = true;
        }
        // The block reader runs at linestate 0 and 3, after the counter has been stepped to 1 or
        // 4. Until mend is set the loop keeps fetching lines.
        if (!(cand && mi->linestate == 0) && (mi->linestate == 0 || mi->linestate == 3)) {
            mi->linestate++;
            if (!cand && !ZBreadBasicMdlBlock(l, fi, ens, mi, ef)) return 0;
            if (!mi->mend) continue;
            if (mi->sdend) break;
            // After "M  END": the next line that is not blank.
            bool got = false;
            for (;;) {
                if (!read()) break;
                const char *n = cur.c_str();
                if (strict) {
                    if (is_blank(n)) {
                        line_error(ef, kErrSyntax, fi);
                        return 0;
                    }
                    got = true;
                    break;
                }
                if (!is_blank(n)) {
                    got = true;
                    break;
                }
            }
            // Input that ends after a complete block is a normal end of the data set, so the error
            // status is cleared.
            if (!got) {
                mi->eor = EOR_DATASET;
                fi->status.error = 0;
                break;
            }
            const char *n = cur.c_str();
            if (rxnrd && (lazy_eq(n, "MEND") || starts(n, "$$$$"))) {
                mi->eor = EOR_REACTION;
                if (starts(n, "$$$$")) mi->sdend = 1;
                explicit_end = true;
                break;
            }
            if (starts(n, "$$$$")) {
                mi->sdend = 1;
                explicit_end = true;
                break;
            }
            // The line is kept for the next pass instead of being pushed back. The block is
            // finished by then, so it is handled as a data item.
            if (n[0] == '>' || n[0] == '<' || starts(n, "$DTYPE")) {
                havecur = true;
                continue;
            }
            push(n);
            break;
        }
        // Lines after the block.
        if (is_blank(l)) {
            // Blank lines before the first item are passed over. After an item, a blank line
            // closes the record and is handed back to the reader.
            if (mi->nitems == 0) continue;
            push(l);
            break;
        }
        if (rule_line(l)) continue;
        // The tests below read from the third character on, so shorter lines have to be refused
        // here.
        if (text_len(l) < 4 && !starts(l, "$$$$")) {
            line_error(ef, kErrSyntax, fi);
            result = 0;
            break;
        }
        if (starts(l, "$$$$")) {
            mi->sdend = 1;
            explicit_end = true;
            break;
        }
        if (l[0] == '$') {
            if (starts(l, "$DATM")) {
                record_date(fi, ens, mi, l, ef);
                continue;
            }
            const int kind = ZBreadDollarLine(fi, l, curlen, ens, ef, mi);
            if (kind == 0) {
                if (!ZBgetLastError(0, nullptr, 0)) line_error(ef, kErrSyntax, fi);
                return 0;
            }
            if (kind == 1) {
                st.dollar = true;
                continue;
            }
            if (kind == 2) {
                push(l);
                break;
            }
            explicit_end = true;
            break;
        }
        if (l[0] == '>' || l[0] == '<') {
            if (!ZBreadSDDataItem(fi, ens, mi, l, ef)) {
                result = 0;
                break;
            }
            continue;
        }
        // This entry takes two lines. The atom number is checked against the block, and the text
        // line after it is read but not stored.
        if (l[0] == 'A') {
            const long label = std::strtol(l + 2, nullptr, 10);
            if (!block_atom(ens, mi, static_cast<int>(label))) {
                ZBerror(ef, kErrAtomLabel, label, fi->status.lc, long(fi->status.rc));
                return 0;
            }
            if (!read()) {
                line_error(ef, kErrSyntax, fi);
                return 0;
            }
            continue;
        }
        // The line after this one belongs to it and is dropped; if the input ends here, the next
        // pass notices.
        if (l[0] == 'G') {
            read();
            continue;
        }
        if (l[0] == 'S') {
            // The skip fails only when the input ends inside its lines.
            if (!ZBreadSkipMdlBlock(l, fi, ef, ens, mi)) {
                line_error(ef, kErrSyntax, fi);
                return 0;
            }
            continue;
        }
        // The atom number must parse and name an atom of the block. The text of the entry is not
        // stored.
        if (l[0] == 'V') {
            int label = 0;
            if (!ZBparseUnsignedInt(l, 3, 3, &label)) {
                line_error(ef, kErrSyntax, fi);
                return 0;
            }
            if (!block_atom(ens, mi, label)) {
                ZBerror(ef, kErrAtomLabel, long(label), fi->status.lc, long(fi->status.rc));
                return 0;
            }
            continue;
        }
        if (lazy_eq(l, "MEND")) {
            mi->mend = 1;
        } else {
            push(l);
        }
        break;
    }
    // The input ended before the record began: no record, and nothing wrong
    // with the file (the caller sees the end of the input).
    if (!anyline && mi->linestate == 0 && fi->status.eof) return 0;
    // A record without data items must have got as far as linestate 4. An RDF record that held
    // only "$" data lines is let through.
    if (result && mi->nitems == 0 && mi->linestate < 4 && !(fi->fmt == FILE_RDF && st.dollar)) {
        line_error(ef, kErrSyntax, fi);
        return 0;
    }
    // In a strict read, a record with data items must end with a terminator line. An error already
    // pending is left in place.
    if (result && strict && mi->nitems > 0 && !explicit_end && !ZBgetLastError(0, nullptr, 0)) {
        line_error(ef, kErrNoEor, fi);
        return 0;
    }
    // When rxn_component_end returns false, the next component is read into the same mi and st, so
    // their counts and flags carry over.
    if (result && rxnrd && !rxn_component_end(fi, ens, mi, st)) continue;
    return result;
    }
} catch (...) {
    zkit::report_exception("ZBreadMolfileEx", ef);
    return 0;
}

int ZBreadMolfile(zkit_fileinfo *fi, EnsP ens, ErrorFuncP ef) {
    if (!fi) return 0;
    MdlInfo mi;
    // Must come first: the failure path of read_record tests pointers and slots in mi even when
    // nothing has been read.
    ZBinitMdlInfo(&mi);
    if (!zkmdl::read_record(fi, ens, mi, ef)) return 0;
    const int ok = ZBpostprocessMdlRead(fi, ens ? ens : mi.ens, &mi, ef);
    // In reaction scope the record count stays put while products are still counted, so one
    // reaction does not count as several records.
    if (!(fi->readhint.readscope == READ_REACTION && fi->productcount > 0)) fi->status.rc++;
    fi->status.eor = mi.eor;
    // An ensemble created for this call is destroyed even when post-processing failed; one
    // supplied by the caller stays alive.
    if (mi.ens && mi.ens != ens) ZBdestroyEns(mi.ens, nullptr);
    return ok;
}

}  // extern "C"
