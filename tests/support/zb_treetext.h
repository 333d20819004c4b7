// Query trees as text for tests: P=v (the operator written out), and(...),
// or(...), not(...), true and $(...); a node evaluated on the neighbours
// is marked with "nb:".
#ifndef ZB_TREETEXT_H
#define ZB_TREETEXT_H

#include <string>

#include "zorbek.h"

namespace zbtree {

inline const char *op_text(ComparisonMode op) {
    switch (op) {
        case OP_EQ: return "=";
        case OP_NE: return "!=";
        case OP_GT: return ">";
        case OP_GE: return ">=";
        case OP_LT: return "<";
        case OP_LE: return "<=";
        default: return "?";
    }
}

// The tree as text; with atom_counts a structure node shows its atom count
// ("$(5)"), else "$(...)".
inline std::string tree_text(FeatureTreeP n, bool atom_counts) {
    if (!n) return "(null)";
    std::string s = (n->flags & FTREE_FLAG_NEIGHBORS) ? "nb:" : "";
    switch (n->type) {
        case FTREE_PROPDATA:
            return s + n->ps->author.itemname + op_text(n->op) + std::to_string(n->values[0].l);
        case FTREE_TRUE: return s + "true";
        case FTREE_STRUCTURE:
            if (!atom_counts) return s + "$(...)";
            return s + "$(" + std::to_string(n->ens ? n->ens->a.n : 0) + ")";
        default: break;
    }
    s += n->type == FTREE_AND ? "and(" : n->type == FTREE_OR ? "or(" : n->type == FTREE_NOT ? "not(" : "?(";
    for (unsigned i = 0; i < n->nchildren; i++)
        s += (i ? "," : "") + tree_text(n->children[i], atom_counts);
    return s + ")";
}

}  // namespace zbtree

#endif
