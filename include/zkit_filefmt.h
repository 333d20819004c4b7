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

ZB_BEGIN_DECLS

/* ---- format registry -------------------------------------------------------
 * filetab: 256 rows, one per format module; a row whose display name
 * (author.itemname) is NULL is free.  Rows 0 to 10 are built in (state 1);
 * the rest are registered at start-up or later (state 2) and go at
 * ZBresetAllIOModules.  Registration, lookup by specification and reset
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

ZB_END_DECLS

#endif /* ZKIT_FILEFMT_H */
