// Alternative representations: the table of the modules that make them and
// the per-ensemble cache of what they made.
//
// Locks, outermost first: the global mutex serialises registering, finding
// and unloading modules; the table mutex guards the rows' identities and
// functions and every ensemble's cache entries, so that unloading a module
// may walk the entries of ensembles that other threads are using; a row's
// own recursive mutex guards its array of ensembles.  Compute functions run
// outside every lock; free and unload functions run under the table mutex,
// which is recursive, so they may call back into this module.
#include "zkit_alter.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// One row of the module table.  A row is free while its name is NULL.
struct AltRepRow {
    Authorship author;          // provenance; itemname is the module name
    uint32_t invalmask;         // INVAL_ codes that discard representations
    char *invalprops;           // own copy of the discarding property names
    void (*initfunc)(void);
    void *(*computefunc)(zkit_ens *, void *, uint32_t *);
    int (*freefunc)(zkit_ens *, AltRepresentation *, ErrorFuncP);
    int (*propfunc)(PropAccessP);
    void (*unloadfunc)(void);
    char *objectfile;           // module file when loaded from one
    char *sourcefile;           // its source file
    Dload dload;                // loader table of the module file
    int nalloc;                 // capacity of ens
    int nens;                   // ensembles entered
    zkit_ens **ens;             // ensembles holding a representation; NULL gaps
    pthread_mutex_t mux;        // guards nalloc, nens, ens (recursive)
    unsigned generation;        // raised whenever the row is emptied
};

AltRepRow altreptab[ZB_NALTREPMODULES];
pthread_mutex_t tablemux = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// The table's lock and the rows' are held while modules' functions run: a
// child forked meanwhile by another thread starts them free, and those the
// forking thread held still held (see zkit::LockFreeInChild).  A free row's
// lock, never made or destroyed, keeps its kind and so stays as it was.
bool table_mine = false;
bool row_mine[ZB_NALTREPMODULES];
void note_holds_for_fork() {
    table_mine = zkit::forking_thread_holds(tablemux);
    for (int r = 0; r < ZB_NALTREPMODULES; ++r) row_mine[r] = zkit::forking_thread_holds(altreptab[r].mux);
}
void locks_free_in_child() {
    zkit::start_free_in_child(tablemux, table_mine);
    for (int r = 0; r < ZB_NALTREPMODULES; ++r) zkit::start_free_in_child(altreptab[r].mux, row_mine[r]);
}
[[maybe_unused]] const bool table_fork_steps =
    zkit::add_fork_steps(zkit::kForkAltRepTable, {note_holds_for_fork, nullptr, locks_free_in_child});

struct Guard {
    pthread_mutex_t *m;
    int token;
    explicit Guard(pthread_mutex_t *mm) : m(mm), token(ZBmutexLock(mm)) {}
    ~Guard() {
        if (token == 1) ZBmutexUnlock(m);
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

bool row_used(int r) { return altreptab[r].author.itemname != nullptr; }

// The row of a module name (case ignored); table mutex or global held.
int find_row(const char *name) {
    if (!name || !*name) return -1;
    for (int r = 0; r < ZB_NALTREPMODULES; ++r)
        if (row_used(r) && strcasecmp(altreptab[r].author.itemname, name) == 0) return r;
    return -1;
}

int free_row() {
    for (int r = 0; r < ZB_NALTREPMODULES; ++r)
        if (!row_used(r)) return r;
    return -1;
}

// The ensemble's entry for a row, or NULL; table mutex held.
AltRepresentation *entry_of(zkit_ens *ens, int row) {
    for (int i = 0; i < ens->naltrepresentations; ++i)
        if (ens->altrepresentations[i].slot == row) return &ens->altrepresentations[i];
    return nullptr;
}

// An empty entry for a row: one a module left behind when it went, or a
// new one at the end; NULL when memory is short.
AltRepresentation *append_entry(zkit_ens *ens, int row) {
    for (int i = 0; i < ens->naltrepresentations; ++i)
        if (ens->altrepresentations[i].slot < 0) {
            ens->altrepresentations[i].slot = row;
            return &ens->altrepresentations[i];
        }
    const size_t n = static_cast<size_t>(ens->naltrepresentations) + 1;
    auto *a = static_cast<AltRepresentation *>(
        ZBcontextRealloc(ens->altrepresentations, n * sizeof(AltRepresentation), ens->context));
    if (!a) return nullptr;
    ens->altrepresentations = a;
    AltRepresentation *e = &a[n - 1];
    e->slot = row;
    e->data = nullptr;
    e->dlen = 0;
    ens->naltrepresentations = static_cast<int32_t>(n);
    return e;
}

// Releases an entry's data through the row's free function.
void release_entry(zkit_ens *ens, AltRepresentation *e, ErrorFuncP ef) {
    const AltRepRow &row = altreptab[e->slot];
    if (e->data && row.freefunc) row.freefunc(ens, e, ef);
    e->data = nullptr;
    e->dlen = 0;
}

// Removes every occurrence of the ensemble from a row's array.
void leave_row(int r, zkit_ens *ens) {
    AltRepRow &row = altreptab[r];
    Guard g(&row.mux);
    for (int i = 0; i < row.nalloc; ++i)
        if (row.ens[i] == ens) {
            row.ens[i] = nullptr;
            row.nens--;
        }
}

// Whether the white-space separated list holds the word.
bool list_has_word(const char *list, const char *word) {
    if (!list || !word || !*word) return false;
    const size_t n = std::strlen(word);
    for (const char *p = list; *p;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char *b = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (static_cast<size_t>(p - b) == n && std::strncmp(b, word, n) == 0) return true;
    }
    return false;
}

bool is_ensemble(const void *obj) {
    const auto *o = static_cast<const zkit_chemobj *>(obj);
    const zkit_objclassdesc *cls = (o && o->control) ? o->control->typedata : nullptr;
    return cls && cls->pobjclass == P_ENS;
}

}  // namespace

extern "C" {

// ---- the module table ----------------------------------------------------------------

int ZBcopyAltRepTableSlot(int r, const AltRepModuleInfo *info) {
    if (r < 0 || r >= ZB_NALTREPMODULES || !info) return 0;
    AltRepRow &row = altreptab[r];
    Guard t(&tablemux);
    ZBcopyAuthorship(&row.author, &info->author, nullptr);
    if (!row.author.itemname) return 0;
    row.invalmask = info->invalmask;
    row.invalprops = info->invalprops ? ZBdupString(info->invalprops, nullptr) : nullptr;
    row.initfunc = info->initfunc;
    row.computefunc = info->computefunc;
    row.freefunc = info->freefunc;
    row.propfunc = info->propfunc;
    row.unloadfunc = info->unloadfunc;
    row.nalloc = row.nens = 0;
    row.ens = nullptr;
    return 1;
}

int ZBregisterAltRepModule(const AltRepModuleInfo *info) {
    if (!info || !info->author.itemname || !*info->author.itemname) return 0;
    Guard g(&globcontrol.globalmutex);
    if (find_row(info->author.itemname) >= 0) return 1;
    const int r = free_row();
    if (r < 0) return 0;
    AltRepRow &row = altreptab[r];
    ZBmutexInit(&row.mux, 1);
    ZBinitDynamicLoaderTable(&row.dload);
    if (!ZBcopyAltRepTableSlot(r, info)) {
        ZBmutexDestroy(&row.mux);
        return 0;
    }
    if (row.initfunc) row.initfunc();
    return 1;
}

int ZBfindAltRepModule(const char *name) {
    Guard g(&globcontrol.globalmutex);
    return find_row(name);
}

int ZBfindFreeAltRepTableSlot(void) {
    Guard g(&globcontrol.globalmutex);
    return free_row();
}

// Empties a row: every registered ensemble's entry loses its data and is
// left at slot -1, the module is told, and the row becomes free.
int ZBdestroyAltRepTableEntry(int r, ErrorFuncP ef) {
    if (r < 0 || r >= ZB_NALTREPMODULES || !row_used(r)) return 0;
    AltRepRow &row = altreptab[r];
    Guard t(&tablemux);
    {
        Guard g(&row.mux);
        for (int i = 0; i < row.nalloc; ++i) {
            zkit_ens *ens = row.ens[i];
            if (!ens) continue;
            for (int k = 0; k < ens->naltrepresentations; ++k) {
                AltRepresentation *e = &ens->altrepresentations[k];
                if (e->slot != r) continue;
                release_entry(ens, e, ef);
                e->slot = -1;
            }
        }
        if (row.unloadfunc) row.unloadfunc();
        ZBfree(row.ens);
        row.ens = nullptr;
        row.nalloc = row.nens = 0;
        ZBfree(row.invalprops);
        row.invalprops = nullptr;
        row.initfunc = nullptr;
        row.computefunc = nullptr;
        row.freefunc = nullptr;
        row.propfunc = nullptr;
        row.unloadfunc = nullptr;
        row.invalmask = 0;
        ZBfreeAuthorship(&row.author, 1, nullptr);
        ZBfree(row.objectfile);
        ZBfree(row.sourcefile);
        row.objectfile = row.sourcefile = nullptr;
        ZBfreeDynamicLoaderTable(&row.dload, 0);
        row.generation++;
    }
    ZBmutexDestroy(&row.mux);
    return 1;
}

int ZBunloadAltRepModule(const char *name, ErrorFuncP ef) {
    Guard g(&globcontrol.globalmutex);
    const int r = find_row(name);
    if (r < 0) return 0;
    return ZBdestroyAltRepTableEntry(r, ef);
}

// ---- the cache of an ensemble --------------------------------------------------------

// Enters the ensemble into a row's array once.
int ZBregisterAltRepresentationEns(int r, zkit_ens *ens) {
    if (r < 0 || r >= ZB_NALTREPMODULES || !ens) return 0;
    AltRepRow &row = altreptab[r];
    Guard g(&row.mux);
    for (int i = 0; i < row.nalloc; ++i)
        if (row.ens[i] == ens) return 1;
    int start = 0;
    if (!row.ens) {
        row.ens = static_cast<zkit_ens **>(ZBcalloc(10 * sizeof(zkit_ens *)));
        if (!row.ens) return 0;
        row.nalloc = 10;
    } else if (row.nens >= row.nalloc) {
        int n = row.nalloc * 2 < 20 ? 20 : row.nalloc * 2;
        auto *a = static_cast<zkit_ens **>(ZBrealloc(row.ens, n * sizeof(zkit_ens *)));
        if (!a) return 0;
        std::memset(a + row.nalloc, 0, (n - row.nalloc) * sizeof(zkit_ens *));
        start = row.nalloc;
        row.ens = a;
        row.nalloc = n;
    }
    for (int i = start; i < row.nalloc; ++i)
        if (!row.ens[i]) {
            row.ens[i] = ens;
            row.nens++;
            return 1;
        }
    return 0;
}

int ZBstoreAltRepresentation(zkit_ens *ens, const char *name, void *data, uint32_t dlen,
                             ErrorFuncP ef) {
    if (!ens) return 0;
    Guard t(&tablemux);
    const int r = find_row(name);
    if (r < 0) return 0;
    AltRepresentation *e = entry_of(ens, r);
    if (e) {
        release_entry(ens, e, ef);
    } else if (!(e = append_entry(ens, r))) {
        return 0;
    }
    if (!ZBregisterAltRepresentationEns(r, ens)) return 0;
    e->data = data;
    e->dlen = dlen;
    return 1;
}

void *ZBgetAltRepresentation(zkit_ens *ens, const char *name, int existingonly, void *arg,
                             uint32_t *dlen) {
    if (dlen) *dlen = 0;
    if (!ens) return nullptr;
    void *(*compute)(zkit_ens *, void *, uint32_t *) = nullptr;
    int (*release)(zkit_ens *, AltRepresentation *, ErrorFuncP) = nullptr;
    unsigned generation = 0;
    int r;
    {
        Guard t(&tablemux);
        r = find_row(name);
        if (r < 0) return nullptr;
        AltRepresentation *e = entry_of(ens, r);
        if (e && e->data) {
            if (dlen) *dlen = static_cast<uint32_t>(e->dlen);
            return e->data;
        }
        if (!e && existingonly) return nullptr;
        if (!e && !append_entry(ens, r)) return nullptr;
        if (!ZBregisterAltRepresentationEns(r, ens)) return nullptr;
        compute = altreptab[r].computefunc;
        release = altreptab[r].freefunc;
        generation = altreptab[r].generation;
    }
    if (!compute) return nullptr;
    uint32_t len = 0;
    void *data = compute(ens, arg, &len);
    if (!data) return nullptr;
    Guard t(&tablemux);
    AltRepresentation *e = row_used(r) && altreptab[r].generation == generation ? entry_of(ens, r)
                                                                               : nullptr;
    if (!e || e->data) {
        // The module went, or another caller filled the entry meanwhile:
        // what was made is given back.
        AltRepresentation tmp = {r, data, len};
        if (release) release(ens, &tmp, nullptr);
        if (!e) return nullptr;
        if (dlen) *dlen = static_cast<uint32_t>(e->dlen);
        return e->data;
    }
    e->data = data;
    e->dlen = len;
    if (dlen) *dlen = len;
    return data;
}

int ZBunregisterAltRepresentationEns(zkit_ens *ens, int r, ErrorFuncP ef) {
    if (!ens) return 1;
    // An ensemble without cached representations is in no row, so no other
    // thread reaches it through the table: nothing to lock for (the usual
    // case when an ensemble is destroyed).
    if (!ens->naltrepresentations && !ens->altrepresentations) return 1;
    Guard t(&tablemux);
    for (int i = 0; i < ens->naltrepresentations; ++i) {
        AltRepresentation *e = &ens->altrepresentations[i];
        if (e->slot < 0 || (r != -1 && e->slot != r)) continue;
        const int slot = e->slot;
        Guard g(&altreptab[slot].mux);
        release_entry(ens, e, ef);
        // An emptied entry stays its row's, and so the ensemble stays in
        // the row: the row's unloading, which reaches only the ensembles in
        // it, must free the entry from a module that is gone.  The
        // ensemble leaves its rows when its entries go.
        if (r == -1) leave_row(slot, ens);
    }
    if (r == -1) {
        ZBcontextFree(ens->altrepresentations, ens->context);
        ens->altrepresentations = nullptr;
        ens->naltrepresentations = 0;
    }
    return 1;
}

int ZBcheckAltRepresentations(void *object, PropDefinitionP ps, uint32_t changecode,
                              ErrorFuncP ef) {
    if (!is_ensemble(object)) return 1;
    auto *ens = static_cast<zkit_ens *>(object);
    if (!ens->naltrepresentations) return 1;
    Guard t(&tablemux);
    for (int i = 0; i < ens->naltrepresentations; ++i) {
        const AltRepresentation &e = ens->altrepresentations[i];
        if (e.slot < 0 || !e.data) continue;
        const AltRepRow &row = altreptab[e.slot];
        if ((changecode & row.invalmask) ||
            (ps && list_has_word(row.invalprops, ps->author.itemname)))
            ZBunregisterAltRepresentationEns(ens, e.slot, ef);
    }
    return 1;
}

// ---- properties computed by a module -------------------------------------------------

int ZBgetAltRepresentationProperty(const char *name, PropAccessP pac) try {
    if (!name || !*name) return 0;
    // A computation that asks for a reload gets the module afresh.
    if (pac && (pac->flags & 0x20)) ZBunloadAltRepModule(name, pac->errfunc);
    int (*prop)(PropAccessP) = nullptr;
    {
        Guard g(&globcontrol.globalmutex);
        const int r = find_row(name);
        if (r >= 0) prop = altreptab[r].propfunc;
    }
    if (!prop) {
        // Not registered: the module file would be "repx_" and the part of
        // the name after its first "_", in lower case.  Only letters,
        // digits and "_" may make that file name.
        const char *us = std::strchr(name, '_');
        std::string base = us ? us + 1 : name;
        if (base.empty()) return 0;
        for (char &c : base) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return 0;
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        Guard g(&globcontrol.globalmutex);
        const int r = free_row();
        if (r < 0) return 0;
        Dload dload;
        ZBinitDynamicLoaderTable(&dload);
        char path[4097];
        const std::string file = "repx_" + base;
        const AltRepModuleInfo *info = nullptr;
        if (ZBautoloadAltRepExtension(file.c_str(), path) && path[0] &&
            ZBloadDynamic(&dload, 0, path, 0, 0) >= 1)
            info = static_cast<const AltRepModuleInfo *>(
                ZBgetLibrarySymbol(&dload, (base + "_info").c_str()));
        if (!info || !info->author.itemname) {
            ZBfreeDynamicLoaderTable(&dload, 0);
            return 0;
        }
        AltRepRow &row = altreptab[r];
        ZBmutexInit(&row.mux, 1);
        if (!ZBcopyAltRepTableSlot(r, info)) {
            ZBmutexDestroy(&row.mux);
            ZBfreeDynamicLoaderTable(&dload, 0);
            return 0;
        }
        row.dload = dload;
        row.objectfile = ZBdupString(path, nullptr);
        row.sourcefile = ZBfindCorrespondingSource(path);
        if (row.initfunc) row.initfunc();
        prop = row.propfunc;
    }
    return prop ? prop(pac) : 0;
} catch (...) {
    zkit::report_exception("ZBgetAltRepresentationProperty", nullptr);
    return 0;
}

}  // extern "C"
