// Stand-ins for the start-up registration of the image format modules:
// until the image formats land, their rows are registered with names,
// aliases, MIME types, suffixes, flags and registration numbers but no
// hooks, so that names and suffixes resolve.  The image formats replace
// these two functions.
#include "io/zkit_file_int.h"

#include <cstring>

namespace {

#define IX_TEXT(t) const_cast<char *>(t)

FileExtension image_row(const char *display, int regid, const char *name, const char *aliases,
                        const char *mime, const char *ensprop, const char *rxnprop,
                        const char *const *suffixes, uint32_t flags, uint32_t flags2) {
    FileExtension row;
    ZBinitFileExtension(&row);
    row.author.itemname = IX_TEXT(display);
    row.author.version = IX_TEXT("1.0");
    row.author.regid = regid;
    row.name = IX_TEXT(name);
    row.aliases = IX_TEXT(aliases);
    row.mimetype = IX_TEXT(mime);
    row.ensdataprop = IX_TEXT(ensprop);
    row.rxndataprop = IX_TEXT(rxnprop);
    for (int i = 0; suffixes[i] && i < ZB_FILETAB_SUFFIXES; i++) {
        row.suffixes[i].suffix = IX_TEXT(suffixes[i]);
        row.suffixes[i].subtype = FILE_MOLECULE;
    }
    row.flags = flags;
    row.flags2 = flags2;
    row.nitrostyle = NITROSTYLE_ASIS;
    row.type = 0;  // assigned at registration
    return row;
}

const char *const kGif[] = {"gif", "bmp", nullptr};
const char *const kEmf[] = {"emf", "wmf", nullptr};
const char *const kPs[] = {"ps", nullptr};
const char *const kPict[] = {"pic", "pct", "pict", nullptr};
const char *const kSvg[] = {"svg", nullptr};

}  // namespace

extern "C" {

int ZBinitExtraFileX1Modules(void) {
    const FileExtension rows[] = {
        image_row("GIF Image", 104, "F_GIF", "gif,bmp", "image/gif", "E_GIF", "X_GIF", kGif,
                  0x4000644, 0x11),
        image_row("WMF/EMF Image", 125, "F_EMF", "emf,emfimage", "image/x-emf", "E_EMF_IMAGE",
                  "X_EMF_IMAGE", kEmf, 0x4000644, 0x13),
        image_row("Postscript Image", 136, "F_POSTSCRIPT", "postscript,ps",
                  "application/postscript", "E_EPS_IMAGE", nullptr, kPs, 0, 0x1),
        image_row("PICT Image", 152, "F_PIC", "pic,pct,pict", "image/pict", "E_PICT_IMAGE",
                  nullptr, kPict, 0x604, 0x1),
        image_row("SVG Image", 154, "F_SVG", "svg", "image/svg+xml", "E_SVG_IMAGE", nullptr,
                  kSvg, 0x4000404, 0x1),
    };
    int ok = 1;
    for (const FileExtension &row : rows) ok &= ZBloadInlineFileXModule(&row, nullptr);
    return ok;
}

int ZBinitExtraFileX2Modules(void) {
    const FileExtension row = image_row("WMF/EMF Image", 125, "F_EMF", "wmf,wmfimage",
                                        "image/x-wmf", "E_EMF_IMAGE", "X_EMF_IMAGE", kEmf,
                                        0x4000644, 0x13);
    return ZBloadInlineFileXModule(&row, nullptr);
}

}  // extern "C"
