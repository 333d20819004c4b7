// RXN and RD file reading: the reaction header, the component bookkeeping
// of the record driver, the "$" lines of RD files (registry numbers, data
// types and data values) and the read hooks of the RXN and RD rows.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "formats/zkit_mdl_int.h"
#include "io/zkit_file_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkmdl;

namespace {

constexpr int kErrNoDatum = 235;
constexpr int kDataFlagStructure = 0x8;

// Role codes of reaction components; the names are those the RD writer
// uses for roles other than reagent and product.
struct Role {
    const char *name;
    int code;
};
const Role kRoles[] = {{"UNDEFINED", 0}, {"REAGENT", 1},      {"PRODUCT", 2},
                       {"SOLVENT", 3},   {"CATALYST", 4},     {"INTERMEDIATE", 5},
                       {"IMPURITY", 6},  {"BYPRODUCT", 7},    {"AGENT", 8}};

// Path components that name a role (searched in this order) and the part
// of the property name they give.
struct PathRole {
    const char *key;
    const char *abbrev;
    int role;  // -1: none
};
const PathRole kPathRoles[] = {
    {":REACTANT", "REA", 1},      {":SOLVENT", "SOL", 3},    {":CATALYST", "CAT", 4},
    {":PRODUCT", "PRD", 2},       {":CLASSIFICATION", "CLASS", -1},
    {":INTERMEDIATE", "INT", 5},  {":IMPURITY", "IMP", 6},   {":BYPRODUCT", "BYP", 7},
    {":AGENT", "AGT", 8},         {":REAGENT", "REA", 1},    {":UNDEFINED", "UND", 0},
};

bool starts_n_nocase(const char *s, const char *prefix, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (!s[i]) return false;
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// The trimmed text from position pos (0-based) on.
std::string text_from(const char *line, size_t pos) {
    size_t end = text_len(line);
    if (pos >= end) return std::string();
    while (pos < end && blank_char(static_cast<unsigned char>(line[pos]))) pos++;
    while (end > pos && blank_char(static_cast<unsigned char>(line[end - 1]))) end--;
    return std::string(line + pos, end - pos);
}

}  // namespace

void zkmdl::name_definition(PropDefinitionP ps, const char *name, bool describe, bool replace) {
    if (!ps || !name) return;
    PropDatabase *db = &globcontrol.propdb;
    // (a lock refused: error 1 is recorded, and the name is left as it is)
    if (!ZBlockPropertyDB(db, 0)) return;
    const bool same = ps->poriginalname && !std::strcmp(ps->poriginalname, name);
    const bool blank = !ps->poriginalname || is_blank(ps->poriginalname);
    ZBunlockPropertyDB(db, 0);
    if (same || !(blank || replace)) return;
    // (the texts not owned, when the definition's lock is refused: left as they are)
    if (!ZBdynamizePropDefinition(ps, 0x200)) return;
    // Lookups by original name read the definitions under the database's
    // read lock: the name changes under its write lock.
    if (!ZBlockPropertyDB(db, 1)) return;
    if (replace || !ps->poriginalname || is_blank(ps->poriginalname)) {
        ZBreplaceString(&ps->poriginalname, name, nullptr);
        if (describe) ZBreplaceString(&ps->pdescription, name, nullptr);
    }
    ZBunlockPropertyDB(db, 1);
}

PropDefinitionP zkmdl::own_definition(const char *name, PropValueType type) {
    // Definitions the readers make for themselves when the database has
    // none; one at a time, so that concurrent readers share one.
    static std::mutex mux;
    std::lock_guard<std::mutex> hold(mux);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    if (ps) return ps;
    ps = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
    if (ps && ps->pvtype != type) ZBsetPropertyDatatype(ps, type, nullptr);
    return ps;
}

namespace {

PropDefinitionP reader_definition(const char *name, PropValueType type) { return own_definition(name, type); }

// A string value on an ensemble or its reaction (by the definition's class).
bool store_text(zkit_ens *ens, const char *name, const std::string &text, ErrorFuncP ef) {
    PropDefinitionP ps = reader_definition(name, P_STRING);
    if (!ps) return ZBerror(ef, kErrCannotAttach, name), false;
    if (ps->pobjclass == P_REACTION && !reaction_of(ens)) return true;
    return ZBensStringProp(ZBPROP(ps->author.itemname), ens, text.c_str(), ef, nullptr) != 0;
}

void set_role(zkit_ens *ens, int role) {
    ens->reaction = static_cast<int16_t>(role);
    PropValue v = pv_null;
    v.l = role;
    ZBensProp(ZBPROP("E_REACTION_ROLE"), ens, &v, 0, nullptr, nullptr);
}

// A field of the current element of a history vector.
PropValue *history_field(PropAccess &pa, void *o, int row, const char *name) {
    PropValue *h = cell(pa, o);
    if (!h || !h->c.fdata || !h->c.fields || row < 0 || row >= h->c.fdata->nvec) return nullptr;
    const int64_t f = ZBgetNamedCompoundFieldIndex(pa.ps, name);
    if (f < 0 || f >= h->c.fdata->nfields) return nullptr;
    return &h->c.fields[row * h->c.fdata->nfields + f];
}

// The reaction's history element of this record (made on first use).
PropValue *rxn_history_field(zkit_reaction *rx, MdlInfo *mi, const char *name, ErrorFuncP ef) {
    if (!rx) return nullptr;
    if (mi->rxn_history == 0) {
        const int n = ZBenlargeHistory(rx, &mi->pa_rxnhistory, ef);
        if (!n) return nullptr;
        mi->rxn_history = n;
    }
    return history_field(mi->pa_rxnhistory, rx, mi->rxn_history - 1, name);
}

void set_time(PropValue *c, std::time_t t) {
    if (!c) return;
    c->tsp.ti = static_cast<int64_t>(t);
    c->tsp.tz = 0;
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A "$DATM" date: "mm/dd/yy HH:MM" as written, or the earlier four-digit
// form "d/m/Y H:MM:SS"; a first field above 12 is a day.
bool datm_time(const char *text, std::time_t *out) {
    int a = 0, b = 0, c = 0, h = 0, m = 0, s = 0, na = 0, nb = 0, nc = 0;
    char tail = 0;
    const int got = std::sscanf(text, "%d/%d/%n%d%n %d:%d:%d%c", &a, &b, &na, &c, &nc, &h, &m, &s, &tail);
    (void)nb;
    if (got < 5 || tail) return false;
    const int ylen = nc - na;
    int year = c, month = a, day = b;
    if (ylen <= 2) year = c < 50 ? 2000 + c : 1900 + c;
    if (a > 12) month = b, day = a;
    if (month < 1 || month > 12 || day < 1 || day > 31 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 ||
        s > 60)
        return false;
    *out = local_time(year, month, day, h, m, got >= 6 ? s : 0);
    return true;
}

// The property name of a "$DTYPE" path; role gets the path's role (-1 none).
std::string dtype_name(const char *line, const std::string &path, bool inrxn, int *role) {
    std::string name = inrxn ? "X_*" : "E_*";
    *role = -1;
    auto digits_after = [&](size_t from, size_t *end) {
        size_t p = from;
        while (p < path.size() && (std::isalpha(static_cast<unsigned char>(path[p])) || path[p] == '_' ||
                                   path[p] == '('))
            p++;
        const size_t d = p;
        while (p < path.size() && std::isdigit(static_cast<unsigned char>(path[p]))) p++;
        *end = p;
        return path.substr(d, p - d);
    };
    size_t end = 0;
    const size_t step = path.find(":STEPNO");
    if (step != std::string::npos) name += "STEP" + digits_after(step + 7, &end) + "_";
    const size_t lastsep = path.rfind(':');
    bool nodup = false;
    for (const PathRole &r : kPathRoles) {
        const size_t at = path.find(r.key);
        if (at == std::string::npos) continue;
        name += std::string(r.abbrev) + digits_after(at + std::strlen(r.key), &end) + "_";
        if (r.role >= 0) *role = r.role;
        if (lastsep != std::string::npos && lastsep > end && lastsep - end == 1) nodup = true;
        break;
    }
    // The text after the last ":" of the line, or after its last blank.
    const size_t tl = text_len(line);
    std::string whole(line, tl);
    while (!whole.empty() && blank_char(static_cast<unsigned char>(whole.back()))) whole.pop_back();
    size_t cut = whole.rfind(':');
    if (cut == std::string::npos) cut = whole.find_last_of(" \t");
    name += cut == std::string::npos ? whole : whole.substr(cut + 1);
    std::string buf = name;
    buf.push_back('\0');
    ZBnormalizePropertyName(&buf[0]);
    name.assign(buf.c_str());
    auto once = [&](const char *from, const char *to) {
        const size_t p = name.find(from);
        if (p != std::string::npos) name.replace(p, std::strlen(from), to);
    };
    once("_LIGAND", "_LIG");
    once("_LINKAGE", "_LINK");
    std::string collapsed;
    for (char ch : name)
        if (!(ch == '_' && !collapsed.empty() && collapsed.back() == '_')) collapsed.push_back(ch);
    while (collapsed.size() > 3 && std::strchr("_.,;:\n\t\r", collapsed.back())) collapsed.pop_back();
    name = collapsed + "*";
    // A number other than 1 in parentheses before the last component.
    if (!nodup && lastsep != std::string::npos && lastsep > 0 && path[lastsep - 1] == ')') {
        size_t p = lastsep - 1;
        size_t d = p;
        while (d > 0 && std::isdigit(static_cast<unsigned char>(path[d - 1]))) d--;
        if (d < p && d > 0 && path[d - 1] == '(') {
            const long n = std::strtol(path.substr(d, p - d).c_str(), nullptr, 10);
            if (n != 1) {
                name.pop_back();
                name += "/" + std::to_string(n) + "*";
            }
        }
    }
    return name;
}

// The definition of a data type path (see ZBreadDollarLine); *made tells
// whether it was made for this path just now (no value of it exists yet).
PropDefinitionP dtype_definition(const std::string &path, const std::string &built, bool *made) {
    *made = false;
    PropDefinitionP ps = nullptr;
    if (ZBlooksLikeProperty(path.c_str())) ps = ZBgetPropDefinition(ZBPROP(path.c_str()), 2);
    if (!ps) ps = ZBgetPropDefinitionOriginal(path.c_str());
    if (!ps) {
        std::string plain;
        for (char c : built)
            if (c != '*') plain.push_back(c);
        if (plain.size() > 127) plain.resize(127);
        ps = ZBgetPropDefinition(ZBPROP(plain.c_str()), 2);
    }
    if (!ps) ps = ZBgetPropDefinition(ZBPROP(built.c_str()), 2);
    if (!ps) {
        ps = ZBgetPropDefinition(ZBPROP(built.c_str()), 0);
        *made = ps != nullptr;
    }
    return ps;
}

// The target object of a data value: the reaction for reaction
// properties, else the ensemble.
zkit_majorobj *data_target(zkit_ens *ens, PropDefinitionP ps) {
    if (ps->pobjclass == P_REACTION) {
        zkit_reaction *rx = reaction_of(ens);
        return rx ? reinterpret_cast<zkit_majorobj *>(rx) : nullptr;
    }
    if (ps->pobjclass != P_ENS) return nullptr;
    return major(ens);
}

// A data value's property attached to its target and marked valid: the
// target, or NULL.
zkit_majorobj *attach_datum(zkit_ens *ens, PropDefinitionP ps, ErrorFuncP ef, PropAccess &pa) {
    zkit_majorobj *target = data_target(ens, ps);
    if (!target) return ZBerror(ef, kErrCannotAttach, ps->author.itemname), nullptr;
    ZBinitPac(&pa, ef);
    if (!ZBattachPropPS(ps, target, ATTACH_SETDEFAULT, ef, &pa)) return nullptr;
    ZBpacSetPropStatus(&pa, 1, -1, -1);
    return target;
}

bool datum_line(const char *l) { return std::strncmp(l, "$DATUM ", 7) == 0; }

// A structure held as a data value ("$DATUM $MFMT" and a molfile).  made:
// the definition is new, so that it may take the structure type; values of
// an older definition of another type may be held by any object (this
// record's or those read before), and a new type would free them as
// structures: such a definition takes no structure.
int structure_datum(zkit_fileinfo *fi, zkit_ens *ens, PropDefinitionP ps, bool made, const char *line,
                    int role, ErrorFuncP ef, MdlInfo *mi) {
    if (ps->pvtype != P_STRUCTURE && !made) return ZBerror(ef, kErrCannotAttach, ps->author.itemname), 0;
    // Registry numbers after "$MFMT".
    std::string mireg, mereg;
    const char *p = line + 12;
    for (;;) {
        while (*p && blank_char(static_cast<unsigned char>(*p))) p++;
        std::string *to = nullptr;
        if (starts_n_nocase(p, "$MIREG", 6)) to = &mireg;
        else if (starts_n_nocase(p, "$MEREG", 6)) to = &mereg;
        if (!to) break;
        p += 6;
        while (*p && blank_char(static_cast<unsigned char>(*p))) p++;
        const char *s = p;
        while (*p && !blank_char(static_cast<unsigned char>(*p))) p++;
        to->assign(s, static_cast<size_t>(p - s) > 79 ? 79 : static_cast<size_t>(p - s));
    }
    ps->pflags |= kDataFlagStructure;
    if (ps->pvtype != P_STRUCTURE && !ZBsetPropertyDatatype(ps, P_STRUCTURE, ef)) return 0;
    PropAccess pa;
    zkit_majorobj *target = attach_datum(ens, ps, ef, pa);
    if (!target) return 0;
    MdlInfo sub;
    ZBinitMdlInfo(&sub);
    sub.linestate = 1;
    int len = 0;
    char *first = ZBgetFileLine(&len, fi);
    if (!first) return 0;
    const std::string firstline(first, static_cast<size_t>(len));
    zkit_ens *s = nullptr;
    bool ok = ZBreadBasicMdlBlock(firstline.c_str(), fi, nullptr, &sub, ef) && sub.ens;
    s = sub.ens;
    if (ok) ok = ZBpostprocessMdlRead(fi, s, &sub, ef) != 0;
    if (sub.complast) ZBcontextFree(sub.complast, nullptr);
    if (ok) {
        switch (fi->haddmode) {
        case H_ADD_BLIND:
        case H_ADD: ok = ZBaddHydrogens(s, 0, 0, nullptr, 0, nullptr, 0, ef) >= 0; break;
        case H_STRIP: ok = ZBstripHydrogens(s, 9, ef) >= 0; break;
        case H_STRIP_ALL: ok = ZBstripHydrogens(s, 8, ef) >= 0; break;
        case H_STRIP_ADDED: ok = ZBstripHydrogens(s, 10, ef) >= 0; break;
        default: break;
        }
    }
    if (ok && fi->readhint.nitrostyle != NITROSTYLE_ASIS)
        ok = ZBrecodeNitro(s, fi->readhint.nitrostyle, 0, ef) >= 0;
    if (!ok) {
        if (s) ZBdestroyEns(s, nullptr);
        return 0;
    }
    if (s->a.n && fi->fsubtype != FILE_MOLECULE_0D && sub.pa_coords.ps && sub.pa_coords.ps->author.itemname &&
        !std::strcmp(sub.pa_coords.ps->author.itemname, "A_XY"))
        ZBputDoubleBondsInside(s, 0, nullptr);
    set_role(s, role < 0 ? 0 : role);
    if (!mireg.empty()) ZBensStringProp(ZBPROP("E_MIREG"), s, mireg.c_str(), nullptr, nullptr);
    if (!mereg.empty()) ZBensStringProp(ZBPROP("E_MEREG"), s, mereg.c_str(), nullptr, nullptr);
    PropValue *c = cell(pa, target);
    if (!c) {
        ZBdestroyEns(s, nullptr);
        return 0;
    }
    ZBfreePropValue(c, P_STRUCTURE, target->context, nullptr);
    c->ep = s;
    mi->rxndatum = 1;
    return 1;
}

// A data field: the "$DTYPE" line and its value.
int data_field(zkit_fileinfo *fi, const char *line, zkit_ens *ens, ErrorFuncP ef, MdlInfo *mi) {
    std::string path = text_from(line, 7);
    if (path.size() > 127) path.resize(127);
    const size_t tl = text_len(line);
    const std::string whole(line, tl);
    if (path.empty() || (whole.find(':') == std::string::npos && whole.find_first_of(" \t") == std::string::npos))
        return line_error(ef, kErrSyntax, fi);
    const bool inrxn = reaction_of(ens) != nullptr;
    int role = -1;
    const std::string built = dtype_name(line, path, inrxn, &role);
    int len = 0;
    char *next = ZBgetFileLine(&len, fi);
    if (!next || !datum_line(next)) {
        ZBerror(ef, kErrNoDatum, fi->status.lc, long(fi->status.rc));
        return 0;
    }
    std::string datum(next, static_cast<size_t>(len));
    const bool mfmt = std::strncmp(datum.c_str(), "$DATUM $MFMT", 12) == 0;
    if (mfmt && fi->readhint.readscope < READ_REACTION && ens->a.n == 0) {
        // The molecule that follows is the record's own structure.
        return 2;
    }
    bool made = false;
    PropDefinitionP ps = dtype_definition(path, built, &made);
    if (!ps) return ZBerror(ef, kErrCannotAttach, built.c_str()), 0;
    zkmdl::add_fieldname(fi, ps->author.itemname);
    name_definition(ps, path.c_str(), true, false);
    if (mfmt)
        return structure_datum(fi, ens, ps, made, datum.c_str(), role, ef, mi);
    PropAccess pa;
    zkit_majorobj *target = attach_datum(ens, ps, ef, pa);
    if (!target) return 0;
    // The value: the text after "$DATUM " and its continuation lines, up
    // to a line of "$" and an upper-case letter.
    std::string value = text_from(datum.c_str(), 7);
    int result = 4;
    for (;;) {
        char *l = ZBgetFileLine(&len, fi);
        if (!l) break;
        if (l[0] == '$' && std::isupper(static_cast<unsigned char>(l[1]))) {
            ZBpushFileLine(l, fi, ef, len);
            result = 1;
            break;
        }
        const std::string more = text_from(l, 0);
        if (!value.empty() && value.back() == '+') {
            value.pop_back();
        } else {
            value.push_back('\t');
        }
        value += more;
    }
    PropValue *c = cell(pa, target);
    if (!c) return 0;
    if (ps->pvtype == P_STRING) {
        if (!ZBsetString(&c->S, value.c_str(), 0, target->context)) return 0;
    } else {
        PropValue v = pv_null;
        if (!ZBdecodePropString(value.c_str(), ps, -1, target, ef, &v)) return 0;
        ZBfreePropValue(c, ps->pvtype, target->context, nullptr);
        *c = v;
    }
    mi->rxndatum = 1;
    return result;
}

// The registry words of a "$RFMT" or "$MFMT" line after its keyword:
// each "$xxREG" with the identifier that follows it up to the next blank
// (at most 79 characters).
std::vector<std::pair<std::string, std::string>> registry_words(const char *p) {
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        while (*p && blank_char(static_cast<unsigned char>(*p))) p++;
        if (*p != '$') break;
        const char *k = p;
        while (*p && !blank_char(static_cast<unsigned char>(*p))) p++;
        std::string key(k, static_cast<size_t>(p - k));
        while (*p && blank_char(static_cast<unsigned char>(*p))) p++;
        const char *v = p;
        while (*p && !blank_char(static_cast<unsigned char>(*p)) && *p != '\n' && *p != '\r') p++;
        size_t n = static_cast<size_t>(p - v);
        if (n > 79) n = 79;
        if (*v == '$') n = 0, p = v;  // a keyword without identifier
        out.emplace_back(key, std::string(v, n));
    }
    return out;
}

// A registry text of ensemble or reaction.
bool store_registry(zkit_ens *ens, const char *rxnprop, const std::string &text, ErrorFuncP ef) {
    if (reaction_of(ens)) return store_text(ens, rxnprop, text, ef) && store_text(ens, "X_IDENT", text, ef);
    return store_text(ens, "E_IDENT", text, ef);
}

}  // namespace

namespace zkmdl {

zkit_reaction *reaction_of(zkit_ens *ens) {
    return ens && ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
}

int role_code(const char *name, size_t len) {
    for (const Role &r : kRoles)
        if (std::strlen(r.name) == len && starts_n_nocase(name, r.name, len)) return r.code;
    return -1;
}

const char *role_name(int role) {
    for (const Role &r : kRoles)
        if (r.code == role) return r.name;
    return nullptr;
}

bool rxn_header_line(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, RxnState &st, const char *line,
                     ErrorFuncP ef) {
    const int n = st.hdrline++;
    zkit_reaction *rx = reaction_of(ens);
    char buf[1024];
    if (n == 1) {
        column_text(line, 1, -1, buf, sizeof buf);
        if (rx && *buf && !ZBensStringProp(ZBPROP("X_NAME"), ens, buf, ef, nullptr)) return false;
        return true;
    }
    if (n == 2) {
        if (!rx) return true;
        const size_t len = text_len(line);
        auto digit = [&](size_t i) { return i < len && std::isdigit(static_cast<unsigned char>(line[i])); };
        const bool fourdigit = len > 26 && digit(15) && digit(16) && digit(26) &&
                               ((line[19] == '1' && line[20] == '9') || (line[19] == '2' && line[20] == '0'));
        column_text(line, 1, 6, buf, sizeof buf);
        if (*buf) {
            if (PropValue *c = rxn_history_field(rx, mi, "user", ef)) ZBsetString(&c->S, buf, 0, rx->context);
        }
        column_text(line, 7, fourdigit ? 9 : 10, buf, sizeof buf);
        if (*buf) {
            if (PropValue *c = rxn_history_field(rx, mi, "program", ef)) ZBsetString(&c->S, buf, 0, rx->context);
        }
        if ((fourdigit && len >= 16) || (!fourdigit && len > 16)) {
            column_text(line, fourdigit ? 16 : 17, fourdigit ? 12 : 10, buf, sizeof buf);
            int v[5] = {0, 0, 0, 0, 0};
            const char *dt = line + (fourdigit ? 15 : 16);
            char field[16];
            std::snprintf(field, sizeof field, "%.*s", fourdigit ? 12 : 10, dt);
            const int got = fourdigit ? std::sscanf(field, "%2d%2d%4d%2d%2d", &v[0], &v[1], &v[2], &v[3], &v[4])
                                      : std::sscanf(field, "%2d%2d%2d%2d%2d", &v[0], &v[1], &v[2], &v[3], &v[4]);
            if (got == 5) {
                int year = v[2];
                if (!fourdigit) year = year < 50 ? 2000 + year : 1900 + year;
                const std::time_t t = local_time(year, v[0], v[1], v[3], v[4], 0);
                set_time(rxn_history_field(rx, mi, "date", ef), t);
            }
        }
        column_text(line, fourdigit ? 28 : 27, fourdigit ? 7 : 8, buf, sizeof buf);
        if (*buf && !store_text(ens, "X_IDENT", buf, ef)) return false;
        return true;
    }
    if (n == 3) {
        column_text(line, 1, -1, buf, sizeof buf);
        if (!rx || !*buf) return true;
        PropAccess pa;
        ZBinitPac(&pa, ef);
        if (!ZBattachProp(ZBPROP("X_COMMENT"), rx, ATTACH_SETDEFAULT, ef, &pa)) return false;
        PropValue *c = cell(pa, rx);
        if (!c || !ZBresizeVector(c, 0, P_STRINGVEC, rx->context, ef) ||
            !ZBresizeVector(c, 1, P_STRINGVEC, rx->context, ef))
            return false;
        c->zv.elements[0] = ZBdupString(buf, rx->context);
        ZBpacSetPropStatus(&pa, 1, -1, -1);
        return true;
    }
    if (n == 4) {
        int reagents = 0, products = 0, agents = 0;
        if (!ZBparseUnsignedInt(line, 0, 3, &reagents) || !ZBparseUnsignedInt(line, 3, 3, &products)) {
            line_error(ef, kErrSyntax, fi);
            return false;
        }
        // A third count (agents) is read when it parses; old files have none.
        if (!ZBparseUnsignedInt(line, 6, 3, &agents)) agents = 0;
        fi->reagentcount = reagents;
        fi->productcount = products;
        fi->agentcount = agents;
        int most = reagents > products ? reagents : products;
        if (agents > most) most = agents;
        if (mi->complast) ZBcontextFree(mi->complast, nullptr);
        mi->complast = static_cast<AtomP *>(ZBcontextCalloc(sizeof(AtomP) * size_t(most + 1), nullptr));
        mi->ncomp = mi->complast ? 0 : -1;
        mi->compcap = mi->complast ? most + 1 : 0;
        return true;
    }
    return true;
}

void record_date(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, const char *line, ErrorFuncP ef) {
    (void)fi;
    const std::string text = text_from(line, 5);
    std::time_t t = 0;
    if (!datm_time(text.c_str(), &t) && !ZBdecodeTime(text.c_str(), &t)) return;
    if (zkit_reaction *rx = reaction_of(ens)) {
        set_time(rxn_history_field(rx, mi, "date", ef), t);
        return;
    }
    if (!history_entry(ens, mi, ef)) return;
    set_time(history_field(mi->pa_history, ens, mi->ens_history - 1, "date"), t);
}

bool rxn_component_end(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, RxnState &st) {
    const int scope = fi->readhint.readscope;
    const bool inreaction = reaction_of(ens) != nullptr;
    if (fi->reagentcount != 0) {
        if (--fi->reagentcount < 0) fi->reagentcount = 0;
        if (scope == READ_REACTION && (fi->productcount > 0 || fi->agentcount > 0) && mi->eor == EOR_REACTION)
            mi->eor = EOR_ENS;
        set_role(ens, 1);
        if (fi->reagentcount == 0) {
            // Nothing else follows: the reaction is complete.
            if (scope == READ_REACTION && fi->productcount == 0 && fi->agentcount == 0) mi->eor = EOR_REACTION;
            return true;
        }
    } else if (fi->productcount != 0) {
        if (--fi->productcount < 0) fi->productcount = 0;
        set_role(ens, 2);
        if (fi->productcount == 0) {
            // Agents follow: in a reaction the read hook reads them into an
            // ensemble of their own, else they are the next record.
            if (scope == READ_REACTION) mi->eor = fi->agentcount > 0 && !inreaction ? EOR_ENS : EOR_REACTION;
            return true;
        }
    } else if (fi->agentcount != 0) {
        if (--fi->agentcount < 0) fi->agentcount = 0;
        set_role(ens, 8);
        if (fi->agentcount == 0) {
            if (scope == READ_REACTION) mi->eor = EOR_REACTION;
            return true;
        }
    } else {
        // A molecule record: in reaction scope it is all there is.
        if (scope == READ_REACTION) mi->eor = EOR_REACTION;
        return true;
    }
    mi->cursor = reinterpret_cast<zkit_atom *>(ens->a.last);
    mi->atomoffset = static_cast<int>(ens->a.n);
    st.molbegun = false;
    mi->linestate = 0;
    mi->mend = 0;
    mi->sdend = 0;
    if (ens->a.n) mi->first = 0;
    const bool more = fi->reagentcount > 0 || fi->productcount > 0 || fi->agentcount > 0;
    return !(scope >= READ_ENS && more);
}

}  // namespace zkmdl

extern "C" {

int ZBreadDollarLine(zkit_fileinfo *fi, const char *line, int len, EnsP ens, ErrorFuncP ef, MdlInfo *mi) try {
    if (!fi || !line || !mi) return 0;
    if (!ens) ens = mi->ens;
    if (!ens || line[0] != '$') return 0;
    const bool inrxn = reaction_of(ens) != nullptr;
    auto push = [&]() {
        ZBpushFileLine(line, fi, ef, len);
        return 3;
    };
    auto nocase = [&](const char *p, size_t n) { return starts_n_nocase(line, p, n); };
    if (std::strncmp(line, "$$$$", 4) == 0) {
        mi->sdend = 1;
        return 3;
    }
    if (nocase("$RDFILE", 7) || nocase("$MDL  REV", 9) || nocase("$DATM", 5)) return 1;
    if (nocase("$MOL", 4)) return 2;
    if (nocase("$MFMT", 5)) {
        // "$MIREG" and "$MEREG" words, each with its identifier.
        for (const auto &w : registry_words(line + 5)) {
            if (w.second.empty()) continue;
            const bool internal = starts_n_nocase(w.first.c_str(), "$MIREG", 6);
            if (store_text(ens, internal ? "E_MIREG" : "E_MEREG", w.second, ef)) mi->molregno = 1;
        }
        return 2;
    }
    if (nocase("$DTYPE", 6)) return data_field(fi, line, ens, ef, mi);
    if (nocase("$MEREG", 6) || nocase("$MIREG", 6)) {
        if (mi->molregno && !inrxn) return push();
        const std::string id = text_from(line, 6);
        if (id.empty()) return 0;
        if (!store_text(ens, nocase("$MEREG", 6) ? "E_MEREG" : "E_MIREG", id, ef)) return 0;
        mi->molregno = 1;
        return 1;
    }
    if (nocase("$RIREG", 6) || nocase("$REREG", 6)) {
        if (mi->rxnregno) return push();
        const std::string id = text_from(line, 6);
        if (!id.empty() && !store_registry(ens, nocase("$RIREG", 6) ? "X_RIREG" : "X_REREG", id, ef)) return 0;
        mi->rxnregno = 1;
        return 1;
    }
    if (nocase("$RFMT $REREG", 12) || nocase("$RFMT $RIREG", 12)) {
        if (mi->rxnregno || mi->rxndatum) return push();
        // External numbers first: an internal one is the identifier.
        const auto words = registry_words(line + 5);
        for (int internal = 0; internal < 2; internal++)
            for (const auto &w : words) {
                if (w.second.empty() || starts_n_nocase(w.first.c_str(), "$RIREG", 6) != (internal == 1)) continue;
                if (!store_registry(ens, internal ? "X_RIREG" : "X_REREG", w.second, ef)) return 0;
            }
        mi->rxnregno = 1;
        return 1;
    }
    if (nocase("$RFMT", 5)) return 1;
    return 0;
} catch (...) {
    zkit::report_exception("ZBreadDollarLine", ef);
    return 0;
}

int ZBreadRXNFile(zkit_fileinfo *fi, EnsP ens, ErrorFuncP ef) {
    if (!fi) return 0;
    MdlInfo mi;
    ZBinitMdlInfo(&mi);
    mi.inrxn = 1;
    zkit_reaction *rx = reaction_of(ens);
    if (fi->readhint.readscope > READ_ENS && rx) {
        if (!ZBattachProp(ZBPROP("X_HISTORY"), rx, 18, ef, &mi.pa_rxnhistory)) return 0;
        PropValue *h = cell(mi.pa_rxnhistory, rx);
        mi.rxn_history = h && h->c.fdata ? static_cast<int>(h->c.fdata->nvec) : 0;
    }
    if (!read_record(fi, ens, mi, ef)) return 0;
    zkit_ens *got = ens ? ens : mi.ens;
    int ok = ZBpostprocessMdlRead(fi, got, &mi, ef);
    // Agents of a reaction read as one record: an ensemble of their own.
    rx = reaction_of(got);
    if (ok && rx && fi->readhint.readscope == READ_REACTION && fi->agentcount > 0 && fi->productcount == 0 &&
        fi->reagentcount == 0) {
        zkit_ens *agents = ZBcreateEns(0, rx->context, ef);
        if (!agents || !ZBlinkEnsToReaction(agents, &rx->x, rx->context, ef)) {
            if (agents) ZBdestroyEns(agents, nullptr);
            ok = 0;
        } else {
            MdlInfo ai;
            ZBinitMdlInfo(&ai);
            ai.inrxn = 1;
            ai.rxnregno = mi.rxnregno;
            ai.rxndatum = mi.rxndatum;
            ai.rxn_history = mi.rxn_history;
            ai.pa_rxnhistory = mi.pa_rxnhistory;
            if (!ZBreadMolfileEx(fi, agents, &ai, ef) || !ZBpostprocessMdlRead(fi, agents, &ai, ef)) {
                if (ai.complast) ZBcontextFree(ai.complast, nullptr);
                // Agents the counts line announced but the input lacks are
                // left out; any other failure fails the record.
                if (ZBgetLastError(0, nullptr, 0) == 0 && agents->a.n == 0) {
                    ZBremoveEnsFromReaction(agents, nullptr, 1);
                    ZBdestroyEns(agents, nullptr);
                    fi->agentcount = 0;
                    fi->status.error = 0;
                } else {
                    ok = 0;
                }
            } else {
                mi.eor = ai.eor;
            }
        }
    }
    if (!(fi->readhint.readscope == READ_REACTION && fi->productcount > 0)) fi->status.rc++;
    fi->status.eor = mi.eor;
    if (mi.ens && mi.ens != ens) ZBdestroyEns(mi.ens, nullptr);
    if (!ok) fi->status.error = 1;
    return ok;
}

int ZBreadRDFile(zkit_fileinfo *fi, EnsP ens, ErrorFuncP ef) { return ZBreadRXNFile(fi, ens, ef); }

}  // extern "C"
