// Output marks of slot descriptors: which properties a format writer puts
// into a file (filewrite) and which a remote transfer sends (rpcwrite), and
// the writer of the marked slots' definitions and values onto an XDR stream.
#include <cstring>

#include "runtime/zkit_xdr_opaque_int.h"
#include "properties/zkit_pstatus_int.h"
#include "properties/zkit_xdr_int.h"

namespace zbxdr {

// A presence flag goes ahead of the string, so that NULL and an empty text stay distinct on the
// stream. On decoding, the flag read replaces the local one, and an absent string releases what *s
// held. Before a decode *s must therefore be NULL or a block that ZBfree may take.
bool text(ZBXdr *x, char **s) {
    bool_t present = *s != nullptr;
    if (!xdr_bool(x, &present)) return false;
    if (present) return plain_text(x, s);
    if (x->x_op == XDR_DECODE) *s = static_cast<char *>(ZBfree(*s));
    return true;
}

// Without a presence flag NULL is encoded as an empty string and is read back as one. An operation
// other than encode or decode fails.
bool plain_text(ZBXdr *x, char **s) {
    if (x->x_op == XDR_ENCODE) {
        char *t = *s ? *s : const_cast<char *>("");
        return zbxdr::string(x, &t, kMaxText);
    }
    if (x->x_op != XDR_DECODE) return false;
    char *raw = nullptr;
    if (!zbxdr::string(x, &raw, kMaxText)) return false;
    // The XDR layer's string is released with free, while *s is released with ZBfree, so the text
    // is copied from one allocator to the other. The old *s goes only once the copy exists and so
    // survives a failure.
    char *copy = ZBdupString(raw, nullptr);
    free(raw);
    if (!copy) return false;
    ZBfree(*s);
    *s = copy;
    return true;
}

bool i32(ZBXdr *x, int32_t *v) { return xdr_int32_t(x, v); }
bool u32(ZBXdr *x, uint32_t *v) { return xdr_uint32_t(x, v); }

}  // namespace zbxdr

namespace {

constexpr uint32_t kTraceBinio = 0x8u;

// Whether name is one of a NULL-ended list (lazy comparison).
bool listed(char **names, const char *name) {
    if (!names || !name) return false;
    for (char **n = names; *n; ++n)
        if (strlazycmp(*n, name) == 0) return true;
    return false;
}

// Visits descriptors that have a definition, whether or not they hold a valid value, and the later
// descriptors of a multi-slot run too; callers that care must filter these themselves.
template <typename F>
void each_desc(zkit_control *list, F f) {
    if (!list || !list->propdesc) return;
    for (unsigned i = 0; i < list->status.pvslot_alloc; i++)
        if (list->propdesc[i].ps) f(list->propdesc[i], static_cast<int>(i));
}

int object_class(zkit_chemobj *o) {
    return o && o->control && o->control->typedata ? static_cast<int>(o->control->typedata->pobjclass) : -1;
}

// Releases the lists on every return of ZBsetPropOutputStatus, also when a later strsplit fails
// after an earlier one has filled its list.
struct Lists {
    char **include = nullptr, **exclude = nullptr, **include2 = nullptr;
    ~Lists() {
        ZBfree(include);
        ZBfree(exclude);
        ZBfree(include2);
    }
};

// The escape \xa0 ends at the comma only because a comma is no hex digit; a digit or a letter from
// a to f placed right after it would become part of the escape.
constexpr const char *kNameSeparators = " \t\n\r\v\f\xa0,:;";

struct MarkArgs {
    int level, withcompound, allclasses, withkeys;
    Lists *lists;
};

void mark_ens(zkit_ens *ens, const MarkArgs &m) {
    zb10::for_each_ens_list(ens, [&](zkit_control *list) {
        const int cls = list->typedata ? static_cast<int>(list->typedata->pobjclass) : -1;
        // Without allclasses only the classes up to P_BOND are judged. Lists of higher classes,
        // and one without type data (cls -1), lose their marks instead, so that none linger from
        // an earlier call.
        if (m.allclasses || (cls >= 0 && cls <= P_BOND)) {
            ZBsetCtlOutputStatus(list, m.level, m.withcompound, m.withkeys, m.lists->include,
                                 m.lists->include2, m.lists->exclude);
        } else {
            each_desc(list, [](zkit_propdesc &d, int) { d.status.filewrite = 0; });
        }
    });
}

void mark_object(zkit_chemobj *o, const MarkArgs &m) {
    switch (object_class(o)) {
    case P_REACTION: {
        auto *rx = reinterpret_cast<zkit_reaction *>(o);
        for (uint32_t i = 0; i < rx->nens; i++)
            if (rx->e && rx->e[i]) mark_ens(rx->e[i], m);
        break;
    }
    case P_ENS: mark_ens(reinterpret_cast<zkit_ens *>(o), m); break;
    default: break;
    }
    // The object's own list is marked whatever allclasses says. Doing a list twice is harmless,
    // since ZBsetCtlOutputStatus starts each descriptor from 0 and comes to the same result.
    ZBsetCtlOutputStatus(o->control, m.level, m.withcompound, m.withkeys, m.lists->include,
                         m.lists->include2, m.lists->exclude);
}

}  // namespace

extern "C" {

int ZBsetCtlOutputStatus(zkit_control *list, int level, int withcompound, int withkeys,
                         char **includes, char **includes2, char **excludes) {
    if (!list) return 0;
    each_desc(list, [&](zkit_propdesc &d, int) {
        PropDefinitionP ps = d.ps;
        d.status.filewrite = 0;
        const bool have = d.status.valid || (withkeys && d.status.keyvalid);
        if (have && (ps->pvtype != P_COMPOUND || withcompound)) {
            // The slot's own write mode goes before its definition: 1 and 3 set the mark, 2 and 4
            // withhold it. Otherwise P_OUT_STD compares levels: an outputlevel of 2 is marked for
            // level 2 but not for level 3.
            switch (d.status.wmode) {
            case 1: case 3: d.status.filewrite = 1; break;
            case 2: case 4: break;
            default:
                if (ps->outputmode == P_OUT_YES ||
                    (ps->outputmode == P_OUT_STD && ps->outputlevel >= level))
                    d.status.filewrite = 1;
            }
        }
        const char *name = ps->author.itemname;
        if (listed(includes, name) || listed(includes2, name)) d.status.filewrite = 1;
        // Exclusion is tested last, so a name on both an include list and the exclude list ends
        // unmarked. The include lists in turn override the write mode and output level above.
        if (listed(excludes, name)) d.status.filewrite = 0;
    });
    return 1;
}

int ZBsetPropOutputStatus(void *object, int level, int withcompound, int allclasses,
                          int withkeys, int recurse, const char *include, const char *exclude,
                          const char *include2) {
    zkit_chemobj *o = static_cast<zkit_chemobj *>(object);
    if (!o || !o->control) return 0;
    Lists lists;
    int n = 0;
    if (!strsplit(include, kNameSeparators, &n, &lists.include) ||
        !strsplit(exclude, kNameSeparators, &n, &lists.exclude) ||
        !strsplit(include2, kNameSeparators, &n, &lists.include2))
        return 0;
    const MarkArgs m{level, withcompound, allclasses, withkeys, &lists};
    mark_object(o, m);
    // Only an ensemble reaches out to the other members of its dataset; for a reaction recurse
    // changes nothing. The object itself is skipped because it has just been marked.
    if (recurse && object_class(o) == P_ENS) {
        zkit_control *members = reinterpret_cast<zkit_ens *>(o)->d;
        for (zkit_chemobj *other = members ? members->first : nullptr; other; other = other->next)
            if (other != o) mark_object(other, m);
    }
    return 1;
}

int ZBsetChemobjListRPCStatus(zkit_control *list, int value, int skipvalue, int exportonly) {
    int count = 0;
    each_desc(list, [&](zkit_propdesc &d, int) {
        if (static_cast<int>(d.status.rpcwrite) == skipvalue) return;
        if (exportonly && !(d.ps->pflags & EXPORT)) return;
        // Two bits are kept, so a value of 5 is stored as 1. The count takes in only changed
        // descriptors with a valid value and can be lower than the number changed.
        d.status.rpcwrite = static_cast<unsigned>(value) & 3u;
        if (d.status.valid) count++;
    });
    return count;
}

int ZBclearRPCWriteFlags(zkit_ens *ens) {
    if (!ens) return 0;
    zb10::for_each_ens_list(ens, [](zkit_control *list) {
        if (!list->propdesc) return;
        for (unsigned i = 0; i < list->status.pvslot_alloc; i++) list->propdesc[i].status.rpcwrite = 0;
    });
    return 1;
}

int ZBmarkAllPropsRpcWrite(zkit_ens *ens) {
    int count = 0;
    zb10::for_each_ens_list(ens, [&](zkit_control *list) {
        each_desc(list, [&](zkit_propdesc &d, int) {
            // A descriptor at 2 keeps that value and is not counted. As ZBwriteCtlRpcPropdata
            // sends only those at 1, it stays out of the transfer.
            if (d.status.rpcwrite == 2) return;
            d.status.rpcwrite = 1;
            if (d.status.valid) count++;
        });
    });
    return count;
}

int ZBwriteCtlRpcPropdata(void *xdrs, zkit_control *list, int withdefs, int withflags) {
    ZBXdr *x = zb_xdr(xdrs);
    if (!x || !list || !list->status.setup || !list->propdesc) return 0;
    for (unsigned i = 0; i < list->status.pvslot_alloc; i++) {
        zkit_propdesc &d = list->propdesc[i];
        // The later descriptors of a multi-slot run travel with the first.
        if (!d.ps || !d.status.valid || d.status.rpcwrite != 1 || d.status.nthofset) continue;
        PropDefinitionP ps = d.ps;
        // With withflags an integer precedes each slot: 1 when a definition follows, 0 when the
        // slot data comes at once. Built-in definitions are not sent even with withdefs. Without
        // withflags the stream does not tell the two cases apart, so the reader must know which
        // applies.
        if (withdefs && !(ps->pstatus & PS_BUILTIN)) {
            int32_t one = 1;
            if (withflags && !zbxdr::i32(x, &one)) return 0;
            if (!xdr_ps(zb_xdr(xdrs), &ps, 1)) {
                ZBtrace(kTraceBinio, 0, "failed to write property definition %s",
                        ps->author.itemname ? ps->author.itemname : "");
                return 0;
            }
        } else if (withflags) {
            int32_t zero = 0;
            if (!zbxdr::i32(x, &zero)) return 0;
        }
        if (!ZBwriteBinChemobjListSlot(zb_xdr(xdrs), list, static_cast<int>(i), 1, nullptr, nullptr))
            return 0;
    }
    return 1;
}

int ZBwriteEnsRpcPropdata(void *xdrs, zkit_ens *ens, int withdefs, int withflags) {
    if (!xdrs || !ens) return 0;
    zkit_control *fixed[5] = {&ens->e, &ens->m, &ens->a, &ens->b, &ens->r};
    // List indexes -5 .. -1 are the five fixed lists, 0 upwards the others.
    for (int q = -5; q < ens->nauxctl; q++) {
        ZBtrace(kTraceBinio, 0, "start queue index %d for RPC output", q);
        zkit_control *list = q < 0 ? fixed[q + 5] : (ens->auxctl ? ens->auxctl[q] : nullptr);
        // ZBwriteCtlRpcPropdata answers 0 for a list that is not set up, which would end the whole
        // transfer as a failure; such lists are passed over here.
        if (!list || !list->status.setup) continue;
        if (!ZBwriteCtlRpcPropdata(xdrs, list, withdefs, withflags)) return 0;
    }
    return 1;
}

}  // extern "C"
