// One frame of KV Levrin's pages with live meters and spectra: the editor's tick (view rebuilt
// from engine and registry, meters fed) and the drawing of the page with all its controls. The
// track page at UI scale 1 (380 x 724 pixels) and 2; the EQ page at 1040 x 760 with eight bands,
// four key curves, 16 bands of other tracks keyed to it and live spectra; the MASTER page at
// 760 x 844 with 24 strips. Prints the median of
// repeated runs; the goal is a frame under 8 ms for each page at its default size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kv/gfx/headless.h"
#include "levrin_editor.h"
#include "track_controls.h"
#include "ui/layout.h"

namespace {

using namespace levrin;

struct Rig : iplug::IEditorDelegate, Editor::Host {
    SessionRegistry reg;
    double now = 10;
    Engine engine{reg, [this] { return now; }};
    View view;
    Editor editor{engine, view, *this, "V1.0.4"};
    std::unique_ptr<iplug::igraphics::IGraphics> g;
    std::unique_ptr<kv::gfx::HeadlessWindow> win;

    explicit Rig(float scale) {
        editor.clock = [this] { return now; };
        reg.setName(engine.Slot(), "Lead Vocal");
        engine.SetParam(kSource, 17);
        engine.Publish();
        g = std::make_unique<iplug::igraphics::IGraphics>(*this, 380, 724, 30, scale);
        win = std::make_unique<kv::gfx::HeadlessWindow>(*g);
        g->SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
        g->LoadFont("Michroma", "Michroma-Regular.ttf");
        g->LoadFont("Saira", "Saira-Medium.ttf");
        g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        editor.Layout(g.get());
    }
    ~Rig() override { editor.CloseWindow(); }

    // One frame a thirtieth of a second on: the editor's idle step and a full repaint.
    void frame() {
        now += 1.0 / 30;
        editor.Idle(true);
        g->SetAllControlsDirty();
        win->render();
    }

    // IEditorDelegate
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int i, double v) override { engine.SetParam(i, float(NormToParam(i, v))); }
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int i) const override { return ParamToNorm(i, engine.Param(i)); }
    int NParams() const override { return kNumParams; }
    // Editor::Host
    double ParamValue(int i) const override { return engine.Param(i); }
    void RequestParam(int i, float v) override { engine.SetParam(i, v); }
    void ResizeView(int, int, int) override {}
    const char* FormatName() const override { return "VST3"; }
};

void Feed(SessionRegistry::Slot& s, int peak, float db, int n) {
    for (int k = 0; k < kBands; ++k)
        s.liveBandsDb[size_t(k)] = db - 2.0f * float(std::abs(k - peak)) + 3.0f * std::sin(0.7f * float(n + k));
    s.liveBandsSeq.fetch_add(1);
}

// Eight own bands (four dynamic, each keyed to a track of its own) and four more tracks with
// four bands each keyed to the own track.
struct EqRig {
    Rig rig{1};
    std::vector<std::unique_ptr<Engine>> keys, owners;
    EqRig() {
        SessionRegistry& reg = rig.reg;
        eq::State own;
        for (int i = 0; i < 4; ++i) {
            keys.push_back(std::make_unique<Engine>(reg, [this] { return rig.now; }));
            reg.setName(keys.back()->Slot(), "Key " + std::to_string(i + 1));
        }
        for (int i = 0; i < 8; ++i) {
            eq::Band& b = own.bands[size_t(i)];
            b.used = true;
            b.type = i == 0 ? 1 : i == 7 ? 4 : 0;
            b.freqHz = 60.0f * std::pow(2.0f, float(i) * 1.1f);
            b.gainDb = i % 2 ? -4.0f : 3.0f;
            b.q = 1.2f;
            if (i >= 2 && i < 6) {
                b.dynamic = true;
                b.keySlot = keys[size_t(i - 2)]->Slot();
                b.rangeDb = -6;
            }
        }
        rig.engine.SetEq(own);
        for (int o = 0; o < 4; ++o) {
            owners.push_back(std::make_unique<Engine>(reg, [this] { return rig.now; }));
            reg.setName(owners.back()->Slot(), "Bus " + std::to_string(o + 1));
            eq::State st;
            for (int b = 0; b < 4; ++b) {
                eq::Band& x = st.bands[size_t(b)];
                x.used = true;
                x.freqHz = 150.0f * std::pow(2.0f, float(o * 4 + b) * 0.45f);
                x.dynamic = true;
                x.keySlot = rig.engine.Slot();
                x.rangeDb = -3;
                x.unmask = b == 0;
            }
            owners.back()->SetEq(st);
        }
        for (auto& e : keys) e->Publish();
        for (auto& e : owners) e->Publish();
        rig.engine.Publish();
        rig.editor.SetEqView(true);
        rig.g->Resize(1040, 760, 1);
        rig.editor.Layout(rig.g.get());
    }
    // Frame n's live spectra of the own track and the keys, and the live reductions.
    void feed(int n) {
        Feed(rig.reg.slots[size_t(rig.engine.Slot())], 15, -28, n);
        for (size_t i = 0; i < keys.size(); ++i) Feed(rig.reg.slots[size_t(keys[i]->Slot())], 10 + 4 * int(i), -32, n);
        for (size_t i = 0; i < 8; ++i) rig.reg.slots[size_t(rig.engine.Slot())].eqLive[1][i] = -2.0f - std::sin(0.2f * float(n));
    }
};

void EqPageFrame(benchmark::State& state) {
    EqRig eq;
    Rig& rig = eq.rig;
    int n = 0;
    for (auto _ : state) {
        eq.feed(n);
        ++n;
        rig.frame();
    }
    state.counters["pixels"] = double(rig.win->pixelWidth() * rig.win->pixelHeight());
    state.counters["foreign"] = double(rig.view.eq.foreignBands.size());
    state.counters["keyCurves"] = double(rig.view.eq.keyCurves.size());
}

BENCHMARK(EqPageFrame)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The same page while the fourth own band is dragged along: its curve and node are drawn
// afresh every frame instead of coming from the graph's kept layers.
void EqPageFrameWhileDragging(benchmark::State& state) {
    EqRig eq;
    Rig& rig = eq.rig;
    eq::State own = rig.engine.EqState();
    const float hz = own.bands[3].freqHz;
    int n = 0;
    for (auto _ : state) {
        eq.feed(n);
        own.bands[3].freqHz = hz * std::pow(2.0f, 0.5f * std::sin(0.1f * float(n)));
        rig.engine.SetEq(own);
        rig.engine.Publish();
        ++n;
        rig.frame();
    }
    state.counters["pixels"] = double(rig.win->pixelWidth() * rig.win->pixelHeight());
}

BENCHMARK(EqPageFrameWhileDragging)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The master with 24 tracks in its mixer, their meters moving.
void MasterPageFrame(benchmark::State& state) {
    Rig rig(1);
    std::vector<std::unique_ptr<Engine>> tracks;
    for (int i = 0; i < 24; ++i) {
        tracks.push_back(std::make_unique<Engine>(rig.reg, [&rig] { return rig.now; }));
        rig.reg.setName(tracks.back()->Slot(), "Track " + std::to_string(i + 1));
        tracks.back()->Publish();
    }
    rig.engine.SetParam(kMasterMode, 1);
    rig.engine.Idle();
    rig.engine.Publish();
    rig.editor.Idle(true);
    rig.g->Resize(760, 844, 1);
    rig.editor.Layout(rig.g.get());
    int n = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < tracks.size(); ++i)
            rig.reg.slots[size_t(tracks[i]->Slot())].livePeakDb = -20.0f + 10.0f * std::sin(0.3f * float(n) + float(i));
        ++n;
        rig.frame();
    }
    state.counters["pixels"] = double(rig.win->pixelWidth() * rig.win->pixelHeight());
    state.counters["strips"] = double(rig.view.strips.size());
    state.counters["master"] = rig.editor.MasterPageShown() ? 1 : 0;
}

BENCHMARK(MasterPageFrame)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void TrackPageFrame(benchmark::State& state) {
    Rig rig(float(state.range(0)));
    auto& slot = rig.reg.slots[size_t(rig.engine.Slot())];
    int n = 0;
    for (auto _ : state) {
        // A meter that moves every frame, as while the song plays.
        slot.livePeakDb = -20.0f + 12.0f * std::sin(0.3f * float(n++));
        rig.frame();
    }
    state.counters["pixels"] = double(rig.win->pixelWidth() * rig.win->pixelHeight());
}

BENCHMARK(TrackPageFrame)
    ->Arg(1)  // 380 x 724
    ->Arg(2)  // 760 x 1448
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
