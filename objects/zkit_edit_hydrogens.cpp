// Hydrogen atoms made from implicit hydrogens and removed again: adding to
// free valences, stripping under keep rules, bridging hydrogens rewritten
// as complex bonds and disulphide bridges cut and saturated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "objects/zkit_edit_int.h"
#include "objects/zkit_hbatch_int.h"
#include "objects/zkit_link_int.h"
#include "objects/zkit_member_row_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_row_image_int.h"
#include "objects/zkit_standin_19.h"
#include "objects/zkit_walk_int.h"
#include "properties/zkit_propdata.h"
#include "runtime/zkit_kept_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkedit;

namespace {

enum class Kind { Ens, Mol, Atom, Reaction, Dataset, Other };

Kind kind_of(void *o) {
    zkit_chemobj *c = obj(o);
    if (!c || !c->control || !c->control->typedata) return Kind::Other;
    switch (c->control->typedata->pobjclass) {
        case P_ENS: return Kind::Ens;
        case P_MOL: return Kind::Mol;
        case P_ATOM: return Kind::Atom;
        case P_REACTION: return Kind::Reaction;
        case P_DATASET: return Kind::Dataset;
        default: return Kind::Other;
    }
}

// Runs f on each ensemble of a reaction or member of a dataset; a negative
// result stops the walk and is returned, otherwise the results are summed.
template <class F> int for_each_member(void *o, Kind k, F f) {
    int sum = 0;
    if (k == Kind::Reaction) {
        auto *rx = static_cast<zkit_reaction *>(o);
        for (uint32_t i = 0; i < rx->nens; i++) {
            int r = f(static_cast<void *>(rx->e[i]));
            if (r < 0) return r;
            sum += r;
        }
    } else {
        auto *ds = static_cast<zkit_dataset *>(o);
        for (zkit_chemobj *m = ds->d.first, *next = nullptr; m; m = next) {
            next = m->next;
            int r = f(static_cast<void *>(m));
            if (r < 0) return r;
            sum += r;
        }
    }
    return sum;
}

// The A_IMPLICIT slot, made available when the property is registered.
// Not attached yet and computed by its built-in rule (no atom is an
// implicit one) from a zero default, without a backup, timing or
// properties to compute first, it is attached with the default in every
// atom and marked computed, as the computation leaves it; otherwise it is
// computed.  own: the caller made every atom of ens itself
// (zkobj::attach_to_own_members), so that a zero fill has nothing to store.
// Whether the atom list of ens holds no slot of ps (an atom definition of
// one instance) yet, as ZBfindChemobjListPropertySlot(ps, &ens->a, 1, 0)
// tells it; the ensemble's code-to-slot table answers in place where it
// names the slot or surely shows none (the list not set up among them).
bool no_atom_slot(PropDefinitionP ps, zkit_ens *ens) {
    if (ps->pobjclass == P_ATOM) {
        zkit_control *ctl = nullptr;
        const int t = zb10::own_table_slot(ps, major(ens), &ctl);
        if (t != -1) return t == -2;
    }
    return ZBfindChemobjListPropertySlot(ps, &ens->a, 1, 0) < 0;
}

bool need_implicit(zkit_ens *ens, ErrorFuncP ef, PropAccess *pac, bool own = false) {
    ZBinitPac(pac, ef);
    PropDefinitionP ps = implicit_definition();
    if (!ps) return false;
    const bool zero = !ps->pdefault || !*ps->pdefault || std::strcmp(ps->pdefault, "0") == 0;
    if (zero && __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) == ZBgetA_IMPLICIT &&
        !(ps->pflags & (AUTOBACKUP | TIMING)) &&
        !(ps->pprecompute && *ps->pprecompute) && no_atom_slot(ps, ens)) {
        if (!(own ? zkobj::attach_to_own_members(ps, ens, ATTACH_SETDEFAULT, ef, pac)
                  : ZBattachPropPS(ps, major(ens), ATTACH_SETDEFAULT, ef, pac)) ||
            pac->slot < 0 || !pac->ctl ||
            !pac->ctl->propdesc)
            return false;
        // (ZBpacSetPropStatus, in line)
        zb10::set_status(pac->ctl, pac->slot, 1, PROPORIGIN_CALC, 0);
        return true;
    }
    return ZBneedPS(ps, major(ens), nullptr, 1, ef, pac) != 0;
}

// Rewrites a text label for k hydrogens that became atoms: the first "H"
// that is followed by the end, a digit or an upper-case letter (not "0")
// loses k from its count; a count of 1 is written without its digit.
void rewrite_label(char *t, int k) {
    size_t n = std::strlen(t);
    for (size_t i = 0; i < n; i++) {
        if (t[i] != 'H') continue;
        char c = t[i + 1];
        if (c == '0') continue;
        if (!(c == '\0' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) continue;
        if (c >= '1' && c <= '9') {
            int d = c - '0';
            if (d > k + 1)
                t[i + 1] = static_cast<char>('0' + d - k);
            else if (d == k + 1)
                std::memmove(t + i + 1, t + i + 2, n - i - 1);  // "H1" reads "H"
            else
                std::memmove(t + i, t + i + 2, n - i - 1);
            return;
        }
        if (i == 1 && t[0] >= '1' && t[0] <= '9') {
            int d = t[0] - '0';
            if (d > k + 1)
                t[0] = static_cast<char>('0' + d - k);
            else if (d == k + 1)
                std::memmove(t, t + 1, n);
            else
                std::memmove(t, t + 2, n - 1);
            return;
        }
        std::memmove(t + i, t + i + 1, n - i);
        return;
    }
}

// The text of a text label value (its LABEL field), when it owns it.
char *label_text(const PropAccess &p, zkit_atom *a, uint32_t **lenp) {
    if (!has(p, a)) return nullptr;
    Compound &c = obj(a)->pval[p.slot].c;
    if (!c.fdata || !c.fields || c.fdata->nvec < 1 || c.fdata->nfields < 1) return nullptr;
    ZBString &s = c.fields[0].S;
    if (!s.s || (s.len & 0x80000000u)) return nullptr;
    *lenp = &s.len;
    return s.s;
}

struct AddPacs {
    PropAccess hn, fe, bt, at, el, grp, molnum, mlabel, order, charge, imp, aflags, tlabel;
    bool has_imp = false, has_flags = false, has_tlabel = false;
};

// The group list when its groups carry a valid G_SGROUP: new hydrogens then
// join the groups of their atom.  The list is looked for first, so that an
// ensemble without groups costs no property lookup.
zkit_control *sgroup_list(zkit_ens *ens) {
    zkit_control *list = nullptr;
    for (int i = 0; i < ens->nauxctl && !list; i++) {
        zkit_control *c = ens->auxctl[i];
        if (c && c->typedata && c->typedata->pobjclass == P_GROUP && c->first) list = c;
    }
    if (!list) return nullptr;
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("G_SGROUP"), 2);
    return ps && ZBneedValidPS(ps, major(ens), nullptr, nullptr) ? list : nullptr;
}

// Appends h to every group of the list that holds a.
void join_groups(zkit_control *groups, zkit_atom *a, zkit_atom *h, ErrorFuncP ef) {
    for (zkit_chemobj *o = groups->first; o; o = o->next) {
        auto *g = reinterpret_cast<zkit_chemobj_container *>(o);
        if (ZBfindObjectInContainer(g, a) < 0) continue;
        if (ZBaddToGroup(&g, h, ef)) o = reinterpret_cast<zkit_chemobj *>(g);
    }
}

// Gives o, a member just appended to list, the next label of the list's
// label slot, as zklink::give_label gives it; when neither extreme of the
// slot is known, both are found in one walk over the list (the largest
// label before o's, the smallest after it).
void give_label_one_walk(zkit_control *list, int slot, zkit_chemobj *o) {
    if (slot < 0) return;
    zkit_propdesc *d = &list->propdesc[slot];
    if (d->status.maxvalid || d->status.minvalid) {
        zklink::give_label(list, slot, o);
        return;
    }
    int32_t max = 0, min = INT32_MAX;
    bool others = false;
    auto other = [&](const zkit_chemobj *m) {
        const int32_t v = slot < m->pvslot_alloc && m->pval ? m->pval[slot].l : 0;
        max = v > max ? v : max;
        min = v < min ? v : min;
        others = true;
    };
    // (o is the last member: the members before it, then any after it)
    zkit_chemobj *m = list->first;
    for (; m && m != o; m = m->next) other(m);
    const bool member = m != nullptr;
    if (member) {
        for (m = m->next; m; m = m->next) other(m);
        const int32_t v = zklink::get_int(o, slot);
        max = v > max ? v : max;
    }
    const int32_t label = max + 1;
    zklink::set_int(o, slot, label);
    d->maxv = pv_null;
    d->maxv.l = label;
    d->status.maxvalid = 1;
    int32_t low = label;
    if (others && min < low) low = min;
    // (o's cell as it is now: one it cannot hold keeps its value)
    if (member && zklink::get_int(o, slot) < low) low = zklink::get_int(o, slot);
    d->minv = pv_null;
    d->minv.l = low;
    d->status.minvalid = 1;
}


// The bond image of a batch, kept by a thread from one batch to the next:
// made of a bond row of one version (rows of one version hold the same
// cells wherever they are copied) for the cell count and the label, type
// and order slots it holds; the same again for a batch whose row and slots
// are those.
struct KeptBondImage {
    zkobj::RowImage image;
    uint64_t version = 0;  // 0: none made
    int cells = -1, label = -1, type = -1, order = -1;
};
constinit zkit::PerThread<KeptBondImage> kept_bond_image;
thread_local bool kept_bond_image_lent = false;

// The atom row the first hydrogen of a batch made the general way gave
// (defaults, element, type and element table values), kept by a thread
// from one batch to the next: a batch whose atom list holds the same
// definitions in the same descriptors, with the same defaults, for the
// same cells and element and type slots, starts from a copy of it instead.
// It holds while the names keep their generation: a definition made or
// deleted, or the database torn down, starts a new one, so that the row's
// definitions are compared only while they live.
struct KeptAtomRow {
    static constexpr int kRoom = 64;
    zkobj::MemberRow row;
    zkobj::RowImage image;  // a hydrogen's record made of it
    uint64_t generation = 0;  // 0: none kept
    int cells = -1, element = -1, type = -1;
    unsigned alloc = 0;  // the descriptors of the list
    // The row's definitions and their defaults, descriptor by descriptor.
    PropDefinitionP defs[kRoom];
    PropValue defaults[kRoom];
};
constinit zkit::PerThread<KeptAtomRow> kept_atom_row;
thread_local bool kept_atom_row_lent = false;

// Bonds a new hydrogen to its atom through a new bond of the two.
inline void bond_hydrogen(zkit_atom *a, zkit_atom *hydrogen, zkit_bond *bond) {
    bond->atoms[0] = a;
    bond->atoms[1] = hydrogen;
    a->bonds[a->nabonds++] = bond;
    hydrogen->bonds[0] = bond;
}

// The hydrogens of a whole ensemble are made in one batch: each is linked
// and bonded without an edit announcement of its own, and the batch ends
// with one announcement of the new bonds and of the molecules and rings
// they make stale.  The bond properties are attached and the slots looked
// up once, at the first hydrogen.  Each hydrogen after the first starts
// from a copy of the first one's cells as its defaults, element, type and
// element table values left them, and each bond from a copy of the first
// bond's (zkobj::MemberRow), while the lists' descriptors stay the same.
class HydrogenBatch {
public:
    // steady: nothing between two additions attaches or frees a property
    // of the atom or bond list (no filter is applied per atom).
    HydrogenBatch(zkit_ens *ens, int flags, bool steady, ErrorFuncP ef)
        : ens_(ens), flags_(flags), ef_(ef), steady_(steady) {
        atom_row_.set_steady(steady);
        bond_row_.set_steady(steady);
    }
    ~HydrogenBatch() { close_run(); }
    HydrogenBatch(const HydrogenBatch &) = delete;
    HydrogenBatch &operator=(const HydrogenBatch &) = delete;

    // A hydrogen bonded to *atom by a normal single bond; *atom follows its
    // record when the bond moved it.  NULL on failure.
    zkit_atom *add(zkit_atom **atom) {
        close_run();
        // (the general steps may attach to the lists: copies look again)
        marked_ = false;
        labels_ = false;
        if (!started_ && !start()) return nullptr;
        // (the generation read before the general steps: a change during
        // them leaves the row kept unused)
        const uint64_t generation = zbp::names_generation.load(std::memory_order_acquire);
        if (arow_->count() < 0) use_kept_row(generation);
        const int cells = zkobj::member_cells(&ens_->a);
        zkit_atom *h = nullptr;
        bool copied = false;
        if (KeptAtomRow *kept = kept_row_.get(); kept && arow_ == &kept->row && kept->row.fits_new(&ens_->a, cells)) {
            // (the kept row's record image: the record create_atom and put
            // make of it)
            bool fell = false;
            h = reinterpret_cast<zkit_atom *>(
                kept->image.make(kept->row, kHydrogenLength, cells, ens_->context, ef_, &fell));
            if (!h && !fell) return nullptr;
            if (h) h->nabonds_alloc = 1;
            copied = h != nullptr;
        }
        if (!h) {
            h = reinterpret_cast<zkit_atom *>(zkobj::create_atom(1, cells, ens_->context, ef_));
            if (!h) return nullptr;
            copied = ens_->a.propdesc && arow_->put(&ens_->a, obj(h));
        }
        const int clear = (flags_ & 0x1000) ? 0 : 1;
        if (copied && (*atom)->nabonds < (*atom)->nabonds_alloc) {
            const int labelslot = zklink::find_slot(ens_, kA_LABEL);
            if (labelslot >= 0 && zkobj::append_made_member(&ens_->a, obj(h))) {
                if (clear) ZBclearFilters(&ens_->a);
                give_label_one_walk(&ens_->a, labelslot, obj(h));
                return bond_to(atom, h);
            }
        }
        if (!link_atom(h, clear, !copied)) {
            if (obj(h)->control) ZBunlinkChemobjFromChemobjList(&ens_->a, obj(h), 0);
            ZBfreeChemobj(obj(h), ens_->context);
            return nullptr;
        }
        if (!copied) {
            // A normal hydrogen, whatever defaults the list's slots carry.
            setiv(element_, h, 1);
            setiv(type_, h, 1);
            ZBinitAtomTableProps(h, 0, ef_);
            arow_ = &atom_row_;
            if (atom_row_.take(&ens_->a, obj(h))) keep_row(obj(h), generation);
        }
        return bond_to(atom, h);
    }

    // For a batch during which nothing reads or sets the filter results of
    // the bond list: the bonds made in place make them stale once, at
    // finish(), instead of one clearing per bond.
    void defer_bond_filters() { defer_ = true; }

    // Starts the bond row from one the maker took from a bond linked before
    // (its cells are those a general link gives the first bond of the
    // batch), when it fits the bond list's descriptors now.
    void adopt_bond_row(const zkobj::MemberRow &row, bool steady) {
        if (row.slot() < 0 || !row.fits(&ens_->b)) return;
        bond_row_ = row;
        bond_row_.set_steady(steady);
        bond_row_.defer_filters(false);
    }

    // For counts the maker knows (flags 0x1000, bond filters deferred): once
    // the rows are known, a hydrogen and its bond that add() would make in
    // place come out as copies of one image each, the atom row with the
    // implicit mark (imp, when given) and one free electron less (fe), the
    // bond row with the type, order and filter bytes add() gives; only links
    // and labels differ.  False when the rows or lists do not allow it.
    bool make_images(const PropAccess &fe, const PropAccess *imp) {
        images_ = false;
        zkit_control *al = &ens_->a, *bl = &ens_->b;
        if (!started_ || !defer_ || !(flags_ & 0x1000) || bond_row_.slot() < 0 ||
            zkobj::class_code(al) != P_ATOM || zkobj::class_code(bl) != P_BOND || !al->propdesc ||
            !bl->propdesc || al->array || bl->array)
            return false;
        alabel_ = zklink::find_slot(ens_, kA_LABEL);
        blabel_ = bond_row_.slot();
        if (alabel_ < 0 || alabel_ >= static_cast<int>(al->status.pvslot_alloc) ||
            blabel_ >= static_cast<int>(bl->status.pvslot_alloc))
            return false;
        const int acells = zkobj::member_cells(al), bcells = zkobj::member_cells(bl);
        if (!arow_->fits_new(al, acells) || !bond_row_.fits_new(bl, bcells)) return false;
        auto *h = reinterpret_cast<zkit_atom *>(himage_.shape(*arow_, kHydrogenLength, acells));
        image_ = obj(h);
        if (!h) return false;
        // (a bond image kept from an earlier batch of the thread serves when
        // it was made of this row version for these cells and slots)
        KeptBondImage *kept = kept_.get();
        const bool reuse = kept && kept->version != 0 && kept->version == bond_row_.version() &&
                           kept->cells == bcells && kept->label == blabel_ && kept->type == btype_ &&
                           kept->order == border_;
        bond_image_ = kept ? &kept->image : &bimage_;
        if (!reuse) {
            if (kept) kept->version = 0;
            auto *b = reinterpret_cast<zkit_bond *>(bond_image_->shape(bond_row_, kBondLength, bcells));
            if (!b) return false;
            b->nbatoms_alloc = 2;
            b->nbatoms = 2;
            obj(b)->ok[blabel_] = 1;
            if (btype_ >= 0) obj(b)->ok[btype_] = 1;
            zklink::set_int(obj(b), btype_, kBondNormal);
            zklink::set_int(obj(b), border_, 1);
            if (kept) {
                kept->version = bond_row_.version();
                kept->cells = bcells;
                kept->label = blabel_;
                kept->type = btype_;
                kept->order = border_;
            }
        }
        amark_.take(al);
        bmark_.take(bl);
        marked_ = steady_;
        h->nabonds_alloc = 1;
        h->nabonds = 1;
        if (imp) setiv(*imp, h, 1);
        addiv(fe, h, -1);
        images_ = true;
        return true;
    }

    // make_images before any hydrogen is made, for a batch whose first
    // hydrogen can be a copy as well: the thread's kept atom row fits the
    // atom list (the record add() would make of it is the image's), the
    // bond properties are attached, both lists have members and both
    // label extremes are known (a run of copies opens at once, each label
    // the one add() would give).  False with nothing done otherwise; the
    // first hydrogen is then made by add().
    bool images_first(const PropAccess &fe, const PropAccess *imp) {
        if (started_ || images_ || !kept_row_.get()) return false;
        const zkit_control *al = &ens_->a, *bl = &ens_->b;
        const int bl_label = bond_row_.slot(), al_label = zklink::find_slot(ens_, kA_LABEL);
        if (ens_->context || zkmem::bulk_threads.load(std::memory_order_relaxed) != 0 || !al->last ||
            !bl->last || !al->propdesc || !bl->propdesc || bl_label < 0 ||
            bl_label >= static_cast<int>(bl->status.pvslot_alloc) || al_label < 0 ||
            al_label >= static_cast<int>(al->status.pvslot_alloc) || !extremes_known(al, al_label) ||
            !extremes_known(bl, bl_label))
            return false;
        // (start() attaches nothing then, and cannot fail)
        if (zklink::find_slot(ens_, kB_TYPE) < 0 || zklink::find_slot(ens_, kB_ORDER) < 0 ||
            zklink::find_slot(ens_, kB_LABEL) < 0 || !start())
            return false;
        if (arow_->count() < 0) use_kept_row(zbp::names_generation.load(std::memory_order_acquire));
        if (arow_ != &kept_row_.get()->row) return false;
        return make_images(fe, imp);
    }

    // The hydrogen every copy() is a copy of, while there are images.
    zkit_chemobj *image() const { return images_ ? image_ : nullptr; }

    // A hydrogen bonded to *atom, copied from the images; NULL with *unfit
    // set when the images are missing or no longer fit or *atom has no room
    // for the bond (add() then makes it), NULL alone when memory ran out
    // (nothing made, error 1).
    zkit_atom *copy(zkit_atom **atom, bool *unfit) {
        zkit_atom *a = *atom;
        zkit_control *al = &ens_->a, *bl = &ens_->b;
        *unfit = !images_ || a->nabonds >= a->nabonds_alloc;
        if (!*unfit && !marked_) {
            // Copies only append to the lists: in a steady batch one look
            // after the general steps holds until they run again.
            *unfit = !amark_.same(al) || !bmark_.same(bl);
            marked_ = !*unfit && steady_;
        }
        if (*unfit) return nullptr;
        ContextP pool = ens_->context;
        zkit_chemobj *h = himage_.copy(pool, ef_, &run_);
        zkit_chemobj *b = h ? bond_image_->copy(pool, ef_, &run_) : nullptr;
        if (!b) {
            ZBcontextFree(h, pool);
            return nullptr;
        }
        // (the label extremes of both lists looked at once for a run of
        // copies, which move only the maxima)
        if (!labels_) labels_ = extremes_known(al, alabel_) && extremes_known(bl, blabel_);
        zkobj::link_at_tail(al, h, true);  // (atom and bond lists count for their ensemble)
        next_label(al, alabel_, h);
        zkobj::link_at_tail(bl, b, true);
        auto *hydrogen = reinterpret_cast<zkit_atom *>(h);
        bond_hydrogen(a, hydrogen, reinterpret_cast<zkit_bond *>(b));
        next_label(bl, blabel_, b);
        stale_ = true;
        bonded_ = true;
        return hydrogen;
    }

    // Up to k hydrogens bonded to *atom, copied from the images: what as
    // many calls of copy() make (the same records, links, labels and
    // counts).  While the records come from the heap of a thread without
    // bulk blocks and the labels and list indices have room, the copies of
    // successive calls form one run: the checks are made at its start, the
    // links and labels are written in place and the lists' ends, counts and
    // label maxima are set when it closes (add(), finish(); nothing reads
    // them in between).  The number made; 0 with *unfit set as copy() sets
    // it (add() makes the next one); -1 when memory ran out before any was
    // made (nothing made, error 1), else the number made before it ran out,
    // with *failed.
    int copy_run(zkit_atom **atom, int k, bool *unfit, bool *failed) {
        *failed = false;
        zkit_atom *a = *atom;
        zkit_control *al = &ens_->a, *bl = &ens_->b;
        if (!open_ || left_ == 0 || !marked_) {
            close_run();
            *unfit = !images_ || a->nabonds >= a->nabonds_alloc;
            if (!*unfit && !marked_) {
                *unfit = !amark_.same(al) || !bmark_.same(bl);
                marked_ = !*unfit && steady_;
            }
            if (*unfit) return 0;
            if (!open_run()) {
                const int room = static_cast<int>(a->nabonds_alloc - a->nabonds);
                const int m = k < room ? k : room;
                int made = 0;
                for (; made < m; made++) {
                    bool no = false;
                    if (copy(atom, &no)) continue;
                    if (no) {
                        *unfit = made == 0;
                        return made;
                    }
                    *failed = made > 0;
                    return made > 0 ? made : -1;
                }
                return made;
            }
        } else if (a->nabonds >= a->nabonds_alloc) {
            // (add() closes the run)
            *unfit = true;
            return 0;
        }
        *unfit = false;
        const uint32_t room = a->nabonds_alloc - a->nabonds;
        uint32_t m = static_cast<uint32_t>(k) < room ? static_cast<uint32_t>(k) : room;
        m = m < left_ ? m : left_;
        RunEnds e{alast_, blast_, alab_, blab_};
        const uint32_t made = copy_in_place(a, m, e);
        *failed = made < m;
        alast_ = e.alast;
        blast_ = e.blast;
        alab_ = e.alab;
        blab_ = e.blab;
        made_ += made;
        left_ -= made;
        if (*failed && !made) {
            *failed = false;
            return -1;
        }
        return static_cast<int>(made);
    }

    // The parents from `from` on, and their counts, while each one's
    // hydrogens all fit the open run of copies (room for their bonds, room
    // left in the run): they are made as copy_run makes them, traced
    // first when traced (with the label in labelslot), the parent's free
    // electrons (fe) lowered by them after them and *result raised by
    // them.  The first parent not done; *result is -1 when memory ran out
    // (the copies of that parent made before it counted as above).
    // (inlined in its one caller, whose loop it runs)
    [[gnu::always_inline]] size_t copy_parents(zkit_atom **atoms, const int32_t *counts, size_t from, size_t n, const PropAccess &fe,
                        bool traced, int labelslot, int *result) {
        if (!open_ || !marked_) return from;
        RunEnds e{alast_, blast_, alab_, blab_};
        uint32_t left = left_, total = 0;
        size_t i = from;
        // (many parents: the one some places ahead asked for, as the caller does)
        const bool far = zkwalk::long_walk(n);
        for (; i < n; i++) {
            if (far && i + zkwalk::kAhead < n) zkwalk::ask_for(&atoms[i + zkwalk::kAhead]->nabonds);
            const int k = counts[i];
            if (k <= 0) continue;
            zkit_atom *a = atoms[i];
            const uint32_t m = static_cast<uint32_t>(k);
            if (m > left || m > a->nabonds_alloc - a->nabonds) break;
            if (traced)
                ZBtrace(ZB_TRACE_HADD, "add %d hydrogens atom(s) at atom %ld", k,
                        static_cast<long>(zklink::get_int(obj(a), labelslot)));
            const uint32_t made = copy_in_place(a, m, e);
            if (made) addiv(fe, a, -static_cast<int>(made));
            total += made;
            left -= made;
            if (made < m) {
                *result = -1;
                break;
            }
            *result += k;
        }
        alast_ = e.alast;
        blast_ = e.blast;
        alab_ = e.alab;
        blab_ = e.blab;
        made_ += total;
        left_ = left;
        return i;
    }

    // The one announcement of the batch's bonds; false when the molecule or
    // ring set cannot be dropped.
    bool finish() {
        close_run();
        if (!bonded_) return true;
        bonded_ = false;
        if (stale_) {
            ZBclearFilters(&ens_->b);
            stale_ = false;
        }
        uint32_t code = zklink::kInvalBondChange;
        if (!ens_->m.status.locked) code |= zklink::kInvalMol | zklink::kInvalRing;
        zklink::check_ens_props(ens_, code, ef_);
        return ZBdestroyMolecules(ens_, 0, ef_) && ZBdestroyRings(ens_, 0, ef_);
    }

private:
    // The records of a new hydrogen atom (room for one bond) and of a new
    // two-atom bond, as zkobj::create_atom and create_bond lay them out.
    static constexpr size_t kHydrogenLength = offsetof(zkit_atom, bonds) + sizeof(zkit_bond *);
    static constexpr size_t kBondLength = offsetof(zkit_bond, atoms) + ZKIT_MINCAP_BOND * sizeof(zkit_atom *);

    // A list's descriptors as they were when an image was made of its row:
    // copies fit while they stay so (and the list has no index array).
    struct ListMark {
        unsigned cells = 0, mark = 0;
        void take(const zkit_control *list) {
            cells = list->status.pvslot_alloc;
            mark = list->status.slotmark;
        }
        bool same(const zkit_control *list) const {
            return list->status.pvslot_alloc == cells && list->status.slotmark == mark && !list->array;
        }
    };

    // Whether both label extremes of a list's label slot are known, the
    // maximum not below the minimum: zklink::give_label then only moves the
    // maximum.
    static bool extremes_known(const zkit_control *list, int slot) {
        const zkit_propdesc &d = list->propdesc[slot];
        return d.status.maxvalid && d.status.minvalid && d.maxv.l >= d.minv.l;
    }

    // The ends of an open run: the lists' last members and label maxima as
    // its copies left them.
    struct RunEnds {
        zkit_chemobj *alast, *blast;
        int32_t alab, blab;
    };

    // m hydrogens bonded to a, copied in place into the open run (a has
    // room for their bonds, the run for them); the number made, fewer when
    // memory ran out (error 1).
    [[gnu::always_inline]] uint32_t copy_in_place(zkit_atom *a, uint32_t m, RunEnds &e) {
        zkit_control *al = &ens_->a, *bl = &ens_->b;
        zkit_chemobj *alast = e.alast, *blast = e.blast;
        int32_t alab = e.alab, blab = e.blab;
        uint32_t made = 0;
        for (; made < m; made++) {
            zkit_chemobj *h = himage_.copy_from(run_, ef_);
            zkit_chemobj *b = h ? bond_image_->copy_from(run_, ef_) : nullptr;
            if (!b) {
                ZBcontextFree(h, nullptr);
                break;
            }
            // (both lists have a last member: the run opens after a general
            // add)
            h->prev = alast;
            alast->next = h;
            h->control = al;
            if (aidx_) h->idx = static_cast<uint16_t>(alast->idx + 1);
            alast = h;
            PropValue *c = h->pval + alabel_;
            std::memset(static_cast<void *>(c), 0, sizeof *c);  // (pv_null, without reading it)
            c->l = ++alab;
            b->prev = blast;
            blast->next = b;
            b->control = bl;
            if (bidx_) b->idx = static_cast<uint16_t>(blast->idx + 1);
            blast = b;
            bond_hydrogen(a, reinterpret_cast<zkit_atom *>(h), reinterpret_cast<zkit_bond *>(b));
            c = b->pval + blabel_;
            std::memset(static_cast<void *>(c), 0, sizeof *c);
            c->l = ++blab;
        }
        e = {alast, blast, alab, blab};
        return made;
    }

    // Opens a run of copies in place when the records come from the heap
    // of a thread without bulk blocks (none of its own: bulk_threads is 0),
    // both lists have members and the label maxima of both are known; the
    // run holds the copies that leave both labels at or below INT32_MAX and
    // a list that numbers its members within ZKIT_MAXIDX.
    bool open_run() {
        zkit_control *al = &ens_->a, *bl = &ens_->b;
        if (ens_->context || zkmem::bulk_threads.load(std::memory_order_relaxed) != 0 || !al->last || !bl->last)
            return false;
        if (!labels_) labels_ = extremes_known(al, alabel_) && extremes_known(bl, blabel_);
        if (!labels_) return false;
        alab_ = al->propdesc[alabel_].maxv.l;
        blab_ = bl->propdesc[blabel_].maxv.l;
        uint64_t left = static_cast<uint64_t>(INT32_MAX) - static_cast<uint64_t>(alab_ > blab_ ? alab_ : blab_);
        for (const zkit_control *list : {al, bl})
            if (list->status.hasidx) {
                const uint64_t idx = list->n < ZKIT_MAXIDX ? ZKIT_MAXIDX - list->n : 0;
                left = idx < left ? idx : left;
            }
        if (left == 0) return false;
        left_ = left < UINT32_MAX ? static_cast<uint32_t>(left) : UINT32_MAX;
        alast_ = al->last;
        blast_ = bl->last;
        aidx_ = al->status.hasidx;
        bidx_ = bl->status.hasidx;
        made_ = 0;
        open_ = true;
        return true;
    }

    // Sets the lists' ends, counts and label maxima for the run's copies.
    void close_run() {
        if (!open_) return;
        open_ = false;
        if (!made_) return;
        zkit_control *al = &ens_->a, *bl = &ens_->b;
        al->last = alast_;
        bl->last = blast_;
        for (zkit_control *list : {al, bl}) {
            list->n += made_;
            list->modcount += made_;
            if (list->father) list->father->globmodcount += made_;
        }
        al->propdesc[alabel_].maxv.l = alab_;
        bl->propdesc[blabel_].maxv.l = blab_;
        made_ = 0;
        stale_ = true;
        bonded_ = true;
    }

    // zklink::give_label of a copy o (a record of an image, its cells those
    // of the list, the slot among them); while labels_ holds, only the
    // maximum's room is looked at.
    void next_label(zkit_control *list, int slot, zkit_chemobj *o) {
        zkit_propdesc &d = list->propdesc[slot];
        if (!labels_ || d.maxv.l == INT32_MAX) {
            labels_ = false;
            zklink::give_label(list, slot, o);
            return;
        }
        const int32_t label = d.maxv.l + 1;
        PropValue *c = o->pval + slot;
        std::memset(static_cast<void *>(c), 0, sizeof *c);  // (pv_null, without reading it)
        c->l = label;
        d.maxv.l = label;
    }

    // ZBlinkAtom(h, ens, clear, defaults), its label given in one walk.
    bool link_atom(zkit_atom *h, int clear, bool defaults) {
        zkit_control *list = &ens_->a;
        if (!list->propdesc) return ZBlinkAtom(h, ens_, clear, defaults ? 1 : 0, ef_) != 0;
        if (defaults && !zklink::add_defaults(list, obj(h), ef_)) return false;
        // (h was made with the list's cells)
        if (obj(h)->pvslot_alloc >= list->status.pvslot_alloc && zkobj::append_made_member(list, obj(h))) {
            if (clear) ZBclearFilters(list);
        } else if (!ZBappendChemobjList(list, obj(h), clear, ef_)) {
            return false;
        }
        if (!zklink::attach(ens_, kA_LABEL, 0x1, ef_)) return false;
        give_label_one_walk(list, zklink::find_slot(ens_, kA_LABEL), obj(h));
        return true;
    }

    // The bond from *atom to the new hydrogen h, linked as ZBlinkBond links
    // it; a bond that fits the kept row and the room of both atoms is made
    // in place.  NULL (and h deleted) on failure.
    zkit_atom *bond_to(zkit_atom **atom, zkit_atom *h) {
        zkit_bond *b = nullptr;
        zkit_control *list = &ens_->b;
        if (bond_row_.slot() >= 0 && list->propdesc && (*atom)->nabonds < (*atom)->nabonds_alloc &&
            h->nabonds < h->nabonds_alloc) {
            // (a bond image the thread kept for this row serves for the
            // record: the row put into a new record, with the type, order
            // and filter bytes set below already set)
            const KeptBondImage *kept = kept_bond_for(list);
            b = reinterpret_cast<zkit_bond *>(kept ? kept->image.copy(ens_->context, ef_, &run_)
                                                   : zkobj::create_bond(2, zkobj::member_cells(list),
                                                                        ens_->context, ef_));
            if (!b) {
                ZBdeleteAtom(h, 0, 1, ef_);
                return nullptr;
            }
            if (kept) zkobj::link_at_tail(list, obj(b), true);
            if (!kept && (!bond_row_.put(list, obj(b)) || !zkobj::append_made_member(list, obj(b)))) {
                ZBfreeChemobj(obj(b), ens_->context);
                b = nullptr;
            } else {
                b->atoms[0] = *atom;
                b->atoms[1] = h;
                b->nbatoms = 2;
                (*atom)->bonds[(*atom)->nabonds++] = b;
                h->bonds[h->nabonds++] = b;
                const int labelslot = bond_row_.slot();
                give_label_one_walk(list, labelslot, obj(b));
                obj(b)->ok[labelslot] = 1;
                if (defer_)
                    stale_ = true;
                else
                    ZBclearFilters(list);
                if (btype_ >= 0) obj(b)->ok[btype_] = 1;
            }
        }
        if (!b) {
            zkit_atom *pair[2] = {*atom, h};
            b = zklink::link_bond(ens_, 2, pair, nullptr, bond_row_, ef_);
            *atom = pair[0];
            h = pair[1];
            if (!b) {
                ZBdeleteAtom(h, 0, 1, ef_);
                return nullptr;
            }
        }
        zklink::set_int(obj(b), btype_, kBondNormal);
        zklink::set_int(obj(b), border_, 1);
        bonded_ = true;
        return h;
    }

    // The thread's kept bond image when it was made of the bond row (its
    // version) for the list's cells and the label, type and order slots,
    // and the row fits the list: a copy of it is the record put() and the
    // batch's settings make of the row, but for the label cell.
    const KeptBondImage *kept_bond_for(const zkit_control *list) const {
        const KeptBondImage *kept = kept_.get();
        const int bcells = zkobj::member_cells(list);
        if (!kept || kept->version == 0 || kept->version != bond_row_.version() || kept->cells != bcells ||
            kept->label != bond_row_.slot() || kept->type != btype_ || kept->order != border_ || list->array ||
            bond_row_.slot() >= static_cast<int>(list->status.pvslot_alloc) || !bond_row_.fits_new(list, bcells))
            return nullptr;
        return kept;
    }

    // Starts the atom row from the one the thread kept when it fits the
    // atom list as it is now (see KeptAtomRow): put into a new record, it
    // gives the cells and filter bytes the general steps would give.
    // (the row is the batch's while it is lent to it: used in place)
    void use_kept_row(uint64_t generation) {
        KeptAtomRow *kept = kept_row_.get();
        const zkit_control *list = &ens_->a;
        const int n = kept ? kept->row.count() : -1;
        if (n < 0 || kept->generation == 0 || kept->generation != generation || !list->propdesc ||
            list->status.pvslot_alloc != kept->alloc || zb10::used_slots(list) != n ||
            kept->cells != zkobj::member_cells(list) || kept->element != element_.slot ||
            kept->type != type_.slot || zb10::father_values(list))
            return;
        for (int i = 0; i < n; i++) {
            PropDefinitionP ps = list->propdesc[i].ps;
            if (ps != kept->defs[i]) return;
            if (ps && (!(__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED) ||
                       std::memcmp(&ps->default_pval, &kept->defaults[i], sizeof(PropValue)) != 0))
                return;
        }
        kept->row.set_steady(steady_);
        arow_ = &kept->row;
    }

    // Keeps the row of h, a hydrogen just made the general way whose row was
    // taken, with what tells whether it fits a later batch.  Its label cell
    // is kept as the defaults gave it (the hydrogen made from the row is
    // labelled as the first one was); a colour cell (made from the thread's
    // parameters) is not kept.
    void keep_row(zkit_chemobj *h, uint64_t generation) {
        KeptAtomRow *kept = kept_row_.get();
        if (!kept) return;
        kept->generation = 0;
        const zkit_control *list = &ens_->a;
        const int n = atom_row_.count();
        const int labelslot = zklink::find_slot(ens_, kA_LABEL);
        if (n > KeptAtomRow::kRoom || labelslot < 0 || labelslot >= n || zklink::find_slot(ens_, kA_COLOR) >= 0)
            return;
        for (int i = 0; i < n; i++) {
            PropDefinitionP ps = list->propdesc[i].ps;
            if (ps && !(__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED)) return;
            kept->defs[i] = ps;
            kept->defaults[i] = ps ? ps->default_pval : pv_null;
        }
        if (!list->propdesc[labelslot].ps) return;
        const PropValue label = h->pval[labelslot];
        h->pval[labelslot] = kept->defaults[labelslot];
        const bool taken = kept->row.take(list, h);
        h->pval[labelslot] = label;
        if (!taken) return;
        kept->cells = zkobj::member_cells(list);
        kept->alloc = list->status.pvslot_alloc;
        kept->element = element_.slot;
        kept->type = type_.slot;
        kept->generation = generation;
    }

    // The slot of an atom property as ZBfindPropertyOnChemobjList finds it:
    // the ensemble's lookup entry when it has one.
    void atom_slot(int code, PropAccess *pac) {
        const int slot = zklink::find_slot(ens_, code);
        if (slot >= 0 && ens_->a.status.setup && ens_->a.propdesc &&
            slot < static_cast<int>(ens_->a.status.pvslot_alloc)) {
            ZBinitPac(pac, nullptr);
            pac->slot = slot;
            return;
        }
        ZBfindPropertyOnChemobjList(ZBgetPropDefinitionFromID(code, 0), &ens_->a, 0, nullptr, pac);
    }

    bool start() {
        if (!zklink::attach(ens_, kB_TYPE, 0x3, ef_) || !zklink::attach(ens_, kB_ORDER, 0x3, ef_) ||
            !zklink::attach(ens_, kB_LABEL, 0x3, ef_))
            return false;
        btype_ = zklink::find_slot(ens_, kB_TYPE);
        border_ = zklink::find_slot(ens_, kB_ORDER);
        atom_slot(kA_ELEMENT, &element_);
        atom_slot(kA_TYPE, &type_);
        started_ = true;
        return true;
    }

    zkit_ens *ens_;
    int flags_;
    ErrorFuncP ef_;
    bool started_ = false, bonded_ = false;
    bool defer_ = false, stale_ = false;  // bond list filters cleared at finish()
    int btype_ = -1, border_ = -1;
    PropAccess element_, type_;
    zkobj::MemberRow atom_row_, bond_row_;
    zkobj::MemberRow *arow_ = &atom_row_;  // atom_row_, or the thread's kept row in its place
    bool images_ = false;
    int alabel_ = -1, blabel_ = -1;
    zkobj::RowImage himage_, bimage_;  // a hydrogen and its bond as they are copied
    // (the thread's kept bond image when it is free, else bimage_: a batch
    // inside another makes its own)
    zkit::Lend<KeptBondImage> kept_{kept_bond_image.get(), kept_bond_image_lent};
    // (the thread's kept atom row when it is free)
    zkit::Lend<KeptAtomRow> kept_row_{kept_atom_row.get(), kept_atom_row_lent};
    zkobj::RowImage *bond_image_ = &bimage_;
    // (the heap blocks of the copies: the thread's block cache looked up
    // once for the batch, which runs within one call on one thread)
    zkmem::BlockRun run_;
    zkit_chemobj *image_ = nullptr;  // the hydrogen in himage_
    ListMark amark_, bmark_;
    bool steady_;
    bool marked_ = false;  // the lists are known to be as the marks hold
    bool labels_ = false;  // both lists' label extremes known since the last general add
    // (the open run of copies in place: the lists' last members and label
    // maxima as the copies left them, the copies made, and those it holds)
    bool open_ = false, aidx_ = false, bidx_ = false;
    zkit_chemobj *alast_ = nullptr, *blast_ = nullptr;
    int32_t alab_ = 0, blab_ = 0;
    uint32_t made_ = 0, left_ = 0;
};

int sum_normal_orders(zkit_atom *a, const AddPacs &p) {
    int s = 0;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (b && (iv(p.bt, b) & kBondNormal)) s += iv(p.order, b);
    }
    return s;
}

int add_to_ens(zkit_ens *ens, zkit_chemobj *selector, Kind kind, int nfilters, int nrequired,
               FilterSetEntry *filters, int minimum, PropAccessP bondpac, int flags, ErrorFuncP ef) {
    AddPacs p;
    ZBinitPacs(ef, &p.hn, &p.fe, &p.bt, &p.at, &p.el, &p.grp, &p.molnum, &p.mlabel, &p.order,
               &p.charge, &p.imp, &p.aflags, &p.tlabel, static_cast<PropAccessP>(nullptr));
    const bool molobj = kind == Kind::Mol;
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_HYDROGENS_NEEDED), 0, &p.hn,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &p.fe, ZBPROP(kB_TYPE), 0, &p.bt,
                     ZBPROP(kA_TYPE), 0, &p.at, ZBPROP(kA_ELEMENT), 0, &p.el,
                     ZBPROP(kA_IUPAC_GROUP), 0, &p.grp, PropArg(0)))
        return -1;
    if (molobj && !ZBneedMulti(major(ens), ef, ZBPROP(kA_MOL_NUMBER), 0, &p.molnum,
                               ZBPROP(kM_LABEL), 0, &p.mlabel, PropArg(0)))
        return -1;
    p.has_imp = need_implicit(ens, ef, &p.imp);
    const bool limits = flags & (0x200 | 0x800);
    if (limits && !ZBneed(ZBPROP(kB_ORDER), major(ens), 0, ef, &p.order)) return 0;
    if ((flags & (0x80 | 0x100 | 0x200 | 0x800 | 0x4000)) &&
        !ZBneed(ZBPROP(kA_FORMAL_CHARGE), major(ens), 0, ef, &p.charge))
        return 0;
    p.has_flags = ZBneedValid(ZBPROP(kA_FLAGS), major(ens), nullptr, &p.aflags) != 0;
    if (!(flags & 0x8000))
        p.has_tlabel = ZBneedValid(ZBPROP(kA_TEXTLABEL), major(ens), nullptr, &p.tlabel) != 0;
    zkit_control *groups = sgroup_list(ens);
    PropAccess labelpac;
    ZBinitPac(&labelpac, nullptr);
    ZBfindPropertyOnChemobjList(ZBgetPropDefinitionFromID(kA_LABEL, 0), &ens->a, 0, nullptr,
                                &labelpac);
    const int32_t mollabel = molobj ? iv(p.mlabel, selector) : 0;
    auto *only = kind == Kind::Atom ? reinterpret_cast<zkit_atom *>(selector) : nullptr;

    int result = 0;
    {
        ListLocks locks(ens);
        // The hydrogens of a whole ensemble go in one batch.
        HydrogenBatch batch(ens, flags, nrequired == 0, ef);
        const bool batched = kind == Kind::Ens;
        const bool as_many_mols_as_atoms = ens->m.status.setup && ens->m.n == ens->a.n;
        zkit_chemobj *last = ens->a.last;
        zkit_chemobj *first = ens->a.first;
        // An atom object is treated alone (without walking the list) unless
        // every atom's mark is to be cleared.
        if (only && !(flags & 0x8)) first = last = obj(only);
        bool stop = false;
        for (zkit_chemobj *o = first; o && !stop;) {
            const bool was_last = o == last;
            auto *a = reinterpret_cast<zkit_atom *>(o);
            if ((flags & 0x8) && p.has_imp) setiv(p.imp, a, 0);
            do {
                if (only && a != only) break;
                if (iv(p.at, a) != 1) break;
                const int z = iv(p.el, a);
                const int charge = iv(p.charge, a);
                if ((flags & 0x10) && is_metal(z)) break;
                if ((flags & 0x40) && is_metal(z) && !a->nabonds && as_many_mols_as_atoms) break;
                if ((flags & 0x400) && !a->nabonds) break;
                if ((flags & 0x80) && charge > 0) break;
                if ((flags & 0x100) && charge < 0) break;
                int limit = 8;
                if (limits && z >= 1 && z <= 110 && eldata[z].valences.count > 0 &&
                    eldata[z].valences.list[0] != -1) {
                    const int group = iv(p.grp, a);
                    int s = sum_normal_orders(a, p);
                    if (charge > 0) s -= charge;
                    if (charge < 0 && group == 13) s += charge;
                    const ValenceList &vl = eldata[z].valences;
                    if (flags & 0x200) {
                        const int v = vl.list[0];
                        if (v < s) break;
                        if (v - s < 8) limit = v - s;
                    }
                    if (flags & 0x800) {
                        const int w = vl.list[vl.count - 1];
                        if (w < s) break;
                        if (w - s < limit) limit = w - s;
                        if (limit == 0 && (iv(p.fe, a) & 1) &&
                            ((group == 14 && s > 3) || (group == 15 && s > 4) ||
                             (group == 16 && s > 5)))
                            limit = 1;
                    }
                }
                const int needed = iv(p.hn, a);
                if (!(flags & 0x4000) && needed <= minimum) break;
                if (molobj && iv(p.molnum, a) != mollabel) break;
                if (nrequired && !ZBapplyFilterSet(nfilters, nrequired, filters, obj(a), nullptr, nullptr))
                    break;
                bool othertype = false;
                int bonus = 0;
                for (uint32_t i = 0; i < a->nabonds; i++) {
                    zkit_bond *b = a->bonds[i];
                    if (!b) continue;
                    if (iv(p.bt, b) != kBondNormal) othertype = true;
                    if (bondpac && bondpac->slot >= 0 && has(*bondpac, b) &&
                        obj(b)->pval[bondpac->slot].l != 0)
                        bonus = 1;
                }
                if ((flags & 0x1) && othertype) break;
                int k = needed - minimum - bonus;
                if (flags & 0x4000) {
                    if (iv(p.fe, a) == 0) break;
                    addiv(p.fe, a, -1);
                    addiv(p.charge, a, 1);
                    k = 1;
                }
                if (k > limit) k = limit;
                if (k <= 0) break;
                ZBtrace(ZB_TRACE_HADD, "add %d hydrogens atom(s) at atom %ld", k,
                        static_cast<long>(iv(labelpac, a)));
                const bool invisible = p.has_flags && (uv(p.aflags, a) & 0x20);
                int added = 0;
                for (int i = 0; i < k; i++) {
                    zkit_atom *h = batched ? batch.add(&a) : ZBaddSingleHydrogen(ens, &a, flags, ef);
                    if (!h) {
                        result = -1;
                        stop = true;
                        break;
                    }
                    if (p.has_imp && !(flags & 0x20)) setiv(p.imp, h, 1);
                    addiv(p.fe, a, -1);
                    addiv(p.fe, h, -1);
                    if (groups) join_groups(groups, a, h, ef);
                    if (invisible) setuv(p.aflags, h, uv(p.aflags, h) | 0x20);
                    added++;
                }
                if (result >= 0) result += added;
                if (added && p.has_tlabel) {
                    uint32_t *lenp = nullptr;
                    if (char *t = label_text(p.tlabel, a, &lenp)) {
                        char buf[256];
                        std::snprintf(buf, sizeof buf, "%s", t);
                        rewrite_label(buf, added);
                        size_t n = std::strlen(buf);
                        std::memcpy(t, buf, n + 1);
                        *lenp = (*lenp & ~0xffffffu) | static_cast<uint32_t>(n);
                    }
                }
            } while (false);
            if (was_last || stop) break;
            o = obj(a)->next;
        }
        if (!batch.finish()) result = -1;
    }
    if (result == 0) return 0;
    if (!(flags & 0x1000)) {
        ZBdeleteBondType(ens, kBondAngle | kBondTorsion, ef);
        ZBtaintedProp(ens, ZBPROP(kA_VALENCE), 0, ef);
    }
    ZBcheckEnsProps(ens, INVAL_SHUFFLE | INVAL_HADD);
    if (!(flags & 0x2) && ZBneedValid(ZBPROP(kA_XY), major(ens), nullptr, nullptr)) {
        ZBaddMissing2DCoordinates(ens, ef);
        ZBtaintedProp(ens, ZBPROP(kE_XYEXTENT), 0, ef);
    }
    if (!(flags & 0x4) && ZBneedValid(ZBPROP(kA_XYZ), major(ens), nullptr, nullptr)) {
        ZBaddMissing3DCoordinates(ens, ef);
        ZBtaintedProp(ens, ZBPROP(kE_XYZEXTENT), 0, ef);
    }
    if (!(flags & 0x1000)) ZBclearAllEnsFiltersAndMinMax(ens);
    ens->globmodcount++;
    return result;
}

struct StripPacs {
    PropAccess el, at, bt, molnum, label, imp, mlabel, hspecial, bflags, iso, charge, fe, stereo;
    bool has_imp = false, has_iso = false, has_stereo = false;
};

bool wedged(const StripPacs &p, zkit_bond *b) {
    return b && (uv(p.bflags, b) & (kFlagHighWedge | kFlagLowWedge));
}

int strip_ens(zkit_ens *ens, zkit_chemobj *selector, Kind kind, int flags, ErrorFuncP ef) {
    StripPacs p;
    ZBinitPacs(ef, &p.el, &p.at, &p.bt, &p.molnum, &p.label, &p.imp, &p.mlabel, &p.hspecial,
               &p.bflags, &p.iso, &p.charge, &p.fe, &p.stereo, static_cast<PropAccessP>(nullptr));
    const bool molobj = kind == Kind::Mol;
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_ELEMENT), 0, &p.el, ZBPROP(kA_TYPE), 0, &p.at,
                     ZBPROP(kB_TYPE), 0, &p.bt, ZBPROP(kA_MOL_NUMBER), 0, &p.molnum,
                     ZBPROP(kA_LABEL), 0, &p.label, PropArg(0)))
        return -1;
    p.has_imp = need_implicit(ens, ef, &p.imp);
    if (molobj && !ZBneed(ZBPROP(kM_LABEL), major(ens), 0, ef, &p.mlabel)) return -1;
    if ((flags & 0x1) && !ZBneed(ZBPROP(kA_HSPECIAL), major(ens), 0, ef, &p.hspecial)) return -1;
    if ((flags & (0x4 | 0x8 | 0x40)) && !ZBneed(ZBPROP(kB_FLAGS), major(ens), 0, ef, &p.bflags))
        return -1;
    // The narrow-end rule reads the wedges when there are any.
    if ((flags & 0x20) && !(flags & (0x4 | 0x8 | 0x40)))
        ZBneedValid(ZBPROP(kB_FLAGS), major(ens), nullptr, &p.bflags);
    if (flags & 0x80) p.has_iso = ZBneedValid(ZBPROP(kA_ISOTOPE), major(ens), nullptr, &p.iso) != 0;
    if ((flags & 0x100) &&
        !ZBneedMulti(major(ens), ef, ZBPROP(kA_FORMAL_CHARGE), 0, &p.charge,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &p.fe, PropArg(0)))
        return -1;
    // The descriptor is kept consistent below and must survive the
    // deletions' announcements.
    SlotLock stereolock;
    p.has_stereo = stereolock.take_if_valid(ens, ZBPROP(kA_LABEL_STEREO));
    if (p.has_stereo) p.stereo = stereolock.pac();

    const int32_t mollabel = molobj ? iv(p.mlabel, selector) : 0;
    auto *centre = kind == Kind::Atom ? reinterpret_cast<zkit_atom *>(selector) : nullptr;
    int removed = 0;
    bool multibonded = false;
    bool failed = false;
    // Molecules of hydrogens only, noted during the walk and deleted after
    // it: their atoms need not follow each other in the list.
    std::vector<int32_t> hmols;
    auto noted = [&](int32_t m) {
        for (int32_t x : hmols)
            if (x == m) return true;
        return false;
    };
    {
        ListLocks locks(ens);
        for (zkit_chemobj *o = ens->a.first, *next = nullptr; o; o = next) {
            next = o->next;
            auto *h = reinterpret_cast<zkit_atom *>(o);
            if (iv(p.at, h) != 1 || iv(p.el, h) != 1) continue;
            if ((flags & 0x2) && !(p.has_imp && iv(p.imp, h))) continue;
            if ((flags & 0x80) && p.has_iso && iv(p.iso, h)) continue;
            const int32_t molnum = iv(p.molnum, h);
            if (molobj && molnum != mollabel) continue;
            if (noted(molnum)) continue;
            zkit_bond *first = h->nabonds ? h->bonds[0] : nullptr;
            zkit_atom *n = first ? other(first, h) : nullptr;
            if (centre && n != centre) continue;
            if ((flags & 0x40) && wedged(p, first) && n)
                ZBnormalizeHydrogenWedges(n, h, &p.at, &p.el, &p.hspecial, &p.label, &p.bt,
                                          &p.bflags, ef);
            if ((flags & 0x1) && iv(p.hspecial, h)) continue;
            if ((flags & 0x4) && wedged(p, first)) continue;
            if ((flags & 0x20) && n) {
                bool keep = false;
                const int32_t nl = iv(p.label, n);
                for (uint32_t i = 0; i < n->nabonds && !keep; i++) {
                    zkit_bond *b = n->bonds[i];
                    if (!b || b == first || !(iv(p.bt, b) & kBondNormal)) continue;
                    zkit_atom *x = other(b, n);
                    if (!x || x == h) continue;
                    const uint64_t f = uv(p.bflags, b);
                    const int32_t xl = iv(p.label, x);
                    if (((f & kFlagLowWedge) && nl < xl) || ((f & kFlagHighWedge) && nl > xl))
                        keep = true;
                }
                if (keep) continue;
            }
            if (ZBhydrogenOnlyMol(h, &p.el, &p.at, 0)) {
                if (!(flags & 0x10)) {
                    hmols.push_back(molnum);
                    if (molobj) break;
                }
                continue;
            }
            if ((flags & 0x8) && wedged(p, first) && n) ZBtransferHydrogenWedges(n, ef);
            if (p.has_stereo && n) {
                int larger = 0;
                const int32_t hl = iv(p.label, h);
                for (uint32_t i = 0; i < n->nabonds; i++) {
                    zkit_bond *b = n->bonds[i];
                    if (!b || !(iv(p.bt, b) & kBondNormal)) continue;
                    zkit_atom *x = other(b, n);
                    if (x && x != h && iv(p.at, x) == 1 && iv(p.label, x) > hl) larger++;
                }
                if (larger & 1) setiv(p.stereo, n, -iv(p.stereo, n));
            }
            if (h->nabonds > 1) multibonded = true;
            // The successor may be the hydrogen's only partner: neither is
            // deleted here, so `next` stays valid.
            ZBdeleteFromAllGroups(ens, h);
            if (!ZBdeleteAtom(h, 0, 0, ef)) {
                failed = true;
                break;
            }
            removed++;
            if ((flags & 0x100) && n) {
                addiv(p.charge, n, -1);
                addiv(p.fe, n, 1);
                break;
            }
        }
        // Whole hydrogen molecules go after the walk.
        if (!failed && !hmols.empty()) {
            for (zkit_chemobj *o = ens->a.first, *next = nullptr; o; o = next) {
                next = o->next;
                if (!noted(iv(p.molnum, o))) continue;
                // Only the atom and its bonds go, so `next` stays valid.
                auto *a = reinterpret_cast<zkit_atom *>(o);
                if (!ZBdeleteAtom(a, 0, 0, ef)) {
                    failed = true;
                    break;
                }
                removed++;
            }
        }
    }
    if (failed) return -1;
    if (removed) {
        ZBclearAllEnsFiltersAndMinMax(ens);
        ZBcheckEnsProps(ens, INVAL_SHUFFLE | INVAL_HADD);
        if (multibonded || !hmols.empty()) ZBdestroyMoleculesAndRings(ens, ef);
        ens->globmodcount++;
    }
    return removed;
}

// ZBcheckEnsProps(ens, op), the atom list's slots it purges listed in
// *later instead of freed: only when each of them is a plain one (no
// deletion callback), they fit, and no list has a slot updated at once
// (which could read them); false, with nothing done, otherwise.
bool announce_purging_later(zkit_ens *ens, uint32_t op, zkedit::LaterPurges *later) {
    later->n = 0;
    zkit_control *atoms = &ens->a;
    if (!op || ens->naltrepresentations || !atoms->propdesc || atoms->status.locked) return false;
    bool plain = true;
    auto hit = [op](const zkit_propdesc &d) {
        return d.status.valid && d.ps && !d.status.locked && (d.ps->pinvalmode & op);
    };
    // (the lists, in the order they are walked, that have a slot to purge:
    // only those are updated; a list past the room is always updated, and
    // every list once any slot to purge has a deletion callback)
    constexpr int kLists = 64;
    uint64_t touched = 0;
    int seen = 0;
    // (the atom list's slots to purge are listed on the same walk: n, and
    // whether one has a deletion callback or they are more than the room)
    int n = 0;
    bool unlisted = false;
    auto scan = [&](zkit_control *c) {
        const int at = seen++;
        if (!c || !c->propdesc || c->status.locked || !plain) return;
        const int used = zb10::used_slots(c);
        const zkit_propdesc *const d = c->propdesc;
        bool any = false;
        for (int i = 0; i < used; i++) {
            // (most slots hold nothing to purge: told without the rest)
            if (__builtin_expect(!hit(d[i]), 1)) continue;
            any = true;
            if (c->propdesc[i].status.autoupd) plain = false;
            // (a deletion callback may change the lists: all are updated)
            const PropDefinitionP ps = c->propdesc[i].ps;
            const bool callback = ps->deletefuncname && *ps->deletefuncname;
            if (callback) touched = ~uint64_t{0};
            if (c != atoms) continue;
            if (callback || n == zkedit::LaterPurges::kRoom)
                unlisted = true;
            else
                later->slots[n++] = i;
            if (!plain) break;
        }
        if (any && at < kLists) touched |= uint64_t{1} << at;
    };
    zb10::for_each_ens_list(ens, scan);
    scan(ens->x);
    if (!plain || unlisted) return false;
    ZBfreeFailureMemory(&ens->failure_memory, ens->context);
    for (int k = 0; k < n; k++)
        ZBtrace(ZB10_TR_DELETE, "purge property %s in slot %d because of op %d",
                zb10::name(atoms->propdesc[later->slots[k]].ps), later->slots[k], static_cast<int>(op));
    later->n = n;
    // (nothing between the scan and here attaches or frees a slot)
    int at = 0;
    auto due = [&]() {
        const int k = at++;
        return k >= kLists || touched == ~uint64_t{0} || (touched >> k & 1);
    };
    zb10::for_each_ens_list(ens, [&](zkit_control *c) {
        if (due() && c != atoms) ZBupdateChemobjListProps(c, op);
    });
    if (due() && ens->x) ZBupdateChemobjListProps(ens->x, op);
    return true;
}

}  // namespace

namespace zkedit {
void rewrite_hydrogen_label(char *text, int k) { rewrite_label(text, k); }

void EmptyCells::look(const zkit_chemobj *o) {
    if (!o || !o->pval) return;
    for (int k = 0; k < n && held; k++) {
        const int slot = slots[k];
        if (slot < 0 || slot >= o->pvslot_alloc) continue;
        held = std::memcmp(&o->pval[slot], &pv_null, sizeof pv_null) == 0 && (!o->ok || !o->ok[slot]);
    }
}

int add_counted_hydrogens(zkit_ens *ens, zkit_atom **atoms, const int32_t *counts, size_t n,
                          const zkobj::MemberRow *bondrow, bool own, ErrorFuncP ef, LaterPurges *later,
                          EmptyCells *empty, int feslot, FinalCells *fin) {
    if (later) later->n = 0;
    PropAccess fe, imp;
    ZBinitPac(&fe, ef);
    if (feslot >= 0)
        fe.slot = feslot;
    else if (!ZBneedValid(ZBPROP(kA_FREE_ELECTRONS), major(ens), nullptr, &fe) || fe.slot < 0)
        return -1;
    const bool has_imp = need_implicit(ens, ef, &imp, own);
    const int labelslot = zklink::find_slot(ens, kA_LABEL);
    // (the cells the maker asks for, given to each hydrogen made without an
    // image and to each image; each one's cells are compared with the first
    // one's)
    if (fin) {
        fin->uniform = has_imp && imp.slot >= 0 && fin->charge >= 0;
        fin->implicit = has_imp ? imp.slot : -1;
        fin->free = fe.slot;
    }
    const int finslots[4] = {fin ? fin->implicit : -1, fe.slot, fin ? fin->charge : -1, fin ? fin->isotope : -1};
    PropValue fincells[4];
    uint8_t finoks[4] = {};
    bool finseen = false;
    auto fin_store = [&](zkit_chemobj *o) {
        if (!fin || !fin->uniform) return;
        if (!o->pval || !o->ok || finslots[0] >= o->pvslot_alloc || finslots[1] >= o->pvslot_alloc ||
            finslots[2] >= o->pvslot_alloc || finslots[3] >= o->pvslot_alloc) {
            fin->uniform = false;
            return;
        }
        o->ok[finslots[0]] = 1;
        o->ok[finslots[1]] = 1;
        o->pval[finslots[2]].l = 0;
        o->ok[finslots[2]] = 1;
    };
    auto fin_check = [&](const zkit_chemobj *o) {
        if (!fin || !fin->uniform) return;
        bool same = o->pval && o->ok && o->scratch.ll == 0;
        for (int k = 0; k < 4 && same; k++) {
            const int slot = finslots[k];
            if (slot < 0) continue;
            if (slot >= o->pvslot_alloc) {
                same = false;
            } else if (!finseen) {
                fincells[k] = o->pval[slot];
                finoks[k] = o->ok[slot];
                same = k != 3 || (std::memcmp(&o->pval[slot], &pv_null, sizeof pv_null) == 0 && !o->ok[slot]);
            } else {
                same = std::memcmp(&o->pval[slot], &fincells[k], sizeof(PropValue)) == 0 && o->ok[slot] == finoks[k];
            }
        }
        finseen = true;
        if (!same) fin->uniform = false;
    };
    // The trace area is looked at once for the batch.
    const uint32_t area[2] = {ZB_TRACE_HADD};
    const bool traced =
        ((uint64_t{area[1]} << 32 | area[0]) & __atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED)) != 0;
    int result = 0;
    // With empty and later given, the cells of the atom slots the
    // announcement is to purge are left null in the images (each value kept
    // here), so that the copies need no clearing; the hydrogens made without
    // an image are kept to be cleared at the end.  Should such a slot not be
    // purged, the new hydrogens are given the kept values back.
        zkit_chemobj *const tail = ens->a.last;
    constexpr int kSamples = 4;
    zkit_chemobj *samples[kSamples];
    int nsamples = 0;
    struct Kept {
        int slot;
        PropValue cell;
        uint8_t ok;
    } kept[LaterPurges::kRoom];
    int nkept = 0;
    zkit_chemobj *images[2] = {nullptr, nullptr};
    bool images_clean = true;
    // (general adds made so far, and when the first image was cleared: set
    // when its clearing walked every used slot of the atom list)
    int adds = 0, cleared_at = -1;
    auto purged = [](const zkit_propdesc &d) {
        return d.status.valid && d.ps && !d.status.locked && (d.ps->pinvalmode & (INVAL_SHUFFLE | INVAL_HADD)) &&
               !(d.ps->deletefuncname && *d.ps->deletefuncname);
    };
    auto bare = [](const zkit_chemobj *o, int slot) {
        return !o->pval || slot >= o->pvslot_alloc ||
               (std::memcmp(&o->pval[slot], &pv_null, sizeof pv_null) == 0 && (!o->ok || !o->ok[slot]));
    };
    auto clear_image = [&](zkit_chemobj *o, int which) {
        images[which] = o;
        if (!later || !o->pval || !ens->a.propdesc) return;
        const int used = zb10::used_slots(&ens->a);
        if (which == 0) {
            int i = 0;
            for (; i < used && i < o->pvslot_alloc; i++) {
                if (!purged(ens->a.propdesc[i]) || bare(o, i)) continue;
                if (nkept == LaterPurges::kRoom) break;
                kept[nkept++] = {i, o->pval[i], o->ok ? o->ok[i] : uint8_t{0}};
                o->pval[i] = pv_null;
                if (o->ok) o->ok[i] = 0;
            }
            // (a slot past the image's cells reads as bare)
            if (i == used || i == o->pvslot_alloc) cleared_at = adds;
            return;
        }
        // (a second image is cleared where it holds the values kept)
        for (int k = 0; k < nkept; k++) {
            const int i = kept[k].slot;
            if (i >= o->pvslot_alloc || std::memcmp(&o->pval[i], &kept[k].cell, sizeof(PropValue)) != 0 ||
                (o->ok ? o->ok[i] : 0) != kept[k].ok)
                continue;
            o->pval[i] = pv_null;
            if (o->ok) o->ok[i] = 0;
        }
    };
    {
        ListLocks locks(ens);
        HydrogenBatch batch(ens, 0x1000, true, ef);
        batch.defer_bond_filters();
        if (bondrow) batch.adopt_bond_row(*bondrow, true);
        int tries = 0;  // image makings
        // (the images made at once when the first hydrogen can be a copy:
        // every hydrogen is then one)
        if (n > 0 && counts[0] > 0 && batch.images_first(fe, has_imp ? &imp : nullptr)) {
            tries = 1;
            fin_store(batch.image());
            if (empty) {
                empty->look(batch.image());
                clear_image(batch.image(), 0);
            }
            fin_check(batch.image());
        }
        // (many parents: the record of the one some places ahead is asked
        // for, at the room of its bond list, which each one reads first)
        const bool far = zkwalk::long_walk(n);
        for (size_t i = 0; i < n && result >= 0; i++) {
            if (far && i + zkwalk::kAhead < n) zkwalk::ask_for(&atoms[i + zkwalk::kAhead]->nabonds);
            // (the parents whose hydrogens all fit the open run of copies)
            i = batch.copy_parents(atoms, counts, i, n, fe, traced, labelslot, &result);
            if (i == n || result < 0) break;
            const int k = counts[i];
            if (k <= 0) continue;
            if (traced)
                ZBtrace(ZB_TRACE_HADD, "add %d hydrogens atom(s) at atom %ld", k,
                        static_cast<long>(zklink::get_int(obj(atoms[i]), labelslot)));
            // (the parent's free electrons go down by the hydrogens it took,
            // at once after them: nothing in between reads them)
            int made = 0;
            for (int j = 0; j < k; j++) {
                bool unfit = true, failed = false;
                // (a run of copies while the images serve)
                const int run = batch.copy_run(&atoms[i], k - j, &unfit, &failed);
                if (run > 0) {
                    made += run;
                    result += run;
                    j += run - 1;
                    if (!failed) continue;
                    result = -1;
                    break;
                }
                zkit_atom *h = nullptr;
                if (unfit) {
                    adds++;
                    h = batch.add(&atoms[i]);
                    if (h) {
                        if (has_imp) setiv(imp, h, 1);
                        addiv(fe, h, -1);
                        fin_store(obj(h));
                        fin_check(obj(h));
                        if (empty) {
                            empty->look(obj(h));
                            if (nsamples < kSamples)
                                samples[nsamples++] = obj(h);
                            else
                                empty->held = false;
                        }
                        // The rows are known after the first one.
                        if (tries < 2) {
                            tries++;
                            if (batch.make_images(fe, has_imp ? &imp : nullptr)) {
                                fin_store(batch.image());
                                if (empty) {
                                    empty->look(batch.image());
                                    clear_image(batch.image(), tries - 1);
                                }
                                fin_check(batch.image());
                            }
                        }
                    }
                }
                if (!h) {
                    result = -1;
                    break;
                }
                made++;
                result++;
            }
            if (made) addiv(fe, atoms[i], -made);
        }
        // The images live in the batch: whether they hold a value in a slot
        // the announcement is to purge is told while they are there.  A
        // single image whose clearing walked every used slot, with no
        // general add after it, holds none: copies change no descriptor of
        // the atom list, nor the image.
        const bool known_clean = cleared_at >= 0 && cleared_at == adds && !images[1];
        if (later && empty && empty->held && ens->a.propdesc && !known_clean) {
            const int used = zb10::used_slots(&ens->a);
            for (zkit_chemobj *o : images)
                for (int i = 0; o && i < used && images_clean; i++)
                    if (purged(ens->a.propdesc[i]) && !bare(o, i)) images_clean = false;
        }
        if (!batch.finish()) result = -1;
    }
    if (result == 0) return 0;
    const bool announced = later && announce_purging_later(ens, INVAL_SHUFFLE | INVAL_HADD, later);
    if (nkept) {
        // (kept values whose slots the announcement does not purge go back)
        bool back = false;
        for (int k = 0; k < nkept && !back; k++) {
            bool listed = false;
            for (int j = 0; announced && j < later->n; j++) listed = listed || later->slots[j] == kept[k].slot;
            back = !listed;
        }
        if (back) {
            empty->held = false;
            for (zkit_chemobj *o = tail ? tail->next : ens->a.first; o; o = o->next)
                for (int k = 0; k < nkept; k++) {
                    const int i = kept[k].slot;
                    if (!bare(o, i) || !o->pval) continue;
                    o->pval[i] = kept[k].cell;
                    if (o->ok) o->ok[i] = kept[k].ok;
                }
        }
    }
    if (fin && fin->uniform) {
        // (a slot of them kept apart, or left to the maker to purge, is not
        // what the walk finds)
        for (int k = 0; k < nkept; k++)
            for (int slot : finslots) fin->uniform = fin->uniform && slot != kept[k].slot;
        for (int k = 0; announced && k < later->n; k++)
            for (int slot : finslots) fin->uniform = fin->uniform && slot != later->slots[k];
    }
    if (!announced) ZBcheckEnsProps(ens, INVAL_SHUFFLE | INVAL_HADD);
    if (announced && empty && empty->held) {
        // The purged slots of the hydrogens made without an image are cleared
        // here; the images must hold them null.
        for (int j = 0; j < later->n && empty->held; j++) {
            const int i = later->slots[j];
            if (!images_clean) empty->held = false;
            for (int k = 0; k < nsamples; k++) {
                zkit_chemobj *o = samples[k];
                if (!o->pval || i >= o->pvslot_alloc) continue;
                o->pval[i] = pv_null;
                if (o->ok) o->ok[i] = 0;
            }
        }
    }
    ens->globmodcount++;
    return result;
}
}  // namespace zkedit

extern "C" {

zkit_atom *ZBaddSingleHydrogen(zkit_ens *ens, zkit_atom **atom, int flags, ErrorFuncP ef) {
    if (!ens || !atom || !*atom) return ZBerror(ef, 424), nullptr;
    auto *h = reinterpret_cast<zkit_atom *>(
        zkobj::create_atom(1, zkobj::member_cells(&ens->a), ens->context, ef));
    if (!h) return nullptr;
    if (!ZBlinkAtom(h, ens, (flags & 0x1000) ? 0 : 1, 1, ef)) {
        if (obj(h)->control) ZBunlinkChemobjFromChemobjList(&ens->a, obj(h), 0);
        ZBfreeChemobj(obj(h), ens->context);
        return nullptr;
    }
    // A normal hydrogen, whatever defaults the list's slots carry.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBfindPropertyOnChemobjList(ZBgetPropDefinitionFromID(kA_ELEMENT, 0), &ens->a, 0, nullptr,
                                    &pac))
        setiv(pac, h, 1);
    if (ZBfindPropertyOnChemobjList(ZBgetPropDefinitionFromID(kA_TYPE, 0), &ens->a, 0, nullptr,
                                    &pac))
        setiv(pac, h, 1);
    ZBinitAtomTableProps(h, 0, ef);
    if (!ZBaddBond(atom, &h, kBondNormal, 1, 0, ef, nullptr, nullptr)) {
        ZBdeleteAtom(h, 0, 1, ef);
        return nullptr;
    }
    return h;
}

int ZBaddHydrogens(void *object, int nfilters, int nrequired, FilterSetEntry *filters, int minimum,
                   PropAccessP bondpac, int flags, ErrorFuncP ef) try {
    if (flags & 0x2000) return 0;
    Kind k = kind_of(object);
    switch (k) {
        case Kind::Reaction:
        case Kind::Dataset:
            return for_each_member(object, k, [&](void *m) {
                return ZBaddHydrogens(m, nfilters, nrequired, filters, minimum, bondpac, flags, ef);
            });
        case Kind::Ens:
            return add_to_ens(static_cast<zkit_ens *>(object), obj(object), k, nfilters, nrequired,
                              filters, minimum, bondpac, flags, ef);
        case Kind::Mol:
        case Kind::Atom: {
            zkit_ens *ens = ens_of(object);
            if (!ens) return -1;
            // With 0x8 an atom object clears the mark on every atom.
            return add_to_ens(ens, obj(object), k, nfilters, nrequired, filters, minimum, bondpac,
                              flags, ef);
        }
        default:
            return -1;
    }
} catch (...) {
    zkit::report_exception("ZBaddHydrogens", ef);
    return -1;
}

int ZBstripHydrogens(void *object, int flags, ErrorFuncP ef) try {
    Kind k = kind_of(object);
    switch (k) {
        case Kind::Reaction:
        case Kind::Dataset:
            return for_each_member(object, k,
                                   [&](void *m) { return ZBstripHydrogens(m, flags, ef); });
        case Kind::Ens:
            return strip_ens(static_cast<zkit_ens *>(object), obj(object), k, flags, ef);
        case Kind::Mol:
        case Kind::Atom: {
            zkit_ens *ens = ens_of(object);
            if (!ens) return -1;
            return strip_ens(ens, obj(object), k, flags, ef);
        }
        default:
            return -1;
    }
} catch (...) {
    zkit::report_exception("ZBstripHydrogens", ef);
    return -1;
}

int ZBresolveMultibondedHydrogen(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 0;
    PropAccess el, order, bt, fe;
    ZBinitPacs(ef, &el, &order, &bt, &fe, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kB_ORDER), 0, &order,
                     ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kA_FREE_ELECTRONS), 0, &fe, PropArg(0)))
        return 0;
    if (!el.ctl->propdesc[el.slot].status.scopevalid) ZBpacGetScopeBits(&el);
    constexpr int kMax = 50;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *h = reinterpret_cast<zkit_atom *>(o);
        if (iv(el, h) != 1 || h->nabonds < 2) continue;
        if (!o->ok || !(o->ok[el.slot] & 1)) continue;
        zkit_bond *bonds[kMax];
        zkit_atom *partners[kMax];
        bool used[kMax] = {};
        int n = 0;
        for (uint32_t i = 0; i < h->nabonds && n < kMax; i++) {
            zkit_bond *b = h->bonds[i];
            if (!b || !(iv(bt, b) & kBondNormal)) continue;
            zkit_atom *x = other(b, h);
            if (!x) continue;
            bonds[n] = b;
            partners[n++] = x;
        }
        for (int i = 0; i < n; i++) {
            for (int j = i + 1; j < n && !used[i]; j++) {
                if (used[j]) continue;
                zkit_bond *between = nullptr;
                for (uint32_t m = 0; m < partners[i]->nabonds && !between; m++) {
                    zkit_bond *b = partners[i]->bonds[m];
                    if (b && b->nbatoms == 2 && other(b, partners[i]) == partners[j] &&
                        (iv(bt, b) & kBondNormal))
                        between = b;
                }
                if (!between) continue;
                addiv(order, between, 1);
                setiv(order, bonds[i], 0);
                setiv(order, bonds[j], 0);
                setiv(bt, bonds[i], kBondComplex);
                setiv(bt, bonds[j], kBondComplex);
                addiv(fe, h, 2);
                used[i] = used[j] = true;
            }
        }
    }
    return 1;
}

int ZBhydrogenateDisulphides(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return -1;
    PropAccess el, at, bt, order;
    ZBinitPacs(ef, &el, &at, &bt, &order, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &at,
                     ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &order, PropArg(0)))
        return -1;
    // The bridges are collected first: cutting a bond and adding hydrogens
    // changes the sulphurs' bond arrays and may move their records.
    std::vector<zkit_bond *> bridges;
    auto sulphur = [&](zkit_atom *a) { return a && iv(at, a) == 1 && iv(el, a) == 16; };
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        if (b->nbatoms != 2 || !(iv(bt, b) & kBondNormal) || iv(order, b) != 1) continue;
        if (sulphur(b->atoms[0]) && sulphur(b->atoms[1])) bridges.push_back(b);
    }
    int cut = 0;
    for (zkit_bond *b : bridges) {
        zkit_atom *a1 = b->atoms[0], *a2 = b->atoms[1];
        if (!ZBeditBond(&a1, &a2, 0, 1, 1, 0, ef)) continue;
        // (a sulphur left without its hydrogen fails the call: the bonds cut
        // so far stay cut, each sulphur hydrogenated or a radical)
        if (ZBaddHydrogens(a1, 0, 0, nullptr, 0, nullptr, 0, ef) < 0 ||
            ZBaddHydrogens(a2, 0, 0, nullptr, 0, nullptr, 0, ef) < 0)
            return -1;
        cut++;
    }
    return cut;
} catch (...) {
    zkit::report_exception("ZBhydrogenateDisulphides", ef);
    return -1;
}

}  // extern "C"
