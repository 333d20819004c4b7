// Internal interface of the built-in property table and the property
// database modules.
#ifndef ZKIT_PROPDATA_H
#define ZKIT_PROPDATA_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "properties/zkit_pbase_int.h"

extern "C" {
// Builds the records of propdata from the compact rows (again at every
// start-up), pre-chained through next.
void zb_build_propdata(void);
// The built-in filter name of a built-in row's pfilter[0], and the compute
// and merge functions the row is bound to.
const char *zb_propdata_filter_name(PropCode code);
PropComputeFunc zb_propdata_compute(PropCode code);
PropMergeFunc zb_propdata_merge(PropCode code);

// Object-class rows (the table ends at the first row that does not exist):
// the label property code of a row, and the display name of a class code.
#define ZB_OBJCLASS_ROWS 64
PropCode zb_objclass_keyprop(int row);
int zb_objclass_row_exists(int row);
void zb_objclass_set_keyprop(int row, PropCode code);
const char *zb_objclass_name(int objclass);

// Takes note of every definition marked unresolved (after marking them all).
void zb_note_all_unresolved(PropDatabase *db);
// A definition whose dependencies stay unresolved is noted for the next
// links; a definition going away is forgotten.
void zb_note_unresolved(PropDefinitionP def);
// The same with the words of its dependency list as just parsed: the links
// that follow parse it again only when one of them names it.
void zb_note_unresolved_words(PropDefinitionP def, char *const *words, int count);
// The dependency lists a link inside the database's lock left to be parsed
// again (another thread held their definitions' locks), parsed once the
// calling thread holds the database's lock no more; nothing otherwise.
void zb_parse_deferred_dependencies(PropDatabase *db);
// (how many are left in all threads, read before the call above on every
// unlock)
extern int zb_deferred_dependency_parses;
void zb_forget_unresolved(PropDefinitionP def);

// Announces that names may resolve differently from now on (a definition
// or alias made, deleted or renamed, the database built or torn down): the
// threads' name caches are stale.  Called as the database write lock is
// taken and again as it is released.
void zb_property_names_changed(void);
}

namespace zbp {
// The linked definitions of the database whose names are name (their first
// ZB_MAXPROPNAME characters) in list order, which the caller checks as it
// would check every definition of the list; NULL when it must walk the list
// (the database is not the global one, or its index is stale and the caller
// does not hold the write lock, or memory is short).  Under a database lock.
const std::vector<PropDefinitionP> *definitions_named(PropDatabase *db, const char *name);
// A definition leaves the list (under the write lock).
void index_unlinked(PropDatabase *db, PropDefinitionP def);
// A linked definition may carry another name now.
void name_may_have_moved();
}  // namespace zbp

// The generation of the names: zb_property_names_changed starts a new one.
// Read with acquire order; an answer found by name holds while it stays.
namespace zbp {
extern std::atomic<uint64_t> names_generation;

// The generation of the definitions' parameter lists (the standard list and
// every thread's own): every store into one of them is followed by a call
// of parameters_changed, which starts a new one, except the E_SMILES
// writer's swap of a thread's ranking list between its two texts (a text
// put where the old one was).  Read with acquire order before the lists are
// read; an answer found from the lists holds while it and names_generation
// stay, and a reader that keeps the lists' places reads their texts again.
extern std::atomic<uint64_t> parameters_generation;
inline void parameters_changed() { parameters_generation.fetch_add(1, std::memory_order_acq_rel); }

// The generation of the definitions a code names: every change of the code
// array's entries or of a definition's validity (a definition linked or
// deleted, the database built or torn down) is followed by a call of
// definitions_changed.  Read with acquire order before the code array.
extern std::atomic<uint64_t> definitions_generation;
inline void definitions_changed() { definitions_generation.fetch_add(1, std::memory_order_acq_rel); }
}

// Start-up and shutdown steps of the property database.
void zb_reset_named_property_count(void);
void zb_hook_init_property_database(void);
void zb_hook_init_label_properties(void);
void zb_hook_use_internal_screen_function(void);
void zb_hook_set_image_function_type(void);
void zb_hook_free_property_definitions(void);

namespace zbkeyword {

// Flags of ZBgenericKeywordMatch.
constexpr uint64_t kIgnoreCase = 0x1, kGlob = 0x100, kRegexp = 0x200, kSubstring = 0x20000;
constexpr uint64_t kLeft = 1ull << 45, kRight = 1ull << 46, kLike = 1ull << 47;

// The match flags of a keyword query's mode (0 the whole text, 1 a part of
// it, 2 its start, 3 its end, 4 like, 5 glob, 6 a regular expression).
inline uint64_t query_flags(int mode, int casesensitive) {
    uint64_t flags = casesensitive ? 0 : kIgnoreCase;
    switch (mode) {
        case 1: flags |= kSubstring; break;
        case 2: flags |= kLeft; break;
        case 3: flags |= kRight; break;
        case 4: flags |= kLike; break;
        case 5: flags |= kGlob; break;
        case 6: flags |= kRegexp; break;
        default: break;
    }
    return flags;
}

}  // namespace zbkeyword

#endif
