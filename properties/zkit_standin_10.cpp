// Stand-ins for calls into modules that are being built elsewhere.  Each
// group names the module that replaces it; until then the calls do the least
// their callers need or fail cleanly with error 24 ("Function not yet
// implemented").
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "properties/zkit_pstatus_int.h"

namespace {
constexpr int kNotImplemented = 24;

bool is_float_type(int t) { return t == P_UNKNOWN || t == P_FLOAT || t == P_DOUBLE; }
bool is_text_type(int t) { return t == P_STRING || t == P_URL || t == P_XMLSTRING; }

int parse_plain_number(const char *text, int type, PropValueP out);

// A number, or for an enumerated integer type the words of its enumeration
// (several joined by "|" or blanks in a bit set).
int parse_number(const char *text, int type, PropValueP out, const char *penum = nullptr) {
    if (parse_plain_number(text, type, out)) return 1;
    if (!penum || !*penum || is_float_type(type)) return 0;
    while (*text == ' ' || *text == '\t') text++;
    *out = pv_null;
    const bool wide = type == P_INT64 || type == P_UINT64 || type == P_BIT;
    if (penum[0] == '^') {
        if (wide) {
            int64_t v = ZBdecodeBitsetEnum64(text, penum);
            if (v < 0) return 0;
            out->ll = v;
        } else {
            int v = ZBdecodeBitsetEnum(text, penum);
            if (v < 0) return 0;
            out->l = v;
        }
        return 1;
    }
    int v = ZBdecodeNocaseEnum(text, penum);
    if (v == ZB_ENUM_NOMATCH) return 0;
    if (wide) out->ll = v;
    else out->l = v;
    return 1;
}

int parse_plain_number(const char *text, int type, PropValueP out) {
    *out = pv_null;
    if (!text) return 1;
    while (*text == ' ' || *text == '\t') text++;
    if (!*text) return 1;
    char *end = nullptr;
    errno = 0;
    if (is_float_type(type)) {
        double d = std::strtod(text, &end);
        if (end == text) return 0;
        out->d = d;
    } else if (type == P_INT64 || type == P_UINT64 || type == P_BIT) {
        long long v = std::strtoll(text, &end, 0);
        if (end == text || errno) return 0;
        out->ll = v;
    } else {
        long v = std::strtol(text, &end, 0);
        if (end == text || errno || v < INT32_MIN || v > INT32_MAX) return 0;
        out->l = static_cast<int32_t>(v);
    }
    while (*end == ' ' || *end == '\t') end++;
    return *end ? 0 : 1;
}

int text_default(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP,
                 PropValueP out) {
    *out = pv_null;
    (void)ps;
    if (!text || !*text) return 1;
    return ZBsetString(&out->S, text, 0, ctx);
}

template <int T>
int number_default(const char *text, PropDefinitionP ps, ContextP, ErrorFuncP, PropValueP out) {
    return parse_number(text, T, out, ps ? ps->penum : nullptr);
}

}  // namespace

extern "C" {

ZBPvDefaultFunc zb10_default_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    if (r && r->defaultvalue) return r->defaultvalue;
    if (is_text_type(type)) return text_default;
    switch (type) {
        case P_UNKNOWN: return number_default<P_UNKNOWN>;
        case P_BOOL: return number_default<P_BOOL>;
        case P_BYTE: return number_default<P_BYTE>;
        case P_SHORT: return number_default<P_SHORT>;
        case P_INT: return number_default<P_INT>;
        case P_UINT64: return number_default<P_UINT64>;
        case P_FLOAT: return number_default<P_FLOAT>;
        case P_DOUBLE: return number_default<P_DOUBLE>;
        case P_BIT: return number_default<P_BIT>;
        case P_INT64: return number_default<P_INT64>;
        default: return nullptr;
    }
}

ZBPvStringInputFunc zb10_input_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    return r ? r->stringinput : nullptr;
}

ZBPvStringOutputFunc zb10_output_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    if (r && r->stringoutput) return r->stringoutput;
    return nullptr;
}

}  // extern "C"
