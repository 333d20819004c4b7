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
 * the descriptor.  A text longer than globcontrol.netlinelimit gives NULL. */
ZB_EXPORT char *ZBgetServerLine(FileBuffer *buffer, int fd, int timeout, int ftpreply,
                                long *nread, void *gz);
ZB_EXPORT char *ZBgetServerWord(FileBuffer *buffer, int fd, const char *separators,
                                const char *terminators, int timeout, long *nread,
                                int *linecount, void *gz);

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
