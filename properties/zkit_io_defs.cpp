// Property definition files in keyword form, definition blobs and the
// built-in text definitions: recognising a file, reading and checking its
// records, linking them into the database, and writing keyword records.
#include "runtime/zkit_global_int.h"
#include "properties/zkit_io_int.h"
#include "properties/zkit_propdata.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/zkit_malloc_int.h"
#include "zkit_filefmt.h"
#include "runtime/zkit_entry_int.h"

using zbp::blank;
using zbp::dup;
using zbp::name;
using zbio::LineSource;

namespace zbio {
// The XML reader's parts that the file layer calls (zkit_io_xml).
PropDefinitionP read_xml_record(FILE *fp, const char *path, PropDefinitionP def, long *lc,
                                const std::string &pending, ErrorFuncP ef, bool *failed);
}  // namespace zbio

namespace {

// A definition's name is matched by its first ZB_MAXPROPNAME - 1
// characters (a lookup cuts the name asked for to them): a longer one read
// from a file or text is cut to them, so that the definition can be found
// and a file read again replaces it.
void cut_name(PropDefinitionP def) {
    char *n = def ? def->author.itemname : nullptr;
    if (n && strnlen(n, ZB_MAXPROPNAME) >= ZB_MAXPROPNAME) n[ZB_MAXPROPNAME - 1] = 0;
}

}  // namespace

bool zbio::may_read_into(PropDefinitionP def, ErrorFuncP ef) {
    if (zbp::write_lock_possible(def)) return true;
    ZBerror(ef, 451, ZB_MAXPROPTHREADS);
    return false;
}

bool zbio::finish_read(PropDefinitionP def, const char *path, bool allocated, int regidlimit, ErrorFuncP ef) {
    cut_name(def);
    ZBfree(def->file);
    def->file = path ? dup(path) : nullptr;
    if (allocated && def->author.regid <= regidlimit) def->author.regid = 0;
    if (zbp::update_description(def)) return true;
    ZBerror(ef, 451, ZB_MAXPROPTHREADS);
    return false;
}

bool zbio::finish_read_copy(PropDefinitionP def, zbp::ReadCopy &copy, const char *path, bool slot_params,
                            ErrorFuncP ef) {
    PropDefinitionP c = copy.rec;
    cut_name(c);
    ZBclearFileList(&c->file, 1);
    c->file = path ? dup(path) : nullptr;
    if (!zbp::move_read_copy(def, copy, slot_params, ef)) return false;
    if (zbp::update_description(def)) return true;
    ZBerror(ef, 451, ZB_MAXPROPTHREADS);
    return false;
}

namespace {

// Completes a keyword record read from a file or blob: the thread slot's
// parameters, then the common end (see zbio::finish_read).
bool finish_record(PropDefinitionP def, const char *path, bool allocated, int regidlimit, ErrorFuncP ef) {
    ZBfree(def->ptdata[0].parameters);
    def->ptdata[0].parameters = dup(def->parameters);
    zbp::parameters_changed();
    return zbio::finish_read(def, path, allocated, regidlimit, ef);
}

}  // namespace

PropDefinitionP zbio::begin_read(PropDefinitionP &def, zbp::ReadCopy &copy, bool check_lock, ErrorFuncP ef) {
    if (!def) return def = ZBallocatePropDefinition(ef, 1);
    if (check_lock && !may_read_into(def, ef)) return nullptr;
    if (!ZBdynamizePropDefinition(def, 0)) {
        ZBerror(ef, 451, ZB_MAXPROPTHREADS);
        return nullptr;
    }
    return zbp::make_read_copy(def, copy, ef) ? copy.rec : nullptr;
}

bool zbio::end_read(PropDefinitionP def, bool allocated, zbp::ReadCopy &copy, const char *path, bool slot_params,
                    ErrorFuncP ef) {
    bool ok;
    if (!allocated) ok = finish_read_copy(def, copy, path, slot_params, ef);
    else if (slot_params) ok = finish_record(def, path, allocated, 999, ef);
    else ok = finish_read(def, path, allocated, 999, ef);
    if (!ok && allocated) ZBfreePropDefinition(def);
    return ok;
}

bool zbio::end_xml_read(PropDefinitionP def, PropDefinitionP into, bool allocated, zbp::ReadCopy &copy,
                        const char *path, bool slot_params, ErrorFuncP ef) {
    if (!allocated) ZBpostprocessXMLPropertyDefinitionRead(into, ef);
    if (!end_read(def, allocated, copy, path, slot_params, ef)) return false;
    if (allocated) ZBpostprocessXMLPropertyDefinitionRead(def, ef);
    return true;
}

namespace {

// Decodes the special values so that a bad default shows at once.
void decode_special(PropDefinitionP def, ErrorFuncP ef) {
    ZBpropDefault(def, ef, nullptr);
    ZBpropMagic(def, ef, nullptr);
    ZBpropNull(def, ef, nullptr, nullptr, nullptr);
    ZBpropNullRange(def, ef, nullptr, nullptr);
    ZBpropMinMax(def, ef, nullptr, nullptr);
}

// The parameter set-up of a read record: XML records regenerate the legacy
// text only when it is empty; keyword records parse it.
void setup_parameters(PropDefinitionP def, ErrorFuncP ef) {
    if (def->pstatus & zbio::kXMLRead) {
        if (blank(def->parameters)) ZBrestoreSimplePropParameters(def, ef);
    } else {
        ZBsetupParsedPropParameters(def, ef);
    }
}

void trace_failure(const char *path) {
    const char *msg = nullptr;
    ZBgetLastErrorPtr(0, &msg);
    ZBtrace(ZB_TR_PCALC, "read property definition from %s FAILED: %s", path ? path : "(text)",
            msg ? msg : "");
    ZBtrace(ZB_TR_INIT, "read property definition from %s FAILED: %s", path ? path : "(text)",
            msg ? msg : "");
}

bool source_at_end(FILE *fp, const char **cursor) {
    LineSource src;
    src.fp = fp;
    src.cursor = fp ? nullptr : cursor;
    return src.at_end();
}

// One keyword record; *status -1 on error, 0 when none is left.
PropDefinitionP read_keyword_record(FILE *fp, const char **cursor, const char *path,
                                    PropDefinitionP def, long *lc, ErrorFuncP ef, int *status) {
    ZBtrace(ZB_TR_PCALC, "read property definition record from %s", path ? path : "(text)");
    bool allocated = def == nullptr;
    // (a caller's record is read into a copy, moved in at the end)
    zbp::ReadCopy copy;
    PropDefinitionP into = zbio::begin_read(def, copy, true, ef);
    if (!into) {
        *status = -1;
        return nullptr;
    }
    long mine = 0;
    long *counter = lc ? lc : &mine;
    // Blank and comment lines alone make no record: the record is the next
    // stretch that holds a keyword line.
    bool any = false;
    int res;
    do {
        res = zbio::read_table_record(fp, cursor, io_property, into, counter, path, &into->ptdata[0].ipinfo,
                                      ef, &any);
    } while (res >= 0 && !any && !source_at_end(fp, cursor));
    if (res < 0 || !any) {
        *status = res < 0 ? -1 : 0;
        if (res < 0) trace_failure(path);
        if (allocated) ZBfreePropDefinition(def);
        zbp::drop_read_copy(copy);
        return nullptr;
    }
    __atomic_and_fetch(&into->pstatus, ~(PS_VIAREFERENCE | PS_BUILTIN), __ATOMIC_RELEASE);
    if (!zbio::end_read(def, allocated, copy, path, true, ef)) {
        *status = -1;
        return nullptr;
    }
    *status = 1;
    return def;
}

// Takes a replaced definition out of the database.  A built-in held in a
// heap record stops counting as built-in, so that it is freed once the last
// object that still refers to it lets go.
void retire(PropDefinitionP old, ErrorFuncP ef) {
    if (__atomic_load_n(&old->pstatus, __ATOMIC_ACQUIRE) & PS_HEAPBUILTIN)
        __atomic_and_fetch(&old->pstatus, ~(PS_BUILTIN | PS_HEAPBUILTIN), __ATOMIC_RELEASE);
    ZBdeletePropDefinition(old, ef);
}

// The rows a definition file is written with: all of io_property but the
// by-reference row, whose bit tells this process's use of the definition,
// not the file (the shared record is not touched to hide it).
struct FileRows {
    IODescriptor rows[ZB_IO_PROPERTY_ROWS + 1];
    FileRows() : rows() {
        size_t n = 0;
        for (const IODescriptor *r = io_property; r->keyword; ++r)
            if (std::strcmp(r->keyword, "VIAREFERENCE") != 0) rows[n++] = *r;
    }
};

const IODescriptor *file_rows() {
    static const FileRows table;
    return table.rows;
}

// Which form a file is in: 1 keyword, 2 XML, 0 neither.  The recognised
// line is consumed; for XML what follows its declaration is kept.
int recognise(FILE *fp, std::string &pending, long *lines) {
    LineSource src;
    src.fp = fp;
    while (src.next()) {
        (*lines)++;
        const std::string &l = src.line;
        size_t x = l.find("<?xml");
        if (x != std::string::npos) {
            size_t e = l.find("?>", x);
            if (e != std::string::npos) pending = l.substr(e + 2);
            return 2;
        }
        if (!l.empty() && l[0] == '#' && l.find("Property Definition") != std::string::npos) return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

PropDefinitionP ZBreadPropDefinitionRecord(FILE *fp, const char *path, PropDefinitionP def,
                                           long *linecount, ErrorFuncP ef) {
    if (!fp) return nullptr;
    int status = 0;
    return read_keyword_record(fp, nullptr, path, def, linecount, ef, &status);
}

}  // extern "C"

namespace {

// With several threads a definition in use is not read again: the file
// names the property it defines.  The definition of the file's name when
// it is kept so, or NULL.
PropDefinitionP kept_definition(const char *path) {
    // (the counts read unlocked: they change under the global mutex)
    const int libthreads = __atomic_load_n(&globcontrol.nlibthreads, __ATOMIC_RELAXED);
    const int others = __atomic_load_n(&globcontrol.ntclthreads, __ATOMIC_RELAXED) +
                       __atomic_load_n(&globcontrol.nscanthreads, __ATOMIC_RELAXED);
    if (!path || !(libthreads || others > 1)) return nullptr;
    char base[ZB_MAXPROPNAME + 1];
    const char *b = strbasename(path);
    std::snprintf(base, sizeof base, "%s", b ? b : path);
    char *dot = std::strrchr(base, '.');
    if (dot) *dot = 0;
    strupper(base);
    return ZBgetPropDefinition(reinterpret_cast<PropArg>(base), 2);
}

}  // namespace

int zbio::read_definition_file(
    FILE *fp, const char *path, int asinstance, ErrorFuncP ef, PropDefinitionP *firstdef,
    const std::function<void(const std::vector<PropDefinitionP> &, PropDefinitionP)> &linked_step) {
    if (firstdef) *firstdef = nullptr;
    PropDatabase *db = &globcontrol.propdb;
    if (PropDefinitionP old = kept_definition(path)) {
        if (firstdef) *firstdef = old;
        if (linked_step) {
            if (!ZBlockPropertyDB(db, 1)) {
                ZBerror(ef, 1);
                return -1;
            }
            zkit::ScopeExit held([db] { ZBunlockPropertyDB(db, 1); });
            linked_step({}, old);
        }
        return 1;
    }
    bool opened = false;
    if (!fp) {
        if (!path) return 0;
        fp = std::fopen(path, "r");
        if (!fp) {
            char msg[256];
            ZBgetErrnoMsg(errno, msg, sizeof msg);
            ZBerror(ef, 2, path, "r", msg);
            return 0;
        }
        opened = true;
    }
    // The file opened here is closed on every way out, also by an exception.
    zkit::ScopeExit close([&] {
        if (opened) std::fclose(fp);
    });
    std::string pending;
    long lc = 0;
    int form = recognise(fp, pending, &lc);
    if (!form) {
        ZBerror(ef, 109);
        return 0;
    }
    // Every record is read and checked before any is linked, so that a bad
    // record leaves the database as it was.  The records are read before
    // the database's write lock is taken: a record's filters are looked up
    // in the filter table, whose users take its mutex before the database
    // lock, never after.
    std::vector<PropDefinitionP> defs;
    // The records read and not linked (from the first one past `linked`)
    // are freed however the reading ends.
    size_t linked = 0;
    zkit::ScopeExit unlinked([&] {
        for (size_t j = linked; j < defs.size(); ++j) ZBfreePropDefinition(defs[j]);
        defs.clear();
    });
    LineSource probe;
    probe.fp = fp;
    for (;;) {
        // (room for the record before it is read, made by doubling)
        if (defs.size() == defs.capacity()) defs.reserve(2 * defs.size() + 16);
        PropDefinitionP d = nullptr;
        if (form == 2) {
            bool failed = false;
            d = zbio::read_xml_record(fp, path, nullptr, &lc, pending, ef, &failed);
            pending.clear();
            if (failed) {
                return -1;
            }
        } else {
            int status = 0;
            d = read_keyword_record(fp, nullptr, path, nullptr, &lc, ef, &status);
            if (status < 0) {
                return -1;
            }
        }
        if (!d) break;
        defs.push_back(d);
        if (!(d->pstatus & zbio::kXMLRead) && d->subfields && !ZBparsePropDefinitionCompoundFields(d, ef)) {
            return -1;
        }
        if (probe.at_end()) break;
    }
    // (a write lock refused, the thread finding no room to note its hold:
    // error 1 is recorded, and the database is not touched without it)
    if (!ZBlockPropertyDB(db, 1)) {
        ZBerror(ef, 1);
        return -1;
    }
    zkit::ScopeExit held([db] { ZBunlockPropertyDB(db, 1); });
    // (the file's definition, linked by another thread while the file was
    // read, is kept as above)
    if (PropDefinitionP old = kept_definition(path)) {
        if (firstdef) *firstdef = old;
        if (linked_step) linked_step({}, old);
        return 1;
    }
    // (a definition that is locked, perhaps by another thread while the file
    // was read, is not redefined)
    for (PropDefinitionP d : defs) {
        PropDefinitionP old = ZBgetPropDefinition(reinterpret_cast<PropArg>(d->author.itemname), 3);
        if (old && (old->pflags & LOCKED)) {
            ZBerror(ef, 497, name(old));
            return -1;
        }
    }
    int count = 0;
    // (the records linked and not replaced by a later one of the file)
    std::vector<PropDefinitionP> kept;
    if (linked_step) kept.reserve(defs.size());
    // (the records of the file linked so far, and their places in kept)
    std::unordered_map<PropDefinitionP, size_t> mine;
    mine.reserve(defs.size());
    size_t dropped = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        PropDefinitionP d = defs[i];
        PropDefinitionP old = ZBgetPropDefinition(reinterpret_cast<PropArg>(d->author.itemname), 3);
        if (old && asinstance) {
            d->pid = old->pid;
            int top = ZBgetHighestPropDefinitionInstance(d->author.itemname);
            d->instance = (top < 1 ? 1 : top) + 1;
            old = nullptr;  // (stays beside the new instance)
        } else if (old) {
            d->pid = old->pid;
        } else {
            d->pid = db->maxcode + 1;
        }
        // The replaced definition is retired only once its successor is
        // linked (under the same code): a link that fails leaves the name
        // with the definition it had.  The name is unknown to the caches
        // first, so that the definitions waiting for it that the link parses
        // again do not find it cached as unknown.
        ZBremoveFromPropertyCache(db, d->author.itemname, nullptr);
        if (!ZBlinkPropertyDefinition(d, db, 0, ef)) {
            linked = i;
            return -1;
        }
        linked = i + 1;
        if (old) {
            // (a record of this file linked before, replaced by a later one
            // of the same name, counts no more and is not handed back)
            if (auto own = mine.find(old); own != mine.end()) {
                count--;
                if (firstdef && *firstdef == old) *firstdef = d;
                if (linked_step) {
                    kept[own->second] = nullptr;  // (taken out below)
                    dropped++;
                }
                mine.erase(own);
            }
            retire(old, ef);
        }
        decode_special(d, ef);
        setup_parameters(d, ef);
        ZBresolvePropertyFileTagFormatIndex(d, -1);
        ZBremoveFromPropertyCache(db, d->author.itemname, nullptr);
        if (firstdef && !*firstdef) *firstdef = d;
        mine.emplace(d, kept.size());
        if (linked_step) kept.push_back(d);
        count++;
    }
    if (dropped) kept.erase(std::remove(kept.begin(), kept.end(), nullptr), kept.end());
    if (linked_step) linked_step(kept, firstdef ? *firstdef : (kept.empty() ? nullptr : kept[0]));
    return count;
}

extern "C" {

int ZBreadPropDefinitionFile(FILE *fp, const char *path, int asinstance, ErrorFuncP ef,
                             PropDefinitionP *firstdef) try {
    return zbio::read_definition_file(fp, path, asinstance, ef, firstdef, {});
} catch (...) {
    zkit::report_exception("ZBreadPropDefinitionFile", ef);
    return -1;
}

PropDefinitionP ZBparsePropDefinitionBlob(const char *text, long length, int isstring,
                                          const char *filename, PropDefinitionP def,
                                          long *linecount, ErrorFuncP ef) try {
    if (!text) return nullptr;
    // A text given with its length (not as a string) may end without a NUL:
    // nothing past the length is read.
    const bool bounded = !isstring && length >= 0;
    const char *const stop = bounded ? text + strnlen(text, static_cast<size_t>(length)) : nullptr;
    const char *p = text;
    while ((!bounded || p < stop) && zbp::is_white(static_cast<unsigned char>(*p))) p++;
    bool allocated = def == nullptr;
    if (!allocated && !zbio::may_read_into(def, ef)) return nullptr;
    if ((!bounded || stop - p >= 5) && std::strncmp(p, "<?xml", 5) == 0) {
        // (a caller's record is read into a copy, moved in at the end)
        zbp::ReadCopy copy;
        PropDefinitionP into = zbio::begin_read(def, copy, false, ef);
        if (!into) return nullptr;
        // (a string ends at its NUL, whatever length comes with it)
        size_t n = bounded ? static_cast<size_t>(stop - text) : std::strlen(text);
        if (!ZBparseXMLPropertyDefinition(into, text, static_cast<long>(n), ef)) {
            ZBtrace(ZB_TR_PCALC, "failed to parse xml-style property blob");
            if (allocated) ZBfreePropDefinition(def);
            zbp::drop_read_copy(copy);
            return nullptr;
        }
        if (linecount) *linecount += strnnlcnt(text, n);
        __atomic_and_fetch(&into->pstatus, ~PS_VIAREFERENCE, __ATOMIC_RELEASE);
        if (!zbio::end_xml_read(def, into, allocated, copy, filename, true, ef)) return nullptr;
        return def;
    }
    std::string copy;
    const char *src = text;
    if (!isstring && length >= 0) {
        copy.assign(text, strnlen(text, static_cast<size_t>(length)));
        src = copy.c_str();
    }
    const char *cursor = src;
    // (a caller's record is read into a copy, moved in at the end)
    zbp::ReadCopy scratch;
    PropDefinitionP into = zbio::begin_read(def, scratch, false, ef);
    if (!into) return nullptr;
    long mine = 0;
    int res = ZBscanStringWithIOTable(&cursor, io_property, into, linecount ? linecount : &mine,
                                      filename, &into->ptdata[0].ipinfo, ef);
    if (res < 0) {
        ZBtrace(ZB_TR_PCALC, "failed to parse old-style property blob");
        if (allocated) ZBfreePropDefinition(def);
        zbp::drop_read_copy(scratch);
        return nullptr;
    }
    __atomic_and_fetch(&into->pstatus, ~PS_VIAREFERENCE, __ATOMIC_RELEASE);
    if (!zbio::end_read(def, allocated, scratch, filename, true, ef)) return nullptr;
    return def;
} catch (...) {
    zkit::report_exception("ZBparsePropDefinitionBlob", ef);
    return nullptr;
}

PropDefinitionP ZBreadPropDefinitionBlob(const char *text, long length, int isstring,
                                         PropDatabase *db, PropComputeFunc computefunc,
                                         ErrorFuncP ef) try {
    if (!db) db = &globcontrol.propdb;
    const unsigned failed_before = zkmem::failed_allocations();
    PropDefinitionP def = ZBparsePropDefinitionBlob(text, length, isstring, nullptr, nullptr, nullptr, ef);
    auto second_line = [&]() -> std::string {
        std::string t = text ? std::string(text, length < 0 || isstring ? std::strlen(text)
                                                                          : strnlen(text, static_cast<size_t>(length)))
                             : std::string();
        size_t nl = t.find('\n');
        if (nl == std::string::npos) nl = t.find('\r');
        return nl == std::string::npos ? t : t.substr(nl + 1);
    };
    // The warnings name a definition text that is wrong; a text refused
    // because memory ran out is not, and error 1 already tells why (a
    // start-up short of memory would print one for every definition left).
    auto warn = [&](const char *fmt, const char *tracefmt) {
        const char *msg = nullptr;
        ZBgetLastErrorPtr(0, &msg);
        std::string where = second_line();
        if (zkmem::failed_allocations() == failed_before) std::fprintf(stderr, fmt, where.c_str(), msg ? msg : "");
        ZBtrace(ZB_TR_INIT, tracefmt, where.c_str(), msg ? msg : "");
    };
    if (!def) {
        warn("WARNING: built-in property definition not read correctly (%s): %s\n",
             "WARNING: built-in property definition not read correctly (%.80s): %s");
        return nullptr;
    }
    if (!ZBlockPropertyDB(db, 1)) {
        ZBerror(ef, 1);
        ZBfreePropDefinition(def);
        return nullptr;
    }
    zkit::ScopeExit held([db] { ZBunlockPropertyDB(db, 1); });
    PropDefinitionP old = ZBgetPropDefinition(reinterpret_cast<PropArg>(def->author.itemname), 3);
    if (old && (old->pflags & LOCKED)) {
        ZBerror(ef, 497, name(old));
        ZBfreePropDefinition(def);
        return nullptr;
    }
    if (old && (old->pstatus & PS_BUILTIN) && def->pftype == PF_DYNC && blank(globcontrol.objectpath.dirs)) {
        // Without object modules a loadable replacement cannot serve: the
        // built-in stays.
        ZBfreePropDefinition(def);
        return old;
    }
    if (def->subfields && !(def->pstatus & zbio::kXMLRead) && !ZBparsePropDefinitionCompoundFields(def, ef)) {
        warn("WARNING: not parsed correctly (%s): %s\n", "WARNING: not parsed correctly (%.80s): %s");
        ZBfreePropDefinition(def);
        return nullptr;
    }
    def->pid = old ? old->pid : db->maxcode + 1;
    // (the replaced definition is retired once this one is linked under its
    // code: a link that fails leaves the name with the one it had)
    if (!ZBlinkPropertyDefinition(def, db, 0, ef)) {
        ZBfreePropDefinition(def);
        return nullptr;
    }
    if (old) retire(old, ef);
    __atomic_store_n(&def->computefunc, computefunc, __ATOMIC_RELAXED);
    __atomic_or_fetch(&def->pstatus, PS_BUILTIN | PS_HEAPBUILTIN, __ATOMIC_RELEASE);
    setup_parameters(def, ef);
    ZBfree(def->ptdata[0].parameters);
    def->ptdata[0].parameters = zbp::thread_list(def->parameters);
    zbp::parameters_changed();
    decode_special(def, ef);
    ZBremoveFromPropertyCache(db, def->author.itemname, nullptr);
    for (int guard = 0; guard < 64; ++guard) {
        PropDefinitionP other = ZBgetPropDefinition(reinterpret_cast<PropArg>(def->author.itemname), 2);
        if (!other || other == def) break;
        retire(other, ef);
        ZBremoveFromPropertyCache(db, def->author.itemname, nullptr);
    }
    return def;
} catch (...) {
    zkit::report_exception("ZBreadPropDefinitionBlob", ef);
    return nullptr;
}

PropDefinitionP ZBreadPropDefinitionStrings(const char *const *lines, PropDatabase *db,
                                            PropComputeFunc computefunc, ErrorFuncP ef) try {
    std::string text;
    bool content = false;
    for (const char *const *l = lines; l && *l; ++l) {
        text += *l;
        text.push_back('\n');
        if (!blank(*l)) content = true;
    }
    if (!content) {
        ZBtrace(ZB_TR_INIT, "WARNING: empty built-in property definition");
        std::fprintf(stderr, "WARNING: empty built-in property definition\n");
        return nullptr;
    }
    return ZBreadPropDefinitionBlob(text.c_str(), static_cast<long>(text.size()), 1, db, computefunc, ef);
} catch (...) {
    zkit::report_exception("ZBreadPropDefinitionStrings", ef);
    return nullptr;
}

int ZBwritePropertyDefinition(PropDefinitionP def, FILE *fp, int noheader) {
    // (a caller's pipe or socket whose reader has gone fails the write, not
    // the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(fp ? fp : stdout), fp ? fp : stdout);
    if (!def) return 0;
    if (!fp) fp = stdout;
    int tok = ZBlockPropertyMutex(def, 0);
    bool ok = true;
    if (!noheader) {
        long pos = std::ftell(fp);
        if (pos > 0 && std::fputs("-----\n", fp) < 0) ok = false;
        char now[128];
        ZBgetCurrentTime(now, sizeof now, nullptr);
        if (ok && std::fprintf(fp, "%c %s %s by %s %s %s\n", '#',
                               globcontrol.pgminfo.appname ? globcontrol.pgminfo.appname : "ZORBEK",
                               "Property Definition",
                               globcontrol.usercopy ? globcontrol.usercopy : "unknown", now,
                               globcontrol.hostname ? globcontrol.hostname : "localhost") < 0)
            ok = false;
    }
    if (ok) ok = ZBwriteWithIOTable(fp, file_rows(), def, 0, 0, nullptr, nullptr) == 1;
    if (std::fflush(fp) != 0) ok = false;
    ZBunlockPropertyMutex(def, tok);
    return ok ? 1 : 0;
}

}  // extern "C"
