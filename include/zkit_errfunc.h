/*
 * Errors and trace.
 *
 * Toolkit functions report failures by number: ZBerror formats the numbered
 * message into the calling thread's error record, hands it to the caller's
 * error function record (ErrorFuncP) and returns 0, so a failing function
 * can end with `return ZBerror(ef, code, ...)`.  The caller reads the last
 * error of its own thread afterwards with ZBgetLastError; raising and reading
 * errors takes no lock, because every thread writes only its own record.
 *
 * Message texts carry no final period: the standard error function prints
 * "%d %s.\n", the trace adds ".\n" (or only "\n" after punctuation).
 */
#ifndef ZKIT_ERRFUNC_H
#define ZKIT_ERRFUNC_H

#include "zkit_api.h"
#include <stdint.h>
#include <stdio.h>
#include <time.h>

ZB_BEGIN_DECLS

typedef struct zkit_errfunc zkit_errfunc;
typedef zkit_errfunc *ErrorFuncP;
typedef struct zkit_pgminfo PgmInfo; /* application record, see zkit_core.h */
typedef PgmInfo *PgmInfoP;

/* Size of the message buffers of an error record; longer messages are cut
 * to ZB_ERRTEXTLEN - 1 characters. */
#define ZB_ERRTEXTLEN 4096

/* ---- error table ---------------------------------------------------------
 * One row per numbered error, in ascending code order, ended by a row with
 * code 0.  The last real row (502, "Unrecognized error code") answers every
 * code that is not in the table. */
typedef struct zkit_errortable {
    int code;        /* the error number */
    const char *txt; /* printf format of the message */
    int cnt;         /* how often the error was raised (atomic increments) */
} ErrorTable;
typedef ErrorTable *ErrorTableP;

ZB_EXPORT extern ErrorTable errortable[];

/* The row of `code`, or the row of 502 for an unknown code. */
ZB_EXPORT ErrorTableP ZBfindError(int code);

/* ---- error records ---------------------------------------------------------
 * The last error of one thread (each thread slot holds one) or any record
 * passed around.  Both texts are ZB_ERRTEXTLEN-byte buffers allocated on
 * first use; a reset empties them but keeps them. */
typedef struct zkit_errorinfo {
    ErrorFuncP errfunc; /* not used by the error functions themselves */
    time_t time;        /* when the error was raised */
    ErrorTableP etable; /* the table row; NULL for free-text errors */
    int code;           /* error number; -1 custom error; 0 after a reset */
    char *fulltxtptr;   /* the formatted message */
    char *tcltxtptr;    /* text for the script layer, emptied per new error */
} ErrorInfo;
typedef ErrorInfo *ErrorInfoP;

/* ---- error function records ------------------------------------------------
 * What a failing call reports to.  `func` is called with the record itself
 * after `errorinfo` and `pgminfo` have been set for this error. */
struct zkit_errfunc {
    int (*func)(ErrorFuncP ef); /* the error function */
    FILE *fp;                   /* where the function writes */
    int httpmode;               /* 0 none, 1 content headers, 2 status line too */
    ErrorInfoP errorinfo;       /* the record that was just filled */
    PgmInfoP pgminfo;           /* the application information */
};

/* A zero-filled heap record writing to `fp` with ZBstandardErrorFunction;
 * NULL when memory is short. */
ZB_EXPORT ErrorFuncP ZBfileErrorFunction(FILE *fp);
/* ZBfileErrorFunction(stderr). */
ZB_EXPORT ErrorFuncP ZBdefaultErrorFunction(void);
/* A record writing SOAP fault documents to `fp` (httpmode as above). */
ZB_EXPORT ErrorFuncP ZBgetSoapErrorFunction(FILE *fp, int httpmode);
/* Frees a record made by the functions above; NULL is allowed. */
ZB_EXPORT void ZBfreeErrorFunction(ErrorFuncP ef);
/* Writes "%d %s.\n" (row code and message) or "%s.\n" (free-text error) to
 * the record's stream and flushes it; returns 0. */
ZB_EXPORT int ZBstandardErrorFunction(ErrorFuncP ef);
/* Writes a SOAP 1.1 fault document to the record's stream, closes the
 * stream and clears `fp`; a record without a stream writes nothing.  The
 * fault string and factor are escaped for XML.  Returns 0. */
ZB_EXPORT int ZBsoapErrorFunction(ErrorFuncP ef);

/* ---- raising errors ----------------------------------------------------------
 * All return 0, typed as the caller's failure result.  A NULL `ef` (or one
 * without `func`) stores the error and calls no function. */

/* The numbered error into the calling thread's slot; a thread without a slot
 * is given one, and a thread that cannot have one (all taken) keeps the error
 * in a record of its own that ZBgetLastError reads. */
ZB_EXPORT int ZBerror(ErrorFuncP ef, int code, ...);
/* The same into `info` (its `time` is left unchanged). */
ZB_EXPORT int ZBstoreError(ErrorInfoP info, ErrorFuncP ef, int code, ...);
/* A free-text error: `fmt` formatted, no table row, code -1. */
ZB_EXPORT int ZBcustomError(ErrorFuncP ef, const char *fmt, ...) ZB_PRINTF(2, 3);
/* A free-text error with the given code. */
ZB_EXPORT int ZBcustomCodeError(ErrorFuncP ef, int code, const char *fmt, ...)
    ZB_PRINTF(3, 4);

/* ---- reading and managing error records ----------------------------------------
 * A slot argument of -1 means the calling thread's slot (or, for a thread
 * without one, its own fallback record). */

/* The code of the calling thread's last error and its message in `*text`;
 * a non-zero `reset` resets the record after reading (the message then stays
 * readable through `*text` until the thread's next call of this function). */
ZB_EXPORT int ZBgetLastErrorPtr(int reset, const char **text);
/* The same code; the message is copied into `buf` (at most `len` bytes,
 * always terminated) when the code is non-zero, else `buf` gets "". */
ZB_EXPORT int ZBgetLastError(int reset, char *buf, size_t len);
/* Writes the calling thread's message and "\n" (or "no error\n") to
 * standard error; returns the code. */
ZB_EXPORT int ZBprintLastError(void);
/* 1 when the slot's message is not empty, or a numbered error is recorded
 * there without its text (short of memory for it). */
ZB_EXPORT int ZBhasErrorMessage(int slot);
/* Empties both texts, clears `etable` and `code`; the buffers stay. */
ZB_EXPORT void ZBresetError(int slot);
/* All six fields zero (frees nothing). */
ZB_EXPORT void ZBinitErrorInfo(ErrorInfoP info);
/* Frees the texts of every slot's record and zeroes the records, except
 * those of slots another thread owns (that thread's own until it gives the
 * slot back). */
ZB_EXPORT void ZBinitErrors(void);
/* Frees both texts, then frees `info` (non-zero `freerecord`) or zeroes it. */
ZB_EXPORT void ZBfreeErrorInfo(ErrorInfoP info, int freerecord);
/* A heap copy of the slot's record with its own text buffers; NULL when the
 * slot cannot be found or memory is short. */
ZB_EXPORT ErrorInfoP ZBdupErrorInfo(int slot);
/* Moves `info` into the slot (the slot's texts are freed, `info` is zeroed
 * and no longer owns its buffers); a NULL `info` resets the slot.  0 when the
 * slot cannot be found. */
ZB_EXPORT int ZBreplaceErrorInfo(int slot, ErrorInfoP info);
/* Copies the error of `fromslot` into `toslot` (time, row, code, texts).
 * 0 when a slot cannot be found. */
ZB_EXPORT int ZBtransferErrorData(int toslot, int fromslot);
/* Frees the two error texts and the scratch text of all slots (shutdown),
 * but for the error texts of the slots that other threads own: each
 * thread's own, which it reads and lends without a lock, freed when it
 * gives its slot back. */
ZB_EXPORT void ZBfreeErrorMessageBuffers(void);

/* ---- trace --------------------------------------------------------------------
 * A trace line goes to `tracefp` of globcontrol (standard error when unset)
 * when the 64-bit area set (areahi << 32 | arealo) meets `tracemask`:
 * "[%6s]@%ld: " with the area names and the seconds since start-up, then the
 * text, then ".\n" (only "\n" when `fmt` ends in punctuation).  Areas, one
 * bit each from bit 0: RPC PCALC INIT BINIO FILTER DBASE FILEIO STEREO
 * ARESOLV DELETE CONNECTIVITY SERVER RING RADICAL PATHS CHARGE SS TABLE 2D
 * SCAN TREE ZBASE RING2 SS3D HADD HASH TIME SMILES DEBUG DLOAD QUERY
 * REACTION (bit 31) THREADS (bit 32) HTTP PLOT PIPELINE SWAP (bit 36)
 * PYTHON. */
ZB_EXPORT void ZBtrace(uint32_t arealo, uint32_t areahi, const char *fmt, ...)
    ZB_PRINTF(3, 4);
/* A line of the property computation log: 1 when the current computation
 * logs (its definition has TRACE and proplogfp is set), else 0. */
ZB_EXPORT int ZBlogPropComputation(const char *fmt, ...) ZB_PRINTF(1, 2);

/* ---- HTTP status and system error texts ------------------------------------- */

/* The text of an HTTP status code, or "unknown HTTP protocol error". */
ZB_EXPORT const char *ZBhttpError(int code);
/* The system's text for `err`, copied into `buf` (at most `size` bytes) when
 * the system did not write it there; returns the system's pointer. */
ZB_EXPORT char *ZBgetErrnoMsg(int err, char *buf, size_t size);

ZB_END_DECLS

#endif /* ZKIT_ERRFUNC_H */
