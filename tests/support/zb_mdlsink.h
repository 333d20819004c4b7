// Test helpers for structure writers: an output record that writes into
// memory, the written text as lines, and setters for stored atom, bond,
// ensemble and group values (plain numbers, texts and compound fields).
#ifndef ZB_MDLSINK_H
#define ZB_MDLSINK_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace zbmdl {

// A file record without stream: output goes into its memory string.
struct Sink {
    zkit_fileinfo fi{};
    explicit Sink(uint32_t wflags = 0x200) { fi.writehint.wflags = wflags; }
    ~Sink() { ZBfree(fi.stringout); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    std::string text() const { return fi.stringout ? std::string(fi.stringout, fi.stringoutlen) : ""; }
    // The lines (each without its line end).
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        const std::string t = text();
        size_t p = 0;
        while (p < t.size()) {
            size_t e = t.find('\n', p);
            if (e == std::string::npos) e = t.size();
            v.push_back(t.substr(p, e - p));
            p = e + 1;
        }
        return v;
    }
    void clear() {
        ZBfree(fi.stringout);
        fi.stringout = nullptr;
        fi.stringoutlen = fi.stringoutalloc = 0;
    }
};

// A file record reading a text from memory, bound to the molfile format.
class MemReader {
public:
    explicit MemReader(std::string text, uint64_t rflags = 0) : text_(std::move(text)) {
        fi_ = ZBnewFileInfo(0, nullptr);
        fi_->flags |= FI_READ | FI_SEEKABLE;
        fi_->mapaddr = text_.empty() ? const_cast<char *>("") : &text_[0];
        fi_->maplen = text_.size();
        fi_->mapptr = fi_->mapaddr;
        fi_->fmt = FILE_MOLFILE;
        fi_->filetabidx = ZBgetFileFormatIndex(FILE_MOLFILE);
        fi_->readhint.rflags |= rflags;
        fi_->status.rc = 1;
    }
    ~MemReader() {
        fi_->mapaddr = fi_->mapptr = nullptr;
        ZBdestroyFileInfo(fi_);
    }
    MemReader(const MemReader &) = delete;
    MemReader &operator=(const MemReader &) = delete;
    zkit_fileinfo *fi() { return fi_; }
    // The next record into a new ensemble (NULL when it failed; the error
    // code in *error).
    zkit_ens *next(int *error = nullptr) {
        ZBresetError(-1);
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        const int ok = ZBreadMolfile(fi_, ens, nullptr);
        const int code = ZBgetLastError(1, nullptr, 0);
        if (error) *error = code;
        if (!ok) {
            ZBdestroyEns(ens, nullptr);
            return nullptr;
        }
        return ens;
    }

private:
    std::string text_;
    zkit_fileinfo *fi_;
};

inline bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

inline zkit_chemobj *O(const void *p) {
    return const_cast<zkit_chemobj *>(static_cast<const zkit_chemobj *>(p));
}

// The access record of a stored property, attached valid (each object its
// own compound value).
inline PropAccess stored(zkit_ens *ens, const char *prop) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_GT(ZBattachProp(ZBPROP(prop), ens,
                           ATTACH_NEWDEFAULT | ATTACH_MARKVALID | ATTACH_OWNCOMPOUND, nullptr, &pac),
              0)
        << prop;
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    return pac;
}

inline void setl(zkit_ens *ens, const char *prop, const void *obj, long v) {
    PropAccess pac = stored(ens, prop);
    ASSERT_EQ(ZBreplaceLongPacValue(&pac, O(obj), v, nullptr), 1) << prop;
}

// A whole value from its text form.
inline void sett(zkit_ens *ens, const char *prop, const void *obj, const char *text) {
    PropAccess pac = stored(ens, prop);
    PropValue v = pv_null;
    ASSERT_EQ(ZBdecodePropString(text, pac.ps, -1, O(obj), nullptr, &v), 1) << prop << " " << text;
    ASSERT_EQ(ZBreplacePacValue(&pac, O(obj), &v, 0), 1) << prop;
}

// One compound field from its text form; the value is first made from the
// definition's default when the object has none.
inline void setf(zkit_ens *ens, const char *prop, const void *obj, const char *fieldname,
                 const char *text) {
    PropAccess pac = stored(ens, prop);
    ASSERT_GE(pac.slot, 0);
    zkit_chemobj *o = O(obj);
    ASSERT_LT(pac.slot, o->pvslot_alloc);
    PropValue *cell = &o->pval[pac.slot];
    const int64_t f = ZBgetNamedCompoundFieldIndex(pac.ps, fieldname);
    ASSERT_GE(f, 0) << fieldname;
    if (!cell->c.fields || !cell->c.fdata || cell->c.fdata->nvec < 1) {
        // The default is shared: the object gets a copy of its own.
        PropValue d = pv_null;
        ASSERT_EQ(ZBpropDefault(pac.ps, nullptr, &d), 1) << prop;
        PropValue v = ZBdupPropValue(&d, pac.ps->pvtype, pac.ps, nullptr, nullptr);
        ASSERT_EQ(ZBreplacePacValue(&pac, o, &v, 0), 1) << prop;
        cell = &o->pval[pac.slot];
        ASSERT_TRUE(cell->c.fields && cell->c.fdata && cell->c.fdata->nvec >= 1) << prop;
    }
    PropValue v = pv_null;
    ASSERT_EQ(ZBdecodePropString(text, pac.ps, f, o, nullptr, &v), 1) << fieldname << " " << text;
    cell->c.fields[f] = v;
}

}  // namespace zbmdl

#endif
