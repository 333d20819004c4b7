// Test-only values of the output tests: a string cell over a caller's text,
// and a compound of the fields a (integer) and b (string).
#ifndef ZB_TEXTVALUE_H
#define ZB_TEXTVALUE_H

#include <cstring>

#include "zorbek.h"

namespace zbval {

// A string value over s (NULL: the null string); s is not copied.
inline PropValue S(const char *s) {
    PropValue p = pv_null;
    p.S.s = const_cast<char *>(s);
    p.S.len = s ? static_cast<uint32_t>(std::strlen(s)) : 0;
    return p;
}

// A definition with the fields a (integer) and b (string), and a value of
// rows rows (1 or 2): a = 5, b = "x", then a = 6, b = "y&z".
struct AbCompound {
    CompoundFieldInfo fields[2] = {{const_cast<char *>("a"), nullptr, P_INT, 0, nullptr},
                                   {const_cast<char *>("b"), nullptr, P_STRING, 1, nullptr}};
    zkit_propdef def{};
    CompoundData head{};
    PropValue cells[4] = {pv_null, pv_null, pv_null, pv_null};
    PropValue value = pv_null;
    explicit AbCompound(int rows = 1) {
        def.author.itemname = const_cast<char *>("P_AB_TEST");
        def.cpdinfo = CompoundInfo{2, fields};
        head = CompoundData{&def, rows, rows, 2, 1};
        static char x[] = "x", y[] = "y&z";
        cells[0].l = 5;
        cells[1].S = ZBString{x, 1};
        cells[2].l = 6;
        cells[3].S = ZBString{y, 3};
        value.c = Compound{&head, cells};
    }
    AbCompound(const AbCompound &) = delete;
    AbCompound &operator=(const AbCompound &) = delete;
};

}  // namespace zbval

#endif
