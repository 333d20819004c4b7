// Key properties: values kept outside the toolkit and fetched by a key
// (another property of the same object, or one field of it) through an
// access method chosen by the scheme of the definition's reference URL.
// Open references are kept in one table and reused for the same source.
//
// The reference table and the method lookup share one lock, so key
// computations may run in several threads; the hooks of one method run
// under it too (a method's own connection is not shared between threads
// while a fetch is in progress).
#include <cstring>
#include <mutex>

#include "io/zkit_psrv_int.h"
#include "runtime/zkit_once_int.h"
#include "zkit_net.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

KeyMethod keytab[ZB_NKEYMETHODS];

namespace {

std::recursive_mutex key_mutex;
// (held across a fetch by key: a child starts it free, see
// zkit::LockFreeInChild)
[[maybe_unused]] const bool key_fork_steps =
    zkit::add_fork_steps(zkit::kForkKeyMethods, zkit::LockFreeInChild<key_mutex>::steps);
KeyReference *refs = nullptr;
int nrefs = 0;
bool exit_registered = false;

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!std::strchr(" \t\n\v\f\r", *s)) return false;
    return true;
}

bool same(const char *a, const char *b) {
    if (!a || !b) return (a ? *a : 0) == (b ? *b : 0);
    return std::strcmp(a, b) == 0;
}

// The descriptor of slot i of pac's run, or NULL.
zkit_propdesc *desc_at(PropAccessP pac, int i) {
    if (!pac || !pac->ctl || pac->slot < 0 || !pac->ctl->propdesc) return nullptr;
    return &pac->ctl->propdesc[pac->slot + i];
}

int width_of(PropAccessP pac) {
    const int w = pac && pac->ps && pac->ps->pslotwidth > 0 ? pac->ps->pslotwidth : 1;
    return w;
}

void close_ref(KeyReference &r) {
    if (!r.inuse) return;
    if (r.method >= 0 && r.method < ZB_NKEYMETHODS && keytab[r.method].close)
        keytab[r.method].close(&r, 0);
    ZBfreeWWWData(&r.url);
    for (char *&s : r.sval) {
        ZBfree(s);
        s = nullptr;
    }
    ZBinitKeyReferenceSlot(&r);
}

}  // namespace

extern "C" {

void ZBinitKeyReferenceSlot(KeyReference *slot) {
    if (!slot) return;
    std::memset(slot, 0, sizeof *slot);
    ZBinitWWWData(&slot->url, nullptr);
    slot->method = -1;
    slot->ival[0] = -1;
}

int ZBclearKey(PropAccessP pac) {
    const int w = width_of(pac);
    for (int i = 0; i < w; i++) {
        zkit_propdesc *d = desc_at(pac, i);
        if (!d || !d->status.keyvalid) continue;
        ZBfreePropValue(&d->keyv, pac->ps->keytype, pac->ctl->father ? pac->ctl->father->context
                                                                     : nullptr,
                        pac->errfunc);
        d->keyv = pv_null;
        d->status.keyvalid = 0;
    }
    return w;
}

int ZBsetKey(PropAccessP pac, PropValueP value, int copy) {
    if (!pac || !pac->ps || !value) return 0;
    ZBclearKey(pac);
    ContextP ctx = pac->ctl && pac->ctl->father ? pac->ctl->father->context : nullptr;
    const int w = width_of(pac);
    for (int i = 0; i < w; i++) {
        zkit_propdesc *d = desc_at(pac, i);
        if (!d) return 0;
        d->keyv = i == 0 && !copy ? *value
                                  : ZBdupPropValue(value, pac->ps->keytype, pac->ps, ctx,
                                                   pac->errfunc);
        d->status.keyvalid = 1;
    }
    return 1;
}

int ZBgetKeyValue(zkit_majorobj *object, PropDefinitionP ps, int refresh, ErrorFuncP err,
                  PropAccessP pac) {
    if (!object || !ps) return 0;
    PropAccess local{};
    if (!pac) pac = &local;
    // 1. the slot
    if (!ZBneedValidPS(ps, object, err, pac) && !ZBattachPropPS(ps, object, 0, err, pac))
        return 0;
    if (refresh) ZBclearKey(pac);
    // 2. known already
    zkit_propdesc *d = desc_at(pac, 0);
    if (d && d->status.keyvalid) return 1;
    // 3. how to get it
    PropDefinitionP kps = ps->keyps;
    if (!kps) {
        const char *name = ps->author.itemname ? ps->author.itemname : "";
        return ZBerror(err, 218, name);
    }
    if (kps->pobjclass != ps->pobjclass) return 0;
    // 4. the key property
    PropAccess kpac{};
    if (!ZBneedPS(kps, object, nullptr, 0, err, &kpac) || !kpac.ctl || !kpac.ctl->first ||
        kpac.slot < 0 || !kpac.ctl->first->pval)
        return 0;
    PropValue *cell = &kpac.ctl->first->pval[kpac.slot];
    // 5. one field of it
    if (ps->keyindex && *ps->keyindex) {
        if (kps->pvtype != P_COMPOUND) return 0;
        const int64_t idx = ZBgetNamedCompoundFieldIndex(kps, ps->keyindex);
        if (idx < 0 || !cell->c.fdata || !cell->c.fields || idx >= cell->c.fdata->nfields ||
            cell->c.fdata->nvec < 1)
            return 0;
        cell = &cell->c.fields[idx];
    }
    // 6. kept (a copy)
    return ZBsetKey(pac, cell, 1);
}

int ZBsetKeyFromString(zkit_majorobj *object, PropDefinitionP ps, const char *text,
                       ErrorFuncP err) {
    if (!object || !ps || !text) return 0;
    const int t = static_cast<int>(ps->keytype);
    if (t < 0 || t >= ZB_MAX_VALUE_TYPES || !pvtab[t].stringinput) return 0;
    PropValue v = pv_null;
    if (!pvtab[t].stringinput(text, ps->keyenum, ps, -1, object->context, err, &v)) return 0;
    PropAccess pac{};
    if (!ZBneedValidPS(ps, object, err, &pac) && !ZBattachPropPS(ps, object, 0, err, &pac)) {
        ZBfreePropValue(&v, ps->keytype, object->context, err);
        return 0;
    }
    return ZBsetKey(&pac, &v, 0);
}

int ZBdecodeKeyFormatSpec(const char *name, int autoload) {
    if (!name) return -1;
    (void)autoload;  // key-access modules are not loaded by this build
    std::lock_guard<std::recursive_mutex> lock(key_mutex);
    for (int i = 0; i < ZB_NKEYMETHODS; i++)
        if (keytab[i].name && std::strcmp(keytab[i].name, name) == 0) return i;
    return -1;
}

void ZBcloseAllKeyReferences(void) {
    std::lock_guard<std::recursive_mutex> lock(key_mutex);
    ZBtrace(zbpsrv::kTraceInit, 0, "start closing of all key references");
    for (int i = 0; i < nrefs; i++) close_ref(refs[i]);
    ZBtrace(zbpsrv::kTraceInit, 0, "all key references closed");
}

int ZBgetDataViaKey(PropAccessP pac) try {
    if (!pac || !pac->ps || !pac->ctl || !pac->ctl->father) return 0;
    PropDefinitionP ps = pac->ps;
    ErrorFuncP err = pac->errfunc;
    // 1. the key
    PropAccess kpac = *pac;
    if (!ZBgetKeyValue(pac->ctl->father, ps, 0, err, &kpac)) return 0;
    // 2. the reference
    if (blank(ps->dbref)) return ZBerror(err, 215);
    if (!ZBlooksLikeURL(ps->dbref, 0)) return 0;
    WWWData url;
    ZBinitWWWData(&url, nullptr);
    if (!ZBsplitURL(&url, ps->dbref)) {
        ZBfreeWWWData(&url);
        return ZBerror(err, 181, ps->dbref);
    }
    std::lock_guard<std::recursive_mutex> lock(key_mutex);
    // 3. the method
    const int m = ZBdecodeKeyFormatSpec(url.proto ? url.proto : "", 1);
    if (m < 0) {
        ZBfreeWWWData(&url);
        return ZBerror(err, 214, ps->dbref);
    }
    if (!keytab[m].fetch) {
        ZBfreeWWWData(&url);
        return ZBerror(err, 24);
    }
    // Another host is reached only with network access.
    if (globcontrol.netaccess < 1 && !blank(url.host) && !ZBcompareHosts(url.host, "localhost")) {
        ZBfreeWWWData(&url);
        return ZBerror(err, 450, globcontrol.netaccess);
    }
    // 4. an open reference to the same source, or a new one
    KeyReference *ref = nullptr;
    for (int i = 0; i < nrefs && !ref; i++) {
        KeyReference &r = refs[i];
        if (r.inuse && same(r.url.proto, url.proto) && same(r.url.dir, url.dir) &&
            same(r.url.file, url.file) && ZBcompareHosts(r.url.host, url.host))
            ref = &r;
    }
    if (!ref) {
        int slot = -1;
        for (int i = 0; i < nrefs && slot < 0; i++)
            if (!refs[i].inuse) slot = i;
        if (slot < 0) {
            const int n = 2 * nrefs + 2;
            auto *grown =
                static_cast<KeyReference *>(ZBrealloc(refs, static_cast<size_t>(n) * sizeof(KeyReference)));
            if (!grown) {
                ZBfreeWWWData(&url);
                return ZBerror(err, 1);
            }
            for (int i = nrefs; i < n; i++) ZBinitKeyReferenceSlot(&grown[i]);
            // slots hold no pointer into themselves: moving them is safe
            slot = nrefs;
            refs = grown;
            nrefs = n;
            if (!exit_registered) {
                exit_registered = true;
                ZBsetExitFunction(ZBcloseAllKeyReferences, "ZBcloseAllKeyReferences");
            }
        }
        ref = &refs[slot];
        if (keytab[m].open && !keytab[m].open(&url, ref, err)) {
            ZBinitKeyReferenceSlot(ref);
            ZBfreeWWWData(&url);
            return 0;
        }
        ref->inuse = 1;
        ref->method = m;
        if (!ZBcopyWWWData(&ref->url, &url)) {
            // (error 1 reported: the connection just opened is closed again)
            close_ref(*ref);
            ZBfreeWWWData(&url);
            return 0;
        }
    }
    ZBfreeWWWData(&url);
    // 5. the value
    zkit_propdesc *d = desc_at(&kpac, 0);
    if (!d) return 0;
    return keytab[m].fetch(ref, &d->keyv, ps->keytype, pac);
} catch (...) {
    zkit::report_exception("ZBgetDataViaKey", pac->errfunc);
    return 0;
}

}  // extern "C"
