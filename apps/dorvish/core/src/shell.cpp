// KV Dorvish in the app shell.
#include "dorvish/shell.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>

#include "dorvish/app.h"
#include "dorvish/health.h"

namespace spectrum {

std::vector<swell::MenuTemplate> DorvishMenu() {
  return {
      {"&File", 0, {{"&Audio Settings...\tCtrl+,", iplug::ID_PREFERENCES}, {"&Quit", iplug::ID_QUIT}}},
      {"&Debug",
       0,
       {{"&Live Edit Mode\tCtrl+E", iplug::ID_LIVE_EDIT},
        {"&Show Control Bounds\tCtrl+B", iplug::ID_SHOW_BOUNDS},
        {"&Show Drawn Area\tCtrl+D", iplug::ID_SHOW_DRAWN},
        {"&Show FPS\tCtrl+F", iplug::ID_SHOW_FPS},
        {"-"},
        {"&Save Screenshot\tCtrl+Shift+S", iplug::ID_SAVE_SCREENSHOT},
        {"-"},
        {"Show &Log and Crash Reports...", kShowLogCommand}}},
      {"&Help", 0, {{"&About", iplug::ID_ABOUT}, {"&Read Manual", iplug::ID_HELP}}},
  };
}

kv::apphost::AppShell DorvishShell() {
  kv::apphost::AppShell shell;
  shell.appName = "KV Dorvish";
  shell.preferencesText = "&Audio Settings...";
  shell.menu = DorvishMenu();
  shell.makePlug = [](const iplug::InstanceInfo& info) { return std::make_unique<SpectrumAnalyzer>(info); };
  shell.mainWindowCreated = RestoreMainWindow;
  shell.mainWindowClosing = RememberMainWindow;
  shell.extraCommand = [](swell::HWND, int command) {
    if (command != kShowLogCommand) return false;
    AppShowLogFolder();
    return true;
  };
  return shell;
}

std::string FrameText(const swell::RECT& frame) {
  return std::to_string(frame.left) + " " + std::to_string(frame.top) + " " + std::to_string(frame.right - frame.left) +
         " " + std::to_string(frame.bottom - frame.top);
}

bool PlaceStoredFrame(std::string_view text, const swell::MINMAXINFO& limits, const swell::RECT* screen,
                      swell::RECT& out) {
  int v[4] = {};
  int n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (n == 4) return false;
    auto [next, ec] = std::from_chars(p, end, v[n]);
    if (ec != std::errc() || (next < end && *next != ' ')) return false;
    ++n;
    p = next;
  }
  if (n != 4 || v[2] <= 0 || v[3] <= 0) return false;
  int x = v[0], y = v[1];
  int w = std::clamp(v[2], int(limits.ptMinTrackSize.x), std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x));
  int h = std::clamp(v[3], int(limits.ptMinTrackSize.y), std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y));
  if (screen && screen->right > screen->left && screen->bottom > screen->top) {
    const int sw = screen->right - screen->left, sh = screen->bottom - screen->top;
    // A screen smaller than the last one: fit it, but never below the window's minimum.
    w = std::max(std::min(w, sw), int(limits.ptMinTrackSize.x));
    h = std::max(std::min(h, sh), int(limits.ptMinTrackSize.y));
    constexpr int kVisible = 64;
    const bool lost = y < screen->top || y > screen->bottom - kVisible || x + w < screen->left + kVisible ||
                      x > screen->right - kVisible;
    if (lost) {
      x = screen->left + (sw - w) / 2;
      y = screen->top + (sh - h) / 2;
    }
  }
  out = swell::RECT{x, y, x + w, y + h};
  return true;
}

namespace {
bool ScreenshotRun() {
  auto* host = iplug::IPlugAPPHost::sInstance.get();
  return !host || !host->screenshotPath.empty();
}
}  // namespace

void RestoreMainWindow(swell::HWND window) {
  if (ScreenshotRun()) return;
  const kv::app::AppIniSettings& settings = iplug::IPlugAPPHost::sInstance->GetSettings();
  swell::MINMAXINFO limits{};
  limits.ptMinTrackSize = swell::POINT{1, 1};
  limits.ptMaxTrackSize = swell::POINT{32768, 32768};
  swell::SendMessage(window, swell::WM_GETMINMAXINFO, 0, reinterpret_cast<swell::LPARAM>(&limits));
  swell::RECT screen{};
  const bool knowScreen = swell::GetScreenRect(window, &screen);
  swell::RECT frame{};
  if (PlaceStoredFrame(settings.windowFrame, limits, knowScreen ? &screen : nullptr, frame))
    swell::SetWindowFrame(window, frame);
  if (settings.windowFullScreen)
    // Later, as the desktop would otherwise go full screen before the window settled.
    swell::SetTimer(window, kFullScreenTimer, kFullScreenDelayMs, [window] {
      swell::KillTimer(window, kFullScreenTimer);
      if (!swell::IsWindowFullScreen(window)) swell::SetWindowFullScreen(window, true);
    });
}

void RememberMainWindow(swell::HWND window) {
  if (ScreenshotRun()) return;
  auto& host = *iplug::IPlugAPPHost::sInstance;
  kv::app::AppIniSettings& settings = host.GetSettings();
  const bool fullScreen = swell::IsWindowFullScreen(window);
  swell::RECT frame{};
  // A full-screen window's frame is the screen's; the one to come back to is the last one kept.
  if (!fullScreen && swell::GetWindowFrame(window, &frame)) settings.windowFrame = FrameText(frame);
  settings.windowFullScreen = fullScreen;
  host.UpdateINI();
}

}  // namespace spectrum

void AppShowLogFolder() {
  const std::string folder = kelvane_crash::Folder();
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  kelvane_health::Log("log folder opened from the menu");
  if (auto* host = iplug::IPlugAPPHost::sInstance.get())
    if (auto* plug = host->GetPlug())
      if (auto* g = plug->GetUI()) g->OpenURL(folder.c_str());
}
