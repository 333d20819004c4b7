// Internal helpers shared by the property-engine modules: text copies,
// trace areas, the object-class prefixes and the services of other modules
// that the definitions call.
#ifndef ZKIT_PBASE_INT_H
#define ZKIT_PBASE_INT_H

#include "zkit_core.h"
#include "zkit_filefmt.h"
#include "zkit_mol.h"
#include "runtime/zkit_standin_6.h"

#include <cstring>
#include <initializer_list>

// Trace areas (low and high words of the 64-bit area set).
#define ZB_TR_PCALC 0x2u, 0u
#define ZB_TR_INIT 0x4u, 0u
#define ZB_TR_DELETE 0x200u, 0u
#define ZB_TR_THREADS 0u, 0x1u

namespace zbp {

// The fields every definition record starts with (port, access, flags, field
// widths, dependency buffer, parameter and file-tag cells), its locks,
// per-thread slots, compound information, loader table and documentation.
void init_record(zkit_propdef *def);

// Whether the calling thread holds the definition's lock: by its per-thread
// record, or, for a hold taken without one, by its table of lock holds.
bool held_by_caller(const zkit_propdef *def);

// Whether the calling thread would be given the definition's write lock
// (not refused, ZB_LOCK_REFUSED): false only inside its own read hold taken
// without per-thread data when no per-thread data slot is left to note the
// upgrade in (error 451 recorded); the slot is taken now otherwise.
bool write_lock_possible(zkit_propdef *def);

// ZBupdatePropDescription: false when the write lock was refused, with the
// description as it was.
bool update_description(zkit_propdef *def);

// A caller's record read into: the reading goes into a copy of it, and what
// was read is then moved into the record under its write lock, so that
// threads reading the record's texts meanwhile see it whole, before or
// after.  (The read itself looks up filters and names, whose locks come
// before a definition's: it is not done under the record's lock.)
// make_read_copy: rec gets its own copies of everything the record holds
// but the decoded special values (false, error 1, when memory is short).
// move_read_copy: every field the read may have changed goes into def, the
// replaced ones into the copy, which is freed once the lock is let go; the
// name and original name, which lookups read under the database's lock,
// are replaced under that one too when they changed.  With slot_params,
// the first per-thread slot is given a copy of the new parameter list, and
// a script name and procedures read are its.  False (error 451, the record
// as it was) when the write lock is refused.  drop_read_copy frees an
// unused copy.
struct ReadCopy {
    zkit_propdef *rec = nullptr;
    uint32_t status = 0;           // (its status word as made)
    char *lists[5] = {};           // (its file lists as made)
};
bool make_read_copy(zkit_propdef *def, ReadCopy &copy, ErrorFuncP ef);
bool move_read_copy(zkit_propdef *def, ReadCopy &copy, bool slot_params, ErrorFuncP ef);
void drop_read_copy(ReadCopy &copy);

// A per-thread record's flag: its thread is upgrading its read hold of the
// definition's lock (from before the read hold goes until it is held for
// reading again); writers other than upgraders wait for it to go.
constexpr uint32_t kPtdUpgrading = 0x8u;

// A status bit of a definition deleted inside its deleter's own hold of its
// lock: the record is freed as the last hold of it goes.
constexpr uint32_t kPsFreeAtRelease = 0x80000u;
// A status bit of a deleted definition listed as retired (retire_definition).
constexpr uint32_t kPsRetired = 0x100000u;

// The records so marked are listed until they are freed (or counted again):
// keep_until_last_hold marks and lists one (its deleter holds the
// database's write lock and its own hold of the record); free_if_unheld
// frees a listed one nobody holds (true when it took it off the list);
// forget_deleted_record takes one off the list unfreed (true when it was
// listed); give_back_deleted_holds gives back the holds the ending thread t
// has of listed records, noted in its per-thread data, and vacates its
// slots of them, freeing nothing (zb_free_definitions_deleted_in_hold frees
// the records left unheld, outside the caller's locks).
void keep_until_last_hold(zkit_propdef *def);
bool free_if_unheld(zkit_propdef *def);
bool forget_deleted_record(zkit_propdef *def);
void give_back_deleted_holds(pthread_t t);
// The calling thread's holds of the locks of definitions the code array
// lists (or of the one a deletion has marked), given back with its
// per-thread slots of them, before an ending thread asks for the database's
// lock: a deleter holds that one while it waits for the definition's.
// Takes no lock but the leaf mutex of the deletions' lists.
// mark_in_deletion marks def for its deletion and returns the mark (-1 only
// when no room is left for one), which unmark_in_deletion (-1: none) takes
// back once the deletion holds the definition's lock.
void give_back_own_definition_holds(PropDatabase *db);
int mark_in_deletion(zkit_propdef *def);
void unmark_in_deletion(int mark, zkit_propdef *def);

// A definition deleted while other threads may still be at it without a
// lock (registered library threads or file-scan workers find definitions
// by code) is retired once unreferenced (at its deletion, or as its last
// reference goes): listed, and freed once no such thread is left
// (zb_free_retired, called as the last one leaves, and at shutdown).
// False when it is to be freed now: no such thread, or the library
// shutting down.  Without room for an entry it is kept, never freed under
// a reader.
// forget_retired takes one off the list unfreed (true when it was listed).
bool readers_unlocked();
bool retire_definition(zkit_propdef *def);
bool forget_retired(zkit_propdef *def);
// retire_value takes a special value's owned memory in the same way
// (false: free it now).
bool retire_value(const PropValue &v, PropValueType type);

// ZBparsePropertyDependencies; with busy, for a caller holding the
// database's lock: a definition lock another thread holds is not waited for
// (its holder may be asking for the database's), *busy is set and the
// definition is left as it was, to be parsed again once the caller's lock
// is gone.
int parse_dependencies(zkit_propdef *def, zkit_propdef *newdef, ErrorFuncP ef, bool *busy);

// A heap copy of a text (NULL stays NULL); NULL when memory is short.
inline char *dup(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(ZBmalloc(n));
    if (p) std::memcpy(p, s, n);
    return p;
}

// A thread's own copy of a parameter list (the definition's, or another
// thread's): the same text held once more when it is a shared one, else the
// shared text of the same bytes, one for every thread and definition that
// carries the list (zkmem::shared_equal), else a plain copy (NULL stays
// NULL).  The slots computed with it then hold it instead of copying it
// (zb10::slot_params).  Released with ZBfree, replaced, never written in
// place; the caller holds list meanwhile (the definition's lock, or the
// owner of the list).
char *thread_list(const char *list);

// The name of a definition, never NULL.
inline const char *name(const zkit_propdef *def) {
    return def && def->author.itemname ? def->author.itemname : "(none)";
}

inline bool is_code(PropArg prop) { return prop < ZB_PROPARG_NAME_MIN; }

// A definition from a code or a name, as the driver and the setters find
// it: none for code 0 or a code past the highest one given out.
inline PropDefinitionP resolve(PropArg prop) {
    if (is_code(prop)) {
        uint32_t max = __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE);
        if (prop == 0 || prop > max) return nullptr;
    }
    return ZBgetPropDefinition(prop, 1);
}

inline bool blank(const char *s) {
    if (!s) return true;
    for (; *s; ++s)
        if (!(*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' ||
              *s == '\f' || static_cast<unsigned char>(*s) == 0xA0))
            return false;
    return true;
}

inline bool is_white(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

// Whether lock traces are written for this definition.
inline bool lock_traced(const zkit_propdef *def) {
    return (def->pflags & THREADTRACE) || def == globcontrol.traceprop;
}

// Dependency lists are read without their lock while no definition's list
// is being changed.  A reader that gets true from dep_read_begin reads
// freely and then calls dep_read_end; on false it takes the definition's
// depmux.  A writer brackets its change (around its depmux) with
// dep_write_begin, which waits for the free readers to finish, and
// dep_write_end.
bool dep_read_begin();
void dep_read_end();
void dep_write_begin();
void dep_write_end();
// In the child of a fork: no writer and no free reader (those counted were
// threads of the parent; the forking thread is inside no read or write).
void dep_counts_afresh_in_child();

}  // namespace zbp

extern "C" {
// Property-name prefix letter of an object class, or NULL; and the class of a
// prefix, or -1.  Read from the object-class table.
const char *zb_objclass_prefix(int objclass);
int zb_objclass_from_prefix(const char *prefix);
}

#endif
