// Stand-ins for the native binary connectivity and property readers (they go
// when the binary formats land).  They round-trip what the swap store needs:
// atoms, bonds with their atoms, and the values of the slot types the
// remote-transfer slot writer sends (integers, 64-bit integers, doubles and
// texts as they are, every other type in its value codec).
//
// The remote-transfer property data names slots by number only, so the
// connectivity carries a slot directory: for each list the transfer writer
// visits, in its order, the class and the definitions of the slots it will
// send.  The directory read with the connectivity waits, per thread and
// object, for the property reader that follows.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/zkit_standin_i41.h"
#include "properties/zkit_pstatus_int.h"
#include "properties/zkit_xdr_int.h"

namespace {

constexpr int kNotImplemented = 24;
constexpr uint32_t kMaxObjects = 1u << 24;

struct SlotEntry {
    int32_t cls;       /* object class of the list */
    std::string name;  /* the definition's name */
};

thread_local std::map<void *, std::vector<SlotEntry>> pending;

// The slots the transfer writer sends of a list, as it chooses them.
bool sent(const zkit_propdesc &d) {
    return d.ps && d.status.valid && d.status.rpcwrite == 1 && !d.status.nthofset;
}

bool write_list_directory(ZBXdr *x, zkit_control *list) {
    if (!list || !list->status.setup || !list->propdesc) return true;
    int32_t cls = zb10::class_code(list);
    uint32_t n = 0;
    for (int i = 0; i < zb10::nslots(list); i++)
        if (sent(list->propdesc[i])) n++;
    if (!zbxdr::i32(x, &cls) || !zbxdr::u32(x, &n)) return false;
    for (int i = 0; i < zb10::nslots(list); i++) {
        if (!sent(list->propdesc[i])) continue;
        char *name = list->propdesc[i].ps->author.itemname;
        if (!zbxdr::plain_text(x, &name)) return false;
    }
    return true;
}

bool read_directory(ZBXdr *x, void *object) {
    uint32_t nlists = 0;
    if (!zbxdr::u32(x, &nlists) || nlists > 4096) return false;
    std::vector<SlotEntry> entries;
    for (uint32_t l = 0; l < nlists; l++) {
        int32_t cls = 0;
        uint32_t n = 0;
        if (!zbxdr::i32(x, &cls) || !zbxdr::u32(x, &n) || n > 65535) return false;
        for (uint32_t i = 0; i < n; i++) {
            char *name = nullptr;
            if (!zbxdr::plain_text(x, &name)) return false;
            entries.push_back({cls, name ? name : ""});
            ZBfree(name);
        }
    }
    pending[object] = std::move(entries);
    return true;
}

bool is_text_type(int t) { return t == P_STRING || t == P_URL || t == P_XMLSTRING; }

// A value the slot writer sent in its type's codec, decoded in the pool
// under the slot's definition.
bool read_coded(ZBXdr *x, int type, PropValue *cell, PropDefinitionP ps, ContextP pool) {
    ZBPvXdrFunc codec = type >= 0 && type < ZB_MAX_VALUE_TYPES ? pvtab[type].xdr : nullptr;
    if (!codec) return false;
    ZBXdrValueState state = {ps, pool, ZB_XDR_VERSION};
    caddr_t saved = x->x_public;
    x->x_public = reinterpret_cast<caddr_t>(&state);
    PropValue v = pv_null;
    bool ok = codec(x, &v, nullptr) != 0;
    if (ok && !cell) {
        x->x_op = XDR_FREE;
        codec(x, &v, nullptr);
        x->x_op = XDR_DECODE;
    }
    x->x_public = saved;
    if (!ok || !cell) return ok;
    ZBfreePropValue(cell, ps->pvtype, pool, nullptr);
    *cell = v;
    return true;
}

// One value as the slot writer sent it, into cell (or dropped when cell is
// NULL).
bool read_value(ZBXdr *x, int type, PropValue *cell, PropDefinitionP ps, ContextP pool) {
    PropValue v = pv_null;
    bool ok;
    switch (type) {
        case P_BOOL: case P_BYTE: case P_SHORT: case P_INT: ok = xdr_int32_t(x, &v.l); break;
        case P_INT64: case P_UINT64: case P_BIT: ok = xdr_int64_t(x, &v.ll); break;
        case P_FLOAT: case P_DOUBLE: case P_UNKNOWN: ok = xdr_double(x, &v.d); break;
        default: {
            if (!is_text_type(type)) return read_coded(x, type, cell, ps, pool);
            char *s = nullptr;
            if (!zbxdr::text(x, &s)) return false;
            if (cell) {
                ZBfreePropValue(cell, ps->pvtype, pool, nullptr);
                *cell = pv_null;
                ok = !s || ZBsetString(&cell->S, s, 0, pool);
            } else {
                ok = true;
            }
            ZBfree(s);
            return ok;
        }
    }
    if (ok && cell) {
        ZBfreePropValue(cell, ps->pvtype, pool, nullptr);
        *cell = v;
    }
    return ok;
}

}  // namespace

int zb_write_slot_directory(void *xdrs, zkit_control *list) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x) return 0;
    uint32_t one = list && list->status.setup && list->propdesc ? 1 : 0;
    return zbxdr::u32(x, &one) && (!one || write_list_directory(x, list)) ? 1 : 0;
}

int zb_read_slot_directory(void *xdrs, zkit_majorobj *major) {
    ZBXdr *x = zb_xdr(xdrs);
    return x && major && read_directory(x, major) ? 1 : 0;
}

extern "C" {

int ZBwriteBinConnectivity(void *xdrs, zkit_ens *ens) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x || !ens) return 0;
    uint32_t na = ens->a.n, nb = ens->b.n;
    if (!zbxdr::u32(x, &na)) return 0;
    long i = 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) a->scratch.l = i++;
    if (!zbxdr::u32(x, &nb)) return 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        uint32_t n = b->nbatoms;
        if (!zbxdr::u32(x, &n)) return 0;
        for (uint32_t k = 0; k < n; k++) {
            uint32_t idx = b->atoms[k] ? static_cast<uint32_t>(b->atoms[k]->scratch.l) : 0;
            if (!zbxdr::u32(x, &idx)) return 0;
        }
    }
    // The directory, over the lists in the transfer writer's order.
    zkit_control *lists[5] = {&ens->e, &ens->m, &ens->a, &ens->b, &ens->r};
    std::vector<zkit_control *> order(lists, lists + 5);
    for (int q = 0; q < ens->nauxctl; q++)
        if (ens->auxctl && ens->auxctl[q]) order.push_back(ens->auxctl[q]);
    uint32_t nlists = 0;
    for (zkit_control *l : order)
        if (l->status.setup && l->propdesc) nlists++;
    if (!zbxdr::u32(x, &nlists)) return 0;
    for (zkit_control *l : order)
        if (!write_list_directory(x, l)) return 0;
    return 1;
}

int ZBreadBinConnectivity(void *xdrs, zkit_ens *ens, ErrorFuncP ef) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x || !ens) return 0;
    uint32_t na = 0, nb = 0;
    if (!zbxdr::u32(x, &na) || na > kMaxObjects) return 0;
    std::vector<zkit_atom *> atoms(na);
    for (uint32_t i = 0; i < na; i++) {
        auto *a = reinterpret_cast<zkit_atom *>(ZBcreateAtom(0, ens->context, ef));
        if (!a || !ZBlinkAtom(a, ens, 0, 1, ef)) return 0;
        atoms[i] = a;
    }
    if (!zbxdr::u32(x, &nb) || nb > kMaxObjects) return 0;
    for (uint32_t i = 0; i < nb; i++) {
        uint32_t n = 0;
        if (!zbxdr::u32(x, &n) || n == 0 || n > 64) return 0;
        std::vector<zkit_atom *> ba(n);
        std::vector<uint32_t> at(n);
        for (uint32_t k = 0; k < n; k++) {
            if (!zbxdr::u32(x, &at[k]) || at[k] >= na) return 0;
            ba[k] = atoms[at[k]];
        }
        zkit_bond *b = ZBlinkBond(ens, nullptr, static_cast<int>(n), ba.data(), nullptr, ef);
        if (!b) return 0;
        // Linking may have moved atom records.
        for (uint32_t k = 0; k < n && k < b->nbatoms; k++) atoms[at[k]] = b->atoms[k];
    }
    // The atom and bond lists are complete again.
    ens->a.status.setup = 1;
    ens->b.status.setup = 1;
    return read_directory(x, ens) ? 1 : 0;
}

int ZBreadBinProps(void *xdrs, void *object, int, int, void *, ContextP pool, ErrorFuncP ef) {
    ZBXdr *x = zb_xdr(xdrs);
    auto *major = static_cast<zkit_majorobj *>(object);
    if (!x || !major) return 0;
    auto it = pending.find(object);
    if (it == pending.end()) return ZBerror(ef, kNotImplemented);
    std::vector<SlotEntry> entries = std::move(it->second);
    pending.erase(it);
    for (const SlotEntry &e : entries) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(e.name.c_str()), 2);
        int32_t slot = 0, width = 0;
        uint32_t n = 0;
        if (!ps || !zbxdr::i32(x, &slot) || !zbxdr::i32(x, &width) || !zbxdr::u32(x, &n) ||
            width < 1 || width > 2 || n > kMaxObjects)
            return 0;
        // Values of the derived sets (molecules, rings ...) are not kept: the
        // sets are rebuilt on demand.
        PropAccess pac;
        ZBinitPac(&pac, ef);
        const bool keep = e.cls == P_ENS || e.cls == P_ATOM || e.cls == P_BOND ||
                          e.cls == P_REACTION || e.cls == P_DATASET;
        if (keep && (!ZBattachPropPS(ps, major, 0, ef, &pac) || zb10::class_code(pac.ctl) != e.cls))
            return 0;
        std::vector<zkit_chemobj *> holders;
        if (keep) zb10::for_each_holder(pac.ctl, [&](zkit_chemobj *o) { holders.push_back(o); });
        if (keep && holders.size() != n) return 0;
        for (zkit_chemobj *o : holders)
            if (o->pvslot_alloc < pac.slot + width &&
                !ZBenlargePropColumn(o, pac.ctl, pac.slot + width, ef))
                return 0;
        for (uint32_t i = 0; i < n; i++)
            for (int k = 0; k < width; k++) {
                PropValue *cell = keep ? zb10::cell(holders[i], pac.slot + k) : nullptr;
                if (!read_value(x, ps->pvtype, cell, ps, pool)) return 0;
            }
        if (keep) ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, 0);
    }
    return 1;
}

}  // extern "C"
