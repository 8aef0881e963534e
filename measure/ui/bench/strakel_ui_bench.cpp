// One frame of KV Strakel's screen at 1440 x 960: the frame model filled, the screen drawn
// and its hits recorded, through the view as the window draws it. Two cases: the empty
// screen, and two chains of eight slots with a long notes text and the pointer over a
// control. Prints the median of repeated runs (goal: under 8 ms on one core).
//
//   strakel_ui_bench [--png FILE [--lang de|fr|it|es] [--theme 0..5] [--full]] [benchmark flags]
// With --png the chosen frame is written to FILE instead of timing anything.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "igraphics/IGraphics.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "sk_ui/app_strings.h"
#include "sk_ui/strakel_view.h"

#include "bench_screen.h"

namespace {

// Fills the frame the way the app object does for the two cases, from values held here.
struct BenchHost : sk_bench::QuietHost {
    bool full = false;
    kelvane::Lang lang = kelvane::Lang::English;
    kelvane::Report report;

    BenchHost() {
        for (int i = 0; i < 40; ++i)
            report.notes.emplace_back("Stepped sine, 1/24 octave from 20 Hz to 20 kHz at {0} dBFS; settle {1} ms, "
                                      "level within {2} dB of the reference.",
                                      std::vector<std::string>{"-18.0", "25", "0.05"});
    }
    void FillState(sk_ui::UiState& s) override {
        s.lang = lang;
        s.idle = true;
        s.emptyText = kelvane::tr("No Frequency measurement yet. Press Measure.", lang);
        const std::string samples = "0 " + kelvane::tr("samples", lang);
        s.chainA.latencyText = s.chainB.latencyText = samples;
        s.statusText = kelvane::tr("Ready", lang);
        if (!full) return;
        for (int chain = 0; chain < 2; ++chain) {
            auto& view = chain ? s.chainB : s.chainA;
            for (int i = 0; i < 8; ++i) {
                sk_ui::ChainRow row;
                row.name = (i == 5 ? "Outboard Compressor " : "Vintage Channel Strip ") + std::to_string(i + 1);
                row.hardware = i == 5;
                row.muted = i == 2;
                row.channels = "STEREO";
                view.rows.push_back(row);
            }
            view.latencyText = "128 " + kelvane::tr("samples", lang);
            view.bitsText = "64-bit";
            view.channelText = "STEREO PLUGIN";
        }
        s.anyPlugin = true;
        s.canExport = true;
        s.liveOn = true;
        s.report = &report;
        s.zoomLo = 0.25;
        s.zoomHi = 0.75;
        s.jobText = "Measuring Frequency 12 / 40";
    }
};

struct Screen {
    sk_bench::NoParams dlg;
    BenchHost host;
    iplug::igraphics::IGraphics g{dlg, 1440, 960, 60, 1.0f};
    kv::gfx::HeadlessWindow win{g};
    sk_ui::StrakelView* view = nullptr;

    explicit Screen(bool full) {
        host.full = full;
        view = sk_bench::OpenScreen(g, host);
        win.render();
        if (full) {
            // The pointer over the "Frequency" tab, so hover looks are drawn.
            for (const sk_ui::Hit& h : view->ui.hits)
                if (h.act == sk_ui::Act::PageTab && h.index == 0)
                    win.mouseMove(h.rect.x + h.rect.w / 2, h.rect.y + h.rect.h / 2);
        }
    }
};

void Frame(benchmark::State& state) {
    Screen screen(state.range(0) == 1);
    for (auto _ : state) screen.win.render();
    state.counters["hits"] = double(screen.view->ui.hits.size());
}
BENCHMARK(Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    std::string png;
    bool full = false;
    int theme = 0;
    kelvane::Lang lang = kelvane::Lang::English;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--png" && i + 1 < argc) png = argv[++i];
        else if (a == "--full") full = true;
        else if (a == "--theme" && i + 1 < argc) theme = std::atoi(argv[++i]);
        else if (a == "--lang" && i + 1 < argc) {
            if (!kelvane::parseLang(argv[++i], lang)) {
                std::fprintf(stderr, "unknown language %s\n", argv[i]);
                return 2;
            }
        }
    }
    if (!png.empty()) {
        sk_ui::col::ThemeIndex() = theme;
        Screen screen(full);
        screen.host.lang = lang;
        screen.win.render();
        std::string error;
        if (!screen.win.writePng(png, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
