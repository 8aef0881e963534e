// Times one Frequency measurement at the default configuration, and the FFT on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "kelvane/fft.h"
#include "kelvane/measure.h"

namespace {

// Runs a full measurement through a cheap recursive low-pass, whose coefficient is set in reset()
// before process() filters in place, and separately transforms a fixed sine at several lengths.
struct OnePole final : kelvane::Processor {
    double a = 0, state = 0;
    void reset(double fs, std::uint64_t) override {
        a = std::exp(-2.0 * std::numbers::pi * 1000.0 / fs);
        state = 0;
    }
    void process(double* b, std::uint64_t n) override {
        // The right side reads the old b[i] and state before both are overwritten; the weights sum
        // to 1, so a constant input settles at its own level.
        for (std::uint64_t i = 0; i < n; ++i) b[i] = state = (1.0 - a) * b[i] + a * state;
    }
};

void FrequencyMeasurementDefault(benchmark::State& state) {
    OnePole lp;
    for (auto _ : state) {
        kelvane::Report r = kelvane::measure(kelvane::Page::Frequency, lp, kelvane::Config{}, {});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(FrequencyMeasurementDefault)->Unit(benchmark::kMillisecond);

void Fft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::complex<double>> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = {std::sin(double(i)), 0.0};
    for (auto _ : state) {
        // The transform overwrites its input, so each round starts from a fresh copy, whose cost
        // is timed too.
        auto copy = data;
        kelvane::fftInPlace(copy, false);
        benchmark::DoNotOptimize(copy.data());
    }
}
// Runs 1024, 32768 and 1048576 points.
BENCHMARK(Fft)->RangeMultiplier(32)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
