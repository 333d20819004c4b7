// Stand-ins for calls of the value text module into output operations
// that are being built elsewhere; each is replaced by its owner.
#include <cstring>
#include <string>

#include "properties/zkit_propout_int.h"
#include "properties/zkit_pstatus_int.h"
#include "types/zkit_types_internal.h"

namespace {

bool is_text_type(int t) { return t == P_STRING || t == P_URL || t == P_XMLSTRING; }

// ---- value-type operations (replaced by the value types' own FileOutput).

// The file form of the plain numeric and text values: their text form,
// texts escaped for XML.
int plain_file_output(FILE *fp, PropValueP v, uint32_t flags, intptr_t a, const char *penum,
                      int precision, PropDefinitionP ps, int, int64_t idx, const char *,
                      int *) {
    if (!fp || !ps) return -1;
    ZBPvStringOutputFunc output = zb10_output_method(ps->pvtype);
    if (!output) return -1;
    std::string buf(256, '\0');
    size_t len = 0;
    while (!output(buf.data(), buf.size(), v, flags, a, penum, precision, ps, idx, &len)) {
        if (buf.size() >= (size_t(64) << 20)) return -1;
        buf.resize(buf.size() * 4);
    }
    buf.resize(len);
    if (is_text_type(ps->pvtype)) {
        std::string esc;
        for (char ch : buf) {
            switch (ch) {
            case '&': esc += "&amp;"; break;
            case '<': esc += "&lt;"; break;
            case '>': esc += "&gt;"; break;
            default: esc.push_back(ch);
            }
        }
        buf.swap(esc);
    }
    if (std::fwrite(buf.data(), 1, buf.size(), fp) != buf.size()) return -1;
    return static_cast<int>(buf.size());
}

}  // namespace

extern "C" {

ZBPvStringInputFunc zb40_input_method(PropDefinitionP def, int64_t) {
    return def ? zb10_input_method(def->pvtype) : nullptr;
}

ZBPvFileOutputFunc zb40_file_output_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    if (r && r->fileoutput) return r->fileoutput;
    return zb10_output_method(type) ? plain_file_output : nullptr;
}

}  // extern "C"
