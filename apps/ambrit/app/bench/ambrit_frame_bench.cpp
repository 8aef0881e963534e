// Frame time of KV Ambrit's window per tab at 1584 x 992 with A and B loaded and playing (so
// both analyzers are fed): median and 95th percentile over the frames drawn offscreen. Then the
// window at rest (stopped, nothing changing): how many ticks draw a frame and what a tick costs.
// ambrit_frame_bench [FRAMES_PER_TAB]
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"
#include "kv/app/desktop_dialogs.h"
#include "kv/gfx/headless.h"
#include "../tests/laid_out.h"
#include "../tests/noise_wav.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    const fs::path root = fs::temp_directory_path() / ("kv-ambrit-frame-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ambrit_test::writeNoise(root / "a.wav", 20, 0.12, 1, false);
    ambrit_test::writeNoise(root / "b.wav", 20, 0.06, 2, false);

    KVAmbrit app{iplug::InstanceInfo{}};
    app.ResetStream(48000, 512, 2, 2);
    auto [g, view] = ambrit_test::layOut(app);
    if (!view) return 1;
    kv::gfx::HeadlessWindow win(*g);
    app.OnIdle();
    app.engine.loadA(root / "a.wav");
    view->AddBFiles({(root / "b.wav").string()});
    kelvane::Engine& e = app.engine;
    for (int i = 0; i < 6000 && !(e.fileA && e.selectedB >= 0 && e.files[std::size_t(e.selectedB)]); ++i) {
        app.OnIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!e.fileA || e.selectedB < 0) {
        std::fprintf(stderr, "ambrit_frame_bench: the files did not load\n");
        return 1;
    }
    kelvane::RenderCommand play;
    play.code = kelvane::RenderCommand::Play;
    play.value = 1;
    e.queue(play);
    std::vector<double> l(1600), r(1600);
    double* outs[2] = {l.data(), r.data()};

    static const char* const names[6] = {"Playback", "Spectrum", "Dynamics", "Stereo Image", "Correlation", "Loudness"};
    std::printf("frame time at 1584 x 992, %d frames per tab (ms)\n%-14s %8s %8s\n", frames, "tab", "median", "p95");
    for (int tab = 0; tab < 6; ++tab) {
        view->tab = tab;
        std::vector<double> ms;
        for (int f = 0; f < frames; ++f) {
            app.ProcessBlock(nullptr, outs, 1600);  // one frame's worth of audio at 30 frames a second
            const auto t0 = std::chrono::steady_clock::now();
            view->IsDirty();  // the frame's engine sync and analysis feed
            win.render();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-14s %8.2f %8.2f\n", names[tab], ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]);
    }

    // At rest: the tick syncs the engine and compares the picture's inputs, and draws nothing.
    play.value = 0;
    e.queue(play);
    app.ProcessBlock(nullptr, outs, 1600);
    for (int i = 0; i < 10; ++i) {
        app.OnIdle();
        win.tick();
    }
    std::vector<double> us;
    int drawn = 0;
    for (int f = 0; f < frames; ++f) {
        app.OnIdle();
        const auto t0 = std::chrono::steady_clock::now();
        if (win.tick()) ++drawn;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("at rest: %d of %d ticks drew a frame; a tick takes %.1f us (median), %.1f us (p95)\n", drawn, frames,
                us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 95 / 100)]);
    fs::remove_all(root);
    return 0;
}
