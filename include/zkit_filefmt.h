/*
 * I/O format modules.
 *
 * The registry of I/O format modules (filetab) and the format hooks.
 */
#ifndef ZKIT_FILEFMT_H
#define ZKIT_FILEFMT_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_file.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- format registry -------------------------------------------------------
 * filetab: 256 rows, one per format module; a row whose display name
 * (author.itemname) is NULL is free.  Rows 0 to 10 are built in (state 1);
 * the rest are registered at start-up or later (state 2) and go at
 * ZBresetAllIOModules.  Registration, lookup by format name and reset
 * hold the global library mutex; a row becomes visible to lock-free readers
 * only once complete (its display name is published last).
 */
#define ZB_FILETAB_ROWS 256
#define ZB_FILETAB_SUFFIXES 6
#define ZB_FILETAB_HOOKS 28

/* Hook slots (0-based index into FileExtension.hooks). */
enum {
    FILEHOOK_SKIP = 0, FILEHOOK_READ = 1, FILEHOOK_WRITE = 2, FILEHOOK_CHECK = 3,
    FILEHOOK_CLOSE = 4, FILEHOOK_INIT = 5, FILEHOOK_REWIND = 6, FILEHOOK_LOAD = 7,
    FILEHOOK_REORGANIZE = 8, FILEHOOK_DELETE = 9, FILEHOOK_UPDATE = 10,
    FILEHOOK_SETFIELDS = 11, FILEHOOK_POSITION = 12, FILEHOOK_FINDFIELD = 13,
    FILEHOOK_STATUS = 14, FILEHOOK_EXTRACT = 16, FILEHOOK_TRUNCATE = 19,
    FILEHOOK_EXTREAD = 20, FILEHOOK_MAGICNAME = 23, FILEHOOK_SCAN = 24
};

/* Row states. */
#define FILEX_FREE 0
#define FILEX_BUILTIN 1
#define FILEX_LOADED 2

typedef void (*FileHookFunc)(void); /* a slot; called through its own type */

typedef struct FileSuffix {
    char *suffix;               /* NULL: unused pair */
    int32_t subtype;            /* FileSubType */
} FileSuffix;

typedef struct FileExtension {
    Authorship author;          /* itemname: display name; regid: registration number */
    char *name;                 /* upper-case format name */
    char *aliases;              /* comma-separated alternative names */
    char *mimetype;
    char *ensdataprop;          /* ensemble property holding a record as text */
    char *rxndataprop;          /* reaction property holding a record as text */
    FileSuffix suffixes[ZB_FILETAB_SUFFIXES];
    FileHookFunc hooks[ZB_FILETAB_HOOKS];
    uint64_t moduleflags;       /* bit 0: registered at run time */
    uint32_t flags;             /* capability flags */
    uint32_t flags2;            /* second capability word */
    uint64_t rflags;            /* default read flags */
    int32_t nitrostyle;         /* NitroStyle copied into both hints */
    int32_t type;               /* the format's number (FileInfo.fmt) */
    int32_t state;              /* FILEX_ */
    char *moduletext;           /* owned by a run-time row */
    char *filelist1;            /* files of the module, cleared at reset */
    char *filelist2;
    DocSet docs;
    Dload dload;                /* loader record of a module from a library file */
} FileExtension;

ZB_EXPORT extern FileExtension filetab[ZB_FILETAB_ROWS];

/* The load hook: load(row, 0, arg) at registration, load(row, 1, NULL) at reset. */
typedef int (*FileLoadHook)(FileExtension *row, int unload, void *arg);

/* 1, or 0 when the table is full. */
ZB_EXPORT int ZBloadInlineFileXModule(const FileExtension *descriptor, void *arg);
/* The row of a name, alias, display name or registration number, or -1;
 * mode: try an automatic load of an unknown name (never succeeds here). */
ZB_EXPORT int ZBdecodeFileFormatSpec(const char *name, int mode);
/* The first row whose type number is type, or -1. */
ZB_EXPORT int ZBgetFileFormatIndex(int type);
ZB_EXPORT void ZBresetAllIOModules(void);
ZB_EXPORT void ZBinitFileExtension(FileExtension *row);

/* ---- binary connectivity and property slots ---------------------------------
 * The XDR encodings under the native binary records, structure blobs, the
 * object swap store and the property-server protocol.  Streams are the
 * platform's XDR (struct __rpc_xdr).  Every count, length, position and
 * class letter read is checked; a bad stream fails with a numbered error.
 *
 * ZBwriteBinConnectivity: counts, bond atoms, ring members and auxiliary
 * lists; 1, or 0 when a primitive fails.  ZBreadBinConnectivity fills an
 * empty ensemble; 1 or 0 (what was built stays for the caller to discard).
 */
struct __rpc_xdr;
ZB_EXPORT int ZBwriteBinConnectivity(struct __rpc_xdr *xdrs, struct zkit_ens *ens);
ZB_EXPORT int ZBreadBinConnectivity(struct __rpc_xdr *xdrs, struct zkit_ens *ens, ErrorFuncP ef);

/* Property sections.  section 1 holds the slots of screen definitions
 * (status bit 0x2) of registered types, section 2 all others; any other
 * section number writes every slot of a list.  ZBreadBinProps: 1 complete,
 * -3 when a slot of the second section failed after a complete first one,
 * 0 failure.  ZBreadBinPropSlot: 1 a slot, -2 end of section 1, -1 end of
 * the data, 0 failure.  A stored slot width is taken into the definition
 * only when the definition is not built in and has no references; any
 * other stored width that differs from the definition's fails the slot
 * with error 217; the test and the storing are one step under the
 * definition's write lock (the slot fails with error 451 where the lock is
 * refused).  fileinfo is the file record or NULL. */
ZB_EXPORT int ZBwriteBinProperties(struct __rpc_xdr *xdrs, struct zkit_ens *ens, int section,
                                   int force, ErrorFuncP ef);
ZB_EXPORT int ZBwriteBinChemobjList(struct __rpc_xdr *xdrs, struct zkit_control *list,
                                    int section, int force, ErrorFuncP ef);
ZB_EXPORT int ZBwriteBinChemobjListSlot(struct __rpc_xdr *xdrs, struct zkit_control *list,
                                        int slot, int force, ContextP pool, ErrorFuncP ef);
ZB_EXPORT int ZBreadBinProps(struct __rpc_xdr *xdrs, struct zkit_majorobj *major, int onlybasic,
                             int version, void *fileinfo, ContextP pool, ErrorFuncP ef);
ZB_EXPORT int ZBreadBinPropSlot(struct __rpc_xdr *xdrs, struct zkit_majorobj *major, int version,
                                void *fileinfo, ContextP pool, ErrorFuncP ef);

/* One value of a type in the type's codec; 1 or 0.  Reading frees a
 * non-null cell first (nofree: overwrites it). */
ZB_EXPORT int ZBwriteBinPropValue(struct __rpc_xdr *xdrs, PropValueP value, int type,
                                  ErrorFuncP ef);
ZB_EXPORT int ZBreadBinPropValue(struct __rpc_xdr *xdrs, PropValueP value, PropDefinitionP ps,
                                 int type, int nofree, int version, ContextP pool, ErrorFuncP ef);

/* xdr_status: the slot status word (the in-memory bit layout of a slot
 * descriptor's status) in its wire layout.  xdr_pvtype: a type code as its
 * name, -1 as "".  xdr_propmetadata: slot metadata in the layout of the
 * format version (legacy below 14); free mode frees it. */
ZB_EXPORT int xdr_status(struct __rpc_xdr *xdrs, uint32_t *status);
ZB_EXPORT int xdr_pvtype(struct __rpc_xdr *xdrs, int *type);
ZB_EXPORT int xdr_propmetadata(struct __rpc_xdr *xdrs, PropMetadata *md, int version,
                               ContextP pool);

/* The full and the short XDR form of a provenance record.  version > 0
 * reads the ORCID field.  xdr_bio decodes after the name (the caller reads
 * it).  Both do nothing in free mode and return 1. */
ZB_EXPORT int xdr_authorship(struct __rpc_xdr *xdrs, Authorship *a, int version);
ZB_EXPORT int xdr_bio(struct __rpc_xdr *xdrs, Authorship *a);

/* Property definitions on XDR streams.  xdr_ps carries every configurable
 * field (the password never: it is sent absent and a received one is not
 * kept; script procedure lists travel empty); decoding creates a new
 * definition in *handle and fails when one of that name exists, removing
 * what it created on any failure.  xdr_pfilter: 512 filter names, absent
 * past the definition's filters.  xdr_filelist: the readable files of a
 * list by content; received files go into new temporary files (owner
 * read/write at most), a local file of the same name, size, device and
 * inode is used as it is.  xdr_discard reads past count bytes. */
ZB_EXPORT int xdr_ps(struct __rpc_xdr *xdrs, PropDefinitionP *handle, int nofiles);
ZB_EXPORT int xdr_std_ps(struct __rpc_xdr *xdrs, PropDefinitionP *handle);
ZB_EXPORT int xdr_nofiles_ps(struct __rpc_xdr *xdrs, PropDefinitionP *handle);
ZB_EXPORT int xdr_pfilter(struct __rpc_xdr *xdrs, struct PropFilter **filters);
ZB_EXPORT int xdr_filelist(struct __rpc_xdr *xdrs, char **list);
ZB_EXPORT int xdr_singlefile(struct __rpc_xdr *xdrs, char **name);
ZB_EXPORT int xdr_discard(struct __rpc_xdr *xdrs, long count);

/* ---- native binary files (zkit_zbin) ----------------------------------------
 * One XDR record per block: the magic text "\aRUZERIRAR:1.9\n", a block
 * status word (0 ensemble; role bit | 0x1 a reaction member, | 0x100000 on
 * the last; 0x401 a reaction's data; 0x802 a dataset's data), then the
 * block's connectivity and property sections.  ZBreadBinMagic stores the
 * version text in fi (when given); 1 for a known magic.  ZBwriteBinRecord
 * writes a reaction, a dataset, or the ensemble of an ensemble or minor
 * object.  The hooks of the format's registry row: check (1 when the file
 * is one), read, skip (report: failures are reported) and write; 1 or 0. */
ZB_EXPORT int ZBwriteBinMagic(struct __rpc_xdr *xdrs);
ZB_EXPORT int ZBreadBinMagic(zkit_fileinfo *fi, struct __rpc_xdr *xdrs);
ZB_EXPORT int ZBwriteBinRecord(struct __rpc_xdr *xdrs, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBcheckBinaryFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBreadBinaryFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBskipBinaryFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBwriteBinaryFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);

/* ---- native text files (zkit_zascii) ----------------------------------------
 * Brace-nested blocks: "Ensemble n {", "Molecule n {" (atoms 1..n of the
 * molecule), "Bonds n {" and object-class blocks of "<a,b,...>" groups,
 * property blocks "NAME n {" of value lines (an object number first when
 * fewer values than objects are listed), each closed by "} Name".  The
 * hooks: check, skip (lines passed over are copied to copy when given),
 * read and write (a molecule, an ensemble or a reaction; compact mode and
 * line ends from the write hint).  file_line_eor: the record-end level of
 * a closing line (1 molecule ... 4 dataset, else 0). */
ZB_EXPORT int ZBcheckAsciiFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipAsciiFile(zkit_fileinfo *fi, ErrorFuncP ef, int ignored, zkit_fileinfo *copy);
ZB_EXPORT int ZBreadAsciiFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBwriteAsciiFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef, int ignored);
ZB_EXPORT int ZBescalateAsciiEOR(zkit_fileinfo *fi, zkit_fileinfo *copy, ErrorFuncP ef);
ZB_EXPORT int file_line_eor(const char *line);
ZB_EXPORT int ZBskipBrackets(zkit_fileinfo *fi, int n);
ZB_EXPORT int ZBskipToPropertyEnd(zkit_fileinfo *fi, const char *name);

/* ---- MDL molfile and SD writing (zkit_mdlwrite, zkit_sdwrite) --------------
 * ZBwriteMolfile writes the ensemble of obj (obj itself, or the ensemble
 * whose list holds it) as one V2000 record with its SD data items and,
 * unless write_end is WRITE_NO_END, the separator "$$$$"; an ensemble with
 * R-group members becomes an Rgfile.  1, or 0 with the error reported (39
 * for a line that could not be written: the record counter then stays).
 * The stereo translators give the MDL atom parity (0-3), which bond atom
 * is the narrow end of a wedge (0 none, 1 the first, 2 the second) and the
 * MDL bond stereo code (0, 1, 3, 4 or 6) from the access records named.
 * ZBwriteSDData writes the positive list's properties as data items;
 * xyzwritten non-NULL leaves A_XYZ out; atombit and bondbit (-1: all) select
 * the atoms and bonds by bit slot.  1, or 0 with error 39. */
ZB_EXPORT int ZBwriteMolfile(zkit_fileinfo *fi, struct zkit_chemobj *obj, ErrorFuncP ef);
ZB_EXPORT int ZBgetMdlAtomStereoCode(PropAccessP stereo, PropAccessP type, PropAccessP element,
                                     PropAccessP flags, PropAccessP bondtype,
                                     struct zkit_atom *atom);
ZB_EXPORT int ZBwedgeTipAtomIndex(PropAccessP bondflags, PropAccessP atomkey,
                                  struct zkit_bond *bond);
ZB_EXPORT int ZBmdlBondStereoCode(PropAccessP bondflags, PropAccessP bondorder,
                                  struct zkit_bond *bond);
ZB_EXPORT int ZBwriteSDData(zkit_fileinfo *fi, struct zkit_ens *ens, const void *xyzwritten,
                            int atombit, int bondbit, ErrorFuncP ef);
/* An ensemble (nothing else) as a molfile record, zlib-compressed and in
 * base64 with "=" padding; hint (or NULL) stands in for the write hint.
 * An allocated text with *len its characters, or NULL. */
ZB_EXPORT char *ZBgetCompressedMolfileString(void *object, WriteHint *hint, ErrorFuncP ef,
                                             size_t *len);
/* The same for a reaction (or the reaction an ensemble belongs to) as an
 * RXN block; NULL for anything else. */
ZB_EXPORT char *ZBgetCompressedRxnfileString(void *object, WriteHint *hint, ErrorFuncP ef,
                                             size_t *len);
/* Write hooks of the RXN row (a reaction; error 186 for anything else)
 * and of the RD row (a reaction or an ensemble, with its registry line and
 * the data fields of the positive list). */
ZB_EXPORT int ZBwriteRXNFile(zkit_fileinfo *fi, void *obj, ErrorFuncP ef);
ZB_EXPORT int ZBwriteRDFile(zkit_fileinfo *fi, void *obj, ErrorFuncP ef);

ZB_END_DECLS

#endif /* ZKIT_FILEFMT_H */
