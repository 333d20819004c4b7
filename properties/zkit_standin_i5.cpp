// Stand-ins for the property-definition services that the value types call
// until the property engine lands (zkit_pbase, zkit_regid, zkit_doc,
// zkit_dload replace them): a plain list of definitions looked up by exact
// name, reference counts, the decoded values and the default setter.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "types/zkit_types_internal.h"

namespace {
pthread_mutex_t deflist_mutex = PTHREAD_MUTEX_INITIALIZER;
zkit_propdef *deflist = nullptr;
}  // namespace

extern "C" {

PropDefinitionP ZBcreatePropDefinition(const void *prop, int, int, ErrorFuncP ef) {
    const char *name = static_cast<const char *>(prop);
    if (!name) return nullptr;
    zkit_propdef *d = static_cast<zkit_propdef *>(ZBcalloc(sizeof(zkit_propdef)));
    if (!d) {
        ZBerror(ef, 1);
        return nullptr;
    }
    d->author.itemname = ZBdupString(name, nullptr);
    d->pvalid = 1;
    d->pvtype = P_STRING;
    d->pslotwidth = 1;
    d->precision = 4;
    pthread_mutex_init(&d->rwmux, nullptr);
    pthread_mutex_init(&d->rwmodmux, nullptr);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&d->refmux, &attr);
    pthread_mutexattr_destroy(&attr);
    pthread_mutex_lock(&deflist_mutex);
    d->next = deflist;
    if (deflist) deflist->prev = d;
    deflist = d;
    pthread_mutex_unlock(&deflist_mutex);
    return d;
}

int ZBdeletePropDefinition(PropDefinitionP d, ErrorFuncP) {
    if (!d) return 0;
    pthread_mutex_lock(&deflist_mutex);
    if (d->prev) d->prev->next = d->next;
    else if (deflist == d) deflist = d->next;
    if (d->next) d->next->prev = d->prev;
    pthread_mutex_unlock(&deflist_mutex);
    if (globcontrol.traceprop == d) globcontrol.traceprop = nullptr;
    ZBfreeCompoundInfo(&d->cpdinfo, 1);
    ZBfreeDecodedPropValues(d);
    ZBfree(d->author.itemname);
    pthread_mutex_destroy(&d->rwmux);
    pthread_mutex_destroy(&d->rwmodmux);
    pthread_mutex_destroy(&d->refmux);
    ZBfree(d);
    return 1;
}

PropDefinitionP ZBgetPropDefinition(const void *prop, int) {
    const char *name = static_cast<const char *>(prop);
    if (!name) return nullptr;
    pthread_mutex_lock(&deflist_mutex);
    zkit_propdef *d = deflist;
    while (d && !(d->author.itemname && std::strcmp(d->author.itemname, name) == 0)) d = d->next;
    pthread_mutex_unlock(&deflist_mutex);
    return d;
}

void ZBincrPropRefcount(PropDefinitionP d) {
    if (!d) return;
    pthread_mutex_lock(&d->refmux);
    d->prefcount++;
    pthread_mutex_unlock(&d->refmux);
}

void ZBdecrPropRefcount(PropDefinitionP d) {
    if (!d) return;
    pthread_mutex_lock(&d->refmux);
    d->prefcount--;
    pthread_mutex_unlock(&d->refmux);
}

int ZBgetPropRefcount(PropDefinitionP d) { return d ? d->prefcount : 0; }

// A class prefix of capital letters, an underscore and a name without
// lower-case letters.
int ZBlooksLikeProperty(const char *name) {
    if (!name) return 0;
    const char *p = name;
    while (std::isupper(static_cast<unsigned char>(*p))) ++p;
    if (p == name || *p != '_' || !p[1]) return 0;
    for (++p; *p; ++p)
        if (!(std::isupper(static_cast<unsigned char>(*p)) ||
              std::isdigit(static_cast<unsigned char>(*p)) || *p == '_'))
            return 0;
    return 1;
}

void ZBfreeDecodedPropValues(PropDefinitionP d) {
    if (!d) return;
    PropValue *cells[] = {&d->default_pval,      &d->magic_pval,        &d->min_pval,
                          &d->max_pval,          &d->null_pval[0],      &d->null_pval[1],
                          &d->null_pval[2],      &d->nullrange_pval[0], &d->nullrange_pval[1]};
    for (PropValue *c : cells) ZBfreePropValue(c, d->pvtype, nullptr, nullptr);
}

int ZBsetPropValueToDefault(PropValueP cell, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef) {
    if (!cell || !ps) return 0;
    ZBfreePropValue(cell, ps->pvtype, ctx, ef);
    *cell = ZBdupPropValue(&ps->default_pval, ps->pvtype, ps, ctx, ef);
    return 1;
}

int ZBsetTraceProperty(const void *prop) {
    PropDefinitionP d = ZBgetPropDefinition(prop, 0);
    globcontrol.traceprop = d;
    std::fprintf(stderr, "trace reference counting on property %s\n",
                 d ? d->author.itemname : "(none)");
    return d != nullptr;
}

const char *ZBlookupRegid(int, int) { return nullptr; }

DocSet *ZBinitDocumentation(DocSet *set) {
    if (set) {
        set->ndocs = 0;
        set->docs = nullptr;
    }
    return set;
}

int ZBclearDocumentation(DocSet *set, int) {
    if (set) {
        ZBfree(set->docs);
        ZBinitDocumentation(set);
    }
    return 1;
}

int ZBinitDynamicLoaderTable(Dload *t) {
    if (t) std::memset(t, 0, sizeof *t);
    return 1;
}

int ZBfreeDynamicLoaderTable(Dload *t, int) {
    if (!t) return 1;
    for (int i = 0; i < t->nfiles; ++i) ZBfree(t->file[i]);
    ZBfree(t->file);
    ZBfree(t->type);
    ZBfree(t->origin);
    ZBfree(t->handle);
    ZBfree(t->tstamp);
    std::memset(t, 0, sizeof *t);
    return 1;
}

}  // extern "C"
