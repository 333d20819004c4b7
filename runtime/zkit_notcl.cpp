// Fixed answers of the absent script interpreter, so that callers keep one
// code path whether or not a scripted host is present.
#include "zkit_core.h"

extern "C" {

int ZBallocateEnsembleHandle(void *, void *) { return 1; }
int ZBallocateReactionHandle(void *, void *) { return 1; }
int ZBallocateDatasetHandle(void *, void *) { return 1; }
int ZBallocateFileHandle(void *, void *) { return 1; }
int ZBallocateTableHandle(void *, void *) { return 0; }
int ZBallocateObjectHandles(void *) { return 1; }

int Tcl_ClearHandle(char *text) {
    if (text) text[0] = '\0';
    return 1;
}

int ZBtryAutoload(void *, const char *) { return 0; }
int ZBsilentTclCmd(void *, int, const char *) { return 0; }
int ZBcomputePropWithTclScript(void *) { return 0; }
int ZBcallTclCallback(void *, const char *, void *) { return 2; }
int ZBcallTclCallback2Minor(void *, const char *, void *, void *) { return 2; }
int ZBexecuteProcIfKnown(void) { return 0; }
int ZBtclResultCheck(void) { return 0; }
int ZBflushTclChannel(void *) { return 1; }
void ZBsetupInputHandler(void *, void *) {}
void ZBremoveTableAssociation(void *) {}
int xdr_tclproclist(void *, void *) { return 0; }
int ZBwriteXPMIcon(void *, void *) { return 0; }
int ZBwriteEnsConfiguration(void *, void *) { return 0; }

}  // extern "C"
