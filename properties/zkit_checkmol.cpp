// Checks run on property references and on structures: resolving a
// property reference text against an object class with its lock, valence
// checks against the element data, hydrogen-only tests, the chain marker
// and physical unit conversion.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

// Turns property reference texts into definitions and subfield indices, and runs chemical checks
// that read atom and bond values through property slots. ZBpropertyCheck strips an attachment
// word, looks up the definition, lets resolve_subfield encode the parenthesised part, compares the
// object's class and takes the lock last. The valence, hydrogen and chain functions work on values
// reached through PropAccess slots; ZBcheckValence and ZBhasChain first have ZBneedMulti supply
// them, while the others rely on slots their caller has filled. ZBhasChain also writes its result
// into two bits of the atom flags. The unit functions stand apart and use just a constant table.
constexpr int kUnknown = 44;
constexpr int kSyntax = 126;
constexpr int kNoSubfields = 264;
constexpr int kNoCurrent = 318;
constexpr int kBadSubscript = 319;
constexpr int kWrongClass = 320;

// Lies just below 1 << 15, the step that resolve_subfield uses to pack a field number above an
// element number.
constexpr int64_t kLengthField = 32766;
// Differs from -1 so that the fallback at the end of resolve_subfield, which tests for exactly -1,
// lets it through to the caller as a valid result.
constexpr int64_t kFieldLater = -2;

enum : int {
    kA_TYPE = 23,
    kA_MOL_NUMBER = 28,
    kA_VALENCE = 30,
    kA_FLAGS = 34,
    kA_TERMINAL_DISTANCE = 41,
    kA_ELEMENT = 44,
    kA_LABEL = 46,
    kA_FORMAL_CHARGE = 47,
    kB_TYPE = 55,
    kB_ORDER = 57,
    kB_LABEL_STEREO = 60,
    kA_RING_COUNT = 163,
};

zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// Guards every slot access below: a negative slot, a null object, a slot beyond the object's
// allocation or a missing value array all count as no value. The readers then give 0 and setuv
// drops the write, so a caller can't tell a missing value from a stored 0.
bool has(const PropAccess &p, const void *o) {
    auto *c = static_cast<const zkit_chemobj *>(o);
    return p.slot >= 0 && c && p.slot < c->pvslot_alloc && c->pval;
}
int32_t iv(const PropAccess &p, const void *o) {
    return has(p, o) ? static_cast<const zkit_chemobj *>(o)->pval[p.slot].l : 0;
}
uint64_t uv(const PropAccess &p, const void *o) {
    return has(p, o) ? static_cast<const zkit_chemobj *>(o)->pval[p.slot].u : 0;
}
void setuv(const PropAccess &p, void *o, uint64_t v) {
    if (has(p, o)) obj(o)->pval[p.slot].u = v;
}

// Compares with the first atom only, so an atom that isn't in the bond gets atoms[0] back. Bonds
// with fewer than two atoms give null, and atoms beyond the second are not considered.
zkit_atom *other(zkit_bond *b, const zkit_atom *a) {
    if (!b || b->nbatoms < 2) return nullptr;
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
}

// An empty string is not a number here. The cast to unsigned char is needed because isdigit is
// undefined for negative char values.
bool all_digits(const char *s) {
    if (!*s) return false;
    for (; *s; s++)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

// The position of word among the ":"-separated entries of list (case
// blind), or -1.
int word_position(const char *word, const char *list) {
    int pos = 0;
    size_t n = std::strlen(word);
    for (const char *p = list; *p; pos++) {
        const char *e = std::strchr(p, ':');
        size_t len = e ? static_cast<size_t>(e - p) : std::strlen(p);
        // Both length and text must agree, so "low" does not match "lowbound". In
        // "handle:startrow:nrows" the word "nrows" gives 2, which becomes the subfield index as it
        // stands.
        if (len == n && strncasecmp(p, word, n) == 0) return pos;
        if (!e) break;
        p = e + 1;
    }
    return -1;
}

// The data attachment words that may lead a property reference ("product:A_LABEL").
const char *const kAttachments[] = {"structure", "reagent", "product", nullptr};

// Strips a leading attachment word and sets its number, counted from 1: "product:A_LABEL" returns
// "A_LABEL" with 3. With no colon or an unlisted word before it, the text comes back whole and
// *attachment is left untouched, so the caller must preset it.
const char *split_attachment(const char *text, int *attachment) {
    const char *colon = std::strchr(text, ':');
    if (!colon) return text;
    size_t n = static_cast<size_t>(colon - text);
    for (int i = 0; kAttachments[i]; i++)
        if (std::strlen(kAttachments[i]) == n && strncasecmp(text, kAttachments[i], n) == 0) {
            *attachment = i + 1;
            return colon + 1;
        }
    return text;
}

// Tells whether the definition's blank-separated subfields list has an entry of exactly this name,
// ignoring case. Unlike subfield_word, it does not accept a mere beginning of a name.
bool is_named_subfield(PropDefinitionP ps, const char *word) {
    if (!ps->subfields) return false;
    const char *p = ps->subfields;
    size_t n = std::strlen(word);
    while (*p) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
        const char *b = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) p++;
        size_t len = static_cast<size_t>(p - b);
        const char *colon = static_cast<const char *>(std::memchr(b, ':', len));
        // An entry may carry more text after a colon; the name ends there, so "size:int" is
        // compared as "size".
        if (colon) len = static_cast<size_t>(colon - b);
        if (len == n && strncasecmp(b, word, n) == 0) return true;
    }
    return false;
}

// The position of the first word of the definition's subfields list that
// starts with sub, or -1.
int64_t subfield_word(PropDefinitionP ps, const char *sub) {
    if (!ps->subfields) return -1;
    const char *p = ps->subfields;
    size_t n = std::strlen(sub);
    for (int64_t pos = 0; *p; pos++) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
        // Trailing blanks would otherwise be counted as one more, empty word.
        if (!*p) break;
        const char *b = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) p++;
        // The comparison is case-sensitive and the first hit wins: with the list "name natoms",
        // "na" gives 0 and "nat" gives 1.
        if (static_cast<size_t>(p - b) >= n && std::strncmp(b, sub, n) == 0) return pos;
    }
    return -1;
}

// A value type with a subfield parser of its own reads the subscript, given
// the object's value when there is one; -1 is a syntax error unless the
// parser reported an error itself.
bool own_parser(PropDefinitionP ps, void *object, const char *sub, const char *name,
                ErrorFuncP ef, int64_t *index) {
    // The value stays null when there is no object, when the object hangs in no list, or when the
    // property has no usable slot on it. The parser is called in each of these cases and must cope
    // with a null value.
    PropValue *value = nullptr;
    if (zkit_chemobj *o = obj(object); o && o->control) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (ZBfindPropertyOnChemobjList(ps, o->control, 0, nullptr, &pac) && pac.slot >= 0 &&
            pac.slot < o->pvslot_alloc)
            value = &o->pval[pac.slot];
    }
    const char *before = nullptr;
    const int code = ZBgetLastErrorPtr(0, &before);
    // The message is copied because the parser may change the text behind the pointer, and it is
    // compared again afterwards.
    const std::string text = before ? before : "";
    const int64_t idx = pvtab[ps->pvtype].parse(value, ps, sub, ef);
    if (idx == -1) {
        const char *after = nullptr;
        // Code and message unchanged since before the call mean that the parser reported nothing,
        // so the general syntax error is raised here. Otherwise the parser's more precise report
        // stands.
        if (ZBgetLastErrorPtr(0, &after) == code && text == (after ? after : ""))
            ZBerror(ef, kSyntax, sub, name);
        return false;
    }
    *index = idx;
    return true;
}

// Resolves the subfield text of a reference; reports and returns false on
// an error.
bool resolve_subfield(PropDefinitionP ps, void *object, const char *sub, const char *text,
                      ErrorFuncP ef, int64_t *index) {
    // Words common to indexable types are tried first, then the type's own parser, then the rules
    // per type, and last the definition's subfields list. *index is written only on success.
    const int t = ps->pvtype;
    if (t < 0 || t >= ZB_MAX_VALUE_TYPES || !(pvtab[t].flags & PVT_INDEXABLE)) {
        ZBerror(ef, kNoSubfields);
        return false;
    }
    const char *name = ps->author.itemname ? ps->author.itemname : text;
    // Runs ahead of any type's parser, so "length" has this meaning for every indexable type.
    // "size" is a synonym only while the definition has no subfield of that name.
    if (strcasecmp(sub, "length") == 0 ||
        (strcasecmp(sub, "size") == 0 && !is_named_subfield(ps, "size"))) {
        *index = kLengthField;
        return true;
    }
    const bool digit = std::isdigit(static_cast<unsigned char>(sub[0])) != 0;
    int64_t idx = -1;
    auto syntax = [&]() {
        ZBerror(ef, kSyntax, sub, name);
        return false;
    };
    // Reads "element" or "element.field". The field is stored one higher, so that a plain element
    // number stays distinct from field 0: "3" gives 3, "3.x" gives 3 + 1 * 32768 = 32771 and "3.y"
    // gives 3 + 2 * 32768 = 65539.
    auto element_and_field = [&](auto fieldof) -> bool {
        if (!digit) return syntax();
        char *end = nullptr;
        long long e = std::strtoll(sub, &end, 10);
        if (*end == '\0') {
            idx = e;
            return true;
        }
        if (*end != '.') return syntax();
        if (!end[1]) {
            ZBerror(ef, kBadSubscript, sub);
            return false;
        }
        int64_t f = fieldof(end + 1);
        if (f < 0) {
            ZBerror(ef, kBadSubscript, sub);
            return false;
        }
        idx = e + (f + 1) * (int64_t(1) << 15);
        return true;
    };
    // Accepts an unsigned number as it is, or a word by its position in the list. "2" and "nrows"
    // thus mean the same for table data.
    auto integer_or_word = [&](const char *words) -> bool {
        if (digit && all_digits(sub)) {
            idx = std::strtoll(sub, nullptr, 10);
            return true;
        }
        int w = word_position(sub, words);
        if (w < 0) return syntax();
        idx = w;
        return true;
    };
    if (pvtab[t].parse) return own_parser(ps, object, sub, name, ef, index);
    switch (t) {
        case P_COMPOUND:
            idx = ZBgetNamedCompoundFieldIndex(ps, sub);
            if (idx < 0) {
                ZBerror(ef, kBadSubscript, sub);
                return false;
            }
            break;
        case P_COMPOUNDVEC:
            if (!element_and_field([&](const char *f) { return ZBgetNamedCompoundFieldIndex(ps, f); }))
                return false;
            break;
        case P_XYVEC:
            if (!element_and_field([](const char *f) -> int64_t {
                    if (strcasecmp(f, "x") == 0) return 0;
                    if (strcasecmp(f, "y") == 0) return 1;
                    return -1;
                }))
                return false;
            break;
        case P_DICTIONARY:
            // Without an object there is no dictionary to look the key up in, so the lookup is
            // left to the caller.
            idx = object ? ZBgetDictionaryFieldIndex(obj(object), ps, sub) : kFieldLater;
            break;
        case P_TREE:
        case P_QUERY:
            // A text that isn't a plain number is no error for trees and queries; the caller gets
            // kFieldLater and has to resolve it.
            idx = all_digits(sub) ? std::strtoll(sub, nullptr, 10) : kFieldLater;
            break;
        case P_TABLEDATA:
            if (!integer_or_word("handle:startrow:nrows")) return false;
            break;
        case P_IQUAL:
        case P_FQUAL:
            if (!integer_or_word("value:qualifier:-delta:+delta:delta:lowbound:highbound"))
                return false;
            break;
        default:
            if (digit && all_digits(sub)) idx = std::strtoll(sub, nullptr, 10);
            break;
    }
    // Reached with -1 by a dictionary key that was not found and by default types whose text isn't
    // a plain number. These get a last chance as the beginning of a subfield name.
    if (idx == -1) {
        idx = subfield_word(ps, sub);
        if (idx < 0) {
            ZBerror(ef, kBadSubscript, sub);
            return false;
        }
    }
    *index = idx;
    return true;
}

// The class of an object's list, or -1.
int class_of(void *object) {
    // The class belongs to the list descriptor and not to the object, so an object outside any
    // list has none.
    zkit_chemobj *c = obj(object);
    if (!c || !c->control || !c->control->typedata) return -1;
    return static_cast<int>(c->control->typedata->pobjclass);
}

}  // namespace

extern "C" {

// Returns 1 on success and 0 or the result of ZBerror otherwise. Definition, subfield index,
// instance and lock token are handed out at the very end and keep their null, -1 or 0 presets on
// failure; the attachment is set as soon as the definition is found. A subfield error is reported
// ahead of a class mismatch.
int ZBpropertyCheck(void *object, const char *text, int lockmode, ErrorFuncP ef,
                    PropDefinitionP *definition, int64_t *subfieldindex, int *instance,
                    int *attachment, int *lockresult) {
    if (definition) *definition = nullptr;
    if (subfieldindex) *subfieldindex = -1;
    if (instance) *instance = -1;
    if (attachment) *attachment = 0;
    if (lockresult) *lockresult = 0;
    if (!text) return ZBerror(ef, kUnknown, "");
    const char *t = text;
    while (*t && std::isspace(static_cast<unsigned char>(*t))) t++;
    PropDefinitionP ps = nullptr;
    int inst = -1;
    bool subfields_allowed = true;
    // The next character is tested so that a longer name that merely starts with "current" goes
    // through the normal lookup.
    if (strncasecmp(t, "current", 7) == 0 && (t[7] == '\0' || t[7] == '(' ||
                                              std::isspace(static_cast<unsigned char>(t[7])))) {
        const int slot = ZBgetCurrentThreadComputationSlot(0, 0);
        // A thread without a computation slot fails quietly, with no error reported.
        if (slot < 0) return 0;
        ps = globcontrol.threadslots[slot].curprop;
        if (!ps || !ps->pvalid) return ZBerror(ef, kNoCurrent);
        inst = ps->instance;
    } else {
        int att = 0;
        // Attachment words are recognised only for callers that ask for them; for others the
        // prefix stays part of the name that is looked up.
        if (attachment) t = split_attachment(t, &att);
        char bare[ZB_MAXPROPNAME];
        // The text without its parenthesised subfield.
        char whole[256];
        size_t wl = std::strcspn(t, "(");
        // A name of more than 255 characters is cut here to fit the buffer.
        if (wl >= sizeof whole) wl = sizeof whole - 1;
        std::memcpy(whole, t, wl);
        whole[wl] = '\0';
        while (wl && std::isspace(static_cast<unsigned char>(whole[wl - 1]))) whole[--wl] = '\0';
        if (ZBlooksLikeProperty(whole)) {
            // The bare name is tried first and the complete text second, so a definition
            // registered under the complete text is still found.
            if (ZBextractPropname(bare, whole, sizeof bare))
                ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(bare), 2);
            if (!ps) ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(whole), 1);
            if (ps) {
                long x = ZBextractInstance(whole);
                // A number written in the reference wins, including 0; without one the
                // definition's own instance is used.
                inst = x >= 0 ? static_cast<int>(x) : ps->instance;
            }
        } else {
            ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(whole), 1);
            // A text that doesn't look like a property name is looked up as a whole, and any
            // parenthesised part after it is ignored.
            subfields_allowed = false;
            if (ps) inst = ps->instance;
        }
        if (!ps) return ZBerror(ef, kUnknown, t);
        if (attachment) *attachment = att;
    }
    int64_t index = -1;
    char sub[256];
    if (subfields_allowed && ZBpropSubfield(sub, t, sizeof sub - 1) &&
        !resolve_subfield(ps, object, sub, text, ef, &index))
        return 0;
    if (object) {
        const int cls = class_of(object);
        // A class of -1, from an object without a list, also ends here and is reported as
        // "unknown".
        if (cls != static_cast<int>(ps->pobjclass)) {
            const char *cname = cls >= 0 ? ZBgetObjectClassName(cls) : nullptr;
            return ZBerror(ef, kWrongClass, text, cname ? cname : "unknown");
        }
    }
    int token = 0;
    // Modes 0 and 1 are passed on as the write flag; 2 takes a write lock for types flagged
    // PVT_SHARED and a read lock for others. Any other mode takes no lock and leaves the token at
    // 0.
    if (lockmode >= 0 && lockmode <= 2) {
        int write = lockmode;
        if (lockmode == 2) {
            const int vt = ps->pvtype;
            write = vt >= 0 && vt < ZB_MAX_VALUE_TYPES && (pvtab[vt].flags & PVT_SHARED) ? 1 : 0;
        }
        token = ZBlockPropertyMutex(ps, write);
        if (token == ZB_LOCK_REFUSED) return ZBerror(ef, 451, ZB_MAXPROPTHREADS);
    }
    // With lockresult the lock stays held and the caller must release it with
    // ZBunlockPropertyMutex and this token. Without it nobody could do so, hence the immediate
    // release.
    if (lockresult)
        *lockresult = token;
    else if (token)
        ZBunlockPropertyMutex(ps, token);
    if (instance) *instance = inst;
    if (definition) *definition = ps;
    if (subfieldindex) *subfieldindex = index;
    return 1;
}

// ---- valences ----------------------------------------------------------------

int ZBcheckAtomValence(zkit_atom *atom, PropAccessP elementslot, int valence, int charge) {
    // Returns 0 only for a valence that the element's list clearly excludes. Missing arguments, an
    // element number out of range and an element without a list, or with one starting with -1, all
    // pass as 1.
    if (!atom || !elementslot) return 1;
    const int z = iv(*elementslot, atom);
    if (z < 0 || z > ZB_MAXELEMENT) return 1;
    const ElementData &e = eldata[z];
    if (e.valences.count <= 0 || !e.valences.list || e.valences.list[0] == -1) return 1;
    int eff;
    // The charge is folded into the valence so that one list serves neutral and charged atoms.
    // Boron with valence 4 and charge -1 gives 3, carbon with valence 3 and charge +1 or -1 gives
    // 4, and nitrogen with valence 4 and charge +1 gives 4 - 1 = 3.
    if (e.group == 1 || e.group == 2 || e.group == 13)
        eff = valence + charge;
    else if (e.group == 14)
        eff = valence + std::abs(charge);
    else
        eff = valence - charge;
    for (int i = 0; i < e.valences.count; i++)
        if (e.valences.list[i] == eff) return 1;
    return 0;
}

// Returns the number of atoms with an unusual valence, or -1 when the object or its data is
// unusable. The count can exceed max; only the first max atoms are stored, so a caller may pass a
// null array just to count. A class other than atom, molecule or ensemble has its whole ensemble
// checked.
int ZBcheckValence(void *object, int max, ErrorFuncP ef, zkit_atom **atoms) {
    zkit_chemobj *o = obj(object);
    const int cls = class_of(object);
    if (!o || cls < 0) return -1;
    zkit_ens *ens = reinterpret_cast<zkit_ens *>(o->control->father);
    // An ensemble is itself the holder of the atoms, so the father of its list must not be used.
    if (cls == P_ENS) ens = reinterpret_cast<zkit_ens *>(o);
    if (!ens) return -1;
    PropAccess val, charge, el, type, molnum;
    ZBinitPacs(ef, &val, &charge, &el, &type, &molnum, static_cast<PropAccessP>(nullptr));
    auto *m = reinterpret_cast<zkit_majorobj *>(ens);
    const int ok =
        cls == P_MOL
            ? ZBneedMulti(m, ef, ZBPROP(kA_VALENCE), 0, &val, ZBPROP(kA_FORMAL_CHARGE), 0, &charge,
                          ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &type,
                          ZBPROP(kA_MOL_NUMBER), 0, &molnum, PropArg(0))
            : ZBneedMulti(m, ef, ZBPROP(kA_VALENCE), 0, &val, ZBPROP(kA_FORMAL_CHARGE), 0, &charge,
                          ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &type, PropArg(0));
    if (!ok) return -1;
    // Atoms with an A_TYPE other than 1 are skipped and never counted as unusual.
    auto unusual = [&](zkit_atom *a) {
        return iv(type, a) == 1 && !ZBcheckAtomValence(a, &el, iv(val, a), iv(charge, a));
    };
    if (cls == P_ATOM) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (!unusual(a)) return 0;
        if (max > 0 && atoms) atoms[0] = a;
        return 1;
    }
    int32_t molno = 0;
    // Molecule numbers on atoms start at 1 while the list index starts at 0.
    if (cls == P_MOL) molno = ZBgetChemobjListIndex(o->control, o) + 1;
    int count = 0, stored = 0;
    for (zkit_chemobj *x = ens->a.first; x; x = x->next) {
        auto *a = reinterpret_cast<zkit_atom *>(x);
        if (cls == P_MOL && iv(molnum, a) != molno) continue;
        if (!unusual(a)) continue;
        count++;
        if (atoms && stored < max) atoms[stored++] = a;
    }
    return count;
}

int ZBcheckAtomValenceDirect(zkit_atom *atom, int, ErrorFuncP ef) {
    if (!atom || !atom->control) return -1;
    auto *m = atom->control->father;
    ZBneedMulti(m, ef, ZBPROP(kA_TYPE), 0, nullptr, ZBPROP(kA_ELEMENT), 0, nullptr,
                ZBPROP(kB_TYPE), 0, nullptr, ZBPROP(kB_ORDER), 0, nullptr, PropArg(0));
    return -1;
}

// ---- hydrogen-only tests -----------------------------------------------------

int ZBhydrogenOnlyMol(zkit_atom *atom, PropAccessP elementslot, PropAccessP typeslot, int) {
    // Checks the atom and its direct bond partners but walks no further. An atom without partners
    // passes if it is itself hydrogen of type 1.
    if (!atom || !elementslot || !typeslot) return 0;
    auto hydrogen = [&](const zkit_atom *a) {
        return iv(*elementslot, a) == 1 && iv(*typeslot, a) == 1;
    };
    if (!hydrogen(atom)) return 0;
    int examined = 0;
    // The limit of ten examined partners spans both loops and also covers bonds with more than two
    // atoms.
    for (uint32_t i = 0; i < atom->nabonds && examined < 10; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        for (uint32_t j = 0; j < b->nbatoms && examined < 10; j++) {
            zkit_atom *x = b->atoms[j];
            if (!x || x == atom) continue;
            examined++;
            if (!hydrogen(x)) return 0;
        }
    }
    return 1;
}

// Walks the list that the element slot is bound to, so typeslot must belong to the same list. The
// first type 1 atom that isn't hydrogen decides; with no list or no such atom the answer is 1.
int ZBhydrogenOnlyEns(PropAccessP typeslot, PropAccessP elementpac) {
    if (!typeslot || !elementpac || !elementpac->ctl) return 1;
    for (zkit_chemobj *o = elementpac->ctl->first; o; o = o->next)
        if (iv(*typeslot, o) == 1 && iv(*elementpac, o) != 1) return 0;
    return 1;
}

// ---- chain marking -------------------------------------------------------------

int ZBhasChain(zkit_ens *ens, ErrorFuncP ef) try {
    // Marks one chain in the atom flags and returns its number of atoms, or 0 if there is none. It
    // starts from three carbons in a row and extends both ends, choosing by lowest label so that
    // the result doesn't depend on storage order. With carbons 1 to 5 in a row, the start is 2
    // with neighbours 1 and 3, then 4 and 5 join and 5 is returned.
    if (!ens) return 0;
    auto *m = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess flags, el, type, bt, order, rings, td, label, bstereo;
    ZBinitPacs(ef, &flags, &el, &type, &bt, &order, &rings, &td, &label, &bstereo,
               static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(m, ef, ZBPROP(kA_FLAGS), 2, &flags, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(kA_TYPE), 0, &type, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0,
                     &order, ZBPROP(kA_RING_COUNT), 0, &rings, ZBPROP(kA_TERMINAL_DISTANCE), 0,
                     &td, ZBPROP(kA_LABEL), 0, &label, PropArg(0)))
        return 0;
    // kChain marks members of the chain; kNext marks neighbours that were seen but not taken. Both
    // are cleared first, so marks of an earlier run can't block this one.
    constexpr uint64_t kChain = 0x200000, kNext = 0x400000;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        setuv(flags, o, uv(flags, o) & ~(kChain | kNext));
    // The descriptor is optional: when it can't be had, the walk goes on and double bonds are
    // treated as having none.
    const bool stereo = ZBneed(ZBPROP(kB_LABEL_STEREO), m, NEED_QUIET, nullptr,
                               &bstereo) != 0;
    auto normal = [&](zkit_bond *b) { return b && (iv(bt, b) & 2); };
    auto chain_carbon = [&](zkit_atom *a) {
        return a && iv(type, a) == 1 && iv(rings, a) == 0 && iv(el, a) == 6;
    };
    auto chain_bond = [&](zkit_bond *b) {
        const int o = iv(order, b);
        return normal(b) && (o == 1 || o == 2) && (!stereo || iv(bstereo, b) == 0);
    };
    // The start: the lowest-labelled chain carbon with two chain-carbon
    // neighbours, and its two lowest-labelled such neighbours.
    zkit_atom *start = nullptr, *n1 = nullptr, *n2 = nullptr;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (!chain_carbon(a)) continue;
        zkit_atom *lo1 = nullptr, *lo2 = nullptr;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!chain_bond(b)) continue;
            zkit_atom *x = other(b, a);
            if (!chain_carbon(x)) continue;
            if (!lo1 || iv(label, x) < iv(label, lo1)) {
                // The former lowest moves down to second place; without this step it would be lost
                // when a lower label turns up.
                lo2 = lo1;
                lo1 = x;
            } else if (!lo2 || iv(label, x) < iv(label, lo2)) {
                lo2 = x;
            }
        }
        if (!lo2) continue;
        if (!start || iv(label, a) < iv(label, start)) {
            start = a;
            n1 = lo1;
            n2 = lo2;
        }
    }
    if (!start) return 0;
    auto mark = [&](zkit_atom *a, uint64_t bit) { setuv(flags, a, uv(flags, a) | bit); };
    auto unmark = [&](zkit_atom *a, uint64_t bit) { setuv(flags, a, uv(flags, a) & ~bit); };
    mark(start, kChain);
    mark(n1, kChain);
    mark(n2, kChain);
    for (uint32_t i = 0; i < start->nabonds; i++) {
        zkit_bond *b = start->bonds[i];
        if (!normal(b)) continue;
        zkit_atom *x = other(b, start);
        if (x && x != n1 && x != n2) mark(x, kNext);
    }
    int count = 3;
    // Both ends share the queue and take turns, each adding at most one atom per step. It holds
    // pointers into the ensemble and owns none of them.
    std::vector<zkit_atom *> queue{n1, n2};
    for (size_t qi = 0; qi < queue.size(); qi++) {
        zkit_atom *a = queue[qi];
        zkit_bond *link = nullptr;
        zkit_atom *carbon = nullptr, *heavy = nullptr;
        zkit_bond *carbonbond = nullptr, *heavybond = nullptr;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!normal(b)) continue;
            zkit_atom *x = other(b, a);
            if (!x) continue;
            // An already marked neighbour is never taken again, which keeps the walk from turning
            // back and lets it end. The last such bond is kept as the link for the double-bond
            // test below.
            if (uv(flags, x) & (kChain | kNext)) {
                link = b;
                continue;
            }
            const int o = iv(order, b);
            if (o != 1 && o != 2) continue;
            // Marked before the ring and element tests, so rejected neighbours are also closed to
            // the other end.
            mark(x, kNext);
            if (iv(rings, x) != 0) continue;
            if (iv(el, x) == 6) {
                if (!carbon || iv(label, x) < iv(label, carbon)) {
                    carbon = x;
                    carbonbond = b;
                }
            } else if (iv(el, x) > 1 && iv(td, x) >= 2) {
                if (!heavy || iv(label, x) < iv(label, heavy)) {
                    heavy = x;
                    heavybond = b;
                }
            }
        }
        // Carbon is preferred whatever the labels; another heavy atom continues the chain only
        // when no carbon is available, and needs a terminal distance of at least 2.
        zkit_atom *next = carbon ? carbon : heavy;
        (void)carbonbond;
        (void)heavybond;
        if (!next) continue;
        // A double-bond link with a label descriptor decides whether the
        // chain may go on in a zig-zag.
        if (link && iv(order, link) == 2 && stereo && iv(bstereo, link) != 0) {
            const int s = iv(bstereo, link);
            zkit_atom *far = other(link, a);
            zkit_atom *farchain = nullptr, *farother = nullptr, *rest = nullptr;
            for (uint32_t i = 0; far && i < far->nabonds; i++) {
                zkit_bond *b = far->bonds[i];
                if (!normal(b)) continue;
                zkit_atom *x = other(b, far);
                if (!x || x == a) continue;
                if (uv(flags, x) & kChain)
                    farchain = x;
                else
                    farother = x;
            }
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_bond *b = a->bonds[i];
                if (!normal(b)) continue;
                zkit_atom *x = other(b, a);
                if (x && x != next && !(uv(flags, x) & kChain)) rest = x;
            }
            if (farchain && farother && rest) {
                const bool d1 = iv(label, farchain) < iv(label, farother);
                const bool d2 = iv(label, next) < iv(label, rest);
                // Tells whether the chain side has the lower label at exactly one end of the
                // double bond. With chain 2 against 7 at the far end and 5 against 4 here, d1 is
                // true, d2 false and v true, so a descriptor of -1 lets the chain go on and 1
                // stops it.
                const bool v = d1 != d2;
                const bool goes = (s == -1 && v) || (s == 1 && !v);
                if (!goes) {
                    // The atom was counted when it was queued, so leaving the chain takes it out
                    // of the count too. This end then stops, while the other one continues.
                    unmark(a, kChain);
                    mark(a, kNext);
                    count--;
                    continue;
                }
            }
        }
        queue.push_back(next);
        unmark(next, kNext);
        mark(next, kChain);
        count++;
    }
    return count;
} catch (...) {
    // The queue can throw when memory runs out; the error is reported and 0 returned, so no
    // exception crosses the C interface.
    zkit::report_exception("ZBhasChain", ef);
    return 0;
}

// ---- units -------------------------------------------------------------------

namespace {

// The position in the table is the unit code, so entries must keep their order. Temperatures need
// an offset as well as a factor and are converted by code, not by their factor of 1.
struct Unit {
    int group;     // 0 length, 1 energy, 2 temperature, 3 time, 4 mass, 5 pressure
    double factor; // value of one unit in the group's base unit
};

// The year is taken as 365.25 days.
const Unit kUnits[40] = {
    {0, 1e-12}, {0, 1e-10}, {0, 1e-9}, {0, 1e-6}, {0, 1e-3}, {0, 1e-2}, {0, 1.0}, {0, 1000.0},
    {1, 1.0}, {1, 4.184}, {1, 1.60217733e-19},
    {2, 1.0}, {2, 1.0}, {2, 1.0},
    {3, 1e-12}, {3, 1e-9}, {3, 1e-6}, {3, 1e-3}, {3, 1.0}, {3, 60.0}, {3, 3600.0},
    {3, 86400.0}, {3, 604800.0}, {3, 31557600.0},
    {4, 1e-12}, {4, 1e-9}, {4, 1e-6}, {4, 1e-3}, {4, 1.0}, {4, 1000.0}, {4, 0.028349523},
    {4, 0.45359237},
    {5, 1.0}, {5, 1000.0}, {5, 100.0}, {5, 1e-3}, {5, 100000.0}, {5, 6894.757293178},
    {5, 133.322368421}, {5, 133.322},
};

bool known(int u) { return u >= 0 && u < 40; }

}  // namespace

// Equal codes are convertible even when they are outside the table; otherwise both must be known
// and of one group.
int ZBcheckUnitConvertability(int unit1, int unit2) {
    if (unit1 == unit2) return 1;
    if (!known(unit1) || !known(unit2)) return 0;
    return kUnits[unit1].group == kUnits[unit2].group ? 1 : 0;
}

// Goes through the group's base unit: 2 of code 7 (1000) become 2000 and then 2000 / 0.01 = 200000
// of code 5. Equal codes, or two unknown ones, return the value unchanged, and units of different
// groups give NaN.
long double ZBunitConversion(long double value, int fromunit, int tounit) {
    if (fromunit == tounit) return value;
    // A code outside the table stands for the base unit of the other side.
    const int g = known(fromunit) ? kUnits[fromunit].group : known(tounit) ? kUnits[tounit].group : -1;
    if (g < 0) return value;
    if ((known(fromunit) && kUnits[fromunit].group != g) ||
        (known(tounit) && kUnits[tounit].group != g))
        return std::nanl("");
    // Code 11 is the absolute base, and 12 and 13 are shifted against it. A value of 212 from 13
    // to 12 becomes (212 + 459.67) * 5 / 9 = 373.15 and then 373.15 - 273.15 = 100.
    if (g == 2) {
        long double k = value;
        if (fromunit == 12) k = value + 273.15L;
        if (fromunit == 13) k = (value + 459.67L) * 5.0L / 9.0L;
        if (tounit == 12) return k - 273.15L;
        if (tounit == 13) return k * 9.0L / 5.0L - 459.67L;
        return k;
    }
    long double base = value * (known(fromunit) ? kUnits[fromunit].factor : 1.0L);
    return base / (known(tounit) ? kUnits[tounit].factor : 1.0L);
}

}  // extern "C"
