// Replacing property values: whole values, one element of a structured
// value (a pair or quad member, a bit, a byte of a blob, a word of a text
// list, a vector element, a field of a compound), extraction of one
// element, and the typed front ends that replace an object's slot value.
#include <cstring>
#include <string>
#include <vector>

#include "properties/zkit_pstatus_int.h"
#include "types/zkit_types_internal.h"

namespace {

// Error number reported when a vector index or record number lies past the end and growing is not
// allowed.
constexpr int kVectorIndex = 321;

template <typename C>
bool is_space(C c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

// White space splitting collapses runs, so it never yields an empty word, and blank text gives no
// words. Tab and newline splitting keep empty fields: with how 1, "a\t\tb" gives "a", "" and "b",
// and an empty text gives one empty word.
template <typename C>
std::vector<std::basic_string<C>> split_words(const C *text, int how) {
    // how: 0 white space, 1 tabs, 2 newlines
    std::vector<std::basic_string<C>> words;
    if (!text) return words;
    if (how == 0) {
        const C *p = text;
        while (*p) {
            while (*p && is_space(*p)) p++;
            if (!*p) break;
            const C *b = p;
            while (*p && !is_space(*p)) p++;
            words.emplace_back(b, p);
        }
        return words;
    }
    C sep = how == 1 ? C('\t') : C('\n');
    const C *b = text;
    for (const C *p = text;; p++) {
        // The terminator counts as a separator, so the last field is stored before the loop ends.
        // A trailing separator therefore yields a final empty field.
        if (*p == sep || !*p) {
            words.emplace_back(b, p);
            if (!*p) break;
            b = p + 1;
        }
    }
    return words;
}

// Appends one list element: braced when it holds white space, braces, a
// backslash or a quote.
template <typename C>
void append_element(std::basic_string<C> &out, const std::basic_string<C> &e) {
    // An empty element is written as {} so that it keeps its place in the list.
    bool brace = e.empty();
    for (C c : e)
        if (is_space(c) || c == '{' || c == '}' || c == '\\' || c == '"') brace = true;
    // An empty out means that this is the first element. That test is enough because an element
    // always writes something, at least its braces.
    if (!out.empty()) out += C(' ');
    if (brace) out += C('{');
    out += e;
    if (brace) out += C('}');
}

// Overwrites the cell without freeing it, so the cell must not own storage on entry. Both
// overloads return the setter's result, which the word routines treat as success when it is not
// zero.
int set_text(PropValueP cell, const std::string &s, ContextP ctx) {
    *cell = pv_null;
    return ZBsetString(&cell->S, s.c_str(), 0, ctx);
}
int set_text(PropValueP cell, const std::wstring &s, ContextP ctx) {
    *cell = pv_null;
    return ZBsetUnicodeString(&cell->uc, s.c_str(), 0, ctx);
}
// The second parameter is never read. Its type selects the overload, so templates can write
// text_of(v, C()) for either character width. A missing text reads as an empty one.
const char *text_of(PropValueP v, char) { return v->S.s ? v->S.s : ""; }
const wchar_t *text_of(PropValueP v, wchar_t) { return v->uc.ws ? v->uc.ws : L""; }

// Replaces the word at index, or appends source as one more word when index is at or past the word
// count. In "a b c", index 1 with source "x y" gives "a {x y} c", and index 7 gives "a b c {x y}".
// The source is only read here; its caller frees it.
template <typename C>
int replace_word(PropValueP dest, PropValueP source, int64_t index, int type, ContextP ctx) {
    // When an existing word is replaced, the list is rebuilt from these words with single spaces
    // between them. The append branch instead keeps the old text exactly as it was.
    auto words = split_words<C>(text_of(dest, C()), 0);
    std::basic_string<C> src = text_of(source, C());
    std::basic_string<C> out;
    if (index < static_cast<int64_t>(words.size())) {
        for (size_t k = 0; k < words.size(); k++)
            append_element(out, static_cast<int64_t>(k) == index ? src : words[k]);
    } else {
        out = text_of(dest, C());
        append_element(out, src);
    }
    // The new text is complete in its own cell before the old one is freed, so a failure leaves
    // dest as it was.
    PropValue nv;
    if (!set_text(&nv, out, ctx)) return 0;
    ZBfreePropValue(dest, static_cast<PropValueType>(type), ctx, nullptr);
    *dest = nv;
    return 1;
}

// Picks one separator for the whole text: newlines if there is one, else tabs if there is one,
// else white space. "a b\tc" thus has two elements, "a b" and "c".
template <typename C>
int extract_word(PropValueP dest, PropValueP source, int64_t index, ContextP ctx) {
    const C *t = text_of(source, C());
    int how = 0;
    for (const C *p = t; *p; p++)
        if (*p == '\n') how = 2;
    if (how == 0)
        for (const C *p = t; *p; p++)
            if (*p == '\t') how = 1;
    auto words = split_words<C>(t, how);
    // An index equal to the word count succeeds with an empty text; only a larger one fails.
    if (index > static_cast<int64_t>(words.size())) return 0;
    std::basic_string<C> w =
        index < static_cast<int64_t>(words.size()) ? words[index] : std::basic_string<C>();
    return set_text(dest, w, ctx);
}

// A type counts as a vector by the flag in its type row or by being named here, so the named types
// do not depend on the flag.
bool vector_type(int t) {
    const zkit_valuetypedesc *r = zb10::row(t);
    return (r && (r->flags & PVT_VECTOR)) || t == P_BITVEC || t == P_BYTEVEC || t == P_SHORTVEC ||
           t == P_INTVEC || t == P_FLOATVEC || t == P_DOUBLEVEC || t == P_STRINGVEC ||
           t == P_CHOICEVEC || t == P_UNICODEVEC;
}

// A bit vector keeps its number of set bits in the element just after its last data word, so it
// must be recounted after a bit changes. With 33 bits there are two data words and the count sits
// in elements[2]. Whole words are counted, so unused low bits of the last word must be zero.
void recount_bits(PropValueP v) {
    uint32_t n = v->bv.size;
    if (!n || !v->bv.elements) return;
    uint32_t words = (n - 1) / 32 + 1;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < words; i++) bits += static_cast<uint32_t>(__builtin_popcount(v->bv.elements[i]));
    v->bv.elements[words] = bits;
}

// The field table is parsed on first use and kept in the definition, so this call can change ps.
// Callers must handle the null result for a definition without fields.
const CompoundInfo *fields_of(PropDefinitionP ps) {
    if (ps->cpdinfo.nfields == 0 && ps->subfields) ZBparsePropDefinitionCompoundFields(ps, nullptr);
    return ps->cpdinfo.fields ? &ps->cpdinfo : nullptr;
}

// Whether the copy of a value holding a text or a major object came back
// without one: it could not be made (the copier reported why).  (The text
// and the object pointer both start the cell.)
bool object_copy_failed(const PropValue *src, const PropValue &copy, int t) {
    zkit_valuetypedesc *r = zb10::row(t);
    // An empty source rightly gives an empty copy, so only a source that held something can count
    // as failed.
    if (!r || !src->ep || copy.ep) return false;
    return r->duplication == ZBstringDuplication || r->duplication == ZBunicodeDuplication ||
           r->duplication == ZBstructureDuplication || r->duplication == ZBreactionDuplication ||
           r->duplication == ZBdatasetDuplication;
}

// Stores source into a cell of type ft, the cell's old value freed first.
void store_cell(PropValueP cell, PropValueP source, int ft, PropDefinitionP fps, bool dup,
                ContextP ctx, ErrorFuncP ef) {
    // The old value goes first, so source must not be this cell. Without dup the bits are moved
    // and both cells then refer to the same storage, which the caller has to make the source
    // forget or leave to the cell.
    ZBfreePropValue(cell, static_cast<PropValueType>(ft), ctx, ef);
    *cell = dup ? ZBdupPropValue(source, static_cast<PropValueType>(ft), fps, ctx, ef) : *source;
}

// The new element is element 0 of source, which must be a vector of the same type t. Without dup,
// source is freed on success, because its element was copied here in either case.
int replace_vector_element(PropValueP dest, PropValueP source, int t, int64_t index, bool dup,
                           ContextP ctx, ErrorFuncP ef) {
    // The size is read through iv whatever the vector type, which relies on the vector members of
    // the cell sharing one layout.
    uint32_t count = dest->iv.size;
    if (index < 0) return 0;
    if (index >= static_cast<int64_t>(count)) {
        // Writing just past the end always appends, while a larger gap needs autoextendvectors.
        // With 3 elements, index 3 grows the vector to 4; index 5 is an error unless the setting
        // is on, and then grows it to 6.
        if (index != static_cast<int64_t>(count) && !globcontrol.autoextendvectors)
            return ZBerror(ef, kVectorIndex, static_cast<long>(index));
        // The new size, index + 1, is passed as an int, so an index that would overflow it is
        // refused before the cast.
        if (index >= INT32_MAX ||
            !ZBresizeVector(dest, static_cast<int>(index + 1), static_cast<PropValueType>(t), ctx, ef))
            return 0;
    }
    size_t i = static_cast<size_t>(index);
    if (t == P_BITVEC) {
        // Bit 0 is the top bit of the first word, so it is set exactly when that word is negative
        // as a signed number. An empty source clears the bit.
        bool set = source->bv.size > 0 && source->bv.elements &&
                   static_cast<int32_t>(source->bv.elements[0]) < 0;
        // Bits are numbered from the top of each word: index 33 is in word 1 with mask 1 << 30.
        uint32_t mask = 1u << (31 - i % 32);
        if (set) dest->bv.elements[i / 32] |= mask;
        else dest->bv.elements[i / 32] &= ~mask;
        recount_bits(dest);
    } else {
        if (source->iv.size == 0 || !source->iv.elements) return 0;
        switch (t) {
            case P_STRINGVEC: {
                // The copy is made before the old string is freed, so running out of memory leaves
                // the element unchanged.
                char *copy = ZBdupString(source->zv.elements[0], ctx);
                if (source->zv.elements[0] && !copy) return ZBerror(ef, 1);
                ZBcontextFree(dest->zv.elements[i], ctx);
                dest->zv.elements[i] = copy;
                break;
            }
            case P_UNICODEVEC: {
                wchar_t *copy = ZBdupUnicodeString(source->ucv.elements[0], ctx);
                if (source->ucv.elements[0] && !copy) return ZBerror(ef, 1);
                ZBcontextFree(dest->ucv.elements[i], ctx);
                dest->ucv.elements[i] = copy;
                break;
            }
            case P_CHOICEVEC: {
                PropValue copy = ZBchoiceDuplication(&source->chv.elements[0], nullptr, ctx, ef);
                ZBchoiceFree(&dest->chv.elements[i], -1, ctx);
                dest->chv.elements[i] = copy;
                break;
            }
            case P_COLORVEC: {
                // This copies the structure but not the text behind name, so the name is
                // duplicated below and each vector keeps its own.
                ZBColor c = source->cov.elements[0];
                char *name = ZBdupString(c.name, ctx);
                ZBcontextFree(dest->cov.elements[i].name, ctx);
                dest->cov.elements[i].rgba = c.rgba;
                dest->cov.elements[i].name = name;
                break;
            }
            default: {
                const zkit_valuetypedesc *r = zb10::row(t);
                size_t es = r ? r->elementsize : 0;
                // Elements are copied as raw bytes here, so a type without a known element size
                // cannot be handled.
                if (!es) return 0;
                std::memcpy(reinterpret_cast<char *>(dest->iv.elements) + i * es,
                            reinterpret_cast<const char *>(source->iv.elements), es);
            }
        }
    }
    // The source's storage has been used up.
    if (!dup) ZBfreePropValue(source, static_cast<PropValueType>(t), ctx, ef);
    return 1;
}

// Unlike replacement, which takes a vector as its source, extraction gives a plain value: integers
// and bits in l, floating point in d, texts as new copies. The source is not changed.
int extract_vector_element(PropValueP dest, PropValueP source, int t, int64_t index,
                           ContextP ctx) {
    if (index < 0 || index >= static_cast<int64_t>(source->iv.size) || !source->iv.elements)
        return 0;
    size_t i = static_cast<size_t>(index);
    *dest = pv_null;
    switch (t) {
        case P_BITVEC: dest->l = (source->bv.elements[i / 32] >> (31 - i % 32)) & 1u; return 1;
        case P_BYTEVEC: dest->l = source->cv.elements[i]; return 1;
        case P_SHORTVEC: dest->l = source->sv.elements[i]; return 1;
        case P_INTVEC: dest->l = source->iv.elements[i]; return 1;
        case P_FLOATVEC: dest->d = source->fv.elements[i]; return 1;
        case P_DOUBLEVEC: dest->d = source->dv.elements[i]; return 1;
        case P_STRINGVEC:
            return ZBsetString(&dest->S, source->zv.elements[i] ? source->zv.elements[i] : "", 0,
                               ctx);
        case P_UNICODEVEC:
            return ZBsetUnicodeString(&dest->uc,
                                      source->ucv.elements[i] ? source->ucv.elements[i] : L"", 0,
                                      ctx);
        // Vector types without a case above, such as choices and colors, have no element
        // extraction.
        default: return 0;
    }
}

// Expects an index of zero or more; whole values are handled by ZBreplacePropValue. The source has
// the type of the whole value, and its first member supplies the new one. Types without elements
// fall through to the end, where the index is ignored and the whole value is replaced.
int replace_element(PropValueP dest, PropValueP source, PropDefinitionP ps, int t, int64_t index,
                    bool dup, ContextP ctx, ErrorFuncP ef) {
    switch (t) {
        case P_FLOATPAIR:
            // The source's fp_x is used for either member: index 1 copies it into the fp_y of
            // dest.
            if (index == 0) dest->fp.fp_x = source->fp.fp_x;
            else if (index == 1) dest->fp.fp_y = source->fp.fp_x;
            else return 0;
            return 1;
        case P_INTPAIR:
            if (index == 0) dest->ip.ip_x = source->ip.ip_x;
            else if (index == 1) dest->ip.ip_y = source->ip.ip_x;
            else return 0;
            return 1;
        case P_IDX:
        case P_IQUAD: {
            if (index < 0 || index > 3) return 0;
            // The cell is treated as four 16-bit numbers. Copying them out and back changes one
            // and keeps the other three, without reading the cell through a pointer of another
            // type.
            uint16_t d[4], s[4];
            std::memcpy(d, dest, sizeof d);
            std::memcpy(s, source, sizeof s);
            d[index] = s[0];
            std::memcpy(dest, d, sizeof d);
            return 1;
        }
        case P_BIT:
            // Only bits 0 to 63 exist: another index would hit another flag.
            if (index < 0 || index > 63) return 0;
            // Any value other than zero sets the bit. The constant must be 64 bits wide for
            // indexes above 31.
            if (source->u) dest->u |= 1ull << index;
            else dest->u &= ~(1ull << index);
            return 1;
        case P_BLOB:
            // A blob is never grown here, so an index equal to its size is refused.
            if (!source->b.data || source->b.size == 0 || index < 0 ||
                index >= static_cast<int64_t>(dest->b.size) || !dest->b.data)
                return 0;
            dest->b.data[index] = source->b.data[0];
            return 1;
        case P_STRING: {
            if (index < 0) return 0;
            int ok = replace_word<char>(dest, source, index, t, ctx);
            // The word was copied into a new text, so a source handed over without dup is freed
            // here. On failure it stays with the caller.
            if (ok && !dup) ZBfreePropValue(source, P_STRING, ctx, ef);
            return ok;
        }
        case P_UNICODE: {
            if (index < 0) return 0;
            int ok = replace_word<wchar_t>(dest, source, index, t, ctx);
            if (ok && !dup) ZBfreePropValue(source, P_UNICODE, ctx, ef);
            return ok;
        }
        case P_COMPOUND: {
            const CompoundInfo *ci = fields_of(ps);
            if (!ci || index < 0 || index >= ci->nfields) return 0;
            // (a value still shared is left to its other holders)
            if (!zb_unshare_compound_value(dest, ctx, ef)) return 0;
            // A compound without data gets one empty record first, so that the field has a cell to
            // go into.
            if (!dest->c.fdata && !ZBallocateEmptyCompoundValue(dest, ps, 1, ctx))
                return ZBerror(ef, 1);
            if (!dest->c.fields || dest->c.fdata->nvec < 1) return 0;
            const CompoundFieldInfo &f = ci->fields[index];
            store_cell(&dest->c.fields[index], source, f.pt, f.ps, dup, ctx, ef);
            return 1;
        }
        case P_COMPOUNDVEC: {
            const CompoundInfo *ci = fields_of(ps);
            if (!ci || index < 0) return 0;
            // The index packs the record number into the low 15 bits and the field number plus one
            // above them. Record 2, field 1 is (2 << 15) | 2 = 65538. An index below 32768 gives
            // field -1, which means the whole record.
            int64_t rec = index & 0x7FFF;
            int64_t fld = (index >> 15) - 1;
            int nf = ci->nfields;
            if (fld >= nf) return 0;
            if (!zb_unshare_compound_value(dest, ctx, ef)) return 0;
            // Starts with no records, unlike the single compound above, so that writing record 0
            // takes the append path below.
            if (!dest->c.fdata && !ZBallocateEmptyCompoundValue(dest, ps, 0, ctx))
                return ZBerror(ef, 1);
            int64_t nrec = dest->c.fdata ? dest->c.fdata->nvec : 0;
            if (rec >= nrec) {
                // The same growth rule as for vectors: the next record can always be added, a
                // later one only with autoextendvectors.
                if (rec != nrec && !globcontrol.autoextendvectors)
                    return ZBerror(ef, kVectorIndex, static_cast<long>(rec));
                if (!ZBresizeVector(dest, static_cast<int>(rec + 1), P_COMPOUNDVEC, ctx, ef))
                    return 0;
            }
            if (!dest->c.fields) return 0;
            if (fld >= 0) {
                const CompoundFieldInfo &f = ci->fields[fld];
                // Cells lie record after record: with 4 fields, record 2, field 1 is cell 9.
                store_cell(&dest->c.fields[rec * nf + fld], source, f.pt, f.ps, dup, ctx, ef);
                return 1;
            }
            // A whole record comes from the first record of source, which must have at least as
            // many fields as this definition.
            if (!source->c.fields || !source->c.fdata || source->c.fdata->nfields < nf) return 0;
            for (int f = 0; f < nf; f++) {
                store_cell(&dest->c.fields[rec * nf + f], &source->c.fields[f], ci->fields[f].pt,
                           ci->fields[f].ps, dup, ctx, ef);
                // Cells moved without copying no longer belong to the source.
                if (!dup) source->c.fields[f] = pv_null;
            }
            return 1;
        }
        default: break;
    }
    if (vector_type(t)) return replace_vector_element(dest, source, t, index, dup, ctx, ef);
    store_cell(dest, source, t, ps, dup, ctx, ef);
    return 1;
}

// Clears dest without freeing it, so it must be given a cell that owns nothing. The source is left
// as it is, and texts and nested values come back as copies.
int extract_element(PropValueP dest, PropValueP source, PropDefinitionP ps, int t, int64_t index,
                    ContextP ctx, ErrorFuncP ef) {
    *dest = pv_null;
    switch (t) {
        case P_FLOATPAIR:
            if (index == 0) dest->d = source->fp.fp_x;
            else if (index == 1) dest->d = source->fp.fp_y;
            else return 0;
            return 1;
        case P_INTPAIR:
            if (index == 0) dest->l = source->ip.ip_x;
            else if (index == 1) dest->l = source->ip.ip_y;
            else return 0;
            return 1;
        case P_IDX:
        case P_IQUAD: {
            if (index < 0 || index > 3) return 0;
            uint16_t s[4];
            std::memcpy(s, source, sizeof s);
            // The same 16 bits are read unsigned for P_IDX and signed for P_IQUAD: 0xFFFF gives
            // 65535 or -1.
            dest->l = t == P_IDX ? static_cast<int32_t>(s[index])
                                 : static_cast<int32_t>(static_cast<int16_t>(s[index]));
            return 1;
        }
        case P_BIT:
            if (index < 0 || index > 63) return 0;
            dest->l = static_cast<int32_t>((source->u >> index) & 1u);
            return 1;
        case P_BLOB:
            if (index < 0 || index >= static_cast<int64_t>(source->b.size) || !source->b.data)
                return 0;
            dest->l = source->b.data[index];
            return 1;
        case P_STRING: return index < 0 ? 0 : extract_word<char>(dest, source, index, ctx);
        case P_UNICODE: return index < 0 ? 0 : extract_word<wchar_t>(dest, source, index, ctx);
        case P_COMPOUND: {
            const CompoundInfo *ci = fields_of(ps);
            // Here the low 15 bits are the field, and the bits above hold an index into that
            // field's own value plus one. Index 65537 is (2 << 15) | 1: field 1, then element 1
            // inside it. The nested call passes dup as 1 so that the field cell is not freed from
            // under its owner.
            int64_t f = index & 0x7FFF;
            if (!ci || index < 0 || f >= ci->nfields || !source->c.fields || !source->c.fdata ||
                source->c.fdata->nvec < 1)
                return 0;
            const CompoundFieldInfo &fi = ci->fields[f];
            PropValue *cell = &source->c.fields[f];
            // A path into a field that has a definition of its own.
            if (index > f && fi.ps)
                return ZBreplacePropValue(dest, cell, fi.ps, (index >> 15) - 1, 1, 1, ctx, ef);
            *dest = ZBdupPropValue(cell, fi.pt, fi.ps, ctx, ef);
            return 1;
        }
        case P_COMPOUNDVEC: {
            const CompoundInfo *ci = fields_of(ps);
            if (!ci || index < 0 || !source->c.fields || !source->c.fdata) return 0;
            int64_t rec = index & 0x7FFF, fld = (index >> 15) - 1;
            // A field must be named: a whole record can be stored by replace_element but not
            // extracted here.
            if (fld < 0 || fld >= ci->nfields || rec >= source->c.fdata->nvec) return 0;
            const CompoundFieldInfo &fi = ci->fields[fld];
            *dest = ZBdupPropValue(&source->c.fields[rec * ci->nfields + fld], fi.pt, fi.ps, ctx,
                                   ef);
            return 1;
        }
        default: break;
    }
    // What remains is either a vector element or, for types without elements, a copy of the whole
    // value.
    if (vector_type(t)) return extract_vector_element(dest, source, t, index, ctx);
    *dest = ZBdupPropValue(source, static_cast<PropValueType>(t), ps, ctx, ef);
    return 1;
}

// A value replaced in one object leaves the slot's counts of non-default,
// non-magic and filtered objects stale (readers such as the SMILES writer
// take a count of no non-default value as every cell holding the default).
// (only the first descriptor's bits are looked at before the reset: a run
// has them set and cleared together)
inline void forget_counts(PropAccessP pac) {
    const zkit_control *ctl = pac->ctl;
    // The slot is checked against the allocated descriptors before it is used as an index into
    // them.
    if (!ctl || pac->slot < 0 || !ctl->propdesc || pac->slot >= static_cast<int>(ctl->status.pvslot_alloc)) return;
    const auto &st = ctl->propdesc[pac->slot].status;
    if (st.nondefvalid || st.nonmagicvalid || st.xfiltervalid) ZBpacResetFilters(pac, 0);
}

}  // namespace

extern "C" {

// A negative index replaces the whole value. Otherwise extract chooses between writing source into
// one element of dest and reading one element of source into dest. With dup the caller keeps
// source; without it a successful call takes over or frees its storage, so the caller must not
// free it again. Returns 1 on success and 0 on failure.
int ZBreplacePropValue(PropValueP dest, PropValueP source, PropDefinitionP ps, int64_t index,
                       int dup, int extract, ContextP ctx, ErrorFuncP ef) {
    if (!dest || !ps) return 0;
    int t = ps->pvtype;
    PropValue nullvalue = pv_null;
    // A null source stands for the empty value. It owns nothing, so dup is dropped and no copy is
    // attempted.
    if (!source) {
        source = &nullvalue;
        dup = 0;
    }
    // Must come before any freeing: otherwise the value would be released and then read as its own
    // replacement.
    if (source == dest) return 1;
    if (index < 0) {
        ZBfreePropValue(dest, static_cast<PropValueType>(t), ctx, ef);
        *dest = dup ? ZBdupPropValue(source, static_cast<PropValueType>(t), ps, ctx, ef) : *source;
        // The old value is already gone at this point, so a failed copy leaves an empty cell and
        // the result is the only sign of it.
        return dup && object_copy_failed(source, *dest, t) ? 0 : 1;
    }
    if (!extract) return replace_element(dest, source, ps, t, index, dup != 0, ctx, ef);

    // Extraction changes the type: dest holds a value of the element type et, not of ps, and is
    // freed as such. The index is passed as its low and high 32-bit halves.
    int et = ZBgetSubfieldType(ps, t, static_cast<int>(index & 0xFFFFFFFF),
                               static_cast<int>(index >> 32));
    if (et < 0) return 0;
    ZBfreePropValue(dest, static_cast<PropValueType>(et), ctx, ef);
    PropValue out = pv_null;
    if (!extract_element(&out, source, ps, t, index, ctx, ef)) return 0;
    *dest = out;
    // Extraction uses the source up.
    if (!dup && source != &nullvalue) ZBfreePropValue(source, static_cast<PropValueType>(t), ctx, ef);
    return 1;
}

// Stores value as the object's whole value for the accessor's property. Without dup its storage
// passes to the object. What was derived from the old value (minimum and maximum, counts) is
// dropped before the cell changes, so later readers do not rely on it.
int ZBreplacePacValue(PropAccessP pac, zkit_chemobj *obj, PropValueP value, int dup) {
    if (!pac || !pac->ps || !obj) return 0;
    PropValue *c = zb10::cell(obj, pac->slot);
    if (!c) return 0;
    ZBpurgeMinMax(pac);
    forget_counts(pac);
    if (zb10::is_type_property(pac->ps)) zb10::forget_unusual_count(pac->ctl);
    ContextP ctx = zb10::father_context(pac->ctl);
    PropValueType t = pac->ps->pvtype;
    if (t != P_NULL) ZBfreePropValue(c, t, ctx, pac->errfunc);
    PropValue nullvalue = pv_null;
    if (!value) value = &nullvalue;
    *c = dup ? ZBdupPropValue(value, t, pac->ps, ctx, pac->errfunc) : *value;
    return dup && object_copy_failed(value, *c, t) ? 0 : 1;
}

namespace {
// Common end of the typed front ends: finds the object's cell, drops the stale counts and replaces
// the whole value with index -1. Front ends pass dup 0 for plain numbers, and 1 when v refers to
// the caller's memory.
int replace_whole(PropAccessP pac, zkit_chemobj *obj, PropValue v, int dup, ErrorFuncP ef) {
    if (!pac || !pac->ps || !obj) return 0;
    PropValue *c = zb10::cell(obj, pac->slot);
    if (!c) return 0;
    forget_counts(pac);
    if (zb10::is_type_property(pac->ps)) zb10::forget_unusual_count(pac->ctl);
    return ZBreplacePropValue(c, &v, pac->ps, -1, dup, 0, zb10::father_context(pac->ctl), ef);
}
}  // namespace

int ZBreplaceLongPacValue(PropAccessP pac, zkit_chemobj *obj, long number, ErrorFuncP ef) {
    if (!pac || !pac->ps) return 0;
    PropValue v = pv_null;
    int t = pac->ps->pvtype;
    // The number must go into the cell member that the property type is read from, so 5 becomes
    // 5.0 in d for a floating type. P_FLOAT uses d as well.
    if (t == P_UNKNOWN || t == P_FLOAT || t == P_DOUBLE) v.d = static_cast<double>(number);
    else if (t == P_INT64 || t == P_UINT64 || t == P_BIT) v.ll = number;
    else v.l = static_cast<int32_t>(number);
    return replace_whole(pac, obj, v, 0, ef);
}

int ZBreplaceDoublePacValue(PropAccessP pac, zkit_chemobj *obj, double number, ErrorFuncP ef) {
    if (!pac || !pac->ps) return 0;
    PropValue v = pv_null;
    int t = pac->ps->pvtype;
    // Integer types drop the fraction toward zero, so 2.9 is stored as 2 and -2.9 as -2. The
    // number must fit the integer type it is converted to.
    if (t == P_BOOL || t == P_BYTE || t == P_SHORT || t == P_INT) v.l = static_cast<int32_t>(number);
    else if (t == P_INT64) v.ll = static_cast<int64_t>(number);
    else v.d = number;
    return replace_whole(pac, obj, v, 0, ef);
}

int ZBreplaceStringPacValue(PropAccessP pac, zkit_chemobj *obj, const char *text, ErrorFuncP ef) {
    PropValue v = pv_null;
    ZBtmpString(&v.S, text);
    // With dup 1 the object gets its own copy, and text stays with the caller.
    return replace_whole(pac, obj, v, 1, ef);
}

int ZBreplaceStringvecPacValue(PropAccessP pac, zkit_chemobj *obj, int count, char **items,
                               ErrorFuncP ef) {
    PropValue v = pv_null;
    // A count of zero or less gives an empty vector, and items is then not looked at. Otherwise v
    // only borrows items, which is why the call below copies.
    v.zv.size = count > 0 ? static_cast<uint32_t>(count) : 0;
    v.zv.elements = count > 0 ? items : nullptr;
    return replace_whole(pac, obj, v, 1, ef);
}

// Builds a string vector with one element, the form replace_vector_element reads its new element
// from. The caller owns the result. When memory runs out, error 1 is reported and an empty value
// returned.
PropValue ZBmakeStringArray(const char *text, ContextP ctx, ErrorFuncP ef) {
    PropValue v = pv_null;
    auto **e = static_cast<char **>(ZBcontextCalloc(sizeof(char *), ctx));
    if (!e) {
        ZBerror(ef, 1);
        return v;
    }
    e[0] = ZBdupString(text, ctx);
    if (text && !e[0]) {
        // The array is not yet part of v, so it has to be freed here before the empty value is
        // returned.
        ZBcontextFree(e, ctx);
        ZBerror(ef, 1);
        return v;
    }
    v.zv.size = 1;
    v.zv.elements = e;
    return v;
}

}  // extern "C"
