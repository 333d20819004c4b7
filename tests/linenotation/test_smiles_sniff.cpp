// SMILES sniffing: which texts may be SMILES, SMARTS or reaction SMILES.
#include <gtest/gtest.h>

#include "zorbek.h"

namespace {

TEST(SmilesSniff, Table) {
    struct Case {
        const char *text;
        int smarts, reaction, expected;
    } cases[] = {
        {"CCO", 1, 0, 1},
        {"c1ccccc1", 1, 0, 1},
        {"[Na+].[Cl-]", 1, 0, 1},
        {"CO2", 1, 0, 1},
        {"[13CH4]", 1, 0, 1},
        {"C{R}C", 1, 0, 1},
        {"  CCO\t", 1, 0, 1},
        {"ClCBr", 1, 0, 1},
        {"12345", 1, 0, 0},
        {"H2O", 1, 0, 0},
        {"C12345", 1, 0, 0},
        {"[1234C]", 1, 0, 0},
        {"[12;C]", 1, 0, 0},
        {"Jasmine", 1, 0, 0},
        {"benzene", 1, 0, 0},
        {"CCO ethanol", 1, 0, 0},
        {"C{Q}C", 1, 0, 0},
        {"InChI=1S/CH4/h1H4", 1, 0, 0},
        {"CC\\", 1, 0, 0},
        {")CC", 1, 0, 0},
        {".C", 1, 0, 0},
        {"CC>>CC", 1, 0, 0},
        {"CC>>CC", 1, 1, 1},
        {"C>C", 1, 1, 0},
        {"C{R}C", 0, 0, 0},
        {"C(C", 1, 0, 0},
        {"C\xc3\xa9", 1, 0, 0},
        {"", 1, 0, 0},
        {"[C@@H](F)Cl", 1, 0, 1},
        {"C1CCCCC1C12345678[C]", 1, 0, 0},
        {"[C]C123456789", 1, 0, 1},
        // the second letter of "Cl" and "Br" only after its first, outside
        // brackets and braces
        {"CCl", 1, 0, 1},
        {"ClCl", 1, 0, 1},
        {"Cll", 1, 0, 0},
        {"CBr", 1, 0, 1},
        {"Bl", 1, 0, 0},
        {"[C]l", 1, 0, 0},
        {"[Cl-].C", 1, 0, 1},
        {"C{C}l", 1, 0, 0},
        {"C(l)C", 1, 0, 0},
        // digit runs in and after brackets, brackets and branches in braces
        {"[123C]C1234", 1, 0, 1},
        {"C1234[C]", 1, 0, 1},
        {"C12345[C]", 1, 0, 0},
        {"[C12]", 1, 0, 1},
        {"[C1234]", 1, 0, 0},
        {"[[C]]", 1, 0, 1},
        {"C]C[", 1, 0, 1},
        {"C{(}C", 1, 0, 0},
        {"C{1}C", 1, 0, 1},
        {"C{R}{S}C", 1, 0, 1},
        // word ends: spaces after the word only, none in a brace
        {"CCO \t\n", 1, 0, 1},
        {"CCO\nC", 1, 0, 0},
        {"C{ }C", 1, 0, 0},
        {"C{R \n", 1, 0, 0},
        {"[C \n", 1, 0, 0},
        {"CC\r", 1, 0, 0},
        // branches counted beside letters, after digits and brackets
        {"CC(C)(C)C", 1, 0, 1},
        {"C((C)", 1, 0, 0},
        {"C(C))", 1, 0, 0},
        {"C1(C)CC1", 1, 0, 1},
        {"C1(CC1", 1, 0, 0},
        {"[CH](C)C", 1, 0, 1},
        {"[CH](C", 1, 0, 0},
        {"C(C{R})C", 1, 0, 1},
        {"C(C{R}C", 1, 0, 0},
        // query characters where SMARTS is allowed, in and out of brackets
        {"[C;!H0]~C", 1, 0, 1},
        {"[C;!H0]~C", 0, 0, 0},
        {"C$C", 1, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZBcheckSmilesCompatibility(c.text, c.smarts, c.reaction), c.expected) << c.text;
    EXPECT_EQ(ZBcheckSmilesCompatibility(nullptr, 1, 0), 0);
}

// Runs of ring numbers after an atom outside brackets: the two digits of a
// "%" number are not part of the run of single digits after them, and once
// a bracket was seen a run longer than nine digits passes when every digit
// closes an open ring number or opens one the run does not meet again.
TEST(SmilesSniff, RingNumberRuns) {
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        // a metal atom with "%10" and then eight or nine single digits
        {"[Fe++]%1047389562", 1},
        {"C(=C12)([C@-]3(C4=C51)SSS[C@@-]1(C6=7CN(C)C)C8=C9C%107)[Fe+2]3%109568412", 1},
        {"[Fe]%10123456789", 1},
        {"[Fe]%10%11123456789", 1},
        // ten single digits, all opened
        {"[Fe]1234567890", 1},
        {"C1CCCCC1[Fe]1234567890", 1},
        // every ring number closed and opened again: twenty digits
        {"C1.C2.C3.C4.C5.C6.C7.C8.C9.C0.[Fe]12345678901234567890", 1},
        {"C1.C2.C3.C4.C5.C6.C7.C8.C9.C0.[Fe]123456789012345678901", 0},
        {"[Fe]11111111111111111111", 0},
        // a ring number opened and met again on the same atom
        {"[Fe]12345678901", 0},
        {"[C]C1234567899", 0},
        {"[Na+].C12345678901", 0},
        {"[C]C123456789012345678901234567890", 0},
        // digits in brackets and "%" numbers open no single-digit ring
        {"[1C]C12345678901", 0},
        {"[C]%12C12345678901", 0},
        {"[C]1[13C]12345678901", 1},
        // before the first bracket: four single digits after a "%" number
        {"C%101234", 1},
        {"C%1012345", 0},
        {"C1234567890[Fe]", 0},
        // in a bracket: still three digits at most
        {"[Fe]1[1234C]", 0},
        // a run that meets its first number again passes only where that
        // number was open before it: opened by a single digit outside
        // brackets (in a brace too) or by a run before, never by a "%"
        // number or a digit in a bracket
        {"C1.[Fe]12345678901", 1},
        {"C{1}[Fe]12345678901", 1},
        {"C1{R}[Fe]12345678901", 1},
        {"C%11[Fe]12345678901", 0},
        {"[C1]C.[Fe]12345678901", 0},
        {"[Fe]1234567890.[Co]12345678901", 1},
        {"C1[Fe]1234567890.[Co]12345678901", 0},
        // the limits that stay
        {"[C]C123456789", 1},
        {"C12345", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(ZBcheckSmilesCompatibility(c.text, 1, 0), c.expected) << c.text;
}

}  // namespace
