// Speed of the phase library's heavy paths, printed as figures; the goals are in the
// counter names. Signals are noise with whole-sample delays, made here.
#include <benchmark/benchmark.h>

#include <random>

#include "phase/aligner.h"
#include "phase/instance.h"

using namespace phase;

namespace {
std::vector<std::vector<float>> Tracks(int n, int seconds) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    const size_t len = size_t(seconds) * 48000 + 8192;
    std::vector<float> src(len + 200);
    for (float& v : src) v = u(rng);
    std::vector<std::vector<float>> out(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        const size_t d = size_t(7 * t % 97);
        out[size_t(t)].assign(src.begin() + 100 - long(d % 100), src.begin() + 100 - long(d % 100) + long(len));
    }
    return out;
}

void Feed(Aligner& al, const std::vector<std::vector<float>>& x, int64_t from, int64_t to) {
    std::vector<const float*> p(x.size());
    for (int64_t pos = from; pos + 8192 <= to; pos += 4096) {
        for (size_t t = 0; t < x.size(); ++t) p[t] = x[t].data() + pos;
        al.AddWindow(p.data(), pos);
    }
}
}  // namespace

// One pair's estimator over 20 s of windows at 48 kHz, then its solve.
static void PairEstimatorTwentySeconds(benchmark::State& state) {
    const auto x = Tracks(2, 20);
    SpectrumMaker maker;
    Spectrum a, b;
    for (auto _ : state) {
        Estimator e;
        e.Clear(48000);
        for (size_t pos = 0; pos + 8192 <= 20 * 48000; pos += 4096) {
            maker.Make(x[0].data() + pos, a);
            maker.Make(x[1].data() + pos, b);
            e.AddSpectra(a, b);
        }
        benchmark::DoNotOptimize(e.Solve(20));
    }
    state.SetLabel("ms per 20 s pair");
}
BENCHMARK(PairEstimatorTwentySeconds)->Unit(benchmark::kMillisecond);

// Sixteen tracks: one heard second of windows plus one live preview solve; the fraction of
// one core is the thread time over one second (goal under 0.10).
static void SixteenTracksPerHeardSecond(benchmark::State& state) {
    const auto x = Tracks(16, 12);
    Aligner al;
    al.Start(16, 48000);
    Feed(al, x, 0, 10 * 48000);
    AlignOptions preview;
    preview.final = false;
    double seconds = 0;
    for (auto _ : state) {
        Feed(al, x, 10 * 48000 - 8192, 11 * 48000);
        benchmark::DoNotOptimize(al.Solve(preview, AlignHints{}));
        ++seconds;
    }
    state.counters["core_fraction_goal_0.10"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SixteenTracksPerHeardSecond)->Unit(benchmark::kMillisecond);

// The final sixteen-track solve with all-pass fits after 30 s (goal under 0.5 s).
static void SixteenTracksFinalSolve(benchmark::State& state) {
    const auto x = Tracks(16, 30);
    Aligner al;
    al.Start(16, 48000);
    Feed(al, x, 0, 30 * 48000);
    for (auto _ : state) benchmark::DoNotOptimize(al.Solve(AlignOptions{}, AlignHints{}));
    state.SetLabel("s per final solve, goal < 0.5");
}
BENCHMARK(SixteenTracksFinalSolve)->Unit(benchmark::kMillisecond)->Iterations(3);

// One instance's audio path, stereo 512-sample blocks at 48 kHz with four sections while a
// crossfade runs; the fraction of one core is the time over 512 / 48000 s (goal under 0.01).
static void InstanceAudioPathCrossfading(benchmark::State& state) {
    Bus bus;
    auto in = std::make_unique<Instance>(bus);
    in->GetCorrector().Reset(48000);
    Settings s;
    s.enabled = true;
    s.delay = 100.25f;
    s.spectral = true;
    s.count = 4;
    s.sections[0] = {120, 0.7f, 0};
    s.sections[1] = {520, 1.0f, 0};
    s.sections[2] = {2000, 0.7f, 0};
    s.sections[3] = {6000, 1.4f, 0};
    std::vector<float> l(512, 0.1f), r(512, -0.1f);
    float* ch[2] = {l.data(), r.data()};
    double blocks = 0;
    for (auto _ : state) {
        if (!in->GetCorrector().Fading()) {
            s.delay = s.delay > 100 ? 37.5f : 100.25f;  // keep a crossfade running
            in->learned = s;
            in->Push();
        }
        in->Process(ch, 2, 512, true, -1);
        ++blocks;
    }
    state.counters["core_fraction_goal_0.01"] =
        benchmark::Counter(blocks * 512.0 / 48000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(InstanceAudioPathCrossfading);
