// GIF images as structure files of one record.  A read walks the image's
// blocks, keeps a byte-exact copy of the file and takes the structure from
// the data the image renderer embeds in application or plain-text
// extension blocks (a structure blob, a SMILES string or a molfile), with
// the comment and metadata blocks.
#include "formats/zkit_image_int.h"

#include "runtime/zkit_global_int.h"
#include "zkit_imagefmt.h"
#include "runtime/zkit_entry_int.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using zbimg::Target;

// Limit on the comment and metadata blocks kept from one image, counted together. Blocks beyond it
// are still read, so the walk stays in step and the file copy complete, but their text is dropped.
constexpr int kMaxEntries = 200;
// Longest recognition line kept, without its line end. Reading stops at this length, and the cut
// line still goes to the SMILES decoder.
constexpr size_t kMaxRecognitionLine = 1023;

enum class Kind { None, Smiles, Blob, Molfile, Metadata };

// Lazy comparison of the first 8 characters of an identifier.
Kind classify(const std::string &ident) {
    const std::string id = ident.substr(0, 8);
    if (!strlazycmp(id.c_str(), "x-smiles") || !strlazycmp(id.c_str(), "smiles")) return Kind::Smiles;
    if (!strlazycmp(id.c_str(), "ZORBEK") || id.compare(0, 6, "zorbek") == 0) return Kind::Blob;
    // The long names are cut to 8 characters as well, or they could never equal id:
    // "x-mdl-molfile" is matched as "x-mdl-mo" and "mdl-molfile" as "mdl-molf".
    if (!strlazycmp(id.c_str(), "MOLFILE") || id == std::string("x-mdl-molfile").substr(0, 8) ||
        id == std::string("mdl-molfile").substr(0, 8))
        return Kind::Molfile;
    if (!strlazycmp(id.c_str(), "METADATA")) return Kind::Metadata;
    return Kind::None;
}

// One comment or metadata block held back during the walk. Entries are stored only after the
// structure has been decoded and the image stored, so a read that finds no structure adds none of
// them.
struct Entry {
    bool metadata;
    std::string text;
};

// The reader of one GIF: bytes come from the file and go into the copy.
class Reader {
  public:
    // Both pointers are borrowed. The state must outlive the reader, since take() grows the buffer
    // it holds.
    Reader(zkit_fileinfo *fi, GifReadState *st) : fi_(fi), st_(st) {}

    // n bytes into out (when given); false at the end of the file.
    bool take(size_t n, unsigned char *out) {
        size_t done = 0;
        while (done < n) {
            int len = 0;
            const size_t want = n - done < 4096 ? n - done : 4096;
            char *b = ZBgetFileBytes(&len, static_cast<int>(want), nullptr, fi_);
            if (!b || len <= 0) return false;
            // To the caller a failed copy looks like the end of the file. The flag lets the read
            // tell the two apart afterwards.
            if (!ZBaddGifImageBytes(st_, static_cast<size_t>(len), b)) return oom_ = true, false;
            if (out) std::memcpy(out + done, b, static_cast<size_t>(len));
            done += static_cast<size_t>(len);
            pos_ += static_cast<unsigned long>(len);
        }
        return true;
    }
    // The byte as 0 to 255, or -1 when none could be read, so a zero length byte stays distinct
    // from the end of the file.
    int byte() {
        unsigned char c;
        return take(1, &c) ? c : -1;
    }
    // Data sub-blocks up to the zero length; their bytes appended to
    // gather when given.  False when the file ends inside them.
    bool sub_blocks(std::string *gather) {
        for (;;) {
            const int n = byte();
            if (n < 0) return false;
            if (n == 0) return true;
            unsigned char buf[255];
            if (!take(static_cast<size_t>(n), buf)) return false;
            if (gather) gather->append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
        }
    }
    // Passes over a colour table when bit 7 announces one. The low three bits give its size,
    // 2^(bits + 1) entries of 3 bytes: 0x80 means 6 bytes, 0xF7 means 3 * 256 = 768.
    bool colour_table(int packed) {
        if (!(packed & 0x80)) return true;
        return take(3u * (1u << ((packed & 7) + 1)), nullptr);
    }
    unsigned long pos() const { return pos_; }
    bool out_of_memory() const { return oom_; }

  private:
    zkit_fileinfo *fi_;
    GifReadState *st_;
    unsigned long pos_ = 0;
    bool oom_ = false;
};

// Runs the recognition program on a file; the first line of its output,
// or "" when there is none.
std::string run_recognition(const char *program, const char *image) {
    char *const argv[] = {const_cast<char *>(program), const_cast<char *>(image), nullptr};
    int rfd = -1, wfd = -1;
    pid_t pid = -1;
    if (!ZBopenBidirectionalPipe(program, argv, 0, &rfd, &wfd, &pid)) return "";
    // Nothing is sent to the program, so its input is closed at once. The comparison with rfd
    // keeps the reading side open should both be the same descriptor.
    if (wfd >= 0 && wfd != rfd) close(wfd);
    wfd = -1;
    // The limit is in seconds, 30 when the setting is zero or negative. The end time is fixed once
    // and each poll gets only what is left of it, so slow output cannot stretch the total.
    const int limit = globcontrol.recognitiontimeout > 0 ? globcontrol.recognitiontimeout : 30;
    const time_t end = time(nullptr) + limit;
    std::string line;
    bool done = false;
    while (!done && line.size() < kMaxRecognitionLine) {
        const long left = static_cast<long>(end - time(nullptr));
        if (left <= 0) break;
        pollfd p = {rfd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left * 1000));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[256];
        const ssize_t got = read(rfd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        // At the end of the output or on a read error the characters so far are kept, so a last
        // line without a newline still counts.
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !done; i++) {
            if (buf[i] == '\n' || buf[i] == '\r')
                done = true;
            else if (line.size() < kMaxRecognitionLine)
                line.push_back(buf[i]);
        }
    }
    // A child that has not finished by now is ended.
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) kill(pid, SIGKILL);
    int status = 0;
    // The write end was closed above and is passed as -1. Closing its old number again could hit a
    // descriptor opened elsewhere in the meantime.
    ZBcloseBidirectionalPipe(rfd, -1, pid, &status);
    return line;
}

// The reading state with its copy of the image.
void free_gif_state(zkit_fileinfo *fi, int) {
    auto *st = static_cast<GifReadState *>(fi->auxdata);
    if (st) ZBfree(st->data);
    ZBfree(st);
    // With auxdata cleared, a later close returns at once and a later init builds a new state.
    fi->auxdata = nullptr;
}

}  // namespace

extern "C" {

// Appends bytes to the image copy. Returns 0 without a state or when memory runs out, and then
// leaves the state's pointer and counts as they were.
int ZBaddGifImageBytes(GifReadState *st, size_t length, const void *bytes) {
    if (!st) return 0;
    if (!length) return 1;
    if (st->length + length > st->capacity) {
        // Doubling keeps reallocations rare when bytes come singly. A full buffer of 4096 grows to
        // 8192 for one more byte; for 10000 more it grows to 14096, as doubling would not be
        // enough.
        size_t cap = st->capacity * 2;
        if (cap < st->capacity + length) cap = st->capacity + length;
        if (cap < 4096) cap = 4096;
        auto *grown = static_cast<unsigned char *>(ZBrealloc(st->data, cap));
        if (!grown) return 0;
        st->data = grown;
        st->capacity = cap;
    }
    std::memcpy(st->data + st->length, bytes, length);
    st->length += length;
    return 1;
}

int ZBcheckGifFile(zkit_fileinfo *fi) {
    int n = 0;
    const char *b = ZBgetFileCheckBytes(&n, 6, fi);
    return b && n >= 6 && (!std::memcmp(b, "GIF87a", 6) || !std::memcmp(b, "GIF89a", 6));
}

int ZBskipGifFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copy) {
    return ZBgenericBinarySingleRecordFileFormatCopy(fi, ef, report, copy);
}

int ZBinitGifFile(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!fi) return 0;
    // A state already there is kept with its buffer, so repeated calls do no harm to a read in
    // progress.
    if (fi->auxdata) return 1;
    auto *st = static_cast<GifReadState *>(ZBcalloc(sizeof(GifReadState)));
    if (!st) return ZBerror(ef, 1), 0;
    fi->auxdata = st;
    // A record freed without its close hook still gives back the copy.
    fi->auxdata_free_func = free_gif_state;
    return 1;
}

int ZBcloseGifFile(zkit_fileinfo *fi, int) {
    if (!fi || !fi->auxdata) return 1;
    free_gif_state(fi, 0);
    fi->auxdata_free_func = nullptr;
    return 1;
}

// Gives the image to the outside program as a file path and decodes the first line it prints as
// SMILES into ens. Refusals before the decoding only return 0; the message then comes from the
// reader.
int ZBgetOSRAStructureFromGif(zkit_ens *ens, zkit_fileinfo *fi, ErrorFuncP ef) try {
    // Recognition runs only a program the settings name by absolute path:
    // never one found on a search path.
    const char *program = globcontrol.recognitionprogram;
    if (!ens || !fi || !program || program[0] != '/') return 0;
    ZBtrace(zbimg::kTraceFileio, 0, "running structure recognition %s", program);
    struct stat sb;
    if (stat(program, &sb) != 0 || !S_ISREG(sb.st_mode)) return 0;
    std::string image;
    char *tmp = nullptr;
    // The scratch copy of the image is removed on every way out.
    zkit::ScopeExit scratch([&tmp] {
        if (!tmp) return;
        unlink(tmp);
        ZBfree(tmp);
    });
    // A normal named file is handed over as it is. For other input the bytes the reader has copied
    // so far are written to a scratch file.
    if (fi->name && *fi->name && fi->fileclass == FILECLASS_NORMAL) {
        image = fi->name;
    } else {
        auto *st = static_cast<GifReadState *>(fi->auxdata);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "osra%d", static_cast<int>(getpid()));
        char *name = ZBtmpFileName(prefix, "gif", nullptr);
        if (!name) return 0;
        // O_EXCL makes the open fail when the name already exists. So tmp is set only for a file
        // created here, and the cleanup cannot unlink somebody else's.
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) {
            ZBfree(name);
            return 0;
        }
        tmp = name;  // (created here: removed by the scope's end)
        bool ok = true;
        // A short write counts as a failure, so the program is never started on a cut image.
        if (st && st->length) ok = write(fd, st->data, st->length) == static_cast<ssize_t>(st->length);
        close(fd);
        if (!ok) return 0;
        image = tmp;
    }
    const std::string line = run_recognition(program, image.c_str());
    scratch.run();
    if (line.empty()) return 0;
    if (ZBdecodeSmilesString(ens, line.c_str(), 12, nullptr, ens->context, ef)) return 1;
    ZBresetEns(ens, 1, 1, nullptr);
    return 0;
} catch (...) {
    zkit::report_exception("ZBgetOSRAStructureFromGif", ef);
    return 0;
}

// Walks the blocks once, copying each byte as it passes. Structure blocks are decoded on the way,
// comments and metadata are collected, and recognition is tried only when no structure block was
// seen. The image and then the entries are stored last, once a structure is there.
int ZBreadGifFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) try {
    if (!fi || !ens) return 0;
    if (zbimg::past_the_record(fi)) return 0;
    Target t;
    if (!zbimg::target_of(fi, ens, &t, ef)) return 0;
    const char *imageprop = zbimg::pick(t, "E_GIF", "X_GIF");
    if (!ZBgetPropDefinition(ZBPROP(imageprop), 0)) return 0;
    if (!fi->auxdata && !ZBinitGifFile(fi, ef)) return 0;
    auto *st = static_cast<GifReadState *>(fi->auxdata);
    // Only the length is reset: the copy starts over at offset 0 and the buffer of an earlier read
    // is used again.
    st->length = 0;
    Reader r(fi, st);
    // Old errors are cleared because the end of the read tests the last error to see whether a
    // decoder left one.
    ZBresetError(-1);

    unsigned char sig[6];
    const bool gif = r.take(6, sig) && (!std::memcmp(sig, "GIF87a", 6) || !std::memcmp(sig, "GIF89a", 6));
    std::vector<Entry> entries;
    bool found = false, decoded = false;
    if (gif) {
        unsigned char lsd[7];
        if (r.take(7, lsd) && r.colour_table(lsd[4])) {
            PropAccess cpac;
            ZBinitPac(&cpac, ef);
            void *major = t.reaction ? static_cast<void *>(t.rx) : static_cast<void *>(t.ens);
            if (!ZBattachProp(ZBPROP(zbimg::pick(t, "E_COMMENT", "X_COMMENT")), major, ATTACH_NEWDEFAULT,
                              ef, &cpac))
                return 0;
            // Each turn starts at a block's first byte. A break means no more bytes could be had,
            // and what was gathered still counts: an image cut off after its structure block can
            // be read. An unknown block byte fails the read instead.
            for (;;) {
                const int c = r.byte();
                if (c < 0) break;
                if (c == 0x3B) {
                    // Bytes after the trailer belong to no block but are read on so that the copy
                    // matches the file.
                    while (r.take(1, nullptr)) {
                    }
                    break;
                }
                if (c == 0x2C) {
                    unsigned char d[9];
                    if (!r.take(9, d)) break;
                    // Sizes are stored low byte first: 0x2C, 0x01 gives 44 + 256 = 300. With
                    // several images in the file the last one sets width and height.
                    fi->width = d[4] | (d[5] << 8);
                    fi->height = d[6] | (d[7] << 8);
                    // File order matters here: local colour table, one code size byte, then the
                    // pixel sub-blocks, which are passed over undecoded.
                    if (!r.colour_table(d[8]) || r.byte() < 0 || !r.sub_blocks(nullptr)) break;
                    continue;
                }
                if (c == 0x21) {
                    const int label = r.byte();
                    if (label < 0) break;
                    if (label == 0xFE) {
                        std::string text;
                        if (!r.sub_blocks(&text)) break;
                        if (entries.size() < kMaxEntries) entries.push_back({false, text});
                        continue;
                    }
                    if (label != 0xFF && label != 0xFD) {
                        if (!r.sub_blocks(nullptr)) break;
                        continue;
                    }
                    const int n = r.byte();
                    if (n < 0) break;
                    unsigned char idbuf[255];
                    if (n && !r.take(static_cast<size_t>(n), idbuf)) break;
                    const Kind kind = classify(std::string(reinterpret_cast<char *>(idbuf), static_cast<size_t>(n)));
                    std::string data;
                    // The payload is read to its end before the kind is acted on, so that an
                    // unknown block also leaves the reader at the start of the next one.
                    if (!r.sub_blocks(&data)) break;
                    if (kind == Kind::Metadata) {
                        if (entries.size() < kMaxEntries) entries.push_back({true, data});
                        continue;
                    }
                    if (kind == Kind::None) continue;
                    // Set before decoding: a structure block that fails to decode ends in its own
                    // error and is not followed by recognition.
                    found = true;
                    // The first block that decodes gives the structure.
                    if (decoded) continue;
                    if (kind == Kind::Smiles)
                        decoded = zbimg::decode_smiles(t, data.c_str(), 60, 44, ef);
                    else if (kind == Kind::Blob)
                        decoded = zbimg::decode_blob(t, data.c_str(), ef);
                    else
                        decoded = zbimg::decode_molfile(t, data.data(), data.size(), ef);
                    continue;
                }
                // pos() is already past the bad byte, hence the - 1. After a 13-byte header
                // without colour table, a bad first block byte is at offset 13 while pos() gives
                // 14.
                std::fprintf(stderr, "GIF I/O error (char %02x - '%c' at location %lu)\n", c,
                             c >= 0x20 && c < 0x7f ? c : '?', r.pos() - 1);
                return 0;
            }
        }
    }
    // Tested before the results, since running out of memory broke off the walk just as the end of
    // the file does.
    if (r.out_of_memory()) return ZBerror(ef, 1), 0;
    if (!gif || !found) {
        ZBresetError(-1);
        decoded = ZBgetOSRAStructureFromGif(t.ens, fi, ef) != 0;
    }
    if (!decoded) {
        // A structure block that failed to decode has left its error.
        if (!found || ZBgetLastError(0, nullptr, 0) == 0) ZBcustomError(ef, "image contains no structure data");
        return 0;
    }
    if (!zbimg::store_image(t, fi, "E_GIF", "X_GIF", st->data, st->length, ef)) return 0;
    // Entries in file order: the last metadata block wins.
    for (const Entry &e : entries) {
        if (e.metadata) {
            if (!zbimg::store_decoded(t, "E_METADATA", "X_METADATA", e.text.c_str(), ef)) return 0;
        } else if (!zbimg::append_comment(t, "E_COMMENT", "X_COMMENT", e.text, ef)) {
            return 0;
        }
    }
    zbimg::finish_read(fi, t);
    return 1;
} catch (...) {
    zkit::report_exception("ZBreadGifFile", ef);
    return 0;
}

int ZBwriteGifFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) try {
    if (!fi) return 0;
    const std::string suffix = zbimg::suffix_of(fi);
    // The suffix picks the format: "png" writes PNG, and other suffixes or none write GIF, from
    // the same image property.
    return zbimg::write_image(fi, object, "E_GIF", "X_GIF", suffix == "png" ? "png" : "gif", true, ef);
} catch (...) {
    zkit::report_exception("ZBwriteGifFile", ef);
    return 0;
}

}  // extern "C"
