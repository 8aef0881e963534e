// KV Horvel's report writers on a large work log: ToPDF and ToXLSX of 5,000 rows (goal:
// each well under 50 ms, since they run on the interface thread).
#include <benchmark/benchmark.h>

#include "horvel/report.h"

namespace {

horvel::exportfmt::Report bigReport() {
    horvel::WorkLog log;
    for (int i = 0; i < 5000; ++i) {
        horvel::LogEntry e;
        e.id = "e" + std::to_string(i);
        e.person = i % 3 ? "Anna" : "Ben";
        e.start = 1772442000.0 + i * 7200;
        e.end = e.start + 1800 + i % 900;
        e.comment = i % 2 ? "Mix \xE2\x80\x93 final \xE2\x82\xAC (a), v2" : "";
        log.entries.push_back(e);
    }
    return horvel::exportfmt::MakeReport(log, 3600, "Night Drives", 50, "EUR", "\xE2\x82\xAC", 1772442000, "credit",
                                         true, 100, 0);
}

void ToPDF5000Rows(benchmark::State& state) {
    const auto r = bigReport();
    for (auto _ : state) benchmark::DoNotOptimize(horvel::exportfmt::ToPDF(r));
}
BENCHMARK(ToPDF5000Rows)->Unit(benchmark::kMillisecond);

void ToXLSX5000Rows(benchmark::State& state) {
    const auto r = bigReport();
    for (auto _ : state) benchmark::DoNotOptimize(horvel::exportfmt::ToXLSX(r));
}
BENCHMARK(ToXLSX5000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
