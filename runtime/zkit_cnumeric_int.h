// Numbers as text with a decimal point whatever locale the host has set.
// Files, texts and protocols of the library always write "1.5", never
// "1,5", and read "1.5" as one and a half; a host that sets a locale with a
// decimal comma (setlocale, or uselocale in one of its threads) must change
// none of them.  The readers and printf-family writers here run under the
// "C" locale, made once; printf's exact forms (widths, rounding, "%g",
// "-0.0000", "nan") stay as they are.
#ifndef ZKIT_CNUMERIC_INT_H
#define ZKIT_CNUMERIC_INT_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include <locale.h>

namespace zkit {

// The "C" locale, made on first use and kept; 0 when it could not be made
// (everything below then works in the calling thread's locale).
locale_t c_locale();

// While one lives, the calling thread works in the "C" locale; the thread's
// own locale is back when it ends.  Keep it around the formatting or
// reading alone: nothing that may call the host runs under it.
class CNumericScope {
public:
    CNumericScope() {
        const locale_t c = c_locale();
        prev_ = c ? uselocale(c) : static_cast<locale_t>(0);
    }
    ~CNumericScope() {
        if (prev_) uselocale(prev_);
    }
    CNumericScope(const CNumericScope &) = delete;
    CNumericScope &operator=(const CNumericScope &) = delete;

private:
    locale_t prev_;
};

// strtod and strtof with a decimal point.
double c_strtod(const char *s, char **end);
float c_strtof(const char *s, char **end);

// The printf family with a decimal point.
int c_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
int c_snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int c_vfprintf(FILE *fp, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int c_fprintf(FILE *fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// sscanf with a decimal point.
int c_sscanf(const char *s, const char *fmt, ...) __attribute__((format(scanf, 2, 3)));

}  // namespace zkit

#endif  // ZKIT_CNUMERIC_INT_H
