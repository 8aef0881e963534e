// The cost of one frame's state: FillState with two full chains of hosted plug-ins, 20 stored
// references and an A + B comparison shown. A frame has 8 ms; the state should take well
// under 1 ms of it.
#include "sk_app/strakel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds the app state that the timed loops read. The constructor stops at the first failure and
// leaves its text in problem, so a benchmark must check that before using app, whose results or
// references may be missing.
struct Setup {
    fs::path home;
    std::unique_ptr<KVStrakel> app;
    std::string problem;
    Setup() {
        home = fs::temp_directory_path() / ("kv-strakel-frame-bench-" + std::to_string(getpid()));
        fs::create_directories(home);
        // Both variables are set before the app is constructed, so that paths it derives from them
        // lie in the temporary folder.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        app = std::make_unique<KVStrakel>(iplug::InstanceInfo{});
        app->view.rate = 48000;
        app->view.mode = 1;
        app->liveFollow = false;
        kelvane::host::PluginInfo gain;
        gain.modulePath = std::string(TEST_PLUGINS) + "/KV Test Gain.vst3";
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sk_app::kMaxSlots; ++i)
                if (!app->AddPlugin(c, gain, nullptr, false, -1)) {
                    problem = "the test gain module does not load: " + gain.modulePath;
                    return;
                }
        app->preTestPending = app->livePending = false;
        app->StartMeasurement(kelvane::Page::Frequency, false);
        // Runs OnIdle until app->job is empty; 60000 rounds of at least 1 ms each allow a minute
        // or more before giving up.
        for (int i = 0; i < 60000 && app->job; ++i) {
            app->OnIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (app->results[1].empty()) {
            problem = "the A + B measurement did not finish";
            return;
        }
        for (int r = 0; r < 20; ++r) {
            sk_app::Reference ref;
            ref.id = std::to_string(r);
            ref.name = "Reference " + std::to_string(r);
            ref.when = "2026-12-17 05:00";
            // Odd references get 7 pages and even ones 3, so the 20 hold 10 x 7 + 10 x 3 = 100
            // reports, all copies of chain A's first result.
            for (int p = 0; p < (r % 2 ? 7 : 3); ++p) ref.pages[kelvane::Page(p)] = app->results[0].begin()->second;
            app->references.push_back(std::move(ref));
        }
    }
    ~Setup() {
        // The app goes first, while its home folder still exists.
        app.reset();
        fs::remove_all(home);
    }
};

void FillStateWithFullChains(benchmark::State& state) {
    // Built on the first call and kept, so repeated runs share one app and the setup stays outside
    // the timed loop.
    static Setup setup;
    if (!setup.problem.empty()) {
        state.SkipWithError(setup.problem.c_str());
        return;
    }
    for (auto _ : state) {
        // A new frame each round, so building and destroying it is part of the measured time.
        sk_ui::UiState frame;
        setup.app->FillState(frame);
        benchmark::DoNotOptimize(frame.report);
        // Stops the run if the frame is not the full one, since a cheaper frame would give a
        // misleadingly low time.
        if (frame.chainB.rows.size() != 8 || !frame.report || !frame.report->comparison) {
            state.SkipWithError("the frame does not show two full chains compared");
            return;
        }
    }
}
BENCHMARK(FillStateWithFullChains)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

namespace {
// The part of the frame that compares A with B.
void ShownReportOfAComparison(benchmark::State& state) {
    static Setup setup;
    if (!setup.problem.empty()) {
        state.SkipWithError(setup.problem.c_str());
        return;
    }
    // Times ShownReport alone, to set against the whole frame above; DoNotOptimize keeps the
    // otherwise unused result.
    for (auto _ : state) benchmark::DoNotOptimize(setup.app->ShownReport());
}
BENCHMARK(ShownReportOfAComparison)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}  // namespace
