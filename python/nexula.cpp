// The class Nexula: decoding, keeping the largest molecule, neutralising and
// writing the unique SMILES of one structure.
#include "python/nexula.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "objects/zkit_walk_int.h"
#include "properties/zkit_pstatus_int.h"
#include "python/zorbekwrapper.h"

using ZorbekWrapper::errfunc;

namespace {

constexpr PropArg kNAtoms = 21;   // M_NATOMS
constexpr PropArg kSmiles = 190;  // E_SMILES
constexpr int kDecodeFlags = 0x400;
constexpr int kDeleteMask = 0x400;
constexpr int kMergeMask = 0x10;
constexpr PropArg kMolLabel = 72;      // M_LABEL
constexpr PropArg kAtomMolLabel = 77;  // A_MOL_LABEL
constexpr PropArg kAtomType = 23;      // A_TYPE
constexpr int kAnyAtom = 2, kOpenValence = 256;  // A_TYPE values
constexpr long kUndefinedAtom = 0, k3DAtom = 8;    // A_TYPE values the molecule numbering leaves out
constexpr PropArg kBondType = 55;      // B_TYPE
constexpr PropArg kAtomElement = 44;   // A_ELEMENT
constexpr PropArg kBondOrder = 57;     // B_ORDER
constexpr PropArg kAtomCharge = 47;    // A_FORMAL_CHARGE

// The slot of a valid property of one of the ensemble's own lists, read
// from its code-to-slot table as a request finds it, or -1 when only a
// request can tell.
int valid_slot(EnsP ens, PropArg code, const zkit_control *list) {
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    if (major->failure_memory.nused) return -1;
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_slot(zb10::code_definition(code), major, &ctl);
    if (slot < 0 || ctl != list) return -1;
    const zkit_propdesc &d = ctl->propdesc[slot];
    return d.status.valid && !(d.status.underway && d.tid) ? slot : -1;
}

// The slot of the bond types, read when they are valid, else requested;
// -1 when they cannot be had.
int bond_type_slot(EnsP ens) {
    const int slot = valid_slot(ens, kBondType, &ens->b);
    if (slot >= 0) return slot;
    PropAccess bt;
    ZBinitPac(&bt, errfunc);
    if (ZBneed(kBondType, reinterpret_cast<zkit_majorobj *>(ens), 0, errfunc, &bt) != 1) return -1;
    return bt.slot;
}

// The most atoms whose walk room a thread keeps for its next structure of
// any size; a larger structure's room stays for the next large one (whose
// pages are then mapped already) and is given back by the next structure of
// at most this many atoms.
constexpr size_t kKeptWalkRoom = 1 << 16;

// The calling thread's room for the piece walks, kept from one structure to
// the next: the atoms' saved work cells, the walk's stack and the list of
// atoms outside the piece kept (never longer than the cells).
struct WalkRoom {
    std::vector<PropValue> saved;
    std::vector<zkit_atom *> stack, drop;
};

[[gnu::noinline, gnu::cold]] void give_back_walk_room(WalkRoom &room) { room = WalkRoom{}; }

// The room for a walk over n atoms.
WalkRoom &walk_room(size_t n) {
    thread_local WalkRoom room;
    if (room.saved.size() > kKeptWalkRoom && n <= kKeptWalkRoom) [[unlikely]]
        give_back_walk_room(room);
    if (room.saved.size() < n) room.saved.resize(n);
    if (room.stack.size() < n) room.stack.resize(n);
    return room;
}

// Saves the work cells of the atoms into saved, from the list's end (where
// the decoder's last walk over the atoms ended), and clears them; the
// number saved.
inline size_t save_cells(zkit_control *atoms, PropValue *saved) {
    size_t k = 0;
    zkwalk::each_member_backward(atoms, [&](zkit_chemobj *o, auto far) {
        saved[k++] = o->scratch;
        zkwalk::put(o->scratch, PropValue{}, far);
    });
    return k;
}

// The piece of start over the connecting bonds (those whose type, in the
// cells of slot, has a bit of mask; every bond with no mask): start holds
// label in its work cell already, and every atom of the piece gets it.  The
// number of atoms of the piece.  The atoms' cells are clear but for those of
// pieces walked before; stack has room for every atom, each being put on
// it once at most (it is marked then).  With far (a long list) every record
// met asks for the one a few strides ahead in its own run: the walk follows
// the runs the records were made in, each record's address coming from the
// one before.
[[gnu::always_inline]] inline size_t walk_piece(zkit_atom *start, long label, const zkit_control *atoms, int slot,
                                                uint32_t mask, bool far, zkit_atom **stack) {
    size_t top = 0;
    stack[top++] = start;
    size_t reached = 1;
    while (top) {
        zkit_atom *a = stack[--top];
        if (far) zkwalk::ask_ahead(reinterpret_cast<zkit_chemobj *>(a));
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b) continue;
            // (of a bond between two atoms only the other end can be new;
            // an end reached already needs no look at the bond's type)
            zkit_atom *const *ends = b->atoms;
            uint32_t nends = b->nbatoms;
            if (nends == 2) {
                ends = &b->atoms[b->atoms[0] == a ? 1 : 0];
                nends = 1;
                const zkit_atom *c = *ends;
                if (!c || c->control != atoms || c->scratch.l) continue;
            }
            auto *bo = reinterpret_cast<zkit_chemobj *>(b);
            if (far) zkwalk::ask_ahead(bo);
            if (mask && (slot >= bo->pvslot_alloc || !bo->pval ||
                         !(static_cast<uint32_t>(bo->pval[slot].l) & mask)))
                continue;
            for (uint32_t j = 0; j < nends; j++) {
                zkit_atom *c = ends[j];
                if (!c || c->control != atoms || c->scratch.l) continue;
                if (far) zkwalk::ask_ahead(reinterpret_cast<zkit_chemobj *>(c));
                c->scratch.l = label;
                reached++;
                // (an atom with one bond leads nowhere new: its bond's
                // atoms are being scanned)
                if (c->nabonds > 1) stack[top++] = c;
            }
        }
    }
    return reached;
}

// Whether the atoms of an ensemble of two or more atoms are one piece over
// the connecting bonds (those whose type has a bit of
// globcontrol.connbondtypes), as the molecule numbering walks them.  Such a
// structure is one molecule: nothing is to be dropped, and the molecule
// records need not be made to count its atoms.  The atoms' work cells hold
// the walk's marks and get their values back afterwards.  When the atom
// types are valid, open tells whether an atom is an open valence, read on
// the walk that gives the cells back (else it is left).
bool one_piece(EnsP ens, bool &open) {
    if (!ens || ens->a.n < 2) return false;
    const int slot = bond_type_slot(ens);
    if (slot < 0) return false;
    const int types = valid_slot(ens, kAtomType, &ens->a);
    const uint32_t mask = static_cast<uint32_t>(globcontrol.connbondtypes);
    WalkRoom &room = walk_room(ens->a.n);
    PropValue *saved = room.saved.data();
    save_cells(&ens->a, saved);
    auto *start = reinterpret_cast<zkit_atom *>(ens->a.first);
    start->scratch.l = 1;
    const size_t reached =
        walk_piece(start, 1, &ens->a, slot, mask, zkwalk::long_list(&ens->a), room.stack.data());
    // (the cells are put back from the list's end, where the search over a
    // chain or a ribbon ends)
    size_t k = 0;
    if (types >= 0) {
        bool anyopen = false;
        zkwalk::each_member_backward(&ens->a, [&](zkit_chemobj *o, auto) {
            o->scratch = saved[k++];
            anyopen |= types < o->pvslot_alloc && o->pval && o->pval[types].l == kOpenValence;
        });
        open = anyopen;
    } else {
        zkwalk::each_member_backward(&ens->a, [&](zkit_chemobj *o, auto) { o->scratch = saved[k++]; });
    }
    return reached == ens->a.n;
}

// The atoms outside the first of the largest pieces of a structure of
// several, in list order, the pieces and their order being those of the
// molecule numbering: an atom starts a new piece where the atom list reaches
// it unmarked, and a piece takes in every atom over the connecting bonds.
// Null where that numbering is not told by the structure's own cells: the
// bond or atom types not valid, or an atom of a type the numbering leaves
// out (undefined, 3D).  The atoms' work cells hold the walk's piece numbers
// and get their values back afterwards.  The list is the calling thread's
// walk room, good until its next walk.
const std::vector<zkit_atom *> *other_pieces(EnsP ens) {
    if (!ens || ens->a.n < 2) return nullptr;
    const int slot = valid_slot(ens, kBondType, &ens->b);
    const int types = valid_slot(ens, kAtomType, &ens->a);
    if (slot < 0 || types < 0) return nullptr;
    for (const zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (types >= o->pvslot_alloc || !o->pval) return nullptr;
        const long t = o->pval[types].l;
        if (t == kUndefinedAtom || t == k3DAtom) return nullptr;
    }
    const uint32_t mask = static_cast<uint32_t>(globcontrol.connbondtypes);
    WalkRoom &room = walk_room(ens->a.n);
    PropValue *saved = room.saved.data();
    size_t k = save_cells(&ens->a, saved);
    const bool far = zkwalk::long_list(&ens->a);
    long pieces = 0, best = 0;
    size_t bestsize = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (o->scratch.l) continue;
        const long piece = ++pieces;
        o->scratch.l = piece;
        const size_t size = walk_piece(reinterpret_cast<zkit_atom *>(o), piece, &ens->a, slot, mask, far,
                                       room.stack.data());
        if (size > bestsize) {
            bestsize = size;
            best = piece;
        }
    }
    // (the cells were saved from the list's end)
    std::vector<zkit_atom *> &drop = room.drop;
    drop.clear();
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (o->scratch.l != best) drop.push_back(reinterpret_cast<zkit_atom *>(o));
        o->scratch = saved[--k];
    }
    return &drop;
}

// The characters of a plain SMILES word (kPlainSign), and those of them
// that can make an open valence (kOpenSign): an unbracketed "R" or "X".
// (with the flags this class decodes with, kDecodeFlags, neither the query
// notations nor the extended bracket names are read, and a bracket names
// an element, an isotope of one, or any atom: never that atom type)
// kLoneChalcogenSign marks those that an atom of element 8, 16, 34 or 52
// without a hydrogen of its own and with one single bond needs: a bracket,
// or an aromatic "o" or "s".  kMinusSign and kPlusSign mark the "-" and
// "+" that charges are written with.
constexpr uint8_t kPlainSign = 1, kOpenSign = 2, kLoneChalcogenSign = 4, kMinusSign = 8, kPlusSign = 16;
constexpr struct SignTable {
    uint8_t c[256] = {};
    constexpr SignTable() {
        for (int x = 'A'; x <= 'Z'; x++) c[x] = kPlainSign;
        for (int x = 'a'; x <= 'z'; x++) c[x] = kPlainSign;
        for (int x = '0'; x <= '9'; x++) c[x] = kPlainSign;
        for (const char x : std::string_view("()=#-+@/\\%*")) c[static_cast<unsigned char>(x)] = kPlainSign;
        for (const char x : std::string_view("[]")) c[static_cast<unsigned char>(x)] = kPlainSign;
        for (const char x : std::string_view("RX")) c[static_cast<unsigned char>(x)] = kPlainSign | kOpenSign;
        for (const char x : std::string_view("[os")) c[static_cast<unsigned char>(x)] |= kLoneChalcogenSign;
        c[static_cast<unsigned char>('-')] |= kMinusSign;
        c[static_cast<unsigned char>('+')] |= kPlusSign;
        // (each character's classes in the low byte, those it lacks in the
        // high one: an OR over a text gives both "any" and "not all")
        for (int x = 0; x < 256; x++) both[x] = static_cast<uint16_t>(c[x] | ((~c[x] & kAllSigns) << 8));
    }
    static constexpr uint8_t kAllSigns = kPlainSign | kOpenSign | kLoneChalcogenSign | kMinusSign | kPlusSign;
    uint16_t both[256] = {};
} kSigns;

// Whether the text the decoder was given is one plain SMILES word without a
// dot, read by the SMILES decoder itself (the ensemble's E_SMILES holds that
// very word), so that its atoms are one piece by the grammar: outside the
// query notations every atom after the first is bonded to one before it
// unless a "." comes between them, the decoder's bonds are of the plain
// type (2) only when the word has no "|", and its later steps remove no
// atom.  The characters allowed leave out every notation the reasoning does
// not cover (dots, query and reaction signs, extensions).  False when that
// cannot be told; the connectivity walk then decides.  When true, open
// tells whether the atoms may hold an open valence: with kDecodeFlags
// (outside the query notations and the extended bracket names) the decoder
// gives that type to an unbracketed "R" or "X" only, and to no atom it adds
// later; the atom types must be valid to tell, as the connectivity walk
// needs them.
// all and any are the text's sign classes, as text_signs gives them.
bool one_dotless_word(EnsP ens, std::string_view text, uint8_t all, uint8_t any, bool &open) {
    if (!ens || ens->a.n < 2 || text.size() < 2) return false;
    if (!(all & kPlainSign)) return false;
    const uint32_t mask = static_cast<uint32_t>(globcontrol.connbondtypes);
    if (mask && !(mask & 2u)) return false;
    if (valid_slot(ens, kBondType, &ens->b) < 0) return false;
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    if (major->failure_memory.nused) return false;
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_slot(zb10::code_definition(kSmiles), major, &ctl);
    if (slot < 0 || !ctl || !ctl->first || !ctl->propdesc[slot].status.valid) return false;
    const zkit_chemobj *e = ctl->first;
    if (slot >= e->pvslot_alloc || !e->pval) return false;
    const char *word = e->pval[slot].S.s;
    if (!word || std::strlen(word) != text.size() || std::memcmp(word, text.data(), text.size()) != 0)
        return false;
    open = (any & kOpenSign) || valid_slot(ens, kAtomType, &ens->a) < 0;
    return true;
}

// The sign classes that all characters of a text have (all) and that any
// of them has (any), in one scan.
// (one OR per character, four characters a step over two sums)
void text_signs(std::string_view text, uint8_t &all, uint8_t &any) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *const end = p + text.size();
    unsigned s0 = 0, s1 = 0;
    for (; end - p >= 4; p += 4) {
        s0 |= kSigns.both[p[0]] | kSigns.both[p[1]];
        s1 |= kSigns.both[p[2]] | kSigns.both[p[3]];
    }
    for (; p != end; p++) s0 |= kSigns.both[*p];
    const unsigned sum = s0 | s1;
    all = static_cast<uint8_t>(~(sum >> 8) & SignTable::kAllSigns);
    any = static_cast<uint8_t>(sum & 0xFF);
}

}  // namespace

Nexula::Nexula() { ZorbekWrapper::zorbekInit(); }

Nexula::~Nexula() {
    if (smiHandle) ZBdestroyEns(smiHandle, errfunc);
    errorList.clear();
}

void Nexula::beginSmiles(std::string_view smiles) {
    if (smiHandle) throw std::logic_error("Nexula::beginSmiles called inside begin/end pair!");
    // A failure of this request names its own error, not an earlier one.
    ZBresetError(-1);
    libCode = 0;
    libText.clear();
    smiHandle = getFixedCompound(smiles);
}

void Nexula::endSmiles() {
    if (!smiHandle && sce != PARSE_ERROR)
        throw std::logic_error("Nexula::endSmiles called without matching beginSmiles!");
    errorList.clear();
    libCode = 0;
    libText.clear();
    ZBdestroyEns(smiHandle, errfunc);
    smiHandle = nullptr;
    sce = PARSE_OK;
}

// Keeps the calling thread's last toolkit error as the reason of a failure
// (the decoder reports to the thread's record only).  The message gets the
// final period the standard error function prints after it.
void Nexula::noteLibraryError() {
    const char *text = nullptr;
    int code = ZBgetLastErrorPtr(0, &text);
    if (code == 0 || !text || !*text) return;
    libCode = code;
    libText = text;
    char last = libText.back();
    if (last != '.' && last != '!' && last != '?') libText += '.';
}

std::string Nexula::getCanForm() {
    std::string out;
    getCanForm(out);
    return out;
}

void Nexula::getCanForm(std::string &out) {
    getForm(NEED_FORCE, "Nexula::getCanForm called with undefined smiles!", out);
}

std::string Nexula::getArbForm() {
    std::string out;
    getForm(0, "Nexula::getArbForm called with undefined smiles!", out);
    return out;
}

void Nexula::getForm(int flags, const char *undefined, std::string &out) {
    if (!smiHandle) throw std::logic_error(undefined);
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (ZBneedMulti(reinterpret_cast<zkit_majorobj *>(smiHandle), errfunc, kSmiles, flags, &pac,
                    PropArg(0)) != 1 ||
        pac.slot < 0 || !pac.ctl || !pac.ctl->first) {
        noteLibraryError();
        throw std::logic_error("Nexula: the SMILES string of the structure cannot be computed!");
    }
    // A structure the writer cannot write (atoms of unknown element only)
    // fails: an empty string is no SMILES of it.
    const char *text = pac.ctl->first->pval[pac.slot].S.s;
    if (!text || !*text)
        throw std::logic_error("Nexula: the SMILES string of the structure cannot be computed!");
    out.assign(text);
}

// The reason of an undecodable text.  The decoding front end ends with its
// own "nothing could read the text" error after trying every reader; when the
// text's first word looks like SMILES, the SMILES decoder's error says why it
// is not, so the word is decoded once more on this failure path to hear it.
void Nexula::noteDecodeFailure(std::string_view smiles) {
    noteLibraryError();
    size_t start = smiles.find_first_not_of(" \t");
    if (start == std::string::npos) return;
    const std::string word(smiles.substr(start, smiles.find_first_of(" \t", start) - start));
    if (!ZBcheckSmilesCompatibility(word.c_str(), 1, 0)) return;
    ZBresetError(-1);
    if (EnsP again = ZBdecodeSmilesString(nullptr, word.c_str(), kDecodeFlags, nullptr, nullptr,
                                          nullptr)) {
        ZBdestroyEns(again, errfunc);
        return;
    }
    noteLibraryError();
}

// A cleaning step reported a failure: the object fails and the request with
// it, naming the step.  The structure is dropped where it is held, as on
// every exception of the steps (a failed allocation among them).
void Nexula::failStep(const char *step) {
    noteLibraryError();
    sce = PARSE_ERROR;
    std::string message = std::string("Nexula::beginSmiles: ") + step + " failed!";
    errorList.push_back(message);
    throw std::runtime_error(message);
}

EnsP Nexula::getFixedCompound(std::string_view smiles) {
    EnsP ens = getLargestPart(smiles);
    if (ens) try {
        if (!openValencesAsAnyAtoms(ens)) failStep("atom types (A_TYPE)");
        fixChargeSeparation(ens);
        // (a plain word the decoder read itself without a bracket and
        // without an aromatic "o" or "s" writes each atom of element 8, 16,
        // 34 or 52 as an unbracketed "O" or "S", which the decoder fills up
        // with hydrogens to its lowest valence, 2: one with a single bond
        // and nothing else holds a hydrogen too.  The neutralisation adds or
        // removes hydrogens only, and a proton leaves an atom of group 16
        // only when its valence is above 2, so that what stays is no single
        // bond alone.  So no terminal singly bonded chalcogen is there, which
        // the nitro recoding needs to change anything; a word with no sign
        // of a chalcogen at all has none of these signs either.)
        bool open = true;
        // (the answer of the first look stands while nothing has been done
        // to the structure)
        removeCharges(ens,
                      !(textAnySigns & kLoneChalcogenSign) &&
                          (plainWordAsRead || one_dotless_word(ens, smiles, textAllSigns, textAnySigns, open)),
                      (textAnySigns & (kMinusSign | kPlusSign)) == (kMinusSign | kPlusSign));
        // An edit may split the molecule (a hydrogen bridge dropped): the
        // result is one molecule all the same.  A connected structure
        // splits only where atoms or bonds go, types change or a
        // neutralisation changes something, which raise the change counts
        // (nitro-type groups change bond orders and charges only).
        const bool still = connected && ens->globmodcount == connectedMods &&
                           ens->a.modcount == connectedAtomMods && ens->b.modcount == connectedBondMods;
        if (!still && !keepLargestMolecule(ens)) failStep("molecule count (M_NATOMS)");
        return ens;
    } catch (...) {
        ZBdestroyEns(ens, errfunc);
        throw;
    }
    std::fprintf(stderr, "Returning zero for mol pointer! Source smiles was: %.*s\n", int(smiles.size()),
                 smiles.data());
    std::fflush(stderr);
    sce = PARSE_ERROR;
    return nullptr;
}

EnsP Nexula::getLargestPart(std::string_view smiles) {
    plainWordAsRead = false;
    if (smiles.empty()) {
        sce = PARSE_ERROR;
        errorList.push_back("Received Zero Length SMILES string");
        return nullptr;
    }
    // A thread the slot table has no room for can compute nothing: it fails
    // with the toolkit's numbered error rather than as undecodable input.
    if (ZBgetCurrentThreadComputationSlot(1, 1) < 0) {
        ZBerror(nullptr, 381);
        noteLibraryError();
        sce = PARSE_ERROR;
        std::string message = "Nexula::beginSmiles: error " + std::to_string(libCode) + ": " + libText;
        errorList.push_back(message);
        throw std::runtime_error(message);
    }
    EnsP ens = ZBdecodeEnsFromString(nullptr, smiles.data(), ssize_t(smiles.size()),
                                     kDecodeFlags, nullptr, nullptr, nullptr);
    if (!ens) {
        noteDecodeFailure(smiles);
        std::fprintf(stderr, "ERROR, failed to parse %.*s\n", int(smiles.size()), smiles.data());
        std::fflush(stderr);
        return nullptr;
    }
    try {
        return largestOf(ens, smiles);
    } catch (...) {
        ZBdestroyEns(ens, errfunc);
        throw;
    }
}

// The decoded structure's largest molecule, in place; null (the structure
// dropped) when the atom counts cannot be had.
EnsP Nexula::largestOf(EnsP ens, std::string_view smiles) {
    bool open = true;
    text_signs(smiles, textAllSigns, textAnySigns);
    if (one_dotless_word(ens, smiles, textAllSigns, textAnySigns, open)) {
        plainWordAsRead = true;
        // (one piece: nothing to drop; unless the text tells that there is
        // no open valence, they are looked for by their own walk)
        connected = true;
        noOpenValence = !open;
        connectedMods = ens->globmodcount;
        connectedAtomMods = ens->a.modcount;
        connectedBondMods = ens->b.modcount;
        return ens;
    }
    if (!keepLargestMolecule(ens)) {
        // Without atom counts the largest molecule is unknown: the request
        // fails as for undecodable input.
        noteLibraryError();
        ZBdestroyEns(ens, errfunc);
        return nullptr;
    }
    return ens;
}

// Open valences ("R", "X") become any-atoms, as "*" is read: the writer
// gives an open valence as "*", which reads back as any atom and is then
// written "[?]", so without this a second cleanup would change the answer.
// False when the types cannot be had or set.
bool Nexula::openValencesAsAnyAtoms(EnsP ens) {
    // (valid types without an open valence, the usual case, are told by
    // reading their cells, which the connectivity test did just before on
    // its way when it found the structure connected)
    if (noOpenValence && connected && ens->globmodcount == connectedMods && ens->a.modcount == connectedAtomMods &&
        ens->b.modcount == connectedBondMods) {
        noOpenValence = false;
        return true;
    }
    noOpenValence = false;
    const int types = valid_slot(ens, kAtomType, &ens->a);
    if (types >= 0) {
        const zkit_chemobj *a = ens->a.first;
        while (a && !(types < a->pvslot_alloc && a->pval && a->pval[types].l == kOpenValence))
            a = a->next;
        if (!a) return true;
    }
    // (the types are requested, and maybe changed, from here on)
    plainWordAsRead = false;
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    if (ZBneed(kAtomType, major, 0, errfunc, &pac) != 1 || pac.slot < 0 || !pac.ctl) return false;
    bool changed = false;
    const bool far = zkwalk::long_list(pac.ctl);
    for (zkit_chemobj *a = pac.ctl->first; a; a = a->next) {
        if (far) zkwalk::ask_ahead(a);
        if (a->pval[pac.slot].l != kOpenValence) continue;
        if (ZBreplaceLongPacValue(&pac, a, kAnyAtom, errfunc) != 1) return false;
        changed = true;
    }
    // What was computed from the types (symbols, hydrogens) is computed
    // again, the connectivity over the bond types with it.
    if (changed) connected = false;
    if (changed && !ZBtaintedProp(major, kAtomType, 1, errfunc)) return false;
    if (changed) ZBclearAllEnsFiltersAndMinMax(ens);
    return true;
}

// Keeps the molecule with the most atoms (the first of them); false when
// the atom counts cannot be computed.
bool Nexula::keepLargestMolecule(EnsP ens) {
    bool open = true;
    connected = one_piece(ens, open);
    noOpenValence = connected && !open;
    if (connected) {
        connectedMods = ens->globmodcount;
        connectedAtomMods = ens->a.modcount;
        connectedBondMods = ens->b.modcount;
        return true;
    }
    // (a structure of one atom or none is one molecule at most: nothing
    // to drop, and no molecule records to make for the count)
    if (ens->a.n < 2) return true;
    // (several pieces: counted on a walk of their own where they can be,
    // without making the molecule records; structures with molecule
    // records or containers set up go by the records, which deletes the
    // containers with their molecules)
    if (!ens->m.status.setup && !containersSetUp(ens)) {
        if (const std::vector<zkit_atom *> *drop = other_pieces(ens)) {
            dropAtoms(ens, *drop);
            return true;
        }
    }
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (ZBneed(kNAtoms, reinterpret_cast<zkit_majorobj *>(ens), 0, errfunc, &pac) != 1 ||
        pac.slot < 0 || !pac.ctl)
        return false;
    zkit_control *mols = pac.ctl;
    if (mols->n <= 1) return true;
    zkit_chemobj *keep = mols->first;
    for (zkit_chemobj *m = keep->next; m; m = m->next)
        if (m->pval[pac.slot].l > keep->pval[pac.slot].l) keep = m;
    if (mols->n == 2) {
        zkit_chemobj *drop = keep == mols->first ? keep->next : mols->first;
        if (ZBdeleteMolecule(drop, kDeleteMask, errfunc, nullptr) != 1)
            failStep("molecule deletion (ZBdeleteMolecule)");
        return true;
    }
    dropOtherMolecules(ens, keep);
    return true;
}

// Drops every atom outside the kept molecule in one walk over the atoms,
// and the other molecules' records after them: deleting molecule by
// molecule walks all atoms once per molecule.  Structures with rings or
// other containers perceived go molecule by molecule, which deletes the
// containers with their molecules.
bool Nexula::containersSetUp(EnsP ens) {
    bool containers = ens->r.status.setup;
    for (int i = 0; i < ens->nauxctl && !containers; i++)
        containers = ens->auxctl[i] && ens->auxctl[i]->status.setup;
    return containers;
}

// Drops the atoms of the other pieces, their bonds with them.
void Nexula::dropAtoms(EnsP ens, const std::vector<zkit_atom *> &drop) {
    ZBcheckEnsProps(ens, kMergeMask);
    for (zkit_atom *a : drop)
        if (ZBdeleteAtom(a, 0, 1, errfunc) != 1) failStep("molecule deletion (ZBdeleteAtom)");
    ZBcheckEnsProps(ens, kDeleteMask);
}

void Nexula::dropOtherMolecules(EnsP ens, zkit_chemobj *keep) {
    const bool containers = containersSetUp(ens);
    PropAccess atoms, mols;
    ZBinitPac(&atoms, errfunc);
    ZBinitPac(&mols, errfunc);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    if (containers || ZBneed(kMolLabel, major, 0, errfunc, &mols) != 1 || mols.slot < 0 ||
        ZBneed(kAtomMolLabel, major, 0, errfunc, &atoms) != 1 || atoms.slot < 0 || !atoms.ctl) {
        for (zkit_chemobj *m = ens->m.first, *next; m; m = next) {
            next = m->next;
            if (m != keep && ZBdeleteMolecule(m, kDeleteMask, errfunc, nullptr) != 1)
                failStep("molecule deletion (ZBdeleteMolecule)");
        }
        return;
    }
    const long label = keep->pval[mols.slot].l;
    std::vector<zkit_atom *> drop;
    for (zkit_chemobj *a = atoms.ctl->first; a; a = a->next)
        if (a->pval[atoms.slot].l != label) drop.push_back(reinterpret_cast<zkit_atom *>(a));
    ZBcheckEnsProps(ens, kMergeMask);
    for (zkit_atom *a : drop)
        if (ZBdeleteAtom(a, 0, 1, errfunc) != 1) failStep("molecule deletion (ZBdeleteAtom)");
    for (zkit_chemobj *m = ens->m.first, *next; m; m = next) {
        next = m->next;
        if (m != keep && ZBdeleteGeneric(m, 0, errfunc, nullptr) != 1)
            failStep("molecule deletion (ZBdeleteGeneric)");
    }
    ZBcheckEnsProps(ens, kDeleteMask);
}

// Whether an atom of the structure may hold a negative charge: one does, or
// the charges are not valid to tell.
static bool negative_atom(EnsP ens) {
    const int slot = valid_slot(ens, kAtomCharge, &ens->a);
    if (slot < 0) return true;
    for (const zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (slot < a->pvslot_alloc && a->pval && a->pval[slot].l < 0) return true;
    return false;
}

void Nexula::removeCharges(EnsP ens, bool nochalcogen, bool ions) {
    if (ZBuncharge(ens, 0, 0, nullptr, 0, errfunc) < 0)
        failStep("charge neutralisation (ZBuncharge)");
    if (nochalcogen && valid_slot(ens, kAtomElement, &ens->a) >= 0 && valid_slot(ens, kBondOrder, &ens->b) >= 0)
        return;
    if (ZBrecodeNitro(ens, NITROSTYLE_PENTA, 0, errfunc) != 1)
        failStep("nitro recoding (ZBrecodeNitro)");
    // The neutralisation leaves an anion beside a cation without hydrogens;
    // the recoding may take that cation's charge away (the nitrogen of
    // [O-][N+](=O)[O-] gets a double bond to one oxygen, the other stays
    // [O-]).  Such an anion is neutralised now: the answer cleans to itself.
    // (only a text with a "-" and a "+" can hold an anion kept so)
    if (ions && negative_atom(ens) && ZBuncharge(ens, 0, 0, nullptr, 0, errfunc) < 0)
        failStep("charge neutralisation (ZBuncharge)");
}
