// Fuzz target of outside text that selects or fills records: the first
// byte picks the road, the second a value type or setting, the rest is the
// input.  Roads (first byte % 9): filter names as a filter set prepared on
// an ensemble and applied to its atoms and bonds, and as the filter list of
// a definition (0); filter definition files in keyword or XML form, read
// into the filter table, and XML records parsed into a scratch record (1);
// the XDR form of a filter (2); database column texts through the value
// type's database input (3); coordinate-vector texts through the type's
// text, default, database and subscript readers (4); key texts of a keyed
// ensemble property (5); element lists of a query atom (6); keyword records
// through the record engine with the filter, documentation and property
// tables (7); RTF tokens of a memory file and the RTF escape (8).  Filters
// stored by a road are freed before the next input.  Failures are answers;
// only a crash, a sanitizer report, a hang or a leak is a finding.
#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// The types whose text is a file path (opened by name) and the type with
// no operations are left out.
bool readable_type(int t) {
    return t != P_DISKFILE && t != P_MAPFILE && t != P_NETWORKDATA && pvtab[t].stringinput;
}

std::vector<int> g_types;                 // value types read from text
std::vector<PropDefinitionP> g_values;    // a scratch definition of each
std::vector<PropDefinitionP> g_keyed;     // a keyed ensemble property of each
std::vector<bool> g_startslots;           // filter slots in use after start-up
int g_coorvec = -1;
PropDefinitionP g_coordef = nullptr;
PropDefinitionP g_listdef = nullptr;      // takes filter lists

bool slot_used(const PropFilter &f) {
    return f.foperator != FILTER_NONE || f.fcode || f.recog || f.author.itemname;
}

PropDefinitionP define(const std::string &name, PropObjectClass cls, int type,
                       const char *subfields) {
    PropDefinitionP d = ZBcreatePropDefinition(reinterpret_cast<PropArg>(name.c_str()), 1, 1,
                                               nullptr);
    if (!d) return nullptr;
    ZBdynamizePropDefinition(d, 0);
    d->pobjclass = cls;
    d->pvtype = static_cast<PropValueType>(type);
    if (subfields) {
        d->subfields = ZBdupString(subfields, nullptr);
        ZBparsePropDefinitionCompoundFields(d, nullptr);
    }
    ZBfreeDecodedPropValues(d);
    return d;
}

bool start() {
    ZBinit(nullptr, 0, nullptr, 1, "fuzz", "fuzz", nullptr, 7);
    globcontrol.netaccess = 0;
    for (int t = 0; t <= P_NETWORKDATA; t++) {
        if (!readable_type(t)) continue;
        const char *fields = nullptr;
        if (t == P_COMPOUND || t == P_COMPOUNDVEC)
            fields = "name:P_STRING x,xcoord:double count:int flag:bool when:date";
        else if (t == P_CHOICE || t == P_CHOICEVEC)
            fields = "n:int d:double s:string";
        const std::string tn = pvtab[t].pvtypename;
        PropDefinitionP v = define("E_FUZZV_" + tn, P_ENS, t, fields);
        PropDefinitionP k = define("E_FUZZK_" + tn, P_ENS, P_INT, nullptr);
        if (!v || !k) continue;
        k->keytype = static_cast<PropValueType>(t);
        k->keyps = v;
        g_types.push_back(t);
        g_values.push_back(v);
        g_keyed.push_back(k);
    }
    g_coorvec = ZBdecodeValueType("xyzvec", 0);
    if (g_coorvec >= 0) g_coordef = define("E_FUZZ_COORDS", P_ENS, g_coorvec, nullptr);
    g_listdef = define("A_FUZZ_FILTERED", P_ATOM, P_INT, nullptr);
    for (const PropFilter &f : filtertab) g_startslots.push_back(slot_used(f));
    return true;
}

// Filters a road stored (or made by name) go, so that the table does not
// fill over a run.
void free_new_filters() {
    ZBlockFilterMutex();
    for (int i = ZB_NBUILTINFILTERS; i < ZB_NFILTERS; i++)
        if (!g_startslots[size_t(i)] && slot_used(filtertab[i])) ZBfreeFilter(&filtertab[i]);
    ZBunlockFilterMutex();
}

zkit_ens *molecule() {
    return ZBdecodeSmilesString(nullptr, "OC(=O)c1ccccc1N", 0, nullptr, nullptr, nullptr);
}

std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == ';') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else if (c) {
            w.push_back(c);
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

void filter_names(const std::string &text) {
    zkit_ens *ens = molecule();
    if (!ens) return;
    std::vector<std::string> names = words(text);
    if (names.size() > ZB_MAXPROPFILTERS) names.resize(ZB_MAXPROPFILTERS);
    std::vector<char *> argv;
    for (std::string &n : names) argv.push_back(&n[0]);
    FilterSetEntry entries[ZB_MAXPROPFILTERS] = {};
    int count = int(argv.size()), bonds = 0;
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    const int required =
        ZBprepareFilterSet(major, &count, argv.data(), entries, nullptr, &bonds);
    if (count > 0) {
        for (zkit_chemobj *a = ens->a.first; a; a = a->next)
            ZBapplyFilterSet(count, required, entries, a, nullptr, nullptr);
        if (bonds)
            for (zkit_chemobj *b = ens->b.first; b; b = b->next)
                ZBapplyFilterSet(count, required, entries, b, nullptr, nullptr);
    }
    ZBdestroyEns(ens, nullptr);
    if (g_listdef) {
        ZBdecodePropertyFilterList(text.c_str(), g_listdef);
        for (PropFilter *&f : g_listdef->pfilter) f = nullptr;
    }
}

void filter_file(std::string &bytes, unsigned setting) {
    if (bytes.empty()) return;
    if (setting & 1) {
        PropFilter f;
        ZBinitSingleFilter(&f);
        ZBdynamizeFilterDefinition(&f);
        if (ZBparseXMLFilterDefinition(&f, bytes.data(), long(bytes.size()), nullptr))
            ZBconvertFilter(&f, nullptr);
        ZBfreeFilter(&f);
        return;
    }
    FILE *fp = fmemopen(&bytes[0], bytes.size(), "r");
    if (!fp) return;
    PropFilter *first = nullptr;
    ZBreadFilterFile(fp, "fuzz.flt", nullptr, &first);
    std::fclose(fp);
}

void filter_xdr(std::string &bytes) {
    XDR x = {};
    xdrmem_create(&x, &bytes[0], u_int(bytes.size()), XDR_DECODE);
    x.x_public = nullptr;
    PropFilter *f = nullptr;
    xdr_filter(&x, &f);  // a decoded filter is published in the table
    xdr_destroy(&x);
}

void sql_value(size_t pick, const std::string &text, unsigned setting) {
    PropDefinitionP def = g_values[pick];
    const int type = g_types[pick];
    PropValue v = pv_null;
    if (setting & 1) {
        ZBdecodeSqlString(text.c_str(), def, 0, nullptr, nullptr, nullptr);
        return;
    }
    ZBdecodeSqlString(text.c_str(), def, 0, nullptr, nullptr, &v);
    ZBfreePropValue(&v, static_cast<PropValueType>(type), nullptr, nullptr);
}

void coords(const std::string &text, unsigned setting) {
    if (!g_coordef) return;
    const PropValueType t = static_cast<PropValueType>(g_coorvec);
    PropValue v = pv_null;
    int ok;
    switch (setting % 3) {
    case 0: ok = ZBcoorvecStringInput(text.c_str(), nullptr, g_coordef, -1, nullptr, nullptr, &v);
        break;
    case 1: ok = ZBcoorvecDefault(text.c_str(), g_coordef, nullptr, nullptr, &v);
        break;
    default: {
        PropValue dflt = pv_null;
        ok = ZBcoorvecDatabaseInput(&v, text.c_str(), &dflt, nullptr);
    }
    }
    if (ok) {
        char out[8192];
        size_t len = 0;
        ZBcoorvecStringOutput(out, sizeof out, &v, 0, 0, nullptr, -1, g_coordef, -1, &len);
        ZBcoorvecParser(&v, g_coordef, text.c_str(), nullptr);
        std::vector<char> buf(1 << 17);
        XDR x = {};
        xdrmem_create(&x, buf.data(), u_int(buf.size()), XDR_ENCODE);
        const bool encoded = ZBcoorvecXdr(&x, &v, nullptr) != 0;
        const u_int used = xdr_getpos(&x);
        xdr_destroy(&x);
        if (encoded) {
            XDR y = {};
            xdrmem_create(&y, buf.data(), used, XDR_DECODE);
            PropValue back = pv_null;
            if (!ZBcoorvecXdr(&y, &back, nullptr)) std::abort();  // must read back
            xdr_destroy(&y);
            ZBfreePropValue(&back, t, nullptr, nullptr);
        }
    } else {
        PropValue empty = pv_null;
        ZBcoorvecParser(&empty, g_coordef, text.c_str(), nullptr);
    }
    ZBfreePropValue(&v, t, nullptr, nullptr);
}

void key_text(size_t pick, const std::string &text) {
    zkit_ens *ens = molecule();
    if (!ens) return;
    ZBsetKeyFromString(reinterpret_cast<zkit_majorobj *>(ens), g_keyed[pick], text.c_str(),
                       nullptr);
    ZBdestroyEns(ens, nullptr);
}

void search_list(const std::string &text) {
    zkit_ens *ens = molecule();
    if (!ens) return;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBattachProp(ZBPROP("A_QUERY"), ens, ATTACH_SETNULL | ATTACH_MARKVALID, nullptr, &pac))
        for (zkit_chemobj *a = ens->a.first; a; a = a->next)
            ZBdecodeSearchList(text.c_str(), reinterpret_cast<zkit_atom *>(a), &pac, nullptr);
    ZBdestroyEns(ens, nullptr);
}

void records(const std::string &text, unsigned setting) {
    const char *cursor = text.c_str();
    long lines = 0;
    switch (setting % 3) {
    case 0: {
        PropFilter f;
        ZBinitSingleFilter(&f);
        ZBdynamizeFilterDefinition(&f);
        for (int i = 0; i < 16; i++) {
            const int r = ZBscanStringWithIOTable(&cursor, io_filter, &f, &lines, "fuzz", nullptr,
                                                  nullptr);
            if (r != 1) break;
        }
        ZBconvertFilter(&f, nullptr);
        ZBfreeFilter(&f);
        break;
    }
    case 1: {
        DocSet set;
        ZBinitDocumentation(&set);
        const int k = ZBaddDocSlot(&set);
        if (k < 0 || k >= set.ndocs) break;
        ZBdynamizeDocSlot(&set.docs[k]);
        for (int i = 0; i < 16; i++) {
            const int r = ZBscanStringWithIOTable(&cursor, io_doc, &set.docs[k], &lines, "fuzz",
                                                  nullptr, nullptr);
            if (r != 1) break;
        }
        ZBclearDocumentation(&set, 0, nullptr);
        break;
    }
    default: {
        PropDefinitionP def = ZBallocatePropDefinition(nullptr, 1);
        if (!def) break;
        for (int i = 0; i < 16; i++) {
            const int r = ZBscanStringWithIOTable(&cursor, io_property, def, &lines, "fuzz",
                                                  nullptr, nullptr);
            if (r != 1) break;
        }
        ZBfreePropDefinition(def);
    }
    }
}

void rtf(const std::string &bytes, unsigned setting) {
    zkit_fileinfo *fi =
        ZBopenMemoryString(bytes.data(), bytes.size(), 0, "r", FILE_SMILES, nullptr);
    if (fi) {
        if (setting & 1) fi->readhint.rflags |= 0x2;
        int iscontrol = 0, len = 0;
        for (int i = 0; i < 4096 && ZBgetRTFToken(fi, 0, &iscontrol, &len); i++) {
        }
        ZBcloseFile(fi, 1);
    }
    std::vector<char> out(bytes.size() * 8 + 16);
    ZBescapeRTF(out.data(), (setting & 2) ? out.size() / 3 : out.size(), bytes.c_str(),
                (setting & 4) ? -1 : int(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size < 2 || g_types.empty()) return 0;
    const unsigned road = data[0] % 9;
    const unsigned setting = data[0] / 9;
    const size_t pick = data[1] % g_types.size();
    std::string bytes(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::string text(bytes.c_str());  // up to the first NUL
    switch (road) {
    case 0: filter_names(text); break;
    case 1: filter_file(bytes, setting); break;
    case 2: filter_xdr(bytes); break;
    case 3: sql_value(pick, text, setting); break;
    case 4: coords(text, setting); break;
    case 5: key_text(pick, text); break;
    case 6: search_list(text); break;
    case 7: records(text, setting); break;
    default: rtf(bytes, setting); break;
    }
    free_new_filters();
    ZBresetError(-1);
    return 0;
}
