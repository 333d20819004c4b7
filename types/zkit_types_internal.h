// Internal helpers shared by the value-type modules.
#ifndef ZKIT_TYPES_INTERNAL_H
#define ZKIT_TYPES_INTERNAL_H

#include <cctype>
#include <cstring>
#include <string>

#include "zorbek.h"

// A sparse integer vector element packs its value in bits 10-31 and its
// index in bits 0-9: values run from -kSparseValueLimit to
// kSparseValueLimit - 1.
constexpr long kSparseValueLimit = 1L << 21;

// White space of the setters, the field lists and the type-name lookup:
// blank, tab, line feed, carriage return, vertical tab, form feed, 0xA0.
inline bool zb_isblank_char(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}
inline bool zb_isblank_wchar(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' ||
           c == 0xA0;
}
inline bool zb_blank_text(const char *s) {
    if (!s) return true;
    for (; *s; ++s)
        if (!zb_isblank_char(static_cast<unsigned char>(*s))) return false;
    return true;
}

// Whether the first n characters of a and b are alike but for case.
inline bool zb_ieq(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
// Whether a (NULL for none) is b but for case.
inline bool zb_ieq(const char *a, const std::string &b) {
    return a && std::strlen(a) == b.size() && zb_ieq(a, b.data(), b.size());
}

// The registry row of a type code, or nullptr for codes outside the table.
inline zkit_valuetypedesc *zb_pvrow(int type) {
    if (type < 0 || type >= ZB_MAX_VALUE_TYPES) return nullptr;
    return &pvtab[type];
}

// The type-extension lock of the global control record (recursive): the
// lock returns the token that the unlock takes.
inline int zb_typex_lock() { return ZBmutexLock(&globcontrol.typexmutex); }
inline void zb_typex_unlock(int token) {
    if (token == 1) ZBmutexUnlock(&globcontrol.typexmutex);
}

// The definition whose reference counting is traced to standard error.
inline PropDefinitionP zb_trace_property() { return globcontrol.traceprop; }

// The value cells of a chemical object, the memory context of the major
// object that owns it (NULL for the heap).
PropValue *zb_chemobj_values(zkit_chemobj *cp);
ContextP zb_chemobj_context(zkit_chemobj *cp);
// The slot of the object's list that holds definition ps, or -1.
int zb_chemobj_slot_of(zkit_chemobj *cp, PropDefinitionP ps);

// Adds an entry whose value and type texts were allocated in the table's
// context and hands them over to the table.
inline int zb_hash_add_owned(zkit_hashtable *t, const char *key, char *value, char *dtype) {
    if (!ZBhashTableAdd(t, key, value, dtype)) return 0;
    HashBucket &b = t->buckets[ZBhashTableBucket(t, key)];
    b.vals[b.nused - 1].owned |= (value ? ZB_HASH_OWNVALUE : 0) | (dtype ? ZB_HASH_OWNTYPE : 0);
    t->valueisalloc = 1;
    return 1;
}

int64_t zb_dictionary_entry_position(DictionaryP d, const char *key);

// ZBmakeCompoundValueSingleRefcounted with its outcome: true when the cell
// holds a value of its own afterwards (or no shared compound value), false
// when it still shares its value (the copy failed, or the definition's write
// lock was refused: error 451), which the caller must then leave alone.
bool zb_unshare_compound_value(PropValueP cell, ContextP ctx, ErrorFuncP ef);
// Whether copy, the duplicate of src (a value of type pt), lost the value:
// it came back empty, short of memory (failed: the thread's count of failed
// heap requests before the copy was made).
bool zb_copy_lost(const PropValue &src, const PropValue &copy, PropValueType pt, unsigned failed);
int zb_scan_typex_directories(const char *list);

#endif
