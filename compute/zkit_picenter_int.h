// The pi-centre rule of A_PICENTER, shared by its compute function and by
// aromaticity, which applies it directly when the property is not held.
#ifndef ZKIT_PICENTER_INT_H
#define ZKIT_PICENTER_INT_H

#include <cstdint>

#include "properties/zkit_pstatus_int.h"
#include "zorbek.h"

namespace zkprop {

// Whether a property the structure does not hold may be read by its rule
// instead of being computed: its definition is still the built-in compiled
// one (`f`) and its scope on the list is every member, so the rule gives
// what the computation would.
inline bool plain_rule(int code, PropComputeFunc f, zkit_control *ctl) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(code), 0);
    return ps && ps->pftype == PF_C && __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) == f &&
           zb10::scope_is_every_member(ps, ctl);
}

// The period of an element by the rule of A_PSE_ROW (0 outside the table).
inline int pse_row(int z) { return z >= 1 && z <= ZB_MAXELEMENT ? static_cast<int>(eldata[z].pserow) : 0; }

// 0 no pi centre, 1 one pi electron (or a cation next to few bonds), 2 a
// pair or a multiple bond.  F free electrons, C formal charge, Z element;
// `order(bond)` gives the order of a normal bond and a negative value for
// any other bond; `row()` the period, asked for only where it decides.
template <class Order, class Row>
inline int picenter_value(int F, int C, int Z, const zkit_atom *a, Order order, Row row) {
    int v = 0;
    if (F == 1)
        v = 1;
    else if ((F > 1 && Z != 6) || C < 0)
        return 2;
    int sum = 0;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        const zkit_bond *b = a->bonds[i];
        if (!b) continue;
        const int ord = order(b);
        if (ord < 0) continue;
        if (ord > 1) return 2;
        sum += ord;
    }
    if (v == 0 && C > 0 && sum > 0 && 2 * sum < (row() <= 2 ? 7 : 13)) v = 1;
    return v;
}

}  // namespace zkprop

#endif
