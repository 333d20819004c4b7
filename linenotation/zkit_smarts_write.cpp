// SMARTS output of query trees: the bracket content of a query atom (or
// the symbol run of a query bond) written from its tree.
//
// A private copy of the tree is normalised first: the normal-type tests the
// parser adds to element primitives and secondary links go, an aromaticity
// test beside an element test folds into the element's letter case, the
// query-tree optimiser runs, and a negated alternative becomes the
// conjunction of the negations.  Every walk runs over an explicit stack.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "linenotation/zkit_smiles_write_int.h"
#include "match/zkit_tree_int.h"
#include "zorbek.h"

namespace {

constexpr unsigned long kWrittenAromatic = 0x4;   // element written lower case
constexpr unsigned long kWrittenAliphatic = 0x8;  // element written upper case
constexpr uint64_t kExclusiveRecursion = 0x10000000;

const char *prop_name(const featuretree *n) {
    return n->ps && n->ps->author.itemname ? n->ps->author.itemname : "";
}
bool is_prop(const featuretree *n, const char *name) {
    return n && n->type == FTREE_PROPDATA && std::strcmp(prop_name(n), name) == 0;
}
long value_of(const featuretree *n) { return n->nvalues && n->values ? n->values[0].l : 0; }

// Frees a primary child that has been taken out of its node's arrays; no
// secondary link points into it any more.
void free_child(FeatureTreeP c) {
    if (!c) return;
    c->father = nullptr;
    ZBrecursiveTreeFree(c, 0, nullptr);
}

bool is_secondary(const featuretree *n, unsigned i) {
    return n->linkflags && (n->linkflags[i] & FTREE_LINK_SECONDARY);
}

// Keeps child i of a node at position w (w <= i).
void keep_child(FeatureTreeP n, unsigned i, unsigned w) {
    n->children[w] = n->children[i];
    if (n->linkflags) n->linkflags[w] = n->linkflags[i];
}

// The nodes of a tree below and including top, children before parents
// (primary links only).
std::vector<FeatureTreeP> post_order(FeatureTreeP top) {
    std::vector<FeatureTreeP> out;
    std::vector<std::pair<FeatureTreeP, unsigned>> st;
    if (top) st.emplace_back(top, 0);
    while (!st.empty()) {
        auto &[n, i] = st.back();
        if (i < n->nchildren) {
            const unsigned k = i++;
            const bool secondary = n->linkflags && (n->linkflags[k] & FTREE_LINK_SECONDARY);
            if (!secondary && n->children[k]) st.emplace_back(n->children[k], 0);
            continue;
        }
        out.push_back(n);
        st.pop_back();
    }
    return out;
}

// Every node's children are filtered in one pass that closes the gaps, so
// a node of many children costs their number, not its square.
void simplify(FeatureTreeP top) {
    const std::vector<FeatureTreeP> nodes = post_order(top);
    // The secondary links go first, all of them: the children freed below
    // are then pointed at by no other node.
    for (FeatureTreeP n : nodes) {
        unsigned w = 0;
        for (unsigned i = 0; i < n->nchildren; i++) {
            if (!is_secondary(n, i)) {
                keep_child(n, i, w++);
            } else if (n->children[i]) {
                n->children[i]->nsecondary--;
            }
        }
        n->nchildren = w;
    }
    for (FeatureTreeP n : nodes) {
        unsigned w = 0;
        for (unsigned i = 0; i < n->nchildren; i++) {
            if (is_prop(n->children[i], "A_TYPE")) free_child(n->children[i]);
            else keep_child(n, i, w++);
        }
        n->nchildren = w;
        if (n->type != FTREE_AND) continue;
        // An element takes the aromaticity test after it (the parser's
        // order) first, then one before it.  A pair that folds is passed
        // over whole: the next pair starts after it.
        for (int pass = 0; pass < 2; pass++) {
            const unsigned count = n->nchildren;
            w = 0;
            for (unsigned i = 0; i < count;) {
                if (i + 1 < count) {
                    FeatureTreeP a = n->children[i], b = n->children[i + 1];
                    FeatureTreeP el = nullptr, ar = nullptr;
                    unsigned elpos = 0;
                    if (pass == 0 && is_prop(a, "A_ELEMENT") && is_prop(b, "A_ISAROMATIC"))
                        el = a, ar = b, elpos = i;
                    else if (pass == 1 && is_prop(b, "A_ELEMENT") && is_prop(a, "A_ISAROMATIC"))
                        el = b, ar = a, elpos = i + 1;
                    unsigned long mark = 0;
                    if (el && el->op == OP_EQ && !(el->flags & (kWrittenAromatic | kWrittenAliphatic))) {
                        const long v = value_of(ar);
                        if ((ar->op == OP_EQ && v > 0) || (ar->op == OP_GT && v == 0))
                            mark = kWrittenAromatic;
                        else if (ar->op == OP_EQ && v == 0)
                            mark = kWrittenAliphatic;
                    }
                    if (mark) {
                        el->flags |= mark;
                        keep_child(n, elpos, w++);
                        free_child(ar);
                        i += 2;
                        continue;
                    }
                }
                keep_child(n, i++, w++);
            }
            n->nchildren = w;
        }
    }
}

// not(or(a, b, ...)) becomes and(not(a), not(b), ...), from the top down.
bool rewrite_not_or(FeatureTreeP top, ErrorFuncP ef) {
    std::vector<FeatureTreeP> st;
    if (top) st.push_back(top);
    while (!st.empty()) {
        FeatureTreeP n = st.back();
        st.pop_back();
        if (n->type == FTREE_NOT && n->nchildren == 1 && n->children[0] &&
            n->children[0]->type == FTREE_OR) {
            FeatureTreeP alt = n->children[0];
            std::vector<FeatureTreeP> kids(alt->children, alt->children + alt->nchildren);
            for (FeatureTreeP k : kids) ZBunlinkTree(k);
            ZBrecursiveTreeFree(alt, 1, nullptr);
            n->type = FTREE_AND;
            for (FeatureTreeP k : kids) {
                FeatureTreeP neg = ZBappendLogicNode(n, nullptr, FTREE_NOT, n->context, ef, k, nullptr);
                if (!neg) return false;
            }
        }
        for (unsigned i = 0; i < n->nchildren; i++) {
            const bool secondary = n->linkflags && (n->linkflags[i] & FTREE_LINK_SECONDARY);
            if (!secondary && n->children[i]) st.push_back(n->children[i]);
        }
    }
    return true;
}

}  // namespace

// One numeric constraint: the letter and its operator and value; d is the
// value the bare letter stands for (-1 none).
void zb_print_smarts_constraint(std::string &out, char letter, int op, long v, long d) {
    char buf[48];
    buf[0] = 0;
    switch (op) {
        case OP_LT: std::snprintf(buf, sizeof buf, "%c{-%ld}", letter, v - 1); break;
        case OP_LE: std::snprintf(buf, sizeof buf, "%c{-%ld}", letter, v); break;
        case OP_EQ:
            if (v == d)
                std::snprintf(buf, sizeof buf, "%c", letter);
            else
                std::snprintf(buf, sizeof buf, "%c%ld", letter, v);
            break;
        case OP_GE: std::snprintf(buf, sizeof buf, "%c{%ld-}", letter, v); break;
        case OP_GT: std::snprintf(buf, sizeof buf, "%c{%ld-}", letter, v + 1); break;
        case OP_NE: std::snprintf(buf, sizeof buf, "!%c%ld", letter, v); break;
        default: break;
    }
    out += buf;
}

namespace {

struct Encoder {
    bool aroopen;
    ErrorFuncP ef;
    bool failed = false;

    // A comparison node.  An operator a primitive has no form of (such as
    // the optimiser's inversion of a negated primitive) is written as the
    // negation of the inverted comparison.
    void comparison(const featuretree *n, std::string &out) {
        std::string t;
        primitive(n, n->op, t);
        // The normal-bond test the parser adds to bond symbols stays
        // unwritten.
        if (t.empty() && n->op >= OP_LT && n->op <= OP_NE && std::strcmp(prop_name(n), "B_TYPE")) {
            primitive(n, inverted(n->op), t);
            if (!t.empty()) t.insert(0, 1, '!');
        }
        out += t;
    }

    static int inverted(int op) { return zktree::inverted(static_cast<ComparisonMode>(op)); }

    // The primitive of a comparison under an operator; nothing when the
    // primitive has no form of it.
    void primitive(const featuretree *n, int op, std::string &out) {
        const char *name = prop_name(n);
        const long v = value_of(n);
        char buf[48];
        if (!std::strcmp(name, "A_ELEMENT")) {
            if (op != OP_EQ && op != OP_NE) return;
            std::string t;
            if (v == 1)
                t = "#1";
            else if (v == 0)
                t = "?";
            else if ((!aroopen || (n->flags & (kWrittenAromatic | kWrittenAliphatic))) && v > 0 &&
                     v <= ZB_MAXELEMENT && eldata[v].symbol)
                t = eldata[v].symbol;
            else
                t = "#" + std::to_string(v);
            if (n->flags & kWrittenAromatic)
                for (char &ch : t) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
            if (op == OP_NE) out += '!';
            out += t;
        } else if (!std::strcmp(name, "A_ISOTOPE")) {
            if (op == OP_EQ) out += std::to_string(v);
            else if (op == OP_NE) out += "!" + std::to_string(v);
        } else if (!std::strcmp(name, "A_HCOUNT")) {
            zb_print_smarts_constraint(out, 'H', op, v, 1);
        } else if (!std::strcmp(name, "A_VALENCE")) {
            zb_print_smarts_constraint(out, 'v', op, v, -1);
        } else if (!std::strcmp(name, "A_LABEL_STEREO")) {
            if (op != OP_EQ) return;
            // "@@" for the other hand, so that the written text keeps it.
            out += v == 1 ? "@@" : v == 2 ? "@SP1" : v == 3 ? "@SP3" : v == 4 ? "@SP2" : "@";
        } else if (!std::strcmp(name, "A_FORMAL_CHARGE")) {
            if (op != OP_EQ || v == 0) return;
            if (v >= 1 && v <= 3) out.append(static_cast<size_t>(v), '+');
            else if (v <= -1 && v >= -3) out.append(static_cast<size_t>(-v), '-');
            else {
                std::snprintf(buf, sizeof buf, "%c%ld", v > 0 ? '+' : '-', v > 0 ? v : -v);
                out += buf;
            }
        } else if (!std::strcmp(name, "A_NEIGHBORS")) {
            zb_print_smarts_constraint(out, 'X', op, v, -1);
        } else if (!std::strcmp(name, "A_RING_COUNT")) {
            if (op == OP_GT && v == 0) out += 'R';
            else zb_print_smarts_constraint(out, 'R', op, v, -1);
        } else if (!std::strcmp(name, "A_ISAROMATIC")) {
            // A yes-or-no test: "a" aromatic, "A" aliphatic ("a" with a
            // count is the aromatic bond count); the upper bounds are
            // written as negations.
            switch (op) {
                case OP_EQ: out += v ? "a" : "A"; break;
                case OP_NE: out += v ? "A" : "a"; break;
                case OP_GT: if (v == 0) out += 'a'; break;
                case OP_GE: if (v == 1) out += 'a'; break;
                default: break;
            }
        } else if (!std::strcmp(name, "A_HETERO_SUBSTITUENT_COUNT")) {
            const char l = globcontrol.compatversion >= 4.9 ? 'z' : 'x';
            if (op == OP_GE && v == 1) out += l;
            else zb_print_smarts_constraint(out, l, op, v, -1);
        } else if (!std::strcmp(name, "A_RING_BOND_COUNT")) {
            if (globcontrol.compatversion < 4.9) return;
            if (op == OP_GE && v == 1) out += 'x';
            else zb_print_smarts_constraint(out, 'x', op, v, 1);
        } else if (!std::strcmp(name, "R_PI_ELECTRON_COUNT")) {
            zb_print_smarts_constraint(out, 'e', op, v, -1);
        } else if (!std::strcmp(name, "A_DEGREE")) {
            zb_print_smarts_constraint(out, 'D', op, v, -1);
        } else if (!std::strcmp(name, "A_IMPLICIT_HCOUNT")) {
            zb_print_smarts_constraint(out, 'h', op, v, -1);
        } else if (!std::strcmp(name, "A_SMALLEST_RING")) {
            zb_print_smarts_constraint(out, 'r', op, v, -1);
        } else if (!std::strcmp(name, "A_INSATURATION")) {
            zb_print_smarts_constraint(out, 'i', op, v, 1);
        } else if (!std::strcmp(name, "A_AROBOND_COUNT")) {
            zb_print_smarts_constraint(out, 'a', op, v, -1);
        } else if (!std::strcmp(name, "A_HYBRIDIZATION")) {
            // The digits by the values of the enumeration s, sp3, sp2, sp,
            // sp3d, sp3d2.
            static const char digits[] = {0, '0', '3', '2', '1', '5', '6'};
            if (op == OP_EQ && v >= 1 && v <= 6) {
                out += '^';
                out += digits[v];
            }
        } else if (!std::strcmp(name, "A_HYDROGEN_BONDING")) {
            if (op == OP_GE && v == 3) out += "HA";
        } else if (!std::strcmp(name, "B_TYPE")) {
            if (op == OP_NE && v == 2) out += '|';
        } else if (!std::strcmp(name, "B_ORDER")) {
            if (op == OP_EQ && v >= 1 && v <= 3) out += "-=#"[v - 1];
        } else if (!std::strcmp(name, "B_ISAROMATIC")) {
            if (op == OP_GT && v == 0) out += ':';
            else if (op == OP_LE && v == 0) out += "!:";
        } else if (!std::strcmp(name, "B_RING_COUNT")) {
            if (op == OP_GT && v == 0) out += '@';
            else if (op == OP_LE && v == 0) out += "!@";
        } else {
            zb_print_smarts_constraint(out, '/', op, v, -1);
        }
    }

    bool structure(const featuretree *n, std::string &out) {
        if (!n->ens) return true;
        PropAccess pac;
        ZBinitPac(&pac, ef);
        if (!ZBneed(ZBPROP("E_SMARTS"), reinterpret_cast<zkit_majorobj *>(n->ens), 0, ef, &pac) ||
            pac.slot < 0) {
            // Leaving it out would let the text match more than the query.
            failed = true;
            return false;
        }
        const zkit_chemobj *o = reinterpret_cast<const zkit_chemobj *>(n->ens);
        const char *s = pac.slot < o->pvslot_alloc ? o->pval[pac.slot].S.s : nullptr;
        out += (n->cmpflags & kExclusiveRecursion) ? "$$(" : "$(";
        if (s) out += s;
        out += ')';
        return true;
    }

    // The text of a tree: every node's text from its children's, children
    // first.
    bool encode(FeatureTreeP top, std::string &out) {
        std::unordered_map<const featuretree *, std::string> text;
        for (FeatureTreeP n : post_order(top)) {
            std::string t;
            switch (n->type) {
                case FTREE_PROPDATA: comparison(n, t); break;
                case FTREE_TRUE: t = "*"; break;
                case FTREE_FALSE: t = "!*"; break;
                case FTREE_STRUCTURE:
                    if (!structure(n, t)) return false;
                    break;
                case FTREE_AND:
                case FTREE_OR:
                case FTREE_NOT: {
                    if (n->type == FTREE_AND && (n->flags & FTREE_FLAG_NEIGHBORS)) {
                        t = "HD";  // the donor test on the neighbours
                        break;
                    }
                    // "&" inside, ";" at the top, and juxtaposition under a
                    // "!", which binds looser than juxtaposition only.
                    const char *sep = n->type == FTREE_OR ? ","
                                      : n == top          ? ";"
                                      : (n->father && n->father->type == FTREE_NOT) ? ""
                                                                                      : "&";
                    for (unsigned i = 0; i < n->nchildren; i++) {
                        const bool secondary = n->linkflags && (n->linkflags[i] & FTREE_LINK_SECONDARY);
                        if (secondary || !n->children[i]) continue;
                        auto it = text.find(n->children[i]);
                        if (it == text.end() || it->second.empty()) continue;
                        if (!t.empty()) t += sep;
                        t += it->second;
                    }
                    if (n->type == FTREE_NOT && !t.empty()) t.insert(0, 1, '!');
                    break;
                }
                default: break;
            }
            text[n] = std::move(t);
        }
        std::string &t = text[top];
        // A non-hydrogen standing alone keeps the short form.
        if (t == "!#1") t = "!H";
        out += t;
        return true;
    }
};

}  // namespace

bool zb_smarts_encode_tree(FeatureTreeP root, bool aroopen, std::string &out, ErrorFuncP ef) {
    if (!root) return true;
    FeatureTreeP copy = ZBdupTree(root, nullptr, ef);
    if (!copy) return false;
    simplify(copy);
    PropValue tree = pv_null;
    tree.qt.tr = copy;
    tree.qt.type = FTREE_QUERYROOT;
    if (!ZBoptimizeQueryTree(copy, &tree, ef)) {
        ZBrecursiveTreeFree(static_cast<FeatureTreeP>(tree.qt.tr), 0, nullptr);
        return false;
    }
    copy = static_cast<FeatureTreeP>(tree.qt.tr);
    bool ok = rewrite_not_or(copy, ef);
    Encoder e{aroopen, ef};
    if (ok) ok = e.encode(copy, out);
    ZBrecursiveTreeFree(copy, 0, nullptr);
    return ok;
}
