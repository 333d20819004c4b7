// The shared XML layer: escaping texts of 1 KB to 10 MB into a buffer
// (bytes are the text escaped) and writing a table document of 10,000 rows
// of a number and a text column (items are rows).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

FILE *sink() {
    // Opened on the first call and reused, so opening the device is not repeated for each
    // document.
    static FILE *f = std::fopen("/dev/null", "w");
    return f;
}

// Organic text with an entity every 16 characters.
std::string text_of(size_t n) {
    std::string s;
    s.reserve(n);
    // The piece is 16 characters long and ends in the ampersand; the array has a 17th byte for the
    // terminator, hence the literal 16 below. A text of 1000 bytes takes 62 whole pieces and the
    // first 8 characters of another, so it holds 62 ampersands.
    const char piece[] = "CC(=O)Oc1ccccc1&";
    while (s.size() < n) s.append(piece, s.size() + 16 <= n ? 16 : n - s.size());
    return s;
}

void BM_EscapeBuffer(benchmark::State &state) {
    const std::string text = text_of(static_cast<size_t>(state.range(0)));
    // The longest predefined XML entities, such as the one for a double quote, take six
    // characters, so six bytes per input byte plus the terminator hold even a text made up of
    // them.
    std::vector<char> out(6 * text.size() + 1);
    for (auto _ : state) {
        char *r = ZBformatXMLString(out.data(), out.size(), text.c_str(), -1);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EscapeBuffer)->RangeMultiplier(10)->Range(1000, 10000000)->Unit(benchmark::kMicrosecond);

void BM_TableDocument(benchmark::State &state) {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    const int nrows = static_cast<int>(state.range(0));
    char c0[] = "Weight", c1[] = "Name";
    std::vector<TableColumn> cols(2);
    cols[0] = {c0, nullptr, TABLECOLUMN_DATA, P_DOUBLE, nullptr, -1, nullptr, nullptr, nullptr, 0, 3, -1,
               TABLE_SELECTED, nullptr, nullptr, nullptr, 0, nullptr};
    cols[1] = {c1, nullptr, TABLECOLUMN_DATA, P_STRING, nullptr, -1, nullptr, nullptr, nullptr, 0, -1, -1,
               TABLE_SELECTED, nullptr, nullptr, nullptr, 0, nullptr};
    // Sized before the loop and not resized afterwards, because the cells keep raw pointers into
    // these strings.
    std::vector<std::string> names(static_cast<size_t>(nrows));
    std::vector<TableRow> rows(static_cast<size_t>(nrows));
    // Cells lie row by row with two per row: row 3 has its number at index 6 and its name at index
    // 7.
    std::vector<TableCell> cells(static_cast<size_t>(2 * nrows));
    for (int r = 0; r < nrows; r++) {
        names[static_cast<size_t>(r)] = "compound <" + std::to_string(r) + "> & salt";
        rows[static_cast<size_t>(r)] = {nullptr, TABLE_SELECTED, 0, nullptr};
        cells[static_cast<size_t>(2 * r)].value.d = 100.0 + r * 0.25;
        std::string &n = names[static_cast<size_t>(r)];
        // The length word also carries the borrowed flag, so the size and the flag are combined
        // with a bitwise or. The characters stay in names, which has to outlive the table.
        cells[static_cast<size_t>(2 * r + 1)].value.S =
            ZBString{&n[0], static_cast<uint32_t>(n.size()) | ZB_STRING_BORROWED};
    }
    // Zeroed first so that the members not set below are null or 0.
    zkit_table t = {};
    char tname[] = "bench";
    t.name = tname;
    t.ncolumns = 2;
    t.columns = cols.data();
    t.nrows = nrows;
    t.rows = rows.data();
    t.cells = cells.data();
    // The table is built once outside the loop, so only the writing is timed.
    for (auto _ : state) benchmark::DoNotOptimize(ZBwriteSelectedXMLTable(&t, 0, 1, sink(), nullptr));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * nrows);
}
BENCHMARK(BM_TableDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
