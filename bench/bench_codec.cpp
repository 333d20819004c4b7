// Base64 encoding and decoding throughput over 1 KB to 100 MB, and the
// network line reader over a socket pair (it reads one byte per system
// call, so its cost is a read and a poll per byte).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// A linear congruential generator with a fixed seed, so every run sees the same bytes. Bits 16 to
// 23 are used because the lowest bits of such a generator repeat after short periods. The first
// byte is 220.
std::vector<unsigned char> data_of(size_t n) {
    std::vector<unsigned char> d(n);
    uint32_t x = 12345;
    for (unsigned char &b : d) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char)(x >> 16);
    }
    return d;
}

void BM_Base64Encode(benchmark::State &state) {
    const size_t n = (size_t)state.range(0);
    const std::vector<unsigned char> d = data_of(n);
    // Three bytes become four characters. The division drops a remainder, which needs one more
    // group, and four characters stay spare: 1,000 bytes need 1,336 characters and get 1,340.
    std::vector<char> out(n / 3 * 4 + 8);
    for (auto _ : state) {
        const int k = ZBencodeBase64(out.data(), (unsigned)out.size(), d.data(), (unsigned)n, 1);
        benchmark::DoNotOptimize(k);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Base64Encode)->RangeMultiplier(10)->Range(1000, 100000000);

void BM_Base64Decode(benchmark::State &state) {
    const size_t n = (size_t)state.range(0);
    const std::vector<unsigned char> d = data_of(n);
    std::vector<char> text(n / 3 * 4 + 8);
    ZBencodeBase64(text.data(), (unsigned)text.size(), d.data(), (unsigned)n, 1);
    std::vector<unsigned char> back(n + 4);
    for (auto _ : state) {
        const int k = ZBdecodeBase64(back.data(), back.size(), text.data(), -1);
        benchmark::DoNotOptimize(k);
    }
    // Throughput counts the decoded bytes, not the longer text.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Base64Decode)->RangeMultiplier(10)->Range(1000, 100000000);

void BM_Mdl64Decode(benchmark::State &state) {
    const size_t n = (size_t)state.range(0);
    const std::vector<unsigned char> d = data_of(n);
    std::vector<char> text(n / 3 * 4 + 8);
    // The length is kept because the decoder below is given it, unlike the -1 in BM_Base64Decode.
    const int len = ZBencodeBase64(text.data(), (unsigned)text.size(), d.data(), (unsigned)n, 3);
    std::vector<unsigned char> back(n + 4);
    for (auto _ : state) {
        const int k = ZBdecodeMDL64(back.data(), back.size(), text.data(), len);
        benchmark::DoNotOptimize(k);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Mdl64Decode)->RangeMultiplier(100)->Range(1000, 10000000);

// Lines of 64 bytes over a socket pair, written in blocks by a second thread.
void BM_ServerLine(benchmark::State &state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const int lines_per_block = 256;
    std::string block;
    // 63 characters and the newline make 64 bytes, so a block is 16,384 bytes.
    for (int i = 0; i < lines_per_block; i++) block += std::string(63, 'x') + "\n";
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    int64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A separate thread writes, so the block need not fit into the socket's buffer: the writer
        // can wait while this thread reads. A write may take only part of the data, hence the
        // offset.
        std::thread writer([&] {
            size_t off = 0;
            while (off < block.size()) {
                const ssize_t k = write(sv[1], block.data() + off, block.size() - off);
                if (k <= 0) break;
                off += (size_t)k;
            }
        });
        state.ResumeTiming();
        for (int i = 0; i < lines_per_block; i++)
            benchmark::DoNotOptimize(ZBgetServerLine(&fb, sv[0], 5, 0, nullptr, nullptr));
        // The writer uses block and sv by reference and must end before the next iteration starts
        // another one.
        writer.join();
        lines += lines_per_block;
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(lines * 64);
    ZBfreeFileBuffer(&fb);
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_ServerLine);

}  // namespace
