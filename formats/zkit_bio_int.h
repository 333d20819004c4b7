// Internal declarations of the authorship records.
#ifndef ZKIT_BIO_INT_H
#define ZKIT_BIO_INT_H

#include "zkit_core.h"

namespace zbbio {

// Gives an authorship record its own copies of its texts and references:
// all of them, or none and false when memory is short.
bool own_authorship(Authorship *a, ContextP ctx);
// Replaces the record's texts and references by its own copies: false
// when one could not be made (that one is left null, the others copied).
bool dynamize_authorship(Authorship *a, ContextP ctx);

}  // namespace zbbio

#endif
