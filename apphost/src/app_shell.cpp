// The shell of a standalone app: entry, application callback, main window, screenshots.
#include "kv/apphost/app_shell.h"

#include "kv/app/headless_driver.h"
#include "kv/gfx/headless.h"
#include "kv/sys.h"

#if KV_HAVE_GTK
#include "kv/app/gtk_driver.h"
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kv::apphost {

using namespace swell;
using iplug::IPlugAPPHost;

// Runs one app at a time from start to exit code, with its shell, main window and exit code in
// file-level variables that RunAppOn resets. RunApp picks a headless or GTK driver; RunAppOn
// registers the menu and dialog, then enters the SWELL loop, which calls SWELLAppMain to create
// the host and afterwards to build menus and window. MainDlgProc then opens the graphics, routes
// commands and, on destruction, stores the frame, releases the host and posts the exit code. The
// timed screenshot and the menu command share SaveWindowScreenshot.
std::string gScreenshotPath;
bool gNoIO = false;

namespace {

constexpr UINT_PTR kScreenshotTimer = 1001;
constexpr UINT kScreenshotDelayMs = 500;

// Borrowed from RunAppOn's caller for the length of one run, so the shell must outlive that call.
// It is null outside a run, which trace and spawn check for.
const AppShell* gShell = nullptr;
// Set in WM_INITDIALOG, so it is valid before CreateDialogParam returns; cleared in WM_DESTROY.
HWND gHWND = nullptr;
// WM_DESTROY posts this value, so a failure has to be stored here before the window is destroyed.
int gExitCode = 0;

void trace(const std::string& what) {
    if (gShell && gShell->trace) gShell->trace(what);
}

bool spawn(const std::vector<std::string>& argv) {
    if (gShell && gShell->spawn) return gShell->spawn(argv);
    return kv::sys::spawnDetached(argv);
}

void saveScreenshotCommand(HWND window) {
    const std::string path = ScreenshotPath(gShell->appName, std::time(nullptr));
    if (SaveWindowScreenshot(window, path)) {
        const std::string text = "Screenshot saved to:\n" + path + "\n\nOpen it?";
        if (MessageBox(window, text, "Screenshot Saved", MB_YESNO) == IDYES) spawn({"xdg-open", path});
    } else {
        MessageBox(window, "Failed to save screenshot", "Error", MB_OK);
    }
}

void buildMenusAndWindow() {
    HMENU bar = nullptr;
    if (HMENU current = SWELL_GetCurrentMenu()) {
        // A copy, so the edits below leave the current menu as it is. Without a current menu, bar
        // stays null and the window gets none.
        bar = SWELL_DuplicateMenu(current);
        HMENU resource = LoadMenu(iplug::IDR_MENU1);
        // With three resource menus, i takes 0 and 1, and these land at positions 1 and 2, behind
        // the menu already at 0.
        const int n = GetMenuItemCount(resource);
        // Every menu but the last (Help) goes in from position 1 on.
        for (int i = 0; i + 1 < n; ++i)
            InsertSubMenu(bar, 1 + i, GetMenuItemText(resource, i), SWELL_DuplicateMenu(GetSubMenu(resource, i)));
        // The bar holds duplicates of the submenus, so the loaded resource can go.
        DestroyMenu(resource);
        // Position 1 is the first resource menu. Once it is deleted the next one moves up, which
        // is why the block below asks for position 1 again.
        if (HMENU file = GetSubMenu(bar, 1)) {
            DeleteMenu(file, iplug::ID_QUIT, MF_BYCOMMAND);
            DeleteMenu(file, iplug::ID_PREFERENCES, MF_BYCOMMAND);
            DeleteTrailingSeparators(file);
            DeleteMenu(bar, 1, MF_BYPOSITION);
        }
        SetMenuItemModifier(bar, iplug::ID_SAVE_SCREENSHOT, 'S', FCONTROL | FSHIFT);
        if (HMENU debug = GetSubMenu(bar, 1)) {
            for (int id : {int(iplug::ID_LIVE_EDIT), int(iplug::ID_SHOW_BOUNDS), int(iplug::ID_SHOW_DRAWN),
                           int(iplug::ID_SHOW_FPS)})
                DeleteMenu(debug, UINT(id), MF_BYCOMMAND);
            DeleteTrailingSeparators(debug);
            if (GetMenuItemCount(debug) == 0) DeleteMenu(bar, 1, MF_BYPOSITION);
        }
    }
    // WM_INITDIALOG runs inside this call, so the graphics are already open when the menu bar is
    // attached.
    HWND main = CreateDialogParam(iplug::IDD_DIALOG_MAIN, nullptr, &IPlugAPPHost::MainDlgProc, 0);
    if (main && bar) {
        SetMenu(main, bar);
        SWELL_SetDefaultModalWindowMenu(bar);
    }
    if (!main) return;
    // After SetMenu, so the stored frame is applied to a window that has its bar, and before the
    // callback, which may count on that frame.
    RestoreMainWindow(main);
    if (gShell->mainWindowCreated) gShell->mainWindowCreated(main);
}

// A missing host counts as a screenshot run, so callers may dereference sInstance once this
// returned false.
bool screenshotRun() {
    auto* host = IPlugAPPHost::sInstance.get();
    return !host || !host->screenshotPath.empty();
}

}  // namespace

// RECT holds edges, the text holds sizes: {120, 80, 1420, 780} becomes "120 80 1300 700", the form
// PlaceStoredFrame reads.
std::string FrameText(const RECT& frame) {
    return std::to_string(frame.left) + " " + std::to_string(frame.top) + " " + std::to_string(frame.right - frame.left) +
           " " + std::to_string(frame.bottom - frame.top);
}

// Parses, holds the size to the limits, fits it to the screen and only then tests the position,
// because both the test and the centring need the final size. A null or empty screen skips the
// last two steps. On false, out is left untouched.
bool PlaceStoredFrame(std::string_view text, const MINMAXINFO& limits, const RECT* screen, RECT& out) {
    int v[4] = {};
    int n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // A fifth number means a damaged text, and v has only four slots.
        if (n == 4) return false;
        auto [next, ec] = std::from_chars(p, end, v[n]);
        // from_chars reports overflow as an error, which refuses 99999999999. Looking at the next
        // character refuses "1,5", which would otherwise pass as 1.
        if (ec != std::errc() || (next < end && *next != ' ')) return false;
        ++n;
        p = next;
    }
    if (n != 4 || v[2] <= 0 || v[3] <= 0) return false;
    int x = v[0], y = v[1];
    // std::clamp needs a lower bound that is not above the upper one; the inner max ensures this
    // even for a maximum below the minimum. With a minimum width of 900, a stored 300 becomes 900.
    int w = std::clamp(v[2], int(limits.ptMinTrackSize.x), std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x));
    int h = std::clamp(v[3], int(limits.ptMinTrackSize.y), std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y));
    if (screen && screen->right > screen->left && screen->bottom > screen->top) {
        const int sw = screen->right - screen->left, sh = screen->bottom - screen->top;
        // A screen smaller than the last one: fit it, but never below the window's minimum.
        w = std::max(std::min(w, sw), int(limits.ptMinTrackSize.x));
        h = std::max(std::min(h, sh), int(limits.ptMinTrackSize.y));
        constexpr int kVisible = 64;
        // On a 1920 x 1080 screen, x = -1150 with w = 1100 puts the right edge at -50, short of
        // 64, so the window is centred at x = (1920 - 1100) / 2 = 410. With x = -200 the right
        // edge is at 900 and the place is kept.
        const bool lost = y < screen->top || y > screen->bottom - kVisible || x + w < screen->left + kVisible ||
                          x > screen->right - kVisible;
        if (lost) {
            x = screen->left + (sw - w) / 2;
            y = screen->top + (sh - h) / 2;
        }
    }
    out = RECT{x, y, x + w, y + h};
    return true;
}

void RestoreMainWindow(HWND window) {
    if (screenshotRun()) return;
    const kv::app::AppIniSettings& settings = IPlugAPPHost::sInstance->GetSettings();
    if (!settings.windowFrame.empty()) {
        MINMAXINFO limits{};
        // Wide defaults that stay in force when the message handler fills nothing in; zeros would
        // clamp every stored size to 0.
        limits.ptMinTrackSize = POINT{1, 1};
        limits.ptMaxTrackSize = POINT{32768, 32768};
        SendMessage(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        RECT screen{};
        const bool knowScreen = GetScreenRect(window, &screen);
        RECT frame{};
        if (PlaceStoredFrame(settings.windowFrame, limits, knowScreen ? &screen : nullptr, frame))
            SetWindowFrame(window, frame);
    }
    if (settings.windowFullScreen)
        // Later, as the desktop would otherwise go full screen before the window settled.
        SetTimer(window, kFullScreenTimer, kFullScreenDelayMs, [window] {
            // A timer repeats until it is killed, so this one ends itself on its first call.
            KillTimer(window, kFullScreenTimer);
            if (!IsWindowFullScreen(window)) SetWindowFullScreen(window, true);
        });
}

// Needs both the window and the host alive, so WM_DESTROY calls it before it takes either apart.
void RememberMainWindow(HWND window) {
    if (screenshotRun()) return;
    auto& host = *IPlugAPPHost::sInstance;
    kv::app::AppIniSettings& settings = host.GetSettings();
    const bool fullScreen = IsWindowFullScreen(window);
    RECT frame{};
    // A full-screen window's frame is the screen's; the one to come back to is the last one kept.
    if (!fullScreen && GetWindowFrame(window, &frame)) settings.windowFrame = FrameText(frame);
    settings.windowFullScreen = fullScreen;
    host.UpdateINI();
}

Arguments ParseArguments(int argc, const char* const* argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            // Stepping i consumes the value: in "--screenshot --no-io" the second word becomes the
            // path and does not set noIO. When the option is repeated, the last path wins.
            a.screenshotPath = argv[++i];
        } else if (std::strcmp(argv[i], "--no-io") == 0) {
            a.noIO = true;
        }
    }
    return a;
}

std::string AboutText(const AppShell& shell, const iplug::IPlugAPP& plug) {
    std::string first = shell.aboutFirstLine;
    if (first.empty()) {
        // The version packs minor and patch into one byte each below the major number: 0x010203
        // reads as 1.2.3.
        const int v = plug.GetPluginVersion();
        first = shell.appName + " " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
                std::to_string(v & 0xFF) + " by " + plug.GetMfrName();
    }
    return first + "\nBuilt on " + BuildDate(__DATE__);
}

std::string ScreenshotPath(const std::string& appName, std::time_t when) {
    char stamp[32] = {};
    std::tm local{};
    localtime_r(&when, &local);
    // Local time in whole seconds, so two calls within one second give the same path and the later
    // screenshot replaces the earlier.
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return kv::sys::tempPath(appName + "_screenshot_" + stamp + ".png");
}

bool SaveWindowScreenshot(HWND window, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!window || path.empty() || !IsWindow(window)) return fail("no window or no path");
    IPlugAPPHost* host = IPlugAPPHost::sInstance.get();
    // Only the host's own main window can be drawn; for another window, or before the plug has
    // graphics, g stays null.
    iplug::igraphics::IGraphics* g =
        host && host->GetMainWindow() == window && host->GetPlug() ? host->GetPlug()->GetUI() : nullptr;
    if (!g) return fail("the window shows no graphics");
    const std::filesystem::path target(path);
    std::string folder = target.parent_path().string();
    // A bare file name has no parent path; "." puts the temporary file beside it in the working
    // directory.
    if (folder.empty()) folder = ".";
    // In the target's own folder, so the rename stays on one file system and swaps the whole
    // picture in at once. mkstemp overwrites the six X characters in place, after which temp holds
    // the real name.
    std::string temp = kv::sys::joinPath(folder, "." + target.filename().string() + ".XXXXXX");
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail("cannot write into " + folder + ": " + std::strerror(errno));
    // Only the reserved name is needed, as writePng takes a path.
    close(fd);
    // The same frame the window shows, drawn offscreen; the window's driver gets its
    // graphics back afterwards.
    auto* platform = g->GetPlatform();
    // Platform and scale are read before the offscreen window takes the graphics over, and put
    // back after its scope has ended. Without that the visible window would be left with the
    // offscreen setup.
    const float screenScale = g->GetScreenScale();
    std::string why;
    bool ok;
    {
        kv::gfx::HeadlessWindow offscreen(*g);
        offscreen.render();
        ok = offscreen.writePng(temp, why);
    }
    g->SetPlatform(platform);
    g->SetScreenScale(screenScale);
    g->SetAllControlsDirty();
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        if (ec) {
            ok = false;
            why = ec.message();
        }
    }
    if (!ok) {
        // The result of this removal is ignored; why already holds the reason that gets reported.
        std::filesystem::remove(temp, ec);
        return fail("cannot write " + path + ": " + why);
    }
    return true;
}

INT_PTR SWELLAppMain(int msg, INT_PTR param1, INT_PTR param2) {
    if (msg != SWELLAPP_PROCESSMESSAGE) trace("app " + std::to_string(msg));
    switch (msg) {
        case SWELLAPP_ONLOAD: {
            IPlugAPPHost* host = IPlugAPPHost::Create(gShell->makePlug, gShell->hostOptions);
            if (!host) {
                PostQuitMessage(1);
                return 0;
            }
            if (!gScreenshotPath.empty()) {
                // Set before Init and TryToChangeAudio run. A screenshot run turns noIO on even
                // when the option was not given.
                host->screenshotPath = gScreenshotPath;
                host->noIO = true;
            } else if (gNoIO) {
                host->noIO = true;
            }
            host->Init();
            host->TryToChangeAudio();
            return 0;
        }
        case SWELLAPP_LOADED:
            buildMenusAndWindow();
            return 0;
        case SWELLAPP_ONCOMMAND:
            // The low word is the command number, and 0 is dropped. Forwarding it to the window
            // gives MainDlgProc the one place where commands are handled.
            if (gHWND && (param1 & 0xFFFF)) SendMessage(gHWND, WM_COMMAND, WPARAM(param1 & 0xFFFF), 0);
            return 0;
        case SWELLAPP_DESTROY:
            if (gHWND) DestroyWindow(gHWND);
            return 0;
        case SWELLAPP_PROCESSMESSAGE: {
            auto* target = reinterpret_cast<KeyTarget*>(param1);
            auto* event = reinterpret_cast<const KeyEvent*>(param2);
            if (!target || !event) return 0;
            // FVIRTKEY only says how the key is coded, so it is masked out; any other flag, such
            // as Shift or Control, makes the key not plain.
            const bool plain = (event->flags & ~unsigned(FVIRTKEY)) == 0;
            // Plain Escape and Enter go straight to the target, and 1 marks them as handled. Text
            // fields and targets without a keyDown get 0, which leaves the key to the normal
            // route.
            if ((event->vk == 0x1B || event->vk == 0x0D) && plain && !target->isTextField && target->keyDown) {
                target->keyDown(*event);
                return 1;
            }
            return 0;
        }
    }
    return 0;
}

int RunAppOn(const AppShell& shell, const Arguments& args, Driver& driver) {
    // These are assigned before RunApplication because the callback reads them from its first
    // message on; resetting them also lets one process run several apps in turn.
    gShell = &shell;
    gScreenshotPath = args.screenshotPath;
    gNoIO = args.noIO;
    gExitCode = 0;
    gHWND = nullptr;
    RegisterMenuResource(iplug::IDR_MENU1, shell.menu);
    RegisterDialogResource(iplug::IDD_DIALOG_MAIN, DialogTemplate{shell.appName, 300, 300, {}});
    const int code = RunApplication(driver, AppInfo{shell.appName, shell.preferencesText, &SWELLAppMain});
    // WM_DESTROY has normally released the host already; this covers a run that ended without a
    // window. It precedes clearing gShell, so the shell is still set while the host is destroyed.
    IPlugAPPHost::sInstance.reset();
    gShell = nullptr;
    return code;
}

int RunApp(const AppShell& shell, int argc, const char* const* argv) {
    const Arguments args = ParseArguments(argc, argv);
    // Decided before GTK is probed, so a screenshot run works without a display.
    if (!args.screenshotPath.empty()) {
        kv::app::HeadlessDriver driver(false);
        return RunAppOn(shell, args, driver);
    }
#if KV_HAVE_GTK
    std::string reason;
    if (kv::app::GtkDriver::available(&reason)) {
        kv::app::GtkDriver driver;
        return RunAppOn(shell, args, driver);
    }
    std::fprintf(stderr, "%s: cannot open a window (%s); use --screenshot PATH to render without a display\n",
                 shell.appName.c_str(), reason.c_str());
#else
    std::fprintf(stderr, "%s: this build has no desktop windows; use --screenshot PATH to render without a display\n",
                 shell.appName.c_str());
#endif
    return 1;
}

}  // namespace kv::apphost

// The main window's procedure of the app host.
namespace iplug {

swell::INT_PTR IPlugAPPHost::MainDlgProc(swell::HWND window, swell::UINT msg, swell::WPARAM wParam,
                                         swell::LPARAM lParam) {
    using namespace kv::apphost;
    using namespace swell;
    // Fetched anew for each message and possibly null, hence the tests in the branches below.
    IPlugAPPHost* host = sInstance.get();
    if (msg == WM_TIMER || msg == WM_COMMAND) trace("main " + std::to_string(msg) + " " + std::to_string(LOWORD(wParam)));
    else trace("main " + std::to_string(msg));
    switch (msg) {
        case WM_INITDIALOG: {
            gHWND = window;
            if (host) {
                // The graphics supply the client size, so they are opened first; centring then
                // works with the final size.
                host->OpenWindow(window);
                if (auto* g = host->GetPlug()->GetUI()) SetClientSize(window, g->WindowWidth(), g->WindowHeight());
            }
            CenterWindow(window);
            ShowWindow(window, SW_SHOW);
            if (host && !host->screenshotPath.empty()) SetTimer(window, kScreenshotTimer, kScreenshotDelayMs);
            return 1;
        }
        case WM_TIMER:
            if (wParam == kScreenshotTimer) {
                // Killed before the picture is taken, so the timer cannot start a second one.
                KillTimer(window, kScreenshotTimer);
                std::string error;
                // No box in this mode, but a failure must not pass for success.
                if (host && !SaveWindowScreenshot(window, host->screenshotPath, &error)) {
                    std::fprintf(stderr, "%s: screenshot not saved: %s\n", gShell->appName.c_str(), error.c_str());
                    gExitCode = 1;
                }
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY: {
            // The order matters from here on: the frame is stored and the callback runs while the
            // host exists, then the menu goes, then the graphics close, and only then is the host
            // released. After the reset, host must not be used.
            RememberMainWindow(window);
            if (gShell && gShell->mainWindowClosing) gShell->mainWindowClosing(window);
            // The menu bar was made for this window and goes with it.
            if (HMENU bar = GetMenu(window)) {
                SetMenu(window, nullptr);
                // Cleared before the bar is destroyed, so later modal windows do not get a dead
                // menu handle.
                if (SWELL_GetDefaultModalWindowMenu() == bar) SWELL_SetDefaultModalWindowMenu(nullptr);
                DestroyMenu(bar);
            }
            if (host) host->CloseWindow();
            gHWND = nullptr;
            sInstance.reset();
            PostQuitMessage(gExitCode);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SIZE:
            // lParam packs the client size, width in the low word: 0x02BC0514 is 1300 x 700. Other
            // size kinds, such as minimised, do not reach the plug.
            if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
                if (host && host->GetPlug()->GetUI())
                    host->GetPlug()->OnParentWindowResize(int(LOWORD(WPARAM(lParam))), int(HIWORD(WPARAM(lParam))));
                return 1;
            }
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // RestoreMainWindow sends this message too; without a host its own defaults remain in
            // the structure.
            if (!host || !info) return 1;
            int minW, maxW, minH, maxH;
            host->GetPlug()->GetSizeConstraints(minW, maxW, minH, maxH);
            info->ptMinTrackSize = POINT{minW, minH};
            info->ptMaxTrackSize = POINT{maxW, maxH};
            return 0;
        }
        case WM_COMMAND: {
            const int command = int(LOWORD(wParam));
            switch (command) {
                case ID_ABOUT:
                    if (host && !host->GetPlug()->OnHostRequestingAboutBox())
                        MessageBox(window, AboutText(*gShell, *host->GetPlug()), gShell->appName, MB_OK);
                    return 0;
                case ID_PREFERENCES:
                    // The settings file is written only when RunPreferences returns true.
                    if (host && host->RunPreferences(window)) host->UpdateINI();
                    return 0;
                case ID_QUIT:
                    DestroyWindow(window);
                    return 0;
                case ID_HELP:
                    if (host && !host->GetPlug()->OnHostRequestingProductHelp())
                        MessageBox(window, "See the manual", gShell->appName, MB_OK);
                    return 0;
                case ID_SAVE_SCREENSHOT:
                    saveScreenshotCommand(window);
                    return 0;
                default:
                    if (gShell->extraCommand) gShell->extraCommand(window, command);
                    return 0;
            }
        }
    }
    return 0;
}

}  // namespace iplug
