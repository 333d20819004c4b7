// The MDL reader state and the small helpers around it: the record
// initialiser, skip lines, isotope data, the hand-over of V3000 tables and
// the shared line and field helpers of the MDL readers.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "formats/zkit_mdl_int.h"

namespace zkmdl {

namespace {

// Sets up the state an MDL read carries and gives the readers guarded access to property values,
// fixed-column text and atoms. ZBinitMdlInfo has to run first: it leaves the access records
// unattached and the history number at 0, the signs on which need_prop and history_entry attach or
// create on first use. Reads through an unattached record give 0 rather than fail, so optional
// properties can be tested freely. The exported functions also consume skipped lines, compute
// isotope offsets and pass V3000 tables to a registered module.
PropValue *field_cell(const PropAccess &p, void *o, int64_t field) {
    PropValue *c = cell(p, o);
    // The field count comes from the value's own definition data, so an index it does not cover
    // gives null, which cfield_u turns into 0.
    if (!c || field < 0 || !c->c.fdata || !c->c.fields || field >= c->c.fdata->nfields)
        return nullptr;
    return &c->c.fields[field];
}

bool set_field(PropAccess &p, void *o, int64_t field, PropValue v) {
    // A negative index stands for a field the definition does not have; the write is then a no-op
    // that counts as success.
    if (field < 0) return true;
    return ZBreplaceCompoundField(&p, obj(o), field, &v, 1) != 0;
}

}  // namespace

uint64_t cfield_u(const PropAccess &p, void *o, int64_t field) {
    PropValue *c = field_cell(p, o, field);
    return c ? c->u : 0;
}

bool set_cfield_u(PropAccess &p, void *o, int64_t field, uint64_t v) {
    PropValue x = pv_null;
    x.u = v;
    return set_field(p, o, field, x);
}

bool set_cfield_i(PropAccess &p, void *o, int64_t field, int32_t v) {
    // cfield_i reads the field back through the 64-bit member, so the whole value is defined
    // before the 32-bit one is set.
    PropValue x = pv_null;
    x.l = v;
    return set_field(p, o, field, x);
}

bool starts_nocase(const char *s, const char *prefix) {
    // A string shorter than the prefix stops here too, because its terminating zero differs from
    // the next prefix character. The casts keep bytes above 127 valid for tolower.
    for (; *prefix; s++, prefix++)
        if (std::tolower(static_cast<unsigned char>(*s)) !=
            std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

char *column_text(const char *line, int from, int width, char *buf, size_t n) {
    buf[0] = '\0';
    if (!line || n == 0) return buf;
    const size_t len = text_len(line);
    // Columns count from 1: with "  1  2", from 4 and width 3, start is 3 and end is 6, which
    // trims to "2".
    size_t start = static_cast<size_t>(from > 0 ? from - 1 : 0);
    if (start >= len) return buf;
    size_t end = width < 0 ? len : start + static_cast<size_t>(width);
    if (end > len) end = len;
    // Trimming comes before the cut to n - 1 characters, so leading blanks use up no room in buf.
    trim_span(line, start, end);
    size_t k = end - start;
    if (k >= n) k = n - 1;
    std::memcpy(buf, line + start, k);
    buf[k] = '\0';
    return buf;
}

bool need_prop(MdlInfo *mi, PropAccess &pa, zkit_ens *ens, ErrorFuncP ef) {
    if (pa.slot >= 0) return true;
    struct Lazy {
        PropAccess MdlInfo::*member;
        int code;
        int flags;
    };
    static const Lazy lazy[] = {
        {&MdlInfo::pa_isotope, kA_ISOTOPE, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_radical, kA_RADICAL, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_labelstereo, kA_LABEL_STEREO, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_bondflags, kB_FLAGS, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_atomquery, kA_QUERY, ATTACH_SETDEFAULT | ATTACH_MARKVALID},
        {&MdlInfo::pa_bondquery, kB_QUERY, ATTACH_SETDEFAULT | ATTACH_MARKVALID},
        {&MdlInfo::pa_superatom, kA_SUPERATOMSTRING, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_mapping, kA_MAPPING, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_stereochange, kA_STEREO_CHANGE, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_textlabel, kA_TEXTLABEL, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_aromatic, kB_ISAROMATIC, ATTACH_SETDEFAULT},
        {&MdlInfo::pa_atomflags, kA_FLAGS, ATTACH_SETDEFAULT},
    };
    for (const Lazy &l : lazy) {
        // The record is recognised by its address inside mi, so a copy of an access record matches
        // no row and the call returns false.
        if (&(mi->*l.member) != &pa) continue;
        ZBinitPac(&pa, ef);
        return ens && ZBattachProp(ZBPROP(l.code), ens, l.flags, ef, &pa) && pa.slot >= 0;
    }
    return false;
}

int line_error(ErrorFuncP ef, int code, const zkit_fileinfo *fi) {
    return ZBerror(ef, code, fi ? fi->status.lc : 0L, fi ? static_cast<long>(fi->status.rc) : 0L);
}

zkit_atom *block_atom(zkit_ens *ens, const MdlInfo *mi, int number) {
    if (!ens) return nullptr;
    // Atom numbers in a block restart for each appended table: number 3 with an atomoffset of 5 is
    // label 8. Labels outside 1 to the atom count are rejected before the lookup.
    const long label = static_cast<long>(number) + mi->atomoffset;
    if (label < 1 || label > static_cast<long>(ens->a.n)) return nullptr;
    return ZBfindLabelAtom(ens, static_cast<int>(label), 0, nullptr);
}

PropValue *history_entry(zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef) {
    if (!ens) return nullptr;
    // Zero means that this record has no history element yet; a failed enlargement leaves it at 0,
    // so the next call tries again.
    if (mi->ens_history == 0) {
        const int n = ZBenlargeHistory(ens, &mi->pa_history, ef);
        if (!n) return nullptr;
        mi->ens_history = n;
    }
    return cell(mi->pa_history, ens);
}

}  // namespace zkmdl

using namespace zkmdl;

extern "C" {

void ZBinitMdlInfo(MdlInfo *mi) {
    if (!mi) return;
    mi->ens_history = mi->rxn_history = 0;
    // Every access record starts empty, so that a record whose table has
    // no atoms (and attaches nothing) never reads stale ones.
    for (PropAccess *p = &mi->pa_history; p <= &mi->pa_mdlvalue; p++) ZBinitPac(p, nullptr);
    mi->linestate = mi->nitems = mi->atomoffset = mi->jst = 0;
    mi->first = 1;
    mi->appended = mi->hascoords = mi->rgroupfile = mi->inrxn = mi->molregno = 0;
    mi->mend = mi->sdend = mi->rxnregno = mi->rxndatum = 0;
    mi->chgreset = mi->isoreset = mi->listreset = mi->rxncenter = mi->bondannot = 0;
    mi->groupnamestate = mi->grouptypestate = mi->sgroupstate = mi->mdlvaluestate = 0;
    // Field indices start at -1, which the field helpers read as 0 and ignore on writing.
    mi->aq_flags = mi->aq_hcount = mi->aq_list = mi->aq_rganchor = mi->aq_rgmember = -1;
    mi->aq_rgattach = mi->aq_rginstance = -1;
    mi->bq_flags = mi->bq_ringsize = mi->bq_order = -1;
    mi->cursor = nullptr;
    mi->ens = nullptr;
    mi->dim = 0;
    mi->eor = EOR_ENS;
    // An existing list is not freed here, so the record must not own one when it is initialised.
    mi->complast = nullptr;
    mi->ncomp = -1;
    mi->compcap = 0;
}

int ZBreadSkipMdlBlock(const char *line, zkit_fileinfo *fi, ErrorFuncP ef, EnsP ens,
                       MdlInfo *mi) {
    if (!line || !fi || !mi) return 0;
    int count = 0;
    const size_t len = text_len(line);
    // The count starts at the seventh character. A shorter line or a count of 0 consumes nothing
    // and still returns 1.
    if (len > 6) count = std::atoi(line + 6);
    PropAccess jst;
    ZBinitPac(&jst, ef);
    for (int i = 0; i < count; i++) {
        int n = 0;
        char *l = ZBgetFileLine(&n, fi);
        if (!l) return 0;
        // The line has been consumed by now even if it is not kept, which leaves the file at the
        // first line after the block.
        if (!mi->jst || !ens) continue;
        // Each kept line is one element, trimmed but otherwise as read (an
        // empty line stays an element, so the count written back matches).
        size_t b = 0, e = text_len(l);
        trim_span(l, b, e);
        if (jst.slot < 0 && !ZBattachProp(ZBPROP(kE_JSTDATA), ens, ATTACH_NEWDEFAULT, ef, &jst))
            continue;
        if (PropValue *c = cell(jst, ens)) ZBappendStringVectorBytes(c, l + b, e - b, jst.ps, ef);
    }
    return 1;
}

int ZBgetMostAbundantIsotope(int element) {
    if (element < 1 || element > 110) return -1;
    const IsotopeList &l = eldata[element].isotopes;
    if (l.count <= 0) return -1;
    double best = 0.0;
    int mass = -1;
    for (int i = 0; i < l.count && i < ZB_MAXISOTOPES; i++)
        if (l.list[i].abundance > best) {
            best = l.list[i].abundance;
            mass = l.list[i].isotope;
        }
    return mass;
}

int ZBisotopeOffset(PropAccess *element, PropAccess *isotope, AtomP atom) {
    if (!element || !isotope || !atom) return 0;
    const int iso = iv(*isotope, atom);
    if (iso <= 0) return 0;
    const int mass = ZBgetMostAbundantIsotope(iv(*element, atom));
    // Carbon with isotope 13 gives 13 - 12 = 1. The result 0 stands for the most abundant isotope,
    // an unset one and an element without a reference mass alike.
    return mass < 0 ? 0 : iso - mass;
}

int ZBattemptV3000Read(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, ErrorFuncP ef) {
    // Only modules already registered are considered: a counts line never
    // makes the toolkit load code from disk.
    const int row = ZBdecodeFileFormatSpec("sdf3000", 0);
    if (row < 0) return ZBerror(ef, kErrNoModule, "sdf3000"), 0;
    typedef int (*ExtRead)(zkit_fileinfo *, EnsP, MdlInfo *, ErrorFuncP);
    auto hook = reinterpret_cast<ExtRead>(filetab[row].hooks[FILEHOOK_EXTREAD]);
    if (!hook) return ZBerror(ef, kErrNoHook), 0;
    // The state moves on before the hook runs, because the hook is given the same mi.
    if (mi && mi->linestate == 3) mi->linestate = 4;
    const int r = hook(fi, ens, mi, ef);
    // The file takes over the module's format and table row only after a successful read.
    if (r && fi) {
        fi->fmt = filetab[row].type;
        fi->filetabidx = row;
    }
    return r;
}

}  // extern "C"
