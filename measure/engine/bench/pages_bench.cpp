// Times one measurement of every page at the default configuration (48 kHz, FFT 32768, 1 s
// settling, 6 s reverb capture), on one core. The device is a cheap one-pole low-pass into a soft
// saturator, so the figures are the engine's own cost; two extra runs give the Impulse and Reverb
// pages a 2 s decaying tail, their slowest case (largest waterfall transforms, longest decay curves).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kelvane/measure.h"

namespace {

struct Saturator final : kelvane::Processor {
    double a = 0, state = 0;
    void reset(double fs, std::uint64_t) override {
        a = std::exp(-2.0 * std::numbers::pi * 8000.0 / fs);
        state = 0;
    }
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) {
            state = (1.0 - a) * b[i] + a * state;
            b[i] = std::tanh(2.0 * state) * 0.5;
        }
    }
};

// A room: noise under a 2 s exponential envelope, played for every non-zero input sample (the
// Impulse and Reverb pages only send clicks).
struct Room final : kelvane::Processor {
    std::vector<double> response, ring;
    std::size_t pos = 0;
    void reset(double fs, std::uint64_t) override {
        if (response.empty()) {
            std::uint64_t s = 1;
            response.resize(std::size_t(6.5 * fs));
            for (std::size_t i = 0; i < response.size(); ++i) {
                s = s * 6364136223846793005ull + 1442695040888963407ull;
                response[i] = (double(s >> 11) / 4503599627370496.0 - 1.0) * std::pow(10.0, -1.5 * double(i) / fs);
            }
        }
        ring.assign(response.size(), 0.0);
        pos = 0;
    }
    void process(double* b, std::uint64_t n) override {
        const std::size_t L = ring.size();
        for (std::uint64_t i = 0; i < n; ++i) {
            if (b[i] != 0.0)
                for (std::size_t k = 0, j = pos; k < L; ++k, j = j + 1 == L ? 0 : j + 1) ring[j] += b[i] * response[k];
            b[i] = ring[pos];
            ring[pos] = 0.0;
            pos = pos + 1 == L ? 0 : pos + 1;
        }
    }
};

template <class Device>
void page(benchmark::State& state) {
    const auto p = static_cast<kelvane::Page>(state.range(0));
    Device device;
    for (auto _ : state) {
        kelvane::Report r = kelvane::measure(p, device, kelvane::Config{}, {});
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(kelvane::pageName(p));
}

BENCHMARK(page<Saturator>)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(page<Room>)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
