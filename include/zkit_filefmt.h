/*
 * I/O format modules.
 *
 * The registry of I/O format modules and the format hooks.
 */
#ifndef ZKIT_FILEFMT_H
#define ZKIT_FILEFMT_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- format registry -------------------------------------------------------
 */
/* Stand-in until the file layer lands: the registry row of a format name. */
ZB_EXPORT int ZBdecodeFileFormatSpec(const char *name, int mode);


/* ---- binary connectivity and property slots ---------------------------------
 * The XDR encodings under the native binary records, structure blobs, the
 * object swap store and the property-server protocol.  Streams are the
 * platform's XDR (struct __rpc_xdr).  Every count, length, position and
 * class letter read is checked; a bad stream fails with a numbered error.
 *
 * ZBwriteBinConnectivity: counts, bond atoms, ring members and auxiliary
 * lists; 1, or 0 when a primitive fails.  ZBreadBinConnectivity fills an
 * empty ensemble; 1 or 0 (what was built stays for the caller to discard).
 */
struct __rpc_xdr;
ZB_EXPORT int ZBwriteBinConnectivity(struct __rpc_xdr *xdrs, struct zkit_ens *ens);
ZB_EXPORT int ZBreadBinConnectivity(struct __rpc_xdr *xdrs, struct zkit_ens *ens, ErrorFuncP ef);

/* Property sections.  section 1 holds the slots of screen definitions
 * (status bit 0x2) of registered types, section 2 all others; any other
 * section number writes every slot of a list.  ZBreadBinProps: 1 complete,
 * -3 when a slot of the second section failed after a complete first one,
 * 0 failure.  ZBreadBinPropSlot: 1 a slot, -2 end of section 1, -1 end of
 * the data, 0 failure.  fileinfo is the file record or NULL. */
ZB_EXPORT int ZBwriteBinProperties(struct __rpc_xdr *xdrs, struct zkit_ens *ens, int section,
                                   int force, ErrorFuncP ef);
ZB_EXPORT int ZBwriteBinChemobjList(struct __rpc_xdr *xdrs, struct zkit_control *list,
                                    int section, int force, ErrorFuncP ef);
ZB_EXPORT int ZBwriteBinChemobjListSlot(struct __rpc_xdr *xdrs, struct zkit_control *list,
                                        int slot, int force, ContextP pool, ErrorFuncP ef);
ZB_EXPORT int ZBreadBinProps(struct __rpc_xdr *xdrs, struct zkit_majorobj *major, int onlybasic,
                             int version, void *fileinfo, ContextP pool, ErrorFuncP ef);
ZB_EXPORT int ZBreadBinPropSlot(struct __rpc_xdr *xdrs, struct zkit_majorobj *major, int version,
                                void *fileinfo, ContextP pool, ErrorFuncP ef);

/* One value of a type in the type's codec; 1 or 0.  Reading frees a
 * non-null cell first (nofree: overwrites it). */
ZB_EXPORT int ZBwriteBinPropValue(struct __rpc_xdr *xdrs, PropValueP value, int type,
                                  ErrorFuncP ef);
ZB_EXPORT int ZBreadBinPropValue(struct __rpc_xdr *xdrs, PropValueP value, PropDefinitionP ps,
                                 int type, int nofree, int version, ContextP pool, ErrorFuncP ef);

/* xdr_status: the slot status word (the in-memory bit layout of a slot
 * descriptor's status) in its wire layout.  xdr_pvtype: a type code as its
 * name, -1 as "".  xdr_propmetadata: slot metadata in the layout of the
 * format version (legacy below 14); free mode frees it. */
ZB_EXPORT int xdr_status(struct __rpc_xdr *xdrs, uint32_t *status);
ZB_EXPORT int xdr_pvtype(struct __rpc_xdr *xdrs, int *type);
ZB_EXPORT int xdr_propmetadata(struct __rpc_xdr *xdrs, PropMetadata *md, int version,
                               ContextP pool);

/* The full and the short XDR form of a provenance record.  version > 0
 * reads the ORCID field.  xdr_bio decodes after the name (the caller reads
 * it).  Both do nothing in free mode and return 1. */
ZB_EXPORT int xdr_authorship(struct __rpc_xdr *xdrs, Authorship *a, int version);
ZB_EXPORT int xdr_bio(struct __rpc_xdr *xdrs, Authorship *a);

ZB_END_DECLS

#endif /* ZKIT_FILEFMT_H */
