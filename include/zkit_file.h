/*
 * Open structure files.
 *
 * Open structure files and file sets, reading and writing records.
 */
#ifndef ZKIT_FILE_H
#define ZKIT_FILE_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- open files ------------------------------------------------------------
 * The record of an open structure file, as far as the value writers need
 * it.  Output goes to the stream fp; without one it is appended to
 * stringout, an in-memory text allocated in the pool of the file's major
 * object mfp (stringoutlen characters in use, stringoutalloc bytes held).
 */
typedef struct zkit_fileinfo {
    FILE *fp;                       /* output stream; NULL: output to stringout */
    char *stringout;                /* in-memory output text, NUL-terminated */
    size_t stringoutlen;            /* characters in stringout */
    size_t stringoutalloc;          /* bytes allocated for stringout */
    struct zkit_majorobj *mfp;      /* major object whose pool holds stringout */
    struct {
        long lc;                    /* lines written; a negative count restarts at 0 */
    } status;
    struct {
        const char *lineterminator; /* written after lines; NULL means "\n" */
    } writehints;
} zkit_fileinfo;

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

ZB_END_DECLS

#endif /* ZKIT_FILE_H */
