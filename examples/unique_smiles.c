/*
 * Unique SMILES from C: every argument (or, without arguments, every line of
 * standard input) is decoded as SMILES and written back as the toolkit's
 * unique Kekule SMILES, one output line per input.  A failure prints the
 * toolkit's error number and message and the program goes on with the next
 * input; the exit status is 1 when any input failed.
 *
 * Build against an installed library:
 *     cc -std=c99 unique_smiles.c $(pkg-config --cflags --libs zorbek)
 */
#include <stdio.h>
#include <string.h>

#include "zorbek.h"

/* Writes the unique SMILES of `text`, or its error; 1 on success. */
static int write_unique(const char *text) {
    char reason[512];
    PropAccess pac;
    const char *smiles = NULL;
    int code;
    /* No error record: the toolkit keeps the error in the thread's record,
     * read below, and prints nothing. */
    zkit_ens *ens = ZBdecodeSmilesString(NULL, text, 0, NULL, NULL, NULL);
    if (ens) {
        ZBinitPac(&pac, NULL);
        if (ZBneed(ZBPROP("E_SMILES"), (struct zkit_majorobj *)ens, 0, NULL, &pac) &&
            pac.slot >= 0 && pac.ctl && pac.ctl->first)
            smiles = pac.ctl->first->pval[pac.slot].S.s;
    }
    if (smiles) {
        printf("%s\n", smiles);
    } else {
        code = ZBgetLastError(1, reason, sizeof reason);
        if (code)
            printf("ERROR: %s: %d %s.\n", text, code, reason);
        else
            printf("ERROR: %s: not a structure\n", text);
    }
    if (ens) ZBdestroyEns(ens, NULL);
    return smiles != NULL;
}

int main(int argc, char **argv) {
    char line[4096];
    int failed = 0;
    int i;

    ZBinit(NULL, 0, NULL, 1, "unique SMILES example", "unique_smiles", NULL, 7);
    /* The two parameter settings that make E_SMILES unique, as the module
     * Nexula sets them: "unique 1" writes the atoms in canonical order and
     * "usearo 0" writes Kekule bonds instead of aromatic lower case.  They go
     * to the definition's standard list and to this thread's own list. */
    if (!ZBsetThreadPropertyParameterList("E_SMILES", "unique 1", NULL) ||
        !ZBsetThreadPropertyParameterList("E_SMILES", "usearo 0", NULL)) {
        fprintf(stderr, "unique_smiles: the E_SMILES parameters cannot be set\n");
        return 2;
    }

    if (argc > 1) {
        for (i = 1; i < argc; i++) failed |= !write_unique(argv[i]);
    } else {
        while (fgets(line, sizeof line, stdin)) {
            line[strcspn(line, "\r\n")] = '\0';
            if (line[0]) failed |= !write_unique(line);
        }
    }
    return failed ? 1 : 0;
}
