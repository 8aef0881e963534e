// Speed of KV Skarn's heavy paths, printed as figures (goals in the counter names): group
// analysis and kit phase per minute of an 8-track 48 kHz kit, the insert leveller per block,
// the ARA renderer with 8 regions per block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "ara/ARAHost.h"
#include "skarn/detector.h"
#include "skarn/document.h"
#include "skarn/kitphase.h"
#include "skarn/leveller.h"
#include "skarn/records.h"

using namespace skarn;

namespace {
constexpr double kRate = 48000;

// Eight tracks of one minute: strokes every 125 ms, each track hearing all of them at its own
// gain and delay, plus a little noise.
const std::vector<std::vector<float>>& Kit() {
    static std::vector<std::vector<float>> kit = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1, 1);
        const size_t n = size_t(60 * kRate);
        std::vector<std::vector<float>> t(8, std::vector<float>(n));
        for (size_t s = 1000; s + 6000 < n; s += size_t(0.125 * kRate))
            for (size_t i = 0; i < 6000; ++i) {
                const float v = u(rng) * float(std::exp(-double(i) / 800));
                for (size_t k = 0; k < 8; ++k)
                    if (s + i + k * 7 < n) t[k][s + i + k * 7] += v * (k == (s / 6000) % 8 ? 0.8f : 0.2f);
            }
        return t;
    }();
    return kit;
}

// One group analysis over every track: detector, bleed classification and envelope.
void GroupAnalysisPerMinute_goal_under_0_5s(benchmark::State& state) {
    const auto& kit = Kit();
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto& track : kit) {
            DetectionSettings d;
            HitDetector det(1, kRate, d);
            for (size_t at = 0; at < track.size(); at += 65536) {
                const float* ch[1] = {track.data() + at};
                det.process(ch, int32_t(std::min<size_t>(65536, track.size() - at)));
            }
            det.closePending();
            std::vector<Hit> h = det.hits();
            classifyBleed(h, d.bleedDb);
            GainEnvelope e;
            e.build(h, LevelSettings{}, kRate);
            hits += h.size();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel("seconds per minute of 8 tracks");
}
BENCHMARK(GroupAnalysisPerMinute_goal_under_0_5s)->Unit(benchmark::kMillisecond)->Iterations(3);

void KitPhasePerMinute_goal_under_2s(benchmark::State& state) {
    const auto& kit = Kit();
    std::vector<KitTrackInput> in(kit.size());
    for (size_t k = 0; k < kit.size(); ++k) {
        in[k].channels = {kit[k].data()};
        in[k].length = int64_t(kit[k].size());
    }
    for (auto _ : state) benchmark::DoNotOptimize(KitPhase::analyse(in, kRate, nullptr, nullptr));
    state.SetLabel("seconds per minute of 8 tracks");
}
BENCHMARK(KitPhasePerMinute_goal_under_2s)->Unit(benchmark::kMillisecond)->Iterations(1);

// One 512-frame stereo block; at 48 kHz a block lasts 10.67 ms, so 1 % of a core is 107 us.
void LevellerStereoBlock_goal_under_107us(benchmark::State& state) {
    const auto& kit = Kit();
    RealtimeLeveller lev;
    lev.prepare(kRate, 2);
    std::vector<float> l(512), r(512);
    size_t at = 0;
    for (auto _ : state) {
        std::copy(kit[0].begin() + long(at), kit[0].begin() + long(at + 512), l.begin());
        std::copy(kit[1].begin() + long(at), kit[1].begin() + long(at + 512), r.begin());
        float* ch[2] = {l.data(), r.data()};
        lev.process(ch, 2, 512);
        at = (at + 512) % (kit[0].size() - 512);
    }
}
BENCHMARK(LevellerStereoBlock_goal_under_107us)->Unit(benchmark::kMicrosecond);
// An 8-track kit in one group of a document, its tracks placed as regions of one renderer.
struct KitDocument {
    ARA::Host::TestHost host{SkarnDocumentController::getARAFactory()};
    ARA::PlugIn::PlugInExtension ext;
    SkarnDocumentController& dc() { return *static_cast<SkarnDocumentController*>(host.controller()); }
    KitDocument() {
        const auto& kit = Kit();
        host.beginEditing();
        for (size_t k = 0; k < kit.size(); ++k) {
            const int t = host.addTrack("Tom " + std::to_string(k % 3 + 1) + " Mic " + std::to_string(k), "t" + std::to_string(k), kRate,
                                        {kit[k]});
            host.enableSamplesAccess(t, true);
        }
        host.endEditing();
        for (auto* s : dc().sources()) dc().setSourceGroup(s, 1);
        settle();
        const auto* inst = ext.bindToARA(&dc(), 7, ARA::kARAPlaybackRendererRole);
        for (int t = 0; t < host.trackCount(); ++t) inst->playbackRenderer->addPlaybackRegion(host.regionRef(t));
        ext.getPlaybackRenderer<SkarnPlaybackRenderer>()->enableRendering(kRate, 2, 512);
    }
    void settle() {
        for (;;) {
            dc().processFinishedAnalyses();
            bool running = false;
            for (auto& g : dc().groups) running = running || g->worker.joinable();
            if (!running) return;
            // The worker runs at a lowered priority: a spinning main thread would take its core.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

// The document's own run: one group of 8 members on a worker, taken over with its envelope.
void DocumentGroupAnalysisPerMinute_goal_under_0_5s(benchmark::State& state) {
    KitDocument doc;
    Group* g = doc.dc().findGroup(1, nullptr);
    for (auto _ : state) {
        doc.dc().reanalyse(g);
        doc.settle();
    }
    state.counters["hits"] = double(g->getNumHits());
    state.SetLabel("seconds per minute of 8 tracks");
}
BENCHMARK(DocumentGroupAnalysisPerMinute_goal_under_0_5s)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 512-frame stereo block of 8 regions through the group envelope; 2 % of a core is 213 us.
void RendererEightRegionsBlock_goal_under_213us(benchmark::State& state) {
    KitDocument doc;
    auto* r = doc.ext.getPlaybackRenderer<SkarnPlaybackRenderer>();
    std::vector<float> l(512), rr(512);
    float* out[2] = {l.data(), rr.data()};
    int64_t at = 0;
    for (auto _ : state) {
        r->render(out, 2, at, 512, true);
        at = (at + 512) % int64_t(59 * kRate);
    }
    state.counters["regions"] = double(r->regionsUsed.load());
}
BENCHMARK(RendererEightRegionsBlock_goal_under_213us)->Unit(benchmark::kMicrosecond);
}  // namespace
