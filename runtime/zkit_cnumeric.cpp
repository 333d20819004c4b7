// Numbers read and written as text with a decimal point under any locale
// the host has set (runtime/zkit_cnumeric_int.h).
#include "runtime/zkit_cnumeric_int.h"

#include <cstdlib>

namespace zkit {

locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

double c_strtod(const char *s, char **end) {
    const locale_t c = c_locale();
    return c ? strtod_l(s, end, c) : std::strtod(s, end);
}

float c_strtof(const char *s, char **end) {
    const locale_t c = c_locale();
    return c ? strtof_l(s, end, c) : std::strtof(s, end);
}

int c_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap) {
    CNumericScope c;
    return std::vsnprintf(buf, size, fmt, ap);
}

int c_snprintf(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = c_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

int c_vfprintf(FILE *fp, const char *fmt, va_list ap) {
    CNumericScope c;
    return std::vfprintf(fp, fmt, ap);
}

int c_fprintf(FILE *fp, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = c_vfprintf(fp, fmt, ap);
    va_end(ap);
    return n;
}

int c_sscanf(const char *s, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n;
    {
        CNumericScope c;
        n = std::vsscanf(s, fmt, ap);
    }
    va_end(ap);
    return n;
}

}  // namespace zkit
