// Image documents of the vector renderers: SVG drawings (read back from
// their <structure> elements, and written), PostScript documents of
// multi-column pages and PICT pictures (written only).
#include "formats/zkit_image_int.h"

#include "runtime/zkit_global_int.h"
#include "zkit_imagefmt.h"
#include "runtime/zkit_entry_int.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using zbimg::Target;

// Reads SVG drawings back into a chemical structure and writes SVG, PICT and PostScript output. An
// SVG read gathers the whole document, runs it through expat, and lets the callbacks fill one
// SvgReadState: a start tag picks the kind, character data collects, and the end tag hands the
// text to a decoder or store. SVG and PICT writes go straight to write_image. PostScript output is
// batched instead: init hangs a PsPageState on the file's auxdata, each write adds a copy of an
// ensemble, a full page is printed at once, and close prints the rest and releases the state.
constexpr int kErrXmlSyntax = 335;

// ---- SVG reading -------------------------------------------------------------

enum Kind { kSmiles = 0, kBlob = 1, kMolfile = 2, kNothing = 3, kTitle = 4, kDesc = 5, kMetadata = 6, kInchi = 7 };

}  // namespace

// The state of one SVG read, the parser's user data.
struct SvgReadState {
    // Filled by target_of before parsing starts, since the callbacks decode and store straight
    // into it.
    Target t;
    ErrorFuncP ef = nullptr;
    std::string element;
    std::string text;  // the element's character data, gathered
    // Kind of the latest start tag. There is no element stack, so a nested element replaces its
    // parent's kind.
    int kind = kNothing;
    // Set by the first structure that decodes; later ones are then passed over. A failed attempt
    // leaves it false, so the next structure element gets its turn.
    bool decoded = false;
    // A structure element with content was met, whether or not it decoded. ZBreadSVGFile uses this
    // to choose its error.
    bool found = false;
    bool failed = false;  // a store failed: the read fails
};

namespace {

bool white_only(const std::string &s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// The gathered text of a finished element.
void element_done(SvgReadState *st) {
    std::string text;
    // Swapping also empties the gathered text, so nothing of this element is left for an enclosing
    // element's end tag.
    text.swap(st->text);
    const int kind = st->kind;
    if (kind == kNothing || kind == kMetadata || kind == kInchi) return;
    // Molfile text skips the white_only test below and is passed on untrimmed, because blank lines
    // and leading blanks count in that format.
    if (kind == kMolfile) {
        if (text.empty()) return;
        st->found = true;
        if (st->decoded) return;
        // The molfile's header starts on the line after the opening tag.
        size_t from = 0;
        // One line break at most is dropped: "\nbenzene\n..." is read from offset 1, with
        // "benzene" as the first header line. A second break would be an empty header line, and
        // removing it would shift the lines after it.
        if (text[0] == '\r' && text.size() > 1 && text[1] == '\n')
            from = 2;
        else if (text[0] == '\n' || text[0] == '\r')
            from = 1;
        st->decoded = zbimg::decode_molfile(st->t, text.data() + from, text.size() - from, st->ef);
        return;
    }
    if (white_only(text)) return;
    switch (kind) {
    case kSmiles:
        st->found = true;
        if (!st->decoded) st->decoded = zbimg::decode_smiles(st->t, text.c_str(), 60, 44, st->ef);
        break;
    case kBlob:
        st->found = true;
        if (!st->decoded) st->decoded = zbimg::decode_blob(st->t, text.c_str(), st->ef);
        break;
    case kTitle:
        // A failed store does not stop the parser; the flag makes ZBreadSVGFile return 0 once
        // parsing is over.
        if (!zbimg::store_text(st->t, "E_NAME", "X_NAME", text.c_str(), st->ef)) st->failed = true;
        break;
    case kDesc:
        if (!zbimg::store_text(st->t, "E_IDENT", "X_IDENT", text.c_str(), st->ef)) st->failed = true;
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

void ZBstartElementHandler(void *data, const char *name, const char **attrs) {
    auto *st = static_cast<SvgReadState *>(data);
    st->element = name;
    // Text that the parent gathered before this child is dropped here.
    st->text.clear();
    if (!std::strcmp(name, "title")) {
        st->kind = kTitle;
    } else if (!std::strcmp(name, "desc")) {
        st->kind = kDesc;
    } else if (!std::strcmp(name, "metadata")) {
        st->kind = kMetadata;
    } else if (!std::strcmp(name, "structure")) {
        // SMILES is the default: it holds for a structure without a type attribute and for one
        // whose type is not in the list below.
        st->kind = kSmiles;
        // expat passes attributes as name and value pointers in turn, ended by a null, hence the
        // step of two.
        for (int i = 0; attrs && attrs[i] && attrs[i + 1]; i += 2) {
            if (std::strcmp(attrs[i], "type") != 0) continue;
            const char *v = attrs[i + 1];
            if (!std::strcmp(v, "inchi"))
                st->kind = kInchi;
            else if (!std::strcmp(v, "zorbek"))
                st->kind = kBlob;
            else if (!std::strcmp(v, "molfile"))
                st->kind = kMolfile;
            else if (!std::strcmp(v, "title"))
                st->kind = kTitle;
            else if (!std::strcmp(v, "desc"))
                st->kind = kDesc;
            else if (!std::strcmp(v, "metadata"))
                st->kind = kMetadata;
            else
                st->kind = kSmiles;
        }
    } else {
        st->kind = kNothing;
    }
}

void ZBendElementHandler(void *data, const char *) { element_done(static_cast<SvgReadState *>(data)); }

void ZBcharacterDataHandler(void *data, const char *s, int len) {
    auto *st = static_cast<SvgReadState *>(data);
    // Kinds that element_done would ignore are not gathered, which keeps large metadata out of
    // memory.
    if (st->kind == kNothing || st->kind == kMetadata || st->kind == kInchi || len <= 0) return;
    // expat may deliver one run of text in several calls, and s has no terminating zero, so the
    // piece is appended by its length.
    st->text.append(s, static_cast<size_t>(len));
}

// Looks at no more than 11 lines and wants the XML declaration no later than the line with the svg
// tag. Both patterns end in a blank, so a bare "<svg>" does not match.
int ZBcheckSVGFile(zkit_fileinfo *fi) {
    bool xml = false;
    for (int i = 0; i < 11; i++) {
        int len = 0;
        const char *line = ZBgetFileCheckLine(&len, fi);
        if (!line) return 0;
        if (!xml && std::strstr(line, "<?xml ")) xml = true;
        if (xml && std::strstr(line, "<svg ")) return 1;
    }
    return 0;
}

int ZBskipSVGFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy) {
    return ZBgenericSingleRecordFileFormatCopy(fi, ef, report, copy);
}

int ZBreadSVGFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) try {
    if (!fi || !ens) return 0;
    SvgReadState st;
    st.ef = ef;
    if (!zbimg::target_of(fi, ens, &st.t, ef)) return 0;
    // Tested before any byte is read: without the property there would be nowhere to store the
    // image.
    if (!ZBgetPropDefinition(ZBPROP(zbimg::pick(st.t, "E_SVG_IMAGE", "X_SVG_IMAGE")), 0)) return 0;
    // Clears earlier errors, so that the ZBgetLastError test after parsing speaks of this read
    // alone.
    ZBresetError(-1);
    std::string doc;
    // The file is one record, so it is read to its end. The bytes are kept after parsing because
    // store_image may need them as the image value.
    for (;;) {
        int len = 0;
        char *b = ZBgetFileBytes(&len, 65536, nullptr, fi);
        if (!b || len <= 0) break;
        doc.append(b, static_cast<size_t>(len));
    }
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return ZBerror(ef, 1), 0;
    XML_SetUserData(p, &st);
    XML_SetElementHandler(p, ZBstartElementHandler, ZBendElementHandler);
    XML_SetCharacterDataHandler(p, ZBcharacterDataHandler);
    // The parser takes a length as an int: a document past that goes to it
    // in pieces, the last one final.
    constexpr size_t kPiece = size_t(1) << 30;
    bool parsed = true;
    // With 2.5 GiB the pieces are 1, 1 and 0.5 GiB. An empty document still gets one final call of
    // length 0, which expat reports as a syntax error.
    for (size_t at = 0;;) {
        const size_t n = doc.size() - at < kPiece ? doc.size() - at : kPiece;
        const bool last = at + n == doc.size();
        parsed = XML_Parse(p, doc.data() + at, static_cast<int>(n), last) != XML_STATUS_ERROR;
        at += n;
        if (!parsed || last) break;
    }
    if (!parsed) {
        // Code, line and column come from the parser, so it is freed only after the report.
        ZBerror(ef, kErrXmlSyntax, XML_ErrorString(XML_GetErrorCode(p)),
                static_cast<int>(XML_GetCurrentLineNumber(p)), static_cast<int>(XML_GetCurrentColumnNumber(p)));
        XML_ParserFree(p);
        return 0;
    }
    XML_ParserFree(p);
    if (st.failed) return 0;
    if (!st.decoded) {
        // A decoder's own error is kept. The general message is for a document with no structure
        // element, or for a failure that recorded nothing.
        if (!st.found || ZBgetLastError(0, nullptr, 0) == 0) ZBcustomError(ef, "image contains no structure data");
        return 0;
    }
    if (!zbimg::store_image(st.t, fi, "E_SVG_IMAGE", "X_SVG_IMAGE",
                            reinterpret_cast<const unsigned char *>(doc.data()), doc.size(), ef))
        return 0;
    // Comes after the last store, as it marks the target's properties valid and counts the record.
    zbimg::finish_read(fi, st.t);
    return 1;
} catch (...) {
    zkit::report_exception("ZBreadSVGFile", ef);
    return 0;
}

int ZBwriteSVGFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    // Null and false mean that neither a format nor a width or height goes to the renderer; the
    // file's hydrogen filter still does.
    return zbimg::write_image(fi, object, "E_SVG_IMAGE", "X_SVG_IMAGE", nullptr, false, ef);
}

// ---- PICT ----------------------------------------------------------------------

int ZBcheckPctFile(zkit_fileinfo *fi) {
    static const unsigned char kVersion2[8] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE};
    int n = 0;
    const char *b = ZBgetFileCheckBytes(&n, 530, fi);
    // The 8 bytes at offset 522 end at 530, so the length test must come before the comparison.
    return b && n >= 530 && !std::memcmp(b + 522, kVersion2, 8);
}

int ZBskipPctFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy) {
    return ZBgenericBinarySingleRecordFileFormatCopy(fi, ef, report, copy);
}

int ZBwritePctFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    return zbimg::write_image(fi, object, "E_PICT_IMAGE", nullptr, nullptr, false, ef);
}

}  // extern "C"

// ---- PostScript ----------------------------------------------------------------

// The page state of a PostScript output file.
struct PsPageState {
    zkit_dataset *dataset;    // copies of the ensembles of the current page
    int nrows, ncols;
    PropDefinitionP definition;
    int pages;
};

extern "C" {

int ZBcheckPostscriptFile(zkit_fileinfo *fi) {
    int len = 0;
    const char *line = ZBgetFileCheckLine(&len, fi);
    return line && !std::strncmp(line, "%!PS-Adobe", 10);
}

int ZBskipPostscriptFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy) {
    return ZBgenericSingleRecordFileFormatCopy(fi, ef, report, copy);
}

int ZBinitPostscriptFile(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!fi) return 0;
    // A second call keeps the existing state, with the page it has gathered.
    if (fi->auxdata) return 1;
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("D_PS_PAGES"), 0);
    if (!ps) return ZBerror(ef, 501, "D_PS_PAGES"), 0;
    auto *st = static_cast<PsPageState *>(ZBcalloc(sizeof(PsPageState)));
    if (!st) return ZBerror(ef, 1), 0;
    st->dataset = ZBcreateDataset(nullptr, ef);
    if (!st->dataset) {
        ZBfree(st);
        return 0;
    }
    char **field = ZBgetPropParameterFieldPtr(ZBPROP(ps->pid));
    const char *list = field ? *field : nullptr;
    st->nrows = static_cast<int>(ZBgetLongPropCompParameter(list, "nrows", 3, nullptr));
    st->ncols = static_cast<int>(ZBgetLongPropCompParameter(list, "ncols", 2, nullptr));
    // At least one row and column, so a page holds one ensemble or more. With the fallbacks of 3
    // and 2 it holds six.
    if (st->nrows < 1) st->nrows = 1;
    if (st->ncols < 1) st->ncols = 1;
    st->definition = ps;
    ZBincrPropRefcount(ps);
    // Set last: after a failed init auxdata stays null, and ZBwritePostscriptFile refuses to
    // write.
    fi->auxdata = st;
    return 1;
}

int ZBprintPage(zkit_fileinfo *fi, int final, ErrorFuncP ef) {
    auto *st = fi ? static_cast<PsPageState *>(fi->auxdata) : nullptr;
    if (!st) return 0;
    const unsigned long per_page = static_cast<unsigned long>(st->ncols) * static_cast<unsigned long>(st->nrows);
    // (the record counter is the number of the next record)
    const unsigned long written = fi->status.rc > 0 ? fi->status.rc - 1 : 0;
    // Reached at close when the last ensemble exactly filled a page. That page went out as
    // "prolog" or "none", so the trailer is added by hand; if nothing was written, the output
    // stays empty.
    if (st->dataset->d.n == 0) {
        if (written && fi->fp) {
            std::fputs("%%Trailer\n%%EOF\n", fi->fp);
            std::fflush(fi->fp);
        }
        return 1;
    }
    // With six per page, the sixth ensemble prints "prolog" and the twelfth "none". Closing after
    // nine gives "trailer", closing after four gives "all".
    const char *mode = written > per_page ? (final ? "trailer" : "none") : (final ? "all" : "prolog");
    // The page goes to the output's descriptor: a stream over a socket or a
    // pipe has no number of its own (fileno gives -1), the descriptor kept
    // beside it is the one.  Output without any (in memory) cannot take a
    // page: naming no descriptor would send it to a file "file-1".
    const int fd = fi->fp ? zb_stream_descriptor(fi->fp) : -1;
    if (fd < 0) return ZBerror(ef, 25, "page output", "F_POSTSCRIPT"), 0;
    // (what the stream holds goes out before the page written past it)
    std::fflush(fi->fp);
    const bool socket = fi->fileclass == FILECLASS_UNIXSOCKET || fi->fileclass == FILECLASS_INTERNET ||
                        fi->fileclass == FILECLASS_FTPSTREAM;
    char params[256];
    std::snprintf(params, sizeof params, "ncols %d nrows %d filename %s%d psheader %s pageoffset %d pagecount -1",
                  st->ncols, st->nrows, socket ? "sock" : "file", fd, mode, st->pages);
    auto *major = reinterpret_cast<zkit_majorobj *>(st->dataset);
    // Without the purge, ZBneedPS could find the value of the previous page and print nothing new.
    ZBpurgePropertyPS(major, st->definition, 0, ef);
    // The page parameters go with this computation only: into the calling
    // thread's list, put back afterwards; never into the definition's own
    // defaults, which every thread shares.
    char **field = ZBgetPropParameterFieldPtr(ZBPROP(st->definition->pid));
    char *kept = field && *field ? zb_strdup(*field) : nullptr;
    int ok = ZBcheckParameterSet(st->definition, major, params, 0, ef, nullptr) >= 0;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    ok = ok && ZBneedPS(st->definition, major, nullptr, 0x8000, ef, &pac);
    // No return stands between setting the parameters and this line, so the list is put back after
    // a failure too.
    ZBrestorePropParameters(ZBPROP(st->definition->pid), kept, 0, 0);
    if (fi->fp) std::fflush(fi->fp);
    if (!ok) return 0;
    // Only a printed page is emptied. This brings the count back to 0 for the next one, and pages
    // becomes its offset.
    ZBcleanDataset(st->dataset, ef);
    st->pages++;
    return 1;
}

int ZBwritePostscriptFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    auto *st = fi ? static_cast<PsPageState *>(fi->auxdata) : nullptr;
    if (!st || !object) return 0;
    auto *o = static_cast<zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o->control ? o->control->typedata : nullptr;
    zkit_ens *ens = nullptr;
    if (cls && cls->pobjclass == P_ENS)
        ens = static_cast<zkit_ens *>(object);
    else if (o->control && o->control->father)
        ens = reinterpret_cast<zkit_ens *>(o->control->father);
    if (!ens) return 0;
    // The page is printed later, when the caller may have changed or destroyed its ensemble, so a
    // copy is kept.
    zkit_ens *copy = ZBdupEns(ens, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, ef);
    if (!copy) return 0;
    if (!ZBappendChemobjList(&st->dataset->d, reinterpret_cast<zkit_chemobj *>(copy), 0, ef)) {
        // The dataset did not take the copy, so it is still owned here.
        ZBdestroyEns(copy, nullptr);
        return 0;
    }
    // Must come before ZBprintPage, which works out the number of written ensembles, and from it
    // the mode, from this counter.
    fi->status.rc++;
    if (static_cast<long>(st->dataset->d.n) >= static_cast<long>(st->ncols) * st->nrows)
        return ZBprintPage(fi, 0, ef);
    return 1;
}

int ZBclosePostscriptFile(zkit_fileinfo *fi, int) {
    auto *st = fi ? static_cast<PsPageState *>(fi->auxdata) : nullptr;
    if (!st) return 1;
    // Printing needs the definition and the dataset, so both are released after it, even if it
    // fails. No error function is passed: a failure shows only in the return value.
    const int ok = ZBprintPage(fi, 1, nullptr);
    ZBdecrPropRefcount(st->definition);
    ZBdestroyDataset(st->dataset, nullptr);
    ZBfree(st);
    // A repeated close then finds no state and returns 1.
    fi->auxdata = nullptr;
    return ok;
}

}  // extern "C"
