// Reading structures back from images: a GIF carrying a SMILES block with
// 100 KB to 10 MB of image data, and an enhanced metafile of as many
// drawing records.  Bytes per second should stay the same over the sizes
// (the walk is linear in the file).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_setup.h"

namespace {

// Appends the value low byte first by shifting, so the bytes come out the same whatever the host's
// byte order: 108 becomes 6c 00 00 00.
void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

// The image data is rounded up to whole blocks of one length byte and 255 data bytes. For 102400
// bytes the loop runs 402 times and adds 402 * 256 = 102912 bytes.
std::string gif_bytes(size_t image) {
    // The explicit length 7 keeps the zero bytes, at which a plain C string would end.
    std::string s = std::string("GIF89a") + std::string("\x10\x00\x10\x00\x00\x00\x00", 7);
    s += "\x21\xff\x08x-smiles\x09";
    s += "CC(=O)Oc1";
    // The length byte stands in a literal of its own, because the letters c after it would be read
    // as further hex digits. It counts the 12 characters that follow, as the 9 above counts the
    // first part of the SMILES.
    s += std::string("\x0c", 1) + "ccccc1C(=O)O";
    s.push_back('\0');
    s += '\x2c';
    s += std::string("\x00\x00\x00\x00\x10\x00\x10\x00\x00", 9);
    s += '\x08';
    for (size_t n = 0; n < image; n += 255) {
        s.push_back(static_cast<char>(255));
        s += std::string(255, 'x');
    }
    s.push_back('\0');
    return s + "\x3b";
}

std::string emf_bytes(size_t drawing) {
    std::string h;
    put32(h, 1);
    put32(h, 108);
    // Padding to 40 puts the signature at byte offset 40 of the header.
    h.resize(40, '\0');
    h += " EMF";
    h.resize(108, '\0');
    std::string c;
    put32(c, 70);
    put32(c, 48);
    put32(c, 33);
    c += "CC(=O)Oc1ccccc1C(=O)O";
    c.resize(48, '\0');
    h += c;
    std::string line;
    put32(line, 54);  // a polyline-like drawing record
    put32(line, 64);
    line.resize(64, '\1');
    // Whole records of 64 bytes are added until the wanted size is reached: 102400 bytes take 1600
    // records.
    for (size_t n = 0; n < drawing; n += line.size()) h += line;
    std::string eof;
    put32(eof, 14);
    put32(eof, 20);
    eof.resize(20, '\0');
    return h + eof;
}

std::string fixture(const char *kind, size_t size) {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/zbbenchimageXXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
    }
    const std::string path = dir + "/i" + std::to_string(size) + "." + kind;
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, so a file already written is used again.
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string bytes = std::string(kind) == "gif" ? gif_bytes(size) : emf_bytes(size);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void read_images(benchmark::State &state, const char *kind, int (*read)(zkit_fileinfo *, zkit_ens *, ErrorFuncP)) {
    (void)zbbench::started;
    // The argument is in KB: 100 gives 102400 bytes.
    const std::string path = fixture(kind, static_cast<size_t>(state.range(0)) << 10);
    int64_t bytes = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, ZB_OPEN_SUFFIXONLY, nullptr);
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        if (!fi || !e || !read(fi, e, nullptr)) {
            state.SkipWithError("the image did not read");
            return;
        }
        bytes += fi->startlength;
        ZBdestroyEns(e, nullptr);
        ZBcloseFile(fi, 1);
    }
    state.SetBytesProcessed(bytes);
}

void BM_GifRead(benchmark::State &state) { read_images(state, "gif", ZBreadGifFile); }
void BM_EmfRead(benchmark::State &state) { read_images(state, "emf", ZBreadEmfFile); }

BENCHMARK(BM_GifRead)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmfRead)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
