// Subfields named in a property argument: "A_X(field)" names a field of a
// compound value or an element of an indexable one.  The subfield text runs
// from the first "(" to the last ")".
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "zorbek.h"

namespace {

bool compound_type(int t) {
    return t == P_COMPOUND || t == P_CHOICE || t == P_COMPOUNDVEC || t == P_CHOICEVEC;
}

}  // namespace

extern "C" {

// Takes the text between the outermost parentheses, so "A_X(f(1))" gives "f(1)". The buffer needs
// max + 1 bytes, and longer text is cut to max characters. On failure a non-null out is left as an
// empty string.
char *ZBpropSubfield(char *out, const char *arg, int max) {
    if (out) *out = '\0';
    if (!out || !arg || !strnonempty(arg) || max < 0) return nullptr;
    const char *open = std::strchr(arg, '(');
    const char *close = std::strrchr(arg, ')');
    // Rejects "()" and a ")" ahead of the "(", so the length below is at least 1 and cannot wrap
    // as a size_t.
    if (!open || !close || close <= open + 1) return nullptr;
    size_t n = static_cast<size_t>(close - open - 1);
    if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
    std::memcpy(out, open + 1, n);
    out[n] = '\0';
    return out;
}

int64_t ZBpropSubfieldIndex(const char *arg) {
    PropDefinitionP ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(arg), 1);
    if (!ps) return -1;
    int t = ps->pvtype;
    if (t < 0 || t >= ZB_MAX_VALUE_TYPES || !(pvtab[t].flags & PVT_INDEXABLE)) return -1;
    char sub[75];
    if (!ZBpropSubfield(sub, arg, 74)) return -1;
    if (compound_type(t)) return ZBgetNamedCompoundFieldIndex(ps, sub);
    // A leading digit is required, so a signed number goes on to the name lookup and the parsed
    // index is never negative.
    if (std::isdigit(static_cast<unsigned char>(sub[0])) && isinteger(sub, 0))
        return std::strtoll(sub, nullptr, 10);
    int n = 0;
    char **words = nullptr;
    int64_t result = -1;
    size_t len = std::strlen(sub);
    if (ps->subfields && strsplit(ps->subfields, nullptr, &n, &words))
        for (int i = 0; i < n; i++)
            if (std::strncmp(words[i], sub, len) == 0) {
                result = i;
                break;
            }
    ZBfree(words);
    return result;
}

// The caller provides room for seven int32_t values; a null rec is ignored.
void ZBinitPropFieldDefinition(int32_t *rec) {
    if (!rec) return;
    const int32_t init[7] = {0, -1, -1, 0, 0, 0, 1};
    std::memcpy(rec, init, sizeof init);
}

}  // extern "C"
