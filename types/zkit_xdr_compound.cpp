// XDR codecs of the values that follow a definition's field list: choices,
// choice vectors, compounds and compound vectors.  Fields travel by name
// and type name, so a stream stays readable when the definition changes:
// a field the definition lost is skipped, one it gained keeps its content.
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zkit_xdr_opaque_int.h"
#include "types/zkit_types_internal.h"
#include "types/zkit_xdr_int.h"
#include "zkit_valuexdr.h"

namespace {

constexpr uint32_t kTraceBinio = 0x8;
constexpr u_int kMaxDefinitionName = 512, kMaxTypeName = 64, kMaxChoiceName = 500;

ZBXdrValueState *state(XDR *x) { return reinterpret_cast<ZBXdrValueState *>(x->x_public); }

// Replaces the decoding state's definition for the life of the object.
struct DefinitionScope {
    DefinitionScope(XDR *x, PropDefinitionP ps) : s(state(x)) {
        if (s) {
            saved = s->ps;
            s->ps = ps;
        }
    }
    ~DefinitionScope() {
        if (s) s->ps = saved;
    }
    ZBXdrValueState *s;
    PropDefinitionP saved = nullptr;
};

// A bounded string item read into a std::string.
bool read_name(XDR *x, u_int max, std::string *out) {
    char *p = nullptr;
    if (!zbxdr::string(x, &p, max)) return false;
    *out = p ? p : "";
    std::free(p);  // the string codec allocates with the C library
    return true;
}

bool write_name(XDR *x, const char *name, u_int max) {
    char *p = const_cast<char *>(name ? name : "");
    return std::strlen(p) <= max && zbxdr::string(x, &p, max);
}

// The definition a stream names: the decoding state's when it holds one.
PropDefinitionP named_definition(XDR *x, const std::string &name) {
    ZBXdrValueState *s = state(x);
    if (s && s->ps) return s->ps;
    return ZBgetPropDefinition(ZBPROP(name.c_str()), 2);
}

const char *type_name(int t) {
    zkit_valuetypedesc *row = zb_pvrow(t);
    return row && row->pvtypename ? row->pvtypename : "";
}

void embedded_refs(PropDefinitionP ps, int delta) {
    for (int f = 0; ps && ps->cpdinfo.fields && f < ps->cpdinfo.nfields; f++) {
        if (delta > 0) ZBincrPropRefcount(ps->cpdinfo.fields[f].ps);
        else ZBdecrPropRefcount(ps->cpdinfo.fields[f].ps);
    }
}

// A value of a type read by name, decoded and dropped.  Its definition is
// not the one of the value around it: a compound or choice in it is read
// under the definition it names.
bool skip_value(XDR *x, const std::string &tname) {
    int t = ZBdecodeValueType(tname.c_str(), 0);
    ZBPvXdrFunc f = t >= 0 ? zbxdrv::codec(t) : nullptr;
    if (!f) return false;
    PropValue scratch = pv_null;
    bool ok;
    {
        DefinitionScope scope(x, nullptr);
        ok = f(x, &scratch, nullptr) != 0;
    }
    XDR fr = *x;
    fr.x_op = XDR_FREE;
    f(&fr, &scratch, nullptr);
    return ok;
}

// The fields of one row: name, type name and value for each field with a
// codec, then an empty name.  A value made before its definition gained
// fields has cells for the first nfields only.
bool encode_row(XDR *x, PropDefinitionP ps, PropValue *cells, int nfields) {
    for (int f = 0; f < nfields && f < ps->cpdinfo.nfields; f++) {
        const CompoundFieldInfo &fi = ps->cpdinfo.fields[f];
        ZBPvXdrFunc codec = zbxdrv::codec(fi.pt);
        if (!codec) continue;
        ZBtrace(kTraceBinio, 0, "write compound subfield name `%s' type `%s'",
                fi.primaryname ? fi.primaryname : "", type_name(fi.pt));
        if (!write_name(x, fi.primaryname, kMaxTypeName) ||
            !write_name(x, type_name(fi.pt), kMaxTypeName) || !codec(x, &cells[f], nullptr))
            return false;
    }
    return write_name(x, "", kMaxTypeName);
}

bool decode_row(XDR *x, PropDefinitionP ps, PropValue *cells, ContextP ctx, const char *what) {
    for (;;) {
        std::string fname, tname;
        if (!read_name(x, kMaxDefinitionName, &fname)) return false;
        if (fname.empty()) return true;
        int64_t f = ZBgetNamedCompoundFieldIndex(ps, fname.c_str());
        ZBtrace(kTraceBinio, 0, "read compound subfield named `%s' index %d", fname.c_str(),
                static_cast<int>(f));
        if (!read_name(x, kMaxTypeName, &tname)) return false;
        if (f < 0 || f >= ps->cpdinfo.nfields) {
            if (!skip_value(x, tname)) return false;
            continue;
        }
        const CompoundFieldInfo &fi = ps->cpdinfo.fields[f];
        ZBPvXdrFunc codec = zbxdrv::codec(fi.pt);
        ZBfreePropValue(&cells[f], fi.pt, ctx, nullptr);
        bool ok;
        {
            DefinitionScope scope(x, fi.ps);
            ok = codec && codec(x, &cells[f], nullptr);
        }
        if (!ok) {
            ZBtrace(kTraceBinio, 0, "XDR routine for field `%s' data type %s failed in %s %s",
                    fname.c_str(), tname.c_str(), what, ps->author.itemname ? ps->author.itemname : "");
            return false;
        }
    }
}

bool encodable(PropValueP v, bool rows) {
    const CompoundData *h = v->c.fdata;
    return h && h->ps && v->c.fields && h->ps->cpdinfo.nfields > 0 && h->ps->cpdinfo.fields &&
           (!rows || h->nvec > 0);
}

// The definition of a decoded compound from its qualified name.
PropDefinitionP compound_definition(XDR *x, std::string name) {
    size_t hash = name.rfind('#');
    if (hash != std::string::npos) name.resize(hash);
    return named_definition(x, name);
}

// A new or reused head for n rows, with zeroed cells; the head holds one
// reference on each embedded field definition.
bool prepare_head(PropValueP v, PropDefinitionP ps, int n, ContextP ctx, bool *created) {
    *created = false;
    if (!v->c.fdata) {
        if (!ZBallocateEmptyCompoundValue(v, ps, n, ctx)) return false;
        *created = true;
        embedded_refs(ps, +1);
        return true;
    }
    CompoundData *h = v->c.fdata;
    if (h->ps != ps || h->nfields != ps->cpdinfo.nfields) return false;
    if (h->nvec_alloc < n || !v->c.fields) {
        size_t cells = static_cast<size_t>(n) * static_cast<size_t>(h->nfields);
        auto *fresh = static_cast<PropValue *>(ZBcontextCalloc(cells * sizeof(PropValue), ctx));
        if (cells && !fresh) return false;
        if (v->c.fields)
            std::memcpy(fresh, v->c.fields,
                        static_cast<size_t>(h->nvec_alloc) * h->nfields * sizeof(PropValue));
        ZBcontextFree(v->c.fields, ctx);
        v->c.fields = fresh;
        h->nvec_alloc = n;
    }
    h->nvec = n;
    return true;
}

int compound_codec(XDR *x, PropValueP v, bool vector) {
    ContextP ctx = zbxdrv::context(x);
    const char *what = vector ? "compound vector property" : "compound property";
    if (x->x_op == XDR_FREE) {
        // The compound release frees the field cells under their types (a
        // head shared with other cells only loses one reference).
        ZBcompoundFree(v, -1, ctx);
        *v = pv_null;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        if (!encodable(v, vector)) return write_name(x, "", kMaxDefinitionName);
        PropDefinitionP ps = v->c.fdata->ps;
        char qname[ZB_QUALIFIED_NAME_SIZE];
        if (!ZBgetQualifiedName(qname, &ps->author)) return write_name(x, "", kMaxDefinitionName);
        if (!write_name(x, qname, kMaxDefinitionName)) return 0;
        int32_t rows = vector ? v->c.fdata->nvec : 1;
        if (vector && !zbxdrv::i32(x, &rows)) return 0;
        const int nfields = v->c.fdata->nfields;
        for (int32_t r = 0; r < rows; r++)
            if (!encode_row(x, ps, &v->c.fields[static_cast<size_t>(r) * nfields], nfields))
                return 0;
        return 1;
    }
    const zbxdrv::NestedDecode nested;
    if (!nested.ok) return 0;
    std::string name;
    if (!read_name(x, kMaxDefinitionName, &name)) {
        ZBtrace(kTraceBinio, 0, "failed to read compound, buffer is `%s'", name.c_str());
        return 0;
    }
    if (name.empty()) {
        *v = pv_null;
        return 1;
    }
    // Each row takes at least its end mark: a count is paid for by bytes
    // that arrive before its cells are made (a stdio stream tells its
    // file's length or reads ahead).
    int32_t rows = 1;
    if (vector && (!zbxdrv::i32(x, &rows) || rows < 0 || !zbxdrv::count_paid(x, rows, 4)))
        return 0;
    PropDefinitionP ps = compound_definition(x, name);
    if (!ps) return 0;
    if (ps->cpdinfo.nfields > 0 && !ps->cpdinfo.fields) return 0;
    bool created = false;
    if (!prepare_head(v, ps, rows, ctx, &created)) return 0;
    // (a definition that lost every field has no cells: each row's fields
    // are skipped up to its end mark, as any field it lost)
    const size_t nfields = ps->cpdinfo.nfields > 0 ? static_cast<size_t>(ps->cpdinfo.nfields) : 0;
    bool ok = true;
    for (int32_t r = 0; ok && r < rows; r++)
        ok = decode_row(x, ps, v->c.fields + static_cast<size_t>(r) * nfields, ctx, what);
    if (ZBXdrValueState *s = state(x)) s->ps = ps;
    if (!ok && created) {
        XDR fr = *x;
        fr.x_op = XDR_FREE;
        compound_codec(&fr, v, vector);
    }
    return ok ? 1 : 0;
}

}  // namespace

extern "C" {

int xdr_compound(XDR *x, PropValueP v, void *) { return x && v ? compound_codec(x, v, false) : 0; }
int xdr_compoundvec(XDR *x, PropValueP v, void *) {
    return x && v ? compound_codec(x, v, true) : 0;
}

int xdr_choice(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    ContextP ctx = zbxdrv::context(x);
    ChoiceData *cd = v->ch.cdata;
    if (x->x_op == XDR_FREE) {
        if (cd && v->ch.pv && cd->choiceidx != -1)
            if (ZBPvXdrFunc codec = zbxdrv::codec(cd->pt)) codec(x, v->ch.pv, nullptr);
        if (cd) ZBdecrPropRefcount(cd->ps);
        ZBcontextFree(cd, ctx);
        ZBcontextFree(v->ch.pv, ctx);
        *v = pv_null;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        int32_t idx = cd ? cd->choiceidx : -2;
        if (!zbxdrv::i32(x, &idx)) return 0;
        if (!cd) return 1;
        char *name = cd->ps ? cd->ps->author.itemname : nullptr;
        if (!xdr_context_zstring(x, &name, nullptr)) return 0;
        if (idx == -1) return 1;
        ZBPvXdrFunc codec = zbxdrv::codec(cd->pt);
        return codec && v->ch.pv && codec(x, v->ch.pv, nullptr);
    }
    *v = pv_null;
    const zbxdrv::NestedDecode nested;
    if (!nested.ok) return 0;
    int32_t idx = 0;
    if (!zbxdrv::i32(x, &idx)) return 0;
    if (idx == -2) return 1;
    std::string name;
    if (!read_name(x, kMaxChoiceName, &name)) return 0;
    PropDefinitionP ps = named_definition(x, name);
    if (!ps || idx < -1 || idx >= ps->cpdinfo.nfields || (idx >= 0 && !ps->cpdinfo.fields))
        return 0;
    PropValueType pt = idx >= 0 ? ps->cpdinfo.fields[idx].pt : static_cast<PropValueType>(0);
    ZBPvXdrFunc codec = idx >= 0 ? zbxdrv::codec(pt) : nullptr;
    if (idx >= 0 && !codec) return 0;
    cd = static_cast<ChoiceData *>(ZBcontextCalloc(sizeof(ChoiceData), ctx));
    auto *inner = static_cast<PropValue *>(ZBcontextCalloc(sizeof(PropValue), ctx));
    if (!cd || !inner) {
        ZBcontextFree(cd, ctx);
        ZBcontextFree(inner, ctx);
        return 0;
    }
    cd->choiceidx = idx;
    cd->pt = pt;
    cd->ps = ps;
    ZBincrPropRefcount(ps);
    v->ch.cdata = cd;
    v->ch.pv = inner;
    if (idx < 0) return 1;
    bool ok;
    {
        DefinitionScope scope(x, ps->cpdinfo.fields[idx].ps);
        ok = codec(x, inner, nullptr) != 0;
    }
    if (!ok) {
        ZBdecrPropRefcount(ps);
        ZBcontextFree(cd, ctx);
        ZBcontextFree(inner, ctx);
        *v = pv_null;
    }
    return ok ? 1 : 0;
}

int xdr_choicevec(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) {
        for (uint32_t i = 0; v->chv.elements && i < v->chv.size; i++)
            xdr_choice(x, &v->chv.elements[i], nullptr);
        ZBcontextFree(v->chv.elements, ctx);
        *v = pv_null;
        return 1;
    }
    uint32_t n = v->chv.elements ? v->chv.size : 0;
    if (!zbxdrv::u32(x, &n)) return 0;
    if (x->x_op == XDR_ENCODE) {
        for (uint32_t i = 0; i < n; i++)
            if (!xdr_choice(x, &v->chv.elements[i], nullptr)) return 0;
        return 1;
    }
    *v = pv_null;
    if (n == 0) return 1;
    // (each choice takes at least its index word)
    if (!zbxdrv::count_paid(x, n, 4)) return 0;
    auto *cells = static_cast<PropValue *>(ZBcontextCalloc(static_cast<size_t>(n) * sizeof(PropValue), ctx));
    if (!cells) return 0;
    v->chv.elements = cells;
    v->chv.size = n;
    for (uint32_t i = 0; i < n; i++) {
        if (xdr_choice(x, &cells[i], nullptr)) continue;
        XDR fr = *x;
        fr.x_op = XDR_FREE;
        xdr_choicevec(&fr, v, nullptr);
        return 0;
    }
    return 1;
}

}  // extern "C"
