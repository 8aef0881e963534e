// Times reading and writing a large report file, and one latency detection at 48 kHz over 1 s
// of search range (the app's setting).
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>

#include "kelvane/csv.h"
#include "kelvane/hardware.h"

namespace {

// Makes a report of two plots with two channels each, then times the CSV writer on it and the
// reader on the text written from it before the loop. Latency detection runs against a software
// route that returns what is played, delayed by a fixed number of samples. No sound device takes
// part, so the time is computation and not waiting for playback.
kelvane::Report bigReport(std::size_t pointsPerSeries) {
    kelvane::Report r;
    r.title = "Frequency response";
    for (const char* title : {"Magnitude", "Phase"}) {
        kelvane::Plot p;
        p.title = title;
        p.xLabel = "Frequency / Hz";
        p.yLabel = "Gain / dB";
        for (int ch = 1; ch <= 2; ++ch) {
            kelvane::Series s;
            s.name = "Magnitude";
            s.channel = ch;
            for (std::size_t i = 0; i < pointsPerSeries; ++i) s.points.push_back({20.0 + double(i), std::sin(double(i))});
            p.series.push_back(std::move(s));
        }
        r.plots.push_back(std::move(p));
    }
    return r;
}

void WriteCsv(benchmark::State& state) {
    const kelvane::Report r = bigReport(std::size_t(state.range(0)));
    for (auto _ : state) {
        std::ostringstream out;
        kelvane::writeCsv(out, r, {}, kelvane::Lang::German);
        benchmark::DoNotOptimize(out);
    }
    // Two plots times two channels give the factor 4: an argument of 16384 counts 65,536 points
    // per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(WriteCsv)->Arg(16384)->Unit(benchmark::kMillisecond);

void ReadCsv(benchmark::State& state) {
    std::ostringstream out;
    kelvane::writeCsv(out, bigReport(std::size_t(state.range(0))), {}, kelvane::Lang::German);
    const std::string text = out.str();
    for (auto _ : state) {
        std::istringstream in(text);
        kelvane::Report r;
        std::string error;
        benchmark::DoNotOptimize(kelvane::readCsv(in, r, nullptr, error));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(ReadCsv)->Arg(16384)->Unit(benchmark::kMillisecond);

struct Loopback final : kelvane::AudioDuplex {
    void playRecord(const std::vector<double>& play, std::vector<double>& rec, double, const kelvane::Cancel&) override {
        // Sizes the recording to match the playback and clears old contents, so the first 100
        // samples stay silent.
        rec.assign(play.size(), 0.0);
        // The delay is added to i, not subtracted from the unsigned size, which would wrap for
        // short buffers. With 480 samples, 380 are copied and the last 100 drop out; with 100 or
        // fewer the recording is all zeros.
        for (std::size_t i = 0; i + 100 < play.size(); ++i) rec[i + 100] = play[i];
    }
    void playRecordStereo(const std::vector<double>& l, const std::vector<double>& r, std::vector<double>& rl,
                          std::vector<double>& rr, double rate, const kelvane::Cancel& c) override {
        // Each side goes through the mono path on its own, so both get the same delay and no
        // crosstalk.
        playRecord(l, rl, rate, c);
        playRecord(r, rr, rate, c);
    }
    std::string describe() const override { return "Loop-back"; }
};

void DetectLatency(benchmark::State& state) {
    Loopback route;
    for (auto _ : state) benchmark::DoNotOptimize(kelvane::detectLatency(route, 48000, -12, {}, 1.0));
}
BENCHMARK(DetectLatency)->Unit(benchmark::kMillisecond);

}  // namespace
