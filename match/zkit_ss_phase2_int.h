// The search for not-to-match ("dontmatch") query atoms around a complete
// mapping of the other query atoms (zkit_ss_phase2.cpp).
#ifndef ZKIT_SS_PHASE2_INT_H
#define ZKIT_SS_PHASE2_INT_H

#include <vector>

#include "match/zkit_ss_int.h"

namespace zkss {

// The not-to-match atoms of one record's query, prepared once per run.
// attached_found and isolated_found return 1 when an image of not-to-match
// atoms exists (the mapping is bad), 0 when none, -1 on the step limit or
// an interrupt; the record's mapping is as before when they return.
class NotToMatch {
public:
    void prepare(MatchP record);
    bool empty() const { return !any; }
    bool has_isolated() const { return !starts.empty(); }
    // Around each mapped atom bonded to not-to-match atoms.
    int attached_found(long *nsteps, long limit);
    // Each query molecule of not-to-match atoms only, anywhere among the
    // candidate structure atoms.
    int isolated_found(const std::vector<zkit_atom *> &candidates, long *nsteps, long limit);

private:
    struct Step {
        zkit_atom *q;
        int parent;           // step it is reached from, -1: the root
        zkit_bond *pbond;     // query bond from the parent (or root)
        uint32_t closefirst, closecount;
    };
    struct Closure {
        zkit_bond *qb;
        int pos;
    };
    struct Frame {
        uint32_t next;          // candidate cursor
        zkit_atom *img;         // chosen structure atom, NULL when none
        STAtomMatchData saved;  // its cells before the choice
    };
    bool avoided(const zkit_atom *a) const;
    void order(zkit_atom *root);
    bool pair_ok(size_t k, zkit_atom *y, zkit_bond *c, zkit_atom *from, bool reuse);
    void place(size_t k, zkit_atom *y);
    void take_back(size_t k);
    int search(zkit_atom *root, zkit_atom *rootimg, const std::vector<zkit_atom *> *candidates, bool reuse,
               long *nsteps, long limit);

    MatchP r = nullptr;
    bool any = false;
    std::vector<zkit_atom *> starts;   // first atoms of not-to-match molecules
    std::vector<zkit_atom *> borders;  // query atoms bonded to not-to-match atoms
    std::vector<int> pos;              // per query atom: its step, -1
    std::vector<Step> steps;
    std::vector<Closure> closures;
    std::vector<Frame> frames;
};

}  // namespace zkss

#endif  // ZKIT_SS_PHASE2_INT_H
