// Time to draw the whole KV Pausanne Link editor (goal: median under 8 ms) and one
// controller tick that reads and parses a 1 KiB status file (goal: under 0.2 ms). Prints the
// median of repeated runs.
#include "PausanneLink.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/testing/no_params.h"
#include "link_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A settings folder of its own with a fresh status file of about 1 KiB.
struct StatusFolder {
    fs::path dir;
    explicit StatusFolder(const std::string& phase) {
        char tmpl[] = "/tmp/pausanne-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        const fs::path app = dir / "Kelvane Audio" / "Kelvane Pausanne";
        fs::create_directories(app);
        std::string text = "{\"v\":1,\"updated\":" + std::to_string(pausanne_link::WallMs()) + ",\"phase\":\"" + phase +
                           "\",\"idle\":false,\"remainingMs\":1234000,\"totalMs\":3000000,\"breakRemainingMs\":0,"
                           "\"bypassRemainingMs\":0,\"workMin\":50,\"breakMin\":10,\"breaksToday\":3,\"bypassMin\":30,"
                           "\"lang\":\"en\",\"notes\":\"";
        text += std::string(1024 - 2 - text.size(), 'x') + "\"}";
        std::ofstream(app / "link.json") << text;
    }
    ~StatusFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// A time source whose steady clock moves half a second at every reading of the tick, so
// that each Tick reads the file.
struct SteppingTime : pausanne_link::TimeSource {
    mutable double steady = 1000;
    double SteadySeconds() const override { return steady += 0.5; }
};

void DrawEditor(benchmark::State& state) {
    StatusFolder folder("work");
    pausanne_link::LinkController controller;
    controller.autoStart = false;
    controller.Tick();
    kv::gfx::testing::NoParams delegate;
    iplug::igraphics::IGraphics g(delegate, pausanne_link::ui::kEditorWidth, pausanne_link::ui::kEditorHeight, 30, 1.0f);
    kv::gfx::HeadlessWindow win(g);
    // Faces from the build's fetched fonts when present, else the stand-in.
    g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
    pausanne_link::ui::LayoutEditor(&g, &controller);
    for (auto _ : state) win.render();
    state.counters["pixels"] = double(win.pixelWidth() * win.pixelHeight());
}

void TickWithStatusFile(benchmark::State& state) {
    StatusFolder folder("work");
    SteppingTime time;
    pausanne_link::SetTimeSource(&time);
    pausanne_link::LinkController controller;
    controller.autoStart = false;
    for (auto _ : state) controller.Tick();
    pausanne_link::SetTimeSource(nullptr);
    if (!controller.Status().running) state.SkipWithError("the status file was not read as running");
}

BENCHMARK(DrawEditor)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(TickWithStatusFile)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
