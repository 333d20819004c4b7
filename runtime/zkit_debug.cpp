// Diagnostic dumps and label texts.
//
// The label functions give the label value of an atom, bond, molecule, group
// or ring (and an ensemble's identification text) for messages and traces;
// they read the slot and never compute.  The dumps print objects, lists,
// slots and a few records in fixed text formats for developers; they change
// no state except the debug timers, the buffer save and the ensemble dump
// file.  Timers and the dump counter are process-wide and safe for
// concurrent callers.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/zkit_cnumeric_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_once_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

extern char **environ;

namespace {

// Held over each dump: SIGPIPE while the standard output or error is a
// pipe or socket, so a reader gone fails the dump's writes, not the
// process.
struct DumpHold {
    const zb_quiet_pipe out{zb_items_may_signal(stdout), stdout};
    const zb_quiet_pipe err{zb_items_may_signal(stderr), stderr};
};

constexpr int kNotImplemented = 24;
constexpr int kNTimers = 50;

// Built-in codes read here.
constexpr int kE_NAME = 2;
constexpr int kA_LABEL = 46;
constexpr int kA_SYMBOL = 45;
constexpr int kA_XYZ = 51;
constexpr int kA_FORMAL_CHARGE = 47;
constexpr int kA_FREE_ELECTRONS = 48;
constexpr int kB_TYPE = 55;
constexpr int kB_ORDER = 57;
constexpr int kB_LABEL = 64;
constexpr int kM_LABEL = 72;
constexpr int kR_LABEL = 155;
constexpr int kE_SMILES = 190;

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

// The ensemble an object belongs to (itself for an ensemble), or NULL.
zkit_ens *ensemble_of(zkit_chemobj *obj) {
    if (!obj || !obj->control || !obj->control->typedata) return nullptr;
    zkit_majorobj *f = obj->control->father;
    if (!f || !f->control || !f->control->typedata || f->control->typedata->pobjclass != P_ENS)
        return nullptr;
    return reinterpret_cast<zkit_ens *>(f);
}

// The slot of a definition on a list, found through the ensemble's lookup
// table for the five classes it covers, else by scanning; -1 when not
// attached.
int slot_on(zkit_control *list, PropDefinitionP ps) {
    if (!list || !ps || !list->propdesc) return -1;
    zkit_ens *ens = list->father && list->father->control &&
                            list->father->control->typedata &&
                            list->father->control->typedata->pobjclass == P_ENS
                        ? reinterpret_cast<zkit_ens *>(list->father)
                        : nullptr;
    if (ens && static_cast<int64_t>(ps->pid) < globcontrol.plookuplimit &&
        (list == &ens->a || list == &ens->b || list == &ens->e || list == &ens->m ||
         list == &ens->r)) {
        const int e = ens->plookup[ps->pid];
        if (e > 0 && e <= static_cast<int>(list->status.pvslot_alloc) &&
            list->propdesc[e - 1].ps == ps)
            return e - 1;
    }
    return ZBfindChemobjListPropertySlot(ps, list, 0, 0);
}

// The 32-bit value of property code on obj's own list, -1 when the
// property is not attached there.
long int_value(zkit_chemobj *obj, PropArg code) {
    if (!obj || !obj->control) return -1;
    PropDefinitionP ps = ZBgetPropDefinition(code, 0x2);
    const int slot = slot_on(obj->control, ps);
    if (slot < 0 || !obj->pval || slot >= obj->pvslot_alloc) return -1;
    return obj->pval[slot].l;
}

// A text value of a property of the ensemble, NULL when not set.
const char *ens_text(zkit_ens *ens, PropArg code) {
    if (!ens) return nullptr;
    PropDefinitionP ps = ZBgetPropDefinition(code, 0x2);
    const int slot = slot_on(&ens->e, ps);
    if (slot < 0 || !ens->e.propdesc[slot].status.valid) return nullptr;
    const zkit_chemobj *o = O(ens);
    if (!o->pval || slot >= o->pvslot_alloc) return nullptr;
    const char *s = o->pval[slot].S.s;
    return s && *s ? s : nullptr;
}

// Access record of a property of a list, made available when compute is
// set; false when it cannot be had.
bool access(zkit_control *list, PropArg code, bool compute, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    if (!list || !list->father) return false;
    if (compute) return ZBneed(code, list->father, NEED_QUIET, nullptr, pac) && pac->ctl == list;
    PropDefinitionP ps = ZBgetPropDefinition(code, 0x2);
    const int slot = slot_on(list, ps);
    if (slot < 0 || !list->propdesc[slot].status.valid) return false;
    return ZBfillPropAccessStructure(list, slot, pac) != 0;
}

long cell_l(zkit_chemobj *o, const PropAccess &pac) {
    return o && o->pval && pac.slot >= 0 && pac.slot < o->pvslot_alloc ? o->pval[pac.slot].l : 0;
}

const char *cell_s(zkit_chemobj *o, const PropAccess &pac) {
    const char *s = o && o->pval && pac.slot >= 0 && pac.slot < o->pvslot_alloc
                        ? o->pval[pac.slot].S.s
                        : nullptr;
    return s ? s : "";
}

// The x, y and z of an atom's coordinate cell (a vector of floats); false
// when the cell holds fewer than three.
bool coordinates(zkit_chemobj *o, const PropAccess &pac, double out[3]) {
    if (!o || !o->pval || pac.slot < 0 || pac.slot >= o->pvslot_alloc) return false;
    const FloatVec &v = o->pval[pac.slot].fv;
    if (!v.elements || v.size < 3) return false;
    for (int k = 0; k < 3; k++) out[k] = v.elements[k];
    return true;
}

// The atom symbol (a short string of up to eight characters in the cell).
std::string symbol(zkit_chemobj *o, const PropAccess &pac, bool have) {
    if (!have || !o || !o->pval || pac.slot < 0 || pac.slot >= o->pvslot_alloc) return "";
    const char *s = o->pval[pac.slot].ss.s;
    return std::string(s, strnlen(s, sizeof o->pval[pac.slot].ss.s));
}

const char *list_name(zkit_control *list) {
    const char *n = list ? ZBctlTypeName(list) : nullptr;
    return n ? n : "?";
}

// The frame lines of framed dumps.
void frame_begin(FILE *fp, const char *title) {
    std::fprintf(fp, "BEGIN ---- %s -----------\n", title);
}
void frame_end(FILE *fp, const char *title) {
    std::fprintf(fp, "END   ---- %s -----------\n", title);
}

// The debug timers: one lock for the 50 time stamps.
std::mutex timer_mutex;
time_t timers[kNTimers];
// (its holders call nothing under it, so the forking thread never holds it:
// a child starts it free, whichever other thread held it)
[[maybe_unused]] const bool timer_fork_steps =
    zkit::add_fork_steps(zkit::kForkDebugTimers, {nullptr, nullptr, [] { new (&timer_mutex) std::mutex; }});

// Numbers ensemble dump files from 1.
std::atomic<long> dump_counter{0};

// Whether an environment entry's name marks a secret value.
bool secret_name(const char *entry, size_t namelen) {
    static const char *const words[] = {"PASS", "SECRET", "TOKEN", "KEY", "COOKIE", "AUTH", "CREDENTIAL"};
    for (const char *w : words) {
        const size_t wl = std::strlen(w);
        for (size_t i = 0; i + wl <= namelen; i++) {
            size_t k = 0;
            while (k < wl && std::toupper(static_cast<unsigned char>(entry[i + k])) == w[k]) k++;
            if (k == wl) return true;
        }
    }
    return false;
}

// The password of a URL's user part ("scheme://user:password@host..."),
// as offset and length in the text; false when the text has none.
bool url_password(const char *text, size_t *off, size_t *len) {
    const char *scheme = std::strstr(text, "://");
    if (!scheme) return false;
    const char *user = scheme + 3;
    const size_t authority = std::strcspn(user, "/?#");
    const char *at = static_cast<const char *>(::memrchr(user, '@', authority));
    if (!at) return false;
    const char *colon = static_cast<const char *>(std::memchr(user, ':', static_cast<size_t>(at - user)));
    if (!colon || colon + 1 == at) return false;
    *off = static_cast<size_t>(colon + 1 - text);
    *len = static_cast<size_t>(at - colon - 1);
    return true;
}

// The dump file name: the counter value in front of the first "." of the
// file name (its last path component), or at its end.
std::string dump_name(const char *name, long n) {
    std::string s = name ? name : "dump";
    const size_t base = s.rfind('/');
    const size_t from = base == std::string::npos ? 0 : base + 1;
    const size_t dot = s.find('.', from);
    const std::string num = std::to_string(n);
    if (dot == std::string::npos) return s + num;
    return s.substr(0, dot) + num + s.substr(dot);
}

// Whether a format name asks for SMILES (the only writer built so far); a
// NULL format takes the file suffix.
bool smiles_format(const char *format, const std::string &file) {
    if (!format || !*format) {
        const size_t dot = file.rfind('.');
        const size_t slash = file.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
        format = file.c_str() + dot + 1;
    }
    static const char *const names[] = {"smi", "smiles", "can", "ism", "5"};
    for (const char *n : names)
        if (strcasecmp(format, n) == 0) return true;
    return false;
}

// One line of the property values dump: the value as text cut to 31
// characters (a cut quoted value keeps its closing quote).
void print_value_cell(FILE *fp, zkit_control *list, int slot, zkit_chemobj *o) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    char buf[4096];
    size_t len = 0;
    buf[0] = '\0';
    if (!ZBfillPropAccessStructure(list, slot, &pac) ||
        !ZBpropValueToString(buf, sizeof buf, &pac, o, 0, 0, 0, -1, -1, &len)) {
        std::fprintf(fp, "%-30s", "ERROR");
        return;
    }
    buf[sizeof buf - 1] = '\0';
    len = std::strlen(buf);
    if (len > 31) {
        const bool quoted = buf[0] == '"' && buf[len - 1] == '"';
        buf[31] = '\0';
        if (quoted) buf[30] = '"';
    }
    std::fprintf(fp, "%-30s", buf);
}

int print_props_of(zkit_control *list, int all, int maxobjects) {
    ZBprintObjectListSlots(list);
    return ZBprintObjectListPropertyValues(nullptr, list, all, maxobjects);
}

// The list of a class in the object's major object; reactions recurse
// into their ensembles.
int print_class_props(void *object, int all, int classcode, const char *auxname) {
    const DumpHold hold;
    if (!object) {
        std::fprintf(stderr, "Null object passed.\n");
        return 0;
    }
    zkit_chemobj *obj = O(object);
    zkit_majorobj *major =
        obj->control && obj->control->father ? obj->control->father
                                             : reinterpret_cast<zkit_majorobj *>(obj);
    const int cls = major->control && major->control->typedata
                        ? static_cast<int>(major->control->typedata->pobjclass)
                        : -1;
    if (cls == P_REACTION && classcode != P_REACTION) {
        auto *x = reinterpret_cast<zkit_reaction *>(major);
        for (uint32_t i = 0; i < x->nens; i++) {
            if (i) std::fprintf(stderr, "-----------\n");
            print_class_props(x->e[i], all, classcode, auxname);
        }
        return 1;
    }
    zkit_control *list = nullptr;
    if (auxname) {
        list = ZBfindNamedChemobjList(auxname, major, 0, nullptr);
    } else if (cls == P_ENS) {
        auto *ens = reinterpret_cast<zkit_ens *>(major);
        switch (classcode) {
            case P_ENS: list = &ens->e; break;
            case P_ATOM: list = &ens->a; break;
            case P_BOND: list = &ens->b; break;
            case P_MOL: list = &ens->m; break;
            case P_RING: list = &ens->r; break;
            default: list = ZBfindChemobjList(classcode, major, 0, nullptr); break;
        }
    } else {
        list = ZBfindChemobjList(classcode, major, 0, nullptr);
    }
    const int max = classcode == P_ATOM || classcode == P_BOND ? 200 : 100;
    return print_props_of(list, all, max);
}

}  // namespace

extern "C" {

// ---- labels ------------------------------------------------------------------

long alabel(zkit_atom *atom) { return atom ? int_value(O(atom), ZBPROP(kA_LABEL)) : -1; }
long blabel(zkit_bond *bond) { return bond ? int_value(O(bond), ZBPROP(kB_LABEL)) : -1; }
long mlabel(zkit_mol *mol) { return mol ? int_value(O(mol), ZBPROP(kM_LABEL)) : -1; }
long glabel(void *group) { return group ? int_value(O(group), ZBPROP("G_LABEL")) : -1; }
long rlabel(void *ring) { return ring ? int_value(O(ring), ZBPROP(kR_LABEL)) : -1; }

const char *ensid(void *obj) {
    zkit_ens *ens = ensemble_of(O(obj));
    const char *id = ens_text(ens, ZBPROP("E_IDENT"));
    if (!id) id = ens_text(ens, ZBPROP(kE_NAME));
    return id ? id : "unknown";
}

// ---- small records -------------------------------------------------------------

void print_binary(unsigned long value, int n) {
    const DumpHold hold;
    if (n > 64) n = 64;
    for (int i = n - 1; i >= 0; i--)
        std::fprintf(stderr, "%d%c", static_cast<int>((value >> i) & 1ul), i ? '|' : '\n');
    if (n <= 0) std::fputc('\n', stderr);
}

void print_bits64(uint32_t low, uint32_t high) {
    const DumpHold hold;
    const uint64_t v = (static_cast<uint64_t>(high) << 32) | low;
    for (int i = 0; i < 64; i++)
        if (v & (1ull << i)) std::fprintf(stderr, "bit %d set\n", i);
}

void print_fdset(const void *fdset) {
    const DumpHold hold;
    const auto *set = static_cast<const fd_set *>(fdset);
    for (int i = 0; i < 20; i++)
        std::fprintf(stderr, "%s%c", set && FD_ISSET(i, set) ? "1" : "0", i < 19 ? ' ' : '\n');
}

void ZBdumpBuffer2(const void *data, long count) {
    const DumpHold hold;
    const auto *p = static_cast<const unsigned char *>(data);
    if (!p) return;
    for (long off = 0; off < count; off += 16) {
        const long n = count - off < 16 ? count - off : 16;
        std::printf("%04lx: ", static_cast<unsigned long>(off));
        for (long i = 0; i < 16; i += 2) {
            if (i < n) std::printf("%02X", p[off + i]);
            else std::printf("  ");
            if (i + 1 < n) std::printf("%02X ", p[off + i + 1]);
            else std::printf("   ");
        }
        std::printf("\t");
        for (long i = 0; i < n; i++) {
            const unsigned char c = p[off + i];
            std::putchar(c >= 0x20 && c < 0x7f ? c : '_');
        }
        std::putchar('\n');
    }
    std::fflush(stdout);
}

int ZBsaveBuffer(const void *data, long length, const char *path) try {
    if (!data && length > 0) return 0;
    int fd = -1;
    bool pipe = false;
    if (path) {
        // (a named pipe without reader fails the opening after a short wait;
        // one whose reader goes away fails the write)
        fd = zb_open_block_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666, &pipe);
    } else {
        // Without a path the bytes go into the temporary directory, in a
        // file of the caller's own that no other user can read or have
        // planted.
        const char *dir = ZBgetCurrentTmpDir(nullptr);
        if (!dir) return 0;
        std::string name = std::string(dir) + "/buffer.dat";
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            std::string tmpl = std::string(dir) + "/buffer.XXXXXX.dat";
            fd = mkstemps(&tmpl[0], 4);
        }
    }
    if (fd < 0) return 0;
    const size_t len = length > 0 ? static_cast<size_t>(length) : 0;
    if (zb_write_block(fd, data, len, pipe) != len) {
        close(fd);
        return 0;
    }
    return close(fd) == 0 ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBsaveBuffer", nullptr);
    return 0;
}

void ZBprintEnv(void) {
    const DumpHold hold;
    std::fprintf(stderr, "--- START ENVIRONMENT ---\n");
    for (char **e = environ; e && *e; e++) {
        const char *eq = std::strchr(*e, '=');
        const size_t namelen = eq ? static_cast<size_t>(eq - *e) : std::strlen(*e);
        size_t pw = 0, pwlen = 0;
        if (eq && secret_name(*e, namelen))
            std::fprintf(stderr, "%.*s=***\n", static_cast<int>(namelen), *e);
        else if (eq && url_password(eq + 1, &pw, &pwlen))
            std::fprintf(stderr, "%.*s***%s\n", static_cast<int>(eq + 1 + pw - *e), *e, eq + 1 + pw + pwlen);
        else
            std::fprintf(stderr, "%s\n", *e);
    }
    std::fprintf(stderr, "--- END ENVIRONMENT ---\n");
}

void ZBprintErrno(void) {
    const int e = errno;
    const DumpHold hold;
    char buf[80];
    const char *msg = strerror_r(e, buf, sizeof buf);
    std::printf("errno: %d msg %.79s\n", e, msg ? msg : "");
    std::fflush(stdout);
}

void ZBdebugTimer(int slot) {
    if (slot < 0 && -slot < kNTimers) {
        std::lock_guard<std::mutex> lock(timer_mutex);
        timers[-slot] = std::time(nullptr);
        return;
    }
    if (slot < 0 || slot >= kNTimers) return;
    time_t start;
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        start = timers[slot];
    }
    const DumpHold hold;
    std::fprintf(stderr, "Slot %d time %ld secs.\n", slot,
                 static_cast<long>(std::time(nullptr) - start));
}

void random_check(int seed) {
    const DumpHold hold;
    uint64_t r = (static_cast<uint64_t>(seed < 0 ? 0xffffffffu : static_cast<uint32_t>(seed))
                  << 32) |
                 static_cast<uint32_t>(seed);
    std::printf("Random check with seed %d\n", seed);
    for (int i = 0; i < 20; i++) {
        const uint64_t in = ((r >> 63) ^ (r >> 12)) & 1u;
        r = (r << 1) | in;
        std::printf("%2d: %08lx%08lx\n", i, static_cast<unsigned long>(r >> 32),
                    static_cast<unsigned long>(r & 0xffffffffu));
    }
    std::fflush(stdout);
}

// ---- ensemble dump files ---------------------------------------------------------

int ZBdumpEns(zkit_ens *ens, const char *name, const char *format) try {
    const DumpHold hold;
    ErrorFuncP ef = nullptr;
    if (!ens) return 0;
    const long n = dump_counter.fetch_add(1) + 1;
    const std::string file = dump_name(name, n);
    std::fprintf(stderr, "Dump file %s\n", file.c_str());
    // Only the SMILES writer is built: other formats wait for the file
    // layer's format writers.
    if (!smiles_format(format, file)) return ZBerror(ef, kNotImplemented);
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneed(ZBPROP(kE_SMILES), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &pac))
        return 0;
    const char *smiles = cell_s(O(ens), pac);
    FILE *fp = std::fopen(file.c_str(), "w");
    if (!fp) return 0;
    const char *title = ens_text(ens, ZBPROP(kE_NAME));
    int ok = std::fprintf(fp, "%s%s%s\n", smiles, title ? " " : "", title ? title : "") >= 0;
    if (std::fclose(fp) != 0) ok = 0;
    return ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBdumpEns", nullptr);
    return 0;
}

// ---- objects and lists -------------------------------------------------------------

void print_chemobj(void *object) {
    const DumpHold hold;
    char title[64];
    std::snprintf(title, sizeof title, "Chemobj Structure %p", object);
    FILE *fp = stderr;
    frame_begin(fp, title);
    zkit_chemobj *o = O(object);
    if (!o) {
        std::fprintf(fp, "(empty)\n");
        frame_end(fp, title);
        return;
    }
    zkit_control *list = o->control;
    if (!list) {
        std::fprintf(fp, "OBJECT HAS NO CONTROL!!  Prev: %p Next: %p\n", static_cast<void *>(o->prev),
                     static_cast<void *>(o->next));
    } else {
        std::fprintf(fp, "ChemobjList: %p Type: %s Prev: %p Next: %p\n", static_cast<void *>(list),
                     list_name(list), static_cast<void *>(o->prev), static_cast<void *>(o->next));
        if (list->first == o) std::fprintf(fp, "Object is FIRST in control\n");
        if (list->last == o) std::fprintf(fp, "Object is LAST in control\n");
        const int cls = list->typedata ? static_cast<int>(list->typedata->pobjclass) : -1;
        switch (cls) {
            case P_ENS: {
                auto *e = reinterpret_cast<zkit_ens *>(o);
                std::fprintf(fp, "List_ChemobjList %p  Reaction_ChemobjList %p\n",
                             static_cast<void *>(e->d), static_cast<void *>(e->x));
                std::fprintf(fp, "ReactionStatus %d\n", e->reaction);
                break;
            }
            case P_ATOM: {
                auto *a = reinterpret_cast<zkit_atom *>(o);
                std::fprintf(fp, "Label: %ld Bonds allocated: %u used %u  ", alabel(a),
                             a->nabonds_alloc, a->nabonds);
                std::fprintf(fp, " ->");
                for (uint32_t i = 0; i < a->nabonds; i++) {
                    zkit_bond *b = a->bonds[i];
                    zkit_atom *partner = nullptr;
                    if (b)
                        for (uint32_t k = 0; k < b->nbatoms; k++)
                            if (b->atoms[k] != a) partner = b->atoms[k];
                    std::fprintf(fp, " 0x%p (Bond %ld, Partner %ld)", static_cast<void *>(b),
                                 blabel(b), alabel(partner));
                }
                std::fprintf(fp, "\n");
                break;
            }
            case P_BOND: {
                auto *b = reinterpret_cast<zkit_bond *>(o);
                std::fprintf(fp, "Atoms allocated: %u used %u  ", b->nbatoms_alloc, b->nbatoms);
                for (uint32_t i = 0; i < b->nbatoms; i++)
                    std::fprintf(fp, " 0x%p (%ld)", static_cast<void *>(b->atoms[i]),
                                 alabel(b->atoms[i]));
                std::fprintf(fp, "\n");
                break;
            }
            case P_REACTION: std::fprintf(fp, "reaction nyi\n"); break;
            case P_RING:
            case P_SIGMA:
            case P_PI:
            case P_GROUP: {
                auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
                for (uint32_t i = 0; i < c->nobjs; i++)
                    std::fprintf(fp, " %p", static_cast<void *>(c->objs[i]));
                std::fprintf(fp, "\ncontrol output for this object not implemented\n");
                break;
            }
            default:
                if (cls > P_DATASET || cls < 0)
                    std::fprintf(fp, "control output for this object not implemented\n");
                break;
        }
    }
    const uint32_t used = list ? list->bitsused : 0;
    if (used & o->bits) {
        std::fprintf(fp, "Tag bits used: ");
        for (int i = 31; i >= 0; i--) std::fputc((o->bits >> i) & 1u ? '1' : '0', fp);
        std::fputc('\n', fp);
    } else {
        std::fprintf(fp, "Tag bits used: (no tag bits used)\n");
    }
    std::fprintf(fp, "Allocated props: %u  Values %p\n", o->pvslot_alloc,
                 static_cast<void *>(o->pval));
    frame_end(fp, title);
}

void print_control(zkit_control *list) {
    const DumpHold hold;
    char title[64];
    std::snprintf(title, sizeof title, "ChemobjList Structure %p", static_cast<void *>(list));
    FILE *fp = stdout;
    frame_begin(fp, title);
    if (!list) {
        std::fprintf(fp, "(empty)\n");
        frame_end(fp, title);
        std::fflush(fp);
        return;
    }
    auto ul = [](const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); };
    std::fprintf(fp, "Type: %s \n", list_name(list));
    std::fprintf(fp, "N: %lu AllocSlots: %u First: %p:%#lx Last:%p:%#lx Father:%p:%#lx\n",
                 static_cast<unsigned long>(list->n), list->status.pvslot_alloc,
                 static_cast<void *>(list->first), ul(list->first), static_cast<void *>(list->last),
                 ul(list->last), static_cast<void *>(list->father), ul(list->father));
    std::fprintf(fp, "ChemobjListled objects list:\n");
    int k = 0;
    const bool single = list->typedata && list->typedata->pobjclass == P_ENS;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        std::fprintf(fp, "%#lx%c", ul(o), ++k % 8 ? ' ' : '\n');
        if (single) break;
    }
    std::fprintf(fp, k ? (k % 8 ? "\n" : "") : "(none)\n");
    if (list->array && list->n) {
        std::fprintf(fp, "ChemobjList objects pointer array is active:\n");
        for (uint32_t i = 0; i < list->n && i < list->array_alloc; i++)
            std::fprintf(fp, "a[%2d]=%#8lx%c", static_cast<int>(i), ul(list->array[i]),
                         (i + 1) % 5 ? ' ' : '\n');
        if (list->n % 5) std::fputc('\n', fp);
    } else if (list->array) {
        std::fprintf(fp, "(allocated, but size 0)\n");
    } else {
        std::fprintf(fp, "(no array)\n");
    }
    const uint32_t mask = list->bitsused & 0xfffu;
    if (mask) {
        std::fprintf(fp, "Tag bits used: %03x\n", mask);
        k = 0;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            std::fprintf(fp, "%02lX%c", static_cast<unsigned long>(o->bits & mask),
                         ++k % 8 ? ' ' : '\n');
            if (single) break;
        }
        if (k % 8) std::fputc('\n', fp);
    } else {
        std::fprintf(fp, "Tag bits used: (no tag bits used)\n");
    }
    std::fprintf(fp, "Cache content:");
    zkit_majorobj *f = list->father;
    bool any = false;
    if (f && f->control && f->control->typedata && f->control->typedata->pobjclass == P_ENS) {
        auto *ens = reinterpret_cast<zkit_ens *>(f);
        for (int64_t code = 1; code < globcontrol.plookuplimit; code++) {
            if (!ens->plookup[code]) continue;
            PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(code), 0x2);
            if (ps && list->typedata && static_cast<int>(ps->pobjclass) != list->typedata->pobjclass)
                continue;
            std::fprintf(fp, "\nProp %-12s cache %3d prop slot %3d",
                         ps && ps->author.itemname ? ps->author.itemname : "ILLEGAL",
                         static_cast<int>(code), ens->plookup[code] - 1);
            any = true;
        }
    }
    std::fprintf(fp, any ? "\n" : " (empty)\n");
    frame_end(fp, title);
    std::fflush(fp);
}

int ZBprintObjectListSlots(zkit_control *list) {
    const DumpHold hold;
    char title[128];
    std::snprintf(title, sizeof title, "ChemobjList Prop Names %p (%s)", static_cast<void *>(list),
                  list ? list_name(list) : "none");
    FILE *fp = stderr;
    frame_begin(fp, title);
    int ok = 0;
    if (!list) {
        std::fprintf(fp, "(nil control pointer.)\n");
    } else if (!list->propdesc) {
        std::fprintf(fp, "(nil pointer to prop descriptor.)\n");
    } else {
        std::fprintf(fp,
                     "Property descriptor array ptr: %p allocated slots: %d associated object "
                     "count: %lu\n",
                     static_cast<void *>(list->propdesc), list->status.pvslot_alloc,
                     static_cast<unsigned long>(list->n));
        static const char *const origins[] = {"Error", "Default", "File", "Calc", "ReCalc", "Empty"};
        static const char *const wmodes[] = {"Std", "Must", "Dont", "UMust", "Udont"};
        int shown = 0;
        for (int i = 0; i < static_cast<int>(list->status.pvslot_alloc); i++) {
            const zkit_propdesc &d = list->propdesc[i];
            if (!d.ps) continue;
            const unsigned o = d.status.origin, w = d.status.wmode;
            const zkit_valuetypedesc *t =
                static_cast<int>(d.ps->pvtype) >= 0 && static_cast<int>(d.ps->pvtype) < ZB_MAX_VALUE_TYPES ? &pvtab[d.ps->pvtype] : nullptr;
            std::fprintf(fp, "slot[%2d] %s min:%s max:%s origin %-7s lock:%d wmode:%-5s name:%8s type:%s\n",
                         i, d.status.valid ? "(valid)" : "INVALID",
                         d.status.minvalid ? "(valid)" : "INVALID",
                         d.status.maxvalid ? "(valid)" : "INVALID", o < 6 ? origins[o] : "?",
                         d.status.locked, w < 5 ? wmodes[w] : "?",
                         d.ps->author.itemname ? d.ps->author.itemname : "?",
                         t && t->author.itemname ? t->author.itemname : "?");
            shown++;
        }
        if (!shown) std::fprintf(fp, "(no properties allocated.)\n");
        ok = 1;
    }
    frame_end(fp, title);
    return ok;
}

int ZBprintObjectListPropertyValues(void *object, zkit_control *list, int all, int maxobjects) {
    const DumpHold hold;
    char title[128];
    if (!list && object) list = O(object)->control;
    std::snprintf(title, sizeof title, "ChemobjList Prop Values %p (%s)", static_cast<void *>(list),
                  list ? list_name(list) : "none");
    FILE *fp = stderr;
    frame_begin(fp, title);
    if (!list) {
        std::fprintf(fp, "(no list.)\n");
        frame_end(fp, title);
        return 0;
    }
    if (!list->first) {
        std::fprintf(fp, "(no list members.)\n");
        frame_end(fp, title);
        return 1;
    }
    if (!list->propdesc) {
        std::fprintf(fp, "(no prop descriptions.)\n");
        frame_end(fp, title);
        return 1;
    }
    int slots[4];
    int nblock = 0, shown = 0;
    const bool single = list->typedata && list->typedata->pobjclass == P_ENS;
    auto flush_block = [&]() {
        if (!nblock) return;
        if (shown) std::fprintf(fp, "----------------------------\n");
        std::fprintf(fp, "      ");
        for (int k = 0; k < nblock; k++) {
            const char *n = list->propdesc[slots[k]].ps->author.itemname;
            std::fprintf(fp, "%-30s", n ? n : "?");
        }
        std::fputc('\n', fp);
        int count = 0;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            if (object && o != O(object) && !single) continue;
            if (maxobjects > 0 && count >= maxobjects) break;
            std::fprintf(fp, "[%3d] ", slots[0]);
            for (int k = 0; k < nblock; k++) print_value_cell(fp, list, slots[k], o);
            std::fputc('\n', fp);
            count++;
            if (single) break;
        }
        shown++;
        nblock = 0;
    };
    for (int i = 0; i < static_cast<int>(list->status.pvslot_alloc); i++) {
        const zkit_propdesc &d = list->propdesc[i];
        if (!d.ps || d.status.nthofset || (!all && !d.status.valid)) continue;
        slots[nblock++] = i;
        if (nblock == 4) flush_block();
    }
    flush_block();
    if (!shown) std::fprintf(fp, "(All slots unref'd or invalid.)\n");
    frame_end(fp, title);
    return 1;
}

int ZBprintEns(zkit_ens *ens) {
    const DumpHold hold;
    const char *title = "Ensemble output";
    std::fflush(stderr);
    frame_begin(stdout, title);
    std::fflush(stdout);
    if (ens) {
        print_chemobj(ens);
        print_props_of(&ens->e, 1, 100);
        print_props_of(&ens->a, 1, 200);
        print_props_of(&ens->b, 1, 200);
        print_props_of(&ens->m, 1, 100);
        print_props_of(&ens->r, 1, 100);
    } else {
        std::printf("(empty)\n");
    }
    std::fflush(stderr);
    frame_end(stdout, title);
    std::fflush(stdout);
    return ens ? 1 : 0;
}

int print_eprops(void *o, int all) { return print_class_props(o, all, P_ENS, nullptr); }
int print_aprops(void *o, int all) { return print_class_props(o, all, P_ATOM, nullptr); }
int print_bprops(void *o, int all) { return print_class_props(o, all, P_BOND, nullptr); }
int print_mprops(void *o, int all) { return print_class_props(o, all, P_MOL, nullptr); }
int print_rprops(void *o, int all) { return print_class_props(o, all, P_RING, nullptr); }
int print_gprops(void *o, int all) { return print_class_props(o, all, P_GROUP, "group"); }
int print_oprops(void *o, int all) { return print_class_props(o, all, P_SURFACE, "surface"); }
int print_xprops(void *o, int all) { return print_class_props(o, all, P_REACTION, nullptr); }
int print_dprops(void *o, int all) { return print_class_props(o, all, P_DATASET, nullptr); }
int print_fprops(void *o, int all) { return print_class_props(o, all, P_MOLFILE, nullptr); }
int print_tprops(void *o, int all) {
    const DumpHold hold;
    if (o) {
        zkit_chemobj *obj = O(o);
        const int cls = obj->control && obj->control->typedata
                            ? static_cast<int>(obj->control->typedata->pobjclass)
                            : -1;
        if (cls != P_TABLE) {
            std::fprintf(stderr, "object is not a table\n");
            return 0;
        }
    }
    return print_class_props(o, all, P_TABLE, nullptr);
}

void ZBprintObjectType(void *object) {
    const DumpHold hold;
    zkit_chemobj *o = O(object);
    if (!o) std::printf("No object.\n");
    else if (!o->control) std::printf("No control.\n");
    else if (!o->control->typedata) std::printf("No typedata.\n");
    else std::printf("%s\n", list_name(o->control));
    std::fflush(stdout);
}

void ZBprintScratch(zkit_control *list) {
    const DumpHold hold;
    std::fprintf(stderr, "Scratch data:\n");
    if (!list) return;
    int i = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next, i++)
        std::fprintf(stderr, "%d: %4ld %ld\n", i, static_cast<long>(ZBgetObjectLabel(o)),
                     static_cast<long>(o->scratch.ll));
}

void print_abonds(zkit_atom *atom) {
    const DumpHold hold;
    if (!atom || !atom->nabonds) {
        std::fprintf(stderr, "No atom bonds.\n");
        return;
    }
    zkit_control *bl = atom->bonds[0] ? atom->bonds[0]->control : nullptr;
    PropAccess type, order;
    access(bl, ZBPROP(kB_TYPE), true, &type);
    access(bl, ZBPROP(kB_ORDER), true, &order);
    PropDefinitionP tps = ZBgetPropDefinition(ZBPROP(kB_TYPE), 0x2);
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) {
            std::fprintf(stderr, "NULL bond pointer.\n");
            continue;
        }
        char name[128] = "?";
        if (tps && tps->penum) ZBencodeBitsetEnum(name, sizeof name, static_cast<uint32_t>(cell_l(O(b), type)), tps->penum);
        std::fprintf(stderr, "Bond %ld - %ld type %s order %ld\n",
                     alabel(b->nbatoms > 0 ? b->atoms[0] : nullptr),
                     alabel(b->nbatoms > 1 ? b->atoms[1] : nullptr), name, cell_l(O(b), order));
    }
}

void print_batoms(zkit_bond *bond) {
    const DumpHold hold;
    if (!bond) {
        std::fprintf(stderr, "NULL bond pointer.\n");
        return;
    }
    if (!bond->nbatoms) {
        std::fprintf(stderr, "No bond atoms.\n");
        return;
    }
    PropAccess order, sym;
    if (access(O(bond)->control, ZBPROP(kB_ORDER), false, &order))
        std::fprintf(stderr, "[%ld] ", cell_l(O(bond), order));
    zkit_control *al = bond->atoms[0] ? bond->atoms[0]->control : nullptr;
    const bool have = access(al, ZBPROP(kA_SYMBOL), true, &sym);
    for (uint32_t i = 0; i < bond->nbatoms; i++) {
        zkit_atom *a = bond->atoms[i];
        const char end = i + 1 < bond->nbatoms ? ' ' : '\n';
        if (!a) std::fprintf(stderr, "NN%c", end);
        else std::fprintf(stderr, "%ld[%s]%c", alabel(a), symbol(O(a), sym, have).c_str(), end);
    }
}

void print_bonds(zkit_ens *ens) {
    const DumpHold hold;
    if (!ens) return;
    std::fprintf(stderr, "%ld bonds:\n", static_cast<long>(ens->b.n));
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) print_batoms(reinterpret_cast<zkit_bond *>(o));
}

void print_connec(zkit_ens *ens) {
    const DumpHold hold;
    if (!ens) return;
    PropAccess sym, xyz, order;
    const bool hs = access(&ens->a, ZBPROP(kA_SYMBOL), true, &sym);
    const bool hx = access(&ens->a, ZBPROP(kA_XYZ), false, &xyz);
    const bool ho = access(&ens->b, ZBPROP(kB_ORDER), true, &order);
    static const char kOrders[] = "?-=*#";
    long n = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, n++) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        std::fprintf(stderr, "%ld:[%s] %d->%c", alabel(a), symbol(o, sym, hs).c_str(),
                     static_cast<int>(a->nabonds), a->nabonds ? ' ' : '\n');
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            zkit_atom *p = nullptr;
            for (uint32_t k = 0; b && k < b->nbatoms; k++)
                if (b->atoms[k] != a) p = b->atoms[k];
            const char end = i + 1 < a->nabonds ? ' ' : '\n';
            if (hx && p) {
                double c1[3], c2[3];
                double d = 0;
                if (coordinates(o, xyz, c1) && coordinates(O(p), xyz, c2))
                    for (int k = 0; k < 3; k++) d += (c1[k] - c2[k]) * (c1[k] - c2[k]);
                long bo = ho && b ? cell_l(O(b), order) : 0;
                char oc[2] = {kOrders[bo >= 0 && bo <= 4 ? bo : 0], '\0'};
                zkit::c_fprintf(stderr, "%ld[%s%s](%.2f)%c", alabel(p), oc,
                             symbol(O(p), sym, hs).c_str(), __builtin_sqrt(d), end);
            } else {
                std::fprintf(stderr, "%ld[%s]%c", alabel(p), symbol(O(p), sym, hs && p).c_str(), end);
            }
        }
    }
    std::fprintf(stderr, "TOTAL %ld atoms\n", n);
}

void print_rings(zkit_ens *ens) {
    const DumpHold hold;
    if (!ens) return;
    std::fprintf(stderr, "%lu rings\n", static_cast<unsigned long>(ens->r.n));
    int i = 0;
    for (zkit_chemobj *o = ens->r.first; o; o = o->next, i++) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        std::fprintf(stderr, "ring %d addr %p size %d:", i, static_cast<void *>(o),
                     static_cast<int>(c->nobjs));
        for (uint32_t k = 0; k < c->nobjs; k++)
            std::fprintf(stderr, " %ld", alabel(reinterpret_cast<zkit_atom *>(c->objs[k])));
        std::fputc('\n', stderr);
    }
}

void print_mols(zkit_ens *ens) {
    const DumpHold hold;
    if (!ens) return;
    std::fprintf(stderr, "%lu mols\n", static_cast<unsigned long>(ens->m.n));
    int i = 0;
    for (zkit_chemobj *o = ens->m.first; o; o = o->next, i++)
        std::fprintf(stderr, "mol %d addr %p\n", i, static_cast<void *>(o));
}

void ZBprintAtomVector(int count, zkit_atom **atoms) {
    const DumpHold hold;
    std::fprintf(stderr, "Atom vector size %d:", count);
    for (int i = 0; atoms && i < count; i++) std::fprintf(stderr, " %ld", alabel(atoms[i]));
    std::fputc('\n', stderr);
}

void alabels(zkit_atom *atom, ...) {
    const DumpHold hold;
    va_list ap;
    va_start(ap, atom);
    for (zkit_atom *a = atom; a; a = va_arg(ap, zkit_atom *)) std::fprintf(stderr, "%ld ", alabel(a));
    va_end(ap);
    std::fputc('\n', stderr);
}

void print_charges(void *object) {
    const DumpHold hold;
    zkit_chemobj *o = O(object);
    if (!o || !o->control) return;
    zkit_control *list = o->control;
    const bool whole = list->typedata && list->typedata->pobjclass == P_ENS;
    if (whole) list = &reinterpret_cast<zkit_ens *>(o)->a;
    const int codes[2] = {kA_FORMAL_CHARGE, kA_FREE_ELECTRONS};
    const char *const yes[2] = {"Charges valid: ", "Electrons valid: "};
    const char *const no[2] = {"Charges not valid.", "Electrons not valid."};
    for (int k = 0; k < 2; k++) {
        PropAccess pac;
        if (!access(list, ZBPROP(codes[k]), false, &pac)) {
            std::fprintf(stderr, "%s\n", no[k]);
            continue;
        }
        std::fprintf(stderr, "%s", yes[k]);
        if (whole)
            for (zkit_chemobj *a = list->first; a; a = a->next) std::fprintf(stderr, "%ld ", cell_l(a, pac));
        else
            std::fprintf(stderr, "%ld ", cell_l(o, pac));
        std::fputc('\n', stderr);
    }
}

void print_label_charges(zkit_ens *ens, long label) {
    const DumpHold hold;
    if (ens)
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            if (alabel(reinterpret_cast<zkit_atom *>(o)) == label) {
                print_charges(o);
                return;
            }
    std::fprintf(stderr, "Atom label not found\n");
}

void print_alprops(long label, zkit_ens *ens) {
    const DumpHold hold;
    if (ens)
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            if (alabel(reinterpret_cast<zkit_atom *>(o)) == label) {
                print_aprops(o, 1);
                print_abonds(reinterpret_cast<zkit_atom *>(o));
                return;
            }
    std::fprintf(stderr, "label not found\n");
}

void debug_bitfield(zkit_control *list) {
    const DumpHold hold;
    if (!list) {
        std::fprintf(stderr, "NULL control.\n");
        return;
    }
    std::fprintf(stderr, "Used:  ");
    for (int i = 31; i >= 0; i--) std::fputc((list->bitsused >> i) & 1u ? '1' : '0', stderr);
    std::fprintf(stderr, "\n-------------------------------------------\n");
    int k = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next, k++) {
        std::fprintf(stderr, "Obj%02d:", k);
        for (int i = 31; i >= 0; i--) std::fputc((o->bits >> i) & 1u ? '1' : '0', stderr);
        std::fputc('\n', stderr);
        if (list->typedata && list->typedata->pobjclass == P_ENS) break;
    }
}

void dump_pd(zkit_control *list) {
    const DumpHold hold;
    if (!list) {
        std::fprintf(stderr, "Ctl is NULL\n");
        return;
    }
    if (!list->propdesc) {
        std::fprintf(stderr, "Propdesc is NULL\n");
        return;
    }
    std::fprintf(stderr, "ChemobjList %p pdslots %d lock %d\n", static_cast<void *>(list),
                 list->status.pvslot_alloc, list->status.locked);
    for (int i = 0; i < static_cast<int>(list->status.pvslot_alloc); i++) {
        const zkit_propdesc &d = list->propdesc[i];
        std::fprintf(stderr, "%3d ps %p (%8s) valid %d minvalid %d maxvalid %d rpc %d\n", i,
                     static_cast<void *>(d.ps),
                     d.ps && d.ps->author.itemname ? d.ps->author.itemname : "",
                     d.status.valid, d.status.minvalid, d.status.maxvalid, d.status.rpcwrite);
    }
}

void dump_cache(zkit_ens *ens) {
    const DumpHold hold;
    if (!ens) return;
    for (int64_t code = 0; code < globcontrol.plookuplimit; code++) {
        std::fprintf(stderr, "Pos %3d Slot(-1) %d", static_cast<int>(code), ens->plookup[code] - 1);
        if (ens->plookup[code]) {
            PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(code), 0x2);
            std::fprintf(stderr, " (%s)", ps && ps->author.itemname ? ps->author.itemname : "ILLEGAL");
        }
        std::fputc('\n', stderr);
    }
}

void print_ensoffset(void *pointer, int offset) {
    const DumpHold hold;
    std::fprintf(stderr, "pointer %p internal atom list offset %d passed atom list offset %d\n",
                 pointer, static_cast<int>(offsetof(zkit_ens, a)), offset);
}

void print_pdef(PropDefinitionP ps) {
    const DumpHold hold;
    if (!ps) return;
    auto t = [](const char *s) { return s ? s : ""; };
    std::fprintf(stderr, "Property %s Id %ld Regid %d Pointer %p\n", t(ps->author.itemname),
                 static_cast<long>(ps->pid), static_cast<int>(ps->author.regid),
                 static_cast<void *>(ps));
    std::fprintf(stderr, "Desc: \"%s\"\n", t(ps->pdescription));
    std::fprintf(stderr, "Params: \"%s\"\n", t(ps->parameters));
    std::fprintf(stderr, "DefParams: \"%s\"\n", t(ps->default_parameters));
    std::fprintf(stderr, "Structure: \"%s\"\n", t(ps->subfields));
    std::fprintf(stderr, "Author: \"%s\" Vers: \"%s\" Date: %lu\n", t(ps->author.author),
                 t(ps->author.version), static_cast<unsigned long>(ps->author.date));
}

void ZBdumpPrefcount(void) {
    const DumpHold hold;
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("E_SCREEN"), 0x2);
    if (!ps) std::fprintf(stderr, "E_SCREEN not in system\n");
    else
        std::fprintf(stderr, "E_SCREEN pid %d pref %d\n", static_cast<int>(ps->pid),
                     ZBgetPropRefcount(ps));
}

int ZBcheckCache(zkit_ens *ens) try {
    const DumpHold hold;
    if (!ens) return 0;
    int ok = 1;
    zkit_control *lists[] = {&ens->e, &ens->m, &ens->a, &ens->b, &ens->r};
    // The first property of each class seen in each slot, for clash reports.
    std::map<std::pair<int, int>, std::string> seen;
    for (int64_t code = 1; code < globcontrol.plookuplimit; code++) {
        const int e = ens->plookup[code];
        if (!e) continue;
        const int slot = e - 1;
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(code), 0x2);
        const char *name = ps && ps->author.itemname ? ps->author.itemname : "ILLEGAL";
        zkit_control *list = nullptr;
        int li = -1;
        if (ps)
            for (int k = 0; k < 5; k++)
                if (lists[k]->typedata && lists[k]->typedata->pobjclass == static_cast<int>(ps->pobjclass)) {
                    list = lists[k];
                    li = k;
                }
        const zkit_propdesc *d = list && list->propdesc && slot < static_cast<int>(list->status.pvslot_alloc)
                                     ? &list->propdesc[slot]
                                     : nullptr;
        if (!d || !d->ps) {
            std::fprintf(stderr, "Warning: NULL pd for prop %s in cache (slot %d)\n", name, slot);
            ok = 0;
            continue;
        }
        if (d->ps->pid != static_cast<PropCode>(code)) {
            std::fprintf(stderr, "Warning: Prop %s in cache (slot %d) has wrong id (%d %d)\n", name,
                         slot, static_cast<int>(code), static_cast<int>(d->ps->pid));
            ok = 0;
        }
        if (ZBgetPropRefcount(d->ps) <= 0) {
            std::fprintf(stderr, "Warning: Unref prop %s in cache (slot %d)\n", name, slot);
            ok = 0;
        }
        if (li >= 0) {
            auto [it, fresh] = seen.emplace(std::make_pair(li, slot), name);
            if (!fresh) {
                std::fprintf(stderr, "Panic: Slot assignment clash in slot %d for properties %s and %s\n",
                             slot, it->second.c_str(), name);
                ok = 0;
            }
        }
    }
    return ok;
} catch (...) {
    zkit::report_exception("ZBcheckCache", nullptr);
    return 0;
}

// ---- filters and properties ------------------------------------------------------------

void print_filter(PropFilter *filter) {
    const DumpHold hold;
    const char *title = "Filter output";
    FILE *fp = stdout;
    frame_begin(fp, title);
    if (!filter) {
        std::fprintf(fp, "NO FILTER\n");
    } else {
        static const char *const ops[] = {"NONE", "EXACT", "SMALLER", "LARGER", "RANGE", "NOT",
                                          "BITSET", "BITUNSET", "ALTERNATIVE", "NEITHER", "LE", "GE"};
        static const char *const modes[] = {"SIMPLE", "BOTH", "EXACTLYONE", "ALLATOMS",
                                            "SOMEATOMS", "NOATOMS", "DIFFATOMS", "ALLNEIGHBORS",
                                            "SOMENEIGHBORS", "NONEIGHBORS", "DIFFNEIGHBORS"};
        PropDefinitionP ps = filter->fcode ? ZBgetPropDefinition(filter->fcode, 0x2) : nullptr;
        std::fprintf(fp, "Filter Basis Prop: %ld (%s)\n", ps ? static_cast<long>(ps->pid) : 0L,
                     ps && ps->author.itemname ? ps->author.itemname : "NO VALID PROP NAME");
        const int op = filter->foperator, mode = filter->fmode;
        std::fprintf(fp, "Filter Op:         %d (%s)\n", op, op >= 0 && op < 12 ? ops[op] : "?");
        std::fprintf(fp, "Filter Mode:       %d (%s)\n", mode,
                     mode >= 0 && mode < 11 ? modes[mode] : "?");
        auto t = [](const char *x) { return x ? x : ""; };
        std::fprintf(fp, "String Values: `%s' `%s' `%s'\n", t(filter->string_fv1),
                     t(filter->string_fv2), t(filter->string_fv3));
    }
    frame_end(fp, title);
    std::fflush(fp);
}

// The names of a filter status byte.
void print_filter_bits(FILE *fp, unsigned bits) {
    char buf[128];
    ZBencodeBitsetEnum(buf, sizeof buf, bits, "^NONE:DEFINED:NONDEFAULT:NONMAGIC:X0:X1:X2:X3:X4");
    std::fprintf(fp, "%s", bits ? buf : "NONE");
}

void print_filter_status(PropAccessP pac) {
    const DumpHold hold;
    if (!pac || !pac->ctl || pac->slot < 0 || !pac->ctl->propdesc) return;
    const zkit_propdesc &d = pac->ctl->propdesc[pac->slot];
    std::fprintf(stderr, "filter bit status: scope: %d nondef: %d nonmagic: %d\n", d.status.scopevalid,
                 d.status.nondefvalid, d.status.nonmagicvalid);
    std::fprintf(stderr, "item filter status:\n");
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        print_filter_bits(stderr, o->ok && pac->slot < o->pvslot_alloc ? o->ok[pac->slot] : 0u);
        std::fputc('\n', stderr);
        if (pac->ctl->typedata && pac->ctl->typedata->pobjclass == P_ENS) break;
    }
}

void print_prop_filter_status(void *object, PropArg prop) {
    const DumpHold hold;
    zkit_chemobj *o = O(object);
    if (!o) return;
    zkit_majorobj *major = o->control && o->control->father ? o->control->father
                                                            : reinterpret_cast<zkit_majorobj *>(o);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(prop, major, nullptr, &pac) && pac.slot >= 0) print_filter_status(&pac);
}

int pvout(char *buffer, PropValueP value, PropDefinitionP ps) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    if (!value || !ps) return 0;
    ZBPvStringOutputFunc out = zb10_output_method(ps->pvtype);
    if (!out) return 0;
    size_t len = 0;
    return out(buffer, 1024, value, 0, 0, ps->penum, ps->precision, ps, -1, &len);
}

void propdebug(void *object, PropArg prop) {
    const DumpHold hold;
    zkit_chemobj *o = O(object);
    zkit_majorobj *major = !o ? nullptr
                           : o->control && o->control->father ? o->control->father
                                                              : reinterpret_cast<zkit_majorobj *>(o);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!major || !ZBneedValid(prop, major, nullptr, &pac) || pac.slot < 0) {
        std::fprintf(stderr, "Not valid.\n");
        return;
    }
    const zkit_propdesc &d = pac.ctl->propdesc[pac.slot];
    std::fprintf(stderr, "Valid prop %s (%ld entries): (Defined %d Magic %d Nondef %d)\n",
                 pac.ps && pac.ps->author.itemname ? pac.ps->author.itemname : "?",
                 static_cast<long>(pac.ctl->n), d.status.scopevalid, d.status.nonmagicvalid,
                 d.status.nondefvalid);
    char buf[4096];
    for (zkit_chemobj *x = pac.ctl->first; x; x = x->next) {
        size_t len = 0;
        buf[0] = '\0';
        ZBpropValueToString(buf, sizeof buf, &pac, x, 0, 0, 0, -1, -1, &len);
        const unsigned st = x->ok && pac.slot < x->pvslot_alloc ? x->ok[pac.slot] : 0u;
        std::printf("%s", buf);
        if (st & FILTERSTAT_DEFINED) std::printf(" -defined-");
        if (st & FILTERSTAT_NONMAGIC) std::printf(" -nonmagic-");
        if (st & FILTERSTAT_NONDEFAULT) std::printf(" -nondefault-");
        std::printf(" Filter: %x\n", st);
        if (pac.ctl->typedata && pac.ctl->typedata->pobjclass == P_ENS) break;
    }
    std::fflush(stdout);
    PropValue *vals[2] = {d.status.maxvalid ? const_cast<PropValue *>(&d.maxv) : nullptr,
                          d.status.minvalid ? const_cast<PropValue *>(&d.minv) : nullptr};
    const char *const names[2] = {"Max", "Min"};
    for (int k = 0; k < 2; k++) {
        if (!vals[k]) {
            std::fprintf(stderr, "%s invalid.\n", names[k]);
            continue;
        }
        char out[1024];
        pvout(out, vals[k], pac.ps);
        std::fprintf(stderr, "%s: %s\n", names[k], out);
    }
}

int ZBprintPac(int slot, zkit_control *list, void *staticdata, int all) {
    const DumpHold hold;
    const char *title = "Pac output";
    FILE *fp = stderr;
    frame_begin(fp, title);
    std::fprintf(fp, "Slot %d ChemobjList %p Entries %lu Table %p StaticData %p\n", slot,
                 static_cast<void *>(list), static_cast<unsigned long>(list ? list->n : 0),
                 static_cast<void *>(list ? list->propdesc : nullptr), staticdata);
    std::fflush(fp);
    print_control(list);
    ZBprintObjectListSlots(list);
    ZBprintObjectListPropertyValues(nullptr, list, all, 0);
    frame_end(fp, title);
    return list ? 1 : 0;
}

void print_qhandles(zkit_control *list) {
    const DumpHold hold;
    if (!list) {
        std::fprintf(stderr, "NULL control pointer.\n");
        return;
    }
    if (!list->first) {
        std::fprintf(stderr, "No entries.\n");
        return;
    }
    if (!list->typedata || !(list->typedata->flags & OBJCLASS_FATHERVALUES)) {
        std::fprintf(stderr, "Type of queue is %d\n",
                     list->typedata ? static_cast<int>(list->typedata->pobjclass) : -1);
        return;
    }
    int i = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next, i++) {
        const char *h = reinterpret_cast<zkit_majorobj *>(o)->handle;
        std::fprintf(stderr, "Entry %d: %s\n", i, h[0] ? h : "NULL");
    }
}

}  // extern "C"
