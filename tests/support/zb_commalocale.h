// Test helper: a locale whose decimal separator is a comma, as a host with
// a German or French locale sets it, made with the system's locale compiler
// in a scratch directory when none is installed.
#ifndef ZB_COMMALOCALE_H
#define ZB_COMMALOCALE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <locale.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace zbloc {

// The locale (made once and kept); 0 when none can be had here.
inline locale_t comma_locale() {
    static const locale_t made = [] {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0))) return l;
        const std::string dir = ::testing::TempDir() + "zb-comma-locale-" + std::to_string(getpid());
        const std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
        locale_t l = static_cast<locale_t>(0);
        if (std::system(cmd.c_str()) == 0) {
            // (the C library keeps a copy of the search path set in LOCPATH,
            // which it never frees: not the library's leak)
#if defined(__SANITIZE_ADDRESS__)
            __lsan_disable();
#endif
            setenv("LOCPATH", dir.c_str(), 1);
            l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
            unsetenv("LOCPATH");
#if defined(__SANITIZE_ADDRESS__)
            __lsan_enable();
#endif
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);  // a loaded locale stays mapped
        return l;
    }();
    return made;
}

// While one lives, the calling thread works in the comma locale.
class CommaScope {
public:
    CommaScope() : prev_(comma_locale() ? uselocale(comma_locale()) : static_cast<locale_t>(0)) {}
    ~CommaScope() {
        if (prev_) uselocale(prev_);
    }
    CommaScope(const CommaScope &) = delete;
    CommaScope &operator=(const CommaScope &) = delete;

private:
    locale_t prev_;
};

}  // namespace zbloc

#endif
