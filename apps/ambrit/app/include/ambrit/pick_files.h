#pragma once
// KV Ambrit's two desktop calls: the open dialog for several B files at once and the dark
// look of its window.
#include <functional>
#include <string>
#include <vector>

namespace iplug::igraphics {
class IGraphics;
}

namespace ambrit_app {

inline constexpr const char* kPickFilesMessage = "Mehrere Dateien: Shift- oder Strg-Klick";

// A modal multi-selection open dialog over the window, filtered by the blank-separated
// extensions (any letter case); done is called once, with the chosen paths in the dialog's
// order, or with an empty list when cancelled.
void KelvanePickFiles(iplug::igraphics::IGraphics* window, const std::string& extensions,
                      const std::function<void(const std::vector<std::string>&)>& done);

// Dark theme variant, background (18, 28, 37) and the title "KV Ambrit"; false while there is
// no native window (headless), so the idle tick tries again.
bool KelvaneStyleAppWindow();

}  // namespace ambrit_app
