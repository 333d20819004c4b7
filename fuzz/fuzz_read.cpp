// Fuzz target of the structure-file readers: the first byte picks the road
// and its settings, the rest is the file.  Roads (first byte % 16): the
// record reader on a memory file whose format is found by content (0) or
// set (1 native binary, 2 native text, 3 molfile and SD, 4 RXN, 5 RD,
// 13 SMILES), in molecule, ensemble or reaction scope (first byte / 16 %
// 3); a file, its format found by content or set as above (first byte /
// 16 % 7), skipped to its end, counted and read from its second record
// (6); structure blobs of ensembles, reactions and datasets
// as image bytes under each unpacking method (7, 8, 9) and as text with the
// encoding detected (10); property definitions in keyword or XML form
// (11); index files (12); the XDR form of a property definition, with and
// without its file lists (14); the readers that format modules use on a
// memory file, words, continued lines, byte runs, BER elements and XML
// elements, with lines pushed back between reads, and the gzip header
// skipper on the bytes (15).  Hit lists are not read: their locators open
// files by name.  Failures are answers; only a crash, a sanitizer report or
// a hang is a finding.
#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zorbek.h"

namespace {

bool start() {
    ZBinit(nullptr, 0, nullptr, 1, "fuzz", "fuzz", nullptr, 7);
    globcontrol.netaccess = 0;
    return true;
}

// Records read from a file are bounded: the input is at most a few KB.
constexpr int kMaxRecords = 64;

void drop(zkit_ens *ens) {
    if (!ens) return;
    if (ens->x && ens->x->father)
        ZBdestroyReaction(reinterpret_cast<zkit_reaction *>(ens->x->father), nullptr);
    else
        ZBdestroyEns(ens, nullptr);
}

void read_records(zkit_fileinfo *fi, int scope) {
    fi->readhint.readscope = scope;
    ZBconfigureFileReader(fi, 0);
    for (int i = 0; i < kMaxRecords; i++) {
        zkit_ens *ens = nullptr;
        const int ok = ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens);
        if (ok) drop(ens);
        if (!ok && (fi->status.eof || !fi->status.error)) break;
    }
}

void skip_records(zkit_fileinfo *fi) {
    fi->readhint.readscope = READ_ENS;
    ZBconfigureFileReader(fi, 0);
    for (int i = 0; i < kMaxRecords && ZBskipFile(fi, nullptr, 0, nullptr); i++) {
    }
    ZBcountFileRecords(fi, -1, nullptr);
    if (ZBpositionFile(fi, 2, nullptr)) {
        zkit_ens *ens = nullptr;
        if (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) drop(ens);
    }
}

void read_file(const std::string &bytes, FileFormat fmt, int scope, bool skip) {
    zkit_fileinfo *fi = ZBopenMemoryString(bytes.data(), bytes.size(), 0, "r", fmt, nullptr);
    if (!fi) return;
    if (fi->fmt != FILE_HIT) {
        if (skip)
            skip_records(fi);
        else
            read_records(fi, scope);
    }
    ZBcloseFile(fi, 0);
}

// The readers of format modules, each until the end of the input.
void read_pieces(const std::string &bytes, unsigned setting) {
    size_t glen = bytes.size();
    ZBskipGzipHeader(reinterpret_cast<const unsigned char *>(bytes.data()), &glen);
    zkit_fileinfo *fi = ZBopenMemoryString(bytes.data(), bytes.size(), 0, "r", FILE_SMILES, nullptr);
    if (!fi) return;
    const bool pushback = setting / 8 % 2;
    for (int i = 0; i < 4 * kMaxRecords; i++) {
        int len = 0, newline = 0;
        char *got = nullptr;
        switch (setting % 8) {
        case 0: got = ZBgetFileWord(&len, &newline, " \t,", "\n;", fi); break;
        case 1: got = ZBgetFileContinuationLine(&len, fi, '\\'); break;
        case 2: got = ZBgetFileASNBytes(fi, nullptr, &len); break;
        case 3: got = ZBgetFileXMLBytes(fi, nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr, &len); break;
        case 4:
            got = ZBgetFileXMLBytes(fi, "PC-Compound", "PC-Compounds", "molecule", nullptr, 1, 1,
                                    nullptr, &len);
            break;
        case 5: got = ZBgetRawFileWord(fi, &len, " ,", "\n", 0); break;
        case 6: got = ZBgetFileBytes(&len, 7, "\n>", fi); break;
        default: got = ZBgetFileLine(&len, fi); break;
        }
        if (!got || fi->status.eof) break;
        // Every fourth piece goes back once and is read again.
        if (pushback && i % 4 == 1 && len > 0) ZBpushFileLine(got, fi, nullptr, len);
    }
    ZBcloseFile(fi, 0);
}

void read_blob(const std::string &bytes, unsigned road, unsigned setting) {
    const int methods[] = {0, 1, 4, 6, 8};
    const int method = methods[setting % 5];
    const int onlybasic = int(setting / 5 % 2);
    if (road == 7) {
        zkit_ens *e = ZBdecodeEnsBinBlob(nullptr, bytes.data(), bytes.size(), onlybasic, 0, method,
                                         0, 0, nullptr, nullptr);
        if (e) ZBdestroyEns(e, nullptr);
    } else if (road == 8) {
        zkit_reaction *x = ZBdecodeReactionBinBlob(nullptr, nullptr, bytes.data(), bytes.size(),
                                                   onlybasic, 0, method, 0, nullptr, nullptr);
        if (x) ZBdestroyReaction(x, nullptr);
    } else if (road == 9) {
        zkit_dataset *d = ZBdecodeDatasetBinBlob(nullptr, bytes.data(), bytes.size(), method, 0,
                                                 nullptr, nullptr);
        if (d) ZBdestroyDataset(d, nullptr);
    } else if (setting % 3 == 0) {
        zkit_ens *e = ZBdecodeEnsBlob(nullptr, bytes.c_str(), -1, method, 0, 0, nullptr);
        if (e) ZBdestroyEns(e, nullptr);
    } else if (setting % 3 == 1) {
        zkit_reaction *x = ZBdecodeReactionBlob(nullptr, bytes.c_str(), -1, method, 0, nullptr);
        if (x) ZBdestroyReaction(x, nullptr);
    } else {
        zkit_dataset *d = ZBdecodeDatasetBlob(nullptr, bytes.c_str(), -1, method, 0, nullptr);
        if (d) ZBdestroyDataset(d, nullptr);
    }
}

void read_index(std::string &bytes) {
    if (bytes.empty()) return;
    FILE *fp = fmemopen(&bytes[0], bytes.size(), "r");
    if (!fp) return;
    FileIndex *fx = ZBreadIndexInfo(nullptr, fp, nullptr, "fuzz.idx");
    if (fx) ZBfreeIndexInfo(fx);
    std::fclose(fp);
}

// A definition received in XDR is registered under its name; it is deleted
// again so that the table does not fill over a run.
void read_definition(std::string &bytes, unsigned setting) {
    if (bytes.empty()) return;
    XDR x;
    xdrmem_create(&x, &bytes[0], u_int(bytes.size()), XDR_DECODE);
    x.x_public = nullptr;
    PropDefinitionP def = nullptr;
    const int ok = setting % 2 ? xdr_nofiles_ps(&x, &def) : xdr_std_ps(&x, &def);
    if (ok && def) ZBdeletePropDefinition(def, nullptr);
    xdr_destroy(&x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size < 1) return 0;
    const unsigned road = data[0] % 16;
    const unsigned setting = data[0] / 16;
    std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    const int scopes[] = {READ_MOL, READ_ENS, READ_REACTION};
    const FileFormat formats[] = {FILE_UNIDENTIFIED, FILE_ZBIN, FILE_ZASCII,
                                  FILE_MOLFILE,      FILE_RXN,  FILE_RDF};
    if (road <= 5)
        read_file(bytes, formats[road], scopes[setting % 3], false);
    else if (road == 6) {
        const FileFormat skipped[] = {FILE_UNIDENTIFIED, FILE_ZBIN, FILE_ZASCII, FILE_MOLFILE,
                                      FILE_RXN,          FILE_RDF,  FILE_SMILES};
        read_file(bytes, skipped[setting % 7], READ_ENS, true);
    }
    else if (road <= 10)
        read_blob(bytes, road, setting);
    else if (road == 11) {
        long lines = 0;
        PropDefinitionP def = ZBparsePropDefinitionBlob(bytes.c_str(), long(bytes.size()), 0,
                                                        "fuzz", nullptr, &lines, nullptr);
        if (def) ZBfreePropDefinition(def);
    } else if (road == 12)
        read_index(bytes);
    else if (road == 13)
        read_file(bytes, FILE_SMILES, scopes[setting % 3], false);
    else if (road == 14)
        read_definition(bytes, setting);
    else
        read_pieces(bytes, setting);
    ZBresetError(-1);
    return 0;
}
