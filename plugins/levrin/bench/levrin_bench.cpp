// Speed of KV Levrin's core audio paths at 48 kHz stereo in 512-sample blocks, printed as the
// share of one core a block takes (counter core_percent), and of the session-wide master work.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "eq.h"
#include "meters.h"
#include "registry.h"

using namespace levrin;

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 48000;

std::vector<float> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    return x;
}

void CorePercent(benchmark::State& state) {
    state.counters["core_percent"] = benchmark::Counter(
        kBlock / (100.0 * kRate), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

eq::State EightDynamicBands(int mode) {
    eq::State s;
    s.mode = mode;
    for (int b = 0; b < 8; ++b) {
        eq::Band& band = s.bands[b];
        band.used = true;
        band.freqHz = 60.0f * static_cast<float>(1 << b);
        band.gainDb = 2;
        band.dynamic = true;
        band.keySlot = b % 2 ? 3 : -1;
        band.rangeDb = -6;
    }
    return s;
}

}  // namespace

// The LEARN meters of one instance (loudness and 28 bands), goal a fraction of 3 %.
static void LearnMetersBlock(benchmark::State& state) {
    auto m = std::make_unique<LoudnessMeter>();
    auto a = std::make_unique<Pink::BandAnalyzer>();
    m->prepare(kRate, 2);
    a->prepare(kRate, 2);
    const auto l = Noise(kBlock, 1), r = Noise(kBlock, 2);
    const float* ch[2] = {l.data(), r.data()};
    for (auto _ : state) {
        m->process(ch, 2, kBlock);
        a->process(ch, 2, kBlock);
        benchmark::ClobberMemory();
    }
    CorePercent(state);
}
BENCHMARK(LearnMetersBlock);

// The EQ with 8 dynamic bands (half of them keyed) in each phase mode.
static void EqEightDynamicBands(benchmark::State& state) {
    auto e = std::make_unique<eq::UnmaskEq>();
    e->Prepare(kRate);
    e->Push(EightDynamicBands(static_cast<int>(state.range(0))));
    auto l = Noise(kBlock, 3), r = Noise(kBlock, 4);
    std::array<float, 28> own, key;
    own.fill(-20);
    key.fill(-25);
    const float* keys[8];
    for (auto& k : keys) k = key.data();
    for (auto _ : state) {
        float* io[2] = {l.data(), r.data()};
        e->Process(io, 2, kBlock, own.data(), keys);
        benchmark::ClobberMemory();
    }
    CorePercent(state);
}
BENCHMARK(EqEightDynamicBands)->Arg(0)->Arg(1)->Arg(2);

// The master's pink solve and compensations over 127 learned slots, goal under 2 ms.
static void MasterPinkTick127Slots(benchmark::State& state) {
    auto reg = std::make_unique<SessionRegistry>();
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-40, -10);
    for (int i = 0; i < 128; ++i) {
        const int s = reg->acquireSlot();
        auto& slot = reg->slots[s];
        slot.role = 1 + i % 19;
        slot.measuredLufs = u(rng);
        slot.appliedGainDb = u(rng) + 25;
        slot.hasAppliedGain = true;
        float bands[28];
        for (float& b : bands) b = u(rng) - 10;
        slot.setBands(bands);
    }
    reg->masterIndex = 0;
    reg->pinkTrimOn = true;
    for (auto _ : state) {
        const Pink::Solution s = reg->solvePink(nullptr, true);
        benchmark::DoNotOptimize(s.mixLufs);
        reg->applyPinkTrim(0.25f);
        reg->pinkMatchDbValue = reg->pinkMatchDb();
        reg->originalMatchDb = reg->predictOriginalMatchDb();
    }
}
BENCHMARK(MasterPinkTick127Slots)->Unit(benchmark::kMillisecond);

// The one-time pink-noise calibration (20 s of noise through both meters), goal under 150 ms.
static void PinkCalibration(benchmark::State& state) {
    for (auto _ : state) {
        const Pink::Calibration c = Pink::measureCalibration();
        benchmark::DoNotOptimize(c.lufs);
    }
}
BENCHMARK(PinkCalibration)->Unit(benchmark::kMillisecond);
