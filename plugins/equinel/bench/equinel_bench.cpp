// KV Equinel's costs: the engine's block of 512 frames at 48 kHz stereo as a share of one core
// (core_pct; goal under 1 %) as a sender and as a receiver playing the tunnel, one latency
// measurement (goal under 5 ms) and one editor frame of the receiver page (goal: median under
// 8 ms). Prints the median of repeated runs; figures taken on a loaded machine say so.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "editor.h"
#include "engine.h"
#include "igraphics/IGraphics.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/testing/no_params.h"
#include "pairing.h"

namespace {

using namespace equinel;

constexpr int kFrames = 512;

std::vector<double> Noise(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) v = u(rng);
    return x;
}

// Percent of one core: elapsed time per block against the block's 512 / 48000 s.
benchmark::Counter CorePercent() {
    return benchmark::Counter(double(kFrames) / 48000 / 100,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ProcessAsSender(benchmark::State& state) {
    auto block = std::make_unique<LinkBlock>();
    auto e = std::make_unique<Engine>();
    e->id = 1;
    e->Reset(48000);
    const std::vector<double> l = Noise(kFrames, 1), r = Noise(kFrames, 2);
    std::vector<double> o0(kFrames), o1(kFrames);
    const double* in[2] = {l.data(), r.data()};
    double* out[2] = {o0.data(), o1.data()};
    EngineSettings s;
    for (auto _ : state) benchmark::DoNotOptimize(e->Process(in, 2, out, 2, kFrames, *block, s));
    state.counters["core_pct"] = CorePercent();
}

void ProcessAsReceiverWithTunnel(benchmark::State& state) {
    auto block = std::make_unique<LinkBlock>();
    auto sender = std::make_unique<Engine>(), e = std::make_unique<Engine>();
    sender->id = 1;
    e->id = 2;
    sender->Reset(48000);
    e->Reset(48000);
    const std::vector<double> l = Noise(kFrames, 1), r = Noise(kFrames, 2);
    std::vector<double> o0(kFrames), o1(kFrames);
    const double* in[2] = {l.data(), r.data()};
    double* out[2] = {o0.data(), o1.data()};
    EngineSettings tx;
    tx.linkChannel = 1;
    for (int i = 0; i < 200; ++i) sender->Process(in, 2, out, 2, kFrames, *block, tx);
    EngineSettings rx;
    rx.receive = true;
    rx.linkChannel = 1;
    rx.chainOff = true;
    e->dryDelay = 1000;
    TunnelRing& ring = block->rings[0];
    LinkChannel& ch = block->channels[0];
    for (auto _ : state) {
        // The sender moves on by a block, as it would in the host.
        Store(ring.writePos, Load(ring.writePos) + kFrames, std::memory_order_release);
        Store(ch.senderBeatMs, LinkNowMs());
        benchmark::DoNotOptimize(e->Process(in, 2, out, 2, kFrames, *block, rx));
    }
    state.counters["core_pct"] = CorePercent();
    state.counters["dry_mix"] = e->dryMix;
}

void LatencyMeasure(benchmark::State& state) {
    LatencyDetector d;
    const std::vector<double> x = Noise(LatencyDetector::kTunnel, 3);
    d.tunnelWindow[0].resize(LatencyDetector::kTunnel);
    d.ownWindow.resize(LatencyDetector::kOwn);
    for (int i = 0; i < LatencyDetector::kTunnel; ++i)
        d.tunnelWindow[0][size_t(i)] = float(x[size_t(i)] * (1.2 + std::sin(i / 3000.0)));
    for (int i = 0; i < LatencyDetector::kOwn; ++i) d.ownWindow[size_t(i)] = d.tunnelWindow[0][size_t(32768 + i - 1000)];
    int r = -1;
    for (auto _ : state) benchmark::DoNotOptimize(r = d.Measure());
    state.counters["measured"] = r;
}

void EditorFrame(benchmark::State& state) {
    kv::gfx::testing::NoParams delegate;
    iplug::igraphics::IGraphics g(delegate, ui::kEditorSize, ui::kEditorSize, 30, 1.0f);
    kv::gfx::HeadlessWindow win(g);
    g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
    g.LoadFont("Michroma", "Michroma-Regular.ttf");
    g.LoadFont("Saira", "Saira-Medium.ttf");
    g.LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
    auto* display = new DisplayControl(iplug::igraphics::IRECT(0, 0, 560, 560));
    g.AttachControl(display, 0);
    display->data.receive = true;
    display->data.linkState = 1;
    display->data.shownChannel = 2;
    display->data.senderLufs = -14;
    display->data.inputLufs = -20;
    display->data.outputLufs = -14.1;
    display->data.gainDb = 5.9;
    display->data.version = "v1.0.5";
    for (auto _ : state) {
        display->SetDirty(false);
        win.render();
    }
}

BENCHMARK(ProcessAsSender)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ProcessAsReceiverWithTunnel)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(LatencyMeasure)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(EditorFrame)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
