// The URL client fetching large bodies from a loopback server (plain with
// a length, and chunked in 64 KB chunks), and a reply with a long header
// block (the header reader takes a line at a time without reading past it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "zorbek.h"
#include "tests/support/zb_loopserver.h"

namespace {

// Times the URL client against a server in the same process, so no outside network is involved.
// Every iteration starts a server whose handler reads the request up to its blank line and sends a
// prepared reply, while the benchmark thread fetches it into a FILE and closes that. Server start
// and shutdown are therefore part of the measured time. Two benchmarks stress body transfer, the
// third header parsing.
constexpr size_t kBody = 100u << 20;  // 100 MB
// Must divide kBody evenly: 100 blocks make up the body. Otherwise the last block would carry the
// total past the announced Content-Length.
constexpr size_t kBlock = 1u << 20;

void send_body(int fd, bool chunked) {
    const std::string block(kBlock, 'x');
    char size[32];
    // A chunk size line is hexadecimal, so 65,536 becomes "10000" followed by CRLF.
    std::snprintf(size, sizeof size, "%zx\r\n", static_cast<size_t>(65536));
    if (chunked) {
        zbtest::LoopServer::send_text(fd, "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = size + std::string(65536, 'x') + "\r\n";
        // 1,600 chunks add up to exactly kBody. The string is built once, so the loop does nothing
        // but send.
        for (size_t sent = 0; sent < kBody; sent += 65536) zbtest::LoopServer::send_text(fd, chunk);
        // The chunk of size zero ends the body; without it the client could not tell that the data
        // is complete.
        zbtest::LoopServer::send_text(fd, "0\r\n\r\n");
    } else {
        zbtest::LoopServer::send_text(
            fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
        for (size_t sent = 0; sent < kBody; sent += kBlock) zbtest::LoopServer::send_text(fd, block);
    }
}

void fetch_body(benchmark::State &state, bool chunked) {
    zbtest::NetScope net;
    for (auto _ : state) {
        zbtest::LoopServer server(
            [chunked](int fd, int) {
                zbtest::LoopServer::read_until(fd, "\r\n\r\n");
                send_body(fd, chunked);
            },
            1);
        FILE *fp = nullptr;
        const int r = ZBfetchURL(server.url("/big").c_str(), nullptr, nullptr, 0, 0, 0, nullptr, &fp,
                                 30, nullptr, nullptr);
        if (r != 0) state.SkipWithError("fetch failed");
        // Closed whenever a stream was handed back, whatever the result code, so iterations do not
        // pile up open files.
        if (fp) std::fclose(fp);
    }
    // Counts body bytes only. Headers and chunk framing are left out, so both variants report on
    // the same basis.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBody));
}

void BM_FetchPlain(benchmark::State &state) { fetch_body(state, false); }
void BM_FetchChunked(benchmark::State &state) { fetch_body(state, true); }
// The iteration count is fixed because each pass moves 100 MB.
BENCHMARK(BM_FetchPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchChunked)->Unit(benchmark::kMillisecond)->Iterations(3);

// A reply of n header lines of 60 bytes and a one-byte body.
void BM_HeaderBlock(benchmark::State &state) {
    zbtest::NetScope net;
    const int n = static_cast<int>(state.range(0));
    std::string reply = "HTTP/1.0 200 OK\r\n";
    // Numbering from 100000 keeps six digits throughout, so all lines are equally long: 9 + 6 + 2
    // + 42 characters and the CRLF.
    for (int i = 0; i < n; i++) reply += "X-Header-" + std::to_string(100000 + i) + ": " + std::string(42, 'v') + "\r\n";
    // The body byte follows the blank line in the same send, so it can already be waiting while
    // the headers are still being read.
    reply += "Content-Length: 1\r\n\r\nx";
    for (auto _ : state) {
        zbtest::LoopServer server(
            [&reply](int fd, int) {
                zbtest::LoopServer::read_until(fd, "\r\n\r\n");
                zbtest::LoopServer::send_text(fd, reply);
            },
            1);
        FILE *fp = nullptr;
        if (ZBfetchURL(server.url("/h").c_str(), nullptr, nullptr, 0, 0, 0, nullptr, &fp, 30, nullptr,
                       nullptr) != 0)
            state.SkipWithError("fetch failed");
        if (fp) std::fclose(fp);
    }
    // Here the headers are the payload, so the whole reply counts as bytes and each numbered
    // header line as an item.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_HeaderBlock)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
