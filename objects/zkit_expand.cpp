// Superatoms: identifying abbreviation labels by the dictionary, and the
// dictionary's decoded fragments and search patterns.
//
// A fragment is decoded once per process, under the dictionary's lock, and
// its cell then keeps it; readers load the cell with acquire order, so a
// thread that sees the pointer sees the finished ensemble.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_expand_int.h"

namespace {

using namespace zkcodes;

constexpr int kNotImplemented = 24;
constexpr int kNoMemory = 1;
// Query type codes of A_QUERY's "type" field.
constexpr int kQueryAny = 1;
constexpr int kQueryList = 2;
// Longest code compared.
constexpr size_t kMaxCode = 64;

std::mutex dictionary_lock;

bool is_ws(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0;
}

// Calls f(code, hidden) for every code of a row until f returns true.
template <typename F>
bool for_each_code(const char *codes, F f) {
    if (!codes) return false;
    char buf[kMaxCode];
    const unsigned char *p = reinterpret_cast<const unsigned char *>(codes);
    while (*p) {
        while (*p && is_ws(*p)) p++;
        if (!*p) break;
        const unsigned char *s = p;
        while (*p && !is_ws(*p)) p++;
        bool hidden = *s == '!';
        if (hidden) s++;
        const size_t n = static_cast<size_t>(p - s);
        if (n == 0 || n >= sizeof buf) continue;
        std::memcpy(buf, s, n);
        buf[n] = 0;
        if (f(buf, hidden)) return true;
    }
    return false;
}

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

std::atomic_ref<zkit_ens *> cell_of(zkit_ens *&p) { return std::atomic_ref<zkit_ens *>(p); }

// Where a bracketed element list ("[Li,Na,K]") stands in a fragment text:
// the ordinal of its atom among the text's atoms and its elements.
struct ListAtom {
    int ordinal;
    std::vector<int> elements;
};

int element_of(const std::string &sym) {
    int type = 0, element = 0, iso = 0;
    if (!ZBdecodeAtomSymbol(sym.c_str(), 0, 0, &type, &element, &iso, nullptr) || type != 1)
        return 0;
    return element;
}

// Rewrites element lists as "[*]" and records them.  The atoms of a SMILES
// text are counted as the decoder makes them: bracketed atoms, organic
// symbols ("Cl" and "Br" as one) and "*".
bool split_lists(const char *smiles, std::string &out, std::vector<ListAtom> &lists) {
    int ordinal = 0;
    for (const char *p = smiles; *p;) {
        const char c = *p;
        if (c == '[') {
            const char *e = std::strchr(p, ']');
            if (!e) return false;
            std::string inside(p + 1, e);
            if (inside.find(',') != std::string::npos) {
                ListAtom la{ordinal, {}};
                size_t start = 0;
                while (start <= inside.size()) {
                    size_t comma = inside.find(',', start);
                    if (comma == std::string::npos) comma = inside.size();
                    const int z = element_of(inside.substr(start, comma - start));
                    if (z <= 0) return false;
                    la.elements.push_back(z);
                    start = comma + 1;
                }
                lists.push_back(std::move(la));
                out += "[*]";
            } else {
                out.append(p, e + 1);
            }
            ordinal++;
            p = e + 1;
            continue;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*') {
            if ((c == 'C' && p[1] == 'l') || (c == 'B' && p[1] == 'r')) {
                out.append(p, 2);
                p += 2;
            } else {
                out += c;
                p++;
            }
            ordinal++;
            continue;
        }
        out += c;
        p++;
    }
    return true;
}

// Gives every query atom of a decoded fragment its A_QUERY type: "any" for
// "[*]", "list" with its elements for an element list.
bool mark_query_atoms(zkit_ens *ens, const std::vector<ListAtom> &lists, ErrorFuncP ef) {
    PropAccess type, query;
    ZBinitPacs(ef, &type, &query, nullptr);
    if (!ZBneedValid(ZBPROP(kA_TYPE), major(ens), ef, &type)) return false;
    if (!ZBattachProp(ZBPROP(kA_QUERY), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, ef, &query) ||
        query.slot < 0)
        return false;
    ZBpacSetPropStatus(&query, 1, PROPORIGIN_CALC, -1);
    const int64_t ftype = ZBgetNamedCompoundFieldIndex(query.ps, "type");
    const int64_t flist = ZBgetNamedCompoundFieldIndex(query.ps, "list");
    if (ftype < 0 || flist < 0) return false;
    size_t next = 0;
    int ordinal = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, ordinal++) {
        if (o->pval[type.slot].l != kAtomQuery) continue;
        PropValue v = pv_null;
        const bool list = next < lists.size() && lists[next].ordinal == ordinal;
        v.l = list ? kQueryList : kQueryAny;
        if (!ZBreplaceCompoundField(&query, o, ftype, &v, 0)) return false;
        if (!list) continue;
        const std::vector<int> &els = lists[next++].elements;
        if (!ZBresizeCompoundField(&query, o, flist, static_cast<int>(els.size()))) return false;
        IntVec &iv = o->pval[query.slot].c.fields[flist].iv;
        for (size_t k = 0; k < els.size() && k < iv.size; k++) iv.elements[k] = els[k];
    }
    return true;
}

bool valid_row(int row) { return row >= 0 && row < ZB_SUPERATOM_ROWS; }

// The cached ensemble of a row, decoded under the dictionary's lock when
// the cell is still empty.
zkit_ens *cached(int row, bool pattern, ErrorFuncP ef) {
    if (!valid_row(row)) return nullptr;
    zkit_superatom &r = supertab[row];
    zkit_ens *&slot = pattern ? r.substructure : r.structure;
    if (zkit_ens *e = cell_of(slot).load(std::memory_order_acquire)) return e;
    if (!r.smiles || !*r.smiles) return nullptr;
    std::lock_guard<std::mutex> hold(dictionary_lock);
    if (zkit_ens *e = cell_of(slot).load(std::memory_order_relaxed)) return e;
    zkit_ens *e = zkexpand::decode_fragment(
        r.smiles, pattern ? zkexpand::kPatternFlags : zkexpand::kFragmentFlags, ef);
    if (!e) return nullptr;
    // Everything a copy or a match reads is computed now, while the
    // ensemble is still private to this thread.
    // A_FLAGS takes its default where it cannot be computed.
    const int defaults = 2 | NEED_DEFAULTONFAIL | NEED_QUIET;
    if (!ZBneed(ZBPROP(kA_FLAGS), major(e), defaults, ef, nullptr) ||
        !ZBneedMulti(major(e), ef, ZBPROP(kA_FORMAL_CHARGE), 0, nullptr, ZBPROP(kA_ELEMENT), 0,
                     nullptr, ZBPROP(kB_ORDER), 0, nullptr, ZBPROP(kB_TYPE), 0, nullptr,
                     ZBPROP(0))) {
        ZBdestroyEns(e, nullptr);
        return nullptr;
    }
    cell_of(slot).store(e, std::memory_order_release);
    return e;
}

}  // namespace

namespace zkexpand {

zkit_ens *decode_fragment(const char *smiles, unsigned flags, ErrorFuncP ef) {
    if (!smiles) return nullptr;
    std::string text;
    std::vector<ListAtom> lists;
    if (!split_lists(smiles, text, lists)) {
        ZBerror(ef, 283);
        return nullptr;
    }
    zkit_ens *e = ZBdecodeSmilesString(nullptr, text.c_str(), flags, nullptr, nullptr, ef);
    if (!e) return nullptr;
    if (!mark_query_atoms(e, lists, ef)) {
        ZBdestroyEns(e, nullptr);
        ZBerror(ef, kNoMemory);
        return nullptr;
    }
    return e;
}

zkit_ens *row_structure(int row, ErrorFuncP ef) { return cached(row, false, ef); }
zkit_ens *row_pattern(int row, ErrorFuncP ef) { return cached(row, true, ef); }

}  // namespace zkexpand

extern "C" {

int ZBidentifySuperatom(const char *label, int allowhidden) {
    if (!label) return -1;
    while (*label && is_ws(static_cast<unsigned char>(*label))) label++;
    if (!*label) return -1;
    for (int row = 0; row < ZB_SUPERATOM_ROWS && supertab[row].name; row++) {
        const bool hit = for_each_code(supertab[row].codes, [&](const char *code, bool hidden) {
            return (!hidden || allowhidden) && strlazycmp(code, label) == 0;
        });
        if (hit) return row;
    }
    return -1;
}

int ZBbuildFragmentTable(ErrorFuncP errfunc) {
    // The fragment table is a table object; until tables exist, the
    // dictionary is read directly.
    return ZBerror(errfunc, kNotImplemented);
}

}  // extern "C"
