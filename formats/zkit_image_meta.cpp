// Windows metafiles as structure files of one record: enhanced metafiles,
// placeable and plain WMF files.  The structure comes from the comments the
// vector renderer writes (an EMF GDI comment, or a WMF escape 0x4088)
// holding a SMILES string or a structure blob; ChemDraw and sketch chunks
// go to format modules of those names when such modules are registered.
#include "formats/zkit_image_int.h"

#include "zkit_imagefmt.h"
#include "runtime/zkit_entry_int.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zbimg::Target;

constexpr int kErrSyntax = 42;
// Enough for the longest layout test: the EMF signature takes up bytes 40 to 43.
constexpr size_t kCheckBytes = 44;
constexpr int kMaxEmbedding = 4;
constexpr unsigned char kPlaceableKey[4] = {0xD7, 0xCD, 0xC6, 0x9A};
// The CDX file header a ChemDraw chunk starts with.
constexpr unsigned char EMF_CDXMagic[20] = {'V', 'j', 'C', 'D', '0', '1', '0', '0', 4, 3, 2, 1,
                                            0,   0,   0,   0,   0,   0,   0,   0};

// Embedded reads now active on this thread. The count lives outside Walk because a metafile inside
// a metafile gets a Walk of its own; at kMaxEmbedding a further level is refused, which ends
// runaway nesting.
thread_local int embedding_depth = 0;

uint32_t le32(const unsigned char *p) {
    // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
    // not fit a signed int there.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

enum class Layout { None, Placeable, Emf, Wmf };

// Tells the layouts apart by fixed header bytes. Each test checks n first, so short input gives
// None and is not read past its end.
Layout layout_of(const unsigned char *b, size_t n) {
    // The key alone settles the choice: with it, bytes 16 to 19 must be zero or the data is
    // refused, and the other layouts are not tried.
    if (n >= 20 && !std::memcmp(b, kPlaceableKey, 4))
        return (b[16] | b[17] | b[18] | b[19]) == 0 ? Layout::Placeable : Layout::None;
    if (n >= 44 && b[0] == 1 && !b[1] && !b[2] && !b[3] && !std::memcmp(b + 40, " EMF", 4)) return Layout::Emf;
    // A plain WMF has no signature. The test combines a type of 0 or 1, a header size of 9 words
    // and several bytes that must be zero.
    if (n >= 18 && b[0] <= 1 && !b[1] && b[2] == 9 && !b[3] && !b[9] && !b[15] && !b[16] && !b[17])
        return Layout::Wmf;
    return Layout::None;
}

// Bytes of the file, read as records ask for them.
class Source {
  public:
    explicit Source(zkit_fileinfo *fi) : fi_(fi) {}
    // Exactly n bytes appended to out; false when the file ends first.
    bool take(size_t n, std::vector<unsigned char> &out) {
        while (n) {
            int len = 0;
            const size_t want = n < 65536 ? n : 65536;
            char *b = ZBgetFileBytes(&len, static_cast<int>(want), nullptr, fi_);
            if (!b || len <= 0) return false;
            out.insert(out.end(), b, b + len);
            n -= static_cast<size_t>(len);
        }
        return true;
    }

  private:
    zkit_fileinfo *fi_;
};

// What one pass over the records gathers. Structure comments are decoded as they come, while
// ChemDraw and sketch chunks are only collected, because one drawing can be spread over several
// comments.
struct Walk {
    Target t;
    ErrorFuncP ef = nullptr;
    bool found = false;    // a structure comment was seen
    bool decoded = false;  // and one decoded
    int scope = READ_ENS;            // the file's read scope
    int cdx_row = -2, skc_row = -2;  // -2 not looked up yet
    std::vector<unsigned char> cdx, skc;
    bool cdx_on = false, skc_on = false;

    // A structure comment: SMILES first, then a blob.  The first comment
    // that decodes gives the structure; later ones are passed over.
    void structure_text(const unsigned char *data, size_t n) {
        found = true;
        std::string text(reinterpret_cast<const char *>(data), n);
        text = text.c_str();  // up to the first NUL
        ZBtrace(zbimg::kTraceFileio, 0, "structure comment, %zu bytes: %.32s", n, text.c_str());
        if (decoded) return;
        if (zbimg::decode_smiles(t, text.c_str(), 60, 60, ef)) {
            decoded = true;
            return;
        }
        // Clears the SMILES decoder's error, so that the error left at the end is that of the blob
        // decoder.
        ZBresetError(-1);
        decoded = zbimg::decode_blob(t, text.c_str(), ef);
    }

    int module_row(int *row, const char *name) {
        if (*row == -2) {
            // Registered rows only: no module is loaded for this.
            *row = ZBdecodeFileFormatSpec(name, 0);
            // A format that cannot read is treated like a missing one. The -1 is kept in *row, so
            // the lookup is not repeated for each chunk.
            if (*row >= 0 && (!filetab[*row].hooks[FILEHOOK_READ])) *row = -1;
        }
        return *row;
    }

    // A ChemDraw or sketch chunk of a comment; true when it was one.
    bool chunk(const unsigned char *data, size_t n) {
        if (n >= 5 && !std::memcmp(data, "CDIF\0", 5)) {
            // Only the first chunk must carry the CDX header and find a module; later chunks are
            // appended without that test. A refused first chunk still returns true, which keeps it
            // from being tried as structure text.
            if (!cdx_on) {
                if (n <= 49 || std::memcmp(data + 5, EMF_CDXMagic, 20) != 0 || module_row(&cdx_row, "cdx") < 0)
                    return true;
                cdx_on = true;
            }
            // The 5-byte tag is dropped from each chunk, so the pieces join into one continuous
            // CDX stream.
            cdx.insert(cdx.end(), data + 5, data + n);
            return true;
        }
        if (n >= 7 && !std::memcmp(data, "MDLSK\0\0", 7)) {
            if (!skc_on) {
                if (module_row(&skc_row, "skc") < 0) return true;
                skc_on = true;
            }
            skc.insert(skc.end(), data + 7, data + n);
            return true;
        }
        return false;
    }

    // Reads bytes as one record of a registered format into the target.
    bool embedded_record(const unsigned char *data, size_t n, int row, int flags, int scope) {
        // Callers pass the row as looked up, so a negative one, for a format not found, is caught
        // here before it indexes filetab.
        if (row < 0 || embedding_depth >= kMaxEmbedding) return false;
        embedding_depth++;
        void *r = ZBreadSingleStringRecord(t.ens, flags, 0, scope, &filetab[row],
                                           reinterpret_cast<const char *>(data), n, ef);
        embedding_depth--;
        // Success means that the record was read into the target ensemble itself; another result
        // counts as not read.
        return r == t.ens;
    }

    // EMF+ records inside a GDI comment (after the 4-byte tag).
    void emf_plus(const unsigned char *data, size_t n) {
        size_t at = 4;
        // Each record has a 12-byte header: type, flags, size and data size. The size must cover
        // the header and fit into what is left, so at moves forward on each turn and stays within
        // n.
        while (at + 12 <= n) {
            const uint16_t type = le16(data + at);
            const uint16_t flags = le16(data + at + 2);
            const uint32_t size = le32(data + at + 4);
            if (size < 12 || size > n - at) break;
            const unsigned char *r = data + at;
            if (type == 0x4008) {
                ZBtrace(zbimg::kTraceFileio, 0, "embedded EMF+ object 0x%04X len %u (0x%04X)", type, size, flags);
                // Bits 8 to 14 of the flags hold the object type, and the top bit is masked off:
                // 0x0500 and 0x8500 both give 5. The size test comes first because the fields up
                // to byte 27 are read next.
                if ((flags >> 8 & 0x7f) == 5 && size >= 28 && le32(r + 16) == 2) {
                    const uint32_t mtype = le32(r + 20);
                    const uint32_t msize = le32(r + 24);
                    // The embedded metafile starts at byte 28, so a record of 128 bytes can hold
                    // at most 100. It is read only while no structure has been decoded.
                    if (msize <= size - 28 && mtype >= 1 && mtype <= 5 && !decoded) {
                        const int row = ZBdecodeFileFormatSpec(mtype <= 2 ? "wmf" : "emf", 0);
                        if (embedded_record(r + 28, msize, row, 0x20020, scope)) found = decoded = true;
                    }
                }
            } else {
                ZBtrace(zbimg::kTraceFileio, 0, "embedded EMF+ code 0x%04X len %u (0x%04X)", type, size, flags);
                if (type == 0x4003 && size >= 12) {
                    const uint32_t dsize = le32(r + 8);
                    // The comment's data follow the 12-byte header. They are tried as a ChemDraw
                    // or sketch chunk only, never as structure text.
                    if (dsize <= size - 12) chunk(r + 12, dsize);
                }
            }
            at += size;
        }
    }

    // The tagged kinds are tested first, since structure text has no tag of its own: whatever is
    // left over is tried as SMILES and then as a blob.
    void gdi_comment(const unsigned char *data, size_t n) {
        if (chunk(data, n)) return;
        if (n > 20 && !std::memcmp(data, "EMF+", 4)) {
            emf_plus(data, n);
            return;
        }
        structure_text(data, n);
    }
};

const char *emf_name(uint32_t type) {
    switch (type) {
    case 1: return "header";
    case 14: return "eof";
    case 70: return "gdicomment";
    default: return "unknown";
    }
}

const char *wmf_name(uint16_t fn) {
    switch (fn) {
    case 0: return "eof";
    case 0x626: return "escape";
    default: return "unknown";
    }
}

// Reads ahead to find the layout, then walks all records to the end of the file. Structure
// comments are decoded during the walk, collected chunks after it. A damaged record fails the
// whole read, even when a structure was already decoded.
int read_metafile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    if (!fi || !ens) return 0;
    if (zbimg::past_the_record(fi)) return 0;
    // Metafiles are read into the ensemble, also in reaction scope.
    Walk w;
    w.ef = ef;
    w.t.ens = ens;
    w.t.fi = fi;
    w.scope = fi->readhint.readscope;
    ZBresetError(-1);
    Source src(fi);
    std::vector<unsigned char> head;
    // The result is not tested: a shorter file leaves fewer bytes in head, and layout_of judges by
    // their number.
    src.take(kCheckBytes, head);
    const Layout layout = layout_of(head.data(), head.size());
    if (layout == Layout::None) return zbimg::file_error(kErrSyntax, fi, ef);

    std::vector<unsigned char> rec;
    // Consumes the first n bytes of what was read ahead, then of the file.
    size_t ahead = 0;
    // With 44 bytes read ahead, an EMF header record of 108 bytes takes its first 8 from head,
    // then 36 more from head and the last 64 from the file.
    auto next = [&](size_t n, std::vector<unsigned char> &out) {
        out.clear();
        const size_t from_head = head.size() - ahead < n ? head.size() - ahead : n;
        out.insert(out.end(), head.begin() + static_cast<long>(ahead),
                   head.begin() + static_cast<long>(ahead + from_head));
        ahead += from_head;
        return from_head == n || src.take(n - from_head, out);
    };
    auto at_end = [&]() {
        if (ahead < head.size()) return false;
        std::vector<unsigned char> probe;
        if (!src.take(1, probe)) return true;
        // The probe has already taken a byte from the file. It is put at the end of head, where
        // next() picks it up as the first byte of the next record.
        head.insert(head.end(), probe.begin(), probe.end());
        return false;
    };

    if (layout == Layout::Emf) {
        while (!at_end()) {
            if (!next(8, rec)) return zbimg::file_error(kErrSyntax, fi, ef);
            const uint32_t type = le32(rec.data());
            const uint32_t size = le32(rec.data() + 4);
            // The size includes the 8 bytes of type and size, so a smaller value would wrap around
            // in size - 8.
            if (size < 8) return zbimg::file_error(kErrSyntax, fi, ef);
            std::vector<unsigned char> body;
            if (!next(size - 8, body)) return zbimg::file_error(kErrSyntax, fi, ef);
            rec.insert(rec.end(), body.begin(), body.end());
            ZBtrace(zbimg::kTraceFileio, 0, "EMF code 0x%02X (%s), len %u", type, emf_name(type), size);
            if (type == 70 && size >= 12) {
                // Byte 8 holds the length of the comment data, which start at byte 12. Padding may
                // follow, so the length can be less than size - 12; a larger one is passed over.
                const uint32_t dlen = le32(rec.data() + 8);
                if (dlen <= size - 12) w.gdi_comment(rec.data() + 12, dlen);
            }
        }
    } else {
        // A placeable file is a plain WMF behind 22 extra bytes. Once these are consumed both
        // layouts go the same way.
        if (layout == Layout::Placeable) {
            if (!next(22, rec)) return zbimg::file_error(kErrSyntax, fi, ef);
            ZBtrace(zbimg::kTraceFileio, 0, "Placeable WMF box %d %d %d %d units/inch %d",
                    static_cast<int16_t>(le16(rec.data() + 6)), static_cast<int16_t>(le16(rec.data() + 8)),
                    static_cast<int16_t>(le16(rec.data() + 10)), static_cast<int16_t>(le16(rec.data() + 12)),
                    le16(rec.data() + 14));
        }
        if (!next(4, rec)) return zbimg::file_error(kErrSyntax, fi, ef);
        const size_t hwords = le16(rec.data() + 2);
        ZBtrace(zbimg::kTraceFileio, 0, "WMF Header, %zu words", hwords);
        std::vector<unsigned char> rest;
        // The header gives its own length in 16-bit words. The usual 9 words are 18 bytes, of
        // which 4 are read, leaving 14; fewer than 2 words would wrap the subtraction.
        if (hwords * 2 < 4 || !next(hwords * 2 - 4, rest)) return zbimg::file_error(kErrSyntax, fi, ef);
        while (!at_end()) {
            if (!next(6, rec)) return zbimg::file_error(kErrSyntax, fi, ef);
            // Record sizes count 16-bit words. The product is formed in 64 bits, since in 32 bits
            // 0x80000000 words would come out as 0 bytes.
            const uint64_t size = static_cast<uint64_t>(le32(rec.data())) * 2;
            const uint16_t fn = le16(rec.data() + 4);
            if (size < 6) return zbimg::file_error(kErrSyntax, fi, ef);
            std::vector<unsigned char> body;
            if (!next(static_cast<size_t>(size - 6), body)) return zbimg::file_error(kErrSyntax, fi, ef);
            rec.insert(rec.end(), body.begin(), body.end());
            ZBtrace(zbimg::kTraceFileio, 0, "WMF Code %04X (%s), len %u", fn, wmf_name(fn),
                    static_cast<unsigned>(size));
            if (fn == 0x626 && size >= 10) {
                // An escape record holds its function at byte 6, the data length at byte 8 and the
                // data from byte 10. A length beyond the record skips just this record, not the
                // file.
                const uint16_t escape = le16(rec.data() + 6);
                const size_t dlen = le16(rec.data() + 8);
                if (dlen > size - 10) continue;
                if (escape == 0x4088)
                    w.structure_text(rec.data() + 10, dlen);
                else if (escape == 15)
                    w.chunk(rec.data() + 10, dlen);
            }
        }
    }
    fi->status.lc++;
    // Collected chunks count only when no structure comment has decoded. ChemDraw data go before
    // sketch data, and the sketch is not tried when the ChemDraw read fails.
    if (!w.decoded && w.cdx_on)
        w.found = w.decoded = w.embedded_record(w.cdx.data(), w.cdx.size(), w.cdx_row, 8, READ_AUTO);
    else if (!w.decoded && w.skc_on)
        w.found = w.decoded = w.embedded_record(w.skc.data(), w.skc.size(), w.skc_row, 8, READ_AUTO);
    if (!w.decoded) {
        // The general message is given only when no decoder left an error, so a more exact one is
        // not overwritten.
        if (!w.found || ZBgetLastError(0, nullptr, 0) == 0)
            ZBcustomError(ef, "image contains no structure data");
        return 0;
    }
    ZBsetEnsPropsValid(ens);
    fi->status.rc++;
    fi->status.eor = w.t.reaction ? EOR_REACTION : EOR_ENS;
    return 1;
}

// Fewer than 44 bytes may come back for a small file; a plain WMF can be told from 18. EMF and WMF
// share this check, so each of the two accepts the other's files.
int check_metafile(zkit_fileinfo *fi) {
    int n = 0;
    const char *b = ZBgetFileCheckBytes(&n, static_cast<int>(kCheckBytes), fi);
    if (!b || n <= 0) return 0;
    return layout_of(reinterpret_cast<const unsigned char *>(b), static_cast<size_t>(n)) != Layout::None;
}

}  // namespace

extern "C" {

int ZBcheckEmfFile(zkit_fileinfo *fi) { return check_metafile(fi); }
int ZBcheckWmfFile(zkit_fileinfo *fi) { return check_metafile(fi); }

int ZBskipEmfFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy) {
    return ZBgenericBinarySingleRecordFileFormatCopy(fi, ef, report, copy);
}
int ZBskipWmfFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy) {
    return ZBgenericBinarySingleRecordFileFormatCopy(fi, ef, report, copy);
}

// Both readers take the layout from the data, so a WMF file opened as EMF, or the reverse, is
// still read.
int ZBreadEmfFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) { return read_metafile(fi, ens, ef); }
int ZBreadWmfFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) { return read_metafile(fi, ens, ef); }

int ZBwriteEmfFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) try {
    if (!fi) return 0;
    const std::string s = zbimg::suffix_of(fi);
    // The suffix overrides the format: "wmf" and "pwmf" give those variants, everything else EMF.
    return zbimg::write_image(fi, object, "E_EMF_IMAGE", "X_EMF_IMAGE",
                              s == "wmf" ? "wmf" : s == "pwmf" ? "pwmf" : "emf", true, ef);
} catch (...) {
    zkit::report_exception("ZBwriteEmfFile", ef);
    return 0;
}

int ZBwriteWmfFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) try {
    if (!fi) return 0;
    const std::string s = zbimg::suffix_of(fi);
    // Here only "pwmf" changes the output, and a file named with "emf" still gets WMF data. Both
    // writers render the same property.
    return zbimg::write_image(fi, object, "E_EMF_IMAGE", "X_EMF_IMAGE", s == "pwmf" ? "pwmf" : "wmf", true, ef);
} catch (...) {
    zkit::report_exception("ZBwriteWmfFile", ef);
    return 0;
}

}  // extern "C"
