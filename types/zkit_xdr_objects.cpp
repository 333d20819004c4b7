// XDR transport of whole ensembles, reactions and datasets, and the value
// codecs of the structure, reaction and dataset types.
//
// An ensemble travels as its connectivity followed by its property data in
// two passes, each closed by a one-character mark string ("\1", "\2").  A
// reaction travels as its member ensembles, each after a flag word that
// carries its role, then its own property data after the word 0x401; a
// dataset as its members, each after a class word, then the word 0x802,
// its control fields and its own property data.
// Streams without decoding state are read as of format version 19.
#include <cstdlib>
#include <cstring>

#include "runtime/zkit_xdr_opaque_int.h"
#include "zkit_filefmt.h"
#include "zkit_mol.h"
#include "properties/zkit_pstatus_int.h"
#include "types/zkit_standin_11.h"
#include "types/zkit_xdr_int.h"
#include "zkit_valuexdr.h"

namespace {

constexpr uint32_t kMemberBit = 0x1, kLastMember = 0x100000, kReactionData = 0x400;
constexpr uint32_t kReactionEnd = kMemberBit | kReactionData;          // 0x401
constexpr uint32_t kDatasetMember = 0x2, kDatasetData = 0x800;
constexpr uint32_t kDatasetEnd = kDatasetMember | kDatasetData;        // 0x802
constexpr uint32_t kEnsWord = 0x2, kReactionWord = 0x3, kTableWord = 0x1002,
                   kDatasetWord = 0x2002;
constexpr uint32_t kTraceRpc = 0x1, kTraceBinio = 0x8;
constexpr uint32_t kPartialRead = 0x4;  // status bit of an object read in part

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

// The mark string that closes property pass n.
bool pass_mark(XDR *x, char n) {
    char mark[2] = {n, '\0'}, *p = mark;
    if (x->x_op == XDR_ENCODE) return zbxdr::string(x, &p, 2);
    char *got = nullptr;
    bool ok = zbxdr::string(x, &got, 2) && got && got[0] == n && got[1] == '\0';
    std::free(got);
    return ok;
}

// An ensemble's content, read back first when it is swapped out and
// queued out again afterwards.
bool write_ens(XDR *x, zkit_ens *ens) {
    const bool swapped = (ens->status & (MAJOROBJ_SWAPWRITTEN | MAJOROBJ_SWAPSTAGE)) != 0;
    if (swapped && !ZBswapEnsIn(ens, nullptr)) return false;
    ZBtrace(kTraceBinio, 0, "encoding %s (full)", ens->handle);
    ZBclearRPCWriteFlags(ens);
    ZBmarkAllPropsRpcWrite(ens);
    bool ok = ZBwriteBinConnectivity(x, ens) && ZBwriteBinProperties(x, ens, 1, 1, nullptr) &&
              ZBwriteBinProperties(x, ens, 2, 1, nullptr);
    if (ok) ZBtrace(kTraceBinio, 0, "encoding of %s complete", ens->handle);
    if (swapped) ZBswapEnsOut(ens, nullptr);
    return ok;
}

bool read_ens(XDR *x, zkit_ens *ens) {
    ZBtrace(kTraceRpc, 0, "decoding of %s (full)", ens->handle);
    if (!ZBreadBinConnectivity(x, ens, nullptr)) {
        ZBtrace(kTraceRpc, 0, "... connectivity transport FAILED");
        return false;
    }
    ZBtrace(kTraceRpc, 0, "... connectivity transport ok");
    int status = ZBreadBinProps(x, reinterpret_cast<zkit_majorobj *>(ens), 0, zbxdrv::version(x),
                                nullptr, ens->context, nullptr);
    ZBtrace(kTraceRpc, 0, "... props status = %d", status);
    if (status != 1) {
        ZBtrace(kTraceRpc, 0, "... property transport FAILED");
        return false;
    }
    ZBtrace(kTraceRpc, 0, "decoding of %s complete", ens->handle);
    return true;
}

bool u32(XDR *x, uint32_t v) { return zbxdrv::u32(x, &v); }

// The own property data of a reaction or dataset: its slot directory and
// values.
bool write_own(XDR *x, zkit_control *list) {
    ZBsetChemobjListRPCStatus(list, 0, -1, 0);
    ZBsetChemobjListRPCStatus(list, 1, 2, 0);
    return ZBwriteBinChemobjList(x, list, 1, 1, nullptr) && pass_mark(x, 1) &&
           ZBwriteBinChemobjList(x, list, 2, 1, nullptr) && pass_mark(x, 2);
}

// A read that fails after the basic section is partial: the object is
// kept and marked so, as the native file reader keeps it.
bool read_own(XDR *x, zkit_majorobj *obj) {
    const int got = ZBreadBinProps(x, obj, 0, zbxdrv::version(x), nullptr, obj->context, nullptr);
    if (got == -3) obj->status |= kPartialRead;
    return got != 0;
}

// The control fields of a dataset.
bool dataset_fields(XDR *x, zkit_dataset *ds) {
    auto l = [x](int32_t *v) { return zbxdrv::i32(x, v); };
    enum_t size = ds->sizecontrol, insert = ds->insertcontrol;
    bool ok = zbxdrv::u32(x, &ds->accept) && l(&ds->maxsize) && l(&ds->swapthreshold) &&
              l(&ds->eod) && l(&ds->targeteod) && xdr_enum(x, &size) && xdr_enum(x, &insert) &&
              l(&ds->ejectmaxrate);
    if (ok && x->x_op == XDR_DECODE) {
        // (a word that names no control fails the dataset)
        if (size < SIZECONTROL_AUTO || size > SIZECONTROL_SILENT || insert < INSERTCONTROL_NONE ||
            insert > INSERTCONTROL_UNLINK)
            return false;
        ds->sizecontrol = static_cast<DatasetSizeControl>(size);
        ds->insertcontrol = static_cast<DatasetInsertControl>(insert);
        ds->ejectcount = 0;
        ds->ejecttime = 0;
    }
    return ok;
}

// Whether a structure or reaction value read from the stream begins with
// its NULL flag: streams of format version 15 and older have none (the
// object follows at once); later ones, and streams without decoding state,
// have it.
bool flagged(XDR *x) { return !x->x_public || zbxdrv::version(x) > 15; }

}  // namespace

extern "C" {

int xdr_ens(XDR *x, zkit_ens **ep) {
    if (!x || !ep) return 0;
    if (x->x_op == XDR_FREE) {
        if (*ep) ZBtrace(kTraceRpc, 0, "freeing %s (full) !?", (*ep)->handle);
        if (*ep) ZBdestroyEns(*ep, nullptr);
        *ep = nullptr;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) return *ep && write_ens(x, *ep) ? 1 : 0;
    // (nested too deep, the ensemble goes as on any failure)
    const zbxdrv::NestedDecode nested;
    zkit_ens *ens = *ep;
    if (ens) {
        if (!ZBresetEns(ens, 0, 0, nullptr)) return 0;
    } else if (!(ens = ZBcreateEns(1, zbxdrv::context(x), nullptr))) {
        return 0;
    }
    if (!nested.ok || !read_ens(x, ens)) {
        ZBdestroyEns(ens, nullptr);
        *ep = nullptr;
        return 0;
    }
    *ep = ens;
    return 1;
}

int xdr_reaction(XDR *x, zkit_reaction **rp) {
    if (!x || !rp) return 0;
    if (x->x_op == XDR_FREE) {
        if (*rp) ZBdestroyReaction(*rp, nullptr);
        *rp = nullptr;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        zkit_reaction *rx = *rp;
        if (!rx) return 0;
        for (uint32_t i = 0; i < rx->nens; i++) {
            if (!rx->e[i]) return 0;
            const uint32_t word = kMemberBit |
                                  static_cast<uint32_t>(ZBgetFlagFromReactionStatus(rx->e[i]->reaction)) |
                                  (i + 1 == rx->nens ? kLastMember : 0);
            if (!u32(x, word) || !write_ens(x, rx->e[i])) return 0;
        }
        return u32(x, kReactionEnd) && write_own(x, &rx->x) ? 1 : 0;
    }
    const zbxdrv::NestedDecode nested;
    zkit_reaction *rx = *rp;
    if (rx) {
        if (!ZBresetReaction(rx, nullptr)) return 0;
    } else if (!(rx = ZBcreateReaction(0, 1, zbxdrv::context(x), nullptr))) {
        return 0;
    }
    for (;;) {
        uint32_t word = 0;
        bool ok = nested.ok && zbxdrv::u32(x, &word) && (word & kMemberBit);
        if (ok && (word & kReactionData)) {
            ok = read_own(x, major(rx));
            if (ok) {
                *rp = rx;
                return 1;
            }
        }
        zkit_ens *ens = nullptr;
        if (ok) {
            ens = ZBcreateEns(1, rx->context, nullptr);
            ok = ens && read_ens(x, ens);
            if (ok) ens->reaction = static_cast<int16_t>(ZBgetReactionStatusFromFlag(static_cast<int>(word)));
            ok = ok && ZBlinkEnsToReaction(ens, &rx->x, nullptr, nullptr);
        }
        if (!ok) {
            if (ens) ZBdestroyEns(ens, nullptr);
            ZBdestroyReaction(rx, nullptr);
            *rp = nullptr;
            return 0;
        }
    }
}

int xdr_dataset(XDR *x, zkit_dataset **dp) {
    if (!x || !dp) return 0;
    if (x->x_op == XDR_FREE) {
        if (*dp) ZBdestroyDataset(*dp, nullptr);
        *dp = nullptr;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        zkit_dataset *ds = *dp;
        if (!ds) return 0;
        for (zkit_chemobj *o = ds->d.first; o; o = o->next) {
            bool ok = true;
            switch (zb10::class_code(o->control)) {
                case P_ENS: {
                    zkit_ens *e = reinterpret_cast<zkit_ens *>(o);
                    ok = u32(x, kEnsWord) && xdr_ens(x, &e);
                    break;
                }
                case P_REACTION: {
                    zkit_reaction *r = reinterpret_cast<zkit_reaction *>(o);
                    ok = u32(x, kReactionWord) && xdr_reaction(x, &r);
                    break;
                }
                case P_TABLE: {
                    PropValue t = pv_null;
                    t.v = o;
                    ok = u32(x, kTableWord) && zb_standin_xdr_table(x, &t, nullptr);
                    break;
                }
                case P_DATASET: {
                    zkit_dataset *d = reinterpret_cast<zkit_dataset *>(o);
                    ok = u32(x, kDatasetWord) && xdr_dataset(x, &d);
                    break;
                }
                default: break;  // other members do not travel
            }
            if (!ok) return 0;
        }
        return u32(x, kDatasetEnd) && dataset_fields(x, ds) && write_own(x, &ds->d) ? 1 : 0;
    }
    const zbxdrv::NestedDecode nested;
    zkit_dataset *ds = *dp;
    if (ds) {
        if (!ZBcleanDataset(ds, nullptr)) return 0;
    } else if (!(ds = ZBcreateDataset(zbxdrv::context(x), nullptr))) {
        return 0;
    }
    for (;;) {
        uint32_t word = 0;
        bool ok = nested.ok && zbxdrv::u32(x, &word) && (word & kDatasetMember);
        if (ok && (word & kDatasetData)) {
            ok = dataset_fields(x, ds) && read_own(x, major(ds));
            if (ok) {
                *dp = ds;
                return 1;
            }
        }
        zkit_chemobj *member = nullptr;
        if (ok) {
            if (word & 0x1) {
                zkit_reaction *r = nullptr;
                ok = xdr_reaction(x, &r);
                member = reinterpret_cast<zkit_chemobj *>(r);
            } else if (word & 0x2000) {
                zkit_dataset *d = nullptr;
                ok = xdr_dataset(x, &d);
                member = reinterpret_cast<zkit_chemobj *>(d);
            } else if (word & 0x1000) {
                PropValue t = pv_null;
                ok = zb_standin_xdr_table(x, &t, nullptr);
                member = static_cast<zkit_chemobj *>(t.v);
            } else {
                zkit_ens *e = nullptr;
                ok = xdr_ens(x, &e);
                member = reinterpret_cast<zkit_chemobj *>(e);
            }
            ok = ok && member;
            if (ok && !ZBmoveChemobj(member, &ds->d, -1, nullptr)) {
                // A member read but not taken into the dataset is its
                // reader's to destroy.
                // (a table is never read in this build: its codec fails)
                if (word & 0x1) ZBdestroyReaction(reinterpret_cast<zkit_reaction *>(member), nullptr);
                else if (word & 0x2000) ZBdestroyDataset(reinterpret_cast<zkit_dataset *>(member), nullptr);
                else if (!(word & 0x1000)) ZBdestroyEns(reinterpret_cast<zkit_ens *>(member), nullptr);
                ok = false;
            }
        }
        if (!ok) {
            ZBdestroyDataset(ds, nullptr);
            *dp = nullptr;
            return 0;
        }
    }
}

// A NULL flag, then the ensemble.  Decoded ensembles belong to the cell:
// they are not deletable on their own and get handles; releasing the cell
// destroys them.
int xdr_pv_structure(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_FREE) {
        if (v->ep) {
            ZBsetObjectDeletability(v->ep, 1, 1);
            ZBdestroyEns(v->ep, nullptr);
        }
        *v = pv_null;
        return 1;
    }
    int32_t null = v->ep ? 0 : 1;
    if (x->x_op == XDR_ENCODE) return zbxdrv::i32(x, &null) && (null || xdr_ens(x, &v->ep));
    *v = pv_null;
    null = 0;
    if (flagged(x) && !zbxdrv::i32(x, &null)) return 0;
    if (null) return 1;
    if (!xdr_ens(x, &v->ep)) return 0;
    ZBsetObjectDeletability(v->ep, 0, 1);
    ZBallocateObjectHandles(v->ep);
    return 1;
}

int xdr_pv_reaction(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_FREE) {
        if (v->xp) {
            ZBsetObjectDeletability(v->xp, 1, 0);
            ZBdestroyReaction(v->xp, nullptr);
        }
        *v = pv_null;
        return 1;
    }
    int32_t null = v->xp ? 0 : 1;
    if (x->x_op == XDR_ENCODE) return zbxdrv::i32(x, &null) && (null || xdr_reaction(x, &v->xp));
    *v = pv_null;
    null = 0;
    if (flagged(x) && !zbxdrv::i32(x, &null)) return 0;
    if (null) return 1;
    if (!xdr_reaction(x, &v->xp)) return 0;
    ZBsetObjectDeletability(v->xp, 0, 0);
    ZBallocateObjectHandles(v->xp);
    return 1;
}

int xdr_pv_dataset(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    if (x->x_op == XDR_FREE) {
        if (v->dp) {
            ZBsetObjectDeletability(v->dp, 1, 0);
            ZBdestroyDataset(v->dp, nullptr);
        }
        *v = pv_null;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) return v->dp && xdr_dataset(x, &v->dp);
    *v = pv_null;
    if (!xdr_dataset(x, &v->dp)) return 0;
    ZBsetObjectDeletability(v->dp, 0, 0);
    return 1;
}

}  // extern "C"
