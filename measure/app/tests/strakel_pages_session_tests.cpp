// KV Strakel's pages as a user sees them: KV Orvane measured page by page through clicks on
// the drawn screen (the headless window's pointer on the hit rectangles of the last frame),
// each page's frame written to build/test-artifacts/kv-strakel/<Page>.png, and the
// saturator's Harmonics and Aliasing pages loaded with "Load Reference…" beside A's.
#include "kv/scoped_env.h"
#include "fake_backend.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "sk_app/strakel.h"
#include "sk_ui/strakel_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <sys/wait.h>

using kelvane::Page;
using sk_io_test::device;
using sk_io_test::FakeBackend;
namespace fs = std::filesystem;

namespace {

const fs::path kOrvane = ORVANE_BUNDLE;
const fs::path kFrames = FRAMES_DIR;

struct Home : kv::test::TempHome {
    Home() : TempHome("kv-strakel-pages") {}
};

struct Spot final : iplug::igraphics::IControl {
    Spot() : IControl(iplug::igraphics::IRECT(0, 0, 10, 10)) {}
    void Draw(iplug::igraphics::IGraphics&) override {}
};

// The app in a 1440 x 960 headless window on a fake interface, driven by its pointer.
struct Screen {
    std::unique_ptr<KVStrakel> app;
    std::unique_ptr<kv::gfx::HeadlessWindow> window;
    sk_ui::StrakelView* view = nullptr;

    explicit Screen(FakeBackend& backend) {
        app = std::make_unique<KVStrakel>(iplug::InstanceInfo{});
        app->audioBackend = &backend;
        app->scanHelper = STRAKEL_CLI;
        if (!app->OpenWindow(nullptr, nullptr)) return;
        window = std::make_unique<kv::gfx::HeadlessWindow>(*app->GetUI());
        auto* g = app->GetUI();
        if (g->Width() != 1440 || g->Height() != 960) g->Resize(1440, 960, 1.0f);
        view = g->NControls() > 0 ? dynamic_cast<sk_ui::StrakelView*>(g->GetControl(0)) : nullptr;
        window->render();
    }
    ~Screen() {
        window.reset();
        if (app) app->CloseWindow();
    }
    template <typename Done>
    bool idleUntil(Done done) {
        for (int i = 0; i < 120000; ++i) {
            if (done()) return true;
            app->OnIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    const sk_ui::Hit* find(sk_ui::Act act, int index) const {
        for (const sk_ui::Hit& h : view->ui.hits)
            if (h.act == act && h.index == index) return &h;
        return nullptr;
    }
    // A click on the middle of the drawn control, as the last frame placed it.
    bool click(sk_ui::Act act, int index = 0) {
        window->render();
        const sk_ui::Hit* h = find(act, index);
        if (!h || !h->enabled) return false;
        window->click(h->rect.x + h->rect.w / 2, h->rect.y + h->rect.h / 2);
        window->render();
        return true;
    }
    // The pointer over a share of the plot area, for the read-out; then the frame as a file.
    void frame(const std::string& name, float shareX, float shareY) {
        const sk_ui::Rect plot = view->ui.plotRect;
        window->mouseMove(plot.x + plot.w * shareX, plot.y + plot.h * shareY);
        window->render();
        std::string error;
        fs::create_directories(kFrames);
        EXPECT_TRUE(window->writePng((kFrames / (name + ".png")).string(), error)) << error;
    }
    // Pixels of the plot area that differ between two pointer positions over it.
    int readoutChange(float shareA, float shareB) {
        const sk_ui::Rect plot = view->ui.plotRect;
        auto grab = [&](float share) {
            window->mouseMove(plot.x + plot.w * share, plot.y + plot.h * 0.25f);
            window->render();
            std::vector<kv::canvas::Rgba> px;
            for (int y = int(plot.y); y < int(plot.y + plot.h); y += 2)
                for (int x = int(plot.x); x < int(plot.x + plot.w); x += 2) px.push_back(window->pixel(x, y));
            return px;
        };
        const auto a = grab(shareA), b = grab(shareB);
        int changed = 0;
        for (size_t i = 0; i < a.size(); ++i) changed += !(a[i] == b[i]);
        return changed;
    }
    std::string note() const { return kelvane::formatNote(app->status, kelvane::Lang::English); }
};

}  // namespace

TEST(StrakelPages, OrvaneMeasuredPageByPageThroughTheScreenAndSaturatorReferencesLoadedBesideA) {
    if (!fs::exists(kOrvane)) GTEST_SKIP() << "KV Orvane is not built: " << kOrvane;
    if (!fs::exists(STRAKEL_CLI)) GTEST_SKIP() << "strakel-cli is not built: " << STRAKEL_CLI;
    Home home;
    FakeBackend backend;
    backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {device(0, "hw:Card", 2, 2, 48000, 48000, true, true)}}};
    const fs::path plugins = home.root / "Plugins";
    fs::create_directories(plugins);
    fs::copy(kOrvane, plugins / kOrvane.filename(), fs::copy_options::recursive);

    Screen run(backend);
    ASSERT_TRUE(run.window);
    ASSERT_NE(run.view, nullptr);
    KVStrakel& app = *run.app;
    ASSERT_EQ(run.window->windowWidth(), 1440);
    ASSERT_EQ(run.window->windowHeight(), 960);

    // A only, from the compare switch.
    ASSERT_TRUE(run.click(sk_ui::Act::CompareMode, 0));
    EXPECT_EQ(app.view.mode, 0);

    // Orvane found by a folder scan and loaded into chain A. The browser's rows are the
    // browser panel's to draw, so they are chosen through the app's actions here.
    Spot spot;
    iplug::igraphics::IRECT rect{0, 0, 10, 10};
    app.OnAction(sk_ui::Act::AddPlugin, 0, spot, rect, false);
    ASSERT_TRUE(app.browser.open);
    run.window->queuePromptAnswer("", plugins.string());
    app.OnAction(sk_ui::Act::BrowserScanFolder, 0, spot, rect, false);
    ASSERT_TRUE(run.idleUntil([&] { return !app.scan; })) << run.note();
    for (const char* letter : {"o", "r", "v"}) app.OnKey(iplug::IKeyPress(letter, 0), false);
    ASSERT_EQ(app.browser.rows.size(), 1u) << run.note();
    app.OnAction(sk_ui::Act::BrowserRow, 0, spot, rect, false);
    app.OnAction(sk_ui::Act::BrowserLoad, 0, spot, rect, false);
    ASSERT_EQ(app.chains[0].size(), 1u) << run.note();
    ASSERT_TRUE(run.idleUntil([&] { return !app.preTestPending && !app.job; })) << run.note();

    // Each page from its tab; the pointer then rests on the plots and the frame is kept.
    const char* names[6] = {"Frequency", "Harmonics", "Aliasing", "Impulse", "Dynamics", "Reverb"};
    for (int tab = 0; tab < 6; ++tab) {
        const Page page = sk_ui::kTabPages[tab];
        ASSERT_TRUE(run.click(sk_ui::Act::PageTab, tab)) << names[tab];
        EXPECT_EQ(app.view.page, page);
        ASSERT_TRUE(run.idleUntil([&] { return app.results[0].count(page) > 0; })) << names[tab] << ": " << run.note();
        run.window->render();
        ASSERT_NE(run.view->state.report, nullptr) << names[tab];
        const auto& plots = run.view->state.report->plots;
        const bool curves = std::any_of(plots.begin(), plots.end(), [](const kelvane::Plot& p) { return !p.series.empty(); });
        EXPECT_EQ(run.view->ui.legendHits.empty(), !curves) << names[tab] << ": plots with curves show a legend";
        if (page == Page::Impulse) {
            ASSERT_TRUE(run.click(sk_ui::Act::DecayView, 1));
            EXPECT_EQ(run.view->state.decayView, 1);
            run.frame("Impulse", 0.4f, 0.3f);
            ASSERT_TRUE(run.click(sk_ui::Act::DecayView, 2));
            EXPECT_EQ(run.view->state.decayView, 2);
            run.frame("Impulse-DecayMap", 0.5f, 0.8f);
            continue;
        }
        if (page == Page::Dynamics) {
            ASSERT_TRUE(run.click(sk_ui::Act::StaticCurve));
            EXPECT_TRUE(run.view->state.showStatic);
        }
        // The cursor line and the read-out move with the pointer.
        EXPECT_GT(run.readoutChange(0.3f, 0.6f), 0) << names[tab];
        run.frame(names[tab], 0.45f, 0.25f);
    }
    app.liveFollow = false;
    ASSERT_TRUE(run.idleUntil([&] { return !app.JobRunning(); })) << run.note();

    // The saturator's pages as files, loaded with "Load Reference…" and shown against A.
    for (const char* page : {"Harmonics", "Aliasing"}) {
        const fs::path csv = home.root / (std::string("Saturator ") + page + ".csv");
        const std::string command = std::string("\"") + STRAKEL_CLI + "\" reference --page " + page +
                                    " --fixture saturator --out \"" + csv.string() + "\" 2>/dev/null";
        const int rc = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << command;
        run.window->queuePromptAnswer(csv.string(), home.root.string());
        ASSERT_TRUE(run.click(sk_ui::Act::LoadReference)) << page;
        ASSERT_TRUE(run.idleUntil([&] { return !app.JobRunning(); })) << run.note();
        EXPECT_EQ(app.view.mode, 2) << page;
        EXPECT_EQ(app.references.front().name, std::string("Saturator ") + page);
        run.window->render();
        const kelvane::Report* shown = run.view->state.report;
        ASSERT_NE(shown, nullptr) << page;
        EXPECT_TRUE(shown->comparison) << page;
        run.frame(std::string(page) + "-Reference", 0.45f, 0.25f);
    }
}
