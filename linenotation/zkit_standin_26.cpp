// Stand-in registrations of A_SMILES_RANK and A_SMILES_INDEX, until the
// extra built-in property set (compute/zkit_xprops1, start-up) registers
// them with their codes 237 and 238: the first writer call that needs one
// defines it in the property database by name.
#include <mutex>

#include "compute/zkit_smilesrank_int.h"
#include "linenotation/zkit_smiles_write_int.h"

namespace {

// Hands out the definitions of two integer atom properties, creating each in the property database
// when a lookup does not find it. Both entry points go through define, which tries the name cache,
// then the database under this mutex, and only then creates.
std::mutex g_def_mux;

PropDefinitionP define(zbrank::NameCache &cache, const char *name, const char *description,
                       const char *menuname, PropComputeFunc func, const char *funcname,
                       uint32_t inval, ErrorFuncP ef) {
    PropDefinitionP def = zbrank::definition(cache);
    if (def) return def;
    std::lock_guard<std::mutex> lk(g_def_mux);
    // Looked up again under the mutex, since another thread may have created the definition while
    // this one waited; without this it could be created twice.
    def = ZBgetPropDefinition(ZBPROP(name), 2);
    if (def) return def;
    def = ZBcreatePropDefinition(ZBPROP(name), 1, 1, ef);
    if (!def) return nullptr;
    int tok = ZBlockPropertyMutex(def, 1);
    def->pobjclass = P_ATOM;
    def->pvtype = P_INT;
    def->pinvalmode = inval;
    def->pflags |= PORTABLE | TRUSTED;
    // The definition owns its strings, so the old one is freed before a fresh copy takes its
    // place.
    ZBfree(def->pdescription);
    def->pdescription = ZBdupString(description, nullptr);
    ZBfree(def->pmenuname);
    def->pmenuname = ZBdupString(menuname, nullptr);
    if (func) {
        def->pftype = PF_C;
        def->computefunc = func;
        ZBfree(def->computefuncname);
        def->computefuncname = ZBdupString(funcname, nullptr);
        def->ptimeout = 15;
    } else {
        // Without a function there is nothing to compute on demand; values have to be stored by
        // other code.
        def->pftype = PF_NONE;
    }
    ZBunlockPropertyMutex(def, tok);
    return def;
}

}  // namespace

PropDefinitionP zb26_rank_definition(ErrorFuncP ef) {
    return define(ZBNAME("A_SMILES_RANK"), "A_SMILES_RANK", "Unique SMILES ranking of atoms", "SMILES Rank", ZBgetA_SMILES_RANK,
                  "ZBgetA_SMILES_RANK", INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_MERGE | INVAL_HADD, ef);
}

// Passes no compute function, so this property takes the PF_NONE branch.
PropDefinitionP zb26_index_definition(ErrorFuncP ef) {
    return define(ZBNAME("A_SMILES_INDEX"), "A_SMILES_INDEX", "Atom index in SMILES string (-1 for implicit atoms)", "SMILES Index",
                  nullptr, nullptr, INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_MERGE | INVAL_HADD, ef);
}
