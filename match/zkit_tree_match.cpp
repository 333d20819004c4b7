// Query trees in the matcher: the optimiser that flattens and simplifies a
// tree once after it is built, the preparation of the property accesses a
// tree needs for a match run, and the evaluation of a tree on one atom or
// bond (property comparisons, logic, neighbour expansion and embedded
// structures).
//
// Every walk uses an explicit stack: a tree can be far deeper than the C
// stack allows.  The evaluation keeps its frames in a small buffer on the
// stack and moves to the heap only for deep trees; a node that secondary
// links point to is evaluated once per object in one evaluation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "include/zorbek.h"
#include "match/zkit_ss_int.h"
#include "match/zkit_tree_int.h"
#include "objects/zkit_codes_int.h"
#include "objects/zkit_edit_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkedit;
using zkss::traced;

namespace {

using namespace zkcodes;

bool secondary(const FeatureTreeP n, unsigned i) {
    return n->linkflags && (n->linkflags[i] & FTREE_LINK_SECONDARY);
}

bool is_property(FeatureTreeP n) { return n && n->type == FTREE_PROPDATA; }

void clear_name(FeatureTreeP n) {
    if (n->name) ZBcontextFree(n->name, n->context);
    n->name = nullptr;
}

int pid(const FeatureTreeP n) { return n->ps ? static_cast<int>(n->ps->pid) : -1; }

const char *pname(const FeatureTreeP n) {
    return n->ps && n->ps->author.itemname ? n->ps->author.itemname : "";
}

// ---- optimisation ---------------------------------------------------------------

using zktree::inverted;

// A name of decimal digits (a name given by position).
bool is_number(const char *s) {
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

bool passes_scan(FeatureTreeNodeType t, bool orscan) {
    if (t == FTREE_PROPDATA || t == FTREE_AND) return true;
    return orscan && (t == FTREE_OR || t == FTREE_XOR || t == FTREE_NOT || t == FTREE_STRUCTURE);
}

// A nested AND (OR) merged into its parent is not moved at once: it is
// marked dissolved and stays where it is until the whole tree is
// optimised, when every node's children are gathered in one pass, in
// order, the children of dissolved nodes at their places.  Moving the
// children at each merge would make a long chain cost time quadratic in
// its length.  Children that change places lose their names; where a node's
// children changed, its children named by number are numbered again once,
// at the end, so that naming stays linear too.
//
// The optimiser does not reorder: merged children take the place of the
// node they come from, and a node that is replaced (by a constant, or by
// its only child) has its replacement in its place, under its name.
class Optimiser {
public:
    Optimiser(PropValueP tree, ErrorFuncP ef) : tree_(tree), ef_(ef) {}

    int run(FeatureTreeP node);

private:
    PropValueP tree_;
    ErrorFuncP ef_;
    bool failed_ = false;
    // Nodes merged into their parents (only AND and OR nodes: the
    // optimiser makes no new ones, so a reused address is never taken for
    // one of these).
    std::unordered_set<FeatureTreeP> dissolved_;
    // AND and OR nodes whose scan stopped, so that they merged nothing and
    // may hold children of their own type.
    std::unordered_set<FeatureTreeP> unflat_;
    // Nodes that lost children: their children are named again.
    std::unordered_set<FeatureTreeP> thinned_;

    bool is_dissolved(FeatureTreeP n) const {
        return n && (n->type == FTREE_AND || n->type == FTREE_OR) && dissolved_.count(n);
    }
    bool mergeable(FeatureTreeP parent, unsigned i) const {
        FeatureTreeP c = parent->children[i];
        return c && !secondary(parent, i) && c->type == parent->type &&
               !(c->flags & (FTREE_FLAG_NEIGHBORS | FTREE_FLAG_TYPES));
    }
    void dissolve(FeatureTreeP c);
    FeatureTreeP stand_in(FeatureTreeP n, unsigned pos, FeatureTreeP r);
    FeatureTreeP simplify(FeatureTreeP n, unsigned pos);
    bool gather(FeatureTreeP n);
    bool materialise(FeatureTreeP top);
};

// Marks c merged into its parent; a node that merged nothing itself has
// its own mergeable children merged along with it.
void Optimiser::dissolve(FeatureTreeP c) {
    std::vector<FeatureTreeP> stack{c};
    while (!stack.empty()) {
        FeatureTreeP d = stack.back();
        stack.pop_back();
        dissolved_.insert(d);
        if (!unflat_.erase(d)) continue;
        for (unsigned i = 0; i < d->nchildren; i++)
            if (mergeable(d, i) && !dissolved_.count(d->children[i])) stack.push_back(d->children[i]);
    }
}

// Puts r (detached) in the place of n, child pos of its parent, under n's
// name, and frees n; when n was the value's top node, r becomes it.  r, or
// NULL when r is NULL (n then stays).
FeatureTreeP Optimiser::stand_in(FeatureTreeP n, unsigned pos, FeatureTreeP r) {
    if (!r) {
        failed_ = true;
        return nullptr;
    }
    FeatureTreeP parent = n->father;
    clear_name(r);
    if (n->name && !(r->name = ZBdupString(n->name, r->context))) {
        ZBerror(ef_, 1);
        failed_ = true;
        return nullptr;
    }
    // n is freed while it is still linked, so that links into its subtree
    // are found from the root and removed; r, detached from it, holds the
    // links to n of its own subtree, which that does not reach.
    if (n->nsecondary > 0) ZBsecondaryLinkRemoval(r, n);
    ZBrecursiveTreeFree(n, 0, ef_);
    if (parent) {
        parent->children[pos] = r;
        r->father = parent;
    } else {
        r->father = nullptr;
    }
    if (tree_ && tree_->qt.tr == n) tree_->qt.tr = r;
    return r;
}

// Steps 2 to 5 on one node whose children are optimised already (pos: its
// place among its parent's children).  The node standing in its place
// afterwards.
FeatureTreeP Optimiser::simplify(FeatureTreeP n, unsigned pos) {
    if (n->type == FTREE_OR || n->type == FTREE_AND) {
        const bool isor = n->type == FTREE_OR;
        const FeatureTreeNodeType stop = isor ? FTREE_TRUE : FTREE_FALSE;
        const FeatureTreeNodeType drop = isor ? FTREE_FALSE : FTREE_TRUE;
        unsigned i = 0;
        for (; i < n->nchildren; i++)
            if (!n->children[i] || !passes_scan(n->children[i]->type, isor)) break;
        if (i < n->nchildren && n->children[i] && n->children[i]->type == stop && n->father) {
            FeatureTreeP c = ZBcreateNewTreeElement(n->context, ef_);
            if (c) c->type = stop;
            return stand_in(n, pos, c);
        }
        if (i == n->nchildren) {
            for (unsigned k = 0; k < n->nchildren; k++)
                if (mergeable(n, k)) dissolve(n->children[k]);
        } else {
            unflat_.insert(n);
        }
        // The children of simplified nodes hold no constants of this kind,
        // so only the node's own children are looked at.
        for (unsigned k = n->nchildren; k-- > 0;) {
            FeatureTreeP c = n->children[k];
            if (c && !secondary(n, k) && c->type == drop) {
                ZBrecursiveTreeFree(c, 1, ef_);
                thinned_.insert(n);
            }
        }
    }
    if (n->type == FTREE_NOT && n->nchildren == 1 && !secondary(n, 0) &&
        is_property(n->children[0]) && n->children[0]->op >= OP_LT &&
        n->children[0]->op <= OP_NE) {
        FeatureTreeP c = n->children[0];
        c->op = inverted(c->op);
        ZBunlinkTree(c);
        if (!stand_in(n, pos, c)) {
            ZBrecursiveTreeFree(c, 0, ef_);
            return nullptr;
        }
        n = c;
    }
    if (n->type == FTREE_AND || n->type == FTREE_OR || n->type == FTREE_XOR) {
        // A merged child brings two children or more, so one child is one
        // child that stays.
        if (n->nchildren == 1 && !secondary(n, 0) && n->children[0] &&
            !is_dissolved(n->children[0])) {
            FeatureTreeP c = n->children[0];
            ZBunlinkTree(c);
            if (!stand_in(n, pos, c)) {
                ZBrecursiveTreeFree(c, 0, ef_);
                return nullptr;
            }
            n = c;
        } else if (n->nchildren == 0 && n->type != FTREE_XOR) {
            FeatureTreeP c = ZBcreateNewTreeElement(n->context, ef_);
            if (c) c->type = n->type == FTREE_AND ? FTREE_TRUE : FTREE_FALSE;
            return stand_in(n, pos, c);
        }
    }
    return n;
}

// Gathers the children of n's dissolved children in their places and
// names the children again where they changed.  False when memory runs
// out.
bool Optimiser::gather(FeatureTreeP n) {
    bool any = false;
    for (unsigned i = 0; i < n->nchildren && !any; i++)
        any = !secondary(n, i) && is_dissolved(n->children[i]);
    if (any) {
        std::vector<FeatureTreeP> kids;
        std::vector<uint32_t> flags;
        std::vector<FeatureTreeP> shells;
        // (node, next child) frames; a dissolved child is entered in place.
        std::vector<std::pair<FeatureTreeP, unsigned>> stack{{n, 0u}};
        while (!stack.empty()) {
            FeatureTreeP d = stack.back().first;
            const unsigned i = stack.back().second++;
            if (i >= d->nchildren) {
                stack.pop_back();
                continue;
            }
            FeatureTreeP c = d->children[i];
            const uint32_t lf = d->linkflags ? d->linkflags[i] : 0;
            if (!(lf & FTREE_LINK_SECONDARY) && is_dissolved(c)) {
                shells.push_back(c);
                stack.push_back({c, 0u});
                continue;
            }
            if (d != n && c && !(lf & FTREE_LINK_SECONDARY)) {
                clear_name(c);
                c->father = n;
            }
            kids.push_back(c);
            flags.push_back(lf);
        }
        const size_t count = kids.size();
        auto *children = static_cast<FeatureTreeP *>(ZBmalloc(count * sizeof(FeatureTreeP)));
        auto *linkflags = static_cast<uint32_t *>(ZBmalloc(count * sizeof(uint32_t)));
        if (!children || !linkflags) {
            ZBfree(children);
            ZBfree(linkflags);
            ZBerror(ef_, 1);
            return false;
        }
        std::memcpy(children, kids.data(), count * sizeof(FeatureTreeP));
        std::memcpy(linkflags, flags.data(), count * sizeof(uint32_t));
        ZBfree(n->children);
        ZBfree(n->linkflags);
        n->children = children;
        n->linkflags = linkflags;
        n->nchildren = static_cast<unsigned>(count);
        // The emptied shells go; links that pointed to one are removed.
        for (FeatureTreeP d : shells) {
            dissolved_.erase(d);
            d->nchildren = 0;
            d->father = n;
            ZBrecursiveTreeFree(d, 0, ef_);
        }
    }
    bool unnamed = false;
    for (unsigned i = 0; i < n->nchildren && !unnamed; i++)
        unnamed = !secondary(n, i) && n->children[i] && !n->children[i]->name;
    if (!unnamed && !any && !thinned_.count(n)) return true;
    // Children named by number are numbered again in order (the names the
    // builders and the text reader give), so that the tree's text reads
    // back to the same tree; other names stay.
    unsigned k = 0;
    for (unsigned i = 0; i < n->nchildren; i++) {
        FeatureTreeP c = n->children[i];
        if (!c || secondary(n, i)) continue;
        if (c->name && !is_number(c->name)) continue;
        char digits[24];
        std::snprintf(digits, sizeof digits, "%u", k++);
        if (c->name && !std::strcmp(c->name, digits)) continue;
        clear_name(c);
        c->name = ZBdupString(digits, c->context);
        if (!c->name) {
            ZBerror(ef_, 1);
            return false;
        }
    }
    return true;
}

bool Optimiser::materialise(FeatureTreeP top) {
    bool ok = true;
    std::vector<FeatureTreeP> stack{top};
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (!gather(n)) ok = false;
        for (unsigned i = n->nchildren; i-- > 0;)
            if (!secondary(n, i) && n->children[i]) stack.push_back(n->children[i]);
    }
    return ok;
}

int Optimiser::run(FeatureTreeP node) {
    if (tree_ && !tree_->qt.tr) tree_->qt.tr = node;
    unsigned toppos = 0;
    if (FeatureTreeP p = node->father)
        while (toppos < p->nchildren && p->children[toppos] != node) toppos++;
    // Post-order over primary children.  A frame holds a node and the
    // position of its child being optimised; whatever stands in a child's
    // place afterwards is optimised already.
    struct Item {
        FeatureTreeP n;
        unsigned next;
    };
    std::vector<Item> stack{{node, 0}};
    FeatureTreeP last = node;
    while (!stack.empty() && !failed_) {
        Item &it = stack.back();
        FeatureTreeP n = it.n;
        if (it.next < n->nchildren) {
            const unsigned i = it.next;
            FeatureTreeP c = n->children[i];
            if (!c || secondary(n, i)) {
                it.next++;
                continue;
            }
            stack.push_back({c, 0});
            continue;
        }
        stack.pop_back();
        const unsigned pos = stack.empty() ? toppos : stack.back().next;
        FeatureTreeP now = simplify(n, pos);
        if (stack.empty()) last = now;
        else stack.back().next++;
    }
    if (failed_) return 0;
    int ok = last && materialise(last) ? 1 : 0;
    FeatureTreeP top = tree_ && tree_->qt.tr ? static_cast<FeatureTreeP>(tree_->qt.tr) : last;
    if (top && (!top->father || top->father->type == FTREE_QUERYROOT))
        ZBrecursiveTreeRestoration(top, 1);
    else if (last && (!last->father || last->father->type == FTREE_QUERYROOT))
        ZBrecursiveTreeRestoration(ZBgetTreeRoot(last), 1);
    return ok;
}

// ---- evaluation -------------------------------------------------------------------

// An atom (a bond, with Bonds) of an ensemble, or of the compact record
// matched on this thread.
template <bool Bonds>
bool on_member_list(const zkit_chemobj *o) {
    zkit_ens *e = ens_of(o);
    if (!e) {
        const zkss::RecordLists *rl = o ? zkss::record_lists() : nullptr;
        return rl && o->control == (Bonds ? rl->bonds : rl->atoms);
    }
    return o->control == (Bonds ? &e->b : &e->a);
}
bool is_atom(const zkit_chemobj *o) { return on_member_list<false>(o); }
bool is_bond(const zkit_chemobj *o) { return on_member_list<true>(o); }

// Combination over several objects: -1 go on, else the node's result.
int combine_step(int combine, int r) {
    if (combine == 2 && r) return 0;
    if (combine == 1 && !r) return 0;
    if (combine == 0 && r) return 1;
    return -1;
}
int combine_end(int combine) { return combine == 0 ? 0 : 1; }

bool relaxed(FeatureTreeP n, unsigned long ignore) {
    const int code = pid(n);
    const char *name = pname(n);
    if (ignore & 0x1) {
        if (code == kA_ISAROMATIC || code == kB_ISAROMATIC ||
            !std::strcmp(name, "A_ARORING_COUNT") || !std::strcmp(name, "B_ARORING_COUNT")) {
            if (traced())
                ZBtrace(ZB_TRACE_SS,
                        "skip aromaticity condition check because of explicitly set ignore flag");
            return true;
        }
    }
    if ((ignore & 0x2) && (code == kA_VALENCE || code == kA_NEIGHBORS || code == kA_HCOUNT ||
                           !std::strcmp(name, "A_HETERO_SUBSTITUENT_COUNT") ||
                           !std::strcmp(name, "A_DEGREE")))
        return true;
    return (ignore & 0x80) && code == kA_FORMAL_CHARGE;
}

// The comparison of O's value with the node's values (steps 3 to 7 of the
// property rule, and step 3).
int compare_values(FeatureTreeP n, zkit_chemobj *o, int stereo, MatchP m) {
    const PropAccess &pac = n->access;
    if (!has(pac, o)) return 0;
    PropValue v = o->pval[pac.slot];
    int type = pac.ps ? static_cast<int>(pac.ps->pvtype) : static_cast<int>(n->pvtype);
    if (n->subfield >= 0) {
        const Compound &c = v.c;
        if (!c.fdata || !c.fields || n->subfield >= c.fdata->nfields) return 0;
        v = c.fields[n->subfield];
        type = n->pvtype;
    }
    const int code = pid(n);
    if (code == kA_LABEL_STEREO || code == kB_LABEL_STEREO) {
        if (!stereo) return 1;
        v.l = v.l * stereo;
    }
    const unsigned long ignore = m ? m->ignoreflags : 0;
    if (relaxed(n, ignore)) return 1;
    ComparisonMode op = n->op;
    if (code == kA_HCOUNT && op == OP_EQ && m && (m->cmpflags & 0x20000000ull)) op = OP_GE;
    ErrorFuncP ef = m ? m->errfunc : nullptr;
    if (op == OP_RANGE && n->nvalues >= 2) {
        // A range: low <= v <= high.
        const int lo = ZBcomparePropValues(&v, &n->values[0], type,
                                           static_cast<uint32_t>(n->cmpflags), 0, 0, 0, ef);
        const int hi = ZBcomparePropValues(&v, &n->values[1], type,
                                           static_cast<uint32_t>(n->cmpflags), 0, 0, 0, ef);
        return lo >= 0 && hi <= 0;
    }
    for (unsigned i = 0; i < n->nvalues; i++) {
        const int c = ZBcomparePropValues(&v, &n->values[i], type,
                                          static_cast<uint32_t>(n->cmpflags), 0, 0, 0, ef);
        switch (op) {
            case OP_LT: return c < 0;
            case OP_LE: return c <= 0;
            case OP_EQ: return c == 0;
            case OP_GE: return c >= 0;
            case OP_GT: return c > 0;
            case OP_NE: return c != 0;
            case OP_IN:
                if (c == 0) return 1;
                break;
            case OP_NOTIN:
                if (c == 0) return 0;
                break;
            case OP_UNDEFINED: return 0;
            default: break;
        }
    }
    return op == OP_IN ? 0 : 1;
}

enum FrameKind { kLogic, kExpand, kAssoc };

struct Frame {
    FeatureTreeP n;
    zkit_chemobj *o;
    unsigned long f;
    int level;
    FrameKind kind;
    uint32_t i;      // next child, bond or object
    int trues;       // true results so far (xor)
    bool remember;   // the node is a link target: its result goes to the memo
};

// A stack of frames: a fixed buffer, the heap beyond it.
class Frames {
public:
    Frames() = default;
    Frames(const Frames &) = delete;
    Frames &operator=(const Frames &) = delete;
    bool empty() const { return size_ == 0; }
    Frame &top() { return at(size_ - 1); }
    void push(const Frame &f) {
        if (size_ < kLocal) local_[size_] = f;
        else more_.push_back(f);
        size_++;
    }
    void pop() {
        size_--;
        if (size_ >= kLocal) more_.pop_back();
    }

private:
    static constexpr size_t kLocal = 48;
    Frame &at(size_t i) { return i < kLocal ? local_[i] : more_[i - kLocal]; }
    Frame local_[kLocal];
    std::vector<Frame> more_;
    size_t size_ = 0;
};

// The results of nodes that secondary links point to, by node, object and
// flags, for one evaluation: a node reached over several links is
// evaluated once on an object, so that links that share a subtree, however
// often and however deep, cost once per node and object.  An open-address
// table that a tree without link targets never allocates.
class Memo {
public:
    // The result remembered for the key, or -1.
    int recall(FeatureTreeP n, const zkit_chemobj *o, unsigned long f) const {
        if (slots_.empty()) return -1;
        for (size_t k = hash(n, o, f) & (slots_.size() - 1);; k = (k + 1) & (slots_.size() - 1)) {
            const Slot &s = slots_[k];
            if (!s.n) return -1;
            if (s.n == n && s.o == o && s.f == f) return s.r;
        }
    }
    void remember(FeatureTreeP n, const zkit_chemobj *o, unsigned long f, int r) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        put(Slot{n, o, f, r});
        used_++;
    }

private:
    struct Slot {
        FeatureTreeP n;
        const zkit_chemobj *o;
        unsigned long f;
        int r;
    };
    static size_t hash(FeatureTreeP n, const zkit_chemobj *o, unsigned long f) {
        uint64_t h = reinterpret_cast<uintptr_t>(n) * 0x9e3779b97f4a7c15ull;
        h ^= reinterpret_cast<uintptr_t>(o) + 0x7f4a7c159e3779b9ull + (h << 6) + (h >> 2);
        h ^= f + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ (h >> 29));
    }
    void put(const Slot &s) {
        size_t k = hash(s.n, s.o, s.f) & (slots_.size() - 1);
        while (slots_[k].n) k = (k + 1) & (slots_.size() - 1);
        slots_[k] = s;
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size(), Slot{nullptr, nullptr, 0, 0});
        old.swap(slots_);
        for (const Slot &s : old)
            if (s.n) put(s);
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

class Evaluator {
public:
    // The counterpart (the object whose tree this is) is not read.
    Evaluator(int stereo, MatchP m) : stereo_(stereo), m_(m) {}

    int run(FeatureTreeP n, zkit_chemobj *o, unsigned long f, int level) {
        int r = begin(n, o, f, level);
        for (;;) {
            if (r >= 0) {
                if (stack_.empty()) return r;
                const int d = consume(stack_.top(), r);
                if (d >= 0) {
                    r = finish(d);
                    continue;
                }
            }
            r = next(stack_.top());
            if (r >= 0) r = finish(r);
            // r < 0: a child was started (a frame pushed), or, when next()
            // gave a leaf result in leaf_, take that as the child's result.
            else if (have_leaf_) {
                have_leaf_ = false;
                r = leaf_;
                const int d = consume(stack_.top(), r);
                if (d >= 0) {
                    r = finish(d);
                } else {
                    r = -1;
                }
            }
        }
    }

private:
    // Pops the top frame, whose result r is; a link target's result is
    // remembered (under the flags it was started with).
    int finish(int r) {
        const Frame &t = stack_.top();
        if (t.remember)
            memo_.remember(t.n, t.o, t.kind == kExpand ? t.f | FTREE_FLAG_NEIGHBORS : t.f, r);
        stack_.pop();
        return r;
    }

    // Starts the evaluation of n on o: the result, or -1 with a frame
    // pushed.  A node that links point to gives the result it gave on the
    // object before, if it did.
    int begin(FeatureTreeP n, zkit_chemobj *o, unsigned long f, int level) {
        if (!n->nsecondary) return start(n, o, f, level);
        const int known = memo_.recall(n, o, f);
        if (known >= 0) return known;
        const int r = start(n, o, f, level);
        if (r >= 0) memo_.remember(n, o, f, r);
        else stack_.top().remember = true;
        return r;
    }

    int start(FeatureTreeP n, zkit_chemobj *o, unsigned long f, int level) {
        if (f & FTREE_FLAG_NEIGHBORS) {
            if (!o || !is_atom(o)) return 0;
            zkit_ens *e = ens_of(o);
            if (!e) {
                if (!zkss::bind_record_types(n, m_)) return 0;
            } else if (n->btypeaccess.ctl != &e->b) {
                ZBinitPac(&n->btypeaccess, m_ ? m_->errfunc : nullptr);
                if (!ZBneed(ZBPROP(kB_TYPE), major(e), 0, m_ ? m_->errfunc : nullptr,
                            &n->btypeaccess))
                    return 0;
            }
            if (traced())
                ZBtrace(ZB_TRACE_SS, "perform neighbor expansion in query tree in level %d",
                        level);
            stack_.push({n, o, f & ~FTREE_FLAG_NEIGHBORS, level, kExpand, 0, 0, false});
            return -1;
        }
        switch (n->type) {
            case FTREE_AND: trace("and", level); break;
            case FTREE_OR: trace("or", level); break;
            case FTREE_XOR: trace("xor", level); break;
            case FTREE_NOT:
                trace("not", level);
                if (!n->nchildren || !n->children[0]) return 0;
                break;
            case FTREE_STRUCTURE:
                trace("structure", level);
                return ZBmatchQueryTreeStructure(n, reinterpret_cast<zkit_atom *>(o), m_);
            case FTREE_PROPDATA: return property(n, o, f, level);
            default:
                if (traced())
                    ZBtrace(ZB_TRACE_SS, "evaluate <unknown> node in query tree in level %d",
                            level);
                if (n->type == FTREE_FALSE) return 0;
                break;
        }
        stack_.push({n, o, f, level, kLogic, 0, 0, false});
        return -1;
    }

    void trace(const char *what, int level) {
        if (traced())
            ZBtrace(ZB_TRACE_SS, "evaluate <%s> node in query tree in level %d", what, level);
    }

    int property(FeatureTreeP n, zkit_chemobj *o, unsigned long f, int level) {
        if (traced())
            ZBtrace(ZB_TRACE_SS, "evaluate <property %s> node in query tree in level %d",
                    pname(n), level);
        if (!n->nvalues) return 1;
        zkit_ens *e = ens_of(o);
        if (!e) {
            // A compact record: the node reads the record's cells.
            const zkss::RecordLists *rl = zkss::record_lists();
            if (!rl || !zkss::bind_record_property(n, m_)) return 0;
            if (n->access.ctl != o->control) {
                if (n->access.ctl != rl->atoms && n->access.ctl != rl->bonds) return 0;
                if (!is_atom(o) && !is_bond(o)) return 0;
                stack_.push({n, o, f, level, kAssoc, 0, 0, false});
                return -1;
            }
            return compare_values(n, o, stereo_, m_);
        }
        if (!n->access.ctl || n->access.ctl->father != major(e)) {
            // Another ensemble: the node is prepared for it; a failed
            // preparation makes the node false.
            if (!ZBrecursiveQueryDataSetup(e, n, n->cmpflags, m_ ? m_->errfunc : nullptr))
                return 0;
        }
        if (n->access.ctl != o->control) {
            if (n->access.ctl != &e->a && n->access.ctl != &e->b) return 0;
            if (!is_atom(o) && !is_bond(o)) return 0;
            stack_.push({n, o, f, level, kAssoc, 0, 0, false});
            return -1;
        }
        return compare_values(n, o, stereo_, m_);
    }

    // Feeds a child's result to the frame: the frame's result, or -1.
    int consume(Frame &t, int r) {
        if (t.kind != kLogic) return combine_step(t.n->combine, r);
        switch (t.n->type) {
            case FTREE_AND: return r ? -1 : 0;
            case FTREE_OR: return r ? 1 : -1;
            case FTREE_XOR: t.trues += r != 0; return -1;
            case FTREE_NOT: return !r;
            default: return r ? -1 : 0;
        }
    }

    // Starts the frame's next child: -1 when one was started (a frame
    // pushed, or a leaf result left in leaf_), else the frame's result.
    int next(Frame &t) {
        FeatureTreeP n = t.n;
        if (t.kind == kExpand) {
            auto *a = reinterpret_cast<zkit_atom *>(t.o);
            while (t.i < a->nabonds) {
                zkit_bond *b = a->bonds[t.i++];
                if (!b || !(iv(n->btypeaccess, b) & 0x2)) continue;
                zkit_atom *nb = other(b, a);
                if (!nb) continue;
                return child(n, obj(nb), t.f, t.level + 1);
            }
            return combine_end(n->combine);
        }
        if (t.kind == kAssoc) {
            if (is_atom(t.o)) {
                auto *a = reinterpret_cast<zkit_atom *>(t.o);
                if (t.i < a->nabonds && t.i < 1024)
                    return child(n, obj(a->bonds[t.i++]), t.f, t.level + 1);
            } else {
                auto *b = reinterpret_cast<zkit_bond *>(t.o);
                if (t.i < b->nbatoms && t.i < 1024)
                    return child(n, obj(b->atoms[t.i++]), t.f, t.level + 1);
            }
            return combine_end(n->combine);
        }
        const bool all = n->type != FTREE_AND && n->type != FTREE_OR && n->type != FTREE_XOR &&
                         n->type != FTREE_NOT;
        while (t.i < n->nchildren) {
            const unsigned i = t.i++;
            FeatureTreeP c = n->children[i];
            if (!c) continue;
            if (secondary(n, i) && !all && n->type != FTREE_NOT) continue;
            if (n->type == FTREE_NOT && i > 0) break;
            return child(c, t.o, c->flags, t.level + 1);
        }
        switch (n->type) {
            case FTREE_AND: return 1;
            case FTREE_OR: return 0;
            case FTREE_XOR: return t.trues & 1;
            case FTREE_NOT: return 0;
            default: return 1;
        }
    }

    int child(FeatureTreeP n, zkit_chemobj *o, unsigned long f, int level) {
        if (!o) {
            leaf_ = 0;
            have_leaf_ = true;
            return -1;
        }
        const int r = begin(n, o, f, level);
        if (r >= 0) {
            leaf_ = r;
            have_leaf_ = true;
        }
        return -1;
    }

    int stereo_;
    MatchP m_;
    Frames stack_;
    Memo memo_;
    int leaf_ = 0;
    bool have_leaf_ = false;
};

// Prepares the trees held by the objects of list for ens.
int prepare_list(zkit_control *list, zkit_ens *ens, PropArg prop, int64_t field,
                 uint64_t cmpflags, ErrorFuncP ef) {
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneedValid(prop, list->father, nullptr, &pac) || pac.slot < 0) return 1;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        const Compound *c = zkss::compound(pac, o);
        const PropValue *v = zkss::field(c, field);
        if (!v || !v->qt.tr || v->qt.type != FTREE_QUERYROOT) continue;
        if (!ZBrecursiveQueryDataSetup(ens, static_cast<FeatureTreeP>(v->qt.tr), cmpflags, ef))
            return 0;
    }
    return 1;
}

int64_t query_field(PropArg prop) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 0x2);
    if (!ps) return -1;
    return ZBgetNamedCompoundFieldIndex(ps, "query");
}

}  // namespace

namespace zktree {

bool evaluation_loops(FeatureTreeP top) {
    if (!top) return false;
    // Depth first over the links the evaluation follows: the nodes on the
    // way are "open"; a link to an open node closes a loop.  A node left
    // is "done" and never entered again, so shared targets cost once.
    enum : char { kOpen = 1, kDone = 2 };
    std::unordered_map<FeatureTreeP, char> state;
    struct Step {
        FeatureTreeP n;
        unsigned i;  // next child to look at
    };
    std::vector<Step> way{{top, 0}};
    state[top] = kOpen;
    while (!way.empty()) {
        Step &s = way.back();
        FeatureTreeP n = s.n;
        unsigned end = 0;
        switch (n->type) {
            case FTREE_PROPDATA:
            case FTREE_STRUCTURE:
            case FTREE_FALSE: break;
            case FTREE_NOT: end = n->nchildren ? 1 : 0; break;
            default: end = n->nchildren; break;
        }
        const bool logic = n->type == FTREE_AND || n->type == FTREE_OR || n->type == FTREE_XOR;
        FeatureTreeP next = nullptr;
        while (s.i < end && !next) {
            const unsigned i = s.i++;
            FeatureTreeP c = n->children[i];
            if (!c || (logic && secondary(n, i))) continue;
            char &st = state[c];
            if (st == kOpen) return true;
            if (st == kDone) continue;
            st = kOpen;
            next = c;
        }
        if (next) {
            way.push_back({next, 0});
        } else {
            state[n] = kDone;
            way.pop_back();
        }
    }
    return false;
}

}  // namespace zktree

extern "C" {

int ZBoptimizeQueryTree(FeatureTreeP node, PropValueP tree, ErrorFuncP ef) {
    if (!node) return 1;
    Optimiser opt(tree, ef);
    return opt.run(node);
}

int ZBrecursiveQueryDataSetup(zkit_ens *ens, FeatureTreeP node, uint64_t cmpflags, ErrorFuncP ef) try {
    if (!ens || !node) return 1;
    std::vector<FeatureTreeP> order;
    std::vector<FeatureTreeP> stack{node};
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        order.push_back(n);
        for (unsigned i = n->nchildren; i-- > 0;)
            if (!secondary(n, i) && n->children[i]) stack.push_back(n->children[i]);
    }
    // Children before their parents.
    for (size_t k = order.size(); k-- > 0;) {
        FeatureTreeP n = order[k];
        if (n->type == FTREE_PROPDATA && n->ps) {
            ZBinitPacs(ef, &n->access, &n->btypeaccess, &n->atypeaccess,
                       static_cast<PropAccessP>(nullptr));
            int ok;
            if ((cmpflags & 0x80000) && pid(n) == kA_ISAROMATIC)
                ok = ZBneed(ZBPROP(kA_PICENTER), major(ens), 0x1002, ef, &n->access);
            else
                ok = ZBneedPS(n->ps, major(ens), nullptr, 0x1002, ef, &n->access);
            if (ok && (n->flags & (FTREE_FLAG_NEIGHBORS | FTREE_FLAG_TYPES)))
                ok = ZBneedMulti(major(ens), ef, ZBPROP(kB_TYPE), 0, &n->btypeaccess,
                                 ZBPROP(kA_TYPE), 0, &n->atypeaccess, PropArg(0));
            if (!ok) return 0;
        } else if (n->flags & (FTREE_FLAG_NEIGHBORS | FTREE_FLAG_TYPES)) {
            ZBinitPacs(ef, &n->btypeaccess, &n->atypeaccess, static_cast<PropAccessP>(nullptr));
            if (!ZBneedMulti(major(ens), ef, ZBPROP(kB_TYPE), 0, &n->btypeaccess,
                             ZBPROP(kA_TYPE), 0, &n->atypeaccess, PropArg(0)))
                return 0;
        }
        if (n->type == FTREE_STRUCTURE && n->ens &&
            !ZBprepareTreeQueryData(ens, n->ens, cmpflags, ef))
            return 0;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBrecursiveQueryDataSetup", ef);
    return 0;
}

int ZBprepareTreeQueryData(zkit_ens *a, zkit_ens *b, uint64_t cmpflags, ErrorFuncP ef) {
    if (!a || !b) return 1;
    if (cmpflags & 0x4000000) {
        const int64_t fi = query_field(ZBPROP(kA_QUERY));
        if (!prepare_list(&b->a, a, ZBPROP(kA_QUERY), fi, cmpflags, ef)) return 0;
        if (!prepare_list(&a->a, b, ZBPROP(kA_QUERY), fi, cmpflags, ef)) return 0;
    }
    if (cmpflags & 0x8000000) {
        const int64_t fi = query_field(ZBPROP(kB_QUERY));
        if (!prepare_list(&b->b, a, ZBPROP(kB_QUERY), fi, cmpflags, ef)) return 0;
        if (!prepare_list(&a->b, b, ZBPROP(kB_QUERY), fi, cmpflags, ef)) return 0;
    }
    return 1;
}

int ZBmatchQueryTree(FeatureTreeP node, zkit_chemobj *counterpart, zkit_chemobj *object,
                     unsigned long flags, int stereo, int level, MatchP record) try {
    if (!node || !object) return 0;
    (void)counterpart;
    Evaluator ev(stereo, record);
    return ev.run(node, object, flags, level);
} catch (...) {
    // (an answer that could not be worked out ends the search it serves,
    // which reports the failure, rather than passing for a "no")
    zkit::report_exception("ZBmatchQueryTree", record ? record->errfunc : nullptr);
    if (record) record->abort = 1;
    return 0;
}

int ZBmatchQueryTreeStructure(FeatureTreeP node, zkit_atom *atom, MatchP m) {
    if (!node || !atom || !m || !node->ens || !node->ens->a.first || !is_atom(obj(atom)))
        return 0;
    if (!ens_of(obj(atom))) return zkss::record_structure_node(node, atom, m);
    zkit_ens *st = m->st.cd.ep;
    if (!st) st = ens_of(atom);
    if (!st || ens_of(atom) != st) return 0;
    uint64_t f = m->cmpflags | node->cmpflags;
    int bit = -1;
    unsigned long amask = m->st.cd.exclslots_atoms;
    if (f & 0x10000000) {
        bit = ZBreserveBitSlot(&st->a, nullptr);
        if (bit < 0) return 0;
        const uint32_t mask = 1u << bit;
        const long nq = m->ss.natoms;
        for (long i = 0; m->ss.amatch && i < nq; i++) {
            const SSAtomMatchData &d = m->ss.amatch[i];
            if (d.amatched && d.apst && d.apst != atom) obj(d.apst)->bits |= mask;
        }
        amask |= mask;
    }
    AnchorAtomPair pair{atom, reinterpret_cast<zkit_atom *>(node->ens->a.first),
                        zkss::label(m->st.cd.alabel, atom), 1};
    AnchorTable table{1, 1, 0, 0, &pair};
    if (traced())
        ZBtrace(ZB_TRACE_SS, "match query tree structure %p and substructure %p\n",
                static_cast<void *>(st), static_cast<void *>(node->ens));
    f &= ~0x8000ull;
    // The inner record is prepared for the flags of this evaluation; it is
    // kept while they stay the same and prepared again when they change.
    MatchP inner = node->match;
    if (inner && (inner->cmpflags != f || inner->exclflags != m->exclflags ||
                  inner->overlap != m->overlap || inner->hitflags != m->hitflags ||
                  inner->ignoreflags != (m->ignoreflags | 0x140))) {
        ZBfreeMatchInfo(inner, 1);
        node->match = inner = nullptr;
    }
    if (!inner) {
        inner = ZBinitSSMatchInfo(nullptr, obj(node->ens), nullptr, f, m->hitflags, m->exclflags,
                                  m->ignoreflags | 0x140, 0, 0, MATCH_FIRST, m->overlap, 1, 0, 1,
                                  0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  m->errfunc);
        if (!inner) {
            if (bit >= 0) ZBreleaseBitSlot(&st->a, bit);
            return 0;
        }
        node->match = inner;
    }
    ZBresetSSMatchInfo(inner);
    ZBprepareAnchorTable(&table);
    inner->atable = &table;
    const int n = ZBmatchPreparedSS(obj(st), inner, amask, m->st.cd.exclslots_bonds, nullptr);
    inner->atable = nullptr;
    if (bit >= 0) ZBreleaseBitSlot(&st->a, bit);
    // A failed inner run (step limit, interrupt, memory) has no answer: it
    // ends the outer run, which reports the failure, rather than passing
    // for a "not there".
    if (n < 0) m->abort = 1;
    return n > 0 ? 1 : 0;
}

int ZBcontainsQueryTreeStructure(FeatureTreeP node) try {
    if (!node) return 0;
    std::vector<FeatureTreeP> stack{node};
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (n->type == FTREE_STRUCTURE) return 1;
        for (unsigned i = 0; i < n->nchildren; i++)
            if (!secondary(n, i) && n->children[i]) stack.push_back(n->children[i]);
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBcontainsQueryTreeStructure", nullptr);
    return 0;
}

void ZBadjustTreeAtomStereo(FeatureTreeP node, int factor) try {
    if (!node) return;
    std::vector<FeatureTreeP> stack{node};
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (n->type == FTREE_PROPDATA && pid(n) == kA_LABEL_STEREO)
            for (unsigned i = 0; i < n->nvalues; i++) n->values[i].l *= factor;
        for (unsigned i = 0; i < n->nchildren; i++)
            if (!secondary(n, i) && n->children[i]) stack.push_back(n->children[i]);
    }
} catch (...) {
    zkit::report_exception("ZBadjustTreeAtomStereo", nullptr);
}

}  // extern "C"
