/*
 * The coordinate vector: a value type of lists of 3D points (conformer
 * coordinates), registered at start-up as a type extension.
 *
 * The type has no fixed code: ZBinitExtraTypeXModules registers it in the
 * first free row of the registry (code 58 in a plain start-up) and callers
 * look it up by name ("xyzvec", "coorvec", "conformers" and the other
 * aliases of the row).  A value is held like a float vector: `size` points
 * and an array of 3 size floats, x, y and z of each point in turn.
 *
 * The operations are the registry slots of the type.  Subscripts: the low
 * 15 bits select a point, the bits above minus one a component (0 x, 1 y,
 * 2 z; -1 the whole point); -1 the whole value; 32766 the point count.
 */
#ifndef ZKIT_COORVEC_H
#define ZKIT_COORVEC_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_typeenum.h"
#include "zkit_typeunion.h"

ZB_BEGIN_DECLS

struct __rpc_xdr;

/* Registers the coordinate-vector type; 1, or 0 when no row is free. */
ZB_EXPORT int ZBinitExtraTypeXModules(void *arg);

/* Fewer points first; equal counts compare x, y, z of each point in turn,
 * a difference below 1e-7 counting as equal. */
ZB_EXPORT int32_t ZBcoorvecComparison(PropValueP a, PropValueP b, uint32_t flagslo,
                                      uint32_t flagshi, int64_t aux1, int64_t aux2);
ZB_EXPORT PropValue ZBcoorvecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                         ErrorFuncP ef);
/* "n" or "n:v": n points, every component v (0 when not given). */
ZB_EXPORT int ZBcoorvecDefault(const char *text, PropDefinitionP ps, ContextP ctx,
                               ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBcoorvecFree(PropValueP v, int64_t idx, ContextP ctx);
/* Points as "{x y z}" separated by blanks; PVOUT_SQLARRAY the PostgreSQL
 * array of point arrays. */
ZB_EXPORT int ZBcoorvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags,
                                    intptr_t passthrough, const char *penum, int precision,
                                    PropDefinitionP ps, int64_t idx, size_t *outlen);
/* "n:" and 3 n numbers, or a number of numbers that is a multiple of 3;
 * error 112 for a text that does not hold them. */
ZB_EXPORT int ZBcoorvecStringInput(const char *text, const char *penum, PropDefinitionP ps,
                                   int64_t idx, ContextP ctx, ErrorFuncP ef, PropValueP out);
/* The stream and XML forms; a caller's format takes three doubles (one
 * for a component) and is refused (-1) when its conversions do not. */
ZB_EXPORT int ZBcoorvecFileOutput(FILE *fp, PropValueP v, uint32_t flags, intptr_t passthrough,
                                  const char *penum, int precision, PropDefinitionP ps,
                                  int indent, int64_t idx, const char *format, int *lines);
/* A database column of numbers, three to a point. */
ZB_EXPORT int ZBcoorvecDatabaseInput(PropValueP out, const char *text, PropValueP defval,
                                     ContextP ctx);
/* u_long n, then when n > 0 u_int n and the 3 n floats. */
ZB_EXPORT int ZBcoorvecXdr(struct __rpc_xdr *xdrs, PropValueP v, void *aux);
/* Queries on a value; the result record is a float vector {size,
 * elements}.  0: size 3; 2: size the point count; 10: point number
 * (intptr_t)arg copied into the record (an empty record gets a new heap
 * array of 3 floats, one of size 3 is filled); 11: the record's three
 * floats written to point number (intptr_t)arg.  Other codes give 0. */
ZB_EXPORT int ZBcoorvecQuery(PropValueP v, PropDefinitionP ps, int op, void *arg,
                             void *result);
/* To P_FLOATVEC or P_DOUBLEVEC: x, y, z of every point in order. */
ZB_EXPORT int ZBcoorvecCast(PropValueP v, PropValueType target, ContextP ctx, ErrorFuncP ef,
                            PropValueP out);
/* PVMATH_ADD appends the operand's points (PVMATH_KEEP: copied); the other
 * codes give 0. */
ZB_EXPORT int ZBcoorvecMath(PropValueP target, PropValueP operand, int op, uint32_t flags,
                            ContextP ctx, ErrorFuncP ef);
/* "n" a point, "n.x" (or "n.0") a component; -1 for anything else. */
ZB_EXPORT int64_t ZBcoorvecParser(PropValueP v, PropDefinitionP ps, const char *name,
                                  ErrorFuncP ef);

ZB_END_DECLS

#endif /* ZKIT_COORVEC_H */
