// SMILES decoding: the driver ZBdecodeSmilesString and the grammar.
//
// The grammar runs over an explicit heap stack of open branches instead of
// recursing once per chain atom and branch, so that input of any length
// decodes on a small thread stack.  Atoms, bonds and neighbour positions
// come out in the order of a recursive reading: each atom's bond to its
// predecessor first, then its bracket hydrogens, its ring closures where
// their numbers were written, its branches and its chain bond.  The decoder
// refers to the atoms it made by creation index, so an atom record that
// moves when its bond array grows is updated in one place.
#include <pthread.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linenotation/zkit_smarts_mutex.h"
#include "runtime/zkit_computations_int.h"
#include "linenotation/zkit_smiles_int.h"
#include "linenotation/zkit_smiles_smarts_int.h"
#include "objects/zkit_link_int.h"
#include "objects/zkit_objects_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_kept_int.h"
#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zorbek.h"

namespace zbsmi {
namespace {

constexpr int kErrSyntax = 138;
constexpr int kErrUnclosedRing = 204;
constexpr int kErrDuplicateRing = 338;
constexpr int kErrSmartsOnly = 403;

constexpr int kBondNormal = 2;
constexpr int kBondComplex = 0x400;

// Flags under which the text may use query notation the decoder does not
// read here; such text is a syntax error.
constexpr unsigned kFlagExtended = 0x20u;
constexpr unsigned kFlagBeilstein = 0x10000u;
constexpr int kA_SUPERATOMSTRING = 157;
constexpr int kAtomSuper = 16;
constexpr int kMaxSuperName = 255;

// Value cells of new atoms and bonds (see decode()); texts longer than
// kLargeText characters get the smaller rooms.  (A large text's bond takes
// the four properties a cleanup gives it and one more: with a sixth cell
// its record, cut on a line boundary, took four lines instead of three.)
constexpr int kAtomRoom = 24;
constexpr int kBondRoom = 8;
constexpr int kLargeAtomRoom = 12;
constexpr int kLargeBondRoom = 5;
constexpr size_t kLargeText = 1000;
// Texts from this length have their records cut from slabs (see
// zkmem::BulkScope): some tens of thousands of atoms with their hydrogens,
// against which a slab's unused end is little.
constexpr size_t kBulkText = 8192;
// The properties the grammar writes, attached in this order before it runs
// (slots of Slots: a_type, a_label, a_element, a_charge, a_isotope, b_type,
// b_order).
constexpr int kGrammarProps = 7;
constexpr int kGrammarCodes[kGrammarProps] = {kA_TYPE,    kA_LABEL, kA_ELEMENT, kA_FORMAL_CHARGE,
                                              kA_ISOTOPE, kB_TYPE,  kB_ORDER};

bool is_space(unsigned char c) {
    // (tab, line feed, vertical tab, form feed and carriage return are 9-13)
    return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r'));
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// Element symbols by their letters: [first 0-25][second 0-25, 26 none].
struct SymbolTable {
    int16_t z[26][27];
    SymbolTable() {
        std::memset(z, 0, sizeof z);
        for (int e = 1; e <= ZB_MAXELEMENT; e++) {
            const char *s = eldata[e].symbol;
            if (!s || !is_upper(static_cast<unsigned char>(s[0]))) continue;
            const int a = s[0] - 'A';
            if (!s[1])
                z[a][26] = static_cast<int16_t>(e);
            else if (is_lower(static_cast<unsigned char>(s[1])) && !s[2])
                z[a][s[1] - 'a'] = static_cast<int16_t>(e);
        }
    }
};
const SymbolTable &symbols() {
    static const SymbolTable table;
    return table;
}
// The element of a symbol given as an upper-case letter and an optional
// lower-case second letter (0 for none); 0 when unknown.
int element_of(unsigned char first, unsigned char second) {
    if (!is_upper(first)) return 0;
    const int b = second ? (is_lower(second) ? second - 'a' : -1) : 26;
    return b < 0 ? 0 : symbols().z[first - 'A'][b];
}

// Elements of the one-letter symbols of the organic subset, upper case
// and aromatic lower case (0 for other characters).
struct OrganicSymbols {
    uint8_t z[256] = {};
    constexpr void set(char c, uint8_t e) { z[static_cast<unsigned char>(c)] = e; }
    constexpr OrganicSymbols() {
        set('B', 5), set('b', 5);
        set('C', 6), set('c', 6);
        set('N', 7), set('n', 7);
        set('O', 8), set('o', 8);
        set('P', 15), set('p', 15);
        set('S', 16), set('s', 16);
        set('F', 9);
        set('H', 1);
        set('I', 53);
    }
};
constexpr OrganicSymbols kOrganicSymbols;

// Reads an unsigned decimal number of at most `limit`; false on overflow.
bool read_number(const unsigned char *&p, long limit, long *out) {
    long v = 0;
    if (!is_digit(*p)) return false;
    while (is_digit(*p)) {
        v = v * 10 + (*p - '0');
        if (v > limit) return false;
        p++;
    }
    *out = v;
    return true;
}

// An open ring number; its fields are written when the ring opens (the
// decoder's mask of open numbers says which hold one).
struct Ring {
    int atom;   // creation index of the opening atom
    int pos;    // reserved position (1-based) in its bond array
    int order;  // -1 when no bond symbol was written at the opening
    int dir;    // direction or stereo designator
    int type;
    int query;  // query of the bond (SMARTS), -1 none
};

// The working arrays of one decode: a thread's own set is lent to one
// decode at a time (a decode inside another, as a recursive query starts
// one, takes arrays of its own), so that they are allocated only while
// they grow.  Every decode starts them empty.
struct DecodeStore {
    std::vector<AtomRec> atoms;
    std::vector<zkit_bond *> closures;
    std::vector<int> branches;
    // (the first atom of each bond that set Slots::multiple, see
    // Decoder::multiples)
    std::vector<int> multiples;
    void reset() {
        atoms.clear();
        closures.clear();
        branches.clear();
        multiples.clear();
    }
};
// Arrays holding more than kKeptStoreBytes in all are given back when the
// decode that grew them ends, should its text have reserved more than
// kKeptEntries entries: up to that room they stay with the thread for its
// next decode (given back and faulted in again, a large structure's next
// decode would spend much of its time on fresh pages), beyond it a huge
// structure's records would stay with the thread for good.  A decode of a
// text short enough to reserve no more than kKeptEntries that finds them
// grown past that room gives them back before it starts.
constexpr size_t kKeptEntries = 1u << 14;
constexpr size_t kKeptStoreBytes = size_t(32) << 20;
bool store_too_big(const DecodeStore &k) {
    return k.atoms.capacity() * sizeof(AtomRec) + k.closures.capacity() * sizeof(zkit_bond *) +
               (k.branches.capacity() + k.multiples.capacity()) * sizeof(int) >
           kKeptStoreBytes;
}
[[gnu::noinline, gnu::cold]] void give_back_store(DecodeStore &k) { k = DecodeStore{}; }
constinit zkit::PerThread<DecodeStore> kept_store;
thread_local bool kept_store_lent = false;
// Gives the thread's arrays back, unless a decode holds them, as a decode of
// a text that reserved more than the kept size ends (on: such a text).
struct LargeStoreGone {
    bool on;
    ~LargeStoreGone() {
        if (on) [[unlikely]]
            give_back_large();
    }
    // (a destructor: it makes nothing, and a thread without arrays of its
    // own has none to give back)
    [[gnu::noinline, gnu::cold]] static void give_back_large() {
        DecodeStore *kept = kept_store.peek();
        if (kept && !kept_store_lent && store_too_big(*kept)) give_back_store(*kept);
    }
};

// The record images (atom, hydrogen, bond) a thread's decodes keep from one
// to the next: a decode whose rows are copies of the same prepared rows, in
// the same place, copies its records from the blocks a decode before it
// made.  A decode inside another makes images of its own.
// The atom image's preset (see Decoder::preset_atom_image) is kept with
// it: the first organic atom of a decode whose atom row is of the version
// and cell count it was preset for is copied from it at once.  Only the
// decode holding the images makes records from the atom image, and it
// clears the preset before anything may lay the block out again.
struct AtomPreset {
    bool set = false;
    uint64_t version = 0;
    int cells = -1;
    int label = -1;  // (bond image) the bond label slot found for that row
    int element = -1;  // (atom image) the element slot whose filter byte is preset
};
// The bond image's preset is kept the same way, with the slot in which the
// decode found the bond labels: a decode whose bond row is of that version
// (the list's descriptors those the row was taken with) finds them there.
// It is cleared before any link that may lay the block out again.
struct KeptImages {
    zkobj::RowImage images[3];
    AtomPreset atom_preset;
    AtomPreset bond_preset;
};
constinit zkit::PerThread<KeptImages> kept_images;
thread_local bool kept_images_lent = false;

class Decoder {
  public:
    Decoder(zkit_ens *ens, const char *, unsigned flags, const char *macroset, ErrorFuncP ef,
            const Slots &slots, bool batched, DecodeStore &store, AtomPreset *kept_preset,
            AtomPreset *kept_bond_preset)
        : atoms(store.atoms), closures(store.closures), multiples(store.multiples), ens_(ens), flags_(flags), ef_(ef), s_(slots),
          batched_(batched), sc_{flags, macroset, ens->context, ef},
          atom_preset_(kept_preset ? *kept_preset : own_preset_),
          bond_preset_(kept_bond_preset ? *kept_bond_preset : own_bond_preset_), branches_(store.branches) {
        store.reset();
    }
    ~Decoder() { free_queries(aqs, bqs); }

    // Runs the grammar; false after a syntax error (numbered or not).
    bool parse(const unsigned char *p);
    // The first ring number still open, -1 when none.
    int open_ring() const {
        for (int w = 0; w < 2; w++)
            if (open_[w]) return 64 * w + __builtin_ctzll(open_[w]);
        return -1;
    }
    // Drops reserved bond positions that were never filled.
    void compact_reserved();

    std::vector<AtomRec> &atoms;
    std::vector<std::pair<zkit_bond *, int>> dirbonds;  // bonds with "/" or "\"
    std::vector<zkit_bond *> &closures;                 // ring-closure bonds
    // The lower record of the two atoms of every bond that set
    // Slots::multiple (unsorted, repeats kept): the atoms whose bonds the
    // aromatic-mark pass of postprocess looks at.
    std::vector<int> &multiples;
    std::vector<std::pair<int, int>> cip;               // {R}/{S} marks by atom index
    std::vector<std::pair<zkit_bond *, int>> designated; // bonds with {E}/{Z}/{C}/{T}
    std::vector<std::pair<int, long>> mappings;         // atom classes
    std::vector<std::pair<int, std::string>> supernames; // named superatoms by atom index
    bool any_chiral = false;
    bool any_isotope = false;  // an atom was given an isotope other than 0
    // Queries of the SMARTS modes: atoms (creation index) and bonds with
    // their entries.
    std::vector<AtomQuery> aqs;
    std::vector<BondQuery> bqs;
    std::vector<std::pair<int, int>> atomq;
    std::vector<std::pair<zkit_bond *, int>> bondq;

  private:
    bool syntax() { return false; }
    bool smarts_only() { return ZBerror(ef_, kErrSmartsOnly) != 0; }
    bool read_bond(const unsigned char *&p, Pending &b, bool *found);
    [[gnu::noinline]] bool read_smarts_bond(const unsigned char *&p, Pending &b, bool *found);
    bool read_ring_number(const unsigned char *&p, int *ring, bool *found);
    bool ring_bond(int cur, int ring, const Pending &b);
    bool read_atom(const unsigned char *&p, ParsedAtom &a);
    [[gnu::noinline]] bool read_smarts_atom(const unsigned char *&p, ParsedAtom &a);
    // The query of a bond written without an order symbol in the full
    // SMARTS mode (single or aromatic), -1 in the other modes.
    int implicit_query() {
        if (!(flags_ & kSmartsFull)) return -1;
        BondQuery q;
        q.flags = 0x800;
        bqs.push_back(q);
        return static_cast<int>(bqs.size()) - 1;
    }
    bool read_bracket(const unsigned char *&p, ParsedAtom &a);
    bool read_plain_bracket(const unsigned char *&p, ParsedAtom &a);
    bool read_named_bracket(const unsigned char *&p, ParsedAtom &a);
    bool make_atom(const ParsedAtom &a, Pending &pending, int *index);
    bool make_organic_atom(int element, bool arom, const Pending &pending, int *index);
    void preset_atom_image();
    bool image_atom(zkit_atom **atom);
    int image_hydrogen(bool implicit);
    zkit_bond *add_bond(int first, int firstpos, int second, int order, int type, int dir,
                        int query = -1);
    bool quick_bond(int first, int firstpos, int second, int type, int order, zkit_bond **out);
    void preset_bond_image();
    bool read_designator(const unsigned char *&p, int *dir);

    zkit_ens *ens_;
    unsigned flags_;
    ErrorFuncP ef_;
    const Slots &s_;
    bool batched_;  // bonds linked without an announcement each (a new ensemble)
    SmartsContext sc_;
    int component_ = 0;   // component group of the atoms being read, 0 none
    // The atom image holds the type, charge and isotope of an organic-subset
    // atom for the atom row of this version and cell count (see
    // preset_atom_image): the preset kept with the images, or one of its
    // own.
    AtomPreset own_preset_;
    AtomPreset &atom_preset_;
    zkmem::BlockRun run_;  // the heap blocks of the records made from the images
    // The records of the grammar come from run_ alone: the ensemble has no
    // pool and no thread cut bulk blocks when the grammar started (this
    // thread opens no bulk scope of its own while it runs: a nested decode
    // closes the one it opens before it returns), as RowImage::copy_from
    // asks.  Set once by parse.
    bool heap_run_ = false;
    [[gnu::always_inline]] zkit_chemobj *copy_of(const zkobj::RowImage &image) {
        return heap_run_ ? image.copy_from(run_, ef_) : image.copy(ens_->context, ef_, &run_);
    }
    // The bond image holds what every bond gets but its label (normal type,
    // order 1, label and type marked valid) for the bond row of this
    // version and cell count (see preset_bond_image).
    // The preset kept with the images, or one of its own.
    AtomPreset own_bond_preset_;
    AtomPreset &bond_preset_;
    // With batched links, the checks of the atom and the bond path that
    // concern the list and its row (preset, version, cells, label slot,
    // descriptors) passed and nothing but records copied from the images
    // has been added since: those change neither the list's descriptors
    // nor the row, so that the checks still hold.  Every other step of the
    // grammar that makes or moves a record clears them (unsettle), and so
    // does reading a query (which may decode).
    bool atoms_ready_ = false;
    bool bonds_ready_ = false;
    bool hydrogens_ready_ = false;  // the same for the hydrogen image's copies
    // While ready, the extremes of the list's labels are known (and the
    // label cell lies within the copies' cells): each label given then only
    // moves the maximum, so that they stay known (see label_copy).  They
    // are the list's label descriptor then (the descriptors do not move
    // while the path is ready), NULL while not known.
    zkit_propdesc *atom_labels_ = nullptr;
    zkit_propdesc *bond_labels_ = nullptr;
    void unsettle() {
        atoms_ready_ = bonds_ready_ = hydrogens_ready_ = false;
        atom_labels_ = bond_labels_ = nullptr;
        element_cell_ = -1;
    }
    // While the atom path is ready from the preset image: the element slot
    // when the preset holds its filter byte set (and the cell lies within
    // the copies' cells), so that an organic atom's copy stores its element
    // alone; -1 otherwise.
    int element_cell_ = -1;
    // The fewest cells of a record made so far: the records copied from an
    // image have the image's cells, noted when its path is found ready
    // (the image is not laid out again while it stays ready); every other
    // record is looked at when made.
    int fewest_cells_ = INT_MAX;
    void note_cells(int cells) {
        if (cells < fewest_cells_) fewest_cells_ = cells;
    }
    void note_record(const zkit_atom *a) { note_cells(reinterpret_cast<const zkit_chemobj *>(a)->pvslot_alloc); }

  public:
    int fewest_cells() const { return fewest_cells_; }

  private:
    // The list's label descriptor when the extremes are known (in a
    // batched decode), else NULL.
    zkit_propdesc *labels_known(zkit_control *list, int slot) const {
        zkit_propdesc &d = list->propdesc[slot];
        return batched_ && d.status.maxvalid && d.status.minvalid && d.maxv.l >= d.minv.l &&
                       slot < zkobj::member_cells(list)
                   ? &d
                   : nullptr;
    }
    // zklink::give_label of a record copied from an image while its path
    // is ready, with known: the label descriptor while the labels'
    // extremes are known.  A label given the general way (the first of the
    // list sets its extremes) looks again whether they are known now.
    [[gnu::always_inline]] void label_copy(zkit_control *list, int slot, zkit_chemobj *o, zkit_propdesc *&known) {
        zkit_propdesc *const d = known;
        if (d && d->maxv.l < INT32_MAX) {
            const int32_t label = d->maxv.l + 1;
            PropValue *c = o->pval + slot;
            std::memset(static_cast<void *>(c), 0, sizeof *c);  // (pv_null, without reading it)
            c->l = label;
            d->maxv.l = label;
            return;
        }
        zklink::give_label(list, slot, o);
        if (!known) known = labels_known(list, slot);
    }
    int components_ = 0;  // groups opened so far
    Ring rings_[100];        // by ring number, valid where open_ has its bit
    uint64_t open_[2] = {0, 0};
    bool is_open(int ring) const { return (open_[ring >> 6] >> (ring & 63)) & 1u; }
    std::vector<int> &branches_;  // owners of the open branches (parse)
};

// "{E}", "{Z}", "{C}" or "{T}": the designator of the next bond.
[[gnu::always_inline]] inline bool Decoder::read_designator(const unsigned char *&p, int *dir) {
    if (p[0] != '{' || !p[1] || p[2] != '}') return false;
    switch (p[1]) {
    case 'E': *dir = 1; break;
    case 'Z': *dir = 2; break;
    case 'C': *dir = 5; break;
    case 'T': *dir = 6; break;
    default: return false;
    }
    p += 3;
    return true;
}

// One bond symbol group; found is false when none stands at p.
// A bond symbol group in a SMARTS mode.
bool Decoder::read_smarts_bond(const unsigned char *&p, Pending &b, bool *found) {
    *found = true;
    if (*p == '.') {
        b.order = 0;
        while (*p == '.') p++;
        b.written = true;
        return true;
    }
    BondQuery q;
    const int r = smarts_bond(p, sc_, b, q);
    if (r < 0) {
        if (q.tree.qt.tr) ZBrecursiveTreeFree(static_cast<FeatureTreeP>(q.tree.qt.tr), 0, nullptr);
        *found = false;
        return syntax();
    }
    if (r == 0) {
        *found = false;
        return true;
    }
    if (q.flags || q.order || q.hasringsize || q.tree.qt.tr) {
        b.query = static_cast<int>(bqs.size());
        bqs.push_back(q);
    }
    return true;
}

[[gnu::always_inline]] inline bool Decoder::read_bond(const unsigned char *&p, Pending &b, bool *found) {
    if (__builtin_expect((flags_ & ZB_SMILES_SMARTSMODES) != 0, 0)) return read_smarts_bond(p, b, found);
    *found = true;
    // (a designator read before the symbol keeps its direction)
    auto designated = [&b]() { return b.dir != 0 && b.dir != 100 && b.dir != -100; };
    switch (*p) {
    case '-': b.order = 1; p++; break;
    case '=': b.order = 2; p++; break;
    case '#': b.order = 3; p++; break;
    case ':': b.order = 1; p++; break;
    case '/':
        b.order = 1;
        if (!designated()) b.dir = 100;
        p++;
        break;
    case '\\':
        b.order = 1;
        if (!designated()) b.dir = -100;
        p++;
        if (*p == '\\') p++;  // a doubled backslash is one symbol
        break;
    case '.':
        b.order = 0;
        while (*p == '.') p++;
        break;
    case '|':
        b.order = 0;
        b.type = kBondComplex;
        p++;
        break;
    case '~':
    case '@':
    case '!':
        *found = false;
        if (flags_ & ZB_SMILES_SMARTSMODES) return syntax();  // query bonds come later
        return smarts_only();
    default: *found = false; return true;
    }
    b.written = true;
    return true;
}

// A ring number: one digit or "%" and exactly two digits.
bool Decoder::read_ring_number(const unsigned char *&p, int *ring, bool *found) {
    *found = false;
    if (is_digit(*p)) {
        *ring = *p - '0';
        p++;
        *found = true;
        return true;
    }
    if (*p == '%') {
        if (!is_digit(p[1]) || !is_digit(p[2])) return syntax();
        *ring = (p[1] - '0') * 10 + (p[2] - '0');
        p += 3;
        *found = true;
    }
    return true;
}

// Bond records of two atoms' room, as link_pair makes them.
constexpr size_t kBondLength = offsetof(zkit_bond, atoms) + ZKIT_MINCAP_BOND * sizeof(zkit_atom *);

// Sets what link_new_bond gives every bond but its label in the bond image
// once, after a bond linked the general way (which makes the labels and
// may have rebuilt the block): the type and order cells of a single normal
// bond, and the label and type marked valid.  Every bond made from the
// block sets its own type and order when they differ (and a bond of order
// 0 sets it afterwards), so the records come out as before.  An image that
// is not the one of the row, or cells the record lacks, leave it unset.
void Decoder::preset_bond_image() {
    bond_preset_.set = false;
    const zkobj::MemberRow &row = s_.bond_row;
    const int cells = zkobj::member_cells(&ens_->b);
    const int labelslot = row.slot(), typeslot = zklink::find_slot(ens_, kB_TYPE);
    if (s_.b_label < 0 || labelslot < 0 || labelslot >= cells || typeslot >= cells) return;
    zkit_chemobj *b = s_.bond_image.preset(row, kBondLength, cells);
    if (!b) return;
    b->ok[labelslot] = 1;
    if (typeslot >= 0) b->ok[typeslot] = 1;
    set_cell(b, s_.b_type, kBondNormal);
    set_cell(b, s_.b_order, 1);
    bond_preset_.set = true;
    bond_preset_.version = row.version();
    bond_preset_.cells = cells;
    bond_preset_.label = s_.b_label;
}

// link_new_bond of a plain bond from the preset bond image: both ends are
// atoms of the decode's own atom list, so of the checks of link_pair only
// the room in the two bond arrays and the row remain, and of the
// cells only a type and an order other than the preset ones are set.  The
// image still preset is the one of the row of the version and cell count
// it was preset for (a row taken again has a new version, and the cells of
// the bond list only grow), so that the block needs no other check.  False
// leaves the bond to link_new_bond (nothing made); *out is NULL when memory
// ran out (error recorded).
[[gnu::always_inline]] inline bool Decoder::quick_bond(int first, int firstpos, int second, int type, int order,
                                                       zkit_bond **out) {
    zkit_control *list = &ens_->b;
    zkobj::MemberRow &row = s_.bond_row;
    const int labelslot = row.slot();
    if (!bonds_ready_) {
        const int cells = zkobj::member_cells(list);
        if (!bond_preset_.set || row.version() != bond_preset_.version || cells != bond_preset_.cells) return false;
        if (labelslot < 0 || !list->propdesc || list->array || !row.filters_deferred()) return false;
        if (!row.fits_new(list, cells)) return false;
        // The first bond of a decode: the descriptors are those the row was
        // taken with, so that the bond labels are where the decode that
        // preset the image found them.
        if (s_.b_label < 0) {
            if (bond_preset_.label < 0 || bond_preset_.label >= row.count()) return false;
            s_.b_label = bond_preset_.label;
        }
        bonds_ready_ = batched_;
        bond_labels_ = labels_known(list, labelslot);
    }
    zkit_atom *a = atoms[first].atom, *b = atoms[second].atom;
    if (firstpos) {
        if (static_cast<uint32_t>(firstpos) > a->nabonds || a->bonds[firstpos - 1]) return false;
    } else if (a->nabonds >= a->nabonds_alloc) {
        return false;
    }
    if (b->nabonds >= b->nabonds_alloc) return false;
    auto *bond = reinterpret_cast<zkit_bond *>(copy_of(s_.bond_image));
    *out = bond;
    if (!bond) return true;
    bond->nbatoms_alloc = ZKIT_MINCAP_BOND;
    zkit_chemobj *o = obj(bond);
    zkobj::link_at_tail(list, o, true);
    bond->atoms[0] = a;
    bond->atoms[1] = b;
    bond->nbatoms = 2;
    if (firstpos)
        a->bonds[firstpos - 1] = bond;
    else
        a->bonds[a->nabonds++] = bond;
    b->bonds[b->nabonds++] = bond;
    label_copy(list, labelslot, o, bond_labels_);
    row.note_stale();
    if (type != kBondNormal) set_cell(o, s_.b_type, type);
    if (order > 1) set_cell(o, s_.b_order, order);
    return true;
}

[[gnu::always_inline]] inline zkit_bond *Decoder::add_bond(int first, int firstpos, int second, int order,
                                                           int type, int dir, int query) {
    const bool plain = batched_ && first != second && order <= 4;
    const bool summed = plain && query < 0 && type == kBondNormal;
    if (__builtin_expect(summed, 1)) {
        if (order >= 2) {
            s_.multiple = true;
            multiples.push_back(first < second ? first : second);
        }
    } else {
        s_.orders_off = true;
        if (!plain || order >= 2 || query >= 0) {
            s_.multiple = true;
            multiples.push_back(first < second ? first : second);
        }
        if (!plain || query >= 0 || (type != kBondNormal && type != zkcodes::kBondLink)) s_.oddbonds = true;
    }
    zkit_bond *bond = nullptr;
    if (plain) {
        if (!quick_bond(first, firstpos, second, type, order, &bond)) {
            unsettle();
            bond_preset_.set = false;  // (the image may be laid out again)
            bond = link_new_bond(ens_, s_, &atoms[first].atom, firstpos, &atoms[second].atom, type, order, ef_);
            if (bond) preset_bond_image();
        }
    } else {
        unsettle();
        bond = ZBaddBondEx(&atoms[first].atom, firstpos, &atoms[second].atom, 0, type, order > 0 ? order : 0, 0,
                           ef_, nullptr, nullptr);
    }
    if (!bond) return nullptr;
    if (__builtin_expect(summed && order != 1, 0)) {
        // (the records sum the orders past one; an order not written as one
        // of 0 to 4 is left to the cells)
        if (order < 0) {
            s_.orders_off = true;
        } else {
            atoms[first].orders += order - 1;
            atoms[second].orders += order - 1;
        }
    }
    if (order == 0) set_cell(obj(bond), s_.b_order, 0);
    if (dir != 0) {
        if (dir == 100 || dir == -100) dirbonds.emplace_back(bond, dir);
        if (dir == 1 || dir == 2 || dir == 5 || dir == 6) designated.emplace_back(bond, dir);
    }
    if (query >= 0) bondq.emplace_back(bond, query);
    return bond;
}

// Opens or closes ring `ring` at atom `cur` with the bond symbol b.
[[gnu::always_inline]] inline bool Decoder::ring_bond(int cur, int ring, const Pending &b) {
    Ring &r = rings_[ring];
    if (b.written && b.order == 0 && b.type == kBondNormal) return syntax();  // "C.1"
    if (!is_open(ring)) {
        zkit_atom *a = atoms[cur].atom;
        if (a->nabonds >= a->nabonds_alloc) {
            unsettle();
            auto *grown = reinterpret_cast<zkit_atom *>(ZBenlargeAtomBondArea(obj(a), 2, ef_));
            if (!grown) return false;
            atoms[cur].atom = a = grown;
        }
        a->bonds[a->nabonds++] = nullptr;  // filled when the ring closes
        open_[ring >> 6] |= uint64_t{1} << (ring & 63);
        r.atom = cur;
        r.pos = static_cast<int>(a->nabonds);
        r.order = b.written ? b.order : -1;
        r.dir = b.dir;
        r.type = b.type;
        r.query = b.query;
        return true;
    }
    if (r.atom == cur) return syntax();  // "C11"
    zkit_atom *a = atoms[r.atom].atom;
    zkit_atom *c = atoms[cur].atom;
    for (uint32_t i = 0; i < c->nabonds; i++) {
        const zkit_bond *x = c->bonds[i];
        if (x && other_atom(x, c) == a) {
            ZBerror(ef_, kErrDuplicateRing, ring, static_cast<long>(cell(obj(a), s_.a_label)),
                    static_cast<long>(cell(obj(c), s_.a_label)));
            return false;
        }
    }
    const int order = b.written ? b.order : (r.order >= 0 ? r.order : 1);
    // A direction mark written at the closing reads from the closing atom
    // towards the opening one; stored, it reads from the opening atom.  One
    // written at the opening wins.
    int dir = r.dir;
    if (dir == 0 && (b.dir == 100 || b.dir == -100)) dir = -b.dir;
    const int opener = r.atom, pos = r.pos, type = r.type;
    int query = r.query >= 0 ? r.query : b.query;
    if (query < 0 && !b.written && r.order < 0) query = implicit_query();
    open_[ring >> 6] &= ~(uint64_t{1} << (ring & 63));
    zkit_bond *bond = add_bond(opener, pos, cur, order, type, dir, query);
    if (!bond) return false;
    closures.push_back(bond);
    return true;
}

// A bracket atom.  The extended notation reads names where the plain
// grammar fails; Beilstein-style symbols fill a bracket of their own.
bool Decoder::read_bracket(const unsigned char *&p, ParsedAtom &a) {
    if (!(flags_ & (kFlagExtended | kFlagBeilstein))) return read_plain_bracket(p, a);
    return read_named_bracket(p, a);
}

[[gnu::noinline]] bool Decoder::read_named_bracket(const unsigned char *&p, ParsedAtom &a) {
    const unsigned char *content = p + 1;
    auto named = [&](const unsigned char *name, int len, const unsigned char *next) {
        a = ParsedAtom();
        a.bracket = true;
        a.type = kAtomSuper;
        a.element = 0;
        a.name = name;
        a.namelen = len;
        p = next;
        return true;
    };
    if ((flags_ & kFlagBeilstein) && *content == '[') {
        int type = 0, code = 0, used = 0;
        if (ZBdecodeBeilsteinSymbol(reinterpret_cast<const char *>(content), 1, 0, &type, &code, &used) &&
            used > 0 && content[used] == ']')
            return named(content, used, content + used + 1);
    }
    if (!(flags_ & kFlagExtended)) return read_plain_bracket(p, a);
    if (*content == '\'') {
        // A quoted name, which may hold any character but the quote.
        const unsigned char *q = content + 1;
        while (*q && *q != '\'' && q - content <= kMaxSuperName) q++;
        if (*q == '\'' && q[1] == ']' && q > content + 1)
            return named(content + 1, static_cast<int>(q - content - 1), q + 2);
    }
    if (*content == '~') {
        const unsigned char *q = content + 1;
        while (q - content <= kMaxSuperName &&
               (is_upper(*q) || is_lower(*q) || is_digit(*q) || std::strchr("_%.,+-", *q)) && *q)
            q++;
        if (*q == ']' && q > content + 1) return named(content + 1, static_cast<int>(q - content - 1), q + 1);
    }
    if (read_plain_bracket(p, a)) return true;
    // Unreadable content: an atom type name gives that type, anything else
    // names a superatom.  Content without its "]" runs to the text's end.
    const unsigned char *end = content;
    while (*end && *end != ']') end++;
    const int len = static_cast<int>(end - content);
    const unsigned char *next = *end ? end + 1 : end;
    std::string text(reinterpret_cast<const char *>(content), static_cast<size_t>(len));
    int t = 0, el = 0, iso = 0;
    if (!ZBdecodeAtomSymbol(text.c_str(), 0, 0, nullptr, &el, &iso, nullptr) &&
        ZBdecodeAtomType(text.c_str(), &t, 0)) {
        a = ParsedAtom();
        a.bracket = true;
        a.type = t;
        a.element = 0;
        p = next;
        return true;
    }
    if (len == 0) return syntax();
    return named(content, len > kMaxSuperName ? kMaxSuperName : len, next);
}

bool Decoder::read_plain_bracket(const unsigned char *&p, ParsedAtom &a) {
    a.bracket = true;
    p++;  // "["
    if (p[0] == '{' && (p[1] == 'R' || p[1] == 'S') && p[2] == '}') {
        a.cip = p[1] == 'R' ? 1 : -1;
        p += 3;
    }
    long v = 0;
    if (is_digit(*p)) {
        if (!read_number(p, 999, &v)) return syntax();
        a.isotope = static_cast<int>(v);
        if (*p == 'm') p++;
    }
    // The symbol.
    const unsigned char c = *p;
    if (c == '*' || c == '?') {
        a.element = 0;
        a.type = 2;
        p++;
    } else if (c == '#') {
        p++;
        if (!read_number(p, ZB_MAXELEMENT, &v) || v < 1) return syntax();
        a.element = static_cast<int>(v);
    } else if (is_upper(c) || is_lower(c)) {
        a.arom = is_lower(c);
        const unsigned char up = a.arom ? static_cast<unsigned char>(c - 32) : c;
        unsigned char second = 0;
        if (is_lower(p[1]) && p[1] != 'x' && p[1] != 'z') second = p[1];
        int z = element_of(up, second);
        if (z) {
            p += second ? 2 : 1;
        } else if (second) {
            return syntax();
        } else {
            // Symbols outside the element rows ("D", "T") through the
            // general symbol decoder.
            char sym[2] = {static_cast<char>(up), 0};
            int type = 0, element = 0, iso = 0;
            if (!ZBdecodeAtomSymbol(sym, 1, 0, &type, &element, &iso, nullptr) || type != 1 ||
                element < 1)
                return syntax();
            z = element;
            if (!a.isotope) a.isotope = iso;
            p++;
        }
        if (a.arom && !std::strchr("bcnopsa", c)) {
            // Lower-case symbols mark aromatic atoms of the elements that
            // can be: "se", "te", "as" and the organic subset.
            if (!(second && (z == 34 || z == 52 || z == 33))) return syntax();
        }
        a.element = z;
    } else {
        return syntax();
    }
    // A number directly followed by a sign is a charge ("Fe2+").
    if (is_digit(*p)) {
        const unsigned char *q = p;
        if (!read_number(q, 127, &v) || (*q != '+' && *q != '-')) return syntax();
        a.charge = static_cast<int>(*q == '+' ? v : -v);
        p = q + 1;
    }
    bool hseen = false, chargeseen = a.charge != 0;
    while (*p && *p != ']') {
        const unsigned char x = *p;
        if (x == 'H' && !hseen) {
            hseen = true;
            p++;
            a.hcount = 1;
            if (is_digit(*p)) {
                if (!read_number(p, 127, &v)) return syntax();
                a.hcount = static_cast<int>(v);
            }
        } else if ((x == '+' || x == '-') && !chargeseen) {
            chargeseen = true;
            const int sign = x == '+' ? 1 : -1;
            p++;
            long n = 1;
            if (is_digit(*p)) {
                if (!read_number(p, 127, &n)) return syntax();
            } else {
                while (*p == x) {
                    n++;
                    p++;
                    if (n > 127) return syntax();
                }
            }
            a.charge = static_cast<int>(sign * n);
        } else if (x == '@' && !a.chiral) {
            int mark = -1;
            p++;
            if ((p[0] == 'A' && p[1] == 'L') || (p[0] == 'T' && p[1] == 'B') ||
                (p[0] == 'O' && p[1] == 'H')) {
                p += 2;
                if (!read_number(p, 99, &v) || v < 1) return syntax();
                if (v % 2 == 0) mark = 1;
            } else if (p[0] == 'S' && p[1] == 'P') {
                p += 2;
                if (*p < '1' || *p > '3') return syntax();
                mark = *p == '1' ? 2 : (*p == '2' ? 4 : 3);
                p++;
            }
            while (*p == '@') {
                if (mark != 1 && mark != -1) return syntax();
                mark = -mark;
                p++;
            }
            a.chiral = mark;
        } else if (x == ':' && a.mapping < 0) {
            p++;
            // Map numbers have at most three digits, as the sniffer that
            // plain texts pass allows: every string written decodes again.
            if (!read_number(p, 999, &v)) return syntax();
            a.mapping = v;
        } else {
            return syntax();  // query primitives, repeated items, stray text
        }
    }
    if (*p != ']') return syntax();
    p++;
    return true;
}

// An atom in a SMARTS mode.
bool Decoder::read_smarts_atom(const unsigned char *&p, ParsedAtom &a) {
    AtomQuery q;
    if (*p == '[' || (*p == '$' && (p[1] == '(' || (p[1] == '$' && p[2] == '(')))) {
        const unsigned char *start = p;
        if (!smarts_bracket(p, sc_, a, q)) {
            // The extended notation names what the query grammar cannot read.
            if (!(flags_ & kFlagExtended) || *start != '[') return false;
            if (q.tree.qt.tr) ZBrecursiveTreeFree(static_cast<FeatureTreeP>(q.tree.qt.tr), 0, nullptr);
            ZBresetError(-1);
            p = start;
            a = ParsedAtom();
            return read_named_bracket(p, a);
        }
    } else {
        const unsigned char c = *p;
        if (c == 'R') {
            p++;
        } else if (c == 'X') {
            a.type = 256;
            a.element = 0;
            p++;
            return true;
        } else if (!read_atom(p, a)) {
            return false;
        }
        if (!smarts_plain_atom(c, sc_, a, q)) return true;
    }
    bool any = q.kind || q.flags || q.tree.qt.tr || !q.list.empty() || q.rcount || q.group;
    for (uint64_t m : q.mask) any = any || m;
    if (any) {
        a.query = static_cast<int>(aqs.size());
        aqs.push_back(std::move(q));
    }
    return true;
}

// An unbracketed atom.
[[gnu::always_inline]] inline bool Decoder::read_atom(const unsigned char *&p, ParsedAtom &a) {
    if (*p == '[') return read_bracket(p, a);
    const unsigned char c = *p;
    const uint8_t organic = kOrganicSymbols.z[c];
    if (organic) {
        // A one-letter symbol of the organic subset ("Cl", "Br" and, with
        // any element allowed, upper-case letters go the long way).
        const bool arom = is_lower(c);
        if (arom || (!(flags_ & ZB_SMILES_ANYELEMENT) && !(c == 'C' && p[1] == 'l') &&
                     !(c == 'B' && p[1] == 'r'))) {
            a.element = organic;
            a.arom = arom;
            p++;
            return true;
        }
    }
    switch (c) {
    case '*':
    case '?':
    case 'A':
    case 'a':
        a.type = 2;
        a.element = 0;
        p++;
        return true;
    case 'R':
    case 'X':
        if (flags_ & ZB_SMILES_SMARTSMODES) return syntax();
        a.type = 256;
        a.element = 0;
        p++;
        return true;
    default: break;
    }
    if (is_lower(c)) {
        int z = 0;
        switch (c) {
        case 'b': z = 5; break;
        case 'c': z = 6; break;
        case 'n': z = 7; break;
        case 'o': z = 8; break;
        case 'p': z = 15; break;
        case 's': z = 16; break;
        default: return syntax();
        }
        a.element = z;
        a.arom = true;
        p++;
        return true;
    }
    if (!is_upper(c)) return syntax();
    if (c == 'C' && p[1] == 'l') {
        a.element = 17;
        p += 2;
        return true;
    }
    if (c == 'B' && p[1] == 'r') {
        a.element = 35;
        p += 2;
        return true;
    }
    if (flags_ & ZB_SMILES_ANYELEMENT) {
        // A lower-case letter that is a symbol of its own (as an aromatic
        // atom) is read alone: "Co" is a carbon and an aromatic oxygen.
        const unsigned char n = p[1];
        if (is_lower(n)) {
            const int two = element_of(c, n);
            const int alone = element_of(static_cast<unsigned char>(n - 32), 0);
            if (two && !alone) {
                a.element = two;
                p += 2;
                return true;
            }
        }
        const int one = element_of(c, 0);
        if (!one) return syntax();
        a.element = one;
        p++;
        return true;
    }
    switch (c) {
    case 'B': a.element = 5; break;
    case 'C': a.element = 6; break;
    case 'F': a.element = 9; break;
    case 'H': a.element = 1; break;
    case 'I': a.element = 53; break;
    case 'N': a.element = 7; break;
    case 'O': a.element = 8; break;
    case 'P': a.element = 15; break;
    case 'S': a.element = 16; break;
    default: return syntax();
    }
    p++;
    return true;
}

// Creates and links an atom, bonds it to the pending predecessor and adds
// its bracket hydrogens.
bool Decoder::make_atom(const ParsedAtom &pa, Pending &pending, int *index) {
    // (reading a query may have run decodes of its own)
    if (flags_ & ZB_SMILES_SMARTSMODES) unsettle();
    zkit_atom *atom = nullptr;
    if (image_atom(&atom)) {
        if (!atom) return false;
    } else {
        unsettle();
        // (the image may be laid out again: preset anew after)
        const bool preset = atom_preset_.set;
        atom_preset_.set = false;
        atom = zklink::make_atom(ens_, 4, s_.atom_row, &s_.atom_image, ef_);
        if (!atom) return false;
        note_record(atom);
        if (preset) preset_atom_image();
    }
    zkit_chemobj *o = obj(atom);
    set_cell(o, s_.a_type, pa.type);
    set_cell(o, s_.a_element, pa.element);
    set_cell(o, s_.a_charge, pa.charge);
    set_cell(o, s_.a_isotope, pa.isotope);
    if (pa.isotope) any_isotope = true;
    if (pa.type != kAtomNormal) s_.unusual++;
    const int me = static_cast<int>(atoms.size());
    o->scratch.ll = me + 1;  // (its place in the records, as number_atoms gives it)
    AtomRec rec;
    rec.atom = atom;
    rec.element = pa.element;
    rec.charge = pa.charge;
    rec.hcount = pa.hcount;
    rec.chiral = pa.chiral;
    rec.arom = pa.arom;
    rec.bracket = pa.bracket;
    atoms.push_back(rec);
    // An organic-subset atom of plain text carries nothing more than its
    // element (no hydrogens, marks, class, name or query).
    const bool plain = !pa.bracket && !pa.cip && !component_ && !(flags_ & ZB_SMILES_SMARTSMODES);
    if (!plain) {
        if (pa.chiral) any_chiral = true;
        if (pa.cip) cip.emplace_back(me, pa.cip);
        if (pa.mapping >= 0) mappings.emplace_back(me, pa.mapping);
        if (pa.namelen)
            supernames.emplace_back(me, std::string(reinterpret_cast<const char *>(pa.name),
                                                    static_cast<size_t>(pa.namelen)));
    }

    if (pending.prev >= 0 && !(pending.order == 0 && pending.type == kBondNormal)) {
        const int order = pending.order < 0 ? 1 : pending.order;
        if (!add_bond(pending.prev, 0, me, order, pending.type, pending.dir, pending.query)) return false;
    }
    if (plain) {
        *index = me;
        return true;
    }
    // A hydrogen that carries stereo information stays visible.
    const bool implicit = !(pa.chiral && globcontrol.keepstereohydrogens);
    // (with batched links each hydrogen's bond is made as the grammar's
    // plain bonds are)
    for (int h = 0; h < pa.hcount; h++) {
        if (!batched_) {
            unsettle();
            if (!add_hydrogen(ens_, s_, atoms, me, implicit, ef_, false)) return false;
            note_record(atoms.back().atom);
            continue;
        }
        const int hi = image_hydrogen(implicit);
        if (hi < 0 || !add_bond(me, 0, hi, 1, kBondNormal, 0, -1)) return false;
    }
    if (pa.query >= 0 || component_) {
        int qi = pa.query;
        if (qi < 0) {
            qi = static_cast<int>(aqs.size());
            aqs.emplace_back();
        }
        aqs[static_cast<size_t>(qi)].component = component_;
        atomq.emplace_back(me, qi);
        // Substituent placeholders ("R" and a count), bonded to the atom.
        const int k = aqs[static_cast<size_t>(qi)].rcount;
        for (int r = 0; r < k; r++) {
            unsettle();
            bond_preset_.set = false;  // (its bond may lay the bond image out again)
            if (!add_hydrogen(ens_, s_, atoms, me, false, ef_, batched_)) return false;
            AtomRec &x = atoms.back();
            note_record(x.atom);
            x.hydrogen = false;
            x.element = 0;
            set_cell(obj(x.atom), s_.a_type, 2);
            set_cell(obj(x.atom), s_.a_element, 0);
            AtomQuery pq;
            pq.kind = 13;
            pq.flags = aqs[static_cast<size_t>(qi)].flags;
            pq.component = component_;
            aqs.push_back(pq);
            atomq.emplace_back(static_cast<int>(atoms.size()) - 1, static_cast<int>(aqs.size()) - 1);
        }
    }
    *index = me;
    return true;
}

// Atom records of four bonds' room, as the grammar makes them.
constexpr size_t kAtomLength = offsetof(zkit_atom, bonds) + 4 * sizeof(zkit_bond *);

// Sets the values every organic-subset atom gets but its element (type,
// charge and isotope) in the atom image once, so that its copies start with
// them; done again after each atom made the general way, which may have
// rebuilt the block.  (Every other atom made from the image sets all four.)
void Decoder::preset_atom_image() {
    const int cells = zkobj::member_cells(&ens_->a);
    zkit_chemobj *b = s_.atom_image.preset(s_.atom_row, kAtomLength, cells);
    atom_preset_.set = b != nullptr;
    if (!b) return;
    set_cell(b, s_.a_type, kAtomNormal);
    set_cell(b, s_.a_charge, 0);
    set_cell(b, s_.a_isotope, 0);
    // (and the element's filter byte: every copy sets its element)
    atom_preset_.element = -1;
    if (s_.a_element >= 0 && s_.a_element < b->pvslot_alloc) {
        b->ok[s_.a_element] = 1;
        atom_preset_.element = s_.a_element;
    }
    atom_preset_.version = s_.atom_row.version();
    atom_preset_.cells = cells;
}

// An atom record of four bonds' room copied from the atom image while it
// is preset (see make_organic_atom), linked and labelled as zklink::make_atom
// links and labels one, at *atom (NULL when memory ran out, error 1
// recorded); false, with nothing made, when the image is not preset for
// the row and cells as they are.  The caller sets all four cells of the
// preset.
[[gnu::always_inline]] inline bool Decoder::image_atom(zkit_atom **atom) {
    zkit_control *list = &ens_->a;
    zkobj::MemberRow &row = s_.atom_row;
    const int labelslot = row.slot();
    if (!atoms_ready_) {
        const int cells = zkobj::member_cells(list);
        if (!(atom_preset_.set && row.version() == atom_preset_.version && cells == atom_preset_.cells &&
              labelslot >= 0 && list->propdesc && !list->array && row.fits_new(list, cells)))
            return false;
        note_cells(cells);
        atoms_ready_ = batched_;
        atom_labels_ = labels_known(list, labelslot);
    }
    zkit_chemobj *o = copy_of(s_.atom_image);
    *atom = reinterpret_cast<zkit_atom *>(o);
    if (!o) return true;
    (*atom)->nabonds_alloc = 4;
    zkobj::link_at_tail(list, o, true);
    label_copy(list, labelslot, o, atom_labels_);
    return true;
}

// Hydrogen records of one bond's room, as add_hydrogen_atom makes them.
constexpr size_t kHydrogenLength = offsetof(zkit_atom, bonds) + sizeof(zkit_bond *);

// add_hydrogen_atom for a bracket atom's hydrogen: while the hydrogen image
// holds the row and cells as they are, its record is copied from the image
// straight away (as zklink::make_atom would copy it), otherwise made by
// add_hydrogen_atom.
[[gnu::always_inline]] inline int Decoder::image_hydrogen(bool implicit) {
    zkit_control *list = &ens_->a;
    zkobj::MemberRow &row = s_.atom_row;
    const int labelslot = row.slot();
    if (!hydrogens_ready_) {
        const int cells = zkobj::member_cells(list);
        if (!(labelslot >= 0 && list->propdesc && !list->array && row.fits_new(list, cells) &&
              s_.hydrogen_image.holds(row, kHydrogenLength, cells))) {
            unsettle();
            const int hi = add_hydrogen_atom(ens_, s_, atoms, implicit, ef_);
            if (hi >= 0) note_record(atoms[static_cast<size_t>(hi)].atom);
            return hi;
        }
        note_cells(cells);
        hydrogens_ready_ = batched_;
    }
    zkit_chemobj *o = copy_of(s_.hydrogen_image);
    if (!o) return -1;
    reinterpret_cast<zkit_atom *>(o)->nabonds_alloc = 1;
    zkobj::link_at_tail(list, o, true);
    // (its cells as many as the atom image's copies have)
    label_copy(list, labelslot, o, atom_labels_);
    set_cell(o, s_.a_type, 1);
    set_cell(o, s_.a_element, 1);
    set_cell(o, s_.a_charge, 0);
    set_cell(o, s_.a_isotope, 0);
    AtomRec &r = atoms.emplace_back();
    r.atom = reinterpret_cast<zkit_atom *>(o);
    r.element = 1;
    r.hydrogen = true;
    r.bracket = true;
    r.implicit = implicit;
    const int hi = static_cast<int>(atoms.size()) - 1;
    o->scratch.ll = hi + 1;
    return hi;
}

// make_atom of an organic-subset atom of plain text outside a component
// group (element and case only: no bracket, mark, class, name or query).
// With the image preset, the record is the one zklink::make_atom copies
// from it, with only its element left to set.  The image still preset is
// the one of the row of the version and cell count it was preset for (a
// row taken again has a new version, and the cells of the atom list only
// grow), so that the block needs no other check.
[[gnu::always_inline]] inline bool Decoder::make_organic_atom(int element, bool arom, const Pending &pending,
                                                              int *index) {
    zkit_control *list = &ens_->a;
    zkobj::MemberRow &row = s_.atom_row;
    const int labelslot = row.slot();
    zkit_atom *atom;
    bool copied = atoms_ready_;
    if (!copied && atom_preset_.set && row.version() == atom_preset_.version &&
        zkobj::member_cells(list) == atom_preset_.cells && labelslot >= 0 && list->propdesc && !list->array &&
        row.fits_new(list, zkobj::member_cells(list))) {
        copied = true;
        note_cells(atom_preset_.cells);
        atoms_ready_ = batched_;
        atom_labels_ = labels_known(list, labelslot);
        element_cell_ = batched_ && atom_preset_.element >= 0 && atom_preset_.element == s_.a_element ? s_.a_element : -1;
    }
    if (copied) {
        zkit_chemobj *o = copy_of(s_.atom_image);
        if (!o) return false;
        atom = reinterpret_cast<zkit_atom *>(o);
        atom->nabonds_alloc = 4;
        zkobj::link_at_tail(list, o, true);
        label_copy(list, labelslot, o, atom_labels_);
        if (element_cell_ >= 0)
            o->pval[element_cell_].l = element;
        else
            set_cell(o, s_.a_element, element);
    } else {
        unsettle();
        atom_preset_.set = false;  // (the image may be laid out again)
        atom = zklink::make_atom(ens_, 4, row, &s_.atom_image, ef_);
        if (!atom) return false;
        note_record(atom);
        zkit_chemobj *o = obj(atom);
        set_cell(o, s_.a_type, kAtomNormal);
        set_cell(o, s_.a_element, element);
        set_cell(o, s_.a_charge, 0);
        set_cell(o, s_.a_isotope, 0);
        preset_atom_image();
    }
    const int me = static_cast<int>(atoms.size());
    obj(atom)->scratch.ll = me + 1;  // (its place in the records, as number_atoms gives it)
    AtomRec &rec = atoms.emplace_back();
    rec.atom = atom;
    rec.element = element;
    rec.arom = arom;
    if (pending.prev >= 0 && !(pending.order == 0 && pending.type == kBondNormal)) {
        const int order = pending.order < 0 ? 1 : pending.order;
        if (!add_bond(pending.prev, 0, me, order, pending.type, pending.dir, pending.query)) return false;
    }
    *index = me;
    return true;
}

bool Decoder::parse(const unsigned char *p) {
    enum class State { Atom, Rings, Chain };
    State state = State::Atom;
    Pending pending;
    heap_run_ = !ens_->context && zkmem::bulk_threads.load(std::memory_order_relaxed) == 0;
    std::vector<int> &branches = branches_;
    branches.reserve(16);  // (deeper nesting is rare: no growth steps)
    int cur = -1;
    // An atom made at index: it is the current one, the bond before the
    // next starts from it, and its ring closures come next.
    auto atom_made = [&](int index) {
        cur = index;
        pending = Pending{};
        pending.prev = cur;
        read_designator(p, &pending.dir);
        state = State::Rings;
    };
    for (;;) {
        switch (state) {
        case State::Atom: {
            while (is_space(*p)) p++;
            if (!*p) {
                // A bond symbol with no atom after it.
                if (pending.written || !branches.empty()) return syntax();
                return true;
            }
            if (*p == '(') {
                // A component group (query notation), at the start of a fragment.
                if (!(flags_ & ZB_SMILES_SMARTSMODES) || component_ ||
                    !(pending.prev < 0 || (pending.order == 0 && pending.type == kBondNormal)))
                    return syntax();
                component_ = ++components_;
                branches.push_back(-1);
                pending = Pending{};
                p++;
                break;
            }
            if (const uint8_t z = kOrganicSymbols.z[*p];
                z && !(flags_ & (ZB_SMILES_SMARTSMODES | ZB_SMILES_ANYELEMENT)) && !component_ &&
                !(*p == 'C' && p[1] == 'l') && !(*p == 'B' && p[1] == 'r')) {
                // An organic-subset atom of plain text, as read_atom reads
                // it and make_atom makes it.
                int index = -1;
                if (!make_organic_atom(z, is_lower(*p), pending, &index)) return false;
                p++;
                atom_made(index);
                goto rings;  // (the state just set)
            }
            ParsedAtom a;
            if (*p == '{') {
                if ((p[1] == 'R' || p[1] == 'S') && p[2] == '}') {
                    a.cip = p[1] == 'R' ? 1 : -1;
                    p += 3;
                } else {
                    return syntax();
                }
            }
            if (!((flags_ & ZB_SMILES_SMARTSMODES) ? read_smarts_atom(p, a) : read_atom(p, a))) {
                if (a.query >= 0) free_queries(aqs, bqs);
                return false;
            }
            int index = -1;
            if (!make_atom(a, pending, &index)) return false;
            atom_made(index);
            goto rings;  // (the state just set)
        }
        case State::Rings:
        rings: {
            if (!(flags_ & ZB_SMILES_SMARTSMODES) && (is_upper(*p) || is_lower(*p))) {
                // The next atom of the chain (no bond symbol, ring number
                // or branch stands between): a single bond to it.
                if (const uint8_t z = kOrganicSymbols.z[*p];
                    z && !(flags_ & ZB_SMILES_ANYELEMENT) && !component_ && !(*p == 'C' && p[1] == 'l') &&
                    !(*p == 'B' && p[1] == 'r')) {
                    // (as the atom state makes it; the bond before it is
                    // known here, and the new atom's state replaces the
                    // pending one)
                    Pending single;
                    single.order = 1;
                    single.type = kBondNormal;
                    single.prev = cur;
                    single.dir = pending.dir;
                    int index = -1;
                    if (!make_organic_atom(z, is_lower(*p), single, &index)) return false;
                    p++;
                    atom_made(index);
                    goto rings;  // (the state just set)
                }
                pending.order = 1;
                pending.type = kBondNormal;
                pending.written = false;
                pending.prev = cur;
                pending.query = -1;
                state = State::Atom;
                break;
            }
            if (is_digit(*p) && !(flags_ & ZB_SMILES_SMARTSMODES)) {
                // A ring number with no bond symbol before it (as read_bond
                // and read_ring_number read it).
                Pending b;
                b.prev = cur;
                b.dir = pending.dir;
                if (!ring_bond(cur, *p - '0', b)) return false;
                p++;
                pending = Pending{};
                pending.prev = cur;
                goto rings;  // (the state stays)
            }
            Pending b;
            b.prev = cur;
            b.dir = pending.dir;
            const unsigned char *q = p;
            bool bond = false;
            if (!read_bond(q, b, &bond)) return false;
            int ring = -1;
            bool isring = false;
            if (!read_ring_number(q, &ring, &isring)) return false;
            if (isring) {
                if (!ring_bond(cur, ring, b)) return false;
                pending = Pending{};
                pending.prev = cur;
                p = q;
                break;
            }
            if (bond) {
                if (*q == '(') return syntax();
                pending = b;
                if (pending.order == 0 && pending.type == kBondNormal) pending.dir = 0;
                p = q;
                state = State::Atom;
                break;
            }
            state = State::Chain;
            break;
        }
        case State::Chain: {
            while (is_space(*p)) p++;
            const unsigned char c = *p;
            if (!c) {
                if (!branches.empty()) return syntax();  // unclosed branch
                return true;
            }
            if (c == '(') {
                p++;
                Pending b;
                b.prev = cur;
                read_designator(p, &b.dir);
                bool bond = false;
                if (!read_bond(p, b, &bond)) return false;
                if (bond && b.order == 0 && b.type == kBondNormal) {
                    b.prev = -1;  // "(.C)" starts a new fragment
                    b.written = false;
                    b.dir = 0;
                }
                if (!bond && (flags_ & kSmartsFull)) b.query = implicit_query();
                branches.push_back(cur);
                pending = b;
                state = State::Atom;
                break;
            }
            if (c == ')') {
                if (branches.empty()) return syntax();
                cur = branches.back();
                branches.pop_back();
                p++;
                if (cur < 0) {
                    // The end of a component group: the text ends, or "."
                    // leads to the next fragment.
                    component_ = 0;
                    while (is_space(*p)) p++;
                    if (!*p) return branches.empty() ? true : syntax();
                    if (*p != '.') return syntax();
                    while (*p == '.') p++;
                    pending = Pending{};
                    state = State::Atom;
                    break;
                }
                pending = Pending{};
                pending.prev = cur;
                state = State::Rings;
                break;
            }
            if (is_upper(c) || is_lower(c) || c == '*' || c == '[' || c == '{' || c == '?' ||
                (c == '$' && (flags_ & ZB_SMILES_SMARTSMODES))) {
                pending.order = 1;
                pending.type = kBondNormal;
                pending.written = false;
                pending.prev = cur;
                pending.query = implicit_query();
                state = State::Atom;
                break;
            }
            Pending b = pending;
            b.prev = cur;
            bool bond = false;
            if (!read_bond(p, b, &bond)) return false;
            if (!bond) return syntax();
            pending = b;
            if (pending.order == 0 && pending.type == kBondNormal) pending.dir = 0;
            state = State::Atom;
            break;
        }
        }
    }
}

void Decoder::compact_reserved() {
    for (AtomRec &r : atoms) {
        zkit_atom *a = r.atom;
        uint32_t n = 0;
        for (uint32_t i = 0; i < a->nabonds; i++)
            if (a->bonds[i]) a->bonds[n++] = a->bonds[i];
        for (uint32_t i = n; i < a->nabonds; i++) a->bonds[i] = nullptr;
        a->nabonds = n;
    }
}

// Removes a property slot from a list of the ensemble.
void detach(zkit_ens *ens, zkit_control *list, int *slot) {
    if (*slot >= 0) ZBfreePropSlot(list, *slot, ens->context);
    *slot = -1;
}

}  // namespace

// Post-processing, in zkit_smiles_read_post.cpp.  Each record's atom holds
// its place in the records plus one in its scratch cell, as the grammar
// wrote it when it made the record.
// multiples: the lower record of the two atoms of every bond that set
// s.multiple, any order, repeats kept (sorted here).
int postprocess(zkit_ens *ens, unsigned flags, Slots &s, std::vector<AtomRec> &atoms,
                const std::vector<std::pair<zkit_bond *, int>> &dirbonds,
                const std::vector<zkit_bond *> &closures, std::vector<int> &multiples, bool anychiral,
                ErrorFuncP ef);

namespace {

// The SMARTS mutex as the grammar took it (1), let go once the grammar is
// done or an exception leaves it.
struct SmartsHold {
    int locked;
    void release() {
        if (locked == 1) ZBmutexUnlock(&smarts_mux);
        locked = 0;
    }
    ~SmartsHold() { release(); }
};

// The slot set and the decoder of one decode.  A decode inside another (a
// recursive query's, which has no kept record images) holds them on the
// heap: each level of nesting then takes only a little of the thread's stack.
struct DecodeWork {
    explicit DecodeWork(zkobj::RowImage *kept) : s(kept) {}
    Slots s;
    std::optional<Decoder> dec;
};
struct DecoderDone {
    std::optional<Decoder> &dec;
    ~DecoderDone() { dec.reset(); }
};

// The decode after its first checks: p the text past its leading blanks,
// images the thread's kept record images (NULL for a decode inside another).
[[gnu::noinline]] zkit_ens *decode_with(DecodeWork &w, KeptImages *images, zkit_ens *target, const char *text,
                                        const unsigned char *p, size_t textlen, bool large, bool named,
                                        bool refused, unsigned flags, const char *macroset, ContextP pool,
                                        ErrorFuncP ef, zkit_ens **made) {
    Slots &s = w.s;
    const bool prepared = !target && !named && !refused;
    zkit_ens *ens = target;
    // (the molecules and rings are destroyed with this announcement when
    // the grammar made bonds: until then the lists may stay bare)
    const zkobj::EnsRecipe recipe = {large ? kLargeAtomRoom : kAtomRoom,
                                     large ? kLargeBondRoom : kBondRoom,
                                     kGrammarCodes,
                                     kGrammarProps,
                                     ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                                     INVAL_BONDCHANGE | INVAL_MOL | INVAL_RING};
    const int which = large ? 1 : 0;
    bool bare = false;
    if (prepared) {
        int *const order[kGrammarProps] = {&s.a_type,   &s.a_label,   &s.a_element, &s.a_charge,
                                           &s.a_isotope, &s.b_type,   &s.b_order};
        int slots[kGrammarProps];
        ens = zkobj::create_prepared_ens(recipe, which, (flags & ZB_SMILES_WITHHANDLE) ? 1 : 0, pool, ef, slots,
                                         &bare, &s.atom_row, &s.bond_row);
        if (!ens) return nullptr;
        for (int i = 0; i < kGrammarProps; i++) *order[i] = slots[i];
    } else if (!ens) {
        ens = ZBcreateEns((flags & ZB_SMILES_WITHHANDLE) ? 1 : 0, pool, ef);
        if (!ens) return nullptr;
    }
    if (!target && !prepared) {
        zkobj::trim_slot_room(&ens->a, large ? kLargeAtomRoom : kAtomRoom);
        zkobj::trim_slot_room(&ens->b, large ? kLargeBondRoom : kBondRoom);
    }
    auto fail = [&]() -> zkit_ens * {
        if (!target) ZBdestroyEns(ens, nullptr);
        return nullptr;
    };
    // (for its destruction should an exception leave the decode)
    if (!target) *made = ens;

    if ((flags & ZB_SMILES_QUOTEDNAME) && *p == '"') {
        std::string name(reinterpret_cast<const char *>(p + 1));
        while (!name.empty() && name.back() == '"') name.pop_back();
        size_t b = 0, e = name.size();
        while (b < e && is_space(static_cast<unsigned char>(name[b]))) b++;
        while (e > b && is_space(static_cast<unsigned char>(name[e - 1]))) e--;
        name = name.substr(b, e - b);
        if (!ZBensStringProp(ZBPROP("E_NAME"), ens, name.c_str(), ef, nullptr)) return fail();
        ZBsetEnsPropsValid(ens);
        return ens;
    }
    if (*p == '(' && !(flags & ZB_SMILES_SMARTSMODES)) {
        ZBerror(ef, kErrSyntax, reinterpret_cast<const char *>(p));
        return fail();
    }
    if (!prepared &&
        (!attach_prop(ens, kA_TYPE, ef, &s.a_type) || !attach_prop(ens, kA_LABEL, ef, &s.a_label) ||
         !attach_prop(ens, kA_ELEMENT, ef, &s.a_element) ||
         !attach_prop(ens, kA_FORMAL_CHARGE, ef, &s.a_charge) ||
         !attach_prop(ens, kA_ISOTOPE, ef, &s.a_isotope) || !attach_prop(ens, kB_TYPE, ef, &s.b_type) ||
         !attach_prop(ens, kB_ORDER, ef, &s.b_order)))
        return fail();
    // In an ensemble of its own the decode links its bonds without
    // announcing each one and announces them together after the grammar; a
    // caller's ensemble, whose molecules, rings and computed values the edits
    // must reach at once, gets each bond announced.
    const bool batched = !target;
    s.own = !target;

    DecodeStore &kept = kept_store.get();
    // (a text of this length reserves no more than the kept size: see below)
    if (!kept_store_lent && 2 * textlen + 8 <= kKeptEntries && store_too_big(kept)) [[unlikely]]
        give_back_store(kept);
    zkit::Lend<DecodeStore> lend(kept, kept_store_lent);
    DecodeStore ownstore;
    Decoder &dec = w.dec.emplace(ens, text, flags, macroset, ef, s, batched, lend.get() ? *lend.get() : ownstore,
                                 images ? &images->atom_preset : nullptr, images ? &images->bond_preset : nullptr);
    // (the decoder ends where one of this frame would: before the arrays it uses)
    const DecoderDone gone{w.dec};
    // Room for the atom records, hydrogens included (about two atoms a
    // character in organic text), so that they grow seldom.
    dec.atoms.reserve(2 * textlen + 8);
    dec.closures.reserve(16);
    // A failure after the grammar leaves a caller's ensemble the atoms made
    // so far: their scratch cells, which hold their places in the records,
    // are cleared as a finished decode clears them.
    auto fail_made = [&]() -> zkit_ens * {
        if (target)
            for (const AtomRec &r : dec.atoms) obj(r.atom)->scratch.ll = 0;
        return fail();
    };
    ZBresetError(-1);
    // Plain SMILES takes no lock: the grammar's working state is the
    // decoder's own and the tables it reads (symbols, elements) are fixed
    // after start-up, so threads decode side by side.  The SMARTS modes run
    // under the recursive SMARTS mutex, which the nested decodes of
    // recursive expressions take again on the same thread.
    const bool smarts = (flags & ZB_SMILES_SMARTSMODES) != 0;
    SmartsHold hold{smarts ? ZBmutexLock(&smarts_mux) : 0};
    // In an ensemble of its own nothing attaches or frees a property while
    // the grammar runs, so the member rows keep their descriptors.
    // No filter result of the bond list is read or set meanwhile either:
    // the bonds make them stale once, when the grammar is done.
    s.atom_row.set_steady(batched);
    s.bond_row.set_steady(batched);
    s.bond_row.defer_filters(batched);
    bool parsed = dec.parse(p);
    if (parsed && s.own) {
        // (the labels the grammar gave, while their extremes are known)
        auto note = [](const zkit_control &l, int slot, Slots::Labels &out) {
            if (slot < 0 || !l.propdesc || static_cast<unsigned>(slot) >= l.status.pvslot_alloc) return;
            const zkit_propdesc &d = l.propdesc[slot];
            if (!d.status.maxvalid || !d.status.minvalid) return;
            out.valid = true;
            out.min = d.minv.l;
            out.max = d.maxv.l;
            out.members = l.n;
        };
        note(ens->a, s.a_label, s.atom_labels);
        note(ens->b, s.b_label, s.bond_labels);
    }
    s.atom_row.set_steady(false);
    s.bond_row.set_steady(false);
    if (s.bond_row.stale()) ZBclearFilters(&ens->b);
    s.bond_row.defer_filters(false);
    hold.release();
    if (!parsed) {
        if (!ZBhasErrorMessage(-1)) ZBerror(ef, kErrSyntax, reinterpret_cast<const char *>(p));
        dec.compact_reserved();
        return fail_made();
    }
    const int open = dec.open_ring();
    if (open >= 0) {
        ZBerror(ef, kErrUnclosedRing, open);
        dec.compact_reserved();
        return fail_made();
    }
    if (batched && ens->b.n) {
        // The announcement of the new bonds, with the molecules and rings
        // they make stale.
        uint32_t code = INVAL_BONDCHANGE;
        if (!ens->m.status.locked) code |= INVAL_MOL | INVAL_RING;
        ZBcheckEnsProps(ens, code);
        if (!ZBdestroyMolecules(ens, 0, ef) || !ZBdestroyRings(ens, 0, ef)) return fail_made();
    } else if (bare && !zkobj::dress_prepared_ens(ens, recipe, which, ef)) {
        return fail_made();
    }
    if (smarts && (!dec.atomq.empty() || !dec.bondq.empty()) &&
        !store_queries(ens, s, dec.atoms, dec.atomq, dec.aqs, dec.bondq, dec.bqs, batched, ef))
        return fail_made();
    if (!dec.mappings.empty()) {
        if (!attach_prop(ens, kA_MAPPING, ef, &s.a_mapping)) return fail_made();
        for (AtomRec &r : dec.atoms) set_cell(obj(r.atom), s.a_mapping, -1);
        for (auto &m : dec.mappings)
            set_cell(obj(dec.atoms[m.first].atom), s.a_mapping, static_cast<int32_t>(m.second));
    }
    // (in the decode's own ensemble every isotope is one the grammar gave;
    // the hydrogens it adds have none)
    s.drop_isotopes = s.own && !dec.any_isotope;
    s.grammar_records = dec.atoms.size();
    s.grammar_cells = dec.fewest_cells() == INT_MAX ? -1 : dec.fewest_cells();
    const uint32_t grammar_atoms = ens->a.n;
    if (!postprocess(ens, flags, s, dec.atoms, dec.dirbonds, dec.closures, dec.multiples, dec.any_chiral, ef)) return fail_made();
    // The hydrogens the post-processing added (implicit counts, radical
    // quenchers) follow the grammar's atoms in the list; in a text with atom
    // classes they are unmapped, -1 as every atom written without one, not
    // the slot's fill value 0, which the writer would give out as class 0.
    if (!dec.mappings.empty() && ens->a.n > grammar_atoms) {
        PropAccess map;
        ZBinitPac(&map, ef);
        if (ZBneedValid(ZBPROP(kA_MAPPING), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &map) && map.slot >= 0 &&
            map.ctl == &ens->a) {
            uint32_t left = ens->a.n - grammar_atoms;
            for (zkit_chemobj *o = ens->a.last; o && left; o = o->prev, left--) set_cell(o, map.slot, -1);
        }
    }
    // A text without "/" or "\" marks gives no bond a configuration: the bond
    // stereo slot of the decode's own ensemble holds the default in every
    // cell, and its count of bonds with another value, 0, is current (the
    // writer then reads no bond's cell for marks; replacing a value or a
    // new computation of the slot drops the count).
    if (s.own && dec.dirbonds.empty() && s.b_lstereo >= 0 && ens->b.propdesc &&
        s.b_lstereo < static_cast<int>(ens->b.status.pvslot_alloc)) {
        zkit_propdesc &d = ens->b.propdesc[s.b_lstereo];
        if (d.ps && d.status.valid && !d.status.underway) {
            d.status.nondefvalid = 1;
            d.nnondefault = 0;
        }
    }
    // Written descriptors, set last so that no edit of the post-processing
    // makes them stale: {R} 1 and {S} -1 on the atom; {E} -1 and {Z} +1 in
    // B_CIP_STEREO, {C} -1 and {T} +1 in B_CISTRANS_STEREO on the bond.
    if (!dec.cip.empty()) {
        if (!attach_prop(ens, kA_CIP_STEREO, ef, &s.a_cip)) return fail_made();
        for (auto &c : dec.cip) set_cell(obj(dec.atoms[c.first].atom), s.a_cip, c.second);
    }
    int b_cip = -1, b_cistrans = -1;
    for (auto &d : dec.designated) {
        const bool ez = d.second == 1 || d.second == 2;
        int &slot = ez ? b_cip : b_cistrans;
        if (slot < 0 && !attach_prop(ens, ez ? kB_CIP_STEREO : kB_CISTRANS_STEREO, ef, &slot))
            return fail_made();
        set_cell(obj(d.first), slot, d.second == 1 || d.second == 5 ? -1 : 1);
    }
    if (!dec.supernames.empty()) {
        PropAccess sup;
        ZBinitPac(&sup, ef);
        if (!ZBattachProp(ZBPROP(kA_SUPERATOMSTRING), ens, ATTACH_NEWNULL | ATTACH_MARKVALID, ef, &sup))
            return fail_made();
        for (auto &n : dec.supernames)
            if (!ZBreplaceStringPacValue(&sup, obj(dec.atoms[n.first].atom), n.second.c_str(), ef))
                return fail_made();
    }
    // Properties nobody holds a value of are not kept.
    bool isotopes = dec.any_isotope;
    if (!s.own)
        for (zkit_chemobj *o = ens->a.first; o && !isotopes; o = o->next)
            isotopes = cell(o, s.a_isotope) != 0;
    if (!isotopes && s.isotopes_cleared) {
        zb10::free_cleared_slot(&ens->a, s.a_isotope, ens->context);
        s.a_isotope = -1;
    } else if (!isotopes) {
        detach(ens, &ens->a, &s.a_isotope);
    }
    return ens;
}

[[gnu::noinline]] zkit_ens *decode_kept(KeptImages *kept, zkit_ens *target, const char *text,
                                        const unsigned char *p, size_t textlen, bool large, bool named,
                                        bool refused, unsigned flags, const char *macroset, ContextP pool,
                                        ErrorFuncP ef, zkit_ens **made) {
    DecodeWork w(kept->images);
    return decode_with(w, kept, target, text, p, textlen, large, named, refused, flags, macroset, pool, ef, made);
}

[[gnu::noinline]] zkit_ens *decode_nested(zkit_ens *target, const char *text, const unsigned char *p,
                                          size_t textlen, bool large, bool named, bool refused, unsigned flags,
                                          const char *macroset, ContextP pool, ErrorFuncP ef, zkit_ens **made) {
    const auto w = std::make_unique<DecodeWork>(nullptr);
    return decode_with(*w, nullptr, target, text, p, textlen, large, named, refused, flags, macroset, pool, ef,
                       made);
}

// (made: the ensemble of its own the decode makes, once made)
zkit_ens *decode(zkit_ens *target, const char *text, unsigned flags, const char *macroset,
                 ContextP pool, ErrorFuncP ef, zkit_ens **made) {
    const auto *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (is_space(*p) || *p == 0xA0) p++;
    if (!*p) return target ? target : ZBcreateEns((flags & ZB_SMILES_WITHHANDLE) ? 1 : 0, pool, ef);
    if ((flags & ZB_SMILES_CHECKTEXT) &&
        !ZBcheckSmilesCompatibility(reinterpret_cast<const char *>(p), 1, 0) &&
        !(flags & ZB_SMILES_QUOTEDNAME)) {
        ZBerror(ef, kErrSyntax, reinterpret_cast<const char *>(p));
        return nullptr;
    }
    // Atoms and bonds are made with the cells the decoded structure and a
    // cleanup of it use (about 10 and 4 after decoding, up to 23 and 7 in a
    // cleanup); a large structure gets less room, since its memory counts
    // more than one later pass that grows its cells.
    const size_t textlen = std::strlen(reinterpret_cast<const char *>(p));
    const bool large = textlen > kLargeText;
    // The records of a very large structure are cut from slabs.
    const zkmem::BulkScope bulk(!pool && textlen >= kBulkText);
    // A structure decoded into an ensemble of its own starts from one made
    // with the grammar's properties attached (the same every time: made
    // once and copied); a name or a text the grammar refuses at once gets a
    // bare one.
    const bool named = (flags & ZB_SMILES_QUOTEDNAME) && *p == '"';
    const bool refused = *p == '(' && !(flags & ZB_SMILES_SMARTSMODES);
    // (after the decode, which lends the arrays and reserves 2 * textlen + 8
    // atom records)
    const LargeStoreGone storegone{2 * textlen + 8 > kKeptEntries};
    const zkit::Lend<KeptImages> images(kept_images.get(), kept_images_lent);
    if (images.get())
        return decode_kept(images.get(), target, text, p, textlen, large, named, refused, flags, macroset, pool,
                           ef, made);
    return decode_nested(target, text, p, textlen, large, named, refused, flags, macroset, pool, ef, made);
}

// The decode, whose ensemble of its own an exception out of it (a failed
// allocation of its records, reported by the entry) takes with it, as a
// failure does.  A caller's ensemble keeps the atoms made so far, with
// every scratch cell cleared as a finished decode leaves them (the
// decode's cells hold places in records that are gone).
zkit_ens *decode_or_drop(zkit_ens *target, const char *text, unsigned flags, const char *macroset,
                         ContextP pool, ErrorFuncP ef) {
    zkit_ens *made = nullptr;
    try {
        return decode(target, text, flags, macroset, pool, ef, &made);
    } catch (...) {
        if (made) ZBdestroyEns(made, nullptr);
        if (target) {
            for (zkit_chemobj *o = target->a.first; o; o = o->next) o->scratch.ll = 0;
            for (zkit_chemobj *o = target->b.first; o; o = o->next) o->scratch.ll = 0;
        }
        throw;
    }
}

}  // namespace

zkit_ens *decode_smiles_string(zkit_ens *ens, const char *text, unsigned int flags,
                               const char *macroset, ContextP pool, ErrorFuncP errfunc) {
    // (the decoder reads the tables and definitions a shutdown frees; while
    // one is under way or done, it fails at once with error 30)
    zkit::ComputationScope scope;
    if (!scope.entered()) {
        zkit::record_refusal("ZBdecodeSmilesString");
        return nullptr;
    }
    if (!(flags & (kSmartsUnwrap | kSmartsMacros)) || !text)
        return decode_or_drop(ens, text, flags, macroset, pool, errfunc);
    // Unwrapping and macro expansion work on a copy; an expanded text is
    // read again, so that macros inside patterns expand in turn.
    const char *t = text;
    while (*t == ' ' || *t == '\t' || *t == '\n' || *t == '\r' || *t == '\v' || *t == '\f' ||
           static_cast<unsigned char>(*t) == 0xA0)
        t++;
    std::string work(t);
    bool unwrapped = false;
    constexpr int kMaxPasses = 32;
    constexpr size_t kMaxGrowth = size_t(1) << 20;
    const size_t limit = work.size() + kMaxGrowth;
    for (int pass = 0;; pass++) {
        if ((flags & kSmartsUnwrap) && unwrap(work)) unwrapped = true;
        if (!(flags & kSmartsMacros)) break;
        const int r = expand_macros(work, macroset, limit, text, errfunc);
        if (r < 0) return nullptr;
        if (r == 0) break;
        if (pass + 1 >= kMaxPasses) {
            // A macro that refers back to itself.
            ZBerror(errfunc, 138, text);
            return nullptr;
        }
    }
    zkit_ens *out = decode_or_drop(ens, work.c_str(), flags, macroset, pool, errfunc);
    if (out && unwrapped && out->a.n) {
        PropValue v = pv_null;
        v.l = 1;
        if (!ZBensProp(ZBPROP("E_QUERY"), out, &v, 0, errfunc, nullptr)) {
            if (!ens) ZBdestroyEns(out, nullptr);
            return nullptr;
        }
    }
    return out;
}

}  // namespace zbsmi

extern "C" {

int ZBatomUsesEpairInAromat(zkit_atom *atom, PropAccess *arom, PropAccess *bflags, PropAccess *order) {
    if (!atom || !arom || !bflags || !order) return 0;
    auto value = [](const void *o, const PropAccess *pac) -> int32_t {
        const auto *c = static_cast<const zkit_chemobj *>(o);
        return (pac->slot >= 0 && pac->slot < c->pvslot_alloc && c->pval) ? c->pval[pac->slot].l : 0;
    };
    if (value(atom, arom) != 1) return 0;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        const zkit_bond *b = atom->bonds[i];
        if (!b || !(value(b, bflags) & 0x2) || value(b, order) <= 1) continue;
        const zkit_atom *o = zbsmi::other_atom(b, atom);
        if (o && value(o, arom) == 1) return 0;
    }
    return 1;
}

int ZBparitySort(int *values, int n) {
    if (!values || n < 2) return 1;
    if (n <= 4) {
        // (the usual case, a centre's ligands: the parity is that of the
        // number of pairs out of order, as the exchanges below count them,
        // and the values go into the same descending order by insertion)
        int inversions = 0;
        for (int i = 1; i < n; i++) {
            const int v = values[i];
            int j = i;
            for (; j > 0 && values[j - 1] < v; j--) values[j] = values[j - 1];
            values[j] = v;
            inversions += i - j;
        }
        return inversions & 1 ? -1 : 1;
    }
    int parity = 1;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < n; i++) {
            if (values[i] < values[i + 1]) {
                const int t = values[i];
                values[i] = values[i + 1];
                values[i + 1] = t;
                parity = -parity;
                swapped = true;
            }
        }
    }
    return parity;
}

}  // extern "C"
