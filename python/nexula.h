// The class Nexula: cleans one structure at a time.  A structure is begun
// from a SMILES string (its largest molecule is kept, neutralised and its
// nitro-type groups written pentavalent), its SMILES is asked for, and it is
// ended again.
#ifndef NEXULA_NEXULA_H
#define NEXULA_NEXULA_H

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "zorbek.h"

class Nexula {
public:
    enum NexulaError { PARSE_OK = 0, PARSE_ERROR = 1, PARSE_WARNING = 2 };

    Nexula();
    ~Nexula();
    Nexula(const Nexula &) = delete;
    Nexula &operator=(const Nexula &) = delete;

    // Decodes and cleans the structure.  Throws std::logic_error when a
    // structure is held; a failed cleaning step throws std::runtime_error
    // naming the step and leaves the object failed.  Undecodable or empty
    // input leaves it failed without throwing.
    void beginSmiles(std::string_view smiles);
    // Drops the structure or the failure; throws std::logic_error when there
    // is neither.
    void endSmiles();
    // The unique SMILES of the structure, always computed afresh.
    std::string getCanForm();
    // The same, put into out (whose room is kept for the next answer).
    void getCanForm(std::string &out);
    // The SMILES of the structure; a valid value is returned as it is.
    std::string getArbForm();

    NexulaError getErrorStatus() const { return sce; }
    const std::list<std::string> &getErrorList() const { return errorList; }
    EnsP getHandle() const { return smiHandle; }
    // The toolkit's error behind the last failure of this object: its number
    // (0 when the toolkit reported none) and its message with a final
    // period, or "" when there is none.  endSmiles clears both.
    int getLibraryErrorCode() const { return libCode; }
    const std::string &getLibraryErrorText() const { return libText; }

private:
    EnsP smiHandle = nullptr;
    NexulaError sce = PARSE_OK;
    std::list<std::string> errorList;
    int libCode = 0;      // number of the toolkit's error behind the failure
    std::string libText;  // its message, "" when there is none
    // The change counts of the structure and of its atom and bond lists
    // when it was last found connected (connected set): while they stand,
    // it still is.
    bool connected = false;
    uint32_t connectedMods = 0, connectedAtomMods = 0, connectedBondMods = 0;
    // The connectivity test found valid atom types without an open valence
    // in the connected structure (for openValencesAsAnyAtoms, right after).
    bool noOpenValence = false;
    // The sign classes of the text being cleaned (see nexula.cpp's table):
    // those all its characters have and those any of them has.
    uint8_t textAllSigns = 0, textAnySigns = 0;
    // The decoder read the text as one plain word (one_dotless_word) and
    // nothing has been changed or computed on the structure since.
    bool plainWordAsRead = false;

    EnsP getFixedCompound(std::string_view smiles);
    EnsP getLargestPart(std::string_view smiles);
    bool keepLargestMolecule(EnsP ens);
    bool openValencesAsAnyAtoms(EnsP ens);
    void dropOtherMolecules(EnsP ens, zkit_chemobj *keep);
    void dropAtoms(EnsP ens, const std::vector<zkit_atom *> &drop);
    static bool containersSetUp(EnsP ens);
    // nochalcogen: the structure has no atom of element 8, 16, 34 or 52
    // with one single bond and no other (see getFixedCompound), so with
    // valid elements and bond orders the nitro recoding would only look at
    // every atom and change nothing.  ions: the text has a "-" and a "+",
    // which an anion kept beside a cation needs.
    void removeCharges(EnsP ens, bool nochalcogen = false, bool ions = true);
    void fixChargeSeparation(EnsP) {}
    void storeDaylightErrors() {}
    void getForm(int flags, const char *undefined, std::string &out);
    void noteLibraryError();
    void noteDecodeFailure(std::string_view smiles);
    EnsP largestOf(EnsP ens, std::string_view smiles);
    [[noreturn]] void failStep(const char *step);
};

#endif
