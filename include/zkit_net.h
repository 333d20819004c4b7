/* Text codecs (base64, MDL64, uuencode), identifier tests and wire dates,
 * the MIME table, split URL records, host lookup, sockets and the network
 * line and word readers. */
#ifndef ZKIT_NET_H
#define ZKIT_NET_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <netinet/in.h>

#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_core.h"
#include "zkit_mol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- base64 and MDL64 ------------------------------------------------------
 * Variant 1: "+" "/" with "=" padding; 2: "-" "_" unpadded; 3: MDL64, "$"
 * for 62 and "^" for 63, unpadded; any other: "+" "/" unpadded.  The result
 * is the number of characters written (at most outsize); the text is
 * NUL-terminated when room is left. */
ZB_EXPORT int ZBencodeBase64(char *out, unsigned outsize, const unsigned char *data,
                             unsigned len, int variant);
/* MDL64 digits only ("$" 62, "^" 63); white space skipped; a negative
 * length decodes nothing.  A lone trailing digit gives no byte. */
ZB_EXPORT int ZBdecodeMDL64(unsigned char *out, size_t outsize, const char *text, long len);
/* 1 when the text holds only MDL64 digits, "=", blank, tab, LF and CR. */
ZB_EXPORT int ZBisMDL64(const char *text);

/* ---- uuencoded and embedded files -------------------------------------------
 * Header of an embedded file: "%s%s %lo %ld %lu\n" (indentation, keyword,
 * mode & 0777, text lines or -1 for uuencoded content, size). */
ZB_EXPORT int ZBuuencodeFP(FILE *in, FILE *out, int *lines);
ZB_EXPORT int ZBuuencodeFile(const char *keyword, const char *path, FILE *out, int indent,
                             int *lines);
/* The output's permission bits become (mode & 0777 & ~umask) | 0600. */
ZB_EXPORT int ZBuudecodeFile(FILE *in, FILE *out, unsigned long mode, long nlines,
                             int nonempty, int *lines);
ZB_EXPORT const char *ZBuudecodeString(const char *text, FILE *out, unsigned long mode,
                                       long nlines, int nonempty, int *lines);
ZB_EXPORT const char *ZBuudecodeData(const char *text, size_t len, FILE *out, int *lines);
ZB_EXPORT int ZBreadUUCharTriple(const char *group, FILE *out, int n);

/* ---- identifiers and dates ---------------------------------------------------- */
ZB_EXPORT char *ZBhttpDate(char *buffer, size_t size, time_t t);
ZB_EXPORT char *ZBsmtpDate(char *buffer, size_t size, time_t t);
ZB_EXPORT int ZBgetISO7074_11_2_CheckDigit(const char *text);
ZB_EXPORT int ZBlooksLikeORCID(const char *text);
ZB_EXPORT int ZBlooksLikeDataURI(const char *text, long length);
ZB_EXPORT int ZBlooksLikeDOI(const char *text);
ZB_EXPORT int ZBlooksLikeDomain(const char *text);
ZB_EXPORT int ZBlooksLikeEmail(const char *text);
ZB_EXPORT int ZBlooksLikeUUID(const char *text);

/* ---- MIME table --------------------------------------------------------------
 * Filled once from the files of MIMETYPES and MAILCAP; never reloaded. */
ZB_EXPORT int ZBfillMimeTable(void);
ZB_EXPORT const char *ZBgetMimeType(const char *extension);
ZB_EXPORT const char *ZBgetMimeExtension(const char *type);
ZB_EXPORT const char *ZBgetMimeAction(const char *type);

/* ---- split URLs ---------------------------------------------------------------- */
typedef struct wwwdata {
    ContextP context;     /* pool of the strings; NULL: the heap */
    char *url;
    char *host;
    char *dir;
    char *proto;
    char *file;
    char *hash;
    char *search;
    char *user;
    char *passwd;
    int32_t filespecified;
    int port;
    int timeout;
    struct in_addr addr;  /* 0: not yet resolved */
    unsigned long flags;  /* bit 0: every string is owned by the record */
    char *mimetype;
    time_t lastmodified;
    int64_t size;
} WWWData;

ZB_EXPORT void ZBinitWWWData(WWWData *www, ContextP context);
ZB_EXPORT void ZBdynamizeWWWData(WWWData *www);
ZB_EXPORT WWWData *ZBfreeWWWData(WWWData *www);
ZB_EXPORT int ZBcopyWWWData(WWWData *dst, const WWWData *src);
ZB_EXPORT int ZBsplitURL(WWWData *www, const char *url);
ZB_EXPORT int ZBmergeURL(const WWWData *base, WWWData *www);
ZB_EXPORT int ZBresolveAddr(WWWData *www);

/* ---- hosts and sockets ------------------------------------------------------ */
ZB_EXPORT int ZBgetHostIPAddr(const char *name, int allowloopback, struct in_addr *addr);
ZB_EXPORT int ZBcompareHosts(const char *a, const char *b);
ZB_EXPORT char *ZBfullDomainHostname(char *buffer, size_t size, const char *name);
ZB_EXPORT int ZBisLocalHost(const char *host, const char *user, const char *domain);
ZB_EXPORT int ZBcloseSocket(int *fdp, int linger);
/* 1 readable, 0 timeout, -1 wait error (error 153 on err for both); the
 * descriptor stays open. */
ZB_EXPORT int ZBwaitSocket(int fd, int timeout, ErrorFuncP err);
ZB_EXPORT int ZBopenListeningPort(int port, ErrorFuncP err);

/* ---- network line and word readers --------------------------------------------
 * Read one byte at a time (two in FTP reply mode) so that nothing past the
 * returned text is consumed; every read waits at most what is left of the
 * timeout (seconds).  gz is NULL or a gzip stream (gzFile) read instead of
 * the descriptor.  A text longer than globcontrol.netlinelimit (for an FTP
 * reply: all its lines together) gives NULL. */
ZB_EXPORT char *ZBgetServerLine(FileBuffer *buffer, int fd, int timeout, int ftpreply,
                                long *nread, void *gz);
ZB_EXPORT char *ZBgetServerWord(FileBuffer *buffer, int fd, const char *separators,
                                const char *terminators, int timeout, long *nread,
                                int *linecount, void *gz);


/* ---- property-server requests ------------------------------------------------
 * One request record per computation, sent as one XDR record (19 fields,
 * strings owned by the record).  The reply status words are the SV_ codes. */
typedef enum ServerStatus {
    SV_OK = 0, SV_BADHEADER, SV_BADHOST, SV_BADPEER, SV_BADFUNC, SV_NOTSERVING,
    SV_BADPASSWD, SV_BADACCESS, SV_NOMEM, SV_BADSTRUCTURE, SV_BADAUTH, SV_COMPFAILED,
    SV_NOCONTACT, SV_INCOMPLETE, SV_OVERLOAD, SV_BADSIGNATURE
} ServerStatus;

typedef struct ServerRequest {
    int32_t version;      /* 1 */
    char *propname;       /* qualified name of the definition */
    char *parameters;     /* computation parameters, or NULL */
    char *user;           /* local user name */
    char *email;          /* e-mail address; NULL unless the setting is set */
    char *clientaddr;     /* dotted address of the client */
    char *spare1;
    char *spare2;
    int32_t replyport;    /* asynchronous reply port; -1 synchronous */
    char *handle;         /* handle text of the object, or NULL */
    char *sessionid;      /* user name and start time */
    char *spare3;
    time_t timestamp;     /* time of encoding */
    int32_t async;        /* 1 for an asynchronous request */
    uint64_t hashcode;    /* hash code of the object (asynchronous) */
    long hostid;          /* host identifier */
    int32_t spare4;
    long spare5;
    long spare6;
} ServerRequest;

struct __rpc_xdr;
ZB_EXPORT ServerRequest *ZBinitServerRequest(ServerRequest *req);
ZB_EXPORT void ZBfreeServerRequest(ServerRequest *req);
/* Decoding into a NULL *reqp allocates the record; encoding sets timestamp
 * first; freeing frees the strings and the record.  1 or 0. */
ZB_EXPORT int xdr_serverrequest(struct __rpc_xdr *xdrs, ServerRequest **reqp);
/* Computes the slot of pac on a property server (PF_SYNCSERVER,
 * PF_ASYNCSERVER); 1 or 0. */
ZB_EXPORT int ZBlaunchServerComputation(PropAccessP pac);
/* Always 0: error 145 without address, else 194. */
ZB_EXPORT int ZBsendEmailComputationRequest(PropAccessP pac);

/* ---- remote objects ------------------------------------------------------------
 * Descriptors are "[keyphrase@]host[:port]" (port 9999 by default). */
ZB_EXPORT int ZBsplitRemoteDatasetDescriptor(char *text, ErrorFuncP err, char **hostp,
                                             int *portp, char **keyphrasep);
ZB_EXPORT FILE *ZBconnectRemoteMajorobj(const char *host, int port, int retries,
                                        ErrorFuncP err, int *acceptsp);
ZB_EXPORT int ZBcompleteRemoteHeader(FILE *stream, const char *target, const char *keyphrase,
                                     struct zkit_majorobj *object, int remove, ErrorFuncP err);
ZB_EXPORT int ZBwriteObjToSocket(FILE *stream, struct zkit_majorobj *object, int remove,
                                 ErrorFuncP err);
ZB_EXPORT int ZBpopRemoteDataset(const char *descriptor, long index, int retries,
                                 ErrorFuncP err, struct zkit_majorobj **objp);
ZB_EXPORT long ZBcountRemoteDataset(const char *descriptor, const char *filters, int retries,
                                    ErrorFuncP err);
ZB_EXPORT int ZBmoveMajorobjRemote(struct zkit_majorobj *object, const char *command,
                                   const char *descriptor, int remove, int retries,
                                   ErrorFuncP err);
ZB_EXPORT int ZBremoteFileCommand(const char *descriptor, const char *command, int retries,
                                  ErrorFuncP err);
/* Listening for a dataset or an open file (object).  threaded 0: the caller
 * serves requests with ZBremoteMajorobjListenerProcessRequest. */
ZB_EXPORT int ZBsetupRemoteRequestHandlerThread(NetworkInterface *netif, int port,
                                                void *object, int threaded, ErrorFuncP err);
ZB_EXPORT int ZBshutdownRemoteRequestHandlerThread(NetworkInterface *netif, ErrorFuncP err);
ZB_EXPORT void *ZBremoteMajorobjListener(void *object);
ZB_EXPORT int ZBremoteMajorobjListenerProcessRequest(void *object, int threaded);

/* ---- property result sets ---------------------------------------------------- */
typedef struct PropResultEntry {
    PropAccess pac;            /* the property's slot */
    int n;                     /* associated objects */
    PropValue *values;         /* their values */
    struct zkit_chemobj **objects;
} PropResultEntry;

typedef struct PropResultSet {
    int count;                 /* properties */
    unsigned int flags;        /* 0x10: values borrowed, not freed */
    struct zkit_majorobj *major;
    struct zkit_chemobj *object;
    ContextP pool;
    PropResultEntry *entries;  /* count entries, in the same block */
} PropResultSet;

ZB_EXPORT PropResultSet *ZBgetPropertyResultSet(struct zkit_chemobj *object, int count,
                                                const PropArg *props, const int *flags,
                                                ContextP pool, ErrorFuncP err);
ZB_EXPORT int ZBfreePropertyResultSet(PropResultSet *set, ErrorFuncP err);
ZB_EXPORT int ZBprintPropertyResultSet(FILE *stream, const PropResultSet *set);
ZB_EXPORT int ZBgetPacAssociatedChemobjArray(PropAccessP pac, struct zkit_chemobj *object,
                                             int max, struct zkit_chemobj **array);

/* ---- key properties ------------------------------------------------------------
 * keytab rows are filled by key-access modules; a reference slot holds one
 * open connection to a key source. */
typedef struct KeyReference {
    int inuse;
    WWWData url;               /* the reference URL */
    int method;                /* keytab row; -1 free */
    int ival[4];               /* method data: -1, 0, 0, 0 when new */
    char *sval[4];             /* method strings, freed on close */
} KeyReference;

typedef struct KeyMethod {
    Authorship author;
    const char *name;          /* method (URL scheme), compared exactly */
    int (*open)(WWWData *url, KeyReference *ref, ErrorFuncP err);
    int (*fetch)(KeyReference *ref, PropValueP key, PropValueType keytype, PropAccessP pac);
    int (*close)(KeyReference *ref, int flags);
} KeyMethod;

/* A row is used while its name is set.  Rows are filled before key
 * computations run; the reference table has a lock of its own. */
#define ZB_NKEYMETHODS 10
ZB_EXPORT extern KeyMethod keytab[ZB_NKEYMETHODS];

ZB_EXPORT int ZBclearKey(PropAccessP pac);
ZB_EXPORT int ZBsetKey(PropAccessP pac, PropValueP value, int copy);
ZB_EXPORT int ZBgetKeyValue(struct zkit_majorobj *object, PropDefinitionP ps, int refresh,
                            ErrorFuncP err, PropAccessP pac);
ZB_EXPORT int ZBsetKeyFromString(struct zkit_majorobj *object, PropDefinitionP ps,
                                 const char *text, ErrorFuncP err);
ZB_EXPORT int ZBdecodeKeyFormatSpec(const char *name, int autoload);
ZB_EXPORT int ZBgetDataViaKey(PropAccessP pac);
ZB_EXPORT void ZBinitKeyReferenceSlot(KeyReference *slot);
ZB_EXPORT void ZBcloseAllKeyReferences(void);

/* ---- live URL connections ---------------------------------------------------
 * The descriptor that carries an HTTP reply body (mode "r" GET, "w" PUT) or
 * FTP data (mode "r" RETR, "w" STOR, "a" APPE), or -1.  ctrlfd: NULL, or
 * where the FTP control descriptor goes (the caller closes it); without it
 * the control connection is ended at once.  readheaders: the HTTP reply
 * headers are consumed and fill the record.  301 and 302 are followed five
 * times at most, to http URLs only.  -1 at once while netaccess is 0. */
ZB_EXPORT int ZBopenInternetSocket(WWWData *www, const char *mode, int *ctrlfd, int readheaders);
ZB_EXPORT FILE *ZBopenInternetChannel(WWWData *www, const char *mode, int *ctrlfd,
                                      int readheaders);

/* ---- web lookups --------------------------------------------------------------
 * They need netaccess 1 or more (else error 450) and a configured host:
 * globcontrol.resolverhost is the resolver host list (entries separated by
 * white space or ":", a ":" before a digit starting the entry's port, an
 * optional path after "/"), resolvernames the service names the name lookup
 * recognises, resolver2host the host of list entries without a ".",
 * currencyhost the conversion page's host; all empty by default.
 * ZBdecodeCompoundName: an ensemble from a chemical name (ens filled or a
 * new one in pool); dataset: NULL, or a dataset (struct zkit_dataset) that
 * receives it and every further structure of the reply, each named by the
 * name; reserved1 and reserved2 are not used.
 * ZBconvertCurrency: 1 converted (out, when given, receives the value), 0
 * unknown currency, lookup forbidden or no rate. */
struct zkit_ens;
ZB_EXPORT struct zkit_ens *ZBdecodeCompoundName(struct zkit_ens *ens, const char *name, int flags,
                                                void *dataset, int reserved1, ContextP pool,
                                                ErrorFuncP ef, int reserved2);
ZB_EXPORT int ZBconvertCurrency(Currency *out, const Currency *in, const char *target,
                                ErrorFuncP ef);

#ifdef __cplusplus
}
#endif

#endif /* ZKIT_NET_H */
