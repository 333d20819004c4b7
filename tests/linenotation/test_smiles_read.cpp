// SMILES decoding: grammar, hydrogens, Kekule form, stereo, failures.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zb_druglike.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library();

int slot_of(zkit_ens *ens, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    zkit_control *lists[] = {&ens->a, &ens->b};
    for (zkit_control *l : lists)
        if (ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP(name), 0x2), l, 0, nullptr, &pac) &&
            pac.slot >= 0)
            return pac.slot;
    return -1;
}

int val(zkit_ens *ens, void *o, const char *name) {
    const int s = slot_of(ens, name);
    auto *c = static_cast<zkit_chemobj *>(o);
    return (s < 0 || s >= c->pvslot_alloc) ? INT_MIN : c->pval[s].l;
}

std::vector<zkit_atom *> atoms_of(zkit_ens *ens) {
    std::vector<zkit_atom *> v;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(reinterpret_cast<zkit_atom *>(o));
    return v;
}
std::vector<zkit_bond *> bonds_of(zkit_ens *ens) {
    std::vector<zkit_bond *> v;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) v.push_back(reinterpret_cast<zkit_bond *>(o));
    return v;
}

// The bonds' orders in list order, one digit each.
std::string bond_orders(zkit_ens *ens) {
    std::string orders;
    for (zkit_bond *b : bonds_of(ens)) orders += static_cast<char>('0' + val(ens, b, "B_ORDER"));
    return orders;
}

// Decoded structure, summarised.
struct Summary {
    int natoms = 0, nbonds = 0, nh = 0, ndouble = 0;
    std::map<int, int> elements;
};

Summary summarise(zkit_ens *ens) {
    Summary s;
    for (zkit_atom *a : atoms_of(ens)) {
        s.natoms++;
        const int z = val(ens, a, "A_ELEMENT");
        s.elements[z]++;
        if (z == 1) s.nh++;
    }
    for (zkit_bond *b : bonds_of(ens)) {
        s.nbonds++;
        if (val(ens, b, "B_ORDER") == 2) s.ndouble++;
    }
    return s;
}

struct Decoded {
    zkit_ens *ens = nullptr;
    int error = 0;
    std::string message;
    Decoded(const char *text, unsigned flags = 0) {
        ZBresetError(-1);
        ens = ZBdecodeSmilesString(nullptr, text, flags, nullptr, nullptr, nullptr);
        char buf[512];
        error = ZBgetLastError(1, buf, sizeof buf);
        message = buf;
    }
    ~Decoded() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
};

// The trace of area 8 written to a scratch file while on (which sends the
// Kekule steps to the full ring builder), the tracing settings set back
// when it ends.
struct RingTrace {
    FILE *sink = nullptr;
    FILE *savedfp = globcontrol.tracefp;
    const uint64_t savedmask = globcontrol.tracemask;
    explicit RingTrace(bool on) {
        if (!on) return;
        sink = tmpfile();
        globcontrol.tracefp = sink;
        globcontrol.tracemask = 1u << 8;
    }
    void end() {
        globcontrol.tracefp = savedfp;
        globcontrol.tracemask = savedmask;
    }
    ~RingTrace() {
        end();
        if (sink) fclose(sink);
    }
    RingTrace(const RingTrace &) = delete;
    RingTrace &operator=(const RingTrace &) = delete;
};

// A decode made with the ring trace on (traced) or off.
struct TracedDecode : RingTrace, Decoded {
    TracedDecode(const char *text, bool traced) : RingTrace(traced), Decoded(text) { end(); }
};

// Aromatic input and what its decode is pinned to: the bonds' orders in
// list order and the hydrogens.
struct PinnedOrders {
    const char *smiles;
    const char *orders;
    int hydrogens;
};

// Decodes c.smiles and checks it against its pins; with no_ring_list, also
// that the decode leaves no ring list behind.
void expect_pinned_orders(const PinnedOrders &c, bool no_ring_list = false) {
    SCOPED_TRACE(c.smiles);
    Decoded d(c.smiles);
    ASSERT_NE(d.ens, nullptr);
    EXPECT_EQ(bond_orders(d.ens), c.orders);
    EXPECT_EQ(summarise(d.ens).nh, c.hydrogens);
    if (no_ring_list) {
        EXPECT_EQ(d.ens->r.first, nullptr);
        EXPECT_EQ(d.ens->r.n, 0u);
    }
}

// Connected fragments (all atoms, over every bond).
int fragments(zkit_ens *ens) {
    std::vector<zkit_atom *> as = atoms_of(ens);
    std::map<zkit_atom *, int> comp;
    int n = 0;
    for (zkit_atom *a : as) {
        if (comp.count(a)) continue;
        n++;
        std::vector<zkit_atom *> st{a};
        comp[a] = n;
        while (!st.empty()) {
            zkit_atom *x = st.back();
            st.pop_back();
            for (uint32_t i = 0; i < x->nabonds; i++) {
                zkit_bond *b = x->bonds[i];
                zkit_atom *o = b->atoms[0] == x ? b->atoms[1] : b->atoms[0];
                if (!comp.count(o)) {
                    comp[o] = n;
                    st.push_back(o);
                }
            }
        }
    }
    return n;
}

TEST(SmilesRead, EmptyAndWhiteTextGiveAnEmptyEnsemble) {
    for (const char *t : {"", "   ", "\t\n"}) {
        Decoded d(t);
        ASSERT_NE(d.ens, nullptr) << t;
        EXPECT_EQ(d.ens->a.n, 0u);
        EXPECT_EQ(d.error, 0);
    }
}

TEST(SmilesRead, MalformedInputGivesItsNumberedError) {
    struct Case {
        const char *text;
        unsigned flags;
        int error;
        const char *message;
    } cases[] = {
        {"C1CC", 0, 204, "Unclosed ring descriptor 1"},
        {"C%1CC%1", 0, 138, nullptr},
        {"C12CCCCC12", 0, 338,
         "SMILES syntax error: there is already a bond duplicating ring link 2 between atoms 1 and 6"},
        {"CC@C", 0, 403, nullptr},
        {"C~C", 0, 403, nullptr},
        {"(C)", 0, 138, "Syntax error in smiles string `(C)'"},
        {"CCO ethanol", 0x4, 138, nullptr},
        {"CC=", 0, 138, nullptr},
        {"C(=)C", 0, 138, nullptr},
        {"C=(C)C", 0, 138, nullptr},
        {"C)C", 0, 138, nullptr},
        {"C(C", 0, 138, nullptr},
        {"benzene", 0, 138, nullptr},
        {"CO2", 0, 204, "Unclosed ring descriptor 2"},
        {"[CH99999999]", 0, 138, nullptr},
        {"[C+999]", 0, 138, nullptr},
        {"[Xy]", 0, 138, nullptr},
        {"C\xc3\xa9", 0, 138, nullptr},
        {"[C", 0, 138, nullptr},
        {"C11", 0, 138, nullptr},
        {"C[C@TH1](F)Cl", 0, 138, nullptr},
    };
    for (const Case &c : cases) {
        Decoded d(c.text, c.flags);
        EXPECT_EQ(d.ens, nullptr) << c.text;
        EXPECT_EQ(d.error, c.error) << c.text << ": " << d.message;
        if (c.message) {
            EXPECT_EQ(d.message, c.message) << c.text;
        }
    }
}

TEST(SmilesRead, LongTextIsQuotedToTwoHundredCharacters) {
    std::string text(300, 'C');
    text[250] = 'e';
    Decoded d(text.c_str());
    ASSERT_EQ(d.error, 138);
    EXPECT_EQ(d.message, "Syntax error in smiles string `" + text.substr(0, 200) + "'");
}

TEST(SmilesRead, StructuresAsWritten) {
    struct Case {
        const char *text;
        unsigned flags;
        int natoms, nbonds, nh, ndouble, nfrag;
    } cases[] = {
        {"C", 0, 5, 4, 4, 0, 1},
        {"CCO", 0, 9, 8, 6, 0, 1},
        {"CCO", 0x2, 3, 2, 0, 0, 1},
        {"CCO", 0x400, 9, 8, 6, 0, 1},
        {"C12CC1C2", 0, 10, 11, 6, 0, 1},
        {"C%12CC%12", 0, 9, 9, 6, 0, 1},
        {"C1CC1C1CC1", 0, 16, 17, 10, 0, 1},
        {"C=1CCCCC1", 0, 16, 16, 10, 1, 1},
        {"C1CCCCC=1", 0, 16, 16, 10, 1, 1},
        {"C=1CCCCC-1", 0, 18, 18, 12, 0, 1},
        {"C.C", 0, 10, 8, 8, 0, 2},
        {"C..C", 0, 10, 8, 8, 0, 2},
        {"C(.C)C", 0, 13, 11, 10, 0, 2},
        {"c1ccccc1", 0, 12, 12, 6, 3, 1},
        {"c1ccc2ccccc2c1", 0, 18, 19, 8, 5, 1},
        {"c1cc[nH]c1", 0, 10, 10, 5, 2, 1},
        {"c1ccncc1", 0, 11, 11, 5, 3, 1},
        {"c1ccoc1", 0, 9, 9, 4, 2, 1},
        {"Cc1ccccc1-c1ccccc1", 0, 25, 26, 12, 6, 1},
        {"[NH4+]", 0, 5, 4, 4, 0, 1},
        {"[Na+].[Cl-]", 0, 2, 0, 0, 0, 2},
        {"Na", 0x1000, 2, 1, 1, 0, 1},  // an unbracketed atom takes its hydrogens: NaH
        {"Co", 0x1000, 6, 5, 4, 0, 1},
        {"C(C)(C)(C)C", 0, 17, 16, 12, 0, 1},
        {"OC(=O)C", 0, 8, 7, 4, 1, 1},
        {"C#N", 0, 3, 2, 1, 0, 1},
        {"[2H]C", 0, 5, 4, 4, 0, 1},
        {"C\\\\C", 0, 8, 7, 6, 0, 1},
        {"[U]", 0, 1, 0, 0, 0, 1},
        {"*C", 0, 5, 4, 3, 0, 1},
        // Two-letter organic symbols beside one-letter ones.
        {"ClCCBr", 0, 8, 7, 4, 0, 1},
        {"BrC=CCl", 0, 6, 5, 2, 1, 1},
        {"C(Cl)Br", 0, 5, 4, 2, 0, 1},
        {"NCc1ccccc1Cl", 0, 17, 17, 8, 3, 1},
        {"ClC", 0x1000, 5, 4, 3, 0, 1},
    };
    for (const Case &c : cases) {
        Decoded d(c.text, c.flags);
        ASSERT_NE(d.ens, nullptr) << c.text << ": " << d.message;
        Summary s = summarise(d.ens);
        EXPECT_EQ(s.natoms, c.natoms) << c.text;
        EXPECT_EQ(s.nbonds, c.nbonds) << c.text;
        EXPECT_EQ(s.nh, c.nh) << c.text;
        EXPECT_EQ(s.ndouble, c.ndouble) << c.text;
        EXPECT_EQ(fragments(d.ens), c.nfrag) << c.text;
    }
}

// Aromatic input gets the Kekule form of the same molecule written with its
// double bonds, whatever the atom order, also where the aromatic-bond
// resolver's electron-count rules turn the system down.
TEST(SmilesRead, AromaticInputGetsItsKekuleForm) {
    const char *cases[][2] = {
        {"c1c[nH]cc1", "C1=CNC=C1"},
        {"c1cc[nH]c1", "C1=CNC=C1"},
        {"c1cscn1", "C1=CSC=N1"},
        {"n1nsnc1", "N1=NSN=C1"},
        {"c1nonc1", "C1=NON=C1"},
        {"c1n[nH]nc1", "C1=NNN=C1"},
        {"c1nn(C)nc1", "C1=NN(C)N=C1"},
        {"n1c[nH]c(=S)cc1", "N1=CNC(=S)C=C1"},
        {"c1(=O)cc1", "C1(=O)C=C1"},
        {"S=c1sscc1", "S=C1SSC=C1"},
        {"[nH]1cccc[nH]1", "N1C=CC=CN1"},
        {"c1c[nH]cn[nH]1", "C1=CNC=NN1"},
        {"Cc1ccc2c(no[n+]2[O-])c1", "CC1=CC2=NO[N+]([O-])=C2C=C1"},
        {"c1cc(oc1)c2nnc3n[nH]c(=S)n3n2", "C1C=C(OC=1)C2N=NC3=NNC(=S)N3N=2"},
        {"CCOC(=O)n1c2c([nH][nH]n1C(=O)OCC)n(c(=O)n(c2=O)C)C",
         "CCOC(=O)N1C2=C(NNN1C(=O)OCC)N(C(=O)N(C2=O)C)C"},
        {"c1ccc2ccccc2c1", "C1=CC=C2C=CC=CC2=C1"},
        {"[O-][n+]1ccccc1", "[O-][N+]1=CC=CC=C1"},
        // An aromatic atom the resolution leaves with an odd electron takes
        // a hydrogen.
        {"OC(=O)Cn1ccccc1", "OC(=O)CN1CC=CC=C1"},
        {"O=c1ccccc1", "O=C1CC=CC=C1"},
        // (also where the resolution's rules settle every bond of the
        // system before a double bond is placed: beside an atom without a
        // free electron, on either side of the ring oxygen)
        {"Cc1(C)occc1", "CC1(C)OC=CC1"},
        {"Cc1(C)ccoc1", "CC1(C)COC=C1"},
        // (and where it lies on no ring bond between aromatic atoms)
        {"C1CC=Cc1-c1ccccc1", "C1CC(C=C1)C2=CC=CC=C2"},
    };
    for (const auto &c : cases) {
        Decoded aro(c[0]), kek(c[1]);
        ASSERT_NE(kek.ens, nullptr) << c[1] << ": " << kek.message;
        ASSERT_NE(aro.ens, nullptr) << c[0] << ": " << aro.message;
        const Summary a = summarise(aro.ens), k = summarise(kek.ens);
        EXPECT_EQ(a.nh, k.nh) << c[0];
        EXPECT_EQ(a.ndouble, k.ndouble) << c[0];
        EXPECT_EQ(a.natoms, k.natoms) << c[0];
    }
    // No Kekule form: a bracketed aromatic atom left without its double bond.
    Decoded odd("[cH]1[cH][cH][cH][cH]1");
    EXPECT_EQ(odd.ens, nullptr);
    EXPECT_EQ(odd.error, 171) << odd.message;
}

// An aromatic N=O with a terminal oxygen is read as the N-oxide wherever the
// double bond stands in the text: written from either end, as a ring
// closure, before or after the other multiple bonds.
TEST(SmilesRead, AromaticNOxideWhereverItsBondIsWritten) {
    const char *cases[][2] = {
        {"O=[n]1ccccc1", "[O-][n+]1ccccc1"},
        {"c1ccc[n](=O)c1", "c1ccc[n+]([O-])c1"},
        {"[n]1(=O)ccccc1", "[n+]1([O-])ccccc1"},
        {"O=9.[n]91ccccc1", "[O-][n+]1ccccc1"},
        {"O=C1C=CC(=O)c2c1ccc[n]2=O", "O=C1C=CC(=O)c2c1ccc[n+]2[O-]"},
        {"C=CC(=O)c1ccc[n](=O)c1C=O", "C=CC(=O)c1ccc[n+]([O-])c1C=O"},
    };
    auto charges = [](zkit_ens *ens) {
        std::map<std::pair<int, int>, int> n;
        for (zkit_atom *a : atoms_of(ens)) n[{val(ens, a, "A_ELEMENT"), val(ens, a, "A_FORMAL_CHARGE")}]++;
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        Decoded d(c[0]), ref(c[1]);
        ASSERT_NE(ref.ens, nullptr) << ref.message;
        ASSERT_NE(d.ens, nullptr) << d.message;
        const Summary a = summarise(d.ens), r = summarise(ref.ens);
        EXPECT_EQ(a.natoms, r.natoms);
        EXPECT_EQ(a.nh, r.nh);
        EXPECT_EQ(a.ndouble, r.ndouble);
        EXPECT_EQ(charges(d.ens), charges(ref.ens));
    }
}

// The hydrogens counted for unbracketed atoms from the orders of their bonds,
// written every way the grammar makes a bond (in the chain, in branches, at
// either end of a ring closure, to bracket and explicit hydrogens, across
// parts), and where a later step changes an order before the count: each
// heavy atom gets the hydrogens and free electrons of the form that writes
// them all in brackets.
TEST(SmilesRead, HydrogensCountedFromTheOrdersOfEveryBond) {
    const char *cases[][2] = {
        {"CC=CC#CC", "[CH3][CH]=[CH][C]#[C][CH3]"},
        {"C1CC=1", "[CH]1[CH2][CH]=1"},
        {"C=1CC1", "[CH]=1[CH2][CH]1"},
        {"C=1CCCCC=1", "[CH]=1[CH2][CH2][CH2][CH2][CH]=1"},
        {"C#1CCCCCCC1", "[C]#1[CH2][CH2][CH2][CH2][CH2][CH2][C]1"},
        {"C(=C)C", "[CH](=[CH2])[CH3]"},
        {"C(=O)=O", "[C](=[O])=[O]"},
        {"OC(=O)C(=O)N", "[OH][C](=[O])[C](=[O])[NH2]"},
        {"[CH3]C(=O)[H]", "[CH3][C](=[O])[H]"},
        {"[2H]C=C[2H]", "[2H][CH]=[CH][2H]"},
        {"C1=CC=CC=C1", "[CH]1=[CH][CH]=[CH][CH]=[CH]1"},
        {"c1ccccc1", "[cH]1[cH][cH][cH][cH][cH]1"},
        {"O=[n]1ccccc1", "[O-][n+]1[cH][cH][cH][cH][cH]1"},
        {"O=[n]1ccccc1.C=C", "[O-][n+]1[cH][cH][cH][cH][cH]1.[CH2]=[CH2]"},
        {"C=C.C#N", "[CH2]=[CH2].[CH]#[N]"},
        {"C[N+](C)(C)C", "[CH3][N+]([CH3])([CH3])[CH3]"},
        {"CS(=O)(=O)C", "[CH3][S](=[O])(=[O])[CH3]"},
        {"C=C[C@H](F)C=O", "[CH2]=[CH][C@H]([F])[CH]=[O]"},
        {"F/C=C/C=N", "[F]/[CH]=[CH]/[CH]=[NH]"},
    };
    // Per heavy atom in order: its hydrogen neighbours and free electrons.
    auto counts = [](zkit_ens *ens) {
        std::vector<std::pair<int, int>> v;
        for (zkit_atom *a : atoms_of(ens)) {
            if (val(ens, a, "A_ELEMENT") == 1) continue;
            int h = 0;
            for (uint32_t k = 0; k < a->nabonds; k++) {
                const zkit_bond *b = a->bonds[k];
                if (!b || b->nbatoms != 2) continue;
                zkit_atom *o = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
                if (val(ens, o, "A_ELEMENT") == 1) h++;
            }
            v.emplace_back(h, val(ens, a, "A_FREE_ELECTRONS"));
        }
        return v;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        Decoded d(c[0]), ref(c[1]);
        ASSERT_NE(ref.ens, nullptr) << ref.message;
        ASSERT_NE(d.ens, nullptr) << d.message;
        EXPECT_EQ(counts(d.ens), counts(ref.ens));
        EXPECT_EQ(summarise(d.ens).ndouble, summarise(ref.ens).ndouble);
    }
}

TEST(SmilesRead, AtomValues) {
    {
        Decoded d("[Fe+2].[Fe2+].[Fe++]");
        ASSERT_NE(d.ens, nullptr);
        for (zkit_atom *a : atoms_of(d.ens)) EXPECT_EQ(val(d.ens, a, "A_FORMAL_CHARGE"), 2);
    }
    {
        Decoded d("[13CH4]");
        ASSERT_NE(d.ens, nullptr);
        EXPECT_EQ(val(d.ens, atoms_of(d.ens)[0], "A_ISOTOPE"), 13);
        EXPECT_EQ(atoms_of(d.ens).size(), 5u);
    }
    {
        Decoded d("[CH3:7]C");
        ASSERT_NE(d.ens, nullptr);
        auto as = atoms_of(d.ens);
        EXPECT_EQ(val(d.ens, as[0], "A_MAPPING"), 7);
        EXPECT_EQ(val(d.ens, as[4], "A_MAPPING"), -1);
    }
    {
        // Bracket hydrogens follow their atom and count as implicit.
        Decoded d("c1cc[nH]c1");
        ASSERT_NE(d.ens, nullptr);
        auto as = atoms_of(d.ens);
        EXPECT_EQ(val(d.ens, as[3], "A_ELEMENT"), 7);
        EXPECT_EQ(val(d.ens, as[4], "A_ELEMENT"), 1);
        EXPECT_EQ(val(d.ens, as[4], "A_LABEL"), 5);
        EXPECT_EQ(val(d.ens, as[4], "A_IMPLICIT"), 1);
    }
    {
        Decoded d("CCO");
        ASSERT_NE(d.ens, nullptr);
        auto as = atoms_of(d.ens);
        EXPECT_EQ(val(d.ens, as[0], "A_IMPLICIT"), 0);
        EXPECT_EQ(val(d.ens, as[3], "A_IMPLICIT"), 1);
        EXPECT_EQ(slot_of(d.ens, "A_ISOTOPE"), -1);  // no isotope anywhere
    }
}

// Organic-subset atoms before, between and after bracket atoms of other
// types, charges and isotopes: every heavy atom has the values written for
// it, in the order written (the implicit hydrogens follow them all; an
// isotope property that no atom needs is gone).
TEST(SmilesRead, OrganicAtomsBesideBracketAtoms) {
    struct Atom {
        int element, type, charge, isotope;
    };
    struct Case {
        const char *text;
        std::vector<Atom> heavy;
    } cases[] = {
        {"CC[O-]", {{6, 1, 0, 0}, {6, 1, 0, 0}, {8, 1, -1, 0}}},
        {"[13C]CO", {{6, 1, 0, 13}, {6, 1, 0, 0}, {8, 1, 0, 0}}},
        {"C[N+](C)(C)C", {{6, 1, 0, 0}, {7, 1, 1, 0}, {6, 1, 0, 0}, {6, 1, 0, 0}, {6, 1, 0, 0}}},
        {"*CC*", {{0, 2, 0, 0}, {6, 1, 0, 0}, {6, 1, 0, 0}, {0, 2, 0, 0}}},
        {"[2H]C[18O]C", {{1, 1, 0, 2}, {6, 1, 0, 0}, {8, 1, 0, 18}, {6, 1, 0, 0}}},
        {"c1cc[n-]c1", {{6, 1, 0, 0}, {6, 1, 0, 0}, {6, 1, 0, 0}, {7, 1, -1, 0}, {6, 1, 0, 0}}},
        {"[Na+].[O-]C", {{11, 1, 1, 0}, {8, 1, -1, 0}, {6, 1, 0, 0}}},
    };
    for (const Case &c : cases) {
        Decoded d(c.text);
        ASSERT_NE(d.ens, nullptr) << c.text << ": " << d.message;
        const std::vector<zkit_atom *> as = atoms_of(d.ens);
        ASSERT_GE(as.size(), c.heavy.size()) << c.text;
        for (size_t i = 0; i < c.heavy.size(); i++) {
            EXPECT_EQ(val(d.ens, as[i], "A_ELEMENT"), c.heavy[i].element) << c.text << " atom " << i;
            EXPECT_EQ(val(d.ens, as[i], "A_TYPE"), c.heavy[i].type) << c.text << " atom " << i;
            EXPECT_EQ(val(d.ens, as[i], "A_FORMAL_CHARGE"), c.heavy[i].charge) << c.text << " atom " << i;
            const int isotope = slot_of(d.ens, "A_ISOTOPE") < 0 ? 0 : val(d.ens, as[i], "A_ISOTOPE");
            EXPECT_EQ(isotope, c.heavy[i].isotope) << c.text << " atom " << i;
        }
    }
}

// Bonds of every written order, in chains, branches and ring closures
// (an order written at the opening or the closing), made one after the
// other: each bond between two heavy atoms has its order and the normal
// type, and every hydrogen's bond is a normal single one.
TEST(SmilesRead, BondOrdersAsWritten) {
    struct Case {
        const char *text;
        std::multiset<int> heavy;  // orders of the bonds between heavy atoms
    } cases[] = {
        {"C=CC#N", {1, 2, 3}},
        {"C-C", {1}},
        {"C1CC=1", {1, 1, 2}},
        {"C=1CC1", {1, 1, 2}},
        {"C#1CCCCC1", {1, 1, 1, 1, 1, 3}},
        {"OC(=O)C=C", {1, 1, 2, 2}},
        {"C(=C)(C#N)C", {1, 1, 2, 3}},
        {"CC.C=C", {1, 2}},
        {"C12CC1C=2", {1, 1, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        Decoded d(c.text);
        ASSERT_NE(d.ens, nullptr) << c.text << ": " << d.message;
        std::multiset<int> heavy;
        for (zkit_bond *b : bonds_of(d.ens)) {
            ASSERT_EQ(b->nbatoms, 2) << c.text;
            EXPECT_EQ(val(d.ens, b, "B_TYPE"), 2) << c.text;
            const bool h = val(d.ens, b->atoms[0], "A_ELEMENT") == 1 || val(d.ens, b->atoms[1], "A_ELEMENT") == 1;
            if (h)
                EXPECT_EQ(val(d.ens, b, "B_ORDER"), 1) << c.text;
            else
                heavy.insert(val(d.ens, b, "B_ORDER"));
        }
        EXPECT_EQ(heavy, c.heavy) << c.text;
    }
}

// The records of a decode, whatever the thread decoded before it: each text
// decoded on a new thread (nothing decoded before) and on this one after
// the others, small and large, in both orders, gives records of the same
// shape with the same grammar values.
TEST(SmilesRead, RecordsAlikeWhateverWasDecodedBefore) {
    auto dump = [](zkit_ens *ens) {
        std::vector<long> v;
        const char *aprops[] = {"A_TYPE", "A_ELEMENT", "A_FORMAL_CHARGE", "A_ISOTOPE", "A_LABEL"};
        const char *bprops[] = {"B_TYPE", "B_ORDER", "B_LABEL"};
        auto cells = [&](zkit_chemobj *o, const char *const *names, size_t n) {
            v.push_back(o->pvslot_alloc);
            for (size_t i = 0; i < n; i++) {
                const int s = slot_of(ens, names[i]);
                v.push_back(s);
                if (s >= 0 && s < o->pvslot_alloc) {
                    v.push_back(o->pval[s].l);
                    v.push_back(o->ok[s]);
                }
            }
        };
        for (zkit_atom *a : atoms_of(ens)) {
            v.push_back(a->nabonds);
            v.push_back(a->nabonds_alloc);
            cells(reinterpret_cast<zkit_chemobj *>(a), aprops, 5);
        }
        for (zkit_bond *b : bonds_of(ens)) {
            v.push_back(b->nbatoms);
            v.push_back(b->nbatoms_alloc);
            cells(reinterpret_cast<zkit_chemobj *>(b), bprops, 3);
        }
        return v;
    };
    const std::string large = "C" + std::string(1200, 'C') + "O";
    // (besides, atoms and bonds made the general way between those copied
    // from the images: a sixth bond, a ring opened at an atom with four,
    // bracket atoms and two-letter symbols inside chains; and texts whose
    // first bond is of another kind, or that have none, between them)
    const std::string texts[] = {"CCO", "c1ccccc1O", "[13CH3]C(=O)[O-]", "C1CC=1", "N#CC(Cl)Br", "[NH4+].[Cl-]",
                                 "CS(C)(C)(C)(C)CC", "CC(C)(C)(C)1CC1CO", "C[C@H](N)CC(Cl)C[nH]CBrC", large,
                                 "C", "C=C", "[CH4]", "[Na+].[Cl-]", "C1.C1", "O=C=O", "C.CC"};
    const unsigned flagsets[] = {0u, 0x400u};
    std::vector<std::vector<long>> fresh;
    for (unsigned f : flagsets)
        for (const std::string &t : texts)
            std::thread([&] {
                Decoded d(t.c_str(), f);
                fresh.push_back(d.ens ? dump(d.ens) : std::vector<long>{});
            }).join();
    for (int order = 0; order < 2; order++) {
        size_t k = 0;
        for (unsigned f : flagsets)
            for (size_t i = 0; i < std::size(texts); i++, k++) {
                const size_t at = order ? std::size(texts) - 1 - i : i;
                const size_t want = (k / std::size(texts)) * std::size(texts) + at;
                Decoded d(texts[at].c_str(), f);
                ASSERT_NE(d.ens, nullptr) << texts[at];
                EXPECT_EQ(dump(d.ens), fresh[want]) << texts[at].substr(0, 40) << " flags " << f;
            }
    }
}

// "Cl" and "Br" outside brackets, first in the text, after a bond symbol,
// a ring number, a branch or a dot, straight after another atom, beside
// boron and aromatic atoms, and with ring numbers of their own: each
// decode gives the records (cells, filter bytes, bond room, labels), the
// hydrogens and the unique SMILES that the same text gives with every
// element symbol read the general way (ZB_SMILES_ANYELEMENT, which reads
// these symbols alike).
TEST(SmilesRead, TwoLetterOrganicSymbolsAlikeOnEveryPath) {
    auto dump = [](zkit_ens *ens) {
        std::vector<long> v;
        const char *aprops[] = {"A_TYPE", "A_ELEMENT", "A_FORMAL_CHARGE", "A_ISOTOPE", "A_LABEL",
                                "A_FREE_ELECTRONS", "A_IMPLICIT"};
        const char *bprops[] = {"B_TYPE", "B_ORDER", "B_LABEL"};
        auto cells = [&](zkit_chemobj *o, const char *const *names, size_t n) {
            v.push_back(o->pvslot_alloc);
            for (size_t i = 0; i < n; i++) {
                const int s = slot_of(ens, names[i]);
                v.push_back(s);
                if (s >= 0 && s < o->pvslot_alloc) {
                    v.push_back(o->pval[s].l);
                    v.push_back(o->ok[s]);
                }
            }
        };
        for (zkit_atom *a : atoms_of(ens)) {
            v.push_back(a->nabonds);
            v.push_back(a->nabonds_alloc);
            for (uint32_t k = 0; k < a->nabonds; k++) {
                const zkit_bond *b = a->bonds[k];
                v.push_back(b ? val(ens, const_cast<zkit_bond *>(b), "B_LABEL") : -1);
            }
            cells(reinterpret_cast<zkit_chemobj *>(a), aprops, std::size(aprops));
        }
        for (zkit_bond *b : bonds_of(ens)) {
            v.push_back(b->nbatoms);
            v.push_back(b->nbatoms_alloc);
            for (uint32_t k = 0; k < b->nbatoms; k++) v.push_back(val(ens, b->atoms[k], "A_LABEL"));
            cells(reinterpret_cast<zkit_chemobj *>(b), bprops, std::size(bprops));
        }
        return v;
    };
    auto unique = [](zkit_ens *ens) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::string out;
        if (ZBneedMulti(reinterpret_cast<zkit_majorobj *>(ens), nullptr, ZBPROP("E_SMILES"), NEED_FORCE, &pac,
                        PropArg(0)) == 1 &&
            pac.slot >= 0 && pac.ctl && pac.ctl->first && pac.ctl->first->pval[pac.slot].S.s)
            out = pac.ctl->first->pval[pac.slot].S.s;
        ZBresetError(-1);
        return out;
    };
    struct Case {
        const char *text;
        int chlorines, bromines;
    } cases[] = {
        {"Cl", 1, 0},
        {"Br", 0, 1},
        {"ClCl", 2, 0},
        {"BrBr", 0, 2},
        {"ClBr", 1, 1},
        {"ClCCBr", 1, 1},
        {"CCl", 1, 0},
        {"CBr", 0, 1},
        {"CB", 0, 0},
        {"BrB(Br)Br", 0, 3},
        {"BCl", 1, 0},
        {"C-Cl", 1, 0},
        {"C(Cl)(Cl)Cl", 3, 0},
        {"ClC(Br)(Cl)Br", 2, 2},
        {"C(=O)Cl", 1, 0},
        {"Clc1ccccc1", 1, 0},
        {"c1ccc(Br)cc1Cl", 1, 1},
        {"c1cc(Cl)c(Br)cc1", 1, 1},
        {"C1CC1Cl", 1, 0},
        {"BrC1CCC1Br", 0, 2},
        {"C%10CC%10Br", 0, 1},
        {"Cl1.C1", 1, 0},
        {"CCl.Br", 1, 1},
        {"Br/C=C/Cl", 1, 1},
        {"Cl\\C=C/Br", 1, 1},
        {"[Cl-].CBr", 1, 1},
        {"C[Br]", 0, 1},
        {"ClC=CCl", 2, 0},
        {"OC(=O)c1ccc(Cl)cc1Br", 1, 1},
    };
    const unsigned flagsets[] = {0u, 0x400u};
    for (unsigned f : flagsets)
        for (const Case &c : cases) {
            Decoded quick(c.text, f);
            ASSERT_NE(quick.ens, nullptr) << c.text << ": " << quick.message;
            Decoded general(c.text, f | ZB_SMILES_ANYELEMENT);
            ASSERT_NE(general.ens, nullptr) << c.text << ": " << general.message;
            EXPECT_EQ(dump(quick.ens), dump(general.ens)) << c.text << " flags " << f;
            const Summary s = summarise(quick.ens);
            EXPECT_EQ(s.elements.count(17) ? s.elements.at(17) : 0, c.chlorines) << c.text;
            EXPECT_EQ(s.elements.count(35) ? s.elements.at(35) : 0, c.bromines) << c.text;
            EXPECT_EQ(unique(quick.ens), unique(general.ens)) << c.text << " flags " << f;
        }
}

TEST(SmilesRead, QuotedNames) {
    Decoded d("\"ethanol\"", 0x4000);
    ASSERT_NE(d.ens, nullptr);
    EXPECT_EQ(d.ens->a.n, 0u);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("E_NAME"), reinterpret_cast<zkit_majorobj *>(d.ens), nullptr, &pac));
    EXPECT_STREQ(d.ens->pval[pac.slot].S.s ? d.ens->pval[pac.slot].S.s : "", "ethanol");
    // Destroying an ensemble does not free its own text values yet (the
    // value-freeing stand-in of the destruction module): free the slot here.
    ZBfreePropSlot(&d.ens->e, pac.slot, d.ens->context);
}

// Query notation is read in the SMARTS modes only (the notation itself is
// tested with the SMARTS decoding).
TEST(SmilesRead, QueryNotationOnlyInSmartsModes) {
    for (unsigned f : {0x10u, 0x40u, 0x80u}) {
        Decoded q("C~C", f);
        EXPECT_NE(q.ens, nullptr) << f;
        Decoded p("CCO", f);
        ASSERT_NE(p.ens, nullptr) << f;
    }
    Decoded q("C~C", 0);
    EXPECT_EQ(q.error, 403);
    // (The extended notation, 0x20, names such a bracket instead.)
    for (unsigned f : {0x10000u, 0x80000u, 0x400000u}) {
        Decoded q("[C;D3]", f);
        EXPECT_EQ(q.error, 138) << f;
        Decoded p("c1ccccc1", f);
        ASSERT_NE(p.ens, nullptr) << f;
    }
}

int atom_stereo(const char *text, int atomindex) {
    Decoded d(text);
    if (!d.ens) return 99;
    return val(d.ens, atoms_of(d.ens)[static_cast<size_t>(atomindex)], "A_LABEL_STEREO");
}

TEST(SmilesRead, AtomStereoRelativeToLabels) {
    EXPECT_EQ(atom_stereo("N[C@H](C)C(=O)O", 1), -atom_stereo("N[C@@H](C)C(=O)O", 1));
    EXPECT_NE(atom_stereo("N[C@H](C)C(=O)O", 1), 0);
    EXPECT_EQ(atom_stereo("N[C@@H](C)C(=O)O", 1), atom_stereo("N[C@@]([H])(C)C(=O)O", 1));
    EXPECT_EQ(atom_stereo("F[C@](Cl)(Br)I", 1), -1);
    EXPECT_EQ(atom_stereo("F[C@@](Cl)(Br)I", 1), 1);
    EXPECT_EQ(atom_stereo("Cl[C@@](F)(Br)I", 1), 1);
    EXPECT_EQ(atom_stereo("F[C@AL1](Cl)(Br)I", 1), -1);
    EXPECT_EQ(atom_stereo("F[C@TB5](Cl)(Br)I", 1), -1);
    EXPECT_EQ(atom_stereo("F[C@OH7](Cl)(Br)I", 1), -1);
    EXPECT_EQ(atom_stereo("F[C@AL2](Cl)(Br)I", 1), 1);
    EXPECT_EQ(atom_stereo("F[Pt@SP1](F)(Cl)Cl", 1), 2);
    EXPECT_EQ(atom_stereo("F[Pt@SP2](F)(Cl)Cl", 1), 4);
    EXPECT_EQ(atom_stereo("F[Pt@SP3](F)(Cl)Cl", 1), 3);
    // Allene centres: relative to the four ligands of the chain ends by
    // descending label, read in the order their bonds stand in the text.
    EXPECT_EQ(atom_stereo("FC(Cl)=[C@]=C(Br)I", 3), -1);
    EXPECT_EQ(atom_stereo("FC(Cl)=[C@@]=C(Br)I", 3), 1);
    EXPECT_EQ(atom_stereo("C(=[C@]=C(Br)I)(F)Cl", 1), -1);
    EXPECT_EQ(atom_stereo("FC(Cl)=[C@]=C1I.Br1", 3), 1);  // Br stands before I
    EXPECT_EQ(atom_stereo("CC=[C@]=CC", 2), -atom_stereo("CC=[C@@]=CC", 2));
    EXPECT_NE(atom_stereo("CC=[C@]=CC", 2), 0);
    // A leading centre with an implicit hydrogen: the same configuration
    // written two ways.
    EXPECT_EQ(atom_stereo("[C@@H](F)(Cl)Br", 0), atom_stereo("[C@@]([H])(F)(Cl)Br", 0));
    {
        Decoded d("N[C@@H](C)C(=O)O");
        ASSERT_NE(d.ens, nullptr);
        EXPECT_EQ(val(d.ens, atoms_of(d.ens)[2], "A_ELEMENT"), 1);
        EXPECT_EQ(val(d.ens, atoms_of(d.ens)[2], "A_IMPLICIT"), 0);
    }
}

// A centre with three neighbours and a lone pair right after a dot leads
// its molecule's text as the first atom of the text does: the lone pair
// stands first (a ring closure to an atom before the dot after it), and the
// mark reads as in the text without the piece before.
TEST(SmilesRead, LonePairOfACentreRightAfterADot) {
    struct Row {
        const char *text;
        int centre;
        const char *alone;
        int centrealone;
    } rows[] = {
        {"O.[S@@](CC)(C)=O", 1, "[S@@](CC)(C)=O", 0},
        {"O.[S@](CC)(C)=O", 1, "[S@](CC)(C)=O", 0},
        {"[Br-].[S@](CC)(C)=O", 1, "[S@](CC)(C)=O", 0},
        {"CCO.[P@@](CC)(C)c1ccccc1", 3, "[P@@](CC)(C)c1ccccc1", 0},
        {"C1.[S@@]1(CC)=O", 1, "[S@@](C)(CC)=O", 0},
        {"CC1.[S@]1(C)=O", 2, "[S@](CC)(C)=O", 0},
        // reached from an atom: the lone pair second
        {"O.CC[S@](C)=O", 3, "CC[S@](C)=O", 2},
        {"O.C[S@@]1(=O).C1C", 2, "C[S@@]1(=O).C1C", 1},
    };
    for (const Row &r : rows) {
        const int v = atom_stereo(r.text, r.centre);
        EXPECT_NE(v, 0) << r.text;
        EXPECT_NE(v, 99) << r.text;
        EXPECT_EQ(v, atom_stereo(r.alone, r.centrealone)) << r.text << " vs " << r.alone;
    }
}

// Free electrons are shell electrons less charge and bond orders, negative
// ones kept: a hypervalent cation is one electron short, not a radical, and
// neutralising it gives the plain alkane.
TEST(SmilesRead, HypervalentCationKeepsNegativeFreeElectrons) {
    struct Row {
        const char *text;
        int centre, free;
    } rows[] = {{"C[CH+](C)C", 1, -1}, {"C[C+](C)(C)C", 1, -1}, {"C[C+](C)C", 1, 0}, {"C[N+](C)(C)C", 1, 0},
                // the unknown element counts the eight shell electrons of its table row
                {"C*", 1, 7}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        Decoded d(r.text);
        ASSERT_NE(d.ens, nullptr);
        zkit_atom *c = atoms_of(d.ens)[static_cast<size_t>(r.centre)];
        EXPECT_EQ(val(d.ens, c, "A_FREE_ELECTRONS"), r.free);
    }
    for (const char *text : {"C[CH+](C)C", "C[C+](C)(C)C"}) {
        SCOPED_TRACE(text);
        Decoded d(text);
        ASSERT_NE(d.ens, nullptr);
        ASSERT_GE(ZBuncharge(d.ens, 0, 0, nullptr, 0, nullptr), 0);
        zkit_atom *c = atoms_of(d.ens)[1];
        EXPECT_EQ(val(d.ens, c, "A_FORMAL_CHARGE"), 0);
        EXPECT_EQ(val(d.ens, c, "A_FREE_ELECTRONS"), 0);
        PropAccess rad;
        ZBinitPac(&rad, nullptr);
        ASSERT_TRUE(ZBneed(ZBPROP("A_RADICAL"), reinterpret_cast<zkit_majorobj *>(d.ens), 0, nullptr, &rad));
        EXPECT_EQ(val(d.ens, c, "A_RADICAL"), 0);
    }
}

// Hydrogens that carry stereo stay visible (A_IMPLICIT 0): those at the ends
// of a stereo allene or cumulene and those on a marked side of a double
// bond; all others are implicit.
TEST(SmilesRead, StereoHydrogensStayVisible) {
    struct Row {
        const char *text;
        int visible, implicit;
    } rows[] = {
        {"CC=[C@]=CC", 2, 6},      // the two hydrogens of the allene ends
        {"CC=C=CC", 0, 8},         // no configuration, nothing to keep
        {"F/C=C/F", 2, 0},
        {"FC=CF", 0, 2},
        {"C/C=C=C=C/C", 2, 6},     // a cumulene's ends
        {"F/C=C/C=CC", 3, 4},      // a marked side of the open C=C too
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        Decoded d(r.text);
        ASSERT_NE(d.ens, nullptr);
        int visible = 0, implicit = 0;
        for (zkit_atom *a : atoms_of(d.ens))
            if (val(d.ens, a, "A_ELEMENT") == 1) (val(d.ens, a, "A_IMPLICIT") ? implicit : visible)++;
        EXPECT_EQ(visible, r.visible);
        EXPECT_EQ(implicit, r.implicit);
    }
}

// A stereogenic double bond that the marks leave open is flagged "crossed"
// (either configuration) in B_FLAGS; one with a configuration is not.
TEST(SmilesRead, OpenDoubleBondsAreCrossed) {
    const uint64_t kCrossed = 0x2000;
    auto flags = [](zkit_ens *ens, zkit_bond *b) -> int64_t {
        const int s = slot_of(ens, "B_FLAGS");
        auto *o = reinterpret_cast<zkit_chemobj *>(b);
        return (s < 0 || s >= o->pvslot_alloc) ? -1 : static_cast<int64_t>(o->pval[s].u);
    };
    Decoded d("F/C=C/C=CC");
    ASSERT_NE(d.ens, nullptr);
    std::vector<zkit_bond *> doubles;
    for (zkit_bond *b : bonds_of(d.ens))
        if (val(d.ens, b, "B_ORDER") == 2) doubles.push_back(b);
    ASSERT_EQ(doubles.size(), 2u);
    EXPECT_EQ(val(d.ens, doubles[0], "B_LABEL_STEREO"), 1);
    EXPECT_EQ(flags(d.ens, doubles[0]) & kCrossed, 0);
    EXPECT_EQ(val(d.ens, doubles[1], "B_LABEL_STEREO"), 0);
    EXPECT_EQ(flags(d.ens, doubles[1]), static_cast<int64_t>(kCrossed));
    // Without a crossed bond the decoder adds no display flags.
    Decoded e("F/C=C/F");
    ASSERT_NE(e.ens, nullptr);
    EXPECT_EQ(slot_of(e.ens, "B_FLAGS"), -1);
}

int bond_stereo(const char *text) {
    Decoded d(text);
    if (!d.ens) return 99;
    int v = 0;
    for (zkit_bond *b : bonds_of(d.ens))
        if (val(d.ens, b, "B_ORDER") == 2) v = val(d.ens, b, "B_LABEL_STEREO");
    for (zkit_bond *b : bonds_of(d.ens)) {
        const int x = val(d.ens, b, "B_LABEL_STEREO");
        if (x == 100 || x == -100) return 98;  // a direction mark left behind
    }
    return v;
}

// Written descriptors stand after the decoding, valid: {R}/{S} on the atom
// that follows, {E}/{Z} and {C}/{T} on the bond that follows the atom.
TEST(SmilesRead, WrittenDescriptorsAreKept) {
    struct Case {
        const char *text;
        const char *prop;
        int value;
    } cases[] = {
        {"F{R}C(Cl)(Br)I", "A_CIP_STEREO", 1},   {"F[{S}CH](Cl)Br", "A_CIP_STEREO", -1},
        {"FC{E}=CF", "B_CIP_STEREO", -1},        {"FC{Z}=CF", "B_CIP_STEREO", 1},
        {"FC{C}=CF", "B_CISTRANS_STEREO", -1},   {"FC{T}=CF", "B_CISTRANS_STEREO", 1},
        {"C1CC{Z}=C1", "B_CIP_STEREO", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Decoded d(c.text);
        ASSERT_NE(d.ens, nullptr);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        EXPECT_NE(ZBneedValid(ZBPROP(c.prop), reinterpret_cast<zkit_majorobj *>(d.ens), nullptr, &pac), 0);
        int found = 0;
        if (c.prop[0] == 'A') {
            for (zkit_atom *a : atoms_of(d.ens)) found += val(d.ens, a, c.prop) == c.value;
        } else {
            for (zkit_bond *b : bonds_of(d.ens))
                if (val(d.ens, b, "B_ORDER") == 2) found += val(d.ens, b, c.prop) == c.value;
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(SmilesRead, DoubleBondStereoPositiveForTrans) {
    EXPECT_EQ(bond_stereo("F/C=C/F"), 1);
    EXPECT_EQ(bond_stereo("F\\C=C\\F"), 1);
    EXPECT_EQ(bond_stereo("F/C=C\\F"), -1);
    EXPECT_EQ(bond_stereo("C(/F)=C/F"), -1);
    EXPECT_EQ(bond_stereo("F/C=C(F)\\F"), 0);
    EXPECT_EQ(bond_stereo("C/C=C/C"), 1);
    EXPECT_EQ(bond_stereo("CC=CC"), 0);
    // Marks on ring-closure bonds, written at the opening or the closing.
    EXPECT_EQ(bond_stereo("C(=C1)/I.F/1"), 1);
    EXPECT_EQ(bond_stereo("C(=C1)/I.F\\1"), -1);
    EXPECT_EQ(bond_stereo("C1(=C\\F).I\\1"), 1);
    EXPECT_EQ(bond_stereo("C1=C/I.F/1"), 1);
    EXPECT_EQ(bond_stereo("C/1=C/I.F1"), -1);  // as C(/F)=C/I
    EXPECT_EQ(bond_stereo("C2(=C1).F/1.I\\2"), 1);
    // A cumulene with an odd number of double bonds: the middle one.
    auto middle = [](const char *text) {
        Decoded d(text);
        if (!d.ens) return 99;
        std::vector<int> v;
        for (zkit_bond *b : bonds_of(d.ens))
            if (val(d.ens, b, "B_ORDER") == 2) v.push_back(val(d.ens, b, "B_LABEL_STEREO"));
        return v.size() == 3 && v[0] == 0 && v[2] == 0 ? v[1] : 98;
    };
    EXPECT_EQ(middle("C/C=C=C=C/C"), 1);
    EXPECT_EQ(middle("C/C=C=C=C\\C"), -1);
    EXPECT_EQ(middle("CC=C=C=CC"), 0);
    // The N of a pentavalent nitrone has three neighbours: no cumulene walk
    // passes through it, and its C=N takes the marks as the charged form does.
    auto stereo_values = [](const char *text) {
        Decoded d(text);
        std::vector<int> v;
        if (!d.ens) return std::vector<int>{99};
        for (zkit_bond *b : bonds_of(d.ens))
            if (const int x = val(d.ens, b, "B_LABEL_STEREO")) v.push_back(x);
        return v;
    };
    const char *nitrones[][2] = {
        {"C/[N](=O)=C(/C)CC", "C/[N+]([O-])=C(/C)CC"},
        {"C/[N](=O)=C(\\C)CC", "C/[N+]([O-])=C(\\C)CC"},
        {"CC/[N](=O)=C(/C1=CC=CC=C1)C", "CC/[N+]([O-])=C(/C1=CC=CC=C1)C"},
        // The oxide written before the marked ligand: it is the N end's
        // lowest-labelled ligand.
        {"C\\C=[N](=O)\\CC", "C\\C=[N+]([O-])\\CC"},
        {"O=[N](\\CC)=C/C", "[O-][N+](\\CC)=C/C"},
        {"Br/C(Cl)=[N](=O)\\CC", "Br/C(Cl)=[N+]([O-])\\CC"},
    };
    for (auto &n : nitrones) {
        SCOPED_TRACE(n[0]);
        const std::vector<int> v = stereo_values(n[0]);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_TRUE(v[0] == 1 || v[0] == -1);
        EXPECT_EQ(stereo_values(n[1]), v);
    }
    EXPECT_EQ(stereo_values(nitrones[0][0])[0], -stereo_values(nitrones[1][0])[0]);
}

// Seeded random byte strings and every prefix of a few structures either
// decode or fail with a numbered error.
TEST(SmilesRead, BadInputNeverCrashes) {
    std::mt19937 rng(12345);
    const char alphabet[] = "CNOcnos()[]=#123%@+-/\\.HBrClF*:{}~!\xa0\xc3\x7f ";
    for (int i = 0; i < 3000; i++) {
        const size_t len = rng() % 301;
        std::string t;
        for (size_t k = 0; k < len; k++)
            t += (rng() % 4) ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng() % 256);
        t.erase(std::find(t.begin(), t.end(), '\0'), t.end());
        Decoded d(t.c_str());
        if (!d.ens) {
            EXPECT_GT(d.error, 0) << t;
        }
    }
    const char *samples[] = {"CC(=O)Oc1ccccc1C(=O)O", "CN1C=NC2=C1C(=O)N(C(=O)N2C)C",
                             "N[C@@H](Cc1ccccc1)C(=O)O", "F/C=C/C(Cl)=C\\Br", "[13CH3][NH3+].[Cl-]"};
    for (const char *s : samples) {
        const std::string full(s);
        for (size_t n = 0; n <= full.size(); n++) {
            std::string t = full.substr(0, n);
            Decoded d(t.c_str());
            if (!d.ens) {
                EXPECT_GT(d.error, 0) << t;
            }
        }
    }
}

TEST(SmilesRead, CallersEnsembleKeepsWhatWasAdded) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ZBdecodeSmilesString(ens, "CC", 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ens->a.n, 8u);
    EXPECT_EQ(ZBdecodeSmilesString(ens, "C1CC", 0, nullptr, nullptr, nullptr), nullptr);
    // No reserved empty bond cells are left behind.
    for (zkit_atom *a : atoms_of(ens))
        for (uint32_t i = 0; i < a->nabonds; i++) EXPECT_NE(a->bonds[i], nullptr);
    ASSERT_NE(ZBdecodeSmilesString(ens, "O", 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(fragments(ens), 3);
    ZBdestroyEns(ens, nullptr);
}

// A decode into a caller's ensemble whose atoms hold valence, free electron
// and hydrogen count cells at the ends of the int range (a byte-typed cell
// holds any int, as an XDR image or a text fills it): the new atoms take
// their hydrogens as into an ensemble of plain cells, and no sum wraps.
TEST(SmilesRead, CallersEnsembleWithCellsAtTheEndsOfTheIntRange) {
    const char *props[] = {"A_VALENCE", "A_FREE_ELECTRONS", "A_HYDROGENS_NEEDED"};
    for (int value : {INT_MAX, INT_MIN})
        for (const char *text : {"O", "C=CN", "c1ccccc1"}) {
            zkit_ens *plain = ZBdecodeSmilesString(nullptr, "CC", 0, nullptr, nullptr, nullptr);
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CC", 0, nullptr, nullptr, nullptr);
            ASSERT_TRUE(plain && ens);
            for (const char *prop : props) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                for (zkit_ens *e : {plain, ens})
                    ASSERT_TRUE(ZBneed(ZBPROP(prop), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &pac)) << prop;
                for (zkit_chemobj *o = ens->a.first; o; o = o->next)
                    if (pac.slot < o->pvslot_alloc) o->pval[pac.slot].l = value;
            }
            ASSERT_NE(ZBdecodeSmilesString(plain, text, 0, nullptr, nullptr, nullptr), nullptr) << text;
            ASSERT_NE(ZBdecodeSmilesString(ens, text, 0, nullptr, nullptr, nullptr), nullptr) << text;
            EXPECT_EQ(ens->a.n, plain->a.n) << text << " " << value;
            EXPECT_EQ(ens->b.n, plain->b.n) << text << " " << value;
            ZBdestroyEns(plain, nullptr);
            ZBdestroyEns(ens, nullptr);
        }
}

// A decode into a caller's ensemble that fails after its grammar made atoms
// leaves every atom's scratch cell cleared, as a finished decode leaves
// them: an open ring, an open branch, a stray closing one, an unknown
// element, a ring number without digits, and a success for comparison.
TEST(SmilesRead, FailedDecodeIntoCallersEnsembleLeavesScratchCleared) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"CC1CC", false}, {"CCC(", false}, {"C.C)", false},
                 {"CC[Xx]C", false}, {"CCC.CC%", false}, {"c1ccccc1O", true}};
    for (const auto &c : cases) {
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, "O", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        const uint32_t before = ens->a.n;
        EXPECT_EQ(ZBdecodeSmilesString(ens, c.text, 0, nullptr, nullptr, nullptr) != nullptr, c.ok) << c.text;
        EXPECT_GT(ens->a.n, before) << c.text;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) EXPECT_EQ(o->scratch.ll, 0) << c.text;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) EXPECT_EQ(o->scratch.ll, 0) << c.text;
        ZBdestroyEns(ens, nullptr);
    }
}

// A decode into a caller's ensemble keeps the stereo labels of the atoms it
// had, in the same slot, whether the caller left that slot valid or not and
// whatever origin it gave it: the slot ends valid with that origin.  The free
// electrons keep their slot and the atoms' values too.
TEST(SmilesRead, DecodeIntoCallersEnsembleKeepsItsAtomsStereoLabels) {
    const struct {
        int valid, origin;
    } cases[] = {{1, PROPORIGIN_CALC}, {1, PROPORIGIN_FILE}, {0, PROPORIGIN_CALC}, {0, PROPORIGIN_FILE}};
    for (const auto &c : cases) {
        const std::string what = std::to_string(c.valid) + "/" + std::to_string(c.origin);
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, "C[C@H](N)O", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        zkit_atom *centre = atoms_of(ens)[1];
        const int label = val(ens, centre, "A_LABEL_STEREO");
        ASSERT_NE(label, 0);
        ASSERT_NE(label, INT_MIN);
        const int stereoslot = slot_of(ens, "A_LABEL_STEREO"), freeslot = slot_of(ens, "A_FREE_ELECTRONS");
        const int free = val(ens, centre, "A_FREE_ELECTRONS");
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_TRUE(ZBfindPropertyOnChemobjList(ZBgetPropDefinition(ZBPROP("A_LABEL_STEREO"), 0x2), &ens->a, 0,
                                                nullptr, &pac));
        ZBpacSetPropStatus(&pac, c.valid, c.origin, 0);
        ASSERT_NE(ZBdecodeSmilesString(ens, "CC", 0, nullptr, nullptr, nullptr), nullptr) << what;
        EXPECT_EQ(ens->a.n, 11u + 8u) << what;
        EXPECT_EQ(slot_of(ens, "A_LABEL_STEREO"), stereoslot) << what;
        EXPECT_EQ(val(ens, centre, "A_LABEL_STEREO"), label) << what;
        EXPECT_EQ(ens->a.propdesc[stereoslot].status.valid, 1u) << what;
        EXPECT_EQ(static_cast<int>(ens->a.propdesc[stereoslot].status.origin), c.origin) << what;
        EXPECT_EQ(slot_of(ens, "A_FREE_ELECTRONS"), freeslot) << what;
        EXPECT_EQ(val(ens, centre, "A_FREE_ELECTRONS"), free) << what;
        ZBdestroyEns(ens, nullptr);
    }
}

// What a caller reads of the members: per atom its element, label and, in
// the order of its bond cells, each bond's label and far atom; per bond its
// label, order, type and atoms.  Labels run 1, 2, ... in list order.
std::string member_layout(zkit_ens *ens) {
    std::string out;
    int32_t expect = 0;
    for (zkit_atom *a : atoms_of(ens)) {
        const int label = val(ens, a, "A_LABEL");
        EXPECT_EQ(label, ++expect);
        out += "a" + std::to_string(label) + ":" + std::to_string(val(ens, a, "A_ELEMENT")) + "[";
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || b->nbatoms != 2 || (b->atoms[0] != a && b->atoms[1] != a)) {
                out += "?";
                continue;
            }
            zkit_atom *o = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
            out += std::to_string(val(ens, b, "B_LABEL")) + ">" + std::to_string(val(ens, o, "A_LABEL")) + " ";
        }
        out += "]";
    }
    expect = 0;
    for (zkit_bond *b : bonds_of(ens)) {
        const int label = val(ens, b, "B_LABEL");
        EXPECT_EQ(label, ++expect);
        out += " b" + std::to_string(label) + ":" + std::to_string(val(ens, b, "B_ORDER")) + "/" +
               std::to_string(val(ens, b, "B_TYPE"));
        for (uint32_t i = 0; i < b->nbatoms; i++) out += "," + std::to_string(val(ens, b->atoms[i], "A_LABEL"));
        // Each end lists the bond exactly once.
        for (uint32_t i = 0; i < b->nbatoms; i++) {
            int seen = 0;
            for (uint32_t k = 0; k < b->atoms[i]->nabonds; k++) seen += b->atoms[i]->bonds[k] == b;
            EXPECT_EQ(seen, 1) << "bond " << label;
        }
    }
    EXPECT_EQ(static_cast<int>(ens->a.n), static_cast<int>(atoms_of(ens).size()));
    EXPECT_EQ(static_cast<int>(ens->b.n), expect);
    return out;
}

// A new ensemble's atoms and bonds are linked in place from the first
// ones' cells; a caller's ensemble gets each bond through the announcing
// link.  Both give the same members, labels and neighbour order: ring
// closures in their reserved cells, atoms with more bonds than their first
// room, bracket hydrogens, fragments.
TEST(SmilesRead, MembersLinkedInPlaceAsTheAnnouncingLinkMakesThem) {
    const char *texts[] = {"CCO", "C1CC1", "C12CC1C2", "C1CC2CCC1CC2", "OC(=O)C(N)Cc1ccccc1",
                           "[CH3][NH3+].[Cl-]", "C%10CC%10", "FC(F)(F)C(Cl)(Br)I", "C1CCCCC1C1CCCCC1",
                           "[H][H]", "C(C)(C)(C)C(C)(C)C", "c1ccc2c(c1)[nH]c1ccccc12", "S(=O)(=O)(O)C1=CC=CC=C1",
                           // copied records after general ones and the other way round: a sixth
                           // bond, a ring opened at an atom with four, bracket atoms with and
                           // without hydrogens between organic ones, two-letter symbols
                           "CS(C)(C)(C)(C)CC", "CC(C)(C)(C)1CC1CO", "C[C@@H](O)C[C@H](N)CC(Cl)CBr",
                           "C[NH2+]C.[O-]CC", "[nH]1cccc1CC"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        Decoded own(t);
        ASSERT_NE(own.ens, nullptr);
        zkit_ens *callers = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ZBdecodeSmilesString(callers, t, 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(member_layout(own.ens), member_layout(callers));
        ZBdestroyEns(callers, nullptr);
    }
}

// A recursive query expression is decoded by a decode of its own while the
// outer one runs: the outer structure's atoms, bonds and ring closures come
// out the same whatever the size of the bodies decoded inside it.
TEST(SmilesRead, DecodesInsideADecodeLeaveItsStructureAsItWas) {
    constexpr unsigned kQuery = 0xd6;
    const char *outer[] = {"CC1C[%s]C(=O)N1", "[%s]CC(C)C", "c1ccc(cc1)[%s]C%%10CC[%s]C%%10", "N[%s].C[%s]O"};
    const char *small = "$(O)";
    const char *large = "$(OCCCC(=O)NC1CC(C1)[$(c1ccccc1CCCCN)])";
    for (const char *form : outer) {
        SCOPED_TRACE(form);
        char a[512], b[512];
        std::snprintf(a, sizeof a, form, small, small);
        std::snprintf(b, sizeof b, form, large, large);
        Decoded one(a, kQuery), other(b, kQuery);
        ASSERT_NE(one.ens, nullptr) << one.message;
        ASSERT_NE(other.ens, nullptr) << other.message;
        EXPECT_EQ(member_layout(one.ens), member_layout(other.ens));
    }
}

// A new structure's grammar properties carry their definitions' parameter
// texts as they are when it is decoded, the texts changed between two
// decodes and restored included, in a small and a large structure.
std::string descriptor_parameters(zkit_ens *ens, const char *name) {
    const int slot = slot_of(ens, name);
    zkit_control *list = name[0] == 'B' ? &ens->b : &ens->a;
    if (slot < 0) return "(not attached)";
    const char *t = list->propdesc[slot].metadata.parameters;
    return t ? t : "(none)";
}

std::string definition_parameters(const char *name) {
    char **field = ZBgetPropParameterFieldPtr(ZBPROP(name));
    return field && *field ? *field : "(none)";
}

TEST(SmilesRead, GrammarPropertiesCarryTheParametersOfTheirDefinitionsAsTheyAreNow) {
    const std::string large = "[13CH3]C(=O)" + std::string(1200, 'C');
    for (const char *name :
         {"A_TYPE", "A_LABEL", "A_ELEMENT", "A_FORMAL_CHARGE", "A_ISOTOPE", "B_TYPE", "B_ORDER"}) {
        for (const char *t : {"CC(=O)[13CH3]", large.c_str()}) {
            SCOPED_TRACE(std::string(name) + " " + std::string(t).substr(0, 20));
            const std::string before = definition_parameters(name);
            {
                Decoded d(t, 0x400);
                ASSERT_NE(d.ens, nullptr);
                EXPECT_EQ(descriptor_parameters(d.ens, name), before);
            }
            char **field = ZBgetPropParameterFieldPtr(ZBPROP(name));
            ASSERT_NE(field, nullptr);
            char *saved = *field ? strdup(*field) : nullptr;
            ASSERT_EQ(ZBsetLongPropCompParameter(field, "probe", 7), 1);
            const std::string changed = definition_parameters(name);
            ASSERT_NE(changed, before);
            {
                Decoded d(t, 0x400);
                ASSERT_NE(d.ens, nullptr);
                EXPECT_EQ(descriptor_parameters(d.ens, name), changed);
            }
            ZBrestorePropParameters(ZBPROP(name), saved, 1, 0);
            free(saved);
            EXPECT_EQ(definition_parameters(name), before);
            Decoded d(t, 0x400);
            ASSERT_NE(d.ens, nullptr);
            EXPECT_EQ(descriptor_parameters(d.ens, name), before);
        }
    }
}

// Molecules of new structures, with and without bonds, bare and with
// hydrogens: made on request and labelled, and the molecule label's
// definition gets every reference back when the structures go.
TEST(SmilesRead, NewStructuresMakeTheirMoleculesAndGiveBackTheirReferences) {
    const struct {
        const char *text;
        unsigned flags;
        unsigned mols;
    } cases[] = {{"[Na+].[Cl-]", 0x400, 2}, {"[He]", 0x400, 1}, {"[Na+].[Cl-]", 0, 2}, {"CCO", 0x400, 1},
                 {"CCO", 0, 1},          {"C.C", 0, 2},        {"[13C]", 0, 1},        {"c1ccccc1.O", 0x400, 2}};
    PropDefinitionP mlabel = ZBgetPropDefinition(ZBPROP("M_LABEL"), 2);
    ASSERT_NE(mlabel, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.flags));
        const auto before = mlabel->prefcount;
        {
            Decoded d(c.text, c.flags);
            ASSERT_NE(d.ens, nullptr);
            zkit_control *mols = ZBconstructMolecules(d.ens, nullptr);
            ASSERT_NE(mols, nullptr);
            EXPECT_EQ(mols->n, c.mols);
            std::vector<int> labels;
            for (zkit_atom *a : atoms_of(d.ens)) labels.push_back(val(d.ens, a, "A_MOL_LABEL"));
            EXPECT_EQ(*std::max_element(labels.begin(), labels.end()), static_cast<int>(c.mols));
            EXPECT_EQ(*std::min_element(labels.begin(), labels.end()), 1);
        }
        EXPECT_EQ(mlabel->prefcount, before);
    }
}

// The implicit mark of a new structure's atoms: valid, 1 for the hydrogens
// the decoder added, 0 for every other atom (written hydrogens included).
TEST(SmilesRead, ImplicitMarksOfANewStructure) {
    const struct {
        const char *text;
        int written;  // hydrogen atoms as written
    } cases[] = {{"CCO", 0}, {"[H]C([H])O", 2}, {"[CH4]", 0}, {"c1ccccc1", 0}, {"[Na+].[Cl-]", 0}, {"[H][H]", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Decoded d(c.text, 0x400);
        ASSERT_NE(d.ens, nullptr);
        const int slot = slot_of(d.ens, "A_IMPLICIT");
        ASSERT_GE(slot, 0);
        EXPECT_EQ(d.ens->a.propdesc[slot].status.valid, 1u);
        int heavy = 0, written = 0, marked = 0;
        for (zkit_atom *a : atoms_of(d.ens)) {
            const int mark = reinterpret_cast<zkit_chemobj *>(a)->pval[slot].l;
            if (val(d.ens, a, "A_ELEMENT") != 1) {
                heavy++;
                EXPECT_EQ(mark, 0);
            } else {
                marked += mark;
                written += !mark;
            }
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(static_cast<unsigned>(heavy + written + marked), d.ens->a.n);
    }
}

// The hydrogens of a new structure's atoms are counted without a property
// pass; decoded after an atom of a caller's ensemble, the same text goes
// through the property computations.  Both give every heavy atom the same
// hydrogens and leave it the same element group.
std::vector<int> heavy_atom_hydrogens_and_groups(zkit_ens *ens, size_t skip) {
    std::vector<int> v;
    size_t pos = 0;
    for (zkit_atom *a : atoms_of(ens)) {
        if (pos++ < skip || val(ens, a, "A_ELEMENT") == 1) continue;
        int h = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *o = a->bonds[i]->atoms[0] == a ? a->bonds[i]->atoms[1] : a->bonds[i]->atoms[0];
            if (val(ens, o, "A_ELEMENT") == 1) h++;
        }
        v.push_back(h);
        v.push_back(val(ens, a, "A_IUPAC_GROUP"));
    }
    return v;
}

TEST(SmilesRead, HydrogensOfANewStructureAsThePropertiesCountThem) {
    std::vector<std::string> texts = zbdata::druglike_smiles();
    for (const char *t : {"CS(C)C", "CS(=O)C", "CS(C)(C)C", "O=n1ccccc1", "B(C)C", "C[N+](C)(C)C", "P(C)(C)(C)C",
                          "ClC(Cl)(Cl)Cl", "c1cc[nH]c1", "C=C=C", "[Na+].[O-]c1ccccc1", "C1CC1.S",
                          "C[H]", "[H]C([H])=O", "[2H]OC", "N([H])([H])C"})
        texts.push_back(t);
    for (const std::string &t : texts) {
        SCOPED_TRACE(t);
        Decoded alone(t.c_str());
        ASSERT_NE(alone.ens, nullptr);
        zkit_ens *caller = ZBdecodeSmilesString(nullptr, "[Xe]", 0, nullptr, nullptr, nullptr);
        ASSERT_NE(caller, nullptr);
        ASSERT_NE(ZBdecodeSmilesString(caller, t.c_str(), 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(heavy_atom_hydrogens_and_groups(alone.ens, 0), heavy_atom_hydrogens_and_groups(caller, 1));
        ZBdestroyEns(caller, nullptr);
    }
}

// The element groups and counts computed for the decoded atoms before
// their hydrogens came do not stay with a structure that got hydrogens:
// no slot of them is left on the atom list, none valid for the new atoms.
TEST(SmilesRead, NoGroupOrCountOfTheAtomsBeforeTheirHydrogensStays) {
    for (const char *t : {"CCO", "c1ccccc1O", "CS(=O)C", "[Na+].[O-]c1ccccc1", "C[H]", "N([H])([H])C"}) {
        SCOPED_TRACE(t);
        Decoded d(t);
        ASSERT_NE(d.ens, nullptr);
        size_t hydrogens = 0;
        for (zkit_atom *a : atoms_of(d.ens)) hydrogens += val(d.ens, a, "A_ELEMENT") == 1;
        ASSERT_GT(hydrogens, 0u);
        for (const char *name : {"A_IUPAC_GROUP", "A_HYDROGENS_NEEDED", "A_VALENCE"})
            EXPECT_EQ(slot_of(d.ens, name), -1) << name;
    }
}

// The slots the hydrogen step gives back leave null cells and no filter
// byte in any atom (later attachments take free slots as holding null), and
// a structure that takes no hydrogen keeps its element groups valid, every
// atom's value in scope.
struct FreeSlotCase {
    const char *text;
    bool groupskept;
    bool pool = false;  // decoded into a pool's ensemble
};

TEST(SmilesRead, GivenBackSlotsHoldNullCellsInEveryAtom) {
    std::string slabbed = "C";
    for (int i = 0; i < 2100; i++) slabbed += "C(C)";
    const FreeSlotCase cases[] = {
        {"CCO", false},          {"c1ccccc1O", false}, {"[Na+].[O-]c1ccccc1", false}, {"C[H]", false},
        {"ClC(Cl)(Cl)Cl", true}, {"O=C=O", true},      {"[Na+].[Cl-]", true},         {"[CH4]", true},
        {"CS(=O)C", false},      {"[2H]OC", false},    {"FC(F)=C(F)F", true},
        // (the hydrogens of a pool's ensemble and of records cut from slabs
        // are copied one by one)
        {"CCO", false, true},    {"OC(=O)C(N)Cc1ccccc1", false, true}, {"[Na+].[Cl-]", true, true},
        {slabbed.c_str(), false},
    };
    for (const FreeSlotCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text).substr(0, 30) << (c.pool ? " in a pool" : ""));
        ContextP pool = c.pool ? ZBcreateContext(1 << 24, 0) : nullptr;
        zkit_ens *ens = c.pool ? ZBdecodeSmilesString(nullptr, c.text, 0, nullptr, pool, nullptr)
                               : ZBdecodeEnsFromString(nullptr, c.text, static_cast<ssize_t>(std::strlen(c.text)),
                                                       0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        const zkit_control &l = ens->a;
        ASSERT_NE(l.propdesc, nullptr);
        for (unsigned i = 0; i < l.status.pvslot_alloc; i++) {
            if (l.propdesc[i].ps) continue;
            for (zkit_chemobj *o = l.first; o; o = o->next) {
                if (static_cast<int>(i) >= o->pvslot_alloc || !o->pval) continue;
                const PropValue null_value = {};
                EXPECT_EQ(std::memcmp(&o->pval[i], &null_value, sizeof null_value), 0) << "slot " << i;
                if (o->ok) {
                    EXPECT_EQ(o->ok[i], 0) << "slot " << i;
                }
            }
        }
        const int group = slot_of(ens, "A_IUPAC_GROUP");
        EXPECT_EQ(group >= 0, c.groupskept);
        if (group >= 0) {
            EXPECT_TRUE(l.propdesc[group].status.valid);
            for (zkit_chemobj *o = l.first; o; o = o->next) {
                ASSERT_LT(group, o->pvslot_alloc);
                EXPECT_EQ(o->ok[group], FILTERSTAT_DEFINED);
                const std::map<int, int> groups = {{1, 1}, {6, 14}, {8, 16}, {9, 17}, {11, 1}, {17, 17}};
                const auto g = groups.find(val(ens, o, "A_ELEMENT"));
                ASSERT_NE(g, groups.end());
                EXPECT_EQ(o->pval[group].l, g->second);
            }
        }
        for (const char *name : {"A_HYDROGENS_NEEDED", "A_VALENCE"}) EXPECT_EQ(slot_of(ens, name), -1) << name;
        ZBdestroyEns(ens, nullptr);
        if (pool) ZBfreeContext(pool);
    }
}

// Deep input on a small stack.
struct DeepCase {
    std::string text;
    size_t natoms;
    bool ok;
};

void *decode_deep(void *arg) {
    auto *c = static_cast<DeepCase *>(arg);
    ZBregisterLibraryThread();
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, c->text.c_str(), 0, nullptr, nullptr, nullptr);
    c->ok = ens != nullptr;
    c->natoms = ens ? ens->a.n : 0;
    if (ens) ZBdestroyEns(ens, nullptr);
    ZBunregisterLibraryThread();
    return nullptr;
}

size_t deep_decode(const std::string &text, bool *ok) {
    DeepCase c{text, 0, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    EXPECT_EQ(pthread_create(&t, &attr, decode_deep, &c), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    *ok = c.ok;
    return c.natoms;
}

TEST(SmilesRead, DeepInputOnASmallStack) {
    bool ok = false;
    EXPECT_EQ(deep_decode(std::string(100000, 'C'), &ok), 300002u);
    EXPECT_TRUE(ok);
    std::string nested;
    for (int i = 0; i < 50000; i++) nested += "C(";
    nested += "C";
    for (int i = 0; i < 50000; i++) nested += ")";
    deep_decode(nested, &ok);
    EXPECT_TRUE(ok);
    std::string rings;
    for (int i = 0; i < 10000; i++) rings += "C1CC1";
    EXPECT_EQ(deep_decode(rings, &ok), 70002u);  // 30,000 carbons, 40,002 hydrogens
    EXPECT_TRUE(ok);
}

// The drug-like fixture: first word of each line.
std::vector<std::string> fixture() { return zbdata::druglike_smiles(); }

// What a decode gave, as one comparable text.
std::string fingerprint(zkit_ens *ens) {
    std::string out;
    for (zkit_atom *a : atoms_of(ens))
        out += std::to_string(val(ens, a, "A_ELEMENT")) + "," + std::to_string(val(ens, a, "A_FORMAL_CHARGE")) +
               "," + std::to_string(val(ens, a, "A_LABEL_STEREO")) + "," + std::to_string(a->nabonds) + ";";
    for (zkit_bond *b : bonds_of(ens))
        out += std::to_string(val(ens, b, "B_ORDER")) + "," + std::to_string(val(ens, b, "B_LABEL_STEREO")) + ";";
    return out;
}

TEST(SmilesRead, FixtureDecodesAndEveryPrefixFailsCleanly) {
    const std::vector<std::string> set = fixture();
    ASSERT_GE(set.size(), 150u);
    for (const std::string &s : set) {
        Decoded d(s.c_str());
        EXPECT_NE(d.ens, nullptr) << s << ": " << d.message;
        for (size_t n = 0; n < s.size(); n++) {
            const std::string t = s.substr(0, n);
            Decoded p(t.c_str());
            if (!p.ens) {
                EXPECT_GT(p.error, 0) << t;
            }
        }
    }
}

TEST(SmilesRead, ThreadsGetTheResultsOfOneThread) {
    const std::vector<std::string> set = fixture();
    std::vector<std::string> expected;
    for (const std::string &s : set) {
        Decoded d(s.c_str());
        expected.push_back(d.ens ? fingerprint(d.ens) : std::string("fail"));
    }
    struct Job {
        const std::vector<std::string> *set, *expected;
        int mismatches = 0;
    };
    auto run = [](void *arg) -> void * {
        auto *job = static_cast<Job *>(arg);
        ZBregisterLibraryThread();
        for (int round = 0; round < 3; round++)
            for (size_t i = 0; i < job->set->size(); i++) {
                zkit_ens *ens = ZBdecodeSmilesString(nullptr, (*job->set)[i].c_str(), 0, nullptr, nullptr, nullptr);
                const std::string got = ens ? fingerprint(ens) : std::string("fail");
                if (got != (*job->expected)[i]) job->mismatches++;
                if (ens) ZBdestroyEns(ens, nullptr);
            }
        ZBunregisterLibraryThread();
        return nullptr;
    };
    Job jobs[4];
    pthread_t t[4];
    for (int i = 0; i < 4; i++) {
        jobs[i].set = &set;
        jobs[i].expected = &expected;
        ASSERT_EQ(pthread_create(&t[i], nullptr, run, &jobs[i]), 0);
    }
    for (int i = 0; i < 4; i++) {
        pthread_join(t[i], nullptr);
        EXPECT_EQ(jobs[i].mismatches, 0);
    }
}

// Eight threads released together each walk the drug-like set from their
// own starting point, so that different texts are decoded and freed at the
// same moment; every result is the one thread's, no ensemble outlives its
// thread, and once all are done the fault signals are the host's again (the
// guarded computations of the decodes counted themselves out).
TEST(SmilesRead, EightThreadsDecodingDifferentTextsAtOnce) {
    // The host's dispositions for the test: the defaults, which the first
    // guard keeps and the last one puts back.
    constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGUSR2};
    struct sigaction saved[5];
    for (int i = 0; i < 5; i++) {
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ASSERT_EQ(sigaction(kSignals[i], &dfl, &saved[i]), 0);
    }
    const std::vector<std::string> set = fixture();
    ASSERT_GE(set.size(), 150u);
    std::vector<std::string> expected;
    for (const std::string &s : set) {
        Decoded d(s.c_str());
        expected.push_back(d.ens ? fingerprint(d.ens) : std::string("fail"));
    }
    const uint32_t live = __atomic_load_n(&globcontrol.nens, __ATOMIC_SEQ_CST);
    constexpr int kThreads = 8;
    struct Job {
        const std::vector<std::string> *set, *expected;
        std::atomic<int> *ready;
        size_t start = 0;
        int mismatches = 0, decoded = 0;
    };
    std::atomic<int> ready{0};
    auto run = [](void *arg) -> void * {
        auto *job = static_cast<Job *>(arg);
        ZBregisterLibraryThread();
        job->ready->fetch_add(1);
        while (job->ready->load() < kThreads) sched_yield();
        const size_t n = job->set->size();
        for (size_t k = 0; k < 2 * n; k++) {
            const size_t i = (job->start + k) % n;
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, (*job->set)[i].c_str(), 0, nullptr, nullptr, nullptr);
            const std::string got = ens ? fingerprint(ens) : std::string("fail");
            if (got != (*job->expected)[i]) job->mismatches++;
            if (ens) {
                job->decoded++;
                ZBdestroyEns(ens, nullptr);
            }
        }
        ZBunregisterLibraryThread();
        return nullptr;
    };
    Job jobs[kThreads];
    pthread_t t[kThreads];
    for (int i = 0; i < kThreads; i++) {
        jobs[i].set = &set;
        jobs[i].expected = &expected;
        jobs[i].ready = &ready;
        jobs[i].start = static_cast<size_t>(i) * set.size() / kThreads;
        ASSERT_EQ(pthread_create(&t[i], nullptr, run, &jobs[i]), 0);
    }
    for (int i = 0; i < kThreads; i++) {
        pthread_join(t[i], nullptr);
        EXPECT_EQ(jobs[i].mismatches, 0) << "thread " << i;
        EXPECT_GE(jobs[i].decoded, static_cast<int>(set.size())) << "thread " << i;
    }
    EXPECT_EQ(__atomic_load_n(&globcontrol.nens, __ATOMIC_SEQ_CST), live);
    for (int i = 0; i < 5; i++) {
        struct sigaction now;
        ASSERT_EQ(sigaction(kSignals[i], &saved[i], &now), 0);
        EXPECT_EQ(now.sa_flags & SA_SIGINFO, 0) << "signal " << kSignals[i];
        EXPECT_TRUE(now.sa_handler == SIG_DFL) << "signal " << kSignals[i];
    }
}

// An aromatic-flagged atom gives an electron pair unless a double bond joins
// it to another aromatic-flagged atom.
// The Kekule form of aromatic input is settled without the ring list where
// the bonds of its systems answer every question the resolution asks of the
// rings; any trace line asked for makes the decoder build the list first.
// Both ways give the same structure, the rings come when asked for, and
// they are the rings the list-building decode leaves.
TEST(SmilesRead, KekuleFormAlikeWithAndWithoutTheRingList) {
    struct Case {
        const char *smiles;
        bool without;  // settled without building the ring list
    };
    const Case cases[] = {
        {"c1ccccc1", true},
        {"c1ccc2ccccc2c1", true},
        {"c1ccc2cc3ccccc3cc2c1", true},
        {"c1cc2ccc3cccc4ccc(c1)c2c34", true},
        {"c1ccc2cccc2cc1", true},
        {"n1ccccc1", true},
        {"c1ccc2ncccc2c1", true},
        {"c1ccoc1", true},
        {"c1ccsc1", true},
        {"c1ccc2occc2c1", true},
        {"c1cc[o+]cc1", true},
        {"[cH+]1cccccc1", true},
        {"[cH-]1cccc1", true},
        {"Oc1ccccc1C(=O)O", true},
        {"c1ccccc1-c1ccccc1", true},
        {"c1ccc2c(c1)[c]c1ccccc12", true},
        {"c12c3c4c5c1c1c6c7c5c5c8c4c4c9c3c3c%10c9c9c%11c4c8c4c8c5c7c5c7c6c6c%12c%13c7c7c5c8c5c4c%11c4c9c8c%10c9"
         "c%10c8c8c4c5c7c8c%13c%10c%12c4c9c3c2c4c16",
         true},
        // pyrrole-type nitrogens on no cycle of six atoms
        {"c1cc[nH]c1", true},
        {"c1ccc2[nH]ccc2c1", true},
        {"Cn1ccnc1", true},
        {"c1ccccc1c1nc2ccccc2[nH]1", true},
        // (paths from the nitrogen that meet again only through an atom they
        // share: a four- or five-ring beside it)
        {"c1ccn(c1)C1CCC1", true},
        {"c1ccn2c1CCC2", true},
        {"c1ccn(c1)C1CC2CC1C2", true},
        // (more paths of three bonds from the nitrogen than are looked at
        // together: the walk over every path answers)
        {"c1ccn(c1)[Fe]([Fe](CC)(CC)(CC)(CC)(CC)(CC)CC)([Fe](CC)(CC)(CC)(CC)(CC)(CC)CC)([Fe](CC)(CC)(CC)(CC)(CC)(CC)CC)"
         "([Fe](CC)(CC)(CC)(CC)(CC)(CC)CC)([Fe](CC)(CC)(CC)(CC)(CC)(CC)CC)([Fe](CC)(CC)(CC)(CC)(CC)(CC)CC)"
         "[Fe](CC)(CC)(CC)(CC)(CC)(CC)CC",
         true},
        // (one pass over the systems' atoms: fused and linked systems, greedy
        // pairs left with single atoms, several nitrogens, oxygens and
        // sulphurs, three-bonded nitrogens at a fusion, terminal oxygens)
        {"c1ccc2c(c1)ccc1ccccc12", true},
        {"c1ccc2c(c1)c1ccccc1c1ccccc21", true},
        {"c1cc2ccc3ccc4ccc5ccc6ccc1c1c2c3c4c5c61", true},
        {"c1ccc2cc3cc4ccccc4cc3cc2c1", true},
        {"c1cc2cccc3c4cccc5cccc(c(c1)c23)c54", true},
        {"c1ccc2nc3ccccc3cc2c1", true},
        {"c1ncncn1", true},
        {"c1cnccn1", true},
        {"c1ccn2cccc2c1", true},
        {"c1ccc2c(c1)[nH]c1ccccc12", true},
        {"c1ccc2c(c1)oc1ccccc12", true},
        {"c1ccc2c(c1)sc1ccccc12", true},
        {"c1cnc2[nH]ccc2c1", true},
        {"c1cscn1", true},
        {"c1cocn1", true},
        {"c1cnoc1", true},
        {"c1nnco1", true},
        {"c1nn[nH]c1", true},
        {"c1nnn[nH]1", true},
        {"c1ccc(cc1)-n1cccc1", true},
        {"[O-]c1ccc[nH]1", true},
        {"[O-]c1ccccc1", true},
        {"Cc1ccc(C)c2ccccc12", true},
        {"c1ccc2c(c1)-c1cccc3cccc-2c13", true},
        // (the atoms and bonds of the search over the marked atoms read
        // from the decoder's records: oxygens and sulphurs of no other bond
        // at marked carbons and a marked nitrogen, alone, on fused systems
        // and in several fragments, the terminal atom before or after its
        // ring; systems whose atoms the text gives out of the search's
        // order, and fragments between them)
        {"[O]c1ccccc1", true},
        {"c1ccccc1[S]", true},
        {"[O]c1ccc2ccccc2c1", true},
        {"[S]c1cccc2ccccc12.[O]c1ccsc1", true},
        {"[O]c1ccncc1.c1ccccc1[O]", true},
        {"[O]n1cccc1", true},
        {"[O]c1cc([O])cc([S])c1", true},
        {"c1ccc2c(c1)ccc1c2cccc1", true},
        {"n1c2ccccc2cc2ccccc12", true},
        {"c12ccccc1cccc2.C1CC1.c1ccc2c(c1)cccc2", true},
        {"c1ccccc1.CC.c1ccncc1", true},
        // (such an atom beside a ring oxygen, sulphur or pyrrole-type
        // nitrogen, whose single bonds decide others first)
        {"[O]c1ccoc1", true},
        {"[O]c1ccc[nH]1", true},
        {"[S]c1cccs1", true},
        {"[O]c1ccc2occc2c1", true},
        {"[O]c1cc2ccccc2[nH]1", true},
        // (multiple bonds beside the marked atoms, or in another fragment,
        // and a hydrogen atom written out: every bond of a marked atom is
        // still a single one, as the decoder's records tell the resolution)
        {"C=Cc1ccccc1", true},
        {"N#Cc1ccncc1", true},
        {"OC(=O)c1ccc2ccccc2c1", true},
        {"C=C.c1ccc2occc2c1", true},
        {"[O-][N+](=O)c1ccc(cc1)-c1ccsc1", true},
        {"[H]c1ccccc1C#N", true},
        {"C=C[n+]1ccccc1", true},
        {"CC(=O)n1ccc2ccccc21", true},
        // (a bond between marked atoms on a cycle only through unmarked
        // ones, and a marked atom on a cycle of unmarked ones alone: the
        // ring bonds come from the search over the whole structure)
        {"c1ccc2c(c1)Cc1ccccc1-2", true},
        {"c1ccc2c(c1)-c1ccccc1CC2", true},
        {"c1ccc2c(c1)-c1ccccc1C(=O)N2", true},
        {"C1CC[cH]CC1", false},
        {"c1ccccc1C1CC[cH]CC1", true},
        // such a nitrogen on a cycle of six atoms, a four-ring of marked
        // bonds, radicals, keto and chain atoms: the rings wanted, found
        // from the structure where each ring block is one cycle, two fused
        // ones, or rings fused in a chain or a tree each two sharing one
        // bond (no list built), else with the ring list
        {"O=c1cccc[nH]1", true},
        {"[nH]1cccc[nH]1", true},
        {"c1c[nH]cn[nH]1", true},
        {"Cn1ccc(=O)cc1", true},
        {"C1CCn2cccc2C1", true},
        {"c1ccn2c1CCOC2", true},
        {"c1ccc1", true},
        {"c1ccc2ccc2c1", true},
        {"O=c1ccc2ccccc2[nH]1", true},
        {"Cn1cnc2c1c(=O)n(C)c(=O)n2C", true},
        {"O=C(O)c1cn(C2CC2)c2cc(N3CCNCC3)c(F)cc2c1=O", true},
        // (rings of one cycle and of two fused ones, their atoms taken
        // from the text either way round, and a larger structure before a
        // smaller one: the rings of one decode are filled again by the next)
        {"O=c1cc[nH]c(=O)[nH]1", true},
        {"O=c1ccc(=O)cc1", true},
        {"O=c1ccc2ccccc2o1", true},
        {"O=c1oc2ccccc2cc1", true},
        {"c1cc2ccc(=O)oc2cc1", true},
        {"Cc1cc(=O)oc2cc(O)ccc12", true},
        {"Nc1nc2[nH]cnc2c(=O)[nH]1", true},
        {"O=c1[nH]cnc2[nH]ncc12", true},
        {"CC(=O)CC(c1ccccc1)c1c(O)c2ccccc2oc1=O", true},
        {"O=c1c(O)c(-c2ccc(O)c(O)c2)oc2cc(O)cc(O)c12", true},
        {"Cc1nc2n(c(=O)c1CCN1CCC(CC1)c1noc3cc(F)ccc13)CCCC2", true},
        {"O=c1cccc[nH]1", true},
        // (keto rings whose electron count the resolution cannot fail: a
        // ring nitrogen of three single bonds, a ring oxygen or sulphur, a
        // seven-ring; a nitrogen of two marked bonds in a six-ring, whose
        // bonds stay open; thioketo and boron rings)
        {"Cn1ccc(=O)cc1", true},
        {"O=c1ccn(C)c2ccccc12", true},
        {"O=c1ccn(C)c[nH]1", false},
        {"Cn1c(=O)c2ccccc2c2ccccc2c1=O", true},
        {"O=c1ccocc1", true},
        {"O=c1ccc2ccccc2s1", true},
        {"S=c1cccc[nH]1", true},
        {"S=c1[nH]c2ccccc2[nH]1", true},
        {"O=c1cccc[nH]1.O=c1ccocc1", true},
        {"O=c1cccccc1", true},
        {"O=c1ccc2ccccc2cc1", true},
        {"c1cc[nH][bH]c1", true},
        {"O=c1cc[nH]c(=O)n1C", true},
        // (and those it may fail: a five- or six-ring of carbons alone, rings
        // of four and eight atoms, charged atoms, systems left unsolved)
        {"O=c1ccc2ccccc12", true},
        {"O=c1cc2ccccc2c1", true},
        {"O=c1ccc2ccccc2c1", false},
        {"O=c1c2ccccc2c1", false},
        {"O=c1ccccccc1", false},
        {"O=c1cccc2ccccc12", false},
        {"O=c1cc[nH]c(=O)[n-]1", true},
        {"O=c1cc[n+](C)cc1", true},
        {"O=c1ccc[nH]cc1", false},
        {"O=c1ccc[n]c1", false},
        {"CC1COc2c(N3CCN(C)CC3)c(F)cc3c(=O)c(C(=O)O)cn1c23", true},
        {"O=c1[nH]c2ccccc2c2ccccc12", true},
        {"c1cc[nH]cc1", false},
        {"c1ccc2c(c1)c1ccccc12", true},
        {"c1cccc1", false},
        {"c1ccc2c(c1)[cH]c1ccccc12", false},
        {"O=c1ccccc1", false},
        {"OC(=O)Cn1ccccc1", false},
        {"c1cc2ccccc2c1c", false},
        {"[cH]1[cH][cH][cH][cH]1", false},
        {"c1ccc2cc3ccc3cc2c1", true},
        // (keto input beside ring blocks of other shapes: a spiro atom, a
        // bicycle of three paths of one length, a bridged one of unequal
        // paths, three fused rings, a cycle with a chain across it, blocks
        // of one and of two cycles in several fragments; three rings about
        // one atom, a cage, and rings fused past the number of atoms of
        // three ring bonds the search takes)
        {"O=c1cccc([nH]1)C1CCC11CC1", true},
        {"O=c1cccc([nH]1)C12CCC(CC1)CC2", false},
        {"O=c1cccc([nH]1)C1CC2CCC1C2", true},
        {"O=c1ccc2cc3ccccc3cc2[nH]1", true},
        {"O=c1cccc([nH]1)C1CCC(CC1)C1CCCCC1", true},
        {"O=c1ccc2ccccc2[nH]1.C1CC2CCC1C2.c1ccc2ccccc2c1.C1CCCCCCCCCCCCCCCCCCC1", true},
        {"O=c1cccc[nH]1.O=c1ccc2ccccc2o1.S=c1cccc[nH]1", true},
        {"O=c1ccc2cccc3cccc1c23", true},
        {"O=c1cccc([nH]1)C12CC3CC(CC(C3)C1)C2", false},
        {"O=c1ccc2cc3cc4cc5cc6cc7cc8cc9cc%10cc%11cc%12cc%13cc%14ccccc%14cc%13cc%12cc%11cc%10cc9cc8cc7cc6cc5cc4cc3cc2[nH]1", true},
        {"O=c1ccc2cc3cc4cc5cc6cc7cc8cc9cc%10cc%11cc%12ccccc%12cc%11cc%10cc9cc8cc7cc6cc5cc4cc3cc2[nH]1", true},
        // (rings about one atom with a bridge of two, a keto ring at the
        // middle of three, an imide about one atom, spiro atoms
        // alone, in a row and on a fused block, a spiro atom whose two sides
        // are fused blocks, a macrocycle over a fused block (its added rings
        // include cycles of one weight either way round, its smallest set is
        // one), two rings about one atom whose third shortest way is not the
        // only one, a cyclophane, and one whose cycles are longer than the
        // search takes)
        {"O=c1ccc2c3n1CCc3ccc2", true},
        {"c12c3cccc1ccn2ccc3=O", true},
        {"Cn1c(=O)c2cccc3cccc(c1=O)c23", true},
        {"O=c1cccc([nH]1)C1CCC2(CC1)CCCC2", true},
        {"O=c1cccc([nH]1)C1CC2(CC1)CC1(CC2)CC1", true},
        {"O=c1ccc2c([nH]1)CCC21CCCC1", true},
        {"C1(=O)Nc2ccccc2C12c1c(c(=O)cco1)OC=C2", true},
        {"C1(=O)C(=O)N(C)C2CCCCn3c2nc(cc3=O)C(=O)NCc2c(cccc2)CCCN1C", true},
        {"C12C3C(CC=C1)(N(C)CC3)c1c([nH]c(=O)cc1)C2", false},
        {"C1(=O)c2cn(c(=O)cc2)CCCCc2cccc(c2)CCN1", true},
        {"C1(=O)c2cn(c(=O)cc2)CCCCCCCCCCc2cccc(c2)CCCCCCCCN1", true},
        // (the keto step on the decoder's records: keto atoms of one ring
        // and of both rings of two fused ones, beside fused blocks of
        // aromatic and saturated rings; rings of an oxygen, a nitrogen at a
        // fusion or a pyrrole nitrogen, whose electron count passes; keto
        // atoms on the shortest of three paths of a bridged ring (in two
        // rings: no keto atom) and on a longer one; an electron-poor atom, a
        // keto ring of eight, a charged ring and an atom left with an odd
        // electron; beside a fused saturated bicycle, and beside blocks the
        // snapshot's steps take: a bicycle of two bridges and a cage)
        {"Cc1c[nH]c(=O)[nH]c1=O", true},
        {"Nc1cc[nH]c(=O)n1", true},
        {"Cn1c(=O)c2c(ncn2C)n(C)c1=O", true},
        {"O=c1[nH]c(=O)c2[nH]c(=O)[nH]c2[nH]1", true},
        {"Nc1nc2[nH]cnc2c(=O)[nH]1", true},
        {"O=c1ccc2ccccc2o1", true},
        {"O=C(O)c1c[nH]c2ccccc2c1=O", true},
        {"O=c1cc(-c2ccccc2)oc2ccccc12", true},
        {"O=c1ccc2c([nH]1)CCCC2", true},
        {"O=c1cccc2n1CCC2", true},
        {"O=c1ccn2c(c1)CCC2", true},
        {"O=c1ccc2c(cc[nH]2)[nH]1", true},
        {"O=c1ccc2ccc(=O)[nH]c2[nH]1", true},
        {"O=c1cc[nH]c2c1CCCC2=O", true},
        {"O=c1c2CCCCCc1[nH]cc2", false},
        {"O=c1c2CCc1[nH]cc2", false},
        {"O=c1cc2CCCCCCc(c1)[nH]2", true},
        {"O=c1cc[nH]c2c1cccc2", true},
        {"O=c1ccc[bH]c1", false},
        {"O=c1cccccc[nH]1", true},
        {"[O-]c1cc[nH+]c(=O)[nH]1", true},
        {"O=c1cccc[n]1", false},
        {"O=c1cccc2n1CC1CC2C1", false},
        {"O=c1cc[nH]c2ccc(cc12)C1CC2CC1C2", false},
        {"O=c1cc[nH]c2ccc(cc12)C1CCC2CCC12", true},
        {"O=c1cc[nH]cc1-c1ccc(cc1)C12CCC(CC1)CC2", false},
        // (keto atoms in blocks of three or more rings fused by single bonds:
        // in an end ring and in a middle one of a chain, in rings of a tree
        // about one ring, beside bonds between fusion atoms round a bay,
        // rings of five, six and seven beside those of four; a middle ring
        // whose electron count fails; a block of two fused with one of
        // three; and blocks of other shapes, taken apart face by face where
        // each face is closed by the one shortest way left: rings fused past
        // the bonds between fusion atoms the ring search takes on its first
        // way, an atom in three rings, a chain fused over two bonds, a
        // bridged ring fused to a chain)
        {"O=c1ccc2cc3ccccc3cc2[nH]1", true},
        {"O=c1c2ccccc2[nH]c2ccccc12", true},
        {"O=c1c2ccccc2c(=O)c2ccccc12", true},
        {"O=c1[nH]cc2c(c1)c1ccccc1c1ccccc21", true},
        {"O=c1ccc2c([nH]1)[nH]c1ccccc12", true},
        {"O=c1[nH]c2ccccc2c2ccc3ccccc3c12", true},
        {"O=c1cc2cc3c(cc2o1)C1CC31", false},
        {"O=c1cc[nH]c2c1ccc1c2CCCC1=O", true},
        {"Cn1c(=O)c2ccc3c(=O)n(C)c(=O)c4ccc(c1=O)c2c34", true},
        {"O=c1ccc2ccc3c[nH]c(=O)cc3c2[nH]1", true},
        {"O=c1cc2c(c[nH]1)c1ccccc1c1ccccc1c1ccccc21", true},
        {"O=c1ccc2ccc3ccc4ccc5ccc6ccc7ccc8ccccc8c7c6c5c4c3c2[nH]1", true},
        {"O=c1ccc2cccc3cccc1c23", true},
        {"O=c1cc2ccc3cccc4ccc(c1)c2c34", false},
        {"O=c1cc[nH]c2c1ccc1c2C2CCC1C2", true},
        {"O=c1ccn2c(c1)c1ccccc1c2=O", true},
        {"O=c1ccc2c(c[nH]c3ccccc32)[nH]1.O=c1ccc2ccccc2[nH]1", false},
        // (a nitrogen of three bonds between two marked atoms, whose bonds
        // stay open in a smallest ring of six and are single otherwise: in
        // one cycle of six and of seven, in a keto ring of a fused pair and
        // in the other ring, at the fusion of rings of six, of five and six,
        // on the longer path of a bridged pair, in the middle face of three
        // and in an end face of five, and one in each of two fragments)
        {"Cn1cccc(=O)c1", false},
        {"O=c1cccccn1C", false},
        {"Cn1ccc(=O)c2ccccc21", true},
        {"O=c1ccc2n(C)cccc2c1", false},
        {"O=c1cccc2ccccn12", true},
        {"O=c1ccc2cccn2c1", false},
        {"O=c1ccc2ccn(C)c2c1", false},
        {"O=c1cc2CCCCCCc(c1)n2C", true},
        {"Cn1c2ccccc2c(=O)c2ccccc12", true},
        {"O=c1ccc2c(n1C)n(C)c1ccccc12", true},
        {"Cn1ccc(=O)cc1.O=c1ccn(C)c2ccccc12", true},
        // (blocks whose faces are taken off one by one, each closed by the
        // one shortest way left between its ends: peri-fused rings about an
        // atom in three faces (with imides, a radical or two), a pyrene and a
        // coronene of a keto ring, a perylene of two imides; and blocks where
        // that fails: a cage of cycles of one weight, rings whose shortest
        // ways tie)
        {"O=c1[nH]c(=O)c2cccc3cccc1c23", true},
        {"O=c1[nH]c2cccc3cccc1c23", true},
        {"O=c1ccn2ccc3cccc1c32", true},
        {"O=c1ccc2cccc3[nH]ccc1c23", false},
        {"O=c1[nH]cc2ccc3cccc4ccc1c2c34", true},
        {"O=c1[nH]c2ccc3ccc4ccc5ccc6ccc1c1c2c3c4c5c61", true},
        {"O=c1cc2ccc3ccc4ccc5ccc6cc[nH]c1c1c2c3c4c5c61", false},
        {"O=c1ccc2ccc3ccc4ccc5ccc6cc[nH]c1c6c5c4c3c2", false},
        {"O=c1[nH]c(=O)c2ccc3c4ccc5c(=O)[nH]c(=O)c6ccc(c7ccc1c2c37)c4c56", true},
        {"O=c1cccc([nH]1)C12C3C1C1C2C31", false},
        {"O=c1cccc([nH]1)C12C3C4C1C1C2C3C41", false},
        {"O=c1ccc2c(c[nH]1)C1CC3CC2C13", false},
    };
    struct Form {
        std::vector<int> values;  // element, charge per atom; order per bond
        int error = 0;
        unsigned rings = 0;       // rings after the decode
        std::vector<std::vector<int>> ringatoms;  // atom positions of each ring, once built
    };
    auto decode = [](const char *smiles, bool traced) {
        Form f;
        {
            TracedDecode d(smiles, traced);
            f.error = d.ens ? 0 : d.error;
            if (d.ens) {
                for (zkit_atom *a : atoms_of(d.ens)) {
                    f.values.push_back(val(d.ens, a, "A_ELEMENT"));
                    f.values.push_back(val(d.ens, a, "A_FORMAL_CHARGE"));
                }
                for (zkit_bond *b : bonds_of(d.ens)) f.values.push_back(val(d.ens, b, "B_ORDER"));
                f.rings = d.ens->r.n;
                if (ZBconstructRings(d.ens, nullptr)) {
                    std::map<zkit_chemobj *, int> pos;
                    for (zkit_chemobj *o = d.ens->a.first; o; o = o->next) pos.emplace(o, static_cast<int>(pos.size()));
                    for (zkit_chemobj *o = d.ens->r.first; o; o = o->next) {
                        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
                        std::vector<int> r;
                        for (uint32_t i = 0; i < c->nobjs; i++) r.push_back(pos[c->objs[i]]);
                        f.ringatoms.push_back(r);
                    }
                }
            }
        }
        return f;
    };
    auto compare = [&](const Case &c) {
        SCOPED_TRACE(c.smiles);
        const Form plain = decode(c.smiles, false), traced = decode(c.smiles, true);
        EXPECT_EQ(plain.error, traced.error);
        EXPECT_EQ(plain.values, traced.values);
        EXPECT_EQ(plain.ringatoms, traced.ringatoms);
        // (a hydrogen added after the resolution takes the list away again)
        if (c.without) {
            EXPECT_EQ(traced.rings, traced.ringatoms.size());
        }
        EXPECT_EQ(plain.rings, c.without ? 0u : traced.rings);
    };
    for (const auto &c : cases) compare(c);
    // The same forms both ways under the other aromaticity model.
    const int savedmodel = globcontrol.aromaticitymodel;
    globcontrol.aromaticitymodel = savedmodel == 1 ? 0 : 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.smiles);
        const Form plain = decode(c.smiles, false), traced = decode(c.smiles, true);
        EXPECT_EQ(plain.error, traced.error);
        EXPECT_EQ(plain.values, traced.values);
        EXPECT_EQ(plain.ringatoms, traced.ringatoms);
    }
    globcontrol.aromaticitymodel = savedmodel;
    // Where ring perception fails on too many rings the systems are left
    // unsolved, with or without the trace.
    const int savedmax = globcontrol.maxrings;
    globcontrol.maxrings = 1;
    for (const char *smiles : {"c1ccc2ccccc2c1", "Sc1c2c(c(S)ccc2)ccc1", "c1ccc2c(c1)ccc1ccccc12"})
        compare(Case{smiles, false});
    globcontrol.maxrings = savedmax;
}

// Aromatic input with keto ring atoms, chain atoms written aromatic, or
// both: the keto step takes the keto rings' atoms out of the aromatic
// systems before the resolution, which then places the double bonds of what
// is left (the orders of the bonds in list order, and the hydrogens, those
// added for atoms left with an odd electron included).
TEST(SmilesRead, KetoAndChainAtomsLeaveTheirSystemsBeforeTheResolution) {
    const PinnedOrders cases[] = {
        {"O=c1[nH]c(=O)c2c([nH]1)n(C)c1ccccc1[n+]2C", "21112121111111212121111111111111", 12},
        {"O=c1occc2c1c1ccsc1s2", "2112121112112111111", 4},
        {"O=c1ccc2ccccc2o1", "212121212111111111", 6},
        {"Cc1c[nH]c(=O)[nH]c1=O", "121112111121111", 6},
        {"O=c1c(O)c(-c2ccccc2)oc2ccccc12", "211212121211121212111111111111", 10},
        {"CC=c1cccc[nH]1", "12121211111111111", 9},
        {"c1ccccc1C=c1ccc[nH]c1=O", "12121212112111121111111111", 11},
        {"O=c1cc[nH]c2ccccc12", "2121112121211111111", 7},
        {"Cn1c(=O)c2ccccc2c2ccccc2c1=O", "1121212121121212111211111111111", 11},
        // (a chain oxygen or sulphur paired with its carbon keeps an odd
        // electron but leaves the system: no hydrogen for it)
        {"CocC", "1211111111", 7},
        {"c1ccccc1ocC", "212121121111111111", 9},
        {"CscC", "1211111111", 7},
        {"Cc(C)oc", "112211111111", 8},
        {"O=c1ccc2ccccc2o1.CocC", "2121212121111211111111111111", 13},
    };
    for (const PinnedOrders &c : cases) expect_pinned_orders(c);
}

// Where ring perception fails on too many rings, the systems left unsolved
// take their double bonds from the decoder's own matching: fused lines of
// rings with ring nitrogens need many augmenting searches, some through
// blossoms.  The bond orders (as a hash of their string) and hydrogens are
// pinned, as the searches that cleared every vertex before each of them
// placed them.
std::string fused_nitrogen_line(int n, int every) {
    std::string s;
    for (int i = 0; i <= n; i++) {
        s += "c(c";
        if (i > 0) s += std::to_string(1 + (i - 1) % 2);
        if (i < n) s += std::string(i % every == 0 ? "[nH]" : "c") + std::to_string(1 + i % 2);
        s += ")";
        if (i < n) s += "c";
    }
    return s;
}

TEST(SmilesRead, UnsolvedSystemsTakeTheirPinnedMatching) {
    struct C {
        std::string name, smiles;
        uint64_t orders;
        int hydrogens;
    } cases[] = {
        {"nitrogens every third ring, 60", fused_nitrogen_line(60, 3), 13965996416727174345ull, 144},
        {"nitrogens every second ring, 45", fused_nitrogen_line(45, 2), 12017577593866701310ull, 117},
        {"acene, 40", fused_nitrogen_line(40, 1000), 6729332168427377685ull, 85},
        {"two lines", fused_nitrogen_line(30, 3) + "." + fused_nitrogen_line(31, 4), 17110359283523533494ull, 148},
    };
    const int savedmax = globcontrol.maxrings;
    globcontrol.maxrings = 4;
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(c.smiles.c_str());
        ASSERT_NE(d.ens, nullptr);
        uint64_t h = 14695981039346656037ull;
        for (unsigned char ch : bond_orders(d.ens)) h = (h ^ ch) * 1099511628211ull;
        EXPECT_EQ(h, c.orders);
        EXPECT_EQ(summarise(d.ens).nh, c.hydrogens);
    }
    globcontrol.maxrings = savedmax;
}

// Aromatic input of one or more systems resolved in one pass: separate
// systems in one list, systems the pre-resolution settles whole (five-rings
// with a heteroatom of two bonds or of three), fused ones, and one whose
// first pairs in atom order leave atoms unpaired (an augmenting search
// pairs them): the orders of the bonds in list order and the hydrogens,
// and no ring list left behind (none of these needs one).
TEST(SmilesRead, SystemsOfOnePassResolutionTakeTheirPinnedOrders) {
    const PinnedOrders cases[] = {
        {"c1ccccc1", "212121111111", 6},
        {"c1ccccc1CCc1ccncc1", "2121211112121211111111111111", 13},
        {"c1ccc(-c2ccco2)cc1", "21212121112111111111", 8},
        {"Cn1ccnc1.c1ccsc1", "112121121121111111111", 10},
        {"c1ccc2[nH]ccc2c1", "21211121121111111", 7},
        {"c1ccc2cc3ccccc3cc2c1", "21212121211211211111111111", 10},
        {"c1cc2cccc3c4cccc5cccc(c(c1)c23)c54", "212121112121212121112112111111111111", 12},
        {"c1cc[nH]c1-c1ccc(-c2ccccn2)s1", "1211121212121212111111111111", 10},
        {"c1ccc2c(c1)ccc1ccccc12.c1ccoc1.c1cc[nH]c1", "212121121212121112112121112111111111111111111", 19},
    };
    for (const PinnedOrders &c : cases) expect_pinned_orders(c, true);
}

// Aromatic input whose systems differ in what the resolution must do first:
// a marked atom with no marked neighbour before or after a ring system, a
// marked chain bond, an atom of group 13 or a keto atom in the first or
// the last of several systems: the orders of the bonds in list order and
// the hydrogens.
TEST(SmilesRead, ChainAndLowGroupAtomsInAnySystemOfTheList) {
    const PinnedOrders cases[] = {
        {"c1ccccc1.c", "2121211111111111", 10},
        {"c.c1ccccc1", "2121211111111111", 10},
        {"c1ccccc1.cc", "21212121111111111", 10},
        {"c1ccccc1-c", "212121111111111", 8},
        {"c1ccccc1.c1ccncc1.[nH]", "212121212121111111111111", 12},
        {"b1ccccc1.c1ccccc1", "21212121212111111111111", 11},
        {"c1ccccc1.c1ccoc1.b1ccccc1", "21212112112212121111111111111111", 15},
        {"c1ccccc1.O=c1cccc[nH]1", "212121212121111111111111", 11},
        {"O=c1cccc[nH]1.c1ccccc1.c", "2121211121212111111111111111", 15},
    };
    for (const PinnedOrders &c : cases) expect_pinned_orders(c);
}

// Aromatic input with a keto or electron-poor ring atom, or an aromatic atom
// left with an odd electron (which takes a hydrogen after the keto step has
// read the element groups): the element groups after the decode are those
// the property's own computation gives afresh, for every atom, hydrogens
// too (where they are no longer valid, asking computes them).
TEST(SmilesRead, ElementGroupsAfterAKetoStepAsTheirComputationGives) {
    const char *const cases[] = {
        "O=c1cccc[nH]1",     "Cn1ccc(=O)cc1",          "O=c1ccccc1",
        "O=c1ccoc(=O)c1",    "Cc1c[nH]c(=O)[nH]c1=O", "O=c1c2ccccc2[nH]c2ccccc12",
        "O=c1cc(-c2ccccc2)oc2ccccc12", "Nc1ncnc2[nH]cnc12.O=c1[nH]cnc2[nH]cnc12", "c1ccb[nH]1",
        "c1ccccc1", "[CH2]c1ccccc1",
    };
    auto groups = [](zkit_ens *ens, int slot) {
        std::vector<int> v;
        for (zkit_atom *a : atoms_of(ens)) v.push_back(reinterpret_cast<zkit_chemobj *>(a)->pval[slot].l);
        return v;
    };
    for (const char *smiles : cases) {
        SCOPED_TRACE(smiles);
        Decoded d(smiles);
        ASSERT_NE(d.ens, nullptr);
        auto *major = reinterpret_cast<zkit_majorobj *>(d.ens);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_NE(ZBneed(ZBPROP("A_IUPAC_GROUP"), major, 0, nullptr, &pac), 0);
        ASSERT_GE(pac.slot, 0);
        const std::vector<int> decoded = groups(d.ens, pac.slot);
        ZBfreePropSlot(&d.ens->a, pac.slot, d.ens->context);
        ZBinitPac(&pac, nullptr);
        ASSERT_NE(ZBneed(ZBPROP("A_IUPAC_GROUP"), major, 0, nullptr, &pac), 0);
        EXPECT_EQ(decoded, groups(d.ens, pac.slot));
    }
}

// Aromatic input with a keto ring atom or a ring atom of group 2 or 13 (the
// groups read from the element table, none valid before): the bonds get the
// orders of the Kekule form written with the same atoms in the same order.
TEST(SmilesRead, KetoAndLowGroupRingsTakeTheOrdersOfTheirKekuleForm) {
    struct Case {
        const char *aromatic, *kekule;
    };
    const Case cases[] = {
        {"Cc1ccb(O)cc1", "CC1C=CB(O)C=C1"},
        {"c1ccb[nH]1", "C1=CC=B[NH]1"},
        {"b1ccccc1", "B1=CC=CC=C1"},
        {"[Mg]1cccc1", "[Mg]1C=CC=C1"},
        {"O=c1cccc[nH]1", "O=C1C=CC=CN1"},
        {"Cn1ccc(=O)cc1", "CN1C=CC(=O)C=C1"},
        {"O=c1ccoc(=O)c1", "O=C1C=COC(=O)C1"},
        // (the keto atom's multiple bond at the higher and the lower of its
        // two atoms, after multiple bonds outside the rings, and after one
        // at a ring atom's unmarked neighbour)
        {"S=c1cccc[nH]1", "S=C1C=CC=CN1"},
        {"C=CCn1ccc(=O)cc1", "C=CCN1C=CC(=O)C=C1"},
        {"O=CCc1cc(=O)cc[nH]1", "O=CCC1=CC(=O)C=CN1"},
        {"N#Cc1cc(=O)cc[nH]1", "N#CC1=CC(=O)C=CN1"},
        {"CC(=O)c1cc(=O)cc[nH]1", "CC(=O)C1=CC(=O)C=CN1"},
    };
    auto orders = [](const char *smiles) {
        Decoded d(smiles);
        std::vector<int> v;
        if (!d.ens) return v;
        for (zkit_bond *b : bonds_of(d.ens)) v.push_back(val(d.ens, b, "B_ORDER"));
        return v;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.aromatic);
        const std::vector<int> kekule = orders(c.kekule);
        ASSERT_FALSE(kekule.empty());
        EXPECT_EQ(orders(c.aromatic), kekule);
    }
}

// Aromatic input with a keto ring atom: where the keto step builds the
// ring list (rings that do not follow from the structure alone: cages,
// cycles of one weight in a caged block) it stays after the
// decode (the hydrogens of the unbracketed atoms are added before that
// step), valid, with the rings a fresh construction gives, and a later
// request for the rings takes it as it is (the same ring objects): the
// writer builds no second list.  Where the ring blocks have one smallest
// set and their added rings follow from it (one cycle, fused cycles in a
// chain, about one atom or at a spiro atom), or the decoder's records show
// the one smallest set (its faces taken off one by one: a macrocycle over a
// fused block), the steps find the rings themselves and no list is left;
// nor where an aromatic atom is left with
// an odd electron after the resolution (the hydrogen it then takes drops
// the list).  A request builds it afresh.
TEST(SmilesRead, RingListOfAKetoDecodeServesLaterRequests) {
    struct Case {
        const char *smiles;
        bool kept;  // the decode leaves the keto step's ring list
    };
    const Case cases[] = {
        {"O=c1ccc2cccc3cccc1c23", false},
        {"O=c1cccc([nH]1)C12CC3CC(CC(C3)C1)C2", true},
        {"C1(=O)C(=O)N(C)C2CCCCn3c2nc(cc3=O)C(=O)NCc2c(cccc2)CCCN1C", false},
        {"O=c1cccc([nH]1)C12C3C1C1C2C31", true},
        {"O=c1c2ccccc2[nH]c2ccccc12", false},
        {"O=c1[nH]c2ccccc2c2ccccc12", false},
        {"O=c1cccc[nH]1", false},
        {"Cn1ccc(=O)cc1", false},
        {"Cc1c[nH]c(=O)[nH]c1=O", false},
        {"O=C(O)c1cn(C2CC2)c2cc(N3CCNCC3)c(F)cc2c1=O", false},
        {"CCCc1nn(C)c2c(=O)[nH]c(-c3cc(S(=O)(=O)N4CCN(C)CC4)ccc3OCC)nc12", false},
        {"CCCC1=NN(C)c2c1nc([nH]c2=O)-c1cc(ccc1OCC)S(=O)(=O)N1CCN(C)CC1", false},
        {"O=c1ccoc(=O)c1", false},
    };
    auto ring_atoms = [](zkit_ens *ens) {
        std::map<zkit_chemobj *, int> pos;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) pos.emplace(o, static_cast<int>(pos.size()));
        std::vector<std::vector<int>> v;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            std::vector<int> r;
            for (uint32_t i = 0; i < c->nobjs; i++) r.push_back(pos[c->objs[i]]);
            v.push_back(r);
        }
        return v;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        Decoded d(c.smiles);
        ASSERT_NE(d.ens, nullptr);
        auto *major = reinterpret_cast<zkit_majorobj *>(d.ens);
        if (!c.kept) {
            EXPECT_EQ(d.ens->r.n, 0u);
            ASSERT_EQ(ZBconstructRings(d.ens, nullptr), &d.ens->r);
            EXPECT_GT(d.ens->r.n, 0u);
            continue;
        }
        EXPECT_TRUE(d.ens->r.status.setup);
        EXPECT_GT(d.ens->r.n, 0u);
        EXPECT_NE(ZBneedValid(ZBPROP("R_TYPE"), major, nullptr, nullptr), 0);
        std::vector<zkit_chemobj *> objects;
        for (zkit_chemobj *o = d.ens->r.first; o; o = o->next) objects.push_back(o);
        const std::vector<std::vector<int>> decoded = ring_atoms(d.ens);
        ASSERT_EQ(ZBconstructRings(d.ens, nullptr), &d.ens->r);
        std::vector<zkit_chemobj *> after;
        for (zkit_chemobj *o = d.ens->r.first; o; o = o->next) after.push_back(o);
        EXPECT_EQ(after, objects);
        ASSERT_NE(ZBdestroyRings(d.ens, 0, nullptr), 0);
        ASSERT_EQ(ZBconstructRings(d.ens, nullptr), &d.ens->r);
        EXPECT_EQ(ring_atoms(d.ens), decoded);
    }
}

// Decoding aromatic text into an ensemble that already has atoms (whose
// scratch cells a decode of its own left as they were) settles the new
// atoms' Kekule form as a decode into a new ensemble does: each heavy atom
// in list order with the same element, sum of bond orders and hydrogens.
TEST(SmilesRead, KekuleFormAlikeIntoAnEnsembleThatHasAtoms) {
    // (element, sum of bond orders, hydrogen neighbours) of the heavy atoms
    auto heavy = [](zkit_ens *ens) {
        std::vector<std::vector<int>> v;
        for (zkit_atom *a : atoms_of(ens)) {
            const int z = val(ens, a, "A_ELEMENT");
            if (z == 1) continue;
            int sum = 0, h = 0;
            for (uint32_t k = 0; k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                zkit_atom *y = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
                sum += val(ens, b, "B_ORDER");
                if (val(ens, y, "A_ELEMENT") == 1) h++;
            }
            v.push_back({z, sum, h});
        }
        return v;
    };
    const char *firsts[] = {"C", "c1ccccc1", "CC(=O)Nc1ccc(O)cc1", "[NH4+]"};
    const char *texts[] = {"c1ccccc1",       "c1ccc2ccccc2c1",        "c1ccncc1",
                           "c1cc[nH]c1",     "O=c1cccc[nH]1",         "c1ccc(-c2ccccc2)cc1",
                           "Cc1ccc(O)cc1",   "c1ccc2[nH]ccc2c1",      "o1cccc1",
                           "OC(=O)c1ccccn1", "Cn1cnc2c1c(=O)n(C)c(=O)n2C", "c1ccc2c(c1)oc1ccccc12"};
    for (const char *first : firsts)
        for (const char *text : texts) {
            zkit_ens *alone = ZBdecodeSmilesString(nullptr, first, 0, nullptr, nullptr, nullptr);
            zkit_ens *other = ZBdecodeSmilesString(nullptr, text, 0, nullptr, nullptr, nullptr);
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, first, 0, nullptr, nullptr, nullptr);
            ASSERT_TRUE(alone && other && ens) << first << " " << text;
            ASSERT_EQ(ZBdecodeSmilesString(ens, text, 0, nullptr, nullptr, nullptr), ens) << first << " " << text;
            std::vector<std::vector<int>> want = heavy(alone);
            const std::vector<std::vector<int>> more = heavy(other);
            want.insert(want.end(), more.begin(), more.end());
            EXPECT_EQ(heavy(ens), want) << first << " " << text;
            for (zkit_ens *e : {alone, other, ens}) ZBdestroyEns(e, nullptr);
        }
}

TEST(SmilesRead, AtomUsesElectronPairInAromaticSystem) {
    Decoded d("C1=CNC=C1");  // atoms C C N C C, bonds with B_TYPE 2
    ASSERT_NE(d.ens, nullptr);
    PropAccess arom, bt, order;
    ZBinitPac(&arom, nullptr);
    ZBinitPac(&bt, nullptr);
    ZBinitPac(&order, nullptr);
    ASSERT_TRUE(ZBattachProp(ZBPROP("A_ISAROMATIC"), d.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &arom));
    ASSERT_TRUE(ZBneed(ZBPROP("B_TYPE"), reinterpret_cast<zkit_majorobj *>(d.ens), 0, nullptr, &bt));
    ASSERT_TRUE(ZBneed(ZBPROP("B_ORDER"), reinterpret_cast<zkit_majorobj *>(d.ens), 0, nullptr, &order));
    std::vector<zkit_atom *> as = atoms_of(d.ens);
    for (int i = 0; i < 5; i++) static_cast<zkit_chemobj *>(static_cast<void *>(as[i]))->pval[arom.slot].l = 1;
    EXPECT_EQ(ZBatomUsesEpairInAromat(as[2], &arom, &bt, &order), 1);  // the NH
    EXPECT_EQ(ZBatomUsesEpairInAromat(as[0], &arom, &bt, &order), 0);  // C=C in the ring
    EXPECT_EQ(ZBatomUsesEpairInAromat(as[5], &arom, &bt, &order), 0);  // a hydrogen: not flagged
    static_cast<zkit_chemobj *>(static_cast<void *>(as[1]))->pval[arom.slot].l = 0;
    EXPECT_EQ(ZBatomUsesEpairInAromat(as[0], &arom, &bt, &order), 1);  // its partner is not flagged
    EXPECT_EQ(ZBatomUsesEpairInAromat(nullptr, &arom, &bt, &order), 0);
}

TEST(SmilesRead, ParitySort) {
    int a[] = {1, 3, 4, 5};
    EXPECT_EQ(ZBparitySort(a, 4), 1);
    EXPECT_EQ(a[0], 5);
    int b[] = {1, 2, 3};
    EXPECT_EQ(ZBparitySort(b, 3), -1);
    EXPECT_EQ(ZBparitySort(b, 1), 1);
}

// Every arrangement of two to five values drawn from 0..3 (ties among
// them): the values end in descending order and the parity is that of the
// exchanges of neighbours out of order that put them there.
TEST(SmilesRead, ParitySortOfEveryArrangement) {
    for (int n = 2; n <= 5; n++) {
        int total = 1;
        for (int i = 0; i < n; i++) total *= 4;
        for (int code = 0; code < total; code++) {
            int v[5], want[5];
            for (int i = 0, c = code; i < n; i++, c /= 4) v[i] = want[i] = c % 4;
            int parity = 1;
            for (bool swapped = true; swapped;) {
                swapped = false;
                for (int i = 0; i + 1 < n; i++)
                    if (want[i] < want[i + 1]) {
                        std::swap(want[i], want[i + 1]);
                        parity = -parity;
                        swapped = true;
                    }
            }
            SCOPED_TRACE(testing::Message() << "n " << n << " code " << code);
            EXPECT_EQ(ZBparitySort(v, n), parity);
            for (int i = 0; i < n; i++) EXPECT_EQ(v[i], want[i]);
        }
    }
}

}  // namespace

namespace {

// The superatom name of an atom, "" when it has none.
std::string superatom_name(zkit_ens *ens, zkit_atom *a) {
    const int s = slot_of(ens, "A_SUPERATOMSTRING");
    auto *c = reinterpret_cast<zkit_chemobj *>(a);
    if (s < 0 || s >= c->pvslot_alloc || !c->pval[s].S.s) return "";
    return c->pval[s].S.s;
}

}  // namespace

// The extended atom notation names what the bracket grammar cannot read;
// without it such brackets are syntax errors.
TEST(SmilesRead, ExtendedNotationNamesSuperatoms) {
    struct Case {
        const char *text;
        unsigned flags;
        int atom;          // index of the atom looked at
        int type;          // its A_TYPE, 0: decoding fails
        const char *name;  // its superatom name
        size_t natoms;
    };
    const Case cases[] = {
        {"C[Ala]C", 0x20, 1, 16, "Ala", 9},
        {"[Thr]", 0x20, 0, 16, "Thr", 1},
        {"[Ser]O", 0x20, 0, 16, "Ser", 3},
        {"C[~Boc-2.1]", 0x20, 1, 16, "Boc-2.1", 5},
        {"C['tert butyl]']", 0x20, 1, 16, "tert butyl]", 5},
        {"C[R1]", 0x20, 1, 16, "R1", 5},
        {"[L2]C", 0x20, 0, 16, "L2", 5},
        {"C[Xyz 12]", 0x20, 1, 16, "Xyz 12", 5},
        {"[C;D3]", 0x20, 0, 16, "C;D3", 1},
        {"C[Unclosed", 0x20, 1, 16, "Unclosed", 5},
        {"[CH4]", 0x20, 0, 1, "", 5},             // plain brackets read as ever
        {"C[Ala]C", 0, 0, 0, "", 0},               // no extended notation
        {"C[[Het]]", 0x10000, 1, 16, "[Het]", 5},  // a Beilstein-style symbol
        {"C[[Het]]", 0, 0, 0, "", 0},
        {"C[[Foo]]", 0x10000, 0, 0, "", 0},        // not a symbol
        {"[Ala][Ala]", 0x20, 1, 16, "Ala", 2},
        {"C[Ala]", 0x30, 1, 16, "Ala", 5},         // SMARTS mode: unreadable query content
    };
    for (const Case &c : cases) {
        Decoded d(c.text, c.flags);
        if (!c.type) {
            EXPECT_EQ(d.ens, nullptr) << c.text;
            EXPECT_EQ(d.error, 138) << c.text;
            continue;
        }
        ASSERT_NE(d.ens, nullptr) << c.text << ": " << d.message;
        auto as = atoms_of(d.ens);
        ASSERT_EQ(as.size(), c.natoms) << c.text;
        zkit_atom *a = as[static_cast<size_t>(c.atom)];
        EXPECT_EQ(val(d.ens, a, "A_TYPE"), c.type) << c.text;
        EXPECT_EQ(superatom_name(d.ens, a), c.name) << c.text;
        if (c.type == 16) {
            EXPECT_EQ(val(d.ens, a, "A_ELEMENT"), 0) << c.text;
        }
        // The structure is written out again without harm.
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(d.ens), 0, nullptr, &pac);
        ZBresetError(-1);
    }
}

namespace {

std::string repeated(const char *head, const char *unit, int n) {
    std::string s = head;
    for (int i = 0; i < n; i++) s += unit;
    return s;
}

}  // namespace

// Structures of more than 4,096 atoms take the decoder's walks over its own
// records (bonds reached through the atoms): every scratch cell is cleared
// afterwards, every atom has its electrons, hydrogens and stereo as in a
// small structure of the same units.
TEST(SmilesRead, LargeStructuresEndAsSmallOnes) {
    struct Row {
        const char *head, *unit;
        int atoms_per_unit, double_bonds_per_unit;
    } rows[] = {
        {"C", "C", 3, 0},               // chain: CH2 units
        {"C", "/C=C/C", 7, 1},          // trans double bonds from direction marks
        {"", "C1CCCCC1", 16, 0},        // ring closures
        {"", "c1ccccc1", 10, 3},        // phenylene chain (Kekule form)
    };
    for (const Row &r : rows) {
        for (int n : {20, 1500}) {
            const std::string text = repeated(r.head, r.unit, n);
            SCOPED_TRACE(std::string(r.unit) + " x " + std::to_string(n));
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), 0x400,
                                                  nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            EXPECT_GE(static_cast<int>(ens->a.n), r.atoms_per_unit * n);
            EXPECT_LE(static_cast<int>(ens->a.n), r.atoms_per_unit * n + 8);
            const bool marked = std::strchr(r.unit, '/') != nullptr;
            int scratch = 0, odd = 0, doubles = 0, stereo = 0;
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                scratch += o->scratch.ll != 0;
                odd += val(ens, o, "A_FREE_ELECTRONS") != 0;
            }
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                scratch += o->scratch.ll != 0;
                doubles += val(ens, o, "B_ORDER") == 2;
                stereo += marked && val(ens, o, "B_LABEL_STEREO") != 0;
            }
            EXPECT_EQ(scratch, 0);
            EXPECT_EQ(odd, 0);
            EXPECT_EQ(doubles, r.double_bonds_per_unit * n);
            if (marked) {
                EXPECT_EQ(stereo, n);
            }
            ZBdestroyEns(ens, nullptr);
        }
    }
}

// The hydrogens the decode adds, small structures and large ones alike
// (past 4,096 atoms their records are found by the long walk), each carry
// the implicit mark, no charge and no odd electron, and are bonded to a
// heavy atom; no other atom carries the mark (a written "[H]" is no
// implicit hydrogen, the count of a bracket atom gives implicit ones).
TEST(SmilesRead, AddedHydrogensAloneCarryTheImplicitMark) {
    const struct {
        const char *unit;
        int implicit, written;  // hydrogens per unit: added, written
    } rows[] = {{"C", 2, 0}, {"C([H])", 1, 1}, {"c1ccccc1", 4, 0}, {"[NH2+]", 2, 0}, {"C(=O)O", 0, 0}};
    for (const auto &r : rows) {
        for (int n : {20, 1500}) {
            const std::string text = repeated("", r.unit, n);
            SCOPED_TRACE(std::string(r.unit) + " x " + std::to_string(n));
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), 0x400,
                                                  nullptr, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            auto other_end = [](zkit_bond *b, zkit_atom *a) { return b->atoms[0] == a ? b->atoms[1] : b->atoms[0]; };
            int marked = 0, unmarked = 0, wrong = 0;
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                const bool mark = val(ens, o, "A_IMPLICIT") == 1;
                if (val(ens, o, "A_ELEMENT") != 1) {
                    wrong += mark;
                    continue;
                }
                (mark ? marked : unmarked)++;
                if (!mark) continue;
                auto *h = reinterpret_cast<zkit_atom *>(o);
                wrong += val(ens, o, "A_FORMAL_CHARGE") != 0 || val(ens, o, "A_FREE_ELECTRONS") != 0 ||
                         h->nabonds != 1 || val(ens, other_end(h->bonds[0], h), "A_ELEMENT") == 1;
            }
            // (the chain's ends take one more each)
            EXPECT_GE(marked, r.implicit * n) << text.substr(0, 40);
            EXPECT_LE(marked, r.implicit * n + 4);
            EXPECT_EQ(unmarked, r.written * n);
            EXPECT_EQ(wrong, 0);
            ZBdestroyEns(ens, nullptr);
        }
    }
}

// Records of very large structures share their memory blocks: each record
// still goes on its own (deleted, moved when its bond room grows) and each
// structure outlives the other ones it was made beside, its copy outlives it.
TEST(SmilesRead, LargeStructuresKeepTheirRecordsThroughEdits) {
    const std::string text(20000, 'C');
    auto decode = [&text] {
        return ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), 0x400, nullptr,
                                     nullptr, nullptr);
    };
    // Atoms by element, and whether the labels are 1..n.
    auto census = [](zkit_ens *ens, int *carbons, int *hydrogens) {
        *carbons = *hydrogens = 0;
        std::vector<int> labels;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            const int z = val(ens, o, "A_ELEMENT");
            *carbons += z == 6;
            *hydrogens += z == 1;
            labels.push_back(val(ens, o, "A_LABEL"));
        }
        std::sort(labels.begin(), labels.end());
        for (size_t i = 0; i < labels.size(); i++)
            if (labels[i] != static_cast<int>(i) + 1) return false;
        return true;
    };
    zkit_ens *first = decode(), *second = decode();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ZBdestroyEns(first, nullptr);
    zkit_ens *third = decode();  // (made where the first one was)
    ASSERT_NE(third, nullptr);
    int c = 0, h = 0;
    EXPECT_TRUE(census(second, &c, &h));
    EXPECT_EQ(c, 20000);
    EXPECT_EQ(h, 40002);
    // Every third hydrogen goes; every hundredth carbon takes a bond to the
    // carbon after the next one beyond its four (its record grows).
    std::vector<zkit_atom *> gone, carbons;
    int k = 0;
    for (zkit_chemobj *o = second->a.first; o; o = o->next) {
        const int z = val(second, o, "A_ELEMENT");
        if (z == 1 && k++ % 3 == 0) gone.push_back(reinterpret_cast<zkit_atom *>(o));
        if (z == 6) carbons.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    for (zkit_atom *a : gone) EXPECT_EQ(ZBdeleteAtom(a, 0, 0, nullptr), 1);
    int added = 0;
    for (size_t i = 0; i + 2 < carbons.size(); i += 100) {
        ASSERT_NE(ZBaddBond(&carbons[i], &carbons[i + 2], 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
        added++;
    }
    EXPECT_EQ(second->a.n, 60002u - gone.size());
    EXPECT_EQ(second->b.n, 60001u - gone.size() + static_cast<unsigned>(added));
    zkit_ens *copy = ZBdupEnsSimple(second, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    ZBdestroyEns(second, nullptr);
    EXPECT_EQ(copy->a.n, 60002u - gone.size());
    EXPECT_EQ(copy->b.n, 60001u - gone.size() + static_cast<unsigned>(added));
    EXPECT_TRUE(census(third, &c, &h));
    EXPECT_EQ(c, 20000);
    EXPECT_EQ(h, 40002);
    ZBdestroyEns(third, nullptr);
    census(copy, &c, &h);
    EXPECT_EQ(c, 20000);
    EXPECT_EQ(h, 40002 - static_cast<int>(gone.size()));
    ZBdestroyEns(copy, nullptr);
}

// A thread's working arrays keep the room a very large structure grew them
// to for the next one and give it back at a decode of a short text: every
// decode of such a sequence on one thread gives what a decode of its text
// alone on a fresh thread gives.  (The texts grow the atom records, the
// ring closures and the open branches past the kept size, one at a time.)
TEST(SmilesRead, DecodesAfterVeryLargeOnesAreUnchanged) {
    std::string chain(20000, 'C'), rings, branches, boundary(8188, 'C');
    for (int i = 0; i < 4000; i++) rings += "C1CC1";
    for (int i = 0; i < 17000; i++) branches += "C(";
    branches += "C";
    for (int i = 0; i < 17000; i++) branches += ")";
    const std::string small = "c1ccc(cc1)C(=O)[O-].[Na+]";
    const std::vector<const std::string *> order = {&chain, &chain, &small, &rings, &boundary, &branches,
                                                    &small, &branches, &rings, &chain, &boundary, &small};
    auto print = [](const std::string &text) {
        Decoded d(text.c_str());
        EXPECT_NE(d.ens, nullptr) << d.message;
        return d.ens ? fingerprint(d.ens) : std::string();
    };
    std::map<const std::string *, std::string> alone;
    for (const std::string *t : order)
        if (!alone.count(t)) std::thread([&] { alone[t] = print(*t); }).join();
    std::thread([&] {
        for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(print(*order[i]), alone[order[i]]) << "decode " << i;
    }).join();
}

namespace {

// The values of every definition on a list, by name, member after member;
// and the number of members with a value or filter byte in a descriptor
// that holds no definition.
struct ListValues {
    std::map<std::string, std::vector<long long>> values;
    int stray = 0;
};

// One text decoded into an ensemble of its own and into a caller's empty
// one (a null member where that decode failed); both destroyed with it.
struct OwnAndCallers {
    zkit_ens *own = nullptr, *callers = nullptr;
    explicit OwnAndCallers(const std::string &text) {
        const auto n = static_cast<ssize_t>(text.size());
        own = ZBdecodeEnsFromString(nullptr, text.c_str(), n, 0x400, nullptr, nullptr, nullptr);
        callers = ZBcreateEns(0, nullptr, nullptr);
        if (callers && !ZBdecodeEnsFromString(callers, text.c_str(), n, 0x400, nullptr, nullptr, nullptr)) {
            ZBdestroyEns(callers, nullptr);
            callers = nullptr;
        }
    }
    ~OwnAndCallers() {
        if (own) ZBdestroyEns(own, nullptr);
        if (callers) ZBdestroyEns(callers, nullptr);
    }
    OwnAndCallers(const OwnAndCallers &) = delete;
    OwnAndCallers &operator=(const OwnAndCallers &) = delete;
};

ListValues list_values(zkit_control *list) {
    ListValues v;
    const int n = static_cast<int>(list->status.pvslot_alloc);
    for (zkit_chemobj *o = list->first; o; o = o->next)
        for (int i = 0; i < n && i < o->pvslot_alloc; i++) {
            PropDefinitionP ps = list->propdesc[i].ps;
            if (!ps) {
                v.stray += std::memcmp(&o->pval[i], &pv_null, sizeof pv_null) != 0 || o->ok[i] != 0;
                continue;
            }
            // (plain numbers and bit sets; values with data of their own
            // are left out)
            if (!(ps->pvtype >= P_UNKNOWN && ps->pvtype <= P_DOUBLE) && ps->pvtype != P_BIT) continue;
            std::string name = ps->author.itemname ? ps->author.itemname : "?";
            name += "#" + std::to_string(list->propdesc[i].status.nthofset);
            long long bits = 0;
            std::memcpy(&bits, &o->pval[i], sizeof bits);
            v.values[name].push_back(bits);
        }
    return v;
}

}  // namespace

// The decode of a new ensemble leaves the cells of slots it attaches among
// members it made itself as they come (they hold the null value); the values
// every member ends with are those of the same decode into an empty
// ensemble of a caller, whose slots are filled member by member, and no
// member holds a value in a descriptor without a definition.
TEST(SmilesRead, OwnEnsembleValuesAsInACallersEnsemble) {
    const std::string texts[] = {
        "CCO", "C[C@H](N)C(=O)O", "F/C=C/Cl", "c1ccccc1O", "[13CH3][NH3+].[Cl-]", "C1CC[C@@H]2CCCC[C@H]2C1",
        "[2H]C([2H])([2H])c1ccc[nH]1", "C=C=C", "[Fe+2].[O-]C(=O)C", "CC(C)(C)[Si](C)(C)O[P@@](=O)(S)N",
        // charged, hypervalent and bracketed atoms without aromatic ones
        "[CH+](C)(C)C", "OS(=O)(=O)O", "C[N+](C)(C)C", "[O-][N+](=O)CC[CH2][CH]", "[H][H]", "[OH-]",
        repeated("C", "C", 2000), repeated("C", "/C=C/C", 700), repeated("", "c1ccccc1", 600),
        repeated("N", "[C@@H](C)", 1500),
        // aromatic input settled with and without the ring list, radicals
        // that take a hydrogen afterwards
        "c1ccc2[nH]ccc2c1", "Cn1ccnc1", "c1cc[nH]cc1", "[cH]1cccc1", "c1ccc2c(c1)[cH]c1ccccc12", "c1cccc1",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const OwnAndCallers d(text);
        ASSERT_NE(d.own, nullptr);
        ASSERT_NE(d.callers, nullptr);
        for (int list = 0; list < 2; list++) {
            SCOPED_TRACE(list ? "bonds" : "atoms");
            const ListValues mine = list_values(list ? &d.own->b : &d.own->a);
            const ListValues theirs = list_values(list ? &d.callers->b : &d.callers->a);
            EXPECT_EQ(mine.stray, 0);
            EXPECT_EQ(theirs.stray, 0);
            EXPECT_FALSE(mine.values.empty());
            for (const auto &kv : mine.values) {
                auto it = theirs.values.find(kv.first);
                if (it != theirs.values.end()) {
                    EXPECT_EQ(kv.second, it->second) << kv.first;
                }
            }
        }
    }
}

namespace {

// A definition's default text changed for the life of the object (the
// decoded default read again), then given back.
class ChangedDefault {
public:
    ChangedDefault(const char *name, const char *text) : ps_(ZBgetPropDefinition(ZBPROP(name), 2)) {
        if (!ps_) return;
        old_ = ps_->pdefault;
        ps_->pdefault = ZBdupString(text, nullptr);
        __atomic_and_fetch(&ps_->pstatus, ~PS_DEFAULTDECODED, __ATOMIC_RELEASE);
    }
    ~ChangedDefault() {
        if (!ps_) return;
        ZBfree(ps_->pdefault);
        ps_->pdefault = old_;
        __atomic_and_fetch(&ps_->pstatus, ~PS_DEFAULTDECODED, __ATOMIC_RELEASE);
    }
    PropDefinitionP definition() const { return ps_; }

private:
    PropDefinitionP ps_;
    char *old_ = nullptr;
};

}  // namespace

// The records a decode makes, hydrogens among them, hold value for value
// what the same decode gives on a new thread, which has kept nothing from
// decodes before: also when a decode before it on this thread left rows
// for atom lists laid out otherwise, when an atom definition is made and
// attached, its default changed or a default of the decode's own changed,
// and when the definition is deleted again.
TEST(SmilesRead, HydrogensHoldWhatANewThreadGivesThem) {
    const std::string texts[] = {"CCO", "C[C@H](N)C(=O)O", "c1ccccc1O", "[NH4+].[Cl-]", "F/C=C/Cl"};
    // The values of the atoms and bonds of text decoded into an ensemble of
    // its own, or into a caller's with extra attached with its default.
    auto decoded = [](const std::string &text, PropDefinitionP extra) {
        std::pair<ListValues, ListValues> v;
        const auto n = static_cast<ssize_t>(text.size());
        zkit_ens *ens = nullptr;
        if (extra) {
            ens = ZBcreateEns(0, nullptr, nullptr);
            EXPECT_NE(ZBattachProp(ZBPROP(extra->author.itemname), ens, ATTACH_SETDEFAULT, nullptr, nullptr), 0);
            if (!ZBdecodeEnsFromString(ens, text.c_str(), n, 0x400, nullptr, nullptr, nullptr)) {
                ZBdestroyEns(ens, nullptr);
                ens = nullptr;
            }
        } else {
            ens = ZBdecodeEnsFromString(nullptr, text.c_str(), n, 0x400, nullptr, nullptr, nullptr);
        }
        EXPECT_NE(ens, nullptr);
        if (!ens) return v;
        v = {list_values(&ens->a), list_values(&ens->b)};
        ZBdestroyEns(ens, nullptr);
        return v;
    };
    // (warm: the decode before, on this thread, into an ensemble laid out
    // as for that definition)
    auto same = [&](const char *step, PropDefinitionP extra, PropDefinitionP warm, const char *name = nullptr,
                    long long value = 0) {
        SCOPED_TRACE(step);
        for (const std::string &text : texts) {
            SCOPED_TRACE(text);
            decoded(text, warm);
            const auto here = decoded(text, extra);
            std::pair<ListValues, ListValues> fresh;
            std::thread([&] { fresh = decoded(text, extra); }).join();
            EXPECT_EQ(here.first.values, fresh.first.values);
            EXPECT_EQ(here.second.values, fresh.second.values);
            EXPECT_EQ(here.first.stray, 0);
            if (!name) continue;
            // (the hydrogens hold the default given)
            auto el = here.first.values.find("A_ELEMENT#0");
            auto it = here.first.values.find(std::string(name) + "#0");
            ASSERT_NE(el, here.first.values.end());
            ASSERT_NE(it, here.first.values.end());
            ASSERT_EQ(el->second.size(), it->second.size());
            int hydrogens = 0;
            for (size_t i = 0; i < el->second.size(); i++) {
                if (el->second[i] != 1) continue;
                hydrogens++;
                EXPECT_EQ(it->second[i], value) << "atom " << i;
            }
            EXPECT_GT(hydrogens, 0);
        }
    };
    same("as started", nullptr, nullptr);
    {
        ChangedDefault changed("A_LABEL_STEREO", "3");
        ASSERT_NE(changed.definition(), nullptr);
        same("a default of the decode changed", nullptr, nullptr);
    }
    same("that default given back", nullptr, nullptr);
    PropDefinitionP extra = ZBdefineSimpleProperty(P_ATOM, "HROWEXTRA", P_INT, 0, nullptr);
    ASSERT_NE(extra, nullptr);
    {
        ChangedDefault seven("A_HROWEXTRA", "7");
        same("a definition made and attached", extra, extra, "A_HROWEXTRA", 7);
        same("attached after a decode without it", extra, nullptr, "A_HROWEXTRA", 7);
        same("left out after a decode with it", nullptr, extra);
        ChangedDefault nine("A_HROWEXTRA", "9");
        same("its default changed", extra, extra, "A_HROWEXTRA", 9);
    }
    EXPECT_NE(ZBdeletePropDefinition(extra, nullptr), 0);
    same("the definition deleted", nullptr, nullptr);
}

// What a thread kept from its decodes is not used after a shutdown and a
// new start (the definitions it was made of are gone): the records a
// decode makes then hold what a new thread's decode gives them.
TEST(SmilesRead, DecodesAfterARestartHoldWhatANewThreadGives) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the child starts a thread, and the thread sanitizer does not support starting threads after "
                    "a multi-threaded fork";
#endif
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string texts[] = {"CCO", "C[C@H](N)C(=O)O", "c1ccccc1O"};
        auto decoded = [](const std::string &text) {
            std::pair<ListValues, ListValues> v;
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), static_cast<ssize_t>(text.size()), 0x400,
                                                  nullptr, nullptr, nullptr);
            if (!ens) return v;
            v = {list_values(&ens->a), list_values(&ens->b)};
            ZBdestroyEns(ens, nullptr);
            return v;
        };
        int code = 0;
        for (int round = 0; round < 3 && !code; round++) {
            for (const std::string &text : texts) {
                decoded(text);
                const auto here = decoded(text);
                std::pair<ListValues, ListValues> fresh;
                std::thread([&] { fresh = decoded(text); }).join();
                if (here.first.values.empty() || here.first.values != fresh.first.values ||
                    here.second.values != fresh.second.values || here.first.stray)
                    code = 1 + round;
            }
            ZBshutdown();
            ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Slots the decode attaches among members it made itself take a default
// that is not the null value into every member, as the same decode into a
// caller's empty ensemble gives them.
TEST(SmilesRead, OwnEnsembleCellsTakeDefaultsThatAreNotNull) {
    // heavy: the decode sets the value of every hydrogen (A_IMPLICIT), so
    // that the default shows on the other atoms alone.
    struct Case {
        const char *name, *text;
        long long value;
        bool heavy;
    };
    const Case cases[] = {{"B_LABEL_STEREO", "5", 5, false}, {"A_LABEL_STEREO", "3", 3, false}, {"A_IMPLICIT", "1", 1, true}};
    const std::string texts[] = {"CCO", "C[C@H](N)C(=O)O", "F/C=C/Cl", "c1ccccc1O", repeated("C", "C", 300)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChangedDefault changed(c.name, c.text);
        ASSERT_NE(changed.definition(), nullptr);
        const bool bonds = c.name[0] == 'B';
        for (const std::string &text : texts) {
            SCOPED_TRACE(text.substr(0, 40));
            const OwnAndCallers d(text);
            ASSERT_NE(d.own, nullptr);
            ASSERT_NE(d.callers, nullptr);
            const ListValues mine = list_values(bonds ? &d.own->b : &d.own->a);
            const ListValues theirs = list_values(bonds ? &d.callers->b : &d.callers->a);
            const std::string key = std::string(c.name) + "#0";
            auto m = mine.values.find(key), t = theirs.values.find(key);
            ASSERT_NE(m, mine.values.end());
            ASSERT_NE(t, theirs.values.end());
            EXPECT_EQ(m->second, t->second);
            // (members the decode gave no value of their own hold the default)
            if (!c.heavy) {
                EXPECT_NE(std::count(m->second.begin(), m->second.end(), c.value), 0);
                continue;
            }
            auto el = mine.values.find("A_ELEMENT#0");
            ASSERT_NE(el, mine.values.end());
            ASSERT_EQ(el->second.size(), m->second.size());
            for (size_t i = 0; i < m->second.size(); i++) {
                if (el->second[i] == 1) continue;
                EXPECT_EQ(m->second[i], c.value) << "atom " << i;
            }
        }
    }
}

// The counts the decode frees once it has added the hydrogens leave no value
// in any member, also where their definitions' defaults are not the null
// value and went into the new hydrogens.  (A default of the element groups
// that is not the null value makes the decode attach the counts after the
// groups, in the descriptors it held for them.)
// Element groups whose definition the adding of hydrogens does not
// invalidate stay with the decoded structure, valid, every atom holding
// its value from the element table; those it invalidates are given back
// (the decode's own structure and one decoded into a caller's ensemble).
TEST(SmilesRead, ElementGroupsStayWhenHydrogensLeaveThem) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_IUPAC_GROUP"), 2);
    ASSERT_NE(ps, nullptr);
    struct Mode {
        PropDefinitionP ps;
        uint32_t old;
        ~Mode() { ps->pinvalmode = old; }
    } mode{ps, ps->pinvalmode};
    const std::map<int, int> groups = {{1, 1}, {6, 14}, {7, 15}, {8, 16}};
    for (const bool leave : {true, false}) {
        if (leave) ps->pinvalmode = mode.old & ~(INVAL_SHUFFLE | INVAL_HADD);
        else ps->pinvalmode = mode.old | INVAL_HADD;
        for (const char *text : {"CCO", "c1ccccc1O", "C[C@H](N)C(=O)O", "O=C=O"}) {
            SCOPED_TRACE(testing::Message() << text << (leave ? " left" : " invalidated"));
            const OwnAndCallers d(text);
            for (zkit_ens *ens : {d.own, d.callers}) {
                ASSERT_NE(ens, nullptr);
                const bool hydrogens = ens->a.n > 3;
                const int group = slot_of(ens, "A_IUPAC_GROUP");
                EXPECT_EQ(group >= 0, leave || !hydrogens);
                if (group < 0) continue;
                EXPECT_TRUE(ens->a.propdesc[group].status.valid);
                for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                    const auto g = groups.find(val(ens, o, "A_ELEMENT"));
                    ASSERT_NE(g, groups.end());
                    EXPECT_EQ(o->pval[group].l, g->second);
                }
            }
        }
    }
}

TEST(SmilesRead, FreedCountsLeaveNoValueInHydrogens) {
    const char *const names[] = {"A_HYDROGENS_NEEDED", "A_VALENCE", "A_IUPAC_GROUP"};
    const std::string texts[] = {"CCO", "C[C@H](N)C(=O)O", "c1ccccc1O", repeated("C", "C", 300),
                                 repeated("C", "C", 9000)};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        ChangedDefault changed(name, "2");
        ASSERT_NE(changed.definition(), nullptr);
        for (const std::string &text : texts) {
            SCOPED_TRACE(text.substr(0, 40));
            const OwnAndCallers d(text);
            ASSERT_NE(d.own, nullptr);
            ASSERT_NE(d.callers, nullptr);
            EXPECT_EQ(list_values(&d.own->a).stray, 0);
            EXPECT_EQ(list_values(&d.callers->a).stray, 0);
        }
    }
}

namespace {

// The cells of the hydrogens the decode added (those after the first
// written ones, which the grammar made before them), in list order: for
// each one the charge, free electrons, implicit mark and isotope cells
// (value and ok byte; -1 and -1 for a slot it lacks) and the scratch cell.
std::vector<std::vector<long long>> added_hydrogens(zkit_ens *ens, int written) {
    const char *names[] = {"A_FORMAL_CHARGE", "A_FREE_ELECTRONS", "A_IMPLICIT", "A_ISOTOPE"};
    int slots[4];
    for (int k = 0; k < 4; k++) slots[k] = slot_of(ens, names[k]);
    std::vector<std::vector<long long>> v;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (val(ens, o, "A_ELEMENT") != 1 || written-- > 0) continue;
        std::vector<long long> row;
        for (int slot : slots) {
            if (slot < 0 || slot >= o->pvslot_alloc) {
                row.push_back(-1);
                row.push_back(-1);
                continue;
            }
            long long bits = 0;
            std::memcpy(&bits, &o->pval[slot], sizeof bits < sizeof(PropValue) ? sizeof bits : sizeof(PropValue));
            row.push_back(bits);
            row.push_back(o->ok[slot]);
        }
        row.push_back(o->scratch.ll);
        v.push_back(row);
    }
    return v;
}

}  // namespace

// The hydrogens the decode adds hold the charge 0, their free electrons and
// the implicit mark 1 over the default, all valid, and no isotope, whether
// the last walk over the records writes them or leaves them as the hydrogen
// step made them: a plain structure's hydrogens are alike alone and beside
// a part that takes a condition of leaving them away (aromatic atoms,
// direction marks, allene perception, stereo hydrogens) or keeps them left
// (an isotope kept, charged and radical atoms, written hydrogens), and hold
// them with the defaults of the charge and the implicit mark changed.
TEST(SmilesRead, AddedHydrogensHoldTheLastWalksCells) {
    const std::string plain[] = {"C", "CC", "CCO", "CC(C)(C)N", "C1CCCCC1", "OCC=CC#N", "CC(=O)[O-]",
                                 repeated("C", "C", 3000)};
    struct Beside {
        const char *text;
        int written;  // hydrogens the text writes
    } beside[] = {{"", 0},        {".c1ccccc1", 0}, {".F/C=C/F", 0}, {".CC=[C@]=CC", 0}, {".[H]/C(F)=C/F", 1},
                  {".[13CH4]", 0}, {".[NH4+]", 0},   {".[CH2]", 0},   {".[H][H]", 2}};
    auto check = [](size_t n, const std::vector<std::vector<long long>> &hs) {
        // (the walk's values: the charge 0 and the free electrons 0 of a
        // hydrogen on one single bond, valid; the implicit mark 1, valid)
        for (size_t i = 0; i < n && i < hs.size(); i++) {
            const auto &h = hs[i];
            ASSERT_EQ(h.size(), 9u);
            EXPECT_EQ(static_cast<int32_t>(h[0]), 0);
            EXPECT_EQ(h[1], 1);
            EXPECT_EQ(static_cast<int32_t>(h[2]), 0);
            EXPECT_EQ(h[3], 1);
            EXPECT_EQ(static_cast<int32_t>(h[4]), 1);
            EXPECT_EQ(h[5], 1);
        }
    };
    for (const std::string &p : plain) {
        SCOPED_TRACE(p.substr(0, 30));
        std::vector<std::vector<long long>> alone;
        for (const Beside &b : beside) {
            SCOPED_TRACE(b.text);
            const std::string text = p + b.text;
            Decoded d(text.c_str());
            ASSERT_NE(d.ens, nullptr) << d.message;
            const auto hs = added_hydrogens(d.ens, b.written);
            if (!*b.text) {
                alone = hs;
                ASSERT_FALSE(alone.empty());
                check(alone.size(), hs);
                // (no isotope decoded: the slot went, or holds none)
                for (const auto &h : hs)
                    if (h[6] != -1) {
                        EXPECT_EQ(h[6], 0);
                        EXPECT_EQ(h[7], 0);
                    }
                continue;
            }
            // (the plain part's hydrogens come first, as its atoms do)
            ASSERT_GE(hs.size(), alone.size());
            check(alone.size(), hs);
            for (size_t i = 0; i < alone.size(); i++) {
                // (the charge, free electrons and implicit cells; the
                // isotope slot and scratch as each decode leaves them)
                for (size_t k = 0; k < 6; k++) EXPECT_EQ(hs[i][k], alone[i][k]) << "hydrogen " << i << " cell " << k;
            }
        }
        // With other defaults the hydrogens still hold the walk's values.
        for (const char *def : {"A_FORMAL_CHARGE", "A_IMPLICIT"}) {
            SCOPED_TRACE(def);
            const ChangedDefault changed(def, "1");
            Decoded d(p.c_str());
            ASSERT_NE(d.ens, nullptr) << d.message;
            const auto hs = added_hydrogens(d.ens, 0);
            ASSERT_EQ(hs.size(), alone.size());
            check(hs.size(), hs);
        }
    }
}

// Atoms decoded into a caller's ensemble whose atom list the caller's own
// properties had filled: the slots the decode attaches after the grammar
// may lie past the cells of the atoms made before them, which then keep
// no values there (as the property code reads them, the default), and every
// value that has a cell is the one an ensemble of the decode's own holds.
TEST(SmilesRead, AtomsWithFewCellsKeepTheValuesTheyHaveCellsFor) {
    constexpr int kMost = 24;
    static const bool defined = [] {
        for (int i = 0; i < kMost; i++)
            if (!ZBdefineSimpleProperty(P_ATOM, ("FEWCELLS" + std::to_string(i)).c_str(), P_INT, 0, nullptr))
                return false;
        return true;
    }();
    ASSERT_TRUE(defined);
    const char *texts[] = {"CCO", "c1ccccc1O", "[NH4+].[Cl-]", "C[C@H](N)O", "F/C=C/F", "[13CH3]C(=O)[O-]",
                           "CC(=O)[O-].[Na+]", "[H]OC", "OC(=O)C(N)Cc1ccccc1", "[CH2]C"};
    const char *aprops[] = {"A_ELEMENT", "A_FORMAL_CHARGE", "A_FREE_ELECTRONS", "A_ISOTOPE", "A_IMPLICIT", "A_TYPE"};
    for (const char *t : texts) {
        Decoded own(t);
        ASSERT_NE(own.ens, nullptr);
        const std::vector<zkit_atom *> ref = atoms_of(own.ens);
        for (int k = 0; k <= kMost; k++) {
            SCOPED_TRACE(testing::Message() << t << " after " << k << " properties");
            zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
            ASSERT_NE(ens, nullptr);
            for (int i = 0; i < k; i++) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                ASSERT_TRUE(ZBattachProp(ZBPROP(("A_FEWCELLS" + std::to_string(i)).c_str()), ens,
                                         ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac));
            }
            ASSERT_EQ(ZBdecodeSmilesString(ens, t, 0, nullptr, nullptr, nullptr), ens);
            const std::vector<zkit_atom *> got = atoms_of(ens);
            ASSERT_EQ(got.size(), ref.size());
            for (size_t i = 0; i < got.size(); i++)
                for (const char *p : aprops) {
                    const int s = slot_of(ens, p), r = slot_of(own.ens, p);
                    auto *o = reinterpret_cast<zkit_chemobj *>(got[i]);
                    auto *q = reinterpret_cast<zkit_chemobj *>(ref[i]);
                    if (s < 0 || r < 0 || s >= o->pvslot_alloc || r >= q->pvslot_alloc) continue;
                    EXPECT_EQ(o->pval[s].l, q->pval[r].l) << p << " of atom " << i;
                    EXPECT_EQ(o->ok[s], q->ok[r]) << p << " of atom " << i;
                }
            const Summary a = summarise(ens), b = summarise(own.ens);
            EXPECT_EQ(a.natoms, b.natoms);
            EXPECT_EQ(a.nh, b.nh);
            EXPECT_EQ(a.ndouble, b.ndouble);
            EXPECT_EQ(a.nbonds, b.nbonds);
            ZBdestroyEns(ens, nullptr);
        }
    }
}

// Aromatic input with keto atoms in blocks of three or more fused rings
// (in a chain, angled, branched, with four-, five- and seven-rings, and
// rings about one atom): the bond orders in list order and the hydrogens,
// the same as where the decode builds the ring list for the keto step (with
// the resolver's trace on), and no ring list left where every block's rings
// follow from its shape.
TEST(SmilesRead, FusedKetoBlocksTakeTheirPinnedOrders) {
    struct Case {
        const char *smiles;
        const char *orders;
        int hydrogens;
        bool kept;  // the decode leaves a ring list
    };
    const Case cases[] = {
        {"O=c1c2ccccc2[nH]c2ccccc12", "21212121111212121111111111", 9, false},
        {"O=c1[nH]c2ccccc2c2ccccc12", "21112121211212121111111111", 9, false},
        {"O=c1c2ccccc2c(=O)c2ccccc12", "21212121121212121111111111", 8, false},
        {"COc1c2occc2cc2ccc(=O)oc12", "11211211211212111211111111", 8, false},
        {"Clc1ccc2nc3ccccc3c(=O)n2n1", "112121121212121112111111", 6, false},
        {"Cn1c(=O)n(C)c(=O)c2c1nc1sc3ncccc3c(=O)n21", "1121112121121121212112111111111111", 9, false},
        {"Cn1ccc2nc3oc4ccccc4c(=O)c3cc2c1=O", "1121211121212112121211121111111111", 10, false},
        {"O=c1ccc2cc3ccccc3cc2[nH]1", "21212121212112111111111111", 9, false},
        {"O=c1ccc2c3ccccc3c3ccccc3c2[nH]1", "212121212112121211211111111111111", 11, false},
        {"O=c1c2ccccc2c2ccc3c(=O)c4ccccc4c4ccc1c2c34", "2121212112121212121211212111211111111111111", 12, false},
        {"O=c1cc2ccccc2c2ccccc12", "212121121112121121111111111", 10, false},
        {"O=c1c2ccccc2-c2cccc3cccc1c23", "2121212112121212112111111111111", 10, false},
        {"O=c1ccc2ccc3cccc4ccc1c2c34", "212121211211211211121111111111", 10, false},
        {"O=c1ccc2cc3cc4cc5ccccc5cc4cc3cc2[nH]1", "2121212121212121121121121111111111111111", 13, false},
        {"S=c1[nH]c2ccccc2c2sc3ccccc3c12", "211121212111121212111211111111", 9, false},
        {"O=c1c2ccccc2oc2c1ccc1ccccc12", "21212121112112121212111111111111", 10, false},
        {"Cn1c(=O)c2cccc3c2c(c1=O)c1ccccc1c3", "1121212121111221212112111111111111", 11, false},
        {"O=c1ccc2c(o1)ccc1c2ccc2ccccc12", "21212111212112121212111111111111", 10, false},
        {"O=c1ccc2ccc3c4ccccc4c4ccccc4c3c2o1", "212121212121211212121112111111111111111", 12, false},
        {"O=c1c2ccccc2[nH]c2c1c1ccccc1c1ccccc21", "2121212111121121212112121211111111111111", 13, false},
        // (rings about one atom with a bridge and a keto ring at the middle
        // of three, an imide about one atom, spiro atoms on a fused block
        // and between two; one whose third shortest way is not the only one)
        {"O=c1ccc2c3n1CCc3ccc2", "212121111112121111111111", 9, false},
        {"c12c3cccc1ccn2ccc3=O", "2121211211121121111111", 7, false},
        {"Cn1c(=O)c2cccc3cccc(c1=O)c23", "112121212121112211111111111", 9, false},
        {"O=c1ccc2c([nH]1)CCC21CCCC1", "2121211111111111111111111111111", 15, false},
        {"C1(=O)Nc2ccccc2C12c1c(c(=O)cco1)OC=C2", "21121212111121212111121111111111", 9, false},
        {"C12C3C(CC=C1)(N(C)CC3)c1c([nH]c(=O)cc1)C2", "111121111111211121211111111111111111111", 18, true},
    };
    struct Form {
        std::string orders;
        int hydrogens = -1;
        unsigned rings = 0;
    };
    auto decode = [](const char *smiles, bool traced) {
        Form f;
        {
            TracedDecode d(smiles, traced);
            if (d.ens) {
                f.orders = bond_orders(d.ens);
                f.hydrogens = summarise(d.ens).nh;
                f.rings = d.ens->r.n;
            }
        }
        return f;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles);
        const Form plain = decode(c.smiles, false), traced = decode(c.smiles, true);
        EXPECT_EQ(plain.orders, c.orders);
        EXPECT_EQ(plain.hydrogens, c.hydrogens);
        EXPECT_EQ(plain.rings != 0, c.kept);
        EXPECT_EQ(traced.orders, c.orders);
        EXPECT_EQ(traced.hydrogens, c.hydrogens);
    }
}
