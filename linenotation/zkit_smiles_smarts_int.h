// Internal interface of the decoder's query notation: bracket atoms and bond
// symbols in the SMARTS modes, the A_QUERY and B_QUERY values they give,
// unwrapping and macro expansion.
#ifndef ZKIT_SMILES_SMARTS_INT_H
#define ZKIT_SMILES_SMARTS_INT_H

#include <cstdint>
#include <string>
#include <vector>

#include "linenotation/zkit_smiles_int.h"

namespace zbsmi {

// Decoder flag bits of the query notation.
constexpr unsigned kSmartsFull = 0x40u;         // brackets and bond runs to the full parser
constexpr unsigned kSmartsAliphatic = 0x800u;   // upper-case symbols are aliphatic
constexpr unsigned kSmartsHPrimitive = 0x8000u; // "H" in brackets counts hydrogens
constexpr unsigned kSmartsUnwrap = 0x80000u;    // "[$(" ... ")]" is the pattern itself
constexpr unsigned kSmartsMacros = 0x400000u;   // expand "$name" macro references
constexpr unsigned kSmartsHBeforeOp = 0x1000000u; // "H" before ",", "&", ";" is no count

// The value sets of A_QUERY, by field.
enum QueryMask {
    kQHydrogens, kQNeighbors, kQValence, kQRingCount, kQRingSize, kQRingBonds, kQDegree,
    kQHetero, kQRepeat, kQMasks
};

// A_QUERY of one atom as read.
struct AtomQuery {
    int kind = 0;            // "type": 0 element atom, 1 any, 2 list, 4 connectivity, ...
    uint64_t flags = 0;
    uint64_t mask[kQMasks] = {};
    int component = 0;
    PropValue tree = pv_null;  // {root, FTREE_QUERYROOT}, or null
    std::string list;          // element list for ZBdecodeSearchList ("!" first when negated)
    int rcount = 0;            // substituent placeholders to add
    bool group = false;        // "g" read: A_STEREO_GROUP
    int stereogroup = 0;
};

// B_QUERY of one bond as read.
struct BondQuery {
    uint64_t flags = 0;
    uint64_t order = 0;       // value set of orders (bit 0 "|"), ~0 any
    uint64_t ringsize = 0;
    bool hasringsize = false;
    PropValue tree = pv_null;
};

struct SmartsContext {
    unsigned flags;
    const char *macroset;
    ContextP pool;
    ErrorFuncP ef;
};

// A bracket atom in a SMARTS mode, from "[" to past its "]".  false on a
// syntax error (a numbered one reported when the full parser failed).
bool smarts_bracket(const unsigned char *&p, const SmartsContext &c, ParsedAtom &a, AtomQuery &q);

// An unbracketed atom whose meaning the SMARTS modes change ("R", "A",
// "a", "*", "?" and aromatic symbols): fills q and returns true when it
// needs a query.
bool smarts_plain_atom(unsigned char symbol, const SmartsContext &c, ParsedAtom &a, AtomQuery &q);

// A run of bond symbols at p in a SMARTS mode: 1 read (p past it), 0 none
// at p, -1 a syntax error.
int smarts_bond(const unsigned char *&p, const SmartsContext &c, Pending &b, BondQuery &q);

// Writes the queries read into A_QUERY and B_QUERY (attached when some are
// given): atomq links creation indices, bondq bonds to entries of aqs and
// bqs.  Adds the substituent placeholders.  The trees stored move into the
// values (their cells in aqs and bqs are cleared).
bool store_queries(zkit_ens *ens, const Slots &s, std::vector<AtomRec> &atoms,
                   const std::vector<std::pair<int, int>> &atomq, std::vector<AtomQuery> &aqs,
                   const std::vector<std::pair<zkit_bond *, int>> &bondq,
                   std::vector<BondQuery> &bqs, bool batched, ErrorFuncP ef);
// Frees the trees still held by queries.
void free_queries(std::vector<AtomQuery> &aqs, std::vector<BondQuery> &bqs);

// "[$(" body ")]" with no further "$": the body, else the text unchanged.
bool unwrap(std::string &text);
// Replaces "$name" macro references; 1 when something was replaced, 0 when
// nothing was, -1 on failure (reported): error 138 naming source when the
// text would grow past limit bytes.
int expand_macros(std::string &text, const char *set, size_t limit, const char *source,
                  ErrorFuncP ef);

}  // namespace zbsmi

#endif
