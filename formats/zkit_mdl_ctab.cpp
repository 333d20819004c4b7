// The V2000 connection-table reader: framing lines of RXN and R-group
// files, the header, the counts line, the atom, bond, atom-list and text
// blocks, and the properties block up to "M  END".
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/zkit_cnumeric_int.h"
#include "formats/zkit_mdl_int.h"
#include "io/zkit_file_int.h"
#include "runtime/zkit_perthread_int.h"
#include "types/zkit_types_internal.h"
#include "runtime/zkit_entry_int.h"

using namespace zkmdl;

namespace {

// Superatom names looked up by symbol text once per thread: the table is
// fixed after start-up, and the scan over it is far too slow per atom.
struct SuperCache {
    // Indexed by character position first and entry second: eight characters and the terminator
    // for each of 64 entries.
    char key[9][64];
    int hidden[64];
    int row[64];
    bool used[64];
};
constinit zkit::PerThread<SuperCache> super_cache;

// The hash picks one of 64 entries and a clash overwrites it: "R" without hidden hashes to 82 and
// lands in entry 18. Names of more than eight characters bypass the cache. hidden takes part in
// the hash and in the comparison because it is an argument of the lookup. Negative rows are cached
// too, so a symbol that is no superatom is not searched for again while its entry lasts.
int superatom_row(const char *sym, bool hidden) {
    size_t n = std::strlen(sym);
    if (n > 8) return ZBidentifySuperatom(sym, hidden);
    unsigned h = hidden ? 7u : 0u;
    for (size_t i = 0; i < n; i++) h = h * 31u + static_cast<unsigned char>(sym[i]);
    const unsigned k = h & 63u;
    SuperCache &c = super_cache.get();
    if (c.used[k] && c.hidden[k] == (hidden ? 1 : 0)) {
        bool same = true;
        // The terminator is compared as well, which keeps "Me" from matching a stored "Met".
        for (size_t i = 0; i <= n && same; i++) same = c.key[i][k] == sym[i];
        if (same) return c.row[k];
    }
    const int row = ZBidentifySuperatom(sym, hidden);
    for (size_t i = 0; i <= n; i++) c.key[i][k] = sym[i];
    c.hidden[k] = hidden ? 1 : 0;
    c.row[k] = row;
    c.used[k] = true;
    return row;
}

bool lazy_eq(const char *a, const char *b) { return strlazycmp(a, b) == 0; }

// Element numbers of the symbols as the periodic table writes them ("C",
// "Cl"), by their one or two characters; 0 for none.
struct ElementTable {
    // Carbon stands at z['C'][0], chlorine at z['C']['l']: the second index of a one-letter symbol
    // is its terminator. Symbols of three or more letters are left out.
    uint8_t z[128][128];
    ElementTable() {
        std::memset(z, 0, sizeof z);
        for (int e = 1; e <= ZB_MAXELEMENT; e++) {
            const char *s = eldata[e].symbol;
            if (!s || !s[0] || (s[1] && s[2])) continue;
            const unsigned char a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
            if (a < 128 && b < 128) z[a][b] = static_cast<uint8_t>(e);
        }
    }
};

// The match is exact in case, so "CL" gives 0 and is left to the slower tests in symbol(). The
// table is built once, on the first call.
int exact_element(const char *sym) {
    static const ElementTable table;
    const unsigned char a = static_cast<unsigned char>(sym[0]);
    if (a == 0 || a >= 128) return 0;
    const unsigned char b = static_cast<unsigned char>(sym[1]);
    if (b >= 128 || (b && sym[2])) return 0;
    return table.z[a][b];
}

// Column integers: the common field (blanks, then digits, inside the line)
// is read here; every other field goes to the general parsers, whose
// results these equal.
inline bool col_uint(const char *l, size_t len, int skip, int width, int *out) {
    if (static_cast<size_t>(skip + width) > len) return ZBparseUnsignedInt(l, skip, width, out);
    const char *f = l + skip;
    int i = 0;
    while (i < width && f[i] == ' ') i++;
    int v = 0, j = i;
    while (j < width && f[j] >= '0' && f[j] <= '9') v = v * 10 + (f[j++] - '0');
    // The digits must run to the end of the field: "  6" is taken here, " 6 " goes to the general
    // parser. The limit of nine digits keeps the result within an int.
    if (j == width && j > i && j - i <= 9) {
        *out = v;
        return 1;
    }
    return ZBparseUnsignedInt(l, skip, width, out);
}

inline bool col_int(const char *l, size_t len, int skip, int width, int *out) {
    if (static_cast<size_t>(skip + width) > len) return ZBparseSignedInt(l, skip, width, out);
    const char *f = l + skip;
    int i = 0;
    while (i < width && f[i] == ' ') i++;
    // The sign is accepted after the blanks and directly before the digits; "- 1" goes to the
    // general parser.
    const bool neg = i < width && f[i] == '-';
    if (neg) i++;
    int v = 0, j = i;
    while (j < width && f[j] >= '0' && f[j] <= '9') v = v * 10 + (f[j++] - '0');
    if (j == width && j > i && j - i <= 9) {
        *out = neg ? -v : v;
        return 1;
    }
    return ZBparseSignedInt(l, skip, width, out);
}

// Powers of ten that doubles hold exactly.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

void title_case(const char *in, char *out, size_t n) {
    size_t k = 0;
    for (; in[k] && k + 1 < n; k++)
        out[k] = static_cast<char>(k == 0 ? std::toupper(static_cast<unsigned char>(in[k]))
                                          : std::tolower(static_cast<unsigned char>(in[k])));
    out[k] = '\0';
}

// The array is cleared first so that no tail of a longer earlier symbol remains. A text that fills
// it completely is stored without a terminator.
void set_short(const PropAccess &p, void *o, const char *text) {
    PropValue *c = cell(p, o);
    if (!c) return;
    std::memset(c->ss.s, 0, sizeof c->ss.s);
    for (size_t i = 0; i < sizeof c->ss.s && text[i]; i++) c->ss.s[i] = text[i];
}

bool set_text(const PropAccess &p, void *o, const char *text, ContextP ctx, uint32_t flags = 0) {
    PropValue *c = cell(p, o);
    if (!c) return false;
    return ZBsetString(&c->S, text, flags, ctx) != 0;
}

// A field of a number: the text of columns [from, from + width), blank: "0.0".
bool number_field(const char *line, size_t len, int from, int width, char *buf, size_t n) {
    size_t s = static_cast<size_t>(from - 1);
    size_t e = s + static_cast<size_t>(width);
    // A line that ends early gives a shorter field, or an empty one, which parse_number() reads as
    // 0.
    if (e > len) e = len;
    size_t k = 0;
    for (size_t i = s; i < e && k + 1 < n; i++) buf[k++] = line[i];
    buf[k] = '\0';
    return true;
}

// Trims trailing blanks by writing into the caller's buffer. A blank field is 0, not an error.
bool parse_number(char *text, double *out) {
    char *p = text;
    while (blank_char(static_cast<unsigned char>(*p))) p++;
    char *e = p + std::strlen(p);
    while (e > p && blank_char(static_cast<unsigned char>(e[-1]))) *--e = '\0';
    if (!*p) {
        *out = 0.0;
        return true;
    }
    {
        // Plain decimals ("-12.3456"): digits and one point, at most 15
        // digits; the quotient of two exact doubles is rounded as strtod
        // rounds.  Anything else goes the general way.
        const char *q = p;
        const bool neg = *q == '-';
        if (*q == '-' || *q == '+') q++;
        int64_t m = 0;
        // frac stays -1 until the point is seen and then counts the digits behind it. For
        // "-12.3456", m is 123456 and frac 4, so the result is 123456 / 10000 with the sign put
        // back.
        int digits = 0, frac = -1;
        for (; *q; q++) {
            if (*q >= '0' && *q <= '9') {
                m = m * 10 + (*q - '0');
                digits++;
                if (frac >= 0) frac++;
            } else if (*q == '.' && frac < 0) {
                frac = 0;
            } else {
                break;
            }
        }
        if (!*q && digits > 0 && digits <= 15) {
            const double v = static_cast<double>(m) / kPow10[frac > 0 ? frac : 0];
            *out = neg ? -v : v;
            return true;
        }
    }
    if (!isfloat(p, ZB_ISFLOAT_EXPONENT)) return false;
    *out = zkit::c_strtod(p, nullptr);
    return true;
}

// Reads one connection table, or a run of tables in R-group files. run() drives read_lines(),
// which passes lines to line(); that one dispatches on mi_->linestate, the number of the line
// within the table, and the handlers answer with a Step. Values go into properties reached through
// the accessors of MdlInfo, which outlive the Block and are shared by the tables of a record; the
// counts, flags and atoms_ here describe the table being read.
class Block {
  public:
    Block(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef)
        : fi_(fi), ens_(ens), mi_(mi), ef_(ef),
          strict_((fi->readhint.rflags & kReadStrict) != 0) {}
    int run(const char *line);

  private:
    // kGo asks for the next line, kDone ends the read with success, kFail ends it with 0.
    enum Step { kGo, kDone, kFail };

    zkit_fileinfo *fi_;
    zkit_ens *ens_;
    MdlInfo *mi_;
    ErrorFuncP ef_;
    bool strict_;
    // ntext_ counts lines: counts() doubles the field of the counts line, as a text entry takes
    // two lines.
    int natoms_ = 0, nbonds_ = 0, nlists_ = 0, ntext_ = 0, nprops_ = 0;
    bool inmol_ = false, inhdr_ = false, inctab_ = false, mseen_ = false;
    // rgroup_ is 0 outside R-groups. instance_ numbers the member tables of one R-group from 1.
    int rgroup_ = 0, instance_ = 0;
    // The element of the group's data texts that the next "M  SCD" or "M  SED" line writes to. An
    // "M  SED" line moves it on; "M  SST" and "M  SCN" lines set it back to 0.
    int dataidx_ = 0;
    // Set by the "M  SAL", "M  SMT" and "M  SDI" lines and cleared by "M  SPA"; it tells the first
    // "M  SPA" line of a group from those that continue it.
    bool members_ = false;
    bool counted_ = false;  // the counts line of this table was read
    // The first charge or radical, isotope and atom-list line of this table
    // was read (the atom lines' values were dropped).
    bool chgreset_ = false, isoreset_ = false, listreset_ = false;
    std::vector<zkit_atom *> atoms_;
    // -2 means not looked up yet, so a lookup that ends with -1 is not repeated.
    int64_t aq_type_ = -2, aq_valence_ = -2;
    bool need(PropAccess &pa) { return need_prop(mi_, pa, ens_, ef_); }
    static PropDefinitionP aq_def() { return ZBgetPropDefinition(ZBPROP(kA_QUERY), 2); }
    // While the property is not attached, 0 is skipped as the default and any other value attaches
    // it. Once it is attached, 0 is written too, since it may have to replace an earlier value.
    void seti(PropAccess &pa, void *o, int32_t v) {
        if (pa.slot >= 0 ? true : (v != 0 && need(pa))) setiv(pa, o, v);
    }
    void setu(PropAccess &pa, void *o, uint64_t v) {
        if (pa.slot >= 0 ? true : (v != 0 && need(pa))) setuv(pa, o, v);
    }
    // Success includes the case of a 0 that needs no storing; false means that the property could
    // not be attached or the field not set.
    bool cset_u(PropAccess &pa, void *o, int64_t f, uint64_t v) {
        if (pa.slot < 0 && (v == 0 || !need(pa))) return v == 0;
        return set_cfield_u(pa, o, f, v);
    }
    bool cset_i(PropAccess &pa, void *o, int64_t f, int32_t v) {
        if (pa.slot < 0 && (v == 0 || !need(pa))) return v == 0;
        return set_cfield_i(pa, o, f, v);
    }
    bool set_lazy_text(PropAccess &pa, void *o, const char *text, ContextP ctx, uint32_t flags = 0) {
        if (pa.slot < 0 && (!text || !*text || !need(pa))) return !text || !*text;
        return set_text(pa, o, text, ctx, flags);
    }
    int64_t valence_field() {
        if (aq_valence_ < -1) aq_valence_ = ZBgetNamedCompoundFieldIndex(aq_def(), "valencecount");
        return aq_valence_;
    }
    std::string cur_;
    // The data text of an Sgroup's element that "M  SCD" lines continue,
    // joined here and stored once (storing it line by line copied the whole
    // text for every line): the group's number, the element, the text.
    struct PendingData {
        int number = -1;
        uint32_t index = 0;
        std::string text;
    } data_;
    bool store_data();
    int read_lines(const char *first);
    zkit_control *groups_ = nullptr;
    PropAccess glabel_{};

    int err(int code) { return line_error(ef_, code, fi_), 0; }
    Step fail(int code) {
        line_error(ef_, code, fi_);
        return kFail;
    }
    zkit_atom **atom_ref(int number);
    zkit_atom *atom(int number) {
        zkit_atom **r = atom_ref(number);
        return r ? *r : nullptr;
    }
    const char *next_line();
    Step line(std::string &l);
    Step header_name(const char *l);
    Step header_program(const char *l);
    Step header_comment(const char *l);
    Step counts(const char *l);
    Step atom_line(std::string &l, int index);
    Step bond_line(const char *l);
    Step list_line(const char *l);
    Step props_line(const char *l);
    Step counted_end();
    Step table_end();
    Step rgroup_start();
    bool attach_first();
    void guess_dim(const char *l);
    bool symbol(zkit_atom *a, const char *sym, int isotope);
    Step count_line(const char *l, int code);
    Step als_line(const char *l);
    Step sgroup_line(const char *l, int code);
    zkit_chemobj_container *sgroup(int number, int room, bool create);
    bool attach_group_prop(PropAccess &pa, int &state, const char *name);
    Step alias_line(const char *l);
    Step group_abbrev(const char *l);
    Step value_line(const char *l);
    // The input ended before the last line of the atom, bond and atom-list
    // blocks the counts line announced.
    bool cut_short() const {
        return counted_ && mi_->linestate < natoms_ + nbonds_ + nlists_ + 4;
    }
    int end_of_counted() const {
        return natoms_ + nbonds_ + nlists_ + ntext_ + nprops_ + 4;
    }
};

// Numbers of the current table give the address of the entry in atoms_, so a caller can update it.
// Any other number is resolved by block_atom() into one thread-local slot, which the next such
// call overwrites: two results must not be kept side by side without copying.
zkit_atom **Block::atom_ref(int number) {
    if (number >= 1 && static_cast<size_t>(number) <= atoms_.size()) return &atoms_[size_t(number - 1)];
    thread_local zkit_atom *other;
    other = block_atom(ens_, mi_, number);
    return other ? &other : nullptr;
}

const char *Block::next_line() {
    int n = 0;
    char *l = ZBgetFileLine(&n, fi_);
    if (!l) return nullptr;
    // The returned pointer is good until the next call, which overwrites cur_. linestate is not
    // touched; a caller that takes a line belonging to the count has to advance it.
    cur_.assign(l, static_cast<size_t>(n));
    return cur_.c_str();
}

int Block::run(const char *first) {
    const int r = read_lines(first);
    // A data text that is still being joined is stored even when reading failed, and a failed
    // store turns success into 0.
    return store_data() ? r : 0;
}

bool Block::store_data() {
    if (data_.number < 0) return true;
    const int number = data_.number;
    // Cleared before the work, so a text is tried once, whatever the outcome.
    data_.number = -1;
    zkit_chemobj_container *g = sgroup(number, 0, false);
    PropValue *c = g ? cell(mi_->pa_sgroup, g) : nullptr;
    const int64_t f = ZBgetNamedCompoundFieldIndex(mi_->pa_sgroup.ps, "data");
    if (!c || f < 0) return true;
    // A compound value can be shared by several owners; it gets its own copy before one element
    // changes.
    if (!zb_unshare_compound_value(c, ens_->context, ef_)) return false;
    if (!c->c.fields) return true;
    PropValue *vec = &c->c.fields[f];
    if (vec->zv.size <= data_.index) return true;
    // A null result counts as an error only for non-empty text.
    if (!ZBreplaceString(&vec->zv.elements[data_.index], data_.text.c_str(), ens_->context) &&
        !data_.text.empty())
        return ZBerror(ef_, kErrMemory), false;
    return true;
}

int Block::read_lines(const char *first) {
    if (!ZBattachProp(ZBPROP(kE_HISTORY), ens_, 0x50, ef_, &mi_->pa_history)) return 0;
    fi_->jst_reversal = 0;
    // The caller has already read the first line, so linestate must already stand for it on entry.
    cur_ = first;
    for (;;) {
        // Handlers read further lines into cur_ and atom_line() edits its text, so the line is
        // worked on as a copy.
        std::string l = cur_;
        const Step s = line(l);
        if (s == kFail) return 0;
        if (s == kDone) return 1;
        if (!next_line()) return cut_short() ? err(kErrSyntax) : 1;
        mi_->linestate++;
    }
}

// Framing lines are recognised before the position counts, because they set linestate themselves.
// read_lines() adds 1 for the following line: 0 after "$HDR" makes that line the name line, 3
// after "$CTAB" makes it the counts line.
Block::Step Block::line(std::string &ls) {
    const char *l = ls.c_str();
    if (starts_nocase(l, "$MDL  REV")) return kGo;
    if (starts(l, "$MOL")) {
        if (inmol_ || (!inhdr_ && mi_->linestate >= 5)) {
            ZBpushFileLine(l, fi_, ef_, -1);
            return kDone;
        }
        inmol_ = true;
        inhdr_ = inctab_ = false;
        return kGo;
    }
    if (starts(l, "$HDR")) {
        mi_->linestate = 0;
        inhdr_ = true;
        return kGo;
    }
    if (starts(l, "$END HDR")) {
        mi_->linestate = 3;
        return kGo;
    }
    if (starts(l, "$CTAB")) {
        mi_->linestate = 3;
        inctab_ = true;
        return kGo;
    }
    if (starts(l, "$END CTAB")) {
        inctab_ = false;
        return kGo;
    }
    if (mi_->linestate == 1 && lazy_eq(l, "MEND")) {
        mi_->mend = 1;
        return kDone;
    }
    if (starts(l, "$RG")) return rgroup_start();
    // A counts line that comes early shows missing header lines. Outside strict reading the
    // position jumps to 4 and the same line is handled as the counts line below.
    if (mi_->linestate < 4 && std::strstr(l, " V2000")) {
        if (strict_) return ZBerror(ef_, kErrShortHeader), kFail;
        mi_->linestate = 4;
    }
    if (mi_->linestate < 3 && starts_nocase(l, "written by")) mi_->linestate = 3;
    const int st = mi_->linestate;
    if (st == 1) {
        if (!strict_ && starts(l, "$$$$")) {
            mi_->linestate = 0;
            return kGo;
        }
        return header_name(l);
    }
    if (st == 2) return header_program(l);
    if (st == 3) return header_comment(l);
    if (st == 4) return counts(l);
    if (st < 5) return kGo;
    if (!counted_) return props_line(l);
    const int atomend = natoms_ + 4, bondend = atomend + nbonds_, listend = bondend + nlists_,
              textend = listend + ntext_;
    Step s = kGo;
    if (st <= atomend)
        s = atom_line(ls, st - 5);
    else if (st <= bondend)
        s = bond_line(l);
    else if (st <= listend)
        s = list_line(l);
    else if (st <= textend)
        s = kGo;
    else
        return props_line(l);
    if (s != kGo) return s;
    // True here only with no announced property lines; otherwise props_line() makes the same test
    // for itself.
    if (st == end_of_counted()) return counted_end();
    return kGo;
}

Block::Step Block::header_name(const char *l) {
    if (is_blank(l)) return kGo;
    char buf[1024];
    column_text(l, 1, -1, buf, sizeof buf);
    if (!ZBensStringProp(ZBPROP(kE_NAME), ens_, buf, ef_, nullptr)) return kFail;
    if (ZBgetPropDefinition(ZBPROP("E_MDL_NAME"), 3))
        ZBensStringProp(ZBPROP("E_MDL_NAME"), ens_, buf, nullptr, nullptr);
    return kGo;
}

// A row of the history property receives the user from columns 1-2, the program from 3-10 and the
// date from 11-20. The dimension code in 21-22, the energy from 35 and the identifier from 47 go
// elsewhere. Parts past the end of the line are left as they are.
Block::Step Block::header_program(const char *l) {
    if (is_blank(l)) return kGo;
    PropValue *h = history_entry(ens_, mi_, ef_);
    if (!h || !h->c.fdata || !h->c.fields) return kFail;
    PropDefinitionP ps = mi_->pa_history.ps;
    CompoundData *cd = h->c.fdata;
    const int row = mi_->ens_history - 1;
    auto field = [&](const char *name) -> PropValue * {
        const int64_t f = ZBgetNamedCompoundFieldIndex(ps, name);
        if (f < 0 || f >= cd->nfields || row < 0 || row >= cd->nvec) return nullptr;
        // The fields of all history rows lie in one array, row after row: field 2 of the second
        // row with 6 fields per row is element 8.
        return &h->c.fields[row * cd->nfields + f];
    };
    const size_t len = text_len(l);
    char buf[64];
    auto put_text = [&](const char *name, int from, int width) {
        column_text(l, from, width, buf, sizeof buf);
        if (!*buf) return;
        if (PropValue *c = field(name)) ZBsetString(&c->S, buf, 0, ens_->context);
    };
    put_text("user", 1, 2);
    if (len >= 3) put_text("program", 3, 8);
    if (len >= 11) {
        column_text(l, 11, 10, buf, sizeof buf);
        int v[5];
        int got = 0;
        for (int i = 0; i < 5; i++) {
            const char *p = l + 10 + 2 * i;
            // Five pairs of digits are needed, in the order month, day, year, hour, minute. One
            // blank or missing digit leaves the date unset.
            if (static_cast<size_t>(10 + 2 * i + 2) > len || !std::isdigit(static_cast<unsigned char>(p[0])) ||
                !std::isdigit(static_cast<unsigned char>(p[1])))
                break;
            v[i] = (p[0] - '0') * 10 + (p[1] - '0');
            got++;
        }
        if (got == 5) {
            std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            tm.tm_mon = v[0] - 1;
            tm.tm_mday = v[1];
            // tm_year counts from 1900, and two-digit years below 50 belong to the 2000s: 07
            // becomes 107 for 2007, 98 stays 98 for 1998.
            tm.tm_year = v[2] < 50 ? v[2] + 100 : v[2];
            tm.tm_hour = v[3];
            tm.tm_min = v[4];
            tm.tm_sec = 0;
            const std::time_t t = std::mktime(&tm);
            if (PropValue *c = field("date")) {
                c->tsp.ti = static_cast<int64_t>(t);
                c->tsp.tz = 0;
            }
        }
    }
    if (len >= 21) {
        column_text(l, 21, 2, buf, sizeof buf);
        if (*buf) {
            int sub = -1, dim = 0;
            if (!strcasecmp(buf, "2D")) sub = FILE_MOLECULE, dim = 2;
            else if (!strcasecmp(buf, "0D")) sub = FILE_MOLECULE_0D, dim = 1;
            else if (!strcasecmp(buf, "3D")) sub = FILE_MOLECULE_3D, dim = 3;
            if (sub < 0) {
                if (strict_) return ZBerror(ef_, kErrCoordClass, buf), kFail;
            } else if (mi_->dim == 0) {
                fi_->fsubtype = static_cast<FileSubType>(sub);
                mi_->dim = dim;
            }
        }
    }
    if (len >= 35) {
        column_text(l, 35, 12, buf, sizeof buf);
        double e = 0;
        if (*buf && isfloat(buf, ZB_ISFLOAT_EXPONENT) && std::fabs(e = zkit::c_strtod(buf, nullptr)) >= 1e-7) {
            PropAccess pa;
            ZBinitPac(&pa, ef_);
            PropValue v = pv_null;
            v.d = e;
            if (!ZBensProp(ZBPROP(kE_ENERGY), ens_, &v, 0, ef_, &pa)) return kFail;
            ZBsetPacLock(&pa, 1);
        }
    }
    if (len >= 47) {
        column_text(l, 47, 6, buf, sizeof buf);
        if (*buf && !ZBensStringProp(ZBPROP(kE_IDENT), ens_, buf, ef_, nullptr)) return kFail;
    }
    return kGo;
}

Block::Step Block::header_comment(const char *l) {
    if (std::strstr(l, " V3000")) return ZBattemptV3000Read(fi_, ens_, mi_, ef_) ? kDone : kFail;
    if (is_blank(l)) return kGo;
    char buf[1024];
    column_text(l, 1, -1, buf, sizeof buf);
    PropAccess pa;
    ZBinitPac(&pa, ef_);
    if (!ZBattachProp(ZBPROP(kE_COMMENT), ens_, ATTACH_NEWDEFAULT, ef_, &pa)) return kFail;
    char *items[1] = {buf};
    if (!ZBreplaceStringvecPacValue(&pa, obj(ens_), 1, items, ef_)) return kFail;
    return kGo;
}

Block::Step Block::counts(const char *l) {
    if (std::strstr(l, " V3000")) return ZBattemptV3000Read(fi_, ens_, mi_, ef_) ? kDone : kFail;
    int na = 0, nb = 0, nl = 0, chiral = 0, nt = 0, np = 0, dummy = 0;
    if (!ZBparseUnsignedInt(l, 0, 3, &na) || !ZBparseUnsignedInt(l, 3, 3, &nb)) {
        // Counts of the four-and-two-column layout are the second try, taken only when the usual
        // pair does not parse.
        if (!ZBparseUnsignedInt(l, 0, 4, &na) || !ZBparseUnsignedInt(l, 4, 2, &nb))
            return fail(kErrSyntax);
    }
    if (!ZBparseUnsignedInt(l, 6, 3, &nl) || !ZBparseUnsignedInt(l, 12, 3, &chiral))
        return fail(kErrSyntax);
    // Fields that do not parse fail the table with a numbered error, also
    // where a silent failure would leave the caller guessing.
    if (!ZBparseUnsignedInt(l, 15, 3, &nt)) return fail(kErrSyntax);
    // The values of these four fields are not used, yet a table where one of them does not parse
    // is refused.
    for (int c = 18; c < 30; c += 3)
        if (!ZBparseUnsignedInt(l, c, 3, &dummy)) return fail(kErrSyntax);
    if (!ZBparseUnsignedInt(l, 30, 3, &np)) return fail(kErrSyntax);
    natoms_ = na;
    nbonds_ = nb;
    nlists_ = nl;
    ntext_ = 2 * nt;
    nprops_ = np;
    counted_ = true;
    chgreset_ = isoreset_ = listreset_ = false;
    // Member tables of R-groups have counts lines of their own; they must not replace the
    // chirality and version taken from the main table.
    if (rgroup_ == 0) {
        PropAccess pa;
        ZBinitPac(&pa, nullptr);
        PropValue v = pv_null;
        v.l = chiral ? 3 : 2;
        if (ZBgetPropDefinition(ZBPROP("E_CHIRALITY"), 3) &&
            ZBensProp(ZBPROP("E_CHIRALITY"), ens_, &v, 0, nullptr, &pa))
            ZBsetPacLock(&pa, 1);
        char buf[256];
        column_text(l, 34, -1, buf, sizeof buf);
        ZBreplaceString(&fi_->version, buf, zbfile::record_context(fi_));
    }
    atoms_.clear();
    // For an empty table the counts line is itself the last counted line (4), and line() returns
    // before its own end test, so the test is made here.
    if (na == 0 && end_of_counted() == mi_->linestate) return counted_end();
    return kGo;
}

// A first atom with a non-zero z means 3D, and one at the origin leaves the dimension open.
// Otherwise the second atom line is looked at as well and pushed back for the normal reading; a
// non-zero z there also means 3D, and anything else is taken as 2D. So (1.2, 0.5, 0) followed by
// an atom with z 0.7 is read as 3D.
void Block::guess_dim(const char *l) {
    double x = 0, y = 0, z = 0;
    char b[32];
    const size_t len = text_len(l);
    number_field(l, len, 1, 10, b, sizeof b);
    parse_number(b, &x);
    number_field(l, len, 11, 10, b, sizeof b);
    parse_number(b, &y);
    number_field(l, len, 21, 10, b, sizeof b);
    parse_number(b, &z);
    if (std::fabs(z) >= 1e-7) {
        fi_->fsubtype = FILE_MOLECULE_3D;
        mi_->dim = 3;
        return;
    }
    if (std::fabs(x) < 1e-7 && std::fabs(y) < 1e-7) return;
    if (natoms_ >= 2) {
        const std::string keep = l;
        int n = 0;
        char *second = ZBgetFileLine(&n, fi_);
        if (second) {
            std::string s(second, static_cast<size_t>(n));
            ZBpushFileLine(s.c_str(), fi_, ef_, -1);
            const size_t slen = text_len(s.c_str());
            number_field(s.c_str(), slen, 21, 10, b, sizeof b);
            if (parse_number(b, &z) && std::fabs(z) >= 1e-7) {
                fi_->fsubtype = FILE_MOLECULE_3D;
                mi_->dim = 3;
                return;
            }
        }
    }
    fi_->fsubtype = FILE_MOLECULE;
    mi_->dim = 2;
}

bool Block::attach_first() {
    // The subtype must be settled by now. 3D coordinates use the xyz property unless the read
    // flags ask for plane coordinates, and a 0D file gets no coordinate property at all.
    PropArg coords = 0;
    if (fi_->fsubtype == FILE_MOLECULE_3D && !(fi_->readhint.rflags & kRead3DasXY))
        coords = ZBPROP(kA_XYZ);
    else if (fi_->fsubtype != FILE_MOLECULE_0D)
        coords = ZBPROP(kA_XY);
    ZBinitPac(&mi_->pa_coords, ef_);
    if (coords && !ZBattachProp(coords, ens_, 0, ef_, &mi_->pa_coords)) return false;
    PropAccess *pas[] = {&mi_->pa_symbol,      &mi_->pa_isotope,     &mi_->pa_atomtype,
                         &mi_->pa_bondtype,    &mi_->pa_bondorder,   &mi_->pa_bondquery,
                         &mi_->pa_charge,      &mi_->pa_radical,     &mi_->pa_atomquery,
                         &mi_->pa_superatom,   &mi_->pa_mapping,     &mi_->pa_stereochange,
                         &mi_->pa_labelstereo, &mi_->pa_bondflags,   &mi_->pa_textlabel,
                         &mi_->pa_aromatic,    &mi_->pa_atomflags,   &mi_->pa_rxncenter,
                         &mi_->pa_jstatom,     &mi_->pa_jstens,      &mi_->pa_atomcip,
                         &mi_->pa_bondcip};
    for (PropAccess *p : pas) ZBinitPac(p, ef_);
    // The optional properties (queries, flags, texts, isotopes, parities)
    // are attached when the first value other than their default is
    // stored (need_prop): a record without them never pays for setting
    // and dropping defaults, and ends the same.
    if (!ZBattachMultiProp(major(ens_), ef_, ZBPROP(kA_SYMBOL), 0, &mi_->pa_symbol,
                           ZBPROP(kA_TYPE), 0, &mi_->pa_atomtype, ZBPROP(kB_TYPE), 0,
                           &mi_->pa_bondtype, ZBPROP(kB_ORDER), 0, &mi_->pa_bondorder,
                           ZBPROP(kA_FORMAL_CHARGE), 0, &mi_->pa_charge, PropArg(0)))
        return false;
    PropDefinitionP aq = ZBgetPropDefinition(ZBPROP(kA_QUERY), 2),
                    bq = ZBgetPropDefinition(ZBPROP(kB_QUERY), 2);
    // The field indexes of a definition's field list, looked up once per
    // thread and definition.
    struct Fields {
        PropDefinitionP aq = nullptr, bq = nullptr;
        const void *aqf = nullptr, *bqf = nullptr;
        int64_t v[10];
    };
    static constinit zkit::PerThread<Fields> fields;
    Fields &cache = fields.get();
    // The field list is compared along with the definitions, so a definition that got a new list
    // at the same address is looked up again. With a missing definition the lookup is made each
    // time.
    if (cache.aq != aq || cache.bq != bq || !aq || !bq || cache.aqf != aq->cpdinfo.fields ||
        cache.bqf != bq->cpdinfo.fields) {
        static const char *const an[] = {"flags", "hydrogencount", "list", "rganchor", "rgmember",
                                         "rgattach", "rginstance"};
        static const char *const bn[] = {"flags", "ringsize", "order"};
        // The order of the names fixes the positions in v: 0 to 6 for the atom fields, 7 to 9 for
        // the bond fields, and the assignments below rely on it.
        for (int i = 0; i < 7; i++) cache.v[i] = ZBgetNamedCompoundFieldIndex(aq, an[i]);
        for (int i = 0; i < 3; i++) cache.v[7 + i] = ZBgetNamedCompoundFieldIndex(bq, bn[i]);
        cache.aq = aq;
        cache.bq = bq;
        cache.aqf = aq ? aq->cpdinfo.fields : nullptr;
        cache.bqf = bq ? bq->cpdinfo.fields : nullptr;
    }
    mi_->aq_flags = cache.v[0];
    mi_->aq_hcount = cache.v[1];
    mi_->aq_list = cache.v[2];
    mi_->aq_rganchor = cache.v[3];
    mi_->aq_rgmember = cache.v[4];
    mi_->aq_rgattach = cache.v[5];
    mi_->aq_rginstance = cache.v[6];
    mi_->bq_flags = cache.v[7];
    mi_->bq_ringsize = cache.v[8];
    mi_->bq_order = cache.v[9];
    return true;
}

// The first atom line does the setup of the whole block: it settles the dimension, links natoms_
// new atoms in one chain and attaches the properties. Later lines each fill the atom at their
// index. guess_dim() has to come before attach_first(), which chooses the coordinate property by
// the subtype.
Block::Step Block::atom_line(std::string &ls, int index) {
    if (index == 0) {
        if (mi_->dim == 0 && mi_->first) guess_dim(ls.c_str());
        zkit_atom *firstnew = nullptr;
        if (natoms_ > 0) {
            // The last atom of the component before moved to a larger record
            // when its bonds did not fit: the entry takes the record it has now.
            if (mi_->complast && mi_->ncomp > 0 && ens_->a.last)
                mi_->complast[mi_->ncomp - 1] = reinterpret_cast<zkit_atom *>(ens_->a.last);
            firstnew = ZBaddAtomChain(ens_, natoms_, 1, ef_);
            if (!firstnew) return kFail;
            if (mi_->complast && ens_->a.last) {
                // More atom blocks than the counts line announced components
                // (a component that runs on into the next one) fail the record.
                if (mi_->ncomp < 0 || mi_->ncomp >= mi_->compcap) return fail(kErrSyntax);
                mi_->complast[mi_->ncomp++] = reinterpret_cast<zkit_atom *>(ens_->a.last);
            }
        }
        if (mi_->first && rgroup_ == 0 && !attach_first()) return kFail;
        const size_t len = text_len(ls.c_str());
        // An r or c in column 72 of a block's first atom line turns on the additional columns read
        // further down; the properties for them are attached on the first table, if they are not
        // yet there.
        if (len >= 72 && (ls[71] == 'r' || ls[71] == 'c')) mi_->jst = 1;
        if (mi_->jst && mi_->first && mi_->pa_jstatom.slot < 0) {
            ZBinitPacs(ef_, &mi_->pa_jstatom, &mi_->pa_jstens, &mi_->pa_atomcip, &mi_->pa_bondcip,
                       static_cast<PropAccessP>(nullptr));
            if (!ZBattachMultiProp(major(ens_), ef_, ZBPROP(kA_JSTDATA), 0, &mi_->pa_jstatom,
                                   ZBPROP(kE_JSTDATA), 1, &mi_->pa_jstens, ZBPROP(kA_CIP_STEREO),
                                   1, &mi_->pa_atomcip, ZBPROP(kB_CIP_STEREO), 1,
                                   &mi_->pa_bondcip, PropArg(0)))
                return kFail;
        }
        // Marks that atoms were added beyond those of the record's first main table.
        if (!(mi_->first && rgroup_ == 0)) mi_->appended = 1;
        atoms_.clear();
        atoms_.reserve(static_cast<size_t>(natoms_));
        for (zkit_chemobj *o = obj(firstnew); o && atoms_.size() < size_t(natoms_); o = o->next)
            atoms_.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    if (static_cast<size_t>(index) >= atoms_.size()) return fail(kErrSyntax);
    zkit_atom *a = atoms_[size_t(index)];
    mi_->cursor = a;
    size_t len = text_len(ls.c_str());
    char xb[16], yb[16], zb[16];
    number_field(ls.c_str(), len, 1, 10, xb, sizeof xb);
    number_field(ls.c_str(), len, 11, 10, yb, sizeof yb);
    number_field(ls.c_str(), len, 21, 10, zb, sizeof zb);
    // A single digit in column 21 followed by a blank and a further number is not taken as part of
    // z. It is blanked, and taking one character out of the line moves the symbol and the later
    // fields back to their columns.
    if (std::isdigit(static_cast<unsigned char>(zb[0])) && zb[1] == ' ') {
        char rest[16];
        std::strcpy(rest, zb + 1);
        double t;
        if (!is_blank(rest) && parse_number(rest, &t)) {
            zb[0] = ' ';
            ls.erase(20, 1);
            len = text_len(ls.c_str());
        }
    }
    // This pair of values marks an atom without coordinates, which gets the property's magic value
    // instead.
    const bool undefined = std::strstr(xb, "99999.9999") && std::strstr(yb, "99999.9999");
    double x, y, z;
    if (!parse_number(xb, &x) || !parse_number(yb, &y) || !parse_number(zb, &z))
        return fail(kErrSyntax);
    // Coordinates are kept as floats: a number that no float holds would
    // turn into an infinity.
    if (!(std::fabs(x) <= FLT_MAX && std::fabs(y) <= FLT_MAX && std::fabs(z) <= FLT_MAX))
        return fail(kErrSyntax);
    const char *l = ls.c_str();
    ContextP ctx = ens_->context;
    PropValue *cc = cell(mi_->pa_coords, a);
    if (cc && mi_->pa_coords.ps) {
        const bool xyz = mi_->pa_coords.ps->pvtype == P_FLOATVEC;
        if (undefined) {
            ZBsetPropValueToMagic(cc, mi_->pa_coords.ps, ctx, ef_);
        } else if (fi_->fsubtype != FILE_MOLECULE_0D) {
            if (xyz) {
                if (cc->fv.size < 3 && !ZBresizeVector(cc, 3, P_FLOATVEC, ctx, ef_)) return kFail;
                cc->fv.elements[0] = static_cast<float>(x);
                cc->fv.elements[1] = static_cast<float>(y);
                cc->fv.elements[2] = static_cast<float>(z);
            } else {
                cc->fp.fp_x = static_cast<float>(x);
                cc->fp.fp_y = static_cast<float>(y);
            }
            if (!mi_->hascoords &&
                (std::fabs(x) >= 1e-7 || std::fabs(y) >= 1e-7 || (xyz && std::fabs(z) >= 1e-7)))
                mi_->hascoords = 1;
        }
    }
    // Symbol: from column 31, up to four characters up to a blank.
    char sym[8] = {0};
    {
        size_t p = 30, k = 0;
        while (p < len && blank_char(static_cast<unsigned char>(l[p]))) p++;
        while (p < len && k < 4 && !blank_char(static_cast<unsigned char>(l[p]))) sym[k++] = l[p++];
        sym[k] = '\0';
    }
    int massdiff = 0, charge = 0, parity = 0;
    if (!col_int(l, len, 34, 2, &massdiff)) return fail(kErrSyntax);
    // Outside strict reading the field may be negative or above 7, and 4 minus the value is still
    // taken as the charge.
    if (!(strict_ ? col_uint(l, len, 36, 3, &charge) : col_int(l, len, 36, 3, &charge)))
        return fail(kErrSyntax);
    if (!col_uint(l, len, 39, 3, &parity)) return fail(kErrSyntax);
    if (charge != 0) {
        if (strict_ && (charge < 1 || charge > 7))
            return ZBerror(ef_, kErrCharge, charge, fi_->status.lc, long(fi_->status.rc)), kFail;
        // The file codes charges as 4 minus the code: 1 gives +3, 3 gives +1, 5 gives -1, 7 gives
        // -3. Code 4 would be neutral and marks a radical instead, stored as 2.
        if (charge == 4) {
            seti(mi_->pa_charge, a, 0);
            seti(mi_->pa_radical, a, 2);
        } else {
            seti(mi_->pa_charge, a, 4 - charge);
        }
    }
    if (parity == 1) seti(mi_->pa_labelstereo, a, 1);
    else if (parity == 2) seti(mi_->pa_labelstereo, a, -1);
    else if (parity == 3) setu(mi_->pa_atomflags, a, kAfNoStereo);
    int isotope = 0;
    // The field is a difference to the most abundant isotope: 1 on carbon gives 12 + 1 = 13. D and
    // T are counted from 1 instead, so D with 1 gives 2.
    if (massdiff != 0) {
        if (!strcasecmp(sym, "D") || !strcasecmp(sym, "T")) {
            isotope = 1 + massdiff;
        } else {
            int t = 0, el = 0, iso = 0;
            if (ZBdecodeAtomSymbol(sym, 0, 1, &t, &el, &iso, nullptr) && t == kAtNormal) {
                const int m = ZBgetMostAbundantIsotope(el);
                if (m > 0) isotope = m + massdiff;
            }
        }
        if (isotope) seti(mi_->pa_isotope, a, isotope);
    }
    // Query fields: written only where they differ from the shared default.
    PropAccess &aq = mi_->pa_atomquery;
    int hc = 0;
    if (!col_uint(l, len, 42, 3, &hc)) hc = 0;
    if (hc == 1) {
        if (!cset_u(aq, a, mi_->aq_hcount, 1)) return kFail;
    } else if (hc >= 2 && hc <= 32) {
        // Bits from hc - 1 upwards are set: 3 gives 0xFFFFFFFC, meaning two or more hydrogens,
        // while 1 sets bit 0 for none.
        const uint64_t bits = (0xFFFFFFFFull >> (hc - 1)) << (hc - 1);
        if (!cset_u(aq, a, mi_->aq_hcount, bits)) return kFail;
    }
    uint64_t qflags = 0;
    if (rgroup_ && !cset_i(aq, a, mi_->aq_rgmember, rgroup_)) return kFail;
    if (instance_ && !cset_i(aq, a, mi_->aq_rginstance, instance_)) return kFail;
    if (len >= 61) {
        int map = 0;
        if (!col_int(l, len, 60, 3, &map)) return ZBerror(ef_, kErrMapping), kFail;
        // -1 stands for no mapping number and is not 0, so a line that reaches column 61 attaches
        // the property even without a number.
        seti(mi_->pa_mapping, a, map < 1 ? -1 : map);
    }
    if (len >= 64) {
        int inv = 0;
        if (!col_uint(l, len, 63, 3, &inv)) return fail(kErrSyntax);
        if (inv == 1) {
            qflags |= kAqInversion;
            seti(mi_->pa_stereochange, a, 1);
        } else if (inv == 2) {
            qflags |= kAqRetention;
            seti(mi_->pa_stereochange, a, 2);
        }
    }
    // The letter of column 72 goes in as its character code, followed by two numbers; a number
    // that does not convert stays 0.
    if (mi_->jst && len >= 78 && mi_->pa_jstatom.slot >= 0) {
        short s1 = 0, s2 = 0;
        std::sscanf(l + 72, "%hd%hd", &s1, &s2);
        PropValue *c = cell(mi_->pa_jstatom, a);
        if (c && mi_->pa_jstatom.ps->pvtype == P_SHORTVEC) {
            if (c->sv.size < 3 && !ZBresizeVector(c, 3, P_SHORTVEC, ctx, ef_)) return fail(1);
            c->sv.elements[0] = static_cast<unsigned char>(l[71]);
            c->sv.elements[1] = s1;
            c->sv.elements[2] = s2;
        }
    }
    if (len >= 46) {
        int care = 0;
        if (!col_uint(l, len, 45, 3, &care)) return fail(kErrSyntax);
        if (care) qflags |= kAqStereo;
    }
    if (len >= 49) {
        int val = 0;
        if (!col_uint(l, len, 48, 3, &val)) {
            // The columns as far as the line has them (no line end).
            char v3[4] = {0, 0, 0, 0};
            for (size_t i = 48; i < 51 && i < len; i++) v3[i - 48] = l[i];
            return ZBerror(ef_, kErrValence, v3, fi_->status.lc, long(fi_->status.rc)), kFail;
        }
        // Allowed valences are a bit set: 4 sets bit 4 (0x10), and the file's 15 means valence
        // zero, bit 0. A field of 0 leaves the atom without a valence query.
        if (val == 15) {
            if (!cset_u(aq, a, valence_field(), 1)) return kFail;
        } else if (val != 0 && val < 64) {
            if (!cset_u(aq, a, valence_field(), 1ull << val)) return kFail;
        }
    }
    if (len >= 67) {
        int exact = 0;
        if (!col_uint(l, len, 66, 3, &exact)) return fail(kErrSyntax);
        if (exact) qflags |= kAqCharge;
    }
    // The flags are collected over the fields above and written once, because the store replaces
    // the whole field.
    if (qflags && !cset_u(aq, a, mi_->aq_flags, qflags)) return kFail;
    // Comes last since D and T are chosen by the isotope found above.
    if (!symbol(a, sym, isotope)) return kFail;
    return kGo;
}

// The order of the tests decides between readings of the same letters: element symbols in exact
// case, the fixed special names, superatom names, the query letters, then the general symbol
// decoder. What none of them knows becomes a superatom.
bool Block::symbol(zkit_atom *a, const char *sym, int isotope) {
    // An element symbol written as the periodic table writes it is that
    // element, also where a superatom name is spelled the same ("Co", "No").
    if (exact_element(sym)) {
        if (sym[0] == 'H' && !sym[1] && (isotope == 2 || isotope == 3))
            set_short(mi_->pa_symbol, a, isotope == 2 ? "D" : "T");
        else
            set_short(mi_->pa_symbol, a, sym);
        return true;
    }
    ContextP ctx = ens_->context;
    PropAccess &aq = mi_->pa_atomquery;
    if (aq_type_ < -1) aq_type_ = ZBgetNamedCompoundFieldIndex(aq_def(), "type");
    const int64_t ftype = aq_type_;
    // qtype 0 means that no query type is stored, and the query property is left alone.
    auto typed = [&](int atype, int qtype, const char *s) {
        seti(mi_->pa_atomtype, a, atype);
        if (qtype && !cset_i(aq, a, ftype, qtype)) return false;
        set_short(mi_->pa_symbol, a, s);
        return true;
    };
    // The element list of an "L" atom comes later, from the atom-list block or an "M  ALS" line;
    // both insist on the atom type set here.
    if (lazy_eq(sym, "L")) return typed(kAtSearch, 2, "L");
    if (!strcasecmp(sym, "R#")) return typed(kAtOpen, 0, "R#");
    if (!*sym || lazy_eq(sym, "pol")) return typed(kAtPolymer, 0, "POLY");
    if (lazy_eq(sym, "lp")) return typed(kAtEpair, 0, "EPAIR");
    if (lazy_eq(sym, "e")) return typed(kAtEnzyme, 0, "ENZYME");
    if (lazy_eq(sym, "xx") || lazy_eq(sym, "du")) return typed(kAt3DPoint, 0, sym);
    const bool hidden = (fi_->readhint.rflags & kReadHiddenSuper) != 0;
    char tc[16];
    int t = 0, el = 0, iso = 0;
    if (lazy_eq(sym, "r") || superatom_row(sym, hidden) >= 0) {
        title_case(sym, tc, sizeof tc);
        seti(mi_->pa_atomtype, a, kAtSuper);
        set_short(mi_->pa_symbol, a, tc);
        return set_lazy_text(mi_->pa_superatom, a, tc, ctx);
    }
    if (lazy_eq(sym, "q")) return typed(kAtSearch, 4, "Q");
    if (lazy_eq(sym, "a")) return typed(kAtSearch, 6, "A");
    if (lazy_eq(sym, "m")) return typed(kAtSearch, 8, "M");
    if (std::strchr(sym, '*') || std::strchr(sym, '?')) return typed(kAtSearch, 1, "?");
    if (lazy_eq(sym, "d") || lazy_eq(sym, "t")) {
        title_case(sym, tc, sizeof tc);
        set_short(mi_->pa_symbol, a, tc);
        return true;
    }
    // Reached by spellings that exact_element() did not take; title_case() turns "CL" into "Cl".
    if (ZBdecodeAtomSymbol(sym, 0, 1, &t, &el, &iso, nullptr)) {
        title_case(sym, tc, sizeof tc);
        if (!strcasecmp(tc, "H") && isotope == 2) std::strcpy(tc, "D");
        else if (!strcasecmp(tc, "H") && isotope == 3) std::strcpy(tc, "T");
        set_short(mi_->pa_symbol, a, tc);
        return true;
    }
    // The symbol "~" flags the unknown name; the text as read goes into the superatom property.
    seti(mi_->pa_atomtype, a, kAtSuper);
    set_short(mi_->pa_symbol, a, "~");
    return set_lazy_text(mi_->pa_superatom, a, sym, ctx);
}

Block::Step Block::bond_line(const char *l) {
    int n1 = 0, n2 = 0, type = 0, stereo = 0, topo = 0, center = 0;
    const size_t len = text_len(l);
    if (!col_uint(l, len, 0, 3, &n1) || !col_uint(l, len, 3, 3, &n2) ||
        !col_uint(l, len, 6, 3, &type) || !col_uint(l, len, 9, 3, &stereo) ||
        !col_uint(l, len, 15, 3, &topo) || !col_int(l, len, 18, 3, &center))
        return fail(kErrBondLine);
    zkit_atom **r1 = atom_ref(n1);
    if (!r1) return ZBerror(ef_, kErrAtomLabel, long(n1), fi_->status.lc, long(fi_->status.rc)), kFail;
    zkit_atom *a1keep = *r1;
    zkit_atom *a1 = a1keep;
    zkit_atom **r2 = atom_ref(n2);
    if (!r2) return ZBerror(ef_, kErrAtomLabel, long(n2), fi_->status.lc, long(fi_->status.rc)), kFail;
    // The pointers are compared too, as different numbers could resolve to the same atom.
    if (n1 == n2 || *r2 == a1) return fail(kErrSyntax);
    if (type >= 9)
        return ZBerror(ef_, kErrBondOrder, long(n1), long(n2), fi_->status.lc, long(fi_->status.rc)),
               kFail;
    // Types 1 to 3 are orders. The query and special types 4 to 8 are stored with order 1 and told
    // apart by the switch below.
    const int order = type <= 3 ? type : 1;
    int btype;
    // Electron-pair atoms and order 0 rule out a normal bond; the bond is then ionic if both ends
    // carry a charge and a plain link otherwise.
    if (iv(mi_->pa_atomtype, a1) != kAtEpair && iv(mi_->pa_atomtype, *r2) != kAtEpair && order != 0)
        btype = type == 8 ? kBtComplex : kBtNormal;
    else if (iv(mi_->pa_charge, a1) != 0 && iv(mi_->pa_charge, *r2) != 0)
        btype = kBtIonic;
    else
        btype = kBtLink;
    // r1 may point at a thread-local slot shared with r2: work on copies.
    zkit_atom *a2 = *r2;
    const bool in1 = n1 >= 1 && size_t(n1) <= atoms_.size(), in2 = n2 >= 1 && size_t(n2) <= atoms_.size();
    // Adding a bond can move an atom to a larger record, so ZBaddBond() gets the addresses of the
    // copies and the new places are written back to atoms_. Without that, later lines would use
    // stale atoms.
    zkit_bond *b = ZBaddBond(&a1, &a2, btype, order, 0, ef_, &mi_->pa_bondtype, &mi_->pa_bondorder);
    if (!b) return kFail;
    if (in1) atoms_[size_t(n1 - 1)] = a1;
    if (in2) atoms_[size_t(n2 - 1)] = a2;
    PropAccess &bq = mi_->pa_bondquery;
    uint64_t qflags = 0;
    // Bit n of the order field allows order n: 6 allows single or double, and all bits allow any
    // order.
    switch (type) {
    case 4:
        if (fi_->readhint.rflags & kReadAromatic)
            seti(mi_->pa_aromatic, b, 1);
        else
            qflags |= kBqAromatic;
        break;
    case 5:
        if (!cset_u(bq, b, mi_->bq_order, 6)) return kFail;
        break;
    case 6: qflags |= kBqSingleAro; break;
    case 7: qflags |= kBqDoubleAro; break;
    case 8:
        if (!cset_u(bq, b, mi_->bq_order, ~0ull)) return kFail;
        break;
    default: break;
    }
    if (order == 1) {
        // The bit records which end of the line has the higher number: "5 3" takes 0x20, "3 5"
        // takes 0x40.
        const uint64_t wedge = n1 >= n2 ? 0x20 : 0x40;
        switch (stereo) {
        case 0: break;
        case 1: setu(mi_->pa_bondflags, b, uv(mi_->pa_bondflags, b) | wedge); break;
        case 4: setu(mi_->pa_bondflags, b, uv(mi_->pa_bondflags, b) | wedge | 0x4000); break;
        case 6: setu(mi_->pa_bondflags, b, uv(mi_->pa_bondflags, b) | wedge | 0x6); break;
        case 3: qflags |= kBqStereo; break;
        default:
            return ZBerror(ef_, kErrStereo, stereo, fi_->status.lc, long(fi_->status.rc)), kFail;
        }
    } else if (order == 2) {
        // On double bonds only code 3 has an effect, and a read flag can switch it off. The other
        // known codes are accepted without effect; for orders other than 1 and 2 the code is not
        // looked at.
        switch (stereo) {
        case 3:
            if (!(fi_->readhint.rflags & kReadNoEither))
                setu(mi_->pa_bondflags, b, uv(mi_->pa_bondflags, b) | 0x2000);
            break;
        case 0: case 1: case 4: case 6: break;
        default:
            return ZBerror(ef_, kErrStereo, stereo, fi_->status.lc, long(fi_->status.rc)), kFail;
        }
    }
    if (qflags && !cset_u(bq, b, mi_->bq_flags, qflags)) return kFail;
    // Ring sizes are a bit set as well: 0xFFFFFFF8 has bits 3 and up, any ring, and bit 0 alone
    // asks for a bond outside rings.
    if (topo == 1) {
        if (!cset_u(bq, b, mi_->bq_ringsize, 0xFFFFFFF8ull)) return kFail;
    } else if (topo == 2) {
        if (!cset_u(bq, b, mi_->bq_ringsize, 1)) return kFail;
    } else if (topo != 0) {
        return ZBerror(ef_, kErrTopology, topo, fi_->status.lc, long(fi_->status.rc)), kFail;
    }
    // The property is attached by the first bond that has such a value. The file's 15 is kept as
    // -1.
    if (center != 0) {
        if (!mi_->rxncenter) {
            ZBinitPac(&mi_->pa_rxncenter, ef_);
            if (!ZBattachProp(ZBPROP(kB_REACTION_CENTER), ens_, 1, ef_, &mi_->pa_rxncenter))
                return kFail;
            mi_->rxncenter = 1;
        }
        seti(mi_->pa_rxncenter, b, center == 15 ? -1 : center);
    }
    return kGo;
}

Block::Step Block::list_line(const char *l) {
    int number = 0, count = 0, el[5] = {0, 0, 0, 0, 0};
    char kind = 0;
    // At least the atom number, the kind, the count and one element must convert. got - 3 is the
    // number of elements present, which bounds the loop below if the line lists fewer than it
    // announces.
    const int got = std::sscanf(l, "%3d %c%d%d%d%d%d%d", &number, &kind, &count, &el[0], &el[1],
                                &el[2], &el[3], &el[4]);
    if (got < 4) return fail(kErrSyntax);
    zkit_atom *a = atom(number);
    if (!a) return ZBerror(ef_, kErrAtomLabel, long(number), fi_->status.lc, long(fi_->status.rc)), kFail;
    if (iv(mi_->pa_atomtype, a) != kAtSearch) return fail(kErrSyntax);
    PropAccess &aq = mi_->pa_atomquery;
    if (count < 0 || count > 5) count = 0;
    if (!need(aq)) return kFail;
    PropValue *c = cell(aq, a);
    // (a query value still shared is not edited: its other holders keep it)
    if (c && !zb_unshare_compound_value(c, ens_->context, ef_)) return kFail;
    if (!c || mi_->aq_list < 0 || !c->c.fields) return kFail;
    PropValue *lst = &c->c.fields[mi_->aq_list];
    if (!ZBresizeVector(lst, count, P_INTVEC, ens_->context, ef_)) return kFail;
    for (int i = 0; i < count && i < got - 3; i++)
        lst->iv.elements[i] = kind == 'T' ? -el[i] : el[i];
    return kGo;
}

// Called at the last line the counts line announced. It looks one line ahead: "M  END" finishes
// the table, a line that can start a property keeps the reading going, and anything else belongs
// to the caller. A line put back also takes its step of linestate back.
Block::Step Block::counted_end() {
    if (nprops_ == 0 && mseen_) return kGo;  // read on up to "M  END"
    if (!mi_->mend) {
        const char *l = next_line();
        if (!l) return kDone;
        mi_->linestate++;
        if (lazy_eq(l, "MEND")) return table_end();
        ZBpushFileLine(l, fi_, ef_, -1);
        mi_->linestate--;
        if (l[0] == 'M' || l[0] == 'A' || l[0] == 'V' || l[0] == 'G' || l[0] == 'S') return kGo;
        return kDone;
    }
    return kDone;
}

// The R-group number stands on the line after "$RGP". Atom numbers of the coming table count from
// the atoms already present, so with 20 atoms its number 1 is the 21st. linestate restarts at 0
// and the "$CTAB" line that follows sets it to 3.
Block::Step Block::rgroup_start() {
    const char *l = next_line();
    if (!l) return kDone;
    rgroup_ = std::atoi(l);
    mi_->atomoffset = static_cast<int>(ens_->a.n);
    mi_->cursor = reinterpret_cast<zkit_atom *>(ens_->a.last);
    natoms_ = nbonds_ = nlists_ = ntext_ = nprops_ = 0;
    counted_ = false;
    mi_->rgroupfile = 1;
    mi_->mend = 0;
    inctab_ = false;
    mi_->linestate = 0;
    instance_ = 1;
    atoms_.clear();
    return kGo;
}

// Decides what follows an "M  END" line. In an open "$CTAB" the closing line is required. Within
// an R-group another "$CTAB" starts the next member and "$END RGP" ends the group; with a "$HDR"
// header, a further "$RGP" opens the next group. Lines taken here are not counted in linestate,
// which a new table sets anew.
Block::Step Block::table_end() {
    mi_->mend = 1;
    if (inctab_) {
        const char *l = next_line();
        if (!l || !starts(l, "$END CTAB")) return fail(kErrSyntax);
        inctab_ = false;
    }
    if (rgroup_) {
        const char *l = next_line();
        if (l && starts(l, "$CTAB")) {
            mi_->linestate = 3;
            inctab_ = true;
            mi_->atomoffset = static_cast<int>(ens_->a.n);
            mi_->cursor = reinterpret_cast<zkit_atom *>(ens_->a.last);
            natoms_ = nbonds_ = nlists_ = ntext_ = nprops_ = 0;
            counted_ = false;
            mi_->mend = 0;
            instance_++;
            atoms_.clear();
            return kGo;
        }
        if (!l || !starts(l, "$END RGP")) return fail(kErrSyntax);
        rgroup_ = 0;
        instance_ = 0;
        if (inmol_) {
            const char *n = next_line();
            if (!n || starts(n, "$END MOL")) return kDone;
            ZBpushFileLine(n, fi_, ef_, -1);
            return kGo;
        }
        return kDone;
    }
    if (inhdr_) {
        const char *l = next_line();
        if (!l) return kDone;
        if (starts(l, "$RGP")) return rgroup_start();
        ZBpushFileLine(l, fi_, ef_, -1);
        return kDone;
    }
    return kDone;
}

// state is 0 before the first try, 1 when attached and 2 when the property is not available. The
// callers keep it in MdlInfo, so a failure is not tried again in later tables using the same one,
// and it is not reported.
bool Block::attach_group_prop(PropAccess &pa, int &state, const char *name) {
    if (state == 0) {
        ZBinitPac(&pa, ef_);
        state = ZBgetPropDefinition(ZBPROP(name), 2) &&
                        ZBattachProp(ZBPROP(name), ens_, ATTACH_NEWDEFAULT, nullptr, &pa) && pa.slot >= 0
                    ? 1
                    : 2;
    }
    return state == 1;
}

// Groups are found by the number in their label property, with a search through the list. room is
// the member space asked for a new group. With create false an unknown number gives null, which is
// an error for some callers and ignored by others.
zkit_chemobj_container *Block::sgroup(int number, int room, bool create) {
    if (!groups_) groups_ = ZBfindNamedChemobjList("group", major(ens_), 1, ef_);
    if (!groups_) return nullptr;
    if (glabel_.slot < 0 || !glabel_.ps) {
        ZBinitPac(&glabel_, ef_);
        if (!ZBattachProp(ZBPROP(kG_LABEL), ens_, ATTACH_NEWDEFAULT, ef_, &glabel_)) return nullptr;
    }
    for (zkit_chemobj *g = groups_->first; g; g = g->next)
        if (iv(glabel_, g) == number) return reinterpret_cast<zkit_chemobj_container *>(g);
    if (!create) return nullptr;
    zkit_chemobj *g = ZBlinkChemobj(groups_, room, 0, 0, ef_);
    if (!g) return nullptr;
    setiv(glabel_, g, number);
    return reinterpret_cast<zkit_chemobj_container *>(g);
}

// Reads up to eight pairs of atom number and value, each eight characters wide from offset 10: the
// second pair stands at offset 18. The code letter chosen in props_line() says where the value
// goes.
Block::Step Block::count_line(const char *l, int code) {
    const size_t len = text_len(l);
    const int count = len > 6 ? static_cast<int>(std::strtol(l + 6, nullptr, 10)) : 0;
    if (count < 1 || count > 8) return fail(kErrSyntax);
    PropAccess &aq = mi_->pa_atomquery;
    // These lines replace what the atom lines of their own table said;
    // the atoms of the other tables of the record (reaction components,
    // R-group members) keep theirs.
    if ((code == 'C' || code == 'R') && !chgreset_) {
        for (zkit_atom *o : atoms_) {
            // Charges and radicals are dropped together and under one flag: a charge line followed
            // by a radical line must not lose the charges just set.
            setiv(mi_->pa_charge, o, 0);
            setiv(mi_->pa_radical, o, 0);
        }
        chgreset_ = true;
        mi_->chgreset = 1;
    }
    if (code == 'I' && !isoreset_) {
        for (zkit_atom *o : atoms_) setiv(mi_->pa_isotope, o, 0);
        isoreset_ = true;
        mi_->isoreset = 1;
    }
    for (int i = 0; i < count; i++) {
        const size_t at = 10 + 8 * size_t(i);
        if (at >= len) return fail(kErrSyntax);
        char entry[16];
        size_t k = 0;
        for (size_t p = at; p < at + 8 && p < len && k < 15; p++) entry[k++] = l[p];
        entry[k] = '\0';
        int number = 0, value = 0;
        if (std::sscanf(entry, "%d%d", &number, &value) != 2) return fail(kErrSyntax);
        zkit_atom *a = atom(number);
        if (!a)
            return ZBerror(ef_, kErrAtomLabel, long(number), fi_->status.lc, long(fi_->status.rc)), kFail;
        switch (code) {
        case 'C': seti(mi_->pa_charge, a, value); break;
        case 'R': seti(mi_->pa_radical, a, value); break;
        case 'I': seti(mi_->pa_isotope, a, value); break;
        case 'A':
            if (strict_ && cfield_i(aq, a, mi_->aq_rgmember) == 0)
                return ZBerror(ef_, kErrRgroup, long(number), fi_->status.lc, long(fi_->status.rc)),
                       kFail;
            if (!cset_i(aq, a, mi_->aq_rgattach, value)) return kFail;
            break;
        case 'G':
            if (iv(mi_->pa_atomtype, a) != kAtOpen) seti(mi_->pa_atomtype, a, kAtOpen);
            if (!cset_i(aq, a, mi_->aq_rganchor, value)) return kFail;
            break;
        case 'U': {
            // Added to the flags the atom line left, which would be lost otherwise.
            const uint64_t f = cfield_u(aq, a, mi_->aq_flags) | (value ? kAqInsat : kAqSaturated);
            if (!cset_u(aq, a, mi_->aq_flags, f)) return kFail;
            break;
        }
        case 'S':
        case 'B': {
            const int64_t f = ZBgetNamedCompoundFieldIndex(
                aq_def(), code == 'S' ? "heterosubstituentcount" : "rbcount");
            // Counts become bit sets: -1 means none (bit 0), -2 sets all bits, 3 sets 0x8, and
            // values from top on mean that many or more, so 6 substituents give ~0 << 6. A value
            // of 0 writes nothing.
            const int top = code == 'S' ? 6 : 4;
            uint64_t bits = 0;
            if (value == -1) bits = 1;
            else if (value == -2) bits = ~0ull;
            else if (value == 0) break;
            else if (value >= top) bits = ~0ull << top;
            else if (value > 0 && value < 64) bits = 1ull << value;
            if (bits && !cset_u(aq, a, f, bits)) return kFail;
            break;
        }
        default: break;
        }
    }
    return kGo;
}

Block::Step Block::als_line(const char *l) {
    const size_t len = text_len(l);
    const int number = len > 6 ? static_cast<int>(std::strtol(l + 6, nullptr, 10)) : 0;
    const int count = len > 11 ? static_cast<int>(std::strtol(l + 11, nullptr, 10)) : 0;
    if (count < 1 || count > 5) return fail(kErrSyntax);
    PropAccess &aq = mi_->pa_atomquery;
    // The first line of this kind empties the lists that the atom-list block gave the table's
    // atoms, as these lines replace that block. Tables of R-group members are left out.
    if (!listreset_ && rgroup_ == 0) {
        for (zkit_atom *o : atoms_) {
            PropValue *c = cell(aq, o);
            if (iv(mi_->pa_atomtype, o) == kAtSearch && c && c->c.fields && mi_->aq_list >= 0 &&
                c->c.fields[mi_->aq_list].iv.size) {
                if (!zb_unshare_compound_value(c, ens_->context, ef_)) return kFail;
                ZBresizeVector(&c->c.fields[mi_->aq_list], 0, P_INTVEC, ens_->context, ef_);
            }
        }
        listreset_ = true;
        mi_->listreset = 1;
    }
    zkit_atom *a = atom(number);
    if (!a) return ZBerror(ef_, kErrAtomLabel, long(number), fi_->status.lc, long(fi_->status.rc)), kFail;
    if (iv(mi_->pa_atomtype, a) != kAtSearch) return fail(kErrSyntax);
    // Here exclusion is kept in the query type, 3 against 2, and the elements stay positive; the
    // atom-list block marks it by negative elements.
    const bool excl = len > 14 && l[14] == 'T';
    if (!cset_i(aq, a, ZBgetNamedCompoundFieldIndex(aq_def(), "type"), excl ? 3 : 2)) return kFail;
    PropValue *c = cell(aq, a);
    if (!c || !c->c.fields || mi_->aq_list < 0) return kFail;
    PropValue *lst = &c->c.fields[mi_->aq_list];
    if (!ZBresizeVector(lst, count, P_INTVEC, ens_->context, ef_)) return kFail;
    for (int i = 0; i < count; i++) {
        char sym[8];
        column_text(l, 17 + 4 * i, 4, sym, sizeof sym);
        int t = 0, el = 0, iso = 0;
        if (!ZBdecodeAtomSymbol(sym, 0, 1, &t, &el, &iso, ef_)) return kFail;
        lst->iv.elements[i] = el;
    }
    return kGo;
}

Block::Step Block::alias_line(const char *l) {
    // Outside strict reading the number may start one column early, as in "A 12".
    const int from = std::isdigit(static_cast<unsigned char>(l[2])) && !strict_ ? 2 : 3;
    const int number = text_len(l) > size_t(from) ? static_cast<int>(std::strtol(l + from, nullptr, 10)) : 0;
    zkit_atom *a = atom(number);
    if (!a) return ZBerror(ef_, kErrAtomLabel, long(number), fi_->status.lc, long(fi_->status.rc)), kFail;
    const char *t = next_line();
    if (!t) return fail(kErrSyntax);
    // The text line counts as one of the announced property lines.
    mi_->linestate++;
    char buf[256];
    column_text(t, 1, -1, buf, sizeof buf);
    if (*buf) {
        PropAccess &tl = mi_->pa_textlabel;
        if (!need(tl)) return kFail;
        PropValue *c = cell(tl, a);
        const int64_t f = ZBgetNamedCompoundFieldIndex(tl.ps, "label");
        if (c && f >= 0) {
            PropValue v = pv_null;
            ZBsetString(&v.S, buf, 0, ens_->context);
            if (!ZBreplaceCompoundField(&tl, obj(a), f, &v, 1)) return kFail;
        }
        set_lazy_text(mi_->pa_superatom, a, buf, ens_->context, SETSTR_BLANK_IS_NULL);
    }
    return kGo;
}

Block::Step Block::group_abbrev(const char *l) {
    if (!groups_) groups_ = ZBfindNamedChemobjList("group", major(ens_), 1, ef_);
    if (!groups_) return kFail;
    int ga = 0, pa = 0;
    if (!ZBparseUnsignedInt(l, 3, 3, &ga) || !ZBparseUnsignedInt(l, 6, 3, &pa)) return fail(kErrSyntax);
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(groups_, 1, 0, 0, ef_));
    if (!g) return kFail;
    // The new group's room holds no member yet: members fill it in order.
    while (g->nobjs && !g->objs[g->nobjs - 1]) g->nobjs--;
    // The first number names a single atom. If it is 0, the group takes everything connected to
    // the second atom, and if that is not found, every atom of the record.
    if (ga) {
        zkit_atom *a = atom(ga);
        if (!a) return ZBerror(ef_, kErrAtomLabel, long(ga), fi_->status.lc, long(fi_->status.rc)), kFail;
        if (!ZBaddToGroup(&g, a, ef_)) return kFail;
    } else if (zkit_atom *p = atom(pa)) {
        // The atoms connected to p, in atom order.
        std::vector<zkit_atom *> todo{p};
        std::unordered_set<zkit_chemobj *> seen{obj(p)};
        // The atoms are walked with an explicit stack, and seen keeps rings from looping. The pass
        // over the atom list afterwards gives the members in list order, not in the order they
        // were reached.
        while (!todo.empty()) {
            zkit_atom *a = todo.back();
            todo.pop_back();
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_bond *b = a->bonds[i];
                for (uint32_t k = 0; b && k < b->nbatoms; k++)
                    if (b->atoms[k] && seen.insert(obj(b->atoms[k])).second) todo.push_back(b->atoms[k]);
            }
        }
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next)
            if (seen.count(o) && !ZBaddToGroup(&g, o, ef_)) return kFail;
    } else {
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next)
            if (!ZBaddToGroup(&g, o, ef_)) return kFail;
    }
    const char *t = next_line();
    if (!t) return fail(kErrSyntax);
    groups_->status.setup = 1;
    char buf[256];
    column_text(t, 1, -1, buf, sizeof buf);
    if (attach_group_prop(mi_->pa_groupname, mi_->groupnamestate, "G_NAME"))
        set_text(mi_->pa_groupname, g, buf, ens_->context);
    if (attach_group_prop(mi_->pa_grouptype, mi_->grouptypestate, "G_TYPE"))
        seti(mi_->pa_grouptype, g, 1);
    return kGo;
}

Block::Step Block::value_line(const char *l) {
    int number = 0;
    if (!ZBparseUnsignedInt(l, 3, 3, &number)) return fail(kErrSyntax);
    zkit_atom *a = atom(number);
    if (!a) return ZBerror(ef_, kErrAtomLabel, long(number), fi_->status.lc, long(fi_->status.rc)), kFail;
    // Where this property is not available the line is passed over without an error.
    if (!attach_group_prop(mi_->pa_mdlvalue, mi_->mdlvaluestate, "A_MDL_VALUE")) return kGo;
    char buf[256];
    column_text(l, 7, -1, buf, sizeof buf);
    set_text(mi_->pa_mdlvalue, a, buf, ens_->context);
    return kGo;
}

// Serves three layouts: lists of group and value pairs, atom lists of one group, and single values
// of one group. Groups are created by the first layout and by "M  SAL"; the single-value lines
// need an existing group. If G_SGROUP is not available (sg false), lines are still read but its
// fields are not stored.
Block::Step Block::sgroup_line(const char *l, int code) {
    const size_t len = text_len(l);
    const bool sg = attach_group_prop(mi_->pa_sgroup, mi_->sgroupstate, "G_SGROUP");
    PropAccess &sp = mi_->pa_sgroup;
    auto sfield = [&](const char *name) { return ZBgetNamedCompoundFieldIndex(sp.ps, name); };
    auto set_s = [&](zkit_chemobj_container *g, const char *name, const char *text) {
        const int64_t f = sfield(name);
        // Having nothing to store is not a failure.
        if (!sg || f < 0) return true;
        PropValue v = pv_null;
        ZBsetString(&v.S, text, 0, ens_->context);
        return ZBreplaceCompoundField(&sp, obj(g), f, &v, 1) != 0;
    };
    if (code == 'Y' || code == 'T' || code == 'N' || code == 'L') {
        const int count = len > 6 ? static_cast<int>(std::strtol(l + 6, nullptr, 10)) : 0;
        if (count < 1 || count > 8) return fail(kErrSyntax);
        for (int i = 0; i < count; i++) {
            const size_t at = 10 + 8 * size_t(i);
            if (at >= len) return fail(kErrSyntax);
            char entry[16], word[16];
            size_t k = 0;
            for (size_t p = at; p < at + 8 && p < len && k < 15; p++) entry[k++] = l[p];
            entry[k] = '\0';
            int number = 0, value = 0;
            if (code == 'L') {
                if (std::sscanf(entry, "%d%d", &number, &value) != 2) return fail(kErrSyntax);
            } else if (std::sscanf(entry, "%d%15s", &number, word) != 2) {
                return fail(kErrSyntax);
            }
            zkit_chemobj_container *g = sgroup(number, 0, true);
            if (!g) return kFail;
            if (code == 'Y') {
                const int t = attach_group_prop(mi_->pa_grouptype, mi_->grouptypestate, "G_TYPE")
                                  ? decode_enum(word, mi_->pa_grouptype.ps && mi_->pa_grouptype.ps->penum
                                                          ? mi_->pa_grouptype.ps->penum
                                                          : "")
                                  : -1;
                int v = t;
                // An unknown type word is stored as 0 outside strict reading.
                if (t < 0) {
                    if (strict_) return fail(kErrSyntax);
                    v = 0;
                }
                if (mi_->grouptypestate == 1) seti(mi_->pa_grouptype, g, v);
                if (sg && !cset_i(sp, g, sfield("type"), v)) return kFail;
            } else if (code == 'T' || code == 'N') {
                const int t = decode_enum(word, code == 'T' ? "ALT:RAN:BLO" : "HH:HT:EU");
                if (t < 0) return fail(kErrSyntax);
                // The shift by one leaves 0 for groups without such a line.
                if (sg && !cset_i(sp, g, sfield(code == 'T' ? "subtype" : "connectivity"), t + 1))
                    return kFail;
                dataidx_ = 0;
            } else if (sg && !cset_i(sp, g, sfield("label"), value)) {
                return kFail;
            }
        }
        return kGo;
    }
    if (code == 'A' || code == 'P') {
        char nb[8], cb[8];
        column_text(l, 8, 3, nb, sizeof nb);
        column_text(l, 11, 3, cb, sizeof cb);
        if (!isinteger(nb, 0) || !isinteger(cb, 0)) return fail(kErrSyntax);
        const int number = std::atoi(nb), count = std::atoi(cb);
        if (count >= 16 || count < 0) return fail(kErrSyntax);
        zkit_chemobj_container *g = sgroup(number, count, code == 'A');
        if (code == 'A') {
            if (!g) return kFail;
            for (int i = 0; i < count; i++) {
                const size_t at = 14 + 4 * size_t(i);
                const int an = at < len ? static_cast<int>(std::strtol(l + at, nullptr, 10)) : 0;
                zkit_atom *a = atom(an);
                if (!a) return ZBerror(ef_, kErrAtomLabel, long(an), fi_->status.lc, long(fi_->status.rc)), kFail;
                // An atom named twice for a group, on one line or over several, becomes a member
                // once.
                if (ZBfindObjectInContainer(g, a) < 0 && !ZBaddToGroup(&g, a, ef_)) return kFail;
            }
            groups_->status.setup = 1;
            members_ = true;
            return kGo;
        }
        if (g) {
            // The first "M  SPA" line after the members hides the group's atoms, and the listed
            // ones are shown again. A continuing line finds members_ false and just adds visible
            // atoms, so it does not undo the line before it.
            if (members_)
                for (uint32_t i = 0; i < g->nobjs; i++) {
                    zkit_chemobj *m = g->objs[i];
                    if (m && m->control == &ens_->a) setu(mi_->pa_atomflags, m, uv(mi_->pa_atomflags, m) | kAfInvisible);
                }
            for (int i = 0; i < count; i++) {
                const size_t at = 14 + 4 * size_t(i);
                const int an = at < len ? static_cast<int>(std::strtol(l + at, nullptr, 10)) : 0;
                zkit_atom *a = atom(an);
                if (!a) return ZBerror(ef_, kErrAtomLabel, long(an), fi_->status.lc, long(fi_->status.rc)), kFail;
                setu(mi_->pa_atomflags, a, uv(mi_->pa_atomflags, a) & ~kAfInvisible);
            }
        }
        members_ = false;
        return kGo;
    }
    const int number = len > 6 ? static_cast<int>(std::strtol(l + 6, nullptr, 10)) : 0;
    zkit_chemobj_container *g = sgroup(number, 0, false);
    if (!g) return fail(kErrSyntax);
    char buf[512];
    switch (code) {
    case 'M': {
        column_text(l, 11, -1, buf, sizeof buf);
        if (attach_group_prop(mi_->pa_groupname, mi_->groupnamestate, "G_NAME"))
            set_text(mi_->pa_groupname, g, buf, ens_->context);
        if (!set_s(g, "text", buf)) return kFail;
        // For groups of type 2 the text is also a multiplier: "3" sets both bounds to 3, "2-4"
        // sets 2 and 4.
        if (mi_->grouptypestate == 1 && iv(mi_->pa_grouptype, g) == 2 && sg) {
            const int lo = std::atoi(buf);
            const char *dash = std::strchr(buf, '-');
            const int hi = dash ? std::atoi(dash + 1) : lo;
            if (!cset_i(sp, g, sfield("minmultiplier"), lo) ||
                !cset_i(sp, g, sfield("maxmultiplier"), hi))
                return kFail;
        }
        members_ = true;
        return kGo;
    }
    case 'C':
        attach_group_prop(mi_->pa_groupname, mi_->groupnamestate, "G_NAME");
        column_text(l, 11, -1, buf, sizeof buf);
        return set_s(g, "class", buf) ? kGo : kFail;
    case 'D': {  // SDD
        if (!sg) return kGo;
        char xb[16], yb[16];
        column_text(l, 12, 10, xb, sizeof xb);
        column_text(l, 22, 10, yb, sizeof yb);
        PropValue *c = cell(sp, g);
        const int64_t f = sfield("coords");
        if (!c || f < 0) return kGo;
        PropValue v = pv_null;
        v.fp.fp_x = static_cast<float>(zkit::c_strtod(xb, nullptr));
        v.fp.fp_y = static_cast<float>(zkit::c_strtod(yb, nullptr));
        return ZBreplaceCompoundField(&sp, obj(g), f, &v, 1) ? kGo : kFail;
    }
    case 'F': {  // SDT
        if (!sg) return kGo;
        // Fixed columns: name in 12-41, field type in 42-43, units in 44-63. Trailing blanks are
        // padding and are cut.
        std::string name = len > 11 ? std::string(l + 11, std::min<size_t>(30, len - 11)) : "";
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!set_s(g, "name", name.c_str())) return kFail;
        if (len >= 42) {
            column_text(l, 42, 2, buf, sizeof buf);
            if (!cset_i(sp, g, sfield("fieldtype"), decode_enum(buf, "F:N:T"))) return kFail;
        }
        if (len >= 44) {
            std::string units(l + 43, std::min<size_t>(20, len - 43));
            while (!units.empty() && units.back() == ' ') units.pop_back();
            if (!set_s(g, "units", units.c_str())) return kFail;
        }
        return kGo;
    }
    case 'X':    // SCD
    case 'E': {  // SED
        const std::string text = len > 11 ? std::string(l + 11, len - 11) : "";
        if (sg) {
            PropValue *c = cell(sp, g);
            const int64_t f = sfield("data");
            if (c && f >= 0) {
                if (!zb_unshare_compound_value(c, ens_->context, ef_)) return kFail;
                if (c->c.fields) {
                    PropValue *vec = &c->c.fields[f];
                    const uint32_t k = static_cast<uint32_t>(dataidx_);
                    // Take "M  SCD" with a, "M  SCD" with b and "M  SED" with c: the first appends
                    // a to the vector, the second finds that element, copies its text to data_ and
                    // adds b, the third adds c and moves dataidx_ on. The joined text reaches the
                    // vector when another text begins or run() ends.
                    if (vec->zv.size > k) {
                        // A line that continues another text of the
                        // group: the one being built, or a stored one
                        // taken up again.
                        if (data_.number != number || data_.index != k) {
                            if (!store_data()) return kFail;
                            const char *was = vec->zv.elements[k];
                            data_.text.assign(was ? was : "");
                            data_.number = number;
                            data_.index = k;
                        }
                        data_.text += text;
                    } else {
                        if (!store_data()) return kFail;
                        const uint32_t n = vec->zv.size;
                        if (!ZBresizeVector(vec, int(n + 1), P_STRINGVEC, ens_->context, ef_)) return kFail;
                        vec->zv.elements[n] = ZBdupString(text.c_str(), ens_->context);
                    }
                }
            }
        }
        if (code == 'E') dataidx_++;
        return kGo;
    }
    case 'I': {  // SDI
        if (!sg) return kGo;
        int n = 0;
        // n counts numbers, not points: 4 gives two points. An odd n would leave a point half
        // filled and is refused.
        if (len < 13 || std::sscanf(l + 10, "%3d", &n) != 1 || n % 2 != 0 || n < 0) return fail(kErrSyntax);
        PropValue *c = cell(sp, g);
        int64_t f = sfield("bracket1");
        if (!c || f < 0) return kGo;
        if (!zb_unshare_compound_value(c, ens_->context, ef_)) return kFail;
        if (!c->c.fields) return kGo;
        // The first line of a group fills bracket1; once that holds points, further lines go to
        // bracket2.
        if (c->c.fields[f].xy.size) f = sfield("bracket2");
        if (f < 0) return kGo;
        PropValue *v = &c->c.fields[f];
        if (!ZBresizeVector(v, n / 2, P_XYVEC, ens_->context, ef_)) return kFail;
        const char *p = l + 13;
        for (int i = 0; i < n; i++) {
            char *e = nullptr;
            const double d = zkit::c_strtod(p, &e);
            p = e ? e : p;
            if (i % 2 == 0) v->xy.elements[i / 2].x = d;
            else v->xy.elements[i / 2].y = d;
        }
        members_ = true;
        return kGo;
    }
    default: return kGo;
    }
}

Block::Step Block::props_line(const char *l) {
    // The handlers run inside a lambda so that the various returns of kGo meet in one place, where
    // the end of the announced lines is tested.
    const Step s = [&]() -> Step {
        if (l[0] == 'S') {
            // The skip fails only when the input ends inside its lines.
            if (!ZBreadSkipMdlBlock(l, fi_, ef_, ens_, mi_)) return fail(kErrSyntax);
            if (mseen_) fi_->jst_reversal = 1;
            return kGo;
        }
        if (is_blank(l)) return kGo;
        if (l[0] == 'A') return alias_line(l);
        if (l[0] == 'G') return group_abbrev(l);
        if (l[0] == 'V') return value_line(l);
        if (l[0] == 'M') {
            mseen_ = true;
            if (lazy_eq(l, "MEND")) return table_end();
            if (starts(l, "M  $3D")) return read_3d_table(l, fi_, ens_, mi_, ef_) ? kGo : kFail;
            // kind selects the handler and code is the letter it switches on. "M" lines with other
            // keys are passed over.
            struct Row {
                const char *key;
                int kind, code;
            };
            static const Row rows[] = {
                {"M  CHG", 1, 'C'}, {"M  RAD", 1, 'R'}, {"M  ISO", 1, 'I'}, {"M  APO", 1, 'A'},
                {"M  RGP", 1, 'G'}, {"M  UNS", 1, 'U'}, {"M  SUB", 1, 'S'}, {"M  RBC", 1, 'B'},
                {"M  ALS", 2, 0},   {"M  STY", 3, 'Y'}, {"M  SST", 3, 'T'}, {"M  SCN", 3, 'N'},
                {"M  SLB", 3, 'L'}, {"M  SAL", 3, 'A'}, {"M  SPA", 3, 'P'}, {"M  SMT", 3, 'M'},
                {"M  SCL", 3, 'C'}, {"M  SDD", 3, 'D'}, {"M  SDT", 3, 'F'}, {"M  SCD", 3, 'X'},
                {"M  SED", 3, 'E'}, {"M  SDI", 3, 'I'}, {"M  REG", 4, 0}};
            for (const Row &r : rows) {
                if (std::strncmp(l, r.key, 6) != 0) continue;
                if (r.kind == 1) return count_line(l, r.code);
                if (r.kind == 2) return als_line(l);
                if (r.kind == 3) return sgroup_line(l, r.code);
                char buf[256];
                column_text(l, 8, -1, buf, sizeof buf);
                ZBensStringProp(ZBPROP(kE_IDENT), ens_, buf, nullptr, nullptr);
                return kGo;
            }
            return kGo;
        }
        // A line that starts like none of the table's own ends the table without an "M  END"; it
        // goes back for the caller. What remains, such as a surplus atom line starting with a
        // blank or a digit, is an error.
        if (std::isalpha(static_cast<unsigned char>(l[0])) || l[0] == '$' || l[0] == '<' || l[0] == '>') {
            ZBpushFileLine(l, fi_, ef_, -1);
            return kDone;
        }
        return fail(kErrSyntax);
    }();
    if (s != kGo) return s;
    if (counted_ && mi_->linestate == end_of_counted()) return counted_end();
    return kGo;
}

}  // namespace

// A null line means nothing to read and is a success. Without a record passed in, one is created
// and kept in mi->ens, where later calls with the same MdlInfo find it again. Exceptions end here
// as a reported error with result 0.
extern "C" int ZBreadBasicMdlBlock(const char *line, zkit_fileinfo *fi, EnsP ens, MdlInfo *mi,
                                   ErrorFuncP ef) try {
    if (!line) return 1;
    if (!fi || !mi) return 0;
    if (!ens) {
        if (!mi->ens) mi->ens = ZBcreateEns(0, nullptr, ef);
        ens = mi->ens;
        if (!ens) return 0;
    }
    Block b(fi, ens, mi, ef);
    return b.run(line);
} catch (...) {
    zkit::report_exception("ZBreadBasicMdlBlock", ef);
    return 0;
}
