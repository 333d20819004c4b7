// The native binary structure format: one XDR record per block, each
// starting with the magic text and (from version 1.3 on) a block status
// word; ensembles, the member ensembles and data block of a reaction, and
// the data block of a dataset.  The check, read, skip and write hooks of
// its registry row.
#include <rpc/rpc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_xdr_opaque_int.h"
#include "formats/zkit_zbin_int.h"
#include "runtime/zkit_global_int.h"
#include "zkit_filefmt.h"
#include "zorbek.h"

namespace {

constexpr uint32_t kTraceBinio = 0x8u;
constexpr u_int kMaxMagic = 20;
constexpr size_t kIdLength = 10;
constexpr double kVersion = 1.9;
constexpr unsigned char kLegacyMagic[kIdLength] = {0x07, 0x17, 0x03, 0x53, 0x68,
                                                   0x69, 0x74, 0x4C, 0x31, 0x41};
constexpr int kErrReadError = 29;
constexpr int kErrInternal = 30;

constexpr u_int kReactionBlock = 0x1;
constexpr u_int kDatasetBlock = 0x2;
constexpr u_int kReactionData = 0x400;
constexpr u_int kDatasetData = 0x800;
constexpr u_int kLastMember = 0x100000;
constexpr uint32_t kPartialFlag = 0x4000;
constexpr uint32_t kPartialStatus = 0x4;

bool tracing() { return (globcontrol.tracemask & kTraceBinio) != 0; }

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

int class_of(void *object) {
    auto *o = static_cast<zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

// The ensemble of an ensemble or of one of its minor objects.
zkit_ens *ens_of(void *object) {
    auto *o = static_cast<zkit_chemobj *>(object);
    if (!o) return nullptr;
    if (class_of(o) == P_ENS) return reinterpret_cast<zkit_ens *>(o);
    if (o->control && o->control->father) return reinterpret_cast<zkit_ens *>(o->control->father);
    return nullptr;
}

zkit_dataset *dataset_of(zkit_ens *ens) {
    return ens && ens->d ? reinterpret_cast<zkit_dataset *>(ens->d->father) : nullptr;
}

zkit_reaction *reaction_of(zkit_ens *ens) {
    return ens && ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
}

// The magic as written: "%s:%.1f\n" of the identifier and the version
// (a constant, so that threads share it without a lock).
constexpr const char kCurrentMagic[] = "\aRUZERIRAR:1.9\n";
static_assert(sizeof kCurrentMagic == 16, "the magic is 15 characters");

const char *current_magic() { return kCurrentMagic; }

// The version text as the integer the slot rules test: "1.9" gives 19,
// an empty text 10.
int version_number(const char *text) {
    if (!text || !*text) return 10;
    // (a text that is no number of this age, out of every int's range or no
    // number at all, is taken as the oldest layout)
    const double v = zkit::c_strtod(text, nullptr) * 10.0 + 0.01;
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 10;
    return static_cast<int>(v);
}

bool put_terminator(XDR *x, char c) {
    char buf[2] = {c, 0};
    char *p = buf;
    return zbxdr::string(x, &p, 1) != 0;
}

// Both property sections of a list that is not an ensemble's.
bool write_list_sections(XDR *x, zkit_control *list, ErrorFuncP ef) {
    return ZBwriteBinChemobjList(x, list, 1, 0, ef) && put_terminator(x, '\x01') &&
           ZBwriteBinChemobjList(x, list, 2, 0, ef) && put_terminator(x, '\x02');
}

bool write_head(XDR *x, u_int word) { return ZBwriteBinMagic(x) && xdr_u_int(x, &word); }

// An ensemble's block; with keep, held back with the blocks to come (the
// members of a reaction go out together with its data block).
bool write_ens_block(XDR *x, zkit_ens *ens, u_int word, ErrorFuncP ef, bool keep = false) {
    return write_head(x, word) && ZBwriteBinConnectivity(x, ens) &&
           ZBwriteBinProperties(x, ens, 1, 0, ef) && ZBwriteBinProperties(x, ens, 2, 0, ef) &&
           zbbin::end_record(x, keep);
}

// The role of a member ensemble: E_REACTION_ROLE when it can be had, else
// the ensemble's role field.
int member_role(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(ZBPROP("E_REACTION_ROLE"), major(ens), nullptr, &pac) && pac.slot >= 0 &&
        pac.slot < reinterpret_cast<zkit_chemobj *>(ens)->pvslot_alloc)
        return static_cast<int>(reinterpret_cast<zkit_chemobj *>(ens)->pval[pac.slot].l);
    return ens->reaction;
}

void advance(zkit_fileinfo *fi) {
    fi->status.rc++;
    fi->status.lc++;
}

// The sections of a major object; -3 (partial) marks it.
bool read_sections(zkit_fileinfo *fi, zkit_majorobj *obj, int version, ErrorFuncP ef) {
    const int onlybasic = (fi->readhint.rflags & 0x1u) ? 1 : 0;
    const int got = ZBreadBinProps(fi->xdr, obj, onlybasic, version, fi, nullptr, ef);
    if (got == -3) {
        fi->flags |= kPartialFlag;
        obj->status |= kPartialStatus;
        return true;
    }
    return got != 0;
}

// A block head failed to read: a clean end of input at a record boundary
// stays the end of the file; a record cut short is a read error.
int head_failed(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!zbbin::record_broken(fi->xdr) && !zbbin::record_begun(fi->xdr)) return 0;
    // Not the end of the file: the caller passes on to the next record.
    fi->status.eof = 0;
    fi->status.error = 1;
    return ZBerror(ef, kErrReadError, fi->status.lc + 1, static_cast<long>(fi->status.rc));
}

// The next block head: magic and (version > 12) status word.
bool read_head(zkit_fileinfo *fi, int *version, u_int *word) {
    if (!ZBreadBinMagic(fi, fi->xdr)) return false;
    *version = version_number(fi->version);
    *word = 0;
    if (*version > 12 && !xdr_u_int(fi->xdr, word)) return false;
    return true;
}

int read_block(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    XDR *x = fi->xdr;
    if (fi->status.eor == EOR_NOT) {
        ZBtrace(kTraceBinio, 0, "not at EOR, resync");
        if (!zbbin::finish_record(x)) return head_failed(fi, ef);
    }
    fi->status.eor = EOR_NOT;
    int version = 10;
    u_int word = 0;
    if (!ZBreadBinMagic(fi, x)) return head_failed(fi, ef);
    version = version_number(fi->version);
    if (tracing())
        ZBtrace(kTraceBinio, 0, "read record from binary file %s XDR version %d",
                fi->name ? fi->name : "", version);
    if (version > 12 && !xdr_u_int(x, &word)) return head_failed(fi, ef);
    const int scope = fi->readhint.readscope;
    if (word & kDatasetData) {
        zkit_dataset *ds = dataset_of(ens);
        if (scope == READ_DATASET && ds) {
            ZBtrace(kTraceBinio, 0, "read dataset data block");
            // The file's record replaces the dataset's texts.
            ZBfreeAuthorship(&ds->author, 1, ds->context);
            // (the record is begun: a provenance that does not read, cut
            // or with a field out of its range, is a read error)
            if (!xdr_authorship(x, &ds->author, version > 18 ? 1 : 0)) return head_failed(fi, ef);
            if (!read_sections(fi, major(ds), version, ef)) return 0;
            advance(fi);
            fi->status.eor = EOR_DATASET;
            return zbbin::finish_record(x) ? 1 : head_failed(fi, ef);
        }
        while (word & kDatasetData) {
            ZBtrace(kTraceBinio, 0, "skip dataset data block");
            if (!zbbin::finish_record(x)) return head_failed(fi, ef);
            if (!read_head(fi, &version, &word)) return head_failed(fi, ef);
        }
    }
    if (word & kReactionBlock) {
        if (scope == READ_REACTION && (word & kReactionData)) {
            ZBtrace(kTraceBinio, 0, "read reaction data block");
            zkit_reaction *rx = reaction_of(ens);
            if (rx) {
                const int onlybasic = (fi->readhint.rflags & 0x1u) ? 1 : 0;
                const int got = ZBreadBinProps(x, major(rx), onlybasic, version, fi, nullptr, ef);
                if (got == -3) rx->status |= kPartialStatus;
                if (!got) return 0;
            }
            advance(fi);
            fi->status.eor = EOR_REACTION;
            return zbbin::finish_record(x) ? 1 : head_failed(fi, ef);
        }
        if (scope != READ_REACTION) {
            while (word & kReactionData) {
                ZBtrace(kTraceBinio, 0, "skip reaction data block");
                if (!zbbin::finish_record(x)) return head_failed(fi, ef);
                if (!read_head(fi, &version, &word)) {
                    ZBtrace(kTraceBinio, 0, "failed to read data block status flag");
                    return head_failed(fi, ef);
                }
            }
        }
    }
    ZBtrace(kTraceBinio, 0, "read binary ensemble block");
    if (!ZBreadBinConnectivity(x, ens, ef)) return 0;
    if (!read_sections(fi, major(ens), version, ef)) return 0;
    if (scope == READ_REACTION) {
        ens->reaction = static_cast<int16_t>(ZBgetReactionStatusFromFlag(static_cast<int>(word)));
        if (word & kLastMember) {
            ZBtrace(kTraceBinio, 0, "last reaction ensemble");
            // The data block follows; the resynchronisation above finishes
            // this member's record first.
            return -1;
        }
        return zbbin::finish_record(x) ? 1 : head_failed(fi, ef);
    }
    advance(fi);
    fi->status.eor = EOR_MOL;
    return zbbin::finish_record(x) ? 1 : head_failed(fi, ef);
}

}  // namespace

extern "C" {

int ZBwriteBinMagic(XDR *xdrs) {
    char *p = const_cast<char *>(current_magic());
    return zbxdr::string(xdrs, &p, kMaxMagic) ? 1 : 0;
}

int ZBreadBinMagic(zkit_fileinfo *fi, XDR *xdrs) {
    if (!xdrs) return 0;
    if (tracing())
        ZBtrace(kTraceBinio, 0, "attempt to read magic identifier at offset %lu",
                static_cast<unsigned long>(fi ? zbbin::xdr_tell(fi) : 0));
    char buf[kMaxMagic + 1];
    std::memset(buf, 0, sizeof buf);
    char *p = buf;
    int res = 0;
    if (zbxdr::string(xdrs, &p, kMaxMagic)) {
        const size_t n = std::strlen(buf);
        if (n >= kIdLength && (!std::memcmp(buf, current_magic(), kIdLength) ||
                               !std::memcmp(buf, kLegacyMagic, kIdLength)))
            res = 1;
        if (res && fi) {
            char text[kMaxMagic + 1] = "";
            if (n > 11) {
                const char *b = buf + 11;
                while (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r') b++;
                size_t len = std::strlen(b);
                while (len && (b[len - 1] == ' ' || b[len - 1] == '\t' || b[len - 1] == '\n' ||
                               b[len - 1] == '\r'))
                    len--;
                std::memcpy(text, b, len);
                text[len] = 0;
            }
            ContextP ctx = fi->mfp ? fi->mfp->context : nullptr;
            if (!fi->version || std::strcmp(fi->version, text) != 0) {
                ZBcontextFree(fi->version, ctx);
                fi->version = *text ? ZBdupString(text, ctx) : nullptr;
            }
        }
    }
    ZBtrace(kTraceBinio, 0, "read magic header, res = %d", res);
    return res;
}

int ZBwriteBinRecord(XDR *xdrs, void *object, ErrorFuncP ef) {
    if (!xdrs || !object) return 0;
    const int cls = class_of(object);
    bool ok;
    if (cls == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(object);
        ok = true;
        for (uint32_t i = 0; ok && i < rx->nens; i++) {
            zkit_ens *e = rx->e[i];
            u_int word = static_cast<u_int>(ZBgetFlagFromReactionStatus(member_role(e))) | kReactionBlock;
            if (i + 1 == rx->nens) word |= kLastMember;
            ok = write_ens_block(xdrs, e, word, ef, true);
        }
        ok = ok && write_head(xdrs, kReactionData | kReactionBlock) &&
             write_list_sections(xdrs, &rx->x, ef) && zbbin::end_record(xdrs);
    } else if (cls == P_DATASET) {
        auto *ds = static_cast<zkit_dataset *>(object);
        ok = write_head(xdrs, kDatasetData | kDatasetBlock) && xdr_authorship(xdrs, &ds->author, 1) &&
             write_list_sections(xdrs, &ds->d, ef) && zbbin::end_record(xdrs);
    } else {
        zkit_ens *ens = ens_of(object);
        if (!ens) return 0;
        ok = write_ens_block(xdrs, ens, 0, ef);
    }
    // A record that failed part-way leaves nothing of itself in the output.
    if (!ok) zbbin::drop_record(xdrs);
    return ok ? 1 : 0;
}

int ZBcheckBinaryFile(zkit_fileinfo *fi) {
    if (!fi) return 0;
    int n = 0;
    const char *b = ZBgetFileCheckBytes(&n, 18, fi);
    if (!b || n < 18) return 0;
    if (std::memcmp(b + 8, current_magic(), kIdLength) != 0 &&
        std::memcmp(b + 8, kLegacyMagic, kIdLength) != 0)
        return 0;
    fi->coding = FILE_BINARY;
    return 1;
}

int ZBreadBinaryFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    if (!fi || !ens || !zbbin::is_record_stream(fi->xdr)) return 0;
    for (;;) {
        const int r = read_block(fi, ens, ef);
        // After the last member of a reaction its data block follows.
        if (r == -1) continue;
        if (!r && (zbbin::record_broken(fi->xdr) || zbbin::record_overrun(fi->xdr)) &&
            !fi->status.error) {
            // The input ended inside a record, or the record before its
            // content did: a read error, not the end.
            fi->status.eof = 0;
            fi->status.error = 1;
            ZBerror(ef, kErrReadError, fi->status.lc + 1, static_cast<long>(fi->status.rc));
        }
        return r;
    }
}

int ZBskipBinaryFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *) {
    if (!fi || !zbbin::is_record_stream(fi->xdr)) return 0;
    XDR *x = fi->xdr;
    const int64_t start = zbbin::xdr_tell(fi);
    fi->status.error = 0;
    EorType eor = EOR_MOL;
    const int scope = fi->readhint.readscope;
    int step = 0;
    bool ok = true;
    if (!fi->status.eof && fi->status.eor != EOR_NOT) {
        for (;;) {
            int version = 10;
            u_int word = 0;
            step = 1;
            if (!read_head(fi, &version, &word)) {
                ok = false;
                break;
            }
            bool again = false;
            if (scope == READ_REACTION) {
                if ((word & kReactionBlock) && !(word & kReactionData)) again = true;
                else if (word & kReactionData) eor = EOR_REACTION;
            } else if (scope == READ_DATASET) {
                if ((word & kDatasetBlock) && !(word & kDatasetData)) again = true;
                else eor = EOR_DATASET;
            } else if (word & (kReactionData | kDatasetData)) {
                again = true;
            }
            if (!again) break;
            step = 2;
            if (!zbbin::finish_record(x)) {
                ok = false;
                break;
            }
            if (!zbbin::input_follows(x)) {
                // In reaction and dataset scope the last member block ends
                // the input: the skip has passed it.
                if (scope == READ_REACTION || scope == READ_DATASET) {
                    fi->status.eor = eor;
                    advance(fi);
                    return 1;
                }
                fi->status.eof = 1;
                return 0;
            }
        }
    }
    if (ok) {
        step = 3;
        const bool begun = zbbin::record_begun(x);
        ok = zbbin::finish_record(x);
        if (ok && !begun && !zbbin::input_follows(x) && zbbin::xdr_tell(fi) == start) {
            fi->status.eof = 1;
            ok = false;
        }
    }
    if (ok) {
        fi->status.eor = eor;
        advance(fi);
        return 1;
    }
    const bool clean_end = fi->status.eof && !zbbin::record_broken(x);
    if (!clean_end && ef && report) {
        ZBerror(ef, kErrInternal, "ZBskipBinaryFile", step);
        fi->status.error = 1;
    } else if (!clean_end) {
        fi->status.error = 1;
    }
    return 0;
}

int ZBwriteBinaryFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    if (!fi || !object || !zbbin::is_record_stream(fi->xdr)) return 0;
    const int cls = class_of(object);
    zkit_ens *histens = nullptr;
    if (cls != P_REACTION && cls != P_DATASET) {
        histens = ens_of(object);
        if (!histens) return 0;
        // The record carries one entry more than the ensemble: this write's.
        if (!ZBaddHistory(histens, nullptr, nullptr)) histens = nullptr;
    }
    bool ok = true;
    auto mark = [&](void *o) {
        if (ok && !ZBsetPropOutputStatus(o, 0, 1, 1, 0, 0, fi->writehint.positive_list,
                                         fi->writehint.negative_list, nullptr))
            ok = false;
    };
    if (cls == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(object);
        mark(rx);
        for (uint32_t i = 0; i < rx->nens; i++) mark(rx->e[i]);
    } else if (cls == P_DATASET) {
        mark(object);
    } else {
        mark(ens_of(object));
    }
    ok = ok && ZBwriteBinRecord(fi->xdr, object, ef);
    // The entry goes again (with it the whole history when it was the only
    // one), whatever the outcome.
    if (histens) ZBremoveHistory(histens, nullptr);
    if (!ok) return 0;
    advance(fi);
    char text[16];
    zkit::c_snprintf(text, sizeof text, "%.1f", kVersion);
    if (!fi->version || std::strcmp(fi->version, text) != 0) {
        ContextP ctx = fi->mfp ? fi->mfp->context : nullptr;
        ZBcontextFree(fi->version, ctx);
        fi->version = ZBdupString(text, ctx);
    }
    return 1;
}

}  // extern "C"
