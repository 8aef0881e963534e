// Speed of KV Skarn's editor, printed as figures (goals in the counter names or, met or missed,
// in the label): whole frames at
// 1280 x 760 for an 8-track kit with 300 hits in view and the phase panel open (still, while the
// playhead moves, and while the pointer moves from hit to hit within one batch of kept hits and
// across two batches), for a 10-minute kit track zoomed out with all its 4800 hits in view (still,
// with the pointer crossing batches (goal under 8 ms) and while the wheel zooms (goal under
// 16.7 ms, 60 frames a second)), and for the insert view; one
// view-data refresh of a 10-minute stereo source zoomed in and zoomed out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ara/ARAHost.h"
#include "igraphics/IGraphics.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/testing/no_params.h"
#include "skarn/document.h"
#include "skarn/editor.h"
#include "skarn/leveller.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/hittest.h"
#include "skarn/ui/layout.h"
#include "skarn/viewmodel.h"

using namespace skarn;

namespace {
constexpr double kRate = 48000;

std::vector<std::vector<float>> drums(double seconds, int channels, double every) {
    std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(size_t(seconds * kRate)));
    for (auto& ch : out)
        for (size_t s = 0; s < ch.size(); s += size_t(every * kRate))
            for (size_t i = 0; i < 4000 && s + i < ch.size(); ++i)
                ch[s + i] = 0.7f * float(std::exp(-double(i) / 600) * std::sin(double(i) * 0.08));
    return out;
}

struct Document {
    std::unique_ptr<ARA::Host::TestHost> host =
        std::make_unique<ARA::Host::TestHost>(SkarnDocumentController::getARAFactory());
    std::vector<int> tracks;
    SkarnDocumentController& dc() const { return *static_cast<SkarnDocumentController*>(host->controller()); }
    SkarnAudioSource* source(int i) const { return reinterpret_cast<SkarnAudioSource*>(host->sourceRef(tracks[size_t(i)])); }
    void add(const std::vector<const char*>& names, double seconds, int channels) {
        host->beginEditing();
        for (const char* n : names) {
            tracks.push_back(host->addTrack(n, n, kRate, drums(seconds, channels, 0.25)));
            host->enableSamplesAccess(tracks.back(), true);
        }
        host->endEditing();
        for (int i = 0; i < 20000; ++i) {
            host->notifyModelUpdates();
            bool running = false;
            for (auto& g : dc().groups) running = running || g->worker.joinable();
            if (!running) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// With a goal, the label tells whether the median met it (a figure to read, never a test).
void report(benchmark::State& state, std::vector<double>& ms, double goalMs = 0) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    const double median = ms[ms.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
    if (goalMs <= 0) return;
    char label[96];
    std::snprintf(label, sizeof label, "goal: median under %.1f ms, %s", goalMs, median < goalMs ? "met" : "missed");
    state.SetLabel(label);
}

// Each frame runs `beforeFrame` first (nothing by default: a still frame).
void renderFrames(benchmark::State& state, ViewModel& vm,
                  const std::function<void(kv::gfx::HeadlessWindow&)>& beforeFrame = {}, double goalMs = 0) {
    kv::gfx::testing::NoParams dlg;
    iplug::igraphics::IGraphics g(dlg, kEditorWidth, kEditorHeight, kEditorFps, 1.0f);
    kv::gfx::HeadlessWindow win(g);
    g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
    LayoutEditor(&g, {[&vm] { return &vm; }, [] { return ui::MeterView{-6, -9, false, false}; }, [] {}});
    win.render();
    std::vector<double> ms;
    for (auto _ : state) {
        if (beforeFrame) beforeFrame(win);
        g.SetAllControlsDirty();
        const auto t0 = std::chrono::steady_clock::now();
        win.render();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, ms, goalMs);
}

// The batches of hits the main display keeps together as pictures, as it draws them: the
// index of each batch's first hit.
std::vector<size_t> batchStarts(const ui::ViewData& d) {
    std::vector<size_t> starts;
    for (size_t from = 0; from < d.hits.size(); from = ui::HitBatchEnd(d, from)) starts.push_back(from);
    return starts;
}
size_t batchOf(const ui::ViewData& d, unsigned hit) {
    const std::vector<size_t> starts = batchStarts(d);
    return size_t(std::upper_bound(starts.begin(), starts.end(), size_t(hit)) - starts.begin()) - 1;
}

// The pointer goes between the dots of hits a and b every frame, so the main display is drawn
// again each time (the hover ring moves): a and b in one batch of kept hits redraw that batch,
// in two batches both. Counts the hits the two places hover, to show the move is what it says.
std::function<void(kv::gfx::HeadlessWindow&)> pointerBetween(benchmark::State& state, const ViewModel& vm,
                                                             unsigned a, unsigned b) {
    const ui::HitHandle from = ui::HitHandleOf(vm.data, a, false), to = ui::HitHandleOf(vm.data, b, false);
    state.counters["hovers_hit_a"] = ui::HitHandleAt(vm.data, from.x, from.yOut) == int(a);
    state.counters["hovers_hit_b"] = ui::HitHandleAt(vm.data, to.x, to.yOut) == int(b);
    state.counters["batch_a"] = double(batchOf(vm.data, a));
    state.counters["batch_b"] = double(batchOf(vm.data, b));
    auto frame = std::make_shared<int>(0);
    return [from, to, frame](kv::gfx::HeadlessWindow& win) {
        const ui::HitHandle& h = (*frame)++ % 2 ? to : from;
        win.mouseMove(h.x, h.yOut);
    };
}

// `count` hits `spacing` seconds apart from `first` become the first group's hits: their levels
// run through nine steps and every seventh is bleed.
void putHits(Document& doc, int count, double first, double spacing) {
    Group* g = doc.source(0)->group;
    std::vector<Hit> hits;
    for (int k = 0; k < count; ++k) {
        Hit h;
        h.position = int64_t((first + k * spacing) * kRate);
        h.peakDb = -6 - float(k % 9);
        h.rmsDb = h.peakDb - 3;
        h.bleed = k % 7 == 0;
        hits.push_back(h);
    }
    {
        std::lock_guard<std::mutex> lock(g->mutex);
        g->hits = hits;
    }
    doc.dc().rebuildGroup(g, false);
}

// The kit of the kit frames: 8 tracks, 300 hits in view, the phase measured and its panel open.
enum class Kit { still, playing, pointerOnHits, pointerAcrossBatches };
void kitFrames(benchmark::State& state, Kit kind) {
    Document doc;
    doc.add({"Snare Top", "Snare Bottom", "Kick In", "Kick Out", "Tom 1", "Tom 2", "Overheads", "Room"}, 8, 1);
    putHits(doc, 300, 0.1, 0.0195);
    doc.dc().phaseState = 2;
    for (int i = 0; i < 8; ++i) doc.source(i)->phase.status = i == 0 ? 2 : 3;
    ViewModel vm;
    vm.controller = &doc.dc();
    vm.source = doc.source(0);
    vm.phasePanelOpen = true;
    vm.refresh();
    state.counters["hits_in_view"] = double(vm.data.hits.size());
    if (kind == Kit::still) return renderFrames(state, vm);
    // Hits 100 and 101 share the batch of hits 96 to 111; 111 and 112 are neighbours in two.
    if (kind == Kit::pointerOnHits) return renderFrames(state, vm, pointerBetween(state, vm, 100, 101));
    if (kind == Kit::pointerAcrossBatches) return renderFrames(state, vm, pointerBetween(state, vm, 111, 112));
    // The host plays from 1 s and reports its position every frame of 60 per second; the
    // playhead moves by about two pixels a frame.
    int64_t now = 0;
    vm.clock = [&now] { return now; };
    vm.hostPlaying = vm.data.playing = true;
    vm.hostPlayhead = vm.data.playhead = 1.0;
    renderFrames(state, vm, [&](kv::gfx::HeadlessWindow&) {
        now += 16'666'667;
        vm.hostPlayhead += 1.0 / 60;
        vm.hostPlayheadTime = now;
    });
    state.counters["playhead_end_s"] = vm.data.playhead;
}

void KitFrame_goal_median_under_8ms(benchmark::State& state) { kitFrames(state, Kit::still); }
void KitFramePlaying_goal_median_under_8ms(benchmark::State& state) { kitFrames(state, Kit::playing); }
void KitFramePointerFromHitToHit(benchmark::State& state) { kitFrames(state, Kit::pointerOnHits); }
void KitFramePointerAcrossBatches(benchmark::State& state) { kitFrames(state, Kit::pointerAcrossBatches); }

// A 10-minute kit track (16ths at 120 bpm: 4800 hits, a quarter of a pixel apart) zoomed out to
// show all of it; `hit_batches` counts the batches of kept hits it is drawn in.
enum class Long { still, pointer, zooming };
void longKitFrames(benchmark::State& state, Long kind) {
    static Document doc;
    if (doc.tracks.empty()) {
        doc.add({"Kick In"}, 600, 1);
        putHits(doc, 4800, 0.05, 0.125);
    }
    ViewModel vm;
    vm.controller = &doc.dc();
    vm.source = doc.source(0);
    vm.viewStartSource = 0;
    vm.viewLength = 600;
    vm.refresh();
    state.counters["hits_in_view"] = double(vm.data.hits.size());
    const std::vector<size_t> starts = batchStarts(vm.data);
    state.counters["hit_batches"] = double(starts.size());
    state.counters["view_s"] = vm.viewLength;
    if (kind == Long::still) return renderFrames(state, vm);
    if (kind == Long::pointer) {
        // Two neighbours in two batches, mid-track.
        const unsigned b = unsigned(starts[starts.size() / 2]);
        return renderFrames(state, vm, pointerBetween(state, vm, b - 1, b), 8);
    }
    // The wheel zooms in by half a second every frame: every hit moves, nothing kept holds,
    // and each frame refreshes its view data first. Goal: 60 frames a second.
    renderFrames(
        state, vm,
        [&vm](kv::gfx::HeadlessWindow&) {
            vm.viewLength -= 0.5;
            vm.dirty = true;
        },
        16.7);
}

void LongKitFrameZoomedOut(benchmark::State& state) { longKitFrames(state, Long::still); }
void LongKitFrameZoomedOutPointerAcrossBatches(benchmark::State& state) { longKitFrames(state, Long::pointer); }
void LongKitFrameWhileZooming(benchmark::State& state) { longKitFrames(state, Long::zooming); }

class Link final : public RealtimeLink {
public:
    RealtimeLeveller live;
    LevelSettings lv;
    DetectionSettings det;
    LevelSettings level() const override { return lv; }
    DetectionSettings detection() const override { return det; }
    void setLevel(const LevelSettings& l) override { lv = l; }
    void setDetection(const DetectionSettings& d) override { det = d; }
    const RealtimeLeveller* leveller() const override { return &live; }
};

void InsertFrame_goal_median_under_8ms(benchmark::State& state) {
    Link link;
    link.live.prepare(kRate, 2);
    auto audio = drums(5, 2, 0.25);
    for (size_t at = 0; at + 512 <= audio[0].size(); at += 512) {
        float* ch[2] = {audio[0].data() + at, audio[1].data() + at};
        link.live.process(ch, 2, 512);
    }
    ViewModel vm;
    vm.realtime = &link;
    renderFrames(state, vm);
}

void Refresh10MinuteSource_goal_under_5ms(benchmark::State& state) {
    static Document doc;
    if (doc.tracks.empty()) doc.add({"Snare Top"}, 600, 2);
    ViewModel vm;
    vm.controller = &doc.dc();
    vm.source = doc.source(0);
    ui::layout::SetSize(1280, 760);
    std::vector<double> ms;
    for (auto _ : state) {
        vm.viewStartSource = 30;
        vm.viewLength = state.range(0) == 0 ? 1.0 : 600.0;
        const auto t0 = std::chrono::steady_clock::now();
        vm.refresh();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, ms);
    state.SetLabel(state.range(0) == 0 ? "zoomed in (1 s)" : "zoomed out (10 min)");
}

BENCHMARK(KitFrame_goal_median_under_8ms)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(KitFramePlaying_goal_median_under_8ms)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(KitFramePointerFromHitToHit)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(KitFramePointerAcrossBatches)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(LongKitFrameZoomedOut)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(LongKitFrameZoomedOutPointerAcrossBatches)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(LongKitFrameWhileZooming)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(InsertFrame_goal_median_under_8ms)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(Refresh10MinuteSource_goal_under_5ms)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
