// KV Ambrit in the app shell.
#include "ambrit/ambrit_shell.h"

#include "ambrit/ambrit_app.h"

namespace ambrit_app {

// In the item texts the ampersand marks the mnemonic letter, and what follows the tab is the
// shortcut shown beside the item.
std::vector<swell::MenuTemplate> AmbritMenu() {
    using iplug::ID_ABOUT, iplug::ID_HELP;
    return {
        {"&File", 0, {{"&Preferences...\tCtrl+,", iplug::ID_PREFERENCES}, {"&Quit", iplug::ID_QUIT}}},
        {"&Debug",
         0,
         {{"&Live Edit Mode\tCtrl+E", iplug::ID_LIVE_EDIT},
          {"&Show Control Bounds\tCtrl+B", iplug::ID_SHOW_BOUNDS},
          {"&Show Drawn Area\tCtrl+D", iplug::ID_SHOW_DRAWN},
          {"&Show FPS\tCtrl+F", iplug::ID_SHOW_FPS},
          {"&Save Screenshot\tCtrl+Shift+S", iplug::ID_SAVE_SCREENSHOT}}},
        {"&Help", 0, {{"&About", ID_ABOUT}, {"&Read Manual", ID_HELP}}},
    };
}

kv::apphost::AppShell AmbritShell() {
    kv::apphost::AppShell shell;
    shell.appName = "KV Ambrit";
    shell.preferencesText = "&Preferences…";
    shell.menu = AmbritMenu();
    // Only a factory is stored, so making the shell creates no app. Since C++17 make_unique
    // honours the 64-byte alignment KVAmbrit asks for.
    shell.makePlug = [](const iplug::InstanceInfo& info) { return std::make_unique<KVAmbrit>(info); };
    return shell;
}

}  // namespace ambrit_app
