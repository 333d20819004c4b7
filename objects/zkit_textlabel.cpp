// Text labels of atoms and their display marks: hetero atoms shown with
// their hydrogens as one label ("OH", "NH2", or "HO", "H2N" when the bond
// comes from the right), well-known groups contracted into the label of
// their dictionary row ("COOH", "Ph"), atoms hidden behind templates, the
// tags of superatom groups and the wedge marks of bonds.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_expand_int.h"
#include "objects/zkit_objects_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

using namespace zkcodes;

// A_FLAGS bits.
constexpr uint64_t kSymbol = uint64_t{1} << 37;
// Set here on hydrogens folded into a label, on the contracted atoms of a group, on template
// matches and on the later members of a tagged group. The label pass skips atoms that already
// carry it.
constexpr uint64_t kHidden = uint64_t{1} << 39;
// Set on a matched template atom that still has a neighbour outside the match, so it marks the
// border between the hidden part and the rest.
constexpr uint64_t kFirstHidden = uint64_t{1} << 40;
// Written through the caller's flag cell, for the first member of a tagged superatom group.
constexpr uint64_t kGroupFirst = uint64_t{1} << 41;
// B_FLAGS bits.
constexpr uint64_t kHighWedgeTip = 0x20, kLowWedgeTip = 0x40, kWedgeLocation = 0x80000;
// ALIGN values.
constexpr int kAlignLeft = -1, kAlignRight = 1;
// Longest text written reversed.
constexpr size_t kMaxReversed = 32;
// Match options added by contraction (low and high word) and by the order
// check.
constexpr uint32_t kContractLow = 0x58, kContractHigh = 0x18000010;
constexpr uint32_t kCheckLow = 0x18, kCheckHigh = 0x400000;
constexpr int kEnsClass = 0, kAtomClass = 2, kMolClass = 1, kBondClass = 3;

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }
zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// Null when the access record has no slot, the object is null or has no values, or its value array
// is too short for the slot. The helpers below build on this: a missing cell reads as 0 and a
// write to it does nothing.
PropValue *cell(const PropAccess &p, void *o) {
    zkit_chemobj *c = obj(o);
    return p.slot >= 0 && c && c->pval && p.slot < c->pvslot_alloc ? &c->pval[p.slot] : nullptr;
}
long ival(const PropAccess &p, void *o) {
    const PropValue *c = cell(p, o);
    return c ? c->l : 0;
}
uint64_t flags(const PropAccess &p, void *o) {
    const PropValue *c = cell(p, o);
    return c ? c->u : 0;
}
void set_flag(const PropAccess &p, void *o, uint64_t bit, bool on) {
    if (PropValue *c = cell(p, o)) c->u = on ? (c->u | bit) : (c->u & ~bit);
}
// Expects a to be an atom of b, since for a foreign atom it would return atoms[0]. Bonds with any
// other number of atoms than two give null, which the callers skip.
zkit_atom *other_atom(zkit_bond *b, const zkit_atom *a) {
    if (!b || b->nbatoms != 2) return nullptr;
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
}

// The access records the label computation reads.
struct LabelPacs {
    PropAccess label, type, element, aflags, symbol, ringcount, btype, xy;
};

bool normal_bond(const LabelPacs &p, zkit_bond *b) { return (ival(p.btype, b) & kBondNormal) != 0; }

// Where the heavy neighbours of an atom lie, as the label needs it.
struct Sides {
    // Collected by one add() per neighbour; dx and dy keep the values of the latest call, so they
    // describe the neighbour for certain only while k is 1, whereas left and right accumulate over
    // the calls.
    int k = 0;              // heavy neighbours
    double dx = 0, dy = 0;  // offset from the last of them
    bool left = false, right = false;  // a horizontal neighbour on that side
    void add(const LabelPacs &p, zkit_atom *a, zkit_atom *n) {
        k++;
        const PropValue *ca = cell(p.xy, a), *cn = cell(p.xy, n);
        // The offset runs from the neighbour to the atom, so a positive dx means that the
        // neighbour lies on the left. Missing coordinates give 0, which sets neither side.
        dx = ca && cn ? ca->fp.fp_x - cn->fp.fp_x : 0.0;
        dy = ca && cn ? ca->fp.fp_y - cn->fp.fp_y : 0.0;
        // Horizontal means more than five times as wide as high: a neighbour at (1.0, 0.1) from
        // the atom has dx -1.0 and dy -0.1, and 1.0 > 0.5 sets right. At (1.0, 0.3) the test 1.0 >
        // 1.5 fails and no side is set.
        if (std::fabs(dx) > 5 * std::fabs(dy)) (dx >= 0 ? left : right) = true;
    }
    // Looser than the horizontal test of add(): a single neighbour at (1, 2) counts, as 1 > 0.8,
    // while one at (1, 3) is too steep, as 1 > 1.2 fails.
    bool from_right() const { return k == 1 && dx < 0 && std::fabs(dx) > 0.4 * std::fabs(dy); }
};

// Writes LABEL (and ALIGN unless keepalign) of an atom's label value.
void write_label(const LabelPacs &p, zkit_chemobj *o, const std::string &text, int align,
                 bool keepalign, ContextP ctx) {
    PropValue *c = cell(p.label, o);
    if (!c) return;
    // Must come before the field writes below, so that they go into a value with a single
    // reference and not into data that other holders use too.
    if (c->c.fdata) ZBmakeCompoundValueSingleRefcounted(c, ctx, nullptr);
    PropValue v = pv_null;
    ZBtmpString(&v.S, text.c_str());
    ZBreplaceCompoundField(const_cast<PropAccess *>(&p.label), o, 0, &v, 0);
    // Field 1 then stays as it was, which is the default alignment after a reset.
    if (keepalign) return;
    PropValue a = pv_null;
    a.l = align;
    ZBreplaceCompoundField(const_cast<PropAccess *>(&p.label), o, 1, &a, 0);
}

// The label reset to the default value.
void reset_label(const LabelPacs &p, zkit_chemobj *o, ContextP ctx) {
    PropValue *c = cell(p.label, o);
    if (!c) return;
    // The old value is freed before the default overwrites the cell; in the other order its
    // contents would be lost without being freed.
    ZBfreePropValue(c, p.label.ps->pvtype, ctx, nullptr);
    ZBsetPropValueToDefault(c, p.label.ps, ctx, nullptr);
}

// Hydrogens written with the symbol of a hetero atom.
void hydrogen_label(const LabelPacs &p, zkit_atom *a, ContextP ctx) {
    // Counts the explicit hydrogens of the atom, hides them and puts them into its text, before or
    // after the symbol depending on where the heavy neighbours lie. With one carbon on the left an
    // oxygen becomes "OH" aligned left, with one on the right "HO" aligned right.
    int h = 0;
    Sides s;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        zkit_atom *n = other_atom(b, a);
        // Neighbours over other bond types, and neighbours that are not normal atoms, count
        // neither as hydrogens nor as sides.
        if (!n || !normal_bond(p, b) || ival(p.type, n) != kAtomNormal) continue;
        if (ival(p.element, n) == 1) {
            h++;
            set_flag(p.aflags, n, kHidden, true);
        } else {
            s.add(p, a, n);
        }
    }
    // Without explicit hydrogens the atom keeps the default label it was given at the start.
    if (!h) return;
    const PropValue *sym = cell(p.symbol, a);
    // One byte more than is copied, so that a symbol filling all eight bytes still ends in a zero.
    char symbol[9] = {0};
    if (sym) std::memcpy(symbol, sym->ss.s, 8);
    char count[16] = "";
    if (h > 1) std::snprintf(count, sizeof count, "%d", h);
    // With several neighbours the hydrogens go first when a horizontal one lies on the right and
    // none on the left, which keeps the text clear of that bond.
    const bool hfirst = s.from_right() || (s.k >= 2 && s.right && !s.left);
    const bool inring = ival(p.ringcount, a) != 0;
    std::string text;
    int align = 0;
    bool keep = true;
    if (!hfirst) {
        text = std::string(symbol) + "H" + count;
        // An atom without heavy neighbours fails both tests and keeps its alignment: water gives
        // "OH2" with the default ALIGN. So does a ring atom with two or more heavy neighbours.
        if (s.k == 1 || (!inring && (s.left || s.right))) {
            align = kAlignLeft;
            keep = false;
        }
    } else {
        text = std::string("H") + count + symbol;
        if ((s.k == 1 && std::fabs(s.dx) > 0.4 * std::fabs(s.dy)) || (!inring && s.right)) {
            align = kAlignRight;
            keep = false;
        }
    }
    write_label(p, obj(a), text, align, keep, ctx);
}

// The tokens of a label ("COOtBu": C, O, O, tBu) in reverse order.
std::string reversed(const std::string &text) {
    // Digits stay with the symbol before them, so the text still reads as a formula when turned
    // round: "CO2H" splits into C, O2, H and comes out as "HO2C". An empty text gives an empty
    // result.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        auto lower = [&](size_t at) { return at < text.size() && text[at] >= 'a' && text[at] <= 'z'; };
        auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
        while (lower(j)) j++;
        if (j < text.size() && text[j] >= 'A' && text[j] <= 'Z') {
            j++;
            while (lower(j)) j++;
            while (digit(j)) j++;
        } else if (j == i) {
            // Any other character, such as a bracket or a leading digit, is a token of its own;
            // without this step i would not advance and the loop would not end.
            j++;
        }
        tokens.push_back(text.substr(i, j - i));
        i = j;
    }
    std::string out;
    for (size_t k = tokens.size(); k-- > 0;) out += tokens[k];
    return out;
}

// What the contraction callback works with.
struct Contraction {
    const LabelPacs *pacs;
    const char *textlabel;
    const std::vector<bool> *anchors;  // per pattern atom
    ContextP ctx;
};

}  // namespace

// The per-match callback of contraction: the second matched atom carries
// the row's label, the other matched atoms and their hydrogens are hidden,
// the anchors stay as they are.
static int ZBmarkContractedFragment(void *context, zkexpand::FragmentMatch *match, int status) {
    // A call with a nonzero status marks nothing. The return value is 1 on every path, unlike that
    // of count_match.
    if (status != 0) return 1;
    const Contraction &c = *static_cast<const Contraction *>(context);
    const LabelPacs &p = *c.pacs;
    // Pattern atom 0 is the anchor and pattern atom 1 carries the label, so a shorter pattern has
    // no carrier.
    if (match->npattern < 2) return 1;
    zkit_atom *carrier = match->structure[1];
    // patternindex is addressed by the structure atom's idx and gives its pattern atom; negative
    // values stand for atoms outside the match.
    auto matched_to_anchor = [&](zkit_atom *n) {
        const int pi = match->patternindex[n->idx];
        return pi == 0;
    };
    // The label atom.
    set_flag(p.aflags, carrier, kHidden, false);
    set_flag(p.aflags, carrier, kSymbol, true);
    Sides s;
    for (uint32_t i = 0; i < carrier->nabonds; i++) {
        zkit_bond *b = carrier->bonds[i];
        zkit_atom *n = other_atom(b, carrier);
        if (!n || !normal_bond(p, b) || ival(p.type, n) != kAtomNormal) continue;
        // Atoms matched to other pattern atoms than 0 must not influence the side on which the
        // text is written; the anchor and unmatched neighbours do.
        if (match->patternindex[n->idx] >= 0 && !matched_to_anchor(n)) continue;
        if (ival(p.element, n) == 1)
            set_flag(p.aflags, n, kHidden, true);
        else
            s.add(p, carrier, n);
    }
    const std::string text = c.textlabel ? c.textlabel : "";
    if (s.from_right()) {
        const std::string r = reversed(text);
        // The limit applies to the turned text: 32 characters are still written, 33 give "?". Text
        // written forwards below has no such limit.
        write_label(p, obj(carrier), r.size() > kMaxReversed ? std::string("?") : r, kAlignRight,
                    false, c.ctx);
    } else {
        // A lone neighbour, or a horizontal one outside rings, fixes the alignment; otherwise
        // write_label ignores the value passed and leaves ALIGN alone.
        const bool align = s.k == 1 || (ival(p.ringcount, carrier) == 0 && (s.left || s.right));
        write_label(p, obj(carrier), text, kAlignLeft, !align, c.ctx);
    }
    // The further atoms of the group.
    for (int k = 2; k < match->npattern; k++) {
        // Leaves out a closing anchor, which belongs to the rest of the structure and keeps its
        // own label. The vector has one entry per pattern atom, so k is a valid index.
        if ((*c.anchors)[static_cast<size_t>(k)]) continue;
        zkit_atom *a = match->structure[k];
        // The hydrogen pass ran before and may have written "OH" or "NH2" here; the label returns
        // to the default as the atom is hidden.
        reset_label(p, obj(a), c.ctx);
        set_flag(p.aflags, a, kHidden, true);
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *n = other_atom(a->bonds[i], a);
            // The carrier and the anchor stay visible whatever their element is; the carrier's own
            // hydrogens were hidden in the first loop.
            if (!n || n == carrier || matched_to_anchor(n)) continue;
            if (ival(p.type, n) != kAtomNormal || ival(p.element, n) != 1) continue;
            reset_label(p, obj(n), c.ctx);
            set_flag(p.aflags, n, kHidden, true);
        }
    }
    return 1;
}

namespace {

bool ends_with_attachment(const char *smiles) {
    // The length is tested first, so that the comparison cannot start before the beginning of a
    // short string.
    const size_t n = smiles ? std::strlen(smiles) : 0;
    return n >= 3 && std::strcmp(smiles + n - 3, "[*]") == 0;
}

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!std::strchr(" \t\n\r\v\f", *s)) return false;
    return true;
}

// Holds a shared dictionary pattern for one thread's use (its mark bits
// are working storage) with its anchors marked in a reserved bit.
class PatternUse {
  public:
    PatternUse(zkit_ens *pattern, const char *smiles) : pattern_(pattern) {
        // The lock comes first and is held for the object's whole life, because the bit slot and
        // the bits written below live in the shared pattern.
        ZBmajorObjMutexLock(pattern_);
        bit_ = ZBreserveBitSlot(&pattern_->a, nullptr);
        // Sized before the early return, so that anchors() fits the pattern even when no bit was
        // free. The lock is held in that case too, and users ask bit() for success.
        anchors_.assign(pattern_->a.n, false);
        if (bit_ < 0 || !pattern_->a.first) return;
        anchors_[0] = true;
        pattern_->a.first->bits |= 1u << bit_;
        // Relies on the pattern's atoms being in the order of the SMILES text. Four atoms with a
        // closing attachment point give the anchors true, false, false, true.
        if (ends_with_attachment(smiles)) {
            anchors_.back() = true;
            pattern_->a.last->bits |= 1u << bit_;
        }
    }
    ~PatternUse() {
        // Given back while the lock is still held, since the next user reserves its own bit under
        // that lock.
        if (bit_ >= 0) ZBreleaseBitSlot(&pattern_->a, bit_);
        ZBmajorObjMutexUnlock(pattern_);
    }
    PatternUse(const PatternUse &) = delete;
    PatternUse &operator=(const PatternUse &) = delete;
    int bit() const { return bit_; }
    const std::vector<bool> &anchors() const { return anchors_; }

  private:
    zkit_ens *pattern_;
    int bit_ = -1;
    std::vector<bool> anchors_;
};

// Contracts the dictionary's groups up to level into their labels.
void contract(zkit_ens *ens, const LabelPacs &p, long level, ErrorFuncP ef) {
    // One bit of the structure's atoms serves all rows and is released after the loop; without a
    // free bit nothing is contracted.
    const int mark = ZBreserveBitSlot(&ens->a, nullptr);
    if (mark < 0) return;
    for (int row = 0; row < ZB_SUPERATOM_ROWS && supertab[row].name; row++) {
        const zkit_superatom &r = supertab[row];
        // Levels are cumulative: level 2 takes rows of level 1 and 2. Rows of level 0 are not
        // contracted at any setting.
        if (!r.contractable || r.level < 1 || r.level > level || blank(r.smiles)) continue;
        zkit_ens *pattern = zkexpand::row_pattern(row, ef);
        if (!pattern) continue;
        // Lives for one iteration: it unlocks the pattern before the next row is locked, and it
        // must outlive the match because c points to its anchors.
        PatternUse use(pattern, r.smiles);
        if (use.bit() < 0) continue;
        Contraction c{&p, r.textlabel, &use.anchors(), ens->context};
        // The row's 64-bit flags are split into the low and high word the matcher takes, each with
        // the contraction options added.
        zkexpand::match_fragment(ens, pattern, mark, use.bit(), static_cast<uint32_t>(r.flags) | kContractLow,
                  static_cast<uint32_t>(r.flags >> 32) | kContractHigh, ZBmarkContractedFragment,
                  &c, ef);
    }
    ZBreleaseBitSlot(&ens->a, mark);
}

}  // namespace

extern "C" {

// Computes the labels in a fixed order: defaults for all atoms, then the hydrogens of hetero
// atoms, then contraction, which overwrites or resets what the hydrogen step wrote. A_FLAGS
// changes along with the labels. Returns 0 without touching a label when a needed property cannot
// be had.
int ZBgetA_TEXTLABEL(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    ErrorFuncP ef = pac->errfunc;
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    char **params = pac->ps ? ZBgetPropParameterFieldPtr(ZBPROP(pac->ps->pid)) : nullptr;
    // Without parameters the level is 0, and then no group is contracted.
    const long level = ZBgetLongPropCompParameter(params ? *params : nullptr, "level", 0, nullptr);
    LabelPacs p;
    ZBinitPacs(ef, &p.type, &p.element, &p.aflags, &p.symbol, &p.ringcount, &p.btype, &p.xy,
               nullptr);
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_TYPE), 0, &p.type, ZBPROP(kA_ELEMENT), 0, &p.element,
                     ZBPROP(kA_FLAGS), NEED_DEFAULTONFAIL | 2, &p.aflags, ZBPROP(kA_SYMBOL), 0,
                     &p.symbol, ZBPROP(kA_RING_COUNT), 0, &p.ringcount, ZBPROP(kB_TYPE), 0,
                     &p.btype, ZBPROP(kA_XY), 0, &p.xy, ZBPROP(0)))
        return 0;
    p.label = *pac;
    // Every atom starts from the default label.
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        if (PropValue *c = cell(p.label, o)) {
            ZBfreePropValue(c, p.label.ps->pvtype, ens->context, ef);
            ZBsetPropValueToDefault(c, p.label.ps, ens->context, ef);
        }
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const long z = ival(p.element, o);
        // An atom hidden beforehand keeps the default label, and its hydrogens are not marked.
        if (ival(p.type, o) != kAtomNormal || (flags(p.aflags, o) & kHidden)) continue;
        // Nitrogen, oxygen and sulphur; other elements keep the default label here, though
        // contraction may still give them one.
        if (z == 7 || z == 8 || z == 16) hydrogen_label(p, reinterpret_cast<zkit_atom *>(o), ens->context);
    }
    if (level > 0) contract(ens, p, level, ef);
    // Both properties are reported, since the flags were altered as a side effect of computing the
    // labels.
    ZBtaintedProp(ens, ZBPROP(kA_TEXTLABEL), 0, ef);
    ZBtaintedProp(ens, ZBPROP(kA_FLAGS), 0, ef);
    return 1;
}

}  // extern "C"

// ---- the order of the dictionary --------------------------------------------------

namespace {

struct OrderCount {
    int matches = 0;
};

int count_match(void *context, zkexpand::FragmentMatch *, int status) {
    if (status == 0) static_cast<OrderCount *>(context)->matches++;
    return 0;  // one match answers the question
}

}  // namespace

extern "C" {

// Tests each pattern against itself and against every later one. contract() works in table order,
// so an earlier pattern found inside a later one would claim its atoms first. Three rows with
// patterns give six tests, three of them self-matches. Findings go to stderr; the result is the
// number of rows whatever was found, or -1 after an exception.
int ZBcheckFragmentOrder(void) try {
    int rows = 0;
    while (rows < ZB_SUPERATOM_ROWS && supertab[rows].name) rows++;
    // Entries stay null for rows with a blank SMILES or without a pattern, and both loops pass
    // over them.
    std::vector<zkit_ens *> patterns(static_cast<size_t>(rows), nullptr);
    for (int i = 0; i < rows; i++)
        if (!blank(supertab[i].smiles)) patterns[static_cast<size_t>(i)] = zkexpand::row_pattern(i, nullptr);
    for (int i = 0; i < rows; i++) {
        zkit_ens *ss = patterns[static_cast<size_t>(i)];
        if (!ss) continue;
        for (int j = i; j < rows; j++) {
            zkit_ens *st = patterns[static_cast<size_t>(j)];
            if (!st) continue;
            // Row i's pattern is held with its anchors marked; a later
            // row's pattern is read as the structure (rows are locked in
            // ascending order).
            PatternUse use(ss, supertab[i].smiles);
            // With j equal to i the pattern is already locked by use, and locking it again here
            // would be a second lock by the same holder.
            if (j != i) ZBmajorObjMutexLock(st);
            zkit::ScopeExit unlock([&] {
                if (j != i) ZBmajorObjMutexUnlock(st);
            });
            OrderCount c;
            const uint64_t f = supertab[i].flags;
            const int r = zkexpand::match_fragment(st, ss, -1, use.bit(), static_cast<uint32_t>(f) | kCheckLow,
                                    static_cast<uint32_t>(f >> 32) | kCheckHigh, count_match, &c,
                                    nullptr);
            // Releases the later row's pattern before the report is written; the guard itself
            // covers an exception thrown by the match.
            unlock.run();
            // A row must match itself and must not match a later one, so a missing match is
            // reported for j equal to i and a found one otherwise. An error of the matcher takes
            // precedence over both.
            const char *what = r < 0 ? "error" : (j == i && !c.matches) ? "fail self-match"
                                                 : (j != i && c.matches) ? "match" : nullptr;
            if (what)
                std::fprintf(stderr, "Fragment ST `%s' (row %d) and SS `%s' (row %d) %s\n",
                             supertab[j].name, j, supertab[i].name, i, what);
        }
    }
    return rows;
} catch (...) {
    zkit::report_exception("ZBcheckFragmentOrder", nullptr);
    return -1;
}

// ---- tags of superatom groups ---------------------------------------------------------

const char *ZBgetGroupTag(zkit_atom *atom, PropAccessP grouppac, PropAccessP tagpac,
                          PropValueP flagcell, zkit_chemobj_container **group) {
    // Cleared first, so that the caller reads null whenever no group is found, also after the
    // argument checks.
    if (group) *group = nullptr;
    if (!atom || !grouppac || !grouppac->ctl || !tagpac) return nullptr;
    const int sup = grouppac->ps && grouppac->ps->penum
                        ? ZBdecodeNocaseEnum("SUP", grouppac->ps->penum)
                        : 1;
    for (zkit_chemobj *o = grouppac->ctl->first; o; o = o->next) {
        auto *g = reinterpret_cast<zkit_chemobj_container *>(o);
        // Empty groups are skipped here because objs[0] is read below.
        if (!g->nobjs || ival(*grouppac, o) != sup) continue;
        const PropValue *t = cell(*tagpac, o);
        const char *tag = t ? t->S.s : nullptr;
        if (blank(tag)) continue;
        // The first member speaks for the group and gets its tag. The first group in list order
        // with a usable tag that holds the atom decides; later ones are not looked at.
        if (g->objs[0] == obj(atom)) {
            if (flagcell) flagcell->u |= kGroupFirst;
            if (group) *group = g;
            return tag;
        }
        // Membership further down the group matters only to a caller that takes the flag or the
        // group, so the scan is saved otherwise.
        if (!flagcell && !group) continue;
        for (uint32_t i = 1; i < g->nobjs; i++)
            if (g->objs[i] == obj(atom)) {
                if (flagcell) flagcell->u |= kHidden;
                if (group) *group = g;
                // Null although a group was found: a caller tells this case from "no group" by
                // *group or the hidden bit.
                return nullptr;
            }
    }
    return nullptr;
}

// ---- hiding template matches ------------------------------------------------------------

}  // extern "C"

namespace {

struct HideContext {
    PropAccess aflags, type, element;
};

}  // namespace

// The per-match callback of template hiding.
static int ZBhideCallback(void *context, zkexpand::FragmentMatch *match, int status) {
    // Hides each matched atom with its hydrogens. A benzene template on toluene hides the six ring
    // carbons and their hydrogens; the carbon bearing the methyl group also gets kFirstHidden, as
    // that neighbour is outside the match.
    if (status != 0 || !context || !match) return 1;
    const HideContext &h = *static_cast<const HideContext *>(context);
    for (int k = 0; k < match->npattern; k++) {
        zkit_atom *a = match->structure[k];
        set_flag(h.aflags, a, kHidden, true);
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *n = other_atom(a->bonds[i], a);
            if (!n) continue;
            // Plain hydrogens are tested first, so one that the template does not contain is
            // hidden and does not make its atom a border atom.
            if (ival(h.type, n) == kAtomNormal && ival(h.element, n) == 1) {
                set_flag(h.aflags, n, kHidden, true);
            } else if (match->patternindex[n->idx] < 0) {
                set_flag(h.aflags, a, kFirstHidden, true);
            }
        }
    }
    return 1;
}

extern "C" {

int ZBhideTemplate(zkit_ens *ens, zkit_ens *tmpl, uint64_t matchflags, int clear, ErrorFuncP ef) {
    if (!ens) return 0;
    HideContext h;
    ZBinitPacs(ef, &h.aflags, &h.type, &h.element, nullptr);
    if (!ZBneed(ZBPROP(kA_FLAGS), major(ens), 2 | NEED_DEFAULTONFAIL, ef, &h.aflags)) return 0;
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_TYPE), 0, &h.type, ZBPROP(kA_ELEMENT), 0, &h.element,
                     ZBPROP(0)))
        return 0;
    // Fetched again after the other properties were obtained, so that the record used for writing
    // is current.
    ZBneedValid(ZBPROP(kA_FLAGS), major(ens), ef, &h.aflags);
    // Without clear the marks of earlier calls stay, so several templates can be hidden one after
    // the other.
    if (clear)
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            set_flag(h.aflags, o, kHidden, false);
            set_flag(h.aflags, o, kFirstHidden, false);
        }
    // Dropped even when there is no template, because clearing alone may have changed which atoms
    // are hidden.
    ZBpurgeProperty(ens, ZBPROP("E_XYEXTENT"), 0, ef);
    ZBpurgeProperty(ens, ZBPROP("M_XYEXTENT"), 0, ef);
    if (tmpl && tmpl->a.first)
        zkexpand::match_fragment(ens, tmpl, -1, -1, static_cast<uint32_t>(matchflags),
                  static_cast<uint32_t>(matchflags >> 32), ZBhideCallback, &h, ef);
    // Tells that the properties were available, not that the template matched; a null or empty
    // template also ends here.
    return 1;
}

// ---- wedge marks ------------------------------------------------------------------------

int ZBrememberWedgePositions(void *obj_, ErrorFuncP ef) {
    if (!obj_) return 0;
    zkit_chemobj *o = obj(obj_);
    const int cls = zkobj::class_code(o->control);
    // An atom, a molecule or a bond of an ensemble, or an ensemble; any
    // other object is not read as one.
    const bool member = cls == kAtomClass || cls == kMolClass || cls == kBondClass;
    if (!member && cls != kEnsClass) return 0;
    // Members must belong to an ensemble, because the father is cast to one just below.
    if (member && (!o->control->father || zkobj::class_code(o->control->father->control) != kEnsClass))
        return 0;
    zkit_ens *ens = member ? reinterpret_cast<zkit_ens *>(o->control->father) : static_cast<zkit_ens *>(obj_);
    PropAccess bf;
    ZBinitPac(&bf, ef);
    if (!ZBneedValid(ZBPROP(kB_FLAGS), major(ens), ef, &bf) || bf.slot < 0) return 0;
    // Brings the location bit in line with the tip bits: flags 0x80000 become 0, and 0x20 becomes
    // 0x80020.
    auto mark = [&](zkit_bond *b) {
        PropValue *c = cell(bf, b);
        if (!c) return;
        c->u &= ~kWedgeLocation;
        if (c->u & (kHighWedgeTip | kLowWedgeTip)) c->u |= kWedgeLocation;
    };
    if (cls == kBondClass) {
        PropValue *c = cell(bf, o);
        if (c && (c->u & (kHighWedgeTip | kLowWedgeTip))) c->u |= kWedgeLocation;
        return 1;
    }
    if (cls == kAtomClass) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        for (uint32_t i = 0; i < a->nabonds; i++) mark(a->bonds[i]);
        return 1;
    }
    if (cls == kMolClass) {
        PropAccess mnum, key;
        ZBinitPacs(ef, &mnum, &key, nullptr);
        if (!ZBneed(ZBPROP(kA_MOL_NUMBER), major(ens), 0, ef, &mnum) ||
            !ZBneed(ZBPROP(kM_MOL_NUMBER), major(ens), 0, ef, &key))
            return 0;
        // Asked for again because computing the molecule numbers came in between and the marks are
        // written through this record.
        ZBneedValid(ZBPROP(kB_FLAGS), major(ens), ef, &bf);
        const long want = ival(key, o);
        for (zkit_chemobj *x = ens->b.first; x; x = x->next) {
            auto *b = reinterpret_cast<zkit_bond *>(x);
            // A bond counts when it has atoms and each of them carries the molecule's number; one
            // without atoms belongs to no molecule here.
            bool inside = b->nbatoms > 0;
            for (uint32_t i = 0; i < b->nbatoms && inside; i++)
                inside = b->atoms[i] && ival(mnum, b->atoms[i]) == want;
            if (inside) mark(b);
        }
        return 1;
    }
    for (zkit_chemobj *x = ens->b.first; x; x = x->next) mark(reinterpret_cast<zkit_bond *>(x));
    return 1;
}

}  // extern "C"
