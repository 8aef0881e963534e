// KV Horvel's report writers on a large work log: ToPDF and ToXLSX of 5,000 rows (goal:
// each under 50 ms, since they run on the interface thread), and the album workbook of
// 20 songs of 500 entries each, built by the sync worker.
#include <benchmark/benchmark.h>

#include "horvel/report.h"
#include "horvel/sync.h"

namespace {

// Three benchmarks time the report writers on generated data. Each builds its input before the
// timing loop, so only the writer call is measured, and DoNotOptimize keeps the compiler from
// dropping the unused result. Both report cases take their rows from bigReport and so work on the
// same content. The album case goes through serialized logs instead, since each song carries its
// log as text.
horvel::exportfmt::Report bigReport() {
    horvel::WorkLog log;
    for (int i = 0; i < 5000; ++i) {
        horvel::LogEntry e;
        e.id = "e" + std::to_string(i);
        e.person = i % 3 ? "Anna" : "Ben";
        e.start = 1772442000.0 + i * 7200;
        // Lengths run from 1800 to 2699 s and starts are 7200 s apart, so entries never overlap
        // and are already in start order.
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

void MakeXlsx20Songs500Entries(benchmark::State& state) {
    horvel::album::Data album;
    for (int s = 0; s < 20; ++s) {
        horvel::WorkLog log;
        // Each log counts its ids from 1, so the prefix is what keeps them apart: s0-1772442000-1
        // and s1-1772442000-1.
        log.idPrefix = "s" + std::to_string(s);
        for (int i = 0; i < 500; ++i)
            log.AddManual(i % 3 ? "Anna" : "Ben", 1772442000.0 + i * 7200, 1772442000.0 + i * 7200 + 1800 + i % 900,
                          i % 2 ? "Mix \xE2\x80\x93 final, v2" : "", 1772442000.0);
        horvel::album::Song song;
        // Starting at 10 keeps the suffix at two digits, so all ids have the same length.
        song.id = "00000000000000" + std::to_string(10 + s);
        song.title = "Song " + std::to_string(s + 1);
        song.changed = 1772442000.0 + s;
        song.timeBeforeLog = s * 60.0;
        song.budgetSeconds = s % 2 ? 36000 : 0;
        song.log = log.Serialize();
        album.Merge(song);
    }
    for (auto _ : state) benchmark::DoNotOptimize(horvel::album::MakeXlsx("Night Drives", album, 1772442000, 0));
}
BENCHMARK(MakeXlsx20Songs500Entries)->Unit(benchmark::kMillisecond);

}  // namespace
