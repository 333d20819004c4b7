// Stand-ins for services of modules that have not landed yet.  Each group
// names the module that replaces it; when that module lands, its group is
// deleted here.
#include "properties/zkit_pbase_int.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <unistd.h>

#include <string>

using zbp::dup;

extern "C" {

// ---- provenance records (replaced by the provenance module) -----------------------
namespace {
char *Authorship::*const auth_texts[] = {
    &Authorship::itemname, &Authorship::author, &Authorship::affiliation, &Authorship::email,
    &Authorship::author_url, &Authorship::orcid, &Authorship::version, &Authorship::comment,
    &Authorship::info_url, &Authorship::doi, &Authorship::literature, &Authorship::keywords,
    &Authorship::license_url, &Authorship::category, &Authorship::repopath, &Authorship::pubkey,
    &Authorship::md5, &Authorship::signature,
};
}
void ZBdynamizeAuthorship(Authorship *a, ContextP) {
    if (!a) return;
    for (auto m : auth_texts) a->*m = dup(a->*m);
    if (a->nxrefs > 0 && a->xrefs) {
        auto *x = static_cast<Reference *>(ZBmalloc(sizeof(Reference) * a->nxrefs));
        if (x) std::memcpy(x, a->xrefs, sizeof(Reference) * a->nxrefs);
        a->xrefs = x;
        if (!x) a->nxrefs = 0;
    } else {
        a->xrefs = nullptr;
        a->nxrefs = 0;
    }
}

// ---- object classes (replaced by the object-class table) ----------------------------
namespace {
const struct { int cls; const char *prefix; } class_prefixes[] = {
    {P_ENS, "E"},      {P_MOL, "M"},     {P_ATOM, "A"},     {P_BOND, "B"},        {P_RING, "R"},
    {P_SIGMA, "S"},    {P_PI, "P"},      {P_GROUP, "G"},    {P_REACTION, "X"},    {P_DATASET, "D"},
    {P_MOLFILE, "F"},  {P_TABLE, "T"},   {P_SURFACE, "O"},  {P_RINGSYSTEM, "Y"},
};
}
const char *zb_objclass_prefix(int objclass) {
    for (auto &c : class_prefixes)
        if (c.cls == objclass) return c.prefix;
    return nullptr;
}
int zb_objclass_from_prefix(const char *prefix) {
    if (!prefix) return -1;
    for (auto &c : class_prefixes)
        if (!std::strcmp(c.prefix, prefix)) return c.cls;
    return -1;
}

// ---- format registry (replaced by the file layer) ----------------------------------
int ZBdecodeFileFormatSpec(const char *, int) { return -1; }

// ---- file lists and URLs (replaced by the file services) ----------------------------
int ZBfileIsTmpFile(const char *path) {
    if (zbp::blank(path)) return 0;
    const char *tmp = getenv("TMPDIR");
    if (tmp && *tmp) {
        size_t n = std::strlen(tmp);
        while (n > 1 && tmp[n - 1] == '/') --n;
        if (!strncasecmp(path, tmp, n) && path[n] == '/') return 1;
    }
    return !std::strncmp(path, "/tmp/", 5) || !std::strncmp(path, "/var/tmp/", 9);
}

namespace {
bool list_sep(char c) { return zbp::is_white(static_cast<unsigned char>(c)) || c == ',' || c == ':' || c == ';'; }
}

void ZBclearFileList(char **list, int release) {
    if (!list) return;
    if (*list) {
        const char *p = *list;
        while (*p) {
            while (*p && list_sep(*p)) ++p;
            const char *b = p;
            while (*p && !list_sep(*p)) ++p;
            if (p > b) {
                std::string f(b, p);
                if (ZBfileIsTmpFile(f.c_str())) {
                    ZBtrace(ZB_TR_DELETE, "delete tmp file `%s'", f.c_str());
                    unlink(f.c_str());
                }
            }
        }
        if (release) ZBfree(*list);
    }
    *list = nullptr;
}

char *ZBlinkTmpFile(const char *path, const char *) {
    if (zbp::blank(path)) return nullptr;
    return dup(path);
}

char *ZBdupFileList(const char *list) {
    if (zbp::blank(list)) return nullptr;
    return dup(list);
}

// ---- name lookup (replaced by the property lookup module) ---------------------------
// A plain walk of the definition list; codes go through the code array.

PropDefinitionP ZBgetPropDefinitionFromID(PropCode code, int) {
    PropDatabase *db = &globcontrol.propdb;
    if (!db->codes || code == 0 || code > db->maxcode || code >= db->codealloc) return nullptr;
    return db->codes[code];
}

PropDefinitionP ZBgetPropDefinitionFromString(const char *pname, int) {
    if (!pname) return nullptr;
    PropDatabase *db = &globcontrol.propdb;
    if (std::islower(static_cast<unsigned char>(*pname))) {
        const char *c = std::strchr(pname, ':');
        if (c) pname = c + 1;
    }
    long regid = ZBextractRegid(pname);
    long inst = ZBextractInstance(pname);
    PropDefinitionP found = nullptr;
    ZBlockPropertyDB(db, 0);
    if (regid != -1) {
        for (PropDefinitionP d = db->first; d && !found; d = d->next)
            if (d->pvalid && d->author.regid == regid && (inst == -1 || d->instance == inst)) found = d;
        if (found) {
            ZBunlockPropertyDB(db, 0);
            return found;
        }
    }
    char plain[ZB_MAXPROPNAME + 1];
    if (ZBextractPropname(plain, pname, sizeof plain)) {
        for (PropDefinitionP d = db->first; d && !found; d = d->next)
            if (d->pvalid && d->author.itemname && (inst == -1 || d->instance == inst) &&
                !std::strncmp(d->author.itemname, plain, ZB_MAXPROPNAME))
                found = d;
    }
    ZBunlockPropertyDB(db, 0);
    return found;
}

PropDefinitionP ZBgetPropDefinition(PropArg prop, int mode) {
    if (zbp::is_code(prop)) return ZBgetPropDefinitionFromID(static_cast<PropCode>(prop), mode);
    PropArg r = ZBresolvePropertyAlias(&globcontrol.propdb, &globcontrol.aliaslist, prop);
    if (zbp::is_code(r)) return ZBgetPropDefinitionFromID(static_cast<PropCode>(r), mode);
    return ZBgetPropDefinitionFromString(reinterpret_cast<const char *>(r), mode);
}

}  // extern "C"
