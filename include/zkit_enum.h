/*
 * Enumerations and enumeration strings.
 *
 * Enumerator families shared across the toolkit (edit codes, comparison modes,
 * object classes, ...) and the decoders and encoders of enumeration strings.
 */
#ifndef ZKIT_ENUM_H
#define ZKIT_ENUM_H

#include <stddef.h>
#include <stdint.h>
#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- enumeration string decoders and encoders ------------------------------
 * An enumeration string names a small set of values in one text: entries are
 * separated by ":", the aliases of an entry by "," or ";" (the first is the
 * output name), an entry may end in an explicit value "=N" or "=-N".  Entries
 * count from 0; a leading "^" makes a bit set (0, 1, 2, 4, ...: entry k is
 * bit k-1) and a leading "@" centres the values on zero.  Words are matched
 * whole, byte-wise.
 *
 * After an entry with an explicit value, carrying functions count on from
 * that value (decode_enum, ZBencodeEnum) while positional ones keep the
 * entry's position (the others).  Word decoders return ZB_ENUM_NOMATCH when
 * nothing matches, decode_enum and the bit-set decoders -1.  Encoders write
 * the name (or the decimal value, setting *failed to 1) into buf, or into a
 * new ZBmalloc buffer when buf is NULL, and return it.
 */
#define ZB_ENUM_NOMATCH (-999987)

ZB_EXPORT int decode_enum(const char *word, const char *enumstr);
ZB_EXPORT int ZBdecodeNocaseEnum(const char *word, const char *enumstr);
ZB_EXPORT int64_t ZBdecodeNocaseEnum64(const char *word, const char *enumstr);
ZB_EXPORT int ZBdecodeCaseEnum(const char *word, const char *enumstr);
/* A name, or an unsigned integer (a leading 0 makes it octal) in the range. */
ZB_EXPORT int ZBdecodeIntOrEnum(const char *word, const char *enumstr);
ZB_EXPORT int ZBdecodeAbsIntOrEnum(const char *word, const char *enumstr);
/* Names or entry numbers separated by blanks, tabs or "|", or one number
 * that is the set itself. */
ZB_EXPORT int ZBdecodeBitsetEnum(const char *words, const char *enumstr);
ZB_EXPORT int64_t ZBdecodeBitsetEnum64(const char *words, const char *enumstr);
ZB_EXPORT int ZBcountEnumFields(const char *enumstr);
ZB_EXPORT int ZBnumberIsInEnumRange(int64_t value, const char *enumstr);
/* The first name starting with letter (case-blind); buf NULL: 4096 new bytes. */
ZB_EXPORT char *ZBexpandStringAbbreviation(char *buf, int letter, const char *enumstr);

/* NULL enumstr: "no:yes" (encode_enum, the bit-set encoders) or "No:Yes". */
ZB_EXPORT char *encode_enum(char *buf, int value, const char *enumstr, int *failed);
ZB_EXPORT char *ZBencodeEnum(char *buf, size_t size, int value, const char *enumstr,
                             int *failed);
ZB_EXPORT char *ZBencodeEnum64(char *buf, size_t size, int64_t value, const char *enumstr,
                               int *failed);
/* Names of the set bits joined by "|"; the first name for 0. */
ZB_EXPORT char *ZBencodeBitsetEnum(char *buf, size_t size, uint32_t set, const char *enumstr);
ZB_EXPORT char *ZBencodeBitsetEnum64(char *buf, size_t size, uint64_t set, const char *enumstr);


/* ---- edit codes (INVAL_ bits) ----------------------------------------------
 */


/* ---- object classes --------------------------------------------------------
 * The class codes of chemical objects (PropObjectClass); property
 * definitions name their class by these codes.
 */
typedef enum PropObjectClass {
    P_ENS = 0,
    P_MOL = 1,
    P_ATOM = 2,
    P_BOND = 3,
    P_RING = 4,
    P_SIGMA = 5,
    P_PI = 6,
    P_GROUP = 7,
    P_REACTION = 8,
    P_DATASET = 9,
    P_MOLFILE = 10,
    P_TABLE = 11,
    P_NETWORK = 12,
    P_VERTEX = 13,
    P_CONNECTION = 14,
    P_SURFACE = 15,
    P_RINGSYSTEM = 16,
    P_FACTORY = 17,
    P_STATION = 18,
    P_TABLECELL = 19,
    P_AUTO = 20
} PropObjectClass;


/* ---- comparison modes ------------------------------------------------------
 */


ZB_END_DECLS

#endif /* ZKIT_ENUM_H */
