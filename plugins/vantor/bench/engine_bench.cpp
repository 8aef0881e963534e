// The chain engine's share of one core at 48 kHz stereo in 512-frame host blocks: empty chains,
// and all 32 slots holding the DPF delay-gain peer, once as VST3 and once as CLAP.
// Goals: under 2 % empty, under 5 % full. Reported as the counter core_share_pct.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "pc/chain_engine.h"
#include "pc/scanner.h"

namespace {

const std::string kPeers = std::string(KV_BINARY_DIR) + "/testplugins/";

void RunEngine(benchmark::State& state, int format) {
    pc::ChainEngine e(pc::LoadPlugin);
    e.Prepare(48000, 512, 2);
    if (format >= 0) {
        pc::PluginRef ref;
        ref.format = format;
        ref.path = kPeers + (format == pc::kVst3 ? "Delay Gain DPF.vst3" : "Delay Gain DPF.clap");
        if (!std::filesystem::exists(ref.path)) {
            state.SkipWithError("the DPF peer was not built");
            return;
        }
        for (int c = 0; c < pc::kChains; ++c)
            for (int s = 0; s < pc::kSlots; ++s)
                if (!e.Load(c, s, ref).empty()) {
                    state.SkipWithError("the DPF peer did not load");
                    return;
                }
    }
    pc::MixSettings settings;
    settings.match = {true, true, true, true};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-0.3, 0.3);
    std::vector<double> l(512), r(512);
    for (size_t i = 0; i < 512; ++i) l[i] = r[i] = d(rng);
    pc::Transport t;
    t.playing = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double* io[2] = {l.data(), r.data()};
        e.Process(io, io, 2, 512, settings, t);
        t.samplePos += 512;
        benchmark::DoNotOptimize(l.data());
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audio = double(state.iterations()) * 512.0 / 48000.0;
    state.counters["core_share_pct"] = 100.0 * elapsed / audio;
}

void BM_EmptyChains(benchmark::State& s) { RunEngine(s, -1); }
void BM_ThirtyTwoDpfVst3(benchmark::State& s) { RunEngine(s, pc::kVst3); }
void BM_ThirtyTwoDpfClap(benchmark::State& s) { RunEngine(s, pc::kClap); }

}  // namespace

BENCHMARK(BM_EmptyChains)->UseRealTime();
BENCHMARK(BM_ThirtyTwoDpfVst3)->UseRealTime();
BENCHMARK(BM_ThirtyTwoDpfClap)->UseRealTime();
