// The registry of I/O format modules: the built-in rows, registration of
// modules at run time, lookup by name, alias, display name or registration
// number, and the reset at shutdown.
//
// Readers outside the library mutex (detection, per-file operations) see a
// row only once its display name is set, and the display name is the last
// field written (with release order) when a row is filled and the first one
// cleared when it is emptied.
#include "zkit_filefmt.h"
#include "zkit_file.h"
#include "zkit_mdl.h"

#include "formats/zkit_zascii_int.h"
#include "io/zkit_frecord_int.h"

#include "runtime/zkit_global_int.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint32_t kTraceFileio = 0x40u;

#define FX_TEXT(t) const_cast<char *>(t)
#define FX_AUTHOR(name, id) {.itemname = FX_TEXT(name), .version = FX_TEXT("1.0"), .regid = id}
#define FX_SUF(s) {FX_TEXT(s), FILE_MOLECULE}
#define FX_RSUF(s) {FX_TEXT(s), FILE_REACTION}
// A hook goes into its slot only with the slot's own type: the file layer
// calls it through that type, and a function of another type would be
// called with arguments it does not take.
#define FX_HOOK(type, f) reinterpret_cast<FileHookFunc>(static_cast<type>(&f))
#define FX_SKIP(f) FX_HOOK(zbrec::SkipHook, f)
#define FX_READ(f) FX_HOOK(zbrec::ReadHook, f)
#define FX_WRITE(f) FX_HOOK(zbrec::WriteHook, f)
#define FX_CHECK(f) FX_HOOK(zbrec::CheckHook, f)
#define FX_INIT(f) FX_HOOK(zbrec::InitHook, f)
#define FX_EXTREAD(f) FX_HOOK(MolfileExtReadHook, f)

using MolfileExtReadHook = int (*)(zkit_fileinfo *, EnsP, MdlInfo *, ErrorFuncP);

// The MDL row's writer takes the object as it is given to the file layer.
int write_molfile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    return ZBwriteMolfile(fi, static_cast<zkit_chemobj *>(object), ef);
}

bool blank_char(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

char *published_name(const FileExtension &row) {
    return __atomic_load_n(&row.author.itemname, __ATOMIC_ACQUIRE);
}

// Free: no display name and not taken by a registration in progress.
bool row_free(const FileExtension &row) {
    return !published_name(row) && row.state == FILEX_FREE && !(row.moduleflags & 1u);
}

char *dup_text(const char *s) { return s ? zb_strdup(s) : nullptr; }

void free_text(char *&s) {
    ZBfree(s);
    s = nullptr;
}

// An integer text as a registration number (sign and digits only).
bool integer_text(const char *s, long &value) {
    const char *p = s;
    if (*p == '-' || *p == '+') p++;
    if (!*p) return false;
    for (const char *q = p; *q; q++)
        if (*q < '0' || *q > '9') return false;
    char *end = nullptr;
    value = std::strtol(s, &end, 10);
    return end && !*end;
}

int match_name(const char *spec) {
    for (int i = 0; i < ZB_FILETAB_ROWS; i++) {
        const FileExtension &row = filetab[i];
        const char *display = published_name(row);
        if (!display) continue;
        if ((row.name && !strcasecmp(row.name, spec)) || !strcasecmp(display, spec)) return i;
        if (row.aliases && *row.aliases && ZBdecodeNocaseEnum(spec, row.aliases) >= 0) return i;
    }
    return -1;
}

// Copies of the texts a run-time row owns.
bool own_texts(FileExtension &row) {
    char **texts[] = {&row.name, &row.aliases, &row.mimetype, &row.moduletext,
                      &row.ensdataprop, &row.rxndataprop};
    bool ok = true;
    for (char **t : texts) {
        if (!*t) continue;
        *t = dup_text(*t);
        ok = ok && *t;
    }
    for (FileSuffix &s : row.suffixes) {
        if (!s.suffix) continue;
        s.suffix = dup_text(s.suffix);
        ok = ok && s.suffix;
    }
    return ok;
}

void free_row(FileExtension &row) {
    char *display = row.author.itemname;
    __atomic_store_n(&row.author.itemname, static_cast<char *>(nullptr), __ATOMIC_RELEASE);
    ZBfree(display);
    ZBfreeAuthorship(&row.author, 1, nullptr);
    char **texts[] = {&row.name, &row.aliases, &row.mimetype, &row.moduletext,
                      &row.ensdataprop, &row.rxndataprop};
    for (char **t : texts) free_text(*t);
    for (FileSuffix &s : row.suffixes) {
        free_text(s.suffix);
        s.subtype = 0;
    }
    row.type = 0;
    ZBclearFileList(&row.filelist1, 1);
    ZBclearFileList(&row.filelist2, 1);
    ZBclearDocumentation(&row.docs, 0, nullptr);
    for (int i = 0; i < row.dload.nfiles; i++)
        if (row.dload.file) ZBfree(row.dload.file[i]);
    ZBfree(row.dload.file);
    ZBfree(row.dload.type);
    ZBfree(row.dload.origin);
    ZBfree(row.dload.handle);
    ZBfree(row.dload.tstamp);
    ZBinitFileExtension(&row);
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

extern "C" {

FileExtension filetab[ZB_FILETAB_ROWS] = {
    {.author = FX_AUTHOR("???", -1), .name = FX_TEXT("UNKNOWN"), .aliases = FX_TEXT("unknown"),
     .mimetype = FX_TEXT("application/octet-stream"), .suffixes = {FX_SUF("???")},
     .flags = 0x4, .flags2 = 0, .type = FILE_UNIDENTIFIED, .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("Index", 1), .name = FX_TEXT("INDEX"), .aliases = FX_TEXT("index,idx"),
     .mimetype = FX_TEXT("application/x-index"), .suffixes = {FX_SUF("idx")},
     .hooks = {nullptr, nullptr, FX_WRITE(ZBwriteIndexFile), FX_CHECK(ZBcheckIndexFile)},
     .flags = 0x4800044, .flags2 = 0x4001, .rflags = 0x800000, .type = FILE_INDEX,
     .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("Zorbek/Binary", 2), .name = FX_TEXT("ZORBEK_BINARY"),
     .aliases = FX_TEXT("zbin,zorbek/bin,binary,zorbek/binary"),
     .mimetype = FX_TEXT("chemical/x-zorbek-binary"), .suffixes = {FX_SUF("zbin"), FX_SUF("bin")},
     .hooks = {FX_SKIP(ZBskipBinaryFile), FX_READ(ZBreadBinaryFile), FX_WRITE(ZBwriteBinaryFile),
               FX_CHECK(ZBcheckBinaryFile)},
     .flags = 0x84012264, .flags2 = 0x1, .type = FILE_ZBIN, .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("Zorbek/Ascii", 3), .name = FX_TEXT("ZORBEK_ASCII"),
     .aliases = FX_TEXT("zascii,zorbek/asc,zorbek/ascii,ascii"),
     .mimetype = FX_TEXT("chemical/x-zorbek-ascii"),
     .suffixes = {FX_SUF("zas"), FX_SUF("zascii"), FX_SUF("zasc")},
     .hooks = {FX_SKIP(ZBskipAsciiFile), FX_READ(ZBreadAsciiFile), FX_WRITE(zbascii::write_record),
               FX_CHECK(ZBcheckAsciiFile)},
     .flags = 0x82160,
     .flags2 = 0x1, .type = FILE_ZASCII, .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("MDL SD-File", 4), .name = FX_TEXT("MDL"),
     .aliases = FX_TEXT("molfile,mdl,mol,sdf,sdf2000,v2000,sdf2k,v2k"),
     .mimetype = FX_TEXT("chemical/x-mdl-sdf"), .ensdataprop = FX_TEXT("E_SDF_STRING"),
     .suffixes = {FX_SUF("mdl"), FX_SUF("mol"), FX_SUF("sdf"), FX_SUF("sd")},
     .hooks = {FX_SKIP(ZBskipMolfile), FX_READ(ZBreadMolfile), FX_WRITE(write_molfile),
               FX_CHECK(ZBcheckMolfile), nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, FX_EXTREAD(ZBreadMolfileEx)},
     .flags = 0x5000021, .flags2 = 0x11, .rflags = 0x800000, .type = FILE_MOLFILE,
     .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("SMILES", 5), .name = FX_TEXT("SMILES"),
     .aliases = FX_TEXT("smiles,smi,rxnsmiles,reactionsmiles"),
     .mimetype = FX_TEXT("chemical/x-daylight-smiles"), .ensdataprop = FX_TEXT("E_SMILES"),
     .rxndataprop = FX_TEXT("X_SMILES"), .suffixes = {FX_SUF("smi")},
     .hooks = {FX_SKIP(ZBskipSmilesFile), FX_READ(ZBreadSmilesFile), FX_WRITE(ZBwriteSmilesFile),
               FX_CHECK(ZBcheckSmilesFile), nullptr, FX_INIT(ZBinitSmilesFile)},
     .flags = 0x44000040,
     .flags2 = 0x1, .type = FILE_SMILES, .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("MDL RXN", 6), .name = FX_TEXT("RXN"), .aliases = FX_TEXT("rxn"),
     .mimetype = FX_TEXT("chemical/x-mdl-rxnfile"), .rxndataprop = FX_TEXT("X_RXN_STRING"),
     .suffixes = {FX_RSUF("rxn")}, .hooks = {FX_SKIP(ZBskipRXNFile), FX_READ(ZBreadRXNFile), FX_WRITE(ZBwriteRXNFile),
               FX_CHECK(ZBcheckRXNFile)},
     .flags = 0x4040061, .flags2 = 0x10, .rflags = 0x800000,
     .type = FILE_RXN, .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("MDL RDF", 7), .name = FX_TEXT("RDF"), .aliases = FX_TEXT("rdf"),
     .mimetype = FX_TEXT("chemical/x-mdl-rdf"), .suffixes = {FX_RSUF("rdf")},
     .hooks = {FX_SKIP(ZBskipRDFile), FX_READ(ZBreadRDFile), FX_WRITE(ZBwriteRDFile),
               FX_CHECK(ZBcheckRDFile)},
     .flags = 0x4040061, .flags2 = 0x11, .rflags = 0x800000, .type = FILE_RDF,
     .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("Hitlist", 8), .name = FX_TEXT("HITLIST"), .aliases = FX_TEXT("hitlist"),
     .mimetype = FX_TEXT("chemical/x-zorbek-hitlist"), .suffixes = {FX_SUF("hit")},
     .hooks = {FX_SKIP(ZBskipHitFile), FX_READ(ZBreadHitFile), FX_WRITE(ZBwriteHitFile),
               FX_CHECK(ZBcheckHitFile)},
     .flags = 0x4000000, .flags2 = 0x4001, .type = FILE_HIT, .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("Mailbox", 9), .name = FX_TEXT("MAILBOX"), .aliases = FX_TEXT("mailbox"),
     .mimetype = FX_TEXT("application/mailbox"), .suffixes = {FX_SUF("mbx"), FX_SUF("mail")},
     .hooks = {FX_SKIP(ZBskipMailbox), FX_READ(ZBreadMailbox), FX_WRITE(ZBwriteMailbox),
               FX_CHECK(ZBcheckMailbox)},
     .flags = 0x80000, .flags2 = 0x2001, .rflags = 0x800000, .type = FILE_MAILBOX,
     .state = FILEX_BUILTIN},
    {.author = FX_AUTHOR("Zorbek/Queryfile", 10), .name = FX_TEXT("ZORBEK_SCAN"),
     .aliases = FX_TEXT(
         "zbase,zorbek/scan,zorbekscan,base,scan,zscan,scanfile,zbs,zorbekquery"),
     .mimetype = FX_TEXT("chemical/x-zorbek-scan"),
     .suffixes = {FX_SUF("zbase"), FX_SUF("zbs"), FX_SUF("zscan")}, .flags = 0xc83a64,
     .flags2 = 0x1, .rflags = 32, .type = FILE_ZSCAN, .state = FILEX_BUILTIN},
};

#pragma GCC diagnostic pop

void ZBinitFileExtension(FileExtension *row) {
    if (!row) return;
    std::memset(static_cast<void *>(row), 0, sizeof *row);
    ZBinitDocumentation(&row->docs);
}

int ZBloadInlineFileXModule(const FileExtension *descriptor, void *arg) {
    if (!descriptor) return 0;
    const int token = ZBmutexLock(&globcontrol.globalmutex);
    int slot = -1;
    for (int i = 0; i < ZB_FILETAB_ROWS && slot < 0; i++)
        if (row_free(filetab[i])) slot = i;
    const char *display = descriptor->author.itemname ? descriptor->author.itemname : "";
    if (slot < 0) {
        std::fprintf(stderr, "failed to obtain slot for inline I/O extension %s\n", display);
        ZBunlockGlobalMutex(token);
        return 0;
    }
    // The row is filled while its display name is still NULL; no reader
    // outside the mutex looks at it before the name is published.
    FileExtension row = *descriptor;
    row.author = Authorship{};
    ZBcopyAuthorship(&row.author, &descriptor->author, nullptr);
    row.author.regid = descriptor->author.regid;
    row.author.date = descriptor->author.date;
    row.author.license = descriptor->author.license;
    char *name = row.author.itemname;
    row.author.itemname = nullptr;
    const bool owned = own_texts(row);
    row.filelist1 = row.filelist2 = nullptr;
    ZBinitDocumentation(&row.docs);
    std::memset(&row.dload, 0, sizeof row.dload);
    if (!name) name = zb_strdup(display);
    if (!owned || !name) {
        // Short of memory: a row without all its texts is not registered,
        // and the slot stays free.
        ZBfree(name);
        free_row(row);
        ZBunlockGlobalMutex(token);
        return 0;
    }
    row.moduleflags |= 1u;
    if (row.type == 0) {
        int largest = -1;
        for (int i = 0; i < ZB_FILETAB_ROWS; i++)
            if (published_name(filetab[i]) && filetab[i].type > largest) largest = filetab[i].type;
        row.type = largest + 1;
        ZBtrace(kTraceFileio, 0, "assigning file type %d to %s", row.type, display);
    }
    row.state = FILEX_FREE;
    FileExtension &dst = filetab[slot];
    // Every field but the display name, which look-ups read unlocked (a
    // free row's is null, and it is published last, below).
    constexpr size_t kName = offsetof(FileExtension, author.itemname);
    constexpr size_t kAfterName = kName + sizeof(char *);
    std::memcpy(static_cast<void *>(&dst), &row, kName);
    std::memcpy(reinterpret_cast<char *>(&dst) + kAfterName, reinterpret_cast<const char *>(&row) + kAfterName,
                sizeof(FileExtension) - kAfterName);
    if (auto load = reinterpret_cast<FileLoadHook>(dst.hooks[FILEHOOK_LOAD])) load(&dst, 0, arg);
    dst.state = FILEX_LOADED;
    __atomic_store_n(&dst.author.itemname, name, __ATOMIC_RELEASE);
    ZBunlockGlobalMutex(token);
    return 1;
}

int ZBdecodeFileFormatSpec(const char *spec, int autoload) {
    if (!spec) return -1;
    const char *p = spec;
    while (*p && blank_char(static_cast<unsigned char>(*p))) p++;
    if (!*p) return -1;
    if (*p == '#') {
        p++;
        if (*p == '.') p++;
    } else if (*p == '.') {
        p++;
    }
    const int token = ZBmutexLock(&globcontrol.globalmutex);
    int result = -1;
    long regid = 0;
    if (std::strcmp(p, "441") != 0 && integer_text(p, regid)) {
        for (int i = 0; i < ZB_FILETAB_ROWS && published_name(filetab[i]); i++)
            if (filetab[i].author.regid == regid) {
                result = i;
                break;
            }
        if (result < 0) {
            if (const char *found = ZBlookupRegid(regid, 1)) result = match_name(found);
        }
    } else {
        result = match_name(p);
        // An automatic load of a module named after the text never
        // succeeds in this build: no module library is loaded.
        (void)autoload;
    }
    ZBunlockGlobalMutex(token);
    return result;
}

int ZBgetFileFormatIndex(int type) {
    for (int i = 0; i < ZB_FILETAB_ROWS; i++)
        if (published_name(filetab[i]) && filetab[i].type == type) return i;
    return -1;
}

void ZBresetAllIOModules(void) {
    const int token = ZBmutexLock(&globcontrol.globalmutex);
    for (FileExtension &row : filetab) {
        if (row.state == FILEX_BUILTIN) continue;
        if (row_free(row)) continue;
        if (auto load = reinterpret_cast<FileLoadHook>(row.hooks[FILEHOOK_LOAD]))
            load(&row, 1, nullptr);
        free_row(row);
    }
    ZBunlockGlobalMutex(token);
}

}  // extern "C"
