// Helpers shared by the property-server client, the remote object protocol
// and the key references.
#ifndef ZKIT_PSRV_INT_H
#define ZKIT_PSRV_INT_H

#include <netinet/in.h>

#include <cstddef>

#include "zorbek.h"

namespace zbpsrv {

constexpr uint32_t kTraceRpc = 0x1u, kTraceInit = 0x4u, kTraceServer = 0x800u;

// A stream socket connected to addr:port, retried once a second as
// `retries` allows (0 one attempt, positive that many retries, negative
// without end).  -1 on failure: sockerr (with port as its argument when
// sockerr takes one) when no socket could be made, 155 when every attempt
// failed.
int connect_retry(struct in_addr addr, int port, int retries, int sockerr, ErrorFuncP err);

// Equal texts, compared in time that depends on the lengths only.
bool same_secret(const char *a, const char *b);

// The name of a reply status word.
const char *status_name(int status);

// 1 when a listener may bind to globcontrol.listenaddress without a
// keyphrase (a loopback address or none set).
bool listen_address_is_loopback();

// Bytes an object or a reply from a peer may have.
size_t object_limit();

// Releases an asynchronous slot whose wait has run out: true when the
// descriptor was under way without a thread and its deadline has passed
// (underway then cleared, the value invalid).
bool async_expired(zkit_propdesc *desc);

}  // namespace zbpsrv

#endif
