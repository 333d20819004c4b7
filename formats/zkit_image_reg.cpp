// The registry rows of the image carrier modules and their start-up
// registration.  Detection tries rows from the last registered to the
// first, so WMF is tried before SVG, PICT, PostScript, EMF and GIF.
#include "zkit_imagefmt.h"

#include <initializer_list>
#include <utility>

namespace {

// The record's text members take plain char pointers, while the rows supply string literals; the
// cast bridges the two. The macro makes no copy, so text reached through a row must not be written
// to.
#define IX_TEXT(t) const_cast<char *>(t)
// Hooks are kept under one function pointer type, whatever their own signatures. The cast silences
// the compiler's check, so a function put into the wrong slot still compiles, and a caller must go
// back to the hook's real signature before calling it.
#define IX_HOOK(f) reinterpret_cast<FileHookFunc>(&f)

FileExtension row(const char *display, const char *version, const char *comment, int regid,
                  const char *name, const char *aliases, const char *mime, const char *ensprop,
                  const char *rxnprop, std::initializer_list<std::pair<int, const char *>> suffixes,
                  uint32_t flags, uint32_t flags2, int type) {
    FileExtension r;
    ZBinitFileExtension(&r);
    r.author.itemname = IX_TEXT(display);
    r.author.version = IX_TEXT(version);
    r.author.comment = IX_TEXT(comment);
    r.author.regid = regid;
    r.name = IX_TEXT(name);
    r.aliases = IX_TEXT(aliases);
    r.mimetype = IX_TEXT(mime);
    r.ensdataprop = IX_TEXT(ensprop);
    r.rxndataprop = IX_TEXT(rxnprop);
    // The pair's first number is the slot in the suffix array, not a running index: the GIF row
    // fills slots 0 and 2, and slot 1 keeps what ZBinitFileExtension put there.
    for (const auto &s : suffixes) {
        r.suffixes[s.first].suffix = IX_TEXT(s.second);
        r.suffixes[s.first].subtype = FILE_MOLECULE;
    }
    r.flags = flags;
    r.flags2 = flags2;
    r.nitrostyle = NITROSTYLE_ASIS;
    r.type = type;
    return r;
}

FileExtension gif_row() {
    FileExtension r = row("GIF Image", "2.8", "`GIF' file format extension", 104, "F_GIF", "gif,bmp",
                          "image/gif", "E_GIF", "X_GIF", {{0, "gif"}, {2, "bmp"}}, 0x04000644, 0x11, 11);
    r.hooks[FILEHOOK_SKIP] = IX_HOOK(ZBskipGifFile);
    r.hooks[FILEHOOK_READ] = IX_HOOK(ZBreadGifFile);
    r.hooks[FILEHOOK_WRITE] = IX_HOOK(ZBwriteGifFile);
    r.hooks[FILEHOOK_CHECK] = IX_HOOK(ZBcheckGifFile);
    r.hooks[FILEHOOK_CLOSE] = IX_HOOK(ZBcloseGifFile);
    r.hooks[FILEHOOK_INIT] = IX_HOOK(ZBinitGifFile);
    return r;
}

// Both formats share the name, the number 125 and the suffix list; the flag picks the aliases, the
// MIME type, the type number (16 or 12) and the hooks. An edit to a shared argument therefore
// changes both rows.
FileExtension metafile_row(bool wmf) {
    FileExtension r = row("WMF/EMF Image", "1.1", "`EMF/WMF' file format extension", 125, "F_EMF",
                          wmf ? "wmf,wmfimage" : "emf,emfimage", wmf ? "image/x-wmf" : "image/x-emf",
                          "E_EMF_IMAGE", "X_EMF_IMAGE", {{0, "emf"}, {2, "wmf"}}, 0x04000644, 0x13,
                          wmf ? 16 : 12);
    r.hooks[FILEHOOK_SKIP] = wmf ? IX_HOOK(ZBskipWmfFile) : IX_HOOK(ZBskipEmfFile);
    r.hooks[FILEHOOK_READ] = wmf ? IX_HOOK(ZBreadWmfFile) : IX_HOOK(ZBreadEmfFile);
    r.hooks[FILEHOOK_WRITE] = wmf ? IX_HOOK(ZBwriteWmfFile) : IX_HOOK(ZBwriteEmfFile);
    r.hooks[FILEHOOK_CHECK] = wmf ? IX_HOOK(ZBcheckWmfFile) : IX_HOOK(ZBcheckEmfFile);
    return r;
}

// No read hook is set, so that slot stays as ZBinitFileExtension left it; the same goes for the
// PICT row below.
FileExtension postscript_row() {
    FileExtension r = row("Postscript Image", "1.0", "`Postscript' file format extension", 136,
                          "F_POSTSCRIPT", "postscript,ps", "application/postscript", "E_EPS_IMAGE",
                          nullptr, {{0, "ps"}}, 0, 0x1, 13);
    r.hooks[FILEHOOK_SKIP] = IX_HOOK(ZBskipPostscriptFile);
    r.hooks[FILEHOOK_WRITE] = IX_HOOK(ZBwritePostscriptFile);
    r.hooks[FILEHOOK_CHECK] = IX_HOOK(ZBcheckPostscriptFile);
    r.hooks[FILEHOOK_CLOSE] = IX_HOOK(ZBclosePostscriptFile);
    r.hooks[FILEHOOK_INIT] = IX_HOOK(ZBinitPostscriptFile);
    return r;
}

FileExtension pict_row() {
    FileExtension r = row("PICT Image", "1.0", "Apple QuickDraw `PIC' file format extension", 152, "F_PIC",
                          "pic,pct,pict", "image/pict", "E_PICT_IMAGE", nullptr,
                          {{0, "pic"}, {2, "pct"}, {4, "pict"}}, 0x604, 0x1, 14);
    r.hooks[FILEHOOK_SKIP] = IX_HOOK(ZBskipPctFile);
    r.hooks[FILEHOOK_WRITE] = IX_HOOK(ZBwritePctFile);
    r.hooks[FILEHOOK_CHECK] = IX_HOOK(ZBcheckPctFile);
    return r;
}

FileExtension svg_row() {
    FileExtension r = row("SVG Image", "1.0", "`SVG' file format extension", 154, "F_SVG", "svg",
                          "image/svg+xml", "E_SVG_IMAGE", nullptr, {{0, "svg"}}, 0x04000404, 0x1, 15);
    r.hooks[FILEHOOK_SKIP] = IX_HOOK(ZBskipSVGFile);
    r.hooks[FILEHOOK_READ] = IX_HOOK(ZBreadSVGFile);
    r.hooks[FILEHOOK_WRITE] = IX_HOOK(ZBwriteSVGFile);
    r.hooks[FILEHOOK_CHECK] = IX_HOOK(ZBcheckSVGFile);
    return r;
}

}  // namespace

extern "C" {

// These objects are filled at run time during static initialization, in the order written.
// Start-up code in another source file that runs in the same phase could still find them zeroed,
// so registration belongs after it.
const FileExtension gif_info = gif_row();
const FileExtension emf_info = metafile_row(false);
const FileExtension wmf_info = metafile_row(true);
const FileExtension postscript_info = postscript_row();
// An equal row at another address; the loader below passes postscript_info, as it passes pct_info
// and neither pic_info nor pict_info.
const FileExtension ps_info = postscript_row();
const FileExtension pct_info = pict_row();
const FileExtension pic_info = pict_row();
const FileExtension pict_info = pict_row();
const FileExtension svg_info = svg_row();

// The list order is the registration order, so moving an entry changes which check sees a file
// first. The result is 1 whatever the loads return.
int ZBinitExtraFileX1Modules(void *arg) {
    for (const FileExtension *r : {&gif_info, &emf_info, &postscript_info, &pct_info, &svg_info})
        ZBloadInlineFileXModule(r, arg);
    return 1;
}

// WMF gets the place the header comment gives it only when this runs after
// ZBinitExtraFileX1Modules.
int ZBinitExtraFileX2Modules(void *arg) {
    ZBloadInlineFileXModule(&wmf_info, arg);
    return 1;
}

}  // extern "C"
