// XML documents of property values, cell formats and tables, and the
// pretty-printer of XML text.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/zkit_global_int.h"
#include "types/zkit_types_internal.h"
#include "zkit_xml.h"
#include "zorbek.h"

namespace {

// Turns property values, cell formats and whole tables into XML text, and separately re-indents
// XML text that already exists. The table writer is the top of the path: it sends its opening tag,
// columns and rows straight to the stream and calls the format and property writers for the nested
// elements. Those two build their output in memory first and pass it on in one piece, so an item
// that could not be built leaves nothing behind. Text taken from a table goes through the escaping
// helper, while numbers, enum names and fixed words are printed directly. The writers return 1 on
// success and 0 on failure, whereas the re-indenter works on strings alone and returns a new
// buffer.
constexpr int kWriteError = 39;
constexpr const char *kDefaultSchemaUri = "file:///usr/share/zorbek/schema/";
constexpr const char *kCarbonModes = "none,no:special,normal:all,yes";
constexpr const char *kHydrogenModes = "none,no,suppress:special,normal,hetero:all,yes";
constexpr const char *kSymbolModes =
    "none,no:symbol,sym,normal:xsymbol,xsym,extended,expanded:label:index,idx:box:compact,text,super,"
    "superatom:residue";
constexpr const char *kColumnTypes = "none:data,prop,property:image,plot,2dplot:formula,function";

// Only a null pointer selects the newline; an empty string is kept and makes the output run on
// without line breaks.
const char *eol_of(const char *eol) { return eol ? eol : "\n"; }

void tabs(FILE *fp, int n) { ZBprintTabs(fp, n); }

bool blank(const char *s) { return zb_blank_text(s); }

// Attribute values and texts escaped on the stream.
void esc(FILE *fp, const char *s) {
    if (s && *s) ZBprintXMLString(fp, s, -1);
}

std::string enum_name(int value, const char *enumstr) {
    char buf[64];
    int failed = 0;
    ZBencodeEnum(buf, sizeof buf, value, enumstr, &failed);
    return buf;
}

// The value type's XML type name; a "%ld" placeholder takes the element
// count of the column's first cell (vector types of a table with rows) or
// goes.
std::string xml_type(const zkit_table *t, int col) {
    const TableColumn &c = t->columns[col];
    zkit_valuetypedesc *row = zb_pvrow(c.pvtype);
    std::string name = row && row->xmltype ? row->xmltype : "";
    // The placeholder is searched for as plain text and the name is never used as a printf format.
    // Only its first occurrence is handled.
    const size_t at = name.find("%ld");
    if (at == std::string::npos) return name;
    // Cells are stored row by row, so index col without a row offset is the cell of row 0. The
    // nrows and cells tests must come before that access.
    if ((row->flags & PVT_VECTOR) && t->nrows > 0 && t->cells) {
        // Every counted vector begins with its 32-bit element count.
        const uint32_t n = t->cells[col].value.iv.size;
        // The 3 is the length of the placeholder: a type name "v[%ld]" becomes "v[5]" for a first
        // cell of five elements, and "v[]" in the other branch.
        name.replace(at, 3, std::to_string(n));
    } else {
        name.erase(at, 3);
    }
    return name;
}

// The result is always 0, so a writer can report the error and leave in one return statement.
int failed_write(ErrorFuncP err) {
    ZBerror(err, kWriteError, 0L, 0L);
    return 0;
}

}  // namespace

extern "C" {

// A negative subindex means the whole property and leaves out the "(n)" after its name. A value
// type without a fileoutput entry gives 0 before anything is written.
int ZBwriteXMLProperty(FILE *fp, PropValueP value, PropDefinitionP def, int64_t subindex, int indent,
                       const char *eol) {
    if (!fp || !def) return 0;
    zkit_valuetypedesc *row = zb_pvrow(def->pvtype);
    if (!row || !row->fileoutput) return 0;
    // The element is made in memory (the value's member may take the
    // definition's lock) and written whole under the stream's lock.
    zb_whole_item item;
    FILE *out = item.stream();
    // Multiplying by 0 makes the result 0 whatever ZBerror returns.
    if (!out) return ZBerror(nullptr, 1) * 0;
    const char *name = !blank(def->poriginalname) ? def->poriginalname : def->author.itemname;
    tabs(out, indent);
    std::fputs("<zorbek:propertyData property=\"", out);
    esc(out, name);
    if (subindex >= 0) std::fprintf(out, "(%lld)", static_cast<long long>(subindex));
    std::fputs("\">", out);
    int lines = 0;
    // The 64-bit subindex is handed over as its low and high 32-bit halves: 0x200000005 is passed
    // as 5 and 2, and -1 as -1 and -1, so "no subindex" survives the split.
    const int n = ZBprintXMLPropValue(out, value, def->pvtype, static_cast<int32_t>(subindex & 0xFFFFFFFF),
                                      static_cast<int32_t>(subindex >> 32), indent, def, def->precision,
                                      nullptr, &lines);
    // The closing tag is indented only when the value printer set lines; otherwise it must follow
    // the value directly, since added tabs would become part of the content.
    if (lines) tabs(out, indent);
    std::fprintf(out, "</zorbek:propertyData>%s", eol_of(eol));
    if (!item.write_to(fp)) return failed_write(nullptr);
    // A negative count from the value printer turns the result into 0, although the element with
    // its closing tag has been written by then.
    return n < 0 ? 0 : 1;
}

int ZBwriteXMLFormat(zkit_table *table, const TableFormat *format, const char *name, int indent, FILE *fp) {
    if (!format || !fp) return 0;
    // The elements are made in memory and written whole, as one item.
    zb_whole_item item;
    // From here on fp is the memory stream, and the caller's stream is kept in to until the
    // finished item is copied there.
    FILE *const to = fp;
    fp = item.stream();
    if (!fp) return ZBerror(nullptr, 1) * 0;
    const char *eol = eol_of(table ? table->eol : nullptr);
    int opened = 0;
    // The opening tag goes before the first element, so that an empty
    // format writes nothing.
    auto open = [&]() { ZBwriteXMLTag(indent, "format", name, eol, fp, &opened); };
    if (!blank(format->fontname)) {
        open();
        tabs(fp, indent);
        std::fputs("<zorbek:font>", fp);
        esc(fp, format->fontname);
        std::fprintf(fp, "</zorbek:font>%s", eol);
    }
    if (format->fontsize > 0) {
        open();
        tabs(fp, indent);
        std::fprintf(fp, "<zorbek:fontsize>%d</zorbek:fontsize>%s", format->fontsize, eol);
    }
    const uint32_t f = format->flags;
    // The content is printed without escaping, so only fixed words and hex colours may be passed.
    // Free text such as the font name has to go through esc instead.
    auto element = [&](const char *tag, const char *content) {
        open();
        tabs(fp, indent);
        if (content)
            std::fprintf(fp, "<zorbek:%s>%s</zorbek:%s>%s", tag, content, tag, eol);
        else
            std::fprintf(fp, "<zorbek:%s/>%s", tag, eol);
    };
    // At most one alignment is written; with several bits set, left wins over center and center
    // over right.
    if (f & TABLEFORMAT_ALIGNLEFT) element("align", "left");
    else if (f & TABLEFORMAT_ALIGNCENTER) element("align", "center");
    else if (f & TABLEFORMAT_ALIGNRIGHT) element("align", "right");
    // The order of this array is the order of the elements in the output.
    static const struct {
        uint32_t bit;
        const char *tag;
    } simple[] = {{TABLEFORMAT_BOLD, "bold"},       {TABLEFORMAT_HIGHLIGHT, "highlight"},
                  {TABLEFORMAT_TEXTHIGHLIGHT, "texthighlight"},
                  {TABLEFORMAT_HISTOGRAM, "histogram"}, {TABLEFORMAT_BORDER, "border"},
                  {TABLEFORMAT_PADDING, "padding"},   {TABLEFORMAT_EXPAND, "expand"}};
    for (const auto &s : simple)
        if (f & s.bit) element(s.tag, nullptr);
    if (f & TABLEFORMAT_VALIGNTOP) element("valign", "top");
    else if (f & TABLEFORMAT_VALIGNCENTER) element("valign", "center");
    else if (f & TABLEFORMAT_VALIGNBOTTOM) element("valign", "bottom");
    if (f & TABLEFORMAT_MULTILINE) element("multiline", nullptr);
    char colour[16];
    if (f & TABLEFORMAT_FOREGROUND) {
        // Red 255, green 128 and blue 0 give "#FF8000", which takes 8 bytes with its terminator.
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", format->fg[0], format->fg[1], format->fg[2]);
        element("foreground", colour);
    }
    if (f & TABLEFORMAT_BACKGROUND) {
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", format->bg[0], format->bg[1], format->bg[2]);
        element("background", colour);
    }
    if (f & TABLEFORMAT_EM) element("em", nullptr);
    if (f & TABLEFORMAT_UL) element("ul", nullptr);
    if (f & TABLEFORMAT_EMBEDDED) element("embedded", nullptr);
    if (opened) ZBwriteXMLTag(indent, "/format", nullptr, eol, fp, nullptr);
    // A format with nothing to say reaches this point with an empty item and still counts as
    // success.
    if (!item.write_to(to)) return failed_write(nullptr);
    return 1;
}

int ZBwriteSelectedXMLTable(zkit_table *t, int indent, int withdeclaration, FILE *fp, ErrorFuncP err) {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(fp ? fp : stdout), fp ? fp : stdout);
    // These tests come after the pipe guard is built, which is why the guard falls back to stdout
    // for a null fp.
    if (!t || !fp) return 0;
    const char *eol = eol_of(t->eol);
    // The string is used twice, as the namespace and, with "table.xsd" joined on directly, as the
    // schema location, so a configured value has to end in its separator.
    const char *uri = globcontrol.tableschemauri && *globcontrol.tableschemauri ? globcontrol.tableschemauri
                                                                                 : kDefaultSchemaUri;
    if (withdeclaration) {
        tabs(fp, indent);
        std::fprintf(fp, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>%s", eol);
    }
    tabs(fp, indent);
    std::fputs("<zorbek:table ", fp);
    if (t->name) {
        std::fputs("name=\"", fp);
        esc(fp, t->name);
        std::fprintf(fp, "\"%s\t", eol);
    }
    std::fputs("xmlns:zorbek=\"", fp);
    esc(fp, uri);
    std::fprintf(fp, "\"%s", eol);
    std::fprintf(fp, "\txmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"%s", eol);
    std::fprintf(fp, "\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"%s", eol);
    std::fprintf(fp, "\txmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"%s", eol);
    std::fputs("\txsi:schemaLocation=\"", fp);
    esc(fp, uri);
    std::fprintf(fp, "table.xsd\"%s", eol);
    // The temporary strings behind the c_str() pointers live until the end of the whole statement,
    // so they are valid while fprintf reads them.
    std::fprintf(fp, "\tcarbonDisplayMode=\"%s\" hydrogenDisplayMode=\"%s\" symbolDisplayMode=\"%s\">%s",
                 enum_name(t->carbonmode, kCarbonModes).c_str(), enum_name(t->hydrogenmode, kHydrogenModes).c_str(),
                 enum_name(t->symbolmode, kSymbolModes).c_str(), eol);

    const int in1 = indent + 1, in2 = indent + 2, in3 = indent + 3;
    if (t->tableformat) ZBwriteXMLFormat(t, t->tableformat, "table", in1, fp);
    if (t->highlightformat) ZBwriteXMLFormat(t, t->highlightformat, "highlight", in1, fp);
    // Simple string tags indent by two more levels themselves.
    if (!blank(t->header)) ZBwriteSimpleStringTag(fp, indent - 1, "header", t->header, eol);
    if (!blank(t->footer)) ZBwriteSimpleStringTag(fp, indent - 1, "footer", t->footer, eol);
    auto *self = reinterpret_cast<zkit_chemobj *>(t);
    // A slot number j names both a description in propdesc and its value in pval, so it must lie
    // inside both arrays. Slots without a definition or a valid value are passed over.
    for (unsigned j = 0; t->t.propdesc && j < t->t.status.pvslot_alloc; j++) {
        const zkit_propdesc &d = t->t.propdesc[j];
        if (!d.ps || !d.status.valid || j >= self->pvslot_alloc) continue;
        ZBwriteXMLProperty(fp, &self->pval[j], d.ps, -1, in1, eol);
    }

    for (int c = 0; c < t->ncolumns; c++) {
        const TableColumn &col = t->columns[c];
        if (!(col.flags & TABLE_SELECTED)) continue;
        tabs(fp, in1);
        // The index is the position in the full table, not among the selected columns: with
        // columns 0 and 2 selected, the numbers written are 0 and 2, matching the cell indexes
        // below.
        std::fprintf(fp, "<zorbek:column index=\"%d\"", c);
        if (col.name) {
            std::fputs(" name=\"", fp);
            esc(fp, col.name);
            std::fputc('"', fp);
        }
        // An alias equal to the name is left out as it adds nothing.
        if (!blank(col.alias) && (!col.name || std::strcmp(col.alias, col.name) != 0)) {
            std::fputs(" alias=\"", fp);
            esc(fp, col.alias);
            std::fputc('"', fp);
        }
        std::fprintf(fp, " columntype=\"%s\"", enum_name(col.columntype, kColumnTypes).c_str());
        std::fputs(" datatype=\"", fp);
        esc(fp, xml_type(t, c).c_str());
        std::fputc('"', fp);
        if (col.fieldlength > 0) std::fprintf(fp, " fieldlength=\"%d\"", col.fieldlength);
        // Zero is a real setting for displaywidth and precision and is written; a negative value
        // means unset. For fieldlength and imgborder zero already counts as unset.
        if (col.displaywidth >= 0) std::fprintf(fp, " displaywidth=\"%d\"", col.displaywidth);
        zkit_valuetypedesc *row = zb_pvrow(col.pvtype);
        if (col.precision >= 0 && row && (row->flags & PVT_FLOAT))
            std::fprintf(fp, " precision=\"%d\"", col.precision);
        if (!blank(col.imgparameters)) {
            std::fputs(" imgparameters=\"", fp);
            esc(fp, col.imgparameters);
            std::fputc('"', fp);
        }
        if (col.imgborder > 0) std::fprintf(fp, " imgborder=\"%d\"", col.imgborder);
        if (col.ps) {
            std::fputs(" property=\"", fp);
            esc(fp, col.ps->author.itemname);
            if (col.subindex >= 0) std::fprintf(fp, "(%lld)", static_cast<long long>(col.subindex));
            std::fputc('"', fp);
        }
        std::fprintf(fp, ">%s", eol);
        if (col.format) ZBwriteXMLFormat(t, col.format, "column", in2, fp);
        const struct {
            const char *tag;
            const char *text;
        } texts[] = {{"function", col.function},       {"bgcolorfunction", col.bgcolorfunction},
                     {"fgcolorfunction", col.fgcolorfunction}, {"description", col.description},
                     {"comment", col.comment}};
        // Passing indent puts these tags at indent + 2, level with the column's format element,
        // because the tag writer adds two levels itself.
        for (const auto &x : texts)
            if (!blank(x.text)) ZBwriteSimpleStringTag(fp, indent, x.tag, x.text, eol);
        tabs(fp, in1);
        std::fprintf(fp, "</zorbek:column>%s", eol);
    }

    for (int r = 0; r < t->nrows; r++) {
        const TableRow &row = t->rows[r];
        if (!(row.flags & TABLE_SELECTED)) continue;
        tabs(fp, in1);
        std::fprintf(fp, "<zorbek:row index=\"%d\"", r);
        // Row names that begin with '#' are not written; such a row is identified by its index
        // alone.
        if (row.name && row.name[0] != '#') {
            std::fputs(" name=\"", fp);
            esc(fp, row.name);
            std::fputc('"', fp);
        }
        if (row.height > 0) std::fprintf(fp, " height=\"%d\"", row.height);
        std::fprintf(fp, ">%s", eol);
        if (row.format) ZBwriteXMLFormat(t, row.format, "row", in2, fp);
        for (int c = 0; c < t->ncolumns; c++) {
            const TableColumn &col = t->columns[c];
            // A column with TABLE_NOCELLOUTPUT is still declared above but has no cells in the
            // rows.
            if (!(col.flags & TABLE_SELECTED) || (col.flags & TABLE_NOCELLOUTPUT)) continue;
            if (col.columntype != TABLECOLUMN_DATA && col.columntype != TABLECOLUMN_IMAGE) continue;
            // With 4 columns, row 2 and column 1 lead to cell 2 * 4 + 1 = 9. The cast widens the
            // product before it can overflow an int.
            TableCell *cell = t->cells ? &t->cells[static_cast<size_t>(r) * t->ncolumns + c] : nullptr;
            tabs(fp, in2);
            std::fprintf(fp, "<zorbek:cell index=\"%d,%d\">%s", r, c, eol);
            if (cell && cell->format) ZBwriteXMLFormat(t, cell->format, "cell", in3, fp);
            // The order matters: the cell pointer is tested before its flags are read. A missing
            // cell array, a null cell and a column without a value type all give the same null
            // element.
            if (!cell || (cell->flags & TABLECELL_NULL) || col.pvtype <= 0) {
                tabs(fp, in3);
                std::fprintf(fp, "<zorbek:value xsi:null=\"1\"/>%s", eol);
            } else {
                const int64_t idx = col.subindex;
                ZBprintXMLPropValue(fp, &cell->value, col.pvtype, static_cast<int32_t>(idx & 0xFFFFFFFF),
                                    static_cast<int32_t>(idx >> 32), in3, col.ps, col.precision, eol, nullptr);
            }
            tabs(fp, in2);
            std::fprintf(fp, "</zorbek:cell>%s", eol);
        }
        tabs(fp, in1);
        std::fprintf(fp, "</zorbek:row>%s", eol);
    }
    tabs(fp, indent);
    std::fprintf(fp, "</zorbek:table>%s", eol);
    // The stream's error indicator stays set after a failed write, so one test at the end covers
    // the earlier direct writes too. Output already sent is not taken back.
    if (std::ferror(fp)) return failed_write(err);
    return 1;
}

// Returns a buffer from ZBmalloc that the caller owns, or null for blank text and when memory runs
// out. The input is left unchanged.
char *ZBreformatXML(const char *text) {
    if (blank(text) || !*text) return nullptr;
    size_t opens = 0, n = 0;
    for (const char *p = text; *p; p++, n++)
        if (*p == '<') opens++;
    // Each '<' can add at most one newline and ten tabs, hence 11; the 32 spare bytes also hold
    // the terminator. An 11-character text with 3 tags gets 11 + 33 + 32 = 76 bytes.
    const size_t size = n + 11 * opens + 32;
    char *out = static_cast<char *>(ZBmalloc(size));
    if (!out) return nullptr;
    size_t o = 0;
    int depth = 0;
    bool intag = false, lastclosing = false;
    auto newline = [&](int levels) {
        if (o) out[o++] = '\n';
        // The limit of ten tabs is what the buffer size relies on, so both must change together. A
        // negative level adds no tabs.
        for (int i = 0; i < (levels < 10 ? levels : 10); i++) out[o++] = '\t';
    };
    for (const char *p = text; *p; p++) {
        const char c = *p;
        if (intag) {
            out[o++] = c;
            if (c == '>') {
                intag = false;
                // A self-closing tag was counted as an opening one at its '<', so the level is
                // taken back here.
                if (p > text && p[-1] == '/') {
                    depth--;
                    lastclosing = false;
                }
            }
            continue;
        }
        if (c == '<' && p[1] == '/') {
            // A closing tag gets its own line only after another closing tag. For b holding text
            // inside a, b closes right behind its text, then a closes on a new line at level 0,
            // where it was opened.
            if (lastclosing) newline(depth - 1);
            lastclosing = true;
            depth--;
            out[o++] = c;
            intag = true;
        } else if (c == '<' && p[1] == '?') {
            // A declaration neither nests nor breaks the line.
            out[o++] = c;
            intag = true;
        } else if (c == '<') {
            newline(depth);
            lastclosing = false;
            depth++;
            out[o++] = c;
            intag = true;
        } else {
            // Text between tags is copied as it is, so line breaks and blanks already in the input
            // stay in addition to those inserted.
            out[o++] = c;
        }
    }
    out[o] = 0;
    return out;
}

}  // extern "C"
