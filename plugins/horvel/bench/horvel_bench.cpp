// KV Horvel's costs: one 512-sample stereo block through the host interface at 48 kHz
// (printed as the share of one core it takes in real time, in parts per million), and one frame of the main view
// and of the work-log tab at 840 x 468. Prints medians of repeated runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Horvel.h"
#include "controls.h"
#include "editor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"
#include "overlay.h"

namespace {

void ProcessBlock(benchmark::State& state) {
    kv::testhost::Host host;
    std::string error;
    auto inst = host.createInProcess(horvel::createFactory(), "", error);
    if (!inst || !inst->setup(48000, 512, 2, 2, true, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    inst->transport().playing = true;
    std::vector<double> l = kv::testhost::noise(512, 1, 0.3), r = kv::testhost::noise(512, 2, 0.3);
    std::vector<double> ol(512), orr(512);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) inst->process({l.data(), r.data()}, {ol.data(), orr.data()}, 512);
    const double perBlock =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    // Real time of one block is 512 / 48000 s: the share of one core is time per block over
    // that, in parts per million (the goal, 0.5 %, is 5000).
    state.counters["core_ppm"] = 1e6 * perBlock / (512.0 / 48000.0);
}

struct Delegate : iplug::IEditorDelegate {
    Horvel& plug;
    explicit Delegate(Horvel& p) : plug(p) {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int, double) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int i) const override { return plug.GetParam(i)->GetNormalized(); }
    int NParams() const override { return plug.NParams(); }
};

void DrawFrame(benchmark::State& state) {
    Horvel plug{iplug::InstanceInfo{}};
    for (int i = 0; i < 40; ++i) plug.AddLogEntry();
    plug.SetCustomProjectName("Night Drive (final mix)");
    Delegate dlg(plug);
    iplug::igraphics::IGraphics g(dlg, horvel::kEditorWidth, horvel::kEditorHeight, 30, 1.0f);
    kv::gfx::HeadlessWindow win(g);
    g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
    horvel::ui::LayoutEditor(&g, plug);
    if (state.range(0) == 1) {  // the work-log tab over the plate
        g.ForControlInGroup("main", [](iplug::igraphics::IControl* c) { c->Hide(true); });
        auto* overlay = dynamic_cast<horvel::OverlayControl*>(g.GetControlWithTag(horvel::ui::kTagOverlay));
        overlay->Hide(false);
        overlay->ShowTab(1);
        dynamic_cast<horvel::DisplayControl*>(g.GetControlWithTag(horvel::ui::kTagDisplay))->data.overlayOpen = true;
    } else {
        g.ForControlInGroup("overlay", [](iplug::igraphics::IControl* c) { c->Hide(true); });
        g.ForControlInGroup("settings", [](iplug::igraphics::IControl* c) { c->Hide(true); });
    }
    for (auto _ : state) {
        g.SetAllControlsDirty();
        win.render();
    }
}

BENCHMARK(ProcessBlock)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(DrawFrame)
    ->Arg(0)  // main view
    ->Arg(1)  // work-log tab
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
