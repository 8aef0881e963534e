// A whole KV Ambrit session without a device: sox makes a pink-noise mix near -14 LUFS and a
// reference near -20 LUFS; A comes through the file dialog, B through the multi-file dialog;
// the test plays the audio callback's part, switches to B with the arrow key, and checks the
// matched level, the gain text, the footer, matching switched off in the gear menu, and that
// the callback allocated nothing. With AMBRIT_SHOTS set it writes the window's screenshots there.
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"
#include "kv/app/desktop_dialogs.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"
#include "laid_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kv::testhost::AllocationProbe;

namespace {

struct Output {
    std::vector<float> left, right;
};

// Integrated loudness of a stretch of output.
double loudness(const Output& o, std::size_t from, std::size_t to) {
    std::vector<float> l(o.left.begin() + long(from), o.left.begin() + long(to));
    std::vector<float> r(o.right.begin() + long(from), o.right.begin() + long(to));
    return kelvane::analyzeLoudness(l, r, 48000).integrated;
}

}  // namespace

TEST(AmbritSession, APinkNoiseMixAndAQuieterReferenceAreHeardAtOneLevelAndTheCallbackNeverAllocates) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    ASSERT_TRUE(AllocationProbe::installed());
    const fs::path root = fs::temp_directory_path() / ("kv-ambrit-session-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path mix = root / "mix.wav", ref = root / "reference.wav";
    // Peak-normalised pink noise: -3.7 dBFS peak gives about -14 LUFS, 6 dB less about -20. sox's
    // repeatable mode keeps the crest factor (and so B's headroom) the same on every run; the reference
    // is the same noise reversed, which is still pink but does not line up with the mix.
    ASSERT_EQ(std::system(("sox -R -n -r 48000 -b 24 -c 2 '" + mix.string() + "' synth 20 pinknoise gain -n -3.7").c_str()), 0);
    ASSERT_EQ(std::system(("sox -R -n -r 48000 -b 24 -c 2 '" + ref.string() + "' synth 20 pinknoise gain -n -9.7 reverse").c_str()), 0);

    ambrit_ui::col::ThemeIndex() = 0;
    auto app = std::make_unique<KVAmbrit>(iplug::InstanceInfo{});
    app->ResetStream(48000, 512, 2, 2);  // OnReset at 48 kHz, as the host does before a stream starts
    auto [g, view] = ambrit_test::layOut(*app);
    ASSERT_NE(view, nullptr);
    kv::gfx::HeadlessWindow win(*g);
    kelvane::Engine& e = app->engine;

    app->OnIdle();
    win.render();
    win.queuePromptAnswer(mix.string(), root.string());
    win.click(550, 175);  // the A name box
    kv::app::QueuePickFilesAnswer({ref.string()});
    win.click(1126, 175);  // the add-files button of the file row
    // Idle ticks until A and B have loaded and B is selected (bounded, not a timing check).
    for (int i = 0; i < 3000 && !(e.fileA && e.selectedB >= 0 && e.files[std::size_t(e.selectedB)]); ++i) {
        app->OnIdle();
        win.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(e.fileA) << e.errorA;
    ASSERT_GE(e.selectedB, 0);
    const double intA = e.fileA->profile.integrated, intB = e.files[std::size_t(e.selectedB)]->profile.integrated;
    EXPECT_NEAR(intA, -14, 1.0);
    EXPECT_NEAR(intB, -20, 1.0);
    EXPECT_EQ(app->renderer.fadeSamples, 720);  // the crossfade of a switch: 15 ms at 48 kHz

    Output out;
    std::vector<double> l(512), r(512);
    double* outs[2] = {l.data(), r.data()};
    std::size_t allocations = 0, locks = 0;
    const auto render = [&](double seconds) {
        const int blocks = int(seconds * 48000 / 512);
        for (int b = 0; b < blocks; ++b) {
            AllocationProbe::reset();
            AllocationProbe::arm(true);
            app->ProcessBlock(nullptr, outs, 512);
            AllocationProbe::arm(false);
            allocations += AllocationProbe::allocations();
            locks += AllocationProbe::locks();
            for (int i = 0; i < 512; ++i) {
                out.left.push_back(float(l[std::size_t(i)]));
                out.right.push_back(float(r[std::size_t(i)]));
            }
            if (b % 8 == 0) {
                app->OnIdle();
                win.tick();
            }
        }
    };

    EXPECT_TRUE(win.keyDown(iplug::IKeyPress(" ", iplug::kVK_SPACE)));
    render(2);
    const std::size_t switchAt = out.left.size();
    EXPECT_TRUE(win.keyDown(iplug::IKeyPress("", iplug::kVK_RIGHT)));
    render(2);
    app->OnIdle();
    ASSERT_EQ(app->renderer.publishedRole.load(), kelvane::kRoleB);

    // A's stretch and B's stretch (after the crossfade) at one level.
    const double heardA = loudness(out, 4800, switchAt), heardB = loudness(out, switchAt + 4800, out.left.size());
    EXPECT_NEAR(heardB, heardA, 0.3) << "A " << heardA << " B " << heardB;
    // The transport's "B %+.1f dB" is B's gain: the difference of the integrated loudness.
    EXPECT_DOUBLE_EQ(e.attenuationDb(), 0.0);
    char text[32];
    std::snprintf(text, sizeof text, "B %+.1f dB", intA - intB);
    char shown[32];
    std::snprintf(shown, sizeof shown, "B %+.1f dB", e.gainBDb());
    EXPECT_STREQ(shown, text);
    // The footer's dot is in the A colour: "Bereit: Pegel + Sync".
    win.render();
    const auto dot = win.pixel(1250, 910);
    const unsigned a = ambrit_ui::col::kThemes[0].a;
    EXPECT_NEAR(dot.r, int(a >> 16), 8);
    EXPECT_NEAR(dot.g, int((a >> 8) & 255), 8);
    EXPECT_NEAR(dot.b, int(a & 255), 8);

    const char* shots = std::getenv("AMBRIT_SHOTS");
    const auto shot = [&](const std::string& name) {
        if (!shots) return;
        std::string why;
        win.render();
        EXPECT_TRUE(win.writePng((fs::path(shots) / (name + ".png")).string(), why)) << why;
    };
    if (shots) {
        fs::create_directories(shots);
        for (int t = 0; t < 6; ++t) {
            win.click(102 + 204 * t, 105);
            shot("tab" + std::to_string(t));
        }
        for (int style = 0; style < 3; ++style) {
            view->loudnessBands = true;
            view->bandStyle = style;
            shot("bands" + std::to_string(style));
        }
        view->loudnessBands = false;
        view->tab = 4;
        for (int m = 1; m < 3; ++m) {
            view->corrMode = m;
            shot("correlation" + std::to_string(m));
        }
        view->corrMode = 0;
        view->tab = 5;
        view->aboutOpen = true;
        shot("about");
        view->aboutOpen = false;
        win.render();
        win.click(1535, 270);  // row 0's mini fader
        shot("file-fader");
        win.click(10, 500);
        win.render();
    }

    // Matching off in the gear menu: B is heard at its own level, about 6 dB lower.
    win.render();
    win.click(1184, 39);
    ASSERT_TRUE(view->gearOpen);
    win.render();
    shot("gear");
    win.click(750, 150);
    ASSERT_FALSE(e.matching);
    const std::size_t offAt = out.left.size();
    render(2);
    const double heardOff = loudness(out, offAt + 4800, out.left.size());
    EXPECT_NEAR(heardB - heardOff, intA - intB, 0.3);
    EXPECT_NEAR(heardB - heardOff, 6, 1.0);
    win.click(10, 500);

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);

    if (shots) {
        g->Resize(1584, 992, 0.5f);
        shot("scale-half");
        g->Resize(1584, 992, 1.0f);
    }
    win.keyDown(iplug::IKeyPress(" ", iplug::kVK_SPACE));
    fs::remove_all(root);
}
