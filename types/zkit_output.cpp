// Text output of scalar values: the StringOutput members of booleans,
// integers, bit sets, floating numbers, pairs and quads, qualified values,
// currency amounts, colours, points in time and choices.
//
// Every member writes into the caller's buffer through zbvout::Text, which
// never writes past the buffer and remembers when a text was cut: a member
// whose text does not fit returns 0 with the cut text in the buffer, so no
// caller stores a cut number or name as if it were whole.  A text with a
// stream behind it reaches the stream in one write per chunk, with SIGPIPE
// held when that write may reach a pipe or socket.
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_global_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_parse_int.h"
#include "types/zkit_types_internal.h"
#include "runtime/zkit_entry_int.h"

namespace zbvout {

// Formats straight into the room left and looks at the length vsnprintf would have needed. A text
// that fits moves n forward. One that does not is either sent on to a sink, if there is one, or
// left cut in the buffer with cut set.
void Text::printf(const char *fmt, ...) {
    // A buffer of size 0 has no place even for a terminator, so nothing may be written and the
    // text counts as cut.
    if (!size) {
        cut = true;
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    int w = zkit::c_vsnprintf(buf + n, size - n, fmt, ap);
    va_end(ap);
    if (w >= 0 && static_cast<size_t>(w) > room() && sink() && !cut) {
        // A sink takes what does not fit: the chunk goes first, and a text
        // longer than the chunk is made on the heap.
        buf[n] = 0;
        // The flush empties the chunk, so room() afterwards is that of the whole chunk. Text
        // already waiting also reaches the sink before the new text.
        if (!flush()) return;
        // The length w is still that of the first attempt, so it tells whether the text fits an
        // empty chunk. If not, it is formatted again on the heap, where the extra byte holds the
        // terminator.
        if (static_cast<size_t>(w) > room()) {
            std::string big(static_cast<size_t>(w) + 1, '\0');
            // The first vsnprintf used up the argument list, so each further formatting pass has
            // to start it again with va_start.
            va_start(ap, fmt);
            zkit::c_vsnprintf(big.data(), big.size(), fmt, ap);
            va_end(ap);
            spill(big.data(), static_cast<size_t>(w));
            return;
        }
        va_start(ap, fmt);
        w = zkit::c_vsnprintf(buf + n, size - n, fmt, ap);
        va_end(ap);
    }
    if (w < 0) {
        // On a formatting error the terminator goes back to n, which drops anything half written
        // but keeps the earlier text.
        buf[n] = 0;
        cut = true;
    } else if (static_cast<size_t>(w) > room()) {
        // The terminator sits at size - 1. With a size of 8 and n at 5, a text of 4 characters
        // leaves 2 of them in the buffer, n becomes 7 and cut is set.
        n = size - 1;
        cut = true;
    } else {
        n += static_cast<size_t>(w);
    }
}

// An append to the string sink; one that throws leaves the text failed, so
// that the flush of its destructor, on the way out, adds nothing (nor
// throws again).
void Text::append(const char *s, size_t len) {
    // The flag is raised before the append and lowered after it, so an exception in between finds
    // it still raised.
    cut = true;
    str->append(s, len);
    cut = false;
}

// Hands the waiting chunk to the file or string and starts an empty one. Without a sink it does
// nothing but report whether the text is still whole. After a cut nothing more is sent, so the
// sink does not receive a text with a gap in it.
bool Text::flush() {
    if (!sink() || cut) return !cut;
    if (n) {
        if (fp) {
            // A short write counts as a cut, because part of the chunk is then missing from the
            // stream.
            if (zb_item_fwrite(buf, n, fp) != n) cut = true;
        } else {
            append(buf, n);
        }
        // Only text that went out whole is counted in sent, while the chunk is emptied after a
        // failed write as well.
        if (!cut) sent += n;
        n = 0;
        buf[0] = 0;
    }
    return !cut;
}

// Takes text that did not fit behind what is waiting. The flush comes first to keep the order. The
// text then goes into the empty chunk if it fits there, and otherwise to the sink in one write.
void Text::spill(const char *s, size_t len) {
    if (cut || !flush()) return;
    if (len <= room()) {
        put(s, len);
        return;
    }
    // Longer than the chunk: straight to the sink.
    if (fp) {
        if (zb_item_fwrite(s, len, fp) != len) cut = true;
    } else {
        append(s, len);
    }
    if (!cut) sent += len;
}

// The text of strfloat (fixed notation, trailing zeros and a trailing
// point cut, "-0" as "0", exponent notation beyond ZB_STRFLOAT_SIZE), made
// without printf.
void put_strfloat(Text &t, double value, int decimals) {
    // At least one decimal is asked for, so a finite number has a point in its text. The stripping
    // of zeros below relies on that: without a point, "100" would shrink to "1".
    if (decimals <= 0) decimals = 6;
    if (decimals > 30) decimals = 30;
    char s[ZB_DOUBLE_TEXT_SIZE];
    const auto r = std::to_chars(s, s + sizeof s, value, std::chars_format::fixed, decimals);
    size_t n = static_cast<size_t>(r.ptr - s);
    // Text too long for ZB_STRFLOAT_SIZE, or for the local buffer, is left to strfloat.
    if (r.ec != std::errc() || n >= ZB_STRFLOAT_SIZE) {
        char e[ZB_STRFLOAT_SIZE];
        t.put(strfloat(e, value, decimals, 0));
        return;
    }
    while (s[n - 1] == '0') n--;
    // "2.500000" has become "2.5" by now and keeps its point, while "100.000000" has become "100."
    // and loses it here.
    if (s[n - 1] == '.') n--;
    // A tiny negative number such as -0.0000001 with six decimals gives "-0.000000", is stripped
    // to "-0" and is written as plain "0".
    if (n == 2 && s[0] == '-' && s[1] == '0') {
        t.put('0');
        return;
    }
    t.put(s, n);
}

namespace {

// Twelve (or six) decimals without the cost of printf, bounded by the room
// left: a double as large as 1e308 runs to over 300 characters.
void put_fixed(Text &t, double value, int decimals) {
    char s[ZB_DOUBLE_TEXT_SIZE];
    const auto r = std::to_chars(s, s + sizeof s, value, std::chars_format::fixed, decimals);
    // If to_chars runs out of space, printf formats the number instead and Text deals with the
    // length.
    if (r.ec != std::errc()) {
        t.printf("%.*f", decimals, value);
        return;
    }
    t.put(s, static_cast<size_t>(r.ptr - s));
}

}  // namespace

// The flags are tested in order of rank: an explicit precision beats the compact form, which beats
// "%g". For 0.5 the compact form gives "0.5" and the default "0.500000000000".
void put_double(Text &t, uint32_t flags, double value, int precision) {
    if (flags & PVOUT_PRECISION) put_strfloat(t, value, precision);
    else if (flags & PVOUT_COMPACT) put_strfloat(t, value, 12);
    else if (flags & PVOUT_GFORMAT) t.printf("%g", value);
    else put_fixed(t, value, 12);
}

void put_enum(Text &t, int64_t value, const char *penum, bool wide) {
    // A name is part of the string; a value it does not name is a number.
    char small[256];
    std::string large;
    // The longest single name is shorter than the whole string. The 32 extra bytes hold any 64-bit
    // number, which takes at most 20 characters with its sign, and the terminator.
    const size_t need = std::strlen(penum) + 32;
    char *s = small;
    // Short enumeration strings stay on the stack. Only a long one costs an allocation, and that
    // allocation may throw.
    if (need > sizeof small) {
        large.assign(need, '\0');
        s = large.data();
    }
    int failed = 0;
    // Callers with a 64-bit value must pass wide, since the other branch narrows the value to int
    // first.
    if (wide) ZBencodeEnum64(s, need, value, penum, &failed);
    else ZBencodeEnum(s, need, static_cast<int>(value), penum, &failed);
    t.put(s);
}

// Runs another type's output member and adds its text to t. The member gets room() + 1 bytes
// because room() leaves out the terminator. With a sink the member may run more than once for the
// same value, so it has to give the same text each time.
int put_member(Text &t, ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, intptr_t pass,
               const char *penum, int precision, PropDefinitionP ps, int64_t idx) {
    if (!t.size) {
        t.cut = true;
        return 0;
    }
    size_t len = 0;
    if (t.sink()) {
        // The member writes into the chunk; a text larger than the chunk is
        // written again into a buffer that grows until it fits.
        if (!t.flush()) return 0;
        int ok = f(t.buf, t.room() + 1, v, flags, pass, penum, precision, ps, idx, &len);
        // A member that fails with a length below the room was not short of space, so its failure
        // is passed on and the chunk is left empty. A larger buffer would not help it.
        if (ok || len < t.room()) {
            t.n = ok ? len : 0;
            t.buf[t.n] = 0;
            return ok;
        }
        // The partial text in the chunk is dropped, because the member starts again from its first
        // character in the larger buffer.
        t.buf[0] = 0;
        // The buffer starts at four times the chunk and grows fourfold up to 64 MiB. A chunk of
        // 4096 bytes leads to 16384, 65536 and so on up to 67108864. Beyond that the member counts
        // as failed.
        for (std::string big(4 * t.size, '\0'); big.size() <= (size_t(1) << 26); big.resize(big.size() * 4)) {
            ok = f(big.data(), big.size(), v, flags, pass, penum, precision, ps, idx, &len);
            if (ok) {
                t.put(big.data(), len);
                return 1;
            }
            // Space was left over, so the failure has another cause than the length and the loop
            // ends.
            if (len + 1 < big.size()) return 0;
        }
        return 0;
    }
    // Without a sink the member writes directly behind the text already there. The new end is
    // found with strlen, which relies on the member leaving a terminated text even when it fails.
    const size_t at = t.n;
    const int ok = f(t.buf + at, t.room() + 1, v, flags, pass, penum, precision, ps, idx, &len);
    t.n = at + std::strlen(t.buf + at);
    // A member that fails leaves an empty text; one whose text was cut
    // leaves what fitted.
    if (!ok && t.n > at) t.cut = true;
    return ok;
}

}  // namespace zbvout

using zbvout::Text;
using zbvout::any_sql;
using zbvout::has_text;

namespace {

// The index that asks for the number of parts instead of a part. It is below 0x7fff, so it
// survives the 15-bit mask that the float pair puts on its index.
constexpr int64_t kSize = 32766;
constexpr int kIllegalChoice = 483, kWrongChoice = 484;

// The frame's first steps: an empty text and the count of "size".
inline bool size_field(Text &t, int64_t idx, const char *count) {
    // True means that the question is answered and the caller must finish at once. Otherwise the
    // value would follow the count in the same text.
    if (idx != kSize) return false;
    t.put(count);
    return true;
}

// SQL text of a float or double: six decimals, trailing zeros cut.
void put_sql_float(Text &t, PropValueP v) {
    if (!v) t.put("NULL");
    else zbvout::put_strfloat(t, v->d, 6);
}

// Differs from put_double in its six decimals, where that has twelve, since a float carries fewer
// digits. It returns 1 whatever happens to the text; a cut shows up only in t.
int float_text(Text &t, uint32_t flags, double d, int precision) {
    if (flags & PVOUT_PRECISION) zbvout::put_strfloat(t, d, precision);
    else if (flags & PVOUT_COMPACT) zbvout::put_strfloat(t, d, 6);
    else if (flags & PVOUT_GFORMAT) t.printf("%g", d);
    else t.printf("%.6f", d);
    return 1;
}

// Braces around a whole value of several parts.
struct Braces {
    Text &t;
    bool on;
    Braces(Text &text, uint32_t flags) : t(text), on(flags & PVOUT_BRACES) {
        if (on) t.put('{');
    }
    // The closing brace is written when the object goes out of scope. Users therefore keep it in
    // an inner block that ends before t.done(), or the brace would come after the text was
    // finished.
    ~Braces() {
        if (on) t.put('}');
    }
};

// The unit code of the definition's unit (ZB_ENUM_NOMATCH when the list
// does not know it), or false when the definition has none.
bool own_unit(PropDefinitionP ps, int *unit) {
    // On false, *unit is left unset, so callers must test the result before they use it.
    if (!ps || zb_blank_text(ps->punit)) return false;
    *unit = ZBdecodeNocaseEnum(ps->punit, ZB_UNIT_ENUM);
    return true;
}

// The entries carry no numbers, so their order has to stay in step with the QUALIFIER_ codes held
// in vq.
const char *const kQualifierNames =
    "none:=,eq,equal:<=,le:>=,ge:<,lt:>,gt:~,approx:null,n/a,missing";

void put_qualifier(Text &t, int vq) { zbvout::put_enum(t, vq, kQualifierNames); }

// The integer member's text of a number: its name or "%d".
void put_int_or_name(Text &t, uint32_t flags, int64_t v, const char *penum, bool wide = false) {
    if ((flags & PVOUT_SYMBOLIC) && has_text(penum)) zbvout::put_enum(t, v, penum, wide);
    else t.printf("%" PRId64, v);
}

// A qualified integer or float.  Num writes one number.
template <typename T, typename Q, typename Num>
int qualified(Text &t, size_t *outlen, T val, const Q *q, uint32_t flags, int64_t idx,
              bool same_deltas, bool no_deltas, Num num, bool integral) {
    // A value without a qualifier record is treated as an exact one: both deltas 0 and the
    // qualifier "equal".
    const T dm = q ? static_cast<T>(q->delta_minus) : T(0);
    const T dp = q ? static_cast<T>(q->delta_plus) : T(0);
    const int vq = q ? q->vq : QUALIFIER_EQ;
    // Index -1 goes on to the whole text below, and the others write one part. For the value 10
    // with deltas 2 and 3, index 5 gives the lower end 8 and index 6 the upper end 13. An index
    // outside -1 to 6 fails.
    switch (idx) {
        case -1: break;
        case 0: num(val, true); return t.done(outlen);
        case 1: put_qualifier(t, vq); return t.done(outlen);
        case 2: num(dm, false); return t.done(outlen);
        case 3: num(dp, false); return t.done(outlen);
        case 4:
            // The mean delta. Integers are added in 64 bits and the half is cut towards zero, so 2
            // and 3 give 2, while the floating form gives 2.5.
            if (integral) num(static_cast<T>((static_cast<int64_t>(dm) + static_cast<int64_t>(dp)) / 2), false);
            else num(static_cast<T>((dm + dp) * 0.5), false);
            return t.done(outlen);
        case 5: num(val - dm, false); return t.done(outlen);
        case 6: num(val + dp, false); return t.done(outlen);
        default: return t.fail(outlen);
    }
    if (flags & PVOUT_COMPACT) {
        // A missing value has no number worth showing, so the compact form stops here, before
        // value and deltas.
        if (q && vq == QUALIFIER_MISSING) {
            t.put("N/A");
            return t.done(outlen);
        }
        // The compact form leaves out a plain "equal", so an exact 10 without deltas is just "10".
        if (q && vq != QUALIFIER_EQ) put_qualifier(t, vq);
        num(val, true);
        if (q && !no_deltas) {
            // With the value 10, deltas of 2 and 2 give "10 +/-2", and deltas of 2 and 3 give "10
            // -2 +3".
            if (same_deltas) {
                t.put(" +/-");
                num(dm, false);
            } else {
                t.put(" -");
                num(dm, false);
                t.put(" +");
                num(dp, false);
            }
        }
        return t.done(outlen);
    }
    // The full form shows the qualifier and both deltas even when they are zero. Its value is
    // passed with false, so an integer appears as a number here and not by name.
    put_qualifier(t, vq);
    if (integral) t.put(' ');
    num(val, false);
    t.put(" -");
    num(dm, false);
    t.put(" +");
    num(dp, false);
    return t.done(outlen);
}

// The "size" answer of a qualified value.
const char *qualified_count(const void *q, int vq, bool no_deltas, bool same_deltas) {
    // "1" stands for the value alone, "2" for a value with one common delta, "3" for a value with
    // two deltas. Any qualifier other than "equal" makes it "4", whatever the deltas are.
    if (!q || (vq == QUALIFIER_EQ && no_deltas)) return "1";
    if (vq == QUALIFIER_EQ) return same_deltas ? "2" : "3";
    return "4";
}

// Deltas below 1e-7 in size count as none, so rounding noise does not bring delta text into the
// compact form.
bool float_no_deltas(const FloatQualifier *q) {
    return !q || (std::fabs(q->delta_minus) < 1e-7 && std::fabs(q->delta_plus) < 1e-7);
}
bool float_same_deltas(const FloatQualifier *q) {
    // The exact test comes first because the relative one fails for two zeros, as 0 is not less
    // than 0. For a plus delta of 100 the two may differ by less than 0.001.
    return q && (q->delta_minus == q->delta_plus ||
                 std::fabs(q->delta_minus - q->delta_plus) < 1e-5 * std::fabs(q->delta_plus));
}

// strftime of a point in time appended to the text.
void put_time(Text &t, const char *fmt, const struct tm &tm) {
    char s[128];
    // strftime returns 0 when the result does not fit into 128 bytes, and then nothing is
    // appended.
    const size_t n = std::strftime(s, sizeof s, fmt, &tm);
    t.put(s, n);
}

}  // namespace


namespace zbvout {

// This and the next two functions give code outside this namespace's unnamed part access to the
// local helpers, so that both share one formatting.
void put_float(Text &t, uint32_t flags, double d, int precision) {
    float_text(t, flags, d, precision);
}

bool unit_of(PropDefinitionP ps, int *unit) { return own_unit(ps, unit); }

void put_strftime(Text &t, const char *fmt, const struct tm &tm) { put_time(t, fmt, tm); }

// Writes one part of a time that is already broken down. Fields 10 and 11 use only tz and secs and
// so work without a valid tm. Any index not listed gives the seconds, so the caller checks the
// range first.
void put_time_field(Text &t, const struct tm &tm, int64_t idx, int tz, int64_t secs) {
    switch (idx) {
        case 0: t.printf("%d", tm.tm_year + 1900); break;
        // The month stays as struct tm counts it, from 0 for January, whereas the year above is
        // made a full one.
        case 1: t.printf("%d", tm.tm_mon); break;
        case 2: t.printf("%d", tm.tm_mday); break;
        case 3: t.printf("%d", tm.tm_hour); break;
        case 4: t.printf("%d", tm.tm_min); break;
        case 5: t.printf("%d", tm.tm_sec); break;
        case 6: t.printf("%d", tm.tm_wday); break;
        case 7: t.printf("%d", tm.tm_yday); break;
        case 8: put_time(t, "%Y-%m-%d", tm); break;
        case 9: put_time(t, "%H:%M:%S", tm); break;
        case 10: t.printf("%d", tz); break;
        default: t.printf("%" PRId64, secs); break;
    }
}

// Writes groups of four bits, highest first, with '|' between them. For 0x25 and a precision of 12
// the text is "%0000|0010|0101", and in the compact form "%0010|0101". Bits above the requested
// digits are not shown.
void put_bits_binary(Text &t, uint64_t u, uint32_t flags, int precision) {
        int digits = 64;
        // The precision is rounded up to whole groups, so 10 becomes 12. A precision of 0 or less
        // leaves no groups and the text is just "%".
        if (flags & PVOUT_PRECISION) digits = precision > 0 ? (precision + 3) / 4 * 4 : 0;
        if (digits > 64) digits = 64;
        t.put('%');
        bool leading = flags & PVOUT_COMPACT;
        for (int g = digits / 4 - 1; g >= 0; g--) {
            const unsigned nibble = static_cast<unsigned>((u >> (4 * g)) & 0xf);
            // The last group is kept even when it is zero, so the compact form of 0 is "%0000" and
            // not a lone "%".
            if (leading && nibble == 0 && g > 0) continue;
            // From the first group written, later zero groups belong to the number and must not be
            // skipped.
            leading = false;
            char d[5] = {static_cast<char>('0' + ((nibble >> 3) & 1)),
                         static_cast<char>('0' + ((nibble >> 2) & 1)),
                         static_cast<char>('0' + ((nibble >> 1) & 1)),
                         static_cast<char>('0' + (nibble & 1)), '|'};
            // The fifth character is the separator, which the last group leaves out.
            t.put(d, g > 0 ? 5 : 4);
        }
}

// Appends a qualified integer without finishing the text, so the caller ends it with done() or
// fail(). A null value adds nothing and counts as success, even when the size was asked for.
int put_iqual(Text &t, PropValueP v, uint32_t flags, const char *penum, int64_t idx) {
    if (!v) return 1;
    const IntQualifier *q = v->qi.q;
    const bool none = !q || (q->delta_minus == 0 && q->delta_plus == 0);
    const bool same = q && q->delta_minus == q->delta_plus;
    if (size_field(t, idx, qualified_count(q, q ? q->vq : QUALIFIER_EQ, none, same))) return 1;
    // The value by name where it stands alone or in the compact form.
    auto num = [&](int64_t x, bool value) {
        if (value) put_int_or_name(t, flags, x, penum);
        else t.printf("%" PRId64, x);
    };
    // The null passed for outlen leaves the length to the caller, which owns the text.
    return qualified(t, nullptr, static_cast<int64_t>(v->qi.iv), q, flags, idx, same, none, num,
                     true);
}

int put_fqual(Text &t, PropValueP v, uint32_t flags, int precision, int64_t idx) {
    if (!v) return 1;
    const FloatQualifier *q = v->qf.q;
    const bool none = float_no_deltas(q), same = float_same_deltas(q);
    if (size_field(t, idx, qualified_count(q, q ? q->vq : QUALIFIER_EQ, none, same))) return 1;
    // The second argument is ignored, since a floating value has no names to choose from.
    auto num = [&](double x, bool) { zbvout::put_double(t, flags, x, precision); };
    return qualified(t, nullptr, static_cast<double>(v->qf.fv), q, flags, idx, same, none, num,
                     false);
}

// Writes one field of a colour and leaves the text unfinished. The index is checked before
// anything is written, so a refused index adds no stray quote or brace.
bool put_colour_field(Text &t, const ZBColor &colour, uint32_t flags, int64_t idx) {
    const char *name = colour.name ? colour.name : "";
    const uint32_t c = colour.rgba;
    // Red is in the lowest byte and alpha in the highest. 0x00FF8000 is red 0, green 128, blue 255
    // and alpha 0.
    const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff, a = (c >> 24) & 0xff;
    const bool quote = flags & PVOUT_QUOTE;
    if (idx < 0 || idx > 10) return false;
    // Names, the hex form and the lists of numbers are quoted; single numbers are not. Braces go
    // around the lists only and stand inside the quotes.
    const bool quoted = idx == 3 || idx == 5 || idx >= 7;
    const bool braced = (flags & PVOUT_BRACES) && (idx == 3 || idx == 5 || idx == 10);
    if (quoted && quote) t.put('"');
    if (braced) t.put('{');
    switch (idx) {
        case 0: t.printf("%d", r); break;
        case 1: t.printf("%d", g); break;
        case 2: t.printf("%d", b); break;
        case 3: t.printf("%d %d %d", r, g, b); break;
        case 4: t.printf("%d", a); break;
        case 5: t.printf("%d %d %d %d", r, g, b, a); break;
        // A weighted brightness. The weights add up to 1, so white gives 255 and black 0.
        case 6: t.printf("%g", 0.30 * r + 0.59 * g + 0.11 * b); break;
        case 7: t.put(name); break;
        case 8:
            // Here alpha 0 means a solid colour, which keeps its plain name. Any other alpha puts
            // "ghost" before the name, or gives "transparent" when there is no name.
            if (a == 0) {
                t.put(name);
            } else if (*name) {
                t.put("ghost");
                t.put(name);
            } else {
                t.put("transparent");
            }
            break;
        case 9: t.printf("#%02X%02X%02X", r, g, b); break;
        default: t.printf("%d %d %d %d", a, r, g, b); break;
    }
    if (braced) t.put('}');
    if (quoted && quote) t.put('"');
    return true;
}


}  // namespace zbvout

extern "C" {

// There is no size argument, so place must have ZB_DOUBLE_TEXT_SIZE bytes.
int ZBsimpleDoubleStringOutput(char *place, uint32_t flags, intptr_t, double value,
                               int precision) {
    Text t(place, ZB_DOUBLE_TEXT_SIZE);
    zbvout::put_double(t, flags, value, precision);
    return 1;
}

int ZBboolStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "1")) return t.done(outlen);
    const bool on = v && v->l != 0;
    // SQL comes first because it is the one form in which a null value has a text of its own. In
    // the others a null value leaves the text empty.
    if (any_sql(flags)) t.put(!v ? "NULL" : on ? "1" : "0");
    else if (!v) ;
    else if ((flags & PVOUT_SYMBOLIC) && has_text(penum)) zbvout::put_enum(t, on, penum);
    else if (flags & PVOUT_TRUEFALSE) t.put(on ? 'T' : 'F');
    else t.put(on ? '1' : '0');
    return t.done(outlen);
}

// Serves bytes and shorts as well as integers, as builtin_output shows, and reads v->l for all
// three.
int ZBintStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                      const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "4")) return t.done(outlen);
    if (any_sql(flags)) {
        if (v) t.printf("%d", v->l);
        else t.put("NULL");
        return t.done(outlen);
    }
    if (!v) return t.done(outlen);
    if ((flags & PVOUT_SYMBOLIC) && has_text(penum)) {
        const bool quote = flags & PVOUT_QUOTE;
        if (quote) t.put('\'');
        zbvout::put_enum(t, v->l, penum);
        if (quote) t.put('\'');
        return t.done(outlen);
    }
    // A 32-bit integer takes at most 11 characters, as in -2147483648, so to_chars cannot run out
    // of space. It writes no terminator, which is why the length is passed on.
    char s[16];
    const auto r = std::to_chars(s, s + sizeof s, v->l);
    t.put(s, static_cast<size_t>(r.ptr - s));
    return t.done(outlen);
}

int ZBint64StringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "4")) return t.done(outlen);
    if (any_sql(flags)) {
        if (v) t.printf("%" PRId64, v->ll);
        else t.put("NULL");
    } else if (v) {
        // The wide flag keeps all 64 bits when the name is looked up. Without it, a value above
        // the int range would be cut before the search.
        put_int_or_name(t, flags, v->ll, penum, true);
    }
    return t.done(outlen);
}

int ZBuint64StringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                         const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "8")) return t.done(outlen);
    const uint32_t hi = v ? static_cast<uint32_t>(v->u >> 32) : 0, lo = v ? static_cast<uint32_t>(v->u) : 0;
    // This form describes the type and not the value, so it is tested before the null checks and
    // works without a value.
    if (flags & PVOUT_XSITYPE) {
        const char *x = pvtab[P_UINT64].xmltype;
        t.printf("xsi:type=\"%s\"", x ? x : "");
    } else if (flags & PVOUT_SQLARRAY) {
        // The array form is an unquoted 0x number and the other SQL forms a quoted one. Both have
        // 16 hex digits.
        if (v) t.printf("0x%08" PRIX32 "%08" PRIX32, hi, lo);
        else t.put("NULL");
    } else if (flags & (PVOUT_SQL | PVOUT_SQLTEXT)) {
        if (v) t.printf("'%08" PRIX32 "%08" PRIX32 "'", hi, lo);
        else t.put("NULL");
    } else if (!v) {
    } else if (flags & PVOUT_DECIMAL) {
        t.printf("%" PRIu64, v->u);
    } else {
        // The default is 16 hex digits with leading zeros, so 255 is "00000000000000FF". Decimal
        // has to be asked for.
        t.printf("%08" PRIX32 "%08" PRIX32, hi, lo);
    }
    return t.done(outlen);
}

// The function is one try block because the name buffer below may fail to allocate, and an
// exception must not leave through a C interface. The handler uses only the parameters, as the
// local text is gone by then.
int ZBbitStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                      const char *penum, int precision, PropDefinitionP, int64_t idx,
                      size_t *outlen) try {
    Text t(buf, size);
    if (size_field(t, idx, "64")) return t.done(outlen);
    // SQL gives the whole set as a decimal number, even when an index asks for a single bit.
    if (any_sql(flags)) {
        if (v) t.printf("%" PRIu64, v->u);
        else t.put("NULL");
        return t.done(outlen);
    }
    if (!v) return t.done(outlen);
    if (idx >= 0) {
        // Indexes 0 to 63 name a bit, counted from the lowest. For the value 5, index 0 gives '1'
        // and index 1 gives '0'.
        if (idx > 63) return t.fail(outlen);
        t.put((v->u >> idx) & 1 ? '1' : '0');
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    if ((flags & PVOUT_SYMBOLIC) && has_text(penum)) {
        std::string s(std::strlen(penum) + 32, '\0');
        ZBencodeBitsetEnum64(s.data(), s.size(), v->u, penum);
        t.put(s.c_str());
    } else if (flags & PVOUT_BINARY) {
        zbvout::put_bits_binary(t, v->u, flags, precision);
    } else {
        t.printf("%" PRIu64, v->u);
    }
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBbitStringOutput", buf, size, outlen);
}

int ZBfloatStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *, int precision, PropDefinitionP, int64_t idx,
                        size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "4")) return t.done(outlen);
    if (any_sql(flags)) put_sql_float(t, v);
    else if (v) float_text(t, flags, v->d, precision);
    return t.done(outlen);
}

int ZBdoubleStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                         const char *, int precision, PropDefinitionP ps, int64_t idx,
                         size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "4")) return t.done(outlen);
    double d = v ? v->d : 0;
    // The index is the code of the unit wanted, not a part of the value. Without a unit in the
    // definition there is nothing to convert from, so the request fails even for a null value.
    if (idx >= 0) {
        int unit;
        if (!own_unit(ps, &unit)) return t.fail(outlen);
        if (v) d = static_cast<double>(ZBunitConversion(d, unit, static_cast<int>(idx)));
    }
    if (any_sql(flags)) {
        // SQL text has at most six decimals, fewer than the twelve of the plain text, and it shows
        // the converted number when a unit was given.
        if (!v) t.put("NULL");
        else zbvout::put_strfloat(t, d, 6);
    } else if (v) {
        zbvout::put_double(t, flags, d, precision);
    }
    return t.done(outlen);
}

int ZBintpairStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                          const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    Text t(buf, size);
    if (size_field(t, idx, "2")) return t.done(outlen);
    if (flags & PVOUT_SQLARRAY) {
        if (v) t.printf("'(%d %d)'::ipoint", v->ip.ip_x, v->ip.ip_y);
        else t.put("NULL");
        return t.done(outlen);
    }
    // Only the array form is defined for a pair. Any other SQL request fails, so that the plain
    // text does not end up in a statement.
    if (any_sql(flags)) return t.fail(outlen);
    if (!v) return t.done(outlen);
    // One enumeration string per component, split at white space.
    std::string names[2];
    if ((flags & PVOUT_SYMBOLIC) && has_text(penum)) {
        const char *p = penum;
        // "a:b c:d" gives "a:b" to x and "c:d" to y. With just one word the second string stays
        // empty, and y is then written as a number.
        for (std::string &n : names) {
            while (*p && zb_isblank_char(static_cast<unsigned char>(*p))) p++;
            const char *e = p;
            while (*e && !zb_isblank_char(static_cast<unsigned char>(*e))) e++;
            n.assign(p, e);
            p = e;
        }
    }
    auto part = [&](int k, int32_t x) {
        if (!names[k].empty()) zbvout::put_enum(t, x, names[k].c_str());
        else t.printf("%d", x);
    };
    if (idx == 0 || idx == 1) {
        part(static_cast<int>(idx), idx ? v->ip.ip_y : v->ip.ip_x);
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    {
        // The inner block makes the closing brace appear before done() is called.
        Braces b(t, flags);
        part(0, v->ip.ip_x);
        t.put(' ');
        part(1, v->ip.ip_y);
    }
    return t.done(outlen);
} catch (...) {
    return zbvout::string_output_failed("ZBintpairStringOutput", buf, size, outlen);
}

int ZBfloatpairStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                            const char *, int precision, PropDefinitionP ps, int64_t idx,
                            size_t *outlen) {
    Text t(buf, size);
    // The low 15 bits hold the component and the bits above them the unit code plus one. Index
    // 98305 is 3 * 32768 + 1, which means y in unit 2. Plain 0 and 1 give unit -1, so no
    // conversion takes place.
    const int64_t comp = idx == -1 ? -1 : (idx & 0x7fff);
    const int64_t unit = idx == -1 ? -1 : (idx >> 15) - 1;
    if (idx < -1) return t.fail(outlen);
    if (size_field(t, comp, "2")) return t.done(outlen);
    // A unit can be asked for one component at a time, not for the whole pair, because no
    // component value except that of index -1 stands for both.
    if (comp > 1) return t.fail(outlen);
    float x = v ? v->fp.fp_x : 0, y = v ? v->fp.fp_y : 0;
    if (unit >= 0) {
        int own;
        if (!own_unit(ps, &own)) return t.fail(outlen);
        x = static_cast<float>(ZBunitConversion(x, own, static_cast<int>(unit)));
        y = static_cast<float>(ZBunitConversion(y, own, static_cast<int>(unit)));
    }
    // The conversion is done by now, so the SQL text shows the converted numbers too.
    if (flags & PVOUT_SQLARRAY) {
        if (!v) {
            t.put("NULL");
        } else if (comp >= 0) {
            zbvout::put_strfloat(t, comp ? y : x, 6);
        } else {
            t.put("'(");
            zbvout::put_strfloat(t, x, 6);
            t.put(',');
            zbvout::put_strfloat(t, y, 6);
            t.put(")'::point");
        }
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    if (!v) return t.done(outlen);
    // The "%g" flag is taken out for pairs, so a request for it gives six fixed decimals unless
    // precision or compact is set as well.
    auto num = [&](double d) { float_text(t, flags & ~PVOUT_GFORMAT, d, precision); };
    if (comp >= 0) {
        num(comp ? y : x);
        return t.done(outlen);
    }
    {
        Braces b(t, flags);
        num(x);
        t.put(' ');
        num(y);
    }
    return t.done(outlen);
}

int ZBiquadStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "4")) return t.done(outlen);
    if (flags & PVOUT_SQLARRAY) {
        if (v) t.printf("(%d %d %d %d)", v->iq.iq_x1, v->iq.iq_y1, v->iq.iq_x2, v->iq.iq_y2);
        else t.put("NULL");
        return t.done(outlen);
    }
    // As with the integer pair, the array form is the only SQL form.
    if (any_sql(flags)) return t.fail(outlen);
    if (!v) return t.done(outlen);
    const int16_t f[4] = {v->iq.iq_x1, v->iq.iq_y1, v->iq.iq_x2, v->iq.iq_y2};
    if (idx >= 0 && idx <= 3) {
        t.printf("%d", f[idx]);
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    {
        Braces b(t, flags);
        t.printf("%d %d %d %d", f[0], f[1], f[2], f[3]);
    }
    return t.done(outlen);
}

int ZBidxStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                      const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "4")) return t.done(outlen);
    if (flags & PVOUT_SQLARRAY) {
        // The SQL form puts each ordinal before its index, the reverse of the plain text below. A
        // reader of one form must not be used for the other.
        if (v) t.printf("(%u %u %u %u)", v->ix.e_nth, v->ix.e_idx, v->ix.m_nth, v->ix.m_idx);
        else t.put("NULL");
        return t.done(outlen);
    }
    if (any_sql(flags)) return t.fail(outlen);
    if (!v) return t.done(outlen);
    // Each index before its ordinal.
    const unsigned f[4] = {v->ix.e_idx, v->ix.e_nth, v->ix.m_idx, v->ix.m_nth};
    if (idx >= 0 && idx <= 3) {
        t.printf("%u", f[idx]);
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    {
        Braces b(t, flags);
        t.printf("%u %u %u %u", f[0], f[1], f[2], f[3]);
    }
    return t.done(outlen);
}

int ZBiqualStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *penum, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    // No SQL form is handled here: those flags have no effect on the text of a qualified value.
    if (!zbvout::put_iqual(t, v, flags, penum, idx)) return t.fail(outlen);
    return t.done(outlen);
}

int ZBfqualStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *, int precision, PropDefinitionP, int64_t idx,
                        size_t *outlen) {
    Text t(buf, size);
    if (!zbvout::put_fqual(t, v, flags, precision, idx)) return t.fail(outlen);
    return t.done(outlen);
}

int ZBifpStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                      const char *penum, int precision, PropDefinitionP, int64_t idx,
                      size_t *outlen) {
    Text t(buf, size);
    // A negative second part means that it is absent, so the pair then counts as one part. A null
    // value still answers "2".
    if (size_field(t, idx, v && v->ifp.fv < 0 ? "1" : "2")) return t.done(outlen);
    if (idx < -1 || idx > 1) return t.fail(outlen);
    if (!v) return t.done(outlen);
    if (idx != 1) put_int_or_name(t, flags, v->ifp.iv, penum);
    // For 3 and -1 the compact form ends here with "3". The full form goes on to "3
    // -1.000000000000".
    if (idx == -1 && (flags & PVOUT_COMPACT) && v->ifp.fv < 0) return t.done(outlen);
    if (idx == -1) t.put(' ');
    // Index 1 reaches this line without the integer or the blank, so the floating part stands
    // alone.
    if (idx != 0) zbvout::put_double(t, flags, v->ifp.fv, precision);
    return t.done(outlen);
}

int ZBcurrencyStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                           const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    // The null test comes before the size question, so a null amount answers with an empty text
    // and not with "2".
    if (!v) return t.done(outlen);
    if (size_field(t, idx, "2")) return t.done(outlen);
    // Work is done on a copy, so a conversion does not change the caller's value.
    Currency m = v->m;
    // The code may fill all four bytes without a terminator, so its length has to be bounded.
    const size_t codelen = strnlen(m.currency, 4);
    if (idx == 0) {
        t.printf("%.2f", static_cast<double>(m.amount));
        return t.done(outlen);
    }
    if (idx == 1) {
        t.put(m.currency, codelen);
        return t.done(outlen);
    }
    // From 2 upwards the index is a code in the currency list, and the whole amount is written in
    // that currency. Indexes 0 and 1 are taken by the amount and the currency code. An unknown
    // code or a failed conversion gives no text.
    if (idx >= 2) {
        char target[64];
        int failed = 0;
        ZBencodeEnum(target, sizeof target, static_cast<int>(idx), zbparse::kCurrencies, &failed);
        if (failed || !ZBconvertCurrency(&m, &v->m, target, nullptr)) return t.fail(outlen);
    } else if (idx != -1) {
        return t.fail(outlen);
    }
    const bool braces = flags & PVOUT_BRACES, quote = flags & PVOUT_QUOTE;
    if (braces) t.put('{');
    if (quote) t.put('"');
    // The length is measured again because the conversion may have put another code into m. The
    // quotes stand inside the braces here, unlike those of a colour.
    t.put(m.currency, strnlen(m.currency, 4));
    t.put(' ');
    t.printf("%.2f", static_cast<double>(m.amount));
    if (quote) t.put('"');
    if (braces) t.put('}');
    return t.done(outlen);
}

int ZBcolorStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                        const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "5")) return t.done(outlen);
    const char *name = v && v->color.name ? v->color.name : "";
    const uint32_t c = v ? v->color.rgba : 0;
    const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
    if (any_sql(flags)) {
        if (!v) {
            t.put("NULL");
        } else if (!zb_blank_text(name)) {
            // Standard SQL ends a literal at a lone single quote: it is
            // doubled; double quotes and backslashes keep their backslash.
            t.put('\'');
            for (const char *p = name; *p; p++) {
                if (*p == '\'') t.put('\'');
                else if (*p == '"' || *p == '\\') t.put('\\');
                t.put(*p);
            }
            t.put('\'');
        } else {
            t.printf("'#%02X%02X%02X'", r, g, b);
        }
        return t.done(outlen);
    }
    if (!v) return t.done(outlen);
    // The numeric flag overrides the index, so even a request for the whole colour gives "r g b".
    if (flags & PVOUT_NUMERIC) idx = 3;
    const bool quote = flags & PVOUT_QUOTE;
    // The shift catches every negative index as well as those beyond 32 bits, and they all give
    // the whole colour: its name, or the hex form if it has none. Alpha does not appear in either.
    if (idx == -1 || (idx >> 32) != 0) {
        if (quote) t.put('"');
        if (*name) t.put(name);
        else t.printf("#%02X%02X%02X", r, g, b);
        if (quote) t.put('"');
        return t.done(outlen);
    }
    if (!zbvout::put_colour_field(t, v->color, flags, idx)) return t.fail(outlen);
    return t.done(outlen);
}

int ZBdatetimeStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                           const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "2")) return t.done(outlen);
    if (!v) return t.done(outlen);
    // The zone is in minutes and is added to the seconds before the time is broken down. A zone of
    // 330 adds 19800 seconds. The cast comes first so that the product is made in 64 bits.
    const int64_t secs = v->tsp.ti + 60 * static_cast<int64_t>(v->tsp.tz);
    const time_t tt = static_cast<time_t>(secs);
    struct tm tm;
    // The fields are cleared so that tm holds defined values even when the conversion below fails.
    std::memset(&tm, 0, sizeof tm);
    const bool have_tm = ZBgetLocalTime(&tt, &tm) != nullptr;
    if (flags & PVOUT_SQLARRAY) {
        // Without a broken-down time there is no SQL date to write. The numeric forms further down
        // need only the seconds and still work.
        if (!have_tm) return t.fail(outlen);
        put_time(t, "'%b %e %T %Y'", tm);
        return t.done(outlen);
    }
    if (any_sql(flags)) {
        if (!have_tm) return t.fail(outlen);
        put_time(t, "'%Y-%m-%d %T'", tm);
        return t.done(outlen);
    }
    if (idx == -1) {
        // Quotes win over braces when both are asked for. The same test picks both ends, so they
        // match.
        const char *open = (flags & PVOUT_QUOTE) ? "\"" : (flags & PVOUT_BRACES) ? "{" : "";
        const char *close = (flags & PVOUT_QUOTE) ? "\"" : (flags & PVOUT_BRACES) ? "}" : "";
        t.put(open);
        // Seconds are signed: a point before 1970 keeps its sign.
        if ((flags & PVOUT_NUMERIC) || !(flags & PVOUT_SYMBOLIC)) t.printf("%" PRId64, secs);
        else if (v->tsp.ti != 0 && secs != 0 && have_tm)
            put_time(t, (flags & PVOUT_DATEONLY)   ? "%Y-%m-%d"
                        : (flags & PVOUT_TIMEONLY) ? "%H:%M:%S"
                                                   : "%Y-%m-%d %H:%M:%S",
                     tm);
        else if (!(flags & PVOUT_EMPTYNULL)) t.put("NULL");
        t.put(close);
        return t.done(outlen);
    }
    // Fields 0 to 9 need the broken-down time, while 10 and 11 are numbers that are known in any
    // case.
    if (idx < 0 || idx > 11 || (!have_tm && idx < 10)) return t.fail(outlen);
    zbvout::put_time_field(t, tm, idx, v->tsp.tz, secs);
    return t.done(outlen);
}

// The added flag matters only for the whole text in symbolic form. Without PVOUT_SYMBOLIC a date
// is still written as its seconds, and a single field is the same as for a full time.
int ZBdateStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                       const char *penum, int precision, PropDefinitionP ps, int64_t idx,
                       size_t *outlen) {
    return ZBdatetimeStringOutput(buf, size, v, flags | PVOUT_DATEONLY, pass, penum, precision,
                                  ps, idx, outlen);
}

// Works as for dates. If the caller has set PVOUT_DATEONLY too, the date form wins, since it is
// tested first.
int ZBtimeStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                       const char *penum, int precision, PropDefinitionP ps, int64_t idx,
                       size_t *outlen) {
    return ZBdatetimeStringOutput(buf, size, v, flags | PVOUT_TIMEONLY, pass, penum, precision,
                                  ps, idx, outlen);
}

// Writes the chosen alternative by calling the output member of its type through put_member. Data,
// definition, type row and alternative may each be null, and each use below tests what it needs.
// Indexes 0 to 255 name an alternative, 256 to 260 a property of the choice, and -1 the whole.
int ZBchoiceStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                         const char *penum, int precision, PropDefinitionP, int64_t idx,
                         size_t *outlen) {
    Text t(buf, size);
    if (size_field(t, idx, "1")) return t.done(outlen);
    const ChoiceData *cd = v ? v->ch.cdata : nullptr;
    const bool chosen = cd && cd->choiceidx != -1;
    PropDefinitionP cps = cd ? cd->ps : nullptr;
    const CompoundFieldInfo *alt = zbvout::chosen_field(cd);
    zkit_valuetypedesc *row = cd ? zb_pvrow(cd->pt) : nullptr;
    ZBPvStringOutputFunc inner = row ? row->stringoutput : nullptr;
    PropDefinitionP aps = alt ? alt->ps : nullptr;
    // The enumeration string of the alternative itself goes before the caller's, which is used
    // only when the alternative has none.
    const char *apenum = aps && has_text(aps->penum) ? aps->penum : penum;
    auto type_name = [&] {
        // Value 0 picks the first name in the type's alias list.
        if (row && row->aliases) zbvout::put_enum(t, 0, row->aliases);
    };
    if (idx >= 0 && idx < 256) {
        if (!chosen) return t.fail(outlen);
        // A number beyond the fields of the definition is a different error from one that exists
        // but is not the chosen one, so the two are reported separately.
        if (!cps || idx >= cps->cpdinfo.nfields) {
            ZBerror(nullptr, kIllegalChoice, static_cast<int>(idx),
                    cps && cps->author.itemname ? cps->author.itemname : "(none)");
            return t.fail(outlen);
        }
        if (idx != cd->choiceidx) {
            ZBerror(nullptr, kWrongChoice, static_cast<int>(idx), cd->choiceidx);
            return t.fail(outlen);
        }
        // The alternative asked for is the chosen one, so the request becomes 257, its value.
        idx = 257;
    }
    if (idx >= 256) {
        switch (idx - 256) {
            case 0: type_name(); break;
            case 1:
                // A failed member whose text was cut ends with done(), which keeps what fitted.
                // Any other failure ends with fail(). With nothing chosen the text stays empty and
                // the call succeeds.
                if (chosen && inner && v->ch.pv &&
                    !zbvout::put_member(t, inner, v->ch.pv, flags, pass, apenum, precision, aps, -1))
                    return t.cut ? t.done(outlen) : t.fail(outlen);
                break;
            case 2:
                if (aps && aps->author.itemname) t.put(aps->author.itemname);
                break;
            // Without data the answer is -1, the same number that marks a choice with nothing
            // chosen.
            case 3: t.printf("%d", cd ? cd->choiceidx : -1); break;
            case 4:
                if (alt && alt->primaryname) t.put(alt->primaryname);
                break;
            default: return t.fail(outlen);
        }
        return t.done(outlen);
    }
    if (idx != -1) return t.fail(outlen);
    const bool sql = any_sql(flags), braces = flags & PVOUT_BRACES;
    if (sql) t.put('\'');
    if (braces) t.put('{');
    if (!chosen) {
        // An empty name and an empty value, so a reader still finds two elements.
        t.put("{} {}");
    } else {
        // The name of the alternative leads. The type name stands in only when the choice has no
        // definition at all.
        if (alt && alt->primaryname) t.put(alt->primaryname);
        else if (!cps) type_name();
        if (inner && v->ch.pv) {
            t.put(' ');
            // The choice writes the SQL quotes itself, so the inner member must not add its own.
            // Members such as the integer quad would also refuse some SQL flags. Braces are added
            // to keep a value of several parts together.
            const uint32_t f = sql ? (flags & ~PVOUT_ANYSQL) | PVOUT_BRACES : flags;
            if (!zbvout::put_member(t, inner, v->ch.pv, f, pass, apenum, precision, aps, -1))
                return t.cut ? t.done(outlen) : t.fail(outlen);
        }
    }
    if (braces) t.put('}');
    if (sql) t.put('\'');
    return t.done(outlen);
}

}  // extern "C"

namespace zbvout {

// Maps a type code to its output member. Related codes share one, and an unknown type is treated
// as a double. A code without a built-in member gives null, so the caller must test the result
// before calling it.
ZBPvStringOutputFunc builtin_output(int code) {
    switch (code) {
        case P_BOOL: return ZBboolStringOutput;
        case P_BYTE:
        case P_SHORT:
        case P_INT: return ZBintStringOutput;
        case P_INT64: return ZBint64StringOutput;
        case P_UINT64: return ZBuint64StringOutput;
        case P_BIT: return ZBbitStringOutput;
        case P_FLOAT: return ZBfloatStringOutput;
        case P_UNKNOWN:
        case P_DOUBLE: return ZBdoubleStringOutput;
        case P_INTPAIR: return ZBintpairStringOutput;
        case P_FLOATPAIR: return ZBfloatpairStringOutput;
        case P_IQUAD: return ZBiquadStringOutput;
        case P_IDX: return ZBidxStringOutput;
        case P_IQUAL: return ZBiqualStringOutput;
        case P_FQUAL: return ZBfqualStringOutput;
        case P_IFPAIR: return ZBifpStringOutput;
        case P_CURRENCY: return ZBcurrencyStringOutput;
        case P_COLOR: return ZBcolorStringOutput;
        case P_DATETIME: return ZBdatetimeStringOutput;
        case P_DATE: return ZBdateStringOutput;
        case P_TIME: return ZBtimeStringOutput;
        case P_CHOICE: return ZBchoiceStringOutput;
        case P_STRING:
        case P_XMLSTRING: return ZBstringStringOutput;
        case P_URL: return ZBurlStringOutput;
        case P_UNICODE: return ZBunicodeStringOutput;
        case P_SHORTSTRING: return ZBsstringStringOutput;
        case P_BYTEVEC: return ZBcvecStringOutput;
        case P_SHORTVEC: return ZBsvecStringOutput;
        case P_INTVEC: return ZBivecStringOutput;
        case P_SPARSEINTVEC: return ZBsparseivecStringOutput;
        case P_UINT64VEC: return ZBuint64vecStringOutput;
        case P_INTPAIRVEC: return ZBintpairvecStringOutput;
        case P_FLOATVEC: return ZBfvecStringOutput;
        case P_DOUBLEVEC:
        case P_TENSOR: return ZBdvecStringOutput;
        case P_STRINGVEC: return ZBzvecStringOutput;
        case P_UNICODEVEC: return ZBucvecStringOutput;
        case P_COLORVEC: return ZBcolorvecStringOutput;
        case P_CHOICEVEC: return ZBchoicevecStringOutput;
        case P_BITVEC: return ZBbvecStringOutput;
        case P_XYVEC: return ZBxyvecStringOutput;
        case P_BLOB: return ZBblobStringOutput;
        case P_COMPOUND: return ZBcompoundStringOutput;
        case P_COMPOUNDVEC: return ZBcompoundvecStringOutput;
        case P_DICTIONARY: return ZBdictionaryStringOutput;
        case P_TYPEDDICTIONARY: return ZBtypedDictionaryStringOutput;
        case P_STRUCTURE:
        case P_SUBSTRUCTURE: return ZBstructureStringOutput;
        case P_REACTIONDATA: return ZBreactionStringOutput;
        case P_DATASETDATA: return ZBdatasetStringOutput;
        default: return nullptr;
    }
}

}  // namespace zbvout
