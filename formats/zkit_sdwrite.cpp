// SD data items: the properties named in a file's positive list, written
// after a connection table as "> <name>" items with one value line per
// object.
#include <cstring>
#include <string>
#include <vector>

#include "formats/zkit_mdlwrite_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace zbmdlw {

namespace {
// Takes an unsigned char because a plain char may be signed, and the byte 0xA0 would then be
// negative and never match.
bool separator(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0 ||
           c == ',' || c == ':' || c == ';';
}
}  // namespace

// Two scans alternate, one over separators and one over a name, so "A, B;;C" gives A, B and C.
// Order and duplicates are kept, and a null list gives an empty vector.
std::vector<std::string> list_names(const char *list) {
    std::vector<std::string> names;
    if (!list) return names;
    const char *p = list;
    while (*p) {
        while (*p && separator(static_cast<unsigned char>(*p))) p++;
        const char *start = p;
        while (*p && !separator(static_cast<unsigned char>(*p))) p++;
        // After trailing separators both pointers stand on the terminator; the test keeps an empty
        // name out of the list.
        if (p > start) names.emplace_back(start, static_cast<size_t>(p - start));
    }
    return names;
}

// The comparison is exact, including case. A null name is never listed, so a property without an
// item name passes the check.
bool listed(const std::vector<std::string> &list, const char *name) {
    if (!name) return false;
    for (const std::string &s : list)
        if (s == name) return true;
    return false;
}

}  // namespace zbmdlw

namespace {

using zbmdlw::listed;


}  // namespace

extern "C" {

// Returns 1 also when the positive list is empty. A failed write ends the call with 0, and the
// items before it stay in the output.
int ZBwriteSDData(zkit_fileinfo *fi, zkit_ens *ens, const void *xyzwritten, int atombit,
                  int bondbit, ErrorFuncP ef) try {
    if (!fi || !ens) return ZBerror(ef, 424);
    const std::vector<std::string> positive = zbmdlw::list_names(fi->writehint.positive_list);
    if (positive.empty()) return 1;
    const std::vector<std::string> negative = zbmdlw::list_names(fi->writehint.negative_list);
    const char *eol = fi->writehint.eolchars ? fi->writehint.eolchars : "\n";
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    zbmdlw::Out out;
    out.fi = fi;
    out.ef = ef;
    for (const std::string &entry : positive) {
        if (listed(negative, entry.c_str())) continue;
        // The name without a parenthesised subfield.
        const size_t paren = entry.find('(');
        // Without a parenthesis paren is npos, and substr then copies the whole entry.
        const std::string name = entry.substr(0, paren);
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name.c_str()), 2);
        if (!ps) ps = ZBgetPropDefinitionOriginal(name.c_str());
        // The second look at the negative list uses the property's item name, so excluding a
        // property also drops entries that name one of its subfields.
        if (!ps || listed(negative, ps->author.itemname)) continue;
        PropAccess pac;
        ZBinitPac(&pac, ef);
        bool ok = false;
        // With this flag a computation is tried first. If it fails, the error is reset and a value
        // that is already valid may still serve; otherwise the entry is skipped without a header.
        if (fi->writehint.wflags & 0x400) {
            ok = ZBneedPS(ps, major, nullptr, 0, nullptr, &pac) != 0;
            if (!ok) ZBresetError(-1);
        }
        if (!ok) ok = ZBneedValidPS(ps, major, nullptr, &pac) != 0;
        if (!ok || !pac.ps) continue;
        ps = pac.ps;
        const PropObjectClass cls = ps->pobjclass;
        if (cls == P_REACTION || cls == P_DATASET || cls == P_MOLFILE || cls == P_TABLE) continue;
        // Only whether the pointer is null matters here. Coordinates, or a property based on them,
        // are then not repeated as data.
        if (xyzwritten) {
            const bool xyz = (ps->author.itemname && std::strcmp(ps->author.itemname, "A_XYZ") == 0) ||
                             (pac.baseps && pac.baseps->author.itemname &&
                              std::strcmp(pac.baseps->author.itemname, "A_XYZ") == 0);
            if (xyz) continue;
        }
        // The index stays -1 for the whole value, and a parenthesised part that gives no valid
        // index is left out of an original-name header.
        int64_t sub = -1;
        char subtext[64] = "";
        if (paren != std::string::npos) {
            sub = ZBpropSubfieldIndex(entry.c_str());
            if (!ZBpropSubfield(subtext, entry.c_str(), 63)) subtext[0] = 0;
        }
        const bool original = !zbmdlw::blank_text(ps->poriginalname);
        bool lineok;
        if (original && sub >= 0)
            lineok = out.line("> <%s(%s)>", ps->poriginalname, subtext);
        else if (original)
            lineok = out.line("> <%s>", ps->poriginalname);
        else if (sub >= 0)
            lineok = out.line("> <%s>", entry.c_str());
        else
            lineok = out.line("> <%s>", ps->author.itemname ? ps->author.itemname : name.c_str());
        if (!lineok) return 0;
        // An empty text is written as an empty value line (not as the
        // word NULL, which would read back as a text of its own).
        auto value = [&](zkit_chemobj *o, uint32_t flags) {
            flags |= PVOUT_EMPTYNULL;
            if (ZBpropValueToFile(fi, &pac, o, eol, flags, 0, nullptr, 0, sub, 0, nullptr) < 0)
                return out.fail();
            return true;
        };
        auto objects = [&](zkit_control *list, int bit, uint32_t flags) {
            for (zkit_chemobj *o = list->first; o; o = o->next) {
                // A bit outside 0 to 31 turns the filter off, so -1 writes every object. With bit
                // 3, an object whose bits are 0x8 is written and one with 0x4 is passed over.
                if (bit >= 0 && bit < 32 && !((o->bits >> bit) & 1u)) continue;
                if (!value(o, flags)) return false;
            }
            return true;
        };
        bool vok = true;
        switch (cls) {
            case P_ENS: vok = value(reinterpret_cast<zkit_chemobj *>(ens), 0x100E412); break;
            case P_MOL: vok = objects(&ens->m, -1, 0x1006412); break;
            case P_ATOM: vok = objects(&ens->a, atombit, 0x1006412); break;
            case P_BOND: vok = objects(&ens->b, bondbit, 0x1006C12); break;
            case P_RING: vok = objects(&ens->r, -1, 0x1006412); break;
            default: break;
        }
        // The empty line closes the item, and is written only after all its values succeeded.
        if (!vok || !out.text("")) return 0;
    }
    return 1;
} catch (...) {
    // Catching everything here, allocation failures of the strings and vectors included, keeps C++
    // exceptions from leaving through the C interface.
    zkit::report_exception("ZBwriteSDData", ef);
    return 0;
}

}  // extern "C"
