// Text input of compound, dictionary and object values: the StringInput
// members of compounds and compound vectors (lists of field values, read by
// the fields' own members), dictionaries and typed dictionaries, and the
// structure, reaction and dataset values.  Object texts are decoded as
// structure texts only: never read as files, addresses or names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "types/zkit_input_int.h"
#include "runtime/zkit_entry_int.h"

using zbin::skip_white;

namespace {

// Reads texts into compound, dictionary, structure, reaction and dataset values. The entry points
// clear the result first, except for a row of a compound vector, whose cells arrive already
// allocated. Compound texts are split into words, and read_field passes each word to the member of
// the field's type, which may come back here for a nested compound. Object texts are tried as a
// "new" word, then as a handle to copy, then as structure text, and own hands the object to the
// cell. On a failed read the partly built value is released, and the caller gets 0.
constexpr const char *kWhite = " \t\n\r\v\f\xA0";
constexpr const char *kSeparators = " \t\n\r\v\f\xA0,:;";
// Decoder flags of structure and substructure texts: structure texts only.
constexpr int kStructureFlags = 0xFC;
constexpr int kSubstructureFlags = 0x100DE;

// A list split by strsplit, released on scope exit.
struct List {
    // Stays NULL until split fills it, so the destructor passes NULL to ZBfree when no split took
    // place. Hand a List on by reference, as read_field takes it: a copy would free the same array
    // twice.
    char **items = nullptr;
    int n = 0;
    ~List() { ZBfree(items); }
    bool split(const char *text, const char *seps) { return strsplit(text, seps, &n, &items) != 0; }
};

// The text inside one outer brace pair that encloses the whole text, or the
// text itself.
std::string unbraced(const char *text) {
    const char *p = skip_white(text);
    size_t n = std::strlen(p);
    while (n > 0 && zb_isblank_char(static_cast<unsigned char>(p[n - 1]))) n--;
    // Braces at both ends are needed but do not prove one enclosing pair, so the loop follows the
    // depth.
    if (n >= 2 && p[0] == '{' && p[n - 1] == '}') {
        int depth = 0;
        for (size_t i = 0; i < n; i++) {
            // In "{a} {b}" the depth is back at 0 at index 2 while n is 7. The first brace does
            // not enclose the rest, and the text is returned with its braces.
            if (p[i] == '{') depth++;
            else if (p[i] == '}' && --depth == 0 && i + 1 < n) return std::string(p, n);
        }
        // " {a 1} " is trimmed to the five characters "{a 1}", and the three between the braces,
        // "a 1", are returned.
        return std::string(p + 1, n - 2);
    }
    return std::string(p, n);
}

// Takes one reference on each field's definition when delta is positive, else gives one back; only
// the sign counts. Fields without a definition of their own are skipped, and a NULL ps does
// nothing.
void field_references(PropDefinitionP ps, int delta) {
    for (int f = 0; ps && f < ps->cpdinfo.nfields; f++) {
        PropDefinitionP fps = ps->cpdinfo.fields[f].ps;
        if (!fps) continue;
        if (delta > 0) ZBincrPropRefcount(fps);
        else ZBdecrPropRefcount(fps);
    }
}

// Reads one field's text into its cell with the field's own member.
int read_field(PropDefinitionP ps, int f, const char *text, const List &enums, ContextP ctx,
               ErrorFuncP ef, PropValueP cell) {
    const CompoundFieldInfo &fi = ps->cpdinfo.fields[f];
    const zkit_valuetypedesc *row = zb_pvrow(fi.pt);
    // A field whose type has no text reader is no error: its cell stays as it was and the row goes
    // on.
    if (!row || !row->stringinput) return 1;
    // A field with its own definition uses that definition's enumeration, even when it is NULL.
    // Otherwise the compound's enumeration list is used by position: field 1 takes enums.items[1],
    // or none when the list is shorter.
    const char *penum = fi.ps ? fi.ps->penum : f < enums.n ? enums.items[f] : nullptr;
    // The index -1 asks the member for a whole value. A field without a definition is read under
    // the compound's own.
    return row->stringinput(text, penum, fi.ps ? fi.ps : ps, -1, ctx, ef, cell);
}

// Reads a row of field texts into the row's cells: the named form
// ("<name> value" pairs) or the positional form.
int read_row(PropDefinitionP ps, const char *text, const char *penum, ContextP ctx, ErrorFuncP ef,
             PropValue *fields) {
    List list, enums;
    if (!list.split(skip_white(text), kWhite)) {
        ZBerror(ef, 348, text);
        return ZBerror(ef, 131, text);
    }
    if (penum && *penum) enums.split(penum, kWhite);
    const int nf = ps->cpdinfo.nfields;
    const char *first = list.n ? list.items[0] : "";
    const size_t flen = std::strlen(first);
    // The first word and the word count alone choose the form. "<x> 1 <y> 2" has four words and is
    // named; "<x> 1 <y>" has three and is read by position.
    if (list.n % 2 == 0 && list.n > 0 && flen >= 2 && first[0] == '<' && first[flen - 1] == '>') {
        for (int i = 0; i + 1 < list.n; i += 2) {
            std::string name(list.items[i]);
            // Brackets are optional after the first name: "<x> 1 y 2" sets the same fields as "<x>
            // 1 <y> 2".
            if (name.size() >= 2 && name.front() == '<' && name.back() == '>') name = name.substr(1, name.size() - 2);
            const int64_t f = ZBgetNamedCompoundFieldIndex(ps, name.c_str());
            // An unknown name is passed over together with its value. Fields that are not named
            // keep what their cells held.
            if (f < 0 || f >= nf) continue;
            if (!read_field(ps, static_cast<int>(f), list.items[i + 1], enums, ctx, ef, &fields[f])) return 0;
        }
        return 1;
    }
    // Words past the last field are ignored, and fields past the last word keep their cells
    // unchanged.
    for (int j = 0; j < list.n && j < nf; j++)
        if (!read_field(ps, j, list.items[j], enums, ctx, ef, &fields[j])) return 0;
    return 1;
}

// A new object value owned by its cell.
template <typename T>
int own(T *object, int norecurse, PropValueP out, T *PropValue::*member) {
    // Creators and decoders return NULL on failure. They were given ef themselves, so no message
    // is added here, and out keeps the null value set by the caller.
    if (!object) return 0;
    ZBsetObjectDeletability(object, 0, norecurse);
    out->*member = object;
    return 1;
}

// The "new" words of object texts.
bool new_word(const char *t) { return !std::strcmp(t, "new") || !std::strcmp(t, "#auto"); }

// "prefix" and an integer: a handle text.
bool handle_text(const char *t, const char *prefix) {
    // With the prefix "ens", "ens12" is a handle text because "12" is an integer. "ens" alone is
    // not, since nothing follows the prefix.
    const size_t n = std::strlen(prefix);
    return !std::strncmp(t, prefix, n) && t[n] && isinteger(t + n, 0);
}

// handles: whether a handle text names a live ensemble to copy; without,
// it is read as structure text like any other.
int read_structure(const char *text, ContextP ctx, ErrorFuncP ef, PropValueP out, int flags,
                   bool handles = true) {
    *out = pv_null;
    // A NULL or blank text is a successful read of the null value, not an error.
    if (!text || zb_blank_text(text)) return 1;
    // Only leading white space is dropped, so a "new" with a blank behind it does not match the
    // new word and goes to the decoder.
    const std::string word(skip_white(text));
    if (new_word(word.c_str())) return own(ZBcreateEns(0, ctx, ef), 0, out, &PropValue::ep);
    if (handles && handle_text(word.c_str(), "ens")) {
        auto *src = static_cast<zkit_ens *>(ZBdecodeEnsHandle(nullptr, word.c_str(), 1));
        if (!src) return 0;
        zkit_ens *copy = ZBdupEnsSimple(src, ctx, ef);
        // The source is unlocked right after the duplication and before own looks at the result,
        // so a failed copy releases it too.
        ZBmajorObjMutexUnlock(src);
        return own(copy, 0, out, &PropValue::ep);
    }
    return own(ZBdecodeEnsFromString(nullptr, text, -1, flags, nullptr, ctx, ef), 0, out, &PropValue::ep);
}

// n is the number of entries and at least 1, as both callers return before this on an empty list.
// 25 entries pass 2 and 25 to the table. On failure *t is NULL and there is nothing to free.
int new_table(HashTableP *t, int n, ContextP ctx, ErrorFuncP ef) {
    *t = ZBcreateHashTable(n / 10, -1, n, nullptr, ctx);
    return *t ? 1 : ZBerror(ef, 1);
}

}  // namespace

int zbin::read_structure_text(const char *text, ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // With handles off, "ens5" goes to the decoder as plain text and no live ensemble is looked
    // up. "new" still makes an empty ensemble, since that test comes first.
    return read_structure(text, ctx, ef, out, kStructureFlags, false);
}

extern "C" {

// Works in three modes. An index from 0 reads one field into out itself; a negative index with a
// compound vector definition and data in out fills the cells of one row; otherwise a new compound
// is allocated and filled.
int ZBcompoundStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t idx,
                          ContextP ctx, ErrorFuncP ef, PropValueP out) {
    // This reads out before it is cleared, so a caller passing a compound vector definition and a
    // negative index must have initialised out. The row copies made by ZBcompoundvecStringInput
    // come this way, and clearing them would lose the cell pointer.
    const bool row_of_vector = ps && ps->pvtype == P_COMPOUNDVEC && idx < 0 && out->c.fdata;
    if (!row_of_vector) *out = pv_null;
    if (!text) return 0;
    if (!ps) return ZBerror(ef, 263);
    // Counts this call as one level until it returns. The 257th level on a thread is refused, and
    // its destructor takes the count back as well.
    const zbin::NestedRead nested;
    if (!nested.ok) return ZBerror(ef, 131, text);
    // The field table may still be unparsed at this point. It has to be filled before nfields is
    // read below, or the compound would seem to have no fields.
    if (ps->cpdinfo.nfields == 0 && ps->subfields) ZBparsePropDefinitionCompoundFields(ps, ef);
    const int nf = ps->cpdinfo.nfields;
    if (idx >= 0) {
        // One field, read into the cell itself.
        if (idx >= nf) return 0;
        List enums;
        if (penum && *penum) enums.split(penum, kWhite);
        const int f = static_cast<int>(idx);
        // In a plain compound the whole text belongs to the field. In a vector the text is a row,
        // and the field's word is picked from it.
        if (ps->pvtype != P_COMPOUNDVEC) return read_field(ps, f, text, enums, ctx, ef, out);
        List list;
        if (!list.split(skip_white(text), kWhite)) return 0;
        // With three fields, the row "a b" has no word for field 2, and "a b c d" has too many. In
        // both cases the field's member is called with a NULL text.
        const char *word = list.n >= 1 && list.n <= nf && f < list.n ? list.items[f] : nullptr;
        return read_field(ps, f, word, enums, ctx, ef, out);
    }
    // The cells belong to the vector, so nothing is allocated or released here;
    // ZBcompoundvecStringInput frees the whole vector when a row fails.
    if (row_of_vector) return read_row(ps, text, penum, ctx, ef, out->c.fields);
    {
        // A text without words gives the null value, not a compound with unread cells. The block
        // frees the probe list before read_row splits the text again.
        List probe;
        if (!probe.split(skip_white(text), kWhite)) {
            ZBerror(ef, 348, text);
            return ZBerror(ef, 131, text);
        }
        if (probe.n == 0) return 1;
    }
    if (!ZBallocateEmptyCompoundValue(out, ps, 1, ctx)) return ZBerror(ef, 1);
    // The value holds one reference per field definition from the start, so
    // that a release on failure gives back exactly what was taken.
    field_references(ps, 1);
    if (nf > 0 && !read_row(ps, text, penum, ctx, ef, out->c.fields)) {
        ZBcompoundFree(out, -1, ctx);
        *out = pv_null;
        return 0;
    }
    return 1;
}

int ZBcompoundvecStringInput(const char *text, const char *penum, PropDefinitionP ps, int64_t idx,
                             ContextP ctx, ErrorFuncP ef, PropValueP out) {
    *out = pv_null;
    if (!text) return 0;
    if (!ps) return ZBerror(ef, 263);
    if (ps->cpdinfo.nfields == 0 && ps->subfields) ZBparsePropDefinitionCompoundFields(ps, ef);
    const int nf = ps->cpdinfo.nfields;
    const char *t = skip_white(text);
    if (idx >= 0) {
        // The upper part of the index holds the field number counted from 1. At 0 no field is
        // named and the text is read as one whole row.
        const int64_t field = idx >> ZB_FIELD_SHIFT;
        if (field > 0) {
            if (field - 1 > nf) return 0;
            return ZBcompoundStringInput(t, penum, ps, field - 1, ctx, ef, out);
        }
    }
    List list;
    int rows = 1;
    if (idx < 0) {
        if (!list.split(t, kWhite)) return ZBerror(ef, 348, text);
        // Without an index each item of the list is the text of one row. An empty list allocates a
        // value of 0 rows.
        rows = list.n;
    }
    if (!ZBallocateEmptyCompoundValue(out, ps, rows, ctx)) return ZBerror(ef, 1);
    // Taken once for the whole vector, not once per row, however many rows there are.
    field_references(ps, 1);
    for (int r = 0; r < rows && nf > 0; r++) {
        // A shallow copy of the vector whose cell pointer is moved to this row: with 3 fields, row
        // 2 starts at cell 6. It owns nothing and must not be freed.
        PropValue row = *out;
        row.c.fields = out->c.fields + static_cast<size_t>(r) * static_cast<size_t>(nf);
        if (!ZBcompoundStringInput(idx < 0 ? list.items[r] : t, penum, ps, -1, ctx, ef, &row)) {
            // Frees the vector with the rows read so far. Resetting out keeps the caller from
            // seeing the freed pointers.
            ZBcompoundFree(out, -1, ctx);
            *out = pv_null;
            return 0;
        }
    }
    return 1;
}

int ZBdictionaryStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                            ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text || zb_blank_text(text)) return 1;
    const std::string inner = unbraced(text);
    List list;
    // Keys and values alternate, so the number of words must be even: "a:1,b:2" splits into a, 1,
    // b and 2.
    if (!list.split(inner.c_str(), kSeparators) || list.n % 2) return ZBerror(ef, 183, text);
    // Empty braces "{}" end here as the null value, without an empty table.
    if (list.n == 0) return 1;
    HashTableP t = nullptr;
    if (!new_table(&t, list.n, ctx, ef)) return 0;
    for (int i = 0; i + 1 < list.n; i += 2) {
        if (!ZBhashTableReplaceString(t, list.items[i], list.items[i + 1], nullptr)) {
            ZBfreeHashTable(t);
            return ZBerror(ef, 1);
        }
    }
    // Set only once the table is complete; until then out is null and the table has to be freed
    // here on failure.
    out->di = t;
    return 1;
} catch (...) {
    // An exception of std::string must not leave a C entry point. It becomes a report and a 0, and
    // the lists have already been freed by their destructors.
    zkit::report_exception("ZBdictionaryStringInput", ef);
    return 0;
}

int ZBtypedDictionaryStringInput(const char *text, const char *, PropDefinitionP, int64_t,
                                 ContextP ctx, ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text || zb_blank_text(text)) return 1;
    const std::string inner = unbraced(text);
    List list;
    if (!list.split(inner.c_str(), kWhite)) return ZBerror(ef, 183, text);
    if (list.n == 0) return 1;
    // The output writes a flat list of key, value and type: a list with a
    // word that is no braced entry of two or three words is read that way.
    bool flat = false;
    // One single word is enough: "{my key} 1 int" is flat because of "1". "{a b} {c d} {e f}" has
    // no single word and is read as three entries without types.
    for (int i = 0; i < list.n && !flat; i++) flat = strcntw(list.items[i], kWhite) < 2;
    if (flat && list.n % 3) return ZBerror(ef, 183, text);
    HashTableP t = nullptr;
    if (!new_table(&t, flat ? list.n / 3 : list.n, ctx, ef)) return 0;
    auto fail = [&](const char *what) {
        ZBfreeHashTable(t);
        return ZBerror(ef, 183, what);
    };
    for (int i = 0; i < list.n; i += flat ? 3 : 1) {
        // These point into list or into entry, and entry is freed at the end of each pass, so they
        // must be used within the pass.
        const char *key, *value, *type = nullptr;
        List entry;
        if (flat) {
            key = list.items[i];
            value = list.items[i + 1];
            type = list.items[i + 2];
        } else {
            if (!entry.split(list.items[i], kWhite) || entry.n < 2 || entry.n > 3) return fail(list.items[i]);
            key = entry.items[0];
            value = entry.items[1];
            if (entry.n == 3) type = entry.items[2];
        }
        if (!ZBhashTableReplaceString(t, key, value, type)) {
            ZBfreeHashTable(t);
            return ZBerror(ef, 1);
        }
    }
    out->di = t;
    return 1;
} catch (...) {
    zkit::report_exception("ZBtypedDictionaryStringInput", ef);
    return 0;
}

int ZBstructureStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                           ErrorFuncP ef, PropValueP out) {
    return read_structure(text, ctx, ef, out, kStructureFlags);
}

// Reads as ZBstructureStringInput does, "new" and handles included; only the decoder flags differ.
int ZBsubstructureStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                              ErrorFuncP ef, PropValueP out) {
    return read_structure(text, ctx, ef, out, kSubstructureFlags);
}

int ZBreactionStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                          ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    if (!text || zb_blank_text(text)) return 1;
    const std::string word(skip_white(text));
    // Reactions and datasets pass norecurse as 1 to own, while ensembles pass 0.
    if (new_word(word.c_str())) return own(ZBcreateReaction(0, 0, ctx, ef), 1, out, &PropValue::xp);
    if (handle_text(word.c_str(), "reaction")) {
        auto *src = static_cast<zkit_reaction *>(ZBdecodeReactionHandle(nullptr, word.c_str(), 1));
        if (!src) return 0;
        zkit_reaction *copy = ZBdupReaction(src, ctx, ef);
        ZBmajorObjMutexUnlock(src);
        return own(copy, 1, out, &PropValue::xp);
    }
    return own(ZBdecodeReactionFromString(nullptr, text, -1, kStructureFlags, nullptr, ctx, ef), 1, out,
               &PropValue::xp);
} catch (...) {
    zkit::report_exception("ZBreactionStringInput", ef);
    return 0;
}

int ZBdatasetStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                         ErrorFuncP ef, PropValueP out) try {
    *out = pv_null;
    // Only NULL gives the null value here. A blank text splits into no words and yields a new
    // dataset without members.
    if (!text) return 1;
    const std::string word(skip_white(text));
    if (new_word(word.c_str())) return own(ZBcreateDataset(ctx, ef), 1, out, &PropValue::dp);
    if (handle_text(word.c_str(), "dataset")) {
        auto *src = static_cast<zkit_dataset *>(ZBdecodeDatasetHandle(nullptr, word.c_str(), 1));
        if (!src) return 0;
        zkit_dataset *copy = ZBdupDatasetEx(nullptr, src, ctx, ef);
        ZBmajorObjMutexUnlock(src);
        // The copy of a live dataset is given a handle of its own. A failed copy skips this and is
        // refused by own.
        if (copy) ZBallocateDatasetHandle(nullptr, copy);
        return own(copy, 1, out, &PropValue::dp);
    }
    List list;
    if (!list.split(word.c_str(), kWhite)) return 1;
    zkit_dataset *ds = ZBcreateDataset(ctx, ef);
    if (!ds) return 0;
    for (int i = 0; i < list.n; i++) {
        if (zb_blank_text(list.items[i])) continue;
        // Each word is one structure text. Words that look like handles are not looked up here.
        zkit_ens *e = ZBdecodeEnsFromString(nullptr, list.items[i], -1, kStructureFlags, nullptr, ctx, ef);
        if (!e || !ZBappendChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(e), 0, ef)) {
            // An ensemble that could not be appended does not belong to the dataset yet, so it is
            // destroyed on its own before the dataset.
            if (e) ZBdestroyEns(e, nullptr);
            ZBdestroyDatasetEx(ds, 1, nullptr);
            return 0;
        }
    }
    return own(ds, 1, out, &PropValue::dp);
} catch (...) {
    zkit::report_exception("ZBdatasetStringInput", ef);
    return 0;
}

}  // extern "C"
