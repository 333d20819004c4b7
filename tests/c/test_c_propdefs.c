/* Property definitions from C: defaults, the lock, qualified names. */
#include "zorbek.h"

#include <string.h>

/* Takes one property definition through allocation, default values, lock and release, then parses
   qualified names; the exit status is the number of the first failed step. */
int main(void) {
    char buf[65];
    PropDefinitionP d = ZBallocatePropDefinition(NULL, 1);
    if (!d) return 1;
    if (strcmp(d->author.itemname, "U_UNDEFINED") != 0 || d->port != 16520) return 2;
    if (ZBlockPropertyMutex(d, 1) != 1 || ZBunlockPropertyMutex(d, 1) != 1) return 3;
    ZBfreePropDefinition(d);
    if (ZBextractRegid("E_SMILES#190") != 190) return 4;
    /* Both the leading "?" and everything from "#" on must be dropped. */
    if (!ZBextractPropname(buf, "?E_NAME#12:3.ns(abc)", sizeof buf) || strcmp(buf, "E_NAME")) return 5;
    if (ZBgetPropDefinition(ZBPROP("E_NOT_DEFINED"), 0) != NULL) return 6;
    return 0;
}
