// Access records: finding the slot of a definition on an object list and
// filling the PropAccess record through which compute functions, setters
// and readers reach it.
#include "properties/zkit_propdata.h"
#include "properties/zkit_pstatus_int.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The ensemble that owns a list of the ensemble, molecule, atom, bond or
// ring class (those lists have a direct lookup entry per code), or NULL.
zkit_ens *lookup_owner(const zkit_control *ctl) {
    // The cast of the father holds because the class test admits a contiguous range of codes, from
    // P_ENS to P_RING. A new class code placed between them would be taken for an ensemble list as
    // well.
    if (!ctl || !ctl->typedata || !ctl->father) return nullptr;
    int cls = ctl->typedata->pobjclass;
    if (cls < P_ENS || cls > P_RING) return nullptr;
    return reinterpret_cast<zkit_ens *>(ctl->father);
}

// The lookup entry of a code on the owner's table: slot + 1, 0 for none.
int lookup_entry(const zkit_ens *ens, PropCode code) {
    // The lookup table is indexed by property code, so a code at or above the limit must not reach
    // it.
    if (!ens || code >= static_cast<PropCode>(globcontrol.plookuplimit)) return 0;
    return ens->plookup[code];
}

int slots_of(const zkit_control *ctl) { return ctl->propdesc ? static_cast<int>(ctl->status.pvslot_alloc) : 0; }

// Tells whether the list's class is its own major class and it has a father. Just such lists take
// the father's global modification count into an access record; others record 0.
bool major_of_own_class(const zkit_control *ctl) {
    return ctl->typedata && ctl->typedata->pobjclass_major == ctl->typedata->pobjclass && ctl->father;
}

const char *pname(PropDefinitionP ps) { return ps && ps->author.itemname ? ps->author.itemname : "NULL"; }

}  // namespace

extern "C" {

void ZBinitPac(PropAccessP pac, ErrorFuncP ef) {
    if (pac) zb10::clear_pac(pac, ef);
}

// The arguments are walked until a null record pointer, so a call must end with one of pointer
// type. A null first record ends the walk at once.
void ZBinitPacs(ErrorFuncP ef, PropAccessP pac, ...) {
    va_list ap;
    va_start(ap, pac);
    for (PropAccessP p = pac; p; p = va_arg(ap, PropAccessP)) zb10::clear_pac(p, ef);
    va_end(ap);
}

int ZBpacIsInitialized(PropAccessP pac) { return pac && pac->ctl ? 1 : 0; }

// Tries the ensemble's direct entry first and falls back to a scan of the used descriptors.
// Without instmatch the property code alone decides, so another instance of the same property may
// be found.
int ZBfindChemobjListPropertySlot(PropDefinitionP ps, zkit_control *ctl, int instmatch, int needvalid) {
    if (!ps || !ctl || !ctl->propdesc) return -1;
    int n = slots_of(ctl);
    zkit_ens *ens = lookup_owner(ctl);
    // The direct entry is read only for a definition of the list's class:
    // the entry of a code belongs to that class's list.
    if (ens && ps->pid < static_cast<PropCode>(globcontrol.plookuplimit) &&
        static_cast<int>(ps->pobjclass) == ctl->typedata->pobjclass && (!instmatch || ps->instance <= 1)) {
        // Entries are stored as slot + 1 so that 0 can mean none: entry 5 names slot 4.
        int e = lookup_entry(ens, ps->pid);
        if (e > 0 && e <= n) {
            if (needvalid && !ctl->propdesc[e - 1].status.valid) return -1;
            return e - 1;
        }
        // For an instance match the missing entry is final. Without one the scan still runs, as a
        // different instance may occupy a slot.
        if (instmatch) return -1;
    }
    const int used = zb10::used_slots(ctl);
    for (int i = 0; i < used; ++i) {
        PropDefinitionP d = ctl->propdesc[i].ps;
        if (!d || d->pid != ps->pid || (instmatch && d->instance != ps->instance)) continue;
        // The first matching slot decides. If it is not valid the search ends instead of going on
        // to a later slot.
        if (needvalid && !ctl->propdesc[i].status.valid) return -1;
        return i;
    }
    return -1;
}

// The record is cleared on entry, so an early failure leaves no slot or list from a former use in
// it. It counts as filled only when the result is 1.
int ZBfindPropertyOnChemobjList(PropDefinitionP ps, zkit_control *ctl, int instmatch, ErrorFuncP ef,
                                PropAccessP pac) {
    ZBinitPac(pac, ef);
    if (!ps || !ctl || !ctl->status.setup || !pac) return 0;
    int slot = ZBfindChemobjListPropertySlot(ps, ctl, instmatch, 0);
    if (slot < 0) return 0;
    const zkit_propdesc &pd = ctl->propdesc[slot];
    pac->flags = 0;
    pac->slot = slot;
    pac->ctl = ctl;
    pac->iteratorcp = ctl->first;
    pac->ps = pd.ps;
    pac->baseps = nullptr;
    // The scan compares codes itself, but a direct entry is taken on trust, so the descriptor it
    // names is checked here against the code asked for.
    if (pd.ps && pd.ps->pid == ps->pid) {
        pac->modcount = ctl->modcount;
        pac->globmodcount = major_of_own_class(ctl) ? ctl->father->globmodcount : 0;
        pac->errfunc = ef;
        pac->localcp = nullptr;
        return 1;
    }
    // A mismatch on a descriptor that is not valid skips the report and simply counts as not
    // found.
    if (!pd.ps || pd.status.valid) {
        // Corrupted slot data: reported, the lookup fails.
        ZBerror(ef, 495, pname(pd.ps), pname(ps));
        if (pd.ps) {
            std::fprintf(stderr,
                         "panic in property lookup in chemobj list: sanity check property comparison "
                         "failed with property pair %s / %s\n",
                         pname(pd.ps), pname(ps));
            std::fprintf(stderr, "slot is %d pid1 %d pid2 %d\n", slot, static_cast<int>(pd.ps->pid),
                         static_cast<int>(ps->pid));
        } else {
            std::fprintf(stderr,
                         "panic in property lookup in chemobj list: sanity check property comparison "
                         "failed with property pair NULL / %s\n",
                         pname(ps));
            std::fprintf(stderr, "slot is %d pid2 %d\n", slot, static_cast<int>(ps->pid));
        }
        ZBpanicHandler();
    }
    ZBinitPac(pac, ef);
    return 0;
}

// Sets the slot, list, definition and modification counts but leaves flags, iteratorcp, baseps and
// errfunc as they are. A caller with a fresh record must clear it first, as ZBgetPropertyAccess
// does.
int ZBfillPropAccessStructure(zkit_control *ctl, int index, PropAccessP pac) {
    if (!ctl || !pac || !ctl->propdesc || index < 0 || index >= slots_of(ctl)) return 0;
    pac->slot = index;
    pac->ctl = ctl;
    pac->ps = ctl->propdesc[index].ps;
    pac->modcount = ctl->modcount;
    pac->globmodcount = major_of_own_class(ctl) ? ctl->father->globmodcount : 0;
    pac->localcp = nullptr;
    return 1;
}

// Accepts a property as code or name and reduces both to a code. Where the definition belongs to
// the class of an ensemble's list, the direct entry alone decides; other cases scan the
// descriptors and take the first with that code.
int ZBgetPropertyAccess(PropArg prop, zkit_control *ctl, ErrorFuncP ef, PropAccessP pac) {
    ZBinitPac(pac, ef);
    if (!ctl || !ctl->propdesc || !pac) return 0;
    PropCode code;
    if (zbp::is_code(prop)) {
        code = static_cast<PropCode>(prop);
    } else {
        PropDefinitionP d = ZBgetPropDefinition(prop, 0);
        if (!d) return 0;
        code = d->pid;
    }
    zkit_ens *ens = lookup_owner(ctl);
    PropDefinitionP cd = ens ? ZBgetPropDefinition(code, 0) : nullptr;
    if (cd && code < static_cast<PropCode>(globcontrol.plookuplimit) &&
        static_cast<int>(cd->pobjclass) == ctl->typedata->pobjclass) {
        int e = lookup_entry(ens, code);
        return e > 0 ? ZBfillPropAccessStructure(ctl, e - 1, pac) : 0;
    }
    int n = slots_of(ctl);
    for (int i = 0; i < n; ++i)
        if (ctl->propdesc[i].ps && ctl->propdesc[i].ps->pid == code) return ZBfillPropAccessStructure(ctl, i, pac);
    return 0;
}

}  // extern "C"
