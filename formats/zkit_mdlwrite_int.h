// The molfile writer's working record, shared by the connection-table
// writer, its group and feature section and the SD data writer.
#ifndef ZKIT_MDLWRITE_INT_H
#define ZKIT_MDLWRITE_INT_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "zorbek.h"

namespace zbmdlw {

// The value cell of an access record on an object, or NULL.
inline const PropValue *cell(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || !c || pac.slot >= c->pvslot_alloc || !c->pval) return nullptr;
    return &c->pval[pac.slot];
}
inline int32_t ival(const PropAccess &pac, const void *o) {
    const PropValue *v = cell(pac, o);
    return v ? v->l : 0;
}
inline bool valid(const PropAccess &pac) { return pac.slot >= 0 && pac.ps; }

// A field of the first row of a compound value; NULL when there is none.
inline const PropValue *field(const PropAccess &pac, const void *o, int64_t f) {
    if (f < 0) return nullptr;
    const PropValue *v = cell(pac, o);
    if (!v || !v->c.fields || !v->c.fdata || v->c.fdata->nvec < 1 || f >= v->c.fdata->nfields)
        return nullptr;
    return &v->c.fields[f];
}
inline uint64_t ufield(const PropAccess &pac, const void *o, int64_t f) {
    const PropValue *v = field(pac, o, f);
    return v ? v->u : 0;
}
inline int32_t lfield(const PropAccess &pac, const void *o, int64_t f) {
    const PropValue *v = field(pac, o, f);
    return v ? v->l : 0;
}
inline const char *sfield(const PropAccess &pac, const void *o, int64_t f) {
    const PropValue *v = field(pac, o, f);
    return v && v->S.s ? v->S.s : "";
}

// Output of one record: every line goes through out(), which remembers the
// first failure (the call then ends with error 39).
struct Out {
    zkit_fileinfo *fi = nullptr;
    ErrorFuncP ef = nullptr;
    bool failed = false;

    bool text(const char *s);  // one line as it is
    // One line of a text that may hold line breaks: up to the first
    // (line_length), so that a user's text cannot add lines to a record.
    // line() writes its formatted line the same way.
    bool one_line(const char *s);
    bool line(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Reports error 39 once; false.
    bool fail();
};

// Group and Sgroup lines, then (separately) the 3D feature table, of one
// connection table.  natoms: atoms written; scale: the 2D coordinate
// factor.  false only when a line could not be written.
bool write_groups(Out &out, zkit_ens *ens, double scale);
bool write_features(Out &out, zkit_ens *ens, int natoms);
// Whether every value of those lines fits its column (the written atoms
// numbered already): a wider one would shift the rest of its line into
// another field.  Nothing is written or reported; features_fit numbers the
// features in their scratch cells, as write_features does.
bool groups_fit(zkit_ens *ens, double scale);
bool features_fit(zkit_ens *ens, int natoms);

// Whether a number fits a right-aligned column of the given width (a
// minus sign takes one of its places); whether a coordinate fits the ten
// places of "%10.4f".
bool fits_column(long v, int width);
bool fits_coordinate(double v);

// The group list of an ensemble (its first list of class P_GROUP), or NULL.
zkit_control *group_list(zkit_ens *ens);

// Trimmed text into buf (at most size - 1 characters); "" for NULL.
const char *trimmed(const char *s, char *buf, size_t size);
bool blank_text(const char *s);
// The length of a text's first line: up to its first line break, without
// the blanks before the break (the whole text when it has none).  Header
// lines that take a text write this much, so that a record keeps its
// line structure.
size_t line_length(const char *s);

// The names of a property list (separated by white space, ",", ":" and
// ";"), in order; whether a name is one of them.
std::vector<std::string> list_names(const char *list);
bool listed(const std::vector<std::string> &list, const char *name);

}  // namespace zbmdlw

#endif
