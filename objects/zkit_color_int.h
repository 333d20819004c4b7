// The colour database of the object model: the built-in colour names.
#ifndef ZKIT_COLOR_INT_H
#define ZKIT_COLOR_INT_H

namespace zkcolor {

// A colour name with 8-bit red, green and blue.
struct NamedColor {
    const char *name;
    int red, green, blue;
};

// The built-in set, ended by an entry without a name.
extern const NamedColor kBuiltinColors[];
extern const int kNBuiltinColors;

}  // namespace zkcolor

#endif  // ZKIT_COLOR_INT_H
