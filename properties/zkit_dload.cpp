// The loader table of a definition's module files.  The toolkit loads no
// code at run time: the table is kept, copied and freed, nothing more.
#include "properties/zkit_pbase_int.h"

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
    if (s.nalloc <= 0) return 1;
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
    return 1;
}

}  // extern "C"
