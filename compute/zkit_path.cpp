// Path walks over the bond graph: exhaustive enumeration of bond paths from
// a start atom with a callback per path.  The walk keeps its own stack on
// the heap, so path length is bounded only by the control record's limits,
// never by the thread's stack.
#include <cstdint>
#include <cstring>
#include <vector>

#include "compute/zkit_prop_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

// One level of the walk: the atom at this level and where its scan of
// bonds and bond atoms stands.
struct zkprop::PathFrame {
    zkit_atom *atom;
    uint32_t bi;      // bond index in the atom's bond array
    uint32_t ai;      // atom index in that bond's atom array
    int pass;         // 0 forward scan, 1 the rescan with reversed direction
    zkit_atom *cand;  // candidate whose extension is under way
};

namespace {

inline bool marked(const zkit_atom *a, uint32_t mask) { return (a->bits & mask) != 0; }
inline void mark(zkit_atom *a, uint32_t mask) { a->bits |= mask; }
inline void unmark(zkit_atom *a, uint32_t mask) { a->bits &= ~mask; }

bool is_ensemble_object(void *object) {
    auto *o = static_cast<zkit_chemobj *>(object);
    if (!o || !o->control || !o->control->typedata) return false;
    return o->control->typedata->pobjclass == P_ENS &&
           o->control == &reinterpret_cast<zkit_ens *>(o)->e;
}

using Frame = zkprop::PathFrame;

// The tests a candidate must pass before it is taken (steps 1-7 of a walk
// step); level is the current atom's level.
bool candidate_passes(PathControl *pc, zkit_atom *cur, zkit_bond *b, zkit_atom *c,
                      zkit_atom *target, int level, uint32_t mask) {
    const int fl = pc->flags;
    if (fl & (PATH_FORWARD | PATH_BACKWARD)) {
        bool first = b->nbatoms && b->atoms[0] == c;
        bool last = b->nbatoms && b->atoms[b->nbatoms - 1] == c;
        bool rev = pc->reversallevel != -1;
        if (fl & PATH_BACKWARD) {
            if (!rev && !first) return false;
            if (rev && !last) return false;
        }
        if (fl & PATH_FORWARD) {
            if (!rev && !last) return false;
            if (rev && !first) return false;
        }
    }
    if ((fl & PATH_RINGCHAIN) && pc->ringcountpac.slot >= 0) {
        bool r1 = geti(pc->ringcountpac, cur) != 0;
        bool r2 = geti(pc->ringcountpac, c) != 0;
        if (r1 != r2) return false;
    }
    if (pc->filterset) {
        // The two arguments are the entry count and the number that must pass.
        const int count = static_cast<int>(reinterpret_cast<intptr_t>(pc->filterarg1));
        const int required = static_cast<int>(reinterpret_cast<intptr_t>(pc->filterarg2));
        if (!ZBapplyFilterSet(count, required, static_cast<FilterSetEntry *>(pc->filterset),
                              as_obj(c), as_obj(b), nullptr))
            return false;
    }
    if (pc->comparepac && (fl & (PATH_GREATER | PATH_SMALLER | PATH_EQUAL | PATH_DIFFERENT))) {
        PropValue *v1 = cell(*pc->comparepac, cur);
        PropValue *v2 = cell(*pc->comparepac, c);
        if (!v1 || !v2 || !pc->comparepac->ps) return false;
        int r = ZBcomparePropValues(v1, v2, pc->comparepac->ps->pvtype, 0, 0, 0, 0, pc->errfunc);
        if ((fl & PATH_GREATER) && !(r < 0)) return false;
        if ((fl & PATH_SMALLER) && !(r > 0)) return false;
        if ((fl & PATH_EQUAL) && r != 0) return false;
        if ((fl & PATH_DIFFERENT) && r == 0) return false;
    }
    if (pc->flagpac) {
        int32_t v = geti(*pc->flagpac, c);
        bool sense = (fl & PATH_FLAGSENSE) != 0;
        if (fl & PATH_FLAGONE) {
            if (v == 1 && !sense) return false;
        } else if ((v != 0) != sense) {
            return false;
        }
    }
    if ((fl & PATH_SIMPLE) && marked(c, mask) && c != target) {
        bool closure = (fl & PATH_RINGCLOSE) && pc->atompath && pc->atompath[0] == c;
        if (!closure) return false;
    }
    if (level == 1 && c == pc->start && !(target && c != target)) return false;
    return true;
}

}  // namespace

extern "C" {

int ZBbondPassesMask(zkit_bond *bond, uint32_t mask, PropAccessP btypepac) {
    if (!bond) return 0;
    if (!btypepac) return !mask || (mask & kBondNormal) != 0;
    return bond_passes_mask(bond, mask, *btypepac);
}

int ZBinitPathControl(PathControl *pc, void *object, PropAccessP flagpac, void *data,
                      PathCallbackFunc callback, int flags, ErrorFuncP ef) {
    if (!pc) return 0;
    std::memset(pc, 0, sizeof *pc);
    pc->bondmask = static_cast<uint32_t>(globcontrol.connbondtypes);
    ZBinitPac(&pc->btypepac, ef);
    ZBinitPac(&pc->ringcountpac, ef);
    if (is_ensemble_object(object)) {
        auto *major = static_cast<zkit_majorobj *>(object);
        ZBneed(kB_TYPE, major, 0, ef, &pc->btypepac);
        if (flags & PATH_RINGCHAIN) ZBneed(kA_RING_COUNT, major, 0, ef, &pc->ringcountpac);
    }
    pc->flagpac = flagpac;
    pc->data = data;
    for (int &i : pc->iaux) i = -1;
    pc->flags = flags;
    pc->minlength = 2;
    pc->maxlength = 30;
    pc->reversallevel = -1;
    pc->pathlimit = -1;
    pc->bitslot = -1;
    pc->callback = callback;
    pc->errfunc = ef;
    return 1;
}

}  // extern "C"

namespace {

// The walk; at level 0 (top) from the start, whose list's bit slot the walk
// reserves and releases itself unless given one (reserved: pc->bitslot,
// clear on every atom, as the walk leaves it).  st: the frames, emptied
// here (their room kept from walk to walk by the caller).
int walk(zkit_atom *start, zkit_atom *target, PathControl *pc, int level0, bool reserved,
         std::vector<Frame> &st) {
    if (!start || !pc) return 0;
    zkit_control *list = start->control;
    const bool top = level0 == 0;
    if (top) {
        if (pc->atompath) pc->atompath[0] = start;
        if (!reserved) {
            int bit = ZBreserveBitSlot(list, nullptr);
            if (bit < 0) return 0;
            pc->bitslot = bit;
        }
        pc->start = start;
        mark(start, 1u << pc->bitslot);
    }
    if (pc->bitslot < 0 || pc->bitslot > 31) return 0;
    const uint32_t mask = 1u << pc->bitslot;
    const int fl = pc->flags;

    st.clear();
    // A frame that cannot be had (no memory) ends the walk as a stop does,
    // with every mark cleared and the slot given back.
    bool ended = false;
    zkit::ScopeExit unwind([&] {
        if (ended) return;
        for (Frame &f : st)
            if (f.cand) unmark(f.cand, mask);
        if (top) {
            unmark(start, mask);
            if (!reserved) ZBreleaseBitSlot(list, pc->bitslot);
        }
    });
    st.push_back(Frame{start, 0, 0, 0, nullptr});
    bool stopped = false;
    bool fresh = true;  // the top frame was just entered
    // The top frame left: its parent's candidate released, the parent on to
    // its next one.
    auto leave = [&] {
        st.pop_back();
        if (st.empty()) return;
        unmark(st.back().cand, mask);
        st.back().cand = nullptr;
        st.back().ai++;
    };
    while (!st.empty()) {
        Frame &f = st.back();
        const int level = level0 + static_cast<int>(st.size()) - 1;
        if (fresh) {
            fresh = false;
            if (level >= pc->maxlength - 1) {
                leave();
                continue;
            }
        }
        zkit_atom *cur = f.atom;
        zkit_bond *b = nullptr;
        zkit_atom *c = nullptr;
        // Next candidate of this frame.
        while (f.bi < cur->nabonds) {
            b = cur->bonds[f.bi];
            if (!b || !ZBbondPassesMask(b, pc->bondmask, &pc->btypepac)) {
                f.bi++;
                f.ai = 0;
                continue;
            }
            if (f.ai >= b->nbatoms) {
                f.bi++;
                f.ai = 0;
                continue;
            }
            zkit_atom *x = b->atoms[f.ai];
            if (!x || x == cur || !candidate_passes(pc, cur, b, x, target, level, mask)) {
                f.ai++;
                continue;
            }
            c = x;
            break;
        }
        if (!c) {
            // Bonds exhausted: one rescan with reversed direction, then done.
            if (f.pass == 0 && (fl & PATH_REVERSE) && level > 0 &&
                (fl & (PATH_FORWARD | PATH_BACKWARD)) && pc->reversallevel == -1) {
                pc->reversallevel = level;
                f.pass = 1;
                f.bi = f.ai = 0;
                continue;
            }
            if (f.pass == 1 && pc->reversallevel == level) pc->reversallevel = -1;
            leave();
            continue;
        }
        // Take the candidate.
        const int e = level + 1;
        if (pc->atompath) pc->atompath[e] = c;
        if (pc->bondpath) pc->bondpath[e] = b;
        mark(c, mask);
        if ((!target || c == target) && e >= pc->minlength &&
            !((fl & PATH_EVEN) && (e & 1)) && !((fl & PATH_ODD) && !(e & 1))) {
            if (pc->lengthcounts) pc->lengthcounts[e]++;
            pc->npaths++;
            int r = pc->callback ? pc->callback(pc, e) : 1;
            if (!r) {
                if (fl & PATH_REJECTONLY) {
                    unmark(c, mask);
                    f.ai++;
                    continue;
                }
                unmark(c, mask);
                stopped = true;
                break;
            }
        }
        bool extend = true;
        if ((fl & PATH_STOPATEND) && (c == pc->start || c == target)) extend = false;
        // A path that came back to its start is a ring: it ends there.
        if (c == pc->start && target == pc->start) extend = false;
        if ((fl & PATH_RINGCLOSE) && pc->atompath && pc->atompath[0] == c) extend = false;
        if (pc->pathlimit >= 0 && pc->npaths >= pc->pathlimit) extend = false;
        if (!extend) {
            unmark(c, mask);
            f.ai++;
            continue;
        }
        f.cand = c;
        st.push_back(Frame{c, 0, 0, 0, nullptr});
        fresh = true;
    }
    ended = true;
    if (stopped) {
        // Every level clears the mark it set.
        for (Frame &f : st)
            if (f.cand) unmark(f.cand, mask);
    }
    if (top) {
        unmark(start, mask);
        if (!reserved) ZBreleaseBitSlot(list, pc->bitslot);
    }
    return stopped ? 0 : 1;
}

}  // namespace

namespace zkprop {

PathSlot::PathSlot(PathControl *pc) : pc_(pc) {}

PathSlot::~PathSlot() {
    if (list_) ZBreleaseBitSlot(list_, pc_->bitslot);
}

int PathSlot::walk(zkit_atom *start, zkit_atom *target) {
    if (!start || !pc_) return 0;
    if (!list_) {
        const int bit = ZBreserveBitSlot(start->control, nullptr);
        if (bit < 0) return 0;
        list_ = start->control;
        pc_->bitslot = bit;
    }
    if (start->control != list_) {
        // (an atom of another list: a walk with a slot of its own)
        const int bit = pc_->bitslot;
        const int r = ::walk(start, target, pc_, 0, false, frames_);
        pc_->bitslot = bit;
        return r;
    }
    return ::walk(start, target, pc_, 0, true, frames_);
}

}  // namespace zkprop

extern "C" {

int ZBwalkPaths(zkit_atom *start, zkit_atom *target, PathControl *pc, int level0) try {
    std::vector<Frame> st;
    return walk(start, target, pc, level0, false, st);
} catch (...) {
    zkit::report_exception("ZBwalkPaths", pc ? pc->errfunc : nullptr);
    return 0;
}

}  // extern "C"
