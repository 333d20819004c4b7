// Atom editing: inverting a stereocentre with its descriptors and wedges,
// replacing an atom by an atom of another structure that brings its own
// substituents, adding or replacing atoms given as symbol texts, and
// declaring or counting the defined stereo elements of an ensemble.
#include <cstring>
#include <vector>

#include "objects/zkit_edit_int.h"
#include "objects/zkit_objects_int.h"
#include "layout/zkit_3d_ops.h"
#include "runtime/zkit_entry_int.h"

using namespace zkedit;

namespace {

// Error code raised, together with the offending text, when ZBdecodeAtomSymbol rejects an atom
// text.
constexpr int kUndecodable = 458;

// An atom property valid on the ensemble, looked up without computing it.
bool valid_on(zkit_ens *ens, PropArg prop, PropAccess *pac) {
    // The access is initialised on every call, so callers repeat the call with the same variable
    // to find a slot again after edits. The null error function keeps a missing property silent,
    // since absence is a normal answer here.
    ZBinitPac(pac, nullptr);
    return ens && ZBneedValid(prop, major(ens), nullptr, pac) && pac->slot >= 0;
}

// The narrow end of a wedged bond: the atom it points at, or NULL.
zkit_atom *wedge_tip(zkit_bond *b, const PropAccess &flags, const PropAccess &key) {
    // The flag names an end by label order, not by its place in the bond. With labels 7 and 3,
    // kFlagHighWedge gives atom 7 and kFlagLowWedge atom 3. If both flags are set, the high one
    // decides. A bond without exactly two atoms has no tip.
    if (!b || b->nbatoms != 2) return nullptr;
    const uint64_t f = uv(flags, b);
    zkit_atom *a = b->atoms[0], *c = b->atoms[1];
    const bool a_higher = iv(key, a) > iv(key, c);
    if (f & kFlagHighWedge) return a_higher ? a : c;
    if (f & kFlagLowWedge) return a_higher ? c : a;
    return nullptr;
}

// A hashed wedge becomes plain, a plain one hashed; other flags stay.
void flip_wedge(zkit_bond *b, const PropAccess &flags) {
    // Either of the two bits is enough to count as hashed. Both are cleared together, and a plain
    // wedge gets both.
    const uint64_t f = uv(flags, b);
    const uint64_t hashed = kFlagDotted | kFlagDashed;
    setuv(flags, b, (f & hashed) ? f & ~hashed : f | hashed);
}

// Flips the wedges of the atom's normal bonds whose narrow end is there.
void flip_wedges_at(zkit_atom *atom, const PropAccess &flags, const PropAccess &key,
                    const PropAccess &bt) {
    // A wedge whose narrow end is at the neighbour describes the neighbour's centre, so it must
    // stay as it is.
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (b && (iv(bt, b) & kBondNormal) && wedge_tip(b, flags, key) == atom)
            flip_wedge(b, flags);
    }
}

// Locks a valid atom property, remembering whether it was locked, and
// gives that state back on every way out, finding the slot again (merging
// may move it).
class AtomSlotLock {
  public:
    // Constructing the object locks nothing; the lock starts with a successful take().
    AtomSlotLock(zkit_ens *ens, int code) : ens_(ens), code_(code) {}
    // Returns false and holds nothing if the property is not valid. Call it once per lock held: a
    // second call would save the state set by the first one as the state to give back.
    bool take() {
        PropAccess pac;
        if (!valid_on(ens_, ZBPROP(code_), &pac)) return false;
        ps_ = pac.ps;
        was_ = ZBsetPacLock(&pac, 1);
        held_ = true;
        return true;
    }
    ~AtomSlotLock() { restore(); }
    void restore() {
        // held_ is cleared first, so an explicit restore() followed by the destructor gives the
        // state back only once.
        if (!held_) return;
        held_ = false;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        // The slot is searched by definition because the number seen in take() may be out of date.
        // If the property is gone, there is nothing left to unlock.
        if (ZBfindPropertyOnChemobjList(ps_, &ens_->a, 0, nullptr, &pac) && pac.slot >= 0)
            ZBsetPacLock(&pac, was_);
    }

  private:
    zkit_ens *ens_;
    int code_;
    PropDefinitionP ps_ = nullptr;
    int was_ = 0;
    bool held_ = false;
};

// One bond of the atom being replaced.
struct Remembered {
    // Points into the edited ensemble. Only the bond to this atom is taken away, so the pointer
    // serves again when the bond is rebuilt.
    zkit_atom *neighbour;
    int order, type;
    // False when the ensemble had no valid B_FLAGS; flags is then 0 and is not written to the new
    // bond.
    bool hasflags;
    uint64_t flags;
};

void set_cell(PropAccess &pac, zkit_atom *a, const PropValue &v) {
    if (has(pac, a)) obj(a)->pval[pac.slot] = v;
}

}  // namespace

extern "C" {

// Returns 1 after an inversion and 0 if the atom has no label of 1 or -1 or a needed property
// fails. Inversion is a change of sign: the label and those descriptors already present are
// negated, the wedges are flipped, and then the dependent stereo properties are dropped.
int ZBinvertAtom(zkit_atom *atom, ErrorFuncP ef) {
    zkit_ens *ens = ens_of(atom);
    if (!ens) return 0;
    PropAccess label;
    ZBinitPac(&label, ef);
    if (!ZBneed(ZBPROP(kA_LABEL_STEREO), major(ens), 0, ef, &label)) return 0;
    // Only 1 and -1 have a mirror image. An undefined centre leaves here with its descriptors and
    // wedges untouched.
    const int value = iv(label, atom);
    if (value != 1 && value != -1) return 0;

    // Everything the wedges need is had before anything changes.
    PropAccess flags, bt, order, key, allene;
    ZBinitPacs(ef, &bt, &order, &key, &allene, static_cast<PropAccessP>(nullptr));
    // Without valid bond flags there are no drawn wedges to keep in step, so the bond, label and
    // allene properties are not requested at all.
    const bool wedges = valid_on(ens, ZBPROP(kB_FLAGS), &flags);
    if (wedges) {
        if (!ZBneedMulti(major(ens), ef, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &order,
                         PropArg(0)) ||
            !ZBgetLabelPacOfChemobjList(&ens->a, ef, &key))
            return 0;
        // The result is not checked: a structure for which this fails is still inverted, using the
        // defaults.
        ZBneed(ZBPROP(kA_ALLENE), major(ens), NEED_DEFAULTONFAIL, nullptr, &allene);
        // Cells are looked up again: computing the others may have moved them.
        valid_on(ens, ZBPROP(kB_FLAGS), &flags);
        ZBneed(ZBPROP(kA_LABEL_STEREO), major(ens), 0, ef, &label);
    }

    setiv(label, atom, -value);
    // Only descriptors already valid are touched; none is computed for this. A cell of 1 becomes
    // -1 and the reverse, while a value such as 0 stays.
    for (const char *name : {"A_CIP_STEREO", "A_DL_STEREO", "A_HASH_STEREO", "A_MAP_STEREO"}) {
        PropAccess pac;
        if (!valid_on(ens, ZBPROP(name), &pac)) continue;
        const int v = iv(pac, atom);
        if (v == 1 || v == -1) setiv(pac, atom, -v);
    }
    if (wedges) {
        zkit_chemobj *centre = nullptr;
        zkit_atom *end1 = nullptr, *end2 = nullptr;
        // The middle atom of an allene has only double bonds, so its configuration is drawn with
        // wedges at the two end atoms. Those are flipped instead, but only if the lookup confirms
        // this atom as the centre and finds both ends; otherwise the atom's own wedges are taken.
        if (iv(allene, atom) == 2 &&
            ZBgetAlleneAtoms(atom, &allene, &bt, &order, &centre, &end1, nullptr, nullptr, &end2,
                             nullptr, nullptr) > 0 &&
            centre == obj(atom) && end1 && end2) {
            flip_wedges_at(end1, flags, key, bt);
            flip_wedges_at(end2, flags, key, bt);
        } else {
            flip_wedges_at(atom, flags, key, bt);
        }
    }
    // These are dropped only after labels and wedges have their new values, so that nothing
    // computed from the old configuration stays behind.
    for (int code : {kA_STEREOINFO, kB_STEREOINFO, kA_STEREOGENIC, kB_STEREOGENIC})
        ZBpurgeProperty(ens, ZBPROP(code), 0, ef);
    ZBcheckEnsProps(ens, INVAL_STEREOCHANGE);
    return 1;
}

// Passing false for owned means that the template stays the caller's if the arguments are refused
// or the hydrogens cannot be stripped. Any later failure before the merge destroys it, and a
// successful merge absorbs it.
int ZBreplaceAtom(zkit_atom *atom, zkit_atom **newatom, int keepgoing, int striph, ErrorFuncP ef) {
    return zkedit::replace_atom(atom, newatom, keepgoing, striph, false, ef);
}

}  // extern "C"

// ZBreplaceAtom; owned: the template is the callee's on every way out, also
// when the atom's hydrogens cannot be stripped (a caller's own copy).
int zkedit::replace_atom(zkit_atom *atom, zkit_atom **newatom, int keepgoing, int striph, bool owned,
                         ErrorFuncP ef) try {
    if (!atom || !newatom || !*newatom) return 0;
    zkit_ens *ens = ens_of(atom);
    zkit_ens *tpl = ens_of(*newatom);
    if (!ens || !tpl || ens == tpl) return 0;
    // Stripping comes before the neighbours are collected, so hydrogens removed here are not
    // remembered and bonded to the new atom later.
    if (striph && ZBstripHydrogens(atom, 0x8, ef) < 0) {
        if (owned) ZBdestroyEns(tpl, ef);
        return 0;
    }

    PropAccess bt, order, key;
    ZBinitPacs(ef, &bt, &order, &key, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &order,
                     PropArg(0)) ||
        !ZBgetLabelPacOfChemobjList(&ens->a, ef, &key)) {
        // The scope guard is not set up yet, so this exit has to destroy the template itself.
        ZBdestroyEns(tpl, ef);
        return 0;
    }
    // From here on the template is ours: it is merged or destroyed, also
    // when an exception ends the replacement.
    zkit::ScopeExit drop([&] { ZBdestroyEns(tpl, ef); });

    // Lives until the function returns, so the coordinate property stays locked through the bond
    // cuts, the merge, the deletion and the new bonds.
    AtomSlotLock xyzlock(ens, kA_XYZ);
    double oldxyz[3] = {0, 0, 0};
    bool have3d = false;
    {
        PropAccess xyz;
        if (valid_on(ens, ZBPROP(kA_XYZ), &xyz)) {
            const FloatVec &v = obj(atom)->pval[xyz.slot].fv;
            // The position is copied out because the atom is deleted before the new one is placed.
            // A vector of fewer than three elements counts as having no 3D position.
            if (v.size >= 3 && v.elements) {
                for (int k = 0; k < 3; k++) oldxyz[k] = v.elements[k];
                have3d = true;
            }
            xyzlock.take();
            PropAccess el, at;
            ZBinitPacs(ef, &el, &at, static_cast<PropAccessP>(nullptr));
            // Requested before any bond is changed, so a failure here leaves the bonds as they
            // were. The loop below needs both to choose a reference neighbour.
            if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &at,
                             PropArg(0)))
                return 0;
        }
    }
    PropAccess bflags;
    const bool hasflags = valid_on(ens, ZBPROP(kB_FLAGS), &bflags);

    // Every neighbour over normal and complex bonds is remembered, however
    // many there are.
    const int mask = kBondNormal | kBondComplex;
    // One place more than the atom has bonds, so the buffer is not empty even for an isolated
    // atom.
    std::vector<zkit_atom *> nbs(atom->nabonds + 1);
    const int n = ZBgetNeighbors(atom, mask, 0, nullptr, static_cast<int>(nbs.size()), nbs.data());
    std::vector<Remembered> kept;
    kept.reserve(static_cast<size_t>(n > 0 ? n : 0));
    zkit_atom *reference = nullptr, *href = nullptr;
    PropAccess el, at;
    ZBinitPacs(ef, &el, &at, static_cast<PropAccessP>(nullptr));
    if (have3d) ZBneedMulti(major(ens), ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &at,
                            PropArg(0));
    // The loop runs over the collected list and not over the atom's bonds, because each pass takes
    // one of those bonds away. Order, type and flags are read before ZBeditBond is called, as they
    // cannot be read from the bond afterwards.
    for (int i = 0; i < n; i++) {
        zkit_atom *x = nbs[static_cast<size_t>(i)];
        zkit_bond *b = ZBfindBond(atom, x, &bt, mask);
        if (!b) continue;
        if (hasflags) valid_on(ens, ZBPROP(kB_FLAGS), &bflags);
        kept.push_back({x, iv(order, b), iv(bt, b), hasflags, hasflags ? uv(bflags, b) : 0});
        // The first normal non-hydrogen neighbour becomes the reference for the 3D alignment, and
        // the first hydrogen is kept as a substitute. For neighbours H, C, O the reference is C
        // and href is H; for H alone, H is used after the loop.
        if (have3d && iv(at, x) == kAtomNormal) {
            if (iv(el, x) != 1 && !reference) reference = x;
            else if (iv(el, x) == 1 && !href) href = x;
        }
        zkit_atom *a = atom;
        if (!ZBeditBond(&a, &x, 4, 0, 0, kBondLink | kBondNormal | kBondComplex | kBondIonic, ef))
            return 0;
        // ZBeditBond gets the address of the pointer and may change it, so the atom is read back
        // before the next pass.
        atom = a;
    }
    if (!reference) reference = href;
    double refxyz[3] = {0, 0, 0};
    if (reference) {
        PropAccess xyz;
        if (valid_on(ens, ZBPROP(kA_XYZ), &xyz)) {
            const FloatVec &v = obj(reference)->pval[xyz.slot].fv;
            if (v.size >= 3 && v.elements)
                for (int k = 0; k < 3; k++) refxyz[k] = v.elements[k];
            else
                reference = nullptr;
        }
    }

    PropAccess xy;
    const bool have2d = valid_on(ens, ZBPROP(kA_XY), &xy);
    // The 2D cell is saved now, because the atom is gone by the time it is written to its
    // successor.
    const PropValue oldxy = have2d ? obj(atom)->pval[xy.slot] : pv_null;
    // Coordinates the template cannot compute are attached empty on it, so
    // that the merge keeps the ensemble's own.
    if (have2d && !ZBneed(ZBPROP(kA_XY), major(tpl), NEED_QUIET, nullptr, nullptr))
        ZBattachProp(ZBPROP(kA_XY), tpl, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, nullptr);
    ZBgetLabelPacOfChemobjList(&ens->a, ef, &key);
    // Kept so that the new atom can take over the label of the one it replaces.
    const int oldlabel = iv(key, atom);
    ZBdestroySecondaryAttachments(ens, obj(atom), ef, nullptr);
    // Read before the merge, which uses up the template; the placement below needs to know whether
    // it had more than one atom.
    const uint32_t tplatoms = tpl->a.n;
    if (!ZBmergeEns(ens, tpl, 1, ef)) return 0;
    drop.release();  // (merged: the ensemble's now)

    // The new atom is already in the ensemble at this point, and *newatom still refers to it after
    // the merge.
    if (!ZBdeleteAtom(atom, INVAL_ATOMCHANGE, 0, ef)) return 0;
    // Both depend on connectivity, which the cut bonds, the merge and the deletion have changed.
    ZBdestroyMoleculesAndRings(ens, ef);
    for (const char *name : {"A_HSPECIAL", "A_CSPECIAL"}) ZBpurgeProperty(ens, ZBPROP(name), 0, ef);
    PropAccess aflags;
    if (valid_on(ens, ZBPROP(kA_FLAGS), &aflags)) {
        const uint64_t clear = (1ull << 36) | (1ull << 37);  // node and symbol
        for (zkit_chemobj *a = ens->a.first; a; a = a->next) setuv(aflags, a, uv(aflags, a) & ~clear);
    }

    zkit_atom *na = *newatom;
    PropAccess lab;
    ZBinitPac(&lab, ef);
    if (!ZBneed(ZBPROP(kA_LABEL), major(ens), 0, ef, &lab)) return 0;
    PropAccess xyz;
    if (have3d && reference && valid_on(ens, ZBPROP(kA_XYZ), &xyz)) {
        double here[3] = {0, 0, 0};
        const FloatVec &v = obj(na)->pval[xyz.slot].fv;
        if (v.size >= 3 && v.elements)
            for (int k = 0; k < 3; k++) here[k] = v.elements[k];
        double dir[3];
        // A template of several atoms is turned so that its open bonding direction fits the line
        // between the old position and the reference neighbour. A single atom has no orientation,
        // so it is only moved, as is a template without an open direction.
        if (tplatoms > 1 && ZBgetOpen3DBondingVector(na, ef, dir)) {
            ZBalignAtomVec3D(na, dir, oldxyz, refxyz, ef);
        } else {
            // Shifts the whole fragment so that the new atom lands on the old position. From (4,
            // 2, 0) to an old position of (1, 2, 0) the shift is (-3, 0, 0).
            const double shift[3] = {oldxyz[0] - here[0], oldxyz[1] - here[1], oldxyz[2] - here[2]};
            ZBtranslateMol(na, shift, ef);
        }
    }

    ZBinitPac(&lab, ef);
    if (!ZBneed(ZBPROP(kA_LABEL), major(ens), 0, ef, &lab)) return 0;
    // Must be done for the saved bond flags to keep their meaning: the wedge flags name an end by
    // comparing labels, so a different label on the new atom could move the narrow end to the
    // other atom.
    setiv(lab, na, oldlabel);
    for (const Remembered &r : kept) {
        zkit_atom *x = r.neighbour;
        // Makes room for the bond by removing as many hydrogens as its order: a remembered double
        // bond takes two from the new atom. Complex bonds take none.
        if (striph && (r.type & kBondNormal) && r.order > 0)
            ZBdeleteHydrogenNeighbors(na, r.order, ef);
        zkit_atom *a = na;
        // Both atom pointers may be changed by the call, so na and *newatom are updated on failure
        // too. With keepgoing set, a bond that cannot be made is left out and the others are still
        // tried; otherwise the first failure ends the replacement.
        if (!ZBeditBond(&x, &a, 1, 0, r.order, r.type, ef)) {
            na = a;
            *newatom = na;
            if (!keepgoing) return 0;
            continue;
        }
        na = a;
        *newatom = na;
        // The bond is a new object, so its saved flags have to be put on it. Slots are looked up
        // again, since creating the bond may have moved them.
        if (r.hasflags) {
            PropAccess bf, bt2;
            ZBinitPac(&bt2, ef);
            if (valid_on(ens, ZBPROP(kB_FLAGS), &bf) &&
                ZBneed(ZBPROP(kB_TYPE), major(ens), 0, ef, &bt2))
                if (zkit_bond *b = ZBfindBond(na, x, &bt2, r.type)) setuv(bf, b, r.flags);
        }
    }
    // Only the new atom gets the old 2D position; the template's other atoms are not moved here.
    if (have2d && valid_on(ens, ZBPROP(kA_XY), &xy)) set_cell(xy, na, oldxy);
    *newatom = na;
    return 1;
} catch (...) {
    // Keeps exceptions from passing through the C interface. The local guards have already run by
    // now, so the coordinate lock is given back and an unmerged template is destroyed.
    zkit::report_exception("ZBreplaceAtom", ef);
    return 0;
}

extern "C" {

// Returns the new atom, or NULL with the atom removed again if the text cannot be decoded or a
// query cannot be stored. A null text is not an error: it gives an atom with only its table
// properties initialised.
zkit_atom *ZBaddEncodedAtom(zkit_ens *ens, const char *text, ErrorFuncP ef) {
    if (!ens) return nullptr;
    PropAccess el, sym;
    ZBinitPacs(ef, &el, &sym, static_cast<PropAccessP>(nullptr));
    // Failure of either property is not fatal; the corresponding cell is simply not written below.
    const bool hasel = ZBneed(ZBPROP(kA_ELEMENT), major(ens), 0, ef, &el) != 0;
    const bool hassym = ZBneed(ZBPROP(kA_SYMBOL), major(ens), 0, ef, &sym) != 0;
    zkit_atom *atom = ZBaddAtomChain(ens, 1, 1, ef);
    if (!atom) return nullptr;
    if (!text) {
        ZBinitAtomTableProps(atom, 0, ef);
        return atom;
    }
    int type = 0, element = 0, isotope = 0;
    if (!ZBdecodeAtomSymbol(text, 1, 0, &type, &element, &isotope, nullptr)) {
        ZBdeleteAtom(atom, 0, 0, nullptr);
        ZBerror(ef, kUndecodable, text);
        return nullptr;
    }
    // For a query atom the decoded number is a query code and not an element. The element cell is
    // therefore set to 0 and the code goes into the "type" field of A_QUERY. Without that field
    // the atom would carry no query, so failure here deletes it.
    if (type == kAtomQuery) {
        if (hasel) setiv(el, atom, 0);
        PropAccess q;
        ZBinitPac(&q, ef);
        PropValue code = pv_null;
        code.l = element;
        PropValue *cell = nullptr;
        if (ZBneed(ZBPROP(kA_QUERY), major(ens), 2, ef, &q) && q.slot >= 0)
            cell = &obj(atom)->pval[q.slot];
        if (!cell) {
            ZBdeleteAtom(atom, 0, 0, nullptr);
            return nullptr;
        }
        ZBmakeCompoundValueSingleRefcounted(cell, ens->context, ef);
        if (!ZBreplaceNamedCompoundField(&q, obj(atom), "type", &code, 1)) {
            ZBdeleteAtom(atom, 0, 0, nullptr);
            return nullptr;
        }
    } else if (hasel) {
        setiv(el, atom, element);
    }
    // The isotope property is requested only for a text that names an isotope, so plain atoms do
    // not bring it into the ensemble.
    if (isotope) {
        PropAccess iso;
        ZBinitPac(&iso, ef);
        if (ZBneed(ZBPROP(kA_ISOTOPE), major(ens), 2, ef, &iso)) setiv(iso, atom, isotope);
    }
    if (hassym) {
        // Cells may have moved while other properties were attached.
        ZBneed(ZBPROP(kA_SYMBOL), major(ens), 0, nullptr, &sym);
        // Starts zero-filled, so shorter symbols are padded with zeros. A symbol that fills the
        // array has no terminator, which is why lengths are limited by the array size throughout.
        ShortString s{};
        if (type == kAtomSuper) {
            s.s[0] = 'R';
        } else if (text[0] >= '0' && text[0] <= '9') {
            // Text with a leading digit is not a symbol itself, so the symbol of the decoded
            // element is taken from the table. An element without a row leaves the cell empty.
            const int z = element_row(element);
            if (z >= 0 && eldata[z].symbol)
                std::memcpy(s.s, eldata[z].symbol, strnlen(eldata[z].symbol, sizeof s.s));
        } else {
            // Strips the quotes: 'Cl' in single quotes first becomes Cl' with length 3, then the
            // closing quote reduces the length to 2. Longer text is cut to the array size.
            const char *t = (text[0] == '\'' || text[0] == '"') ? text + 1 : text;
            size_t len = std::strlen(t);
            if (len < sizeof s.s && len > 0 && (t[len - 1] == '\'' || t[len - 1] == '"')) len--;
            std::memcpy(s.s, t, len < sizeof s.s ? len : sizeof s.s);
        }
        if (has(sym, atom)) obj(atom)->pval[sym.slot].ss = s;
    }
    // The symbol cell holds just R for a superatom, so its full text is stored here, without a
    // leading tilde: ~Ph is kept as Ph.
    if (type == kAtomSuper) {
        PropAccess sup;
        ZBinitPac(&sup, ef);
        if (ZBattachProp(ZBPROP(kA_SUPERATOMSTRING), ens, ATTACH_NEWNULL | ATTACH_MARKVALID, ef,
                         &sup))
            ZBreplaceStringPacValue(&sup, obj(atom), text[0] == '~' ? text + 1 : text, ef);
    }
    PropAccess at;
    ZBinitPac(&at, ef);
    if (ZBneed(ZBPROP(kA_TYPE), major(ens), 0, ef, &at)) setiv(at, atom, type);
    ZBinitAtomTableProps(atom, 0, ef);
    return atom;
}

// Builds a private replacement ensemble and hands it to replace_atom. Without templ it holds one
// atom made from the text; with templ it is a copy of that ensemble or molecule, the text is not
// used, and the caller's template stays as it is.
int ZBchangeEncodedAtom(zkit_atom *atom, const char *text, zkit_chemobj *templ, const char *anchor,
                        int striph, ErrorFuncP ef) {
    zkit_ens *ens = ens_of(atom);
    if (!ens) return 0;
    zkit_ens *repl = nullptr;
    if (!templ) {
        int type = 0, element = 0, isotope = 0;
        // Decoded here before anything is created, so a bad text fails early; the isotope result
        // is also needed below.
        if (!text || !ZBdecodeAtomSymbol(text, 1, 0, &type, &element, &isotope, nullptr))
            return ZBerror(ef, kUndecodable, text ? text : "");
        repl = ZBcreateEns(0, nullptr, ef);
        if (!repl) return 0;
        ZBmajorObjMutexLock(repl);
        zkit_atom *a = ZBaddEncodedAtom(repl, text, ef);
        ZBmajorObjMutexUnlock(repl);
        if (!a) {
            ZBdestroyEns(repl, ef);
            return 0;
        }
        if (isotope) ZBneed(ZBPROP(kA_ISOTOPE), major(ens), 2, ef, nullptr);
    } else if (zkobj::class_code(templ->control) == P_ENS) {
        repl = ZBdupEns(reinterpret_cast<zkit_ens *>(templ), nullptr, 0, 0, nullptr, 0, 0, 0,
                        nullptr, ef);
    } else {
        repl = ZBdupMol(templ, nullptr, ef);
    }
    if (!repl) return 0;
    zkit_atom *anchoratom = nullptr;
    if (anchor && *anchor) {
        // The anchor is resolved in the copy, because the replacement needs an atom of the copy
        // and not of the caller's template. Without an anchor the first atom is used, and an empty
        // copy is refused below.
        anchoratom = reinterpret_cast<zkit_atom *>(ZBdecodeChemobjID(&repl->a, anchor, ef));
        if (!anchoratom) {
            ZBdestroyEns(repl, ef);
            return 0;
        }
    } else {
        anchoratom = reinterpret_cast<zkit_atom *>(repl->a.first);
    }
    if (!anchoratom) {
        ZBdestroyEns(repl, ef);
        return 0;
    }
    // (the copy is ours: it goes on every failure)
    return zkedit::replace_atom(atom, &anchoratom, templ != nullptr, striph, true, ef);
}

// Marks every atom and bond that has stereo information with 2 in the matching racemat property, a
// value that ZBcountDefinedStereocenters counts as defined.
int ZBsetAllStereoPure(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 0;
    PropAccess asi, bsi, arac, brac;
    ZBinitPacs(ef, &asi, &bsi, &arac, &brac, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_STEREOINFO), 0, &asi, ZBPROP(kB_STEREOINFO), 0,
                     &bsi, ZBPROP("A_RACEMAT"), 1, &arac, ZBPROP("B_RACEMAT"), 1, &brac,
                     PropArg(0)))
        return 0;
    struct Side {
        zkit_control *list;
        PropAccess *info, *rac;
        const char *name;
    } sides[] = {{&ens->a, &asi, &arac, "A_RACEMAT"}, {&ens->b, &bsi, &brac, "B_RACEMAT"}};
    for (Side &s : sides) {
        bool any = false;
        for (zkit_chemobj *o = s.list->first; o; o = o->next)
            if (iv(*s.info, o)) {
                setiv(*s.rac, o, 2);
                any = true;
            }
        // A side without any stereo element does not keep the property, which the request above
        // may just have added.
        if (!any) ZBpurgeProperty(ens, ZBPROP(s.name), 0, ef);
    }
    return 1;
}

int ZBcountDefinedStereocenters(zkit_ens *ens, ErrorFuncP ef, int *natoms, int *nbonds) {
    // Both outputs are cleared first, so they read 0 on every failure. Either pointer may be null
    // if that count is not wanted.
    if (natoms) *natoms = 0;
    if (nbonds) *nbonds = 0;
    if (!ens) return 0;
    PropAccess asi, bsi;
    ZBinitPacs(ef, &asi, &bsi, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_STEREOINFO), 0, &asi, ZBPROP(kB_STEREOINFO), 0,
                     &bsi, PropArg(0)))
        return 0;
    PropAccess arac, brac;
    // Looked up without computing. If the racemat property is absent, every element with stereo
    // information counts; if present, its value must exceed 1, so a centre marked 2 counts and one
    // marked 1 or 0 does not.
    const bool ar = valid_on(ens, ZBPROP("A_RACEMAT"), &arac);
    const bool br = valid_on(ens, ZBPROP("B_RACEMAT"), &brac);
    int na = 0, nb = 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (iv(asi, a) && (!ar || iv(arac, a) > 1)) na++;
    for (zkit_chemobj *b = ens->b.first; b; b = b->next)
        if (iv(bsi, b) && (!br || iv(brac, b) > 1)) nb++;
    if (natoms) *natoms = na;
    if (nbonds) *nbonds = nb;
    return 1;
}

}  // extern "C"
