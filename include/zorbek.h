/*
 * The toolkit's whole public interface: include this one header.
 */
#ifndef ZORBEK_H
#define ZORBEK_H

#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_enum.h"
#include "zkit_typeenum.h"
#include "zkit_typeunion.h"
#include "zkit_dtypes.h"
#include "zkit_core.h"
#include "zkit_mol.h"
#include "zkit_file.h"
#include "zkit_filefmt.h"
#include "zkit_search.h"
#include "zkit_ss.h"
#include "zkit_minimol.h"
#include "zkit_graphics.h"
#include "zkit_alter.h"
#include "zkit_dbstore.h"
#include "zkit_valuemath.h"
#include "zkit_valuexdr.h"
#include "zkit_filevalue.h"
#include "zkit_dbinput.h"
#include "zkit_coorvec.h"
#include "zkit_net.h"
#include "zkit_table.h"
#include "zkit_xml.h"
#include "zkit_mdl.h"
#include "zkit_imagefmt.h"
#include "zkit_transform.h"

#endif /* ZORBEK_H */
