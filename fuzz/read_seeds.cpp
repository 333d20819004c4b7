// Writes the structures the read target's seeds are made of, through the
// library's own writers, into the directory given: each file's name is
// "<first byte in hex>-<label>" (the byte picks the target's road; see
// fuzz_read.cpp), its content the file without that byte.  Called by
// fuzz/make_corpus.py, which names the seeds by their bytes.
#include <rpc/xdr.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "zorbek.h"

namespace {

// The one property list for files and blobs alike. set_name() fills E_NAME or X_NAME, so the name
// has a value to be written.
const char *const kProperties = "E_NAME X_NAME A_FORMAL_CHARGE A_ISOTOPE A_XYZ B_ORDER";
// Set by main() before anything is written; seeds and scratch files both go there. The directory
// must exist, as nothing here creates it.
std::string outdir;
int written = 0;

// A file that cannot be opened gives an empty string, which put() then ignores.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Null or empty data writes no file and is not counted, so callers may pass a failed writer's
// result straight on. Byte and label together form the file name, so a label must be unique for
// its byte or the later seed replaces the earlier.
void put(unsigned byte, const std::string &label, const char *data, size_t n) {
    if (!data || !n) return;
    char head[8];
    std::snprintf(head, sizeof head, "%02x-", byte);
    std::ofstream out(outdir + "/" + head + label, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(n));
    written++;
}

// The object as a file of the format its suffix names, with the road byte
// of the format's own road and of the road finding it by content, in each
// scope asked for.
void write_file(void *object, const char *suffix, unsigned road,
                std::initializer_list<unsigned> scopes, const std::string &label) {
    const std::string path = outdir + "/scratch." + suffix;
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
    if (!fi) return;
    // The values of a few properties go along, not every one computed.
    fi->writehint.positive_list = ZBdupString(kProperties, nullptr);
    fi->writehint.wflags |= 0x200;  // no coordinates: none are laid out
    const bool ok = ZBwriteRecord(fi, object, nullptr);
    if (!ok) std::fprintf(stderr, "%s: error %d\n", path.c_str(), ZBgetLastError(1, nullptr, 0));
    // Closed before the file is read back, so that buffered output has reached it.
    ZBcloseFile(fi, 1);
    const std::string bytes = slurp(path);
    std::remove(path.c_str());
    // Checked only after the scratch file is removed, so a failed write leaves nothing behind.
    if (!ok) return;
    for (unsigned scope : scopes) {
        const std::string tag = std::string(suffix) + "-" + std::to_string(scope) + "-";
        // The road fills the low four bits and the scope the bits above, so a road must stay below
        // 16. Road 13 with scope 1 is 13 + 16 = 29, and the seed is named "1d-smi-1-m0".
        put(road | scope << 4, tag + label, bytes.data(), bytes.size());
        // The same bytes under road 0, where only the content tells the format; scope 1 gives the
        // prefix "10-".
        put(0 | scope << 4, tag + "found-" + label, bytes.data(), bytes.size());
    }
}

// Null if the text cannot be decoded; otherwise the caller destroys the structure or moves it into
// a dataset.
zkit_ens *smiles(const char *s) {
    return ZBdecodeSmilesString(nullptr, s, 0, nullptr, nullptr, nullptr);
}

zkit_reaction *reaction(const char *text) {
    return ZBdecodeReactionSmiles(nullptr, text, 0, nullptr, nullptr, nullptr);
}

// The value points at the caller's text without copying it, so the text must live through the
// call; the strings main() passes last for the whole run. An object of another class is left
// unchanged.
void set_name(void *object, const char *prop, const char *text) {
    PropValue v = pv_null;
    v.S.s = const_cast<char *>(text);
    v.S.len = static_cast<uint32_t>(std::strlen(text));
    const int cls = static_cast<zkit_chemobj *>(object)->control->typedata->pobjclass;
    if (cls == P_ENS)
        ZBensProp(ZBPROP(prop), static_cast<zkit_ens *>(object), &v, 1, nullptr, nullptr);
    else if (cls == P_REACTION)
        ZBreactionProp(ZBPROP(prop), static_cast<zkit_reaction *>(object), &v, 1, nullptr, nullptr);
}

// Blob images (raw bytes under each method) and texts (base64, hex).
void write_blobs(void *object, int cls, const std::string &label) {
    const int methods[] = {0, 1, 4, 6};
    // Each class has its own blob road: 7 for structures, 8 for reactions and 9 for whatever else
    // is passed, which is treated as a dataset.
    const unsigned road = cls == P_ENS ? 7 : cls == P_REACTION ? 8 : 9;
    void *plist = const_cast<char *>(kProperties);
    for (unsigned m = 0; m < 4; m++) {
        size_t n = 0;
        char *blob = nullptr;
        if (cls == P_ENS)
            blob = ZBcreateEnsBlob(static_cast<zkit_ens *>(object), &n, plist, nullptr, 2,
                                   methods[m], nullptr, nullptr);
        else if (cls == P_REACTION)
            blob = ZBcreateReactionBlob(static_cast<zkit_reaction *>(object), &n, plist, nullptr,
                                        2, methods[m], nullptr, 1, nullptr);
        else
            blob = ZBcreateDatasetBlob(static_cast<zkit_dataset *>(object), &n, plist, nullptr, 2,
                                       methods[m], nullptr, 1, nullptr);
        // The upper bits hold the method's index, not its number, while the label shows the
        // number. Method 6 is index 3, so a structure's seed gets 7 + 48 = 55 and a name starting
        // with "37-blob-".
        put(road | m << 4, "blob-" + label + "-" + std::to_string(methods[m]), blob, n);
        ZBfree(blob);
    }
    const unsigned kind = cls == P_ENS ? 0 : cls == P_REACTION ? 1 : 2;
    for (int encoding : {0, 1}) {
        size_t n = 0;
        char *text = nullptr;
        if (cls == P_ENS)
            text = ZBcreateEnsBlob(static_cast<zkit_ens *>(object), &n, plist, nullptr, encoding,
                                   1, nullptr, nullptr);
        else if (cls == P_REACTION)
            text = ZBcreateReactionBlob(static_cast<zkit_reaction *>(object), &n, plist, nullptr,
                                        encoding, 1, nullptr, 1, nullptr);
        else
            text = ZBcreateDatasetBlob(static_cast<zkit_dataset *>(object), &n, plist, nullptr,
                                       encoding, 1, nullptr, 1, nullptr);
        // The setting names the text's kind (% 3) and method 1, zlib (% 5).
        const unsigned setting[] = {6, 1, 11};
        // The three settings 6, 1 and 11 leave 0, 1 and 2 when divided by 3 and always 1 when
        // divided by 5. A structure's text thus gets 10 + 6 * 16 = 106, or "6a-". Both encodings
        // share that byte and differ only in the label.
        put(10 | setting[kind] << 4, "text-" + label + "-" + std::to_string(encoding), text, n);
        ZBfree(text);
    }
}

// The XDR form of a definition, with its file lists (setting 0) and
// without (setting 1).
void write_definition_xdr(PropDefinitionP def, const std::string &label) {
    for (unsigned nofiles : {0u, 1u}) {
        // The encoder cannot grow this buffer: a definition that needs more than 65536 bytes fails
        // to encode and yields no seed.
        std::string buf(1 << 16, '\0');
        XDR x;
        xdrmem_create(&x, &buf[0], u_int(buf.size()), XDR_ENCODE);
        // xdrmem_create does not set this field, and the record on the stack starts out undefined,
        // so it is cleared before the encoders can look at it.
        x.x_public = nullptr;
        const int ok = nofiles ? xdr_nofiles_ps(&x, &def) : xdr_std_ps(&x, &def);
        // The position is the number of bytes encoded and must be taken before the stream is
        // destroyed; only that much of the buffer goes into the seed.
        const u_int used = xdr_getpos(&x);
        xdr_destroy(&x);
        if (ok) put(14 | nofiles << 4, "defxdr-" + label + (nofiles ? "-nofiles" : ""), buf.data(), used);
    }
}

// A definition of a name the library does not know, so that the target
// receives it as new, with the fields a peer's definitions carry.
void write_new_definition_xdr(const char *name, PropValueType type, int cls, const char *depend) {
    // The definition exists just long enough to be encoded in both forms and is deleted at the
    // end.
    PropDefinitionP d = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
    if (!d) return;
    d->pstatus |= PS_OWNED;
    d->pvtype = type;
    d->pobjclass = static_cast<decltype(d->pobjclass)>(cls);
    // Text fields get copies of their own instead of pointers to the literals.
    d->pdescription = ZBdupString("a received value", nullptr);
    d->punit = ZBdupString("kg", nullptr);
    d->pdefault = ZBdupString("1", nullptr);
    d->pmin = ZBdupString("0", nullptr);
    d->pdepend = ZBdupString(depend, nullptr);
    d->pfilter[0] = ZBdecodeFilter("C", 1);
    d->parameters = ZBdupString("mode=fast", nullptr);
    d->pformat = ZBdupString("%.3f", nullptr);
    write_definition_xdr(d, name);
    ZBdeletePropDefinition(d, nullptr);
}

void write_definition(const char *name) {
    // The definition belongs to the library: it is only read here and, unlike a newly created one,
    // not deleted.
    PropDefinitionP def = ZBgetPropDefinition(ZBPROP(name), 3);
    if (!def) return;
    const std::string path = outdir + "/scratch.def";
    // Both forms use the same scratch path; opening it for writing empties it, so one removal
    // after the loop is enough.
    for (int xml : {0, 1}) {
        FILE *fp = std::fopen(path.c_str(), "w");
        if (!fp) return;
        const int ok = xml ? ZBwriteXMLPropertyDefinition(def, fp, 0)
                           : ZBwritePropertyDefinition(def, fp, 0);
        std::fclose(fp);
        const std::string bytes = slurp(path);
        // The plain and the XML form share byte 11, so only the suffix of the label keeps their
        // seeds apart.
        if (ok) put(11, std::string("def-") + name + (xml ? "-xml" : ""), bytes.data(), bytes.size());
    }
    std::remove(path.c_str());
    write_definition_xdr(def, name);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s directory\n", argv[0]);
        return 2;
    }
    outdir = argv[1];
    ZBinit(nullptr, 0, nullptr, 1, "seeds", "seeds", nullptr, 7);
    globcontrol.netaccess = 0;
    // Small structures that each add a feature: charges and separate fragments, an aromatic ring,
    // a stereo centre, double-bond geometry, an isotope label, a plain ring.
    const char *molecules[] = {
        "CCO", "CC(=O)[O-].[Na+]", "c1ccccc1O", "C[C@H](N)C(=O)O", "F/C=C/F", "[13CH3]O",
        "C1CC1", "[NH4+].[Cl-]",
    };
    // Every file from a structure of its own: what one writer computes
    // would go along into the next one's file.
    int i = 0;
    for (const char *s : molecules) {
        const std::string label = "m" + std::to_string(i++);
        // The number is only a step that selects a writer, not the target's road: step 4 writes
        // SMILES files for road 13, and step 6 writes the blobs.
        for (unsigned road = 1; road <= 6; road++) {
            zkit_ens *e = smiles(s);
            // The same text would fail again on the later steps, so the remaining ones are given
            // up.
            if (!e) break;
            set_name(e, "E_NAME", s);
            if (road == 1) write_file(e, "zbin", 1, {0, 1}, label);
            if (road == 2) write_file(e, "zas", 2, {0, 1}, label);
            if (road == 3) write_file(e, "sdf", 3, {0, 1}, label);
            if (road == 4) write_file(e, "smi", 13, {0, 1}, label);
            if (road == 5) write_file(e, "rdf", 5, {1}, label);
            if (road == 6) write_blobs(e, P_ENS, label);
            ZBdestroyEns(e, nullptr);
        }
    }
    // One reaction with an agent, one with atom map numbers and one with neither.
    const char *reactions[] = {
        "CC(=O)O.OC>[H+]>CC(=O)OC.O", "[CH3:1][OH:2]>>[CH2:1]=[O:2]", "C=C.BrBr>>BrCCBr",
    };
    i = 0;
    for (const char *s : reactions) {
        const std::string label = "x" + std::to_string(i++);
        for (unsigned road = 1; road <= 6; road++) {
            zkit_reaction *x = reaction(s);
            if (!x) break;
            set_name(x, "X_NAME", s);
            if (road == 1) write_file(x, "zbin", 1, {2}, label);
            if (road == 2) write_file(x, "zas", 2, {2}, label);
            if (road == 4) write_file(x, "rxn", 4, {2}, label);
            if (road == 5) write_file(x, "rdf", 5, {2}, label);
            if (road == 6) write_blobs(x, P_REACTION, label);
            ZBdestroyReaction(x, nullptr);
        }
    }
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    if (ds) {
        zkit_ens *e = smiles("c1ccccc1O");
        zkit_reaction *x = reaction("CO.O>>C=O");
        // After the move the dataset owns the object, so only the dataset is destroyed below.
        if (e) ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &ds->d, -1, nullptr);
        if (x) ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(x), &ds->d, -1, nullptr);
        write_file(ds, "zbin", 1, {1}, "d0");
        ZBdestroyDataset(ds, nullptr);
    }
    // Built afresh for the blobs instead of reusing the first dataset. Both use the label "d0",
    // but their seeds differ in road byte and in the text before the label.
    ds = ZBcreateDataset(nullptr, nullptr);
    if (ds) {
        zkit_ens *e = smiles("c1ccccc1O");
        zkit_reaction *x = reaction("CO.O>>C=O");
        if (e) ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &ds->d, -1, nullptr);
        if (x) ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(x), &ds->d, -1, nullptr);
        write_blobs(ds, P_DATASET, "d0");
        ZBdestroyDataset(ds, nullptr);
    }
    // Definitions the library already knows, written as plain text, XML and XDR; the two made-up
    // names after them exist in XDR only.
    for (const char *name : {"E_NAME", "A_ELEMENT", "A_FORMAL_CHARGE", "E_WEIGHT"})
        write_definition(name);
    write_new_definition_xdr("E_SEED_WEIGHT", P_DOUBLE, P_ENS, "E_WEIGHT");
    write_new_definition_xdr("A_SEED_LABEL", P_STRING, P_ATOM, "A_ELEMENT");
    // Skipped seeds do not change the exit status; a count lower than usual is the sign that a
    // writer produced nothing.
    std::printf("%d seeds\n", written);
    return 0;
}
