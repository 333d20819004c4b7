// Internal helpers shared by the object-model modules: the settings they
// read, the trace areas they write to and the calls into modules that are
// not part of the public interface of this folder.
#ifndef ZKIT_OBJECTS_INT_H
#define ZKIT_OBJECTS_INT_H

#include <cstdint>

#include "zkit_mol.h"

// Trace areas used here (low and high word of the 64-bit area mask).
#define ZB_TRACE_INIT 0x4u, 0u
#define ZB_TRACE_THREADS 0u, 0x1u

namespace zkobj {

// The class code of a list's members, or -1.
inline int class_code(const zkit_control *list) {
    return list && list->typedata ? static_cast<int>(list->typedata->pobjclass) : -1;
}
inline uint32_t class_flags(const zkit_control *list) {
    return list && list->typedata ? list->typedata->flags : 0u;
}
// The dataset member list: a list whose class keeps its values in its father.
inline bool is_dataset_list(const zkit_control *list) {
    return (class_flags(list) & OBJCLASS_FATHERVALUES) != 0;
}
inline ContextP father_context(const zkit_control *list) {
    return list && list->father ? list->father->context : nullptr;
}

}  // namespace zkobj

#endif  // ZKIT_OBJECTS_INT_H
