// 3D query constraints of molfiles ("M  $3D" tables): points, lines,
// planes, centroids, distances, angles and exclusion spheres become groups
// whose members are atoms of the block or earlier constraint objects.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/zkit_cnumeric_int.h"
#include "formats/zkit_mdl_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkmdl;

namespace {

constexpr int kErrConstraint = 228;
// kMaxRefs bounds the members of one object, kMaxForward the open references of a whole table, and
// kWordMax the characters kept of a name or comment.
constexpr int kMaxRefs = 52, kMaxForward = 50, kWordMax = 34;
constexpr uint32_t kEditGroup = 0x10000;

PropDefinitionP constraint_def() { return ZBgetPropDefinition(ZBPROP("G_CONSTRAINT"), 2); }

// A new group over members (NULL entries are filled in later), with a
// fresh G_CONSTRAINT value of one element and zeroed fields.
zkit_chemobj_container *make_group(zkit_control *list, const std::vector<zkit_chemobj *> &members,
                                   PropAccess *constraint, ErrorFuncP ef) {
    const int count = static_cast<int>(members.size());
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(list, count, 0, 0, ef));
    if (!g) return nullptr;
    for (int i = 0; i < count && static_cast<uint32_t>(i) < g->nobjs_alloc; i++) g->objs[i] = members[size_t(i)];
    // The count includes entries that are still null, because a forward reference is later written
    // into its position. Both limits use nobjs_alloc, so no entry is written past the room the
    // group really has.
    g->nobjs = static_cast<uint32_t>(count) <= g->nobjs_alloc ? static_cast<uint32_t>(count) : g->nobjs_alloc;
    PropValue *c = constraint ? cell(*constraint, g) : nullptr;
    // The cell's present value is released and nulled before the new one is built, so the
    // allocation starts from an empty value and not from freed fields.
    if (c && constraint->ps) {
        ContextP ctx = list->father ? list->father->context : nullptr;
        ZBfreePropValue(c, P_COMPOUND, ctx, nullptr);
        *c = pv_null;
        if (!ZBallocateEmptyCompoundValue(c, constraint->ps, 1, ctx)) {
            ZBerror(ef, kErrMemory);
            return nullptr;
        }
    }
    return g;
}

bool has_constraint(const PropAccess &pa, zkit_chemobj *g) {
    PropValue *c = cell(pa, g);
    return c && c->c.fdata && c->c.fields;
}

// Reads one table. run() takes the objects in file order and hands their references to store(),
// which makes a group per object and appends it to objs_. Numbers 1 to n_ mean atoms of the block,
// higher ones mean stored objects: with n_ = 20, number 22 is objs_[1]. References to objects not
// yet read wait in forward_ until the whole table is in.
class Table {
  public:
    Table(zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef) : fi_(fi), ens_(ens), mi_(mi), ef_(ef) {}
    int run(const char *first);

  private:
    zkit_fileinfo *fi_;
    zkit_ens *ens_;
    MdlInfo *mi_;
    ErrorFuncP ef_;
    zkit_control *list_ = nullptr;
    PropAccess cons_{}, gtype_{};
    int n_ = 0;
    std::vector<zkit_chemobj_container *> objs_;  // the objects of this table, in reading order
    // object indexes objs_ from 0, position is the member's place in that group, and target is an
    // object number counted from 1.
    struct Forward {
        size_t object;
        int position, target;
    };
    std::vector<Forward> forward_;
    std::string line_;

    int syntax() { return line_error(ef_, kErrSyntax, fi_), 0; }
    int bad_ref(int r) { return ZBerror(ef_, kErrConstraint, r, fi_->status.lc, long(fi_->status.rc)), 0; }
    // Advancing linestate here keeps the position right for the surrounding connection table,
    // which compares it with the announced line count. A line with another start makes the result
    // false although it has been consumed.
    bool data_line() {
        int len = 0;
        char *l = ZBgetFileLine(&len, fi_);
        if (!l) return false;
        line_.assign(l, size_t(len));
        mi_->linestate++;
        return starts(line_.c_str(), "M  $3D");
    }
    bool field(const std::string &l, int col, int width, int *out) const {
        return ZBparseUnsignedInt(l.c_str(), col - 1, width, out) != 0;
    }
    // References from the following lines: up to 20 three-column fields
    // from column 7 each, a blank rest ending the line's list.
    bool list_refs(int count, std::vector<int> &refs);
    int store(int type, const std::vector<int> &refs, double low, double high, int color,
              const std::string &name, const std::string &comment, int flag,
              const std::vector<int> *alist);
};

// With count 23, the first line supplies 20 numbers from columns 7 to 66 and the next line the
// other 3. A line that is blank from column 7 adds none and reading goes on with the following
// line, until the count is reached or a line is missing.
bool Table::list_refs(int count, std::vector<int> &refs) {
    while (static_cast<int>(refs.size()) < count) {
        if (!data_line()) return false;
        const size_t len = text_len(line_.c_str());
        for (int k = 0; k < 20 && static_cast<int>(refs.size()) < count; k++) {
            const size_t at = 6 + 3 * size_t(k);
            if (at >= len || is_blank(line_.substr(at, len - at).c_str())) break;
            int r = 0;
            if (!field(line_, int(at) + 1, 3, &r)) return false;
            refs.push_back(r);
        }
    }
    return true;
}

int Table::store(int type, const std::vector<int> &refs, double low, double high, int color,
                 const std::string &name, const std::string &comment, int flag,
                 const std::vector<int> *alist) {
    if (refs.size() > size_t(kMaxRefs)) return syntax();
    std::vector<zkit_chemobj *> members(refs.size(), nullptr);
    // The index this object will have once it is appended. Forward entries are recorded before the
    // group exists; if making the group fails, the whole read fails and they are not used.
    const size_t self = objs_.size();
    for (size_t i = 0; i < refs.size(); i++) {
        const int r = refs[i];
        if (r < 1) return bad_ref(r);
        // With n_ = 20 and three objects stored, 1 to 20 are atoms, 21 to 23 objects, and 24
        // becomes a forward entry with target 4 while its member stays null.
        if (r <= n_) {
            zkit_atom *a = block_atom(ens_, mi_, r);
            if (!a) return bad_ref(r);
            members[i] = obj(a);
        } else if (size_t(r - n_) <= objs_.size()) {
            members[i] = obj(objs_[size_t(r - n_ - 1)]);
        } else {
            if (forward_.size() >= size_t(kMaxForward)) return syntax();
            forward_.push_back({self, static_cast<int>(i), r - n_});
        }
    }
    zkit_chemobj_container *g = make_group(list_, members, &cons_, ef_);
    if (!g) return 0;
    objs_.push_back(g);
    PropDefinitionP cd = cons_.ps;
    auto f = [&](const char *nm) { return ZBgetNamedCompoundFieldIndex(cd, nm); };
    PropValue v = pv_null;
    v.l = type;
    ZBreplaceCompoundField(&cons_, obj(g), f("type"), &v, 1);
    // Both bounds share one float pair; kinds with a single value pass 0 as the high one.
    v = pv_null;
    v.fp.fp_x = static_cast<float>(low);
    v.fp.fp_y = static_cast<float>(high);
    ZBreplaceCompoundField(&cons_, obj(g), f("range"), &v, 1);
    auto text = [&](const char *nm, const std::string &t) {
        if (t.empty()) return;
        PropValue s = pv_null;
        ZBsetString(&s.S, t.c_str(), 0, ens_->context);
        ZBreplaceCompoundField(&cons_, obj(g), f(nm), &s, 1);
    };
    text("name", name);
    text("comment", comment);
    text("color", std::to_string(color));
    // Only the type with an atom list passes alist. Its numbers are stored as plain integers in
    // the value, not as members of the group.
    if (alist) {
        v = pv_null;
        v.l = flag;
        ZBreplaceCompoundField(&cons_, obj(g), f("flag"), &v, 1);
        PropValue *c = cell(cons_, g);
        const int64_t fa = f("alist");
        if (c && c->c.fields && fa >= 0) {
            PropValue *iv = &c->c.fields[fa];
            if (!ZBresizeVector(iv, static_cast<int>(alist->size()), P_INTVEC, ens_->context, ef_)) return 0;
            for (size_t i = 0; i < alist->size(); i++) iv->iv.elements[i] = (*alist)[i];
        }
    }
    setiv(gtype_, g, 17);
    return 1;
}

int Table::run(const char *first) {
    const int count = static_cast<int>(std::strtol(first + 6, nullptr, 10));
    list_ = ZBfindNamedChemobjList("groups", major(ens_), 1, ef_);
    if (!list_) return 0;
    list_->status.setup = 1;
    const uint32_t before = list_->n;
    ZBinitPacs(ef_, &cons_, &gtype_, static_cast<PropAccessP>(nullptr));
    if (!constraint_def() || !ZBattachProp(ZBPROP("G_CONSTRAINT"), ens_, 0, ef_, &cons_) ||
        !ZBattachProp(ZBPROP("G_TYPE"), ens_, 0, ef_, &gtype_) || cons_.slot < 0 || gtype_.slot < 0)
        return 0;
    // Atoms of earlier blocks are left out: 20 atoms in the record and an offset of 12 give 8, so
    // that number 9 is the table's first object.
    n_ = static_cast<int>(ens_->a.n) - mi_->atomoffset;
    for (int i = 0; i < count; i++) {
        if (!data_line()) return syntax();
        // A copy, since the next data_line() call overwrites line_.
        const std::string head = line_;
        int type = 0, color = -1;
        if (!ZBparseSignedInt(head.c_str(), 6, 3, &type)) return syntax();
        if (!ZBparseUnsignedInt(head.c_str(), 9, 3, &color)) color = -1;
        std::string name, comment;
        const size_t hl = text_len(head.c_str());
        if (hl >= 14) {
            // The first two words from column 14 (white space between), each
            // whole before it is cut to its room.
            std::string words[2];
            size_t p = 13;
            for (std::string &w : words) {
                while (p < hl && std::isspace(static_cast<unsigned char>(head[p]))) p++;
                const size_t from = p;
                while (p < hl && !std::isspace(static_cast<unsigned char>(head[p]))) p++;
                w = head.substr(from, p - from);
            }
            name = words[0].substr(0, kWordMax);
            comment = words[1].substr(0, kWordMax);
        }
        if (!data_line()) return syntax();
        const std::string d = line_;
        std::vector<int> refs;
        // Appends the number to refs, so the order of the ref() calls in a condition is the order
        // of the members. A failed parse stops the condition and the object is refused.
        auto ref = [&](int col) {
            int r = 0;
            if (!field(d, col, 3, &r)) return false;
            refs.push_back(r);
            return true;
        };
        // The column is just the start: from there the two numbers are read in free format, and a
        // line with one of them missing fails.
        auto numbers = [&](int col, double *lo, double *hi) {
            *lo = *hi = 0;
            if (text_len(d.c_str()) < size_t(col)) return false;
            return zkit::c_sscanf(d.c_str() + col - 1, "%lf%lf", lo, hi) == 2;
        };
        auto number = [&](int col, double *v) {
            *v = 0;
            return text_len(d.c_str()) >= size_t(col) && zkit::c_sscanf(d.c_str() + col - 1, "%lf", v) == 1;
        };
        double lo = 0, hi = 0;
        int r;
        // The cases differ in their column layout and map the file's negative type to the stored
        // one. For -12, references stand in columns 7, 10 and 13, the range starts at 16, and type
        // 2 is stored.
        switch (type) {
        case -1: case -2: case -3:
            if (!ref(7) || !ref(10) || !number(13, &lo)) return syntax();
            r = store(type == -1 ? 6 : type == -2 ? 7 : 14, refs, lo, 0, color, name, comment, 0, nullptr);
            break;
        case -6: case -8:
            if (!ref(7) || !ref(10)) return syntax();
            r = store(type == -6 ? 16 : 15, refs, 0, 0, color, name, comment, 0, nullptr);
            break;
        case -9: case -10: case -11: case -13: case -14: {
            if (!ref(7) || !ref(10) || !numbers(13, &lo, &hi)) return syntax();
            const int t = type == -9 ? 1 : type == -10 ? 10 : type == -11 ? 11 : type == -13 ? 12 : 13;
            r = store(t, refs, lo, hi, color, name, comment, 0, nullptr);
            break;
        }
        case -12:
            if (!ref(7) || !ref(10) || !ref(13) || !numbers(16, &lo, &hi)) return syntax();
            r = store(2, refs, lo, hi, color, name, comment, 0, nullptr);
            break;
        case -15:
            if (!ref(7) || !ref(10) || !ref(13) || !ref(16) || !numbers(19, &lo, &hi)) return syntax();
            r = store(3, refs, lo, hi, color, name, comment, 0, nullptr);
            break;
        case -4: case -5: case -7: {
            int c = 0;
            if (!field(d, 7, 3, &c)) return syntax();
            if (type != -7 && !number(10, &lo)) return syntax();
            if (c > kMaxRefs) return syntax();
            if (!list_refs(c, refs)) return syntax();
            r = store(type == -4 ? 9 : type == -5 ? 8 : 4, refs, lo, 0, color, name, comment, 0, nullptr);
            break;
        }
        case -16: {
            int flag = 0, c = 0;
            if (!ref(7) || !field(d, 10, 3, &flag) || !field(d, 13, 3, &c) || !number(16, &lo)) return syntax();
            const int centre = refs[0];
            // The listed numbers go into the value as integers and cannot be filled in later, so
            // objects not yet read are refused; the centre is held to the same limit.
            if (centre < 1 || centre > n_ + static_cast<int>(objs_.size())) return bad_ref(centre);
            if (c > kMaxRefs) return syntax();
            std::vector<int> atoms;
            if (!list_refs(c, atoms)) return syntax();
            for (int a : atoms)
                if (a < 1 || a > n_ + static_cast<int>(objs_.size())) return bad_ref(a);
            r = store(5, refs, lo, 0, color, name, comment, flag, &atoms);
            break;
        }
        case -17: {
            int c = 0;
            if (!field(d, 7, 3, &c)) return syntax();
            // The numbers are read to consume their lines, so that the next object starts at the
            // right place; nothing is stored.
            std::vector<int> skipped;
            if (!list_refs(c, skipped)) return syntax();
            r = 1;
            break;
        }
        default:
            // An object of another kind: its data line is passed over.
            r = 1;
            break;
        }
        if (!r) return 0;
    }
    // Runs after the last object, when every target that exists is known. An entry with object 0,
    // position 1 and target 3 puts objs_[2] into the second member of objs_[0].
    for (const Forward &fw : forward_) {
        if (fw.target < 1 || size_t(fw.target) > objs_.size())
            return ZBerror(ef_, kErrConstraint, fw.target, fi_->status.lc, long(fi_->status.rc)), 0;
        objs_[fw.object]->objs[fw.position] = obj(objs_[size_t(fw.target - 1)]);
    }
    if (list_->n != before) ZBcheckEnsProps(ens_, kEditGroup);
    return 1;
}

}  // namespace

namespace zkmdl {

// The Table lives for this call, so object numbers start again directly above the atoms with each
// table.
int read_3d_table(const char *first, zkit_fileinfo *fi, zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef) {
    Table t(fi, ens, mi, ef);
    return t.run(first);
}

}  // namespace zkmdl

// Makes one constraint group from ready member numbers, without a table. All references are
// resolved before the group is linked, so a bad number returns null before anything is added to
// the list. There are no forward references here: an object must already be in the list.
extern "C" zkit_chemobj_container *ZBstoreConstraintObjects(EnsP ens, zkit_control *list, int count,
                                                            int atomoffset, int refs[],
                                                            PropAccess *constraint, ErrorFuncP ef) try {
    if (!ens || !list || count < 0 || (count && !refs)) return nullptr;
    const int n = static_cast<int>(ens->a.n) - atomoffset;
    // References above the block's atoms name constraint objects: the
    // groups of the list that hold a constraint value, in list order.
    std::vector<zkit_chemobj *> objects;
    // Without a constraint accessor the objects list stays empty, and any number above the atoms
    // fails.
    if (constraint)
        for (zkit_chemobj *g = list->first; g; g = g->next)
            if (has_constraint(*constraint, g)) objects.push_back(g);
    std::vector<zkit_chemobj *> members(size_t(count), nullptr);
    for (int i = 0; i < count; i++) {
        const int r = refs[i];
        if (r > n) {
            if (size_t(r - n) > objects.size()) return nullptr;
            members[size_t(i)] = objects[size_t(r - n - 1)];
        } else {
            zkit_atom *a = r >= 1 ? ZBfindLabelAtom(ens, r + atomoffset, 0, nullptr) : nullptr;
            if (!a) return nullptr;
            members[size_t(i)] = obj(a);
        }
    }
    return make_group(list, members, constraint, ef);
} catch (...) {
    zkit::report_exception("ZBstoreConstraintObjects", ef);
    return nullptr;
}
