// The XDR form of feature and query trees: the kind, an empty flag, the
// node records in pre-order (each followed by its primary children), then
// the secondary links as (holder, target) element-number pairs.
//
// Decoding never trusts the stream: child counts are checked against the
// bytes left before anything is allocated, the walk keeps its own stack
// (so depth costs heap, not C stack), and every node is linked into the
// tree before its fields are read, so a failure leaves a tree that the
// value's free operation releases.
#include <rpc/types.h>
#include <rpc/xdr.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/zorbek.h"
#include "include/zkit_valuexdr.h"
#include "match/zkit_tree_int.h"
#include "types/zkit_xdr_int.h"

namespace {

// Fewest bytes a node record takes: type, two counts, two strings, op,
// two words of flags, subfield, flags, combine.
constexpr uint32_t kMinRecord = 44;

bool secondary(const FeatureTreeP n, unsigned i) {
    return n->linkflags && (n->linkflags[i] & FTREE_LINK_SECONDARY);
}

bool xint(XDR *x, int32_t *v) { return zbxdrv::i32(x, v); }
bool xuint(XDR *x, uint32_t *v) { return zbxdrv::u32(x, v); }

const char *type_name(int t) {
    zkit_valuetypedesc *row = t >= 0 && t < ZB_MAX_VALUE_TYPES ? &pvtab[t] : nullptr;
    return row && row->pvtypename ? row->pvtypename : "";
}

bool values_out(XDR *x, FeatureTreeP n) {
    ZBPvXdrFunc f = zbxdrv::codec(n->pvtype);
    uint32_t count = n->nvalues;
    if (!xuint(x, &count)) return false;
    for (unsigned i = 0; i < n->nvalues; i++)
        if (!f || !f(x, &n->values[i], nullptr)) return false;
    return true;
}

bool values_in(XDR *x, FeatureTreeP n) {
    uint32_t count = 0;
    if (!xuint(x, &count) || !zbxdrv::count_ok(x, count, 4)) return false;
    ZBPvXdrFunc f = zbxdrv::codec(n->pvtype);
    if (count && !f) return false;
    if (!count) return true;
    n->values = static_cast<PropValue *>(ZBcontextCalloc(count * sizeof(PropValue), nullptr));
    if (!n->values) return false;
    for (uint32_t i = 0; i < count; i++) {
        // (counted before it is read: a value read part-way goes with the
        // node)
        n->values[i] = pv_null;
        n->nvalues++;
        if (!f(x, &n->values[i], nullptr)) return false;
    }
    return true;
}

bool encode_node(XDR *x, FeatureTreeP n) {
    int32_t type = n->type, op = n->op, combine = n->combine, subfield = n->subfield;
    int32_t primary = 0, second = 0;
    for (unsigned i = 0; i < n->nchildren; i++) {
        if (!n->children[i]) continue;
        if (secondary(n, i)) second++;
        else primary++;
    }
    uint64_t cmp = n->cmpflags;
    uint32_t flags = static_cast<uint32_t>(n->flags);
    if (!xint(x, &type) || !xint(x, &primary) || !xint(x, &second) ||
        !xdr_zstring(x, &n->name) || !xdr_zstring(x, &n->alias) || !xint(x, &op) ||
        !xdr_cuint64(x, &cmp) || !xint(x, &subfield) || !xuint(x, &flags) || !xint(x, &combine))
        return false;
    if (n->type == FTREE_PUREDATA) {
        char *tname = const_cast<char *>(type_name(n->pvtype));
        return xdr_zstring(x, &n->penum) && xdr_zstring(x, &tname) && values_out(x, n);
    }
    if (n->type == FTREE_PROPDATA) {
        char *pname = n->ps ? n->ps->author.itemname : nullptr;
        return xdr_zstring(x, &pname) && values_out(x, n);
    }
    if (n->type == FTREE_STRUCTURE) return xdr_ens(x, &n->ens) != 0;
    return true;
}

// Reads the fields of a node already linked into the tree; the primary
// child count through primary.
bool decode_node(XDR *x, FeatureTreeP n, int32_t &primary) {
    int32_t type = 0, op = 0, combine = 0, subfield = -1, second = 0;
    uint64_t cmp = 0;
    uint32_t flags = 0;
    if (!xint(x, &type) || !xint(x, &primary) || !xint(x, &second)) return false;
    if (type < FTREE_NONE || type > FTREE_DATAROOT || primary < 0 || second < 0) return false;
    // Every child is a record of its own (a link a pair of words).
    if (!zbxdrv::count_ok(x, static_cast<uint64_t>(primary), kMinRecord) ||
        !zbxdrv::count_ok(x, static_cast<uint64_t>(second), 8) ||
        static_cast<uint64_t>(primary) + static_cast<uint64_t>(second) > ZB_XDR_MAXCOUNT)
        return false;
    n->type = static_cast<FeatureTreeNodeType>(type);
    if (!xdr_zstring(x, &n->name) || !xdr_zstring(x, &n->alias) || !xint(x, &op) ||
        !xdr_cuint64(x, &cmp) || !xint(x, &subfield) || !xuint(x, &flags) || !xint(x, &combine))
        return false;
    if (op < OP_UNDEFINED || op > OP_RANGE) return false;
    n->op = static_cast<ComparisonMode>(op);
    n->cmpflags = cmp;
    n->subfield = subfield;
    n->flags = flags;
    n->combine = combine;
    const size_t room = static_cast<size_t>(primary) + static_cast<size_t>(second);
    if (room) {
        n->children = static_cast<FeatureTreeP *>(ZBcalloc(room * sizeof(FeatureTreeP)));
        n->linkflags = static_cast<uint32_t *>(ZBcalloc(room * sizeof(uint32_t)));
        if (!n->children || !n->linkflags) return false;
    }
    if (n->type == FTREE_PUREDATA) {
        char *tname = nullptr;
        if (!xdr_zstring(x, &n->penum) || !xdr_zstring(x, &tname)) return false;
        const int t = tname ? ZBdecodeValueType(tname, 0) : -1;
        ZBfree(tname);
        if (t < 0) return false;
        n->pvtype = static_cast<PropValueType>(t);
        return values_in(x, n);
    }
    if (n->type == FTREE_PROPDATA) {
        char *pname = nullptr;
        if (!xdr_zstring(x, &pname)) return false;
        PropDefinitionP ps = pname ? ZBgetPropDefinition(ZBPROP(pname), 0x2) : nullptr;
        ZBfree(pname);
        if (!ps) return false;
        n->ps = ps;
        ZBincrPropRefcount(ps);
        if (ps->penum && !(n->penum = ZBdupString(ps->penum, nullptr))) return false;
        const int t = subfield == -1 ? ps->pvtype : ZBgetSubfieldType(ps, ps->pvtype, subfield, 0);
        if (t < 0) return false;
        n->pvtype = static_cast<PropValueType>(t);
        return values_in(x, n);
    }
    if (n->type == FTREE_STRUCTURE) {
        if (!xdr_ens(x, &n->ens)) return false;
        if (n->ens) ZBsetObjectDeletability(n->ens, 0, 0);
    }
    return true;
}

bool encode(XDR *x, FeatureTreeP top) {
    std::vector<FeatureTreeP> stack{top};
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (!encode_node(x, n)) return false;
        for (unsigned i = n->nchildren; i-- > 0;)
            if (n->children[i] && !secondary(n, i)) stack.push_back(n->children[i]);
    }
    ZBnumberTreeElements(top, 0, nullptr, nullptr);
    int32_t links = ZBcountSecondaryLinks(top);
    if (!xint(x, &links)) return false;
    stack.push_back(top);
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        for (unsigned i = 0; i < n->nchildren; i++) {
            FeatureTreeP c = n->children[i];
            if (!c || !secondary(n, i)) continue;
            long holder = n->index, target = c->index;
            if (!xdr_clong(x, &holder) || !xdr_clong(x, &target)) return false;
        }
        for (unsigned i = n->nchildren; i-- > 0;)
            if (n->children[i] && !secondary(n, i)) stack.push_back(n->children[i]);
    }
    return true;
}

// Decodes the node records into value->tr.tr; false leaves what was read
// in the value.
bool decode(XDR *x, PropValueP value) {
    FeatureTreeP top = ZBcreateNewTreeElement(nullptr, nullptr);
    if (!top) return false;
    value->tr.tr = top;
    struct Open {
        FeatureTreeP n;
        int32_t left;  // primary children still to read
    };
    std::vector<Open> stack;
    // The nodes by element number (the records come in pre-order, the
    // order the numbers count in), for the links.
    std::vector<FeatureTreeP> nodes{top};
    int32_t primary = 0;
    if (!decode_node(x, top, primary)) return false;
    if (primary) stack.push_back({top, primary});
    while (!stack.empty()) {
        Open &o = stack.back();
        if (o.left == 0) {
            stack.pop_back();
            continue;
        }
        o.left--;
        FeatureTreeP parent = o.n;
        FeatureTreeP c = ZBcreateNewTreeElement(nullptr, nullptr);
        if (!c) return false;
        c->father = parent;
        parent->children[parent->nchildren] = c;
        parent->linkflags[parent->nchildren] = 0;
        parent->nchildren++;
        nodes.push_back(c);
        if (!decode_node(x, c, primary)) return false;
        if (primary) stack.push_back({c, primary});
    }
    int32_t links = 0;
    if (!xint(x, &links) || links < 0 || !zbxdrv::count_ok(x, static_cast<uint64_t>(links), 8))
        return false;
    for (int32_t i = 0; i < links; i++) {
        long h = 0, t = 0;
        if (!xdr_clong(x, &h) || !xdr_clong(x, &t) || h < 0 || t < 0) return false;
        const auto count = static_cast<unsigned long>(nodes.size());
        if (static_cast<unsigned long>(h) >= count || static_cast<unsigned long>(t) >= count)
            return false;
        FeatureTreeP holder = nodes[static_cast<size_t>(h)];
        FeatureTreeP target = nodes[static_cast<size_t>(t)];
        // The room was allocated for the links the holder announced.
        if (!ZBlinkTree(holder, target, FTREE_LINK_SECONDARY)) return false;
    }
    // Links that the evaluation would follow round in a loop: not a tree
    // that a query can be (data trees are not evaluated).
    if (links && value->tr.type != FTREE_DATAROOT && zktree::evaluation_loops(top)) return false;
    ZBrecursiveTreeRestoration(top, 1);
    return true;
}

}  // namespace

extern "C" {

int xdr_tree(struct __rpc_xdr *xdrs, PropValueP v, void *) {
    XDR *x = xdrs;
    if (!x || !v) return 0;
    if (x->x_op == XDR_FREE) return ZBtreeFree(v, -1, nullptr);
    int32_t kind = v->tr.type, empty = v->tr.tr ? 0 : 1;
    if (x->x_op == XDR_ENCODE) {
        if (!xint(x, &kind) || !xint(x, &empty)) return 0;
        return empty || encode(x, static_cast<FeatureTreeP>(v->tr.tr)) ? 1 : 0;
    }
    *v = pv_null;
    const zbxdrv::NestedDecode nested;
    if (!nested.ok) return 0;
    if (!xint(x, &kind) || !xint(x, &empty)) return 0;
    if (kind != FTREE_DATAROOT && kind != FTREE_QUERYROOT && kind != 0) return 0;
    v->tr.type = kind;
    if (empty) return 1;
    return decode(x, v) ? 1 : 0;
}

}  // extern "C"
