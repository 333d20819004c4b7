// Atom display properties: which carbons a 2D drawing labels with their
// symbol (A_CSPECIAL), which hydrogens it shows (A_HSPECIAL), which atoms
// carry a symbol at all (A_SYMVISIBLE), the default display flags of atoms
// (A_FLAGS), the colour each atom is drawn in (A_COLOR), and the test for
// the atoms at the tips of stereo wedges.
#include <cstring>
#include <string>
#include <vector>

#include "compute/zkit_prop_int.h"

using namespace zkprop;

namespace {

// A_FLAGS bits.
constexpr uint64_t kFlagInvisible = 1ull << 5, kFlagFischer = 1ull << 10,
                   kFlagNoSym = 1ull << 11, kFlagNode = 1ull << 36, kFlagSymbol = 1ull << 37,
                   kFlagHidden = 1ull << 39;
// B_FLAGS bits.
constexpr uint64_t kBondEdge = 1ull << 32, kBondHighWedgeTip = 32, kBondLowWedgeTip = 64;

// The type is tested too, so an atom that is not normal does not count as carbon, whatever its
// element number.
bool is_carbon(const PropAccess &at, const PropAccess &el, const void *a) {
    return geti(at, a) == kAtomNormal && geti(el, a) == 6;
}

// ---- special carbons -------------------------------------------------------------

int carbon_special(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess el, at, ch, bo, td, bt, iso, tl;
    ZBinitPacs(ef, &el, &at, &ch, &bo, &td, &bt, &iso, &tl, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &at,
                     ZBPROP(kA_FORMAL_CHARGE), 0, &ch, ZBPROP(kB_ORDER), 0, &bo,
                     ZBPROP(kA_TERMINAL_DISTANCE), 0, &td, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(0)))
        return 0;
    const bool hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), major, ef, &iso) != 0;
    const bool haslabel = ZBneedValid(ZBPROP(kA_TEXTLABEL), major, ef, &tl) != 0;
    const char *list = params(pac->ps);
    // These switches are on by default. Turning one off removes that reason for a symbol, though a
    // later test can still label the carbon.
    const bool triple = ZBgetBooleanPropCompParameter(list, "triplebond", 1, nullptr);
    const bool allene = ZBgetBooleanPropCompParameter(list, "allene", 1, nullptr);
    const bool charged = ZBgetBooleanPropCompParameter(list, "charged", 1, nullptr);
    const bool isotope = ZBgetBooleanPropCompParameter(list, "isotope", 1, nullptr);
    // True for a non-empty string in the LABEL field. The text is tested before free_field gives
    // up the value.
    auto labelled = [&](zkit_chemobj *o) {
        PropValue v;
        int t;
        if (!haslabel || !field(tl, o, "LABEL", &v, &t)) return false;
        const bool text = t == P_STRING && v.S.s && *v.S.s;
        free_field(&v, t);
        return text;
    };
    // Decides for one carbon. Reasons that stand alone return at once; facts about the neighbours
    // are gathered over the bonds and judged after the loop.
    auto special = [&](zkit_chemobj *o) {
        zkit_atom *a = atom_of(o);
        if (charged && geti(ch, o)) return true;
        if (isotope && hasiso && geti(iso, o)) return true;
        if (labelled(o)) return true;
        if (!a->nabonds) return true;
        int doubles = 0;
        // allh falls at the first neighbour that is not hydrogen, hc records a hydrogen or carbon
        // neighbour, and far a neighbour with a terminal distance above 0.
        bool allh = true, hc = false, far = false;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b) continue;
            const int order = geti(bo, b);
            if (geti(bt, b) != kBondNormal || (triple && order > 2)) return true;
            doubles += order == 2;
            zkit_atom *x = ZBfindOtherBondAtom(b, a);
            if (!x) continue;
            const int z = geti(el, x);
            const bool h = is_hydrogen(at, el, x);
            allh = allh && h;
            hc = hc || h || (geti(at, x) == kAtomNormal && z == 6);
            far = far || geti(td, x) > 0;
        }
        // The middle carbon of C=C=C has two double bonds and gets its symbol here.
        if (allene && doubles >= 2) return true;
        if (allh) return true;   // methane is drawn "CH4"
        // Chloroform does not pass: its hydrogen sets hc, so the carbon gets no symbol.
        return !hc && !far;      // carbon dioxide, tetrachloromethane
    };
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        if (in_scope(*pac, o)) seti(*pac, o, geti(el, o) == 6 && special(o) ? 1 : 0);
    return 1;
}

// ---- hydrogens shown -------------------------------------------------------------

struct HydrogenInputs {
    PropAccess el, at, bo, bt, cs, asi, bsi, rc, al;   // needed
    PropAccess af, iso, bls, bf, sg;                    // read when valid
    // hassg can change during the run: hydrogen_value sets it once it has computed the stereogenic
    // property on demand.
    bool hasaf, hasiso, hasbls, hasbf, hassg;
};

// The value of one hydrogen atom h before the label-stereo pass.
int hydrogen_value(zkit_majorobj *major, HydrogenInputs &in, zkit_atom *h, ErrorFuncP ef) {
    // The first test that holds decides the value. An isotope, or a hydrogen that does not have
    // exactly one bond, gives 1.
    if ((in.hasiso && geti(in.iso, h)) || h->nabonds != 1 || !h->bonds[0]) return 1;
    zkit_bond *hb = h->bonds[0];
    zkit_atom *x = ZBfindOtherBondAtom(hb, h);
    // A hydrogen on a hetero atom, or on a carbon that carries its own symbol, gets 1. This is why
    // hydrogen_special needs A_CSPECIAL beforehand.
    if (!x || !is_carbon(in.at, in.el, x) || geti(in.cs, x)) return 1;
    const int allene = geti(in.al, x);
    if (allene == 2) {
        // The property is computed when the first hydrogen needs it and kept in the shared inputs
        // for those that follow. If that fails, the hydrogen is shown.
        if (!in.hassg) {
            ZBinitPac(&in.sg, ef);
            if (!ZBneed(ZBPROP(kA_STEREOGENIC), major, 0, ef, &in.sg)) return 1;
            in.hassg = true;
        }
        zkit_atom *end1 = nullptr, *end2 = nullptr;
        ZBgetAlleneAtoms(x, &in.al, &in.bt, &in.bo, nullptr, &end1, nullptr, nullptr, &end2,
                         nullptr, nullptr);
        // If the hydrogen's carbon is itself an end of the allene its own value counts, otherwise
        // that of end1.
        zkit_atom *end = end1 == x || end2 == x ? x : end1;
        const int s = end ? geti(in.sg, end) : 0;
        return s != 0 && s != 2 ? 1 : 0;
    }
    if (allene == 3) return 1;
    // The mask drops kBondEdge, so a bond with that flag alone does not show the hydrogen, while a
    // wedge tip flag such as 32 does.
    if (in.hasbf && (getu(in.bf, hb) & ~kBondEdge)) return 1;
    if (in.hasaf && (getu(in.af, x) & kFlagFischer)) return 1;
    for (uint32_t i = 0; i < x->nabonds; i++) {
        zkit_bond *b = x->bonds[i];
        // Looks across the carbon's other double bonds. In an aldehyde the oxygen of C=O is
        // neither carbon nor hydrogen and lies outside rings, so the hydrogen gets 1.
        if (!b || b == hb || geti(in.bo, b) != 2) continue;
        zkit_atom *y = ZBfindOtherBondAtom(b, x);
        const int z = y ? geti(in.el, y) : 0;
        if (y && z != 6 && z != 1 && !geti(in.rc, y)) return 1;
        if (geti(in.bsi, hb)) return 1;
    }
    // Stereo information on the carbon gives 3. symbol_visible and atom_flags test the value for
    // nonzero, so 1, 2 and 3 mean the same to them.
    return geti(in.asi, x) ? 3 : 0;
}

int hydrogen_special(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    HydrogenInputs in;
    ZBinitPacs(ef, &in.el, &in.at, &in.bo, &in.bt, &in.cs, &in.asi, &in.bsi, &in.rc, &in.al,
               &in.af, &in.iso, &in.bls, &in.bf, &in.sg, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &in.el, ZBPROP(kA_TYPE), 0, &in.at,
                     ZBPROP(kB_ORDER), 0, &in.bo, ZBPROP(kB_TYPE), 0, &in.bt, ZBPROP(kA_CSPECIAL),
                     0, &in.cs, ZBPROP(kA_STEREOINFO), 0x10, &in.asi, ZBPROP(kB_STEREOINFO), 0,
                     &in.bsi, ZBPROP(kA_RING_COUNT), 0, &in.rc, ZBPROP(kA_ALLENE), 0, &in.al,
                     ZBPROP(0)))
        return 0;
    // atom_flags computes A_FLAGS from A_HSPECIAL, so the flags are read here just when they are
    // valid already. Demanding them would make the two properties need each other.
    in.hasaf = ZBneedValid(ZBPROP(kA_FLAGS), major, ef, &in.af) != 0;
    in.hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), major, ef, &in.iso) != 0;
    in.hasbls = ZBneedValid(ZBPROP(kB_LABEL_STEREO), major, ef, &in.bls) != 0;
    in.hasbf = ZBneedValid(ZBPROP(kB_FLAGS), major, ef, &in.bf) != 0;
    in.hassg = ZBneedValid(ZBPROP(kA_STEREOGENIC), major, ef, &in.sg) != 0;
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        if (in_scope(*pac, o))
            seti(*pac, o, is_hydrogen(in.at, in.el, o) ? hydrogen_value(major, in, atom_of(o), ef) : 0);
    if (!in.hasbls) return 1;
    // The hydrogens at a double bond with a stereo descriptor are drawn.
    ensure_scope(&in.bls);
    // Value 2 replaces what the first pass gave, so this loop has to come second. It visits the
    // neighbours of both ends of a bond with a descriptor and marks the hydrogens that are in
    // scope.
    for (zkit_chemobj *o = in.bls.ctl->first; o; o = o->next) {
        if (!in_scope(in.bls, o) || !geti(in.bls, o)) continue;
        zkit_bond *b = bond_of(o);
        for (uint32_t i = 0; i < b->nbatoms; i++) {
            zkit_atom *a = b->atoms[i];
            for (uint32_t j = 0; j < a->nabonds; j++) {
                zkit_atom *h = a->bonds[j] ? ZBfindOtherBondAtom(a->bonds[j], a) : nullptr;
                if (h && is_hydrogen(in.at, in.el, h) && in_scope(*pac, obj(h))) seti(*pac, h, 2);
            }
        }
    }
    return 1;
}

int symbol_visible(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess el, cs, hs, at, af;
    ZBinitPacs(ef, &el, &cs, &hs, &at, &af, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_CSPECIAL), 0, &cs,
                     ZBPROP(kA_HSPECIAL), 0, &hs, ZBPROP(kA_TYPE), 0, &at, ZBPROP(0)))
        return 0;
    const bool hasaf = ZBneedValid(ZBPROP(kA_FLAGS), major, ef, &af) != 0;
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!in_scope(*pac, o)) continue;
        const int t = geti(at, o);
        // Undefined atoms get 0 and other atoms that are not normal get 1; the tests below concern
        // normal atoms.
        int v = t != kAtomUndef;
        if (t == kAtomNormal) {
            const int z = geti(el, o);
            // The logical operators reduce the result to 0 or 1, so an A_HSPECIAL of 3 is stored
            // as 1. An oxygen is visible by its element alone.
            v = (z != 6 && z != 1) || geti(cs, o) || geti(hs, o);
            // The hiding flags come last because they override the element tests.
            if (hasaf && (getu(af, o) & (kFlagInvisible | kFlagNoSym | kFlagHidden))) v = 0;
        }
        seti(*pac, o, v);
    }
    return 1;
}

int atom_flags(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess at, el, hs, cs;
    ZBinitPacs(ef, &at, &el, &hs, &cs, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(kA_HSPECIAL), 0, &hs, ZBPROP(kA_CSPECIAL), 0, &cs, ZBPROP(0)))
        return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        // An atom starts as a node with a symbol. A hydrogen that A_HSPECIAL leaves out loses both
        // flags, while a plain carbon keeps the node and loses the symbol.
        uint64_t v = kFlagNode | kFlagSymbol;
        if (geti(at, o) == kAtomNormal) {
            const int z = geti(el, o);
            if (z == 1 && !geti(hs, o)) v = 0;
            if (z == 6 && !geti(cs, o)) v &= ~kFlagSymbol;
        }
        setu(*pac, o, v);
    }
    return 1;
}

// ---- colours ----------------------------------------------------------------------

// Colour values decoded once per name and copied into every atom that
// takes them; the cells' names come from the ensemble's pool like the
// values the engine frees.
class ColorSetter {
public:
    ColorSetter(PropDefinitionP def, ContextP ctx, ErrorFuncP ef) : def_(def), ctx_(ctx), ef_(ef) {}
    ~ColorSetter() {
        for (auto &e : decoded_) ZBfree(e.second.color.name);
    }
    // A copy would hold the same name pointers, and both destructors would free them.
    ColorSetter(const ColorSetter &) = delete;
    ColorSetter &operator=(const ColorSetter &) = delete;
    // Replaces the colour in cell by the colour named text.
    bool set(PropValue *cell, const char *text) {
        if (!cell) return true;
        const PropValue *v = find(text);
        if (!v) return false;
        // The cell gets a duplicate with its own name, since decoded_ keeps the original for later
        // atoms. The old name is released after the duplicate has succeeded, so a failure leaves
        // the cell unchanged.
        PropValue copy = ZBcolorDuplication(const_cast<PropValue *>(v), def_, ctx_, ef_);
        if (v->color.name && !copy.color.name) return false;
        ZBcontextFree(cell->color.name, ctx_);
        *cell = copy;
        return true;
    }

private:
    // The result points into decoded_, whose elements can move at the next insertion, so it must
    // be used before another call, as set does. A name that cannot be decoded is not stored and
    // gives NULL.
    const PropValue *find(const char *text) {
        for (auto &e : decoded_)
            if (e.first == text) return &e.second;
        PropValue v = pv_null;
        if (!ZBsetColor(&v, text, def_, ef_)) return nullptr;
        decoded_.emplace_back(text, v);
        return &decoded_.back().second;
    }
    PropDefinitionP def_;
    ContextP ctx_;
    ErrorFuncP ef_;
    std::vector<std::pair<std::string, PropValue>> decoded_;
};

// The words of a parameter list value, split at white space.
struct Words {
    char **w = nullptr;
    int n = 0;
    ~Words() { ZBfree(w); }
    bool split(const char *text) {
        return strsplit(text ? text : "", " \t\n\r\v\f\xa0", &n, &w) != 0;
    }
};

// The colour an atom of a type other than normal is drawn in by element
// colouring; NULL keeps the default.
const char *type_color(int type) {
    switch (type) {
        case 0: case 4: case 8: case 256: return "orange";
        case 2: return "red";
        case 16: case 128: return "black";
        case 64: case 512: return "purple";
        default: return nullptr;
    }
}

// The values follow the order of the modes in the string that atom_color passes, where colons
// separate modes and commas join synonyms: bright and element both mean light, value 3. A new mode
// has to go into both at the same position.
enum ColorMode { kModeMol, kModeGroup, kModeAtom, kModeLight, kModeDark, kModeFixed };

// The modes light and dark colour by type and element and return early. The others first give the
// atoms the default colour; fixed stops there, and the rest recolour atoms whose key is in
// labellist.
int atom_color(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    const char *list = params(pac->ps);
    const int mode = ZBgetEnumPropCompParameter(list, "mode", "mol:group:atom:light,bright,element:dark:fixed",
                                                kModeLight, nullptr);
    ColorSetter colors(pac->ps, major ? major->context : nullptr, ef);
    zkit_control *atoms = pac->ctl;
    if (mode == kModeLight || mode == kModeDark) {
        PropAccess at, el;
        ZBinitPacs(ef, &at, &el, nullptr);
        if (!ZBneedMulti(major, ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(0)))
            return 0;
        for (zkit_chemobj *o = atoms->first; o; o = o->next) {
            const int t = geti(at, o);
            const char *name = type_color(t);
            if (t == kAtomNormal) {
                const int z = geti(el, o);
                // The range is tested before z indexes eldata.
                name = z > ZB_MAXELEMENT || z < 0 ? "ultraviolet"
                       : mode == kModeLight       ? eldata[z].color1
                                                  : eldata[z].color2;
            }
            // A type without a colour has a null name, and its cell stays as it was.
            if (name && !colors.set(cell(*pac, o), name)) return 0;
        }
        return 1;
    }
    PropAccess key;
    ZBinitPac(&key, ef);
    // In group mode the key belongs to the groups, in the other keyed modes to the atoms
    // themselves, which is why there are two recolouring loops below.
    const int keycode = mode == kModeMol ? kA_MOL_NUMBER : mode == kModeGroup ? kG_LABEL : kA_LABEL;
    if (mode != kModeFixed && !ZBneed(ZBPROP(keycode), major, 0, ef, &key)) return 0;
    char *labeltext = ZBgetStringPropCompParameter(list, "labellist", "1", nullptr);
    char *colortext = ZBgetStringPropCompParameter(list, "colorlist", "green", nullptr);
    char *dflt = ZBgetStringPropCompParameter(list, "defaultcolor", "gray20", nullptr);
    struct Release {
        char *a, *b, *c;
        ~Release() {
            ZBfree(a);
            ZBfree(b);
            ZBfree(c);
        }
    } release{labeltext, colortext, dflt};
    Words labels, names;
    if (!labels.split(labeltext) || !names.split(colortext)) return 0;
    for (zkit_chemobj *o = atoms->first; o; o = o->next)
        if (!colors.set(cell(*pac, o), dflt ? dflt : "gray20")) return 0;
    // An empty colour list stops here too, which keeps color_of from taking a remainder by zero.
    if (mode == kModeFixed || !names.n) return 1;
    // The colour of the first label position that holds the key, or NULL.
    auto color_of = [&](long k) -> const char * {
        // Colours repeat when there are fewer of them than labels: labels 1 2 3 with colours red
        // blue give red, blue, red, since 2 % 2 is 0. If a label is listed twice, its first
        // position wins.
        for (int p = 0; p < labels.n; p++)
            if (std::strtol(labels.w[p], nullptr, 10) == k) return names.w[p % names.n];
        return nullptr;
    };
    if (mode != kModeGroup) {
        for (zkit_chemobj *o = atoms->first; o; o = o->next)
            if (const char *name = color_of(geti(key, o)))
                if (!colors.set(cell(*pac, o), name)) return 0;
        return 1;
    }
    // An atom in two matching groups ends with the colour of the group later in the list.
    for (zkit_chemobj *g = key.ctl->first; g; g = g->next) {
        const char *name = color_of(geti(key, g));
        if (!name) continue;
        auto *c = reinterpret_cast<zkit_chemobj_container *>(g);
        // Members whose control is not the atom list are passed over, because the cell is looked
        // up in the atom property.
        for (uint32_t i = 0; i < c->nobjs; i++)
            if (c->objs[i] && c->objs[i]->control == atoms && !colors.set(cell(*pac, c->objs[i]), name))
                return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

int ZBgetAtomDisplayProperties(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    switch (code_of(pac)) {
        case kA_CSPECIAL: return carbon_special(mp, pac, ef);
        case kA_HSPECIAL: return hydrogen_special(mp, pac, ef);
        case kA_SYMVISIBLE: return symbol_visible(mp, pac, ef);
        default: return ZBerror(ef, 30, "ZBgetAtomDisplayProperties", 1);
    }
}

int ZBgetA_FLAGS(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (code_of(pac) != kA_FLAGS) return ZBerror(pac->errfunc, 30, "ZBgetA_FLAGS", 1);
    return atom_flags(pac->ctl->father, pac, pac->errfunc);
}

int ZBgetA_COLOR(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (code_of(pac) != kA_COLOR) return ZBerror(pac->errfunc, 30, "ZBgetA_COLOR", 1);
    return atom_color(pac->ctl->father, pac, pac->errfunc);
}

int ZBisStereoIndicatorAtom(zkit_atom *atom, PropAccessP bondflags, PropAccessP label,
                            PropAccessP atomflags) {
    if (!atom) return 0;
    // A nonzero flags value answers at once, before the bonds are searched for a wedge tip.
    if (atomflags && getu(*atomflags, atom)) return 1;
    if (!bondflags || !label) return 0;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        zkit_atom *x = b ? ZBfindOtherBondAtom(b, atom) : nullptr;
        if (!x) continue;
        const uint64_t f = getu(*bondflags, b);
        // The flags name the tip by label, not by stored atom order. With kBondLowWedgeTip on a
        // bond between labels 3 and 7, atom 3 gives 1 and this bond gives nothing for atom 7.
        const bool lower = geti(*label, atom) < geti(*label, x);
        if (((f & kBondLowWedgeTip) && lower) || ((f & kBondHighWedgeTip) && !lower)) return 1;
    }
    return 0;
}

}  // extern "C"
