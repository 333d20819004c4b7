// The loader table of a definition's module files.  The toolkit loads no
// code at run time: the table is kept, copied and freed, object files are
// looked up along the trusted and object paths and ELF files recognised,
// but no file is opened as a module and no symbol resolved, so binding a
// compute function from an object file always ends in a loader error.
#include "properties/zkit_pbase_int.h"
#include "runtime/zkit_entry_int.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using zbp::blank;

extern "C" {

int ZBinitDynamicLoaderTable(Dload *t) {
    if (!t) return 0;
    std::memset(t, 0, sizeof *t);
    return 1;
}

int ZBfreeDynamicLoaderTable(Dload *t, int) {
    if (!t) return 0;
    for (int i = 0; i < t->nfiles && t->file; ++i) ZBfree(t->file[i]);
    ZBfree(t->file), ZBfree(t->type), ZBfree(t->origin), ZBfree(t->handle), ZBfree(t->tstamp);
    std::memset(t, 0, sizeof *t);
    return 1;
}

int ZBcopyDynamicLoaderTable(Dload *dst, const Dload *src) {
    if (!dst || !src) return 0;
    Dload s = *src;
    std::memset(dst, 0, sizeof *dst);
    // An empty table passes on its size only.
    if (s.nfiles <= 0 || !s.file) {
        dst->nalloc = s.nalloc;
        return 1;
    }
    dst->file = static_cast<char **>(ZBcalloc(sizeof(char *) * s.nalloc));
    dst->type = static_cast<LoadType *>(ZBcalloc(sizeof(LoadType) * s.nalloc));
    dst->origin = static_cast<LoadOrigin *>(ZBcalloc(sizeof(LoadOrigin) * s.nalloc));
    dst->handle = static_cast<void **>(ZBcalloc(sizeof(void *) * s.nalloc));
    dst->tstamp = static_cast<time_t *>(ZBcalloc(sizeof(time_t) * s.nalloc));
    dst->nalloc = s.nalloc;
    if (!dst->file || !dst->type || !dst->origin || !dst->handle || !dst->tstamp) {
        ZBfreeDynamicLoaderTable(dst, 0);
        return 0;
    }
    for (int i = 0; i < s.nfiles; ++i) {
        dst->file[i] = zbp::dup(s.file[i]);
        dst->type[i] = s.type[i];
        dst->origin[i] = s.origin[i];
        dst->handle[i] = s.handle[i];
        dst->tstamp[i] = s.tstamp[i];
    }
    dst->nfiles = s.nfiles;
    return 1;
}

int ZBunloadDynloadSlot(Dload *t, int index) {
    if (!t || index < 0 || index >= t->nfiles) return 0;
    ZBfree(t->file[index]);
    for (int i = index; i + 1 < t->nfiles; ++i) {
        t->file[i] = t->file[i + 1];
        t->type[i] = t->type[i + 1];
        t->origin[i] = t->origin[i + 1];
        t->handle[i] = t->handle[i + 1];
        t->tstamp[i] = t->tstamp[i + 1];
    }
    t->nfiles--;
    t->file[t->nfiles] = nullptr;
    t->handle[t->nfiles] = nullptr;
    return 1;
}

}  // extern "C"

// ---- load status -----------------------------------------------------------------

namespace {

time_t mtime_of(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mtime : 0;
}

// Five more entries in every array; the table stays as it was on failure.
bool grow(Dload *t) {
    const int n = t->nalloc + 5;
    char **file = static_cast<char **>(ZBcalloc(sizeof(char *) * n));
    LoadType *type = static_cast<LoadType *>(ZBcalloc(sizeof(LoadType) * n));
    LoadOrigin *origin = static_cast<LoadOrigin *>(ZBcalloc(sizeof(LoadOrigin) * n));
    void **handle = static_cast<void **>(ZBcalloc(sizeof(void *) * n));
    time_t *tstamp = static_cast<time_t *>(ZBcalloc(sizeof(time_t) * n));
    if (!file || !type || !origin || !handle || !tstamp) {
        ZBfree(file), ZBfree(type), ZBfree(origin), ZBfree(handle), ZBfree(tstamp);
        return false;
    }
    for (int i = 0; i < t->nalloc && t->file; ++i) {
        file[i] = t->file[i];
        type[i] = t->type[i];
        origin[i] = t->origin[i];
        handle[i] = t->handle[i];
        tstamp[i] = t->tstamp[i];
    }
    ZBfree(t->file), ZBfree(t->type), ZBfree(t->origin), ZBfree(t->handle), ZBfree(t->tstamp);
    t->file = file, t->type = type, t->origin = origin, t->handle = handle, t->tstamp = tstamp;
    t->nalloc = n;
    return true;
}

// The ELF object type of a file: 0 for no ELF file, -1 when it cannot be read.
int elf_type(const char *path) {
    if (!path) return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char h[30];
    ssize_t n = 0;
    while (n < static_cast<ssize_t>(sizeof h)) {
        ssize_t r = read(fd, h + n, sizeof h - static_cast<size_t>(n));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += r;
    }
    close(fd);
    if (n < static_cast<ssize_t>(sizeof h) || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return 0;
    uint16_t type;
    std::memcpy(&type, h + 16, sizeof type);
    return type;
}

// A version of digits and dots ("10", "2.5", "1.2.3") as its numbers;
// false for anything else.
bool parse_version(const char *s, std::vector<unsigned long> &v) {
    v.clear();
    if (!*s) return false;
    while (*s) {
        if (*s < '0' || *s > '9') return false;
        unsigned long n = 0;
        while (*s >= '0' && *s <= '9') {
            if (n > 100000000UL) return false;
            n = n * 10 + static_cast<unsigned long>(*s++ - '0');
        }
        v.push_back(n);
        if (*s == '.') {
            ++s;
            if (!*s) return false;
        } else if (*s) {
            return false;
        }
    }
    return true;
}

// Where the object-loading policy looks for an object file: the trusted
// path first with 1 or 2, only there with 0 or 1, the object path with 2 or
// more, and the trusted path once more after it with 3.
bool find_object(const char *name, char *buf, bool &trustedonly) {
    const int policy = globcontrol.objectloadpolicy;
    trustedonly = policy <= 1;
    if ((policy <= 2) && ZBautoloadTrustedObject(name, buf, 0)) return true;
    if (policy >= 2 && ZBautoloadObject(name, buf)) return true;
    if (policy == 3 && ZBautoloadTrustedObject(name, buf, 0)) return true;
    return false;
}

}  // namespace

extern "C" {

int ZBloadDynamic(Dload *t, int, const char *file, int, int) {
    if (!t || blank(file)) return 0;
    for (int i = 0; i < t->nfiles; ++i) {
        if (!t->file[i] || std::strcmp(t->file[i], file)) continue;
        if (mtime_of(file) > t->tstamp[i]) {
            ZBunloadDynloadSlot(t, i);
            break;
        }
        switch (t->type[i]) {
            case LOAD_DLOPEN: return 2;
            case LOAD_TCLSCRIPT: return 3;
            case LOAD_DLL: return 1;
            case LOAD_BUNDLE: return 4;
            default: return 0;
        }
    }
    if (t->nfiles >= t->nalloc) grow(t);
    return 0;
}

void *ZBgetFunction(Dload *, const char *) { return nullptr; }
void *ZBgetLibrarySymbol(Dload *, const char *) { return nullptr; }
int ZBverifyFunction(Dload *) { return 0; }

LoadType ZBdynamicLoaderType(const Dload *t) {
    return t && t->nfiles > 0 && t->type ? t->type[0] : LOAD_FAILED;
}

const char *ZBgetDlerror(void) { return ""; }
void *ZBgetTkLibraryHandle(void) { return nullptr; }

int ZBunloadFunction(Dload *t, const char *name, int, PropDefinitionP) {
    return !t || blank(name) ? 0 : 1;
}

int ZBfileIsSharedObject(const char *path) {
    int t = elf_type(path);
    return t < 0 ? -1 : t == 3;
}

int ZBfileIsObject(const char *path) {
    int t = elf_type(path);
    return t < 0 ? -1 : t == 1;
}

int ZBfindSharedLibrary(char *outpath, const char *directory, const char *base, const char *) try {
    if (!directory || blank(base)) return 0;
    DIR *d = opendir(directory);
    if (!d) return 0;
    zkit::ScopeExit closed([d] { closedir(d); });
    const std::string prefix = std::string(base) + ".so.";
    std::vector<unsigned long> best, v;
    std::string bestpath;
    while (struct dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        if (!parse_version(e->d_name + prefix.size(), v)) continue;
        if (!bestpath.empty() && !(v > best)) continue;
        std::string p = std::string(directory) + "/" + e->d_name;
        if (ZBfileIsSharedObject(p.c_str()) != 1) continue;
        best = v;
        bestpath = p;
    }
    if (bestpath.empty()) return 0;
    if (outpath) std::snprintf(outpath, 4097, "%s", bestpath.c_str());
    return 1;
} catch (...) {
    zkit::report_exception("ZBfindSharedLibrary", nullptr);
    return 0;
}

int ZBunloadPropCompFunctions(void *, void *, PropDefinitionP ps) {
    if (!ps) return 0;
    __atomic_store_n(&ps->computefunc, nullptr, __ATOMIC_RELAXED);
    if (ps->pid != 51) __atomic_store_n(&ps->mergefunc, nullptr, __ATOMIC_RELAXED);
    // (the status word's other bits are changed by other threads without the
    // definition's lock: its loader bits are changed as they change them)
    __atomic_and_fetch(&ps->pstatus, ~PS_DLOADSTATE, __ATOMIC_RELEASE);
    return ZBunloadFunction(&ps->dload, ps->computefuncname, 0, ps);
}

char *ZBautoloadTrustedObject(const char *name, char *outbuffer, int) {
    if (blank(name) || !outbuffer) return nullptr;
    outbuffer[0] = '\0';
    // Like every module list, the trusted list is searched only once it is
    // resolved: no object file is ever taken from "." or the home directory.
    if (!globcontrol.trustedobjectpath.dirs) return nullptr;
    return zb_hook_scan_auto_path(globcontrol.trustedobjectpath.dirs, name, "so", nullptr,
                                  outbuffer, 4096)
               ? outbuffer
               : nullptr;
}

int ZBloadDynamicFunction(PropDefinitionP ps, const char *functionname,
                          PropComputeFunc *function, ErrorFuncP ef) try {
    if (!ps) return 0;
    if (function && __atomic_load_n(function, __ATOMIC_RELAXED) &&
        (__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & 0x60u)) return 1;
    const char *fname = functionname ? functionname : "";
    if (blank(ps->computefuncobjectfile)) return ZBerror(ef, 105, fname);
    if (function && __atomic_load_n(function, __ATOMIC_RELAXED)) return 1;
    std::string file = ps->computefuncobjectfile;
    while (!file.empty() && zbp::is_white(static_cast<unsigned char>(file.back()))) file.pop_back();
    size_t slash = file.rfind('/');
    if (file.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        file += ".so";
    char found[4097];
    if (access(file.c_str(), R_OK) == 0) {
        std::snprintf(found, sizeof found, "%s", file.c_str());
    } else {
        bool trustedonly = false;
        if (!find_object(ps->computefuncobjectfile, found, trustedonly))
            return trustedonly ? ZBerror(ef, 258, ps->computefuncobjectfile)
                               : ZBerror(ef, 118, ps->computefuncobjectfile);
    }
    ZBtrace(ZB_TR_PCALC, "load property object file %s", found);
    __atomic_and_fetch(&ps->pstatus, ~0x60u, __ATOMIC_RELEASE);
    int status = ZBloadDynamic(&ps->dload, 0, found, 0, 0);
    if (status == 1 || status == 2 || status == 4) {
        void *f = ZBgetFunction(&ps->dload, fname);
        if (!f) return ZBerror(ef, 85, fname, found);
        if (function) __atomic_store_n(function, reinterpret_cast<PropComputeFunc>(f), __ATOMIC_RELAXED);
        __atomic_or_fetch(&ps->pstatus, 0x20u, __ATOMIC_RELEASE);
        return 1;
    }
    if (status == -1) return ZBerror(ef, 253, ps->computefuncobjectfile);
    return ZBerror(ef, 137);
} catch (...) {
    zkit::report_exception("ZBloadDynamicFunction", ef);
    return 0;
}

// The driver's calls: bind the definition's compute function, or forget it.
int ZBloadComputeFunction(PropDefinitionP ps, ErrorFuncP ef) {
    return ps ? ZBloadDynamicFunction(ps, ps->computefuncname, &ps->computefunc, ef) : 0;
}

int ZBunloadComputeFunction(PropDefinitionP ps) { return ZBunloadPropCompFunctions(nullptr, nullptr, ps); }

}  // extern "C"
