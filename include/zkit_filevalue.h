/*
 * File values (P_DISKFILE, P_MAPFILE) and XY-vector helpers.
 *
 * A file value names a file on disk: the value can open it, read its
 * content, map it into memory (every P_MAPFILE value), compare it, copy it
 * and release it.  The cell holds a File {name, info}; info is the
 * FileObjInfo below.  Paths come from outside (data items, table cells,
 * queries, streams), so a file value opens its file read-only and maps it
 * private and read-only: it never writes to a file it did not create.
 *
 * Ownership: a value owns its file only when this process created it
 * (FILEOBJ_OWNED: files made from blobs, from an empty text and from
 * decoded content, and the hard links that copies of those make).
 * Releasing an owned value deletes its file unless FILEOBJ_KEEP is set;
 * no other file is ever deleted, wherever it lies.
 *
 * The content of a file that the toolkit did not create is read only when
 * the file lies in one of the directories of globcontrol.filecontentdirs
 * (tab- or colon-separated; none by default).
 */
#ifndef ZKIT_FILEVALUE_H
#define ZKIT_FILEVALUE_H

#include <stdint.h>
#include <stdio.h>

#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_typeunion.h"

ZB_BEGIN_DECLS

struct __rpc_xdr;

/* The open state of a file value.  map is set only while fp is. */
typedef struct FileObjInfo {
    FILE *fp;       /* the open stream, or NULL while the file is closed */
    void *map;      /* the read-only mapping of len bytes, or NULL */
    int64_t len;    /* size of the file in bytes, as last found */
    uint32_t flags; /* FILEOBJ_ bits */
    char *mimetype; /* MIME type of the content, or NULL */
} FileObjInfo;

#define FILEOBJ_MAPPED 0x1   /* mapped whenever it is opened (every P_MAPFILE value) */
#define FILEOBJ_KEEP 0x2     /* an owned file is not deleted on release */
#define FILEOBJ_MUSTOPEN 0x8 /* text input fails unless the file opens */
#define FILEOBJ_OWNED 0x10   /* this process created the file: release deletes it */

/* Opening and content.  ZBensureFileIsOpened: 1 when the stream is open
 * (len then the file's size).  ZBensureFileIsMapped: opens, then maps a
 * FILEOBJ_MAPPED value at size bytes (-1: the whole file; never past its
 * end); an empty file has no mapping and succeeds.  ZBensureFileIsClosed
 * unmaps and closes.  ZBgetFileContent: a new heap buffer of *size + 1
 * bytes (terminated) with the content, NULL when it cannot be read; mode 1
 * closes afterwards, mode 2 closes what the call opened. */
ZB_EXPORT int ZBensureFileIsOpened(PropValueP v);
ZB_EXPORT int ZBensureFileIsMapped(PropValueP v, int64_t size);
ZB_EXPORT int ZBensureFileIsClosed(PropValueP v);
ZB_EXPORT char *ZBgetFileContent(PropValueP v, int64_t *size, int mode);

/* Registry operations of the two file rows. */
ZB_EXPORT int32_t ZBfileComparison(PropValueP a, PropValueP b, uint32_t flagslo,
                                   uint32_t flagshi, int64_t aux1, int64_t aux2);
ZB_EXPORT PropValue ZBfileDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT int ZBfileDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
                            PropValueP out);
ZB_EXPORT int ZBmapFileDefault(const char *text, PropDefinitionP ps, ContextP ctx,
                               ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBfreeFile(PropValueP v, int64_t element, ContextP ctx);
ZB_EXPORT int ZBfileStringInput(const char *text, const char *penum, PropDefinitionP ps,
                                int64_t idx, ContextP ctx, ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBmapFileStringInput(const char *text, const char *penum, PropDefinitionP ps,
                                   int64_t idx, ContextP ctx, ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBparamFileStringInput(const char *text, const char *penum, PropDefinitionP ps,
                                     int64_t idx, ContextP ctx, ErrorFuncP ef, PropValueP out);
/* Text output: the name (field 0 or -1), or field 1 content, 2 size
 * ("size" too), 3 mode, 4 MIME type, 5 owner, 6 group, 7-9 access,
 * modification and status-change times, 12 content in hexadecimal. */
ZB_EXPORT int ZBfileStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags,
                                 intptr_t passthrough, const char *penum, int precision,
                                 PropDefinitionP ps, int64_t idx, size_t *outlen);
ZB_EXPORT int ZBfileDatabaseInput(PropValueP out, const char *text, PropValueP defval,
                                  ContextP ctx);
/* The text input behind the members above: the text without surrounding
 * blanks and double quotes names the file (an empty text a new temporary
 * file); with FILEOBJ_MUSTOPEN a file that does not open gives error 410. */
ZB_EXPORT int ZBgenericFileStringInput(const char *text, PropDefinitionP ps, ContextP ctx,
                                       uint32_t flags, ErrorFuncP ef, PropValueP out);
/* A new temporary file holding size bytes of data, as a value of ps's
 * type (mapped for P_MAPFILE). */
ZB_EXPORT int ZBsetFileDataFromBlob(PropValueP out, PropDefinitionP ps, int64_t size,
                                    const void *data, ContextP ctx, ErrorFuncP ef);
/* The XDR codec of both rows. */
ZB_EXPORT int xdr_file(struct __rpc_xdr *xdrs, PropValueP v, void *aux);

/* XY vectors.  ZBsetXYVec sets point index (inside the vector's size; 0
 * outside).  ZBinterpolateXYVec reads the points as a curve sorted by x,
 * ascending or descending, and gives y at x: linear between the
 * neighbours that enclose x, extended beyond the ends; x itself for an
 * empty vector. */
ZB_EXPORT int ZBsetXYVec(XYVec *xy, double x, double y, int index);
ZB_EXPORT double ZBinterpolateXYVec(const XYVec *xy, double x);

ZB_END_DECLS

#endif /* ZKIT_FILEVALUE_H */
