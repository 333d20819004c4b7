/*
 * The runtime foundation and the property engine.
 *
 * This header is the table of contents of the toolkit's runtime (strings,
 * numbers, paths, hash tables, threads, timeouts, settings, start-up) and of
 * its property engine (definitions, the database, lookup, slot status,
 * computation, parameters, aliases and filters).  Each section lists the
 * access routines of one module in the order a caller uses them.
 */
#ifndef ZKIT_CORE_H
#define ZKIT_CORE_H

#include "zkit_api.h"
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_enum.h"
#include "zkit_typeenum.h"
#include "zkit_typeunion.h"
#include "zkit_dtypes.h"

ZB_BEGIN_DECLS

/* The system read-write lock as the records and lock wrappers hold it.  A
 * strict ISO C compilation that asks for no POSIX level does not declare
 * pthread_rwlock_t; it gets a union of the same size and alignment, so the
 * records keep one layout whatever the caller's feature macros. */
#ifdef PTHREAD_RWLOCK_INITIALIZER
typedef pthread_rwlock_t zkit_rwlock_t;
#else
typedef union zkit_rwlock {
#ifdef __SIZEOF_PTHREAD_RWLOCK_T
    char size[__SIZEOF_PTHREAD_RWLOCK_T]; /* storage of the system lock */
#else
    char size[56];                        /* storage of the system lock */
#endif
    long int align;                       /* its alignment */
} zkit_rwlock_t;
#endif

struct zkit_majorobj;
typedef struct zkit_propdef zkit_propdef; /* PropDefinitionP: zkit_dtypes.h */

/* ---- string primitives (zkit_string) ---------------------------------------
 * Comparison, search, copying and classification of texts; NULL-tolerant.
 *
 * A NULL text gives a neutral result (0, NULL, empty output, "not found");
 * "not found" is NULL for pointers and -1 for indexes.  Bounded variants
 * take the buffer size including the terminating NUL and always terminate.
 * Results allocated for the caller are freed with ZBfree.  "Whitespace" is
 * blank, tab, newline, carriage return, vertical tab, form feed and the byte
 * 0xA0; word lists default to it as separators.  Wide texts are arrays of
 * 32-bit code points (wchar_t).
 */
#define ZB_WHITESPACE " \t\n\r\v\f\240"

/* predicates */
ZB_EXPORT int strnonempty(const char *s);
ZB_EXPORT int wcsnonempty(const wchar_t *s);
ZB_EXPORT char *strzap(const char *s);
ZB_EXPORT int ZBstringIsWhitespace(const char *s, int len);
ZB_EXPORT int ZBstringHasCRLF(const char *s, int len);
ZB_EXPORT int ZBisUppercaseString(const char *s);

/* searching */
ZB_EXPORT char *strnchr(const char *s, int c, size_t n);
ZB_EXPORT char *strpbrkn(const char *s, const char *set, size_t n);
ZB_EXPORT size_t strnspn(const char *s, const char *set, size_t n);
ZB_EXPORT size_t strncspn(const char *s, const char *set, size_t n);
ZB_EXPORT size_t strrevspn(const char *s, const char *set);
ZB_EXPORT size_t strrcspn(const char *s, const char *set);
ZB_EXPORT char *strmrchr(const char *s, const char *set);
ZB_EXPORT char *strnstr(const char *buf, const char *pat, size_t n);
ZB_EXPORT char *strncasestr(const char *buf, const char *pat, size_t n);
ZB_EXPORT char *strrstr(const char *s, const char *pat);
ZB_EXPORT char *strcaserstr(const char *s, const char *pat);
ZB_EXPORT wchar_t *wcscasewcs(const wchar_t *s, const wchar_t *pat);
ZB_EXPORT char *strskipw(const char *s);
ZB_EXPORT char *strword(const char *s, int n);
ZB_EXPORT int strcntw(const char *s, const char *seps);

/* word lists: words separated by runs of separator characters (NULL seps:
 * whitespace); elements must match whole (strnlstr: as a prefix of at most
 * n characters, n = -1 for the word's length). */
ZB_EXPORT char *strlstr(const char *list, const char *word, const char *seps);
ZB_EXPORT char *strcaselstr(const char *list, const char *word, const char *seps);
ZB_EXPORT int strlidx(const char *list, const char *word, const char *seps);
ZB_EXPORT char *strnlstr(const char *list, const char *word, int n, const char *seps, int *index);

/* counting */
ZB_EXPORT int strccnt(const char *s, int c);
ZB_EXPORT int strnccnt(const char *s, int c, size_t n);
ZB_EXPORT int strnlcnt(const char *s);
ZB_EXPORT int strnnlcnt(const char *buf, size_t n);
ZB_EXPORT size_t strtraillen(const char *s, const char *set);

/* comparing: NULL orders before every text; the same pointer (or two NULLs)
 * is equal.  The lazy comparisons look only at letters and digits (the very
 * lazy ones only at letters) and ignore case, and order by the case-folded
 * characters. */
ZB_EXPORT int xstrcmp(const char *a, const char *b);
ZB_EXPORT int xstrncmp(const char *a, const char *b, size_t n);
ZB_EXPORT int xstrcasecmp(const char *a, const char *b);
ZB_EXPORT int xwcscmp(const wchar_t *a, const wchar_t *b);
ZB_EXPORT int strrcmp(const char *s, const char *suffix);
ZB_EXPORT int strrcasecmp(const char *s, const char *suffix);
ZB_EXPORT int strlazycmp(const char *a, const char *b);
ZB_EXPORT int wcslazycmp(const wchar_t *a, const wchar_t *b);
ZB_EXPORT int strlazyncmp(const char *a, const char *b, int n);
ZB_EXPORT int strverylazycmp(const char *a, const char *b);
ZB_EXPORT int wcsverylazycmp(const wchar_t *a, const wchar_t *b);
ZB_EXPORT char *strlazystr(const char *s, const char *pat, int alnum);
ZB_EXPORT wchar_t *wcslazywcs(const wchar_t *s, const wchar_t *pat, int alnum);
ZB_EXPORT int strdictcmp(const char *a, const char *b);
ZB_EXPORT int strnamecmp(const char *a, const char *b);

/* copying and assembling */
ZB_EXPORT size_t xstrlen(const char *s);
ZB_EXPORT char *xstrcpy(char *dst, const char *src);
ZB_EXPORT char *xstrcat(char *dst, const char *src);
ZB_EXPORT char *strnzcpy(char *dst, const char *src, size_t size);
ZB_EXPORT char *strnzcat(char *dst, const char *src, size_t size);
ZB_EXPORT char *strstpcpy(char *dst, size_t size, const char *src, int stop);
ZB_EXPORT char *strccat(char *s, int c);
ZB_EXPORT char *strconcatn(char *s, const char *src, int n);
ZB_EXPORT char *strsepadd(char *s, int sep, const char *add, int reuse);
ZB_EXPORT char *strrpl(char **slot, const char *text);
ZB_EXPORT char *stremptyrpl(char **slot, const char *text);
ZB_EXPORT const char *tabs(int n);
ZB_EXPORT const char *spaces(int n);
ZB_EXPORT void bswap(void *a, void *b, size_t n);

/* case, in place */
ZB_EXPORT char *strlower(char *s);
ZB_EXPORT char *strupper(char *s);
ZB_EXPORT char *strtitle(char *s);
ZB_EXPORT char *ZBremoveNonAlphanumeric(char *s);


/* ---- number parsing and formatting (zkit_string) ---------------------------
 * Integer and floating-point parsing, ranges, checks and formatting.
 *
 * Tests allow whitespace around the text.  The field parsers skip `skip`
 * bytes and read at most `length` bytes (negative: the rest); a missing,
 * empty or blank field reads as 0 with success; on an error they return 0
 * and leave the output untouched (ZBparseDouble stores 0.0).
 */
#define ZB_ISFLOAT_EXPONENT 1 /* isfloat: allow an exponent */
#define ZB_ISFLOAT_COMMA 2    /* isfloat: "," may serve as the decimal point */

ZB_EXPORT int isinteger(const char *s, int minus);
ZB_EXPORT int isintegerlist(const char *s, int minus);
ZB_EXPORT int isfloat(const char *s, int flags);
ZB_EXPORT int isfloatlist(const char *s, int flags);
ZB_EXPORT int ZBstringIsHex(const char *s, int len, int whitespace, int oddok);
ZB_EXPORT int ZBisCasRN(const char *s);

ZB_EXPORT int ZBparseDouble(const char *s, int skip, int length, double *out);
ZB_EXPORT int ZBparseSignedInt(const char *s, int skip, int length, int *out);
ZB_EXPORT int ZBparseUnsignedInt(const char *s, int skip, int length, int *out);
ZB_EXPORT int wcsatol(const wchar_t *s);
ZB_EXPORT int atob(const char *s);
ZB_EXPORT int atox2(const char *s);
ZB_EXPORT int ZBdecodeHexValue(int c);
ZB_EXPORT int ZBdecodeIntegerPair(const char *s, int *first, int *second);
/* Reads up to maxcount index ranges ("N", "N-M", "N-", "-M", "-") separated
 * by whitespace or ","; open ends are 1 and 2147483647.  Returns the count. */
ZB_EXPORT int strdecoderange(const char *s, int maxcount, int *low, int *high);

/* Fixed notation with trailing zeros removed; writes at most
 * ZB_STRFLOAT_SIZE bytes (longer texts fall back to exponent notation). */
#define ZB_STRFLOAT_SIZE 64
ZB_EXPORT char *strfloat(char *buf, double value, int decimals, int dropzero);
ZB_EXPORT const char *ZBordinalSuffix(int n);


/* ---- URL, UTF-8 and mark-up codecs (zkit_string) ---------------------------
 * URL and data-URI coding, UTF-8, formulas, RTF and HTML.
 */

/* URL coding: "+" is a blank and "%" with two hexadecimal digits a byte.
 * Encoding keeps letters, digits and "-._~", writes space-class characters
 * as "+" (keepblanks: encoded) and every other byte as "%XX". */
ZB_EXPORT char *strdeurlcpy(char *dst, const char *text, size_t size);
ZB_EXPORT char *strstpdeurlcpy(char *dst, const char *text, size_t size, int stop);
ZB_EXPORT char *strndeurlcpy(char *dst, const char *text, size_t size, int n);
ZB_EXPORT char *strurlcpy(char *dst, const char *text, size_t size, int keepblanks);
ZB_EXPORT char *strurlcat(char *dst, const char *text, size_t size, int keepblanks);
ZB_EXPORT int strurlparamcpy(char *dst, size_t size, const char *query, const char *name,
                             int wholetext);
/* The data of a "data:" URL (Base64 or URL-encoded) in a new buffer. */
ZB_EXPORT char *ZBdecodeDataUrl(const char *url, int *length);
/* Decodes an HTML form value in place and cleans its whitespace; script,
 * style, frame, iframe, embed, object and img elements are removed.  The
 * result is NOT safe to put into HTML: event attributes, "javascript:" links
 * and other tags pass, so text written into HTML is escaped (strhtmlcpy).
 * Keys among the count names are raw fields (no cleaning). */
ZB_EXPORT char *ZBdecodeURLEncoding(char *text, int dropcr, void *ignored, int count,
                                    const char **names, int *length);

/* UTF-8 of RFC 2279 (up to six bytes, 31-bit code points). */
ZB_EXPORT int utf8len(wchar_t cp);
ZB_EXPORT char *utf8char(char *dst, wchar_t cp, int *length);
ZB_EXPORT int ZBencodeUTF8(char *dst, size_t size, const wchar_t *cps);
ZB_EXPORT int ZBdecodeUTF8(wchar_t *cps, int capacity, const char *text);
ZB_EXPORT const char *ZBpopUTF8Char(const char *text, wchar_t *cp);
ZB_EXPORT char *wcsnzcpy(char *dst, const wchar_t *cps, size_t size);
/* Formula labels with Unicode subscript counts and a superscript charge. */
ZB_EXPORT int ZBencodeUTF8Formula(char *dst, size_t size, const char *formula);
ZB_EXPORT int ZBdecodeUTF8Formula(char *dst, size_t size, const char *text);

/* HTML text: blank and tab become "&nbsp;", newline "<BR>", carriage returns
 * are dropped, characters with an entity become the entity. */
ZB_EXPORT char *strhtmlcpy(char *dst, size_t size, const char *text);
ZB_EXPORT char *ZBreplaceHTMLEntities(char *text);
ZB_EXPORT char *ZBescapeRTF(char *dst, size_t size, const char *text, int length);


/* ---- string arrays, splitting and tokens (zkit_string) ---------------------
 * One-allocation string arrays, list splitting, options and line readers.
 */

/* List syntax of the splitters: elements are separated by runs of separator
 * characters (NULL: the whitespace set).  An element is braced ("{...}",
 * nesting counted, content taken verbatim), quoted ("..."; strsplit_sq also
 * '...') or plain (to the next separator); in quoted and plain elements a
 * backslash escape protects the next character and is resolved in the
 * result (strsplit_nobs: backslashes are ordinary and elements raw).  A
 * closing brace or quote must be followed by a separator or the end.
 *
 * The result is one allocation: a NULL-terminated pointer array followed by
 * the strings, freed with one ZBfree.  The splitters return 1, or 0 on a
 * syntax error or when memory runs out (count 0, no array).  A NULL text
 * gives 1, count 0 and no array; without an array holder only the count is
 * delivered. */
typedef struct zkit_filebuffer FileBuffer;

ZB_EXPORT int strsplit(const char *text, const char *separators, int *count,
                       char ***array);
ZB_EXPORT int strsplit_sq(const char *text, const char *separators, int *count,
                          char ***array);
ZB_EXPORT int strsplit_nobs(const char *text, const char *separators, int *count,
                            char ***array);
ZB_EXPORT int wcssplit(const wchar_t *text, const wchar_t *separators, int *count,
                       wchar_t ***array);

/* Arrays of separately allocated strings (NULL entries allowed). */
ZB_EXPORT char **ZBfreeStringArray(char **array, int count);
ZB_EXPORT char **ZBdupStringArray(char **array, int count);
ZB_EXPORT void *ZBdupMemoryBlock(const void *block, size_t length);

/* Reentrant tokenizer: a text starts a tokenization on a copy held in
 * *state, NULL continues it; at the end the state is freed and *state
 * cleared.  A tokenization left early is released with ZBfree(*state). */
ZB_EXPORT char *xstrtok(const char *text, const char *separators, void **state);
ZB_EXPORT int strfword(const char *text, const char *separators, const char *word);
ZB_EXPORT int ZBnumberInList(const char *list, long number);

/* Option lookup of "-x" in an option text.  Flags: 1 the letter is
 * case-sensitive, 2 a value is required, 4 a value is optional, 8 the value
 * is a number (may start with "-").  A value is returned as a new string. */
#define ZB_OPT_CASE 0x1
#define ZB_OPT_VALUE 0x2
#define ZB_OPT_OPTVALUE 0x4
#define ZB_OPT_NUMBER 0x8
ZB_EXPORT int stropt(const char *options, int letter, int flags, char **value);

/* Lines of in-memory text.  A line end is "\r\n", "\r" or "\n". */
ZB_EXPORT char *strline(char *dst, size_t size, const char *text, const char **next);
ZB_EXPORT char *ZBgetStringLine(char **cursor);
ZB_EXPORT char *ZBgetDataLine(char **cursor, long *remaining, long *length);
ZB_EXPORT char *ZBgetStringFileLine(FileBuffer *fb, const char **cursor, long *remaining,
                                    int keeplineends);
ZB_EXPORT char *ZBgetStringFileBlob(FileBuffer *fb, const char **cursor, long *remaining,
                                    const char *separator);

ZB_EXPORT char *ZBsimpleFormatExpansion(char *buffer, size_t size, const char *format,
                                        int html);
ZB_EXPORT char *ZBgetCurrentTime(char *buffer, size_t size, const char *format);
ZB_EXPORT char *ZBgetSQLTime(char *buffer, size_t size, time_t t);


/* ---- paths and search-path lists (zkit_string) -----------------------------
 * Path resolution, canonicalisation and the search-path lists.
 */

/* strresolve expands "~", "~user" and "$NAME" (DATADIR, OS, ZORBEKHOME and
 * HOME come from the global control record and the home directory, other
 * names from the environment; a variable without value makes the whole
 * result empty) and converts DOS forms with ZBnativePath.
 * ZBresolvePathList turns a whitespace-separated search-path list into a
 * tab-separated list of expanded, normalised entries without duplicates;
 * with check, entries that do not exist are dropped (URLs and entries with
 * "#", "*", "$", "~", ":" or "@" are kept, and an entry that ends in "/"
 * and "*" or "#" when the directory before that ending exists). */
ZB_EXPORT char *strresolve(char *dst, size_t size, const char *path);
ZB_EXPORT char *ZBresolvePathList(char *dst, size_t size, const char *list, int check);
ZB_EXPORT char *ZBnativePath(char *dst, const char *path);
ZB_EXPORT int ZBremoveDirectoryTurns(char *path);
ZB_EXPORT char *ZBremoveDirLevel(char *path);
ZB_EXPORT char *strpathcat(char *dst, size_t size, const char *directory, const char *name);
ZB_EXPORT char *addpathsep(char *path);
ZB_EXPORT char *strbasename(const char *path);
ZB_EXPORT char *suffix(const char *path);
ZB_EXPORT char *ZBdeleteFileSuffix(char *path);
ZB_EXPORT char *ZBreplaceFileSuffix(char *dst, size_t size, const char *path,
                                    const char *newsuffix);
ZB_EXPORT int ZBfileNameIsFullPath(const char *name);
ZB_EXPORT int fnamefragcheck(const char *path, const char *fragment);
/* The home directory ($HOME or "/", trailing "/" removed), cached. */
ZB_EXPORT const char *ZBgetHomeDirectory(void);


/* ---- phonetic keys, pattern matching and string hashes (zkit_string) -------
 * Phonetic keys, soundex, LIKE patterns and text hashes.
 *
 * The phonetic key of a chemical name ignores noise words (stereo and locant
 * prefixes, Greek letters, registry noise), doubled letters and one-letter
 * words, so that spellings of one substance meet.
 */
ZB_EXPORT char *ZBphoneticChemistryKey(const char *name, size_t size, char *buf);
ZB_EXPORT const char *ZBnextPhonemPosition(const char *pos, const char *start, int skipsingle,
                                           int ignored);
ZB_EXPORT char *soundex(char *buf, size_t size, const char *text, int codevowel, int keepfirst);
/* SQL LIKE: "%" any sequence, "_" any one character, esc makes the next
 * pattern character literal (0: none). */
ZB_EXPORT int strlike(const char *text, const char *pattern, int esc, int nocase);
ZB_EXPORT const void *ZBfindBytePattern(const void *data, size_t datalen, const void *pat,
                                        size_t patlen);
ZB_EXPORT uint32_t strhash(const char *s, int foldcase, int maxlen);
ZB_EXPORT uint32_t hashpjw(const char *s, int foldcase, int maxlen);
ZB_EXPORT const char *signame(int sig);


/* ---- string editing, quoting and escaping (zkit_string) --------------------
 * Quoting, unquoting, escaping and in-place editing.
 */

/* In-place editing; each returns the string or a pointer into it.  Sets
 * given as NULL mean the whitespace set. */
ZB_EXPORT char *strtrail(char *s, const char *set, int replacement);
ZB_EXPORT wchar_t *wcstrail(wchar_t *s, const wchar_t *set, wchar_t replacement);
ZB_EXPORT char *strtrim(char *s);
ZB_EXPORT wchar_t *wcstrim(wchar_t *s);
ZB_EXPORT char *strnullchop(char *s);
ZB_EXPORT char *strip(char *s, int opening, int closing);
ZB_EXPORT char *strpack(char *s);
ZB_EXPORT char *strpack2(char *s, const char *set, int replacement);
ZB_EXPORT char *strpad(char *s, int column, int tabwidth);
ZB_EXPORT char *strcut(char *s, const char *pattern);
ZB_EXPORT char *strblank(char *s, const char *pattern, int ch);
ZB_EXPORT char *strtranslate(char *s, const char *from, const char *to);
ZB_EXPORT char *strwhiteword(char *s, int ch, int n);

/* Quoted output.  strdoublequote/strsinglequote write a text bare unless it
 * holds a blank, tab, newline, carriage return, vertical tab, backspace or
 * the quote (mode 3: always quoted); inner quotes get a backslash (modes 1
 * and 3), are doubled (mode 2) or stay (other modes).  The whole output,
 * both quotes and the NUL, fits in size; the content is cut before an escape
 * that would not fit whole.
 * strnull writes "NULL" for no text, else the text (leading whitespace cut),
 * in double quotes in mode 1, in mode 2 when it holds whitespace or ",",
 * ":", ";", never in mode 0; inside quotes a double quote or backslash gets
 * a backslash.  dst must hold twice the text plus three bytes.
 * strsqlcpy writes an SQL literal and returns the end of what it wrote; the
 * literal is always closed and no escape is split. */
ZB_EXPORT char *strdoublequote(char *dst, size_t size, const char *s, int mode);
ZB_EXPORT char *strsinglequote(char *dst, size_t size, const char *s, int mode);
ZB_EXPORT char *strnull(char *dst, const char *s, int mode);
ZB_EXPORT int strisnull(const char *s);
ZB_EXPORT char *strsqlcpy(char *dst, size_t size, const char *s, int length);

/* Escaped output: specials (default vertical tab, tab, newline, carriage
 * return, double quote, backslash) and the first escape character are
 * written as an escape character and a code.  Without dst the result is
 * allocated (size 0: as long as needed).  Escapes are never split. */
ZB_EXPORT char *stresc(char *dst, size_t size, const char *s, int maxcount,
                       const char *specials, const char *escapes, int keepends);
ZB_EXPORT char *wcsesc(char *dst, size_t size, const wchar_t *s, int maxcount,
                       const wchar_t *specials, wchar_t escape, int keepends);

/* Resolving one backslash escape: p points at the escape character; the
 * character is returned and the bytes consumed stored in *count. */
ZB_EXPORT int strsinglebs(const char *p, int *count);
ZB_EXPORT wchar_t wcssinglebs(const wchar_t *p, int *count);
ZB_EXPORT char *ZBresolveEscapes(char *s, int escape);

/* Brackets, quotes and quoted words. */
ZB_EXPORT int counterbracket(int c);
ZB_EXPORT char *startquote(const char *s);
ZB_EXPORT char *closequote(const char *s, const char *openers);
ZB_EXPORT char *strunquote(char *s, int quote);
ZB_EXPORT char *strcpyword(char *dst, size_t size, const char *s, int n,
                           const char *separators, int quote);
/* The n-th word (n 0: the whole text) into dst, which must hold the text,
 * or into a new string from pool; NULL for the unquoted word NULL at the
 * end of the text. */
ZB_EXPORT char *strgetquotedword(char *dst, const char *s, int n, const char *quotes,
                                 const char *separators, ContextP pool);


/* ---- generic hash table (zkit_htab) ----------------------------------------
 * Chained hash tables with owned or borrowed keys and values.
 */

/* A chained hash table with a fixed power-of-two number of buckets.  Keys
 * are NUL-terminated strings (nbytes < 0; the table keeps its own copy),
 * 4-byte values (nbytes 0) or blocks of nbytes bytes; a key argument always
 * points to the key (to the text, the 4 bytes or the block).  Each bucket
 * keeps its entries in insertion order and keys may repeat.  All memory of
 * a table, the copies it makes included, comes from its pool (NULL: heap).
 *
 * Ownership is kept per entry: the table frees or reallocates only the value
 * and type texts it copied itself (ZBhashTableReplaceString,
 * ZBhashTableAddNewString), never what ZBhashTableAdd stored as given.  Code
 * that hands a value allocated in the table's pool over to the table sets
 * ZB_HASH_OWNVALUE (and ZB_HASH_OWNTYPE) in the entry's `owned` field. */
typedef unsigned int (*HashFunc)(const void *key);

#define ZB_HASH_OWNVALUE 0x1 /* the table frees `value` */
#define ZB_HASH_OWNTYPE 0x2  /* the table frees `dtype` */

typedef struct HashData {
    const void *value; /* the stored value */
    const char *dtype; /* type text, or any pointer kept beside the value */
    int owned;         /* ZB_HASH_OWN... bits: what the table frees */
} HashData;

typedef struct HashBucket {
    int nused;       /* entries in use */
    int allocated;   /* entries allocated in keys and vals */
    unsigned char *keys; /* `allocated` keys: char* copies, 4 or nbytes bytes */
    HashData *vals;  /* `allocated` entries */
} HashBucket;

typedef struct zkit_hashtable {
    int startalloc;      /* entries allocated for a bucket's first entry */
    int nbuckets;        /* a power of two, 4 to 32768 */
    int nbytes;          /* key kind: <0 strings, 0 4-byte keys, >0 blocks */
    HashFunc hashfunc;   /* optional; its low 16 bits are used */
    int32_t valueisalloc; /* 1 once the table has copied values itself */
    long nentries;       /* entries in the table */
    ContextP context;    /* pool of all its memory, or NULL */
    HashBucket buckets[]; /* nbuckets buckets, in the same allocation */
} zkit_hashtable;
typedef zkit_hashtable *HashTableP;

ZB_EXPORT HashTableP ZBcreateHashTable(int nbuckets, int nbytes, int nexpected,
                                       HashFunc hashfunc, ContextP ctx);
ZB_EXPORT int ZBfreeHashTable(HashTableP t);
ZB_EXPORT unsigned int ZBcomputeHash(HashTableP t, const void *key);
ZB_EXPORT unsigned int ZBhashTableBucket(HashTableP t, const void *key);
ZB_EXPORT int ZBhashTableAdd(HashTableP t, const void *key, const void *value,
                             const char *dtype);
ZB_EXPORT const void *ZBhashTableFind(HashTableP t, const void *key, int *bucket,
                                      int *index);
ZB_EXPORT const void *ZBhashTableFindNext(HashTableP t, const void *key, int bucket,
                                          int *index);
ZB_EXPORT int ZBhashTableDelete(HashTableP t, const void *key);
ZB_EXPORT int ZBhashTableReplaceString(HashTableP t, const void *key, const char *value,
                                       const char *dtype);
ZB_EXPORT int ZBhashTableAddNewString(HashTableP t, const void *key, const char *value,
                                      const char *dtype);

/* Per-definition lock: 1 locked, 0 already held by the caller, -1 skipped. */
ZB_EXPORT int ZBlockPropertyMutex(PropDefinitionP def, int write);
ZB_EXPORT int ZBunlockPropertyMutex(PropDefinitionP def, int token);


/* ---- random numbers and bit vectors (zkit_math) ----------------------------
 * Per-slot random-number states and small bit sets.
 */

/* One generator state: the additive feedback generator of the BSD random(3)
 * family (type 3: 31 state words, taps 3 apart).  The tap pointers point
 * into this record's own `table`; a copied record is re-based on its first
 * use, and a zero-filled record is initialised on its first use. */
typedef struct zkit_randomstate {
    int32_t table[32]; /* word 0 the type marker, words 1-31 the state */
    int type;          /* 3 additive feedback; 0 linear congruential */
    int degree;        /* 31, the number of state words */
    int separation;    /* 3, the distance between the taps */
    int32_t *state;    /* the first state word (table + 1) */
    int32_t *front;    /* the tap that is updated */
    int32_t *rear;     /* the other tap */
    int32_t *end;      /* just past the last state word */
    int seeded;        /* 1 once seeded, 0 after initialisation */
} RandomState;
typedef RandomState *RandomStateP;

/* A NULL state means the process-wide default state (guarded by a lock). */
ZB_EXPORT int *ZBinitRandom(RandomStateP rs);
ZB_EXPORT void ZBreentrantSrandom(RandomStateP rs, unsigned int seed);
ZB_EXPORT int ZBreentrantRandom(RandomStateP rs);
/* Uniform in 0 .. n-1 (n >= 1).  NULL: the calling thread's slot state, or
 * the default state for a thread without a slot. */
ZB_EXPORT int ZBrandomInRange(RandomStateP rs, int n);
/* The calling thread's slot state, seeded as `mode` asks: 0 unchanged, 1
 * with the time when unseeded, 2 with `seed` when unseeded, 3 with the time,
 * 4 with `seed`.  NULL (the default state) for a thread without a slot. */
ZB_EXPORT RandomStateP ZBgetCurrentRandomState(int mode, unsigned int seed);

/* A bit set of fixed size.  Up to ZB_BITVECTOR_INLINEBITS bits live in
 * `inlinewords`, larger sets in a zero-filled heap block of ceil(nbits/64)
 * words.  Bit i is bit i % 64 of word i / 64.  `nset` always equals the
 * number of set bits. */
#define ZB_BITVECTOR_INLINEBITS 255
typedef struct zkit_bitvector {
    int nbits;               /* number of bits */
    int nset;                /* number of bits set */
    uint64_t *words;         /* storage in use */
    uint64_t inlinewords[4]; /* built-in storage for up to 255 bits */
} Bitvector;
typedef Bitvector *BitvectorP;

/* Sets the size, clears every bit; returns the heap block or NULL when the
 * inline storage serves (or memory is short: the vector is then empty). */
ZB_EXPORT uint64_t *ZBinitBitvector(int nbits, BitvectorP bv);
ZB_EXPORT void ZBfreeBitvector(BitvectorP bv);
ZB_EXPORT int ZBtestBitvectorBit(BitvectorP bv, int bit);
/* 1 when done, 0 for a bit outside 0 .. nbits-1. */
ZB_EXPORT int ZBsetBitvectorBit(BitvectorP bv, int bit);
ZB_EXPORT int ZBclearBitvectorBit(BitvectorP bv, int bit);
/* Copies the source's bits into the target (within the target's size; bits
 * of the target beyond the source are cleared), then sets `extrabit` when it
 * is not negative.  The target keeps its size. */
ZB_EXPORT void ZBcopyBitvector(BitvectorP target, BitvectorP source, int extrabit);
/* Initialises the target with the source's size and copies it; returns the
 * number of words copied. */
ZB_EXPORT int ZBinitAndCopyBitvector(BitvectorP target, BitvectorP source);
/* 1 when every bit of `mask` is set in `bv`. */
ZB_EXPORT int ZBallBitvectorBitsSet(BitvectorP bv, BitvectorP mask);
/* 1 when `bv` and `mask` share a set bit. */
ZB_EXPORT int ZBanyBitvectorBitsSet(BitvectorP bv, BitvectorP mask);
ZB_EXPORT int ZBcountBitvectorBits(BitvectorP bv);
ZB_EXPORT int ZBgetBitvectorSize(BitvectorP bv);
/* "%d bits: " then the bits, a blank before every multiple of 64 and "|"
 * before every other multiple of 16; to standard output, no line end. */
ZB_EXPORT void ZBprintBitvector(BitvectorP bv);

/* ---- thread slots and lock wrappers (zkit_threads) -------------------------
 * The computation slots and the mutex and read-write lock wrappers.  The
 * table holds the start-up thread (slot 0) and up to 256 library threads
 * (globcontrol.maxlibthreads, 256 by default, says how many may hold a slot
 * at once); a thread that finds it full fails with error 381.
 */
#define ZB_NTHREADSLOTS 257 /* slot 0: the start-up thread; 1-256 library threads */

/* One thread's computation slot.  `tid` 0 marks a free slot.  The slot
 * table changes only under globalmutex; a thread reads its own slot without
 * a lock.  A slot is vacated when its thread ends. */
typedef struct zkit_threadslot {
    pthread_t tid;               /* owning thread; 0 when free */
    int depth;                   /* nesting depth of property computations */
    struct zkit_propdef *curprop; /* the definition being computed */
    ErrorInfo errinfo;           /* the thread's last error */
    unsigned long flags;         /* bit 0: the thread writes a record */
    int regcount;                /* library-thread registrations */
    int interrupted;             /* per-thread interrupt flag */
    char *scratch;               /* text owned by the slot */
    RandomState randstate;       /* the thread's random-number state */
    jmp_buf jmpbuf;              /* computation guard context (sigsetjmp) */
} ThreadSlot;
typedef ThreadSlot *ThreadSlotP;

/* The calling thread's slot index (1-256 with `libonly`, else 0-256); with
 * `assign` a free slot of the range is given to a thread that has none.
 * -1 when there is none.  Finding an owned slot takes no lock and costs the
 * same however many threads hold slots. */
ZB_EXPORT int ZBgetCurrentThreadComputationSlot(int assign, int libonly);
ZB_EXPORT int ZBfindThreadComputationSlot(pthread_t tid, int libonly);
/* Clears the slot (errinfo is left alone) and re-initialises its random
 * state. */
ZB_EXPORT void ZBinitThreadComputationSlot(int slot);
/* Frees the slot of *tidptr (NULL: the calling thread; library range when
 * type > 0), lowering nlibthreads (type 1) or ntclthreads (type 2). */
ZB_EXPORT void ZBvacateThreadComputationSlot(pthread_t *tidptr, int type);
/* Registers the calling thread as a library thread: its slot (1-256), or -1
 * with error 381 when the table holds globcontrol.maxlibthreads already.
 * Registrations nest; the last unregistration frees the slot.  A thread
 * that ends without unregistering is unregistered as it ends. */
ZB_EXPORT int ZBregisterLibraryThread(void);
/* Returns nlibthreads. */
ZB_EXPORT int ZBunregisterLibraryThread(void);
ZB_EXPORT int ZBchangeTclThreadCount(int delta);
ZB_EXPORT int ZBchangeLibraryThreadCount(int delta);
ZB_EXPORT void ZBclearThreadHandle(pthread_t *h);
ZB_EXPORT void ZBsetMagicThreadHandle(pthread_t *h, pthread_t v);
ZB_EXPORT int ZBisMagicThreadID(pthread_t h, pthread_t tid);
ZB_EXPORT void *ZBgetThreadPointer(pthread_t tid);

/* Lock wrappers: 1 done, 0 the system call failed, -1 skipped (threading
 * switched off, or shutdown running).  A lock a thread holds is released by
 * the matching unlock whatever the switch says by then.  Releasing a lock
 * the thread does not hold is a harmless error (0): read-write locks are
 * tracked per thread, and ZBmutexInit makes recursive or error-checking
 * mutexes, which refuse it. */
ZB_EXPORT int ZBskipMutexLocking(void);
/* A recursive mutex when `recursive` is non-zero, else an error-checking one. */
ZB_EXPORT int ZBmutexInit(pthread_mutex_t *m, int recursive);
ZB_EXPORT int ZBmutexDestroy(pthread_mutex_t *m);
ZB_EXPORT int ZBmutexLock(pthread_mutex_t *m);
ZB_EXPORT int ZBmutexTryLock(pthread_mutex_t *m);
ZB_EXPORT int ZBmutexUnlock(pthread_mutex_t *m);
/* Unlocks whatever the switch says; 1 on success. */
ZB_EXPORT int ZBforcedMutexUnlock(pthread_mutex_t *m);
/* Unlocks globalmutex when `token` is 1 (the result of the matching
 * ZBmutexLock(&globcontrol.globalmutex)); otherwise returns 0. */
ZB_EXPORT int ZBunlockGlobalMutex(int token);
ZB_EXPORT int ZBrwmutexInit(zkit_rwlock_t *l);
ZB_EXPORT int ZBrwmutexDestroy(zkit_rwlock_t *l);
/* A write lock when `write` is non-zero, else a read lock. */
ZB_EXPORT int ZBrwmutexLock(zkit_rwlock_t *l, int write);
ZB_EXPORT int ZBrwmutexUnlock(zkit_rwlock_t *l);

/* An upgradable read-write lock: a writer may re-enter its write lock, a
 * read request inside one's own write lock holds nothing, and mode 2
 * upgrades a held read lock (not atomically: another writer may come
 * first) and downgrades again on unlock.  Modes: 0 read, 1 write, 2 upgrade. */
typedef struct zkit_urwmutex {
    zkit_rwlock_t lock; /* the system lock */
    pthread_t writer;      /* the thread holding the write lock */
    int wcount;            /* write nesting depth of `writer`; 0: no writer */
} urwmutex;
typedef urwmutex *UrwmutexP;

ZB_EXPORT int ZBurwmutexInit(UrwmutexP u);
ZB_EXPORT int ZBurwmutexLock(UrwmutexP u, int mode);
ZB_EXPORT int ZBurwmutexUnlock(UrwmutexP u, int mode);



/* ---- major-object mutex (zkit_threads) -------------------------------------
 * The recursive mutex of every major object with its lock count.  Locking
 * and unlocking give 0 for NULL, 1 when locking is skipped (threading off or
 * shutdown), otherwise the lock result; mpmuxrefcnt counts the holds.
 */
ZB_EXPORT void ZBmajorObjMutexInit(void *obj);
ZB_EXPORT void ZBmajorObjMutexDestroy(void *obj);
ZB_EXPORT int ZBmajorObjMutexLock(void *obj);
ZB_EXPORT int ZBmajorObjMutexTryLock(void *obj);
ZB_EXPORT int ZBmajorObjMutexUnlock(void *obj);
ZB_EXPORT int ZBmajorObjMutexLockCount(const void *obj);
/* Adding to a dataset never waits: 1 at once. */
ZB_EXPORT int ZBdatasetWaitForRoom(void *dataset, int a, int b);




/* ---- vector and matrix math (zkit_vecmath) ----------------------------------
 * Vec3 and 3x3/4x4 matrices.  Matrices are 9 or 16 doubles in row order;
 * points are row vectors multiplied from the left, so a 4x4 matrix keeps
 * its translation in elements 12-14 and element 15 is 1 in every matrix
 * built here.  Lengths, determinants, denominators and dot products below
 * 1e-7 count as zero.  Functions that form a cross or matrix product must
 * not be given their result as an operand.  Everything is reentrant.
 */
typedef struct Vec3 {
    double x, y, z;
} Vec3;
struct zkit_bond;
struct PropAccess;

/* Text to vector: three numbers, one number for all three, or a keyword
 * ("x", "-y", "xz", "xyz", "origin", in any case) after an optional
 * bracket; NULL for any other count or trailing text.  An empty text gives
 * the zero vector. */
ZB_EXPORT Vec3 *ZBdecodeVec3(Vec3 *v, const char *text);
ZB_EXPORT Vec3 *ZBfillVec3FromFloatArray(Vec3 *v, const float *f);
ZB_EXPORT Vec3 *ZBfillVec3FromDoubleArray(Vec3 *v, const double *d);
ZB_EXPORT float *ZBfillFloatArrayFromVec3(float *f, const Vec3 *v);
/* v = a - b for two float triples. */
ZB_EXPORT Vec3 *ZBfillVec3FromFloatArrayDifference(Vec3 *v, const float *a, const float *b);
/* The float triple f = g + v. */
ZB_EXPORT float *ZBsumFloatArrayVec3(float *f, const float *g, const Vec3 *v);
ZB_EXPORT Vec3 *ZBaddVec3Vec3(Vec3 *r, const Vec3 *a, const Vec3 *b);
ZB_EXPORT Vec3 *ZBsubtractVec3Vec3(Vec3 *r, const Vec3 *a, const Vec3 *b);
ZB_EXPORT Vec3 *ZBmidpointPoint3Point3(Vec3 *r, const Vec3 *a, const Vec3 *b);
ZB_EXPORT Vec3 *ZBscaleVec3(Vec3 *v, double s);
ZB_EXPORT double ZBlenVec3(const Vec3 *v);
ZB_EXPORT double ZBdotprodVec3(const Vec3 *a, const Vec3 *b);
/* Cross product r = a x b. */
ZB_EXPORT Vec3 *ZBmultiplyVec3Vec3(Vec3 *r, const Vec3 *a, const Vec3 *b);
/* |(a x b) . c|, the volume of the parallelepiped. */
ZB_EXPORT double ZBmultiplyVec3Vec3Vec3(const Vec3 *a, const Vec3 *b, const Vec3 *c);
ZB_EXPORT double ZBdistancePoint3Point3(const Vec3 *a, const Vec3 *b);
/* Scales to the length; a vector too short for a direction becomes
 * (len, 0, 0). */
ZB_EXPORT Vec3 *ZBsetLengthVec3(Vec3 *v, double len);
/* The unit vector, or NULL with v unchanged when it is too short. */
ZB_EXPORT Vec3 *ZBnormalizeVec3(Vec3 *v);
/* Angle in degrees and its cosine; `unit` says both are unit vectors.  A
 * short vector gives 0 degrees and cosine 0. */
ZB_EXPORT double ZBangleVec3(const Vec3 *a, const Vec3 *b, int unit);
ZB_EXPORT double ZBcosAngleVec3(const Vec3 *a, const Vec3 *b, int unit);
/* One correction by 2 pi from above pi, then one from below -pi. */
ZB_EXPORT double ZBnormalizeAngle(double radians);
/* Rounds halves away from zero. */
ZB_EXPORT int irint(double x);
/* 1 when a lies within b +- (|a + b| / 2) * percent / 100. */
ZB_EXPORT int ZBcheckDoubleEquality(double a, double b, double percent);

/* Lines p + t * dir and planes n . x + d = 0. */
ZB_EXPORT Vec3 *ZBintersectLineAndPlane(Vec3 *r, const Vec3 *p, const Vec3 *dir, double d,
                                        const Vec3 *n);
ZB_EXPORT Vec3 *ZBclosestPointOnLine(Vec3 *r, const Vec3 *q, const Vec3 *p, const Vec3 *dir);
ZB_EXPORT Vec3 *ZBclosestPointOnPlane(Vec3 *r, const Vec3 *q, double d, const Vec3 *n);
/* A line without direction is its point p; a plane without normal gives
 * -1. */
ZB_EXPORT double ZBdistancePointToLine(const Vec3 *q, const Vec3 *p, const Vec3 *dir);
ZB_EXPORT double ZBdistancePointToPlane(const Vec3 *q, double d, const Vec3 *n);
/* n = unit((b - a) x (c - a)) and, when asked for, d = n . a; 0 for
 * collinear points. */
ZB_EXPORT int ZBgetNormalVector(const Vec3 *a, const Vec3 *b, const Vec3 *c, Vec3 *n,
                                double *d);
/* The plane through three points, or the least-squares plane of more, with
 * a unit normal; NULL for fewer than three points or points on one line. */
ZB_EXPORT Vec3 *ZBgetBestFitPlane(Vec3 *n, double *d, int count, const Vec3 *points);
/* Two points: the first and the difference to the second; more: the
 * centroid and the unit direction of the least-squares line.  NULL for
 * fewer than two points or coincident ones. */
ZB_EXPORT Vec3 *ZBgetBestFitLine(Vec3 *dir, Vec3 *point, int count, const Vec3 *points);
/* 2D segments P1P2 and P3P4, ends included: 1 with the crossing point
 * (where asked for), 0 when they miss or are parallel. */
ZB_EXPORT int ZBlineSegmentIntersection(double x1, double y1, double x2, double y2, double x3,
                                        double y3, double x4, double y4, double *x, double *y);
/* Moves a 2D segment sideways by the distance; shortens it at both ends by
 * the fraction of its vector. */
ZB_EXPORT void ZBshiftVector(double *x1, double *y1, double *x2, double *y2, double distance);
ZB_EXPORT void ZBshortenVector(double *x1, double *y1, double *x2, double *y2, double fraction);

/* What a drawing tells the crossing test: access records of B_FLAGS, of an
 * integer bond ordering property, of A_XY and of A_FLAGS, the atom status
 * bit that marks drawn atoms, and the map X = scale * x + ox,
 * Y = oy0 - (scale * y + oy) from atom to drawing coordinates. */
typedef struct BondCrossingContext {
    struct PropAccess *bflags;
    struct PropAccess *bkey;
    struct PropAccess *axy;
    struct PropAccess *aflags;
    int drawnbit;
    double scale, ox, oy, oy0;
} BondCrossingContext;
/* 1 with the crossing point when the drawn segment of the bond passes under
 * another drawn bond of its list (one on a higher layer, or on the same
 * layer with an ordering value not smaller), else 0. */
ZB_EXPORT int ZBcheckBondIntersection(struct zkit_bond *bond, double x1, double y1, double x2,
                                      double y2, const BondCrossingContext *ctx, double *x,
                                      double *y);

/* Matrices.  ZBrotateVec3 and ZBrotateFloatVector give NULL when w is too
 * small and divide by w when it is not 1. */
ZB_EXPORT Vec3 *ZBmultiplyMat3Vec3(Vec3 *r, const double *m, const Vec3 *v);
ZB_EXPORT Vec3 *ZBrotateVec3(Vec3 *r, const double *m, const Vec3 *v);
ZB_EXPORT float *ZBrotateFloatVector(float *r, const double *m, const float *v);
ZB_EXPORT double *ZBmultiply4x4Matrix(double *r, const double *a, const double *b);
ZB_EXPORT double *ZBadd3x3Matrix(double *a, const double *b);
ZB_EXPORT double *ZBadd4x4Matrix(double *a, const double *b);
ZB_EXPORT double *ZBscale3x3Matrix(double *m, double s);
ZB_EXPORT double *ZBtranspose4x4Matrix(double *m);
/* s on the diagonal 0, 5, 10 and 1 in element 15. */
ZB_EXPORT double *ZBmake4x4IdentityMatrix(double *m, double s);
ZB_EXPORT double *ZBmake4x4UniformScalingMatrix(double *m, double s);
ZB_EXPORT double *ZBmake4x4ScalingMatrix(double *m, double sx, double sy, double sz);
ZB_EXPORT double *ZBmake4x4TranslationMatrix(double *m, const Vec3 *t);
ZB_EXPORT double *ZBmake4x4TranslationAndUniformScalingMatrix(double *m, double tx, double ty,
                                                             double tz, double s);
ZB_EXPORT double *ZBmake4x4TranslationAndScalingMatrix(double *m, double tx, double ty,
                                                      double tz, double sx, double sy,
                                                      double sz);
/* Rotation by `degrees` about the axis through a (NULL: the origin) along
 * a - b (b NULL: the origin), right-handed. */
ZB_EXPORT void ZBmake4x4RotationMatrix(double *m, const Vec3 *a, const Vec3 *b, double degrees);
/* The same rotation with its translation replaced by t. */
ZB_EXPORT void ZBmake4x4RotationAndTranslationMatrix(double *m, const Vec3 *a, const Vec3 *b,
                                                     double degrees, const Vec3 *t);
ZB_EXPORT double ZBsolve3x3Determinant(double a, double b, double c, double d, double e,
                                       double f, double g, double h, double i);
/* LU decomposition in place with implicit partial pivoting; index[j] is the
 * pivot row of column j.  0 for a singular matrix. */
ZB_EXPORT int ZBdecompose4x4MatrixLU(double *m, int *index);
/* Cyclic Jacobi solver of a symmetric n x n matrix (n <= 3, row stride 3;
 * its upper triangle is destroyed): the eigenvalues and, as columns, the
 * eigenvectors; the number of rotations, or -1 without convergence. */
ZB_EXPORT int ZBgetEigenVectors(float *matrix, int n, float *values, float *vectors);
/* Decreasing order, the eigenvector columns moved along. */
ZB_EXPORT void ZBsortEigenValues(float *values, float *vectors, int n);

/* Axis labels: 1, 2 or 5 times a power of ten (0 for 0, negated for a
 * negative number), and the loose labelling of a range with its step. */
ZB_EXPORT double ZBniceNumber(double x, int round);
ZB_EXPORT double ZBgraphLabelRange(double min, double max, int ticks, double *low, double *high,
                                   int *decimals);


/* ---- multiplexed timeouts and interrupts (zkit_timer) ----------------------
 * The timeout queue over the real-time and CPU-time clocks.
 */

/* Every timeout is an event in one queue sorted by expiry (no two events
 * share an expiry).  Each kind has one POSIX timer, armed for the kind's
 * earliest event, whose expiry is delivered in thread context: the event's
 * counter is raised, its signal is sent to the thread that added it and its
 * callback is called.  Kind 0 runs on the real-time (monotonic) clock, kind
 * 1 on the process CPU-time clock.  The queue installs no signal handler. */
#define ZB_TIMER_REAL 0
#define ZB_TIMER_CPU 1

typedef int (*ZBtimerCallback)(int sig);

/* Empties the queue and resets the token counter (start-up). */
ZB_EXPORT void ZBinitMultiTimer(void);
/* Queues a timeout of `ms` milliseconds of the kind's clock.  `counter`
 * (may be NULL) is raised by one when it fires, `signal` (-1 none) is sent to
 * the calling thread, `callback` (may be NULL) is called with 14 (real
 * time) or 26 (CPU time).  Returns the token, or -1 (error 489). */
ZB_EXPORT int ZBaddTimeout(int kind, int ms, int *counter, int signal,
                           ZBtimerCallback callback, ErrorFuncP ef);
/* 1 when the event was queued and is removed, 0 otherwise. */
ZB_EXPORT int ZBcancelTimeout(int token);
/* Deliver the due event of the real-time (`sig` 14) or CPU-time (26) kind;
 * the timers' notifications call them. */
ZB_EXPORT void ZBrtimerHandler(int sig);
ZB_EXPORT void ZBvtimerHandler(int sig);
/* Deletes the timers and drops every queued event. */
ZB_EXPORT void ZBshutdownMultiTimer(void);
/* result = a - b; with `atleastone` a result <= 0 becomes 0 s 1 us. */
ZB_EXPORT void ZBsubtractTimeValue(struct timeval *result, const struct timeval *a,
                                   const struct timeval *b, int atleastone);
ZB_EXPORT void ZBaddTimeValue(struct timeval *result, const struct timeval *a,
                              const struct timeval *b);
/* Index of the first event of `kind` at or after index `from`, or -1. */
ZB_EXPORT int ZBfindNextEvent(int kind, int from);

/* Interrupts on the classic alarm clock (SIGALRM); the queue does not use
 * SIGALRM, so these leave it alone. */
typedef void (*ZBsignalHandler)(int sig);
/* Sets globcontrol.interruptflag; usable as a signal handler. */
ZB_EXPORT void ZBsetInterruptFlag(int sig);
/* Clears the flag; for non-zero `secs` sets an alarm that sets it and
 * returns the previous SIGALRM handler; for 0 stops the alarm, NULL. */
ZB_EXPORT ZBsignalHandler ZBsetInterruptTimeout(int secs);
/* `sig` sets the interrupt flag (`on`) or is ignored; returns 1. */
ZB_EXPORT int ZBlinkSignalToTimeout(int sig, int on);
/* Stops the alarm clock and installs `handler` for SIGALRM when not NULL
 * (the timer handlers restore the disposition the alarm functions found);
 * returns the interrupt flag. */
ZB_EXPORT int ZBresetInterruptTimeout(ZBsignalHandler handler);
/* Sets the alarm clock to `secs` with `onhandler` (or `offhandler` for 0) on
 * SIGALRM; the seconds left of the previous alarm go to `oldsecs`.  Returns
 * the previous SIGALRM handler. */
ZB_EXPORT ZBsignalHandler ZBalarm(unsigned int secs, ZBsignalHandler onhandler,
                                  ZBsignalHandler offhandler, unsigned int *oldsecs);



/* ---- global control record and settings (zkit_global) ----------------------
 * globcontrol: settings, switches, paths, the property database, slots.
 *
 * globcontrol is the one process-wide record of settings and shared state.
 * It is statically initialised with the defaults below; ZBinit completes it
 * and ZBshutdown frees what ZBinit allocated.  Readers take no lock;
 * setters store under globalmutex.
 */

/* One search-path list: the unresolved text (entries separated by
 * white space, in practice tabs, with $VARIABLES and a leading ~/) and its
 * resolved tab-separated form (NULL while unresolved). */
typedef struct zkit_pathvar {
    char *spec; /* list as written */
    char *dirs; /* resolved list or NULL */
} PathVar;
typedef PathVar *PathVarP;

/* The application record: filled by ZBinit from its arguments. */
struct zkit_pgminfo { /* PgmInfo, PgmInfoP: zkit_errfunc.h */
    char *appname;          /* short application name */
    char *applongname;      /* long application name */
    char *appversion;       /* application version text */
    char *appuri;           /* application URI (SOAP fault factor) */
    char *appmethod;        /* method of a web application */
    char *appschema;        /* schema of a web application */
    time_t appdate;         /* modification time of the program file */
    char *script;           /* script run by the host */
    char *secondary_script; /* second script of the host */
    char *wrapper;          /* wrapper program of the host */
};

#define ZB_NPATHVARS 21    /* search-path lists in pathvars */
#define ZB_NIPADDR 10      /* local IPv4 addresses kept */
#define ZB_NSCREENPROPS 7  /* screen property names */
#define ZB_NSYSTABLES 3    /* system tables */

struct zkit_propdef;

/* The property database and the alias list, embedded below (their
 * functions are in the property sections further down). */
typedef uint32_t PropCode;
#define ZB_PROPNAMECACHE 2048           /* sorted name-cache slots */
#define ZB_PROPHASHCACHE 65536          /* hash-cache slots (16-bit key) */

/* A name-cache slot; an empty slot is {NULL, NULL, 0}. */
typedef struct PropCacheSlot {
    char *name;                     /* cached name */
    PropDefinitionP def;            /* its definition; NULL for a bad name */
    int32_t owned;                  /* the slot owns name */
} PropCacheSlot;

typedef struct PropDatabase {
    PropDefinitionP first, last;    /* head and tail of the definition list */
    uint32_t maxcode;               /* highest property code in use */
    uint32_t codealloc;             /* length of the code array */
    PropDefinitionP *codes;         /* definition of each code */
    int32_t cachenext;              /* next name-cache slot to write */
    int32_t cacheused;              /* name-cache slots in use (sorted part) */
    PropCacheSlot *namecache;       /* name cache (ZB_PROPNAMECACHE slots) */
    PropCacheSlot *hashcache;       /* hash cache (ZB_PROPHASHCACHE slots) */
    urwmutex lock;                  /* the database lock */
    int32_t defcount;               /* number of linked definitions */
} PropDatabase;

/* One alias: a second name of a definition, resolved to its code. */
typedef struct PropAlias {
    uint32_t hash;                  /* case-folding hash of the alias name */
    uint32_t targethash;            /* the target's name hash */
    PropCode target;                /* the target's code */
    char *name;                     /* the alias name; NULL marks a free entry */
    char *targetname;               /* copy of the target's name */
} PropAlias;

typedef struct PropAliasList {
    int nalloc;                     /* allocated entries */
    int nused;                      /* entries in use */
    PropAlias *entries;             /* the entries */
    urwmutex lock;                  /* the list lock */
} PropAliasList;

typedef struct zkit_globcontrol {
    FILE *nullfp;               /* stream on the null device */
    FILE *consolefp;            /* stream on the console, NULL if unopenable */
    FILE *proplogfp;            /* destination of the computation log */
    FILE *errfp, *outfp;        /* streams taking descriptors 2 and 1 (host) */
    int apptype;                /* application type; 7 after start-up */
    int initialized;            /* 1 after a completed start-up */
    int initbegun;              /* set when ZBinit begins */
    PathVar scriptpackagepath;  /* search-path list 0: script packages */
    char *initscripts;          /* colon-separated start-up script names */
    ErrorFuncP tclerrfunc;      /* error function of a script layer (host) */
    int objectloadpolicy;       /* where the dynamic loader searches */
    PgmInfo pgminfo;            /* application information */
    int ncpus;                  /* online processors */
    char *machine;              /* machine name */
    char *platform;             /* platform string */
    char *osname;               /* system name and release */
    char *archname;             /* machine ":" platform (full start) */
    char *hostname;             /* node name */
    char *archpattern;          /* architecture pattern (full start) */
    int nipaddr;                /* known local IPv4 addresses, 0..10 */
    uint32_t ipaddr[ZB_NIPADDR];   /* addresses in network byte order */
    char *ipaddrstr[ZB_NIPADDR];   /* their dotted texts */
    int online;                 /* host-name lookups of local addresses allowed */
    char *username;             /* login name, fetched once */
    char *usercopy;             /* start-up's copy of the login name */
    char *useraffiliation;      /* affiliation for new authorship records */
    char userinitials[2];       /* first and last character of usercopy */
    char *useremail;            /* e-mail address for authorship and requests */
    char *userpubkey;           /* public key for authorship records */
    char instanceid[128];       /* user name followed by the start time */
    volatile sig_atomic_t interruptflag; /* set by interrupts */
    int connbondtypes;          /* B_TYPE bits of connecting bonds */
    int stablebondtypes;        /* B_TYPE bits that survive bond edits */
    int wedgemode;              /* wedge interpretation mode */
    int plookuplimit;           /* codes below have a direct slot lookup */
    int autoextendvectors;      /* writing past a vector's end extends it */
    int stereohmode;            /* stereo hydrogen mode */
    int aromaticitymodel;       /* 0 default; 1 also Daylight-style five- and
                                   six-membered aromatic rings; 2 no neutral
                                   atom without a ring double bond gives pi
                                   electrons */
    int keepstereohydrogens;    /* decoded hydrogens carrying stereo stay visible */
    PropDatabase propdb;        /* the property database */
    int badnamecache;           /* unknown cached names count as bad names */
    PathVar proppath;           /* 1: property definition files */
    PathVar filterpath;         /* 2: filter definition files */
    PathVar objectpath;         /* 3: loadable object modules */
    PathVar sourcepath;         /* 4: module sources */
    PathVar execpath;           /* 5: external executables */
    PathVar testdatapath;       /* 6: test data */
    PathVar auxdatapath;        /* 7: auxiliary data */
    PathVar typexpath;          /* 8: value-type extensions */
    PathVar cmdxpath;           /* 9: command extensions */
    PathVar filexpath;          /* 10: file-format extensions */
    PathVar tablexpath;         /* 11: table-format extensions */
    PathVar scriptpath;         /* 12: scripts */
    PathVar sqlpath;            /* 13: SQL scripts */
    PathVar stationpath;        /* 14: station definitions */
    PathVar keyxpath;           /* 15: key extensions */
    PathVar repxpath;           /* 16: alternative-representation extensions */
    PathVar dbxpath;            /* 17: database interfaces */
    PathVar librarypath;        /* 18: script libraries */
    PathVar fontpath;           /* 19: fonts (the one list resolved at start-up) */
    PathVar trustedobjectpath;  /* 20: trusted object modules */
    char *localdomain;          /* local domain suffix */
    /* host names of public lookup services: default and working copy */
    char *compounddbhost_default, *compounddbhost;   /* compound database */
    char *eutilshost_default, *eutilshost;           /* e-utilities service */
    char *resolverhost_default, *resolverhost;       /* structure name resolver */
    char *resolver2host_default, *resolver2host;     /* second name resolver */
    char *currencyhost_default, *currencyhost;       /* currency service */
    char *currency_default, *currency;               /* default currency code */
    char *captchadata[3];       /* captcha texts of a host; [1] a scratch file */
    char *basedir;              /* base directory (ZORBEKHOME) */
    char *datapath;             /* data directory (ZBgetDataPath) */
    char *swapdir;              /* directory of the object swap store */
    char *trustedexecdir;       /* trusted executable directory */
    char *javaclasspath;        /* class path put into CLASSPATH */
    int pathsinitialized;       /* path data initialised */
    int removebuildpath;        /* remove the build directory from lists */
    int sourceautoload;         /* autoloaded definitions look up sources */
    int netaccess;              /* network access level */
    int threading;              /* 0 makes every lock wrapper skip locking */
    int urlautoload;            /* URL entries of autoload paths may be used */
    FILE *logfile;              /* log stream closed at the end of shutdown */
    FILE *tracefp;              /* trace destination, NULL = standard error */
    char *screenprops[ZB_NSCREENPROPS]; /* names of the screen properties */
    /* defaults of new file records and file-layer settings */
    int filereadscope;          /* read scope, READ_MOL (1) */
    int filereadflag200;        /* read flag 0x200 added (on) */
    int filehaddmode;           /* hydrogen mode, H_ASIS (2) */
    uint64_t filereadflags;     /* read flags, 0x800000 */
    int fileoutputlevel;        /* output level, 2 */
    int filepaper;              /* paper, A4 (2) */
    int filewaitlimit;          /* seconds a waiting reader polls at the end; 0 without limit */
    int64_t minmmapsize, maxmmapsize; /* sizes of files mapped into memory */
    char *gunzipprogram;        /* gzip decompressor, "/usr/bin/gunzip" */
    char *bunzip2program;       /* bzip2 decompressor, "bunzip2" */
    char *iconvprogram;         /* character-set converter, "iconv" */
    uint64_t tracemask;         /* trace area mask */
    int depwarnings;            /* report unknown dependency names */
    int proptimeouts;           /* arm computation timeouts */
    int sigguards;              /* run compiled compute functions guarded */
    int nodefinitionfree;       /* resetting/freeing definitions does nothing */
    int defaultswapthreshold;   /* swap threshold of new datasets */
    int nens, nreactions, ndatasets; /* live major objects of each class */
    time_t starttime;           /* start-up time */
    int tzoffset;               /* seconds west of UTC at start-up */
    int cachelifetime;          /* seconds a per-user cache file stays valid */
    int swapmode;               /* requested swap mode */
    int valuebuflen;            /* length of value text buffers */
    int cpulimit, datalimit;    /* limits set by ZBsetResourceLimits */
    int pagesize;               /* memory page size */
    int ntclthreads;            /* registered interpreter threads */
    int nscanthreads;           /* running file-scan worker threads */
    int nlibthreads;            /* registered library threads */
    void *systables[ZB_NSYSTABLES]; /* element, fragment, SMARTS macro tables */
    struct zkit_propdef *traceprop; /* definition whose computations are traced */
    struct zkit_propdef *(*propautoloadhook)(const char *name);
    void *(*filterautoloadhook)(const char *text);
    int shuttingdown;           /* shutdown in progress */
    PropAliasList aliaslist;    /* the property alias list */
    /* ring perception settings (no public setters; tests set them
     * directly) */
    int ringbondtypes;          /* B_TYPE bits of bonds rings are perceived over */
    int ringsetmode;            /* 0 SSSR, 1 SSSR and triple rings, 2 and 3 envelopes too */
    int maxrings;               /* ring-count limit of ring perception */
    int maxformulaatoms;        /* atoms a decoded formula may have (10000) */
    double compatversion;       /* SMARTS compatibility level (4.9): below 4.9
                                   "x" counts hetero substituents */
    int maxlibthreads;          /* library threads holding slots at once
                                   (1 .. ZB_NTHREADSLOTS - 1, default 256) */
    ThreadSlot threadslots[ZB_NTHREADSLOTS]; /* per-thread computation slots */
    pthread_mutex_t globalmutex; /* recursive; exists before start-up */
    pthread_mutex_t typexmutex;  /* recursive; guards value-type extensions */
    char *filecontentdirs;       /* directories whose files' content file values
                                    may read (tab- or colon-separated); NULL none */
    /* network layer settings */
    int netlinelimit;            /* longest line or word a network reader
                                    returns (1,048,576 bytes) */
    char *listenaddress;         /* address listening ports bind to ("127.0.0.1") */
    char *netgroup;              /* netgroup of the local-host test; NULL none */
    char *orcidprefix;           /* identifier URL prefix of ORCID texts */
    long ssmatchsteplimit;       /* atom assignments one substructure search may try
                                    (default 10000000; 0: no limit) */
    char *tableschemauri;        /* base URI of the table document schema, a
                                    directory URI ending in "/"; NULL: the
                                    installed schema directory */
    char *recognitionprogram;    /* absolute path of the structure recognition
                                    program run on images without structure
                                    data; NULL or empty: none */
    int recognitiontimeout;      /* seconds the recognition program may run (30) */
    int connectretries;          /* connect retries, 1 s apart (5; negative: no end) */
    int asyncreplyport;          /* asynchronous reply port: 0 until set, -1 disabled */
    int asyncreplysock;          /* its listening socket, -1 until opened */
    int64_t netobjectlimit;      /* bytes an object or reply from a peer may have
                                    (64 MB) */
    char *httpproxy;             /* "host[:port]" of an HTTP proxy; NULL: direct */
    char *resolvernames;         /* host names of the structure-name resolver that
                                    the name lookup recognises (blank-separated) */
    char *resolvermode;          /* "resolver=" query of name decoding; NULL none */
} zkit_globcontrol;

ZB_EXPORT extern zkit_globcontrol globcontrol;

/* The 21 search-path lists in their fixed order, ended by NULL. */
ZB_EXPORT extern PathVar *const pathvars[ZB_NPATHVARS + 1];

/* Setters; each stores under globalmutex. */
ZB_EXPORT void ZBsetTrace(uint64_t mask);          /* high word is cleared */
ZB_EXPORT void ZBsetWedgeInterpretation(int mode);
ZB_EXPORT void ZBmakeStereoHydrogenExplicit(int mode);

/* Property definition adjustments made at start-up. */
ZB_EXPORT void ZBuseInternalScreenFunction(void);
ZB_EXPORT void ZBsetImageDataFormat(int type);
ZB_EXPORT void ZBsetVRMLDataFormat(int type);

/* Process services beside the record. */
#define ZB_ENVBUFSIZE 8192 /* bytes of the environment buffer */
ZB_EXPORT int ZBputenv(const char *text);   /* -1 when it does not fit */
ZB_EXPORT char *ZBtmpFileName(const char *prefix, const char *suffix,
                              const char *dir);
ZB_EXPORT FILE *ZBtmpFILE(void);
ZB_EXPORT const char *ZBgetUsername(void);
ZB_EXPORT void ZBgetLocalHostIPAddresses(void);
ZB_EXPORT char *ZBgetIPAddressString(char *buf, size_t size, const void *addr);
ZB_EXPORT FILE *ZBopenUnixSocket(const char *path, const char *mode,
                                 ErrorFuncP ef);
ZB_EXPORT FILE *ZBopenLogfile(const char *path);
ZB_EXPORT int ZBcloseLogfile(FILE *fp);


/* ---- library start-up and shutdown (zkit_init) -----------------------------
 * ZBinit and ZBshutdown.
 *
 * ZBinit is every host's first call: it completes globcontrol, builds the
 * property engine, claims thread slot 0 and installs the exit handler and
 * signal dispositions; a second call returns at once.  A start-up short of
 * memory reports error 1, frees what it made and leaves the library not
 * started (globcontrol.initialized 0); a later ZBinit starts afresh.
 * ZBshutdown (the exit handler) undoes it; a new ZBinit may follow.
 * Shutdown first refuses new property requests, SMILES decodes and ensemble
 * destructions (they fail at once with error 30 naming the call, until the
 * next ZBinit; an ensemble is then left as it is) and waits
 * up to 10 s for those under way in other threads; made from inside a
 * computation, or when the wait runs out, it is refused with error 30 and
 * the library stays as it was.  The exit handler waits for nothing: with
 * computations (or a start-up or shutdown) under way at exit, it leaves the
 * library as it is, and reports nothing but a trace line.
 */

/* The interpreter record of a definition's per-thread data. */
typedef enum zkit_interplevel {
    INTERPLEVEL_NONE = 0,
    INTERPLEVEL_BAREBONE = 1,
    INTERPLEVEL_BASIC = 2,
    INTERPLEVEL_SLAVEGUI = 3,
    INTERPLEVEL_GUI = 4,
    INTERPLEVEL_NONE_NODELETE = 5
} InterpreterLevel;
typedef enum zkit_interptype { INTERPRETER_NONE = 0, INTERPRETER_TCL = 1 } InterpreterType;
typedef struct zkit_interpinfo {
    InterpreterLevel level; /* set-up level */
    InterpreterType type;   /* interpreter kind */
    char *name;             /* owned name, "interp%d" by default */
    void *slave;            /* slave interpreter */
    void *master;           /* master interpreter */
    pthread_t iptid;        /* thread the interpreter belongs to */
    char *proclist;         /* owned list of procedures */
} InterpreterInfo;
typedef InterpreterInfo *InterpreterInfoP;

ZB_EXPORT void ZBinit(void *interp, int argc, char **argv, int minimal,
                      const char *longname, const char *shortname,
                      const char *version, int apptype);
ZB_EXPORT void ZBresetGlobals(void);
ZB_EXPORT void ZBshutdown(void);
ZB_EXPORT void ZBsignalExit(int sig);
ZB_EXPORT int ZBsetExitFunction(void (*handler)(void), const char *name);
ZB_EXPORT int ZBsetResourceLimits(int cpuseconds, long databytes);
ZB_EXPORT void ZBinternalConsistencyChecks(void);
ZB_EXPORT void ZBinitInterpreterInfo(InterpreterInfo *info, const char *name);
ZB_EXPORT int ZBsetInterpreterLevel(InterpreterInfo *info, int type, int level,
                                    const char *name, int flags);

/* Getters. */
ZB_EXPORT int ZBgetValueBufferLength(void);
ZB_EXPORT const char *ZBgetFontPath(void);
ZB_EXPORT const char *ZBgetDataPath(void);
ZB_EXPORT int ZBgetPrime(int index); /* beyond 1154 the following primes; 0 below 0 */
ZB_EXPORT const char *ZBgetAppVersion(void);


/* ---- script-interpreter substitutes (zkit_interp, zkit_notcl) --------------
 * Handle decoding and the autoload hooks.
 *
 * The toolkit runs without a script interpreter: the operations through
 * which a scripted host would name objects or run script callbacks give
 * fixed answers.  A handle is an object's address printed with "%p"; it is
 * decoded only when it names a live object of the class asked for.
 */
ZB_EXPORT int ZBallocateEnsembleHandle(void *interp, void *obj);
ZB_EXPORT int ZBallocateReactionHandle(void *interp, void *obj);
ZB_EXPORT int ZBallocateDatasetHandle(void *interp, void *obj);
ZB_EXPORT int ZBallocateFileHandle(void *interp, void *obj);
ZB_EXPORT int ZBallocateTableHandle(void *interp, void *obj);
ZB_EXPORT int ZBallocateObjectHandles(void *obj);
ZB_EXPORT void *ZBdecodeEnsHandle(void *interp, const char *text, int lock);
ZB_EXPORT void *ZBdecodeReactionHandle(void *interp, const char *text, int lock);
ZB_EXPORT void *ZBdecodeDatasetHandle(void *interp, const char *text, int lock);
ZB_EXPORT void *ZBdecodeTableHandle(void *interp, const char *text, int lock);
ZB_EXPORT int Tcl_ClearHandle(char *text);

/* Fixed answers of the absent interpreter. */
ZB_EXPORT int ZBtryAutoload(void *interp, const char *name);
ZB_EXPORT int ZBsilentTclCmd(void *interp, int flags, const char *command);
ZB_EXPORT int ZBcomputePropWithTclScript(void *pac);
ZB_EXPORT int ZBcallTclCallback(void *interp, const char *callback, void *obj);
ZB_EXPORT int ZBcallTclCallback2Minor(void *interp, const char *callback,
                                      void *obj1, void *obj2);
ZB_EXPORT int ZBexecuteProcIfKnown(void);
ZB_EXPORT int ZBtclResultCheck(void);
ZB_EXPORT int ZBflushTclChannel(void *channel);
ZB_EXPORT void ZBsetupInputHandler(void *interp, void *obj);
ZB_EXPORT void ZBremoveTableAssociation(void *obj);
ZB_EXPORT int xdr_tclproclist(void *xdrs, void *list);
ZB_EXPORT int ZBwriteXPMIcon(void *fp, void *obj);
ZB_EXPORT int ZBwriteEnsConfiguration(void *fp, void *obj);

/* Script procedures embedded in definition texts: skipped over. */
ZB_EXPORT const char *ZBreadTclProcedureFromString(void *ipinfo, const char **cursor,
                                                   int *linecount, ErrorFuncP ef,
                                                   char **nameout, void *target);
ZB_EXPORT int ZBreadTclProcedureFromFile(void *ipinfo, FILE *fp, int *linecount,
                                         ErrorFuncP ef, char **nameout, void *target);

/* Autoload functions: look a name up along one search-path list.  The
 * buffer variants write the full path into buf (4096 bytes at least). */
ZB_EXPORT struct zkit_propdef *ZBautoloadProperty(const char *name);
ZB_EXPORT void *ZBautoloadFilter(const char *text);
ZB_EXPORT int ZBautoloadScript(const char *name, char *buf);
ZB_EXPORT int ZBautoloadObject(const char *name, char *buf);
ZB_EXPORT int ZBautoloadFileExtension(const char *name, char *buf);
ZB_EXPORT int ZBautoloadTableExtension(const char *name, char *buf);
ZB_EXPORT int ZBautoloadTypeExtension(const char *name, char *buf);
ZB_EXPORT int ZBautoloadCmdExtension(const char *name, char *buf);
ZB_EXPORT int ZBautoloadAltRepExtension(const char *name, char *buf);
ZB_EXPORT int ZBautoloadDbInterface(const char *name, char *buf);
ZB_EXPORT int ZBautoloadAuxdata(const char *name, char *buf);
ZB_EXPORT int ZBautoloadTestdata(const char *name, char *buf);
ZB_EXPORT int ZBautoloadExecutable(const char *name, char *buf);
ZB_EXPORT int ZBautoloadSource(const char *name, char *buf, const char *suffix);

/* Date and time text to seconds since the epoch (local time); 0 and
 * *seconds 0 when no format fits. */
ZB_EXPORT int ZBdecodeTime(const char *text, time_t *seconds);

/* Collector of valid property definitions for list walks. */
typedef struct zkit_validpropentry {
    struct zkit_propdef *ps; /* the definition */
    int count;               /* lists (type 3) it was found on */
} ValidPropEntry;
typedef struct zkit_validpropcollector {
    ValidPropEntry *entries; /* entry array */
    int allocated;           /* its capacity */
    int nentries;            /* entries in use */
    int nobjects;            /* objects seen */
} ValidPropCollector;
ZB_EXPORT int ZBvalidPropList(ValidPropCollector *collector, void *list,
                              void *reserved, int type, int firstonly);



/* ---- system utilities (zkit_util) ------------------------------------------
 * String tables, sorting helpers, hashes, processes and sockets.
 */

/* Counting distinct texts: ZBstringCount returns how often the text has
 * been counted, this call included; the first call creates the counter. */
typedef struct zkit_stringcountentry {
    char *text;     /* copy of the text */
    uint32_t hash;  /* strhash of the text, no case folding */
    int count;      /* times counted */
} StringCountEntry;
typedef struct zkit_stringcounter {
    int allocated;             /* capacity, 50 at creation, doubling */
    int nentries;              /* entries in use */
    StringCountEntry *entries; /* the distinct texts */
} StringCounter;
ZB_EXPORT int ZBstringCount(const char *text, StringCounter **counter);
ZB_EXPORT void ZBstringCountEnd(StringCounter *counter);

/* The ensemble's atoms whose scratch integer is positive, in ascending
 * order of it, in a new heap vector with room for all atoms (the caller
 * frees it); returns their number. */
struct zkit_ens;
struct zkit_atom;
ZB_EXPORT int ZBsortedAtomScratchVector(struct zkit_ens *ens, struct zkit_atom ***vector);

/* Files, time and processes. */
ZB_EXPORT int ZBfileIsOnLocalFilesystem(const char *path);
ZB_EXPORT struct tm *ZBgetLocalTime(const time_t *t, struct tm *tm);
ZB_EXPORT struct tm *ZBgetGMTime(const time_t *t, struct tm *tm);
ZB_EXPORT struct timespec *ZBfillTimespec(struct timespec *ts, long ms);
/* Runs a program found along PATH with the given arguments (NULL ends
 * them), directly and without a shell.  Flag 0x1 sends its output to the
 * null device, 0x2 waits for it (result 0); otherwise the child's pid. */
ZB_EXPORT int ZBexecuteProgram(const char *name, int flags, ErrorFuncP ef, ...);
ZB_EXPORT int ZBterminateProgram(int pid, int sig);
/* Forks; the parent ends at once with status 0, the detached child
 * continues (1).  The toolkit never calls it itself. */
ZB_EXPORT int ZBrunInBackground(void);

/* A reference-counted table of texts or byte blocks in rows of one or two
 * columns; entry k is in row k / ncols, column k % ncols.  Every entry's
 * bytes are followed by a 0 byte in the text buffer. */
typedef struct zkit_stringtable {
    int allocated;    /* entry capacity, 20 at creation */
    int textsize;     /* bytes of the text buffer, 1024 at creation */
    int nentries;     /* entries in use */
    int textused;     /* bytes used in the text buffer */
    int ncols;        /* entries per row: 1, or 2 once a pair was added */
    int nrows;        /* rows in use */
    int refcount;     /* holders of the table */
    int reserved;     /* unused */
    char **entries;   /* pointers into text, NULL for a NULL entry */
    int *lengths;     /* byte length of each entry */
    char *text;       /* the text buffer */
    ContextP context; /* pool of all its memory, NULL for the heap */
} StringTable;
typedef StringTable *StringTableP;

ZB_EXPORT StringTable *ZBcreateStringTable(ContextP ctx);
ZB_EXPORT int ZBfreeStringTable(StringTable *t);
ZB_EXPORT StringTable *ZBdupStringTable(StringTable *t);
ZB_EXPORT int ZBaddStringTableBlob(StringTable *t, const void *bytes, int len, int unique);
ZB_EXPORT int ZBaddStringTableString(StringTable *t, const char *text, int unique);
ZB_EXPORT int ZBaddStringTableBlobPair(StringTable *t, const void *bytes1, int len1,
                                       const void *bytes2, int len2, int unique);
ZB_EXPORT int ZBaddStringTableStringPair(StringTable *t, const char *text1,
                                         const char *text2, int unique);
ZB_EXPORT const char *ZBgetStringTableString(const StringTable *t, int row);
ZB_EXPORT const void *ZBgetStringTableBlob(const StringTable *t, int row, int *len);
ZB_EXPORT const char *ZBgetStringTableRowColString(const StringTable *t, int row, int col);
ZB_EXPORT const void *ZBgetStringTableRowColBlob(const StringTable *t, int row, int col,
                                                 int *len);
ZB_EXPORT int ZBfindStringTable(const StringTable *t, const char *text);
ZB_EXPORT void ZBresetStringTable(StringTable *t);
ZB_EXPORT char *ZBgetStringTableList(char *buffer, const StringTable *t, int col, int sep);

/* ---- autoload path scanning and the user cache (zkit_auto) ------------------
 * Extension files found on demand along a search-path list, then "." and
 * the home directory.  Entries: directories; "dir*" searches each
 * subdirectory; "dir#" the subdirectory named after the part of the name
 * after its first "_" in upper case; URLs, fetched only with `netaccess` 2
 * or more and `urlautoload` set (and only "http://" or "https://"), their
 * files copied into the per-user cache ~/.zbcache (mode 0700, files 0600).
 * A cache copy older than `cachelifetime` seconds is deleted when met.
 *
 * The callback gets the entry (directory or URL; NULL for the name itself),
 * the file's path, the fetch's string table (an empty one for local files),
 * the caller's buffer, the base name and the four pass-through values; a
 * non-zero result accepts the file and ends the scan with that result.
 * A base name holding "/" or ".." is never searched for (result 0). */
typedef intptr_t (*ZBautoCallback)(const char *dir, const char *path, StringTable *table,
                                   char *outbuffer, const char *base, void *pass1,
                                   void *pass2, void *pass3, void *pass4);
ZB_EXPORT intptr_t ZBscanAutoPath(const char *pathlist, const char *name, const char *suffix1,
                                  const char *suffix2, const char *suffix3, int ignored,
                                  ZBautoCallback cb, char *outbuffer, void *pass1, void *pass2,
                                  void *pass3, void *pass4);
/* 1 when the file was copied into the cache under the last component of
 * name (of path when name is blank). */
ZB_EXPORT int ZBcacheFile(const char *path, const char *name);
/* Callbacks: the path into outbuffer (a new 4096-byte heap buffer when it
 * is NULL); the first definition or filter read from a definition or filter
 * file (NULL for any other file), its path into outbuffer. */
ZB_EXPORT char *ZBreturnFullPathname(const char *dir, const char *path, StringTable *table,
                                     char *outbuffer);
ZB_EXPORT struct zkit_propdef *ZBautoReadPropDescFile(const char *dir, const char *path,
                                                      StringTable *table, char *outbuffer);
ZB_EXPORT struct PropFilter *ZBautoReadFilterDescFile(const char *dir, const char *path,
                                                      StringTable *table, char *outbuffer);
/* With `sourceautoload` on: a heap copy of the path of the module source
 * (suffix "c" or "cc") named like the file; else NULL. */
ZB_EXPORT char *ZBfindCorrespondingSource(const char *path);

/* Clips a line against a label box (left <= x <= right, top <= y <= bottom)
 * keeping its longer outside piece; 0 when nothing is left to draw or the
 * box is empty. */
ZB_EXPORT int ZBshieldLine(double *x1, double *y1, double *x2, double *y2, double left,
                           double top, double right, double bottom);

ZB_EXPORT int ZBcountSetBits(uint32_t v);

/* RC4: 256 state words followed by the indices i and j. */
#define ZB_RC4_STATE_WORDS 258
ZB_EXPORT void rc4ExpandKey(uint32_t *state, const unsigned char *key, int keylen);
ZB_EXPORT void rc4Crypt(uint32_t *state, unsigned char *buffer, int len);

/* Bounded decoders: the len bytes read as one terminated text. */
ZB_EXPORT int ZBdecodeIntBytes(const char *bytes, int len, int *value);
ZB_EXPORT int ZBdecodeLongBytes(const char *bytes, int len, long *value);
ZB_EXPORT int ZBdecodeULongBytes(const char *bytes, int len, unsigned long *value);
ZB_EXPORT int ZBdecodeTimeBytes(void *unused, const char *bytes, int len, time_t *seconds);
union pval;
ZB_EXPORT int ZBdecodeColorBytes(const char *bytes, int len, ContextP ctx, union pval *cell);

/* FNV-1a hashes; a negative n means the text length. */
ZB_EXPORT uint32_t fnvhash32(const void *bytes, long n);
ZB_EXPORT uint64_t fnvhash64(const void *bytes, long n);

/* qsort comparators (pointers to two elements; -1, 0, 1).  The double
 * comparators count values within a relative 1e-5 as equal, so they suit
 * qsort-style sorts only, never ordered containers (not a strict weak
 * order).  The Long variants compare the platform's long. */
ZB_EXPORT int ZBqsortCompareDouble(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareDoubleInverse(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareInt(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareInt32(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareLong(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareIntInverse(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareInt32Inverse(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareLongInverse(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareUInt32(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareULong(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareULongInverse(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareAbsInt(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareIntPair(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareIntPairInverse(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareInt64(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareInt64Inverse(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareUInt64(const void *a, const void *b);
ZB_EXPORT int ZBqsortCompareUInt64Inverse(const void *a, const void *b);

/* HTML character entities: "&gt;", "&lt;", "&quot;", "&amp;", numeric
 * references for the control codes 0-31 and 128-159 and the named entities
 * of 160-255.  ZBgetHTMLEntity with linebreaks maps a line feed to "<BR>"
 * and a carriage return to ""; it returns NULL for characters that need no
 * entity.  ZBdecodeHTMLEntity gives the code of the entity that a text
 * begins with, or -1. */
ZB_EXPORT const char *ZBgetHTMLEntity(int ch, int linebreaks);
ZB_EXPORT int ZBdecodeHTMLEntity(const char *text);


/* ---- asynchronous property computation (zkit_propthread) -------------------
 * Worker threads that compute properties in the background (ZBneed with
 * flag 0x4000).  ZBstartPropComputationThread computes the definition's
 * required inputs in the calling thread, then starts a worker on a
 * duplicate of the major object; the slot is `underway` meanwhile: 1
 * started, 0 not.  ZBcomputePropertyInThread is the worker's thread
 * function.  ZBwaitForPropertyThreadComputation joins the worker of a
 * descriptor (each worker exactly once), brings its values and by-products
 * into the caller's object under the object's mutex (or, when the worker
 * failed, frees the slot's values and makes the worker's error the waiting
 * thread's last error) and returns the worker's result, 1 or 0.  Results
 * are discarded (0) when the caller's object was modified meanwhile. */
struct PropAccess;
struct zkit_propdesc;
ZB_EXPORT int ZBstartPropComputationThread(struct zkit_majorobj *obj, struct PropAccess *pac,
                                           int flags, ErrorFuncP ef);
ZB_EXPORT void *ZBcomputePropertyInThread(void *arg);
ZB_EXPORT int ZBwaitForPropertyThreadComputation(struct zkit_propdesc *desc);


/* ---- XDR stream back ends (zkit_xdrstream) ---------------------------------
 * Extra XDR streams (RFC 4506, the stream record of libtirpc) over a socket,
 * a memory buffer and a gzip file; swap files, compressed files, blobs and
 * the remote protocols write through them.  The operation is XDR_ENCODE (0)
 * or XDR_DECODE (1).  Every 32-bit quantity travels most significant byte
 * first, and the long operations move exactly four bytes.
 *
 * xdrsocket_create: a stream over a connected socket, buffered in both
 * directions (4096 bytes each); the socket, or -1 when memory runs out.
 * Output waits in the buffer until xdrsocket_flush (1 when every byte went)
 * or the stream's destroy operation sends it; the socket stays open.
 *
 * xdrbuf_create: a stream over a growable buffer.  Decoding reads the data
 * the buffer holds (from buf to ptr); encoding re-initialises the buffer
 * empty and grows it as needed.  The position is the offset from buf.  The
 * stream's destroy operation frees the buffer (ZBfreeFileBuffer).
 *
 * xdrgzio_create_fd: a gzip stream ("wb" at zlib's default level, or "rb")
 * on a descriptor of its own duplicated from fd, so that destroying the
 * stream leaves fd open; 1 or 0.  xdrgzio_create does the same for a stdio
 * stream, flushed first for encoding, read from its current position for
 * decoding. */
struct __rpc_xdr;
ZB_EXPORT int xdrsocket_create(struct __rpc_xdr *xdrs, int sock, int op);
ZB_EXPORT int xdrsocket_flush(struct __rpc_xdr *xdrs);
ZB_EXPORT void xdrbuf_create(struct __rpc_xdr *xdrs, FileBuffer *buffer, int op);
ZB_EXPORT int xdrgzio_create(struct __rpc_xdr *xdrs, FILE *fp, int op);
ZB_EXPORT int xdrgzio_create_fd(struct __rpc_xdr *xdrs, int fd, int op);


/* ---- object swap store (zkit_swap) -----------------------------------------
 * Ensembles and reactions marked for swapping (status 0x80) are staged when
 * released (0x102) and written by a store thread, 128 or more at a time, to
 * gzip-compressed XDR files named after their handles in the swap directory
 * (globcontrol.swapdir, else "zorbek<pid>" in the temporary directory, mode
 * 0700, files 0600); a written object (0x202) keeps only its head until it
 * is read back.  The stage holds at most 256 objects.
 *
 * ZBswapInit sets up the store on first use; ZBswapFinalize (at shutdown)
 * stops the store thread and removes the directory the store created.
 * ZBswapEnsOut and ZBswapReactionOut stage an object: 1 staged (or already
 * staged or written), 0 for NULL or failure.  ZBswapEnsIn and
 * ZBswapReactionIn bring the content back: 1 when it is in memory
 * afterwards, 0 on failure (error 460 without a swap file).  The delete
 * hooks drop an object's stage entry and swap file.  ZBupdateDatasetSwapStatus
 * keeps at most the dataset's swapthreshold members in memory (a negative
 * threshold reads every member back).  The remaining functions are the
 * store's steps: staging, writing one object, and the store thread. */
struct zkit_ens;
struct zkit_reaction;
struct zkit_dataset;
ZB_EXPORT int ZBswapInit(ErrorFuncP ef);
ZB_EXPORT void ZBswapFinalize(void);
ZB_EXPORT char *ZBswapFileName(char *buf, size_t size, struct zkit_majorobj *obj, ErrorFuncP ef);
ZB_EXPORT int ZBswapEnsOut(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBswapReactionOut(struct zkit_reaction *rxn, ErrorFuncP ef);
ZB_EXPORT int ZBswapEnsIn(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBswapReactionIn(struct zkit_reaction *rxn, ErrorFuncP ef);
ZB_EXPORT int ZBswapEnsDelete(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBswapReactionDelete(struct zkit_reaction *rxn, ErrorFuncP ef);
ZB_EXPORT int ZBswapDatasetDelete(struct zkit_dataset *dataset, ErrorFuncP ef);
ZB_EXPORT int ZBupdateDatasetSwapStatus(struct zkit_dataset *dataset, ErrorFuncP ef);
ZB_EXPORT int ZBaddMajorobjToStage(struct zkit_majorobj *obj);
ZB_EXPORT int ZBremoveMajorobjFromStage(struct zkit_majorobj *obj);
ZB_EXPORT int ZBswapMajorobjToStore(struct zkit_majorobj *obj, ErrorFuncP ef);
ZB_EXPORT int ZBswapEnsToStore(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT void *ZBswapStoreThread(void *ef);


/* ---- debug dumps (zkit_debug) ----------------------------------------------
 * Label texts and dumps of objects for messages and traces.
 */


/* ---- file and stream services (io) -----------------------------------------
 * File buffers, Base64, URL and temporary-directory helpers.
 */
/* Magic tests: 1 when a line of the file (after XML declarations, comments
 * and '#' lines) contains the magic text; 1 for an XML file. */
ZB_EXPORT int ZBcheckFileMagicString(const char *path, const char *magic);
ZB_EXPORT int ZBfileIsXML(const char *path);
ZB_EXPORT int ZBfileIsTmpFile(const char *path);
ZB_EXPORT void ZBclearFileList(char **list, int release);
/* A copy of a file list whose temporary files are fresh hard links (other
 * names are copied as they are); NULL for an empty list. */
ZB_EXPORT char *ZBdupFileList(const char *list);
/* NULL for a blank path; a copy of a path that is no existing temporary file;
 * else a new temporary name (prefix, the path's suffix) linked to the file. */
ZB_EXPORT char *ZBlinkTmpFile(const char *path, const char *prefix);

/* A growable text buffer: an inline block of ZB_FILEBUFFER_STATIC bytes is
 * used until more is needed, then a heap block owned by the buffer.  The
 * text runs from buf to ptr and is NUL-terminated. */
#define ZB_FILEBUFFER_STATIC 8192

struct zkit_filebuffer {
    uint32_t size;      /* capacity of the current storage in bytes */
    int32_t isallocated; /* 1 when ZBinitFileBuffer allocated the record */
    int32_t lc;         /* line counter */
    char *buf;          /* start of the storage: staticbuf or a heap block */
    char *ptr;          /* end of the text so far, inside buf */
    char staticbuf[ZB_FILEBUFFER_STATIC]; /* inline storage */
};

ZB_EXPORT FileBuffer *ZBinitFileBuffer(FileBuffer *fb);
ZB_EXPORT void ZBresetFileBuffer(FileBuffer *fb);
ZB_EXPORT void ZBfreeFileBuffer(FileBuffer *fb);
ZB_EXPORT int ZBresizeFileBuffer(FileBuffer *fb, size_t size);

/* Base64 of either alphabet ("+", "-", "$" for 62; "/", "_", "^" for 63);
 * white space and "^M" pairs are skipped, decoding stops at any other
 * character ("=" padding included).  At most size bytes are written; the
 * result is the number written.  A negative length means the text length. */
ZB_EXPORT int ZBdecodeBase64(unsigned char *buffer, size_t size, const char *text,
                             long length);

ZB_EXPORT int ZBlooksLikeURL(const char *text, int unused);
/* Base64 of the standard or the URL-safe alphabet ("=" allowed, white space
 * and "^M" pairs skipped); a negative length means the text length.  An
 * empty text is base64. */
ZB_EXPORT int ZBisBase64(const char *text, long length);
/* 1 when the text, after white space, begins with "<", ends with ">" before
 * trailing white space, and parses as one complete XML document. */
ZB_EXPORT int ZBlooksLikeXML(const char *text);
/* Expands a printable text (encoding 0 base64, 1 hexadecimal, 2 raw bytes,
 * 3 base64 in lines) of compressed bytes (method 0 none, 1 zlib, 4 and 6
 * zlib with preset dictionary 1 or 2, 8 one gzip member) into a new block
 * in ctx, with its length in *outlen.  Results past 16,777,215 bytes are
 * refused (error 372); other failures report error 229 (371 for a method
 * not served) and give NULL. */
ZB_EXPORT void *ZBunpackBuffer(const char *text, size_t length, int encoding, int method,
                               ContextP ctx, ErrorFuncP ef, size_t *outlen);
/* Compresses length bytes of data under the method (0 none, 1 zlib, 4 and
 * 6 zlib with preset dictionary 1 or 2) at the level (-1: the library's
 * default) and writes the result in the encoding (0 base64, 1 hexadecimal,
 * 2 raw bytes, 3 base64 with a line feed after every 76 characters) into a
 * new block in ctx (always a new block, even for method none and raw
 * bytes); texts end in a zero byte that *outlen does not count.  More than
 * maxsize compressed bytes: error 372.  Other methods: error 371. */
ZB_EXPORT void *ZBcompressBuffer(const void *data, size_t length, int encoding, int method,
                                 int level, size_t maxsize, ContextP ctx, ErrorFuncP ef,
                                 size_t *outlen);
/* The text of a zlib status code. */
ZB_EXPORT const char *strzerror(int code);
/* Decodes a zero-terminated printable text (encoding 0 or 3 base64, 1
 * hexadecimal) into at most size bytes of output; *outlen gets the count.
 * Base64 skips characters outside its alphabet and ends at "=".  NULL for
 * another encoding or a hexadecimal text of odd length or with a
 * character that is no digit. */
ZB_EXPORT unsigned char *ZBdecodePrintableRep(unsigned char *output, size_t size,
                                              const char *text, int encoding, size_t *outlen);
/* The first deflate byte of the gzip member at data (its header checked and
 * passed over), *length reduced by the header's length; NULL for a header
 * that is not gzip's, ends early or fails its own CRC. */
ZB_EXPORT const unsigned char *ZBskipGzipHeader(const unsigned char *data, size_t *length);
/* Collects sample bytes for a preset dictionary of size bytes (262,144 when
 * negative); when enough are in, writes them to path as a C table and
 * returns 1, else 0. */
ZB_EXPORT int ZBcomposeDictionary(const void *data, size_t length, const char *path, int size);
/* Hexadecimal dump to standard output, 16 bytes a line. */
ZB_EXPORT void ZBdumpBuffer(const void *data, long count);
/* Prints the bytes as base64 with their encoded size to standard output. */
ZB_EXPORT void ZBprintBinaryCompressedBlob(const void *data, size_t length);
/* Fetches an http, ftp, gopher or file URL into a stream: *fpp (NULL: a
 * private stream, closed), a named temporary file "zorbek..." (mode 0600)
 * whose name is added to tmpnames when it is given, else an anonymous one.
 * flags bit 0: header only (HEAD); bit 1: reply header lines copied before
 * the body.  redirects: how many 302 replies may be followed (to http URLs
 * only).  www: NULL or the caller's record, filled with the split URL and
 * the reply's type, size and date.  status: the last HTTP or FTP reply code.
 * Results: 0 done (stream rewound), 1 host unknown, 2 wait failed, 3 time-out
 * or short transfer, 4 scheme not served (https included), 5 connection or
 * protocol failure (also: netaccess 0, a line end in the URL, cookies, user
 * or password), 6 FTP login refused, 7 not found or refused (HTTP 4xx and
 * 5xx), 8 no usable passive FTP, 9 no socket. */
ZB_EXPORT int ZBfetchURL(const char *url, const char *cookie, const char *setcookie, int flags,
                         int redirects, time_t ifmodifiedsince, void *www, FILE **fpp,
                         int timeout, int *status, StringTable *tmpnames);
ZB_EXPORT int ZBlooksLikeMagicFile(const char *name);
ZB_EXPORT int ZBlooksLikePipe(const char *name);

/* The temporary directory: TMPDIR, "/tmp" or "." (the first that is a
 * readable, writable and searchable directory), chosen once per process;
 * error 322 and NULL when none is. */
ZB_EXPORT const char *ZBgetCurrentTmpDir(ErrorFuncP ef);

/* The full path of the first accessible candidate (the name itself, then
 * the name in each directory of dirs, split at the characters of
 * separators; NULL separators: dirs is one directory) into pathbuf, or into
 * a new 4097-byte block when pathbuf is NULL; NULL when none is. */
ZB_EXPORT char *ZBfindSimpleFile(const char *name, const char *dirs, const char *separators,
                                 int mode, int size, char *pathbuf);
/* 1 when the path lies in the temporary directory, "/tmp/" or "/var/tmp/". */
ZB_EXPORT int ZBfileIsTmpFile(const char *path);
/* Deletes the temporary files named in a list (separated by white space,
 * ",", ":" or ";"): only regular files whose resolved directory is a
 * temporary directory, never through a link.  Frees the text when release
 * is set; the pointer is cleared in both cases. */
ZB_EXPORT void ZBclearFileList(char **list, int release);


/* ---- provenance records (zkit_bio) -------------------------------------------
 * Authorship heads every registry row, property definition, filter and
 * dataset: who made an item, under which licence, in which version.  Its
 * texts are either borrowed (constants, another record's texts) or owned
 * (allocated in the owner's pool, the heap without one); the functions say
 * which.
 */
typedef enum zkit_licensetype {
    LICENSE_CLASS_MORVANTA = 0,          /* the toolkit maker's own licence */
    LICENSE_CLASS_GPLV2 = 1,
    LICENSE_CLASS_GPLV3 = 2,
    LICENSE_CLASS_LGPL = 3,
    LICENSE_CLASS_BSD = 4,
    LICENSE_CLASS_APACHE = 5,
    LICENSE_CLASS_CREATIVE_COMMONS = 6,
    LICENSE_CLASS_PUBLIC_DOMAIN = 7,
    LICENSE_CLASS_PROPRIETARY = 8,
    /* a licence class text that names no class (the word decoders'
     * no-match value) */
    LICENSE_CLASS_UNKNOWN = -999987
} LicenseType;

typedef enum zkit_refcategory {
    REF_NONE = 0,
    REF_GENERAL = 1,
    REF_CHILD = 2,
    REF_PARENT = 3,
    REF_USES = 4
} RefCategory;

typedef enum zkit_signaturestatus {
    SIGNATURE_NONE = 0,
    SIGNATURE_MYSELF = 1,
    SIGNATURE_READ = 2,
    SIGNATURE_VERIFIED = 3,
    SIGNATURE_INVALID = 4
} SignatureStatus;

#define ZB_UUID_SIZE 37 /* 36 characters and the terminator */
#define ZB_NULL_UUID "00000000-0000-0000-0000-000000000000"
#define ZB_QUALIFIED_NAME_SIZE 77 /* buffer of ZBgetQualifiedName */

typedef struct zkit_reference {
    char uuid[ZB_UUID_SIZE]; /* UUID of the referenced item */
    RefCategory refcat;      /* how it relates */
} Reference;

typedef struct zkit_authorship {
    char *itemname;                   /* the item's name */
    char *author;                     /* author */
    char *affiliation;                /* author's organisation */
    char *email;                      /* contact address */
    char *author_url;                 /* author's web page */
    char *orcid;                      /* author's ORCID identifier URL */
    char *version;                    /* item version, "1.0" by default */
    char *comment;                    /* free comment */
    time_t date;                      /* creation time */
    int regid;                        /* registration id; 0 = none */
    char *info_url;                   /* documentation page */
    char *doi;                        /* digital object identifier */
    char *literature;                 /* literature reference */
    char *keywords;                   /* keywords */
    LicenseType license;              /* licence class */
    char *license_url;                /* licence text location */
    char *category;                   /* category */
    char *repopath;                   /* repository path */
    int nxrefs;                       /* number of cross-references */
    Reference *xrefs;                 /* the cross-references */
    char base_uuid[ZB_UUID_SIZE];     /* UUID of the item's lineage */
    char version_uuid[ZB_UUID_SIZE];  /* UUID of this version */
    char instance_uuid[ZB_UUID_SIZE]; /* UUID of this copy */
    uint32_t flags;                   /* item flags */
    char *pubkey;                     /* public key of the signer */
    char *md5;                        /* digest of the item */
    char *signature;                  /* signature of the item */
    SignatureStatus sigstat;          /* state of the signature */
} Authorship;
typedef Authorship *AuthorshipP;

/* Resets a record for a new item: author, affiliation, e-mail and public
 * key from the user settings of globcontrol and version "1.0" (owned copies
 * when own is set, else borrowed), date now, proprietary licence, null
 * UUIDs.  Returns the flags argument as 0 or 1 (also stored in flags). */
ZB_EXPORT int ZBinitAuthorship(Authorship *a, int flags, int own, ContextP ctx);
/* Frees the texts and references when owned is set, forgets them in any
 * case, and resets the other fields. */
ZB_EXPORT Authorship *ZBfreeAuthorship(Authorship *a, int owned, ContextP ctx);
/* Replaces dst's texts (owned or NULL) and references by owned copies of
 * src's, and copies its base and version UUIDs; the instance UUID becomes
 * null (a copy is a new instance).  Returns the copied flags. */
ZB_EXPORT uint32_t ZBcopyAuthorship(Authorship *dst, const Authorship *src, ContextP ctx);
/* Replaces every text and the reference array by an owned duplicate. */
ZB_EXPORT void ZBdynamizeAuthorship(Authorship *a, ContextP ctx);
/* Fills the record with the toolkit's own authorship (owned texts). */
ZB_EXPORT void ZBsetSystemAuthor(Authorship *a, ContextP ctx);
/* The item name (at most 64 characters) and "#regid" when regid is not 0;
 * NULL (and an empty buffer) for a blank name.  buf: 77 bytes at least. */
ZB_EXPORT char *ZBgetQualifiedName(char *buf, const Authorship *a);
ZB_EXPORT RefCategory ZBgetReverseReferenceCategory(RefCategory category);


/* ---- property definitions (zkit_pbase) -------------------------------------
 * Property definition records, their locks and dependencies.
 *
 * Every property of every chemical object is described by one definition.
 * Definitions are global, live in the property database, are shared by all
 * objects and threads and are reference-counted by the object slots that use
 * them.  A property argument (PropArg) below 0x100000 is a property code;
 * anything at or above it is the address of a property name.
 */
typedef uintptr_t PropArg;
#define ZB_PROPARG_NAME_MIN 0x100000u   /* smallest value taken as a name */
/* A code or a name as a property argument: ZBPROP(190), ZBPROP("E_SMILES"). */
#define ZBPROP(x) ((PropArg)(x))
#define ZB_MAXPROPTHREADS ZB_NTHREADSLOTS /* per-thread data slots of a definition */
#define ZB_MAXPROPFILTERS 8             /* filters per definition */
#define ZB_MAXFILETAGS 8                /* file-format tags per definition */
#define ZB_MAXPROPPARAMS 128            /* parsed parameters per definition */
#define ZB_DEPBUFFER 6                  /* inline dependency array */
#define ZB_MAXPROPNAME 64               /* significant characters of a name */

/* How a value is computed. */
typedef enum PropFunctionType {
    PF_NONE = 0, PF_C, PF_DYNC, PF_TCLSCRIPT, PF_PYTHONSCRIPT, PF_JAVASCRIPT,
    PF_SYNCSERVER, PF_ASYNCSERVER, PF_MAIL, PF_ALTREPMODULE, PF_DISABLED,
    PF_DEFAULT, PF_SOAP
} PropFunctionType;

typedef enum PropOutput { P_OUT_NO = 0, P_OUT_STD, P_OUT_YES } PropOutput;
typedef enum PropAccessLimit {
    PA_NONE = 0, PA_PRIVATE, PA_LOCAL, PA_REGISTERED, PA_OPEN
} PropAccessLimit;
typedef enum PropLogMode {
    PROPLOG_SUPPRESSED = 0, PROPLOG_CONSOLE, PROPLOG_FILEWRITE,
    PROPLOG_FILEAPPEND, PROPLOG_STDOUT, PROPLOG_STDERR, PROPLOG_DONTCARE,
    PROPLOG_DONTCARE2
} PropLogMode;

/* Definition flags (pflags). */
#define TRUSTED          0x1u
#define TRACE            0x2u
#define PORTABLE         0x4u
#define NOMINMAX         0x8u
#define THREADTRACE      0x10u
#define AUTOBACKUP       0x20u
#define SYNTHETIC        0x40u
#define RPCEXPORT        0x80u
#define EXPORT           0x100u
#define MULTI            0x200u
#define SERVING          0x400u
#define PRIVATE          0x800u
#define LABELKEY         0x1000u
#define NOTIMEOUT        0x2000u
#define NOSIGHANDLER     0x4000u
#define EXPANDPRIORITY   0x8000u
#define TIMING           0x10000u
#define IMAGEUPDATE      0x20000u
#define FIXEDLEN         0x40000u
#define MERGEDEFAULT     0x80000u
#define LOCALUPDATE      0x100000u
#define MERGEDATA        0x200000u
#define GLOBALEXECUTION  0x400000u
#define LOCALCOMPUTATION 0x800000u
#define LOCKED           0x1000000u

/* Status bits (pstatus). */
#define PS_VIAREFERENCE  0x1u      /* given by reference */
#define PS_BUILTIN       0x2u      /* part of the built-in set */
#define PS_DEFAULTDECODED 0x4u     /* default_pval holds the decoded default */
#define PS_MAGICDECODED  0x8u      /* magic_pval holds the decoded magic value */
#define PS_DEPUNRESOLVED 0x10u     /* a dependency name is not yet known */
#define PS_DLOADSTATE    0x460u    /* state of a dynamically loaded function */
#define PS_OWNED         0x200u    /* texts, lists and Authorship are owned */
#define PS_TYPECONFLICT  0x800u    /* a caller asked for another value type */
#define PS_HEAPBUILTIN   0x1000u   /* built-in held in a heap record */
#define PS_PARAMSOWNED   0x2000u   /* only the parameters text is owned */
#define PS_MINDECODED    0x4000u
#define PS_MAXDECODED    0x8000u
#define PS_NULLDECODED   0x10000u
#define PS_NULLRANGEDECODED 0x20000u
#define PS_PARAMSEDITED  0x40000u
#define PS_DECODEDVALUES 0x3c00cu  /* all decoded-value bits */

/* Per-thread data flags (PropertyThreadData.flags). */
#define PTD_READLOCK     0x1u      /* the thread holds the read lock */
#define PTD_WRITELOCK    0x2u      /* the thread holds the write lock */
#define PTD_UPGRADED     0x4u      /* write lock upgraded from a read lock */

struct zkit_propdef;
struct PropFilter;

/* Bound compute and merge functions.  A compute function receives the
 * access record of the slot being computed: its list (ctl) belongs to the
 * object being computed (ctl->father) and its errfunc is the error record
 * of the request.  It returns 1 when it set the values, 0 on failure. */
struct PropAccess;
typedef int (*PropComputeFunc)(struct PropAccess *pac);
typedef int (*PropMergeFunc)(void *target, void *other);

/* The data one thread keeps in a definition: its parameter string and the
 * lock it holds.  A vacant slot has tid 0 (the free id). */
typedef struct PropertyThreadData {
    char *parameters;               /* parameter string in force for the thread */
    pthread_t tid;                  /* owning thread; 0 when vacant */
    InterpreterInfo ipinfo;         /* interpreter of the thread */
    uint32_t flags;                 /* PTD_ lock bits */
} PropertyThreadData;

/* The name of a property in one file format. */
typedef struct FileTag {
    char *tag;                      /* name of the property in the format */
    char *fmtname;                  /* format name */
    int32_t filetabidx;             /* format registry row, -1 unresolved */
} FileTag;

/* A database location. */
typedef struct DbId {
    char *dbhost;                   /* database host */
    int dbport;                     /* database port */
    char database[65];              /* database name */
    char table[65];                 /* table name */
    int dbtype;                     /* database kind */
} DbId;

typedef struct DbStore {
    DbId id;                        /* where the record came from */
    int64_t oid;                    /* object id there */
    uint32_t flags;                 /* origin flags */
} DbStore;

typedef struct DbHistory {
    int count;                      /* number of origin records */
    DbStore *stores;                /* the origin records */
} DbHistory;

/* One parsed computation parameter. */
typedef struct PropParam {
    PropValue pv;                   /* parsed value */
    PropValueType pt;               /* value type; -1 in an empty entry */
    char *enumeration;              /* enumeration string of the value */
    char *val;                      /* value text */
    char *defaultval;               /* default value text */
    char *description;              /* description */
    char *label;                    /* label */
    unsigned long flags;            /* 0x1 usable (texts owned), 0x2 pv parsed */
    uint64_t constraints;           /* value constraints */
    char *minval, *maxval;          /* bounds as texts */
    char *regexp;                   /* pattern the value text must match */
    char *name;                     /* parameter name */
    char *xname;                    /* external name */
} PropParam;

/* The loader table of the module files of a compute function. */
typedef enum LoadType {
    LOAD_FAILED = 0, LOAD_DLOPEN, LOAD_TCLSCRIPT, LOAD_DLL, LOAD_BUNDLE,
    LOAD_TCLBYTECODE, LOAD_PYTHONSCRIPT, LOAD_PYTHONBYTECODE
} LoadType;
typedef enum LoadOrigin { LOAD_OBJ = 0, LOAD_LIB, LOAD_SCRIPT, LOAD_BYTECODE } LoadOrigin;
typedef struct Dload {
    int nfiles;                     /* entries in use */
    int nalloc;                     /* entries allocated */
    char **file;                    /* file names */
    LoadType *type;                 /* kind of each entry */
    LoadOrigin *origin;             /* origin of each entry */
    void **handle;                  /* module handles */
    time_t *tstamp;                 /* modification time when loaded */
} Dload;

/* Documentation entries of a definition. */
typedef enum DocFileType { DOC_INVALID = 0, DOC_UNIXFILE, DOC_DBTUPLE, DOC_BOTH } DocFileType;
typedef enum DocType { DOC_UNKNOWN = 0, DOC_ASCII, DOC_HTML, DOC_PDF } DocType;
typedef enum DocContent {
    DOC_UNDEF = 0, DOC_USERMANUAL, DOC_OVERVIEW, DOC_PROGMANUAL,
    DOC_ALGORITHM, DOC_RESULTS, DOC_SOURCE, DOC_OBJECT
} DocContent;
#define DOC_OWNED 0x1u              /* the slot owns its file name and Authorship */

typedef struct Documentation {
    char *filename;                 /* the documentation file */
    DbId id;                        /* database location */
    int64_t oid;                    /* database object id */
    DocFileType filetype;           /* DOC_INVALID marks a free slot */
    DocType doctype;                /* document format */
    DocContent doccontent;          /* what the document holds */
    Authorship author;              /* title, author, version, date, ... */
    int32_t listrow;                /* row in a listing; -1 when none */
    uint32_t flags;                 /* DOC_OWNED */
} Documentation;

typedef struct DocSet {
    int32_t ndocs;                  /* number of slots */
    Documentation *docs;            /* the slots, grown one at a time */
} DocSet;

/*
 * The property definition.  Texts are NUL-terminated; they belong to the
 * record only while PS_OWNED is set (a built-in record borrows them).
 * Invariants: ndep <= ndepalloc; depend_props points at depend_buffer
 * whenever no heap array is held (capacity 6); a definition with pvalid 0 is
 * in no list and no code array; a built-in record (PS_BUILTIN without
 * PS_HEAPBUILTIN) is never freed, only reset.
 * Lock order: rwmux (through ZBlockPropertyMutex) before depmux before refmux.
 */
struct zkit_propdef {
    struct zkit_propdef *next, *prev; /* links of the database list */
    PropCode pid;                   /* property code */
    Authorship author;              /* provenance; itemname is the name */
    int32_t pvalid;                 /* 1 while in the database, 0 once deleted */
    char *pmenuname;                /* short label for menus */
    char *poriginalname;            /* field a simple property was defined from */
    PropOutput outputmode;          /* P_OUT_NO, P_OUT_STD or P_OUT_YES */
    int32_t outputlevel;            /* output verbosity level */
    char *punit;                    /* unit of the value */
    char *pdescription;             /* one-line description */
    char *pmagic, *pdefault, *pmin, *pmax; /* magic, default, bounds as text */
    char *pnull[3];                 /* values that count as null */
    char *pnullrange[2];            /* null range */
    PropValueType pvtype;           /* value type */
    uint32_t pinvalmode;            /* INVAL_ edits that invalidate the value */
    char *pdepend, *prequired, *phelpful, *pwindfall; /* property name lists */
    char *penum;                    /* enumeration string of the value */
    PropObjectClass pobjclass;      /* class the property belongs to */
    int32_t pslotwidth;             /* slot width */
    struct PropFilter *pfilter[ZB_MAXPROPFILTERS]; /* attached filters */
    int32_t pcost;                  /* relative computation cost */
    char *profile;                  /* profile name */
    int32_t precision;              /* output precision */
    PropFunctionType pftype;        /* how the value is computed */
    char *host;                     /* server host */
    int32_t port;                   /* server port */
    PropAccessLimit paccess;        /* access limit */
    char *passwd;                   /* server password: never traced, logged or written */
    char *computefuncname, *mergefuncname, *verifyfuncname,
         *accessfuncname, *configfuncname; /* function names */
    char *computefuncobjectfile, *computefuncsourcefile,
         *pauxdata, *ptestdata;     /* file lists */
    PropLogMode plogmode;           /* computation log mode */
    char *plogfile;                 /* computation log file */
    char *parameters;               /* current parameter string */
    char *default_parameters;       /* parameter string it was defined with */
    char *subfields;                /* field declarations of a compound value */
    char *pindirect;                /* indirection text */
    PropComputeFunc computefunc;    /* bound compute function */
    PropMergeFunc mergefunc;        /* bound merge function */
    uint32_t pstatus;               /* PS_ status bits */
    uint32_t namehash;              /* hash of the name */
    uint32_t pflags;                /* definition flags */
    double ptimeout;                /* computation timeout in seconds; 0 none */
    uint64_t altpvtypes;            /* alternative value types, bit n = type n */
    char *purn, *psoftware, *psoftwareversion; /* outside source */
    time_t psoftwarereleasedate;    /* release date of that software */
    int32_t pfieldlength;           /* field length; -1 none */
    int32_t displaywidth;           /* display width; -1 none */
    char *pformat, *pcharset, *pseparator, *pnativename; /* output details */
    double pscale;                  /* scale factor */
    uint32_t pdbflags;              /* database flags */
    char *pmenugroup, *paltmodule;  /* menu group; alternative module */
    struct zkit_propdef *keyps;     /* resolved key property */
    char *keyprop, *keyindex, *keycolumn; /* key property, its field, column */
    PropValueType keytype;          /* value type of the key */
    char *keyenum, *dbref;          /* key enumeration; database reference */
    char *pfuncsrc;                 /* source text of script functions */
    char *pprecompute;              /* properties to compute first */
    char *pregexp;                  /* pattern the value must match */
    uint64_t pregflags;             /* comparison flags */
    uint32_t pconstraints;          /* value constraints */
    uint32_t ptraits;               /* traits */
    Dload dload;                    /* loaded module files */
    PropValue default_pval, magic_pval, min_pval, max_pval; /* decoded values */
    PropValue null_pval[3];         /* decoded null values */
    PropValue nullrange_pval[2];    /* decoded null range */
    CompoundInfo cpdinfo;           /* parsed compound fields */
    int32_t prefcount;              /* reference count */
    DbHistory history;              /* origin records */
    DocSet docs;                    /* documentation slots */
    int32_t ndoc;                   /* documentation count */
    int32_t ndep, ndepalloc;        /* resolved dependencies, capacity */
    PropCode *depend_props;         /* codes of the resolved dependencies */
    PropCode depend_buffer[ZB_DEPBUFFER]; /* inline dependency array */
    char *file;                     /* file the definition was read from */
    char *deletefuncname;           /* name of a delete hook */
    int32_t instance;               /* 1 primary, > 1 further instances */
    PropertyThreadData ptdata[ZB_MAXPROPTHREADS]; /* per-thread data */
    int32_t nparams;                /* parsed parameters in use */
    PropParam params[ZB_MAXPROPPARAMS]; /* parsed parameters */
    int32_t nfiletags;              /* file tags in use */
    FileTag filetags[ZB_MAXFILETAGS]; /* file-format tags */
    zkit_rwlock_t rwmux;         /* the definition lock */
    pthread_mutex_t rwmodmux;       /* serialises lock state changes */
    pthread_mutex_t depmux;         /* guards the dependency array (recursive) */
    pthread_mutex_t refmux;         /* guards prefcount (recursive) */
};

/* The loader table of a definition (module files are never loaded). */
ZB_EXPORT int ZBinitDynamicLoaderTable(Dload *table);
ZB_EXPORT int ZBfreeDynamicLoaderTable(Dload *table, int ignored);
ZB_EXPORT int ZBcopyDynamicLoaderTable(Dload *target, const Dload *source);
ZB_EXPORT int ZBunloadDynloadSlot(Dload *table, int index);
/* The load status of a file: 0 for every new file (the table grows by five
 * entries when full); a known file newer than its entry counts as new; a
 * known one otherwise by its type (LOAD_DLOPEN 2, LOAD_TCLSCRIPT 3,
 * LOAD_DLL 1, LOAD_BUNDLE 4, else 0). */
ZB_EXPORT int ZBloadDynamic(Dload *table, int ignored, const char *file, int ignored2,
                            int ignored3);
/* Nothing is ever resolved or verified: NULL, NULL, 0; the message buffer
 * is always empty. */
ZB_EXPORT void *ZBgetFunction(Dload *table, const char *name);
ZB_EXPORT void *ZBgetLibrarySymbol(Dload *table, const char *name);
ZB_EXPORT int ZBverifyFunction(Dload *table);
ZB_EXPORT LoadType ZBdynamicLoaderType(const Dload *table);
ZB_EXPORT const char *ZBgetDlerror(void);
ZB_EXPORT void *ZBgetTkLibraryHandle(void);
/* 0 for a NULL table or a blank name, else 1 (nothing to unload). */
ZB_EXPORT int ZBunloadFunction(Dload *table, const char *name, int ignored,
                               struct zkit_propdef *def);
/* ELF tests: 1 for a shared object (a relocatable object), 0 for any other
 * file, -1 when the file cannot be opened. */
ZB_EXPORT int ZBfileIsSharedObject(const char *path);
ZB_EXPORT int ZBfileIsObject(const char *path);
/* The highest version of base.so.VERSION in the directory that is an ELF
 * shared object (versions of digits and dots, compared number by number);
 * its path into outpath (4097 bytes) when given.  1 when one was found. */
ZB_EXPORT int ZBfindSharedLibrary(char *outpath, const char *directory, const char *base,
                                  const char *suffix);
/* Clears the compute function (and the merge function except of code 51)
 * and the loader state bits of pstatus, then unloads computefuncname. */
ZB_EXPORT int ZBunloadPropCompFunctions(void *ignored, void *ignored2, struct zkit_propdef *def);
/* The path of name.so on the resolved trusted object list into outbuffer
 * (4096 bytes), or NULL. */
ZB_EXPORT char *ZBautoloadTrustedObject(const char *name, char *outbuffer, int ignored);
/* Binds a compute function from the definition's object file: 1 when one
 * is bound already; error 105 without an object file, 258 or 118 when the
 * file is not found (by objectloadpolicy), and error 137 for a found file,
 * since no file is ever loaded. */
ZB_EXPORT int ZBloadDynamicFunction(struct zkit_propdef *def, const char *functionname,
                                    PropComputeFunc *function, ErrorFuncP ef);

/* Life cycle. */
ZB_EXPORT PropDefinitionP ZBallocatePropDefinition(ErrorFuncP ef, int owned);
ZB_EXPORT void ZBresetPropertyDefinition(PropDefinitionP def);
ZB_EXPORT int ZBfreePropDefinition(PropDefinitionP def);
ZB_EXPORT PropDefinitionP ZBdupPropDefinition(PropDefinitionP src, const char *newname, ErrorFuncP ef);
ZB_EXPORT int ZBdynamizePropDefinition(PropDefinitionP def, int mode);
ZB_EXPORT void ZBupdatePropDescription(PropDefinitionP def);
ZB_EXPORT int ZBparsePropertyDependencies(PropDefinitionP def, PropDefinitionP newdef, ErrorFuncP ef);
ZB_EXPORT void ZBfreeDecodedPropValues(PropDefinitionP def);

/* Reference counts; an underflow or overflow is reported and not applied. */
ZB_EXPORT int ZBgetPropRefcount(PropDefinitionP def);
ZB_EXPORT int ZBincrPropRefcount(PropDefinitionP def);
ZB_EXPORT int ZBdecrPropRefcount(PropDefinitionP def);
ZB_EXPORT void ZBprintPropRefcount(PropArg name);
ZB_EXPORT void ZBsetTraceProperty(PropArg name);
ZB_EXPORT void ZBprintTracePropery(void);

/* Creation (mode 0 fail if it exists, 1 return it, 2 replace it, 3 do not
 * look), deletion and simple properties. */
ZB_EXPORT PropDefinitionP ZBcreatePropDefinition(PropArg prop, int mode, int lock, ErrorFuncP ef);
ZB_EXPORT int ZBdeletePropDefinition(PropDefinitionP def, ErrorFuncP ef);
ZB_EXPORT PropDefinitionP ZBdefineSimpleProperty(PropObjectClass objclass, const char *name,
                                                 PropValueType type, int precision, ErrorFuncP ef);

/* File-format tags. */
ZB_EXPORT int ZBaddPropertyFileTag(PropDefinitionP def, const char *fmtname, const char *tag, ErrorFuncP ef);
ZB_EXPORT const char *ZBgetPropertyFileTag(PropDefinitionP def, int filetabidx);
ZB_EXPORT int ZBresolvePropertyFileTagFormatIndex(PropDefinitionP def, int filetabidx);
ZB_EXPORT int ZBresetPropertyFileTagFormatIndex(PropDefinitionP def, int filetabidx);
ZB_EXPORT void ZBfreePropertyFileTags(PropDefinitionP def);
ZB_EXPORT int ZBdupPropertyFileTags(PropDefinitionP dst, PropDefinitionP src);

/* Per-thread data slots; ZBgetCurrentPropertyThreadDataSlot returns -1
 * (error 451) when all 25 are held by other threads. */
ZB_EXPORT void ZBinitPropertyThreadDataSlot(PropDefinitionP def, int slot, const char *interpname);
ZB_EXPORT int ZBgetCurrentPropertyThreadDataSlot(PropDefinitionP def);
ZB_EXPORT int ZBclearPropertyThreadDataSlot(PropDefinitionP def, int slot, int keep);
ZB_EXPORT int ZBduplicatePropertyThreadDataSlot(PropDefinitionP def, pthread_t fromtid, pthread_t totid);

/* The definition lock: 1 locked, 0 already held (no-op), -1 skipped.  A write request inside the
 * caller's own read hold upgrades it, no writer but another upgrading reader entering before it (its
 * unlock gives the read hold back); ZB_LOCK_REFUSED where no per-thread data slot is left to note it. */
#define ZB_LOCK_REFUSED (-2) /* the write lock refused (error 451): the caller holds it for reading only */
ZB_EXPORT int ZBlockPropertyMutex(PropDefinitionP def, int write);
ZB_EXPORT int ZBunlockPropertyMutex(PropDefinitionP def, int token);

/* Predicates. */
ZB_EXPORT int ZBpropIsComputable(PropDefinitionP def);
ZB_EXPORT int ZBcheckPropnameVsObjectClass(const char *name, int objclass);
ZB_EXPORT int ZBfileIsProperty(const char *path);

/* ---- property database and lookup (zkit_pbase, zkit_find) ------------------
 * The database of definitions, the built-in table and name lookup.
 *
 * The database holds every definition on one doubly linked list and maps
 * codes to definitions through the code array (index = code, NULL where none;
 * maxcode is the highest code in use, defcount the number linked).
 */


ZB_EXPORT int ZBinitPropertyDatabase(PropDatabase *db, PropDefinitionP firstrow, ErrorFuncP ef);
ZB_EXPORT void ZBclearPropertyCache(PropDatabase *db);
ZB_EXPORT int ZBlinkPropertyDefinition(PropDefinitionP def, PropDatabase *db, int lock, ErrorFuncP ef);
ZB_EXPORT void ZBremoveFromPropertyCache(PropDatabase *db, const char *name, PropDefinitionP def);
ZB_EXPORT int ZBlockPropertyDB(PropDatabase *db, int mode);
ZB_EXPORT int ZBunlockPropertyDB(PropDatabase *db, int mode);
ZB_EXPORT void ZBclearPropertyThreadDataSlots(PropDatabase *db, const pthread_t *tid);
ZB_EXPORT int ZBresolveAllPropertyFileTagFormatIndices(PropDatabase *db, int filetabidx);
ZB_EXPORT int ZBresetAllPropertyFileTagFormatIndices(PropDatabase *db, int filetabidx);

/* Lookup by code or name (mode bits: 0x1 may cache a bad name, 0x2 make no
 * automatic definition); report nothing. */
ZB_EXPORT PropDefinitionP ZBgetPropDefinition(PropArg prop, int mode);
ZB_EXPORT PropDefinitionP ZBgetPropDefinitionFromID(PropCode code, int mode);
ZB_EXPORT PropDefinitionP ZBgetPropDefinitionFromString(const char *name, int mode);
ZB_EXPORT PropDefinitionP ZBgetPropDefinitionOriginal(const char *name);
ZB_EXPORT int ZBgetObjectClassFromName(const char *name);
ZB_EXPORT int ZBlooksLikeProperty(const char *name);
ZB_EXPORT PropCode ZBgetPropCode(PropDefinitionP ps);
ZB_EXPORT PropValueType ZBgetPropType(PropDefinitionP ps);

/* The built-in table: rows 0 .. 227 are the definitions with codes 1 .. 228,
 * row 228 stays all zero.  Start-up builds the rows, links them and adjusts
 * them; they are never freed. */
#define ZB_NBUILTINPROPS 228
ZB_EXPORT extern struct zkit_propdef propdata[ZB_NBUILTINPROPS + 1];

/* The name caches: a 2048-slot name cache sorted by ZBcomparePropCache and a
 * 65536-slot hash cache indexed by the 16-bit name key, where the first
 * entry of a key stays.  An entry without a definition is a known-bad name.
 * ZBaddToPropertyCache is called with the database lock held (read or
 * write); with `link` it links `def` first. */
ZB_EXPORT uint32_t ZBgetPropertyNameKey(const char *name);
ZB_EXPORT void ZBaddToPropertyCache(PropDatabase *db, PropDefinitionP def, int link,
                                    const char *name, int nameowned, const char *altname,
                                    int altowned);
ZB_EXPORT void ZBfreePropCacheSlot(PropCacheSlot *slot);
ZB_EXPORT int ZBcomparePropCache(const void *a, const void *b);

/* The keyword query: the names of the definitions of class `objclass`
 * (P_AUTO: all) whose name (with or without its prefix), identifiers,
 * author, original or native name, affiliation, ORCID, category, DOI or one
 * of its keywords match `text`.  Mode: 0 whole text, 1 substring, 2 left,
 * 3 right, 4 SQL LIKE, 5 glob, 6 regular expression; case is ignored unless
 * `casesensitive`.  An empty text gives an empty table; NULL when memory
 * is short.  ZBgenericKeywordMatch: 1 when both texts are non-empty and
 * match under the REGEXPFLAGS comparison bits. */
ZB_EXPORT StringTable *ZBqueryPropertyDatabase(PropDatabase *db, const char *text, int objclass,
                                               int mode, int casesensitive);
ZB_EXPORT int ZBgenericKeywordMatch(const char *value, const char *pattern, uint64_t flags);

/* Label properties of the object classes (start-up): 1, or 0 when one is
 * unknown (reported, the library goes on). */
ZB_EXPORT int ZBinitLabelProperties(void);
ZB_EXPORT PropDefinitionP ZBgetLabelPropertyFromObjectClass(int row);
ZB_EXPORT const char *ZBgetObjectClassName(int objclass);

/* Further lookups. */
ZB_EXPORT int ZBlooksLikePropertyList(const char *text, int check);
ZB_EXPORT int ZBgetHighestPropDefinitionInstance(const char *name);
ZB_EXPORT PropDefinitionP ZBgetBasePropertyDescriptor(PropDefinitionP ps);
ZB_EXPORT int ZBpropComputedByScript(PropDefinitionP ps);
ZB_EXPORT int ZBpropertyVersionStillCompatible(PropDefinitionP ps);
ZB_EXPORT int ZBpropertySanityCheck(PropDefinitionP ps);
ZB_EXPORT const char *ZBgetQRCodeDataURL(const char *data);
/* Reports a corrupted-data panic on standard error and returns at once. */
ZB_EXPORT void ZBpanicHandler(void);

/* Definitions made up from names ("X_*name", "NAME/n", "NAME%") each take a
 * new code; beyond this many (default 10000) such a lookup answers NULL.
 * The setter returns the previous limit. */
ZB_EXPORT int ZBsetNamedPropertyLimit(int limit);
ZB_EXPORT int ZBgetNamedPropertyLimit(void);

/* Compute and merge functions bound in the built-in table (each module that
 * computes them defines them; until then they fail with error 24). */
ZB_EXPORT int ZBget3DProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_ALLENE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_ANNOTATION(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_COLOR(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_DISTANCE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_EQUILIBRATED_CHARGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_FLAGS(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_FREE_ELECTRONS(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_HYDROGENS_NEEDED(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_INAMIDE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_PICENTER(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_RADICAL(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_RING_SUBSTITUENT_SIZE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_STEREOGENIC(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_SUBSTITUENT_VECTOR(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_TEXTLABEL(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_TOTAL_CHARGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_XY(struct PropAccess *pac);
ZB_EXPORT int ZBgetAtomDisplayProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetAtomHash(struct PropAccess *pac);
ZB_EXPORT int ZBgetAtomProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_ANGLE(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_ANNOTATION(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_CLASS(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_COLOR(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_FLAGS(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_ISTAUTOMERIC(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_STEREOGENIC(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_TORSION_ANGLE(struct PropAccess *pac);
ZB_EXPORT int ZBgetBondHash(struct PropAccess *pac);
ZB_EXPORT int ZBgetBondProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetCIPStereo(struct PropAccess *pac);
ZB_EXPORT int ZBgetDLCisTransStereo(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_CONNECTIVITY(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_GIF(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_NAME(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_SMILES(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_SCREEN(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_NO_HYDROGEN_SCREEN(struct PropAccess *pac);
ZB_EXPORT int ZBgetEnsHash(struct PropAccess *pac);
ZB_EXPORT int ZBgetFormalCharges(struct PropAccess *pac);
ZB_EXPORT int ZBgetG_XYZ(struct PropAccess *pac);
ZB_EXPORT int ZBgetGeoProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetGroupProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetHashCounts(struct PropAccess *pac);
ZB_EXPORT int ZBgetHashGroups(struct PropAccess *pac);
ZB_EXPORT int ZBgetHashPopulations(struct PropAccess *pac);
ZB_EXPORT int ZBgetHashStereo(struct PropAccess *pac);
ZB_EXPORT int ZBgetLabelStereo(struct PropAccess *pac);
ZB_EXPORT int ZBgetMolHash(struct PropAccess *pac);
ZB_EXPORT int ZBgetMolWeights(struct PropAccess *pac);
ZB_EXPORT int ZBgetMoleculeProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetPiProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetRingProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetRingsystemProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetSigmaProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetStereoProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetSurfaceProperties(struct PropAccess *pac);
ZB_EXPORT int ZBgetTableProp(struct PropAccess *pac);
/* 1 when an atom is drawn at a wedge tip: its value at atomflags (A_FLAGS,
 * optional) is not 0, or, with bondflags (B_FLAGS, optional), one of its
 * bonds has "lowwedgetip" and the atom's value at label is below the other
 * atom's, or "highwedgetip" and it is not; otherwise 0. */
/* Path callback of the bond hash codes (returns 1), and the purge of the
 * derived hash codes of an ensemble, of every ensemble of a reaction or
 * of every member of a dataset (1; 0 for other objects). */
struct PathControl;
ZB_EXPORT int ZBpathB_HASHCallback(struct PathControl *pc, int length);
ZB_EXPORT int ZBpurgeHashcodes(void *object, ErrorFuncP errfunc);
struct zkit_atom;
ZB_EXPORT int ZBisStereoIndicatorAtom(struct zkit_atom *atom, struct PropAccess *bondflags,
                                      struct PropAccess *label, struct PropAccess *atomflags);
ZB_EXPORT int ZBmergeA_MAPPING(void *target, void *other);
ZB_EXPORT int ZBmergeA_XY(void *target, void *other);
ZB_EXPORT int ZBmergeA_XYZ(void *target, void *other);
ZB_EXPORT int ZBmergeLabel(void *target, void *other);

/* ---- access records, slot status and values (zkit_pstatus) -----------------
 * PropAccess, slot descriptors and their status bits.
 */

struct zkit_control;
struct zkit_chemobj;

/* The access record naming one property slot of one list. */
typedef struct PropAccess {
    int slot;                    /* first descriptor of the slot; -1 empty */
    struct zkit_control *ctl;    /* the list holding the slot */
    PropDefinitionP ps;          /* definition in the slot */
    PropDefinitionP baseps;      /* base definition of a derived property */
    ErrorFuncP errfunc;          /* error record for this access */
    uint32_t modcount;
    uint32_t globmodcount;
    unsigned long flags;
    struct zkit_chemobj *localcp;    /* single object of a one-object run */
    struct zkit_chemobj *iteratorcp; /* first object when filled */
} PropAccess;
typedef PropAccess *PropAccessP;

/* Access records.  An empty record has slot -1, everything else zero and
 * the caller's error record; ZBinitPacs takes a NULL-ended list.  Slot
 * search reads the owning ensemble's direct lookup entry for codes below
 * plookuplimit on ensemble, molecule, atom, bond and ring lists, else scans
 * the descriptors; -1 when there is none.  ZBfindPropertyOnChemobjList
 * reports corrupted slot data (error 495) and fails. */
ZB_EXPORT void ZBinitPac(PropAccessP pac, ErrorFuncP ef);
ZB_EXPORT void ZBinitPacs(ErrorFuncP ef, PropAccessP pac, ...);
ZB_EXPORT int ZBpacIsInitialized(PropAccessP pac);
ZB_EXPORT int ZBfindChemobjListPropertySlot(PropDefinitionP ps, struct zkit_control *ctl,
                                            int instmatch, int needvalid);
ZB_EXPORT int ZBfindPropertyOnChemobjList(PropDefinitionP ps, struct zkit_control *ctl,
                                          int instmatch, ErrorFuncP ef, PropAccessP pac);
ZB_EXPORT int ZBfillPropAccessStructure(struct zkit_control *ctl, int index, PropAccessP pac);
ZB_EXPORT int ZBgetPropertyAccess(PropArg prop, struct zkit_control *ctl, ErrorFuncP ef,
                                  PropAccessP pac);

ZB_EXPORT int ZBsetPropValueToDefault(PropValueP cell, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT int ZBsetObjectDeletability(void *major, int deletable, int norecurse);

/* Extent and unit of a multi-dimensional value. */
typedef struct Dimensionality {
    unsigned int ndim;          /* number of dimensions */
    double *lowbounds;          /* lower bound per dimension */
    double *highbounds;         /* upper bound per dimension */
    char *unit;                 /* unit text */
} Dimensionality;

/* Per-slot metadata; texts and arrays live in the owning object's pool. */
typedef struct PropMetadata {
    char *parameters;           /* parameter list the values were computed with */
    char *info;                 /* free text such as the compute time */
    char *comments;
    unsigned long flags;        /* 0x40: the slot holds acceptable partial
                                   results */
    Dimensionality *dim;
} PropMetadata;

/* Value origins of a slot descriptor. */
#define PROPORIGIN_ERROR 0
#define PROPORIGIN_DEFAULT 1
#define PROPORIGIN_FILE 2
#define PROPORIGIN_CALC 3
#define PROPORIGIN_RECALC 4
#define PROPORIGIN_EMPTY 5

/* The descriptor of one property slot of a list: the definition it holds,
 * its status and the value statistics over the list.  A free slot has no
 * definition. */
typedef struct zkit_propdesc {
    PropDefinitionP ps;         /* definition in this slot; NULL when free */
    struct {
        unsigned int valid : 1;         /* the slot's values are valid */
        unsigned int maxvalid : 1;      /* maxv is current */
        unsigned int minvalid : 1;      /* minv is current */
        unsigned int scopevalid : 1;    /* scope bits and nok are current */
        unsigned int nondefvalid : 1;   /* non-default bits are current */
        unsigned int nonmagicvalid : 1; /* non-magic bits are current */
        unsigned int xfiltervalid : 1;  /* extra filter bits are current */
        unsigned int origin : 3;        /* PROPORIGIN_ value */
        unsigned int locked : 1;        /* never invalidated or recomputed */
        unsigned int wmode : 3;         /* write mode */
        unsigned int autoupd : 1;       /* recompute after invalidating edits */
        unsigned int nthofset : 5;      /* position within a multi-slot run */
        unsigned int tainted : 1;
        unsigned int dbwrite : 1;
        unsigned int rpcwrite : 2;
        unsigned int filewrite : 1;     /* force output when writing files */
        unsigned int underway : 1;      /* a thread is filling the slot */
        unsigned int mark : 1;          /* user mark */
        unsigned int keyvalid : 1;      /* values retrievable by key */
        unsigned int virtualprop : 1;   /* virtual values */
        unsigned int flavor : 3;
    } status;
    PropValue maxv;             /* largest value (maxvalid) */
    PropValue minv;             /* smallest value (minvalid) */
    PropValue keyv;             /* retrieval key (keyvalid) */
    unsigned long nok;          /* objects inside the property's scope */
    unsigned long nnondefault;  /* objects whose value is not the default */
    unsigned long nnonmagic;    /* objects whose value is not the magic value */
    unsigned long nxfilter;     /* objects passing the extra filter */
    PropMetadata metadata;
    pthread_t tid;              /* thread computing the slot, 0 when none */
    struct zkit_majorobj *threadmp; /* major object the thread works on */
    int32_t threadres;          /* result of the thread computation */
    ErrorInfoP threaderror;     /* error saved by a failed thread */
    time_t underwayuntil;       /* underway without thread: the end of the
                                   wait for a remote reply */
} zkit_propdesc;
typedef zkit_propdesc *PropDescP;

struct zkit_ens;
struct zkit_dataset;

/* Edit codes: the bits that edits announce and that a definition's
 * invalidation mask (pinvalmode) shares. */
#ifndef INVAL_NEVER
#define INVAL_NEVER 0x0u
#define INVAL_ATOMCHANGE 0x1u
#define INVAL_BONDCHANGE 0x2u
#define INVAL_STEREOCHANGE 0x4u
#define INVAL_GROUPCHANGE 0x8u
#define INVAL_MERGE 0x10u
#define INVAL_3DRELATIVE 0x20u
#define INVAL_3DABSOLUTE 0x40u
#define INVAL_SHUFFLE 0x80u
#define INVAL_HADD 0x100u
#define INVAL_DUP 0x200u
#define INVAL_MOL 0x400u
#define INVAL_ATOM 0x800u
#define INVAL_BOND 0x1000u
#define INVAL_RING 0x2000u
#define INVAL_SIGMA 0x4000u
#define INVAL_PI 0x8000u
#define INVAL_GROUP 0x10000u
#define INVAL_REACTION 0x20000u
#define INVAL_DATASET 0x40000u
#define INVAL_FILE 0x80000u
#define INVAL_TABLE 0x100000u
#define INVAL_NETWORK 0x200000u
#define INVAL_VERTEX 0x400000u
#define INVAL_CONNECTION 0x800000u
#define INVAL_SURFACE 0x1000000u
#define INVAL_RINGSYSTEM 0x2000000u
#endif

/* Slot validity.  ZBneedValidPS answers whether a slot holds valid values
 * without computing them (it waits for a thread that is filling the slot);
 * pac, when given, addresses the slot afterwards and is emptied otherwise. */
ZB_EXPORT int ZBneedValid(PropArg prop, struct zkit_majorobj *major, ErrorFuncP ef,
                          PropAccessP pac);
ZB_EXPORT int ZBneedValidPS(PropDefinitionP ps, struct zkit_majorobj *major, ErrorFuncP ef,
                            PropAccessP pac);
ZB_EXPORT int ZBneedValidPSAnyInstance(PropDefinitionP ps, struct zkit_majorobj *major,
                                       ErrorFuncP ef, PropAccessP pac);
ZB_EXPORT int ZBpacIsValid(PropAccessP pac);
ZB_EXPORT int ZBneedMultiValid(PropArg prop, struct zkit_majorobj *major, ErrorFuncP ef,
                               PropAccess *pacs, int max);
ZB_EXPORT int ZBfindHighestMultiProperty(struct zkit_majorobj *major, const char *name,
                                         ErrorFuncP ef);

/* Special values of a definition (default, magic, null values, null range,
 * minimum and maximum): decoded from their texts on first use and cached in
 * the definition.  Each writes the value through the optional out pointer;
 * a NULL definition gives the null value and 0. */
ZB_EXPORT int ZBdecodeDefaultValue(const char *text, PropDefinitionP ps, void *aux,
                                   ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBpropDefault(PropDefinitionP ps, ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBpropMagic(PropDefinitionP ps, ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBpropNull(PropDefinitionP ps, ErrorFuncP ef, PropValueP out1, PropValueP out2,
                         PropValueP out3);
ZB_EXPORT int ZBpropNullRange(PropDefinitionP ps, ErrorFuncP ef, PropValueP low,
                              PropValueP high);
ZB_EXPORT int ZBpropMinMax(PropDefinitionP ps, ErrorFuncP ef, PropValueP min, PropValueP max);
ZB_EXPORT int ZBdefinePropMagicValue(PropDefinitionP ps, const char *text, ErrorFuncP ef);
ZB_EXPORT int ZBdefinePropNullValue(PropDefinitionP ps, int index, const char *lowtext,
                                    const char *hightext, ErrorFuncP ef);
ZB_EXPORT int ZBsetPropValueToMagic(PropValueP cell, PropDefinitionP ps, ContextP ctx,
                                    ErrorFuncP ef);
ZB_EXPORT int ZBsetPropValueToNull(PropValueP cell, PropDefinitionP ps, ContextP ctx,
                                   ErrorFuncP ef);
/* which: 0x1 default, 0x2 magic, 0x4 null value or null range, 0x8 minimum,
 * 0x10 maximum. */
ZB_EXPORT int ZBpropValueIsSpecial(PropValueP value, int idxlo, int idxhi, PropDefinitionP ps,
                                   int which, ErrorFuncP ef);
ZB_EXPORT int ZBsetPropertyDatatype(PropDefinitionP ps, int type, ErrorFuncP ef);

/* Slot status.  valid: -1 keep, else the new bit; origin: -1 keep, -2
 * "Empty" becomes "File", -3 "Empty" becomes "Calc", else the origin;
 * minmax: -1 keep, 0 purge, else the low bit sets maxvalid and minvalid. */
ZB_EXPORT int ZBsetPropertyStatus(struct zkit_control *ctl, int slot, int valid, int origin,
                                  int minmax);
ZB_EXPORT int ZBpacSetPropStatus(PropAccessP pac, int valid, int origin, int minmax);
ZB_EXPORT int ZBsetMaximum(PropAccessP pac, PropValueP value, int dup);
ZB_EXPORT int ZBsetMinimum(PropAccessP pac, PropValueP value, int dup);
ZB_EXPORT int ZBcomputeMinMax(PropAccessP pac);
/* filters and filterdata select objects through a filter set; without
 * filters every object inside the property's scope counts. */
ZB_EXPORT int ZBgetMinMaxValues(PropAccessP pac, PropValueP min, PropValueP max, void *filters,
                                int nfilters, void *filterdata);
ZB_EXPORT int ZBassignLastObjectMaximumValue(PropAccessP pac);
ZB_EXPORT int ZBgetDatasetValueStats(struct zkit_dataset *dataset, PropDefinitionP ps, int idxlo,
                                     int idxhi, ErrorFuncP ef, long *count, double *sum,
                                     double *mean, double *stddev);
ZB_EXPORT int ZBpacResetFilters(PropAccessP pac, int scopetoo);
ZB_EXPORT int ZBclearPropertyBits(PropAccessP pac, uint32_t lowmask, uint32_t highmask);
ZB_EXPORT int ZBsetPacLock(PropAccessP pac, int lock);
ZB_EXPORT int ZBlockPropertyData(struct zkit_majorobj *major, PropDefinitionP ps, int compute,
                                 ErrorFuncP ef);
ZB_EXPORT int ZBunlockPropertyData(struct zkit_majorobj *major, PropDefinitionP ps,
                                   ErrorFuncP ef);
ZB_EXPORT int ZBsetPropAutomatic(struct zkit_majorobj *major, PropDefinitionP ps, int on,
                                 ErrorFuncP ef);
ZB_EXPORT int ZBsetChemobjListLocks(struct zkit_control *ctl);
ZB_EXPORT int ZBresetChemobjListLocks(struct zkit_control *ctl);
ZB_EXPORT int ZBresetAllLocks(struct zkit_ens *ens);
ZB_EXPORT int ZBresetChemobjListWritemodes(struct zkit_control *ctl);
ZB_EXPORT int ZBresetEnsWritemodes(struct zkit_ens *ens);
ZB_EXPORT int ZBsetChemobjListPropsValid(struct zkit_control *ctl);
ZB_EXPORT int ZBsetEnsPropsValid(struct zkit_ens *ens);
ZB_EXPORT int ZBmarkEnsembleProperties(struct zkit_ens *ens);
ZB_EXPORT int ZBforceMarkedPropOutput(struct zkit_ens *ens);

/* Invalidation after edits: slots whose definition's invalidation mask
 * meets op are freed (automatic slots only lose valid and are recomputed). */
ZB_EXPORT int ZBupdateChemobjListProps(struct zkit_control *ctl, uint32_t op);
ZB_EXPORT int ZBinvalidateDatasetProps(struct zkit_control *ctl);
ZB_EXPORT int ZBcheckEnsProps(struct zkit_ens *ens, uint32_t op);

/* Slot metadata; texts and arrays in the pool of the owning object. */
ZB_EXPORT void ZBinitPropMetadata(PropMetadata *md);
ZB_EXPORT void ZBfreePropMetadata(PropMetadata *md, ContextP pool);
ZB_EXPORT int ZBdupPropMetadata(PropMetadata *dst, const PropMetadata *src, ContextP pool);

/* The computation log: redirects descriptors 1 and 2 while a computation
 * of ps runs, after its log mode.  The two calls hold one process-wide
 * recursive lock between them, so that a reset always follows its own
 * redirection; every successful init must be followed by its reset. */
ZB_EXPORT int ZBinitPropCompLog(PropDefinitionP ps, int *savedout, int *savederr);
ZB_EXPORT int ZBresetPropCompLog(PropDefinitionP ps, int savedout, int savederr);

/* Subfields, casts and comparison.  A subfield index is a signed 64-bit
 * number passed as two words (low, high); -1, -1 is the whole value. */
ZB_EXPORT int ZBgetSubfieldType(PropDefinitionP ps, int deftype, int idxlo, int idxhi);
ZB_EXPORT int ZBgetIndexedPropValue(PropValueP value, int type, int flag, int idxlo, int idxhi,
                                    PropDefinitionP ps, ContextP pool, ErrorFuncP ef,
                                    PropValueP out, int *outtype);
ZB_EXPORT int ZBcastPropValue(PropValueP value, int fromtype, PropDefinitionP srcps, int totype,
                              ContextP pool, ErrorFuncP ef, PropValueP out);
/* -1, 0 or 1; mode bit 0x80000000 swaps the operands. */
ZB_EXPORT int ZBcomparePropValues(PropValueP value1, PropValueP value2, int type, uint32_t mode,
                                  uint32_t submode, int64_t aux1, int64_t aux2, ErrorFuncP ef);

/* ---- ordered value index (zkit_proptree) -------------------------------------
 * A red-black tree of the values of one property, each with a row number,
 * ordered by the value comparison (the low word of cmpflags as its mode).
 * With storedup the nodes hold copies of the values, otherwise they point at
 * the caller's values, whose storage the caller may move and then relocate.
 * Missing links point at the index's own sentinel, a black node without a
 * value (key NULL).  The index has no lock: callers serialise access.
 */
#define RB_BLACK 0
#define RB_RED 1
typedef struct rbnode {
    struct rbnode *left, *right, *up;
    int color;
    int32_t row;
    PropValueP key; /* &pv for a stored copy, else the caller's value */
    PropValue pv;
} rbnode;
typedef rbnode *PropNodeP;

typedef struct PropNodeTree {
    PropDefinitionP ps;     /* referenced while the index lives */
    PropValueType pvtype;
    uint64_t cmpflags;
    PropNodeP root;         /* &nil when empty */
    int32_t allocated;      /* the record belongs to the index */
    int32_t storedup;       /* values are copied into the nodes */
    uint32_t nnodes;
    ErrorFuncP errfunc;
    ContextP context;       /* pool of copied values (NULL: heap) */
    rbnode nil;             /* the sentinel of this index alone */
} PropNodeTree;

/* A cursor over the nodes in ascending order. */
typedef struct PropNodeList {
    PropNodeTree *tree;
    PropNodeP next;
} PropNodeList;

/* Walk callback: visit 0 for a leaf, else 1 before the left subtree, 2
 * between the subtrees and 3 after the right one. */
typedef void (*PropTreeWalkFunc)(PropValueP key, int visit, int depth, PropNodeTree *tree);

ZB_EXPORT PropNodeTree *ZBinitPropNodeTree(PropNodeTree *tree, PropDefinitionP ps, int pvtype,
                                           uint64_t cmpflags, int storedup, ContextP ctx,
                                           ErrorFuncP ef);
ZB_EXPORT void ZBdeletePropNodeTree(PropNodeTree *tree);
/* Find or insert: *inserted (optional) is 1 for a new node. */
ZB_EXPORT PropNodeP ZBpropTreeSearch(PropValueP value, PropNodeTree *tree, int row,
                                     int *inserted);
ZB_EXPORT PropNodeP ZBpropTreeFind(PropValueP value, PropNodeTree *tree);
/* Modes: 0 equal, 1 smallest at or above, 2 largest at or below, 3 largest
 * strictly below, 4 smallest strictly above, 5 next after and 6 previous
 * before an existing value, 7 first, 8 last (the sentinel when empty). */
ZB_EXPORT PropNodeP ZBpropTreeLookup(int mode, PropValueP value, PropNodeTree *tree);
/* Removes an equal node (with row >= 0 only one of that row): 1 or 0. */
ZB_EXPORT int ZBpropTreeDelete(PropValueP value, PropNodeTree *tree, int row);
/* In-order neighbours; a node without value (a sentinel) when none. */
ZB_EXPORT PropNodeP ZBpropTreeSuccessor(PropNodeP node);
ZB_EXPORT PropNodeP ZBpropTreePredecessor(PropNodeP node);
ZB_EXPORT void ZBpropTreeWalk(PropNodeTree *tree, PropTreeWalkFunc callback);
ZB_EXPORT PropNodeList *ZBopenNodeList(PropNodeTree *tree);
ZB_EXPORT PropNodeP ZBreadNodeList(PropNodeList *cursor);
ZB_EXPORT void ZBcloseNodeList(PropNodeList *cursor);
/* Moves every key of the subtree that points outside its node by offset
 * bytes. */
ZB_EXPORT void ZBpropTreeRelocate(PropNodeP node, ptrdiff_t offset);

/* Slots of a list: the list of a definition's class in a major object
 * (created when asked for an auxiliary class), and free descriptor runs. */
ZB_EXPORT struct zkit_control *ZBfindPropertyChemobjList(PropDefinitionP ps,
                                                         struct zkit_majorobj *major, int create,
                                                         ErrorFuncP ef);
ZB_EXPORT int ZBfindFreePropSlot(struct zkit_control *ctl, int width, int start);
ZB_EXPORT int ZBfindParallelFreePropSlot(struct zkit_control *ctl1, struct zkit_control *ctl2,
                                         int width);


/* ---- on-demand computation (zkit_pbase) ------------------------------------
 * ZBneed and its variants.
 */

/* The definitions whose computation failed on one major object; each entry
 * holds one reference to its definition. */
typedef struct PropertyFailureMemory {
    unsigned short nalloc;      /* allocated entries */
    unsigned short nused;       /* used entries */
    PropDefinitionP *history;   /* the definitions, in the object's pool */
    uint32_t *modcounts;        /* the object's globmodcount at each failure;
                                   an entry older than the last edit is
                                   forgotten */
} PropertyFailureMemory;

/* Flags of ZBneed, ZBneedPS and ZBneedMulti. */
#define NEED_DEFAULTMODE  0x3      /* 1 defaults, 2 defaults without method, 3 reset */
#define NEED_FORCE        0x10     /* recompute a valid slot */
#define NEED_RELOAD       0x20     /* unload a loaded function first */
#define NEED_AUTOUPDATE   0x40     /* recompute after invalidating edits */
#define NEED_QUIET        0x80     /* no message when there is no method */
#define NEED_MINMAX       0x100    /* recompute minimum and maximum */
#define NEED_MAGICSTATS   0x400    /* establish non-default/non-magic statistics */
#define NEED_DEFAULTONFAIL 0x1000  /* defaults on failure, no message */
#define NEED_ONEOBJECT    0x2000   /* recompute the single object only */
#define NEED_THREAD       0x4000   /* compute in a computation thread */
#define NEED_PARAMCHECK   0x8000   /* check the parameters of a valid value */
#define NEED_NEWINSTANCE  0x10000  /* attach as a new instance */
#define NEED_CHECKONLY    0x20000  /* never compute */
#define NEED_REMEMBERFAIL 0x40000  /* record a failure in the failure memory */

ZB_EXPORT void ZBinitFailureMemory(PropertyFailureMemory *fm);
ZB_EXPORT int ZBaddToFailureMemory(PropertyFailureMemory *fm, PropDefinitionP ps, ContextP pool);
ZB_EXPORT int ZBremoveFromFailureMemory(PropertyFailureMemory *fm, PropDefinitionP ps);
ZB_EXPORT PropertyFailureMemory ZBdupFailureMemory(PropertyFailureMemory *fm, ContextP pool);
ZB_EXPORT void ZBfreeFailureMemory(PropertyFailureMemory *fm, ContextP pool);

/* Makes a property valid on a major object, computing it when needed: 1
 * valid, 0 failed.  pac (may be NULL) addresses the slot afterwards. */
ZB_EXPORT int ZBneed(PropArg prop, struct zkit_majorobj *major, int flags, ErrorFuncP ef,
                     PropAccessP pac);
ZB_EXPORT int ZBneedPS(PropDefinitionP ps, struct zkit_majorobj *major,
                       struct zkit_chemobj *single, int flags, ErrorFuncP ef, PropAccessP pac);
/* Triples (PropArg property, int flags, PropAccessP pac or NULL) ended by a
 * property (PropArg)0; a second pass recomputes what a later computation
 * invalidated. */
ZB_EXPORT int ZBneedMulti(struct zkit_majorobj *major, ErrorFuncP ef, ...);
ZB_EXPORT int ZBgetLabelPacOfChemobjList(struct zkit_control *ctl, ErrorFuncP ef,
                                         PropAccessP pac);
/* 1 when an interrupt was requested (process-wide, then for the calling
 * thread), clearing the request. */
ZB_EXPORT int ZBinterruptCheck(int skipzero);

/* ---- setting and copying property values (zkit_setprop) ---------------------
 * Values given from outside are stored valid with origin "File"; the value
 * is copied when dup is set, else taken over.
 */
struct zkit_ens;
struct zkit_reaction;
struct zkit_dataset;
ZB_EXPORT int ZBensProp(PropArg prop, struct zkit_ens *ens, PropValueP value, int dup,
                        ErrorFuncP ef, PropAccessP pac);
ZB_EXPORT int ZBreactionProp(PropArg prop, struct zkit_reaction *reaction, PropValueP value,
                             int dup, ErrorFuncP ef, PropAccessP pac);
ZB_EXPORT int ZBdatasetProp(PropArg prop, struct zkit_dataset *dataset, PropValueP value, int dup,
                            ErrorFuncP ef, PropAccessP pac);
ZB_EXPORT int ZBensStringProp(PropArg prop, struct zkit_ens *ens, const char *text, ErrorFuncP ef,
                              PropAccessP pac);
/* Copies (move: moves) the values of src into dst; the index pairs name
 * subfields, -1/-1 the whole value. */
ZB_EXPORT int ZBassignProperty(PropArg dst, int dstidxlo, int dstidxhi, PropArg src, int srcidxlo,
                               int srcidxhi, struct zkit_majorobj *major, int move, ErrorFuncP ef,
                               PropAccessP pac);
/* Saves a valid property into its backup copy, the name with "%" added. */
ZB_EXPORT int ZBbackupProperty(PropArg prop, struct zkit_majorobj *major, ErrorFuncP ef,
                               PropAccessP pac);


/* ---- computation parameters (zkit_param) -----------------------------------
 * Name-value parameter lists of definitions and thread slots.
 */

/* A parameter list is a list text of alternating names and values.  Getters
 * match names without regard to case, set *found (optional) to 1 when the
 * name is there and otherwise return the default; a malformed list reads as
 * empty.  Setters replace *listptr (a heap text) with a list whose first
 * pair is the new one, followed by the other pairs of the old list; only a
 * pair of the same name, case included, is dropped.  A blank value is
 * written "{}", one holding braces, brackets, quotes or white space braced.
 * They return 0 and leave the list alone when the old list does not split. */
ZB_EXPORT char *ZBgetStringPropCompParameter(const char *list, const char *name, const char *def,
                                             int *found);
ZB_EXPORT PropDefinitionP ZBgetPropDefinitionPropCompParameter(const char *list, const char *name,
                                                               const char *def, int *found);
ZB_EXPORT int ZBgetBitsetEnumPropCompParameter(const char *list, const char *name,
                                               const char *enumstr, int def, int *found);
ZB_EXPORT int64_t ZBgetBitsetEnum64PropCompParameter(const char *list, const char *name,
                                                     const char *enumstr, int64_t def, int *found);
ZB_EXPORT int ZBgetEnumPropCompParameter(const char *list, const char *name, const char *enumstr,
                                         int def, int *found);
ZB_EXPORT int ZBgetBooleanPropCompParameter(const char *list, const char *name, int def,
                                            int *found);
ZB_EXPORT long ZBgetLongPropCompParameter(const char *list, const char *name, long def,
                                          int *found);
ZB_EXPORT unsigned long ZBgetULongPropCompParameter(const char *list, const char *name,
                                                    unsigned long def, int *found);
ZB_EXPORT double ZBgetDoublePropCompParameter(const char *list, const char *name, double def,
                                              int *found);
/* The words of the value as longs in a new array (NULL when none); returns
 * their number. */
ZB_EXPORT int ZBgetLongListPropCompParameter(const char *list, const char *name, long **array,
                                             int *found);
ZB_EXPORT int ZBdefinesParameter(const char *list, const char *name);
ZB_EXPORT int ZBinsertParam(char **listptr, const char *name, const char *pairtext);
ZB_EXPORT int ZBsetStringPropCompParameter(char **listptr, const char *name, const char *text);
ZB_EXPORT int ZBsetLongPropCompParameter(char **listptr, const char *name, long value);
ZB_EXPORT int ZBsetULongPropCompParameter(char **listptr, const char *name, unsigned long value);
ZB_EXPORT int ZBsetBooleanPropCompParameter(char **listptr, const char *name, int value);
ZB_EXPORT int ZBsetDoublePropCompParameter(char **listptr, const char *name, double value);
ZB_EXPORT int ZBsetEnumPropCompParameter(char **listptr, const char *name, int value,
                                         const char *enumstr);
ZB_EXPORT int ZBsetBitsetEnumPropCompParameter(char **listptr, const char *name, int value,
                                               const char *enumstr);
ZB_EXPORT int ZBsetBitsetEnum64PropCompParameter(char **listptr, const char *name, int64_t value,
                                                 const char *enumstr);
/* Sets every pair of `text`; 0 (list unchanged) for a text that does not
 * split into pairs; *newname 1 when a name was new. */
ZB_EXPORT int ZBsetPropCompParameterList(char **listptr, const char *text, int *newname);

/* The calling thread's list of a definition (the definition's own list for
 * a thread without a data slot).  The lists the setters make may be read by
 * the slots computed with them too: a list is released with ZBfree and
 * replaced, never written in place. */
ZB_EXPORT char **ZBgetPropParameterFieldPtr(PropArg prop);
ZB_EXPORT void ZBrestorePropParameters(PropArg prop, char *text, int copy, int reserved);
ZB_EXPORT int ZBresetPropParameters(PropArg prop);
/* Merges the pairs of `text` into the definition's list (from the thread
 * that writes it) and the calling thread's; 1 or 0.  A text that does not
 * split into pairs fails with error 332 and changes no list. */
ZB_EXPORT int ZBsetThreadPropertyParameterList(const char *propname, const char *text,
                                               ErrorFuncP ef);
ZB_EXPORT void ZBsetPropTimeout(PropArg prop, double seconds);
ZB_EXPORT void ZBsetPropertyTimeout(PropDefinitionP ps, double seconds);
struct zkit_majorobj;
/* -1 (no thread data slot, malformed lists), 0 the value was computed with
 * other parameters, 1 it agrees, 2 the property is not valid. */
ZB_EXPORT int ZBcheckParameterSet(PropDefinitionP ps, struct zkit_majorobj *major,
                                  const char *list, int force, ErrorFuncP ef, int *newname);

/* The parsed table (params, nparams).  Entry flags: 0x1 usable, 0x2 pv
 * parsed.  Constraint bits: 0x10 not blank; disk files 0x20 exists, 0x40
 * does not exist, 0x80 readable, 0x100 writable, 0x200 regular file, 0x400
 * directory; texts 0x800 list, 0x1000 property, 0x2000 property list,
 * 0x4000 integer list, 0x8000 filter, 0x10000 filter list.  A disk file
 * starting with "|" (a pipe) never validates. */
ZB_EXPORT int ZBsetupParsedPropParameters(PropDefinitionP ps, ErrorFuncP ef);
ZB_EXPORT void ZBinitParsedPropParameter(PropParam *entry);
ZB_EXPORT void ZBfreeParsedPropParameter(PropParam *entry, ContextP pool);
ZB_EXPORT void ZBfreeParsedPropParameters(PropDefinitionP ps);
ZB_EXPORT int ZBreparsePropParameters(PropDefinitionP ps, ErrorFuncP ef);
ZB_EXPORT void ZBdupParsedPropParameter(PropParam *dst, const PropParam *src, ContextP pool);
ZB_EXPORT void ZBdupParsedPropParameters(PropDefinitionP dstps, PropDefinitionP srcps);
ZB_EXPORT int ZBrestoreSimplePropParameters(PropDefinitionP ps, ErrorFuncP ef);
ZB_EXPORT int ZBparseParameter(PropParam *entry, ContextP pool, ErrorFuncP ef);
ZB_EXPORT int ZBvalidateParameter(PropParam *entry, ContextP pool, ErrorFuncP ef);
ZB_EXPORT int ZBaddPropertyParameter(PropDefinitionP ps, const char *name, int type,
                                     const char *value, const char *minval, const char *maxval,
                                     const char *regexp, const char *enumeration,
                                     const char *description, const char *label,
                                     uint32_t constraints_low, uint32_t constraints_high,
                                     const char *xname, int strict, ErrorFuncP ef);
ZB_EXPORT int ZBdeletePropertyParameter(PropDefinitionP ps, const char *name, ErrorFuncP ef);
ZB_EXPORT int ZBsetPropertyParameter(PropDefinitionP ps, const char *name, const char *text,
                                     int validate, ErrorFuncP ef);
ZB_EXPORT int ZBmovePropertyParameter(PropDefinitionP ps, const char *name, int position,
                                      ErrorFuncP ef);
ZB_EXPORT int ZBdupPropertyParameter(PropDefinitionP ps, const char *name, int position,
                                     ErrorFuncP ef);
ZB_EXPORT void ZBuniquePropertyParameterName(PropDefinitionP ps, int index);

/* Subfields named in a property argument (zkit_subfield_names): the text
 * between the first "(" and the last ")" (at most max characters; NULL when
 * nothing is enclosed), and the index it names: a compound field, an
 * element number, or the position of the first word of the definition's
 * subfields text that starts with it; -1 when none. */
ZB_EXPORT char *ZBpropSubfield(char *out, const char *arg, int max);
ZB_EXPORT int64_t ZBpropSubfieldIndex(const char *arg);
/* Seven words: 0, -1, -1 (the whole value), 0, 0, 0, 1. */
ZB_EXPORT void ZBinitPropFieldDefinition(int32_t *rec);

/* Objects inside a major object (zkit_find_objects): the 0-based position
 * of an object in its list (-1 when absent; a list not set up is set up
 * first), the object at a position (NULL beyond the end), the other atom
 * of a bond (NULL when the atom is not on it) and the sum over an atom's
 * bonds of their atom counts less one. */
struct zkit_control;
struct zkit_chemobj;
struct zkit_atom;
struct zkit_bond;
ZB_EXPORT int ZBgetChemobjListIndex(struct zkit_control *ctl, struct zkit_chemobj *obj);
ZB_EXPORT struct zkit_chemobj *ZBfindIndexedChemobjListObject(struct zkit_control *ctl,
                                                               int index);
ZB_EXPORT struct zkit_atom *ZBfindOtherBondAtom(struct zkit_bond *bond, struct zkit_atom *atom);
ZB_EXPORT int ZBestimateNumberOfLigands(struct zkit_atom *atom);

/* Bonds and neighbours (zkit_find_bonds).  A bond-type mask selects bonds
 * whose B_TYPE shares a bit with it (0: every bond); B_TYPE is computed on
 * the atom's ensemble when no access record is given.
 * ZBfindBond: the first bond of atom that holds other and, with pac and a
 * non-zero mask, whose value in pac's slot meets mask.  ZBfindBridgeAtom:
 * the first neighbour of atom, not exclude, bonded to other that way.
 * ZBfindLigand: the first neighbour over bonds meeting mask that is none of
 * the five excluded atoms and, with filterpac, has bit 0x4 in its filter
 * byte of that slot.  ZBgetNeighbors: the neighbours not in exclude, at
 * most max, into out (optional); their number.  ZBgetExtendedNeighbors:
 * the atoms up to depth bonds away, breadth first, with their sphere
 * numbers in spheres (optional); flags 0x1 and 0x2 list atoms again on
 * later spheres, 0x4 takes only A_TYPE 1 atoms, 0x8 also skips hydrogens;
 * *exflags (optional) 0x40 and 0x20 follow bonds from their first or last
 * atom only.  ZBdecodeBondTypeSpec: the B_TYPE bits a text names, -1 when
 * it names none.  ZBcountBondsOfType: the bonds meeting mask, the first
 * through firstbond (optional); -1 when B_TYPE cannot be had. */
struct zkit_ens;
ZB_EXPORT struct zkit_bond *ZBfindBond(struct zkit_atom *atom, struct zkit_atom *other,
                                       PropAccessP pac, int mask);
ZB_EXPORT struct zkit_atom *ZBfindBridgeAtom(struct zkit_atom *atom, struct zkit_atom *other,
                                             struct zkit_atom *exclude, PropAccessP pac,
                                             int mask);
ZB_EXPORT struct zkit_atom *ZBfindLigand(struct zkit_atom *atom, struct zkit_atom *ex1,
                                         struct zkit_atom *ex2, struct zkit_atom *ex3,
                                         struct zkit_atom *ex4, struct zkit_atom *ex5,
                                         PropAccessP typepac, int mask, PropAccessP filterpac);
ZB_EXPORT int ZBgetNeighbors(struct zkit_atom *atom, int mask, int nexclude,
                             struct zkit_atom **exclude, int max, struct zkit_atom **out);
ZB_EXPORT int ZBgetExtendedNeighbors(struct zkit_atom *atom, int depth, int flags, int *exflags,
                                     int mask, int nexclude, struct zkit_atom **exclude,
                                     ErrorFuncP errfunc, int max, struct zkit_atom **out,
                                     int *spheres);
ZB_EXPORT int ZBdecodeBondTypeSpec(const char *text);
ZB_EXPORT int ZBcountBondsOfType(struct zkit_ens *ens, int mask, struct zkit_bond **firstbond,
                                 ErrorFuncP errfunc);

/* Molecules and datasets (zkit_find_mol).  ZBfindMolecule: an ensemble's
 * first molecule, a molecule itself, or the molecule an atom or bond belongs
 * to (through A_MOL_NUMBER or B_MOL_NUMBER); NULL on failure.  The
 * membership markers point every atom's (bond's) scratch cell at its
 * molecule (NULL for none or a bond between molecules).
 * ZBcountPacIntValues: objects whose 32-bit value is value and, with a
 * filterslot, whose filter byte there has bit 0x2; *count (optional) gets
 * the count without that condition.  ZBfindObjectWithPropValue: the first
 * object whose value equals value, skipping position skip and ending after
 * position last when last >= 0.  ZBfindDataset*: the first member of the
 * class. */
struct zkit_chemobj;
struct zkit_reaction;
struct zkit_dataset;
ZB_EXPORT struct zkit_chemobj *ZBfindMolecule(struct zkit_chemobj *obj);
ZB_EXPORT int ZBmarkAtomMolMembership(struct zkit_ens *ens);
ZB_EXPORT int ZBmarkBondMolMembership(struct zkit_ens *ens);
ZB_EXPORT int ZBcountPacIntValues(PropAccessP pac, int value, int filterslot, int *count);
ZB_EXPORT struct zkit_chemobj *ZBfindObjectWithPropValue(PropAccessP pac, PropValueP value,
                                                         int skip, int last);
ZB_EXPORT struct zkit_ens *ZBfindDatasetEns(struct zkit_dataset *dataset);
ZB_EXPORT struct zkit_reaction *ZBfindDatasetReaction(struct zkit_dataset *dataset);
ZB_EXPORT struct zkit_dataset *ZBfindDatasetDataset(struct zkit_dataset *dataset);
ZB_EXPORT void *ZBfindDatasetTable(struct zkit_dataset *dataset);

/* Objects by label (zkit_find_labels).  ZBfindLabelChemobj: the first object
 * of the property's list whose 32-bit value is label (the property is made
 * valid on the list's owner first).  ZBfindLabel{Atom,Bond,Mol,Ring,Group}:
 * by the class's label property, or its backup copy ("A_LABEL%" ...) with
 * backup set.  ZBfindLabelContainer: the object of ctl whose n members (of
 * memberctl) carry the labels; flags (optional, one per label): 0x1 backup
 * label, 0x2 a 0-based position (turned into its label); a bond found in
 * reversed order gets 0x8 on both words; larger sets match in any order.
 * ZBfindIndexBond: the bond whose valid B_ATOMS holds the pair (i, j) in
 * either order, NULL while B_ATOMS is not valid. */
ZB_EXPORT struct zkit_chemobj *ZBfindLabelChemobj(PropArg prop, struct zkit_control *ctl, int label,
                                                  ErrorFuncP errfunc);
ZB_EXPORT struct zkit_atom *ZBfindLabelAtom(struct zkit_ens *ens, int label, int backup,
                                            ErrorFuncP errfunc);
ZB_EXPORT struct zkit_bond *ZBfindLabelBond(struct zkit_ens *ens, int label, int backup,
                                            ErrorFuncP errfunc);
ZB_EXPORT struct zkit_chemobj *ZBfindLabelMol(struct zkit_ens *ens, int label, int backup,
                                              ErrorFuncP errfunc);
ZB_EXPORT struct zkit_chemobj *ZBfindLabelRing(struct zkit_ens *ens, int label, int backup,
                                               ErrorFuncP errfunc);
ZB_EXPORT struct zkit_chemobj *ZBfindLabelGroup(struct zkit_ens *ens, int label, int backup,
                                                ErrorFuncP errfunc);
ZB_EXPORT struct zkit_chemobj *ZBfindLabelContainer(struct zkit_control *ctl,
                                                    struct zkit_control *memberctl, int n,
                                                    int *labels, int *flags, ErrorFuncP errfunc);
ZB_EXPORT struct zkit_bond *ZBfindIndexBond(struct zkit_ens *ens, int i, int j, ErrorFuncP errfunc);


/* ---- property reference checks, structure tests, units (zkit_checkmol) ----
 * ZBpropertyCheck resolves a reference text: an optional data attachment
 * ("structure:", "reagent:", "product:"), then "current" (the definition the
 * calling thread computes) or a property name with an optional instance and
 * a parenthesised subfield; against `object`'s class when one is given.
 * Lock modes 0 read, 1 write, 2 write for value types whose values share
 * data with their definition, else none; the token goes to *lockresult (the
 * caller releases it with ZBunlockPropertyMutex) or is released at once.
 * Outputs may be NULL; a subfield index packs an element and a field as
 * element + (field + 1) * 32768, 32766 is the length and -2 "decided later".
 * Errors 44, 126, 264, 318, 319, 320; 1 or 0.
 */
struct zkit_atom;
struct zkit_ens;
ZB_EXPORT int ZBpropertyCheck(void *object, const char *text, int lockmode, ErrorFuncP ef,
                              PropDefinitionP *definition, int64_t *subfieldindex,
                              int *instance, int *attachment, int *lockresult);
/* 1 when valence and charge are normal for the atom's element (read
 * through the A_ELEMENT record). */
ZB_EXPORT int ZBcheckAtomValence(struct zkit_atom *atom, PropAccessP elementslot, int valence,
                                 int charge);
/* The number of normal atoms of an ensemble, molecule or atom with an
 * unusual valence (the first max stored in atoms), -1 on failure. */
ZB_EXPORT int ZBcheckValence(void *object, int max, ErrorFuncP ef, struct zkit_atom **atoms);
/* Always -1 (not decided). */
ZB_EXPORT int ZBcheckAtomValenceDirect(struct zkit_atom *atom, int ignored, ErrorFuncP ef);
/* 1 when the atom and its neighbours are normal hydrogens. */
ZB_EXPORT int ZBhydrogenOnlyMol(struct zkit_atom *atom, PropAccessP elementslot,
                                PropAccessP typeslot, int ignored);
/* 0 when a normal atom of the record's list is not hydrogen, else 1. */
ZB_EXPORT int ZBhydrogenOnlyEns(PropAccessP typeslot, PropAccessP elementpac);

/* Annotation texts drawn beside atoms and bonds.
 * ZBprintSearchBitRange writes the text of a count set (bit k of the 64-bit
 * set low | high << 32 is the count k, bits 0 to end - 1): "" for an empty
 * set, else "(", the letter and the runs joined by ","; the buffer needs
 * ZB_SEARCHBITRANGE_BUFSIZE bytes.  ZBatomAnnotation writes the text of an
 * atom under the option bits (0x1 CIP, 0x2 D/L, 0x4 label, 0x8 hash, 0x10
 * map stereo, 0x20 charge, 0x40 radical, 0x80 query, 0x100 isotope, 0x200
 * display flags, 0x400 mapping, 0x800 stereo group, 0x1000 the nostereo
 * flag), never more than size bytes with its end; NULL when the atom's
 * charge, element, type or label cannot be had.  ZBbondAnnotation writes the
 * text of a bond (stereo bits 1 CIP, 2 cis/trans, 4 label, 8 hash, 16 map;
 * query non-zero adds the query features) into a buffer that must hold
 * ZB_ANNOTATION_BUFSIZE bytes, cut to fit; NULL when B_TYPE cannot be had. */
#define ZB_SEARCHBITRANGE_BUFSIZE 256
#define ZB_ANNOTATION_BUFSIZE 256
ZB_EXPORT char *ZBprintSearchBitRange(char *buffer, int letter, uint32_t low, uint32_t high,
                                      int end);
ZB_EXPORT char *ZBatomAnnotation(char *buffer, size_t size, struct zkit_atom *atom,
                                 uint32_t options, int chargelimit, ErrorFuncP ef);
ZB_EXPORT char *ZBbondAnnotation(char *buffer, struct zkit_bond *bond, int stereobits,
                                 int query);
/* Marks an acyclic carbon chain in A_FLAGS (0x200000 chain, 0x400000 next
 * to it); the number of chain atoms, 0 when there is none. */
ZB_EXPORT int ZBhasChain(struct zkit_ens *ens, ErrorFuncP ef);

/* Physical units: codes 0-39 of this enumeration (the first "m" is metre),
 * in six groups (length, energy, temperature, time, mass, pressure); a code
 * outside 0-39 stands for the base unit.  Conversion across groups gives
 * NaN. */
#define ZB_UNIT_ENUM                                                                        \
    "pm,picometer:A,angstrom:nm,nanometer:um,micrometer:mm,millimeter:cm,centimeter:m,"    \
    "meter:km,kilometer:J,joule:cal,calories:ev,electronvolt:K,0K,oK,kelvin:C,oC,0C,"      \
    "celsius,centigrade:F,oF,0F,fahrenheit:ps,picoseconds:ns,nanoseconds:us,"              \
    "microseconds:ms,milliseconds:s,seconds:m,minutes:h,hours:d,days:w,weeks:y,years:ng:"  \
    "ug:mg:g,gr,G:kg:t,ton,tons:oz,ounce,ounces:lb,pound,pounds:Pa:kPa:hPa,mbar:mPa:bar:"  \
    "psi:torr:mmHg"
ZB_EXPORT int ZBcheckUnitConvertability(int unit1, int unit2);
ZB_EXPORT long double ZBunitConversion(long double value, int fromunit, int tounit);

/* ---- property aliases (zkit_palias) ----------------------------------------
 * Alternative names of properties.  An alias always resolves to a code,
 * never to another alias.  ZBresolvePropertyAlias answers 0 (no property,
 * error 1) when the list's lock is refused.
 */

ZB_EXPORT void ZBinitPropertyAliasList(PropAliasList *list);
ZB_EXPORT int ZBfindPropertyAlias(PropDatabase *db, PropAliasList *list, PropArg prop);
ZB_EXPORT PropArg ZBresolvePropertyAlias(PropDatabase *db, PropAliasList *list, PropArg prop);
ZB_EXPORT int ZBcreatePropertyAlias(PropDatabase *db, PropAliasList *list, const char *alias,
                                    PropArg target, ErrorFuncP ef);
ZB_EXPORT int ZBdeletePropertyAlias(PropDatabase *db, PropAliasList *list, const char *alias);
ZB_EXPORT int ZBdeletePropertyAliasTo(PropDatabase *db, PropAliasList *list, PropCode code);
ZB_EXPORT void ZBfreePropertyAlias(PropAliasList *list, PropAlias *entry);

/* ---- registration ids and documentation slots (zkit_regid, zkit_doc) -------
 * Registration ids, qualified names and documentation entries.
 *
 * A qualified name: [?][ns:]NAME[#regid][:instance][.namespace][(...)].
 * Registration-id kinds: 1 file formats, 2 commands, 3 value types,
 * 4 property definitions, 5 object modules, 6 database modules, 7 tables.
 */
#define ZB_REGID_MAX 0xFFFFF            /* ids above this overlap the kind bits */

ZB_EXPORT long ZBextractRegid(const char *text);
ZB_EXPORT long ZBextractInstance(const char *text);
ZB_EXPORT char *ZBextractPropname(char *buf, const char *text, size_t size);
ZB_EXPORT char *ZBextractNamespace(char *buf, size_t size, const char *text);
ZB_EXPORT const char *ZBlookupRegid(long id, int kind);
ZB_EXPORT int ZBscanRegidFile(const char *directory, int kind);
ZB_EXPORT void ZBclearRegidCache(void);

ZB_EXPORT DocSet *ZBinitDocumentation(DocSet *set);
ZB_EXPORT void ZBinitDocSlot(Documentation *doc);
ZB_EXPORT int ZBaddDocSlot(DocSet *set);
ZB_EXPORT int ZBfindFreeDocSlot(DocSet *set);
ZB_EXPORT int ZBdynamizeDocSlot(Documentation *doc);
ZB_EXPORT int ZBclearDocumentation(DocSet *set, int deletefiles, ErrorFuncP ef);
ZB_EXPORT int ZBcopyDocumentation(DocSet *dst, const DocSet *src, ErrorFuncP ef);

/* ---- filters (zkit_filter) -------------------------------------------------
 * Filter records and the built-in filter table.
 *
 * A filter is a named test of one property value.  All filters live in
 * filtertab (512 records; 0 "No Filter", 1-133 built in, then the element
 * filters made at start-up and filters read from files), guarded by one
 * recursive mutex.  A record whose operator is FILTER_NONE is free; slot 0 is
 * never handed out.  Records are freed only by ZBdeleteFilter (which retires
 * them, see below) and at shutdown, so callers may keep using a record after
 * the lookup that found it.
 */
typedef enum PropFilterOperator {
    FILTER_NONE = 0, FILTER_EXACT = 1, FILTER_SMALLER = 2, FILTER_LARGER = 3,
    FILTER_RANGE = 4, FILTER_NOT = 5, FILTER_BITSET = 6, FILTER_BITUNSET = 7,
    FILTER_ALTERNATIVE = 8, FILTER_NEITHER = 9, FILTER_LE = 10, FILTER_GE = 11,
    /* an XML filter record's operator text that names no operator (the
     * word decoders' no-match value); such a filter tests nothing */
    FILTER_UNKNOWN_OPERATOR = -999987
} PropFilterOperator;

typedef enum PropFilterMode {
    FILTER_SIMPLE = 0, FILTER_BOTH = 1, FILTER_EXACTLYONE = 2,
    FILTER_ATOMS_ALL = 3, FILTER_ATOMS_SOME = 4, FILTER_ATOMS_NONE = 5, FILTER_ATOMS_DIFF = 6,
    FILTER_NEIGHBORS_ALL = 7, FILTER_NEIGHBORS_SOME = 8, FILTER_NEIGHBORS_NONE = 9,
    FILTER_NEIGHBORS_DIFF = 10
} PropFilterMode;

/* Filter flags ("none:builtin:converted:dynamized:notavail_fail:
 * notavail_pass:nocompute:recompute"). */
#define FILTER_FLAG_BUILTIN 0x1u       /* part of the built-in table */
#define FILTER_FLAG_CONVERTED 0x2u     /* fv1..fv3 decoded from their texts */
#define FILTER_FLAG_DYNAMIZED 0x4u     /* the record owns its texts */
#define FILTER_FLAG_NOTAVAIL_FAIL 0x8u /* unavailable property: every object fails */
#define FILTER_FLAG_NOTAVAIL_PASS 0x10u /* unavailable property: every object passes */
#define FILTER_FLAG_NOCOMPUTE 0x20u    /* use the property only when already valid */
#define FILTER_FLAG_RECOMPUTE 0x40u    /* force recomputation when prepared */
#define ZB_FILTER_FLAGS_ENUM \
    "none:builtin:converted:dynamized:notavail_fail:notavail_pass:nocompute:recompute"

/* Per-object filter status byte bits ("NONE:DEFINED:NONDEFAULT:NONMAGIC:
 * X0:X1:X2:X3:X4"). */
#define FILTERSTAT_DEFINED 0x1u     /* inside the property's scope */
#define FILTERSTAT_NONDEFAULT 0x2u  /* value differs from the default */
#define FILTERSTAT_NONMAGIC 0x4u    /* value differs from the magic value */
#define FILTERSTAT_X0 0x8u          /* X0..X4: free for extra filter counts */
#define FILTERSTAT_X1 0x10u
#define FILTERSTAT_X2 0x20u
#define FILTERSTAT_X3 0x40u
#define FILTERSTAT_X4 0x80u

#define ZB_NFILTERS 512             /* records of filtertab */
#define ZB_NBUILTINFILTERS 134      /* positions 0-133 */

/* One filter.  fcode is a property code or, for a property that is not
 * built in, the address of its name (as every property argument). */
typedef struct PropFilter {
    PropArg fcode;                  /* tested property; 0: passes everything */
    PropFilterOperator foperator;   /* FILTER_NONE: a free record */
    PropFilterMode fmode;
    Authorship author;              /* itemname: the name; regid: the id */
    char *recog;                    /* enumeration string of alias words */
    char *string_fv1, *string_fv2, *string_fv3; /* comparison values as text */
    uint32_t flags;                 /* FILTER_FLAG_ bits */
    char *subfield;                 /* compound field; blank: whole value */
    PropValue fv1, fv2, fv3;        /* decoded comparison values */
    int64_t subfieldidx;            /* compound field index, -1 whole value */
    char *filename;                 /* file the definition came from */
} PropFilter;

ZB_EXPORT extern PropFilter filtertab[ZB_NFILTERS];

/* One prepared member of a filter set. */
typedef struct FilterSetEntry {
    PropFilter *filter;
    int negated;                    /* 1: written with a leading "!" */
    PropAccess pac;                 /* the filter property on the object set */
} FilterSetEntry;

/* Label restriction of neighbour searches. */
#define LABELELIG_INCLUDE 0x4u      /* only labels of included */
#define LABELELIG_EXCLUDE 0x8u      /* no label of excluded */
typedef struct LabelEligibility {
    uint32_t flags;
    int nincluded;
    int *included;
    int nexcluded;
    int *excluded;
} LabelEligibility;

/* Which normal hydrogens a hydrogen filter keeps. */
typedef enum HydrogenFilter {
    HYDROGEN_FILTER_DEFAULT = 0, HYDROGEN_FILTER_PASS_NONE = 1,
    HYDROGEN_FILTER_PASS_SPECIAL = 2, HYDROGEN_FILTER_PASS_ALL = 3
} HydrogenFilter;

/* All return 1 success / pass and 0 failure / fail unless said otherwise. */
ZB_EXPORT int ZBlockFilterMutex(void);
ZB_EXPORT int ZBunlockFilterMutex(void);
/* Stage 0 after the property database, stage 1 after the extra sets. */
ZB_EXPORT int ZBinitFilters(int stage);
/* By name, alias, number, "#regid"; with create an element filter or the
 * autoload hook (plain names only).  NULL for none. */
ZB_EXPORT PropFilter *ZBdecodeFilter(const char *text, int create);
ZB_EXPORT int ZBconvertFilter(PropFilter *filter, ErrorFuncP ef);
/* pac is bound to the filter property on the major object of obj; nested is
 * 0 for callers. */
ZB_EXPORT int ZBapplyFilter(PropFilter *filter, PropAccessP pac, struct zkit_chemobj *obj,
                            ErrorFuncP ef, int nested);
ZB_EXPORT PropFilter *ZBprepareFilterPac(const char *text, struct zkit_majorobj *major,
                                         int needflags, PropAccessP pac, ErrorFuncP ef);
/* The number of filters that must pass, or -1; *count is updated to the
 * number of entries; hasbondfilter (optional) is set when one tests a bond
 * property. */
ZB_EXPORT int ZBprepareFilterSet(struct zkit_majorobj *major, int *count, char **names,
                                 FilterSetEntry *entries, ErrorFuncP ef, int *hasbondfilter);
ZB_EXPORT int ZBapplyFilterSet(int count, int required, FilterSetEntry *entries,
                               struct zkit_chemobj *obj, struct zkit_chemobj *other,
                               ErrorFuncP ef);
ZB_EXPORT int ZBcountFilteredChemobjListItems(struct zkit_control *list, int count, int required,
                                              FilterSetEntry *entries, ErrorFuncP ef);
ZB_EXPORT int ZBpropDefinedForObj(struct zkit_chemobj *obj, PropDefinitionP ps);
/* Status bytes and counters of one slot: the scope, then the non-default
 * and non-magic statistics. */
ZB_EXPORT int ZBpacGetScopeBits(PropAccessP pac);
ZB_EXPORT int ZBpacGetMagicBits(PropAccessP pac);
/* Objects with a non-default value (and passing the filter, marked with
 * bits from FILTERSTAT_X0..X4), or -1 when the property is not valid. */
ZB_EXPORT int ZBcountFilledPropSlots(PropArg prop, struct zkit_majorobj *major, PropAccessP pac);
ZB_EXPORT int ZBcountFilledFilteredPropSlots(PropArg prop, struct zkit_majorobj *major,
                                             PropAccessP pac, const char *filtertext,
                                             uint32_t bits);
/* Fills the definition's pfilter entries from a blank-separated list. */
ZB_EXPORT int ZBdecodePropertyFilterList(const char *text, PropDefinitionP ps);
/* matchmode: 0 exact, 1 substring, 2 left, 3 right, 4 like, 5 glob, 6 regexp. */
ZB_EXPORT StringTable *ZBqueryFilterDatabase(const char *keyword, int objclass, int matchmode,
                                             int casesensitive);
ZB_EXPORT PropFilter *ZBfindFreeFilterSlot(void);
ZB_EXPORT void ZBinitSingleFilter(PropFilter *filter);
ZB_EXPORT int ZBdynamizeFilterDefinition(PropFilter *filter);
ZB_EXPORT int ZBfreeConvertedFilterValues(PropFilter *filter);
ZB_EXPORT int ZBfreeFilter(PropFilter *filter);
/* Retires the filter: lookups no longer find it, its slot is not reused
 * and its values stay until ZBresetAllFilters. */
ZB_EXPORT int ZBdeleteFilter(const char *text);

/* Filter definition files (zkit_filter_file), in keyword or XML form.
 * ZBreadFilterFile stores the records of a file (the stream, or with a NULL
 * stream the file at path) in free table slots and returns their number,
 * or -1 when the file cannot be read (error 2) or is no filter file (error
 * 109); *first gets the first filter stored.  A record named like a
 * built-in filter is dropped; one named like another filter replaces it in
 * its slot.  The writers return 1, or 0 when nothing could be written.
 * xdr_filter encodes or decodes one filter on an XDR stream; decoding never
 * replaces a built-in filter. */
ZB_EXPORT int ZBreadFilterFile(FILE *stream, const char *path, ErrorFuncP ef,
                               PropFilter **first);
ZB_EXPORT int ZBparseXMLFilterDefinition(PropFilter *filter, const char *text, long length,
                                         ErrorFuncP ef);
ZB_EXPORT int ZBwriteFilterToFile(PropFilter *filter, FILE *stream);
ZB_EXPORT int ZBwriteXMLFilterDefinition(PropFilter *filter, FILE *stream, int authorshipflags);
ZB_EXPORT int ZBfileIsFilter(const char *path);
ZB_EXPORT int xdr_filter(void *xdrs, PropFilter **filter);
ZB_EXPORT int ZBresetAllFilters(void);
ZB_EXPORT int ZBloadAllFilters(void);
/* 1 keep, -1 drop, 0 undecided; the slots are those of A_ELEMENT, A_TYPE
 * and A_HSPECIAL (each optional). */
ZB_EXPORT int ZBfilterHydrogens(struct zkit_atom *atom, HydrogenFilter mode, int *elementslot,
                                int *typeslot, int *specialslot);
ZB_EXPORT int ZBcheckLabelEligibility(int label, const LabelEligibility *eligibility);
/* Atoms next to a bond (zkit_find_adjacent): over the other bonds of each
 * of its atoms (B_TYPE meeting mask when set, label eligible when labelspec
 * is given), every further atom that passes the filter set (nfilters names)
 * and, with partner, is bonded to it; counts[j] (optional) per atom of the
 * bond.  0 when the set does not prepare.  ZBadjacentBonds: the other bonds
 * sharing an atom with bond, selected the same way, in the order of the
 * bond's atoms and their bonds. */
ZB_EXPORT int ZBadjacentAtoms(struct zkit_bond *bond, int mask, struct zkit_atom *partner,
                              int nfilters, char **filters, const LabelEligibility *labelspec,
                              ErrorFuncP errfunc, int max, struct zkit_atom **out, int *counts);
ZB_EXPORT int ZBadjacentBonds(struct zkit_bond *bond, int mask, const LabelEligibility *labelspec,
                              ErrorFuncP errfunc, int max, struct zkit_bond **out);


/* ---- property definition files (zkit_io) -----------------------------------
 * The keyword-record engine and definition files.
 *
 * Property definitions, filters and documentation entries are stored as
 * keyword records: one line per field, a keyword, a blank and the value.  A
 * static descriptor table (rows ended by a NULL keyword) says which keyword
 * fills which field of the record and how the value is written and read;
 * one engine writes and reads any record through such a table.  Offsets are
 * byte offsets into the record; -1 marks a field handled as a whole.  For
 * the integer kinds a non-zero `size` is the field's width in bytes (the
 * default width is that of the kind's C type); for kind IO_CHARS it is the
 * size of the inline array.
 */
typedef enum IOValueKind {
    IO_SHORT = 0,      /* 16-bit signed, decimal */
    IO_USHORT = 1,     /* 16-bit unsigned; read in C notation */
    IO_INT = 2,        /* 32-bit signed */
    IO_UINT = 3,       /* 32-bit unsigned; read in C notation */
    IO_LONG = 4,       /* long */
    IO_LONGNZ = 5,     /* long; omitted when 0 */
    IO_ULONG = 6,      /* unsigned long; read in C notation */
    IO_ENUM = 7,       /* enumeration: names written, names or numbers read */
    IO_FLAG = 8,       /* 32-bit flag: decimal, read as boolean text */
    IO_BIT1 = 9,       /* bit 0: "1" written only when set */
    IO_BIT0 = 10,      /* bit 0: "0" written only when clear */
    IO_INT0 = 11,      /* 32-bit signed; omitted when 0 */
    IO_INT1 = 12,      /* omitted when 1 */
    IO_INT2 = 13,      /* omitted when 2 */
    IO_INT10 = 14,     /* omitted when 10 */
    IO_TIME = 15,      /* time as quoted SQL text; omitted when 0 */
    IO_TEXT = 16,      /* text; "NULL" for none */
    IO_TEXTOPT = 17,   /* text; omitted when blank */
    IO_CHARS = 18,     /* inline character array of `size` bytes */
    IO_BITSET = 19,    /* 32-bit bit set: names joined by "|" */
    IO_FILTERS = 20,   /* filter list of a definition; read only */
    IO_HISTORY = 21,   /* origin history; written only */
    IO_FILE = 22,      /* embedded file (a one-file list) */
    IO_SCRIPTFILE = 23,/* embedded script file */
    IO_VALUETYPE = 24, /* value type by name */
    IO_FILEFORMAT = 25,/* file format by name */
    IO_PROPCODE = 26,  /* property code by qualified name; omitted when 0 */
    IO_FUNCNAME = 27,  /* function name, never written */
    IO_FUNCNAMECTL = 28,/* function name with the function type at ctloffset */
    IO_ICON = 29,      /* icon block; written only */
    IO_DOCS = 30,      /* documentation set: nested blocks */
    IO_ENSCONFIG = 31, /* display configuration block; written only */
    IO_DOUBLE = 32,    /* double, "%g" */
    IO_SCALE = 33,     /* double; omitted within 0.00001 of 1.0 */
    IO_BITSET64 = 34,  /* 64-bit bit set */
    IO_LONGM1 = 35     /* long; omitted when -1 */
} IOValueKind;

typedef struct IODescriptor {
    const char *keyword;     /* upper-case keyword; NULL ends the table */
    int32_t offset;          /* byte offset of the field; -1 a whole-record field */
    int32_t iotype;          /* IOValueKind */
    int32_t size;            /* inline array size or integer field width; 0 default */
    int32_t keyrow;          /* 1 for the rows that identify a record */
    const char *enumnames;   /* names used to write (enumerations, bit sets) */
    const char *enumaliases; /* names and aliases used to read */
    int32_t ctloffset;       /* offset of the control field (IO_FUNCNAMECTL) */
} IODescriptor;

/* The three tables: property definitions (zkit_propdef), filters
 * (struct PropFilter) and documentation entries (Documentation). */
#define ZB_IO_PROPERTY_ROWS 86
#define ZB_IO_FILTER_ROWS 17
#define ZB_IO_DOC_ROWS 19
ZB_EXPORT extern const IODescriptor io_property[ZB_IO_PROPERTY_ROWS + 1];
ZB_EXPORT extern const IODescriptor io_filter[ZB_IO_FILTER_ROWS + 1];
ZB_EXPORT extern const IODescriptor io_doc[ZB_IO_DOC_ROWS + 1];

/* Writing: the record's rows in table order at indentation `level` (a NULL
 * stream is standard output; flags 0x1: key rows only; *count, when given,
 * grows by the lines written); 1, or 0 when a write fails.  Texts are
 * written with every control character as a blank, so a value never spans
 * lines.  Reading: 1 when the record ended at a "---" separator, 0 at an end
 * line or the end of the input, -1 on error (reported through ef).  The line
 * counter is the running input line number, nested and embedded lines
 * included.  `path` names the input in trace lines.  The string scanner
 * reads from *cursor and advances it line by line. */
ZB_EXPORT int ZBwriteWithIOTable(FILE *fp, const IODescriptor *table, const void *record,
                                 int level, int flags, int *count, InterpreterInfo *ipinfo);
ZB_EXPORT int ZBreadWithIOTable(FILE *fp, const IODescriptor *table, void *record,
                                long *linecount, const char *path, InterpreterInfo *ipinfo,
                                ErrorFuncP ef);
ZB_EXPORT int ZBscanStringWithIOTable(const char **cursor, const IODescriptor *table,
                                      void *record, long *linecount, const char *path,
                                      InterpreterInfo *ipinfo, ErrorFuncP ef);

/* Definition files in keyword or XML form.  A file is read whole and
 * checked before anything is linked: one bad record links none.  Returns the
 * number of definitions linked, 0 when the file cannot be opened or is no
 * definition file (error 109), -1 on error; *firstdef gets the first
 * definition read (or the existing one when the file is skipped).  With
 * `asinstance` a name that exists gets a further instance. */
ZB_EXPORT int ZBreadPropDefinitionFile(FILE *fp, const char *path, int asinstance,
                                       ErrorFuncP ef, PropDefinitionP *firstdef);
ZB_EXPORT PropDefinitionP ZBreadPropDefinitionRecord(FILE *fp, const char *path,
                                                     PropDefinitionP def, long *linecount,
                                                     ErrorFuncP ef);
ZB_EXPORT PropDefinitionP ZBreadXMLPropDefinitionRecord(FILE *fp, const char *path,
                                                        PropDefinitionP def, long *linecount,
                                                        ErrorFuncP ef);
ZB_EXPORT int ZBparseXMLPropertyDefinition(PropDefinitionP def, const char *text, long length,
                                           ErrorFuncP ef);
ZB_EXPORT int ZBpostprocessXMLPropertyDefinitionRead(PropDefinitionP def, ErrorFuncP ef);
/* Definitions from text in memory, either form; a negative length means up
 * to the terminator (isstring: the text is known to be terminated). */
ZB_EXPORT PropDefinitionP ZBparsePropDefinitionBlob(const char *text, long length, int isstring,
                                                    const char *filename, PropDefinitionP def,
                                                    long *linecount, ErrorFuncP ef);
/* Built-in text definitions: parsed, linked under the existing code of the
 * name or the next free one, bound to computefunc and marked built-in held
 * in a heap record (pstatus 0x1002).  The strings variant joins a
 * NULL-terminated line array with line feeds. */
ZB_EXPORT PropDefinitionP ZBreadPropDefinitionBlob(const char *text, long length, int isstring,
                                                   PropDatabase *db, PropComputeFunc computefunc,
                                                   ErrorFuncP ef);
ZB_EXPORT PropDefinitionP ZBreadPropDefinitionStrings(const char *const *lines, PropDatabase *db,
                                                      PropComputeFunc computefunc,
                                                      ErrorFuncP ef);
/* Writers: a keyword record (with the file header unless noheader; a
 * "-----" line first when the stream is past its start), an XML document,
 * and its Authorship and parameter parts.  The server password is never
 * written. */
ZB_EXPORT int ZBwritePropertyDefinition(PropDefinitionP def, FILE *fp, int noheader);
ZB_EXPORT int ZBwriteXMLPropertyDefinition(PropDefinitionP def, FILE *fp, int mode);
ZB_EXPORT int ZBwriteXMLAuthorship(FILE *fp, const Authorship *author, int level, int withname,
                                   int mode);
ZB_EXPORT int ZBwriteXMLParameters(FILE *fp, int count, const PropParam *params, int level,
                                   int usedefault, int mode);


/* ---- extra built-in property set (zkit_xprops1) ----------------------------
 * Start-up registers 77 built-in definitions beyond the table, codes 229 to
 * 305 in a fixed order, from definition texts, each bound to the compiled
 * function that serves it (or none); M_HEAVY_ATOM_COUNT follows them.
 * ZBinitExtraProps1 registers every text and returns 1, or 0 when any
 * failed (each failure is named on the trace and on standard error); the
 * other hooks return 1.
 */
#define ZB_NEXTRAPROPS 77
#define ZB_FIRSTEXTRAPROP 229
ZB_EXPORT int ZBinitExtraProps1(PropDatabase *db, ErrorFuncP ef);
ZB_EXPORT int ZBinitExtraProps2(PropDatabase *db, ErrorFuncP ef);
ZB_EXPORT int ZBinitExtraProps3(PropDatabase *db, ErrorFuncP ef);
ZB_EXPORT int ZBinitExtraTableXModules(void *reserved);
/* The compute functions bound by the extra set. */
ZB_EXPORT int ZBgetA_AROBOND_COUNT(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_BRIDGEHEAD(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_DEGREE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_GEOMETRY(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_HETERO_SUBSTITUENT_COUNT(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_HYBRIDIZATION(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_IMPLICIT(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_IMPLICIT_HCOUNT(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_INSATURATION(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_RING_BOND_COUNT(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_RING_SIZE_BITS(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_SMALLEST_RING(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_SMILES_RANK(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_SUBSTITUENT_COUNT(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_VERTEX_DEGREE(struct PropAccess *pac);
ZB_EXPORT int ZBgetA_VORONOI_POLYGON(struct PropAccess *pac);
ZB_EXPORT int ZBgetB_RING_SUBSTITUENT_PATTERN(struct PropAccess *pac);
ZB_EXPORT int ZBgetD_PS_PAGES(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_ARORING_COUNT(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_ASCII_IMAGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_CHIRALITY(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_EMF_IMAGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_EPS_IMAGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_HASHISY(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_HASHIY(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_MIF_IMAGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_PICT_IMAGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_RACEMIC_STEREO_HASH(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_SMARTS(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_SVG_IMAGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetE_VRML(struct PropAccess *pac);
ZB_EXPORT int ZBgetF_QUERY_GIF(struct PropAccess *pac);
ZB_EXPORT int ZBgetG_SGROUP(struct PropAccess *pac);
ZB_EXPORT int ZBgetG_SIZE(struct PropAccess *pac);
ZB_EXPORT int ZBgetG_XYEXTENT(struct PropAccess *pac);
ZB_EXPORT int ZBgetM_CHIRALITY(struct PropAccess *pac);
ZB_EXPORT int ZBgetM_EMF_IMAGE(struct PropAccess *pac);
ZB_EXPORT int ZBgetM_GIF(struct PropAccess *pac);
ZB_EXPORT int ZBgetM_NRINGS(struct PropAccess *pac);
ZB_EXPORT int ZBgetM_RACEMIC_STEREO_HASH(struct PropAccess *pac);
ZB_EXPORT int ZBgetM_RACEMIC_STEREO_HASH_GROUP(struct PropAccess *pac);
ZB_EXPORT int ZBgetR_PI_ELECTRON_COUNT(struct PropAccess *pac);
ZB_EXPORT int ZBgetT_QUERY_GIF(struct PropAccess *pac);
ZB_EXPORT int ZBgetX_GIF(struct PropAccess *pac);
ZB_EXPORT int ZBgetX_XYEXTENT(struct PropAccess *pac);
ZB_EXPORT int ZBgetM_HEAVY_ATOM_COUNT(struct PropAccess *pac);
/* Neighbours of an atom over its bonds that pass the bond mask (0: all) and
 * are not excluded: each other bond atom whose A_TYPE meets the type mask
 * (0: all), that has A_FRAMEWORK 0 when a framework slot is given and that
 * is no ordinary hydrogen when an element slot is given. */
struct zkit_atom;
struct zkit_bond;
ZB_EXPORT int ZBcountNeighbors(struct zkit_atom *atom, int bondmask, PropAccessP btype,
                               int typemask, PropAccessP atype, PropAccessP element,
                               PropAccessP framework, void *filter, void *filterctx,
                               int nexcluded, struct zkit_bond **excluded);
/* Path callback of the extended atom codes' ring-path enrichment; 1. */
struct PathControl;
ZB_EXPORT int ZBpathA_HASHCallback(struct PathControl *pc, int length);

/* ---- module loader tables (zkit_dload) -------------------------------------
 * Files loaded for a definition or a registry row.
 */
/* Dload and its functions are declared with the property definitions. */


/* ---- path walks and atom-tree traversal (zkit_path) ------------------------
 * Walks over the bonds of an ensemble.  Every walk follows a bond only when
 * its bond-type mask is 0 or shares a bit with the bond's B_TYPE value;
 * the masks start as globcontrol.connbondtypes.  A walk
 * marks the atoms it holds with a bit slot of the atom list of its own, so
 * walks may nest while free bit slots remain.  No walk recurses: long
 * chains and large rings need no stack depth.
 */
struct zkit_atom;
struct zkit_bond;
struct PathControl;
struct TreeControl;

/* Called for every reported path with its length in bonds; 0 stops the
 * walk (with path flag 0x20 it only rejects the path). */
typedef int (*PathCallbackFunc)(struct PathControl *pc, int length);

/* Path flags. */
#define PATH_SIMPLE       0x1     /* no atom twice, except target and (0x40) start */
#define PATH_FLAGSENSE    0x2     /* flag test: value sense */
#define PATH_STOPATEND    0x4     /* no extension past the start or target atom */
#define PATH_FLAGONE      0x8     /* flag test only for atoms whose flag is 1 */
#define PATH_REJECTONLY   0x20    /* a callback 0 rejects the path only */
#define PATH_RINGCLOSE    0x40    /* the first atom may be entered again */
#define PATH_RINGCHAIN    0x80    /* ring atoms to ring atoms, chain to chain */
#define PATH_GREATER      0x200   /* compared value greater */
#define PATH_SMALLER      0x400   /* compared value smaller */
#define PATH_EQUAL        0x800   /* compared value equal */
#define PATH_DIFFERENT    0x1000  /* compared value different */
#define PATH_FORWARD      0x2000  /* bonds from their first to their last atom */
#define PATH_BACKWARD     0x4000  /* bonds from their last to their first atom */
#define PATH_EVEN         0x8000  /* report paths of even length only */
#define PATH_ODD          0x10000 /* report paths of odd length only */
#define PATH_REVERSE      0x20000 /* one change of direction per path */

/* The control record of a path walk (usually on the caller's stack). */
typedef struct PathControl {
    uint32_t bondmask;          /* bond-type mask */
    PropAccess btypepac;        /* B_TYPE of the ensemble's bonds */
    PropAccessP flagpac;        /* atom property of the flag test, or NULL */
    PropAccess ringcountpac;    /* A_RING_COUNT (flag 0x80) */
    struct zkit_chemobj *focus; /* object the callback works for */
    struct zkit_atom *start;    /* start atom of the current walk */
    PropAccessP comparepac;     /* atom property compared along the path */
    void *data;                 /* caller's data */
    void *aux[8];               /* free for callers; 0 */
    int32_t iaux[16];           /* free for callers; -1 */
    int32_t flags;              /* PATH_ flags */
    int32_t minlength;          /* shortest path reported, in bonds (2) */
    int32_t maxlength;          /* paths have at most maxlength - 1 bonds (30) */
    int32_t *lengthcounts;      /* element n counts reported paths of n bonds */
    int32_t reversallevel;      /* level of the change of direction, -1 */
    int32_t pathlimit;          /* no extension once this many paths; -1 none */
    int32_t npaths;             /* paths reported */
    struct zkit_atom **atompath; /* element n: atom at position n, or NULL */
    struct zkit_bond **bondpath; /* element n: bond leading to position n */
    void *aux2[3];              /* free for callers */
    int32_t bitslot;            /* visited bit of the walk */
    PathCallbackFunc callback;
    void *aux3[2];              /* free for callers */
    void *filterarg1;           /* filter set: its entry count (an integer) */
    void *filterarg2;           /* the number of entries that must pass */
    void *filterset;            /* every step must pass it when set */
    ErrorFuncP errfunc;
} PathControl;

/* Store callback (bond NULL at the start atom) and check callback (0
 * refuses the step) of the tree traversal. */
typedef int (*TreeStoreFunc)(struct zkit_atom *atom, struct zkit_bond *bond,
                             struct TreeControl *tc);
typedef int (*TreeCheckFunc)(struct zkit_atom *atom, struct zkit_bond *bond,
                             struct TreeControl *tc);

/* Tree flags. */
#define TREE_HTHIN        0x1   /* at most one hydrogen neighbour per atom */
#define TREE_BRANCHES     0x2   /* depth-first: branches of the start explored apart */
#define TREE_GOON         0x4   /* depth-first: a failed branch does not stop */
#define TREE_UNMARK       0x8   /* depth-first: marks cleared on return */
#define TREE_SORTED       0x10  /* breadth-first: neighbours sorted by key */
#define TREE_BFS          0x20  /* breadth-first traversal */
#define TREE_ALLOCATED    0x40  /* record allocated by the set-up */
#define TREE_STOREFAILED  0x80  /* set by a ready-made store callback whose value
                                   could not be copied (error 1): the traversal
                                   stops and fails */

/* The control record of an atom-tree traversal. */
typedef struct TreeControl {
    uint32_t bondmask;          /* bond-type mask */
    PropAccess btypepac;        /* B_TYPE */
    PropAccess elementpac;      /* A_ELEMENT (flag 0x1) */
    PropAccess extrapac;        /* the property given to the set-up */
    void *data;                 /* caller's data (a PropAccessP for the
                                   ready-made store callbacks) */
    PropAccessP keypac;         /* 8-byte sort key of flag 0x10, or NULL */
    int32_t bitslot;            /* visited bit, -1 until reserved */
    int32_t level;              /* current depth or queued level */
    int32_t maxdepth;           /* -1: no limit */
    int32_t deepest;            /* highest level reached (breadth-first) */
    int32_t counter1, counter2; /* free for callbacks; 0 */
    int32_t nvisited;           /* atoms visited */
    struct zkit_control *atoms; /* the atom list owning the bit slot */
    struct zkit_bond *bond;     /* bond of the step being taken */
    struct zkit_atom *prevatom; /* atom the step comes from */
    struct zkit_atom *start;    /* root of the traversal */
    struct zkit_bond *exclbond; /* never followed, or NULL */
    struct zkit_atom *exclatom; /* never entered, or NULL */
    PropValue scratch;          /* value the ready-made store callbacks copy */
    ErrorFuncP errfunc;
    TreeStoreFunc store;
    TreeCheckFunc check;
    void *free[4];              /* not read by the traversal */
    uint32_t flags;             /* TREE_ flags */
    struct zkit_atom **atompath; /* depth-first: atom at depth n, or NULL */
    struct zkit_bond **bondpath; /* depth-first: bond leading to depth n */
} TreeControl;

ZB_EXPORT int ZBinitPathControl(PathControl *pc, void *object, PropAccessP flagpac, void *data,
                                PathCallbackFunc callback, int flags, ErrorFuncP ef);
/* 1 on completion, 0 when stopped or no bit slot was free; level 0. */
ZB_EXPORT int ZBwalkPaths(struct zkit_atom *atom, struct zkit_atom *target, PathControl *pc,
                          int level);
ZB_EXPORT TreeControl *ZBsetupTreeControl(TreeControl *tc, struct zkit_control *atoms,
                                          TreeStoreFunc store, void *data, TreeCheckFunc check,
                                          int propcode, int flags, ErrorFuncP ef);
/* 1 on completion (or when the store callback refused the start), 0 when
 * stopped or when the stack, the queue or a ready-made store callback's copy
 * of its value found no room (error 1). */
ZB_EXPORT int ZBtraverseAtomTree(struct zkit_atom *atom, TreeControl *tc);
ZB_EXPORT int ZBcleanupTreeControl(TreeControl *tc);
/* Store callback: a copy of tc->scratch into the atom's cell of the property
 * whose access record tc->data is; 0, with error 1 and TREE_STOREFAILED set,
 * when the copy of a text or object value cannot be made. */
ZB_EXPORT int ZBsimpleStoreTreeFunc(struct zkit_atom *atom, struct zkit_bond *bond,
                                    TreeControl *tc);
ZB_EXPORT int ZBmarkScratchTreeFunc(struct zkit_atom *atom, struct zkit_bond *bond,
                                    TreeControl *tc);
/* -1 when b is reachable from a other than over a direct a-b bond, else
 * the number of atoms on a's side (a included), 0 when a is NULL or the
 * search found no room (error 1); scratch fields hold 1 + the distance
 * from a afterwards. */
ZB_EXPORT int ZBatomIsReachable(struct zkit_atom *a, struct zkit_atom *b, uint32_t mask,
                                PropAccessP btypepac);
/* Bonds on a shortest path over normal bonds; 0 for a itself, -1 when b
 * is unreachable, a is NULL or the search failed (error 1 short of memory). */
ZB_EXPORT int ZBminimumTopoDistance(struct zkit_atom *a, struct zkit_atom *b, ErrorFuncP ef);

/* ---- rings (zkit_ring) ------------------------------------------------------
 * Ring perception builds the ensemble's ring list: the smallest set of
 * smallest rings (a minimum cycle basis of the ring bonds, any ring size),
 * and by the ring-set mode of globcontrol triple rings and envelope rings.
 * Each ring is a container of its atoms in cyclic order, the lowest A_LABEL
 * first and its lower-labelled neighbour second, with its R_TYPE bits
 * (1 sssr, 2 esssr, 4 k, 8 envelope).  The ring order depends on ring size
 * and structure only, never on the input order of atoms (except between
 * symmetric atoms).
 */
struct zkit_chemobj_container;
/* The ring list, or NULL on failure (nothing of a failed construction
 * stays; the list is then not set up). */
ZB_EXPORT struct zkit_control *ZBconstructRings(struct zkit_ens *ens, ErrorFuncP ef);
/* 0 no common atom, 1 one (spiro), 2 one shared bond, 3 more otherwise,
 * 4 the smaller lies in the larger, 5 the same ring (with sequence: the
 * same cyclic sequence in either direction). */
ZB_EXPORT int ZBcompareRings(int n1, struct zkit_atom **r1, int n2, struct zkit_atom **r2,
                             int sequence);
/* Size 3 to 6 of the smallest ring through atom within the bounds, 65535
 * when none; filter (optional) admits atoms whose value is non-zero. */
ZB_EXPORT int ZBsmallestRingOfAtom(struct zkit_atom *atom, int minsize, int maxsize,
                                   PropAccessP btypepac, PropAccessP filter, ErrorFuncP ef);
/* Atoms on a shortest bond path from start to target written to out; their
 * number, or -1 when there is none within maxatoms.  With ringcheck the
 * two cells before out hold the atoms that close the ring, and a path that
 * closes a ring already in the list is passed over. */
ZB_EXPORT int ZBfindShortestPath(struct zkit_atom *start, struct zkit_atom *target,
                                 PropAccessP btypepac, uint32_t mask, int bitslot,
                                 struct zkit_bond *exclude1, struct zkit_bond *exclude2,
                                 int nexclude, struct zkit_atom **excluded, int maxatoms,
                                 int ringcheck, PropAccessP hashpac, struct zkit_atom **out);
ZB_EXPORT int ZBatomsInSameRing(PropAccessP rtypepac, struct zkit_atom *a, struct zkit_atom *b,
                                ErrorFuncP ef);
/* For atoms a and b adjacent in a simple ring (R_TYPE sssr or esssr, read
 * through rtypepac on the ring list), the ring neighbour of a on the side
 * away from b, the ring order wrapping around; the first ring of the list
 * that has them adjacent decides.  NULL when no simple ring does. */
ZB_EXPORT struct zkit_atom *ZBfindRingAtomPairNeighbor(struct zkit_atom *a, struct zkit_atom *b,
                                                       PropAccessP rtypepac);
ZB_EXPORT struct zkit_chemobj_container *ZBfindAtomSequenceInRing(struct zkit_ens *ens,
                                                                  struct zkit_atom *a,
                                                                  struct zkit_atom *b,
                                                                  struct zkit_atom *c,
                                                                  PropAccessP rtypepac,
                                                                  uint64_t typemask);
ZB_EXPORT void ZBprintRings(struct zkit_ens *ens);
ZB_EXPORT void ZBprintRingAtoms(struct zkit_chemobj_container *ring);
/* Records {64-bit hash, atom, 32-bit label}: hash, then label. */
ZB_EXPORT int ZBqsortCompareRingAtoms(const void *a, const void *b);
/* 1 when a larger aromatic ring of the list holds all atoms of ring. */
ZB_EXPORT int ZBringIsInAromaticEnvelope(struct zkit_control *rings,
                                         struct zkit_chemobj_container *ring,
                                         PropAccessP aropac);
/* 1 when a 5- to 8-membered ring is flat like an aromatic ring in 3D. */
ZB_EXPORT int ZBringIsFlatLikeAromat(struct zkit_chemobj_container *ring, PropAccessP xyz,
                                     PropAccessP element, PropAccessP label, double tol5,
                                     double tolother);

/* ---- pi, sigma and ring systems (zkit_systems) ------------------------------
 * The set-up functions of the pi-system, sigma-system and ring-system lists
 * of an ensemble; each returns the list (unchanged when it is set up
 * already), or NULL when it cannot be built (the list is then not set up).
 * A pi system holds the atoms conjugated with a multiple bond in the order
 * they are reached, with its class in P_CLASS (1 for the system of a double
 * or higher bond, 2 for the second system of a triple bond); a sigma system
 * the two atoms of one bond of type exactly normal; a ring system the atoms
 * of the rings of one R_SYSTEM number, each once.
 */
ZB_EXPORT struct zkit_control *ZBconstructPis(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT struct zkit_control *ZBconstructSigmas(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT struct zkit_control *ZBconstructRingsystems(struct zkit_ens *ens, ErrorFuncP ef);

/* ---- bonds from 3D coordinates (zkit_connec) --------------------------------
 * ZBgetConnectivity builds the bonds of an ensemble whose atoms have A_XYZ
 * but no bonds (the set-up of its bond list): atoms closer than their
 * covalent radii times 1.18 (times 1.15 more when one is a hydrogen; never
 * below 0.95) are bonded, then full hydrogen sets, flat aromatic rings
 * (alternating bonds from the Kekule resolver) and short distances between
 * suitable element pairs raise the orders.  skipcensus and groupbit: the
 * callers pass 0 and -1 (every pair considered).  1 on success; 0 when the
 * properties it needs cannot be had, a bond cannot be added, or an aromatic
 * system found stays unresolved (error 171; the bonds found stay).
 * A close-partner record names a candidate atom, its work index and its
 * distance; ZBcompareAtomCloseness orders them by distance (equal within a
 * relative 1e-5), then by the partner's bond count, then by its normal
 * bonds, fewer first.  ZBgetAtomValence: the sum of the orders of the
 * atom's bonds of type exactly normal; ZBgetAtomArobondCount: its bonds of
 * type exactly normal whose flag is set; ZBspecialBondCount: its bonds of
 * another type.  ZBcertainSingleBond: 1 when a and b are bonded, at most 3.0
 * apart and at least as far apart as their element pair's shortest certain
 * single bond (N-C 1.352, O-C 1.4, C-C 1.43).
 */
typedef struct ClosePartner {
    double distance;            /* distance to the centre */
    int32_t index;              /* work index of the partner */
    struct zkit_atom *atom;     /* the partner */
} ClosePartner;
/* The work record of an atom of a run: its coordinates, covalent radius,
 * element and record (which moves when its bond cells grow; the run keeps
 * it current). */
typedef struct CloseAtom {
    double x, y, z;
    double r;                   /* covalent radius */
    int32_t el;                 /* element */
    struct zkit_atom *atom;
} CloseAtom;
/* ZBmakeCloseBonds sorts the partners of the centre (a work index into
 * records) by closeness and bonds the centre to them: valence bonds while
 * both have free electrons (one taken from each), link bonds otherwise,
 * complex bonds between metals and to nitrogen or oxygen; a negative charge
 * balance (*balance, raised by one each time) lends an electron to an atom
 * that has none.  Partners closer than 0.95 and atoms bonded already get no
 * bond.  1, or 0 when a bond cannot be added. */
ZB_EXPORT int ZBmakeCloseBonds(ClosePartner *partners, int count, int centre, int *balance,
                               CloseAtom *records, PropAccessP freeelectrons, PropAccessP btype,
                               PropAccessP border, PropAccessP label, ErrorFuncP ef);
ZB_EXPORT int ZBgetConnectivity(struct zkit_ens *ens, int skipcensus, int groupbit, ErrorFuncP ef);
ZB_EXPORT int ZBcompareAtomCloseness(const void *a, const void *b);
ZB_EXPORT int ZBgetAtomValence(struct zkit_atom *atom, PropAccessP btype, PropAccessP border);
ZB_EXPORT int ZBgetAtomArobondCount(struct zkit_atom *atom, PropAccessP btype, PropAccessP flag);
ZB_EXPORT int ZBspecialBondCount(struct zkit_atom *atom, PropAccessP btype);
ZB_EXPORT int ZBcertainSingleBond(PropAccessP xyz, PropAccessP element, PropAccessP label,
                                  PropAccessP btype, struct zkit_atom *a, struct zkit_atom *b);

/* ---- bond and charge normalisation (zkit_normalise) -------------------------
 * Rules that rewrite structures read from files in place, in the order a
 * reader applies them: charges of neighbouring opposite ions combined;
 * nitrate groups drawn with three single bonds corrected, then counter
 * charges invented for a charged structure; complex bonds to metals
 * (`flag`, optional, a bond property set on aromatic bonds), terminal link
 * shifts and first-period centres with two double bonds (O=O=O becomes
 * O=[O+]-[O-]); enols turned to their keto form.  Each moves free electrons
 * with every change, changes A_FORMAL_CHARGE (ZBsetBondsComplex only when
 * it is valid), drops A_VALENCE and returns the number of changes; 0 also
 * when the properties it needs cannot be had.  ZBketonize returns 1, or 0
 * when a bond edit fails (the edits made before stay).
 */
ZB_EXPORT int ZBsetBondsComplex(struct zkit_ens *ens, PropAccessP flag, ErrorFuncP ef);
ZB_EXPORT int ZBterminalLinkShift(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBresolveFirstPeriodMultiDb(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBcombineCharges(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBinventCounterCharges(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBcorrectNitrate(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBketonize(struct zkit_ens *ens, ErrorFuncP ef);

/* ---- computed atom, molecule and ensemble properties (zkit_prop) -----------
 * Compute functions reached through the built-in definitions (declared with
 * the built-in table above; never called directly).  Each takes the access
 * record of the slot being computed and returns 1, or 0 with nothing
 * written when an input fails; a property code a function does not serve
 * gives error 30 naming the function.  ZBgetCountProperties serves the
 * atom, bond and molecule counts that ZBgetMoleculeProperties also serves.
 */
ZB_EXPORT int ZBgetCountProperties(struct PropAccess *pac);
struct zkit_ens;
/* The structure-name lookup of the web layer: stores the name in E_NAME;
 * 1 found, 0 not. */
ZB_EXPORT int ZBlookupCompoundName(struct zkit_ens *ens, ErrorFuncP ef);


/* ---- value types (zkit_pclass, zkit_typef, zkit_compound) ------------------
 * The value-type registry pvtab: one row per type code with its names,
 * storage properties and sixteen operations.  Rows 0 .. P_NETWORKDATA are
 * the built-in types; rows above take types registered at run time.  A row
 * is in use while its display name (author.itemname) is set; rows are used
 * from 0 upwards and every scan stops at the first unused row.
 */
struct __rpc_xdr;

/* The sixteen operation slots, in registry order. */
typedef int32_t (*ZBPvComparisonFunc)(PropValueP a, PropValueP b, uint32_t flagslo,
                                      uint32_t flagshi, int64_t aux1, int64_t aux2);
typedef PropValue (*ZBPvDuplicationFunc)(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                         ErrorFuncP ef);
typedef int (*ZBPvDefaultFunc)(const char *text, PropDefinitionP ps, ContextP ctx,
                               ErrorFuncP ef, PropValueP out);
typedef int (*ZBPvFreeFunc)(PropValueP v, int64_t idx, ContextP ctx);
typedef int (*ZBPvStringOutputFunc)(char *buf, size_t size, PropValueP v, uint32_t flags,
                                    intptr_t passthrough, const char *penum, int precision,
                                    PropDefinitionP ps, int64_t idx, size_t *outlen);
typedef int (*ZBPvStringInputFunc)(const char *text, const char *penum, PropDefinitionP ps,
                                   int64_t idx, ContextP ctx, ErrorFuncP ef, PropValueP out);
typedef int (*ZBPvFileOutputFunc)(FILE *fp, PropValueP v, uint32_t flags, intptr_t passthrough,
                                  const char *penum, int precision, PropDefinitionP ps,
                                  int indent, int64_t idx, const char *format, int *lines);
typedef int (*ZBPvDatabaseInputFunc)(PropValueP out, const char *text, PropValueP defval,
                                     ContextP ctx);
typedef int (*ZBPvXdrFunc)(struct __rpc_xdr *xdrs, PropValueP v, void *aux);
typedef int (*ZBPvQueryFunc)(PropValueP v, PropDefinitionP ps, int code, void *arg,
                             void *result);
typedef int (*ZBPvIndexFunc)(PropValueP v, const char *subname, int64_t idx,
                             PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out,
                             PropValueType *outtype);
typedef int (*ZBPvCastFunc)(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef,
                            PropValueP out);
typedef int (*ZBPvMathFunc)(PropValueP target, PropValueP operand, int op, uint32_t flags,
                            ContextP ctx, ErrorFuncP ef);
typedef int64_t (*ZBPvParseFunc)(PropValueP v, PropDefinitionP ps, const char *subscript,
                                 ErrorFuncP ef);

/* Row flags. */
#define PVT_MARKED 0x01     /* set on some rows; read nowhere */
#define PVT_VECTOR 0x02     /* a counted vector {size, elements} */
#define PVT_INDEXABLE 0x04  /* elements or subfields can be addressed */
#define PVT_UNORDERED 0x08  /* values have no order */
#define PVT_FLOAT 0x10      /* floating-point data */
#define PVT_NUMERIC 0x20    /* numeric scalar */
#define PVT_OWNXDR 0x40     /* table export sends its own type */
#define PVT_SHARED 0x80     /* values share data with their definition */

/* In-use states of a row. */
#define PVT_FREE 0
#define PVT_BUILTIN 1
#define PVT_MODULE 2

typedef struct zkit_valuetypedesc {
    Authorship author;      /* itemname: display name; regid */
    char *pvtypename;       /* enumerator text, "P_BOOL" */
    char *aliases;          /* further names, ";"- or ","-separated */
    ZBPvComparisonFunc comparison;
    ZBPvDuplicationFunc duplication;
    ZBPvDefaultFunc defaultvalue;
    ZBPvFreeFunc freevalue;
    ZBPvStringOutputFunc stringoutput;
    ZBPvStringInputFunc stringinput;
    ZBPvFileOutputFunc fileoutput;
    ZBPvDatabaseInputFunc databaseinput;
    ZBPvXdrFunc xdr;
    ZBPvQueryFunc query;
    void *reserved1, *reserved2; /* always empty */
    ZBPvIndexFunc index;
    ZBPvCastFunc cast;
    ZBPvMathFunc math;
    ZBPvParseFunc parse;
    char *dbtype;           /* database column type, "int4" */
    char *dbarraytype;      /* database array column type, "int4A" */
    uint32_t elementsize;   /* bytes per element of the element array */
    uint32_t flags;         /* PVT_ bits */
    uint32_t reserved3[2];
    uint32_t compatmask[2]; /* storage-compatible codes, low word first */
    PropValueType basetype; /* type of one element or subfield */
    char *xmltype;          /* XML schema type, "xsd:int[%ld]" */
    uint32_t reserved4;
    PropValueType code;     /* the type code */
    PropValueType vectortype; /* vector type of this element type, or 0 */
    int32_t inuse;          /* PVT_FREE, PVT_BUILTIN or PVT_MODULE */
    char *filelist1, *filelist2; /* file lists, cleared on destruction */
    uint32_t reserved5[2];
    DocSet docs;            /* documentation */
    Dload dload;            /* module loader record */
} zkit_valuetypedesc;

ZB_EXPORT extern zkit_valuetypedesc pvtab[ZB_MAX_VALUE_TYPES];

/* ---- value comparison (zkit_compare, zkit_compare_text, zkit_compare_vec) --
 * The Comparison operations of the value types: (first, second, flags low
 * word, flags high word, parameter 1, parameter 2).  In ordering use the
 * result is negative, 0 or positive; under a score flag (common-bit
 * counts, similarities, correlation, distance) it is the score; set,
 * containment and pattern tests give 0 when they hold.  The parameters are
 * read as signed 32-bit numbers.
 */
#define ZB_CMP_SIGNATURE(name)                                                   \
    ZB_EXPORT int32_t name(PropValueP a, PropValueP b, uint32_t flagslo, uint32_t flagshi, \
                           int64_t aux1, int64_t aux2)
ZB_CMP_SIGNATURE(ZBintComparison);
ZB_CMP_SIGNATURE(ZBint64Comparison);
ZB_CMP_SIGNATURE(ZBuint64Comparison);
ZB_CMP_SIGNATURE(ZBdoubleComparison);
ZB_CMP_SIGNATURE(ZBidxComparison);
ZB_CMP_SIGNATURE(ZBintpairComparison);
ZB_CMP_SIGNATURE(ZBiquadComparison);
ZB_CMP_SIGNATURE(ZBfloatpairComparison);
ZB_CMP_SIGNATURE(ZBifpComparison);
ZB_CMP_SIGNATURE(ZBiqualComparison);
ZB_CMP_SIGNATURE(ZBfqualComparison);
ZB_CMP_SIGNATURE(ZBcurrencyComparison);
ZB_CMP_SIGNATURE(ZBcolorComparison);
/* The difference in seconds, saturated to the 32-bit range. */
ZB_CMP_SIGNATURE(ZBdateComparison);
ZB_CMP_SIGNATURE(ZBblobComparison);
ZB_CMP_SIGNATURE(ZBcompoundComparison);
ZB_CMP_SIGNATURE(ZBdictionaryComparison);
ZB_CMP_SIGNATURE(ZBchoiceComparison);
/* Structures, reactions and datasets compare their hash codes; a code
 * that cannot be computed counts as equal. */
ZB_CMP_SIGNATURE(ZBstructureComparison);
ZB_CMP_SIGNATURE(ZBreactionComparison);
ZB_CMP_SIGNATURE(ZBdatasetComparison);
ZB_CMP_SIGNATURE(ZBstringComparison);
ZB_CMP_SIGNATURE(ZBshortStringComparison);
ZB_CMP_SIGNATURE(ZBunicodeComparison);
ZB_CMP_SIGNATURE(ZBzvecComparison);
ZB_CMP_SIGNATURE(ZBucvecComparison);
ZB_CMP_SIGNATURE(ZBbvecComparison);
ZB_CMP_SIGNATURE(ZBcvecComparison);
ZB_CMP_SIGNATURE(ZBsvecComparison);
ZB_CMP_SIGNATURE(ZBivecComparison);
ZB_CMP_SIGNATURE(ZBintpairvecComparison);
ZB_CMP_SIGNATURE(ZBuint64vecComparison);
ZB_CMP_SIGNATURE(ZBfvecComparison);
ZB_CMP_SIGNATURE(ZBdvecComparison);
ZB_CMP_SIGNATURE(ZBsparseivecComparison);
ZB_CMP_SIGNATURE(ZBcolorvecComparison);
ZB_CMP_SIGNATURE(ZBchoicevecComparison);
ZB_CMP_SIGNATURE(ZBxyvecComparison);
#undef ZB_CMP_SIGNATURE
/* The number of set bits in the bit words (the count word is not read). */
ZB_EXPORT int ZBbvecBitcount(const BitVec *v);

/* ---- subscript parsing (zkit_parse) ------------------------------------------
 * The Parse members: a subscript text under a definition (or none) becomes
 * a field index: 0 or more one field, element or component; 32766 the
 * element count; f + (s + 1) * 32768 a second level or a slice from f to s
 * (s 32767: to the end); -3 to -8 pseudo fields (set and clear bit counts,
 * directory, root name, tail, extension of a path); -1 names nothing, with
 * a message reported (319, or 126, 487, 498, 499, 500).  The value is not
 * read.  ZBconversionParse turns a unit name into the code of a unit that
 * the definition's unit converts into.
 */
#define ZB_PARSE_SIGNATURE(name) \
    ZB_EXPORT int64_t name(PropValueP v, PropDefinitionP ps, const char *subscript, ErrorFuncP ef)
ZB_PARSE_SIGNATURE(ZBarrayParse);
ZB_PARSE_SIGNATURE(ZBstringParse);
ZB_PARSE_SIGNATURE(ZBbvecParse);
ZB_PARSE_SIGNATURE(ZBbitParse);
ZB_PARSE_SIGNATURE(ZBintpairParse);
ZB_PARSE_SIGNATURE(ZBfloatpairParse);
ZB_PARSE_SIGNATURE(ZBiquadParse);
ZB_PARSE_SIGNATURE(ZBidxParse);
ZB_PARSE_SIGNATURE(ZBifpParse);
ZB_PARSE_SIGNATURE(ZBdoubleParse);
ZB_PARSE_SIGNATURE(ZBconversionParse);
ZB_PARSE_SIGNATURE(ZBdateParse);
ZB_PARSE_SIGNATURE(ZBcolorParse);
ZB_PARSE_SIGNATURE(ZBcolorvecParse);
ZB_PARSE_SIGNATURE(ZBchoiceParse);
ZB_PARSE_SIGNATURE(ZBchoicevecParse);
ZB_PARSE_SIGNATURE(ZBcurrencyParse);
ZB_PARSE_SIGNATURE(ZBurlParse);
ZB_PARSE_SIGNATURE(ZBfileParse);
ZB_PARSE_SIGNATURE(ZBstructureParse);
ZB_PARSE_SIGNATURE(ZBreactionParse);
#undef ZB_PARSE_SIGNATURE

/* ---- element and field access (zkit_index) ---------------------------------
 * The Index members: (value, name or NULL, code used without a name,
 * definition, context, error record, result, result type).  The result is
 * a new value owned by the caller, its texts, vectors and objects copies in
 * the context; 1 when the subscript names a part of the value, else 0.
 * Vector-like values read 32766 as their element count and a code as a
 * single element or a range (start in bits 0-14, end + 1 above); names go
 * through the type's Parse member.  ZBsstringIndex (a byte of a short
 * string) and ZBdatasetIndex (a copy of a member) are not in the registry.
 */
#define ZB_INDEX_SIGNATURE(name)                                                          \
    ZB_EXPORT int name(PropValueP v, const char *subname, int64_t idx, PropDefinitionP ps, \
                       ContextP ctx, ErrorFuncP ef, PropValueP out, PropValueType *outtype)
ZB_INDEX_SIGNATURE(ZBstringIndex);
/* As strings, on wide characters. */
ZB_INDEX_SIGNATURE(ZBunicodeIndex);
/* The parts of a URL by name (hash, host, hostname, href, pathname, port,
 * protocol, search, text, user, password, target, directory, file). */
ZB_INDEX_SIGNATURE(ZBurlIndex);
ZB_INDEX_SIGNATURE(ZBblobIndex);
ZB_INDEX_SIGNATURE(ZBbvecIndex);
ZB_INDEX_SIGNATURE(ZBcvecIndex);
ZB_INDEX_SIGNATURE(ZBsvecIndex);
ZB_INDEX_SIGNATURE(ZBivecIndex);
ZB_INDEX_SIGNATURE(ZBfvecIndex);
ZB_INDEX_SIGNATURE(ZBdvecIndex);
ZB_INDEX_SIGNATURE(ZBuint64vecIndex);
ZB_INDEX_SIGNATURE(ZBzvecIndex);
ZB_INDEX_SIGNATURE(ZBucvecIndex);
ZB_INDEX_SIGNATURE(ZBintpairvecIndex);
ZB_INDEX_SIGNATURE(ZBsparseivecIndex);
ZB_INDEX_SIGNATURE(ZBcolorvecIndex);
ZB_INDEX_SIGNATURE(ZBchoicevecIndex);
ZB_INDEX_SIGNATURE(ZBsstringIndex);
ZB_INDEX_SIGNATURE(ZBbitIndex);
ZB_INDEX_SIGNATURE(ZBidxIndex);
ZB_INDEX_SIGNATURE(ZBiquadIndex);
ZB_INDEX_SIGNATURE(ZBintpairIndex);
ZB_INDEX_SIGNATURE(ZBfloatpairIndex);
ZB_INDEX_SIGNATURE(ZBifpIndex);
ZB_INDEX_SIGNATURE(ZBiqualIndex);
ZB_INDEX_SIGNATURE(ZBfqualIndex);
ZB_INDEX_SIGNATURE(ZBcurrencyIndex);
ZB_INDEX_SIGNATURE(ZBcolorIndex);
/* Fields as the date's text output numbers them: calendar year, month from
 * 0, day, hour, minute, second, weekday from 0 (Sunday), yearday from 0,
 * date and time texts. */
ZB_INDEX_SIGNATURE(ZBdateIndex);
ZB_INDEX_SIGNATURE(ZBdictionaryIndex);
ZB_INDEX_SIGNATURE(ZBcompoundIndex);
ZB_INDEX_SIGNATURE(ZBcompoundvecIndex);
ZB_INDEX_SIGNATURE(ZBchoiceIndex);
ZB_INDEX_SIGNATURE(ZBstructureIndex);
ZB_INDEX_SIGNATURE(ZBreactionIndex);
ZB_INDEX_SIGNATURE(ZBdatasetIndex);
/* A file value's name, content, size, status fields and content encodings. */
ZB_INDEX_SIGNATURE(ZBfileIndex);
/* A copy of the subtree named by a path or an index path. */
ZB_INDEX_SIGNATURE(ZBtreeIndex);
ZB_INDEX_SIGNATURE(ZBqueryIndex);
#undef ZB_INDEX_SIGNATURE

/* ---- text output of values (zkit_output) -----------------------------------
 * The StringOutput members: (buffer, buffer size, value or NULL, PVOUT_
 * flags, pass-through word, enumeration string, precision, definition,
 * field index, text length out).  The buffer always ends up holding a
 * NUL-terminated text.  1 when the whole text was written; 0 for a field or
 * form the member does not have, and 0 too when the text does not fit: the
 * buffer then holds the text cut at its size and the text length counts
 * what it holds.  An absent value writes "NULL" in the SQL forms and
 * nothing otherwise.  The field index is -1 for the whole value, 32766 for
 * the pseudo field "size" (a count), and 0 or more for one field of the
 * value as each member numbers them.
 */
#define PVOUT_QUOTE 0x1u          /* names in single, texts in double quotes */
#define PVOUT_TRUEFALSE 0x2u      /* booleans as T and F */
#define PVOUT_ZLIB 0x4u           /* compressed texts are deflated first */
#define PVOUT_BINARY 0x8u         /* bit sets as % and binary digit groups */
#define PVOUT_SYMBOLIC 0x10u      /* numbers by their enumeration names; dates formatted */
#define PVOUT_BRACES 0x20u        /* values of several parts between braces */
#define PVOUT_COMPACT 0x40u       /* trimmed numbers and short forms */
#define PVOUT_NUMERIC 0x80u       /* colours as numbers, dates as seconds, texts as codes */
#define PVOUT_SQL 0x100u          /* SQL literal */
#define PVOUT_SQLARRAY 0x200u     /* PostgreSQL literal */
#define PVOUT_PRECISION 0x400u    /* floating numbers with the definition's precision */
#define PVOUT_NEWLINES 0x4000u    /* vector elements one per line */
#define PVOUT_TABLINES 0x8000u    /* multi-line forms indented by tabs */
#define PVOUT_FIRSTONLY 0x10000u  /* the first element only */
#define PVOUT_EMPTYNULL 0x20000u  /* absent texts and dates as nothing, not NULL */
#define PVOUT_GFORMAT 0x40000u    /* floating numbers as %g */
#define PVOUT_SQLTEXT 0x80000u    /* SQL literal, as PVOUT_SQL */
#define PVOUT_FILECONTENT 0x200000u /* file values by their content */
#define PVOUT_DECIMAL 0x400000u   /* unsigned 64-bit in decimal; texts XML-escaped */
#define PVOUT_XSITYPE 0x800000u   /* the XML type attribute instead of the value */
#define PVOUT_BLANKEMPTY 0x1000000u /* empty vectors as a blank */
#define PVOUT_DATEONLY 0x2000000u /* the date part of a point in time */
#define PVOUT_TIMEONLY 0x4000000u /* the time part of a point in time */
#define PVOUT_BITCOMPRESS 0x8000000u /* bit vectors and blobs as compressed text */
#define PVOUT_RAW 0x10000000u     /* vectors and blobs as raw bytes */
#define PVOUT_URLENCODE 0x40000000u /* texts URL-encoded */
#define PVOUT_ANYSQL (PVOUT_SQL | PVOUT_SQLARRAY | PVOUT_SQLTEXT)

#define ZB_OUTPUT_SIGNATURE(name)                                                            \
    ZB_EXPORT int name(char *buf, size_t size, PropValueP v, uint32_t flags,                  \
                       intptr_t passthrough, const char *penum, int precision,                \
                       PropDefinitionP ps, int64_t idx, size_t *outlen)
ZB_OUTPUT_SIGNATURE(ZBboolStringOutput);
ZB_OUTPUT_SIGNATURE(ZBintStringOutput);
ZB_OUTPUT_SIGNATURE(ZBint64StringOutput);
ZB_OUTPUT_SIGNATURE(ZBuint64StringOutput);
/* Field 0-63: one bit. */
ZB_OUTPUT_SIGNATURE(ZBbitStringOutput);
ZB_OUTPUT_SIGNATURE(ZBfloatStringOutput);
/* A field index of 0 or more is the code of a unit (ZB_UNIT_ENUM) that the
 * value is converted into from the definition's unit. */
ZB_OUTPUT_SIGNATURE(ZBdoubleStringOutput);
ZB_OUTPUT_SIGNATURE(ZBintpairStringOutput);
/* Component in bits 0-14, unit code + 1 above them (0: no unit). */
ZB_OUTPUT_SIGNATURE(ZBfloatpairStringOutput);
ZB_OUTPUT_SIGNATURE(ZBiquadStringOutput);
/* Fields 0 e_idx, 1 e_nth, 2 m_idx, 3 m_nth. */
ZB_OUTPUT_SIGNATURE(ZBidxStringOutput);
/* Fields: value, qualifier, -delta, +delta, mean delta, low and high bound. */
ZB_OUTPUT_SIGNATURE(ZBiqualStringOutput);
ZB_OUTPUT_SIGNATURE(ZBfqualStringOutput);
ZB_OUTPUT_SIGNATURE(ZBifpStringOutput);
/* Fields 0 amount, 1 code, 2 and up: converted into the currency of that
 * number. */
ZB_OUTPUT_SIGNATURE(ZBcurrencyStringOutput);
/* Fields as the colour's Index member names them (red ... argb). */
ZB_OUTPUT_SIGNATURE(ZBcolorStringOutput);
/* Fields as the date's Index member names them (year ... timestamp). */
ZB_OUTPUT_SIGNATURE(ZBdatetimeStringOutput);
ZB_OUTPUT_SIGNATURE(ZBdateStringOutput);
ZB_OUTPUT_SIGNATURE(ZBtimeStringOutput);
/* 0-255: the alternative of that number; 256-260: type name, inner value,
 * definition name, alternative number, alternative name. */
ZB_OUTPUT_SIGNATURE(ZBchoiceStringOutput);
/* Texts: "size" is the length; a field of 0 or more is a word (split at
 * the definition's separator, else at line feeds, tabs or white space) or
 * a range of bytes; -5 to -8 the directory, root name, tail and extension
 * of a path.  An empty text writes "NULL" (PVOUT_EMPTYNULL: nothing). */
ZB_OUTPUT_SIGNATURE(ZBstringStringOutput);
/* Fields 0-13 are the parts of the URL as its Index member names them
 * (14, the host address, needs the resolver); else the whole text. */
ZB_OUTPUT_SIGNATURE(ZBurlStringOutput);
/* As strings, counting characters, written in UTF-8. */
ZB_OUTPUT_SIGNATURE(ZBunicodeStringOutput);
ZB_OUTPUT_SIGNATURE(ZBsstringStringOutput);
/* Vectors: "size" is the element count; a field of 0 or more is one
 * element (bits 0-14) or a range of them (the last element + 1 from bit
 * 15); the whole vector and ranges are separated by blanks (PVOUT_NEWLINES:
 * line feeds), in braces with PVOUT_BRACES; PVOUT_SQLARRAY gives the
 * PostgreSQL array literal. */
ZB_OUTPUT_SIGNATURE(ZBcvecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBsvecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBivecStringOutput);
/* Fields are positions 0-1023. */
ZB_OUTPUT_SIGNATURE(ZBsparseivecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBuint64vecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBintpairvecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBfvecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBdvecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBzvecStringOutput);
ZB_OUTPUT_SIGNATURE(ZBucvecStringOutput);
/* The bits from 15 up, minus one, are a field of the colour element. */
ZB_OUTPUT_SIGNATURE(ZBcolorvecStringOutput);
/* The bits from 15 up, minus one, are the field index of the choice. */
ZB_OUTPUT_SIGNATURE(ZBchoicevecStringOutput);
/* -3 and -4: the numbers of set and clear bits; PVOUT_BITCOMPRESS the
 * compressed text of the packed bits (bit count as four bytes, most
 * significant first, then bit 8j as the top bit of byte j), in base64,
 * deflated first with PVOUT_ZLIB. */
ZB_OUTPUT_SIGNATURE(ZBbvecStringOutput);
/* The bits from 15 up, minus one: 0 x, 1 y of the point. */
ZB_OUTPUT_SIGNATURE(ZBxyvecStringOutput);
/* Hexadecimal digits; PVOUT_COMPACT the deflated bytes in base64,
 * PVOUT_BITCOMPRESS plain base64, PVOUT_NUMERIC byte numbers. */
ZB_OUTPUT_SIGNATURE(ZBblobStringOutput);
/* Compounds: each field by the member of its type (texts quoted, parts
 * braced); a field index names a field, with a field of it from bit 15. */
ZB_OUTPUT_SIGNATURE(ZBcompoundStringOutput);
/* A field index names a row, with a field of the row from bit 15. */
ZB_OUTPUT_SIGNATURE(ZBcompoundvecStringOutput);
/* Every entry as its quoted key and value texts, each followed by a
 * blank; a field index names entry k. */
ZB_OUTPUT_SIGNATURE(ZBdictionaryStringOutput);
ZB_OUTPUT_SIGNATURE(ZBtypedDictionaryStringOutput);
/* The object's handle text, or the SMILES of a structure without one; a
 * field index writes the sub-value that the type's Index member gives. */
ZB_OUTPUT_SIGNATURE(ZBstructureStringOutput);
ZB_OUTPUT_SIGNATURE(ZBreactionStringOutput);
/* The handle text; a field index names a member of the dataset. */
ZB_OUTPUT_SIGNATURE(ZBdatasetStringOutput);
#undef ZB_OUTPUT_SIGNATURE
/* The number formatter of the floating members: with PVOUT_PRECISION
 * strfloat with the precision, else with PVOUT_COMPACT strfloat with 12
 * decimals, else %g with PVOUT_GFORMAT, else %.12f.  The place must hold
 * ZB_DOUBLE_TEXT_SIZE bytes, room for any double.  Returns 1. */
#define ZB_DOUBLE_TEXT_SIZE 512
ZB_EXPORT int ZBsimpleDoubleStringOutput(char *place, uint32_t flags, intptr_t passthrough,
                                         double value, int precision);

/* ---- stream and XML output of values (zkit_fileout, zkit_fileout_vec,
 * zkit_fileout_obj) ----------------------------------------------------------
 * The FileOutput members: (stream, value or NULL, PVOUT_ flags,
 * pass-through word, enumeration string, precision, definition,
 * indentation, field index, caller's printf format or NULL, line count or
 * NULL).  They return the number of characters written, 0 when nothing was
 * written, and -1 for a field or form they cannot write (a partial text may
 * then be in the stream).  PVOUT_XSITYPE writes only the XML type
 * attribute of the value (and sets the line count to 0), PVOUT_DECIMAL the
 * XML content; multi-line forms add their line breaks to the line count.
 * A format is used only when its conversions take exactly the numbers or
 * text the member passes ("%n", "*" and positional arguments never);
 * otherwise nothing is written and the result is -1.  In the SQL forms a
 * single quote inside a literal is written twice.
 */
#define ZB_FILEOUT_SIGNATURE(name)                                                          \
    ZB_EXPORT int name(FILE *fp, PropValueP v, uint32_t flags, intptr_t passthrough,         \
                       const char *penum, int precision, PropDefinitionP ps, int indent,     \
                       int64_t idx, const char *format, int *lines)
ZB_FILEOUT_SIGNATURE(ZBboolFileOutput);
ZB_FILEOUT_SIGNATURE(ZBbyteFileOutput);
ZB_FILEOUT_SIGNATURE(ZBshortFileOutput);
ZB_FILEOUT_SIGNATURE(ZBintFileOutput);
ZB_FILEOUT_SIGNATURE(ZBint64FileOutput);
ZB_FILEOUT_SIGNATURE(ZBuint64FileOutput);
/* Field 0-63: one bit. */
ZB_FILEOUT_SIGNATURE(ZBbitFileOutput);
ZB_FILEOUT_SIGNATURE(ZBfloatFileOutput);
/* A field index of 0 or more is a unit code, as for the text member. */
ZB_FILEOUT_SIGNATURE(ZBdoubleFileOutput);
ZB_FILEOUT_SIGNATURE(ZBintpairFileOutput);
ZB_FILEOUT_SIGNATURE(ZBfloatpairFileOutput);
ZB_FILEOUT_SIGNATURE(ZBiquadFileOutput);
ZB_FILEOUT_SIGNATURE(ZBidxFileOutput);
ZB_FILEOUT_SIGNATURE(ZBiqualFileOutput);
ZB_FILEOUT_SIGNATURE(ZBfqualFileOutput);
ZB_FILEOUT_SIGNATURE(ZBifpFileOutput);
ZB_FILEOUT_SIGNATURE(ZBcurrencyFileOutput);
ZB_FILEOUT_SIGNATURE(ZBcolorFileOutput);
ZB_FILEOUT_SIGNATURE(ZBdatetimeFileOutput);
ZB_FILEOUT_SIGNATURE(ZBdateFileOutput);
ZB_FILEOUT_SIGNATURE(ZBtimeFileOutput);
/* A choice has no XML type of its own: its element carries the attribute
 * and the content of its chosen value. */
ZB_FILEOUT_SIGNATURE(ZBchoiceFileOutput);
/* Texts: "size" is the length; words, byte ranges and the path pieces -5
 * to -8 as for the text member. */
ZB_FILEOUT_SIGNATURE(ZBstringFileOutput);
ZB_FILEOUT_SIGNATURE(ZBunicodeFileOutput);
ZB_FILEOUT_SIGNATURE(ZBsstringFileOutput);
/* Vectors: one element (bits 0-14) or a range (the last element + 1 from
 * bit 15); in XML content one child element per element. */
ZB_FILEOUT_SIGNATURE(ZBcvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBsvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBivecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBfvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBdvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBuint64vecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBsparseivecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBintpairvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBzvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBucvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBcolorvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBchoicevecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBxyvecFileOutput);
/* -3 and -4: the numbers of set and clear bits. */
ZB_FILEOUT_SIGNATURE(ZBbvecFileOutput);
/* Blobs: base64 lines in XML, x'..' in SQL, else quoted bytes (compact:
 * deflated base64). */
ZB_FILEOUT_SIGNATURE(ZBblobFileOutput);
/* In XML content a field element per field around its value element. */
ZB_FILEOUT_SIGNATURE(ZBcompoundFileOutput);
ZB_FILEOUT_SIGNATURE(ZBcompoundvecFileOutput);
ZB_FILEOUT_SIGNATURE(ZBdictionaryFileOutput);
ZB_FILEOUT_SIGNATURE(ZBtypedDictionaryFileOutput);
/* The object's native record, deflated, in base64 (lines in XML); an
 * object that cannot be encoded gives -1. */
ZB_FILEOUT_SIGNATURE(ZBstructureFileOutput);
ZB_FILEOUT_SIGNATURE(ZBreactionFileOutput);
ZB_FILEOUT_SIGNATURE(ZBdatasetFileOutput);
/* File values: the name; with PVOUT_FILECONTENT the content (base64 lines
 * in XML, else deflated base64), read only where file content may be read.
 * The attribute names the MIME type as its format. */
ZB_FILEOUT_SIGNATURE(ZBfileFileOutput);
#undef ZB_FILEOUT_SIGNATURE
/* The number writer of the floating members: as ZBsimpleDoubleStringOutput,
 * with one blank before a number not negative under PVOUT_PRECISION unless
 * PVOUT_DECIMAL is set.  Returns the characters written. */
ZB_EXPORT int ZBsimpleDoubleFileOutput(FILE *fp, uint32_t flags, intptr_t passthrough,
                                       double value, int precision);
/* One value as an XML element: the indentation's tabs, then for a vector
 * asked whole "<zorbek:array ", else "<zorbek:value ", the member's type
 * attribute, ">", its content and the end tag followed by eol; a compound
 * writes its field elements alone.  The field index comes as its low and
 * high 32 bits.  Returns the characters written, -1 when the type has no
 * FileOutput member or the member failed (the element is closed all the
 * same). */
ZB_EXPORT int ZBprintXMLPropValue(FILE *fp, PropValueP v, int type, int32_t index_low,
                                  int32_t index_high, int indent, PropDefinitionP ps,
                                  int precision, const char *eol, int *lines);
/* A text (count bytes, all with a negative count) escaped for XML content:
 * the five specials as entities; tab, line feed and carriage return as
 * they are; every other character XML cannot hold, and every byte that is
 * not UTF-8, as U+FFFD.  Nothing for NULL.  Returns the bytes written. */
ZB_EXPORT int ZBprintXMLString(FILE *fp, const char *text, long count);
ZB_EXPORT int ZBprintXMLUnicodeString(FILE *fp, const wchar_t *text, long count);
/* ---- text input of values (zkit_input, zkit_input_vec, zkit_input_obj) -----
 * The StringInput members: (text, enumeration string, definition, field
 * index, memory context, error record, cell).  A member resets the cell
 * first (the currency and colour members excepted), allocates what the
 * value owns in the context, and returns 1, or 0 with the cell null and
 * owning nothing.  An absent text fails silently, except that strings report
 * error 333 and dates read the current time.  The definition gives the
 * constraints, the unit, the regular expression and the alternatives.
 */
#define ZB_INPUT_SIGNATURE(name)                                                      \
    ZB_EXPORT int name(const char *text, const char *penum, PropDefinitionP ps, int64_t idx, \
                       ContextP ctx, ErrorFuncP ef, PropValueP out)
ZB_INPUT_SIGNATURE(ZBboolStringInput);
ZB_INPUT_SIGNATURE(ZBintStringInput);
ZB_INPUT_SIGNATURE(ZBint64StringInput);
ZB_INPUT_SIGNATURE(ZBuint64StringInput);
ZB_INPUT_SIGNATURE(ZBbitStringInput);
ZB_INPUT_SIGNATURE(ZBdoubleStringInput);
ZB_INPUT_SIGNATURE(ZBintpairStringInput);
ZB_INPUT_SIGNATURE(ZBiquadStringInput);
ZB_INPUT_SIGNATURE(ZBidxStringInput);
ZB_INPUT_SIGNATURE(ZBfloatpairStringInput);
ZB_INPUT_SIGNATURE(ZBiqualStringInput);
ZB_INPUT_SIGNATURE(ZBfqualStringInput);
ZB_INPUT_SIGNATURE(ZBifpStringInput);
ZB_INPUT_SIGNATURE(ZBcurrencyStringInput);
ZB_INPUT_SIGNATURE(ZBdateStringInput);
ZB_INPUT_SIGNATURE(ZBchoiceStringInput);
ZB_INPUT_SIGNATURE(ZBstringStringInput);
ZB_INPUT_SIGNATURE(ZBurlStringInput);
ZB_INPUT_SIGNATURE(ZBxmlStringInput);
ZB_INPUT_SIGNATURE(ZBunicodeStringInput);
ZB_INPUT_SIGNATURE(ZBsstringStringInput);
ZB_INPUT_SIGNATURE(ZBcvecStringInput);
ZB_INPUT_SIGNATURE(ZBsvecStringInput);
ZB_INPUT_SIGNATURE(ZBivecStringInput);
ZB_INPUT_SIGNATURE(ZBintpairvecStringInput);
ZB_INPUT_SIGNATURE(ZBfvecStringInput);
ZB_INPUT_SIGNATURE(ZBdvecStringInput);
ZB_INPUT_SIGNATURE(ZBuint64vecStringInput);
ZB_INPUT_SIGNATURE(ZBsparseivecStringInput);
ZB_INPUT_SIGNATURE(ZBzvecStringInput);
ZB_INPUT_SIGNATURE(ZBucvecStringInput);
ZB_INPUT_SIGNATURE(ZBcolorvecStringInput);
ZB_INPUT_SIGNATURE(ZBchoicevecStringInput);
ZB_INPUT_SIGNATURE(ZBxyvecStringInput);
ZB_INPUT_SIGNATURE(ZBbvecStringInput);
ZB_INPUT_SIGNATURE(ZBblobStringInput);
ZB_INPUT_SIGNATURE(ZBcompoundStringInput);
ZB_INPUT_SIGNATURE(ZBcompoundvecStringInput);
ZB_INPUT_SIGNATURE(ZBdictionaryStringInput);
ZB_INPUT_SIGNATURE(ZBtypedDictionaryStringInput);
ZB_INPUT_SIGNATURE(ZBstructureStringInput);
ZB_INPUT_SIGNATURE(ZBsubstructureStringInput);
ZB_INPUT_SIGNATURE(ZBreactionStringInput);
ZB_INPUT_SIGNATURE(ZBdatasetStringInput);
#undef ZB_INPUT_SIGNATURE

/* ---- default values (zkit_default) -----------------------------------------
 * The Default members: (text, definition or NULL, context, error record,
 * cell).  The cell is reset first; a text stands for a value as the type's
 * text input reads it, vectors also take the count syntax "n:value", and
 * an empty text falls back to the definition's default text or the type's
 * empty value (+infinity for doubles, "black" for colours).  1, or 0 with
 * the cell empty.
 */
#define ZB_DEFAULT_SIGNATURE(name) \
    ZB_EXPORT int name(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef, PropValueP out)
ZB_DEFAULT_SIGNATURE(ZBboolDefault);
ZB_DEFAULT_SIGNATURE(ZBintDefault);
ZB_DEFAULT_SIGNATURE(ZBint64Default);
ZB_DEFAULT_SIGNATURE(ZBuint64Default);
ZB_DEFAULT_SIGNATURE(ZBbitDefault);
ZB_DEFAULT_SIGNATURE(ZBdoubleDefault);
ZB_DEFAULT_SIGNATURE(ZBiqualDefault);
ZB_DEFAULT_SIGNATURE(ZBfqualDefault);
ZB_DEFAULT_SIGNATURE(ZBifpDefault);
ZB_DEFAULT_SIGNATURE(ZBcolorDefault);
ZB_DEFAULT_SIGNATURE(ZBdictionaryDefault);
ZB_DEFAULT_SIGNATURE(ZBtypedDictionaryDefault);
ZB_DEFAULT_SIGNATURE(ZBfloatpairDefault);
ZB_DEFAULT_SIGNATURE(ZBiquadDefault);
ZB_DEFAULT_SIGNATURE(ZBintpairDefault);
ZB_DEFAULT_SIGNATURE(ZBcurrencyDefault);
ZB_DEFAULT_SIGNATURE(ZBdateDefault);
ZB_DEFAULT_SIGNATURE(ZBidxDefault);
ZB_DEFAULT_SIGNATURE(ZBblobDefault);
ZB_DEFAULT_SIGNATURE(ZBdatasetDefault);
ZB_DEFAULT_SIGNATURE(ZBstringDefault);
ZB_DEFAULT_SIGNATURE(ZBunicodeDefault);
ZB_DEFAULT_SIGNATURE(ZBsstringDefault);
ZB_DEFAULT_SIGNATURE(ZBchoiceDefault);
ZB_DEFAULT_SIGNATURE(ZBchoicevecDefault);
ZB_DEFAULT_SIGNATURE(ZBstructureDefault);
ZB_DEFAULT_SIGNATURE(ZBreactionDefault);
ZB_DEFAULT_SIGNATURE(ZBcvecDefault);
ZB_DEFAULT_SIGNATURE(ZBsvecDefault);
ZB_DEFAULT_SIGNATURE(ZBivecDefault);
ZB_DEFAULT_SIGNATURE(ZBfvecDefault);
ZB_DEFAULT_SIGNATURE(ZBdvecDefault);
ZB_DEFAULT_SIGNATURE(ZBuint64vecDefault);
ZB_DEFAULT_SIGNATURE(ZBintpairvecDefault);
ZB_DEFAULT_SIGNATURE(ZBxyvecDefault);
ZB_DEFAULT_SIGNATURE(ZBsparseivecDefault);
ZB_DEFAULT_SIGNATURE(ZBbvecDefault);
ZB_DEFAULT_SIGNATURE(ZBzvecDefault);
ZB_DEFAULT_SIGNATURE(ZBucvecDefault);
ZB_DEFAULT_SIGNATURE(ZBcolorvecDefault);
ZB_DEFAULT_SIGNATURE(ZBtensorDefault);
ZB_DEFAULT_SIGNATURE(ZBcompoundDefault);
ZB_DEFAULT_SIGNATURE(ZBcompoundvecDefault);
#undef ZB_DEFAULT_SIGNATURE

/* ---- value casts (zkit_cast) -------------------------------------------------
 * The Cast members: (source, target type, context, error record, target
 * cell, already reset).  1 when the target holds the converted value, 0 for
 * a target the member does not convert (ZBcastPropValue then goes through
 * text).  Without a target cell: 1 for the targets the member converts.
 * Floating numbers are truncated toward zero and saturate at the target's
 * range (NaN gives 0); currency amounts become hundredths rounded to the
 * nearest cent.
 */
#define ZB_CAST_SIGNATURE(name) \
    ZB_EXPORT int name(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef, PropValueP out)
ZB_CAST_SIGNATURE(ZBintCast);
ZB_CAST_SIGNATURE(ZBint64Cast);
ZB_CAST_SIGNATURE(ZBbitCast);
ZB_CAST_SIGNATURE(ZBdoubleCast);
ZB_CAST_SIGNATURE(ZBintpairCast);
ZB_CAST_SIGNATURE(ZBiquadCast);
ZB_CAST_SIGNATURE(ZBfloatpairCast);
ZB_CAST_SIGNATURE(ZBiqualCast);
ZB_CAST_SIGNATURE(ZBfqualCast);
ZB_CAST_SIGNATURE(ZBifpCast);
ZB_CAST_SIGNATURE(ZBcurrencyCast);
ZB_CAST_SIGNATURE(ZBcolorCast);
ZB_CAST_SIGNATURE(ZBdateCast);
ZB_CAST_SIGNATURE(ZBunicodeCast);
ZB_CAST_SIGNATURE(ZBsparseivecCast);
ZB_CAST_SIGNATURE(ZBstructureCast);
ZB_CAST_SIGNATURE(ZBreactionCast);
#undef ZB_CAST_SIGNATURE

/* Text preparation for comparison: the text itself with "prepared", or
 * with `skip` when no preparing flag is set; else the prepared copy in out
 * (room for the length plus one byte; the wide version writes UTF-8, up
 * to four bytes a character). */
ZB_EXPORT char *ZBprepareComparisonString(char *out, const char *text, uint32_t flagslo,
                                          uint32_t flagshi, int maxlen, int skip);
ZB_EXPORT char *ZBprepareUnicodeComparisonString(char *out, const wchar_t *text,
                                                 uint32_t flagslo, uint32_t flagshi, int maxlen);
/* The final step: regular expression (0 match, 1 none, -1 not compiled),
 * shell pattern (0 match) or byte comparison. */
ZB_EXPORT int ZBcomplexStringComparison(const char *text, const char *pattern, uint32_t flagslo,
                                        uint32_t flagshi, int64_t aux1, int64_t aux2);

/* Regular expressions.  A compiled record holds a reference on compiled
 * code that the pattern cache shares; free it with ZBfreeCompiledRegexp.
 * ZBcompileRegexp: 1, or 0 with error 430 and the engine's message when
 * the pattern does not compile (a NULL pattern: 0, no error); "ignorecase"
 * matches without case, "extended" allows the extended syntax.
 * ZBmatchRegexp: 1 on a match, 0 otherwise (also when the match limit is
 * reached). */
typedef struct CompiledRegexp {
    void *code;
    void *flags;
    uintptr_t mode;
} CompiledRegexp;
ZB_EXPORT int ZBcompileRegexp(int mode, const char *pattern, uint32_t flagslo, uint32_t flagshi,
                              int unused, ErrorFuncP ef, void *out);
ZB_EXPORT int ZBmatchRegexp(const char *text, void *compiled, long unused1, long unused2);
ZB_EXPORT int ZBfreeCompiledRegexp(void *compiled);

/* Registry lookup and extensions; the type-extension lock guards them. */
ZB_EXPORT int ZBdecodeValueType(const char *name, int autoload);
ZB_EXPORT int ZBequivalentInternalDatatype(int a, int b);
ZB_EXPORT int ZBqueryValueType(PropValueP v, PropDefinitionP ps, int code, void *arg,
                               void *result);
ZB_EXPORT int ZBfindFreeTypeExtensionSlot(void);
ZB_EXPORT int ZBinitTypeExtension(zkit_valuetypedesc *row);
ZB_EXPORT int ZBcopyTypeExtension(zkit_valuetypedesc *row, const zkit_valuetypedesc *desc);
ZB_EXPORT int ZBdestroyTypeExtension(zkit_valuetypedesc *row);
ZB_EXPORT int ZBloadInlineTypeXModule(const zkit_valuetypedesc *desc);
ZB_EXPORT int ZBloadAllDatatypeExtensions(void);
ZB_EXPORT int ZBcheckTypexFunctionNameStandard(void);
ZB_EXPORT int ZBresetAllTypexModules(void);

/* Release and duplication: the Free and Duplication operations. */
ZB_EXPORT PropValue ZBduplicateVector(PropValueP src, size_t nbytes, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT int ZBfreeVector(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT int ZBstringFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT int ZBunicodeFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBstringDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                        ErrorFuncP ef);
ZB_EXPORT PropValue ZBunicodeDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                         ErrorFuncP ef);
ZB_EXPORT int ZBblobFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBblobDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBbvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBcvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBsvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBivecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBfvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBdvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBhvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBintpairvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                            ErrorFuncP ef);
ZB_EXPORT PropValue ZBxyvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                       ErrorFuncP ef);
ZB_EXPORT int ZBzvecFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT int ZBucvecFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBzvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                      ErrorFuncP ef);
ZB_EXPORT PropValue ZBucvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                       ErrorFuncP ef);
ZB_EXPORT int ZBcolorFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBcolorDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                       ErrorFuncP ef);
/* A colour name, "transparent" (also for empty or white text) or an encoded
 * colour into a P_COLOR cell with a new name; error 408 and 0 when the text
 * is no colour. */
ZB_EXPORT int ZBcolorStringInput(const char *text, const char *penum, PropDefinitionP ps,
                                 int64_t idx, ContextP ctx, ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBcolorvecFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBcolorvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                          ErrorFuncP ef);
ZB_EXPORT int ZBiqualFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT int ZBfqualFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBiqualDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                       ErrorFuncP ef);
ZB_EXPORT PropValue ZBfqualDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                       ErrorFuncP ef);
ZB_EXPORT int ZBchoiceFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBchoiceDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                        ErrorFuncP ef);
ZB_EXPORT int ZBchoicevecFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBchoicevecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                           ErrorFuncP ef);
ZB_EXPORT int ZBcompoundFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBcompoundDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                          ErrorFuncP ef);
ZB_EXPORT int ZBstructureFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT int ZBreactionFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT int ZBdatasetFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBstructureDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                           ErrorFuncP ef);
ZB_EXPORT PropValue ZBreactionDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                          ErrorFuncP ef);
ZB_EXPORT PropValue ZBdatasetDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                         ErrorFuncP ef);
ZB_EXPORT int ZBdictionaryFree(PropValueP v, int64_t idx, ContextP ctx);
ZB_EXPORT PropValue ZBdictionaryDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                            ErrorFuncP ef);

/* Field lists of definitions. */
ZB_EXPORT int ZBinitCompoundInfo(CompoundInfo *info);
ZB_EXPORT int ZBfreeCompoundInfo(CompoundInfo *info, int droprefs);
ZB_EXPORT int ZBdupCompoundInfo(CompoundInfo *dst, const CompoundInfo *src);
ZB_EXPORT int ZBparsePropDefinitionCompoundFields(PropDefinitionP ps, ErrorFuncP ef);
ZB_EXPORT int64_t ZBgetNamedCompoundFieldIndex(PropDefinitionP ps, const char *name);

/* Compound values and their sharing (a count change refused by the definition's lock: -1, error 451). */
ZB_EXPORT int ZBallocateEmptyCompoundValue(PropValueP cell, PropDefinitionP ps, int nrows,
                                           ContextP ctx);
ZB_EXPORT int ZBmodifyCompoundValueRefcount(PropValueP cell, int delta);
ZB_EXPORT void ZBmakeCompoundValueSingleRefcounted(PropValueP cell, ContextP ctx,
                                                   ErrorFuncP ef);
ZB_EXPORT int ZBresizeCompoundArrays(PropValueP cell, int n, ContextP ctx, ErrorFuncP ef);

/* Field editing on an object's slot value. */
ZB_EXPORT int ZBfreeCompoundField(PropAccessP pa, struct zkit_chemobj *cp, int64_t code);
ZB_EXPORT int ZBfreeNamedCompoundField(PropAccessP pa, struct zkit_chemobj *cp,
                                       const char *name);
ZB_EXPORT int ZBreplaceCompoundField(PropAccessP pa, struct zkit_chemobj *cp, int64_t code,
                                     PropValueP value, int adopt);
ZB_EXPORT int ZBreplaceNamedCompoundField(PropAccessP pa, struct zkit_chemobj *cp,
                                          const char *name, PropValueP value, int adopt);
ZB_EXPORT int ZBresizeCompoundField(PropAccessP pa, struct zkit_chemobj *cp, int64_t code,
                                    int n);
ZB_EXPORT int ZBresizeNamedCompoundField(PropAccessP pa, struct zkit_chemobj *cp,
                                         const char *name, int n);

/* Choice vectors. */
ZB_EXPORT PropValueP ZBenlargeChoiceVec(ChoiceVec *chv, PropDefinitionP ps, int alt,
                                        ContextP ctx, ErrorFuncP ef);

/* Dictionaries. */
ZB_EXPORT const char *ZBgetDictionaryValue(DictionaryP dict, const char *key);
ZB_EXPORT int64_t ZBgetDictionaryFieldIndex(struct zkit_chemobj *cp, PropDefinitionP ps,
                                            const char *key);
ZB_EXPORT const char *ZBiterateDictionary(PropValueP cell, int64_t *cursor, const char **value,
                                          const char **type);
ZB_EXPORT int ZBstoreDictionaryField(DictionaryP *dictp, const char *key, const char *text,
                                     int mode, ContextP ctx);
ZB_EXPORT int ZBstoreDictionaryFieldBytes(DictionaryP *dictp, const char *key, size_t keylen,
                                          const char *text, size_t textlen, int mode,
                                          ContextP ctx);
ZB_EXPORT int ZBstoreTypedDictionaryField(DictionaryP *dictp, const char *key, const char *text,
                                          const char *type_name, int mode, ContextP ctx);

/* Counted strings.  The setters allocate in ctx (NULL: the heap), never
 * release a borrowed text and clear the borrow mark whenever they build a
 * new text; a result that would pass ZB_STRING_MAXLEN characters fails and
 * leaves the string as it was. */
ZB_EXPORT ZBString *ZBtmpString(ZBString *s, const char *text);
ZB_EXPORT StringVec *ZBtmpStringvec(StringVec *zv, char **texts);
ZB_EXPORT int ZBsetString(ZBString *s, const char *text, uint32_t flags, ContextP ctx);
ZB_EXPORT int ZBsetStringBytes(ZBString *s, const char *bytes, size_t n, uint32_t flags,
                               ContextP ctx);
ZB_EXPORT int ZBinsertString(ZBString *s, const char *text, size_t pos, ContextP ctx);
ZB_EXPORT int ZBsetUnicodeString(ZBUnicodeString *u, const wchar_t *wtext, uint32_t flags,
                                 ContextP ctx);
ZB_EXPORT int ZBsetUnicodeStringBytes(ZBUnicodeString *u, const wchar_t *wtext, size_t n,
                                      uint32_t flags, ContextP ctx);


/* ---- canonical atom ranking and SMILES output (zkit_xprops1, zkit_smiles) --
 * A_SMILES_RANK gives every atom a rank that depends only on the structure
 * (truly equivalent atoms are ordered by their place in the atom list);
 * E_SMILES writes an ensemble as SMILES, with "unique" 1 the same string
 * for every atom order and Kekule form.  Both are compute functions reached
 * through the property engine.
 */
/* One entry of the ranking work array. */
typedef struct SmilesRankEntry {
    struct zkit_atom *atom;
    int32_t rank;               /* current class rank, 1-based */
    int32_t listpos;            /* position in the atom list */
    int32_t label;              /* A_LABEL */
    uint64_t code;              /* current code */
} SmilesRankEntry;
/* Sort order of ranking entries: rank, code (unsigned), list position. */
ZB_EXPORT int ZBcompareSmilesRank(const void *a, const void *b);
ZB_EXPORT int ZBgetA_SMILES_RANK(struct PropAccess *pac);


ZB_END_DECLS

#endif /* ZKIT_CORE_H */
