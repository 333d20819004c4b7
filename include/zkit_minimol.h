/*
 * Compact structure records.
 *
 * Compact structure records and the matcher that runs on them.
 */
#ifndef ZKIT_MINIMOL_H
#define ZKIT_MINIMOL_H

#include <stddef.h>
#include <stdint.h>

#include "zkit_api.h"
#include "zkit_errfunc.h"
#include "zkit_malloc.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- compact records -------------------------------------------------------
 * A compact record (minimol) is a position-independent byte image of one
 * ensemble: atoms, bonds and rings with the perceived properties that
 * matching and screening read, and the connectivity between them.  Every
 * multi-byte value is little-endian; bit fields live in 32-bit words and
 * are numbered from the least significant bit.  Offsets stored in a record
 * count from the first byte after the 20-byte header.
 *
 * Header words: h1[0] na (bits 0-13), nb (14-27); h1[1] nr (0-13), nstdh
 * (14-26); h1[2] nm (0-8); h2[0] version (0-4, always 3), nrefs (5-21),
 * hasastereo (22), hasbstereo (23), hasisotope (24), hasstereogroups (25);
 * h2[1] reserved (0).
 *
 * The full layout follows the header with na atom records of 12 bytes
 * (two attribute words, then the offset of the atom's bond list), nb bond
 * records of 8 bytes (attribute word, offset of its atom list), nr ring
 * records of 8 bytes (attribute word, offset of its atom list in ring
 * order) and the references: the atom bond lists, the bond atom lists and
 * the ring atom lists, back to back.  A reference is one byte when na and
 * nb are both at most 255, else two bytes.  Its size is
 * 20 + 12 na + 8 nb + 8 nr + nrefs x width.
 *
 * The terse layout (the stored form) has the same header, variable-length
 * atoms (most by a row of a fixed table of frequent atom environments),
 * bonds and rings, the bond and ring atom lists only, and no standard
 * hydrogens: they are the last nstdh atoms and are rebuilt on expansion.
 */

#define ZB_MINIMOL_VERSION 3
#define ZB_MINIMOL_HEADER_SIZE 20
/* The encoder takes at most this many atoms, bonds or rings. */
#define ZB_MINIMOL_MAXOBJECTS 16382

typedef struct CompactHeader {
    uint32_t h1[3];
    uint32_t h2[2];
} CompactHeader;

/* A record: the header, then the record data. */
typedef struct CompactEns {
    CompactHeader header;
    unsigned char objdata[];
} CompactEns;

typedef struct CompactAtomAttributes {
    uint32_t w[2];
} CompactAtomAttributes;

typedef struct CompactAtom {
    CompactAtomAttributes adata;
    uint32_t bondoffset;
} CompactAtom;

typedef struct CompactBond {
    uint32_t bdata;
    uint32_t atomoffset;
} CompactBond;

typedef struct CompactRing {
    uint32_t rdata;
    uint32_t atomoffset;
} CompactRing;

/* The view through which the matchers read a full-layout record. */
typedef struct MinimolMatch {
    CompactEns *ce;
    CompactAtom *ce_atoms;
    CompactBond *ce_bonds;
    CompactRing *ce_rings;
    int ce_reftype; /* 8 or 16: reference width in bits */
} MinimolMatch;

/* Encodes an ensemble as a record, the full layout (terse 0) or the terse
 * one, allocated zeroed from context (the heap when NULL); its byte size
 * goes to *size.  NULL on failure: error 398 for a structure the record
 * cannot hold ("Maxmimum minimol size exceeded"), 401 for a charge outside
 * -6..+9, 402 for an isotope the record cannot hold.  The encoder works in
 * the scratch fields of the ensemble's atoms and bonds: one encoding per
 * ensemble at a time, and no other scratch user meanwhile. */
ZB_EXPORT CompactEns *ZBencodeMiniEns(struct zkit_ens *ens, int terse, ContextP context,
                                      ErrorFuncP errfunc, size_t *size);
/* The terse record, compressed as raw bytes under the compression method
 * (level 9, at most the record size + 64), from context. */
ZB_EXPORT void *ZBencodeCompressedCompactEns(struct zkit_ens *ens, int method, ContextP context,
                                             ErrorFuncP errfunc, size_t *size);
/* Expands a terse record (inlen bytes; 0: unknown) into the full layout:
 * into buffer when given (whose size *size must be at least the needed
 * size, else NULL without an error), else into a new zeroed heap block.
 * The needed size goes to *size when size is given.  Error 404 for another
 * version, 399 for a record that is not consistent. */
ZB_EXPORT CompactEns *ZBexpandCompressedMiniEns(const void *record, size_t inlen,
                                                ErrorFuncP errfunc, void *buffer, size_t *size);
/* Checks a full-layout record of size bytes (0: as large as its header
 * says): header counts against the size, every offset and list against the
 * record's end and every atom, bond and ring reference against its table,
 * in time linear in the size.  1, or 0 with error 399 (404 for another
 * version). */
ZB_EXPORT int ZBvalidateCompactEns(const CompactEns *record, size_t size, ErrorFuncP errfunc);
/* Builds an ensemble from a full-layout record: into ens (reset first) or a
 * new one (with a handle when withhandle).  NULL on failure (a NULL record
 * without an error). */
ZB_EXPORT struct zkit_ens *ZBdecodeCompactEns(struct zkit_ens *ens, const CompactEns *record,
                                              int withhandle, ErrorFuncP errfunc);
/* Unpacks raw compressed bytes under the method, expands and decodes. */
ZB_EXPORT struct zkit_ens *ZBdecodeCompressedCompactEns(struct zkit_ens *ens, const void *data,
                                                        size_t length, int withhandle,
                                                        int method, ErrorFuncP errfunc);
/* The atom, bond, molecule and ring counts of a compressed record: 1, or 0
 * with every given count set to -1. */
ZB_EXPORT int ZBgetCompressedCompactEnsStats(const void *data, size_t length, int method,
                                             ErrorFuncP errfunc, int *natoms, int *nbonds,
                                             int *nmolecules, int *nrings);
/* The bond of atom a (a record index) whose first two atoms include b, as
 * a bond index, or -1. */
ZB_EXPORT int ZBfindMinimolBond(int a, int b, const CompactEns *record);
/* Walks the allene chain through a record atom: the number of chain
 * atoms (0 when the atom is in none), the centre (an atom of an odd chain,
 * a bond of an even one), the two ends and the atoms by which each end
 * joins the chain; every output is -1 until set and may be NULL. */
ZB_EXPORT int ZBgetMinimolAlleneAtoms(int atom, const MinimolMatch *view, int *centre,
                                      int *end1, int *end1nb, int *end1nb2, int *end2,
                                      int *end2nb, int *end2nb2);

ZB_END_DECLS

#endif /* ZKIT_MINIMOL_H */
