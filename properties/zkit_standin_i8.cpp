// Stand-ins for services of modules that have not landed yet.  Each group
// names the module that replaces it; when that module lands, its group is
// deleted here.
#include "properties/zkit_pbase_int.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <unistd.h>

#include <string>

using zbp::dup;

extern "C" {

// ---- object classes (replaced by the object-class table) ----------------------------
namespace {
const struct { int cls; const char *prefix; } class_prefixes[] = {
    {P_ENS, "E"},      {P_MOL, "M"},     {P_ATOM, "A"},     {P_BOND, "B"},        {P_RING, "R"},
    {P_SIGMA, "S"},    {P_PI, "P"},      {P_GROUP, "G"},    {P_REACTION, "X"},    {P_DATASET, "D"},
    {P_MOLFILE, "F"},  {P_TABLE, "T"},   {P_SURFACE, "O"},  {P_RINGSYSTEM, "Y"},
};
}
const char *zb_objclass_prefix(int objclass) {
    for (auto &c : class_prefixes)
        if (c.cls == objclass) return c.prefix;
    return nullptr;
}
int zb_objclass_from_prefix(const char *prefix) {
    if (!prefix) return -1;
    for (auto &c : class_prefixes)
        if (!std::strcmp(c.prefix, prefix)) return c.cls;
    return -1;
}

// ---- format registry (replaced by the file layer) ----------------------------------
int ZBdecodeFileFormatSpec(const char *, int) { return -1; }

// ---- temporary file links (replaced by the file services) ---------------------------
char *ZBlinkTmpFile(const char *path, const char *) {
    if (zbp::blank(path)) return nullptr;
    return dup(path);
}

char *ZBdupFileList(const char *list) {
    if (zbp::blank(list)) return nullptr;
    return dup(list);
}

}  // extern "C"
