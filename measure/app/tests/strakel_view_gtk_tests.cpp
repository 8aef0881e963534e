// KV Strakel's screen in a real window on a private X display: pointer clicks sent through
// the X server reach the app object through the view.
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

// Set by the test before the app runs, because the timer callback captures nothing and has no
// other way to reach the driver. It points to a local of the test and is not owned here.
kv::app::GtkDriver* gDriver = nullptr;

// Filled by clickThrough inside the app's event loop and checked after RunAppOn has returned. The
// -1 pages match no real page, so a step that did not run shows up.
struct Seen {
    bool viewFound = false;
    int pageBefore = -1, pageAfter = -1;
    std::string statusBefore, statusAfter;
    double levelBefore = 0, levelAfter = 0;
};
Seen gSeen;

// Clicks travel through the X server and arrive later as events, so this pumps 40 times with 10 ms
// between, at least 400 ms in all.
void settle() {
    for (int i = 0; i < 40; ++i) {
        gDriver->pump();
        usleep(10000);
    }
}

// The pointer leads into the view's own hit list, so look it up again after a settle() instead of
// keeping it.
const sk_ui::Hit* find(const sk_ui::StrakelView& view, sk_ui::Act act, int index) {
    for (const sk_ui::Hit& h : view.ui.hits)
        if (h.act == act && h.index == index) return &h;
    return nullptr;
}

void clickThrough() {
    HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
    settle();
    auto* app = dynamic_cast<KVStrakel*>(iplug::IPlugAPPHost::sInstance->GetPlug());
    auto* g = app ? app->GetUI() : nullptr;
    auto* view = g && g->NControls() > 0 ? dynamic_cast<sk_ui::StrakelView*>(g->GetControl(0)) : nullptr;
    // Leaves viewFound false, which the test asserts on first.
    if (!view) return;
    gSeen.viewFound = true;
    const unsigned long xid = gDriver->editorXid(main);

    // The Harmonics tab: the page changes and the app says so on the status line.
    gSeen.pageBefore = view->state.page;
    gSeen.statusBefore = view->state.statusText;
    if (const sk_ui::Hit* tab = find(*view, sk_ui::Act::PageTab, 1))
        clickAt(xid, tab->rect.x + tab->rect.w / 2, tab->rect.y + tab->rect.h / 2, false);
    settle();
    gSeen.pageAfter = view->state.page;
    gSeen.statusAfter = view->state.statusText;

    // A Ctrl-click near the left end of the level slider sets -18 dBFS, not -60.
    app->GetParam(sk_app::kInputLevel)->Set(-42);
    // The parameter was set behind the view's back; the redraw brings it into state.levelDb before
    // it is recorded. -42 differs from both -18 and -60, so either outcome of the click would be
    // visible.
    app->Redraw();
    settle();
    gSeen.levelBefore = view->state.levelDb;
    // 12 pixels from the left edge a plain click would land near the bottom of the range, so -18
    // can only come from the Ctrl key passed as true.
    if (const sk_ui::Hit* level = find(*view, sk_ui::Act::LevelSlider, 0))
        clickAt(xid, level->rect.x + 12, level->rect.y + level->rect.h / 2, true);
    settle();
    gSeen.levelAfter = app->GetParam(sk_app::kInputLevel)->Value();
}

}  // namespace

TEST(StrakelViewWindow, ATabClickReachesTheAppAndACtrlClickOnTheLevelSliderSetsMinusEighteen) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::app::GtkDriver::available(&reason)) GTEST_SKIP() << reason;
    const std::string root = std::filesystem::temp_directory_path() / ("kv-strakel-view-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The environment must point to the private folder before the app starts, or it would read and
    // write the user's own settings.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    swell::ResetForTests();

    kv::app::GtkDriver driver;
    gDriver = &driver;
    kv::apphost::AppShell shell = sk_app::StrakelShell();
    shell.trace = [](const std::string& t) {
        if (t != "main 272") return;
        // The timer lets the trace call return first and runs the clicks from the event loop. It
        // is killed before clickThrough, because settle() pumps events and would otherwise let it
        // fire again in the middle.
        SetTimer(nullptr, 77, 50, [] {
            KillTimer(nullptr, 77);
            clickThrough();
            // Quitting ends the loop, which lets RunAppOn return to the checks below.
            InvokeMenuCommand(iplug::IPlugAPPHost::sInstance->GetMainWindow(), iplug::ID_QUIT);
        });
    };
    const char* argv[] = {"kv-strakel", "--no-io"};
    EXPECT_EQ(kv::apphost::RunAppOn(shell, kv::apphost::ParseArguments(2, argv), driver), 0);

    ASSERT_TRUE(gSeen.viewFound);
    EXPECT_EQ(gSeen.pageBefore, int(kelvane::Page::Frequency));
    EXPECT_EQ(gSeen.pageAfter, int(kelvane::Page::Harmonics));
    EXPECT_NE(gSeen.statusAfter, gSeen.statusBefore);
    EXPECT_EQ(gSeen.levelBefore, -42);
    EXPECT_EQ(gSeen.levelAfter, -18);
    std::filesystem::remove_all(root);
}
