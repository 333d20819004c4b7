// The operations of the file-value rows.
#ifndef ZKIT_FILE_INT_H
#define ZKIT_FILE_INT_H

#include "zorbek.h"

namespace zbfile {
// Fills the file operations of the P_DISKFILE or P_MAPFILE row.
void bind(zkit_valuetypedesc *row);
}

#endif
