// Decoding structures from strings: ZBdecodeEnsFromString recognises the
// kind of text (prefixed SMILES and SMARTS, identifiers, plain SMILES,
// formulas, ...) by trying the decoders in a fixed order, the first that
// succeeds winning; the formula decoder and its test live here too.
//
// Identifier texts are resolved through network lookups only when network
// access is allowed and the lookup service's host is configured; by default
// nothing leaves the machine and such text falls through to error 283.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "properties/zkit_propout_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_kept_int.h"
#include "runtime/zkit_perthread_int.h"
#include "types/zkit_types_internal.h"
#include "zorbek.h"

namespace {

using zkcodes::kE_NAME;
using zkcodes::kE_SMILES;

constexpr int kErrNoMemory = 1;
constexpr int kErrObjectClass = 467;
constexpr int kErrUndecodable = 283;
constexpr int kErrReactionUndecodable = 284;
constexpr int kErrNoURLAccess = 429;
constexpr int kErrParsingLimits = 175;
constexpr int kErrTooLarge = 432;

constexpr unsigned kFlagsSmiles = 0x2f;       // "smiles:" keeps these
constexpr unsigned kFlagsSmartsAdd = 0xd2;    // "smarts:" sets these
constexpr unsigned kFlagSmartsDecode = 0x40;  // text kept in E_SMARTS
constexpr unsigned kFlagHandle = 0x8;
constexpr unsigned kFlagFileName = 0x100;
constexpr unsigned kFlagDataPayload = 0x20000;
constexpr unsigned kFlagBareFormula = 0x2000000;

// Largest number of atoms a formula may ask for.
constexpr long kMaxFormulaAtoms = 1000000;

// The copy of the text ZBdecodeEnsFromString works on: a thread's own is
// lent to one call at a time (a call inside another copies into one of its
// own), so that texts are copied without an allocation once it has grown;
// one grown past kKeptText bytes is not kept.
constexpr size_t kKeptText = 4096;
struct KeptText {
    std::string text;
    bool lent = false;
};
constinit zkit::PerThread<KeptText> kept_text;
bool text_too_big(const std::string &s) { return s.capacity() > kKeptText; }

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_white(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool all_white(const std::string &s) {
    for (unsigned char c : s)
        if (!is_white(c)) return false;
    return true;
}

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && is_white(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && is_white(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

bool starts_nocase(const std::string &s, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// Sets an ensemble text property as given and marks its slot "ReCalc".
// Built-in ones are given by their codes, which need no lookup by name.
bool store_text(zkit_ens *ens, PropArg prop, const std::string &text, ErrorFuncP ef) {
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBensStringProp(prop, ens, text.c_str(), ef, &pac)) return false;
    ZBpacSetPropStatus(&pac, -1, PROPORIGIN_RECALC, -1);
    return true;
}

// The decoded word as the text of a new ensemble's E_SMILES, stored as
// store_text stores it, without the general setter: the definition is a
// plain text on the ensemble's own list (no expression, no constraints, the
// type's own reading), not attached yet, and the word has nothing that
// reading would strip (white space, quotes), so that its value is the word
// itself.  False (nothing done) when that does not hold; *ok then tells the
// outcome when it was tried.
bool store_word_text(zkit_ens *ens, const std::string &word, ErrorFuncP ef, bool *ok) {
    PropDefinitionP ps = zb10::code_definition(ZBPROP(kE_SMILES));
    if (!ps || ps->pobjclass != P_ENS || ps->pvtype != P_STRING || (ps->pregexp && *ps->pregexp) ||
        ps->pconstraints || ps->instance > 1 || zb40_input_method(ps, -1) != ZBstringStringInput ||
        static_cast<int64_t>(ps->pid) >= globcontrol.plookuplimit || ens->plookup[ps->pid] != 0 ||
        word.empty() || word[0] == '"' || zb_isblank_char(static_cast<unsigned char>(word[0])))
        return false;
    const zkit_valuetypedesc *row = zb10::row(ps->pvtype);
    if (!row || !(row->flags & (PVT_VECTOR | PVT_UNORDERED))) return false;
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess pac;
    ZBinitPac(&pac, ef);
    *ok = false;
    if (!ZBattachPropPS(ps, major, ATTACH_NEWRUN, ef, &pac)) return true;
    if (pac.ctl && pac.ctl->n > 1 && !ZBsetPropDefault(&pac, 0)) return true;
    PropValue v = pv_null;
    const size_t n = word.size();
    if (n > ZB_STRING_MAXLEN) {
        if (!ZBsetString(&v.S, word.c_str(), 0, ens->context)) return true;
    } else {
        char *t = static_cast<char *>(ZBcontextMalloc(n + 1, ens->context));
        if (!t) {
            ZBerror(ef, 1);
            return true;
        }
        std::memcpy(t, word.c_str(), n);
        t[n] = '\0';
        v.S.s = t;
        v.S.len = static_cast<uint32_t>(n);
    }
    // The new slot's cell is empty and its descriptors hold no extremes (the
    // usual case): the text goes in as the replacing setter would put it,
    // which would find nothing to free or purge.
    PropValue *const c = zb10::cell(reinterpret_cast<zkit_chemobj *>(ens), pac.slot);
    bool plain = c && !c->S.s && pac.ps == ps;
    const int w = plain ? zb10::run_width(pac.ctl, pac.slot, ps) : 0;
    for (int i = 0; i < w; i++) {
        const auto &st = pac.ctl->propdesc[pac.slot + i].status;
        if (st.maxvalid || st.minvalid) plain = false;
    }
    if (plain)
        *c = v;
    else if (!ZBreplacePacValue(&pac, reinterpret_cast<zkit_chemobj *>(ens), &v, 0)) {
        ZBfreePropValue(&v, ps->pvtype, ens->context, nullptr);
        return true;
    }
    // (the setter's "File", then store_text's "ReCalc")
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_RECALC, -1);
    *ok = true;
    return true;
}

// Decodes a word as SMILES (or SMARTS) into target or a new ensemble and
// stores the word and the rest of the text.
zkit_ens *decode_word(zkit_ens *target, const std::string &word, const std::string &rest,
                      unsigned flags, const char *extra, ContextP pool, ErrorFuncP ef,
                      bool smarts) {
    zkit_ens *ens = ZBdecodeSmilesString(target, word.c_str(), flags, extra, pool, ef);
    if (!ens) return nullptr;
    const std::string name = trimmed(rest);
    bool stored = false;
    if (!(ens != target && !smarts && store_word_text(ens, word, ef, &stored)))
        stored = store_text(ens, smarts ? ZBPROP("E_SMARTS") : ZBPROP(kE_SMILES), word, ef);
    if (!stored ||
        !ZBdestroyMolecules(ens, 0, ef) || (!name.empty() && !store_text(ens, ZBPROP(kE_NAME), name, ef))) {
        if (ens != target) ZBdestroyEns(ens, nullptr);
        return nullptr;
    }
    return ens;
}

// The end of the word of a text's string that starts at b: its first
// blank or tab, or the end (the texts cut hold no NUL before their end).
const char *word_end(const std::string &text, const char *b) {
    const char *const end = text.data() + text.size();
    return b < end ? b + std::strcspn(b, " \t") : b;
}

// Whether a text is one word as cut_word cuts it (no leading white space,
// no blank or tab): then the word is all of it and the rest is empty.
bool one_word(const std::string &text) {
    return !text.empty() && !is_white(static_cast<unsigned char>(text[0])) &&
           word_end(text, text.data()) == text.data() + text.size();
}

// Splits a text at its first blank or tab (after leading white space).
void cut_word(const std::string &text, std::string *word, std::string *rest) {
    const char *const end = text.data() + text.size();
    const char *b = text.data();
    while (b < end && is_white(static_cast<unsigned char>(*b))) b++;
    const char *e = word_end(text, b);
    word->assign(b, e);
    if (e < end)
        rest->assign(e, end);
    else
        rest->clear();
}

// Identifier formats are tried only when their module is registered and
// the network may be used.
bool identifier_format_usable(const char *format) {
    if (globcontrol.netaccess < 1) return false;
    if (!globcontrol.compounddbhost || !*globcontrol.compounddbhost) return false;
    return ZBdecodeFileFormatSpec(format, 1) >= 0;
}

bool parse_bounded_integer(const char *s, long lo, long hi) {
    if (!*s) return false;
    long v = 0;
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > hi) return false;
    }
    return v >= lo;
}

// One identifier kind the text is, or nullptr.
const char *identifier_kind(const std::string &t) {
    if (parse_bounded_integer(t.c_str(), 1, 40000000)) return "cid";
    for (auto [prefix, format, max] : {std::tuple{"CID", "cid", 50000000L},
                                       std::tuple{"SID", "sid", 800000000L}}) {
        if (!starts_nocase(t, prefix)) continue;
        const char *p = t.c_str() + 3;
        if (*p == ':') p++;
        if (parse_bounded_integer(p, 1, max)) return format;
    }
    if (ZBisCasRN(t.c_str())) return "cas";
    if (starts_nocase(t, "CAS:") && ZBisCasRN(t.c_str() + 4)) return "cas";
    return nullptr;
}

// An element symbol at s, compared without case: two-letter symbols first
// (when the second character is a lower-case letter), then one-letter ones.
int match_symbol(const char *s, int *len) {
    if (!std::isalpha(static_cast<unsigned char>(s[0]))) return -1;
    if (std::islower(static_cast<unsigned char>(s[1]))) {
        for (int z = 0; z <= ZB_MAXELEMENT; z++) {
            const char *sym = eldata[z].symbol;
            if (sym && sym[1] && !sym[2] && strncasecmp(sym, s, 2) == 0) {
                *len = 2;
                return z;
            }
        }
    }
    for (int z = 0; z <= ZB_MAXELEMENT; z++) {
        const char *sym = eldata[z].symbol;
        if (sym && !sym[1] && std::tolower(static_cast<unsigned char>(sym[0])) ==
                                   std::tolower(static_cast<unsigned char>(s[0]))) {
            *len = 1;
            return z;
        }
    }
    return -1;
}

// True when the rest of a formula is only a charge ("2+", "-") and blanks.
bool only_charge(const char *s) {
    for (; *s; s++)
        if (!(*s == '+' || *s == '-' || (*s >= '0' && *s <= '9') || is_white(static_cast<unsigned char>(*s))))
            return false;
    return true;
}

const char *skip_formula_prefix(const char *s) {
    while (is_white(static_cast<unsigned char>(*s))) s++;
    if (strncasecmp(s, "formula", 7) == 0) s += 7;
    if (*s == ':') s++;
    return s;
}

// Reads a formula into (element, count) pairs; false when it is none or its
// atoms are more than `limit` (then *total says how many, at least limit + 1).
bool parse_formula(const char *text, long limit, std::vector<std::pair<int, long>> *parts,
                   long *total) {
    const char *s = skip_formula_prefix(text);
    *total = 0;
    if (!std::isalpha(static_cast<unsigned char>(*s))) return false;
    while (*s && !all_white(s)) {
        int len = 0;
        const int z = match_symbol(s, &len);
        if (z < 0) return false;
        s += len;
        long count = 1;
        if (*s >= '0' && *s <= '9') {
            count = 0;
            for (; *s >= '0' && *s <= '9'; s++)
                if (count <= limit) count = count * 10 + (*s - '0');
        }
        if (count == 0) return false;
        *total += count;
        if (*total > limit) return false;
        parts->emplace_back(z, count);
        if (!*s || is_white(static_cast<unsigned char>(*s))) {
            if (only_charge(s)) return true;
            while (is_white(static_cast<unsigned char>(*s))) s++;
            return false;  // another symbol after a blank
        }
    }
    return !parts->empty();
}

// The atom limit of formulas: the setting, within what a count can hold.
long formula_limit() {
    const long limit = globcontrol.maxformulaatoms;
    return limit < 1 ? 1 : (limit > kMaxFormulaAtoms ? kMaxFormulaAtoms : limit);
}

zkit_ens *decode_formula(zkit_ens *target, const char *text, int flags, ContextP pool,
                         ErrorFuncP errfunc, bool *too_large);

// A readable regular file (never a pipe, socket or device).
bool regular_file(const std::string &name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(name.c_str(), R_OK) == 0;
}

// The first record of a file named in data, read into target (an
// ensemble, or a new member of a dataset target).
zkit_ens *read_file_record(void *target, zkit_ens *ens, const char *name, int flags,
                           ErrorFuncP ef) {
    zkit_fileinfo *fi = ZBopenFile(name, "r", nullptr, ZB_OPEN_DATANAME, ef);
    if (!fi) return nullptr;
    fi->readhint.readscope = READ_ENS;
    ZBconfigureFileReader(fi, flags);
    zkit_control *list = nullptr;
    zkit_reaction *rx = nullptr;
    if (ens) {
        list = ens->d;
        rx = ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
    } else if (target) {
        list = &static_cast<zkit_dataset *>(target)->d;
    }
    zkit_ens *out = ens;
    const int ok = ZBnextRecord(fi, list, rx, ef, &out);
    ZBcloseFile(fi, 0);
    return ok ? out : nullptr;
}

void *read_memory_record(void *target, const char *data, size_t length, int flags,
                         ErrorFuncP errfunc);

// Step of the decoder for long base64 texts: the decoded bytes, when they
// are no ZIP archive, are inflated (the buffer grown up to four times) and
// read as one record.
zkit_ens *read_base64_record(void *target, const std::string &t, int flags, ErrorFuncP errfunc) {
    std::string bytes(t.size(), '\0');
    const int m = ZBdecodeBase64(reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size(), t.c_str(),
                                 static_cast<long>(t.size()));
    if (m <= 0 || static_cast<size_t>(m) >= t.size() || m < 0.7 * static_cast<double>(t.size()))
        return nullptr;
    bytes.resize(static_cast<size_t>(m));
    if (bytes.size() >= 4 && !bytes.compare(0, 4, "PK\x03\x04", 4)) {
        const int zip = ZBdecodeFileFormatSpec("zip", 1);
        if (zip < 0) return nullptr;
        return static_cast<zkit_ens *>(ZBreadSingleStringRecord(target, flags, 0, READ_ENS, &filetab[zip],
                                                                bytes.data(), bytes.size(), errfunc));
    }
    uLongf size = static_cast<uLongf>(7 * bytes.size() + 50);
    std::string out;
    for (int round = 0; round <= 4; round++, size *= 2) {
        out.assign(size, '\0');
        uLongf got = size;
        const int rc = uncompress(reinterpret_cast<Bytef *>(&out[0]), &got,
                                  reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uLong>(bytes.size()));
        if (rc == Z_OK) {
            out.resize(got);
            return static_cast<zkit_ens *>(read_memory_record(target, out.data(), out.size(), flags, errfunc));
        }
        if (rc != Z_BUF_ERROR) return nullptr;
    }
    return nullptr;
}

void *read_memory_record(void *target, const char *data, size_t length, int flags, ErrorFuncP errfunc) {
    return ZBreadSingleStringRecord(target, flags, 0, READ_ENS, nullptr, data, length, errfunc);
}

}  // namespace

extern "C" {

int ZBlooksLikeFormula(const char *text) {
    if (!text) return 0;
    const char *s = skip_formula_prefix(text);
    if (!std::isalpha(static_cast<unsigned char>(*s))) return 0;
    while (*s) {
        int len = 0;
        if (match_symbol(s, &len) < 0) return 0;
        s += len;
        while (*s >= '0' && *s <= '9') s++;
        if (!*s || is_white(static_cast<unsigned char>(*s))) return only_charge(s) ? 1 : 0;
    }
    return 1;
}

zkit_ens *ZBdecodeFormula(zkit_ens *target, const char *text, int flags, ContextP pool,
                          ErrorFuncP errfunc) {
    // (the list of a formula's parts that cannot grow ends here as a failure)
    return zkit::guarded_entry("ZBdecodeFormula", errfunc, static_cast<zkit_ens *>(nullptr), [&] {
        bool too_large = false;
        return decode_formula(target, text, flags, pool, errfunc, &too_large);
    });
}

}  // extern "C"

namespace {

// A formula's atoms, each on its own; a formula of more atoms than the
// setting allows fails with error 432 and *too_large set.
zkit_ens *decode_formula(zkit_ens *target, const char *text, int flags, ContextP pool,
                         ErrorFuncP errfunc, bool *too_large) {
    if (!text || !ZBlooksLikeFormula(text)) return nullptr;
    std::vector<std::pair<int, long>> parts;
    const long limit = formula_limit();
    long total = 0;
    if (!parse_formula(text, limit, &parts, &total)) {
        if (total > limit) {
            *too_large = true;
            ZBerror(errfunc, kErrTooLarge, total, static_cast<int>(limit));
        }
        return nullptr;
    }
    zkit_ens *ens = target ? target : ZBcreateEns((flags & static_cast<int>(kFlagHandle)) ? 1 : 0, pool, errfunc);
    if (!ens) return nullptr;
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (!ZBattachProp(ZBPROP("A_ELEMENT"), ens, ATTACH_MARKVALID, errfunc, &pac)) {
        if (!target) ZBdestroyEns(ens, nullptr);
        return nullptr;
    }
    for (auto [z, count] : parts) {
        zkit_atom *first = ZBaddAtomChain(ens, static_cast<int>(count), 1, errfunc);
        if (!first) {
            if (!target) ZBdestroyEns(ens, nullptr);
            return nullptr;
        }
        if (pac.slot < 0) continue;
        for (zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(first); o; o = o->next)
            if (pac.slot < o->pvslot_alloc) o->pval[pac.slot].l = z;
    }
    return ens;
}

}  // namespace

extern "C" {

zkit_ens *ZBdecodeEnsFromHTTPURI(zkit_ens *, const char *, ssize_t, int, const char *,
                                 ContextP, ErrorFuncP errfunc) {
    ZBerror(errfunc, kErrNoURLAccess);
    return nullptr;
}

}  // extern "C"

namespace {

zkit_ens *decode_data_uri(zkit_ens *target, const char *text, ssize_t length, int flags, const char *extra,
                          ContextP pool, ErrorFuncP errfunc) {
    if (!text) return nullptr;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    if (n <= 63) return nullptr;
    static const char *const kTypes[][2] = {
        {"data:chemical/x-cdxml", "cdxml"}, {"data:chemical/x-cdx", "cdx"},
        {"data:chemical/x-mdl-isis", "skc"}, {"data:chemical/x-mdl-tgf", "tgf"},
        {"data:image/x-emf", "emf"},        {"data:image/x-wmf", "wmf"},
        {"data:image/png", "png"},          {"data:image/gif", "gif"},
        {"data:image/jpg", "jpg"}};
    // A payload that is itself a data URI is unwrapped in this loop, not by
    // decoding it anew: a plain payload (no Base64, no escapes) is the rest
    // of its URI and is read in place; only an encoded one is decoded into
    // a buffer of its own, at most kMaxEncodedLevels deep.
    constexpr int kMaxEncodedLevels = 16;
    std::string buffer(text, n);  // every level is a NUL-terminated tail of it
    // (a NUL within the length would end the text early: it is none)
    if (std::memchr(buffer.data(), '\0', n)) {
        ZBerror(errfunc, kErrUndecodable);
        return nullptr;
    }
    const char *uri = buffer.c_str();
    size_t len = std::strlen(uri);
    const char *escape = nullptr;  // the first '%' or '+' at or after uri, or nullptr
    bool escape_known = false;
    int encoded = 0;
    for (;;) {
        for (auto &t : kTypes)
            if (std::strncmp(uri, t[0], std::strlen(t[0])) == 0) {
                if (ZBdecodeFileFormatSpec(t[1], 1) < 0) return nullptr;
                break;
            }
        if (std::strncmp(uri, "data:", 5) != 0) return nullptr;
        const char *comma = std::strchr(uri + 5, ',');
        if (!comma) return nullptr;
        const bool base64 = comma - (uri + 5) >= 7 && std::memcmp(comma - 7, ";base64", 7) == 0;
        const char *data = comma + 1;
        size_t plen = len - static_cast<size_t>(data - uri);
        // The escapes are searched once for all the plain levels of a buffer.
        if (!escape_known || (escape && escape < data)) {
            escape = std::strpbrk(data, "%+");
            escape_known = true;
        }
        if (base64 || escape) {
            if (++encoded > kMaxEncodedLevels) {
                ZBerror(errfunc, kErrParsingLimits);
                return nullptr;
            }
            int decoded = 0;
            char *payload = ZBdecodeDataUrl(uri, &decoded);
            if (!payload) return nullptr;
            buffer.assign(payload, static_cast<size_t>(decoded));
            ZBfree(payload);
            data = buffer.c_str();
            plen = buffer.size();
            escape_known = false;
        }
        // The payload goes to the string decoder unless it is a data URI again.
        if (!(plen > 64 && std::strncmp(data, "data:", 5) == 0 && std::memchr(data, ',', plen)))
            return ZBdecodeEnsFromString(target, data, static_cast<ssize_t>(plen),
                                         flags | static_cast<int>(kFlagDataPayload), extra, pool,
                                         errfunc);
        // A decoded payload is read up to its first NUL, as any text is.
        uri = data;
        len = escape_known ? plen : std::strlen(uri);
    }
}

// Whether a decoder's failure was for want of memory (error 1, which the
// decoders report as they fail): the text may be readable, so no other
// reader takes it and it is not reported as undecodable.
bool short_of_memory() { return ZBgetLastError(0, nullptr, 0) == kErrNoMemory; }

zkit_ens *decode_string(void *target, const char *text, ssize_t length, int iflags, const char *extra,
                        ContextP pool, ErrorFuncP errfunc) {
    const auto flags = static_cast<unsigned>(iflags);
    zkit_ens *ens = nullptr;
    if (target) {
        auto *major = static_cast<zkit_chemobj *>(target);
        const zkit_objclassdesc *cls = major->control ? major->control->typedata : nullptr;
        const int code = cls ? static_cast<int>(cls->pobjclass) : -1;
        if (code == P_ENS)
            ens = static_cast<zkit_ens *>(target);
        else if (code != P_DATASET) {
            ZBerror(errfunc, kErrObjectClass, "ens,dataset");
            return nullptr;
        }
    }
    if (!text || length == 0) return nullptr;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    if (n == 0) return nullptr;
    KeptText &kt = kept_text.get();
    const zkit::Lend<std::string> lend(kt.text, kt.lent, true, text_too_big);
    std::string own;
    std::string &copy = lend.get() ? *lend.get() : own;
    copy.assign(text, n);
    const std::string &t = copy;

    // The readers of texts read up to a NUL: a text that holds one within
    // its length is read by the reader of records in memory only, which
    // takes the length (for a data payload), and else is undecodable; no
    // reader decodes the part before the NUL as if it were the text.
    if (std::memchr(t.data(), '\0', n)) {
        if (flags & kFlagDataPayload)
            if (void *r = ZBreadSingleStringRecord(target, iflags, 0, READ_ENS, nullptr, t.data(), n, errfunc))
                return static_cast<zkit_ens *>(r);
        ZBerror(errfunc, kErrUndecodable);
        return nullptr;
    }

    // Data URIs and http addresses.
    if (n > 64 && t.compare(0, 5, "data:") == 0 && t.find(',') != std::string::npos)
        return decode_data_uri(ens, t.c_str(), static_cast<ssize_t>(n), iflags, extra, pool, errfunc);
    if (n > 24 && t.compare(0, 7, "http://") == 0)
        return ZBdecodeEnsFromHTTPURI(ens, t.c_str(), static_cast<ssize_t>(n), iflags, extra, pool, errfunc);

    // Prefixed SMILES and SMARTS.
    // (both prefixes begin with an s)
    if (n > 7 && (t[0] == 's' || t[0] == 'S') && (starts_nocase(t, "smiles:") || starts_nocase(t, "smarts:"))) {
        const bool smarts = starts_nocase(t, "smarts:");
        std::string body = t.substr(7), word, rest;
        size_t e = 0;
        while (e < body.size() && !is_blank(static_cast<unsigned char>(body[e]))) e++;
        word = body.substr(0, e);
        rest = body.substr(e);
        const unsigned f = smarts ? ((flags | kFlagsSmartsAdd) & 0xff) : (flags & kFlagsSmiles);
        if (zkit_ens *r = decode_word(ens, word, rest, f, extra, pool, errfunc, smarts)) return r;
        if (ens) ZBresetEns(ens, 0, 0, errfunc);
        if (short_of_memory()) return nullptr;
    }

    // Classification.
    const auto b0 = static_cast<unsigned char>(t[0]);
    const auto b1 = n > 1 ? static_cast<unsigned char>(t[1]) : 0;
    const bool binary = n > 1 && (b0 < 7 || b0 == 128 || b1 < 7 || b1 == 128);
    if (!binary && all_white(t)) return nullptr;
    const bool multiline =
        (flags & kFlagDataPayload) && t.find_first_of("\r\n") != std::string::npos;
    const bool textual = !binary && !multiline;

    if (textual) {
        // Identifiers go to lookup modules only when the network may be used
        // (the text is not classified otherwise).
        if (globcontrol.netaccess >= 1) {
            const std::string word = trimmed(t);
            const char *kind = identifier_kind(word);
            if (kind) (void)identifier_format_usable(kind);  // no lookup module is built yet
        }

        // (a text of one word, the usual case, is decoded as it is, without
        // a copy of its word)
        std::string smiles, rest;
        const std::string *word = &t;
        if (!one_word(t)) {
            cut_word(t, &smiles, &rest);
            word = &smiles;
        }
        if (!word->empty() && ZBcheckSmilesCompatibility(word->c_str(), 1, 0)) {
            if (zkit_ens *r = decode_word(ens, *word, rest, flags, extra, pool, errfunc,
                                          (flags & kFlagSmartsDecode) != 0))
                return r;
            if (ens) ZBresetEns(ens, 0, 0, errfunc);
            if (short_of_memory()) return nullptr;
        }
    }

    // Hexadecimal text: its digit pairs are the bytes of a compressed
    // compact record (long texts only), or of a structure text decoded as
    // SMILES from its first word.
    if (!binary) {
        const size_t skip = n > 2 && (t.compare(0, 2, "0x") == 0 || t.compare(0, 2, "0X") == 0) ? 2 : 0;
        const char *digits = t.c_str() + skip;
        const int nd = static_cast<int>(n - skip);
        if (nd > 0 && ZBstringIsHex(digits, nd, 0, 0)) {
            std::string bytes;
            bytes.reserve(static_cast<size_t>(nd) / 2);
            for (int i = 0; i + 1 < nd; i += 2) {
                char pair[3] = {digits[i], digits[i + 1], 0};
                bytes.push_back(static_cast<char>(std::strtol(pair, nullptr, 16)));
            }
            if (nd > 16) {
                // Bytes that are no record leave no error behind.
                if (zkit_ens *r = ZBdecodeCompressedCompactEns(ens, bytes.data(), bytes.size(),
                                                               (flags & static_cast<int>(kFlagHandle)) != 0, 6,
                                                               nullptr))
                    return r;
                ZBresetError(-1);
            }
            std::string word, rest;
            cut_word(bytes.substr(0, bytes.find('\0')), &word, &rest);
            if (!word.empty() && ZBcheckSmilesCompatibility(word.c_str(), 1, 0)) {
                if (zkit_ens *r = decode_word(ens, word, "", flags, extra, pool, errfunc, false))
                    return r;
                if (ens) ZBresetEns(ens, 0, 0, errfunc);
                if (short_of_memory()) return nullptr;
            }
        }
    }

    // Base64 of a compressed record: inflated and read as one record of
    // the format it is in (ZIP archives need their own format module).
    if (textual && n > 120 && ZBisBase64(t.c_str(), static_cast<long>(n))) {
        if (zkit_ens *r = read_base64_record(target, t, iflags, errfunc)) return r;
    }

    // File names and URLs: an existing regular file only, never a pipe or
    // a device, opened as a name from data.
    if ((flags & kFlagFileName) && !binary && !multiline) {
        const std::string name = trimmed(t);
        if (!name.empty() && (ZBlooksLikeURL(name.c_str(), 0) || regular_file(name)))
            if (zkit_ens *r = read_file_record(target, ens, name.c_str(), iflags, errfunc)) return r;
    }

    // A data payload: read as one record of the format it is in.
    if (flags & kFlagDataPayload) {
        if (void *r = ZBreadSingleStringRecord(target, iflags, 0, READ_ENS, nullptr, t.data(), t.size(),
                                               errfunc))
            return static_cast<zkit_ens *>(r);
    }

    if (textual) {
        std::string word, rest;
        cut_word(t, &word, &rest);
        if (starts_nocase(word, "formula") || (flags & kFlagBareFormula)) {
            bool too_large = false;
            if (zkit_ens *r = decode_formula(ens, t.c_str(), iflags, pool, errfunc, &too_large))
                return r;
            if (too_large) return nullptr;
        }
        // Last, a chemical name through a configured name resolver.
        const char *resolvers = globcontrol.resolverhost;
        if (globcontrol.netaccess >= 1 && resolvers && !all_white(resolvers)) {
            if (zkit_ens *r = ZBdecodeCompoundName(ens, trimmed(t).c_str(), static_cast<int>(flags),
                                                   nullptr, static_cast<int>(flags & (1u << 27)),
                                                   pool, errfunc, 0))
                return r;
        }
    }
    ZBerror(errfunc, kErrUndecodable);
    return nullptr;
}

}  // namespace

extern "C" {

zkit_ens *ZBdecodeEnsFromString(void *target, const char *text, ssize_t length, int iflags,
                                const char *extra, ContextP pool, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBdecodeEnsFromString", errfunc, nullptr, [&] {
        return decode_string(target, text, length, iflags, extra, pool, errfunc);
    });
}

zkit_ens *ZBdecodeEnsFromDataURI(zkit_ens *target, const char *text, ssize_t length, int flags,
                                 const char *extra, ContextP pool, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBdecodeEnsFromDataURI", errfunc, nullptr, [&] {
        return decode_data_uri(target, text, length, flags, extra, pool, errfunc);
    });
}

}  // extern "C"

namespace {

// The reaction of a record read in reaction scope.  A record that holds no
// reaction comes as an ensemble: it is no reaction, and one made here (not
// the target's) goes again.
zkit_reaction *reaction_of(void *record, void *target) {
    if (!record) return nullptr;
    auto *o = static_cast<zkit_chemobj *>(record);
    const zkit_objclassdesc *cls = o->control ? o->control->typedata : nullptr;
    const int code = cls ? static_cast<int>(cls->pobjclass) : -1;
    if (code == P_REACTION) return static_cast<zkit_reaction *>(record);
    if (code == P_ENS && record != target) {
        const auto *t = static_cast<zkit_chemobj *>(target);
        const zkit_objclassdesc *tcls = t && t->control ? t->control->typedata : nullptr;
        const auto *rx = tcls && tcls->pobjclass == P_REACTION ? static_cast<zkit_reaction *>(target) : nullptr;
        if (!rx || !rx->nens || rx->e[0] != record) ZBdestroyEns(static_cast<zkit_ens *>(record), nullptr);
    }
    return nullptr;
}

zkit_reaction *decode_reaction(void *target, const char *text, ssize_t length, int flags, ErrorFuncP errfunc) {
    if (!text || length == 0) return nullptr;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const std::string t(text, n);
    if (n == 0 || all_white(t)) return nullptr;
    // A text that holds a NUL within its length is read whole, by the
    // reader of records in memory (for a data payload), or not at all.
    if (std::memchr(t.data(), '\0', n)) {
        if (static_cast<unsigned>(flags) & kFlagDataPayload)
            if (zkit_reaction *r = reaction_of(
                    ZBreadSingleStringRecord(target, flags, 0, READ_REACTION, nullptr, t.data(), n, errfunc), target))
                return r;
        ZBerror(errfunc, kErrReactionUndecodable);
        return nullptr;
    }
    const auto b0 = static_cast<unsigned char>(t[0]);
    const auto b1 = n > 1 ? static_cast<unsigned char>(t[1]) : 0;
    const bool binary = n > 1 && (b0 < 7 || b0 == 128 || b1 < 7 || b1 == 128);
    size_t body = n;
    while (body > 0 && (t[body - 1] == '\n' || t[body - 1] == '\r')) body--;
    const bool multiline = (static_cast<unsigned>(flags) & kFlagDataPayload) &&
                           t.find_first_of("\r\n") < body;
    // Reaction SMILES are read by their own module.  Records held in
    // memory: long base64 texts of compressed records, and data payloads.
    if (!binary && !multiline && n > 120 && ZBisBase64(t.c_str(), static_cast<long>(n))) {
        std::string bytes(n, '\0');
        const int m = ZBdecodeBase64(reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size(), t.c_str(),
                                     static_cast<long>(n));
        if (m > 0 && static_cast<size_t>(m) < n && m >= 0.7 * static_cast<double>(n)) {
            bytes.resize(static_cast<size_t>(m));
            uLongf size = static_cast<uLongf>(7 * bytes.size() + 50);
            for (int round = 0; round <= 4; round++, size *= 2) {
                std::string out(size, '\0');
                uLongf got = size;
                const int rc = uncompress(reinterpret_cast<Bytef *>(&out[0]), &got,
                                          reinterpret_cast<const Bytef *>(bytes.data()),
                                          static_cast<uLong>(bytes.size()));
                if (rc == Z_OK) {
                    if (zkit_reaction *r = reaction_of(ZBreadSingleStringRecord(target, flags, 0, READ_REACTION,
                                                                                nullptr, out.data(), got, errfunc),
                                                       target))
                        return r;
                    break;
                }
                if (rc != Z_BUF_ERROR) break;
            }
        }
    }
    if (static_cast<unsigned>(flags) & kFlagDataPayload) {
        if (zkit_reaction *r = reaction_of(
                ZBreadSingleStringRecord(target, flags, 0, READ_REACTION, nullptr, t.data(), n, errfunc), target))
            return r;
    }
    ZBerror(errfunc, kErrReactionUndecodable);
    return nullptr;
}

}  // namespace

extern "C" {

// (a C++ exception, such as a failed allocation of the text's copy, ends
// here as a failure)
zkit_reaction *ZBdecodeReactionFromString(void *target, const char *text, ssize_t length, int flags,
                                          const char *, ContextP, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBdecodeReactionFromString", errfunc, static_cast<zkit_reaction *>(nullptr),
                               [&] { return decode_reaction(target, text, length, flags, errfunc); });
}

void ZBconfigureFileReader(zkit_fileinfo *fi, int iflags) {
    if (!fi) return;
    const auto flags = static_cast<unsigned>(iflags);
    uint64_t &rf = fi->readhint.rflags;
    auto set = [&rf](bool on, uint64_t bit) { rf = on ? (rf | bit) : (rf & ~bit); };
    set(flags & 0x2, 0x4000);
    const bool add = flags & 0x200, strip = flags & 0x4000000;
    fi->haddmode = add && !strip ? H_ADD : strip && !add ? H_STRIP_ALL : H_ASIS;
    set(flags & 0x400, 0x80);
    set(flags & 0x100000, 0x800000);
    set(flags & 0x40000, 0x40000000);
    set(flags & 0x200000, 0x4);
    set(flags & 0x10000000, 0x8000000000ull);
    if (!(flags & kFlagHandle)) fi->flags |= FI_NOHANDLES;
}

}  // extern "C"

namespace {

// The context a record is read into: the target ensemble (reused), its
// dataset member list and reaction; false for a target of another class.
bool record_context(void *target, zkit_ens **ens, zkit_reaction **rx, zkit_control **list,
                    ErrorFuncP errfunc) {
    *ens = nullptr;
    *rx = nullptr;
    *list = nullptr;
    if (!target) return true;
    auto *major = static_cast<zkit_chemobj *>(target);
    const zkit_objclassdesc *cls = major->control ? major->control->typedata : nullptr;
    const int code = cls ? static_cast<int>(cls->pobjclass) : -1;
    if (code == P_ENS) {
        *ens = static_cast<zkit_ens *>(target);
        *list = (*ens)->d;
        *rx = (*ens)->x ? reinterpret_cast<zkit_reaction *>((*ens)->x->father) : nullptr;
    } else if (code == P_REACTION) {
        *rx = static_cast<zkit_reaction *>(target);
        *list = (*rx)->d;
        *ens = (*rx)->nens ? (*rx)->e[0] : nullptr;
    } else if (code == P_DATASET) {
        *list = &static_cast<zkit_dataset *>(target)->d;
    } else {
        ZBerror(errfunc, kErrObjectClass, "ens,reaction,dataset");
        return false;
    }
    return true;
}

// Reads the first record of an open file into the target's context and
// closes the file; the record (its reaction in reaction scope) or NULL.
void *read_first(zkit_fileinfo *fi, void *target, int flags, int scope, bool purge,
                 ErrorFuncP errfunc) {
    zkit_ens *ens = nullptr;
    zkit_reaction *rx = nullptr;
    zkit_control *list = nullptr;
    if (!record_context(target, &ens, &rx, &list, errfunc)) {
        ZBcloseFile(fi, 0);
        return nullptr;
    }
    if (scope != READ_AUTO)
        fi->readhint.readscope = scope;
    else if (fi->readhint.readscope == READ_AUTO)
        fi->readhint.readscope = READ_ENS;
    ZBconfigureFileReader(fi, flags);
    zkit_ens *out = ens;
    const int ok = ZBnextRecord(fi, list, rx, errfunc, &out);
    ZBcloseFile(fi, 0);
    if (!ok || !out) return nullptr;
    if (purge) ZBpurgeProperty(out, ZBPROP("E_FILE"), 0, nullptr);
    if (scope == READ_REACTION && out->x) return out->x->father;
    return out;
}

}  // namespace

extern "C" {

void *ZBreadSingleFileRecord(void *target, int flags, int scope, const char *filename,
                             ErrorFuncP errfunc) {
    if (!filename || !*filename) return nullptr;
    zkit_ens *ens = nullptr;
    zkit_reaction *rx = nullptr;
    zkit_control *list = nullptr;
    if (!record_context(target, &ens, &rx, &list, errfunc)) return nullptr;
    zkit_fileinfo *fi = ZBopenFile(filename, "r", nullptr, ZB_OPEN_DATANAME, errfunc);
    if (!fi) return nullptr;
    return read_first(fi, target, flags, scope, false, errfunc);
}

void *ZBreadSingleStringRecord(void *target, int flags, int rejectsmiles, int scope,
                               const struct FileExtension *module, const char *data, size_t length,
                               ErrorFuncP errfunc) {
    if (!data) return nullptr;
    zkit_fileinfo *fi = ZBopenMemoryString(data, length, 0, "r", module ? module->type : 0, errfunc);
    if (!fi) return nullptr;
    if (rejectsmiles && fi->fmt == FILE_SMILES) {
        ZBcloseFile(fi, 0);
        return nullptr;
    }
    return read_first(fi, target, flags, scope, true, errfunc);
}

void *ZBreadSingleBase64StringRecord(void *target, int flags, int rejectsmiles, int scope,
                                     const struct FileExtension *module, const char *data,
                                     size_t length, ErrorFuncP errfunc) try {
    if (!data || !ZBisBase64(data, static_cast<long>(length))) return nullptr;
    std::string bytes(length * 2 + 1, '\0');
    const int n = ZBdecodeBase64(reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size(), data,
                                 static_cast<long>(length));
    if (n <= 0) return nullptr;
    return ZBreadSingleStringRecord(target, flags, rejectsmiles, scope, module, bytes.data(),
                                    static_cast<size_t>(n), errfunc);
} catch (...) {
    zkit::report_exception("ZBreadSingleBase64StringRecord", errfunc);
    return nullptr;
}

}  // extern "C"
