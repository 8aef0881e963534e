// One frame of KV Levrin's track page with live meters: the editor's tick (view rebuilt from
// engine and registry, meters fed) and the drawing of the page with its value controls, at
// UI scale 1 (380 x 724 pixels) and 2. Prints the median of repeated runs; the goal is a
// frame under 8 ms at scale 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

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
        editor.createPageControls = [this](Editor& e, iplug::igraphics::IGraphics& gr) {
            using namespace ui::track;
            gr.AttachControl(new FaderControl(kFader, kLevelPlane, false, [this] { return &view.trackMeter; }), -1, "track");
            gr.AttachControl(new ModeSwitchControl(kModeBar, [this] { return view.peakMode ? 1 : 0; }, [](bool) {}), -1, "track");
            gr.AttachControl(new FoldBarControl(kFoldBar, view, [&e] { return e.foldOpen; }, [&e] { e.FoldToggle(); },
                                                [&e] { return e.TargetGet(); }, [&e](float v) { e.TargetSet(v); },
                                                [&e] { e.TargetReset(); }),
                             -1, "track");
            gr.AttachControl(new EqTabsControl(ui::eqv::kTabs, [&e] { return e.CurrentTab(); }, [&e](int id) { e.SelectTab(id); },
                                               [&e] { return e.TabCaption(e.CurrentTab()); }),
                             -1, "track");
            auto* pink = new BarSliderControl(ui::track::kPinkMix, levrin::kPinkMix, [](double x) { return std::to_string(int(x)) + " %"; }, nullptr);
            pink->look = 1;
            gr.AttachControl(pink, -1, "track");
            gr.AttachControl(new PillControl(kMasterBtn, "MASTER", -1, [&e] { return e.MasterPillLit(); },
                                             [&e] { e.MasterPillClick(); }, [&e] { return e.MasterPillEnabled(); }),
                             -1, "track");
            gr.AttachControl(new ButtonControl(kDetect, [&e] { return e.DetectLook(false); }, [&e] { e.Detect(false); }), -1, "track");
            gr.AttachControl(new ButtonControl(kDetectAll, [&e] { return e.DetectLook(true); }, [&e] { e.Detect(true); }), -1, "track");
        };
        editor.Layout(g.get());
    }
    ~Rig() override { editor.CloseWindow(); }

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

void TrackPageFrame(benchmark::State& state) {
    Rig rig(float(state.range(0)));
    auto& slot = rig.reg.slots[size_t(rig.engine.Slot())];
    int n = 0;
    for (auto _ : state) {
        // A meter that moves every frame, as while the song plays.
        slot.livePeakDb = -20.0f + 12.0f * std::sin(0.3f * float(n++));
        rig.now += 1.0 / 30;
        rig.editor.Idle(true);
        rig.g->SetAllControlsDirty();
        rig.win->render();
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
