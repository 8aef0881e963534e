#pragma once
// The tray icon with its two-item menu, as an Ayatana app indicator. Indicators do not
// report plain left clicks to the app: the nearest equivalent is the indicator's
// secondary activation (a middle click on most panels), which toggles the window, and the
// menu's own "Ein-/Ausblenden" item.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamsel::shell {

struct TrayMenuItem {
    std::string id;
    std::string text;
};

struct TrayConfig {
    std::string id = "main";
    std::string tooltip = "Kelvane Tamsel";
    std::vector<TrayMenuItem> menu;
    // the menu item that the indicator's secondary activation stands for
    std::string secondaryActivateItem;
};

class Tray {
public:
    // Fails (null, with error) when the menu, the image or the indicator cannot be made.
    static std::unique_ptr<Tray> create(const TrayConfig& config, std::function<void(const std::string&)> onMenu,
                                        std::string& error);
    ~Tray();
    // Activates the menu item with this id as a click on it would; false when there is none.
    bool activate(const std::string& id);

private:
    Tray() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Checks that the embedded tray image decodes to a 64 x 64 image with an alpha channel.
bool trayImageDecodes(std::string& error);

}  // namespace tamsel::shell
