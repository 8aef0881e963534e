// KV Dorvish in the app shell.
#include "dorvish/shell.h"

#include <filesystem>
#include <memory>

#include "dorvish/app.h"
#include "dorvish/health.h"

namespace spectrum {

// The log entry alone has an id of the app's own, so extraCommand in DorvishShell has to answer
// it; the others carry iplug ids.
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
  // False for every other id reports the command as not handled here.
  shell.extraCommand = [](swell::HWND, int command) {
    if (command != kShowLogCommand) return false;
    AppShowLogFolder();
    return true;
  };
  return shell;
}

}  // namespace spectrum

// Does nothing without a folder name. Host, plug-in and UI are each tested before use, so with one
// of them absent the request is logged but nothing opens.
void AppShowLogFolder() {
  const std::string folder = kelvane_crash::Folder();
  if (folder.empty()) return;
  std::error_code ec;
  // Made first so that there is a folder to open. With the error_code overload a failure does not
  // throw, and the opening is still tried.
  std::filesystem::create_directories(folder, ec);
  kelvane_health::Log("log folder opened from the menu");
  if (auto* host = iplug::IPlugAPPHost::sInstance.get())
    if (auto* plug = host->GetPlug())
      if (auto* g = plug->GetUI()) g->OpenURL(folder.c_str());
}
