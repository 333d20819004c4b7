// Connection helpers shared by the URL client, the web lookups and the
// file opener.
#ifndef ZKIT_WWW_INT_H
#define ZKIT_WWW_INT_H

#include <netinet/in.h>
#include <stddef.h>

#include <string>

#include "zorbek.h"

namespace zbnet {

// True while globcontrol.netaccess allows any connection.
bool network_allowed();
// True when the text (n bytes; 0: up to its terminator) holds CR, LF or NUL.
bool has_line_end(const char *s, size_t n);
// poll() on fd for the events within ms milliseconds, again when a signal
// cuts it short: its result (above 0 ready, 0 timed out, below 0 failed),
// with the returned events in *revents when revents is set.
int wait_socket(int fd, short events, int ms, short *revents);
// A TCP connection with the connect retry count of the settings: 0 with
// *fdp set, 9 when no socket can be made, 5 when every attempt failed.
int connect_addr(struct in_addr addr, int port, int *fdp);
// The server's reply on the FTP control connection ctrl once the data
// connection of a transfer is closed, waited for up to timeout seconds:
// 0 when it confirms the transfer; else the numbered error raised through
// ef, 160 when no reply came, 161 when the server refused the data.
int ftp_transfer_reply(int ctrl, int timeout, ErrorFuncP ef);
// Replaces a string of a record by a copy of the text in the record's
// context ctx (NULL: the heap): false, with the string left as it was and
// nothing reported, when the copy cannot be made.
bool replace_string(ContextP ctx, char **field, const std::string &text);
// The same, reporting error 1 when the copy cannot be made.
bool replace_string_or_report(ContextP ctx, char **field, const std::string &text);

}  // namespace zbnet

#endif  // ZKIT_WWW_INT_H
