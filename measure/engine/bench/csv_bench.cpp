// Times writing and reading a report whose texts are full of the comment lines' field
// separator: a 1 MB plot title of " | " and 100,000 curve names holding it.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "kelvane/csv.h"

namespace {

// Builds a report of two plots, one with a huge title and one with many one-point curves, and
// times the CSV writer and reader on it in German. The two benchmark arguments set the title's
// bytes and the number of curves. The reader parses text the writer made once before the timed
// loop, so writing does not count in its figures.
kelvane::Report separatorReport(int titleBytes, int curves) {
    kelvane::Report r;
    r.title = "Frequency response";
    kelvane::Plot big;
    // Each round adds four bytes, so 1 << 20 gives 262,144 repeats.
    for (int i = 0; i < titleBytes / 4; ++i) big.title += "a | ";
    big.xLabel = "Frequency / Hz";
    big.yLabel = "Gain / dB";
    big.logX = true;
    kelvane::Series one;
    one.name = "Magnitude";
    one.points = {{20, 0}, {20000, 1}};
    big.series.push_back(one);
    kelvane::Plot names;
    names.title = "Magnitude";
    for (int i = 0; i < curves; ++i) {
        kelvane::Series s;
        // The index keeps the names distinct; curves whose names meet are joined on reading.
        s.name = "n | " + std::to_string(i) + " | | x";
        s.points = {{double(i), 0.5}};
        names.series.push_back(std::move(s));
    }
    r.plots = {big, names};
    return r;
}

void WriteSeparatorCsv(benchmark::State& state) {
    const kelvane::Report r = separatorReport(int(state.range(0)), int(state.range(1)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        kelvane::writeCsv(out, r, {}, kelvane::Lang::German);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    // Every iteration writes the same report, so the last size holds for all of them.
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
// The second case, 409,600 title bytes and no curves, shows the title's cost almost alone.
BENCHMARK(WriteSeparatorCsv)->Args({1 << 20, 100000})->Args({400 << 10, 0})->Unit(benchmark::kMillisecond);

void ReadSeparatorCsv(benchmark::State& state) {
    std::ostringstream out;
    kelvane::writeCsv(out, separatorReport(int(state.range(0)), int(state.range(1))), {}, kelvane::Lang::German);
    const std::string text = out.str();
    for (auto _ : state) {
        std::istringstream in(text);
        kelvane::Report r;
        std::string error;
        benchmark::DoNotOptimize(kelvane::readCsv(in, r, nullptr, error));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(ReadSeparatorCsv)->Args({1 << 20, 100000})->Unit(benchmark::kMillisecond);

}  // namespace
