/*
 * Database text input: the DatabaseInput slot of the value-type registry.
 *
 * A member turns the text of a database column (the PostgreSQL literal
 * forms of the StringOutput members, as the database gives them back) into
 * a value: (cell, text or NULL for SQL NULL, default cell, context).  The
 * cell starts from the null value; an absent text gives a copy of the
 * default and 1; a text not in the column's form gives 0 and leaves a copy
 * of the default.  What the value owns is allocated in the context.
 * Callers reach the members through ZBdecodeSqlString.
 */
#ifndef ZKIT_DBINPUT_H
#define ZKIT_DBINPUT_H

#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_typeunion.h"

ZB_BEGIN_DECLS

#define ZB_DBINPUT_SIGNATURE(name) \
    ZB_EXPORT int name(PropValueP out, const char *text, PropValueP defval, ContextP ctx)
/* A boolean word or number. */
ZB_DBINPUT_SIGNATURE(ZBboolDatabaseInput);
/* Decimal integers: bytes, shorts and integers; 64-bit integers. */
ZB_DBINPUT_SIGNATURE(ZBintDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBint64DatabaseInput);
/* Up to 16 hexadecimal digits, after "0x" or the SQL literal x'. */
ZB_DBINPUT_SIGNATURE(ZBuint64DatabaseInput);
/* An integer with the C prefixes. */
ZB_DBINPUT_SIGNATURE(ZBbitDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBdoubleDatabaseInput);
/* Texts with backslash escapes; a short string keeps 8 bytes. */
ZB_DBINPUT_SIGNATURE(ZBstringDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBsstringDatabaseInput);
/* "(x y)", "(x,y)", and "(a b c d)" in record order. */
ZB_DBINPUT_SIGNATURE(ZBintpairDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBfloatpairDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBiquadDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBidxDatabaseInput);
/* Brace lists of numbers; every word must be a number. */
ZB_DBINPUT_SIGNATURE(ZBcvecDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBsvecDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBivecDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBfvecDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBdvecDatabaseInput);
/* Values by position, at most 1023 of them; zeros are not stored. */
ZB_DBINPUT_SIGNATURE(ZBsparseivecDatabaseInput);
/* The 32-bit words of a bit vector. */
ZB_DBINPUT_SIGNATURE(ZBbvecDatabaseInput);
/* Words, a double-quoted word whole; NULL ending the text is no text. */
ZB_DBINPUT_SIGNATURE(ZBzvecDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBucvecDatabaseInput);
/* x and y of each point. */
ZB_DBINPUT_SIGNATURE(ZBxyvecDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBcolorvecDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBcolorDatabaseInput);
ZB_DBINPUT_SIGNATURE(ZBdateDatabaseInput);
/* Structure text only: never a file, an address, a name or a handle. */
ZB_DBINPUT_SIGNATURE(ZBstructureDatabaseInput);
/* Keys and values; the typed dictionary row reads key, value and type. */
ZB_DBINPUT_SIGNATURE(ZBdictionaryDatabaseInput);
#undef ZB_DBINPUT_SIGNATURE

ZB_END_DECLS

#endif /* ZKIT_DBINPUT_H */
