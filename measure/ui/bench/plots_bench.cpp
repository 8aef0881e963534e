// One frame of KV Strakel's screen at 1440 x 960 with report plots, through the view as the
// window draws it, with reports measured from the built-in fixtures:
//   FrequencyAB   Frequency, A (low-pass) + B (saturator), difference and phase shown
//   Aliasing      the saturator's Aliasing page with its sweep spectrogram
//   Impulse       the low-pass's Impulse page with the waterfall
//   ImpulseMap    the same page with the decay map (spectrogram) and its read-out
// Prints the median of repeated runs (goal: under 8 ms on one core); asserts nothing.
//
//   strakel_plots_bench [--png DIR] [benchmark flags]
// With --png each case's frame is written to DIR/<case>.png instead of timing anything.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "igraphics/IGraphics.h"
#include "kelvane/compare.h"
#include "kelvane/fixture.h"
#include "kelvane/measure.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "sk_ui/app_strings.h"
#include "sk_ui/strakel_view.h"

#include "bench_screen.h"

namespace {

using kelvane::Page;

kelvane::Report Measure(Page page, const char* fixture) {
    auto dut = kelvane::Fixture::create(fixture);
    return kelvane::measure(page, *dut, kelvane::Config{}, {});
}

enum Case { kFrequencyAB = 0, kAliasing = 1, kImpulse = 2, kImpulseMap = 3, kCases = 4 };
const char* kNames[kCases] = {"FrequencyAB", "Aliasing", "Impulse", "ImpulseMap"};

const kelvane::Report& ReportOf(int which) {
    static const kelvane::Report reports[3] = {
        [] {
            kelvane::CompareOptions options;
            return kelvane::compare(Measure(Page::Frequency, "lowpass"), Measure(Page::Frequency, "saturator"),
                                    options);
        }(),
        Measure(Page::Aliasing, "saturator"),
        Measure(Page::Impulse, "lowpass"),
    };
    return reports[which == kImpulseMap ? kImpulse : which];
}

struct PlotsHost : sk_bench::QuietHost {
    int which = 0;
    void FillState(sk_ui::UiState& s) override {
        const kelvane::Report& r = ReportOf(which);
        s.idle = true;
        s.page = int(r.page);
        s.compareMode = which == kFrequencyAB ? 1 : 0;
        s.showDifference = true;
        s.showPhase = which == kFrequencyAB;
        s.decayView = which == kImpulse ? 1 : which == kImpulseMap ? 2 : 0;
        s.report = &r;
        s.canExport = true;
        s.statusText = "Ready";
        s.chainA.latencyText = s.chainB.latencyText = "0 samples";
        sk_ui::ChainRow row;
        row.name = "Low-pass";
        s.chainA.rows.push_back(row);
        row.name = "Saturator";
        if (which == kFrequencyAB) s.chainB.rows.push_back(row);
    }
};

struct Screen {
    sk_bench::NoParams dlg;
    PlotsHost host;
    iplug::igraphics::IGraphics g{dlg, 1440, 960, 60, 1.0f};
    kv::gfx::HeadlessWindow win{g};
    sk_ui::StrakelView* view = nullptr;

    explicit Screen(int which) {
        host.which = which;
        view = sk_bench::OpenScreen(g, host);
        win.render();
        // The pointer over the plots, so the read-out is drawn too (on the decay map, low in
        // the plot area where the map lies).
        const sk_ui::Rect p = view->ui.plotRect;
        win.mouseMove(p.x + p.w * 0.45f, p.y + p.h * (which == kImpulseMap ? 0.8f : 0.3f));
        win.render();
    }
};

void Frame(benchmark::State& state) {
    Screen screen(int(state.range(0)));
    for (auto _ : state) screen.win.render();
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(Frame)->DenseRange(0, kCases - 1)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) != "--png") continue;
        for (int which = 0; which < kCases; ++which) {
            Screen screen(which);
            screen.win.render();  // once more, as the timed frames draw it (kept shapes and paints)
            std::string error;
            const std::string path = std::string(argv[i + 1]) + "/" + kNames[which] + ".png";
            if (!screen.win.writePng(path, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
