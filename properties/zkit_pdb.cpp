// The property database: start-up from the built-in table, linking of
// definitions into the list and the code array, the two name caches, the
// label properties of the object classes, and the start-up adjustments and
// shutdown steps of the built-in definitions.
//
// Readers find definitions by code without a lock: the code array pointer
// and its entries are published atomically, and an array replaced by a
// larger one is kept until the caches are cleared at shutdown, so a reader
// never touches freed memory.  Everything else runs under the database lock.
#include "properties/zkit_propdata.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_threads_int.h"
#include "runtime/zkit_entry_int.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using zbp::dup;
using zbp::name;

namespace {

constexpr uint32_t kInitialCodes = 2048;
const PropCacheSlot kEmptySlot = {nullptr, nullptr, 0};

// Code arrays replaced by larger ones, freed when the caches are cleared.
std::vector<PropDefinitionP *> *retired = nullptr;

// The linked definitions whose dependency lists name unknown properties:
// each link parses only these again, so that linking does not walk the
// whole list.  Guarded by its own mutex, a leaf lock.
std::vector<PropDefinitionP> *unresolved = nullptr;
std::mutex unresolved_mutex;
// (held across a fork, which the child starts free: its holders only
// allocate under it)
[[maybe_unused]] const bool unresolved_fork_steps = zkit::add_fork_steps(
    zkit::kForkUnresolved, {[] { unresolved_mutex.lock(); }, [] { unresolved_mutex.unlock(); },
                            [] { new (&unresolved_mutex) std::mutex; }});

// For the unresolved definitions, their places in the list above and the
// words of their dependency lists as they were last parsed: a link parses
// again only the definitions whose lists name the new definition (the
// others learn nothing from it), and those noted without their words.
// Without memory for it the index goes, and links parse every unresolved
// definition again, until none is left.
struct WaitIndex {
    std::unordered_map<PropDefinitionP, size_t> place;
    std::unordered_map<PropDefinitionP, std::vector<std::string>> words;
    std::unordered_map<std::string, std::unordered_set<PropDefinitionP>> named_by;
    std::unordered_set<PropDefinitionP> wordless;
};
WaitIndex *waiting = nullptr;

void drop_wait_index() {
    delete waiting;
    waiting = nullptr;
}

void unindex_words(PropDefinitionP d) {
    auto it = waiting->words.find(d);
    if (it == waiting->words.end()) {
        waiting->wordless.erase(d);
        return;
    }
    for (const std::string &w : it->second) {
        auto n = waiting->named_by.find(w);
        if (n == waiting->named_by.end()) continue;
        n->second.erase(d);
        if (n->second.empty()) waiting->named_by.erase(n);
    }
    waiting->words.erase(it);
}

void forget_unresolved_locked(PropDefinitionP d) {
    if (!unresolved) return;
    if (waiting) {
        auto it = waiting->place.find(d);
        if (it == waiting->place.end()) return;
        const size_t i = it->second;
        waiting->place.erase(it);
        unindex_words(d);
        (*unresolved)[i] = unresolved->back();
        unresolved->pop_back();
        if (i < unresolved->size()) waiting->place.find((*unresolved)[i])->second = i;
        if (unresolved->empty()) drop_wait_index();
        return;
    }
    for (size_t i = 0; i < unresolved->size();)
        if ((*unresolved)[i] == d) {
            (*unresolved)[i] = unresolved->back();
            unresolved->pop_back();
        } else {
            ++i;
        }
}

// Notes d with the words of its list (count of them), or without them
// (words NULL): it is then parsed again at every link.
void note_unresolved_locked(PropDefinitionP d, char *const *words = nullptr, int count = 0) {
    if (!unresolved) unresolved = new (std::nothrow) std::vector<PropDefinitionP>();
    if (!unresolved) return;
    // (a list without unresolved definitions starts an index of its own)
    if (!waiting && unresolved->empty()) waiting = new (std::nothrow) WaitIndex();
    // (a definition that finds no room stays marked unresolved, and is
    // found by the next full walk of the list)
    try {
        if (waiting) {
            if (!waiting->place.count(d)) {
                waiting->place.emplace(d, unresolved->size());
                try {
                    unresolved->push_back(d);
                } catch (const std::bad_alloc &) {
                    waiting->place.erase(d);
                    throw;
                }
                waiting->wordless.insert(d);
            }
            if (words) {
                std::vector<std::string> own;
                for (int k = 0; k < count; ++k)
                    if (std::find(own.begin(), own.end(), words[k]) == own.end()) own.emplace_back(words[k]);
                unindex_words(d);
                for (const std::string &w : own) waiting->named_by[w].insert(d);
                waiting->words.emplace(d, std::move(own));
            }
            return;
        }
    } catch (const std::bad_alloc &) {
        // (the index may be half made: it goes, and links parse them all)
        drop_wait_index();
    }
    for (PropDefinitionP x : *unresolved)
        if (x == d) return;
    try {
        unresolved->push_back(d);
    } catch (const std::bad_alloc &) {
    }
}

// The unresolved definitions a link of def parses again, in the order of
// the list: all of them without the index.
std::vector<PropDefinitionP> to_parse_again(PropDefinitionP def) {
    if (!waiting || !def->author.itemname) return *unresolved;
    std::vector<std::pair<size_t, PropDefinitionP>> at;
    auto add = [&](PropDefinitionP d) { at.emplace_back(waiting->place.find(d)->second, d); };
    for (PropDefinitionP d : waiting->wordless) add(d);
    auto n = waiting->named_by.find(def->author.itemname);
    if (n != waiting->named_by.end())
        for (PropDefinitionP d : n->second) add(d);
    std::sort(at.begin(), at.end());
    std::vector<PropDefinitionP> todo;
    todo.reserve(at.size());
    for (const auto &p : at) todo.push_back(p.second);
    return todo;
}

// Hash-cache slots holding a name; removal by definition scans the hash
// cache only while some do.
int hashused = 0;

// The hash-cache slots of the program's database that hold each definition,
// so that removing a definition visits only its own slots.  While a note
// could not be made (short of memory) the list is not whole, and removal
// scans the cache until the cache is cleared.
struct HashNotes {
    std::unordered_multimap<PropDefinitionP, int> slots;
    bool whole = true;
};
HashNotes &hash_notes() {
    static HashNotes *n = new HashNotes;  // lives to the end of the process
    return *n;
}
void note_hash_slot(const PropDatabase *db, PropDefinitionP def, int slot) {
    if (!def || db != &globcontrol.propdb) return;
    HashNotes &n = hash_notes();
    if (!n.whole) return;
    try {
        n.slots.emplace(def, slot);
    } catch (...) {
        n.whole = false;
    }
}
void unnote_hash_slot(const PropDatabase *db, PropDefinitionP def, int slot) {
    if (!def || db != &globcontrol.propdb) return;
    auto &m = hash_notes().slots;
    auto range = m.equal_range(def);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == slot) {
            m.erase(it);
            return;
        }
}
void clear_hash_notes(const PropDatabase *db) {
    if (db != &globcontrol.propdb) return;
    HashNotes &n = hash_notes();
    n.slots.clear();
    n.whole = true;
}

// Names of the outside "ctx" structure format, as property=tag pairs.
const struct { const char *prop, *tag; } ctxkeys[] = {
#include "properties/zkit_ctxkeys.inc"
};

void free_slot(PropCacheSlot *s) {
    if (s->owned) ZBfree(s->name);
    *s = kEmptySlot;
}

// Fills a slot; false when the name copy cannot be made.
bool fill_slot(PropCacheSlot *s, const char *pname, int owned, PropDefinitionP def) {
    char *n = owned ? dup(pname) : const_cast<char *>(pname);
    if (owned && !n) return false;
    s->name = n;
    s->owned = owned ? 1 : 0;
    s->def = def;
    return true;
}

// Binary search of the sorted part for pname: the index of a slot with that
// name, or -(insertion point) - 1.
int find_sorted(const PropDatabase *db, const char *pname) {
    PropCacheSlot key = {const_cast<char *>(pname), nullptr, 0};
    int lo = 0, hi = db->cacheused - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = ZBcomparePropCache(&db->namecache[mid], &key);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -lo - 1;
}

// Enters one name into both caches (the caller holds the write lock).
void cache_one(PropDatabase *db, const char *pname, int owned, PropDefinitionP def) {
    PropCacheSlot *nc = db->namecache;
    // The slot at cachenext is given up; the new entry goes to its sorted
    // place, which keeps the sorted part in order without a full sort.
    int victim = db->cachenext;
    if (victim < 0 || victim >= ZB_PROPNAMECACHE) victim = 0;  // the insertion point wraps
    if (db->cacheused >= ZB_PROPNAMECACHE && victim >= db->cacheused) victim = 0;
    PropCacheSlot entry;
    if (!fill_slot(&entry, pname, owned, def)) return;
    if (victim < db->cacheused) {
        free_slot(&nc[victim]);
        std::memmove(&nc[victim], &nc[victim + 1], sizeof(PropCacheSlot) * (db->cacheused - victim - 1));
        db->cacheused--;
    }
    int pos = find_sorted(db, entry.name);
    if (pos < 0) pos = -pos - 1;
    std::memmove(&nc[pos + 1], &nc[pos], sizeof(PropCacheSlot) * (db->cacheused - pos));
    nc[pos] = entry;
    db->cacheused++;
    db->cachenext = victim + 1;
    if (db->cacheused < db->cachenext) db->cacheused = db->cachenext;
    // Real definitions are kept: the insertion point skips them, so that
    // bad names and synthetic entries are overwritten first.
    for (int k = 0; k < 512 && db->cachenext < db->cacheused; ++k) {
        PropDefinitionP d = nc[db->cachenext].def;
        if (!d || (d->pflags & SYNTHETIC)) break;
        db->cachenext++;
    }
    if (db->cachenext > ZB_PROPNAMECACHE - 1) {
        db->cachenext -= ZB_PROPNAMECACHE;
        for (int k = 0; k < 1024 && db->cachenext < db->cacheused; ++k) {
            PropDefinitionP d = nc[db->cachenext].def;
            if (!d || (d->pstatus & PS_BUILTIN)) break;
            db->cachenext++;
        }
    }
    const int key = static_cast<int>(ZBgetPropertyNameKey(pname));
    PropCacheSlot *hs = &db->hashcache[key];
    if (!hs->def) {
        if (hs->name) --hashused;
        free_slot(hs);
        if (fill_slot(hs, pname, owned, def)) {
            ++hashused;
            note_hash_slot(db, def, key);
        }
    }
}

bool i_am_writer(PropDatabase *db) {
    return __atomic_load_n(&db->lock.wcount, __ATOMIC_RELAXED) > 0 &&
           pthread_equal(__atomic_load_n(&db->lock.writer, __ATOMIC_RELAXED), pthread_self());
}

// ---- the name index -------------------------------------------------------------
// For every name, the linked definitions of the database that carry it, in
// list order, so that a name the caches do not know is found without a walk
// of the whole list.  A name is its first ZB_MAXPROPNAME characters, as the
// lookup compares names (with case); the lookup checks every candidate as
// it checked every definition of the list.  The index changes only with the
// database's write lock held and is read under either lock.  A change it
// cannot follow at once (a link by a caller without the write lock, a
// linked definition whose description and with it perhaps its name was
// made again, no memory for an entry) leaves it stale: lookups then walk
// the list until a writer's lookup makes it again.

struct NameKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, std::vector<PropDefinitionP>, NameKeyHash, std::equal_to<>>;
NameIndex *name_index = nullptr;  // NULL until a writer's lookup makes it
std::atomic<bool> names_stale{false};

std::string_view name_key(const char *s) { return {s, strnlen(s, ZB_MAXPROPNAME)}; }

// Whether the calling thread may change the index: it holds the write lock,
// or the library runs without locks.
bool may_change_index(PropDatabase *db) { return i_am_writer(db) || ZBskipMutexLocking(); }

void drop_name_index() {
    delete name_index;
    name_index = nullptr;
}

// Makes the index from the list; false short of memory (no index then).
bool make_name_index(PropDatabase *db) {
    drop_name_index();
    names_stale.store(false, std::memory_order_release);
    try {
        name_index = new NameIndex();
        for (PropDefinitionP d = db->first; d; d = d->next)
            if (d->author.itemname) (*name_index)[std::string(name_key(d->author.itemname))].push_back(d);
    } catch (const std::bad_alloc &) {
        drop_name_index();
        return false;
    }
    return true;
}

// Takes note of a definition just linked at the end of the list.
void index_linked(PropDatabase *db, PropDefinitionP def) {
    if (db != &globcontrol.propdb || !name_index) return;
    if (!may_change_index(db)) {
        names_stale.store(true, std::memory_order_release);
        return;
    }
    if (!def->author.itemname) return;
    try {
        (*name_index)[std::string(name_key(def->author.itemname))].push_back(def);
    } catch (const std::bad_alloc &) {
        names_stale.store(true, std::memory_order_release);
    }
}

// Decodes a definition's default and magic texts with its value type's
// default-value operation.
void decode_special_values(PropDefinitionP d) {
    if (static_cast<int>(d->pvtype) < 0 || static_cast<int>(d->pvtype) >= ZB_MAX_VALUE_TYPES) return;
    ZBPvDefaultFunc f = pvtab[d->pvtype].defaultvalue;
    if (!f) return;
    if (d->pdefault && !(d->pstatus & PS_DEFAULTDECODED) &&
        f(d->pdefault, d, nullptr, nullptr, &d->default_pval))
        __atomic_or_fetch(&d->pstatus, PS_DEFAULTDECODED, __ATOMIC_RELEASE);
    if (d->pmagic && !(d->pstatus & PS_MAGICDECODED) && f(d->pmagic, d, nullptr, nullptr, &d->magic_pval))
        __atomic_or_fetch(&d->pstatus, PS_MAGICDECODED, __ATOMIC_RELEASE);
}

PropDefinitionP builtin(PropCode code) { return &propdata[code - 1]; }

void set_flags(std::initializer_list<PropCode> codes, uint32_t flags) {
    for (PropCode c : codes) builtin(c)->pflags = flags;
}
void add_flags(std::initializer_list<PropCode> codes, uint32_t flags) {
    for (PropCode c : codes) builtin(c)->pflags |= flags;
}
void set_traits(std::initializer_list<PropCode> codes, uint32_t traits) {
    for (PropCode c : codes) builtin(c)->ptraits = traits;
}

// The per-code adjustments of the built-in rows made at start-up.
void adjust_builtins() {
    constexpr uint32_t stereodescriptor = 0x2, hashcode = 0x1, rendering = 0x4, pixelimage = 0x8;
    set_flags({23, 44, 55, 57, 187, 201}, TRUSTED | PORTABLE | IMAGEUPDATE | RPCEXPORT);
    add_flags({47, 48, 169}, RPCEXPORT);
    set_traits({36, 37, 38, 60, 61, 62}, stereodescriptor);
    add_flags({36, 37, 38, 60, 61, 62}, EXPORT);
    add_flags({1, 2, 5, 6, 34, 59, 151}, EXPORT);
    PropDefinitionP xy = builtin(50);
    xy->ptimeout = 20.0;
    xy->pprecompute = const_cast<char *>("A_LABEL_STEREO B_LABEL_STEREO");
    xy->pflags = (xy->pflags | EXPORT | IMAGEUPDATE) & ~TRUSTED;
    PropDefinitionP xyz = builtin(51);
    xyz->pflags = (xyz->pflags | EXPORT) & ~TRUSTED;
    xyz->ptimeout = 60.0;
    __atomic_store_n(&xyz->mergefunc, &ZBmergeA_XYZ, __ATOMIC_RELAXED);
    xyz->author.literature =
        const_cast<char *>("3D coordinates from distance geometry followed by force-field refinement");
    for (PropCode c = 83; c <= 96; ++c) builtin(c)->ptraits = hashcode;
    set_traits({129, 130, 208, 209}, stereodescriptor);
    PropDefinitionP smi = builtin(190);
    smi->pflags |= EXPORT;
    smi->author.literature = const_cast<char *>("J. Chem. Inf. Comput. Sci. 1988, 28, 31-36");
    PropDefinitionP gif = builtin(192);
    gif->ptraits = rendering | pixelimage;
    gif->altpvtypes = (1ull << P_STRING) | (1ull << P_BLOB) | (1ull << P_DISKFILE) | (1ull << P_URL);

    add_flags({156}, MERGEDEFAULT | EXPANDPRIORITY);
    add_flags({23, 31, 44, 45, 47, 48, 50, 66, 82}, EXPANDPRIORITY);
    add_flags({36, 59, 60, 208, 209}, LOCALUPDATE);
    add_flags({29, 32, 76, 157}, MERGEDEFAULT);
}

}  // namespace

extern "C" {

// ---- the cache slots ---------------------------------------------------------------

void ZBfreePropCacheSlot(PropCacheSlot *slot) {
    if (slot) free_slot(slot);
}

int ZBcomparePropCache(const void *a, const void *b) {
    const char *x = static_cast<const PropCacheSlot *>(a)->name;
    const char *y = static_cast<const PropCacheSlot *>(b)->name;
    if (!x || !y) return x ? 1 : (y ? -1 : 0);
    for (int i = 0; i < 3; ++i) {
        signed char cx = static_cast<signed char>(x[i]), cy = static_cast<signed char>(y[i]);
        if (cx != cy) return cx - cy;
        if (!cx) return 0;
    }
    return std::strcmp(x, y);
}

uint32_t ZBgetPropertyNameKey(const char *pname) { return strhash(pname, 0, -1) & 0xFFFFu; }

// ---- the database record ----------------------------------------------------------

int ZBinitPropertyDatabase(PropDatabase *db, PropDefinitionP firstrow, ErrorFuncP ef) {
    if (!db) return 0;
    zb_property_names_changed();
    zbp::definitions_changed();
    zb_init_free_slots();
    ZBtrace(ZB_TR_INIT, "start property database initialization");
    std::memset(static_cast<void *>(db), 0, sizeof *db);
    if (db == &globcontrol.propdb) drop_name_index();
    hashused = 0;
    clear_hash_notes(db);
    {
        std::lock_guard<std::mutex> g(unresolved_mutex);
        if (unresolved) unresolved->clear();
        drop_wait_index();
    }
    ZBurwmutexInit(&db->lock);
    // Lookups hold the read lock briefly and often; writers (linking,
    // deletion, cache insertion) must not starve behind them.
    pthread_rwlockattr_t attr;
    if (pthread_rwlockattr_init(&attr) == 0) {
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_destroy(&db->lock.lock);
        pthread_rwlock_init(&db->lock.lock, &attr);
        pthread_rwlockattr_destroy(&attr);
    }
    db->codes = static_cast<PropDefinitionP *>(ZBcalloc(sizeof(PropDefinitionP) * kInitialCodes));
    db->namecache = static_cast<PropCacheSlot *>(ZBcalloc(sizeof(PropCacheSlot) * ZB_PROPNAMECACHE));
    db->hashcache = static_cast<PropCacheSlot *>(ZBcalloc(sizeof(PropCacheSlot) * ZB_PROPHASHCACHE));
    if (!db->codes || !db->namecache || !db->hashcache) {
        ZBfree(db->codes), ZBfree(db->namecache), ZBfree(db->hashcache);
        db->codes = nullptr, db->namecache = db->hashcache = nullptr;
        return 0;
    }
    db->codealloc = kInitialCodes;
    ZBtrace(ZB_TR_INIT, "property name cache reset");
    // Rows handed in come pre-chained through next.
    for (PropDefinitionP d = firstrow, n; d; d = n) {
        n = d->next;
        if (!ZBlinkPropertyDefinition(d, db, 1, ef)) return 0;
    }
    ZBtrace(ZB_TR_INIT, "prop database basic flag settings completed");
    for (PropDefinitionP d = db->first; d; d = d->next) {
        if (d->subfields && !ZBparsePropDefinitionCompoundFields(d, ef))
            ZBtrace(ZB_TR_INIT, "subfields of %s do not parse", name(d));
        if (d->pdepend && !d->ndep) ZBparsePropertyDependencies(d, nullptr, nullptr);
        decode_special_values(d);
    }
    ZBtrace(ZB_TR_INIT, "prop database dependencies parsed");
    for (auto &k : ctxkeys) {
        PropDefinitionP d = ZBgetPropDefinition(reinterpret_cast<PropArg>(k.prop), 2);
        if (d) ZBaddPropertyFileTag(d, "ctx", k.tag, ef);
    }
    return 1;
}

void ZBclearPropertyCache(PropDatabase *db) {
    if (!db) return;
    for (PropCacheSlot *c : {db->namecache, db->hashcache}) {
        if (!c) continue;
        int n = c == db->namecache ? ZB_PROPNAMECACHE : ZB_PROPHASHCACHE;
        for (int i = 0; i < n; ++i) free_slot(&c[i]);
    }
    db->cachenext = db->cacheused = 0;
    hashused = 0;
    clear_hash_notes(db);
    if (db == &globcontrol.propdb) drop_name_index();
    // The slot arrays go with the code array: a database started again
    // makes its own (and zeroes the record first).
    ZBfree(db->namecache);
    ZBfree(db->hashcache);
    db->namecache = db->hashcache = nullptr;
    ZBfree(db->codes);
    __atomic_store_n(&db->codes, static_cast<PropDefinitionP *>(nullptr), __ATOMIC_RELEASE);
    db->codealloc = 0;
    zb_property_names_changed();
    zbp::definitions_changed();
    if (retired) {
        for (auto *a : *retired) ZBfree(a);
        delete retired;
        retired = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(unresolved_mutex);
        delete unresolved;
        unresolved = nullptr;
        drop_wait_index();
    }
}

void ZBaddToPropertyCache(PropDatabase *db, PropDefinitionP def, int link, const char *pname,
                          int nameowned, const char *altname, int altowned) {
    if (!db || !db->namecache || !db->hashcache) return;
    // The caller holds the read lock (upgraded here) or the write lock.
    int mode = i_am_writer(db) ? 1 : 2;
    if (!ZBlockPropertyDB(db, mode)) return;
    if (link && def && !ZBlinkPropertyDefinition(def, db, 0, nullptr)) {
        ZBunlockPropertyDB(db, mode);
        return;
    }
    if (pname) cache_one(db, pname, nameowned, def);
    if (altname && (!pname || std::strcmp(altname, pname))) cache_one(db, altname, altowned, def);
    ZBunlockPropertyDB(db, mode);
}

void ZBremoveFromPropertyCache(PropDatabase *db, const char *pname, PropDefinitionP def) {
    if (!db || (!pname && !def)) return;
    if (!ZBlockPropertyDB(db, 1)) return;
    if (def) zb_forget_unresolved(def);
    if (!db->namecache || !db->hashcache) {
        ZBunlockPropertyDB(db, 1);
        return;
    }
    auto match = [&](const PropCacheSlot &s) {
        return (pname && s.name && !std::strcmp(s.name, pname)) || (def && s.def == def);
    };
    if (!def) {
        // By name alone: the entries of the name lie side by side in the
        // sorted cache, found by halving.
        int lo = find_sorted(db, pname);
        if (lo >= 0) {
            int hi = lo + 1;
            while (lo > 0 && match(db->namecache[lo - 1])) --lo;
            while (hi < db->cacheused && match(db->namecache[hi])) ++hi;
            for (int i = lo; i < hi; ++i) free_slot(&db->namecache[i]);
            std::memmove(&db->namecache[lo], &db->namecache[hi], sizeof(PropCacheSlot) * (db->cacheused - hi));
            const int n = db->cacheused - (hi - lo);
            for (int i = n; i < db->cacheused; ++i) db->namecache[i] = kEmptySlot;
            db->cacheused = db->cachenext = n;
        }
        const int key = static_cast<int>(ZBgetPropertyNameKey(pname));
        PropCacheSlot *hs = &db->hashcache[key];
        if (match(*hs)) {
            unnote_hash_slot(db, hs->def, key);
            free_slot(hs);
            --hashused;
        }
        ZBunlockPropertyDB(db, 1);
        return;
    }
    int n = 0;
    for (int i = 0; i < db->cacheused; ++i) {
        if (match(db->namecache[i]))
            free_slot(&db->namecache[i]);
        else
            db->namecache[n++] = db->namecache[i];
    }
    // Compaction: the freed places are the next to fill.  A removal that
    // found nothing leaves the insertion point alone (a full cache would
    // otherwise be told to insert past its end).
    if (n != db->cacheused) {
        for (int i = n; i < db->cacheused; ++i) db->namecache[i] = kEmptySlot;
        db->cacheused = db->cachenext = n;
    }
    HashNotes &notes = hash_notes();
    if (db == &globcontrol.propdb && notes.whole) {
        // The definition's own slots, and the slot of the name when one is
        // given.
        auto drop = [&](int i) {
            if (!match(db->hashcache[i])) return;
            unnote_hash_slot(db, db->hashcache[i].def, i);
            free_slot(&db->hashcache[i]);
            --hashused;
        };
        if (pname) drop(static_cast<int>(ZBgetPropertyNameKey(pname)));
        auto range = notes.slots.equal_range(def);
        for (auto it = range.first; it != range.second; ++it) {
            PropCacheSlot &hs = db->hashcache[it->second];
            if (hs.def != def) continue;
            free_slot(&hs);
            --hashused;
        }
        notes.slots.erase(range.first, range.second);
    } else {
        for (int i = 0; i < ZB_PROPHASHCACHE && hashused > 0; ++i)
            if (match(db->hashcache[i])) {
                unnote_hash_slot(db, db->hashcache[i].def, i);
                free_slot(&db->hashcache[i]);
                --hashused;
            }
    }
    ZBunlockPropertyDB(db, 1);
}

int zb_deferred_dependency_parses = 0;

namespace {
// Dependency parses links left for the end of their thread's hold of the
// database's lock; each keeps its definition counted until it is done.
// (Kept in one list under a mutex, not in thread data: the library's
// thread data must stay small, and the list is empty but under contention.)
struct DeferredParse {
    PropDefinitionP def;
    ErrorFuncP ef;
    pthread_t thread;
};
std::mutex deferred_mutex;
std::vector<DeferredParse> *deferred_parses = nullptr;

void defer_parse(PropDefinitionP def, ErrorFuncP ef) {
    const pthread_t me = pthread_self();
    {
        std::lock_guard<std::mutex> g(deferred_mutex);
        if (!deferred_parses && !(deferred_parses = new (std::nothrow) std::vector<DeferredParse>())) {
            ZBerror(ef, 1);  // (the list stays marked unresolved when it was)
            return;
        }
        for (const DeferredParse &p : *deferred_parses)
            if (p.def == def && pthread_equal(p.thread, me)) return;
        try {
            deferred_parses->push_back({def, ef, me});
        } catch (const std::bad_alloc &) {
            ZBerror(ef, 1);
            return;
        }
        ZBincrPropRefcount(def);
        __atomic_add_fetch(&zb_deferred_dependency_parses, 1, __ATOMIC_RELEASE);
    }
}

// The calling thread's deferred parses no longer use the error function of
// the link that made them (it serves only while that call lasts).
void forget_deferred_error_functions() {
    const pthread_t me = pthread_self();
    std::lock_guard<std::mutex> g(deferred_mutex);
    if (deferred_parses)
        for (DeferredParse &p : *deferred_parses)
            if (pthread_equal(p.thread, me)) p.ef = nullptr;
}
}  // namespace

int ZBlinkPropertyDefinition(PropDefinitionP def, PropDatabase *db, int lock, ErrorFuncP ef) try {
    if (!def || !db) return 0;
    if (lock && !ZBlockPropertyDB(db, 1)) return ZBerror(ef, 1);
    zkit::ScopeExit unlock([&] {
        if (lock) ZBunlockPropertyDB(db, 1);
    });
    // Everything that allocates comes before the link, so that a definition
    // that cannot be linked leaves the database as it was: the room for a
    // retired code array and for the definition among the unresolved ones,
    // and the unresolved definitions to parse again.
    std::vector<PropDefinitionP> todo;
    {
        std::lock_guard<std::mutex> g(unresolved_mutex);
        if (!unresolved && !(unresolved = new (std::nothrow) std::vector<PropDefinitionP>())) return ZBerror(ef, 1);
        todo = to_parse_again(def);
        if (unresolved->size() == unresolved->capacity()) unresolved->reserve(2 * unresolved->size() + 16);
    }
    // The code array grows first: a definition that cannot be entered there
    // is not linked at all.
    uint32_t top = def->pid > db->maxcode ? def->pid : db->maxcode;
    if (top >= db->codealloc) {
        uint32_t n = top + 256;
        if (!retired && !(retired = new (std::nothrow) std::vector<PropDefinitionP *>())) return ZBerror(ef, 1);
        retired->reserve(retired->size() + 1);
        auto *a = static_cast<PropDefinitionP *>(ZBcalloc(sizeof(PropDefinitionP) * n));
        if (!a) return ZBerror(ef, 1);
        if (db->codes) std::memcpy(a, db->codes, sizeof(PropDefinitionP) * db->codealloc);
        PropDefinitionP *old = db->codes;
        __atomic_store_n(&db->codes, a, __ATOMIC_RELEASE);
        __atomic_store_n(&db->codealloc, n, __ATOMIC_RELEASE);
        if (old) retired->push_back(old);
    }
    def->next = nullptr;
    def->prev = db->last;
    if (db->last)
        db->last->next = def;
    else
        db->first = def;
    db->last = def;
    index_linked(db, def);
    __atomic_store_n(&db->maxcode, top, __ATOMIC_RELEASE);
    db->defcount++;
    if (def->instance <= 1) {
        if (def->pid > 0) __atomic_store_n(&db->codes[def->pid], def, __ATOMIC_RELEASE);
        // (a caller may link without the write lock, whose release would
        // announce it: a code may name another definition now)
        zb_property_names_changed();
        zbp::definitions_changed();
    } else {
        ZBtrace(ZB_TR_INIT, "do not enter property definition instance %d for %s", def->instance,
                name(def));
    }
    // The lists are parsed inside the database's write lock, so their
    // definitions' locks are only tried: a thread holding one may be asking
    // for the database's lock.  A list whose lock is held is parsed again
    // once this thread lets the database's lock go.
    bool busy = false;
    zbp::parse_dependencies(def, nullptr, ef, &busy);
    if (busy) defer_parse(def, ef);
    for (PropDefinitionP d : todo)
        if (d != def && (__atomic_load_n(&d->pstatus, __ATOMIC_ACQUIRE) & PS_DEPUNRESOLVED)) {
            zbp::parse_dependencies(d, def, nullptr, &busy);
            if (busy) defer_parse(d, nullptr);
        }
    {
        std::lock_guard<std::mutex> g(unresolved_mutex);
        for (PropDefinitionP d : todo)
            if (!(__atomic_load_n(&d->pstatus, __ATOMIC_ACQUIRE) & PS_DEPUNRESOLVED)) forget_unresolved_locked(d);
        if (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & PS_DEPUNRESOLVED) note_unresolved_locked(def);
    }
    unlock.run();
    if (__atomic_load_n(&zb_deferred_dependency_parses, __ATOMIC_ACQUIRE)) {
        zb_parse_deferred_dependencies(db);
        forget_deferred_error_functions();
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBlinkPropertyDefinition", ef);
    return 0;
}

void zb_parse_deferred_dependencies(PropDatabase *db) {
    if (!db || i_am_writer(db) || zb_thread_holds_rw_lock(&db->lock.lock)) return;
    // (the thread's own taken out first: the parses' lookups lock the
    // database, whose release comes back here)
    const pthread_t me = pthread_self();
    std::vector<DeferredParse> run;
    {
        std::lock_guard<std::mutex> g(deferred_mutex);
        if (!deferred_parses) return;
        size_t k = 0;
        for (DeferredParse &p : *deferred_parses) {
            if (!pthread_equal(p.thread, me)) {
                (*deferred_parses)[k++] = p;
                continue;
            }
            try {
                run.push_back(p);
            } catch (const std::bad_alloc &) {
                (*deferred_parses)[k++] = p;  // (left for the next release)
            }
        }
        deferred_parses->resize(k);
        __atomic_sub_fetch(&zb_deferred_dependency_parses, static_cast<int>(run.size()), __ATOMIC_RELEASE);
    }
    for (DeferredParse &p : run) {
        PropDefinitionP d = p.def;
        if (d->pvalid && (d->prev || d->next || db->first == d)) {
            if (ZBparsePropertyDependencies(d, nullptr, p.ef)) zb_forget_unresolved(d);
        }
        ZBdecrPropRefcount(d);
    }
}

void zb_note_all_unresolved(PropDatabase *db) {
    if (!db || !ZBlockPropertyDB(db, 1)) return;
    for (PropDefinitionP d = db->first; d; d = d->next)
        if (__atomic_load_n(&d->pstatus, __ATOMIC_ACQUIRE) & PS_DEPUNRESOLVED) zb_note_unresolved(d);
    ZBunlockPropertyDB(db, 1);
}

void zb_note_unresolved(PropDefinitionP def) { zb_note_unresolved_words(def, nullptr, 0); }

void zb_note_unresolved_words(PropDefinitionP def, char *const *words, int count) {
    PropDatabase *db = &globcontrol.propdb;
    // Only linked definitions: deletion from the database forgets them.
    if (!def || !def->pvalid || !(def->prev || def->next || db->first == def)) return;
    std::lock_guard<std::mutex> g(unresolved_mutex);
    note_unresolved_locked(def, words, count);
}

void zb_forget_unresolved(PropDefinitionP def) {
    std::lock_guard<std::mutex> g(unresolved_mutex);
    forget_unresolved_locked(def);
}

}  // extern "C"

const std::vector<PropDefinitionP> *zbp::definitions_named(PropDatabase *db, const char *name) {
    static const std::vector<PropDefinitionP> none;
    if (db != &globcontrol.propdb || !name) return nullptr;
    if (!name_index || names_stale.load(std::memory_order_acquire)) {
        if (!may_change_index(db) || !make_name_index(db)) return nullptr;
    }
    auto it = name_index->find(name_key(name));
    return it == name_index->end() ? &none : &it->second;
}

void zbp::index_unlinked(PropDatabase *db, PropDefinitionP def) {
    if (db != &globcontrol.propdb || !name_index) return;
    if (may_change_index(db) && def->author.itemname) {
        auto it = name_index->find(name_key(def->author.itemname));
        if (it != name_index->end()) {
            std::vector<PropDefinitionP> &v = it->second;
            auto at = std::find(v.begin(), v.end(), def);
            if (at != v.end()) {
                v.erase(at);
                if (v.empty()) name_index->erase(it);
                return;
            }
        }
    }
    // (not where its name says: it was indexed under another)
    names_stale.store(true, std::memory_order_release);
}

void zbp::name_may_have_moved() { names_stale.store(true, std::memory_order_release); }

extern "C" {

// ---- label properties of the object classes -----------------------------------------

int ZBinitLabelProperties(void) {
    int ok = 1;
    for (int row = 0; row < ZB_OBJCLASS_ROWS; ++row) {
        PropCode key = zb_objclass_keyprop(row);
        if (key == 0) {
            if (!zb_objclass_row_exists(row)) break;
            continue;
        }
        PropDefinitionP d = ZBgetPropDefinition(key, 1);
        if (!d) {
            // The library goes on without the class's label property.
            ZBtrace(ZB_TR_INIT, "object label property %u not resolved", key);
            std::fprintf(stderr, "object label property %u not resolved\n", key);
            ok = 0;
            continue;
        }
        zb_objclass_set_keyprop(row, d->pid);
        d->pflags |= TRUSTED | PORTABLE | AUTOBACKUP | RPCEXPORT | LABELKEY;
    }
    ZBtrace(ZB_TR_INIT, "prop database object key properties marked");
    return ok;
}

PropDefinitionP ZBgetLabelPropertyFromObjectClass(int row) {
    PropCode key = zb_objclass_keyprop(row);
    return key ? ZBgetPropDefinition(key, 1) : nullptr;
}

}  // extern "C"

// ---- start-up and shutdown steps ------------------------------------------------------

void zb_hook_init_property_database(void) {
    if (globcontrol.propdb.codes) return;
    zb_build_propdata();
    if (!ZBinitPropertyDatabase(&globcontrol.propdb, &propdata[0], nullptr)) return;
    adjust_builtins();
}

void zb_hook_init_label_properties(void) { ZBinitLabelProperties(); }

void zb_hook_use_internal_screen_function(void) {
    PropDefinitionP d = ZBgetPropDefinition(reinterpret_cast<PropArg>("E_SCREEN"), 2);
    if (d) {
        __atomic_store_n(&d->computefunc, &ZBgetE_SCREEN, __ATOMIC_RELAXED);
        d->pftype = PF_C;
        __atomic_or_fetch(&d->pstatus, PS_BUILTIN, __ATOMIC_RELEASE);
    }
    d = ZBgetPropDefinition(reinterpret_cast<PropArg>("E_NO_HYDROGEN_SCREEN"), 2);
    if (d) {
        __atomic_store_n(&d->computefunc, &ZBgetE_NO_HYDROGEN_SCREEN, __ATOMIC_RELAXED);
        d->pftype = PF_C;
        __atomic_or_fetch(&d->pstatus, PS_BUILTIN, __ATOMIC_RELEASE);
        ZBsetInterpreterLevel(&d->ptdata[0].ipinfo, d->ptdata[0].ipinfo.type, 0, nullptr, 0);
    }
}

void zb_hook_set_image_function_type(void) {
    PropDefinitionP gif = ZBgetPropDefinition(reinterpret_cast<PropArg>("E_GIF"), 2);
    if (gif) gif->pftype = PF_C;
}

void zb_hook_free_property_definitions(void) {
    PropDatabase *db = &globcontrol.propdb;
    if (!db->codes) return;
    zb_free_retired(1);
    zb_property_names_changed();
    for (PropDefinitionP d = db->first; d; d = d->next) {
        if (d->pvtype == P_COMPOUND && (d->pstatus & (PS_DEFAULTDECODED | PS_MAGICDECODED))) {
            // A shared default or magic compound value is freed now.
            if ((d->pstatus & PS_DEFAULTDECODED) && d->default_pval.c.fdata) d->default_pval.c.fdata->vrefcount = 1;
            if ((d->pstatus & PS_MAGICDECODED) && d->magic_pval.c.fdata) d->magic_pval.c.fdata->vrefcount = 1;
        }
        ZBfreeDecodedPropValues(d);
    }
    // The caches go first, so that deleting many definitions scans nothing.
    for (int i = 0; i < ZB_PROPNAMECACHE; ++i) free_slot(&db->namecache[i]);
    for (int i = 0; i < ZB_PROPHASHCACHE; ++i) free_slot(&db->hashcache[i]);
    db->cachenext = db->cacheused = 0;
    hashused = 0;
    clear_hash_notes(db);
    for (PropDefinitionP d = db->first, n; d; d = n) {
        n = d->next;
        ZBfreeCompoundInfo(&d->cpdinfo, 0);
        zbp::dep_write_begin();
        if (d->depend_props != d->depend_buffer) ZBfree(d->depend_props);
        d->depend_props = d->depend_buffer;
        d->ndepalloc = ZB_DEPBUFFER;
        d->ndep = 0;
        zbp::dep_write_end();
        for (auto &t : d->ptdata) {
            ZBfree(t.ipinfo.name);
            ZBfree(t.ipinfo.proclist);
            ZBinitInterpreterInfo(&t.ipinfo, nullptr);
            ZBfree(t.parameters);
            t.parameters = nullptr;
        }
        zbp::parameters_changed();
        if (d->pstatus & PS_OWNED) ZBfree(d->pprecompute);
        d->pprecompute = nullptr;
        ZBclearFileList(&d->pauxdata, (d->pstatus & PS_OWNED) ? 1 : 0);
        ZBclearFileList(&d->ptestdata, (d->pstatus & PS_OWNED) ? 1 : 0);
        if ((d->pstatus & PS_HEAPBUILTIN) || (!(d->pstatus & PS_BUILTIN) && d->pid > ZB_NBUILTINPROPS)) {
            d->prefcount = 0;
            ZBdeletePropDefinition(d, nullptr);
        } else if (d->pstatus & (PS_OWNED | PS_PARAMSOWNED)) {
            // A built-in record gives back what it was made to own.
            ZBresetPropertyDefinition(d);
            if (d->pstatus & PS_OWNED) ZBfree(d->author.itemname);
            d->author.itemname = nullptr;
            __atomic_and_fetch(&d->pstatus, ~(PS_OWNED | PS_PARAMSOWNED), __ATOMIC_RELEASE);
        }
    }
    ZBclearPropertyCache(db);
    zb_reset_named_property_count();
}
