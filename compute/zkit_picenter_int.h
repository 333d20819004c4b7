// The pi-centre rule of A_PICENTER, shared by its compute function and by
// aromaticity, which applies it directly when the property is not held.
#ifndef ZKIT_PICENTER_INT_H
#define ZKIT_PICENTER_INT_H

#include <cstdint>

#include "zorbek.h"

namespace zkprop {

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
