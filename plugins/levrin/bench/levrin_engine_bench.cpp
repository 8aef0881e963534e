// Speed of one KV Levrin engine as the plug-in runs it (48 kHz stereo, 512-sample host blocks
// cut into chunks of 256), printed as the share of one core a block takes (counter
// core_percent): idle with the defaults (goal under 0.3 %) and the worst case (LEARN, live
// analyser, 8 dynamic bands, 4 phase sections; goal under 3 %) in each EQ mode, mode 2 being
// linear phase. Also the master's idle tick with 127 other instances (goal under 2 ms) and a
// phase-learn tick of a 10-member drum group (goal under 20 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine.h"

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

// One host block through the engine as the shell feeds it.
void HostBlock(Engine& e, std::vector<float>& l, std::vector<float>& r, bool playing, int64_t& position) {
    for (int o = 0; o < kBlock; o += 256) {
        float* ch[2] = {l.data() + o, r.data() + o};
        e.Process(ch, 2, 256, playing, playing ? position + o : -1);
    }
    position += kBlock;
}

}  // namespace

static void EngineIdleBlock(benchmark::State& state) {
    auto reg = std::make_unique<SessionRegistry>();
    Engine e(*reg);
    e.Prepare(kRate, 2);
    const auto l0 = Noise(kBlock, 1), r0 = Noise(kBlock, 2);
    auto l = l0, r = r0;
    int64_t pos = 0;
    for (auto _ : state) {
        HostBlock(e, l, r, false, pos);
        benchmark::ClobberMemory();
    }
    CorePercent(state);
}
BENCHMARK(EngineIdleBlock);

static void EngineWorstCaseBlock(benchmark::State& state) {
    auto reg = std::make_unique<SessionRegistry>();
    Engine key(*reg), e(*reg);
    e.Prepare(kRate, 2);
    eq::State s;
    s.mode = int(state.range(0));
    for (int b = 0; b < 8; ++b) {
        eq::Band& band = s.bands[size_t(b)];
        band.used = true;
        band.freqHz = 60.0f * float(1 << b);
        band.gainDb = 2;
        band.dynamic = true;
        band.unmask = b % 2 == 0;
        band.keySlot = b % 2 ? key.Slot() : -1;
        band.rangeDb = -6;
    }
    e.SetEq(s);
    e.EqIdle();
    PhaseSettings p;
    p.enabled = true;
    p.spectral = true;
    p.delay = 12.5f;
    p.count = 4;
    for (int k = 0; k < 4; ++k) p.sections[k] = {200.0f * float(k + 1), 0.8f, 0};
    e.SetPhaseCorrection(p);
    reg->startLearn(e.Slot());
    // The key track's live levels keep moving.
    for (int k = 0; k < kBands; ++k) reg->slots[size_t(key.Slot())].liveBandsDb[size_t(k)] = -30;
    const auto l0 = Noise(kBlock, 3), r0 = Noise(kBlock, 4);
    auto l = l0, r = r0;
    int64_t pos = 0;
    for (auto _ : state) {
        reg->slots[size_t(key.Slot())].liveBandsSeq.fetch_add(1);
        std::copy(l0.begin(), l0.end(), l.begin());
        std::copy(r0.begin(), r0.end(), r.begin());
        HostBlock(e, l, r, true, pos);
        benchmark::ClobberMemory();
    }
    CorePercent(state);
}
BENCHMARK(EngineWorstCaseBlock)->Arg(0)->Arg(1)->Arg(2);

static void MasterIdleTick127(benchmark::State& state) {
    auto reg = std::make_unique<SessionRegistry>();
    std::vector<std::unique_ptr<Engine>> engines;
    double now = 0;
    for (int i = 0; i < 128; ++i) engines.push_back(std::make_unique<Engine>(*reg, [&now] { return now; }));
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-40, -10);
    for (int i = 1; i < 128; ++i) {
        Engine& e = *engines[size_t(i)];
        e.SetParam(kSource, float(1 + i % 19));
        e.Publish();
        auto& slot = reg->slots[size_t(e.Slot())];
        slot.measuredLufs = u(rng);
        slot.appliedGainDb = u(rng) + 25;
        slot.hasAppliedGain = true;
        float bands[28];
        for (float& b : bands) b = u(rng) - 10;
        slot.setBands(bands);
    }
    Engine& master = *engines[0];
    master.SetParam(kMasterMode, 1);
    master.SetParam(kPinkTrimOn, 1);
    master.Publish();
    for (auto _ : state) {
        now += 0.1;
        master.Idle();
    }
}
BENCHMARK(MasterIdleTick127)->Unit(benchmark::kMillisecond);

static void PhaseLearnTickDrums10(benchmark::State& state) {
    auto reg = std::make_unique<SessionRegistry>();
    std::vector<std::unique_ptr<Engine>> engines;
    const int roles[10] = {6, 6, 2, 3, 4, 5, 39, 40, 41, 42};
    for (int role : roles) {
        engines.push_back(std::make_unique<Engine>(*reg));
        engines.back()->SetParam(kSource, float(role));
        engines.back()->Publish();
    }
    Engine& lead = *engines[0];
    if (!lead.StartPhaseLearn(lead.Slot())) {
        state.SkipWithError("no drum group");
        return;
    }
    const auto src = Noise(SessionRegistry::kCaptureLength, 7);
    int64_t end = SessionRegistry::kCaptureLength;
    for (const auto& e : engines) {
        auto& s = reg->slots[size_t(e->Slot())];
        std::copy(src.begin(), src.end(), s.captureRing.get());
        s.captureStart = 0;
        s.captureEnd = end;
    }
    lead.PhaseIdle();
    for (auto _ : state) {
        // 16 new windows per tick, as at most one tick reads.
        end += 16 * 4096;
        for (const auto& e : engines) reg->slots[size_t(e->Slot())].captureEnd = end;
        lead.PhaseIdle();
        if (!lead.PhaseLearnRunning()) lead.StartPhaseLearn(lead.Slot());
    }
    state.counters["members"] = double(lead.PhaseLearnMembers().size());
}
BENCHMARK(PhaseLearnTickDrums10)->Unit(benchmark::kMillisecond);
