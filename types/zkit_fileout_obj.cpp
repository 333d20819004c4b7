// Stream output of structured values: the FileOutput members of blobs,
// compound values and compound vectors (each field by the member of its
// own type; in XML a field element around the field's value element),
// dictionaries, and structures, reactions and datasets (their native
// binary record, compressed and in base64).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "types/zkit_output_int.h"
#include "types/zkit_types_internal.h"

using zbvout::Stream;
using zbvout::Text;
using zbvout::enum_word;

namespace {

// The idx value with which the structure and reaction members write a count in place of the
// record. Being nonnegative, it has to be tested before their idx >= 0 branch, which would
// otherwise pass it on as the number of a part.
constexpr int64_t kSize = 32766;

// Base64 in lines of 76 characters as XML content: a line feed, the lines,
// a line feed and the indentation; the line count becomes the text's line
// feeds plus 2.
void put_base64_lines(Stream &s, const char *b64, size_t n, int indent, int *lines) {
    // Counts just the line feeds between base64 lines; the 2 added at the end stand for the one
    // before the first line and the one after the last. With n = 200 the pieces start at 0, 76 and
    // 152, so breaks is 2 and *lines becomes 4. With n = 0 the two outer line feeds remain and
    // *lines is 2. The count is assigned, not added, so whatever *lines held before is lost.
    int breaks = 0;
    s.put('\n');
    for (size_t at = 0; at < n; at += 76) {
        if (at) {
            s.put('\n');
            breaks++;
        }
        s.put(b64 + at, n - at < 76 ? n - at : 76);
    }
    s.put('\n');
    s.tabs(indent);
    if (lines) *lines = breaks + 2;
}

// Gives nullptr both for a type without a row and for a row without an output member, so callers
// need one test for either case.
ZBPvFileOutputFunc member_of(int type) {
    zkit_valuetypedesc *row = zb_pvrow(type);
    return row ? row->fileoutput : nullptr;
}

// The definition a compound's fields follow.
PropDefinitionP fields_definition(const CompoundData *cd, PropDefinitionP ps) {
    // The definition stored with the compound wins over the caller's ps. The choice is made before
    // the field check: a stored definition without fields gives nullptr and ps is not tried.
    PropDefinitionP d = cd && cd->ps ? cd->ps : ps;
    return d && d->cpdinfo.fields && d->cpdinfo.nfields > 0 ? d : nullptr;
}

// The arguments that stay the same for all fields and rows of one call. lines may be null and is
// added to as rows are written, so the caller's count goes on across rows.
struct RowArgs {
    uint32_t flags;
    intptr_t pass;
    const char *penum;
    int precision, indent;
    int *lines;
};

// The fields of one row of cells (steps of the compound member); first is
// set until a field was written, last tells whether no row follows.
int put_row(Stream &s, PropDefinitionP d, PropValue *cells, int nfields, const RowArgs &a,
            bool last_row, bool row_break) {
    // Cells and definition may differ in length; the shorter one bounds the loop, so neither array
    // is read past its end.
    const int n = std::min(nfields, d->cpdinfo.nfields);
    // The fields that have a member: the separator goes between them.
    int final_k = -1;
    // Finds the last field that will really be written. If only fields 0 and 2 of four have a
    // member, final_k is 2, and no separator trails after field 2 although field 3 follows. If no
    // field has a member, it stays -1 and the row writes nothing.
    for (int k = 0; k < n; k++)
        if (member_of(d->cpdinfo.fields[k].pt)) final_k = k;
    bool first = true;
    for (int k = 0; k < n; k++) {
        const CompoundFieldInfo &fi = d->cpdinfo.fields[k];
        ZBPvFileOutputFunc f = member_of(fi.pt);
        if (!f) continue;
        const char *name = fi.primaryname ? fi.primaryname : "";
        // In XML each field is an element on lines of its own, so no separator is needed; the line
        // feed ahead of the row's first field moves it off the line of the enclosing tag.
        if (a.flags & PVOUT_DECIMAL) {
            if (first && row_break) {
                s.put('\n');
                if (a.lines) ++*a.lines;
            }
            s.tabs(a.indent + 1);
            s.put("<zorbek:field name=\"");
            zbvout::put_xml_content(s, name, std::strlen(name));
            s.put("\">\n");
            s.tabs(a.indent + 2);
            int inner = 0;
            if (ZBprintXMLPropValue(s.fp, &cells[k], fi.pt, -1, -1, 0, fi.ps, a.precision, "\n",
                                    &inner) < 0)
                return -1;
            s.tabs(a.indent + 1);
            s.put("</zorbek:field>\n");
            // The opening and the closing field tag each end a line, hence 2 on top of what the
            // value reported: an inner of 1 adds 3.
            if (a.lines) *a.lines += inner + 2;
        } else {
            // The field's own enumeration comes first, then the k-th word of the caller's penum,
            // else null. fe may point into word, so word has to live until the call below has
            // returned.
            const std::string word = enum_word(a.penum, k);
            const char *fe = fi.ps && !zb_blank_text(fi.ps->penum) ? fi.ps->penum
                             : word.empty()                          ? nullptr
                                                                     : word.c_str();
            s.put('<');
            s.put(name);
            s.put(">\t");
            // Braces are forced on for the nested value, whatever the caller's flags say, so that
            // a compound or dictionary inside a field keeps visible bounds. The -1 asks for the
            // whole value, and the caller's format is not handed down.
            if (s.call(f, fi.pt, &cells[k], a.flags | PVOUT_BRACES, a.pass, fe, a.precision, fi.ps,
                       a.indent, -1, nullptr, a.lines) < 0)
                return -1;
            // The separator also follows the last field of a row when another row comes, because
            // rows have no mark of their own between them.
            if (k != final_k || !last_row) {
                if (a.flags & PVOUT_NEWLINES) s.newline(a.indent, a.lines);
                else s.put(' ');
            }
        }
        first = false;
    }
    return 0;
}

// The compound member on row cells (cells of row 0 for a single value).
int compound_cells(FILE *fp, const CompoundData *cd, PropValue *cells, uint32_t flags,
                   intptr_t pass, const char *penum, int precision, PropDefinitionP ps,
                   int indent, int64_t idx, const char *format, int *lines) {
    PropDefinitionP d = fields_definition(cd, ps);
    const bool usable = cd && cells && d && cd->nfields > 0;
    // A selected field is handled before the PVOUT_XSITYPE test below, so that the flag reaches
    // the field's member and the type written is the field's, not the compound's.
    if (idx != -1 && usable) {
        // The low 15 bits of idx select the field; the bits above hold the next level's index plus
        // 1, so 0 there becomes -1, the whole field. For example, idx 2 writes all of field 2,
        // while 131074 (4 * 32768 + 2) passes index 3 on to field 2. A field number beyond the
        // definition or the cells selects nothing, and control goes on to the whole compound.
        const int64_t k = idx & 0x7fff;
        if (k < d->cpdinfo.nfields && k < cd->nfields) {
            const CompoundFieldInfo &fi = d->cpdinfo.fields[k];
            ZBPvFileOutputFunc f = member_of(fi.pt);
            if (!f) return -1;
            const std::string word = enum_word(penum, static_cast<int>(k));
            const char *fe = fi.ps && !zb_blank_text(fi.ps->penum) ? fi.ps->penum
                             : word.empty()                          ? nullptr
                                                                     : word.c_str();
            return zbvout::call_member(fp, f, fi.pt, &cells[k], flags, pass, fe, precision, fi.ps,
                                       indent, (idx >> 15) - 1, format, lines);
        }
    }
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_COMPOUND, lines);
    Stream s(fp);
    if (!usable) {
        if (flags & PVOUT_BRACES) s.put("{ }");
        return s.done();
    }
    if (flags & PVOUT_BRACES) s.put("{ ");
    const RowArgs a{flags, pass, penum, precision, indent, lines};
    // put_row reports a failed field with -1 but leaves the stream alone; ending it through
    // s.fail() is up to the caller.
    if (put_row(s, d, cells, cd->nfields, a, true, true) < 0) return s.fail();
    if (flags & PVOUT_BRACES) s.put('}');
    return s.done();
}

// A dictionary text: backslash-quoted, escaped for XML or as it is.
void put_dict_text(Stream &s, const char *text, uint32_t flags, bool key) {
    // Without PVOUT_EMPTYNULL a null is the bare word NULL, so under PVOUT_QUOTE it can be told
    // from the text "NULL", which gets quotes. With PVOUT_EMPTYNULL a null value is an empty pair
    // of quotes if quoting is on, else nothing at all.
    if (!text) {
        if (key) s.put(flags & PVOUT_EMPTYNULL ? "\"\"" : "NULL");
        else if (!(flags & PVOUT_EMPTYNULL)) s.put("NULL");
        else if (flags & PVOUT_QUOTE) s.put("\"\"");
        return;
    }
    const size_t n = std::strlen(text);
    // Quoting is tested first: with both flags set the text is backslash-quoted and not escaped
    // for XML.
    if (flags & PVOUT_QUOTE) {
        s.put('"');
        zbvout::put_backslashed(s, text, n);
        s.put('"');
    } else if (flags & PVOUT_DECIMAL) {
        zbvout::put_xml_content(s, text, n);
    } else {
        s.put(text, n);
    }
}

// Writes key, value and, if typed, the entry's type, all divided by the same separator. Entries a
// = 1 and b = 2 with braces and no newline flag give "{ a 1 b 2 }". A null v writes nothing, while
// a value without a dictionary still gets its braces.
int dictionary_member(int code, FILE *fp, PropValueP v, uint32_t flags, int indent, int *lines,
                      bool typed) {
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, code, lines);
    Stream s(fp);
    if (!v) return s.done();
    const bool braces = flags & PVOUT_BRACES;
    if (braces) s.put("{ ");
    auto separator = [&] {
        if (flags & PVOUT_NEWLINES) s.newline(indent - 1, lines);
        else s.put(' ');
    };
    // The iteration starts from -1 and keeps its place in cursor, so the same variable must go
    // into every call.
    int64_t cursor = -1;
    const char *value = nullptr, *type = nullptr;
    const char *key = v->di ? ZBiterateDictionary(v, &cursor, &value, &type) : nullptr;
    while (key && !s.cut) {
        put_dict_text(s, key, flags, true);
        separator();
        put_dict_text(s, value, flags, false);
        if (typed) {
            separator();
            put_dict_text(s, type, flags, false);
        }
        // The next key is fetched before the separator is written, since only its presence tells
        // that another entry follows. The loop also ends once the stream is cut, which spares
        // walking the rest of a large dictionary.
        key = ZBiterateDictionary(v, &cursor, &value, &type);
        if (key) separator();
    }
    if (braces) s.put(" }");
    return s.done();
}

// A structure, reaction or dataset as its encoded native record: base64
// lines in XML content, else one line (through a caller's format).  An
// object that cannot be encoded writes nothing and gives -1.
int encoded_object(Stream &s, char *text, size_t len, uint32_t flags, int indent,
                   const char *format, int *lines) {
    // Takes over text: each path below runs on to the ZBfree at the end, so the result is kept in
    // r instead of being returned at once, and callers must not use or free text afterwards.
    if (!text) return s.fail();
    int r;
    if (flags & PVOUT_DECIMAL) {
        put_base64_lines(s, text, len, indent, lines);
        r = s.done();
    } else if (format) {
        // The format comes from the caller and is used as a printf format, so it is first checked
        // to suit a single string argument; one that does not fit fails with no text written
        // through it.
        if (zbvout::format_fits(format, "s")) {
            s.printf(format, text);
            r = s.done();
        } else {
            r = s.fail();
        }
    } else {
        s.put(text, len);
        r = s.done();
    }
    ZBfree(text);
    return r;
}

// A part of a structure or reaction by its Index member, written by the
// member of the part's type.
int object_part(FILE *fp, ZBPvIndexFunc index, PropValueP v, uint32_t flags, intptr_t pass,
                PropDefinitionP ps, int indent, int64_t idx, const char *format, int *lines) {
    PropValue sub = pv_null;
    PropValueType type = P_NULL;
    // index returns zero when idx names no part, and sub then holds nothing to free. After success
    // sub belongs to this function and is freed whether or not its type has a member to write it.
    if (!index(v, nullptr, idx, ps, nullptr, nullptr, &sub, &type)) return -1;
    ZBPvFileOutputFunc f = member_of(type);
    const int r = f ? zbvout::call_member(fp, f, type, &sub, flags, pass, nullptr, -1, ps, indent,
                                          -1, format, lines)
                    : -1;
    ZBfreePropValue(&sub, type, nullptr, nullptr);
    return r;
}

}  // namespace

extern "C" {

ZB_GUARDED_FILEOUT(ZBblobFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)format;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_BLOB, lines);
    Stream s(fp);
    if (!v || !v->b.data) {
        s.put("NULL");
        return s.done();
    }
    const uint8_t *d = v->b.data;
    size_t n = v->b.size;
    // Here idx is a byte range: the low 15 bits are the first byte, the bits above the last byte
    // plus 1. With 196610 (6 * 32768 + 2) and a blob of ten bytes, f is 2 and l is 5, so four
    // bytes are written. A bare 2 gives l = -1, which is below f, and byte 2 alone is written. An
    // end past the blob is cut back to its last byte; a start past it fails, as any index does on
    // an empty blob.
    if (idx != -1) {
        const int64_t f = idx & 0x7fff, l = (idx >> 15) - 1;
        if (idx < 0 || zbvout::past_first_part(idx) || f >= static_cast<int64_t>(n))
            return s.fail();
        const int64_t last = l < f ? f : l >= static_cast<int64_t>(n) ? static_cast<int64_t>(n) - 1 : l;
        d += f;
        n = static_cast<size_t>(last - f + 1);
    }
    if (flags & PVOUT_DECIMAL) {
        std::string b64;
        {
            Stream e(&b64);
            zbvout::put_base64_text(e, d, n, true);
            // The encoder writes through a stream of its own into b64; the flush has to come
            // before b64 is read for splitting into lines.
            e.flush();
        }
        put_base64_lines(s, b64.data(), b64.size(), indent, lines);
        return s.done();
    }
    if (flags & (PVOUT_SQL | PVOUT_SQLTEXT)) {
        static const char hex[] = "0123456789ABCDEF";
        s.put("x'");
        for (size_t i = 0; i < n && !s.cut; i++) {
            // The high half of the byte comes first: 0x3F gives 3F, and the whole literal reads
            // x'3F'.
            const char h[2] = {hex[d[i] >> 4], hex[d[i] & 15]};
            s.put(h, 2);
        }
        s.put('\'');
        return s.done();
    }
    // PVOUT_COMPACT applies to whole blobs only; a selected byte range is written as quoted text
    // even with the flag set.
    if (!(flags & PVOUT_COMPACT) || idx != -1) {
        s.put('\'');
        for (size_t i = 0; i < n && !s.cut; i++) {
            const char *e = nullptr;
            switch (d[i]) {
                case 0: e = "\\0"; break;
                case 8: e = "\\b"; break;
                case 9: e = "\\t"; break;
                case 10: e = "\\n"; break;
                case 13: e = "\\r"; break;
                case 26: e = "\\z"; break;
                case '"': e = "\\\""; break;
                case '\'': e = "\\'"; break;
                case '\\': e = "\\\\"; break;
                default: break;
            }
            // Each escape is a backslash and one more character, hence the fixed length 2. Bytes
            // without an escape, including those above 127, go out unchanged.
            if (e) s.put(e, 2);
            else s.put(static_cast<char>(d[i]));
        }
        s.put('\'');
        return s.done();
    }
    if (!zbvout::put_compressed_text(s, d, n, true, 16777215)) return s.fail();
    return s.done();
}

ZB_GUARDED_FILEOUT(ZBcompoundFileOutput) {
    // Must precede the call below, which reads v->c. A null value can still give its type, and
    // otherwise writes nothing, not even braces.
    if (!v) {
        if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_COMPOUND, lines);
        return 0;
    }
    return compound_cells(fp, v->c.fdata, v->c.fields, flags, pass, penum, precision, ps, indent,
                          idx, format, lines);
}

ZB_GUARDED_FILEOUT(ZBcompoundvecFileOutput) {
    const CompoundData *cd = v ? v->c.fdata : nullptr;
    // The low 15 bits select the row, and the rest, less 1, is the idx within that row. So 65537
    // (2 * 32768 + 1) gives row 1 and then field 1, while a bare 1 leaves -1 and writes all of row
    // 1. A row out of range writes nothing and returns 0.
    if (idx != -1 && v) {
        if (!cd) return 0;
        const int64_t r = idx & 0x7fff;
        if (idx < 0 || r >= cd->nvec) return 0;
        // A shallow copy on the stack that describes one row, so the caller's vector is not
        // changed; the cells still belong to v. As compound_cells does the writing, PVOUT_XSITYPE
        // gives a full row the type P_COMPOUND, not P_COMPOUNDVEC.
        CompoundData one = *cd;
        one.nvec = 1;
        PropValue *cells =
            v->c.fields ? v->c.fields + static_cast<size_t>(r) * static_cast<size_t>(cd->nfields)
                        : nullptr;
        return compound_cells(fp, &one, cells, flags, pass, penum, precision, ps, indent,
                              (idx >> 15) - 1, format, lines);
    }
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_COMPOUNDVEC, lines);
    Stream s(fp);
    if (!v) return s.done();
    PropDefinitionP d = fields_definition(cd, ps);
    if (!cd || !v->c.fields || !d || cd->nfields <= 0 || cd->nvec <= 0) {
        if (flags & PVOUT_BRACES) s.put("{ }");
        return s.done();
    }
    if (flags & PVOUT_BRACES) s.put('{');
    const RowArgs a{flags, pass, penum, precision, indent, lines};
    for (int r = 0; r < cd->nvec && !s.cut; r++) {
        // Rows lie one after another in a single array. The step is the vector's own nfields, even
        // where the definition has fewer fields and put_row writes only part of each row.
        PropValue *cells = v->c.fields + static_cast<size_t>(r) * static_cast<size_t>(cd->nfields);
        if (put_row(s, d, cells, cd->nfields, a, r + 1 == cd->nvec, true) < 0) return s.fail();
    }
    if (flags & PVOUT_BRACES) s.put('}');
    return s.done();
}

ZB_FILEOUT(ZBdictionaryFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)idx, (void)format;
    return dictionary_member(P_DICTIONARY, fp, v, flags, indent, lines, false);
}

ZB_FILEOUT(ZBtypedDictionaryFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)idx, (void)format;
    return dictionary_member(P_TYPEDDICTIONARY, fp, v, flags, indent, lines, true);
}

ZB_GUARDED_FILEOUT(ZBstructureFileOutput) {
    (void)penum, (void)precision;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_STRUCTURE, lines);
    Stream s(fp);
    if (!v) return s.done();
    zkit_ens *e = v->ep;
    // The count comes ahead of the null test on e, so a value without a structure writes 0 and not
    // an empty text. *lines is set to 0 because the number takes no line feed.
    if (idx == kSize) {
        if (lines) *lines = 0;
        s.printf("%ld", e ? static_cast<long>(e->a.n) : 0L);
        return s.done();
    }
    if (!e) return s.done();
    if (idx >= 0) {
        return object_part(fp, ZBstructureIndex, v, flags, pass, ps, indent, idx, format, lines);
    }
    const int encoding = flags & PVOUT_DECIMAL ? 3 : 0;
    size_t len = 0;
    char *text = ZBcreateEnsBlob(e, &len, nullptr, nullptr, encoding, 1, nullptr, nullptr);
    // The length is measured from the text itself, not taken from len; the null test guards
    // strlen, and encoded_object turns a null text into a failure.
    return encoded_object(s, text, text ? std::strlen(text) : 0, flags, indent, format, lines);
}

ZB_GUARDED_FILEOUT(ZBreactionFileOutput) {
    (void)penum, (void)precision;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_REACTIONDATA, lines);
    Stream s(fp);
    if (!v) return s.done();
    zkit_reaction *x = v->xp;
    // The same order as for structures: the count, which is 0 without a reaction, then the null
    // test, then a part, then the whole record.
    if (idx == kSize) {
        if (lines) *lines = 0;
        s.printf("%d", x ? static_cast<int>(x->nens) : 0);
        return s.done();
    }
    if (!x) return s.done();
    if (idx >= 0) {
        return object_part(fp, ZBreactionIndex, v, flags, pass, ps, indent, idx, format, lines);
    }
    const int encoding = flags & PVOUT_DECIMAL ? 3 : 0;
    size_t len = 0;
    char *text =
        ZBcreateReactionBlob(x, &len, nullptr, nullptr, encoding, 1, nullptr, 1, nullptr);
    return encoded_object(s, text, text ? std::strlen(text) : 0, flags, indent, format, lines);
}

ZB_GUARDED_FILEOUT(ZBdatasetFileOutput) {
    (void)pass, (void)penum, (void)precision, (void)ps, (void)idx;
    if (flags & PVOUT_XSITYPE) return zbvout::file_xsi_type(fp, P_DATASETDATA, lines);
    Stream s(fp);
    // Unlike structures and reactions, a dataset ignores idx, so neither a count nor a single part
    // can be asked for; the result is the full record, or nothing when there is no dataset.
    if (!v || !v->dp) return s.done();
    const int encoding = flags & PVOUT_DECIMAL ? 3 : 0;
    size_t len = 0;
    char *text =
        ZBcreateDatasetBlob(v->dp, &len, nullptr, nullptr, encoding, 1, nullptr, 1, nullptr);
    return encoded_object(s, text, text ? std::strlen(text) : 0, flags, indent, format, lines);
}

}  // extern "C"

namespace zbvout {

// Maps a type code to its member. Substructures share the structure member, which then writes
// P_STRUCTURE as their XML type. A nullptr result means the code is not one of these types, so
// callers must test it before calling.
ZBPvFileOutputFunc object_file_output(int code) {
    switch (code) {
        case P_BLOB: return ZBblobFileOutput;
        case P_COMPOUND: return ZBcompoundFileOutput;
        case P_COMPOUNDVEC: return ZBcompoundvecFileOutput;
        case P_DICTIONARY: return ZBdictionaryFileOutput;
        case P_TYPEDDICTIONARY: return ZBtypedDictionaryFileOutput;
        case P_STRUCTURE:
        case P_SUBSTRUCTURE: return ZBstructureFileOutput;
        case P_REACTIONDATA: return ZBreactionFileOutput;
        case P_DATASETDATA: return ZBdatasetFileOutput;
        case P_DISKFILE:
        case P_MAPFILE: return ZBfileFileOutput;
        default: return nullptr;
    }
}

}  // namespace zbvout
