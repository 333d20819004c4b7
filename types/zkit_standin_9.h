// Calls into the network layer, which is being built elsewhere; their
// stand-ins live in zkit_standin_9.cpp and go when the owner lands.
#ifndef ZKIT_STANDIN_9_H
#define ZKIT_STANDIN_9_H

#include <string>

#include "zorbek.h"

namespace zb9 {

// The parts of a URL as the network layer's URL splitter gives them (its
// record of URL parts and ZBsplitURL replace this): an unset part is empty.
struct UrlParts {
    std::string host, dir = "/", proto, file = "index.html", hash, search, user, passwd;
    int port = 80;
    bool filespecified = false;
};

// Splits a URL text; false when there is none.
bool split_url(const char *url, UrlParts *out);

}  // namespace zb9

extern "C" {

// Currency conversion (the network layer's rate service).
int ZBconvertCurrency(Currency *out, const Currency *in, const char *target, ErrorFuncP ef);

}  // extern "C"

#endif  // ZKIT_STANDIN_9_H
