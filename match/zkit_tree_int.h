// Tree building inside the library.
#ifndef ZKIT_TREE_INT_H
#define ZKIT_TREE_INT_H

#include <cstddef>
#include <string>

#include "zkit_ss.h"

namespace zktree {

// The lowest decimal name that no primary child of parent has: the name an
// unnamed child takes.
std::string unused_name(FeatureTreeP parent);

// ZBappendLogicNode over an array of detached children, without restoring
// the depths of the new subtree: builders that make a tree bottom-up (the
// SMARTS parser) restore it once when it is complete, instead of once per
// node, which would cost time quadratic in the depth.  The children are
// left with depth 1 below the new node.
FeatureTreeP logic_node(FeatureTreeP parent, const char *name, FeatureTreeNodeType type,
                        FeatureTreeP const *children, size_t count, ContextP context,
                        ErrorFuncP ef);

// Whether evaluating the query tree from top (ZBmatchQueryTree) could come
// back to a node it is still evaluating: a secondary link that the
// evaluation follows (the first child of a NOT node, any child of a node
// that is neither a logic node nor a comparison or structure) leads to the
// node itself or to a node above it on the way.  Such a tree would be
// evaluated without end; the readers refuse it.  Time linear in the nodes
// and links.
bool evaluation_loops(FeatureTreeP top);

// The comparison that holds exactly when op does not (OP_LT and OP_GE, ...);
// other operators stay as they are.
inline ComparisonMode inverted(ComparisonMode op) {
    switch (op) {
        case OP_LT: return OP_GE;
        case OP_LE: return OP_GT;
        case OP_EQ: return OP_NE;
        case OP_GE: return OP_LT;
        case OP_GT: return OP_LE;
        case OP_NE: return OP_EQ;
        default: return op;
    }
}

}  // namespace zktree

#endif  // ZKIT_TREE_INT_H
