// The panels of a working session, reached only by clicks on the drawn screen in a headless
// window: the browser with a search typed and a load, chain A with a hardware insert set up,
// the Audio I/O panel, the references panel with a loaded CSV, a tooltip and the About card.
// Each is written to build/test-artifacts/kv-strakel/ at 1440 x 960 for a person to look at.
#include "kv/scoped_env.h"
#include "fake_backend.h"
#include "kelvane/csv.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "sk_app/strakel.h"
#include "sk_ui/panels.h"
#include "sk_ui/strakel_view.h"
#include "test_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using kelvane::Page;
using sk_io_test::device;
using sk_io_test::FakeBackend;
using sk_ui::Act;
namespace fs = std::filesystem;

namespace {

const fs::path kArtifacts = fs::path(KV_BINARY_DIR) / "test-artifacts" / "kv-strakel";
using sk_app_test::kGain;

struct Home : kv::test::TempHome {
    Home() : TempHome("kv-strakel-panels") {}
};

// The app in a headless window; every input goes through the window onto the drawn hits.
struct Screen {
    std::unique_ptr<KVStrakel> app;
    std::unique_ptr<kv::gfx::HeadlessWindow> window;
    sk_ui::StrakelView* view = nullptr;

    explicit Screen(FakeBackend& backend) {
        app = std::make_unique<KVStrakel>(iplug::InstanceInfo{});
        app->audioBackend = &backend;
        // The faces from the source tree: a test binary has no resources folder beside it.
        auto make = app->mMakeGraphicsFunc;
        app->mMakeGraphicsFunc = [make] {
            auto g = make();
            g->SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
            return g;
        };
        if (!app->OpenWindow(nullptr, nullptr)) return;
        window = std::make_unique<kv::gfx::HeadlessWindow>(*app->GetUI());
        if (app->GetUI()->NControls() > 0) view = dynamic_cast<sk_ui::StrakelView*>(app->GetUI()->GetControl(0));
        window->render();
    }
    ~Screen() {
        window.reset();
        if (app) app->CloseWindow();
    }
    // The hit of the last drawn frame, or nullptr.
    const sk_ui::Hit* hit(Act act, int index = 0) {
        window->render();
        for (const sk_ui::Hit& h : view->ui.hits)
            if (h.act == act && h.index == index) return &h;
        return nullptr;
    }
    // A click on the middle of the hit (a little right of its left edge for wide ones).
    bool click(Act act, int index = 0) {
        const sk_ui::Hit* h = hit(act, index);
        if (!h) return false;
        const sk_ui::Rect r = h->rect;
        window->mouseMove(r.x + r.w / 2, r.y + r.h / 2);
        window->click(r.x + r.w / 2, r.y + r.h / 2);
        window->render();
        return true;
    }
    void type(const std::string& text) {
        for (char c : text) window->keyDown(iplug::IKeyPress(std::string(1, c).c_str(), 0));
        window->render();
    }
    // Writes the frame as drawn now; the file must come out at the window's size.
    void save(const std::string& name) {
        fs::create_directories(kArtifacts);
        window->render();
        std::string error;
        ASSERT_TRUE(window->writePng((kArtifacts / name).string(), error)) << error;
        ASSERT_EQ(window->pixelWidth(), 1440);
        ASSERT_EQ(window->pixelHeight(), 960);
    }
    std::string note() const { return kelvane::formatNote(app->status, kelvane::Lang::English); }
};

kelvane::Report SaturatorReport() {
    kelvane::Report r;
    r.page = Page::Harmonics;
    r.title = "Harmonics";
    kelvane::Plot p;
    p.title = "Spectrum";
    kelvane::Series s;
    s.name = "Spectrum";
    s.points = {{1000, 0}, {2000, -30}, {3000, -42}};
    p.series.push_back(s);
    r.plots.push_back(p);
    return r;
}

}  // namespace

TEST(StrakelPanelsSession, EveryPanelOpensFromItsControlOnTheDrawnScreenAndDoesWhatItShows) {
    if (!fs::exists(kGain)) GTEST_SKIP() << "test module not built: " << kGain;
    Home home;
    FakeBackend backend;
    backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {device(0, "hw:Card", 2, 2, 48000, 48000, true, true)}}};
    Screen screen(backend);
    ASSERT_TRUE(screen.window && screen.view);
    KVStrakel& app = *screen.app;

    // A catalog as a scan leaves it: the real test module among entries of other types.
    kelvane::host::PluginInfo gain;
    gain.modulePath = kGain;
    gain.name = "Test Gain";
    gain.vendor = "Kelvane Audio";
    gain.subCategories = "Fx|Tools";
    app.catalog.plugins.push_back(gain);
    for (const char* name : {"Plate Reverb", "Tape Echo", "Bus Comp", "Channel EQ", "Tube Drive", "Analyzer"}) {
        kelvane::host::PluginInfo p;
        p.modulePath = std::string("/nowhere/") + name + ".vst3";
        p.name = name;
        p.vendor = "Elsewhere";
        p.subCategories = "Fx";
        app.catalog.plugins.push_back(p);
    }

    // The browser from chain A's "Add plugin", filtered by typing.
    ASSERT_TRUE(screen.click(Act::ChainAPanel));
    EXPECT_EQ(app.openPanel, 1);
    ASSERT_TRUE(screen.click(Act::AddPlugin));
    ASSERT_TRUE(app.browser.open);
    EXPECT_EQ(app.browser.rows.size(), 7u);
    screen.type("gain");
    EXPECT_EQ(app.browser.search, "gain");
    ASSERT_EQ(app.browser.rows.size(), 1u);
    EXPECT_EQ(app.browser.rows[0].name, "Test Gain");
    EXPECT_EQ(screen.view->ui.visibleRows, 21);
    screen.save("Browser.png");
    // Its row, then its load button.
    ASSERT_TRUE(screen.click(Act::BrowserRow, 0));
    const sk_ui::Hit* load = screen.hit(Act::BrowserLoad, 0);
    ASSERT_TRUE(load && load->enabled);
    ASSERT_TRUE(screen.click(Act::BrowserLoad, 0));
    EXPECT_FALSE(app.browser.open);
    ASSERT_EQ(app.chains[0].size(), 1u) << screen.note();

    // A hardware insert added in the panel and its setup opened.
    if (app.openPanel != 1) { ASSERT_TRUE(screen.click(Act::ChainAPanel)); }
    ASSERT_TRUE(screen.click(Act::AddHardware)) << screen.note();
    ASSERT_EQ(app.chains[0].size(), 2u) << screen.note();
    ASSERT_TRUE(app.chains[0][1]->hardware);
    EXPECT_EQ(app.expandedSlot, 1) << "a new insert opens with its setup";
    ASSERT_TRUE(screen.click(Act::EditSlot, 1));
    EXPECT_EQ(app.expandedSlot, -1);
    EXPECT_EQ(screen.hit(Act::DetectLatency, 1), nullptr);
    ASSERT_TRUE(screen.click(Act::EditSlot, 1));
    EXPECT_EQ(app.expandedSlot, 1);
    ASSERT_NE(screen.hit(Act::DetectLatency, 1), nullptr) << "the setup box is drawn";
    ASSERT_NE(screen.hit(Act::SendMenu, 1), nullptr);
    screen.save("ChainA.png");
    ASSERT_TRUE(screen.click(Act::Close));
    EXPECT_EQ(app.openPanel, 0);

    // The Audio I/O panel from its header button, its five rows live.
    ASSERT_TRUE(screen.click(Act::AudioPanel));
    EXPECT_EQ(app.openPanel, 4);
    for (Act row : {Act::DriverMenu, Act::OutputMenu, Act::InputMenu, Act::RateMenu, Act::BufferMenu}) {
        const sk_ui::Hit* h = screen.hit(row);
        ASSERT_NE(h, nullptr) << int(row);
        EXPECT_TRUE(h->enabled) << int(row);
    }
    screen.save("AudioIO.png");
    ASSERT_TRUE(screen.click(Act::Close));

    // The references panel from box B in A + Reference, a CSV loaded from its button.
    const fs::path csv = home.root / "Saturator Harmonics.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        kelvane::writeCsv(out, SaturatorReport(), {{"DUT", "Saturator"}}, kelvane::Lang::English);
    }
    ASSERT_TRUE(screen.click(Act::CompareMode, 2));
    EXPECT_EQ(app.view.mode, 2);
    ASSERT_TRUE(screen.click(Act::ChainBPanel));
    EXPECT_EQ(app.openPanel, 3);
    screen.window->queuePromptAnswer(csv.string(), "");
    ASSERT_TRUE(screen.click(Act::LoadCsv));
    ASSERT_EQ(app.references.size(), 1u) << screen.note();
    if (app.openPanel != 3) { ASSERT_TRUE(screen.click(Act::ChainBPanel)); }
    ASSERT_NE(screen.hit(Act::SelectReference, 0), nullptr);
    ASSERT_NE(screen.hit(Act::ExportReference, 0), nullptr);
    screen.save("References.png");
    ASSERT_TRUE(screen.click(Act::Close));
    EXPECT_EQ(app.openPanel, 0);

    // A tooltip under the pointer over the Scan button.
    const sk_ui::Hit* scan = screen.hit(Act::Scan);
    ASSERT_NE(scan, nullptr);
    screen.window->mouseMove(scan->rect.x + 20, scan->rect.y + scan->rect.h / 2);
    screen.window->render();
    EXPECT_TRUE(screen.view->state.showTips);
    EXPECT_EQ(screen.view->state.pointerX, scan->rect.x + 20) << "the pointer reaches the frame";
    {
        // The tip box's top-right corner, below the button and pushed in from the right edge.
        const float bw = 340, x = std::min(1440 - bw - 12, scan->rect.x + 20 + 14);
        const kv::canvas::Rgba px = screen.window->pixel(int(x + bw - 5), int(scan->rect.y + scan->rect.h + 8 + 4));
        const NVGcolor fill = sk_ui::col::Themed({{22, 24, 28}, {231, 230, 227}});
        EXPECT_NEAR(px.r, fill.r * 255, 4);
        EXPECT_NEAR(px.g, fill.g * 255, 4);
        EXPECT_NEAR(px.b, fill.b * 255, 4);
    }
    screen.save("Tooltip.png");

    // The About card from the word mark; its link opens the maker's page and closes it.
    ASSERT_TRUE(screen.click(Act::About));
    EXPECT_TRUE(app.aboutOpen);
    screen.save("About.png");
    ASSERT_TRUE(screen.click(Act::AboutCard, 1));
    EXPECT_FALSE(app.aboutOpen);
    ASSERT_EQ(screen.window->openedUrls().size(), 1u);
    EXPECT_EQ(screen.window->openedUrls()[0].find("http"), 0u);
    // Opened again, a click anywhere else only closes it.
    ASSERT_TRUE(screen.click(Act::About));
    screen.window->click(30, 900);
    EXPECT_FALSE(app.aboutOpen);
    EXPECT_EQ(screen.window->openedUrls().size(), 1u);
}
