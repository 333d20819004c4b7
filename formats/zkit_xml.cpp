// XML output of values: texts escaped for XML content, and one property
// value as an XML element around what its type's FileOutput member writes
// (the member decides the type attribute and the content).
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "runtime/zkit_global_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_types_internal.h"

namespace {

constexpr uint32_t kAttributeFlags = 0xA24450u, kContentFlags = 0x624450u;

// One value element on fp: the member's type attribute and content in
// the value (or array) element, or a compound's field elements alone; the
// characters written, -1 when a member or the write failed.
int put_value(FILE *fp, const zkit_valuetypedesc *row, ZBPvFileOutputFunc member, PropValueP v, int type,
              int32_t index_low, int32_t index_high, int indent, PropDefinitionP ps, int precision,
              const char *eol, int *lines) {
    const int64_t idx = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(index_high)) << 32 |
                                             static_cast<uint32_t>(index_low));
    const char *penum = ps ? ps->penum : nullptr;
    int count = 0;
    int *lc = lines ? lines : &count;
    zbvout::Stream s(fp);
    s.tabs(indent);
    if (type == P_COMPOUND) {
        // The compound writes its field elements alone.
        const int r = s.call(member, type, v, kContentFlags, 0, penum, precision, ps, indent, idx,
                             nullptr, lc);
        const int n = s.done();
        return r < 0 ? -1 : n;
    }
    const bool array = (row->flags & PVT_VECTOR) && idx < 0;
    s.put(array ? "<zorbek:array " : "<zorbek:value ");
    const int a = s.call(member, type, v, kAttributeFlags, 0, penum, precision, ps, 0, idx, nullptr, lc);
    s.put('>');
    const int c = s.call(member, type, v, kContentFlags, 0, penum, precision, ps, indent, idx, nullptr,
                         lc);
    s.put(array ? "</zorbek:array>" : "</zorbek:value>");
    if (eol) s.put(eol);
    // A member that failed leaves the element closed, and the value failed.
    const int n = s.done();
    return a < 0 || c < 0 ? -1 : n;
}

}  // namespace

extern "C" {

int ZBprintXMLString(FILE *fp, const char *text, long count) {
    if (!fp || !text) return 0;
    const size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    zbvout::Stream s(fp);
    zbvout::put_xml_content(s, text, n);
    return s.done();
}

int ZBprintXMLUnicodeString(FILE *fp, const wchar_t *text, long count) {
    if (!fp || !text) return 0;
    const size_t n = count < 0 ? std::wcslen(text) : static_cast<size_t>(count);
    zbvout::Stream s(fp);
    zbvout::put_xml_content(s, text, n);
    return s.done();
}

int ZBprintXMLPropValue(FILE *fp, PropValueP v, int type, int32_t index_low, int32_t index_high,
                        int indent, PropDefinitionP ps, int precision, const char *eol,
                        int *lines) {
    zkit_valuetypedesc *row = zb_pvrow(type);
    ZBPvFileOutputFunc member = row ? row->fileoutput : nullptr;
    if (!member || !fp) return -1;
    // A value inside another member's text (a compound's field, a vector's
    // element) or inside an element being made goes on into that text,
    // which is written whole.
    if (zbvout::live_on(fp) || zb_whole_item::making(fp))
        return put_value(fp, row, member, v, type, index_low, index_high, indent, ps, precision, eol,
                         lines);
    // Otherwise the element is made in memory (its members may take other
    // locks) and written whole under the stream's lock.
    zb_whole_item item;
    if (!item.stream()) {
        ZBerror(nullptr, 1);
        return -1;
    }
    const int n = put_value(item.stream(), row, member, v, type, index_low, index_high, indent, ps, precision, eol,
                            lines);
    size_t put = 0;
    const bool written = item.write_to(fp, &put);
    return n < 0 || !written ? -1 : static_cast<int>(put);
}

}  // extern "C"
