// KV Ambrit draws a frame only when its picture can differ from the one on screen. With real
// files loaded and played, the window is driven through the idle tick (which skips unchanged
// frames) into every state the other tests draw, and the screen is then compared pixel for
// pixel with a full redraw of the same model; a change of each input of the picture must bring
// a new frame at once, and a window at rest must draw none.
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"
#include "kv/canvas.h"
#include "kv/gfx/headless.h"
#include "laid_out.h"
#include "noise_wav.h"

#include <gtest/gtest.h>

#include <tuple>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ambrit_ui::MainView;
using iplug::igraphics::IMouseMod;

namespace {

// The frame as it is in the canvas (what the window shows), without drawing anything.
struct Picture {
    int w = 0, h = 0;
    std::vector<kv::canvas::Rgba> px;
    bool operator==(const Picture&) const = default;
};

::testing::AssertionResult same(const Picture& shown, const Picture& full) {
    if (shown.w != full.w || shown.h != full.h)
        return ::testing::AssertionFailure() << "the screen is " << shown.w << " x " << shown.h << ", a full redraw "
                                             << full.w << " x " << full.h;
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < shown.px.size(); ++i)
        if (!(shown.px[i] == full.px[i]) && differ++ == 0) first = i;
    if (differ == 0) return ::testing::AssertionSuccess();
    const auto& a = shown.px[first];
    const auto& b = full.px[first];
    return ::testing::AssertionFailure() << differ << " pixels differ from a full redraw, the first at ("
                                         << first % std::size_t(shown.w) << ", " << first / std::size_t(shown.w)
                                         << "): shown (" << int(a.r) << ", " << int(a.g) << ", " << int(a.b)
                                         << "), full (" << int(b.r) << ", " << int(b.g) << ", " << int(b.b) << ")";
}

// The app with A and two B files loaded (the first B a quieter copy of A, so a revision in
// sync), played for three seconds so the analyzers hold results, then stopped.
struct AmbritRedraw : ::testing::Test {
    fs::path root;
    std::unique_ptr<KVAmbrit> app;
    std::unique_ptr<iplug::igraphics::IGraphics> g;
    std::unique_ptr<kv::gfx::HeadlessWindow> win;
    MainView* view = nullptr;
    std::vector<double> left = std::vector<double>(512), right = std::vector<double>(512);

    void SetUp() override {
        root = fs::temp_directory_path() / ("kv-ambrit-redraw-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ambrit_test::writeNoise(root / "mix.wav", 6, 0.12, 1, true);
        ambrit_test::writeNoise(root / "mix quiet.wav", 6, 0.06, 1, true);
        ambrit_test::writeNoise(root / "other.wav", 6, 0.05, 2, true);
        ambrit_ui::col::ThemeIndex() = 0;
        app = std::make_unique<KVAmbrit>(iplug::InstanceInfo{});
        app->ResetStream(48000, 512, 2, 2);
        std::tie(g, view) = ambrit_test::layOut(*app);
        ASSERT_NE(view, nullptr);
        win = std::make_unique<kv::gfx::HeadlessWindow>(*g);
        // The canvas keeps the coverage of shapes it has seen before, which can differ from a
        // first drawing by a level; without it every frame is drawn afresh, so two frames of
        // one model are equal to the last bit.
        kv::canvas::setPaintCache(g->GetNVGContext(), false);
        app->engine.loadA(root / "mix.wav");
        view->AddBFiles({(root / "mix quiet.wav").string(), (root / "other.wav").string()});
        settle();
        kelvane::Engine& e = app->engine;
        ASSERT_TRUE(e.fileA) << e.errorA;
        ASSERT_EQ(e.selectedB, 0);
        ASSERT_TRUE(e.files[0] && e.files[1]);
        command(kelvane::RenderCommand::Play, 1);
        play(48000 * 3);
        command(kelvane::RenderCommand::Play, 0);
        play(512);
        settle();
        ASSERT_FALSE(app->renderer.publishedPlaying.load());
        ASSERT_TRUE(app->analysis.analyzerA.hasFrame && app->analysis.analyzerB.hasFrame);
    }
    void TearDown() override {
        win.reset();
        g.reset();
        app.reset();
        fs::remove_all(root);
    }

    void command(std::uint8_t code, double value) {
        kelvane::RenderCommand c;
        c.code = code;
        c.value = value;
        app->engine.queue(c);
    }
    // The audio callback for `frames` frames, with the app's idle tick and the window's tick
    // every 1600 frames (a thirtieth of a second), as the desktop runs them.
    void play(int frames) {
        double* outs[2] = {left.data(), right.data()};
        for (int done = 0, sinceTick = 0; done < frames; done += 512, sinceTick += 512) {
            app->ProcessBlock(nullptr, outs, std::min(512, frames - done));
            if (sinceTick >= 1600) {
                sinceTick = 0;
                app->OnIdle();
                win->tick();
            }
        }
    }
    bool loaderIdle() {
        kelvane::Engine& e = app->engine;
        std::lock_guard<std::mutex> lock(e.mutex);
        return e.jobs.empty() && !e.busy && e.results.empty();
    }
    // Idle and window ticks until the loader has nothing left and a tick draws nothing
    // (bounded by a minute; loads on a busy machine take their time).
    void settle() {
        for (int i = 0; i < 12000; ++i) {
            app->OnIdle();
            const bool drew = win->tick();
            if (!drew && loaderIdle()) return;
            if (!drew) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the window did not come to rest";
    }
    Picture screen() {
        NVGcontext* vg = g->GetNVGContext();
        Picture p;
        p.w = kv::canvas::pixelWidth(vg);
        p.h = kv::canvas::pixelHeight(vg);
        p.px.resize(std::size_t(p.w) * std::size_t(p.h));
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.px[std::size_t(y) * std::size_t(p.w) + std::size_t(x)] = kv::canvas::pixel(vg, x, y);
        return p;
    }
    // What the window shows now against a full redraw of the same model (which then stays
    // on screen).
    ::testing::AssertionResult showsItsModel() {
        const Picture shown = screen();
        win->render();
        return same(shown, screen());
    }
    // A B entry without a file and no job for it: waiting (status 0) or failed (4).
    void addEntry(const std::string& name, int status) {
        kelvane::MixFile f;
        f.path = root / name;
        f.status = status;
        app->engine.library.entries.push_back(f);
        app->engine.files.resize(app->engine.library.entries.size());
    }
};

struct State {
    std::string name;
    std::function<void(AmbritRedraw&)> enter;
};

// Every state the other tests draw: each tab and view mode, the band view's styles, the
// correlation and stereo views, the overlays, a theme, the scales and a larger window.
std::vector<State> gallery() {
    std::vector<State> s;
    static const char* const tabs[6] = {"Playback", "Spectrum", "Dynamics", "Stereo Image", "Correlation", "Loudness"};
    static const char* const modes[3] = {" Single", " Dual", " Layer"};
    for (int t = 0; t < 6; ++t)
        for (int m : {0, 1, 2}) {
            s.push_back({std::string(tabs[t]) + modes[m], [t, m](AmbritRedraw& f) {
                             f.view->tab = t;
                             f.view->viewMode[t] = m;
                         }});
        }
    s.push_back({"band bars", [](AmbritRedraw& f) {
                     f.view->tab = 5;
                     f.view->loudnessBands = true;
                     f.view->bandStyle = 0;
                 }});
    s.push_back({"band curves", [](AmbritRedraw& f) { f.view->bandStyle = 1; }});
    s.push_back({"band bars and curves", [](AmbritRedraw& f) { f.view->bandStyle = 2; }});
    s.push_back({"loudness shown matched", [](AmbritRedraw& f) {
                     f.view->loudnessBands = false;
                     f.view->loudnessMatched = true;
                 }});
    s.push_back({"correlation by band", [](AmbritRedraw& f) {
                     f.view->tab = 4;
                     f.view->corrMode = 1;
                 }});
    s.push_back({"correlation over time", [](AmbritRedraw& f) { f.view->corrMode = 2; }});
    s.push_back({"stereo balance", [](AmbritRedraw& f) {
                     f.view->tab = 3;
                     f.view->stereoMode = 1;
                 }});
    s.push_back({"stereo scope", [](AmbritRedraw& f) { f.view->stereoMode = 2; }});
    s.push_back({"stereo width held", [](AmbritRedraw& f) {
                     f.view->stereoMode = 0;
                     f.win->click(640, 237);  // "Hold"
                 }});
    s.push_back({"spectrum side, held", [](AmbritRedraw& f) {
                     f.view->tab = 1;
                     f.view->spectrumChannel = 1;
                     f.app->analysis.settings.hold = 5;
                 }});
    s.push_back({"dynamics line", [](AmbritRedraw& f) {
                     f.view->tab = 2;
                     f.view->psrLine = 8;
                 }});
    s.push_back({"About card", [](AmbritRedraw& f) { f.view->aboutOpen = true; }});
    s.push_back({"About card closed", [](AmbritRedraw& f) { f.win->click(10, 500); }});
    s.push_back({"file fader", [](AmbritRedraw& f) { f.win->click(1535, 270); }});
    s.push_back({"file fader closed", [](AmbritRedraw& f) { f.win->click(10, 500); }});
    s.push_back({"gear menu", [](AmbritRedraw& f) { f.win->click(1184, 39); }});
    s.push_back({"another theme", [](AmbritRedraw& f) { f.win->click(742 + 76 * 3 + 20, 440); }});
    s.push_back({"gear menu closed", [](AmbritRedraw& f) { f.win->click(10, 500); }});
    s.push_back({"half scale", [](AmbritRedraw& f) { f.g->Resize(1584, 992, 0.5f); }});
    s.push_back({"full scale", [](AmbritRedraw& f) { f.g->Resize(1584, 992, 1.0f); }});
    s.push_back({"larger window", [](AmbritRedraw& f) { f.g->Resize(1980, 1240, 1.0f); }});
    s.push_back({"design size", [](AmbritRedraw& f) { f.g->Resize(1584, 992, 1.0f); }});
    return s;
}

}  // namespace

TEST_F(AmbritRedraw, AWindowAtRestDrawsNoFrame) {
    for (int i = 0; i < 30; ++i) {
        app->OnIdle();
        EXPECT_FALSE(win->tick()) << "tick " << i;
    }
    EXPECT_TRUE(showsItsModel());
}

TEST_F(AmbritRedraw, EveryStateComesToRestShowingWhatAFullRedrawOfItsModelShows) {
    Picture before = screen();
    for (const State& s : gallery()) {
        s.enter(*this);
        EXPECT_TRUE(win->tick()) << s.name << ": the first tick after the change drew nothing";
        settle();
        EXPECT_FALSE(win->tick()) << s.name << ": still drawing at rest";
        const Picture shown = screen();
        EXPECT_FALSE(shown == before) << s.name << ": the state did not change the picture";
        EXPECT_TRUE(showsItsModel()) << s.name;
        before = screen();
    }
}

TEST_F(AmbritRedraw, EveryStateWhilePlayingShowsTheFrameOfItsModelEveryTick) {
    command(kelvane::RenderCommand::Play, 1);
    play(1600);
    for (const State& s : gallery()) {
        s.enter(*this);
        play(1200);  // less than a tick of audio: the tick below is the first to see it
        double* outs[2] = {left.data(), right.data()};
        app->ProcessBlock(nullptr, outs, 400);
        app->OnIdle();
        EXPECT_TRUE(win->tick()) << s.name << ": the play position moved, yet no frame";
        EXPECT_TRUE(showsItsModel()) << s.name;
    }
    command(kelvane::RenderCommand::Play, 0);
    play(512);
    settle();
    EXPECT_TRUE(showsItsModel()) << "stopped";
}

TEST_F(AmbritRedraw, AChangeOfEachInputOfThePictureBringsANewFrame) {
    kelvane::Engine& e = app->engine;
    kelvane::Renderer& r = app->renderer;
    kelvane::AnalysisSettings& s = app->analysis.settings;
    kelvane::PresetManager& pm = app->presets;
    struct Case {
        const char* name;
        std::function<void()> before;  // shows the place where the change is visible
        std::function<void()> change;
    };
    const auto tab = [this](int t) { return [this, t] { view->tab = t; }; };
    // A tone at 1 kHz for A's analyzer, a quarter of a second.
    const auto tone = [this] {
        std::vector<kelvane::ScopeTap::Frame> frames(12000);
        std::vector<double> times(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const float v = 0.5f * float(std::sin(2 * 3.14159265358979 * 1000 * double(i) / 48000));
            frames[i] = {v, v, 0, 0};
            times[i] = 3 + double(i) / 48000;
        }
        app->analysis.feed(frames, times, false);
    };
    const std::vector<Case> cases = {
        // The view's own state.
        {"tab", tab(0), [&] { view->tab = 2; }},
        {"view mode", tab(0), [&] { view->viewMode[0] = 2; }},
        {"drag selection", tab(0), [&] {
             view->drag = 1;
             view->dragArea = {iplug::igraphics::IRECT(44, 212, 904, 640), 0, 6};
             view->dragFrom = 100;
             view->dragAt = 400;
         }},
        {"drag moves", tab(0), [&] { view->dragAt = 600; }},
        {"drag over", tab(0), [&] { view->drag = 0; }},
        // What the audio thread publishes.
        {"play position", tab(0), [&] { r.publishedPlayhead.store(48000 * 2); }},
        {"playing", tab(0), [&] { r.publishedPlaying.store(true); }},
        {"stopped", tab(0), [&] { r.publishedPlaying.store(false); }},
        {"side heard", tab(0), [&] { r.publishedRole.store(kelvane::kRoleB); }},
        // The analyzers, their settings and the tabs' own options.
        {"analysis result", tab(1), tone},
        {"analyzers reset", tab(2), [&] {
             app->analysis.analyzerA.reset();
             app->analysis.analyzerB.reset();
         }},
        {"spectrum smoothing", tab(1), [&] { s.smoothing = 1.0 / 24; }},
        {"spectrum decay", tab(1), [&] { s.decay = 80; }},
        {"spectrum hold", tab(1), [&] { s.hold = 2; }},
        {"spectrum channel", tab(1), [&] { view->spectrumChannel = 2; }},
        {"history length", tab(2), [&] { s.historyLength = 120; }},
        {"measuring band", tab(2), [&] { s.band = 1; }},
        {"PSR line", tab(2), [&] { view->psrLine = 8; }},
        {"averaging", tab(4), [&] { s.averaging = 1; }},
        {"correlation view", tab(4), [&] { view->corrMode = 2; }},
        {"correlation band", tab(4), [&] { view->corrBand = 3; }},
        {"mono", tab(4), [&] { e.mono = true; }},
        {"stereo view", tab(3), [&] { view->stereoMode = 1; }},
        {"stereo hold", [&] {
             view->tab = 3;
             view->stereoMode = 0;
         }, [&] { view->stereoHold = true; }},
        {"stereo difference", tab(3), [&] { view->stereoDiff = true; }},
        {"band view", tab(5), [&] { view->loudnessBands = true; }},
        {"band style", tab(5), [&] { view->bandStyle = 0; }},
        {"loudness shown matched", [&] { view->loudnessBands = false; }, [&] { view->loudnessMatched = true; }},
        {"matching", tab(5), [&] { e.matching = false; }},
        {"loudness basis", [&] {
             e.matching = true;
             view->gearOpen = true;
         }, [&] { e.basis = 2; }},
        {"gear menu", [&] { view->gearOpen = false; }, [&] { view->gearOpen = true; }},
        {"About card", [&] { view->gearOpen = false; }, [&] { view->aboutOpen = true; }},
        // The engine: selection, trims, offsets, loop, cues, mode, the list and the files.
        {"selected B", [&] {
             view->aboutOpen = false;
             view->tab = 0;
         }, [&] { e.selectB(1, true); }},
        {"A trim", tab(0), [&] { e.trimA = 3; }},
        {"B trim", tab(0), [&] { e.trimB = -2; }},
        {"file trim", tab(0), [&] { e.setFileTrimDb(1, 4); }},
        {"file trim moved", tab(0), [&] { e.setFileTrimDb(1, 5); }},
        {"file fader", tab(0), [&] { view->fileFader = 1; }},
        {"manual offset", [&] { view->fileFader = -1; }, [&] { e.setManualOffset(1, 0.25); }},
        {"manual offset moved", tab(0), [&] { e.setManualOffset(1, 0.26); }},
        {"aligned offset", [&] { e.selectB(0, true); }, [&] { e.library.entries[0].offset = 0.5; }},
        {"loop", tab(0), [&] {
             e.loop = true;
             e.loopStart = 1;
             e.loopEnd = 3;
         }},
        {"loop end", tab(0), [&] { e.loopEnd = 4; }},
        {"loop start", tab(0), [&] { e.loopStart = 2; }},
        {"loop off", tab(0), [&] { e.loop = false; }},
        {"cue", tab(0), [&] { e.cues[2] = 2; }},
        {"comparison mode", tab(0), [&] { e.mode = 1; }},
        {"entry status", [&] { e.mode = 0; }, [&] { e.library.entries[1].status = 3; }},
        {"A failed", tab(0), [&] { e.errorA = "kaputt"; }},
        {"A path", [&] { e.errorA.clear(); }, [&] { e.aPath = root / "other name.wav"; }},
        {"A prepared", tab(0), [&] { e.fileA = e.files[1]; }},
        {"B prepared", tab(0), [&] { e.files[1] = e.files[0]; }},
        {"B folder", tab(0), [&] { e.folder = root; }},
        {"entry added", tab(0), [&] { addEntry("added.wav", 4); }},
        {"list scrolled", [&] {
             for (int i = 0; i < 8; ++i) addEntry("broken " + std::to_string(i) + ".wav", 4);
         }, [&] { view->sourceScroll = 2; }},
        {"listening filter", tab(1), [&] {
             kelvane::ListenFilter f = e.filter;
             f.type = 1;
             f.band = 2;
             e.setListenFilter(f);
         }},
        {"filter band", tab(1), [&] { e.filter.band = 3; }},
        {"filter type", tab(1), [&] { e.filter.type = 2; }},
        {"filter slope", tab(1), [&] { e.filter.slope = 36; }},
        {"filter edge", tab(1), [&] { e.filter.edges[1] = 150; }},
        {"spot centre", [&] { e.filter.type = 3; }, [&] { e.filter.centre = 2000; }},
        // Presets and banks.
        {"preset", tab(0), [&] { pm.currentPath = (root / "Late Night.ampreset").string(); }},
        {"banks", tab(0), [&] { pm.banks.push_back({"Refs", {}}); }},
        {"active bank", tab(0), [&] { pm.activeBank = 0; }},
        {"bank name", tab(0), [&] { pm.banks[0].name = "Mastered"; }},
        // The theme, the pointer, text entry and menus, the window.
        {"theme", tab(0), [] { ambrit_ui::col::ThemeIndex() = 2; }},
        {"pointer over the corner grip", tab(0), [&] { win->mouseMove(1580, 988); }},
        {"pointer away", tab(0), [&] { win->mouseMove(700, 400); }},
        {"trim typed", tab(0), [&] {
             view->trimEntry = 1;
             view->OnTextEntryCompletion("-4.5", 0);
         }},
        {"menu choice", [&] {
             view->tab = 1;
             kelvane::ListenFilter f = e.filter;
             f.type = 1;
             f.edges[2] = 800;
             e.setListenFilter(f);
         }, [&] {
             view->OpenFilterMenu(iplug::igraphics::IRECT(604, 640, 724, 674));
             ASSERT_TRUE(win->answerMenuByText("Bänder zurücksetzen (60/200/500/2k/6k)"));
         }},
        {"window scale", tab(0), [&] { g->Resize(1584, 992, 0.75f); }},
        {"window size", tab(0), [&] { g->Resize(1700, 1100, 0.75f); }},
    };
    for (const Case& c : cases) {
        c.before();
        settle();
        const Picture was = screen();
        c.change();
        app->OnIdle();
        EXPECT_TRUE(win->tick()) << c.name << ": no new frame";
        settle();
        EXPECT_FALSE(screen() == was) << c.name << ": the change is not visible here";
        EXPECT_TRUE(showsItsModel()) << c.name;
    }
}

TEST_F(AmbritRedraw, ANewAFileShowsAsSoonAsItHasLoaded) {
    view->tab = 0;
    settle();
    const Picture was = screen();
    app->engine.loadA(root / "other.wav");
    kelvane::Engine& e = app->engine;
    for (int i = 0; i < 12000 && !e.fileA; ++i) {
        app->OnIdle();
        win->tick();
        if (!e.fileA) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(e.fileA) << e.errorA;
    EXPECT_FALSE(screen() == was);
    EXPECT_TRUE(showsItsModel());
    settle();
    EXPECT_TRUE(showsItsModel());
}

TEST_F(AmbritRedraw, TheFooterShowsTheLoaderAtWorkAndAtRest) {
    kelvane::Engine& e = app->engine;
    // The loader waits for jobs; marking it busy shows "Analyse" without anything to load.
    for (const bool busy : {true, false}) {
        const Picture was = screen();
        {
            std::lock_guard<std::mutex> lock(e.mutex);
            e.busy = busy;
        }
        EXPECT_TRUE(win->tick()) << "busy " << busy;
        EXPECT_FALSE(win->tick()) << "busy " << busy;
        EXPECT_FALSE(screen() == was) << "busy " << busy;
        EXPECT_TRUE(showsItsModel()) << "busy " << busy;
    }
}

TEST_F(AmbritRedraw, ALoadingRowTurnsItsSpinnerOnEveryFrameAndRestsOnceItsFileFailed) {
    addEntry("late.wav", 0);
    for (int i = 0; i < 5; ++i) {
        const float angle = view->spinAngle;
        EXPECT_TRUE(win->tick()) << "frame " << i;
        EXPECT_EQ(view->spinAngle, angle + 4) << "frame " << i;
    }
    app->engine.library.entries.back().status = 4;
    EXPECT_TRUE(win->tick());
    EXPECT_FALSE(win->tick());
    EXPECT_TRUE(showsItsModel());
}
