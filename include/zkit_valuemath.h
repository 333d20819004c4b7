/*
 * Value arithmetic: the Math slot of the value-type registry.
 *
 * A Math member combines an operand cell into a target cell of the same
 * type in place: numbers are added, subtracted, multiplied, cleared or
 * divided by a count; bit sets are united or cut; integer quads grow to the
 * box that holds both; texts, vectors, trees, structures and datasets take
 * the operand's content; a colour is painted over with the operand colour.
 * Every member has the form
 *
 *     member(target, operand, op, flags, ctx, ef)
 *
 * and returns 1 when the operation was done, 0 when the member does not
 * offer op (the target is then unchanged) or a merge failed.  Only the
 * members that take over the operand's storage read flags: with
 * PVMATH_KEEP the operand stays as it was and a copy of its content is
 * used; without it the operand's content passes to the target and the
 * operand cell is emptied.  What the target gains is allocated in ctx.
 *
 * Integer division (op 4 on bytes, shorts, integers and 64-bit integers)
 * keeps the cell an integer: the truncated quotient, or 0 with the cell
 * unchanged for a zero divisor.  Floats and doubles divide in double
 * arithmetic.
 */
#ifndef ZKIT_VALUEMATH_H
#define ZKIT_VALUEMATH_H

#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_typeunion.h"

ZB_BEGIN_DECLS

/* Operation codes. */
#define PVMATH_ADD 0      /* add or merge the operand into the target */
#define PVMATH_SUBTRACT 1 /* subtract the operand from the target */
#define PVMATH_MULTIPLY 2 /* multiply the target by the operand */
#define PVMATH_CLEAR 3    /* set the target to zero; the operand is not read */
#define PVMATH_DIVIDE 4   /* divide the target by the operand's 32-bit count */

/* Flag bit: use a copy of the operand's content and leave the operand. */
#define PVMATH_KEEP 0x1u

#define ZB_MATH_SIGNATURE(name)                                                        \
    ZB_EXPORT int name(PropValueP target, PropValueP operand, int op, uint32_t flags, \
                       ContextP ctx, ErrorFuncP ef)

/* Numbers, pairs and sets. */
ZB_MATH_SIGNATURE(ZBboolMath);      /* P_BOOL: sums capped at 1, never below 0 */
ZB_MATH_SIGNATURE(ZBintMath);       /* P_BYTE, P_SHORT, P_INT */
ZB_MATH_SIGNATURE(ZBint64Math);     /* P_INT64 */
ZB_MATH_SIGNATURE(ZBuint64Math);    /* P_UINT64: no division */
ZB_MATH_SIGNATURE(ZBbitMath);       /* P_BIT: union, cut, clear */
ZB_MATH_SIGNATURE(ZBdoubleMath);    /* P_FLOAT, P_DOUBLE */
ZB_MATH_SIGNATURE(ZBfloatpairMath); /* P_FLOATPAIR: division by the operand's components */
ZB_MATH_SIGNATURE(ZBintpairMath);   /* P_INTPAIR */
ZB_MATH_SIGNATURE(ZBiquadMath);     /* P_IQUAD: op 0 gives the enclosing box */
ZB_MATH_SIGNATURE(ZBcolorMath);     /* P_COLOR: the operand painted over the target */
/* Texts (op 0 appends). */
ZB_MATH_SIGNATURE(ZBstringMath);      /* P_STRING, P_URL, P_XMLSTRING */
ZB_MATH_SIGNATURE(ZBshortstringMath); /* P_SHORTSTRING: appends within 8 characters */
ZB_MATH_SIGNATURE(ZBunicodeMath);     /* P_UNICODE */
/* Vectors (op 0 appends the operand's elements). */
ZB_MATH_SIGNATURE(ZBbvecMath);
ZB_MATH_SIGNATURE(ZBcvecMath);
ZB_MATH_SIGNATURE(ZBsvecMath);
ZB_MATH_SIGNATURE(ZBivecMath);
ZB_MATH_SIGNATURE(ZBfvecMath);
ZB_MATH_SIGNATURE(ZBdvecMath); /* P_DOUBLEVEC and P_TENSOR */
ZB_MATH_SIGNATURE(ZBzvecMath);
ZB_MATH_SIGNATURE(ZBxyvecMath);
ZB_MATH_SIGNATURE(ZBcompoundvecMath);
ZB_MATH_SIGNATURE(ZBchoicevecMath);
ZB_MATH_SIGNATURE(ZBuint64vecMath);
ZB_MATH_SIGNATURE(ZBucvecMath);
ZB_MATH_SIGNATURE(ZBintpairvecMath);
ZB_MATH_SIGNATURE(ZBcolorvecMath);
/* Objects (op 0 merges). */
ZB_MATH_SIGNATURE(ZBtreeMath);      /* P_TREE, P_QUERY */
ZB_MATH_SIGNATURE(ZBstructureMath); /* P_STRUCTURE, P_SUBSTRUCTURE */
ZB_MATH_SIGNATURE(ZBdatasetMath);   /* P_DATASETDATA: the operand's members move over */

ZB_END_DECLS

#endif /* ZKIT_VALUEMATH_H */
