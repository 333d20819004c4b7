// Text output of structured values: compound values and compound vectors
// (each field by the member of its own type), dictionaries and typed
// dictionaries, and structures, reactions and datasets.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objects/zkit_objects_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_types_internal.h"
#include "runtime/zkit_entry_int.h"

using zbvout::Text;
using zbvout::any_sql;
using zbvout::enum_word;
using zbvout::has_text;

namespace zbvout {

// Word k of an enumeration string split at white space ("" when none).
std::string enum_word(const char *penum, int k) {
    if (!penum) return {};
    const char *p = penum;
    for (int i = 0;; i++) {
        while (*p && zb_isblank_char(static_cast<unsigned char>(*p))) p++;
        if (!*p) return {};
        const char *e = p;
        while (*e && !zb_isblank_char(static_cast<unsigned char>(*e))) e++;
        if (i == k) return std::string(p, e);
        p = e;
    }
}

}  // namespace zbvout

namespace {

constexpr int64_t kSize = 32766;

// A text of a dictionary entry: double-quoted with the default escapes, or
// NULL (two double quotes with PVOUT_EMPTYNULL); a blank after it.  False
// when the escaped copy could not be made (error 1): the text as it is would
// not read back as the entry.
bool put_entry_text(Text &t, const char *s, uint32_t flags) {
    if (!s) {
        t.put(flags & PVOUT_EMPTYNULL ? "\"\" " : "NULL ");
        return true;
    }
    char *e = stresc(nullptr, 0, s, -1, nullptr, nullptr, 0);
    if (!e) {
        ZBerror(nullptr, 1);
        return false;
    }
    t.put('"');
    t.put(e, std::strlen(e));
    t.put("\" ");
    ZBfree(e);
    return true;
}

// An element of a PostgreSQL array: a backslash before double quotes and
// backslashes, single quotes doubled inside the single-quoted literal.
void put_array_text(Text &t, const char *s) {
    t.put('"');
    for (const char *p = s ? s : ""; *p && !t.cut; p++) {
        if (*p == '"' || *p == '\\') t.put('\\');
        else if (*p == '\'') t.put('\'');
        t.put(*p);
    }
    t.put('"');
}

// One field of a compound cell row: the member of its type on the cell.
int put_field(Text &t, const CompoundFieldInfo &fi, PropValueP cell, uint32_t flags,
              intptr_t pass, const char *penum, int precision, int k, int64_t idx,
              bool *skipped) {
    zkit_valuetypedesc *row = zb_pvrow(fi.pt);
    ZBPvStringOutputFunc f = row ? row->stringoutput : nullptr;
    if (!f) {
        *skipped = true;
        return 1;
    }
    *skipped = false;
    const std::string word = enum_word(penum, k);
    const char *fe = fi.ps && has_text(fi.ps->penum) ? fi.ps->penum
                     : word.empty()                   ? nullptr
                                                      : word.c_str();
    return zbvout::put_member(t, f, cell, flags, pass, fe, precision, fi.ps, idx);
}

// The compound member on a row of cells.
int compound_row(Text &t, size_t *outlen, const CompoundData *cd, PropValue *fields,
                 uint32_t flags, intptr_t pass, const char *penum, int precision,
                 PropDefinitionP ps, int64_t idx) {
    PropDefinitionP d = ps ? ps : cd ? cd->ps : nullptr;
    if (idx == kSize) {
        t.printf("%d", cd ? cd->nfields * cd->nvec : 0);
        return t.done(outlen);
    }
    const bool usable = cd && fields && d && d->cpdinfo.fields && cd->nfields > 0;
    if (idx >= 0 && usable) {
        const int64_t k = idx & 0x7fff;
        if (k >= d->cpdinfo.nfields || k >= cd->nfields) return t.fail(outlen);
        bool skipped;
        if (!put_field(t, d->cpdinfo.fields[k], &fields[k], flags, pass, penum, precision,
                       static_cast<int>(k), (idx >> 15) - 1, &skipped) ||
            skipped)
            return t.cut ? t.done(outlen) : t.fail(outlen);
        return t.done(outlen);
    }
    if (!t.size) return t.fail(outlen);
    if (!usable) {
        if (flags & PVOUT_BRACES) t.put("{}");
        return t.done(outlen);
    }
    if (flags & (PVOUT_SQL | PVOUT_SQLTEXT)) return t.fail(outlen);
    const bool sqlarray = flags & PVOUT_SQLARRAY, braces = (flags & PVOUT_BRACES) && idx == -1;
    // The fields of the PostgreSQL form are written plain and their single
    // quotes doubled inside the literal.
    std::vector<char> scratch;
    Text inner(nullptr, 0);
    if (sqlarray) {
        scratch.resize(t.room() + 1);
        inner = Text(scratch.data(), scratch.size());
    }
    Text &w = sqlarray ? inner : t;
    const uint32_t base = sqlarray ? flags & ~PVOUT_ANYSQL : flags;
    if (braces) w.put('{');
    const uint32_t ff = idx == -1 ? base | PVOUT_QUOTE | PVOUT_BRACES : base;
    const int n = std::min(cd->nfields, d->cpdinfo.nfields);
    bool written = false, failed = false;
    for (int k = 0; k < n && !w.cut; k++) {
        if (idx != -1 && k != idx) continue;
        if (written && idx == -1) w.put(' ');
        bool skipped;
        const size_t before = w.n;
        if (!put_field(w, d->cpdinfo.fields[k], &fields[k], ff, pass, penum, precision, k, -1,
                       &skipped)) {
            failed = !w.cut;
            break;
        }
        if (skipped && written && idx == -1) {
            w.n = before - 1;  // no blank for a field left out
            w.buf[w.n] = 0;
        }
        written = written || !skipped;
    }
    if (failed) return t.fail(outlen);
    if (braces) w.put('}');
    if (sqlarray) {
        t.put('\'');
        for (size_t i = 0; i < inner.n && !t.cut; i++) {
            if (inner.buf[i] == '\'') t.put_unit("''", 2);
            else t.put(inner.buf[i]);
        }
        if (inner.cut) t.cut = true;
        t.put('\'');
    }
    return t.done(outlen);
}

// The text of a structure or reaction whose handle is empty, made through
// its string property (E_SMILES of a structure).
bool object_text(void *major, const char *prop, std::string *out) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP(prop), static_cast<zkit_majorobj *>(major), 0, nullptr, &pac)) return false;
    if (!pac.ctl || !pac.ctl->first || pac.slot < 0 || pac.slot >= pac.ctl->first->pvslot_alloc)
        return false;
    const char *s = pac.ctl->first->pval[pac.slot].S.s;
    if (!s) return false;
    out->assign(s);
    return true;
}

// A sub-value of a structure or reaction, written by the member of its type.
int object_field(Text &t, size_t *outlen, ZBPvIndexFunc index, PropValueP v, uint32_t flags,
                 intptr_t pass, PropDefinitionP ps, int64_t idx) {
    PropValue sub = pv_null;
    PropValueType type = P_NULL;
    if (!index(v, nullptr, idx, ps, nullptr, nullptr, &sub, &type)) return t.fail(outlen);
    zkit_valuetypedesc *row = zb_pvrow(type);
    int ok = 0;
    if (row && row->stringoutput)
        ok = zbvout::put_member(t, row->stringoutput, &sub, flags, pass, nullptr, -1, nullptr, -1);
    ZBfreePropValue(&sub, type, nullptr, nullptr);
    if (!ok) return t.cut ? t.done(outlen) : t.fail(outlen);
    return t.done(outlen);
}

// The SQL form of an object: its blob text (base64 of the zlib-compressed
// image) between single quotes.  A blob that does not fit with its quotes
// fails the member; so does a blob that could not be made (the writer has
// reported why).
int sql_blob(Text &t, size_t *outlen, char *blob) {
    if (!blob) return t.fail(outlen);
    const size_t len = std::strlen(blob);
    if (len + 3 > t.size) {
        ZBfree(blob);
        return t.fail(outlen);
    }
    t.put('\'');
    t.put(blob, len);
    t.put('\'');
    ZBfree(blob);
    return t.done(outlen);
}

// An absent object: NULL, or with PVOUT_EMPTYNULL nothing or "".
int absent_object(Text &t, size_t *outlen, uint32_t flags) {
    if (any_sql(flags)) t.put("''");
    else if (!(flags & PVOUT_EMPTYNULL)) t.put("NULL");
    else if (flags & PVOUT_QUOTE) t.put("\"\"");
    return t.done(outlen);
}

}  // namespace

extern "C" {

int ZBcompoundStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                           const char *penum, int precision, PropDefinitionP ps, int64_t idx,
                           size_t *outlen) try {
    Text t(buf, size);
    if (!v) {
        if (idx == kSize) t.put('0');
        return size ? t.done(outlen) : t.fail(outlen);
    }
    return compound_row(t, outlen, v->c.fdata, v->c.fields, flags, pass, penum, precision, ps,
                        idx);
} catch (...) {
    return zbvout::string_output_failed("ZBcompoundStringOutput", buf, size, outlen);
}

int ZBcompoundvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags,
                              intptr_t pass, const char *penum, int precision, PropDefinitionP ps,
                              int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    if (!size) return t.fail(outlen);
    if (!v) return t.done(outlen);
    const CompoundData *cd = v->c.fdata;
    if (idx == kSize) {
        t.printf("%d", cd ? cd->nvec : 0);
        return t.done(outlen);
    }
    if (idx == -1 && (flags & (PVOUT_SQL | PVOUT_SQLTEXT))) return t.fail(outlen);
    if (!cd) {
        if (idx == -1) t.put("{}");
        return t.done(outlen);
    }
    // One row as a one-row compound over the same head.
    auto row = [&](int r, uint32_t f, int64_t field) {
        CompoundData one = *cd;
        one.nvec = 1;
        PropValue cell = pv_null;
        cell.c.fdata = &one;
        cell.c.fields = v->c.fields ? v->c.fields + static_cast<size_t>(r) * cd->nfields : nullptr;
        return zbvout::put_member(t, ZBcompoundStringOutput, &cell, f, pass, penum, precision, ps,
                                 field);
    };
    if (idx >= 0) {
        const int64_t r = idx & 0x7fff;
        if (r >= cd->nvec) return t.fail(outlen);
        if (!row(static_cast<int>(r), flags & ~PVOUT_SQLARRAY, (idx >> 15) - 1))
            return t.cut ? t.done(outlen) : t.fail(outlen);
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    const bool sqlarray = flags & PVOUT_SQLARRAY, braces = flags & PVOUT_BRACES;
    if (sqlarray) t.put('\'');
    if (braces) t.put('{');
    for (int r = 0; r < cd->nvec && !t.cut; r++) {
        if (r) t.put(' ');
        if (!row(r, (flags & ~PVOUT_SQLARRAY) | PVOUT_BRACES, -1))
            return t.cut ? t.done(outlen) : t.fail(outlen);
    }
    if (braces) t.put('}');
    if (sqlarray) t.put('\'');
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBcompoundvecStringOutput", buf, size, outlen);
}

}  // extern "C"

namespace {

// Dictionaries and typed dictionaries (typed: key, value and type name).
int dictionary_output(char *buf, size_t size, PropValueP v, uint32_t flags, int64_t idx,
                      size_t *outlen, bool typed) {
    Text t(buf, size);
    DictionaryP d = v ? v->di : nullptr;
    const int64_t n = d ? d->nentries : 0;
    if (idx == kSize) {
        t.printf("%" PRId64, n);
        return t.done(outlen);
    }
    struct Entry {
        const char *key, *value, *type;
    };
    std::vector<Entry> entries;
    int64_t cursor = -1;
    const char *value = nullptr, *type = nullptr;
    while (v) {
        const char *key = ZBiterateDictionary(v, &cursor, &value, &type);
        if (!key) break;
        entries.push_back({key, value, type});
    }
    if (flags & PVOUT_SQLARRAY) {
        if (entries.empty()) {
            t.put("'{}'");
            return t.done(outlen);
        }
        t.put("'{");
        for (size_t i = 0; i < entries.size() && !t.cut; i++) {
            if (i) t.put(',');
            put_array_text(t, entries[i].key);
            t.put(',');
            put_array_text(t, entries[i].value);
            if (typed) {
                t.put(',');
                put_array_text(t, entries[i].type);
            }
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    if (!v) return t.done(outlen);
    if (idx >= 0) {
        if (idx >= static_cast<int64_t>(entries.size())) return t.fail(outlen);
        const Entry &e = entries[idx];
        if (e.value) t.put(e.value);
        if (typed) {
            t.put(' ');
            t.put(e.type ? e.type : "\"\"");
        }
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    const bool braces = flags & PVOUT_BRACES;
    if (braces) t.put('{');
    for (const Entry &e : entries)
        if (!put_entry_text(t, e.key, flags) || !put_entry_text(t, e.value, flags) ||
            (typed && !put_entry_text(t, e.type, flags)))
            return t.fail(outlen);
    if (braces) t.put('}');
    return t.done(outlen);
}

}  // namespace

extern "C" {

int ZBdictionaryStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                             const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    return dictionary_output(buf, size, v, flags, idx, outlen, false);
} catch (...) {
    return zbvout::string_output_failed("ZBdictionaryStringOutput", buf, size, outlen);
}

int ZBtypedDictionaryStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags,
                                  intptr_t, const char *, int, PropDefinitionP, int64_t idx,
                                  size_t *outlen) try {
    return dictionary_output(buf, size, v, flags, idx, outlen, true);
} catch (...) {
    return zbvout::string_output_failed("ZBtypedDictionaryStringOutput", buf, size, outlen);
}

int ZBstructureStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                            const char *, int, PropDefinitionP ps, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    zkit_ens *e = v ? v->ep : nullptr;
    if (idx == kSize) {
        t.printf("%u", e ? e->a.n : 0u);
        return t.done(outlen);
    }
    if (!e) return absent_object(t, outlen, flags);
    if (idx >= 0) return object_field(t, outlen, ZBstructureIndex, v, flags, pass, ps, idx);
    if (any_sql(flags))
        return sql_blob(t, outlen, ZBcreateEnsBlob(e, nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr));
    if (idx != -1) return t.fail(outlen);
    if (e->handle[0]) {
        t.put(e->handle);
        return t.done(outlen);
    }
    // Without a handle the structure is written as its SMILES, which the
    // structure text input reads back.
    std::string smiles;
    if (!object_text(e, "E_SMILES", &smiles)) return t.fail(outlen);
    t.put(smiles.data(), smiles.size());
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBstructureStringOutput", buf, size, outlen);
}

int ZBreactionStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                           const char *, int, PropDefinitionP ps, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    zkit_reaction *x = v ? v->xp : nullptr;
    if (idx == kSize) {
        t.printf("%u", x ? x->nens : 0u);
        return t.done(outlen);
    }
    if (!x) return absent_object(t, outlen, flags);
    if (idx >= 0) return object_field(t, outlen, ZBreactionIndex, v, flags, pass, ps, idx);
    if (any_sql(flags)) {
        return sql_blob(t, outlen,
                        ZBcreateReactionBlob(x, nullptr, nullptr, nullptr, 0, 1, nullptr, 1, nullptr));
    }
    if (idx != -1) return t.fail(outlen);
    if (x->handle[0]) {
        t.put(x->handle);
        return t.done(outlen);
    }
    std::string smiles;
    if (!object_text(x, "X_SMILES", &smiles)) return t.fail(outlen);
    t.put(smiles.data(), smiles.size());
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBreactionStringOutput", buf, size, outlen);
}

int ZBdatasetStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                          const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    zkit_dataset *d = v ? v->dp : nullptr;
    if (idx == kSize) {
        t.printf("%u", d ? d->d.n : 0u);
        return t.done(outlen);
    }
    if (!d) return absent_object(t, outlen, flags);
    if (any_sql(flags)) {
        return sql_blob(t, outlen,
                        ZBcreateDatasetBlob(d, nullptr, nullptr, nullptr, 0, 1, nullptr, 1, nullptr));
    }
    const char *handle = d->handle;
    if (idx >= 0) {
        zkit_chemobj *m = ZBfindIndexedChemobjListObject(&d->d, static_cast<int>(idx));
        if (!m) return t.fail(outlen);
        const int cls = zkobj::class_code(m->control);
        if (cls == P_ENS) handle = reinterpret_cast<zkit_ens *>(m)->handle;
        else if (cls == P_REACTION) handle = reinterpret_cast<zkit_reaction *>(m)->handle;
        else return t.fail(outlen);
    } else if (idx != -1) {
        return t.fail(outlen);
    }
    // Without a script interpreter objects have no handle text: a text
    // that cannot be made is a failure, not an empty text.
    if (!handle[0]) return t.fail(outlen);
    t.put(handle);
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBdatasetStringOutput", buf, size, outlen);
}

}  // extern "C"
