// Reaction SMILES: reactants ">" agents ">" products, each part an ordinary
// SMILES (or SMARTS) string decoded into one ensemble of a reaction, with
// the ensemble's role (1 reactant, 2 product, 8 agent) in its role field and
// in E_REACTION_ROLE.  A text after the products names the reaction.
#include <cstring>
#include <string>

#include "objects/zkit_objects_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kErrSyntax = 138;
constexpr int kRoleReactant = 1, kRoleProduct = 2, kRoleAgent = 8;
// Upper-case symbols are aliphatic in SMARTS mode: what a trailing "!" asks.
constexpr unsigned kFlagAliphatic = 0x800u;

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Drops trailing "!" marks; true when there were any.
bool strip_marks(std::string &part) {
    if (part.empty() || part.back() != '!') return false;
    while (!part.empty() && part.back() == '!') part.pop_back();
    return true;
}

// Cuts the products part at the first white space after its SMILES: the
// SMILES stays in part, the trimmed rest goes to name.
void split_name(std::string &part, std::string &name) {
    size_t b = 0;
    while (b < part.size() && is_space(static_cast<unsigned char>(part[b]))) b++;
    size_t e = b;
    while (e < part.size() && !is_space(static_cast<unsigned char>(part[e]))) e++;
    size_t nb = e, ne = part.size();
    while (nb < ne && is_space(static_cast<unsigned char>(part[nb]))) nb++;
    while (ne > nb && is_space(static_cast<unsigned char>(part[ne - 1]))) ne--;
    name.assign(part, nb, ne - nb);
    part = part.substr(b, e - b);
}

}  // namespace

extern "C" {

zkit_reaction *ZBdecodeReactionSmiles(zkit_reaction *reaction, const char *text,
                                      unsigned int flags, const char *macroset, ContextP pool,
                                      ErrorFuncP errfunc) try {
    if (!text) text = "";
    const char *first = std::strchr(text, '>');
    const char *second = first ? std::strchr(first + 1, '>') : nullptr;
    if (!second || std::strchr(second + 1, '>')) {
        ZBerror(errfunc, kErrSyntax, text);
        return nullptr;
    }
    std::string reactants(text, static_cast<size_t>(first - text));
    std::string agents(first + 1, static_cast<size_t>(second - first - 1));
    std::string products(second + 1), name;

    zkit_reaction *rx = reaction;
    if (!rx) {
        const int parts = !reactants.empty() + !agents.empty() + !products.empty();
        rx = ZBcreateReaction(parts, (flags & ZB_SMILES_WITHHANDLE) ? 1 : 0, pool, errfunc);
        if (!rx) return nullptr;
    }
    // The reaction's ensembles are filled in decoding order; a part for
    // which none is left gets a new one.
    uint32_t next = 0;
    PropDefinitionP roledef = ZBgetPropDefinition(ZBPROP("E_REACTION_ROLE"), 0x2);
    auto decode = [&](std::string &part, unsigned partflags, int role) -> zkit_ens * {
        zkit_ens *target = next < rx->nens ? rx->e[next] : nullptr;
        zkit_ens *ens = ZBdecodeSmilesString(target, part.c_str(), partflags, macroset, pool, errfunc);
        if (!ens) return nullptr;
        if (!target && !ZBlinkEnsToReaction(ens, &rx->x, pool, errfunc)) {
            ZBdestroyEns(ens, nullptr);
            return nullptr;
        }
        next++;
        zkobj::set_reaction_role(ens, role, roledef, errfunc);
        return ens;
    };
    auto fail = [&]() -> zkit_reaction * {
        if (!reaction) ZBdestroyReactionEx(rx, 0, errfunc);
        return nullptr;
    };
    if (!reactants.empty()) {
        const unsigned f = strip_marks(reactants) ? flags | kFlagAliphatic : flags;
        if (!decode(reactants, f, kRoleReactant)) return fail();
    }
    if (!products.empty()) {
        split_name(products, name);
        const unsigned f = strip_marks(products) ? flags | kFlagAliphatic : flags;
        zkit_ens *ens = decode(products, f, kRoleProduct);
        if (!ens) return fail();
        if (!name.empty() && !ZBensStringProp(ZBPROP("X_NAME"), ens, name.c_str(), errfunc, nullptr))
            return fail();
    }
    if (!agents.empty()) {
        // Agents keep the flags as given, marks or not.
        strip_marks(agents);
        if (!decode(agents, flags, kRoleAgent)) return fail();
    }
    return rx;
} catch (...) {
    zkit::report_exception("ZBdecodeReactionSmiles", errfunc);
    return nullptr;
}

}  // extern "C"
