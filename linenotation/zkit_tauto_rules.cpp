// The built-in tautomer rules: SMIRKS hydrogen shifts, each followed by a
// blank and the rule's name, with their transform flags.  The "a" tables
// hold the restricted rules, the "b" tables the full set; the 4.8 tables
// write the hetero substituent count "x", the older letter of "z".
#include "linenotation/zkit_tauto_rules_int.h"

namespace zbtauto {

// Holds four constant tables of hydrogen-shift reactions and a selector that picks one by
// compatibility level and strictness. In a row, the patterns left and right of ">>" describe the
// atoms before and after the shift, and the map numbers pair them up. ZBmakeTautoset walks the
// chosen table from the top to the row with null text, decoding each rule in turn, so that row
// must stay last. The whole string, name included, serves as the key in the decoder cache and as
// the text of the error for a rule that does not decode.
const TautoRule tx49a[] = {
    {"[O,S,Se,Te;X1:1]=[Cz1,Cz{1-2}R:2][CX4R{0-2}:3]([#1:4])[a,i:5]>>[#1:4][O,S,Se,Te;X2:1][Cz1:2]=[CX3:3][a,i:5] Restricted 1.3 enol/thioenol", 0, 0},
    {"[N,n,S,s,O,o,Se,Te:1]=[NX2,nX2,C,c,P,p:2]([N,n,S,O,Se,Te:3][#1:4])[i,a:5]>>[#1:4][N,n,S,O,Se,Te:1][NX2,nX2,C,c,P,p:2](=[N,n,S,s,O,o,Se,Te:3])[i,a:5] 1.3 Restricted hetero atom hydrogen shift", 0x204002, 0},
    {"[nX2,NX2,S,O,Se,Te:1]=[c,nX2:6][C,c:5]=[C,c,nX2:2][N,n,S,s,O,o,Se,Te:3][#1:4]>>[#1:4][N,n,S,O,Se,Te:1][C,c,nX2:6]=[C,c:5][C,c,nX2:2]=[NX2,S,O,Se,Te:3] 1.5 aro heteroatom H shift", 0, 0},
    {"[nX2,NX2,S,O,Se,Te,Cz0X3:1]=[c,C,NX2,nX2:6][C,c:5]=[C,c,NX2,nX2:2][C,c,NX2,nX2:7]=[C,c,NX2,nX2:8][N,n,S,s,O,o,Se,Te:3][#1:4]>>[#1:4][N,n,S,O,Se,Te,Cz0X4:1][C,c,NX2,nX2:6]=[C,c:5][C,c,NX2,nX2:2]=[C,c,NX2,nX2:7][C,c,NX2,nX2:8]=[NX2,S,O,Se,Te:3] 1.7 aro heteroatom H shift", 0, 0},
    {"[#1:4][N,n:1][C,c,n;e6:2]=[O,NX2,nX2:3]>>[NX2,nX2:1]=[C,c,n;e6:2][O,NX3,nX3:3][#1:4] Restricted 1.3 Aro heteroatom H shift", 0, 0},
    {"[#1:6][N,n:1][C,c,n;e6:2]=[C,c,n;e6:3][C,c,n;e6:4]=[O,NX2,nX2:5]>>[NX2,nX2:1]=[C,c,n;e6:2][C,c,n;e6:3]=[C,c,n;e6:4][O,NX3,nX3:5][#1:6] Restricted 1.5 Aro heteroatom H shift", 0, 0},
    {nullptr, 0, 0},
};

// Used in place of tx49a, not in addition to it: a caller walks one table only, so a rule wanted
// in both modes must stand in both. Nonzero flags replace the default instead of adding to it; the
// nitro rows run with 0x1 alone, plus the options ZBmakeTautoset adds to every rule. As an
// example, in the ionic nitro row hydrogen 1 leaves carbon 2 for oxygen 4, the double bond moves
// from 3=4 to 2=3, and the charges on nitrogen 3 and oxygen 5 stay as they were.
const TautoRule tx49b[] = {
    {"[O,S,Se,Te;X1:1]=[Cz1H0:2][C:5]=[C:6][CX4z0,NX3:3][#1:4]>>[#1:4][O,S,Se,Te;X2:1][Cz1:2]=[C:5][C:6]=[Cz0,N:3] 1.5 enol", 0, 0},
    {"[#1,a,O:5][NX2:1]=[Cz{1-2}:2][CX4R{0-2}:3][#1:4]>>[#1,a,O:5][NX3:1]([#1:4])[Cz{1-2}:2]=[C:3] Simple imine", 0, 0},
    {"[Cz0R0X3:1]([C:5])=[C:2][Nz0:3][#1:4]>>[#1:4][Cz0R0X4:1]([C:5])[c:2]=[nz0:3] Special imine", 0, 0},
    {"[#1:4][N:1][C;e6:2]=[O,NX2:3]>>[NX2,nX2:1]=[C,c;e6:2][O,N:3][#1:4] 1.3 Aro heteroatom H shift", 0, 0},
    {"[CX{2-3}z0,N,n,S,s,O,o,Se,Te:1]=[NX2,nX2,CX3,c,P,p:2][N,n,S,O,Se,Te:3][#1:4]>>[#1:4][CX4z0,N,n,S,O,Se,Te:1][NX2,nX2,CX3,c,P,p:2]=[N,n,S,s,O,o,Se,Te:3] 1.3 Hetero atom hydrogen shift", 0, 0},
    {"[nX2,NX2,S,O,Se,Te:1]=[C,c,nX2,NX2:6][C,c:5]=[C,c,nX2:2][N,n,S,s,O,o,Se,Te:3][#1:4]>>[#1:4][N,n,S,O,Se,Te:1][C,c,nX2,NX2:6]=[C,c:5][C,c,nX2:2]=[NX2,S,O,Se,Te:3] 1.5 aro heteroatom H shift (1)", 0, 0},
    {"[n,s,o:1]=[c,n:6][c:5]=[c,n:2][n,s,o:3][#1:4]>>[#1:4][n,s,o:1][c,n:6]=[c:5][c,n:2]=[n,s,o:3] 1.5 aro heteroatom H shift (2)", 0, 0},
    {"[nX2,NX2,S,O,Se,Te,Cz0X3:1]=[c,C,NX2,nX2:6][C,c:5]=[C,c,NX2,nX2:2][C,c,NX2,nX2:7]=[C,c,NX2,nX2:8][N,n,S,s,O,o,Se,Te,CX4z0:3][#1:4]>>[#1:4][N,n,S,O,Se,Te,Cz0X4:1][C,c,NX2,nX2:6]=[C,c:5][C,c,NX2,nX2:2]=[C,c,NX2,nX2:7][C,c,NX2,nX2:8]=[NX2,S,O,Se,Te,CX3z0:3] 1.7 aro heteroatom H shift", 0, 0},
    {"[#1:1][n,N,O:2][c,nX2,C:3]=[c,nX2,C:4][c,nX2:5]=[c,nX2:6][c,nX2:7]=[c,nX2:8][c,nX2,C:9]=[n,N,O:10]>>[N,n,O:2]=[C,c,nX2:3][c,nX2:4]=[c,nX2:5][c,nX2:6]=[c,nX2:7][c,nX2:8]=[c,nX2:9][n,O:10][#1:1] 1.9 aro heteroatom H shift", 0, 0},
    {"[#1:1][n,N,O:2][c,nX2,C:3]=[c,nX2,C:4][c,nX2:5]=[c,C,nX2:6][c,C,nX2:7]=[c,C,nX2:8][c,nX2,C:9]=[c,C,nX2:10][c,C,nX2:11]=[nX2,NX2,O:12]>>[NX2,nX2,O:2]=[C,c,nX2:3][c,C,nX2:4]=[c,C,nX2:5][c,C,nX2:6]=[c,C,nX2:7][c,C,nX2:8]=[c,C,nX2:9][c,C,nX2:10]=[c,C,nX2:11][nX2,O:12][#1:1] 1.11 aro heteroatom H shift", 0, 0},
    {"[O,S,Se,Te;X1:1]=[C:2]=[C:3][#1:4]>>[#1:4][O,S,Se,Te;X2:1][C:2]#[C:3] keten-inol exchange", 0, 0},
    {"[#1:1][C:2][N+:3]([O-:5])=[O:4]>>[C:2]=[N+:3]([O-:5])[O:4][#1:1] nitro/aci ionic", 0x1, 0},
    {"[#1:1][C:2][N:3](=[O:5])=[O:4]>>[C:2]=[N:3](=[O:5])[O:4][#1:1] nitro/aci pentavalent", 0x1, 0},
    {"[#1:1][O:2][N+0z1:3]=[C:4]>>[O:2]=[N+0z1:3][C:4][#1:1] nitroso/oxim", 0x200001, 0},
    {"[#1:1][O:2][Nz1:3]=[C:4][C:5]=[C:6][C:7]=[O:8]>>[O:2]=[Nz1:3][c:4]=[c:5][c:6]=[c:7][O:8][#1:1] nitroso/oxim via phenol", 0x200001, 0},
    {"[#1:1][O:2][C:3]#[N:4]>>[O:2]=[C:3]=[N:4][#1:1] cynanuric acid", 0, 0},
    {"[#1:1][O,N:2][C:3]=[S,Se,Te:4]=[O:5]>>[O,N:2]=[C:3][S,Se,Te;v{2-4}:4][O:5][#1:1] formamidinesulfonic acid", 0, 0},
    {"[#1:1][C0:2]#[N0:3]>>[C-:2]#[N+:3][#1:1] isocyanide", 0x4001, 0},
    {"[#1:1][O:2][P;v3:3]>>[O:2]=[P;v5:3][#1:1] phosphonic acid", 0, 0},
    {"[#1:1][O,S,N:2][c,C;z2;r5:3]=[C,c;r5:4][c,C;r5:5]>>[O,S,N:2]=[Cz2r5:3][C&r5R{0-2}:4]([#1:1])[C,c;r5:5] furanones", 0, 0},
    {nullptr, 0, 0},
};

// Holds the same six rules in the same order as tx49a. Only the first and fourth differ, where
// lowercase z becomes x, so "Cz0X3" reads "Cx0X3" here. The capital X beside it is a separate
// SMARTS primitive, the connection count, and must not be swapped along with it. A change to a
// rule in one table has to be repeated in the other, or results will vary with the compatibility
// level.
const TautoRule tx48a[] = {
    {"[O,S,Se,Te;X1:1]=[Cx1,Cx{1-2}R:2][CX4R{0-2}:3]([#1:4])[a,i:5]>>[#1:4][O,S,Se,Te;X2:1][Cx1:2]=[CX3:3][a,i:5] Restricted 1.3 enol/thioenol", 0, 0},
    {"[N,n,S,s,O,o,Se,Te:1]=[NX2,nX2,C,c,P,p:2]([N,n,S,O,Se,Te:3][#1:4])[i,a:5]>>[#1:4][N,n,S,O,Se,Te:1][NX2,nX2,C,c,P,p:2](=[N,n,S,s,O,o,Se,Te:3])[i,a:5] 1.3 Restricted hetero atom hydrogen shift", 0x204002, 0},
    {"[nX2,NX2,S,O,Se,Te:1]=[c,nX2:6][C,c:5]=[C,c,nX2:2][N,n,S,s,O,o,Se,Te:3][#1:4]>>[#1:4][N,n,S,O,Se,Te:1][C,c,nX2:6]=[C,c:5][C,c,nX2:2]=[NX2,S,O,Se,Te:3] 1.5 aro heteroatom H shift", 0, 0},
    {"[nX2,NX2,S,O,Se,Te,Cx0X3:1]=[c,C,NX2,nX2:6][C,c:5]=[C,c,NX2,nX2:2][C,c,NX2,nX2:7]=[C,c,NX2,nX2:8][N,n,S,s,O,o,Se,Te:3][#1:4]>>[#1:4][N,n,S,O,Se,Te,Cx0X4:1][C,c,NX2,nX2:6]=[C,c:5][C,c,NX2,nX2:2]=[C,c,NX2,nX2:7][C,c,NX2,nX2:8]=[NX2,S,O,Se,Te:3] 1.7 aro heteroatom H shift", 0, 0},
    {"[#1:4][N,n:1][C,c,n;e6:2]=[O,NX2,nX2:3]>>[NX2,nX2:1]=[C,c,n;e6:2][O,NX3,nX3:3][#1:4] Restricted 1.3 Aro heteroatom H shift", 0, 0},
    {"[#1:6][N,n:1][C,c,n;e6:2]=[C,c,n;e6:3][C,c,n;e6:4]=[O,NX2,nX2:5]>>[NX2,nX2:1]=[C,c,n;e6:2][C,c,n;e6:3]=[C,c,n;e6:4][O,NX3,nX3:5][#1:6] Restricted 1.5 Aro heteroatom H shift", 0, 0},
    {nullptr, 0, 0},
};

// Mirrors tx49b row by row with equal flags, again with x for z. Map numbers are labels and not
// positions along the chain: in the 1.5 enol row the chain runs 1, 2, 5, 6, 3. There hydrogen 4
// moves from atom 3 at the far end to the oxygen, sulfur, selenium or tellurium at 1, while the
// double bonds 1=2 and 5=6 become 2=5 and 6=3. When renumbering, keep both sides of ">>" in step.
const TautoRule tx48b[] = {
    {"[O,S,Se,Te;X1:1]=[Cx1H0:2][C:5]=[C:6][CX4x0,NX3:3][#1:4]>>[#1:4][O,S,Se,Te;X2:1][Cx1:2]=[C:5][C:6]=[Cx0,N:3] 1.5 enol", 0, 0},
    {"[#1,a,O:5][NX2:1]=[Cx{1-2}:2][CX4R{0-2}:3][#1:4]>>[#1,a,O:5][NX3:1]([#1:4])[Cx{1-2}:2]=[C:3] Simple imine", 0, 0},
    {"[Cx0R0X3:1]([C:5])=[C:2][Nx0:3][#1:4]>>[#1:4][Cx0R0X4:1]([C:5])[c:2]=[nx0:3] Special imine", 0, 0},
    {"[#1:4][N:1][C;e6:2]=[O,NX2:3]>>[NX2,nX2:1]=[C,c;e6:2][O,N:3][#1:4] 1.3 Aro heteroatom H shift", 0, 0},
    {"[CX{2-3}x0,N,n,S,s,O,o,Se,Te:1]=[NX2,nX2,CX3,c,P,p:2][N,n,S,O,Se,Te:3][#1:4]>>[#1:4][CX4x0,N,n,S,O,Se,Te:1][NX2,nX2,CX3,c,P,p:2]=[N,n,S,s,O,o,Se,Te:3] 1.3 Hetero atom hydrogen shift", 0, 0},
    {"[nX2,NX2,S,O,Se,Te:1]=[C,c,nX2,NX2:6][C,c:5]=[C,c,nX2:2][N,n,S,s,O,o,Se,Te:3][#1:4]>>[#1:4][N,n,S,O,Se,Te:1][C,c,nX2,NX2:6]=[C,c:5][C,c,nX2:2]=[NX2,S,O,Se,Te:3] 1.5 aro heteroatom H shift (1)", 0, 0},
    {"[n,s,o:1]=[c,n:6][c:5]=[c,n:2][n,s,o:3][#1:4]>>[#1:4][n,s,o:1][c,n:6]=[c:5][c,n:2]=[n,s,o:3] 1.5 aro heteroatom H shift (2)", 0, 0},
    {"[nX2,NX2,S,O,Se,Te,Cx0X3:1]=[c,C,NX2,nX2:6][C,c:5]=[C,c,NX2,nX2:2][C,c,NX2,nX2:7]=[C,c,NX2,nX2:8][N,n,S,s,O,o,Se,Te,CX4x0:3][#1:4]>>[#1:4][N,n,S,O,Se,Te,Cx0X4:1][C,c,NX2,nX2:6]=[C,c:5][C,c,NX2,nX2:2]=[C,c,NX2,nX2:7][C,c,NX2,nX2:8]=[NX2,S,O,Se,Te,CX3x0:3] 1.7 aro heteroatom H shift", 0, 0},
    {"[#1:1][n,N,O:2][c,nX2,C:3]=[c,nX2,C:4][c,nX2:5]=[c,nX2:6][c,nX2:7]=[c,nX2:8][c,nX2,C:9]=[n,N,O:10]>>[N,n,O:2]=[C,c,nX2:3][c,nX2:4]=[c,nX2:5][c,nX2:6]=[c,nX2:7][c,nX2:8]=[c,nX2:9][n,O:10][#1:1] 1.9 aro heteroatom H shift", 0, 0},
    {"[#1:1][n,N,O:2][c,nX2,C:3]=[c,nX2,C:4][c,nX2:5]=[c,C,nX2:6][c,C,nX2:7]=[c,C,nX2:8][c,nX2,C:9]=[c,C,nX2:10][c,C,nX2:11]=[nX2,NX2,O:12]>>[NX2,nX2,O:2]=[C,c,nX2:3][c,C,nX2:4]=[c,C,nX2:5][c,C,nX2:6]=[c,C,nX2:7][c,C,nX2:8]=[c,C,nX2:9][c,C,nX2:10]=[c,C,nX2:11][nX2,O:12][#1:1] 1.11 aro heteroatom H shift", 0, 0},
    {"[O,S,Se,Te;X1:1]=[C:2]=[C:3][#1:4]>>[#1:4][O,S,Se,Te;X2:1][C:2]#[C:3] keten-inol exchange", 0, 0},
    {"[#1:1][C:2][N+:3]([O-:5])=[O:4]>>[C:2]=[N+:3]([O-:5])[O:4][#1:1] nitro/aci ionic", 0x1, 0},
    {"[#1:1][C:2][N:3](=[O:5])=[O:4]>>[C:2]=[N:3](=[O:5])[O:4][#1:1] nitro/aci pentavalent", 0x1, 0},
    {"[#1:1][O:2][N+0x1:3]=[C:4]>>[O:2]=[N+0x1:3][C:4][#1:1] nitroso/oxim", 0x200001, 0},
    {"[#1:1][O:2][Nx1:3]=[C:4][C:5]=[C:6][C:7]=[O:8]>>[O:2]=[Nx1:3][c:4]=[c:5][c:6]=[c:7][O:8][#1:1] nitroso/oxim via phenol", 0x200001, 0},
    {"[#1:1][O:2][C:3]#[N:4]>>[O:2]=[C:3]=[N:4][#1:1] cynanuric acid", 0, 0},
    {"[#1:1][O,N:2][C:3]=[S,Se,Te:4]=[O:5]>>[O,N:2]=[C:3][S,Se,Te;v{2-4}:4][O:5][#1:1] formamidinesulfonic acid", 0, 0},
    {"[#1:1][C0:2]#[N0:3]>>[C-:2]#[N+:3][#1:1] isocyanide", 0x4001, 0},
    {"[#1:1][O:2][P;v3:3]>>[O:2]=[P;v5:3][#1:1] phosphonic acid", 0, 0},
    {"[#1:1][O,S,N:2][c,C;x2;r5:3]=[C,c;r5:4][c,C;r5:5]>>[O,S,N:2]=[Cx2r5:3][C&r5R{0-2}:4]([#1:1])[C,c;r5:5] furanones", 0, 0},
    {nullptr, 0, 0},
};

// Returns a pointer to static data, never null, which the caller must not free. No length comes
// with it, so the end is found by the null text. ZBmakeTautoset calls this twice with the same
// arguments, first to count the rules and reserve room, then to load them.
const TautoRule *rules(double compatversion, bool restricted) {
    // The bound is inclusive: 4.9 itself gets the tables written with z, while 4.85 falls through
    // to those with x.
    if (compatversion >= 4.9) return restricted ? tx49a : tx49b;
    // Any lower level lands here, however old, as there is no earlier set of tables.
    return restricted ? tx48a : tx48b;
}

}  // namespace zbtauto
