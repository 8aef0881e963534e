// KV Strakel's plug-in browser in a real window on a private X display: opened by a click on
// "Add plugin", filtered by keys typed through the X server, and Enter loads the chosen
// plug-in into chain A and opens its editor window.
#include "kv/app/gtk_driver.h"
#include "kv/gfx/testing/xvfb.h"
#include "sk_app/strakel.h"
#include "sk_app/strakel_shell.h"
#include "sk_ui/strakel_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include "kv/gfx/testing/xinput.h"

using namespace swell;

namespace {

using kv::gfx::testing::clickAt;
using kv::gfx::testing::typeKeys;

// Points at the driver on the test's stack. The timer callback captures nothing, so it and the
// helpers below reach the driver through this global.
kv::app::GtkDriver* gDriver = nullptr;

// Filled from inside the running main loop and checked once RunAppOn has returned. Each default
// fails its expectation, so a step that was not reached shows up as a failure.
struct Seen {
    bool viewFound = false;
    bool panelOpen = false, browserOpen = false;
    std::string search;
    size_t rowsBefore = 0, rowsAfter = 0;
    std::string firstRow;
    bool browserClosed = false;
    size_t slots = 0;
    std::string loaded;
    bool editorOpen = false;
};
Seen gSeen;

// Clicks and keys travel through the X server and come back as events, so state may be read only
// after the loop has been pumped. The 40 rounds with a 10 ms sleep take at least 0.4 s.
void settle() {
    for (int i = 0; i < 40; ++i) {
        gDriver->pump();
        usleep(10000);
    }
}

// Clicks the centre of the first hit of this action with index 0: x 10 and width 20 give 20. The
// hit list must already hold the control, so settle after opening a panel. False when nothing
// matches.
bool clickHit(const sk_ui::StrakelView& view, unsigned long xid, sk_ui::Act act) {
    for (const sk_ui::Hit& h : view.ui.hits)
        if (h.act == act && h.index == 0) return clickAt(xid, h.rect.x + h.rect.w / 2, h.rect.y + h.rect.h / 2);
    return false;
}

// Runs inside the main loop. When the view is missing it returns with the defaults in place; the
// caller still quits the app.
void browseAndLoad() {
    HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
    settle();
    auto* app = dynamic_cast<KVStrakel*>(iplug::IPlugAPPHost::sInstance->GetPlug());
    auto* g = app ? app->GetUI() : nullptr;
    auto* view = g && g->NControls() > 0 ? dynamic_cast<sk_ui::StrakelView*>(g->GetControl(0)) : nullptr;
    if (!view) return;
    gSeen.viewFound = true;
    const unsigned long xid = gDriver->editorXid(main);

    // The catalog as a scan would leave it: Orvane among others.
    kelvane::host::PluginInfo orvane;
    // Only this entry points at a module that can be loaded. The three below have paths that lead
    // nowhere and serve as rows for the filter to remove.
    orvane.modulePath = ORVANE_BUNDLE;
    orvane.name = "KV Orvane";
    orvane.vendor = "Kelvane Audio";
    orvane.subCategories = "Fx|EQ";
    app->catalog.plugins = {orvane};
    for (const char* name : {"Plate Reverb", "Tape Echo", "Bus Comp"}) {
        kelvane::host::PluginInfo p;
        p.modulePath = std::string("/nowhere/") + name + ".vst3";
        p.name = name;
        p.vendor = "Elsewhere";
        app->catalog.plugins.push_back(p);
    }

    clickHit(*view, xid, sk_ui::Act::ChainAPanel);
    settle();
    gSeen.panelOpen = app->openPanel == 1;
    clickHit(*view, xid, sk_ui::Act::AddPlugin);
    settle();
    gSeen.browserOpen = app->browser.open;
    gSeen.rowsBefore = app->browser.rows.size();
    // Keys go to the top-level window, while the clicks above go to the editor's own window inside
    // it.
    typeKeys(gDriver->topXid(main), {XK_o, XK_r, XK_v});
    settle();
    gSeen.search = app->browser.search;
    gSeen.rowsAfter = app->browser.rows.size();
    if (!app->browser.rows.empty()) gSeen.firstRow = app->browser.rows[0].name;
    typeKeys(gDriver->topXid(main), {XK_Return});
    settle();
    gSeen.browserClosed = !app->browser.open;
    gSeen.slots = app->chains[0].size();
    if (!app->chains[0].empty()) {
        gSeen.loaded = app->chains[0][0]->info.name;
        gSeen.editorOpen = app->chains[0][0]->editor != nullptr;
    }
}

}  // namespace

TEST(StrakelBrowserWindow, AddPluginOpensTheBrowserTypingFiltersItAndEnterLoadsAndOpensTheEditor) {
    if (!std::filesystem::exists(std::string(ORVANE_BUNDLE) + "/Contents/x86_64-linux/KV Orvane.so"))
        GTEST_SKIP() << "KV Orvane is not built: " << ORVANE_BUNDLE;
    std::string reason;
    // The private display has to be up before the driver is asked whether it can run.
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::app::GtkDriver::available(&reason)) GTEST_SKIP() << reason;
    const std::string root = std::filesystem::temp_directory_path() / ("kv-strakel-browser-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // Set before the shell is made, so that the app's settings land in the scratch directory and
    // not in the user's home.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    swell::ResetForTests();

    kv::app::GtkDriver driver;
    gDriver = &driver;
    kv::apphost::AppShell shell = sk_app::StrakelShell();
    shell.trace = [](const std::string& t) {
        if (t != "main 272") return;
        SetTimer(nullptr, 77, 50, [] {
            // Stopped first, because browseAndLoad pumps the loop and the 50 ms timer could fire
            // again in the middle of it.
            KillTimer(nullptr, 77);
            browseAndLoad();
            InvokeMenuCommand(iplug::IPlugAPPHost::sInstance->GetMainWindow(), iplug::ID_QUIT);
        });
    };
    const char* argv[] = {"kv-strakel", "--no-io"};
    // Blocks until the quit command sent from the timer, so the checks below see the finished
    // record.
    EXPECT_EQ(kv::apphost::RunAppOn(shell, kv::apphost::ParseArguments(2, argv), driver), 0);

    ASSERT_TRUE(gSeen.viewFound);
    EXPECT_TRUE(gSeen.panelOpen);
    EXPECT_TRUE(gSeen.browserOpen);
    EXPECT_EQ(gSeen.rowsBefore, 4u);
    EXPECT_EQ(gSeen.search, "orv");
    EXPECT_EQ(gSeen.rowsAfter, 1u);
    EXPECT_EQ(gSeen.firstRow, "KV Orvane");
    EXPECT_TRUE(gSeen.browserClosed);
    EXPECT_EQ(gSeen.slots, 1u);
    EXPECT_EQ(gSeen.loaded, "KV Orvane");
    EXPECT_TRUE(gSeen.editorOpen) << "the editor window opens with the load";
    std::filesystem::remove_all(root);
}
