// KV Strakel in a real window on a private X display: client area, size limits, menu bar,
// the Save Screenshot shortcut typed through the X server, and the About box.
#include "kv/app/gtk_driver.h"
#include "kv/gfx/testing/xvfb.h"
#include "sk_app/strakel.h"
#include "sk_app/strakel_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include "kv/gfx/testing/xinput.h"

using namespace swell;

namespace {

using kv::gfx::testing::pressChord;

// Written step by step from the timer callback and read after the app has ended. The sizes start
// at 0, which none of the size checks against fixed numbers accepts.
struct Seen {
    int clientW = 0, clientH = 0, shrunkW = 0, shrunkH = 0, grownW = 0, grownH = 0, editorW = 0, editorH = 0;
    std::vector<std::string> bar;
    bool typed = false;
    bool escapeClosedAbout = false;
    std::vector<std::string> bufferSizes;
    bool prefsAnswered = false;
};
Seen gSeen;
kv::app::GtkDriver* gDriver = nullptr;

// Resizes and key presses are answered by the window system later, not within the call that asks
// for them. Reading a size without this wait of at least 0.4 s could still give the old one.
void settle() {
    for (int i = 0; i < 40; ++i) {
        gDriver->pump();
        usleep(10000);
    }
}

}  // namespace

TEST(StrakelWindow, TheWindowShowsTheEditorAtItsSizeWithTheTrimmedMenuBarAndTheScreenshotShortcut) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::app::GtkDriver::available(&reason)) GTEST_SKIP() << reason;
    const std::string root = std::filesystem::temp_directory_path() / ("kv-strakel-gtk-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // The temporary directory is a folder of its own below the home, so the count of screenshots
    // further down does not meet the settings files.
    std::filesystem::create_directories(root + "/x");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", (root + "/x").c_str(), 1);
    swell::ResetForTests();

    kv::app::GtkDriver driver;
    gDriver = &driver;
    // Used up in the order the boxes appear: No for the screenshot box, then OK for About.
    // Swapping the steps in the timer would swap the answers too.
    driver.scriptedBoxAnswers = {IDNO, IDOK};
    std::vector<std::vector<std::string>> spawned;
    kv::apphost::AppShell shell = sk_app::StrakelShell();
    // Stands in for starting a program: it records the command and reports success, so nothing is
    // launched and the test can check that No led to no command.
    shell.spawn = [&](const std::vector<std::string>& argv) {
        spawned.push_back(argv);
        return true;
    };
    shell.trace = [](const std::string& t) {
        if (t != "main 272") return;
        // Once the window is open: look, shrink, grow, type the shortcut, ask for About, quit.
        SetTimer(nullptr, 77, 50, [] {
            // Stopped before the first settle, which pumps the loop and would otherwise let this
            // timer start the whole sequence again.
            KillTimer(nullptr, 77);
            HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
            settle();
            gDriver->clientSize(main, gSeen.clientW, gSeen.clientH);
            gSeen.bar = gDriver->menuBarLabels(main);
            // Smaller than the window may become. The checks below expect the client area to stop
            // at no less than 1180 by 800.
            gDriver->requestWindowSize(main, 600, 400);
            settle();
            gDriver->clientSize(main, gSeen.shrunkW, gSeen.shrunkH);
            gDriver->requestWindowSize(main, 1500, 1100);
            settle();
            gDriver->clientSize(main, gSeen.grownW, gSeen.grownH);
            if (auto* g = iplug::IPlugAPPHost::sInstance->GetPlug()->GetUI()) {
                gSeen.editorW = g->WindowWidth();
                gSeen.editorH = g->WindowHeight();
            }
            // Escape reaches the view, which closes its About card.
            auto* app = dynamic_cast<KVStrakel*>(iplug::IPlugAPPHost::sInstance->GetPlug());
            // Opened by setting the flag directly, so that only the way of the Escape key through
            // the X server is under test.
            app->aboutOpen = true;
            pressChord(gDriver->topXid(main), {XK_Escape});
            settle();
            gSeen.escapeClosedAbout = !app->aboutOpen;
            gSeen.typed = pressChord(gDriver->topXid(main), {XK_Control_L, XK_Shift_L, XK_s});
            // The screenshot box has to be answered before About is asked for, since both the
            // scripted answers and the checks rely on that order.
            settle();
            InvokeMenuCommand(main, iplug::ID_ABOUT);
            // The preferences dialog runs modally in the GTK loop; a timer answers it with OK.
            SetTimer(nullptr, 78, 100, [] {
                KillTimer(nullptr, 78);
                for (HWND w : AllWindows())
                    if (w->resourceId == iplug::IDD_DIALOG_PREF) {
                        settle();
                        // Copied out before OK is clicked, as the click ends the dialog that owns
                        // the combo box.
                        if (Control* c = GetDlgItem(w, iplug::IDC_COMBO_AUDIO_BUF_SIZE)) gSeen.bufferSizes = c->items;
                        UserClicksButton(w, IDOK);
                        gSeen.prefsAnswered = true;
                    }
            });
            InvokeMenuCommand(main, iplug::ID_PREFERENCES);
            InvokeMenuCommand(main, iplug::ID_QUIT);
        });
    };
    const char* argv[] = {"kv-strakel", "--no-io"};
    EXPECT_EQ(kv::apphost::RunAppOn(shell, kv::apphost::ParseArguments(2, argv), driver), 0);

    EXPECT_EQ(gSeen.clientW, 1440);
    EXPECT_EQ(gSeen.clientH, 960);
    EXPECT_EQ(gSeen.bar, (std::vector<std::string>{"KV Strakel", "Debug"}));
    EXPECT_GE(gSeen.shrunkW, 1180);
    EXPECT_GE(gSeen.shrunkH, 800);
    // Together with the lower bound this proves that the window did shrink and then stopped, and
    // did not simply ignore the request.
    EXPECT_LT(gSeen.shrunkW, 1440);
    // Only the width is held to the requested number. The height is compared with the editor's
    // alone.
    EXPECT_EQ(gSeen.grownW, 1500);
    EXPECT_EQ(gSeen.editorW, gSeen.grownW);  // the editor follows the client area
    EXPECT_EQ(gSeen.editorH, gSeen.grownH);
    EXPECT_TRUE(gSeen.escapeClosedAbout);
    ASSERT_TRUE(gSeen.typed);
    ASSERT_EQ(driver.shownBoxes().size(), 2u);
    EXPECT_EQ(driver.shownBoxes()[0].title, "Screenshot Saved");
    const std::string prefix = "Screenshot saved to:\n" + root + "/x/KV Strakel_screenshot_";
    // A search that may match only at position 0 is a test for the beginning of the text; the rest
    // of the file name is left open.
    EXPECT_EQ(driver.shownBoxes()[0].text.rfind(prefix, 0), 0u) << driver.shownBoxes()[0].text;
    int pngs = 0;
    for (auto& e : std::filesystem::directory_iterator(root + "/x"))
        pngs += e.path().filename().string().rfind("KV Strakel_screenshot_", 0) == 0 && e.path().extension() == ".png";
    EXPECT_EQ(pngs, 1);
    EXPECT_TRUE(spawned.empty());  // answered No
    EXPECT_EQ(driver.shownBoxes()[1].title, "KV Strakel");
    EXPECT_NE(driver.shownBoxes()[1].text.find("\nBuilt on " + kv::apphost::BuildDate(__DATE__)), std::string::npos);
    EXPECT_TRUE(gSeen.prefsAnswered);
    // Plain doubling from 32 to 8192 would give nine sizes, so the expected list has more than
    // those.
    ASSERT_EQ(gSeen.bufferSizes.size(), 11u);
    EXPECT_EQ(gSeen.bufferSizes.front(), "32");
    EXPECT_EQ(gSeen.bufferSizes.back(), "8192");
    EXPECT_TRUE(std::filesystem::exists(root + "/config/Kelvane Audio/KV Strakel/settings.ini"));
    std::filesystem::remove_all(root);
}
