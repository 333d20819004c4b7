/*
 * Structures in images.
 *
 * Format modules that treat an image as a structure file of one record:
 * GIF images, Windows metafiles (EMF, placeable and plain WMF) and SVG
 * drawings are read back through the structure data the toolkit's
 * renderers embed in them; PostScript pages and PICT pictures are written
 * only.  Writing renders the object's image property and stores it as the
 * file's content.  The rows are registered at start-up (rows 11 to 16:
 * GIF, EMF, PostScript, PICT, SVG, WMF).
 *
 * A read succeeds only when embedded structure data decoded; otherwise it
 * fails with the decoder's error, or with "image contains no structure
 * data" when the image holds none.
 *
 * Structure recognition from the picture of a GIF without structure data
 * runs the program globcontrol.recognitionprogram names (an absolute path;
 * NULL or empty: no recognition) with the image path as its one argument,
 * without a shell; its first output line (at most 1023 characters) is read
 * as SMILES.  A child still running after globcontrol.recognitiontimeout
 * seconds is ended.
 */
#ifndef ZKIT_IMAGEFMT_H
#define ZKIT_IMAGEFMT_H

#include "zkit_api.h"
#include "zkit_file.h"
#include "zkit_filefmt.h"

ZB_BEGIN_DECLS

/* The image copy of a GIF read, hung on the file's auxdata. */
typedef struct GifReadState {
    unsigned char *data;        /* every byte read from the file, in order */
    size_t capacity;            /* bytes allocated */
    size_t length;              /* bytes used */
} GifReadState;

/* Registry descriptors of the image rows. */
ZB_EXPORT extern const FileExtension gif_info, emf_info, wmf_info, postscript_info, ps_info,
    pct_info, pic_info, pict_info, svg_info;

/* The start-up registrations: GIF, EMF, PostScript, PICT and SVG, then
 * WMF; 1. */
ZB_EXPORT int ZBinitExtraFileX1Modules(void *arg);
ZB_EXPORT int ZBinitExtraFileX2Modules(void *arg);

/* GIF. */
ZB_EXPORT int ZBcheckGifFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipGifFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBinitGifFile(zkit_fileinfo *fi, ErrorFuncP ef);
ZB_EXPORT int ZBcloseGifFile(zkit_fileinfo *fi, int flag);
ZB_EXPORT int ZBreadGifFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBwriteGifFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBgetOSRAStructureFromGif(struct zkit_ens *ens, zkit_fileinfo *fi, ErrorFuncP ef);
/* Appends to the image copy (growing it to the largest of twice its
 * capacity, capacity plus length and 4096 bytes); 1, or 0 when memory runs
 * out (the copy unchanged). */
ZB_EXPORT int ZBaddGifImageBytes(GifReadState *state, size_t length, const void *bytes);

/* Metafiles. */
ZB_EXPORT int ZBcheckEmfFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBcheckWmfFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipEmfFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBskipWmfFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBreadEmfFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBreadWmfFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBwriteEmfFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBwriteWmfFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);

/* PostScript, PICT and SVG. */
ZB_EXPORT int ZBcheckPostscriptFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipPostscriptFile(zkit_fileinfo *fi, ErrorFuncP ef, int report,
                                   zkit_fileinfo *copy);
ZB_EXPORT int ZBinitPostscriptFile(zkit_fileinfo *fi, ErrorFuncP ef);
ZB_EXPORT int ZBclosePostscriptFile(zkit_fileinfo *fi, int flag);
ZB_EXPORT int ZBwritePostscriptFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
/* Prints the collected structures as one page (final: the last page of
 * the document); 1, or 0 when the page computation failed. */
ZB_EXPORT int ZBprintPage(zkit_fileinfo *fi, int final, ErrorFuncP ef);
ZB_EXPORT int ZBcheckPctFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipPctFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBwritePctFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBcheckSVGFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipSVGFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBreadSVGFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBwriteSVGFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);

ZB_END_DECLS

#endif /* ZKIT_IMAGEFMT_H */
