#pragma once
// The shell of a standalone app around the app host: command-line options, the
// application callback with its menu bar, the main window's procedure with the About,
// Preferences, Read Manual and Save Screenshot commands, the automatic screenshot, and the
// window screenshot writer, and the main window's frame and full-screen memory. An app gives
// its name, menu resource and app object; KV Dorvish adds commands through `extraCommand`.
#include "iplug/IPlugAPPHost.h"
#include "kv/apphost/build_date.h"
#include "swell/swell.h"

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::apphost {

struct AppShell {
    std::string appName;          // "KV Strakel": window title, application menu, boxes, file names
    std::string preferencesText;  // the application menu's 40006 item, e.g. "Preferences…"
    std::vector<swell::MenuTemplate> menu;  // resource 40004
    iplug::PlugFactory makePlug;
    // The About box's first line; empty: "<app> <version> by <maker>".
    std::string aboutFirstLine;
    // Commands the shell does not know; true when handled.
    std::function<bool(swell::HWND window, int command)> extraCommand;
    // Runs once the main window exists with its menu bar and its last frame.
    std::function<void(swell::HWND window)> mainWindowCreated;
    // Runs when the main window is being destroyed, after its frame was kept, while the
    // host still exists.
    std::function<void(swell::HWND window)> mainWindowClosing;
    // Devices and settings file of the app host (tests inject theirs).
    iplug::AppHostOptions hostOptions;
    // Starts a program with an argument vector; default: kv::sys::spawnDetached.
    std::function<bool(const std::vector<std::string>& argv)> spawn;
    // Each message the shell handles, as "app <n>" or "main <n>[ <id>]" (tests).
    std::function<void(const std::string&)> trace;
};

struct Arguments {
    std::string screenshotPath;  // empty: no screenshot mode
    bool noIO = false;
};
// "--screenshot PATH" and "--no-io"; everything else, and a "--screenshot" without a value,
// is ignored.
Arguments ParseArguments(int argc, const char* const* argv);

// The process-wide option values read by the application callback.
extern std::string gScreenshotPath;
extern bool gNoIO;

// Runs the app: headless in screenshot mode, else in a window on the desktop. Without a
// display and without --screenshot: one line on standard error, exit 1. The exit code is 1
// also when the automatic screenshot could not be written.
int RunApp(const AppShell& shell, int argc, const char* const* argv);
// The same on a given driver (tests).
int RunAppOn(const AppShell& shell, const Arguments& args, swell::Driver& driver);

// Renders the main window's graphics offscreen and writes the client area as PNG
// (temporary file and rename). False, with the reason, when the window has no graphics or
// the file cannot be written.
bool SaveWindowScreenshot(swell::HWND window, const std::string& path, std::string* error = nullptr);
// "<TMPDIR or /tmp>/<app>_screenshot_<YYYYmmdd_HHMMSS>.png", joined with exactly one "/".
std::string ScreenshotPath(const std::string& appName, std::time_t when);
// The About box text: the first line, then "Built on <Mon d yyyy>".
std::string AboutText(const AppShell& shell, const iplug::IPlugAPP& plug);

// The main window's frame and full-screen state live in the host's settings file
// ([window] frame, fullscreen): put back once the window opened, written when it closes.
// A window that was full screen goes full screen again this long after it opened.
inline constexpr int kFullScreenTimer = 1002;
inline constexpr unsigned kFullScreenDelayMs = 600;
// "x y width height" (left, top, client size), without regard to the locale.
std::string FrameText(const swell::RECT& frame);
// Where a stored frame text puts the window. False for a damaged text (not four whole
// numbers, or no width or height): the window stays as it opened. The size is held to the
// window's limits and to the screen; a window whose top edge is off the screen, or that
// would show less than 64 pixels across on it, is centred on the screen at that size.
bool PlaceStoredFrame(std::string_view text, const swell::MINMAXINFO& limits, const swell::RECT* screen,
                      swell::RECT& out);
// The shell's two window steps; they do nothing in a screenshot run, whose picture must not
// depend on the user's last window.
void RestoreMainWindow(swell::HWND window);
void RememberMainWindow(swell::HWND window);

// The application callback of the running shell.
swell::INT_PTR SWELLAppMain(int msg, swell::INT_PTR param1, swell::INT_PTR param2);

}  // namespace kv::apphost
