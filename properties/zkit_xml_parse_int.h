// What the XML readers of definitions and filters share around the parser.
#ifndef ZKIT_XML_PARSE_INT_H
#define ZKIT_XML_PARSE_INT_H

#include <expat.h>

namespace zbio {

// Sets the element and text handlers of parser p, each called inside a
// guard: no exception may cross the parser's frames, so one that leaves a
// handler stops the parse through stop(the parser's user data).
template <void (*Start)(void *, const XML_Char *, const XML_Char **), void (*Chars)(void *, const XML_Char *, int),
          void (*End)(void *, const XML_Char *), void (*Stop)(void *)>
void set_guarded_handlers(XML_Parser p) {
    XML_SetElementHandler(
        p,
        [](void *ud, const XML_Char *name, const XML_Char **atts) noexcept {
            try {
                Start(ud, name, atts);
            } catch (...) {
                Stop(ud);
            }
        },
        [](void *ud, const XML_Char *name) noexcept {
            try {
                End(ud, name);
            } catch (...) {
                Stop(ud);
            }
        });
    XML_SetCharacterDataHandler(p, [](void *ud, const XML_Char *s, int len) noexcept {
        try {
            Chars(ud, s, len);
        } catch (...) {
            Stop(ud);
        }
    });
}

// The text error 335 gives for a parse that failed: the parser's own, or,
// where it has none (a text too long to be given to it, whose "no error" text
// would be NULL), one of ours.
inline const char *parse_error_text(XML_Parser p) {
    const XML_Error code = XML_GetErrorCode(p);
    const char *why = code == XML_ERROR_NONE ? "in a text too long" : XML_ErrorString(code);
    return why ? why : "";
}

}  // namespace zbio

#endif
