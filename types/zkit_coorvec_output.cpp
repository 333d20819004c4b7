// Output of coordinate vectors: the text member (into a caller's buffer)
// and the stream member (plain, braced and XML forms).
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_global_int.h"
#include "types/zkit_coorvec_int.h"
#include "types/zkit_output_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

using zbcoor::kPoint;
using zbvout::Text;

constexpr int64_t kSize = 32766;

uint32_t count(PropValueP v) { return v ? v->fv.size : 0; }
const float *points(PropValueP v) { return v ? v->fv.elements : nullptr; }

// One number in the members' forms: the definition's precision, six
// decimals trimmed (compact), or "%.6f".
void put_number(Text &t, double x, uint32_t flags, int precision) {
    if (flags & PVOUT_PRECISION) zbvout::put_strfloat(t, x, precision);
    else if (flags & PVOUT_COMPACT) zbvout::put_strfloat(t, x, 6);
    else t.printf("%.6f", x);
}

void put_point(Text &t, const float *p, uint32_t flags, int precision) {
    t.put('{');
    for (uint32_t c = 0; c < kPoint; c++) {
        if (c) t.put(' ');
        put_number(t, p[c], flags, precision);
    }
    t.put('}');
}

// The number of double conversions of a caller's format, or -1 when it has
// another conversion, a '*' width, a positional argument or %n.
int double_conversions(const char *f) {
    int n = 0;
    for (const char *p = f; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        p = zbvout::skip_conversion_flags(p);
        if (*p == 'l') p++;
        if (!*p || !std::strchr("fFeEgGaA", *p)) return -1;
        n++;
    }
    return n;
}

// The text of one value, made in memory and written to the stream whole,
// as one item (another thread's items on the stream come before or after
// it, never inside).
struct Out {
    FILE *fp;
    std::string text;
    int n = 0;
    void put(const char *s, size_t len) { text.append(s, len); }
    void put(const std::string &s) { put(s.data(), s.size()); }
    void put(char c) { put(&c, 1); }
    void tabs(int k) {
        if (k > 0) text.append(static_cast<size_t>(k), '\t');
    }
    // The text on the stream; the bytes written.
    int finish() {
        n = static_cast<int>(zb_item_fwrite(text.data(), text.size(), fp));
        return n;
    }
};

// A number as the stream members write it, wrapped in its element in the
// XML content form.
void number_text(std::string &s, double x, uint32_t flags, int precision) {
    char buf[ZB_DOUBLE_TEXT_SIZE];
    Text t(buf, sizeof buf);
    put_number(t, x, flags, precision);
    if (flags & PVOUT_DECIMAL) s += "<xsd:float>";
    s.append(buf, t.n);
    if (flags & PVOUT_DECIMAL) s += "</xsd:float>";
}

void point_text(std::string &s, const float *p, uint32_t flags, int precision) {
    const bool braces = flags & PVOUT_BRACES;
    if (braces) s += '{';
    for (uint32_t c = 0; c < kPoint; c++) {
        if (c) s += ' ';
        number_text(s, p[c], flags, precision);
    }
    if (braces) s += '}';
}

}  // namespace

extern "C" {

int ZBcoorvecStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t, const char *,
                          int precision, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (idx == kSize) {
        t.printf("%ld", static_cast<long>(count(v)));
        return t.done(outlen);
    }
    if (flags & PVOUT_SQLARRAY) {
        const float *p = points(v);
        if (!count(v) || !p) {
            t.put("NULL");
            return t.done(outlen);
        }
        t.put("'{");
        for (uint32_t i = 0; i < count(v) && !t.cut; i++, p += kPoint) {
            if (i) t.put(',');
            t.put("\"{");
            for (uint32_t c = 0; c < kPoint; c++) {
                if (c) t.put(',');
                zbvout::put_strfloat(t, p[c], 6);
            }
            t.put("}\"");
        }
        t.put("}'");
        return t.done(outlen);
    }
    if (flags & PVOUT_SQLTEXT) return t.fail(outlen);
    if (!v || (count(v) && !points(v))) return t.done(outlen);
    const bool braces = flags & PVOUT_BRACES;
    if (braces) t.put("{ ");
    if (idx == -1) {
        const float *p = points(v);
        for (uint32_t i = 0; i < count(v) && !t.cut; i++, p += kPoint) {
            if (i) t.put(' ');
            put_point(t, p, flags, precision);
        }
    } else {
        uint32_t point = 0;
        int component = -1;
        if (idx < 0 || !zbcoor::select(v, idx, &point, &component)) return t.fail(outlen);
        const float *p = points(v) + static_cast<size_t>(point) * kPoint;
        if (component < 0) put_point(t, p, flags, precision);
        else put_number(t, p[component], flags, precision);
    }
    if (braces) t.put(" }");
    return t.done(outlen);
}

int ZBcoorvecFileOutput(FILE *fp, PropValueP v, uint32_t flags, intptr_t, const char *, int precision,
                        PropDefinitionP, int indent, int64_t idx, const char *format, int *lines) try {
    if (!fp) return -1;
    // (a caller's pipe or socket whose reader has gone fails the value, not
    // the process)
    Out out{fp, {}, 0};
    int ignored = 0;
    int &lc = lines ? *lines : ignored;
    if (flags & PVOUT_XSITYPE) {
        lc = 0;
        char attr[96];
        if (idx < 0) {
            char type[48];
            std::snprintf(type, sizeof type, zbcoor::kSchemaType, static_cast<int>(count(v)));
            std::snprintf(attr, sizeof attr, "SOAP-ENC:arrayType=\"%s\"", type);
        } else {
            std::snprintf(attr, sizeof attr, "xsi:type=\"xsd:float[3]\"");
        }
        out.put(attr, std::strlen(attr));
        return out.finish();
    }
    if (idx < -1) return -1;
    const float *p = points(v);
    if (!v || (count(v) && !p)) return 0;
    uint32_t first = 0, last = count(v);
    int component = -1;
    const bool whole = idx < 0;
    if (!whole) {
        if (!zbcoor::select(v, idx, &first, &component)) return 0;
        last = first + 1;
    }
    if (format) {
        // Three doubles for a point, one for a component.
        if (double_conversions(format) != (component < 0 ? 3 : 1)) return -1;
        for (uint32_t i = first; i < last; i++) {
            const float *q = p + static_cast<size_t>(i) * kPoint;
            auto print = [&](char *to, size_t size) {
                return component < 0 ? zkit::c_snprintf(to, size, format, static_cast<double>(q[0]),
                                                        static_cast<double>(q[1]), static_cast<double>(q[2]))
                                     : zkit::c_snprintf(to, size, format, static_cast<double>(q[component]));
            };
            char small[256];
            const int k = print(small, sizeof small);
            if (k <= 0) continue;
            if (static_cast<size_t>(k) < sizeof small) {
                out.put(small, static_cast<size_t>(k));
            } else {
                std::string big(static_cast<size_t>(k) + 1, '\0');
                print(big.data(), big.size());
                out.put(big.data(), static_cast<size_t>(k));
            }
        }
        return out.finish();
    }
    const bool braces = flags & PVOUT_BRACES, xml = flags & PVOUT_DECIMAL;
    const bool lined = (flags & PVOUT_NEWLINES) || xml;
    std::string s;
    if (!whole) {
        const float *q = p + static_cast<size_t>(first) * kPoint;
        if (component < 0) point_text(s, q, flags, precision);
        else number_text(s, q[component], flags, precision);
        out.put(s);
        return out.finish();
    }
    if (braces) out.put((flags & PVOUT_NEWLINES) ? "{\n" : "{ ", 2);
    else if (xml) out.put('\n');
    if (lined) {
        out.tabs(indent);
        lc++;
    }
    for (uint32_t i = 0; i < last; i++) {
        s.clear();
        point_text(s, p + static_cast<size_t>(i) * kPoint, flags, precision);
        out.put(s);
        if (i + 1 < last || xml) {
            if (lined) {
                out.put('\n');
                out.tabs(indent);
                lc++;
            } else {
                out.put(' ');
            }
        }
    }
    if (braces) {
        out.put('\n');
        out.tabs(indent - 1);
        out.put('}');
        lc++;
    }
    return out.finish();
} catch (...) {
    zkit::report_exception("ZBcoorvecFileOutput", nullptr);
    return -1;
}

}  // extern "C"
