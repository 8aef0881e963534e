// Time to draw the whole KV Orvane panel, at its default size and at twice that, with a
// running scope. Prints the median of repeated runs.
#include "Orvane.h"
#include "kv/gfx/headless.h"
#include "panel_control.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct NoHostPlug {
    iplug::InstanceInfo info;
    std::unique_ptr<Orvane> plug{new Orvane(info)};
};

struct Delegate : iplug::IEditorDelegate {
    Orvane& plug;
    explicit Delegate(Orvane& p) : plug(p) {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int, double) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int i) const override { return plug.GetParam(i)->GetNormalized(); }
    int NParams() const override { return plug.NParams(); }
};

void DrawPanel(benchmark::State& state) {
    NoHostPlug p;
    Delegate dlg(*p.plug);
    iplug::igraphics::IGraphics g(dlg, brann::ui::kEditorWidth, brann::ui::kEditorHeight, 30,
                                  float(state.range(0)) / 100.0f);
    kv::gfx::HeadlessWindow win(g);
    // Faces from the build's fetched fonts when present, else the stand-in.
    g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
    brann::ui::LayoutEditor(&g, *p.plug, p.plug->meterFunction(), p.plug->scopeRing());
    auto& ring = p.plug->scopeRing();
    uint32_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i, ++n) {  // a frame's worth of a wide signal
            ring.pairs[n % brann::ScopeBuffer::kSize].left = 0.5f * std::sin(0.05f * float(n));
            ring.pairs[n % brann::ScopeBuffer::kSize].right = 0.4f * std::sin(0.071f * float(n));
        }
        ring.writeCount.store(n);
        win.render();
    }
    state.counters["pixels"] = double(win.pixelWidth() * win.pixelHeight());
}

BENCHMARK(DrawPanel)
    ->Arg(100)  // 900 x 522
    ->Arg(200)  // 1800 x 1044
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
