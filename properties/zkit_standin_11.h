// Calls into modules that are being built elsewhere; their owners declare
// them in the public headers.
#pragma once

#include "zorbek.h"

extern "C" {
// Slot validity (slot-status module).
int ZBneedValidPS(PropDefinitionP ps, struct zkit_majorobj *major, ErrorFuncP ef,
                  PropAccessP pac);
}
