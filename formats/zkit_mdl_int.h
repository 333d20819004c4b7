// Internal helpers shared by the MDL record reader, the connection-table
// reader and the finishing pass.
#ifndef ZKIT_MDL_INT_H
#define ZKIT_MDL_INT_H

#include <cstdint>
#include <cstring>

#include "objects/zkit_codes_int.h"
#include "zorbek.h"

namespace zkmdl {

using namespace zkcodes;

// Error numbers.
constexpr int kErrMemory = 1, kErrSyntax = 42, kErrAtomLabel = 45, kErrBondOrder = 65, kErrResize = 80,
              kErrCannotAttach = 166, kErrCharge = 191, kErrRgroup = 231, kErrNoBond = 243,
              kErrMapping = 288, kErrNoModule = 355, kErrNoHook = 356, kErrMultiLine = 376,
              kErrStereo = 386, kErrTopology = 387, kErrValence = 405, kErrEmptyLine = 406,
              kErrShortHeader = 407, kErrBondLine = 413, kErrAnchors = 435, kErrNoEor = 452,
              kErrStereoConflict = 463, kErrCoordClass = 473;

// Read flags.
constexpr uint64_t kReadStrict = 0x4, kReadAromatic = 0x80, kReadKeepRxnCoords = 0x800,
                   kReadHiddenSuper = 0x1000, kReadParities = 0x8000,
                   kReadAddItems = 0x20000000, kReadNoEither = 0x40000000,
                   kRead3DasXY = 1ull << 34;

// Property codes of built-in definitions the readers use.
enum : int {
    kE_IDENT = 1,
    kE_HISTORY = 3,
    kA_STEREO_CHANGE = 27,
    kE_COMMENT = 134,
    kB_REACTION_CENTER = 146,
    kA_JSTDATA = 148,
    kE_JSTDATA = 149,
    kE_ENERGY = 194
};

// A_TYPE values.
constexpr int kAtNormal = 1, kAtSearch = 2, kAtEpair = 4, kAt3DPoint = 8, kAtSuper = 16,
              kAtPolymer = 64, kAtOpen = 256, kAtEnzyme = 512;
// B_TYPE values.
constexpr int kBtLink = 1, kBtNormal = 2, kBtDative = 8, kBtComplex = 1024, kBtIonic = 2048,
              kBtRgroup = 128;
// A_QUERY "flags" bits.
constexpr uint64_t kAqStereo = 1, kAqCharge = 2, kAqInsat = 4, kAqInversion = 0x8000000,
                   kAqRetention = 0x10000000, kAqSaturated = 0x20000000;
// B_QUERY "flags" bits.
constexpr uint64_t kBqStereo = 1, kBqAromatic = 2, kBqDoubleAro = 0x10, kBqSingleAro = 0x20;
// A_FLAGS nostereo, invisible.
constexpr uint64_t kAfNoStereo = 0x10000000, kAfInvisible = 0x20;

inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }
inline zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

inline PropValue *cell(const PropAccess &p, void *o) {
    zkit_chemobj *c = obj(o);
    if (p.slot < 0 || !c || !c->pval || p.slot >= c->pvslot_alloc) return nullptr;
    return &c->pval[p.slot];
}
inline int32_t iv(const PropAccess &p, void *o) {
    PropValue *c = cell(p, o);
    return c ? c->l : 0;
}
inline void setiv(const PropAccess &p, void *o, int32_t v) {
    if (PropValue *c = cell(p, o)) {
        *c = pv_null;
        c->l = v;
    }
}
inline uint64_t uv(const PropAccess &p, void *o) {
    PropValue *c = cell(p, o);
    return c ? c->u : 0;
}
inline void setuv(const PropAccess &p, void *o, uint64_t v) {
    if (PropValue *c = cell(p, o)) c->u = v;
}

// Compound fields of an object's value (unshared on the first write).
uint64_t cfield_u(const PropAccess &p, void *o, int64_t field);
bool set_cfield_u(PropAccess &p, void *o, int64_t field, uint64_t v);
bool set_cfield_i(PropAccess &p, void *o, int64_t field, int32_t v);
inline int32_t cfield_i(const PropAccess &p, void *o, int64_t field) {
    return static_cast<int32_t>(cfield_u(p, o, field));
}

// Line tests.
inline bool blank_char(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}
inline bool is_blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!blank_char(static_cast<unsigned char>(*s))) return false;
    return true;
}
// Length without the line end.
inline size_t text_len(const char *s) {
    size_t n = std::strlen(s);
    while (n && (s[n - 1] == '\n' || s[n - 1] == '\r')) n--;
    return n;
}
// Narrows [b, e) of s to its span without leading and trailing blanks.
inline void trim_span(const char *s, size_t &b, size_t &e) {
    while (b < e && blank_char(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && blank_char(static_cast<unsigned char>(s[e - 1]))) e--;
}
inline bool starts(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
bool starts_nocase(const char *s, const char *prefix);
// Trimmed copy of columns [from, from + width) (1-based from; width < 0:
// to the end of the line) into buf of size n.
char *column_text(const char *line, int from, int width, char *buf, size_t n);

// Attaches an optional property of the record on its first use (a
// non-default value): the access record must be one of mi's.  1 attached.
bool need_prop(MdlInfo *mi, PropAccess &pa, zkit_ens *ens, ErrorFuncP ef);

// A 3D constraint table from its first "M  $3D" line; 1 read, 0 after an
// error.
int read_3d_table(const char *first, zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef);

// One record read by ZBreadMolfileEx into ens (NULL: an ensemble the read
// makes, in mi) after the file's field names are cleared; when it fails,
// what the read left is freed and the file marked failed.
bool read_record(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo &mi, ErrorFuncP ef);

// Errors carrying the file's line and record counts.
int line_error(ErrorFuncP ef, int code, const zkit_fileinfo *fi);

// The atom with label number + atomoffset, or NULL.
zkit_atom *block_atom(zkit_ens *ens, const MdlInfo *mi, int number);

// E_HISTORY element of the record: created on first use; its cell.
PropValue *history_entry(zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef);

// ---- RXN and RD records (zkit_mdl_rxn.cpp) ------------------------------------

// Where the record driver stands within a reaction record.
struct RxnState {
    bool molbegun = false;  // a molecule of the current component has begun
    int hdrline = 0;        // header lines after "$RXN" (0: no header begun)
    bool dollar = false;    // a dollar line was consumed
    int rereg = 0;          // "$REREG" lines seen
};

// The reaction an ensemble belongs to, or NULL.
zkit_reaction *reaction_of(zkit_ens *ens);
// One reaction header line (the name, program, comment and counts lines
// after "$RXN"); false when the counts line does not parse or a value
// cannot be stored.
bool rxn_header_line(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, RxnState &st, const char *line,
                     ErrorFuncP ef);
// The date of a "$DATM" line into the record's history element.
void record_date(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, const char *line, ErrorFuncP ef);
// The bookkeeping at the end of a reaction component: true when the record
// ends here, false when the next component is read into the same ensemble.
bool rxn_component_end(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, RxnState &st);
// A definition the readers need that the database may lack (made on
// first use with the given type); NULL when it cannot be had.
PropDefinitionP own_definition(const char *name, PropValueType type);
// Gives a definition without original name (any definition with replace)
// this one, and with describe the same description, made dynamic first;
// safe against concurrent lookups by original name.
void name_definition(PropDefinitionP ps, const char *name, bool describe, bool replace);
// Reaction roles by name ("REAGENT", "SOLVENT" ...) and back; -1 / NULL.
int role_code(const char *name, size_t len);
const char *role_name(int role);

// Adds a data item name to the file's field names (blank-separated, each
// once).
void add_fieldname(zkit_fileinfo *fi, const char *name);

}  // namespace zkmdl

#endif  // ZKIT_MDL_INT_H
