// Large inputs at two sizes each; time per atom or row should stay about
// the same from the small size to the large one:
//  - a molfile record of a carbon chain written and read back, 100 and 999
//    atoms (the counts line holds at most 999),
//  - a small query (a phenyl ring at the far end of a chain) found in
//    chains of 300 and 20,000 carbons with their hydrogens (the match
//    record indexes at most 65,535 atoms), and a query that matches nothing,
//  - string tables of 1,000 to 1,000,000 distinct rows: rows added with the
//    unique flag, and every row looked up by its text,
//  - distinct texts counted, each twice, 1,000 and 100,000 of them,
//  - dictionary values of 100 to 100,000 keys: every key stored, then
//    looked up,
//  - one native binary record of a chain of 1,000 and 100,000 carbons with
//    its hydrogens written to a file and read back,
//  - a hit list naming every record of a SMILES file of 1,000 and 10,000
//    records, read through (time per record).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

// Lets an ensemble pointer be passed where the library takes a general chemistry object; the void
// pointer removes the need for a cast at each call.
zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

zkit_ens *decode(const std::string &text, unsigned flags) {
    return ZBdecodeSmilesString(nullptr, text.c_str(), flags, nullptr, nullptr, nullptr);
}

// Reports seconds per item: the total count is divided by the elapsed time and the rate then
// inverted. With 100 items, 1000 iterations and 0.1 s, the rate is 1,000,000 a second and the
// counter shows 1 microsecond.
void per_item(benchmark::State &state, double items, const char *name) {
    state.counters[name] = benchmark::Counter(items * double(state.iterations()),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- molfiles ---------------------------------------------------------------

std::string chain_molfile(int n) {
    // Without hydrogens the atom count is exactly n, which keeps 999 within the counts line and
    // lets the reader's result be compared with n.
    zkit_ens *e = decode(std::string(static_cast<size_t>(n), 'C'), ZB_SMILES_NOHYDROGENS);
    zkit_fileinfo fi{};
    fi.writehint.wflags = 0x200;
    fi.writehint.hfilter = HYDROGEN_FILTER_PASS_NONE;
    ZBwriteMolfile(&fi, O(e), nullptr);
    // The text is copied out before the library's buffer is freed. If nothing was written the
    // result is an empty string, which the caller takes as failure.
    std::string text = fi.stringout ? std::string(fi.stringout, fi.stringoutlen) : std::string();
    ZBfree(fi.stringout);
    ZBdestroyEns(e, nullptr);
    return text;
}

void BM_MolfileReadChain(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::string text = chain_molfile(n);
    if (text.empty()) {
        state.SkipWithError("not written");
        return;
    }
    for (auto _ : state) {
        zkit_fileinfo *fi = zbbench::memory_molfile(text);
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        const int r = ZBreadMolfile(fi, ens, nullptr);
        // A nonzero result alone is not enough: the atom count must match too, so that a record
        // read only in part does not pass as a fast one.
        if (!r || ens->a.n != static_cast<uint32_t>(n)) state.SkipWithError("not read");
        ZBdestroyEns(ens, nullptr);
        zbbench::drop_memory_molfile(fi);
    }
    per_item(state, n, "per_atom");
}
BENCHMARK(BM_MolfileReadChain)->Arg(100)->Arg(999)->Unit(benchmark::kMicrosecond);

// ---- substructure search ----------------------------------------------------

void far_end_search(benchmark::State &state, const char *query, int expect) {
    // The target is a chain of n carbons with the ring at its end, so in atom order the match
    // comes last. With hydrogens it has 3n + 12 atoms: 912 for n = 300 and 60,012 for n = 20,000,
    // which stays below the match record's limit.
    const int n = static_cast<int>(state.range(0));
    zkit_ens *s = decode(std::string(static_cast<size_t>(n), 'C') + "c1ccccc1", 0);
    zkit_ens *q = decode(query, ZB_SMILES_NOHYDROGENS | 0x10);
    // The query is prepared once, outside the timed loop, so the loop measures only resetting and
    // matching.
    MatchP r = s && q ? ZBinitSSMatchInfo(nullptr, O(q), nullptr, 0x8, 0, 0x40, 0, 0, 0, MATCH_FIRST,
                                          SSOVERLAP_NONE, 1, 0, 0, 0.0, 0, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr)
                      : nullptr;
    if (!r) {
        state.SkipWithError("query not prepared");
        ZBdestroyEns(q, nullptr);
        ZBdestroyEns(s, nullptr);
        return;
    }
    ZBresetSSMatchInfo(r);
    ZBmatchPreparedSS(O(s), r, 0, 0, nullptr);  // perceives the target once
    for (auto _ : state) {
        // The match record is used again for each search, so it is reset first, just as before the
        // untimed search above.
        ZBresetSSMatchInfo(r);
        const int got = ZBmatchPreparedSS(O(s), r, 0, 0, nullptr);
        // The result is compared exactly, so a false hit in the no-match case is reported as well
        // as a missed ring.
        if (got != expect) state.SkipWithError(("wrong result " + std::to_string(got)).c_str());
    }
    // The divisor is the full atom count of the target, hydrogens included, not the chain length
    // n.
    per_item(state, s->a.n, "per_atom");
    ZBfreeMatchInfo(r, 1);
    ZBdestroyEns(q, nullptr);
    ZBdestroyEns(s, nullptr);
}

void BM_SmallQueryFarEnd(benchmark::State &state) { far_end_search(state, "c1ccccc1", 1); }
BENCHMARK(BM_SmallQueryFarEnd)->Arg(300)->Arg(20000)->Unit(benchmark::kMillisecond);

// The target has the ring but no oxygen, so the search cannot end early with a hit and has to rule
// out the whole target.
void BM_SmallQueryNoMatch(benchmark::State &state) { far_end_search(state, "c1ccccc1O", 0); }
BENCHMARK(BM_SmallQueryNoMatch)->Arg(300)->Arg(20000)->Unit(benchmark::kMillisecond);

// ---- string tables ----------------------------------------------------------

std::vector<std::string> row_texts(int n) {
    // The index at the end makes every text distinct, while the number in the middle scatters the
    // order: for n = 1000 the rows start row-0-0, row-919-1, row-838-2. The product is taken in 64
    // bits because 999,999 * 7919 would overflow an int.
    std::vector<std::string> v;
    v.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v.push_back("row-" + std::to_string(int64_t{i} * 7919 % n) + "-" + std::to_string(i));
    return v;
}

// Creating and freeing the table are part of the measured time.
void BM_StringTableUniqueAdd(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = row_texts(n);
    for (auto _ : state) {
        StringTable *t = ZBcreateStringTable(nullptr);
        for (const std::string &s : rows) ZBaddStringTableString(t, s.c_str(), 1);
        // Every tenth row is offered again and must be refused: for n = 1000 that is 100 more
        // calls, after which the table must still hold 1000 rows. Their cost is included in the
        // time per row.
        for (int i = 0; i < n; i += 10) ZBaddStringTableString(t, rows[static_cast<size_t>(i)].c_str(), 1);
        if (t->nrows != n) state.SkipWithError("duplicate added");
        ZBfreeStringTable(t);
    }
    per_item(state, n, "per_row");
}
BENCHMARK(BM_StringTableUniqueAdd)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StringTableFind(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = row_texts(n);
    StringTable *t = ZBcreateStringTable(nullptr);
    // The rows are known to be distinct, so they are added without the unique flag. Row i then
    // holds text i, which the lookup below relies on.
    for (const std::string &s : rows) ZBaddStringTableString(t, s.c_str(), 0);
    for (auto _ : state)
        for (int i = 0; i < n; i++)
            if (ZBfindStringTable(t, rows[static_cast<size_t>(i)].c_str()) != i) state.SkipWithError("not found");
    per_item(state, n, "per_row");
    ZBfreeStringTable(t);
}
BENCHMARK(BM_StringTableFind)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Counts start from a null counter, whose address is passed so that the library can set it up. The
// call returns how often the text has been seen so far, so it must give 1 for every text in the
// first round and 2 in the second.
void BM_StringCountDistinct(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = row_texts(n);
    for (auto _ : state) {
        StringCounter *c = nullptr;
        for (int round = 1; round <= 2; round++)
            for (const std::string &s : rows)
                if (ZBstringCount(s.c_str(), &c) != round) state.SkipWithError("miscounted");
        ZBstringCountEnd(c);
    }
    per_item(state, 2.0 * n, "per_text");
}
BENCHMARK(BM_StringCountDistinct)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- dictionaries -------------------------------------------------------------

void BM_DictionaryStoreAndGet(benchmark::State &state) {
    // The dictionary also starts as a null pointer passed by address. All keys are stored before
    // the first lookup, so every lookup meets the dictionary at its full size.
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = row_texts(n);
    for (auto _ : state) {
        DictionaryP d = nullptr;
        for (const std::string &k : keys) ZBstoreDictionaryField(&d, k.c_str(), "v", 0, nullptr);
        for (const std::string &k : keys)
            if (!ZBgetDictionaryValue(d, k.c_str())) state.SkipWithError("key lost");
        ZBfreeHashTable(d);
    }
    per_item(state, n, "per_key");
}
BENCHMARK(BM_DictionaryStoreAndGet)->Arg(100)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- native binary records --------------------------------------------------

void BM_ZbinLargeRecord(benchmark::State &state) {
    // Flag 0 keeps the hydrogens, so a chain of n carbons has 3n + 2 atoms: 3,002 for n = 1000 and
    // 300,002 for n = 100,000. The time per atom is taken over all of them.
    const int n = static_cast<int>(state.range(0));
    zkit_ens *e = decode(std::string(static_cast<size_t>(n), 'C'), 0);
    if (!e) {
        state.SkipWithError("not decoded");
        return;
    }
    const std::string p = zbbench::fixture_dir("large") + "/record.zbin";
    const double atoms = double(e->a.n);
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "w", nullptr, 0, nullptr);
        const int w = fi && ZBwriteRecord(fi, e, nullptr);
        // The file is closed before it is opened again for reading, so that the whole record has
        // reached it. Opening and closing count in the measured time.
        if (fi) ZBcloseFile(fi, 1);
        fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
        zkit_ens *back = nullptr;
        const int r = fi && ZBnextRecord(fi, nullptr, nullptr, nullptr, &back);
        // The order of the tests matters: the atom counts are compared only once a structure is
        // known to have come back.
        if (!w || !r || !back || back->a.n != e->a.n) state.SkipWithError("not written and read back");
        if (back) ZBdestroyEns(back, nullptr);
        if (fi) ZBcloseFile(fi, 0);
    }
    per_item(state, atoms, "per_atom");
    unlink(p.c_str());
    ZBdestroyEns(e, nullptr);
}
BENCHMARK(BM_ZbinLargeRecord)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- hit lists ---------------------------------------------------------------

void BM_HitListRead(benchmark::State &state) {
    // Two files are made before timing starts: the SMILES set and a hit list with one line for
    // each record, numbered from 1. The chains cycle through seven lengths, from CO for i = 0 to
    // CCCCCCCO for i = 6.
    const int n = static_cast<int>(state.range(0));
    const std::string dir = zbbench::fixture_dir("large");
    const std::string smi = dir + "/set.smi", hit = dir + "/set.hit";
    {
        std::FILE *f = std::fopen(smi.c_str(), "w");
        if (!f) {
            state.SkipWithError("set not written");
            return;
        }
        for (int i = 0; i < n; i++)
            std::fprintf(f, "C%sO r%d\n", std::string(static_cast<size_t>(i % 7), 'C').c_str(), i);
        // Buffered output may fail only when it is flushed at closing, so the result of fclose
        // decides whether the set is complete. The hit list is not started otherwise.
        bool written = std::fclose(f) == 0;
        f = written ? std::fopen(hit.c_str(), "w") : nullptr;
        if (f) {
            for (int i = 1; i <= n; i++) std::fprintf(f, "file:%s %d\n", smi.c_str(), i);
            written = std::fclose(f) == 0;
        }
        if (!f || !written) {
            // Both files are removed on failure, so that no partial set stays behind in the
            // fixture directory.
            std::remove(smi.c_str());
            std::remove(hit.c_str());
            state.SkipWithError("hit list not written");
            return;
        }
    }
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(hit.c_str(), "r", nullptr, 0, nullptr);
        int read = 0;
        // The pointer is cleared after each record, so every read starts from null and delivers a
        // new structure, which the loop destroys. If the file did not open, the loop does not run
        // and the count of 0 is reported as lost records.
        for (zkit_ens *ens = nullptr; fi && ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens); ens = nullptr) {
            ZBdestroyEns(ens, nullptr);
            read++;
        }
        if (fi) ZBcloseFile(fi, 1);
        if (read != n) state.SkipWithError("records lost");
    }
    per_item(state, n, "per_record");
    std::remove(smi.c_str());
    std::remove(hit.c_str());
}
BENCHMARK(BM_HitListRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
