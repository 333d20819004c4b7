/*
 * Open structure files.
 *
 * Open structure files and file sets, reading and writing records.
 */
#ifndef ZKIT_FILE_H
#define ZKIT_FILE_H

#include <sys/types.h>

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- file records ----------------------------------------------------------
 * Every open structure file, stream, URL, memory string or directory is one
 * record zkit_fileinfo (FileInfo).  A file opened as an object is a molfile,
 * a major object embedding the record; the record's mfp points back to it.
 * Texts of a record are owned by it (in the molfile's pool for a molfile).
 * Output without a stream goes to stringout, an in-memory text (stringoutlen
 * characters in use, stringoutalloc bytes held, in the pool of mfp).
 */
typedef int FileFormat;         /* type number of a format registry row */
enum {
    FILE_UNIDENTIFIED = 0, FILE_INDEX = 1, FILE_ZBIN = 2, FILE_ZASCII = 3,
    FILE_MOLFILE = 4, FILE_SMILES = 5, FILE_RXN = 6, FILE_RDF = 7, FILE_HIT = 8,
    FILE_MAILBOX = 9, FILE_ZSCAN = 10
};
typedef enum FileSubType {
    FILE_MOLECULE = 0, FILE_MOLECULE_3D = 1, FILE_REACTION = 2, FILE_SPECTRUM = 3,
    FILE_VOLUME = 4, FILE_MOLECULE_0D = 5
} FileSubType;
typedef enum EorType {
    EOR_NOT = 0, EOR_MOL = 1, EOR_ENS = 2, EOR_REACTION = 3, EOR_DATASET = 4
} EorType;
typedef enum FileClass {
    FILECLASS_NORMAL = 0, FILECLASS_STDIN = 1, FILECLASS_STDOUT = 2, FILECLASS_STDERR = 3,
    FILECLASS_POPEN = 4, FILECLASS_UNIXSOCKET = 5, FILECLASS_TCL_IN = 6,
    FILECLASS_TCL_OUT = 7, FILECLASS_FTPSTREAM = 8, FILECLASS_INTERNET = 9,
    FILECLASS_FCGI_OUT = 10, FILECLASS_TCL_SOCKET = 11, FILECLASS_FCGI_IN = 12
} FileClass;
typedef enum ReadScope {
    READ_NOTHING = 0, READ_MOL = 1, READ_ENS = 2, READ_REACTION = 3, READ_DATASET = 4,
    READ_AUTO = 5
} ReadScope;
typedef enum FileCoding { FILE_ASCII = 0, FILE_BINARY = 1, FILE_UNICODE = 2 } FileCoding;
typedef enum FileHydrogenAdditionMode {
    H_ADD_BLIND = 0, H_ADD = 1, H_ASIS = 2, H_STRIP = 3, H_STRIP_ALL = 4, H_STRIP_ADDED = 5
} FileHydrogenAdditionMode;
typedef enum WriteEndMode { WRITE_BLOCK_END = 0, WRITE_NO_END = 1 } WriteEndMode;
typedef enum MailEncoding {
    MAILENCODING_UNKNOWN = 0, MAILENCODING_ASCII = 1, MAILENCODING_ISO = 2,
    MAILENCODING_QUOTED = 3, MAILENCODING_BASE64 = 4, MAILENCODING_UTF8 = 5
} MailEncoding;

typedef struct FileStatus {
    unsigned long rc;           /* number of the next record, from 1 */
    long lc;                    /* line count; output restarts a negative one at 0 */
    int eof;                    /* end of input reached */
    int error;                  /* the last read failed */
    EorType eor;                /* kind of the last record end */
} FileStatus;

struct zkit_fileinfo;
/* One entry of the record register. */
typedef struct FilePosition {
    long lc;                    /* line count at the record start */
    int64_t pos;                /* byte position of the record start */
    EorType eor;                /* end preceding the record */
    uint32_t vlen;              /* length of an in-memory replacement record */
    char *vbytes;               /* its bytes, or NULL */
    struct zkit_fileinfo *vfile; /* memory file opened over vbytes, or NULL */
    uint32_t flags;
} FilePosition;

/* Index information of a file opened through an index file. */
typedef struct FileIndex {
    int nalloc;                 /* entries of recnos */
    int nreadidx;               /* entries in use */
    int rc;                     /* next entry to use */
    char *reffile;              /* the data file the index refers to */
    char *idxfile;              /* the index file */
    FileFormat reffilefmt;      /* format of the data file */
    unsigned long *recnos;      /* record numbers; 64 to start, doubled */
} FileIndex;

typedef struct ScanData {
    time_t starttime, stoptime;
    long nensread, nminiensread, nreactionread;
    long nscreened, nscreened2, nchecked, nchecked2, nmatched, nmatched2;
    unsigned long startpos, endpos;
    long npropread;
    int ateof;
    int64_t maxmmap_used, maxmmap_req;
    long nskipped, nadvanced, nscored;
} ScanData;

typedef struct ReadHint {
    int readscope;              /* ReadScope; a negative value set by the caller wins */
    int batchsize;
    char disordered;            /* character marking disordered input, "?" */
    int hstatus;                /* hydrogen status */
    NitroStyle nitrostyle;
    uint64_t rflags;            /* read flags */
    ContextP rcontext;          /* memory context for new objects */
    char *ignore_list, *nullstring;
    char *substructurescreenproperty, *similarityproperty;
    char *superstructurescreenproperty, *reactionscreenproperty;
    int structurecolumn, reactioncolumn;
    long low_mmaprec, high_mmaprec;
    int cachesize;
    char *filtertext;
    void *filter;               /* search tree */
} ReadHint;

typedef struct WriteHint {
    WriteEndMode write_end;
    int outputlevel;
    char *positive_list, *negative_list, *preserve_list;
    int compact;
    int compression;            /* compression kind of output */
    NitroStyle nitrostyle;
    HydrogenFilter hfilter;
    int indent, fold, valence_level;
    char *eolchars;             /* end-of-line text; NULL means "\n" */
    char *sepchars;
    char *polysymbol, *nullstring;
    uint32_t wflags;
    int64_t sizehint;
    char *alabelproperty;
} WriteHint;

/* Mail input state of a record. */
typedef struct MailData {
    char *from, *replyto;
    FileFormat returnfmt;
    int nprops;
    PropCode *props;
    char *sessionkey, *signature, *mimeboundary, *mimetype;
    MailEncoding encoding;      /* transfer encoding of the data */
    unsigned char charbuf[3];   /* decoded bytes not yet delivered */
    int nextchar;               /* next pending byte of charbuf; 3 or more: none */
} MailData;

struct gzFile_s;
struct __rpc_xdr;
struct wwwdata;
struct zkit_fileset;
struct zkit_molfile;

/* State bits of FileInfo.flags. */
#define FI_DELETE_ON_CLOSE  0x1u
#define FI_XDR              0x2u
#define FI_NOMMAP           0x4u
#define FI_SIDECAR          0x8u
#define FI_GUNZIP           0x10u
#define FI_SEEKABLE         0x20u
#define FI_READ             0x40u
#define FI_WRITE            0x80u
#define FI_REMOTEFS         0x100u
#define FI_SHM              0x200u
#define FI_SHMLOCKED        0x400u
#define FI_BINARY           0x1000u
#define FI_CLASSCHECKED     0x2000u
#define FI_OWNMAP           0x8000u
#define FI_NOTRUNCATE       0x10000u
#define FI_LOCKED           0x40000u
#define FI_RECADDRESSED     0x80000u
#define FI_BUNZIP2          0x100000u
#define FI_UCS2             0x200000u
#define FI_READONLY         0x400000u
#define FI_MAGICNAME        0x800000u
#define FI_APPEND           0x1000000u
#define FI_URL              0x2000000u
#define FI_VRECORDS         0x4000000u
#define FI_REGISTERCOMPLETE 0x8000000u
#define FI_NOHANDLES        0x10000000u
#define FI_SHAREDREGISTER   0x40000000u

#define ZB_RC4KEY_SIZE 1032
#define ZB_NSCANFILES 25

typedef struct zkit_fileinfo {
    FileFormat fmt;             /* type number of the bound format */
    FileFormat embedfmt;        /* outer format seen first by detection */
    FileSubType fsubtype;
    FileStatus status;
    FileClass fileclass;
    struct __rpc_xdr *xdr;      /* record stream of the native binary format */
    FILE *fp;                   /* the stream; NULL: none (output to stringout) */
    int control_fd;             /* control connection or socket, -1 */
    struct gzFile_s *gzfile;    /* gzip stream spliced onto fp, or NULL */
    pid_t splice_pid;           /* decompressor child, -1 */
    int filetabidx;             /* bound registry row, -1 */
    uint32_t flags;             /* FI_ state bits */
    char *name;                 /* expanded path or generated name */
    char *originalname;         /* name as given */
    char openmode[5];           /* stdio mode in use */
    mode_t statmode;
    int64_t startlength;        /* length at opening, negative when unknown */
    time_t mtime, ctime;
    dev_t device;
    ino_t inode;
    time_t opentime;
    int64_t headersize;         /* bytes before the first record */
    unsigned long npositions_known, npositions_alloc;
    FilePosition *positions;    /* record register */
    pthread_mutex_t positions_mux; /* guards a shared register (recursive) */
    int ahead_alloc;            /* read-ahead buffer */
    unsigned char *ahead_buf, *ahead_rptr, *ahead_wptr;
    FileIndex indexinfo;
    ReadHint readhint;
    WriteHint writehint;
    char *mapaddr;              /* memory mapping or memory string */
    size_t maplen;
    char *mapptr;               /* read pointer inside the mapping */
    void *tcl_stringobject;     /* script string object of a memory output */
    int shmid;                  /* shared-memory segment, -1 */
    int filekey;
    char *parameters, *version;
    FileCoding coding;
    int paper;                  /* paper type, A4 (2) by default */
    int pagecount, orientation, dpi;
    double width, height, bondlength, fontsize; /* -1.0: unset */
    char *style;
    char *authorization;        /* credentials of a URL; never traced */
    uint32_t maxblobsize;       /* largest embedded data block */
    unsigned char rc4key[ZB_RC4KEY_SIZE]; /* stream key schedule; never traced */
    char *templatefile;
    FILE *templatefp;
    char *fieldnames;
    FileHydrogenAdditionMode haddmode;
    int timeout;                /* seconds for network transfers */
    int reagentcount, productcount;
    int agentcount;             /* agent components still to come (RXN counts) */
    char *errorprop;            /* property of the last read error */
    int jst_reversal;
    char *computationlog;
    MailData maildata;
    struct wwwdata *wwwdata;      /* split URL and transfer state, or NULL */
    ScanData scandata;
    void *auxdata;              /* module data */
    void (*auxdata_free_func)(struct zkit_fileinfo *fi, int flag);
    int (*table_callback_func)(struct zkit_fileinfo *fi, void *info);
    void *table_auxinfo;
    struct zkit_fileset *fileset;
    struct zkit_molfile *mfp;   /* enclosing molfile, or NULL */
    int nunget;                 /* bytes in ungetbuf */
    int ungetalloc;             /* capacity of ungetbuf (10 inline) */
    unsigned char *ungetbuf;    /* pushed-back bytes, last pushed on top */
    unsigned char ungetstatic[10];
    FileBuffer fbuf;            /* check and line buffer */
    char *stringout;            /* in-memory output text, NUL-terminated */
    size_t stringoutlen;        /* characters in stringout */
    size_t stringoutalloc;      /* bytes allocated for stringout */
    pthread_t stat_tid;         /* statistics thread */
    pthread_mutex_t scan_mux;
    struct zkit_fileinfo *stat_fi;
    struct zkit_fileinfo *scan_fi[ZB_NSCANFILES];
    struct zkit_fileinfo *parent_fi;
    int stat_stop;              /* stop request to a statistics thread (atomic) */
} zkit_fileinfo;
typedef zkit_fileinfo FileInfo;
typedef zkit_fileinfo *FileInfoP;

/* A file as an object: a major object with its property list f, the
 * dataset it feeds, the embedded record and a remote request listener. */
struct zkit_molfile {
    ZKIT_MAJOROBJ_FIELDS
    zkit_control f;             /* the file's own property list, "file" */
    struct zkit_dataset *d;     /* dataset the file feeds, or NULL */
    zkit_fileinfo fi;           /* the record; fi.mfp points back */
    NetworkInterface netif;
};

/* A new record with its defaults, inside a new molfile when object is
 * nonzero; NULL with error 1. */
ZB_EXPORT zkit_fileinfo *ZBnewFileInfo(int object, ErrorFuncP ef);
/* Frees a record without open stream (a molfile's record with its object). */
ZB_EXPORT void ZBdestroyFileInfo(zkit_fileinfo *fi);
ZB_EXPORT int ZBdestroyMolfile(zkit_molfile *mf, ErrorFuncP ef);
ZB_EXPORT zkit_molfile *ZBgetFileObject(zkit_fileinfo *fi);
ZB_EXPORT zkit_fileinfo *ZBgetPubchemFileInfoP(zkit_molfile *mf);
ZB_EXPORT zkit_molfile *ZBunlinkMolfileFromDataset(struct zkit_dataset *dataset);
ZB_EXPORT uint64_t ZBsetFileReadFlags(zkit_fileinfo *fi, uint32_t low, uint32_t high, int set);
ZB_EXPORT void ZBfreeReadHint(ReadHint *hint, ContextP ctx);
ZB_EXPORT void ZBfreeWriteHint(WriteHint *hint, ContextP ctx);
ZB_EXPORT int ZBcopyWriteHint(WriteHint *dst, const WriteHint *src, ContextP ctx);
ZB_EXPORT void ZBinitScanData(zkit_fileinfo *fi, int start);
/* Exchanges two records' contents except their mfp links and check buffers. */
ZB_EXPORT int ZBtransferFileData(zkit_fileinfo *a, zkit_fileinfo *b);
/* An 80-character history line into buf (81 bytes at least). */
ZB_EXPORT char *ZBgetCTXHistoryLine(char *buf);

/* ---- raw input (zkit_fread) --------------------------------------------------
 * The lowest input layer of a record: one byte at a time from the
 * read-ahead buffer, the push-back store, a base64 mail body, a gzip
 * stream, a memory map or stdio.  wait: at the end, poll every half second
 * for more (a growing file) until the interrupt flag is set or
 * globcontrol.filewaitlimit seconds (0: without limit) have passed.
 */
ZB_EXPORT int ZBappendFileBuffer(FileBuffer *fb, const char *text, long len);
ZB_EXPORT int ZBgetFileChar(zkit_fileinfo *fi, int wait);
ZB_EXPORT int ZBungetFileChar(zkit_fileinfo *fi, FILE *fp, int c);
ZB_EXPORT char *ZBgetRawFileWord(zkit_fileinfo *fi, int *len, const char *separators,
                                 const char *terminators, int wait);
ZB_EXPORT char *ZBgetRawFileLine(zkit_fileinfo *fi, int *len, int wait);
ZB_EXPORT int ZBtranslateFileBuffer(FileBuffer *fb, int ignored, MailEncoding coding);
ZB_EXPORT char *ZBappendFPLine(FILE *fp, int raw, FileBuffer *fb);
ZB_EXPORT char *ZBgetFPLine(FILE *fp, int raw, FileBuffer *fb);
ZB_EXPORT char *ZBappendFPFile(FILE *fp, FileBuffer *fb);
ZB_EXPORT char *ZBreadFileIntoString(FILE *fp, int *len);

/* ---- readers of format modules (zkit_freaders) ------------------------------
 * Input from the read-ahead buffer, then the memory mapping, then the
 * stream; results stay in the record's check buffer until the next read.
 * End of input sets status.eof and gives NULL.
 */
ZB_EXPORT char *ZBgetFileLine(int *len, zkit_fileinfo *fi);
ZB_EXPORT char *ZBgetFileContinuationLine(int *len, zkit_fileinfo *fi, int contchar);
ZB_EXPORT char *ZBgetFileWord(int *len, int *newline, const char *separators,
                              const char *terminators, zkit_fileinfo *fi);
ZB_EXPORT char *ZBgetFileBytes(int *len, int n, const char *stopchars, zkit_fileinfo *fi);
/* One BER element (at most 8,388,608 bytes: error 42). */
ZB_EXPORT char *ZBgetFileASNBytes(zkit_fileinfo *fi, ErrorFuncP ef, int *len);
/* One element named element (NULL: any), read to its closing tag (nested
 * ones counted with nested) or to an opening tag of alt1..alt3, which is
 * read next; at most 8,388,608 bytes (error 42). */
ZB_EXPORT char *ZBgetFileXMLBytes(zkit_fileinfo *fi, const char *element, const char *alt1,
                                  const char *alt2, const char *alt3, int reportmissing,
                                  int nested, ErrorFuncP ef, int *len);
/* Pushes len bytes (len < 0: the whole text, a line as read) back. */
ZB_EXPORT int ZBpushFileLine(const char *text, zkit_fileinfo *fi, ErrorFuncP ef, int len);
ZB_EXPORT int64_t ZBtellFile(zkit_fileinfo *fi);

/* ---- opening files (zkit_fopen) ---------------------------------------------
 * ZBopenFile: an ordinary file, a compressed or UCS-2 file (read through a
 * decompressor child started without a shell, or through zlib under 0x100),
 * a named pipe, a Unix-domain socket, a standard stream, a caller's stream,
 * a command or a URL, as an open record whose format is found by name,
 * suffix or content.  mode: "r" read ("ro" read-only), "w" write, "a"
 * append, "u" update, "p" non-blocking read, "s" memory string.
 */
#define ZB_OPEN_MOLFILE     0x1     /* inside a new molfile object */
#define ZB_OPEN_SUFFIXONLY  0x2     /* format from the suffix only */
#define ZB_OPEN_READFP      0x4     /* read from fp */
#define ZB_OPEN_WRITEFP     0x8     /* write to fp */
#define ZB_OPEN_TMPFP       0x10    /* read from the temporary file fp (kept by a failed open) */
#define ZB_OPEN_STRING      0x20    /* the name is the content */
#define ZB_OPEN_RAW         0x40    /* no gzip decoding spliced onto streams */
#define ZB_OPEN_ZLIB        0x100   /* gzip files through zlib in-process */
#define ZB_OPEN_STATISTICS  0x200   /* start the statistics thread */
#define ZB_OPEN_COMMAND     0x400   /* a name "|command" runs the command */
#define ZB_OPEN_DATANAME    0x800   /* a name from data: a plain regular file */
ZB_EXPORT zkit_fileinfo *ZBopenFile(const char *name, const char *mode, FILE *fp, int options,
                                    ErrorFuncP ef);
ZB_EXPORT int ZBsetFileFormat(zkit_fileinfo *fi, FileFormat fmt, ErrorFuncP ef);
ZB_EXPORT int ZBsetNamedFileFormat(zkit_fileinfo *fi, const char *name, ErrorFuncP ef);
ZB_EXPORT int ZBupdateFileXDR(zkit_fileinfo *fi);
ZB_EXPORT FILE *ZBspliceDecompressor(zkit_fileinfo *fi);
ZB_EXPORT FILE *ZBopenDataFile(const char *name, const char *mode);
ZB_EXPORT FILE *ZBattachDiskFile(zkit_fileinfo *fi);
/* 1; 0 for NULL, and for a stream written over FTP whose server did not
 * confirm the stored file (numbered error 160 or 161).  withhook runs the
 * format's close hook first. */
ZB_EXPORT int ZBcloseFile(zkit_fileinfo *fi, int withhook);
/* Records from memory, file sets over directories and scratch files. */
ZB_EXPORT zkit_fileinfo *ZBopenMemoryString(const char *data, size_t len, int options,
                                            const char *mode, FileFormat fmt, ErrorFuncP ef);
ZB_EXPORT zkit_fileinfo *ZBopenDirectory(zkit_fileinfo *master, const char *path, int options,
                                         ErrorFuncP ef);
ZB_EXPORT zkit_fileinfo *ZBscratchFile(int options, ErrorFuncP ef);
/* The background statistics thread that fills the register; 1 when started. */
ZB_EXPORT int ZBstartFileStatisticsThread(zkit_fileinfo *fi, ErrorFuncP ef);
/* A mail or HTTP header before the data: 1 when the input is ready. */
ZB_EXPORT int ZBskipMailHeader(zkit_fileinfo *fi, ErrorFuncP ef);
/* Mail data of a record: cleared (no pending byte), freed (encoding and
 * pending bytes stay), copied (texts and property codes). */
ZB_EXPORT MailData *ZBinitMailData(MailData *md);
ZB_EXPORT void ZBfreeMailData(MailData *md);
ZB_EXPORT int ZBcopyMailData(MailData *dst, const MailData *src);

/* ---- switching, duplicating, file sets (zkit_fmem, zkit_fset) --------------
 * ZBtoggleFile switches a writable file to reading or a readable one to
 * writing (1), 0 when it cannot.  ZBdupFile opens a second, independent
 * reader of the same file at the same record (error 70 for output files and
 * pipes).  A file set reads several files as one record stream through its
 * master record; members are owned by the set.
 */
ZB_EXPORT int ZBtoggleFile(zkit_fileinfo *fi, ErrorFuncP ef);
ZB_EXPORT zkit_fileinfo *ZBdupFile(zkit_fileinfo *fi, int options, ErrorFuncP ef);
ZB_EXPORT zkit_molfile *ZBdupMolfile(zkit_molfile *mf, ContextP ctx, ErrorFuncP ef);

typedef struct zkit_fileset {
    int nfiles;                 /* members in use */
    int nfilesalloc;            /* capacity */
    struct zkit_fileinfo *fimaster;
    int curslot;                /* index of the current member */
    struct zkit_fileinfo **fi;  /* members; a slot may be NULL (name only) */
} zkit_fileset;
typedef zkit_fileset *FileSetP;
ZB_EXPORT FileSetP ZBnewFileSet(int capacity, ErrorFuncP ef);
ZB_EXPORT int ZBdeleteFileSet(FileSetP set, int closemembers, ContextP memctx);
ZB_EXPORT int ZBappendFileSet(FileSetP set, const char *name, int open, ErrorFuncP ef);
ZB_EXPORT int ZBremoveFromFileSet(zkit_fileinfo *fi);
ZB_EXPORT zkit_fileinfo *ZBnextReadableFileFromSet(zkit_fileinfo *fi, ErrorFuncP ef);
ZB_EXPORT zkit_fileinfo *ZBgetRealFileInfoP(zkit_fileinfo *fi);

/* ---- counting, rewinding, deleting (zkit_fcount) -----------------------------
 * ZBcountFileRecords: limit < 0 no limit, 0 the records before the current
 * one, > 0 stop skipping at limit records.  The statistics thread fills the
 * register of a file in the background from a duplicate of it.
 * ZBdeleteFileRecords rewrites the file without the listed records (1-based,
 * sorted in place): the number of distinct numbers, or -1.
 */
ZB_EXPORT long ZBcountFileRecords(zkit_fileinfo *fi, long limit, ErrorFuncP ef);
ZB_EXPORT long ZBgetKnownFileRecordCount(zkit_fileinfo *fi);
ZB_EXPORT int ZBwaitFileStatisticsThread(zkit_fileinfo *fi);
ZB_EXPORT int ZBstopFileStatisticsThread(zkit_fileinfo *fi);
ZB_EXPORT void *ZBrunStatisticsThread(void *copy);
ZB_EXPORT int ZBtransferFilePositionData(zkit_fileinfo *copy, unsigned long from);
ZB_EXPORT int ZBrewindFile(zkit_fileinfo *fi, int resetindex, ErrorFuncP ef);
ZB_EXPORT long ZBdeleteFileRecords(zkit_fileinfo *fi, unsigned long n, unsigned long *recnos,
                                   int ignored, ErrorFuncP ef);

/* ---- in-memory record edits (zkit_fvirtual) ----------------------------------
 * Replaced, inserted and appended records are kept in the register as bytes
 * of the file's format until ZBvirtualFileRewrite writes the file anew.
 */
ZB_EXPORT int ZBsmartWriteRecord(zkit_fileinfo *fi, void *obj, ErrorFuncP ef, int ignored);
ZB_EXPORT char *ZBgetStringRecord(zkit_fileinfo *fi, void *obj, ErrorFuncP ef, unsigned *len);
ZB_EXPORT int ZBvirtualFileRecordReplace(zkit_fileinfo *fi, int n, void **objs, ErrorFuncP ef);
ZB_EXPORT int ZBvirtualFileRecordInsert(zkit_fileinfo *fi, int n, void **objs, ErrorFuncP ef);
ZB_EXPORT int ZBvirtualFileRecordAppend(zkit_fileinfo *fi, int n, void **objs, ErrorFuncP ef);
ZB_EXPORT int ZBvirtualFileRecordDelete(zkit_fileinfo *fi, int n, unsigned long *recnos,
                                        ErrorFuncP ef);
ZB_EXPORT int ZBprepareVFileRead(FilePosition *entry, ErrorFuncP ef);
ZB_EXPORT long ZBvirtualFileRewrite(zkit_fileinfo *fi, const char *name, ErrorFuncP ef);
ZB_EXPORT int ZBprepareAIO(zkit_fileinfo *fi);
ZB_EXPORT int ZBfinalizeAIO(zkit_fileinfo *fi);
ZB_EXPORT int ZBshutdownAIO(void);
ZB_EXPORT int ZBsyncAIO(zkit_fileinfo *fi);
ZB_EXPORT int ZBappendAIO(zkit_fileinfo *fi, const void *data, size_t len);

/* ---- columns, sorting, RTF tokens (zkit_fcolumns) ----------------------------
 * ZBgetFileColumn cuts the first field out of line in place; *next gets the
 * rest or NULL.  ZBsortFile writes the records of fi from its current one
 * on to out in key order: the number of records read, or -1.
 */
ZB_EXPORT int ZBcountFileColumns(const char *line, const char *separators, int quote, int escape,
                                 int collapse);
ZB_EXPORT char *ZBgetFileColumn(char *line, const char *separators, int quote, int escape,
                                int collapse, char **next);
typedef struct FileSortKey {
    PropDefinitionP property;   /* kind 1: the property sorted on */
    int32_t option1, option2;   /* passed to the table column */
    int32_t kind;               /* 1 property, 2 record number, 3 random */
    PropValue value;            /* passed to the table sort */
    int32_t mode;               /* sort mode */
} FileSortKey;
ZB_EXPORT long ZBsortFile(zkit_fileinfo *fi, int nkeys, FileSortKey *keys, FILE *out,
                          ErrorFuncP ef);
ZB_EXPORT char *ZBgetRTFToken(zkit_fileinfo *fi, int ignored, int *iscontrol, int *len);

/* ---- record register, index files, memory mapping (zkit_fregister) ---------
 * Entry k-1 of the register is where record k starts.  A sidecar index
 * "<stem>.idx" beside a data file (stem: its last path component before the
 * first ".") preloads the register when it is not older than the file.
 * Files between globcontrol.minmmapsize and maxmmapsize bytes are mapped.
 */
ZB_EXPORT void ZBinitFilePosition(zkit_fileinfo *fi, unsigned long i);
ZB_EXPORT void ZBinitVFilePosition(zkit_fileinfo *fi, unsigned long i);
ZB_EXPORT int ZBclearVFilePosition(zkit_fileinfo *fi, unsigned long i);
ZB_EXPORT void ZBfreeFilePositions(zkit_fileinfo *fi);
ZB_EXPORT int ZBgrowFileRegister(zkit_fileinfo *fi, unsigned long count, ErrorFuncP ef);
ZB_EXPORT int ZBregisterFile(zkit_fileinfo *fi, ErrorFuncP ef);
ZB_EXPORT FileIndex *ZBreadIndexInfo(const char *firstline, FILE *fp, ErrorFuncP ef,
                                     const char *indexname);
ZB_EXPORT FileIndex *ZBfreeIndexInfo(FileIndex *index);
ZB_EXPORT int ZBmapFile(zkit_fileinfo *fi, int64_t length);
ZB_EXPORT int ZBunmapFile(zkit_fileinfo *fi, int restore);

/* ---- format detection (zkit_fdetect) ----------------------------------------
 * Check hooks read the input only through ZBgetFileCheckBytes and
 * ZBgetFileCheckLine; what they read is given back to the format's reader
 * (a seekable stream is repositioned, any other keeps it read ahead).
 */
ZB_EXPORT int ZBdetermineFileFormat(zkit_fileinfo *fi, ErrorFuncP ef);
ZB_EXPORT FileFormat ZBgetFileFormatFromSuffix(const char *name, int *subtype);
ZB_EXPORT FileFormat ZBdecodeFileSuffix(const char *name, int *subtype, int *compressed);
ZB_EXPORT FileFormat ZBcheckMagicFilename(const char *name, uint32_t *flags);
ZB_EXPORT char *ZBgetFileCheckBytes(int *count, int n, zkit_fileinfo *fi);
ZB_EXPORT char *ZBgetFileCheckLine(int *len, zkit_fileinfo *fi);
ZB_EXPORT void ZBflushReadAheadBuffer(zkit_fileinfo *fi);
ZB_EXPORT void ZBdumpRABuffer(zkit_fileinfo *fi);

/* ---- file tests, temporary files and file lists (zkit_futil) --------------
 * Content tests answer 1 (yes), 0 (no) or -1 (the file could not be
 * examined); they read a caller's path with O_NOFOLLOW and never write.
 * A leading "file://" of a path is removed.
 */
ZB_EXPORT char *ZBdirname(char *path);
ZB_EXPORT int ZBaccess(const char *path, int mode);
ZB_EXPORT int ZBgetSubdirectories(const char *dir, char ***list);
ZB_EXPORT int ZBisDirectory(const char *path);
ZB_EXPORT int ZBcompareFilename(const char *a, const char *b);
/* The suffixes end with NULL. */
ZB_EXPORT int ZBfileNameHasSuffix(const char *name, ...);
ZB_EXPORT const char *ZBreplaceFileList(char **list, const char *newlist);
ZB_EXPORT int ZBcountReadableFileListEntries(const char *list);
typedef int (*ZBFileListCallback)(const char *entry, char *buf, void *arg, void *data);
ZB_EXPORT char *ZBexpandFileList(const char *list, ZBFileListCallback callback, void *arg,
                                 void *data);
/* Deletes entries of dir (NULL: the temporary directory) by name prefix;
 * links are deleted themselves, never followed; "." is refused unless it
 * lies inside the temporary directory. */
ZB_EXPORT int ZBcleanDirectory(const char *dir, const char *fileprefix, const char *dirprefix,
                               int recurse, int removedirs);
ZB_EXPORT int ZBcheckFileHeader(const char *path, int64_t offset, const void *magic1, int len1,
                                const void *magic2, int len2);
ZB_EXPORT int ZBfileIsBinary(const char *path);
ZB_EXPORT time_t ZBgetFileTimeStamp(const char *path);
ZB_EXPORT int ZBfileIsNewer(const char *path, time_t time, int *stamp);
ZB_EXPORT int ZBfileIsOlder(const char *path, time_t time, int *stamp);
ZB_EXPORT int ZBfileIsUCS2Encoded(const char *path);
ZB_EXPORT int ZBfileIsGzipCompressed(const char *path);
ZB_EXPORT int ZBfileIsBzip2Compressed(const char *path);
ZB_EXPORT int ZBfileIsZip(const char *path);
ZB_EXPORT int ZBfileIsShellscript(const char *path);
ZB_EXPORT int ZBfileIsPostScript(const char *path);
ZB_EXPORT int ZBfileIsHTML(const char *path);
ZB_EXPORT int ZBfileIsPNG(const char *path);
ZB_EXPORT int ZBfileIsGIF(const char *path);
ZB_EXPORT int ZBfileIsRepository(const char *path);
ZB_EXPORT int ZBfileIsJPEG(const char *path);
ZB_EXPORT int ZBfileIsStation(const char *path);
ZB_EXPORT int ZBfileIsFactory(const char *path);
/* Copying and backups.  NULL streams of ZBcopyFile are standard input and
 * output.  Backups and clones are created exclusively (an overwritten
 * backup is written beside it and renamed into place).  ZBdumpBytes to a
 * named pipe that has no reader within about 2 seconds, or whose reader
 * goes away, fails (0) without SIGPIPE reaching the process. */
ZB_EXPORT int ZBcopyFile(FILE *in, FILE *out, int addnewline, int *lines);
ZB_EXPORT char *ZBcloneFile(const char *path, int beside, const char *prefix, int ignored);
ZB_EXPORT int ZBmakeFileBackup(const char *path, const char *suffix, int overwrite);
ZB_EXPORT int ZBdumpBytes(const char *path, const void *data, size_t len);
/* The accessed value of object raw: a blob's bytes, or the whole content
 * of an open file value (its position kept); 0 for other types. */
ZB_EXPORT int ZBrawPropertyFileOutput(FILE *out, PropAccessP pa, struct zkit_chemobj *object,
                                      ...);
/* A child program on one socket: run by fork and exec with argv (never a
 * shell), PATH searched only with usepath; its standard input and output
 * are the socket, its standard error is closed. */
ZB_EXPORT int ZBopenBidirectionalPipe(const char *program, char *const argv[], int usepath,
                                      int *readfd, int *writefd, pid_t *pid);
ZB_EXPORT int ZBcloseBidirectionalPipe(int readfd, int writefd, pid_t pid, int *status);
ZB_EXPORT int ZBprintChars(FILE *fp, int n, int c);
ZB_EXPORT int ZBprintSpace(FILE *fp, int n);
ZB_EXPORT int ZBprintTabs(FILE *fp, int n);
ZB_EXPORT int ZBfputc(int c, FILE *fp);
ZB_EXPORT int ZBfputs(const char *s, FILE *fp);
ZB_EXPORT int ZBfprintf(FILE *fp, const char *fmt, ...) ZB_PRINTF(2, 3);
ZB_EXPORT int ZBsetFileMode(FILE *fp, int mode);
ZB_EXPORT int ZBsetFileHydrogenProcessing(zkit_fileinfo *fi, FileHydrogenAdditionMode mode);
ZB_EXPORT int ZBsetFileOutputField(zkit_fileinfo *fi, const char *name, int add);

/* ---- value text conversion and output (zkit_propout) -----------------------
 * Property values to and from text through the operations of their value
 * type, the output functions format writers use on an open file, and the
 * output marks that decide which properties a writer or a remote transfer
 * includes.  All return 1 or 0 unless said otherwise; a value type without
 * the operation needed reports error 75.
 *
 * ZBdecodePropString: text to a value of the definition's type; index < 0
 * is the whole value, else a vector or compound element; owner (an object
 * or NULL) is the object whose pool receives allocations; with out NULL the
 * text is only checked.  Empty or blank text for a type other than strings
 * and dataset data gives the default value.
 *
 * ZBpropValueToString: the value(s) of the slot of pac on object into buf
 * (flags 0x800 first value only, 0x1000 second only, 0x2000 "undefined"
 * outside the property's scope; separator, when not 0, appended once);
 * *outlen gets the characters written.  ZBpropValueToFp and
 * ZBpropValueToFile write the value's file form and the terminator; they
 * return the characters written, or -1.  On a target without stream the
 * text form is appended whole to the target's output string.
 *
 * Output functions (each resets a negative line counter to 0): flags 0x1 a
 * blank for empty output, 0x2 drop trailing white space, 0x4 skip leading
 * white space, 0x8 escape for RTF.
 */
ZB_EXPORT int ZBdecodePropString(const char *text, PropDefinitionP def, int64_t index,
                                 void *owner, ErrorFuncP ef, PropValueP out);
/* A database field text into a value (index unused; ctx: pool of the value). */
ZB_EXPORT int ZBdecodeSqlString(const char *text, PropDefinitionP def, int64_t index,
                                ContextP ctx, ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBpropValueToString(char *buf, size_t buflen, PropAccessP pac,
                                  struct zkit_chemobj *object, int separator, uint32_t flags,
                                  intptr_t a, int64_t b, int64_t c, size_t *outlen);
ZB_EXPORT int ZBpropValueToFp(FILE *fp, PropAccessP pac, struct zkit_chemobj *object,
                              const char *terminator, uint32_t flags, intptr_t a,
                              long *linecount, int b, int64_t c, int d, const char *data,
                              zkit_fileinfo *target);
ZB_EXPORT int ZBpropValueToFile(zkit_fileinfo *target, PropAccessP pac,
                                struct zkit_chemobj *object, const char *terminator,
                                uint32_t flags, intptr_t a, long *linecount, int b, int64_t c,
                                int d, const char *data);
ZB_EXPORT int ZBoutputString(zkit_fileinfo *target, int flags, const char *text);
ZB_EXPORT int ZBoutputInt(zkit_fileinfo *target, int flags, long value);
ZB_EXPORT int ZBoutputChars(zkit_fileinfo *target, int ch, int n);
ZB_EXPORT int ZBoutputBytes(zkit_fileinfo *target, const void *data, ssize_t len);
ZB_EXPORT int ZBoutputMultiLine(zkit_fileinfo *target, int flags, const char *fmt, ...)
    ZB_PRINTF(3, 4);
ZB_EXPORT int ZBoutputMulti(zkit_fileinfo *target, int flags, const char *fmt, ...)
    ZB_PRINTF(3, 4);

/* Numbers the objects of a list 0, 1, 2 ... in scratch.l (an ensemble list:
 * its one object gets 0); 0 for a NULL list. */
ZB_EXPORT int ZBsetScratchIndex(struct zkit_control *list);
/* The character drawing a bond, from its B_TYPE and B_ORDER values. */
ZB_EXPORT char ZBgraphicalBondSymbol(void *bond, PropAccessP typepac, PropAccessP orderpac);
/* 1 for an element-count query such as "C2H6O", "!N" or "Cl2-4". */
ZB_EXPORT int ZBcheckQueryFormula(const char *text);

/* Output marks.  Name lists are split at white space, ",", ":" and ";". */
ZB_EXPORT int ZBsetCtlOutputStatus(struct zkit_control *list, int level, int withcompound,
                                   int withkeys, char **includes, char **includes2,
                                   char **excludes);
ZB_EXPORT int ZBsetPropOutputStatus(void *object, int level, int withcompound, int allclasses,
                                    int withkeys, int recurse, const char *include,
                                    const char *exclude, const char *include2);
/* Remote transfer marks (rpcwrite: 0 none, 1 write, 2 never); counts are of
 * marked slots whose value is valid.  xdrs is an XDR stream. */
ZB_EXPORT int ZBsetChemobjListRPCStatus(struct zkit_control *list, int value, int skipvalue,
                                        int exportonly);
ZB_EXPORT int ZBclearRPCWriteFlags(struct zkit_ens *ens);
ZB_EXPORT int ZBmarkAllPropsRpcWrite(struct zkit_ens *ens);
ZB_EXPORT int ZBwriteCtlRpcPropdata(void *xdrs, struct zkit_control *list, int withdefs,
                                    int withflags);
ZB_EXPORT int ZBwriteEnsRpcPropdata(void *xdrs, struct zkit_ens *ens, int withdefs,
                                    int withflags);

/* Reaction roles in native binary status words: the bit of a role (1
 * reagent ... 8 agent; 0 for any other value), and the role of the first
 * role bit a status word carries, tested in the order reagent, product,
 * intermediate, byproduct, solvent, catalyst, impurity, agent (0: none). */
ZB_EXPORT int ZBgetFlagFromReactionStatus(int role);
ZB_EXPORT int ZBgetReactionStatusFromFlag(int word);

/* An ensemble's structure blob: its image compressed by method and encoded
 * by encoding (the compressed-byte container), allocated from pool; the
 * name lists plist and nlist (texts) choose the slots that go along. */
ZB_EXPORT char *ZBcreateEnsBlob(struct zkit_ens *ens, size_t *len, void *plist, void *nlist,
                                int encoding, int method, ContextP pool, ErrorFuncP ef);
/* Ensembles from structure blobs: from image bytes compressed by method
 * (into ens, reset unless keep is set, or a new ensemble; version > 0
 * replaces the image's version), and from text (encoding -1 detects hex or
 * base64; images shorter than the smallest ensemble image are refused). */
ZB_EXPORT struct zkit_ens *ZBdecodeEnsBinBlob(struct zkit_ens *ens, const void *bytes,
                                              size_t length, int onlybasic, int keep, int method,
                                              int withhandle, int version, ContextP pool,
                                              ErrorFuncP ef);
ZB_EXPORT struct zkit_ens *ZBdecodeEnsBlob(struct zkit_ens *ens, const char *text, int encoding,
                                           int method, int withhandle, int version,
                                           ContextP pool);

/* Reaction and dataset blobs: the reaction with (withens) or without its
 * member ensembles, the dataset with (withmembers) or without its members
 * (ensembles, reactions and nested datasets; tables when they have a
 * codec).  The readers fill the given object (a reaction is reset unless
 * keep is set; ens, when given, takes the reaction's first member) or a new
 * one; onlybasic reads only the first property section; NULL on failure
 * (error 456 for a dataset image without its closing data block).  The
 * text readers detect the encoding as for ensembles (-1) and refuse images
 * shorter than the smallest one of the kind. */
ZB_EXPORT char *ZBcreateReactionBlob(struct zkit_reaction *x, size_t *len, void *plist,
                                     void *nlist, int encoding, int method, ContextP pool,
                                     int withens, ErrorFuncP ef);
ZB_EXPORT char *ZBcreateDatasetBlob(struct zkit_dataset *d, size_t *len, void *plist, void *nlist,
                                    int encoding, int method, ContextP pool, int withmembers,
                                    ErrorFuncP ef);
ZB_EXPORT struct zkit_reaction *ZBdecodeReactionBinBlob(struct zkit_reaction *x,
                                                        struct zkit_ens *ens, const void *bytes,
                                                        size_t length, int onlybasic, int keep,
                                                        int method, int withhandle, ContextP pool,
                                                        ErrorFuncP ef);
ZB_EXPORT struct zkit_dataset *ZBdecodeDatasetBinBlob(struct zkit_dataset *d, const void *bytes,
                                                      size_t length, int method, int withhandle,
                                                      ContextP pool, ErrorFuncP ef);
ZB_EXPORT struct zkit_reaction *ZBdecodeReactionBlob(struct zkit_reaction *x, const char *text,
                                                     int encoding, int method, int withhandle,
                                                     ContextP pool);
ZB_EXPORT struct zkit_dataset *ZBdecodeDatasetBlob(struct zkit_dataset *d, const char *text,
                                                   int encoding, int method, int withhandle,
                                                   ContextP pool);

/* ---- records: reading, writing, moving and closing (zkit_frecord) ----------
 * ZBnextRecord reads the next record into *ens (the caller's ensemble,
 * reused, or NULL for a new one) through the bound module's read hook and
 * post-processes it as the read flags ask; 1 when a record was read and
 * accepted, 0 at end of input or on failure (status.error then set and the
 * file left at the next record).  list receives a new ensemble; reaction
 * takes the ensembles in reaction read scope.  ZBfileEOFCheck gives the
 * record to read from, or NULL at end of input (with mark: status.eof set).
 *
 * ZBwriteRecord writes object (an ensemble, reaction or dataset) as one
 * record, after preparing a copy as haddmode and the write hint ask (the
 * caller's object keeps its atoms); 1, or 0 on failure.  ZBskipFile skips one record, copying it
 * to copyfile when given.
 *
 * ZBpositionFile places the file at the start of record recno (from 1):
 * backwards through the register, forwards by skipping.  A writable file
 * is cut at the target record: everything from recno on is gone, unless
 * the record carries state bit FI_NOTRUNCATE (0x10000), which keeps the
 * whole file and only moves the write position.
 *
 * ZBtruncateFile makes the file end after record recno.  ZBcloseFile ends
 * the record and everything it holds (decompressor child, mapping, lock,
 * scratch file); standard streams and streams held by the caller stay
 * open.  withhook runs the module's close hook first.  A stream written
 * over FTP is closed only after the server's reply to the transfer: a
 * refusal or a missing reply makes the close fail with its numbered error.
 */
ZB_EXPORT int ZBnextRecord(zkit_fileinfo *fi, struct zkit_control *list,
                           struct zkit_reaction *reaction, ErrorFuncP ef, struct zkit_ens **ens);
ZB_EXPORT zkit_fileinfo *ZBfileEOFCheck(zkit_fileinfo *fi, int mark, ErrorFuncP ef, int *switched);
ZB_EXPORT int ZBwriteRecord(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBskipFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyfile);
ZB_EXPORT int ZBpositionFile(zkit_fileinfo *fi, unsigned long recno, ErrorFuncP ef);
ZB_EXPORT int ZBrestoreFileStatus(zkit_fileinfo *fi, FileStatus status);
ZB_EXPORT int ZBrestoreMmapPointer(zkit_fileinfo *fi);
ZB_EXPORT int ZBtruncateFile(zkit_fileinfo *fi, unsigned long recno, ErrorFuncP ef);
ZB_EXPORT int ZBflushFile(zkit_fileinfo *fi);
/* Property name lists (split at white space, ",", ":" and ";"). */
ZB_EXPORT int ZBcomputePropertiesInList(const char *list, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBlockPropertiesInList(const char *list, void *object, int lock, uint32_t mask,
                                     ErrorFuncP ef);
ZB_EXPORT int ZBgetFileCoordinates(WriteHint *hint, FileSubType subtype, void *object,
                                   int preference, int compute, ErrorFuncP ef, PropAccessP pac);

/* Structures from files named in text: the decoder flags set the reader
 * (ZBconfigureFileReader), and the first record of the file is read into
 * target (an ensemble, a reaction or a dataset, NULL for a new ensemble). */
ZB_EXPORT void ZBconfigureFileReader(zkit_fileinfo *fi, int flags);
ZB_EXPORT void *ZBreadSingleFileRecord(void *target, int flags, int scope, const char *filename,
                                       ErrorFuncP ef);
/* The same from a text in memory (base64 text decoded first), its format
 * that of module (NULL: found by content); rejectsmiles refuses SMILES
 * text; E_FILE is dropped from the record read. */
struct FileExtension;
ZB_EXPORT void *ZBreadSingleStringRecord(void *target, int flags, int rejectsmiles, int scope,
                                         const struct FileExtension *module, const char *data,
                                         size_t length, ErrorFuncP ef);
ZB_EXPORT void *ZBreadSingleBase64StringRecord(void *target, int flags, int rejectsmiles,
                                               int scope, const struct FileExtension *module,
                                               const char *data, size_t length, ErrorFuncP ef);

/* ---- index files and record output (zkit_findex) ---------------------------
 * An index file selects records of a data file: a first line "N name",
 * then one record number a line.  Opening one opens the data file in its
 * place; a data file that is itself an index file (one naming itself, or
 * index files naming each other, included) fails the open with error 12.
 * ZBwriteFileLine writes a line with the file's end-of-line text (every CR
 * LF, CR and LF of the line becomes it);
 * a record without stream appends to its memory output, which holds at
 * most 16,777,215 bytes (error 1 beyond, the output unchanged).
 */
ZB_EXPORT int ZBwriteIndexFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBcheckIndexFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBwriteFileLine(const char *line, zkit_fileinfo *fi, int flush, ErrorFuncP ef);
ZB_EXPORT int ZBwriteFileWord(const char *word, zkit_fileinfo *fi, int endline, int ignored,
                              ErrorFuncP ef);
ZB_EXPORT int ZBgenericSingleRecordFileFormatCopy(zkit_fileinfo *fi, ErrorFuncP ef, int report,
                                                  zkit_fileinfo *out);
ZB_EXPORT int ZBgenericBinarySingleRecordFileFormatCopy(zkit_fileinfo *fi, ErrorFuncP ef,
                                                        int report, zkit_fileinfo *out);
ZB_EXPORT int ZBcheckFileCapability(zkit_fileinfo *fi, unsigned int mask1, unsigned int mask2);
ZB_EXPORT char *ZBgetDirectRecordImage(zkit_fileinfo *fi, int *len);

/* ---- hit lists and mailboxes (zkit_hitfile) ---------------------------------
 * A hit list holds one locator a line ("file:<name> <record>", a URL with an
 * optional record number, or "postgres://host:port/db/table/oid 1"); lines
 * that are empty or start with "#" are comments.  Reading reads the record
 * a locator points to (opened as a name from data); writing writes the
 * locator of a structure's E_DBASE, E_URL or E_FILE value (0: none valid),
 * after a header line once per output file.  A locator may name another
 * hit list; one nested deeper than 8 lists fails its read with error 175.  The mailbox hooks do nothing. */
ZB_EXPORT int ZBcheckHitFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipHitFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBreadHitFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBwriteHitFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBcheckMailbox(zkit_fileinfo *fi);
ZB_EXPORT int ZBskipMailbox(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy);
ZB_EXPORT int ZBreadMailbox(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBwriteMailbox(zkit_fileinfo *fi, void *object, ErrorFuncP ef);

/* ---- SMILES files (zkit_smiles_file) ---------------------------------------
 * One structure a line: the SMILES (or reaction SMILES), then an optional
 * name and "<name>value" pairs; "#F" and "#E" lines set properties of the
 * file object and of the next record, limited to plain values of the
 * object's own class; "--" ends the data.
 */
ZB_EXPORT int ZBcheckSmilesFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBinitSmilesFile(zkit_fileinfo *fi, ErrorFuncP ef);
ZB_EXPORT int ZBskipSmilesFile(zkit_fileinfo *fi, ErrorFuncP ef, int report,
                               zkit_fileinfo *copyfile);
ZB_EXPORT int ZBreadSmilesFile(zkit_fileinfo *fi, struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBwriteSmilesFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef);
ZB_EXPORT int ZBwriteSmilesFileEx(zkit_fileinfo *fi, void *object, int smarts, int usehcount,
                                  ErrorFuncP ef);
ZB_EXPORT int ZBaddSmilesFileProperty(const char *line, zkit_fileinfo *fi, struct zkit_ens *ens,
                                      ErrorFuncP ef);

ZB_END_DECLS

#endif /* ZKIT_FILE_H */
