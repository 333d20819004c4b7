/*
 * XDR codecs of values and whole objects.
 *
 * Every value type has one codec in the Xdr slot of its registry row: one
 * function that encodes, decodes or releases the cell, as the stream's
 * operation (XDR_ENCODE, XDR_DECODE, XDR_FREE) says, and returns 1 or 0 at
 * the first item that cannot be moved.  The encodings are fixed byte for
 * byte (RFC 4506 items, big-endian 4-byte words): files, swap data, table
 * cells and remote peers read them.
 *
 * The stream's x_public is NULL or points to a decoding state whose first
 * three members are those of ZBXdrValueState.  Without one, decoded values
 * go to the heap, definitions are looked up by name and objects are read
 * as of format version 19.
 *
 * Counts read from a stream are checked before anything is allocated: a
 * vector or array of more than 16,777,215 elements, or of more elements
 * than a memory stream has bytes left, fails the codec.
 *
 * The codecs take the stream as struct __rpc_xdr, the platform's XDR.
 */
#ifndef ZKIT_VALUEXDR_H
#define ZKIT_VALUEXDR_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_typeunion.h"

ZB_BEGIN_DECLS

struct __rpc_xdr;
struct zkit_ens;
struct zkit_reaction;
struct zkit_dataset;

/* The members of a decoding state that the value codecs read. */
typedef struct ZBXdrValueState {
    PropDefinitionP ps; /* definition whose values are decoded; codecs swap it */
    ContextP ctx;       /* context of decoded values; NULL: the heap */
    int32_t version;    /* format version of the stream */
} ZBXdrValueState;

#define ZB_XDR_VERSION 19          /* version of a stream without decoding state */
#define ZB_XDR_MAXCOUNT 0x00FFFFFF /* most elements a decoded vector or array holds */

/* Shared codecs.
 * xdr_zstring: int length (-1 for NULL), the bytes as opaque.
 * xdr_cstring: a counted string, length word (16,777,215 for NULL) then bytes.
 * xdr_unicode: a wide string as its length word, then its UTF-8 form.
 * xdr_cuint64, ZBxdrUint64, ZBxdrInt64: two words, the low one first (the
 *   platform's xdr_uint64_t and xdr_int64_t write the high one first).
 * xdr_vec: u_long n, then when n > 0 u_int n and the n elements.
 * xdr_carray: u_int count (at most maxcount), then the elements.
 * The context variants allocate decoded storage in ctx. */
ZB_EXPORT int xdr_zstring(struct __rpc_xdr *xdrs, char **s);
ZB_EXPORT int xdr_context_zstring(struct __rpc_xdr *xdrs, char **s, ContextP ctx);
ZB_EXPORT int xdr_cstring(struct __rpc_xdr *xdrs, ZBString *s);
ZB_EXPORT int xdr_unicode(struct __rpc_xdr *xdrs, ZBUnicodeString *s);
ZB_EXPORT int xdr_ucvelement(struct __rpc_xdr *xdrs, wchar_t **s);
ZB_EXPORT int xdr_cuint64(struct __rpc_xdr *xdrs, uint64_t *v);
ZB_EXPORT int ZBxdrUint64(struct __rpc_xdr *xdrs, uint64_t *value);
ZB_EXPORT int ZBxdrInt64(struct __rpc_xdr *xdrs, int64_t *value);
ZB_EXPORT int xdr_time_t(struct __rpc_xdr *xdrs, time_t *t);
ZB_EXPORT int xdr_clong(struct __rpc_xdr *xdrs, long *v);
typedef int (*ZBXdrElementFunc)(struct __rpc_xdr *xdrs, void *element);
ZB_EXPORT int xdr_vec(struct __rpc_xdr *xdrs, PropValueP v, uint32_t elementsize,
                      ZBXdrElementFunc element);
ZB_EXPORT int xdr_carray(struct __rpc_xdr *xdrs, void **array, uint32_t *count,
                         uint32_t maxcount, uint32_t elementsize, ZBXdrElementFunc element);
ZB_EXPORT int xdr_context_array(struct __rpc_xdr *xdrs, void **array, uint32_t *count,
                                uint32_t maxcount, uint32_t elementsize,
                                ZBXdrElementFunc element, ContextP ctx);

/* The value codecs of the registry rows (form of the Xdr slot). */
#define ZB_XDR_SIGNATURE(name) ZB_EXPORT int name(struct __rpc_xdr *xdrs, PropValueP v, void *aux)
ZB_XDR_SIGNATURE(xdr_zorbek_float); /* P_UNKNOWN, P_FLOAT: a 4-byte float */
ZB_XDR_SIGNATURE(xdr_zorbek_long);  /* P_BOOL, P_BYTE, P_SHORT, P_INT */
ZB_XDR_SIGNATURE(xdr_zorbek_int64); /* P_INT64, P_UINT64 */
ZB_XDR_SIGNATURE(xdr_zorbek_double);
ZB_XDR_SIGNATURE(xdr_zorbek_cstring); /* P_STRING, P_URL, P_XMLSTRING */
ZB_XDR_SIGNATURE(xdr_idx);
ZB_XDR_SIGNATURE(xdr_cbit64); /* bits 0-31 only */
ZB_XDR_SIGNATURE(xdr_intpair);
ZB_XDR_SIGNATURE(xdr_iquad);
ZB_XDR_SIGNATURE(xdr_floatpair);
ZB_XDR_SIGNATURE(xdr_ifp);
ZB_XDR_SIGNATURE(xdr_blob);
ZB_XDR_SIGNATURE(xdr_bvec);
ZB_XDR_SIGNATURE(xdr_cvec);
ZB_XDR_SIGNATURE(xdr_svec);
ZB_XDR_SIGNATURE(xdr_ivec); /* P_INTVEC, P_SPARSEINTVEC */
ZB_XDR_SIGNATURE(xdr_fvec);
ZB_XDR_SIGNATURE(xdr_dvec); /* P_DOUBLEVEC, P_TENSOR */
ZB_XDR_SIGNATURE(xdr_zvec);
ZB_XDR_SIGNATURE(xdr_ucvec);
ZB_XDR_SIGNATURE(xdr_uint64vec);
ZB_XDR_SIGNATURE(xdr_xyvec);
ZB_XDR_SIGNATURE(xdr_colorvec);
ZB_XDR_SIGNATURE(xdr_intpairvec);
ZB_XDR_SIGNATURE(xdr_sstring);
ZB_XDR_SIGNATURE(xdr_zorbek_unicode);
ZB_XDR_SIGNATURE(xdr_timespec); /* P_DATE, P_TIME, P_DATETIME */
ZB_XDR_SIGNATURE(xdr_color);
ZB_XDR_SIGNATURE(xdr_currency);
ZB_XDR_SIGNATURE(xdr_iqual);
ZB_XDR_SIGNATURE(xdr_fqual);
ZB_XDR_SIGNATURE(xdr_choice);
ZB_XDR_SIGNATURE(xdr_choicevec);
ZB_XDR_SIGNATURE(xdr_compound);
ZB_XDR_SIGNATURE(xdr_compoundvec);
ZB_XDR_SIGNATURE(xdr_dictionary);
ZB_XDR_SIGNATURE(xdr_typeddictionary);
ZB_XDR_SIGNATURE(xdr_pv_structure); /* P_STRUCTURE, P_SUBSTRUCTURE: NULL flag, ensemble */
ZB_XDR_SIGNATURE(xdr_pv_reaction);  /* P_REACTIONDATA: NULL flag, reaction */
ZB_XDR_SIGNATURE(xdr_pv_dataset);   /* P_DATASETDATA */
ZB_XDR_SIGNATURE(xdr_tree);         /* P_TREE, P_QUERY: kind, empty flag, nodes, links */

/* Whole objects.  Decoding empties a given object or creates one in the
 * decoding context; a failure destroys it and clears the pointer.
 * XDR_FREE destroys the object. */
ZB_EXPORT int xdr_ens(struct __rpc_xdr *xdrs, struct zkit_ens **ens);
ZB_EXPORT int xdr_reaction(struct __rpc_xdr *xdrs, struct zkit_reaction **reaction);
ZB_EXPORT int xdr_dataset(struct __rpc_xdr *xdrs, struct zkit_dataset **dataset);

ZB_END_DECLS

#endif /* ZKIT_VALUEXDR_H */
