// A whole working session with KV Orvane, driven through the app's actions in a headless
// window: scan, load, the six pages, a stored reference, an export, a quit and a restart.
#include "kv/scoped_env.h"
#include "fake_backend.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "sk_app/strakel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using kelvane::Page;
using sk_io_test::device;
using sk_io_test::FakeBackend;
namespace fs = std::filesystem;

namespace {

const fs::path kOrvane = ORVANE_BUNDLE;

struct Home : kv::test::TempHome {
    Home() : TempHome("kv-strakel-orvane") {}
};

struct Spot final : iplug::igraphics::IControl {
    Spot() : IControl(iplug::igraphics::IRECT(0, 0, 10, 10)) {}
    void Draw(iplug::igraphics::IGraphics&) override {}
};

// The app object in a headless window on a fake interface, as a user's start of the program.
struct Running {
    std::unique_ptr<KVStrakel> app;
    std::unique_ptr<kv::gfx::HeadlessWindow> window;
    explicit Running(FakeBackend& backend) {
        app = std::make_unique<KVStrakel>(iplug::InstanceInfo{});
        app->audioBackend = &backend;
        app->scanHelper = STRAKEL_CLI;
        if (app->OpenWindow(nullptr, nullptr)) window = std::make_unique<kv::gfx::HeadlessWindow>(*app->GetUI());
    }
    // Quit as the window's close does.
    ~Running() {
        window.reset();
        if (app) app->CloseWindow();
    }
    // Idle ticks until the condition holds; bounded, so a stuck job fails instead of hanging.
    template <typename Done>
    bool idleUntil(Done done) {
        for (int i = 0; i < 120000; ++i) {
            if (done()) return true;
            app->OnIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    std::string note() const { return kelvane::formatNote(app->status, kelvane::Lang::English); }
};

}  // namespace

TEST(OrvaneSession, AScannedOrvaneMeasuredStoredAndExportedComesBackAfterARestart) {
    if (!fs::exists(kOrvane)) GTEST_SKIP() << "KV Orvane is not built: " << kOrvane;
    if (!fs::exists(STRAKEL_CLI)) GTEST_SKIP() << "scan helper not built: " << STRAKEL_CLI;
    Home home;
    FakeBackend backend;
    backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {device(0, "hw:Card", 2, 2, 48000, 48000, true, true)}}};
    const fs::path plugins = home.root / "Plugins";
    fs::create_directories(plugins);
    fs::copy(kOrvane, plugins / kOrvane.filename(), fs::copy_options::recursive);
    const fs::path exported = home.root / "Orvane Frequency.csv";
    const fs::path settings = home.root / "config" / "Kelvane Audio" / "KV Strakel";
    Spot spot;
    iplug::igraphics::IRECT rect{0, 0, 10, 10};

    std::string orvaneState;
    std::uint32_t changedId = 0;
    double changedValue = 0;
    std::string referenceId;
    {
        Running run(backend);
        ASSERT_TRUE(run.window);
        KVStrakel& app = *run.app;
        EXPECT_EQ(app.GetParam(sk_app::kInputLevel)->Value(), -18);

        // A only: with A + B and chain B empty a Pre-Test is refused.
        app.OnAction(sk_ui::Act::CompareMode, 0, spot, rect, false);
        EXPECT_EQ(app.view.mode, 0);

        // The browser's folder scan, its folder given in the dialog, through the helper.
        app.OnAction(sk_ui::Act::AddPlugin, 0, spot, rect, false);
        ASSERT_TRUE(app.browser.open);
        EXPECT_EQ(app.browser.chain, 0);
        run.window->queuePromptAnswer("", plugins.string());
        app.OnAction(sk_ui::Act::BrowserScanFolder, 0, spot, rect, false);
        ASSERT_TRUE(app.scan) << run.note();
        ASSERT_TRUE(run.idleUntil([&] { return !app.scan; })) << run.note();
        const auto found = std::find_if(app.catalog.plugins.begin(), app.catalog.plugins.end(),
                                        [](const auto& p) { return fs::path(p.modulePath).filename() == kOrvane.filename(); });
        ASSERT_NE(found, app.catalog.plugins.end()) << run.note();
        EXPECT_EQ(fs::path(found->modulePath).parent_path(), plugins);

        // Chosen in the browser by its name and loaded; the Pre-Test follows on its own.
        for (const char* letter : {"o", "r", "v"}) app.OnKey(iplug::IKeyPress(letter, 0), false);
        ASSERT_EQ(app.browser.rows.size(), 1u);
        app.OnAction(sk_ui::Act::BrowserRow, 0, spot, rect, false);
        app.OnAction(sk_ui::Act::BrowserLoad, 0, spot, rect, false);
        ASSERT_EQ(app.chains[0].size(), 1u) << run.note();
        EXPECT_FALSE(app.browser.open);
        ASSERT_TRUE(app.chains[0][0]->plugin);
        EXPECT_TRUE(app.preTestPending);
        ASSERT_TRUE(run.idleUntil([&] { return !app.preTestPending && !app.job; })) << run.note();
        ASSERT_EQ(app.results[0].count(Page::PreTest), 1u) << run.note();
        EXPECT_TRUE(app.preTestView);

        // Each page from its tab: the tab starts a live measurement of that page.
        for (int tab = 0; tab < 6; ++tab) {
            const Page page = sk_ui::kTabPages[tab];
            app.OnAction(sk_ui::Act::PageTab, tab, spot, rect, false);
            EXPECT_EQ(app.view.page, page);
            EXPECT_FALSE(app.preTestView);
            ASSERT_TRUE(run.idleUntil([&] { return app.results[0].count(page) > 0; }))
                << int(page) << ": " << run.note();
            EXPECT_FALSE(app.results[0][page].plots.empty()) << int(page);
        }

        // Stored under the name typed for it, with all six pages at the level shown.
        app.OnTextEntered(3, 0, "Orvane flat");
        app.OnAction(sk_ui::Act::StoreNamedReference, 0, spot, rect, false);
        ASSERT_TRUE(app.job) << run.note();
        // Looked at as soon as the reference is there: the live curve resumes at once, and its
        // own status replaces this one a cycle later (two cycles, on a loaded machine).
        ASSERT_TRUE(run.idleUntil([&] { return !app.references.empty(); })) << run.note();
        ASSERT_EQ(app.references.size(), 1u);
        const sk_app::Reference& ref = app.references[0];
        EXPECT_EQ(ref.name, "Orvane flat");
        EXPECT_EQ(ref.pages.size(), 6u);
        for (const auto& [page, report] : ref.pages) {
            const auto meta = ref.meta.find(page);
            ASSERT_NE(meta, ref.meta.end()) << int(page);
            const auto level = std::find_if(meta->second.begin(), meta->second.end(),
                                            [](const auto& kv) { return kv.first == "Input level"; });
            ASSERT_NE(level, meta->second.end()) << int(page);
            EXPECT_EQ(level->second, "-18.0 dBFS peak") << int(page);
        }
        EXPECT_EQ(app.status.text, "Stored chain A as reference \"{0}\" ({1} pages).");
        EXPECT_EQ(app.selectedReference, 0);
        referenceId = ref.id;
        ASSERT_TRUE(fs::exists(settings / "References" / referenceId / "Frequency.csv"));

        // The Frequency page exported through the save dialog.
        app.OnAction(sk_ui::Act::PageTab, 0, spot, rect, false);
        ASSERT_TRUE(run.idleUntil([&] { return !app.JobRunning(); })) << run.note();
        ASSERT_EQ(app.view.page, Page::Frequency);
        ASSERT_NE(app.ShownReport(), nullptr);
        run.window->queuePromptAnswer(exported.string(), home.root.string());
        const int prompts = run.window->promptsShown();
        app.OnAction(sk_ui::Act::ExportCsv, 0, spot, rect, false);
        EXPECT_EQ(run.window->promptsShown(), prompts + 1);
        EXPECT_EQ(run.window->lastPromptAction(), iplug::igraphics::EFileAction::Save);
        ASSERT_TRUE(fs::exists(exported)) << run.note();
        EXPECT_EQ(app.status.text, "Exported {0}");

        // The comparison with the reference is what the restart is to show.
        app.OnAction(sk_ui::Act::CompareMode, 2, spot, rect, false);
        EXPECT_EQ(app.view.mode, 2);
        ASSERT_TRUE(run.idleUntil([&] { return !app.JobRunning(); })) << run.note();
        const kelvane::Report* shown = app.ShownReport();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->comparison);

        // A turned knob on Orvane, so the restored state is more than its defaults.
        app.liveFollow = false;
        auto& plugin = *app.chains[0][0]->plugin;
        const auto params = plugin.parameters();
        const auto knob = std::find_if(params.begin(), params.end(), [](const auto& p) { return !p.readOnly && !p.hidden; });
        ASSERT_NE(knob, params.end());
        changedId = knob->id;
        changedValue = knob->normalized < 0.5 ? 0.75 : 0.25;
        const std::string before = plugin.saveState();
        plugin.reset(48000, 32);
        plugin.setParameter(changedId, changedValue);
        std::vector<double> block(32, 0.01);
        plugin.process(block.data(), 32);
        plugin.idle();
        orvaneState = plugin.saveState();
        EXPECT_NE(orvaneState, before);
        // A stepped knob lands on its nearest step: keep what the plug-in reports.
        const auto after = plugin.parameters();
        const auto turned = std::find_if(after.begin(), after.end(), [&](const auto& p) { return p.id == changedId; });
        ASSERT_NE(turned, after.end());
        EXPECT_NE(turned->normalized, knob->normalized);
        changedValue = turned->normalized;
    }  // quit

    Running again(backend);
    ASSERT_TRUE(again.window);
    KVStrakel& app = *again.app;
    ASSERT_EQ(app.chains[0].size(), 1u) << again.note();
    const sk_app::Slot& slot = *app.chains[0][0];
    EXPECT_EQ(fs::path(slot.info.modulePath).filename(), kOrvane.filename());
    ASSERT_TRUE(slot.plugin);
    EXPECT_EQ(slot.plugin->saveState(), orvaneState);
    const auto params = slot.plugin->parameters();
    const auto knob = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.id == changedId; });
    ASSERT_NE(knob, params.end());
    EXPECT_NEAR(knob->normalized, changedValue, 1e-6);
    EXPECT_EQ(app.view.page, Page::Frequency);
    EXPECT_EQ(app.view.mode, 2);
    ASSERT_EQ(app.references.size(), 1u);
    EXPECT_EQ(app.references[0].name, "Orvane flat");
    EXPECT_EQ(app.references[0].id, referenceId);
    EXPECT_EQ(app.references[0].pages.size(), 6u);
    EXPECT_EQ(app.selectedReference, 0);

    EXPECT_FALSE(app.job);
    app.OnIdle();
    ASSERT_TRUE(app.job) << again.note();
    EXPECT_TRUE(app.job->live);
    EXPECT_EQ(app.job->pages, std::vector<Page>{Page::Frequency});
    ASSERT_TRUE(again.idleUntil([&] { return app.results[0].count(Page::Frequency) > 0; })) << again.note();
    app.liveFollow = false;
    ASSERT_TRUE(again.idleUntil([&] { return !app.JobRunning(); }));

    // The exported page and the stored one read back as the same measurement.
    const std::string command = std::string("\"") + STRAKEL_CLI + "\" compare \"" + exported.string() + "\" \"" +
                                (settings / "References" / referenceId / "Frequency.csv").string() + "\" >/dev/null";
    const int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << command;
}
