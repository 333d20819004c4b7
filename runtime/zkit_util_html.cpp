// HTML character entities of the toolkit's mark-up output.
#include <stdio.h>
#include <string.h>

#include "zkit_core.h"

namespace {

// Pairs a character code with its mark-up text. Code 0 is a real entry, so walks over the table
// stop at a negative code and not at zero.
struct HtmlEntity {
    int code;
    const char *text;
};

// The entity table: the four mark-up characters, numeric references for the
// control codes, then the HTML 4 names of the Latin-1 range 160-255; ended
// by a negative code.
const HtmlEntity htmltab[] = {
    {62, "&gt;"}, {60, "&lt;"}, {34, "&quot;"}, {38, "&amp;"},
    {0, "&#0;"}, {1, "&#1;"}, {2, "&#2;"}, {3, "&#3;"}, {4, "&#4;"}, {5, "&#5;"},
    {6, "&#6;"}, {7, "&#7;"}, {8, "&#8;"}, {9, "&#9;"}, {10, "&#10;"}, {11, "&#11;"},
    {12, "&#12;"}, {13, "&#13;"}, {14, "&#14;"}, {15, "&#15;"}, {16, "&#16;"},
    {17, "&#17;"}, {18, "&#18;"}, {19, "&#19;"}, {20, "&#20;"}, {21, "&#21;"},
    {22, "&#22;"}, {23, "&#23;"}, {24, "&#24;"}, {25, "&#25;"}, {26, "&#26;"},
    {27, "&#27;"}, {28, "&#28;"}, {29, "&#29;"}, {30, "&#30;"}, {31, "&#31;"},
    {128, "&#x80;"}, {129, "&#x81;"}, {130, "&#x82;"}, {131, "&#x83;"}, {132, "&#x84;"},
    {133, "&#x85;"}, {134, "&#x86;"}, {135, "&#x87;"}, {136, "&#x88;"}, {137, "&#x89;"},
    {138, "&#x8A;"}, {139, "&#x8B;"}, {140, "&#x8C;"}, {141, "&#x8D;"}, {142, "&#x8E;"},
    {143, "&#x8F;"}, {144, "&#x90;"}, {145, "&#x91;"}, {146, "&#x92;"}, {147, "&#x93;"},
    {148, "&#x94;"}, {149, "&#x95;"}, {150, "&#x96;"}, {151, "&#x97;"}, {152, "&#x98;"},
    {153, "&#x99;"}, {154, "&#x9A;"}, {155, "&#x9B;"}, {156, "&#x9C;"}, {157, "&#x9D;"},
    {158, "&#x9E;"}, {159, "&#x9F;"},
    {160, "&nbsp;"}, {161, "&iexcl;"}, {162, "&cent;"}, {163, "&pound;"},
    {164, "&curren;"}, {165, "&yen;"}, {166, "&brvbar;"}, {167, "&sect;"},
    {168, "&uml;"}, {169, "&copy;"}, {170, "&ordf;"}, {171, "&laquo;"},
    {172, "&not;"}, {173, "&shy;"}, {174, "&reg;"}, {175, "&macr;"},
    {176, "&deg;"}, {177, "&plusmn;"}, {178, "&sup2;"}, {179, "&sup3;"},
    {180, "&acute;"}, {181, "&micro;"}, {182, "&para;"}, {183, "&middot;"},
    {184, "&cedil;"}, {185, "&sup1;"}, {186, "&ordm;"}, {187, "&raquo;"},
    {188, "&frac14;"}, {189, "&frac12;"}, {190, "&frac34;"}, {191, "&iquest;"},
    {192, "&Agrave;"}, {193, "&Aacute;"}, {194, "&Acirc;"}, {195, "&Atilde;"},
    {196, "&Auml;"}, {197, "&Aring;"}, {198, "&AElig;"}, {199, "&Ccedil;"},
    {200, "&Egrave;"}, {201, "&Eacute;"}, {202, "&Ecirc;"}, {203, "&Euml;"},
    {204, "&Igrave;"}, {205, "&Iacute;"}, {206, "&Icirc;"}, {207, "&Iuml;"},
    {208, "&ETH;"}, {209, "&Ntilde;"}, {210, "&Ograve;"}, {211, "&Oacute;"},
    {212, "&Ocirc;"}, {213, "&Otilde;"}, {214, "&Ouml;"}, {215, "&times;"},
    {216, "&Oslash;"}, {217, "&Ugrave;"}, {218, "&Uacute;"}, {219, "&Ucirc;"},
    {220, "&Uuml;"}, {221, "&Yacute;"}, {222, "&THORN;"}, {223, "&szlig;"},
    {224, "&agrave;"}, {225, "&aacute;"}, {226, "&acirc;"}, {227, "&atilde;"},
    {228, "&auml;"}, {229, "&aring;"}, {230, "&aelig;"}, {231, "&ccedil;"},
    {232, "&egrave;"}, {233, "&eacute;"}, {234, "&ecirc;"}, {235, "&euml;"},
    {236, "&igrave;"}, {237, "&iacute;"}, {238, "&icirc;"}, {239, "&iuml;"},
    {240, "&eth;"}, {241, "&ntilde;"}, {242, "&ograve;"}, {243, "&oacute;"},
    {244, "&ocirc;"}, {245, "&otilde;"}, {246, "&ouml;"}, {247, "&divide;"},
    {248, "&oslash;"}, {249, "&ugrave;"}, {250, "&uacute;"}, {251, "&ucirc;"},
    {252, "&uuml;"}, {253, "&yacute;"}, {254, "&thorn;"}, {255, "&yuml;"},
    {-1, nullptr},
};

// 4 mark-up characters, 32 control codes, the 128 codes from 128 to 255 and the closing entry make
// 165. Adding or dropping an entry stops the build until this number is changed too.
static_assert(sizeof htmltab / sizeof htmltab[0] == 165, "164 entities and the end");

// Direct index of the table by byte value, built once.
struct EntityIndex {
    // Null means that the code has no entity, as for 'A' (65). The constructor uses the codes as
    // subscripts unchecked, so a table entry must not exceed 255.
    const char *by_code[256];
    EntityIndex() {
        memset(by_code, 0, sizeof by_code);
        for (const HtmlEntity *e = htmltab; e->code >= 0; e++)
            if (!by_code[e->code]) by_code[e->code] = e->text;
    }
};

// The function-local static builds the index at the first call; C++ guarantees that concurrent
// first calls construct it once.
const EntityIndex &entity_index() {
    static const EntityIndex index;
    return index;
}

}  // namespace

extern "C" {

// The result is static text, not to be freed or changed by the caller. It is nullptr both for a
// code without an entity and for one out of range.
const char *ZBgetHTMLEntity(int ch, int linebreaks) {
    if (linebreaks) {
        // These tests must precede the lookup, which would give numeric references for codes 10
        // and 13. Dropping the carriage return makes a CR LF pair one break.
        if (ch == '\n') return "<BR>";
        if (ch == '\r') return "";
    }
    // For example, -23 becomes 233, the code of e acute. Without the mask such a value would fail
    // the range test below.
    if (ch < 0 && ch >= -128) ch &= 0xFF;  // a signed char of the upper half
    if (ch < 0 || ch > 255) return nullptr;
    return entity_index().by_code[ch];
}

// Matches the start of text only, so more characters may follow the entity. The comparison
// respects case, which tells the capital A grave (192) from the small one (224).
int ZBdecodeHTMLEntity(const char *text) {
    if (!text || *text != '&') return -1;
    // The table's texts end in a semicolon, so a short reference cannot match the beginning of a
    // longer one: that for code 1 does not match that for code 10.
    for (const HtmlEntity *e = htmltab; e->code >= 0; e++)
        if (strncmp(text, e->text, strlen(e->text)) == 0) return e->code;
    return -1;
}

}  // extern "C"
