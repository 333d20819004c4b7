// Value text conversion: decoding texts into values of a definition's type,
// formatting slot values into buffers, streams and in-memory output
// strings, the output functions of the format writers, and the small text
// helpers writers share (bond symbols, formula queries, scratch indexes).
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/zkit_file_int.h"
#include "properties/zkit_propout_int.h"
#include "runtime/zkit_global_int.h"
#include "properties/zkit_pstatus_int.h"
#include "types/zkit_types_internal.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kFirstOnly = 0x800u, kSecondOnly = 0x1000u, kUndefinedText = 0x2000u;
// Largest text one value may take in an output string.
constexpr size_t kMaxValueText = size_t(64) << 20;

bool is_ws(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The pool of the object that owns a decoded value (the heap without one).
ContextP owner_context(void *owner) {
    return owner ? zb_chemobj_context(static_cast<zkit_chemobj *>(owner)) : nullptr;
}

bool compound_kind(int type) { return type == P_COMPOUND || type == P_COMPOUNDVEC; }

// The type of the value the text input makes for an element index: the
// field's type for compounds; for a compound vector the field's type when
// the index names a field (field + 1 above ZB_FIELD_SHIFT), else a row read
// as a whole compound vector; the other types' inputs read the whole value
// whatever the index.
int element_type(PropDefinitionP ps, int64_t index) {
    if (index < 0 || !compound_kind(ps->pvtype)) return ps->pvtype;
    if (ps->cpdinfo.nfields == 0 && ps->subfields) ZBparsePropDefinitionCompoundFields(ps, nullptr);
    const int64_t nf = ps->cpdinfo.nfields;
    if (nf <= 0 || !ps->cpdinfo.fields) return -1;
    int64_t f = index & 0x7fff;
    if (ps->pvtype == P_COMPOUNDVEC) {
        f = (index >> ZB_FIELD_SHIFT) - 1;
        if (f < 0) return P_COMPOUNDVEC;
    }
    return f < nf ? static_cast<int>(ps->cpdinfo.fields[f].pt) : -1;
}

// The cells of an object for the slot of pac, or NULL when it has none.
PropValue *slot_cells(PropAccessP pac, zkit_chemobj *obj, int width) {
    if (!pac || !obj || pac->slot < 0 || !obj->pval) return nullptr;
    if (pac->slot + width > obj->pvslot_alloc) return nullptr;
    return obj->pval + pac->slot;
}

int slot_width(PropDefinitionP ps) { return ps->pslotwidth > 1 ? 2 : 1; }
bool want_first(int width, uint32_t flags) {
    return width == 1 || (flags & kFirstOnly) || !(flags & kSecondOnly);
}
bool want_second(int width, uint32_t flags) {
    return width > 1 && ((flags & kSecondOnly) || !(flags & kFirstOnly));
}

void fix_linecount(zkit_fileinfo *t) {
    if (t->status.lc < 0) t->status.lc = 0;
}

long count_newlines(const char *s, size_t n) {
    long lines = 0;
    for (const char *p = s, *end = s + n; (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
        lines++;
    return lines;
}

const char *terminator_of(const zkit_fileinfo *t) {
    return t->writehint.eolchars ? t->writehint.eolchars : "\n";
}

// The value(s) of the slot of pac on object as text into buf; a buffer that
// is too small is reported (error 375) only when report is set.
int format_slot(char *buf, size_t buflen, PropAccessP pac, zkit_chemobj *object, int separator,
                uint32_t flags, intptr_t a, int64_t b, size_t *outlen, bool report,
                bool *toosmall = nullptr) {
    if (outlen) *outlen = 0;
    if (!buf || buflen == 0 || !pac || !pac->ps) return 0;
    buf[0] = 0;
    PropDefinitionP ps = pac->ps;
    ZBPvStringOutputFunc output = zb10_output_method(ps->pvtype);
    if (!output) return ZBerror(pac->errfunc, 75, "ZBpropValueToString", ps->pvtype);
    const int width = slot_width(ps);
    PropValue *cells = slot_cells(pac, object, width);
    if (!cells) return 0;
    auto too_small = [&]() {
        if (toosmall) *toosmall = true;
        return report ? ZBerror(pac->errfunc, 375, static_cast<int>(buflen)) : 0;
    };
    size_t n = 0;
    if ((flags & kUndefinedText) && !ZBpropDefinedForObj(object, ps)) {
        static const char kUndefined[] = "undefined";
        if (sizeof kUndefined > buflen) return too_small();
        std::memcpy(buf, kUndefined, sizeof kUndefined);
        n = sizeof kUndefined - 1;
    } else {
        for (int v = 0; v < width; v++) {
            if (v == 0 ? !want_first(width, flags) : !want_second(width, flags)) continue;
            if (n > 0) {
                if (n + 2 > buflen) return too_small();
                buf[n++] = ' ';
                buf[n] = 0;
            }
            size_t len = 0;
            if (!output(buf + n, buflen - n, &cells[v], flags, a, ps->penum, ps->precision, ps, b,
                        &len))
                return too_small();
            n += len;
        }
    }
    if (separator) {
        if (n + 2 > buflen) return too_small();
        buf[n++] = static_cast<char>(separator);
        buf[n] = 0;
    }
    if (outlen) *outlen = n;
    return 1;
}

}  // namespace

namespace zbout {

bool whole_text(PropAccessP pac, zkit_chemobj *object, std::string *out) {
    out->clear();
    char small[256];
    size_t len = 0;
    bool toosmall = false;
    if (format_slot(small, sizeof small, pac, object, 0, 0, 0, -1, &len, false, &toosmall)) {
        out->assign(small, len);
        return true;
    }
    // Only a value too long for the buffer is tried again, in a larger one.
    for (size_t room = 4 * sizeof small; toosmall; room *= 2) {
        if (room > kMaxValueText) break;
        out->resize(room);
        toosmall = false;
        if (format_slot(out->data(), room, pac, object, 0, 0, 0, -1, &len, room == kMaxValueText,
                        &toosmall)) {
            out->resize(len);
            return true;
        }
    }
    out->clear();
    return false;
}

bool reserve(zkit_fileinfo *t, size_t extra) {
    if (t->stringout && t->stringoutalloc == 0) {
        // A text handed in from elsewhere: its length is its allocation.
        t->stringoutlen = std::strlen(t->stringout);
        t->stringoutalloc = t->stringoutlen + 1;
    }
    const size_t need = t->stringoutlen + extra + 1;
    if (need <= t->stringoutalloc) return true;
    size_t alloc = t->stringoutalloc < 256 ? 256 : t->stringoutalloc;
    while (alloc < need) alloc *= 2;
    ContextP ctx = t->mfp ? t->mfp->context : nullptr;
    char *p = static_cast<char *>(ZBcontextRealloc(t->stringout, alloc, ctx));
    if (!p) return false;
    if (!t->stringout) p[0] = 0;
    t->stringout = p;
    t->stringoutalloc = alloc;
    return true;
}

bool emit(zkit_fileinfo *t, const char *s, size_t n) {
    if (n == 0) return true;
    if (t->fp) {
        // (a pipe or socket whose reader has gone fails the write, not the
        // process: SIGPIPE held where the bytes may reach it)
        const zb_item_lock lock(t->fp);
        const zb_quiet_pipe quiet(zbfile::write_may_signal(t) && zb_write_may_flush(t->fp, n), t->fp);
        return zb_fwrite_held(s, n, t->fp) == n;
    }
    if (!reserve(t, n)) return ZBerror(nullptr, 1), false;
    std::memcpy(t->stringout + t->stringoutlen, s, n);
    t->stringoutlen += n;
    t->stringout[t->stringoutlen] = 0;
    return true;
}

bool emit_terminator(zkit_fileinfo *t) {
    const char *term = terminator_of(t);
    if (!emit(t, term, std::strlen(term))) return false;
    t->status.lc++;
    return true;
}

}  // namespace zbout

using zbout::emit;
using zbout::emit_terminator;

extern "C" {

ZBPvStringInputFunc zb40_input_method(PropDefinitionP def, int64_t) {
    return def ? zb10_input_method(def->pvtype) : nullptr;
}

ZBPvFileOutputFunc zb40_file_output_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    return r ? r->fileoutput : nullptr;
}

int ZBdecodePropString(const char *text, PropDefinitionP def, int64_t index, void *owner,
                       ErrorFuncP ef, PropValueP out) {
    if (!def) return 0;
    const int type = def->pvtype;
    const bool maybe_blank = !text || !*text || zb_isblank_char(static_cast<unsigned char>(*text));
    if (maybe_blank && index < 0 && type != P_STRING && type != P_DATASETDATA && zb_blank_text(text)) {
        if (!out) return 1;
        if (!ZBpropDefault(def, ef, out)) return 0;
        if (compound_kind(type)) {
            if (ZBmodifyCompoundValueRefcount(out, 1) < 0) {
                *out = pv_null;  // (the shared default not counted: not handed out)
                return ZBerror(ef, 451, ZB_MAXPROPTHREADS);
            }
            return 1;
        }
        // A value that owns memory is the caller's own copy: the definition
        // keeps its default.
        const zkit_valuetypedesc *row = type >= 0 && type < ZB_MAX_VALUE_TYPES ? &pvtab[type] : nullptr;
        if (row && row->duplication) {
            const PropValue shared = *out;
            *out = row->duplication(out, def, owner_context(owner), ef);
            if (std::memcmp(&shared, &pv_null, sizeof shared) != 0 &&
                std::memcmp(out, &pv_null, sizeof *out) == 0)
                return ZBerror(ef, 1);
        }
        return 1;
    }
    ZBPvStringInputFunc input = zb40_input_method(def, index);
    if (!input) return ZBerror(ef, 75, "ZBdecodePropString", type);
    ContextP ctx = owner_context(owner);
    PropValue scratch = pv_null;
    PropValueP target = out ? out : &scratch;
    *target = pv_null;
    if (!input(text ? text : "", def->penum, def, index, ctx, ef, target)) return 0;
    if (!out) {
        const int t = element_type(def, index);
        if (t >= 0) ZBfreePropValue(&scratch, static_cast<PropValueType>(t), ctx, nullptr);
    }
    return 1;
}

int ZBdecodeSqlString(const char *text, PropDefinitionP def, int64_t, ContextP ctx, ErrorFuncP ef,
                      PropValueP out) {
    if (!def) return 0;
    PropValue dflt = pv_null;
    if (!ZBpropDefault(def, ef, &dflt)) return 0;
    zkit_valuetypedesc *row = zb_pvrow(def->pvtype);
    if (!text) {
        // The cell owns its copy of the default: the definition keeps its own.
        if (out) *out = ZBdupPropValue(&dflt, def->pvtype, def, ctx, ef);
        return 1;
    }
    if (!row || !row->databaseinput) return ZBerror(ef, 75, "ZBdecodeSqlString", def->pvtype);
    // A text the member cannot read leaves (a copy of) the default, which
    // is released with the scratch as a value read would be.
    PropValue scratch = pv_null;
    PropValueP target = out ? out : &scratch;
    const int ok = row->databaseinput(target, text, &dflt, ctx);
    if (!out) ZBfreePropValue(&scratch, def->pvtype, ctx, nullptr);
    return ok ? 1 : 0;
}

int ZBpropValueToString(char *buf, size_t buflen, PropAccessP pac, zkit_chemobj *object,
                        int separator, uint32_t flags, intptr_t a, int64_t b, int64_t,
                        size_t *outlen) {
    return format_slot(buf, buflen, pac, object, separator, flags, a, b, outlen, true);
}

int ZBpropValueToFp(FILE *fp, PropAccessP pac, zkit_chemobj *object, const char *terminator,
                    uint32_t flags, intptr_t a, long *linecount, int b, int64_t c, int,
                    const char *data, zkit_fileinfo *) {
    if (!fp || !pac || !pac->ps) return -1;
    // (a caller's pipe or socket whose reader has gone fails the value, not
    // the process: SIGPIPE held over the whole value, whose length is not
    // known before it is written)
    const zb_quiet_pipe quiet(zb_items_may_signal(fp), fp);
    PropDefinitionP ps = pac->ps;
    ZBPvFileOutputFunc output = zb40_file_output_method(ps->pvtype);
    if (!output) {
        ZBerror(pac->errfunc, 75, "ZBpropValueToFile", ps->pvtype);
        return -1;
    }
    const int width = slot_width(ps);
    PropValue *cells = slot_cells(pac, object, width);
    if (!cells) return -1;
    long long written = 0;
    int lines = 0;
    if ((flags & kUndefinedText) && !ZBpropDefinedForObj(object, ps)) {
        if (std::fputs("undefined", fp) < 0) return -1;
        written = 9;
    } else {
        bool any = false;
        for (int v = 0; v < width; v++) {
            if (v == 0 ? !want_first(width, flags) : !want_second(width, flags)) continue;
            if (any) {
                if (std::fputc(' ', fp) == EOF) return -1;
                written++;
            }
            const int n = output(fp, &cells[v], flags, a, ps->penum, ps->precision, ps, b, c,
                                 data, &lines);
            if (n < 0) return -1;
            written += n;
            any = true;
        }
    }
    if (terminator && *terminator) {
        if (std::fputs(terminator, fp) < 0) return -1;
        written += static_cast<long long>(std::strlen(terminator));
        if (terminator[0] == '\n' || terminator[0] == '\r') lines++;
    }
    if (linecount) *linecount += lines;
    // (the two values and the terminator together may pass what the result
    // counts: error 339, EOVERFLOW, never a wrapped count)
    if (written > INT_MAX) return zb_count_overflow(fp, pac->errfunc);
    return static_cast<int>(written);
}

int ZBpropValueToFile(zkit_fileinfo *target, PropAccessP pac, zkit_chemobj *object,
                      const char *terminator, uint32_t flags, intptr_t a, long *linecount, int b,
                      int64_t c, int d, const char *data) {
    if (!target || !pac || !pac->ps) return -1;
    fix_linecount(target);
    if (target->fp) {
        long lines = 0;
        const int n = ZBpropValueToFp(target->fp, pac, object, terminator, flags, a, &lines, b, c,
                                      d, data, target);
        if (n < 0) return -1;
        target->status.lc += lines;
        if (linecount && linecount != &target->status.lc) *linecount += lines;
        return n;
    }
    // No stream: the value's text form goes straight into the output string,
    // which grows until the whole value fits.
    PropDefinitionP ps = pac->ps;
    if (!zb10_output_method(ps->pvtype)) {
        ZBerror(pac->errfunc, 75, "ZBpropValueToFile", ps->pvtype);
        return -1;
    }
    const size_t start = target->stringout ? (target->stringoutalloc ? target->stringoutlen
                                                                     : std::strlen(target->stringout))
                                           : 0;
    size_t room = 256;
    for (;;) {
        if (!zbout::reserve(target, room)) {
            ZBerror(pac->errfunc, 1);
            return -1;
        }
        const size_t avail = target->stringoutalloc - target->stringoutlen;
        size_t len = 0;
        bool toosmall = false;
        if (format_slot(target->stringout + target->stringoutlen, avail, pac, object, 0, flags, a,
                        c, &len, false, &toosmall)) {
            target->stringoutlen += len;
            break;
        }
        target->stringout[target->stringoutlen] = 0;
        // (only a value too long for the room is tried again in more: one
        // that failed otherwise, such as an object without the slot's
        // cells, fails as it does into a buffer)
        if (!toosmall) return -1;
        if (avail >= kMaxValueText) {
            // Not even the largest buffer holds it: the value cannot be written.
            ZBerror(pac->errfunc, 375, static_cast<int>(avail));
            return -1;
        }
        room = avail * 2;
    }
    long lines = count_newlines(target->stringout + start, target->stringoutlen - start);
    if (terminator && *terminator) {
        if (!emit(target, terminator, std::strlen(terminator))) return -1;
        if (terminator[0] == '\n' || terminator[0] == '\r') lines++;
        else lines += count_newlines(terminator, std::strlen(terminator));
    }
    target->status.lc += lines;
    if (linecount && linecount != &target->status.lc) *linecount += lines;
    return static_cast<int>(target->stringoutlen - start);
}

int ZBoutputString(zkit_fileinfo *target, int flags, const char *text) try {
    if (!target) return 0;
    fix_linecount(target);
    const char *s = text ? text : "";
    size_t n = std::strlen(s);
    if (flags & 0x4)
        while (n && is_ws(static_cast<unsigned char>(*s))) s++, n--;
    if (flags & 0x2)
        while (n && is_ws(static_cast<unsigned char>(s[n - 1]))) n--;
    std::string escaped;
    if ((flags & 0x8) && n) {
        size_t size = n + 1;
        for (size_t i = 0; i < n; i++)
            if (s[i] == '\\' || s[i] == '{' || s[i] == '}') size++;
        escaped.resize(size);
        ZBescapeRTF(escaped.data(), size, s, static_cast<int>(n));
        escaped.resize(std::strlen(escaped.c_str()));
        s = escaped.c_str();
        n = escaped.size();
    }
    if (!emit(target, s, n)) return 0;
    target->status.lc += count_newlines(s, n);
    if (n && s[n - 1] == '\n') return 1;
    if (n == 0 && (flags & 0x1) && !emit(target, " ", 1)) return 0;
    return emit_terminator(target) ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBoutputString", nullptr);
    return 0;
}

int ZBoutputInt(zkit_fileinfo *target, int, long value) {
    if (!target) return 0;
    fix_linecount(target);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%ld", value);
    if (!emit(target, buf, static_cast<size_t>(n))) return 0;
    return emit_terminator(target) ? 1 : 0;
}

int ZBoutputChars(zkit_fileinfo *target, int ch, int n) {
    if (!target) return 0;
    fix_linecount(target);
    char block[256];
    std::memset(block, ch, sizeof block);
    while (n > 0) {
        const int k = n < static_cast<int>(sizeof block) ? n : static_cast<int>(sizeof block);
        if (!emit(target, block, static_cast<size_t>(k))) return 0;
        n -= k;
    }
    return 1;
}

int ZBoutputBytes(zkit_fileinfo *target, const void *data, ssize_t len) {
    if (!target) return 0;
    fix_linecount(target);
    if (!data) return 1;
    const size_t n = len < 0 ? std::strlen(static_cast<const char *>(data)) : static_cast<size_t>(len);
    return emit(target, static_cast<const char *>(data), n) ? 1 : 0;
}

}  // extern "C"

namespace {

// Formats into a string of exactly the needed length.
bool vformat(std::string &out, const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt ? fmt : "", copy);
    va_end(copy);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
        return true;
    }
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return true;
}

// The formatted text written to the target, its line count made right
// first; then finish(text) gives the answer (0 when the text could not be
// made or written).
template <class Finish>
int output_formatted(zkit_fileinfo *target, const char *fmt, va_list ap, Finish finish) {
    fix_linecount(target);
    std::string text;
    if (!vformat(text, fmt, ap) || !emit(target, text.data(), text.size())) return 0;
    return finish(text);
}

}  // namespace

extern "C" {

int ZBoutputMultiLine(zkit_fileinfo *target, int flags, const char *fmt, ...) try {
    if (!target) return 0;
    va_list ap;
    va_start(ap, fmt);
    const int r = output_formatted(target, fmt, ap, [&](const std::string &text) {
        if (text.empty() && (flags & 0x1) && !emit(target, " ", 1)) return 0;
        return emit_terminator(target) ? 1 : 0;
    });
    va_end(ap);
    return r;
} catch (...) {
    zkit::report_exception("ZBoutputMultiLine", nullptr);
    return 0;
}

int ZBoutputMulti(zkit_fileinfo *target, int flags, const char *fmt, ...) try {
    if (!target) return 0;
    va_list ap;
    va_start(ap, fmt);
    const int r = output_formatted(target, fmt, ap, [&](const std::string &text) {
        if (target->fp) target->status.lc++;
        if (text.empty() && (flags & 0x1)) {
            if (!emit(target, " ", 1)) return 0;
            const char *term = terminator_of(target);
            if (!emit(target, term, std::strlen(term))) return 0;
        }
        return 1;
    });
    va_end(ap);
    return r;
} catch (...) {
    zkit::report_exception("ZBoutputMulti", nullptr);
    return 0;
}

int ZBsetScratchIndex(zkit_control *list) {
    if (!list) return 0;
    if (list->typedata && list->typedata->pobjclass == P_ENS) {
        if (list->first) list->first->scratch.l = 0;
        return 1;
    }
    int32_t i = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next) o->scratch.l = i++;
    return 1;
}

char ZBgraphicalBondSymbol(void *bond, PropAccessP typepac, PropAccessP orderpac) {
    zkit_chemobj *b = static_cast<zkit_chemobj *>(bond);
    PropValue *type = slot_cells(typepac, b, 1);
    if (!type) return '-';
    switch (type->l) {
    case 1: return '.';
    case 2: {
        PropValue *order = slot_cells(orderpac, b, 1);
        switch (order ? order->l : 1) {
        case 2: return '=';
        case 3: return '*';
        case 4: return '#';
        default: return '-';
        }
    }
    case 4: return '\'';
    case 8: return ':';
    case 16: return '@';
    case 32:
    case 64: return ',';
    case 256: return '!';
    case 512: return '~';
    case 1024: return '%';
    default: return '-';
    }
}

int ZBcheckQueryFormula(const char *text) {
    if (!text) return 0;
    const char *s = text;
    while (is_ws(static_cast<unsigned char>(*s))) s++;
    if (!*s) return 0;
    auto is_symbol = [](const char *p, size_t n) {
        for (int z = 0; z < ZB_NELEMENTS; z++) {
            const char *sym = eldata[z].symbol;
            if (sym && std::strlen(sym) == n && std::strncmp(sym, p, n) == 0) return true;
        }
        return false;
    };
    while (*s) {
        if (*s == '!') s++;
        if (!std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
        if (std::isalpha(static_cast<unsigned char>(s[1])) && is_symbol(s, 2)) s += 2;
        else if (is_symbol(s, 1)) s += 1;
        else return 0;
        if (*s == '*') {
            s++;
        } else if (std::isdigit(static_cast<unsigned char>(*s))) {
            while (std::isdigit(static_cast<unsigned char>(*s))) s++;
            if (*s == '-') {
                s++;
                if (!std::isdigit(static_cast<unsigned char>(*s))) return 0;
                while (std::isdigit(static_cast<unsigned char>(*s))) s++;
            }
        }
        while (is_ws(static_cast<unsigned char>(*s))) s++;
    }
    return 1;
}

}  // extern "C"
