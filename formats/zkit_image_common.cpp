// Shared parts of the image carrier modules: targets, the decoders of
// embedded structure data, value storage and the rendering writer.
#include "formats/zkit_image_int.h"

#include "io/zkit_file_int.h"
#include "runtime/zkit_global_int.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zbimg {

namespace {

constexpr int kErrNoProperty = 501;
constexpr int kErrParameter = 471;
constexpr double kRendererScale = 1.2901561088891755;

zkit_reaction *reaction_of(zkit_ens *ens) {
    return ens && ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
}

int class_of(void *object) {
    auto *o = static_cast<zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

// The cell of a property slot of the target's major object.
PropValue *cell_of(const Target &t, const PropAccess &pac) {
    auto *o = t.reaction ? reinterpret_cast<zkit_chemobj *>(t.rx) : reinterpret_cast<zkit_chemobj *>(t.ens);
    if (!o || pac.slot < 0 || pac.slot >= o->pvslot_alloc || !o->pval) return nullptr;
    return &o->pval[pac.slot];
}

void empty_target(const Target &t) {
    // Atoms a failed decoding left behind go; the record's own values stay.
    if (t.ens) ZBresetEns(t.ens, 1, 1, nullptr);
}

std::string trimmed(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(a, b - a);
}

// Output of bytes to the file: its stream, or its memory output.
bool put_bytes(zkit_fileinfo *fi, const void *bytes, size_t n, ErrorFuncP ef) {
    if (!n) return true;
    if (fi->fp) {
        if (std::fwrite(bytes, 1, n, fi->fp) != n) return file_error(39, fi, ef), false;
        return true;
    }
    return zbfile::append_memory(fi, static_cast<const char *>(bytes), n, ef);
}

// The content of a disk-file value: read from its open stream, from the
// start, the stream's position kept; or from the named file.
bool put_file_value(zkit_fileinfo *fi, const File &f, ErrorFuncP ef) {
    FILE *in = f.info ? f.info->fp : nullptr;
    long keep = -1;
    bool own = false;
    if (in) {
        keep = std::ftell(in);
        if (std::fseek(in, 0, SEEK_SET) != 0) return file_error(29, fi, ef), false;
    } else if (f.name) {
        in = std::fopen(f.name, "rb");
        own = in != nullptr;
    }
    if (!in) return file_error(29, fi, ef), false;
    // (an error left on the stream by an earlier read is not this copy's)
    if (!own) std::clearerr(in);
    char buf[8192];
    bool ok = true;
    size_t got;
    while (ok && (got = std::fread(buf, 1, sizeof buf, in)) > 0) ok = put_bytes(fi, buf, got, ef);
    // A read that failed ends the copy as the end of the file would: the
    // image written is incomplete.
    if (ok && std::ferror(in)) ok = (file_error(29, fi, ef), false);
    if (own)
        std::fclose(in);
    else if (keep >= 0)
        std::fseek(in, keep, SEEK_SET);
    return ok;
}

}  // namespace

int file_error(int code, const zkit_fileinfo *fi, ErrorFuncP ef) {
    return ZBerror(ef, code, fi ? fi->status.lc : 0L, fi ? static_cast<long>(fi->status.rc) : 0L);
}

bool target_of(zkit_fileinfo *fi, zkit_ens *ens, Target *t, ErrorFuncP ef) {
    t->ens = ens;
    t->fi = fi;
    t->reaction = fi->readhint.readscope == READ_REACTION;
    if (!t->reaction) return true;
    if (!reaction_of(ens) && !ZBlinkEnsToReaction(ens, nullptr, ens->context, ef)) return false;
    t->rx = reaction_of(ens);
    return t->rx != nullptr;
}

bool past_the_record(zkit_fileinfo *fi) {
    if (fi->status.rc <= 1) return false;
    fi->status.eof = 1;
    return true;
}

bool decode_smiles(const Target &t, const char *text, unsigned ensflags, unsigned rxnflags,
                   ErrorFuncP ef) {
    bool ok;
    if (t.reaction)
        ok = ZBdecodeReactionSmiles(t.rx, text, rxnflags, nullptr, t.ens->context, ef) != nullptr;
    else
        ok = ZBdecodeSmilesString(t.ens, text, ensflags, nullptr, t.ens->context, ef) != nullptr;
    if (!ok) {
        empty_target(t);
        return false;
    }
    return store_text(t, "E_SMILES", "X_SMILES", text, ef);
}

bool decode_blob(const Target &t, const char *text, ErrorFuncP ef) {
    bool ok;
    if (t.reaction)
        ok = ZBdecodeReactionBlob(t.rx, text, -1, 1, 1, t.ens->context) != nullptr;
    else
        ok = ZBdecodeEnsBlob(t.ens, text, -1, 1, 1, 0, t.ens->context) != nullptr;
    if (!ok) {
        empty_target(t);
        // (the blob decoder records no error of its own for a text that
        // is no blob)
        if (ZBgetLastError(0, nullptr, 0) == 0) file_error(42, t.fi, ef);
        return false;
    }
    return true;
}

bool decode_molfile(const Target &t, const char *bytes, size_t n, ErrorFuncP ef) {
    // Embedded molfile data are read as such, never as whatever format
    // their content might also pass for.
    zkit_fileinfo *mfi = ZBopenMemoryString(bytes, n, 0, "r", FILE_MOLFILE, ef);
    if (!mfi) return false;
    if (t.reaction) mfi->readhint.readscope = READ_REACTION;
    zkit_ens *e = t.ens;
    const int ok = ZBnextRecord(mfi, nullptr, t.reaction ? t.rx : nullptr, ef, &e);
    ZBcloseFile(mfi, 1);
    if (!ok || e != t.ens) {
        if (!ok && ZBgetLastError(0, nullptr, 0) == 0) file_error(42, t.fi, ef);
        empty_target(t);
        return false;
    }
    return true;
}

bool store_text(const Target &t, const char *ensprop, const char *rxnprop, const char *text,
                ErrorFuncP ef) {
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(text);
    v.S.len = static_cast<uint32_t>(std::strlen(text) & 0xffffffu);
    return ZBensProp(ZBPROP(pick(t, ensprop, rxnprop)), t.ens, &v, 1, ef, nullptr) != 0;
}

bool append_comment(const Target &t, const char *ensprop, const char *rxnprop,
                    const std::string &text, ErrorFuncP ef) {
    const char *name = pick(t, ensprop, rxnprop);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0);
    if (!ps) return ZBerror(ef, kErrNoProperty, name), false;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    void *major = t.reaction ? static_cast<void *>(t.rx) : static_cast<void *>(t.ens);
    if (!ZBattachProp(ZBPROP(name), major, ATTACH_NEWDEFAULT, ef, &pac)) return false;
    PropValue *cell = cell_of(t, pac);
    if (!cell) return false;
    return ZBappendStringVector(cell, trimmed(text).c_str(), ps, ef) != 0;
}

bool store_decoded(const Target &t, const char *ensprop, const char *rxnprop, const char *text,
                   ErrorFuncP ef) {
    const char *name = pick(t, ensprop, rxnprop);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0);
    if (!ps) return ZBerror(ef, kErrNoProperty, name), false;
    void *owner = t.reaction ? static_cast<void *>(t.rx) : static_cast<void *>(t.ens);
    PropValue v = pv_null;
    if (!ZBdecodePropString(text, ps, -1, owner, ef, &v)) return false;
    return ZBensProp(ZBPROP(name), t.ens, &v, 0, ef, nullptr) != 0;
}

bool store_image(const Target &t, zkit_fileinfo *fi, const char *ensprop, const char *rxnprop,
                 const unsigned char *bytes, size_t n, ErrorFuncP ef) {
    const char *name = pick(t, ensprop, rxnprop);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0);
    if (!ps) return false;
    if (ps->pvtype == P_BLOB) {
        // A blob counts its bytes in 32 bits: a larger image is not cut short.
        if (n > UINT32_MAX) return ZBerror(ef, 372, static_cast<unsigned long>(UINT32_MAX)), false;
        PropValue v = pv_null;
        v.b.size = static_cast<uint32_t>(n);
        v.b.data = const_cast<unsigned char *>(bytes);
        return ZBensProp(ZBPROP(name), t.ens, &v, 1, ef, nullptr) != 0;
    }
    return store_decoded(t, ensprop, rxnprop, fi->name ? fi->name : "", ef);
}

void finish_read(zkit_fileinfo *fi, const Target &t) {
    ZBsetEnsPropsValid(t.ens);
    if (t.reaction && t.rx) ZBsetChemobjListPropsValid(&t.rx->x);
    fi->status.rc++;
    fi->status.eor = t.reaction ? EOR_REACTION : EOR_ENS;
}

std::string suffix_of(const zkit_fileinfo *fi) {
    const char *name = fi->name ? fi->name : fi->originalname;
    if (!name) return "";
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    const char *dot = std::strrchr(base, '.');
    if (!dot) return "";
    std::string s(dot + 1);
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int write_image(zkit_fileinfo *fi, void *object, const char *ensprop, const char *rxnprop,
                const char *format, bool sized, ErrorFuncP ef) {
    if (!fi || !object) return 0;
    const int cls = class_of(object);
    const bool reaction = cls == P_REACTION && rxnprop;
    void *owner = object;
    if (cls != P_REACTION && cls != P_ENS) {
        auto *o = static_cast<zkit_chemobj *>(object);
        owner = o->control ? static_cast<void *>(o->control->father) : nullptr;
        if (!owner) return 0;
    }
    const char *name = reaction ? rxnprop : ensprop;
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0);
    if (!ps) return ZBerror(ef, kErrNoProperty, name), 0;

    // The renderer's parameters for this call, in the calling thread's
    // list of the definition; the list is put back afterwards.
    std::string params;
    if (format) params += std::string("format ") + format;
    // A size goes to the renderer as a whole number: one beyond the range
    // of its parameters (or infinite) fails the write, nothing rendered.
    char num[64];
    auto size_param = [&](const char *what, double v) {
        if (!sized || !(v > 0)) return true;
        const double scaled = v * kRendererScale;
        if (!(scaled < 9223372036854775808.0)) {
            std::snprintf(num, sizeof num, "%g", v);
            ZBerror(ef, kErrParameter, what, num, "beyond the renderer's range");
            return false;
        }
        std::snprintf(num, sizeof num, " %s %ld", what, static_cast<long>(scaled));
        params += num;
        return true;
    };
    if (!size_param("width", fi->width) || !size_param("height", fi->height)) return 0;
    // (a file without a hydrogen filter of its own leaves the renderer's)
    switch (fi->writehint.hfilter) {
    case HYDROGEN_FILTER_PASS_NONE: params += " hsymbol none"; break;
    case HYDROGEN_FILTER_PASS_SPECIAL: params += " hsymbol special"; break;
    case HYDROGEN_FILTER_PASS_ALL: params += " hsymbol all"; break;
    default: break;
    }
    char **field = ZBgetPropParameterFieldPtr(ZBPROP(ps->pid));
    char *kept = field && *field ? zb_strdup(*field) : nullptr;
    // Every write renders afresh: an image kept from an earlier write may
    // have been made for another file.  The parameters go in once the old
    // value is gone.
    auto *major = static_cast<zkit_majorobj *>(owner);
    ZBpurgePropertyPS(major, ps, 0, ef);
    bool ok = ZBcheckParameterSet(ps, major, params.c_str(), 0, ef, nullptr) >= 0;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    ok = ok && ZBneedPS(ps, major, nullptr, 0x8000, ef, &pac);
    ZBrestorePropParameters(ZBPROP(ps->pid), kept, 0, 0);
    fi->status.lc++;
    if (!ok) return 0;
    auto *self = static_cast<zkit_chemobj *>(owner);
    PropValue *cell = (pac.slot >= 0 && pac.slot < self->pvslot_alloc && self->pval)
                          ? &self->pval[pac.slot]
                          : nullptr;
    if (!cell) return 0;
    switch (ps->pvtype) {
    case P_BLOB:
        ok = put_bytes(fi, cell->b.data, cell->b.size, ef);
        break;
    case P_STRING:
    case P_XMLSTRING:
        ok = !cell->S.s || put_bytes(fi, cell->S.s, std::strlen(cell->S.s), ef);
        break;
    case P_DISKFILE:
        ok = put_file_value(fi, cell->f, ef);
        break;
    default:
        file_error(42, fi, ef);
        ok = false;
        break;
    }
    if (!ok) return 0;
    fi->status.rc++;
    return 1;
}

}  // namespace zbimg
