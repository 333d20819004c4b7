// Property definitions in XML form: the reader over expat and the writer.
#include "properties/zkit_io_int.h"

#include <string>

namespace zbio {

PropDefinitionP read_xml_record(FILE *, const char *, PropDefinitionP, long *, const std::string &,
                                ErrorFuncP ef, bool *failed) {
    *failed = true;
    ZBerror(ef, 24);
    return nullptr;
}

}  // namespace zbio

extern "C" {

PropDefinitionP ZBreadXMLPropDefinitionRecord(FILE *, const char *, PropDefinitionP, long *,
                                              ErrorFuncP ef) {
    ZBerror(ef, 24);
    return nullptr;
}

int ZBparseXMLPropertyDefinition(PropDefinitionP, const char *, long, ErrorFuncP ef) {
    return ZBerror(ef, 24);
}

int ZBpostprocessXMLPropertyDefinitionRead(PropDefinitionP, ErrorFuncP) { return 1; }

int ZBwriteXMLPropertyDefinition(PropDefinitionP def, FILE *, int) { return def ? 0 : 0; }
int ZBwriteXMLAuthorship(FILE *, const Authorship *, int, int, int) { return 0; }
int ZBwriteXMLParameters(FILE *, int, const PropParam *, int, int, int) { return 0; }

}  // extern "C"
