// Shape tests of identifiers (ORCID with its check digit, data URIs, DOIs,
// domain names, e-mail addresses, UUIDs) and the HTTP and SMTP date texts.
#include <ctype.h>
#include <string.h>
#include <time.h>

#include <string>

#include "runtime/zkit_chars.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr char kLabelChars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
// The dot is in this set, so ZBlooksLikeEmail tests its placement (first, last, doubled)
// separately.
constexpr char kLocalChars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?^_`{|}~.";
constexpr char kUriChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";

// Returns the buffer it was given, so calls can be nested. strftime returns 0 when the text does
// not fit and leaves the contents undefined, hence the reset to an empty string.
char *gmt_format(char *buffer, size_t size, time_t t, const char *fmt) {
    if (!buffer || size == 0) return buffer;
    struct tm tm;
    if (!ZBgetGMTime(&t, &tm) || strftime(buffer, size, fmt, &tm) == 0) buffer[0] = '\0';
    return buffer;
}

bool all_in(const char *s, size_t n, const char *set) {
    // strchr also finds the terminating NUL of the set, so a NUL within the n characters has to be
    // refused on its own. With n of 0 the result is true.
    for (size_t i = 0; i < n; i++)
        if (!s[i] || !strchr(set, s[i])) return false;
    return true;
}

}  // namespace

extern "C" {

// A four-digit year gives 29 characters with three-letter day and month names, so the buffer needs
// 30 bytes; a smaller one comes back empty.
char *ZBhttpDate(char *buffer, size_t size, time_t t) {
    return gmt_format(buffer, size, t, "%a, %d %b %Y %H:%M:%S GMT");
}

char *ZBsmtpDate(char *buffer, size_t size, time_t t) {
    return gmt_format(buffer, size, t, "%d %b %y %H:%M:%S");
}

int ZBgetISO7074_11_2_CheckDigit(const char *text) {
    if (!text || zb::is_blank_text(text)) return -1;
    const size_t n = strlen(text);
    unsigned total = 0;
    // The loop stops before the last character, which is the check position and is not examined
    // here. For "079X" the total runs 0, 3, 2 and the result is (12 - 2) % 11 = 10, which
    // ZBlooksLikeORCID expects to be written as X.
    for (size_t i = 0; i + 1 < n; i++) {
        const char c = text[i];
        if (c == '-') continue;
        if (c < '0' || c > '9') return -1;
        // Reducing at each step keeps the total below 11, so long input cannot overflow it.
        total = ((total + (unsigned)(c - '0')) * 2) % 11;
    }
    return (int)((12 - total % 11) % 11);
}

int ZBlooksLikeORCID(const char *text) {
    const char *prefix = globcontrol.orcidprefix;
    if (!text || !prefix || !*prefix) return 0;
    const size_t pl = strlen(prefix);
    if (strncmp(text, prefix, pl) != 0) return 0;
    const char *r = text + pl;
    const size_t n = strlen(r);
    if (n < 2 || !all_in(r, n, "0123456789-X")) return 0;
    int digits = 0;
    // X may stand only in the last place, as the check digit for 10; the 15 digits counted here
    // are those the check digit is computed from.
    for (size_t i = 0; i + 1 < n; i++)
        if (isdigit((unsigned char)r[i])) digits++;
        else if (r[i] == 'X') return 0;
    if (digits != 15) return 0;
    const int check = ZBgetISO7074_11_2_CheckDigit(r);
    if (check < 0) return 0;
    const char last = r[n - 1];
    return check == 10 ? last == 'X' : last == (char)('0' + check);
}

int ZBlooksLikeDataURI(const char *text, long length) {
    if (!text) return 0;
    // A negative length means the whole string; otherwise the text ends at length or at an earlier
    // NUL.
    const size_t n = length < 0 ? strlen(text) : strnlen(text, (size_t)length);
    if (n <= 5 || strncmp(text, "data:", 5) != 0) return 0;
    const char *comma = (const char *)memchr(text, ',', n);
    if (!comma) return 0;
    const char *after = comma + 1;
    return all_in(after, (size_t)(text + n - after), kUriChars);
}

int ZBlooksLikeDOI(const char *text) {
    if (!text || !isdigit((unsigned char)text[0])) return 0;
    const char *dot = strchr(text, '.');
    if (!dot) return 0;
    const char *slash = strchr(dot, '/');
    if (!slash) return 0;
    // Cannot be null, as a slash was found above. For "10.1000/abc" only "10.1000" is tested, and
    // the text after the slash is free.
    const char *first_slash = strchr(text, '/');
    return all_in(text, (size_t)(first_slash - text), "0123456789.");
}

int ZBlooksLikeDomain(const char *text) {
    if (!text) return 0;
    const size_t n = strlen(text);
    if (n == 0 || n > 255 || !strchr(text, '.') || text[0] == '.' || text[n - 1] == '.')
        return 0;
    size_t i = 0;
    while (i < n) {
        // For the last label strcspn stops at the end of the string, so j equals n and the loop
        // ends.
        const size_t j = i + strcspn(text + i, ".");
        const size_t len = j - i;
        if (len > 0) {
            if (len > 63 || !all_in(text + i, len, kLabelChars) || text[i] == '-' ||
                text[j - 1] == '-')
                return 0;
        }
        i = j + 1;
    }
    return 1;
}

int ZBlooksLikeEmail(const char *text) try {
    if (!text) return 0;
    std::string s(text);
    if (s.empty() || s[0] == '@' || s[0] == '.' || s.find('@') == std::string::npos) return 0;
    if (s[0] == '<') {
        if (s.size() < 3 || s.back() != '>' || s[1] == '@' || s[1] == '.') return 0;
        s = s.substr(1, s.size() - 2);
    }
    const size_t at = s.find('@');
    if (at == std::string::npos || at == 0) return 0;
    // The split is at the first @; a second one lands in the domain, where kLabelChars refuses it.
    const std::string local = s.substr(0, at), domain = s.substr(at + 1);
    if (domain.empty() || domain.size() > 253) return 0;
    if (local.size() > 64 || local.back() == '.' || local[0] == '.' ||
        local.find("..") != std::string::npos || !all_in(local.data(), local.size(), kLocalChars))
        return 0;
    return ZBlooksLikeDomain(domain.c_str());
} catch (...) {
    zkit::report_exception("ZBlooksLikeEmail", nullptr);
    return 0;
}

int ZBlooksLikeUUID(const char *text) {
    if (!text || strlen(text) != 36) return 0;
    static const int runs[5][2] = {{0, 8}, {9, 4}, {14, 4}, {19, 4}, {24, 12}};
    int dashes = 0;
    for (int i = 0; i < 36; i++)
        if (text[i] == '-') dashes++;
    if (dashes != 4) return 0;
    // The runs cover 32 of the 36 places with hex digits, so the four dashes counted above can
    // only be at 8, 13, 18 and 23.
    for (const auto &r : runs)
        for (int i = r[0]; i < r[0] + r[1]; i++)
            if (!isxdigit((unsigned char)text[i])) return 0;
    return 1;
}

}  // extern "C"
