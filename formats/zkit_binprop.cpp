// Property slots on XDR streams: the slot status word, the value type code,
// slot metadata, single values, and the two property sections of a binary
// ensemble, reaction or dataset record.
//
// Reading resolves each stored name to a definition (qualified names,
// older names and synthetic definitions), decodes values always with the
// type they were written in and casts them to the definition's type, and
// checks every count before it allocates.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/zkit_xdr_opaque_int.h"
#include "zkit_filefmt.h"
#include "zkit_mol.h"
#include "zkit_valuexdr.h"
#include "io/zkit_file_int.h"
#include "properties/zkit_pstatus_int.h"
#include "properties/zkit_xdr_int.h"
#include "types/zkit_types_internal.h"
#include "types/zkit_xdr_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceBinio = 0x8;
constexpr int kUnknownProp = 44;
constexpr int kWriteError = 74;
constexpr int kNoOperation = 75;
constexpr int kNoFilterBits = 170;
constexpr int kReadValue = 217;
constexpr int kReadName = 326;
// Longest stored property name in characters. The slot writer refuses a longer qualified name, and
// the slot reader sizes its buffer as this plus one, so both directions must keep the same limit.
constexpr uint32_t kMaxName = 69;
constexpr uint32_t kMaxTypeName = 79;
// Largest number of dimensions for which bounds are carried. The encoder refuses more, and the
// decoder tests the stored count against it before allocating, so one array takes at most 10
// doubles.
constexpr u_int kMaxBounds = 10;
constexpr int kFormalCharge = 47;
constexpr int kHistory = 3;
constexpr uint32_t kSyntheticFlag = 0x40;
constexpr uint32_t kNoMinMaxFlag = 0x1000;
// Bit in a definition's pstatus that, together with a registered value type, puts the property
// into section 1.
constexpr uint32_t kSection1Status = 0x2;

const char *type_name(int t) {
    zkit_valuetypedesc *r = zb_pvrow(t);
    return r && r->pvtypename ? r->pvtypename : "";
}

// Name for messages: the type's author itemname if it has one, else the name used on the stream.
const char *display_name(int t) {
    zkit_valuetypedesc *r = zb_pvrow(t);
    return r && r->author.itemname ? r->author.itemname : type_name(t);
}

// True when the type has a table row that is not marked PVT_FREE. This says nothing about a codec:
// a type can be registered and still have no XDR function.
bool registered(int t) {
    zkit_valuetypedesc *r = zb_pvrow(t);
    return r && r->inuse != PVT_FREE;
}

// Lists whose slot carries one entry, for the major object itself.
bool single_entry(const zkit_control *l) {
    // A missing list or missing type data counts as single, so for_each_member then visits at most
    // the first entry.
    if (!l || !l->typedata) return true;
    return l->typedata->pobjclass == P_ENS || l->typedata->pobjclass == P_DATASET ||
           l->typedata->pobjclass == P_REACTION || (l->typedata->flags & OBJCLASS_PRESET);
}

// Unlike single_entry, this leaves out ensembles and is false for a list without type data. The
// reader uses it to choose the flag rules for a row.
bool major_list(const zkit_control *l) {
    return l && l->typedata &&
           (l->typedata->pobjclass == P_DATASET || l->typedata->pobjclass == P_REACTION ||
            (l->typedata->flags & OBJCLASS_PRESET));
}

// Visits the objects whose cells belong to a list. No member count is stored with a slot, so
// writer and reader both walk through this function: a change to the order or the selection here
// shifts every later byte of the stream.
template <class F>
void for_each_member(zkit_control *l, F f) {
    // A dataset's member list chains its members; its cells are the
    // dataset's own.
    if (l && l->typedata && l->typedata->pobjclass == P_DATASET) {
        if (l->father) f(reinterpret_cast<zkit_chemobj *>(l->father));
        return;
    }
    if (single_entry(l)) {
        if (l->first) f(l->first);
        return;
    }
    for (zkit_chemobj *o = l->first; o; o = o->next) f(o);
}

// A terminator or end marker: a one-character string.
bool put_marker(XDR *x, char c) {
    char buf[2] = {c, 0};
    char *p = buf;
    return zbxdr::string(x, &p, 1);
}

// Sections 1 and 2 split the slots between them: a slot goes to 1 if its definition has the status
// bit and a registered type, and to 2 otherwise. A section number other than 1 or 2 selects every
// slot. The definition pointer must not be null here.
bool in_section(const zkit_propdesc &d, int section) {
    if (section != 1 && section != 2) return true;
    const bool first = (d.ps->pstatus & kSection1Status) && registered(d.ps->pvtype);
    return section == 1 ? first : !first;
}

// Whether a value of type t decodes without a decoding state.
void free_cell(PropValue *cell, int type, ContextP pool) {
    // Releases the content only if the type has a freevalue function, and resets the cell to
    // pv_null in either case, so no stale pointer stays behind when a new value is stored.
    zkit_valuetypedesc *r = zb_pvrow(type);
    if (r && r->freevalue) ZBfreePropValue(cell, static_cast<PropValueType>(type), pool, nullptr);
    *cell = pv_null;
}

struct FileRef {
    long record = 0;
};

}  // namespace

extern "C" {

// Carries the slot status word with its bits rearranged. The table index is the memory bit and the
// entry is the wire bit: memory bits 0 and 2 (0x5) become wire bits 31 and 29 (0xA0000000). Memory
// bits 10 and 20 to 27 have no wire place, so they are lost on encoding and read back as zero.
int xdr_status(struct __rpc_xdr *xdrs, uint32_t *status) {
    XDR *x = xdrs;
    if (!x || !status) return 0;
    if (x->x_op == XDR_FREE) return 1;
    // Memory bit -> wire bit; the bits not listed are not carried.
    static const signed char kMap[32] = {31, 30, 29, 28, 27, 26, 25, 22, 23, 24, -1,
                                         18, 19, 20, 17, 12, 13, 14, 15, 16, -1, -1,
                                         -1, -1, -1, -1, -1, -1, 3,  2,  1,  0};
    uint32_t wire = 0;
    if (x->x_op == XDR_ENCODE)
        for (int b = 0; b < 32; b++)
            if (kMap[b] >= 0 && (*status >> b & 1u)) wire |= 1u << kMap[b];
    if (!zbxdrv::u32(x, &wire)) return 0;
    // Decoding walks the same table backwards and ignores wire bits that no entry names. The
    // caller's word is assigned only after the read has succeeded.
    if (x->x_op == XDR_DECODE) {
        uint32_t mem = 0;
        for (int b = 0; b < 32; b++)
            if (kMap[b] >= 0 && (wire >> kMap[b] & 1u)) mem |= 1u << b;
        *status = mem;
    }
    return 1;
}

// Stores a value type by name rather than by number, so the number is looked up again on reading.
// The value -1 stands for no type and has its own form on the stream.
int xdr_pvtype(struct __rpc_xdr *xdrs, int *type) {
    XDR *x = xdrs;
    if (!x || !type) return 0;
    if (x->x_op == XDR_FREE) return 1;
    if (x->x_op == XDR_ENCODE) {
        char *name = const_cast<char *>(*type == -1 ? "" : type_name(*type));
        // A type without a name cannot be written: its empty name would be read back as -1.
        if (*type != -1 && !*name) return 0;
        return zbxdr::string(x, &name, kMaxTypeName);
    }
    char buf[kMaxTypeName + 1];
    char *name = buf;
    if (!zbxdr::string(x, &name, kMaxTypeName)) return 0;
    if (!buf[0]) {
        *type = -1;
        return 1;
    }
    // An unknown type name fails the read and leaves the caller's type unchanged.
    int t = ZBdecodeValueType(buf, 0);
    if (t < 0) return 0;
    *type = t;
    return 1;
}

// Encodes, decodes or frees slot metadata, depending on the stream's operation. Encoding uses the
// mask layout whatever version is passed; decoding takes that layout from version 14 on and a
// level count before it. Only decoding and freeing use the pool.
int xdr_propmetadata(struct __rpc_xdr *xdrs, PropMetadata *md, int version, ContextP pool) {
    XDR *x = xdrs;
    if (!x || !md) return 0;
    if (x->x_op == XDR_FREE) {
        ZBfreePropMetadata(md, pool);
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        const Dimensionality *dim = md->dim;
        // Bounds are written only if both arrays exist; a lone low or high array is left out.
        const bool bounds = dim && dim->lowbounds && dim->highbounds;
        if (bounds && dim->ndim > kMaxBounds) return 0;
        // Each mask bit announces one field that follows, in bit order. Parameters, flags and a
        // dimension without bounds give 1 + 8 + 16 = 25. Bit 32 implies bit 16, because bounds can
        // only come from a dimension block.
        uint32_t mask = (md->parameters && *md->parameters ? 1u : 0) |
                        (md->info && *md->info ? 2u : 0) | (md->comments && *md->comments ? 4u : 0) |
                        (md->flags ? 8u : 0) | (dim ? 16u : 0) | (bounds ? 32u : 0);
        if (!zbxdrv::u32(x, &mask)) return 0;
        if ((mask & 1) && !xdr_context_zstring(x, &md->parameters, nullptr)) return 0;
        if ((mask & 2) && !xdr_context_zstring(x, &md->info, nullptr)) return 0;
        if ((mask & 4) && !xdr_context_zstring(x, &md->comments, nullptr)) return 0;
        uint32_t flags = static_cast<uint32_t>(md->flags);
        if ((mask & 8) && !zbxdrv::u32(x, &flags)) return 0;
        if (mask & 16) {
            u_int ndim = dim->ndim;
            char *unit = dim->unit;
            if (!xdr_u_int(x, &ndim) || !xdr_context_zstring(x, &unit, nullptr)) return 0;
        }
        // The low bounds go first, then the high bounds, each with its own count. The decoder
        // demands that both counts equal ndim.
        if (mask & 32)
            for (double *arr : {dim->lowbounds, dim->highbounds}) {
                u_int n = dim->ndim;
                if (!xdr_u_int(x, &n)) return 0;
                for (u_int i = 0; i < n; i++)
                    if (!xdr_double(x, &arr[i])) return 0;
            }
        return 1;
    }
    // Decoding replaces what the slot held.
    ZBfreePropMetadata(md, pool);
    // Fields the stream does not mention keep this initial state, so nothing of the earlier
    // metadata shows through.
    ZBinitPropMetadata(md);
    auto text = [&](char **s) { return xdr_context_zstring(x, s, pool) != 0; };
    // Reads past a string that has no field in the metadata. It must still be consumed to keep the
    // stream position right; it is read without a pool and therefore released with ZBfree.
    auto dropped_text = [&]() {
        char *s = nullptr;
        bool ok = xdr_context_zstring(x, &s, nullptr) != 0;
        ZBfree(s);
        return ok;
    };
    // The block is hooked into the metadata before it is filled, so after a failed read it is
    // still reachable when the metadata is freed.
    auto new_dim = [&]() -> Dimensionality * {
        auto *d = static_cast<Dimensionality *>(ZBcontextCalloc(sizeof(Dimensionality), pool));
        md->dim = d;
        return d;
    };
    auto read_bounds = [&](Dimensionality *d) {
        for (double **arr : {&d->lowbounds, &d->highbounds}) {
            u_int n = 0;
            // The count is checked against the limit and against ndim before memory is requested.
            // A count of zero passes when ndim is zero too, and leaves the array pointer null.
            if (!xdr_u_int(x, &n) || n > kMaxBounds || n != d->ndim) return false;
            if (!n) continue;
            *arr = static_cast<double *>(ZBcontextCalloc(n * sizeof(double), pool));
            if (!*arr) return false;
            for (u_int i = 0; i < n; i++)
                if (!xdr_double(x, &(*arr)[i])) return false;
        }
        return true;
    };
    uint32_t flags = 0;
    // In the mask layout the tests must follow the encoder's order, since nothing on the stream
    // separates the fields.
    if (version >= 14) {
        uint32_t mask = 0;
        if (!zbxdrv::u32(x, &mask)) return 0;
        if ((mask & 1) && !text(&md->parameters)) return 0;
        if ((mask & 2) && !text(&md->info)) return 0;
        if ((mask & 4) && !text(&md->comments)) return 0;
        if ((mask & 8)) {
            if (!zbxdrv::u32(x, &flags)) return 0;
            md->flags = flags;
        }
        if (mask & 16) {
            Dimensionality *d = new_dim();
            if (!d || !xdr_u_int(x, &d->ndim) || !text(&d->unit)) return 0;
            if ((mask & 32) && !read_bounds(d)) return 0;
        }
        return 1;
    }
    // Before version 14 the number is a level, and each level adds to the one below: 0 holds
    // nothing, 1 a time, 2 the texts, a second time and flags, 3 the dimension, 4 the bounds. A
    // level of 3 thus reads everything except bounds. Both times are consumed but not kept.
    int32_t n = 0;
    time_t t = 0;
    if (!zbxdrv::i32(x, &n)) return 0;
    if (n != 0 && !xdr_time_t(x, &t)) return 0;
    if (n >= 2) {
        if (!text(&md->parameters) || !text(&md->info) || !dropped_text() || !dropped_text() ||
            !text(&md->comments) || !xdr_time_t(x, &t) || !zbxdrv::u32(x, &flags))
            return 0;
        md->flags = flags;
    }
    if (n >= 3) {
        Dimensionality *d = new_dim();
        if (!d || !xdr_u_int(x, &d->ndim) || !text(&d->unit)) return 0;
        if (n >= 4 && !read_bounds(d)) return 0;
    }
    return 1;
}

// Writes one bare value: neither type nor length is added here, so the caller must have put the
// type on the stream earlier.
int ZBwriteBinPropValue(struct __rpc_xdr *xdrs, PropValueP value, int type, ErrorFuncP ef) {
    XDR *x = xdrs;
    if (!x || !value) return 0;
    ZBPvXdrFunc codec = zbxdrv::codec(type);
    if (!codec) return ZBerror(ef, kNoOperation, "ZBwriteBinPropValue", type);
    if (!codec(x, value, nullptr)) return ZBerror(ef, kWriteError, 0L);
    return 1;
}

// Reads one value in the type it was stored in, without casting. On failure the cell is pv_null,
// so the caller has nothing to release.
int ZBreadBinPropValue(struct __rpc_xdr *xdrs, PropValueP value, PropDefinitionP ps, int type,
                       int nofree, int version, ContextP pool, ErrorFuncP ef) {
    XDR *x = xdrs;
    if (!x || !value || type == -1) return 0;
    ZBPvXdrFunc codec = zbxdrv::codec(type);
    if (!codec) return ZBerror(ef, kNoOperation, "ZBreadBinPropValue", type);
    // A cell that is not byte for byte pv_null is taken to hold a value. It is freed first unless
    // nofree is set, in which case it is simply overwritten and its content must belong to someone
    // else.
    if (std::memcmp(value, &pv_null, sizeof(PropValue)) != 0) {
        if (!nofree) ZBfreePropValue(value, static_cast<PropValueType>(type), pool, ef);
        *value = pv_null;
    }
    // The codec gets the definition, pool and version through the stream's x_public. The state
    // lives on this stack frame, so the earlier pointer must be put back before returning, on
    // failure as well.
    ZBXdrValueState state = {ps, pool, version};
    caddr_t saved = x->x_public;
    x->x_public = reinterpret_cast<caddr_t>(&state);
    const int ok = codec(x, value, nullptr);
    x->x_public = saved;
    if (!ok) {
        // What a failed codec left behind goes.
        XDR f = *x;
        // The cleanup runs on a copy of the stream, so the original keeps its operation. The copy
        // needs the decoding state set again because x_public has already been restored.
        f.x_op = XDR_FREE;
        f.x_public = reinterpret_cast<caddr_t>(&state);
        codec(&f, value, nullptr);
        *value = pv_null;
        return ZBerror(ef, kReadValue, type, display_name(type));
    }
    return 1;
}

// Writes one slot as name, type, width, status, optional minimum, maximum and four counts,
// metadata, then one flag byte per member with its values. ZBreadBinPropSlot reads in exactly this
// order. A slot that is passed over also returns 1, with nothing written.
int ZBwriteBinChemobjListSlot(struct __rpc_xdr *xdrs, zkit_control *list, int slot, int force,
                              ContextP, ErrorFuncP ef) {
    XDR *x = xdrs;
    if (!x || !list || !list->propdesc || slot < 0 ||
        slot >= static_cast<int>(list->status.pvslot_alloc))
        return 0;
    zkit_propdesc &d = list->propdesc[slot];
    // A nonzero nthofset marks a further column of a wider property. Its values go out with the
    // first column, so it is not written as a slot of its own, even with force.
    PropDefinitionP ps = d.ps;
    if (!list->status.setup || !ps || !ps->pvalid || d.status.nthofset ||
        (!force && !d.status.filewrite))
        return 1;
    char qname[ZB_QUALIFIED_NAME_SIZE];
    if (!ZBgetQualifiedName(qname, &ps->author)) return 1;
    if (std::strlen(qname) > kMaxName) return ZBerror(ef, kWriteError, 0L);
    int width = ps->pslotwidth > 0 ? ps->pslotwidth : 1;
    // If the columns would run past the allocated slots, only the first one is written, and the
    // stored width says 1 to match.
    if (slot + width > static_cast<int>(list->status.pvslot_alloc)) width = 1;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    pac.ctl = list;
    pac.slot = slot;
    pac.ps = ps;
    // The member flags decide below which values are written, so the non-default and non-magic
    // bits must be current before the first byte goes out. An error here leaves the stream
    // untouched.
    if (!(d.status.nondefvalid && d.status.nonmagicvalid) && !ZBpacGetMagicBits(&pac)) {
        ZBtrace(kTraceBinio, 0, "failed to get magic for %s (%s)", ps->author.itemname, qname);
        return ZBerror(ef, kNoFilterBits, ps->author.itemname);
    }
    ZBtrace(kTraceBinio, 0, "writing prop `%s' (%d) -> %s", ps->author.itemname,
            static_cast<int>(ps->pid), qname);
    char *name = qname;
    int type = ps->pvtype;
    int32_t w = width;
    uint32_t status = 0;
    static_assert(sizeof(d.status) == sizeof(uint32_t), "the slot status is one word");
    // The status is copied as a whole word because xdr_status works on bit positions, not on named
    // fields.
    std::memcpy(&status, &d.status, sizeof status);
    if (!zbxdr::string(x, &name, kMaxName) || !xdr_pvtype(x, &type) || !zbxdrv::i32(x, &w) ||
        !xdr_status(x, &status))
        return 0;
    // The key value is never written: the status word does not carry its
    // bit, so no reader could find where it ends.
    if (d.status.minvalid && !ZBwriteBinPropValue(x, &d.minv, type, ef)) return 0;
    if (d.status.maxvalid && !ZBwriteBinPropValue(x, &d.maxv, type, ef)) return 0;
    if (d.status.scopevalid) {
        uint32_t c[4] = {static_cast<uint32_t>(d.nok), static_cast<uint32_t>(d.nnondefault),
                         static_cast<uint32_t>(d.nnonmagic), static_cast<uint32_t>(d.nxfilter)};
        for (uint32_t &v : c)
            if (!zbxdrv::u32(x, &v)) return 0;
    }
    if (!xdr_propmetadata(x, &d.metadata, ZB_XDR_VERSION, nullptr)) return 0;
    bool ok = true;
    for_each_member(list, [&](zkit_chemobj *o) {
        if (!ok) return;
        // A member whose row is too short for this slot still writes a flag byte of 0. The reader
        // expects one byte from every member.
        u_char f = o->ok && slot < o->pvslot_alloc ? o->ok[slot] : 0;
        if (!xdr_u_char(x, &f)) {
            ok = false;
            return;
        }
        // Values follow only when bits 1, 2 and 4 are all set. A member with flags 1 (default
        // value) or 3 (magic value) costs one byte, and the reader fills its cells from the
        // definition.
        if ((f & 7) != 7) return;
        for (int k = 0; k < width && ok; k++) {
            // A column missing from the row is written as pv_null, so that exactly width values
            // follow the flag byte.
            PropValue *v = slot + k < o->pvslot_alloc ? &o->pval[slot + k] : nullptr;
            PropValue none = pv_null;
            ok = ZBwriteBinPropValue(x, v ? v : &none, type, ef) != 0;
        }
    });
    return ok ? 1 : 0;
}

// A list without property descriptors has nothing to write and counts as success. The first slot
// that fails ends the loop, leaving the earlier slots on the stream.
int ZBwriteBinChemobjList(struct __rpc_xdr *xdrs, zkit_control *list, int section, int force,
                          ErrorFuncP ef) {
    if (!xdrs) return 0;
    if (!list || !list->propdesc) return 1;
    for (int s = 0; s < static_cast<int>(list->status.pvslot_alloc); s++) {
        const zkit_propdesc &d = list->propdesc[s];
        if (!d.ps || !in_section(d, section)) continue;
        if (!ZBwriteBinChemobjListSlot(xdrs, list, s, force, nullptr, ef)) return 0;
    }
    return 1;
}

int ZBwriteBinProperties(struct __rpc_xdr *xdrs, zkit_ens *ens, int section, int force,
                         ErrorFuncP ef) {
    XDR *x = xdrs;
    if (!x || !ens) return 0;
    // The five built-in lists go first, then the auxiliary ones. Lists that are not set up are
    // passed over.
    zkit_control *fixed[] = {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r};
    for (zkit_control *l : fixed)
        if (l->status.setup && !ZBwriteBinChemobjList(x, l, section, force, ef)) return 0;
    for (int q = 0; ens->auxctl && q < ens->nauxctl; q++) {
        zkit_control *l = ens->auxctl[q];
        if (l && l->status.setup && !ZBwriteBinChemobjList(x, l, section, force, ef)) return 0;
    }
    // The marker stands where the next slot name would be. The reader turns \x01 into -2, the end
    // of the basic section, and \x02 into -1, the end of the data.
    return put_marker(x, section == 1 ? '\x01' : '\x02') ? 1 : 0;
}

}  // extern "C"

namespace {

PropDefinitionP lookup(const char *name) { return ZBgetPropDefinition(ZBPROP(name), 0x2); }

// True if the definition's whole item name begins the stored name, so a stored name with a tail
// still matches. A definition without an item name does not match.
bool prefix_of(const PropDefinitionP ps, const char *stored) {
    const char *n = ps->author.itemname;
    return n && std::strncmp(n, stored, std::strlen(n)) == 0;
}

// The definition a stored name stands for, or nullptr when it is unknown.
PropDefinitionP resolve(std::string &name, int version) {
    // The name is rewritten in the caller's string, so later messages show the new form:
    // "A_SEARCHINFO" becomes "A_QUERY", and anything after the first 12 characters is dropped.
    if (name.size() >= 12 && name.compare(1, 11, "_SEARCHINFO") == 0) name = name.substr(0, 1) + "_QUERY";
    PropDefinitionP ps = lookup(name.c_str());
    if (!ps || !prefix_of(ps, name.c_str())) {
        // Second attempt with the part before a '#': "A_X#2" is looked up as "A_X". The string is
        // cut only if that succeeds. Without a '#' the full name is looked up again, and this time
        // a result is accepted without the prefix test.
        size_t hash = name.find('#');
        ps = lookup(hash == std::string::npos ? name.c_str() : name.substr(0, hash).c_str());
        if (hash != std::string::npos && ps) name.resize(hash);
    }
    // Last attempt, from version 18 on: the part after the two-character prefix is put between
    // stars, so "A_FOO" becomes "A_*FOO*", the shape synthetic_name recognises.
    if (!ps && version >= 18 && name.size() >= 2) {
        std::string synth = name.substr(0, 2) + "*" + name.substr(2) + "*";
        ZBtrace(kTraceBinio, 0, "try property replacement with synthetic name %s", synth.c_str());
        ps = lookup(synth.c_str());
    }
    if (!ps) return nullptr;
    // Older streams hold this property in another form, so a separate definition reads it. The
    // result is null if that definition is not loaded, and the slot is then reported as unknown.
    if (ps->pid == kHistory && version < 15) return lookup("E_HISTORY_OLD");
    // Colours were text before version 17: read through the old definitions
    // (from definition files) and converted once the slot is read.
    if (version < 17 && (ps == lookup("A_COLOR") || ps == lookup("B_COLOR")))
        return lookup(ps->pobjclass == P_ATOM ? "A_COLOR_OLD" : "B_COLOR_OLD");
    return ps;
}

// After an old colour slot: the values go into the current colour
// property, cast from text, and the old property leaves the object.
int convert_old_colors(zkit_majorobj *major, PropDefinitionP old, ContextP pool, ErrorFuncP ef) {
    const bool atoms = std::strcmp(old->author.itemname, "A_COLOR_OLD") == 0;
    PropDefinitionP now = lookup(atoms ? "A_COLOR" : "B_COLOR");
    if (!now) return 0;
    PropAccess from, to;
    ZBinitPac(&from, ef);
    ZBinitPac(&to, ef);
    if (!ZBattachPropPS(old, major, 0, ef, &from) || !from.ctl || from.slot < 0) return 0;
    if (!ZBattachPropPS(now, major, 0, ef, &to) || !to.ctl || to.slot < 0) return 0;
    const int ftype = old->pvtype, ttype = now->pvtype;
    const int fslot = from.slot, tslot = to.slot;
    bool ok = true;
    for_each_member(to.ctl, [&](zkit_chemobj *o) {
        if (!ok) return;
        // The member's row may end before the new slot; it must be enlarged before the cell is
        // touched.
        if (o->pvslot_alloc <= tslot && !ZBenlargePropColumn(o, to.ctl, tslot + 1, ef)) {
            ok = false;
            return;
        }
        // Members without a valid old value are left as they are.
        if (o->pvslot_alloc <= fslot || !(o->ok[fslot] & 1)) return;
        PropValue out = pv_null;
        if (!ZBcastPropValue(&o->pval[fslot], ftype, old, ttype, pool, ef, &out)) {
            ok = false;
            return;
        }
        // The old content of the target cell is released only after the cast has succeeded, so a
        // failed cast leaves it intact.
        free_cell(&o->pval[tslot], ttype, pool);
        o->pval[tslot] = out;
        o->ok[tslot] = o->ok[fslot];
    });
    if (!ok) return 0;
    // The new slot takes over the old one's status. This and the copying above must come before
    // the purge, which removes the old property from the object.
    to.ctl->propdesc[tslot].status = from.ctl->propdesc[fslot].status;
    to.ctl->propdesc[tslot].status.nthofset = 0;
    return ZBpurgePropertyPS(major, old, 0, ef) ? 1 : 0;
}

bool synthetic_name(const char *n) {
    size_t len = n ? std::strlen(n) : 0;
    // The shortest match is "A_**". With the length limit at 3, the single star of "A_*" would
    // count as both the opening and the closing one.
    return len >= 4 && n[2] == '*' && n[len - 1] == '*';
}

}  // namespace

extern "C" {

// Reads one slot and attaches it to the object. Returns 1 for a slot, -1 at the end of the data,
// -2 at the end of the basic section and 0 on failure. After 0 the stream may stand in the middle
// of a slot, so reading cannot simply go on.
int ZBreadBinPropSlot(struct __rpc_xdr *xdrs, zkit_majorobj *major, int version, void *fileinfo,
                      ContextP pool, ErrorFuncP ef) try {
    XDR *x = xdrs;
    if (!x || !major) return 0;
    auto *fi = static_cast<zkit_fileinfo *>(fileinfo);
    const long record = fi ? static_cast<long>(fi->status.rc) : 0;
    char buf[kMaxName + 1];
    char *pname = buf;
    if (!zbxdr::string(x, &pname, kMaxName)) {
        ZBtrace(kTraceBinio, 0, "failed to read property name string");
        return ZBerror(ef, kReadName, record);
    }
    if (buf[0] == 0 || buf[0] == 2) {
        ZBtrace(kTraceBinio, 0, "end of property data section with code %d", buf[0]);
        return -1;
    }
    if (buf[0] == 1) {
        ZBtrace(kTraceBinio, 0, "end of basic property section");
        return -2;
    }
    ZBtrace(kTraceBinio, 0, "begin to read property `%s'", buf);
    std::string name = buf;
    PropDefinitionP ps = resolve(name, version);
    if (!ps) {
        ZBtrace(kTraceBinio, 0, "unknown property `%s' cannot be decoded", name.c_str());
        // The unknown name is also kept in the file's record context; the previous one is released
        // first.
        if (fi) {
            ContextP ctx = zbfile::record_context(fi);
            ZBcontextFree(fi->errorprop, ctx);
            fi->errorprop = ZBdupString(name.c_str(), ctx);
        }
        return ZBerror(ef, kUnknownProp, name.c_str());
    }
    const bool synth = synthetic_name(ps->author.itemname);
    if (synth) ps->pflags |= kSyntheticFlag;
    // The type and width the values were written with (else the
    // definition's, as they are once its lock is held).
    int stype = ps->pvtype;
    int32_t width = 0;
    bool stored_type = false, stored_width = false;
    // From version 18 every slot stores its type by name and its width. Versions 12 to 17 do so
    // only for synthetic definitions, and before 12 these have just a type number. In the
    // remaining cases both come from the definition.
    if (version >= 18 || (synth && version >= 12)) {
        if (!xdr_pvtype(x, &stype) || !zbxdrv::i32(x, &width)) return 0;
        stored_type = stored_width = true;
    } else if (synth) {
        enum_t e = 0;
        if (!xdr_enum(x, &e)) return 0;
        stype = e;
        stored_type = true;
    }
    // Whether the definition may take the stored width and type, and their
    // storing, are one step under its write lock; a reference taken in it
    // keeps them until the slot is attached, so another image read at the
    // same time finds the definition in use.  (errors reported once the
    // lock is gone)
    const int tok = ZBlockPropertyMutex(ps, 1);
    if (tok == ZB_LOCK_REFUSED) return 0;  // (error 451 recorded)
    // (counted as a change from before the look at the references until the
    // width and type are stored: an attach reads the width without the lock,
    // and takes its reference only after, see zb10::unbuilt_width_held)
    zb10::begin_width_change();
    auto referenced = [ps] { return __atomic_load_n(&ps->prefcount, __ATOMIC_SEQ_CST) >= 1; };
    const int32_t own = ps->pslotwidth > 0 ? ps->pslotwidth : 1;
    // Without stored values, width and type are taken from the definition again under the lock,
    // since another thread may have changed them since the first look.
    if (!stored_width) width = own;
    if (!stored_type) stype = ps->pvtype;
    // Refusals are only noted here and reported after the unlock, so that every outcome passes
    // through the same release steps.
    enum { kTaken, kBadWidth, kNoCodec, kFixedWidth } verdict = kTaken;
    if (width < 1 || width > 31) {
        // A type is refused if it is neither -1, nor has a codec, nor is registered. A registered
        // type without a codec gets through here and fails only when a value has to be read.
        verdict = kBadWidth;
    } else if (stype != -1 && !zbxdrv::codec(stype) && !registered(stype)) {
        verdict = kNoCodec;
    } else if (width != ps->pslotwidth) {
        // Slots in use were attached at the definition's width and are
        // released at it, and the compiled functions of a built-in definition
        // write at theirs: only a definition that is not built in and that
        // nothing references takes another width.
        const bool fixed = (ps->pstatus & (PS_BUILTIN | PS_HEAPBUILTIN)) || referenced();
        // The comparison uses the effective width. A definition with width 0 counts as 1, so a
        // stored width of 1 is accepted and recorded even while the definition is in use.
        if (width != own && fixed) {
            verdict = kFixedWidth;
        } else {
            ZBtrace(kTraceBinio, 0, "correct property width to %d", width);
            __atomic_store_n(&ps->pslotwidth, width, __ATOMIC_RELAXED);
        }
    }
    if (verdict == kTaken) {
        // A built-in definition keeps its type as well (its compiled
        // functions read and write that type): the values are cast into it,
        // as into a definition in use.
        if (stype != ps->pvtype && !(ps->pstatus & (PS_BUILTIN | PS_HEAPBUILTIN)) && !referenced()) {
            ZBtrace(kTraceBinio, 0, "set data type of synthetic property to %s", display_name(stype));
            ps->pvtype = static_cast<PropValueType>(stype);
        }
        ZBincrPropRefcount(ps);
    }
    zb10::end_width_change();
    // The definition's type is captured while the lock is still held. Where it differs from the
    // stored type, read_one casts each value.
    const int dtype = ps->pvtype;
    ZBunlockPropertyMutex(ps, tok);
    switch (verdict) {
    case kBadWidth:
        return ZBerror(ef, 30, "ZBreadBinPropSlot", 8);
    case kNoCodec:
        return ZBerror(ef, kNoOperation, "ZBreadBinPropValue", stype);
    case kFixedWidth:
        ZBtrace(kTraceBinio, 0, "stored property width %d differs from the definition's %d", width, own);
        return ZBerror(ef, kReadValue, stype, display_name(stype));
    case kTaken:
        break;
    }
    PropAccess pac;
    ZBinitPac(&pac, ef);
    const bool attached = ZBattachPropPS(ps, major, 0, ef, &pac) && pac.ctl && pac.slot >= 0;
    // (the slot's own references hold the width now)
    ZBdecrPropRefcount(ps);
    if (!attached) return 0;
    zkit_control *list = pac.ctl;
    const int slot = pac.slot;
    // All columns must fit into the allocated slots before any descriptor is written, because the
    // loops below index up to slot + width - 1.
    if (slot + width > static_cast<int>(list->status.pvslot_alloc))
        return ZBerror(ef, 30, "ZBreadBinPropSlot", 9);
    zkit_propdesc *pd = list->propdesc;
    uint32_t status = 0;
    if (!xdr_status(x, &status)) return 0;
    std::memcpy(&pd[slot].status, &status, sizeof status);
    // Each column gets the same status but its own offset: width 3 gives nthofset 0, 1, 2. The
    // writer relies on this to pass over columns 1 and 2.
    for (int k = 0; k < width; k++) {
        if (k) std::memcpy(&pd[slot + k].status, &status, sizeof status);
        pd[slot + k].status.nthofset = static_cast<unsigned>(k);
    }
    // One value as written, cast to the definition's type.
    auto read_one = [&](PropValue *cell) -> bool {
        // Decoding goes into a scratch value, so the cell keeps its content until both the read
        // and any cast have succeeded.
        PropValue v = pv_null;
        if (!ZBreadBinPropValue(x, &v, ps, stype, 0, version, pool, ef)) return false;
        if (stype != dtype) {
            PropValue out = pv_null;
            int ok = ZBcastPropValue(&v, stype, ps, dtype, pool, ef, &out);
            // The uncast value is released whether or not the cast worked; the cast result is a
            // separate value.
            free_cell(&v, stype, pool);
            if (!ok) return ZBerror(ef, kReadValue, stype, display_name(stype)) != 0;
            v = out;
        }
        free_cell(cell, dtype, pool);
        *cell = v;
        return true;
    };
    if (pd[slot].status.minvalid) {
        PropValue v = pv_null;
        if (!read_one(&v) || !ZBsetMinimum(&pac, &v, 0)) return 0;
    }
    if (pd[slot].status.maxvalid) {
        PropValue v = pv_null;
        if (!read_one(&v) || !ZBsetMaximum(&pac, &v, 0)) return 0;
    }
    ZBtrace(kTraceBinio, 0, "status and minmax (status=%d/%d/%d) read", pd[slot].status.valid,
            pd[slot].status.minvalid, pd[slot].status.maxvalid);
    if (pd[slot].status.scopevalid) {
        uint32_t c[4] = {0, 0, 0, 0};
        for (uint32_t &v : c)
            if (!zbxdrv::u32(x, &v)) return 0;
        // The counts are stored once per slot and repeated in each column's descriptor.
        for (int k = 0; k < width; k++) {
            pd[slot + k].nok = c[0];
            pd[slot + k].nnondefault = c[1];
            pd[slot + k].nnonmagic = c[2];
            pd[slot + k].nxfilter = c[3];
        }
    }
    ZBtrace(kTraceBinio, 0, "filters read at offset %lu", static_cast<unsigned long>(xdr_getpos(x)));
    if (!xdr_propmetadata(x, &pd[slot].metadata, version, pool)) return 0;
    ZBtrace(kTraceBinio, 0, "environment read at offset %lu",
            static_cast<unsigned long>(xdr_getpos(x)));
    // Further columns share only the parameters with the first one, each through its own
    // slot_params result. Their other metadata is reset.
    for (int k = 1; k < width; k++) {
        ZBfreePropMetadata(&pd[slot + k].metadata, pool);
        ZBinitPropMetadata(&pd[slot + k].metadata);
        if (pd[slot].metadata.parameters)
            pd[slot + k].metadata.parameters =
                pd[slot].metadata.parameters ? zb10::slot_params(pd[slot].metadata.parameters, pool) : nullptr;
    }
    // Default and magic values, computed once per slot.
    PropValue def = pv_null, mag = pv_null;
    // The default and magic values are asked for only when a member needs them; each cell then
    // gets its own duplicate.
    bool havedef = false, havemag = false;
    auto copy_of = [&](PropValue *src) { return ZBdupPropValue(src, static_cast<PropValueType>(dtype), ps, pool, ef); };
    // Fills one member's columns from its flag byte. With flags 7 the values are read from the
    // stream, with 3 they are the magic value, with 1 the default, and with 0 the cells are
    // emptied. The tests must agree with the writer's, or the stream goes out of step.
    auto set_from = [&](zkit_chemobj *o, u_char f, bool majorrow) -> bool {
        // On a major object's row, flags without bit 2 leave both cells and flags as they were, so
        // no default is filled in. The writer stores no values for such flags, so nothing needs to
        // be skipped.
        if (majorrow && !(f & 2)) return true;
        for (int k = 0; k < width; k++) {
            PropValue *cell = &o->pval[slot + k];
            if (!(f & 1)) {
                free_cell(cell, dtype, pool);
            } else if (!majorrow && !(f & 2)) {
                if (!havedef && !(havedef = ZBpropDefault(ps, ef, &def) != 0)) return false;
                free_cell(cell, dtype, pool);
                *cell = copy_of(&def);
            } else if (f & 4) {
                if (!read_one(cell)) {
                    ZBtrace(kTraceBinio, 0, "XDR input failed for data");
                    return false;
                }
            } else {
                if (!havemag && !(havemag = ZBpropMagic(ps, ef, &mag) != 0)) return false;
                free_cell(cell, dtype, pool);
                *cell = copy_of(&mag);
            }
            o->ok[slot + k] = f;
        }
        return true;
    };
    bool ok = true;
    const bool majorrow = major_list(list);
    for_each_member(list, [&](zkit_chemobj *o) {
        if (!ok) return;
        // Rows are enlarged as they are reached, since set_from writes to pval and ok without a
        // range check of its own.
        if (o->pvslot_alloc < slot + width && !ZBenlargePropColumn(o, list, slot + width, ef)) {
            ok = false;
            return;
        }
        u_char f = 0;
        if (!xdr_u_char(x, &f)) {
            ZBtrace(kTraceBinio, 0, "XDR input failed for status flags");
            ok = false;
            return;
        }
        ok = set_from(o, f, majorrow);
    });
    if (!ok) return 0;
    // Done only now, because stored minimum and maximum values had to be read from the stream even
    // when the definition does not keep them.
    if (ps->pflags & kNoMinMaxFlag)
        for (int k = 0; k < width; k++) pd[slot + k].status.maxvalid = pd[slot + k].status.minvalid = 0;
    // For this property a stored -99 is turned into -1 in every column.
    if (ps->pid == kFormalCharge)
        for_each_member(list, [&](zkit_chemobj *o) {
            for (int k = 0; k < width; k++)
                if (o->pval[slot + k].l == -99) o->pval[slot + k].l = -1;
        });
    ZBtrace(kTraceBinio, 0, "property read completed for %s at offset %lu", ps->author.itemname,
            static_cast<unsigned long>(xdr_getpos(x)));
    // The conversion waits until the whole slot is read, because it takes the values from the
    // attached old property and then purges it.
    if (ps->author.itemname && (!std::strcmp(ps->author.itemname, "A_COLOR_OLD") ||
                                !std::strcmp(ps->author.itemname, "B_COLOR_OLD")))
        return convert_old_colors(major, ps, pool, ef);
    return 1;
} catch (...) {
    // The function has C linkage, so exceptions, for instance from the string work, end here and
    // become an error return.
    zkit::report_exception("ZBreadBinPropSlot", ef);
    return 0;
}

// The property sections of ZBreadBinProps.
static int read_props(XDR *xdrs, zkit_majorobj *major, int onlybasic, int version, void *fileinfo,
                      ContextP pool, ErrorFuncP ef) {
    // Records whether the basic section is complete, which decides between failure and a partial
    // result.
    bool basicdone = false;
    for (;;) {
        int rc = ZBreadBinPropSlot(xdrs, major, version, fileinfo, pool, ef);
        if (rc == 1) continue;
        if (rc == -2) {
            // With onlybasic the stream is left just behind the marker, and the second section
            // stays unread.
            if (onlybasic) {
                ZBtrace(kTraceBinio, 0, "input of property data block group completed, status: %s",
                        "OK");
                return 1;
            }
            basicdone = true;
            continue;
        }
        if (rc == -1) {
            ZBtrace(kTraceBinio, 0, "complete input of property data block finished");
            return 1;
        }
        // A slot that fails before the basic marker fails the whole read. After the marker the
        // basic properties are complete, so the result is -3 and the caller can keep what was
        // read.
        if (!basicdone) {
            ZBtrace(kTraceBinio, 0, "input of property data block FAILED");
            return 0;
        }
        ZBtrace(kTraceBinio, 0, "input of property data block group completed, status: %s",
                "partial");
        return -3;
    }
}

// (what a stdio stream read ahead for a read that fails goes with it)
int ZBreadBinProps(struct __rpc_xdr *xdrs, zkit_majorobj *major, int onlybasic, int version,
                   void *fileinfo, ContextP pool, ErrorFuncP ef) {
    if (!xdrs || !major) return 0;
    const int rc = read_props(xdrs, major, onlybasic, version, fileinfo, pool, ef);
    // This covers the partial result -3 as well as 0, since in both cases reading stopped before
    // the end of the data.
    if (rc != 1) zbxdrv::drop_ahead(xdrs);
    return rc;
}

}  // extern "C"
