// Test helpers for record files: a scratch directory removed with its
// contents, whole-file reading and writing, and the values of string,
// integer and compound properties of an ensemble.
#ifndef ZB_FILEFIX_H
#define ZB_FILEFIX_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace zbfix {

// An inline variable exists once per program, so the library is started once during static
// initialisation, however many test sources include this header.
inline const bool library_started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

// Removal is flat: unlink() does not take subdirectories and rmdir() needs an empty directory, so
// a test that makes a subdirectory has to remove it before this object dies.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/zbrecXXXXXX";
        const char *d = mkdtemp(tmpl);
        path_ = d ? d : "/tmp";
    }
    ~TempDir() {
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                unlink((path_ + "/" + e->d_name).c_str());
            }
            closedir(d);
        }
        rmdir(path_.c_str());
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Does nothing when the file cannot be opened; a test notices only when it reads the file back.
inline void write_file(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A missing file and an empty one both give an empty string.
inline std::string read_file(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Counts newline characters, so an unterminated last line is left out: "a\nb" gives 1.
inline int count_lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// The value cell of a valid property on a major object, or nullptr.
inline PropValue *cell(void *major, const char *prop, PropAccess *pac = nullptr) {
    // Callers that need the definition or slot afterwards, as field() does, pass their own pac;
    // for the others this one serves.
    PropAccess local;
    if (!pac) pac = &local;
    ZBinitPac(pac, nullptr);
    if (!ZBneedValid(ZBPROP(prop), static_cast<zkit_majorobj *>(major), nullptr, pac) || pac->slot < 0)
        return nullptr;
    return &obj(major)->pval[pac->slot];
}

// Gives "" for a missing property as well as for an empty value; has() tells them apart.
inline std::string text(void *major, const char *prop) {
    PropValue *c = cell(major, prop);
    return c && c->S.s ? c->S.s : "";
}

inline bool has(void *major, const char *prop) { return cell(major, prop) != nullptr; }

// Pass another missing value where -999 could be a real result.
inline long integer(void *major, const char *prop, long missing = -999) {
    PropValue *c = cell(major, prop);
    return c ? c->l : missing;
}

inline double real(void *major, const char *prop) {
    PropValue *c = cell(major, prop);
    return c ? c->d : -1.0;
}

// A field of a compound property as text; kind 's' text, 'i' 32-bit and
// 'l' 64-bit number.
inline std::string field(void *major, const char *prop, const char *name, char kind) {
    // The kind must match the field's stored type, since nothing checks it; a letter other than
    // 's' or 'l' reads the 32-bit number. The two marker texts separate a missing value from an
    // unknown field name.
    PropAccess pac;
    PropValue *c = cell(major, prop, &pac);
    if (!c || !c->c.fields) return "<none>";
    const int64_t i = ZBgetNamedCompoundFieldIndex(pac.ps, name);
    if (i < 0) return "<nofield>";
    const PropValue &v = c->c.fields[i];
    if (kind == 's') return v.S.s ? v.S.s : "";
    if (kind == 'l') return std::to_string(v.ll);
    return std::to_string(v.l);
}

// A null ensemble gives -1, which keeps a failed read apart from an empty ensemble with 0 atoms.
inline long atoms(zkit_ens *ens) { return ens ? static_cast<long>(ens->a.n) : -1; }

}  // namespace zbfix

#endif
