// One frame of KV Strakel's screen at 1440 x 960 with the plug-in browser open over a catalog
// of 500 entries, a search typed and the pointer over a row: the model is built once as the
// app does on a keystroke, the frame is drawn through the view. Prints the median of repeated
// runs (goal: under 8 ms on one core). A second case times BuildBrowser itself per keystroke.
//
//   strakel_browser_bench [--png FILE [--panel browser|chain|refs|audio|tip|about]] [benchmark flags]
// With --png the chosen overlay is written to FILE instead of timing anything.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "igraphics/IGraphics.h"
#include "kelvane/translate.h"
#include "kv/apphost/build_date.h"
#include "kv/gfx/headless.h"
#include "sk_ui/app_strings.h"
#include "sk_ui/browser_model.h"
#include "sk_ui/strakel_view.h"

#include "bench_screen.h"

namespace {

// 500 entries of 25 vendors with names that the type rules spread over the types.
std::vector<sk_ui::BrowserEntry> Catalog() {
    static const char* const words[] = {"Channel EQ", "Bus Comp", "Plate Reverb", "Tape Echo", "Chorus",
                                        "Saturator",  "Low Pass Filter", "Pitch Shifter", "Stereo Imager",
                                        "Spectrum Analyzer", "Denoiser", "Master Limiter", "Gain Tool", "Oddity"};
    std::vector<sk_ui::BrowserEntry> out;
    for (int i = 0; i < 500; ++i) {
        const std::string name = std::string(words[i % 14]) + " " + std::to_string(i);
        out.push_back({name, i % 25 == 0 ? "" : "Vendor " + std::to_string(i % 25), sk_ui::PluginType("Fx", name)});
    }
    return out;
}

struct BenchHost : sk_bench::QuietHost {
    std::string panel = "browser";
    sk_ui::BrowserView browser;
    std::vector<sk_ui::BrowserEntry> entries = Catalog();

    BenchHost() {
        browser.open = true;
        browser.search = "eq";
        sk_ui::BuildBrowser(browser, entries, 14, 14);
    }
    void FillState(sk_ui::UiState& s) override {
        s.idle = true;
        s.emptyText = "No Frequency measurement yet. Press Measure.";
        s.chainA.latencyText = s.chainB.latencyText = "0 samples";
        s.aboutVersion = "1.0.2";
        s.aboutBuild = kv::apphost::BuildDate(__DATE__);
        if (panel == "browser") s.browser = browser;
        if (panel == "chain") {
            s.openPanel = 1;
            for (int i = 0; i < 4; ++i) {
                sk_ui::ChainRow row;
                row.name = i == 2 ? "Outboard Tape" : "Vintage Channel Strip " + std::to_string(i + 1);
                row.hardware = i == 2;
                row.muted = i == 1;
                row.channels = i == 3 ? "MONO" : "STEREO";
                row.sendLabel = "Out 3/4";
                row.returnLabel = "In 3/4";
                row.latencyText = "not measured";
                s.chainA.rows.push_back(row);
            }
            s.expandedSlot = 2;
            s.chainA.latencyText = "128 samples";
        }
        if (panel == "refs") {
            s.openPanel = 3;
            s.compareMode = 2;
            s.references = {{"Orvane flat", "2026-12-17 08:00", "Frequency, Harmonics, Aliasing", true},
                            {"Saturator", "2026-12-17 08:10", "", false}};
        }
        if (panel == "audio") {
            s.openPanel = 4;
            s.audio.driver = "ALSA";
            s.audio.output = "hw:Card";
            s.audio.input = "hw:Card";
            s.audio.hint = "Hardware inserts play through hw:Card (ALSA) at 48 kHz.";
            s.audio.inUse = "In use: A: Outboard Tape (Out 3/4 \xe2\x86\x92 In 3/4)";
        }
        if (panel == "about") s.aboutOpen = true;
    }
    sk_ui::BrowserView* Browser() override { return panel == "browser" ? &browser : nullptr; }
};

struct Screen {
    sk_bench::NoParams dlg;
    BenchHost host;
    iplug::igraphics::IGraphics g{dlg, 1440, 960, 60, 1.0f};
    kv::gfx::HeadlessWindow win{g};
    sk_ui::StrakelView* view = nullptr;

    explicit Screen(const std::string& panel) {
        host.panel = panel;
        view = sk_bench::OpenScreen(g, host);
        win.render();
        // The pointer over the third row (or, for the tooltip, over the Scan button).
        const sk_ui::Act act = panel == "tip" ? sk_ui::Act::Scan : sk_ui::Act::BrowserRow;
        const int index = panel == "tip" ? 0 : 2;
        for (const sk_ui::Hit& h : view->ui.hits)
            if (h.act == act && h.index == index) win.mouseMove(h.rect.x + h.rect.w / 2, h.rect.y + h.rect.h / 2);
        win.render();
    }
};

void BrowserFrame(benchmark::State& state) {
    Screen screen("browser");
    for (auto _ : state) screen.win.render();
    state.counters["rows"] = double(screen.host.browser.rows.size());
}
BENCHMARK(BrowserFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// One keystroke's rebuild of the model over the whole catalog.
void BrowserKeystroke(benchmark::State& state) {
    const std::vector<sk_ui::BrowserEntry> entries = Catalog();
    sk_ui::BrowserView view;
    int i = 0;
    for (auto _ : state) {
        view.search = (i++ % 2) ? "vendor 1" : "comp";
        sk_ui::BuildBrowser(view, entries, 21, 22);
        benchmark::DoNotOptimize(view.rows.data());
    }
}
BENCHMARK(BrowserKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    std::string png, panel = "browser";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--png" && i + 1 < argc) png = argv[++i];
        else if (a == "--panel" && i + 1 < argc) panel = argv[++i];
    }
    if (!png.empty()) {
        Screen screen(panel);
        screen.win.render();  // once more, as the timed frames draw it (kept shapes and paints)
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
