// The ensemble name (web lookup, another name property or the formula), the
// flag of a set-up bond list, and the pi-centre flag of atoms.
#include "compute/zkit_picenter_int.h"
#include "compute/zkit_prop_int.h"

using namespace zkprop;

namespace {

// Copies the text of a string property's ensemble value into E_NAME.
int copy_text(zkit_majorobj *major, PropAccessP pac, const PropAccess &src, ErrorFuncP ef) {
    // A missing cell or a null string is stored as an empty text, so the copy never passes a null
    // pointer on.
    const PropValue *c = cell(src, major);
    return ZBreplaceStringPacValue(pac, as_obj(major), c && c->S.s ? c->S.s : "", ef);
}

}  // namespace

extern "C" {

// Tries the sources in a fixed order, and a lookup that is switched off or fails falls through to
// the next. The formula comes last, so failing to get it makes the whole call fail. Once a
// source's value is at hand, the result of copying it is final.
int ZBgetE_NAME(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    if (!mp) return 0;
    ErrorFuncP ef = pac->errfunc;
    if (code_of(pac) != kE_NAME) return ZBerror(ef, 30, "ZBgetE_NAME", 1);
    const char *pl = params(pac->ps);
    if (ZBgetBooleanPropCompParameter(pl, "lmchlookup", 0, nullptr) == 1 &&
        ZBlookupCompoundName(reinterpret_cast<zkit_ens *>(mp), ef))
        return 1;
    // The definition is looked up first, so the property is requested only where it is known.
    if (ZBgetBooleanPropCompParameter(pl, "pubchemlookup", 0, nullptr) == 1 &&
        ZBgetPropDefinition(ZBPROP("E_IUPAC_TRADITIONAL_NAME"), 2)) {
        PropAccess nm;
        ZBinitPac(&nm, ef);
        if (ZBneed(ZBPROP("E_IUPAC_TRADITIONAL_NAME"), mp, 0, ef, &nm))
            return copy_text(mp, pac, nm, ef);
    }
    PropAccess f;
    ZBinitPac(&f, ef);
    if (!ZBneed(ZBPROP(kE_FORMULA), mp, 0, ef, &f)) return 0;
    return copy_text(mp, pac, f, ef);
}

// Reports whether the bond list is set up, after giving it a chance to become so. The requests
// below are made for their effect on the ensemble: their values are not read, and the status is
// tested again afterwards.
int ZBgetE_CONNECTIVITY(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    if (!ens) return 0;
    ErrorFuncP ef = pac->errfunc;
    if (!ens->b.status.setup) {
        auto *mp = reinterpret_cast<zkit_majorobj *>(ens);
        // The chain stops at the first source that answers: the line code is tried only without
        // SMILES, the coordinates only without both, and the elements only once coordinates are
        // there.
        if (!ZBneedValid(ZBPROP(kE_SMILES), mp, ef, nullptr) &&
            !(ZBgetPropDefinition(ZBPROP("E_LINECODE"), 2) &&
              ZBneedValid(ZBPROP("E_LINECODE"), mp, ef, nullptr)) &&
            ZBneedValid(ZBPROP(kA_XYZ), mp, ef, nullptr))
            ZBneedValid(ZBPROP(kA_ELEMENT), mp, ef, nullptr);
    }
    seti(*pac, ens, ens->b.status.setup ? 1 : 0);
    return 1;
}

int ZBgetA_PICENTER(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    if (!mp) return 0;
    ErrorFuncP ef = pac->errfunc;
    if (code_of(pac) != kA_PICENTER) return ZBerror(ef, 30, "ZBgetA_PICENTER", 1);
    PropAccess fe, ch, bt, bo, row, el;
    ZBinitPacs(ef, &fe, &ch, &bt, &bo, &row, &el, nullptr);
    if (!ZBneedMulti(mp, ef, ZBPROP(kA_FREE_ELECTRONS), 0, &fe, ZBPROP(kA_FORMAL_CHARGE), 0, &ch,
                     ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &bo, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(0)))
        return 0;
    // The period: as the structure holds it, else by its rule while that
    // gives what computing it would.
    bool row_held = ZBneedValid(ZBPROP(kA_PSE_ROW), mp, ef, &row) != 0;
    // Computes the period only when it is not held and the plain rule does not apply. row_held
    // must then become true, because the loop below uses it to choose between the cell and the
    // rule.
    if (!row_held && !plain_rule(kA_PSE_ROW, ZBgetTableProp, pac->ctl)) {
        if (!ZBneed(ZBPROP(kA_PSE_ROW), mp, 0, ef, &row)) return 0;
        row_held = true;
    }
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!in_scope(*pac, o)) continue;
        // The callbacks let the rule ask for bond orders and the period itself. A bond that is not
        // normal answers -1, which keeps it apart from an order of 0, the value read from an empty
        // cell. Without a held period the row access may have no cell to read, so the period is
        // derived from the element.
        const int v = picenter_value(
            geti(fe, o), geti(ch, o), geti(el, o), atom_of(o),
            [&](const zkit_bond *b) { return geti(bt, b) == kBondNormal ? geti(bo, b) : -1; },
            [&]() { return row_held ? static_cast<int>(geti(row, o)) : pse_row(geti(el, o)); });
        seti(*pac, o, v);
    }
    return 1;
}

}  // extern "C"
