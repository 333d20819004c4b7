// Basic atom properties: neighbour and bond-order counts, valence, element
// and symbols, element-table values, the electron bookkeeping that ties
// formal charge, free electrons and shell electrons together, radicals,
// free valence, charge sums and the atom numbering.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compute/zkit_prop_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

// Hands back what ZBerror returns, so an entry point can reject a property code it does not
// compute in one return statement.
int unserved(ErrorFuncP ef, const char *fn) { return ZBerror(ef, 30, fn, 1); }

// Loops over the members of the list an access record names (an ensemble
// list has its one member).
template <class F>
void for_each(const PropAccess &pac, F f) {
    zkit_control *ctl = pac.ctl;
    if (!ctl) return;
    const bool enslist = ctl->typedata && ctl->typedata->pobjclass == P_ENS;
    for (zkit_chemobj *o = ctl->first; o; o = o->next) {
        f(o);
        if (enslist) break;
    }
}

int element_z(const PropAccess &el, const void *a) { return geti(el, a); }

// A sum of bond orders (an order cell holds any int, from an XDR image or a
// text): it stops at +-2^24, far past every valence, instead of wrapping.
int add_order(int sum, int order) {
    // The sum is formed in 64 bits, so two 32-bit values cannot overflow before the limit is
    // applied. With sum 16777210 and order 10 the raw result 16777220 comes back as 16777216.
    constexpr int64_t cap = int64_t{1} << 24;
    const int64_t s = int64_t{sum} + order;
    return static_cast<int>(s > cap ? cap : s < -cap ? -cap : s);
}

// ---- neighbour counts ------------------------------------------------------

int neighbour_counts(zkit_majorobj *major, PropAccessP pac, int code, ErrorFuncP ef) {
    // One walk over the atoms and their bonds serves six property codes. Only bonds of type
    // kBondNormal count, with two exceptions: kA_ALL_NEIGHBORS takes every bond, and
    // kA_BONDORDER_COUNT tallies the other bonds in slot 0.
    PropAccess bt, bo, at, ael;
    ZBinitPacs(ef, &bt, &bo, &at, &ael, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(0))) return 0;
    // Bond orders and atom types are requested only for the codes that read them, so bo, at and
    // ael stay merely initialised for the rest and must not be read there.
    const bool orders = code == kA_VALENCE || code == kA_BONDORDER_COUNT;
    const bool hyd = code == kA_HCOUNT || code == kA_NON_HCOUNT;
    if (orders && !ZBneedMulti(major, ef, ZBPROP(kB_ORDER), 0, &bo, ZBPROP(0))) return 0;
    if (hyd && !ZBneedMulti(major, ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_ELEMENT), 0, &ael,
                            ZBPROP(0)))
        return 0;
    ensure_scope(pac);
    // The context is needed only to free and copy the byte vectors below; a list without a father
    // passes null.
    ContextP ctx = pac->ctl->father ? pac->ctl->father->context : nullptr;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_atom *a = atom_of(o);
        if (code == kA_BONDORDER_COUNT) {
            // Slots 1 to 4 count normal bonds of that order, slot 0 takes any other bond or order.
            // Two single bonds, one double bond and one bond of another type give {1, 2, 1, 0, 0}.
            uint8_t cnt[5] = {0, 0, 0, 0, 0};
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_bond *b = a->bonds[i];
                if (!b) continue;
                int ord = geti(bo, b);
                if (geti(bt, b) == kBondNormal && ord >= 1 && ord <= 4)
                    cnt[ord]++;
                else
                    cnt[0]++;
            }
            // v only borrows the local array cnt, which ends with this iteration, so the cell must
            // receive a duplicate and never v itself.
            PropValue v = pv_null;
            v.cv.size = 5;
            v.cv.elements = cnt;
            PropValue *c = cell(*pac, o);
            if (!c) continue;
            // The old vector is released before the copy replaces it; once the cell is
            // overwritten, the pointer to it would be lost.
            ZBfreePropValue(c, P_BYTEVEC, ctx, ef);
            *c = ZBdupPropValue(&v, P_BYTEVEC, pac->ps, ctx, ef);
            continue;
        }
        if (!in_scope(*pac, o)) continue;
        // Counting continues from what the cell already holds, so the cell must carry its starting
        // value beforehand. A second pass over the same cells would count every bond twice.
        int32_t n = geti(*pac, o);
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b) continue;
            if (code == kA_ALL_NEIGHBORS) {
                // A bond adds all its atoms but this one, so a bond over three atoms adds 2. The
                // test keeps a bond with no atoms from adding -1. An atom reached through two
                // bonds is counted twice.
                n += b->nbatoms ? static_cast<int32_t>(b->nbatoms) - 1 : 0;
                continue;
            }
            if (geti(bt, b) != kBondNormal) continue;
            switch (code) {
                case kA_NEIGHBORS: n++; break;
                case kA_VALENCE: n = add_order(n, geti(bo, b)); break;
                case kA_HCOUNT:
                case kA_NON_HCOUNT: {
                    // One comparison serves both codes: h must be true for kA_HCOUNT and false for
                    // kA_NON_HCOUNT. When no other atom is found h stays false, so the bond counts
                    // as a non-hydrogen neighbour.
                    zkit_atom *x = ZBfindOtherBondAtom(b, a);
                    bool h = x && is_hydrogen(at, ael, x);
                    if (h == (code == kA_HCOUNT)) n++;
                    break;
                }
                default: break;
            }
        }
        seti(*pac, o, n);
    }
    return 1;
}

// ---- element and symbols ---------------------------------------------------

int atom_element(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    // Works from the symbols: each one is decoded into a kind, an element number and an isotope,
    // which then fill the element, type and isotope cells of the same atom.
    PropAccess sym, at, iso;
    ZBinitPacs(ef, &sym, &at, &iso, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_SYMBOL), 1, &sym, ZBPROP(kA_TYPE), 1, &at, ZBPROP(0)))
        return 0;
    // el is where the element numbers go. It starts as the request's own record and is replaced by
    // one for kA_ELEMENT when another code was asked for, so the loop below need not know which
    // case applies.
    PropAccess el = *pac;
    if (code_of(pac) != kA_ELEMENT) {
        // An A_QUERY request computes the element values into A_ELEMENT.
        ZBinitPac(&el, ef);
        if (!ZBattachProp(ZBPROP(kA_ELEMENT), major, ATTACH_SETDEFAULT, ef, &el)) return 0;
    }
    // Types in a locked column are left as they are, while elements and isotopes are still
    // written.
    const bool typelocked = at.ctl && at.ctl->propdesc[at.slot].status.locked;
    bool isotopes = false;
    bool undecoded = false;
    for (zkit_chemobj *o = el.ctl->first; o; o = o->next) {
        const PropValue *sc = cell(sym, o);
        // Eight bytes are copied into nine zeroed ones, so the text ends in a zero even when the
        // symbol fills its cell completely.
        char text[9] = {0};
        if (sc) std::memcpy(text, sc->ss.s, 8);
        int kind = 0, z = 0, isotope = 0;
        int type = geti(at, o);
        if (!ZBdecodeAtomSymbol(text, 1, 0, &kind, &z, &isotope, nullptr)) {
            seti(el, o, 0);
            // Only an atom of undefined or normal type is expected to have a readable symbol. For
            // other types a failed decode just leaves element 0, with no error and no change of
            // type.
            if (type == kAtomUndef || type == kAtomNormal) {
                ZBerror(ef, 50, text);
                undecoded = true;
                if (!typelocked) seti(at, o, kAtomUndef);
            }
            continue;
        }
        // kind is also the atom type written below. The decoded number is an element only for kind
        // 1; any other kind stores element 0.
        if (kind == 1)
            seti(el, o, z);
        else
            seti(el, o, 0);
        if (!typelocked) seti(at, o, kind);
        if (isotope) {
            // The isotope property is requested at the first symbol that carries an isotope, so a
            // structure without such symbols does not ask for it here. The flag keeps it to one
            // request and tells the code after the loop to set the status.
            if (!isotopes) {
                if (!ZBneed(ZBPROP(kA_ISOTOPE), major, 1, ef, &iso)) return 0;
                isotopes = true;
            }
            seti(iso, o, isotope);
        }
    }
    if (isotopes) ZBpacSetPropStatus(&iso, 1, PROPORIGIN_CALC, -1);
    // A single unreadable symbol marks the whole column, yet the result is still 1 because the
    // remaining atoms have been given their values.
    if (undecoded && pac->ctl->propdesc) pac->ctl->propdesc[pac->slot].metadata.flags |= 0x1;
    return 1;
}

// Clearing the cell first supplies the final zero byte, which strncpy is not allowed to reach
// here. A longer text is therefore cut but stays terminated, and no bytes of the previous text
// remain.
void put_short(const PropAccess &pac, zkit_chemobj *o, const char *text) {
    PropValue *c = cell(pac, o);
    if (!c) return;
    std::memset(c->ss.s, 0, sizeof c->ss.s);
    std::strncpy(c->ss.s, text, sizeof c->ss.s - 1);
}

// A missing cell and a null string both come back as an empty string, so callers need to test only
// for that.
std::string super_string(const PropAccess &sup, zkit_chemobj *o) {
    const PropValue *c = cell(sup, o);
    return c && c->S.s ? std::string(c->S.s) : std::string();
}

// The atom type decides first. Only types that leave the switch through its default and are not
// above 1024 are spelled from the element number, so the order of these stages matters.
int atom_symbol(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess el, at, iso, sup;
    ZBinitPacs(ef, &el, &at, &iso, &sup, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &at, ZBPROP(0)))
        return 0;
    // Isotopes, superatom names and query data are optional: if one cannot be had, its flag stays
    // false and the symbol is built without it.
    const bool hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), major, ef, &iso) != 0;
    const bool hassup = ZBneedValid(ZBPROP(kA_SUPERATOMSTRING), major, ef, &sup) != 0;
    PropAccess qry;
    ZBinitPac(&qry, ef);
    const bool hasquery = ZBneedValid(ZBPROP(kA_QUERY), major, ef, &qry) != 0;
    // querysym points into qs or is null when the parameter is empty, so qs may be freed only
    // after the last call of the lambda below.
    const char *qs = ZBgetStringPropCompParameter(params(pac->ps), "querysymbol", "?", nullptr);
    const char *querysym = qs && *qs ? qs : nullptr;
    const char *typeenum = at.ps ? at.ps->penum : nullptr;
    auto one = [&](zkit_chemobj *o) {
        const int type = geti(at, o);
        switch (type) {
            case 0: put_short(*pac, o, "<?>"); return;
            case 4: put_short(*pac, o, "<Lp>"); return;
            case 8: put_short(*pac, o, "<3D>"); return;
            case 32: put_short(*pac, o, "@"); return;
            case 64: put_short(*pac, o, "<P>"); return;
            case 256: put_short(*pac, o, "*"); return;
            case 512: put_short(*pac, o, "<E>"); return;
            case 1024: put_short(*pac, o, "<*>"); return;
            case 16: {
                std::string s = hassup ? super_string(sup, o) : std::string();
                // The name must leave room for its final zero: seven characters are stored as they
                // are, eight or more give the placeholder instead of a cut name.
                put_short(*pac, o, !s.empty() && s.size() < 8 ? s.c_str() : "<S>");
                return;
            }
            case 2: {
                // The default -1 stands for an atom without a query type, whether the whole
                // property or just the field is missing.
                const int64_t qt = hasquery ? int_field(qry, o, "type", -1) : -1;
                if (qt < 0) {
                    put_short(*pac, o, querysym ? querysym : "?");
                    return;
                }
                const char *fixed = nullptr;
                switch (qt) {
                    case 1:
                        // Without a query symbol the cell keeps what it held before; the same
                        // holds for the bit-set case further down.
                        if (querysym) put_short(*pac, o, querysym);
                        return;
                    case 2: case 3: fixed = "L"; break;
                    case 4: fixed = "[Het]"; break;
                    case 5: fixed = "[Hal]"; break;
                    case 6: fixed = "[Hev]"; break;
                    case 9: fixed = "[Y]"; break;
                    case 10: fixed = "[Z]"; break;
                    case 11: fixed = "[HD]"; break;
                    case 12: fixed = "[HA]"; break;
                    case 13: fixed = "R"; break;
                    case 14: fixed = "[]"; break;
                    default: break;
                }
                if (fixed) {
                    put_short(*pac, o, fixed);
                    return;
                }
                char buf[64];
                const bool got = ZBencodeBeilsteinSymbol(static_cast<int>(qt), buf, 8) && buf[0];
                put_short(*pac, o, got ? buf : "?");
                return;
            }
            default: break;
        }
        // Larger types are treated as sets of bits and spelled with the enumeration of the type
        // property. A text of eight or more characters would not fit the cell, so the query symbol
        // takes its place.
        if (type > 1024) {
            char buf[64];
            int failed = 0;
            ZBencodeBitsetEnum(buf, 8, static_cast<uint32_t>(type), typeenum);
            if (std::strlen(buf) >= 8) failed = 1;
            if (failed) {
                if (querysym) put_short(*pac, o, querysym);
            } else {
                put_short(*pac, o, buf);
            }
            return;
        }
        const int z = geti(el, o);
        // Hydrogen with isotope 2 or 3 gets its own letter. Any other isotope value, or none,
        // falls through to the element table.
        if (z == 1 && hasiso) {
            int i = geti(iso, o);
            if (i == 2) return put_short(*pac, o, "D");
            if (i == 3) return put_short(*pac, o, "T");
        }
        // Element 0 is allowed to index the table here; a negative or too large number, or an
        // entry without a symbol, gives a question mark.
        put_short(*pac, o, z >= 0 && z <= ZB_MAXELEMENT && eldata[z].symbol ? eldata[z].symbol : "?");
    };
    // With localcp set, only that one object is refreshed; otherwise the whole list is.
    if (pac->localcp)
        one(pac->localcp);
    else
        for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) one(o);
    if (qs) ZBfree(const_cast<char *>(qs));
    return 1;
}

// The text of a query atom list: "[C,N,!O]"; excluded lists "[!C&!N]".
std::string query_list(const PropAccess &qry, zkit_chemobj *o, bool excluded) {
    PropValue lv;
    int lt;
    std::vector<int32_t> list;
    // The elements are copied before the field is released. A missing field or one of another type
    // leaves the list empty, and the text becomes "[]".
    if (field(qry, o, "list", &lv, &lt)) {
        if (lt == P_INTVEC && lv.iv.elements)
            list.assign(lv.iv.elements, lv.iv.elements + lv.iv.size);
        free_field(&lv, lt);
    }
    const uint64_t flags = static_cast<uint64_t>(int_field(qry, o, "flags", 0));
    const bool arom = (flags & 16) != 0, aliph = (flags & 32) != 0;
    auto symbol = [](int z) {
        return std::string(z >= 1 && z <= ZB_MAXELEMENT && eldata[z].symbol ? eldata[z].symbol : "?");
    };
    std::string text = "[";
    uint64_t seen = 0;
    for (size_t i = 0; i < list.size(); i++) {
        const int e = list[i];
        // A negative entry means "not this element", so -8 is oxygen negated. In an excluded list
        // the sign is not looked at, as each entry gets its exclamation mark anyway.
        const int z = e < 0 ? -e : e;
        if (excluded) {
            if (i) text += "&";
            text += "!" + symbol(z);
            continue;
        }
        if (e < 0) text += "!";
        std::string sym = symbol(z);
        bool lower = arom && !aliph;
        // A repeated element is written in lower case from its second occurrence on: 6, 7, 6 gives
        // "[C,N,c]". The mask has 64 bits, hence the limit; repeats of heavier elements are not
        // noticed.
        if (z >= 1 && z <= 64) {
            if (seen & (1ULL << (z - 1))) lower = true;
            seen |= 1ULL << (z - 1);
        }
        // With both flag bits set the case of a letter can say nothing, so the element is written
        // by number: 6 becomes "#6", and -6 becomes "!#6".
        if (arom && aliph)
            sym = "#" + std::to_string(e < 0 ? -e : e);
        else if (lower)
            for (char &c : sym) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text += sym;
        // The sign of the current entry picks the separator after it: 7, -8 gives "[N,!O]", but
        // -8, 7 gives "[!O&N]".
        if (i + 1 < list.size()) text += e < 0 ? "&" : ",";
    }
    return text + "]";
}

// The first source that applies wins: a query list, then the superatom name, then a fixed word for
// certain types, and last the short symbol. A failed store ends the loop at once, with earlier
// atoms already written.
int atom_xsymbol(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess sym, el, at, sup;
    ZBinitPacs(ef, &sym, &el, &at, &sup, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_SYMBOL), 0, &sym, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(kA_TYPE), 0, &at, ZBPROP(0)))
        return 0;
    const bool hassup = ZBneedValid(ZBPROP(kA_SUPERATOMSTRING), major, ef, &sup) != 0;
    PropAccess qry;
    ZBinitPac(&qry, ef);
    const bool hasquery = ZBneedValid(ZBPROP(kA_QUERY), major, ef, &qry) != 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        std::string text;
        std::string s = hassup ? super_string(sup, o) : std::string();
        const int type = geti(at, o);
        const int64_t qt = hasquery ? int_field(qry, o, "type", -1) : -1;
        if (qt == 2 || qt == 3) {
            text = query_list(qry, o, qt == 3);
            if (!ZBreplaceStringPacValue(pac, o, text.c_str(), ef)) return 0;
            continue;
        }
        if (!s.empty())
            text = s;
        else if (type == 512)
            text = "Enzyme";
        else if (type == 64)
            text = "Polymer";
        else if (type == 4)
            text = "Ep";
        else {
            const PropValue *c = cell(sym, o);
            char b[9] = {0};
            if (c) std::memcpy(b, c->ss.s, 8);
            text = b;
        }
        if (!ZBreplaceStringPacValue(pac, o, text.c_str(), ef)) return 0;
    }
    return 1;
}

// Subtracts the bonds and charge in use from what the group allows. The short names below are S
// shell electrons, G group, V valence and C formal charge.
int atom_free_valence(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess el, ch, va;
    ZBinitPacs(ef, &el, &ch, &va, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_FORMAL_CHARGE), 0, &ch,
                     ZBPROP(kA_VALENCE), 0, &va, ZBPROP(0)))
        return 0;
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!in_scope(*pac, o)) continue;
        const int z = geti(el, o);
        const int S = z >= 0 && z <= ZB_MAXELEMENT ? eldata[z].shellelectrons : 0;
        const int G = z >= 1 && z <= ZB_MAXELEMENT ? eldata[z].group : 0;
        const int V = geti(va, o), C = geti(ch, o);
        int fv;
        // The sign of the charge matters by group. In the first set, S=3, V=4, C=-1 gives 3-4+1=0.
        // In group 14 a charge of either sign costs one bond: S=4, V=3, C=-1 gives 0. From group
        // 15 on a positive charge adds one: S=5, V=4, C=1 gives 8-5-4+1=0.
        if ((G >= 1 && G <= 4) || (G >= 11 && G <= 13))
            fv = S - V - C;
        else if (G == 14)
            fv = S - V - (C < 0 ? -C : C);
        else if (G >= 15 && G <= 18)
            fv = 8 - S - V + C;
        else {
            // -1 says that no rule covers the group (5 to 10, or an element outside the table), as
            // distinct from 0 for a saturated atom.
            seti(*pac, o, -1);
            continue;
        }
        // An overfilled atom is stored as 0, which keeps -1 free for the case above.
        seti(*pac, o, fv > 0 ? fv : 0);
    }
    return 1;
}

// Numbers follow the present list order from 1, so they are valid only as long as that order is;
// modcount is raised to record the change.
int atom_label(PropAccessP pac) {
    int32_t n = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, ++n);
    pac->ctl->modcount++;
    return 1;
}

}  // namespace

extern "C" {

int ZBgetAtomProperties(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    const int code = code_of(pac);
    switch (code) {
        case kA_HCOUNT:
        case kA_NON_HCOUNT:
        case kA_NEIGHBORS:
        case kA_ALL_NEIGHBORS:
        case kA_VALENCE:
        case kA_BONDORDER_COUNT: {
            PropAccess bt;
            ZBinitPac(&bt, ef);
            // Only makes sure that bond types can be had before counting starts; neighbour_counts
            // fills an access record of its own.
            if (!ZBneed(ZBPROP(kB_TYPE), mp, 0, ef, &bt)) return 0;
            return neighbour_counts(mp, pac, code, ef);
        }
        case kA_ELEMENT:
        case kA_QUERY: return atom_element(mp, pac, ef);
        case kA_SYMBOL: return atom_symbol(mp, pac, ef);
        case kA_XSYMBOL: return atom_xsymbol(mp, pac, ef);
        case kA_FREE_VALENCE: return atom_free_valence(mp, pac, ef);
        case kA_LABEL: return atom_label(pac);
        case kA_TERMINAL_DISTANCE: return atom_terminal_distance(mp, pac, ef);
        case kA_FRAMEWORK: return atom_framework(mp, pac, ef);
        default: return unserved(ef, "ZBgetAtomProperties");
    }
}

// The code is checked before any input is requested, so an unsupported one fails without computing
// elements. Apart from the weight, each value is a plain copy from the element table.
int ZBgetTableProp(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    const int code = code_of(pac);
    if (code != kA_SHELL_ELECTRONS && code != kA_IUPAC_GROUP && code != kA_PSE_ROW &&
        code != kA_VDW_RADIUS && code != kA_COVALENCY_RADIUS && code != kA_WEIGHT)
        return unserved(ef, "ZBgetTableProp");
    PropAccess el, iso, deg;
    ZBinitPacs(ef, &el, &iso, &deg, nullptr);
    if (!ZBneed(ZBPROP(kA_ELEMENT), mp, 0, ef, &el)) return 0;
    bool hasiso = false, hasdeg = false;
    int all = 0;
    if (code == kA_WEIGHT) {
        hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), mp, ef, &iso) != 0;
        // The definition is looked up first, so the degree is requested only where such a property
        // exists; otherwise the isotope weight applies in full.
        if (ZBgetPropDefinition(ZBPROP("A_ISOTOPE_LABELLING_DEGREE"), 2))
            hasdeg = ZBneedValid(ZBPROP("A_ISOTOPE_LABELLING_DEGREE"), mp, ef, &deg) != 0;
        all = ZBgetBooleanPropCompParameter(params(pac->ps), "allisotopes", 0, nullptr);
    }
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        const int z = element_z(el, o);
        const bool inrange = z >= 1 && z <= ZB_MAXELEMENT;
        // Handled ahead of the scope test and with element 0 allowed, unlike the other codes,
        // which skip atoms out of scope and start at element 1.
        if (code == kA_SHELL_ELECTRONS) {
            seti(*pac, o, z >= 0 && z <= ZB_MAXELEMENT ? eldata[z].shellelectrons : 0);
            continue;
        }
        if (!in_scope(*pac, o)) continue;
        const ElementData *e = inrange ? &eldata[z] : nullptr;
        switch (code) {
            case kA_IUPAC_GROUP: seti(*pac, o, e ? e->group : 0); break;
            case kA_PSE_ROW: seti(*pac, o, e ? e->pserow : 0); break;
            case kA_VDW_RADIUS: setd(*pac, o, e ? e->vdwradius : 0.0); break;
            case kA_COVALENCY_RADIUS: setd(*pac, o, e ? e->covradius : 0.0); break;
            case kA_WEIGHT: {
                if (!e) {
                    setd(*pac, o, 0.0);
                    break;
                }
                double w = e->weight;
                const int isotope = hasiso ? geti(iso, o) : 0;
                // A negative isotope means none is set. If the number is not in the chosen list, w
                // keeps the element's table weight.
                if (hasiso && isotope >= 0) {
                    const IsotopeList &l = all ? e->allisotopes : e->isotopes;
                    // Bounded by the array size as well as by the stored count, so a count larger
                    // than the array cannot lead past its end.
                    for (int k = 0; k < l.count && k < ZB_MAXISOTOPES; k++) {
                        if (l.list[k].isotope != isotope) continue;
                        const double m = l.list[k].weight;
                        double d = hasdeg ? getd(deg, o) : 0.0;
                        // A degree between 0 and 1 mixes both weights: 13.003 at degree 0.5 with
                        // 12.011 for the element gives 12.507. Larger degrees act as 1, while 0 or
                        // less reads as not given and takes the isotope weight alone.
                        if (d > 0) {
                            if (d > 1) d = 1;
                            w = m * d + e->weight * (1 - d);
                        } else {
                            w = m;
                        }
                        break;
                    }
                }
                setd(*pac, o, w);
                break;
            }
            default: break;
        }
    }
    return 1;
}

// Solves the balance shell electrons = valence + charge + free electrons for the last term.
// ZBgetFormalCharges solves the same balance for the charge, so a change to one must be made in
// both.
int ZBgetA_FREE_ELECTRONS(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    if (code_of(pac) != kA_FREE_ELECTRONS) return unserved(ef, "ZBgetA_FREE_ELECTRONS");
    PropAccess se, va, ch;
    ZBinitPacs(ef, &se, &va, &ch, nullptr);
    // The charge as it stands: it is never derived from the free electrons.
    if (!ZBneedMulti(mp, ef, ZBPROP(kA_SHELL_ELECTRONS), 0, &se, ZBPROP(kA_VALENCE), 0, &va,
                     ZBPROP(kA_FORMAL_CHARGE), 1, &ch, ZBPROP(0)))
        return 0;
    // With 5 shell electrons, valence 3 and charge 0 leaves 2 free electrons; valence 4 and charge
    // 1 leaves 0. The result is not limited, so it can be negative.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        seti(*pac, o, geti(se, o) - geti(va, o) - geti(ch, o));
    return 1;
}

// The try block spans the whole function because filling the molecule vector can throw, and no
// exception may leave through this C entry point; the handler turns it into an error report and 0.
int ZBgetFormalCharges(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    const int code = code_of(pac);
    if (code == kA_FORMAL_CHARGE) {
        PropAccess se, va, fe;
        ZBinitPacs(ef, &se, &va, &fe, nullptr);
        if (!ZBneedMulti(mp, ef, ZBPROP(kA_SHELL_ELECTRONS), 0, &se, ZBPROP(kA_VALENCE), 0, &va,
                         ZBPROP(kA_FREE_ELECTRONS), 0, &fe, ZBPROP(0)))
            return 0;
        // Six shell electrons, valence 1 and 6 free electrons give the charge -1.
        for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
            seti(*pac, o, geti(se, o) - geti(va, o) - geti(fe, o));
        return 1;
    }
    if (code != kE_CHARGE && code != kM_CHARGE) return unserved(ef, "ZBgetFormalCharges");
    PropAccess ch, mn;
    ZBinitPacs(ef, &ch, &mn, nullptr);
    if (!ZBneed(ZBPROP(kA_FORMAL_CHARGE), mp, 0, ef, &ch)) return 0;
    if (code == kE_CHARGE) {
        // The sum starts from the value already in the cell, so that value must be set before the
        // call.
        long sum = geti(*pac, mp);
        for (zkit_chemobj *o = ch.ctl->first; o; o = o->next) sum += geti(ch, o);
        seti(*pac, mp, static_cast<int32_t>(sum));
        return 1;
    }
    if (!ZBneed(ZBPROP(kA_MOL_NUMBER), mp, 0, ef, &mn)) return 0;
    // The vector turns a molecule number into its object without walking the list for each atom.
    // It relies on the numbers following the list order: number 1 is the first entry, index 0.
    std::vector<zkit_chemobj *> mols;
    for (zkit_chemobj *m = pac->ctl->first; m; m = m->next) mols.push_back(m);
    ensure_scope(&ch);
    for (zkit_chemobj *o = ch.ctl->first; o; o = o->next) {
        // Scope is tested on the charge record because the loop runs over atoms, whereas pac
        // describes molecules.
        if (!in_scope(ch, o)) continue;
        const int k = geti(mn, o);
        // Atoms of no molecule (number 0) add to none.
        if (k < 1 || static_cast<size_t>(k) > mols.size()) continue;
        // Adds to the molecule's cell directly, so the cells must hold their starting values
        // before the loop.
        seti(*pac, mols[static_cast<size_t>(k - 1)],
             geti(*pac, mols[static_cast<size_t>(k - 1)]) + geti(ch, o));
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetFormalCharges", pac ? pac->errfunc : nullptr);
    return 0;
}

int ZBgetA_RADICAL(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    if (code_of(pac) != kA_RADICAL) return unserved(ef, "ZBgetA_RADICAL");
    PropAccess fe, at;
    ZBinitPacs(ef, &fe, &at, nullptr);
    if (!ZBneedMulti(mp, ef, ZBPROP(kA_FREE_ELECTRONS), 0, &fe, ZBPROP(kA_TYPE), 0, &at,
                     ZBPROP(0)))
        return 0;
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        // Atoms out of scope or not of normal type are skipped, so their cells keep the value they
        // had.
        if (!in_scope(*pac, o) || geti(at, o) != kAtomNormal) continue;
        // Only the parity counts: 1 or 3 free electrons store 2, while 0 or 2 store 0. The bit
        // test also treats -1 as odd.
        seti(*pac, o, (geti(fe, o) & 1) ? 2 : 0);
    }
    return 1;
}

int ZBgetA_TOTAL_CHARGE(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    if (code_of(pac) != kA_TOTAL_CHARGE) return unserved(ef, "ZBgetA_TOTAL_CHARGE");
    // Neither input is built in: without definitions the request fails.
    if (!ZBgetPropDefinition(ZBPROP("A_SIGMA_CHARGE"), 2) ||
        !ZBgetPropDefinition(ZBPROP("A_PI_CHARGE"), 2))
        return 0;
    PropAccess sc, pc, at;
    ZBinitPacs(ef, &sc, &pc, &at, nullptr);
    if (!ZBneedMulti(mp, ef, ZBPROP("A_SIGMA_CHARGE"), 0, &sc, ZBPROP("A_PI_CHARGE"), 0, &pc,
                     ZBPROP(kA_TYPE), 0, &at, ZBPROP(0)))
        return 0;
    // Each atom of the list is written; one that is not of normal type gets 0.0 whatever its two
    // partial charges hold.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        setd(*pac, o, geti(at, o) == kAtomNormal ? getd(sc, o) + getd(pc, o) : 0.0);
    return 1;
}

}  // extern "C"
